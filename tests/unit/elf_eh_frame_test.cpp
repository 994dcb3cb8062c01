// Call-frame tables at link time: the parsed CIE and FDE records of clang's
// MIPS tables, the FDE lists the garbage collector follows, CIE merging,
// removal of FDEs of discarded code, encoding changes in shared links, the
// rewritten bytes, the offset map and the .eh_frame_hdr table; and the
// damaged tables of tests/fixtures/link-eh-frame/gen_eh.py.  The clang
// objects come from make.sh there.  Expected bytes and offsets were worked
// out from the fixtures' bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"

namespace {

using kix_test::kix_ptr;

std::vector<std::string> einfo_formats;
void record_einfo(const char *fmt, ...) {
  einfo_formats.push_back(fmt);
}

const kix_link_callbacks callbacks = [] {
  kix_link_callbacks c{};
  c.einfo = record_einfo;
  return c;
}();

const char parse_error[] = "%P: error in %B(%A); no .eh_frame_hdr table will be created.\n";

using bytes = std::vector<unsigned>;

// Fixture inputs chained as a link's inputs, an output of their vector
// whose sections hold what is written to them, and an ELF link table.
class eh_link {
 public:
  eh_link(std::initializer_list<const char *> names) {
    einfo_formats.clear();
    kix_test::assertion_reports().clear();
    previous_assert_ = kix_set_assert_handler(kix_test::capture_assertion);
    kix **tail = &info.input_kixs;
    for (const char *name : names) {
      kix *in = kix_test::open_and_probe(kix_test::fixture_path("link-eh-frame", name));
      if (in == nullptr) return;
      inputs_.emplace_back(in);
      *tail = in;
      tail = &in->link_next;
    }
    char tmpl[] = "/tmp/elf_eh_frame_test_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
    output_ = kix_openw(path_.c_str(), inputs_[0]->xvec->name);
    if (output_ == nullptr) return;
    output_->xvec = inputs_[0]->xvec;
    if (!kix_set_format(output_, kix_object)) return;
    info.output_kix = output_;
    info.callbacks = &callbacks;
    info.hash = _kix_elf_link_hash_table_create(output_);
  }
  ~eh_link() {
    if (info.hash != nullptr) _kix_elf_link_hash_table_free(info.hash);
    for (auto &in : inputs_) in->link_next = nullptr;
    // Closed unwritten; the cleanup frees what the writer set up when the
    // first contents arrived.
    if (output_ != nullptr) {
      output_->xvec->_close_and_cleanup(output_);
      kix_close_all_done(output_);
    }
    std::remove(path_.c_str());
    kix_set_assert_handler(previous_assert_);
  }
  eh_link(const eh_link &) = delete;
  eh_link &operator=(const eh_link &) = delete;

  bool ready() const { return info.hash != nullptr; }
  kix *output() const { return output_; }
  kix *in(std::size_t i) const { return inputs_[i].get(); }
  eh_frame_hdr_info &eh() { return elf_hash_table(&info)->eh_info; }

  static asection *section(kix *akix, const char *name) {
    asection *s = kix_get_section_by_name(akix, name);
    EXPECT_NE(s, nullptr) << name;
    return s;
  }

