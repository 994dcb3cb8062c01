// MIPS relaxation: microMIPS code rewritten into shorter forms with the
// freed bytes deleted, and jalr/jr calls turned into branches.  The objects
// come from tests/fixtures/link-relax/gen_relax.py (its header lists each
// one); the input sections are not placed in an output, so addresses are
// their offsets and absolute symbols their values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elfxx-mips-link.h"
#include "kix_test_support.h"

namespace {

// The formats the link's einfo callback was given (they hold the driver's
// own letters, so they are kept as they are).
std::vector<std::string> einfo_lines;
void record_einfo(const char *fmt, ...) {
  einfo_lines.push_back(fmt);
}

const kix_link_callbacks callbacks = [] {
  kix_link_callbacks c{};
  c.einfo = record_einfo;
  return c;
}();

// One object's .text, relaxed once.
struct relaxed {
  kix_test::captured_errors errors;
  kix_test::kix_ptr in;
  asection *text = nullptr;
  kix_link_info info{};
  kix_boolean ok = false;
  kix_boolean again = false;

  // INSN32: the link keeps to 32-bit microMIPS instructions (through a
  // MIPS link table).
  relaxed(const char *name, bool jalr = false, bool insn32 = false)
      : in(kix_test::open_and_probe(kix_test::fixture_path("link-relax", name),
                                    jalr ? "elf64-bigmips" : "elf32-bigmips")) {
    einfo_lines.clear();
    info.callbacks = &callbacks;
    if (!in) return;
    if (insn32) {
      info.hash = in->xvec->_kix_link_hash_table_create(in.get());
      if (!info.hash) return;
      _kix_mips_elf_insn32(&info, true);
    }
    text = kix_get_section_by_name(in.get(), ".text");
    if (!text) return;
    ok = jalr ? _kix_mips_relax_section(in.get(), text, &info, &again)
              : _kix_mips_elf_relax_section(in.get(), text, &info, &again);
  }

  // The section's bytes now: its cache after a change, else as in the file.
  std::vector<kix_byte> contents() const {
    const kix_byte *cached = elf_section_data(text)->this_hdr.contents;
    if (cached) return std::vector<kix_byte>(cached, cached + text->size);
    std::vector<kix_byte> bytes(text->size);
    kix_get_section_contents(in.get(), text, bytes.data(), 0, text->size);
    return bytes;
  }
  unsigned long half(kix_vma offset) const {
    const std::vector<kix_byte> b = contents();
    return (static_cast<unsigned long>(b.at(offset)) << 8) | b.at(offset + 1);
  }
  unsigned long word(kix_vma offset) const { return (half(offset) << 16) | half(offset + 2); }
  const Elf_Internal_Rela &reloc(unsigned i) const { return elf_section_data(text)->relocs[i]; }
  ~relaxed() {
    if (info.hash) in->xvec->_kix_link_hash_table_free(info.hash);
  }
};

TEST(MipsRelax, LuiOfASmallValueGoesAway) {
  relaxed r("lui.o");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.again);
  EXPECT_EQ(r.text->size, 0x48u - 4);
  EXPECT_EQ(r.word(0), 0x30400000u);  // addiu $2,$0: the base register cleared
  ASSERT_NE(elf_section_data(r.text)->relocs, nullptr);
  EXPECT_EQ(elf32_r_type(r.reloc(0).r_info), static_cast<unsigned>(R_MIPS_NONE));
  EXPECT_EQ(elf32_r_sym(r.reloc(0).r_info), 1u);
  EXPECT_EQ(elf32_r_type(r.reloc(1).r_info), static_cast<unsigned>(R_MICROMIPS_HI0_LO16));
  EXPECT_EQ(r.reloc(1).r_offset, 0u);
  // The symbol after the deleted bytes moved with them.
  const auto *syms = reinterpret_cast<const Elf_Internal_Sym *>(elf_tdata(r.in.get())->symtab_hdr.contents);
  ASSERT_NE(syms, nullptr);
  EXPECT_EQ(syms[3].st_value, 0x3cu);
}

// Each case leaves the section as it was.
TEST(MipsRelax, LuiThatMustStay) {
  for (const char *name : {"lui-big.o", "lui-dslot.o", "lui-br16-r16.o", "jal-other.o"}) {
    relaxed r(name);
    ASSERT_TRUE(r.ok) << name;
    EXPECT_FALSE(r.again) << name;
    EXPECT_EQ(elf_section_data(r.text)->relocs, nullptr) << name;
  }
}

// A branch in the lui's way that does not use its register keeps the pair.
TEST(MipsRelax, LuiBeforeABranchOnAnotherRegister) {
  relaxed r("lui-br16-r2.o");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.again);
  EXPECT_EQ(r.half(0), 0x8c00u | (2u << 7) | 4);
  EXPECT_EQ(r.word(2), 0x32000000u);
  EXPECT_EQ(r.reloc(1).r_offset, 2u);
}

TEST(MipsRelax, BeqzWithANopBecomesCompact) {
  relaxed r("beqz.o");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.again);
  EXPECT_EQ(r.text->size, 0x48u - 2);
  EXPECT_EQ(r.word(0), 0x40e40010u);  // beqzc $4
  EXPECT_EQ(r.half(4), 0x0c00u);      // the second nop
}

// Keeping to 32-bit instructions, only a 32-bit nop makes room.
TEST(MipsRelax, Insn32KeepsTheSixteenBitNop) {
  relaxed keep("beqz.o", false, true);
  ASSERT_TRUE(keep.ok);
  EXPECT_FALSE(keep.again);
  EXPECT_EQ(keep.text->size, 0x48u);

  relaxed r("beqz-nop32.o", false, true);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.again);
  EXPECT_EQ(r.text->size, 0x4au - 4);
  EXPECT_EQ(r.word(0), 0x40e40010u);
  EXPECT_EQ(r.half(4), 0x0c00u);
}

TEST(MipsRelax, JalWithAMoveBecomesJals) {
  relaxed r("jal.o");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.again);
  EXPECT_EQ(r.text->size, 0x4cu - 2);
  EXPECT_EQ(r.word(0), 0x74000000u);  // jals
  EXPECT_EQ(r.half(4), 0x0c85u);      // move $4,$5
  EXPECT_EQ(r.word(6), 0x00000000u);
}

TEST(MipsRelax, JalrBecomesABranchWithinReach) {
  relaxed r("jalr.o", true);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.again);
  EXPECT_EQ(r.word(0), 0x0320f809u);   // P+4+0x20000: out of reach
  EXPECT_EQ(r.word(8), 0x04117fffu);   // bgezal, offset 0x7fff
  EXPECT_EQ(r.word(16), 0x04118000u);  // bgezal, offset -0x8000
  EXPECT_EQ(r.word(24), 0x0320f809u);  // P+6: not a whole instruction away
  EXPECT_EQ(r.word(32), 0x10000002u);  // jr becomes b
}

// A relocation whose instruction does not lie inside the section fails the
// section with a report.
TEST(MipsRelax, RelocationPastTheSectionFails) {
  for (auto [name, jalr] : {std::pair{"past-end.o", false}, std::pair{"jalr-past-end.o", true}}) {
    relaxed r(name, jalr);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(kix_get_error(), kix_error_bad_value) << name;
    ASSERT_EQ(einfo_lines.size(), 1u) << name;
    EXPECT_NE(einfo_lines[0].find("relocation lies outside the section"), std::string::npos)
        << einfo_lines[0];
  }
}

}  // namespace
