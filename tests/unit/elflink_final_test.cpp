// The ELF final link, and the ordering and sorting steps it uses.  Links
// are driven by a small link driver here: inputs added to an ELF link
// table, output sections made from a fixed layout, then the final link;
// the written file is checked by a byte reader against the layout, symbol
// table and relocations worked out by hand from the fixtures in
// tests/fixtures/link-final (made by make.sh there).
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

using kix_test::fixture_path;

// ---- ordering sections after the sections they are linked to -----------------

class LinkOrderTest : public ScratchDirTest {
 protected:
  // Sets up two inputs whose code sections already have places in an output .text. The tests then
  // only have to add the sections that are to be ordered.
  void SetUp() override {
    ScratchDirTest::SetUp();
    a.reset(kix_test::open_and_probe(fixture_path("link-final", "order-a.o")));
    b.reset(kix_test::open_and_probe(fixture_path("link-final", "order-b.o")));
    ASSERT_TRUE(a && b);
    output = kix_openw("order.o", "elf32-big");
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(kix_set_format(output, kix_object));
    text = kix_make_section_with_flags(output, ".text", SEC_ALLOC | SEC_CODE | SEC_HAS_CONTENTS);
    ASSERT_NE(text, nullptr);
    // A base other than 0 shows that the sort key is a full address: a's code stands at 0x1000 and
    // b's at 0x1000 + 16 = 0x1010.
    text->vma = 0x1000;
    // b's code comes after a's.
    place(kix_get_section_by_name(a.get(), ".text.x"), text, 0);
    place(kix_get_section_by_name(b.get(), ".text.y"), text, 16);
  }
  void TearDown() override {
    kix_close_all_done(output);
    ScratchDirTest::TearDown();
  }

  // Returns void because ASSERT_NE leaves the function with a plain return.
  static void place(asection *isec, asection *osec, kix_vma offset) {
    ASSERT_NE(isec, nullptr);
    isec->output_section = osec;
    isec->output_offset = offset;
  }
  // Appends an input section to osec the way a linker script would list it. The offsets are left
  // unset, as working them out is the job of elf_fixup_link_order.
  kix_link_order *add(asection *osec, asection *isec) {
    kix_link_order *lo = kix_new_link_order(output, osec);
    lo->type = kix_indirect_link_order;
    lo->u.indirect.section = isec;
    lo->size = isec->size;
    isec->output_section = osec;
    return lo;
  }

  kix_test::kix_ptr a, b;
  kix *output = nullptr;
  asection *text = nullptr;
};

TEST_F(LinkOrderTest, OrderedSectionsFollowTheirLinkedSectionsAligned) {
  asection *meta = kix_make_section_with_flags(output, ".meta", SEC_ALLOC | SEC_HAS_CONTENTS);
  asection *meta_a = kix_get_section_by_name(a.get(), ".meta");
  asection *meta_b = kix_get_section_by_name(b.get(), ".meta");
  ASSERT_TRUE(meta && meta_a && meta_b);
  // Listed in the wrong order: b's table (8 bytes, 8-aligned) first.
  kix_link_order *lo_b = add(meta, meta_b);
  kix_link_order *lo_a = add(meta, meta_a);
  // Both records of a position have to change, the link order's offset and the section's
  // output_offset, so each is checked below.
  ASSERT_TRUE(elf_fixup_link_order(output, meta));
  EXPECT_EQ(lo_a->offset, 0u);
  EXPECT_EQ(meta_a->output_offset, 0u);
  // 6 rounded up to the alignment of 8.
  EXPECT_EQ(lo_b->offset, 8u);
  EXPECT_EQ(meta_b->output_offset, 8u);
  // The key of b's table is the address of the code it is linked to, not an address of its own.
  EXPECT_EQ(elf_get_linked_section_vma(lo_b), 0x1010u);
}

TEST_F(LinkOrderTest, OrderedAndUnorderedSectionsDoNotMix) {
  asection *mixed = kix_make_section_with_flags(output, ".mixed", SEC_ALLOC | SEC_HAS_CONTENTS);
  add(mixed, kix_get_section_by_name(a.get(), ".meta"));
  add(mixed, kix_get_section_by_name(a.get(), ".plain"));
  kix_test::captured_errors errors;
  // Cleared first, so that the bad_value read afterwards can only come from this call.
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(elf_fixup_link_order(output, mixed));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  ASSERT_EQ(errors.size(), 1u);
  // Just parts of the message are compared, because the name of the input file follows each "in".
  EXPECT_NE(errors[0].text.find(".mixed has both ordered [`.meta' in "), std::string::npos) << errors[0].text;
  EXPECT_NE(errors[0].text.find("and unordered [`.plain' in "), std::string::npos) << errors[0].text;
}

