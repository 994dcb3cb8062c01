// MIPS relocations: the description tables and their lookups, the record
// conversion of both classes (with the 64-bit three-relocation records), the
// special functions and the relocated contents the debug readers ask for
// (tests/fixtures/mips_reloc).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elfxx-mips.h"
#include "kix_test_support.h"
#include "kixlink.h"

namespace {

using kix_test::capture_assertion;
using assertion = kix_test::assertion_report;
std::vector<assertion> &g_assertions = kix_test::assertion_reports();

bool has_assertion(const char *file, int line) {
  for (const assertion &a : g_assertions)
    if (a.file.find(file) != std::string::npos && a.line == line) return true;
  return false;
}

class MipsObject {
 public:
  explicit MipsObject(const char *name) {
    g_assertions.clear();
    old_assert_ = kix_set_assert_handler(capture_assertion);
    akix_ = kix_test::open_and_probe(kix_test::fixture_path("mips_reloc", name));
    if (akix_) syms_ = kix_test::read_symbols(akix_);
  }
  ~MipsObject() {
    if (akix_) kix_close(akix_);
    kix_set_assert_handler(old_assert_);
  }
  MipsObject(const MipsObject &) = delete;
  MipsObject &operator=(const MipsObject &) = delete;

  kix *get() const { return akix_; }
  kix_test::captured_errors &errors() { return errors_; }
  asymbol **symbols() { return syms_.data(); }
  asection *section(const char *name) const { return kix_get_section_by_name(akix_, name); }

  // The canonical relocations of a section.
  std::vector<arelent *> relocs(const char *name) {
    asection *sec = section(name);
    if (!sec) return {};
    const long bound = kix_get_reloc_upper_bound(akix_, sec);
    if (bound < 0) return {};
    std::vector<arelent *> v(static_cast<std::size_t>(bound) / sizeof(arelent *));
    const long n = kix_canonicalize_reloc(akix_, sec, v.data(), syms_.data());
    if (n < 0) return {};
    EXPECT_EQ(v[n], nullptr);
    v.resize(static_cast<std::size_t>(n));
    return v;
  }

  // Every section its own output at offset 0, as the debug readers'
  // self-link places them; a test may then move a section's address.
  void place_sections() {
    for (asection *s = akix_->sections; s; s = s->next) {
      s->output_section = s;
      s->output_offset = 0;
    }
  }

 private:
  kix_test::captured_errors errors_;
  kix *akix_ = nullptr;
  std::vector<asymbol *> syms_;
  kix_assert_handler_type old_assert_;
};

// What the link callbacks were told.
struct link_report {
  std::vector<std::string> dangerous;
  int undefined = 0;
  int overflow = 0;
  int einfo = 0;
};
link_report *g_report;

kix_boolean note_dangerous(kix_link_info *, const char *message, kix *, asection *, kix_vma) {
  g_report->dangerous.emplace_back(message);
  return true;
}
kix_boolean note_undefined(kix_link_info *, const char *, kix *, asection *, kix_vma, kix_boolean) {
  g_report->undefined++;
  return true;
}
kix_boolean note_overflow(kix_link_info *, kix_link_hash_entry *, const char *, const char *, kix_vma, kix *,
                          asection *, kix_vma) {
  g_report->overflow++;
  return true;
}
void note_einfo(const char *, ...) {
  g_report->einfo++;
}

// The relocated contents of one section through the vector, as the debug
// readers' self-link asks for them (the input is its own output).
struct relocated {
  std::vector<kix_byte> data;
  bool ok = false;
  link_report report;
};

relocated relocate_section(MipsObject &obj, const char *name) {
  relocated r;
  asection *sec = obj.section(name);
  if (!sec) return r;
  kix_link_callbacks callbacks{};
  callbacks.reloc_dangerous = note_dangerous;
  callbacks.undefined_symbol = note_undefined;
  callbacks.reloc_overflow = note_overflow;
  callbacks.einfo = note_einfo;
  kix_link_info info{};
  info.callbacks = &callbacks;
  info.output_kix = obj.get();
  kix_link_order order{};
  order.type = kix_indirect_link_order;
  order.size = sec->size;
  order.u.indirect.section = sec;
  r.data.assign(sec->size ? sec->size : 1, 0);
  g_report = &r.report;
  r.ok = kix_get_relocated_section_contents(obj.get(), &info, &order, r.data.data(), false, obj.symbols()) !=
         nullptr;
  g_report = nullptr;
  return r;
}

std::uint32_t word_at(kix *akix, const std::vector<kix_byte> &d, std::size_t off) {
  return static_cast<std::uint32_t>(akix->xvec->kix_getx32(d.data() + off));
}

}  // namespace

// ===========================================================================
// Debug sections as the line-number option reads them.

TEST(MipsRelocatedContents, StringOffsetsOfDebugInfoAreRelocated) {
  for (const char *name : {"lines-o32be.o", "lines-o32le.o", "lines-n64be.o", "lines-n64le.o"}) {
    SCOPED_TRACE(name);
    MipsObject obj(name);
    ASSERT_NE(obj.get(), nullptr);
    obj.place_sections();
    const relocated r = relocate_section(obj, ".debug_info");
    ASSERT_TRUE(r.ok);
    // Offset 12 of the unit holds DW_AT_producer (DW_FORM_strp), 18 the
    // name and 22 the directory: each must name its own string.
    asection *str = obj.section(".debug_str");
    ASSERT_NE(str, nullptr);
    std::vector<kix_byte> strings(str->size);
    ASSERT_TRUE(kix_get_section_contents(obj.get(), str, strings.data(), 0, str->size));
    const std::uint32_t name_off = word_at(obj.get(), r.data, 0x12);
    ASSERT_LT(name_off, strings.size());
    EXPECT_STREQ(reinterpret_cast<const char *>(strings.data() + name_off), "lines.c");
  }
}

