// How a MIPS link reaches each dynamic symbol (lazy-binding stub, PLT entry,
// copy relocation or dynamic relocations), the reservation of dynamic
// relocations, and the sizing of the dynamic object's sections with the
// dynamic tags it adds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "elf-link.h"
#include "elfxx-mips-link.h"
#include "kix_test_support.h"
#include "kixlink.h"
#include "mips_got_link.h"

namespace {

using mips_got_link::GotLink;
// Bound by reference to the harness's own vector, so a report made inside a call under test shows
// up here without a fresh fetch.
std::vector<kix_test::assertion_report> &g_assertions = kix_test::assertion_reports();

// A link whose dynamic sections were made, as the dynamic-sections hook
// leaves them: .interp for an executable, .dynamic, .rld_map, .plt, .rel.plt,
// .MIPS.stubs, .dynbss, .got, .got.plt and .rel.dyn.
class DynamicLink : public GotLink {
 public:
  // A constructor cannot use ASSERT, so a failed input leaves in_ null and returns before any
  // section is made; tests check input() for null before going on.
  explicit DynamicLink(const kix_target *vec, bool shared = false, const char *input = "got-o32be.o")
      : GotLink(vec) {
    info()->shared = shared;
    info()->executable = !shared;
    in_ = add_input(input);
    if (in_ == nullptr) return;
    mips_elf_link_hash_table *t = htab();
    if (!shared) interp_ = linker_section(".interp");
    dynamic_ = linker_section(".dynamic");
    linker_section(".rld_map");
    t->splt = linker_section(".plt");
    t->srelplt = linker_section(".rel.plt");
    t->sstubs = linker_section(".MIPS.stubs");
    // Takes the space of copied variables: the copy relocation test expects an 8-byte variable to
    // grow it from 0 to 8.
    t->sdynbss = kix_make_section_anyway_with_flags(in_, ".dynbss", SEC_ALLOC | SEC_LINKER_CREATED);
    mips_elf_rel_dyn_section(info(), 1);
    t->root.dynamic_sections_created = 1;
  }
  // The body runs before GotLink's destructor, so the base class does not meet a contents pointer
  // that sizing aimed at a constant instead of allocated memory. Shared links have no interp_,
  // hence the null check.
  ~DynamicLink() {
    if (interp_ != nullptr) interp_->contents = nullptr;  // a constant string
  }

  kix *input() { return in_; }
  asection *rel_dyn() { return mips_elf_rel_dyn_section(info(), 0); }

  // The tags of .dynamic in order.
  std::vector<kix_vma> tags() {
    // Decodes the raw contents, so both the order and the stored form of the tags are checked. The
    // loop takes a record if all of it lies within size: with 8-byte records, 144 bytes give 18
    // tags, and a size of 0 gives an empty list without touching contents.
    std::vector<kix_vma> out;
    const elf_backend_data *bed = get_elf_backend_data(in_);
    for (kix_size_type off = 0; off + bed->s->sizeof_dyn <= dynamic_->size; off += bed->s->sizeof_dyn) {
      Elf_Internal_Dyn dyn{};
      bed->s->swap_dyn_in(in_, dynamic_->contents + off, &dyn);
      out.push_back(dyn.d_tag);
    }
    return out;
  }

  // An undefined function that calls reach (as the scan leaves it).
  mips_elf_link_hash_entry *called(const char *name) {
    // The cast back to the MIPS entry relies on root, the generic entry, being its first member.
    // Neither no_fn_stub nor has_static_relocs is set here; tests that want a PLT entry set both.
    elf_link_hash_entry *h = undefined(name);
    h->needs_plt = 1;
    h->type = STT_FUNC;
    h->ref_regular = 1;
    return reinterpret_cast<mips_elf_link_hash_entry *>(h);
  }

  asection *interp_ = nullptr;

