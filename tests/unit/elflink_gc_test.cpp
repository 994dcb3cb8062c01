// Section garbage collection of ELF links: the roots and extra sections,
// the mark hook and the symbol of a relocation, virtual-table bookkeeping,
// the symbol sweep and the linker-script flag test.  The objects come from
// tests/fixtures/link-gc/gen_gc.py (its header lists their sections and
// symbols); they are read through the generic ELF vectors, whose symbol
// tables keep their locals first.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elf-link.h"
#include "elfxx-mips.h"
#include "kix_test_support.h"

namespace {

using kix_test::kix_ptr;

kix_ptr open_gc(const char *name, const char *target = "elf32-big") {
  return kix_ptr(kix_test::open_and_probe(kix_test::fixture_path("link-gc", name), target));
}

asection *section(kix *akix, const char *name) {
  asection *s = kix_get_section_by_name(akix, name);
  EXPECT_NE(s, nullptr) << name;
  return s;
}

// What the link's einfo callback was told.
std::vector<std::string> einfo_lines;
void record_einfo(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  einfo_lines.push_back(buf);
}

const kix_link_callbacks callbacks = [] {
  kix_link_callbacks c{};
  c.einfo = record_einfo;
  return c;
}();

// The callbacks a link that adds symbols may call; all of them let it go on.
const kix_link_callbacks link_callbacks = [] {
  kix_link_callbacks c{};
  c.add_archive_element = [](kix_link_info *, kix *, const char *, kix **) -> kix_boolean { return true; };
  c.multiple_definition = [](kix_link_info *, kix_link_hash_entry *, kix *, asection *,
                             kix_vma) -> kix_boolean { return true; };
  c.multiple_common = [](kix_link_info *, kix_link_hash_entry *, kix *, kix_link_hash_type,
                         kix_vma) -> kix_boolean { return true; };
  c.warning = [](kix_link_info *, const char *, const char *, kix *, asection *, kix_vma) -> kix_boolean {
    return true;
  };
  c.undefined_symbol = [](kix_link_info *, const char *, kix *, asection *, kix_vma,
                          kix_boolean) -> kix_boolean { return true; };
  c.notice = [](kix_link_info *, kix_link_hash_entry *, kix *, asection *, kix_vma, flagword,
                const char *) -> kix_boolean { return true; };
  c.einfo = record_einfo;
  c.info = record_einfo;
  c.minfo = record_einfo;
  return c;
}();

// A link entry made by the test, in the state it names.
struct entry {
  elf_link_hash_entry h{};
  explicit entry(const char *name, kix_link_hash_type type = kix_link_hash_undefined) {
    h.root.root.string = name;
    h.root.type = type;
  }
  void define(asection *sec, kix_vma value) {
    h.root.type = kix_link_hash_defined;
    h.root.u.def.section = sec;
    h.root.u.def.value = value;
  }
};

TEST(ElfGc, GenericBackEndIgnoresTheRequest) {
  kix_test::captured_errors errors;
  kix_ptr in = open_gc("sections.o");
  ASSERT_TRUE(in);
  kix_link_info info{};
  info.input_kixs = in.get();
  EXPECT_TRUE(kix_elf_gc_sections(in.get(), &info));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "Warning: gc-sections option ignored");
  for (asection *s = in->sections; s; s = s->next) EXPECT_FALSE(s->flags & SEC_EXCLUDE) << s->name;
}

