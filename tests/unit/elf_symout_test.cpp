// The symbol table of an ELF file written without a link: locals first,
// a section symbol for every section, the records of both classes and byte
// orders, the symbol-name table, and the output index that relocations ask
// for.  Outputs are made through the public interface on a descriptor
// opened for writing; the section indices that numbering would give are
// set by hand.  Every expected record is worked out by hand beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "elfxx-mips.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

// One symbol record as the file holds it.
struct record {
  std::uint32_t name;
  std::uint64_t value;
  std::uint64_t size;
  unsigned info;
  unsigned other;
  unsigned shndx;
  bool operator==(const record &) const = default;
};

std::ostream &operator<<(std::ostream &os, const record &r) {
  return os << "{name " << r.name << ", value 0x" << std::hex << r.value << ", size " << std::dec << r.size
            << ", info 0x" << std::hex << r.info << ", other " << r.other << ", shndx 0x" << r.shndx
            << std::dec << "}";
}

std::uint64_t get(const kix_byte *p, int n, bool big) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; i++) v |= std::uint64_t{p[big ? i : n - 1 - i]} << (8 * (n - 1 - i));
  return v;
}

// The records of a symbol table's contents, read by the layouts of the two
// classes: 32-bit name, value, size, info, other, shndx; 64-bit name, info,
// other, shndx, value, size.
std::vector<record> records_of(const Elf_Internal_Shdr &hdr, bool wide, bool big) {
  std::vector<record> out;
  const std::size_t entsize = wide ? 24 : 16;
  for (std::size_t off = 0; off + entsize <= hdr.sh_size; off += entsize) {
    const kix_byte *p = hdr.contents + off;
    record r{};
    r.name = static_cast<std::uint32_t>(get(p, 4, big));
    if (wide) {
      r.info = p[4];
      r.other = p[5];
      r.shndx = static_cast<unsigned>(get(p + 6, 2, big));
      r.value = get(p + 8, 8, big);
      r.size = get(p + 16, 8, big);
    } else {
      r.value = get(p + 4, 4, big);
      r.size = get(p + 8, 4, big);
      r.info = p[12];
      r.other = p[13];
      r.shndx = static_cast<unsigned>(get(p + 14, 2, big));
    }
    out.push_back(r);
  }
  return out;
}

// The strings of a symbol-name table, written through a scratch file.
std::string names_of(kix_strtab_hash *tab) {
  kix *out = kix_openw("names.out", "elf32-little");
  EXPECT_NE(out, nullptr);
  EXPECT_TRUE(_kix_stringtab_emit(out, tab));
  EXPECT_TRUE(kix_close_all_done(out));
  return read_file("names.out");
}

constexpr flagword code = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE | SEC_READONLY;
constexpr flagword data = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_DATA;
constexpr flagword bss = SEC_ALLOC;

// An object opened for writing as TARGET; its sections take the ELF indices
// that section numbering would give them.
class Output {
 public:
  explicit Output(const char *target, const char *name = "out.o")
      : Output(name, kix_find_target(target, nullptr)) {}
  // A vector that is not in the list of targets cannot be named.
  Output(const char *name, const kix_target *vector) : akix_(kix_openw(name, "elf32-little")) {
    EXPECT_NE(akix_, nullptr);
    EXPECT_NE(vector, nullptr);
    if (!akix_ || !vector) return;
    akix_->xvec = vector;
    EXPECT_TRUE(kix_set_format(akix_, kix_object));
  }
  ~Output() {
    if (akix_) kix_close_all_done(akix_);
  }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  kix *get() const { return akix_; }

  asection *section(const char *name, flagword flags, int elf_index, kix_vma vma = 0) {
    asection *s = kix_make_section_with_flags(akix_, name, flags);
    EXPECT_NE(s, nullptr) << name;
    s->vma = vma;
    elf_section_data(s)->this_idx = elf_index;
    return s;
  }

  asymbol *symbol(const char *name, flagword flags, asection *sec, kix_vma value) {
    return kix_test::new_symbol(akix_, name, flags, sec, value);
  }

  // Hands SYMS over as the output symbols and builds the table.
  bool build(std::vector<asymbol *> syms, bool relocatable = true) {
    syms_ = std::move(syms);
    syms_.push_back(nullptr);
    EXPECT_TRUE(kix_set_symtab(akix_, syms_.data(), static_cast<unsigned int>(syms_.size() - 1)));
    if (names_) _kix_stringtab_free(names_);
    names_ = nullptr;
    return _kix_elf_build_symtab(akix_, &names_, relocatable);
  }