 private:
  kix *in_ = nullptr;
  asection *dynamic_ = nullptr;
};

// Standard MIPS starts .rel.dyn with a null record, so the first reservation adds one record more
// than asked: with 8-byte records (1 + 1) * 8 = 16, then 16 + 2 * 8 = 32. The 64-bit records take
// 16 bytes, giving 32 and 64. VxWorks has 12-byte records with addends and no null record: 12,
// then 12 + 2 * 12 = 36.
TEST(MipsDynamicRelocs, TheFirstReservationAlsoReservesTheNullRecord) {
  struct reserve_case {
    const kix_target *vec;
    kix_link_hash_table *(*create)(kix *);
    const char *input;
    kix_size_type first, second;  // sizes after reserving 1, then 2 more
  };
  const reserve_case cases[] = {
      {&kix_elf32_tradbigmips_vec, _kix_mips_elf_link_hash_table_create, "got-o32be.o", 16, 32},
      {&kix_elf64_tradbigmips_vec, _kix_mips_elf_link_hash_table_create, "got-n64be.o", 32, 64},
      {&kix_elf32_tradbigmips_vec, _kix_mips_vxworks_link_hash_table_create, "got-o32be.o", 12, 36},
  };
  for (const reserve_case &c : cases) {
    SCOPED_TRACE(c.vec->name);
    GotLink link(c.vec);
    // The standard table is freed and replaced before the input and the section are added, so that
    // both reservations below see the VxWorks kind of table.
    if (c.create != _kix_mips_elf_link_hash_table_create) {
      _kix_elf_link_hash_table_free(link.info()->hash);
      link.info()->hash = c.create(link.output());
    }
    kix *in = link.add_input(c.input);
    ASSERT_NE(in, nullptr);
    asection *s = mips_elf_rel_dyn_section(link.info(), 1);
    ASSERT_NE(s, nullptr);
    mips_elf_allocate_dynamic_relocations(in, link.info(), 1);
    EXPECT_EQ(s->size, c.first);
    mips_elf_allocate_dynamic_relocations(in, link.info(), 2);
    EXPECT_EQ(s->size, c.second);
    // The count covers the null record alone; reserving records changes the size, not the count.
    EXPECT_EQ(s->reloc_count, c.create == _kix_mips_vxworks_link_hash_table_create ? 0u : 1u);
  }
}

// ---------------------------------------------------------------------------
// Adjusting dynamic symbols.

TEST(MipsAdjustDynamicSymbol, CallsOnlyGetALazyStubWithOrWithoutPlts) {
  // Both rounds end alike: permission to use PLTs does not matter while the symbol is only called.
  // The adjustment marks and counts the stub but gives it no place yet, so plist stays null.
  for (const bool plts : {false, true}) {
    DynamicLink link(&kix_elf32_tradbigmips_vec);
    ASSERT_NE(link.input(), nullptr);
    if (plts) _kix_mips_elf_use_plts_and_copy_relocs(link.info());
    mips_elf_link_hash_entry *f = link.called("f");
    ASSERT_TRUE(_kix_mips_elf_adjust_dynamic_symbol(link.info(), &f->root));
    EXPECT_TRUE(f->needs_lazy_stub);
    EXPECT_EQ(link.htab()->lazy_stub_count, 1u);
    EXPECT_EQ(f->root.plt.plist, nullptr);
    EXPECT_EQ(link.htab()->plt_mips_offset, 0u);
  }
}

TEST(MipsAdjustDynamicSymbol, AddressTakenFunctionsGetPltEntriesWhenAllowed) {
  DynamicLink link(&kix_elf32_tradbigmips_vec);
  ASSERT_NE(link.input(), nullptr);
  mips_elf_link_hash_table *htab = link.htab();
  _kix_mips_elf_use_plts_and_copy_relocs(link.info());
  mips_elf_link_hash_entry *f = link.called("f");
  // no_fn_stub rules out the lazy stub that a plain call gets, and has_static_relocs says that
  // code refers to the address directly, so a PLT entry has to stand in for the function.
  f->no_fn_stub = 1;
  f->has_static_relocs = 1;
  f->possibly_dynamic_relocs = 2;
  mips_elf_link_hash_entry *g = link.called("g");
  g->no_fn_stub = 1;
  g->has_static_relocs = 1;
  // Entries are handed out in the order of these calls: f takes offset 0 and slot 2, g takes
  // offset 16 and slot 3, which leaves the running totals at 32 bytes and slot 4.
  ASSERT_TRUE(_kix_mips_elf_adjust_dynamic_symbol(link.info(), &f->root));
  ASSERT_TRUE(_kix_mips_elf_adjust_dynamic_symbol(link.info(), &g->root));

  EXPECT_FALSE(f->needs_lazy_stub);
  auto *pf = static_cast<plt_entry *>(f->root.plt.plist);
  auto *pg = static_cast<plt_entry *>(g->root.plt.plist);
  ASSERT_TRUE(pf && pg);
  // o32 without microMIPS: standard entries of 16 bytes, and the first two
  // .got.plt slots are the dynamic linker's.
  EXPECT_TRUE(pf->need_mips);
  EXPECT_FALSE(pf->need_comp);
  EXPECT_EQ(pf->mips_offset, 0u);
  EXPECT_EQ(pg->mips_offset, 16u);
  EXPECT_EQ(pf->comp_offset, static_cast<kix_vma>(-1));
  EXPECT_EQ(pf->gotplt_index, 2u);
  EXPECT_EQ(pg->gotplt_index, 3u);
  EXPECT_EQ(htab->plt_mips_offset, 32u);
  EXPECT_EQ(htab->plt_got_index, 4u);
  EXPECT_EQ(htab->plt_mips_entry_size, 16u);
  EXPECT_EQ(htab->plt_comp_entry_size, 16u);
  // Alignments are powers of two: 2^5 is 32 bytes for .plt, and 2^2 is one 4-byte slot for
  // .got.plt.
  EXPECT_EQ(htab->splt->alignment_power, 5u);
  EXPECT_EQ(htab->sgotplt->alignment_power, 2u);
  // Two records of 8 bytes; unlike .rel.dyn, this section gets no null record.
  EXPECT_EQ(htab->srelplt->size, 16u);  // two jump-slot records
  EXPECT_TRUE(f->use_plt_entry);        // its address in an executable
  // With the address of f fixed at its PLT entry, the link can resolve the references itself and
  // gives up the two dynamic relocations.
  EXPECT_EQ(f->possibly_dynamic_relocs, 0u);
}

TEST(MipsAdjustDynamicSymbol, CopyRelocationsNeedPltsAndAnExecutable) {
  for (const bool plts : {false, true}) {
    SCOPED_TRACE(plts);
    DynamicLink link(&kix_elf32_tradbigmips_vec);
    ASSERT_NE(link.input(), nullptr);
    if (plts) _kix_mips_elf_use_plts_and_copy_relocs(link.info());
    // Data of a shared object that non-PIC code addresses directly.
    asection *bss = kix_get_section_by_name(link.input(), ".bss");
    // Defined in the input's .bss first, then turned into a shared object's symbol by swapping
    // def_regular for def_dynamic.
    elf_link_hash_entry *h = link.defined("var", bss, 0x14);
    h->def_regular = 0;
    h->def_dynamic = 1;
    h->ref_regular = 1;
    h->type = STT_OBJECT;
    h->size = 8;
    auto *hm = reinterpret_cast<mips_elf_link_hash_entry *>(h);
    hm->has_static_relocs = 1;
    hm->possibly_dynamic_relocs = 1;
    kix_test::captured_errors errors;
    const bool ok = _kix_mips_elf_adjust_dynamic_symbol(link.info(), h);
    // Without copy relocations a direct reference to another module's data cannot be met, so the
    // adjustment must fail with one message and an error code.
    if (!plts) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(kix_get_error(), kix_error_bad_value);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].text, "non-dynamic relocations refer to dynamic symbol var");
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_TRUE(h->needs_copy);
    EXPECT_EQ(hm->possibly_dynamic_relocs, 0u);
    EXPECT_EQ(link.rel_dyn()->size, 16u);  // the null record and the copy
    // The symbol now names the executable's own copy, which gives the direct references an address
    // known in the link.
    EXPECT_EQ(h->root.u.def.section, link.htab()->sdynbss);
    EXPECT_EQ(link.htab()->sdynbss->size, 8u);
  }
}

