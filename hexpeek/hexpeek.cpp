// hexpeek: writes a hex dump of a file in one of four layouts (ordinary,
// bits, C include file, plain hexadecimal stream), or with -r turns an
// ordinary or plain dump back into binary (huntype.cpp).
#include "hexpeek.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char version[] = "hexpeek V1.10 27oct98";
const char osver[] = "";

const char hexxa[] = "0123456789abcdef0123456789ABCDEF";

// Longest line of the ordinary and bits layouts: 256 columns of bits in
// groups of one reach 2569 columns before the newline.
constexpr int line_size = 2572;
constexpr long max_cols = 256;

// ASCII values of the EBCDIC codes 0x40 to 0xff; codes below 0x40 are
// shown as '.'.
const unsigned char etoa64[192] = {
    0x20, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xd5, 0x2e, 0x3c, 0x28, 0x2b, 0x7c,
    0x26, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf, 0xb0, 0xb1, 0x21, 0x24, 0x2a, 0x29, 0x3b, 0x7e,
    0x2d, 0x2f, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xcb, 0x2c, 0x25, 0x5f, 0x3e, 0x3f,
    0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf, 0xc0, 0xc1, 0xc2, 0x60, 0x3a, 0x23, 0x40, 0x27, 0x3d, 0x22,
    0xc3, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9,
    0xca, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f, 0x70, 0x71, 0x72, 0x5e, 0xcc, 0xcd, 0xce, 0xcf, 0xd0,
    0xd1, 0xe5, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0xd2, 0xd3, 0xd4, 0x5b, 0xd6, 0xd7,
    0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xdf, 0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0x5d, 0xe6, 0xe7,
    0x7b, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xe8, 0xe9, 0xea, 0xeb, 0xec, 0xed,
    0x7d, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f, 0x50, 0x51, 0x52, 0xee, 0xef, 0xf0, 0xf1, 0xf2, 0xf3,
    0x5c, 0x9f, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff,
};

struct settings {
  bool autoskip = false;
  layout kind = layout::ordinary;
  long cols = 0;     // 0: the layout's default
  long group = -1;   // negative: the layout's default
  long length = -1;  // negative: everything
  long start = 0;
  bool relative_start = true;  // until a -s without '+'
  bool start_from_end = false;
  bool reverse = false;
  bool ebcdic = false;
  const char *hexx = hexxa;
  const char *input_name = nullptr;  // null for standard input
};

// ---------------------------------------------------------------------------
// Tables the layouts format from

// The two digits of every byte value, in the chosen case.
struct digit_pairs {
  char pair[256][2];
  explicit digit_pairs(const char *hexx) {
    for (int b = 0; b < 256; ++b) {
      pair[b][0] = hexx[b >> 4];
      pair[b][1] = hexx[b & 0xf];
    }
  }
};

// ---------------------------------------------------------------------------
// Usage and options

[[noreturn]] void exit_with_usage(const char *pname) {
  fprintf(stderr, "Usage:\n       %s [options] [infile [outfile]]\n", pname);
  fprintf(stderr, "    or\n       %s -r [-s [-]offset] [-c cols] [-ps] [infile [outfile]]\n", pname);
  fprintf(stderr, "Options:\n");
  fprintf(stderr, "    -a          toggle autoskip: A single '*' replaces nul-lines. Default off.\n");
  fprintf(stderr, "    -b          binary digit dump (incompatible with -p,-i,-r). Default hex.\n");
  fprintf(stderr, "    -c cols     format <cols> octets per line. Default 16 (-i: 12, -ps: 30).\n");
  fprintf(stderr, "    -E          show characters in EBCDIC. Default ASCII.\n");
  fprintf(stderr, "    -g          number of octets per group in normal output. Default 2.\n");
  fprintf(stderr, "    -h          print this summary.\n");
  fprintf(stderr, "    -i          output in C include file style.\n");
  fprintf(stderr, "    -l len      stop after <len> octets.\n");
  fprintf(stderr, "    -ps         output in postscript plain hexdump style.\n");
  fprintf(stderr, "    -r          reverse operation: convert (or patch) hexdump into binary.\n");
  fprintf(stderr, "    -r -s off   revert with <off> added to file positions found in hexdump.\n");
  fprintf(stderr, "    -s %sseek  start at <seek> bytes abs. %sinfile offset.\n", "[+][-]", "(or +: rel.) ");
  fprintf(stderr, "    -u          use upper case hex letters.\n");
  fprintf(stderr, "    -v          show version: \"%s%s\".\n", version, osver);
  exit(exit_usage);
}

