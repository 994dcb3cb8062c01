// Symbols made up for PLT entries: the MIPS entry recogniser of the 32-bit
// vectors and the generic "@plt" maker, on hand-made executables
// (tests/fixtures/synthetic) and the lister's linked one; also the
// function-symbol tests and the OSABI stamping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elfxx-mips.h"
#include "kix_test_support.h"

namespace {

// An opened fixture with its dynamic symbols read.
class PltFile {
 public:
  explicit PltFile(const std::string &rel) {
    akix_ = kix_test::open_and_probe(kix_test::fixture_path(rel));
    if (!akix_) return;
    const long bound = akix_->xvec->_kix_get_dynamic_symtab_upper_bound(akix_);
    if (bound > 0) {
      dynsyms_.assign(bound / sizeof(asymbol *), nullptr);
      dyncount_ = akix_->xvec->_kix_canonicalize_dynamic_symtab(akix_, dynsyms_.data());
      if (dyncount_ < 0) return;
    }
    ok_ = true;
  }
  ~PltFile() {
    std::free(result_);
    if (akix_) {
      if (own_xvec_) akix_->xvec = own_xvec_;
      kix_close(akix_);
    }
  }
  PltFile(const PltFile &) = delete;
  PltFile &operator=(const PltFile &) = delete;

  bool ready() const { return ok_; }
  kix *get() const { return akix_; }
  long dyncount() const { return dyncount_; }
  const kix_test::captured_errors &errors() const { return errors_; }

  // Runs OP as the lister does without static symbols; the result pointer
  // starts out pointing somewhere, to show that the operation clears it.
  long make(long (*op)(kix *, long, asymbol **, long, asymbol **, asymbol **), long dyncount) {
    std::free(result_);
    asymbol dummy{};
    result_ = &dummy;
    const long n = op(akix_, 0, nullptr, dyncount, dyncount ? dynsyms_.data() : nullptr, &result_);
    if (result_ == &dummy) {
      ADD_FAILURE() << "result pointer left as it was";
      result_ = nullptr;
    }
    return n;
  }
  long make_by_vector() { return make(akix_->xvec->_kix_get_synthetic_symtab, dyncount_); }
  asymbol *result() const { return result_; }

  // Lets the tests stand in for a back end of their own on this file.
  void use_backend(const elf_backend_data *bed) {
    own_xvec_ = akix_->xvec;
    test_xvec_ = *own_xvec_;
    test_xvec_.backend_data = bed;
    akix_->xvec = &test_xvec_;
  }