  // An output section whose written bytes stay in memory.
  asection *out_section(const char *name, kix_vma vma, kix_size_type size) {
    asection *s =
        kix_make_section_with_flags(output_, name, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    s->vma = s->lma = vma;
    s->size = size;
    s->contents = static_cast<kix_byte *>(kix_zalloc(output_, size ? size : 1));
    return s;
  }
  static void place(kix *akix, const char *name, asection *out, kix_vma offset) {
    asection *s = section(akix, name);
    s->output_section = out;
    s->output_offset = offset;
  }

  // Parses the .eh_frame of input I on its own.
  void parse(std::size_t i) {
    asection *eh_frame = section(in(i), ".eh_frame");
    elf_reloc_cookie cookie;
    ASSERT_TRUE(init_reloc_cookie_for_section(&cookie, &info, eh_frame));
    _kix_elf_begin_eh_frame_parsing(&info);
    _kix_elf_parse_eh_frame(in(i), &info, eh_frame, &cookie);
    fini_reloc_cookie_for_section(&cookie, eh_frame);
  }
  static eh_frame_sec_info *parsed(kix *akix) {
    return static_cast<eh_frame_sec_info *>(elf_section_data(section(akix, ".eh_frame"))->sec_info);
  }

  // Writes the .eh_frame of input I from its bytes with the 32-bit words
  // PATCHES (offset, value) put in as the relocation would have.
  kix_boolean write(std::size_t i, std::initializer_list<std::pair<unsigned, std::uint32_t>> patches = {}) {
    asection *eh_frame = section(in(i), ".eh_frame");
    const kix_size_type raw = eh_frame->rawsize ? eh_frame->rawsize : eh_frame->size;
    contents_.assign(std::max(raw, eh_frame->size), 0);
    EXPECT_TRUE(kix_get_section_contents(in(i), eh_frame, contents_.data(), 0, raw));
    for (const auto &[offset, value] : patches) in(i)->xvec->kix_putx32(value, contents_.data() + offset);
    return _kix_elf_write_section_eh_frame(output_, &info, eh_frame, contents_.data());
  }

  kix_link_info info{};

 private:
  std::vector<kix_ptr> inputs_;
  kix *output_ = nullptr;
  std::string path_;
  std::vector<kix_byte> contents_;
  kix_assert_handler_type previous_assert_ = nullptr;
};

bytes contents_of(const asection *s, kix_vma from, kix_vma to) {
  bytes out;
  for (kix_vma i = from; i < to; i++) out.push_back(s->contents[i]);
  return out;
}

struct entry_view {
  unsigned offset, size, reloc_index;
  bool cie;
};

void expect_entries(const eh_frame_sec_info *info, std::initializer_list<entry_view> want) {
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->count, want.size());
  unsigned i = 0;
  for (const entry_view &w : want) {
    const eh_cie_fde &e = info->entry[i++];
    EXPECT_EQ(e.offset, w.offset) << i;
    EXPECT_EQ(e.size, w.size) << i;
    EXPECT_EQ(e.reloc_index, w.reloc_index) << i;
    EXPECT_EQ(e.cie, w.cie) << i;
  }
}

// clang's C table: a "zR" CIE and two FDEs, each with trailing padding
// that the entry's size leaves out (1, 1 and 3 bytes).
TEST(ElfEhFrame, ParsesCompilerTable) {
  eh_link link({"c1.o"});
  ASSERT_TRUE(link.ready());
  link.parse(0);
  asection *eh_frame = eh_link::section(link.in(0), ".eh_frame");
  EXPECT_EQ(eh_frame->sec_info_type, SEC_INFO_TYPE_EH_FRAME);
  eh_frame_sec_info *info = eh_link::parsed(link.in(0));
  expect_entries(info, {{0, 0x13, 0, true}, {0x14, 0x17, 0, false}, {0x2c, 0x1d, 1, false}});
  for (unsigned i = 0; i < 3; i++) {
    EXPECT_TRUE(info->entry[i].removed);
    EXPECT_EQ(info->entry[i].fde_encoding, 0x1bu);
    EXPECT_EQ(info->entry[i].lsda_encoding, 0xffu);
  }
  EXPECT_EQ(info->entry[1].u.fde.cie_inf, &info->entry[0]);
  EXPECT_EQ(info->entry[2].u.fde.cie_inf, &info->entry[0]);

  ASSERT_NE(info->cies, nullptr);
  const struct cie &c = info->cies[0];
  EXPECT_EQ(c.cie_inf, &info->entry[0]);
  EXPECT_EQ(info->entry[0].u.cie.u.full_cie, &c);
  EXPECT_EQ(c.length, 0x0fu);
  EXPECT_EQ(c.version, 1);
  EXPECT_STREQ(c.augmentation, "zR");
  EXPECT_EQ(c.code_align, 1u);
  EXPECT_EQ(c.data_align, -4);
  EXPECT_EQ(c.ra_column, 31u);
  EXPECT_EQ(c.augmentation_size, 1u);
  EXPECT_EQ(c.fde_encoding, 0x1b);
  EXPECT_EQ(c.per_encoding, 0xff);
  EXPECT_EQ(c.lsda_encoding, 0xff);
  ASSERT_EQ(c.initial_insn_length, 2);
  EXPECT_EQ(c.initial_instructions[0], 0x0d);
  EXPECT_EQ(c.initial_instructions[1], 0x1d);

  // Both FDEs describe .text, the last one first.
  auto *fde = static_cast<eh_cie_fde *>(elf_section_data(eh_link::section(link.in(0), ".text"))->fde_list);
  ASSERT_EQ(fde, &info->entry[2]);
  EXPECT_EQ(fde->u.fde.next_for_section, &info->entry[1]);
  EXPECT_EQ(info->entry[1].u.fde.next_for_section, nullptr);
  EXPECT_TRUE(einfo_formats.empty());
}

// clang's C++ table: "zPLR" with the personality pointer 11 bytes after
// the CIE id and the LSDA pointer 9 bytes after the initial location; the
// FDE keeps the function's exception table and what it refers to.
TEST(ElfEhFrame, ParsesPersonalityAndLsdaAndKeepsWhatTheFdeNames) {
  eh_link link({"throw.o"});
  ASSERT_TRUE(link.ready());
  link.parse(0);
  eh_frame_sec_info *info = eh_link::parsed(link.in(0));
  expect_entries(info, {{0, 0x1b, 0, true}, {0x1c, 0x1f, 1, false}});
  const eh_cie_fde &cie_ent = info->entry[0], &fde = info->entry[1];
  EXPECT_EQ(cie_ent.u.cie.personality_offset, 11u);
  EXPECT_FALSE(cie_ent.u.cie.make_lsda_relative);
  EXPECT_EQ(fde.lsda_offset, 9u);
  EXPECT_EQ(fde.lsda_encoding, 0u);
  const struct cie &c = info->cies[0];
  EXPECT_STREQ(c.augmentation, "zPLR");
  EXPECT_EQ(c.augmentation_size, 7u);
  EXPECT_EQ(c.per_encoding, 0x80);
  EXPECT_EQ(c.lsda_encoding, 0x00);
  EXPECT_EQ(c.fde_encoding, 0x1b);
  EXPECT_EQ(c.personality.reloc_index, 0u);
  EXPECT_EQ(c.length, 0x17u);

  asection *text = eh_link::section(link.in(0), ".text._Z7catcheri");
  asection *eh_frame = eh_link::section(link.in(0), ".eh_frame");
  ASSERT_EQ(elf_section_data(text)->fde_list, &info->entry[1]);
  elf_reloc_cookie cookie;
  ASSERT_TRUE(init_reloc_cookie_for_section(&cookie, &link.info, eh_frame));
  EXPECT_TRUE(_kix_elf_gc_mark_fdes(&link.info, text, eh_frame, _kix_elf_gc_mark_hook, &cookie));
  fini_reloc_cookie_for_section(&cookie, eh_frame);
  EXPECT_TRUE(info->entry[0].u.cie.gc_mark);
  EXPECT_TRUE(eh_link::section(link.in(0), ".gcc_except_table._Z7catcheri")->gc_mark);
  EXPECT_TRUE(eh_link::section(link.in(0), ".data")->gc_mark);  // the type the handler catches
  EXPECT_FALSE(eh_link::section(link.in(0), ".pdr")->gc_mark);
}

// An aligned personality encoding: the pointer starts at the next multiple
// of its width from the section start, one padding byte on.
TEST(ElfEhFrame, AlignedPersonalityPointerIsPadded) {
  eh_link link({"aligned.o"});
  ASSERT_TRUE(link.ready());
  link.parse(0);
  eh_frame_sec_info *info = eh_link::parsed(link.in(0));
  expect_entries(info, {{0, 0x1c, 0, true}, {0x1c, 0x18, 1, false}});
  EXPECT_EQ(info->entry[0].u.cie.personality_offset, 12u);
  EXPECT_EQ(info->cies[0].per_encoding, 0x50);
  EXPECT_EQ(info->cies[0].lsda_encoding, 0x00);
  EXPECT_EQ(info->cies[0].fde_encoding, 0x1b);
  EXPECT_EQ(info->entry[1].lsda_offset, 9u);
  EXPECT_TRUE(einfo_formats.empty());
}

// Two inputs with byte-identical CIEs: one CIE is written, the second
// input's FDE points back to the first input's CIE, and the lookup table
// has the three FDEs sorted.
TEST(ElfEhFrame, MergesCiesAndBuildsTheLookupTable) {
  eh_link link({"c1.o", "c2.o"});
  ASSERT_TRUE(link.ready());
  asection *text = link.out_section(".text", 0x1000, 0xa0);
  asection *eh_frame = link.out_section(".eh_frame", 0x2000, 0x78);
  asection *hdr = link.out_section(".eh_frame_hdr", 0x400, 0);
  hdr->output_section = hdr;
  eh_link::place(link.in(0), ".text", text, 0);
  eh_link::place(link.in(1), ".text", text, 0x94);
  eh_link::place(link.in(0), ".eh_frame", eh_frame, 0);
  eh_link::place(link.in(1), ".eh_frame", eh_frame, 0x4c);
  link.info.eh_frame_hdr = 1;
  link.eh().hdr_sec = hdr;
  ASSERT_TRUE(_kix_elf_maybe_strip_eh_frame_hdr(&link.info));
  EXPECT_TRUE(link.eh().table);

  EXPECT_TRUE(kix_elf_discard_info(link.output(), &link.info));
  eh_frame_sec_info *first = eh_link::parsed(link.in(0)), *second = eh_link::parsed(link.in(1));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(link.eh().fde_count, 3u);
  EXPECT_EQ(eh_link::section(link.in(0), ".eh_frame")->size, 0x4cu);
  asection *eh2 = eh_link::section(link.in(1), ".eh_frame");
  EXPECT_EQ(eh2->rawsize, 0x2cu);
  EXPECT_EQ(eh2->size, 0x18u);
  EXPECT_TRUE(second->entry[0].removed);
  EXPECT_TRUE(second->entry[0].u.cie.merged);
  EXPECT_EQ(second->entry[0].u.cie.u.merged_with, &first->entry[0]);
  EXPECT_EQ(second->entry[1].u.fde.cie_inf, &first->entry[0]);
  EXPECT_EQ(first->entry[0].u.cie.u.sec, eh_link::section(link.in(0), ".eh_frame"));
  EXPECT_EQ(second->entry[1].new_offset, 0u);
  EXPECT_EQ(hdr->size, 12u + 3 * 8);
  EXPECT_EQ(elf_tdata(link.output())->o->eh_frame_hdr, hdr);  // for its segment

  EXPECT_EQ(_kix_elf_eh_frame_section_offset(link.output(), &link.info, eh2, 0x4), static_cast<kix_vma>(-1));
  EXPECT_EQ(_kix_elf_eh_frame_section_offset(link.output(), &link.info, eh2, 0x1c), 0x8u);
  EXPECT_EQ(_kix_elf_eh_frame_section_offset(link.output(), &link.info, eh2, 0x2c), 0x18u);

  // Relocated PC-relative initial locations of f (0x1000), k (0x1030) and
  // h (0x1094); h's FDE moves down by 0x14 and its field grows by as much.
  // h's comes first: the table is sorted when written.
  ASSERT_TRUE(link.write(1, {{0x1c, 0x1094 - 0x2068}}));
  ASSERT_TRUE(link.write(0, {{0x1c, 0x1000 - 0x201c}, {0x34, 0x1030 - 0x2034}}));
  EXPECT_EQ(contents_of(eh_frame, 0x4c, 0x64),
            (bytes{0, 0, 0, 0x14, 0, 0,    0,    0x50, 0xff, 0xff, 0xf0, 0x40,
                   0, 0, 0, 0x30, 0, 0x4c, 0x0e, 0x18, 0x44, 0x9f, 0x01, 0}));
  // c1's entries stay where they were, padded to 4 bytes.
  EXPECT_EQ(contents_of(eh_frame, 0, 0x14),
            (bytes{0, 0, 0, 0x10, 0, 0, 0, 0, 1, 'z', 'R', 0, 1, 0x7c, 0x1f, 1, 0x1b, 0x0d, 0x1d, 0}));
  ASSERT_EQ(link.eh().array_count, 3u);

  ASSERT_TRUE(_kix_elf_write_section_eh_frame_hdr(link.output(), &link.info));
  // .eh_frame is 0x2000 - 0x404 from the pointer; entries less 0x400.
  EXPECT_EQ(contents_of(hdr, 0, 36), (bytes{1, 0x1b, 0x03, 0x3b, 0, 0, 0x1b, 0xfc, 0, 0, 0,    3,
                                            0, 0,    0x0c, 0x00, 0, 0, 0x1c, 0x14, 0, 0, 0x0c, 0x30,
                                            0, 0,    0x1c, 0x2c, 0, 0, 0x0c, 0x94, 0, 0, 0x1c, 0x4c}));
  EXPECT_EQ(link.eh().array, nullptr);
  EXPECT_TRUE(einfo_formats.empty());
}

// Initial instructions too many to keep: the CIE has no merge record and
// two identical copies both stay.
TEST(ElfEhFrame, CieWithLongInstructionsIsNeverMerged) {
  eh_link link({"long-insns.o", "long-insns.o"});
  ASSERT_TRUE(link.ready());
  asection *text = link.out_section(".text", 0x1000, 0x40);
  asection *eh_frame = link.out_section(".eh_frame", 0x2000, 0xc8);
  for (std::size_t i = 0; i < 2; i++) {
    eh_link::place(link.in(i), ".text", text, 0x20 * i);
    eh_link::place(link.in(i), ".eh_frame", eh_frame, 0x64 * i);
    link.parse(i);
  }
  eh_frame_sec_info *first = eh_link::parsed(link.in(0)), *second = eh_link::parsed(link.in(1));
  ASSERT_TRUE(first && second);
  expect_entries(first, {{0, 0x4d, 0, true}, {0x50, 0x14, 0, false}});
  EXPECT_EQ(first->cies[0].initial_insn_length, 0);
  EXPECT_EQ(first->entry[0].u.cie.u.full_cie, nullptr);

  kix_elf_discard_info(link.output(), &link.info);
  EXPECT_FALSE(second->entry[0].removed);
  EXPECT_FALSE(second->entry[0].u.cie.merged);
  EXPECT_EQ(second->entry[1].u.fde.cie_inf, &second->entry[0]);
  EXPECT_EQ(eh_link::section(link.in(1), ".eh_frame")->size, 0x64u);
}

// k's code is discarded: its FDE goes, the section shrinks by it, and any
// offset inside it maps to -1.
TEST(ElfEhFrame, RemovesTheFdeOfDiscardedCode) {
  eh_link link({"c1-sections.o"});
  ASSERT_TRUE(link.ready());
  asection *text = link.out_section(".text", 0x1000, 0x30);
  asection *eh_frame = link.out_section(".eh_frame", 0x2000, 0x2c);
  eh_link::place(link.in(0), ".text.f", text, 0);
  eh_link::place(link.in(0), ".text.k", kix_abs_section_ptr, 0);
  eh_link::place(link.in(0), ".eh_frame", eh_frame, 0);

  EXPECT_TRUE(kix_elf_discard_info(link.output(), &link.info));
  asection *in_eh = eh_link::section(link.in(0), ".eh_frame");
  eh_frame_sec_info *info = eh_link::parsed(link.in(0));
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->entry[0].removed);
  EXPECT_FALSE(info->entry[1].removed);
  EXPECT_TRUE(info->entry[2].removed);
  EXPECT_EQ(link.eh().fde_count, 1u);
  EXPECT_EQ(in_eh->rawsize, 0x4cu);
  EXPECT_EQ(in_eh->size, 0x2cu);
  for (kix_vma offset : {0x2c, 0x34, 0x48})
    EXPECT_EQ(_kix_elf_eh_frame_section_offset(link.output(), &link.info, in_eh, offset),
              static_cast<kix_vma>(-1))
        << offset;
  EXPECT_EQ(_kix_elf_eh_frame_section_offset(link.output(), &link.info, in_eh, 0x1c), 0x1cu);
  // Past the old end: relative to the new one.
  EXPECT_EQ(_kix_elf_eh_frame_section_offset(link.output(), &link.info, in_eh, 0x4c), 0x2cu);

