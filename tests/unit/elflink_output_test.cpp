// Writing global symbols in the final link: whether another loaded shared
// object gives a usable versioned definition (with the refusals of
// damaged version tables), and a dynamic symbol's .dynsym record, .hash
// chain and .gnu.version entry.  Fixtures: tests/fixtures/link-versions
// (made by make.sh there).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

using kix_test::captured_errors;
using kix_test::fixture_path;
using kix_test::kix_ptr;
using kix_test::open_and_probe;

// Fixture for a big-endian 32-bit ELF link holding one undefined symbol, foo, that user.so refers
// to. A test calls load() to put one shared object on the link's loaded list, then either asks
// versioned() or fills an elf_final_link_info and drives elf_link_output_extsym. Both routes work
// on the same info, output and foo, so changes to foo's flags must come before the call.
class OutputTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    output = kix_openw("out.o", "elf32-big");
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(kix_set_format(output, kix_object));
    info.output_kix = output;
    info.hash = _kix_elf_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
    user.reset(open_and_probe(fixture_path("link-versions", "user.so")));
    ASSERT_NE(user, nullptr);
    // The referencing object came in through a DT_NEEDED entry.
    elf_tdata(user.get())->dyn_lib_class = DYN_DT_NEEDED;
    // The hash table is new and empty, so the lookup has to create the entry.
    foo = elf_link_hash_lookup(elf_hash_table(&info), "foo", true, false, false);
    ASSERT_NE(foo, nullptr);
    foo->root.type = kix_link_hash_undefined;
    // The undefined entry records which object refers to it. Through this pointer the check
    // reaches the dyn_lib_class set above, so changing that class on user.so changes the answer.
    foo->root.u.undef.akix = user.get();
  }
  // The objects go first, then the hash table that holds foo, then the output. foo dangles once
  // the table is freed.
  void TearDown() override {
    lib.reset();
    user.reset();
    _kix_elf_link_hash_table_free(info.hash);
    kix_close_all_done(output);
    ScratchDirTest::TearDown();
  }

  // Loads shared object NAME as the one other object of the link.
  bool load(const char *name) {
    lib.reset(open_and_probe(fixture_path("link-versions", name)));
    // Reading the version tables here separates a load failure from a refusal by the check.
    // badver.so and shortver.so get past this point, and their damage shows up in versioned().
    if (lib == nullptr || !_kix_elf_slurp_version_tables(lib.get(), false)) return false;
    loaded.akix = lib.get();
    loaded.next = nullptr;
    // The list node is a member and lib owns the object it points to, so both outlive the call
    // under test.
    elf_hash_table(&info)->loaded = &loaded;
    return true;
  }

  bool versioned() { return elf_link_check_versioned_symbol(&info, get_elf_backend_data(output), foo); }

  kix *output = nullptr;
  kix_link_info info{};
  kix_ptr user, lib;
  elf_link_loaded_list loaded{};
  elf_link_hash_entry *foo = nullptr;
};

// The later test with DYN_NORMAL loads the same hidden.so and gets false, so this true depends on
// the class of user.so as well as on the library.
TEST_F(OutputTest, AHiddenFirstVersionIsUsable) {
  ASSERT_TRUE(load("hidden.so"));
  EXPECT_TRUE(versioned());
}

TEST_F(OutputTest, ANonHiddenVersionedDefinitionIsAReportedError) {
  ASSERT_TRUE(load("default.so"));
  captured_errors errors;
  // Cleared first, so that bad_value below must come from this call and not from loading.
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(versioned());
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  EXPECT_EQ(errors.size(), 1u);
  // A symbol this link made local may meet such a definition.
  foo->def_regular = 1;
  foo->forced_local = 1;
  // The library is the one just refused. With def_regular and forced_local both set, the answer
  // turns to true.
  EXPECT_TRUE(versioned());
}

TEST_F(OutputTest, AVersionPastTheDefinedOnesIsRefused) {
  ASSERT_TRUE(load("badver.so"));
  captured_errors errors;
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(versioned());
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  EXPECT_TRUE(errors.saw("foo: invalid version 9 (max 2)"));
}

