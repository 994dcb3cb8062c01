// Intel hex: recognition, the sections and start address a file yields, the
// damaged-file errors and their reports, lazily read contents, the absence
// of symbols, and the writer's base and start records.  Every record
// checksum below was worked out by hand.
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

// The tests name files by bare relative names, both in write_file and in library calls such as
// kix_openw and truncate, so they need the fixture's directory to be the current one while they
// run.
class IhexTest : public ScratchDirTest {};

// With its CR LF this record takes 45 bytes of the file and data_10 takes 21. The "@" positions in
// the expected layouts are sums of such lengths, so changing either string means recounting them.
const std::string data_0 = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";  // 16 bytes at 0
// The last byte makes the record sum to zero: 04+00+10+00+10+11+12+13 is 0x5A, and 0x100 - 0x5A is
// A6. It continues at 0x10, just where data_0 stops, so the two can join.
const std::string data_10 = ":0400100010111213A6\r\n";                         // 4 bytes at 0x10
const std::string end_rec = ":00000001FF\r\n";

struct layout_case {
  const char *what;
  std::string text;
  // One line per section: name, address and size in hex, then flags, then "@" and the file
  // position of the section's first record. In ".sec1 0 14 103 @0" the size 14 is 20 bytes, the 16
  // of data_0 plus the 4 of data_10.
  const char *sections;
  kix_vma start;
};

TEST_F(IhexTest, RunsOfContiguousRecordsBecomeSections) {
  // A base or start record ends the current section even when the addresses run on. With a 17-byte
  // base record in between, data_10 begins at 45 + 17 = 62, hence "@62"; a 21-byte start record
  // gives "@66". A segment base counts in units of 16, so 1000 with offset 0010 is 0x10010. Start
  // records add up: 1234:0005 is 0x12345, and a two-byte linear record holding 0001 adds 0x10000,
  // which gives 0x22345.
  const std::vector<layout_case> cases = {
      {"an end record alone", end_rec, "", 0},
      {"contiguous records join", data_0 + data_10 + end_rec, ".sec1 0 14 103 @0\n", 0},
      {"a linear base moves the data", ":020000040001F9\r\n:04000000AABBCCDDEE\r\n",
       ".sec1 10000 4 103 @17\n", 0},
      {"a segment base moves the data", ":020000021000EC\r\n:01001000559A\r\n", ".sec1 10010 1 103 @17\n", 0},
      {"a segment base record splits", data_0 + ":020000020000FC\r\n" + data_10,
       ".sec1 0 10 103 @0\n.sec2 10 4 103 @62\n", 0},
      {"a start segment record splits", data_0 + ":0400000300000000F9\r\n" + data_10,
       ".sec1 0 10 103 @0\n.sec2 10 4 103 @66\n", 0},
      {"a linear base record splits", data_0 + ":020000040000FA\r\n" + data_10,
       ".sec1 0 10 103 @0\n.sec2 10 4 103 @62\n", 0},
      {"a start linear record splits", data_0 + ":0400000500000000F7\r\n" + data_10,
       ".sec1 0 10 103 @0\n.sec2 10 4 103 @66\n", 0},
      {"an empty data record elsewhere is passed over",
       ":0400000001020304F2\r\n:00050000FB\r\n:0400040005060708DE\r\n", ".sec1 0 8 103 @0\n", 0},
      {"no end record, line feeds alone", ":02000000abcd86\n", ".sec1 0 2 103 @0\n", 0},
      {"nothing after the end record is read", data_10 + end_rec + "junk", ".sec1 10 4 103 @0\n", 0},
      {"a start segment address", ":0400000312340005AE\r\n" + end_rec, "", 0x12345},
      {"a start linear address", ":0400000512345678E3\r\n" + end_rec, "", 0x12345678},
      {"a short start linear address adds", ":0400000312340005AE\r\n:020000050001F8\r\n" + end_rec, "",
       0x22345},
      {"the end record gives the start when none was set", ":00010001FE\r\n", "", 0x100},
      {"the end record does not replace a start", ":0400000512345678E3\r\n:00010001FE\r\n", "", 0x12345678},
  };
  for (const layout_case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file("layout.hex", c.text);
    // The expected vector is passed along with the layout, because Intel hex must be the format
    // chosen as well as the one that parses.
    kix_test::expect_text_layout("layout.hex", &ihex_vec, c.sections, c.start);
  }
}

struct damage_case {
  const char *what;
  std::string text;
  // The code depends on where the damage is: an unknown record type gives file_not_recognized in
  // the first record, but bad_value once a good record has come before it.
  kix_error_type error;
  const char *report;  // after "KIX: <file>"
};

