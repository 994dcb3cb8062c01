// The stabs line reader over hand-made objects (tests/fixtures/stabs, made
// by gen_stabs.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "kix_test_support.h"

namespace {

// Relocation kinds for the generated objects: 1 a plain 32-bit word, 2 a
// PC-relative word, anything else a kind that changes nothing.
reloc_howto_type test_abs32 = {
    1,       0,       2,    32,          false,       0,    complain_overflow_bitfield,
    nullptr, "ABS32", true, 0xffffffffu, 0xffffffffu, false};
reloc_howto_type test_pc32 = {2,       0,      2,    32,          true,        0,   complain_overflow_signed,
                              nullptr, "PC32", true, 0xffffffffu, 0xffffffffu, true};
reloc_howto_type test_none = {0,       0,      3,     0, false, 0,    complain_overflow_dont,
                              nullptr, "NONE", false, 0, 0,     false};

void test_info_to_howto(kix *, arelent *r, Elf_Internal_Rela *d) {
  switch (elf32_r_type(d->r_info)) {
    case 1:
      r->howto = &test_abs32;
      break;
    case 2:
      r->howto = &test_pc32;
      break;
    default:
      r->howto = &test_none;
      break;
  }
}

// The little-endian generic vector with relocation kinds of its own.
const kix_target *vector_with_howtos() {
  return kix_test::elf_vector_with(kix_elf32_little_generic_vec, [](elf_backend_data &b) {
    b.elf_info_to_howto = test_info_to_howto;
    b.elf_info_to_howto_rel = test_info_to_howto;
  });
}

class StabsFile : public kix_test::text_object {
 public:
  explicit StabsFile(const char *name, bool with_howtos = false)
      : text_object(kix_test::fixture_path("stabs", name), with_howtos ? vector_with_howtos() : nullptr) {}

  struct answer {
    kix_boolean ok;
    kix_boolean found;
    const char *file;
    const char *func;
    unsigned int line;
  };
  answer lookup(kix_vma addr) {
    answer a{false, true, "dirty", "dirty", 999};
    a.ok = _kix_stab_section_find_nearest_line(get(), syms(), text(), addr, &a.found, &a.file, &a.func,
                                               &a.line, &info_);
    return a;
  }

 private:
  void *info_ = nullptr;
};

struct expected_line {
  kix_vma addr;
  bool found;
  const char *file;  // null: none; "@" the descriptor's own file name
  const char *func;
  unsigned int line;
};

void expect_answer(StabsFile &f, const expected_line &e) {
  SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << e.addr);
  const StabsFile::answer a = f.lookup(e.addr);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.found, e.found);
  kix_test::expect_answered_name(a.file, e.file, f.get());
  kix_test::expect_answered_name(a.func, e.func, f.get());
  EXPECT_EQ(a.line, e.line);
}

// stabs.o, unit 1: directory /src/ and file a.c; main at 0x10 with lines
// 5@0x14 6@0x18, inc.h from 0x1c with line 100@0x1c; helper at 0x20 with
// lines 9@0x20 10@0x28.  Unit 2: /abs/b.c (after the directory /src/) with
// bfunc at 0x40 and line 3@0x40; lonely.c from 0x60 without functions,
// lines 42@0x60 43@0x68; empty.c from 0x80 with nothing.
const expected_line main_answers[] = {
    {0x10, true, "/src/a.c", "main", 5},  // the first line entry lies past the address
    {0x18, true, "/src/a.c", "main", 6},
    {0x1b, true, "/src/a.c", "main", 6},  // the same line range again: from the cache
    {0x1c, true, "/src/inc.h", "main", 100},
    // The included file stays the file of later rows until another N_SO or
    // N_SOL names one.
    {0x2c, true, "/src/inc.h", "helper", 10},
    {0x20, true, "/src/inc.h", "helper", 9},
    {0x44, true, "/abs/b.c", "bfunc", 3},  // an absolute name ignores the directory
    {0x64, true, "lonely.c", nullptr, 42},
    {0x6c, true, "lonely.c", nullptr, 43},
    {0x80, true, "empty.c", nullptr, 0},
    {0x04, false, "@", nullptr, 0},         // below the first row
    {~kix_vma{0}, false, "@", nullptr, 0},  // at the terminator's value
};

