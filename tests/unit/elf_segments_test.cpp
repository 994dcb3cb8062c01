// The segment map of ELF outputs: which sections share a program header,
// the headers of their own (PT_PHDR, PT_INTERP, PT_DYNAMIC, PT_NOTE,
// PT_TLS and the GNU ones), the estimate of the header count, the order of
// sections, maps a caller records itself, and program headers as a caller
// reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "kix_test_support.h"
#include "kixlink.h"

namespace {

constexpr flagword RO = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_READONLY;
constexpr flagword CODE = RO | SEC_CODE;
constexpr flagword RW = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
constexpr flagword BSS = SEC_ALLOC;
constexpr flagword TDATA = RW | SEC_THREAD_LOCAL;
constexpr flagword TBSS = SEC_ALLOC | SEC_THREAD_LOCAL;

// The generic 64-bit little-endian vector with pages of 0x1000 bytes and
// hooks a test may set, so that page rules and hooks can be seen.  Made on
// first use: the library's vectors are themselves built at start-up.
elf_backend_data &test_bed() {
  static elf_backend_data b = [] {
    elf_backend_data d = *static_cast<const elf_backend_data *>(kix_elf64_little_generic_vec.backend_data);
    d.maxpagesize = 0x1000;
    return d;
  }();
  return b;
}
const kix_target *test_vec() {
  static const kix_target t = [] {
    kix_target v = kix_elf64_little_generic_vec;
    v.backend_data = &test_bed();
    return v;
  }();
  return &t;
}

// One output object of the test vector, written nowhere: it is dropped
// without writing.
class Output {
 public:
  explicit Output(bool demand_paged = true, const char *target = "elf64-little", bool use_test_vec = true)
      : path_(testing::TempDir() + "elf_segments_test.out") {
    akix_ = kix_openw(path_.c_str(), target);
    if (!akix_) return;
    if (use_test_vec) akix_->xvec = test_vec();
    if (!kix_set_format(akix_, kix_object)) return;
    if (demand_paged) akix_->flags |= D_PAGED;
  }
  ~Output() {
    test_bed().elf_backend_additional_program_headers = nullptr;
    test_bed().elf_backend_modify_segment_map = nullptr;
    if (akix_) kix_close_all_done(akix_);
    std::remove(path_.c_str());
  }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  kix *get() const { return akix_; }
  output_elf_obj_tdata *o() const { return elf_tdata(akix_)->o; }

  asection *add(const char *name, flagword flags, kix_vma vma, kix_size_type size,
                unsigned int alignment_power = 4, kix_vma lma = ~kix_vma{0}) {
    asection *s = kix_make_section_anyway_with_flags(akix_, name, flags);
    if (!s) return nullptr;
    s->vma = vma;
    s->lma = lma == ~kix_vma{0} ? vma : lma;
    s->size = size;
    s->alignment_power = alignment_power;
    s->target_index = ++index_;
    return s;
  }

