// Source lines from the ECOFF debug data of ".mdebug" over the objects
// made by tests/fixtures/mdebug/gen_mdebug.py (its header lists the
// tables), and the record conversions of the two layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ecoff-kix.h"
#include "elfxx-mips.h"
#include "kix_test_support.h"

namespace {

class MdebugFile : public kix_test::text_object {
 public:
  explicit MdebugFile(const std::string &name) : text_object(kix_test::fixture_path("mdebug", name)) {}

  struct answer {
    bool found = false;
    std::string file, func;
    bool has_file = false, has_func = false;
    unsigned line = 0;
  };
  answer lookup(kix_vma offset) {
    answer a;
    const char *file = nullptr, *func = nullptr;
    unsigned line = 0;
    a.found = get()->xvec->_kix_find_nearest_line(get(), text(), syms(), offset, &file, &func, &line);
    a.has_file = file != nullptr;
    a.has_func = func != nullptr;
    if (file) a.file = file;
    if (func) a.func = func;
    a.line = line;
    return a;
  }
};

// One address, the answer the tables of gen_mdebug.py give for it.
struct line_case {
  kix_vma pc;
  const char *file;  // none: no file name
  const char *func;  // none: no function name
  unsigned line;
};

const line_case line_cases[] = {
    {0x00, "one.c", "alpha", 10},        // first entry, delta 0
    {0x14, "one.c", "alpha", 11},        // second entry of alpha
    {0x20, "one.c", "beta", 25},         // extended delta +5
    {0x5c, "one.c", "beta", 25},         // last instruction of beta's entry
    {0x6c, "two.c", "gamma", 11},        // 0x13: line 11 for 16 bytes
    {0x74, "two.c", "gamma", 9},         // extended delta -2
    {0x80, "/src/three.c", "delta", 0},  // stabs: function found, no line yet
    {0x8c, "/src/three.c", "delta", 7},  // label of line 7 at 0x88
    {0xb0, "/src/three.c", "delta", 9},  // the later label wins
    {0xc0, nullptr, nullptr, 40},        // rss -1, isym -1: no names, lnLow
};

}  // namespace

class MdebugLines : public ::testing::TestWithParam<const char *> {};

// Each address on a fresh descriptor, so that no answer comes from the
// range an earlier one left in the cache.
TEST_P(MdebugLines, AddressToFileFunctionLine) {
  for (const line_case &c : line_cases) {
    SCOPED_TRACE(c.pc);
    MdebugFile f(GetParam());
    ASSERT_NE(f.get(), nullptr);
    ASSERT_NE(f.text(), nullptr);
    auto a = f.lookup(c.pc);
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.has_file, c.file != nullptr);
    if (c.file) {
      EXPECT_EQ(a.file, c.file);
    }
    EXPECT_EQ(a.has_func, c.func != nullptr);
    if (c.func) {
      EXPECT_EQ(a.func, c.func);
    }
    EXPECT_EQ(a.line, c.line);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MdebugLines,
                         ::testing::Values("mdebug-be32.o", "mdebug-le32.o", "mdebug-be64.o",
                                           "mdebug-le64.o"));

TEST(MdebugCache, CoversTheLineEntryOfTheAnswer) {
  MdebugFile f("mdebug-be32.o");
  ASSERT_NE(f.get(), nullptr);
  ASSERT_TRUE(f.lookup(0x6c).found);
  mips_elf_find_line *fi = mips_elf_tdata(f.get())->find_line_info;
  ASSERT_NE(fi, nullptr);
  EXPECT_EQ(fi->i.cache.sect, f.text());
  EXPECT_EQ(fi->i.cache.start, 0x6cu);
  EXPECT_EQ(fi->i.cache.stop, 0x70u);
  ASSERT_TRUE(f.lookup(0x74).found);
  EXPECT_EQ(fi->i.cache.start, 0x74u);
  EXPECT_EQ(fi->i.cache.stop, 0xb0u);
  // A hit inside the range answers from the cache, even at 0x8c where
  // the stabs file begins: gamma's second entry claims 16 instructions.
  auto a = f.lookup(0x8c);
  EXPECT_EQ(a.func, "gamma");
  EXPECT_EQ(a.line, 9u);
  EXPECT_EQ(fi->i.cache.start, 0x74u);
  // Stabs answers cover nothing, so the next call searches again.
  a = f.lookup(0xb0);
  EXPECT_EQ(a.func, "delta");
  EXPECT_EQ(fi->i.cache.start, 0xb0u);
  EXPECT_EQ(fi->i.cache.stop, 0xb0u);
  a = f.lookup(0xb0);
  EXPECT_EQ(a.func, "delta");
  EXPECT_EQ(a.line, 9u);
}

