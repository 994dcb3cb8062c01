// S-records: recognition and the sections, start address and symbols a file
// yields; the damaged-file errors and their reports; lazily read contents;
// the writers of both vectors (record types, chunking, the symbol block) and
// a round trip.  Every record checksum below was worked out by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kix_test_support.h"
#include "libkix.h"
#include "scratch_dir.h"

namespace {

using kix_test::probe;
using kix_test::probe_object;
using kix_test::section_contents;
using kix_test::section_lines;
using kix_test::symbol_lines;

// Chunk and S3Forced are globals shared with the S-record writer, and the writer stores a
// corrected value back into Chunk. Both are therefore set to 16 and 0 before a test and again
// after it, so a test that changes them cannot alter the records another test expects.
class SrecTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    Chunk = 16;
    S3Forced = 0;
  }
  void TearDown() override {
    Chunk = 16;
    S3Forced = 0;
    ScratchDirTest::TearDown();
  }
};

// The result of recognising a file, with what the library reported.
const std::string rec_1000 = "S1131000000102030405060708090A0B0C0D0E0F64\r\n";  // 16 bytes at 0x1000
// The count 13 (19) covers 2 address bytes, 16 data bytes and the checksum. The bytes from the
// count through the data add up to 0x1AB, and the checksum is the complement of the low byte: 0xFF
// - 0xAB = 0x54. Each full record takes 44 characters with its CR LF, which the file offsets
// expected below rely on.
const std::string rec_1010 = "S1131010101112131415161718191A1B1C1D1E1F54\r\n";  // 16 bytes at 0x1010
const std::string rec_1030 = "S1051030AABB55\r\n";                              // 2 bytes at 0x1030
const std::string end_0 = "S9030000FC\r\n";

// The sections text has one line per section: name, address, size and flags in hex, then after the
// @ the decimal file offset of the section's first record.
struct layout_case {
  const char *what;
  std::string text;
  const char *sections;
  kix_vma start;
};

// A section grows only while the next data record starts at the address where the last one ended
// and no splitting line came between. With " x $5" and its CR LF (7 characters) after the first
// record, the second starts at 44 + 7 = 51, hence @51, although its address 0x1010 is contiguous.
TEST_F(SrecTest, RunsOfContiguousRecordsBecomeSections) {
  const std::vector<layout_case> cases = {
      {"an end record alone", end_0, "", 0},
      {"contiguous records join, a gap starts a new section", rec_1000 + rec_1010 + rec_1030 + end_0,
       ".sec1 1000 20 103 @0\n.sec2 1030 2 103 @88\n", 0},
      {"a symbol line splits", rec_1000 + " x $5\r\n" + rec_1010,
       ".sec1 1000 10 103 @0\n.sec2 1010 10 103 @51\n", 0},
      {"a comment line splits", rec_1000 + "$ note\r\n" + rec_1010,
       ".sec1 1000 10 103 @0\n.sec2 1010 10 103 @52\n", 0},
      {"a count record splits", rec_1000 + "S5030001FB\r\n" + rec_1010,
       ".sec1 1000 10 103 @0\n.sec2 1010 10 103 @56\n", 0},
      {"S4 and S6 records do not split", rec_1000 + "S4030000FC\r\nS6030000FC\r\n" + rec_1010,
       ".sec1 1000 20 103 @0\n", 0},
      {"a header record splits", rec_1000 + "S0030000FC\r\n" + rec_1010,
       ".sec1 1000 10 103 @0\n.sec2 1010 10 103 @56\n", 0},
      {"nothing after the end record is read", rec_1000 + "S9031000EC\r\nS1zz garbage\x01",
       ".sec1 1000 10 103 @0\n", 0x1000},
      {"lower-case digits", "S1131000000102030405060708090a0b0c0d0e0f64\n", ".sec1 1000 10 103 @0\n", 0},
      {"line feeds alone, and no end record", "S1131000000102030405060708090A0B0C0D0E0F64\n",
       ".sec1 1000 10 103 @0\n", 0},
      {"three- and four-byte addresses; an S7 start",
       "S2051234567FDF\r\nS30689ABCDEF0108\r\nS70512345678E6\r\n",
       ".sec1 123456 1 103 @0\n.sec2 89abcdef 1 103 @16\n", 0x12345678},
      {"an S8 start", "S804010000FA\r\n", "", 0x10000},
  };
  for (const layout_case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file("layout.srec", c.text);
    kix_test::expect_text_layout("layout.srec", &srec_vec, c.sections, c.start);
  }
}

