// What the MIPS back end learns from its inputs before layout: the MIPS
// special section indices and compressed-code values of added symbols, the
// output-symbol hook, the MIPS16 stub sections kept or dropped, and the
// relocation scan's refusal of damaged relocations
// (tests/fixtures/link-mips-relocate).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elfxx-mips-link.h"
#include "kix_test_support.h"
#include "mips_section_link.h"

namespace {

using mips_section_link::StaticLink;

constexpr mips_section_link::layout any_layout{0x400000, 0x410000, 0x410100, 0x418000};

Elf_Internal_Sym symbol(unsigned int shndx, kix_vma value, kix_vma size, unsigned char info = 0x11,
                        unsigned char other = 0) {
  Elf_Internal_Sym s{};
  s.st_shndx = shndx;
  s.st_value = value;
  s.st_size = size;
  s.st_info = info;
  s.st_other = other;
  return s;
}

struct hook_result {
  bool ok;
  const char *name;
  asection *sec;
  kix_vma value;
};

hook_result add_symbol(StaticLink &link, const char *name, Elf_Internal_Sym sym,
                       asection *sec = kix_und_section_ptr) {
  hook_result r{false, name, sec, sym.st_value};
  flagword flags = KIX_SYM_GLOBAL;
  r.ok = _kix_mips_elf_add_symbol_hook(link.input(), &link.info(), &sym, &r.name, &flags, &r.sec, &r.value);
  return r;
}

// The input's GP size is 8 (the usual default): commons up to 8 bytes are
// small commons.
TEST(MipsAddSymbolHook, SpecialSectionIndices) {
  StaticLink link("static-o32be.o", any_layout);
  ASSERT_TRUE(link.ok());
  kix_set_gp_size(link.input(), 8);

  hook_result small = add_symbol(link, "c8", symbol(SHN_COMMON, 4, 8), kix_com_section_ptr);
  ASSERT_TRUE(small.ok);
  ASSERT_NE(small.sec, nullptr);
  EXPECT_STREQ(small.sec->name, ".scommon");
  EXPECT_NE(small.sec->flags & SEC_IS_COMMON, 0u);
  EXPECT_EQ(small.value, 8u);  // the size, which the common code reads

  hook_result big = add_symbol(link, "c9", symbol(SHN_COMMON, 4, 9), kix_com_section_ptr);
  EXPECT_EQ(big.sec, kix_com_section_ptr);
  EXPECT_EQ(big.value, 4u);
  hook_result tls = add_symbol(link, "t", symbol(SHN_COMMON, 4, 4, 0x16), kix_com_section_ptr);
  EXPECT_EQ(tls.sec, kix_com_section_ptr);

  hook_result scommon = add_symbol(link, "s", symbol(SHN_MIPS_SCOMMON, 4, 100));
  EXPECT_EQ(scommon.sec, small.sec);
  EXPECT_EQ(scommon.value, 100u);

  // One placeholder section per kind, with its own section symbol.
  hook_result text1 = add_symbol(link, "f1", symbol(SHN_MIPS_TEXT, 0x10, 0));
  hook_result text2 = add_symbol(link, "f2", symbol(SHN_MIPS_TEXT, 0x20, 0));
  ASSERT_TRUE(text1.ok);
  ASSERT_NE(text1.sec, nullptr);
  EXPECT_EQ(text1.sec, text2.sec);
  EXPECT_STREQ(text1.sec->name, ".text");
  EXPECT_EQ(text1.sec->flags, static_cast<flagword>(SEC_NO_FLAGS));
  EXPECT_EQ(text1.sec->owner, link.input());
  EXPECT_EQ(text1.sec->output_section, nullptr);
  ASSERT_NE(text1.sec->symbol, nullptr);
  EXPECT_STREQ(text1.sec->symbol->name, ".text");
  EXPECT_EQ(text1.sec->symbol->flags, static_cast<flagword>(KIX_SYM_SECTION_SYM | KIX_SYM_DYNAMIC));
  EXPECT_NE(text1.sec, kix_get_section_by_name(link.input(), ".text"));

  hook_result data = add_symbol(link, "d", symbol(SHN_MIPS_DATA, 0, 0));
  hook_result acommon = add_symbol(link, "a", symbol(SHN_MIPS_ACOMMON, 0, 0));
  ASSERT_NE(data.sec, nullptr);
  EXPECT_STREQ(data.sec->name, ".data");
  EXPECT_EQ(data.sec, acommon.sec);
  EXPECT_NE(data.sec, text1.sec);

  hook_result sund = add_symbol(link, "u", symbol(SHN_MIPS_SUNDEFINED, 0, 0), kix_abs_section_ptr);
  EXPECT_EQ(sund.sec, kix_und_section_ptr);
}

TEST(MipsAddSymbolHook, GpDispAndCompressedCode) {
  StaticLink link("static-o32be.o", any_layout);
  ASSERT_TRUE(link.ok());
  // An o32 input's absolute _gp_disp is dropped; another absolute symbol
  // is not.
  hook_result gp_disp = add_symbol(link, "_gp_disp", symbol(SHN_ABS, 0, 0), kix_abs_section_ptr);
  EXPECT_TRUE(gp_disp.ok);
  EXPECT_EQ(gp_disp.name, nullptr);
  hook_result other = add_symbol(link, "abs", symbol(SHN_ABS, 0, 0), kix_abs_section_ptr);
  EXPECT_STREQ(other.name, "abs");

  // MIPS16 (0xf0) and microMIPS (top bits 10) values become odd.
  asection *text = link.section(".text");
  EXPECT_EQ(add_symbol(link, "m16", symbol(2, 0x100, 0, 0x12, 0xf0), text).value, 0x101u);
  EXPECT_EQ(add_symbol(link, "mm", symbol(2, 0x100, 0, 0x12, 0x82), text).value, 0x101u);
  EXPECT_EQ(add_symbol(link, "plain", symbol(2, 0x100, 0, 0x12, 0x02), text).value, 0x100u);
}

TEST(MipsOutputSymbolHook, SmallCommonsAndCompressedValues) {
  StaticLink link("static-o32be.o", any_layout);
  ASSERT_TRUE(link.ok());
  asection *scommon = kix_make_section_old_way(link.input(), ".scommon");
  Elf_Internal_Sym c = symbol(SHN_COMMON, 4, 4);
  EXPECT_EQ(_kix_mips_elf_link_output_symbol_hook(&link.info(), "c", &c, scommon, nullptr), 1);
  EXPECT_EQ(c.st_shndx, SHN_MIPS_SCOMMON);
  Elf_Internal_Sym big = symbol(SHN_COMMON, 4, 4);
  _kix_mips_elf_link_output_symbol_hook(&link.info(), "big", &big, kix_com_section_ptr, nullptr);
  EXPECT_EQ(big.st_shndx, SHN_COMMON);
  Elf_Internal_Sym m16 = symbol(2, 0x401, 0, 0x12, 0xf0);
  _kix_mips_elf_link_output_symbol_hook(&link.info(), "m16", &m16, link.section(".text"), nullptr);
  EXPECT_EQ(m16.st_value, 0x400u);
}

// Two inputs each bring a stub section for the same global function: the
// first is kept as the function's stub, the second excluded.
TEST(MipsCheckRelocs, SecondFunctionStubOfAGlobalIsExcluded) {
  StaticLink first("stubs-o32be.o", any_layout);
  StaticLink second("stubs-o32be.o", any_layout);
  ASSERT_TRUE(first.ok() && second.ok());
  mips_elf_link_hash_entry g{};
  g.root.root.root.string = "g";
  g.root.root.type = kix_link_hash_defined;
  g.root.root.u.def.section = first.section(".text");
  g.global_got_area = GGA_NONE;
  // These inputs do not keep locals first: every symbol has a slot.
  ASSERT_TRUE(elf_tdata(first.input())->bad_symtab);
  elf_link_hash_entry *hashes[] = {nullptr, &g.root};
  elf_sym_hashes(first.input()) = hashes;
  elf_sym_hashes(second.input()) = hashes;

  ASSERT_TRUE(first.scan(".mips16.fn.g"));
  asection *kept = first.section(".mips16.fn.g");
  EXPECT_EQ(g.fn_stub, kept);
  EXPECT_NE(kept->flags & SEC_KEEP, 0u);
  EXPECT_EQ(kept->flags & SEC_EXCLUDE, 0u);
  // The stub's own references need no MIPS16 stub of their own.
  EXPECT_FALSE(g.need_fn_stub);

  ASSERT_TRUE(second.scan(".mips16.fn.g"));
  asection *dropped = second.section(".mips16.fn.g");
  EXPECT_NE(dropped->flags & SEC_EXCLUDE, 0u);
  EXPECT_EQ(g.fn_stub, kept);
  elf_sym_hashes(first.input()) = nullptr;
  elf_sym_hashes(second.input()) = nullptr;
}

// Damaged objects from gen_damaged.py: a relocation, and the record that
// names a stub's target, with symbol 999 in objects of a few symbols.
// The scan refuses them before the index is used.
TEST(MipsCheckRelocs, SymbolIndicesOutsideTheTableAreRefused) {
  struct row {
    const char *fixture, *section;
  };
  for (const row &r : {row{"bad-symndx-o32.o", ".text"}, row{"stub-bad-symndx-o32.o", ".mips16.fn.g"}}) {
    SCOPED_TRACE(r.fixture);
    StaticLink link(r.fixture, any_layout);
    ASSERT_TRUE(link.ok());
    kix_test::captured_errors errors;
    kix_set_error(kix_error_no_error);
    EXPECT_FALSE(link.scan(r.section));
    EXPECT_EQ(kix_get_error(), kix_error_bad_value);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].format, "%B: Malformed reloc detected for section %s");
    EXPECT_EQ(link.section(r.section)->flags & (SEC_KEEP | SEC_EXCLUDE), 0u);
  }
}

