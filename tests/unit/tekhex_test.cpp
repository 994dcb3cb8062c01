// Tektronix hex: recognition, the memory image and the sections and symbols
// that the records build, malformed records, and the writer's data, range,
// symbol and termination records.  Every record length and checksum below
// was worked out by hand.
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

class TekhexTest : public ScratchDirTest {};

// Length 07 counts the characters after the percent sign, 0781010. Type 8 ends the file, and the
// payload 10 is a number in the format's style: one digit follows, and it is 0. The checksum 10 is
// the sum of the other characters in hex: 0+7+8+1+0 = 16.
const std::string termination = "%0781010\n";

// The smallest file the format accepts. It must still be claimed by tekhex_vec, and with no
// section or symbol records the section list stays null and HAS_SYMS stays clear.
TEST_F(TekhexTest, TerminationRecordAloneIsAnEmptyObject) {
  write_file("t.tek", termination);
  probe p = probe_object("t.tek");
  ASSERT_TRUE(p.ok) << kix_errmsg(p.error);
  EXPECT_EQ(p.akix->xvec, &tekhex_vec);
  EXPECT_EQ(p.akix->sections, nullptr);
  EXPECT_EQ(p.akix->flags & HAS_SYMS, 0u);
  EXPECT_EQ(symbol_lines(p.akix), "");
  kix_close(p.akix);
}

// The second record reads as the name 5.text, then entry 1 with the range 41000 to 41004, entry 3
// with 4main at 41002, and entry 7 with 3loc at 41003. A leading digit gives the length of each
// name or number, so 41002 is the four digits 1002.
TEST_F(TekhexTest, RecordsBuildSectionsSymbolsAndContents) {
  write_file("s.tek",
             "%126184100001020304\n"                           // 01 02 03 04 at 0x1000
             "%2B39F5.text1410004100434main4100273loc41003\n"  // .text 0x1000-0x1004, main, loc
             "%1E3CE4data40abcdefghijklmnop15\n"  // a 16-character name in a section without range
                 + termination);
  probe p = probe_object("s.tek");
  ASSERT_TRUE(p.ok) << kix_errmsg(p.error);
  // Flags 103 appear on .text because it has a range. The section data is merely named by its
  // record, so its address, size and flags stay 0.
  EXPECT_EQ(section_lines(p.akix, false), ".text 1000 4 103\ndata 0 0 0\n");
  EXPECT_NE(p.akix->flags & HAS_SYMS, 0u);
  EXPECT_EQ(p.akix->symcount, 3u);
  // In the order of the file; values relative to the section.
  EXPECT_EQ(symbol_lines(p.akix),
            "main 2 2 .text\n"
            "loc 3 1 .text\n"
            "abcdefghijklmnop 5 2 data\n");
  // The data record comes before the record that names .text, so the bytes must be held by address
  // and matched to the section's range afterwards.
  EXPECT_EQ(section_contents(p.akix, p.akix->sections), "\x01\x02\x03\x04");
  kix_close(p.akix);
}

// What the vector's print operation writes for SYM in style HOW.
std::string printed(kix *akix, asymbol *sym, kix_print_symbol_type how) {
  return kix_test::written([&](FILE *f) { akix->xvec->_kix_print_symbol(akix, f, sym, how); });
}

// This file has no termination record and is still accepted. The name style writes just the name
// and the more style writes nothing.
TEST_F(TekhexTest, PrintSymbolInEachStyle) {
  write_file("p.tek", "%2B39F5.text1410004100434main4100273loc41003\n");
  probe p = probe_object("p.tek");
  ASSERT_TRUE(p.ok);
  // Leaves one entry more than the two symbols the call reports.
  asymbol *syms[3];
  ASSERT_EQ(p.akix->xvec->_kix_canonicalize_symtab(p.akix, syms), 2);
  EXPECT_EQ(printed(p.akix, syms[0], kix_print_symbol_name), "main");
  EXPECT_EQ(printed(p.akix, syms[0], kix_print_symbol_more), "");
  std::string all = printed(p.akix, syms[1], kix_print_symbol_all);
  ASSERT_GT(all.size(), 10u);
  // The column before the section name isn't checked here, only the last 10 characters, which are
  // exactly the length of the expected ending.
  EXPECT_EQ(all.substr(all.size() - 10), " .text loc");
  // The printed value is the full address, 0x1000 for .text plus 3, although the symbol itself
  // holds 3. The l after it marks a local symbol.
  EXPECT_NE(all.find("1003 l"), std::string::npos);
  kix_close(p.akix);
}

