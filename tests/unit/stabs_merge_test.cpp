// Merging of .stab sections: the shared string table, header files repeated
// across inputs, removed unit headers, stabs of discarded code, offset
// translation, the packed output and the checks of damaged string indexes.
// The inputs come from tests/fixtures/link-stabs/gen_stabs_link.py (its
// header lists their units).
//
// Worked out from the inputs, for a.o then b.o:
//   shared strings: "" 0, "a.c" 1, "h.h" 5, "t:t(1,1)=r(1,1);0;127;" 9,
//   "main:F(0,1)" 32, "b.c" 44, "f:F(0,1)" 48, "v:S(0,1)" 57, "w:S(0,1)" 66;
//   75 bytes in all.  b's unit header is removed, and its h.h has the same
//   characters once the file numbers after "(" are left out, so its
//   N_BINCL becomes an N_EXCL and the N_LSYM and N_EINCL go: 10 - 3 = 7
//   stabs.  The character sum of "t:t(,1)=r(,1);0;127;" is 1192.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

using kix_test::kix_ptr;

constexpr kix_vma gone = static_cast<kix_vma>(-1);
constexpr std::uint32_t h_sum = 1192;

kix_ptr open_stabs(const char *name) {
  return kix_ptr(kix_test::open_and_probe(kix_test::fixture_path("link-stabs", name), "elf32-little"));
}