TEST(MipsAdjustDynamicSymbol, WeakDefinitionsTakeTheirAliasesValue) {
  DynamicLink link(&kix_elf32_tradbigmips_vec);
  ASSERT_NE(link.input(), nullptr);
  asection *bss = kix_get_section_by_name(link.input(), ".bss");
  elf_link_hash_entry *strong = link.defined("strong", bss, 0x40);
  // Starts at .text + 0, away from the alias at .bss + 0x40, so that taking over both the section
  // and the value is visible.
  elf_link_hash_entry *weak = link.defined("weak", kix_get_section_by_name(link.input(), ".text"), 0);
  weak->root.type = kix_link_hash_defweak;
  weak->u.weakdef = strong;
  ASSERT_TRUE(_kix_mips_elf_adjust_dynamic_symbol(link.info(), weak));
  EXPECT_EQ(weak->root.u.def.section, bss);
  EXPECT_EQ(weak->root.u.def.value, 0x40u);
}

// ---------------------------------------------------------------------------
// Dynamic relocations of global symbols.

TEST(MipsAllocateDynrelocs, SharedOutputsReserveAndMoveTheSymbolToTheRelocOnlyArea) {
  DynamicLink link(&kix_elf32_tradbigmips_vec, true);
  ASSERT_NE(link.input(), nullptr);
  asection *text = kix_get_section_by_name(link.input(), ".text");
  elf_link_hash_entry *h = link.defined("data", text, 0);
  auto *hm = reinterpret_cast<mips_elf_link_hash_entry *>(h);
  // Three relocations take 3 * 8 bytes after the 8-byte null record, 32 in all. Because
  // readonly_reloc is set, the output must also be flagged as having text relocations.
  hm->possibly_dynamic_relocs = 3;
  hm->readonly_reloc = 1;
  // A hidden undefined weak symbol gets no dynamic relocation.
  elf_link_hash_entry *weak = link.undefined("weak");
  weak->root.type = kix_link_hash_undefweak;
  // No other module can supply a hidden symbol, so nothing is left to the dynamic linker; a
  // reservation for it would make the total 40 instead of 32.
  weak->other = STV_HIDDEN;
  reinterpret_cast<mips_elf_link_hash_entry *>(weak)->possibly_dynamic_relocs = 1;

  EXPECT_TRUE(allocate_dynrelocs(h, link.info()));
  EXPECT_TRUE(allocate_dynrelocs(weak, link.info()));
  EXPECT_EQ(hm->global_got_area, unsigned(GGA_RELOC_ONLY));
  EXPECT_FALSE(hm->got_only_for_calls);
  EXPECT_EQ(link.rel_dyn()->size, 8u + 3 * 8u);
  EXPECT_EQ(link.info()->flags & 4u, 4u);  // DF_TEXTREL
}