  ASSERT_TRUE(link.write(0, {{0x1c, 0x1000 - 0x201c}}));
  EXPECT_EQ(contents_of(eh_frame, 0x14, 0x2c),
            (bytes{0, 0, 0, 0x14, 0, 0,    0,    0x18, 0xff, 0xff, 0xef, 0xe4,
                   0, 0, 0, 0x30, 0, 0x4c, 0x0e, 0x18, 0x44, 0x9f, 0x01, 0}));
}

// In a shared link a CIE without "R" gains "zR" and its FDE a PC-relative
// initial location and a zero augmentation size; the old absolute field
// needs no run-time relocation any more.  clang's PIC table is already
// PC-relative and stays as it is.
TEST(ElfEhFrame, SharedLinkMakesAbsoluteLocationsRelative) {
  eh_link link({"abs.o", "c1-pic.o"});
  ASSERT_TRUE(link.ready());
  link.info.shared = 1;
  asection *text = link.out_section(".text", 0x1000, 0xc0);
  asection *eh_frame = link.out_section(".eh_frame", 0x2000, 0x74);
  eh_link::place(link.in(0), ".text", text, 0);
  eh_link::place(link.in(1), ".text", text, 0x20);
  eh_link::place(link.in(0), ".eh_frame", eh_frame, 0);
  eh_link::place(link.in(1), ".eh_frame", eh_frame, 0x28);

  EXPECT_TRUE(kix_elf_discard_info(link.output(), &link.info));
  eh_frame_sec_info *info = eh_link::parsed(link.in(0));
  expect_entries(info, {{0, 0x0f, 0, true}, {0x10, 0x13, 0, false}});
  const eh_cie_fde &cie_ent = info->entry[0], &fde = info->entry[1];
  EXPECT_TRUE(cie_ent.make_relative);
  EXPECT_TRUE(cie_ent.add_augmentation_size);
  EXPECT_TRUE(cie_ent.u.cie.add_fde_encoding);
  EXPECT_TRUE(fde.make_relative);
  EXPECT_TRUE(fde.add_augmentation_size);
  EXPECT_EQ(fde.new_offset, 0x14u);
  asection *in_eh = eh_link::section(link.in(0), ".eh_frame");
  EXPECT_EQ(in_eh->size, 0x28u);
  EXPECT_EQ(_kix_elf_eh_frame_section_offset(link.output(), &link.info, in_eh, 0x18),
            static_cast<kix_vma>(-2));

  eh_frame_sec_info *pic = eh_link::parsed(link.in(1));
  ASSERT_NE(pic, nullptr);
  EXPECT_FALSE(pic->entry[0].make_relative);
  EXPECT_FALSE(pic->entry[0].u.cie.add_fde_encoding);
  EXPECT_FALSE(pic->entry[0].u.cie.merged);  // its CIE differs from abs.o's
  EXPECT_EQ(eh_link::section(link.in(1), ".eh_frame")->size, 0x4cu);
  EXPECT_TRUE(einfo_formats.empty());

  // fn at 0x1000, absolute in the input; relative to its own field at
  // 0x201c on output.
  ASSERT_TRUE(link.write(0, {{0x18, 0x1000}}));
  EXPECT_EQ(contents_of(eh_frame, 0, 0x28),
            (bytes{0,    0,    0,    0x10, 0,    0, 0, 0,    1, 'z',  'R',  0,   1, 0x7c,
                   0x1f, 1,    0x1b, 0x0d, 0x1d, 0, 0, 0,    0, 0x10, 0,    0,   0, 0x18,
                   0xff, 0xff, 0xef, 0xe4, 0,    0, 0, 0x20, 0, 0x4c, 0x0e, 0x18}));
}

