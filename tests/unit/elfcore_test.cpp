// Core files and notes over hand-made files (tests/fixtures/elfcore).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elfcode.h"
#include "kix_test_support.h"

namespace {

class Opened : public kix_test::opened_file {
 public:
  Opened(const char *name, const char *target)
      : opened_file(kix_test::fixture_path("elfcore", name), target) {}
};

struct expected_section {
  const char *name;
  kix_size_type size;
  file_ptr filepos;
  unsigned int alignment_power;
  flagword flags;
};

void expect_sections(kix *akix, const std::vector<expected_section> &want) {
  std::size_t i = 0;
  for (asection *s = akix->sections; s; s = s->next, i++) {
    ASSERT_LT(i, want.size()) << "extra section " << s->name;
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(s->name, want[i].name);
    EXPECT_EQ(s->size, want[i].size);
    EXPECT_EQ(s->filepos, want[i].filepos);
    EXPECT_EQ(s->alignment_power, want[i].alignment_power);
    EXPECT_EQ(s->flags, want[i].flags);
  }
  EXPECT_EQ(i, want.size());
}

constexpr flagword C = SEC_HAS_CONTENTS;

// Notes at 128 (496 bytes): a status note (descriptor at 148; registers at
// 72 of it, 180 bytes; lwpid 1234, signal 11), the floating-point registers
// (16 at 424), process information (program "a.out"), the auxiliary vector
// (16 at 608); then a loadable segment of 16 bytes in the file and 32 in
// memory at 624.
TEST(ElfCore, MipsCoreShowsItsNotesAsSections) {
  Opened f("mips-core", "elf32-bigmips");
  ASSERT_TRUE(f.get());
  ASSERT_TRUE(kix_check_format(f.get(), kix_core)) << kix_errmsg(kix_get_error());
  kix *akix = f.get();
  expect_sections(akix, {
                            {"note0", 496, 128, 2, C | SEC_READONLY},
                            {".reg/1234", 180, 220, 2, C},
                            {".reg", 180, 220, 2, C},
                            {".reg2/1234", 16, 424, 2, C},
                            {".reg2", 16, 424, 2, C},
                            {".auxv", 16, 608, 2, C},
                            {"load1a", 16, 624, 4, C | SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY},
                            {"load1b", 0, 640, 4, SEC_ALLOC | SEC_CODE | SEC_READONLY},
                        });
  EXPECT_EQ(akix->xvec->_core_file_failing_signal(akix), 11);
  EXPECT_EQ(akix->xvec->_core_file_pid(akix), 0);
  EXPECT_STREQ(akix->xvec->_core_file_failing_command(akix), "./a.out -x");
  EXPECT_EQ(akix->start_address, 0x400000u);
  EXPECT_TRUE(f.errors().empty());
}

// Each generic segment type names its sections after itself and the
// header's index; a split header makes an "a" part in the file and a "b"
// part in memory only, empty in a core.
TEST(ElfCore, SegmentTypesNameTheirSections) {
  Opened f("mips-core", "elf32-bigmips");
  ASSERT_TRUE(f.get());
  ASSERT_TRUE(kix_check_format(f.get(), kix_core));
  kix *akix = f.get();
  struct row {
    unsigned int p_type;
    const char *name;
  };
  const row rows[] = {
      {PT_NULL, "null7"},       {PT_DYNAMIC, "dynamic7"}, {PT_INTERP, "interp7"},
      {PT_SHLIB, "shlib7"},     {PT_PHDR, "phdr7"},       {PT_GNU_EH_FRAME, "eh_frame_hdr7"},
      {PT_GNU_STACK, "stack7"}, {PT_GNU_RELRO, "relro7"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    Elf_Internal_Phdr ph{};
    ph.p_type = r.p_type;
    ph.p_flags = PF_R | PF_W;
    ph.p_offset = 0x40;
    ph.p_filesz = 0x10;
    ph.p_memsz = 0x10;
    ASSERT_TRUE(kix_section_from_phdr(akix, &ph, 7));
    asection *s = kix_get_section_by_name(akix, r.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 0x10u);
    EXPECT_EQ(s->flags, SEC_HAS_CONTENTS);
  }
  Elf_Internal_Phdr load{};
  load.p_type = PT_LOAD;
  load.p_flags = PF_R | PF_W;
  load.p_vaddr = 0x1000;
  load.p_filesz = 0x100;
  load.p_memsz = 0x300;
  ASSERT_TRUE(kix_section_from_phdr(akix, &load, 2));
  asection *a = kix_get_section_by_name(akix, "load2a");
  asection *b = kix_get_section_by_name(akix, "load2b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size, 0x100u);
  EXPECT_EQ(a->flags, SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD);
  EXPECT_EQ(b->vma, 0x1100u);
  EXPECT_EQ(b->size, 0u);
  EXPECT_EQ(b->flags, SEC_ALLOC);
}

TEST(ElfCore, ExecutableMatchesByItsBaseName) {
  Opened core("mips-core", "elf32-bigmips");
  ASSERT_TRUE(core.get() && kix_check_format(core.get(), kix_core));
  Opened named_a_out("x/a.out", "elf32-bigmips");
  Opened other_name("mips-core", "elf32-bigmips");
  Opened other_vector("x/a.out", "elf32-littlemips");
  ASSERT_TRUE(named_a_out.get() && other_name.get() && other_vector.get());
  auto matches = core.get()->xvec->_core_file_matches_executable_p;
  EXPECT_TRUE(matches(core.get(), named_a_out.get()));
  EXPECT_FALSE(matches(core.get(), other_name.get()));
  EXPECT_FALSE(matches(core.get(), other_vector.get()));
  EXPECT_EQ(kix_get_error(), kix_error_system_call);
}

TEST(ElfCore, ShortCoreWarnsAndIsAccepted) {
  Opened f("mips-core-truncated", "elf32-bigmips");
  ASSERT_TRUE(f.get());
  EXPECT_TRUE(kix_check_format(f.get(), kix_core));
  ASSERT_EQ(f.errors().size(), 1u);
  EXPECT_EQ(f.errors()[0].format, "Warning: %B is truncated: expected core file size >= %lu, found: %lu.");
  EXPECT_EQ(f.errors()[0].text, "Warning: " + kix_test::fixture_path("elfcore", "mips-core-truncated") +
                                    " is truncated: expected core file size >= 640, found: 630.");
}

// The core check of the named vector alone (format recognition would go on
// to try every other vector).
bool core_check_of_named_vector(kix *akix) {
  akix->format = kix_core;
  if (kix_seek(akix, 0, SEEK_SET) != 0) return false;
  const bool accepted = akix->xvec->_kix_check_format[kix_core](akix) == akix->xvec;
  akix->format = kix_unknown;
  return accepted;
}

TEST(ElfCore, VectorsAcceptOnlyTheirCores) {
  struct row {
    const char *file, *target;
    bool accepted;
  } rows[] = {
      {"mips-core", "elf32-bigmips", true},
      // The generic vector leaves MIPS to the MIPS vectors of its class.
      {"mips-core", "elf32-big", false},
      {"sparc-core", "elf32-big", true},
      {"sparc-core", "elf32-bigmips", false},
      {"mips-core", "elf32-littlemips", false},
      // The last note's descriptor ends 2 bytes past its segment.
      {"mips-core-bad-note", "elf32-bigmips", false},
      // An object is no core.
      {"notes-attrs.o", "elf32-little", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.file) + " as " + r.target);
    Opened f(r.file, r.target);
    ASSERT_TRUE(f.get());
    EXPECT_EQ(core_check_of_named_vector(f.get()), r.accepted);
  }
}

// Procinfo (pid 77, signal 6, "sh") is named after the pid before any
// lwpid is known; thread 12's registers keep the plain name, thread 13's
// do not.
TEST(ElfCore, NetbsdThreadsKeepTheFirstPlainRegisters) {
  Opened f("netbsd-core", "elf32-bigmips");
  ASSERT_TRUE(f.get());
  ASSERT_TRUE(kix_check_format(f.get(), kix_core));
  expect_sections(f.get(), {
                               {"note0", 252, 84, 2, C | SEC_READONLY},
                               {".note.netbsdcore.procinfo/77", 156, 108, 2, C},
                               {".note.netbsdcore.procinfo", 156, 108, 2, C},
                               {".reg/12", 8, 292, 2, C},
                               {".reg", 8, 292, 2, C},
                               {".reg/13", 8, 328, 2, C},
                           });
  kix *akix = f.get();
  EXPECT_EQ(akix->xvec->_core_file_pid(akix), 77);
  EXPECT_EQ(akix->xvec->_core_file_failing_signal(akix), 6);
  EXPECT_STREQ(akix->xvec->_core_file_failing_command(akix), "sh");
}

// A build id of 20 bytes 0..19 and a probe note "probe"; an ABI-tag note
// before them is passed by.
TEST(ElfNotes, ObjectKeepsBuildIdAndProbes) {
  Opened f("notes-attrs.o", "elf32-little");
  ASSERT_TRUE(f.get());
  ASSERT_TRUE(kix_check_format(f.get(), kix_object)) << kix_errmsg(kix_get_error());
  const elf_obj_tdata *t = elf_tdata(f.get());
  ASSERT_TRUE(t->build_id);
  ASSERT_EQ(t->build_id->size, 20u);
  for (unsigned i = 0; i < 20; i++) EXPECT_EQ(t->build_id->data[i], i);
  ASSERT_TRUE(t->sdt_note_head);
  EXPECT_EQ(t->sdt_note_head->size, 6u);
  EXPECT_EQ(std::memcmp(t->sdt_note_head->data, "probe", 6), 0);
  EXPECT_FALSE(t->sdt_note_head->next);
}

TEST(ElfNotes, DamagedNoteSectionFailsTheObject) {
  for (const char *name : {"note-name-past-end.o", "note-desc-past-end.o", "build-id-empty.o"}) {
    SCOPED_TRACE(name);
    Opened f(name, "elf32-little");
    ASSERT_TRUE(f.get());
    EXPECT_FALSE(kix_check_format(f.get(), kix_object));
  }
}

}  // namespace
