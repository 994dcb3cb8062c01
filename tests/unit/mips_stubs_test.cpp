// The code a MIPS link writes itself: lazy-binding stubs, PLT headers and
// entries, la25 stubs and their placement, the MIPS16 stub-section checks
// and the symbol values of PLT entries.  Every expected word is worked out
// from the instruction encodings with the addresses of the test layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elfxx-mips-link.h"
#include "kix_test_support.h"
#include "mips_link_scaffold.h"

namespace {

// All ones marks an offset that was not given out; in stub_offset it means that the symbol has no
// lazy stub.
constexpr kix_vma NONE = ~static_cast<kix_vma>(0);

// Filled by add_stub_section in order of creation. Its length also places the next section, so the
// test that counts sections clears it at the start of each case.
std::vector<asection *> g_added_stub_sections;

// Entries are as wide as the ELF class: 32 / 8 = 4 bytes or 64 / 8 = 8. The n32 case uses a 32-bit
// target and so gets 4.
kix_vma got_entry_bytes(kix *akix) {
  return get_elf_backend_data(akix)->s->arch_size / 8;
}

using stub_link = kix_test::mips_link_scaffold;

using words = std::vector<kix_vma>;

// ===========================================================================
// Lazy-binding stubs.

struct lazy_case {
  const char *what;
  const char *target;
  // The target gives the word size and byte order; the microMIPS bit in these flags decides
  // between standard and compressed stubs.
  flagword e_flags;
  bool insn32;
  // Handed to the writer through function_stub_size instead of being computed; for a big stub it
  // includes the extra lui.
  kix_vma stub_size;
  long dynindx;
  // In memory order, so the byte order of the target is checked too.
  std::vector<unsigned char> bytes;
};

// The dynamic index goes into a 16-bit immediate. addiu sign-extends, which works up to 0x7fff;
// 0x8000 would turn negative, so ori, which zero-extends, takes over. A larger index is split:
// 0x12345 becomes lui 0x0001 and ori 0x2345. In microMIPS two 16-bit instructions make a small
// stub 4 + 2 + 2 + 4 = 12 bytes, while insn32 forbids them and needs 4 * 4 = 16.
TEST(MipsLazyStubs, WordsForEachCodeKindAndIndexSize) {
  const lazy_case cases[] = {
      {"o32 small index: addiu",
       "elf32-bigmips",
       0x70001000,
       false,
       16,
       0x7fff,
       {0x8f, 0x99, 0x80, 0x10, 0x03, 0xe0, 0x78, 0x21, 0x03, 0x20, 0xf8, 0x09, 0x24, 0x18, 0x7f, 0xff}},
      {"o32 index above 0x7fff: ori",
       "elf32-bigmips",
       0x70001000,
       false,
       16,
       0x8000,
       {0x8f, 0x99, 0x80, 0x10, 0x03, 0xe0, 0x78, 0x21, 0x03, 0x20, 0xf8, 0x09, 0x34, 0x18, 0x80, 0x00}},
      {"o32 big stub: lui and ori",
       "elf32-bigmips",
       0x70001000,
       false,
       20,
       0x12345,
       {0x8f, 0x99, 0x80, 0x10, 0x03, 0xe0, 0x78, 0x21, 0x3c, 0x18,
        0x00, 0x01, 0x03, 0x20, 0xf8, 0x09, 0x37, 0x18, 0x23, 0x45}},
      {"o32 little-endian",
       "elf32-littlemips",
       0x70001000,
       false,
       16,
       5,
       {0x10, 0x80, 0x99, 0x8f, 0x21, 0x78, 0xe0, 0x03, 0x09, 0xf8, 0x20, 0x03, 0x05, 0x00, 0x18, 0x24}},
      {"64-bit: ld, daddu, daddiu",
       "elf64-bigmips",
       0x60000000,
       false,
       16,
       5,
       {0xdf, 0x99, 0x80, 0x10, 0x03, 0xe0, 0x78, 0x2d, 0x03, 0x20, 0xf8, 0x09, 0x64, 0x18, 0x00, 0x05}},
      {"microMIPS: 16-bit move and jalr",
       "elf32-bigmips",
       0x72001000,
       false,
       12,
       5,
       {0xff, 0x3c, 0x80, 0x10, 0x0d, 0xff, 0x45, 0xd9, 0x33, 0x00, 0x00, 0x05}},
      {"microMIPS little-endian keeps the high unit first",
       "elf32-littlemips",
       0x72001000,
       false,
       12,
       5,
       {0x3c, 0xff, 0x10, 0x80, 0xff, 0x0d, 0xd9, 0x45, 0x00, 0x33, 0x05, 0x00}},
      {"microMIPS index above 0x7fff: ori",
       "elf32-bigmips",
       0x72001000,
       false,
       12,
       0x8001,
       {0xff, 0x3c, 0x80, 0x10, 0x0d, 0xff, 0x45, 0xd9, 0x53, 0x00, 0x80, 0x01}},
      {"microMIPS big stub",
       "elf32-bigmips",
       0x72001000,
       false,
       16,
       0x12345,
       {0xff, 0x3c, 0x80, 0x10, 0x0d, 0xff, 0x41, 0xb8, 0x00, 0x01, 0x45, 0xd9, 0x53, 0x18, 0x23, 0x45}},
      {"microMIPS with 32-bit instructions only",
       "elf32-bigmips",
       0x72001000,
       true,
       16,
       5,
       {0xff, 0x3c, 0x80, 0x10, 0x00, 0x1f, 0x79, 0x50, 0x03, 0xf9, 0x0f, 0x3c, 0x33, 0x00, 0x00, 0x05}},
  };
  for (const lazy_case &c : cases) {
    SCOPED_TRACE(c.what);
    stub_link link(c.target, c.e_flags);
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    htab->insn32 = c.insn32;
    htab->function_stub_size = c.stub_size;
    // Room for two stubs, of which the second is written. A writer that ignored stub_offset would
    // spoil the first half, which is checked to be zero.
    htab->sstubs = link.section(".MIPS.stubs", 0x400200, 2 * c.stub_size);
    mips_elf_link_hash_entry *h = link.symbol("f");
    h->root.dynindx = c.dynindx;
    link.plt(h)->stub_offset = c.stub_size;
    Elf_Internal_Sym sym{};
    // A defined section and a stray value, so that the later checks can see the writer replace
    // both.
    sym.st_shndx = 5;
    sym.st_value = 0x1234;
    ASSERT_TRUE(mips_elf_write_lazy_stub(link.out(), link.info(), &h->root, &sym));
    const bool micromips = (c.e_flags & EF_MIPS_ARCH_ASE_MICROMIPS) != 0;
    // In little-endian microMIPS each 16-bit unit is swapped by itself and the high unit stays
    // first: 0xff3c8010 is stored as 3c ff 10 80.
    EXPECT_EQ(std::vector<unsigned char>(htab->sstubs->contents + c.stub_size,
                                         htab->sstubs->contents + 2 * c.stub_size),
              c.bytes);
    // The first stub's place is untouched.
    EXPECT_EQ(std::vector<unsigned char>(htab->sstubs->contents, htab->sstubs->contents + c.stub_size),
              std::vector<unsigned char>(c.stub_size, 0));
    // The symbol stays undefined for the dynamic linker but carries the stub's address as its
    // value. microMIPS sets bit 0 as well: 0x400200 + 12 + 1 = 0x40020d.
    EXPECT_EQ(sym.st_shndx, SHN_UNDEF);
    EXPECT_EQ(sym.st_value, 0x400200 + c.stub_size + (micromips ? 1 : 0));
    EXPECT_EQ(sym.st_other, micromips ? STO_MICROMIPS : 0u);
  }
}

TEST(MipsLazyStubs, RefusesIndicesThatDoNotFitAndStubsOutsideTheSection) {
  kix_test::captured_errors errors;
  stub_link link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  mips_elf_link_hash_table *htab = link.htab();
  htab->function_stub_size = 16;
  htab->sstubs = link.section(".MIPS.stubs", 0x400200, 32);
  mips_elf_link_hash_entry *h = link.symbol("f");
  plt_entry *p = link.plt(h);
  p->stub_offset = 0;
  Elf_Internal_Sym sym{};

  // The first index beyond 16 bits; a 16-byte stub has no place for the lui that would load the
  // upper half.
  h->root.dynindx = 0x10000;  // needs a big stub
  EXPECT_FALSE(mips_elf_write_lazy_stub(link.out(), link.info(), &h->root, &sym));
  // Big stubs are allowed from here on, so the next refusal is due to the index and not to the
  // stub size.
  htab->function_stub_size = 20;
  h->root.dynindx = 0x80000000L;  // bit 31
  EXPECT_FALSE(mips_elf_write_lazy_stub(link.out(), link.info(), &h->root, &sym));
  // The index is valid again, which leaves the section's bound as the cause of the third refusal.
  h->root.dynindx = 3;
  p->stub_offset = 16;  // 16 + 20 > 32
  EXPECT_FALSE(mips_elf_write_lazy_stub(link.out(), link.info(), &h->root, &sym));
  // A symbol without a stub is left alone.
  p->stub_offset = NONE;
  EXPECT_TRUE(mips_elf_write_lazy_stub(link.out(), link.info(), &h->root, &sym));
}

// The two stubs may be given out in either order, as the hash table's order is not promised, so
// the offsets are sorted before the comparison. The count of 3 includes the dummy: 3 * 16 = 48
// bytes, with the symbols' stubs at 0 and 16 and the dummy at 32.
TEST(MipsLazyStubs, LayoutGivesEachSymbolItsStubAndEndsWithADummy) {
  for (const flagword e_flags : {0x70001000u, 0x72001000u}) {
    const bool micromips = e_flags & EF_MIPS_ARCH_ASE_MICROMIPS;
    SCOPED_TRACE(micromips ? "microMIPS" : "standard");
    stub_link link("elf32-bigmips", e_flags);
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    htab->sstubs = link.section(".MIPS.stubs", 0x400200, 0);
    htab->function_stub_size = 16;
    htab->lazy_stub_count = 3;  // two symbols and the dummy
    mips_elf_link_hash_entry *f = link.symbol("f"), *g = link.symbol("g"), *h = link.symbol("h");
    f->needs_lazy_stub = g->needs_lazy_stub = 1;
    // This symbol asks for no stub, so its visibility must survive and its plist must stay null.
    h->root.other = STV_HIDDEN;
    ASSERT_TRUE(mips_elf_lay_out_lazy_stubs(link.info()));
    EXPECT_EQ(htab->sstubs->size, 48u);
    std::vector<kix_vma> offsets;
    for (mips_elf_link_hash_entry *e : {f, g}) {
      ASSERT_NE(e->root.plt.plist, nullptr);
      offsets.push_back(static_cast<plt_entry *>(e->root.plt.plist)->stub_offset);
      EXPECT_EQ(e->root.root.u.def.section, htab->sstubs);
      // stub_offset is the plain byte offset; the ISA bit goes into the symbol's value alone, so a
      // microMIPS stub at 16 gives the value 17.
      EXPECT_EQ(e->root.root.u.def.value, offsets.back() + (micromips ? 1 : 0));
      EXPECT_EQ(e->root.other, micromips ? STO_MICROMIPS : 0u);
    }
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (words{0, 16}));
    EXPECT_EQ(h->root.plt.plist, nullptr);
    EXPECT_EQ(h->root.other, static_cast<unsigned>(STV_HIDDEN));
    auto *stubs = reinterpret_cast<elf_link_hash_entry *>(
        kix_link_hash_lookup(link.info()->hash, "_MIPS_STUBS_", false, false, false));
    ASSERT_NE(stubs, nullptr);
    // This symbol marks the start of the stub section, so its value is 0, or 1 with the ISA bit.
    EXPECT_EQ(stubs->root.u.def.section, htab->sstubs);
    EXPECT_EQ(stubs->root.u.def.value, micromips ? 1u : 0u);
    EXPECT_EQ(stubs->other, micromips ? STO_MICROMIPS : 0u);
    EXPECT_EQ(stubs->type, STT_FUNC);
  }
}

