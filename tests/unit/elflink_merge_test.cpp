// How an incoming ELF symbol meets the symbol already in the link table,
// visibility merging, the passes that fix flags, adjust dynamic symbols,
// assign versions and export symbols, and linker-script assignments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf-link.h"
#include "elf_link_setup.h"
#include "elfxx-mips.h"
#include "kix_test_support.h"

namespace {

using kix_test::elf_link_setup;
using kix_test::fixture_path;

// What the link driver was told, in order.
std::vector<std::string> told;

// Stands in for the driver's callback. The type is written as its plain enum number, so the
// expected strings hold a digit for it, followed by the size passed in.
kix_boolean note_multiple_common(kix_link_info *, kix_link_hash_entry *h, kix *, kix_link_hash_type type,
                                 kix_vma size) {
  told.push_back("multiple_common " + std::string(h->root.string) + " " + std::to_string(type) + " " +
                 std::to_string(size));
  return true;
}

const kix_link_callbacks callbacks = [] {
  // Starts zeroed, so callbacks other than multiple_common are null; a test that led the linker to
  // call one of those would need it added here.
  kix_link_callbacks c{};
  c.multiple_common = note_multiple_common;
  return c;
}();

// The adjust hook of the test back end notes each symbol it is given; a
// symbol named "refused" makes it fail.
kix_boolean note_adjust(kix_link_info *, elf_link_hash_entry *h) {
  // Noted before the outcome is decided, so a refused symbol is on record as well.
  told.push_back("adjust " + std::string(h->root.root.string));
  return std::strcmp(h->root.root.string, "refused") != 0;
}

const kix_target *merge_vec() {
  // The generic ELF functions replace whatever the MIPS back end has in these hooks, so the tests
  // see the common behaviour and not that of one processor.
  return kix_test::elf_vector_with(kix_elf32_tradbigmips_vec, [](elf_backend_data &b) {
    b.elf_backend_hide_symbol = _kix_elf_link_hash_hide_symbol;
    b.elf_backend_copy_indirect_symbol = _kix_elf_link_hash_copy_indirect;
    b.elf_backend_adjust_dynamic_symbol = note_adjust;
    b.is_function_type = _kix_elf_is_function_type;
  });
}

// A link of the regular object (also the output) and the shared object,
// with the driver's callbacks; what they note starts empty.
class Merge : public testing::Test {
 protected:
  Merge() : link(fixture_path("link-symbols", "regular.o"), merge_vec()) {
    // The list is global while the fixture is built anew for each test, so it has to be emptied
    // here or a test would see what the one before it left.
    told.clear();
    link.info.callbacks = &callbacks;
    regular = link.output();
    lib = link.open(fixture_path("link-symbols", "libsym.so"));
  }
  // The checks stand here and not in the constructor because a fatal gtest assertion returns from
  // its function, which a constructor does not allow.
  void SetUp() override {
    ASSERT_TRUE(link.ready());
    ASSERT_NE(lib, nullptr);
    // The tests use this file as the shared side of each merge, so it has to have been recognised
    // as a dynamic object.
    ASSERT_NE(lib->flags & DYNAMIC, 0u);
  }

  asection *section(kix *akix, const char *name) { return kix_get_section_by_name(akix, name); }

  // An entry defined by the shared object in SEC, as adding its symbol
  // would leave it.
  elf_link_hash_entry *shared_definition(const char *name, const char *sec, kix_vma value, kix_size_type size,
                                         unsigned int type) {
    elf_link_hash_entry *h = link.lookup(name, true);
    h->root.type = kix_link_hash_defined;
    h->root.u.def.section = section(lib, sec);
    h->root.u.def.value = value;
    h->size = size;
    h->type = type;
    h->def_dynamic = 1;
    // A newly made entry has non_elf set; it is cleared because this one is meant to come from an
    // ELF file.
    h->non_elf = 0;
    return h;
  }

  // An entry defined by the regular object.
  elf_link_hash_entry *regular_definition(const char *name, const char *sec, unsigned int type,
                                          unsigned int vis = STV_DEFAULT) {
    // Finds the entry or makes it. The size is not set, so on a new entry it stays 0, unlike in
    // shared_definition.
    elf_link_hash_entry *h = link.lookup(name, true);
    h->root.type = kix_link_hash_defined;
    h->root.u.def.section = section(regular, sec);
    h->root.u.def.value = 0;
    h->type = type;
    h->other = vis;
    h->def_regular = 1;
    h->non_elf = 0;
    return h;
  }

  // What merging one symbol gave.
  struct merged {
    // The defaults matter for outputs the merge may leave alone: h and oldkix stay null, the flags
    // false.
    kix_boolean ok;
    elf_link_hash_entry *h = nullptr;
    asection *sec;
    kix_vma value;
    kix *oldkix = nullptr;
    kix_boolean old_weak = false;
    // A value no test expects, so an alignment that was never written cannot pass for a real one.
    unsigned int old_alignment = 99;
    kix_boolean skip = false, override = false;
    kix_boolean type_change_ok = false, size_change_ok = false;
  };

  // Merges one symbol of INPUT: a common when SEC is the common section
  // (its value the size), without an old-alignment output when
  // WANT_ALIGNMENT is false.
  merged merge(kix *input, const char *name, unsigned int bind, unsigned int type, asection *sec,
               kix_size_type size, unsigned int vis = STV_DEFAULT, bool want_alignment = true) {
    Elf_Internal_Sym sym{};
    sym.st_info = ELF_ST_INFO(bind, type);
    sym.st_other = vis;
    sym.st_size = size;
    // For a common symbol ELF keeps the alignment in st_value and the size in st_size, whereas the
    // linker's own value for a common is its size. That is why the two values differ here.
    sym.st_value = kix_is_com_section(sec) ? 4 : 0;
    merged m;
    m.sec = sec;
    m.value = kix_is_com_section(sec) ? size : 0;
    // The section and value go in as the symbol's own and may come back changed: an overridden
    // definition returns the undefined section, and a common may return a larger size. add() has
    // to use these results, not the original arguments.
    m.ok = _kix_elf_merge_symbol(input, &link.info, name, &sym, &m.sec, &m.value, &m.h, &m.oldkix,
                                 &m.old_weak, want_alignment ? &m.old_alignment : nullptr, &m.skip,
                                 &m.override, &m.type_change_ok, &m.size_change_ok);
    return m;
  }

