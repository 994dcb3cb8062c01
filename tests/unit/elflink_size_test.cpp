// Sizing the dynamic sections of an ELF link: the bucket counts of .hash and
// .gnu.hash, the final numbering of .dynsym, the contents of both hash
// sections, the version-definition and version-need sections, the .dynamic
// entries the sizing adds, the index sections, and the stack size.  Every
// expected byte is worked out from the section layouts (hash values with
// the ELF and GNU hash functions by hand; they are written next to them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

kix_boolean accept_dynamic_sections(kix *, kix_link_info *) {
  return true;
}

// The generic ELF vectors with the link hooks a dynamic link asks for.
void with_link_hooks(elf_backend_data &b) {
  b.elf_backend_create_dynamic_sections = accept_dynamic_sections;
  b.elf_hash_symbol = _kix_elf_hash_symbol;
  b.elf_backend_omit_section_dynsym = _kix_elf_link_omit_section_dynsym;
}
const kix_target *link_vector(int bits) {
  // One vector per change: each lambda has a type of its own.
  if (bits == 32)
    return kix_test::elf_vector_with(kix_elf32_big_generic_vec,
                                     [](elf_backend_data &b) { with_link_hooks(b); });
  return kix_test::elf_vector_with(kix_elf64_big_generic_vec,
                                   [](elf_backend_data &b) { with_link_hooks(b); });
}

std::vector<std::string> reports;
void record_einfo(const char *fmt, ...) {
  reports.emplace_back(fmt);
}
const kix_link_callbacks callbacks = [] {
  kix_link_callbacks c{};
  c.einfo = record_einfo;
  return c;
}();

std::uint64_t be(const unsigned char *p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; i++) v = (v << 8) | p[i];
  return v;
}

// The 32-bit big-endian words of SIZE bytes.
std::vector<std::uint32_t> words(const unsigned char *p, kix_size_type size) {
  std::vector<std::uint32_t> out;
  for (kix_size_type i = 0; i + 4 <= size; i += 4) out.push_back(static_cast<std::uint32_t>(be(p + i, 4)));
  return out;
}

// An output, the input holding the dynamic sections, and the link between
// them, in a directory of the test's own.
class DynLink : public ScratchDirTest {
 protected:
  // Opens everything; BITS is the ELF class, and the options that decide
  // which dynamic sections exist are set first by SET.
  // BARE makes the dynamic sections here instead of through the library's
  // creation, which also enters _DYNAMIC: the link table starts empty.
  template <class Set>
  void start(int bits, Set set, bool bare = false) {
    bits_ = bits;
    const kix_target *vec = link_vector(bits);
    out = open_output("t.out", vec);
    dynobj = open_output("dynobj.o", vec);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(dynobj, nullptr);
    info.callbacks = &callbacks;
    info.output_kix = out;
    info.executable = 1;
    set(info);
    info.hash = _kix_elf_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
    htab = elf_hash_table(&info);
    if (bare)
      make_dynamic_sections();
    else
      ASSERT_TRUE(_kix_elf_link_create_dynamic_sections(dynobj, &info));
    odata = kix_make_section_anyway_with_flags(out, ".data", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    data = kix_make_section_anyway_with_flags(dynobj, ".data", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    ASSERT_NE(odata, nullptr);
    ASSERT_NE(data, nullptr);
    data->output_section = odata;
  }
  void TearDown() override {
    if (info.hash) {
      _kix_elf_link_hash_table_free(info.hash);
    }
    for (kix *k : opened) kix_close_all_done(k);
    ScratchDirTest::TearDown();
  }

  void make_dynamic_sections() {
    htab->dynobj = dynobj;
    htab->dynstr = _kix_elf_strtab_init();
    ASSERT_NE(htab->dynstr, nullptr);
    const flagword flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
    for (const char *name :
         {".gnu.version_d", ".gnu.version", ".gnu.version_r", ".dynsym", ".dynstr", ".hash"})
      ASSERT_NE(kix_make_section_anyway_with_flags(dynobj, name, flags | SEC_READONLY), nullptr);
    ASSERT_NE(kix_make_section_anyway_with_flags(dynobj, ".dynamic", flags), nullptr);
    if (info.executable) {
      ASSERT_NE(kix_make_section_anyway_with_flags(dynobj, ".interp", flags), nullptr);
    }
    elf_section_data(section(".hash"))->this_hdr.sh_entsize = 4;
    htab->dynamic_sections_created = true;
  }

  kix *open_output(const char *name, const kix_target *vec) {
    kix *k = kix_openw(name, "elf32-big");
    if (!k) return nullptr;
    opened.push_back(k);
    k->xvec = vec;
    return kix_set_format(k, kix_object) ? k : nullptr;
  }

  asection *section(const char *name) const { return kix_get_linker_section(dynobj, name); }

  // A global symbol defined in .data, or undefined, given a dynamic index.
  elf_link_hash_entry *dynamic_symbol(const char *name, bool defined = true) {
    elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, true, true, false);
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    if (defined) {
      h->root.type = kix_link_hash_defined;
      h->root.u.def.section = data;
      h->def_regular = 1;
    } else {
      h->root.type = kix_link_hash_undefined;
      h->root.u.undef.akix = dynobj;
    }
    h->non_elf = 0;
    EXPECT_TRUE(kix_elf_link_record_dynamic_symbol(&info, h));
    return h;
  }

  elf_link_hash_entry *lookup(const char *name) {
    return elf_link_hash_lookup(htab, name, false, false, false);
  }

  // The .dynamic entries so far, as (tag, value).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> dynamic_entries() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    asection *d = section(".dynamic");
    const int w = bits_ / 8;
    for (kix_size_type off = 0; d && off + 2 * w <= d->size; off += 2 * w)
      out.emplace_back(be(d->contents + off, w), be(d->contents + off + w, w));
    return out;
  }