// The error tells how far reading got. Text that does not open with an S and hex digits is not
// recognized, input that runs out inside an item is truncated, and a wrong character, length or
// checksum is a bad value.
struct damage_case {
  const char *what;
  std::string text;
  kix_error_type error;
  const char *report;  // after "KIX: <file>"
};

// Unprintable characters are reported as three octal digits, so a tab appears as \011. The count
// 02 in "S10200FD" is too small because an S1 record needs at least 3: two address bytes and the
// checksum. "S113" promises 19 bytes but only 6 follow, so that file counts as truncated.
TEST_F(SrecTest, DamagedFilesFailWithTheirReports) {
  const std::vector<damage_case> cases = {
      {"bad checksum in a data record", rec_1000 + "S1131010101112131415161718191A1B1C1D1E1F55\r\n",
       kix_error_bad_value, ":2: Bad checksum in S-record file\n\n"},
      {"bad checksum in the end record", rec_1000 + "\r\nS9030000FD\r\n", kix_error_bad_value,
       ":3: Bad checksum in S-record file\n\n"},
      {"a stray character", rec_1000 + "\nx", kix_error_bad_value,
       ":3: Unexpected character `x' in S-record file\n\n"},
      {"an unprintable character", rec_1000 + std::string("\x01"), kix_error_bad_value,
       ":2: Unexpected character `\\001' in S-record file\n\n"},
      {"a tab does not start a symbol line", rec_1000 + "\tx $1\r\n", kix_error_bad_value,
       ":2: Unexpected character `\\011' in S-record file\n\n"},
      {"a count digit that is not hex", rec_1000 + "S1G31000\r\n", kix_error_bad_value,
       ":2: Unexpected character `G' in S-record file\n\n"},
      {"junk after a symbol value", rec_1000 + " x $5q\r\n", kix_error_bad_value,
       ":2: Unexpected character `q' in S-record file\n\n"},
      {"a count too small for address and checksum", "S10200FD\r\n", kix_error_bad_value,
       ":1: Bad record length in S-record file\n\n"},
      {"end of file inside a symbol line", rec_1000 + " x $12", kix_error_file_truncated, nullptr},
      {"end of file inside a symbol name", rec_1000 + " name", kix_error_file_truncated, nullptr},
      {"end of file inside a comment line", rec_1000 + "$ note", kix_error_file_truncated, nullptr},
      {"a record cut short", "S113100000010203\r\n", kix_error_file_truncated, nullptr},
      {"not an S-record at all", "hello, world\n", kix_error_file_not_recognized, nullptr},
      {"an S but no hex digits", "Sx12345678\n", kix_error_file_not_recognized, nullptr},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file("damaged.srec", c.text);
    kix_test::expect_refused("damaged.srec", c.error, c.report);
  }
}

TEST_F(SrecTest, ContentsAreReadOnFirstRequest) {
  write_file("contents.srec", rec_1000 + rec_1010 + rec_1030 + end_0);
  probe p = probe_object("contents.srec");
  ASSERT_TRUE(p.ok);
  asection *sec1 = kix_get_section_by_name(p.akix, ".sec1");
  asection *sec2 = kix_get_section_by_name(p.akix, ".sec2");
  ASSERT_NE(sec1, nullptr);
  ASSERT_NE(sec2, nullptr);
  std::string want;
  // Built byte by byte because the data starts with a zero byte, which would end a plain string
  // literal.
  for (int i = 0; i < 32; ++i) want += static_cast<char>(i);
  EXPECT_EQ(section_contents(p.akix, sec1), want);
  EXPECT_EQ(section_contents(p.akix, sec2), "\xaa\xbb");

  // Part of a section, from the buffer kept after the first read.
  char part[3];
  // Offset 15 with 3 bytes crosses from the first record into the second: 0x0f ends one, 0x10 and
  // 0x11 begin the other.
  ASSERT_TRUE(kix_get_section_contents(p.akix, sec1, part, 15, 3));
  EXPECT_EQ(std::string(part, 3), "\x0f\x10\x11");

  // The vector's own range check.
  char byte;
  // The last two arguments are offset and count. Offset 2 is the end of this two-byte section, so
  // a count of zero is accepted there while a count of one is not.
  EXPECT_TRUE(srec_vec._kix_get_section_contents(p.akix, sec2, &byte, 2, 0));
  EXPECT_FALSE(srec_vec._kix_get_section_contents(p.akix, sec2, &byte, 2, 1));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  // Offset -1 plus count 1 gives 0, which a check of the end alone would let through, so a
  // negative offset has to be refused by itself.
  EXPECT_FALSE(srec_vec._kix_get_section_contents(p.akix, sec2, &byte, -1, 1));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  kix_close(p.akix);
}