  // The generic state change that follows a merge that did not skip.
  elf_link_hash_entry *add(kix *input, const merged &m, flagword flags) {
    // Seeded with the entry the merge found, so the generic step works on that entry, which may
    // have been changed by the merge.
    kix_link_hash_entry *bh = &m.h->root;
    EXPECT_TRUE(_kix_generic_link_add_one_symbol(&link.info, input, m.h->root.root.string, flags, m.sec,
                                                 m.value, nullptr, false, false, &bh));
    // The entry may be indirect, so links are followed to the symbol that really holds the state.
    return elf_follow_link(reinterpret_cast<elf_link_hash_entry *>(bh));
  }

  elf_link_setup link;
  kix *regular = nullptr;
  kix *lib = nullptr;
};

TEST_F(Merge, FirstSightOnlyMarksTheEntryElf) {
  merged m = merge(regular, "fresh", STB_GLOBAL, STT_FUNC, section(regular, ".text"), 0);
  ASSERT_TRUE(m.ok);
  ASSERT_NE(m.h, nullptr);
  // The merge only prepares the entry; moving it out of the new state is left to the generic step
  // in add().
  EXPECT_EQ(m.h->root.type, kix_link_hash_new);
  EXPECT_EQ(m.h->non_elf, 0u);
  EXPECT_FALSE(m.skip);
  EXPECT_FALSE(m.override);
  EXPECT_EQ(m.oldkix, nullptr);
}

TEST_F(Merge, RegularDefinitionWinsOverAnEarlierSharedOne) {
  elf_link_hash_entry *h = shared_definition("func", ".text", 0x10, 8, STT_FUNC);
  merged m = merge(regular, "func", STB_GLOBAL, STT_FUNC, section(regular, ".text"), 8);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.h, h);
  EXPECT_EQ(m.oldkix, lib);
  EXPECT_FALSE(m.skip);
  EXPECT_FALSE(m.override);
  EXPECT_TRUE(m.size_change_ok);
  // The shared definition is turned into a reference from the library.
  EXPECT_EQ(h->root.type, kix_link_hash_undefined);
  EXPECT_EQ(h->root.u.undef.akix, lib);
  // The generic step now meets an undefined entry instead of a definition, so it can define the
  // symbol without reporting a duplicate.
  EXPECT_EQ(add(regular, m, KIX_SYM_GLOBAL), h);
  EXPECT_EQ(h->root.type, kix_link_hash_defined);
  EXPECT_EQ(h->root.u.def.section, section(regular, ".text"));
}

TEST_F(Merge, WeakRegularDefinitionCountsAsStrongAgainstASharedOne) {
  elf_link_hash_entry *h = shared_definition("func", ".text", 0x10, 8, STT_FUNC);
  merged m = merge(regular, "func", STB_WEAK, STT_FUNC, section(regular, ".text"), 8);
  ASSERT_TRUE(m.ok);
  EXPECT_FALSE(m.skip);
  EXPECT_EQ(h->root.type, kix_link_hash_undefined);
  // A weak definition does not normally replace an existing one. It succeeds here because the
  // merge has already turned the shared definition into a reference.
  EXPECT_EQ(add(regular, m, KIX_SYM_WEAK)->root.u.def.section, section(regular, ".text"));
}

TEST_F(Merge, SharedDefinitionAfterARegularOneIsOverridden) {
  elf_link_hash_entry *h = regular_definition("func", ".text", STT_FUNC);
  merged m = merge(lib, "func", STB_GLOBAL, STT_FUNC, section(lib, ".text"), 8);
  ASSERT_TRUE(m.ok);
  EXPECT_TRUE(m.override);
  EXPECT_FALSE(m.skip);
  EXPECT_EQ(m.sec, kix_und_section_ptr);
  // The library's definition is dropped, but the entry still records that a dynamic object defines
  // the name.
  EXPECT_EQ(h->dynamic_def, 1u);
  // Entered as a reference: no multiple definition follows.
  EXPECT_EQ(add(lib, m, 0), h);
  EXPECT_EQ(h->root.type, kix_link_hash_defined);
  EXPECT_EQ(h->root.u.def.section, section(regular, ".text"));
}

TEST_F(Merge, DefaultVersionAliasOfAnotherTypeIsIgnoredByAnExecutable) {
  // The entry is data and the alias a function. Both merges below pass the same symbol and differ
  // only in whether an old-alignment output is given, so that alone decides between skipping and
  // overriding.
  link.info.executable = 1;
  elf_link_hash_entry *h = regular_definition("data", ".sdata", STT_OBJECT);
  // The bare name of a shared function "data@@V1", merged without an
  // old-alignment output as only such an alias is.
  merged alias = merge(lib, "data", STB_GLOBAL, STT_FUNC, section(lib, ".text"), 8, STV_DEFAULT, false);
  ASSERT_TRUE(alias.ok);
  EXPECT_TRUE(alias.skip);
  EXPECT_FALSE(alias.override);
  // The symbol itself is overridden as any shared definition would be.
  merged sym = merge(lib, "data", STB_GLOBAL, STT_FUNC, section(lib, ".text"), 8);
  ASSERT_TRUE(sym.ok);
  EXPECT_FALSE(sym.skip);
  EXPECT_TRUE(sym.override);
  EXPECT_EQ(h->root.u.def.section, section(regular, ".sdata"));
}

