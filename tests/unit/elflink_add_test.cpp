// Adding ELF inputs to a link: objects, archives and shared objects (with
// versions, DT_NEEDED and as-needed classes), the generic vectors' refusal
// of relocations, the DT_NEEDED queries, and the default version a shared
// object gets when the link asks for one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"

namespace {

using kix_test::fixture_path;
using kix_test::kix_ptr;

// What the link driver was told, in order.
std::vector<std::string> *told = nullptr;
void note(const std::string &s) {
  if (told) told->push_back(s);
}

kix_boolean cb_add_archive_element(kix_link_info *, kix *member, const char *name, kix **) {
  note("load " + std::string(member->filename) + " for " + name);
  return true;
}
kix_boolean cb_multiple_common(kix_link_info *, kix_link_hash_entry *h, kix *, kix_link_hash_type, kix_vma) {
  note("multiple_common " + std::string(h->root.string));
  return true;
}
kix_boolean cb_multiple_definition(kix_link_info *, kix_link_hash_entry *h, kix *, asection *, kix_vma) {
  note("multiple_definition " + std::string(h->root.string));
  return true;
}
kix_boolean cb_warning(kix_link_info *, const char *warning, const char *symbol, kix *, asection *, kix_vma) {
  note("warning " + std::string(symbol) + ": " + warning);
  return true;
}
kix_boolean cb_notice(kix_link_info *, kix_link_hash_entry *h, kix *akix, asection *, kix_vma value, flagword,
                      const char *) {
  note("notice " + std::string(h ? h->root.string : "-") + " " + std::string(akix ? akix->filename : "-") +
       " " + std::to_string(value));
  return true;
}
void cb_einfo(const char *fmt, ...) {
  note(std::string("einfo ") + fmt);
}

const kix_link_callbacks callbacks = [] {
  kix_link_callbacks c{};
  c.add_archive_element = cb_add_archive_element;
  c.multiple_common = cb_multiple_common;
  c.multiple_definition = cb_multiple_definition;
  c.warning = cb_warning;
  c.notice = cb_notice;
  c.einfo = cb_einfo;
  return c;
}();

std::string fixture(const char *name) {
  return fixture_path("link-add", name);
}

// A link through VECTOR_NAME whose table is made by the output's vector:
// the output is the first input.
class AddLink : public testing::Test {
 protected:
  void SetUp() override { told = &calls; }
  void TearDown() override {
    if (info.hash) output->xvec->_kix_link_hash_table_free(info.hash);
    inputs.clear();
    told = nullptr;
  }
  kix *open(const char *name, const char *target = "elf32-big", kix_format format = kix_object) {
    kix *k = kix_test::open_and_probe(fixture(name), target, format);
    EXPECT_NE(k, nullptr) << name;
    if (k) inputs.emplace_back(k);
    return k;
  }
  void start(kix *out) {
    output = out;
    info.callbacks = &callbacks;
    info.output_kix = out;
    info.hash = out->xvec->_kix_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
  }
  kix_boolean add(kix *k) { return k->xvec->_kix_link_add_symbols(k, &info); }
  kix_link_hash_entry *lookup(const char *name, bool follow = false) {
    return kix_link_hash_lookup(info.hash, name, false, false, follow);
  }

  kix_test::captured_errors errors;
  std::vector<std::string> calls;
  std::vector<kix_ptr> inputs;
  kix *output = nullptr;
  kix_link_info info{};
};

// ---------------------------------------------------------------------------
// The generic vectors.

TEST_F(AddLink, GenericVectorsRefuseInputsWithRelocations) {
  struct Case {
    const char *file, *target;
  } cases[] = {{"relocs.o", "elf32-big"}, {"relocs64.o", "elf64-big"}};
  for (const Case &c : cases) {
    kix_test::captured_errors reports;
    kix *k = open(c.file, c.target);
    ASSERT_NE(k, nullptr);
    kix_link_info link{};
    link.callbacks = &callbacks;
    link.output_kix = k;
    link.hash = k->xvec->_kix_link_hash_table_create(k);
    kix_set_error(kix_error_no_error);
    EXPECT_FALSE(k->xvec->_kix_link_add_symbols(k, &link)) << c.file;
    EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
    // One report for each of .text and .data, naming EM_MIPS.
    const std::string want = fixture(c.file) + ": Relocations in generic ELF (EM: 8)";
    EXPECT_EQ(reports.texts(), (std::vector<std::string>{want, want})) << c.file;
    // Nothing was added.
    EXPECT_EQ(kix_link_hash_lookup(link.hash, "caller", false, false, false), nullptr);
    k->xvec->_kix_link_hash_table_free(link.hash);
  }
}

// plain.o through elf32-big: every binding reaches the generic table, the
// warning section wraps g_def, and the common keeps its ELF alignment.
TEST_F(AddLink, GenericVectorAddsAnObjectsSymbols) {
  kix *k = open("plain.o");
  ASSERT_NE(k, nullptr);
  start(k);
  info.executable = true;
  ASSERT_TRUE(add(k)) << kix_errmsg(kix_get_error());
  EXPECT_FALSE(is_elf_hash_table(info.hash));

  kix_link_hash_entry *w = lookup("g_def");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->type, kix_link_hash_warning);
  EXPECT_STREQ(w->u.i.warning, "g_def is old");
  kix_link_hash_entry *g = w->u.i.link;
  ASSERT_EQ(g->type, kix_link_hash_defined);
  EXPECT_STREQ(g->u.def.section->name, ".data");
  EXPECT_EQ(g->u.def.value, 0u);