TEST(MipsCheckRelocs, NothingToDoInARelocatableLink) {
  StaticLink link("bad-symndx-o32.o", any_layout);
  ASSERT_TRUE(link.ok());
  link.info().relocatable = 1;
  EXPECT_TRUE(link.scan(".text"));
}

TEST(MipsLa25, RelocationsThatNeedAStub) {
  StaticLink link("static-o32be.o", any_layout);
  ASSERT_TRUE(link.ok());
  kix *input = link.input();
  for (int t : {R_MIPS_26, R_MIPS_PC16, R_MICROMIPS_26_S1, R_MICROMIPS_PC7_S1, R_MICROMIPS_PC10_S1,
                R_MICROMIPS_PC16_S1, R_MICROMIPS_PC23_S2})
    EXPECT_TRUE(mips_elf_relocation_needs_la25_stub(input, t, false)) << t;
  EXPECT_TRUE(mips_elf_relocation_needs_la25_stub(input, R_MIPS16_26, false));
  EXPECT_FALSE(mips_elf_relocation_needs_la25_stub(input, R_MIPS16_26, true));
  EXPECT_FALSE(mips_elf_relocation_needs_la25_stub(input, R_MIPS_HI16, false));
  // PIC code sets up $25 itself.
  elf_elfheader(input)->e_flags |= 0x2;
  EXPECT_FALSE(mips_elf_relocation_needs_la25_stub(input, R_MIPS_26, false));
}

}  // namespace

