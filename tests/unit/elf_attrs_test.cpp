// Object attributes over hand-made objects (tests/fixtures/elfcore).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elfcode.h"
#include "kix_test_support.h"

namespace {

// One fixture opened as an elf32-little object, its attributes already parsed when the constructor
// returns. Check ok() first, since gnu() uses the handle untested.
class Object {
 public:
  explicit Object(const char *name)
      : akix_(kix_test::open_and_probe(kix_test::fixture_path("elfcore", name), "elf32-little")) {}
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
  kix *get() const { return akix_.get(); }
  bool ok() const { return akix_ != nullptr; }
  // Points into the table of low-numbered tags, so a test can overwrite an entry as well as read
  // it. The tag is an unchecked index; tags such as 80 are in other_obj_attributes instead.
  obj_attribute *gnu(unsigned int tag) {
    return &elf_tdata(akix_.get())->known_obj_attributes[OBJ_ATTR_GNU][tag];
  }

 private:
  // Declared before akix_ so that it is built first and destroyed last: the capture covers both
  // opening and closing the object.
  kix_test::captured_errors quiet_;
  kix_test::kix_ptr akix_;
};

// The section: an unknown vendor "foo" setting tag 4 = 7 (skipped), then
// "gnu" with Tag_File 4 = 1, 5 = "x", 32 = (1, "gnu"), 80 = 300,
// 81 = "yz", and a Tag_Section setting 4 = 9 (skipped).
TEST(ElfAttrs, ReadsGnuFileAttributesOfEachKind) {
  Object o("notes-attrs.o");
  ASSERT_TRUE(o.ok());
  // The type works as two bits: 1 for an integer, 2 for a string, 3 for both, as in tag 32.
  EXPECT_EQ(o.gnu(4)->type, 1);
  // Neither the 7 from "foo" nor the 9 from the Tag_Section part has replaced the file-wide value.
  EXPECT_EQ(o.gnu(4)->i, 1u);
  EXPECT_EQ(o.gnu(5)->type, 2);
  EXPECT_STREQ(o.gnu(5)->s, "x");
  EXPECT_EQ(o.gnu(32)->type, 3);
  EXPECT_EQ(o.gnu(32)->i, 1u);
  EXPECT_STREQ(o.gnu(32)->s, "gnu");
  const obj_attribute_list *l = elf_tdata(o.get())->other_obj_attributes[OBJ_ATTR_GNU];
  ASSERT_TRUE(l && l->next);
  EXPECT_EQ(l->tag, 80);
  EXPECT_EQ(l->attr.i, 300u);
  EXPECT_EQ(l->next->tag, 81);
  EXPECT_STREQ(l->next->attr.s, "yz");
  EXPECT_FALSE(l->next->next);
  EXPECT_EQ(kix_elf_get_obj_attr_int(o.get(), OBJ_ATTR_GNU, 80), 300u);
  // An absent tag reads as 0, so this call cannot tell it from a stored 0.
  EXPECT_EQ(kix_elf_get_obj_attr_int(o.get(), OBJ_ATTR_GNU, 90), 0u);
}

// Tags 4, 5, 32, 80, 81 take 2 + 3 + 6 + 3 + 4 = 18 bytes; the vendor adds
// 10 + strlen("gnu"), the section its 'A'.
TEST(ElfAttrs, WritesTheAttributesBack) {
  Object o("notes-attrs.o");
  ASSERT_TRUE(o.ok());
  ASSERT_EQ(kix_elf_obj_attr_size(o.get()), 32u);
  // Lengths are little-endian and count themselves: 0x1f is 31, all but the 'A'; 0x17 is 23, the
  // 18 attribute bytes plus Tag_File and its four-byte length. 300 is the ULEB128 pair 0xac 0x02,
  // 44 + 2 * 128.
  const unsigned char want[32] = {'A', 0x1f, 0, 0,    0, 'g', 'n', 'u', 0, 1,    0x17, 0, 0,    0,   4,   1,
                                  5,   'x',  0, 0x20, 1, 'g', 'n', 'u', 0, 0x50, 0xac, 2, 0x51, 'y', 'z', 0};
  kix_byte got[32];
  kix_elf_set_obj_attr_contents(o.get(), got, sizeof got);
  EXPECT_EQ(std::memcmp(got, want, sizeof want), 0);
}

TEST(ElfAttrs, SizeOfDefaultsAndOfOneInteger) {
  Object o("attrs-not-a.o");
  ASSERT_TRUE(o.ok());
  // With nothing set, even the 'A' and the vendor header are left out.
  EXPECT_EQ(kix_elf_obj_attr_size(o.get()), 0u);
  kix_elf_add_obj_attr_int(o.get(), OBJ_ATTR_GNU, 4, 1);
  // 1 for the 'A', 13 for the vendor header and 2 for tag 4 with its value.
  EXPECT_EQ(kix_elf_obj_attr_size(o.get()), 16u);
}

// The list is ordered by tag, not by insertion: 90 goes in first and ends up last. An equal tag
// goes after the one already there, so 2 stays ahead of 3.
TEST(ElfAttrs, ListTagAddedTwiceKeepsBothInOrder) {
  Object o("attrs-not-a.o");
  ASSERT_TRUE(o.ok());
  kix_elf_add_obj_attr_int(o.get(), OBJ_ATTR_GNU, 90, 1);
  kix_elf_add_obj_attr_int(o.get(), OBJ_ATTR_GNU, 80, 2);
  kix_elf_add_obj_attr_int(o.get(), OBJ_ATTR_GNU, 80, 3);
  const obj_attribute_list *l = elf_tdata(o.get())->other_obj_attributes[OBJ_ATTR_GNU];
  std::vector<std::pair<int, unsigned>> got;
  for (; l; l = l->next) got.push_back({l->tag, l->attr.i});
  EXPECT_EQ(got, (std::vector<std::pair<int, unsigned>>{{80, 2}, {80, 3}, {90, 1}}));
}

// Damaged sections never fail the object; what was read before the damage
// stays.
TEST(ElfAttrs, DamagedSectionsStopTheParse) {
  struct row {
    const char *file;
    unsigned int tag4, tag6;
    const char *tag5;
  } rows[] = {
      {"attrs-not-a.o", 0, 0, nullptr},           {"attrs-vendor-past-end.o", 1, 0, nullptr},
      {"attrs-sub-past-end.o", 1, 0, nullptr},    {"attrs-uleb-past-end.o", 0, 2, nullptr},
      {"attrs-string-past-end.o", 0, 2, nullptr}, {"attrs-vendor-zero.o", 0, 0, nullptr},
      {"attrs-sub-zero.o", 0, 0, nullptr},        {"attrs-name-past-end.o", 0, 0, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.file);
    Object o(r.file);
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o.gnu(4)->i, r.tag4);
    EXPECT_EQ(o.gnu(6)->i, r.tag6);
    // Comparing pointers is enough because every row expects null: a string that runs past the end
    // is not stored.
    EXPECT_EQ(o.gnu(5)->s, r.tag5);
    EXPECT_FALSE(elf_tdata(o.get())->other_obj_attributes[OBJ_ATTR_GNU]);
  }
}