void set_autoskip(settings &s, const char *) {
  s.autoskip = !s.autoskip;
}
void set_bits(settings &s, const char *) {
  s.kind = layout::bits;
}
void set_upper(settings &s, const char *) {
  s.hexx = hexxa + 16;
}
void set_plain(settings &s, const char *) {
  s.kind = layout::plain;
}
void set_include(settings &s, const char *) {
  s.kind = layout::include;
}
void set_reverse(settings &s, const char *) {
  s.reverse = true;
}
void set_ebcdic(settings &s, const char *) {
  s.ebcdic = true;
}

void show_version(settings &, const char *) {
  fprintf(stderr, "%s%s\n", version, osver);
  exit(exit_ok);
}

void set_cols(settings &s, const char *value) {
  s.cols = strtol(value, nullptr, 0);
}
void set_group(settings &s, const char *value) {
  s.group = strtol(value, nullptr, 0);
}
void set_length(settings &s, const char *value) {
  s.length = strtol(value, nullptr, 0);
}

// "+N" counts from the current input position, "-N" back from the end,
// "+-N" back from the current position.
void set_start(settings &s, const char *value) {
  s.relative_start = false;
  s.start_from_end = false;
  if (*value == '+') {
    s.relative_start = true;
    ++value;
  }
  if (*value == '-') {
    s.start_from_end = true;
    ++value;
  }
  s.start = strtol(value, nullptr, 0);
}

struct option_entry {
  char letter;
  bool takes_value;
  // Rests of the argument that mean the value is the next argument (the
  // option's long spellings, as in "-cols 8").
  const char *long_spellings[2];
  void (*apply)(settings &, const char *value);
};

// Tested in this order; only an argument's first two characters count.
const option_entry options[] = {
    {'a', false, {}, set_autoskip},
    {'b', false, {}, set_bits},
    {'u', false, {}, set_upper},
    {'p', false, {}, set_plain},
    {'i', false, {}, set_include},
    {'r', false, {}, set_reverse},
    {'E', false, {}, set_ebcdic},
    {'v', false, {}, show_version},
    {'c', true, {"ols"}, set_cols},
    {'g', true, {"roupsize"}, set_group},
    {'s', true, {"kip", "eek"}, set_start},
    {'l', true, {"en"}, set_length},
};

const option_entry *find_option(const char *arg) {
  if (arg[0] != '-' || arg[1] == '\0') return nullptr;
  for (const option_entry &o : options)
    if (arg[1] == o.letter) return &o;
  return nullptr;
}

bool rest_is_long_spelling(const option_entry &o, const char *rest) {
  for (const char *spelling : o.long_spellings)
    if (spelling && strncmp(rest, spelling, strlen(spelling)) == 0) return true;
  return false;
}

// Reads the options from argv[*next] on; leaves *next at the first operand.
void parse_options(int argc, char *argv[], int *next, settings &s, const char *pname) {
  while (*next < argc) {
    const char *arg = argv[*next];
    // "--cols" reads as "-cols"; "--" alone ends the options.
    if (strncmp(arg, "--", 2) == 0 && arg[2] != '\0') ++arg;
    if (strcmp(arg, "--") == 0) {
      ++*next;
      return;
    }
    const option_entry *o = find_option(arg);
    if (!o) {
      if (arg[0] == '-' && arg[1] != '\0') exit_with_usage(pname);
      return;  // "-" or an operand
    }
    const char *value = nullptr;
    if (o->takes_value) {
      const char *rest = arg + 2;
      if (*rest != '\0' && !rest_is_long_spelling(*o, rest)) {
        value = rest;
      } else {
        if (*next + 1 >= argc) exit_with_usage(pname);
        value = argv[++*next];
      }
    }
    o->apply(s, value);
    ++*next;
  }
}

