// The MIPS final link's own steps: the order of dynamic symbols by GOT
// area, the merged register masks, the small-data tables of relocatable
// links, the .mdebug external records taken from an input, the run-time
// procedure table, and the link slots of the fourteen MIPS vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elfxx-mips-link.h"
#include "kix_test_support.h"
#include "libkix.h"
#include "mips_link_scaffold.h"

namespace {

using kix_test::mips_link_scaffold;
using words = std::vector<kix_vma>;

// An input section of SCAFFOLD's output holding BYTES, reached through a
// new link order of output section O.
asection *input_for(mips_link_scaffold &scaffold, asection *o, const char *name,
                    const std::vector<kix_byte> &bytes) {
  asection *s = scaffold.section(name, 0, bytes.size());
  // The bytes live only in s->contents and have no place in a file, so the section is marked as
  // held in memory for whoever reads it.
  s->flags |= SEC_IN_MEMORY;
  // An empty vector may return a null data(), which memcpy must not be given even for a length of
  // 0.
  if (!bytes.empty()) std::memcpy(s->contents, bytes.data(), bytes.size());
  // Each call adds one order to O, so a test with two inputs calls this twice. The type has to be
  // the indirect one, since it tells a reader of the order that u.indirect is the union member in
  // use.
  kix_link_order *p = kix_new_link_order(scaffold.out(), o);
  p->type = kix_indirect_link_order;
  p->u.indirect.section = s;
  p->size = bytes.size();
  return s;
}

// Lays words out most significant byte first whatever the host's order, to match the big-endian
// vector the tests open: 0x1234 becomes 00 00 12 34.
std::vector<kix_byte> be32(std::initializer_list<std::uint32_t> values) {
  std::vector<kix_byte> b;
  for (std::uint32_t v : values) {
    b.push_back(static_cast<kix_byte>(v >> 24));
    b.push_back(static_cast<kix_byte>(v >> 16));
    b.push_back(static_cast<kix_byte>(v >> 8));
    b.push_back(static_cast<kix_byte>(v));
  }
  return b;
}

// ===========================================================================
// Dynamic symbol order.

TEST(MipsFinalLink, DynamicSymbolsAreOrderedByGotArea) {
  mips_link_scaffold link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  // Slots 0 (null) and 1 (a section symbol), then A (no GOT entry), B (a
  // normal GOT entry) and C (an entry only relocations need), walked in
  // that order; the master GOT has one reloc-only entry.
  mips_elf_link_hash_entry *a = link.symbol("A"), *b = link.symbol("B"), *c = link.symbol("C");
  // The starting indices run opposite to the expected ones, so a sort that left a symbol alone
  // would show for A and C. Any index other than -1 makes a symbol dynamic.
  a->root.dynindx = 4, a->global_got_area = GGA_NONE;
  b->root.dynindx = 3, b->global_got_area = GGA_NORMAL;
  c->root.dynindx = 2, c->global_got_area = GGA_RELOC_ONLY;
  mips_elf_link_hash_entry *local = link.symbol("local");  // not dynamic
  mips_elf_hash_sort_data hsd{};
  // There are 5 dynamic slots and one reloc-only symbol, so both cursors start at 4. Normal GOT
  // symbols are numbered downwards from there and reloc-only ones upwards, which keeps the two
  // groups adjacent at the end of the table.
  hsd.max_unref_got_dynindx = hsd.min_got_dynindx = 5 - 1;
  // Symbols without a GOT entry count upwards from the first slot after the two fixed ones. A
  // takes 2, B steps the GOT cursor from 4 down to 3, and C takes 4 and leaves its cursor at 5.
  hsd.max_non_got_dynindx = 1 + 1;
  for (mips_elf_link_hash_entry *h : {a, b, c, local}) ASSERT_TRUE(mips_elf_sort_hash_table_f(h, &hsd));
  EXPECT_EQ(a->root.dynindx, 2);
  EXPECT_EQ(b->root.dynindx, 3);
  EXPECT_EQ(c->root.dynindx, 4);
  EXPECT_EQ(local->root.dynindx, -1);
  // The lowest symbol of the GOT part is the boundary. The normal entry B lies below the
  // reloc-only C, so B is the one recorded.
  EXPECT_EQ(hsd.low, &b->root);
  EXPECT_EQ(hsd.max_unref_got_dynindx, 5);
  EXPECT_EQ(5 - hsd.min_got_dynindx, 2);  // B and C
}

// With no normal entry to mark the start of the GOT part, the first reloc-only symbol walked has
// to do so, and later ones must not replace it.
TEST(MipsFinalLink, TheFirstReloconlySymbolIsTheGotBoundaryWithoutNormalOnes) {
  mips_link_scaffold link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  mips_elf_link_hash_entry *c = link.symbol("C"), *d = link.symbol("D");
  c->root.dynindx = 1, c->global_got_area = GGA_RELOC_ONLY;
  d->root.dynindx = 2, d->global_got_area = GGA_RELOC_ONLY;
  mips_elf_hash_sort_data hsd{};
  // Three slots less two reloc-only symbols gives 1 for both cursors. They are still equal when C
  // arrives, so C becomes the boundary and takes 1; by the time D takes 2 they differ and the
  // boundary stays.
  hsd.max_unref_got_dynindx = hsd.min_got_dynindx = 3 - 2;
  hsd.max_non_got_dynindx = 1;
  ASSERT_TRUE(mips_elf_sort_hash_table_f(c, &hsd));
  ASSERT_TRUE(mips_elf_sort_hash_table_f(d, &hsd));
  EXPECT_EQ(c->root.dynindx, 1);
  EXPECT_EQ(d->root.dynindx, 2);
  EXPECT_EQ(hsd.low, &c->root);
}

// ===========================================================================
// .reginfo.

TEST(MipsFinalLink, RegisterMasksOfTheInputsAreOred) {
  mips_link_scaffold link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  asection *o = link.section(".reginfo", 0, 24);
  // A record is six words: the general register mask, four coprocessor masks and the gp value.
  // That is the 24 bytes given to the output section.
  asection *in1 = input_for(link, o, ".reginfo.1", be32({0x00000011, 1, 0, 0, 0x10, 0x1234}));
  asection *in2 = input_for(link, o, ".reginfo.2", be32({0x80000100, 2, 0, 0x4, 0, 0x5678}));
  Elf32_RegInfo merged;
  ASSERT_TRUE(mips_elf_merge_reginfo(link.out(), o, &merged));
  // 0x00000011 | 0x80000100. The two inputs share no bit here, so losing either one would change
  // the result.
  EXPECT_EQ(merged.ri_gprmask, 0x80000111u);
  EXPECT_EQ(merged.ri_cprmask[0], 3u);
  EXPECT_EQ(merged.ri_cprmask[1], 0u);
  EXPECT_EQ(merged.ri_cprmask[2], 4u);
  EXPECT_EQ(merged.ri_cprmask[3], 0x10u);
  // The gp values 0x1234 and 0x5678 are not combined like the masks. The variable was declared
  // without an initial value, so this 0 is one the merge itself has to store.
  EXPECT_EQ(merged.ri_gp_value, 0);
  // The inputs are not copied; the output carries no link orders.
  EXPECT_EQ(in1->flags & SEC_HAS_CONTENTS, 0u);
  EXPECT_EQ(in2->flags & SEC_HAS_CONTENTS, 0u);
  EXPECT_EQ(o->map_head.link_order, nullptr);
}

TEST(MipsFinalLink, AShortRegisterRecordFailsTheLink) {
  mips_link_scaffold link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  asection *o = link.section(".reginfo", 0, 24);
  // Three words are 12 bytes, half a record. The merge must report failure instead of taking masks
  // from bytes that are not there.
  input_for(link, o, ".reginfo.1", be32({1, 2, 3}));
  Elf32_RegInfo merged;
  EXPECT_FALSE(mips_elf_merge_reginfo(link.out(), o, &merged));
}

// ===========================================================================
// .gptab.

TEST(MipsFinalLink, SmallDataTablesAddUpInARelocatableLink) {
  mips_link_scaffold link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  link.info()->relocatable = 1;
  // This size becomes the first word of the merged header, ahead of a zero word.
  kix_set_gp_size(link.out(), 8);
  // The section the table describes exists in the output, so the table keeps its own name.
  link.section(".sdata", 0x1000, 0x10);
  asection *o = link.section(".gptab.sdata", 0, 0);
  // Each input: its header, then {limit, bytes} in ascending limits.
  asection *in1 = input_for(link, o, ".gptab.sdata.1", be32({8, 0, 8, 100}));
  // The byte counts are cumulative: an entry tells how much data would be small if its limit were
  // the gp size. Each input therefore adds to every merged limit the count of its own largest
  // limit not above it.
  asection *in2 = input_for(link, o, ".gptab.sdata.2", be32({8, 0, 4, 40, 16, 300}));
  ASSERT_TRUE(mips_elf_merge_gptab(link.out(), link.info(), o));
  EXPECT_EQ(std::string(o->name), ".gptab.sdata");
  ASSERT_EQ(o->size, 32u);
  // Limit 4 gets only the second input's 40. Limit 8 gets 100 + 40, because the second input's
  // 4-byte items also fit there. Limit 16 gets 300 + 100. Four pairs of 8 bytes, header included,
  // make up the 32 bytes.
  EXPECT_EQ(link.words(o, 0, 8), (words{8, 0, 4, 40, 8, 140, 16, 400}));
  EXPECT_EQ(in1->flags & SEC_HAS_CONTENTS, 0u);
  EXPECT_EQ(in2->flags & SEC_HAS_CONTENTS, 0u);
  EXPECT_EQ(o->map_head.link_order, nullptr);
}

TEST(MipsFinalLink, ATableWithoutItsSectionDescribesTheOneTheSmallDataJoined) {
  mips_link_scaffold link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  link.info()->relocatable = 1;
  // Neither .sdata nor .sbss is made here, and their absence is what causes the renaming below.
  link.section(".data", 0x1000, 0x10);
  link.section(".bss", 0x2000, 0x10);
  asection *sdata = link.section(".gptab.sdata", 0, 0);
  asection *sbss = link.section(".gptab.sbss", 0, 0);
  ASSERT_TRUE(mips_elf_merge_gptab(link.out(), link.info(), sdata));
  ASSERT_TRUE(mips_elf_merge_gptab(link.out(), link.info(), sbss));
  // The merge changes the section's name in place, so the pointers from before the call remain
  // usable.
  EXPECT_EQ(std::string(sdata->name), ".gptab.data");
  EXPECT_EQ(std::string(sbss->name), ".gptab.bss");
  EXPECT_EQ(sdata->size, 8u);  // the header alone
}

TEST(MipsFinalLink, OtherSmallDataTableNamesAreRefused) {
  kix_test::captured_errors errors;
  mips_link_scaffold link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  link.info()->relocatable = 1;
  asection *o = link.section(".gptab.rodata", 0, 0);
  // Only the small-data names and their .data and .bss counterparts have a table. Any other suffix
  // fails with an error code and with a message that quotes the section.
  EXPECT_FALSE(mips_elf_merge_gptab(link.out(), link.info(), o));
  EXPECT_EQ(kix_get_error(), kix_error_nonrepresentable_section);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("illegal section name `.gptab.rodata'"), std::string::npos);
}