 private:
  std::string path_;
  kix *akix_ = nullptr;
  int index_ = 0;
};

// One line per map record: its type name, "+fh"/"+ph" for the headers it
// holds, "flags=N" when they are fixed, and its sections.
std::vector<std::string> describe(const elf_segment_map *m) {
  return kix_test::describe_segments(m);
}

using lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Building the map.

// Text on one page and data on the next: two loads.  The headers (64 + 2 x
// 56 = 176 bytes by the estimate) go in front of the text only when the
// text starts at least 176 bytes into its page.
TEST(SegmentMap, HeadersShareTheFirstLoadOnlyWhenThereIsRoom) {
  struct row {
    kix_vma text;
    bool headers_in;
  };
  for (const row &r : {row{0x401000, false}, row{0x4000b0, true}, row{0x4000af, false}}) {
    SCOPED_TRACE(r.text);
    Output out;
    ASSERT_TRUE(out.get());
    out.add(".text", CODE, r.text, 0x100);
    out.add(".data", RW, 0x402000, 0x80);
    out.add(".bss", BSS, 0x402080, 0x100);
    ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
    EXPECT_EQ(describe(out.o()->seg_map),
              (lines{r.headers_in ? "LOAD +fh +ph .text" : "LOAD .text", "LOAD .data .bss"}));
    EXPECT_EQ(out.o()->program_header_size, 2u * 56);
  }
}

// A section that runs past the top of the 32-bit address space wraps to
// low addresses: the headers may not go below where it ends (0x1000).
TEST(SegmentMap, HeadersStayAboveAWrappedSection) {
  struct row {
    kix_vma high;
    bool headers_in;
  };
  for (const row &r : {row{0xfffff000, false}, row{0xffffd000, true}}) {
    SCOPED_TRACE(r.high);
    Output out;
    ASSERT_TRUE(out.get());
    ASSERT_EQ(kix_arch_bits_per_address(out.get()), 32u);
    out.add("low", CODE, 0xb0, 0x100);
    out.add("high", RW, r.high, 0x2000);
    ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
    EXPECT_EQ(describe(out.o()->seg_map),
              (lines{r.headers_in ? "LOAD +fh +ph low" : "LOAD low", "LOAD high"}));
  }
}

// With ".interp" the estimate is 5 headers (64 + 5 x 56 = 344 bytes, which
// fit below 0x400200); the read-only ".interp" and ".text" share a load,
// the writable ".dynamic" starts another on its own page.
TEST(SegmentMap, DynamicExecutableStartsWithPhdrAndInterp) {
  Output out;
  ASSERT_TRUE(out.get());
  out.add(".interp", RO, 0x400200, 0x1c, 0);
  out.add(".text", CODE, 0x401000, 0x100);
  out.add(".dynamic", RW, 0x402000, 0x100, 3);
  out.add(".data", RW, 0x402100, 0x10);
  EXPECT_EQ(get_program_header_size(out.get(), nullptr), 5u * 56);
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
  EXPECT_EQ(describe(out.o()->seg_map),
            (lines{"PHDR +ph flags=5", "INTERP .interp", "LOAD +fh +ph .interp .text", "LOAD .dynamic .data",
                   "DYNAMIC .dynamic"}));
  EXPECT_EQ(out.o()->program_header_size, 5u * 56);
}

// Notes aligned to 4 that follow one another share a PT_NOTE; one aligned
// to 8 gets its own.  ".tbss" takes no room, so ".data" starts at its
// address; both thread-local sections form the PT_TLS.
TEST(SegmentMap, NotesAndThreadLocalSections) {
  Output out;
  ASSERT_TRUE(out.get());
  out.add(".note.a", RO, 0x400200, 0x14, 2);
  out.add(".note.b", RO, 0x400214, 0x0e, 2);
  out.add(".note.c", RO, 0x400228, 0x18, 3);
  out.add(".text", CODE, 0x401000, 0x100);
  out.add(".tdata", TDATA, 0x402000, 0x10);
  out.add(".tbss", TBSS, 0x402010, 0x20);
  out.add(".data", RW, 0x402010, 0x40);
  // 2 loads, 2 notes, 1 TLS.
  EXPECT_EQ(get_program_header_size(out.get(), nullptr), 5u * 56);
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
  EXPECT_EQ(describe(out.o()->seg_map),
            (lines{"LOAD +fh +ph .note.a .note.b .note.c .text", "LOAD .tdata .tbss .data",
                   "NOTE .note.a .note.b", "NOTE .note.c", "TLS flags=4 .tdata .tbss"}));
  EXPECT_EQ(out.o()->program_header_size, 5u * 56);
}

// A note aligned to 4 whose follower does not start at its end rounded up
// to 4 is a PT_NOTE alone; the estimate still counts the two as one.
TEST(SegmentMap, NoteWithAGapGetsItsOwnSegment) {
  Output out;
  ASSERT_TRUE(out.get());
  out.add(".note.a", RO, 0x400200, 0x12, 2);
  out.add(".note.b", RO, 0x400218, 0x10, 2);
  EXPECT_EQ(get_program_header_size(out.get(), nullptr), 3u * 56);
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
  EXPECT_EQ(describe(out.o()->seg_map),
            (lines{"LOAD +fh +ph .note.a .note.b", "NOTE .note.a", "NOTE .note.b"}));
}

// A ".tbss" that would start a segment of its own (a page lies between it
// and the data) makes no PT_LOAD, only its part of the PT_TLS.
TEST(SegmentMap, TrailingTbssMakesNoLoad) {
  Output out;
  ASSERT_TRUE(out.get());
  out.add(".data", RW, 0x402000, 0x10);
  out.add(".tbss", TBSS, 0x405000, 0x20);
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
  EXPECT_EQ(describe(out.o()->seg_map), (lines{"LOAD .data", "TLS flags=4 .tbss"}));
}

// Where the walk starts a new segment after a first section A (0x1000,
// 0x100 bytes, read-only) for a second section B.
TEST(SegmentMap, WhenASectionStartsANewSegment) {
  struct row {
    const char *what;
    bool paged;
    flagword b_flags;
    kix_vma b_vma, b_lma;
    bool split;
  };
  const row rows[] = {
      {"next to it", true, RO, 0x1100, 0x1100, false},
      {"load address moves apart from the address", true, RO, 0x1100, 0x8100, true},
      {"overlaps the first", true, RO, 0x10f0, 0x10f0, true},
      {"a whole page in between", true, RO, 0x3000, 0x3000, true},
      {"less than a page in between", true, RO, 0x2fff, 0x2fff, false},
      {"writable on the same page", true, RW, 0x1800, 0x1800, false},
      {"writable on the next page", true, RW, 0x2000, 0x2000, true},
      {"writable on the next page, not paged", false, RW, 0x2000, 0x2000, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    Output out(r.paged);
    ASSERT_TRUE(out.get());
    out.add("A", RO, 0x1000, 0x100);
    out.add("B", r.b_flags, r.b_vma, 0x10, 4, r.b_lma);
    ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
    EXPECT_EQ(describe(out.o()->seg_map), r.split ? (lines{"LOAD A", "LOAD B"}) : (lines{"LOAD A B"}));
  }
}

// A loaded section after one that is neither loaded nor thread-local
// starts a segment, even at the next address.
TEST(SegmentMap, LoadedSectionAfterBssStartsASegment) {
  Output out;
  ASSERT_TRUE(out.get());
  out.add(".data", RW, 0x2000, 0x10);
  out.add(".bss", BSS, 0x2010, 0x10);
  out.add(".late", RW, 0x2020, 0x10);
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
  EXPECT_EQ(describe(out.o()->seg_map), (lines{"LOAD .data .bss", "LOAD .late"}));
}

kix_boolean always_new_segment(kix_link_info *, kix *, asection *, asection *, kix_boolean) {
  return true;
}

// The link may overrule the walk; the stack, the frame-header table and a
// covered RELRO range add their headers at the end.
TEST(SegmentMap, LinkAddsStackEhFrameHdrAndRelro) {
  Output out;
  ASSERT_TRUE(out.get());
  out.add(".text", CODE, 0x401000, 0x100);
  asection *eh = out.add(".eh_frame_hdr", RO, 0x401100, 0x20, 2);
  out.add(".data.rel.ro", RW, 0x402000, 0x100);
  out.add(".bss", BSS, 0x402100, 0x100);
  out.o()->eh_frame_hdr = eh;
  eh->output_section = eh;
  out.o()->stack_flags = PF_R | PF_W;
  kix_link_info info{};
  info.relro = 1;
  info.relro_start = 0x402000;
  info.relro_end = 0x402100;
  info.stacksize = 0x20000;
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), &info));
  EXPECT_FALSE(info.user_phdrs);
  EXPECT_EQ(describe(out.o()->seg_map), (lines{"LOAD .text .eh_frame_hdr", "LOAD .data.rel.ro .bss",
                                               "EH_FRAME .eh_frame_hdr", "STACK flags=6", "RELRO flags=4"}));
  const elf_segment_map *stack = out.o()->seg_map->next->next->next;
  EXPECT_TRUE(stack->p_align_valid);
  EXPECT_EQ(stack->p_align, 16u);
  EXPECT_TRUE(stack->p_size_valid);
  EXPECT_EQ(stack->p_size, 0x20000u);

  // The last loaded section with contents must reach the end of the range.
  Output short_relro;
  ASSERT_TRUE(short_relro.get());
  short_relro.add(".data.rel.ro", RW, 0x402000, 0x80);
  short_relro.add(".bss", BSS, 0x402080, 0x100);
  kix_link_callbacks callbacks{};
  callbacks.override_segment_assignment = always_new_segment;
  info.callbacks = &callbacks;
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(short_relro.get(), &info));
  EXPECT_EQ(describe(short_relro.o()->seg_map), (lines{"LOAD .data.rel.ro", "LOAD .bss"}));
}