// The added "zR" goes right after the return-address column: in a CIE
// whose column ends the entry (version 4: no instructions, no padding), and
// in a version-1 CIE whose column is the one byte 0x90 (not a LEB128 that
// would run into the instructions).
TEST(ElfEhFrame, SharedLinkAddsTheAugmentationAfterTheReturnAddressColumn) {
  struct cie_case {
    const char *file;
    bytes cie;
  };
  const cie_case cases[] = {
      {"abs-bare.o", {0, 0, 0, 0x10, 0, 0, 0, 0, 4, 'z', 'R', 0, 4, 0, 1, 0x7c, 0x9f, 0, 1, 0x1b}},
      {"abs-ra128.o", {0, 0, 0, 0x10, 0, 0, 0, 0, 1, 'z', 'R', 0, 1, 0x7c, 0x90, 1, 0x1b, 0x0d, 0x1d, 0}},
  };
  for (const cie_case &c : cases) {
    eh_link link({c.file});
    ASSERT_TRUE(link.ready()) << c.file;
    link.info.shared = 1;
    asection *text = link.out_section(".text", 0x1000, 0x20);
    asection *eh_frame = link.out_section(".eh_frame", 0x2000, 0x40);
    eh_link::place(link.in(0), ".text", text, 0);
    eh_link::place(link.in(0), ".eh_frame", eh_frame, 0);
    EXPECT_TRUE(kix_elf_discard_info(link.output(), &link.info)) << c.file;
    ASSERT_TRUE(link.write(0, {{0x18, 0x1000}})) << c.file;
    EXPECT_EQ(contents_of(eh_frame, 0, c.cie.size()), c.cie) << c.file;
  }
}