  kix_link_hash_entry *wd = lookup("w_def");
  ASSERT_EQ(wd->type, kix_link_hash_defweak);
  EXPECT_EQ(wd->u.def.value, 4u);
  EXPECT_EQ(lookup("u_ref")->type, kix_link_hash_undefined);
  EXPECT_EQ(lookup("u_weak")->type, kix_link_hash_undefweak);

  kix_link_hash_entry *c = lookup("comm_sym");
  ASSERT_EQ(c->type, kix_link_hash_common);
  EXPECT_EQ(c->u.c.size, 8u);
  // .comm comm_sym, 8, 4: aligned to 4, not to its size.
  EXPECT_EQ(c->u.c.p->alignment_power, 2u);

  // The warning section leaves an executable.
  asection *ws = kix_get_section_by_name(k, ".gnu.warning.g_def");
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->size, 0u);
  EXPECT_NE(ws->flags & SEC_EXCLUDE, 0u);

  // Each external symbol's slot holds its entry, the warning followed.
  elf_link_hash_entry **hashes = elf_sym_hashes(k);
  ASSERT_NE(hashes, nullptr);
  EXPECT_EQ(reinterpret_cast<kix_link_hash_entry *>(hashes[0]), g);
  EXPECT_EQ(reinterpret_cast<kix_link_hash_entry *>(hashes[4]), c);
  EXPECT_TRUE(errors.empty());
}

// ---------------------------------------------------------------------------
// Archives.

// lib.a holds, in map order: chain_sym (ar-chain.o), needed_sym (ar-def.o,
// which refers to chain_sym), comm_only (ar-common.o, only a common),
// comm_data (ar-data.o, data), comm_fn (ar-func.o, code), unused_sym.
TEST_F(AddLink, ArchiveLoadsMembersThatDefineWhatIsNeeded) {
  kix *main_o = open("ar-main.o");
  kix *lib = open("lib.a", "elf32-big", kix_archive);
  ASSERT_NE(main_o, nullptr);
  ASSERT_NE(lib, nullptr);
  start(main_o);
  ASSERT_TRUE(add(main_o));
  ASSERT_TRUE(add(lib)) << kix_errmsg(kix_get_error());
  // The first pass loads ar-def.o and, for a common, the member that
  // defines data; chain_sym, needed by ar-def.o, only comes in a second
  // pass.  A common declaration or a function never answers a common.
  EXPECT_EQ(calls, (std::vector<std::string>{"load ar-def.o for needed_sym", "load ar-data.o for comm_data",
                                             "multiple_common comm_data", "load ar-chain.o for chain_sym"}));
  EXPECT_EQ(lookup("needed_sym")->type, kix_link_hash_defined);
  EXPECT_EQ(lookup("chain_sym")->type, kix_link_hash_defined);
  EXPECT_EQ(lookup("comm_data")->type, kix_link_hash_defined);
  EXPECT_EQ(lookup("comm_only")->type, kix_link_hash_common);
  EXPECT_EQ(lookup("comm_fn")->type, kix_link_hash_common);
  EXPECT_EQ(lookup("unused_sym"), nullptr);

  // A second search of the same archive loads nothing again.
  calls.clear();
  ASSERT_TRUE(add(lib));
  EXPECT_TRUE(calls.empty());
}

TEST_F(AddLink, ArchiveWithoutMap) {
  kix *main_o = open("ar-main.o");
  ASSERT_NE(main_o, nullptr);
  start(main_o);
  // Members without a map cannot be searched; no members at all is fine.
  kix *nomap = open("nomap.a", "elf32-big", kix_archive);
  ASSERT_NE(nomap, nullptr);
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(add(nomap));
  EXPECT_EQ(kix_get_error(), kix_error_no_armap);
  kix *empty = open("empty.a", "elf32-big", kix_archive);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(add(empty));
  EXPECT_TRUE(calls.empty());
}

