// The current error and its messages, the default error handler's "%A" and
// "%B", assertions and internal-error aborts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "elf-kix.h"
#include "libkix.h"

namespace {

// Builds on a zeroed record, so the fields not set here, such as xvec, start null or zero. The
// archive pointer is stored as given, so the archive must outlive the member that names it.
kix make_descriptor(const char *name, kix *archive = nullptr) {
  kix k{};
  k.filename = name;
  k.my_archive = archive;
  return k;
}

asection make_section(const char *name) {
  asection s{};
  s.name = name;
  return s;
}

// The codes are plain integers cast to the enum, so the table ties each text to its number and a
// renumbered enum fails here. 21 and 25 share one fallback text.
TEST(ErrorMessages, CodesGiveTheirTexts) {
  struct Case {
    int code;
    const char *text;
  } cases[] = {
      {0, "No error"},
      {2, "Invalid kix target"},
      {3, "File in wrong format"},
      {4, "Archive object file in wrong format"},
      {5, "Invalid operation"},
      {6, "Memory exhausted"},
      {8, "Archive has no index; run ranlib to add one"},
      {12, "File format not recognized"},
      {13, "File format is ambiguous"},
      {17, "Bad value"},
      {18, "File truncated"},
      {21, "#<Invalid error code>"},
      {25, "#<Invalid error code>"},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(kix_errmsg(static_cast<kix_error_type>(c.code)), c.text) << "code " << c.code;
}

TEST(ErrorMessages, SystemCallErrorIsTheSystemsText) {
  // The text comes from errno at the time of the call, so errno is set directly before it.
  errno = ENOENT;
  EXPECT_STREQ(kix_errmsg(kix_error_system_call), std::strerror(ENOENT));
}

TEST(ErrorMessages, OnInputNamesTheMemberAndTheInnerMessage) {
  kix archive = make_descriptor("lib.a");
  kix member = make_descriptor("m.o", &archive);
  // With kix_error_on_input the call takes two more arguments, the input and the error met while
  // reading it. Both end up in one message, which names m.o but not the archive lib.a around it.
  kix_set_error(kix_error_on_input, &member, kix_error_file_truncated);
  EXPECT_EQ(kix_get_error(), kix_error_on_input);
  EXPECT_STREQ(kix_errmsg(kix_get_error()), "Error reading m.o: File truncated");
}

TEST(ErrorMessages, NestedOnInputIsAnInternalError) {
  // The call ends the process, so EXPECT_EXIT runs it in a child and matches the child's exit
  // status and stderr.
  kix member = make_descriptor("m.o");
  EXPECT_EXIT(kix_set_error(kix_error_on_input, &member, kix_error_on_input), testing::ExitedWithCode(1),
              "internal error, aborting at .* in kix_set_error");
}

TEST(ErrorMessages, PerrorWritesTheMessageAndTheCurrentError) {
  kix_set_error(kix_error_bad_value);
  testing::internal::CaptureStderr();
  kix_perror("symlist");
  // An empty prefix drops the colon and space too. The first call leaves the current error in
  // place, so both lines say "Bad value".
  kix_perror("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "symlist: Bad value\nBad value\n");
}

// Runs the default handler with the arguments and returns what it wrote.
template <class... A>
std::string report(const char *fmt, A... args) {
  // Capture has to start before the handler runs, and gtest allows one stderr capture at a time,
  // so a caller must not hold its own while calling this.
  testing::internal::CaptureStderr();
  _kix_default_error_handler(fmt, args...);
  return testing::internal::GetCapturedStderr();
}

TEST(DefaultErrorHandler, SubstitutesDescriptorsAndSections) {
  kix archive = make_descriptor("lib.a");
  kix member = make_descriptor("m.o", &archive);
  kix plain = make_descriptor("a.out");
  asection percent = make_section("odd%name");
  asection text = make_section(".text");

  EXPECT_EQ(report("%B: bad thing", &member), "KIX: lib.a(m.o): bad thing\n");
  EXPECT_EQ(report("%B: bad thing", &plain), "KIX: a.out: bad thing\n");
  // Arguments are consumed in format order: &plain for %B, &text for %A, then 7 for %d.
  EXPECT_EQ(report("%B: section %A at %d", &plain, &text, 7), "KIX: a.out: section .text at 7\n");
  // A '%' inside a substituted name is printed as it stands and is not read as the start of
  // another conversion.
  EXPECT_EQ(report("%A!", &percent), "KIX: odd%name!\n");
  EXPECT_EQ(report("100%% of %B", &plain), "KIX: 100% of a.out\n");
}

TEST(DefaultErrorHandler, GroupMembersCarryTheGroupName) {
  kix owner = make_descriptor("g.o");
  owner.xvec = &kix_elf32_big_generic_vec;
  asection member = make_section(".text.f");
  asection other = make_section(".data.f");
  asection group = make_section(".group");
  kix_elf_section_data member_data{}, group_data{};
  member_data.group.name = "f";
  // A non-null next_in_group links a section into its group. Here the group section leads to
  // member and member leads to other.
  member_data.next_in_group = &other;
  group_data.group.name = "f";
  group_data.next_in_group = &member;
  member.used_by_kix = &member_data;
  group.used_by_kix = &group_data;
  // SEC_GROUP sets the group section apart from its members: both carry the name "f", but only the
  // member prints "[f]".
  group.flags = SEC_GROUP;
  // Both sections share one owner, so changing owner.xvec below changes how the member is printed
  // without touching its section data.
  member.owner = group.owner = &owner;
  EXPECT_EQ(report("%A", &member), "KIX: .text.f[f]\n");
  EXPECT_EQ(report("%A", &group), "KIX: .group\n");
  // Outside ELF the group data means nothing.
  owner.xvec = &srec_vec;
  EXPECT_EQ(report("%A", &member), "KIX: .text.f\n");
}

TEST(DefaultErrorHandler, ProgramNameReplacesThePrefix) {
  kix_set_error_program_name("symlist");
  EXPECT_EQ(report("plain"), "symlist: plain\n");
  // The program name outlives the call, and other tests expect the "KIX" prefix, so null puts it
  // back.
  kix_set_error_program_name(nullptr);
  EXPECT_EQ(report("plain"), "KIX: plain\n");
}

TEST(DefaultErrorHandler, NamesAreCutToTheSpaceLeft) {
  // 995 characters leave 4 bytes for the name; 997 leave 2, of which a
  // doubled '%' may not take half; 999 leave none, so "**" stands in.
  struct Case {
    std::size_t length;
    const char *name;
    const char *printed;
  } cases[] = {
      {995, "abcdefgh", "abcd"},
      {997, "a%b", "a"},
      {999, "abcdefgh", "**"},
  };
  for (const Case &c : cases) {
    kix k = make_descriptor(c.name);
    // "%B" takes two characters, so fmt is exactly c.length long. In each row that length and the
    // space left add up to 999: 995 + 4, 997 + 2, 999 + 0.
    std::string fmt = "%B" + std::string(c.length - 2, 'x');
    std::string expected = "KIX: " + std::string(c.printed) + std::string(c.length - 2, 'x') + "\n";
    EXPECT_EQ(report(fmt.c_str(), &k), expected) << "length " << c.length;
  }
}

TEST(DefaultErrorHandler, OverlongFormatEndsTheProcess) {
  std::string fmt(1000, 'x');
  // The format holds no conversion, so its length alone ends the process. The anchored pattern
  // shows that the prefix is written and nothing after it.
  EXPECT_EXIT(_kix_default_error_handler(fmt.c_str()), testing::ExitedWithCode(1), "^KIX: $");
}

TEST(DefaultErrorHandler, MissingDescriptorIsAnInternalError) {
  EXPECT_EXIT(_kix_default_error_handler("%B: x", static_cast<kix *>(nullptr)), testing::ExitedWithCode(1),
              "in _kix_default_error_handler");
}

TEST(Assertions, ReportReleaseFileAndLineAndContinue) {
  testing::internal::CaptureStderr();
  // Unlike _kix_abort, this returns, which is why the output can be read in the same process.
  kix_assert("format.cpp", 438);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "KIX: KIX (ZOR Objkit) 2.24 assertion fail format.cpp:438\n");
}

TEST(Assertions, AbortReportsAndExitsWithOne) {
  EXPECT_EXIT(_kix_abort("section.cpp", 1009, "kix_get_unique_section_name"), testing::ExitedWithCode(1),
              "KIX: KIX \\(ZOR Objkit\\) 2.24 internal error, aborting at section.cpp line 1009 in "
              "kix_get_unique_section_name\n\nKIX: Please report this bug.\n");
  // With a null function name the " in ..." part is dropped, so the newline follows the line
  // number directly.
  EXPECT_EXIT(_kix_abort("section.cpp", 12, nullptr), testing::ExitedWithCode(1),
              "aborting at section.cpp line 12\n");
}

// A handler is a plain function pointer and carries no state, so what it receives goes into a
// global.
std::string captured;
void capture_handler(const char *fmt, ...) {
  captured = fmt;
}

TEST(Handlers, ReplacingReturnsThePreviousOne) {
  kix_error_handler_type old = kix_set_error_handler(capture_handler);
  EXPECT_EQ(old, _kix_default_error_handler);
  EXPECT_EQ(kix_get_error_handler(), capture_handler);
  kix_assert("x.cpp", 1);
  // Just the raw format is stored, so the conversions appear unexpanded. It also shows that
  // kix_assert reports through the installed handler.
  EXPECT_EQ(captured, "KIX %s assertion fail %s:%d");
  // Restores the default handler for the tests that follow while checking what the replacement
  // returns.
  EXPECT_EQ(kix_set_error_handler(old), capture_handler);
}

TEST(Deprecation, EachCallerIsWarnedOnce) {
  testing::internal::CaptureStderr();
  warn_deprecated("kix_old", "a.cpp", 3, "caller");
  // Both identical calls fall within one capture, so a second warning would show up as an extra
  // line.
  warn_deprecated("kix_old", "a.cpp", 3, "caller");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Deprecated kix_old called at a.cpp line 3 in caller\n");
}

}  // namespace
