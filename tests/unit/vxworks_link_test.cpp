// The VxWorks link hooks: the loader's GOT symbols when symbols are added
// and written, the unloaded PLT relocation section and the GOT and PLT
// symbols, relocations against symbols only shared objects define, the
// final header links and the thread-local dynamic tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf-link.h"
#include "elf_link_setup.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

using kix_test::kix_ptr;

// The hooks want a real opened ELF file to work on; what this one contains doesn't matter to the
// tests.
std::string any_object() {
  return kix_test::fixture_path("link-merge", "merge1.o");
}

// Starts as a global function so that a test can see the binding change while the type stays.
Elf_Internal_Sym global_func() {
  Elf_Internal_Sym sym{};
  sym.st_info = ELF_ST_INFO(STB_GLOBAL, STT_FUNC);
  return sym;
}

// A symbol turns weak when its whole name is one of the two loader names and either the link is
// shared or the input is a shared object. The last two cases, one missing its final underscores
// and one with an x in front, rule out matching by prefix or suffix.
TEST(VxworksAddSymbol, LoaderSymbolsBecomeWeakInSharedLinksAndDynamicInputs) {
  kix_ptr k(kix_test::open_and_probe(any_object()));
  ASSERT_NE(k, nullptr);
  struct add_case {
    const char *name;
    bool shared;
    bool dynamic_input;
    bool weak;
  };
  const add_case cases[] = {
      {"__GOTT_BASE__", true, false, true},    {"__GOTT_INDEX__", false, true, true},
      {"__GOTT_BASE__", false, false, false},  {"__GOTT_BASE", true, false, false},
      {"x__GOTT_INDEX__", true, false, false},
  };
  for (const add_case &c : cases) {
    kix_link_info info{};
    info.shared = c.shared;
    // One file serves all cases, so DYNAMIC is set or cleared on each turn and not left over from
    // the case before.
    k->flags = c.dynamic_input ? (k->flags | DYNAMIC) : (k->flags & ~DYNAMIC);
    Elf_Internal_Sym sym = global_func();
    const char *name = c.name;
    flagword flags = KIX_SYM_GLOBAL;
    asection *sec = nullptr;
    kix_vma value = 0;
    EXPECT_TRUE(elf_vxworks_add_symbol_hook(k.get(), &info, &sym, &name, &flags, &sec, &value)) << c.name;
    EXPECT_EQ(ELF_ST_BIND(sym.st_info), c.weak ? STB_WEAK : STB_GLOBAL) << c.name;
    EXPECT_EQ(ELF_ST_TYPE(sym.st_info), STT_FUNC) << c.name;
    // The weakness must show in two places, the ELF binding and the library's own flags, and the
    // two have to agree.
    EXPECT_EQ((flags & KIX_SYM_WEAK) != 0, c.weak) << c.name;
  }
}

// With a leading character of _, one underscore is dropped before the comparison. ___GOTT_BASE__
// then matches, while __GOTT_BASE__ is reduced to _GOTT_BASE__ and doesn't.
TEST(VxworksAddSymbol, LeadingCharacterIsSkipped) {
  kix_ptr k(kix_test::open_and_probe(any_object()));
  ASSERT_NE(k, nullptr);
  // A copy is changed because the target vector is shared by other files that use the same format.
  kix_target underscored = *k->xvec;
  underscored.symbol_leading_char = '_';
  k->xvec = &underscored;
  kix_link_info info{};
  info.shared = true;
  for (auto [name, weak] : {std::pair{"___GOTT_BASE__", true}, std::pair{"__GOTT_BASE__", false}}) {
    Elf_Internal_Sym sym = global_func();
    flagword flags = 0;
    asection *sec = nullptr;
    kix_vma value = 0;
    const char *n = name;
    EXPECT_TRUE(elf_vxworks_add_symbol_hook(k.get(), &info, &sym, &n, &flags, &sec, &value));
    EXPECT_EQ(ELF_ST_BIND(sym.st_info) == STB_WEAK, weak) << name;
  }
}

