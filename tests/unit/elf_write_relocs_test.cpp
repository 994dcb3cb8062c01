// Writing a section's output relocations into its REL or RELA header, for
// both classes and byte orders, through the record table's write-relocs
// slot: symbol indices from the output symbol table, addresses of loaded
// images, conversion of relocations of another vector, and relocations
// that cannot be written.  Outputs are made on descriptors opened for
// writing; the section indices and relocation headers that numbering would
// make are set by hand.  Every expected record is worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "elfxx-mips.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

using kix_test::capture_assertion;
using assertion = kix_test::assertion_report;
std::vector<assertion> &g_assertions = kix_test::assertion_reports();

// One relocation record as the file holds it.
struct written {
  std::uint64_t offset;
  std::uint64_t info;
  std::int64_t addend;
  bool operator==(const written &) const = default;
};

std::ostream &operator<<(std::ostream &os, const written &w) {
  return os << "{0x" << std::hex << w.offset << ", 0x" << w.info << ", " << std::dec << w.addend << "}";
}

std::uint64_t get(const kix_byte *p, int n, bool big) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; i++) v |= std::uint64_t{p[big ? i : n - 1 - i]} << (8 * (n - 1 - i));
  return v;
}

// The records of a REL or RELA header: offset, info and (RELA) addend, each
// a word of the class (4 or 8 bytes).
std::vector<written> records_of(const Elf_Internal_Shdr *hdr, bool wide, bool big) {
  std::vector<written> out;
  const int word = wide ? 8 : 4;
  const bool rela = hdr->sh_type == SHT_RELA;
  const std::size_t entsize = word * (rela ? 3 : 2);
  for (std::size_t off = 0; hdr->contents && off + entsize <= hdr->sh_size; off += entsize) {
    const kix_byte *p = hdr->contents + off;
    written w{get(p, word, big), get(p + word, word, big), 0};
    if (rela) {
      std::uint64_t a = get(p + 2 * word, word, big);
      if (!wide) a = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(a)));
      w.addend = static_cast<std::int64_t>(a);
    }
    out.push_back(w);
  }
  return out;
}

constexpr flagword code = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE | SEC_READONLY | SEC_RELOC;
constexpr flagword data = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_DATA;

// A relocation kind of a vector that knows none of its own.
reloc_howto_type test_howto(unsigned int type, const char *name) {
  reloc_howto_type h{};
  h.type = type;
  h.size = 2;
  h.bitsize = 32;
  h.complain_on_overflow = complain_overflow_dont;
  h.name = name;
  h.dst_mask = 0xffffffff;
  return h;
}
reloc_howto_type type_1 = test_howto(1, "R_TEST_1");
reloc_howto_type type_12 = test_howto(0x12, "R_TEST_12");

// An object opened for writing with VECTOR: ".text" (ELF index 1, at
// 0x1000) with the local symbol l, ".data" (index 2) with the global g.
class Output {
 public:
  Output(const kix_target *vector, const char *name = "out.o") : akix_(kix_openw(name, "elf32-little")) {
    EXPECT_NE(akix_, nullptr);
    if (!akix_) return;
    akix_->xvec = vector;
    EXPECT_TRUE(kix_set_format(akix_, kix_object));
    text = section(".text", code, 1);
    text->vma = 0x1000;
    dat = section(".data", data, 2);
    l = symbol("l", KIX_SYM_LOCAL, text, 0);
    g = symbol("g", KIX_SYM_GLOBAL, dat, 0);
  }
  ~Output() {
    if (names_) _kix_stringtab_free(names_);
    if (akix_) kix_close_all_done(akix_);
  }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  kix *get() const { return akix_; }
  bool wide() const { return get_elf_backend_data(akix_)->s->elfclass == ELFCLASS64; }
  bool big() const { return akix_->xvec->header_byteorder == KIX_ENDIAN_BIG; }

