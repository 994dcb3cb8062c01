// Merging of mergeable sections: strings with tail sharing, constants,
// the sections left alone, offset translation and the merged bytes.  The
// inputs are tests/fixtures/link-merge/merge1.o and merge2.o (clang, see
// make_fixtures.sh):
//   merge1 .rodata.str1.1 (align 1): "hello world\0shared\0"        (19 bytes)
//   merge2 .rodata.str1.1 (align 1): "world\0shared\0other\0"       (19 bytes)
//   merge1 .rodata.cst8   (align 8): 2.5, 0.75                       (16 bytes)
//   merge2 .rodata.cst8   (align 8): 0.75, 2.5                       (16 bytes)
// and badsize.o, merge2.o whose .rodata.cst8 claims 12 bytes; align8.o
//   .rodata.str1.1 (align 8): "x\0ab\0\0\0\0ab\0"  ("ab" at 2 and at 8); wide.o
//   .rodata.str2.2 (align 2): 61 00 00 62 00 00 | 00 62 00 00  (2-byte characters)
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

using kix_test::kix_ptr;

kix_ptr open_merge(const char *name) {
  return kix_ptr(kix_test::open_and_probe(kix_test::fixture_path("link-merge", name)));
}

std::vector<asection *> removed_sections;
void record_removed(kix *, asection *sec) {
  removed_sections.push_back(sec);
}

// The two inputs with one mergeable section each bound for one output
// section of a descriptor written to "out".
class MergeTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    removed_sections.clear();
    a_ = open_merge("merge1.o");
    b_ = open_merge("merge2.o");
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
    out_ = kix_openw("out", "elf32-big");
    ASSERT_NE(out_, nullptr);
    ASSERT_TRUE(kix_set_format(out_, kix_object));
    osec_ =
        kix_make_section_with_flags(out_, ".rodata", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_HAS_CONTENTS);
    ASSERT_NE(osec_, nullptr);
    osec_->filepos = 0x40;
  }
  void TearDown() override {
    _kix_merge_sections_free(classes_);
    if (out_ != nullptr) {
      out_->xvec->_close_and_cleanup(out_);
      kix_close_all_done(out_);
    }
    ScratchDirTest::TearDown();
  }

  // Registers NAME of both inputs, A's at output offset 0, B's after it.
  void add_both(const char *name) {
    sa_ = kix_get_section_by_name(a_.get(), name);
    sb_ = kix_get_section_by_name(b_.get(), name);
    ASSERT_NE(sa_, nullptr);
    ASSERT_NE(sb_, nullptr);
    sa_->output_section = sb_->output_section = osec_;
    ASSERT_TRUE(_kix_add_merge_section(a_.get(), &classes_, sa_, &ia_));
    ASSERT_TRUE(_kix_add_merge_section(b_.get(), &classes_, sb_, &ib_));
    ASSERT_NE(ia_, nullptr);
    ASSERT_NE(ib_, nullptr);
  }
  void merge() {
    ASSERT_TRUE(_kix_merge_sections(out_, nullptr, classes_, record_removed));
    sa_->output_offset = 0;
    sb_->output_offset = 0x20;
  }

  // Where OFFSET of SEC goes: the section that outputs it and the offset there.
  std::pair<asection *, kix_vma> map(asection *sec, void *info, kix_vma offset) {
    asection *s = sec;
    kix_vma r = _kix_merged_section_offset(out_, &s, info, offset);
    return {s, r};
  }

  std::string written(kix_size_type size) {
    out_->xvec->_close_and_cleanup(out_);
    kix_close_all_done(out_);
    out_ = nullptr;
    std::ifstream in("out", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() >= 0x40 + size ? bytes.substr(0x40, size) : bytes;
  }

  kix_ptr a_, b_;
  kix *out_ = nullptr;
  asection *osec_ = nullptr;
  asection *sa_ = nullptr, *sb_ = nullptr;
  void *ia_ = nullptr, *ib_ = nullptr;
  void *classes_ = nullptr;
  kix_test::captured_errors errors_;
};

