// The nearest-line chain of the ELF vectors and the function lookup over
// the symbol table, on the hand-made objects of tests/fixtures/dwarf1 and
// tests/fixtures/stabs.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "kix_test_support.h"

namespace {

class LinesFile : public kix_test::text_object {
 public:
  explicit LinesFile(const std::string &rel) : text_object(kix_test::fixture_path(rel)) {}

  struct answer {
    kix_boolean ok;
    const char *file;
    const char *func;
    unsigned int line;
  };
  // Through the vector's slot, as the lister asks.
  answer nearest(kix_vma addr, asymbol **symbols) {
    answer a{false, "dirty", "dirty", 999};
    a.ok = get()->xvec->_kix_find_nearest_line(get(), text(), symbols, addr, &a.file, &a.func, &a.line);
    return a;
  }
};

struct expected_line {
  kix_vma addr;
  bool ok;
  const char *file;  // null: none; "@" the descriptor's own file name
  const char *func;
  unsigned int line;
};

void expect_nearest(LinesFile &f, const expected_line &e, asymbol **symbols) {
  SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << e.addr);
  const LinesFile::answer a = f.nearest(e.addr, symbols);
  EXPECT_EQ(a.ok, e.ok);
  if (!e.ok) return;
  kix_test::expect_answered_name(a.file, e.file, f.get());
  kix_test::expect_answered_name(a.func, e.func, f.get());
  EXPECT_EQ(a.line, e.line);
}

TEST(ElfNearestLine, FirstDwarfVersionThenTheSymbolTable) {
  // dwarf1.o: two.c [0x40, 0x80) has lines but no functions; the symbol
  // table has gamma at 0x40 (size 0x40) and alpha_sym at 0 (size 0x20).
  LinesFile f("dwarf1/dwarf1.o");
  ASSERT_TRUE(f.ready());
  const expected_line answers[] = {
      // The function comes from the symbol table, the file stays two.c.
      {0x44, true, "two.c", "gamma", 5},
      // DWARF named the function: the symbol table is not asked.
      {0x0c, true, "one.c", "alpha", 11},
      {0x30, true, nullptr, "beta", 0},
  };
  for (const expected_line &e : answers) expect_nearest(f, e, f.syms());
}

TEST(ElfNearestLine, StabsThenTheSymbolTable) {
  LinesFile f("stabs/stabs.o");
  ASSERT_TRUE(f.ready());
  const expected_line answers[] = {
      {0x18, true, "/src/a.c", "main", 6},
      {0x64, true, "lonely.c", nullptr, 42},
      // empty.c has neither function nor line: the symbol table answers,
      // with no file (there is no FILE symbol) and line 0.
      {0x80, true, nullptr, "sym80", 0},
  };
  for (const expected_line &e : answers) expect_nearest(f, e, f.syms());
}

TEST(ElfNearestLine, NothingFoundAnywhere) {
  // d1-none.o has no debugging data; "lonely" lies at [0x10, 0x20).
  LinesFile f("dwarf1/d1-none.o");
  ASSERT_TRUE(f.ready());
  expect_nearest(f, {0x14, true, nullptr, "lonely", 0}, f.syms());
  // Below every function of the section.
  expect_nearest(f, {0x04, false, nullptr, nullptr, 0}, f.syms());
  // Without a symbol array nothing is left to ask.
  expect_nearest(f, {0x14, false, nullptr, nullptr, 0}, nullptr);
}

TEST(ElfNearestLine, DiscriminatorIsClearedWhenNoDwarf2AnswerGivesOne) {
  LinesFile f("dwarf1/dwarf1.o");
  ASSERT_TRUE(f.ready());
  const char *file = nullptr;
  const char *func = nullptr;
  unsigned int line = 0;
  unsigned int discriminator = 77;
  EXPECT_TRUE(f.get()->xvec->_kix_find_nearest_line_discriminator(f.get(), f.text(), f.syms(), 0x0c, &file,
                                                                  &func, &line, &discriminator));
  EXPECT_EQ(line, 11u);
  EXPECT_EQ(discriminator, 0u);
}

