// The sections of a dynamic link and their symbols, numbering global and
// local symbols in .dynsym, the dynamic and local-binding questions, the
// TLS segment's first section, appending to .dynamic and placing copies in
// .dynbss.
#include <gtest/gtest.h>

#include <cstdio>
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

// These bits alone come out as 0x104103, the value the tests expect for the writable sections
// .dynamic, .got and .got.plt. The read-only sections carry one bit more, 0x8, which gives
// 0x10410b.
constexpr flagword dyn_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;

// A back end that makes its dynamic sections with the default hook: REL
// relocations, .got.plt with a 12-byte header, both linkage symbols and a
// dynamic .bss.
void dynamic_backend(elf_backend_data &b) {
  b.dynamic_sec_flags = dyn_flags;
  b.elf_backend_create_dynamic_sections = _kix_elf_create_dynamic_sections;
  // With 0 here the tests expect the relocation sections to be called .rel.plt, .rel.got and
  // .rel.bss. A back end with RELA relocations would need other names in the expected lists.
  b.rela_plts_and_copies_p = 0;
  b.want_got_plt = 1;
  // Space is reserved as soon as the section is made: .got.plt is expected to be 12 bytes long
  // right after creation, while .got stays at 0.
  b.got_header_size = 12;
  b.want_got_sym = 1;
  b.want_plt_sym = 1;
  b.want_dynbss = 1;
  b.plt_readonly = 1;
  b.plt_not_loaded = 0;
  // A power of two, like alignment_power: 4 means 16 bytes and is the last figure of the expected
  // ".plt 0x10411b 4".
  b.plt_alignment = 4;
  b.elf_backend_hide_symbol = _kix_elf_link_hash_hide_symbol;
  b.is_function_type = _kix_elf_is_function_type;
}
const kix_target *dyn_vec32() {
  // The 32-bit and 64-bit vectors share the same hook settings, so a difference between their
  // results comes from the ELF class and not from the back end.
  return kix_test::elf_vector_with(kix_elf32_tradbigmips_vec,
                                   [](elf_backend_data &b) { dynamic_backend(b); });
}
const kix_target *dyn_vec64() {
  return kix_test::elf_vector_with(kix_elf64_tradbigmips_vec,
                                   [](elf_backend_data &b) { dynamic_backend(b); });
}
const kix_target *hookless_vec() {
  return kix_test::elf_vector_with(kix_elf32_tradbigmips_vec, [](elf_backend_data &b) {
    // The order matters: dynamic_backend sets the creation hook, so clearing it has to come
    // second. The other way round the hook would be back in place, and the test that expects a
    // refusal would get its sections.
    dynamic_backend(b);
    b.elf_backend_create_dynamic_sections = nullptr;
  });
}

// Most tests here use this object as the output too: link.output() then already holds the object's
// own sections and symbols, such as .text, .sdata and .tbss, before the link adds anything.
std::string regular_o() {
  return fixture_path("link-symbols", "regular.o");
}

// "NAME FLAGS ALIGN" of each section the link made in AKIX, in order.
std::vector<std::string> linker_sections(kix *akix) {
  std::vector<std::string> out;
  for (asection *s = akix->sections; s != nullptr; s = s->next) {
    // The fixture brings sections of its own. Skipping those without SEC_LINKER_CREATED leaves
    // just what the code under test added, so the result can be compared as one list.
    if ((s->flags & SEC_LINKER_CREATED) == 0) continue;
    char buf[128];
    // The # in the format puts 0x before the flags, which is why the expected strings read
    // "0x10410b" and not "10410b".
    std::snprintf(buf, sizeof buf, "%s %#x %u", s->name, static_cast<unsigned>(s->flags), s->alignment_power);
    out.emplace_back(buf);
  }
  return out;
}