  asection *section(const char *name, flagword flags, int elf_index) {
    asection *s = kix_make_section_with_flags(akix_, name, flags);
    EXPECT_NE(s, nullptr) << name;
    elf_section_data(s)->this_idx = elf_index;
    return s;
  }
  asymbol *symbol(const char *name, flagword flags, asection *sec, kix_vma value) {
    return kix_test::new_symbol(akix_, name, flags, sec, value);
  }

  // Output symbols l, g and EXTRA, in that order: indices l 1, the section
  // symbols of .text 2 and .data 3, then the globals from 4 (where l is
  // local).
  void build_symtab(std::vector<asymbol *> extra = {}) {
    syms_ = {l, g};
    syms_.insert(syms_.end(), extra.begin(), extra.end());
    syms_.push_back(nullptr);
    ASSERT_TRUE(kix_set_symtab(akix_, syms_.data(), static_cast<unsigned int>(syms_.size() - 1)));
    ASSERT_TRUE(_kix_elf_build_symtab(akix_, &names_, true));
  }

  // The relocation header numbering would make for .text.
  Elf_Internal_Shdr *reloc_header(bool rela) {
    auto *hdr = static_cast<Elf_Internal_Shdr *>(kix_zalloc(akix_, sizeof(Elf_Internal_Shdr)));
    const elf_size_info *s = get_elf_backend_data(akix_)->s;
    hdr->sh_type = rela ? SHT_RELA : SHT_REL;
    hdr->sh_entsize = rela ? s->sizeof_rela : s->sizeof_rel;
    (rela ? elf_section_data(text)->rela : elf_section_data(text)->rel).hdr = hdr;
    return hdr;
  }

  arelent *reloc(kix_size_type address, asymbol **sym, kix_vma addend, reloc_howto_type *howto) {
    auto *r = static_cast<arelent *>(kix_zalloc(akix_, sizeof(arelent)));
    r->address = address;
    r->sym_ptr_ptr = sym;
    r->addend = addend;
    r->howto = howto;
    relocs_.push_back(r);
    kix_set_reloc(akix_, text, relocs_.data(), static_cast<unsigned int>(relocs_.size()));
    return r;
  }

  // Writes .text's relocations through the record table; the failure flag.
  bool write(kix_boolean already_failed = false) {
    kix_boolean failed = already_failed;
    get_elf_backend_data(akix_)->s->write_relocs(akix_, text, &failed);
    return failed;
  }

  asection *text = nullptr;
  asection *dat = nullptr;
  asymbol *l = nullptr;
  asymbol *g = nullptr;

 private:
  kix *akix_;
  std::vector<asymbol *> syms_;
  std::vector<arelent *> relocs_;
  kix_strtab_hash *names_ = nullptr;
};

class WriteRelocsTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    g_assertions.clear();
    old_ = kix_set_assert_handler(capture_assertion);
  }
  void TearDown() override {
    kix_set_assert_handler(old_);
    ScratchDirTest::TearDown();
  }
  kix_assert_handler_type old_ = nullptr;
};

