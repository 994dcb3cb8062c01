// The DWARF 2-4 reader: address to file, line and function over compiled
// executables of each DWARF version, inlined callers, declaration lines, the
// line program's sorting and file names, range lists, section placement in
// relocatable objects, separate debug files, and damaged inputs that must
// give their message and a failed lookup, never a crash.
//
// The compiled fixtures come from tests/fixtures/dwarf/lines.c; the others
// from gen_dwarf.py there, whose tables give the expected answers below.
#include "dwarf2.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dwarf2-reader.h"
#include "kix_test_support.h"
#include "libkix.h"

namespace {

using kix_test::fixture_path;

std::string text(const char *s) {
  return s != nullptr ? s : "(null)";
}

struct answer {
  bool found = false;
  std::string file, function;
  unsigned int line = 0, discriminator = 0;
};

// One opened file with its reader state and symbols.
struct dwarf_file {
  kix *akix = nullptr;
  void *info = nullptr;
  std::vector<asymbol *> syms;

  explicit dwarf_file(const std::string &path, flagword extra_flags = 0) {
    akix = kix_openr(strdup_kept(path), nullptr);
    if (akix == nullptr) return;
    akix->flags |= extra_flags;
    if (!kix_check_format(akix, kix_object)) {
      kix_close(akix);
      akix = nullptr;
      return;
    }
    long bound = akix->xvec->_kix_get_symtab_upper_bound(akix);
    if (bound > 0) {
      syms.resize(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
      long n = akix->xvec->_kix_canonicalize_symtab(akix, syms.data());
      syms.resize(n > 0 ? static_cast<std::size_t>(n) + 1 : 1);
    }
    if (syms.empty()) syms.push_back(nullptr);
    syms.back() = nullptr;
  }
  ~dwarf_file() {
    if (akix == nullptr) return;
    _kix_dwarf2_cleanup_debug_info(akix, &info);
    kix_close(akix);
  }
  // The descriptor keeps the name it was opened with.
  const char *strdup_kept(const std::string &s) {
    name = s;
    return name.c_str();
  }
  std::string name;

  asection *section(const char *n) { return kix_get_section_by_name(akix, n); }
  asymbol *symbol(const char *n) {
    for (asymbol *s : syms)
      if (s != nullptr && std::strcmp(s->name, n) == 0) return s;
    return nullptr;
  }
  answer nearest(asection *sec, kix_vma offset) {
    answer a;
    const char *file = nullptr, *function = nullptr;
    a.found = _kix_dwarf2_find_nearest_line(akix, dwarf_debug_sections, sec, syms.data(), offset, &file,
                                            &function, &a.line, &a.discriminator, 0, &info);
    a.file = text(file);
    a.function = text(function);
    return a;
  }
  answer nearest(kix_vma text_offset) { return nearest(section(".text"), text_offset); }
  answer declaration(asymbol *sym) {
    answer a;
    const char *file = nullptr;
    a.found = _kix_dwarf2_find_line(akix, syms.data(), sym, &file, &a.line, &a.discriminator, 0, &info);
    a.file = text(file);
    return a;
  }
  // The chain of inlined callers after the last nearest-line lookup.
  std::vector<std::string> inliners() {
    std::vector<std::string> out;
    const char *file, *function;
    unsigned int line;
    while (out.size() < 10 && _kix_dwarf2_find_inliner_info(akix, &file, &function, &line, &info))
      out.push_back(text(file) + ":" + text(function) + ":" + std::to_string(line));
    return out;
  }
};

// ---------------------------------------------------------------------------
// Compiled executables of lines.c.

struct compiled_case {
  const char *file;
  bool has_counter;  // the variable's address can be matched to its symbol
};

class compiled : public ::testing::TestWithParam<compiled_case> {};

TEST_P(compiled, functions_lines_and_inlined_code) {
  dwarf_file f(fixture_path("dwarf", GetParam().file));
  ASSERT_NE(f.akix, nullptr);
  struct expected {
    const char *function;
    unsigned int line;
  };
  for (expected e : {expected{"add_one", 7}, expected{"use_twice", 12}, expected{"_start", 17}}) {
    asymbol *sym = f.symbol(e.function);
    ASSERT_NE(sym, nullptr) << e.function;
    answer a = f.nearest(sym->section, sym->value);
    EXPECT_TRUE(a.found) << e.function;
    EXPECT_EQ(a.file, "/src/lines.c") << e.function;
    EXPECT_EQ(a.function, e.function);
    EXPECT_EQ(a.line, e.line) << e.function;
    EXPECT_TRUE(f.inliners().empty()) << e.function;

    answer d = f.declaration(sym);
    EXPECT_TRUE(d.found) << e.function;
    EXPECT_EQ(d.file, "/src/lines.c");
    EXPECT_EQ(d.line, e.line) << e.function;
  }

  // Somewhere in use_twice lies the inlined body of twice (line 4), called
  // from line 13; everything else of use_twice is lines 12 to 14.
  asymbol *use_twice = f.symbol("use_twice");
  asymbol *start = f.symbol("_start");
  bool saw_inlined = false;
  for (kix_vma off = use_twice->value; off < start->value; off++) {
    answer a = f.nearest(use_twice->section, off);
    if (!a.found || a.function == "(null)") continue;  // alignment padding
    if (a.function == "twice") {
      saw_inlined = true;
      EXPECT_EQ(a.line, 4u);
      EXPECT_EQ(f.inliners(), std::vector<std::string>{"/src/lines.c:use_twice:13"});
    } else {
      EXPECT_EQ(a.function, "use_twice");
      EXPECT_GE(a.line, 12u);
      EXPECT_LE(a.line, 14u);
    }
  }
  EXPECT_TRUE(saw_inlined);

  if (GetParam().has_counter) {
    answer d = f.declaration(f.symbol("counter"));
    EXPECT_TRUE(d.found);
    EXPECT_EQ(d.file, "/src/lines.c");
    EXPECT_EQ(d.line, 1u);
  }
}

// The MIPS files have signed addresses; lines-mips-high lies above
// 0x80000000, so every address there is read sign-extended.  A variable's
// location address is taken unsigned, so its symbol does not match there.
INSTANTIATE_TEST_SUITE_P(
    dwarf2, compiled,
    ::testing::Values(compiled_case{"lines-x86_64-v2", true}, compiled_case{"lines-x86_64-v3", true},
                      compiled_case{"lines-x86_64-v4", true}, compiled_case{"lines-mips-v2", true},
                      compiled_case{"lines-mips-v3", true}, compiled_case{"lines-mips-v4", true},
                      compiled_case{"lines-mips-high", false}),
    [](const auto &info) {
      std::string n = info.param.file;
      for (char &c : n)
        if (c == '-') c = '_';
      return n;
    });

// ---------------------------------------------------------------------------
// hand.elf: three units with hand-made line programs and entries.

TEST(dwarf2, hand_made_units_answer_each_address) {
  dwarf_file f(fixture_path("dwarf", "hand.elf"));
  ASSERT_NE(f.akix, nullptr);
  struct row {
    kix_vma offset;  // in .text, which starts at 0x1000
    bool found;
    const char *file;
    const char *function;
    unsigned int line;
    unsigned int discriminator;
  };
  const row rows[] = {
      {0x00, true, "/src/a.c", "outer", 1, 0},
      // The second sequence [0x1010, 0x1018) lies inside the first: dropped.
      {0x14, true, "/src/a.c", "deep", 10, 0},
      {0x1f, true, "/src/a.c", "inl", 10, 0},
      {0x25, true, "/src/inc/b.h", "outer", 20, 0},
      {0x35, true, "/usr/inc/c.h", "outer", 20, 3},
      {0x45, true, "/abs/d.c", "outer", 20, 0},
      {0x5f, true, "/abs/d.c", "outer", 20, 0},
      // Rows given out of address order: 0x1080, then 0x1060 and 0x1070.
      {0x65, true, "/src/a.c", "eq_second", 60, 0},
      {0x75, true, "/src/a.c", "two_ranges", 70, 0},
      {0x85, true, "/src/a.c", "two_ranges", 80, 0},
      // short_one's 0x10 bytes beat two_ranges' first range of 0x20 bytes,
      // even where the address lies in two_ranges' second range of 4.
      {0x8a, true, "/src/a.c", "short_one", 80, 0},
      {0x93, true, "/src/a.c", "short_one", 91, 0},
      {0x9f, true, "/src/a.c", "(null)", 91, 0},
      // The third sequence starts at 0x1098 but is trimmed to 0x10a0.
      {0xa0, true, "/src/a.c", "_Z4linkv", 600, 0},
      {0xc5, true, "/src/a.c", "(null)", 601, 0},
      {0xdf, true, "/src/a.c", "(null)", 601, 0},
      {0xe0, false, "(null)", "(null)", 0, 0},
      // Unit B: four operations per instruction of eight bytes.
      {0x20f, true, "a.c", "(null)", 1, 0},
      {0x210, true, "a.c", "(null)", 2, 0},
      {0x220, false, "(null)", "(null)", 0, 0},
      // Unit C: 64-bit DWARF, version 3.
      {0x310, true, "wide.c", "wide", 1, 0},
      {0x325, true, "wide.c", "wide", 5, 0},
  };
  for (const row &r : rows) {
    answer a = f.nearest(r.offset);
    EXPECT_EQ(a.found, r.found) << std::hex << r.offset;
    EXPECT_EQ(a.file, r.file) << std::hex << r.offset;
    EXPECT_EQ(a.function, r.function) << std::hex << r.offset;
    EXPECT_EQ(a.line, r.line) << std::hex << r.offset;
    EXPECT_EQ(a.discriminator, r.discriminator) << std::hex << r.offset;
  }
}

TEST(dwarf2, answers_stay_once_units_and_functions_are_searched_often) {
  dwarf_file f(fixture_path("dwarf", "hand.elf"));
  ASSERT_NE(f.akix, nullptr);
  // Unit A's nine function ranges nest three deep, share a range of equal
  // length and span two ranges of one function; unit B has no ranges until
  // its line program is read.  After a few searches the units and unit A's
  // functions are searched through indexes, and every answer must stay the
  // walk's.
  const struct {
    kix_vma offset;
    bool found;
    const char *function;
    unsigned int line;
  } rows[] = {
      {0x14, true, "deep", 10},      {0x1f, true, "inl", 10},        {0x05, true, "outer", 1},
      {0x65, true, "eq_second", 60}, {0x75, true, "two_ranges", 70}, {0x8a, true, "short_one", 80},
      {0x93, true, "short_one", 91}, {0x9f, true, "(null)", 91},     {0xa0, true, "_Z4linkv", 600},
      {0x60, true, "eq_second", 60}, {0x5f, true, "outer", 20},      {0x15, true, "deep", 10},
      {0x10, true, "inl", 10},       {0x94, true, "short_one", 91},  {0x88, true, "short_one", 80},
      {0xe0, false, "(null)", 0},    {0x20f, true, "(null)", 1},     {0x210, true, "(null)", 2},
      {0x220, false, "(null)", 0},   {0x310, true, "wide", 1},       {0x325, true, "wide", 5},
  };
  for (int round = 0; round < 3; round++)
    for (const auto &r : rows) {
      answer a = f.nearest(r.offset);
      EXPECT_EQ(a.found, r.found) << round << std::hex << " " << r.offset;
      EXPECT_EQ(a.function, r.function) << round << std::hex << " " << r.offset;
      EXPECT_EQ(a.line, r.line) << round << std::hex << " " << r.offset;
    }
  EXPECT_EQ(f.nearest(0x15).function, "deep");
  EXPECT_EQ(f.inliners(), (std::vector<std::string>{"/src/a.c:inl:33", "/src/inc/b.h:outer:12"}));
}

TEST(dwarf2, the_walk_over_units_skips_units_whose_ranges_miss_and_asks_those_without) {
  dwarf_file f(fixture_path("dwarf", "units-sparse.elf"));
  ASSERT_NE(f.akix, nullptr);
  const struct {
    kix_vma offset;
    bool found;
    const char *function;
    unsigned int line;
  } rows[] = {
      {0x005, true, "inside", 5},
      // Unit X's function outside lies beyond the unit's range; unit Y's
      // range holds the address, but Y has neither row nor function there.
      {0x035, false, "(null)", 0},
      // Unit R, without ranges, is asked and names its function.
      {0x105, true, "floating", 0},
      {0x205, true, "why", 9},
      {0x300, false, "(null)", 0},
  };
  // Enough rounds that the walk over the units is indexed.
  for (int round = 0; round < 8; round++)
    for (const auto &r : rows) {
      answer a = f.nearest(r.offset);
      EXPECT_EQ(a.found, r.found) << round << std::hex << " " << r.offset;
      EXPECT_EQ(a.function, r.function) << round << std::hex << " " << r.offset;
      EXPECT_EQ(a.line, r.line) << round << std::hex << " " << r.offset;
    }
}

TEST(dwarf2, inliner_chain_walks_outward_from_the_innermost_instance) {
  dwarf_file f(fixture_path("dwarf", "hand.elf"));
  ASSERT_NE(f.akix, nullptr);
  EXPECT_EQ(f.nearest(0x15).function, "deep");
  EXPECT_EQ(f.inliners(), (std::vector<std::string>{"/src/a.c:inl:33", "/src/inc/b.h:outer:12"}));
  EXPECT_EQ(f.nearest(0x11).function, "inl");
  EXPECT_EQ(f.inliners(), std::vector<std::string>{"/src/inc/b.h:outer:12"});
  // Outside the inlined code there is no chain, not even a stale one.
  EXPECT_EQ(f.nearest(0x15).function, "deep");
  EXPECT_EQ(f.nearest(0x05).function, "outer");
  EXPECT_TRUE(f.inliners().empty());
}

TEST(dwarf2, declaration_lines_of_functions_and_variables) {
  dwarf_file f(fixture_path("dwarf", "hand.elf"));
  ASSERT_NE(f.akix, nullptr);
  // More than 100 calls switch to the name tables; the answers stay.
  for (int i = 0; i < 150; i++) {
    answer outer = f.declaration(f.symbol("outer"));
    EXPECT_TRUE(outer.found);
    EXPECT_EQ(outer.file, "/src/a.c");
    EXPECT_EQ(outer.line, 5u);  // through DW_FORM_indirect
    answer gvar = f.declaration(f.symbol("gvar"));
    EXPECT_TRUE(gvar.found);
    EXPECT_EQ(gvar.file, "/src/a.c");
    EXPECT_EQ(gvar.line, 3u);
    // A thread-local location has no address to match.
    EXPECT_FALSE(f.declaration(f.symbol("tlsvar")).found);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(static_cast<dwarf2_debug *>(f.info)->info_hash_status, STASH_INFO_HASH_ON);
  // wide lives in the last unit, which no lookup has read yet: the tables
  // miss, the unit is read and asked directly; the next call finds it in
  // the tables.  Its entry has no declaration file or line.
  for (int i = 0; i < 2; i++) {
    answer wide = f.declaration(f.symbol("wide"));
    EXPECT_TRUE(wide.found);
    EXPECT_EQ(wide.file, "(null)");
    EXPECT_EQ(wide.line, 0u);
  }
  // A symbol read in the unit's section but at an address the unit does not
  // describe.
  asymbol moved = *f.symbol("gvar");
  moved.value += 4;
  EXPECT_FALSE(f.declaration(&moved).found);
}

// ---------------------------------------------------------------------------
// Small files, most of them damaged.

struct small_case {
  const char *file;
  bool found;
  const char *function;
  unsigned int line;
  const char *message;  // the one message expected, or none
};

class small_files : public ::testing::TestWithParam<small_case> {};

TEST_P(small_files, answer_or_fail_with_message) {
  const small_case &c = GetParam();
  kix_test::captured_errors messages;
  dwarf_file f(fixture_path("dwarf", c.file));
  ASSERT_NE(f.akix, nullptr);
  kix_set_error(kix_error_no_error);
  answer a = f.nearest(0);
  EXPECT_EQ(a.found, c.found);
  EXPECT_EQ(a.function, c.function);
  EXPECT_EQ(a.line, c.line);
  if (c.message != nullptr) {
    EXPECT_EQ(messages.texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  } else {
    EXPECT_TRUE(messages.empty()) << messages[0].text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    dwarf2, small_files,
    ::testing::Values(
        small_case{"small.elf", true, "f", 7, nullptr},
        small_case{
            "bad-version.elf", false, "(null)", 0,
            "Dwarf Error: found dwarf version '5', this reader only handles version 2, 3 and 4 information."},
        small_case{
            "addr-size-3.elf", false, "(null)", 0,
            "Dwarf Error: found address size '3', this reader can only handle address sizes '2', '4' and "
            "'8'."},
        small_case{
            "addr-size-16.elf", false, "(null)", 0,
            "Dwarf Error: found address size '16', this reader can not handle sizes greater than '8'."},
        small_case{"abbrev-zero.elf", false, "(null)", 0, "Dwarf Error: Bad abbrev number: 0."},
        small_case{"abbrev-missing.elf", false, "(null)", 0, "Dwarf Error: Could not find abbrev number 9."},
        small_case{"abbrev-offset.elf", false, "(null)", 0,
                   "Dwarf Error: Offset (4096) greater than or equal to .debug_abbrev size (27)."},
        small_case{"no-abbrev.elf", false, "(null)", 0, "Dwarf Error: Can't find .debug_abbrev section."},
        small_case{"child-abbrev-missing.elf", false, "(null)", 0,
                   "Dwarf Error: Could not find abbrev number 7."},
        small_case{"bad-form.elf", false, "(null)", 0, "Dwarf Error: Invalid or unhandled FORM value: 0x55."},
        small_case{"ranges-offset.elf", false, "(null)", 0,
                   "Dwarf Error: Offset (64) greater than or equal to .debug_ranges size (16)."},
        small_case{"line-version.elf", false, "(null)", 0, "Dwarf Error: Unhandled .debug_line version 5."},
        small_case{"line-max-ops.elf", false, "(null)", 0,
                   "Dwarf Error: Invalid maximum operations per instruction."},
        small_case{"line-bad-ext.elf", false, "(null)", 0, "Dwarf Error: mangled line number section."},
        // A line range of 0 cannot be divided by.
        small_case{"line-range-zero.elf", false, "(null)", 0, "Dwarf Error: mangled line number section."},
        small_case{"line-offset.elf", false, "(null)", 0,
                   "Dwarf Error: Offset (20480) greater than or equal to .debug_line size (56)."},
        // Data that runs past its end: the read stops there.
        small_case{"string-past-end.elf", false, "(null)", 0, nullptr},
        small_case{"abbrev-cut.elf", false, "(null)", 0, nullptr},
        small_case{"line-past-end.elf", false, "(null)", 0, nullptr},
        small_case{"line-header-cut.elf", false, "(null)", 0, nullptr},
        // A unit length beyond the data is read up to the end of the data.
        small_case{"length-past-end.elf", true, "f", 7, nullptr},
        // 200000 indirect forms in a row before the value.
        small_case{"indirect-chain.elf", true, "f", 7, nullptr},
        // Without a line program a unit gives no function either.
        small_case{"no-stmt-list.elf", false, "(null)", 0, nullptr},
        small_case{"nodwarf.elf", false, "(null)", 0, nullptr},
        // The debug link names linked.debug beside it.
        small_case{"stripped.elf", true, "f", 7, nullptr},
        // The function's name is a text of the alternate debug file; when
        // that file is missing the function has no name.
        small_case{"alt.elf", true, "from_alt", 7, nullptr},
        small_case{"missing-alt.elf", true, "(null)", 7, nullptr}),
    [](const auto &info) {
      std::string n = info.param.file;
      for (char &c : n)
        if (c == '-' || c == '.') c = '_';
      return n;
    });

TEST(dwarf2, units_of_several_information_sections) {
  dwarf_file f(fixture_path("dwarf", "linkonce.elf"));
  ASSERT_NE(f.akix, nullptr);
  answer g = f.nearest(0x25);
  EXPECT_TRUE(g.found);
  EXPECT_EQ(g.file, "/w/g.c");
  EXPECT_EQ(g.function, "g");
  EXPECT_EQ(g.line, 3u);
  answer a = f.nearest(0x05);
  EXPECT_EQ(a.function, "f");
  EXPECT_EQ(a.line, 7u);
  EXPECT_FALSE(f.nearest(0x15).found);
}

TEST(dwarf2, separate_debug_file_names_its_own_directory) {
  dwarf_file f(fixture_path("dwarf", "stripped.elf"));
  ASSERT_NE(f.akix, nullptr);
  answer a = f.nearest(4);
  EXPECT_EQ(a.file, "/linked/s.c");
  EXPECT_EQ(a.line, 7u);
}

TEST(dwarf2, compressed_sections_are_read_under_their_zdebug_names) {
  dwarf_file f(fixture_path("dwarf", "zdebug.elf"), KIX_DECOMPRESS);
  ASSERT_NE(f.akix, nullptr);
  answer a = f.nearest(4);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.file, "/z/s.c");
  EXPECT_EQ(a.function, "f");
  EXPECT_EQ(a.line, 7u);
}

TEST(dwarf2, a_file_without_dwarf_keeps_failing_quietly) {
  kix_test::captured_errors messages;
  dwarf_file f(fixture_path("dwarf", "nodwarf.elf"));
  ASSERT_NE(f.akix, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(f.nearest(i).found);
  EXPECT_NE(f.info, nullptr);
  EXPECT_TRUE(messages.empty());
}

TEST(dwarf2, compilation_directory_host_prefix) {
  const struct {
    const char *file;
    const char *name;
  } cases[] = {
      {"comp-dir-host.elf", "/src/s.c"},    // srv.:/src
      {"comp-dir-colon.elf", ":/src/s.c"},  // ':' first
      {"comp-dir-nodot.elf", "srv:/src/s.c"},
  };
  for (const auto &c : cases) {
    dwarf_file f(fixture_path("dwarf", c.file));
    ASSERT_NE(f.akix, nullptr);
    EXPECT_EQ(f.nearest(0).file, c.name) << c.file;
  }
}

TEST(dwarf2, bad_file_numbers_give_unknown) {
  kix_test::captured_errors messages;
  dwarf_file f(fixture_path("dwarf", "line-bad-file.elf"));
  ASSERT_NE(f.akix, nullptr);
  EXPECT_EQ(f.nearest(0).file, "/w/s.c");
  // File 9 of one is reported; file 0 is not.
  EXPECT_EQ(messages.texts(),
            std::vector<std::string>{"Dwarf Error: mangled line number section (bad file number)."});
  answer a = f.nearest(4);
  EXPECT_EQ(a.file, "<unknown>");
  EXPECT_EQ(a.line, 7u);
  EXPECT_EQ(f.nearest(8).file, "<unknown>");
  EXPECT_EQ(messages.size(), 1u);
}

TEST(dwarf2, reference_cycles_and_fan_out_end_quickly) {
  for (const char *file : {"declref-cycle.elf", "ref-past-end.elf"}) {
    dwarf_file f(fixture_path("dwarf", file));
    ASSERT_NE(f.akix, nullptr);
    auto start = std::chrono::steady_clock::now();
    answer a = f.nearest(0);
    answer b = f.nearest(8);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << file;
    EXPECT_TRUE(a.found) << file;
    EXPECT_EQ(a.function, "(null)") << file;
    EXPECT_EQ(a.line, 7u) << file;
    EXPECT_EQ(b.line, 7u) << file;
  }
}

// Every byte of every debug section damaged in turn: each lookup must end
// (found or not) without reading outside its data, which the sanitizer
// build checks.
struct mutation_case {
  const char *file;
  std::vector<kix_vma> offsets;  // in .text
  const char *symbol;
};

class damaged_bytes : public ::testing::TestWithParam<mutation_case> {};

TEST_P(damaged_bytes, never_break_a_lookup) {
  std::string path = fixture_path("dwarf", GetParam().file);
  std::vector<unsigned char> image;
  {
    std::FILE *in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    int ch;
    while ((ch = std::fgetc(in)) != EOF) image.push_back(static_cast<unsigned char>(ch));
    std::fclose(in);
  }
  struct span {
    std::size_t pos, size;
  };
  std::vector<span> spans;
  {
    dwarf_file f(path);
    ASSERT_NE(f.akix, nullptr);
    for (const char *name : {".debug_info", ".debug_abbrev", ".debug_line", ".debug_ranges", ".debug_str"})
      if (asection *sec = f.section(name))
        spans.push_back({static_cast<std::size_t>(sec->filepos), static_cast<std::size_t>(sec->size)});
  }
  ASSERT_GE(spans.size(), 3u);
  const char *tmpdir = std::getenv("TMPDIR");
  std::string mutant = std::string(tmpdir != nullptr ? tmpdir : "/tmp") + "/dwarf2_test_mutant_" +
                       std::to_string(static_cast<long>(getpid())) + ".elf";
  kix_test::captured_errors messages;
  int opened = 0;
  for (const span &sp : spans)
    for (std::size_t i = 0; i < sp.size; i++)
      for (unsigned char value : {0xffu, 0x80u}) {
        std::vector<unsigned char> copy = image;
        copy[sp.pos + i] = value;
        std::FILE *out = std::fopen(mutant.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(copy.data(), 1, copy.size(), out);
        std::fclose(out);
        dwarf_file f(mutant);
        if (f.akix == nullptr) continue;
        opened++;
        for (kix_vma off : GetParam().offsets) {
          f.nearest(off);
          f.inliners();
        }
        if (asymbol *sym = f.symbol(GetParam().symbol)) f.declaration(sym);
      }
  std::remove(mutant.c_str());
  EXPECT_GT(opened, 0);
}

INSTANTIATE_TEST_SUITE_P(
    dwarf2, damaged_bytes,
    ::testing::Values(mutation_case{"hand.elf", {0x15, 0x93, 0xa0, 0x210, 0x310}, "outer"},
                      mutation_case{"lines-mips-v2", {0x0, 0x64, 0x98}, "counter"}),
    [](const auto &info) { return info.index == 0 ? "hand" : "mips"; });

// ---------------------------------------------------------------------------
// Relocatable objects: loaded sections get distinct addresses during a
// lookup and 0 again afterwards.

TEST(dwarf2, sections_of_a_relocatable_object_are_placed_during_a_lookup) {
  dwarf_file f(fixture_path("dwarf", "placed.o"));
  ASSERT_NE(f.akix, nullptr);
  const struct {
    const char *section;
    kix_vma offset;
    const char *function;
    unsigned int line;
  } cases[] = {
      {".text", 4, "in_text", 1},      // placed at 0
      {".data", 4, "in_data", 2},      // 0x10
      {".rodata", 2, "in_rodata", 3},  // 0x18: 0x18 rounded up to 8
      {".data", 0, "in_data", 2},
  };
  for (const auto &c : cases) {
    answer a = f.nearest(f.section(c.section), c.offset);
    EXPECT_TRUE(a.found) << c.section;
    EXPECT_EQ(a.function, c.function) << c.section;
    EXPECT_EQ(a.line, c.line) << c.section;
    for (const char *name : {".text", ".data", ".rodata", ".bss"})
      EXPECT_EQ(f.section(name)->vma, 0u) << name;
  }
}

// ---------------------------------------------------------------------------
// Lower layers on a unit made by hand.

struct fake_unit {
  dwarf_file f;
  dwarf2_debug stash{};
  comp_unit unit{};
  explicit fake_unit(const char *file = "small.elf") : f(fixture_path("dwarf", file)) {
    unit.akix = f.akix;
    unit.stash = &stash;
    unit.addr_size = 8;
    unit.offset_size = 4;
    unit.version = 4;
    stash.debug_sections = dwarf_debug_sections;
    stash.kix_ptr = f.akix;
  }
  ~fake_unit() { free_arange_index(&unit); }
  std::vector<std::pair<kix_vma, kix_vma>> ranges() {
    std::vector<std::pair<kix_vma, kix_vma>> out;
    if (unit.arange.high == 0) return out;
    for (arange *a = &unit.arange; a != nullptr; a = a->next) out.push_back({a->low, a->high});
    return out;
  }
};

TEST(dwarf2, ranges_merge_when_they_touch) {
  using ranges = std::vector<std::pair<kix_vma, kix_vma>>;
  const struct {
    ranges added;
    ranges expected;
  } cases[] = {
      {{{0x10, 0x20}, {0x20, 0x30}}, {{0x10, 0x30}}},
      {{{0x10, 0x20}, {0x40, 0x40}}, {{0x10, 0x20}}},
      {{{0x20, 0x30}, {0x10, 0x20}}, {{0x10, 0x30}}},
      // A range that touches nothing goes right after the first record.
      {{{0x10, 0x20}, {0x50, 0x60}, {0x80, 0x90}}, {{0x10, 0x20}, {0x80, 0x90}, {0x50, 0x60}}},
      {{{0x10, 0x20}, {0x50, 0x60}, {0x60, 0x70}}, {{0x10, 0x20}, {0x50, 0x70}}},
  };
  for (const auto &c : cases) {
    fake_unit u;
    ASSERT_NE(u.f.akix, nullptr);
    for (auto [low, high] : c.added) ASSERT_TRUE(arange_add(&u.unit, &u.unit.arange, low, high));
    EXPECT_EQ(u.ranges(), c.expected);
  }
}

TEST(dwarf2, long_range_lists_merge_as_the_walk_in_list_order_does) {
  fake_unit u;
  ASSERT_NE(u.f.akix, nullptr);
  using ranges = std::vector<std::pair<kix_vma, kix_vma>>;
  // Enough records that the list is indexed by the ends of its records.
  ranges added = {{0x10, 0x20}};
  for (kix_vma i = 1; i <= 10; i++) added.push_back({i * 0x100, i * 0x100 + 0x10});
  added.insert(added.end(), {
                                {0x220, 0x230},
                                // Touches [0x200, 0x210) and [0x220, 0x230): the newer
                                // record stands first in the list and is extended.
                                {0x210, 0x220},
                                {0x510, 0x520},
                                {0xf0, 0x100},
                                {0x20, 0x30},
                                // [0x500, 0x510) has grown to 0x520 and touches this no more.
                                {0x510, 0x518},
                            });
  for (auto [low, high] : added) ASSERT_TRUE(arange_add(&u.unit, &u.unit.arange, low, high));
  const ranges expected = {{0x10, 0x30},   {0x510, 0x518}, {0x210, 0x230}, {0xa00, 0xa10}, {0x900, 0x910},
                           {0x800, 0x810}, {0x700, 0x710}, {0x600, 0x610}, {0x500, 0x520}, {0x400, 0x410},
                           {0x300, 0x310}, {0x200, 0x210}, {0xf0, 0x110}};
  EXPECT_EQ(u.ranges(), expected);
  const struct {
    kix_vma addr;
    bool inside;
  } lookups[] = {{0x10, true},  {0x2f, true},   {0x30, false}, {0xef, false}, {0xf0, true},
                 {0x10f, true}, {0x110, false}, {0x215, true}, {0x51f, true}, {0x520, false},
                 {0xa0f, true}, {0xa10, false}, {0, false},    {~0ull, false}};
  for (const auto &l : lookups) EXPECT_EQ(comp_unit_contains_address(&u.unit, l.addr), l.inside) << l.addr;
  // A range added after the lookups is found too.
  ASSERT_TRUE(arange_add(&u.unit, &u.unit.arange, 0x5000, 0x5010));
  EXPECT_TRUE(comp_unit_contains_address(&u.unit, 0x5008));
}

TEST(dwarf2, range_list_base_entries_on_signed_and_unsigned_targets) {
  // Base entry to 0x1000, then [0x10, 0x20) and [0x30, 0x38) from it; a
  // pair of all-ones is an ordinary range; then the end of the list.
  const struct {
    const char *file;  // MIPS big-endian (signed addresses) or x86-64
    std::vector<unsigned char> list;
  } cases[] = {
      {"lines-mips-v4", {0xff, 0xff, 0xff, 0xff, 0, 0, 0x10, 0,    0, 0, 0, 0x10, 0, 0, 0, 0x20,
                         0,    0,    0,    0x30, 0, 0, 0,    0x38, 0, 0, 0, 0,    0, 0, 0, 0}},
      {"small.elf", {0xff, 0xff, 0xff, 0xff, 0,    0x10, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 0, 0,
                     0x30, 0,    0,    0,    0x38, 0,    0, 0, 0,    0, 0, 0, 0,    0, 0, 0}},
  };
  for (const auto &c : cases) {
    fake_unit u(c.file);
    ASSERT_NE(u.f.akix, nullptr);
    u.unit.addr_size = 4;
    u.unit.base_address = 0x500;
    std::vector<unsigned char> list = c.list;
    u.stash.dwarf_ranges_buffer = list.data();
    u.stash.dwarf_ranges_size = list.size();
    EXPECT_TRUE(read_rangelist(&u.unit, &u.unit.arange, 0)) << c.file;
    EXPECT_EQ(u.ranges(), (std::vector<std::pair<kix_vma, kix_vma>>{{0x1010, 0x1020}, {0x1030, 0x1038}}))
        << c.file;
  }
}

TEST(dwarf2, section_offsets_must_lie_inside_the_section) {
  kix_test::captured_errors messages;
  fake_unit u;
  ASSERT_NE(u.f.akix, nullptr);
  kix_byte *buffer = nullptr;
  kix_size_type size = 0;
  const dwarf_debug_section *abbrev = &dwarf_debug_sections[debug_abbrev];
  EXPECT_TRUE(read_section(u.f.akix, abbrev, nullptr, 26, &buffer, &size));
  EXPECT_EQ(size, 27u);
  EXPECT_FALSE(read_section(u.f.akix, abbrev, nullptr, 27, &buffer, &size));
  EXPECT_EQ(
      messages.texts(),
      std::vector<std::string>{"Dwarf Error: Offset (27) greater than or equal to .debug_abbrev size (27)."});
  std::free(buffer);

  // An empty section takes offset 0.
  dwarf_file alt(fixture_path("dwarf", "alt.debug"));
  ASSERT_NE(alt.akix, nullptr);
  buffer = nullptr;
  EXPECT_TRUE(read_section(alt.akix, &dwarf_debug_sections[debug_info], nullptr, 0, &buffer, &size));
  EXPECT_EQ(size, 0u);
  std::free(buffer);
}

TEST(dwarf2, attribute_forms) {
  const struct {
    std::vector<unsigned char> bytes;
    unsigned int form;
    std::uint64_t value;
    int consumed;  // -1: the read fails
  } cases[] = {
      {{0x16, 0x0f, 0xe5, 0x8e, 0x26}, DW_FORM_indirect, 624485, 5},  // indirect, then udata
      {{0x7f}, DW_FORM_sdata, static_cast<std::uint64_t>(-1), 1},
      {{0x34, 0x12}, DW_FORM_data2, 0x1234, 2},
      {{0x78, 0x56, 0x34, 0x12}, DW_FORM_sec_offset, 0x12345678, 4},
      {{0xaa}, DW_FORM_flag_present, 1, 0},
      {{0x01, 0x02, 0x03}, DW_FORM_data4, 0, -1},  // cut short
      {{0x80, 0x80}, DW_FORM_udata, 0, -1},        // LEB128 past the end
      {{0x05, 0x01}, DW_FORM_block1, 0, -1},       // block past the end
      {{'a', 'b'}, DW_FORM_string, 0, -1},         // text without its NUL
      {{0x16}, DW_FORM_indirect, 0, -1},
  };
  for (const auto &c : cases) {
    fake_unit u;
    ASSERT_NE(u.f.akix, nullptr);
    attribute attr{};
    const kix_byte *start = c.bytes.data();
    const kix_byte *end = start + c.bytes.size();
    const kix_byte *after = read_attribute_value(&attr, c.form, &u.unit, start, end);
    if (c.consumed < 0) {
      EXPECT_EQ(after, nullptr) << c.form;
      continue;
    }
    ASSERT_NE(after, nullptr) << c.form;
    EXPECT_EQ(after - start, c.consumed) << c.form;
    EXPECT_EQ(attr.u.val, c.value) << c.form;
  }

  fake_unit u;
  ASSERT_NE(u.f.akix, nullptr);
  const unsigned char bytes[] = {0x00, 'x', 0x00, 0x03, 0x09, 0x08, 0x07};
  attribute attr{};
  // An empty text reads as none.
  const kix_byte *p = read_attribute_value(&attr, DW_FORM_string, &u.unit, bytes, bytes + sizeof bytes);
  EXPECT_EQ(p, bytes + 1);
  EXPECT_EQ(attr.u.str, nullptr);
  p = read_attribute_value(&attr, DW_FORM_string, &u.unit, p, bytes + sizeof bytes);
  EXPECT_STREQ(attr.u.str, "x");
  p = read_attribute_value(&attr, DW_FORM_block1, &u.unit, p, bytes + sizeof bytes);
  EXPECT_EQ(p, bytes + sizeof bytes);
  EXPECT_EQ(attr.u.blk.size, 3u);
  EXPECT_EQ(attr.u.blk.data, bytes + 4);
}

TEST(dwarf2, file_names_from_directories_and_compilation_directory) {
  fake_unit u;
  ASSERT_NE(u.f.akix, nullptr);
  line_info_table table{};
  const char *dirs[] = {"inc", "/usr/inc"};
  fileinfo files[] = {{"src/a.c", 1, 0, 0}, {"src/a.c", 2, 0, 0}, {"/abs/x.c", 1, 0, 0}, {"c:x.c", 0, 0, 0},
                      {"bare.c", 0, 0, 0},  {"far.c", 7, 0, 0},   {nullptr, 0, 0, 0}};
  table.dirs = dirs;
  table.num_dirs = 2;
  table.files = files;
  table.num_files = 7;
  const struct {
    const char *comp_dir;
    unsigned int file;
    const char *name;
  } cases[] = {
      {"/home", 1, "/home/inc/src/a.c"}, {"/home", 2, "/usr/inc/src/a.c"},
      {"/home", 3, "/abs/x.c"},          {"/home", 4, "c:x.c"},
      {"/home", 5, "/home/bare.c"},      {"/home", 6, "/home/far.c"},  // a directory index past the table
      {nullptr, 1, "inc/src/a.c"},       {nullptr, 5, "bare.c"},
      {"/home", 7, "<unknown>"},  // an entry with an empty name
      {"/home", 0, "<unknown>"},
  };
  kix_test::captured_errors messages;
  for (const auto &c : cases) {
    table.comp_dir = c.comp_dir;
    char *name = concat_filename(&table, c.file);
    EXPECT_STREQ(name, c.name) << c.file;
    std::free(name);
  }
  EXPECT_TRUE(messages.empty());
  char *name = concat_filename(&table, 8);
  EXPECT_STREQ(name, "<unknown>");
  std::free(name);
  EXPECT_EQ(messages.texts(),
            std::vector<std::string>{"Dwarf Error: mangled line number section (bad file number)."});
}

TEST(dwarf2, section_name_table) {
  EXPECT_STREQ(dwarf_debug_sections[debug_info].uncompressed_name, ".debug_info");
  EXPECT_STREQ(dwarf_debug_sections[debug_info_alt].compressed_name, ".zdebug_info");
  EXPECT_STREQ(dwarf_debug_sections[debug_str_alt].uncompressed_name, ".debug_str");
  EXPECT_STREQ(dwarf_debug_sections[debug_srcinfo].compressed_name, ".zebug_srcinfo");
  EXPECT_STREQ(dwarf_debug_sections[debug_weaknames].uncompressed_name, ".debug_weaknames");
  EXPECT_EQ(dwarf_debug_sections[debug_max].uncompressed_name, nullptr);
  EXPECT_EQ(dwarf_debug_sections[debug_max].compressed_name, nullptr);
}

}  // namespace

namespace {

TEST(dwarf2, a_section_the_file_cannot_hold_is_refused_once) {
  // str-3g.elf (tests/fixtures/dwarf-sizes/gen_sizes.py) gives .debug_str
  // a size of 3 GiB in a file of a few kilobytes.
  dwarf_file f(fixture_path("dwarf-sizes", "str-3g.elf"));
  ASSERT_NE(f.akix, nullptr);
  asymbol *add_one = f.symbol("add_one");
  ASSERT_NE(add_one, nullptr);
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    // The row at the function's address still answers, without names.
    answer a = f.nearest(add_one->section, add_one->value);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.line, 7u);
    EXPECT_EQ(a.function, "(null)");
    auto stash = static_cast<dwarf2_debug *>(f.info);
    ASSERT_NE(stash, nullptr);
    EXPECT_TRUE(stash->refused[debug_str]);
    EXPECT_EQ(stash->dwarf_str_buffer, nullptr);
  }
}

}  // namespace