// ===========================================================================
// PLT entries.

// A PLT of one header and room for one entry of each kind at 0x400000, and
// .got.plt at 0x410000 whose slot 2 serves the symbol: %hi 0x0041, %lo 8.
struct plt_layout {
  stub_link link;
  // Both pointers stay null when the link could not be set up, so link.ready() has to be checked
  // before they are used.
  mips_elf_link_hash_entry *h = nullptr;
  plt_entry *p = nullptr;
  Elf_Internal_Sym sym{};

  plt_layout(const char *target, flagword e_flags, kix_vma comp_size = 16) : link(target, e_flags) {
    if (!link.ready()) return;
    mips_elf_link_hash_table *htab = link.htab();
    // The writers add these up. A standard entry lies at 32 + mips_offset; a compressed one comes
    // after all the standard entries, at 32 + 16 + comp_offset.
    htab->plt_header_size = 32;
    htab->plt_mips_offset = 16;
    htab->plt_comp_offset = comp_size;
    htab->splt = link.section(".plt", 0x400000, 32 + 16 + comp_size);
    const kix_vma entsize = get_elf_backend_data(link.out())->s->arch_size / 8;
    // Slots 0 and 1 are reserved, so slot 2 is the last of three: 0x410008 with 4-byte slots and
    // 0x410010 with 8-byte ones. The one record in .rel.plt belongs to it.
    htab->sgotplt = link.section(".got.plt", 0x410000, 3 * entsize);
    htab->srelplt = link.section(".rel.plt", 0, mips_elf_64bit_p(link.out()) ? 16 : 8);
    h = link.symbol("f");
    h->root.dynindx = 5;
    p = link.plt(h);
    p->gotplt_index = 2;
    // Preset so that the tests can tell what the writer clears from what it keeps.
    sym.st_shndx = 3;
    sym.st_value = 0x1234;
    sym.st_other = STV_HIDDEN;
  }
};