TEST(ElfDynamicSections, ExecutableGetsEveryTableInOrder) {
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  // Being an executable is what brings .interp and .rel.bss; the shared object in the next test
  // gets neither. The .hash section comes from emit_hash instead.
  link.info.executable = 1;
  link.info.emit_hash = 1;
  kix *dynobj = link.output();
  ASSERT_TRUE(_kix_elf_link_create_dynamic_sections(dynobj, &link.info));
  EXPECT_TRUE(link.table()->dynamic_sections_created);
  EXPECT_EQ(link.table()->dynobj, dynobj);
  EXPECT_NE(link.table()->dynstr, nullptr);
  // Read-only 0x10410b, writable 0x104103; the PLT adds code 0x10; .dynbss
  // is only allocated and linker-created.
  const std::vector<std::string> want = {
      ".interp 0x10410b 0",        ".gnu.version_d 0x10410b 2", ".gnu.version 0x10410b 1",
      ".gnu.version_r 0x10410b 2", ".dynsym 0x10410b 2",        ".dynstr 0x10410b 0",
      ".dynamic 0x104103 2",       ".hash 0x10410b 2",          ".plt 0x10411b 4",
      ".rel.plt 0x10410b 2",       ".rel.got 0x10410b 2",       ".got 0x104103 2",
      ".got.plt 0x104103 2",       ".dynbss 0x100001 0",        ".rel.bss 0x10410b 2",
  };
  // One comparison covers names, flags, alignments and order together, so making the same sections
  // in another order fails as well.
  EXPECT_EQ(linker_sections(dynobj), want);
  // The entries of a .hash table are 32-bit words, hence 4 bytes.
  EXPECT_EQ(elf_section_data(kix_get_section_by_name(dynobj, ".hash"))->this_hdr.sh_entsize, 4u);
  EXPECT_EQ(kix_get_section_by_name(dynobj, ".got.plt")->size, 12u);
  EXPECT_EQ(kix_get_section_by_name(dynobj, ".got")->size, 0u);

  // The table keeps direct pointers to the sections. Each has to be the very section found by name
  // in dynobj, or code that goes through the table would fill a different one.
  elf_link_hash_table *htab = link.table();
  EXPECT_EQ(htab->sgot, kix_get_section_by_name(dynobj, ".got"));
  EXPECT_EQ(htab->sgotplt, kix_get_section_by_name(dynobj, ".got.plt"));
  EXPECT_EQ(htab->srelgot, kix_get_section_by_name(dynobj, ".rel.got"));
  EXPECT_EQ(htab->splt, kix_get_section_by_name(dynobj, ".plt"));
  EXPECT_EQ(htab->srelplt, kix_get_section_by_name(dynobj, ".rel.plt"));

  // The linkage symbols stand at the start of their sections, as hidden
  // objects defined by the link that never become dynamic.
  const struct {
    const char *name;
    elf_link_hash_entry *recorded;
    const char *section;
  } syms[] = {
      {"_DYNAMIC", htab->hdynamic, ".dynamic"},
      {"_GLOBAL_OFFSET_TABLE_", htab->hgot, ".got.plt"},
      {"_PROCEDURE_LINKAGE_TABLE_", htab->hplt, ".plt"},
  };
  // The recorded pointers were copied out of the table when the array was built, so the array has
  // to come after the call that creates the sections.
  for (const auto &s : syms) {
    elf_link_hash_entry *h = link.lookup(s.name);
    ASSERT_NE(h, nullptr) << s.name;
    // The table's shortcut and the entry found by name must be one and the same, so that a change
    // made through either is seen through both.
    EXPECT_EQ(h, s.recorded) << s.name;
    EXPECT_EQ(h->root.type, kix_link_hash_defined) << s.name;
    EXPECT_EQ(h->root.u.def.section, kix_get_section_by_name(dynobj, s.section)) << s.name;
    EXPECT_EQ(h->root.u.def.value, 0u) << s.name;
    EXPECT_EQ(h->type, unsigned{STT_OBJECT}) << s.name;
    EXPECT_EQ(ELF_ST_VISIBILITY(h->other), unsigned{STV_HIDDEN}) << s.name;
    EXPECT_EQ(h->def_regular, 1u) << s.name;
    EXPECT_EQ(h->non_elf, 0u) << s.name;
    EXPECT_EQ(h->forced_local, 1u) << s.name;
    // An index of -1 means the symbol has no place in .dynsym.
    EXPECT_EQ(h->dynindx, -1) << s.name;
  }

  // A second call makes nothing more.
  const unsigned int count = dynobj->section_count;
  // The second call is handed another file on purpose. The unchanged section count shows that
  // nothing was added to the first one, and the dynobj check that the first file stays the holder
  // of the dynamic sections.
  EXPECT_TRUE(_kix_elf_link_create_dynamic_sections(link.open(regular_o()), &link.info));
  EXPECT_EQ(dynobj->section_count, count);
  EXPECT_EQ(link.table()->dynobj, dynobj);
}

