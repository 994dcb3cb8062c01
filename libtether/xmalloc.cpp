// Checked allocation: requests that the C library cannot satisfy end the
// program with one message instead of returning failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libtether.h"

extern char **environ;

void (*_xexit_cleanup)(void) = nullptr;

namespace {
// Program name for the out-of-memory message.
const char *name = "";
// End of the data segment when the name was first set, so that the message
// can tell how much memory the process had taken.
char *first_break = nullptr;
}  // namespace

void xmalloc_set_program_name(const char *s) {
  name = s;
  if (first_break == nullptr) first_break = static_cast<char *>(sbrk(0));
}

void xmalloc_failed(std::size_t size) {
  char *here = static_cast<char *>(sbrk(0));
  // Without a recorded break, the environment block is the nearest thing to
  // the start of the heap that every process has.
  char *base = first_break != nullptr ? first_break : reinterpret_cast<char *>(&environ);
  unsigned long allocated = static_cast<unsigned long>(here - base);
  std::fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n", name,
               *name ? ": " : "", static_cast<unsigned long>(size), allocated);
  xexit(1);
}

void *xmalloc(std::size_t size) {
  if (size == 0) size = 1;
  void *block = std::malloc(size);
  if (block == nullptr) xmalloc_failed(size);
  return block;
}

void *xcalloc(std::size_t count, std::size_t size) {
  if (count == 0 || size == 0) count = size = 1;
  void *block = std::calloc(count, size);
  if (block == nullptr) xmalloc_failed(count * size);
  return block;
}

void *xrealloc(void *old, std::size_t size) {
  if (size == 0) size = 1;
  void *block = old != nullptr ? std::realloc(old, size) : std::malloc(size);
  if (block == nullptr) xmalloc_failed(size);
  return block;
}

char *xstrdup(const char *s) {
  std::size_t len = std::strlen(s) + 1;
  return static_cast<char *>(std::memcpy(xmalloc(len), s, len));
}

void xexit(int status) {
  if (_xexit_cleanup != nullptr) _xexit_cleanup();
  std::exit(status);
}

namespace {
// "undocumented error #" and a signed 32-bit number with room to spare.
char xstrerror_buf[43];
}  // namespace

namespace {

// The C library's own text for ERRNUM, or none when it does not know the
// number.  Some C libraries make up an "unknown error" text instead of
// saying so; ask for the bare description where that is possible.
const char *known_error_text(int errnum) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  return strerrordesc_np(errnum) != nullptr ? std::strerror(errnum) : nullptr;
#else
  return std::strerror(errnum);
#endif
}

}  // namespace

const char *xstrerror(int errnum) {
  const char *text = known_error_text(errnum);
  if (text != nullptr) return text;
  std::snprintf(xstrerror_buf, sizeof xstrerror_buf, "undocumented error #%d", errnum);
  return xstrerror_buf;
}
