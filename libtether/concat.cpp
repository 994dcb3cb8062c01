// Joining strings given as a list that ends with a null argument.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "libtether.h"

char *libtether_concat_ptr = nullptr;

namespace {
unsigned long vconcat_length(const char *first, va_list args) {
  unsigned long length = 0;
  for (const char *arg = first; arg != nullptr; arg = va_arg(args, const char *)) length += std::strlen(arg);
  return length;
}

char *vconcat_copy(char *dst, const char *first, va_list args) {
  char *end = dst;
  for (const char *arg = first; arg != nullptr; arg = va_arg(args, const char *)) {
    std::size_t length = std::strlen(arg);
    std::memcpy(end, arg, length);
    end += length;
  }
  *end = '\0';
  return dst;
}

// A new block holding FIRST and the strings after it in ARGS, which are
// walked twice: once to measure, once to copy.
char *vconcat_new(const char *first, va_list args) {
  va_list measure;
  va_copy(measure, args);
  unsigned long length = vconcat_length(first, measure);
  va_end(measure);
  char *result = static_cast<char *>(xmalloc(length + 1));
  vconcat_copy(result, first, args);
  return result;
}
}  // namespace

unsigned long concat_length(const char *first, ...) {
  va_list args;
  va_start(args, first);
  unsigned long length = vconcat_length(first, args);
  va_end(args);
  return length;
}

char *concat_copy(char *dst, const char *first, ...) {
  va_list args;
  va_start(args, first);
  vconcat_copy(dst, first, args);
  va_end(args);
  return dst;
}

char *concat_copy2(const char *first, ...) {
  va_list args;
  va_start(args, first);
  vconcat_copy(libtether_concat_ptr, first, args);
  va_end(args);
  return libtether_concat_ptr;
}

char *concat(const char *first, ...) {
  va_list args;
  va_start(args, first);
  char *result = vconcat_new(first, args);
  va_end(args);
  return result;
}

char *reconcat(char *optr, const char *first, ...) {
  va_list args;
  va_start(args, first);
  char *result = vconcat_new(first, args);
  va_end(args);
  // OPTR may be one of the arguments, so it goes only after the copy.
  std::free(optr);
  return result;
}