// Kept at namespace scope because the assert handler is a plain function with no argument through
// which a test could pass its own counter.
int assertions = 0;
void count_assertion(const char *, const char *, const char *, int) {
  ++assertions;
}

// The data of a section end where its size says, not where the next record
// starts: reading it must not take a following symbol line for a record.
TEST_F(SrecTest, ContentsStopAtTheSectionSize) {
  write_file("split.srec", rec_1000 + " x $5\r\n" + rec_1010 + end_0);
  probe p = probe_object("split.srec");
  ASSERT_TRUE(p.ok);
  // Installed after the file has been recognised, so that only assertions raised while finding and
  // reading the sections are counted.
  kix_assert_handler_type old = kix_set_assert_handler(count_assertion);
  assertions = 0;
  asection *sec1 = kix_get_section_by_name(p.akix, ".sec1");
  asection *sec2 = kix_get_section_by_name(p.akix, ".sec2");
  ASSERT_NE(sec1, nullptr);
  ASSERT_NE(sec2, nullptr);
  // Byte 15 is the last of .sec1. What follows in the file is the symbol line at offset 44, and
  // the record of .sec2 starts at 51.
  EXPECT_EQ(section_contents(p.akix, sec1)[15], '\x0f');
  EXPECT_EQ(section_contents(p.akix, sec2)[0], '\x10');
  EXPECT_EQ(assertions, 0);
  kix_set_assert_handler(old);
  kix_close(p.akix);
}

// A line in the block starts with a space and may hold several name and value pairs, separated by
// spaces or tabs. The value is hex in either case, the $ before it is optional, and a name without
// a value gets 0, as "bare" does.
TEST_F(SrecTest, SymbolBlockDefinesAbsoluteGlobals) {
  write_file("syms.srec",
             "$$ syms.o\r\n"
             "  main $1000\r\n"
             "  zero $0 nodollar 2A\r\n"
             " \ttabbed\t$ff\tlast\t7\n"
             "  bare\r\n"
             "$$ \r\n" +
                 rec_1000 + end_0);
  probe p = probe_object("syms.srec");
  ASSERT_TRUE(p.ok) << kix_errmsg(p.error) << p.reports;
  // The opening "$$" selects this vector. A symbol line further down an ordinary file does not, as
  // the layout cases above show.
  EXPECT_EQ(p.akix->xvec, &symbolsrec_vec);
  EXPECT_NE(p.akix->flags & HAS_SYMS, 0u);
  EXPECT_EQ(p.akix->symcount, 6u);
  // Room for seven pointers: the six symbols and the null that ends the table.
  EXPECT_EQ(srec_vec._kix_get_symtab_upper_bound(p.akix), static_cast<long>(7 * sizeof(asymbol *)));
  EXPECT_EQ(symbol_lines(p.akix),
            "main 1000 2 *ABS*\n"
            "zero 0 2 *ABS*\n"
            "nodollar 2a 2 *ABS*\n"
            "tabbed ff 2 *ABS*\n"
            "last 7 2 *ABS*\n"
            "bare 0 2 *ABS*\n");
  // The same symbols on a second request.
  EXPECT_EQ(symbol_lines(p.akix).substr(0, 17), "main 1000 2 *ABS*");
  // The symbol block takes up the first 81 characters, so the first data record, and with it the
  // section, starts at 81.
  EXPECT_EQ(section_lines(p.akix), ".sec1 1000 10 103 @81\n");
  kix_close(p.akix);
}

