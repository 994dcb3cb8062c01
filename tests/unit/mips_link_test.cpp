// The MIPS link hash table and its entries: what a new table and a new entry
// hold, the options a link driver sets, the symbol hooks the ELF linker
// calls, and the per-input GOT record and dynamic relocation section that
// every MIPS link module reaches through the table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "elf-link.h"
#include "elfxx-mips-link.h"
#include "kix_test_support.h"
#include "kixlink.h"

namespace {

// An output descriptor of a MIPS vector and a link over it, its table made
// by CREATE; the output is dropped without being written.
class MipsLink {
 public:
  // Opens a throwaway file, swaps in the vector and makes the table, in that order. If the open or
  // the format step fails it returns early and info_.hash stays null, so each test checks the
  // table before it uses it.
  explicit MipsLink(const kix_target *vec,
                    kix_link_hash_table *(*create)(kix *) = _kix_mips_elf_link_hash_table_create) {
    // The template must be a writable array because mkstemp fills in the X's in place, so path_ is
    // copied only afterwards. The descriptor is closed at once since kix_openw opens the file
    // again by name.
    char tmpl[] = "/tmp/mips_link_test_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
    out_ = kix_openw(path_.c_str(), "elf32-bigmips");
    if (out_ == nullptr) return;
    // The output is opened under a fixed target name and the wanted vector replaces it before
    // kix_set_format, so the format is set up by the vector under test.
    out_->xvec = vec;
    if (!kix_set_format(out_, kix_object)) return;
    info_.output_kix = out_;
    info_.hash = create(out_);
  }
  // The table goes before the descriptor it was created on. The free operation is the ELF one, so
  // a test with another kind of table has to release it itself and leave info_.hash null.
  ~MipsLink() {
    if (info_.hash != nullptr) _kix_elf_link_hash_table_free(info_.hash);
    if (out_ != nullptr) kix_close_all_done(out_);
    std::remove(path_.c_str());
  }
  MipsLink(const MipsLink &) = delete;
  MipsLink &operator=(const MipsLink &) = delete;

  kix_link_info *info() { return &info_; }
  kix *output() { return out_; }
  mips_elf_link_hash_table *htab() { return mips_elf_hash_table(&info_); }
  // Looks the name up with creation on, so the first call for a name returns a freshly initialised
  // entry. The cast back works because the ELF entry is the root member of the MIPS entry.
  mips_elf_link_hash_entry *entry(const char *name) {
    return reinterpret_cast<mips_elf_link_hash_entry *>(elf_link_hash_lookup(&htab()->root, name, 1, 1, 0));
  }