TEST(MipsRelocatedContents, ThroughTheDebugReadersRoutine) {
  MipsObject obj("lines-o32be.o");
  ASSERT_NE(obj.get(), nullptr);
  asection *sec = obj.section(".debug_info");
  ASSERT_NE(sec, nullptr);
  std::vector<kix_byte> buf(sec->size);
  ASSERT_NE(kix_simple_get_relocated_section_contents(obj.get(), sec, buf.data(), obj.symbols()), nullptr);
  // DW_AT_name and DW_AT_comp_dir: "lines.c" and "/src" follow the
  // producer string in .debug_str.
  asection *str = obj.section(".debug_str");
  std::vector<kix_byte> strings(str->size);
  ASSERT_TRUE(kix_get_section_contents(obj.get(), str, strings.data(), 0, str->size));
  const std::uint32_t dir = word_at(obj.get(), buf, 0x1a);
  ASSERT_LT(dir, strings.size());
  EXPECT_STREQ(reinterpret_cast<const char *>(strings.data() + dir), "/src");
}

// ===========================================================================
// Description tables and lookups.

// A number no table holds: reported, and an empty row comes back.
TEST(MipsHowtos, TypesNoTableHolds) {
  g_assertions.clear();
  kix_assert_handler_type old = kix_set_assert_handler(capture_assertion);
  for (unsigned int type : {52u, 113u, 200u}) {
    g_assertions.clear();
    const reloc_howto_type *h = mips_elf32_rtype_to_howto(type, false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, type);
    EXPECT_EQ(h->name, nullptr);
    EXPECT_TRUE(has_assertion("elf32-mips", 2109));
  }
  // The 64-bit microMIPS tables end at R_MICROMIPS_JALR.
  g_assertions.clear();
  EXPECT_EQ(mips_elf64_rtype_to_howto(157, true)->name, nullptr);
  EXPECT_TRUE(has_assertion("elf64-mips", 3396));
  kix_set_assert_handler(old);
}

TEST(MipsHowtos, LookupByCode) {
  MipsObject o32("relocs-o32be.o");
  MipsObject n64("relocs-n64be.o");
  ASSERT_NE(o32.get(), nullptr);
  ASSERT_NE(n64.get(), nullptr);
  kix *a = o32.get();
  reloc_howto_type *h = kix_reloc_type_lookup(a, KIX_RELOC_HI16_S);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, 5u);
  EXPECT_EQ(h->rightshift, 16u);
  EXPECT_EQ(kix_reloc_type_lookup(a, KIX_RELOC_MIPS16_GPREL)->type, 101u);
  EXPECT_EQ(kix_reloc_type_lookup(a, KIX_RELOC_MICROMIPS_TLS_TPREL_LO16)->type, 170u);
  EXPECT_EQ(kix_reloc_type_lookup(a, KIX_RELOC_32_PCREL)->type, 248u);
  // Codes the map sends to rows that are empty in 32-bit files.
  EXPECT_EQ(kix_reloc_type_lookup(a, KIX_RELOC_MIPS_TLS_DTPMOD64)->name, nullptr);

  // Constructors follow the ABI field of the header flags.
  struct abi {
    flagword field;
    int size;
  };
  const flagword saved = elf_elfheader(a)->e_flags;
  for (const abi &x : {abi{0x1000, 2}, abi{0x2000, 4}, abi{0x3000, 4}, abi{0x4000, 4}, abi{0, 2}}) {
    elf_elfheader(a)->e_flags = (saved & ~EF_MIPS_ABI) | x.field;
    reloc_howto_type *ctor = kix_reloc_type_lookup(a, KIX_RELOC_CTOR);
    ASSERT_NE(ctor, nullptr);
    EXPECT_EQ(ctor->size, x.size) << std::hex << x.field;
    EXPECT_EQ(ctor->bitsize, 32u);
  }
  elf_elfheader(a)->e_flags = saved;

  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_reloc_type_lookup(a, KIX_RELOC_24), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);

  // The 64-bit lookups answer RELA rows.
  h = kix_reloc_type_lookup(n64.get(), KIX_RELOC_HI16_S);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->rightshift, 0u);
  EXPECT_FALSE(h->partial_inplace);
  EXPECT_EQ(kix_reloc_type_lookup(n64.get(), KIX_RELOC_CTOR)->type, 18u);
  EXPECT_EQ(kix_reloc_type_lookup(n64.get(), KIX_RELOC_MIPS_HIGHER)->type, 28u);
  EXPECT_EQ(kix_reloc_type_lookup(n64.get(), KIX_RELOC_MICROMIPS_TLS_GD), nullptr);
}

TEST(MipsHowtos, LookupByName) {
  MipsObject o32("relocs-o32be.o");
  MipsObject n64("relocs-n64be.o");
  ASSERT_NE(o32.get(), nullptr);
  ASSERT_NE(n64.get(), nullptr);
  reloc_howto_type *h = kix_reloc_name_lookup(o32.get(), "r_mips_hi16");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, 5u);
  EXPECT_EQ(kix_reloc_name_lookup(o32.get(), "R_MICROMIPS_HI0_LO16")->type, 157u);
  EXPECT_EQ(kix_reloc_name_lookup(n64.get(), "R_MICROMIPS_HI0_LO16"), nullptr);
  EXPECT_EQ(kix_reloc_name_lookup(o32.get(), "R_MIPS_EH")->type, 249u);
  // 64-bit: RELA rows first, but the REL form of R_MIPS_GNU_REL16_S2.
  EXPECT_FALSE(kix_reloc_name_lookup(n64.get(), "R_MIPS_HI16")->partial_inplace);
  EXPECT_TRUE(kix_reloc_name_lookup(n64.get(), "R_MIPS_GNU_REL16_S2")->partial_inplace);
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_reloc_name_lookup(o32.get(), "R_MIPS_NOSUCH"), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_no_error);
}

// ===========================================================================
// Reading relocations.