TEST_F(Merge, RegularCommonTakesTheSizeAndAlignmentOfSharedData) {
  // lib_buf: 16 bytes in the shared object's .bss, which is aligned to 16.
  elf_link_hash_entry *h = shared_definition("lib_buf", ".bss", 0, 16, STT_OBJECT);
  merged m = merge(regular, "lib_buf", STB_GLOBAL, STT_OBJECT, kix_com_section_ptr, 8);
  ASSERT_TRUE(m.ok);
  // The final 8 is the size of the incoming common, reported before it is raised to the size of
  // the shared data.
  EXPECT_EQ(told, std::vector<std::string>{"multiple_common lib_buf 5 8"});
  // The larger of 8 and 16 is kept, so the copy in the output can hold the library's whole object.
  EXPECT_EQ(m.value, 16u);
  // Alignments are powers of two, so 4 stands for the 16 bytes of the library's section.
  EXPECT_EQ(m.old_alignment, 4u);
  EXPECT_TRUE(m.size_change_ok);
  EXPECT_TRUE(m.type_change_ok);
  EXPECT_EQ(h->root.type, kix_link_hash_undefined);
  EXPECT_EQ(h->root.u.undef.akix, lib);
  elf_link_hash_entry *c = add(regular, m, KIX_SYM_GLOBAL);
  ASSERT_EQ(c->root.type, kix_link_hash_common);
  // The enlarged size reaches the table through the merged value that add() passes on.
  EXPECT_EQ(c->root.u.c.size, 16u);
}

TEST_F(Merge, CommonAgainstSharedDataWithoutAnAlignmentOutputIsReportedNotWritten) {
  // The reports are shared between tests, so older ones have to go before the count is checked.
  kix_test::assertion_reports().clear();
  kix_assert_handler_type old = kix_set_assert_handler(kix_test::capture_assertion);
  elf_link_hash_entry *h = shared_definition("lib_buf", ".bss", 0, 16, STT_OBJECT);
  merged m = merge(regular, "lib_buf", STB_GLOBAL, STT_OBJECT, kix_com_section_ptr, 8, STV_DEFAULT, false);
  // Put back before the first ASSERT that follows, as a failure there would return and leave the
  // capturing handler installed for later tests.
  kix_set_assert_handler(old);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(kix_test::assertion_reports().size(), 1u);
  // The rest of the step is done as usual.
  EXPECT_EQ(m.value, 16u);
  EXPECT_EQ(h->root.type, kix_link_hash_undefined);
}

TEST_F(Merge, TwoSharedCommonsOfDifferentSizesKeepTheLarger) {
  // The same file opened again serves as a second library: its contents are equal, but it is a
  // separate input.
  kix *lib2 = link.open(fixture_path("link-symbols", "libsym.so"));
  ASSERT_NE(lib2, nullptr);
  elf_link_hash_entry *h = shared_definition("lib_buf", ".bss", 0, 16, STT_OBJECT);
  // Uninitialised data of a shared object is treated like a common here, although its section is
  // an ordinary .bss. The size 32 is given by hand, since both files hold the same 16-byte symbol.
  merged m = merge(lib2, "lib_buf", STB_GLOBAL, STT_OBJECT, section(lib2, ".bss"), 32);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(told, std::vector<std::string>{"multiple_common lib_buf 5 32"});
  // Only the recorded size grows; the section and the owner remain those of the first library.
  EXPECT_EQ(h->size, 32u);
  // Still the first library's definition.
  EXPECT_TRUE(m.override);
  EXPECT_EQ(m.sec, kix_und_section_ptr);
}

TEST_F(Merge, TlsAgainstNonTlsFailsNamingTheTlsSideFirst) {
  const std::string reg = regular->filename, so = lib->filename;
  struct row {
    bool new_tls, new_def, old_def;
    std::string want;
  };
  // The TLS side comes first in the message whether it is the old or the new symbol. In the second
  // row the incoming regular symbol is not TLS, so the library's reference is named first and the
  // regular object second.
  const row rows[] = {
      {true, true, true,
       "x: TLS definition in " + reg + " section .tbss mismatches non-TLS definition in " + so +
           " section .data"},
      {false, false, false, "x: TLS reference in " + so + " mismatches non-TLS reference in " + reg},
      {true, true, false,
       "x: TLS definition in " + reg + " section .tbss mismatches non-TLS reference in " + so},
      {true, false, true,
       "x: TLS reference in " + reg + " mismatches non-TLS definition in " + so + " section .data"},
  };
  for (const row &r : rows) {
    link.errors.clear();
    // Start each row from an empty table of the same link.
    _kix_elf_link_hash_table_free(link.info.hash);
    // The merge reads the table through link.info, so a fresh one stored there is enough; without
    // it the entry "x" would keep the state of the row before.
    link.info.hash = _kix_elf_link_hash_table_create(regular);
    ASSERT_NE(link.info.hash, nullptr);
    // The old side is the shared object's, typed the other way.
    elf_link_hash_entry *h = link.lookup("x", true);
    h->non_elf = 0;
    // The entry is given the opposite kind to the incoming symbol, so each row is a mismatch
    // whichever side is TLS.
    h->type = r.new_tls ? STT_OBJECT : STT_TLS;
    if (r.old_def) {
      h->root.type = kix_link_hash_defined;
      h->root.u.def.section = section(lib, r.new_tls ? ".data" : ".tbss");
      h->def_dynamic = 1;
    } else {
      h->root.type = kix_link_hash_undefined;
      h->root.u.undef.akix = lib;
    }
    // A definition goes in the section that fits its kind, .tbss or .sdata, because the message
    // names that section; a reference has none to name.
    asection *sec = r.new_def ? section(regular, r.new_tls ? ".tbss" : ".sdata") : kix_und_section_ptr;
    merged m = merge(regular, "x", STB_GLOBAL, r.new_tls ? STT_TLS : STT_OBJECT, sec, 4);
    EXPECT_FALSE(m.ok) << r.want;
    EXPECT_EQ(kix_get_error(), kix_error_bad_value);
    ASSERT_EQ(link.errors.size(), 1u) << r.want;
    EXPECT_EQ(link.errors[0].text, r.want);
  }
}