// With .text.g kept: .comment and the debugging sections stay, but the
// line fragment of the unkept .text.f goes with it; other.o, none of whose
// sections is kept, keeps nothing.
TEST(ElfGc, ExtraSectionsFollowTheKeptCode) {
  kix_ptr in = open_gc("sections.o"), other = open_gc("other.o");
  ASSERT_TRUE(in && other);
  in->link_next = other.get();
  kix_link_info info{};
  info.input_kixs = in.get();
  section(in.get(), ".text.g")->gc_mark = 1;
  ASSERT_TRUE(_kix_elf_gc_mark_extra_sections(&info, nullptr));

  const struct {
    const char *name;
    bool marked;
  } expect[] = {{".text.f", false},           {".text.g", true},     {".data", false},
                {".comment", true},           {".debug_info", true}, {".debug_line.text.f", false},
                {".debug_line.text.g", true}, {"mysec", false}};
  for (const auto &e : expect) EXPECT_EQ(section(in.get(), e.name)->gc_mark, e.marked) << e.name;
  for (asection *s = other->sections; s; s = s->next) EXPECT_FALSE(s->gc_mark) << s->name;
  in->link_next = nullptr;
}

TEST(ElfGc, MarkHookGivesTheSectionASymbolKeeps) {
  kix_ptr in = open_gc("sections.o"), other = open_gc("other.o");
  ASSERT_TRUE(in && other);
  in->link_next = other.get();
  kix_link_info info{};
  info.input_kixs = in.get();
  asection *text_f = section(in.get(), ".text.f");
  asection *data = section(in.get(), ".data");

  // A local symbol: the section of its index.
  Elf_Internal_Sym local{};
  local.st_shndx = static_cast<unsigned>(elf_section_data(data)->this_idx);
  EXPECT_EQ(_kix_elf_gc_mark_hook(text_f, &info, nullptr, nullptr, &local), data);

  entry defined("gf");
  defined.define(text_f, 0);
  EXPECT_EQ(_kix_elf_gc_mark_hook(data, &info, nullptr, &defined.h, nullptr), text_f);

  kix_link_hash_common_entry common{2, data};
  entry c("c", kix_link_hash_common);
  c.h.root.u.c.p = &common;
  EXPECT_EQ(_kix_elf_gc_mark_hook(data, &info, nullptr, &c.h, nullptr), data);

  // __start_mysec keeps the mysec of every input and nothing itself.
  entry start("__start_mysec");
  EXPECT_EQ(_kix_elf_gc_mark_hook(data, &info, nullptr, &start.h, nullptr), nullptr);
  EXPECT_TRUE(section(in.get(), "mysec")->flags & SEC_KEEP);
  EXPECT_TRUE(section(other.get(), "mysec")->flags & SEC_KEEP);

  // Without a name after the prefix nothing is kept.
  entry bare("__stop_");
  EXPECT_EQ(_kix_elf_gc_mark_hook(data, &info, nullptr, &bare.h, nullptr), nullptr);
  EXPECT_FALSE(section(in.get(), ".data")->flags & SEC_KEEP);
  in->link_next = nullptr;
}

// Marking follows whole relocation records only: the third record of
// marks.o is cut short by its section's size.  A group member marks the
// rest of its group.
TEST(ElfGc, MarkingFollowsWholeRecordsAndGroups) {
  kix_ptr in = open_gc("marks.o");
  ASSERT_TRUE(in);
  kix_link_info info{};
  info.input_kixs = in.get();
  asection *text = section(in.get(), ".text");
  EXPECT_EQ(text->reloc_count, 2u);
  ASSERT_TRUE(_kix_elf_gc_mark(&info, text, _kix_elf_gc_mark_hook));
  EXPECT_TRUE(text->gc_mark);
  EXPECT_TRUE(section(in.get(), ".data.a")->gc_mark);
  EXPECT_TRUE(section(in.get(), ".data.b")->gc_mark);
  EXPECT_FALSE(section(in.get(), ".data.c")->gc_mark);

  ASSERT_TRUE(_kix_elf_gc_mark(&info, section(in.get(), ".data.grp"), _kix_elf_gc_mark_hook));
  EXPECT_TRUE(section(in.get(), ".text.grp")->gc_mark);
  // The group section itself takes its first member's mark in the sweep.
  EXPECT_FALSE(section(in.get(), ".group")->gc_mark);
}

