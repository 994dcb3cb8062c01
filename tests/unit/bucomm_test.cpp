// The utilities the tools share: mode texts, archive member lines and
// names, temporary names next to a file, command-line numbers, error lines
// and the target and architecture listings.
#include "bucomm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kix_test_support.h"
#include "scratch_dir.h"

namespace {

using kix_test::written;

class ToolUtilities : public testing::Test {
 protected:
  // Derived classes rely on the library being initialised before their test bodies run; one that
  // overrides SetUp has to call this one first.
  void SetUp() override { kix_init(); }
};

// ---------------------------------------------------------------------------
// Mode texts.

TEST_F(ToolUtilities, ModeStringTypesPermissionsAndSpecialBits) {
  struct row {
    unsigned long mode;
    const char *text;
  };
  // A special bit shares the execute column: S_ISGID with 0750 turns the group's "r-x" into "r-s".
  // The first letter comes from the file type bits, and a mode of 0 shows a dash there.
  const row rows[] = {
      {S_IFREG | S_ISUID | 0755, "-rwsr-xr-x"},
      {S_IFDIR | S_ISVTX | 0777, "drwxrwxrwt"},
      // A special bit without execute shows in upper case.
      {S_IFREG | S_ISUID | S_ISGID | S_ISVTX | 0644, "-rwSr-Sr-T"},
      {S_IFREG | S_ISGID | 0750, "-rwxr-s---"},
      {S_IFLNK | 0777, "lrwxrwxrwx"},
      {S_IFBLK | 0660, "brw-rw----"},
      {S_IFCHR | 0620, "crw--w----"},
      {S_IFSOCK | 0755, "srwxr-xr-x"},
      {S_IFIFO | 0640, "prw-r-----"},
      {0, "----------"},
  };
  for (const row &r : rows) {
    char buf[12];
    // Filling with a mark makes a stray eleventh byte visible. Callers that want a C string have
    // to add the terminator themselves.
    std::memset(buf, '#', sizeof buf);
    mode_string(r.mode, buf);
    EXPECT_EQ(std::string(buf, 10), r.text) << std::oct << r.mode;
    // Ten characters and no terminator.
    EXPECT_EQ(buf[10], '#');
  }
}

// ---------------------------------------------------------------------------
// Archive members.

class ArchiveMembers : public ToolUtilities {
 protected:
  void SetUp() override {
    ToolUtilities::SetUp();
    path = kix_test::fixture_path("archive", "plain.a");
    long_path = kix_test::fixture_path("archive", "longnames.a");
    archive.reset(kix_test::open_and_probe(path, nullptr, kix_archive));
    long_archive.reset(kix_test::open_and_probe(long_path, nullptr, kix_archive));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use these
    // descriptors without checking them again.
    ASSERT_NE(archive, nullptr);
    ASSERT_NE(long_archive, nullptr);
    member = kix_openr_next_archived_file(archive.get(), nullptr);
    ASSERT_NE(member, nullptr);
  }