TEST(ElfNearestLine, LineOfASymbolAndInlinersNeedDwarf2) {
  LinesFile f("dwarf1/d1-none.o");
  ASSERT_TRUE(f.ready());
  const char *file = "dirty";
  const char *func = "dirty";
  unsigned int line = 999;
  EXPECT_FALSE(f.get()->xvec->_kix_find_line(f.get(), f.syms(), f.syms()[0], &file, &line));
  EXPECT_FALSE(f.get()->xvec->_kix_find_inliner_info(f.get(), &file, &func, &line));
}

// ---------------------------------------------------------------------------
// The function lookup over symbol arrays made here, in the .text section of
// an object without debugging data.

struct test_sym {
  const char *name;
  kix_vma value;
  kix_size_type size;
  flagword flags;
  bool other_section = false;
};

class FunctionLookup {
 public:
  explicit FunctionLookup(std::initializer_list<test_sym> syms) : f_("dwarf1/d1-none.o") {
    for (const test_sym &t : syms) {
      elf_symbol_type &e = records_.emplace_back();
      std::memset(&e, 0, sizeof e);
      e.symbol.the_kix = f_.get();
      e.symbol.name = t.name;
      e.symbol.value = t.value;
      e.symbol.flags = t.flags;
      e.symbol.section = t.other_section ? kix_abs_section_ptr : f_.text();
      e.internal_elf_sym.st_size = t.size;
      array_.push_back(&e.symbol);
    }
    array_.push_back(nullptr);
  }
  bool ready() const { return f_.ready(); }

  // The function name at OFFSET, "" for none; *file gets the file name.
  std::string find(kix_vma offset, const char **file = nullptr) {
    const char *filename = "dirty";
    const char *func = "dirty";
    if (!elf_find_function(f_.get(), f_.text(), array_.data(), offset, &filename, &func)) return "";
    if (file) *file = filename;
    return func;
  }

 private:
  LinesFile f_;
  std::deque<elf_symbol_type> records_;
  std::vector<asymbol *> array_;
};

constexpr flagword G = KIX_SYM_GLOBAL | KIX_SYM_FUNCTION;
constexpr flagword L = KIX_SYM_LOCAL | KIX_SYM_FUNCTION;

TEST(ElfFindFunction, LongestFunctionAtOneAddressWins) {
  struct {
    std::initializer_list<test_sym> syms;
    const char *expected;
  } cases[] = {
      {{{"short", 0x10, 8, G}, {"long", 0x10, 16, G}}, "long"},
      {{{"long", 0x10, 16, G}, {"short", 0x10, 8, G}}, "long"},
      {{{"first", 0x10, 8, G}, {"second", 0x10, 8, G}}, "first"},
  };
  for (const auto &c : cases) {
    FunctionLookup l(c.syms);
    ASSERT_TRUE(l.ready());
    EXPECT_EQ(l.find(0x12), c.expected);
  }
}

TEST(ElfFindFunction, OnlyFunctionsOfTheSectionCount) {
  FunctionLookup l({{"object", 0x10, 8, KIX_SYM_GLOBAL | KIX_SYM_OBJECT},
                    {"section", 0x10, 8, KIX_SYM_LOCAL | KIX_SYM_SECTION_SYM},
                    {"elsewhere", 0x10, 8, G, true},
                    {"tls", 0x10, 8, KIX_SYM_GLOBAL | KIX_SYM_THREAD_LOCAL},
                    {"func", 0x8, 0x10, G}});
  ASSERT_TRUE(l.ready());
  EXPECT_EQ(l.find(0x12), "func");
}

