// Shared declarations of the hex dumper: the dump layouts, the reverse
// operation and the overflow-safe arithmetic both directions use on numbers
// that come from the command line or from a dump.
#ifndef HEXPEEK_HEXPEEK_H
#define HEXPEEK_HEXPEEK_H

#include <cstddef>
#include <cstdio>
#include <limits>
#include <memory>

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

// Output through one large buffer on a file descriptor.  The first failed
// write is remembered with its errno; from then on everything written is
// dropped, and the owner reports the failure once.
class output_stream {
 public:
  static constexpr std::size_t capacity = 1 << 20;

  explicit output_stream(int fd) : fd_(fd), buf_(new char[capacity]) {}
  int fd() const { return fd_; }
  bool failed() const { return failed_; }
  int error() const { return error_; }

  // Room for n more bytes (n at most capacity), flushing first when the
  // buffer cannot take them; the bytes count once advance() is called.
  char *reserve(std::size_t n) {
    if (capacity - used_ < n) flush();
    return buf_.get() + used_;
  }
  void advance(std::size_t n) { used_ += n; }
  void put(const char *s, std::size_t n);
  void put_byte(char c) {
    if (used_ == capacity) flush();
    buf_[used_++] = c;
  }
  void put_zeros(unsigned long long n);
  // Writes out what is buffered; false once any write has failed.
  bool flush();

 private:
  int fd_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// Input read in large blocks from a file descriptor.  A read error ends the
// input, as the end of the file does.  Before each read that may block, the
// output named with flush_before_read() is flushed, so that what a pipe or
// terminal has sent so far is answered before more is awaited; a failed
// flush ends the input too.
class input_stream {
 public:
  static constexpr std::size_t block = 1 << 16;

  explicit input_stream(int fd) : fd_(fd), buf_(new unsigned char[2 * block]) {}
  int fd() const { return fd_; }
  void flush_before_read(output_stream *out) { out_ = out; }

  // Makes at least `want` bytes (at most `block`) available unless the
  // input ends first; returns how many are available.
  std::size_t fill(std::size_t want);
  const unsigned char *data() const { return buf_.get() + pos_; }
  void consume(std::size_t n) { pos_ += n; }
  // Moves the descriptor back to the start (where it can seek) and forgets
  // what was read.
  void rewind();

 private:
  int fd_;
  std::unique_ptr<unsigned char[]> buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool ended_ = false;
  output_stream *out_ = nullptr;
};

// Turns an ordinary dump or a plain stream read from `input` back into
// bytes on `output`, each at the position its dump line names plus
// `base_off`.  Returns exit_ok, exit_reverse_failed (a position behind the
// output that cannot be reached), or exit_output_failed (a write, flush or
// seek of the output failed; the message has been printed).  The output is
// flushed in every case; the caller closes it.
int huntype(input_stream &input, output_stream &output, FILE *error_stream, const char *pname, long cols,
            layout kind, long long base_off);

// Prints "<pname>: <system message>" for the error number and returns
// exit_output_failed.
int output_failed(const char *pname, int error);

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