TEST_F(Merge, ProtectedSymbolIsNotOverriddenByASharedDefinition) {
  struct row {
    unsigned int vis;
    long dynindx;
  };
  // Both visibilities keep the shared definition out, and they differ only in the dynamic index: 1
  // for protected, -1 for hidden.
  for (const row &r : {row{STV_PROTECTED, 1}, row{STV_HIDDEN, -1}}) {
    _kix_elf_link_hash_table_free(link.info.hash);
    link.info.hash = _kix_elf_link_hash_table_create(regular);
    elf_link_hash_entry *h = regular_definition("func", ".text", STT_FUNC, r.vis);
    merged m = merge(lib, "func", STB_GLOBAL, STT_FUNC, section(lib, ".text"), 8);
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(m.skip);
    // The skipped definition still counts as a use by the library, which is why a protected symbol
    // then needs an entry in .dynsym.
    EXPECT_EQ(h->ref_dynamic, 1u);
    // A protected symbol is still exported; a hidden one is not.
    EXPECT_EQ(h->dynindx, r.dynindx);
  }
}

TEST_F(Merge, HiddenDefinitionTurnsAReferencedVersionedAliasAround) {
  // "sym" is the default-version alias of the library's "sym@@V1", which
  // regular code used and the link made dynamic.
  elf_link_hash_entry *versioned = shared_definition("sym@@V1", ".text", 0, 8, STT_FUNC);
  versioned->ref_regular = 1;
  // Gives the versioned entry a dynamic index, so that the merge has one to take away from it.
  ASSERT_TRUE(kix_elf_link_record_dynamic_symbol(&link.info, versioned));
  elf_link_hash_entry *bare = link.lookup("sym", true);
  bare->root.type = kix_link_hash_indirect;
  bare->root.u.i.link = &versioned->root;
  bare->non_elf = 0;

  // The hidden definition arrives under the bare name, which at this point leads to the library's
  // symbol. The merge has to stop at the bare entry instead of following the link and changing the
  // versioned one.
  merged m = merge(regular, "sym", STB_GLOBAL, STT_FUNC, section(regular, ".text"), 4, STV_HIDDEN);
  ASSERT_TRUE(m.ok);
  EXPECT_FALSE(m.skip);
  EXPECT_EQ(m.h, bare);
  // The versioned name now stands for the bare one, not the other way.
  EXPECT_EQ(versioned->root.type, kix_link_hash_indirect);
  EXPECT_EQ(versioned->root.u.i.link, &bare->root);
  // Both entries lose what came from the library, including index, size and dynamic flags. Neither
  // is marked forced local at this stage, even though both have lost their index.
  for (elf_link_hash_entry *e : {bare, versioned}) {
    EXPECT_EQ(e->dynindx, -1) << e->root.root.string;
    EXPECT_EQ(e->def_dynamic, 0u) << e->root.root.string;
    EXPECT_EQ(e->ref_dynamic, 0u) << e->root.root.string;
    EXPECT_EQ(e->forced_local, 0u) << e->root.root.string;
    EXPECT_EQ(e->size, 0u) << e->root.root.string;
  }
  // Back in the new state, so the regular definition enters as if the name had not been seen
  // before.
  EXPECT_EQ(bare->root.type, kix_link_hash_new);
  elf_link_hash_entry *d = add(regular, m, KIX_SYM_GLOBAL);
  EXPECT_EQ(d, bare);
  EXPECT_EQ(d->root.type, kix_link_hash_defined);
}

TEST_F(Merge, HiddenDefinitionMakesAReferencedSharedSymbolUndefinedAgain) {
  elf_link_hash_entry *h = shared_definition("data", ".data", 0, 4, STT_OBJECT);
  ASSERT_TRUE(kix_elf_link_record_dynamic_symbol(&link.info, h));
  // A link that is not null is what tells a referenced symbol from an unreferenced one, so
  // pointing the entry at itself is enough.
  h->root.u.undef.next = &h->root;  // referenced
  merged m = merge(regular, "data", STB_GLOBAL, STT_OBJECT, section(regular, ".sdata"), 4, STV_PROTECTED);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(h->root.type, kix_link_hash_undefined);
  // The reference belongs to the regular object that brings the new definition, unlike the plain
  // override, where it is left with the library.
  EXPECT_EQ(h->root.u.undef.akix, regular);
  // Protected: still exported, so it keeps its index and is referenced dynamically.
  EXPECT_EQ(h->dynindx, 1);
  EXPECT_EQ(h->ref_dynamic, 1u);
  EXPECT_EQ(h->def_dynamic, 0u);
  // The library's type is forgotten, so it cannot be held against the definition that follows.
  EXPECT_EQ(h->type, unsigned{STT_NOTYPE});
}

TEST_F(Merge, WeakDefinitionAfterADefinitionIsSkipped) {
  elf_link_hash_entry *h = regular_definition("func", ".text", STT_FUNC);
  // The same object opened a second time, so that the weak definition comes from another input
  // than the first one.
  kix *other = link.open(fixture_path("link-symbols", "regular.o"));
  ASSERT_NE(other, nullptr);
  merged m = merge(other, "func", STB_WEAK, STT_FUNC, section(other, ".text"), 4, STV_HIDDEN);
  ASSERT_TRUE(m.ok);
  EXPECT_TRUE(m.skip);
  // Its visibility still counts.
  EXPECT_EQ(ELF_ST_VISIBILITY(h->other), unsigned{STV_HIDDEN});
}