TEST(MipsPltEntries, StandardEntryGotSlotAndJumpSlotRelocation) {
  {
    SCOPED_TRACE("o32, loads interlock");
    plt_layout t("elf32-bigmips", 0x70001000);
    ASSERT_TRUE(t.link.ready());
    mips_elf_link_hash_table *htab = t.link.htab();
    t.p->mips_offset = 0;
    ASSERT_TRUE(mips_elf_write_plt_entry(t.link.out(), t.link.info(), &t.h->root, &t.sym));
    // The slot address 0x410008 splits into 0x0041 for the lui and 0x0008 for both the load and
    // the addiu. Loads interlock here, so the jump may follow the load at once and the addiu fills
    // the jump's delay slot.
    EXPECT_EQ(t.link.words(htab->splt, 32, 4), (words{0x3c0f0041, 0x8df90008, 0x03200008, 0x25f80008}));
    // Until bound, the slot leads to the PLT header.
    EXPECT_EQ(t.link.words(htab->sgotplt, 8, 1), (words{0x400000}));
    // One record without an addend: the slot's address, then the dynamic index 5 above the 8-bit
    // relocation type.
    EXPECT_EQ(t.link.words(htab->srelplt, 0, 2), (words{0x410008, (5 << 8) | R_MIPS_JUMP_SLOT}));
    EXPECT_EQ(t.sym.st_shndx, SHN_UNDEF);
    // No one needs the entry as the function's address. A value left in an undefined symbol would
    // offer the entry to the dynamic linker for that use, so it is cleared.
    EXPECT_EQ(t.sym.st_value, 0u);
    EXPECT_EQ(t.sym.st_other, 0u);
  }
  {
    SCOPED_TRACE("MIPS I: the delay slot holds the addiu");
    plt_layout t("elf32-bigmips", 0x00001000);
    ASSERT_TRUE(t.link.ready());
    t.p->mips_offset = 0;
    // Function pointers may be compared across modules, so the symbol has to keep a value that can
    // serve as the one address of the function.
    t.h->root.pointer_equality_needed = 1;
    ASSERT_TRUE(mips_elf_write_plt_entry(t.link.out(), t.link.info(), &t.h->root, &t.sym));
    EXPECT_EQ(t.link.words(t.link.htab()->splt, 32, 4),
              (words{0x3c0f0041, 0x8df90008, 0x25f80008, 0x03200008}));
    // The entry's address stands for the function: value kept, PLT mark set.
    EXPECT_EQ(t.sym.st_value, 0x1234u);
    EXPECT_EQ(t.sym.st_other, 0x08u | STV_HIDDEN);
  }
  {
    SCOPED_TRACE("64-bit: ld and a 64-bit slot");
    plt_layout t("elf64-bigmips", 0x60000000);
    ASSERT_TRUE(t.link.ready());
    t.p->mips_offset = 0;
    ASSERT_TRUE(mips_elf_write_plt_entry(t.link.out(), t.link.info(), &t.h->root, &t.sym));
    mips_elf_link_hash_table *htab = t.link.htab();
    EXPECT_EQ(t.link.words(htab->splt, 32, 4), (words{0x3c0f0041, 0xddf90010, 0x03200008, 0x25f80010}));
    // The slot is at 2 * 8 = 16, hence 0x0010 in the low halves above. Its 64-bit value is read as
    // two big-endian words, the high one first.
    EXPECT_EQ(t.link.words(htab->sgotplt, 16, 2), (words{0, 0x400000}));
  }
}

TEST(MipsPltEntries, CompressedEntries) {
  {
    SCOPED_TRACE("MIPS16");
    plt_layout t("elf32-bigmips", 0x70001000);
    ASSERT_TRUE(t.link.ready());
    // The header flags lack the microMIPS bit here, so a compressed entry means MIPS16.
    t.p->comp_offset = 0;
    ASSERT_TRUE(mips_elf_write_plt_entry(t.link.out(), t.link.info(), &t.h->root, &t.sym));
    mips_elf_link_hash_table *htab = t.link.htab();
    EXPECT_EQ(t.link.units(htab->splt, 48, 6), (words{0xb203, 0x9a60, 0x651a, 0xeb00, 0x653b, 0x6500}));
    // The entry ends with the slot's full address as data: 12 bytes of code from offset 48, then
    // this word at 60.
    EXPECT_EQ(t.link.words(htab->splt, 60, 1), (words{0x410008}));
  }
  {
    SCOPED_TRACE("microMIPS with 32-bit instructions only");
    plt_layout t("elf32-bigmips", 0x72001000);
    ASSERT_TRUE(t.link.ready());
    t.link.htab()->insn32 = true;
    t.p->comp_offset = 0;
    ASSERT_TRUE(mips_elf_write_plt_entry(t.link.out(), t.link.info(), &t.h->root, &t.sym));
    // The entry uses the absolute slot address, seen as 0x0041 and 0x0008, and takes 16 bytes
    // where the ADDIUPC form takes 12.
    EXPECT_EQ(t.link.units(t.link.htab()->splt, 48, 8),
              (words{0x41af, 0x0041, 0xff2f, 0x0008, 0x0019, 0x0f3c, 0x330f, 0x0008}));
  }
  {
    SCOPED_TRACE("microMIPS: ADDIUPC from the entry");
    plt_layout t("elf32-bigmips", 0x72001000, 12);
    ASSERT_TRUE(t.link.ready());
    t.p->comp_offset = 0;
    ASSERT_TRUE(mips_elf_write_plt_entry(t.link.out(), t.link.info(), &t.h->root, &t.sym));
    // The entry is at 0x400030: the slot is 0xffd8 bytes on.
    EXPECT_EQ(t.link.units(t.link.htab()->splt, 48, 6),
              (words{0x7900, 0x3ff6, 0xff22, 0x0000, 0x4599, 0x0f02}));
  }
  {
    SCOPED_TRACE("microMIPS: a slot 17 MiB before the entry");
    kix_test::captured_errors errors;
    plt_layout t("elf32-bigmips", 0x72001000, 12);
    ASSERT_TRUE(t.link.ready());
    // The signed 23-bit word count of ADDIUPC reaches 16 MiB either way. This distance exceeds it
    // backwards, and the writer must fail rather than store a truncated offset.
    t.link.htab()->splt->vma = 0x410000 + 0x1100000;
    t.p->comp_offset = 0;
    EXPECT_FALSE(mips_elf_write_plt_entry(t.link.out(), t.link.info(), &t.h->root, &t.sym));
    EXPECT_TRUE(errors.saw("beyond the range of ADDIUPC"));
  }
}