 private:
  kix_test::captured_errors errors_;
  kix *akix_ = nullptr;
  const kix_target *own_xvec_ = nullptr;
  kix_target test_xvec_{};
  std::vector<asymbol *> dynsyms_;
  long dyncount_ = 0;
  asymbol *result_ = nullptr;
  bool ok_ = false;
};

struct expected_sym {
  const char *name;
  kix_vma value;      // offset in ".plt"
  unsigned int mark;  // st_other of the entry's code (MIPS); 0 elsewhere
  flagword scope;     // KIX_SYM_LOCAL or KIX_SYM_GLOBAL
};

void expect_symbols(const PltFile &f, long n, const std::vector<expected_sym> &want) {
  ASSERT_EQ(n, static_cast<long>(want.size()));
  ASSERT_NE(f.result(), nullptr);
  asection *plt = kix_get_section_by_name(f.get(), ".plt");
  for (std::size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(want[i].name);
    const asymbol &s = f.result()[i];
    EXPECT_STREQ(s.name, want[i].name);
    EXPECT_EQ(s.value, want[i].value);
    EXPECT_EQ(s.udata.i, want[i].mark);
    EXPECT_EQ(s.section, plt);
    EXPECT_EQ(s.the_kix, f.get());
    EXPECT_TRUE(s.flags & KIX_SYM_SYNTHETIC);
    EXPECT_EQ(s.flags & (KIX_SYM_LOCAL | KIX_SYM_GLOBAL), want[i].scope);
  }
}

constexpr flagword L = KIX_SYM_LOCAL;
constexpr flagword G = KIX_SYM_GLOBAL;

// ---------------------------------------------------------------------------
// The 32-bit MIPS recogniser.

struct mips_case {
  const char *file;
  std::vector<expected_sym> want;
};

TEST(MipsPltSymbols, EntriesOfEveryLayout) {
  const std::vector<mips_case> cases = {
      // Relocations in the order exit, neg, puts; the entry for 0x412000
      // has none, and the last 8 bytes are too few for an entry.  neg is a
      // local dynamic symbol and stays local; 0x0042 and 0x8004 make
      // 0x418004.
      {"synthetic/std-be.exe",
       {{"_PROCEDURE_LINKAGE_TABLE_", 0, 0, L},
        {"puts@plt", 32, 0, G},
        {"exit@plt", 48, 0, G},
        {"neg@plt", 64, 0, L}}},
      {"synthetic/std-le.exe",
       {{"_PROCEDURE_LINKAGE_TABLE_", 0, 0, L},
        {"puts@plt", 32, 0, G},
        {"exit@plt", 48, 0, G},
        {"neg@plt", 64, 0, L}}},
      // 24-byte microMIPS header; b's slot lies below the PLT (high bits
      // 0x7f are -1); c's entry is in 32-bit mode; d's is standard.
      {"synthetic/micro-le.exe",
       {{"_PROCEDURE_LINKAGE_TABLE_", 0, 0x80, L},
        {"a@micromipsplt", 24, 0x80, G},
        {"b@micromipsplt", 36, 0x80, G},
        {"c@micromipsplt", 48, 0x80, G},
        {"d@plt", 64, 0, G}}},
      // The MIPS16 entry at 64 is cut short and ends the walk.
      {"synthetic/mips16-be.exe",
       {{"_PROCEDURE_LINKAGE_TABLE_", 0, 0, L}, {"f@mips16plt", 32, 0xf0, G}, {"g@plt", 48, 0, G}}},
      // Upper half 0x8041 is negative; the slot still matches the
      // relocation at 0x80411008, addresses comparing in 32 bits.
      {"synthetic/high-got-be.exe", {{"_PROCEDURE_LINKAGE_TABLE_", 0, 0, L}, {"hi@plt", 32, 0, G}}},
      // A linked executable: 32-byte header and one entry for exported.
      {"symlist/plt.exe", {{"_PROCEDURE_LINKAGE_TABLE_", 0, 0, L}, {"exported@plt", 32, 0, G}}},
  };
  for (const mips_case &c : cases) {
    SCOPED_TRACE(c.file);
    PltFile f(c.file);
    ASSERT_TRUE(f.ready());
    ASSERT_EQ(f.get()->xvec->_kix_get_synthetic_symtab, _kix_mips_elf_get_synthetic_symtab);
    const long n = f.make_by_vector();
    expect_symbols(f, n, c.want);
    EXPECT_EQ(f.result()[0].flags, flagword{KIX_SYM_SYNTHETIC | KIX_SYM_FUNCTION | KIX_SYM_LOCAL});
  }
}

TEST(MipsPltSymbols, CopiesKeepTheDynamicSymbolsFlags) {
  PltFile f("synthetic/std-be.exe");
  ASSERT_TRUE(f.ready());
  ASSERT_EQ(f.make_by_vector(), 4);
  asymbol **dyn = static_cast<asymbol **>(std::malloc((f.dyncount() + 1) * sizeof(asymbol *)));
  ASSERT_EQ(f.get()->xvec->_kix_canonicalize_dynamic_symtab(f.get(), dyn), 3);
  // neg, puts, exit; their copies are the last, first and second entries.
  EXPECT_EQ(f.result()[3].flags, dyn[0]->flags | KIX_SYM_SYNTHETIC);
  EXPECT_EQ(f.result()[1].flags, dyn[1]->flags | KIX_SYM_GLOBAL | KIX_SYM_SYNTHETIC);
  EXPECT_EQ(f.result()[2].flags, dyn[2]->flags | KIX_SYM_GLOBAL | KIX_SYM_SYNTHETIC);
  std::free(dyn);
}

TEST(MipsPltSymbols, BadSymbolIndexNamesTheAbsoluteSymbol) {
  // The first relocation names symbol 99 of 3; it still serves its entry.
  PltFile f("synthetic/bad-symindex.exe");
  ASSERT_TRUE(f.ready());
  const long n = f.make_by_vector();
  expect_symbols(f, n,
                 {{"_PROCEDURE_LINKAGE_TABLE_", 0, 0, L}, {"*ABS*@plt", 32, 0, G}, {"exit@plt", 48, 0, G}});
  ASSERT_EQ(f.errors().size(), 1u);
  EXPECT_NE(f.errors()[0].text.find("invalid symbol index 99"), std::string::npos);
}

TEST(MipsPltSymbols, FailuresLeaveNoResult) {
  const char *files[] = {
      "synthetic/bad-micro-header.exe",     // microMIPS header, no microMIPS flag
      "synthetic/bad-micro-entry.exe",      // microMIPS entry, no microMIPS flag
      "synthetic/bad-mips16-in-micro.exe",  // MIPS16 entry in a microMIPS file
      "synthetic/bad-short-plt.exe",        // ".plt" of 8 bytes
      "synthetic/bad-plt-size.exe",         // ".plt" larger than the file
      "synthetic/bad-rel-size.exe",         // ".rel.plt" larger than the file
      "synthetic/bad-plt-nobits.exe",       // ".plt" without contents
  };
  for (const char *file : files) {
    SCOPED_TRACE(file);
    PltFile f(file);
    ASSERT_TRUE(f.ready());
    EXPECT_EQ(f.make_by_vector(), -1);
    EXPECT_EQ(f.result(), nullptr);
  }
}

TEST(MipsPltSymbols, NothingToMake) {
  struct nothing_case {
    const char *file;
    bool no_dynamic;  // pass no dynamic symbols
  };
  const nothing_case cases[] = {
      {"synthetic/static-link.exe", false},  // ".rel.plt" linked to the static symbols
      {"synthetic/reloc.o", false},          // a relocatable object
      {"synthetic/no-plt.exe", false},       // no ".plt"
      {"synthetic/std-be.exe", true},       {"symlist/member1.o", false},
  };
  for (const nothing_case &c : cases) {
    SCOPED_TRACE(c.file);
    PltFile f(c.file);
    ASSERT_TRUE(f.ready());
    EXPECT_EQ(f.make(f.get()->xvec->_kix_get_synthetic_symtab, c.no_dynamic ? 0 : f.dyncount()), 0);
    EXPECT_EQ(f.result(), nullptr);
  }
}

// ---------------------------------------------------------------------------
// The generic "@plt" maker.

TEST(ElfPltSymbols, SixtyFourBitMipsEntriesAndAddends) {
  // Entry i lies at 32 + 16 i; the addends are printed in 64-bit width.
  PltFile f("synthetic/g64-be.exe");
  ASSERT_TRUE(f.ready());
  ASSERT_EQ(f.get()->xvec->_kix_get_synthetic_symtab, _kix_elf_get_synthetic_symtab);
  const long n = f.make_by_vector();
  expect_symbols(
      f, n, {{"puts@plt", 32, 0, G}, {"vtab+0x10@plt", 48, 0, G}, {"x+0xfffffffffffffff8@plt", 64, 0, G}});
  // The generic records carry no user data.
  for (long i = 0; i < n; i++) EXPECT_EQ(f.result()[i].udata.p, nullptr);
}

TEST(ElfPltSymbols, StaticLinkAndMissingHookMakeNothing) {
  {
    PltFile f("synthetic/g64-static.exe");
    ASSERT_TRUE(f.ready());
    EXPECT_EQ(f.make_by_vector(), 0);
    EXPECT_EQ(f.result(), nullptr);
  }
  {
    // The 32-bit MIPS tables place no entries for the generic maker.
    PltFile f("synthetic/std-be.exe");
    ASSERT_TRUE(f.ready());
    EXPECT_EQ(f.make(_kix_elf_get_synthetic_symtab, f.dyncount()), 0);
    EXPECT_EQ(f.result(), nullptr);
  }
}

// A back end's plt_sym_val that knows no entry for relocation 1.
kix_vma test_plt_sym_val(kix_vma i, const asection *plt, const arelent *) {
  if (i == 1) return static_cast<kix_vma>(-1);
  return plt->vma + 0x40 + 8 * i;
}

TEST(ElfPltSymbols, BackEndChoosesTheSectionAndSkipsEntries) {
  // g32-rela.exe has ".rela.plt" for puts, skip, vtab+0x10 and x-8.
  struct naming_case {
    const char *relplt_name;
    unsigned rela_plts;
    bool found;
  };
  const naming_case cases[] = {
      {".rela.plt", 0, true}, {nullptr, 1, true}, {nullptr, 0, false},  // looks for ".rel.plt"
  };
  for (const naming_case &c : cases) {
    SCOPED_TRACE(c.relplt_name ? c.relplt_name : "(default)");
    PltFile f("synthetic/g32-rela.exe");
    ASSERT_TRUE(f.ready());
    elf_backend_data bed = *get_elf_backend_data(f.get());
    bed.plt_sym_val = test_plt_sym_val;
    bed.relplt_name = c.relplt_name;
    bed.rela_plts_and_copies_p = c.rela_plts;
    f.use_backend(&bed);
    const long n = f.make(_kix_elf_get_synthetic_symtab, f.dyncount());
    if (!c.found) {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(f.result(), nullptr);
      continue;
    }
    // The addends in 32-bit width; skip has no entry.
    expect_symbols(
        f, n, {{"puts@plt", 0x40, 0, G}, {"vtab+0x10@plt", 0x50, 0, G}, {"x+0xfffffff8@plt", 0x58, 0, G}});
  }
}

TEST(ElfPltSymbols, VectorsUseTheirOwnMaker) {
  EXPECT_EQ(kix_elf32_bigmips_vec._kix_get_synthetic_symtab, _kix_mips_elf_get_synthetic_symtab);
  EXPECT_EQ(kix_elf32_tradlittlemips_freebsd_vec._kix_get_synthetic_symtab,
            _kix_mips_elf_get_synthetic_symtab);
  // VxWorks PLTs and the 64-bit ones go to the generic maker.
  EXPECT_EQ(kix_elf32_bigmips_vxworks_vec._kix_get_synthetic_symtab, _kix_elf_get_synthetic_symtab);
  EXPECT_EQ(kix_elf64_tradbigmips_vec._kix_get_synthetic_symtab, _kix_elf_get_synthetic_symtab);
  EXPECT_EQ(kix_elf32_big_generic_vec._kix_get_synthetic_symtab, _kix_elf_get_synthetic_symtab);
}

// ---------------------------------------------------------------------------
// Function-symbol tests and OSABI stamping.

TEST(ElfFunctionSymbols, FunctionTypes) {
  for (unsigned int type = 0; type < 16; type++)
    EXPECT_EQ(_kix_elf_is_function_type(type), type == STT_FUNC || type == STT_GNU_IFUNC) << type;
}

TEST(ElfFunctionSymbols, SizesOfPossibleFunctions) {
  PltFile f("synthetic/g64-be.exe");
  ASSERT_TRUE(f.ready());
  ASSERT_EQ(f.make_by_vector(), 3);
  asymbol **dyn = static_cast<asymbol **>(std::malloc((f.dyncount() + 1) * sizeof(asymbol *)));
  ASSERT_EQ(f.get()->xvec->_kix_canonicalize_dynamic_symtab(f.get(), dyn), 4);
  asection *plt = kix_get_section_by_name(f.get(), ".plt");
  kix_vma off = 99;
  // puts: a function of size 0 counts as 1; vtab: an object never counts.
  EXPECT_EQ(_kix_elf_maybe_function_sym(dyn[0], kix_und_section_ptr, &off), 1u);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(_kix_elf_maybe_function_sym(dyn[1], kix_und_section_ptr, &off), 0u);
  EXPECT_EQ(_kix_elf_maybe_function_sym(dyn[0], plt, &off), 0u);
  // A synthetic symbol has no ELF record: size 1 at its value; the copy of
  // an object is still none.
  EXPECT_EQ(_kix_elf_maybe_function_sym(&f.result()[2], plt, &off), 1u);
  EXPECT_EQ(off, 64u);
  EXPECT_EQ(_kix_elf_maybe_function_sym(&f.result()[1], plt, &off), 0u);
  std::free(dyn);
}

TEST(ElfOsabi, GnuOnlyWhenTheBackEndNamesNone) {
  struct osabi_case {
    int backend_osabi;
    bool gnu_symbols;
    unsigned char want;
  };
  const osabi_case cases[] = {{0, false, 0}, {0, true, ELFOSABI_GNU}, {9, false, 9}, {9, true, 9}};
  for (const osabi_case &c : cases) {
    SCOPED_TRACE(c.backend_osabi * 10 + c.gnu_symbols);
    PltFile f("synthetic/std-be.exe");
    ASSERT_TRUE(f.ready());
    elf_backend_data bed = *get_elf_backend_data(f.get());
    bed.elf_osabi = c.backend_osabi;
    f.use_backend(&bed);
    elf_elfheader(f.get())->e_ident[EI_OSABI] = 0x55;
    elf_tdata(f.get())->has_gnu_symbols = c.gnu_symbols;
    _kix_elf_set_osabi(f.get(), nullptr);
    EXPECT_EQ(elf_elfheader(f.get())->e_ident[EI_OSABI], c.want);
  }
}

}  // namespace