TEST(MergeVisibility, MoreConstrainingVisibilityWins) {
  elf_link_setup link(fixture_path("link-symbols", "regular.o"), merge_vec());
  ASSERT_TRUE(link.ready());
  kix *in = link.output();
  struct row {
    unsigned int h_other, sym_vis;
    bool definition, dynamic, no_export;
    unsigned int want;
  };
  // From most to least constraining the order is internal, hidden, protected, default. The ELF
  // constants are 1, 2, 3 and 0 in that order, so the smaller number wins except that default
  // loses to the rest. Visibility from a dynamic object is ignored, and no_export turns a
  // definition into a hidden one unless it is stricter already.
  const row rows[] = {
      {STV_DEFAULT, STV_HIDDEN, true, false, false, STV_HIDDEN},
      {STV_PROTECTED, STV_HIDDEN, false, false, false, STV_HIDDEN},
      {STV_HIDDEN, STV_PROTECTED, true, false, false, STV_HIDDEN},
      {STV_HIDDEN, STV_INTERNAL, true, false, false, STV_INTERNAL},
      {STV_DEFAULT, STV_PROTECTED, true, true, false, STV_DEFAULT},
      {STV_DEFAULT, STV_DEFAULT, true, false, true, STV_HIDDEN},
      {STV_DEFAULT, STV_INTERNAL, true, false, true, STV_INTERNAL},
      {STV_DEFAULT, STV_DEFAULT, false, false, true, STV_DEFAULT},
      // Only the visibility bits change.
      {0x80 | STV_DEFAULT, STV_PROTECTED, true, false, false, 0x80 | STV_PROTECTED},
  };
  for (const row &r : rows) {
    elf_link_hash_entry *h = link.lookup("v", true);
    // Set again in each row because the same table entry is used throughout.
    h->other = r.h_other;
    in->no_export = r.no_export;
    Elf_Internal_Sym sym{};
    sym.st_other = r.sym_vis;
    elf_merge_st_other(in, h, &sym, r.definition, r.dynamic);
    EXPECT_EQ(h->other, r.want) << r.h_other << " " << r.sym_vis;
  }
  // The flag sits on the input file, not on the entry, so it is cleared again after the last row.
  in->no_export = 0;
}

// ---------------------------------------------------------------------------
// The passes over the table.

class Passes : public Merge {
 protected:
  // What the passes get besides the symbol: the link and a failure flag that starts false. The
  // base class is built first, so link exists when its address is taken.
  elf_info_failed eif{&link.info, false};
};

TEST_F(Passes, FixingFlags) {
  // A symbol first seen outside ELF: still undefined, it is a regular
  // reference; one the shared object made dynamic gets its index now.
  elf_link_hash_entry *a = link.lookup("a", true);
  a->root.type = kix_link_hash_undefined;
  // The undefined entry keeps non_elf from its creation, which is what makes the pass work out its
  // regular flags from its state.
  a->root.u.undef.akix = regular;
  a->ref_dynamic = 1;
  EXPECT_TRUE(_kix_elf_fix_symbol_flags(a, &eif));
  EXPECT_EQ(a->ref_regular, 1u);
  EXPECT_EQ(a->ref_regular_nonweak, 1u);
  EXPECT_EQ(a->def_regular, 0u);
  EXPECT_EQ(a->dynindx, 1);
  // Defined where no ELF file owns the section: a regular definition.
  elf_link_hash_entry *a2 = link.lookup("a2", true);
  a2->root.type = kix_link_hash_defined;
  a2->root.u.def.section = kix_abs_section_ptr;
  EXPECT_TRUE(_kix_elf_fix_symbol_flags(a2, &eif));
  EXPECT_EQ(a2->def_regular, 1u);
  EXPECT_EQ(a2->ref_regular, 0u);

  // A linker-script symbol in the absolute section is a regular definition.
  elf_link_hash_entry *b = link.lookup("b", true);
  b->non_elf = 0;
  b->root.type = kix_link_hash_defined;
  b->root.u.def.section = kix_abs_section_ptr;
  EXPECT_TRUE(_kix_elf_fix_symbol_flags(b, &eif));
  EXPECT_EQ(b->def_regular, 1u);

  // A common this link allocated, used by regular code.
  elf_link_hash_entry *c = link.lookup("c", true);
  c->non_elf = 0;
  // The entry looks like a common after allocation: defined in a regular object's .bss with no
  // def_regular and no shared definition. The pass has to add the missing flag.
  c->root.type = kix_link_hash_defined;
  c->root.u.def.section = section(regular, ".bss");
  c->ref_regular = 1;
  EXPECT_TRUE(_kix_elf_fix_symbol_flags(c, &eif));
  EXPECT_EQ(c->def_regular, 1u);

  // An undefined weak hidden symbol is forced local.
  elf_link_hash_entry *d = link.lookup("d", true);
  d->non_elf = 0;
  d->root.type = kix_link_hash_undefweak;
  // Hidden visibility means that no other module can supply the symbol, so there is no reason to
  // leave it to the dynamic linker.
  d->other = STV_HIDDEN;
  EXPECT_TRUE(_kix_elf_fix_symbol_flags(d, &eif));
  EXPECT_EQ(d->forced_local, 1u);
  EXPECT_FALSE(eif.failed);
}

TEST_F(Passes, WeakAliasPassesItsReferencesToTheStrongSymbol) {
  elf_link_hash_entry *strong = shared_definition("strong", ".data", 0, 4, STT_OBJECT);
  elf_link_hash_entry *weak = shared_definition("weak", ".data", 0, 4, STT_OBJECT);
  weak->root.type = kix_link_hash_defweak;
  weak->u.weakdef = strong;
  // Only the alias is referenced, so a ref_regular found on the strong symbol afterwards can only
  // have come through the tie.
  weak->ref_regular = 1;
  EXPECT_TRUE(_kix_elf_fix_symbol_flags(weak, &eif));
  EXPECT_EQ(strong->ref_regular, 1u);
  EXPECT_EQ(weak->u.weakdef, strong);
  // Once a regular object defines the strong symbol the tie is dropped.
  strong->def_regular = 1;
  EXPECT_TRUE(_kix_elf_fix_symbol_flags(weak, &eif));
  // The regular definition may lie elsewhere than the library's data, so the two names can no
  // longer be taken for the same address.
  EXPECT_EQ(weak->u.weakdef, nullptr);
}