// Damaged tables are left unparsed, reported once, and switch the lookup
// table off; an FDE already put on its code section's list is taken back.
TEST(ElfEhFrame, DamagedTablesAreLeftUnparsed) {
  const char *const cases[] = {
      "per-offset.o",   // the personality pointer is past what its 8-bit offset holds
      "lsda-offset.o",  // likewise the LSDA pointer
      "short1.o",      "short2.o",  "short3.o",  // entry lengths below 4
      "version2.o",    "bad-cie.o",
  };
  for (const char *name : cases) {
    eh_link link({name});
    ASSERT_TRUE(link.ready()) << name;
    link.eh().table = true;
    link.parse(0);
    asection *eh_frame = eh_link::section(link.in(0), ".eh_frame");
    EXPECT_EQ(eh_frame->sec_info_type, SEC_INFO_TYPE_NONE) << name;
    EXPECT_EQ(elf_section_data(eh_frame)->sec_info, nullptr) << name;
    EXPECT_EQ(elf_section_data(eh_link::section(link.in(0), ".text"))->fde_list, nullptr) << name;
    EXPECT_EQ(einfo_formats, std::vector<std::string>{parse_error}) << name;
    EXPECT_FALSE(link.eh().table) << name;
  }
}

// A lone zero word is an empty table: nothing parsed, nothing reported.
TEST(ElfEhFrame, LoneTerminatorIsNotParsed) {
  eh_link link({"lone-zero.o"});
  ASSERT_TRUE(link.ready());
  link.eh().table = true;
  link.parse(0);
  EXPECT_EQ(eh_link::section(link.in(0), ".eh_frame")->sec_info_type, SEC_INFO_TYPE_NONE);
  EXPECT_TRUE(einfo_formats.empty());
  EXPECT_TRUE(link.eh().table);
}