// Without ".mdebug", or when it holds nothing for the address, the generic
// chain answers from the ELF symbols; when ".mdebug" cannot be read the
// answer is that nothing is known, every time.
TEST(MdebugFallback, Rules) {
  const struct {
    const char *name;
    bool found;
  } cases[] = {
      {"nomdebug.o", true}, {"empty.o", true},       {"line-past-eof.o", false},
      {"short.o", false},   {"huge-count.o", false}, {"negative.o", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MdebugFile f(c.name);
    ASSERT_NE(f.get(), nullptr);
    for (int round = 0; round < 2; round++) {
      auto a = f.lookup(0x24);
      EXPECT_EQ(a.found, c.found);
      if (c.found) {
        EXPECT_EQ(a.file, "fallback.c");
        EXPECT_EQ(a.func, "beta");
        EXPECT_EQ(a.line, 0u);
      }
    }
    if (!c.found) {
      EXPECT_EQ(mips_elf_tdata(f.get())->find_line_info, nullptr);
    }
  }
}

// File 0 claims 50 procedures (the walk stops at the end of the table) and
// a name far past its strings.
TEST(MdebugFallback, IndexesPastTheirTables) {
  MdebugFile f("bad-index.o");
  ASSERT_NE(f.get(), nullptr);
  auto a = f.lookup(0x04);
  ASSERT_TRUE(a.found);
  EXPECT_FALSE(a.has_file);
  EXPECT_EQ(a.func, "alpha");
  EXPECT_EQ(a.line, 10u);
}

TEST(MdebugRead, EmptyHeaderAndTablePastTheFile) {
  {
    MdebugFile f("empty.o");
    ASSERT_NE(f.get(), nullptr);
    ecoff_debug_info d;
    ASSERT_TRUE(_kix_mips_elf_read_ecoff_info(f.get(), kix_get_section_by_name(f.get(), ".mdebug"), &d));
    EXPECT_EQ(d.symbolic_header.magic, 0x7009);
    const void *tables[] = {d.line,         d.external_dnr, d.external_pdr, d.external_sym,
                            d.external_opt, d.external_aux, d.ss,           d.ssext,
                            d.external_fdr, d.external_rfd, d.external_ext, d.fdr};
    for (const void *t : tables) EXPECT_EQ(t, nullptr);
  }
  {
    MdebugFile f("line-past-eof.o");
    ASSERT_NE(f.get(), nullptr);
    ecoff_debug_info d;
    EXPECT_FALSE(_kix_mips_elf_read_ecoff_info(f.get(), kix_get_section_by_name(f.get(), ".mdebug"), &d));
    EXPECT_EQ(d.line, nullptr);
    EXPECT_EQ(d.external_pdr, nullptr);
  }
}

// The record conversions: the four bytes of a symbol's bit area, the
// optimisation entry's 24-bit value, and in-out round trips of both layouts.
TEST(EcoffSwap, BitAreasFollowTheByteOrder) {
  MdebugFile be("mdebug-be32.o"), le("mdebug-le32.o");
  ASSERT_NE(be.get(), nullptr);
  ASSERT_NE(le.get(), nullptr);
  const unsigned char raw[12] = {0, 0, 0, 1, 0, 0, 0, 2, 0x18, 0xa0, 0x00, 0x05};
  SYMR s;
  mips_elf32_ecoff_debug_swap.swap_sym_in(be.get(), raw, &s);
  EXPECT_EQ(s.st, 6u);
  EXPECT_EQ(s.sc, 5u);
  EXPECT_EQ(s.reserved, 0u);
  EXPECT_EQ(s.index, 5u);
  EXPECT_EQ(s.iss, 1);
  EXPECT_EQ(s.value, 2u);
  mips_elf32_ecoff_debug_swap.swap_sym_in(le.get(), raw, &s);
  EXPECT_EQ(s.st, 24u);
  EXPECT_EQ(s.sc, 0u);
  EXPECT_EQ(s.reserved, 0u);
  EXPECT_EQ(s.index, 0x500au);
  EXPECT_EQ(s.iss, 0x01000000);

  OPTR o{};
  o.ot = 3;
  o.value = 0x123456;
  o.rndx.rfd = 0xabc;
  o.rndx.index = 0x12345;
  o.offset = 0x11223344;
  unsigned char ext[12];
  mips_elf32_ecoff_debug_swap.swap_opt_out(be.get(), &o, ext);
  const unsigned char want[12] = {3, 0x12, 0x34, 0x56, 0xab, 0xc1, 0x23, 0x45, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(std::memcmp(ext, want, 12), 0);
  OPTR back;
  mips_elf32_ecoff_debug_swap.swap_opt_in(be.get(), ext, &back);
  EXPECT_EQ(back.value, 0x123456u);
  EXPECT_EQ(back.offset, 0x11223344u);
  EXPECT_EQ(back.rndx.rfd, 0xabcu);
  EXPECT_EQ(back.rndx.index, 0x12345u);
}

TEST(EcoffSwap, RoundTripsOfBothLayouts) {
  MdebugFile be("mdebug-be64.o"), le("mdebug-le32.o");
  ASSERT_NE(be.get(), nullptr);
  ASSERT_NE(le.get(), nullptr);
  const struct {
    kix *akix;
    const ecoff_debug_swap *swap;
  } cases[] = {{be.get(), &mips_elf64_ecoff_debug_swap},
               {le.get(), &mips_elf32_ecoff_debug_swap},
               {be.get(), &mips_elf32_ecoff_debug_swap},
               {le.get(), &mips_elf64_ecoff_debug_swap}};
  for (const auto &c : cases) {
    unsigned char buf[144];
    FDR f{};
    f.adr = static_cast<uint64_t>(-0x100);
    f.rss = 7;
    f.ipdFirst = 3;
    f.cpd = 2;
    f.lang = 21;
    f.fBigendian = 1;
    f.glevel = 2;
    f.cbLine = 9;
    c.swap->swap_fdr_out(c.akix, &f, buf);
    FDR g;
    c.swap->swap_fdr_in(c.akix, buf, &g);
    EXPECT_EQ(g.adr, f.adr);
    EXPECT_EQ(g.rss, 7);
    EXPECT_EQ(g.ipdFirst, 3);
    EXPECT_EQ(g.cpd, 2);
    EXPECT_EQ(g.lang, 21u);
    EXPECT_EQ(g.fMerge, 0u);
    EXPECT_EQ(g.fBigendian, 1u);
    EXPECT_EQ(g.glevel, 2u);
    EXPECT_EQ(g.cbLine, 9);

    EXTR e{};
    e.weakext = 1;
    e.ifd = -2;
    e.asym.iss = 5;
    e.asym.st = 6;
    e.asym.sc = 1;
    e.asym.index = 0xfffff;
    c.swap->swap_ext_out(c.akix, &e, buf);
    EXTR x;
    c.swap->swap_ext_in(c.akix, buf, &x);
    EXPECT_EQ(x.weakext, 1u);
    EXPECT_EQ(x.jmptbl, 0u);
    EXPECT_EQ(x.ifd, -2);
    EXPECT_EQ(x.asym.iss, 5);
    EXPECT_EQ(x.asym.st, 6u);
    EXPECT_EQ(x.asym.index, 0xfffffu);
  }
  // The 64-bit procedure's profiling bit sits in the 16-bit area at 57.
  unsigned char pdr[64] = {};
  PDR p{};
  p.prof = 1;
  p.lnLow = 10;
  mips_elf64_ecoff_debug_swap.swap_pdr_out(be.get(), &p, pdr);
  EXPECT_EQ(pdr[57], 0x20);
  EXPECT_EQ(pdr[58], 0x00);
  PDR q;
  mips_elf64_ecoff_debug_swap.swap_pdr_in(le.get(), pdr, &q);
  EXPECT_EQ(q.prof, 0u);
  EXPECT_EQ(q.reserved, 0x20u >> 3);
}