  std::string path, long_path;
  kix_test::kix_ptr archive, long_archive;
  kix *member = nullptr;
};

TEST_F(ArchiveMembers, ArchiveFilenameNamesTheArchiveAndTheMember) {
  // Each result is copied into a string at once, because the function reuses its buffer and a
  // later call may overwrite or move it.
  EXPECT_EQ(std::string(kix_get_archive_filename(archive.get())), path);
  EXPECT_EQ(std::string(kix_get_archive_filename(member)), path + "(one.o)");
  // A longer name than the buffer has held so far.
  kix *long_member = kix_openr_next_archived_file(long_archive.get(), nullptr);
  ASSERT_NE(long_member, nullptr);
  EXPECT_EQ(std::string(kix_get_archive_filename(long_member)), long_path + "(a-very-long-member-name.o)");
  // Going back to the shorter name shows that nothing of the longer one is left behind.
  EXPECT_EQ(std::string(kix_get_archive_filename(member)), path + "(one.o)");
}

TEST_F(ArchiveMembers, MemberLineWithAndWithoutDetails) {
  EXPECT_EQ(written([&](FILE *f) { print_arelt_descr(f, member, false); }), "one.o\n");
  struct stat st;
  // The expected line is built from the member's own stat data, so the test does not depend on
  // particular owners, a size or the local time zone.
  ASSERT_EQ(member->xvec->_kix_stat_arch_elt(member, &st), 0);
  // Mode without its type letter, owner/group, size in six columns, then
  // month, day and time, and the year, of the member's date.
  const time_t when = st.st_mtime;
  // ctime gives fixed columns, as in "Thu Jan  1 00:00:00 1970": the 12 characters from offset 4
  // are "Jan  1 00:00", and the 4 from offset 20 are the year.
  const std::string date = std::ctime(&when);
  char expected[200];
  std::snprintf(expected, sizeof expected, "rw-r--r-- %ld/%ld %6llu %s %s one.o\n",
                static_cast<long>(st.st_uid), static_cast<long>(st.st_gid),
                static_cast<unsigned long long>(st.st_size), date.substr(4, 12).c_str(),
                date.substr(20, 4).c_str());
  // The permissions are written out as text in the expected line; this check ties "rw-r--r--" to
  // the stored mode 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(written([&](FILE *f) { print_arelt_descr(f, member, true); }), expected);
}

// ---------------------------------------------------------------------------
// Error lines.

TEST_F(ArchiveMembers, NonfatalMessageNamesFileSectionTextAndLibraryMessage) {
  kix_test::kix_ptr obj(kix_test::open_and_probe(kix_test::fixture_path("elf", "good64.o")));
  ASSERT_NE(obj, nullptr);
  asection *text = kix_get_section_by_name(obj.get(), ".text");
  ASSERT_NE(text, nullptr);
  struct row {
    const char *what;
    const char *filename;
    kix *akix;
    asection *section;
    bool with_format;
    std::string line;
  };
  // The section is shown only together with a descriptor. With no file name given, the descriptor
  // supplies one, and a member then appears as archive(member).
  const row rows[] = {
      {"file, section and text", "f.o", obj.get(), text, true, "symlist:f.o[.text]: bad 5: File truncated\n"},
      {"a member named by its archive", nullptr, member, nullptr, false,
       "symlist:" + path + "(one.o): File truncated\n"},
      {"a section needs a descriptor", "f.o", nullptr, text, false, "symlist:f.o: File truncated\n"},
      {"nothing named", nullptr, nullptr, nullptr, true, "symlist: bad 5: File truncated\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // Set again for each row, since the text after the last colon is the library's current error
    // and earlier calls may have changed it.
    kix_set_error(kix_error_file_truncated);
    testing::internal::CaptureStderr();
    // A null format leaves out the middle text, so that case needs its own call without the
    // number.
    if (r.with_format)
      kix_nonfatal_message(r.filename, r.akix, r.section, "bad %d", 5);
    else
      kix_nonfatal_message(r.filename, r.akix, r.section, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.line);
  }
}

// ---------------------------------------------------------------------------
// Temporary names.

TEST_F(ToolUtilities, TemplateInDirKeepsTheDirectoryPart) {
  struct row {
    const char *path;
    const char *tmpl;
  };
  // The directory part is kept and the file name gives way to "st" and six X's. In the last row
  // the backslash is the later separator, so "a/b" is kept and a forward slash takes the
  // backslash's place. The result is allocated and freed by the caller.
  const row rows[] = {
      {"a/b/file.o", "a/b/stXXXXXX"},
      {"file.o", "stXXXXXX"},
      {"/file.o", "/stXXXXXX"},
      // A drive-relative name: the drive's current directory.
      {"c:file.o", "c:./stXXXXXX"},
      {"c:\\file.o", "c:./stXXXXXX"},
      // The later of the two separators ends the directory part.
      {"a\\b/file.o", "a\\b/stXXXXXX"},
      {"a/b\\file.o", "a/b/stXXXXXX"},
  };
  for (const row &r : rows) {
    char *t = template_in_dir(r.path);
    EXPECT_STREQ(t, r.tmpl) << r.path;
    std::free(t);
  }
}

class TemporaryNames : public ScratchDirTest {};

TEST_F(TemporaryNames, FileAndDirectoryNextToAFile) {
  ASSERT_EQ(mkdir("d", 0755), 0);
  // d/out.o itself is never created: the name only tells which directory to use.
  char *file = make_tempname("d/out.o");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::string(file).substr(0, 4), "d/st");
  // 2 characters for "d/", 2 for "st" and 6 in place of the X's make 10.
  EXPECT_EQ(std::strlen(file), 10u);
  struct stat st;
  // make_tempname has to create the empty file and not just choose a name, as make_tempdir below
  // has to create the directory.
  ASSERT_EQ(stat(file, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);

  char *subdir = make_tempdir("d/out.o");
  ASSERT_NE(subdir, nullptr);
  EXPECT_EQ(std::string(subdir).substr(0, 4), "d/st");
  EXPECT_EQ(std::strlen(subdir), 10u);
  EXPECT_STRNE(subdir, file);
  ASSERT_EQ(stat(subdir, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  std::free(file);
  std::free(subdir);

  // Nothing can be made in a directory that does not exist.
  EXPECT_EQ(make_tempname("missing/out.o"), nullptr);
  EXPECT_EQ(make_tempdir("missing/out.o"), nullptr);
}

// ---------------------------------------------------------------------------
// Numbers.

TEST_F(ToolUtilities, ParseVmaTakesItsBaseFromThePrefix) {
  // A leading 0x or 0X means hexadecimal, another leading 0 octal, and the rest is decimal, so
  // "010" is 8 and "10" is 10. The second argument names the option for the error message, as the
  // death test below shows.
  EXPECT_EQ(parse_vma("0x10", "--start"), 16u);
  EXPECT_EQ(parse_vma("0X1f", "--start"), 31u);
  EXPECT_EQ(parse_vma("010", "--start"), 8u);
  EXPECT_EQ(parse_vma("10", "--start"), 10u);
  EXPECT_EQ(parse_vma("0", "--start"), 0u);
}

TEST(ToolUtilitiesDeathTest, ParseVmaOfABadNumberIsFatal) {
  // "12z" has a character left after the number and "0x" has no digits after its prefix. Both end
  // the process with status 1 instead of returning a partial value.
  EXPECT_EXIT(parse_vma("12z", "--start"), testing::ExitedWithCode(1),
              "^symlist: --start: bad number: 12z\n$");
  EXPECT_EXIT(parse_vma("0x", "--adjust"), testing::ExitedWithCode(1),
              "^symlist: --adjust: bad number: 0x\n$");
}

// ---------------------------------------------------------------------------
// Byte orders, architectures and targets.

TEST_F(ToolUtilities, EndianStrings) {
  EXPECT_STREQ(endian_string(KIX_ENDIAN_BIG), "big endian");
  EXPECT_STREQ(endian_string(KIX_ENDIAN_LITTLE), "little endian");
  EXPECT_STREQ(endian_string(KIX_ENDIAN_UNKNOWN), "endianness unknown");
}

TEST_F(ToolUtilities, SupportedArchitecturesOnOneLine) {
  std::string names;
  const char **list = kix_arch_list();
  ASSERT_NE(list, nullptr);
  // Each name gets a blank before it, which is the layout of the printed line. Finding " mips "
  // with a blank on both sides therefore needs another name after it in the list.
  for (const char **p = list; *p; p++) names += std::string(" ") + *p;
  std::free(list);
  EXPECT_NE(names.find(" mips "), std::string::npos) << names;
  EXPECT_EQ(written([](FILE *f) { list_supported_architectures("symlist", f); }),
            "symlist: supported architectures:" + names + "\n");
  EXPECT_EQ(written([](FILE *f) { list_supported_architectures(nullptr, f); }),
            "Supported architectures:" + names + "\n");
}

// The whole listing with a terminal of 60 columns.  Of the architecture
// values only the MIPS one has a name, and every target takes it: the
// MIPS vectors because it is theirs, the others because they take any.
// Targets go into a table while 16 + their names and blanks stay below 60.
constexpr const char *info_60_columns =
    "KIX header file version (ZOR Objkit) 2.24\n"
    "elf32-bigmips\n (header big endian, data big endian)\n  mips\n"
    "elf32-littlemips\n (header little endian, data little endian)\n  mips\n"
    "elf64-bigmips\n (header big endian, data big endian)\n  mips\n"
    "elf64-littlemips\n (header little endian, data little endian)\n  mips\n"
    "elf64-little\n (header little endian, data little endian)\n  mips\n"
    "elf64-big\n (header big endian, data big endian)\n  mips\n"
    "elf32-little\n (header little endian, data little endian)\n  mips\n"
    "elf32-big\n (header big endian, data big endian)\n  mips\n"
    "srec\n (header endianness unknown, data endianness unknown)\n  mips\n"
    "symbolsrec\n (header endianness unknown, data endianness unknown)\n  mips\n"
    "verilog\n (header endianness unknown, data endianness unknown)\n  mips\n"
    "tekhex\n (header endianness unknown, data endianness unknown)\n  mips\n"
    "binary\n (header endianness unknown, data endianness unknown)\n  mips\n"
    "ihex\n (header endianness unknown, data endianness unknown)\n  mips\n"
    "\n               elf32-bigmips elf32-littlemips \n"
    "          mips elf32-bigmips elf32-littlemips \n"
    "\n               elf64-bigmips elf64-littlemips elf64-little \n"
    "          mips elf64-bigmips elf64-littlemips elf64-little \n"
    "\n               elf64-big elf32-little elf32-big srec \n"
    "          mips elf64-big elf32-little elf32-big srec \n"
    "\n               symbolsrec verilog tekhex binary ihex \n"
    "          mips symbolsrec verilog tekhex binary ihex \n";

// The first two targets take 16 + 13 + 1 + 16 = 46 columns. Another blank and "elf64-bigmips"
// would make 60, so a new table begins. In that one, "elf64-little" brings the sum to 59 and still
// fits. The blank after a table's last name is not counted.
TEST_F(ToolUtilities, DisplayInfoListsTargetsAndTheirTables) {
  // The table width is taken from COLUMNS, so fixing it keeps the result independent of the
  // terminal.
  setenv("COLUMNS", "60", 1);
  testing::internal::CaptureStdout();
  const int status = display_info();
  const std::string out = testing::internal::GetCapturedStdout();
  // Removed before the checks, so the setting does not reach later tests in the same process even
  // when a check fails.
  unsetenv("COLUMNS");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, info_60_columns);
}

}  // namespace