// The MIPS hook: a virtual-table relocation of a global symbol keeps
// nothing; anything else is the generic answer.
TEST(ElfGc, MipsMarkHookSkipsVtableRelocations) {
  kix_ptr in = open_gc("sections.o", "elf32-bigmips");
  ASSERT_TRUE(in);
  kix_link_info info{};
  asection *text_f = section(in.get(), ".text.f");
  entry gf("gf");
  gf.define(text_f, 0);
  Elf_Internal_Rela rel{};
  for (unsigned type : {R_MIPS_GNU_VTINHERIT, R_MIPS_GNU_VTENTRY}) {
    rel.r_info = elf32_r_info(5, type);
    EXPECT_EQ(_kix_mips_elf_gc_mark_hook(text_f, &info, &rel, &gf.h, nullptr), nullptr) << type;
  }
  rel.r_info = elf32_r_info(5, R_MIPS_32);
  EXPECT_EQ(_kix_mips_elf_gc_mark_hook(text_f, &info, &rel, &gf.h, nullptr), text_f);
}

// The MIPS back end drops the .pdr entries of removed code: pdr.o's second
// entry describes .text.b, which the link discarded.
TEST(ElfGc, DiscardInfoDropsThePdrEntriesOfRemovedCode) {
  kix_ptr in = open_gc("pdr.o", "elf32-bigmips");
  ASSERT_TRUE(in);
  kix_link_info info{};
  info.input_kixs = in.get();
  info.output_kix = in.get();
  info.hash = _kix_elf_link_hash_table_create(in.get());
  ASSERT_NE(info.hash, nullptr);
  asection *pdr = section(in.get(), ".pdr");
  section(in.get(), ".text.b")->output_section = kix_abs_section_ptr;

  info.traditional_format = 1;
  EXPECT_FALSE(kix_elf_discard_info(in.get(), &info));
  EXPECT_EQ(pdr->size, 96u);

  info.traditional_format = 0;
  EXPECT_TRUE(kix_elf_discard_info(in.get(), &info));
  EXPECT_EQ(pdr->size, 64u);
  const kix_byte *marks = mips_elf_section_data(pdr)->u.tdata;
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(std::vector<int>(marks, marks + 3), (std::vector<int>{0, 1, 0}));
  _kix_elf_link_hash_table_free(info.hash);
}

// An ELF link table of the generic back end over IN, freed with the test.
struct link_table {
  kix_link_info info{};
  explicit link_table(kix *in) {
    info.input_kixs = in;
    info.output_kix = in;
    info.hash = _kix_elf_link_hash_table_create(in);
  }
  ~link_table() {
    if (info.hash) _kix_elf_link_hash_table_free(info.hash);
  }
  elf_link_hash_entry *add(const char *name, asection *sec, kix_link_hash_type type = kix_link_hash_defined) {
    elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(&info), name, true, true, false);
    h->root.type = type;
    if (type == kix_link_hash_defined) {
      h->root.u.def.section = sec;
      h->root.u.def.value = 0;
    }
    return h;
  }
};

TEST(ElfGc, KeepListKeepsDefinitionsOutsideTheAbsoluteSection) {
  kix_ptr in = open_gc("sections.o");
  ASSERT_TRUE(in);
  link_table t(in.get());
  ASSERT_NE(t.info.hash, nullptr);
  asection *text_f = section(in.get(), ".text.f");
  t.add("gf", text_f);
  t.add("absolute", kix_abs_section_ptr);
  t.add("undef", nullptr, kix_link_hash_undefined);
  kix_sym_chain missing{nullptr, "missing"}, undef{&missing, "undef"}, absolute{&undef, "absolute"},
      gf{&absolute, "gf"};
  t.info.gc_sym_list = &gf;
  const flagword abs_flags = kix_abs_section_ptr->flags;
  _kix_elf_gc_keep(&t.info);
  EXPECT_TRUE(text_f->flags & SEC_KEEP);
  EXPECT_EQ(kix_abs_section_ptr->flags, abs_flags);
  EXPECT_EQ(elf_link_hash_lookup(elf_hash_table(&t.info), "missing", false, false, false), nullptr);
}

