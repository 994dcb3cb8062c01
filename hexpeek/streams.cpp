// Block input and buffered output on file descriptors: the dump layouts and
// the reverse operation format and parse whole blocks in memory instead of
// going through a stream call for every byte.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hexpeek.h"

void output_stream::put(const char *s, std::size_t n) {
  while (n > 0) {
    if (used_ == capacity) flush();
    const std::size_t part = n < capacity - used_ ? n : capacity - used_;
    std::memcpy(buf_.get() + used_, s, part);
    used_ += part;
    s += part;
    n -= part;
  }
}

void output_stream::put_zeros(unsigned long long n) {
  while (n > 0 && !failed_) {
    if (used_ == capacity) flush();
    const std::size_t room = capacity - used_;
    const std::size_t part = n < room ? static_cast<std::size_t>(n) : room;
    std::memset(buf_.get() + used_, 0, part);
    used_ += part;
    n -= part;
  }
}

bool output_stream::flush() {
  const char *p = buf_.get();
  std::size_t left = failed_ ? 0 : used_;
  while (left > 0) {
    const ssize_t n = write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      error_ = n < 0 ? errno : ENOSPC;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  used_ = 0;
  return !failed_;
}

std::size_t input_stream::fill(std::size_t want) {
  while (end_ - pos_ < want && !ended_) {
    if (pos_ > 0) {
      std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    if (out_ && !out_->flush()) {
      ended_ = true;
      break;
    }
    const ssize_t n = read(fd_, buf_.get() + end_, 2 * block - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ended_ = true;
    else
      end_ += static_cast<std::size_t>(n);
  }
  return end_ - pos_;
}

void input_stream::rewind() {
  lseek(fd_, 0, SEEK_SET);  // fails harmlessly on a pipe
  pos_ = end_ = 0;
  ended_ = false;
}