// The archive lookup also answers a default version "name@@ver" with the
// entry of "name@ver" or of the bare name.
TEST_F(AddLink, ArchiveSymbolLookupOfDefaultVersions) {
  kix *k = open("no-use.o");
  ASSERT_NE(k, nullptr);
  start(k);
  kix_link_hash_entry *plain = kix_link_hash_lookup(info.hash, "f", true, true, false);
  kix_link_hash_entry *hidden = kix_link_hash_lookup(info.hash, "g@V1", true, true, false);
  kix_link_hash_entry *dflt = kix_link_hash_lookup(info.hash, "h@@V1", true, true, false);
  struct Case {
    const char *name;
    kix_link_hash_entry *want;
  } cases[] = {{"f@@V1", plain},  {"g@@V1", hidden},  {"h@@V1", dflt}, {"f", plain},
               {"f@V1", nullptr}, {"x@@V1", nullptr}, {"x", nullptr}};
  for (const Case &c : cases) EXPECT_EQ(_kix_elf_archive_symbol_lookup(k, &info, c.name), c.want) << c.name;
}

// ---------------------------------------------------------------------------
// Small queries.

TEST(ElfLinkQueries, NeededListOfASharedObject) {
  kix_ptr lib(kix_test::open_and_probe(fixture("libv.so")));
  ASSERT_NE(lib, nullptr);
  kix_link_needed_list *needed = reinterpret_cast<kix_link_needed_list *>(1);
  ASSERT_TRUE(kix_elf_get_kix_needed_list(lib.get(), &needed));
  ASSERT_NE(needed, nullptr);
  EXPECT_STREQ(needed->name, "libdep.so");
  EXPECT_EQ(needed->by, lib.get());
  EXPECT_EQ(needed->next, nullptr);

  // An object without .dynamic needs nothing.
  kix_ptr obj(kix_test::open_and_probe(fixture("plain.o")));
  ASSERT_NE(obj, nullptr);
  ASSERT_TRUE(kix_elf_get_kix_needed_list(obj.get(), &needed));
  EXPECT_EQ(needed, nullptr);
}

TEST(ElfLinkQueries, NamesAndClassesOfElfObjectsOnly) {
  kix_ptr obj(kix_test::open_and_probe(fixture("plain.o")));
  kix_ptr ar(kix_test::open_and_probe(fixture("lib.a"), nullptr, kix_archive));
  ASSERT_NE(obj, nullptr);
  ASSERT_NE(ar, nullptr);
  EXPECT_EQ(kix_elf_get_dt_soname(obj.get()), nullptr);
  kix_elf_set_dt_needed_name(obj.get(), "libx.so");
  EXPECT_STREQ(kix_elf_get_dt_soname(obj.get()), "libx.so");
  kix_elf_set_dyn_lib_class(obj.get(), static_cast<dynamic_lib_link_class>(DYN_AS_NEEDED | DYN_NO_NEEDED));
  EXPECT_EQ(kix_elf_get_dyn_lib_class(obj.get()), DYN_AS_NEEDED | DYN_NO_NEEDED);
  // An archive has no ELF data to hold them.
  kix_elf_set_dt_needed_name(ar.get(), "liby.so");
  kix_elf_set_dyn_lib_class(ar.get(), DYN_AS_NEEDED);
  EXPECT_EQ(kix_elf_get_dt_soname(ar.get()), nullptr);
  EXPECT_EQ(kix_elf_get_dyn_lib_class(ar.get()), 0);
}

TEST(ElfLinkQueries, RelocationsCompatibility) {
  const kix_target *big = &kix_elf32_big_generic_vec;
  const kix_target *little = &kix_elf32_little_generic_vec;
  const kix_target *big64 = &kix_elf64_big_generic_vec;
  EXPECT_TRUE(_kix_elf_default_relocs_compatible(big, big));
  EXPECT_FALSE(_kix_elf_default_relocs_compatible(big, little));
  // Same architecture and the same test: compatible across vectors.
  EXPECT_TRUE(_kix_elf_relocs_compatible(big, little));
  EXPECT_TRUE(_kix_elf_relocs_compatible(big, big64));
  const kix_target *other_test = kix_test::elf_vector_with(
      kix_elf32_little_generic_vec,
      [](elf_backend_data &b) { b.relocs_compatible = _kix_elf_relocs_compatible; });
  EXPECT_FALSE(_kix_elf_relocs_compatible(big, other_test));
  const kix_target *other_arch = kix_test::elf_vector_with(
      kix_elf32_little_generic_vec, [](elf_backend_data &b) { b.arch = kix_arch_mips; });
  EXPECT_FALSE(_kix_elf_relocs_compatible(big, other_arch));
}

