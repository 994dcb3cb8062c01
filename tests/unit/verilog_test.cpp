// Verilog memory images: the writer's address and data lines, the order of
// pieces, the sections left out, and a vector that never reads.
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

class VerilogTest : public ScratchDirTest {};

// One section to write. The default flags are the ones that get a section into the image; a case
// overrides them to have it left out.
struct piece {
  kix_vma lma;
  std::string bytes;
  flagword flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
};

// Values wrap past 0xff: 20 bytes from 0xf0 run f0 to ff and then 00 to 03, which also makes the
// line break after 16 bytes easy to see.
std::string counting_bytes(std::size_t n, int first) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + static_cast<int>(i));
  return s;
}

struct writer_case {
  const char *what;
  std::vector<piece> pieces;
  const char *text;
};

// A piece starts with its address after @, in eight hex digits, then lines of at most 16 bytes.
// Each byte is followed by a space, the last one included, and lines end in CR LF. The address
// 0x123456789 loses its top digit and is written as 23456789.
TEST_F(VerilogTest, WriterProducesAddressAndDataLines) {
  const std::vector<writer_case> cases = {
      {"twenty bytes: a full line and a short one",
       {{0x100, counting_bytes(20, 0xf0)}},
       "@00000100\r\n"
       "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \r\n"
       "00 01 02 03 \r\n"},
      {"only the low 32 bits of the address", {{0x123456789ull, "\x5a"}}, "@23456789\r\n5A \r\n"},
      {"pieces in address order",
       {{0x200, "\x02"}, {0x100, "\x01"}},
       "@00000100\r\n01 \r\n@00000200\r\n02 \r\n"},
      {"sections not both allocated and loaded are left out",
       {{0x10, "\x10", SEC_ALLOC | SEC_HAS_CONTENTS},
        {0x20, "\x20", SEC_LOAD | SEC_HAS_CONTENTS},
        {0x30, "\x30"}},
       "@00000030\r\n30 \r\n"},
      {"nothing to write", {}, ""},
  };
  for (const writer_case &c : cases) {
    SCOPED_TRACE(c.what);
    kix *o = kix_openw("out.v", "verilog");
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(kix_set_format(o, kix_object));
    std::vector<asection *> made;
    int n = 0;
    // Sections are made in the order of the case, so 0x200 comes before 0x100 in one of them, and
    // the sorted output must be the writer's doing.
    for (const piece &pc : c.pieces) {
      // The name's memory comes from the output itself, so it doesn't end with this turn of the
      // loop. Sixteen bytes hold .p, any int and the closing null.
      char *name = static_cast<char *>(kix_alloc(o, 16));
      std::snprintf(name, 16, ".p%d", n++);
      asection *sec = kix_make_section_with_flags(o, name, pc.flags);
      ASSERT_NE(sec, nullptr);
      sec->vma = sec->lma = pc.lma;
      ASSERT_TRUE(kix_set_section_size(o, sec, pc.bytes.size()));
      made.push_back(sec);
    }
    // Contents follow in a second loop, after all sections have been made and sized.
    for (std::size_t i = 0; i < made.size(); ++i)
      ASSERT_TRUE(
          kix_set_section_contents(o, made[i], c.pieces[i].bytes.data(), 0, c.pieces[i].bytes.size()));
    // The image is complete only after the close, so the file is read back afterwards.
    ASSERT_TRUE(kix_close(o));
    EXPECT_EQ(read_file("out.v"), c.text);
  }
}

// The input is a well-formed image, so the refusal comes from the vector and not from the text.
TEST_F(VerilogTest, NeverReads) {
  {
    // The inner block closes the stream, which puts the bytes in the file before it is opened
    // below.
    std::ofstream out("image.v", std::ios::binary);
    out << "@00000100\r\n01 02 \r\n";
  }
  // A null target leaves the choice to the library, and naming verilog asks for this vector
  // outright; neither may recognize the image. The cast gives both list elements the same type.
  for (const char *target : {static_cast<const char *>(nullptr), "verilog"}) {
    SCOPED_TRACE(target != nullptr ? target : "default");
    kix *akix = kix_openr("image.v", target);
    ASSERT_NE(akix, nullptr);
    EXPECT_FALSE(kix_check_format(akix, kix_object));
    EXPECT_EQ(kix_get_error(), kix_error_file_not_recognized);
    kix_close(akix);
  }
  // The vector has no symbol table to size, so the entry gives -1 without needing a file.
  EXPECT_EQ(verilog_vec._kix_get_symtab_upper_bound(nullptr), -1);
}

// Its outputs take the flags of a relocatable or executable file with
// symbols, and refuse DYNAMIC.
TEST_F(VerilogTest, OutputTakesTheFlagsTheFormatHolds) {
  EXPECT_EQ(kix_find_target("verilog", nullptr), &verilog_vec);
  EXPECT_TRUE(kix_test::output_takes_file_flags("verilog", HAS_RELOC | EXEC_P | HAS_SYMS | D_PAGED));
  EXPECT_FALSE(kix_test::output_takes_file_flags("verilog", DYNAMIC));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

}  // namespace