TEST(MipsReadRelocs, ThirtyTwoBitRecords) {
  MipsObject obj("relocs-o32be.o");
  ASSERT_NE(obj.get(), nullptr);
  // The file's GP value goes with GP-relative relocations against section
  // symbols, whatever the record held.
  elf_tdata(obj.get())->gp = 0x8000;
  const std::vector<arelent *> rel = obj.relocs(".text");
  struct want {
    kix_size_type address;
    unsigned int type;
    const char *symbol;
    kix_vma addend;
  };
  const want rows[] = {
      {0x0, 5, ".data", 0},       {0x4, 5, ".data", 0},        {0x8, 6, ".data", 0},
      {0xc, 7, ".sdata", 0x8000}, {0x10, 7, ".sdata", 0x8000}, {0x14, 9, ".data", 0},
      {0x18, 6, ".data", 0},      {0x1c, 11, "ext", 0},        {0x20, 4, "ext", 0},
  };
  ASSERT_EQ(rel.size(), std::size(rows));
  for (std::size_t i = 0; i < rel.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rel[i]->address, rows[i].address);
    EXPECT_EQ(rel[i]->howto->type, rows[i].type);
    EXPECT_STREQ((*rel[i]->sym_ptr_ptr)->name, rows[i].symbol);
    EXPECT_EQ(rel[i]->addend, rows[i].addend);
  }
  // Not GP-relative: the addend stays.
  const std::vector<arelent *> data = obj.relocs(".data");
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[1]->howto->type, 2u);
  EXPECT_EQ(data[1]->addend, 0u);
}

TEST(MipsReadRelocs, ThreeRelocationsPerRecord) {
  for (const char *name : {"relocs-n64be.o", "relocs-n64le.o"}) {
    SCOPED_TRACE(name);
    MipsObject obj(name);
    ASSERT_NE(obj.get(), nullptr);
    asection *text = obj.section(".text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->reloc_count, 4u);
    EXPECT_EQ(kix_get_reloc_upper_bound(obj.get(), text), static_cast<long>(13 * sizeof(arelent *)));
    const std::vector<arelent *> rel = obj.relocs(".text");
    struct want {
      kix_size_type address;
      unsigned int type;
      const char *symbol;  // none: the absolute section's symbol
    };
    const want rows[] = {
        {0x0, 7, "func"},    {0x0, 24, nullptr}, {0x0, 5, nullptr},   // %hi(%neg(%gp_rel(func)))
        {0x8, 7, "func"},    {0x8, 24, nullptr}, {0x8, 6, nullptr},   // %lo(%neg(%gp_rel(func)))
        {0xc, 29, ".data"},  {0xc, 0, nullptr},  {0xc, 0, nullptr},   // %highest(target)
        {0x10, 28, ".data"}, {0x10, 0, nullptr}, {0x10, 0, nullptr},  // %higher(target)
    };
    ASSERT_EQ(rel.size(), std::size(rows));
    for (std::size_t i = 0; i < rel.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rel[i]->address, rows[i].address);
      EXPECT_EQ(rel[i]->howto->type, rows[i].type);
      EXPECT_NE(rel[i]->howto->name, nullptr);
      EXPECT_FALSE(rel[i]->howto->partial_inplace);
      if (rows[i].symbol)
        EXPECT_STREQ((*rel[i]->sym_ptr_ptr)->name, rows[i].symbol);
      else
        EXPECT_EQ(rel[i]->sym_ptr_ptr, kix_abs_section_ptr->symbol_ptr_ptr);
      EXPECT_EQ(rel[i]->addend, 0u);
    }
    // The record's addend goes with its first relocation only.
    const std::vector<arelent *> data = obj.relocs(".data");
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(data[0]->howto->type, 18u);
    EXPECT_STREQ((*data[0]->sym_ptr_ptr)->name, "ext");
    EXPECT_EQ(data[0]->addend, 8u);
    EXPECT_EQ(data[1]->addend, 0u);
    EXPECT_EQ(data[3]->howto->type, 2u);
    EXPECT_EQ(data[3]->addend, 4u);
  }
}

TEST(MipsReadRelocs, RecordFunctionsOfTheClassTable) {
  MipsObject obj("relocs-n64be.o");
  ASSERT_NE(obj.get(), nullptr);
  const elf_size_info *s = get_elf_backend_data(obj.get())->s;
  EXPECT_EQ(s->int_rels_per_ext_rel, 3);
  EXPECT_EQ(s->sizeof_rel, 16);
  EXPECT_EQ(s->sizeof_rela, 24);
  // r_offset 0x120000010, r_sym 7, r_ssym 0, types 5, 0, 0, addend -2.
  const kix_byte ext[24] = {0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x00, 0x10, 0,    0,    0,    7,
                            0,    0,    0,    5,    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe};
  Elf_Internal_Rela in[3];
  s->swap_reloca_in(obj.get(), ext, in);
  for (const Elf_Internal_Rela &r : in) EXPECT_EQ(r.r_offset, 0x120000010u);
  EXPECT_EQ(in[0].r_info, (std::uint64_t{7} << 32) | 5);
  EXPECT_EQ(in[0].r_addend, -2);
  EXPECT_EQ(in[1].r_info, 0u);
  EXPECT_EQ(in[2].r_info, 0u);

  // Back again; the special symbol comes from bits 24-31 of the second
  // r_info, not from its symbol half.
  in[1].r_info = (std::uint64_t{3} << 32) | (std::uint64_t{2} << 24) | 24;
  in[2].r_info = 5;
  kix_byte out[24];
  s->swap_reloca_out(obj.get(), in, out);
  const kix_byte want[24] = {0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x00, 0x10, 0,    0,    0,    7,
                             2,    5,    24,   5,    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe};
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
  g_assertions.clear();
  in[2].r_offset = 0x120000014;
  s->swap_reloc_out(obj.get(), in, out);
  EXPECT_TRUE(has_assertion("elf64-mips", 2807));
}

TEST(MipsReadRelocs, DamagedRecords) {
  {
    // A symbol index past the table: reported, the absolute section's
    // symbol instead.
    MipsObject obj("bad-symndx-n64.o");
    ASSERT_NE(obj.get(), nullptr);
    const std::vector<arelent *> rel = obj.relocs(".debug_info");
    ASSERT_FALSE(rel.empty());
    EXPECT_EQ(rel[0]->sym_ptr_ptr, kix_abs_section_ptr->symbol_ptr_ptr);
    ASSERT_EQ(obj.errors().size(), 1u);
    EXPECT_NE(obj.errors()[0].text.find("invalid symbol index"), std::string::npos);
  }
  {
    // A special symbol other than none: reported, and still a symbol.
    MipsObject obj("rsym-n64.o");
    ASSERT_NE(obj.get(), nullptr);
    const std::vector<arelent *> rel = obj.relocs(".text");
    ASSERT_GE(rel.size(), 3u);
    EXPECT_TRUE(has_assertion("elf64-mips", 3627));
    EXPECT_EQ(rel[1]->howto->type, 2u);
    EXPECT_EQ(rel[1]->sym_ptr_ptr, kix_abs_section_ptr->symbol_ptr_ptr);
  }
}

