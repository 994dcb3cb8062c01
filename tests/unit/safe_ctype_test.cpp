/*
 * Checks the character-class and case macros of safe-ctype.h, and the hex digit table, over the
 * whole byte range. Each class macro is wrapped in a lambda and run over all 256 byte values, and
 * the accepted bytes are compared with a string listing the class. The other tests look at bytes
 * above 127, at the edges of the letter ranges, and at the hex values with their marker for
 * non-digits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>

#include "libtether.h"
#include "safe-ctype.h"

namespace {
// Every byte against each class, spelled out by the characters that belong
// to it.
std::string members(bool (*in)(int)) {
  // Bytes are appended in ascending order, so every expected string must be in ASCII order too:
  // digits, then upper case, then lower case.
  std::string s;
  for (int c = 0; c < 256; ++c)
    if (in(c)) s += static_cast<char>(c);
  return s;
}

TEST(safe_ctype, classes) {
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string digits = "0123456789";
  const std::string punct = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  std::string punct_sorted = punct;
  std::sort(punct_sorted.begin(), punct_sorted.end());
  std::string print;
  for (int c = 0x20; c < 0x7f; ++c) print += static_cast<char>(c);
  std::string cntrl;
  for (int c = 0; c < 0x20; ++c) cntrl += static_cast<char>(c);
  // DEL (0x7f) lies apart from the other control bytes and is the highest, so it goes last.
  cntrl += '\x7f';

  EXPECT_EQ(members([](int c) -> bool { return ISUPPER(c); }), upper);
  EXPECT_EQ(members([](int c) -> bool { return ISLOWER(c); }), lower);
  EXPECT_EQ(members([](int c) -> bool { return ISDIGIT(c); }), digits);
  EXPECT_EQ(members([](int c) -> bool { return ISALPHA(c); }), upper + lower);
  EXPECT_EQ(members([](int c) -> bool { return ISALNUM(c); }), digits + upper + lower);
  EXPECT_EQ(members([](int c) -> bool { return ISXDIGIT(c); }), digits + "ABCDEFabcdef");
  EXPECT_EQ(members([](int c) -> bool { return ISSPACE(c); }), std::string("\t\n\v\f\r "));
  EXPECT_EQ(members([](int c) -> bool { return ISBLANK(c); }), std::string("\t "));
  EXPECT_EQ(members([](int c) -> bool { return ISPUNCT(c); }), punct_sorted);
  EXPECT_EQ(members([](int c) -> bool { return ISPRINT(c); }), print);
  EXPECT_EQ(members([](int c) -> bool { return ISGRAPH(c); }), print.substr(1));
  EXPECT_EQ(members([](int c) -> bool { return ISCNTRL(c); }), cntrl);
  // The underscore (0x5f) sorts between 'Z' (0x5a) and 'a' (0x61).
  EXPECT_EQ(members([](int c) -> bool { return ISIDST(c); }), upper + "_" + lower);
  EXPECT_EQ(members([](int c) -> bool { return ISIDNUM(c); }), digits + upper + "_" + lower);
  EXPECT_EQ(members([](int c) -> bool { return IS_VSPACE(c); }), std::string("\n\r"));
  // The explicit length is needed because the literal starts with a NUL, which would otherwise end
  // the string at once.
  EXPECT_EQ(members([](int c) -> bool { return IS_NVSPACE(c); }), std::string("\0\t\v\f ", 5));
}

TEST(safe_ctype, independent_of_locale_and_sign) {
  // Whatever the environment's locale, bytes above 127 have no class.
  std::setlocale(LC_ALL, "");
  for (int c = 128; c < 256; ++c) {
    EXPECT_FALSE(ISALPHA(c)) << c;
    EXPECT_FALSE(ISSPACE(c)) << c;
    EXPECT_FALSE(ISPRINT(c)) << c;
    EXPECT_EQ(TOUPPER(c), c);
    EXPECT_EQ(TOLOWER(c), c);
  }
  // The locale belongs to the whole process, so it is set back for the tests that run later.
  std::setlocale(LC_ALL, "C");
  // A plain char above 127 (negative where char is signed) indexes the same
  // entry as its unsigned value.
  char e = static_cast<char>(0xe9);
  // Where char is signed, e is -23, yet the result must be the positive 233.
  EXPECT_EQ(TOUPPER(e), 0xe9);
  EXPECT_FALSE(ISALPHA(e));
}

TEST(safe_ctype, case_tables) {
  EXPECT_EQ(TOUPPER('a'), 'A');
  EXPECT_EQ(TOUPPER('z'), 'Z');
  EXPECT_EQ(TOUPPER('A'), 'A');
  // '{' directly follows 'z', just as '@' and '[' enclose 'A' to 'Z', so an off-by-one range would
  // show here.
  EXPECT_EQ(TOUPPER('{'), '{');
  EXPECT_EQ(TOLOWER('Z'), 'z');
  EXPECT_EQ(TOLOWER('@'), '@');
  EXPECT_EQ(TOLOWER('['), '[');
}

TEST(hex, values) {
  hex_init();
  const std::string digits = "0123456789abcdefABCDEF";
  // Parallel to digits: entries 10 to 15 belong to the lower-case letters and 16 to 21 to the
  // upper-case ones.
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(hex_value(digits[i]), static_cast<unsigned>(values[i])) << digits[i];
    EXPECT_TRUE(hex_p(digits[i]));
  }
  int others = 0;
  for (int c = 0; c < 256; ++c)
    if (digits.find(static_cast<char>(c)) == std::string::npos) {
      EXPECT_EQ(_hex_value[c], 99) << c;
      EXPECT_FALSE(hex_p(c));
      others++;
    }
  // Shows that the loop skipped exactly the 22 digits; byte 0 counts among the others, since find
  // does not see the string's terminator.
  EXPECT_EQ(others, 256 - 22);
  EXPECT_EQ(_hex_value[static_cast<unsigned char>('g')], 99);
}
}  // namespace