// One input file and the bytes its first section must give. The size is kept apart because the
// contents hold zero bytes, at which a plain C string would end.
struct reading_case {
  const char *what;
  std::string text;
  const char *contents;  // of the first section
  std::size_t size;
};

// Data records fill an image by address, and a section's contents are cut from it. In the gaps
// case 55 goes to 0x2001, inside the range 0x2000 to 0x2004, so it reads back at offset 1 with
// zeros around it. In the last case the record after %ZZ has a bad address that would be refused
// if it were read, so success shows that reading stopped before it.
TEST_F(TekhexTest, MemoryImageHoldsTheLastWordOnEachByte) {
  const std::vector<reading_case> cases = {
      {"a later record for the same address wins", "%0C6184100001\n%0C63541000FF\n%163255.text14100041004\n",
       "\xff\x00\x00\x00", 4},
      {"bytes no record wrote read as 0", "%1F38B4gaps1420004200433mid42001\n%0C6234200155\n",
       "\x00\x55\x00\x00", 4},
      {"text between records is passed over", "%0C6184100001\njunk\r\nmore%163255.text14100041004\n",
       "\x01\x00\x00\x00", 4},
      {"a length that is not hex ends the file", "%163255.text14100041004\n%ZZ6bad\n%0C6284100G01\n",
       "\x00\x00\x00\x00", 4},
  };
  for (const reading_case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file("m.tek", c.text);
    probe p = probe_object("m.tek");
    ASSERT_TRUE(p.ok) << kix_errmsg(p.error);
    ASSERT_NE(p.akix->sections, nullptr);
    EXPECT_EQ(section_contents(p.akix, p.akix->sections), std::string(c.contents, c.size));
    kix_close(p.akix);
  }
}

// Offset 2 in a section at 0x1000 is address 0x1002, where the data record put 03 and 04.
TEST_F(TekhexTest, ContentsFromAnOffset) {
  write_file("o.tek", "%126184100001020304\n%163255.text14100041004\n");
  probe p = probe_object("o.tek");
  ASSERT_TRUE(p.ok);
  char buf[2];
  ASSERT_TRUE(kix_get_section_contents(p.akix, p.akix->sections, buf, 2, 2));
  EXPECT_EQ(std::string(buf, 2), "\x03\x04");
  kix_close(p.akix);
}

// An input the reader must turn down, with the error it must leave. Truncation is told apart from
// a file that isn't in the format.
struct malformed_case {
  const char *what;
  std::string text;
  kix_error_type error;
};

// The odd-digits record has length 0D, which leaves 012 after the address, one and a half bytes.
// The name case announces nine characters where three remain. A length below five can't cover the
// length, type and checksum characters themselves. The cut payload announces 1E, 30 characters,
// and the file ends first. A length that isn't hex is refused here in the first record, while
// after a good record it just ends the reading.
TEST_F(TekhexTest, MalformedRecordsAreRefused) {
  const std::vector<malformed_case> cases = {
      {"an address with a digit that is not hex", "%0C6284100G01\n", kix_error_file_not_recognized},
      {"symbol entry type 5", "%0C3205.text5\n", kix_error_file_not_recognized},
      {"an unknown entry type", "%0C3205.textx\n", kix_error_file_not_recognized},
      {"an odd number of data digits", "%0D61B41000012\n", kix_error_file_not_recognized},
      {"a name running past the record", "%093909abc\n", kix_error_file_not_recognized},
      {"a length below five", "%04600\n", kix_error_file_not_recognized},
      {"a payload cut short", "%1E3CE4data40abc\n", kix_error_file_truncated},
      {"a header cut short", "%0781010\n%07", kix_error_file_truncated},
      {"not a record start", "%X781010\n", kix_error_file_not_recognized},
  };
  for (const malformed_case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file("bad.tek", c.text);
    probe p = probe_object("bad.tek");
    // The handle is there even when the probe fails, so it has to be closed on this path too.
    ASSERT_NE(p.akix, nullptr);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error) << kix_errmsg(p.error);
    kix_close(p.akix);
  }
}