TEST(MipsFinalLink, AFinalLinkDropsTheTables) {
  mips_link_scaffold link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  // The relocatable flag is left unset, unlike in the tests above. The table is made between two
  // neighbours so that its removal can be checked on the links in both directions.
  asection *before = link.section(".sdata", 0x1000, 0x10);
  asection *o = link.section(".gptab.sdata", 0, 0);
  asection *after = link.section(".sbss", 0x2000, 0x10);
  asection *in = input_for(link, o, ".gptab.in", be32({8, 0, 8, 100}));
  // Read after input_for, which adds a section of its own; otherwise the difference would not be
  // the dropped table alone.
  const unsigned int count = link.out()->section_count;
  ASSERT_TRUE(mips_elf_merge_gptab(link.out(), link.info(), o));
  EXPECT_EQ(link.out()->section_count, count - 1);
  EXPECT_EQ(before->next, after);
  EXPECT_EQ(after->prev, before);
  EXPECT_EQ(in->flags & SEC_HAS_CONTENTS, 0u);
}

// ===========================================================================
// .mdebug external records.

struct ecoff_input {
  // These three own the memory that debug points into, so the object must outlive any use of the
  // result of finish.
  std::vector<kix_byte> ext;
  std::string ssext;
  std::vector<long> ifdmap;
  ecoff_debug_info debug{};