TEST(ElfLinkQueries, AsNeededNoticeGoesToTheDriver) {
  std::vector<std::string> seen;
  told = &seen;
  kix_ptr obj(kix_test::open_and_probe(fixture("plain.o")));
  ASSERT_NE(obj, nullptr);
  obj->filename = "plain.o";
  kix_link_info info{};
  info.callbacks = &callbacks;
  for (int action : {0, 1, 2}) EXPECT_TRUE(_kix_elf_notice_as_needed(obj.get(), &info, action));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"notice - plain.o 0", "notice - plain.o 1", "notice - plain.o 2"}));
  told = nullptr;
}

TEST(ElfLinkQueries, WeakAliasCandidateOrder) {
  asection a{}, b{};
  a.id = 1;
  b.id = 2;
  auto entry = [](asection *s, kix_vma value, kix_size_type size) {
    elf_link_hash_entry h{};
    h.root.type = kix_link_hash_defined;
    h.root.u.def.section = s;
    h.root.u.def.value = value;
    h.size = size;
    return h;
  };
  struct Case {
    elf_link_hash_entry x, y;
    int want;
  } cases[] = {
      {entry(&a, 0x10, 4), entry(&a, 0x20, 4), -1},  // by value first
      {entry(&b, 0x10, 4), entry(&a, 0x20, 4), -1},  // whatever the sections
      {entry(&a, 0x10, 4), entry(&b, 0x10, 4), -1},  // then by section
      {entry(&a, 0x10, 8), entry(&a, 0x10, 4), 1},   // then by size
      {entry(&a, 0x10, 4), entry(&a, 0x10, 4), 0},
  };
  for (Case &c : cases) {
    elf_link_hash_entry *px = &c.x, *py = &c.y;
    EXPECT_EQ(elf_sort_symbol(&px, &py), c.want);
    EXPECT_EQ(elf_sort_symbol(&py, &px), -c.want);
  }
}

// ---------------------------------------------------------------------------
// The default version a link can ask a shared object's versions to hold.

TEST(DefaultImportedVersion, NamedAfterTheSharedObject) {
  struct Case {
    const char *file;
    const char *soname;
    unsigned int cverdefs;  // the default is the last one
    unsigned int before;    // the version number of the slot before it
  } cases[] = {
      // Definitions 1-3 and a need numbered 4: the default is number 5,
      // and no definition is numbered 4.
      {"libv.so", "libv.so.1", 5, 0},
      // Definitions 1-2, no needs: number 3.
      {"libdep.so", "libdep.so", 3, 2},
      // No version sections at all: number 3 all the same.
      {"libnov.so", "libnov.so", 3, 0},
  };
  for (const Case &c : cases) {
    kix_ptr lib(kix_test::open_and_probe(fixture(c.file)));
    ASSERT_NE(lib, nullptr);
    kix_elf_set_dt_needed_name(lib.get(), c.soname);
    ASSERT_TRUE(_kix_elf_slurp_version_tables(lib.get(), true)) << c.file;
    elf_obj_tdata *t = elf_tdata(lib.get());
    ASSERT_EQ(t->cverdefs, c.cverdefs) << c.file;
    Elf_Internal_Verdef *d = &t->verdef[c.cverdefs - 1];
    EXPECT_EQ(d->vd_version, 1);
    EXPECT_EQ(d->vd_flags, 0);
    EXPECT_EQ(d->vd_ndx, c.cverdefs);
    EXPECT_EQ(d->vd_cnt, 1);
    EXPECT_EQ(d->vd_kix, lib.get());
    EXPECT_STREQ(d->vd_nodename, c.soname);
    EXPECT_EQ(d->vd_nextdef, nullptr);
    ASSERT_NE(d->vd_auxptr, nullptr);
    EXPECT_STREQ(d->vd_auxptr->vda_nodename, c.soname);
    EXPECT_EQ(d->vd_auxptr->vda_nextptr, nullptr);
    EXPECT_EQ(t->verdef[c.cverdefs - 2].vd_ndx, c.before) << c.file;
  }
}

TEST(DefaultImportedVersion, NoSonameNoVersions) {
  kix_ptr lib(kix_test::open_and_probe(fixture("libv.so")));
  ASSERT_NE(lib, nullptr);
  EXPECT_FALSE(_kix_elf_slurp_version_tables(lib.get(), true));
  EXPECT_EQ(elf_tdata(lib.get())->verdef, nullptr);
  EXPECT_EQ(elf_tdata(lib.get())->cverdefs, 0u);
}

}  // namespace