TEST(ElfDynamicSections, SharedObjectGetsNoInterpreterAndNoCopyRelocations) {
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  // Neither hash style is asked for here, so the list has no .hash, besides lacking the .interp
  // and .rel.bss of an executable.
  link.info.shared = 1;
  ASSERT_TRUE(_kix_elf_link_create_dynamic_sections(link.output(), &link.info));
  const std::vector<std::string> want = {
      ".gnu.version_d 0x10410b 2", ".gnu.version 0x10410b 1", ".gnu.version_r 0x10410b 2",
      ".dynsym 0x10410b 2",        ".dynstr 0x10410b 0",      ".dynamic 0x104103 2",
      ".plt 0x10411b 4",           ".rel.plt 0x10410b 2",     ".rel.got 0x10410b 2",
      ".got 0x104103 2",           ".got.plt 0x104103 2",     ".dynbss 0x100001 0",
  };
  EXPECT_EQ(linker_sections(link.output()), want);
}

TEST(ElfDynamicSections, GnuHashEntrySizeFollowsTheClass) {
  struct row {
    const kix_target *vec;
    const char *file;
    unsigned int align;
    unsigned long entsize;
  };
  // A 32-bit GNU hash table consists of 4-byte words throughout, so its entry size is 4. The
  // 64-bit one mixes 8-byte filter words with 4-byte buckets and chains; it has no single entry
  // size and states 0. Its alignment of 3 means 8 bytes.
  const row rows[] = {{dyn_vec32(), "regular.o", 2, 4}, {dyn_vec64(), "regular64.o", 3, 0}};
  for (const row &r : rows) {
    elf_link_setup link(fixture_path("link-symbols", r.file), r.vec);
    ASSERT_TRUE(link.ready());
    link.info.emit_gnu_hash = 1;
    ASSERT_TRUE(_kix_elf_link_create_dynamic_sections(link.output(), &link.info));
    // Only the GNU style was requested, so the classic table must not appear beside it.
    EXPECT_EQ(kix_get_section_by_name(link.output(), ".hash"), nullptr);
    asection *s = kix_get_section_by_name(link.output(), ".gnu.hash");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->alignment_power, r.align);
    EXPECT_EQ(elf_section_data(s)->this_hdr.sh_entsize, r.entsize);
  }
}

TEST(ElfDynamicSections, BackEndWithoutTheHookCannotLinkDynamically) {
  elf_link_setup link(regular_o(), hookless_vec());
  ASSERT_TRUE(link.ready());
  EXPECT_FALSE(_kix_elf_link_create_dynamic_sections(link.output(), &link.info));
  // A refused call must leave the flag clear, or a later caller would take the sections as made.
  EXPECT_FALSE(link.table()->dynamic_sections_created);
}

TEST(ElfDynamicSections, LinkageSymbolReplacesAnEarlierDefinition) {
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  kix *lib = link.open(fixture_path("link-symbols", "libsym.so"));
  ASSERT_NE(lib, nullptr);
  // The entry is made before the linker has a .got, and is then shaped like a definition that came
  // from the library: its .got at offset 4.
  elf_link_hash_entry *h = link.lookup("_GLOBAL_OFFSET_TABLE_", true);
  h->root.type = kix_link_hash_defined;
  h->root.u.def.section = kix_get_section_by_name(lib, ".got");
  h->root.u.def.value = 4;
  ASSERT_TRUE(_kix_elf_create_got_section(link.output(), &link.info));
  // Taking over the name must not be reported as a clash of definitions. The streamed text is
  // evaluated only when the check fails, so errors[0] is not read from an empty list.
  EXPECT_TRUE(link.errors.empty()) << link.errors[0].text;
  // The existing entry is reused and redirected, not replaced by a second one, so pointers to it
  // that were taken earlier still lead to the linker's definition.
  EXPECT_EQ(link.table()->hgot, h);
  EXPECT_EQ(h->root.u.def.section, kix_get_section_by_name(link.output(), ".got.plt"));
  EXPECT_EQ(h->root.u.def.value, 0u);
  // Made once: a second call finds the linker's .got.
  EXPECT_TRUE(_kix_elf_create_got_section(link.output(), &link.info));
  // The three are .rel.got, .got and .got.plt. Had the second call made its own set, the count
  // would be higher.
  EXPECT_EQ(linker_sections(link.output()).size(), 3u);
}