// .gnu.version holds one 2-byte entry per dynamic symbol, so a shorter section has no entry for
// the later symbols, and looking one up would read past its end.
TEST_F(OutputTest, AVersionSectionShorterThanTheSymbolsIsRefused) {
  ASSERT_TRUE(load("shortver.so"));
  captured_errors errors;
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(versioned());
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
}

TEST_F(OutputTest, AReferenceFromAnObjectNotLoadedAsNeededIsNotSearched) {
  ASSERT_TRUE(load("hidden.so"));
  elf_tdata(user.get())->dyn_lib_class = DYN_NORMAL;
  EXPECT_FALSE(versioned());
}

TEST_F(OutputTest, TheGlobalPassStopsOnADamagedVersionTable) {
  ASSERT_TRUE(load("default.so"));
  // ref_dynamic is set and ref_regular stays clear: the reference comes from a shared object
  // alone, the case in which a versioned definition elsewhere matters.
  foo->ref_dynamic = 1;
  elf_final_link_info flinfo{};
  flinfo.info = &info;
  flinfo.output_kix = output;
  elf_outext_info eoinfo{};
  eoinfo.flinfo = &flinfo;
  captured_errors errors;
  EXPECT_FALSE(elf_link_output_extsym(foo, &eoinfo));
  // A false return merely stops a walk over the symbols. The failed flag tells the caller of the
  // walk that it stopped on an error.
  EXPECT_TRUE(eoinfo.failed);
}

// ---- .dynsym, .hash and .gnu.version --------------------------------------------

