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

class LinkOrderTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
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
  void TearDown() override {
    kix_close_all_done(output);
    ScratchDirTest::TearDown();
  }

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

// ---- sorting dynamic relocations ------------------------------------------

class SortRelocsTest : public ScratchDirTest {};

// R_MIPS_REL32 (3) against no symbol is relative; everything else normal.
int test_reloc_type_class(const kix_link_info *, const asection *, const Elf_Internal_Rela *rela) {
  return (rela->r_info & 0xff) == 3 && (rela->r_info >> 8) == 0 ? reloc_class_relative : reloc_class_normal;
}

// The generic vector with a test back end (made on first use: the
// library's vectors are made at start-up too).
const kix_target *test_vector() {
  static const elf_backend_data backend = [] {
    elf_backend_data b = *static_cast<const elf_backend_data *>(kix_elf32_big_generic_vec.backend_data);
    b.elf_backend_reloc_type_class = test_reloc_type_class;
    return b;
  }();
  static const kix_target vector = [] {
    kix_target t = kix_elf32_big_generic_vec;
    t.backend_data = &backend;
    return t;
  }();
  return &vector;
}

void put32(std::vector<kix_byte> &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<kix_byte>(v >> (24 - 8 * i));
}

std::uint32_t get32(const std::vector<kix_byte> &b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

TEST_F(SortRelocsTest, RelativeFirstThenBySymbolGroup) {
  kix *output = kix_openw("sort.o", "elf32-big");
  ASSERT_NE(output, nullptr);
  output->xvec = test_vector();
  ASSERT_TRUE(kix_set_format(output, kix_object));
  kix *input = kix_openw("sort-in.o", "elf32-big");
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(kix_set_format(input, kix_object));

  asection *reldyn = kix_make_section_with_flags(output, ".rel.dyn", SEC_ALLOC | SEC_HAS_CONTENTS);
  // (offset, symbol, type) of two inputs of two and three records.
  const std::uint32_t records[5][3] = {{0x30, 2, 2}, {0x10, 0, 3}, {0x20, 1, 2}, {0x08, 0, 3}, {0x18, 2, 2}};
  std::vector<kix_byte> first(16), second(24);
  for (int i = 0; i < 5; i++) {
    std::vector<kix_byte> &b = i < 2 ? first : second;
    const std::size_t at = 8 * static_cast<std::size_t>(i < 2 ? i : i - 2);
    put32(b, at, records[i][0]);
    put32(b, at + 4, records[i][1] << 8 | records[i][2]);
  }
  std::vector<kix_byte> *contents[] = {&first, &second};
  kix_vma offset = 0;
  for (std::vector<kix_byte> *c : contents) {
    asection *isec = kix_make_section_anyway_with_flags(input, ".rel.dyn", SEC_ALLOC | SEC_HAS_CONTENTS);
    ASSERT_NE(isec, nullptr);
    isec->contents = c->data();
    isec->size = c->size();
    isec->output_section = reldyn;
    isec->output_offset = offset;
    kix_link_order *lo = kix_new_link_order(output, reldyn);
    lo->type = kix_indirect_link_order;
    lo->u.indirect.section = isec;
    lo->offset = offset;
    lo->size = isec->size;
    offset += isec->size;
  }
  reldyn->size = offset;

  kix_link_info info{};
  asection *sorted = nullptr;
  EXPECT_EQ(elf_link_sort_relocs(output, &info, &sorted), 2u);
  EXPECT_EQ(sorted, reldyn);
  // Relative ones by offset; then symbol 2 (first met at 0x18) before
  // symbol 1 (at 0x20), each group by offset.
  const std::uint32_t expected[5][2] = {
      {0x08, 3}, {0x10, 3}, {0x18, 2 << 8 | 2}, {0x30, 2 << 8 | 2}, {0x20, 1 << 8 | 2}};
  for (int i = 0; i < 5; i++) {
    const std::vector<kix_byte> &b = i < 2 ? first : second;
    const std::size_t at = 8 * static_cast<std::size_t>(i < 2 ? i : i - 2);
    EXPECT_EQ(get32(b, at), expected[i][0]) << i;
    EXPECT_EQ(get32(b, at + 4), expected[i][1]) << i;
  }
  for (asection *s = input->sections; s != nullptr; s = s->next) s->contents = nullptr;
  kix_close_all_done(input);
  kix_close_all_done(output);
}

TEST_F(SortRelocsTest, InputsOfAnUnknownRecordSizeAreNotSorted) {
  kix *output = kix_openw("sort.o", "elf32-big");
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(kix_set_format(output, kix_object));
  asection *rela = kix_make_section_with_flags(output, ".rela.dyn", SEC_ALLOC | SEC_HAS_CONTENTS);
  asection *rel = kix_make_section_with_flags(output, ".rel.dyn", SEC_ALLOC | SEC_HAS_CONTENTS);
  asection *odd = kix_make_section_with_flags(output, ".odd", SEC_ALLOC | SEC_HAS_CONTENTS);
  rela->size = rel->size = odd->size = 7;
  kix_link_order *lo = kix_new_link_order(output, rela);
  lo->type = kix_indirect_link_order;
  lo->u.indirect.section = odd;
  kix_test::captured_errors errors;
  kix_link_info info{};
  asection *sorted = nullptr;
  EXPECT_EQ(elf_link_sort_relocs(output, &info, &sorted), 0u);
  EXPECT_EQ(sorted, nullptr);
  EXPECT_TRUE(errors.saw("Unable to sort relocs - they are of an unknown size"));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  kix_close_all_done(output);
}

}  // namespace
