// Complex relocations: expressions in the names of STT_RELC/STT_SRELC
// symbols, evaluated against a small output with one defined symbol, and
// relocations whose field layout is packed in the addend, applied to words
// of both byte orders.  Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

using kix_test::captured_errors;

class ComplexTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    output = kix_openw("out.o", "elf32-big");
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(kix_set_format(output, kix_object));
    text = kix_make_section_with_flags(output, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS);
    ASSERT_NE(text, nullptr);
    text->vma = 0x400000;
    text->size = 0x100;
    text->output_section = text;
    info.hash = _kix_generic_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
    kix_link_hash_entry *h = kix_link_hash_lookup(info.hash, "foo", true, true, false);
    ASSERT_NE(h, nullptr);
    h->type = kix_link_hash_defined;
    h->u.def.section = text;
    h->u.def.value = 0x20;
    flinfo.info = &info;
    flinfo.output_kix = output;
  }
  void TearDown() override {
    _kix_generic_link_hash_table_free(info.hash);
    // Nothing was written: the output is only closed.
    kix_close_all_done(output);
    ScratchDirTest::TearDown();
  }

  // Evaluates TEXT at dot 0x1000; *END gets what is left of the text.
  bool eval(const std::string &text_in, kix_vma *value, bool signed_p = false, std::string *rest = nullptr) {
    const char *p = text_in.c_str();
    const bool ok = eval_symbol(value, &p, output, &flinfo, 0x1000, nullptr, 0, signed_p);
    if (rest != nullptr) *rest = p;
    return ok;
  }

  kix *output = nullptr;
  asection *text = nullptr;
  kix_link_info info{};
  elf_final_link_info flinfo{};
};

TEST_F(ComplexTest, ExpressionsEvaluateToTheirValues) {
  struct row {
    const char *text;
    bool signed_p;
    kix_vma value;
  };
  const row rows[] = {
      {".", false, 0x1000},
      {"#10", false, 0x10},
      // A constant wider than 32 bits saturates.
      {"#123456789", false, 0xffffffff},
      // "+", ":", a symbol of three letters, a separator, the constant 4.
      {"+:s3:foo,#4", false, 0x400024},
      {"-:.,#1", false, 0xfff},
      {"0-#1", false, ~kix_vma{0}},
      {"~#0", false, ~kix_vma{0}},
      {"!#0", false, 1},
      {"!#5", false, 0},
      {"<:#0,0-#1", true, 0},
      {"<:#0,0-#1", false, 1},
      {">>:0-#10,#4", true, ~kix_vma{0}},
      {">>:0-#10,#4", false, 0x0fffffffffffffff},
      {"/:0-#8,#2", true, static_cast<kix_vma>(-4)},
      {"%:#7,#3", false, 1},
      {"<<:#1,#3f", false, kix_vma{1} << 63},
      {"&&:#1,#0", false, 0},
      {"||:#0,#2", false, 1},
      {"==:#3,#3", false, 1},
      {"*:#3,#5", false, 15},
      // The section itself, and "NAME.end" just past it.
      {"S5:.text", false, 0x400000},
      {"S9:.text.end", false, 0x400100},
      // A symbol term may name a section, a section term a symbol.
      {"s5:.text", false, 0x400000},
      {"S3:foo", false, 0x400020},
  };
  for (const row &r : rows) {
    kix_vma v = 0;
    std::string rest;
    EXPECT_TRUE(eval(r.text, &v, r.signed_p, &rest)) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
    EXPECT_EQ(rest, "") << r.text;
  }
}

TEST_F(ComplexTest, BadExpressionsAreRefused) {
  struct row {
    std::string text;
    const char *message;  // part of the report, none for a silent refusal
  };
  const std::vector<row> rows = {
      // The text ends where the second operand should start.
      {"+#1", nullptr},
      {"+:#1,", nullptr},
      {"", nullptr},
      {std::string(4097, '.'), nullptr},
      {"s9:foo", nullptr},
      {"s4096:foo", nullptr},
      {"s3", nullptr},
      {"?#1", "unknown operator '?' in complex symbol"},
      {"/:#1,#0", "division by zero"},
      {"%:#1,#0", "division by zero"},
      {"<<:#1,#40", "shift count out of range"},
      {">>:#1,#40", "shift count out of range"},
      {"s3:bar", "undefined symbol reference in complex symbol: bar"},
      {"S4:.bss", "undefined section reference in complex symbol: .bss"},
  };
  for (const row &r : rows) {
    captured_errors errors;
    kix_set_error(kix_error_no_error);
    kix_vma v = 0;
    EXPECT_FALSE(eval(r.text, &v)) << r.text;
    if (r.message != nullptr) {
      EXPECT_TRUE(errors.saw(r.message)) << r.text;
    } else {
      EXPECT_EQ(kix_get_error(), kix_error_invalid_operation) << r.text;
    }
  }
}

// ---- performing complex relocations -------------------------------------------

