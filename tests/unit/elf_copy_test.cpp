// Copying ELF-private data into a new ELF file, driven as a copying
// program drives it: the output gets a section for each input section that
// is kept, then the section, symbol and header data are copied.  The tests
// look at the output's segment map, section headers and symbols before
// anything is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "kix_test_support.h"
#include "kixlink.h"

namespace {

using kix_test::fixture_path;
using kix_test::kix_ptr;
using lines = std::vector<std::string>;

// The input's sections copied into a new output of the same vector, except
// those named in DROP; MOVE names a section whose output goes to another
// address.
class Copy {
 public:
  explicit Copy(const std::string &fixture, std::vector<std::string> drop = {}, const char *move = nullptr,
                kix_vma move_to = 0)
      : out_path_(testing::TempDir() + "elf_copy_test.out") {
    in_.reset(kix_test::open_and_probe(fixture_path("elf-copy", fixture)));
    if (!in_) return;
    out_ = kix_openw(out_path_.c_str(), in_->xvec->name);
    if (!out_ || !kix_set_format(out_, kix_object)) return;
    for (asection *s = in_->sections; s; s = s->next) {
      bool dropped = false;
      for (const std::string &d : drop) dropped |= d == s->name;
      if (dropped) continue;
      asection *o = kix_make_section_anyway_with_flags(out_, s->name, s->flags);
      if (!o) return;
      o->vma = s->vma;
      o->lma = s->lma;
      o->size = s->size;
      o->rawsize = s->rawsize;
      o->alignment_power = s->alignment_power;
      if (move && std::string(move) == s->name) o->vma = o->lma = move_to;
      s->output_section = o;
      if (!in_->xvec->_kix_copy_private_section_data(in_.get(), s, out_, o)) return;
    }
    ready_ = true;
  }
  ~Copy() {
    if (out_) kix_close_all_done(out_);
    std::remove(out_path_.c_str());
  }
  Copy(const Copy &) = delete;
  Copy &operator=(const Copy &) = delete;

  bool ready() const { return ready_; }
  kix *in() const { return in_.get(); }
  kix *out() const { return out_; }
  bool copy_headers() { return out_->xvec->_kix_copy_private_header_data(in_.get(), out_); }
  const elf_segment_map *map() const { return elf_tdata(out_)->o->seg_map; }
  const kix_test::captured_errors &errors() const { return errors_; }