TEST(ElfDynamicSymbols, NumberingAndDynamicNames) {
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  // The version is part of the name in the link's hash table and stays there. Only the string for
  // .dynstr is cut at the @.
  elf_link_hash_entry *v = link.lookup("func@@VER_1", true);
  ASSERT_TRUE(kix_elf_link_record_dynamic_symbol(&link.info, v));
  // Entry 0 of .dynsym is the reserved null symbol, so the count starts at 1 and the first
  // recorded symbol takes index 1, leaving the count at 2.
  EXPECT_EQ(v->dynindx, 1);
  EXPECT_STREQ(v->root.root.string, "func@@VER_1");
  // .dynstr holds the bare name: adding it again finds the same string.
  elf_strtab_hash *dynstr = link.table()->dynstr;
  ASSERT_NE(dynstr, nullptr);
  EXPECT_EQ(_kix_elf_strtab_add(dynstr, "func", false), v->dynstr_index);

  // Recording a numbered symbol again changes nothing.
  ASSERT_TRUE(kix_elf_link_record_dynamic_symbol(&link.info, v));
  EXPECT_EQ(v->dynindx, 1);
  EXPECT_EQ(link.table()->dynsymcount, 2u);

  // One symbol per row. The first fields give its visibility and state and the kind of link;
  // numbered and forced_local say what recording it must do.
  struct row {
    const char *name;
    unsigned int vis;
    kix_link_hash_type state;
    bool relocatable_executable;
    bool numbered;
    bool forced_local;
  };
  // A hidden or internal symbol that is defined becomes local and gets no number. In a relocatable
  // executable it becomes local but is numbered all the same, so the last two fields are not
  // opposites. Protected symbols are numbered like default ones.
  const row rows[] = {
      {"hidden_def", STV_HIDDEN, kix_link_hash_defined, false, false, true},
      {"internal_def", STV_INTERNAL, kix_link_hash_defined, false, false, true},
      // A hidden reference must still reach the loader.
      {"hidden_ref", STV_HIDDEN, kix_link_hash_undefined, false, true, false},
      {"hidden_exec", STV_HIDDEN, kix_link_hash_defined, true, true, true},
      {"protected_def", STV_PROTECTED, kix_link_hash_defined, false, true, false},
  };
  for (const row &r : rows) {
    link.table()->is_relocatable_executable = r.relocatable_executable;
    elf_link_hash_entry *h = link.lookup(r.name, true);
    // The visibility sits in the low bits of the st_other byte, so a plain assignment sets it and
    // clears the rest.
    h->other = r.vis;
    h->root.type = r.state;
    // The rows share one link, so the count grows from row to row. It is 2 after func: hidden_ref
    // takes index 2, hidden_exec 3 and protected_def 4, while the first two rows leave it alone.
    const kix_size_type before = link.table()->dynsymcount;
    ASSERT_TRUE(kix_elf_link_record_dynamic_symbol(&link.info, h));
    EXPECT_EQ(h->dynindx, r.numbered ? static_cast<long>(before) : -1) << r.name;
    EXPECT_EQ(link.table()->dynsymcount, before + (r.numbered ? 1 : 0)) << r.name;
    EXPECT_EQ(h->forced_local, r.forced_local ? 1u : 0u) << r.name;
  }
}

