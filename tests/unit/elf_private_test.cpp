// Whole-file private data of the ELF vectors: printing program headers and
// the dynamic section, copying the header data to an output, and setting
// the architecture (tests/fixtures/mips).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "elfxx-mips.h"
#include "kix_test_support.h"

namespace {

using kix_test::fixture_path;
using kix_test::open_and_probe;

// What the vector's printer writes, and whether it succeeded.
struct printed {
  bool ok;
  std::string text;
};

printed print_private(kix *k) {
  char *buf = nullptr;
  std::size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  if (!f) return {false, "<no stream>"};
  const bool ok = k->xvec->_kix_print_private_kix_data(k, f);
  // open_memstream brings buf and len up to date only on a flush or a close, so the stream is
  // closed before they are read. The buffer then belongs to the caller and is freed once its bytes
  // are copied into the string.
  std::fclose(f);
  printed p{ok, std::string(buf, len)};
  std::free(buf);
  return p;
}

// The printout of K as though its program headers were PH (COUNT of them).
printed print_with_phdrs(kix *k, Elf_Internal_Phdr *ph, unsigned int count) {
  // Both fields must change together: the printer walks e_phnum entries from phdr, so a count left
  // from the file could run past the end of ph. The callers pass arrays from their own stack
  // frames, so the old pointer and count go back before returning and the descriptor never keeps a
  // pointer to a dead array.
  Elf_Internal_Phdr *saved = elf_tdata(k)->phdr;
  const unsigned int saved_count = elf_elfheader(k)->e_phnum;
  elf_tdata(k)->phdr = ph;
  elf_elfheader(k)->e_phnum = count;
  const printed p = print_private(k);
  elf_tdata(k)->phdr = saved;
  elf_elfheader(k)->e_phnum = saved_count;
  return p;
}

struct dyn_line {
  // Borrowed, not owned: it points to a string literal in the tables below, or into the store that
  // with_generic_names fills.
  const char *name;
  unsigned long long value;
};

// The dynamic section lines of a tag-name column and a value as wide as
// the file's addresses.
std::string dynamic_text(const std::vector<dyn_line> &lines, bool is64) {
  // The printer puts an empty line before the heading, so the expected text starts with a newline.
  std::string s = "\nDynamic Section:\n";
  for (const dyn_line &l : lines) {
    // The longest line is the 64-bit one: 2 blanks, 20 columns of name, a blank, 0x, 16 digits and
    // the newline make 42 characters. {"REL", 0x3128} in the 32-bit form gives REL padded to 20
    // columns, then 0x00003128.
    char buf[80];
    if (is64)
      std::snprintf(buf, sizeof buf, "  %-20s 0x%016llx\n", l.name, l.value);
    else
      std::snprintf(buf, sizeof buf, "  %-20s 0x%08llx\n", l.name, l.value);
    s += buf;
  }
  return s;
}

TEST(ElfPrivatePrint, RelocatableObjectPrintsNothing) {
  // Naming elf32-big makes the generic vector do the printing. The MIPS vector adds a line of
  // private flags, as the shared-library rows below show.
  kix *k = open_and_probe(fixture_path("mips", "syms-o32be.o"), "elf32-big");
  ASSERT_NE(k, nullptr);
  const printed p = print_private(k);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.text, "");
  kix_close(k);
}

TEST(ElfPrivatePrint, ProgramHeaderLines) {
  kix *k = open_and_probe(fixture_path("mips", "syms-o32be.o"), "elf32-big");
  ASSERT_NE(k, nullptr);
  // Types no name table knows, so the number is printed.
  Elf_Internal_Phdr ph[2] = {
      {0x12345, 0x6, 0x34, 0x1000, 0x2000, 0x10, 0x20, 0x1000},
      {0x60000001, 0x10000005, 0, 0, 0, 0, 0, 0},
  };
  const printed p = print_with_phdrs(k, ph, 2);
  EXPECT_TRUE(p.ok);
  // The type is right-aligned in 8 columns, so 0x12345 gets one blank, while 0x60000001 is 10 wide
  // and overflows. An alignment of 0x1000 prints as the power 2**12, and 0 prints as 2**0. Flags
  // 0x6 give rw-; 0x10000005 gives r-x, and the bits outside read, write and execute follow in hex
  // as 10000000.
  EXPECT_EQ(p.text,
            "\nProgram Header:\n"
            " 0x12345 off    0x00000034 vaddr 0x00001000 paddr 0x00002000 align 2**12\n"
            "         filesz 0x00000010 memsz 0x00000020 flags rw-\n"
            "0x60000001 off    0x00000000 vaddr 0x00000000 paddr 0x00000000 align 2**0\n"
            "         filesz 0x00000000 memsz 0x00000000 flags r-x 10000000\n");
  kix_close(k);
}