TEST_F(LinkOrderTest, SectionsWithoutOrderingAreLeftAlone) {
  asection *plain = kix_make_section_with_flags(output, ".plain", SEC_ALLOC | SEC_HAS_CONTENTS);
  kix_link_order *lo = add(plain, kix_get_section_by_name(a.get(), ".plain"));
  // An arbitrary offset that no layout would produce for a first section: recomputing it would
  // give 0.
  lo->offset = 3;
  EXPECT_TRUE(elf_fixup_link_order(output, plain));
  EXPECT_EQ(lo->offset, 3u);
}

// ---- the test back end -----------------------------------------------------

// The test back end applies R_MIPS_32 (2) in place: the word plus the
// symbol's final address.
kix_boolean relocate_words(kix *, kix_link_info *, kix *input, asection *section, kix_byte *contents,
                           Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                           asection **local_sections) {
  // The sh_info of a symbol table is the index of its first global symbol, so it divides the
  // indexes into locals below it and globals from it on.
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  for (unsigned int i = 0; i < section->reloc_count; i++) {
    const Elf_Internal_Rela &r = relocs[i];
    // In 32-bit ELF the low 8 bits of r_info are the relocation type and the bits above are the
    // symbol index.
    const std::uint64_t symndx = r.r_info >> 8;
    // Another relocation type, or a word that would reach past the end of the section, ends the
    // relocation with false.
    if ((r.r_info & 0xff) != 2 || r.r_offset + 4 > section->size) return false;
    kix_vma value;
    if (symndx < symtab_hdr->sh_info) {
      asection *sec = local_sections[symndx];
      // A local symbol's value counts from the start of its input section, so the section's place
      // in the output is added. For one.o's .data section symbol this is 0x410000 + 0 + 0; the 8
      // already in the word makes it 0x410008.
      value = sec->output_section->vma + sec->output_offset + local_syms[symndx].st_value;
    } else {
      // The array of hash entries begins with the first global symbol, hence the subtraction. An
      // entry may be an alias, so the links are followed before its state is read.
      elf_link_hash_entry *h = elf_follow_link(elf_sym_hashes(input)[symndx - symtab_hdr->sh_info]);
      // Only a plain definition has a section and value to read; an undefined or weak symbol ends
      // in false.
      if (h->root.type != kix_link_hash_defined) return false;
      asection *sec = h->root.u.def.section;
      value = sec->output_section->vma + sec->output_offset + h->root.u.def.value;
    }
    kix_byte *p = contents + r.r_offset;
    // The addend is what the word already holds, read in big-endian order. The sum wraps at 32
    // bits.
    const std::uint32_t word =
        (p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]) + static_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; b++) p[b] = static_cast<kix_byte>(word >> (24 - 8 * b));
  }
  return true;
}

// ---- sorting dynamic relocations ------------------------------------------

class SortRelocsTest : public ScratchDirTest {};

// R_MIPS_REL32 (3) against no symbol is relative; everything else normal.
int test_reloc_type_class(const kix_link_info *, const asection *, const Elf_Internal_Rela *rela) {
  // Both conditions are needed: type 3 with a symbol, or another type without one, counts as
  // normal.
  return (rela->r_info & 0xff) == 3 && (rela->r_info >> 8) == 0 ? reloc_class_relative : reloc_class_normal;
}

// The generic vector with a test back end (made on first use: the
// library's vectors are made at start-up too).
const kix_target *test_vector() {
  // The backend and the vector are static because the vector keeps a pointer to the backend, and
  // outputs keep pointers to the vector. Both are copies, so the library's own generic vector is
  // unchanged.
  static const elf_backend_data backend = [] {
    elf_backend_data b = *static_cast<const elf_backend_data *>(kix_elf32_big_generic_vec.backend_data);
    b.elf_backend_reloc_type_class = test_reloc_type_class;
    b.elf_backend_relocate_section = relocate_words;
    return b;
  }();
  static const kix_target vector = [] {
    kix_target t = kix_elf32_big_generic_vec;
    // Without this line the copy would go on using the generic back end, and neither test hook
    // would be called.
    t.backend_data = &backend;
    return t;
  }();
  return &vector;
}

// Writes in big-endian order, as the elf32-big target reads it. The caller has to make the vector
// large enough: at + 4 bytes.
void put32(std::vector<kix_byte> &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<kix_byte>(v >> (24 - 8 * i));
}

