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
#include "mips_section_link.h"

namespace {

using mips_section_link::layout;
using mips_section_link::StaticLink;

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

  mips_section_link::answer = false;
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

namespace {

// pic.s through the traditional vector (locals first: the globals g2 and
// _gp_disp are symbols 5 and 6), .text at 0x400100, .data at 0x410000, a
// GOT of 4 entries at 0x410100 with its two reserved ones taken, GP
// 0x418000.
class PicLink {
 public:
  explicit PicLink(unsigned int local_gotno)
      : link_("pic-o32be.o", {0x400100, 0x410000, 0, 0x418000}, &kix_elf32_tradbigmips_vec) {
    if (!link_.ok()) return;
    got_ = link_.linker_section(".got", 16, 0x410100);
    g_ = mips_elf_create_got_info(link_.output());
    if (!got_ || !g_) return;
    g_->local_gotno = local_gotno;
    g_->assigned_gotno = 2;
    link_.htab().sgot = got_;
    link_.htab().got_info = g_;
    link_.htab().reserved_gotno = 2;
    mips_elf_tdata(link_.output())->got = g_;

    g2_.root.root.root.string = "g2";
    g2_.root.root.type = kix_link_hash_defined;
    g2_.root.root.u.def.section = link_.section(".text");
    g2_.root.root.u.def.value = 0x24;
    g2_.root.def_regular = 1;
    g2_.root.dynindx = -1;
    g2_.root.type = STT_FUNC;
    g2_.global_got_area = GGA_NONE;
    gp_disp_.root.root.root.string = "_gp_disp";
    gp_disp_.root.root.type = kix_link_hash_undefined;
    gp_disp_.root.dynindx = -1;
    gp_disp_.global_got_area = GGA_NONE;
    elf_sym_hashes(link_.input()) = hashes_;
  }
  ~PicLink() {
    if (!link_.ok()) return;
    elf_sym_hashes(link_.input()) = nullptr;
    // The record's tables go with it.
    mips_elf_replace_kix_got(link_.output(), nullptr);
  }

  bool ok() const { return link_.ok() && got_ && g_; }
  StaticLink &link() { return link_; }
  std::uint32_t got_word(std::size_t offset) const {
    return static_cast<std::uint32_t>(link_.input()->xvec->kix_getx32(got_->contents + offset));
  }