// Which definitions dynamic references keep, by the link's kind and the
// symbol's visibility and version.
TEST(ElfGc, DynamicReferencesKeepExportedDefinitions) {
  kix_ptr in = open_gc("sections.o");
  ASSERT_TRUE(in);
  asection *text_f = section(in.get(), ".text.f");
  const struct {
    const char *name;
    bool executable, export_dynamic, ref_dynamic, def_regular;
    unsigned visibility;
    bool kept;
  } cases[] = {
      {"f", true, false, true, false, STV_DEFAULT, true},     // referenced by a shared object
      {"f", true, false, false, true, STV_DEFAULT, false},    // a program's own symbol
      {"f", true, true, false, true, STV_DEFAULT, true},      // exported
      {"f", false, false, false, true, STV_DEFAULT, true},    // a shared object's symbol
      {"f", false, false, false, true, STV_HIDDEN, false},    // hidden
      {"f", false, false, false, true, STV_INTERNAL, false},  // internal
      {"f", false, false, false, false, STV_DEFAULT, false},  // defined elsewhere
  };
  for (const auto &c : cases) {
    text_f->flags &= ~SEC_KEEP;
    kix_link_info info{};
    info.executable = c.executable;
    info.export_dynamic = c.export_dynamic;
    entry e(c.name);
    e.define(text_f, 0);
    e.h.ref_dynamic = c.ref_dynamic;
    e.h.def_regular = c.def_regular;
    e.h.other = c.visibility;
    EXPECT_TRUE(kix_elf_gc_mark_dynamic_ref_symbol(&e.h, &info));
    EXPECT_EQ((text_f->flags & SEC_KEEP) != 0, c.kept)
        << c.executable << c.export_dynamic << c.ref_dynamic << c.def_regular << c.visibility;
  }
}

// GOT offsets for back ends that count GOT references while collecting:
// 4-byte entries after no header, locals first.
TEST(ElfGc, GotOffsetsFollowThePositiveCounts) {
  kix_ptr in = open_gc("sections.o");
  ASSERT_TRUE(in);
  link_table t(in.get());
  std::int64_t counts[3] = {0, 2, 1};
  elf_tdata(in.get())->local_got.refcounts = counts;
  elf_link_hash_entry *used = t.add("used", section(in.get(), ".data"));
  used->got.refcount = 3;
  elf_link_hash_entry *unused = t.add("unused", section(in.get(), ".data"));
  unused->got.refcount = 0;

  ASSERT_TRUE(kix_elf_gc_common_finalize_got_offsets(in.get(), &t.info));
  const auto *offsets = reinterpret_cast<const kix_vma *>(counts);
  EXPECT_EQ(offsets[0], static_cast<kix_vma>(-1));
  EXPECT_EQ(offsets[1], 0u);
  EXPECT_EQ(offsets[2], 4u);
  EXPECT_EQ(used->got.offset, 8u);
  EXPECT_EQ(unused->got.offset, static_cast<kix_vma>(-1));
  elf_tdata(in.get())->local_got.refcounts = nullptr;
}