TEST(ElfDynamicSymbols, LocalSymbolOfAKeptSection) {
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  kix *in = link.output();
  asection *sdata = kix_get_section_by_name(in, ".sdata");
  ASSERT_NE(sdata, nullptr);
  // An output section other than the absolute one marks the section as kept. Pointing it at itself
  // is enough, since the test lays out no real output.
  sdata->output_section = sdata;
  // Symbol 2 of regular.o is local_static, an object at 4 in .sdata.
  EXPECT_EQ(kix_elf_link_record_local_dynamic_symbol(&link.info, in, 2), 1);
  elf_link_local_dynamic_entry *e = link.table()->dynlocal;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->next, nullptr);
  EXPECT_EQ(e->input_kix, in);
  EXPECT_EQ(e->input_indx, 2);
  EXPECT_EQ(e->isym.st_value, 4u);
  // The type is taken over from the input symbol, and the binding is local.
  EXPECT_EQ(e->isym.st_info, ELF_ST_INFO(STB_LOCAL, STT_OBJECT));
  // The name in the copied symbol is an offset into .dynstr, no longer into the input's own string
  // table. Adding the same string again returns that offset.
  EXPECT_EQ(_kix_elf_strtab_add(link.table()->dynstr, "local_static", false), e->isym.st_name);
  EXPECT_EQ(link.table()->dynsymcount, 2u);

  // Recorded once only.
  EXPECT_EQ(kix_elf_link_record_local_dynamic_symbol(&link.info, in, 2), 1);
  EXPECT_EQ(link.table()->dynlocal, e);
  EXPECT_EQ(e->next, nullptr);
  EXPECT_EQ(link.table()->dynsymcount, 2u);

  // Its index is given when the dynamic symbols are numbered.
  EXPECT_EQ(_kix_elf_link_lookup_local_dynindx(&link.info, in, 2), -1);
  // Set by hand in place of the numbering step, which this test does not run. The next lookups
  // show that the entry is matched by symbol index: 2 is found, 3 is not.
  e->dynindx = 7;
  EXPECT_EQ(_kix_elf_link_lookup_local_dynindx(&link.info, in, 2), 7);
  EXPECT_EQ(_kix_elf_link_lookup_local_dynindx(&link.info, in, 3), -1);
}

TEST(ElfDynamicSymbols, LocalSymbolOfADiscardedSectionLeavesNothing) {
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  kix *in = link.output();
  // The absolute section as output section is the mark of a discarded section.
  kix_get_section_by_name(in, ".sdata")->output_section = kix_abs_section_ptr;
  EXPECT_EQ(kix_elf_link_record_local_dynamic_symbol(&link.info, in, 2), 2);
  EXPECT_EQ(link.table()->dynlocal, nullptr);
  EXPECT_EQ(link.table()->dynsymcount, 1u);
  // The string table is made on demand, so it must still be null: the discarded section has to be
  // noticed before anything is set up.
  EXPECT_EQ(link.table()->dynstr, nullptr);
}

TEST(ElfDynamicSymbols, LocalSymbolPastTheTableIsRefused) {
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  // regular.o has 8 symbols.
  EXPECT_EQ(kix_elf_link_record_local_dynamic_symbol(&link.info, link.output(), 8), 0);
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  EXPECT_EQ(kix_elf_link_record_local_dynamic_symbol(&link.info, link.output(), -1), 0);
  EXPECT_EQ(link.table()->dynlocal, nullptr);
  EXPECT_EQ(link.table()->dynsymcount, 1u);
}

// True means that the section gets no symbol in .dynsym. The checks build on each other: each
// stage changes the table, and the same sections are then asked about again.
TEST(ElfDynamicSymbols, SectionSymbolsLeftOut) {
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  kix *out = link.output();
  kix *lib = link.open(fixture_path("link-symbols", "libsym.so"));
  ASSERT_NE(lib, nullptr);
  asection *text = kix_get_section_by_name(out, ".text");
  asection *sdata = kix_get_section_by_name(out, ".sdata");
  asection *tbss = kix_get_section_by_name(out, ".tbss");
  asection *reginfo = kix_get_section_by_name(out, ".reginfo");
  asection *lib_got = kix_get_section_by_name(lib, ".got");
  elf_link_hash_table *htab = link.table();

  EXPECT_FALSE(_kix_elf_link_omit_section_dynsym(out, &link.info, text));
  EXPECT_FALSE(_kix_elf_link_omit_section_dynsym(out, &link.info, tbss));
  // Only sections of program data or space stand for relocation targets.
  EXPECT_TRUE(_kix_elf_link_omit_section_dynsym(out, &link.info, reginfo));
  // A .got that is not the linker's own is like any other.
  EXPECT_FALSE(_kix_elf_link_omit_section_dynsym(out, &link.info, lib_got));
  ASSERT_TRUE(_kix_elf_create_got_section(out, &link.info));
  htab->dynobj = out;
  // Now the library's .got plays the output section that receives the linker's own .got. The
  // answer for the same section turns from kept to left out.
  htab->sgot->output_section = lib_got;
  EXPECT_TRUE(_kix_elf_link_omit_section_dynsym(out, &link.info, lib_got));

  // With index sections chosen, only they (and the TLS section) remain.
  htab->text_index_section = text;
  htab->data_index_section = sdata;
  htab->tls_sec = tbss;
  EXPECT_FALSE(_kix_elf_link_omit_section_dynsym(out, &link.info, text));
  EXPECT_FALSE(_kix_elf_link_omit_section_dynsym(out, &link.info, sdata));
  EXPECT_FALSE(_kix_elf_link_omit_section_dynsym(out, &link.info, tbss));
  // This .text is an ordinary code section, the kind that was kept earlier. It is left out only
  // because an index section for code is now chosen and it is not that one.
  EXPECT_TRUE(_kix_elf_link_omit_section_dynsym(out, &link.info, kix_get_section_by_name(lib, ".text")));
}