  // The finished .dynstr as its bytes.
  std::string dynstr_bytes() {
    kix *k = kix_openw("dynstr.bin", "elf32-big");
    EXPECT_NE(k, nullptr);
    if (!k) return {};
    EXPECT_TRUE(_kix_elf_strtab_emit(k, htab->dynstr));
    EXPECT_TRUE(kix_close_all_done(k));
    return kix_test::file_bytes("dynstr.bin");
  }
  // The string at OFFSET of the finished .dynstr.
  std::string dynstr_at(std::uint64_t offset) {
    const std::string bytes = dynstr_bytes();
    if (offset >= bytes.size()) return "(outside)";
    return std::string(bytes.c_str() + offset);
  }

  int bits_ = 32;
  std::vector<kix *> opened;
  kix *out = nullptr;
  kix *dynobj = nullptr;
  kix_link_info info{};
  elf_link_hash_table *htab = nullptr;
  asection *odata = nullptr;
  asection *data = nullptr;
};

void emit_both_hashes(kix_link_info &info) {
  info.emit_hash = 1;
  info.emit_gnu_hash = 1;
}

// ---------------------------------------------------------------------------
// Bucket counts.

TEST(BucketCount, FixedCountsWithoutOptimizing) {
  kix_link_info info{};
  struct row {
    unsigned long nsyms;
    int gnu_hash;
    std::size_t buckets;
  };
  const row rows[] = {
      {0, 0, 1},  {0, 1, 2},   {2, 0, 1},   {2, 1, 2},         {3, 0, 3},
      {16, 0, 3}, {17, 0, 17}, {36, 1, 17}, {40000, 0, 32771}, {40000, 1, 32771},
  };
  for (const row &r : rows)
    EXPECT_EQ(compute_bucket_count(&info, nullptr, r.nsyms, r.gnu_hash), r.buckets)
        << r.nsyms << " symbols, gnu " << r.gnu_hash;
}

class OptimizedBucketCount : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    out = kix_openw("o.out", "elf32-big");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(kix_set_format(out, kix_object));
    info.output_kix = out;
    info.optimize = 1;
    info.hash = _kix_elf_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
  }
  void TearDown() override {
    if (info.hash) _kix_elf_link_hash_table_free(info.hash);
    if (out) kix_close_all_done(out);
    ScratchDirTest::TearDown();
  }
  kix *out = nullptr;
  kix_link_info info{};
};

TEST_F(OptimizedBucketCount, NeverBelowOneBucket) {
  // Nothing to hash leaves the search nothing to try.
  EXPECT_EQ(compute_bucket_count(&info, nullptr, 0, 0), 1u);
  EXPECT_EQ(compute_bucket_count(&info, nullptr, 0, 1), 1u);
}

TEST_F(OptimizedBucketCount, TheCheapestTableWins) {
  // Four codes 0..3, 4-byte entries, 5 dynamic symbols: every size costs
  // (2 + 5) * 4 = 28 plus the squared chain lengths (no page penalty so
  // small): 1 bucket 28+16, 2 buckets 28+8, 3 buckets 28+4+1+1, 4 to 7
  // buckets 28+4.  The first of the cheapest is 4.
  elf_hash_table(&info)->dynsymcount = 5;
  unsigned long codes[] = {0, 1, 2, 3};
  EXPECT_EQ(compute_bucket_count(&info, codes, 4, 0), 4u);
  // One code: sizes 1 (cost 28+1) and, for .hash only, nothing cheaper.
  EXPECT_EQ(compute_bucket_count(&info, codes, 1, 0), 1u);
  // .gnu.hash tries at least 2 buckets, and 2 * 1 is the largest.
  EXPECT_EQ(compute_bucket_count(&info, codes, 1, 1), 2u);
}

// ---------------------------------------------------------------------------
// .dynsym, .hash and .gnu.hash.

class HashTables : public DynLink, public testing::WithParamInterface<int> {};