TEST_F(IhexTest, DamagedFilesFailWithTheirReports) {
  const std::vector<damage_case> cases = {
      {"a data character that is not hex", data_0 + ":0400100010Z11213A6\r\n", kix_error_bad_value,
       ":2: unexpected character `Z' in Intel Hex file\n"},
      {"a header character that is not hex", data_0 + "\n:04001G00\r\n", kix_error_bad_value,
       ":3: unexpected character `G' in Intel Hex file\n"},
      {"a stray byte between records", data_0 + "x", kix_error_bad_value,
       ":2: unexpected character `x' in Intel Hex file\n"},
      {"an unprintable byte between records", data_0 + "\x7f", kix_error_bad_value,
       ":2: unexpected character `\\177' in Intel Hex file\n"},
      {"a bad checksum", data_0 + ":0400100010111213A7\r\n", kix_error_bad_value,
       ":2: bad checksum in Intel Hex file (expected 166, found 167)\n"},
      {"a long segment base record", data_0 + ":0400000200000000FA\r\n", kix_error_bad_value,
       ":2: bad extended address record length in Intel Hex file\n"},
      {"a short start segment record", data_0 + ":020000030000FB\r\n", kix_error_bad_value,
       ":2: bad extended start address length in Intel Hex file\n"},
      {"a long linear base record", data_0 + ":0400000400000000F8\r\n", kix_error_bad_value,
       ":2: bad extended linear address record length in Intel Hex file\n"},
      {"a start linear record of three bytes", data_0 + ":03000005000000F8\r\n", kix_error_bad_value,
       ":2: bad extended linear start address length in Intel Hex file\n"},
      {"an unknown record type inside the file", data_0 + ":00000006FA\r\n", kix_error_bad_value,
       ":2: unrecognized ihex type 6 in Intel Hex file\n"},
      {"a record cut short", ":1000000000010203\r\n", kix_error_file_truncated, nullptr},
      {"a file shorter than a record header", ":000000\n", kix_error_file_not_recognized, nullptr},
      {"an unknown type in the first record", ":00000006FA\r\n", kix_error_file_not_recognized, nullptr},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file("damaged.hex", c.text);
    // A null report goes with the two codes that say the file is truncated or not recognized; the
    // bad_value cases carry the full message, line number and newline included.
    kix_test::expect_refused("damaged.hex", c.error, c.report);
  }
}

TEST_F(IhexTest, ContentsAreReadOnFirstRequest) {
  // The base record sits between the two runs of data, so the second section's records start at 45
  // + 21 + 17 = 83 in the file and its address is 0x10000.
  write_file("c.hex", data_0 + data_10 + ":020000040001F9\r\n:04000000AABBCCDDEE\r\n" + end_rec);
  probe p = probe_object("c.hex");
  ASSERT_TRUE(p.ok);
  // This must hold before the contents are compared, since the code below follows sections->next
  // without a null check.
  ASSERT_EQ(section_lines(p.akix), ".sec1 0 14 103 @0\n.sec2 10000 4 103 @83\n");
  std::string want;
  // The data bytes of data_0 and data_10 count on from 0 to 0x13, so the joined section is just
  // the numbers 0 to 19.
  for (int i = 0; i < 20; ++i) want += static_cast<char>(i);
  EXPECT_EQ(section_contents(p.akix, p.akix->sections), want);
  EXPECT_EQ(section_contents(p.akix, p.akix->sections->next), "\xaa\xbb\xcc\xdd");
  char part[2];
  // Offset 15 with length 2 straddles two records: 0x0f is the last byte of data_0 and 0x10 the
  // first of data_10. A partial read must therefore skip record headers and checksums, not index
  // into the text.
  ASSERT_TRUE(kix_get_section_contents(p.akix, p.akix->sections, part, 15, 2));
  EXPECT_EQ(std::string(part, 2), "\x0f\x10");
  kix_close(p.akix);

  // An empty record in the middle of a section adds nothing.
  write_file("z.hex", ":0400000001020304F2\r\n:00050000FB\r\n:0400040005060708DE\r\n");
  p = probe_object("z.hex");
  ASSERT_TRUE(p.ok);
  // The empty record claims address 5, inside the range of the record after it. Reading must pass
  // it over and still return eight bytes in a row.
  EXPECT_EQ(section_contents(p.akix, p.akix->sections), "\x01\x02\x03\x04\x05\x06\x07\x08");
  kix_close(p.akix);
}