// A map the caller recorded is kept with its empty loads; only excluded
// sections leave it.  A built map loses the loads that end up empty.
TEST(SegmentMap, UserMapKeepsEmptyLoads) {
  Output out;
  ASSERT_TRUE(out.get());
  asection *text = out.add(".text", CODE, 0x1000, 0x100);
  asection *gone = out.add(".gone", CODE | SEC_EXCLUDE, 0x1100, 0x10);
  // Only a load segment needs its sections allocated.
  asection *note = out.add(".note.x", SEC_HAS_CONTENTS, 0, 0x10);
  asection *secs[] = {text, gone, note};
  ASSERT_TRUE(kix_record_phdr(out.get(), PT_LOAD, true, PF_R | PF_X, true, 0x800, false, false, 3, secs));
  ASSERT_TRUE(kix_record_phdr(out.get(), PT_LOAD, false, 0, false, 0, true, true, 0, nullptr));
  ASSERT_TRUE(kix_record_phdr(out.get(), PT_NOTE, false, 0, false, 0, false, false, 2, secs + 1));
  kix_link_info info{};
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), &info));
  EXPECT_TRUE(info.user_phdrs);
  EXPECT_EQ(describe(out.o()->seg_map), (lines{"LOAD flags=5 .text", "LOAD +fh +ph", "NOTE .note.x"}));
  EXPECT_TRUE(out.o()->seg_map->p_paddr_valid);
  EXPECT_EQ(out.o()->seg_map->p_paddr, 0x800u);
  EXPECT_EQ(out.o()->program_header_size, 3u * 56);

  Output built;
  ASSERT_TRUE(built.get());
  built.add(".text", CODE, 0x1000, 0x100);
  built.add(".gone", CODE | SEC_EXCLUDE, 0x8000, 0x10);
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(built.get(), nullptr));
  EXPECT_EQ(describe(built.o()->seg_map), (lines{"LOAD .text"}));
}