// The GNU hashes, h = h * 33 + c from 5381: "a" 5381 * 33 + 97 = 0x2b606,
// "b" 0x2b607, "c" 0x2b608; modulo 3 they fall into buckets 1, 2 and 0.
// The ELF hash of a one-letter name is the letter.
TEST_P(HashTables, HashedSymbolsGoLastGroupedByBucket) {
  start(GetParam(), emit_both_hashes);
  dynamic_symbol("a");
  dynamic_symbol("u", false);
  dynamic_symbol("b");
  dynamic_symbol("c");
  ASSERT_TRUE(kix_elf_size_dynsym_hash_dynstr(out, &info));

  EXPECT_EQ(htab->dynsymcount, 5u);
  // The undefined symbol is not hashed: it takes the first place.
  EXPECT_EQ(lookup("u")->dynindx, 1);
  EXPECT_EQ(lookup("c")->dynindx, 2);
  EXPECT_EQ(lookup("a")->dynindx, 3);
  EXPECT_EQ(lookup("b")->dynindx, 4);
  EXPECT_EQ(lookup("a")->u.elf_hash_value, 0x61u);
  EXPECT_EQ(lookup("u")->u.elf_hash_value, 0x75u);

  const kix_size_type symsize = GetParam() == 32 ? 16 : 24;
  EXPECT_EQ(section(".dynsym")->size, 5 * symsize);
  EXPECT_EQ(section(".gnu.version")->size, 10u);

  // .hash: 3 buckets for 4 symbols, a chain slot for each of the 5 entries.
  asection *hash = section(".hash");
  ASSERT_EQ(hash->size, 40u);
  EXPECT_EQ(words(hash->contents, hash->size), (std::vector<std::uint32_t>{3, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(htab->bucketcount, 3u);

  // .gnu.hash: 3 buckets, symbols from index 2, one bloom word of
  // 2^maskbitslog2 bits (5, raised to 6 for 64-bit).  32-bit: bits h & 31
  // and (h >> 5) & 31 = 6, 7, 8 and 16 (0x2b60x >> 5 = 0x15b0); 64-bit:
  // h & 63 and (h >> 6) & 63 = 6, 7, 8 and 24 (0x2b60x >> 6 = 0xad8).
  // Each symbol ends its bucket's chain: bit 0 set.
  asection *gnu = section(".gnu.hash");
  const unsigned char *g = gnu->contents;
  if (GetParam() == 32) {
    ASSERT_EQ(gnu->size, 44u);
    EXPECT_EQ(words(g, 16), (std::vector<std::uint32_t>{3, 2, 1, 5}));
    EXPECT_EQ(be(g + 16, 4), 0x101c0u);
    g += 20;
  } else {
    ASSERT_EQ(gnu->size, 48u);
    EXPECT_EQ(words(g, 16), (std::vector<std::uint32_t>{3, 2, 1, 6}));
    EXPECT_EQ(be(g + 16, 8), 0x10001c0u);
    g += 24;
  }
  EXPECT_EQ(words(g, 24), (std::vector<std::uint32_t>{2, 3, 4, 0x2b609, 0x2b607, 0x2b607}));

  // .dynstr: the null string and four one-letter names.
  EXPECT_EQ(section(".dynstr")->size, 9u);
  for (const char *name : {"a", "b", "c", "u"}) EXPECT_EQ(dynstr_at(lookup(name)->dynstr_index), name);
  // .dynamic gains the version table's entry and the closing null entry.
  EXPECT_EQ(dynamic_entries(),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{DT_VERSYM, 0}, {DT_NULL, 0}}));
}

class EmptyTables : public DynLink, public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(EmptyTables, NoDynamicSymbols) {
  const int bits = std::get<0>(GetParam());
  const bool optimize = std::get<1>(GetParam());
  start(bits, [optimize](kix_link_info &i) {
    emit_both_hashes(i);
    i.optimize = optimize;
    i.spare_dynamic_tags = 2;
  });
  ASSERT_TRUE(kix_elf_size_dynsym_hash_dynstr(out, &info));
  EXPECT_EQ(htab->dynsymcount, 0u);
  EXPECT_EQ(section(".dynsym")->size, 0u);
  EXPECT_EQ(section(".gnu.version")->size, 0u);
  // One empty bucket and no chains.
  asection *hash = section(".hash");
  EXPECT_EQ(words(hash->contents, hash->size), (std::vector<std::uint32_t>{1, 0, 0}));
  // The fixed empty form: 1 bucket, symbols from 1, 1 bloom word, shift 0,
  // a zero bloom word and an empty bucket.
  asection *gnu = section(".gnu.hash");
  const kix_size_type bloom = bits / 8;
  ASSERT_EQ(gnu->size, 20 + bloom);
  EXPECT_EQ(words(gnu->contents, 16), (std::vector<std::uint32_t>{1, 1, 1, 0}));
  for (kix_size_type i = 16; i < gnu->size; i++) EXPECT_EQ(gnu->contents[i], 0) << i;
  // Two spare entries and the closing one.
  EXPECT_EQ(dynamic_entries(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>(3, {DT_NULL, 0})));
}

INSTANTIATE_TEST_SUITE_P(ClassesAndCounts, EmptyTables,
                         testing::Combine(testing::Values(32, 64), testing::Bool()));

INSTANTIATE_TEST_SUITE_P(Classes, HashTables, testing::Values(32, 64));

// ---------------------------------------------------------------------------
// Renumbering and the index sections.

class Renumber : public DynLink {};

TEST_F(Renumber, SectionsThenForcedLocalsThenLocalsThenGlobals) {
  start(32, [](kix_link_info &i) { i.shared = 1, i.executable = 0; });
  asection *text = kix_make_section_anyway_with_flags(out, ".text", SEC_ALLOC | SEC_CODE | SEC_READONLY);
  kix_make_section_anyway_with_flags(out, ".comment", SEC_HAS_CONTENTS);
  asection *gone = kix_make_section_anyway_with_flags(out, ".gone", SEC_ALLOC | SEC_EXCLUDE);
  elf_link_hash_entry *g1 = dynamic_symbol("g1");
  elf_link_hash_entry *hidden = dynamic_symbol("hidden");
  hidden->forced_local = 1;
  elf_link_hash_entry *g2 = dynamic_symbol("g2");
  elf_link_hash_entry *none = elf_link_hash_lookup(htab, "not_dynamic", true, true, false);
  elf_link_local_dynamic_entry local1{}, local2{};
  local2.next = &local1;
  htab->dynlocal = &local2;

  unsigned long section_syms = 99;
  EXPECT_EQ(_kix_elf_link_renumber_dynsyms(out, &info, &section_syms), 8u);
  EXPECT_EQ(section_syms, 2u);
  // Output sections in order: .data, .text; the others get none.
  EXPECT_EQ(elf_section_data(odata)->dynindx, 1);
  EXPECT_EQ(elf_section_data(text)->dynindx, 2);
  EXPECT_EQ(elf_section_data(gone)->dynindx, 0);
  EXPECT_EQ(hidden->dynindx, 3);
  EXPECT_EQ(local2.dynindx, 4);
  EXPECT_EQ(local1.dynindx, 5);
  EXPECT_EQ((std::set<long>{g1->dynindx, g2->dynindx}), (std::set<long>{6, 7}));
  EXPECT_EQ(none->dynindx, -1);
  EXPECT_EQ(htab->dynsymcount, 8u);
  htab->dynlocal = nullptr;
}

TEST_F(Renumber, AnExecutableNumbersNoSections) {
  start(32, [](kix_link_info &) {});
  dynamic_symbol("g");
  unsigned long section_syms = 99;
  EXPECT_EQ(_kix_elf_link_renumber_dynsyms(out, &info, &section_syms), 2u);
  EXPECT_EQ(section_syms, 0u);
  EXPECT_EQ(elf_section_data(odata)->dynindx, 0);
}

TEST_F(Renumber, IndexSectionsForLocalSectionSymbols) {
  start(32, [](kix_link_info &i) { i.shared = 1, i.executable = 0; });
  kix_make_section_anyway_with_flags(out, ".note", SEC_HAS_CONTENTS);
  asection *text = kix_make_section_anyway_with_flags(out, ".text", SEC_ALLOC | SEC_CODE | SEC_READONLY);
  _kix_elf_init_2_index_sections(out, &info);
  EXPECT_EQ(htab->text_index_section, text);
  htab->text_index_section = htab->data_index_section = nullptr;
  _kix_elf_init_1_index_section(out, &info);
  EXPECT_EQ(htab->text_index_section, odata);
  // Without a read-only section the data section stands for both.
  htab->text_index_section = nullptr;
  text->flags |= SEC_EXCLUDE;
  _kix_elf_init_2_index_sections(out, &info);
  EXPECT_EQ(htab->text_index_section, odata);
}

TEST(HashSymbol, WhichDynamicSymbolsAreHashed) {
  asection out_sec{};
  asection kept{}, dropped{};
  kept.output_section = &out_sec;
  struct row {
    kix_link_hash_type type;
    asection *sec;
    bool forced_local;
    bool hashed;
  };
  const row rows[] = {
      {kix_link_hash_defined, &kept, false, true},      {kix_link_hash_defweak, &kept, false, true},
      {kix_link_hash_defined, &dropped, false, false},  {kix_link_hash_defined, &kept, true, false},
      {kix_link_hash_undefined, nullptr, false, false}, {kix_link_hash_undefweak, nullptr, false, false},
      {kix_link_hash_common, nullptr, false, true},
  };
  for (const row &r : rows) {
    elf_link_hash_entry h{};
    h.root.type = r.type;
    if (r.sec) h.root.u.def.section = r.sec;
    h.forced_local = r.forced_local;
    EXPECT_EQ(_kix_elf_hash_symbol(&h), r.hashed) << r.type << " forced_local " << r.forced_local;
  }
}

// ---------------------------------------------------------------------------
// The whole sizing with version definitions.

class Versions : public DynLink {
 protected:
  void TearDown() override {
    info.version_info = nullptr;
    DynLink::TearDown();
  }
};

// The ELF hashes: "libt.so.1" 0x0975f4e1, "VERS_1" 0x05aa7921, "VERS_2"
// 0x05aa7922; "t.out" 0x007756c4.
TEST_F(Versions, DefinitionsOfTheBaseVersionAndTheScriptNodes) {
  start(
      32,
      [](kix_link_info &i) {
        i.shared = 1, i.executable = 0;
        i.emit_hash = 1;
      },
      true);
  kix_elf_version_tree v1{}, v2{};
  kix_elf_version_deps dep{};
  v1.name = "VERS_1";
  v1.vernum = 1;
  v1.next = &v2;
  v2.name = "VERS_2";
  v2.vernum = 2;
  v2.used = 1;
  dep.version_needed = &v1;
  v2.deps = &dep;
  info.version_info = &v1;

  asection *interp = reinterpret_cast<asection *>(1);
  ASSERT_TRUE(kix_elf_size_dynamic_sections(out, "libt.so.1", "/opt/lib", nullptr, nullptr, nullptr, nullptr,
                                            &info, &interp));
  EXPECT_EQ(interp, nullptr);
  ASSERT_TRUE(kix_elf_size_dynsym_hash_dynstr(out, &info));

  asection *vd = section(".gnu.version_d");
  ASSERT_EQ(vd->size, 92u);
  EXPECT_FALSE(vd->flags & SEC_EXCLUDE);
  const unsigned char *p = vd->contents;
  // Base: version 1, VER_FLG_BASE, index 1, 1 name, hash, aux 20, next 28.
  EXPECT_EQ(be(p, 2), 1u);
  EXPECT_EQ(be(p + 2, 2), 1u);
  EXPECT_EQ(be(p + 4, 2), 1u);
  EXPECT_EQ(be(p + 6, 2), 1u);
  EXPECT_EQ(words(p + 8, 12), (std::vector<std::uint32_t>{0x0975f4e1, 20, 28}));
  EXPECT_EQ(dynstr_at(be(p + 20, 4)), "libt.so.1");
  EXPECT_EQ(be(p + 24, 4), 0u);
  // VERS_1: unused and without patterns, so weak; index 2; next 28.
  p += 28;
  EXPECT_EQ(be(p + 2, 2), 2u);
  EXPECT_EQ(be(p + 4, 2), 2u);
  EXPECT_EQ(be(p + 6, 2), 1u);
  EXPECT_EQ(words(p + 8, 12), (std::vector<std::uint32_t>{0x05aa7921, 20, 28}));
  EXPECT_EQ(dynstr_at(be(p + 20, 4)), "VERS_1");
  EXPECT_EQ(be(p + 24, 4), 0u);
  // VERS_2: index 3, two names (its own, then VERS_1), last record.
  p += 28;
  EXPECT_EQ(be(p + 2, 2), 0u);
  EXPECT_EQ(be(p + 4, 2), 3u);
  EXPECT_EQ(be(p + 6, 2), 2u);
  EXPECT_EQ(words(p + 8, 12), (std::vector<std::uint32_t>{0x05aa7922, 20, 0}));
  EXPECT_EQ(dynstr_at(be(p + 20, 4)), "VERS_2");
  EXPECT_EQ(be(p + 24, 4), 8u);
  EXPECT_EQ(dynstr_at(be(p + 28, 4)), "VERS_1");
  EXPECT_EQ(be(p + 32, 4), 0u);
  EXPECT_EQ(elf_tdata(out)->cverdefs, 3u);

  // Each node's symbol is defined in the absolute section and dynamic.
  for (kix_elf_version_tree *t : {&v1, &v2}) {
    elf_link_hash_entry *h = lookup(t->name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->root.type, kix_link_hash_defined);
    EXPECT_EQ(h->root.u.def.section, kix_abs_section_ptr);
    EXPECT_TRUE(h->def_regular);
    EXPECT_EQ(h->type, static_cast<unsigned>(STT_OBJECT));
    EXPECT_EQ(h->verinfo.vertree, t);
    EXPECT_GT(h->dynindx, 0);
  }
  // No needs: .gnu.version_r goes; .gnu.version stays for the definitions,
  // one entry for the null symbol, the output's .data and the two nodes.
  EXPECT_TRUE(section(".gnu.version_r")->flags & SEC_EXCLUDE);
  EXPECT_FALSE(section(".gnu.version")->flags & SEC_EXCLUDE);
  EXPECT_EQ(htab->dynsymcount, 4u);
  EXPECT_EQ(section(".gnu.version")->size, 8u);

  // .dynstr holds "", "libt.so.1", "/opt/lib", "VERS_1", "VERS_2": 34 bytes.
  const std::uint64_t strsz = 34;
  const auto entries = dynamic_entries();
  ASSERT_EQ(entries.size(), 11u);
  const std::vector<std::uint64_t> tags = {DT_SONAME, DT_RPATH,  DT_HASH,      DT_STRTAB, DT_SYMTAB, DT_STRSZ,
                                           DT_SYMENT, DT_VERDEF, DT_VERDEFNUM, DT_VERSYM, DT_NULL};
  for (std::size_t i = 0; i < tags.size(); i++) EXPECT_EQ(entries[i].first, tags[i]) << i;
  EXPECT_EQ(dynstr_at(entries[0].second), "libt.so.1");
  EXPECT_EQ(dynstr_at(entries[1].second), "/opt/lib");
  EXPECT_EQ(entries[5].second, strsz);
  EXPECT_EQ(entries[6].second, 16u);
  EXPECT_EQ(entries[8].second, 3u);
  EXPECT_EQ(section(".dynstr")->size, strsz);
  // Two version symbols: one .hash bucket, four chains.
  asection *hash = section(".hash");
  EXPECT_EQ(words(hash->contents, hash->size), (std::vector<std::uint32_t>{1, 4, 0, 0, 0, 0, 0}));
}

TEST_F(Versions, TheDefaultVersionSharesTheBaseName) {
  start(
      32,
      [](kix_link_info &i) {
        i.shared = 1, i.executable = 0;
        i.create_default_symver = 1;
        i.new_dtags = 1;
        i.flags = DF_BIND_NOW;
      },
      true);
  asection *interp = nullptr;
  ASSERT_TRUE(
      kix_elf_size_dynamic_sections(out, nullptr, "/r", nullptr, nullptr, nullptr, nullptr, &info, &interp));
  ASSERT_TRUE(kix_elf_size_dynsym_hash_dynstr(out, &info));
  // Without a soname the base version is named after the output file.
  asection *vd = section(".gnu.version_d");
  ASSERT_EQ(vd->size, 48u);
  const unsigned char *p = vd->contents;
  EXPECT_EQ(be(p + 4, 2), 1u);
  EXPECT_EQ(words(p + 8, 12), (std::vector<std::uint32_t>{0x007756c4, 40, 20}));
  p += 20;
  EXPECT_EQ(be(p + 2, 2), 0u);
  EXPECT_EQ(be(p + 4, 2), 2u);
  EXPECT_EQ(be(p + 6, 2), 1u);
  EXPECT_EQ(words(p + 8, 12), (std::vector<std::uint32_t>{0x007756c4, 20, 0}));
  EXPECT_EQ(dynstr_at(be(vd->contents + 40, 4)), "t.out");
  EXPECT_EQ(elf_tdata(out)->cverdefs, 2u);
  elf_link_hash_entry *h = lookup("t.out");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->verinfo.vertree, nullptr);
  // New tags: DT_RUNPATH, and the flags as DT_FLAGS.
  const auto entries = dynamic_entries();
  ASSERT_GE(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, static_cast<std::uint64_t>(DT_RUNPATH));
  bool saw_flags = false;
  for (const auto &e : entries)
    if (e.first == DT_FLAGS) saw_flags = e.second == DF_BIND_NOW;
  EXPECT_TRUE(saw_flags);
}

