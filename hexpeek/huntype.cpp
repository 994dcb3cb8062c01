// Reverse operation: reads an ordinary dump (offset, colon, hexadecimal
// pairs, character column) or a plain hexadecimal stream and writes the
// bytes it describes.  The output is not truncated, so a dump of a few lines
// patches an existing file in place; gaps are skipped by seeking, or filled
// with zero bytes where the output cannot seek (a pipe).
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hexpeek.h"

namespace {

// 0 to 15 for the hexadecimal digits of either case, -1 for anything else.
struct digit_table {
  signed char value[256];
  digit_table() {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d) {
      value['a' + d] = static_cast<signed char>(10 + d);
      value['A' + d] = static_cast<signed char>(10 + d);
    }
  }
};
const digit_table digits;

struct reverse_state {
  // Values of the last three characters read: 0 to 15 for a digit, -1 for
  // anything else.
  int newest = -1;
  int previous = 0;
  int third = 0;
  bool skipping = true;    // pass over non-digits until the next digit
  bool skip_line = false;  // drop everything through the next newline
  long line_count;         // bytes of this line; at cols the line's offset is read
  long long dump_pos = 0;  // where in the dump the next byte belongs
  long long out_pos = 0;   // output position relative to where writing started
  int seekable = -1;       // whether the output can seek; -1 until asked
};

constexpr int behind = -1;  // from move_output_to: the target cannot be reached

bool output_can_seek(int fd, reverse_state &st) {
  if (st.seekable < 0) st.seekable = lseek(fd, 0, SEEK_CUR) >= 0;
  return st.seekable;
}

// Brings the output to `target`: by seeking where the output allows it,
// else forward by writing zero bytes.  Returns 0, `behind`, or the error
// number of a failed write or of a failed seek on an output that can seek
// (zero bytes up to a place the file system refuses would only fill the
// disk).
int move_output_to(output_stream &out, reverse_state &st, long long target) {
  if (target == st.out_pos) return 0;
  if (!out.flush()) return out.error();
  long long distance;
  if (!__builtin_sub_overflow(target, st.out_pos, &distance)) {
    // No file can hold a byte at the largest offset (its size would be no
    // offset at all); some file systems only fail the write after the seek.
    if (target == std::numeric_limits<long long>::max() && output_can_seek(out.fd(), st)) return EFBIG;
    if (lseek(out.fd(), static_cast<off_t>(distance), SEEK_CUR) >= 0)
      st.out_pos = target;
    else if (errno != ESPIPE && target > st.out_pos)
      return errno;
  }
  if (target < st.out_pos) return behind;
  out.put_zeros(static_cast<unsigned long long>(target - st.out_pos));
  st.out_pos = target;
  return out.failed() ? out.error() : 0;
}

// Feeds one character of the dump to the parser; returns what
// move_output_to returned when it failed, else 0.
int parse_char(output_stream &out, reverse_state &st, int c, long cols, bool offsets, long long base_off) {
  if (c == '\r') return 0;
  st.third = st.previous;
  st.previous = st.newest;
  st.newest = digits.value[c];
  if (st.newest < 0 && st.skipping) return 0;
  st.skipping = false;

  if (st.line_count >= cols) {
    if (offsets) {
      if (st.newest < 0)
        st.line_count = 0;
      else
        st.dump_pos = saturating_shift_in_digit(st.dump_pos, st.newest);
      return 0;
    }
    st.line_count = 0;
  }

  if (const int moved = move_output_to(out, st, saturating_add(base_off, st.dump_pos))) return moved;

  if (st.previous >= 0 && st.newest >= 0) {
    out.put_byte(static_cast<char>(st.previous << 4 | st.newest));
    st.out_pos = saturating_add(st.out_pos, 1LL);
    st.dump_pos = saturating_add(st.dump_pos, 1LL);
    st.newest = -1;  // the next digit starts a new pair
    if (++st.line_count >= cols && offsets) {
      // A full line: the rest is its character column.
      st.dump_pos = 0;
      st.skip_line = true;
      st.skipping = true;
    }
  } else if (st.newest < 0 && st.previous < 0 && st.third < 0) {
    // Three non-digits in a row: the data of this line has ended.  The
    // line count stays, so only a line that reached cols bytes is
    // followed by an offset; a short line must be the last.
    if (offsets) st.dump_pos = 0;
    st.skip_line = true;
    st.skipping = true;
  }
  return 0;
}

}  // namespace

int huntype(input_stream &input, output_stream &output, FILE *error_stream, const char *pname, long cols,
            layout kind, long long base_off) {
  const bool offsets = kind == layout::ordinary;  // plain streams carry none
  reverse_state st;
  st.line_count = cols;
  input.rewind();
  // The dump is taken a block at a time; the rest of a line that is not
  // read is passed over with one search for its end.
  while (const std::size_t n = input.fill(1)) {
    const unsigned char *text = input.data();
    if (st.skip_line) {
      const void *newline = std::memchr(text, '\n', n);
      if (!newline) {
        input.consume(n);
        continue;
      }
      input.consume(static_cast<const unsigned char *>(newline) - text + 1);
      st.skip_line = false;
      continue;
    }
    std::size_t i = 0;
    while (i < n && !st.skip_line) {
      const int result = parse_char(output, st, text[i++], cols, offsets, base_off);
      if (result == behind) {
        fprintf(error_stream, "%s: sorry, cannot seek backwards.\n", pname);
        output.flush();
        return exit_reverse_failed;
      }
      if (result != 0) return output_failed(pname, result);
    }
    input.consume(i);
  }
  if (!output.flush()) return output_failed(pname, output.error());
  lseek(output.fd(), 0, SEEK_END);  // fails harmlessly on a pipe
  return exit_ok;
}