  // With the default ISS the name is appended to the strings and the record points at it. An ISS
  // of 0 or more is stored as given and the name is not stored at all, which allows a record with
  // a bad string offset.
  void add(kix *akix, const char *name, unsigned int sc, int ifd, long iss = -1) {
    const ecoff_debug_swap &swap = mips_elf32_ecoff_debug_swap;
    EXTR e{};
    e.ifd = ifd;
    // The offset is the length of the strings before this name is added, so it has to be taken
    // ahead of the append below.
    e.asym.iss = static_cast<std::int32_t>(iss >= 0 ? iss : static_cast<long>(ssext.size()));
    e.asym.sc = sc;
    e.asym.st = stGlobal;
    // Grows with the bytes already stored, giving each record its own value; the first gets 0x100.
    e.asym.value = 0x100 + ext.size();
    if (iss < 0) ssext += std::string(name) + '\0';
    std::vector<kix_byte> raw(swap.external_ext_size);
    swap.swap_ext_out(akix, &e, raw.data());
    ext.insert(ext.end(), raw.begin(), raw.end());
  }
  ecoff_debug_info *finish(int ifd_count) {
    // Call this after the last add: a later one could reallocate the buffers and leave the
    // pointers and counts below stale.
    debug.symbolic_header.iextMax =
        static_cast<std::int32_t>(ext.size() / mips_elf32_ecoff_debug_swap.external_ext_size);
    debug.symbolic_header.issExtMax = static_cast<std::int32_t>(ssext.size());
    debug.symbolic_header.ifdMax = ifd_count;
    debug.external_ext = ext.data();
    debug.ssext = ssext.data();
    debug.ifdmap = ifdmap.data();
    return &debug;
  }
};

