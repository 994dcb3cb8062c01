// The ELF final link: the ordering of sections linked to other sections.
// Fixtures in tests/fixtures/link-final (made by make.sh there).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

using kix_test::fixture_path;

// ---- ordering sections after the sections they are linked to -----------------

class LinkOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a.reset(kix_test::open_and_probe(fixture_path("link-final", "order-a.o")));
    b.reset(kix_test::open_and_probe(fixture_path("link-final", "order-b.o")));
    ASSERT_TRUE(a && b);
    output = kix_openw("order.o", "elf32-big");
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(kix_set_format(output, kix_object));
    text = kix_make_section_with_flags(output, ".text", SEC_ALLOC | SEC_CODE | SEC_HAS_CONTENTS);
    ASSERT_NE(text, nullptr);
    text->vma = 0x1000;
    // b's code comes after a's.
    place(kix_get_section_by_name(a.get(), ".text.x"), text, 0);
    place(kix_get_section_by_name(b.get(), ".text.y"), text, 16);
  }
  void TearDown() override { kix_close_all_done(output); }

  static void place(asection *isec, asection *osec, kix_vma offset) {
    ASSERT_NE(isec, nullptr);
    isec->output_section = osec;
    isec->output_offset = offset;
  }
  kix_link_order *add(asection *osec, asection *isec) {
    kix_link_order *lo = kix_new_link_order(output, osec);
    lo->type = kix_indirect_link_order;
    lo->u.indirect.section = isec;
    lo->size = isec->size;
    isec->output_section = osec;
    return lo;
  }

  kix_test::kix_ptr a, b;
  kix *output = nullptr;
  asection *text = nullptr;
};

TEST_F(LinkOrderTest, OrderedSectionsFollowTheirLinkedSectionsAligned) {
  asection *meta = kix_make_section_with_flags(output, ".meta", SEC_ALLOC | SEC_HAS_CONTENTS);
  asection *meta_a = kix_get_section_by_name(a.get(), ".meta");
  asection *meta_b = kix_get_section_by_name(b.get(), ".meta");
  ASSERT_TRUE(meta && meta_a && meta_b);
  // Listed in the wrong order: b's table (8 bytes, 8-aligned) first.
  kix_link_order *lo_b = add(meta, meta_b);
  kix_link_order *lo_a = add(meta, meta_a);
  ASSERT_TRUE(elf_fixup_link_order(output, meta));
  EXPECT_EQ(lo_a->offset, 0u);
  EXPECT_EQ(meta_a->output_offset, 0u);
  // 6 rounded up to the alignment of 8.
  EXPECT_EQ(lo_b->offset, 8u);
  EXPECT_EQ(meta_b->output_offset, 8u);
  EXPECT_EQ(elf_get_linked_section_vma(lo_b), 0x1010u);
}

TEST_F(LinkOrderTest, OrderedAndUnorderedSectionsDoNotMix) {
  asection *mixed = kix_make_section_with_flags(output, ".mixed", SEC_ALLOC | SEC_HAS_CONTENTS);
  add(mixed, kix_get_section_by_name(a.get(), ".meta"));
  add(mixed, kix_get_section_by_name(a.get(), ".plain"));
  kix_test::captured_errors errors;
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(elf_fixup_link_order(output, mixed));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find(".mixed has both ordered [`.meta' in "), std::string::npos) << errors[0].text;
  EXPECT_NE(errors[0].text.find("and unordered [`.plain' in "), std::string::npos) << errors[0].text;
}

TEST_F(LinkOrderTest, SectionsWithoutOrderingAreLeftAlone) {
  asection *plain = kix_make_section_with_flags(output, ".plain", SEC_ALLOC | SEC_HAS_CONTENTS);
  kix_link_order *lo = add(plain, kix_get_section_by_name(a.get(), ".plain"));
  lo->offset = 3;
  EXPECT_TRUE(elf_fixup_link_order(output, plain));
  EXPECT_EQ(lo->offset, 3u);
}

}  // namespace
