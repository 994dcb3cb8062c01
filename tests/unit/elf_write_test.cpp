// Writing ELF objects made from nothing through the library: sections with
// contents, symbols and relocations are laid out, written and closed, then
// read back through the library and checked by a small byte reader here
// against the headers, offsets and tables worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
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

}  // namespace
