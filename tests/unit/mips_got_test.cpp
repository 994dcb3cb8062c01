// The MIPS global offset table: the .got section and the master record,
// what the input scan records, page ranges, the layout of one GOT and of
// several, the lookups relocations make, thread-local slots and the
// dynamic relocation records they write.  The entries are recorded by hand
// against real inputs, as the scan would record them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "elf-link.h"
#include "elfxx-mips-link.h"
#include "kix_test_support.h"
#include "kixlink.h"
#include "mips_got_link.h"

namespace {

using mips_got_link::GotLink;
using mips_got_link::local_symbol_index;
std::vector<kix_test::assertion_report> &g_assertions = kix_test::assertion_reports();

mips_got_entry *find_global(mips_got_info *g, kix *input, elf_link_hash_entry *h,
                            int tls_type = GOT_TLS_NONE) {
  mips_got_entry lookup{};
  lookup.akix = input;
  lookup.symndx = -1;
  lookup.d.h = reinterpret_cast<mips_elf_link_hash_entry *>(h);
  lookup.tls_type = static_cast<unsigned char>(tls_type);
  return static_cast<mips_got_entry *>(htab_find(g->got_entries, &lookup));
}

// ---------------------------------------------------------------------------

TEST(MipsGotSection, IsMadeOnceWithItsSymbolAndMasterRecord) {
  GotLink link(&kix_elf32_tradbigmips_vec);
  kix *in = link.add_input("got-o32be.o");
  ASSERT_NE(in, nullptr);
  asection *got = kix_get_section_by_name(in, ".got");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got, link.htab()->sgot);
  EXPECT_EQ(got->flags, 0x104103u);
  EXPECT_EQ(got->alignment_power, 4u);
  EXPECT_EQ(elf_section_data(got)->this_hdr.sh_flags & 0x10000003u, 0x10000003u);
  asection *gotplt = kix_get_section_by_name(in, ".got.plt");
  ASSERT_NE(gotplt, nullptr);
  EXPECT_EQ(gotplt->flags, 0x104103u);
  EXPECT_EQ(link.htab()->sgotplt, gotplt);

  elf_link_hash_entry *hgot = link.htab()->root.hgot;
  ASSERT_NE(hgot, nullptr);
  EXPECT_STREQ(hgot->root.root.string, "_GLOBAL_OFFSET_TABLE_");
  EXPECT_EQ(hgot->root.type, kix_link_hash_defined);
  EXPECT_EQ(hgot->root.u.def.section, got);
  EXPECT_EQ(hgot->root.u.def.value, 0u);
  EXPECT_EQ(hgot->other & 3u, unsigned(STV_HIDDEN));
  EXPECT_EQ(hgot->type, unsigned(STT_OBJECT));
  EXPECT_TRUE(hgot->def_regular);
  EXPECT_EQ(hgot->dynindx, -1);  // an executable does not export it

  mips_got_info *master = link.master();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(htab_elements(master->got_entries), 0u);
  const unsigned int sections = in->section_count;
  EXPECT_TRUE(mips_elf_create_got_section(in, link.info()));
  EXPECT_EQ(link.master(), master);
  EXPECT_EQ(in->section_count, sections);
}

