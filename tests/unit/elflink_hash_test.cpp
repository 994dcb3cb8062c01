// The ELF link symbol table: what a new entry holds, tying an alias to its
// target, hiding a symbol, the undefined-weak fix-up of position-independent
// executables and marking symbols dynamic.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "elf-link.h"
#include "elf_link_setup.h"
#include "elfxx-mips.h"
#include "kix_test_support.h"

namespace {

using kix_test::elf_link_setup;
using kix_test::fixture_path;

// Both target helpers start from the same MIPS vector and differ only in can_refcount. The table
// test compares the result of one call with that of a later one by pointer, so repeated calls have
// to return the same target.
const kix_target *refcounting_vec() {
  return kix_test::elf_vector_with(kix_elf32_tradbigmips_vec,
                                   [](elf_backend_data &b) { b.can_refcount = 1; });
}
// With can_refcount off, a new table's initial reference counts are -1 instead of 0, which the
// tests use to cover entries that are not counted.
const kix_target *non_refcounting_vec() {
  return kix_test::elf_vector_with(kix_elf32_tradbigmips_vec,
                                   [](elf_backend_data &b) { b.can_refcount = 0; });
}

std::string regular_o() {
  return fixture_path("link-symbols", "regular.o");
}

// Gives H dynamic index INDX with its name in .dynstr, as numbering would.
void number(elf_link_setup &link, elf_link_hash_entry *h, long indx) {
  elf_link_hash_table *htab = link.table();
  // The string table is made on first use only, so numbering a second symbol adds to the same
  // table and the name indices already handed out keep their meaning.
  if (htab->dynstr == nullptr) htab->dynstr = _kix_elf_strtab_init();
  // A failed ASSERT leaves only this helper; the calling test carries on with an entry that has no
  // index.
  ASSERT_NE(htab->dynstr, nullptr);
  h->dynindx = indx;
  // Adding the name takes one reference on it, the one name_refs later reports.
  h->dynstr_index = _kix_elf_strtab_add(htab->dynstr, h->root.root.string, false);
}

// Needs a .dynstr table, so number() has to have run on this link first.
unsigned int name_refs(elf_link_setup &link, const char *name) {
  // Looking the name up again adds a reference; take it back.
  elf_strtab_hash *dynstr = link.table()->dynstr;
  // For a name held once the count goes 1, 2, 1 and the result is 1; for one already released it
  // goes 0, 1, 0 and the result is 0.
  const kix_size_type idx = _kix_elf_strtab_add(dynstr, name, false);
  _kix_elf_strtab_delref(dynstr, idx);
  return _kix_elf_strtab_refcount(dynstr, idx);
}

TEST(ElfLinkTable, TableStartsWithOneDynamicSymbolAndNoOffsets) {
  for (const kix_target *vec : {refcounting_vec(), non_refcounting_vec()}) {
    elf_link_setup link(regular_o(), vec);
    ASSERT_TRUE(link.ready());
    elf_link_hash_table *htab = link.table();
    EXPECT_TRUE(is_elf_hash_table(htab));
    EXPECT_EQ(htab->hash_table_id, GENERIC_ELF_DATA);
    // Index 0 of an ELF dynamic symbol table is reserved, so the count starts at 1 and the first
    // symbol recorded gets index 1, the value later tests expect.
    EXPECT_EQ(htab->dynsymcount, 1u);
    // An offset with all bits set means that none was assigned; 0 would not do, as it can be a
    // real offset.
    EXPECT_EQ(htab->init_got_offset.offset, ~kix_vma{0});
    EXPECT_EQ(htab->init_plt_offset.offset, ~kix_vma{0});
    const std::int64_t want = vec == refcounting_vec() ? 0 : -1;
    EXPECT_EQ(htab->init_got_refcount.refcount, want);
    EXPECT_EQ(htab->init_plt_refcount.refcount, want);
  }
}

TEST(ElfLinkTable, NewEntryClearsWhatItIsGiven) {
  for (const kix_target *vec : {refcounting_vec(), non_refcounting_vec()}) {
    elf_link_setup link(regular_o(), vec);
    ASSERT_TRUE(link.ready());
    // An entry handed in full of stale bytes, as a larger back-end entry
    // would be, comes out with nothing of them left.
    std::vector<unsigned char> block(sizeof(elf_link_hash_entry), 0xa5);
    // The block is passed in as the entry to fill, so the function must initialise it in place and
    // hand back the same address instead of allocating one.
    auto *h = reinterpret_cast<elf_link_hash_entry *>(_kix_elf_link_hash_newfunc(
        reinterpret_cast<kix_hash_entry *>(block.data()), &link.table()->root.table, "sym"));
    ASSERT_EQ(h, reinterpret_cast<elf_link_hash_entry *>(block.data()));
    EXPECT_EQ(h->root.type, kix_link_hash_new);
    // The stale pattern is neither 0 nor -1, so a field the function forgets to write fails
    // whichever of the two values is expected of it.
    EXPECT_EQ(h->indx, -1);
    EXPECT_EQ(h->dynindx, -1);
    // Compared with the table's own initial value because the two targets differ: 0 where
    // references are counted, -1 where they are not.
    EXPECT_EQ(h->got.refcount, link.table()->init_got_refcount.refcount);
    EXPECT_EQ(h->plt.refcount, link.table()->init_plt_refcount.refcount);
    EXPECT_EQ(h->size, 0u);
    EXPECT_EQ(h->type, 0u);
    EXPECT_EQ(h->other, 0u);
    EXPECT_EQ(h->target_internal, 0u);
    EXPECT_EQ(h->dynstr_index, 0u);
    EXPECT_EQ(h->u.weakdef, nullptr);
    EXPECT_EQ(h->verinfo.verdef, nullptr);
    EXPECT_EQ(h->vtable, nullptr);
    // Of the flags only non_elf is set.
    EXPECT_EQ(h->non_elf, 1u);
    // The flags are ORed together, so the result is 0 only if each one listed is clear; a failure
    // does not tell which one was set.
    EXPECT_EQ(h->ref_regular | h->def_regular | h->ref_dynamic | h->def_dynamic | h->ref_regular_nonweak |
                  h->dynamic_adjusted | h->needs_copy | h->needs_plt | h->hidden | h->forced_local |
                  h->dynamic | h->mark | h->non_got_ref | h->dynamic_def | h->ref_dynamic_nonweak |
                  h->pointer_equality_needed | h->unique_global,
              0u);
  }
}

TEST(ElfLinkTable, CopyIndirectMovesCountsOnlyFromAnAlias) {
  struct row {
    const kix_target *vec;
    kix_link_hash_type ind_type;
    std::int64_t dir_got, ind_got;
    std::int64_t want_dir_got, want_ind_got;
  };
  // In the second row 3 + 2 gives 5 and the alias falls back to the initial 0. In the third the
  // target's -1 is raised to 0 before 2 is added, and the alias falls back to -1, the initial
  // value for that back end.
  const row rows[] = {
      // An alias whose count is still the initial one has nothing to pass.
      {refcounting_vec(), kix_link_hash_indirect, 3, 0, 3, 0},
      {refcounting_vec(), kix_link_hash_indirect, 3, 2, 5, 0},
      // Not counted so far (-1): counting starts from 0.
      {non_refcounting_vec(), kix_link_hash_indirect, -1, 2, 2, -1},
      // A weak alias tied to its strong symbol keeps its own count.
      {refcounting_vec(), kix_link_hash_defweak, 3, 2, 3, 2},
  };
  // Each row gets its own link, so counts and flags copied in one row cannot reach the next. The
  // GOT and PLT counts are set alike, which lets one pair of expectations serve both.
  for (const row &r : rows) {
    elf_link_setup link(regular_o(), r.vec);
    ASSERT_TRUE(link.ready());
    elf_link_hash_entry *dir = link.lookup("dir", true);
    elf_link_hash_entry *ind = link.lookup("ind", true);
    ind->root.type = r.ind_type;
    dir->got.refcount = r.dir_got;
    ind->got.refcount = r.ind_got;
    dir->plt.refcount = r.dir_got;
    ind->plt.refcount = r.ind_got;
    ind->ref_regular = 1;
    ind->needs_plt = 1;
    ind->pointer_equality_needed = 1;
    ind->def_regular = 1;  // not one of the flags passed on
    _kix_elf_link_hash_copy_indirect(&link.info, dir, ind);
    EXPECT_EQ(dir->got.refcount, r.want_dir_got);
    EXPECT_EQ(ind->got.refcount, r.want_ind_got);
    EXPECT_EQ(dir->plt.refcount, r.want_dir_got);
    EXPECT_EQ(ind->plt.refcount, r.want_ind_got);
    // The reference flags are passed on in the weak row too; only the counts depend on the alias
    // being indirect.
    EXPECT_EQ(dir->ref_regular, 1u);
    EXPECT_EQ(dir->needs_plt, 1u);
    EXPECT_EQ(dir->pointer_equality_needed, 1u);
    EXPECT_EQ(dir->def_regular, 0u);
  }
}

TEST(ElfLinkTable, CopyIndirectHandsOverTheDynamicIndex) {
  elf_link_setup link(regular_o(), refcounting_vec());
  ASSERT_TRUE(link.ready());
  elf_link_hash_entry *dir = link.lookup("dir", true);
  elf_link_hash_entry *ind = link.lookup("ind", true);
  // Both entries are numbered first, so that taking over the alias's index has to displace an
  // index and a name that dir already holds.
  number(link, dir, 1);
  number(link, ind, 2);
  // Saved before the copy, which sets the alias's own string index back to 0.
  const unsigned long ind_str = ind->dynstr_index;
  ASSERT_EQ(name_refs(link, "dir"), 1u);
  ind->root.type = kix_link_hash_indirect;
  _kix_elf_link_hash_copy_indirect(&link.info, dir, ind);
  EXPECT_EQ(dir->dynindx, 2);
  EXPECT_EQ(dir->dynstr_index, ind_str);
  EXPECT_EQ(ind->dynindx, -1);
  EXPECT_EQ(ind->dynstr_index, 0u);
  // The name dir had in .dynstr is no longer used by it.
  EXPECT_EQ(name_refs(link, "dir"), 0u);
  // The reference moves along with the string index: the entry ind has let go of it, dir now holds
  // it, and the count stays 1.
  EXPECT_EQ(name_refs(link, "ind"), 1u);
}

TEST(ElfLinkTable, HideKeepsAnIndirectFunctionsPlt) {
  struct row {
    unsigned int type;
    bool force;
    bool keeps_plt;
    long dynindx_after;
  };
  // The type alone decides about the PLT and force alone about the dynamic index. A forced
  // STT_GNU_IFUNC symbol, for example, keeps offset 0x20 but drops from index 1 to -1, and its
  // name loses its only reference.
  const row rows[] = {
      {STT_FUNC, false, false, 1},
      {STT_FUNC, true, false, -1},
      {STT_GNU_IFUNC, false, true, 1},
      {STT_GNU_IFUNC, true, true, -1},
  };
  for (const row &r : rows) {
    elf_link_setup link(regular_o(), refcounting_vec());
    ASSERT_TRUE(link.ready());
    elf_link_hash_entry *h = link.lookup("f", true);
    number(link, h, 1);
    h->type = r.type;
    h->needs_plt = 1;
    h->plt.offset = 0x20;
    _kix_elf_link_hash_hide_symbol(&link.info, h, r.force);
    EXPECT_EQ(h->needs_plt, r.keeps_plt ? 1u : 0u);
    EXPECT_EQ(h->plt.offset, r.keeps_plt ? kix_vma{0x20} : ~kix_vma{0});
    EXPECT_EQ(h->forced_local, r.force ? 1u : 0u);
    EXPECT_EQ(h->dynindx, r.dynindx_after);
    EXPECT_EQ(name_refs(link, "f"), r.force ? 0u : 1u);
  }
}

TEST(ElfLinkTable, OnlyAPieGivesAnUndefinedWeakSymbolADynamicIndex) {
  struct row {
    bool pie;
    kix_link_hash_type type;
    long want;
  };
  const row rows[] = {
      {true, kix_link_hash_undefweak, 1},
      {false, kix_link_hash_undefweak, -1},
      {true, kix_link_hash_undefined, -1},
  };
  for (const row &r : rows) {
    elf_link_setup link(regular_o());
    ASSERT_TRUE(link.ready());
    link.info.pie = r.pie;
    // Set in each row, so the pie flag is the only difference between the first two.
    link.info.executable = 1;
    elf_link_hash_entry *h = link.lookup("w", true);
    h->root.type = r.type;
    // Success is also the result when the symbol needs nothing done; only dynindx shows whether it
    // was recorded.
    EXPECT_TRUE(_kix_elf_link_hash_fixup_symbol(&link.info, h));
    EXPECT_EQ(h->dynindx, r.want);
  }
}

// A dynamic list of literal names.
kix_elf_version_expr *match_literal(kix_elf_version_expr_head *head, kix_elf_version_expr *prev,
                                    const char *sym) {
  // A null prev starts at the head of the list, any other value resumes just after that
  // expression, so a caller can step through several matches for one name.
  for (kix_elf_version_expr *e = prev != nullptr ? prev->next : head->list; e != nullptr; e = e->next)
    if (std::strcmp(e->pattern, sym) == 0) return e;
  return nullptr;
}

TEST(ElfLinkTable, MarkingDynamic) {
  kix_elf_version_expr listed{};
  listed.pattern = "listed";
  listed.literal = 1;
  // Built once on the stack and only pointed to by the rows that use it, so it has to outlive
  // their links.
  kix_elf_dynamic_list list{};
  list.head.list = &listed;
  list.match = match_literal;

  struct row {
    const char *name;
    bool dynamic_data, relocatable, use_list;
    unsigned int entry_type, sym_type;
    kix_link_hash_type state;
    bool want;
  };
  // The first two rows show that a data type on either side, the table entry or the incoming
  // symbol, is enough. The fourth shows that a relocatable link marks no data even with
  // dynamic_data set.
  const row rows[] = {
      {"data", true, false, false, STT_OBJECT, STT_NOTYPE, kix_link_hash_defined, true},
      {"data", true, false, false, STT_NOTYPE, STT_OBJECT, kix_link_hash_defined, true},
      {"func", true, false, false, STT_FUNC, STT_FUNC, kix_link_hash_defined, false},
      {"data", true, true, false, STT_OBJECT, STT_OBJECT, kix_link_hash_defined, false},
      {"listed", false, false, true, STT_FUNC, STT_FUNC, kix_link_hash_new, true},
      // Only a symbol not seen before is matched against the list.
      {"listed", false, false, true, STT_FUNC, STT_FUNC, kix_link_hash_defined, false},
      {"other", false, false, true, STT_FUNC, STT_FUNC, kix_link_hash_new, false},
  };
  for (const row &r : rows) {
    elf_link_setup link(regular_o());
    ASSERT_TRUE(link.ready());
    link.info.dynamic_data = r.dynamic_data;
    link.info.relocatable = r.relocatable;
    if (r.use_list) link.info.dynamic_list = &list;
    elf_link_hash_entry *h = link.lookup(r.name, true);
    h->type = r.entry_type;
    h->root.type = r.state;
    Elf_Internal_Sym sym{};
    sym.st_info = ELF_ST_INFO(STB_GLOBAL, r.sym_type);
    kix_elf_link_mark_dynamic_symbol(&link.info, h, &sym);
    EXPECT_EQ(h->dynamic, r.want ? 1u : 0u) << r.name;
    // Marking again, even where nothing would mark it now, keeps the mark.
    link.info.dynamic_data = 0;
    link.info.dynamic_list = nullptr;
    // No symbol is passed here. With both sources of marking switched off, a row that was unmarked
    // has to stay unmarked, and a marked one must not be cleared.
    kix_elf_link_mark_dynamic_symbol(&link.info, h, nullptr);
    EXPECT_EQ(h->dynamic, r.want ? 1u : 0u) << r.name;
  }
}

}  // namespace