constexpr kix_vma field(unsigned start, unsigned len, unsigned wordsz, unsigned chunksz, bool lsb0,
                        bool signed_p, bool trunc) {
  return start | (len << 6) | (wordsz << 18) | (chunksz << 22) | (kix_vma{lsb0} << 27) |
         (kix_vma{signed_p} << 28) | (kix_vma{trunc} << 29);
}

struct perform_row {
  const char *name;
  const char *target;
  kix_vma addend;
  kix_vma offset;
  kix_vma relocation;
  kix_reloc_status_type status;
  std::vector<std::uint8_t> after;  // the 4 bytes of the section afterwards
};

class PerformComplexTest : public ScratchDirTest {};

TEST_F(PerformComplexTest, WritesTheFieldItsAddendDescribes) {
  const std::vector<std::uint8_t> before = {0x11, 0x22, 0x33, 0x44};
  const std::vector<perform_row> rows = {
      // Bits 8-15 of a word read in 2-byte chunks.
      {"lsb0 big",
       "elf32-big",
       field(15, 8, 4, 2, true, false, false),
       0,
       0xab,
       kix_reloc_ok,
       {0x11, 0x22, 0xab, 0x44}},
      {"lsb0 little",
       "elf32-little",
       field(15, 8, 4, 2, true, false, false),
       0,
       0xab,
       kix_reloc_ok,
       {0x11, 0x22, 0x33, 0xab}},
      // Counted from the top: the most significant byte.
      {"msb big",
       "elf32-big",
       field(0, 8, 4, 4, false, false, false),
       0,
       0x5a,
       kix_reloc_ok,
       {0x5a, 0x22, 0x33, 0x44}},
      {"byte chunks",
       "elf32-little",
       field(0, 8, 2, 1, false, false, false),
       2,
       0x99,
       kix_reloc_ok,
       {0x11, 0x22, 0x99, 0x44}},
      // Too wide for 8 bits: reported, the low bits written all the same.
      {"overflow",
       "elf32-big",
       field(0, 8, 4, 4, false, false, false),
       0,
       0x1ab,
       kix_reloc_overflow,
       {0xab, 0x22, 0x33, 0x44}},
      {"truncated",
       "elf32-big",
       field(0, 8, 4, 4, false, false, true),
       0,
       0x1ab,
       kix_reloc_ok,
       {0xab, 0x22, 0x33, 0x44}},
      {"signed fits",
       "elf32-big",
       field(0, 8, 4, 4, false, true, false),
       0,
       static_cast<kix_vma>(-2),
       kix_reloc_ok,
       {0xfe, 0x22, 0x33, 0x44}},
      // Fields that do not lie in their word, or words that do not lie
      // in the section, change nothing.
      {"word past the end", "elf32-big", field(0, 8, 4, 4, false, false, false), 1, 0, kix_reloc_outofrange,
       before},
      {"offset past the end", "elf32-big", field(0, 8, 1, 1, false, false, false), 0x100000000ull, 0,
       kix_reloc_outofrange, before},
      {"field past the word", "elf32-big", field(30, 8, 4, 4, false, false, false), 0, 0,
       kix_reloc_outofrange, before},
      {"lsb0 field below bit 0", "elf32-big", field(3, 8, 4, 4, true, false, false), 0, 0,
       kix_reloc_outofrange, before},
      {"lsb0 start past the word", "elf32-big", field(40, 8, 4, 4, true, false, false), 0, 0,
       kix_reloc_outofrange, before},
      {"word wider than a value", "elf32-big", field(0, 8, 12, 4, false, false, false), 0, 0,
       kix_reloc_outofrange, before},
      {"chunk of three", "elf32-big", field(0, 8, 3, 3, false, false, false), 0, 0, kix_reloc_outofrange,
       before},
      {"no chunk size", "elf32-big", field(0, 8, 4, 0, false, false, false), 0, 0, kix_reloc_outofrange,
       before},
      {"eight-byte chunk of a short word", "elf32-big", field(0, 8, 4, 8, false, false, false), 0, 0,
       kix_reloc_outofrange, before},
      // An empty field at the very bottom: its shift is the whole word.
      {"empty field", "elf32-big", field(0, 0, 4, 4, false, false, true), 0, 0xff, kix_reloc_ok, before},
  };
  for (const perform_row &r : rows) {
    kix *akix = kix_openw("c.o", r.target);
    ASSERT_NE(akix, nullptr) << r.name;
    ASSERT_TRUE(kix_set_format(akix, kix_object));
    asection *sec = kix_make_section_with_flags(akix, ".text", SEC_ALLOC | SEC_HAS_CONTENTS);
    ASSERT_NE(sec, nullptr);
    sec->size = 4;
    std::vector<std::uint8_t> bytes = before;
    Elf_Internal_Rela rel{};
    rel.r_offset = r.offset;
    rel.r_addend = r.addend;
    EXPECT_EQ(kix_elf_perform_complex_relocation(akix, sec, bytes.data(), &rel, r.relocation), r.status)
        << r.name;
    EXPECT_EQ(bytes, r.after) << r.name;
    kix_close_all_done(akix);
  }
}

}  // namespace