TEST_F(MergeTest, StringsAreStoredOnceAndTailsShareTheirHolder) {
  add_both(".rodata.str1.1");
  merge();
  // "world" is the tail of "hello world" and "shared" a repeat, so merge1
  // keeps its 19 bytes and merge2 outputs "other\0" alone.
  EXPECT_EQ(sa_->size, 19u);
  EXPECT_EQ(sb_->size, 6u);
  EXPECT_EQ(sa_->rawsize, 19u);
  EXPECT_EQ(sb_->rawsize, 19u);
  EXPECT_EQ(sb_->flags & SEC_EXCLUDE, 0u);
  EXPECT_TRUE(removed_sections.empty());

  struct mapping {
    bool from_b;
    kix_vma offset;
    bool to_b;
    kix_vma result;
  };
  const mapping table[] = {
      {false, 0, false, 0},    // "hello world"
      {false, 12, false, 12},  // "shared"
      {false, 15, false, 15},  // inside "shared"
      {true, 0, false, 6},     // "world" = "hello world" + 6
      {true, 3, false, 9},     // "ld"
      {true, 6, false, 12},    // the repeated "shared"
      {true, 12, false, 18},   // its terminator
      {true, 13, true, 0},     // "other"
      {true, 15, true, 2},
  };
  for (const mapping &m : table) {
    auto [sec, off] = map(m.from_b ? sb_ : sa_, m.from_b ? ib_ : ia_, m.offset);
    EXPECT_EQ(sec, m.to_b ? sb_ : sa_) << m.offset;
    EXPECT_EQ(off, m.result) << m.offset;
  }

  ASSERT_TRUE(_kix_write_merged_section(out_, sa_, ia_));
  ASSERT_TRUE(_kix_write_merged_section(out_, sb_, ib_));
  const std::string bytes = written(0x26);
  EXPECT_EQ(bytes.substr(0, 19), std::string("hello world\0shared\0", 19));
  EXPECT_EQ(bytes.substr(0x20, 6), std::string("other\0", 6));
}

TEST_F(MergeTest, OffsetsAtAndBeyondTheRawSize) {
  add_both(".rodata.str1.1");
  merge();
  // At the raw size: the new size, quietly.
  auto [s1, at_end] = map(sb_, ib_, 19);
  EXPECT_EQ(s1, sb_);
  EXPECT_EQ(at_end, 6u);
  EXPECT_TRUE(errors_.empty());
  // One byte further is reported and still maps to the end.
  auto [s2, beyond] = map(sb_, ib_, 20);
  EXPECT_EQ(beyond, 6u);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].text.find("access beyond end of merged section (20)"), std::string::npos);
  // Without section info the offset is unchanged.
  EXPECT_EQ(map(sa_, nullptr, 7).second, 7u);
}

TEST_F(MergeTest, ConstantsAreStoredOnceAndAnEmptiedSectionIsDropped) {
  add_both(".rodata.cst8");
  merge();
  EXPECT_EQ(sa_->size, 16u);
  // Both of merge2's constants are merge1's: it outputs nothing.
  EXPECT_EQ(sb_->flags & (SEC_EXCLUDE | SEC_KEEP), static_cast<flagword>(SEC_EXCLUDE | SEC_KEEP));
  EXPECT_EQ(sa_->flags & SEC_EXCLUDE, 0u);

  const std::pair<kix_vma, kix_vma> from_b[] = {{0, 8}, {8, 0}, {12, 4}, {15, 7}};
  for (auto [in, out] : from_b) {
    auto [sec, off] = map(sb_, ib_, in);
    EXPECT_EQ(sec, sa_) << in;
    EXPECT_EQ(off, out) << in;
  }
  // A section that outputs nothing ends at 0.
  EXPECT_EQ(map(sb_, ib_, 16).second, 0u);

  ASSERT_TRUE(_kix_write_merged_section(out_, sa_, ia_));
  ASSERT_TRUE(_kix_write_merged_section(out_, sb_, ib_));
  const std::string bytes = written(16);
  const std::string expected("\x40\x04\0\0\0\0\0\0\x3f\xe8\0\0\0\0\0\0", 16);
  EXPECT_EQ(bytes, expected);
}