TEST(ElfFindFunction, SizeZeroCountsAsOne) {
  FunctionLookup l({{"tiny", 0x10, 0, G}, {"later", 0x40, 4, G}});
  ASSERT_TRUE(l.ready());
  EXPECT_EQ(l.find(0x10), "tiny");
  // Beyond its one byte it is still the closest function before the address.
  EXPECT_EQ(l.find(0x30), "tiny");
  EXPECT_EQ(l.find(0x30), "tiny");
  EXPECT_EQ(l.find(0x41), "later");
  EXPECT_EQ(l.find(0x0f), "");
}

TEST(ElfFindFunction, FileSymbolsNameTheFiles) {
  FunctionLookup l({{"a.c", 0, 0, KIX_SYM_LOCAL | KIX_SYM_FILE},
                    {"f", 0x0, 4, L},
                    {"g", 0x10, 4, G},
                    {"b.c", 0, 0, KIX_SYM_LOCAL | KIX_SYM_FILE},
                    {"h", 0x20, 4, G},
                    {"k", 0x30, 4, L}});
  ASSERT_TRUE(l.ready());
  struct {
    kix_vma offset;
    const char *func;
    const char *file;
  } cases[] = {
      {0x0, "f", "a.c"},
      {0x10, "g", "a.c"},
      // A FILE symbol after other symbols starts the globals: h has none.
      {0x20, "h", nullptr},
      // A local keeps the last FILE symbol.
      {0x30, "k", "b.c"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.func);
    const char *file = "dirty";
    EXPECT_EQ(l.find(c.offset, &file), c.func);
    if (c.file)
      EXPECT_STREQ(file, c.file);
    else
      EXPECT_EQ(file, nullptr);
  }
}

TEST(ElfFindFunction, ManyFunctionsInAnyOrder) {
  // Stored from the highest address down, with a longer and a shorter
  // function at 0x300 and gaps between.
  FunctionLookup l({{"f500", 0x500, 0x10, G},
                    {"f400", 0x400, 0x10, L},
                    {"f300short", 0x300, 0x8, G},
                    {"f300", 0x300, 0x20, G},
                    {"f300same", 0x300, 0x20, G},
                    {"f200", 0x200, 0x10, G},
                    {"f100", 0x100, 0x10, G}});
  ASSERT_TRUE(l.ready());
  const struct {
    kix_vma offset;
    const char *func;
  } cases[] = {{0x50, ""},      {0x100, "f100"}, {0x1ff, "f100"}, {0x200, "f200"}, {0x305, "f300"},
               {0x3ff, "f300"}, {0x400, "f400"}, {0x600, "f500"}, {0x10f, "f100"}};
  for (const auto &c : cases) EXPECT_EQ(l.find(c.offset), c.func) << c.offset;
}

TEST(ElfFindFunction, TheLastFunctionFoundAnswersWhileItHoldsTheAddress) {
  // outer spans inner: once outer is found, the lookups inside it keep
  // getting outer; a lookup that finds inner first keeps inner.
  FunctionLookup a({{"outer", 0x0, 0x100, G}, {"inner", 0x10, 0x4, G}});
  ASSERT_TRUE(a.ready());
  EXPECT_EQ(a.find(0x5), "outer");
  EXPECT_EQ(a.find(0x12), "outer");
  FunctionLookup b({{"outer", 0x0, 0x100, G}, {"inner", 0x10, 0x4, G}});
  ASSERT_TRUE(b.ready());
  EXPECT_EQ(b.find(0x12), "inner");
  // Beyond inner the symbols are asked again: inner is still the closest.
  EXPECT_EQ(b.find(0x20), "inner");
}

TEST(ElfFindFunction, WithoutSymbolsNothingIsFound) {
  LinesFile f("dwarf1/d1-none.o");
  ASSERT_TRUE(f.ready());
  const char *file = nullptr;
  const char *func = nullptr;
  EXPECT_FALSE(elf_find_function(f.get(), f.text(), nullptr, 0x10, &file, &func));
}

}  // namespace