// Without a table larger than 8 bytes there is nothing to look up: the
// header section is dropped.
TEST(ElfEhFrame, HeaderIsDroppedWithoutCallFrameData) {
  eh_link link({"lone-zero.o"});
  ASSERT_TRUE(link.ready());
  asection *eh_frame = link.out_section(".eh_frame", 0x2000, 4);
  asection *hdr = link.out_section(".eh_frame_hdr", 0x400, 0);
  hdr->output_section = hdr;
  eh_link::place(link.in(0), ".eh_frame", eh_frame, 0);
  link.info.eh_frame_hdr = 1;
  link.eh().hdr_sec = hdr;
  EXPECT_FALSE(_kix_elf_eh_frame_present(&link.info));
  ASSERT_TRUE(_kix_elf_maybe_strip_eh_frame_hdr(&link.info));
  EXPECT_EQ(link.eh().hdr_sec, nullptr);
  EXPECT_TRUE(hdr->flags & SEC_EXCLUDE);
  EXPECT_FALSE(link.eh().table);
}

// A data-relative initial location counts from the GOT symbol; without
// one it is reported and left as it is.
TEST(ElfEhFrame, DataRelativeLocationNeedsTheGotSymbol) {
  for (const bool with_got : {false, true}) {
    eh_link link({"datarel.o"});
    ASSERT_TRUE(link.ready());
    asection *text = link.out_section(".text", 0x1000, 0x20);
    asection *eh_frame = link.out_section(".eh_frame", 0x2000, 0x28);
    asection *got = link.out_section(".got", 0x3000, 0x20);
    eh_link::place(link.in(0), ".text", text, 0);
    eh_link::place(link.in(0), ".eh_frame", eh_frame, 0);
    elf_link_hash_entry hgot{};
    hgot.root.type = kix_link_hash_defined;
    hgot.root.u.def.section = got;
    hgot.root.u.def.value = 0x10;
    got->output_section = got;
    if (with_got) elf_hash_table(&link.info)->hgot = &hgot;
    link.eh().table = true;
    EXPECT_FALSE(kix_elf_discard_info(link.output(), &link.info));

    ASSERT_TRUE(link.write(0));
    EXPECT_EQ(contents_of(eh_frame, 0x1c, 0x20), (bytes{0, 0, 0, 0x10}));
    ASSERT_EQ(link.eh().array_count, 1u);
    EXPECT_EQ(link.eh().array[0].initial_loc, with_got ? 0x3020u : 0x10u);
    EXPECT_EQ(einfo_formats,
              std::vector<std::string>{"%P: DW_EH_PE_datarel unspecified for this architecture.\n"});
    EXPECT_EQ(kix_test::assertion_reports().size(), with_got ? 0u : 1u);
    elf_hash_table(&link.info)->hgot = nullptr;
  }
}