namespace {

// The scan with the library's own link table (traditional vector: locals
// first).
struct ScannedLink {
  StaticLink link;
  explicit ScannedLink(const char *fixture) : link(fixture, any_layout, &kix_elf32_tradbigmips_vec) {}
  bool ok() { return link.ok() && link.use_link_table(); }
};

kix_size_type entries(htab_t t) {
  return t ? htab_elements(t) : 0;
}

// pic.s: the GP set-up against _gp_disp, a GOT16/LO16 pair against a
// local, two CALL16 and a jalr hint against the global g2.
TEST(MipsCheckRelocsLink, PicCodeRecordsItsGotNeeds) {
  ScannedLink s("pic-o32be.o");
  ASSERT_TRUE(s.ok());
  mips_elf_link_hash_entry *g2 = s.link.global("g2", 5);
  mips_elf_link_hash_entry *gp_disp = s.link.global("_gp_disp", 6);
  ASSERT_TRUE(g2 && gp_disp);
  g2->root.root.type = kix_link_hash_defined;
  g2->root.root.u.def.section = s.link.section(".text");
  g2->root.root.u.def.value = 0x24;
  g2->root.def_regular = 1;

  ASSERT_TRUE(s.link.scan(".text"));
  mips_elf_link_hash_table *htab = s.link.table();
  EXPECT_EQ(htab->root.dynobj, s.link.input());
  ASSERT_NE(htab->sgot, nullptr);
  ASSERT_NE(htab->got_info, nullptr);
  // One global entry (g2, called only) and one page reference (the local).
  EXPECT_EQ(entries(htab->got_info->got_entries), 1u);
  EXPECT_EQ(entries(htab->got_info->got_page_refs), 1u);
  EXPECT_TRUE(g2->root.needs_plt);
  EXPECT_EQ(g2->root.type, STT_FUNC);
  EXPECT_TRUE(g2->got_only_for_calls);
  EXPECT_EQ(g2->global_got_area, GGA_NORMAL);
  EXPECT_NE(g2->root.dynindx, -1);
  // Calls and the jalr hint leave room for a lazy stub.
  EXPECT_FALSE(g2->no_fn_stub);
  EXPECT_TRUE(g2->need_fn_stub);
  // The HI16/LO16 pair is an ordinary static reference.
  EXPECT_TRUE(gp_disp->has_static_relocs);
  EXPECT_TRUE(gp_disp->root.pointer_equality_needed);
  EXPECT_TRUE(gp_disp->no_fn_stub);
}

// An o32 shared object may set up GP against _gp_disp, but no other high
// part may name a symbol.
TEST(MipsCheckRelocsLink, SharedObjectsRefusePositionDependentHighParts) {
  ScannedLink pic("pic-o32be.o");
  ASSERT_TRUE(pic.ok());
  ASSERT_TRUE(pic.link.global("g2", 5) && pic.link.global("_gp_disp", 6));
  pic.link.info().shared = 1;
  kix_test::captured_errors errors;
  errors.name_descriptor = [](kix *) { return std::string("input"); };
  EXPECT_TRUE(pic.link.scan(".text"));
  EXPECT_TRUE(errors.empty());

  ScannedLink nonpic("static-o32be.o");
  ASSERT_TRUE(nonpic.ok());
  nonpic.link.info().shared = 1;
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(nonpic.link.scan(".text"));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text,
            "input: relocation R_MIPS_HI16 against `a local symbol' can not be used when making a "
            "shared object; recompile with -fPIC");
}

