// The last steps of a dynamic MIPS link: the values of the MIPS dynamic
// tags and the deletion of unwanted ones, the GOT header words of both
// classes, the order of the dynamic relocations, and what finishing one
// dynamic symbol writes (tests/fixtures/link-mips-relocate).
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "elfxx-mips-link.h"
#include "kix_test_support.h"
#include "mips_section_link.h"

namespace {

using mips_section_link::StaticLink;

constexpr mips_section_link::layout any_layout{0x400000, 0x410000, 0x410100, 0x418000};

// A link whose dynamic object is the input, with the linker-created
// sections the test asks for placed in the output.
class DynamicLink {
 public:
  explicit DynamicLink(const char *fixture) : link_(fixture, any_layout) {
    if (!link_.ok()) return;
    mips_elf_link_hash_table &htab = link_.htab();
    htab.root.dynobj = link_.input();
    htab.root.dynamic_sections_created = true;
    htab.reserved_gotno = 2;
    htab.got_info = &master_;
    mips_elf_tdata(link_.output())->got = &master_;
  }
  ~DynamicLink() {
    if (link_.ok()) mips_elf_tdata(link_.output())->got = nullptr;
  }

  bool ok() const { return link_.ok(); }
  StaticLink &link() { return link_; }
  mips_elf_link_hash_table &htab() { return link_.htab(); }
  mips_got_info &master() { return master_; }

  asection *section(const char *name, kix_size_type size, kix_vma vma) {
    return link_.linker_section(name, size, vma);
  }

  void put_dynamic(asection *dyn, const std::vector<std::pair<std::uint64_t, std::uint64_t>> &entries) {
    const elf_size_info *si = get_elf_backend_data(link_.input())->s;
    for (std::size_t i = 0; i < entries.size(); i++) {
      Elf_Internal_Dyn d{};
      d.d_tag = entries[i].first;
      d.d_un.d_val = entries[i].second;
      si->swap_dyn_out(link_.input(), &d, dyn->contents + i * si->sizeof_dyn);
    }
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> dynamic(asection *dyn) {
    const elf_size_info *si = get_elf_backend_data(link_.input())->s;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (kix_size_type at = 0; at + si->sizeof_dyn <= dyn->size; at += si->sizeof_dyn) {
      Elf_Internal_Dyn d{};
      si->swap_dyn_in(link_.input(), dyn->contents + at, &d);
      out.emplace_back(d.d_tag, d.d_un.d_val);
    }
    return out;
  }

  // The (symbol, offset) pairs of the 32-bit REL records in S.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> rel_records(asection *s, std::size_t count) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::size_t i = 0; i < count; i++) {
      Elf_Internal_Rela r{};
      kix_elf32_swap_reloc_in(link_.input(), s->contents + 8 * i, &r);
      out.emplace_back(r.r_info, r.r_offset);
    }
    return out;
  }
  void put_rel(asection *s, std::size_t i, unsigned long sym, unsigned int type, kix_vma offset) {
    Elf_Internal_Rela r{};
    r.r_offset = offset;
    r.r_info = elf32_r_info(sym, type);
    kix_elf32_swap_reloc_out(link_.input(), &r, s->contents + 8 * i);
  }

 private:
  StaticLink link_;
  mips_got_info master_{};
};

constexpr std::uint64_t dt_null = 0, dt_relsz = 18, dt_textrel = 22, dt_mips_rld_version = 0x70000001,
                        dt_mips_local_gotno = 0x7000000a, dt_mips_symtabno = 0x70000011,
                        dt_mips_gotsym = 0x70000013;