TEST_F(MergeTest, SectionExcludedBeforeTheMergeIsHandedToTheHook) {
  add_both(".rodata.str1.1");
  sb_->flags |= SEC_EXCLUDE;
  merge();
  EXPECT_EQ(ib_, nullptr);
  ASSERT_EQ(removed_sections.size(), 1u);
  EXPECT_EQ(removed_sections[0], sb_);
  // merge1 no longer shares with anyone: its own items in its own order.
  EXPECT_EQ(sa_->size, 19u);
  EXPECT_EQ(map(sa_, ia_, 12).second, 12u);
}

TEST_F(MergeTest, WritingWithoutSectionInfoFails) {
  add_both(".rodata.str1.1");
  merge();
  EXPECT_FALSE(_kix_write_merged_section(out_, sa_, nullptr));
}

TEST_F(MergeTest, BetterAlignedCopyReplacesTheFirst) {
  kix_ptr k = open_merge("align8.o");
  ASSERT_NE(k, nullptr);
  asection *sec = kix_get_section_by_name(k.get(), ".rodata.str1.1");
  ASSERT_NE(sec, nullptr);
  ASSERT_EQ(sec->alignment_power, 3u);
  sec->output_section = osec_;
  void *info = nullptr;
  ASSERT_TRUE(_kix_add_merge_section(k.get(), &classes_, sec, &info));
  ASSERT_TRUE(_kix_merge_sections(out_, nullptr, classes_, record_removed));
  // "x" at 0; the copy of "ab" at 8 needs alignment 8, so the one at 2
  // (alignment 2) is voided and both offsets map to 8.  11 bytes, padded
  // to the section's alignment.
  EXPECT_EQ(sec->size, 16u);
  for (auto [in, out] : {std::pair<kix_vma, kix_vma>{0, 0}, {2, 8}, {3, 9}, {8, 8}, {10, 10}})
    EXPECT_EQ(map(sec, info, in).second, out) << in;
  sec->output_offset = 0;
  ASSERT_TRUE(_kix_write_merged_section(out_, sec, info));
  EXPECT_EQ(written(16), std::string("x\0\0\0\0\0\0\0ab\0\0\0\0\0\0", 16));
  // The class lives in the input's memory: it goes before the input.
  _kix_merge_sections_free(classes_);
  classes_ = nullptr;
}

TEST_F(MergeTest, WideCharactersEndOnlyAtAnAllZeroCharacter) {
  kix_ptr k = open_merge("wide.o");
  ASSERT_NE(k, nullptr);
  asection *sec = kix_get_section_by_name(k.get(), ".rodata.str2.2");
  ASSERT_NE(sec, nullptr);
  ASSERT_EQ(sec->entsize, 2u);
  sec->output_section = osec_;
  void *info = nullptr;
  ASSERT_TRUE(_kix_add_merge_section(k.get(), &classes_, sec, &info));
  ASSERT_TRUE(_kix_merge_sections(out_, nullptr, classes_, record_removed));
  // The first string is two characters (its first one holds a zero byte);
  // the second, one character, is its tail and takes no room.
  EXPECT_EQ(sec->size, 6u);
  for (auto [in, out] : {std::pair<kix_vma, kix_vma>{0, 0}, {2, 2}, {3, 3}, {6, 2}, {8, 4}})
    EXPECT_EQ(map(sec, info, in).second, out) << in;
  _kix_merge_sections_free(classes_);
  classes_ = nullptr;
}