// VxWorks entries differ from the standard ones: .got.plt has no reserved slots, so slot 1 goes
// with the second entry, and an unresolved slot points to its own entry, 0x400000 + 24 + 32 =
// 0x400038, not to the header. The unloaded relocations also describe the entry, so that a loader
// can move the code.
TEST(MipsPltEntries, VxworksExecutableEntry) {
  stub_link link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  mips_elf_link_hash_table *htab = link.htab();
  htab->is_vxworks = true;
  htab->plt_header_size = 24;
  htab->splt = link.section(".plt", 0x400000, 24 + 2 * 32);
  htab->sgotplt = link.section(".got.plt", 0x418000, 16);
  htab->srelplt = link.section(".rela.plt", 0, 2 * 12);
  // Two records for the header and three for each of two entries: 2 + 3 * 2 = 8, at 12 bytes each.
  htab->srelplt2 = link.section(".rela.plt.unloaded", 0, 8 * 12);
  // The GOT starts 12 bytes before the slot, so the records relative to it need a non-zero addend:
  // 0x418004 - 0x417ff8 = 0xc.
  asection *got = link.section(".got", 0x417ff8, 8);
  htab->root.hgot = &link.defined("_GLOBAL_OFFSET_TABLE_", got, 0)->root;
  // The two indices differ so that the records show which symbol each one names: 7 for the GOT and
  // 9 for the PLT.
  htab->root.hgot->indx = 7;
  htab->root.hplt = &link.defined("_PROCEDURE_LINKAGE_TABLE_", htab->splt, 0)->root;
  htab->root.hplt->indx = 9;
  mips_elf_link_hash_entry *h = link.symbol("f");
  h->root.dynindx = 6;
  plt_entry *p = link.plt(h);
  p->mips_offset = 32;  // the second entry
  p->gotplt_index = 1;
  Elf_Internal_Sym sym{};
  ASSERT_TRUE(mips_vxworks_write_plt_entry(link.out(), link.info(), &h->root, &sym));
  // The entry at .plt + 56 branches back by 56 / 4 + 1 words to .plt; its
  // slot is at 0x418004 (%hi 0x0042, %lo 0x8004).
  EXPECT_EQ(link.words(htab->splt, 56, 8),
            (words{0x1000fff1, 0x24180001, 0x3c190042, 0x27398004, 0x8f390000, 0, 0x03200008, 0}));
  EXPECT_EQ(link.words(htab->sgotplt, 4, 1), (words{0x400038}));
  // Records 5..7: the slot, and the entry's lui and addiu of it.
  EXPECT_EQ(link.words(htab->srelplt2, 5 * 12, 9),
            (words{0x418004, (9 << 8) | R_MIPS_32, 56, 0x400040, (7 << 8) | R_MIPS_HI16, 0xc, 0x400044,
                   (7 << 8) | R_MIPS_LO16, 0xc}));
  // With no reserved slots, the record number equals the slot number, so slot 1 uses the record at
  // byte 12.
  EXPECT_EQ(link.words(htab->srelplt, 12, 3), (words{0x418004, (6 << 8) | R_MIPS_JUMP_SLOT, 0}));
  EXPECT_EQ(sym.st_shndx, SHN_UNDEF);
}

// ===========================================================================
// PLT headers.

struct header_case {
  const char *what;
  const char *target;
  // n32 shares its 32-bit target with o32, so these flags alone tell the two apart.
  flagword e_flags;
  words expected;
};

// The headers load the absolute address of .got.plt. The low half is added as a signed number, so
// 0x800c counts as -0x7ff4 and the high half must be one more than 0x0041: 0x420000 - 0x7ff4 =
// 0x41800c.
TEST(MipsPltHeaders, StandardHeadersOfTheThreeAbis) {
  // .got.plt at 0x0041800c: %hi 0x0042 (the low half is negative), %lo 0x800c.
  const header_case cases[] = {
      {"o32",
       "elf32-bigmips",
       0x70001000,
       {0x3c1c0042, 0x8f99800c, 0x279c800c, 0x031cc023, 0x03e07821, 0x0018c082, 0x0320f809, 0x2718fffe}},
      {"n32",
       "elf32-bigmips",
       0x70001020,
       {0x3c0e0042, 0x8dd9800c, 0x25ce800c, 0x030ec023, 0x03e07821, 0x0018c082, 0x0320f809, 0x2718fffe}},
      {"64-bit",
       "elf64-bigmips",
       0x60000000,
       {0x3c0e0042, 0xddd9800c, 0x25ce800c, 0x030ec023, 0x03e0782d, 0x0018c0c2, 0x0320f809, 0x2718fffe}},
  };
  for (const header_case &c : cases) {
    SCOPED_TRACE(c.what);
    stub_link link(c.target, c.e_flags);
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    htab->splt = link.section(".plt", 0x400400, 48);
    htab->sgotplt = link.section(".got.plt", 0x41800c, 16);
    htab->plt_header_size = 32;
    ASSERT_TRUE(mips_elf_write_plt_header(link.out(), link.info()));
    EXPECT_EQ(link.words(htab->splt, 0, 8), c.expected);
  }
}