TEST_F(Versions, AnAnonymousNodeAloneDefinesNothing) {
  start(
      32, [](kix_link_info &i) { i.shared = 1, i.executable = 0; }, true);
  kix_elf_version_tree anon{};
  anon.name = "";
  info.version_info = &anon;
  asection *interp = nullptr;
  ASSERT_TRUE(kix_elf_size_dynamic_sections(out, "libt.so.1", nullptr, nullptr, nullptr, nullptr, nullptr,
                                            &info, &interp));
  EXPECT_TRUE(section(".gnu.version_d")->flags & SEC_EXCLUDE);
  EXPECT_TRUE(section(".gnu.version_r")->flags & SEC_EXCLUDE);
  EXPECT_TRUE(section(".gnu.version")->flags & SEC_EXCLUDE);
  EXPECT_EQ(elf_tdata(out)->cverdefs, 0u);
}

TEST_F(Versions, AVersionScriptNameNothingDefinesIsReported) {
  start(
      32, [](kix_link_info &i) { i.shared = 1, i.executable = 0; }, true);
  kix_elf_version_expr expr{};
  expr.pattern = "missing";
  expr.literal = 1;
  kix_elf_version_tree v1{};
  v1.name = "VERS_1";
  v1.vernum = 1;
  v1.globals.list = &expr;
  info.version_info = &v1;
  kix_test::captured_errors errors;
  asection *interp = nullptr;
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(kix_elf_size_dynamic_sections(out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &info,
                                             &interp));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "missing: undefined version: VERS_1");
  // Allowed undefined versions go on.
  errors.clear();
  info.allow_undefined_version = 1;
  EXPECT_TRUE(kix_elf_size_dynamic_sections(out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &info,
                                            &interp));
  EXPECT_TRUE(errors.empty());
}