int three_more(kix *, kix_link_info *) {
  return 3;
}
int cannot_tell(kix *, kix_link_info *) {
  return -1;
}
kix_boolean refuse_map(kix *, kix_link_info *) {
  return false;
}

TEST(SegmentMap, BackEndHooks) {
  {
    Output out;
    ASSERT_TRUE(out.get());
    out.add(".text", CODE, 0x1000, 0x100);
    test_bed().elf_backend_additional_program_headers = three_more;
    EXPECT_EQ(get_program_header_size(out.get(), nullptr), 5u * 56);
    test_bed().elf_backend_modify_segment_map = refuse_map;
    EXPECT_FALSE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
  }
  EXPECT_DEATH(
      {
        Output out;
        test_bed().elf_backend_additional_program_headers = cannot_tell;
        get_program_header_size(out.get(), nullptr);
      },
      "get_program_header_size");
}

// No sections, no map; an output with sections that are none of them
// allocated gets an empty one.
TEST(SegmentMap, NothingToMap) {
  Output out;
  ASSERT_TRUE(out.get());
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
  EXPECT_EQ(out.o()->seg_map, nullptr);
  EXPECT_EQ(out.o()->program_header_size, 0u);
  out.add(".comment", SEC_HAS_CONTENTS, 0, 0x10);
  ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), nullptr));
  EXPECT_EQ(out.o()->seg_map, nullptr);
}

// ---------------------------------------------------------------------------
// Header size, section order, finding a section's segment.

TEST(SegmentMap, SizeofHeaders) {
  {
    Output out(true, "elf32-big", false);
    ASSERT_TRUE(out.get());
    kix_link_info info{};
    info.relocatable = 1;
    // Every ELF vector answers the linker's question this way.
    EXPECT_EQ(out.get()->xvec->_kix_sizeof_headers, _kix_elf_sizeof_headers);
    EXPECT_EQ(out.get()->xvec->_kix_sizeof_headers(out.get(), &info), 52);
    EXPECT_EQ(out.o()->program_header_size, static_cast<kix_size_type>(-1));
    info.relocatable = 0;
    // The estimate: two loads of 32 bytes each.
    EXPECT_EQ(_kix_elf_sizeof_headers(out.get(), &info), 52 + 2 * 32);
    EXPECT_EQ(out.o()->program_header_size, 2u * 32);
  }
  {
    Output out;
    ASSERT_TRUE(out.get());
    kix_link_info info{};
    for (int i = 0; i < 3; i++)
      ASSERT_TRUE(kix_record_phdr(out.get(), PT_NULL, false, 0, false, 0, false, false, 0, nullptr));
    EXPECT_EQ(_kix_elf_sizeof_headers(out.get(), &info), 64 + 3 * 56);
    // Once decided, the size stays.
    ASSERT_TRUE(kix_record_phdr(out.get(), PT_NULL, false, 0, false, 0, false, false, 0, nullptr));
    EXPECT_EQ(_kix_elf_sizeof_headers(out.get(), &info), 64 + 3 * 56);
  }
}