// The whole collection over gcprog.o linked by the MIPS back end, with
// main kept: what main reaches stays, the rest of the code and data goes,
// and so does the symbol of the unused function.
TEST(ElfGc, CollectionKeepsWhatMainReaches) {
  kix_test::captured_errors errors;
  kix_ptr in = open_gc("gcprog.o", "elf32-bigmips");
  ASSERT_TRUE(in);
  kix *out = kix_test::memory_descriptor({}, &kix_elf32_bigmips_vec, write_direction);
  ASSERT_TRUE(kix_set_format(out, kix_object));

  kix_link_info info{};
  info.callbacks = &link_callbacks;
  info.output_kix = out;
  info.input_kixs = in.get();
  info.executable = 1;
  info.gc_sections = 1;
  kix_sym_chain entry_symbol{nullptr, "main"};
  info.gc_sym_list = &entry_symbol;
  info.hash = out->xvec->_kix_link_hash_table_create(out);
  ASSERT_NE(info.hash, nullptr);
  ASSERT_TRUE(in->xvec->_kix_link_add_symbols(in.get(), &info));
  ASSERT_TRUE(out->xvec->_kix_gc_sections(out, &info));

  const struct {
    const char *name;
    bool kept;
  } expect[] = {{".text.main", true}, {".text.used", true},    {".data.used_data", true},
                {".comment", true},   {".text.unused", false}, {".data.unused_data", false},
                {".pdr", false}};
  for (const auto &e : expect) {
    asection *s = section(in.get(), e.name);
    EXPECT_EQ((s->flags & SEC_EXCLUDE) == 0, e.kept) << e.name;
  }
  elf_link_hash_entry *unused = elf_link_hash_lookup(elf_hash_table(&info), "unused", false, false, false);
  ASSERT_NE(unused, nullptr);
  EXPECT_TRUE(unused->forced_local);
  EXPECT_FALSE(unused->def_regular);
  elf_link_hash_entry *used = elf_link_hash_lookup(elf_hash_table(&info), "used", false, false, false);
  ASSERT_NE(used, nullptr);
  EXPECT_TRUE(used->mark);
  EXPECT_TRUE(used->def_regular);

  out->xvec->_kix_link_hash_table_free(info.hash);
  out->direction = no_direction;
  kix_close(out);
}

// What the mark hook of the next test was asked.
std::vector<const elf_link_hash_entry *> hook_entries;
asection *recording_hook(asection *sec, kix_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *h,
                         Elf_Internal_Sym *) {
  hook_entries.push_back(h);
  return sec;
}

// sections.o has 3 local and 3 global symbols.  A "local" index whose
// binding is not local, and a missing entry, keep nothing.
TEST(ElfGc, RelocationSymbolsOutsideTheEntriesKeepNothing) {
  kix_ptr in = open_gc("sections.o");
  ASSERT_TRUE(in);
  ASSERT_EQ(elf_tdata(in.get())->symtab_hdr.sh_info, 3u);
  kix_link_info info{};
  asection *data = section(in.get(), ".data");

  Elf_Internal_Sym locals[3]{};
  locals[2].st_info = (STB_GLOBAL << 4) | STT_FUNC;  // damaged: a global among the locals
  entry vt("vt_base");
  vt.define(data, 0);
  entry weakdef("vt_weak");
  vt.h.u.weakdef = &weakdef.h;
  elf_link_hash_entry *hashes[3] = {&vt.h, nullptr, nullptr};

  Elf_Internal_Rela rel{};
  elf_reloc_cookie cookie{};
  cookie.rels = cookie.rel = &rel;
  cookie.relend = &rel + 1;
  cookie.locsyms = locals;
  cookie.akix = in.get();
  cookie.locsymcount = 3;
  cookie.extsymoff = 3;
  cookie.sym_hashes = hashes;
  cookie.r_sym_shift = 8;

  const struct {
    unsigned long symndx;
    bool kept;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}, {6, false}};
  for (const auto &c : cases) {
    hook_entries.clear();
    rel.r_info = elf32_r_info(c.symndx, 2);
    EXPECT_EQ(_kix_elf_gc_mark_rsec(&info, data, recording_hook, &cookie) != nullptr, c.kept) << c.symndx;
  }
  EXPECT_TRUE(vt.h.mark);
  EXPECT_TRUE(weakdef.h.mark);
}

