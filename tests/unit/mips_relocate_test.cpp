// Relocating MIPS input sections at link time: the value of each
// relocation kind worked out by hand from the layout the test gives the
// output sections, the reports of overflows, and damaged relocations that
// fail the section instead of reaching past it
// (tests/fixtures/link-mips-relocate).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "elfxx-mips-link.h"
#include "kix_test_support.h"

namespace {

// What the link driver was told, in order.
std::vector<std::string> *told = nullptr;
void note(const std::string &s) {
  if (told) told->push_back(s);
}

kix_boolean answer = true;  // what the reporting callbacks answer

kix_boolean cb_reloc_overflow(kix_link_info *, kix_link_hash_entry *, const char *name,
                              const char *reloc_name, kix_vma, kix *, asection *, kix_vma address) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " at 0x%lx", static_cast<unsigned long>(address));
  note(std::string("overflow ") + reloc_name + " against " + name + buf);
  return answer;
}
kix_boolean cb_reloc_dangerous(kix_link_info *, const char *message, kix *, asection *sec, kix_vma address) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " at %s+0x%lx", sec->name, static_cast<unsigned long>(address));
  note(std::string("dangerous: ") + message + buf);
  return answer;
}
kix_boolean cb_warning(kix_link_info *, const char *warning, const char *symbol, kix *, asection *,
                       kix_vma address) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " at 0x%lx", static_cast<unsigned long>(address));
  note(std::string("warning ") + warning + " (" + (symbol ? symbol : "") + ")" + buf);
  return answer;
}
kix_boolean cb_undefined(kix_link_info *, const char *name, kix *, asection *, kix_vma, kix_boolean) {
  note(std::string("undefined ") + name);
  return answer;
}
void cb_einfo(const char *fmt, ...) {
  std::string s = fmt;
  if (s == "%P: %s\n") {
    va_list ap;
    va_start(ap, fmt);
    s = va_arg(ap, const char *);
    va_end(ap);
  }
  note("einfo " + s);
}

const kix_link_callbacks callbacks = [] {
  kix_link_callbacks c{};
  c.reloc_overflow = cb_reloc_overflow;
  c.reloc_dangerous = cb_reloc_dangerous;
  c.warning = cb_warning;
  c.undefined_symbol = cb_undefined;
  c.einfo = cb_einfo;
  return c;
}();

// Where the test places the input sections in the output.
struct layout {
  kix_vma text, data, sdata, gp;
};

// One input object relocated section by section into an output of the same
// vector, with a MIPS link table of the test's own (no GOT, no dynamic
// sections: a static link).
class StaticLink {
 public:
  StaticLink(const char *fixture, const layout &l) {
    told = &told_;
    answer = true;
    input_ = kix_test::open_and_probe(kix_test::fixture_path("link-mips-relocate", fixture));
    if (!input_) return;
    char tmpl[] = "/tmp/mips_relocate_test_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
    output_ = kix_openw(path_.c_str(), input_->xvec->name);
    if (!output_ || !kix_set_format(output_, kix_object)) return;
    place(".text", l.text);
    place(".data", l.data);
    place(".sdata", l.sdata);
    _kix_set_gp_value(output_, l.gp);

    htab_.root.root.type = kix_link_elf_hash_table;
    htab_.root.hash_table_id = MIPS_ELF_DATA;
    info_.hash = &htab_.root.root;
    info_.output_kix = output_;
    info_.callbacks = &callbacks;
    read_local_symbols();
  }
  ~StaticLink() {
    if (output_) kix_close_all_done(output_);
    if (input_) kix_close(input_);
    std::remove(path_.c_str());
    std::free(local_syms_);
    told = nullptr;
  }
  StaticLink(const StaticLink &) = delete;
  StaticLink &operator=(const StaticLink &) = delete;

  bool ok() const { return input_ && output_ && local_syms_; }
  kix_link_info &info() { return info_; }
  mips_elf_link_hash_table &htab() { return htab_; }
  const std::vector<std::string> &told_list() const { return told_; }

  // Relocates input section NAME; its relocated bytes land in contents.
  bool relocate(const char *name) {
    asection *sec = kix_get_section_by_name(input_, name);
    if (!sec) return false;
    contents_.assign(sec->size, 0);
    if (!kix_get_section_contents(input_, sec, contents_.data(), 0, sec->size)) return false;
    std::vector<Elf_Internal_Rela> relocs = read_relocs(sec);
    return _kix_mips_elf_relocate_section(output_, &info_, input_, sec, contents_.data(), relocs.data(),
                                          local_syms_, local_sections_.data());
  }