  kix_strtab_hash *names() const { return names_; }
  Elf_Internal_Shdr &symtab_hdr() const { return elf_tdata(akix_)->symtab_hdr; }
  Elf_Internal_Shdr &strtab_hdr() const { return elf_tdata(akix_)->strtab_hdr; }
  std::vector<record> records() const {
    const bool wide = get_elf_backend_data(akix_)->s->elfclass == ELFCLASS64;
    return records_of(symtab_hdr(), wide, akix_->xvec->header_byteorder == KIX_ENDIAN_BIG);
  }
  int index_of(asymbol *sym) { return _kix_elf_symbol_from_kix_symbol(akix_, &sym); }

  void free_names() {
    if (names_) _kix_stringtab_free(names_);
    names_ = nullptr;
  }

 private:
  kix *akix_;
  std::vector<asymbol *> syms_;
  kix_strtab_hash *names_ = nullptr;
};

class SymoutTest : public ScratchDirTest {};

TEST_F(SymoutTest, LocalsFirstSectionSymbolsAndRecords) {
  kix_test::captured_errors errors;
  Output out("elf32-little");
  asection *text = out.section(".text", code, 1);
  asection *dat = out.section(".data", data, 2);
  asection *bs = out.section(".bss", bss, 3);
  asection *tdata = out.section(".tdata", data | SEC_THREAD_LOCAL, 4);
  // A section of another file that this output does not take: its section
  // symbol is left out.
  Output other("elf32-little", "other.o");
  asection *foreign = other.section(".other", data, 1);

  asymbol *a = out.symbol("a", KIX_SYM_LOCAL | KIX_SYM_FUNCTION, text, 4);
  asymbol *b = out.symbol("b", KIX_SYM_GLOBAL | KIX_SYM_OBJECT, dat, 8);
  asymbol *dsec = dat->symbol;  // .data's own section symbol, listed by the caller
  asymbol *c = out.symbol("c", KIX_SYM_LOCAL, text, 0x10);
  asymbol *com24 = out.symbol("com24", 0, kix_com_section_ptr, 24);
  asymbol *com3 = out.symbol("com3", 0, kix_com_section_ptr, 3);
  asymbol *u = out.symbol("u", 0, kix_und_section_ptr, 0);
  asymbol *w = out.symbol("w", KIX_SYM_WEAK, kix_und_section_ptr, 0);
  asymbol *file = out.symbol("f.c", KIX_SYM_FILE, kix_abs_section_ptr, 0);
  asymbol *uq = out.symbol("uq", KIX_SYM_UNIQUE | KIX_SYM_OBJECT, dat, 0);
  asymbol *tv = out.symbol("tv", KIX_SYM_LOCAL | KIX_SYM_OBJECT, tdata, 0);
  ASSERT_TRUE(out.build({a, b, dsec, c, com24, com3, u, w, file, foreign->symbol, uq, tv}));

  // Locals in the caller's order (a, .data's symbol, c, f.c, tv), then the
  // section symbols of the sections the caller gave none (.text, .bss,
  // .tdata), then the globals in order.  The foreign section symbol has no
  // place.
  asymbol *const want_order[] = {a,     dsec, c, file, tv, text->symbol, bs->symbol, tdata->symbol, b,
                                 com24, com3, u, w,    uq};
  ASSERT_EQ(out.get()->symcount, 14u);
  for (unsigned int i = 0; i < 14; i++) {
    EXPECT_EQ(out.get()->outsymbols[i], want_order[i]) << i;
    EXPECT_EQ(_kix_elf_symbol_from_kix_symbol(out.get(), &out.get()->outsymbols[i]), static_cast<int>(i + 1));
  }
  EXPECT_EQ(out.get()->outsymbols[14], nullptr);

  const Elf_Internal_Shdr &hdr = out.symtab_hdr();
  EXPECT_EQ(hdr.sh_type, static_cast<unsigned>(SHT_SYMTAB));
  EXPECT_EQ(hdr.sh_entsize, 16u);
  EXPECT_EQ(hdr.sh_size, 15u * 16);
  EXPECT_EQ(hdr.sh_info, 9u);  // eight locals and the null symbol
  EXPECT_EQ(hdr.sh_addralign, 4u);

  // Names in record order: "" 0, a 1, c 3, f.c 5, tv 9, b 12, com24 14,
  // com3 20, u 25, w 27, uq 29; local section symbols have none.
  const std::vector<record> want = {
      {0, 0, 0, 0x00, 0, 0},          // null symbol
      {1, 4, 0, 0x02, 0, 1},          // a: STB_LOCAL STT_FUNC
      {0, 0, 0, 0x03, 0, 2},          // .data: STT_SECTION
      {3, 0x10, 0, 0x00, 0, 1},       // c: STB_LOCAL STT_NOTYPE
      {5, 0, 0, 0x04, 0, 0xfff1},     // f.c: STT_FILE, SHN_ABS
      {9, 0, 0, 0x06, 0, 4},          // tv: in a thread-local section, STT_TLS
      {0, 0, 0, 0x03, 0, 1},          // .text
      {0, 0, 0, 0x03, 0, 3},          // .bss
      {0, 0, 0, 0x03, 0, 4},          // .tdata: a section symbol stays STT_SECTION
      {12, 8, 0, 0x11, 0, 2},         // b: STB_GLOBAL STT_OBJECT
      {14, 16, 24, 0x10, 0, 0xfff2},  // com24: size 24, alignment 16, SHN_COMMON
      {20, 4, 3, 0x10, 0, 0xfff2},    // com3: size 3, alignment 4
      {25, 0, 0, 0x10, 0, 0},         // u: undefined, STB_GLOBAL
      {27, 0, 0, 0x20, 0, 0},         // w: undefined weak
      {29, 0, 0, 0xa1, 0, 2},         // uq: STB_GNU_UNIQUE STT_OBJECT
  };
  EXPECT_EQ(out.records(), want);

  const Elf_Internal_Shdr &str = out.strtab_hdr();
  EXPECT_EQ(str.sh_type, static_cast<unsigned>(SHT_STRTAB));
  EXPECT_EQ(str.sh_size, 32u);
  EXPECT_EQ(str.sh_addralign, 1u);
  EXPECT_EQ(names_of(out.names()), std::string("\0a\0c\0f.c\0tv\0b\0com24\0com3\0u\0w\0uq\0", 32));
  EXPECT_TRUE(errors.empty());
  out.free_names();
}

