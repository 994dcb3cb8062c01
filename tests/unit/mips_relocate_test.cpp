// Relocating MIPS input sections at link time: the value of each
// relocation kind worked out by hand from the layout the test gives the
// output sections, the reports of overflows, and damaged relocations that
// fail the section instead of reaching past it
// (tests/fixtures/link-mips-relocate).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "elfxx-mips-link.h"
#include "kix_test_support.h"
#include "mips_link_harness.h"

namespace {

using mips_link_harness::layout;
using mips_link_harness::StaticLink;

constexpr layout low_layout{0x400000, 0x410000, 0x410100, 0x418000};

// static.s, placed by low_layout:
//   lui %hi(var)        var = .data = 0x410000: high(0x410000) = 0x41
//   addiu %lo(var)      0x410000 & 0xffff = 0
//   lw %gp_rel(small)   0x410100 - 0x418000 = -0x7f00 -> 0x8100
//   jal g               g = .text + 0x20: (0x400020 >> 2) = 0x100008
//   lui %hi(var+0x18000)   REL addend (2 << 16) + sext(0x8000) = 0x18000;
//                          high(0x428000) = 0x43
//   addiu %lo(...)      0x428000 & 0xffff = 0x8000
// Both the IRIX-compatible vectors (whose inputs need not keep locals
// first) and the traditional ones.
TEST(MipsRelocateStatic, PairsSmallDataAndJumpsInBothByteOrders) {
  struct row {
    const char *fixture;
    const kix_target *vec;
  };
  for (const row &r : {row{"static-o32be.o", nullptr}, row{"static-o32le.o", nullptr},
                       row{"static-o32be.o", &kix_elf32_tradbigmips_vec},
                       row{"static-o32le.o", &kix_elf32_tradlittlemips_vec}}) {
    SCOPED_TRACE(std::string(r.fixture) + (r.vec ? " trad" : ""));
    StaticLink link(r.fixture, low_layout, r.vec);
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(link.relocate(".text"));
    EXPECT_EQ(link.word(0x00), 0x3c040041u);
    EXPECT_EQ(link.word(0x04), 0x24840000u);
    EXPECT_EQ(link.word(0x08), 0x8f858100u);
    EXPECT_EQ(link.word(0x0c), 0x0c100008u);
    EXPECT_EQ(link.word(0x14), 0x3c060043u);
    EXPECT_EQ(link.word(0x18), 0x24c68000u);
    // Untouched instructions stay as they were.
    EXPECT_EQ(link.word(0x20), 0x03e00008u);
    EXPECT_TRUE(link.told_list().empty());
  }
}

// .data: the R_MIPS_32 of f (.text + 0) and the R_MIPS_64 of g (.text +
// 0x20), which an o32 object stores as a 32-bit value and its sign word.
TEST(MipsRelocateStatic, AbsoluteWordsAndSignExtended64BitWords) {
  struct row {
    const char *fixture;
    kix_vma text;
    std::uint32_t f, at8, at12;
  };
  const row rows[] = {
      {"static-o32be.o", 0x400000, 0x400000, 0, 0x400020},
      {"static-o32le.o", 0x400000, 0x400000, 0x400020, 0},
      // A value with bit 31 set: the sign word is all ones, written first
      // on big-endian objects.
      {"static-o32be.o", 0x80000000, 0x80000000, 0xffffffff, 0x80000020},
      {"static-o32le.o", 0x80000000, 0x80000000, 0x80000020, 0xffffffff},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.fixture) + " text at " + std::to_string(r.text));
    StaticLink link(r.fixture, {r.text, 0x410000, 0x410100, 0x418000});
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(link.relocate(".data"));
    EXPECT_EQ(link.word(0), 1u);
    EXPECT_EQ(link.word(4), r.f);
    EXPECT_EQ(link.word(8), r.at8);
    EXPECT_EQ(link.word(12), r.at12);
  }
}

// The jal's target lies in the 256 MiB region of the place: a local
// symbol is computed in that region without an overflow check.
TEST(MipsRelocateStatic, LocalJumpStaysInTheRegionOfThePlace) {
  StaticLink link("static-o32be.o", {0x0ffffff0, 0x410000, 0x410100, 0x418000});
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(link.relocate(".text"));
  // g = 0x0ffffff0 + 0x20 = 0x10000010 lies in the region of P + 4 =
  // 0x10000000; its field is (0x10000010 >> 2) & 0x3ffffff = 4.
  EXPECT_EQ(link.word(0x0c), 0x0c000004u);
  EXPECT_TRUE(link.told_list().empty());
}

// A small-data load that the GP cannot reach: one small-data message for
// the link, then the overflow report; a false answer fails the section.
TEST(MipsRelocateStatic, SmallDataOverflowIsReportedOnce) {
  StaticLink link("static-o32be.o", {0x400000, 0x410000, 0x410100, 0x500000});
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(link.relocate(".text"));
  ASSERT_TRUE(link.relocate(".text"));
  const std::vector<std::string> want = {
      "einfo small-data section exceeds 64KB; lower small-data size limit (see option -G)",
      "overflow R_MIPS_GPREL16 against .sdata at 0x8",
      "overflow R_MIPS_GPREL16 against .sdata at 0x8",
  };
  EXPECT_EQ(link.told_list(), want);
  EXPECT_TRUE(link.htab().small_data_overflow_reported);

  mips_link_harness::answer = false;
  EXPECT_FALSE(link.relocate(".text"));
}

// Damaged objects from gen_damaged.py: a field that straddles the end of
// .text, and a HI16 whose LO16 partner lies past it.  The section fails
// with a report at the damaged relocation; nothing is read or written
// outside the section.  The HI16 is refused before its partner is read,
// so its own field stays as it was; the relocations before the straddling
// jal are done.
TEST(MipsRelocateDamaged, FieldsOutsideTheSectionFailIt) {
  struct row {
    const char *fixture;
    const char *report;
    std::uint32_t first_word;
  };
  const row rows[] = {
      {"past-end-o32.o", "dangerous: malformed relocation: its field lies outside the section at .text+0x26",
       0x3c040041},
      {"lo16-past-end-o32.o",
       "dangerous: malformed relocation: its field lies outside the section at .text+0x28", 0x3c040000},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.fixture);
    StaticLink link(r.fixture, low_layout);
    ASSERT_TRUE(link.ok());
    kix_set_error(kix_error_no_error);
    EXPECT_FALSE(link.relocate(".text"));
    EXPECT_EQ(kix_get_error(), kix_error_bad_value);
    ASSERT_FALSE(link.told_list().empty());
    EXPECT_EQ(link.told_list().front(), r.report);
    EXPECT_EQ(link.word(0), r.first_word);
  }
}

}  // namespace