// Records of one section written back: relocations at one place whose
// followers refer to nothing share a record.
TEST(MipsWriteRelocs, FollowersShareARecord) {
  MipsObject obj("relocs-n64be.o");
  ASSERT_NE(obj.get(), nullptr);
  asection *text = obj.section(".text");
  ASSERT_NE(text, nullptr);
  asymbol **abs = kix_abs_section_ptr->symbol_ptr_ptr;
  auto howto = [](unsigned int t) { return mips_elf64_rtype_to_howto(t, true); };
  arelent r[5] = {
      {abs, 0x10, 0x7ff0, howto(7)}, {abs, 0x10, 0, howto(24)}, {abs, 0x10, 0, howto(5)},
      {abs, 0x10, 0, howto(6)},      {abs, 0x20, 4, howto(2)},
  };
  arelent *ptrs[5] = {&r[0], &r[1], &r[2], &r[3], &r[4]};
  text->orelocation = ptrs;
  text->reloc_count = 5;
  kix_boolean failed = false;
  get_elf_backend_data(obj.get())->s->write_relocs(obj.get(), text, &failed);
  text->orelocation = nullptr;
  ASSERT_FALSE(failed);
  Elf_Internal_Shdr *hdr = elf_section_data(text)->rela.hdr;
  ASSERT_EQ(hdr->sh_size, 3u * 24);
  const kix_byte want[72] = {
      0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 5, 24, 7, 0, 0, 0, 0, 0, 0, 0x7f, 0xf0,
      0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0,  6, 0, 0, 0, 0, 0, 0, 0,    0,
      0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0,  2, 0, 0, 0, 0, 0, 0, 0,    4,
  };
  EXPECT_EQ(std::memcmp(hdr->contents, want, sizeof want), 0);
}

// A relocation read through a generic vector carries no MIPS type: written
// out it would become R_MIPS_NONE, so the section's records are refused,
// wherever in a record it stands.
TEST(MipsWriteRelocs, RelocationWithoutADescriptionIsRefused) {
  arelent generic_read{};
  elf64_generic_info_to_howto(nullptr, &generic_read, nullptr);
  ASSERT_TRUE(_kix_elf_generic_howto_p(generic_read.howto));
  reloc_howto_type *gprel = mips_elf64_rtype_to_howto(7, true);
  struct row {
    const char *what;
    reloc_howto_type *first, *follower;
  };
  const row rows[] = {
      {"first", generic_read.howto, nullptr},
      {"follower", gprel, generic_read.howto},
      {"none", nullptr, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    MipsObject obj("relocs-n64be.o");
    ASSERT_NE(obj.get(), nullptr);
    asection *text = obj.section(".text");
    ASSERT_NE(text, nullptr);
    asymbol **abs = kix_abs_section_ptr->symbol_ptr_ptr;
    arelent rel[2] = {{abs, 0x10, 0, r.first}, {abs, 0x10, 0, r.follower}};
    arelent *ptrs[2] = {&rel[0], &rel[1]};
    text->orelocation = ptrs;
    text->reloc_count = r.follower ? 2 : 1;
    kix_boolean failed = false;
    kix_set_error(kix_error_no_error);
    get_elf_backend_data(obj.get())->s->write_relocs(obj.get(), text, &failed);
    text->orelocation = nullptr;
    EXPECT_TRUE(failed);
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  }
}

// ===========================================================================
// Special functions on a section of their own.

namespace {

// A section of SIZE bytes at VMA with one symbol at VALUE, in the byte
// order of a real MIPS descriptor.
struct scratch {
  asection sec{};
  asymbol sym{};
  asymbol *symp = &sym;
  std::vector<kix_byte> data;

  scratch(kix_size_type size, kix_vma vma, kix_vma value) : data(size, 0) {
    sec.name = ".scratch";
    sec.size = size;
    sec.vma = vma;
    sec.output_section = &sec;
    sym.name = "sym";
    sym.section = &sec;
    sym.value = value;
    sym.flags = KIX_SYM_LOCAL;
  }
  arelent rel(unsigned int type, kix_size_type address) {
    return arelent{&symp, address, 0, mips_elf32_rtype_to_howto(type, false)};
  }
  kix_reloc_status_type apply(kix *akix, arelent &r, char **err = nullptr) {
    char *e = nullptr;
    return r.howto->special_function(akix, &r, &sym, data.data(), &sec, nullptr, err ? err : &e);
  }
};

}  // namespace

// Each description applied through the engine: the field's size, shift,
// masks, addend place and overflow check all show in the bytes.
TEST(MipsHowtos, AppliedThroughTheEngine) {
  struct row {
    const char *file;
    unsigned int type;
    bool rela;
    kix_vma value, addend;  // the symbol's value in a section at 0
    kix_size_type address;
    std::uint64_t before, after;  // the field, of the description's size
    kix_reloc_status_type status;
  };
  const row rows[] = {
      // A 16-bit field in a 32-bit word: the upper half stays, the addend
      // in place is added, the signed check fires past 0x7fff.
      {"relocs-o32be.o", R_MIPS_16, false, 0x40, 0, 0, 0xabcd0010, 0xabcd0050, kix_reloc_ok},
      {"relocs-o32be.o", R_MIPS_16, false, 0x8000, 0, 0, 0xabcd0010, 0xabcd8010, kix_reloc_overflow},
      {"relocs-o32le.o", R_MIPS_32, false, 0x40, 0, 0, 0x10, 0x50, kix_reloc_ok},
      // Word index of the target; the opcode bits stay.
      {"relocs-o32be.o", R_MIPS_26, false, 0x40, 0, 0, 0x0c000001, 0x0c000011, kix_reloc_ok},
      // Relative to the place (8), in words, added to the offset in place.
      {"relocs-o32be.o", R_MIPS_PC16, false, 0x40, 0, 8, 0x10000002, 0x10000010, kix_reloc_ok},
      // Five bits at bit 6.
      {"relocs-o32be.o", R_MIPS_SHIFT6, false, 5, 0, 0, 0, 0x140, kix_reloc_ok},
      // RELA forms: the addend comes from the record and the field's old
      // contents are not added; the high parts are the link's business.
      {"relocs-n64be.o", R_MIPS_HI16, true, 0x40, 0x12340000, 0, 0x3c02ffff, 0x3c020040, kix_reloc_ok},
      {"relocs-n64be.o", R_MIPS_HIGHER, true, 0x40, 0x123400000000, 0, 0x3c02ffff, 0x3c020040, kix_reloc_ok},
      {"relocs-n64be.o", R_MIPS_64, false, 0x40, 0, 0, 0x10, 0x50, kix_reloc_ok},
      // A 2-byte field.
      {"relocs-n64be.o", R_MIPS_REL16, false, 0x40, 0, 0, 0x0010, 0x0050, kix_reloc_ok},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.file << " type " << r.type << (r.rela ? " rela" : " rel"));
    MipsObject obj(r.file);
    kix *a = obj.get();
    ASSERT_NE(a, nullptr);
    const bool is64 = std::strstr(r.file, "n64") != nullptr;
    reloc_howto_type *howto =
        is64 ? mips_elf64_rtype_to_howto(r.type, r.rela) : mips_elf32_rtype_to_howto(r.type, r.rela);
    ASSERT_NE(howto, nullptr);
    const unsigned int size = kix_get_reloc_size(howto);
    scratch s(16, 0, r.value);
    auto put = [&](std::vector<kix_byte> &buf, std::uint64_t v) {
      kix_byte *p = buf.data() + r.address;
      if (size == 2)
        a->xvec->kix_putx16(v, p);
      else if (size == 4)
        a->xvec->kix_putx32(v, p);
      else
        a->xvec->kix_putx64(v, p);
    };
    put(s.data, r.before);
    std::vector<kix_byte> want = s.data;
    put(want, r.after);
    arelent rel{&s.symp, r.address, r.addend, howto};
    char *err = nullptr;
    EXPECT_EQ(kix_perform_relocation(a, &rel, s.data.data(), &s.sec, nullptr, &err), r.status);
    EXPECT_EQ(s.data, want);
  }
}

