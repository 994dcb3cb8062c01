// Raw binary: taken only when named; the one ".data" section and its three
// symbols; contents; and the writer's placement of sections by load address.
#include <gtest/gtest.h>
#include <sys/stat.h>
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

using kix_test::symbol_lines;

class BinaryTest : public ScratchDirTest {};

TEST_F(BinaryTest, EmptyFileIsAnEmptyDataSection) {
  write_file("empty.bin", "");
  kix *akix = kix_openr("empty.bin", "binary");
  ASSERT_NE(akix, nullptr);
  ASSERT_TRUE(kix_check_format(akix, kix_object)) << kix_errmsg(kix_get_error());
  EXPECT_EQ(akix->xvec, &binary_vec);
  ASSERT_EQ(akix->section_count, 1u);
  asection *data = akix->sections;
  EXPECT_STREQ(data->name, ".data");
  EXPECT_EQ(data->flags, 0x123u);
  EXPECT_EQ(data->vma, 0u);
  EXPECT_EQ(data->size, 0u);
  EXPECT_EQ(akix->symcount, 3u);
  EXPECT_EQ(binary_vec._kix_get_symtab_upper_bound(akix), static_cast<long>(4 * sizeof(asymbol *)));
  EXPECT_EQ(symbol_lines(akix),
            "_binary_empty_bin_start 0 2 .data\n"
            "_binary_empty_bin_end 0 2 .data\n"
            "_binary_empty_bin_size 0 2 *ABS*\n");
  kix_close(akix);
}

TEST_F(BinaryTest, SymbolNamesComeFromTheWholeFileName) {
  mkdir("dir", 0777);
  write_file("dir/a-b.bin", "0123456789");
  kix *akix = kix_openr("dir/a-b.bin", "binary");
  ASSERT_NE(akix, nullptr);
  ASSERT_TRUE(kix_check_format(akix, kix_object));
  EXPECT_EQ(akix->sections->size, 10u);
  EXPECT_EQ(symbol_lines(akix),
            "_binary_dir_a_b_bin_start 0 2 .data\n"
            "_binary_dir_a_b_bin_end a 2 .data\n"
            "_binary_dir_a_b_bin_size a 2 *ABS*\n");
  // The symbols are made anew on each request.
  EXPECT_EQ(symbol_lines(akix).substr(0, 25), "_binary_dir_a_b_bin_start");

  char buf[4];
  ASSERT_TRUE(kix_get_section_contents(akix, akix->sections, buf, 3, 4));
  EXPECT_EQ(std::string(buf, 4), "3456");
  kix_close(akix);
}

TEST_F(BinaryTest, TakenOnlyWhenNamed) {
  write_file("raw.bin", std::string("\x7f\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));
  kix *akix = kix_openr("raw.bin", nullptr);
  ASSERT_NE(akix, nullptr);
  EXPECT_FALSE(kix_check_format(akix, kix_object));
  EXPECT_EQ(kix_get_error(), kix_error_file_not_recognized);
  kix_close(akix);

  // Even a file that another format takes is raw bytes when named so.
  write_file("end.srec", "S9030000FC\r\n");
  akix = kix_openr("end.srec", "binary");
  ASSERT_NE(akix, nullptr);
  ASSERT_TRUE(kix_check_format(akix, kix_object));
  EXPECT_EQ(akix->xvec, &binary_vec);
  EXPECT_EQ(akix->sections->size, 12u);
  kix_close(akix);

  // The check itself refuses a defaulted target.
  akix = kix_openr("raw.bin", nullptr);
  ASSERT_NE(akix, nullptr);
  EXPECT_EQ(binary_vec._kix_check_format[kix_object](akix), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
  kix_close(akix);
}

struct out_section {
  const char *name;
  kix_vma lma;
  flagword flags;
  std::string bytes;
  kix_size_type size;  // when there are no bytes
};

constexpr flagword loaded = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
constexpr flagword never_load = 0x200;

// Makes the sections, then writes the contents of those that have bytes, in
// order; returns what went to the error handler.
std::string write_sections(const char *file, const std::vector<out_section> &secs) {
  kix *o = kix_openw(file, "binary");
  EXPECT_NE(o, nullptr);
  EXPECT_TRUE(kix_set_format(o, kix_object));
  std::vector<asection *> made;
  for (const out_section &s : secs) {
    asection *sec = kix_make_section_with_flags(o, s.name, s.flags);
    sec->vma = sec->lma = s.lma;
    kix_set_section_size(o, sec, s.bytes.empty() ? s.size : s.bytes.size());
    made.push_back(sec);
  }
  ::testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const std::string &bytes = secs[i].bytes;
    if (!bytes.empty()) {
      EXPECT_TRUE(kix_set_section_contents(o, made[i], bytes.data(), 0, bytes.size()));
    }
  }
  std::string reports = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(kix_close(o));
  return reports;
}

TEST_F(BinaryTest, SectionsLandAtTheirLoadAddressLessTheLowest) {
  EXPECT_EQ(write_sections("two.bin", {{".a", 0x1000, loaded, "AAAA", 0}, {".b", 0x3000, loaded, "BB", 0}}),
            "");
  std::string want = "AAAA" + std::string(0x2000 - 4, '\0') + "BB";
  EXPECT_EQ(read_file("two.bin"), want);

  // Neither a section without contents nor an empty one moves the origin.
  EXPECT_EQ(write_sections("bss.bin", {{".bss", 0x500, SEC_ALLOC, "", 0x100},
                                       {".empty", 0x10, loaded, "", 0},
                                       {".a", 0x1000, loaded, "AAAA", 0},
                                       {".b", 0x3000, loaded, "BB", 0}}),
            "");
  EXPECT_EQ(read_file("bss.bin"), want);

  // A never-loaded section neither moves the origin nor reaches the file.
  EXPECT_EQ(write_sections("nl.bin",
                           {{".nl", 0x100, loaded | never_load, "NN", 0}, {".a", 0x1000, loaded, "AA", 0}}),
            "");
  EXPECT_EQ(read_file("nl.bin"), "AA");
}

TEST_F(BinaryTest, SectionBelowTheOriginIsReported) {
  // Allocated with contents but not loaded: below the origin the loaded
  // sections set.
  std::string reports = write_sections(
      "neg.bin", {{".x", 0x100, SEC_ALLOC | SEC_HAS_CONTENTS, "", 4}, {".a", 0x1000, loaded, "AA", 0}});
  EXPECT_EQ(reports, "KIX: Warning: Writing section `.x' to huge (ie negative) file offset 0xfffff100.\n");
  EXPECT_EQ(read_file("neg.bin"), "AA");
}

// Raw bytes can only say that they are executable.
TEST_F(BinaryTest, OutputTakesOnlyTheExecutableFlag) {
  EXPECT_EQ(kix_find_target("binary", nullptr), &binary_vec);
  EXPECT_TRUE(kix_test::output_takes_file_flags("binary", EXEC_P));
  EXPECT_FALSE(kix_test::output_takes_file_flags("binary", HAS_SYMS));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

}  // namespace
