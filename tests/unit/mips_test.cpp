// The MIPS ELF back end: vectors and tables, recognition and machines, the
// architecture records, MIPS sections and symbols (tests/fixtures/mips).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elfxx-mips.h"
#include "kix_test_support.h"

namespace {

// Shared between count_assertion and the register-information test, which zeroes it before each
// case so that a count never carries over from one row to the next.
int g_assertions = 0;
// Stands in for the library's assertion handler. The four arguments are ignored and control
// returns to the library, so a test can count a failed internal check and then go on to inspect
// what the call did afterwards.
void count_assertion(const char *, const char *, const char *, int) {
  g_assertions++;
}

// A fixture from the mips directory, opened for reading. The constructor doesn't recognise the
// format, so tests call recognise() before they look at sections, symbols or back-end data.
class MipsFile : public kix_test::opened_file {
 public:
  // A null target leaves the choice of vector to probing. A name fixes the vector the descriptor
  // starts with, which matters to the tests that call a hook of xvec without recognising the file
  // first.
  explicit MipsFile(const char *name, const char *target = nullptr)
      : opened_file(kix_test::fixture_path("mips", name), target) {}

  // The list is returned by value, but it holds pointers to symbols that live outside it. Tests
  // rely on this when they search a temporary list and keep using the symbol they found.
  std::vector<asymbol *> symbols(bool dynamic = false) { return kix_test::symbol_list(get(), dynamic); }
};

// A linear search that gives the first symbol of that name, or null when there is none. The
// comparison is exact, so "$L12" and ".L12" are different symbols.
asymbol *find_symbol(const std::vector<asymbol *> &syms, const char *name) {
  for (asymbol *s : syms)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

// Reaches the ELF fields that the generic symbol lacks, such as st_other. The cast holds only for
// symbols read by an ELF back end, where the asymbol is the start of a larger elf_symbol_type; a
// hand-made asymbol must not be passed here.
const Elf_Internal_Sym &elf_sym(const asymbol *s) {
  return reinterpret_cast<const elf_symbol_type *>(s)->internal_elf_sym;
}

// ===========================================================================
// Vectors and back-end tables.

// Probing takes the MIPS vector of the file's class and byte order ahead of
// the generic ELF ones; an n32 file, which the 32-bit MIPS vectors refuse,
// falls to the generic vector of its class and order.
TEST(MipsVectors, RecognitionTakesTheMipsVectorOfTheFile) {
  const struct {
    const char *file;
    const kix_target *vec;
  } cases[] = {
      {"syms-o32be.o", &kix_elf32_bigmips_vec},     {"syms-o32le.o", &kix_elf32_littlemips_vec},
      {"syms-n64be.o", &kix_elf64_bigmips_vec},     {"syms-n64le.o", &kix_elf64_littlemips_vec},
      {"exec-o32le", &kix_elf32_littlemips_vec},    {"lib-n64be.so", &kix_elf64_bigmips_vec},
      {"syms-n32be.o", &kix_elf32_big_generic_vec}, {"syms-n32le.o", &kix_elf32_little_generic_vec},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    MipsFile f(c.file);
    // ASSERT returns from the whole test, so a file that is not recognised ends the loop and xvec
    // is never examined for it. The EXPECT below lets the remaining rows run.
    ASSERT_TRUE(f.recognise()) << kix_errmsg(kix_get_error());
    // Compares addresses, not names, so that a different vector carrying the same name would still
    // fail.
    EXPECT_EQ(f.get()->xvec, c.vec) << f.get()->xvec->name;
  }
}

// Whether a file follows the IRIX conventions depends on its vector alone:
// the IRIX vectors of each class, and none of the traditional, FreeBSD or
// VxWorks ones; only IRIX files name their local section symbols.
TEST(MipsVectors, IrixConventionsFollowTheVector) {
  const struct {
    const kix_target *vec;
    irix_compat_t irix;
  } cases[] = {
      {&kix_elf32_bigmips_vec, ict_irix5},
      {&kix_elf32_littlemips_vec, ict_irix5},
      {&kix_elf64_bigmips_vec, ict_irix6},
      {&kix_elf64_littlemips_vec, ict_irix6},
      {&kix_elf32_tradbigmips_vec, ict_none},
      {&kix_elf32_tradlittlemips_vec, ict_none},
      {&kix_elf32_tradbigmips_freebsd_vec, ict_none},
      {&kix_elf32_tradlittlemips_freebsd_vec, ict_none},
      {&kix_elf32_bigmips_vxworks_vec, ict_none},
      {&kix_elf32_littlemips_vxworks_vec, ict_none},
      {&kix_elf64_tradbigmips_vec, ict_none},
      {&kix_elf64_tradlittlemips_vec, ict_none},
      {&kix_elf64_tradbigmips_freebsd_vec, ict_none},
      {&kix_elf64_tradlittlemips_freebsd_vec, ict_none},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.vec->name);
    // A zeroed descriptor with nothing but its vector set. Both functions under test must
    // therefore decide from xvec alone; one that also read the ELF data would find a null pointer.
    kix fake{};
    fake.xvec = c.vec;
    EXPECT_EQ(mips_elf_irix_compat(&fake), c.irix);
    // The expected answer is derived from the irix column, which ties the two functions together:
    // ict_irix5 and ict_irix6 both name their section symbols, and ict_none does not.
    EXPECT_EQ(_kix_mips_elf_name_local_section_symbols(&fake), c.irix != ict_none);
  }
}

// The other vectors are linked in, as their addresses are used in the table above, but a lookup by
// name must not find them. Three of those names stand for the rest.
TEST(MipsVectors, OnlyTheFourIrixVectorsAreSelectable) {
  EXPECT_EQ(kix_find_target("elf32-bigmips", nullptr), &kix_elf32_bigmips_vec);
  EXPECT_EQ(kix_find_target("elf64-littlemips", nullptr), &kix_elf64_littlemips_vec);
  // With no target named, the first default is the big-endian 32-bit IRIX vector.
  EXPECT_EQ(kix_default_vector[0], &kix_elf32_bigmips_vec);
  for (const char *name : {"elf32-tradbigmips", "elf32-bigmips-vxworks", "elf64-tradlittlemips-freebsd"}) {
    // Cleared on each pass so that the error checked below comes from this lookup and not from the
    // previous name.
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(kix_find_target(name, nullptr), nullptr) << name;
    EXPECT_EQ(kix_get_error(), kix_error_invalid_target) << name;
  }
}

// ===========================================================================
// Machines named by the header flags, and the architecture records.

TEST(MipsMachines, FromHeaderFlags) {
  // The machine field wins over the level in the top four bits: 0x00a20000 and 0x60a20000 both
  // give 3003, although level 6 alone gives 64. A level without a row, as in 0x90000000, ends at
  // 3000. Low bits such as the 0x1000 in 0x70001000 do not disturb the result.
  const struct {
    flagword flags;
    unsigned long mach;
    const char *printable;
  } cases[] = {
      {0x00000000, 3000, "mips:3000"},
      {0x70001000, 33, "mips:isa32r2"},
      {0x00a20000, 3003, "mips:loongson_3a"},
      {0x60a20000, 3003, "mips:loongson_3a"},
      {0x90000000, 3000, "mips:3000"},
      {0x10000000, 6000, "mips:6000"},
      {0x20000000, 4000, "mips:4000"},
      {0x30000000, 8000, "mips:8000"},
      {0x40000000, 5, "mips:mips5"},
      {0x50000000, 32, "mips:isa32"},
      {0x60000000, 64, "mips:isa64"},
      {0x80000006, 65, "mips:isa64r2"},
      {0x00810000, 3900, "mips:3900"},
      {0x00820000, 4010, "mips:4010"},
      {0x00830000, 4100, "mips:4100"},
      {0x00850000, 4650, "mips:4650"},
      {0x00870000, 4120, "mips:4120"},
      {0x00880000, 4111, "mips:4111"},
      {0x008a0000, 12310201, "mips:sb1"},
      {0x008b0000, 6501, "mips:octeon"},
      {0x008c0000, 887682, "mips:xlr"},
      {0x008d0000, 6502, "mips:octeon2"},
      {0x00910000, 5400, "mips:5400"},
      {0x00920000, 5900, "mips:5900"},
      {0x00980000, 5500, "mips:5500"},
      {0x00990000, 9000, "mips:9000"},
      {0x00a00000, 3001, "mips:loongson_2e"},
      {0x00a10000, 3002, "mips:loongson_2f"},
      // A machine field without a row falls back to the level.
      {0x30840000, 8000, "mips:8000"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(_kix_elf_mips_mach(c.flags), c.mach) << std::hex << c.flags;
    // Takes the number back through the architecture records, so a machine value that the flags
    // can produce but no record describes would show up here.
    EXPECT_STREQ(kix_printable_arch_mach(kix_arch_mips, c.mach), c.printable) << std::hex << c.flags;
  }
}

// Walks the linked records from the head and compares each with the table, so the order of the
// list is checked as well as its contents. New records need a row at the matching position and a
// new total.
TEST(MipsArchitectures, ListOfRecords) {
  const char *const names[] = {
      "mips",         "mips:3000",        "mips:3900",        "mips:4000",        "mips:4010",
      "mips:4100",    "mips:4111",        "mips:4120",        "mips:4300",        "mips:4400",
      "mips:4600",    "mips:4650",        "mips:5000",        "mips:5400",        "mips:5500",
      "mips:5900",    "mips:6000",        "mips:7000",        "mips:8000",        "mips:9000",
      "mips:10000",   "mips:12000",       "mips:14000",       "mips:16000",       "mips:16",
      "mips:mips5",   "mips:isa32",       "mips:isa32r2",     "mips:isa64",       "mips:isa64r2",
      "mips:sb1",     "mips:loongson_2e", "mips:loongson_2f", "mips:loongson_3a", "mips:octeon",
      "mips:octeon+", "mips:octeon2",     "mips:xlr",         "mips:micromips"};
  const kix_arch_info_type *ap = &kix_mips_arch;
  std::size_t n = 0;
  for (; ap; ap = ap->next, n++) {
    // Guards the names[n] read below: a list longer than the table fails here before it can index
    // past the end.
    ASSERT_LT(n, std::size(names));
    SCOPED_TRACE(ap->printable_name);
    EXPECT_STREQ(ap->printable_name, names[n]);
    EXPECT_EQ(ap->arch, kix_arch_mips);
    EXPECT_STREQ(ap->arch_name, "mips");
    EXPECT_EQ(ap->bits_per_byte, 8);
    EXPECT_EQ(ap->section_align_power, 3u);
    // The head is the sole default record. A second default would make the lookup of machine 0
    // depend on list order.
    EXPECT_EQ(ap->the_default, n == 0);
    EXPECT_EQ(ap->scan, kix_default_scan);
    EXPECT_EQ(ap->fill, kix_arch_default_fill);
  }
  // Catches a list that is too short. The loop compares only the records it meets, so a missing
  // tail would otherwise pass unnoticed.
  EXPECT_EQ(n, 39u);
  // Machine 0 asks for the default record, which is the head.
  EXPECT_EQ(kix_lookup_arch(kix_arch_mips, 0), &kix_mips_arch);
  // The head of the library's list.
  EXPECT_EQ(kix_scan_arch("mips"), &kix_mips_arch);
}

// Words and addresses are separate columns because they can differ: machine 5900 has 64-bit words
// but 32-bit addresses, while 4000 has 64 bits for both.
TEST(MipsArchitectures, WordAndAddressSizes) {
  const struct {
    unsigned long mach;
    int word, address;
  } cases[] = {{0, 32, 32},    {3000, 32, 32}, {3900, 32, 32}, {4000, 64, 64}, {5900, 64, 32},
               {6000, 32, 32}, {32, 32, 32},   {33, 32, 32},   {64, 64, 64},   {96, 64, 64}};
  for (const auto &c : cases) {
    const kix_arch_info_type *ap = kix_lookup_arch(kix_arch_mips, c.mach);
    ASSERT_NE(ap, nullptr) << c.mach;
    EXPECT_EQ(ap->bits_per_word, c.word) << c.mach;
    EXPECT_EQ(ap->bits_per_address, c.address) << c.mach;
  }
}

// The answer is the first argument, whichever of the two is wider: 3000 against 65 gives the 3000
// record, and the swapped call gives the 65 record. A caller must therefore not take the result to
// be the more capable machine.
TEST(MipsArchitectures, AnyTwoMipsRecordsAreCompatible) {
  const kix_arch_info_type *r3000 = kix_lookup_arch(kix_arch_mips, 3000);
  const kix_arch_info_type *isa64r2 = kix_lookup_arch(kix_arch_mips, 65);
  ASSERT_NE(r3000, nullptr);
  ASSERT_NE(isa64r2, nullptr);
  EXPECT_EQ(r3000->compatible(r3000, isa64r2), r3000);
  EXPECT_EQ(isa64r2->compatible(isa64r2, r3000), isa64r2);
  // Compatibility stops at the architecture, so a record from outside MIPS gives null.
  EXPECT_EQ(kix_mips_arch.compatible(&kix_mips_arch, &kix_default_arch_struct), nullptr);
}

// ===========================================================================
// Recognition of compiled and linked files.

TEST(MipsRecognition, CompiledLinkedAndSharedFiles) {
  // Each ABI appears as object, executable and shared library in both byte orders, so the choice
  // of vector is seen not to depend on the file type. The generic vectors set no MIPS machine,
  // which is why the n32 rows print "unknown".
  const struct {
    const char *file;
    const char *vector;
    const char *arch;
  } cases[] = {
      // o32 and n64 files are taken by the MIPS vectors; n32 files are
      // refused by them and fall to the generic 32-bit vectors.
      {"syms-o32be.o", "elf32-bigmips", "mips:isa32r2"},
      {"syms-o32le.o", "elf32-littlemips", "mips:isa32r2"},
      {"syms-n32be.o", "elf32-big", "unknown"},
      {"syms-n32le.o", "elf32-little", "unknown"},
      {"syms-n64be.o", "elf64-bigmips", "mips:isa64r2"},
      {"syms-n64le.o", "elf64-littlemips", "mips:isa64r2"},
      {"exec-o32be", "elf32-bigmips", "mips:isa32r2"},
      {"exec-o32le", "elf32-littlemips", "mips:isa32r2"},
      {"exec-n32be", "elf32-big", "unknown"},
      {"exec-n32le", "elf32-little", "unknown"},
      {"exec-n64be", "elf64-bigmips", "mips:isa64r2"},
      {"exec-n64le", "elf64-littlemips", "mips:isa64r2"},
      {"lib-o32be.so", "elf32-bigmips", "mips:isa32r2"},
      {"lib-o32le.so", "elf32-littlemips", "mips:isa32r2"},
      {"lib-n32be.so", "elf32-big", "unknown"},
      {"lib-n32le.so", "elf32-little", "unknown"},
      {"lib-n64be.so", "elf64-bigmips", "mips:isa64r2"},
      {"lib-n64le.so", "elf64-littlemips", "mips:isa64r2"},
      {"shn-o32.o", "elf32-bigmips", "mips:3000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    MipsFile f(c.file);
    ASSERT_TRUE(f.recognise());
    EXPECT_STREQ(f.get()->xvec->name, c.vector);
    EXPECT_STREQ(kix_printable_name(f.get()), c.arch);
  }
}

// Recognition itself must leave the mark, since it is read from the back-end data straight
// afterwards. One file of each class and byte order is enough, because every IRIX vector is meant
// to behave alike here.
TEST(MipsRecognition, IrixVectorsMarkTheSymbolTable) {
  MipsFile o32("syms-o32be.o");
  ASSERT_TRUE(o32.recognise());
  EXPECT_TRUE(elf_tdata(o32.get())->bad_symtab);
  // Shows that the data hung on the descriptor was made by the MIPS back end and not by the
  // generic ELF code, so it can be used as MIPS data.
  EXPECT_EQ(elf_tdata(o32.get())->object_id, MIPS_ELF_DATA);
  MipsFile n64("syms-n64le.o");
  ASSERT_TRUE(n64.recognise());
  EXPECT_TRUE(elf_tdata(n64.get())->bad_symtab);
}

// Naming a target at opening does not bind the result. The MIPS vector is tried, refuses the n32
// file, and the search still ends at the generic vector.
TEST(MipsRecognition, NamedMipsVectorRefusesAnN32File) {
  MipsFile f("syms-n32be.o", "elf32-bigmips");
  ASSERT_NE(f.get(), nullptr);
  // Starts as null, so the free below does nothing when the call hands back no list of candidates.
  char **matching = nullptr;
  ASSERT_TRUE(kix_check_format_matches(f.get(), kix_object, &matching));
  std::free(matching);
  EXPECT_STREQ(f.get()->xvec->name, "elf32-big");
}

// ===========================================================================
// Symbols.

struct symbol_row {
  const char *name;
  const char *section;
  // Relative to the section, not an address. For a common symbol it is the size instead, as in the
  // row where big_common has 16.
  symvalue value;
  // Checked after the back end has adjusted it: this is where the mark of a compressed-code
  // function ends up.
  unsigned char st_other;
  // The class letter in the style of nm: lower case for a local symbol, upper case for a global
  // one.
  char letter;
};

// Looks up only the names listed, so extra symbols in the file don't matter. An ASSERT in here
// leaves this helper but not the calling test: the remaining rows are skipped and the test is
// already marked as failed.
void check_symbols(MipsFile &f, const std::vector<symbol_row> &rows) {
  std::vector<asymbol *> syms = f.symbols();
  for (const symbol_row &r : rows) {
    SCOPED_TRACE(r.name);
    asymbol *s = find_symbol(syms, r.name);
    // Both pointers are tested before anything is read through them, so a missing symbol is
    // reported under its name by the trace.
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->section, nullptr);
    EXPECT_STREQ(s->section->name, r.section);
    EXPECT_EQ(s->value, r.value);
    EXPECT_EQ(elf_sym(s).st_other, r.st_other);
    EXPECT_EQ(kix_decode_symclass(s), r.letter);
  }
}

// Each row takes a different path through the handling of symbols on reading. odd_func comes out
// at the even value 0x10, with its mode held in st_other as 0xf2, while even_func keeps 0.
// acommon_sym gets 'B' and scommon_sym 'C' because only .scommon is flagged as a common section.
TEST(MipsSymbols, SpecialIndicesCommonsAndOddFunctionsO32) {
  MipsFile f("shn-o32.o");
  ASSERT_TRUE(f.recognise());
  check_symbols(f, {
                       {"$L12", ".text", 0x4, 0, 't'},
                       {".L12", ".text", 0x8, 0, 't'},
                       {"odd_func", ".text", 0x10, 0xf2, 'T'},
                       {"even_func", ".text", 0x18, 0, 'T'},
                       {"acommon_sym", ".acommon", 0x40, 0, 'B'},
                       {"scommon_sym", ".scommon", 8, 0, 'C'},
                       {"sundef_sym", "*UND*", 0, 0, 'U'},
                       // Size 0 is within the unset small-data limit of an
                       // IRIX 5 file.
                       {"zero_common", ".scommon", 0, 0, 'C'},
                       {"big_common", "*COM*", 16, 0, 'C'},
                       {"text_sym", ".text", 0x14, 0, 'T'},
                       // No .data: the symbol keeps its default treatment.
                       {"data_sym", "*ABS*", 8, 0, 'A'},
                   });
}

// The limit is inclusive. big_common has size 16, so a limit of 15 leaves it in *COM* and a limit
// of 16 moves it to .scommon.
TEST(MipsSymbols, SmallDataLimitDecidesWhichCommonsAreSmall) {
  const struct {
    unsigned int gp_size;
    const char *big_common;
  } cases[] = {{15, "*COM*"}, {16, ".scommon"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.gp_size);
    // Opened afresh for each limit, because a symbol is given its section when the table is read.
    MipsFile f("shn-o32.o");
    ASSERT_TRUE(f.recognise());
    // Has to come after recognition and before the symbols are read; a limit set later would not
    // move symbols that were already placed.
    kix_set_gp_size(f.get(), c.gp_size);
    std::vector<asymbol *> syms = f.symbols();
    EXPECT_STREQ(find_symbol(syms, "big_common")->section->name, c.big_common);
    // The value stays the size in either section; only the section changes.
    EXPECT_EQ(find_symbol(syms, "big_common")->value, 16u);
    // Thread-local commons are never small.
    EXPECT_STREQ(find_symbol(syms, "tls_common")->section->name, "*COM*");
  }
}

// Contrast with the 32-bit file: zero_common stays in *COM* here although its size is 0, so the
// small-data limit plays no part. A symbol that asks for .scommon by its own index, like
// scommon_sym, still gets it.
TEST(MipsSymbols, SixtyFourBitFileKeepsItsSmallCommonCommon) {
  MipsFile f("shn-n64.o");
  ASSERT_TRUE(f.recognise());
  EXPECT_STREQ(f.get()->xvec->name, "elf64-bigmips");
  check_symbols(f, {
                       {"odd_func", ".text", 0x10, 0xf2, 'T'},
                       {"scommon_sym", ".scommon", 8, 0, 'C'},
                       {"zero_common", "*COM*", 0, 0, 'C'},
                       {"acommon_sym", ".acommon", 0x40, 0, 'B'},
                   });
}

// The same two functions as in the o32 fixture, at the same values, but the mark is 0x82 where
// that file gives 0xf2. The kind of compressed code therefore comes from the file, not from the
// symbol.
TEST(MipsSymbols, MicroMipsFunctionsGetTheMicroMark) {
  MipsFile f("shn-micro.o");
  ASSERT_TRUE(f.recognise());
  // 0x42: the top two bits become 10, the low six stay.
  check_symbols(f, {{"odd_func", ".text", 0x10, 0x82, 'T'}, {"even_func", ".text", 0x18, 0, 'T'}});
}

// In this executable the symbol table holds full addresses, and reading must take off the
// section's address to get a relative value. For text_sym, 0x400014 less a .text address of
// 0x400000 leaves 0x14.
TEST(MipsSymbols, TextAndDataIndicesHoldAddresses) {
  MipsFile f("shn-exec");
  ASSERT_TRUE(f.recognise());
  check_symbols(f, {{"text_sym", ".text", 0x14, 0, 'T'}, {"data_sym", ".data", 0x8, 0, 'D'}});
  symbol_info info;
  // Adds the section address back, which shows that the subtraction on reading loses nothing.
  kix_symbol_info(find_symbol(f.symbols(), "text_sym"), &info);
  EXPECT_EQ(info.value, 0x400014u);
}

// The small and allocated common sections are single objects for the whole process, even across
// ELF classes. Code may compare them by pointer, but a change made through one descriptor is seen
// by the others.
TEST(MipsSymbols, CommonSectionsAreSharedByEveryDescriptor) {
  MipsFile a("shn-o32.o");
  MipsFile b("shn-n64.o");
  ASSERT_TRUE(a.recognise());
  ASSERT_TRUE(b.recognise());
  asection *sa = find_symbol(a.symbols(), "scommon_sym")->section;
  asection *sb = find_symbol(b.symbols(), "scommon_sym")->section;
  EXPECT_EQ(sa, sb);
  EXPECT_EQ(sa, mips_elf_scommon_section());
  EXPECT_EQ(sa->flags, static_cast<flagword>(SEC_IS_COMMON));
  // The section is its own output section, so code that follows output_section from a common
  // symbol arrives at a valid section without any link having set it up.
  EXPECT_EQ(sa->output_section, sa);
  ASSERT_NE(sa->symbol, nullptr);
  EXPECT_STREQ(sa->symbol->name, ".scommon");
  EXPECT_EQ(sa->symbol->flags, static_cast<flagword>(KIX_SYM_SECTION_SYM));
  EXPECT_EQ(sa->symbol->section, sa);
  asection *ac = mips_elf_acommon_section();
  EXPECT_EQ(ac, find_symbol(b.symbols(), "acommon_sym")->section);
  // Allocated, but without SEC_IS_COMMON. This is why symbols in .acommon are classed 'B', like
  // zero-filled data, and not 'C'.
  EXPECT_EQ(ac->flags, static_cast<flagword>(SEC_ALLOC));
  EXPECT_STREQ(ac->symbol->name, ".acommon");
}

// "$L12" is a local label for the 32-bit vector only, while the special-symbol answer is the same
// for both vectors. The last row is a near miss: "_.L_3" matches but "_.L", without the second
// underscore, does not.
TEST(MipsSymbols, LocalLabelsAndSpecialSymbols) {
  MipsFile f32("shn-o32.o");
  MipsFile f64("shn-n64.o");
  ASSERT_TRUE(f32.recognise());
  ASSERT_TRUE(f64.recognise());
  const struct {
    const char *name;
    bool label32, label64, special;
  } cases[] = {
      {"$L12", true, false, false}, {".L12", true, true, true},   {"..x", true, true, true},
      {"_.L_3", true, true, true},  {"L12", false, false, false}, {"_.L", false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f32.get()->xvec->_kix_is_local_label_name(f32.get(), c.name), c.label32);
    EXPECT_EQ(f64.get()->xvec->_kix_is_local_label_name(f64.get(), c.name), c.label64);
    // Only the name is filled in, so the hook has to answer from the name alone.
    asymbol s{};
    s.name = c.name;
    EXPECT_EQ(f32.get()->xvec->_kix_is_target_special_symbol(f32.get(), &s), c.special);
    EXPECT_EQ(f64.get()->xvec->_kix_is_target_special_symbol(f64.get(), &s), c.special);
  }
}

TEST(MipsSymbols, DynamicSymbolsOfSharedObjects) {
  for (const char *file : {"lib-o32be.so", "lib-n64le.so"}) {
    SCOPED_TRACE(file);
    MipsFile f(file);
    ASSERT_TRUE(f.recognise());
    std::vector<asymbol *> dyn = f.symbols(true);
    // An exact count, so an extra entry, such as the table's leading null symbol, would fail even
    // if all four names were found.
    ASSERT_EQ(dyn.size(), 4u);
    const struct {
      const char *name;
      const char *section;
      char letter;
      // 0 means that the address is not checked, as for lib_small and lib_undef.
      kix_vma address;
    } cases[] = {{"lib_func", ".text", 'T', 0x1000},
                 {"lib_data", ".data", 'D', 0x2000},
                 {"lib_small", ".sdata", 'G', 0},
                 {"lib_undef", "*UND*", 'U', 0}};
    for (const auto &c : cases) {
      asymbol *s = find_symbol(dyn, c.name);
      ASSERT_NE(s, nullptr) << c.name;
      EXPECT_STREQ(s->section->name, c.section) << c.name;
      EXPECT_EQ(kix_decode_symclass(s), c.letter) << c.name;
      if (c.address) {
        symbol_info info;
        kix_symbol_info(s, &info);
        EXPECT_EQ(info.value, c.address) << c.name;
      }
    }
  }
}

// Under IRIX conventions a plain local counts as global and only a section symbol does not. The
// traditional vector goes by the flags: global, weak or unique. Undefined and common symbols are
// global for both by their section, even with no flags set.
TEST(MipsSymbols, GlobalnessOnWriting) {
  kix irix{}, trad{};
  irix.xvec = &kix_elf32_bigmips_vec;
  trad.xvec = &kix_elf32_tradbigmips_vec;
  asection data{};
  data.name = ".data";
  const struct {
    flagword flags;
    asection *section;
    bool irix, trad;
  } cases[] = {
      {KIX_SYM_LOCAL, &data, true, false},
      {KIX_SYM_GLOBAL, &data, true, true},
      {KIX_SYM_WEAK, &data, true, true},
      {KIX_SYM_UNIQUE, &data, true, true},
      {KIX_SYM_LOCAL | KIX_SYM_SECTION_SYM, &data, false, false},
      {0, kix_und_section_ptr, true, true},
      {0, kix_com_section_ptr, true, true},
  };
  for (const auto &c : cases) {
    asymbol s{};
    s.flags = c.flags;
    s.section = c.section;
    EXPECT_EQ(mips_elf_sym_is_global(&irix, &s), c.irix) << std::hex << c.flags;
    EXPECT_EQ(mips_elf_sym_is_global(&trad, &s), c.trad) << std::hex << c.flags;
  }
}

// ===========================================================================
// Sections on reading.

TEST(MipsSections, RegisterInformationSetsTheGpValue) {
  // The value comes from .reginfo or from an options section, whichever the file has. The first
  // row stores the 32-bit word 0x80001000; its top bit is set, so widening it to 64 bits fills the
  // upper half with ones. A file whose value is 0 reads the same as one that records none.
  const struct {
    const char *file;
    kix_vma gp;
  } cases[] = {
      {"shn-o32.o", 0xffffffff80001000ull},  // sign-extended
      {"exec-o32be", 0x418000},              // .reginfo of an executable
      {"exec-n64be", 0x418000},              // .MIPS.options of an executable
      {"lib-o32le.so", 0xc000},
      {"options-gp-n64.o", 0x1234},
      {"syms-o32be.o", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    MipsFile f(c.file);
    ASSERT_TRUE(f.recognise());
    EXPECT_EQ(_kix_get_gp_value(f.get()), c.gp);
    // A well-formed options section must be walked to its end without the warning about an
    // undersized option.
    EXPECT_EQ(f.errors().count("option size"), 0);
  }
}

TEST(MipsSections, TypesAndFlagsOfMipsSections) {
  MipsFile f("shn-o32.o");
  ASSERT_TRUE(f.recognise());
  asection *reginfo = kix_get_section_by_name(f.get(), ".reginfo");
  ASSERT_NE(reginfo, nullptr);
  // The mask keeps only the link-once bits, so the check doesn't depend on the other flags of the
  // section.
  EXPECT_EQ(reginfo->flags & 0xe0000u, 0xa0000u);  // link once, same size
  EXPECT_EQ(elf_section_type(reginfo), SHT_MIPS_REGINFO);
  // MIPS section data was made for every section.
  EXPECT_EQ(mips_elf_section_data(reginfo)->u.tdata, nullptr);
}

// A processor-specific type is accepted only together with a name that belongs to it. Some names
// must match in full (".liblistx" is refused), others are prefixes (".MIPS.content.x" passes), and
// ".gptab" fails for want of the dot that ".gptab.sdata" has. Register information must also have
// the right size, so 28 and 0 fail under the proper name, and 24 fails under the wrong one.
TEST(MipsSections, MipsTypesNeedTheirNames) {
  MipsFile f("shn-o32.o");
  ASSERT_TRUE(f.recognise());
  const struct {
    unsigned int type;
    const char *name;
    kix_size_type size;
    bool accepted;
  } cases[] = {
      {SHT_MIPS_LIBLIST, ".liblist", 0, true},
      {SHT_MIPS_LIBLIST, ".liblistx", 0, false},
      {SHT_MIPS_MSYM, ".msym", 0, true},
      {SHT_MIPS_CONFLICT, ".conflict", 0, true},
      {SHT_MIPS_GPTAB, ".gptab.sdata", 0, true},
      {SHT_MIPS_GPTAB, ".gptab", 0, false},
      {SHT_MIPS_UCODE, ".ucode", 0, true},
      {SHT_MIPS_DEBUG, ".mdebug", 0, true},
      {SHT_MIPS_DEBUG, ".mdebug.abi32", 0, false},
      {SHT_MIPS_REGINFO, ".reginfo", 28, false},
      {SHT_MIPS_REGINFO, ".reginfo", 0, false},
      {SHT_MIPS_REGINFO, ".options", 24, false},
      {SHT_MIPS_IFACE, ".MIPS.interfaces", 0, true},
      {SHT_MIPS_CONTENT, ".MIPS.content.x", 0, true},
      {SHT_MIPS_OPTIONS, ".options", 0, true},
      {SHT_MIPS_OPTIONS, ".MIPS.options", 0, true},
      {SHT_MIPS_OPTIONS, ".MIPS.optionsx", 0, false},
      {SHT_MIPS_DWARF, ".debug_info", 0, true},
      {SHT_MIPS_DWARF, ".zdebug_line", 0, true},
      {SHT_MIPS_DWARF, ".debug", 0, false},
      {SHT_MIPS_SYMBOL_LIB, ".MIPS.symlib", 0, true},
      {SHT_MIPS_EVENTS, ".MIPS.events.text", 0, true},
      {SHT_MIPS_EVENTS, ".MIPS.post_rel.text", 0, true},
      {SHT_MIPS_EVENTS, ".events", 0, false},
      // Other processor types are made by the generic rule.
      {SHT_MIPS_ABIFLAGS, ".MIPS.abiflags", 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A made-up header with just a type and a size. With size 0 the accepted types have no
    // contents to read, so the file behind the descriptor doesn't need to contain them.
    Elf_Internal_Shdr hdr{};
    hdr.sh_type = c.type;
    hdr.sh_size = c.size;
    EXPECT_EQ(_kix_mips_elf_section_from_shdr(f.get(), &hdr, c.name, 1), c.accepted);
    // A refusal must leave no section behind, and an acceptance must link the new one to the
    // header; otherwise the return value and the header would disagree.
    EXPECT_EQ(hdr.kix_section != nullptr, c.accepted);
    if (c.accepted && c.type == SHT_MIPS_DEBUG) {
      // .mdebug holds debugging data, and the flag lets tools that strip such data find it.
      EXPECT_TRUE(hdr.kix_section->flags & SEC_DEBUGGING);
    }
  }
}

// Calls the format hook of the named vector directly. Ordinary recognition could go on to another
// vector after the refusal, and this test is about the refusal itself and the single message that
// goes with it.
TEST(MipsSections, RegisterInformationOfTheWrongSizeIsRefused) {
  MipsFile f("reginfo-28.o", "elf32-bigmips");
  ASSERT_NE(f.get(), nullptr);
  EXPECT_FALSE(f.get()->xvec->_kix_check_format[kix_object](f.get()));
  EXPECT_EQ(f.errors().count("processor specific section"), 1);
}

// An option's size includes its own 8-byte header, so 4 cannot be right. Stepping on by such a
// size would land inside the header, and a size of 0 would never advance, which is why the walk
// has to stop there.
TEST(MipsSections, TooSmallOptionWarnsAndStopsTheWalk) {
  const struct {
    const char *file;
    const char *target;
    const char *section;
  } cases[] = {
      {"options-small-o32.o", nullptr, ".options"},
      // The MIPS vector reads the options, then refuses the n32 file.
      {"options-small-n32.o", nullptr, ".MIPS.options"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    MipsFile f(c.file, c.target);
    ASSERT_TRUE(f.recognise());
    // Exactly one report is required, and the ASSERT also makes sure that the first message exists
    // before it is read below.
    ASSERT_EQ(f.errors().count("option size"), 1);
    const kix_test::message &m = f.errors()[0];
    // Both the raw format and the expanded text are compared: the format pins the wording, and the
    // text shows that %B becomes the file's path and that the section and size are passed in the
    // right order.
    EXPECT_EQ(m.format, "%B: Warning: bad `%s' option size %u smaller than its header");
    EXPECT_EQ(m.text, kix_test::fixture_path("mips", c.file) + ": Warning: bad `" + c.section +
                          "' option size 4 smaller than its header");
    EXPECT_EQ(_kix_get_gp_value(f.get()), 0u);  // the register information after it is not read
  }
}

// The option's header is present, but its register information runs beyond the section. The value
// stays 0 and, unlike for an undersized option, nothing is reported.
TEST(MipsSections, RegisterInformationPastTheSectionEndIsNotRead) {
  for (const char *file : {"options-cut-o32.o", "options-cut-n64.o"}) {
    SCOPED_TRACE(file);
    MipsFile f(file);
    ASSERT_TRUE(f.recognise());
    EXPECT_EQ(_kix_get_gp_value(f.get()), 0u);
    EXPECT_EQ(f.errors().size(), 0u);
  }
}

// ===========================================================================
// Output headers.

struct fake_row {
  // The first four fields describe the section and the descriptor being written; the last four are
  // what the header must contain afterwards.
  const char *name;
  kix_size_type size;
  const kix_target *vec;
  bool dynamic;
  unsigned int type;
  kix_vma flags;
  kix_vma entsize;
  unsigned int info;
};

// Type and flags follow from the name, but several entry sizes also depend on the vector and on
// DYNAMIC. .reginfo gets 1 only for a non-dynamic IRIX file and 24 otherwise; .mdebug gets 0 only
// for a dynamic IRIX file and 1 otherwise. For .liblist, sh_info counts whole 20-byte entries: 45
// / 20 gives 2, and the remaining 5 bytes are dropped.
TEST(MipsSections, OutputHeadersFromSectionNames) {
  const kix_target *irix = &kix_elf32_bigmips_vec;
  const kix_target *trad = &kix_elf32_tradbigmips_vec;
  // Headers start as SHT_PROGBITS, flags SHF_ALLOC, entsize 4.
  const fake_row rows[] = {
      {".liblist", 45, irix, false, SHT_MIPS_LIBLIST, SHF_ALLOC, 4, 2},
      {".conflict", 0, irix, false, SHT_MIPS_CONFLICT, SHF_ALLOC, 4, 0},
      {".gptab.sdata", 0, irix, false, SHT_MIPS_GPTAB, SHF_ALLOC, 8, 0},
      {".mdebug", 0, irix, false, SHT_MIPS_DEBUG, SHF_ALLOC, 1, 0},
      {".mdebug", 0, irix, true, SHT_MIPS_DEBUG, SHF_ALLOC, 0, 0},
      {".mdebug", 0, trad, true, SHT_MIPS_DEBUG, SHF_ALLOC, 1, 0},
      {".reginfo", 24, irix, false, SHT_MIPS_REGINFO, SHF_ALLOC, 1, 0},
      {".reginfo", 24, irix, true, SHT_MIPS_REGINFO, SHF_ALLOC, 24, 0},
      {".reginfo", 24, trad, false, SHT_MIPS_REGINFO, SHF_ALLOC, 24, 0},
      {".hash", 0, irix, true, SHT_PROGBITS, SHF_ALLOC, 0, 0},
      {".hash", 0, trad, true, SHT_PROGBITS, SHF_ALLOC, 4, 0},
      {".sdata", 0, trad, false, SHT_PROGBITS, SHF_ALLOC | SHF_MIPS_GPREL, 4, 0},
      {".got", 0, irix, false, SHT_PROGBITS, SHF_ALLOC | SHF_MIPS_GPREL, 4, 0},
      {".MIPS.interfaces", 0, irix, false, SHT_MIPS_IFACE, SHF_ALLOC | SHF_MIPS_NOSTRIP, 4, 0},
      {".MIPS.content.text", 0, irix, false, SHT_MIPS_CONTENT, SHF_ALLOC | SHF_MIPS_NOSTRIP, 4, 0},
      {".options", 0, irix, false, SHT_MIPS_OPTIONS, SHF_ALLOC | SHF_MIPS_NOSTRIP, 1, 0},
      {".debug_frame", 0, irix, false, SHT_MIPS_DWARF, SHF_ALLOC | SHF_MIPS_NOSTRIP, 4, 0},
      {".debug_frame", 0, trad, false, SHT_MIPS_DWARF, SHF_ALLOC, 4, 0},
      {".zdebug_info", 0, irix, false, SHT_MIPS_DWARF, SHF_ALLOC, 4, 0},
      {".MIPS.symlib", 0, irix, false, SHT_MIPS_SYMBOL_LIB, SHF_ALLOC, 4, 0},
      {".MIPS.post_rel", 0, irix, false, SHT_MIPS_EVENTS, SHF_ALLOC | SHF_MIPS_NOSTRIP, 4, 0},
      {".msym", 0, irix, false, SHT_MIPS_MSYM, SHF_ALLOC, 8, 0},
      {".text", 0, irix, false, SHT_PROGBITS, SHF_ALLOC, 4, 0},
  };
  for (const fake_row &r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.vec->name + (r.dynamic ? " dynamic" : ""));
    kix akix{};
    akix.xvec = r.vec;
    // Set by hand, as this flag is what tells a dynamic object from an ordinary one in the rules
    // for .mdebug, .reginfo and .hash.
    akix.flags = r.dynamic ? DYNAMIC : 0;
    asection sec{};
    sec.name = r.name;
    sec.size = r.size;
    Elf_Internal_Shdr hdr{};
    hdr.sh_type = SHT_PROGBITS;
    hdr.sh_flags = SHF_ALLOC;
    // Neither 0 nor any size the function sets for these rows, so a 4 in the result means the
    // field was left alone, and a 0 means it was cleared on purpose.
    hdr.sh_entsize = 4;
    EXPECT_TRUE(_kix_mips_elf_fake_sections(&akix, &hdr, &sec));
    EXPECT_EQ(hdr.sh_type, r.type);
    EXPECT_EQ(hdr.sh_flags, r.flags);
    EXPECT_EQ(hdr.sh_entsize, r.entsize);
    EXPECT_EQ(hdr.sh_info, r.info);
  }
}

// Maps a section back to its reserved symbol index by name, the reverse of what reading a symbol
// does. No descriptor is needed, hence the null.
TEST(MipsSections, IndicesOfTheCommonSections) {
  const struct {
    const char *name;
    bool known;
    unsigned int index;
  } cases[] = {
      {".scommon", true, SHN_MIPS_SCOMMON}, {".acommon", true, SHN_MIPS_ACOMMON}, {".text", false, 0}};
  for (const auto &c : cases) {
    asection sec{};
    sec.name = c.name;
    // Starts at 0 so that the .text row also shows that the index is not written when the section
    // is unknown.
    int index = 0;
    EXPECT_EQ(_kix_mips_elf_section_from_kix_section(nullptr, &sec, &index), c.known) << c.name;
    EXPECT_EQ(static_cast<unsigned int>(index), c.index) << c.name;
  }
}

// A descriptor being written, over a temporary file.
class OutputFile {
 public:
  explicit OutputFile(const char *target) {
    // A writable array, not a string constant, because mkstemp replaces the X characters in place.
    // The path is copied only after that call for the same reason.
    char tmpl[] = "/tmp/mips_test_XXXXXX";
    const int fd = mkstemp(tmpl);
    // Only the unique name is wanted. The library opens the file again by its path, so this
    // descriptor would otherwise stay open for the whole run.
    if (fd >= 0) close(fd);
    path_ = tmpl;
    akix_ = kix_openw(path_.c_str(), target);
    // A refused format leaves get() returning null, just as a failed open does, so tests need one
    // check for both.
    if (akix_ && !kix_set_format(akix_, kix_object)) akix_ = nullptr;
  }
  ~OutputFile() {
    // Closed before the file is removed, because closing may still write to it.
    if (akix_) kix_close(akix_);
    std::remove(path_.c_str());
  }
  kix *get() const { return akix_; }
  // The bytes written so far.
  std::string contents() {
    // Writes may be held in a buffer, and the file is read back through its path; without the
    // flush the newest bytes could be missing.
    kix_flush(akix_);
    return kix_test::file_bytes(path_);
  }

 private:
  std::string path_;
  kix *akix_ = nullptr;
};

// A record of any size but 24 must not be written into. Sizes 28 and 16 each raise one assertion,
// while 0 is passed over in silence. The call succeeds in every case, so a caller can't learn of
// the mismatch from the return value.
TEST(MipsSections, GpValueIsWrittenIntoRegisterInformationOfItsOwnSize) {
  // The handler is global to the library, so the previous one is kept and put back at the end of
  // the test.
  const auto old = kix_set_assert_handler(count_assertion);
  const struct {
    kix_size_type size;
    int assertions;
    std::size_t written;
  } cases[] = {
      {24, 0, 24},  // ri_gp_value at +20
      {28, 1, 0},   // reported, and nothing written past a wrong-sized record
      {16, 1, 0},
      {0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    OutputFile out("elf32-bigmips");
    ASSERT_NE(out.get(), nullptr);
    elf_tdata(out.get())->gp = 0x12345678;
    g_assertions = 0;
    // The offset stays 0, so the record starts at the beginning of the file. Writing 4 bytes at
    // +20 makes the file 24 bytes long, which is the expected length in the first row.
    Elf_Internal_Shdr hdr{};
    hdr.sh_type = SHT_MIPS_REGINFO;
    hdr.sh_size = c.size;
    EXPECT_TRUE(_kix_mips_elf_section_processing(out.get(), &hdr));
    EXPECT_EQ(g_assertions, c.assertions);
    const std::string bytes = out.contents();
    ASSERT_EQ(bytes.size(), c.written);
    if (c.written) {
      // Most significant byte first, in the order of the big-endian target. The length given to
      // std::string keeps the comparison to exactly four bytes.
      EXPECT_EQ(bytes.substr(20, 4), std::string("\x12\x34\x56\x78", 4));
    }
  }
  kix_set_assert_handler(old);
}

// The walk steps by the size byte of each option. In the first row an 8-byte option is skipped,
// then the register option's value lies after its 8-byte header and 20 bytes of masks: 8 + 28 =
// 36. In the 64-bit layout the value is 8 bytes wide and starts 24 bytes into the record, so 8 +
// 24 = 32.
TEST(MipsSections, GpValueIsWrittenIntoEachRegisterOption) {
  const struct {
    const char *target;
    std::vector<unsigned char> options;
    std::size_t at;
    std::string value;
  } cases[] = {
      // An empty option, then register information: 4 bytes at +28 of it.
      {"elf32-littlemips",
       {0, 8, 0, 0, 0, 0, 0, 0, 1, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       8 + 28,
       std::string("\x78\x56\x34\x12", 4)},
      // 64-bit: 8 bytes at +32.
      {"elf64-bigmips",
       {1, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       32,
       std::string("\0\0\0\0\x12\x34\x56\x78", 8)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    OutputFile out(c.target);
    ASSERT_NE(out.get(), nullptr);
    elf_tdata(out.get())->gp = 0x12345678;
    asection *sec = kix_make_section(out.get(), ".MIPS.options");
    ASSERT_NE(sec, nullptr);
    std::vector<unsigned char> contents = c.options;
    // The options are read from this cached copy, not from the file, which is still empty. The
    // buffer has to stay alive until the processing call has returned.
    mips_elf_section_data(sec)->u.tdata = contents.data();
    Elf_Internal_Shdr hdr{};
    hdr.sh_type = SHT_MIPS_OPTIONS;
    hdr.sh_size = contents.size();
    // Links the header to the section, which is the only way from the header to the cached
    // options.
    hdr.kix_section = sec;
    EXPECT_TRUE(_kix_mips_elf_section_processing(out.get(), &hdr));
    const std::string bytes = out.contents();
    // The value is the last field of the last option, so the file must end right after it. A
    // longer file would mean that something else was written too.
    ASSERT_EQ(bytes.size(), c.at + c.value.size());
    EXPECT_EQ(bytes.substr(c.at), c.value);
  }
}

// The header is corrected by section name just before it is written. 0x10000003 is GP-relative,
// allocated and writable; .srdata is read-only and so lacks the lowest bit. .rtproc is padded to
// its alignment, from 20 up to 32 for an alignment of 16. .sbss shows that an unlisted name is
// left as it was.
TEST(MipsSections, FinalTouchesBySectionName) {
  const struct {
    const char *name;
    unsigned int type_in;
    kix_vma flags_in, size_in, align;
    unsigned int type;
    kix_vma flags, size;
  } cases[] = {
      {".sdata", SHT_NOBITS, 0, 8, 4, SHT_PROGBITS, 0x10000003, 8},
      {".lit8", SHT_NOBITS, 0, 8, 4, SHT_PROGBITS, 0x10000003, 8},
      {".srdata", SHT_NOBITS, 0, 8, 4, SHT_PROGBITS, 0x10000002, 8},
      {".compact_rel", SHT_NOBITS, SHF_ALLOC, 8, 4, SHT_PROGBITS, 0, 8},
      {".rtproc", SHT_PROGBITS, SHF_ALLOC, 20, 16, SHT_PROGBITS, SHF_ALLOC, 32},
      {".sbss", SHT_NOBITS, SHF_ALLOC, 8, 4, SHT_NOBITS, SHF_ALLOC, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // No file stands behind this descriptor, so these adjustments must work on the header alone.
    kix akix{};
    akix.xvec = &kix_elf32_bigmips_vec;
    asection sec{};
    sec.name = c.name;
    Elf_Internal_Shdr hdr{};
    hdr.sh_type = c.type_in;
    hdr.sh_flags = c.flags_in;
    hdr.sh_size = c.size_in;
    hdr.sh_addralign = c.align;
    hdr.kix_section = &sec;
    EXPECT_TRUE(_kix_mips_elf_section_processing(&akix, &hdr));
    EXPECT_EQ(hdr.sh_type, c.type);
    EXPECT_EQ(hdr.sh_flags, c.flags);
    EXPECT_EQ(hdr.sh_size, c.size);
  }
}

// FreeBSD vectors keep 9 even when GNU symbols are present, whereas the VxWorks vector gives way
// to 3. The GNU rule must therefore not overwrite a value that the target has already claimed.
TEST(MipsSections, FreeBsdAndVxWorksHeadersGetTheirOsabi) {
  const struct {
    const kix_target *vec;
    bool gnu_symbols;
    unsigned char osabi;
  } cases[] = {
      {&kix_elf32_tradbigmips_freebsd_vec, false, 9},
      {&kix_elf32_tradbigmips_freebsd_vec, true, 9},
      {&kix_elf64_tradlittlemips_freebsd_vec, false, 9},
      {&kix_elf32_bigmips_vxworks_vec, false, 0},
      // Indirect functions and unique symbols need the GNU OSABI.
      {&kix_elf32_bigmips_vxworks_vec, true, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.vec->name) + (c.gnu_symbols ? " with GNU symbols" : ""));
    // The character at index 3 of the vector's name is '3' for elf32 and '6' for elf64, so the
    // borrowed descriptor has the same class as the vector under test.
    OutputFile out(c.vec->name[3] == '3' ? "elf32-bigmips" : "elf64-bigmips");
    ASSERT_NE(out.get(), nullptr);
    // The unlisted vectors cannot be named; carry one for the hook's sake.
    const kix_target *listed = out.get()->xvec;
    out.get()->xvec = c.vec;
    // A value that no row expects, so an expected 0 proves that the hook stored it and did not
    // just leave the byte alone.
    elf_elfheader(out.get())->e_ident[EI_OSABI] = 0x55;
    elf_tdata(out.get())->has_gnu_symbols = c.gnu_symbols;
    // Looked up after the swap, so the hook that runs belongs to the vector under test.
    get_elf_backend_data(out.get())->elf_backend_post_process_headers(out.get(), nullptr);
    EXPECT_EQ(elf_elfheader(out.get())->e_ident[EI_OSABI], c.osabi);
    // Put back before OutputFile closes the descriptor, so that closing runs with the vector it
    // was opened with.
    out.get()->xvec = listed;
  }
}

// ===========================================================================
// Call-frame address size.

TEST(MipsSections, CallFrameAddressSize) {
  // The steps below build on one another: the o32 descriptor is changed in place, and each check
  // depends on what the earlier lines set or cleared.
  MipsFile o32("shn-o32.o");
  MipsFile n64("shn-n64.o");
  ASSERT_TRUE(o32.recognise());
  ASSERT_TRUE(n64.recognise());
  asection *text32 = kix_get_section_by_name(o32.get(), ".text");
  asection *text64 = kix_get_section_by_name(n64.get(), ".text");
  EXPECT_EQ(_kix_mips_elf_eh_frame_address_size(n64.get(), text64), 8u);
  EXPECT_EQ(_kix_mips_elf_eh_frame_address_size(o32.get(), text32), 4u);
  // EABI64: decided by the marker sections, else by the first relocation.
  elf_elfheader(o32.get())->e_flags = E_MIPS_ABI_EABI64;
  // With neither a marker section nor a relocation there is nothing to decide by, and the answer
  // is 0, meaning that the size is unknown.
  EXPECT_EQ(_kix_mips_elf_eh_frame_address_size(o32.get(), text32), 0u);
  Elf_Internal_Rela rel{};
  // Symbol 1 with relocation type 18, R_MIPS_64. A 64-bit relocation in the section implies 8-byte
  // addresses.
  rel.r_info = elf32_r_info(1, 18);
  elf_section_data(text32)->relocs = &rel;
  text32->reloc_count = 1;
  EXPECT_EQ(_kix_mips_elf_eh_frame_address_size(o32.get(), text32), 8u);
  // Undone so that the marker section alone decides the next check, and so that the section
  // doesn't keep a pointer to a local variable.
  text32->reloc_count = 0;
  elf_section_data(text32)->relocs = nullptr;
  ASSERT_NE(kix_make_section(o32.get(), ".gcc_compiled_long64"), nullptr);
  EXPECT_EQ(_kix_mips_elf_eh_frame_address_size(o32.get(), text32), 8u);
  ASSERT_NE(kix_make_section(o32.get(), ".gcc_compiled_long32"), nullptr);
  // The two markers contradict each other, so the answer returns to 0 instead of favouring either
  // one.
  EXPECT_EQ(_kix_mips_elf_eh_frame_address_size(o32.get(), text32), 0u);
}

// ===========================================================================
// Core notes.

struct core_case {
  const char *file;
  // The readers are called directly, as each class has its own layout and its own pair of
  // functions.
  kix_boolean (*prstatus)(kix *, Elf_Internal_Note *);
  kix_boolean (*psinfo)(kix *, Elf_Internal_Note *);
  // Sizes are of the whole note descriptor, and the _at fields are byte offsets into it.
  unsigned int prstatus_size, signal_at, lwpid_at, reg_size, reg_at;
  unsigned int psinfo_size, program_at, command_at;
};

// The two layouts differ mainly in word size: the register block is 180 bytes against 360, which
// is 45 registers of 4 or 8 bytes. Ordinary object files will do as fixtures, since the readers
// get the note as an argument and need only a descriptor of the right class.
const core_case core_cases[] = {
    {"shn-o32.o", elf32_mips_grok_prstatus, elf32_mips_grok_psinfo, 256, 12, 24, 180, 72, 128, 32, 48},
    {"shn-n64.o", elf64_mips_grok_prstatus, elf64_mips_grok_psinfo, 480, 12, 32, 360, 112, 136, 40, 56},
};

// Stores the low N bytes of V with the most significant first, matching the big-endian fixtures:
// 77 in four bytes becomes 0, 0, 0, 77. The caller must leave room for N bytes at AT, as the
// vector is not grown.
void put_be(std::vector<char> &d, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; i++) d[at + i] = static_cast<char>(v >> (8 * (n - 1 - i)));
}

// An empty core record for AKIX, where the note readers leave what they find.
core_elf_obj_tdata *fresh_core(kix *akix) {
  // Zeroed memory, so a signal of 0 and a null program can be read as nothing recorded yet.
  auto *core = static_cast<core_elf_obj_tdata *>(kix_zalloc(akix, sizeof(core_elf_obj_tdata)));
  elf_tdata(akix)->core = core;
  return core;
}

// The descriptor's size selects the layout, so it has to match exactly. The short note comes
// first, on a fresh record, so that any field it changed would show.
TEST(MipsCoreNotes, ProcessStatus) {
  for (const core_case &c : core_cases) {
    SCOPED_TRACE(c.file);
    MipsFile f(c.file);
    ASSERT_TRUE(f.recognise());
    core_elf_obj_tdata *core = fresh_core(f.get());
    std::vector<char> desc(c.prstatus_size);
    put_be(desc, c.signal_at, 11, 2);
    put_be(desc, c.lwpid_at, 77, 4);
    Elf_Internal_Note note{};
    note.type = 1;
    note.descdata = desc.data();
    // Where the descriptor would lie in the file. The register section points into the file and
    // copies nothing, so its position is this plus the register offset: 0x100 + 72 = 0x148 for
    // o32.
    note.descpos = 0x100;
    // One byte short: ignored, nothing recorded.
    note.descsz = c.prstatus_size - 1;
    EXPECT_FALSE(c.prstatus(f.get(), &note));
    EXPECT_EQ(core->signal, 0);
    EXPECT_EQ(kix_get_section_by_name(f.get(), ".reg"), nullptr);
    note.descsz = c.prstatus_size;
    EXPECT_TRUE(c.prstatus(f.get(), &note));
    EXPECT_EQ(core->signal, 11);
    EXPECT_EQ(core->lwpid, 77);
    // Registers are filed under the thread's number and also under the plain name, both covering
    // the same bytes.
    for (const char *name : {".reg/77", ".reg"}) {
      asection *reg = kix_get_section_by_name(f.get(), name);
      ASSERT_NE(reg, nullptr) << name;
      EXPECT_EQ(reg->size, c.reg_size);
      EXPECT_EQ(reg->filepos, static_cast<file_ptr>(0x100 + c.reg_at));
    }
  }
}

// Here the note is made one byte too long, where the status test uses one that is too short; both
// must be refused.
TEST(MipsCoreNotes, ProcessInformation) {
  for (const core_case &c : core_cases) {
    SCOPED_TRACE(c.file);
    MipsFile f(c.file);
    ASSERT_TRUE(f.recognise());
    core_elf_obj_tdata *core = fresh_core(f.get());
    std::vector<char> desc(c.psinfo_size);
    // The command follows directly, at 32 + 16 = 48 or 40 + 16 = 56, so a reader that ran on to
    // the next NUL would append it to the program name.
    std::memcpy(&desc[c.program_at], "a-program-name-longer", 16);  // fills the field: no NUL
    // The trailing space must be gone from the result. The zeroed buffer supplies the NUL after
    // it.
    std::memcpy(&desc[c.command_at], "prog arg ", 9);
    Elf_Internal_Note note{};
    note.type = 3;
    note.descdata = desc.data();
    note.descsz = c.psinfo_size + 1;
    EXPECT_FALSE(c.psinfo(f.get(), &note));
    EXPECT_EQ(core->program, nullptr);
    note.descsz = c.psinfo_size;
    EXPECT_TRUE(c.psinfo(f.get(), &note));
    EXPECT_STREQ(core->program, "a-program-name-l");
    EXPECT_STREQ(core->command, "prog arg");
  }
}

}  // namespace