TEST_F(SymoutTest, ValuesOfRelocatableAndExecutableOutputsInTheWideClass) {
  // The edge case of a, b and c: a local, b global, c local, all in one
  // section at 0x400000 with value 0x10.
  for (bool relocatable : {true, false}) {
    SCOPED_TRACE(relocatable);
    Output out("elf64-big");
    asection *text = out.section(".text", code, 1, 0x400000);
    asymbol *a = out.symbol("a", KIX_SYM_LOCAL, text, 0x10);
    asymbol *b = out.symbol("b", KIX_SYM_GLOBAL | KIX_SYM_FUNCTION, text, 0x10);
    asymbol *c = out.symbol("c", KIX_SYM_LOCAL, text, 0x10);
    ASSERT_TRUE(out.build({a, b, c}, relocatable));
    const std::uint64_t value = relocatable ? 0x10 : 0x400010;
    // Null, a, c, the section symbol of .text, b; names a 1, c 3, b 5.
    const std::vector<record> want = {
        {0, 0, 0, 0x00, 0, 0},     {1, value, 0, 0x00, 0, 1},
        {3, value, 0, 0x00, 0, 1}, {0, relocatable ? 0u : 0x400000u, 0, 0x03, 0, 1},
        {5, value, 0, 0x12, 0, 1},
    };
    EXPECT_EQ(out.records(), want);
    EXPECT_EQ(out.symtab_hdr().sh_info, 4u);
    EXPECT_EQ(out.symtab_hdr().sh_entsize, 24u);
    EXPECT_EQ(out.symtab_hdr().sh_addralign, 8u);
    EXPECT_EQ(out.index_of(b), 4);
    out.free_names();
  }
}

TEST_F(SymoutTest, SymbolsOfAnotherFileTakeTheirOutputSections) {
  kix_test::captured_errors errors;
  Output out("elf32-big");
  asection *text = out.section(".text", code, 1, 0x1000);
  asection *dat = out.section(".data", data, 2, 0x2000);
  // The input file of a copy: its sections go into the output's.
  Output in("elf32-big", "in.o");
  asection *in_text = in.section(".text", code, 0);
  in_text->output_section = text;
  in_text->output_offset = 0x20;
  asection *in_data = in.section(".data", data, 0);
  in_data->output_section = dat;
  in_data->output_offset = 0;
  // A section with no output section and no ELF index: the output section
  // of the same name stands in.
  Output loose_in("elf32-big", "in2.o");
  asection *in_loose = loose_in.section(".data", data, 0);
  asymbol *f = in.symbol("f", KIX_SYM_GLOBAL | KIX_SYM_FUNCTION, in_text, 4);
  asymbol *loose = loose_in.symbol("loose", KIX_SYM_LOCAL, in_loose, 8);
  // The input's section symbol of .data lands at offset 0 of the output's
  // .data and takes its slot.
  ASSERT_TRUE(out.build({f, in_data->symbol, loose}, false));
  // Null, .data (from the input), loose, the section symbol of .text, f;
  // names loose 1, f 7.
  const std::vector<record> want = {
      {0, 0, 0, 0x00, 0, 0},      {0, 0x2000, 0, 0x03, 0, 2}, {1, 0x8, 0, 0x00, 0, 2},
      {0, 0x1000, 0, 0x03, 0, 1}, {7, 0x1024, 0, 0x12, 0, 1},
  };
  EXPECT_EQ(out.records(), want);
  // The output's own section symbol of .data was not written: it stands
  // for the one that was.  The input's .text symbol stands for .text's.
  EXPECT_EQ(out.index_of(dat->symbol), 1);
  EXPECT_EQ(out.index_of(in_text->symbol), 3);
  EXPECT_EQ(out.index_of(f), 4);
  EXPECT_TRUE(errors.empty());
  out.free_names();
}