TEST(MipsPltHeaders, MicromipsHeadersAndTheAddiupcRange) {
  {
    SCOPED_TRACE("microMIPS: offset 0x10000 from .plt");
    stub_link link("elf32-bigmips", 0x72001000);
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    // Two bytes off a word boundary on purpose: ADDIUPC works from the address with its low two
    // bits cleared, and a distance taken from .plt itself would be 0xfffe.
    htab->splt = link.section(".plt", 0x400002, 24);
    htab->sgotplt = link.section(".got.plt", 0x410000, 8);
    htab->plt_header_size = 24;
    // Selects the compressed form. In a whole link sizing sets this flag together with the
    // matching header size, 24 bytes or 32 with insn32, so a test that skips sizing has to keep
    // the two in step.
    htab->plt_header_is_comp = 1;
    ASSERT_TRUE(mips_elf_write_plt_header(link.out(), link.info()));
    // .plt with its low two bits cleared is 0x400000, so the offset is 0x10000.
    EXPECT_EQ(link.units(htab->splt, 0, 12), (words{0x7980, 0x4000, 0xff23, 0x0000, 0x0535, 0x2525, 0x3302,
                                                    0xfffe, 0x0dff, 0x45f9, 0x0f83, 0x0c00}));
  }
  {
    SCOPED_TRACE("microMIPS with 32-bit instructions only");
    stub_link link("elf32-bigmips", 0x72001000);
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    // With insn32 the header loads the absolute address, as the standard ones do, so the halves
    // 0x0042 and 0x800c appear again and the distance from .plt plays no part.
    htab->insn32 = true;
    htab->splt = link.section(".plt", 0x400000, 32);
    htab->sgotplt = link.section(".got.plt", 0x41800c, 8);
    htab->plt_header_size = 32;
    htab->plt_header_is_comp = 1;
    ASSERT_TRUE(mips_elf_write_plt_header(link.out(), link.info()));
    EXPECT_EQ(link.units(htab->splt, 0, 16),
              (words{0x41bc, 0x0042, 0xff3c, 0x800c, 0x339c, 0x800c, 0x0398, 0xc1d0, 0x001f, 0x7950, 0x0318,
                     0x1040, 0x03f9, 0x0f3c, 0x3318, 0xfffe}));
  }
  {
    SCOPED_TRACE(".got.plt 17 MiB after .plt");
    kix_test::captured_errors errors;
    stub_link link("elf32-bigmips", 0x72001000);
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    htab->splt = link.section(".plt", 0x400000, 24);
    htab->sgotplt = link.section(".got.plt", 0x400000 + 0x1100000, 8);
    htab->plt_header_size = 24;
    htab->plt_header_is_comp = 1;
    EXPECT_FALSE(mips_elf_write_plt_header(link.out(), link.info()));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.saw("beyond the range of ADDIUPC"));
    // This failure is told by the return value and the message; the error code is left as it was.
    EXPECT_EQ(kix_get_error(), kix_error_no_error);
  }
}

TEST(MipsPltHeaders, VxworksHeaders) {
  {
    SCOPED_TRACE("shared");
    stub_link link("elf32-bigmips");
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    htab->is_vxworks = true;
    link.info()->shared = 1;
    // The shared header holds no link-time address, so the test sets up neither a GOT symbol nor
    // relocation records for it.
    htab->splt = link.section(".plt", 0x1000, 24);
    ASSERT_TRUE(mips_elf_write_plt_header(link.out(), link.info()));
    EXPECT_EQ(link.words(htab->splt, 0, 6), (words{0x8f990008, 0, 0x03200008, 0, 0, 0}));
  }
  {
    SCOPED_TRACE("executable, with the loader's relocations");
    stub_link link("elf32-bigmips");
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    htab->is_vxworks = true;
    htab->splt = link.section(".plt", 0x400000, 24 + 32);
    asection *got = link.section(".got", 0x418000, 16);
    // Two header records and one group of three for one entry.
    htab->srelplt2 = link.section(".rela.plt.unloaded", 0, 5 * 12);
    htab->root.hgot = &link.defined("_GLOBAL_OFFSET_TABLE_", got, 0)->root;
    htab->root.hgot->indx = 7;
    htab->root.hplt = &link.defined("_PROCEDURE_LINKAGE_TABLE_", htab->splt, 0)->root;
    htab->root.hplt->indx = 9;
    // The entry's records, written with the indices of the time (0).
    for (int n = 2; n < 5; n++) {
      Elf_Internal_Rela r{0x100u + n,
                          elf32_r_info(0, n == 2   ? R_MIPS_32
                                          : n == 3 ? R_MIPS_HI16
                                                   : R_MIPS_LO16),
                          0};
      get_elf_backend_data(link.out())->s->swap_reloca_out(link.out(), &r, htab->srelplt2->contents + 12 * n);
    }
    ASSERT_TRUE(mips_elf_write_plt_header(link.out(), link.info()));
    // _GLOBAL_OFFSET_TABLE_ at 0x418000: %hi 0x0042 (0x8000 rounds up), %lo 0x8000.
    EXPECT_EQ(link.words(htab->splt, 0, 6), (words{0x3c190042, 0x27398000, 0x8f390008, 0, 0x03200008, 0}));
    // offset, info, addend per record.
    EXPECT_EQ(link.words(htab->srelplt2, 0, 15),
              (words{0x400000, (7 << 8) | R_MIPS_HI16, 0, 0x400004, (7 << 8) | R_MIPS_LO16, 0,  //
                     0x102, (9 << 8) | R_MIPS_32, 0, 0x103, (7 << 8) | R_MIPS_HI16, 0, 0x104,
                     (7 << 8) | R_MIPS_LO16, 0}));
  }
}

// ===========================================================================
// la25 stubs.

asection *add_stub_section(const char *name, asection *input_section, asection *output_section) {
  // Plays the part of the linker's callback: it makes an empty code section in the owner of the
  // output section and maps it there. The code under test gives it its size.
  kix *owner = output_section->owner;
  asection *s = kix_make_section_anyway_with_flags(owner, name, SEC_ALLOC | SEC_LOAD | SEC_CODE);
  if (s == nullptr) return nullptr;
  s->output_section = output_section;
  // Computed before the push below, so the first section lands at 0x800 and the next at 0x840, and
  // their start addresses differ.
  s->output_offset = 0x800 + 0x40 * g_added_stub_sections.size();
  g_added_stub_sections.push_back(s);
  (void)input_section;
  return s;
}

struct la25_case {
  const char *what;
  // A power of two: 4 means 16 bytes.
  unsigned int align;
  kix_vma value;
  bool trampoline;
  kix_size_type section_size;
  kix_vma stub_offset;
};