// More FDEs written than were counted: the array is not overrun, and the
// table it would give is not written.
TEST(ElfEhFrame, LookupArrayIsAppendedToOnlyWhileItHasRoom) {
  eh_link link({"c1.o"});
  ASSERT_TRUE(link.ready());
  asection *text = link.out_section(".text", 0x1000, 0x94);
  asection *eh_frame = link.out_section(".eh_frame", 0x2000, 0x4c);
  asection *hdr = link.out_section(".eh_frame_hdr", 0x400, 0);
  hdr->output_section = hdr;
  eh_link::place(link.in(0), ".text", text, 0);
  eh_link::place(link.in(0), ".eh_frame", eh_frame, 0);
  link.info.eh_frame_hdr = 1;
  link.eh().hdr_sec = hdr;
  ASSERT_TRUE(_kix_elf_maybe_strip_eh_frame_hdr(&link.info));
  kix_elf_discard_info(link.output(), &link.info);
  ASSERT_EQ(link.eh().fde_count, 2u);
  link.eh().fde_count = 1;

  ASSERT_TRUE(link.write(0));
  EXPECT_EQ(link.eh().array, nullptr);
  EXPECT_FALSE(link.eh().table);
  EXPECT_EQ(kix_test::assertion_reports().size(), 1u);
  ASSERT_TRUE(_kix_elf_write_section_eh_frame_hdr(link.output(), &link.info));
  EXPECT_EQ(contents_of(hdr, 0, 4), (bytes{1, 0x1b, 0xff, 0xff}));
}

// A 64-bit table that ends with a kept 4-byte terminator cannot be padded
// to its address size: the write fails instead of writing a broken table.
TEST(ElfEhFrame, EditedSizeMustBeAMultipleOfTheAddressSize) {
  eh_link link({"term64.o"});
  ASSERT_TRUE(link.ready());
  asection *text = link.out_section(".text", 0x1000, 0x20);
  asection *eh_frame = link.out_section(".eh_frame", 0x2000, 0x38);
  eh_link::place(link.in(0), ".text", text, 0);
  eh_link::place(link.in(0), ".eh_frame", eh_frame, 0);
  EXPECT_TRUE(kix_elf_discard_info(link.output(), &link.info));
  eh_frame_sec_info *info = eh_link::parsed(link.in(0));
  expect_entries(info, {{0, 0x13, 0, true}, {0x14, 0x14, 0, false}, {0x28, 4, 3, false}});
  EXPECT_FALSE(info->entry[2].removed);
  EXPECT_EQ(eh_link::section(link.in(0), ".eh_frame")->size, 0x34u);

  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(link.write(0));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  EXPECT_EQ(einfo_formats,
            std::vector<std::string>{"%P: %B(%A): edited size is not a multiple of the address size\n"});
}

}  // namespace