std::uint32_t get32(const std::vector<kix_byte> &b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

TEST_F(SortRelocsTest, RelativeFirstThenBySymbolGroup) {
  kix *output = kix_openw("sort.o", "elf32-big");
  ASSERT_NE(output, nullptr);
  // Exchanged before the format is set. The sort asks the back end of the output to classify each
  // relocation, so the input can keep the ordinary vector.
  output->xvec = test_vector();
  ASSERT_TRUE(kix_set_format(output, kix_object));
  kix *input = kix_openw("sort-in.o", "elf32-big");
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(kix_set_format(input, kix_object));

  asection *reldyn = kix_make_section_with_flags(output, ".rel.dyn", SEC_ALLOC | SEC_HAS_CONTENTS);
  // (offset, symbol, type) of two inputs of two and three records.
  const std::uint32_t records[5][3] = {{0x30, 2, 2}, {0x10, 0, 3}, {0x20, 1, 2}, {0x08, 0, 3}, {0x18, 2, 2}};
  // A REL record has 8 bytes, so two of them fill 16 and three fill 24.
  std::vector<kix_byte> first(16), second(24);
  for (int i = 0; i < 5; i++) {
    std::vector<kix_byte> &b = i < 2 ? first : second;
    // Maps the running number to a place in one of the two buffers: records 0 and 1 go to bytes 0
    // and 8 of the first, 2 to 4 go to bytes 0, 8 and 16 of the second.
    const std::size_t at = 8 * static_cast<std::size_t>(i < 2 ? i : i - 2);
    put32(b, at, records[i][0]);
    put32(b, at + 4, records[i][1] << 8 | records[i][2]);
  }
  std::vector<kix_byte> *contents[] = {&first, &second};
  kix_vma offset = 0;
  for (std::vector<kix_byte> *c : contents) {
    // The two sections have the same name in the same file, which is why the variant that makes a
    // section anyway is used.
    asection *isec = kix_make_section_anyway_with_flags(input, ".rel.dyn", SEC_ALLOC | SEC_HAS_CONTENTS);
    ASSERT_NE(isec, nullptr);
    // The section borrows the vector's memory. Sorted records written to the section therefore
    // show up in the vectors, where the checks read them.
    isec->contents = c->data();
    isec->size = c->size();
    isec->output_section = reldyn;
    isec->output_offset = offset;
    kix_link_order *lo = kix_new_link_order(output, reldyn);
    lo->type = kix_indirect_link_order;
    lo->u.indirect.section = isec;
    // The inputs lie one after the other at 0 and 16, and the output section ends at 40.
    lo->offset = offset;
    lo->size = isec->size;
    offset += isec->size;
  }
  reldyn->size = offset;

  kix_link_info info{};
  asection *sorted = nullptr;
  // The return value is the number of relative relocations, here the two of type 3 without a
  // symbol, and not the number of records sorted.
  EXPECT_EQ(elf_link_sort_relocs(output, &info, &sorted), 2u);
  EXPECT_EQ(sorted, reldyn);
  // Relative ones by offset; then symbol 2 (first met at 0x18) before
  // symbol 1 (at 0x20), each group by offset.
  const std::uint32_t expected[5][2] = {
      {0x08, 3}, {0x10, 3}, {0x18, 2 << 8 | 2}, {0x30, 2 << 8 | 2}, {0x20, 1 << 8 | 2}};
  // The sorted sequence runs across both inputs: its first two records fill the first buffer, the
  // other three the second. Offset 0x30 stands before 0x20 because the symbol groups are kept
  // together.
  for (int i = 0; i < 5; i++) {
    const std::vector<kix_byte> &b = i < 2 ? first : second;
    const std::size_t at = 8 * static_cast<std::size_t>(i < 2 ? i : i - 2);
    EXPECT_EQ(get32(b, at), expected[i][0]) << i;
    EXPECT_EQ(get32(b, at + 4), expected[i][1]) << i;
  }
  // The contents belong to the vectors, so they are taken away from the sections before the file
  // is closed.
  for (asection *s = input->sections; s != nullptr; s = s->next) s->contents = nullptr;
  kix_close_all_done(input);
  kix_close_all_done(output);
}

TEST_F(SortRelocsTest, InputsOfAnUnknownRecordSizeAreNotSorted) {
  kix *output = kix_openw("sort.o", "elf32-big");
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(kix_set_format(output, kix_object));
  asection *rela = kix_make_section_with_flags(output, ".rela.dyn", SEC_ALLOC | SEC_HAS_CONTENTS);
  asection *rel = kix_make_section_with_flags(output, ".rel.dyn", SEC_ALLOC | SEC_HAS_CONTENTS);
  asection *odd = kix_make_section_with_flags(output, ".odd", SEC_ALLOC | SEC_HAS_CONTENTS);
  // Records of a 32-bit file have 8 bytes (REL) or 12 (RELA), and 7 is a multiple of neither. Both
  // output sections have a size, so their presence alone does not settle the kind; the input has
  // to be looked at.
  rela->size = rel->size = odd->size = 7;
  kix_link_order *lo = kix_new_link_order(output, rela);
  lo->type = kix_indirect_link_order;
  lo->u.indirect.section = odd;
  kix_test::captured_errors errors;
  kix_link_info info{};
  asection *sorted = nullptr;
  EXPECT_EQ(elf_link_sort_relocs(output, &info, &sorted), 0u);
  // On failure the output argument is left as it was.
  EXPECT_EQ(sorted, nullptr);
  EXPECT_TRUE(errors.saw("Unable to sort relocs - they are of an unknown size"));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  kix_close_all_done(output);
}

// ---- links through the final link -------------------------------------------

// ---- a byte reader of the output ---------------------------------------------

struct shdr {
  // While the headers are being read this holds the name's offset as decimal text; read_output
  // replaces it with the real name.
  std::string name;
  std::uint32_t type, link, info;
  std::uint64_t flags, offset, size, entsize;
};

struct sym {
  std::string name;
  std::uint32_t value, size;
  // info packs the binding into the high four bits and the type into the low four, the way st_info
  // below builds it.
  unsigned char info, other;
  std::uint16_t shndx;
};

struct rel {
  // The offset counts from the start of the section in a relocatable file. info holds the symbol
  // index above the low 8 bits of type.
  std::uint32_t offset, info;
};

struct elf32be {
  std::string bytes;
  std::vector<shdr> sections;

  // Reads n bytes, at most 4, as a big-endian number. A read past the end fails the test but
  // returns 0, so a damaged output leads to failed checks and not to a crash.
  std::uint32_t get(std::uint64_t off, int n) const {
    if (off + n > bytes.size()) {
      ADD_FAILURE() << "read past the end at " << off;
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | static_cast<unsigned char>(bytes[off + i]);
    return v;
  }
  std::string cstr(std::uint64_t off) const {
    // The string's own closing zero ends a name that has no terminator in the file.
    return off < bytes.size() ? std::string(bytes.c_str() + off) : "<bad>";
  }

  // Gives the first section of that name, or null. The pointer leads into the sections vector and
  // is good only as long as that vector is not changed.
  const shdr *find(const std::string &name) const {
    for (const shdr &s : sections)
      if (s.name == name) return &s;
    return nullptr;
  }
  // Keeps the null symbol as element 0, so that positions in the result are the symbol indexes
  // used in relocations. Without a usable .symtab the result is empty and the callers' size checks
  // fail.
  std::vector<sym> symbols() const {
    std::vector<sym> out;
    const shdr *st = find(".symtab");
    if (st == nullptr || st->link >= sections.size()) return out;
    const shdr &names = sections[st->link];
    // An ELF32 symbol takes 16 bytes: name offset at 0, value at 4, size at 8, info at 12, other
    // at 13 and section index at 14.
    for (std::uint64_t off = st->offset; off + 16 <= st->offset + st->size; off += 16)
      out.push_back({cstr(names.offset + get(off, 4)), get(off + 4, 4), get(off + 8, 4),
                     static_cast<unsigned char>(get(off + 12, 1)),
                     static_cast<unsigned char>(get(off + 13, 1)),
                     static_cast<std::uint16_t>(get(off + 14, 2))});
    return out;
  }
  // A missing section gives an empty list, the same as a section without a whole 8-byte record.
  // Tests that need to tell them apart call find.
  std::vector<rel> rels(const std::string &name) const {
    std::vector<rel> out;
    const shdr *r = find(name);
    if (r == nullptr) return out;
    for (std::uint64_t off = r->offset; off + 8 <= r->offset + r->size; off += 8)
      out.push_back({get(off, 4), get(off + 4, 4)});
    return out;
  }
  // Reads the section as 32-bit words and drops a tail shorter than 4 bytes.
  std::vector<std::uint32_t> words(const std::string &name) const {
    std::vector<std::uint32_t> out;
    const shdr *s = find(name);
    if (s != nullptr)
      for (std::uint64_t off = s->offset; off + 4 <= s->offset + s->size; off += 4)
        out.push_back(get(off, 4));
    return out;
  }
};

elf32be read_output(const std::string &path) {
  elf32be f;
  std::ifstream in(path, std::ios::binary);
  f.bytes.assign(std::istreambuf_iterator<char>(in), {});
  // These are the places in the ELF32 header of the section header table's offset, the number of
  // headers and the index of the section holding their names. If the file could not be read, get
  // reports it and the count is 0.
  const std::uint32_t shoff = f.get(32, 4), shnum = f.get(48, 2), shstrndx = f.get(50, 2);
  for (std::uint32_t i = 0; i < shnum; i++) {
    // Each ELF32 section header is 40 bytes long.
    const std::uint64_t h = shoff + 40ull * i;
    // The values follow the order of the struct, not of the file, so the offsets jump: type, link,
    // info, flags, offset, size, entsize.
    f.sections.push_back({"", f.get(h + 4, 4), f.get(h + 24, 4), f.get(h + 28, 4), f.get(h + 8, 4),
                          f.get(h + 16, 4), f.get(h + 20, 4), f.get(h + 36, 4)});
    f.sections.back().name = std::to_string(f.get(h, 4));
  }
  // Names need a second pass, because the header of the name section may come after the headers it
  // names.
  if (shstrndx < f.sections.size())
    for (shdr &s : f.sections) s.name = f.cstr(f.sections[shstrndx].offset + std::stoul(s.name));
  return f;
}

// ---- the link driver ---------------------------------------------------------------

void ignore_info(const char *, ...) {}

// Links inputs into "out.o" through the ELF final link of the generic
// 32-bit big-endian vector, or through the link slots of the vector named
// TARGET: each output section takes the inputs' sections of its name in
// input order, aligned; every other input section is discarded.
struct mini_link {
  kix *output = nullptr;
  kix_link_info info{};
  kix_link_callbacks callbacks{};
  // The link owns these files and closes them in the destructor, including one whose format check
  // failed.
  std::vector<kix *> inputs;
  // A deque leaves its elements where they are when more are added. In a vector, growth could move
  // the strings and with them the characters that an opened file points to.
  std::deque<std::string> names;
  kix_test::captured_errors errors;

  const char *target;
  // Has to match the function that made the table, so the constructor changes the two together.
  void (*free_table)(kix_link_hash_table *) = _kix_elf_link_hash_table_free;

  // VECTOR, when given, takes the place of the output's vector: a test
  // back end.
  explicit mini_link(bool relocatable = true, const kix_target *vector = nullptr,
                     const char *target_name = nullptr)
      : target(target_name != nullptr ? target_name : "elf32-big") {
    callbacks.einfo = ignore_info;
    // info points to a member of this same object, so a mini_link must stay where it was built.
    info.callbacks = &callbacks;
    info.relocatable = relocatable;
    info.executable = !relocatable;
    output = kix_openw("out.o", target);
    // An early return leaves info.hash null, and this is what the tests check before they go on.
    if (output == nullptr) return;
    if (vector != nullptr) output->xvec = vector;
    if (!kix_set_format(output, kix_object)) return;
    if (!relocatable) output->flags |= EXEC_P;
    info.output_kix = output;
    if (through_slots()) {
      // Another target goes through the functions its vector names, so a back end that wraps the
      // ELF functions is tested with its wrappers.
      info.hash = output->xvec->_kix_link_hash_table_create(output);
      free_table = output->xvec->_kix_link_hash_table_free;
    } else {
      info.hash = _kix_elf_link_hash_table_create(output);
    }
  }
  ~mini_link() {
    // The output is closed first, and the tests read out.o only after this destructor has run. The
    // table goes before the inputs, since its entries point to sections of theirs.
    if (output != nullptr) kix_close(output);
    if (info.hash != nullptr) free_table(info.hash);
    for (kix *in : inputs) kix_close(in);
  }

  bool add(const std::string &path) {
    // The descriptor keeps a pointer to its name.
    names.push_back(path);
    kix *in = kix_openr(names.back().c_str(), target);
    if (in == nullptr) return false;
    // Stored before the format check, so that the destructor closes the file even when the check
    // fails.
    inputs.push_back(in);
    if (!kix_check_format(in, kix_object)) return false;
    // The inputs form a list through link_next in the order they were added. The new file is
    // already in the vector, so the one before it is at size - 2.
    if (inputs.size() > 1) inputs[inputs.size() - 2]->link_next = in;
    info.input_kixs = inputs.front();
    return through_slots() ? in->xvec->_kix_link_add_symbols(in, &info) : kix_elf_link_add_symbols(in, &info);
  }

  bool through_slots() const { return std::string(target) != "elf32-big"; }
  bool final_link() {
    return through_slots() ? output->xvec->_kix_final_link(output, &info) : kix_elf_final_link(output, &info);
  }

  // Places every input section called NAME in one output section at VMA.
  bool place(const char *name, kix_vma vma = 0) {
    // Made at the first input that has such a section, whose flags it takes. If no input has one,
    // nothing is made and the result is still true.
    asection *osec = nullptr;
    kix_vma offset = 0;
    for (kix *in : inputs) {
      asection *isec = kix_get_section_by_name(in, name);
      if (isec == nullptr) continue;
      if (osec == nullptr) {
        osec = kix_make_section_with_flags(
            output, name,
            isec->flags & (SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_DATA | SEC_READONLY | SEC_HAS_CONTENTS));
        if (osec == nullptr) return false;
        osec->vma = osec->lma = vma;
      }
      const kix_vma align = kix_vma{1} << isec->alignment_power;
      // Rounds up to the next multiple of the alignment: offset 13 with an alignment of 16 gives
      // (13 + 15) & ~15 = 16, and 16 stays 16.
      offset = (offset + align - 1) & ~(align - 1);
      // The output section needs the strictest alignment of its inputs; with less, the offsets
      // worked out here would not give aligned addresses.
      if (isec->alignment_power > osec->alignment_power) osec->alignment_power = isec->alignment_power;
      kix_link_order *lo = kix_new_link_order(output, osec);
      if (lo == nullptr) return false;
      lo->type = kix_indirect_link_order;
      lo->u.indirect.section = isec;
      lo->offset = offset;
      lo->size = isec->size;
      isec->output_section = osec;
      // The place is recorded twice, in the link order and in the section, and the two must agree:
      // relocate_words works out symbol addresses from the section's own copy.
      isec->output_offset = offset;
      offset += isec->size;
      // Updated after each input, so the size includes the padding between inputs but none after
      // the last.
      osec->size = offset;
    }
    return true;
  }

  void discard_the_rest() {
    // After this no input section has a null output_section. It has to run before the final link,
    // since a relocation may follow that pointer.
    for (kix *in : inputs)
      for (asection *s = in->sections; s != nullptr; s = s->next)
        if (s->output_section == nullptr) s->output_section = kix_abs_section_ptr;
  }
};

class FinalLinkTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // The inputs are named by their short names in the output.
    for (const char *f : {"one.o", "two.o"})
      std::filesystem::copy_file(fixture_path("link-final", f), f,
                                 std::filesystem::copy_options::overwrite_existing);
  }
};