TEST(ElfDynamicSections, DynamicEntriesAreAppendedInTheOutputByteOrder) {
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  ASSERT_TRUE(_kix_elf_link_create_dynamic_sections(link.output(), &link.info));
  ASSERT_TRUE(_kix_elf_add_dynamic_entry(&link.info, DT_NEEDED, 0x10));
  ASSERT_TRUE(_kix_elf_add_dynamic_entry(&link.info, DT_SONAME, 0x20));
  asection *dynamic = kix_get_section_by_name(link.output(), ".dynamic");
  // A 32-bit entry is a 4-byte tag followed by a 4-byte value, so two entries take 16 bytes.
  ASSERT_EQ(dynamic->size, 16u);
  // The length has to be given, since the string starts with a zero byte and would otherwise end
  // there. Read as words it is 1, 0x10, 14, 0x20: DT_NEEDED and DT_SONAME, each followed by its
  // value.
  const std::string want("\0\0\0\x01\0\0\0\x10\0\0\0\x0e\0\0\0\x20", 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(dynamic->contents), 16), want);
}

TEST(ElfDynamicSections, DynamicEntryWithoutDynamicSectionIsAConsistencyFailure) {
  // The list of reports is shared between tests, so it is emptied first; the count of 1 below then
  // belongs to this call alone.
  kix_test::assertion_reports().clear();
  kix_assert_handler_type old = kix_set_assert_handler(kix_test::capture_assertion);
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  EXPECT_FALSE(_kix_elf_add_dynamic_entry(&link.info, DT_NEEDED, 1));
  EXPECT_EQ(kix_test::assertion_reports().size(), 1u);
  // The handler is global to the library, so the old one goes back before the rest of the test.
  kix_set_assert_handler(old);

  // A generic table has no dynamic sections at all.
  kix_link_info info{};
  info.hash = _kix_generic_link_hash_table_create(link.output());
  ASSERT_NE(info.hash, nullptr);
  // The entry point must recognise the kind of table before using it as an ELF table, and refuse.
  EXPECT_FALSE(_kix_elf_add_dynamic_entry(&info, DT_NEEDED, 1));
  _kix_generic_link_hash_table_free(info.hash);
}

// One entry shaped as a row says, in a link of the given kind.
struct binding_row {
  // Not only a label for messages: the loop compares it with "common of this link" to choose the
  // state of that row, so renaming the row changes the test.
  const char *what;
  unsigned int vis;
  unsigned int type;
  // The value of numbered becomes a dynindx of 1 or -1. The other three are copied straight into
  // the entry's flags.
  bool def_regular, def_dynamic, forced_local, numbered;
  // A row that is not an executable is linked as a shared object.
  bool executable, symbolic;
  // _kix_elf_dynamic_symbol_p with not_local_protected false, true;
  // _kix_elf_symbol_refs_local_p with local_protected false, true.
  bool dynamic[2];
  bool refs_local[2];
};