TEST_F(SymoutTest, SymbolWithoutAnOutputSectionFails) {
  kix_test::captured_errors errors;
  Output out("elf32-little");
  out.section(".text", code, 1);
  Output in("elf32-little", "in.o");
  asection *lost = in.section(".lost", data, 0);
  asymbol *sym = in.symbol("lost_sym", KIX_SYM_GLOBAL, lost, 0);
  asymbol *anon = in.symbol(nullptr, KIX_SYM_LOCAL, lost, 0);
  for (asymbol *s : {sym, anon}) {
    errors.clear();
    kix_set_error(kix_error_no_error);
    EXPECT_FALSE(out.build({s}));
    EXPECT_EQ(out.names(), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, std::string("Unable to find equivalent output section for symbol '") +
                                  (s == sym ? "lost_sym" : "<Local sym>") + "' from section '.lost'");
  }
}

TEST_F(SymoutTest, SymbolNotInTheTableIsRequiredButNotPresent) {
  kix_test::captured_errors errors;
  Output out("elf32-little");
  asection *text = out.section(".text", code, 1);
  asymbol *kept = out.symbol("kept", KIX_SYM_GLOBAL, text, 0);
  asymbol *dropped = out.symbol("dropped", KIX_SYM_GLOBAL, text, 0);
  Output other("elf32-little", "other.o");
  asection *foreign = other.section(".other", data, 1);
  ASSERT_TRUE(out.build({kept, foreign->symbol}));
  EXPECT_EQ(out.index_of(kept), 2);
  for (asymbol *s : {dropped, foreign->symbol}) {
    errors.clear();
    EXPECT_EQ(out.index_of(s), -1);
    EXPECT_EQ(kix_get_error(), kix_error_no_symbols);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, std::string("out.o: symbol `") + s->name + "' required but not present");
  }
  out.free_names();
}

TEST_F(SymoutTest, AbsoluteSymbolsNamingTablesTakeTheirIndices) {
  Output out("elf32-little");
  out.section(".text", code, 1);
  elf_obj_tdata *t = elf_tdata(out.get());
  t->symtab_section = 3;
  t->o->strtab_section = 4;
  t->o->shstrtab_section = 2;
  const unsigned int markers[] = {elf_marker_symtab, elf_marker_strtab, elf_marker_shstrtab,
                                  elf_marker_dynsymtab, SHN_ABS};
  std::vector<asymbol *> syms;
  for (unsigned int m : markers) {
    asymbol *s = out.symbol("t", KIX_SYM_LOCAL, kix_abs_section_ptr, 0);
    reinterpret_cast<elf_symbol_type *>(s)->internal_elf_sym.st_shndx = m;
    syms.push_back(s);
  }
  ASSERT_TRUE(out.build(syms));
  const std::vector<record> got = out.records();
  ASSERT_EQ(got.size(), 7u);
  // The symbol table, the name table, the section-name table, a dynamic
  // symbol table the output does not have (index 0), and plain SHN_ABS.
  const unsigned want[] = {3, 4, 2, 0, 0xfff1};
  for (int i = 0; i < 5; i++) EXPECT_EQ(got[i + 1].shndx, want[i]) << i;
  out.free_names();
}