TEST(MipsSpecial, LowHalfCarriesIntoPendingHighHalves) {
  MipsObject obj("relocs-o32be.o");
  ASSERT_NE(obj.get(), nullptr);
  kix *a = obj.get();
  struct pair {
    kix_vma value;
    std::uint32_t lo_field, hi_want, lo_want;
  };
  // The high half rounds up exactly when the signed low half is negative:
  // 0x12340001 + 0x7fff = 0x12348000 needs 0x1235, 0x12340001 - 0x8000
  // needs 0x1234.
  const pair rows[] = {
      {0x12340001, 0x24427fff, 0x3c021235, 0x24428000},
      {0x12340001, 0x24428000, 0x3c021234, 0x24428001},
      {0x12340000, 0x24428000, 0x3c021234, 0x24428000},
      {0x1234fff0, 0x24420010, 0x3c021235, 0x24420000},
  };
  for (const pair &p : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << p.value << " " << p.lo_field);
    scratch s(12, 0, p.value);
    a->xvec->kix_putx32(0x3c020000, s.data.data());
    a->xvec->kix_putx32(0x3c020000, s.data.data() + 4);
    a->xvec->kix_putx32(p.lo_field, s.data.data() + 8);
    arelent hi1 = s.rel(R_MIPS_HI16, 0), hi2 = s.rel(R_MIPS_HI16, 4), lo = s.rel(R_MIPS_LO16, 8);
    EXPECT_EQ(s.apply(a, hi1), kix_reloc_ok);
    EXPECT_EQ(s.apply(a, hi2), kix_reloc_ok);
    // Nothing changes until the LO16 comes; then both high halves do.
    EXPECT_EQ(word_at(a, s.data, 0), 0x3c020000u);
    EXPECT_EQ(s.apply(a, lo), kix_reloc_ok);
    EXPECT_EQ(word_at(a, s.data, 0), p.hi_want);
    EXPECT_EQ(word_at(a, s.data, 4), p.hi_want);
    EXPECT_EQ(word_at(a, s.data, 8), p.lo_want);
  }
}

TEST(MipsSpecial, RangeOfThePlace) {
  MipsObject obj("relocs-o32be.o");
  kix *a = obj.get();
  ASSERT_NE(a, nullptr);
  struct place {
    unsigned int type;
    kix_size_type address;
    kix_reloc_status_type want;
  };
  const place rows[] = {
      {R_MIPS_32, 4, kix_reloc_ok},
      {R_MIPS_32, 6, kix_reloc_outofrange},
      {R_MIPS_NONE, 8, kix_reloc_ok},
      {R_MIPS_NONE, 9, kix_reloc_outofrange},
      {R_MIPS_LO16, 8, kix_reloc_outofrange},
      {R_MIPS_64, 4, kix_reloc_outofrange},
      {R_MIPS_GPREL32, 6, kix_reloc_outofrange},
      {R_MICROMIPS_GPREL7_S2, 6, kix_reloc_outofrange},
  };
  for (const place &p : rows) {
    SCOPED_TRACE(testing::Message() << p.type << " at " << p.address);
    scratch s(8, 0x1000, 0x10);
    _kix_set_gp_value(a, 0x1000);
    arelent r = s.rel(p.type, p.address);
    EXPECT_EQ(s.apply(a, r), p.want);
    if (p.want != kix_reloc_ok) {
      EXPECT_EQ(s.data, std::vector<kix_byte>(8, 0));
    }
  }
  _kix_set_gp_value(a, 0);
  // A HI16 at the limit waits; its LO16 can never come.
  scratch s(8, 0, 0);
  arelent hi = s.rel(R_MIPS_HI16, 8);
  EXPECT_EQ(s.apply(a, hi), kix_reloc_ok);
  _kix_mips_elf_free_hi16_list();
}

