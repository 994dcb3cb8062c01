// Relocated section contents: the debug readers' routine that relocates a
// section of an object as a link of the object with itself would, and the
// generic relocated-contents operation of the link slots beneath it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kixlink.h"
#include "libkix.h"

namespace {

using bytes = std::vector<unsigned char>;

// A 32-bit absolute field whose value lives in the relocation record.
reloc_howto_type abs32 = [] {
  reloc_howto_type h{};
  h.size = 2;
  h.bitsize = 32;
  h.name = "ABS32";
  h.dst_mask = 0xffffffff;
  return h;
}();

// A one-byte field of which only bit 0 and bit 1 are replaced.
reloc_howto_type low2 = [] {
  reloc_howto_type h{};
  h.size = 0;
  h.bitsize = 8;
  h.name = "LOW2";
  h.dst_mask = 0x3;
  return h;
}();

// An in-memory relocatable object: its sections hold their contents in
// memory, and the vector hands out the relocation records and symbols the
// test put in place, as a file format would.
struct object;
object *current = nullptr;

struct object {
  kix *akix = nullptr;
  asection *text = nullptr;
  asection *debug_str = nullptr;
  asection *debug_info = nullptr;
  asection *debug_ranges = nullptr;
  std::vector<bytes> stored;  // what the sections hold in the "file"
  asymbol sym_text{}, sym_str{}, sym_func{}, sym_ext{}, sym_wext{};
  std::vector<asymbol *> symtab;  // canonical table, null-ended
  std::vector<arelent> info_relocs, ranges_relocs;
  int symtab_reads = 0;