TEST(MipsAllocateDynrelocs, ExecutablesLeaveTheirOwnDefinitionsAlone) {
  DynamicLink link(&kix_elf32_tradbigmips_vec);
  ASSERT_NE(link.input(), nullptr);
  elf_link_hash_entry *h = link.defined("data", kix_get_section_by_name(link.input(), ".bss"), 0);
  auto *hm = reinterpret_cast<mips_elf_link_hash_entry *>(h);
  // The address of an own definition is known in the link, so not even the null record is
  // reserved. The undefined symbol below then brings 8 + 2 * 8 = 24 bytes.
  hm->possibly_dynamic_relocs = 2;
  EXPECT_TRUE(allocate_dynrelocs(h, link.info()));
  EXPECT_EQ(hm->global_got_area, unsigned(GGA_NONE));
  EXPECT_EQ(link.rel_dyn()->size, 0u);
  // A symbol of a shared object does need them.
  elf_link_hash_entry *u = link.undefined("ext");
  reinterpret_cast<mips_elf_link_hash_entry *>(u)->possibly_dynamic_relocs = 2;
  EXPECT_TRUE(allocate_dynrelocs(u, link.info()));
  EXPECT_EQ(link.rel_dyn()->size, 24u);
}

// ---------------------------------------------------------------------------
// Sizing the dynamic sections.