TEST_F(Passes, OnlySharedDefinitionsUsedByRegularCodeAreAdjusted) {
  link.table()->dynobj = regular;
  elf_link_hash_entry *mine = regular_definition("mine", ".text", STT_FUNC);
  mine->plt.offset = 0x40;
  EXPECT_TRUE(_kix_elf_adjust_dynamic_symbol(mine, &eif));
  // A symbol with a regular definition that needs no PLT entry has its offset set back to the
  // unassigned value, and the back end is not asked.
  EXPECT_EQ(mine->plt.offset, ~kix_vma{0});
  EXPECT_EQ(mine->dynamic_adjusted, 0u);

  elf_link_hash_entry *theirs = shared_definition("theirs", ".data", 0, 4, STT_OBJECT);
  theirs->ref_regular = 1;
  EXPECT_TRUE(_kix_elf_adjust_dynamic_symbol(theirs, &eif));
  // The second call finds dynamic_adjusted set and returns at once. Without that mark the hook
  // would run twice and could allocate space for the symbol again.
  EXPECT_TRUE(_kix_elf_adjust_dynamic_symbol(theirs, &eif));
  EXPECT_EQ(theirs->dynamic_adjusted, 1u);
  EXPECT_EQ(told, std::vector<std::string>{"adjust theirs"});
  EXPECT_TRUE(link.errors.empty());
}

TEST_F(Passes, StrongSymbolOfAWeakAliasIsAdjustedFirst) {
  link.table()->dynobj = regular;
  elf_link_hash_entry *strong = shared_definition("strong", ".data", 0, 4, STT_OBJECT);
  elf_link_hash_entry *weak = shared_definition("weak", ".data", 0, 0, STT_NOTYPE);
  weak->root.type = kix_link_hash_defweak;
  weak->u.weakdef = strong;
  // Regular code uses only the alias, yet the strong symbol has to be adjusted too.
  weak->ref_regular = 1;
  EXPECT_TRUE(_kix_elf_adjust_dynamic_symbol(weak, &eif));
  // The strong symbol goes first so that its final place is settled by the time the back end
  // handles the alias. The traversal order of the table gives no such promise, so the pass calls
  // itself for the strong one.
  EXPECT_EQ(told, (std::vector<std::string>{"adjust strong", "adjust weak"}));
  // Untyped and unsized: the loader cannot copy it well.
  ASSERT_EQ(link.errors.size(), 1u);
  EXPECT_EQ(link.errors[0].text, "warning: type and size of dynamic symbol `weak' are not defined");
}

TEST_F(Passes, FailingBackEndStopsTheTraversal) {
  link.table()->dynobj = regular;
  elf_link_hash_entry *h = shared_definition("refused", ".data", 0, 4, STT_OBJECT);
  h->ref_regular = 1;
  EXPECT_FALSE(_kix_elf_adjust_dynamic_symbol(h, &eif));
  // The false result only ends the traversal; the flag is what tells the code that started it why
  // it ended.
  EXPECT_TRUE(eif.failed);
}

// A version-script node matching literal names, "*" matching every name.
kix_elf_version_expr *match_names(kix_elf_version_expr_head *head, kix_elf_version_expr *prev,
                                  const char *sym) {
  // The search resumes after prev when one is given. A pattern that is not literal matches every
  // name only if it is exactly "*"; something like "fo*" would match just its own text.
  for (kix_elf_version_expr *e = prev != nullptr ? prev->next : head->list; e != nullptr; e = e->next)
    if (std::strcmp(e->pattern, sym) == 0 || (!e->literal && std::strcmp(e->pattern, "*") == 0)) return e;
  return nullptr;
}

struct version_node {
  kix_elf_version_expr global{}, local{};
  kix_elf_version_tree tree{};
  // A null name leaves that list empty. The tree points to the expressions inside this same
  // object, so a node must stay where it was built: a copy would point back into the original.
  version_node(const char *name, unsigned int vernum, const char *global_name, const char *local_name) {
    tree.name = name;
    tree.vernum = vernum;
    tree.match = match_names;
    if (global_name != nullptr) {
      global.pattern = global_name;
      // Only "*" is treated as a wildcard, in agreement with match_names.
      global.literal = std::strcmp(global_name, "*") != 0;
      tree.globals.list = &global;
    }
    if (local_name != nullptr) {
      local.pattern = local_name;
      local.literal = std::strcmp(local_name, "*") != 0;
      tree.locals.list = &local;
    }
  }
};

class Versions : public Passes {
 protected:
  Versions() {
    // Chains the two nodes in script order. They are members of this fixture and are therefore
    // built before this body runs.
    v1.tree.next = &v2.tree;
    link.info.version_info = &v1.tree;
  }
  // A regular definition of NAME, numbered in .dynsym when DYNAMIC.
  elf_link_hash_entry *defined(const char *name, bool dynamic = true) {
    // STT_FUNC in .text with default visibility, so the version script alone decides whether the
    // symbol is exported.
    elf_link_hash_entry *h = regular_definition(name, ".text", STT_FUNC);
    if (dynamic) {
      EXPECT_TRUE(kix_elf_link_record_dynamic_symbol(&link.info, h));
    }
    return h;
  }
  // V1 exports foo and hides hid; V2 exports bar and hides nothing. Other names match neither
  // node.
  version_node v1{"V1", 1, "foo", "hid"};
  version_node v2{"V2", 2, "bar", nullptr};
};

