// The reference-counted ELF string table: indices, counting, forgetting back
// to a saved size, the layout with tails stored inside longer strings, the
// written bytes, and misuse that is reported and then does no harm.  Every
// expected table is worked out by hand in the comments beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

constexpr kix_size_type failure_index = static_cast<kix_size_type>(-1);

using kix_test::capture_assertion;
using assertion = kix_test::assertion_report;
std::vector<assertion> &g_assertions = kix_test::assertion_reports();

// A table for the length of a test, with assertions captured meanwhile.
class StrtabTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    g_assertions.clear();
    old_ = kix_set_assert_handler(capture_assertion);
    tab_ = _kix_elf_strtab_init();
    ASSERT_NE(tab_, nullptr);
  }
  void TearDown() override {
    _kix_elf_strtab_free(tab_);
    kix_set_assert_handler(old_);
    ScratchDirTest::TearDown();
  }

  // The bytes the table writes, through a descriptor opened for writing.
  std::string emitted(bool *ok = nullptr) {
    kix *out = kix_openw("strtab.out", "elf32-little");
    EXPECT_NE(out, nullptr);
    if (!out) return {};
    const bool wrote = _kix_elf_strtab_emit(out, tab_);
    if (ok) *ok = wrote;
    EXPECT_TRUE(kix_close_all_done(out));
    std::ifstream in("strtab.out", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Whether every report so far came from the string table's own source.
  static bool reported_here(std::size_t count) {
    if (g_assertions.size() != count) return false;
    for (const assertion &a : g_assertions)
      if (a.file.find("elf-strtab") == std::string::npos) return false;
    return true;
  }

  elf_strtab_hash *tab_ = nullptr;
  kix_assert_handler_type old_ = nullptr;
};

TEST_F(StrtabTest, EmptyTableIsOneNul) {
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 1u);
  _kix_elf_strtab_finalize(tab_);
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 1u);
  EXPECT_EQ(emitted(), std::string(1, '\0'));
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(StrtabTest, EmptyStringIsIndexZeroAndCountsNothing) {
  EXPECT_EQ(_kix_elf_strtab_add(tab_, "", true), 0u);
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 1u);
  _kix_elf_strtab_addref(tab_, 0);
  _kix_elf_strtab_delref(tab_, 0);
  _kix_elf_strtab_addref(tab_, failure_index);
  _kix_elf_strtab_delref(tab_, failure_index);
  EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 0), 0u);
  _kix_elf_strtab_finalize(tab_);
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 0), 0u);
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(StrtabTest, SameStringTwiceIsOneIndexCountedTwice) {
  EXPECT_EQ(_kix_elf_strtab_add(tab_, "abc", false), 1u);
  EXPECT_EQ(_kix_elf_strtab_add(tab_, "abc", true), 1u);
  EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 1), 2u);
  // The size counts indices before finalization: index 0 and "abc".
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 2u);
  _kix_elf_strtab_finalize(tab_);
  // "\0abc\0"
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 5u);
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 1), 1u);
  // One reference is still counted: writing reports it and goes on.
  EXPECT_EQ(emitted(), std::string("\0abc\0", 5));
  EXPECT_TRUE(reported_here(1));
  g_assertions.clear();
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 1), 1u);
  EXPECT_EQ(emitted(), std::string("\0abc\0", 5));
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(StrtabTest, TailSharesTheLongerStringInEitherOrder) {
  for (bool tail_first : {true, false}) {
    SCOPED_TRACE(tail_first);
    elf_strtab_hash *tab = _kix_elf_strtab_init();
    ASSERT_NE(tab, nullptr);
    const kix_size_type first = _kix_elf_strtab_add(tab, tail_first ? "bc" : "abc", false);
    const kix_size_type second = _kix_elf_strtab_add(tab, tail_first ? "abc" : "bc", false);
    const kix_size_type bc = tail_first ? first : second;
    const kix_size_type abc = tail_first ? second : first;
    _kix_elf_strtab_finalize(tab);
    // "abc" alone takes space: "\0abc\0"; "bc" starts one byte into it.
    EXPECT_EQ(_kix_elf_strtab_size(tab), 5u);
    EXPECT_EQ(_kix_elf_strtab_offset(tab, abc), 1u);
    EXPECT_EQ(_kix_elf_strtab_offset(tab, bc), 2u);
    std::swap(tab, tab_);
    EXPECT_EQ(emitted(), std::string("\0abc\0", 5));
    std::swap(tab, tab_);
    _kix_elf_strtab_free(tab);
  }
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(StrtabTest, LayoutInIndexOrderWithTailsAndDroppedStrings) {
  // Index: 1 "d", 2 "xy", 3 "bcd", 4 "zz" (dropped), 5 "abcd", 6 "cd",
  // 7 "ab" (a head of "abcd", which shares nothing).
  const char *const strings[] = {"d", "xy", "bcd", "zz", "abcd", "cd", "ab"};
  for (kix_size_type i = 0; i < 7; i++) EXPECT_EQ(_kix_elf_strtab_add(tab_, strings[i], false), i + 1);
  _kix_elf_strtab_delref(tab_, 4);
  _kix_elf_strtab_finalize(tab_);
  // Laid out in index order: "xy" at 1, "abcd" at 4, "ab" at 9; "d", "cd"
  // and "bcd" all end on the NUL of "abcd" (not one inside the other).
  // Bytes: 0 NUL, 1 x y NUL, 4 a b c d NUL, 9 a b NUL: 12 in all.
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 12u);
  const kix_size_type want[] = {7, 1, 5, 0, 4, 6, 9};
  for (kix_size_type i = 0; i < 7; i++) {
    if (i == 3) continue;  // no reference left to turn into an offset
    EXPECT_EQ(_kix_elf_strtab_offset(tab_, i + 1), want[i]) << strings[i];
  }
  EXPECT_EQ(emitted(), std::string("\0xy\0abcd\0ab\0", 12));
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(StrtabTest, ClearingAllReferencesDropsEverything) {
  _kix_elf_strtab_add(tab_, "one", false);
  _kix_elf_strtab_add(tab_, "two", false);
  _kix_elf_strtab_clear_all_refs(tab_);
  EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 1), 0u);
  // Counted once again, as section numbering does with the names that stay.
  _kix_elf_strtab_addref(tab_, 2);
  _kix_elf_strtab_finalize(tab_);
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 5u);
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 2), 1u);
  EXPECT_EQ(emitted(), std::string("\0two\0", 5));
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(StrtabTest, RestoreForgetsLaterStrings) {
  EXPECT_EQ(_kix_elf_strtab_add(tab_, "one", false), 1u);
  const kix_size_type saved = _kix_elf_strtab_size(tab_);
  EXPECT_EQ(saved, 2u);
  EXPECT_EQ(_kix_elf_strtab_add(tab_, "two", false), 2u);
  EXPECT_EQ(_kix_elf_strtab_add(tab_, "three", false), 3u);
  _kix_elf_strtab_restore_size(tab_, saved);
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 2u);
  EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 2), 0u);
  // Added again, the forgotten strings take the next free indices.
  EXPECT_EQ(_kix_elf_strtab_add(tab_, "three", false), 2u);
  EXPECT_EQ(_kix_elf_strtab_add(tab_, "two", false), 3u);
  EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 3), 1u);
  _kix_elf_strtab_finalize(tab_);
  // "\0one\0three\0two\0": one at 1, three at 5, two at 11.
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 15u);
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 1), 1u);
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 2), 5u);
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 3), 11u);
  EXPECT_EQ(emitted(), std::string("\0one\0three\0two\0", 15));
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(StrtabTest, IndexArrayGrowsPastItsFirstSlots) {
  // 200 strings "s0" .. "s199": none ends another (only the first
  // character is an 's'), so each is laid out whole in index order.
  std::vector<std::string> names;
  for (int i = 0; i < 200; i++) names.push_back("s" + std::to_string(i));
  for (std::size_t i = 0; i < names.size(); i++)
    ASSERT_EQ(_kix_elf_strtab_add(tab_, names[i].c_str(), true), i + 1);
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 201u);
  _kix_elf_strtab_finalize(tab_);
  std::string want(1, '\0');
  for (std::size_t i = 0; i < names.size(); i++) {
    EXPECT_EQ(_kix_elf_strtab_offset(tab_, i + 1), want.size());
    want += names[i];
    want += '\0';
  }
  // 10 of 3 bytes, 90 of 4, 100 of 5, and the leading NUL.
  EXPECT_EQ(want.size(), 891u);
  EXPECT_EQ(_kix_elf_strtab_size(tab_), 891u);
  EXPECT_EQ(emitted(), want);
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(StrtabTest, CountsOfIndicesWithoutAString) {
  _kix_elf_strtab_add(tab_, "abc", false);
  EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 0), 0u);
  EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 1), 1u);
  EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 2), 0u);
  EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 1000000), 0u);
  EXPECT_EQ(_kix_elf_strtab_refcount(tab_, failure_index), 0u);
  EXPECT_TRUE(g_assertions.empty());
}