TEST_F(WriteRelocsTest, RecordsOfBothClassesAndByteOrders) {
  struct row {
    const kix_target *vector;
    bool rela;
    bool executable;
    // Output indices of .data's section symbol and of l: the IRIX-compatible
    // MIPS vectors write every symbol but section symbols as global, so l
    // follows both section symbols there.
    std::uint64_t data_sym, l_sym;
  };
  const row rows[] = {
      {&kix_elf32_little_generic_vec, false, false, 3, 1}, {&kix_elf32_big_generic_vec, true, false, 3, 1},
      {&kix_elf64_little_generic_vec, true, false, 3, 1},  {&kix_elf64_big_generic_vec, false, false, 3, 1},
      {&kix_elf64_big_generic_vec, true, true, 3, 1},      {&kix_elf32_bigmips_vec, false, false, 2, 3},
      {&kix_elf32_littlemips_vec, true, true, 2, 3},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.vector->name) + (r.rela ? " RELA" : " REL") + (r.executable ? " exec" : ""));
    kix_test::captured_errors errors;
    Output out(r.vector);
    if (r.executable) out.get()->flags |= EXEC_P;
    // The MIPS vectors describe their own kinds: R_MIPS_32 (2), R_MIPS_16 (1).
    const bool mips = r.vector == &kix_elf32_bigmips_vec || r.vector == &kix_elf32_littlemips_vec;
    reloc_howto_type *a = mips ? kix_reloc_type_lookup(out.get(), KIX_RELOC_32) : &type_1;
    reloc_howto_type *b = mips ? kix_reloc_type_lookup(out.get(), KIX_RELOC_16) : &type_12;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::uint64_t ta = mips ? 2 : 1;
    const std::uint64_t tb = mips ? 1 : 0x12;
    EXPECT_EQ(a->type, ta);
    EXPECT_EQ(b->type, tb);

    out.build_symtab();
    Elf_Internal_Shdr *hdr = out.reloc_header(r.rela);
    out.reloc(0x4, &out.g, static_cast<kix_vma>(-4), a);
    out.reloc(0x8, &out.g, 0, b);  // the same symbol again
    out.reloc(0xc, kix_abs_section_ptr->symbol_ptr_ptr, 8, a);
    out.reloc(0x10, &out.dat->symbol, 0x20, a);
    out.reloc(0x14, &out.l, 0, b);
    EXPECT_FALSE(out.write());

    const bool wide = out.wide();
    // r_info: the symbol index above the type, at bit 8 (32-bit) or 32.
    auto info = [wide](std::uint64_t sym, std::uint64_t type) {
      return wide ? sym << 32 | type : sym << 8 | type;
    };
    // In an executable the offsets are addresses (.text is at 0x1000).
    const std::uint64_t base = r.executable ? 0x1000 : 0;
    // Symbol indices: g 4, the absolute symbol 0, then .data and l.
    std::vector<written> want = {
        {base + 0x4, info(4, ta), -4},       {base + 0x8, info(4, tb), 0},
        {base + 0xc, info(0, ta), 8},        {base + 0x10, info(r.data_sym, ta), 0x20},
        {base + 0x14, info(r.l_sym, tb), 0},
    };
    if (!r.rela)
      for (written &w : want) w.addend = 0;
    const std::size_t entsize = (wide ? 8 : 4) * (r.rela ? 3 : 2);
    EXPECT_EQ(hdr->sh_size, 5 * entsize);
    EXPECT_EQ(records_of(hdr, wide, out.big()), want);
    EXPECT_TRUE(errors.empty());
  }
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(WriteRelocsTest, NothingToWrite) {
  Output out(&kix_elf32_little_generic_vec);
  out.build_symtab();
  Elf_Internal_Shdr *hdr = out.reloc_header(false);
  out.reloc(0x4, &out.g, 0, &type_1);
  // A failure of an earlier section stops the writing.
  EXPECT_TRUE(out.write(true));
  EXPECT_EQ(hdr->contents, nullptr);
  // So does a section without the relocation flag, or without relocations.
  out.text->flags &= ~SEC_RELOC;
  EXPECT_FALSE(out.write());
  EXPECT_EQ(hdr->contents, nullptr);
  out.text->flags |= SEC_RELOC;
  kix_set_reloc(out.get(), out.text, nullptr, 0);
  EXPECT_FALSE(out.write());
  EXPECT_EQ(hdr->contents, nullptr);
  EXPECT_TRUE(g_assertions.empty());
}

