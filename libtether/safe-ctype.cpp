// Locale-independent character class and case tables for ASCII.  Bytes
// 128 to 255 belong to no class and keep their case.
#include "safe-ctype.h"

namespace {
// ORs together one bit for each class that C fits, so a character may hold several: 'A' (0x41)
// gets the upper, print, xdigit and idst bits. From 128 up every test fails and the result is 0.
constexpr unsigned short classes_of(int c) {
  unsigned short bits = 0;
  bool upper = c >= 'A' && c <= 'Z';
  bool lower = c >= 'a' && c <= 'z';
  bool digit = c >= '0' && c <= '9';
  bool print = c >= 0x20 && c < 0x7f;
  if (c == ' ' || c == '\t') bits |= _sch_isblank;
  if (c < 0x20 || c == 0x7f) bits |= _sch_iscntrl;
  if (digit) bits |= _sch_isdigit;
  if (lower) bits |= _sch_islower;
  if (upper) bits |= _sch_isupper;
  if (print) bits |= _sch_isprint;
  if (print && !upper && !lower && !digit && c != ' ') bits |= _sch_ispunct;
  // In ASCII, tab through carriage return is the unbroken run 9 to 13, so this range also takes in
  // newline, vertical tab and form feed.
  if (c == ' ' || (c >= '\t' && c <= '\r')) bits |= _sch_isspace;
  if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= _sch_isxdigit;
  if (upper || lower || c == '_') bits |= _sch_isidst;
  // Vertical space ends a line; the other white space (and NUL, which the
  // preprocessors treat alike) does not.
  if (c == '\n' || c == '\r') bits |= _sch_isvsp;
  // NUL gets this bit but not _sch_isspace, so the two vertical and non-vertical classes together
  // are wider than the space class.
  if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0') bits |= _sch_isnvsp;
  return bits;
}

struct class_table {
  unsigned short v[256];
};
struct case_table {
  unsigned char v[256];
};

constexpr class_table make_class_table() {
  class_table t{};
  // The index is an int because an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) t.v[c] = classes_of(c);
  return t;
}

constexpr case_table make_case_table(bool to_upper) {
  case_table t{};
  for (int c = 0; c < 256; ++c) {
    int m = c;
    // Shifts by the distance between the alphabets: 'q' gives 113 - 97 + 65 = 81, which is 'Q'.
    if (to_upper && c >= 'a' && c <= 'z') m = c - 'a' + 'A';
    if (!to_upper && c >= 'A' && c <= 'Z') m = c - 'A' + 'a';
    t.v[c] = static_cast<unsigned char>(m);
  }
  return t;
}

// These must stay constexpr for their elements to count as constants in the initializers below.
constexpr class_table classes = make_class_table();
constexpr case_table upper = make_case_table(true);
constexpr case_table lower = make_case_table(false);
}  // namespace

// The public tables are plain arrays, filled at compile time from the
// computed ones.
#define SCH_ROW16(tab, b)                                                                                   \
  tab.v[b + 0], tab.v[b + 1], tab.v[b + 2], tab.v[b + 3], tab.v[b + 4], tab.v[b + 5], tab.v[b + 6],         \
      tab.v[b + 7], tab.v[b + 8], tab.v[b + 9], tab.v[b + 10], tab.v[b + 11], tab.v[b + 12], tab.v[b + 13], \
      tab.v[b + 14], tab.v[b + 15]
#define SCH_TABLE(tab)                                                                                       \
  SCH_ROW16(tab, 0), SCH_ROW16(tab, 16), SCH_ROW16(tab, 32), SCH_ROW16(tab, 48), SCH_ROW16(tab, 64),         \
      SCH_ROW16(tab, 80), SCH_ROW16(tab, 96), SCH_ROW16(tab, 112), SCH_ROW16(tab, 128), SCH_ROW16(tab, 144), \
      SCH_ROW16(tab, 160), SCH_ROW16(tab, 176), SCH_ROW16(tab, 192), SCH_ROW16(tab, 208),                    \
      SCH_ROW16(tab, 224), SCH_ROW16(tab, 240)

// A const object at namespace scope is otherwise local to its file; extern lets other files link
// to it.
extern const unsigned short _sch_istable[256] = {SCH_TABLE(classes)};
extern const unsigned char _sch_toupper[256] = {SCH_TABLE(upper)};
extern const unsigned char _sch_tolower[256] = {SCH_TABLE(lower)};