TEST(MipsFinalLink, DefinedExternalsOfAnInputBecomeTheSymbolsRecords) {
  kix_test::captured_errors errors;
  mips_link_scaffold link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  mips_elf_link_hash_entry *f = link.symbol("f"), *g = link.symbol("g"), *u = link.symbol("u"),
                           *taken = link.symbol("taken"), *bad = link.symbol("bad");
  // -2 stands for no record yet, which differs from -1, a record that belongs to no file. The
  // checks below rely on telling the two apart.
  for (mips_elf_link_hash_entry *h : {f, g, u, taken, bad}) h->esym.ifd = -2;
  taken->esym.ifd = 7;  // an earlier input gave its record

  ecoff_input in;
  // Translates the input's file indices to those of the output, so index 2 of "f" becomes 12. The
  // -1 of "g" is no index and must pass through without a lookup.
  in.ifdmap = {10, 11, 12};
  in.add(link.out(), "f", scText, 2);
  in.add(link.out(), "g", scData, -1);
  in.add(link.out(), "u", scUndefined, 0);
  in.add(link.out(), "taken", scText, 0);
  // Index 3 is the first one past the map's three entries, so it tests the exact edge of the range
  // check.
  in.add(link.out(), "bad", scText, 3);           // the input has three files
  // The strings hold only 16 bytes by now, so no name can be read and the record has to be passed
  // over.
  in.add(link.out(), "lost", scText, 0, 0x7fff);  // name outside the strings
  mips_elf_take_input_externals(link.info(), link.out(), in.finish(3), &mips_elf32_ecoff_debug_swap);

  EXPECT_EQ(f->esym.ifd, 12);
  EXPECT_EQ(f->esym.asym.sc, static_cast<unsigned>(scText));
  EXPECT_EQ(f->esym.asym.value, 0x100u);
  EXPECT_EQ(g->esym.ifd, -1);
  EXPECT_EQ(g->esym.asym.sc, static_cast<unsigned>(scData));
  EXPECT_EQ(u->esym.ifd, -2);     // undefined: no record
  EXPECT_EQ(taken->esym.ifd, 7);  // the first record stays
  EXPECT_EQ(bad->esym.ifd, -1);   // an index the input does not have keeps no file
  EXPECT_EQ(bad->esym.asym.sc, static_cast<unsigned>(scText));
}