TEST(ElfDynamicSymbols, DynamicAndLocalBinding) {
  // The flag changes the answers only for the protected function; protected data gives the same
  // answers either way. The two questions are not opposites: a shared definition without an index
  // is neither dynamic nor local.
  const binding_row rows[] = {
      {"default def in a library",
       STV_DEFAULT,
       STT_FUNC,
       true,
       false,
       false,
       true,
       false,
       false,
       {1, 1},
       {0, 0}},
      {"default def, symbolic", STV_DEFAULT, STT_FUNC, true, false, false, true, false, true, {0, 0}, {1, 1}},
      {"default def in an executable",
       STV_DEFAULT,
       STT_FUNC,
       true,
       false,
       false,
       true,
       true,
       false,
       {0, 0},
       {1, 1}},
      {"shared def", STV_DEFAULT, STT_FUNC, false, true, false, true, true, false, {1, 1}, {0, 0}},
      {"shared def, no index",
       STV_DEFAULT,
       STT_FUNC,
       false,
       true,
       false,
       false,
       false,
       false,
       {0, 0},
       {0, 0}},
      {"common of this link",
       STV_DEFAULT,
       STT_OBJECT,
       false,
       false,
       false,
       true,
       false,
       false,
       {1, 1},
       {0, 0}},
      {"forced local", STV_DEFAULT, STT_FUNC, true, false, true, true, false, false, {0, 0}, {1, 1}},
      {"hidden", STV_HIDDEN, STT_FUNC, true, false, false, true, false, false, {0, 0}, {1, 1}},
      {"internal ref", STV_INTERNAL, STT_FUNC, false, false, false, true, false, false, {0, 0}, {1, 1}},
      {"protected function", STV_PROTECTED, STT_FUNC, true, false, false, true, false, false, {0, 1}, {0, 1}},
      {"protected data", STV_PROTECTED, STT_OBJECT, true, false, false, true, false, false, {0, 0}, {1, 1}},
  };
  for (const binding_row &r : rows) {
    // A new link for each row, so that neither the entry "sym" nor its alias carries anything over
    // from the row before.
    elf_link_setup link(regular_o(), dyn_vec32());
    ASSERT_TRUE(link.ready());
    link.info.executable = r.executable;
    link.info.shared = !r.executable;
    link.info.symbolic = r.symbolic;
    elf_link_hash_entry *h = link.lookup("sym", true);
    h->other = r.vis;
    h->type = r.type;
    h->def_regular = r.def_regular;
    h->def_dynamic = r.def_dynamic;
    h->forced_local = r.forced_local;
    h->dynindx = r.numbered ? 1 : -1;
    // The common symbol has neither definition flag and yet counts as defined, because the link
    // itself gave it space. That leaves "internal ref" as the one undefined row.
    h->root.type = r.def_regular || r.def_dynamic || std::strcmp(r.what, "common of this link") == 0
                       ? kix_link_hash_defined
                       : kix_link_hash_undefined;
    if (h->root.type == kix_link_hash_defined) {
      h->root.u.def.section = kix_get_section_by_name(link.output(), ".text");
      h->root.u.def.value = 0;
    }
    // The flag serves both as the last argument of the two functions and as the index of the
    // expected answer.
    for (int flag = 0; flag < 2; ++flag) {
      EXPECT_EQ(_kix_elf_dynamic_symbol_p(h, &link.info, flag), r.dynamic[flag]) << r.what << " " << flag;
      EXPECT_EQ(_kix_elf_symbol_refs_local_p(h, &link.info, flag), r.refs_local[flag])
          << r.what << " " << flag;
    }
    // An alias answers as the entry it stands for.
    elf_link_hash_entry *alias = link.lookup("alias", true);
    alias->root.type = kix_link_hash_indirect;
    // An indirect entry holds only a link. None of the row's flags are set on the alias, so a
    // right answer has to come from the entry behind it.
    alias->root.u.i.link = &h->root;
    EXPECT_EQ(_kix_elf_dynamic_symbol_p(alias, &link.info, false), r.dynamic[0]) << r.what;
  }
  // No entry: a local symbol.
  elf_link_setup link(regular_o(), dyn_vec32());
  EXPECT_FALSE(_kix_elf_dynamic_symbol_p(nullptr, &link.info, false));
  EXPECT_TRUE(_kix_elf_symbol_refs_local_p(nullptr, &link.info, false));
}

