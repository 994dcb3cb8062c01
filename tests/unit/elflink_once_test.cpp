// Link-once sections and COMDAT groups met at link time, and the small
// back-end defaults of the ELF link (commons, GOT entry size, copying a
// symbol's type, appending relocation records).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"

namespace {

using kix_test::fixture_path;
using kix_test::kix_ptr;

std::vector<std::string> *told = nullptr;
void cb_einfo(const char *fmt, ...) {
  if (told) told->push_back(fmt);
}
const kix_link_callbacks callbacks = [] {
  kix_link_callbacks c{};
  c.einfo = cb_einfo;
  return c;
}();

// Inputs offered to the already-linked entry one section at a time, in
// file order, as a link driver does.
class AlreadyLinked : public testing::Test {
 protected:
  void SetUp() override {
    told = &reports;
    ASSERT_TRUE(kix_section_already_linked_table_init());
    info.callbacks = &callbacks;
  }
  void TearDown() override {
    kix_section_already_linked_table_free();
    told = nullptr;
  }
  kix *open(const char *name) {
    kix *k = kix_test::open_and_probe(fixture_path("link-add", name), "elf32-big");
    EXPECT_NE(k, nullptr) << name;
    inputs.emplace_back(k);
    return k;
  }
  // The sections of AKIX the entry dropped, by name.
  std::vector<std::string> offer(kix *akix) {
    std::vector<std::string> dropped;
    for (asection *s = akix->sections; s; s = s->next)
      if (akix->xvec->_section_already_linked(akix, s, &info)) dropped.push_back(s->name);
    return dropped;
  }
  static bool discarded(asection *s) { return s->output_section == kix_abs_section_ptr; }