// The ELF hashes: "A_1" 0x4721 ((0x41 << 4) + 0x5f = 0x46f, then
// (0x46f << 4) + 0x31), "A_2" 0x4722, "B_1" 0x4821.
TEST_F(Versions, NeedsOfTheVersionsDynamicSymbolsUse) {
  start(32, [](kix_link_info &) {});
  kix *liba = open_output("a-file.so", link_vector(32));
  kix *libb = open_output("libb.so.2", link_vector(32));
  ASSERT_NE(liba, nullptr);
  ASSERT_NE(libb, nullptr);
  elf_tdata(liba)->dt_name = "liba.so.1";
  asection *adata = kix_make_section_anyway_with_flags(liba, ".data", SEC_ALLOC | SEC_LOAD);
  asection *bdata = kix_make_section_anyway_with_flags(libb, ".data", SEC_ALLOC | SEC_LOAD);
  Elf_Internal_Verdef a1{}, a2{}, b1{};
  a1.vd_kix = a2.vd_kix = liba;
  b1.vd_kix = libb;
  a1.vd_nodename = "A_1";
  a2.vd_nodename = "A_2";
  a2.vd_flags = VER_FLG_WEAK;
  b1.vd_nodename = "B_1";
  struct shared_symbol {
    const char *name;
    asection *sec;
    Elf_Internal_Verdef *verdef;
  };
  // Two symbols of the same version share one need.
  for (const shared_symbol &d :
       {shared_symbol{"s1", adata, &a1}, shared_symbol{"s2", adata, &a1}, shared_symbol{"s3", adata, &a2},
        shared_symbol{"s4", bdata, &b1}, shared_symbol{"unversioned", bdata, nullptr}}) {
    elf_link_hash_entry *h = elf_link_hash_lookup(htab, d.name, true, true, false);
    ASSERT_NE(h, nullptr);
    h->root.type = kix_link_hash_defined;
    h->root.u.def.section = d.sec;
    h->def_dynamic = 1;
    h->non_elf = 0;
    h->verinfo.verdef = d.verdef;
    ASSERT_TRUE(kix_elf_link_record_dynamic_symbol(&info, h));
  }
  asection *interp = nullptr;
  ASSERT_TRUE(kix_elf_size_dynamic_sections(out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &info,
                                            &interp));
  EXPECT_EQ(interp, section(".interp"));
  ASSERT_TRUE(kix_elf_size_dynsym_hash_dynstr(out, &info));

  EXPECT_TRUE(section(".gnu.version_d")->flags & SEC_EXCLUDE);
  EXPECT_FALSE(section(".gnu.version")->flags & SEC_EXCLUDE);
  EXPECT_EQ(elf_tdata(out)->cverrefs, 2u);
  asection *vr = section(".gnu.version_r");
  EXPECT_FALSE(vr->flags & SEC_EXCLUDE);
  ASSERT_EQ(vr->size, 80u);

  // Walk the needs: per file, its versions as name -> (hash, flags, other).
  struct aux {
    std::uint32_t hash;
    unsigned flags, other;
  };
  std::map<std::string, std::map<std::string, aux>> needs;
  std::set<unsigned> others;
  kix_size_type off = 0;
  for (int n = 0; n < 2; n++) {
    SCOPED_TRACE("need " + std::to_string(n));
    ASSERT_LE(off + 16, vr->size);
    const unsigned char *p = vr->contents + off;
    const unsigned cnt = static_cast<unsigned>(be(p + 2, 2));
    EXPECT_EQ(be(p, 2), 1u);
    EXPECT_EQ(be(p + 8, 4), 16u);
    EXPECT_EQ(be(p + 12, 4), n == 0 ? 16 * (cnt + 1) : 0);
    std::map<std::string, aux> &versions = needs[dynstr_at(be(p + 4, 4))];
    for (unsigned i = 0; i < cnt; i++) {
      const unsigned char *a = p + 16 + 16 * i;
      versions[dynstr_at(be(a + 8, 4))] = {static_cast<std::uint32_t>(be(a, 4)),
                                           static_cast<unsigned>(be(a + 4, 2)),
                                           static_cast<unsigned>(be(a + 6, 2))};
      others.insert(static_cast<unsigned>(be(a + 6, 2)));
      EXPECT_EQ(be(a + 12, 4), i + 1 < cnt ? 16u : 0u);
    }
    off += be(p + 12, 4);
  }
  ASSERT_EQ(needs.size(), 2u);
  ASSERT_EQ(needs["liba.so.1"].size(), 2u);
  ASSERT_EQ(needs["libb.so.2"].size(), 1u);
  EXPECT_EQ(needs["liba.so.1"]["A_1"].hash, 0x4721u);
  EXPECT_EQ(needs["liba.so.1"]["A_1"].flags, 0u);
  EXPECT_EQ(needs["liba.so.1"]["A_2"].hash, 0x4722u);
  EXPECT_EQ(needs["liba.so.1"]["A_2"].flags, static_cast<unsigned>(VER_FLG_WEAK));
  EXPECT_EQ(needs["libb.so.2"]["B_1"].hash, 0x4821u);
  // Version numbers from 2 on, one per need; each definition remembers
  // the number less one.
  EXPECT_EQ(others, (std::set<unsigned>{2, 3, 4}));
  EXPECT_EQ(a1.vd_exp_refno + 1, needs["liba.so.1"]["A_1"].other);
  EXPECT_EQ(a2.vd_exp_refno + 1, needs["liba.so.1"]["A_2"].other);
  EXPECT_EQ(b1.vd_exp_refno + 1, needs["libb.so.2"]["B_1"].other);

  bool saw_need = false, saw_count = false;
  for (const auto &e : dynamic_entries()) {
    saw_need |= e.first == DT_VERNEED;
    if (e.first == DT_VERNEEDNUM) saw_count = e.second == 2;
  }
  EXPECT_TRUE(saw_need);
  EXPECT_TRUE(saw_count);
}