// The reverse of the adding hook: a loader symbol still undefined and weak at output is written as
// global. One that has a definition keeps its weak binding, and so does any other name.
TEST(VxworksOutputSymbol, UndefinedWeakLoaderSymbolIsWrittenGlobal) {
  kix_ptr k(kix_test::open_and_probe(any_object()));
  ASSERT_NE(k, nullptr);
  kix_link_info info{};
  struct out_case {
    const char *name;
    kix_link_hash_type type;
    unsigned bind;
  };
  const out_case cases[] = {
      {"__GOTT_INDEX__", kix_link_hash_undefweak, STB_GLOBAL},
      {"__GOTT_INDEX__", kix_link_hash_defweak, STB_WEAK},
      {"other", kix_link_hash_undefweak, STB_WEAK},
  };
  for (const out_case &c : cases) {
    elf_link_hash_entry h{};
    h.root.root.string = c.name;
    h.root.type = c.type;
    // The undef member of the union belongs to undefined symbols, so it isn't set for the defined
    // case.
    if (c.type == kix_link_hash_undefweak) h.root.u.undef.akix = k.get();
    Elf_Internal_Sym sym{};
    sym.st_info = ELF_ST_INFO(STB_WEAK, STT_OBJECT);
    EXPECT_EQ(elf_vxworks_link_output_symbol_hook(&info, c.name, &sym, nullptr, &h), 1);
    EXPECT_EQ(ELF_ST_BIND(sym.st_info), c.bind) << c.name << " " << c.type;
    EXPECT_EQ(ELF_ST_TYPE(sym.st_info), STT_OBJECT);
  }
  // The null symbol has no entry.
  Elf_Internal_Sym null_sym{};
  // A result of 1 lets the symbol be written. The hook must cope with a null hash entry and leave
  // such a symbol unchanged.
  EXPECT_EQ(elf_vxworks_link_output_symbol_hook(&info, "", &null_sym, nullptr, nullptr), 1);
  EXPECT_EQ(null_sym.st_info, 0);
}

// Runs the hook on a fresh link each time. The extra relocation section depends on the kind of
// link, while the changes to the GOT and PLT symbols are the same in both.
TEST(VxworksDynamicSections, UnloadedPltRelocationsOnlyOutsideSharedLinks) {
  for (bool shared : {false, true}) {
    kix_test::elf_link_setup link(any_object());
    ASSERT_TRUE(link.ready());
    link.info.shared = shared;
    elf_link_hash_entry *got = link.lookup("_GLOBAL_OFFSET_TABLE_", true);
    elf_link_hash_entry *plt = link.lookup("_PROCEDURE_LINKAGE_TABLE_", true);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(plt, nullptr);
    // Hidden and forced local is the state the hook has to undo, so it is set up here on purpose.
    got->other = STV_HIDDEN;
    got->forced_local = 1;
    link.table()->hgot = got;
    link.table()->hplt = plt;

    // A marker that can't be a real section. In a shared link it must come back untouched, which
    // shows that the hook didn't store anything, not even null.
    asection *srelplt2 = reinterpret_cast<asection *>(1);
    ASSERT_TRUE(elf_vxworks_create_dynamic_sections(link.output(), &link.info, &srelplt2));
    // The generic back end is REL by default.
    asection *s = kix_get_section_by_name(link.output(), ".rel.plt.unloaded");
    if (shared) {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(srelplt2, reinterpret_cast<asection *>(1));
    } else {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(srelplt2, s);
      EXPECT_EQ(s->flags, static_cast<flagword>(0x104108));
      EXPECT_EQ(s->alignment_power, 2u);
    }
    EXPECT_EQ(got->indx, -2);
    EXPECT_EQ(ELF_ST_VISIBILITY(got->other), STV_DEFAULT);
    EXPECT_EQ(got->forced_local, 0u);
    // An index of -1 would mean that the GOT symbol isn't in the dynamic symbol table.
    EXPECT_NE(got->dynindx, -1);
    EXPECT_EQ(plt->indx, -2);
    EXPECT_EQ(plt->type, static_cast<unsigned>(STT_FUNC));
  }
}