  kix_test::captured_errors errors;
  std::vector<std::string> reports;
  std::vector<kix_ptr> inputs;
  kix_link_info info{};
};

// once-a.o: group f (.text.f), .gnu.linkonce.t.k, .gnu.linkonce.r.k,
// .gnu.linkonce.t.m.  once-b.o: group f (.text.f, .data.f),
// .gnu.linkonce.r.m.
TEST_F(AlreadyLinked, SecondCopiesAreDropped) {
  kix *a = open("once-a.o");
  kix *b = open("once-b.o");
  ASSERT_TRUE(a && b);
  // The first input keeps everything, its read-only part keyed k too: its
  // code part comes from the same input.
  EXPECT_TRUE(offer(a).empty());
  for (asection *s = a->sections; s; s = s->next) EXPECT_FALSE(discarded(s)) << s->name;

  // The second group f goes with all its members; the read-only part keyed
  // m goes because its code part was kept from once-a.o.
  EXPECT_EQ(offer(b), (std::vector<std::string>{".group", ".gnu.linkonce.r.m"}));
  asection *a_group = kix_get_section_by_name(a, ".group");
  for (const char *name : {".group", ".text.f", ".data.f"}) {
    asection *s = kix_get_section_by_name(b, name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_TRUE(discarded(s)) << name;
    EXPECT_EQ(s->kept_section, a_group) << name;
  }
  asection *rm = kix_get_section_by_name(b, ".gnu.linkonce.r.m");
  EXPECT_TRUE(discarded(rm));
  EXPECT_EQ(rm->kept_section, nullptr);

  // Members are never entered themselves: the group stands for them.
  kix_section_already_linked_hash_entry *f = kix_section_already_linked_table_lookup("f");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->entry, nullptr);
  EXPECT_EQ(f->entry->next, nullptr);
  EXPECT_EQ(f->entry->sec, a_group);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(errors.empty());
}

// once-c.o: .gnu.linkonce.t.g defining g.  once-d.o: a COMDAT group g of
// one member, .text.g, defining g.  Whichever comes second goes.
TEST_F(AlreadyLinked, SingleMemberGroupsStandForLinkOnceSections) {
  {
    kix *c = open("once-c.o");
    kix *d = open("once-d.o");
    ASSERT_TRUE(c && d);
    EXPECT_TRUE(offer(c).empty());
    EXPECT_EQ(offer(d), (std::vector<std::string>{".group"}));
    asection *member = kix_get_section_by_name(d, ".text.g");
    EXPECT_TRUE(discarded(member));
    EXPECT_EQ(member->kept_section, kix_get_section_by_name(c, ".gnu.linkonce.t.g"));
    EXPECT_TRUE(discarded(kix_get_section_by_name(d, ".group")));
  }
  kix_section_already_linked_table_free();
  ASSERT_TRUE(kix_section_already_linked_table_init());
  {
    kix *d = open("once-d.o");
    kix *c = open("once-c.o");
    ASSERT_TRUE(c && d);
    EXPECT_TRUE(offer(d).empty());
    EXPECT_EQ(offer(c), (std::vector<std::string>{".gnu.linkonce.t.g"}));
    asection *linkonce = kix_get_section_by_name(c, ".gnu.linkonce.t.g");
    EXPECT_TRUE(discarded(linkonce));
    EXPECT_EQ(linkonce->kept_section, kix_get_section_by_name(d, ".text.g"));
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(AlreadyLinked, KeysOfLinkOnceNames) {
  kix *a = open("no-use.o");
  kix *b = open("plain.o");
  ASSERT_TRUE(a && b);
  struct Case {
    const char *name;
    const char *key;
  } cases[] = {
      {"mysec", "mysec"},                              // no prefix: the whole name
      {".gnu.linkonce.d.key.part", "key.part"},        // after the type
      {".gnu.linkonce.nodot", ".gnu.linkonce.nodot"},  // no type: the whole name
  };
  for (const Case &c : cases) {
    asection *first = kix_make_section_anyway_with_flags(a, c.name, SEC_ALLOC | SEC_LINK_ONCE);
    asection *second = kix_make_section_anyway_with_flags(b, c.name, SEC_ALLOC | SEC_LINK_ONCE);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(a->xvec->_section_already_linked(a, first, &info)) << c.name;
    EXPECT_TRUE(b->xvec->_section_already_linked(b, second, &info)) << c.name;
    EXPECT_EQ(second->kept_section, first) << c.name;
    kix_section_already_linked_hash_entry *e = kix_section_already_linked_table_lookup(c.key);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->entry, nullptr) << c.name;
    EXPECT_EQ(e->entry->sec, first) << c.name;
  }
  // Sections that are not link-once, or already dropped, are left alone.
  asection *plain = kix_make_section_anyway_with_flags(b, "mysec", SEC_ALLOC);
  EXPECT_FALSE(b->xvec->_section_already_linked(b, plain, &info));
  EXPECT_EQ(plain->output_section, nullptr);
  asection *gone = kix_make_section_anyway_with_flags(b, "mysec", SEC_ALLOC | SEC_LINK_ONCE);
  gone->output_section = kix_abs_section_ptr;
  EXPECT_FALSE(b->xvec->_section_already_linked(b, gone, &info));
  EXPECT_EQ(gone->kept_section, nullptr);
}

// ---------------------------------------------------------------------------
// Small defaults.

TEST(ElfLinkDefaults, Commons) {
  Elf_Internal_Sym sym{};
  sym.st_shndx = SHN_COMMON;
  EXPECT_TRUE(_kix_elf_common_definition(&sym));
  for (unsigned int shndx : {SHN_UNDEF, SHN_ABS, 1u}) {
    sym.st_shndx = shndx;
    EXPECT_FALSE(_kix_elf_common_definition(&sym)) << shndx;
  }
  EXPECT_EQ(_kix_elf_common_section_index(nullptr), SHN_COMMON);
  EXPECT_EQ(_kix_elf_common_section(nullptr), kix_com_section_ptr);
}

TEST(ElfLinkDefaults, GotEntrySizeFollowsTheOutputClass) {
  kix_test::captured_errors errors;
  kix_ptr o32(kix_test::open_and_probe(fixture_path("link-add", "plain.o")));
  kix_ptr o64(kix_test::open_and_probe(fixture_path("link-add", "relocs64.o")));
  ASSERT_TRUE(o32 && o64);
  EXPECT_EQ(_kix_elf_default_got_elt_size(o32.get(), nullptr, nullptr, nullptr, 0), 4u);
  EXPECT_EQ(_kix_elf_default_got_elt_size(o64.get(), nullptr, nullptr, nullptr, 0), 8u);
}

TEST(ElfLinkDefaults, CopyingTheSymbolType) {
  elf_link_hash_entry src{}, dest{};
  src.type = STT_TLS;
  src.target_internal = 0x5a;
  src.other = STV_HIDDEN;
  src.size = 12;
  dest.other = STV_PROTECTED;
  dest.size = 4;
  _kix_elf_copy_link_hash_symbol_type(nullptr, &dest.root, &src.root);
  EXPECT_EQ(dest.type, static_cast<unsigned int>(STT_TLS));
  EXPECT_EQ(dest.target_internal, 0x5au);
  // Nothing else moves.
  EXPECT_EQ(dest.other, static_cast<unsigned int>(STV_PROTECTED));
  EXPECT_EQ(dest.size, 4u);
}

// The dynamic relocation section of an input section lives in the dynamic
// object, named after the section; its kind follows the flag.
TEST(ElfLinkDefaults, DynamicRelocationSections) {
  kix_test::captured_errors errors;
  kix_ptr in(kix_test::open_and_probe(fixture_path("link-add", "plain.o")));
  kix_ptr other(kix_test::open_and_probe(fixture_path("link-add", "plain.o")));
  kix_ptr dynobj(kix_test::open_and_probe(fixture_path("link-add", "no-use.o")));
  ASSERT_TRUE(in && other && dynobj);
  struct Case {
    const char *section, *reloc_name;
    kix_boolean rela;
    flagword flags;
    unsigned int type;
  } cases[] = {
      // Allocated: the relocations are loaded too.
      {".data", ".rela.data", true, 0x10410b, SHT_RELA},
      // Not allocated, and REL whatever its name.
      {".gnu.warning.g_def", ".rel.gnu.warning.g_def", false, 0x104108, SHT_REL},
  };
  for (const Case &c : cases) {
    asection *sec = kix_get_section_by_name(in.get(), c.section);
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(_kix_elf_get_dynamic_reloc_section(dynobj.get(), sec, c.rela), nullptr) << c.section;
    asection *r = _kix_elf_make_dynamic_reloc_section(sec, dynobj.get(), 2, in.get(), c.rela);
    ASSERT_NE(r, nullptr) << c.section;
    EXPECT_EQ(r->owner, dynobj.get());
    EXPECT_STREQ(r->name, c.reloc_name);
    EXPECT_EQ(r->flags, c.flags) << c.section;
    EXPECT_EQ(elf_section_type(r), c.type) << c.section;
    EXPECT_EQ(r->alignment_power, 2u);
    EXPECT_EQ(elf_section_data(sec)->sreloc, r);
    EXPECT_EQ(_kix_elf_make_dynamic_reloc_section(sec, dynobj.get(), 3, in.get(), c.rela), r);
    // Another input's section of the same name finds it and keeps it.
    asection *twin = kix_get_section_by_name(other.get(), c.section);
    EXPECT_EQ(_kix_elf_get_dynamic_reloc_section(dynobj.get(), twin, c.rela), r) << c.section;
    EXPECT_EQ(elf_section_data(twin)->sreloc, r);
  }
}

// A section sized for three records takes three; a fourth is reported and
// written nowhere.
TEST(ElfLinkDefaults, AppendingRelocationRecords) {
  kix_test::captured_errors errors;
  std::vector<kix_test::assertion_report> &reports = kix_test::assertion_reports();
  kix_assert_handler_type old = kix_set_assert_handler(kix_test::capture_assertion);
  kix_ptr k(kix_test::open_and_probe(fixture_path("link-add", "plain.o")));
  ASSERT_NE(k, nullptr);
  struct Case {
    const char *name;
    void (*append)(kix *, asection *, Elf_Internal_Rela *);
    unsigned int record;
  } cases[] = {{".rela.test", elf_append_rela, 12}, {".rel.test", elf_append_rel, 8}};
  for (const Case &c : cases) {
    reports.clear();
    asection *s = kix_make_section_anyway_with_flags(k.get(), c.name, SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    ASSERT_NE(s, nullptr);
    // Room for three records and a guard word after them.
    s->size = 3 * c.record;
    std::vector<kix_byte> buf(s->size + 4, 0xee);
    s->contents = buf.data();
    for (unsigned int i = 0; i < 4; i++) {
      Elf_Internal_Rela rel{};
      rel.r_offset = 0x100 + i;
      rel.r_info = elf32_r_info(i + 1, 2);
      rel.r_addend = -1;
      c.append(k.get(), s, &rel);
    }
    EXPECT_EQ(s->reloc_count, 3u) << c.name;
    EXPECT_EQ(reports.size(), 1u) << c.name;
    // Record 2, big-endian: r_offset 0x102, r_info (3 << 8) | 2, and for
    // RELA the addend -1.
    const kix_byte *r2 = buf.data() + 2 * c.record;
    const std::vector<kix_byte> want_rela = {0, 0, 1, 2, 0, 0, 3, 2, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(std::vector<kix_byte>(r2, r2 + c.record),
              std::vector<kix_byte>(want_rela.begin(), want_rela.begin() + c.record))
        << c.name;
    EXPECT_EQ(std::vector<kix_byte>(buf.end() - 4, buf.end()), std::vector<kix_byte>(4, 0xee)) << c.name;
    s->contents = nullptr;
  }
  kix_set_assert_handler(old);
}

}  // namespace