TEST(MipsGotRecording, GlobalEntriesAreSharedBetweenMasterAndInputs) {
  GotLink link(&kix_elf32_tradbigmips_vec);
  kix *a = link.add_input("got-o32be.o");
  kix *b = link.add_input("got-o32be.o");
  ASSERT_TRUE(a && b);
  elf_link_hash_entry *x = link.undefined("x");
  auto *mx = reinterpret_cast<mips_elf_link_hash_entry *>(x);
  ASSERT_TRUE(mips_elf_record_global_got_symbol(x, a, link.info(), 1, R_MIPS_CALL16));
  EXPECT_TRUE(mx->got_only_for_calls);
  EXPECT_EQ(mx->global_got_area, unsigned(GGA_NORMAL));
  EXPECT_NE(x->dynindx, -1);  // a GOT symbol is dynamic
  ASSERT_TRUE(mips_elf_record_global_got_symbol(x, b, link.info(), 0, R_MIPS_GOT_DISP));
  EXPECT_FALSE(mx->got_only_for_calls);
  ASSERT_TRUE(mips_elf_record_global_got_symbol(x, a, link.info(), 0, R_MIPS_TLS_GD));
  ASSERT_TRUE(mips_elf_record_global_got_symbol(x, b, link.info(), 0, R_MIPS_TLS_GD));

  // One master entry per kind; each input holds that very object.
  EXPECT_EQ(htab_elements(link.master()->got_entries), 2u);
  mips_got_entry *gd = find_global(link.master(), a, x, GOT_TLS_GD);
  ASSERT_NE(gd, nullptr);
  EXPECT_EQ(gd->gotidx, -1);
  EXPECT_EQ(find_global(mips_elf_kix_got(a, 0), a, x, GOT_TLS_GD), gd);
  EXPECT_EQ(find_global(mips_elf_kix_got(b, 0), b, x, GOT_TLS_GD), gd);
  EXPECT_EQ(find_global(mips_elf_kix_got(b, 0), b, x), find_global(link.master(), a, x));

  // A TLS reference alone leaves a symbol without a GOT area.
  elf_link_hash_entry *t = link.undefined("t");
  ASSERT_TRUE(mips_elf_record_global_got_symbol(t, a, link.info(), 0, R_MIPS_TLS_GOTTPREL));
  EXPECT_EQ(reinterpret_cast<mips_elf_link_hash_entry *>(t)->global_got_area, unsigned(GGA_NONE));

  // A hidden symbol is made local before it is made dynamic.
  elf_link_hash_entry *hid = link.defined("hid", kix_get_section_by_name(a, ".text"), 0);
  hid->other = STV_HIDDEN;
  ASSERT_TRUE(mips_elf_record_global_got_symbol(hid, a, link.info(), 0, R_MIPS_GOT_DISP));
  EXPECT_TRUE(hid->forced_local);
  EXPECT_EQ(hid->dynindx, -1);
}

TEST(MipsGotRecording, LdmItemsOfAnInputAreOneEntry) {
  GotLink link(&kix_elf32_tradbigmips_vec);
  kix *a = link.add_input("got-o32be.o");
  kix *b = link.add_input("got-o32be.o");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 0, 0, link.info(), R_MIPS_TLS_LDM));
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 0, 0, link.info(), R_MICROMIPS_TLS_LDM));
  ASSERT_TRUE(mips_elf_record_local_got_symbol(b, 0, 0, link.info(), R_MIPS16_TLS_LDM));
  EXPECT_EQ(htab_elements(mips_elf_kix_got(a, 0)->got_entries), 1u);
  EXPECT_EQ(htab_elements(mips_elf_kix_got(b, 0)->got_entries), 1u);
  // Local symbol entries are keyed by input, index and addend.
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 3, 0x10, link.info(), R_MIPS_GOT_DISP));
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 3, 0x10, link.info(), R_MIPS_GOT_LO16));
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 3, 0x14, link.info(), R_MIPS_GOT_DISP));
  ASSERT_TRUE(mips_elf_record_local_got_symbol(b, 3, 0x10, link.info(), R_MIPS_GOT_DISP));
  EXPECT_EQ(htab_elements(mips_elf_kix_got(a, 0)->got_entries), 3u);
  EXPECT_EQ(htab_elements(link.master()->got_entries), 4u);
}