const char *program_name(const char *argv0) {
  if (!argv0) return "hexpeek";
  const char *slash = strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

// ---------------------------------------------------------------------------
// Ordinary and bits layouts

// Prints finished lines, folding runs of all-zero lines: the first zero line
// of a run is shown and the rest hidden; two or more hidden lines become one
// "*", a single hidden line is shown late instead, and the last line of the
// input is always shown.  `count` is the line's number of non-zero
// bytes, 1 for a line that must be shown, -1 for the flush at the end.
void hexpeekline(output_stream &out, const char *line, std::size_t length, long count) {
  static char z[line_size + 1];
  static std::size_t z_length = 0;
  static int zero_seen = 0;
  if (count == 0) {
    if (zero_seen == 1) {
      std::memcpy(z, line, length);
      z_length = length;
    }
    if (zero_seen == 0) {
      zero_seen = 1;
      out.put(line, length);
      return;
    }
    // Only 1, 2 and "more than 2" matter (a flush takes one off), so the
    // counter stops growing at 4 instead of overflowing on huge inputs.
    if (zero_seen < 4) ++zero_seen;
    return;
  }
  if (count < 0) --zero_seen;
  if (zero_seen == 2) out.put(z, z_length);
  if (zero_seen > 2) out.put("*\n", 2);
  if (count > 0 || zero_seen > 0) out.put(line, length);
  zero_seen = 0;
}

// Where everything of a line goes, worked out once for the settings.
struct line_format {
  long cols;
  long char_column;             // column of the first character
  std::size_t digit_width;      // 2 hexadecimal or 8 binary digits a byte
  long digit_column[max_cols];  // where the digits of each position start
  char digits[256][8];          // the digits of every byte value
  char shown[256];              // the character column entry of every byte value
  bool nonzero[256];            // whether the byte counts as non-zero for folding
  char blanks[line_size];

  long longest() const { return char_column + cols + 1; }
};

void set_up_format(line_format &f, const settings &s) {
  const bool bits = s.kind == layout::bits;
  const long group_width = (bits ? 8 : 2) * s.group + 1;  // a group and its separating blank
  f.cols = s.cols;
  f.char_column = 11 + (group_width * s.cols - 1) / s.group;
  f.digit_width = bits ? 8 : 2;
  for (long p = 0; p < s.cols; ++p) f.digit_column[p] = 9 + group_width * p / s.group;
  for (int b = 0; b < 256; ++b) {
    if (bits) {
      for (int bit = 7; bit >= 0; --bit) f.digits[b][7 - bit] = (b >> bit) & 1 ? '1' : '0';
    } else {
      f.digits[b][0] = s.hexx[b >> 4];
      f.digits[b][1] = s.hexx[b & 0xf];
    }
    // With EBCDIC the byte is first replaced by what it stands for ('.'
    // below 0x40), which is never zero.
    const int c = !s.ebcdic ? b : b < 0x40 ? '.' : etoa64[b - 0x40];
    f.shown[b] = c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '.';
    f.nonzero[b] = c != 0;
  }
  std::memset(f.blanks, ' ', sizeof f.blanks);
}

// The first nine columns: the offset in at least seven digits, a colon and
// a blank.  A wider offset runs into the blank and beyond, since the digits
// of the bytes always start at column 9.
void put_offset(char *line, unsigned long offset) {
  static const char hex[] = "0123456789abcdef";
  if (offset < 0x10000000ul) {
    for (int d = 6; d >= 0; --d, offset >>= 4) line[d] = hex[offset & 0xf];
    line[7] = ':';
    line[8] = ' ';
    return;
  }
  char wide[32];
  snprintf(wide, sizeof wide, "%07lx: ", offset);
  std::memcpy(line, wide, 9);
}

// Formats one line of the n bytes at `bytes` into `line`, with `width`
// digits a byte; returns its length.  *nonzero becomes the number of
// non-zero bytes.
template <std::size_t width>
std::size_t format_line(char *line, const line_format &f, unsigned long offset, const unsigned char *bytes,
                        long n, long *nonzero) {
  put_offset(line, offset);
  std::memcpy(line + 9, f.blanks, f.char_column - 9);
  char *chars = line + f.char_column;
  long count = 0;
  for (long p = 0; p < n; ++p) {
    const unsigned char b = bytes[p];
    std::memcpy(line + f.digit_column[p], f.digits[b], width);
    chars[p] = f.shown[b];
    count += f.nonzero[b];
  }
  chars[n] = '\n';
  *nonzero = count;
  return f.char_column + n + 1;
}

std::size_t format_line(char *line, const line_format &f, unsigned long offset, const unsigned char *bytes,
                        long n, long *nonzero) {
  return f.digit_width == 2 ? format_line<2>(line, f, offset, bytes, n, nonzero)
                            : format_line<8>(line, f, offset, bytes, n, nonzero);
}

void dump_lines(input_stream &in, output_stream &out, const settings &s) {
  static line_format f;
  static char line[line_size + 1];
  set_up_format(f, s);
  std::size_t line_length = 0;  // of the last line formatted in `line`
  long long count = 0;
  std::size_t n = 0;
  while (true) {
    long want = s.cols;
    if (s.length >= 0 && s.length - count < want) want = static_cast<long>(s.length - count);
    n = want > 0 ? in.fill(want) : 0;
    if (n > static_cast<std::size_t>(want)) n = want;
    if (n == 0) break;
    const unsigned long offset = static_cast<unsigned long>(count) + static_cast<unsigned long>(s.start);
    long nonzero;
    if (!s.autoskip) {
      // Every line is shown: format it straight into the output.
      char *to = out.reserve(f.longest());
      out.advance(format_line(to, f, offset, in.data(), n, &nonzero));
    } else {
      line_length = format_line(line, f, offset, in.data(), n, &nonzero);
      // A partial line is the last one and always shown.
      hexpeekline(out, line, line_length, static_cast<long>(n) < s.cols ? 1 : nonzero);
    }
    in.consume(n);
    count += n;
    if (static_cast<long>(n) < s.cols) return;
  }
  if (s.autoskip && count > 0) hexpeekline(out, line, line_length, -1);
}

// ---------------------------------------------------------------------------
// Include layout

// The input name as a C identifier: "__" in front of a leading digit, every
// character that is not a letter or digit replaced by '_'.
void put_c_name(output_stream &out, const char *name) {
  if (isdigit(static_cast<unsigned char>(name[0]))) out.put("__", 2);
  for (const char *p = name; *p; ++p) out.put_byte(isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
}

void put_text(output_stream &out, const char *text) {
  out.put(text, std::strlen(text));
}

void dump_include(input_stream &in, output_stream &out, const settings &s) {
  const char *name = s.input_name;
  if (name) {
    put_text(out, "unsigned char ");
    put_c_name(out, name);
    put_text(out, "[] = {\n");
  }
  const digit_pairs digits(s.hexx);
  const char x = s.hexx == hexxa ? 'x' : 'X';
  long long count = 0;
  while (s.length < 0 || count < s.length) {
    std::size_t n = in.fill(1);
    if (n == 0) break;
    if (n > 4096) n = 4096;
    if (s.length >= 0 && static_cast<long long>(n) > s.length - count) n = s.length - count;
    // At most ",\n  0x00" for each byte.
    char *to = out.reserve(8 * n);
    char *p = to;
    const unsigned char *bytes = in.data();
    for (std::size_t i = 0; i < n; ++i, ++count) {
      if (count == 0) {
        *p++ = ' ';
        *p++ = ' ';
      } else {
        *p++ = ',';
        if (count % s.cols == 0) {
          *p++ = '\n';
          *p++ = ' ';
        }
        *p++ = ' ';
      }
      *p++ = '0';
      *p++ = x;
      *p++ = digits.pair[bytes[i]][0];
      *p++ = digits.pair[bytes[i]][1];
    }
    out.advance(p - to);
    in.consume(n);
  }
  // A named input always gets a closed declaration, even without bytes.
  if (!name) {
    if (count != 0) put_text(out, "\n");
  } else {
    put_text(out, count == 0 ? "};\n" : "\n};\n");
    put_text(out, "unsigned int ");
    put_c_name(out, name);
    char tail[48];
    snprintf(tail, sizeof tail, "_len = %lld;\n", count);
    put_text(out, tail);
  }
}

// ---------------------------------------------------------------------------
// Plain layout

void dump_plain(input_stream &in, output_stream &out, const settings &s) {
  const digit_pairs digits(s.hexx);
  long long count = 0;
  long left = s.cols;  // bytes still to go on this line
  while (s.length < 0 || count < s.length) {
    std::size_t n = in.fill(1);
    if (n == 0) break;
    if (n > 4096) n = 4096;
    if (s.length >= 0 && static_cast<long long>(n) > s.length - count) n = s.length - count;
    char *to = out.reserve(3 * n);
    char *p = to;
    const unsigned char *bytes = in.data();
    for (std::size_t i = 0; i < n; ++i) {
      *p++ = digits.pair[bytes[i]][0];
      *p++ = digits.pair[bytes[i]][1];
      if (--left == 0) {
        *p++ = '\n';
        left = s.cols;
      }
    }
    out.advance(p - to);
    in.consume(n);
    count += n;
  }
  if (left < s.cols) out.put_byte('\n');
}

// ---------------------------------------------------------------------------
// Layout table

struct layout_info {
  long default_cols;
  long default_group;
  bool limited_cols;  // at most max_cols per line
  bool reversible;
  void (*dump)(input_stream &in, output_stream &out, const settings &s);
};

// Indexed by `layout`.
const layout_info layouts[] = {
    {16, 2, true, true, dump_lines},      // ordinary
    {30, 0, false, true, dump_plain},     // plain
    {12, 0, false, false, dump_include},  // include
    {6, 1, true, false, dump_lines},      // bits
};

const layout_info &info_for(layout kind) {
  return layouts[static_cast<int>(kind)];
}

// ---------------------------------------------------------------------------
// Files and the start offset

bool is_standard_stream_name(const char *name) {
  return name[0] == '-' && name[1] == '\0';
}

void report_system_error(const char *pname, const char *name) {
  const int error = errno;
  fprintf(stderr, "%s: ", pname);
  errno = error;
  perror(name);
}

int open_input(const char *name, const char *pname) {
  const int fd = open(name, O_RDONLY);
  if (fd < 0) report_system_error(pname, name);
  return fd;
}

// Outside reverse mode the output is truncated; in reverse mode it is not,
// so that a dump can patch an existing file.
int open_output(const char *name, bool reverse, const char *pname) {
  const int fd = open(name, O_WRONLY | O_CREAT | (reverse ? 0 : O_TRUNC), 0666);
  if (fd < 0) {
    report_system_error(pname, name);
    return -1;
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

void discard_bytes(input_stream &in, long n) {
  while (n > 0) {
    std::size_t got = in.fill(1);
    if (got == 0) return;
    if (static_cast<unsigned long>(n) < got) got = n;
    in.consume(got);
    n -= static_cast<long>(got);
  }
}

// Moves the input to where dumping starts; afterwards s.start is the
// offset of the first byte dumped, so that printed offsets are absolute.
int seek_start(input_stream &in, settings &s, const char *pname) {
  if (s.start == 0 && !s.start_from_end && s.relative_start) return exit_ok;
  const long offset = s.start_from_end ? saturating_negate(s.start) : s.start;
  const int whence = s.relative_start ? SEEK_CUR : s.start_from_end ? SEEK_END : SEEK_SET;
  const off_t position = lseek(in.fd(), offset, whence);
  if (position >= 0) {
    s.start = static_cast<long>(position);
    return exit_ok;
  }
  if (s.start_from_end) {
    fprintf(stderr, "%s: sorry cannot seek.\n", pname);
    return exit_cannot_seek;
  }
  // Not seekable (a pipe): read up to the start instead.
  discard_bytes(in, s.start);
  return exit_ok;
}

// Everything buffered reaches the output only at the end, so the last
// flush or the close can be the write that fails.
int finish_output(output_stream &out, const char *pname) {
  if (!out.flush()) return output_failed(pname, out.error());
  if (close(out.fd()) != 0) return output_failed(pname, errno);
  return exit_ok;
}

}  // namespace

int output_failed(const char *pname, int error) {
  fprintf(stderr, "%s: %s\n", pname, strerror(error));
  return exit_output_failed;
}

int main(int argc, char *argv[]) {
  const char *pname = program_name(argc > 0 ? argv[0] : nullptr);
  settings s;
  int next = 1;
  parse_options(argc, argv, &next, s, pname);

  const layout_info &info = info_for(s.kind);
  if (s.cols == 0) s.cols = info.default_cols;
  if (s.group < 0) s.group = info.default_group;
  if (s.cols < 1 || (info.limited_cols && s.cols > max_cols)) {
    fprintf(stderr, "%s: invalid number of columns (max. %d).\n", pname, static_cast<int>(max_cols));
    return exit_usage;
  }
  // Groups wider than the line print exactly as one group of the whole
  // line, and keep the column arithmetic small.
  if (s.group < 1 || s.group > s.cols) s.group = s.cols;

  const int operands = argc - next;
  if (operands > 2) exit_with_usage(pname);

  int in_fd = STDIN_FILENO;
  if (operands >= 1 && !is_standard_stream_name(argv[next])) {
    s.input_name = argv[next];
    in_fd = open_input(s.input_name, pname);
    if (in_fd < 0) return exit_input_failed;
  }
  int out_fd = STDOUT_FILENO;
  if (operands == 2 && !is_standard_stream_name(argv[next + 1])) {
    out_fd = open_output(argv[next + 1], s.reverse, pname);
    if (out_fd < 0) return exit_output_failed;
  }
  input_stream in(in_fd);
  output_stream out(out_fd);
  in.flush_before_read(&out);

  if (s.reverse) {
    if (!info.reversible) {
      fprintf(stderr, "%s: sorry, cannot revert this type of hexdump\n", pname);
      return exit_cannot_revert;
    }
    const long long base = s.start_from_end ? saturating_negate<long long>(s.start) : s.start;
    const int status = huntype(in, out, stderr, pname, s.cols, s.kind, base);
    if (status != exit_ok) return status;
    close(in_fd);
    return close(out_fd) == 0 ? exit_ok : output_failed(pname, errno);
  }

  const int seeked = seek_start(in, s, pname);
  if (seeked != exit_ok) return seeked;

  info.dump(in, out, s);
  close(in_fd);
  return finish_output(out, pname);
}
