// Object attributes over hand-made objects (tests/fixtures/elfcore).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "elfcode.h"

namespace {

std::string fixture(const char *name) {
  return std::string(TESTS_DIR) + "/fixtures/elfcore/" + name;
}

std::vector<std::string> g_messages;
void capture_handler(const char *fmt, ...) {
  g_messages.push_back(fmt);
}

class Object {
 public:
  explicit Object(const char *name) : path_(fixture(name)) {
    g_messages.clear();
    old_ = kix_set_error_handler(capture_handler);
    akix_ = kix_openr(path_.c_str(), "elf32-little");
    ok_ = akix_ && kix_check_format(akix_, kix_object);
  }
  ~Object() {
    if (akix_) kix_close(akix_);
    kix_set_error_handler(old_);
  }
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
  kix *get() const { return akix_; }
  bool ok() const { return ok_; }
  obj_attribute *gnu(unsigned int tag) { return &elf_tdata(akix_)->known_obj_attributes[OBJ_ATTR_GNU][tag]; }

 private:
  std::string path_;
  kix *akix_ = nullptr;
  bool ok_ = false;
  kix_error_handler_type old_ = nullptr;
};

// The section: an unknown vendor "foo" setting tag 4 = 7 (skipped), then
// "gnu" with Tag_File 4 = 1, 5 = "x", 32 = (1, "gnu"), 80 = 300,
// 81 = "yz", and a Tag_Section setting 4 = 9 (skipped).
TEST(ElfAttrs, ReadsGnuFileAttributesOfEachKind) {
  Object o("notes-attrs.o");
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.gnu(4)->type, 1);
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
  EXPECT_EQ(kix_elf_get_obj_attr_int(o.get(), OBJ_ATTR_GNU, 90), 0u);
}

// Tags 4, 5, 32, 80, 81 take 2 + 3 + 6 + 3 + 4 = 18 bytes; the vendor adds
// 10 + strlen("gnu"), the section its 'A'.
TEST(ElfAttrs, WritesTheAttributesBack) {
  Object o("notes-attrs.o");
  ASSERT_TRUE(o.ok());
  ASSERT_EQ(kix_elf_obj_attr_size(o.get()), 32u);
  const unsigned char want[32] = {'A',  0x1f, 0,   0,   0,   'g', 'n', 'u', 0,    1,    0x17,
                                  0,    0,    0,   4,   1,   5,   'x', 0,   0x20, 1,    'g',
                                  'n',  'u',  0,   0x50, 0xac, 2, 0x51, 'y', 'z', 0};
  kix_byte got[32];
  kix_elf_set_obj_attr_contents(o.get(), got, sizeof got);
  EXPECT_EQ(std::memcmp(got, want, sizeof want), 0);
}

TEST(ElfAttrs, SizeOfDefaultsAndOfOneInteger) {
  Object o("attrs-not-a.o");
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(kix_elf_obj_attr_size(o.get()), 0u);
  kix_elf_add_obj_attr_int(o.get(), OBJ_ATTR_GNU, 4, 1);
  EXPECT_EQ(kix_elf_obj_attr_size(o.get()), 16u);
}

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
      {"attrs-not-a.o", 0, 0, nullptr},
      {"attrs-vendor-past-end.o", 1, 0, nullptr},
      {"attrs-sub-past-end.o", 1, 0, nullptr},
      {"attrs-uleb-past-end.o", 0, 2, nullptr},
      {"attrs-string-past-end.o", 0, 2, nullptr},
      {"attrs-vendor-zero.o", 0, 0, nullptr},
      {"attrs-sub-zero.o", 0, 0, nullptr},
      {"attrs-name-past-end.o", 0, 0, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.file);
    Object o(r.file);
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o.gnu(4)->i, r.tag4);
    EXPECT_EQ(o.gnu(6)->i, r.tag6);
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
    g_messages.clear();
    EXPECT_EQ(static_cast<bool>(_kix_elf_merge_object_attributes(in.get(), out.get())), r.ok);
    if (r.message) {
      ASSERT_EQ(g_messages.size(), 1u);
      EXPECT_EQ(g_messages[0], r.message);
    } else {
      EXPECT_TRUE(g_messages.empty());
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
  EXPECT_EQ(kix_elf_obj_attr_size(out.get()), 32u);
}

}  // namespace