TEST(MipsGotPages, RangesJoinWithinOnePageAndStaySeparateBeyond) {
  struct page_case {
    std::vector<const char *> symbols;  // local labels of .bss: near 0x100, far 0x10000, end 0x30000
    std::vector<kix_vma> addends;
    unsigned int ranges;
    unsigned int pages;
  };
  const page_case cases[] = {
      {{"near", "far"}, {0, 0}, 1, 2},                      // 0x100 and 0x10000
      {{"near", "far"}, {0, 0x100}, 2, 2},                  // 0x100 and 0x10100
      {{"near", "far", "end"}, {0, 0, 0}, 2, 3},            // and 0x30000 apart
      {{"near", "end", "far"}, {0, -0x10000ull, 1}, 1, 3},  // 0x10001 joins 0x100 and 0x20000
  };
  for (const page_case &c : cases) {
    SCOPED_TRACE(c.symbols.size());
    GotLink link(&kix_elf32_tradbigmips_vec);
    kix *a = link.add_input("got-o32be.o");
    ASSERT_NE(a, nullptr);
    for (std::size_t i = 0; i < c.symbols.size(); i++) {
      const unsigned long symndx = local_symbol_index(a, c.symbols[i]);
      ASSERT_NE(symndx, 0u) << c.symbols[i];
      ASSERT_TRUE(
          mips_elf_record_got_page_ref(link.info(), a, static_cast<long>(symndx), nullptr, c.addends[i]));
    }
    mips_got_info *g = mips_elf_kix_got(a, 0);
    ASSERT_TRUE(mips_elf_resolve_final_got_entries(link.info(), g));
    EXPECT_EQ(g->page_gotno, c.pages);
    ASSERT_EQ(htab_elements(g->got_page_entries), 1u);
    mips_got_page_entry lookup{};
    lookup.sec = kix_get_section_by_name(a, ".bss");
    auto *pe = static_cast<mips_got_page_entry *>(htab_find(g->got_page_entries, &lookup));
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->num_pages, c.pages);
    unsigned int ranges = 0;
    for (mips_got_page_range *r = pe->ranges; r != nullptr; r = r->next) ranges++;
    EXPECT_EQ(ranges, c.ranges);
  }
}

TEST(MipsGotPages, GlobalReferencesNeedPagesOnlyWhenTheyBindLocally) {
  GotLink link(&kix_elf32_tradbigmips_vec);
  kix *a = link.add_input("got-o32be.o");
  ASSERT_NE(a, nullptr);
  asection *bss = kix_get_section_by_name(a, ".bss");
  auto *def = reinterpret_cast<mips_elf_link_hash_entry *>(link.defined("def", bss, 0x100));
  auto *und = reinterpret_cast<mips_elf_link_hash_entry *>(link.undefined("und"));
  ASSERT_TRUE(mips_elf_record_got_page_ref(link.info(), a, -1, def, 0x20000));
  ASSERT_TRUE(mips_elf_record_got_page_ref(link.info(), a, -1, und, 0));
  mips_got_info *g = mips_elf_kix_got(a, 0);
  ASSERT_TRUE(mips_elf_resolve_final_got_entries(link.info(), g));
  EXPECT_EQ(g->page_gotno, 1u);
  EXPECT_EQ(htab_elements(g->got_page_entries), 1u);
}

