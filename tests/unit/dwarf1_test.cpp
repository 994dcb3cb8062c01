// The reader of the first DWARF version over hand-made objects
// (tests/fixtures/dwarf1, made by gen_dwarf1.py).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "kix_test_support.h"

namespace {

class Dwarf1File : public kix_test::text_object {
 public:
  explicit Dwarf1File(const char *name) : text_object(kix_test::fixture_path("dwarf1", name)) {}

  struct answer {
    bool ok;
    const char *file;
    const char *func;
    unsigned int line;
  };
  answer lookup(kix_vma addr) {
    // Outputs start dirty: the reader must clear them.
    answer a{false, "dirty", "dirty", 999};
    a.ok = _kix_dwarf1_find_nearest_line(get(), text(), syms(), addr, &a.file, &a.func, &a.line);
    return a;
  }
};

struct expected_line {
  kix_vma addr;
  bool ok;
  const char *file;  // null: none
  const char *func;  // null: none
  unsigned int line;
};

void expect_answer(Dwarf1File &f, const expected_line &e) {
  SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << e.addr);
  const Dwarf1File::answer a = f.lookup(e.addr);
  EXPECT_EQ(a.ok, e.ok);
  kix_test::expect_answered_name(a.file, e.file, f.get());
  kix_test::expect_answered_name(a.func, e.func, f.get());
  EXPECT_EQ(a.line, e.line);
}

// dwarf1.o: one.c [0, 0x40) with alpha [0, 0x20) and beta [0x20, 0x40) and
// rows 10@0 11@8 12@0x10 20@0x20 21@0x30; a padding entry; two.c
// [0x40, 0x80) without children, rows 5@0x40 6@0x50 7@0x80; three.c
// [0x80, 0xc0) with delta (whose sibling points backwards) and a table cut
// by the end of .line to rows 30@0x80 31@0x90.
const expected_line main_answers[] = {
    {0x90, true, nullptr, "delta", 0},  // the last row covers nothing
    {0x84, true, "three.c", "delta", 30}, {0x0c, true, "one.c", "alpha", 11},
    {0x00, true, "one.c", "alpha", 10},   {0x10, true, "one.c", "alpha", 12},
    {0x28, true, "one.c", "beta", 20},    {0x30, true, nullptr, "beta", 0},
    {0x44, true, "two.c", nullptr, 5},  // no children, so no function
    {0x7f, true, "two.c", nullptr, 6},    {0xc0, false, nullptr, nullptr, 0},
    {0x100, false, nullptr, nullptr, 0},
};

TEST(Dwarf1, AnswersFromUnitsReadOnDemand) {
  // The first lookup reads every unit up to three.c; the rest are answered
  // from units already read.
  Dwarf1File f("dwarf1.o");
  ASSERT_TRUE(f.ready());
  for (const expected_line &e : main_answers) expect_answer(f, e);
}

TEST(Dwarf1, AnswersDoNotDependOnTheOrderOfLookups) {
  // Backwards through the table: each unit is read by the lookup that first
  // needs it, and the variable entry v covering [0, 0x100) is never taken
  // for a function.
  Dwarf1File f("dwarf1.o");
  ASSERT_TRUE(f.ready());
  for (std::size_t i = std::size(main_answers); i-- > 0;) expect_answer(f, main_answers[i]);
}

TEST(Dwarf1, ExecutableAddressesIncludeTheSectionAddress) {
  // d1-exec.o: .text at 0x1000; u.c [0x1000, 0x1040) with rows 7@0x1000
  // 8@0x1010 9@0x1040 and f over the whole unit.
  Dwarf1File f("d1-exec.o");
  ASSERT_TRUE(f.ready());
  expect_answer(f, {0x04, true, "u.c", "f", 7});
  expect_answer(f, {0x14, true, "u.c", "f", 8});
  expect_answer(f, {0x40, false, nullptr, nullptr, 0});
}

struct damaged_case {
  const char *file;
  expected_line answer;
};

// Every lookup is asked twice: a failure stays a failure, without a crash.
const damaged_case damaged_cases[] = {
    {"d1-entry-past-end.o", {0x10, false, nullptr, nullptr, 0}},
    {"d1-zero-length.o", {0x10, false, nullptr, nullptr, 0}},
    // The name runs to the end of its entry without a NUL: it is not read,
    // the attributes before it are.
    {"d1-name-cut.o", {0x10, true, nullptr, nullptr, 4}},
    // A block whose length runs past the entry stops the attributes there.
    {"d1-block-past-end.o", {0x10, true, nullptr, nullptr, 4}},
    // A line table beyond the end of .line gives no rows.
    {"d1-stmt-past-line.o", {0x10, false, nullptr, nullptr, 0}},
    // A sibling pointing at its own entry ends the walk.
    {"d1-sibling-back.o", {0x10, false, nullptr, nullptr, 0}},
    {"d1-sibling-back.o", {0x50, false, nullptr, nullptr, 0}},
    {"d1-none.o", {0x10, false, nullptr, nullptr, 0}},
};

TEST(Dwarf1, DamagedOrMissingDebugDataFailsCleanly) {
  for (const damaged_case &c : damaged_cases) {
    SCOPED_TRACE(c.file);
    Dwarf1File f(c.file);
    ASSERT_TRUE(f.ready());
    expect_answer(f, c.answer);
    expect_answer(f, c.answer);
  }
}

TEST(Dwarf1, StateIsKeptInThePerFileData) {
  Dwarf1File f("d1-none.o");
  ASSERT_TRUE(f.ready());
  EXPECT_EQ(elf_tdata(f.get())->dwarf1_find_line_info, nullptr);
  EXPECT_FALSE(f.lookup(0x10).ok);
  // The empty state stays, so that later lookups fail at once.
  EXPECT_NE(elf_tdata(f.get())->dwarf1_find_line_info, nullptr);
}

}  // namespace