// For example, st_info(1, 2) is 0x12, a global function; types 3 and 4 stand for section and file
// symbols.
constexpr unsigned char st_info(int bind, int type) {
  return static_cast<unsigned char>(bind << 4 | type);
}

TEST_F(FinalLinkTest, ARelocatableLinkKeepsEveryRelocationAndSymbol) {
  {
    // The link lives in a block of its own, so that it is destroyed and out.o is closed before the
    // file is read.
    mini_link link;
    ASSERT_NE(link.info.hash, nullptr);
    ASSERT_TRUE(link.add("one.o"));
    ASSERT_TRUE(link.add("two.o"));
    ASSERT_TRUE(link.place(".text"));
    ASSERT_TRUE(link.place(".data"));
    link.discard_the_rest();
    ASSERT_TRUE(link.final_link());
  }
  const elf32be out = read_output("out.o");
  ASSERT_NE(out.find(".text"), nullptr);
  // two.o's .text and .data start at the next 16-byte boundary.
  EXPECT_EQ(out.find(".text")->size, 16u + 8u);
  EXPECT_EQ(out.find(".data")->size, 16u + 12u);
  // A relocatable link leaves the words as the inputs had them: 8 is an addend, and the zeros at
  // bytes 0 and 20 wait for symbols that the relocations name.
  EXPECT_EQ(out.words(".data"), (std::vector<std::uint32_t>{0, 8, 5, 0, 0x11111111, 0, 3}));

  // Headers: null, .text, .data, .rel.data, .shstrtab, .symtab, .strtab.
  const std::vector<sym> syms = out.symbols();
  ASSERT_EQ(syms.size(), 13u);
  const shdr *symtab = out.find(".symtab");
  // The first global symbol has index 9. The nine locals before it and four globals make up the 13
  // symbols.
  EXPECT_EQ(symtab->info, 9u);
  EXPECT_EQ(symtab->entsize, 16u);
  struct local {
    const char *name;
    std::uint32_t value;
    unsigned char info;
    std::uint16_t shndx;
  };
  // Values count from the start of the output section. two_local has 24 because two.o's .data
  // begins at 16 and the symbol lies 8 bytes into it. Section index 0xfff1 is SHN_ABS, used for
  // the file symbols.
  const local locals[] = {
      {"", 0, 0, 0},
      {"", 0, st_info(0, 3), 1},
      {"", 0, st_info(0, 3), 2},
      {"one.o", 0, st_info(0, 4), 0xfff1},
      {"here", 8, st_info(0, 0), 2},
      {"lbl", 12, st_info(0, 0), 2},
      {"two.o", 0, st_info(0, 4), 0xfff1},
      {"two_local", 24, st_info(0, 0), 2},
      // After two file symbols, the locals that follow belong to no file.
      {"", 0, st_info(0, 4), 0xfff1},
  };
  for (std::size_t i = 0; i < std::size(locals); i++) {
    EXPECT_EQ(syms[i].name, locals[i].name) << i;
    EXPECT_EQ(syms[i].value, locals[i].value) << i;
    EXPECT_EQ(syms[i].info, locals[i].info) << i;
    EXPECT_EQ(syms[i].shndx, locals[i].shndx) << i;
  }
  // The order of the globals is not part of the test, so they are found by name; their indexes are
  // needed again for the relocations.
  std::map<std::string, std::size_t> global_index;
  for (std::size_t i = 9; i < syms.size(); i++) global_index[syms[i].name] = i;
  const local globals[] = {
      {"start", 0, st_info(1, 2), 1},
      {"table", 0, st_info(1, 1), 2},
      {"helper", 16, st_info(1, 2), 1},
      {"counter", 24, st_info(1, 1), 2},
  };
  for (const local &g : globals) {
    ASSERT_EQ(global_index.count(g.name), 1u) << g.name;
    const sym &s = syms[global_index[g.name]];
    EXPECT_EQ(s.value, g.value) << g.name;
    EXPECT_EQ(s.info, g.info) << g.name;
    EXPECT_EQ(s.shndx, g.shndx) << g.name;
  }

  // R_MIPS_32 (2) against helper, against .data's section symbol (the
  // addend 8 stays in place) and, from two.o, against start.
  const shdr *reldata = out.find(".rel.data");
  ASSERT_NE(reldata, nullptr);
  // Section type 9 is SHT_REL. Of the header's two links, info names the section to be patched and
  // link the symbol table.
  EXPECT_EQ(reldata->type, 9u);
  EXPECT_EQ(out.sections[reldata->info].name, ".data");
  EXPECT_EQ(out.sections[reldata->link].name, ".symtab");
  const std::vector<rel> rels = out.rels(".rel.data");
  ASSERT_EQ(rels.size(), 3u);
  EXPECT_EQ(rels[0].offset, 0u);
  EXPECT_EQ(rels[0].info, global_index["helper"] << 8 | 2);
  EXPECT_EQ(rels[1].offset, 4u);
  // Symbol 2 is the section symbol of .data, the third entry in the list of locals above.
  EXPECT_EQ(rels[1].info, 2u << 8 | 2);
  // The third record comes from two.o, where it stood at 4. Its section moved to 16, so the offset
  // becomes 20.
  EXPECT_EQ(rels[2].offset, 20u);
  EXPECT_EQ(rels[2].info, global_index["start"] << 8 | 2);
  EXPECT_EQ(out.find(".rel.text"), nullptr);
}