// Relocations of an executable against a function only a shared object
// defines are made against the output section of its PLT stub.
class VxworksEmitRelocs : public ScratchDirTest {
 protected:
  // Input .text goes to output .text, and the input's stub section goes to output .plt at offset
  // 0x20. Section index 9 is what a redirected relocation should name.
  void SetUp() override {
    ScratchDirTest::SetUp();
    out_ = kix_openw("out", "elf32-big");
    ASSERT_NE(out_, nullptr);
    ASSERT_TRUE(kix_set_format(out_, kix_object));
    otext_ = kix_make_section_with_flags(out_, ".text", SEC_ALLOC | SEC_CODE | SEC_HAS_CONTENTS);
    oplt_ = kix_make_section_with_flags(out_, ".plt", SEC_ALLOC | SEC_CODE | SEC_HAS_CONTENTS);
    ASSERT_NE(otext_, nullptr);
    ASSERT_NE(oplt_, nullptr);
    oplt_->target_index = 9;
    in_ = kix_test::open_and_probe(any_object());
    ASSERT_NE(in_, nullptr);
    text_ = kix_get_section_by_name(in_, ".text");
    ASSERT_NE(text_, nullptr);
    text_->output_section = otext_;
    // The anyway form makes a section even if the input already has one with this name.
    stub_ = kix_make_section_anyway_with_flags(in_, ".plt", SEC_ALLOC | SEC_CODE | SEC_HAS_CONTENTS);
    stub_->output_section = oplt_;
    stub_->output_offset = 0x20;

    // A 32-bit RELA record takes 12 bytes, four each for offset, info and addend, and the buffer
    // holds three. The input header has the same entry size and count, so the generic output can
    // copy the records one for one.
    outhdr_.sh_entsize = 12;
    outhdr_.sh_size = sizeof outbuf_;
    outhdr_.contents = outbuf_;
    elf_section_data(otext_)->rela.hdr = &outhdr_;
    inhdr_.sh_entsize = 12;
    inhdr_.sh_size = 3 * 12;
  }
  // Googletest calls this even when SetUp stopped at a failed assertion, so in_ may still be null.
  // The scratch directory goes last, after the files in it are closed.
  void TearDown() override {
    if (in_ != nullptr) kix_close(in_);
    out_->xvec->_close_and_cleanup(out_);
    kix_close_all_done(out_);
    ScratchDirTest::TearDown();
  }

  kix *out_ = nullptr, *in_ = nullptr;
  asection *otext_ = nullptr, *oplt_ = nullptr, *text_ = nullptr, *stub_ = nullptr;
  Elf_Internal_Shdr outhdr_{}, inhdr_{};
  kix_byte outbuf_[3 * 12] = {};
};

// The entry dyn is defined by a shared object alone, with its stub in the PLT, and regular is
// defined by an ordinary input. In a 32-bit r_info the symbol index sits above the low 8 bits,
// which hold the type, so a redirect changes the index and keeps type 2.
TEST_F(VxworksEmitRelocs, DynamicOnlyDefinitionsGoThroughTheStubSection) {
  out_->flags |= EXEC_P;
  elf_link_hash_entry dyn{}, regular{};
  dyn.root.type = kix_link_hash_defined;
  dyn.root.u.def.section = stub_;
  dyn.root.u.def.value = 8;
  dyn.def_dynamic = 1;
  regular.root.type = kix_link_hash_defined;
  regular.root.u.def.section = text_;
  regular.def_regular = 1;
  Elf_Internal_Rela relocs[3] = {
      {0x10, (5 << 8) | 2, 1},  // against a local symbol: no entry
      {0x14, (7 << 8) | 2, 4},  // against dyn
      {0x18, (8 << 8) | 2, 0},  // against regular
  };
  elf_link_hash_entry *hashes[3] = {nullptr, &dyn, &regular};
  ASSERT_TRUE(elf_vxworks_emit_relocs(out_, text_, &inhdr_, relocs, hashes));
  EXPECT_EQ(relocs[0].r_info, (5u << 8) | 2);
  EXPECT_EQ(relocs[0].r_addend, 1);
  // Section 9 (the PLT's), the addend plus the stub's value and offset.
  EXPECT_EQ(relocs[1].r_info, (9u << 8) | 2);
  EXPECT_EQ(relocs[1].r_addend, 4 + 8 + 0x20);
  // The slot is cleared so that the relocation counts as one without a hash entry, like the local
  // one, and keeps its new index 9. The entry for regular stays in place.
  EXPECT_EQ(hashes[1], nullptr);
  EXPECT_EQ(relocs[2].r_info, (8u << 8) | 2);
  EXPECT_EQ(hashes[2], &regular);
  // The generic output wrote all three (big-endian RELA records).
  EXPECT_EQ(elf_section_data(otext_)->rela.count, 3u);
  // Offset 0x14, then info 0x902 for section 9 and type 2, then addend 0x2c, the sum of 4, 8 and
  // 0x20.
  const kix_byte second[12] = {0, 0, 0, 0x14, 0, 0, 9, 2, 0, 0, 0, 0x2c};
  EXPECT_EQ(std::string(reinterpret_cast<char *>(outbuf_ + 12), 12),
            std::string(reinterpret_cast<const char *>(second), 12));
}

