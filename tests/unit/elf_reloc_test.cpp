// Reading ELF relocations and the shared relocation routines, on assembled
// and hand-made objects (tests/fixtures/elf_reloc).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "kix_test_support.h"

namespace {

// Opens one fixture for the lifetime of a test and reads its static symbols at once, because
// relocs() hands that table to the library. The table is a member so that it is still there when a
// test later follows a relocation's sym_ptr_ptr. Tests check ready() first: after a failed open
// the handle is null and the symbol table empty.
class RelocFile {
 public:
  explicit RelocFile(const char *name) {
    akix_ = kix_test::open_and_probe(kix_test::fixture_path("elf_reloc", name));
    if (akix_ != nullptr) syms_ = read_symbols(false);
  }
  ~RelocFile() {
    if (akix_) kix_close(akix_);
  }
  // The destructor closes the handle, so a copy would close it a second time.
  RelocFile(const RelocFile &) = delete;
  RelocFile &operator=(const RelocFile &) = delete;

  bool ready() const { return akix_ != nullptr; }
  const kix_test::captured_errors &errors() const { return errors_; }
  kix *get() const { return akix_; }
  asymbol **syms() { return syms_.data(); }

  std::vector<asymbol *> read_symbols(bool dynamic) { return kix_test::read_symbols(akix_, dynamic); }

  // The canonical relocations of a section; *count gets the count.
  std::vector<arelent *> relocs(const char *section, long *count) {
    asection *sec = kix_get_section_by_name(akix_, section);
    // A missing section is reported as -2, to keep it apart from the -1 of a failed read.
    if (!sec) {
      *count = -2;
      return {};
    }
    const long bound = kix_get_reloc_upper_bound(akix_, sec);
    // The bound is in bytes and has room for a terminating null: three relocations need four
    // pointers.
    EXPECT_EQ(bound, static_cast<long>((sec->reloc_count + 1) * sizeof(arelent *)));
    // Every slot starts as a non-null dummy, so the null found at out[*count] must have been
    // written by the library.
    std::vector<arelent *> out(bound / sizeof(arelent *), reinterpret_cast<arelent *>(1));
    *count = kix_canonicalize_reloc(akix_, sec, out.data(), syms());
    // After a failure the count is negative and would index in front of the vector.
    if (*count >= 0) {
      EXPECT_EQ(out[*count], nullptr);
    }
    // The vector keeps its terminator, so it is one longer than the number of relocations.
    return out;
  }