// Recording entry use of a vtable in a 64-bit input (8-byte slots).
TEST(ElfGc, VtentryGrowsTheUsedSlots) {
  kix_ptr in = open_gc("sections64.o", "elf64-big");
  ASSERT_TRUE(in);
  asection *data = section(in.get(), ".data");
  entry vt("vt");
  ASSERT_TRUE(kix_elf_gc_record_vtentry(in.get(), data, &vt.h, 24));
  ASSERT_NE(vt.h.vtable, nullptr);
  EXPECT_EQ(vt.h.vtable->size, 32u);
  const std::vector<kix_boolean> first(vt.h.vtable->used - 1, vt.h.vtable->used + 4);
  EXPECT_EQ(first, (std::vector<kix_boolean>{false, false, false, false, true}));

  // A later addend past the table grows it and keeps what was recorded.
  ASSERT_TRUE(kix_elf_gc_record_vtentry(in.get(), data, &vt.h, 40));
  EXPECT_EQ(vt.h.vtable->size, 48u);
  const std::vector<kix_boolean> grown(vt.h.vtable->used - 1, vt.h.vtable->used + 6);
  EXPECT_EQ(grown, (std::vector<kix_boolean>{false, false, false, false, true, false, true}));

  // A defined table is as large as its symbol.
  entry sized("sized");
  sized.define(data, 0);
  sized.h.size = 64;
  ASSERT_TRUE(kix_elf_gc_record_vtentry(in.get(), data, &sized.h, 8));
  EXPECT_EQ(sized.h.vtable->size, 64u);
}

// The table that inherits is found among the input's global entries,
// which may have gaps.
TEST(ElfGc, VtinheritFindsTheTableAtItsOffset) {
  kix_test::captured_errors errors;
  kix_ptr in = open_gc("sections.o");
  ASSERT_TRUE(in);
  asection *data = section(in.get(), ".data");
  entry base("vt_base"), child("vt_child");
  base.define(data, 0);
  child.define(data, 8);
  elf_link_hash_entry *hashes[3] = {nullptr, &child.h, nullptr};
  elf_tdata(in.get())->sym_hashes = hashes;

  EXPECT_TRUE(kix_elf_gc_record_vtinherit(in.get(), data, &base.h, 8));
  ASSERT_NE(child.h.vtable, nullptr);
  EXPECT_EQ(child.h.vtable->parent, &base.h);

  EXPECT_TRUE(kix_elf_gc_record_vtinherit(in.get(), data, nullptr, 8));
  EXPECT_EQ(child.h.vtable->parent, reinterpret_cast<elf_link_hash_entry *>(static_cast<std::intptr_t>(-1)));

  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(kix_elf_gc_record_vtinherit(in.get(), data, &base.h, 4));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find(": .data+4: No symbol found for INHERIT"), std::string::npos)
      << errors[0].text;
  elf_tdata(in.get())->sym_hashes = nullptr;
}

// A heap array of used slots (with the mark before slot 0) of exactly N
// slots, so that a write past it is caught.
kix_boolean *used_slots(std::initializer_list<kix_boolean> slots) {
  auto *p = static_cast<kix_boolean *>(std::calloc(slots.size() + 1, sizeof(kix_boolean)));
  std::copy(slots.begin(), slots.end(), p + 1);
  return p + 1;
}