TEST_F(Versions, DynamicEntriesInTheirOrder) {
  start(
      32, [](kix_link_info &i) { i.shared = 1, i.executable = 0, i.symbolic = 1; }, true);
  info.init_function = "my_init";
  info.fini_function = "my_fini";
  elf_link_hash_entry *init = elf_link_hash_lookup(htab, "my_init", true, true, false);
  init->root.type = kix_link_hash_defined;
  init->root.u.def.section = data;
  init->def_regular = 1;
  init->non_elf = 0;
  asection *init_array = kix_make_section_anyway_with_flags(out, ".init_array", SEC_ALLOC | SEC_LOAD);
  init_array->linker_has_input = 1;
  const char *const aux[] = {"liba1.so", "liba2.so", nullptr};
  asection *interp = nullptr;
  ASSERT_TRUE(kix_elf_size_dynamic_sections(out, "libt.so.1", nullptr, "libf.so", "libaudit.so", "libdep.so",
                                            aux, &info, &interp));
  EXPECT_TRUE(info.flags & DF_SYMBOLIC);
  ASSERT_TRUE(kix_elf_size_dynsym_hash_dynstr(out, &info));
  const std::vector<std::uint64_t> tags = {DT_SONAME, DT_SYMBOLIC, DT_FILTER, DT_AUXILIARY,  DT_AUXILIARY,
                                           DT_AUDIT,  DT_DEPAUDIT, DT_INIT,   DT_INIT_ARRAY, DT_INIT_ARRAYSZ,
                                           DT_STRTAB, DT_SYMTAB,   DT_STRSZ,  DT_SYMENT,     DT_NULL};
  const auto entries = dynamic_entries();
  ASSERT_EQ(entries.size(), tags.size());
  for (std::size_t i = 0; i < tags.size(); i++) EXPECT_EQ(entries[i].first, tags[i]) << i;
  const char *strings[] = {"libt.so.1", nullptr,       "libf.so",  "liba1.so",
                           "liba2.so",  "libaudit.so", "libdep.so"};
  for (std::size_t i = 0; i < 7; i++)
    if (strings[i]) {
      EXPECT_EQ(dynstr_at(entries[i].second), strings[i]) << i;
    }
  // Nothing exported: .dynsym holds the null symbol and the section symbol
  // of .data (.init_array, not of a data type, gets none); nothing is
  // versioned.
  EXPECT_EQ(htab->dynsymcount, 2u);
  EXPECT_EQ(elf_section_data(init_array)->dynindx, 0);
  EXPECT_TRUE(section(".gnu.version")->flags & SEC_EXCLUDE);
}