// A stub loads the function's address into $25 for callers that do not. When the function starts
// its section and the alignment is at most 16 bytes, two instructions placed right before it fall
// through into it; they must end at the boundary, so 16-byte alignment needs 16 - 8 = 8 bytes of
// padding first. Wider alignment would need more padding, and a function inside a section has no
// free place before it, so those cases get a 16-byte trampoline that jumps.
TEST(MipsLa25Stubs, IntroOrTrampolineByPlaceAndAlignment) {
  const la25_case cases[] = {
      {"offset 0, 16-byte section: intro after 8 bytes of padding", 4, 0, false, 16, 8},
      {"offset 0, 8-byte section: intro without padding", 3, 0, false, 8, 0},
      {"offset 0, 32-byte section: trampoline", 5, 0, true, 16, 0},
      {"offset 0x40: trampoline", 4, 0x40, true, 16, 0},
  };
  for (const la25_case &c : cases) {
    SCOPED_TRACE(c.what);
    g_added_stub_sections.clear();
    stub_link link("elf32-bigmips", 0x70001000);
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    htab->add_stub_section = add_stub_section;
    // Stubs are looked up by the place they lead to, which is how the alias below finds the same
    // one. With a null last argument, the table does not delete its entries.
    htab->la25_stubs = htab_try_create(1, mips_elf_la25_stub_hash, mips_elf_la25_stub_eq, nullptr);
    ASSERT_NE(htab->la25_stubs, nullptr);
    asection *text = link.section(".text.f", 0x400100, 0x80, c.align);
    mips_elf_link_hash_entry *h = link.defined("f", text, c.value);
    h->root.other = 0x20;  // PIC code in a non-PIC object
    // Both marks are needed for a stub: the function expects its address in $25, and some branch
    // to it comes from non-PIC code, which does not set that register.
    h->has_nonpic_branches = 1;
    mips_htab_traverse_info hti{link.info(), link.out(), false};
    ASSERT_TRUE(mips_elf_check_symbols(h, &hti));
    ASSERT_NE(h->la25_stub, nullptr);
    ASSERT_EQ(g_added_stub_sections.size(), 1u);
    asection *s = g_added_stub_sections[0];
    EXPECT_EQ(h->la25_stub->stub_section, s);
    EXPECT_EQ(std::string(s->name), c.trampoline ? ".text" : ".text.stub.1");
    // Trampolines can share one section, kept in strampoline. An intro gets a section of its own,
    // since it has to sit directly before its function.
    EXPECT_EQ(s == htab->strampoline, c.trampoline);
    EXPECT_EQ(s->size, c.section_size);
    EXPECT_EQ(h->la25_stub->offset, c.stub_offset);
    // The stub has its own local symbol.
    auto *stub_sym = reinterpret_cast<elf_link_hash_entry *>(
        kix_link_hash_lookup(link.info()->hash, ".pic.f", false, false, false));
    ASSERT_NE(stub_sym, nullptr);
    EXPECT_EQ(stub_sym->root.u.def.section, s);
    EXPECT_EQ(stub_sym->root.u.def.value, c.stub_offset);
    // An intro is two instructions; a trampoline adds a jump and one more word to them.
    EXPECT_EQ(stub_sym->size, c.trampoline ? 16u : 8u);
    EXPECT_EQ(stub_sym->type, STT_FUNC);
    EXPECT_TRUE(stub_sym->forced_local);

    // A second symbol at the same place shares the stub.
    mips_elf_link_hash_entry *alias = link.defined("f_alias", text, c.value);
    alias->root.other = 0x20;
    alias->has_nonpic_branches = 1;
    ASSERT_TRUE(mips_elf_check_symbols(alias, &hti));
    EXPECT_EQ(alias->la25_stub, h->la25_stub);
    EXPECT_EQ(g_added_stub_sections.size(), 1u);
    htab_delete(htab->la25_stubs);
  }
}

TEST(MipsLa25Stubs, StubWords) {
  struct words_case {
    const char *what;
    kix_vma value;
    bool trampoline;
    unsigned int other;
    std::vector<kix_vma> expected;  // 32-bit words, microMIPS ones as two units
  };
  // The function's section is at 0x400100; its address is 0x400100 + value.
  const words_case cases[] = {
      {"intro", 0x30, false, 0, {0x3c190040, 0x27390130}},
      {"trampoline", 0x30, true, 0, {0x3c190040, 0x0810004c, 0x27390130, 0}},
      {"trampoline, low half negative", 0x7f10, true, 0, {0x3c190041, 0x08102004, 0x27398010, 0}},
      {"microMIPS trampoline", 0x30, true, STO_MICROMIPS, {0x41b90040, 0xd4200098, 0x33390130, 0}},
      {"microMIPS intro", 0x30, false, STO_MICROMIPS, {0x41b90040, 0x33390130}},
  };
  for (const words_case &c : cases) {
    SCOPED_TRACE(c.what);
    stub_link link("elf32-littlemips", 0x70001000);
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    asection *text = link.section(".text.f", 0x400100, 0x8000);
    mips_elf_link_hash_entry *h = link.defined("f", text, c.value);
    h->root.other = c.other;
    asection *s = link.section(".text.stub", 0x400000, 24);
    s->contents = nullptr;  // made on first use
    // The writer tells the two kinds of stub apart by whether the stub's section is strampoline.
    if (c.trampoline) htab->strampoline = s;
    // Offset 8 leaves padding in front, and 8 + 16 = 24 lets a trampoline end exactly at the end
    // of the section.
    mips_elf_la25_stub stub{s, 8, h};
    // A hash table walk hands its callback the address of a slot, which this imitates; the return
    // value 1 tells the walk to go on.
    void *slot = &stub;
    mips_htab_traverse_info hti{link.info(), link.out(), false};
    ASSERT_EQ(mips_elf_create_la25_stub(&slot, &hti), 1);
    ASSERT_NE(s->contents, nullptr);
    std::vector<kix_vma> got;
    for (std::size_t i = 0; i < c.expected.size(); i++) {
      const kix_byte *p = s->contents + 8 + 4 * i;
      // microMIPS words are two 16-bit units with the high one first, which a plain little-endian
      // 32-bit read would exchange.
      got.push_back(c.other ? kix_get_micromips_32(link.out(), p) : link.out()->xvec->kix_getx32(p));
    }
    EXPECT_EQ(got, c.expected);
    // The padding before the stub is zero.
    EXPECT_EQ(std::vector<unsigned char>(s->contents, s->contents + 8), std::vector<unsigned char>(8, 0));
    EXPECT_FALSE(hti.error);
  }
}