// One GOT: the reserved entries, then the page estimate and the local
// entries, then the globals, then the TLS entries.
TEST(MipsGotLayout, SingleGotCountsEachArea) {
  GotLink link(&kix_elf32_tradbigmips_vec);
  kix *a = link.add_input("got-o32be.o");
  kix *b = link.add_input("got-o32le.o");
  ASSERT_TRUE(a && b);
  kix_link_info *info = link.info();
  asection *text = kix_get_section_by_name(a, ".text");

  // Two preemptible globals; a defined one binds locally in an executable.
  elf_link_hash_entry *x = link.undefined("x");
  elf_link_hash_entry *y = link.undefined("y");
  elf_link_hash_entry *use = link.defined("use", text, 0);
  ASSERT_TRUE(mips_elf_record_global_got_symbol(x, a, info, 1, R_MIPS_CALL16));
  ASSERT_TRUE(mips_elf_record_global_got_symbol(y, b, info, 0, R_MIPS_GOT_DISP));
  ASSERT_TRUE(mips_elf_record_global_got_symbol(use, b, info, 0, R_MIPS_GOT_DISP));
  // Three local symbol entries.
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 2, 0, info, R_MIPS_GOT_DISP));
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 2, 4, info, R_MIPS_GOT_DISP));
  ASSERT_TRUE(mips_elf_record_local_got_symbol(b, 2, 0, info, R_MIPS_GOT_DISP));
  // Pages: 0x100/0x10000 (2) and 0x30000 (1) of a's .bss; 0x100 of b's.
  for (const char *s : {"near", "far", "end"})
    ASSERT_TRUE(
        mips_elf_record_got_page_ref(info, a, static_cast<long>(local_symbol_index(a, s)), nullptr, 0));
  ASSERT_TRUE(
      mips_elf_record_got_page_ref(info, b, static_cast<long>(local_symbol_index(b, "near")), nullptr, 0));
  // TLS: an LDM item (2 entries) and an IE entry against x (1).
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 0, 0, info, R_MIPS_TLS_LDM));
  ASSERT_TRUE(mips_elf_record_global_got_symbol(x, b, info, 0, R_MIPS_TLS_GOTTPREL));

  ASSERT_TRUE(link.lay_out());
  mips_got_info *g = link.master();
  EXPECT_EQ(link.htab()->reserved_gotno, 2u);
  EXPECT_EQ(reinterpret_cast<mips_elf_link_hash_entry *>(use)->global_got_area, unsigned(GGA_NONE));
  EXPECT_EQ(g->global_gotno, 2u);
  EXPECT_EQ(g->reloc_only_gotno, 0u);
  // The page estimate is min(4 pages, two inputs of 0x30140 loadable bytes:
  // (0x60280 >> 16) + 5 = 11).
  EXPECT_EQ(g->page_gotno, 4u);
  EXPECT_EQ(g->local_gotno, 2u + 4u + 4u);  // reserved, pages, three locals and "use"
  EXPECT_EQ(g->assigned_gotno, 2u);
  EXPECT_EQ(g->tls_gotno, 3u);
  EXPECT_EQ(g->relocs, 0u);
  EXPECT_EQ(link.htab()->sgot->size, (10u + 2u + 3u) * 4u);
  EXPECT_EQ(g->next, nullptr);
  EXPECT_EQ(mips_elf_kix_got(a, 0), g);
  EXPECT_EQ(mips_elf_kix_got(b, 0), g);
  EXPECT_EQ(mips_elf_kix_got(link.output(), 0), g);
  EXPECT_EQ(g->tls_assigned_gotno, 15u);
  // The TLS entries follow the twelve others, in some order.
  mips_got_entry ldm_key{};
  ldm_key.akix = a;
  ldm_key.tls_type = GOT_TLS_LDM;
  auto *ldm = static_cast<mips_got_entry *>(htab_find(g->got_entries, &ldm_key));
  mips_got_entry *ie = find_global(g, b, x, GOT_TLS_IE);
  ASSERT_TRUE(ldm && ie);
  // LDM at 12 and IE at 14, or IE at 12 and LDM at 13.
  if (ldm->gotidx == 12 * 4)
    EXPECT_EQ(ie->gotidx, 14 * 4);
  else
    EXPECT_TRUE(ie->gotidx == 12 * 4 && ldm->gotidx == 13 * 4) << ldm->gotidx << " " << ie->gotidx;
  EXPECT_TRUE(g_assertions.empty());
}

TEST(MipsGotLayout, OneGotHoldsUpTo65519Bytes) {
  // 16000 four-byte entries fit; 16500 need a second GOT.
  for (const unsigned int entries : {16000u, 16500u}) {
    SCOPED_TRACE(entries);
    GotLink link(&kix_elf32_tradbigmips_vec);
    kix *a = link.add_input("got-o32be.o");
    ASSERT_NE(a, nullptr);
    for (unsigned int i = 0; i < entries - 2; i++)
      ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 1, i * 4, link.info(), R_MIPS_GOT_DISP));
    ASSERT_TRUE(link.lay_out());
    mips_got_info *g = link.master();
    if (entries == 16000) {
      EXPECT_EQ(g->next, nullptr);
      EXPECT_EQ(link.htab()->sgot->size, 64000u);
    } else {
      // The input's GOT is too big to be the primary, which the output
      // gets empty: 2 reserved entries, then 2 more and the input's locals.
      mips_got_info *primary = mips_elf_kix_got(link.output(), 0);
      ASSERT_NE(g->next, nullptr);
      EXPECT_EQ(g->next, mips_elf_kix_got(a, 0));
      EXPECT_EQ(g->next->next, primary);
      EXPECT_EQ(primary->next, g);
      EXPECT_EQ(primary->local_gotno, 2u);
      EXPECT_EQ(link.htab()->sgot->size, (2u + 2u + entries - 2) * 4u);
    }
  }
}