// What the vector's print operation writes for SYM in style HOW.
std::string printed(kix *akix, asymbol *sym, kix_print_symbol_type how) {
  return kix_test::written([&](FILE *f) { akix->xvec->_kix_print_symbol(akix, f, sym, how); });
}

TEST_F(SrecTest, PrintSymbolShowsNameOrFullLine) {
  write_file("print.srec", "$$ x\r\n  main $1000\r\n$$ \r\n" + end_0);
  probe p = probe_object("print.srec");
  ASSERT_TRUE(p.ok);
  // One symbol and the terminating null; the count returned below leaves the null out.
  asymbol *syms[2];
  ASSERT_EQ(p.akix->xvec->_kix_canonicalize_symtab(p.akix, syms), 1);
  EXPECT_EQ(printed(p.akix, syms[0], kix_print_symbol_name), "main");
  std::string all = printed(p.akix, syms[0], kix_print_symbol_all);
  ASSERT_GT(all.size(), 11u);
  // The end of the line and the "1000 g" part are compared separately, which leaves the width of
  // the address field open.
  EXPECT_EQ(all.substr(all.size() - 11), " *ABS* main");
  EXPECT_NE(all.find("1000 g"), std::string::npos);
  kix_close(p.akix);
}

TEST_F(SrecTest, FileWithoutSymbolsHasNone) {
  write_file("nosyms.srec", rec_1000 + end_0);
  probe p = probe_object("nosyms.srec");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.akix->flags & HAS_SYMS, 0u);
  EXPECT_EQ(symbol_lines(p.akix), "");
  kix_close(p.akix);
}

// Writes one allocated and loaded section and closes the output.
void write_section(const char *file, const char *target, kix_vma lma, const std::string &bytes, kix_vma start,
                   flagword flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS) {
  // The ASSERT macros return from the function they stand in, so this helper must return void, and
  // a failure here does not stop the calling test. Callers read the file back only after the close
  // at the end.
  kix *o = kix_openw(file, target);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(kix_set_format(o, kix_object));
  asection *sec = kix_make_section_with_flags(o, ".text", flags);
  ASSERT_NE(sec, nullptr);
  sec->vma = sec->lma = lma;
  ASSERT_TRUE(kix_set_section_size(o, sec, bytes.size()));
  ASSERT_TRUE(kix_set_start_address(o, start));
  if (!bytes.empty()) {
    ASSERT_TRUE(kix_set_section_contents(o, sec, bytes.data(), 0, bytes.size()));
  }
  ASSERT_TRUE(kix_close(o));
}

// The result holds zero bytes, so callers must go by its size and not treat it as a C string.
std::string counting_bytes(std::size_t n, int first = 0) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + static_cast<int>(i));
  return s;
}

// The header record carries the file name as its data: 2 address bytes, the 8 characters of
// "out.srec" and the checksum make the count 0B. The 20 bytes split into 16 and 4, the second
// record at 0x1010 with count 07, and the end record holds the start address.
TEST_F(SrecTest, WriterProducesHeaderDataAndEndRecords) {
  write_section("out.srec", "srec", 0x1000, counting_bytes(20), 0x1000);
  EXPECT_EQ(read_file("out.srec"),
            "S00B00006F75742E73726563C1\r\n"
            "S1131000000102030405060708090A0B0C0D0E0F64\r\n"
            "S10710101011121392\r\n"
            "S9031000EC\r\n");
}

struct type_case {
  const char *what;
  kix_vma lma;
  std::size_t size;
  bool forced;
  char data_type;
  char end_type;
};

// One type serves the whole file and is chosen by the highest address written. 16 bytes at 0xfff0
// end at 0xffff, which fits two address bytes, so S1 is used; a 17th byte lies at 0x10000 and
// needs S2. The end record's digit is 10 minus the data digit, even though the start address here
// is 0.
TEST_F(SrecTest, RecordTypeFitsTheLastAddress) {
  const std::vector<type_case> cases = {
      {"ends at 0x10000 exactly", 0xfff0, 16, false, '1', '9'},
      {"one byte more", 0xfff0, 17, false, '2', '8'},
      {"ends at 0x1000000 exactly", 0xfffff0, 16, false, '2', '8'},
      {"one byte more again", 0xfffff0, 17, false, '3', '7'},
      {"above 4 GiB", 0x100000000ull, 1, false, '3', '7'},
      {"forced", 0, 1, true, '3', '7'},
  };
  for (const type_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Set for every row, so that a forced row does not carry over into the next.
    S3Forced = c.forced;
    write_section("types.srec", "srec", c.lma, counting_bytes(c.size), 0);
    std::string text = read_file("types.srec");
    // The first line break followed by an S ends the header record, so the digit three characters
    // on is the type of the first data record.
    std::size_t first = text.find("\r\nS");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text[first + 3], c.data_type);
    // The file's final CR LF has no S after it, so this finds the break just before the end
    // record.
    std::size_t last = text.rfind("\r\nS", text.size() - 3);
    EXPECT_EQ(text[last + 3], c.end_type);
  }
}

