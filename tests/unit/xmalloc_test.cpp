/*
 * Checks the allocation wrappers that end the program instead of returning null, along with the
 * exit hook, error texts and string joining built beside them. Failures are run as death tests, in
 * a child process whose exit code and stderr are compared. The program name and cleanup hook set
 * there therefore never reach the parent, and later cases start without them. The joining
 * functions share one convention, a list of strings ended by a null pointer, and one of them also
 * takes its destination from a global.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libtether.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro and Clang through __has_feature. The Clang test
// is nested because a compiler without __has_feature couldn't parse the call.
#define TETHER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TETHER_ASAN 1
#endif
#endif

namespace {
// A request for zero bytes must still give a block of at least one byte, so the write and the read
// of one byte are allowed.
TEST(xmalloc, zero_sizes_give_valid_blocks) {
  void *a = xmalloc(0);
  ASSERT_NE(a, nullptr);
  std::memset(a, 1, 1);
  unsigned char *c = static_cast<unsigned char *>(xcalloc(0, 16));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[0], 0);
  void *r = xrealloc(nullptr, 0);
  ASSERT_NE(r, nullptr);
  r = xrealloc(r, 100);
  std::memset(r, 2, 100);
  std::free(a);
  std::free(c);
  std::free(r);
}

TEST(xmalloc, calloc_zeroes_and_strdup_copies) {
  unsigned char *c = static_cast<unsigned char *>(xcalloc(10, 10));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(c[i], 0);
  std::free(c);
  char *s = xstrdup("hello");
  EXPECT_STREQ(s, "hello");
  std::free(s);
  s = xstrdup("");
  EXPECT_STREQ(s, "");
  std::free(s);
}

// The message starts on a new line, and the total varies from run to run, so it is matched as
// digits. With an empty name the colon goes as well.
TEST(xmalloc_death, out_of_memory_message) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("symlist");
        xmalloc_failed(100);
      },
      testing::ExitedWithCode(1),
      "^\nsymlist: out of memory allocating 100 bytes after a total of [0-9]+ bytes\n$");
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("");
        xmalloc_failed(100);
      },
      testing::ExitedWithCode(1), "^\nout of memory allocating 100 bytes after a total of [0-9]+ bytes\n$");
  // Without any name set the message has no name either.
  EXPECT_EXIT(xmalloc_failed(7), testing::ExitedWithCode(1),
              "^\nout of memory allocating 7 bytes after a total of [0-9]+ bytes\n$");
}

#ifndef TETHER_ASAN
// Left out under the address sanitizer, which by default stops the program with its own report on
// such a size.
TEST(xmalloc_death, failing_requests_end_the_program) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Larger than any object may be (more than half the address space), so no
  // allocator on any host meets it; half of a 32-bit address space could.
  const std::size_t huge = static_cast<std::size_t>(PTRDIFF_MAX) + 1;
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("prog");
        xmalloc(huge);
      },
      testing::ExitedWithCode(1), "^\nprog: out of memory allocating [0-9]+ bytes after");
  // The product is exactly the huge size and doesn't wrap around, so it is the request itself that
  // fails.
  EXPECT_EXIT(xcalloc(huge / 4, 4), testing::ExitedWithCode(1), "out of memory allocating [0-9]+ bytes");
  EXPECT_EXIT(xrealloc(nullptr, huge), testing::ExitedWithCode(1), "out of memory allocating [0-9]+ bytes");
}
#endif

// Writes to stderr because that is the stream a death test compares.
void note_cleanup() {
  std::fputs("cleanup ran\n", stderr);
}

TEST(xmalloc_death, xexit_runs_cleanup) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        _xexit_cleanup = note_cleanup;
        xexit(3);
      },
      testing::ExitedWithCode(3), "^cleanup ran\n$");
  // No hook is set in this child, so nothing is printed.
  EXPECT_EXIT(xexit(0), testing::ExitedWithCode(0), "^$");
}

// Numbers the system doesn't know get a text of their own. The smallest int has no positive
// counterpart, so its sign and digits must come out right without negating it as an int.
TEST(xmalloc, xstrerror_texts) {
  EXPECT_STREQ(xstrerror(ENOENT), std::strerror(ENOENT));
  EXPECT_STREQ(xstrerror(99999), "undocumented error #99999");
  EXPECT_STREQ(xstrerror(-5), "undocumented error #-5");
  EXPECT_STREQ(xstrerror(INT32_MIN), "undocumented error #-2147483648");
}

TEST(concat, joins_up_to_the_null_argument) {
  // A typed null pointer is needed: in a variable argument list a bare 0 would be passed as an
  // int.
  const char *none = nullptr;
  EXPECT_EQ(concat_length("ab", "", "cde", none), 5u);
  EXPECT_EQ(concat_length(none), 0u);

  char *s = concat("ab", "", "cde", none);
  EXPECT_STREQ(s, "abcde");
  std::free(s);
  s = concat(none);
  EXPECT_STREQ(s, "");
  std::free(s);

  char buf[16];
  // Filling the buffer first makes a missing end of string visible.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(concat_copy(buf, "12", "345", none), buf);
  EXPECT_STREQ(buf, "12345");

  char buf2[16];
  // concat_copy2 takes no destination argument and writes where this global points, so it must be
  // set before the call.
  libtether_concat_ptr = buf2;
  EXPECT_EQ(concat_copy2("a", "b", "c", none), buf2);
  EXPECT_STREQ(buf2, "abc");
}

// A null old string is accepted. In the second call s is both an argument and the string to free,
// so the result aba requires the copy to be made before the old block is released.
TEST(concat, reconcat_frees_the_old_string) {
  const char *none = nullptr;
  char *s = reconcat(nullptr, "a", none);
  EXPECT_STREQ(s, "a");
  // The old string may itself be one of the arguments.
  s = reconcat(s, s, "b", s, none);
  EXPECT_STREQ(s, "aba");
  std::free(s);
}
}  // namespace