// Two inputs of 9000 global symbols each: together they pass the 16377
// entries one 32-bit GOT may hold, so the second input gets a GOT of its own
// after the primary, which holds every global symbol.
TEST(MipsGotLayout, MultiGotSplitsInputsAndKeepsEveryGlobalInThePrimary) {
  GotLink link(&kix_elf32_tradbigmips_vec);
  kix *a = link.add_input("got-o32be.o");
  kix *b = link.add_input("got-o32be.o");
  ASSERT_TRUE(a && b);
  constexpr unsigned int n = 9000;
  std::vector<elf_link_hash_entry *> syms_a, syms_b;
  for (unsigned int i = 0; i < n; i++) {
    syms_a.push_back(link.undefined("a" + std::to_string(i)));
    syms_b.push_back(link.undefined("b" + std::to_string(i)));
    ASSERT_TRUE(mips_elf_record_global_got_symbol(syms_a.back(), a, link.info(), 1, R_MIPS_CALL16));
    ASSERT_TRUE(mips_elf_record_global_got_symbol(syms_b.back(), b, link.info(), 1, R_MIPS_CALL16));
  }
  // One lazy stub candidate of each input.
  reinterpret_cast<mips_elf_link_hash_entry *>(syms_a[0])->needs_lazy_stub = 1;
  reinterpret_cast<mips_elf_link_hash_entry *>(syms_b[0])->needs_lazy_stub = 1;
  link.htab()->lazy_stub_count = 2;

  ASSERT_TRUE(link.lay_out());
  mips_got_info *master = link.master();
  mips_got_info *ga = mips_elf_kix_got(a, 0);
  mips_got_info *gb = mips_elf_kix_got(b, 0);
  ASSERT_TRUE(ga && gb);
  ASSERT_NE(ga, gb);
  EXPECT_EQ(mips_elf_kix_got(link.output(), 0), ga);  // the primary

  // The list runs backwards from the master: b's GOT, then the primary.
  EXPECT_EQ(master->next, gb);
  EXPECT_EQ(gb->next, ga);
  EXPECT_EQ(ga->next, master);

  EXPECT_EQ(master->global_gotno, 2 * n);
  EXPECT_EQ(master->reloc_only_gotno, n);
  EXPECT_EQ(ga->global_gotno, 2 * n);
  EXPECT_EQ(ga->assigned_gotno, 2u);
  EXPECT_EQ(ga->local_gotno, 2u);
  EXPECT_EQ(gb->assigned_gotno, 2u + 2 * n + 2u);
  EXPECT_EQ(gb->local_gotno, 2u + 2 * n + 2u);
  EXPECT_EQ(gb->global_gotno, n);
  EXPECT_EQ(link.htab()->sgot->size, (2u + 2 * n + 2u + n) * 4u);

  // a's symbols are referenced by the primary (normal area); b's only by
  // the secondary GOT, so the primary holds them for dynamic relocations.
  EXPECT_EQ(reinterpret_cast<mips_elf_link_hash_entry *>(syms_a[5])->global_got_area, unsigned(GGA_NORMAL));
  EXPECT_EQ(reinterpret_cast<mips_elf_link_hash_entry *>(syms_b[5])->global_got_area,
            unsigned(GGA_RELOC_ONLY));

  // The secondary GOT's globals take the slots after its locals.
  std::set<long> indices;
  for (elf_link_hash_entry *h : syms_b) {
    mips_got_entry *e = find_global(gb, b, h);
    ASSERT_NE(e, nullptr);
    indices.insert(e->gotidx);
    EXPECT_EQ(mips_elf_global_got_index(link.output(), b, link.info(), h, R_MIPS_CALL16),
              static_cast<kix_vma>(e->gotidx));
  }
  EXPECT_EQ(indices.size(), n);
  EXPECT_EQ(*indices.begin(), static_cast<long>(gb->local_gotno * 4));
  EXPECT_EQ(*indices.rbegin(), static_cast<long>((gb->local_gotno + n - 1) * 4));

  // GP of an input is the start of its GOT.
  EXPECT_EQ(mips_elf_adjust_gp(link.output(), master, a), 0u);
  EXPECT_EQ(mips_elf_adjust_gp(link.output(), master, b), (2u + 2 * n) * 4u);
  // Calls through the secondary GOT lose their lazy stubs.
  EXPECT_TRUE(reinterpret_cast<mips_elf_link_hash_entry *>(syms_a[0])->needs_lazy_stub);
  EXPECT_FALSE(reinterpret_cast<mips_elf_link_hash_entry *>(syms_b[0])->needs_lazy_stub);
  EXPECT_EQ(link.htab()->lazy_stub_count, 1u);
  EXPECT_TRUE(g_assertions.empty());
}