 private:
  StaticLink link_;
  asection *got_ = nullptr;
  mips_got_info *g_ = nullptr;
  mips_elf_link_hash_entry g2_{}, gp_disp_{};
  elf_link_hash_entry *hashes_[2] = {&g2_.root, &gp_disp_.root};
};

//   0x0  lui %hi(_gp_disp)    high(0x418000 - 0x400100) = high(0x17f00) = 1
//   0x4  addiu %lo(_gp_disp)  0x418000 - 0x400104 + 4 = 0x17f00 -> 0x7f00
//   0x8  lw %got(var)         page entry of 0x410000 at GOT offset 8:
//                             0x410108 - 0x418000 = -0x7ef8 -> 0x8108
//   0xc  addiu %lo(var)       0x410000 & 0xffff = 0
//   0x10 lw %call16(g2)       g2 binds locally: an entry of its address
//                             0x400124 at offset 12 -> 0x810c
//   0x18 lw %call16(g2)       the same entry
//   0x1c jalr $25             g2 is 4 bytes past the delay slot: bal 1
TEST(MipsRelocatePic, GpSetupGotPagesCallsAndJalrHints) {
  PicLink pic(4);
  ASSERT_TRUE(pic.ok());
  StaticLink &link = pic.link();
  kix_test::captured_errors errors;
  ASSERT_TRUE(link.relocate(".text"));
  EXPECT_EQ(link.word(0x00), 0x3c1c0001u);
  EXPECT_EQ(link.word(0x04), 0x279c7f00u);
  EXPECT_EQ(link.word(0x08), 0x8f828108u);
  EXPECT_EQ(link.word(0x0c), 0x24420000u);
  EXPECT_EQ(link.word(0x10), 0x8f99810cu);
  EXPECT_EQ(link.word(0x18), 0x8f99810cu);
  EXPECT_EQ(link.word(0x1c), 0x04110001u);
  EXPECT_EQ(pic.got_word(8), 0x410000u);
  EXPECT_EQ(pic.got_word(12), 0x400124u);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(link.told_list().empty());
}

// A GOT sized without room for the local entries: the GOT16 is reported
// and the section fails (before, the link ended in an internal error).
TEST(MipsRelocatePic, NoRoomForLocalGotEntriesFailsTheSection) {
  PicLink pic(2);
  ASSERT_TRUE(pic.ok());
  kix_test::captured_errors errors;
  EXPECT_FALSE(pic.link().relocate(".text"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].format, "not enough GOT space for local GOT entries");
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  // The GP set-up before it was done; the GOT16 was not.
  EXPECT_EQ(pic.link().word(0x00), 0x3c1c0001u);
  EXPECT_EQ(pic.link().word(0x08), 0x8f820000u);
}

}  // namespace

namespace {

// jal.s: f at .text + 0 jumps to the global gf at .text + 0x10, whose
// entry the test defines (value and st_other) in the library's link table.
struct JumpLink {
  StaticLink link;
  mips_elf_link_hash_entry *gf = nullptr;
  JumpLink(kix_vma text, kix_vma gf_value, unsigned int other)
      : link("jal-o32be.o", {text, 0x410000, 0x410100, 0x418000}, &kix_elf32_tradbigmips_vec) {
    if (!link.ok() || !link.use_link_table()) return;
    gf = link.global("gf", 2);
    if (!gf) return;
    gf->root.root.type = kix_link_hash_defined;
    gf->root.root.u.def.section = link.section(".text");
    gf->root.root.u.def.value = gf_value;
    gf->root.def_regular = 1;
    gf->root.other = other;
  }
  bool ok() const { return link.ok() && gf; }
};

// From 0x0ffffff0 (P + 4 in the 256 MiB region 0) to gf at 0x10000000
// (region 1): a global target overflows.
TEST(MipsRelocateJumps, GlobalTargetInAnotherRegionOverflows) {
  JumpLink j(0x0ffffff0, 0x10, 0);
  ASSERT_TRUE(j.ok());
  mips_section_link::answer = false;
  EXPECT_FALSE(j.link.relocate(".text"));
  const std::vector<std::string> want = {"overflow R_MIPS_26 against gf at 0x0"};
  EXPECT_EQ(j.link.told_list(), want);
}

// A jump to MIPS16 code becomes a jalx, whose target must be word-aligned
// with the ISA bit: 0x400401 is, 0x400403 is not.
TEST(MipsRelocateJumps, JalxTargetsMustBeWordAligned) {
  JumpLink good(0x400000, 0x401, 0xf0);
  ASSERT_TRUE(good.ok());
  ASSERT_TRUE(good.link.relocate(".text"));
  EXPECT_EQ(good.link.word(0), 0x74000000u | (0x400401u >> 2));
  EXPECT_TRUE(good.link.told_list().empty());

  JumpLink bad(0x400000, 0x403, 0xf0);
  ASSERT_TRUE(bad.ok());
  EXPECT_FALSE(bad.link.relocate(".text"));
  const std::vector<std::string> want = {"warning JALX to a non-word-aligned address (gf) at 0x0"};
  EXPECT_EQ(bad.link.told_list(), want);
  EXPECT_EQ(bad.link.word(0), 0x0c000000u);
}

}  // namespace

namespace {

// A relocatable link only carries addends: a section symbol's addend grows
// by where its section lands in the output (.text at 0x40, .data at 0x100,
// .sdata at 0x10), a HI16's by its paired LO16's part.
//   0x00/0x04  var: 0x100            -> lui 0, addiu 0x100
//   0x08       small: 0x10           -> lw 0x10
//   0x0c       g: (0x20 + 0x40) >> 2 -> jal 0x18
//   0x14/0x18  var + 0x18000: 0x18100 -> lui high(0x18100) = 2, addiu 0x8100
//   .data + 8  g as a 64-bit word: 0x60 and its sign word
TEST(MipsRelocateRelocatable, AddendsMoveWithTheirSections) {
  StaticLink link("static-o32be.o", low_layout, &kix_elf32_tradbigmips_vec);
  ASSERT_TRUE(link.ok());
  link.info().relocatable = 1;
  _kix_set_gp_value(link.output(), 0);
  link.set_output_offset(".text", 0x40);
  link.set_output_offset(".data", 0x100);
  link.set_output_offset(".sdata", 0x10);
  ASSERT_TRUE(link.relocate(".text"));
  EXPECT_EQ(link.word(0x00), 0x3c040000u);
  EXPECT_EQ(link.word(0x04), 0x24840100u);
  EXPECT_EQ(link.word(0x08), 0x8f850010u);
  EXPECT_EQ(link.word(0x0c), 0x0c000018u);
  EXPECT_EQ(link.word(0x14), 0x3c060002u);
  EXPECT_EQ(link.word(0x18), 0x24c68100u);
  ASSERT_TRUE(link.relocate(".data"));
  EXPECT_EQ(link.word(4), 0x40u);
  EXPECT_EQ(link.word(8), 0u);
  EXPECT_EQ(link.word(12), 0x60u);
  EXPECT_TRUE(link.told_list().empty());
}

}  // namespace

namespace {

// n64.s, .text at 0x120000000 and .data (var) at 0x120010000:
//   highest(0x120010000) = 0, higher = 1, hi = 0x2001, lo = 0;
//   .data + 8 holds var + 8 = 0x120010008.
TEST(MipsRelocateN64, FourPartAddressAndDoubleword) {
  StaticLink link("n64-n64be.o", {0x120000000, 0x120010000, 0, 0x120018000}, &kix_elf64_tradbigmips_vec);
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(link.relocate(".text"));
  EXPECT_EQ(link.word(0x00), 0x3c040000u);
  EXPECT_EQ(link.word(0x04), 0x64840001u);
  EXPECT_EQ(link.word(0x0c), 0x64842001u);
  EXPECT_EQ(link.word(0x14), 0x64840000u);
  ASSERT_TRUE(link.relocate(".data"));
  EXPECT_EQ(link.dword(8), 0x120010008u);
  EXPECT_TRUE(link.told_list().empty());
}

}  // namespace