TEST(MipsSizeDynamicSections, ExecutableSectionsAndTags) {
  struct exec_case {
    flagword e_flags;
    kix_size_type plt_size;  // after sizing, with 16 bytes of entries
  };
  // MIPS I cannot interlock loads: a nop follows the last entry.
  for (const exec_case c : {exec_case{0x00001000, 16 + 4}, exec_case{0x50001000, 16}}) {
    SCOPED_TRACE(c.e_flags);
    DynamicLink link(&kix_elf32_tradbigmips_vec);
    ASSERT_NE(link.input(), nullptr);
    elf_elfheader(link.output())->e_flags = c.e_flags;
    link.htab()->splt->size = 16;  // as if the PLT were sized already
    // Without this, .rel.dyn would stay empty and be excluded, as in the shared-object test, and
    // the tags 17, 18 and 19 would be absent.
    mips_elf_allocate_dynamic_relocations(link.input(), link.info(), 1);
    ASSERT_TRUE(_kix_mips_elf_size_dynamic_sections(link.output(), link.info()));

    ASSERT_NE(link.interp_, nullptr);
    // The 18 characters of the path and the terminating null.
    EXPECT_EQ(link.interp_->size, 19u);
    EXPECT_STREQ(reinterpret_cast<const char *>(link.interp_->contents), "/usr/lib/libc.so.1");
    EXPECT_EQ(link.htab()->splt->size, c.plt_size);
    EXPECT_NE(link.htab()->splt->contents, nullptr);
    asection *rld_map = kix_get_section_by_name(link.input(), ".rld_map");
    EXPECT_EQ(rld_map->size, 4u);
    EXPECT_NE(rld_map->contents, nullptr);
    // .rel.dyn keeps its count; the relocation sorting of the ELF linker is off.
    EXPECT_EQ(link.rel_dyn()->reloc_count, 1u);
    EXPECT_FALSE(link.info()->combreloc);
    // Nothing went into .rel.plt, .MIPS.stubs or .got.plt.
    EXPECT_TRUE(link.htab()->srelplt->flags & SEC_EXCLUDE);
    EXPECT_TRUE(link.htab()->sstubs->flags & SEC_EXCLUDE);
    EXPECT_TRUE(link.htab()->sgotplt->flags & SEC_EXCLUDE);
    // The two reserved GOT entries.
    EXPECT_EQ(link.htab()->sgot->size, 8u);
    EXPECT_NE(link.htab()->sgot->contents, nullptr);

    // The input, and so the dynamic object, was read through the
    // IRIX-compatible default vector, which adds DT_MIPS_HIPAGENO.
    const std::vector<kix_vma> want = {
        0x70000016, 21,         3,          17,         18,         19, 0x70000001, 0x70000005, 0x70000006,
        0x7000000a, 0x70000011, 0x70000012, 0x70000013, 0x70000014, 20, 23,         2,          0x70000032};
    EXPECT_EQ(link.tags(), want);
  }
}

TEST(MipsSizeDynamicSections, SharedObjectsHaveNeitherRldMapNorDebug) {
  DynamicLink link(&kix_elf64_tradbigmips_vec, true, "got-n64be.o");
  ASSERT_NE(link.input(), nullptr);
  ASSERT_TRUE(_kix_mips_elf_size_dynamic_sections(link.output(), link.info()));
  EXPECT_EQ(link.interp_, nullptr);
  EXPECT_TRUE(link.rel_dyn()->flags & SEC_EXCLUDE);
  // Two reserved entries again, now of 8 bytes each.
  EXPECT_EQ(link.htab()->sgot->size, 16u);
  // Compared with the executable's list, the leading 0x70000016 and 21 are absent, and so are 17,
  // 18 and 19 because .rel.dyn is empty.
  const std::vector<kix_vma> want = {3,          0x70000001, 0x70000005, 0x70000006,
                                     0x7000000a, 0x70000011, 0x70000012, 0x70000013};
  EXPECT_EQ(link.tags(), want);
}

TEST(MipsSizeDynamicSections, AFailedLazyStubLayoutFailsTheSizing) {
  DynamicLink link(&kix_elf32_tradbigmips_vec);
  ASSERT_NE(link.input(), nullptr);
  // A stub is wanted but there is no stub section to put it in.
  mips_elf_link_hash_entry *f = link.called("f");
  // The adjustment runs while the section still exists and counts one stub. Taking the section
  // away afterwards leaves a count with nowhere to put the stub, so the layout must report an
  // assertion and its failure must come back through the sizing.
  ASSERT_TRUE(_kix_mips_elf_adjust_dynamic_symbol(link.info(), &f->root));
  link.htab()->sstubs = nullptr;
  EXPECT_FALSE(_kix_mips_elf_size_dynamic_sections(link.output(), link.info()));
  EXPECT_FALSE(g_assertions.empty());
}

TEST(MipsCountSectionDynsyms, OnlySharedOutputsCountTheirAllocatedSections) {
  for (const bool shared : {false, true}) {
    GotLink link(&kix_elf32_tradbigmips_vec);
    link.info()->shared = shared;
    kix *out = link.output();
    kix_make_section_anyway_with_flags(out, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE);
    kix_make_section_anyway_with_flags(out, ".data", SEC_ALLOC | SEC_LOAD | SEC_DATA);
    kix_make_section_anyway_with_flags(out, ".comment", SEC_HAS_CONTENTS);
    kix_make_section_anyway_with_flags(out, ".gone", SEC_ALLOC | SEC_EXCLUDE);
    // .comment is not allocated and .gone is excluded, so .text and .data are left to count; an
    // executable needs no section symbols at all.
    EXPECT_EQ(count_section_dynsyms(out, link.info()), shared ? 2u : 0u);
  }
}

}  // namespace