// Named types print their name right-aligned in the type column; the
// neighbours of the named ranges have none and print their number.
TEST(ElfPrivatePrint, ProgramHeaderTypeNames) {
  kix *k = open_and_probe(fixture_path("mips", "syms-o32be.o"), "elf32-big");
  ASSERT_NE(k, nullptr);
  // 8 comes right after PT_TLS (7), and 0x6474e553 right after PT_GNU_RELRO (0x6474e552). A name
  // table that reached one entry too far would show up here.
  const unsigned int types[] = {PT_LOAD, PT_TLS, 8, PT_GNU_EH_FRAME, PT_GNU_RELRO, 0x6474e553};
  Elf_Internal_Phdr ph[6] = {};
  for (int i = 0; i < 6; i++) {
    ph[i].p_type = types[i];
    ph[i].p_flags = PF_R;
  }
  const printed p = print_with_phdrs(k, ph, 6);
  EXPECT_TRUE(p.ok);
  const std::string rest =
      " off    0x00000000 vaddr 0x00000000 paddr 0x00000000 align 2**0\n"
      "         filesz 0x00000000 memsz 0x00000000 flags r--\n";
  EXPECT_EQ(p.text,
            "\nProgram Header:\n"
            "    LOAD" +
                rest + "     TLS" + rest + "     0x8" + rest + "EH_FRAME" + rest + "   RELRO" + rest +
                "0x6474e553" + rest);
  kix_close(k);
}

// The dynamic entries of the shared-library fixtures (read from their
// .dynamic sections): the same tags in both, the values of each class.
const std::vector<dyn_line> o32_dynamic = {
    {"REL", 0x3128},
    {"RELSZ", 0x8},
    {"RELENT", 0x8},
    {"SYMTAB", 0x3000},
    {"SYMENT", 0x10},
    {"STRTAB", 0x3050},
    {"STRSZ", 0x27},
    {"HASH", 0x3078},
    {"MIPS_RLD_VERSION", 0x1},
    {"MIPS_FLAGS", 0x2},
    {"MIPS_BASE_ADDRESS", 0x0},
    {"MIPS_SYMTABNO", 0x5},
    {"MIPS_LOCAL_GOTNO", 0x2},
    {"MIPS_GOTSYM", 0x4},
    {"PLTGOT", 0x4000},
};
// The entry sizes explain the addresses. Five symbols of 0x18 bytes from 0x3000 end at 0x3078,
// where STRTAB starts; in the 32-bit table five of 0x10 bytes end at 0x3050. RELSZ equals RELENT
// in both tables, so each library has one dynamic relocation.
const std::vector<dyn_line> n64_dynamic = {
    {"REL", 0x31d0},
    {"RELSZ", 0x10},
    {"RELENT", 0x10},
    {"SYMTAB", 0x3000},
    {"SYMENT", 0x18},
    {"STRTAB", 0x3078},
    {"STRSZ", 0x27},
    {"HASH", 0x30a0},
    {"MIPS_RLD_VERSION", 0x1},
    {"MIPS_FLAGS", 0x2},
    {"MIPS_BASE_ADDRESS", 0x0},
    {"MIPS_SYMTABNO", 0x5},
    {"MIPS_LOCAL_GOTNO", 0x2},
    {"MIPS_GOTSYM", 0x4},
    {"PLTGOT", 0x4000},
};

// The generic names of the MIPS tags are their numbers.
std::vector<dyn_line> with_generic_names(std::vector<dyn_line> lines, std::vector<std::string> &store) {
  // The names set below point into the strings of store, so it must not reallocate while it grows.
  // At most one string is added per line, so this reserve is enough. The caller has to keep store
  // alive as long as it uses the returned lines.
  store.reserve(lines.size());
  for (dyn_line &l : lines) {
    const std::string n = l.name;
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test. Tags such as REL or PLTGOT keep their names.
    if (n.rfind("MIPS_", 0) != 0) continue;
    static const std::pair<const char *, const char *> numbers[] = {
        {"MIPS_RLD_VERSION", "0x70000001"},  {"MIPS_FLAGS", "0x70000005"},
        {"MIPS_BASE_ADDRESS", "0x70000006"}, {"MIPS_SYMTABNO", "0x70000011"},
        {"MIPS_LOCAL_GOTNO", "0x7000000a"},  {"MIPS_GOTSYM", "0x70000013"}};
    for (const auto &p : numbers)
      if (n == p.first) store.push_back(p.second);
    // back() is the string just pushed only because each MIPS_ name in the two tables has a row in
    // numbers. A new MIPS_ tag in those tables needs a row there as well.
    l.name = store.back().c_str();
  }
  return lines;
}

