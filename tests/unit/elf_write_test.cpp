// Writing ELF objects made from nothing through the library: sections with
// contents, symbols and relocations are laid out, written and closed, then
// read back through the library and checked by a small byte reader here
// against the headers, offsets and tables worked out by hand.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "elf-kix.h"
#include "elfxx-mips.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

// ---- a byte reader for what the tests check ----------------------------------

struct shdr {
  std::string name;
  std::uint32_t type;
  std::uint64_t flags, addr, offset, size;
  std::uint32_t link, info;
  std::uint64_t align, entsize;
};

struct elf_file {
  std::string bytes;
  bool wide = false, big = false;
  std::uint32_t type = 0, machine = 0, version = 0, ehsize = 0, shentsize = 0, shnum = 0, shstrndx = 0;
  std::uint64_t entry = 0, phoff = 0, shoff = 0;
  std::vector<shdr> sections;

  std::uint64_t get(std::uint64_t off, int n) const {
    if (off + n > bytes.size()) {
      ADD_FAILURE() << "read past the end at " << off;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < n; i++) {
      const std::uint64_t b = static_cast<unsigned char>(bytes[off + (big ? i : n - 1 - i)]);
      v |= b << (8 * (n - 1 - i));
    }
    return v;
  }
  std::uint64_t word(std::uint64_t off) const { return get(off, wide ? 8 : 4); }
  std::string cstr(std::uint64_t off) const {
    if (off >= bytes.size()) return "<bad>";
    return std::string(bytes.c_str() + off);
  }
  std::string contents(const shdr &s) const { return bytes.substr(s.offset, s.size); }
};

elf_file parse(const std::string &path) {
  elf_file f;
  f.bytes = read_file(path);
  if (f.bytes.size() < 52 || f.bytes.compare(0, 4,
                                             "\x7f"
                                             "ELF") != 0) {
    ADD_FAILURE() << "not an ELF file: " << path;
    return f;
  }
  f.wide = f.bytes[4] == 2;
  f.big = f.bytes[5] == 2;
  const int w = f.wide ? 8 : 4;
  f.type = f.get(16, 2);
  f.machine = f.get(18, 2);
  f.version = f.get(20, 4);
  f.entry = f.word(24);
  f.phoff = f.word(24 + w);
  f.shoff = f.word(24 + 2 * w);
  const std::uint64_t rest = 24 + 3 * w + 4;  // after e_flags
  f.ehsize = f.get(rest, 2);
  f.shentsize = f.get(rest + 6, 2);
  f.shnum = f.get(rest + 8, 2);
  f.shstrndx = f.get(rest + 10, 2);
  for (unsigned int i = 0; i < f.shnum; i++) {
    const std::uint64_t o = f.shoff + std::uint64_t{i} * f.shentsize;
    shdr s{};
    s.type = f.get(o + 4, 4);
    s.flags = f.word(o + 8);
    s.addr = f.word(o + 8 + w);
    s.offset = f.word(o + 8 + 2 * w);
    s.size = f.word(o + 8 + 3 * w);
    s.link = f.get(o + 8 + 4 * w, 4);
    s.info = f.get(o + 12 + 4 * w, 4);
    s.align = f.word(o + 16 + 4 * w);
    s.entsize = f.word(o + 16 + 5 * w);
    s.name = std::to_string(f.get(o, 4));  // resolved below
    f.sections.push_back(s);
  }
  if (f.shstrndx < f.sections.size()) {
    const std::uint64_t base = f.sections[f.shstrndx].offset;
    for (shdr &s : f.sections) s.name = f.cstr(base + std::stoull(s.name));
  }
  return f;
}

// ---- what the tests make -------------------------------------------------------

struct vector_case {
  const char *vector;
  bool wide, big;
  bool relocs;  // the vector knows relocation kinds (REL R_MIPS_32 = 2)
  std::uint32_t machine;
  // The IRIX-compatible vector counts every symbol that is not a section
  // symbol with the globals and names the local section symbols.
  bool irix;
  // A vector outside the selectable list, put in place of the named one.
  const kix_target *by_reference = nullptr;
};

constexpr vector_case vector_cases[] = {
    {"elf32-little", false, false, false, EM_NONE, false},
    {"elf32-big", false, true, false, EM_NONE, false},
    {"elf64-little", true, false, false, EM_NONE, false},
    {"elf64-big", true, true, false, EM_NONE, false},
    {"elf32-bigmips", false, true, true, EM_MIPS, true},
    {"elf32-bigmips", false, true, true, EM_MIPS, false, &kix_elf32_tradbigmips_vec},
};

constexpr flagword code_flags = SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_HAS_CONTENTS;
constexpr flagword data_flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS;
const std::string text_bytes("\x10\x11\x12\x13\x14\x15\x16\x17", 8);
const std::string data_bytes("\x20\x21\x22\x23\x24\x25\x26\x27", 8);

asymbol *new_symbol(kix *akix, const char *name, flagword flags, asection *sec, kix_vma value) {
  asymbol *sym = akix->xvec->_kix_make_empty_symbol(akix);
  sym->name = name;
  sym->flags = flags;
  sym->section = sec;
  sym->value = value;
  return sym;
}

// The object every case writes: ".text" (8 bytes, 4-aligned), ".data" (8
// bytes, 4-aligned, with two relocations where the vector has kinds),
// ".bss" (16 bytes, 8-aligned); the local lfunc (.text+4), the globals
// main (.text+0) and gvar (.data+4), and the undefined ext.
struct made_object {
  kix *akix = nullptr;
  asection *text = nullptr, *data = nullptr, *bss = nullptr;
  std::vector<asymbol *> syms;
  std::vector<arelent> relocs;
  std::vector<arelent *> reloc_ptrs;

  bool make(const char *path, const vector_case &c) {
    akix = kix_openw(path, c.vector);
    if (!akix) return false;
    if (c.by_reference) akix->xvec = c.by_reference;
    if (!kix_set_format(akix, kix_object)) return false;
    if (c.machine == EM_MIPS && !akix->xvec->_kix_set_arch_mach(akix, kix_arch_mips, 0)) return false;
    text = kix_make_section_with_flags(akix, ".text", code_flags);
    data = kix_make_section_with_flags(akix, ".data", data_flags | (c.relocs ? SEC_RELOC : 0));
    bss = kix_make_section_with_flags(akix, ".bss", SEC_ALLOC);
    if (!text || !data || !bss) return false;
    kix_set_section_size(akix, text, 8);
    kix_set_section_size(akix, data, 8);
    kix_set_section_size(akix, bss, 16);
    text->alignment_power = 2;
    data->alignment_power = 2;
    bss->alignment_power = 3;
    syms = {new_symbol(akix, "lfunc", KIX_SYM_LOCAL | KIX_SYM_FUNCTION, text, 4),
            new_symbol(akix, "main", KIX_SYM_GLOBAL | KIX_SYM_FUNCTION, text, 0),
            new_symbol(akix, "gvar", KIX_SYM_GLOBAL | KIX_SYM_OBJECT, data, 4),
            new_symbol(akix, "ext", 0, kix_und_section_ptr, 0), nullptr};
    if (!kix_set_symtab(akix, syms.data(), 4)) return false;
    if (c.relocs) {
      reloc_howto_type *r32 = kix_reloc_type_lookup(akix, KIX_RELOC_32);
      if (!r32) return false;
      relocs = {{&syms[0], 0, 0, r32}, {&syms[3], 4, 0, r32}};
      reloc_ptrs = {&relocs[0], &relocs[1], nullptr};
      kix_set_reloc(akix, data, reloc_ptrs.data(), 2);
    }
    return kix_set_start_address(akix, 0);
  }
  bool write_contents() {
    return kix_set_section_contents(akix, text, text_bytes.data(), 0, 8) &&
           kix_set_section_contents(akix, data, data_bytes.data(), 0, 8);
  }
};

