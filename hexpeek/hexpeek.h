// Shared declarations of the hex dumper: the dump layouts, the reverse
// operation and the overflow-safe arithmetic both directions use on numbers
// that come from the command line or from a dump.
#ifndef HEXPEEK_HEXPEEK_H
#define HEXPEEK_HEXPEEK_H

#include <cstdio>
#include <limits>

enum class layout { ordinary, plain, include, bits };

// Exit statuses of the program.
enum exit_status {
  exit_ok = 0,
  exit_usage = 1,
  exit_input_failed = 2,
  exit_output_failed = 3,
  exit_cannot_seek = 4,
  exit_reverse_failed = 5,
  exit_cannot_revert = 255,
};

// Turns an ordinary dump or a plain stream read from `input` back into
// bytes on `output`, each at the position its dump line names plus
// `base_off`.  Closes both streams.  Returns exit_ok, exit_reverse_failed
// (a position behind the output that cannot be reached), or
// exit_output_failed (a write, flush or close of the output failed; the
// message has been printed).
int huntype(FILE *input, FILE *output, FILE *error_stream, const char *pname, long cols, layout kind,
            long long base_off);

// Prints "<pname>: <system message>" for the output error in errno and
// returns exit_output_failed.
int output_failed(const char *pname);

// Arithmetic on numbers from outside (options, dump offsets): a result that
// does not fit sticks at the nearest end of the range instead of wrapping,
// so a far position never turns into a near one (a dump offset that wrapped
// around would write its bytes over the start of the output).
template <typename T>
T saturating_add(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  return r;
}

template <typename T>
T saturating_negate(T a) {
  return a == std::numeric_limits<T>::min() ? std::numeric_limits<T>::max() : -a;
}

// a * 16 + digit for a non-negative a and a digit 0 to 15.
template <typename T>
T saturating_shift_in_digit(T a, int digit) {
  if (a > (std::numeric_limits<T>::max() - digit) / 16) return std::numeric_limits<T>::max();
  return a * 16 + digit;
}

#endif