 private:
  // Declared first, so it exists before the constructor body opens the file and is destroyed only
  // after the destructor body has closed it.
  kix_test::captured_errors errors_;
  kix *akix_ = nullptr;
  std::vector<asymbol *> syms_;
};

struct expected_reloc {
  kix_size_type address;
  const char *symbol;  // "*ABS*" for the absolute section's symbol
  kix_vma addend;
};

// Compares the relocations with the expected ones in order. The count is asserted first, so that a
// short read returns before got is indexed. A failed ASSERT leaves only this helper; the calling
// test goes on.
void expect_relocs(const std::vector<arelent *> &got, long count,
                   std::initializer_list<expected_reloc> want) {
  ASSERT_EQ(count, static_cast<long>(want.size()));
  std::size_t i = 0;
  for (const expected_reloc &e : want) {
    SCOPED_TRACE(i);
    const arelent *r = got[i++];
    EXPECT_EQ(r->address, e.address);
    EXPECT_STREQ((*r->sym_ptr_ptr)->name, e.symbol);
    EXPECT_EQ(r->addend, e.addend);
    // The generic vectors know one relocation kind.
    ASSERT_NE(r->howto, nullptr);
    EXPECT_STREQ(r->howto->name, "UNKNOWN");
  }
}

TEST(ElfReloc, RelaRecordsOfAnAssembledObject) {
  // data.s: .quad target+8 at 4 and .quad f at 12 of .data.
  RelocFile f("data-x86_64.o");
  ASSERT_TRUE(f.ready());
  long count = 0;
  const std::vector<arelent *> r = f.relocs(".data", &count);
  expect_relocs(r, count, {{4, "target", 8}, {12, "f", 0}});
}

TEST(ElfReloc, RelRecordsKeepTheirAddendInPlace) {
  // data32.s: .long target+8 at 4 and .long f at 8; REL records read with
  // addend 0.
  RelocFile f("data-i386.o");
  ASSERT_TRUE(f.ready());
  long count = 0;
  const std::vector<arelent *> r = f.relocs(".data", &count);
  expect_relocs(r, count, {{4, "target", 0}, {8, "f", 0}});
}

TEST(ElfReloc, SectionWithoutRelocations) {
  RelocFile f("data-x86_64.o");
  ASSERT_TRUE(f.ready());
  // Starts at -1 so that the 0 checked below has to come from the call.
  long count = -1;
  const std::vector<arelent *> r = f.relocs(".text", &count);
  EXPECT_EQ(count, 0);
  // The single entry is the terminator: (0 + 1) pointers by the bound.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], nullptr);
}

TEST(ElfReloc, RelBeforeRelaAndBadSymbolNumbers) {
  // .rel.data: symbol 1 at 0, symbol 7 (of 5) at 4; .rela.data: symbol 0
  // at 8 with addend 0x20.
  RelocFile f("both-rel-rela.o");
  ASSERT_TRUE(f.ready());
  long count = 0;
  const std::vector<arelent *> r = f.relocs(".data", &count);
  // Neither symbol 0 nor the bad symbol 7 makes the read fail. Both records take the absolute
  // section's symbol, but only symbol 7 is reported, hence the single error expected next.
  expect_relocs(r, count, {{0, "s1", 0}, {4, "*ABS*", 0}, {8, "*ABS*", 0x20}});
  ASSERT_EQ(f.errors().size(), 1u);
  EXPECT_NE(f.errors()[0].text.find("(.data): relocation 1 has invalid symbol index 7"), std::string::npos);
  // The records are read once and kept.
  long again = 0;
  const std::vector<arelent *> r2 = f.relocs(".data", &again);
  EXPECT_EQ(again, 3);
  // The same arelent pointer, not merely an equal record, shows that the first result was reused.
  // For the same reason the error count stays at 1.
  EXPECT_EQ(r2[0], r[0]);
  EXPECT_EQ(f.errors().size(), 1u);
}

TEST(ElfReloc, RecordsPastTheEndOfTheFileAreNotRead) {
  RelocFile f("rel-past-end.o");
  ASSERT_TRUE(f.ready());
  asection *data = kix_get_section_by_name(f.get(), ".data");
  ASSERT_NE(data, nullptr);
  // The count is 0x10000 / 8 = 8192 and is known before any record is read; it is the
  // canonicalizing call below that meets the end of the file.
  ASSERT_EQ(data->reloc_count, 0x10000u / 8);
  std::vector<arelent *> r(data->reloc_count + 1);
  EXPECT_EQ(kix_canonicalize_reloc(f.get(), data, r.data(), f.syms()), -1);
  EXPECT_EQ(kix_get_error(), kix_error_file_truncated);
}

TEST(ElfReloc, ExecutableAndDynamicRelocationAddresses) {
  // exec-dyn.o: .text at 0x400000; a .rel.text record and a .rel.dyn
  // record, both at 0x400010.
  RelocFile f("exec-dyn.o");
  ASSERT_TRUE(f.ready());
  long count = 0;
  const std::vector<arelent *> r = f.relocs(".text", &count);
  // A section's relocations are relative to its start: 0x400010 - 0x400000 = 0x10. The dynamic
  // record below keeps the full address.
  expect_relocs(r, count, {{0x10, "start", 0}});

  // Dynamic relocations number their symbols in the dynamic table, so that table is passed instead
  // of syms(). It must stay alive until the name is read at the end.
  std::vector<asymbol *> dynsyms = f.read_symbols(true);
  const long bound = f.get()->xvec->_kix_get_dynamic_reloc_upper_bound(f.get());
  ASSERT_EQ(bound, static_cast<long>(2 * sizeof(arelent *)));
  std::vector<arelent *> dyn(bound / sizeof(arelent *), reinterpret_cast<arelent *>(1));
  const long n = f.get()->xvec->_kix_canonicalize_dynamic_reloc(f.get(), dyn.data(), dynsyms.data());
  ASSERT_EQ(n, 1);
  EXPECT_EQ(dyn[1], nullptr);
  EXPECT_EQ(dyn[0]->address, 0x400010u);
  EXPECT_STREQ((*dyn[0]->sym_ptr_ptr)->name, "puts");
}

TEST(ElfReloc, DynamicRelocationsNeedADynamicSymbolTable) {
  RelocFile f("both-rel-rela.o");
  ASSERT_TRUE(f.ready());
  // The error is cleared before each call, so that the code checked afterwards belongs to that
  // call.
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(f.get()->xvec->_kix_get_dynamic_reloc_upper_bound(f.get()), -1);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  arelent *none[1] = {nullptr};
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(f.get()->xvec->_kix_canonicalize_dynamic_reloc(f.get(), none, f.syms()), -1);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

// ---------------------------------------------------------------------------
// The generic special function.

TEST(ElfReloc, GenericSpecialFunction) {
  reloc_howto_type inplace = {
      1,    0,    2,           32,          false, 0, complain_overflow_dont, kix_elf_generic_reloc,
      "IN", true, 0xffffffffu, 0xffffffffu, false};
  // Differs from the first kind only in partial_inplace, so differing results for the same addend
  // come from that field.
  reloc_howto_type outside = inplace;
  outside.partial_inplace = false;
  asection sec{};
  // Where the function moves the place itself, the address becomes 0x10 + 0x100 = 0x110. Where it
  // answers kix_reloc_continue, the address must still be 0x10.
  sec.output_offset = 0x100;
  asymbol plain{};
  asymbol section_sym{};
  section_sym.flags = KIX_SYM_SECTION_SYM;
  kix out{};
  struct {
    reloc_howto_type *howto;
    asymbol *sym;
    kix *output;
    kix_vma addend;
    kix_reloc_status_type status;
    kix_size_type address;
  } cases[] = {
      {&outside, &plain, &out, 4, kix_reloc_ok, 0x110},             // relocatable link: the place moves
      {&inplace, &plain, &out, 0, kix_reloc_ok, 0x110},             // in place with addend 0 likewise
      {&inplace, &plain, &out, 4, kix_reloc_continue, 0x10},        // in place with an addend: the engine
      {&outside, &section_sym, &out, 0, kix_reloc_continue, 0x10},  // section symbols: the engine
      {&outside, &plain, nullptr, 0, kix_reloc_continue, 0x10},     // a final relocation: the engine
  };
  for (const auto &c : cases) {
    // The relocation holds a pointer to a symbol pointer, and the one in the const row cannot be
    // used for that, so a local copy is taken.
    asymbol *sym = c.sym;
    arelent r{&sym, 0x10, c.addend, c.howto};
    EXPECT_EQ(kix_elf_generic_reloc(nullptr, &r, sym, nullptr, &sec, c.output, nullptr), c.status);
    EXPECT_EQ(r.address, c.address);
  }
}

// ---------------------------------------------------------------------------
// Converting relocations of another vector.

reloc_howto_type test_pcrel32 = {9,       0,         2,     32, true,        0,   complain_overflow_signed,
                                 nullptr, "PCREL32", false, 0,  0xffffffffu, true};
reloc_howto_type test_abs32 = {2,       0,       2,     32, false,       0,    complain_overflow_bitfield,
                               nullptr, "ABS32", false, 0,  0xffffffffu, false};

// Knows just two codes; a null answer means that the vector has no such relocation.
reloc_howto_type *test_lookup(kix *, kix_reloc_code_real_type code) {
  if (code == KIX_RELOC_32_PCREL) return &test_pcrel32;
  if (code == KIX_RELOC_32) return &test_abs32;
  return nullptr;
}

// Copies the generic 32-bit vector and replaces only its lookup. The copy is static because the
// descriptor keeps the returned pointer.
const kix_target *vector_with_lookup() {
  static const kix_target vec = [] {
    kix_target t = kix_elf32_little_generic_vec;
    t.reloc_type_lookup = test_lookup;
    return t;
  }();
  return &vec;
}

TEST(ElfReloc, ValidateRelocOfAnotherVector) {
  RelocFile out("data-i386.o");   // the output: elf32-little
  RelocFile in("data-x86_64.o");  // the symbol's owner: elf64-little
  ASSERT_TRUE(out.ready());
  ASSERT_TRUE(in.ready());
  out.get()->xvec = vector_with_lookup();
  // The symbol belongs to the 64-bit input while the relocation is validated for the 32-bit
  // output, and this difference of vectors is what calls for a conversion.
  asymbol *sym = in.syms()[0];
  ASSERT_NE(sym, nullptr);

  // The four old kinds combine 20 or 32 bits with PC-relative or absolute. The lookup offers only
  // 32-bit kinds, so both 20-bit ones are refused.
  reloc_howto_type pc20 = {5,       0,          2,     20, true, 0,    complain_overflow_dont,
                           nullptr, "OLD_PC20", false, 0,  0,    false};
  reloc_howto_type pc32 = pc20;
  pc32.bitsize = 32;
  pc32.name = "OLD_PC32";
  reloc_howto_type abs32 = pc32;
  abs32.pc_relative = false;
  abs32.name = "OLD_ABS32";
  reloc_howto_type abs20 = abs32;
  abs20.bitsize = 20;
  abs20.name = "OLD_ABS20";

  struct {
    reloc_howto_type *old;
    bool accepted;
    reloc_howto_type *now;
    kix_vma addend;
  } cases[] = {
      // The new PC-relative kind subtracts the place itself: the addend
      // gets the address.
      {&pc32, true, &test_pcrel32, 0x1000 + 0x40},
      {&abs32, true, &test_abs32, 0x1000},
      {&abs20, false, &abs20, 0x1000},
      {&pc20, false, &pc20, 0x1000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.old->name);
    // A fresh capture for each row, so that the count of 1 below covers this row alone.
    kix_test::captured_errors errors;
    arelent r{&sym, 0x40, 0x1000, c.old};
    EXPECT_EQ(_kix_elf_validate_reloc(out.get(), &r), c.accepted);
    // A refused relocation keeps its old howto and its addend of 0x1000. An accepted PC-relative
    // one ends with 0x1000 + 0x40 = 0x1040.
    EXPECT_EQ(r.howto, c.now);
    EXPECT_EQ(r.addend, c.addend);
    if (!c.accepted) {
      EXPECT_EQ(kix_get_error(), kix_error_bad_value);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].format, "%B: unsupported relocation type %s");
    }
  }
}

TEST(ElfReloc, ValidateRelocOfTheSameVectorChangesNothing) {
  RelocFile f("data-i386.o");
  ASSERT_TRUE(f.ready());
  asymbol *sym = f.syms()[0];
  // A 20-bit absolute kind like the one refused above. It passes here because the symbol comes
  // from the same file, so nothing has to be converted or looked up.
  reloc_howto_type odd = {5, 0, 2, 20, false, 0, complain_overflow_dont, nullptr, "ODD", false, 0, 0, false};
  arelent r{&sym, 0x40, 0x1000, &odd};
  EXPECT_TRUE(_kix_elf_validate_reloc(f.get(), &r));
  EXPECT_EQ(r.howto, &odd);
  EXPECT_EQ(r.addend, 0x1000u);
}

}  // namespace