// ---------------------------------------------------------------------------
// Lookups at relocation time.

TEST(MipsGotLookups, LocalEntriesAreMadeOnceUntilTheAreaIsFull) {
  GotLink link(&kix_elf32_tradbigmips_vec);
  kix *a = link.add_input("got-o32be.o");
  ASSERT_NE(a, nullptr);
  kix_link_info *info = link.info();
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 2, 0, info, R_MIPS_GOT_DISP));
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 2, 8, info, R_MIPS_GOT_DISP));
  ASSERT_TRUE(link.lay_out());
  ASSERT_EQ(link.master()->local_gotno, 4u);  // two reserved, two local

  kix_vma offset = 0;
  EXPECT_EQ(mips_elf_got_page(link.output(), a, info, 0x12348000, &offset), 8u);
  EXPECT_EQ(offset, static_cast<kix_vma>(-0x8000));
  EXPECT_EQ(link.got_word(8), 0x12350000u);
  // The same page again, and the high part of a GOT16 against a local
  // symbol: high(0x1234fff0) = 0x1235.
  EXPECT_EQ(mips_elf_got_page(link.output(), a, info, 0x1234fff0, nullptr), 8u);
  EXPECT_EQ(mips_elf_got16_entry(link.output(), a, info, 0x1234fff0, 0), 8u);
  EXPECT_EQ(mips_elf_local_got_index(link.output(), a, info, 0x400000, 2, nullptr, R_MIPS_GOT_DISP), 12u);
  EXPECT_EQ(link.got_word(12), 0x400000u);

  kix_test::captured_errors errors;
  EXPECT_EQ(mips_elf_got16_entry(link.output(), a, info, 0x500000, 1), static_cast<kix_vma>(-1));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "not enough GOT space for local GOT entries");
  EXPECT_EQ(htab_elements(link.master()->got_entries), 4u);  // the failed one left nothing

  // GOT offsets are relative to GP.
  _kix_set_gp_value(link.output(), 0x10000 + 0x7ff0);
  EXPECT_EQ(mips_elf_got_offset_from_index(info, link.output(), a, 12), static_cast<kix_vma>(12 - 0x7ff0));
}

TEST(MipsGotLookups, StaticTlsSlotsHoldTheirFinalValues) {
  for (const kix_target *vec : {&kix_elf32_tradbigmips_vec, &kix_elf64_tradlittlemips_vec}) {
    SCOPED_TRACE(vec->name);
    const bool b64 = vec == &kix_elf64_tradlittlemips_vec;
    GotLink link(vec);
    kix *a = link.add_input(b64 ? "got-n64be.o" : "got-o32be.o");
    ASSERT_NE(a, nullptr);
    kix_link_info *info = link.info();
    asection *bss = kix_get_section_by_name(a, ".bss");
    bss->output_section = bss;
    bss->vma = 0x20000;
    elf_link_hash_entry *v = link.defined("v", bss, 0x40);
    ASSERT_TRUE(mips_elf_record_global_got_symbol(v, a, info, 0, R_MIPS_TLS_GD));
    ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 0, 0, info, R_MIPS_TLS_LDM));
    ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 4, 0, info, R_MIPS_TLS_GOTTPREL));
    ASSERT_TRUE(link.lay_out());
    elf_hash_table(info)->tls_sec = bss;

    auto word = [b64](kix_vma v) { return b64 ? v : v & 0xffffffff; };
    const kix_vma gd = mips_elf_global_got_index(link.output(), a, info, v, R_MIPS_TLS_GD);
    const unsigned int size = b64 ? 8 : 4;
    ASSERT_NE(gd, static_cast<kix_vma>(-1));
    EXPECT_EQ(link.got_word(gd), 1u);
    EXPECT_EQ(link.got_word(gd + size), word(0x20040 - (0x20000 + 0x8000)));
    const kix_vma ldm = mips_elf_local_got_index(link.output(), a, info, 0, 9, nullptr, R_MIPS_TLS_LDM);
    EXPECT_EQ(link.got_word(ldm), 1u);
    EXPECT_EQ(link.got_word(ldm + size), 0u);
    const kix_vma ie =
        mips_elf_local_got_index(link.output(), a, info, 0x20100, 4, nullptr, R_MIPS_TLS_GOTTPREL);
    EXPECT_EQ(link.got_word(ie), word(0x20100 - (0x20000 + 0x7000)));
    // Each slot is written once.
    link.htab()->sgot->contents[gd] ^= 0xff;
    const kix_byte kept = link.htab()->sgot->contents[gd];
    mips_elf_global_got_index(link.output(), a, info, v, R_MIPS_TLS_GD);
    EXPECT_EQ(link.htab()->sgot->contents[gd], kept);
    EXPECT_TRUE(g_assertions.empty());
  }
}