TEST(Stabs, IndexAndLineScan) {
  StabsFile f("stabs.o");
  ASSERT_TRUE(f.ready());
  for (const expected_line &e : main_answers) expect_answer(f, e);
}

TEST(Stabs, AlternativeSectionNames) {
  StabsFile f("plx.o");
  ASSERT_TRUE(f.ready());
  expect_answer(f, {0x2c, true, "/src/inc.h", "helper", 10});
}

TEST(Stabs, BigEndianExecutable) {
  // stabs-exec-be.o: .text at 0x400000, fn at 0x400010 with lines 12@+0
  // and 13@+8; lookups are offsets in .text.
  StabsFile f("stabs-exec-be.o");
  ASSERT_TRUE(f.ready());
  expect_answer(f, {0x10, true, "x.c", "fn", 12});
  expect_answer(f, {0x18, true, "x.c", "fn", 13});
  expect_answer(f, {0x08, false, "@", nullptr, 0});
}

TEST(Stabs, FunctionNameIsCutAtTheColonInPlace) {
  StabsFile f("stabs.o");
  ASSERT_TRUE(f.ready());
  const StabsFile::answer a = f.lookup(0x18);
  ASSERT_STREQ(a.func, "main");
  // The cut is made in the string table: the type description follows.
  EXPECT_STREQ(a.func + 5, "F(0,1)");
  EXPECT_STREQ(f.lookup(0x18).func, "main");
}

TEST(Stabs, ObjectWithoutStabsFindsNothing) {
  StabsFile f("no-stabs.o");
  ASSERT_TRUE(f.ready());
  expect_answer(f, {0x10, false, "@", nullptr, 0});
  expect_answer(f, {0x10, false, "@", nullptr, 0});
}

TEST(Stabs, StringOffsetsOutsideTheTableGiveNoNames) {
  // A file name and an included-file name outside the string table give
  // no name; a function without a name gives no row; a unit header whose
  // strings would pass the end of the table leaves the strings where they
  // were.
  StabsFile f("stabs-damaged.o");
  ASSERT_TRUE(f.ready());
  expect_answer(f, {0x24, true, nullptr, "f", 7});
  expect_answer(f, {0x44, true, nullptr, "f", 0});
  expect_answer(f, {0x14, false, "@", nullptr, 0});
}

TEST(Stabs, RelocatedStabs) {
  // "base" (0x100) is added to the function's value 0x10; the kind that
  // changes nothing and the field outside .stab are passed over.
  StabsFile f("stabs-rel.o", true);
  ASSERT_TRUE(f.ready());
  expect_answer(f, {0x114, true, "r.c", "main", 9});
  expect_answer(f, {0x14, false, "@", nullptr, 0});
}

TEST(Stabs, RelocationsThatChangeNothingAreSkipped) {
  // Through the generic vector every relocation has the kind that changes
  // nothing, so the function stays at 0x10.
  StabsFile f("stabs-rel.o");
  ASSERT_TRUE(f.ready());
  expect_answer(f, {0x14, true, "r.c", "main", 9});
}

TEST(Stabs, PcRelativeRelocationIsRefused) {
  StabsFile f("stabs-pcrel.o", true);
  ASSERT_TRUE(f.ready());
  const StabsFile::answer a = f.lookup(0x14);
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(a.found);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  EXPECT_EQ(f.errors().formats(), std::vector<std::string>{"Unsupported .stab relocation"});
  // Later lookups fail too, without repeating the message.
  EXPECT_FALSE(f.lookup(0x14).ok);
  EXPECT_EQ(f.errors().size(), 1u);
}

}  // namespace