// Header fields worked out by hand.  Section-name table (strings in the
// order they first got an index, unreferenced ones dropped, a string that
// ends another stored inside it): "\0.symtab\0.strtab\0.shstrtab\0.text\0
// .data\0.bss\0" is 44 bytes; with ".rel.data" the ".data" lives in its
// tail: ".text" 27, ".rel.data" 33, ".data" 37, ".bss" 43, 48 bytes.
struct expected_shdr {
  const char *name;
  std::uint32_t type;
  std::uint64_t flags, offset, size;
  std::uint32_t link, info;
  std::uint64_t align, entsize;
};

// The generic 32-bit layout: ELF header 52 bytes; .text 52..60, .data
// 60..68, .bss at 72 (8-aligned, no file bytes), .shstrtab 72..116; the
// section headers at 116 (7 x 40 bytes to 396); .symtab at 396 (8 records
// of 16), .strtab at 524.  Symbols: null, lfunc, the three section symbols,
// then main, gvar, ext, so sh_info is 5.  Names "\0lfunc\0main\0gvar\0ext\0".
const expected_shdr layout32[] = {
    {"", SHT_NULL, 0, 0, 0, 0, 0, 0, 0},
    {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 52, 8, 0, 0, 4, 0},
    {".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 60, 8, 0, 0, 4, 0},
    {".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 72, 16, 0, 0, 8, 0},
    {".shstrtab", SHT_STRTAB, 0, 72, 44, 0, 0, 1, 0},
    {".symtab", SHT_SYMTAB, 0, 396, 128, 6, 5, 4, 16},
    {".strtab", SHT_STRTAB, 0, 524, 21, 0, 0, 1, 0},
};
// 64-bit: header 64; .text 64..72, .data 72..80, .bss at 80, .shstrtab
// 80..124; section headers at 128 (8-aligned, 7 x 64 to 576); .symtab at
// 576 (8 records of 24), .strtab at 768.
const expected_shdr layout64[] = {
    {"", SHT_NULL, 0, 0, 0, 0, 0, 0, 0},
    {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 64, 8, 0, 0, 4, 0},
    {".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 72, 8, 0, 0, 4, 0},
    {".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 80, 16, 0, 0, 8, 0},
    {".shstrtab", SHT_STRTAB, 0, 80, 44, 0, 0, 1, 0},
    {".symtab", SHT_SYMTAB, 0, 576, 192, 6, 5, 8, 24},
    {".strtab", SHT_STRTAB, 0, 768, 21, 0, 0, 1, 0},
};
// MIPS: ".rel.data" (index 3) follows ".data"; it is placed last.  .bss at
// 72, .shstrtab 72..120, section headers 120 (8 x 40 to 440), .symtab 440
// (8 x 16 to 568), .strtab 568.  The IRIX vector names local section
// symbols, so the names are "\0lfunc\0.text\0.data\0.bss\0main\0gvar\0ext\0"
// (38 bytes, to 606) and .rel.data is at 608 (4-aligned), two records of 8
// bytes; its locals are the three section symbols alone (sh_info 4).  The
// traditional vector has the 21 bytes of names of the generic ones (to 589)
// and .rel.data at 592.
const expected_shdr layout_mips[] = {
    {"", SHT_NULL, 0, 0, 0, 0, 0, 0, 0},
    {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 52, 8, 0, 0, 4, 0},
    {".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 60, 8, 0, 0, 4, 0},
    {".rel.data", SHT_REL, 0, 608, 16, 6, 2, 4, 8},
    {".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 72, 16, 0, 0, 8, 0},
    {".shstrtab", SHT_STRTAB, 0, 72, 48, 0, 0, 1, 0},
    {".symtab", SHT_SYMTAB, 0, 440, 128, 7, 5, 4, 16},
    {".strtab", SHT_STRTAB, 0, 568, 38, 0, 0, 1, 0},
};

struct layout_ref {
  const expected_shdr *rows;
  std::size_t count;
  std::uint64_t shoff, file_size;
};

layout_ref layout_for(const vector_case &c) {
  if (c.relocs) return {layout_mips, std::size(layout_mips), 120, 624};
  if (c.wide) return {layout64, std::size(layout64), 128, 789};
  return {layout32, std::size(layout32), 116, 545};
}

void expect_layout(const elf_file &f, const vector_case &c) {
  layout_ref ref = layout_for(c);
  std::vector<expected_shdr> rows(ref.rows, ref.rows + ref.count);
  if (c.relocs && !c.irix) {
    rows[3].offset = 592;  // .rel.data
    rows[7].size = 21;     // .strtab
    ref.file_size = 608;
  } else if (c.irix) {
    rows[6].info = 4;  // .symtab
  }
  ref.rows = rows.data();
  EXPECT_EQ(f.type, ET_REL);
  EXPECT_EQ(f.machine, c.machine);
  EXPECT_EQ(f.version, 1u);
  EXPECT_EQ(f.phoff, 0u);
  EXPECT_EQ(f.ehsize, c.wide ? 64u : 52u);
  EXPECT_EQ(f.shentsize, c.wide ? 64u : 40u);
  EXPECT_EQ(f.shoff, ref.shoff);
  EXPECT_EQ(f.bytes.size(), ref.file_size);
  ASSERT_EQ(f.sections.size(), ref.count);
  EXPECT_EQ(f.shstrndx, ref.count - 3);
  for (std::size_t i = 0; i < ref.count; i++) {
    const expected_shdr &e = ref.rows[i];
    const shdr &s = f.sections[i];
    SCOPED_TRACE(std::string("section ") + std::to_string(i) + " " + e.name);
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.type, e.type);
    EXPECT_EQ(s.flags, e.flags);
    EXPECT_EQ(s.addr, 0u);
    EXPECT_EQ(s.offset, e.offset);
    EXPECT_EQ(s.size, e.size);
    EXPECT_EQ(s.link, e.link);
    EXPECT_EQ(s.info, e.info);
    EXPECT_EQ(s.align, e.align);
    EXPECT_EQ(s.entsize, e.entsize);
  }
}

const shdr *find(const elf_file &f, const char *name) {
  for (const shdr &s : f.sections)
    if (s.name == name) return &s;
  return nullptr;
}

// One symbol record: name, value, size, info, shndx.
struct sym_rec {
  std::string name;
  std::uint64_t value;
  unsigned int info;
  unsigned int shndx;
  bool operator==(const sym_rec &) const = default;
};
std::ostream &operator<<(std::ostream &os, const sym_rec &r) {
  return os << "{" << r.name << ", " << r.value << ", 0x" << std::hex << r.info << std::dec << ", " << r.shndx
            << "}";
}

std::vector<sym_rec> symbols_of(const elf_file &f) {
  std::vector<sym_rec> out;
  const shdr *symtab = find(f, ".symtab");
  if (!symtab || symtab->link >= f.sections.size() || symtab->entsize == 0) return out;
  const shdr &names = f.sections[symtab->link];
  for (std::uint64_t off = symtab->offset; off < symtab->offset + symtab->size; off += symtab->entsize) {
    sym_rec r;
    r.name = f.cstr(names.offset + f.get(off, 4));
    if (f.wide) {
      r.info = f.get(off + 4, 1);
      r.shndx = f.get(off + 6, 2);
      r.value = f.get(off + 8, 8);
    } else {
      r.value = f.get(off + 4, 4);
      r.info = f.get(off + 12, 1);
      r.shndx = f.get(off + 14, 2);
    }
    out.push_back(r);
  }
  return out;
}

class ElfWriteTest : public ScratchDirTest {};

TEST_F(ElfWriteTest, ObjectsMadeFromNothingReadBackAsMade) {
  for (const vector_case &c : vector_cases) {
    const std::string vector_name = c.by_reference ? c.by_reference->name : c.vector;
    SCOPED_TRACE(vector_name);
    const std::string path = vector_name + ".o";
    kix_test::captured_errors errors;
    made_object m;
    ASSERT_TRUE(m.make(path.c_str(), c));
    ASSERT_TRUE(m.write_contents());
    ASSERT_TRUE(kix_close(m.akix));
    EXPECT_TRUE(errors.empty()) << errors.texts()[0];

    const elf_file f = parse(path);
    expect_layout(f, c);
    EXPECT_EQ(f.contents(*find(f, ".text")), text_bytes);
    EXPECT_EQ(f.contents(*find(f, ".data")), data_bytes);
    EXPECT_EQ(f.contents(*find(f, ".shstrtab")).substr(0, 28),
              std::string("\0.symtab\0.strtab\0.shstrtab\0.", 28));

    const unsigned int text = 1, data = 2, bss = c.relocs ? 4 : 3;
    const sym_rec lfunc{"lfunc", 4, ELF_ST_INFO(STB_LOCAL, STT_FUNC), text};
    std::vector<sym_rec> want = {
        {"", 0, 0, 0},
        lfunc,
        {c.irix ? ".text" : "", 0, ELF_ST_INFO(STB_LOCAL, STT_SECTION), text},
        {c.irix ? ".data" : "", 0, ELF_ST_INFO(STB_LOCAL, STT_SECTION), data},
        {c.irix ? ".bss" : "", 0, ELF_ST_INFO(STB_LOCAL, STT_SECTION), bss},
        {"main", 0, ELF_ST_INFO(STB_GLOBAL, STT_FUNC), text},
        {"gvar", 4, ELF_ST_INFO(STB_GLOBAL, STT_OBJECT), data},
        {"ext", 0, ELF_ST_INFO(STB_GLOBAL, STT_NOTYPE), 0},
    };
    if (c.irix) {  // lfunc goes after the section symbols, with the globals
      want.erase(want.begin() + 1);
      want.insert(want.begin() + 4, lfunc);
    }
    EXPECT_EQ(symbols_of(f), want);
    if (c.relocs) {
      // REL records of R_MIPS_32 (2) against lfunc (1, or 4 for IRIX) and ext (7).
      const shdr *rel = find(f, ".rel.data");
      ASSERT_NE(rel, nullptr);
      EXPECT_EQ(f.get(rel->offset, 4), 0u);
      EXPECT_EQ(f.get(rel->offset + 4, 4), c.irix ? 0x402u : 0x102u);
      EXPECT_EQ(f.get(rel->offset + 8, 4), 4u);
      EXPECT_EQ(f.get(rel->offset + 12, 4), 0x702u);
    }

    // The library reads back what was made.
    kix *in = kix_openr(path.c_str(), c.vector);
    ASSERT_NE(in, nullptr);
    if (c.by_reference) in->xvec = c.by_reference;
    ASSERT_TRUE(kix_check_format(in, kix_object));
    std::vector<std::string> names;
    for (asection *s = in->sections; s; s = s->next) names.push_back(s->name);
    EXPECT_EQ(names, (std::vector<std::string>{".text", ".data", ".bss"}));
    asection *itext = kix_get_section_by_name(in, ".text");
    asection *idata = kix_get_section_by_name(in, ".data");
    asection *ibss = kix_get_section_by_name(in, ".bss");
    ASSERT_TRUE(itext && idata && ibss);
    EXPECT_EQ(itext->flags & ~SEC_RELOC, code_flags);
    EXPECT_EQ(idata->flags & ~SEC_RELOC, data_flags);
    EXPECT_EQ(ibss->flags, SEC_ALLOC);
    EXPECT_EQ(ibss->size, 16u);
    EXPECT_EQ(ibss->alignment_power, 3u);
    std::string got(8, '\0');
    ASSERT_TRUE(kix_get_section_contents(in, itext, got.data(), 0, 8));
    EXPECT_EQ(got, text_bytes);
    ASSERT_TRUE(kix_get_section_contents(in, idata, got.data(), 0, 8));
    EXPECT_EQ(got, data_bytes);

    std::vector<asymbol *> isyms(in->xvec->_kix_get_symtab_upper_bound(in) / sizeof(asymbol *));
    const long n = in->xvec->_kix_canonicalize_symtab(in, isyms.data());
    ASSERT_EQ(n, 7);
    struct lib_sym {
      std::string name, section;
      kix_vma value;
      flagword flags;
      bool operator==(const lib_sym &) const = default;
    };
    std::vector<lib_sym> named;
    for (long i = 0; i < n; i++)
      if (!(isyms[i]->flags & KIX_SYM_SECTION_SYM))
        named.push_back(
            {isyms[i]->name, isyms[i]->section->name, isyms[i]->value,
             isyms[i]->flags & (KIX_SYM_LOCAL | KIX_SYM_GLOBAL | KIX_SYM_FUNCTION | KIX_SYM_OBJECT)});
    const std::vector<lib_sym> want_named = {
        {"lfunc", ".text", 4, KIX_SYM_LOCAL | KIX_SYM_FUNCTION},
        {"main", ".text", 0, KIX_SYM_GLOBAL | KIX_SYM_FUNCTION},
        {"gvar", ".data", 4, KIX_SYM_GLOBAL | KIX_SYM_OBJECT},
        {"ext", "*UND*", 0, 0},
    };
    EXPECT_TRUE(named == want_named);

    if (c.relocs) {
      std::vector<arelent *> rels(kix_get_reloc_upper_bound(in, idata) / sizeof(arelent *));
      ASSERT_EQ(kix_canonicalize_reloc(in, idata, rels.data(), isyms.data()), 2);
      EXPECT_EQ(rels[0]->address, 0u);
      EXPECT_STREQ((*rels[0]->sym_ptr_ptr)->name, "lfunc");
      EXPECT_EQ(rels[0]->howto->type, 2u);
      EXPECT_EQ(rels[1]->address, 4u);
      EXPECT_STREQ((*rels[1]->sym_ptr_ptr)->name, "ext");
      EXPECT_EQ(rels[1]->howto->type, 2u);
    }
    kix_close(in);
  }
}

// An object with no sections and no symbols: the ELF header, a name table
// holding only ".shstrtab" (11 bytes right after the header), and the null
// and ".shstrtab" headers at the next aligned offset (64 or 80).
TEST_F(ElfWriteTest, EmptyObjectIsHeaderNameTableAndTwoSectionHeaders) {
  struct empty_case {
    const char *vector;
    std::uint64_t shoff, size;
  };
  for (const empty_case &c :
       {empty_case{"elf32-little", 64, 64 + 2 * 40}, empty_case{"elf64-big", 80, 80 + 2 * 64}}) {
    SCOPED_TRACE(c.vector);
    kix *akix = kix_openw("empty.o", c.vector);
    ASSERT_NE(akix, nullptr);
    ASSERT_TRUE(kix_set_format(akix, kix_object));
    ASSERT_TRUE(kix_close(akix));
    const elf_file f = parse("empty.o");
    EXPECT_EQ(f.bytes.size(), c.size);
    EXPECT_EQ(f.shoff, c.shoff);
    ASSERT_EQ(f.sections.size(), 2u);
    EXPECT_EQ(f.shstrndx, 1u);
    EXPECT_EQ(f.sections[0].type, SHT_NULL);
    EXPECT_EQ(f.sections[0].size, 0u);
    const shdr &names = f.sections[1];
    EXPECT_EQ(names.name, ".shstrtab");
    EXPECT_EQ(names.type, SHT_STRTAB);
    EXPECT_EQ(names.offset, f.ehsize);
    EXPECT_EQ(f.contents(names), std::string("\0.shstrtab\0", 11));
  }
}

// Contents written before the object write lay the file out; the object
// write does not lay it out again, and a section never written reads as
// zeros.
TEST_F(ElfWriteTest, ContentsBeforeTheObjectWriteLayTheFileOutOnce) {
  const vector_case &c = vector_cases[0];
  made_object m;
  ASSERT_TRUE(m.make("once.o", c));
  ASSERT_FALSE(m.akix->output_has_begun);
  ASSERT_TRUE(kix_set_section_contents(m.akix, m.data, data_bytes.data(), 0, 8));
  EXPECT_TRUE(m.akix->output_has_begun);
  elf_strtab_hash *names = elf_tdata(m.akix)->o->strtab_ptr;
  const file_ptr data_pos = m.data->filepos;
  EXPECT_EQ(data_pos, 60);
  EXPECT_TRUE(_kix_elf_compute_section_file_positions(m.akix, nullptr));
  EXPECT_EQ(elf_tdata(m.akix)->o->strtab_ptr, names);

  // Nothing may be added to a file once it is laid out.
  EXPECT_EQ(kix_make_section_with_flags(m.akix, ".late", data_flags), nullptr);

  ASSERT_TRUE(kix_close(m.akix));
  const elf_file f = parse("once.o");
  expect_layout(f, c);
  EXPECT_EQ(f.contents(*find(f, ".text")), std::string(8, '\0'));
  EXPECT_EQ(f.contents(*find(f, ".data")), data_bytes);
}

// A group made from nothing, its contents given by the caller (written
// through kix_set_section_contents from the section's own buffer, which the
// layout fills in place).  Group sections are numbered first: .group 1,
// then .text.a 2, .text.b 3, .text.c 4.  The member list runs from the last
// member back, as the reader builds it, so the words come out in file
// order: GRP_COMDAT, 2, 3, 4.  Symbols: the four section symbols, then the
// signature sig (index 5), which the group's sh_info names.
TEST_F(ElfWriteTest, GroupMadeFromNothingListsItsMembers) {
  kix *akix = kix_openw("group.o", "elf32-big");
  ASSERT_NE(akix, nullptr);
  ASSERT_TRUE(kix_set_format(akix, kix_object));
  asection *group = kix_make_section_with_flags(
      akix, ".group", SEC_GROUP | SEC_LINK_ONCE | SEC_READONLY | SEC_HAS_CONTENTS | SEC_IN_MEMORY);
  asection *members[3];
  const char *names[3] = {".text.a", ".text.b", ".text.c"};
  for (int i = 0; i < 3; i++) {
    members[i] = kix_make_section_with_flags(akix, names[i], code_flags);
    ASSERT_NE(members[i], nullptr);
    kix_set_section_size(akix, members[i], 4);
    elf_group_name(members[i]) = "sig";
  }
  ASSERT_NE(group, nullptr);
  kix_byte contents[16] = {};
  group->contents = contents;
  kix_set_section_size(akix, group, sizeof contents);
  group->alignment_power = 2;
  elf_next_in_group(group) = members[2];
  elf_next_in_group(members[2]) = members[1];
  elf_next_in_group(members[1]) = members[0];
  elf_next_in_group(members[0]) = members[2];
  asymbol *sig = new_symbol(akix, "sig", KIX_SYM_GLOBAL, members[0], 0);
  elf_section_data(group)->group.id = sig;
  asymbol *syms[] = {sig, nullptr};
  ASSERT_TRUE(kix_set_symtab(akix, syms, 1));
  ASSERT_TRUE(kix_set_section_contents(akix, group, contents, 0, sizeof contents));
  ASSERT_TRUE(kix_close(akix));

  const elf_file f = parse("group.o");
  ASSERT_EQ(f.sections.size(), 8u);
  const shdr &g = f.sections[1];
  EXPECT_EQ(g.name, ".group");
  EXPECT_EQ(g.type, SHT_GROUP);
  EXPECT_EQ(g.flags, 0u);
  EXPECT_EQ(g.entsize, 4u);
  EXPECT_EQ(g.link, 6u);
  EXPECT_EQ(g.info, 5u);
  EXPECT_EQ(f.contents(g), std::string("\0\0\0\1\0\0\0\2\0\0\0\3\0\0\0\4", 16));
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(f.sections[2 + i].name, names[i]);
    EXPECT_EQ(f.sections[2 + i].flags, SHF_ALLOC | SHF_EXECINSTR | SHF_GROUP);
  }
  EXPECT_EQ(symbols_of(f)[5], (sym_rec{"sig", 0, ELF_ST_INFO(STB_GLOBAL, STT_NOTYPE), 2}));
}

// Types and links that follow from a section's name and flags: ".stab"
// links to ".stabstr" (index 2) and takes 12-byte entries in a 32-bit file;
// a section once marked SHT_NOBITS that now has contents becomes
// SHT_PROGBITS with a warning.  No symbols, no relocations: no symbol table.
TEST_F(ElfWriteTest, SectionHeadersTakeTypesAndLinksFromTheirSections) {
  kix_test::captured_errors errors;
  kix *akix = kix_openw("stab.o", "elf32-little");
  ASSERT_NE(akix, nullptr);
  ASSERT_TRUE(kix_set_format(akix, kix_object));
  asection *stab = kix_make_section_with_flags(akix, ".stab", SEC_HAS_CONTENTS | SEC_READONLY);
  asection *stabstr = kix_make_section_with_flags(akix, ".stabstr", SEC_HAS_CONTENTS | SEC_READONLY);
  asection *was_bss = kix_make_section_with_flags(akix, ".was_bss", data_flags);
  ASSERT_TRUE(stab && stabstr && was_bss);
  kix_set_section_size(akix, stab, 12);
  kix_set_section_size(akix, stabstr, 1);
  kix_set_section_size(akix, was_bss, 4);
  elf_section_type(stabstr) = SHT_STRTAB;
  elf_section_type(was_bss) = SHT_NOBITS;
  ASSERT_TRUE(kix_close(akix));

  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "warning: section `.was_bss' type changed to PROGBITS");
  const elf_file f = parse("stab.o");
  ASSERT_EQ(f.sections.size(), 5u);
  EXPECT_EQ(f.sections[1].name, ".stab");
  EXPECT_EQ(f.sections[1].type, SHT_PROGBITS);
  EXPECT_EQ(f.sections[1].link, 2u);
  EXPECT_EQ(f.sections[1].entsize, 12u);
  EXPECT_EQ(f.sections[2].type, SHT_STRTAB);
  EXPECT_EQ(f.sections[3].name, ".was_bss");
  EXPECT_EQ(f.sections[3].type, SHT_PROGBITS);
  EXPECT_EQ(f.sections[3].flags, SHF_ALLOC | SHF_WRITE);
  EXPECT_EQ(f.sections[4].name, ".shstrtab");
}

// An executable whose program headers the caller planned: a first PT_LOAD
// with the headers and ".text", a second with ".data", the memory-only
// ".sbss" and ".data2" after it, a third with ".bss" alone; ".stray" is in
// no segment.  Little-endian MIPS, 64 KiB pages.  Worked out by hand:
// - three program headers: .text at 0x400094 sits 148 = 52 + 3 x 32 bytes
//   into its page, so it lands at file offset 148; PT_LOAD 0 is offset 0,
//   address 0x400000, 156 bytes, R+X.
// - .data at 156 (0x41009c = 156 modulo the page), .sbss at 164 without
//   bytes, .data2 after it at 172: the 8 bytes of .sbss are written as
//   zeros, so PT_LOAD 1 has 20 bytes in the file and in memory, R+W.
// - PT_LOAD 2 takes the offset of .bss's address in the page (0x10000) but
//   no file bytes; the next offset stays 176.
// - .stray (0x4300c0) draws the warning and goes to 176 + 0x10 = 192.
// - .shstrtab at 196: "\0.shstrtab\0.text\0.data\0.sbss\0.data2\0.bss\0
//   .stray\0" (no name ends another), 48 bytes to 244; section headers at
//   244, 8 x 40 bytes.
TEST_F(ElfWriteTest, ExecutableWithACallersSegmentMap) {
  kix_test::captured_errors errors;
  kix *akix = kix_openw("segs", "elf32-littlemips");
  ASSERT_NE(akix, nullptr);
  akix->xvec = &kix_elf32_tradlittlemips_vec;
  ASSERT_TRUE(kix_set_format(akix, kix_object));
  ASSERT_TRUE(akix->xvec->_kix_set_arch_mach(akix, kix_arch_mips, 0));
  akix->flags |= EXEC_P | D_PAGED;
  struct placed {
    const char *name;
    flagword flags;
    kix_vma addr, size;
  };
  const placed rows[] = {
      {".text", code_flags, 0x400094, 8}, {".data", data_flags, 0x41009c, 8},
      {".sbss", SEC_ALLOC, 0x4100a4, 8},  {".data2", data_flags, 0x4100ac, 4},
      {".bss", SEC_ALLOC, 0x420000, 16},  {".stray", data_flags, 0x4300c0, 4},
  };
  std::vector<asection *> secs;
  for (const placed &r : rows) {
    asection *sec = kix_make_section_with_flags(akix, r.name, r.flags);
    ASSERT_NE(sec, nullptr);
    kix_set_section_size(akix, sec, r.size);
    sec->vma = sec->lma = r.addr;
    sec->alignment_power = 2;
    secs.push_back(sec);
  }
  const std::vector<std::vector<int>> plan = {{0}, {1, 2, 3}, {4}};
  elf_segment_map **tail = &elf_tdata(akix)->o->seg_map;
  for (const auto &members : plan) {
    elf_segment_map *m = _kix_elf_new_segment_map(akix, members.size());
    ASSERT_NE(m, nullptr);
    m->p_type = PT_LOAD;
    m->count = members.size();
    for (std::size_t i = 0; i < members.size(); i++) m->sections[i] = secs[members[i]];
    *tail = m;
    tail = &m->next;
  }
  elf_tdata(akix)->o->seg_map->includes_filehdr = 1;
  elf_tdata(akix)->o->seg_map->includes_phdrs = 1;
  ASSERT_TRUE(kix_set_start_address(akix, 0x400094));
  ASSERT_TRUE(kix_close(akix));

  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "segs: warning: allocated section `.stray' not in segment");
  const elf_file f = parse("segs");
  EXPECT_EQ(f.get(44, 2), 3u);  // e_phnum
  struct phdr {
    std::uint32_t type, flags;
    std::uint64_t offset, vaddr, filesz, memsz, align;
    bool operator==(const phdr &) const = default;
  };
  std::vector<phdr> phdrs;
  for (int i = 0; i < 3; i++) {
    const std::uint64_t o = 52 + 32 * i;
    phdrs.push_back({static_cast<std::uint32_t>(f.get(o, 4)), static_cast<std::uint32_t>(f.get(o + 24, 4)),
                     f.get(o + 4, 4), f.get(o + 8, 4), f.get(o + 16, 4), f.get(o + 20, 4), f.get(o + 28, 4)});
  }
  const std::vector<phdr> want = {
      {PT_LOAD, PF_R | PF_X, 0, 0x400000, 156, 156, 0x10000},
      {PT_LOAD, PF_R | PF_W, 156, 0x41009c, 20, 20, 0x10000},
      {PT_LOAD, PF_R | PF_W, 0x10000, 0x420000, 0, 16, 0x10000},
  };
  EXPECT_TRUE(phdrs == want);
  const std::uint64_t offsets[] = {0, 148, 156, 164, 172, 0x10000, 192, 196};
  const char *names[] = {"", ".text", ".data", ".sbss", ".data2", ".bss", ".stray", ".shstrtab"};
  ASSERT_EQ(f.sections.size(), 8u);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(f.sections[i].name, names[i]);
    EXPECT_EQ(f.sections[i].offset, offsets[i]) << names[i];
  }
  EXPECT_EQ(f.sections[3].type, SHT_NOBITS);
  EXPECT_EQ(f.sections[7].size, 48u);
  EXPECT_EQ(f.shoff, 244u);
  EXPECT_EQ(f.bytes.size(), 244u + 8 * 40);
  EXPECT_EQ(f.bytes.substr(164, 8), std::string(8, '\0'));
}

// 65277 sections and ".shstrtab" take the indices up to 65278, so the
// symbol table is index 65279 and the indices after it no longer fit the
// 16-bit field of a symbol: ".symtab_shndx" (65280, linked to the symbol
// table) comes before ".strtab" (65281).  The 65282 headers do not fit
// e_shnum either: it is 0 and header 0's sh_size holds the count.
TEST_F(ElfWriteTest, ManySectionsAddTheExtendedIndexTable) {
  constexpr unsigned int count = 65277;
  kix *akix = kix_openw("many.o", "elf32-little");
  ASSERT_NE(akix, nullptr);
  ASSERT_TRUE(kix_set_format(akix, kix_object));
  std::vector<std::string> names(count);
  for (unsigned int i = 0; i < count; i++) {
    names[i] = "s" + std::to_string(i);
    ASSERT_NE(kix_make_section_with_flags(akix, names[i].c_str(), SEC_READONLY), nullptr);
  }
  asymbol *g = new_symbol(akix, "g", KIX_SYM_GLOBAL, akix->section_last, 0);
  asymbol *syms[] = {g, nullptr};
  ASSERT_TRUE(kix_set_symtab(akix, syms, 1));
  ASSERT_TRUE(kix_close(akix));

  const elf_file f = parse("many.o");
  EXPECT_EQ(f.get(48, 2), 0u);  // e_shnum
  EXPECT_EQ(f.shstrndx, 65278u);
  EXPECT_EQ(f.get(f.shoff + 20, 4), 65282u);  // sh_size of header 0
  // The parser read no headers (e_shnum 0): read the three at the end.
  const auto header = [&f](unsigned int i, int field) { return f.get(f.shoff + 40ull * i + 4 * field, 4); };
  EXPECT_EQ(header(65279, 1), SHT_SYMTAB);
  EXPECT_EQ(header(65279, 6), 65281u);  // sh_link
  EXPECT_EQ(header(65280, 1), SHT_SYMTAB_SHNDX);
  EXPECT_EQ(header(65280, 6), 65279u);
  EXPECT_EQ(header(65280, 5), header(65279, 5) / 16 * 4);  // one word per symbol
  EXPECT_EQ(header(65281, 1), SHT_STRTAB);

  kix *in = kix_test::open_and_probe("many.o", "elf32-little");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(kix_count_sections(in), count);
  kix_close(in);
}

// A core file written through the library: a PT_LOAD of "load1" and a
// PT_NOTE of ".note" holding an auxiliary-vector note, read back by the core
// reader.  By hand (64-bit): the two program headers end at 64 + 2 x 56 =
// 176; the load section goes there (16 bytes), the note right after it at
// 192 with its whole size in the file and none in memory.
TEST_F(ElfWriteTest, CoreFileReadsBackThroughTheCoreReader) {
  kix *akix = kix_openw("core", "elf64-little");
  ASSERT_NE(akix, nullptr);
  ASSERT_TRUE(kix_set_format(akix, kix_core));
  asection *load = kix_make_section_with_flags(akix, "load1", data_flags);
  asection *note = kix_make_section_with_flags(akix, ".note", SEC_LOAD | SEC_HAS_CONTENTS | SEC_READONLY);
  ASSERT_TRUE(load && note);
  const std::string memory("0123456789abcdef", 16);
  const std::string auxv("\x06\0\0\0\0\0\0\0\0\x10\0\0\0\0\0\0", 16);
  int size = 0;
  char *notes = elfcore_write_note(akix, nullptr, &size, "CORE", NT_AUXV, auxv.data(), 16);
  ASSERT_NE(notes, nullptr);
  const std::string note_bytes(notes, size);
  std::free(notes);
  ASSERT_EQ(note_bytes.size(), 12u + 8 + 16);  // header, "CORE\0" padded to 8, the vector
  kix_set_section_size(akix, load, memory.size());
  kix_set_section_size(akix, note, note_bytes.size());
  load->vma = load->lma = 0x10000;
  ASSERT_TRUE(kix_set_section_contents(akix, load, memory.data(), 0, memory.size()));
  ASSERT_TRUE(kix_set_section_contents(akix, note, note_bytes.data(), 0, note_bytes.size()));
  ASSERT_TRUE(kix_close(akix));

  const elf_file f = parse("core");
  EXPECT_EQ(f.type, ET_CORE);
  EXPECT_EQ(f.phoff, 64u);
  ASSERT_EQ(f.get(56, 2), 2u);  // e_phnum
  // p_type, p_flags, p_offset, p_vaddr, p_filesz, p_memsz of both headers.
  const std::uint64_t want[2][6] = {{PT_LOAD, PF_R | PF_W, 176, 0x10000, 16, 16},
                                    {PT_NOTE, PF_R, 192, 0, note_bytes.size(), 0}};
  for (int i = 0; i < 2; i++) {
    const std::uint64_t o = 64 + 56 * i;
    const std::uint64_t got[6] = {f.get(o, 4),      f.get(o + 4, 4),  f.get(o + 8, 8),
                                  f.get(o + 16, 8), f.get(o + 32, 8), f.get(o + 40, 8)};
    for (int k = 0; k < 6; k++) EXPECT_EQ(got[k], want[i][k]) << "header " << i << " field " << k;
  }
  EXPECT_EQ(f.bytes.substr(176, 16), memory);
  EXPECT_EQ(f.bytes.substr(192, note_bytes.size()), note_bytes);

  kix *in = kix_test::open_and_probe("core", "elf64-little", kix_core);
  ASSERT_NE(in, nullptr);
  asection *aux = kix_get_section_by_name(in, ".auxv");
  ASSERT_NE(aux, nullptr);
  ASSERT_EQ(aux->size, 16u);
  std::string got(16, '\0');
  ASSERT_TRUE(kix_get_section_contents(in, aux, got.data(), 0, 16));
  EXPECT_EQ(got, auxv);
  asection *load0 = kix_get_section_by_name(in, "load0");
  ASSERT_NE(load0, nullptr);
  EXPECT_EQ(load0->vma, 0x10000u);
  ASSERT_TRUE(kix_get_section_contents(in, load0, got.data(), 0, 16));
  EXPECT_EQ(got, memory);
  kix_close(in);
}

// Sections that do not sit where their segment says: in one PT_LOAD of a
// file that is not demand paged, ".b" is loaded at 0x1010 right after ".a"
// but runs at 0x5000, outside the segment's addresses; ".c" is loaded at
// 0x1014, inside ".b", and is moved to the end of the segment (0x1018).
// Both are reported and the layout goes on: the headers end at 52 + 32 =
// 84, so .a is at 84, .b at 100 and .c at 108.
TEST_F(ElfWriteTest, SectionsOutsideTheirSegmentAreReported) {
  kix_test::captured_errors errors;
  kix *akix = kix_openw("misplaced", "elf32-little");
  ASSERT_NE(akix, nullptr);
  ASSERT_TRUE(kix_set_format(akix, kix_object));
  akix->flags |= EXEC_P;
  struct placed {
    const char *name;
    kix_vma vma, lma, size;
  };
  const placed rows[] = {{".a", 0x1000, 0x1000, 16}, {".b", 0x5000, 0x1010, 8}, {".c", 0x1014, 0x1014, 4}};
  elf_segment_map *m = _kix_elf_new_segment_map(akix, 3);
  ASSERT_NE(m, nullptr);
  m->p_type = PT_LOAD;
  m->count = 3;
  for (int i = 0; i < 3; i++) {
    asection *sec = kix_make_section_with_flags(akix, rows[i].name, data_flags);
    ASSERT_NE(sec, nullptr);
    kix_set_section_size(akix, sec, rows[i].size);
    sec->vma = rows[i].vma;
    sec->lma = rows[i].lma;
    m->sections[i] = sec;
  }
  elf_tdata(akix)->o->seg_map = m;
  testing::internal::CaptureStderr();
  const bool closed = kix_close(akix);
  const std::string stderr_text = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(closed);

  EXPECT_EQ(errors.texts(),
            (std::vector<std::string>{"misplaced: section .c lma 0x1014 adjusted to 0x1018",
                                      "misplaced: section `.b' can't be allocated in segment 0"}));
  EXPECT_EQ(stderr_text, "LOAD: .a .b .c\n");
  const elf_file f = parse("misplaced");
  EXPECT_EQ(find(f, ".a")->offset, 84u);
  EXPECT_EQ(find(f, ".b")->offset, 100u);
  EXPECT_EQ(find(f, ".c")->offset, 108u);
  // p_offset, p_vaddr, p_filesz, p_memsz.
  EXPECT_EQ(f.get(52 + 4, 4), 84u);
  EXPECT_EQ(f.get(52 + 8, 4), 0x1000u);
  EXPECT_EQ(f.get(52 + 16, 4), 28u);
  EXPECT_EQ(f.get(52 + 20, 4), 28u);
}

// ---- the signature of a linked group ------------------------------------------

// A group section whose signature is a global symbol of an input takes the
// output index of that symbol's hash entry; the index the input group names
// must be one of the input's global symbols.
TEST_F(ElfWriteTest, LinkedGroupSignatureMustNameAGlobalOfTheInput) {
  kix *in = kix_openw("in.o", "elf32-little");
  kix *out = kix_openw("out.o", "elf32-little");
  ASSERT_TRUE(in && out && kix_set_format(in, kix_object) && kix_set_format(out, kix_object));
  // The input: 2 locals (null included) and 3 globals in a 5-record table.
  elf_obj_tdata *it = elf_tdata(in);
  it->symtab_hdr.sh_info = 2;
  it->symtab_hdr.sh_entsize = 16;
  it->symtab_hdr.sh_size = 5 * 16;
  elf_link_hash_entry hashes[3]{};
  hashes[0].indx = 7;
  hashes[1].indx = 9;
  hashes[2].root.type = kix_link_hash_indirect;  // stands for hashes[1]
  hashes[2].root.u.i.link = &hashes[1].root;
  elf_link_hash_entry *table[3] = {&hashes[0], &hashes[1], &hashes[2]};
  // The input group holds one member, which went to the output's section 3.
  asection *igroup = kix_make_section_with_flags(in, ".group", SEC_GROUP);
  asection *imember = kix_make_section_with_flags(in, ".text.f", code_flags);
  asection *member = kix_make_section_with_flags(out, ".text.f", code_flags);
  asection *group = kix_make_section_with_flags(out, ".group", SEC_GROUP);
  ASSERT_TRUE(igroup && imember && member && group);
  kix_set_section_size(out, group, 8);
  elf_section_data(member)->this_idx = 3;
  imember->output_section = member;
  elf_next_in_group(group) = imember;
  elf_next_in_group(imember) = imember;
  elf_sec_group(imember) = igroup;
  elf_section_type(group) = SHT_GROUP;

  struct group_case {
    unsigned int input_index;
    bool with_hashes;
    unsigned int want;  // 0: "Bad value"
  };
  const group_case cases[] = {
      {2, true, 7},                           // the first global
      {4, true, 9},                           // an indirect symbol answers for the real one
      {1, true, 0},                           // a local has no hash entry
      {5, true, 0},                           // beyond the table
      {0xfffffff0u, true, 0}, {2, false, 0},  // no hashes at all
  };
  for (const group_case &c : cases) {
    SCOPED_TRACE(c.input_index);
    it->sym_hashes = c.with_hashes ? table : nullptr;
    elf_section_data(igroup)->this_hdr.sh_info = c.input_index;
    elf_section_data(group)->this_hdr.sh_info = 0xfffffffeu;
    group->contents = nullptr;
    kix_set_error(kix_error_no_error);
    kix_boolean failed = false;
    kix_elf_set_group_contents(out, group, &failed);
    if (c.want == 0) {
      EXPECT_TRUE(failed);
      EXPECT_EQ(kix_get_error(), kix_error_bad_value);
      continue;
    }
    ASSERT_FALSE(failed);
    EXPECT_EQ(elf_section_data(group)->this_hdr.sh_info, c.want);
    ASSERT_NE(group->contents, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(group->contents), 8), std::string("\0\0\0\0\3\0\0\0", 8));
  }
  // A group whose size does not hold its flag word and exactly one word per
  // member (a damaged input) fails the write instead of ending the program.
  it->sym_hashes = table;
  elf_section_data(igroup)->this_hdr.sh_info = 2;
  for (kix_size_type size : {kix_size_type{4}, kix_size_type{12}}) {
    SCOPED_TRACE(size);
    kix_set_section_size(out, group, size);
    elf_section_data(group)->this_hdr.sh_info = 0xfffffffeu;
    group->contents = nullptr;
    kix_set_error(kix_error_no_error);
    kix_boolean failed = false;
    kix_elf_set_group_contents(out, group, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  }
  it->sym_hashes = nullptr;
  kix_close_all_done(in);
  kix_close_all_done(out);
}

// ---- MIPS programs that run ----------------------------------------------------

bool have(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs COMMAND; its standard output and exit status.
std::pair<std::string, int> run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return {out, -1};
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Big-endian MIPS I code: a1 = &msg (hi/lo pair), a2 = *(&msglen) (hi/lo
// pair), write(1, a1, a2), exit(42).  The immediates of the four address
// instructions are what a relocation or the caller fills in.
std::string mips_program(std::uint16_t msg_hi, std::uint16_t msg_lo, std::uint16_t len_hi,
                         std::uint16_t len_lo) {
  const std::uint32_t words[] = {
      0x3c050000u | msg_hi,  // lui   a1, hi(msg)
      0x24a50000u | msg_lo,  // addiu a1, a1, lo(msg)
      0x3c080000u | len_hi,  // lui   t0, hi(msglen)
      0x8d060000u | len_lo,  // lw    a2, lo(msglen)(t0)
      0x24040001u,           // li    a0, 1
      0x24020fa4u,           // li    v0, 4004 (write)
      0x0000000cu,           // syscall
      0x2404002au,           // li    a0, 42
      0x24020fa1u,           // li    v0, 4001 (exit)
      0x0000000cu,           // syscall
  };
  std::string code;
  for (std::uint32_t w : words)
    for (int shift = 24; shift >= 0; shift -= 8) code.push_back(static_cast<char>(w >> shift));
  return code;
}
const std::string greeting = "hello from mips\n";
const std::string mips_data = greeting + std::string("\0\0\0\x10", 4);  // msg, then msglen = 16

// A static executable laid out by the library: ".text" 116 bytes into its
// page at 0x400074 so that the first PT_LOAD also maps the ELF header (52)
// and the two program headers (64); ".data" and ".bss" in a second PT_LOAD.
// Worked out by hand: .text at file offset 116..156, the first PT_LOAD at
// offset 0, address 0x400000, 156 bytes, R+X; .data at 156 (0x41009c is
// congruent to 156 modulo the 64 KiB page), .bss at 176 without bytes; the
// second PT_LOAD at 156, 20 bytes in the file and 36 in memory, R+W.
TEST_F(ElfWriteTest, MipsExecutableLaidOutByTheLibraryRuns) {
  kix *akix = kix_openw("prog", "elf32-bigmips");
  ASSERT_NE(akix, nullptr);
  akix->xvec = &kix_elf32_tradbigmips_vec;
  ASSERT_TRUE(kix_set_format(akix, kix_object));
  ASSERT_TRUE(akix->xvec->_kix_set_arch_mach(akix, kix_arch_mips, 0));
  akix->flags |= EXEC_P | D_PAGED;
  asection *text = kix_make_section_with_flags(akix, ".text", code_flags);
  asection *data = kix_make_section_with_flags(akix, ".data", data_flags);
  asection *bss = kix_make_section_with_flags(akix, ".bss", SEC_ALLOC);
  ASSERT_TRUE(text && data && bss);
  const std::string code = mips_program(0x41, 0x9c, 0x41, 0xac);
  kix_set_section_size(akix, text, code.size());
  kix_set_section_size(akix, data, mips_data.size());
  kix_set_section_size(akix, bss, 16);
  text->alignment_power = data->alignment_power = bss->alignment_power = 2;
  const struct {
    asection *sec;
    kix_vma addr;
  } places[] = {{text, 0x400074}, {data, 0x41009c}, {bss, 0x4100b0}};
  for (const auto &p : places) {
    p.sec->vma = p.sec->lma = p.addr;
    p.sec->user_set_vma = 1;
  }
  asymbol *start = new_symbol(akix, "__start", KIX_SYM_GLOBAL | KIX_SYM_FUNCTION, text, 0);
  asymbol *syms[] = {start, nullptr};
  ASSERT_TRUE(kix_set_symtab(akix, syms, 1));
  ASSERT_TRUE(kix_set_start_address(akix, 0x400074));
  ASSERT_TRUE(kix_set_section_contents(akix, text, code.data(), 0, code.size()));
  ASSERT_TRUE(kix_set_section_contents(akix, data, mips_data.data(), 0, mips_data.size()));
  ASSERT_TRUE(kix_close(akix));

  const elf_file f = parse("prog");
  EXPECT_EQ(f.type, ET_EXEC);
  EXPECT_EQ(f.entry, 0x400074u);
  EXPECT_EQ(f.phoff, 52u);
  struct phdr {
    std::uint32_t type, flags;
    std::uint64_t offset, vaddr, paddr, filesz, memsz, align;
    bool operator==(const phdr &) const = default;
  };
  std::vector<phdr> phdrs;
  for (int i = 0; i < 2; i++) {
    const std::uint64_t o = 52 + 32 * i;
    phdrs.push_back({static_cast<std::uint32_t>(f.get(o, 4)), static_cast<std::uint32_t>(f.get(o + 24, 4)),
                     f.get(o + 4, 4), f.get(o + 8, 4), f.get(o + 12, 4), f.get(o + 16, 4), f.get(o + 20, 4),
                     f.get(o + 28, 4)});
  }
  const std::vector<phdr> want = {
      {PT_LOAD, PF_R | PF_X, 0, 0x400000, 0x400000, 156, 156, 0x10000},
      {PT_LOAD, PF_R | PF_W, 156, 0x41009c, 0x41009c, 20, 36, 0x10000},
  };
  EXPECT_TRUE(phdrs == want);
  EXPECT_EQ(f.get(44, 2), 2u);  // e_phnum
  const shdr *stext = find(f, ".text");
  const shdr *sdata = find(f, ".data");
  const shdr *sbss = find(f, ".bss");
  ASSERT_TRUE(stext && sdata && sbss);
  EXPECT_EQ(stext->offset, 116u);
  EXPECT_EQ(stext->addr, 0x400074u);
  EXPECT_EQ(sdata->offset, 156u);
  EXPECT_EQ(sbss->offset, 176u);
  EXPECT_EQ(sbss->type, SHT_NOBITS);
  EXPECT_EQ(f.contents(*stext), code);
  // An executable's symbols carry their addresses.
  const std::vector<sym_rec> syms_out = symbols_of(f);
  ASSERT_EQ(syms_out.size(), 5u);
  EXPECT_EQ(syms_out[4], (sym_rec{"__start", 0x400074, ELF_ST_INFO(STB_GLOBAL, STT_FUNC), 1}));

  if (!have("qemu-mips-static")) GTEST_SKIP() << "qemu-mips-static is not installed";
  const auto [out, status] = run("qemu-mips-static ./prog");
  EXPECT_EQ(out, greeting);
  EXPECT_EQ(status, 42);
}

// A relocatable MIPS object made through the library, with REL relocations
// against a local (msg) and a global (msglen) symbol, links with ld.lld and
// the program runs.
TEST_F(ElfWriteTest, MipsObjectLinksAndRuns) {
  kix *akix = kix_openw("start.o", "elf32-bigmips");
  ASSERT_NE(akix, nullptr);
  akix->xvec = &kix_elf32_tradbigmips_vec;
  ASSERT_TRUE(kix_set_format(akix, kix_object));
  ASSERT_TRUE(akix->xvec->_kix_set_arch_mach(akix, kix_arch_mips, 0));
  asection *text = kix_make_section_with_flags(akix, ".text", code_flags | SEC_RELOC);
  asection *data = kix_make_section_with_flags(akix, ".data", data_flags);
  ASSERT_TRUE(text && data);
  const std::string code = mips_program(0, 0, 0, 0);
  kix_set_section_size(akix, text, code.size());
  kix_set_section_size(akix, data, mips_data.size());
  text->alignment_power = data->alignment_power = 2;
  asymbol *syms[] = {new_symbol(akix, "msg", KIX_SYM_LOCAL | KIX_SYM_OBJECT, data, 0),
                     new_symbol(akix, "__start", KIX_SYM_GLOBAL | KIX_SYM_FUNCTION, text, 0),
                     new_symbol(akix, "msglen", KIX_SYM_GLOBAL | KIX_SYM_OBJECT, data, 16), nullptr};
  ASSERT_TRUE(kix_set_symtab(akix, syms, 3));
  reloc_howto_type *hi = kix_reloc_type_lookup(akix, KIX_RELOC_HI16_S);
  reloc_howto_type *lo = kix_reloc_type_lookup(akix, KIX_RELOC_LO16);
  ASSERT_TRUE(hi && lo);
  arelent relocs[] = {
      {&syms[0], 0, 0, hi}, {&syms[0], 4, 0, lo}, {&syms[2], 8, 0, hi}, {&syms[2], 12, 0, lo}};
  arelent *reloc_ptrs[] = {&relocs[0], &relocs[1], &relocs[2], &relocs[3], nullptr};
  kix_set_reloc(akix, text, reloc_ptrs, 4);
  ASSERT_TRUE(kix_set_section_contents(akix, text, code.data(), 0, code.size()));
  ASSERT_TRUE(kix_set_section_contents(akix, data, mips_data.data(), 0, mips_data.size()));
  ASSERT_TRUE(kix_close(akix));

  // The records: HI16 (5) and LO16 (6) against msg (index 1) and msglen
  // (index 5: after msg, the two section symbols and __start).
  const elf_file f = parse("start.o");
  const shdr *rel = find(f, ".rel.text");
  ASSERT_NE(rel, nullptr);
  ASSERT_EQ(rel->size, 32u);
  const std::uint64_t want_info[] = {0x105, 0x106, 0x505, 0x506};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(f.get(rel->offset + 8 * i, 4), 4u * i);
    EXPECT_EQ(f.get(rel->offset + 8 * i + 4, 4), want_info[i]);
  }

  if (!have("ld.lld")) GTEST_SKIP() << "ld.lld is not installed";
  const auto [link_out, link_status] = run("ld.lld -m elf32btsmip -e __start start.o -o linked 2>&1");
  ASSERT_EQ(link_status, 0) << link_out;
  if (!have("qemu-mips-static")) GTEST_SKIP() << "qemu-mips-static is not installed";
  const auto [out, status] = run("qemu-mips-static ./linked");
  EXPECT_EQ(out, greeting);
  EXPECT_EQ(status, 42);
}

}  // namespace