// Output sections and symbols.
struct out_section {
  const char *name;
  kix_vma vma;
  std::string bytes;
  kix_size_type size;  // when no bytes are written
};

// A symbol to create, its value relative to its section.
struct out_symbol {
  const char *name;
  kix_vma value;
  flagword flags;
  int section;  // index into the sections, -1 for absolute, -2 undefined, -3 common
};

// Builds an output that is ready to be written but leaves the writing to the caller. TABLE is the
// caller's vector, so the array passed to kix_set_symtab is still there when the caller closes the
// file and the symbols are written.
kix *make_output(const char *file, const std::vector<out_section> &secs, const std::vector<out_symbol> &syms,
                 std::vector<asymbol *> &table) {
  kix *o = kix_openw(file, "tekhex");
  if (o == nullptr || !kix_set_format(o, kix_object)) return nullptr;
  std::vector<asection *> made;
  for (const out_section &s : secs) {
    asection *sec = kix_make_section_with_flags(o, s.name, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    if (sec == nullptr) return nullptr;
    sec->vma = sec->lma = s.vma;
    kix_set_section_size(o, sec, s.bytes.empty() ? s.size : s.bytes.size());
    made.push_back(sec);
  }
  for (const out_symbol &s : syms) {
    asymbol *sym = o->xvec->_kix_make_empty_symbol(o);
    sym->name = s.name;
    // A value of 2 in a section at 0x1000 comes out in the file as 41002, because the writer adds
    // the section's address.
    sym->value = s.value;
    sym->flags = s.flags;
    sym->section = s.section >= 0    ? made[static_cast<std::size_t>(s.section)]
                   : s.section == -1 ? kix_abs_section_ptr
                   : s.section == -2 ? kix_und_section_ptr
                                     : kix_com_section_ptr;
    table.push_back(sym);
  }
  // The null entry ends the table and is left out of the count passed on the next line.
  table.push_back(nullptr);
  if (!syms.empty()) kix_set_symtab(o, table.data(), static_cast<unsigned int>(syms.size()));
  // Contents go in last, once each section has its address and size.
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const std::string &bytes = secs[i].bytes;
    if (!bytes.empty()) {
      EXPECT_TRUE(kix_set_section_contents(o, made[i], bytes.data(), 0, bytes.size()));
    }
  }
  return o;
}

struct writer_case {
  const char *what;
  std::vector<out_section> secs;
  std::vector<out_symbol> syms;
  const char *text;
};

// Data goes out in chunks of 32 bytes, padded with zeros: length 4A is 74, made of 5 header
// characters, 5 of address and 64 data digits. Chunks holding nothing but zeros are skipped. Range
// records follow, then one record for each symbol; the symbol with no flags gets none. Section a
// at 5 with size 0xb has the range 15 to 210, that is 5 to 0x10. A name of 17 characters is cut to
// 16, whose length digit is 0, and an empty name is written as $.
TEST_F(TekhexTest, WriterProducesDataRangeSymbolAndTerminationRecords) {
  const std::vector<writer_case> cases = {
      {"one section with symbols of three kinds",
       {{".text", 0x1000, std::string("\x01\x00\x03\x04", 4), 0}},
       {{"main", 2, KIX_SYM_GLOBAL, 0},
        {"loc", 3, KIX_SYM_LOCAL, 0},
        {"abs", 0x10, KIX_SYM_GLOBAL, -1},
        {"nothing", 0, 0, 0}},
       "%4A621410000100030400000000000000000000000000000000000000000000000000000000\n"
       "%163255.text14100041004\n"
       "%163E55.text34main41002\n"
       "%153BA5.text73loc41003\n"
       "%133D05*ABS*23abs210\n"
       "%0781010\n"},
      {"a section of zero bytes writes only its range",
       {{"zeros", 0x4000, std::string(64, '\0'), 0}},
       {},
       "%1633A5zeros14400044040\n%0781010\n"},
      {"values keep their low 32 bits, without leading zeros",
       {{"a", 5, "", 0xb}, {"b", 0x100000000ull, "", 0}},
       {},
       "%0D3431a115210\n%0C33C1b11010\n%0781010\n"},
      {"the chunk made last is written first",
       {{".a", 0, "\x11", 0}, {".b", 0x4000, "\x22", 0}},
       {},
       "%4A620440002200000000000000000000000000000000000000000000000000000000000000\n"
       "%47614101100000000000000000000000000000000000000000000000000000000000000\n"
       "%0D3642.a11011\n"
       "%1336A2.b14400044001\n"
       "%0781010\n"},
      {"long and empty names",
       {{"abcdefghijklmnopq", 0, "", 0}, {"", 0, "", 0}},
       {},
       "%1B30A0abcdefghijklmnop11010\n%0C3371$11010\n%0781010\n"},
  };
  for (const writer_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<asymbol *> table;
    kix *o = make_output("out.tek", c.secs, c.syms, table);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(kix_close(o));
    EXPECT_EQ(read_file("out.tek"), c.text);
  }
}