// Sections that are not tables of whole, suitably aligned items are linked
// as they are: no record, the caller's slot stays empty.
TEST(MergeLeftAlone, SectionsThatAreNotMerged) {
  struct leave_case {
    const char *what;
    const char *file;
    const char *section;
    void (*change)(asection *);
  };
  const leave_case cases[] = {
      {"size not a multiple of the entry size", "badsize.o", ".rodata.cst8", nullptr},
      {"constants aligned above their size", "merge1.o", ".rodata.cst8", [](asection *s) { s->entsize = 4; }},
      {"entry size not a multiple of the alignment", "merge1.o", ".rodata.cst8",
       [](asection *s) { s->entsize = 12; }},
      {"relocations", "merge1.o", ".rodata.str1.1", [](asection *s) { s->flags |= SEC_RELOC; }},
      {"excluded", "merge1.o", ".rodata.str1.1", [](asection *s) { s->flags |= SEC_EXCLUDE; }},
      {"entry size 0", "merge1.o", ".rodata.str1.1", [](asection *s) { s->entsize = 0; }},
  };
  for (const leave_case &c : cases) {
    kix_ptr k = open_merge(c.file);
    ASSERT_NE(k, nullptr) << c.what;
    asection *sec = kix_get_section_by_name(k.get(), c.section);
    ASSERT_NE(sec, nullptr) << c.what;
    if (c.change != nullptr) c.change(sec);
    void *classes = nullptr;
    void *info = nullptr;
    EXPECT_TRUE(_kix_add_merge_section(k.get(), &classes, sec, &info)) << c.what;
    EXPECT_EQ(info, nullptr) << c.what;
    EXPECT_EQ(classes, nullptr) << c.what;
  }
}

// A size the file cannot hold, also one whose buffer size would wrap, is
// refused before any buffer is made.
TEST(MergeLeftAlone, SizeBeyondTheFileIsRefused) {
  const kix_size_type sizes[] = {kix_size_type{1} << 40, ~kix_size_type{0} - 40};
  for (kix_size_type size : sizes) {
    kix_ptr k = open_merge("merge1.o");
    ASSERT_NE(k, nullptr);
    asection *sec = kix_get_section_by_name(k.get(), ".rodata.str1.1");
    ASSERT_NE(sec, nullptr);
    sec->size = size;
    void *classes = nullptr;
    void *info = nullptr;
    kix_set_error(kix_error_no_error);
    EXPECT_FALSE(_kix_add_merge_section(k.get(), &classes, sec, &info)) << size;
    EXPECT_EQ(kix_get_error(), kix_error_file_truncated) << size;
    EXPECT_EQ(info, nullptr) << size;
    _kix_merge_sections_free(classes);
  }
}

// Sections bound for different output sections never share items.
TEST(MergeClasses, OutputSectionsSeparateClasses) {
  kix_ptr a = open_merge("merge1.o");
  kix_ptr b = open_merge("merge2.o");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  asection *sa = kix_get_section_by_name(a.get(), ".rodata.str1.1");
  asection *sb = kix_get_section_by_name(b.get(), ".rodata.str1.1");
  sa->output_section = kix_get_section_by_name(a.get(), ".text");
  sb->output_section = kix_get_section_by_name(b.get(), ".text");
  void *classes = nullptr, *ia = nullptr, *ib = nullptr;
  ASSERT_TRUE(_kix_add_merge_section(a.get(), &classes, sa, &ia));
  ASSERT_TRUE(_kix_add_merge_section(b.get(), &classes, sb, &ib));
  ASSERT_TRUE(_kix_merge_sections(a.get(), nullptr, classes, nullptr));
  EXPECT_EQ(sa->size, 19u);
  EXPECT_EQ(sb->size, 19u);
  asection *s = sb;
  EXPECT_EQ(_kix_merged_section_offset(b.get(), &s, ib, 0), 0u);
  EXPECT_EQ(s, sb);
  _kix_merge_sections_free(classes);
}

}  // namespace