// Without global GOT symbols DT_MIPS_GOTSYM is the dynamic symbol count;
// a DT_TEXTREL without text relocations goes, the later entries move up
// and the freed last record is cleared; DT_RELSZ counts what was written.
TEST(MipsFinishDynamicSections, TagsGotHeaderAndRelocationCount) {
  DynamicLink d("static-o32be.o");
  ASSERT_TRUE(d.ok());
  asection *dyn = d.section(".dynamic", 7 * 8, 0x400200);
  d.section(".dynsym", 3 * 16, 0x400300);
  asection *got = d.section(".got", 16, 0x420000);
  asection *reldyn = d.section(".rel.dyn", 32, 0x400400);
  ASSERT_TRUE(dyn && got && reldyn);
  d.htab().sgot = got;
  d.master().local_gotno = 5;
  reldyn->reloc_count = 2;  // the null record and one more of the four reserved
  d.put_dynamic(dyn, {{dt_mips_gotsym, 0},
                      {dt_textrel, 0},
                      {dt_mips_local_gotno, 0},
                      {dt_mips_symtabno, 0},
                      {dt_relsz, 32},
                      {dt_mips_rld_version, 0},
                      {dt_null, 0}});
  // Garbage in the GOT header words is overwritten.
  std::memset(got->contents, 0x55, 8);

  ASSERT_TRUE(_kix_mips_elf_finish_dynamic_sections(d.link().output(), &d.link().info()));
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{dt_mips_gotsym, 3},
                                                                     {dt_mips_local_gotno, 5},
                                                                     {dt_mips_symtabno, 3},
                                                                     {dt_relsz, 16},
                                                                     {dt_mips_rld_version, 1},
                                                                     {dt_null, 0},
                                                                     {0, 0}};
  EXPECT_EQ(d.dynamic(dyn), want);
  EXPECT_EQ(elf_section_data(reldyn->output_section)->this_hdr.sh_size, 16u);

  kix *out = d.link().output();
  EXPECT_EQ(out->xvec->kix_getx32(got->contents), 0u);
  EXPECT_EQ(out->xvec->kix_getx32(got->contents + 4), 0x80000000u);
  EXPECT_EQ(elf_section_data(got->output_section)->this_hdr.sh_entsize, 4u);
}

TEST(MipsFinishDynamicSections, TextRelocationsKeepTheirTag) {
  DynamicLink d("static-o32be.o");
  ASSERT_TRUE(d.ok());
  asection *dyn = d.section(".dynamic", 2 * 8, 0x400200);
  ASSERT_TRUE(dyn);
  d.link().info().flags = 4;  // DF_TEXTREL
  d.put_dynamic(dyn, {{dt_textrel, 0}, {dt_null, 0}});
  ASSERT_TRUE(_kix_mips_elf_finish_dynamic_sections(d.link().output(), &d.link().info()));
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{dt_textrel, 0}, {dt_null, 0}};
  EXPECT_EQ(d.dynamic(dyn), want);
}

TEST(MipsFinishDynamicSections, SixtyFourBitGotHeader) {
  DynamicLink d("tiny-n64be.o");
  ASSERT_TRUE(d.ok());
  d.htab().root.dynamic_sections_created = false;
  asection *got = d.section(".got", 32, 0x120010000);
  ASSERT_TRUE(got);
  d.htab().sgot = got;
  ASSERT_TRUE(_kix_mips_elf_finish_dynamic_sections(d.link().output(), &d.link().info()));
  kix *out = d.link().output();
  EXPECT_EQ(out->xvec->kix_getx64(got->contents), 0u);
  EXPECT_EQ(out->xvec->kix_getx64(got->contents + 8), 0x8000000000000000u);
  EXPECT_EQ(elf_section_data(got->output_section)->this_hdr.sh_entsize, 8u);
}

// The records after the null one are put in order of symbol, then of
// place; a section of two records' room is left as it is.
TEST(MipsFinishDynamicSections, DynamicRelocationsAreSorted) {
  DynamicLink d("static-o32be.o");
  ASSERT_TRUE(d.ok());
  d.htab().root.dynamic_sections_created = false;
  asection *reldyn = d.section(".rel.dyn", 4 * 8, 0x400400);
  ASSERT_TRUE(reldyn);
  reldyn->reloc_count = 4;
  d.put_rel(reldyn, 1, 2, R_MIPS_REL32, 0x100);
  d.put_rel(reldyn, 2, 1, R_MIPS_REL32, 0x200);
  d.put_rel(reldyn, 3, 1, R_MIPS_REL32, 0x50);
  ASSERT_TRUE(_kix_mips_elf_finish_dynamic_sections(d.link().output(), &d.link().info()));
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{0, 0},
                                                                     {elf32_r_info(1, R_MIPS_REL32), 0x50},
                                                                     {elf32_r_info(1, R_MIPS_REL32), 0x200},
                                                                     {elf32_r_info(2, R_MIPS_REL32), 0x100}};
  EXPECT_EQ(d.rel_records(reldyn, 4), want);

  DynamicLink two("static-o32be.o");
  ASSERT_TRUE(two.ok());
  two.htab().root.dynamic_sections_created = false;
  asection *small = two.section(".rel.dyn", 2 * 8, 0x400400);
  ASSERT_TRUE(small);
  small->reloc_count = 2;
  // Not a valid layout (the first record is not null), which shows that
  // nothing is moved.
  two.put_rel(small, 0, 2, R_MIPS_REL32, 0x100);
  two.put_rel(small, 1, 1, R_MIPS_REL32, 0x200);
  ASSERT_TRUE(_kix_mips_elf_finish_dynamic_sections(two.link().output(), &two.link().info()));
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> same = {{elf32_r_info(2, R_MIPS_REL32), 0x100},
                                                                     {elf32_r_info(1, R_MIPS_REL32), 0x200}};
  EXPECT_EQ(two.rel_records(small, 2), same);
}

