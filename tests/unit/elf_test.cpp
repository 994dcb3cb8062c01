// The generic ELF reader over real and hand-made files (tests/fixtures/elf).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elfcode.h"
#include "kix_test_support.h"

namespace {

// Tests open a fixture through the small wrapper class, let the library recognise it, and compare
// the sections, symbols, versions and relocation headers it made with the ELF records kept beside
// them. Recognition has to succeed before anything is looked up, because it builds the data the
// helpers read; version records come later still, with the dynamic symbols. Damage may therefore
// show at recognition or at a later read, and the tests check at which. The back-end tests put a
// target vector of their own on the opened file and call its format check directly.
class ElfFile : public kix_test::opened_file {
 public:
  explicit ElfFile(const char *name, const char *target = nullptr)
      : opened_file(kix_test::fixture_path("elf", name), target) {}

  // The list alone cannot tell a failed read from an empty table. Pass count_out where that
  // matters: it becomes -1 on failure and 0 when there are no symbols.
  std::vector<asymbol *> symbols(bool dynamic = false, long *count_out = nullptr) {
    return kix_test::symbol_list(get(), dynamic, count_out);
  }
  // Null when no section has the name. Where several share it, as the two ".group" sections of
  // groups.o do, the later ones are reached with kix_get_next_section_by_name.
  asection *section(const char *name) const { return kix_get_section_by_name(get(), name); }
};

// Gives the first match only. A shared object may list one name twice under different versions, so
// the version test searches for "api" with its own loops.
asymbol *find_symbol(const std::vector<asymbol *> &syms, const char *name) {
  for (asymbol *s : syms)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

// The cast needs the asymbol to lie at the start of an elf_symbol_type, so pass only symbols that
// the ELF reader made.
const Elf_Internal_Sym &elf_sym(asymbol *s) {
  return reinterpret_cast<elf_symbol_type *>(s)->internal_elf_sym;
}
// The raw version word: the hidden bit is still in it and has to be masked or compared along with
// the index.
unsigned short sym_version(asymbol *s) {
  return reinterpret_cast<elf_symbol_type *>(s)->version;
}

// ---------------------------------------------------------------------------
// Recognition of compiler output.

struct arch_case {
  const char *file;
  // Name of the vector expected to accept the file; it tells class and byte order, not the
  // machine.
  const char *vector;
  unsigned int machine;
  bool rela;             // relocations carry addends
  const char *func_sec;  // where function symbols live
};

// Both recognition and symbol reading run over this table. It holds both classes in both byte
// orders, and the i386 row is the one whose relocations have no addends.
const arch_case arch_cases[] = {
    {"sample-i386.o", "elf32-little", EM_386, false, ".text"},
    {"sample-x86_64.o", "elf64-little", EM_X86_64, true, ".text"},
    {"sample-aarch64.o", "elf64-little", EM_AARCH64, true, ".text"},
    {"sample-ppc.o", "elf32-big", EM_PPC, true, ".text"},
    // 64-bit PowerPC function symbols name descriptors in .opd.
    {"sample-ppc64.o", "elf64-big", EM_PPC64, true, ".opd"},
};

TEST(ElfRecognition, CompilerObjectsOfEveryClassAndByteOrder) {
  for (const arch_case &c : arch_cases) {
    SCOPED_TRACE(c.file);
    ElfFile f(c.file, "default");
    ASSERT_NE(f.get(), nullptr);
    ASSERT_TRUE(f.recognise()) << kix_errmsg(kix_get_error());
    EXPECT_STREQ(f.get()->xvec->name, c.vector);
    EXPECT_EQ(elf_elfheader(f.get())->e_machine, c.machine);
    // The mask picks the bits that separate a relocatable object from an executable or a shared
    // one; other flags of the file are not compared.
    EXPECT_EQ(f.get()->flags & (HAS_RELOC | HAS_SYMS | EXEC_P | DYNAMIC), flagword{HAS_RELOC | HAS_SYMS});
    // Relocation sections attach to their targets and make no section.
    for (asection *s = f.get()->sections; s; s = s->next) {
      // Four characters are compared, so names beginning with ".rela" are caught as well.
      EXPECT_NE(std::strncmp(s->name, ".rel", 4), 0) << s->name;
    }
    asection *text = f.section(".text");
    ASSERT_NE(text, nullptr);
    // The whole flag word is compared here, so an extra flag fails the test as surely as a missing
    // one.
    EXPECT_EQ(text->flags,
              flagword{SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE | SEC_HAS_CONTENTS});
    EXPECT_GT(text->reloc_count, 0u);
    // The generic back end defaults to addends; a REL header leaves that.
    EXPECT_EQ(text->use_rela_p, 1u);
    // Returns the section's one relocation header of either kind; comparing it with rela.hdr
    // afterwards shows which of the two slots it came from.
    Elf_Internal_Shdr *rhdr = _kix_elf_single_rel_hdr(text);
    ASSERT_NE(rhdr, nullptr);
    EXPECT_EQ(rhdr == elf_section_data(text)->rela.hdr, c.rela);
    EXPECT_EQ(rhdr->sh_type, c.rela ? unsigned{SHT_RELA} : unsigned{SHT_REL});
    // The count is derived from the header: 48 bytes of 24-byte records, for example, make 2
    // relocations.
    EXPECT_EQ(text->reloc_count, rhdr->sh_size / rhdr->sh_entsize);
    EXPECT_EQ(text->rel_filepos, rhdr->sh_offset);

    asection *data = f.section(".data");
    ASSERT_NE(data, nullptr);
    // SEC_RELOC is masked out, so .data passes whether or not the compiler left relocations in it.
    EXPECT_EQ(data->flags & ~flagword{SEC_RELOC},
              flagword{SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS});
    asection *comment = f.section(".comment");
    ASSERT_NE(comment, nullptr);
    // No SEC_ALLOC or SEC_LOAD: the section takes no room in memory. It is a table of mergeable
    // strings, and the entry size of 1 below is the width of a character.
    EXPECT_EQ(comment->flags, flagword{SEC_READONLY | SEC_HAS_CONTENTS | SEC_MERGE | SEC_STRINGS});
    EXPECT_EQ(comment->entsize, 1u);
    asection *rodata = f.section(".rodata");
    // Optional, since a compiler may use other names for its read-only data.
    if (rodata) {
      EXPECT_EQ(rodata->flags, flagword{SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA | SEC_HAS_CONTENTS});
    }
  }
}

// Each row changes one property and keeps the other: good32be.o is tried with the wrong byte order
// and then with the wrong class, the x86-64 object the other way round.
TEST(ElfRecognition, OtherClassOrByteOrderIsWrongFormat) {
  struct {
    const char *file;
    const char *vector;
  } cases[] = {
      {"good32be.o", "elf32-little"},
      {"good32be.o", "elf64-big"},
      {"sample-x86_64.o", "elf32-little"},
      {"sample-x86_64.o", "elf64-big"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as " + c.vector);
    ElfFile f(c.file, c.vector);
    ASSERT_NE(f.get(), nullptr);
    // The vector's own check is called instead of the search through all vectors, so the error
    // read next is the one this vector set.
    EXPECT_EQ(f.get()->xvec->_kix_check_format[kix_object](f.get()), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
  }
}

// ---------------------------------------------------------------------------
// Symbols of compiler output.

TEST(ElfSymbols, FlagsSectionsAndValues) {
  for (const arch_case &c : arch_cases) {
    SCOPED_TRACE(c.file);
    ElfFile f(c.file);
    ASSERT_TRUE(f.recognise());
    std::vector<asymbol *> syms = f.symbols();
    ASSERT_FALSE(syms.empty());
    // The count kept in the file has to agree with the number of pointers handed out.
    EXPECT_EQ(f.get()->symcount, syms.size());

    struct expect {
      const char *name;
      flagword flags;  // of the bits below
      const char *section;
    } expects[] = {
        {"sample.c", KIX_SYM_LOCAL | KIX_SYM_FILE | KIX_SYM_DEBUGGING, "*ABS*"},
        {"helper", KIX_SYM_LOCAL | KIX_SYM_FUNCTION, c.func_sec},
        {"entry_point", KIX_SYM_GLOBAL | KIX_SYM_FUNCTION, c.func_sec},
        {"counter", KIX_SYM_GLOBAL | KIX_SYM_OBJECT, ".data"},
        {"weak_value", KIX_SYM_WEAK | KIX_SYM_OBJECT, ".data"},
        {"message", KIX_SYM_GLOBAL | KIX_SYM_OBJECT, ".rodata"},
        {"external_value", 0, "*UND*"},
        {"external_func", 0, "*UND*"},
        {"weak_ref", KIX_SYM_WEAK, "*UND*"},
        // A global common symbol: not flagged global, its value is its size.
        {"buffer", KIX_SYM_OBJECT, "*COM*"},
    };
    // Flags outside this mask are ignored. Those inside it must match exactly, so the zero rows
    // assert that an undefined symbol has none of these bits.
    const flagword mask = KIX_SYM_LOCAL | KIX_SYM_GLOBAL | KIX_SYM_WEAK | KIX_SYM_FUNCTION | KIX_SYM_OBJECT |
                          KIX_SYM_FILE | KIX_SYM_DEBUGGING | KIX_SYM_SECTION_SYM | KIX_SYM_DYNAMIC;
    for (const expect &e : expects) {
      SCOPED_TRACE(e.name);
      asymbol *s = find_symbol(syms, e.name);
      ASSERT_NE(s, nullptr);
      // A compiler may place the string in another section; the remaining checks for this symbol
      // are then skipped, its flags included.
      if (std::strcmp(e.name, "message") == 0 && std::strcmp(s->section->name, ".rodata") != 0) continue;
      EXPECT_EQ(s->flags & mask, e.flags);
      EXPECT_STREQ(s->section->name, e.section);
      EXPECT_EQ(s->the_kix, f.get());
      // In a relocatable file the value is the ELF value, except for commons.
      if (s->section == kix_com_section_ptr) {
        // For a common symbol ELF keeps the alignment in st_value, so the library takes the value
        // from st_size instead: 16 bytes for buffer.
        EXPECT_EQ(s->value, 16u);
        EXPECT_EQ(s->value, elf_sym(s).st_size);
      } else {
        EXPECT_EQ(s->value, elf_sym(s).st_value);
      }
    }
  }
}

TEST(ElfSymbols, HandMadeTableValuesAndCounts) {
  ElfFile f("ten-syms.o");
  // The null symbol at the head of the ELF table is not handed out, and the slot it would have
  // used holds the null pointer that ends the array.
  ASSERT_TRUE(f.recognise());
  // Ten ELF symbols: nine library symbols and a pointer array of ten.
  EXPECT_EQ(f.get()->xvec->_kix_get_symtab_upper_bound(f.get()), long{10 * sizeof(asymbol *)});
  std::vector<asymbol *> syms = f.symbols();
  ASSERT_EQ(syms.size(), 9u);
  asymbol *local_fn = find_symbol(syms, "local_fn");
  asymbol *global_fn = find_symbol(syms, "global_fn");
  ASSERT_TRUE(local_fn && global_fn);
  EXPECT_EQ(local_fn->value, 0u);
  EXPECT_EQ(global_fn->value, 8u);
  EXPECT_EQ(elf_sym(global_fn).st_size, 8u);
  EXPECT_EQ(syms[0], local_fn);  // ELF symbol 0 is never returned
}

TEST(ElfSymbols, AddressWithBit31IsNotSignExtendedByGenericVectors) {
  ElfFile f("high-value32be.o");
  ASSERT_TRUE(f.recognise());
  EXPECT_STREQ(f.get()->xvec->name, "elf32-big");
  std::vector<asymbol *> syms = f.symbols();
  ASSERT_EQ(syms.size(), 4u);
  // Sign extension would have given 0xffffffff80001000. The fourth library symbol is ELF symbol 4,
  // as numbering there starts with the null symbol.
  EXPECT_EQ(syms[3]->value, 0x80001000u);
  EXPECT_EQ(syms[3]->section, kix_abs_section_ptr);
}

TEST(ElfSymbols, NoSymbolTable) {
  ElfFile f("exec-no-shdrs");
  ASSERT_TRUE(f.recognise());
  // Without a table there is still room for one pointer, the terminator, so a caller can allocate
  // and read as usual.
  EXPECT_EQ(f.get()->xvec->_kix_get_symtab_upper_bound(f.get()), long{sizeof(asymbol *)});
  // Starts at a value the read cannot give here, so that the 0 below is known to have been
  // written.
  long n = 99;
  EXPECT_TRUE(f.symbols(false, &n).empty());
  EXPECT_EQ(n, 0);
  // No dynamic symbol table: an invalid operation.
  EXPECT_EQ(f.get()->xvec->_kix_get_dynamic_symtab_upper_bound(f.get()), -1);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

// The refused names are near misses: "_.L" lacks the second underscore of "_.L_3", ".x" has one
// dot where "..x" has two, and "L1" has no dot at all.
TEST(ElfSymbols, LocalLabelNames) {
  ElfFile f("good64.o");
  ASSERT_TRUE(f.recognise());
  for (const char *n : {".L1", "..x", "_.L_3"}) EXPECT_TRUE(_kix_elf_is_local_label_name(f.get(), n)) << n;
  for (const char *n : {"_.L", ".x", "L1"}) EXPECT_FALSE(_kix_elf_is_local_label_name(f.get(), n)) << n;
}

// ---------------------------------------------------------------------------
// A shared object with version definitions and needs.

const Elf_Internal_Verdef *verdef_named(kix *akix, const char *name) {
  // Callers read the dynamic symbols first, as that read fills verdef and cverdefs. The pointer
  // returned leads into the file's own array.
  elf_obj_tdata *t = elf_tdata(akix);
  // A record may have no name, hence the null test before strcmp.
  for (unsigned int i = 0; i < t->cverdefs; i++)
    if (t->verdef[i].vd_nodename && std::strcmp(t->verdef[i].vd_nodename, name) == 0) return &t->verdef[i];
  return nullptr;
}

TEST(ElfDynamic, SharedObjectSymbolsAndVersions) {
  ElfFile f("libver.so");
  ASSERT_TRUE(f.recognise());
  // A shared object is dynamic and paged but must not count as an executable.
  EXPECT_EQ(f.get()->flags & (DYNAMIC | EXEC_P | D_PAGED), flagword{DYNAMIC | D_PAGED});
  long n = 0;
  std::vector<asymbol *> dyn = f.symbols(true, &n);
  ASSERT_GT(n, 0);
  EXPECT_EQ(f.get()->dynsymcount, static_cast<unsigned int>(n));

  elf_obj_tdata *t = elf_tdata(f.get());
  // Base version (the soname), V1 and V2.
  ASSERT_EQ(t->cverdefs, 3u);
  EXPECT_STREQ(t->verdef[0].vd_nodename, "libver.so");
  // The records form an array and a chain at once: each link leads to the next element, and the
  // last one is null.
  EXPECT_EQ(t->verdef[0].vd_nextdef, &t->verdef[1]);
  EXPECT_EQ(t->verdef[2].vd_nextdef, nullptr);
  // Versions are looked up by name because the linker chose their indices; the expectations below
  // use whatever vd_ndx it gave.
  const Elf_Internal_Verdef *v1 = verdef_named(f.get(), "V1");
  const Elf_Internal_Verdef *v2 = verdef_named(f.get(), "V2");
  ASSERT_TRUE(v1 && v2);
  ASSERT_EQ(t->cverrefs, 1u);
  EXPECT_STREQ(t->verref[0].vn_filename, "libdep.so");
  ASSERT_EQ(t->verref[0].vn_cnt, 1u);
  const Elf_Internal_Vernaux *dep1 = t->verref[0].vn_auxptr;
  EXPECT_STREQ(dep1->vna_nodename, "DEP_1");
  EXPECT_EQ(dep1->vna_nextptr, nullptr);
  EXPECT_EQ(t->verref[0].vn_nextref, nullptr);

  // A defined symbol carries the vd_ndx of its version definition, an undefined one the vna_other
  // of the version it needs.
  struct {
    const char *name;
    unsigned int version;
    flagword flags;
    const char *section;
  } expects[] = {
      {"plain", v1->vd_ndx, KIX_SYM_GLOBAL | KIX_SYM_FUNCTION | KIX_SYM_DYNAMIC, ".text"},
      {"data_item", v2->vd_ndx, KIX_SYM_GLOBAL | KIX_SYM_OBJECT | KIX_SYM_DYNAMIC, ".data"},
      {"api", v2->vd_ndx, KIX_SYM_GLOBAL | KIX_SYM_FUNCTION | KIX_SYM_DYNAMIC, ".text"},
      // Undefined: neither local nor global, but still a function.
      {"dep_func", dep1->vna_other, KIX_SYM_FUNCTION | KIX_SYM_DYNAMIC, "*UND*"},
  };
  for (auto &e : expects) {
    SCOPED_TRACE(e.name);
    asymbol *s = nullptr;
    // The name "api" occurs twice, so hidden entries are passed over to leave the default
    // definition, the one of V2.
    for (asymbol *d : dyn)
      if (std::strcmp(d->name, e.name) == 0 && !(sym_version(d) & VERSYM_HIDDEN)) s = d;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sym_version(s), e.version);
    EXPECT_EQ(
        s->flags & (KIX_SYM_LOCAL | KIX_SYM_GLOBAL | KIX_SYM_FUNCTION | KIX_SYM_OBJECT | KIX_SYM_DYNAMIC),
        e.flags);
    EXPECT_STREQ(s->section->name, e.section);
    // Values of a shared object are relative to their section.
    EXPECT_EQ(s->value + s->section->vma, elf_sym(s).st_value);
  }
  // The old definition api@V1 is hidden.
  asymbol *old_api = nullptr;
  for (asymbol *d : dyn)
    if (std::strcmp(d->name, "api") == 0 && (sym_version(d) & VERSYM_HIDDEN)) old_api = d;
  ASSERT_NE(old_api, nullptr);
  // The word is the index of V1 with the hidden bit added, so code that wants the index must mask
  // that bit off.
  EXPECT_EQ(sym_version(old_api), VERSYM_HIDDEN | v1->vd_ndx);

  // Printing gives the version after the size: a hidden one in parentheses
  // padded to 10 columns.
  std::string printed = kix_test::written(
      [&](FILE *mem) { kix_elf_print_symbol(f.get(), mem, old_api, static_cast<kix_print_symbol_type>(2)); });
  // "V1" has 2 characters, so 8 blanks pad it to 10, and one more separates it from the symbol
  // name: 9 blanks after the parenthesis.
  EXPECT_NE(printed.find(" (V1)         api"), std::string::npos) << printed;

  // A version that is not hidden: two blanks and the name in 11 columns.
  asymbol *data_item = find_symbol(dyn, "data_item");
  ASSERT_NE(data_item, nullptr);
  printed = kix_test::written([&](FILE *mem) {
    kix_elf_print_symbol(f.get(), mem, data_item, static_cast<kix_print_symbol_type>(2));
  });
  // "V2" and 9 blanks fill the 11 columns, then one blank comes before the name. With its two
  // leading blanks this takes 13 columns, as the form in parentheses does, so names line up.
  EXPECT_NE(printed.find("  V2          data_item"), std::string::npos) << printed;
  EXPECT_NE(printed.find(" .data\t"), std::string::npos) << printed;
}

TEST(ElfDynamic, VersionCountMismatchGivesSymbolsWithoutVersions) {
  ElfFile f("versym-short.so");
  ASSERT_TRUE(f.recognise());
  std::vector<asymbol *> dyn = f.symbols(true);
  ASSERT_EQ(dyn.size(), 2u);
  // The argument is the message's format with its conversions unexpanded, not the text with the
  // two counts filled in.
  EXPECT_TRUE(f.errors().saw("version count (%ld) does not match symbol count (%ld)"));
  // Symbols are still returned; with the version table set aside, each has version 0.
  EXPECT_EQ(sym_version(dyn[0]), 0u);
  EXPECT_EQ(sym_version(dyn[1]), 0u);
}

TEST(ElfDynamic, VersionNeedPastItsSectionFails) {
  ElfFile f("verneed-bad-aux.so");
  ASSERT_TRUE(f.recognise());
  long n = 0;
  f.symbols(true, &n);
  // Contrast the count mismatch above: a need record that leads out of its section makes the whole
  // read fail.
  EXPECT_EQ(n, -1);
  // Pointer and count are both cleared, so later code cannot walk records that were only partly
  // read.
  EXPECT_EQ(elf_tdata(f.get())->verref, nullptr);
  EXPECT_EQ(elf_tdata(f.get())->cverrefs, 0u);
}

// Copies of libver.so (tests/fixtures/elf/gen_versions.py) whose version
// sections claim 2^32 - 1 records, or whose links lead out of the section.
struct version_case {
  const char *file;
  bool read;           // whether the dynamic symbols are read
  unsigned int defs;   // cverdefs after the read
  unsigned int needs;  // cverrefs after the read
};

// The claimed counts do not decide the outcome, the links do. When the definitions fail, the one
// need stays recorded and cverdefs is 0; when the needs fail, both counts are 0.
const version_case version_cases[] = {
    // The chains end at their zero links: the records of libver.so.
    {"verdef-huge-count.so", true, 3, 1},
    {"verneed-huge-count.so", true, 3, 1},
    {"versions-huge-counts.so", true, 3, 1},
    // The last record's link is checked too.
    {"verdef-next-past-end.so", false, 0, 1},
    {"verneed-next-past-end.so", false, 0, 0},
};

TEST(ElfDynamic, VersionChainsEndAtAZeroLinkAndStayInTheirSection) {
  for (const version_case &c : version_cases) {
    SCOPED_TRACE(c.file);
    ElfFile f(c.file);
    ASSERT_TRUE(f.recognise());
    long n = 0;
    std::vector<asymbol *> dyn = f.symbols(true, &n);
    elf_obj_tdata *t = elf_tdata(f.get());
    EXPECT_EQ(t->cverdefs, c.defs);
    EXPECT_EQ(t->cverrefs, c.needs);
    // After a failed read there are no records to look at, so only the counts and the error are
    // compared.
    if (!c.read) {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(kix_get_error(), kix_error_bad_value);
      continue;
    }
    // The same five as in libver.so: plain, data_item, dep_func and the two definitions of api.
    ASSERT_EQ(n, 5);
    // The chain stops at the third record whatever number the section claimed.
    EXPECT_EQ(t->verdef[2].vd_nextdef, nullptr);
    EXPECT_EQ(t->verdef[2].vd_cnt, 1u);
    EXPECT_STREQ(t->verdef[2].vd_nodename, "V2");
    EXPECT_EQ(t->verref[0].vn_nextref, nullptr);
    ASSERT_EQ(t->verref[0].vn_cnt, 1u);
    EXPECT_STREQ(t->verref[0].vn_auxptr->vna_nodename, "DEP_1");
    asymbol *dep = find_symbol(dyn, "dep_func");
    ASSERT_NE(dep, nullptr);
    // Needs and symbols must still fit together: the symbol's version word is the one its need
    // record gives.
    EXPECT_EQ(sym_version(dep), t->verref[0].vn_auxptr->vna_other);
  }
}

TEST(ElfDynamic, TableSizeBeyondTheFileGetsNoPointerArray) {
  // The dynamic symbol table claims 6 GiB of a 3 KiB file; the static one
  // is sound.
  ElfFile f("dynsym-huge-size.so");
  ASSERT_TRUE(f.recognise());
  // The size is held against the file's before a bound is given. At 24 bytes a symbol, 6 GiB would
  // stand for 268,435,456 symbols, and a caller would allocate 2 GiB for 8-byte pointers.
  EXPECT_EQ(f.get()->xvec->_kix_get_dynamic_symtab_upper_bound(f.get()), -1);
  EXPECT_EQ(kix_get_error(), kix_error_file_truncated);
  EXPECT_EQ(f.get()->xvec->_kix_get_symtab_upper_bound(f.get()), static_cast<long>(10 * sizeof(asymbol *)));
}

// ---------------------------------------------------------------------------
// Damaged and unusual files: the reader's error, never a crash.

struct damaged_case {
  const char *file;
  bool recognised;
  kix_error_type error;  // when not recognised
  const char *message;   // a message that must have been reported, or null
};

// The rows marked true have damage that recognition tolerates. It may show only when symbols are
// read, as the tests further down check. The message column holds unexpanded formats.
const damaged_case damaged_cases[] = {
    {"truncated-header.o", false, kix_error_file_not_recognized, nullptr},
    {"shdrs-past-end.o", false, kix_error_file_truncated, nullptr},
    {"note-past-end.o", false, kix_error_file_truncated, nullptr},
    // Failures that keep the current error: the generic vectors' unknown
    // architecture could not be set, which left "Bad value".
    {"bad-name-offset.o", false, kix_error_bad_value, "invalid string offset %u >= %lu"},
    {"symtab-bad-entsize.o", false, kix_error_bad_value, nullptr},
    {"strtab-cycle.o", false, kix_error_bad_value, nullptr},
    {"rel-no-shoff.o", false, kix_error_file_not_recognized, nullptr},
    {"bad-link.o", false, kix_error_file_not_recognized, nullptr},
    {"group-bad-entry.o", false, kix_error_file_not_recognized, "invalid SHT_GROUP entry"},
    {"symtab-info-too-big.o", false, kix_error_bad_value, nullptr},
    {"link-order-bad.o", false, kix_error_file_not_recognized, "sh_link [%d] in section `%A' is incorrect"},
    {"bad-shstrndx.o", true, kix_error_no_error, "has a corrupt string table index - ignoring"},
    {"symtab-empty-info.o", true, kix_error_no_error, nullptr},
    {"bad-symbol-name.o", true, kix_error_no_error, nullptr},
    {"strtab-cut-short.o", true, kix_error_no_error, nullptr},
    {"xindex-no-shndx.o", true, kix_error_no_error, nullptr},
    {"extended-counts.o", true, kix_error_no_error, nullptr},
};

TEST(ElfDamaged, RecognitionGivesTheReadersError) {
  for (const damaged_case &c : damaged_cases) {
    SCOPED_TRACE(c.file);
    ElfFile f(c.file);
    ASSERT_NE(f.get(), nullptr);
    const bool ok = f.recognise();
    EXPECT_EQ(ok, c.recognised);
    // The error code is looked at only after a failure, as success need not set it.
    if (!ok) {
      EXPECT_EQ(kix_get_error(), c.error) << kix_errmsg(kix_get_error());
    }
    // Checked for recognised files too: bad-shstrndx.o is accepted, yet must be complained about.
    if (c.message) {
      EXPECT_TRUE(f.errors().saw(c.message));
    }
    // Whatever was recognised can be read through without harm.
    if (ok) {
      // The result is dropped on purpose. For xindex-no-shndx.o this read fails, which is fine
      // here as long as it returns.
      f.symbols();
      for (asection *s = f.get()->sections; s; s = s->next) {
        // A fresh null pointer for every section; on success the buffer belongs to the test, which
        // frees it.
        kix_byte *contents = nullptr;
        if (kix_malloc_and_get_section(f.get(), s, &contents)) std::free(contents);
      }
    }
  }
}

TEST(ElfDamaged, CorruptStringTableIndexLeavesNoSections) {
  ElfFile f("bad-shstrndx.o");
  ASSERT_TRUE(f.recognise());
  // The bad index is replaced by 0. With no section names to go by, no sections are made and no
  // symbol table is recorded, which is why the bound is that of an empty table.
  EXPECT_EQ(elf_elfheader(f.get())->e_shstrndx, 0u);
  EXPECT_EQ(f.get()->section_count, 0u);
  EXPECT_EQ(f.get()->xvec->_kix_get_symtab_upper_bound(f.get()), long{sizeof(asymbol *)});
}

TEST(ElfDamaged, SymbolNamesOutOfRange) {
  {
    ElfFile f("bad-symbol-name.o");
    ASSERT_TRUE(f.recognise());
    std::vector<asymbol *> syms = f.symbols();
    ASSERT_EQ(syms.size(), 4u);
    // The name is the text "(null)" and not a null pointer, so code that passes names to strcmp,
    // such as find_symbol, keeps working.
    EXPECT_STREQ(syms[3]->name, "(null)");
    EXPECT_TRUE(f.errors().saw("invalid string offset %u >= %lu"));
  }
  {
    // A string table cut short is read once; every name then fails at once.
    ElfFile f("strtab-cut-short.o");
    ASSERT_TRUE(f.recognise());
    std::vector<asymbol *> syms = f.symbols();
    ASSERT_EQ(syms.size(), 3u);
    for (asymbol *s : syms) EXPECT_STREQ(s->name, "(null)");
    // Setting the size to 0 marks the table as unusable, so later lookups fail without another
    // read of the file.
    EXPECT_EQ(elf_tdata(f.get())->strtab_hdr.sh_size, 0u);
    // In this fixture the string table is the section right after the symbol table, hence the + 1;
    // offset 1 would be in range of a sound table.
    EXPECT_EQ(kix_elf_string_from_elf_section(f.get(), elf_onesymtab(f.get()) + 1, 1), nullptr);
  }
}

TEST(ElfDamaged, EmptySymbolTableWithCountIsNotRecorded) {
  // The count is dropped and the table holds nothing.
  ElfFile f("symtab-empty-info.o");
  ASSERT_TRUE(f.recognise());
  // Section 3 is this fixture's symbol table; its count in sh_info has been reset to match its
  // lack of contents.
  EXPECT_EQ(elf_elfsections(f.get())[3]->sh_info, 0u);
  EXPECT_EQ(f.get()->xvec->_kix_get_symtab_upper_bound(f.get()), long{sizeof(asymbol *)});
  EXPECT_TRUE(f.symbols().empty());
}

TEST(ElfDamaged, SymbolNumbersPastTheTable) {
  ElfFile f("good64.o");
  ASSERT_TRUE(f.recognise());
  // One cache serves all the calls below. The last lookup succeeds after two failed ones, so a
  // refused number must not spoil the cache.
  sym_cache cache{};
  const Elf_Internal_Sym *isym = kix_sym_from_r_symndx(&cache, f.get(), 2);
  ASSERT_NE(isym, nullptr);
  EXPECT_EQ(isym->st_value, 8u);  // global_fn
  EXPECT_EQ(kix_sym_from_r_symndx(&cache, f.get(), 1000), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  // The first number past the end, to catch a bound that is off by one; 1000 above is far outside.
  EXPECT_EQ(kix_sym_from_r_symndx(&cache, f.get(), 4), nullptr);  // 4 symbols: 0 to 3
  EXPECT_NE(kix_sym_from_r_symndx(&cache, f.get(), 3), nullptr);
}

TEST(ElfDamaged, ExtendedIndexWithoutItsSection) {
  ElfFile f("xindex-no-shndx.o");
  ASSERT_TRUE(f.recognise());
  long n = 0;
  f.symbols(false, &n);
  // The file was recognised, since the symbol's section index is resolved only when the symbols
  // are read.
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(f.errors().saw("references nonexistent SHT_SYMTAB_SHNDX section"));
}

TEST(ElfDamaged, CountsFromSectionHeaderZero) {
  ElfFile f("extended-counts.o");
  ASSERT_TRUE(f.recognise());
  // The file header has no room for large counts, so ELF lets section header 0 hold them: the
  // number of sections in sh_size and the name table's index in sh_link. The reader puts the real
  // values into its header record.
  EXPECT_EQ(elf_elfheader(f.get())->e_shnum, 6u);
  EXPECT_EQ(elf_elfheader(f.get())->e_shstrndx, 5u);
  EXPECT_NE(f.section(".text"), nullptr);
  EXPECT_EQ(f.symbols().size(), 3u);
}

TEST(ElfRecognition, ExecutableWithoutSectionHeaders) {
  ElfFile f("exec-no-shdrs");
  ASSERT_TRUE(f.recognise());
  EXPECT_EQ(f.get()->flags & (EXEC_P | D_PAGED | DYNAMIC), flagword{EXEC_P | D_PAGED});
  // Program headers are loaded, but no sections are made up from them during recognition.
  EXPECT_EQ(f.get()->section_count, 0u);
  // The entry point lies 0x1000 bytes into the segment that the first program header maps at
  // 0x400000.
  EXPECT_EQ(f.get()->start_address, 0x401000u);
  ASSERT_NE(elf_tdata(f.get())->phdr, nullptr);
  EXPECT_EQ(elf_tdata(f.get())->phdr[0].p_vaddr, 0x400000u);
}

TEST(ElfSections, DebuggingSectionsAndTheirRelocations) {
  ElfFile f("sample-x86_64-g.o");
  ASSERT_TRUE(f.recognise());
  asection *info = f.section(".debug_info");
  ASSERT_NE(info, nullptr);
  // Debugging information is not allocated, yet in an object file it still has relocations
  // attached.
  EXPECT_EQ(info->flags & (SEC_DEBUGGING | SEC_ALLOC | SEC_RELOC), flagword{SEC_DEBUGGING | SEC_RELOC});
  EXPECT_GT(info->reloc_count, 0u);
  for (const char *name : {".debug_abbrev", ".debug_line", ".debug_str"}) {
    asection *s = f.section(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_TRUE(s->flags & SEC_DEBUGGING) << name;
  }
  EXPECT_FALSE(f.section(".text")->flags & SEC_DEBUGGING);
  // .comment is not allocated either, so lacking SEC_ALLOC is not enough to make a section a
  // debugging one.
  EXPECT_FALSE(f.section(".comment")->flags & SEC_DEBUGGING);
}

// ---------------------------------------------------------------------------
// Groups and relocation headers.

TEST(ElfSections, GroupsFormCircularListsNamedBySignature) {
  ElfFile f("groups.o");
  ASSERT_TRUE(f.recognise()) << kix_errmsg(kix_get_error());
  asection *tf = f.section(".text.f");
  asection *df = f.section(".data.f");
  asection *bg = f.section(".bss.g");
  ASSERT_TRUE(tf && df && bg);
  EXPECT_STREQ(elf_group_name(tf), "sig");
  EXPECT_STREQ(elf_group_name(df), "sig");
  EXPECT_STREQ(elf_group_name(bg), "sig2");
  // The links form a ring: .text.f leads to .data.f and back, and a lone member leads to itself. A
  // walk has to stop on returning to its start, as no link is null.
  EXPECT_EQ(elf_next_in_group(tf), df);
  EXPECT_EQ(elf_next_in_group(df), tf);
  EXPECT_EQ(elf_next_in_group(bg), bg);
  EXPECT_TRUE(kix_elf_is_group_section(f.get(), tf));

  asection *g1 = f.section(".group");
  ASSERT_NE(g1, nullptr);
  // Both group sections have the same name, so the second is found by continuing from the first.
  asection *g2 = kix_get_next_section_by_name(g1);
  ASSERT_NE(g2, nullptr);
  // SEC_LINK_ONCE comes from the COMDAT flag in the group's first word; the second group has no
  // such flag and differs in that bit alone.
  EXPECT_EQ(g1->flags, flagword{SEC_GROUP | SEC_EXCLUDE | SEC_LINK_ONCE | SEC_READONLY | SEC_HAS_CONTENTS});
  EXPECT_EQ(g2->flags, flagword{SEC_GROUP | SEC_EXCLUDE | SEC_READONLY | SEC_HAS_CONTENTS});
  EXPECT_EQ(elf_sec_group(tf), g1);
  EXPECT_EQ(elf_sec_group(bg), g2);
  // The loaded entries hold the flag word and one pointer per member.
  Elf_Internal_Shdr *ghdr = elf_elfsections(f.get())[elf_section_data(g1)->this_idx];
  auto *entries = reinterpret_cast<Elf_Internal_Group *>(ghdr->contents);
  ASSERT_NE(entries, nullptr);
  // Slot 0 has to be read through flags and the following ones through shdr, as the entries share
  // one type for both uses. Members therefore start at index 1.
  EXPECT_EQ(entries[0].flags, GRP_COMDAT);
  EXPECT_EQ(entries[1].shdr->kix_section, tf);
  EXPECT_EQ(entries[2].shdr->kix_section, df);
}

TEST(ElfSections, GroupMembersAreNamedWithTheirGroupInMessages) {
  ElfFile f("groups.o");
  ASSERT_TRUE(f.recognise());
  // Puts the default handler in place of the capturing one, because the text it prints to stderr
  // is what is tested.
  kix_set_error_handler(_kix_default_error_handler);
  testing::internal::CaptureStderr();
  (*_kix_error_handler)("%A", f.section(".text.f"));
  (*_kix_error_handler)("%A", f.section(".group"));
  const std::string err = testing::internal::GetCapturedStderr();
  // A member is printed with its signature in brackets; the group section itself is not a member
  // and gets its plain name.
  EXPECT_NE(err.find("KIX: .text.f[sig]\n"), std::string::npos) << err;
  EXPECT_NE(err.find("KIX: .group\n"), std::string::npos) << err;
}

TEST(ElfSections, RelocationLinks) {
  ElfFile f("rel-links.o");
  ASSERT_TRUE(f.recognise());
  // Attached to .text although its sh_link named .data.
  asection *text = f.section(".text");
  ASSERT_NE(elf_section_data(text)->rel.hdr, nullptr);
  EXPECT_EQ(elf_section_data(text)->rel.hdr->sh_link, 3u);
  EXPECT_EQ(text->reloc_count, 2u);
  // Having been attached to .text, the relocation section is not found under its own name.
  EXPECT_EQ(f.section(".rel.text"), nullptr);
  // Relocations of a relocation section stay a section of their own.
  asection *relrel = f.section(".rel.rel");
  ASSERT_NE(relrel, nullptr);
  EXPECT_EQ(relrel->size, 8u);
}

TEST(ElfSections, LinkOrderSections) {
  ElfFile f("link-order.o");
  // The missing link goes to the back end's own handler, the default one.
  testing::internal::CaptureStderr();
  // The outcome is kept and asserted only after the capture has been ended; an assertion that
  // returned earlier would leave stderr captured for the tests that follow.
  const bool ok = f.recognise();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok);
  EXPECT_EQ(elf_linked_to_section(f.section(".meta")), f.section(".text"));
  // A link of zero earns a warning and leaves the section unlinked. A link that is wrong, as in
  // link-order-bad.o, makes recognition fail instead.
  EXPECT_EQ(elf_linked_to_section(f.section(".meta0")), nullptr);
  EXPECT_NE(err.find("KIX: " + kix_test::fixture_path("elf", "link-order.o") +
                     ": warning: sh_link not set for section `.meta0'"),
            std::string::npos)
      << err;
}

TEST(ElfSections, SecondRelocationHeaderOfOneKindStaysASection) {
  ElfFile f("two-rel.o");
  ASSERT_TRUE(f.recognise());
  asection *text = f.section(".text");
  ASSERT_NE(text, nullptr);
  kix_elf_section_data *d = elf_section_data(text);
  ASSERT_NE(d->rel.hdr, nullptr);
  ASSERT_NE(d->rela.hdr, nullptr);
  // Three REL records and one RELA record are attached; the second REL
  // section with its five records is an ordinary section.
  EXPECT_EQ(d->rel.hdr->sh_size / 8, 3u);
  // Both attached headers count towards the section, 3 + 1 = 4; the five records left in the extra
  // section do not.
  EXPECT_EQ(text->reloc_count, 3u + 1u);
  asection *extra = f.section(".rel.text");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->size, 5u * 8u);
  // The surplus header is reported through the error handler, and reading goes on.
  EXPECT_TRUE(f.errors().saw("assertion fail"));
}

// ---------------------------------------------------------------------------
// A back end refines generic reading through its own table.

int g_symbol_calls;
// The hooks are plain functions with no argument for a test's own data, so they report through
// globals.
unsigned int g_table_count;
void count_symbol(kix *, asymbol *) {
  g_symbol_calls++;
}
// Returning true lets the symbol read go on.
kix_boolean note_table(kix *, elf_symbol_type *, unsigned int count) {
  g_table_count = count;
  return true;
}
kix_boolean refuse_object(kix *) {
  return false;
}
// Adds to the flags that generic reading has worked out. SEC_SMALL_DATA serves as the marker
// because .text does not get it otherwise.
kix_boolean mark_code_small(flagword *flags, const Elf_Internal_Shdr *hdr) {
  if (hdr->sh_flags & SHF_EXECINSTR) *flags |= SEC_SMALL_DATA;
  return true;
}

TEST(ElfBackEnd, HooksRefineGenericReading) {
  // Starts from the generic table, so that only the hooks set below differ from ordinary reading.
  elf_backend_data bed = _kix_elf_generic_backend_data(&_kix_elf64_size_info);
  bed.elf_backend_symbol_processing = count_symbol;
  bed.elf_backend_symbol_table_processing = note_table;
  bed.elf_backend_section_flags = mark_code_small;
  kix_target t = _kix_elf_generic_target(64, false);
  t.name = "test-elf64";
  // The target points at the local table and does not copy it, so a hook set later in this test
  // takes effect too. Both must outlive the files that use them, which the inner blocks see to.
  t.backend_data = &bed;
  {
    ElfFile f("ten-syms.o");
    // Has to precede the check, since the reader finds its back end through the file's vector.
    f.get()->xvec = &t;
    ASSERT_EQ(t._kix_check_format[kix_object](f.get()), &t);
    EXPECT_TRUE(f.section(".text")->flags & SEC_SMALL_DATA);
    EXPECT_FALSE(f.section(".data")->flags & SEC_SMALL_DATA);
    // Reset just before the read, so that only this one is counted.
    g_symbol_calls = 0;
    EXPECT_EQ(f.symbols().size(), 9u);
    // The symbol hook runs once for each library symbol, and so not for the null symbol that the
    // table hook's count includes.
    EXPECT_EQ(g_symbol_calls, 9);
    EXPECT_EQ(g_table_count, 10u);  // ELF symbols, the null symbol included
  }
  {
    // The back end's last check refuses the file: wrong format.
    bed.elf_backend_object_p = refuse_object;
    ElfFile f("ten-syms.o");
    f.get()->xvec = &t;
    EXPECT_EQ(t._kix_check_format[kix_object](f.get()), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
  }
}

// False tells the reader that the back end does not know the section's type.
kix_boolean refuse_section(kix *, Elf_Internal_Shdr *, const char *, int) {
  return false;
}

TEST(ElfBackEnd, SectionTypesNoBackEndKnows) {
  {
    // The generic back end makes a section of any type.
    ElfFile f("extra-types.o");
    ASSERT_TRUE(f.recognise());
    for (const char *n : {".proc", ".os", ".app"}) EXPECT_NE(f.section(n), nullptr) << n;
  }
  // A back end that knows none of them: processor-specific sections are
  // refused; OS and application ones without special flags are kept.
  elf_backend_data bed = _kix_elf_generic_backend_data(&_kix_elf64_size_info);
  bed.elf_backend_section_from_shdr = refuse_section;
  kix_target t = _kix_elf_generic_target(64, false);
  t.name = "test-elf64";
  t.backend_data = &bed;
  ElfFile f("extra-types.o");
  f.get()->xvec = &t;
  // One section that cannot be handled is enough to refuse the whole file.
  EXPECT_EQ(t._kix_check_format[kix_object](f.get()), nullptr);
  EXPECT_TRUE(f.errors().saw("don't know how to handle processor specific section `%s' [0x%8x]"));
}

// ---------------------------------------------------------------------------
// Record functions, special sections and hashes.

TEST(ElfRecords, SymbolSectionIndices) {
  ElfFile f("good64.o");
  ASSERT_TRUE(f.recognise());
  kix *akix = f.get();
  const elf_size_info *s = get_elf_backend_data(akix)->s;
  Elf64_External_Sym ext;
  Elf_External_Sym_Shndx xword;
  Elf_Internal_Sym in{}, out{};
  in.st_name = 7;
  in.st_value = 0x1234;
  in.st_size = 9;
  in.st_info = 0x12;

  // Reserved values such as SHN_ABS go into the 16-bit field as they are. A real index from 0xff00
  // up would be mistaken for a reserved one, so the field gets 0xffff and the extra word the
  // index: 0x12345 does not fit, while 0xff00 fits but is taken.
  struct {
    std::uint32_t shndx;
    std::uint16_t field;  // the 16-bit field written
  } cases[] = {{SHN_ABS, 0xfff1}, {SHN_COMMON, 0xfff2}, {5, 5}, {0x12345, 0xffff}, {0xff00, 0xffff}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.shndx);
    in.st_shndx = c.shndx;
    // The filler shows whether the extra word was written: it must change when the field is 0xffff
    // and must not otherwise.
    std::memset(&xword, 0xee, sizeof xword);
    s->swap_symbol_out(akix, &in, &ext, &xword);
    EXPECT_EQ(kix_getl16(ext.st_shndx), c.field);
    if (c.field == 0xffff)
      EXPECT_EQ(kix_getl32(xword.est_shndx), c.shndx);
    else
      EXPECT_EQ(xword.est_shndx[0], 0xee);  // left alone
    ASSERT_TRUE(s->swap_symbol_in(akix, &ext, &xword, &out));
    EXPECT_EQ(out.st_shndx, c.shndx);
    EXPECT_EQ(out.st_value, 0x1234u);
    EXPECT_EQ(out.st_size, 9u);
    EXPECT_EQ(out.st_name, 7u);
  }
  // An extended index without its word cannot be read.
  kix_putl16(0xffff, ext.st_shndx);
  EXPECT_FALSE(s->swap_symbol_in(akix, &ext, nullptr, &out));
}

TEST(ElfRecords, AddressesSignExtendOnlyWhenTheBackEndAsks) {
  ElfFile f("good32be.o");
  ASSERT_TRUE(f.recognise());
  kix *akix = f.get();
  Elf32_External_Sym ext{};
  kix_putb32(0x80001000, ext.st_value);
  kix_putb16(0xfff1, ext.st_shndx);
  Elf_Internal_Sym in;
  ASSERT_TRUE(kix_elf32_swap_symbol_in(akix, &ext, nullptr, &in));
  EXPECT_EQ(in.st_value, 0x80001000u);

  // A back end with sign-extended addresses (as for MIPS).
  elf_backend_data bed = _kix_elf_generic_backend_data(&_kix_elf32_size_info);
  bed.sign_extend_vma = 1;
  // A copy of the file's vector with another back-end table, so that nothing else differs between
  // the two reads.
  kix_target t = *akix->xvec;
  t.backend_data = &bed;
  const kix_target *saved = akix->xvec;
  akix->xvec = &t;
  ASSERT_TRUE(kix_elf32_swap_symbol_in(akix, &ext, nullptr, &in));
  // The file was declared before the local target and so is closed after that target is gone; its
  // own vector has to be back by then.
  akix->xvec = saved;
  // Bit 31 of 0x80001000 is set and is copied into the upper 32 bits.
  EXPECT_EQ(in.st_value, 0xffffffff80001000u);
  EXPECT_EQ(in.st_shndx, SHN_ABS);
}

TEST(ElfRecords, HeaderCountsThatDoNotFitGoToSectionHeaderZero) {
  ElfFile f("good64.o");
  ASSERT_TRUE(f.recognise());
  // A copy, so that the counts tried here do not reach the header of the open file.
  Elf_Internal_Ehdr h = *elf_elfheader(f.get());
  Elf64_External_Ehdr x;
  // Each field has its own limit. From 0xff00 on, the section count is written as 0 and the string
  // table index as 0xffff; the program header count becomes 0xffff from 0xffff on. The second row
  // exceeds just the first limit, and the third has the largest values that still fit.
  struct {
    std::uint32_t shnum, shstrndx, phnum;
    std::uint16_t x_shnum, x_shstrndx, x_phnum;
  } cases[] = {
      {70000, 0xff00, 0xffff, 0, 0xffff, 0xffff},
      {70000, 12, 3, 0, 12, 3},
      {0xfeff, 0xfeff, 0xfffe, 0xfeff, 0xfeff, 0xfffe},
  };
  for (auto &c : cases) {
    h.e_shnum = c.shnum;
    h.e_shstrndx = c.shstrndx;
    h.e_phnum = c.phnum;
    elfcode<64>::swap_ehdr_out(f.get(), &h, &x);
    EXPECT_EQ(kix_getl16(x.e_shnum), c.x_shnum);
    EXPECT_EQ(kix_getl16(x.e_shstrndx), c.x_shstrndx);
    EXPECT_EQ(kix_getl16(x.e_phnum), c.x_phnum);
  }
}

// One FNV-1a step per byte: exclusive or, then multiply. The running value lives behind arg, so
// data handed over in several calls gives the same digest as in one piece, provided the order is
// the same.
void fnv_digest(const void *bytes, std::size_t len, void *arg) {
  auto *h = static_cast<std::uint64_t *>(arg);
  for (std::size_t i = 0; i < len; i++)
    *h = (*h ^ static_cast<const unsigned char *>(bytes)[i]) * 0x100000001b3u;
}

TEST(ElfRecords, ChecksumIgnoresWhereTheTablesLie) {
  // All three start from the same value; otherwise their results could not be compared.
  std::uint64_t h1 = 0xcbf29ce484222325u, h2 = h1, h3 = h1;
  {
    ElfFile f("good64.o");
    ASSERT_TRUE(f.recognise());
    EXPECT_TRUE(get_elf_backend_data(f.get())->s->checksum_contents(f.get(), fnv_digest, &h1));
  }
  {
    ElfFile f("good64-moved.o");
    ASSERT_TRUE(f.recognise());
    EXPECT_TRUE(get_elf_backend_data(f.get())->s->checksum_contents(f.get(), fnv_digest, &h2));
  }
  {
    ElfFile f("ten-syms.o");
    ASSERT_TRUE(f.recognise());
    EXPECT_TRUE(get_elf_backend_data(f.get())->s->checksum_contents(f.get(), fnv_digest, &h3));
  }
  EXPECT_EQ(h1, h2);
  // Guards against a digest that ignores its input: a file with other contents must give another
  // value.
  EXPECT_NE(h1, h3);
}

TEST(ElfObjectData, OutputDataOnlyForWriting) {
  {
    ElfFile f("good64.o");
    ASSERT_TRUE(f.recognise());
    // A file opened for reading has no output record, so code shared with writing must test for it
    // before use.
    EXPECT_EQ(elf_tdata(f.get())->o, nullptr);
    EXPECT_EQ(elf_tdata(f.get())->object_id, GENERIC_ELF_DATA);
  }
  const std::string out = testing::TempDir() + "elf_test_out.o";
  kix *w = kix_openw(out.c_str(), "elf32-big");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(kix_set_format(w, kix_object));
  ASSERT_NE(elf_tdata(w)->o, nullptr);
  // Starts as all ones and not as 0, because 0 would be a valid size for a file without program
  // headers.
  EXPECT_EQ(elf_tdata(w)->o->program_header_size, static_cast<kix_size_type>(-1));
  // Sections made for output take their ELF type from the special names.
  asection *bss = kix_make_section(w, ".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(elf_section_type(bss), unsigned{SHT_NOBITS});
  EXPECT_EQ(elf_section_flags(bss), kix_vma{SHF_ALLOC | SHF_WRITE});
  kix_close_all_done(w);
  std::remove(out.c_str());
}

TEST(ElfRecords, RelocationsOfBothClasses) {
  ElfFile f32("good32be.o");
  ASSERT_TRUE(f32.recognise());
  const elf_size_info *s = get_elf_backend_data(f32.get())->s;
  // Big-endian words: offset 0x10, then 0x00000502, which is symbol 5 and type 2, then 0xfffffffc,
  // which is -4.
  const kix_byte rela[12] = {0, 0, 0, 0x10, 0, 0, 0x05, 0x02, 0xff, 0xff, 0xff, 0xfc};
  Elf_Internal_Rela r;
  s->swap_reloca_in(f32.get(), rela, &r);
  EXPECT_EQ(r.r_offset, 0x10u);
  EXPECT_EQ(elf32_r_sym(r.r_info), 5u);
  EXPECT_EQ(elf32_r_type(r.r_info), 2u);
  EXPECT_EQ(r.r_addend, -4);
  // Read as a REL record, the same bytes lose their addend: it is set to 0, not left at the -4 of
  // the read before.
  s->swap_reloc_in(f32.get(), rela, &r);
  EXPECT_EQ(r.r_addend, 0);
  // The 32-bit class keeps 8 bits for the type, so 0x102 is cut to 2: 5 * 256 + 2 = 0x502. The
  // 64-bit class has 32 bits for it and keeps 0x102 whole.
  EXPECT_EQ(elf32_r_info(5, 0x102), 0x502u);
  EXPECT_EQ(elf64_r_info(5, 0x102), 0x500000102u);
  EXPECT_EQ(elf64_r_sym(0x500000102u), 5u);
}

TEST(ElfRecords, GenericVectorsKnowOneRelocationKind) {
  Elf_Internal_Rela rela{0x10, elf64_r_info(1, 2), -4};
  const reloc_howto_type *seen[4] = {};
  int k = 0;
  for (const kix_target *v : {&kix_elf32_little_generic_vec, &kix_elf64_big_generic_vec}) {
    const auto *bed = static_cast<const elf_backend_data *>(v->backend_data);
    // A vector has one hook for records with addends and one for those without; both have to give
    // the same answer.
    for (auto hook : {bed->elf_info_to_howto, bed->elf_info_to_howto_rel}) {
      arelent r{};
      // No file is passed, so the generic hooks must manage without one.
      hook(nullptr, &r, &rela);
      ASSERT_NE(r.howto, nullptr);
      EXPECT_STREQ(r.howto->name, "UNKNOWN");
      // The record's type is 2, yet the howto has type 0: the generic vectors do not interpret the
      // number.
      EXPECT_EQ(r.howto->type, 0u);
      EXPECT_EQ(r.howto->special_function, nullptr);
      EXPECT_EQ(r.howto->complain_on_overflow, complain_overflow_dont);
      // Slots 0 and 1 belong to the 32-bit vector, 2 and 3 to the 64-bit one, which the
      // comparisons after the loop rely on.
      seen[k++] = r.howto;
    }
  }
  // One howto per class.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[2], seen[3]);
  EXPECT_NE(seen[0], seen[2]);
}

// The record sizes a class's table gives are those its files are laid out
// in, and a symbol written out fills exactly that many bytes.
TEST(ElfRecords, SizeTablesMatchFilesOfEachClass) {
  for (const char *name : {"good32be.o", "good64.o"}) {
    SCOPED_TRACE(name);
    ElfFile f(name);
    ASSERT_TRUE(f.recognise());
    kix *akix = f.get();
    const elf_size_info *s = get_elf_backend_data(akix)->s;
    const Elf_Internal_Ehdr *ehdr = elf_elfheader(akix);
    EXPECT_EQ(s->arch_size, ehdr->e_ident[EI_CLASS] == ELFCLASS64 ? 64 : 32);
    EXPECT_EQ(s->sizeof_ehdr, ehdr->e_ehsize);
    EXPECT_EQ(s->sizeof_shdr, ehdr->e_shentsize);
    // A symbol record has 16 bytes in the 32-bit class and 24 in the 64-bit one.
    EXPECT_EQ(s->sizeof_sym, elf_tdata(akix)->symtab_hdr.sh_entsize);

    // Every field set, so that the record's last byte is written; the guard
    // bytes after it stay as they were.
    Elf_Internal_Sym in{};
    in.st_name = 0x01020304;
    in.st_value = 0x11;
    in.st_size = 0x22;
    in.st_info = 0x12;
    in.st_other = 0x01;
    in.st_shndx = 5;
    // Eight guard bytes follow the record. No field set above contains a byte 0xee, so one found
    // inside the record afterwards was never written.
    std::vector<kix_byte> buf(s->sizeof_sym + 8, 0xee);
    // The extra index word may be null because section index 5 fits the 16-bit field.
    s->swap_symbol_out(akix, &in, buf.data(), nullptr);
    EXPECT_TRUE(std::all_of(buf.begin() + s->sizeof_sym, buf.end(), [](kix_byte b) { return b == 0xee; }));
    EXPECT_TRUE(std::none_of(buf.begin(), buf.begin() + s->sizeof_sym, [](kix_byte b) { return b == 0xee; }));
    Elf_Internal_Sym out{};
    ASSERT_TRUE(s->swap_symbol_in(akix, buf.data(), nullptr, &out));
    EXPECT_EQ(out.st_name, in.st_name);
    EXPECT_EQ(out.st_value, in.st_value);
    EXPECT_EQ(out.st_size, in.st_size);
    EXPECT_EQ(out.st_shndx, in.st_shndx);
  }
}

TEST(ElfSections, SpecialSectionNames) {
  // What follows the prefix decides. ".stab.indexstr" shares only its start and its end with
  // ".stabstr", and ".stabs" lacks that end. ".data.rel.ro" goes on with a dot and matches,
  // ".datax" does not. ".relfoo" matches ".rel" for a back end without addends, while one with
  // addends needs a dot there.
  struct {
    const char *name;
    bool rela;
    const char *row;  // prefix of the matching row, or null
  } cases[] = {
      {".stabstr", false, ".stabstr"}, {".stab.indexstr", false, ".stabstr"},
      {".stabs", false, nullptr},      {".relfoo", true, nullptr},
      {".relfoo", false, ".rel"},      {".rel.text", true, ".rel"},
      {".rel.text", false, ".rel"},    {".data.rel.ro", false, ".data"},
      {".datax", false, nullptr},      {".note.ABI-tag", false, ".note"},
      {".tbss", false, ".tbss"},       {".gnu.version_r", false, ".gnu.version_r"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.rela ? " rela" : ""));
    // The rows are grouped by the letter after the dot, counted from 'b': ".stabstr" looks in
    // group 's' - 'b' = 17. A name must have a letter from 'b' on in that place.
    const kix_elf_special_section *rows = special_sections[c.name[1] - 'b'];
    ASSERT_NE(rows, nullptr);
    const kix_elf_special_section *row = _kix_elf_get_special_section(c.name, rows, c.rela);
    if (!c.row)
      EXPECT_EQ(row, nullptr);
    else {
      ASSERT_NE(row, nullptr);
      EXPECT_STREQ(row->prefix, c.row);
    }
  }
}

TEST(ElfHash, BothHashFunctions) {
  EXPECT_EQ(kix_elf_hash("printf"), 0x077905a6u);
  EXPECT_EQ(kix_elf_hash(""), 0u);
  EXPECT_EQ(kix_elf_gnu_hash(""), 5381u);
  // One step of the GNU hash, which starts at 5381 where the other starts at 0: 5381 * 33 + 97 =
  // 177670.
  EXPECT_EQ(kix_elf_gnu_hash("a"), 5381u * 33 + 'a');
}

}  // namespace