TEST(ElfPrivatePrint, DynamicSectionOfSharedLibraries) {
  const struct {
    const char *file;
    const char *target;  // null: the file's own MIPS vector
    bool is64;
    // False for the generic vectors, which print the MIPS tags as numbers.
    bool mips_names;
    // Empty where the vector prints no private flags after the dynamic section.
    const char *flags_line;
  } rows[] = {
      {"lib-o32be.so", nullptr, false, true,
       "private flags = 70001006: [abi=O32] [mips32r2] [not 32bitmode] [PIC] [CPIC]\n"},
      {"lib-o32le.so", nullptr, false, true,
       "private flags = 70001006: [abi=O32] [mips32r2] [not 32bitmode] [PIC] [CPIC]\n"},
      {"lib-n64le.so", nullptr, true, true,
       "private flags = 80000006: [abi=64] [mips64r2] [not 32bitmode] [PIC] [CPIC]\n"},
      {"lib-n64be.so", nullptr, true, true,
       "private flags = 80000006: [abi=64] [mips64r2] [not 32bitmode] [PIC] [CPIC]\n"},
      {"lib-o32be.so", "elf32-big", false, false, ""},
      {"lib-n64le.so", "elf64-little", true, false, ""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.file) + (row.target ? row.target : ""));
    kix *k = open_and_probe(fixture_path("mips", row.file), row.target);
    ASSERT_NE(k, nullptr);
    // Only the dynamic section: the program-header type names are another
    // module's.
    Elf_Internal_Phdr *saved = elf_tdata(k)->phdr;
    // With no program headers the printout starts at the dynamic section. The saved pointer goes
    // back before the descriptor is closed.
    elf_tdata(k)->phdr = nullptr;
    const printed p = print_private(k);
    elf_tdata(k)->phdr = saved;
    std::vector<std::string> store;
    const std::vector<dyn_line> &lines = row.is64 ? n64_dynamic : o32_dynamic;
    const std::string expected =
        dynamic_text(row.mips_names ? lines : with_generic_names(lines, store), row.is64) + row.flags_line;
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.text, expected);
    kix_close(k);
  }
}

// tests/fixtures/elf-private/make_fixtures.sh: versions V1 and V2 besides
// the base version, and a SONAME string entry.
TEST(ElfPrivatePrint, SonameAndVersionDefinitions) {
  kix *k = open_and_probe(fixture_path("elf-private", "libvers-o32be.so"));
  ASSERT_NE(k, nullptr);
  Elf_Internal_Phdr *saved = elf_tdata(k)->phdr;
  elf_tdata(k)->phdr = nullptr;
  const printed p = print_private(k);
  elf_tdata(k)->phdr = saved;
  EXPECT_TRUE(p.ok);
  // SONAME prints its string where the other tags print a number. VERDEFNUM 3 matches the three
  // definition lines, each giving index, flags, name hash and name. The hash is the ELF one: for
  // V1, 0x56 * 16 + 0x31 = 0x591. The flags word ends in 7 rather than the 6 of lib-o32be.so, and
  // that extra bit prints as [noreorder].
  EXPECT_EQ(p.text,
            "\nDynamic Section:\n"
            "  SONAME               libvers.so\n"
            "  SYMTAB               0x00000168\n"
            "  SYMENT               0x00000010\n"
            "  STRTAB               0x0000029c\n"
            "  STRSZ                0x00000018\n"
            "  HASH                 0x000001f4\n"
            "  VERSYM               0x00000198\n"
            "  VERDEF               0x000001a0\n"
            "  VERDEFNUM            0x00000003\n"
            "  MIPS_RLD_VERSION     0x00000001\n"
            "  MIPS_FLAGS           0x00000002\n"
            "  MIPS_BASE_ADDRESS    0x00000000\n"
            "  MIPS_SYMTABNO        0x00000003\n"
            "  MIPS_LOCAL_GOTNO     0x00000002\n"
            "  MIPS_GOTSYM          0x00000003\n"
            "  PLTGOT               0x000202e0\n"
            "\nVersion definitions:\n"
            "1 0x01 0x0cce8a0f libvers.so\n"
            "2 0x00 0x00000591 V1\n"
            "3 0x00 0x00000592 V2\n"
            "private flags = 70001007: [abi=O32] [mips32r2] [not 32bitmode] [noreorder] [PIC] [CPIC]\n");
  kix_close(k);
}