// The format's symbol entries sit under a section, and neither of these symbols has one to name.
// The write function is called directly so that its error can be read before the close.
TEST_F(TekhexTest, UndefinedAndCommonSymbolsCannotBeWritten) {
  for (int where : {-2, -3}) {
    SCOPED_TRACE(where);
    std::vector<asymbol *> table;
    kix *o = make_output("u.tek", {{".text", 0, "\x01", 0}}, {{"ext", 0, 0, where}}, table);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(tekhex_vec._kix_write_contents[kix_object](o));
    EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
    // With the symbol count at 0 the writer no longer meets the symbol it refused, so the close
    // can succeed.
    o->symcount = 0;
    EXPECT_TRUE(kix_close(o));
  }
}

// What the writer produces, the reader takes back, an absolute symbol
// included.
TEST_F(TekhexTest, RoundTrip) {
  std::vector<asymbol *> table;
  kix *o = make_output(
      "rt.tek", {{".text", 0x1ff0, "\x01\x02\x03\x04", 0}, {".data", 0x3000, std::string("\x00\x09", 2), 0}},
      {{"main", 2, KIX_SYM_GLOBAL, 0}, {"abs", 0x10, KIX_SYM_GLOBAL, -1}}, table);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(kix_close(o));
  probe p = probe_object("rt.tek");
  ASSERT_TRUE(p.ok) << kix_errmsg(p.error);
  EXPECT_EQ(section_lines(p.akix, false), ".text 1ff0 4 103\n.data 3000 2 103\n");
  // The absolute symbol is tied to the shared absolute section instead of a new section called
  // *ABS*.
  EXPECT_EQ(symbol_lines(p.akix), "main 2 2 .text\nabs 10 2 *ABS*\n");
  EXPECT_EQ(section_contents(p.akix, p.akix->sections), "\x01\x02\x03\x04");
  EXPECT_EQ(section_contents(p.akix, p.akix->sections->next), std::string("\x00\x09", 2));
  // The shared absolute section keeps its own range.
  EXPECT_EQ(kix_abs_section_ptr->vma, 0u);
  EXPECT_EQ(kix_abs_section_ptr->size, 0u);
  kix_close(p.akix);
}

// Standard sections are shared by all open files. Taking this range would put address 0x1000 into
// the absolute section for everyone, so the address and flags are checked after the refusal.
TEST_F(TekhexTest, RangeOnAStandardSectionIsRefused) {
  write_file("std.tek", "%163255*ABS*14100041004\n");
  probe p = probe_object("std.tek");
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(kix_abs_section_ptr->vma, 0u);
  EXPECT_EQ(kix_abs_section_ptr->flags, 0u);
  kix_close(p.akix);
}

// Its outputs take the flags of a relocatable or executable file with
// symbols, and refuse DYNAMIC.
TEST_F(TekhexTest, OutputTakesTheFlagsTheFormatHolds) {
  EXPECT_EQ(kix_find_target("tekhex", nullptr), &tekhex_vec);
  EXPECT_TRUE(kix_test::output_takes_file_flags("tekhex", HAS_RELOC | EXEC_P | HAS_SYMS | D_PAGED));
  // The refusal has to come last, because the next line reads the error it left.
  EXPECT_FALSE(kix_test::output_takes_file_flags("tekhex", DYNAMIC));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

}  // namespace