 private:
  kix_test::captured_errors errors_;
  std::string out_path_;
  kix_ptr in_;
  kix *out_ = nullptr;
  bool ready_ = false;
};

// One line per map record: type name, "+fh"/"+ph" for the headers it
// holds, its flags and its sections.
lines describe(const elf_segment_map *m) {
  return kix_test::describe_segments(m);
}

const elf_segment_map *record(const elf_segment_map *m, unsigned int n) {
  for (; m && n; n--) m = m->next;
  return m;
}

// The input: PHDR at 0x40 (6 headers of 56 bytes), a text load from file
// offset 0 at 0x400000 with .text at 0x400190 (right after the headers),
// .rodata and .note.test; a data load at 0x401000 with .data.rel.ro, .data
// and .bss; a PT_NOTE on .note.test; a PT_GNU_RELRO of memory size 0x1000
// at 0x401000; an empty PT_GNU_STACK.  Loads are aligned to 0x1000.

// The maximum page size a rebuild sets stays with the vector for the
// process; each test puts it back.
class PageSize : public testing::Test {
 protected:
  void SetUp() override { saved_ = kix_emul_get_maxpagesize("elf64-little"); }
  void TearDown() override { kix_emul_set_maxpagesize("elf64-little", saved_); }
  kix_vma saved_ = 0;
};

using ProgramHeaders = PageSize;

// A rebuild stores the input's page size into the output vector's back-end
// table, so every ELF vector's table must be writable per-process state.
TEST_F(PageSize, EveryElfVectorTakesAPageSize) {
  for (const kix_target *const *t = kix_target_vector; *t; t++) {
    if ((*t)->flavour != kix_target_elf_flavour) continue;
    SCOPED_TRACE((*t)->name);
    const kix_vma old = kix_emul_get_maxpagesize((*t)->name);
    kix_emul_set_maxpagesize((*t)->name, 0x8000);
    EXPECT_EQ(kix_emul_get_maxpagesize((*t)->name), 0x8000u);
    kix probe{};
    probe.xvec = *t;
    EXPECT_EQ(get_elf_backend_data(&probe)->maxpagesize, 0x8000u);
    kix_emul_set_maxpagesize((*t)->name, old);
  }
}

TEST_F(ProgramHeaders, UnchangedSectionsKeepTheInputHeaders) {
  Copy c("exec-x86_64");
  ASSERT_TRUE(c.ready());
  ASSERT_TRUE(c.copy_headers());
  EXPECT_EQ(describe(c.map()), (lines{
                                   "PHDR +ph flags=4",
                                   "LOAD +fh +ph flags=5 .text .rodata .note.test",
                                   "LOAD flags=6 .data.rel.ro .data .bss",
                                   "NOTE flags=4 .note.test",
                                   // .bss lies inside its addresses too.
                                   "RELRO flags=6 .data.rel.ro .bss",
                                   "STACK flags=4",
                               }));
  const elf_segment_map *text = record(c.map(), 1);
  EXPECT_TRUE(text->p_align_valid);
  EXPECT_EQ(text->p_align, 0x1000u);
  EXPECT_TRUE(text->p_paddr_valid);
  EXPECT_EQ(text->p_paddr, 0x400000u);
  // The headers keep their 0x190 bytes in front of .text.
  EXPECT_EQ(text->header_size, 0x190u);
  const elf_segment_map *data = record(c.map(), 2);
  EXPECT_EQ(data->p_vaddr_offset, 0u);
  EXPECT_FALSE(data->includes_phdrs);
  const elf_segment_map *relro = record(c.map(), 4);
  EXPECT_TRUE(relro->p_size_valid);
  EXPECT_EQ(relro->p_size, 0x1000u);
  // A kept map leaves the page size alone.
  EXPECT_EQ(kix_emul_get_maxpagesize("elf64-little"), saved_);
}

TEST_F(ProgramHeaders, RemovedSectionForcesARebuild) {
  Copy c("exec-x86_64", {".rodata"});
  ASSERT_TRUE(c.ready());
  ASSERT_TRUE(c.copy_headers());
  // The RELRO header goes; the others keep what is left of their sections.
  EXPECT_EQ(describe(c.map()), (lines{
                                   "PHDR +ph flags=4",
                                   "LOAD +fh +ph flags=5 .text .note.test",
                                   "LOAD flags=6 .data.rel.ro .data .bss",
                                   "NOTE flags=4 .note.test",
                                   "STACK flags=4",
                               }));
  // The rebuild keeps the input's page size, in the vector's own state.
  EXPECT_EQ(kix_emul_get_maxpagesize("elf64-little"), 0x1000u);
  EXPECT_EQ(get_elf_backend_data(c.out())->maxpagesize, 0x1000u);
  // The input's own headers are as they were read.
  EXPECT_EQ(elf_tdata(c.in())->phdr[4].p_type, PT_GNU_RELRO);
}

TEST_F(ProgramHeaders, LoadLeftWithoutSectionsWarnsOnce) {
  Copy c("exec-x86_64", {".data.rel.ro", ".data", ".bss"});
  ASSERT_TRUE(c.ready());
  ASSERT_TRUE(c.copy_headers());
  EXPECT_EQ(describe(c.map()), (lines{
                                   "PHDR +ph flags=4",
                                   "LOAD +fh +ph flags=5 .text .rodata .note.test",
                                   "LOAD flags=6",
                                   "NOTE flags=4 .note.test",
                                   "STACK flags=4",
                               }));
  EXPECT_EQ(c.errors().count("Empty loadable segment detected"), 1);
  EXPECT_EQ(c.errors().size(), 1u);
}

// A section moved out of its load splits the load: the first record starts
// with the headers in front of .text, the moved section gets a load of its
// own at its new address, and the note section, already placed, leaves
// the PT_NOTE empty.
TEST_F(ProgramHeaders, SectionMovedOutOfItsLoadSplitsIt) {
  Copy c("exec-x86_64", {}, ".rodata", 0x500000);
  ASSERT_TRUE(c.ready());
  ASSERT_TRUE(c.copy_headers());
  EXPECT_EQ(describe(c.map()), (lines{
                                   "PHDR +ph flags=4",
                                   "LOAD +fh +ph flags=5 .text .note.test",
                                   "LOAD flags=5 .rodata",
                                   "LOAD flags=6 .data.rel.ro .data .bss",
                                   "NOTE flags=4",
                                   "STACK flags=4",
                               }));
  // 0x400190 less the ELF header and six program headers.
  EXPECT_EQ(record(c.map(), 1)->p_paddr, 0x400000u);
  EXPECT_EQ(record(c.map(), 2)->p_paddr, 0x500000u);
  EXPECT_TRUE(record(c.map(), 2)->p_paddr_valid);
}

// An output section grown past the whole segment fits no record: the
// rebuild reports it and goes on without it instead of trying forever.
TEST_F(ProgramHeaders, SectionGrownPastItsSegmentIsLeftOut) {
  Copy c("exec-x86_64");
  ASSERT_TRUE(c.ready());
  kix_get_section_by_name(c.in(), ".rodata")->output_section->size = 0x10000;
  ASSERT_TRUE(c.copy_headers());
  EXPECT_EQ(describe(c.map()), (lines{
                                   "PHDR +ph flags=4",
                                   "LOAD +fh +ph flags=5 .text .note.test",
                                   "LOAD flags=5",
                                   "LOAD flags=6 .data.rel.ro .data .bss",
                                   "NOTE flags=4",
                                   "STACK flags=4",
                               }));
  EXPECT_EQ(c.errors().count("assertion fail"), 1);
}

// Damaged headers (see gen_damaged.py): a PT_INTERP without addresses
// takes .rodata's, which it then holds; the data load overlapping the text
// load by 8 bytes is merged into it (the text load growing to 0x218 bytes,
// the data sections lying in no load any more); the PT_NOTE whose size
// wraps round holds every allocated section from its address on.
TEST_F(ProgramHeaders, DamagedHeadersAreRebuiltSafely) {
  Copy c("exec-damaged-phdrs");
  ASSERT_TRUE(c.ready());
  ASSERT_TRUE(c.copy_headers());
  EXPECT_EQ(describe(c.map()), (lines{
                                   "INTERP flags=4 .rodata",
                                   "LOAD +fh +ph flags=5 .text .note.test",
                                   "NOTE flags=4 .note.test .data.rel.ro .data .bss",
                                   "STACK flags=4",
                               }));
  EXPECT_EQ(record(c.map(), 0)->p_paddr, 0x4001a9u);
  EXPECT_EQ(record(c.map(), 1)->p_paddr, 0x400000u);
  // The input keeps the headers it was read with.
  EXPECT_EQ(elf_tdata(c.in())->phdr[0].p_vaddr, 0u);
  EXPECT_EQ(elf_tdata(c.in())->phdr[2].p_type, PT_LOAD);
}

TEST_F(ProgramHeaders, OutputThatAlreadyHasAMapKeepsIt) {
  Copy c("exec-x86_64", {".rodata"});
  ASSERT_TRUE(c.ready());
  ASSERT_TRUE(kix_record_phdr(c.out(), PT_LOAD, false, 0, false, 0, false, false, 0, nullptr));
  ASSERT_TRUE(c.copy_headers());
  EXPECT_EQ(describe(c.map()), (lines{"LOAD"}));
}

// ---------------------------------------------------------------------------
// Section headers.

TEST(SectionData, HeaderTypeEntrySizeAndFlagsFollowTheInput) {
  Copy c("exec-x86_64");
  ASSERT_TRUE(c.ready());
  asection *in = kix_get_section_by_name(c.in(), ".note.test");
  asection *out = in->output_section;
  EXPECT_EQ(elf_section_type(out), SHT_NOTE);
  EXPECT_EQ(elf_section_data(out)->this_hdr.sh_entsize, elf_section_data(in)->this_hdr.sh_entsize);

  // A header whose flags changed keeps the type it has; OS and processor
  // flags, the link order and the relocation kind still follow.
  asection *other = kix_make_section_anyway_with_flags(c.out(), ".other", in->flags | SEC_CODE);
  ASSERT_NE(other, nullptr);
  elf_section_flags(in) |= 0x80000000u | SHF_LINK_ORDER;
  asection *text = kix_get_section_by_name(c.in(), ".text");
  elf_linked_to_section(in) = text;
  in->use_rela_p = 1;
  ASSERT_TRUE(c.in()->xvec->_kix_copy_private_section_data(c.in(), in, c.out(), other));
  EXPECT_EQ(elf_section_type(other), SHT_NULL);
  EXPECT_EQ(elf_section_flags(other) & (0x80000000u | SHF_LINK_ORDER), 0x80000000u | SHF_LINK_ORDER);
  EXPECT_EQ(elf_linked_to_section(other), text);
  EXPECT_TRUE(other->use_rela_p);
}

// In a final link the flags the linker clears on inputs may differ.
TEST(SectionData, FinalLinkIgnoresFlagsTheLinkerClears) {
  Copy c("exec-x86_64");
  ASSERT_TRUE(c.ready());
  asection *in = kix_get_section_by_name(c.in(), ".note.test");
  kix_link_info info{};
  struct row {
    flagword extra;
    bool relocatable;
    unsigned int want;
  };
  for (const row &r : {row{SEC_RELOC | SEC_LINK_ONCE, false, SHT_NOTE}, row{SEC_RELOC, true, SHT_NULL},
                       row{SEC_CODE, false, SHT_NULL}}) {
    asection *o = kix_make_section_anyway_with_flags(c.out(), ".linked", in->flags | r.extra);
    ASSERT_NE(o, nullptr);
    info.relocatable = r.relocatable;
    ASSERT_TRUE(_kix_elf_init_private_section_data(c.in(), in, c.out(), o, &info));
    EXPECT_EQ(elf_section_type(o), r.want) << r.extra << " " << r.relocatable;
  }
}

// ---------------------------------------------------------------------------
// Symbols.

TEST(SymbolData, AbsoluteSymbolsNamingTheInputsTablesBecomeMarkers) {
  Copy c("exec-x86_64");
  ASSERT_TRUE(c.ready());
  kix *in = c.in();
  const unsigned int symtab = elf_onesymtab(in);
  ASSERT_NE(symtab, 0u);
  const unsigned int strtab = elf_elfsections(in)[symtab]->sh_link;
  const unsigned int shstrtab = elf_elfheader(in)->e_shstrndx;
  struct row {
    unsigned int shndx;
    asection *section;
    unsigned int want;
  };
  const unsigned int untouched = 0x1234;
  for (const row &r :
       {row{symtab, kix_abs_section_ptr, elf_marker_symtab},
        row{strtab, kix_abs_section_ptr, elf_marker_strtab},
        row{shstrtab, kix_abs_section_ptr, elf_marker_shstrtab}, row{1, kix_abs_section_ptr, 1},
        // Index 0 and symbols of real sections are left alone.
        row{0, kix_abs_section_ptr, untouched}, row{symtab, in->sections, untouched}}) {
    SCOPED_TRACE(r.shndx);
    auto *isym = reinterpret_cast<elf_symbol_type *>(in->xvec->_kix_make_empty_symbol(in));
    auto *osym = reinterpret_cast<elf_symbol_type *>(c.out()->xvec->_kix_make_empty_symbol(c.out()));
    ASSERT_TRUE(isym && osym);
    isym->symbol.section = r.section;
    isym->internal_elf_sym.st_shndx = r.shndx;
    osym->internal_elf_sym.st_shndx = untouched;
    ASSERT_TRUE(in->xvec->_kix_copy_private_symbol_data(in, &isym->symbol, c.out(), &osym->symbol));
    EXPECT_EQ(osym->internal_elf_sym.st_shndx, r.want);
  }
}

// ---------------------------------------------------------------------------
// Groups: a group of three members (.text.g, .data.g, .rodata.g) of 4 + 3 x 4
// bytes.

TEST(Groups, DroppedMemberShrinksTheGroupByFourBytes) {
  Copy c("group-x86_64.o", {".data.g"});
  ASSERT_TRUE(c.ready());
  asection *group = kix_get_section_by_name(c.in(), ".group");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->output_section->size, 16u);
  ASSERT_TRUE(c.copy_headers());
  EXPECT_EQ(group->output_section->size, 12u);
  EXPECT_EQ(c.map(), nullptr);
  // A member that stays keeps its group.
  asection *text = kix_get_section_by_name(c.in(), ".text.g")->output_section;
  EXPECT_NE(elf_section_flags(text) & SHF_GROUP, 0u);
  EXPECT_STREQ(elf_group_name(text), "sig");
}