TEST(MipsSpecial, SixtyFourBitWordInThirtyTwoBitObject) {
  for (const char *name : {"relocs-o32be.o", "relocs-o32le.o"}) {
    SCOPED_TRACE(name);
    MipsObject obj(name);
    kix *a = obj.get();
    ASSERT_NE(a, nullptr);
    const bool big = a->xvec->byteorder == KIX_ENDIAN_BIG;
    scratch s(8, 0x80000000, 0x10);
    arelent r = s.rel(R_MIPS_64, 0);
    EXPECT_EQ(s.apply(a, r), kix_reloc_ok);
    // The low word holds 0x80000010; its sign fills the other one.
    EXPECT_EQ(word_at(a, s.data, big ? 4 : 0), 0x80000010u);
    EXPECT_EQ(word_at(a, s.data, big ? 0 : 4), 0xffffffffu);
  }
}

TEST(MipsSpecial, Mips16GpRelativeWithoutGp) {
  MipsObject obj("relocs-o32be.o");
  kix *a = obj.get();
  ASSERT_NE(a, nullptr);
  _kix_set_gp_value(a, 0);
  a->outsymbols = nullptr;
  scratch s(8, 0x1000, 0x10);
  s.sec.owner = a;
  // An extended instruction: EXTEND 0 then an instruction with immediate 0.
  a->xvec->kix_putx16(0xf000, s.data.data());
  a->xvec->kix_putx16(0x0000, s.data.data() + 2);
  char *err = nullptr;
  arelent r = s.rel(R_MIPS16_GPREL, 0);
  EXPECT_EQ(s.apply(a, r, &err), kix_reloc_dangerous);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "GP relative relocation when _gp not defined");
  EXPECT_EQ(_kix_get_gp_value(a), 4u);
  EXPECT_EQ(word_at(a, s.data, 0), 0xf0000000u);
  // The second one finds GP 4: 0x1010 - 4 = 0x100c, spread over the
  // extended layout (bits 15-11 and 10-5 in the EXTEND half, 4-0 in the
  // instruction).
  err = nullptr;
  arelent r2 = s.rel(R_MIPS16_GPREL, 0);
  EXPECT_EQ(s.apply(a, r2, &err), kix_reloc_ok);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(a->xvec->kix_getx16(s.data.data()), 0xf002u);
  EXPECT_EQ(a->xvec->kix_getx16(s.data.data() + 2), 0x000cu);
}

TEST(MipsSpecial, GpSearch) {
  MipsObject obj("relocs-o32be.o");
  kix *a = obj.get();
  ASSERT_NE(a, nullptr);
  scratch s(8, 0x100, 0);
  char *err = nullptr;
  kix_vma gp = 1;
  asymbol und{};
  und.name = "u";
  und.section = kix_und_section_ptr;
  EXPECT_EQ(mips_elf_final_gp(a, &und, false, &err, &gp), kix_reloc_undefined);
  EXPECT_EQ(gp, 0u);

  _kix_set_gp_value(a, 0x7000);
  EXPECT_EQ(mips_elf_final_gp(a, &s.sym, false, &err, &gp), kix_reloc_ok);
  EXPECT_EQ(gp, 0x7000u);

  // Relocatable: a section symbol's output section gives it.
  _kix_set_gp_value(a, 0);
  s.sym.flags = KIX_SYM_SECTION_SYM;
  EXPECT_EQ(mips_elf_final_gp(a, &s.sym, true, &err, &gp), kix_reloc_ok);
  EXPECT_EQ(gp, 0x100u);
  EXPECT_EQ(_kix_get_gp_value(a), 0x100u);

  // Final: the output symbol "_gp", at its section's address.
  _kix_set_gp_value(a, 0);
  asymbol other{}, gpsym{};
  other.name = "_gq";
  other.section = &s.sec;
  gpsym.name = "_gp";
  gpsym.section = &s.sec;
  gpsym.value = 0x7ff0;
  asymbol *outs[2] = {&other, &gpsym};
  asymbol **saved_outs = a->outsymbols;
  const unsigned int saved_count = a->symcount;
  a->outsymbols = outs;
  a->symcount = 2;
  EXPECT_EQ(mips_elf_final_gp(a, &s.sym, false, &err, &gp), kix_reloc_ok);
  EXPECT_EQ(gp, 0x80f0u);
  a->outsymbols = saved_outs;
  a->symcount = saved_count;
  _kix_set_gp_value(a, 0);
}

TEST(MipsSpecial, CallsBecomeBranchesWithinReach) {
  MipsObject obj("relocs-o32be.o");
  kix *a = obj.get();
  ASSERT_NE(a, nullptr);
  asection sec{};
  sec.output_section = &sec;
  kix_link_info info{};
  struct call {
    std::uint32_t word;
    unsigned int type;
    kix_vma value;
    bool cross;
    std::uint32_t want;
  };
  // The place is at 0, so the branch counts from 4.
  const call rows[] = {
      {0x03200008, R_MIPS_JALR, 4 + 0x1fffc, false, 0x10007fff},
      {0x03200008, R_MIPS_JALR, 4 + 0x20000, false, 0x03200008},
      {0x0320f809, R_MIPS_JALR, kix_vma{4} - 0x20000, false, 0x04118000},
      {0x0c000000, R_MIPS_26, 0x100, true, 0x74000100},
  };
  for (const call &c : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " " << c.value);
    kix_byte buf[4];
    a->xvec->kix_putx32(c.word, buf);
    Elf_Internal_Rela rel{0, elf32_r_info(1, c.type), 0};
    EXPECT_TRUE(mips_elf_perform_relocation(&info, mips_elf32_rtype_to_howto(c.type, false), &rel, c.value, a,
                                            &sec, buf, c.cross));
    EXPECT_EQ(a->xvec->kix_getx32(buf), c.want);
  }
  // A jump between instruction sets must already be a jump.
  kix_byte buf[4];
  a->xvec->kix_putx32(0x08000000, buf);
  Elf_Internal_Rela rel{0, elf32_r_info(1, R_MIPS_26), 0};
  obj.errors().clear();
  EXPECT_FALSE(mips_elf_perform_relocation(&info, mips_elf32_rtype_to_howto(R_MIPS_26, false), &rel, 0x100, a,
                                           &sec, buf, true));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  ASSERT_EQ(obj.errors().size(), 1u);
  EXPECT_NE(obj.errors()[0].text.find("Unsupported jump between ISA modes"), std::string::npos);
}