// R_MIPS_32 against global data: in a read-only section of non-PIC code
// of an executable it cannot become dynamic (a copy relocation will serve);
// in a writable one it may.
TEST(MipsCheckRelocsLink, AbsoluteWordsInReadOnlyAndWritableSections) {
  ScannedLink ro("abs-o32be.o");
  ASSERT_TRUE(ro.ok());
  mips_elf_link_hash_entry *h = ro.link.global("gdata", 1);
  ASSERT_TRUE(h);
  ASSERT_TRUE(ro.link.scan(".rodata"));
  EXPECT_TRUE(h->has_static_relocs);
  EXPECT_EQ(h->possibly_dynamic_relocs, 0u);
  EXPECT_EQ(ro.link.table()->root.dynobj, nullptr);

  ScannedLink rw("abs-o32be.o");
  ASSERT_TRUE(rw.ok());
  mips_elf_link_hash_entry *w = rw.link.global("gdata", 1);
  ASSERT_TRUE(w);
  ASSERT_TRUE(rw.link.scan(".data"));
  EXPECT_FALSE(w->has_static_relocs);
  EXPECT_EQ(w->possibly_dynamic_relocs, 1u);
  EXPECT_FALSE(w->readonly_reloc);
  EXPECT_EQ(rw.link.table()->root.dynobj, rw.link.input());
  EXPECT_NE(mips_elf_rel_dyn_section(&rw.link.info(), false), nullptr);
}

// Two LDM references to different variables share the input's one module
// entry.
TEST(MipsCheckRelocsLink, LocalDynamicTlsSharesOneEntry) {
  ScannedLink s("tls-o32be.o");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.link.scan(".text"));
  mips_got_info *g = mips_elf_kix_got(s.link.input(), false);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(entries(g->got_entries), 1u);
  ASSERT_EQ(entries(s.link.table()->got_info->got_entries), 1u);
}

}  // namespace

namespace {

// A stub for a local MIPS16 function is kept only when some ordinary
// section refers to the function other than through a MIPS16 call
// (local-stub.s patched by gen_mips16.py).
TEST(MipsCheckRelocs, LocalFunctionStubsKeptOnlyForNonMips16References) {
  struct row {
    const char *fixture;
    bool kept;
  };
  for (const row &r : {row{"local-stub-kept-o32.o", true}, row{"local-stub-unused-o32.o", false}}) {
    SCOPED_TRACE(r.fixture);
    StaticLink link(r.fixture, any_layout, &kix_elf32_tradbigmips_vec);
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(link.scan(".mips16.fn.lf"));
    asection *stub = link.section(".mips16.fn.lf");
    asection **local_stubs = mips_elf_tdata(link.input())->local_stubs;
    if (r.kept) {
      EXPECT_NE(stub->flags & SEC_KEEP, 0u);
      EXPECT_EQ(stub->flags & SEC_EXCLUDE, 0u);
      ASSERT_NE(local_stubs, nullptr);
      EXPECT_EQ(local_stubs[1], stub);  // the .text section symbol
      EXPECT_EQ(local_stubs[2], nullptr);
    } else {
      EXPECT_NE(stub->flags & SEC_EXCLUDE, 0u);
      EXPECT_EQ(local_stubs, nullptr);
    }
  }
}

}  // namespace