TEST_F(Versions, APreinitArrayIsRefusedInASharedObject) {
  start(
      32, [](kix_link_info &i) { i.shared = 1, i.executable = 0; }, true);
  asection *preinit = kix_make_section_anyway_with_flags(out, ".preinit_array", SEC_ALLOC | SEC_LOAD);
  preinit->linker_has_input = 1;
  kix *input = open_output("init.o", link_vector(32));
  ASSERT_NE(input, nullptr);
  for (int i = 0; i < 2; i++) {
    asection *s = kix_make_section_anyway_with_flags(input, ".preinit_array", SEC_ALLOC | SEC_LOAD);
    elf_section_data(s)->this_hdr.sh_type = SHT_PREINIT_ARRAY;
  }
  info.input_kixs = input;
  kix_test::captured_errors errors;
  asection *interp = nullptr;
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(kix_elf_size_dynamic_sections(out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &info,
                                             &interp));
  EXPECT_EQ(kix_get_error(), kix_error_nonrepresentable_section);
  // One report for the input, however many such sections it has.
  EXPECT_EQ(errors.texts(), std::vector<std::string>{"init.o: .preinit_array section is not allowed in DSO"});
  info.input_kixs = nullptr;
}

TEST_F(Versions, ARelocatableLinkShrinksGroupsThatLoseMembers) {
  start(
      32, [](kix_link_info &i) { i.relocatable = 1, i.executable = 0; }, true);
  kix_test::kix_ptr input(kix_test::open_and_probe(kix_test::fixture_path("link-size", "group.o")));
  ASSERT_NE(input, nullptr);
  asection *group = kix_get_section_by_name(input.get(), ".group");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->size, 12u);
  // The group stays; .data.f is thrown out of the link.
  group->output_section = odata;
  kix_get_section_by_name(input.get(), ".text.f")->output_section = odata;
  kix_get_section_by_name(input.get(), ".data.f")->output_section = kix_abs_section_ptr;
  info.input_kixs = input.get();
  asection *interp = nullptr;
  EXPECT_TRUE(kix_elf_size_dynamic_sections(out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &info,
                                            &interp));
  // The flag word and one member are left.
  EXPECT_EQ(group->size, 8u);
  EXPECT_EQ(group->rawsize, 12u);
  info.input_kixs = nullptr;
}