TEST(ElfDynamicSections, TlsSegmentTakesItsMostAlignedSection) {
  const std::string path = testing::TempDir() + "elflink_dynamic_tls.out";
  kix *out = kix_openw(path.c_str(), "elf32-big");
  ASSERT_NE(out, nullptr);
  // The vector is exchanged before the format is set, so that the file's ELF data is set up with
  // the test back end in place.
  out->xvec = dyn_vec32();
  ASSERT_TRUE(kix_set_format(out, kix_object));
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  // With no sections in the output there is no TLS segment, and the answer is null.
  EXPECT_EQ(_kix_elf_tls_setup(out, &link.info), nullptr);

  // Alignments are powers of two. The first TLS section must end with 3, the larger of .tdata's 2
  // and .tbss's 3. Looking at the first section alone would give 2, and scanning the whole list
  // would give 5 from .tdata.late.
  const struct {
    const char *name;
    flagword flags;
    unsigned int align;
  } sections[] = {
      {".text", SEC_ALLOC | SEC_CODE, 4},
      {".tdata", SEC_ALLOC | SEC_THREAD_LOCAL, 2},
      {".tbss", SEC_ALLOC | SEC_THREAD_LOCAL, 3},
      {".data", SEC_ALLOC, 4},
      {".tdata.late", SEC_ALLOC | SEC_THREAD_LOCAL, 5},
  };
  for (const auto &s : sections)
    kix_make_section_anyway_with_flags(out, s.name, s.flags)->alignment_power = s.align;
  asection *tls = _kix_elf_tls_setup(out, &link.info);
  ASSERT_NE(tls, nullptr);
  EXPECT_STREQ(tls->name, ".tdata");
  // The run that starts there ends at .data: the later section is not in it.
  EXPECT_EQ(tls->alignment_power, 3u);
  EXPECT_EQ(link.table()->tls_sec, tls);
  kix_close_all_done(out);
  std::remove(path.c_str());
}

TEST(ElfDynamicSymbols, CopyKeepsTheAlignmentTheAddressShows) {
  elf_link_setup link(regular_o(), dyn_vec32());
  ASSERT_TRUE(link.ready());
  kix *lib = link.open(fixture_path("link-symbols", "libsym.so"));
  ASSERT_NE(lib, nullptr);
  asection *bss = kix_get_section_by_name(lib, ".bss");  // aligned to 16
  ASSERT_EQ(bss->alignment_power, 4u);
  asection *dynbss =
      kix_make_section_anyway_with_flags(link.output(), ".dynbss", SEC_ALLOC | SEC_LINKER_CREATED);
  // A size that is not a multiple of 4 makes the rounding visible: 5 goes up to 8, the copy takes
  // 8 bytes there, and the section ends at 16.
  dynbss->size = 5;
  dynbss->alignment_power = 1;

  elf_link_hash_entry *h = link.lookup("copied", true);
  h->root.type = kix_link_hash_defined;
  h->root.u.def.section = bss;
  // The search starts at the section's alignment of 16 and halves it until the address fits: 0x14
  // leaves 4 over at 16 and at 8, and nothing at 4. That gives a power of 2, above the 1 that
  // .dynbss had.
  h->root.u.def.value = 0x14;
  h->size = 8;
  EXPECT_TRUE(_kix_elf_adjust_dynamic_copy(h, dynbss));
  // 0x14 is a multiple of 4 but not of 8: placed at 8, the next multiple of 4.
  EXPECT_EQ(dynbss->alignment_power, 2u);
  EXPECT_EQ(h->root.u.def.section, dynbss);
  EXPECT_EQ(h->root.u.def.value, 8u);
  EXPECT_EQ(dynbss->size, 16u);

  // A size past what rounding up can reach ends as all ones.
  elf_link_hash_entry *g = link.lookup("huge", true);
  g->root.type = kix_link_hash_defined;
  g->root.u.def.section = bss;
  g->root.u.def.value = 0;
  g->size = 0;
  // Offset 0 fits the full alignment of 16, but the next multiple of 16 lies beyond the largest
  // value. With a symbol size of 0 nothing is added after that, so the all-ones result stays
  // visible.
  dynbss->size = ~kix_vma{0} - 2;
  EXPECT_TRUE(_kix_elf_adjust_dynamic_copy(g, dynbss));
  EXPECT_EQ(dynbss->alignment_power, 4u);
  EXPECT_EQ(dynbss->size, ~kix_vma{0});
}

}  // namespace