TEST(Groups, MembersOfADroppedGroupLeaveIt) {
  Copy c("group-x86_64.o", {".group"});
  ASSERT_TRUE(c.ready());
  ASSERT_TRUE(c.copy_headers());
  for (const char *name : {".text.g", ".data.g", ".rodata.g"}) {
    SCOPED_TRACE(name);
    asection *o = kix_get_section_by_name(c.in(), name)->output_section;
    EXPECT_EQ(elf_section_flags(o) & SHF_GROUP, 0u);
    EXPECT_EQ(elf_group_name(o), nullptr);
  }
}

// A relocatable link drops members into its discarded section: the input
// group keeps its first size and shrinks from it, however often asked.
TEST(Groups, RelocatableLinkShrinksTheInputGroupOnce) {
  Copy c("group-x86_64.o");
  ASSERT_TRUE(c.ready());
  asection discarded{};
  kix_get_section_by_name(c.in(), ".rodata.g")->output_section = &discarded;
  asection *group = kix_get_section_by_name(c.in(), ".group");
  ASSERT_TRUE(_kix_elf_fixup_group_sections(c.in(), &discarded));
  ASSERT_TRUE(_kix_elf_fixup_group_sections(c.in(), &discarded));
  EXPECT_EQ(group->rawsize, 16u);
  EXPECT_EQ(group->size, 12u);
}

TEST(Groups, NonElfDescriptorsAreLeftAlone) {
  Copy c("group-x86_64.o");
  ASSERT_TRUE(c.ready());
  kix srec{};
  srec.xvec = kix_find_target("srec", nullptr);
  ASSERT_NE(srec.xvec, nullptr);
  EXPECT_TRUE(_kix_elf_copy_private_header_data(c.in(), &srec));
  EXPECT_TRUE(_kix_elf_copy_private_section_data(&srec, nullptr, c.out(), nullptr));
}

// An output whose format is not set yet has no segment map to take one.
TEST(ProgramHeaderCopy, OutputWithoutElfDataIsRefused) {
  Copy c("exec-x86_64");
  ASSERT_TRUE(c.ready());
  const std::string path = testing::TempDir() + "elf_copy_test.bare";
  kix *bare = kix_openw(path.c_str(), "elf64-little");
  ASSERT_NE(bare, nullptr);
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(_kix_elf_copy_private_header_data(c.in(), bare));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  kix_close_all_done(bare);
  std::remove(path.c_str());
}

}  // namespace
