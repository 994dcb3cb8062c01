// hexpeek: writes a hex dump of a file in one of four layouts (ordinary,
// bits, C include file, plain hexadecimal stream), or with -r turns an
// ordinary or plain dump back into binary (huntype.cpp).
#include "hexpeek.h"

#include <fcntl.h>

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
// Output with every write checked: a failed write must end the program with
// its own status instead of looking like success.

bool put_char(FILE *out, int c) {
  return putc(c, out) != EOF;
}
bool put_string(FILE *out, const char *s) {
  return fputs(s, out) != EOF;
}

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
bool hexpeekline(FILE *out, const char *line, long count) {
  static char z[line_size + 1];
  static int zero_seen = 0;
  if (count == 0) {
    if (zero_seen == 1) strcpy(z, line);
    if (zero_seen == 0) {
      zero_seen = 1;
      return put_string(out, line);
    }
    // Only 1, 2 and "more than 2" matter (a flush takes one off), so the
    // counter stops growing at 4 instead of overflowing on huge inputs.
    if (zero_seen < 4) ++zero_seen;
    return true;
  }
  if (count < 0) --zero_seen;
  bool ok = true;
  if (zero_seen == 2) ok = put_string(out, z);
  if (zero_seen > 2) ok = put_string(out, "*\n");
  if (ok && (count > 0 || zero_seen > 0)) ok = put_string(out, line);
  zero_seen = 0;
  return ok;
}

struct line_geometry {
  long group_width;  // columns of one group and its separating blank
  long group;        // bytes per group
  long char_column;  // column of the first character
  bool bits;

  long digit_column(long position) const { return 9 + group_width * position / group; }
};

line_geometry geometry_for(const settings &s) {
  line_geometry g;
  g.bits = s.kind == layout::bits;
  g.group = s.group;
  g.group_width = (g.bits ? 8 : 2) * s.group + 1;
  g.char_column = 11 + (g.group_width * s.cols - 1) / s.group;
  return g;
}

// The offset of the line's first byte, then blanks.  An offset wider than
// seven digits runs into the blank after the colon, since the digits always
// start at column 9.
void start_line(char *line, unsigned long offset) {
  snprintf(line, line_size + 1, "%07lx: ", offset);
  for (int c = 9; c < line_size; ++c) line[c] = ' ';
  line[line_size] = '\0';
}

void put_digits(char *line, long column, int byte, const line_geometry &g, const char *hexx) {
  if (g.bits) {
    for (int bit = 7; bit >= 0; --bit) line[column++] = (byte >> bit) & 1 ? '1' : '0';
  } else {
    line[column] = hexx[(byte >> 4) & 0xf];
    line[column + 1] = hexx[byte & 0xf];
  }
}

int shown_character(int byte, bool ebcdic) {
  if (ebcdic) byte = byte < 0x40 ? '.' : etoa64[byte - 0x40];
  return byte;
}

void end_line(char *line, long column) {
  line[column] = '\n';
  line[column + 1] = '\0';
}

int dump_lines(FILE *in, FILE *out, const settings &s, const char *pname) {
  static char line[line_size + 1];
  const line_geometry g = geometry_for(s);
  long long count = 0;
  long position = 0, nonzero = 0;
  int byte;
  while ((s.length < 0 || count < s.length) && (byte = getc(in)) != EOF) {
    if (position == 0)
      start_line(line, static_cast<unsigned long>(count) + static_cast<unsigned long>(s.start));
    put_digits(line, g.digit_column(position), byte, g, s.hexx);
    const int shown = shown_character(byte, s.ebcdic);
    line[g.char_column + position] = shown >= 0x20 && shown <= 0x7e ? static_cast<char>(shown) : '.';
    if (shown != 0) ++nonzero;
    ++count;
    if (++position == s.cols) {
      end_line(line, g.char_column + position);
      if (!hexpeekline(out, line, s.autoskip ? nonzero : 1)) return output_failed(pname);
      nonzero = 0;
      position = 0;
    }
  }
  bool ok = true;
  if (position != 0) {
    end_line(line, g.char_column + position);
    ok = hexpeekline(out, line, 1);
  } else if (s.autoskip) {
    ok = hexpeekline(out, line, -1);
  }
  return ok ? exit_ok : output_failed(pname);
}

// ---------------------------------------------------------------------------
// Include layout

// The input name as a C identifier: "__" in front of a leading digit, every
// character that is not a letter or digit replaced by '_'.
bool put_c_name(FILE *out, const char *name) {
  if (isdigit(static_cast<unsigned char>(name[0])) && !put_string(out, "__")) return false;
  for (const char *p = name; *p; ++p)
    if (!put_char(out, isalnum(static_cast<unsigned char>(*p)) ? *p : '_')) return false;
  return true;
}

bool put_array_header(FILE *out, const char *name) {
  return put_string(out, "unsigned char ") && put_c_name(out, name) && put_string(out, "[] = {\n");
}