TEST_F(OutputTest, DynamicSymbolsChainInTheirHashBucket) {
  asection *text = kix_make_section_with_flags(output, ".text", SEC_ALLOC | SEC_CODE | SEC_HAS_CONTENTS);
  asection *dynsym = kix_make_section_with_flags(output, ".dynsym", SEC_ALLOC | SEC_HAS_CONTENTS);
  asection *hash = kix_make_section_with_flags(output, ".hash", SEC_ALLOC | SEC_HAS_CONTENTS);
  asection *versym = kix_make_section_with_flags(output, ".gnu.version", SEC_ALLOC | SEC_HAS_CONTENTS);
  ASSERT_TRUE(text && dynsym && hash && versym);
  text->vma = 0x1000;
  // The section is its own output section at offset 0, so a symbol's address is vma plus value:
  // 0x1000 + 0x10 = 0x1010 for the first one.
  text->output_section = text;
  // As numbered by the layout.
  elf_section_data(text)->this_idx = 1;
  // Three dynamic symbols, one bucket: 2 + 1 + 3 words of 4 bytes.
  std::vector<kix_byte> dynsym_bytes(3 * 16), hash_bytes(6 * 4), versym_bytes(3 * 2);
  dynsym->contents = dynsym_bytes.data();
  dynsym->size = dynsym_bytes.size();
  hash->contents = hash_bytes.data();
  hash->size = hash_bytes.size();
  // The width of a .hash word, taken from the header when bucket and chain are written.
  elf_section_data(hash)->this_hdr.sh_entsize = 4;
  versym->contents = versym_bytes.data();
  versym->size = versym_bytes.size();
  elf_link_hash_table *htab = elf_hash_table(&info);
  htab->dynamic_sections_created = true;
  // A single bucket forces a collision: 12345 % 1 and 12346 % 1 are both 0.
  htab->bucketcount = 1;

  elf_final_link_info flinfo{};
  flinfo.info = &info;
  flinfo.output_kix = output;
  flinfo.dynsym_sec = dynsym;
  flinfo.hash_sec = hash;
  flinfo.symver_sec = versym;
  flinfo.symstrtab = _kix_stringtab_init();
  std::vector<kix_byte> symbuf(20 * 16);
  flinfo.symbuf = symbuf.data();
  // Counted in symbols, whereas the vector above is sized in bytes: 20 records of 16 bytes.
  flinfo.symbuf_size = 20;
  elf_outext_info eoinfo{};
  eoinfo.flinfo = &flinfo;

  const char *names[] = {"first", "second"};
  for (int i = 0; i < 2; i++) {
    elf_link_hash_entry *h = elf_link_hash_lookup(htab, names[i], true, false, false);
    ASSERT_NE(h, nullptr);
    h->root.type = kix_link_hash_defined;
    h->root.u.def.section = text;
    h->root.u.def.value = 0x10 * (i + 1);
    h->def_regular = 1;
    h->ref_regular = 1;
    h->type = STT_FUNC;
    // Index 0 is the reserved null symbol in ELF, so the two symbols take 1 and 2.
    h->dynindx = i + 1;
    h->dynstr_index = 7 * (i + 1);
    h->u.elf_hash_value = 12345 + i;
    // Only "second" is hidden, which puts the 0x8000 bit into its version entry.
    h->hidden = i == 1;
    ASSERT_TRUE(elf_link_output_extsym(h, &eoinfo)) << names[i];
  }
  _kix_stringtab_free(flinfo.symstrtab);

  const auto word = [](const std::vector<kix_byte> &b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | b[at + i];
    return v;
  };
  // The later symbol heads the bucket and chains to the earlier one.
  EXPECT_EQ(word(hash_bytes, 2 * 4, 4), 2u);
  // Words 0 and 1 are the bucket and chain counts, word 2 the bucket, and words 3 to 5 the chain
  // by symbol index. The walk goes from 2 to chain[2] = 1, then to chain[1] = 0, which ends it.
  EXPECT_EQ(word(hash_bytes, 5 * 4, 4), 1u);
  EXPECT_EQ(word(hash_bytes, 4 * 4, 4), 0u);
  // .dynsym: the name from .dynstr, the address, global function.
  EXPECT_EQ(word(dynsym_bytes, 16 + 0, 4), 7u);
  EXPECT_EQ(word(dynsym_bytes, 16 + 4, 4), 0x1010u);
  // st_info is binding times 16 plus type: STB_GLOBAL (1) and STT_FUNC (2) give 0x12.
  EXPECT_EQ(dynsym_bytes[16 + 12], 0x12);
  EXPECT_EQ(word(dynsym_bytes, 32 + 4, 4), 0x1020u);
  // A definition without a version node is the base version 1.
  EXPECT_EQ(word(versym_bytes, 2, 2), 1u);
  EXPECT_EQ(word(versym_bytes, 4, 2), 0x8001u);
  // Both went to .symtab too.
  EXPECT_EQ(output->symcount, 2u);
  // Both records still sit in the buffer, which has room for 20.
  EXPECT_EQ(flinfo.symbuf_count, 2u);
}

TEST_F(OutputTest, ADynamicIndexPastDynsymFails) {
  asection *dynsym = kix_make_section_with_flags(output, ".dynsym", SEC_ALLOC | SEC_HAS_CONTENTS);
  std::vector<kix_byte> dynsym_bytes(16);
  dynsym->contents = dynsym_bytes.data();
  // Room for one 16-byte record, the null symbol. Index 1 would start at byte 16, just past the
  // end.
  dynsym->size = dynsym_bytes.size();
  elf_hash_table(&info)->dynamic_sections_created = true;
  elf_final_link_info flinfo{};
  flinfo.info = &info;
  flinfo.output_kix = output;
  flinfo.dynsym_sec = dynsym;
  elf_outext_info eoinfo{};
  eoinfo.flinfo = &flinfo;
  foo->root.u.undef.akix = nullptr;
  // With a regular reference and no library loaded, the failure below cannot come from a versioned
  // definition.
  foo->ref_regular = 1;
  foo->dynindx = 1;
  captured_errors errors;
  EXPECT_FALSE(elf_link_output_extsym(foo, &eoinfo));
  EXPECT_TRUE(eoinfo.failed);
}

}  // namespace