// The same executable through the test back end and through the MIPS
// back end's own final link, which wraps this one.
void link_executable(const kix_target *vector, const char *target) {
  {
    // The callers give either a vector, which replaces that of the generic target, or a target
    // name, which leads through that vector's own slots.
    mini_link link(false, vector, target);
    ASSERT_NE(link.info.hash, nullptr);
    ASSERT_TRUE(link.add("one.o"));
    ASSERT_TRUE(link.add("two.o"));
    ASSERT_TRUE(link.place(".text", 0x400000));
    ASSERT_TRUE(link.place(".data", 0x410000));
    link.discard_the_rest();
    link.output->start_address = 0x400000;
    // The segments are made from the output sections, so both place calls have to come first.
    ASSERT_TRUE(_kix_elf_map_sections_to_segments(link.output, &link.info));
    ASSERT_TRUE(link.final_link());
  }
  const elf32be out = read_output("out.o");
  EXPECT_EQ(out.get(16, 2), 2u);  // ET_EXEC
  EXPECT_EQ(out.get(24, 4), 0x400000u);
  // helper at 0x400010; one's "here" at 0x410008; start at 0x400000.
  EXPECT_EQ(out.words(".data"),
            (std::vector<std::uint32_t>{0x400010, 0x410008, 5, 0, 0x11111111, 0x400000, 3}));
  // The relocations have been applied to the contents, so an executable keeps no record of them.
  EXPECT_EQ(out.find(".rel.data"), nullptr);

  const std::vector<sym> syms = out.symbols();
  ASSERT_EQ(syms.size(), 13u);
  // In an executable the symbol values are addresses, no longer offsets. The order of the locals
  // is the same as in the relocatable link.
  EXPECT_EQ(syms[1].value, 0x400000u);
  EXPECT_EQ(syms[2].value, 0x410000u);
  EXPECT_EQ(syms[4].name, "here");
  EXPECT_EQ(syms[4].value, 0x410008u);
  EXPECT_EQ(syms[7].name, "two_local");
  // two.o's .data begins at 0x410010 and the symbol lies 8 bytes in: the offset 24 of the
  // relocatable link plus the section's address.
  EXPECT_EQ(syms[7].value, 0x410018u);
  // Compared as a map from name to value, since the order of the globals is left open. The size
  // check above rules out a name that appears twice.
  std::map<std::string, std::uint32_t> globals;
  for (std::size_t i = 9; i < syms.size(); i++) globals[syms[i].name] = syms[i].value;
  EXPECT_EQ(globals,
            (std::map<std::string, std::uint32_t>{
                {"counter", 0x410018}, {"helper", 0x400010}, {"start", 0x400000}, {"table", 0x410000}}));
}