mips_elf_link_hash_entry entry(const char *name, long dynindx) {
  mips_elf_link_hash_entry h{};
  h.root.root.root.string = name;
  h.root.root.type = kix_link_hash_defined;
  h.root.dynindx = dynindx;
  h.global_got_area = GGA_NONE;
  return h;
}

// A global GOT symbol's value goes to its primary-GOT slot: (dynamic index
// 2 - first GOT symbol's 1 + 2 local entries) * 4 = 12; a copy relocation
// is appended to .rel.dyn; the loaders' special symbols become absolute;
// a MIPS16 symbol loses its mark and keeps its odd value.
TEST(MipsFinishDynamicSymbol, GotEntryCopyRelocationAndSpecialSymbols) {
  DynamicLink d("static-o32be.o");
  ASSERT_TRUE(d.ok());
  asection *got = d.section(".got", 16, 0x420000);
  asection *reldyn = d.section(".rel.dyn", 16, 0x400400);
  ASSERT_TRUE(got && reldyn);
  d.htab().sgot = got;
  d.htab().use_plts_and_copy_relocs = true;
  d.master().local_gotno = 2;
  reldyn->reloc_count = 1;

  mips_elf_link_hash_entry first = entry("first", 1);
  d.htab().global_gotsym = &first.root;
  mips_elf_link_hash_entry foo = entry("foo", 2);
  foo.global_got_area = GGA_NORMAL;
  Elf_Internal_Sym sym{};
  sym.st_value = 0x400123;
  sym.st_shndx = 1;
  kix *out = d.link().output();
  ASSERT_TRUE(_kix_mips_elf_finish_dynamic_symbol(out, &d.link().info(), &foo.root, &sym));
  EXPECT_EQ(out->xvec->kix_getx32(got->contents + 12), 0x400123u);
  EXPECT_EQ(sym.st_value, 0x400123u);

  mips_elf_link_hash_entry data = entry("data", 3);
  data.root.needs_copy = 1;
  data.root.root.u.def.section = d.link().section(".data");
  data.root.root.u.def.value = 8;
  Elf_Internal_Sym dsym{};
  ASSERT_TRUE(_kix_mips_elf_finish_dynamic_symbol(out, &d.link().info(), &data.root, &dsym));
  EXPECT_EQ(reldyn->reloc_count, 2u);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> copy = {
      {0, 0}, {elf32_r_info(3, R_MIPS_COPY), 0x410008}};
  EXPECT_EQ(d.rel_records(reldyn, 2), copy);

  mips_elf_link_hash_entry linking = entry("_DYNAMIC_LINKING", 4);
  Elf_Internal_Sym lsym{};
  lsym.st_shndx = 1;
  ASSERT_TRUE(_kix_mips_elf_finish_dynamic_symbol(out, &d.link().info(), &linking.root, &lsym));
  EXPECT_EQ(lsym.st_shndx, SHN_ABS);
  EXPECT_EQ(lsym.st_info, 0x13);
  EXPECT_EQ(lsym.st_value, 1u);

  mips_elf_link_hash_entry m16 = entry("m16", 5);
  Elf_Internal_Sym msym{};
  msym.st_value = 0x400401;
  msym.st_other = 0xf0 | 2;
  ASSERT_TRUE(_kix_mips_elf_finish_dynamic_symbol(out, &d.link().info(), &m16.root, &msym));
  EXPECT_EQ(msym.st_other, 2);
  EXPECT_EQ(msym.st_value, 0x400401u);
}

}  // namespace
