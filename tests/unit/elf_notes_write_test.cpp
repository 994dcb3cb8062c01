// Core notes as a core writer makes them: the bytes of each note in both
// classes and byte orders, and a core file made of them read back by the
// core reader.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "kix_test_support.h"

namespace {

// A descriptor of TARGET to write notes for; nothing is written to its file.
class Writer {
 public:
  explicit Writer(const char *target, const kix_target *vector = nullptr)
      : path_(testing::TempDir() + "elf_notes_write_test.out") {
    akix_ = kix_openw(path_.c_str(), target);
    if (akix_ && vector) akix_->xvec = vector;
  }
  ~Writer() {
    std::free(buf_);
    if (akix_) kix_close_all_done(akix_);
    std::remove(path_.c_str());
  }
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  kix *get() const { return akix_; }
  // The buffer the notes so far make, as a string of bytes.
  std::string bytes() const { return std::string(buf_ ? buf_ : "", static_cast<std::size_t>(size_)); }

  // Takes the answer of a writer: the new buffer, or null (the old one is
  // still ours unless FREED).
  bool take(char *answer, bool freed = false) {
    if (answer) buf_ = answer;
    if (!answer && freed) buf_ = nullptr, size_ = 0;
    return answer != nullptr;
  }
  char *buf() { return buf_; }
  int *size() { return &size_; }

