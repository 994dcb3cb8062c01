// Whether two sections define the same symbols, through the cached
// per-input symbol buffers and through the raw tables, and the kept
// section a discarded one stands for.  Fixtures: tests/fixtures/link-match
// (made by make.sh there).
#include <gtest/gtest.h>

#include <string>

#include "elf-link.h"
#include "kix_test_support.h"

namespace {

using kix_test::fixture_path;
using kix_test::kix_ptr;
using kix_test::open_and_probe;

// The result owns the opened file and tests false when empty, which inputs::ready relies on to
// catch a fixture that did not open.
kix_ptr open_fixture(const char *name) {
  return kix_ptr(open_and_probe(fixture_path("link-match", name)));
}

asection *section(const kix_ptr &akix, const char *name) {
  return kix_get_section_by_name(akix.get(), name);
}

// Each test opens its own set, so symbol buffers cached on a file, or a kept_section changed by a
// test, do not reach the next one. Sections belong to these files, so the set has to outlive their
// use.
struct inputs {
  kix_ptr a = open_fixture("a.o"), b = open_fixture("b.o"), c = open_fixture("c.o"),
          bad = open_fixture("bad-name.o");
  bool ready() const { return a && b && c && bad; }
};

kix_link_info link_info(bool reduce_memory) {
  // Value-initialised, so every option other than the memory setting is zero or null.
  kix_link_info info{};
  info.reduce_memory_overheads = reduce_memory;
  return info;
}

// The parameter is reduce_memory_overheads: false goes through the cached symbol buffers, true
// through the raw tables. Both paths must give the same answers.
class MatchTest : public ::testing::TestWithParam<bool> {};

TEST_P(MatchTest, SameDefinitionsMatchWhateverTheirOrder) {
  inputs in;
  ASSERT_TRUE(in.ready());
  kix_link_info info = link_info(GetParam());
  EXPECT_TRUE(kix_elf_match_symbols_in_sections(section(in.a, ".text.f"), section(in.b, ".text.f"), &info));
  // Asked again, the cached buffers (if any) give the same answer; the
  // absolute and common symbols of a.o sit beside its section's head.
  EXPECT_TRUE(kix_elf_match_symbols_in_sections(section(in.b, ".text.f"), section(in.a, ".text.f"), &info));
  EXPECT_TRUE(kix_elf_match_symbols_in_sections(section(in.a, ".text.f"), section(in.b, ".text.f"), &info));
}

TEST_P(MatchTest, ADifferentVisibilityDiffers) {
  inputs in;
  ASSERT_TRUE(in.ready());
  kix_link_info info = link_info(GetParam());
  EXPECT_FALSE(kix_elf_match_symbols_in_sections(section(in.a, ".text.f"), section(in.c, ".text.f"), &info));
  // Asked in both orders, as the answer must not depend on which section comes first.
  EXPECT_FALSE(kix_elf_match_symbols_in_sections(section(in.c, ".text.f"), section(in.a, ".text.f"), &info));
}

TEST_P(MatchTest, SectionsWithoutSymbolsNeverMatch) {
  inputs in;
  ASSERT_TRUE(in.ready());
  kix_link_info info = link_info(GetParam());
  // Two empty sets of symbols are not taken as equal; without any symbol there is nothing to show
  // that the sections are the same.
  EXPECT_FALSE(
      kix_elf_match_symbols_in_sections(section(in.a, ".text.empty"), section(in.b, ".text.empty"), &info));
}

TEST_P(MatchTest, AnUnreadableNameMakesTheMatchFalse) {
  inputs in;
  ASSERT_TRUE(in.ready());
  kix_link_info info = link_info(GetParam());
  kix_test::captured_errors errors;
  EXPECT_FALSE(
      kix_elf_match_symbols_in_sections(section(in.a, ".text.f"), section(in.bad, ".text.f"), &info));
  EXPECT_FALSE(
      kix_elf_match_symbols_in_sections(section(in.bad, ".text.f"), section(in.a, ".text.f"), &info));
  // Even against itself: a name that cannot be read matches nothing.
  EXPECT_FALSE(
      kix_elf_match_symbols_in_sections(section(in.bad, ".text.f"), section(in.bad, ".text.f"), &info));
}

TEST_P(MatchTest, BuffersAreCachedUnlessMemoryIsReduced) {
  inputs in;
  ASSERT_TRUE(in.ready());
  const bool reduce = GetParam();
  kix_link_info info = link_info(reduce);
  // The buffers are made as a side effect of matching, so a match has to run before the symbuf
  // fields are looked at.
  ASSERT_TRUE(kix_elf_match_symbols_in_sections(section(in.a, ".text.f"), section(in.b, ".text.f"), &info));
  // The comparison with nullptr must equal the parameter: true when memory is reduced, false when
  // the buffer was kept.
  EXPECT_EQ(elf_tdata(in.a.get())->symbuf == nullptr, reduce);
  EXPECT_EQ(elf_tdata(in.b.get())->symbuf == nullptr, reduce);
}

INSTANTIATE_TEST_SUITE_P(Memory, MatchTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) {
                           return p.param ? "reduced" : "cached";
                         });