 private:
  std::string path_;
  kix *out_ = nullptr;
  kix_link_info info_{};
};

TEST(MipsLinkTable, IsAnElfTableOfTheMipsBackEnd) {
  MipsLink link(&kix_elf32_tradbigmips_vec);
  ASSERT_NE(link.htab(), nullptr);
  EXPECT_EQ(link.info()->hash->type, kix_link_elf_hash_table);
  EXPECT_EQ(link.htab()->root.hash_table_id, MIPS_ELF_DATA);
  EXPECT_EQ(link.htab()->root.init_plt_refcount.plist, nullptr);
  EXPECT_EQ(link.htab()->root.init_plt_offset.plist, nullptr);
  EXPECT_FALSE(link.htab()->is_vxworks);
  EXPECT_FALSE(link.htab()->use_plts_and_copy_relocs);
  EXPECT_EQ(link.htab()->got_info, nullptr);
}

TEST(MipsLinkTable, VxWorksTableUsesPltsFromCreation) {
  // The vector is the same plain one as in the previous test, so both flags can only come from the
  // VxWorks create function.
  MipsLink link(&kix_elf32_tradbigmips_vec, _kix_mips_vxworks_link_hash_table_create);
  ASSERT_NE(link.htab(), nullptr);
  EXPECT_TRUE(link.htab()->is_vxworks);
  EXPECT_TRUE(link.htab()->use_plts_and_copy_relocs);
}

TEST(MipsLinkTable, NewEntryHasNoGotAreaNoStubsAndNoPltRecord) {
  MipsLink link(&kix_elf32_tradlittlemips_vec);
  ASSERT_NE(link.htab(), nullptr);
  mips_elf_link_hash_entry *h = link.entry("sym");
  ASSERT_NE(h, nullptr);
  // The start values are not all zero: got_only_for_calls is 1, esym.ifd is -2 and root.dynindx is
  // -1. An entry that was merely cleared would fail here.
  EXPECT_EQ(h->global_got_area, GGA_NONE);
  EXPECT_EQ(h->got_only_for_calls, 1u);
  EXPECT_EQ(h->esym.ifd, -2);
  EXPECT_EQ(h->esym.asym.value, 0u);
  EXPECT_EQ(h->la25_stub, nullptr);
  EXPECT_EQ(h->fn_stub, nullptr);
  EXPECT_EQ(h->call_stub, nullptr);
  EXPECT_EQ(h->call_fp_stub, nullptr);
  EXPECT_EQ(h->possibly_dynamic_relocs, 0u);
  EXPECT_EQ(h->root.plt.plist, nullptr);
  EXPECT_EQ(h->root.dynindx, -1);
  // The flags are joined with OR, so the result is 0 only if every one of them is clear; a failure
  // does not tell which bit was set.
  EXPECT_EQ(h->readonly_reloc | h->has_static_relocs | h->no_fn_stub | h->need_fn_stub |
                h->has_nonpic_branches | h->needs_lazy_stub | h->use_plt_entry,
            0u);
}

TEST(MipsLinkTable, OptionSettersRecordTheDriversChoices) {
  MipsLink link(&kix_elf64_tradbigmips_vec);
  ASSERT_NE(link.htab(), nullptr);
  _kix_mips_elf_use_plts_and_copy_relocs(link.info());
  EXPECT_TRUE(link.htab()->use_plts_and_copy_relocs);
  // Switched on and then off again, because this setter stores its argument, while the one for
  // PLTs takes no value and can only turn its option on.
  _kix_mips_elf_insn32(link.info(), 1);
  EXPECT_TRUE(link.htab()->insn32);
  _kix_mips_elf_insn32(link.info(), 0);
  EXPECT_FALSE(link.htab()->insn32);

  // A lambda without captures converts to a plain function pointer. It is only compared by address
  // below and is not called.
  asection *(*callback)(const char *, asection *, asection *) = [](const char *, asection *, asection *) {
    return static_cast<asection *>(nullptr);
  };
  ASSERT_TRUE(_kix_mips_elf_init_stubs(link.info(), callback));
  EXPECT_EQ(link.htab()->add_stub_section, callback);
  ASSERT_NE(link.htab()->la25_stubs, nullptr);
  EXPECT_EQ(htab_elements(link.htab()->la25_stubs), 0u);
}

TEST(MipsLinkTable, StubsNeedAMipsTable) {
  // With a generic table the MIPS accessor gives null instead of a wrongly cast table, and the
  // stub set-up has to report failure on that.
  MipsLink link(&kix_elf32_tradbigmips_vec, _kix_generic_link_hash_table_create);
  ASSERT_NE(link.info()->hash, nullptr);
  EXPECT_EQ(link.htab(), nullptr);
  EXPECT_FALSE(_kix_mips_elf_init_stubs(link.info(), nullptr));
  // The generic table has its own free operation.
  kix_link_hash_table *table = link.info()->hash;
  // Cleared so that the destructor does not pass the same table to the ELF free operation.
  link.info()->hash = nullptr;
  _kix_generic_link_hash_table_free(table);
}

// ---------------------------------------------------------------------------
// Symbol hooks.

TEST(MipsSymbolHooks, MergingKeepsTheEntrysVisibility) {
  struct merge_case {
    unsigned char h_other, isym_other;
    bool definition;
    unsigned char want;
  };
  // The low two bits of st_other are the visibility and stay those of the entry. A definition
  // replaces the rest: 0xf2 without its low bits is 0xf0, and with the entry's 0x01 gives 0xf1. A
  // reference can only add the optional bit 0x04, so 0x80 is dropped in the fourth row.
  const merge_case cases[] = {
      {0x01, 0xf2, true, 0xf1},   // a MIPS16 hidden definition into an internal entry
      {0x02, 0x04, false, 0x06},  // an optional reference into a hidden entry
      {0x02, 0x04, true, 0x06},   // a definition brings its own bits
      {0xf3, 0x80, false, 0xf3},  // a reference keeps the entry's bits
      {0x02, 0x01, true, 0x02},   // visibility alone changes nothing here
  };
  for (const merge_case &c : cases) {
    elf_link_hash_entry h{};
    h.other = c.h_other;
    Elf_Internal_Sym isym{};
    isym.st_other = c.isym_other;
    _kix_mips_elf_merge_symbol_attribute(&h, &isym, c.definition, 0);
    // The values are cast to int because a stream prints an unsigned char as a character, not as a
    // number.
    EXPECT_EQ(h.other, c.want) << std::hex << "entry 0x" << int(c.h_other) << " symbol 0x"
                               << int(c.isym_other);
  }
}

TEST(MipsSymbolHooks, OnlyOptionalUndefinedSymbolsAreIgnored) {
  elf_link_hash_entry h{};
  h.other = 0x04;
  EXPECT_TRUE(_kix_mips_elf_ignore_undef_symbol(&h));
  // 0x03 sets both visibility bits and leaves 0x04 clear, which shows that visibility does not
  // make an undefined symbol optional.
  h.other = 0x03;
  EXPECT_FALSE(_kix_mips_elf_ignore_undef_symbol(&h));
}

TEST(MipsSymbolHooks, CommonDefinitionsIncludeTheMipsCommons) {
  const std::pair<unsigned int, bool> cases[] = {
      {SHN_COMMON, true}, {SHN_MIPS_ACOMMON, true}, {SHN_MIPS_SCOMMON, true},
      {SHN_UNDEF, false}, {SHN_ABS, false},         {SHN_MIPS_TEXT, false},
      {1, false},
  };
  for (const auto &[shndx, want] : cases) {
    Elf_Internal_Sym sym{};
    sym.st_shndx = shndx;
    EXPECT_EQ(static_cast<bool>(_kix_mips_elf_common_definition(&sym)), want) << std::hex << shndx;
  }
}

TEST(MipsSymbolHooks, PltSymbolValueCountsSixteenBytesAfterTheHeader) {
  asection plt{};
  plt.vma = 0x10000;
  // The header takes 32 bytes and each entry 16, so entry 0 is at 0x10000 + 0x20 and entry 3 at
  // 0x10000 + 0x20 + 3 * 16 = 0x10050. The relocation argument may be null as it is not needed for
  // the sum.
  EXPECT_EQ(_kix_mips_elf_plt_sym_val(0, &plt, nullptr), 0x10020u);
  EXPECT_EQ(_kix_mips_elf_plt_sym_val(3, &plt, nullptr), 0x10050u);
}

// ---------------------------------------------------------------------------
// Shared routines: an input's GOT record and the dynamic relocation section.

TEST(MipsLinkShared, OnlyMipsObjectsHaveGotRecords) {
  kix_test::test_descriptor plain(0);
  EXPECT_EQ(mips_elf_kix_got(plain.akix, 1), nullptr);
  EXPECT_EQ(mips_elf_kix_got(nullptr, 1), nullptr);
  kix_test::opened_file in(kix_test::fixture_path("link-mips-got", "got-o32be.o"));
  ASSERT_TRUE(in.recognise());
  // The second argument asks for creation. With 0 a missing record stays missing; after the call
  // with 1 has made it, both forms return the same pointer.
  EXPECT_EQ(mips_elf_kix_got(in.get(), 0), nullptr);
  mips_got_info *g = mips_elf_kix_got(in.get(), 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(mips_elf_kix_got(in.get(), 0), g);
  EXPECT_EQ(mips_elf_kix_got(in.get(), 1), g);
}

TEST(MipsLinkShared, RelDynSectionIsMadeOnceInTheDynamicObject) {
  struct rel_dyn_case {
    const char *fixture;
    kix_link_hash_table *(*create)(kix *);
    const char *name;
    unsigned int alignment;
  };
  // The alignment is a power of two: 2 means 4 bytes, 3 means 8. The output vector is the 32-bit
  // one in every row, so the 3 follows from the 64-bit input that becomes the dynamic object,
  // while the section name follows from the kind of table.
  const rel_dyn_case cases[] = {
      {"got-o32be.o", _kix_mips_elf_link_hash_table_create, ".rel.dyn", 2},
      {"got-n64be.o", _kix_mips_elf_link_hash_table_create, ".rel.dyn", 3},
      {"got-o32be.o", _kix_mips_vxworks_link_hash_table_create, ".rela.dyn", 2},
  };
  for (const rel_dyn_case &c : cases) {
    SCOPED_TRACE(c.name);
    MipsLink link(&kix_elf32_tradbigmips_vec, c.create);
    ASSERT_NE(link.htab(), nullptr);
    EXPECT_EQ(mips_elf_rel_dyn_section(link.info(), 1), nullptr);  // no dynamic object yet
    kix_test::opened_file in(kix_test::fixture_path("link-mips-got", c.fixture));
    ASSERT_TRUE(in.recognise());
    link.htab()->root.dynobj = in.get();
    // Having a dynamic object is not enough: without the create argument the section is looked up
    // but not made.
    EXPECT_EQ(mips_elf_rel_dyn_section(link.info(), 0), nullptr);
    asection *s = mips_elf_rel_dyn_section(link.info(), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, c.name);
    EXPECT_EQ(s->flags, 0x10410Bu);
    EXPECT_EQ(s->alignment_power, c.alignment);
    EXPECT_EQ(mips_elf_rel_dyn_section(link.info(), 1), s);
    EXPECT_EQ(mips_elf_rel_dyn_section(link.info(), 0), s);
  }
}

}  // namespace