TEST(MipsSpecial, PairedLowHalfOfARelAddend) {
  MipsObject obj("relocs-o32be.o");
  kix *a = obj.get();
  ASSERT_NE(a, nullptr);
  struct addend {
    std::uint32_t lo_word;
    kix_vma want;
  };
  for (const addend &x : {addend{0x24427ff0, 0x17ff0}, addend{0x24428000, 0x8000}}) {
    kix_byte contents[12] = {};
    a->xvec->kix_putx32(x.lo_word, contents + 8);
    const Elf_Internal_Rela rel[3] = {
        {0, elf32_r_info(4, R_MIPS_HI16), 0},
        {4, elf32_r_info(5, R_MIPS_LO16), 0},  // another symbol's
        {8, elf32_r_info(4, R_MIPS_LO16), 0},
    };
    kix_vma value = 1;
    EXPECT_TRUE(mips_elf_add_lo16_rel_addend(a, &rel[0], rel + 3, contents, &value));
    EXPECT_EQ(value, x.want);
    EXPECT_FALSE(mips_elf_add_lo16_rel_addend(a, &rel[0], rel + 1, contents, &value));
  }
  EXPECT_EQ(_kix_mips_elf_sign_extend(0x8000, 16), ~static_cast<kix_vma>(0) - 0x7fff);
  EXPECT_EQ(_kix_mips_elf_sign_extend(0x17fff, 16), 0x7fffu);
}

// ===========================================================================
// Whole sections relocated by hand-checked values.

namespace {

void set_vma(MipsObject &obj, const char *name, kix_vma vma) {
  asection *s = obj.section(name);
  ASSERT_NE(s, nullptr);
  s->vma = vma;
}

}  // namespace

TEST(MipsRelocatedContents, TextOfAnO32Object) {
  for (const char *name : {"relocs-o32be.o", "relocs-o32le.o"}) {
    SCOPED_TRACE(name);
    MipsObject obj(name);
    ASSERT_NE(obj.get(), nullptr);
    obj.place_sections();
    set_vma(obj, ".data", 0x12340010);
    set_vma(obj, ".sdata", 0x100);
    _kix_set_gp_value(obj.get(), 0);
    const relocated r = relocate_section(obj, ".text");
    ASSERT_TRUE(r.ok);
    kix *a = obj.get();
    // target + 0x7ff0 = 0x12348000: both HI16s round up to 0x1235.
    EXPECT_EQ(word_at(a, r.data, 0x0), 0x3c021235u);
    EXPECT_EQ(word_at(a, r.data, 0x4), 0x3c031235u);
    EXPECT_EQ(word_at(a, r.data, 0x8), 0x24428000u);
    // No GP value and no "_gp": the first GP-relative one is refused once,
    // the second uses GP 4: 0x100 + 8 - 4.
    ASSERT_EQ(r.report.dangerous.size(), 1u);
    EXPECT_EQ(r.report.dangerous[0], "GP relative relocation when _gp not defined");
    EXPECT_EQ(word_at(a, r.data, 0xc), 0x8f840000u);
    EXPECT_EQ(word_at(a, r.data, 0x10), 0x8f860104u);
    // The local GOT16 pairs with the next LO16: local_data = 0x12340014.
    EXPECT_EQ(word_at(a, r.data, 0x14), 0x8f851234u);
    EXPECT_EQ(word_at(a, r.data, 0x18), 0x24a50014u);
    // Against the undefined ext: nothing to add.
    EXPECT_EQ(word_at(a, r.data, 0x1c), 0x8f990000u);
    EXPECT_EQ(word_at(a, r.data, 0x20), 0x0c000000u);
    EXPECT_EQ(r.report.einfo, 0);
  }
}

TEST(MipsRelocatedContents, DataWithTheFileGp) {
  MipsObject obj("relocs-o32be.o");
  ASSERT_NE(obj.get(), nullptr);
  obj.place_sections();
  set_vma(obj, ".data", 0x12340010);
  _kix_set_gp_value(obj.get(), 0x12340000);
  const relocated r = relocate_section(obj, ".data");
  ASSERT_TRUE(r.ok);
  kix *a = obj.get();
  EXPECT_EQ(word_at(a, r.data, 0x0), 0x11111111u);
  EXPECT_EQ(word_at(a, r.data, 0x4), 0x8u);         // ext + 8
  EXPECT_EQ(word_at(a, r.data, 0x8), 0x12340014u);  // target + 4
  EXPECT_EQ(word_at(a, r.data, 0xc), 0x14u);        // local_data - GP
  EXPECT_TRUE(r.report.dangerous.empty());
}

TEST(MipsRelocatedContents, MicroMipsHalves) {
  for (const char *name : {"micro-be.o", "micro-le.o"}) {
    SCOPED_TRACE(name);
    MipsObject obj(name);
    ASSERT_NE(obj.get(), nullptr);
    obj.place_sections();
    set_vma(obj, ".data", 0x12340000);
    const relocated r = relocate_section(obj, ".text");
    ASSERT_TRUE(r.ok);
    kix *a = obj.get();
    auto half = [&](std::size_t off) { return a->xvec->kix_getx16(r.data.data() + off); };
    // sym + 0x8000 = 0x12348000: lui 0x1235, addiu 0x8000, each immediate
    // in the second half of its instruction.
    EXPECT_EQ(half(0), 0x41a2u);
    EXPECT_EQ(half(2), 0x1235u);
    EXPECT_EQ(half(4), 0x3042u);
    EXPECT_EQ(half(6), 0x8000u);
    EXPECT_EQ(half(8), 0xf400u);
    EXPECT_EQ(half(10), 0x0000u);
  }
}

TEST(MipsRelocatedContents, DataOfAnN64Object) {
  for (const char *name : {"relocs-n64be.o", "relocs-n64le.o"}) {
    SCOPED_TRACE(name);
    MipsObject obj(name);
    ASSERT_NE(obj.get(), nullptr);
    obj.place_sections();
    set_vma(obj, ".data", 0x1000);
    const relocated r = relocate_section(obj, ".data");
    ASSERT_TRUE(r.ok);
    kix *a = obj.get();
    EXPECT_EQ(a->xvec->kix_getx64(r.data.data() + 8), 8u);  // ext + 8
    EXPECT_EQ(word_at(a, r.data, 0x10), 0x1004u);           // target + 4
  }
}