TEST(SegmentMap, SectionOrder) {
  Output out;
  ASSERT_TRUE(out.get());
  struct row {
    const char *what;
    flagword f1;
    kix_vma lma1, vma1;
    kix_size_type size1;
    flagword f2;
    kix_vma lma2, vma2;
    kix_size_type size2;
    int want;  // sign of the comparison of the first with the second
  };
  // The first section's target index is always lower than the second's.
  const row rows[] = {
      {"lower load address", RW, 0x2000, 0x9000, 0x10, RW, 0x3000, 0x1000, 0x10, -1},
      {"then lower address", RW, 0x2000, 0x2000, 0x10, RW, 0x2000, 0x1000, 0x10, 1},
      {"unloaded after loaded", BSS, 0x2000, 0x2000, 0, RW, 0x2000, 0x2000, 0x10, 1},
      {"thread-local counts as loaded", TBSS, 0x2000, 0x2000, 0x10, BSS, 0x2000, 0x2000, 0, -1},
      {"two unloaded by index", BSS, 0x2000, 0x2000, 0x20, BSS, 0x2000, 0x2000, 0x10, -1},
      {"smaller first", RW, 0x2000, 0x2000, 0x20, RW, 0x2000, 0x2000, 0x10, 1},
      {"unloaded counts as empty", TBSS, 0x2000, 0x2000, 0x20, RW, 0x2000, 0x2000, 0x10, -1},
      {"then by index", RW, 0x2000, 0x2000, 0x10, RW, 0x2000, 0x2000, 0x10, -1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    asection *a = out.add("a", r.f1, r.vma1, r.size1, 0, r.lma1);
    asection *b = out.add("b", r.f2, r.vma2, r.size2, 0, r.lma2);
    const int got = elf_sort_sections(&a, &b);
    EXPECT_EQ((got > 0) - (got < 0), r.want);
    const int back = elf_sort_sections(&b, &a);
    EXPECT_EQ((back > 0) - (back < 0), -r.want);
  }
}

TEST(SegmentMap, FindsTheSegmentOfASection) {
  Output out;
  ASSERT_TRUE(out.get());
  asection *text = out.add(".text", CODE, 0x1000, 0x100);
  asection *data = out.add(".data", RW, 0x3000, 0x100);
  asection *other = out.add(".other", RW, 0x5000, 0x100);
  asection *first[] = {text};
  asection *second[] = {data, text};
  ASSERT_TRUE(kix_record_phdr(out.get(), PT_LOAD, false, 0, false, 0, false, false, 1, first));
  ASSERT_TRUE(kix_record_phdr(out.get(), PT_LOAD, false, 0, false, 0, false, false, 2, second));
  // Before the layout there are no program headers to point at.
  EXPECT_EQ(_kix_elf_find_segment_containing_section(out.get(), text), nullptr);
  auto *phdr = static_cast<Elf_Internal_Phdr *>(kix_zalloc(out.get(), 2 * sizeof(Elf_Internal_Phdr)));
  ASSERT_NE(phdr, nullptr);
  elf_tdata(out.get())->phdr = phdr;
  elf_elfheader(out.get())->e_phnum = 2;
  EXPECT_EQ(_kix_elf_find_segment_containing_section(out.get(), text), &phdr[0]);
  EXPECT_EQ(_kix_elf_find_segment_containing_section(out.get(), data), &phdr[1]);
  EXPECT_EQ(_kix_elf_find_segment_containing_section(out.get(), other), nullptr);
}

// ---------------------------------------------------------------------------
// Maps recorded by a caller, program headers read by a caller.

TEST(RecordPhdr, AppendsToTheMapOfAnElfOutputOnly) {
  Output out;
  ASSERT_TRUE(out.get());
  asection *text = out.add(".text", CODE, 0x1000, 0x100);
  asection *secs[] = {text};
  ASSERT_TRUE(kix_record_phdr(out.get(), PT_PHDR, true, PF_R, false, 0, false, true, 0, nullptr));
  ASSERT_TRUE(kix_record_phdr(out.get(), PT_LOAD, false, 0, true, 0x40000, true, false, 1, secs));
  EXPECT_EQ(describe(out.o()->seg_map), (lines{"PHDR +ph flags=4", "LOAD +fh .text"}));
  const elf_segment_map *load = out.o()->seg_map->next;
  EXPECT_TRUE(load->p_paddr_valid);
  EXPECT_EQ(load->p_paddr, 0x40000u);
  EXPECT_FALSE(out.o()->seg_map->p_paddr_valid);

  // Another format has no program headers to plan: nothing to do.
  const std::string srec = testing::TempDir() + "elf_segments_test.srec";
  kix *s = kix_openw(srec.c_str(), "srec");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(kix_set_format(s, kix_object));
  EXPECT_TRUE(kix_record_phdr(s, PT_LOAD, false, 0, false, 0, false, false, 0, nullptr));
  kix_close_all_done(s);
  std::remove(srec.c_str());

  // An ELF file being read has no map.
  kix_test::opened_file in(kix_test::fixture_path("elfcore", "mips-core"), "elf32-bigmips");
  ASSERT_TRUE(kix_check_format(in.get(), kix_core));
  EXPECT_FALSE(kix_record_phdr(in.get(), PT_LOAD, false, 0, false, 0, false, false, 0, nullptr));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

// The core fixture's two headers: its notes (128, 496 bytes) and a load of
// 16 bytes in the file and 32 in memory at 0x400000.
TEST(ElfPhdrs, CopiesTheHostHeaders) {
  kix_test::opened_file core(kix_test::fixture_path("elfcore", "mips-core"), "elf32-bigmips");
  ASSERT_TRUE(kix_check_format(core.get(), kix_core));
  ASSERT_EQ(kix_get_elf_phdr_upper_bound(core.get()), static_cast<long>(2 * sizeof(Elf_Internal_Phdr)));
  std::vector<Elf_Internal_Phdr> ph(2);
  ASSERT_EQ(kix_get_elf_phdrs(core.get(), ph.data()), 2);
  EXPECT_EQ(ph[0].p_type, unsigned{PT_NOTE});
  EXPECT_EQ(ph[0].p_offset, 128u);
  EXPECT_EQ(ph[0].p_filesz, 496u);
  EXPECT_EQ(ph[0].p_flags, unsigned{PF_R});
  EXPECT_EQ(ph[1].p_type, unsigned{PT_LOAD});
  EXPECT_EQ(ph[1].p_offset, 624u);
  EXPECT_EQ(ph[1].p_vaddr, 0x400000u);
  EXPECT_EQ(ph[1].p_paddr, 0x400000u);
  EXPECT_EQ(ph[1].p_filesz, 16u);
  EXPECT_EQ(ph[1].p_memsz, 32u);
  EXPECT_EQ(ph[1].p_flags, unsigned{PF_R | PF_X});
  EXPECT_EQ(ph[1].p_align, 16u);

  // An object without program headers has none to copy; an output not yet
  // laid out neither.
  kix_test::opened_file obj(kix_test::fixture_path("elf", "good64.o"));
  ASSERT_TRUE(obj.recognise());
  EXPECT_EQ(kix_get_elf_phdr_upper_bound(obj.get()), 0);
  EXPECT_EQ(kix_get_elf_phdrs(obj.get(), ph.data()), 0);
  Output out;
  ASSERT_TRUE(out.get());
  EXPECT_EQ(kix_get_elf_phdr_upper_bound(out.get()), 0);
}

TEST(ElfPhdrs, OtherFormatsAreTheWrongFormat) {
  const std::string srec = testing::TempDir() + "elf_segments_test.srec";
  kix *s = kix_openw(srec.c_str(), "srec");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(kix_set_format(s, kix_object));
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_get_elf_phdr_upper_bound(s), -1);
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_get_elf_phdrs(s, nullptr), -1);
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
  kix_close_all_done(s);
  std::remove(srec.c_str());

  // An ELF descriptor not yet checked has no ELF data to ask.
  kix_test::opened_file unchecked(kix_test::fixture_path("elf", "good64.o"), "elf64-little");
  ASSERT_TRUE(unchecked.get());
  EXPECT_EQ(kix_get_elf_phdr_upper_bound(unchecked.get()), -1);
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
}

}  // namespace