TEST(MipsLa25Stubs, RelocatableLinksMarkPicFunctionsInsteadOfAddingStubs) {
  stub_link link("elf32-bigmips", 0x70001000);
  // The functions come from an object marked PIC while the output is not. Once the two are merged,
  // the header can no longer say so, and the mark on the symbol has to.
  stub_link pic_input("elf32-bigmips", 0x70001000 | EF_MIPS_PIC);
  ASSERT_TRUE(link.ready() && pic_input.ready());
  link.info()->relocatable = 1;
  link.info()->executable = 0;
  asection *text = pic_input.section(".text", 0x100, 0x80);
  // The mark keeps the visibility; a MIPS16 function keeps nothing else.
  mips_elf_link_hash_entry *h = link.defined("f", text, 0);
  // The extra 0x10 is there to be dropped: 0x20 and the visibility are all that may remain.
  h->root.other = STV_HIDDEN | 0x10;
  h->has_nonpic_branches = 1;
  mips_elf_link_hash_entry *m16 = link.defined("m16", text, 0x20);
  m16->root.other = STO_MIPS16 | STV_PROTECTED;
  m16->fn_stub = pic_input.section(".mips16.fn.m16", 0, 16);
  // Standard code reaches a MIPS16 function through its function stub. With a stub that is needed,
  // the symbol can take the PIC mark, which replaces STO_MIPS16.
  m16->need_fn_stub = 1;
  mips_htab_traverse_info hti{link.info(), link.out(), false};
  ASSERT_TRUE(mips_elf_check_symbols(h, &hti));
  ASSERT_TRUE(mips_elf_check_symbols(m16, &hti));
  EXPECT_EQ(h->la25_stub, nullptr);
  EXPECT_EQ(h->root.other, 0x20u | STV_HIDDEN);
  EXPECT_EQ(m16->root.other, 0x20u | STV_PROTECTED);

  // In a final link, a function in a collected section gets no stub.
  asection *gone = link.section(".text.g", 0x400200, 0x80);
  // The absolute section as output section marks an input that was discarded. The flags set on g
  // are the ones that gave f a stub in the placement test, so the discarded section is what
  // prevents one here.
  gone->output_section = kix_abs_section_ptr;
  mips_elf_link_hash_entry *g = link.defined("g", gone, 0);
  g->root.other = 0x20;
  g->has_nonpic_branches = 1;
  link.info()->relocatable = 0;
  ASSERT_TRUE(mips_elf_check_symbols(g, &hti));
  EXPECT_EQ(g->la25_stub, nullptr);
}

// ===========================================================================
// MIPS16 stub sections.

TEST(MipsMips16Stubs, UnneededStubSectionsAreDroppedAndDynamicOnesGetAShadowSymbol) {
  stub_link link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  asection *code = link.section(".text", 0x400000, 0x100);
  // The relocation flag and count are set so that dropping a stub has something to clear.
  auto stub_section = [&](const char *name) {
    asection *s = link.section(name, 0, 16);
    s->flags |= SEC_RELOC;
    s->reloc_count = 2;
    return s;
  };
  // All four conditions count: a section whose size is cleared but whose relocations remain has
  // not been fully dropped.
  auto dropped = [](const asection *s) {
    return s->size == 0 && (s->flags & SEC_EXCLUDE) != 0 && (s->flags & SEC_RELOC) == 0 &&
           s->reloc_count == 0;
  };

  // A MIPS16 function: its call stubs are useless, its function stub is
  // unused unless something needs it.
  mips_elf_link_hash_entry *m16 = link.defined("m16", code, 0x20);
  m16->root.other = STO_MIPS16;
  m16->fn_stub = stub_section(".mips16.fn.m16");
  m16->call_stub = stub_section(".mips16.call.m16");
  m16->call_fp_stub = stub_section(".mips16.call.fp.m16");
  // The test gives m16 neither need_fn_stub nor a dynamic index, so nothing asks for its function
  // stub.
  ASSERT_TRUE(mips_elf_check_mips16_stubs(link.info(), m16));
  EXPECT_TRUE(dropped(m16->fn_stub));
  EXPECT_TRUE(dropped(m16->call_stub));
  EXPECT_TRUE(dropped(m16->call_fp_stub));

  // A dynamic one keeps its function stub and gets ".mips16." + name.
  mips_elf_link_hash_entry *dyn = link.defined("dyn", code, 0x40);
  dyn->root.other = STO_MIPS16;
  dyn->root.type = STT_FUNC;
  dyn->root.size = 12;
  // A dynamic symbol may be called by standard code in other modules, so the check sets
  // need_fn_stub by itself and the stub stays.
  dyn->root.dynindx = 4;
  dyn->fn_stub = stub_section(".mips16.fn.dyn");
  ASSERT_TRUE(mips_elf_check_mips16_stubs(link.info(), dyn));
  EXPECT_TRUE(dyn->need_fn_stub);
  EXPECT_FALSE(dropped(dyn->fn_stub));
  auto *shadow = reinterpret_cast<elf_link_hash_entry *>(
      kix_link_hash_lookup(link.info()->hash, ".mips16.dyn", false, false, false));
  ASSERT_NE(shadow, nullptr);
  // The shadow symbol keeps the place of the MIPS16 code itself, with the type, size and MIPS16
  // mark of the original, and is forced local so that other modules do not see it.
  EXPECT_EQ(shadow->root.u.def.section, code);
  EXPECT_EQ(shadow->root.u.def.value, 0x40u);
  EXPECT_EQ(shadow->type, STT_FUNC);
  EXPECT_EQ(shadow->other, STO_MIPS16);
  EXPECT_EQ(shadow->size, 12u);
  EXPECT_TRUE(shadow->forced_local);

  // Calls into standard code from MIPS16 code keep their stubs.
  mips_elf_link_hash_entry *std_fn = link.defined("std", code, 0x60);
  std_fn->call_stub = stub_section(".mips16.call.std");
  ASSERT_TRUE(mips_elf_check_mips16_stubs(link.info(), std_fn));
  EXPECT_FALSE(dropped(std_fn->call_stub));
}