TEST_F(SymoutTest, LargeSectionIndicesGoToTheExtendedTable) {
  Output out("elf32-little");
  asection *text = out.section(".text", code, 1);
  asection *far = out.section(".far", data, 0x12345);
  elf_tdata(out.get())->symtab_shndx_hdr.sh_name = 7;  // numbering named the table
  asymbol *x = out.symbol("x", KIX_SYM_GLOBAL, far, 0);
  asymbol *y = out.symbol("y", KIX_SYM_GLOBAL, text, 0);
  ASSERT_TRUE(out.build({x, y}));
  // Null, .text, .far, x, y.
  const std::vector<record> got = out.records();
  ASSERT_EQ(got.size(), 5u);
  const unsigned want_field[] = {0, 1, 0xffff, 0xffff, 1};
  const std::uint32_t want_word[] = {0, 0, 0x12345, 0x12345, 0};
  const Elf_Internal_Shdr &shndx = elf_tdata(out.get())->symtab_shndx_hdr;
  EXPECT_EQ(shndx.sh_type, static_cast<unsigned>(SHT_SYMTAB_SHNDX));
  EXPECT_EQ(shndx.sh_size, 20u);
  EXPECT_EQ(shndx.sh_entsize, 4u);
  EXPECT_EQ(shndx.sh_addralign, 4u);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(got[i].shndx, want_field[i]) << i;
    EXPECT_EQ(get(shndx.contents + 4 * i, 4, false), want_word[i]) << i;
  }
  out.free_names();
}

TEST_F(SymoutTest, BackEndDecidesGlobalsAndNamesLocalSectionSymbols) {
  // The IRIX-compatible MIPS vector writes every symbol but section symbols
  // as global, and names local section symbols; its trad twin does neither.
  struct row {
    const kix_target *target;
    std::vector<record> want;
  };
  const row rows[] = {
      // Null, .text (named: ".text" at 1), a at 7, b at 9.
      {&kix_elf32_bigmips_vec,
       {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0x03, 0, 1}, {7, 4, 0, 0x00, 0, 1}, {9, 8, 0, 0x10, 0, 1}}},
      // Null, a at 1, .text without a name, b at 3.
      {&kix_elf32_tradbigmips_vec,
       {{0, 0, 0, 0, 0, 0}, {1, 4, 0, 0x00, 0, 1}, {0, 0, 0, 0x03, 0, 1}, {3, 8, 0, 0x10, 0, 1}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.target->name);
    Output out("out.o", r.target);
    asection *text = out.section(".text", code, 1);
    asymbol *a = out.symbol("a", KIX_SYM_LOCAL, text, 4);
    asymbol *b = out.symbol("b", KIX_SYM_GLOBAL, text, 8);
    ASSERT_TRUE(out.build({a, b}));
    EXPECT_EQ(out.records(), r.want);
    out.free_names();
  }
}

TEST_F(SymoutTest, NoSymbolsGivesTheSectionSymbolsOnly) {
  Output out("elf32-little");
  out.section(".text", code, 1);
  out.section(".data", data, 2);
  ASSERT_TRUE(out.build({}));
  const std::vector<record> want = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0x03, 0, 1}, {0, 0, 0, 0x03, 0, 2}};
  EXPECT_EQ(out.records(), want);
  EXPECT_EQ(out.symtab_hdr().sh_info, 3u);
  EXPECT_EQ(out.strtab_hdr().sh_size, 1u);
  out.free_names();
}

// The ELF index the symbol records take for a library section.
TEST_F(SymoutTest, SectionIndicesOfOutputAndStandardSections) {
  struct row {
    const kix_target *vector;
    const char *section;  // null: a standard section
    asection *standard;
    unsigned int want;
    kix_error_type error;
  };
  const row rows[] = {
      {&kix_elf32_little_generic_vec, nullptr, kix_abs_section_ptr, SHN_ABS, kix_error_no_error},
      {&kix_elf32_little_generic_vec, nullptr, kix_com_section_ptr, SHN_COMMON, kix_error_no_error},
      {&kix_elf32_little_generic_vec, nullptr, kix_und_section_ptr, SHN_UNDEF, kix_error_no_error},
      // A section that numbering has not given an index.
      {&kix_elf32_little_generic_vec, ".loose", nullptr, SHN_BAD, kix_error_nonrepresentable_section},
      // The MIPS back end places its small-common section without a header.
      {&kix_elf32_bigmips_vec, ".scommon", nullptr, 0xffffff03u, kix_error_no_error},
      {&kix_elf32_bigmips_vec, ".loose", nullptr, SHN_BAD, kix_error_nonrepresentable_section},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.section ? r.section : r.standard->name);
    Output out("out.o", r.vector);
    asection *sec = r.section ? out.section(r.section, data, 0) : r.standard;
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(_kix_elf_section_from_kix_section(out.get(), sec), r.want);
    EXPECT_EQ(kix_get_error(), r.error);
  }
  Output out("elf32-little");
  EXPECT_EQ(_kix_elf_section_from_kix_section(out.get(), out.section(".text", code, 5)), 5u);
}

}  // namespace