std::uint32_t le32(const kix_byte *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const kix_byte *p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

struct stab_rec {
  std::uint32_t strx;
  unsigned type;
  unsigned desc;
  std::uint32_t value;
  bool operator==(const stab_rec &) const = default;
};
std::ostream &operator<<(std::ostream &os, const stab_rec &s) {
  return os << "{" << s.strx << ", 0x" << std::hex << s.type << std::dec << ", " << s.desc << ", " << s.value
            << "}";
}
std::vector<stab_rec> decode(const kix_byte *p, kix_size_type size) {
  std::vector<stab_rec> out;
  for (kix_size_type off = 0; off + 12 <= size; off += 12)
    out.push_back({le32(p + off), p[off + 4], le16(p + off + 6), le32(p + off + 8)});
  return out;
}

// The offsets the test's deleted-symbol check reports as discarded.
kix_boolean deleted_in_set(kix_vma offset, void *cookie) {
  return static_cast<std::set<kix_vma> *>(cookie)->count(offset) != 0;
}

class StabsMergeTest : public ScratchDirTest {
 protected:
  void TearDown() override {
    if (out_ != nullptr) {
      out_->xvec->_close_and_cleanup(out_);
      kix_close_all_done(out_);
    }
    if (sinfo_.strings != nullptr) {
      _kix_stringtab_free(sinfo_.strings);
      kix_hash_table_free(&sinfo_.includes);
    }
    ScratchDirTest::TearDown();
  }

  struct input {
    kix_ptr k;
    asection *stab = nullptr;
    asection *stabstr = nullptr;
    void *info = nullptr;
  };
  input &add(const char *name, bool expect_ok = true) {
    inputs_.push_back(std::make_unique<input>());
    input &in = *inputs_.back();
    in.k = open_stabs(name);
    EXPECT_NE(in.k, nullptr) << name;
    if (in.k == nullptr) return in;
    in.stab = kix_get_section_by_name(in.k.get(), ".stab");
    in.stabstr = kix_get_section_by_name(in.k.get(), ".stabstr");
    kix_size_type string_offset = 0;
    EXPECT_EQ(_kix_link_section_stabs(in.k.get(), &sinfo_, in.stab, in.stabstr, &in.info, &string_offset),
              expect_ok)
        << name;
    return in;
  }

  // An output with one .stab for all inputs, in order, and one .stabstr.
  void make_output() {
    out_ = kix_openw("out", "elf32-little");
    ASSERT_NE(out_, nullptr);
    ASSERT_TRUE(kix_set_format(out_, kix_object));
    ostab_ = kix_make_section_with_flags(out_, ".stab", SEC_HAS_CONTENTS | SEC_DEBUGGING);
    ostr_ = kix_make_section_with_flags(out_, ".stabstr", SEC_HAS_CONTENTS | SEC_DEBUGGING);
    ASSERT_NE(ostab_, nullptr);
    ASSERT_NE(ostr_, nullptr);
    kix_size_type off = 0;
    for (auto &in : inputs_) {
      in->stab->output_section = ostab_;
      in->stab->output_offset = off;
      off += in->stab->size;
    }
    ostab_->size = off;
    ostr_->size = _kix_stringtab_size(sinfo_.strings);
    sinfo_.stabstr->output_section = ostr_;
    sinfo_.stabstr->output_offset = 0;
  }

  // The input's stabs as written: packed in place in its contents.
  std::vector<stab_rec> write(input &in) {
    kix_byte *buf = nullptr;
    EXPECT_TRUE(kix_malloc_and_get_section(in.k.get(), in.stab, &buf));
    kix_unique_ptr<kix_byte> owner(buf);
    EXPECT_TRUE(_kix_write_section_stabs(out_, &sinfo_, in.stab, &in.info, buf));
    return decode(buf, in.stab->size);
  }

  std::string file_bytes(file_ptr pos, std::size_t n) {
    out_->xvec->_close_and_cleanup(out_);
    kix_close_all_done(out_);
    out_ = nullptr;
    std::ifstream f("out", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return static_cast<std::size_t>(pos) + n <= all.size() ? all.substr(static_cast<std::size_t>(pos), n)
                                                           : "";
  }

  kix_test::captured_errors errors_;
  stab_info sinfo_{};
  std::vector<std::unique_ptr<input>> inputs_;
  kix *out_ = nullptr;
  asection *ostab_ = nullptr, *ostr_ = nullptr;
};

TEST_F(StabsMergeTest, RepeatedHeaderBecomesAnExclusion) {
  input &a = add("a.o");
  input &b = add("b.o");
  ASSERT_NE(a.info, nullptr);
  ASSERT_NE(b.info, nullptr);
  EXPECT_EQ(a.stab->size, 8u * 12);
  EXPECT_EQ(b.stab->size, 7u * 12);
  EXPECT_EQ(b.stab->rawsize, 10u * 12);
  // Only the linker's .stabstr is kept, made on the first input.
  ASSERT_NE(sinfo_.stabstr, nullptr);
  EXPECT_EQ(sinfo_.stabstr->owner, a.k.get());
  EXPECT_EQ(sinfo_.stabstr->flags, static_cast<flagword>(0x102108));
  EXPECT_EQ(sinfo_.stabstr->size, 75u);
  for (asection *s : {a.stabstr, b.stabstr})
    EXPECT_EQ(s->flags & (SEC_EXCLUDE | SEC_KEEP), static_cast<flagword>(SEC_EXCLUDE | SEC_KEEP));

  const std::pair<kix_vma, kix_vma> b_offsets[] = {{0, gone}, {12, 0},  {24, 12},  {36, gone}, {48, gone},
                                                   {60, 24},  {68, 32}, {116, 80}, {120, 84}};
  for (auto [in, out] : b_offsets) EXPECT_EQ(_kix_stab_section_offset(b.stab, b.info, in), out) << in;
  // Nothing removed from a: its offsets stay.
  EXPECT_EQ(_kix_stab_section_offset(a.stab, a.info, 68), 68u);

  make_output();
  // The first unit header describes the merged table: 75 bytes of strings
  // and 15 stabs in the output.
  const std::vector<stab_rec> a_out = {{1, 0x00, 14, 75}, {1, 0x64, 0, 0}, {5, 0x82, 0, h_sum},
                                       {9, 0x80, 0, 0},   {0, 0xa2, 0, 0}, {32, 0x24, 0, 0},
                                       {0, 0x44, 3, 0},   {0, 0x24, 0, 8}};
  EXPECT_EQ(write(a), a_out);
  const std::vector<stab_rec> b_out = {{44, 0x64, 0, 0}, {5, 0xc2, 0, h_sum}, {48, 0x24, 0, 0x10},
                                       {0, 0x44, 7, 0},  {0, 0x24, 0, 4},     {57, 0x26, 0, 0},
                                       {66, 0x28, 0, 4}};
  EXPECT_EQ(write(b), b_out);

  ASSERT_TRUE(_kix_write_stab_strings(out_, &sinfo_));
  EXPECT_EQ(sinfo_.strings, nullptr);
  const std::string expected(
      "\0a.c\0h.h\0t:t(1,1)=r(1,1);0;127;\0main:F(0,1)\0b.c\0f:F(0,1)\0v:S(0,1)\0w:S(0,1)\0", 75);
  EXPECT_EQ(file_bytes(ostr_->filepos, 75), expected);
}

TEST_F(StabsMergeTest, HeaderOfOtherContentsStaysIncluded) {
  add("a.o");
  input &c = add("c.o");
  EXPECT_EQ(c.stab->size, 4u * 12);
  make_output();
  // "255" in place of "127": the sum grows by 2 and the header is new.
  const std::vector<stab_rec> c_out = {
      {44, 0x64, 0, 0}, {5, 0x82, 0, h_sum + 2}, {48, 0x80, 0, 0}, {0, 0xa2, 0, 0}};
  EXPECT_EQ(write(c), c_out);
}

TEST_F(StabsMergeTest, StabsOfDiscardedCodeAreDropped) {
  add("a.o");
  input &b = add("b.o");
  // f's N_FUN (stab 5) and v's N_STSYM (stab 8) name discarded symbols.
  std::set<kix_vma> deleted = {5 * 12 + 8, 8 * 12 + 8};
  EXPECT_TRUE(_kix_discard_section_stabs(b.k.get(), b.stab, b.info, deleted_in_set, &deleted));
  // f's stabs through its closing N_FUN and v go: N_SO, N_EXCL and w stay.
  EXPECT_EQ(b.stab->size, 3u * 12);
  const std::pair<kix_vma, kix_vma> offsets[] = {{12, 0},    {24, 12},   {60, gone}, {72, gone},
                                                 {84, gone}, {96, gone}, {108, 24},  {112, 28}};
  for (auto [in, out] : offsets) EXPECT_EQ(_kix_stab_section_offset(b.stab, b.info, in), out) << in;
  // Nothing more to drop.
  EXPECT_FALSE(_kix_discard_section_stabs(b.k.get(), b.stab, b.info, deleted_in_set, &deleted));
  make_output();
  const std::vector<stab_rec> b_out = {{44, 0x64, 0, 0}, {5, 0xc2, 0, h_sum}, {66, 0x28, 0, 4}};
  EXPECT_EQ(write(b), b_out);
}

TEST_F(StabsMergeTest, KeptFunctionKeepsItsStabs) {
  input &a = add("a.o");
  std::set<kix_vma> deleted;
  EXPECT_FALSE(_kix_discard_section_stabs(a.k.get(), a.stab, a.info, deleted_in_set, &deleted));
  EXPECT_EQ(a.stab->size, 8u * 12);
}

TEST_F(StabsMergeTest, PartialStabIsPassedThrough) {
  input &odd = add("odd.o");
  EXPECT_EQ(odd.info, nullptr);
  EXPECT_EQ(odd.stab->size, 8u * 12 + 4);
  EXPECT_EQ(sinfo_.stabstr, nullptr);
}

TEST_F(StabsMergeTest, StringTableLargerThanItsOutputSectionFails) {
  add("a.o");
  make_output();
  ostr_->size = _kix_stringtab_size(sinfo_.strings) - 1;
  EXPECT_FALSE(_kix_write_stab_strings(out_, &sinfo_));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
}

TEST_F(StabsMergeTest, StringIndexOutsideTheTableFails) {
  struct damaged {
    const char *file;
    const char *where;
  };
  const damaged cases[] = {
      {"bad-strx.o", "(.stab+0xc): Stabs entry has invalid string index."},
      {"unterminated.o", "(.stab+0xc): Stabs entry has invalid string index."},
      // Found while summing the header's strings.
      {"bad-header.o", "(.stab+0x18): Stabs entry has invalid string index."},
  };
  for (const damaged &d : cases) {
    errors_.clear();
    kix_set_error(kix_error_no_error);
    add(d.file, false);
    EXPECT_EQ(kix_get_error(), kix_error_bad_value) << d.file;
    ASSERT_EQ(errors_.size(), 1u) << d.file;
    EXPECT_NE(errors_[0].text.find(d.where), std::string::npos) << errors_[0].text;
  }
}

}  // namespace