// Each misuse is reported once and leaves the table as it was.
TEST_F(StrtabTest, MisuseBeforeFinalizationIsReportedAndHarmless) {
  _kix_elf_strtab_add(tab_, "abc", false);
  _kix_elf_strtab_add(tab_, "gone", false);
  _kix_elf_strtab_delref(tab_, 2);
  struct misuse {
    const char *what;
    void (*run)(elf_strtab_hash *);
  };
  const misuse cases[] = {
      {"addref past the size", [](elf_strtab_hash *t) { _kix_elf_strtab_addref(t, 3); }},
      {"addref far past the size", [](elf_strtab_hash *t) { _kix_elf_strtab_addref(t, 1u << 30); }},
      {"delref past the size", [](elf_strtab_hash *t) { _kix_elf_strtab_delref(t, 3); }},
      {"delref on a count of 0", [](elf_strtab_hash *t) { _kix_elf_strtab_delref(t, 2); }},
      {"restore to a larger size", [](elf_strtab_hash *t) { _kix_elf_strtab_restore_size(t, 4); }},
      {"restore below index 0", [](elf_strtab_hash *t) { _kix_elf_strtab_restore_size(t, 0); }},
      {"offset before finalization", [](elf_strtab_hash *t) { EXPECT_EQ(_kix_elf_strtab_offset(t, 1), 0u); }},
      {"offset past the size", [](elf_strtab_hash *t) { EXPECT_EQ(_kix_elf_strtab_offset(t, 7), 0u); }},
  };
  for (const misuse &m : cases) {
    SCOPED_TRACE(m.what);
    g_assertions.clear();
    m.run(tab_);
    EXPECT_TRUE(reported_here(1));
    EXPECT_EQ(_kix_elf_strtab_size(tab_), 3u);
    EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 1), 1u);
    EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 2), 0u);
  }
  g_assertions.clear();
  _kix_elf_strtab_finalize(tab_);
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 1), 1u);
  EXPECT_EQ(emitted(), std::string("\0abc\0", 5));
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(StrtabTest, MisuseAfterFinalizationIsReportedAndHarmless) {
  _kix_elf_strtab_add(tab_, "abc", false);
  _kix_elf_strtab_add(tab_, "bc", false);
  _kix_elf_strtab_add(tab_, "gone", false);
  _kix_elf_strtab_delref(tab_, 3);
  _kix_elf_strtab_finalize(tab_);
  ASSERT_EQ(_kix_elf_strtab_size(tab_), 5u);
  struct misuse {
    const char *what;
    void (*run)(elf_strtab_hash *);
  };
  const misuse cases[] = {
      {"a new string",
       [](elf_strtab_hash *t) { EXPECT_EQ(_kix_elf_strtab_add(t, "new", true), failure_index); }},
      {"a kept string again",
       [](elf_strtab_hash *t) { EXPECT_EQ(_kix_elf_strtab_add(t, "abc", false), failure_index); }},
      // A dropped string has no offset: counting it again must not make one.
      {"addref of a dropped string", [](elf_strtab_hash *t) { _kix_elf_strtab_addref(t, 3); }},
      {"addref of a kept string", [](elf_strtab_hash *t) { _kix_elf_strtab_addref(t, 1); }},
      {"delref", [](elf_strtab_hash *t) { _kix_elf_strtab_delref(t, 1); }},
      {"restore", [](elf_strtab_hash *t) { _kix_elf_strtab_restore_size(t, 2); }},
      {"finalize again", [](elf_strtab_hash *t) { _kix_elf_strtab_finalize(t); }},
      {"offset of a dropped string", [](elf_strtab_hash *t) { EXPECT_EQ(_kix_elf_strtab_offset(t, 3), 0u); }},
      {"offset past the size", [](elf_strtab_hash *t) { EXPECT_EQ(_kix_elf_strtab_offset(t, 4), 0u); }},
  };
  for (const misuse &m : cases) {
    SCOPED_TRACE(m.what);
    g_assertions.clear();
    m.run(tab_);
    EXPECT_TRUE(reported_here(1));
    EXPECT_EQ(_kix_elf_strtab_size(tab_), 5u);
    EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 1), 1u);
    EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 2), 1u);
    EXPECT_EQ(_kix_elf_strtab_refcount(tab_, 3), 0u);
  }
  g_assertions.clear();
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 1), 1u);
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 2), 2u);
  EXPECT_EQ(emitted(), std::string("\0abc\0", 5));
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(StrtabTest, ShortWriteFails) {
  _kix_elf_strtab_add(tab_, "abc", false);
  _kix_elf_strtab_finalize(tab_);
  EXPECT_EQ(_kix_elf_strtab_offset(tab_, 1), 1u);
  // A descriptor opened for reading only takes no bytes.
  write_file("input", "x");
  kix *in = kix_openr("input", "elf32-little");
  ASSERT_NE(in, nullptr);
  EXPECT_FALSE(_kix_elf_strtab_emit(in, tab_));
  kix_close(in);
}

}  // namespace