// The output has no EXEC_P here, so the same kind of symbol keeps its index, addend and hash
// entry. The two blank relocations are there because the input header announces three records.
TEST_F(VxworksEmitRelocs, RelocatableOutputsAreLeftAlone) {
  elf_link_hash_entry dyn{};
  dyn.root.type = kix_link_hash_defined;
  dyn.root.u.def.section = stub_;
  dyn.def_dynamic = 1;
  Elf_Internal_Rela relocs[3] = {{0, (7 << 8) | 2, 4}, {4, 0, 0}, {8, 0, 0}};
  elf_link_hash_entry *hashes[3] = {&dyn, nullptr, nullptr};
  ASSERT_TRUE(elf_vxworks_emit_relocs(out_, text_, &inhdr_, relocs, hashes));
  EXPECT_EQ(relocs[0].r_info, (7u << 8) | 2);
  EXPECT_EQ(relocs[0].r_addend, 4);
  EXPECT_EQ(hashes[0], &dyn);
}

// Gives the last tests an empty big-endian output to which they add just the sections a hook looks
// up by name.
class VxworksOutput : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    out_ = kix_openw("out", "elf32-big");
    ASSERT_NE(out_, nullptr);
    ASSERT_TRUE(kix_set_format(out_, kix_object));
  }
  void TearDown() override {
    out_->xvec->_close_and_cleanup(out_);
    kix_close_all_done(out_);
    ScratchDirTest::TearDown();
  }
  // Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value.
  asection *make(const char *name) {
    asection *s = kix_make_section_with_flags(out_, name, SEC_HAS_CONTENTS);
    EXPECT_NE(s, nullptr);
    return s;
  }
  kix *out_ = nullptr;
};

// In ELF, sh_link of a relocation section names its symbol table and sh_info the section it
// applies to. The distinct numbers 7 and 5 show that the two aren't swapped.
TEST_F(VxworksOutput, UnloadedRelocationsLinkTheSymbolTableAndThePlt) {
  asection *rel = make(".rela.plt.unloaded");
  asection *plt = make(".plt");
  elf_section_data(plt)->this_idx = 5;
  elf_onesymtab(out_) = 7;
  elf_vxworks_final_write_processing(out_, true);
  EXPECT_EQ(elf_section_data(rel)->this_hdr.sh_link, 7u);
  EXPECT_EQ(elf_section_data(rel)->this_hdr.sh_info, 5u);
}

// The tags take the start and size of .tls_data, its alignment, and the start and size of
// .tls_vars. Alignment is stored as a power of two but handed out in bytes, so a power of 3 gives
// 8.
TEST_F(VxworksOutput, ThreadLocalTagsTakeTheSectionsExtents) {
  asection *data = make(".tls_data");
  asection *vars = make(".tls_vars");
  data->vma = 0x1000;
  data->size = 0x20;
  data->alignment_power = 3;
  vars->vma = 0x2000;
  vars->size = 0x8;
  const std::pair<kix_vma, kix_vma> tags[] = {
      {0x60000010, 0x1000}, {0x60000011, 0x20}, {0x60000015, 8}, {0x60000012, 0x2000}, {0x60000013, 0x8}};
  for (auto [tag, value] : tags) {
    // Each entry starts at 0, so the value checked below must come from the hook.
    Elf_Internal_Dyn dyn{tag, {0}};
    EXPECT_TRUE(elf_vxworks_finish_dynamic_entry(out_, &dyn)) << std::hex << tag;
    EXPECT_EQ(dyn.d_un.d_val, value) << std::hex << tag;
  }
  // This tag lies between the handled ones. False tells the caller that the hook didn't deal with
  // it, and the value has to stay as it was.
  Elf_Internal_Dyn other{0x60000014, {0x55}};
  EXPECT_FALSE(elf_vxworks_finish_dynamic_entry(out_, &other));
  EXPECT_EQ(other.d_un.d_val, 0x55u);
}

// With neither thread-local section in the output there is nothing to add, and that counts as
// success.
TEST_F(VxworksOutput, NoThreadLocalSectionsAddNoTags) {
  kix_link_info info{};
  EXPECT_TRUE(elf_vxworks_add_dynamic_entries(out_, &info));
}

}  // namespace