// ===========================================================================
// .rtproc.

TEST(MipsFinalLink, ProcedureTableRecordsAndNames) {
  mips_link_scaffold link("elf32-bigmips");
  ASSERT_TRUE(link.ready());
  const ecoff_debug_swap &swap = mips_elf32_ecoff_debug_swap;
  kix *out = link.out();

  // Symbols: 0 "main" at 0x400120, 1 with a name outside the strings.
  const std::string ss = std::string("\0main\0", 6);
  std::vector<kix_byte> esym(2 * swap.external_sym_size);
  SYMR sym{};
  sym.iss = 1;
  sym.value = 0x400120;
  swap.swap_sym_out(out, &sym, esym.data());
  // The strings are 6 bytes long, so offset 100 cannot be read, while the address in the same
  // record is still good.
  sym.iss = 100;
  sym.value = 0x400200;
  swap.swap_sym_out(out, &sym, esym.data() + swap.external_sym_size);

  // Procedures: main; the second symbol; one whose symbol index is past the
  // accumulated symbols.
  std::vector<kix_byte> epdr(3 * swap.external_pdr_size);
  const long isyms[] = {0, 1, 99};
  for (int i = 0; i < 3; i++) {
    PDR pdr{};
    pdr.isym = static_cast<std::int32_t>(isyms[i]);
    // The masks and the frame offset carry the procedure's number, so a record written to the
    // wrong place shows up in the checks.
    pdr.regmask = 0x80000000 + i;
    pdr.regoffset = -4;
    pdr.fregmask = 0x10 + i;
    pdr.fregoffset = -8;
    pdr.frameoffset = 32 + i;
    pdr.framereg = 29;
    pdr.pcreg = 31;
    swap.swap_pdr_out(out, &pdr, epdr.data() + i * swap.external_pdr_size);
  }

  asection *s = link.section(".rtproc", 0, 0);
  ASSERT_TRUE(mips_elf_fill_procedure_table(out, s, &swap, epdr.data(), 3, esym.data(), 2, ss.data(),
                                            static_cast<long>(ss.size())));
  // 5 records of 40 bytes, then "static procedure (no name)\0main\0"
  // (27 + 5 bytes): 232, rounded up to 240.
  ASSERT_EQ(s->size, 240u);
  // Record 0 is all zeros and the procedures start at record 1. The parentheses matter: words(10,
  // 0) is ten zeros, while braces would make a list of two values.
  EXPECT_EQ(link.words(s, 0, 10), words(10, 0));
  // The negative offsets appear as 32-bit two's complement, -4 as 0xfffffffc. The last word packs
  // two halfwords, frame register 29 (0x1d) and then pc register 31 (0x1f).
  EXPECT_EQ(link.words(s, 40, 7),
            (words{0x400120, 0x80000000, 0xfffffffc, 0x10, 0xfffffff8, 32, 0x001d001f}));
  // The word at byte 28 is the name's offset within the strings. "main" follows the 27 bytes of
  // the no-name string, which itself sits at offset 0.
  EXPECT_EQ(link.words(s, 40 + 28, 3), (words{27, 0, 0}));
  // A name that cannot be read: the address stays, the name is the no-name one.
  EXPECT_EQ(link.words(s, 80, 1), (words{0x400200}));
  EXPECT_EQ(link.words(s, 80 + 28, 1), (words{0}));
  // A symbol index outside the symbols: address 0 and no name.
  EXPECT_EQ(link.words(s, 120, 2), (words{0, 0x80000002}));
  EXPECT_EQ(link.words(s, 120 + 28, 1), (words{0}));
  // The closing record has the highest 32-bit address, so it lies after each procedure in address
  // order.
  EXPECT_EQ(link.words(s, 160, 10), (words{0xffffffff, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The strings start right after the records, at 5 * 40 = 200.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->contents) + 200, 32),
            std::string("static procedure (no name)\0main\0", 32));
  // 232 is already a multiple of 8, so the rounding uses a coarser step. The bytes it adds must be
  // zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->contents) + 232, 8), std::string(8, '\0'));
}