TEST(MipsRelocatedContents, Faults) {
  {
    // A relocation past the end: reported once and the pass fails.
    MipsObject obj("rel-past-end-o32.o");
    ASSERT_NE(obj.get(), nullptr);
    obj.place_sections();
    const relocated r = relocate_section(obj, ".debug_info");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.report.einfo, 1);
  }
  {
    // HI16s whose LO16 never comes leave their fields as they were, and do
    // not wait into the next pass (whose LO16s would otherwise apply them
    // to a buffer that is gone).
    MipsObject lone("lone-hi16-o32.o");
    ASSERT_NE(lone.get(), nullptr);
    lone.place_sections();
    set_vma(lone, ".data", 0x12340010);
    _kix_set_gp_value(lone.get(), 0x100);
    const relocated r = relocate_section(lone, ".text");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(word_at(lone.get(), r.data, 0x0), 0x3c020000u);
    EXPECT_EQ(word_at(lone.get(), r.data, 0x14), 0x8f850000u);

    MipsObject obj("relocs-o32be.o");
    ASSERT_NE(obj.get(), nullptr);
    obj.place_sections();
    set_vma(obj, ".data", 0x12340010);
    _kix_set_gp_value(obj.get(), 0x100);
    const relocated r2 = relocate_section(obj, ".text");
    ASSERT_TRUE(r2.ok);
    EXPECT_EQ(word_at(obj.get(), r2.data, 0x0), 0x3c021235u);
    EXPECT_EQ(word_at(obj.get(), r2.data, 0x14), 0x8f851234u);
  }
}

TEST(MipsSpecial, GotSixteenPairsOnlyForLocalSymbols) {
  MipsObject obj("relocs-o32be.o");
  kix *a = obj.get();
  ASSERT_NE(a, nullptr);
  for (flagword flags : {KIX_SYM_LOCAL, KIX_SYM_GLOBAL, KIX_SYM_WEAK}) {
    SCOPED_TRACE(flags);
    scratch s(8, 0, 0x10);
    s.sym.flags = flags;
    a->xvec->kix_putx32(0x8f850000, s.data.data());
    arelent got = s.rel(R_MIPS_GOT16, 0);
    EXPECT_EQ(s.apply(a, got), kix_reloc_ok);
    // A global's GOT16 is a plain 16-bit value at once; a local's waits
    // for its LO16 like a HI16.
    EXPECT_EQ(word_at(a, s.data, 0), flags == KIX_SYM_LOCAL ? 0x8f850000u : 0x8f850010u);
    _kix_mips_elf_free_hi16_list();
  }
}

TEST(MipsSpecial, RelocatablePassRefusals) {
  MipsObject obj("relocs-o32be.o");
  kix *a = obj.get();
  ASSERT_NE(a, nullptr);
  struct refusal {
    unsigned int type;
    const char *message;
  };
  const refusal rows[] = {
      {R_MIPS_LITERAL, "literal relocation occurs for an external symbol"},
      {R_MICROMIPS_LITERAL, "literal relocation occurs for an external symbol"},
      {R_MIPS_GPREL32, "32bits gp relative relocation occurs for an external symbol"},
  };
  for (const refusal &x : rows) {
    SCOPED_TRACE(x.type);
    scratch s(8, 0, 0x10);
    arelent r = s.rel(x.type, 0);
    char *err = nullptr;
    EXPECT_EQ(r.howto->special_function(a, &r, &s.sym, s.data.data(), &s.sec, a, &err), kix_reloc_outofrange);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err, x.message);
  }
  // A GPREL16 against such a symbol is carried as it is: only the place
  // moves with its section.
  scratch s(8, 0, 0x10);
  s.sec.output_offset = 0x40;
  arelent r = s.rel(R_MIPS_GPREL16, 4);
  char *err = nullptr;
  _kix_set_gp_value(a, 0x1000);
  EXPECT_EQ(r.howto->special_function(a, &r, &s.sym, s.data.data(), &s.sec, a, &err), kix_reloc_ok);
  _kix_set_gp_value(a, 0);
  EXPECT_EQ(r.address, 0x44u);
  EXPECT_EQ(s.data, std::vector<kix_byte>(8, 0));
}

TEST(MipsRelocatedContents, RelocatablePassCarriesTheRelocations) {
  MipsObject obj("relocs-n64be.o");
  ASSERT_NE(obj.get(), nullptr);
  obj.place_sections();
  asection *data = obj.section(".data");
  ASSERT_NE(data, nullptr);
  // .data goes to offset 0x20 of an output section at 0x1000.
  asection out{};
  out.name = ".data";
  out.vma = 0x1000;
  out.output_section = &out;
  std::vector<arelent *> outgoing(8, nullptr);
  out.orelocation = outgoing.data();
  data->output_section = &out;
  data->output_offset = 0x20;

  kix_link_callbacks callbacks{};
  kix_link_info info{};
  info.callbacks = &callbacks;
  info.relocatable = 1;
  kix_link_order order{};
  order.type = kix_indirect_link_order;
  order.u.indirect.section = data;
  std::vector<kix_byte> buf(data->size);
  ASSERT_NE(kix_get_relocated_section_contents(obj.get(), &info, &order, buf.data(), true, obj.symbols()),
            nullptr);
  data->output_section = data;
  // RELA records keep the contents and carry the value; every place moves
  // with its section.
  std::vector<kix_byte> stored(data->size);
  ASSERT_TRUE(kix_get_section_contents(obj.get(), data, stored.data(), 0, data->size));
  EXPECT_EQ(buf, stored);
  ASSERT_EQ(out.reloc_count, 6u);
  EXPECT_EQ(outgoing[0]->address, 0x28u);
  EXPECT_EQ(outgoing[0]->addend, 8u);  // against ext: nothing to add
  EXPECT_EQ(outgoing[3]->address, 0x30u);
  EXPECT_EQ(outgoing[3]->addend, 0x1000u + 0x20 + 4);  // against .data's own symbol
}