TEST_F(FinalLinkTest, AnExecutableLinkRelocatesAndPlacesEverySymbol) {
  link_executable(test_vector(), nullptr);
}

TEST_F(FinalLinkTest, AnExecutableLinkThroughTheMipsBackEnd) {
  link_executable(nullptr, "elf32-bigmips");
}

TEST_F(FinalLinkTest, ARelocationSectionCutShortKeepsItsWholeRecords) {
  std::filesystem::copy_file(fixture_path("link-final", "one-cut.o"), "one-cut.o",
                             std::filesystem::copy_options::overwrite_existing);
  {
    mini_link link;
    ASSERT_NE(link.info.hash, nullptr);
    ASSERT_TRUE(link.add("one-cut.o"));
    ASSERT_TRUE(link.add("two.o"));
    ASSERT_TRUE(link.place(".text"));
    ASSERT_TRUE(link.place(".data"));
    link.discard_the_rest();
    ASSERT_TRUE(link.final_link());
  }
  const elf32be out = read_output("out.o");
  const std::vector<rel> rels = out.rels(".rel.data");
  // one.o gives two relocations for .data, at 0 and 4. In the cut file only the first is still
  // whole, so it is joined by the one from two.o, which again moves from 4 to 20.
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(rels[0].offset, 0u);
  EXPECT_EQ(rels[1].offset, 20u);
}