TEST_F(SrecTest, ChunkIsKeptWithinTheCountByte) {
  // Zero bytes per record would never get through the data. The writer raises it to 1, giving
  // three records at 0x10, 0x11 and 0x12, and leaves the new value in Chunk.
  Chunk = 0;
  write_section("c.srec", "srec", 0x10, "\xa0\xa1\xa2", 0);
  EXPECT_EQ(read_file("c.srec"),
            "S0090000632E73726563B8\r\n"
            "S1040010A04B\r\n"
            "S1040011A149\r\n"
            "S1040012A247\r\n"
            "S9030000FC\r\n");
  EXPECT_EQ(Chunk, 1u);

  // Type 3: 4 address bytes, at most 250 data bytes and the checksum.
  Chunk = 255;
  // With type 3 the overhead is 5 bytes, so the count byte's limit of 255 leaves 250 for data, and
  // Chunk is lowered to that.
  S3Forced = 1;
  write_section("c.srec", "srec", 0, std::string(300, '\x11'), 0);
  std::string text = read_file("c.srec");
  EXPECT_EQ(Chunk, 250u);
  std::size_t line2 = text.find("\r\n") + 2;
  EXPECT_EQ(text.substr(line2, 14), "S3FF0000000011");
  std::size_t line3 = text.find("\r\n", line2) + 2;
  // The remaining 300 - 250 = 50 bytes start at address 0xFA, and the count is 50 + 5 = 55, or
  // 0x37.
  EXPECT_EQ(text.substr(line3, 14), "S337000000FA11");
}

// A section that is not loaded writes no data records.
TEST_F(SrecTest, WriterSkipsSectionsNotLoaded) {
  // The contents are still stored without error; the missing SEC_LOAD is what keeps them out of
  // the file, leaving the header and end records.
  write_section("n.srec", "srec", 0x1000, "\x01\x02", 0, SEC_ALLOC | SEC_HAS_CONTENTS);
  EXPECT_EQ(read_file("n.srec"), "S00900006E2E73726563AD\r\nS9030000FC\r\n");
}