TEST(MipsGotLookups, VxWorksRelocatesEachNewLocalEntry) {
  GotLink link(&kix_elf32_tradbigmips_vec);
  _kix_elf_link_hash_table_free(link.info()->hash);
  link.info()->hash = _kix_mips_vxworks_link_hash_table_create(link.output());
  kix *a = link.add_input("got-o32be.o");
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(mips_elf_record_local_got_symbol(a, 2, 0, link.info(), R_MIPS_GOT16));
  ASSERT_TRUE(link.lay_out());
  // Three reserved entries and no page estimate.
  EXPECT_EQ(link.htab()->reserved_gotno, 3u);
  EXPECT_EQ(link.master()->local_gotno, 4u);
  asection *rela = mips_elf_rel_dyn_section(link.info(), 1);
  ASSERT_NE(rela, nullptr);
  std::vector<kix_byte> contents(12, 0);
  rela->contents = contents.data();
  rela->size = contents.size();
  EXPECT_EQ(mips_elf_local_got_index(link.output(), a, link.info(), 0x1234, 2, nullptr, R_MIPS_GOT16), 12u);
  EXPECT_EQ(mips_elf_local_got_index(link.output(), a, link.info(), 0x1234, 2, nullptr, R_MIPS_GOT16), 12u);
  // {the entry's address, R_MIPS_32 against no symbol, the value}
  const std::vector<kix_byte> want = {0x00, 0x01, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x12, 0x34};
  EXPECT_EQ(contents, want);
  EXPECT_EQ(rela->reloc_count, 1u);
  EXPECT_EQ(link.got_word(12), 0x1234u);
  rela->contents = nullptr;
  EXPECT_TRUE(g_assertions.empty());
}

// ---------------------------------------------------------------------------
// Dynamic relocation records.

TEST(MipsGotDynamicRelocs, RecordsOfBothClassesAndNoneOutsideTheSection) {
  struct record_case {
    const kix_target *vec;
    std::vector<unsigned char> bytes;
  };
  const record_case cases[] = {
      {&kix_elf32_tradbigmips_vec, {0x00, 0x01, 0x23, 0x44, 0x00, 0x00, 0x05, 0x26}},
      {&kix_elf32_tradlittlemips_vec, {0x44, 0x23, 0x01, 0x00, 0x26, 0x05, 0x00, 0x00}},
      // 64-bit: offset, symbol, then the three types last to first.
      {&kix_elf64_tradbigmips_vec,
       {0, 0, 0, 0, 0x00, 0x01, 0x23, 0x44, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x28}},
  };
  for (const record_case &c : cases) {
    SCOPED_TRACE(c.vec->name);
    GotLink link(c.vec);
    const unsigned int rec = static_cast<unsigned int>(c.bytes.size());
    asection sreloc{};
    std::vector<kix_byte> contents(2 * rec, 0xaa);
    sreloc.contents = contents.data();
    sreloc.size = contents.size();
    const int type = rec == 16 ? R_MIPS_TLS_DTPMOD64 : R_MIPS_TLS_DTPMOD32;
    mips_elf_output_dynamic_relocation(link.output(), &sreloc, 1, 5, type, 0x12344);
    EXPECT_EQ(std::vector<kix_byte>(contents.begin() + rec, contents.end()), c.bytes);
    EXPECT_EQ(contents[0], 0xaa);
    EXPECT_TRUE(g_assertions.empty());
    mips_elf_output_dynamic_relocation(link.output(), &sreloc, 2, 5, type, 0x12344);
    EXPECT_EQ(g_assertions.size(), 1u);
  }
}

}  // namespace