TEST(ElfPrivatePrint, NeededNameBeyondStringTableFails) {
  kix *k = open_and_probe(fixture_path("mips", "lib-o32be.so"), "elf32-big");
  ASSERT_NE(k, nullptr);
  // Turn the first entry into a NEEDED entry naming an offset past the end
  // of the dynamic string table.
  asection *dyn = kix_get_section_by_name(k, ".dynamic");
  ASSERT_NE(dyn, nullptr);
  kix_byte *contents = nullptr;
  ASSERT_TRUE(kix_malloc_and_get_section(k, dyn, &contents));
  // A 32-bit dynamic entry is a 4-byte tag followed by a 4-byte value. Tag 1 is DT_NEEDED, and the
  // offset 0x100000 lies far beyond the table's STRSZ of 0x27. Writing through the vector's own
  // put routine keeps the file's byte order.
  k->xvec->kix_h_putx32(1, contents);
  k->xvec->kix_h_putx32(0x100000, contents + 4);
  // The reader takes the section's kept contents when it has them.
  dyn->contents = contents;
  dyn->flags |= SEC_IN_MEMORY;
  printed p;
  {
    kix_test::captured_errors quiet;
    Elf_Internal_Phdr *saved = elf_tdata(k)->phdr;
    elf_tdata(k)->phdr = nullptr;
    p = print_private(k);
    elf_tdata(k)->phdr = saved;
  }
  EXPECT_FALSE(p.ok);
  // The tag name and its padding are written before the string is looked up, so the text stops
  // right after the name column: 20 columns and one blank.
  EXPECT_EQ(p.text, "\nDynamic Section:\n  NEEDED               ");
  // The buffer belongs to this test, so it is detached from the section before it is freed.
  // Otherwise kix_close would get a section pointing to freed memory.
  dyn->contents = nullptr;
  dyn->flags &= ~SEC_IN_MEMORY;
  std::free(contents);
  kix_close(k);
}

// ===========================================================================
// Copying and architecture.

TEST(ElfPrivate, CopyGivesFlagsAndGp) {
  kix *in = open_and_probe(fixture_path("mips", "syms-o32be.o"));
  kix *out = open_and_probe(fixture_path("mips", "syms-o32be.o"));
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  elf_elfheader(in)->e_flags = 0x50001107;
  elf_tdata(in)->gp = 0x7ff0;
  // Both descriptors come from the same file, so the output's flags are cleared first; the value
  // checked below can then come only from the copy.
  elf_elfheader(out)->e_flags = 0;
  EXPECT_TRUE(out->xvec->_kix_copy_private_kix_data(in, out));
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x50001107u);
  EXPECT_EQ(elf_tdata(out)->gp, 0x7ff0u);
  kix_close(in);
  kix_close(out);
}

TEST(ElfPrivate, SetArchMach) {
  kix *generic = open_and_probe(fixture_path("mips", "syms-o32be.o"), "elf32-big");
  kix *mips = open_and_probe(fixture_path("mips", "syms-o32be.o"));
  ASSERT_NE(generic, nullptr);
  ASSERT_NE(mips, nullptr);
  // The generic vector accepts an architecture its name says nothing about, while the MIPS vector
  // refuses one that is not its own. Rows run in order on shared descriptors, so the refused m68k
  // call meets a descriptor already set to machine 6000.
  const struct {
    kix *k;
    kix_architecture arch;
    unsigned long mach;
    bool ok;
  } rows[] = {
      {generic, kix_arch_mips, 6000, true},
      {mips, kix_arch_mips, 6000, true},
      {mips, kix_arch_m68k, 0, false},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(static_cast<bool>(row.k->xvec->_kix_set_arch_mach(row.k, row.arch, row.mach)), row.ok)
        << row.arch << " " << row.mach;
    if (row.ok && row.arch == kix_arch_mips) {
      EXPECT_EQ(kix_get_mach(row.k), row.mach);
    }
  }
  kix_close(generic);
  kix_close(mips);
}

}  // namespace