// ===========================================================================
// Vector slots.

TEST(MipsFinalLink, EveryMipsVectorLinksThroughTheMipsLinkSlots) {
  // The two flags are all that the expectations below depend on. A slot compared without a
  // condition must be the same in each vector listed.
  const struct {
    const kix_target *vec;
    bool is64, vxworks;
  } vectors[] = {
      {&kix_elf32_bigmips_vec, false, false},
      {&kix_elf32_littlemips_vec, false, false},
      {&kix_elf64_bigmips_vec, true, false},
      {&kix_elf64_littlemips_vec, true, false},
      {&kix_elf32_tradbigmips_vec, false, false},
      {&kix_elf32_tradlittlemips_vec, false, false},
      {&kix_elf32_tradbigmips_freebsd_vec, false, false},
      {&kix_elf32_tradlittlemips_freebsd_vec, false, false},
      {&kix_elf32_bigmips_vxworks_vec, false, true},
      {&kix_elf32_littlemips_vxworks_vec, false, true},
      {&kix_elf64_tradbigmips_vec, true, false},
      {&kix_elf64_tradlittlemips_vec, true, false},
      {&kix_elf64_tradbigmips_freebsd_vec, true, false},
      {&kix_elf64_tradlittlemips_freebsd_vec, true, false},
  };
  for (const auto &v : vectors) {
    // Puts the vector's name in a failure message, since the expressions themselves read the same
    // on each pass.
    SCOPED_TRACE(v.vec->name);
    // VxWorks has its own function in four slots: this one, the symbol hook, the relocation output
    // and the finishing of a dynamic symbol.
    EXPECT_EQ(v.vec->_kix_link_hash_table_create,
              v.vxworks ? _kix_mips_vxworks_link_hash_table_create : _kix_mips_elf_link_hash_table_create);
    EXPECT_EQ(v.vec->_kix_link_hash_table_free, _kix_elf_link_hash_table_free);
    EXPECT_EQ(v.vec->_kix_relax_section, v.is64 ? _kix_mips_relax_section : _kix_mips_elf_relax_section);
    EXPECT_EQ(v.vec->_kix_link_add_symbols, kix_elf_link_add_symbols);
    EXPECT_EQ(v.vec->_kix_final_link, _kix_mips_elf_final_link);
    EXPECT_EQ(v.vec->_kix_gc_sections, kix_elf_gc_sections);
    // The target holds its backend data as an untyped pointer. The cast is valid because each
    // vector in the table is an ELF one.
    const elf_backend_data *bed = static_cast<const elf_backend_data *>(v.vec->backend_data);
    EXPECT_EQ(bed->elf_add_symbol_hook,
              v.vxworks ? elf_vxworks_add_symbol_hook : _kix_mips_elf_add_symbol_hook);
    EXPECT_EQ(bed->elf_backend_emit_relocs,
              v.vxworks ? elf_vxworks_emit_relocs : _kix_elf_link_output_relocs);
    EXPECT_EQ(bed->elf_backend_finish_dynamic_symbol,
              v.vxworks ? _kix_mips_vxworks_finish_dynamic_symbol : _kix_mips_elf_finish_dynamic_symbol);
    EXPECT_EQ(bed->check_relocs, _kix_mips_elf_check_relocs);
    EXPECT_EQ(bed->elf_backend_relocate_section, _kix_mips_elf_relocate_section);
  }
}

}  // namespace