TEST_F(Versions, VersionInTheName) {
  struct row {
    const char *name;
    kix_elf_version_tree *want;
    bool hidden;
    // Zero is free to mean this because real dynamic indices start at 1 and -1 means none.
    long dynindx_after;  // 0: kept
  };
  const row rows[] = {
      {"foo@@V1", &v1.tree, false, 0},
      {"foo@V1", &v1.tree, true, 0},
      // Nothing after the "@": no version, but a single "@" still hides.
      {"foo@", nullptr, true, 0},
      {"foo@@", nullptr, false, 0},
      // Listed local in its node: not exported.
      {"hid@@V1", &v1.tree, false, -1},
  };
  for (const row &r : rows) {
    elf_link_hash_entry *h = defined(r.name);
    // Rows share one table, so the index grows from row to row and has to be read before the call
    // instead of being written into the row.
    const long before = h->dynindx;
    EXPECT_TRUE(_kix_elf_link_assign_sym_version(h, &eif)) << r.name;
    EXPECT_EQ(h->verinfo.vertree, r.want) << r.name;
    EXPECT_EQ(h->hidden, r.hidden ? 1u : 0u) << r.name;
    EXPECT_EQ(h->dynindx, r.dynindx_after == 0 ? before : r.dynindx_after) << r.name;
  }
  EXPECT_TRUE(v1.tree.used);
  EXPECT_FALSE(v2.tree.used);
  EXPECT_FALSE(eif.failed);
}

TEST_F(Versions, ExecutableMakesTheVersionsItsDynamicSymbolsName) {
  link.info.executable = 1;
  elf_link_hash_entry *h = defined("foo@@V9");
  EXPECT_TRUE(_kix_elf_link_assign_sym_version(h, &eif));
  kix_elf_version_tree *t = h->verinfo.vertree;
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->name, "V9");
  // The script's two nodes come before it, so the new version takes the next number, 3.
  EXPECT_EQ(t->vernum, 3u);
  // No string index yet; the name has not been entered in a string table at this point.
  EXPECT_EQ(t->name_indx, ~0u);
  EXPECT_TRUE(t->used);
  // The new node is appended at the end of the chain, where a later symbol with the same version
  // can find it.
  EXPECT_EQ(v2.tree.next, t);
  // A symbol that is not dynamic needs no version.
  elf_link_hash_entry *g = defined("bar@@V8", false);
  EXPECT_TRUE(_kix_elf_link_assign_sym_version(g, &eif));
  EXPECT_EQ(g->verinfo.vertree, nullptr);
  // No node was made for V8 either, so the check looks at the chain as well as at the symbol.
  EXPECT_EQ(t->next, nullptr);
}

TEST_F(Versions, AnonymousFirstNodeIsNotCounted) {
  link.info.executable = 1;
  // A first node numbered 0 is the anonymous one. It takes no version number, so only V2 is
  // counted and the new node gets 2 instead of 3.
  v1.tree.vernum = 0;
  elf_link_hash_entry *h = defined("foo@@V9");
  EXPECT_TRUE(_kix_elf_link_assign_sym_version(h, &eif));
  ASSERT_NE(h->verinfo.vertree, nullptr);
  EXPECT_EQ(h->verinfo.vertree->vernum, 2u);
}

TEST_F(Versions, SharedObjectNeedsEveryVersionInTheScript) {
  link.info.shared = 1;
  elf_link_hash_entry *h = defined("foo@@V9");
  // An executable would make the missing node. A shared object defines the versions it exports, so
  // a name its script lacks is an error.
  EXPECT_FALSE(_kix_elf_link_assign_sym_version(h, &eif));
  EXPECT_TRUE(eif.failed);
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  ASSERT_EQ(link.errors.size(), 1u);
  EXPECT_EQ(link.errors[0].text,
            std::string(regular->filename) + ": version node not found for symbol foo@@V9");
}

TEST_F(Versions, ScriptGivesUnversionedSymbolsTheirNode) {
  elf_link_hash_entry *bar = defined("bar");
  EXPECT_TRUE(_kix_elf_link_assign_sym_version(bar, &eif));
  EXPECT_EQ(bar->verinfo.vertree, &v2.tree);
  // A match in the global list leaves the symbol exported with the index it had.
  EXPECT_EQ(bar->dynindx, 1);
  // A local listing hides the symbol.
  elf_link_hash_entry *hid = defined("hid");
  EXPECT_TRUE(_kix_elf_link_assign_sym_version(hid, &eif));
  // Recording gave the symbol an index; finding it in a local list takes that back.
  EXPECT_EQ(hid->dynindx, -1);
  EXPECT_EQ(hid->forced_local, 1u);
  // Only definitions of regular objects get versions.
  elf_link_hash_entry *ref = link.lookup("bar_ref", true);
  ref->non_elf = 0;
  ref->root.type = kix_link_hash_undefined;
  ref->root.u.undef.akix = regular;
  EXPECT_TRUE(_kix_elf_link_assign_sym_version(ref, &eif));
  EXPECT_EQ(ref->verinfo.vertree, nullptr);
}

TEST_F(Versions, ExportSkipsWhatTheScriptHides) {
  link.info.export_dynamic = 1;
  elf_link_hash_entry *bar = defined("bar", false);
  elf_link_hash_entry *hid = defined("hid", false);
  elf_link_hash_entry *alias = link.lookup("alias", true);
  alias->root.type = kix_link_hash_indirect;
  alias->root.u.i.link = &bar->root;
  // Marked as defined by a regular object so that being indirect is the only thing left to keep it
  // out. The symbol it leads to is exported on its own.
  alias->def_regular = 1;
  for (elf_link_hash_entry *h : {bar, hid, alias}) EXPECT_TRUE(_kix_elf_export_symbol(h, &eif));
  EXPECT_EQ(bar->dynindx, 1);
  EXPECT_EQ(hid->dynindx, -1);
  EXPECT_EQ(alias->dynindx, -1);
  // Without export-dynamic only symbols marked dynamic go out.
  link.info.export_dynamic = 0;
  elf_link_hash_entry *plain = defined("plain", false);
  elf_link_hash_entry *marked = defined("marked", false);
  marked->dynamic = 1;
  EXPECT_TRUE(_kix_elf_export_symbol(plain, &eif));
  EXPECT_TRUE(_kix_elf_export_symbol(marked, &eif));
  EXPECT_EQ(plain->dynindx, -1);
  // bar took index 1, and hid, alias and plain were given none, so the next free index is 2.
  EXPECT_EQ(marked->dynindx, 2);
}