// ---------------------------------------------------------------------------
// Stack flags and the stack size.

TEST_F(Versions, StackFlags) {
  start(
      32, [](kix_link_info &) {}, true);
  // Inputs without a note, with a plain note and with a note in code; the
  // generic back end asks for an executable stack for inputs without one.
  kix *none = open_output("none.o", link_vector(32));
  kix *plain = open_output("plain.o", link_vector(32));
  kix *code = open_output("code.o", link_vector(32));
  ASSERT_NE(kix_make_section_anyway_with_flags(plain, ".note.GNU-stack", SEC_HAS_CONTENTS), nullptr);
  ASSERT_NE(kix_make_section_anyway_with_flags(code, ".note.GNU-stack", SEC_HAS_CONTENTS | SEC_CODE),
            nullptr);
  struct row {
    bool execstack, noexecstack;
    std::int64_t stacksize;
    std::vector<kix *> inputs;
    unsigned int flags;
  };
  const row rows[] = {
      {true, false, 0, {plain}, 7},        {false, true, 0, {code}, 6},   {false, false, 0, {none}, 0},
      {false, false, 0x1000, {none}, 7},   {false, false, 0, {plain}, 6}, {false, false, 0, {code}, 7},
      {false, false, 0, {plain, none}, 7},
  };
  for (const row &r : rows) {
    elf_tdata(out)->o->stack_flags = 0;
    info.execstack = r.execstack;
    info.noexecstack = r.noexecstack;
    info.stacksize = r.stacksize;
    info.input_kixs = nullptr;
    for (auto it = r.inputs.rbegin(); it != r.inputs.rend(); ++it) {
      (*it)->link_next = info.input_kixs;
      info.input_kixs = *it;
    }
    asection *interp = nullptr;
    ASSERT_TRUE(kix_elf_size_dynamic_sections(out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              &info, &interp));
    EXPECT_EQ(elf_tdata(out)->o->stack_flags, r.flags)
        << "row with " << r.inputs.size() << " inputs, stack size " << r.stacksize;
  }
  info.input_kixs = nullptr;
}

TEST_F(Versions, TheLegacyStackSymbol) {
  start(
      32, [](kix_link_info &) {}, true);
  // Referenced: defined with the default size.
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, "__stacksize", true, true, false);
  h->root.type = kix_link_hash_undefined;
  h->root.u.undef.akix = dynobj;
  ASSERT_TRUE(kix_elf_stack_segment_size(out, &info, "__stacksize", 0x20000));
  EXPECT_EQ(info.stacksize, 0x20000);
  EXPECT_EQ(h->root.type, kix_link_hash_defined);
  EXPECT_EQ(h->root.u.def.section, kix_abs_section_ptr);
  EXPECT_EQ(h->root.u.def.value, 0x20000u);
  EXPECT_TRUE(h->def_regular);
  EXPECT_EQ(h->type, static_cast<unsigned>(STT_OBJECT));

  // Defined by the program: its value is the size; with a size given as
  // well it is only reported.
  info.stacksize = 0;
  h->root.u.def.value = 0x8000;
  ASSERT_TRUE(kix_elf_stack_segment_size(out, &info, "__stacksize", 0x20000));
  EXPECT_EQ(info.stacksize, 0x8000);
  kix_test::captured_errors errors;
  ASSERT_TRUE(kix_elf_stack_segment_size(out, &info, "__stacksize", 0x20000));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "t.out: stack size specified and __stacksize set");
  // Not absolute.
  errors.clear();
  info.stacksize = 0;
  h->root.u.def.section = data;
  ASSERT_TRUE(kix_elf_stack_segment_size(out, &info, "__stacksize", 0x20000));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "t.out: __stacksize not absolute");
  EXPECT_EQ(info.stacksize, 0x20000);
}

}  // namespace
