// Adding ELF inputs to a link: objects, archives and shared objects (with
// versions, DT_NEEDED and as-needed classes), the generic vectors' refusal
// of relocations, the DT_NEEDED queries, and the default version a shared
// object gets when the link asks for one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <list>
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

// Frees the link's table through VECTOR.
void free_link_table(kix_link_info *info, const kix_target *vector) {
  vector->_kix_link_hash_table_free(info->hash);
  info->hash = nullptr;
}

// A link through VECTOR_NAME whose table is made by the output's vector:
// the output is the first input.
class AddLink : public testing::Test {
 protected:
  void SetUp() override { told = &calls; }
  void TearDown() override {
    if (info.hash) free_link_table(&info, output->xvec);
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
// Shared objects, through an ELF table.

// elf32-big with an ELF link table, ELF add-symbols without the generic
// refusal of relocations, and the default dynamic sections.
const kix_target *elf_link_vec() {
  static const elf_backend_data bed = [] {
    elf_backend_data b = *static_cast<const elf_backend_data *>(kix_elf32_big_generic_vec.backend_data);
    b.elf_backend_create_dynamic_sections = _kix_elf_create_dynamic_sections;
    return b;
  }();
  static const kix_target vec = [] {
    kix_target t = kix_elf32_big_generic_vec;
    t.backend_data = &bed;
    t._kix_link_hash_table_create = _kix_elf_link_hash_table_create;
    t._kix_link_hash_table_free = _kix_elf_link_hash_table_free;
    t._kix_link_add_symbols = kix_elf_link_add_symbols;
    return t;
  }();
  return &vec;
}

// A link through elf_link_vec: the inputs take that vector.
class ElfLink : public AddLink {
 protected:
  kix *input(const char *name) {
    kix *k = open(name);
    if (k) {
      k->xvec = elf_link_vec();
      // Reports name the file by its own name.
      names.emplace_back(name);
      k->filename = names.back().c_str();
    }
    return k;
  }
  elf_link_hash_entry *entry(const char *name) {
    return reinterpret_cast<elf_link_hash_entry *>(lookup(name));
  }
  // The entry NAME stands for when it is an indirect alias, or null.
  elf_link_hash_entry *alias_target(const char *name) {
    kix_link_hash_entry *h = lookup(name);
    if (!h || h->type != kix_link_hash_indirect) return nullptr;
    return reinterpret_cast<elf_link_hash_entry *>(h->u.i.link);
  }
  // The number of DT_NEEDED entries of the link's .dynamic.
  std::size_t dt_needed() {
    std::size_t n = 0;
    elf_link_hash_table *htab = elf_hash_table(&info);
    asection *sdyn = htab->dynobj ? kix_get_linker_section(htab->dynobj, ".dynamic") : nullptr;
    if (!sdyn) return 0;
    const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
    for (kix_size_type off = 0; off + bed->s->sizeof_dyn <= sdyn->size; off += bed->s->sizeof_dyn) {
      Elf_Internal_Dyn dyn;
      bed->s->swap_dyn_in(htab->dynobj, sdyn->contents + off, &dyn);
      if (dyn.d_tag == DT_NEEDED) n++;
    }
    return n;
  }
  std::vector<std::string> needed_names() {
    std::vector<std::string> out;
    for (kix_link_needed_list *n = kix_elf_get_needed_list(output, &info); n; n = n->next)
      out.push_back(std::string(n->name) + " by " + n->by->filename);
    return out;
  }
  std::vector<std::string> loaded_names() {
    std::vector<std::string> out;
    for (elf_link_loaded_list *l = elf_hash_table(&info)->loaded; l; l = l->next)
      out.push_back(l->akix->filename);
    return out;
  }
  std::list<std::string> names;
};

// use-v.o refers to v_data.  libv.so (soname libv.so.1, run path
// /opt/v/lib, needs libdep.so) defines, in .dynsym: v_call, v_data,
// strong_a, weak_a (all VERS_1), api@VERS_1 (hidden), api@@VERS_2, and
// refers to dep_fn@DEPV_1.
TEST_F(ElfLink, SharedObjectSymbolsVersionsAndNeeds) {
  kix *use = input("use-v.o");
  kix *lib = input("libv.so");
  ASSERT_TRUE(use && lib);
  start(use);
  ASSERT_TRUE(is_elf_hash_table(info.hash));
  ASSERT_TRUE(add(use));
  ASSERT_TRUE(add(lib)) << kix_errmsg(kix_get_error());

  EXPECT_STREQ(kix_elf_get_dt_soname(lib), "libv.so.1");
  EXPECT_EQ(needed_names(), (std::vector<std::string>{"libdep.so by libv.so"}));
  kix_link_needed_list *rp = kix_elf_get_runpath_list(output, &info);
  ASSERT_NE(rp, nullptr);
  EXPECT_STREQ(rp->name, "/opt/v/lib");
  EXPECT_EQ(rp->next, nullptr);
  // Nothing of the shared object goes into the output.
  EXPECT_EQ(kix_get_section_by_name(lib, ".text"), nullptr);
  EXPECT_EQ(loaded_names(), (std::vector<std::string>{"libv.so", "use-v.o"}));
  EXPECT_EQ(dt_needed(), 1u);

  // A default version defines name@@version, with the bare name and the
  // single-"@" spelling as aliases of it.
  elf_link_hash_entry *call = entry("v_call@@VERS_1");
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(call->root.type, kix_link_hash_defined);
  EXPECT_EQ(call->root.u.def.section, kix_section_from_elf_index(lib, 10));
  EXPECT_EQ(call->root.u.def.value, 0x103d0u - 0x103c0u);  // relative to .text
  EXPECT_EQ(call->type, static_cast<unsigned int>(STT_FUNC));
  EXPECT_EQ(call->size, 44u);
  EXPECT_TRUE(call->def_dynamic);
  EXPECT_FALSE(call->def_regular);
  EXPECT_EQ(call->verinfo.verdef, &elf_tdata(lib)->verdef[1]);
  EXPECT_EQ(call->dynindx, -1);  // no regular object refers to it
  EXPECT_EQ(alias_target("v_call"), call);
  EXPECT_EQ(alias_target("v_call@VERS_1"), call);

  // The regular reference to v_data reached the versioned definition
  // through its alias, which makes it dynamic.
  elf_link_hash_entry *data = entry("v_data@@VERS_1");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(alias_target("v_data"), data);
  EXPECT_TRUE(data->ref_regular);
  EXPECT_TRUE(data->ref_regular_nonweak);
  EXPECT_TRUE(data->def_dynamic);
  EXPECT_NE(data->dynindx, -1);

  // A hidden version keeps its single "@" and gets no aliases.
  elf_link_hash_entry *old_api = entry("api@VERS_1");
  ASSERT_NE(old_api, nullptr);
  EXPECT_EQ(old_api->root.type, kix_link_hash_defined);
  elf_link_hash_entry *new_api = entry("api@@VERS_2");
  ASSERT_NE(new_api, nullptr);
  EXPECT_EQ(alias_target("api"), new_api);
  EXPECT_EQ(alias_target("api@VERS_2"), new_api);
  EXPECT_NE(old_api->root.u.def.value, new_api->root.u.def.value);

  // A reference names the needed version.
  elf_link_hash_entry *dep = entry("dep_fn@DEPV_1");
  ASSERT_NE(dep, nullptr);
  EXPECT_EQ(dep->root.type, kix_link_hash_undefined);
  EXPECT_TRUE(dep->ref_dynamic);

  // The weak alias is tied to the global at its address.
  elf_link_hash_entry *weak = entry("weak_a@@VERS_1");
  ASSERT_NE(weak, nullptr);
  EXPECT_EQ(weak->root.type, kix_link_hash_defweak);
  EXPECT_EQ(weak->u.weakdef, entry("strong_a@@VERS_1"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ElfLink, TheSameLibraryTwiceAddsNothingTheSecondTime) {
  kix *use = input("use-v.o");
  kix *lib = input("libv.so");
  kix *again = input("libv.so");
  ASSERT_TRUE(use && lib && again);
  start(use);
  ASSERT_TRUE(add(use));
  ASSERT_TRUE(add(lib));
  const unsigned int count = info.hash->table.count;
  ASSERT_TRUE(add(again));
  EXPECT_EQ(info.hash->table.count, count);
  EXPECT_EQ(elf_sym_hashes(again), nullptr);
  EXPECT_EQ(dt_needed(), 1u);
  EXPECT_EQ(loaded_names(), (std::vector<std::string>{"libv.so", "use-v.o"}));
}

TEST_F(ElfLink, SharedObjectsNeedAnElfLinkOfTheirOwnVector) {
  struct Case {
    bool generic_table;
    bool relocatable;
    kix_error_type error;
  } cases[] = {{true, false, kix_error_wrong_format}, {false, true, kix_error_invalid_operation}};
  for (const Case &c : cases) {
    kix *use = c.generic_table ? open("use-v.o") : input("use-v.o");
    kix *lib = c.generic_table ? open("libv.so") : input("libv.so");
    ASSERT_TRUE(use && lib);
    kix_link_info link{};
    link.callbacks = &callbacks;
    link.output_kix = use;
    link.relocatable = c.relocatable;
    link.hash = use->xvec->_kix_link_hash_table_create(use);
    ASSERT_EQ(is_elf_hash_table(link.hash), !c.generic_table);
    kix_set_error(kix_error_no_error);
    EXPECT_FALSE(lib->xvec->_kix_link_add_symbols(lib, &link));
    EXPECT_EQ(kix_get_error(), c.error);
    use->xvec->_kix_link_hash_table_free(link.hash);
  }
  // A shared object offered for its symbols only.
  {
    kix *use = input("use-v.o");
    kix *lib = input("libv.so");
    ASSERT_TRUE(use && lib);
    kix_link_info link{};
    link.callbacks = &callbacks;
    link.output_kix = use;
    link.hash = use->xvec->_kix_link_hash_table_create(use);
    _kix_generic_link_just_syms(lib->sections, &link);
    kix_set_error(kix_error_no_error);
    EXPECT_FALSE(lib->xvec->_kix_link_add_symbols(lib, &link));
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
    free_link_table(&link, use->xvec);
  }
  // An input of another vector than the output's.
  kix *use = input("use-v.o");
  kix *lib = open("libv.so");
  ASSERT_TRUE(use && lib);
  start(use);
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(elf_link_vec()->_kix_link_add_symbols(lib, &info));
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
}

// Damaged versions of libv.so: the input fails with "Bad value".
TEST_F(ElfLink, DamagedVersionRecords) {
  struct Case {
    const char *file;
    const char *report;  // after the file name, or none
  } cases[] = {
      // Seven records for eight symbols: never read past them.
      {"libv-short-versym.so", nullptr},
      // v_data claims version 9 of three.
      {"libv-bad-vernum.so", ": v_data: invalid version 9 (max 3)"},
      // dep_fn claims need 7; only 4 exists.
      {"libv-bad-needed.so", ": dep_fn: invalid needed version 7"},
  };
  for (const Case &c : cases) {
    kix_test::captured_errors reports;
    kix *use = input("use-v.o");
    kix *lib = input(c.file);
    ASSERT_TRUE(use && lib);
    kix_link_info link{};
    link.callbacks = &callbacks;
    link.output_kix = use;
    link.hash = use->xvec->_kix_link_hash_table_create(use);
    ASSERT_TRUE(use->xvec->_kix_link_add_symbols(use, &link));
    kix_set_error(kix_error_no_error);
    EXPECT_FALSE(lib->xvec->_kix_link_add_symbols(lib, &link)) << c.file;
    EXPECT_EQ(kix_get_error(), kix_error_bad_value) << c.file;
    if (c.report)
      EXPECT_EQ(reports.texts(), (std::vector<std::string>{std::string(c.file) + c.report}));
    else
      EXPECT_TRUE(reports.empty()) << c.file;
    free_link_table(&link, use->xvec);
  }
}

TEST_F(ElfLink, AnUnusedAsNeededLibraryLeavesTheTableAsItWas) {
  kix *own = input("no-use.o");
  kix *lib = input("libv.so");
  ASSERT_TRUE(own && lib);
  start(own);
  ASSERT_TRUE(add(own));
  elf_link_hash_table *htab = elf_hash_table(&info);
  const unsigned int count = info.hash->table.count;
  const kix_size_type dynsymcount = htab->dynsymcount;
  kix_link_hash_entry *undefs = info.hash->undefs, *tail = info.hash->undefs_tail;
  kix_elf_set_dyn_lib_class(lib, DYN_AS_NEEDED);
  ASSERT_TRUE(add(lib)) << kix_errmsg(kix_get_error());
  EXPECT_EQ(calls, (std::vector<std::string>{"notice - libv.so 0", "notice - libv.so 1"}));
  EXPECT_EQ(info.hash->table.count, count);
  EXPECT_EQ(htab->dynsymcount, dynsymcount);
  EXPECT_EQ(info.hash->undefs, undefs);
  EXPECT_EQ(info.hash->undefs_tail, tail);
  EXPECT_EQ(lookup("v_call@@VERS_1"), nullptr);
  EXPECT_EQ(lookup("v_call"), nullptr);
  EXPECT_EQ(entry("own")->root.type, kix_link_hash_defined);
  EXPECT_EQ(dt_needed(), 0u);
  EXPECT_EQ(loaded_names(), (std::vector<std::string>{"no-use.o"}));
  EXPECT_EQ(kix_elf_get_dyn_lib_class(lib), DYN_AS_NEEDED);
}

TEST_F(ElfLink, AnAsNeededLibraryWhoseDefinitionIsUsedBecomesNeeded) {
  kix *use = input("use-v.o");
  kix *lib = input("libv.so");
  ASSERT_TRUE(use && lib);
  start(use);
  ASSERT_TRUE(add(use));
  kix_elf_set_dyn_lib_class(lib, DYN_AS_NEEDED);
  ASSERT_TRUE(add(lib)) << kix_errmsg(kix_get_error());
  EXPECT_EQ(calls, (std::vector<std::string>{"notice - libv.so 0", "notice - libv.so 2"}));
  EXPECT_EQ(kix_elf_get_dyn_lib_class(lib), 0);
  EXPECT_EQ(dt_needed(), 1u);
  EXPECT_EQ(loaded_names(), (std::vector<std::string>{"libv.so", "use-v.o"}));
  ASSERT_NE(entry("v_data@@VERS_1"), nullptr);
  EXPECT_NE(entry("v_data@@VERS_1")->dynindx, -1);
}

// libnov.so has no version sections; with the default-imported-version
// option its symbols take the version named after it.
TEST_F(ElfLink, DefaultImportedVersionNamesTheLibrary) {
  kix *use = input("use-nov.o");
  kix *lib = input("libnov.so");
  ASSERT_TRUE(use && lib);
  start(use);
  info.default_imported_symver = true;
  ASSERT_TRUE(add(use));
  ASSERT_TRUE(add(lib)) << kix_errmsg(kix_get_error());
  elf_link_hash_entry *fn = entry("nov_fn@@libnov.so");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->root.type, kix_link_hash_defined);
  EXPECT_EQ(alias_target("nov_fn"), fn);
  EXPECT_EQ(fn->verinfo.verdef, &elf_tdata(lib)->verdef[2]);
}

// A library that may not be needed cannot answer a regular reference.
TEST_F(ElfLink, NoNeededLibraryRefusesToDefineAReference) {
  kix *use = input("use-nov.o");
  kix *lib = input("libnov.so");
  ASSERT_TRUE(use && lib);
  start(use);
  ASSERT_TRUE(add(use));
  kix_elf_set_dyn_lib_class(lib, DYN_NO_NEEDED);
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(add(lib));
  EXPECT_EQ(kix_get_error(), kix_error_missing_dso);
  EXPECT_EQ(errors.texts(), (std::vector<std::string>{"use-nov.o: undefined reference to symbol 'nov_fn'"}));
}

// Regular objects through an ELF table.

TEST_F(ElfLink, ACommonMeetingALessAlignedDefinitionWarns) {
  kix *comm = input("comm16.o");
  kix *def = input("def4.o");
  ASSERT_TRUE(comm && def);
  start(comm);
  ASSERT_TRUE(add(comm));
  ASSERT_TRUE(add(def));
  EXPECT_EQ(entry("x")->root.type, kix_link_hash_defined);
  EXPECT_EQ(errors.texts(),
            (std::vector<std::string>{
                "Warning: alignment 4 of symbol `x' in def4.o is smaller than 16 in comm16.o"}));
}

// def-v-call.o defines v_call: libv.so's v_call@@VERS_1 becomes an alias
// of it instead.
TEST_F(ElfLink, ARegularDefinitionOfTheBareNameWins) {
  kix *def = input("def-v-call.o");
  kix *lib = input("libv.so");
  ASSERT_TRUE(def && lib);
  start(def);
  ASSERT_TRUE(add(def));
  ASSERT_TRUE(add(lib));
  elf_link_hash_entry *bare = entry("v_call");
  ASSERT_EQ(bare->root.type, kix_link_hash_defined);
  EXPECT_EQ(bare->root.u.def.section->owner, def);
  EXPECT_TRUE(bare->def_regular);
  EXPECT_TRUE(bare->ref_dynamic);
  EXPECT_NE(bare->dynindx, -1);
  EXPECT_EQ(alias_target("v_call@@VERS_1"), bare);
  EXPECT_FALSE(reinterpret_cast<elf_link_hash_entry *>(lookup("v_call@@VERS_1"))->def_dynamic);
  EXPECT_EQ(reinterpret_cast<elf_link_hash_entry *>(lookup("v_call@VERS_1", true)), bare);
}

// symver.o defines foo and foo@V1 at the same place: foo becomes a hidden
// alias of foo@V1.
TEST_F(ElfLink, APlainNameBesideItsNonDefaultVersionBecomesItsAlias) {
  kix *k = input("symver.o");
  ASSERT_NE(k, nullptr);
  start(k);
  ASSERT_TRUE(add(k));
  elf_link_hash_entry *versioned = entry("foo@V1");
  ASSERT_NE(versioned, nullptr);
  EXPECT_EQ(versioned->root.type, kix_link_hash_defined);
  EXPECT_EQ(alias_target("foo"), versioned);
  EXPECT_TRUE(entry("foo")->forced_local);
  // Both symbols' slots now hold the versioned entry.
  EXPECT_EQ(elf_sym_hashes(k)[0], versioned);
  EXPECT_EQ(elf_sym_hashes(k)[1], versioned);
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