  // The 32-bit word at OFFSET of the relocated bytes.
  std::uint32_t word(std::size_t offset) const {
    if (offset + 4 > contents_.size()) return 0xdeadbeef;
    return static_cast<std::uint32_t>(input_->xvec->kix_getx32(contents_.data() + offset));
  }

 private:
  void place(const char *name, kix_vma vma) {
    asection *out = kix_make_section_with_flags(output_, name, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    asection *in = kix_get_section_by_name(input_, name);
    if (!out || !in) return;
    out->vma = out->lma = vma;
    in->output_section = out;
    in->output_offset = 0;
  }

  void read_local_symbols() {
    Elf_Internal_Shdr *symtab = &elf_tdata(input_)->symtab_hdr;
    const std::size_t count = symtab->sh_info;
    local_syms_ = kix_elf_get_elf_syms(input_, symtab, count, 0, nullptr, nullptr, nullptr);
    for (std::size_t i = 0; local_syms_ && i < count; i++) {
      const unsigned int shndx = local_syms_[i].st_shndx;
      asection *s = nullptr;
      if (shndx == SHN_ABS)
        s = kix_abs_section_ptr;
      else if (shndx != SHN_UNDEF)
        s = kix_section_from_elf_index(input_, shndx);
      local_sections_.push_back(s);
    }
  }

  // The REL records of SEC in host form.
  std::vector<Elf_Internal_Rela> read_relocs(asection *sec) {
    std::vector<Elf_Internal_Rela> out;
    const Elf_Internal_Shdr *hdr = elf_section_data(sec)->rel.hdr;
    if (!hdr || hdr->sh_entsize == 0) return out;
    std::vector<kix_byte> raw(hdr->sh_size);
    if (kix_seek(input_, hdr->sh_offset, SEEK_SET) != 0 ||
        kix_bread(raw.data(), raw.size(), input_) != static_cast<file_ptr>(raw.size()))
      return out;
    const elf_backend_data *bed = get_elf_backend_data(input_);
    out.resize(raw.size() / hdr->sh_entsize * bed->s->int_rels_per_ext_rel);
    for (std::size_t i = 0; i < raw.size() / hdr->sh_entsize; i++)
      bed->s->swap_reloc_in(input_, raw.data() + i * hdr->sh_entsize, &out[i * bed->s->int_rels_per_ext_rel]);
    return out;
  }

  std::vector<std::string> told_;
  kix *input_ = nullptr;
  kix *output_ = nullptr;
  std::string path_;
  mips_elf_link_hash_table htab_{};
  kix_link_info info_{};
  Elf_Internal_Sym *local_syms_ = nullptr;
  std::vector<asection *> local_sections_;
  std::vector<kix_byte> contents_;
};

constexpr layout low_layout{0x400000, 0x410000, 0x410100, 0x418000};

// static.s, placed by low_layout:
//   lui %hi(var)        var = .data = 0x410000: high(0x410000) = 0x41
//   addiu %lo(var)      0x410000 & 0xffff = 0
//   lw %gp_rel(small)   0x410100 - 0x418000 = -0x7f00 -> 0x8100
//   jal g               g = .text + 0x20: (0x400020 >> 2) = 0x100008
//   lui %hi(var+0x18000)   REL addend (2 << 16) + sext(0x8000) = 0x18000;
//                          high(0x428000) = 0x43
//   addiu %lo(...)      0x428000 & 0xffff = 0x8000
TEST(MipsRelocateStatic, PairsSmallDataAndJumpsInBothByteOrders) {
  for (const char *fixture : {"static-o32be.o", "static-o32le.o"}) {
    SCOPED_TRACE(fixture);
    StaticLink link(fixture, low_layout);
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(link.relocate(".text"));
    EXPECT_EQ(link.word(0x00), 0x3c040041u);
    EXPECT_EQ(link.word(0x04), 0x24840000u);
    EXPECT_EQ(link.word(0x08), 0x8f858100u);
    EXPECT_EQ(link.word(0x0c), 0x0c100008u);
    EXPECT_EQ(link.word(0x14), 0x3c060043u);
    EXPECT_EQ(link.word(0x18), 0x24c68000u);
    // Untouched instructions stay as they were.
    EXPECT_EQ(link.word(0x20), 0x03e00008u);
    EXPECT_TRUE(link.told_list().empty());
  }
}

// .data: the R_MIPS_32 of f (.text + 0) and the R_MIPS_64 of g (.text +
// 0x20), which an o32 object stores as a 32-bit value and its sign word.
TEST(MipsRelocateStatic, AbsoluteWordsAndSignExtended64BitWords) {
  struct row {
    const char *fixture;
    kix_vma text;
    std::uint32_t f, at8, at12;
  };
  const row rows[] = {
      {"static-o32be.o", 0x400000, 0x400000, 0, 0x400020},
      {"static-o32le.o", 0x400000, 0x400000, 0x400020, 0},
      // A value with bit 31 set: the sign word is all ones, written first
      // on big-endian objects.
      {"static-o32be.o", 0x80000000, 0x80000000, 0xffffffff, 0x80000020},
      {"static-o32le.o", 0x80000000, 0x80000000, 0x80000020, 0xffffffff},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.fixture) + " text at " + std::to_string(r.text));
    StaticLink link(r.fixture, {r.text, 0x410000, 0x410100, 0x418000});
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(link.relocate(".data"));
    EXPECT_EQ(link.word(0), 1u);
    EXPECT_EQ(link.word(4), r.f);
    EXPECT_EQ(link.word(8), r.at8);
    EXPECT_EQ(link.word(12), r.at12);
  }
}