// The first R_MIPS_NONE relocation names the function the stub belongs to. Without one the first
// relocation of another kind is used, here symbol 7, and an empty range gives 0.
TEST(MipsMips16Stubs, TargetSymbolOfAStubSection) {
  stub_link link32("elf32-bigmips");
  stub_link link64("elf64-bigmips", 0x60000000);
  ASSERT_TRUE(link32.ready() && link64.ready());
  const elf_backend_data *bed32 = get_elf_backend_data(link32.out());
  const elf_backend_data *bed64 = get_elf_backend_data(link64.out());
  const Elf_Internal_Rela rels32[] = {{0, elf32_r_info(7, R_MIPS_26), 0},
                                      {4, elf32_r_info(9, R_MIPS_NONE), 0}};
  EXPECT_EQ(mips16_stub_symndx(bed32, nullptr, rels32, rels32 + 2), 9u);
  EXPECT_EQ(mips16_stub_symndx(bed32, nullptr, rels32, rels32 + 1), 7u);
  EXPECT_EQ(mips16_stub_symndx(bed32, nullptr, rels32, rels32), 0u);
  // 64-bit records hold three relocations each; only the first of each
  // record counts.
  const Elf_Internal_Rela rels64[] = {{0, elf64_r_info(7, R_MIPS_26), 0},
                                      {0, elf64_r_info(8, R_MIPS_NONE), 0},
                                      {0, 0, 0},
                                      {4, elf64_r_info(9, R_MIPS_NONE), 0},
                                      {4, 0, 0},
                                      {4, 0, 0}};
  // Stepping by single relocations would stop at the R_MIPS_NONE with symbol 8 inside the first
  // record; stepping by three goes from symbol 7 straight to 9.
  EXPECT_EQ(mips16_stub_symndx(bed64, nullptr, rels64, rels64 + 6), 9u);
}

// ===========================================================================
// PLT sizes and symbol values.

TEST(MipsPltSizes, HeaderSizeSectionSizesAndEntrySymbols) {
  struct size_case {
    const char *what;
    const char *target;
    flagword e_flags;
    bool vxworks;
    bool insn32;
    // Total bytes of each kind of entry. In .plt the standard entries follow the header and the
    // compressed ones come after them.
    kix_vma mips_offset, comp_offset;  // what sizing gave so far
    kix_vma header;
    bool comp_header;
  };
  // The header is compressed when the entries are all microMIPS, taking 24 bytes, or 32 with
  // insn32. One standard entry is enough to call for the standard 32-byte header, and VxWorks has
  // its own of 24.
  const size_case cases[] = {
      {"o32 standard entries", "elf32-bigmips", 0x70001000, false, false, 32, 0, 32, false},
      {"o32 microMIPS entries only", "elf32-bigmips", 0x72001000, false, false, 0, 24, 24, true},
      {"o32 microMIPS, 32-bit instructions", "elf32-bigmips", 0x72001000, false, true, 0, 32, 32, true},
      {"o32 microMIPS code with a standard entry", "elf32-bigmips", 0x72001000, false, false, 16, 12, 32,
       false},
      {"n32", "elf32-bigmips", 0x70001020, false, false, 32, 0, 32, false},
      {"64-bit", "elf64-bigmips", 0x60000000, false, false, 32, 0, 32, false},
      {"VxWorks", "elf32-bigmips", 0x70001000, true, false, 64, 0, 24, false},
  };
  for (const size_case &c : cases) {
    SCOPED_TRACE(c.what);
    stub_link link(c.target, c.e_flags);
    ASSERT_TRUE(link.ready());
    mips_elf_link_hash_table *htab = link.htab();
    htab->is_vxworks = c.vxworks;
    htab->insn32 = c.insn32;
    htab->splt = link.section(".plt", 0x400000, 0);
    htab->sgotplt = link.section(".got.plt", 0x410000, 0);
    htab->plt_mips_offset = c.mips_offset;
    htab->plt_comp_offset = c.comp_offset;
    // The index of the next free slot, so also the number of slots to size for: 4 * 4 = 16 bytes,
    // or 4 * 8 = 32 for 64-bit.
    htab->plt_got_index = 4;
    htab->root.hplt = &link.defined("_PROCEDURE_LINKAGE_TABLE_", htab->splt, 0)->root;

    // One symbol per kind of entry that the offsets leave room for.
    mips_elf_link_hash_entry *standard = nullptr, *compressed = nullptr;
    if (c.mips_offset) {
      standard = link.symbol("standard");
      standard->use_plt_entry = 1;
      // Half of the area is simply an offset other than 0, so a symbol value that left it out
      // would be noticed.
      link.plt(standard)->mips_offset = c.mips_offset / 2;
    }
    if (c.comp_offset) {
      compressed = link.symbol("compressed");
      compressed->use_plt_entry = 1;
      link.plt(compressed)->comp_offset = c.comp_offset / 2;
    }
    ASSERT_TRUE(mips_elf_size_plt(link.out(), link.info()));
    EXPECT_EQ(htab->plt_header_size, c.header);
    EXPECT_EQ(htab->plt_header_is_comp, c.comp_header ? 1u : 0u);
    // The section starts at size 0 and sizing adds all three parts; the mixed case gives 32 + 16 +
    // 12 = 60.
    EXPECT_EQ(htab->splt->size, c.header + c.mips_offset + c.comp_offset);
    EXPECT_EQ(htab->sgotplt->size, 4 * got_entry_bytes(link.out()));
    if (standard) {
      EXPECT_EQ(standard->root.root.u.def.section, htab->splt);
      // Symbol values have to wait for the header size. VxWorks adds 8 to skip the two words at
      // the start of the entry that lead to the resolver: 24 + 32 + 8 = 64.
      EXPECT_EQ(standard->root.root.u.def.value, c.header + c.mips_offset / 2 + (c.vxworks ? 8 : 0));
      EXPECT_EQ(standard->root.other, 0u);
    }
    if (compressed) {
      // A compressed entry lies behind all the standard ones, and bit 0 marks microMIPS: 32 + 16 +
      // 6 + 1 = 55 in the mixed case.
      EXPECT_EQ(compressed->root.root.u.def.value, c.header + c.mips_offset + c.comp_offset / 2 + 1);
      EXPECT_EQ(compressed->root.other, STO_MICROMIPS);
    }
    // The PLT symbol names the header at offset 0, so its ISA bit and mark follow the kind of the
    // header, not that of the entries.
    EXPECT_EQ(htab->root.hplt->root.u.def.value, c.comp_header ? 1u : 0u);
    EXPECT_EQ(htab->root.hplt->other, c.comp_header ? STO_MICROMIPS : 0u);
    EXPECT_EQ(htab->root.hplt->type, STT_FUNC);
  }
}

}  // namespace