// A relocation read through a generic vector keeps no type: written out it
// would become a relocation of type 0, so it is refused and the output's
// close fails.
TEST_F(WriteRelocsTest, RelocationWithoutADescriptionIsRefused) {
  struct row {
    const kix_target *vector;
    bool absolute_symbol;  // no symbol lookup and no conversion happen
    bool null_howto;
  };
  const row rows[] = {
      {&kix_elf32_little_generic_vec, false, false}, {&kix_elf32_big_generic_vec, true, false},
      {&kix_elf64_little_generic_vec, false, false}, {&kix_elf64_big_generic_vec, true, false},
      {&kix_elf32_bigmips_vec, true, false},         {&kix_elf32_little_generic_vec, false, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.vector->name) + (r.absolute_symbol ? " absolute" : "") +
                 (r.null_howto ? " no howto" : ""));
    Output out(r.vector);
    out.build_symtab();
    Elf_Internal_Shdr *hdr = out.reloc_header(true);
    arelent generic_read{};
    if (out.wide())
      elf64_generic_info_to_howto(out.get(), &generic_read, nullptr);
    else
      elf32_generic_info_to_howto(out.get(), &generic_read, nullptr);
    ASSERT_TRUE(_kix_elf_generic_howto_p(generic_read.howto));
    out.reloc(0x4, r.absolute_symbol ? kix_abs_section_ptr->symbol_ptr_ptr : &out.g, 0,
              r.null_howto ? nullptr : generic_read.howto);
    kix_set_error(kix_error_no_error);
    EXPECT_TRUE(out.write());
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
    EXPECT_NE(hdr->contents, nullptr);
  }
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(WriteRelocsTest, SymbolMissingFromTheTableFails) {
  kix_test::captured_errors errors;
  Output out(&kix_elf32_little_generic_vec);
  out.build_symtab();
  out.reloc_header(false);
  asymbol *gone = out.symbol("gone", KIX_SYM_GLOBAL, out.dat, 0);
  out.reloc(0x4, &out.g, 0, &type_1);
  out.reloc(0x8, &gone, 0, &type_1);
  kix_set_error(kix_error_no_error);
  EXPECT_TRUE(out.write());
  EXPECT_EQ(kix_get_error(), kix_error_no_symbols);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "out.o: symbol `gone' required but not present");
}

TEST_F(WriteRelocsTest, RelocationsOfAnotherVectorAreConverted) {
  kix_test::captured_errors errors;
  // A generic file's 32-bit absolute relocation becomes R_MIPS_32 (2) in a
  // MIPS output.
  Output out(&kix_elf32_bigmips_vec);
  Output in(&kix_elf32_big_generic_vec, "in.o");
  in.text->output_section = out.text;
  asymbol *ext = in.symbol("ext", KIX_SYM_GLOBAL, in.text, 0);
  out.build_symtab({ext});  // ext is index 5
  Elf_Internal_Shdr *hdr = out.reloc_header(false);
  reloc_howto_type absolute32 = test_howto(0x33, "R_OTHER_32");
  out.reloc(0x4, &ext, 0, &absolute32);
  EXPECT_FALSE(out.write());
  EXPECT_EQ(records_of(hdr, false, true), (std::vector<written>{{0x4, 5 << 8 | 2, 0}}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(WriteRelocsTest, RelocationsOfAnotherVectorWithoutAnEquivalentFail) {
  kix_test::captured_errors errors;
  // The generic vectors describe no kinds: a MIPS relocation has no
  // equivalent in an "elf32-big" output.
  Output out(&kix_elf32_big_generic_vec);
  Output in(&kix_elf32_bigmips_vec, "in.o");
  in.text->output_section = out.text;
  asymbol *ext = in.symbol("ext", KIX_SYM_GLOBAL, in.text, 0);
  out.build_symtab({ext});
  out.reloc_header(false);
  out.reloc(0x4, &ext, 0, kix_reloc_type_lookup(in.get(), KIX_RELOC_32));
  kix_set_error(kix_error_no_error);
  EXPECT_TRUE(out.write());
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "out.o: unsupported relocation type R_MIPS_32");
}

TEST_F(WriteRelocsTest, HeaderOfTheWrongEntrySizeIsRefused) {
  Output out(&kix_elf64_little_generic_vec);
  out.build_symtab();
  Elf_Internal_Shdr *hdr = out.reloc_header(true);
  hdr->sh_entsize = 16;  // a REL record in a RELA header
  out.reloc(0x4, &out.g, 0, &type_1);
  kix_set_error(kix_error_no_error);
  EXPECT_TRUE(out.write());
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  EXPECT_EQ(hdr->contents, nullptr);
  EXPECT_EQ(g_assertions.size(), 1u);
}

}  // namespace