  asection *section(const char *name, flagword flags, kix_size_type size) {
    asection *s = kix_make_section_with_flags(akix, name, flags | SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    stored.reserve(8);
    stored.emplace_back(size, 0);
    s->size = size;
    s->contents = stored.back().data();
    return s;
  }

  static asymbol symbol(const char *name, asection *sec, kix_vma value, flagword flags) {
    asymbol s{};
    s.name = name;
    s.section = sec;
    s.value = value;
    s.flags = flags;
    return s;
  }

  void make(const kix_target *vec) {
    current = this;
    akix = _kix_new_kix();
    akix->xvec = vec;
    akix->direction = read_direction;
    akix->format = kix_object;
    akix->flags = HAS_RELOC | HAS_SYMS;
    akix->filename = "obj.o";
    text = section(".text", SEC_ALLOC | SEC_LOAD | SEC_CODE, 0x40);
    text->vma = 0x100;
    debug_str = section(".debug_str", SEC_DEBUGGING, 0x20);
    debug_info = section(".debug_info", SEC_DEBUGGING | SEC_RELOC, 16);
    debug_ranges = section(".debug_ranges", SEC_DEBUGGING | SEC_RELOC, 8);
    sym_text = symbol(".text", text, 0, KIX_SYM_LOCAL | KIX_SYM_SECTION_SYM);
    sym_str = symbol(".debug_str", debug_str, 0, KIX_SYM_LOCAL | KIX_SYM_SECTION_SYM);
    sym_func = symbol("func", text, 0x10, KIX_SYM_GLOBAL | KIX_SYM_FUNCTION);
    sym_ext = symbol("ext", kix_und_section_ptr, 0, 0);
    sym_wext = symbol("wext", kix_und_section_ptr, 0, KIX_SYM_WEAK);
    for (asymbol *s : {&sym_text, &sym_str, &sym_func, &sym_ext, &sym_wext}) {
      s->the_kix = akix;
      symtab.push_back(s);
    }
    symtab.push_back(nullptr);
    akix->symcount = 5;
    // .debug_info: a string offset, a code address, an external and a weak
    // external reference.
    info_relocs = {reloc(0, &sym_str, 0x10), reloc(4, &sym_func, 4), reloc(8, &sym_ext, 0x20),
                   reloc(12, &sym_wext, 0x30)};
    debug_info->reloc_count = 4;
  }

  arelent reloc(kix_size_type address, asymbol *sym, kix_vma addend, reloc_howto_type *howto = &abs32) {
    arelent r{};
    sym_cells.push_back(sym);
    r.sym_ptr_ptr = &sym_cells.back();
    r.address = address;
    r.addend = addend;
    r.howto = howto;
    return r;
  }
  // Each relocation's symbol cell, as a format's records point into its
  // symbol table; a deque keeps the cells in place as it grows.
  std::deque<asymbol *> sym_cells;

  std::vector<arelent> &relocs_of(asection *sec) { return sec == debug_ranges ? ranges_relocs : info_relocs; }

  ~object() {
    if (akix != nullptr) _kix_delete_kix(akix);
    current = nullptr;
  }
};

std::uint32_t get32(const kix_byte *p) {
  return kix_getl32(p);
}

long test_reloc_upper_bound(kix *, asection *sec) {
  return static_cast<long>((current->relocs_of(sec).size() + 1) * sizeof(arelent *));
}

long test_canonicalize_reloc(kix *, asection *sec, arelent **relptr, asymbol **) {
  std::vector<arelent> &rs = current->relocs_of(sec);
  for (arelent &r : rs) *relptr++ = &r;
  *relptr = nullptr;
  return static_cast<long>(rs.size());
}

long test_symtab_upper_bound(kix *) {
  return static_cast<long>(current->symtab.size() * sizeof(asymbol *));
}

long test_canonicalize_symtab(kix *, asymbol **location) {
  current->symtab_reads++;
  std::memcpy(location, current->symtab.data(), current->symtab.size() * sizeof(asymbol *));
  return static_cast<long>(current->symtab.size() - 1);
}

kix_target test_vector() {
  kix_target t = generic_target();
  t.name = "simple-test";
  t.flavour = kix_target_elf_flavour;
  kix_target_set_byteorder(t, KIX_ENDIAN_LITTLE, KIX_ENDIAN_LITTLE);
  t._close_and_cleanup = kix_true;
  t._get_reloc_upper_bound = test_reloc_upper_bound;
  t._kix_canonicalize_reloc = test_canonicalize_reloc;
  t._kix_get_symtab_upper_bound = test_symtab_upper_bound;
  t._kix_canonicalize_symtab = test_canonicalize_symtab;
  return t;
}
const kix_target vec = test_vector();

class Simple : public testing::Test {
 protected:
  void SetUp() override { o.make(&vec); }
  object o;
};

// ---------------------------------------------------------------------------
// The debug readers' routine.

TEST_F(Simple, RelocatesAsIfEachDebugSectionStartedAtZero) {
  // The string offset is .debug_str + 0x10 with .debug_str at 0; func is
  // .text (own address 0x100) + 0x10, plus 4; the undefined reference is
  // applied with value 0 and accepted; the weak one gives its addend.
  kix_byte *got = kix_simple_get_relocated_section_contents(o.akix, o.debug_info, nullptr, nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(get32(got + 0), 0x10u);
  EXPECT_EQ(get32(got + 4), 0x114u);
  EXPECT_EQ(get32(got + 8), 0x20u);
  EXPECT_EQ(get32(got + 12), 0x30u);
  // The stored contents are not touched, and no symbol keeps a pointer
  // into the link table the call made and freed.
  EXPECT_EQ(get32(o.debug_info->contents), 0u);
  for (asymbol *s : {&o.sym_func, &o.sym_ext, &o.sym_wext}) EXPECT_EQ(s->udata.p, nullptr) << s->name;
  std::free(got);
}

TEST_F(Simple, ReadingTwiceGivesTheSameContents) {
  // The format keeps its relocation records; a first read must leave their
  // addends as the file gave them.
  for (int round = 0; round < 2; round++) {
    kix_byte *got = kix_simple_get_relocated_section_contents(o.akix, o.debug_info, nullptr, nullptr);
    ASSERT_NE(got, nullptr) << round;
    EXPECT_EQ(get32(got + 0), 0x10u) << round;
    EXPECT_EQ(get32(got + 4), 0x114u) << round;
    std::free(got);
  }
  EXPECT_EQ(o.info_relocs[0].addend, 0x10u);
}

TEST_F(Simple, StoredContentsWhenNothingIsToBeRelocated) {
  kix_putl32(0xdeadbeef, o.debug_info->contents);
  struct {
    const char *what;
    flagword file_flags;
    asection *sec;
  } const cases[] = {
      {"executable", HAS_RELOC | EXEC_P, o.debug_info},
      {"dynamic object", HAS_RELOC | DYNAMIC, o.debug_info},
      {"no relocations in the file", 0, o.debug_info},
      {"section without relocations", HAS_RELOC, o.debug_str},
  };
  for (const auto &c : cases) {
    o.akix->flags = c.file_flags;
    kix_byte *got = kix_simple_get_relocated_section_contents(o.akix, c.sec, nullptr, nullptr);
    ASSERT_NE(got, nullptr) << c.what;
    EXPECT_EQ(std::memcmp(got, c.sec->contents, c.sec->size), 0) << c.what;
    std::free(got);
  }
}

TEST_F(Simple, PlacedSectionsKeepTheirPlaceAndAllArePutBack) {
  // .text already has an output place: it keeps it during the call.  The
  // debug sections become their own outputs and get their earlier
  // placement back afterwards.
  asection *out = kix_make_section_with_flags(o.akix, ".text.out", SEC_ALLOC);
  out->vma = 0x1000;
  o.text->output_section = out;
  o.text->output_offset = 8;
  asection *elsewhere = kix_make_section_with_flags(o.akix, ".elsewhere", 0);
  o.debug_str->output_section = elsewhere;
  o.debug_str->output_offset = 0x40;

  kix_byte *got = kix_simple_get_relocated_section_contents(o.akix, o.debug_info, nullptr, nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(get32(got + 0), 0x10u);
  EXPECT_EQ(get32(got + 4), 0x10u + 0x1000u + 8u + 4u);
  std::free(got);

  EXPECT_EQ(o.text->output_section, out);
  EXPECT_EQ(o.text->output_offset, 8u);
  EXPECT_EQ(o.debug_str->output_section, elsewhere);
  EXPECT_EQ(o.debug_str->output_offset, 0x40u);
  EXPECT_EQ(o.debug_info->output_section, nullptr);
  EXPECT_EQ(o.debug_info->output_offset, 0u);
}

TEST_F(Simple, CallersBufferIsFilledAndNotFreedOnFailure) {
  bytes buffer(16, 0xee);
  kix_byte *got = kix_simple_get_relocated_section_contents(o.akix, o.debug_info, buffer.data(), nullptr);
  EXPECT_EQ(got, buffer.data());
  EXPECT_EQ(get32(buffer.data()), 0x10u);

  // A field that runs past the section's end fails the call; the caller's
  // buffer stays the caller's.
  o.info_relocs[3].address = 14;
  got = kix_simple_get_relocated_section_contents(o.akix, o.debug_info, buffer.data(), nullptr);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  EXPECT_EQ(o.debug_info->output_section, nullptr);
}

TEST_F(Simple, UsesTheCallersSymbolTableWhenGiven) {
  asymbol *table[] = {&o.sym_text, &o.sym_str, &o.sym_func, &o.sym_ext, &o.sym_wext, nullptr};
  kix_byte *got = kix_simple_get_relocated_section_contents(o.akix, o.debug_info, nullptr, table);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(get32(got + 4), 0x114u);
  EXPECT_EQ(o.symtab_reads, 0);
  std::free(got);
}

TEST_F(Simple, UnreadableSymbolTableFailsCleanly) {
  kix_target broken = vec;
  broken._kix_get_symtab_upper_bound = _kix_n1;
  o.akix->xvec = &broken;
  o.debug_str->output_offset = 0x40;
  EXPECT_EQ(kix_simple_get_relocated_section_contents(o.akix, o.debug_info, nullptr, nullptr), nullptr);
  EXPECT_EQ(o.debug_str->output_offset, 0x40u);
  EXPECT_EQ(o.debug_str->output_section, nullptr);
  o.akix->xvec = &vec;
}

// ---------------------------------------------------------------------------
// The generic relocated-contents operation, with a link driver that records
// what it is told.

struct recorder {
  std::vector<std::string> calls;
  kix_boolean answer = 1;
};
recorder *rec = nullptr;

kix_boolean rec_undefined(kix_link_info *, const char *name, kix *, asection *sec, kix_vma address,
                          kix_boolean err) {
  rec->calls.push_back("undefined " + std::string(name) + " " + sec->name + " " + std::to_string(address) +
                       " " + std::to_string(err));
  return rec->answer;
}

kix_boolean rec_overflow(kix_link_info *, kix_link_hash_entry *, const char *name, const char *howto, kix_vma,
                         kix *, asection *, kix_vma address) {
  rec->calls.push_back("overflow " + std::string(name) + " " + howto + " " + std::to_string(address));
  return rec->answer;
}

void rec_einfo(const char *fmt, ...) {
  rec->calls.push_back(std::string("einfo ") + fmt);
}

const kix_link_callbacks rec_callbacks = [] {
  kix_link_callbacks c{};
  c.undefined_symbol = rec_undefined;
  c.reloc_overflow = rec_overflow;
  c.einfo = rec_einfo;
  return c;
}();

class Generic : public Simple {
 protected:
  void SetUp() override {
    Simple::SetUp();
    rec = &r;
    info.callbacks = &rec_callbacks;
    info.output_kix = o.akix;
    for (asection *s = o.akix->sections; s != nullptr; s = s->next) s->output_section = s;
    order.type = kix_indirect_link_order;
    order.size = o.debug_info->size;
    order.u.indirect.section = o.debug_info;
  }
  void TearDown() override { rec = nullptr; }
  kix_byte *run(asection *sec, kix_boolean relocatable = 0) {
    order.u.indirect.section = sec;
    order.size = sec->size;
    return kix_generic_get_relocated_section_contents(o.akix, &info, &order, nullptr, relocatable,
                                                      o.symtab.data());
  }
  recorder r;
  kix_link_info info{};
  kix_link_order order{};
};

TEST_F(Generic, UndefinedReferencesAreReportedWeakOnesAreNot) {
  kix_byte *got = run(o.debug_info);
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0], "undefined ext .debug_info 8 1");
  EXPECT_EQ(get32(got + 8), 0x20u);
  EXPECT_EQ(get32(got + 12), 0x30u);
  std::free(got);

  // A driver that refuses stops the operation.
  r.answer = 0;
  EXPECT_EQ(run(o.debug_info), nullptr);
}

TEST_F(Generic, DiscardedTargetsAreBlanked) {
  // Relocations against a section the link dropped leave 0 in the replaced
  // bits, except in a range list, where 1 keeps the list from ending there.
  struct {
    const char *what;
    reloc_howto_type *howto;
    std::uint32_t after;  // the first four bytes, all 0xff before
  } const cases[] = {
      {"info, 32-bit field", &abs32, 0x00000000},
      {"ranges, 32-bit field", &abs32, 0x00000001},
      {"ranges, low two bits of one byte", &low2, 0xfffffffd},
  };
  for (std::size_t i = 0; i < std::size(cases); i++) {
    const auto &c = cases[i];
    asection *sec = i == 0 ? o.debug_info : o.debug_ranges;
    std::memset(sec->contents, 0xff, sec->size);
    o.text->output_section = kix_abs_section_ptr;
    o.ranges_relocs = {o.reloc(0, &o.sym_func, 4, c.howto)};
    o.info_relocs = {o.reloc(0, &o.sym_func, 4, c.howto)};
    kix_byte *got = run(sec);
    ASSERT_NE(got, nullptr) << c.what;
    EXPECT_EQ(get32(got), c.after) << c.what;
    arelent &rel = o.relocs_of(sec)[0];
    EXPECT_STREQ(rel.howto->name, "unused") << c.what;
    EXPECT_EQ(rel.addend, 0u) << c.what;
    EXPECT_EQ(*rel.sym_ptr_ptr, kix_abs_section_ptr->symbol) << c.what;
    std::free(got);
  }
}

TEST_F(Generic, FieldOutsideTheSectionIsReportedAndFails) {
  struct {
    const char *what;
    kix_size_type address;
  } const cases[] = {
      {"two bytes before the end", 14},
      {"at the end", 16},
      {"far beyond", ~static_cast<kix_size_type>(0) / 2},
  };
  for (const auto &c : cases) {
    r.calls.clear();
    o.info_relocs[0].address = c.address;
    EXPECT_EQ(run(o.debug_info), nullptr) << c.what;
    ASSERT_EQ(r.calls.size(), 1u) << c.what;
    EXPECT_EQ(r.calls[0], "einfo %X%P: %B(%A): relocation \"%R\" goes out of range\n") << c.what;
  }
  // The last field of the section is still inside.
  o.info_relocs[0].address = 12;
  kix_byte *got = run(o.debug_info);
  EXPECT_NE(got, nullptr);
  std::free(got);
}

TEST_F(Generic, BlankingAFieldOutsideTheSectionFails) {
  o.text->output_section = kix_abs_section_ptr;
  o.info_relocs[1].address = 0x1000;
  EXPECT_EQ(run(o.debug_info), nullptr);
}

TEST_F(Generic, RelocationsTheEngineCannotApplyFailWithoutAborting) {
  // A record without a kind, or without a symbol, comes only from a
  // damaged file.
  o.info_relocs[1].howto = nullptr;
  EXPECT_EQ(run(o.debug_info), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  o.info_relocs[1].howto = &abs32;
  o.info_relocs[2].sym_ptr_ptr = nullptr;
  EXPECT_EQ(run(o.debug_info), nullptr);
}

TEST_F(Generic, OverflowIsReported) {
  reloc_howto_type small = abs32;
  small.size = 1;
  small.bitsize = 16;
  small.dst_mask = 0xffff;
  small.complain_on_overflow = complain_overflow_unsigned;
  small.name = "SMALL16";
  o.info_relocs[1].howto = &small;  // 0x114 fits
  o.info_relocs[0].howto = &small;
  o.info_relocs[0].addend = 0x10000;  // does not
  kix_byte *got = run(o.debug_info);
  ASSERT_NE(got, nullptr);
  ASSERT_GE(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0], "overflow .debug_str SMALL16 0");
  std::free(got);
}

TEST_F(Generic, RelocatableLinkHandsTheRecordsToTheOutputSection) {
  asection *out = kix_make_section_with_flags(o.akix, ".debug_info.out", SEC_DEBUGGING);
  arelent *slots[5] = {};
  out->orelocation = slots;
  o.debug_info->output_section = out;
  o.debug_info->output_offset = 0x20;
  kix_byte *got = run(o.debug_info, 1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(out->reloc_count, 4u);
  EXPECT_EQ(slots[0], &o.info_relocs[0]);
  // The record carries the value relative to the symbol's output section;
  // the contents stay as they were.
  EXPECT_EQ(get32(got + 4), 0u);
  EXPECT_EQ(o.info_relocs[1].addend, 0x14u);
  EXPECT_EQ(o.info_relocs[1].address, 4u + 0x20u);
  std::free(got);
}

TEST_F(Generic, RelaxingIsRefusedInARelocatableLink) {
  kix_boolean again = 1;
  EXPECT_TRUE(kix_generic_relax_section(o.akix, o.text, &info, &again));
  EXPECT_FALSE(again);
  EXPECT_TRUE(r.calls.empty());
  info.relocatable = 1;
  again = 1;
  EXPECT_TRUE(kix_generic_relax_section(o.akix, o.text, &info, &again));
  EXPECT_FALSE(again);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0], "einfo %P%F: --relax and -r may not be used together\n");
}

}  // namespace