TEST_F(FinalLinkTest, ALinkOrderRelocationAgainstASectionIsEmitted) {
  {
    // The link goes through the MIPS vector because the generic code KIX_RELOC_32 has to be turned
    // into a relocation type of a real target, here type 2.
    mini_link link(true, nullptr, "elf32-bigmips");
    ASSERT_NE(link.info.hash, nullptr);
    ASSERT_TRUE(link.add("one.o"));
    ASSERT_TRUE(link.add("two.o"));
    ASSERT_TRUE(link.place(".text"));
    ASSERT_TRUE(link.place(".data"));
    link.discard_the_rest();
    // One more word after the inputs: the address of .text plus 4.
    asection *data = kix_get_section_by_name(link.output, ".data");
    asection *text = kix_get_section_by_name(link.output, ".text");
    // The link order only points to this record, so it has to live until the final link has
    // returned.
    kix_link_order_reloc r{};
    r.reloc = KIX_RELOC_32;
    r.u.section = text;
    r.addend = 4;
    kix_link_order *lo = kix_new_link_order(link.output, data);
    lo->type = kix_section_reloc_link_order;
    // Taken before the size grows: the new word starts at the old end, 28, and the section then
    // becomes 32 bytes long.
    lo->offset = data->size;
    lo->size = 4;
    lo->u.reloc.p = &r;
    data->size += 4;
    ASSERT_TRUE(link.final_link()) << kix_errmsg(kix_get_error());
  }
  const elf32be out = read_output("out.o");
  const std::vector<rel> rels = out.rels(".rel.data");
  ASSERT_EQ(rels.size(), 4u);
  // In place: the addend in the word, the section symbol in the record.
  EXPECT_EQ(rels[3].offset, 28u);
  // Symbol 1 is the section symbol of .text, the first output section placed.
  EXPECT_EQ(rels[3].info, 1u << 8 | 2);
  EXPECT_EQ(out.words(".data").back(), 4u);
}

}  // namespace