TEST(ElfGc, PropagationTakesTheParentsSlots) {
  kix_ptr in = open_gc("sections.o");
  ASSERT_TRUE(in);
  asection *data = section(in.get(), ".data");
  elf_link_virtual_table_entry pv{}, cv{}, bare{};

  // The parent has three 4-byte slots, the child's own array only one.
  entry parent("parent"), child("child"), heir("heir");
  parent.define(data, 0);
  child.define(data, 8);
  heir.define(data, 12);
  pv.used = used_slots({true, false, true});
  pv.size = 12;
  parent.h.vtable = &pv;
  cv.used = used_slots({false});
  cv.size = 4;
  cv.parent = &parent.h;
  child.h.vtable = &cv;
  // An heir without an array of its own takes its parent's.
  bare.parent = &parent.h;
  heir.h.vtable = &bare;

  EXPECT_TRUE(elf_gc_propagate_vtable_entries_used(&child.h, nullptr));
  EXPECT_TRUE(cv.used[-1]);  // done
  EXPECT_TRUE(cv.used[0]);
  EXPECT_TRUE(elf_gc_propagate_vtable_entries_used(&heir.h, nullptr));
  EXPECT_EQ(bare.used, pv.used);
  EXPECT_EQ(bare.size, 12u);

  // Parents that name each other end the walk.
  elf_link_virtual_table_entry av{}, bv{};
  entry a("a"), b("b");
  a.define(data, 0);
  b.define(data, 4);
  av.parent = &b.h;
  bv.parent = &a.h;
  a.h.vtable = &av;
  b.h.vtable = &bv;
  EXPECT_TRUE(elf_gc_propagate_vtable_entries_used(&a.h, nullptr));

  std::free(pv.used - 1);
  std::free(cv.used - 1);
}

void record_hide(kix_link_info *, elf_link_hash_entry *h, kix_boolean force_local) {
  h->forced_local = force_local;
}

TEST(ElfGc, SweepHidesWhatNothingReached) {
  kix_ptr in = open_gc("sections.o");
  ASSERT_TRUE(in);
  asection *text_f = section(in.get(), ".text.f");
  asection *text_g = section(in.get(), ".text.g");
  text_g->gc_mark = 1;
  kix_link_info info{};
  elf_gc_sweep_symbol_info sweep{&info, record_hide};

  entry unused("gf"), used("gg"), marked("gm"), undef("u");
  unused.define(text_f, 0);
  used.define(text_g, 0);
  marked.define(text_f, 0);
  marked.h.mark = 1;
  for (entry *e : {&unused, &used, &marked, &undef}) {
    e->h.def_regular = e->h.ref_regular = e->h.ref_regular_nonweak = 1;
    EXPECT_TRUE(elf_gc_sweep_symbol(&e->h, &sweep));
  }
  EXPECT_TRUE(unused.h.forced_local);
  EXPECT_FALSE(unused.h.def_regular || unused.h.ref_regular || unused.h.ref_regular_nonweak);
  EXPECT_TRUE(undef.h.forced_local);
  EXPECT_FALSE(used.h.forced_local);
  EXPECT_TRUE(used.h.def_regular);
  EXPECT_FALSE(marked.h.forced_local);
}

TEST(ElfGc, SectionFlagTest) {
  kix_ptr in = open_gc("sections.o");
  ASSERT_TRUE(in);
  kix_link_info info{};
  info.output_kix = in.get();
  info.callbacks = &callbacks;
  einfo_lines.clear();

  flag_info_list without_write{1, "SHF_WRITE", false, nullptr};
  flag_info_list with_alloc{0, "SHF_ALLOC", false, &without_write};
  flag_info code_only{0, 0, &with_alloc, false};
  EXPECT_TRUE(kix_elf_lookup_section_flags(&info, &code_only, section(in.get(), ".text.f")));
  EXPECT_TRUE(code_only.flags_initialized);
  EXPECT_EQ(code_only.only_with_flags, 0x2u);
  EXPECT_EQ(code_only.not_with_flags, 0x1u);
  EXPECT_FALSE(kix_elf_lookup_section_flags(&info, &code_only, section(in.get(), ".data")));
  EXPECT_FALSE(kix_elf_lookup_section_flags(&info, &code_only, section(in.get(), ".comment")));

  flag_info_list bogus{0, "SHF_BOGUS", false, nullptr};
  flag_info unknown{0, 0, &bogus, false};
  EXPECT_FALSE(kix_elf_lookup_section_flags(&info, &unknown, section(in.get(), ".text.f")));
  EXPECT_EQ(einfo_lines, (std::vector<std::string>{"Unrecognized INPUT_SECTION_FLAG SHF_BOGUS\n"}));
  EXPECT_FALSE(unknown.flags_initialized);
}

}  // namespace