 private:
  std::string path_;
  kix *akix_ = nullptr;
  char *buf_ = nullptr;
  int size_ = 0;
};

// Bytes from a hex string; blanks are ignored, "00*N" is N zero bytes.
std::string hex(const char *text) {
  std::string out;
  for (const char *p = text; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    const int v = static_cast<int>(std::strtol(std::string(p, 2).c_str(), nullptr, 16));
    p += 2;
    int repeat = 1;
    if (*p == '*') {
      char *end;
      repeat = static_cast<int>(std::strtol(p + 1, &end, 10));
      p = end;
    }
    out.append(static_cast<std::size_t>(repeat), static_cast<char>(v));
  }
  return out;
}

elf_internal_linux_prpsinfo sample_prpsinfo() {
  elf_internal_linux_prpsinfo p{};
  p.pr_state = 1;
  p.pr_sname = 'R';
  p.pr_nice = -5;
  // More than 32 bits of flags: only the 64-bit layout holds them all.
  p.pr_flag = 0x100000040ull;
  p.pr_uid = 1000;
  p.pr_gid = 100;
  p.pr_pid = 4242;
  p.pr_ppid = 1;
  p.pr_pgrp = 4242;
  p.pr_sid = 77;
  // The program name fills its field: no NUL is written after it.
  std::strcpy(p.pr_fname, "0123456789abcdef");
  std::strcpy(p.pr_psargs, "./a.out -x ");
  return p;
}

// ---------------------------------------------------------------------------
// Note records.

TEST(CoreNoteWriter, NoteWithNameAndPayload) {
  Writer w("elf32-big");
  ASSERT_TRUE(w.get());
  const char payload[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(w.take(elfcore_write_note(w.get(), w.buf(), w.size(), "CORE", NT_FPREGSET, payload, 6)));
  // 12 + "CORE\0" padded to 8 + 6 bytes padded to 8.
  EXPECT_EQ(w.bytes(), hex("00000005 00000006 00000002 434f524500 000000 010203040506 0000"));
  // A note without a name has its payload right after the header; it goes
  // at the end of what is there.
  ASSERT_TRUE(w.take(elfcore_write_note(w.get(), w.buf(), w.size(), nullptr, 0x123, payload, 4)));
  EXPECT_EQ(*w.size(), 28 + 16);
  EXPECT_EQ(w.bytes().substr(28), hex("00000000 00000004 00000123 01020304"));
}

TEST(CoreNoteWriter, HeaderWordsFollowTheHeaderByteOrder) {
  Writer w("elf64-little");
  ASSERT_TRUE(w.get());
  ASSERT_TRUE(w.take(elfcore_write_note(w.get(), w.buf(), w.size(), "LINUX", 0x202, "ab", 2)));
  EXPECT_EQ(w.bytes(), hex("06000000 02000000 02020000 4c494e555800 0000 6162 0000"));
}

TEST(CoreNoteWriter, RefusesABufferItsSizeCannotCount) {
  Writer w("elf32-big");
  ASSERT_TRUE(w.get());
  ASSERT_TRUE(w.take(elfcore_write_note(w.get(), w.buf(), w.size(), "CORE", 1, "x", 1)));
  const std::string before = w.bytes();
  // The payload is never read: the size is refused first.
  EXPECT_EQ(elfcore_write_note(w.get(), w.buf(), w.size(), "CORE", 1, "x", INT_MAX - 8), nullptr);
  EXPECT_EQ(elfcore_write_note(w.get(), w.buf(), w.size(), "CORE", 1, "x", -1), nullptr);
  EXPECT_EQ(w.bytes(), before);
}

// The register notes, by their writers and by the names the reader gives
// them.
TEST(CoreNoteWriter, RegisterNotesByName) {
  using writer_fn = char *(*)(kix *, char *, int *, const void *, int);
  struct row {
    const char *section;
    writer_fn fn;
    const char *owner;
    std::uint32_t type;
  };
  const row rows[] = {
      {".reg2", elfcore_write_prfpreg, "CORE", 2},
      {".reg-xfp", elfcore_write_prxfpreg, "LINUX", 0x46e62b7f},
      {".reg-xstate", elfcore_write_xstatereg, "LINUX", 0x202},
      {".reg-ppc-vmx", elfcore_write_ppc_vmx, "LINUX", 0x100},
      {".reg-ppc-vsx", elfcore_write_ppc_vsx, "LINUX", 0x102},
      {".reg-s390-high-gprs", nullptr, "LINUX", 0x300},
      {".reg-s390-timer", elfcore_write_s390_timer, "LINUX", 0x301},
      {".reg-s390-todcmp", elfcore_write_s390_todcmp, "LINUX", 0x302},
      {".reg-s390-todpreg", elfcore_write_s390_todpreg, "LINUX", 0x303},
      {".reg-s390-ctrs", elfcore_write_s390_ctrs, "LINUX", 0x304},
      {".reg-s390-prefix", elfcore_write_s390_prefix, "LINUX", 0x305},
      {".reg-s390-last-break", elfcore_write_s390_last_break, "LINUX", 0x306},
      {".reg-s390-system-call", elfcore_write_s390_system_call, "LINUX", 0x307},
      {".reg-s390-tdb", elfcore_write_s390_tdb, "LINUX", 0x308},
      {".reg-arm-vfp", elfcore_write_arm_vfp, "LINUX", 0x400},
      {".reg-aarch-tls", elfcore_write_aarch_tls, "LINUX", 0x401},
      {".reg-aarch-hw-break", elfcore_write_aarch_hw_break, "LINUX", 0x402},
      {".reg-aarch-hw-watch", elfcore_write_aarch_hw_watch, "LINUX", 0x403},
  };
  const char regs[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  for (const row &r : rows) {
    SCOPED_TRACE(r.section);
    Writer by_name("elf32-big");
    Writer by_writer("elf32-big");
    ASSERT_TRUE(by_name.get() && by_writer.get());
    ASSERT_TRUE(by_name.take(
        elfcore_write_register_note(by_name.get(), by_name.buf(), by_name.size(), r.section, regs, 8)));
    const std::size_t namesz = std::strlen(r.owner) + 1;
    std::string want(12, '\0');
    want[3] = static_cast<char>(namesz);
    want[7] = 8;
    for (int k = 0; k < 4; k++) want[8 + k] = static_cast<char>(r.type >> (24 - 8 * k));
    want += std::string(r.owner, namesz) + std::string((4 - namesz % 4) % 4, '\0') + std::string(regs, 8);
    EXPECT_EQ(by_name.bytes(), want);
    if (!r.fn) continue;
    ASSERT_TRUE(by_writer.take(r.fn(by_writer.get(), by_writer.buf(), by_writer.size(), regs, 8)));
    EXPECT_EQ(by_writer.bytes(), want);
  }
  // The general registers are the back end's, and unknown names are none.
  Writer w("elf32-big");
  ASSERT_TRUE(w.get());
  for (const char *name : {".reg", ".reg-unknown", ".reg2x"})
    EXPECT_EQ(elfcore_write_register_note(w.get(), w.buf(), w.size(), name, regs, 8), nullptr) << name;
  EXPECT_EQ(*w.size(), 0);
}

// ---------------------------------------------------------------------------
// Process information.

TEST(CoreNoteWriter, ProcessInformation32) {
  const elf_internal_linux_prpsinfo p = sample_prpsinfo();
  Writer big("elf32-big");
  ASSERT_TRUE(big.get());
  ASSERT_TRUE(big.take(elfcore_write_linux_prpsinfo32(big.get(), big.buf(), big.size(), &p)));
  EXPECT_EQ(big.bytes(), hex("00000005 0000007c 00000003 434f5245 00000000"
                             "01 52 00 fb"                          // state, sname, zomb, nice
                             "00000040"                             // the low half of the flags
                             "03e8 0064"                            // uid, gid
                             "00001092 00000001 00001092 0000004d"  // pid, ppid, pgrp, sid
                             "30313233343536373839616263646566"     // fname, 16 bytes
                             "2e2f612e6f7574202d7820 00*69"));      // psargs, 80 bytes
  Writer little("elf32-little");
  ASSERT_TRUE(little.get());
  ASSERT_TRUE(little.take(elfcore_write_linux_prpsinfo32(little.get(), little.buf(), little.size(), &p)));
  EXPECT_EQ(little.bytes().substr(0, 40), hex("05000000 7c000000 03000000 434f5245 00000000"
                                              "01 52 00 fb 40000000 e803 6400 92100000 01000000"));
  EXPECT_EQ(little.bytes().size(), 144u);
}

TEST(CoreNoteWriter, ProcessInformation64KeepsAllTheFlags) {
  const elf_internal_linux_prpsinfo p = sample_prpsinfo();
  Writer little("elf64-little");
  ASSERT_TRUE(little.get());
  ASSERT_TRUE(little.take(elfcore_write_linux_prpsinfo64(little.get(), little.buf(), little.size(), &p)));
  EXPECT_EQ(little.bytes(), hex("05000000 88000000 03000000 434f5245 00000000"
                                "01 52 00 fb"
                                "4000000001000000"                     // flags, 8 bytes
                                "00000000"                             // padding
                                "e8030000 64000000"                    // uid, gid
                                "92100000 01000000 92100000 4d000000"  // pid, ppid, pgrp, sid
                                "30313233343536373839616263646566"
                                "2e2f612e6f7574202d7820 00*69"));
  Writer big("elf64-big");
  ASSERT_TRUE(big.get());
  ASSERT_TRUE(big.take(elfcore_write_linux_prpsinfo64(big.get(), big.buf(), big.size(), &p)));
  EXPECT_EQ(big.bytes().substr(0, 48),
            hex("00000005 00000088 00000003 434f5245 00000000"
                "01 52 00 fb 0000000100000040 00000000 000003e8 00000064 00001092"));
  EXPECT_EQ(big.bytes().size(), 156u);
}

// A long argument list is cut at 80 bytes without a NUL.
TEST(CoreNoteWriter, ArgumentsFillTheirField) {
  elf_internal_linux_prpsinfo p = sample_prpsinfo();
  std::memset(p.pr_psargs, 'x', 80);
  p.pr_psargs[80] = 0;
  Writer w("elf32-big");
  ASSERT_TRUE(w.get());
  ASSERT_TRUE(w.take(elfcore_write_linux_prpsinfo32(w.get(), w.buf(), w.size(), &p)));
  EXPECT_EQ(w.bytes().substr(20 + 44), std::string(80, 'x'));
}

// ---------------------------------------------------------------------------
// Notes of the back end.

int hook_calls;
char *hook_answer;
long hook_pid;
int hook_sig;
const char *hook_fname;

char *test_write_core_note(kix *, char *, int *, int type, ...) {
  hook_calls++;
  std::va_list ap;
  va_start(ap, type);
  if (type == NT_PRSTATUS) {
    hook_pid = va_arg(ap, long);
    hook_sig = va_arg(ap, int);
  } else {
    hook_fname = va_arg(ap, const char *);
  }
  va_end(ap);
  return hook_answer;
}

const kix_target *hooked_vector() {
  return kix_test::elf_vector_with(kix_elf32_big_generic_vec, [](elf_backend_data &b) {
    b.elf_backend_write_core_note = test_write_core_note;
  });
}

// No back end of the library writes these two: the buffer goes (the
// sanitizer build sees it freed once).
TEST(CoreNoteWriter, StatusAndProcessNotesNeedTheBackEnd) {
  Writer w("elf32-big");
  ASSERT_TRUE(w.get());
  ASSERT_TRUE(w.take(elfcore_write_prfpreg(w.get(), w.buf(), w.size(), "abcd", 4)));
  EXPECT_FALSE(w.take(elfcore_write_prstatus(w.get(), w.buf(), w.size(), 1, 11, "regs"), true));
  EXPECT_EQ(w.buf(), nullptr);
  ASSERT_TRUE(w.take(elfcore_write_prfpreg(w.get(), w.buf(), w.size(), "abcd", 4)));
  EXPECT_FALSE(w.take(elfcore_write_prpsinfo(w.get(), w.buf(), w.size(), "a.out", "a.out -x"), true));

  Writer hooked("elf32-big", hooked_vector());
  ASSERT_TRUE(hooked.get());
  hook_calls = 0;
  hook_answer = static_cast<char *>(std::malloc(4));
  ASSERT_TRUE(
      hooked.take(elfcore_write_prstatus(hooked.get(), hooked.buf(), hooked.size(), 4242, 11, "regs")));
  EXPECT_EQ(hooked.buf(), hook_answer);
  EXPECT_EQ(hook_pid, 4242);
  EXPECT_EQ(hook_sig, 11);
  // A hook that cannot write the note frees nothing of its own; the buffer
  // it was given goes.
  hook_answer = nullptr;
  EXPECT_FALSE(hooked.take(
      elfcore_write_prpsinfo(hooked.get(), hooked.buf(), hooked.size(), "a.out", "a.out -x"), true));
  EXPECT_STREQ(hook_fname, "a.out");
  EXPECT_EQ(hook_calls, 2);
}

// ---------------------------------------------------------------------------
// Reading the notes back.

// An ELF core file of one PT_NOTE segment holding NOTES, right after the
// headers.
std::string core_image(bool is64, bool big, unsigned int machine, const std::string &notes) {
  std::string img;
  auto put = [&](std::uint64_t v, int width) {
    for (int k = 0; k < width; k++) {
      const int shift = big ? 8 * (width - 1 - k) : 8 * k;
      img += static_cast<char>((v >> shift) & 0xff);
    }
  };
  const int word = is64 ? 8 : 4;
  const std::uint64_t ehsize = is64 ? 64 : 52;
  const std::uint64_t phentsize = is64 ? 56 : 32;
  const std::uint64_t note_off = ehsize + phentsize;
  img += std::string(
      "\x7f"
      "ELF",
      4);
  img += static_cast<char>(is64 ? 2 : 1);
  img += static_cast<char>(big ? 2 : 1);
  img += static_cast<char>(1);
  img += std::string(9, '\0');
  put(ET_CORE, 2);
  put(machine, 2);
  put(1, 4);
  put(0, word);       // entry
  put(ehsize, word);  // phoff
  put(0, word);       // shoff
  put(0, 4);
  put(ehsize, 2);
  put(phentsize, 2);
  put(1, 2);
  put(0, 2);
  put(0, 2);
  put(0, 2);
  put(PT_NOTE, 4);
  if (is64) put(PF_R, 4);
  put(note_off, word);
  put(0, word);
  put(0, word);
  put(notes.size(), word);
  put(0, word);
  if (!is64) put(PF_R, 4);
  put(4, word);
  return img + notes;
}

// A core file written from the notes is read back with them: the process
// information (64-bit MIPS reads the 64-bit layout) and the register sets
// as sections at the place of each payload.
TEST(CoreNoteWriter, CoreReaderReadsTheNotesBack) {
  struct row {
    const char *target;
    bool is64, big;
    unsigned int machine;
  };
  const row rows[] = {
      {"elf64-bigmips", true, true, EM_MIPS},
      {"elf64-littlemips", true, false, EM_MIPS},
      {"elf32-big", false, true, EM_NONE},
      {"elf32-little", false, false, EM_NONE},
  };
  const elf_internal_linux_prpsinfo p = sample_prpsinfo();
  const std::string path = testing::TempDir() + "elf_notes_write_test.core";
  for (const row &r : rows) {
    SCOPED_TRACE(r.target);
    Writer w(r.target);
    ASSERT_TRUE(w.get());
    const char fp[16] = {1, 2, 3};
    const char tls[4] = {7, 7, 7, 7};
    ASSERT_TRUE(w.take(r.is64 ? elfcore_write_linux_prpsinfo64(w.get(), w.buf(), w.size(), &p)
                              : elfcore_write_linux_prpsinfo32(w.get(), w.buf(), w.size(), &p)));
    const int fp_at = *w.size();
    ASSERT_TRUE(w.take(elfcore_write_prfpreg(w.get(), w.buf(), w.size(), fp, 16)));
    const int tls_at = *w.size();
    ASSERT_TRUE(w.take(elfcore_write_register_note(w.get(), w.buf(), w.size(), ".reg-aarch-tls", tls, 4)));
    const std::string img = core_image(r.is64, r.big, r.machine, w.bytes());
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(img.data(), 1, img.size(), f);
    std::fclose(f);

    kix_test::opened_file core(path, r.target);
    ASSERT_TRUE(core.get());
    ASSERT_TRUE(kix_check_format(core.get(), kix_core)) << kix_errmsg(kix_get_error());
    const file_ptr notes_at = r.is64 ? 64 + 56 : 52 + 32;
    asection *reg2 = kix_get_section_by_name(core.get(), ".reg2");
    ASSERT_NE(reg2, nullptr);
    EXPECT_EQ(reg2->size, 16u);
    EXPECT_EQ(reg2->filepos, notes_at + fp_at + 20);
    asection *atls = kix_get_section_by_name(core.get(), ".reg-aarch-tls");
    ASSERT_NE(atls, nullptr);
    EXPECT_EQ(atls->size, 4u);
    EXPECT_EQ(atls->filepos, notes_at + tls_at + 20);
    if (r.is64) {
      EXPECT_STREQ(elf_tdata(core.get())->core->program, "0123456789abcdef");
      EXPECT_STREQ(core.get()->xvec->_core_file_failing_command(core.get()), "./a.out -x");
    }
    EXPECT_TRUE(core.errors().empty());
  }
  std::remove(path.c_str());
}

}  // namespace