bool put_length_line(FILE *out, const char *name, long long count) {
  return put_string(out, "unsigned int ") && put_c_name(out, name) &&
         fprintf(out, "_len = %lld;\n", count) >= 0;
}

int dump_include(FILE *in, FILE *out, const settings &s, const char *pname) {
  const char *name = s.input_name;
  if (name && !put_array_header(out, name)) return output_failed(pname);
  const char *format = s.hexx == hexxa ? "%s0x%02x" : "%s0X%02X";
  long long count = 0;
  int byte;
  while ((s.length < 0 || count < s.length) && (byte = getc(in)) != EOF) {
    const char *prefix = count == 0 ? "  " : count % s.cols == 0 ? ",\n  " : ", ";
    if (fprintf(out, format, prefix, byte) < 0) return output_failed(pname);
    ++count;
  }
  // A named input always gets a closed declaration, even without bytes.
  bool ok = true;
  if (!name)
    ok = count == 0 || put_string(out, "\n");
  else
    ok = put_string(out, count == 0 ? "};\n" : "\n};\n") && put_length_line(out, name, count);
  return ok ? exit_ok : output_failed(pname);
}

// ---------------------------------------------------------------------------
// Plain layout

int dump_plain(FILE *in, FILE *out, const settings &s, const char *pname) {
  long long count = 0;
  long left = s.cols;  // bytes still to go on this line
  int byte;
  while ((s.length < 0 || count < s.length) && (byte = getc(in)) != EOF) {
    if (!put_char(out, s.hexx[(byte >> 4) & 0xf]) || !put_char(out, s.hexx[byte & 0xf]))
      return output_failed(pname);
    ++count;
    if (--left == 0) {
      if (!put_char(out, '\n')) return output_failed(pname);
      left = s.cols;
    }
  }
  if (left < s.cols && !put_char(out, '\n')) return output_failed(pname);
  return exit_ok;
}

// ---------------------------------------------------------------------------
// Layout table

struct layout_info {
  long default_cols;
  long default_group;
  bool limited_cols;  // at most max_cols per line
  bool reversible;
  int (*dump)(FILE *in, FILE *out, const settings &s, const char *pname);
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

FILE *open_input(const char *name, const char *pname) {
  FILE *in = fopen(name, "r");
  if (!in) report_system_error(pname, name);
  return in;
}

// Outside reverse mode the output is truncated; in reverse mode it is not,
// so that a dump can patch an existing file.
FILE *open_output(const char *name, bool reverse, const char *pname) {
  const int fd = open(name, O_WRONLY | O_CREAT | (reverse ? 0 : O_TRUNC), 0666);
  FILE *out = fd < 0 ? nullptr : fdopen(fd, "w");
  if (!out) {
    report_system_error(pname, name);
    return nullptr;
  }
  rewind(out);
  return out;
}

void discard_bytes(FILE *in, long n) {
  for (; n > 0; --n)
    if (getc(in) == EOF) return;
}

// Moves the input to where dumping starts; afterwards s.start is the
// offset of the first byte dumped, so that printed offsets are absolute.
int seek_start(FILE *in, settings &s, const char *pname) {
  if (s.start == 0 && !s.start_from_end && s.relative_start) return exit_ok;
  const long offset = s.start_from_end ? saturating_negate(s.start) : s.start;
  const int whence = s.relative_start ? SEEK_CUR : s.start_from_end ? SEEK_END : SEEK_SET;
  if (fseek(in, offset, whence) == 0) {
    s.start = ftell(in);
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

// Buffered output reaches the file only here, so closing can be the write
// that fails.
int close_output(FILE *out, const char *pname) {
  return fclose(out) == 0 ? exit_ok : output_failed(pname);
}

}  // namespace

int output_failed(const char *pname) {
  const int error = errno;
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

  FILE *in = stdin;
  if (operands >= 1 && !is_standard_stream_name(argv[next])) {
    s.input_name = argv[next];
    in = open_input(s.input_name, pname);
    if (!in) return exit_input_failed;
  }
  FILE *out = stdout;
  if (operands == 2 && !is_standard_stream_name(argv[next + 1])) {
    out = open_output(argv[next + 1], s.reverse, pname);
    if (!out) return exit_output_failed;
  }

  if (s.reverse) {
    if (!info.reversible) {
      fprintf(stderr, "%s: sorry, cannot revert this type of hexdump\n", pname);
      return exit_cannot_revert;
    }
    const long long base = s.start_from_end ? saturating_negate<long long>(s.start) : s.start;
    return huntype(in, out, stderr, pname, s.cols, s.kind, base);
  }

  const int seeked = seek_start(in, s, pname);
  if (seeked != exit_ok) return seeked;

  const int status = info.dump(in, out, s, pname);
  if (status != exit_ok) return status;
  fclose(in);
  return close_output(out, pname);
}