TEST(SymbolBufferTest, GroupsDefinedSymbolsBySectionIndex) {
  Elf_Internal_Sym syms[6] = {};
  // Symbols 0 and 5 are undefined and are left out. Symbol 4 falls under section 1, symbols 1 and
  // 3 under section 3 and symbol 2 under SHN_ABS, which makes three groups.
  const unsigned int shndx[6] = {SHN_UNDEF, 3, SHN_ABS, 3, 1, SHN_UNDEF};
  for (unsigned int i = 0; i < 6; i++) {
    syms[i].st_shndx = shndx[i];
    // The name and info values carry the symbol's position, so a name of 14 in the result can only
    // be symbol 4.
    syms[i].st_name = 10 + i;
    syms[i].st_info = static_cast<unsigned char>(i);
  }
  kix_unique_ptr<elf_symbuf_head> buf(elf_create_symbuf(6, syms));
  ASSERT_NE(buf, nullptr);
  const elf_symbuf_head *h = buf.get();
  // The first head counts the indices; one head each follows, ascending.
  ASSERT_EQ(h[0].count, 3u);
  EXPECT_EQ(h[1].st_shndx, 1u);
  EXPECT_EQ(h[1].count, 1u);
  EXPECT_EQ(h[1].ssym[0].st_name, 14u);
  EXPECT_EQ(h[2].st_shndx, 3u);
  ASSERT_EQ(h[2].count, 2u);
  // The order inside a group is left open, so the sum 1 + 3 is checked instead of each place.
  EXPECT_EQ(h[2].ssym[0].st_info + h[2].ssym[1].st_info, 1 + 3);
  EXPECT_EQ(h[3].st_shndx, SHN_ABS);
  EXPECT_EQ(h[3].count, 1u);
  EXPECT_EQ(h[3].ssym[0].st_name, 12u);
}

TEST(KeptSectionTest, AKeptTwinOfAnotherSizeIsDropped) {
  inputs in;
  ASSERT_TRUE(in.ready());
  kix_link_info info{};
  asection *discarded = section(in.a, ".text.f");
  asection *kept = section(in.b, ".text.f");
  discarded->kept_section = kept;
  // The two sections have the same size at first, so the twin is accepted and the link to it
  // stays.
  EXPECT_EQ(_kix_elf_check_kept_section(discarded, &info), kept);
  // The raw size counts when it is set.
  kept->rawsize = kept->size + 4;
  EXPECT_EQ(_kix_elf_check_kept_section(discarded, &info), nullptr);
  EXPECT_EQ(discarded->kept_section, nullptr);
  // The first refusal cleared the link, so asking again finds no kept section and gives null once
  // more.
  EXPECT_EQ(_kix_elf_check_kept_section(discarded, &info), nullptr);
}

TEST(KeptSectionTest, SectionTypesDecideMatchingByType) {
  inputs in;
  ASSERT_TRUE(in.ready());
  // Neither name nor content counts here: .text.f pairs with .text.empty because their section
  // types agree, and fails against .bss because they do not.
  EXPECT_TRUE(_kix_elf_match_sections_by_type(in.a.get(), section(in.a, ".text.f"), in.b.get(),
                                              section(in.b, ".text.empty")));
  EXPECT_FALSE(_kix_elf_match_sections_by_type(in.a.get(), section(in.a, ".text.f"), in.b.get(),
                                               section(in.b, ".bss")));
  // A missing section on one side gives no type to object to, so the answer is true.
  EXPECT_TRUE(_kix_elf_match_sections_by_type(in.a.get(), nullptr, in.b.get(), section(in.b, ".text.f")));
}

}  // namespace