// A file that lost the end of a section after it was recognised.
TEST_F(IhexTest, ContentsOfAShortenedFileAreRefused) {
  write_file("cut.hex", data_0 + data_10 + end_rec);
  probe p = probe_object("cut.hex");
  ASSERT_TRUE(p.ok);
  // Cutting at data_0.size() leaves a whole, valid first record. The section was recorded as 20
  // bytes long, but the file now holds 16 of them.
  ASSERT_EQ(truncate("cut.hex", static_cast<off_t>(data_0.size())), 0);
  // Reopened on the next read, the stream sees the shorter file.
  ASSERT_TRUE(kix_cache_close(p.akix));
  char buf[20];
  ::testing::internal::CaptureStderr();
  // The request is within the section's recorded size, so it is the file running out that makes it
  // fail, not a bounds check on the arguments.
  EXPECT_FALSE(kix_get_section_contents(p.akix, p.akix->sections, buf, 0, 20));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "KIX: cut.hex: bad section length in ihex_read_section\n");
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  kix_close(p.akix);
}

TEST_F(IhexTest, FileHasNoSymbols) {
  write_file("s.hex", data_0 + end_rec);
  probe p = probe_object("s.hex");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.akix->flags & HAS_SYMS, 0u);
  // These go straight through the target vector, so the format's own entries are tested and not a
  // wrapper around them.
  EXPECT_EQ(p.akix->xvec->_kix_get_symtab_upper_bound(p.akix), 0);
  asymbol *none[1] = {nullptr};
  EXPECT_EQ(p.akix->xvec->_kix_canonicalize_symtab(p.akix, none), 0);
  void *minisyms = nullptr;
  unsigned int size = 0;
  // The minisymbol reader answers -1 where the two calls above answer 0; a caller has to handle
  // both forms of "no symbols".
  EXPECT_EQ(p.akix->xvec->_read_minisymbols(p.akix, 0, &minisyms, &size), -1);
  kix_close(p.akix);
}

// One output descriptor with a section per piece.
struct piece {
  // Serves as both vma and lma of the section made from this piece.
  kix_vma lma;
  std::string bytes;
  // The default makes a loadable section. A case leaves out SEC_LOAD to check that the writer
  // drops the piece.
  flagword flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
};

// Builds an ihex output in two passes: all sections with their addresses and sizes first, then the
// contents. Returns null if the descriptor can't be opened or set to object format. The caller
// owns the result and must close it, and closing is what writes the records.
kix *make_output(const char *file, const std::vector<piece> &pieces, kix_vma start) {
  kix *o = kix_openw(file, "ihex");
  if (o == nullptr || !kix_set_format(o, kix_object)) return nullptr;
  int n = 0;
  for (const piece &pc : pieces) {
    // The name buffer comes from the descriptor, so each section has one of its own and the next
    // turn of the loop can't overwrite it. Sixteen bytes hold ".p", the digits of any non-negative
    // int and the terminator.
    char *name = static_cast<char *>(kix_alloc(o, 16));
    std::snprintf(name, 16, ".p%d", n++);
    asection *sec = kix_make_section_with_flags(o, name, pc.flags);
    sec->vma = sec->lma = pc.lma;
    kix_set_section_size(o, sec, pc.bytes.size());
  }
  kix_set_start_address(o, start);
  // The second pass walks the section list in step with the pieces, which works because sections
  // are linked in the order they were made.
  asection *sec = o->sections;
  for (const piece &pc : pieces) {
    // EXPECT and not ASSERT, since gtest's fatal assertions can't be used in a function that
    // returns a value.
    EXPECT_TRUE(kix_set_section_contents(o, sec, pc.bytes.data(), 0, pc.bytes.size()));
    sec = sec->next;
  }
  return o;
}

std::string counting_bytes(std::size_t n) {
  std::string s;
  // Values wrap after 255; the callers here ask for 40 bytes, so a lost or repeated byte shows up.
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(i);
  return s;
}

struct writer_case {
  const char *what;
  std::vector<piece> pieces;
  kix_vma start;
  // The whole output file, CR LF line ends included, so record order and checksums are checked
  // along with the data.
  const char *text;
};