// ---------------------------------------------------------------------------
// Linker-script assignments.

TEST_F(Merge, AssignmentDefinesARegularSymbol) {
  link.info.executable = 1;
  ASSERT_TRUE(kix_elf_record_link_assignment(regular, &link.info, "_end", false, false));
  elf_link_hash_entry *h = link.lookup("_end");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->def_regular, 1u);
  EXPECT_EQ(h->non_elf, 0u);
  // An executable keeps the symbol to itself as long as no shared object defines or refers to it.
  EXPECT_EQ(h->dynindx, -1);
  // A shared object exports what its script defines.
  link.info.executable = 0;
  link.info.shared = 1;
  ASSERT_TRUE(kix_elf_record_link_assignment(regular, &link.info, "_edata", false, false));
  EXPECT_EQ(link.lookup("_edata")->dynindx, 1);
}

TEST_F(Merge, ProvidedSymbolIsOnlyMadeWhenUsed) {
  // Success without an entry: the symbol is provided only if something asked for it, and the
  // lookup must not create it.
  EXPECT_TRUE(kix_elf_record_link_assignment(regular, &link.info, "unused", true, false));
  EXPECT_EQ(link.lookup("unused"), nullptr);

  // A referenced one leaves the undefined list and becomes the script's.
  elf_link_hash_entry *h = link.lookup("used", true);
  h->non_elf = 0;
  h->root.type = kix_link_hash_undefined;
  h->root.u.undef.akix = regular;
  // Put on the undefined list as a real reference would be, so that the test can see it taken off
  // again.
  kix_link_add_undef(&link.table()->root, &h->root);
  EXPECT_TRUE(kix_elf_record_link_assignment(regular, &link.info, "used", true, true));
  // Reset to new so that the script's value can define it. An entry in that state must not stay on
  // the undefined list, hence the check of the list that follows.
  EXPECT_EQ(h->root.type, kix_link_hash_new);
  EXPECT_EQ(link.table()->root.undefs, nullptr);
  EXPECT_EQ(h->def_regular, 1u);
  // The last argument of the call asks for a hidden symbol, which also makes it local to the
  // output.
  EXPECT_EQ(ELF_ST_VISIBILITY(h->other), unsigned{STV_HIDDEN});
  EXPECT_EQ(h->forced_local, 1u);
}

TEST_F(Merge, ProvidedSymbolReplacesASharedDefinition) {
  link.info.executable = 1;
  elf_link_hash_entry *h = shared_definition("environ", ".data", 0, 4, STT_OBJECT);
  EXPECT_TRUE(kix_elf_record_link_assignment(regular, &link.info, "environ", true, false));
  // The library's definition gives way to a reference, so the script can supply the value without
  // a clash. def_regular is set at once, before the value is known.
  EXPECT_EQ(h->root.type, kix_link_hash_undefined);
  EXPECT_EQ(h->root.u.undef.akix, lib);
  EXPECT_EQ(h->def_regular, 1u);
  // Still defined by a shared object as well: it goes into .dynsym.
  EXPECT_EQ(h->dynindx, 1);
}

TEST_F(Merge, AssignmentToAVersionedSharedSymbolTakesItsPlace) {
  link.info.executable = 1;
  elf_link_hash_entry *versioned = shared_definition("stdout@@V1", ".data", 0, 4, STT_OBJECT);
  versioned->ref_regular = 1;
  elf_link_hash_entry *bare = link.lookup("stdout", true);
  bare->root.type = kix_link_hash_indirect;
  bare->root.u.i.link = &versioned->root;
  // The assignment uses the bare name, which so far only leads to the library's versioned symbol.
  // The link is reversed so that the script's definition lands on the bare entry and the versioned
  // name follows it.
  EXPECT_TRUE(kix_elf_record_link_assignment(regular, &link.info, "stdout", false, false));
  EXPECT_EQ(versioned->root.type, kix_link_hash_indirect);
  EXPECT_EQ(versioned->root.u.i.link, &bare->root);
  EXPECT_EQ(bare->root.type, kix_link_hash_undefined);
  // The reference was recorded on the versioned entry and moves across with the reversal; losing
  // it would make the symbol look unused by regular code.
  EXPECT_EQ(bare->ref_regular, 1u);
  EXPECT_EQ(bare->def_regular, 1u);
}

TEST(MergeTables, GenericTableIsLeftToTheGenericLinker) {
  elf_link_setup link(fixture_path("link-symbols", "regular.o"), merge_vec());
  ASSERT_TRUE(link.ready());
  kix_link_info info{};
  info.output_kix = link.output();
  // A table of the generic kind, whose entries lack the ELF fields, so the ELF functions have to
  // notice this before they use an entry as their own.
  info.hash = _kix_generic_link_hash_table_create(link.output());
  ASSERT_NE(info.hash, nullptr);
  EXPECT_TRUE(kix_elf_record_link_assignment(link.output(), &info, "sym", false, false));
  EXPECT_EQ(kix_link_hash_lookup(info.hash, "sym", false, false, false), nullptr);
  elf_info_failed eif{&info, false};
  elf_link_hash_entry dummy{};
  // The table kind is checked before the symbol is looked at, so an empty entry without even a
  // name will do.
  EXPECT_FALSE(_kix_elf_adjust_dynamic_symbol(&dummy, &eif));
  // This table was made by hand for the local info and is not the one held by link, so it is freed
  // here.
  _kix_generic_link_hash_table_free(info.hash);
}

}  // namespace