TEST_F(SrecTest, SymbolWriterListsTheOutputSymbols) {
  kix *o = kix_openw("sym.srec", "symbolsrec");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(kix_set_format(o, kix_object));
  asection *sec = kix_make_section_with_flags(o, ".text", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  ASSERT_NE(sec, nullptr);
  sec->vma = sec->lma = 0x1000;
  ASSERT_TRUE(kix_set_section_size(o, sec, 2));

  // The value is relative to the symbol's section. The writer adds the section address, so "main"
  // at 4 in a section at 0x1000 is listed as $1004.
  struct sym_spec {
    const char *name;
    kix_vma value;
    flagword flags;
    asection *section;
  };
  const sym_spec specs[] = {
      {"main", 4, KIX_SYM_GLOBAL, sec},
      {"zero", 0, KIX_SYM_GLOBAL, kix_abs_section_ptr},
      {".Llocal", 8, KIX_SYM_LOCAL, sec},   // a local label
      {"dbg", 12, KIX_SYM_DEBUGGING, sec},  // debugging information
      {"big", 0xabcdef012ull, KIX_SYM_GLOBAL, kix_abs_section_ptr},
  };
  // Five symbols and the closing null; the count given to kix_set_symtab does not include the
  // null.
  asymbol *syms[6];
  int n = 0;
  for (const sym_spec &s : specs) {
    asymbol *sym = kix_test::new_symbol(o, s.name, s.flags, s.section, s.value);
    ASSERT_NE(sym, nullptr);
    syms[n++] = sym;
  }
  syms[n] = nullptr;
  ASSERT_TRUE(kix_set_symtab(o, syms, static_cast<unsigned int>(n)));
  ASSERT_TRUE(kix_set_section_contents(o, sec, "\xde\xad", 0, 2));
  ASSERT_TRUE(kix_close(o));
  // The symbol block comes before the header record. The local label and the debugging symbol are
  // left out, and values are in lower-case hex without leading zeros, at full width even above 32
  // bits.
  EXPECT_EQ(read_file("sym.srec"),
            "$$ sym.srec\r\n"
            "  main $1004\r\n"
            "  zero $0\r\n"
            "  big $abcdef012\r\n"
            "$$ \r\n"
            "S00B000073796D2E73726563C0\r\n"
            "S1051000DEAD5F\r\n"
            "S9030000FC\r\n");

  // And the reader takes the block back.
  probe p = probe_object("sym.srec");
  ASSERT_TRUE(p.ok) << kix_errmsg(p.error) << p.reports;
  EXPECT_EQ(p.akix->xvec, &symbolsrec_vec);
  // The format keeps no section for a symbol, so "main", written relative to .text, comes back as
  // an absolute symbol with its final address.
  EXPECT_EQ(symbol_lines(p.akix), "main 1004 2 *ABS*\nzero 0 2 *ABS*\nbig abcdef012 2 *ABS*\n");
  kix_close(p.akix);
}

// Pieces written out of order come out sorted and read back as they went
// in.
TEST_F(SrecTest, RoundTripSortsPiecesByAddress) {
  kix *o = kix_openw("rt.srec", "srec");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(kix_set_format(o, kix_object));
  // The higher section is both created and filled first, so neither order of creation nor order of
  // writing can account for the sorted output.
  asection *hi = kix_make_section_with_flags(o, ".hi", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  asection *lo = kix_make_section_with_flags(o, ".lo", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  ASSERT_TRUE(hi != nullptr && lo != nullptr);
  hi->vma = hi->lma = 0x200;
  lo->vma = lo->lma = 0x100;
  ASSERT_TRUE(kix_set_section_size(o, hi, 3));
  ASSERT_TRUE(kix_set_section_size(o, lo, 5));
  ASSERT_TRUE(kix_set_start_address(o, 0x104));
  ASSERT_TRUE(kix_set_section_contents(o, hi, "\x06\x07\x08", 0, 3));
  ASSERT_TRUE(kix_set_section_contents(o, lo, "\x01\x02\x03\x04\x05", 0, 5));
  ASSERT_TRUE(kix_close(o));
  EXPECT_EQ(read_file("rt.srec"),
            "S00A000072742E7372656334\r\n"
            "S10801000102030405E7\r\n"
            "S1060200060708E2\r\n"
            "S9030104F7\r\n");

  probe p = probe_object("rt.srec");
  ASSERT_TRUE(p.ok);
  // Section names are not stored, so .lo and .hi come back numbered in file order. The header
  // record takes 26 characters and the first data record 22, which puts the second at 48.
  EXPECT_EQ(section_lines(p.akix), ".sec1 100 5 103 @26\n.sec2 200 3 103 @48\n");
  EXPECT_EQ(p.akix->start_address, 0x104u);
  EXPECT_EQ(section_contents(p.akix, p.akix->sections), "\x01\x02\x03\x04\x05");
  EXPECT_EQ(section_contents(p.akix, p.akix->sections->next), "\x06\x07\x08");
  kix_close(p.akix);
}

// Both S-record vectors are found by name; their outputs take the flags of
// a relocatable or executable file with symbols, and refuse DYNAMIC.
TEST_F(SrecTest, OutputsTakeTheFlagsTheFormatHolds) {
  for (const kix_target *t : {&srec_vec, &symbolsrec_vec}) {
    SCOPED_TRACE(t->name);
    EXPECT_EQ(kix_find_target(t->name, nullptr), t);
    EXPECT_TRUE(kix_test::output_takes_file_flags(t->name, HAS_RELOC | EXEC_P | HAS_SYMS | D_PAGED));
    // The refusal must be the last call before the error is read below, since that check looks at
    // the error it left.
    EXPECT_FALSE(kix_test::output_takes_file_flags(t->name, DYNAMIC));
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  }
}

}  // namespace
