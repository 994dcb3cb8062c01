// Reverse operation: reads an ordinary dump (offset, colon, hexadecimal
// pairs, character column) or a plain hexadecimal stream and writes the
// bytes it describes.  The output is not truncated, so a dump of a few lines
// patches an existing file in place; gaps are skipped by seeking, or filled
// with zero bytes where the output cannot seek (a pipe).
#include "hexpeek.h"

namespace {

int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void skip_rest_of_line(FILE *input) {
  int c;
  while ((c = getc(input)) != '\n' && c != EOF) {
  }
}

struct reverse_state {
  // Values of the last three characters read: 0 to 15 for a digit, -1 for
  // anything else.
  int newest = -1;
  int previous = 0;
  int third = 0;
  bool skipping = true;    // pass over non-digits until the next digit
  long line_count;         // bytes of this line; at cols the line's offset is read
  long long dump_pos = 0;  // where in the dump the next byte belongs
  long long out_pos = 0;   // output position relative to where writing started
};

void shift_history(reverse_state &st, int c) {
  st.third = st.previous;
  st.previous = st.newest;
  st.newest = digit_value(c);
}

enum class move_result { done, behind, write_failed };

bool seek_output_by(FILE *output, long long distance) {
  if (distance < std::numeric_limits<long>::min() || distance > std::numeric_limits<long>::max())
    return false;
  return fseek(output, static_cast<long>(distance), SEEK_CUR) == 0;
}

// Brings the output to `target`: by seeking where the output allows it,
// else forward by writing zero bytes.
move_result move_output_to(FILE *output, reverse_state &st, long long target) {
  if (target == st.out_pos) return move_result::done;
  if (fflush(output) != 0) return move_result::write_failed;
  long long distance;
  if (!__builtin_sub_overflow(target, st.out_pos, &distance) && seek_output_by(output, distance))
    st.out_pos = target;
  if (target < st.out_pos) return move_result::behind;
  for (; st.out_pos < target; ++st.out_pos)
    if (putc(0, output) == EOF) return move_result::write_failed;
  return move_result::done;
}

int close_streams(FILE *input, FILE *output, const char *pname) {
  if (fflush(output) != 0) return output_failed(pname);
  fseek(output, 0, SEEK_END);  // fails harmlessly on a pipe
  fclose(input);
  if (fclose(output) != 0) return output_failed(pname);
  return exit_ok;
}

}  // namespace

int huntype(FILE *input, FILE *output, FILE *error_stream, const char *pname, long cols, layout kind,
            long long base_off) {
  const bool offsets = kind == layout::ordinary;  // plain streams carry none
  reverse_state st;
  st.line_count = cols;
  rewind(input);
  int c;
  while ((c = getc(input)) != EOF) {
    if (c == '\r') continue;
    shift_history(st, c);
    if (st.newest < 0 && st.skipping) continue;
    st.skipping = false;

    if (st.line_count >= cols) {
      if (offsets) {
        if (st.newest < 0)
          st.line_count = 0;
        else
          st.dump_pos = saturating_shift_in_digit(st.dump_pos, st.newest);
        continue;
      }
      st.line_count = 0;
    }

    switch (move_output_to(output, st, saturating_add(base_off, st.dump_pos))) {
      case move_result::done:
        break;
      case move_result::behind:
        fprintf(error_stream, "%s: sorry, cannot seek backwards.\n", pname);
        return exit_reverse_failed;
      case move_result::write_failed:
        return output_failed(pname);
    }

    if (st.previous >= 0 && st.newest >= 0) {
      if (putc(st.previous << 4 | st.newest, output) == EOF) return output_failed(pname);
      st.out_pos = saturating_add(st.out_pos, 1LL);
      st.dump_pos = saturating_add(st.dump_pos, 1LL);
      st.newest = -1;  // the next digit starts a new pair
      if (++st.line_count >= cols && offsets) {
        // A full line: the rest is its character column.
        st.dump_pos = 0;
        skip_rest_of_line(input);
        st.skipping = true;
      }
    } else if (st.newest < 0 && st.previous < 0 && st.third < 0) {
      // Three non-digits in a row: the data of this line has ended.  The
      // line count stays, so only a line that reached cols bytes is
      // followed by an offset; a short line must be the last.
      if (offsets) st.dump_pos = 0;
      skip_rest_of_line(input);
      st.skipping = true;
    }
  }
  return close_streams(input, output, pname);
}