TEST_F(IhexTest, WriterPlacesBaseAndStartRecords) {
  // Data records hold at most 16 bytes. From 0xfff8 only eight fit below 0x10000, so the first
  // record is short and base 1000 (0x10000 / 16) comes before the other 32. At 1 MiB and above the
  // linear form is used: 0x12345678 splits into base 1234 and offset 5678. The start 0x12345
  // becomes 1000:2345. Going from 0xffff0 to 0x100000 first writes a zero segment base, as a
  // reader would otherwise add F0000 to the new address.
  const std::vector<writer_case> cases = {
      {"records never cross a 64 KiB boundary",
       {{0xfff8, counting_bytes(40)}},
       0,
       ":08FFF8000001020304050607E5\r\n"
       ":020000021000EC\r\n"
       ":1000000008090A0B0C0D0E0F1011121314151617F8\r\n"
       ":1000100018191A1B1C1D1E1F2021222324252627E8\r\n"
       ":00000001FF\r\n"},
      {"a linear base above 1 MiB, and a linear start",
       {{0x12345678, "\x01\x02\x03"}},
       0x12345678,
       ":020000041234B4\r\n"
       ":0356780001020329\r\n"
       ":0400000512345678E3\r\n"
       ":00000001FF\r\n"},
      {"a segment start below 1 MiB",
       {{0x2345, "\x09"}},
       0x12345,
       ":01234500098E\r\n"
       ":040000031000234581\r\n"
       ":00000001FF\r\n"},
      {"a segment base is cleared before a linear one",
       {{0xffff0, std::string(16, '\x11')}, {0x100000, "\x22"}},
       0,
       ":02000002F0000C\r\n"
       ":10FFF00011111111111111111111111111111111F1\r\n"
       ":020000020000FC\r\n"
       ":020000040010EA\r\n"
       ":0100000022DD\r\n"
       ":00000001FF\r\n"},
      {"pieces come out in address order; unloaded ones not at all",
       {{0x200, "\x06\x07\x08"},
        {0x300, "\x09", SEC_ALLOC | SEC_HAS_CONTENTS},
        {0x100, "\x01\x02\x03\x04\x05"}},
       0,
       ":050100000102030405EB\r\n"
       ":03020000060708E6\r\n"
       ":00000001FF\r\n"},
  };
  for (const writer_case &c : cases) {
    SCOPED_TRACE(c.what);
    kix *o = make_output("out.hex", c.pieces, c.start);
    ASSERT_NE(o, nullptr);
    // The close has to come before the file is read back, because the records are produced by it.
    ASSERT_TRUE(kix_close(o));
    EXPECT_EQ(read_file("out.hex"), c.text);
  }
}

TEST_F(IhexTest, WriterRefusesAddressesOf4GiB) {
  // This is the first address that needs more than 32 bits. Building the output still succeeds, as
  // the limit is checked when the records are written and not when contents are set.
  kix *o = make_output("far.hex", {{0x100000000ull, "\x01"}}, 0);
  ASSERT_NE(o, nullptr);
  ::testing::internal::CaptureStderr();
  // Calling the vector's write entry directly shows its error and message while the descriptor
  // stays open for the checks that follow.
  EXPECT_FALSE(ihex_vec._kix_write_contents[kix_object](o));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "KIX: far.hex: address 0x0000000100000000 out of range for Intel Hex file\n");
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  // Without the piece the descriptor closes.
  o->tdata.ihex_data->head = nullptr;
  EXPECT_TRUE(kix_close(o));
}

TEST_F(IhexTest, RoundTripKeepsSectionsContentsAndStart) {
  // The first piece crosses 0x20000 after 16 of its 40 bytes. The second lies above 1 MiB, so the
  // file mixes segment and linear bases.
  kix *o = make_output("rt.hex", {{0x1fff0, counting_bytes(40)}, {0x123456, "\xfe"}}, 0x123456);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(kix_close(o));
  probe p = probe_object("rt.hex");
  ASSERT_TRUE(p.ok) << kix_errmsg(p.error) << p.reports;
  // The segment change at 0x20000 starts a new section.
  ASSERT_EQ(p.akix->section_count, 3u);
  asection *a = p.akix->sections;
  asection *b = a->next;
  asection *c = b->next;
  EXPECT_EQ(a->vma, 0x1fff0u);
  EXPECT_EQ(b->vma, 0x20000u);
  EXPECT_EQ(c->vma, 0x123456u);
  // Joined, the two parts must give back the original piece: 16 bytes from 0x1fff0 and 24 from
  // 0x20000.
  EXPECT_EQ(section_contents(p.akix, a) + section_contents(p.akix, b), counting_bytes(40));
  EXPECT_EQ(section_contents(p.akix, c), "\xfe");
  EXPECT_EQ(p.akix->start_address, 0x123456u);
  kix_close(p.akix);
}

// The format holds no file flags: an output refuses even the executable
// flag.
TEST_F(IhexTest, OutputTakesNoFileFlags) {
  EXPECT_EQ(kix_find_target("ihex", nullptr), &ihex_vec);
  // Zero flags are accepted, which shows that the refusal below is about the flag and not about
  // setting flags as such.
  EXPECT_TRUE(kix_test::output_takes_file_flags("ihex", 0));
  EXPECT_FALSE(kix_test::output_takes_file_flags("ihex", EXEC_P));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

}  // namespace