TEST(ElfAttrs, MergingTagCompatibility) {
  struct row {
    unsigned int in_i;
    const char *in_s;
    unsigned int out_i;
    const char *out_s;
    bool ok;
    const char *message;
  } rows[] = {
      {1, "gnu", 0, nullptr, false, "error: %B: Object tag '%d, %s' is incompatible with tag '%d, %s'"},
      {1, "other", 0, nullptr, false,
       "error: %B: Object has vendor-specific contents that must be processed by the '%s' toolchain"},
      {1, "gnu", 1, "gnu", true, nullptr},
      {0, nullptr, 0, nullptr, true, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.in_i) + (r.in_s ? r.in_s : "") + " into " + std::to_string(r.out_i));
    Object in("attrs-not-a.o"), out("attrs-sub-zero.o");
    ASSERT_TRUE(in.ok() && out.ok());
    *in.gnu(32) = {3, r.in_i, const_cast<char *>(r.in_s)};
    *out.gnu(32) = {3, r.out_i, const_cast<char *>(r.out_s)};
    // Started after both objects are open, so it counts only what the merge reports.
    kix_test::captured_errors errors;
    EXPECT_EQ(static_cast<bool>(_kix_elf_merge_object_attributes(in.get(), out.get())), r.ok);
    if (r.message) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].format, r.message);
    } else {
      EXPECT_TRUE(errors.empty());
    }
  }
}

TEST(ElfAttrs, CopyKeepsOutputStringWhenInputIsEmpty) {
  Object in("notes-attrs.o"), out("attrs-not-a.o");
  ASSERT_TRUE(in.ok() && out.ok());
  *out.gnu(7) = {2, 0, const_cast<char *>("kept")};
  _kix_elf_copy_obj_attributes(in.get(), out.get());
  EXPECT_EQ(out.gnu(4)->i, 1u);
  EXPECT_STREQ(out.gnu(5)->s, "x");
  EXPECT_STREQ(out.gnu(7)->s, "kept");
  EXPECT_EQ(kix_elf_get_obj_attr_int(out.get(), OBJ_ATTR_GNU, 80), 300u);
  // The type came from the input, which has no tag 7: the kept string is
  // not written.
  EXPECT_EQ(out.gnu(7)->type, 0);
  // The same 32 bytes as the input; a written tag 7 would add 6, one for the tag and five for
  // "kept" with its NUL.
  EXPECT_EQ(kix_elf_obj_attr_size(out.get()), 32u);
}

}  // namespace