// The jal's target lies in the 256 MiB region of the place: a local
// symbol is computed in that region without an overflow check.
TEST(MipsRelocateStatic, LocalJumpStaysInTheRegionOfThePlace) {
  StaticLink link("static-o32be.o", {0x0ffffff0, 0x410000, 0x410100, 0x418000});
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(link.relocate(".text"));
  // g = 0x0ffffff0 + 0x20 = 0x10000010 lies in the region of P + 4 =
  // 0x10000000; its field is (0x10000010 >> 2) & 0x3ffffff = 4.
  EXPECT_EQ(link.word(0x0c), 0x0c000004u);
  EXPECT_TRUE(link.told_list().empty());
}

// A small-data load that the GP cannot reach: one small-data message for
// the link, then the overflow report; a false answer fails the section.
TEST(MipsRelocateStatic, SmallDataOverflowIsReportedOnce) {
  StaticLink link("static-o32be.o", {0x400000, 0x410000, 0x410100, 0x500000});
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(link.relocate(".text"));
  ASSERT_TRUE(link.relocate(".text"));
  const std::vector<std::string> want = {
      "einfo small-data section exceeds 64KB; lower small-data size limit (see option -G)",
      "overflow R_MIPS_GPREL16 against .sdata at 0x8",
      "overflow R_MIPS_GPREL16 against .sdata at 0x8",
  };
  EXPECT_EQ(link.told_list(), want);
  EXPECT_TRUE(link.htab().small_data_overflow_reported);

  answer = false;
  EXPECT_FALSE(link.relocate(".text"));
}

// Damaged objects from gen_damaged.py: a field that straddles the end of
// .text, and a HI16 whose LO16 partner lies past it.  The section fails
// with a report at the damaged relocation; nothing is read or written
// outside the section.  The HI16 is refused before its partner is read,
// so its own field stays as it was; the relocations before the straddling
// jal are done.
TEST(MipsRelocateDamaged, FieldsOutsideTheSectionFailIt) {
  struct row {
    const char *fixture;
    const char *report;
    std::uint32_t first_word;
  };
  const row rows[] = {
      {"past-end-o32.o", "dangerous: malformed relocation: its field lies outside the section at .text+0x26",
       0x3c040041},
      {"lo16-past-end-o32.o",
       "dangerous: malformed relocation: its field lies outside the section at .text+0x28", 0x3c040000},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.fixture);
    StaticLink link(r.fixture, low_layout);
    ASSERT_TRUE(link.ok());
    kix_set_error(kix_error_no_error);
    EXPECT_FALSE(link.relocate(".text"));
    EXPECT_EQ(kix_get_error(), kix_error_bad_value);
    ASSERT_FALSE(link.told_list().empty());
    EXPECT_EQ(link.told_list().front(), r.report);
    EXPECT_EQ(link.word(0), r.first_word);
  }
}

}  // namespace
