// Writing ELF core notes: each call appends one note to a heap buffer that
// a core writer (a debugger saving a process) grows note by note and puts
// in its PT_NOTE segment.  The notes are those the core reader presents as
// sections, named the same way.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "elf-kix.h"

namespace {

// Rounds up to a multiple of four: 5 gives 8, while 0 and 8 stay as they are. The 64-bit type
// keeps the rounding of a length near the 32-bit limit from wrapping before the total is checked.
std::uint64_t align4(std::uint64_t n) {
  return (n + 3) & ~std::uint64_t{3};
}

bool header_big(const kix *akix) {
  return akix->xvec->header_byteorder == KIX_ENDIAN_BIG;
}

// Writes V in WIDTH bytes at P in the header byte order.
void put(const kix *akix, char *p, std::uint64_t v, unsigned int width) {
  // The width arrives in bytes but kix_put_bits counts bits, so 4 becomes 32.
  kix_put_bits(v, p, width * 8, header_big(akix));
}

// A name field of a process-information note: at most MAX bytes of the
// host string, zero-filled, with no NUL when the name fills it.
void put_name(char *field, const char *name, std::size_t max) {
  // The scan stops at the limit, so a long name is cut and never read further than needed. Only
  // the bytes found are copied: the zero fill comes from the payload array, which callers must
  // have cleared.
  std::size_t n = 0;
  while (n < max && name[n]) n++;
  std::memcpy(field, name, n);
}

// The register notes by the pseudo-section name the reader gives them.
struct register_note {
  // The lookup key. The wrappers below pass these strings as literals, so renaming one here means
  // renaming it there too.
  const char *section;
  const char *owner;
  int type;
};

// Each section name may appear once, since the lookup stops at the first match. The numbers must
// agree with the reader's table in elf-notes.cpp, or a note written here comes back under another
// name or is ignored.
constexpr register_note register_notes[] = {
    {".reg2", "CORE", NT_FPREGSET},
    {".reg-xfp", "LINUX", NT_PRXFPREG},
    {".reg-xstate", "LINUX", 0x202},
    {".reg-ppc-vmx", "LINUX", 0x100},
    {".reg-ppc-vsx", "LINUX", 0x102},
    {".reg-s390-high-gprs", "LINUX", 0x300},
    {".reg-s390-timer", "LINUX", 0x301},
    {".reg-s390-todcmp", "LINUX", 0x302},
    {".reg-s390-todpreg", "LINUX", 0x303},
    {".reg-s390-ctrs", "LINUX", 0x304},
    {".reg-s390-prefix", "LINUX", 0x305},
    {".reg-s390-last-break", "LINUX", 0x306},
    {".reg-s390-system-call", "LINUX", 0x307},
    {".reg-s390-tdb", "LINUX", 0x308},
    {".reg-arm-vfp", "LINUX", 0x400},
    {".reg-aarch-tls", "LINUX", 0x401},
    {".reg-aarch-hw-break", "LINUX", 0x402},
    {".reg-aarch-hw-watch", "LINUX", 0x403},
};

// The comparison is exact, and an unknown name gives null, which is how callers learn that no such
// note exists.
const register_note *find_register_note(const char *section) {
  for (const register_note &row : register_notes)
    if (std::strcmp(row.section, section) == 0) return &row;
  return nullptr;
}

// The section must have a row in the table, because the result of the lookup is used without a
// test. The fixed wrappers meet this with their literals, and elfcore_write_register_note looks
// the name up first.
char *write_named(kix *akix, char *buf, int *bufsiz, const char *section, const void *data, int size) {
  const register_note *row = find_register_note(section);
  return elfcore_write_note(akix, buf, bufsiz, row->owner, row->type, data, size);
}

// The process-information payloads of the two classes.
constexpr std::size_t prpsinfo32_size = 124;
// Each payload ends with the 80-byte argument field, so the sizes follow from where it starts: 44
// + 80 = 124 and 56 + 80 = 136.
constexpr std::size_t prpsinfo64_size = 136;

// These four are single bytes at the same offsets in both classes, so byte order plays no part.
void put_prpsinfo_chars(char *d, const elf_internal_linux_prpsinfo *p) {
  d[0] = p->pr_state;
  d[1] = p->pr_sname;
  d[2] = p->pr_zomb;
  d[3] = p->pr_nice;
}

// The back end's own layout of a note that generic code cannot write is
// its answer; without one the note cannot be written and the buffer goes.
char *back_end_answer(char *buf, char *ret) {
  // On a null answer the caller's buffer is freed and must not be used again. This differs from
  // elfcore_write_note, which leaves the buffer with the caller when it fails.
  if (!ret) std::free(buf);
  return ret;
}

}  // namespace

// Appends three 4-byte words (name size, data size, type), then the name and the data, each padded
// to four bytes. The result replaces buf, which may have moved; a null buf with a size of 0 starts
// a new buffer. For "CORE" with 124 bytes of data the name size is 5, the data starts 20 bytes in,
// and the buffer grows by 12 + 8 + 124 = 144.
char *elfcore_write_note(kix *akix, char *buf, int *bufsiz, const char *name, int type, const void *input,
                         int size) {
  // The stored size counts the terminating NUL, as the reader's name_is expects. A null name gives
  // size 0 and no name bytes.
  const std::uint64_t namesz = name ? std::strlen(name) + 1 : 0;
  if (size < 0 || *bufsiz < 0 || namesz > UINT32_MAX) {
    kix_set_error(kix_error_invalid_operation);
    return nullptr;
  }
  // The padding is counted in the space but not in the size words, which hold the true lengths.
  const std::uint64_t newspace = 12 + align4(namesz) + align4(static_cast<std::uint64_t>(size));
  const std::uint64_t total = static_cast<std::uint64_t>(*bufsiz) + newspace;
  // The size is an int: a buffer it cannot count is refused.
  if (total > INT_MAX) {
    kix_set_error(kix_error_no_memory);
    return nullptr;
  }
  // If realloc fails, the old block stays valid and *bufsiz is still unchanged, so the caller
  // keeps a consistent buffer to free or reuse.
  char *grown = static_cast<char *>(std::realloc(buf, static_cast<std::size_t>(total)));
  if (!grown) {
    kix_set_error(kix_error_no_memory);
    return nullptr;
  }
  // This needs the old size, so it must come before *bufsiz is updated.
  char *dest = grown + *bufsiz;
  *bufsiz = static_cast<int>(total);
  // realloc leaves the added bytes undefined; clearing them makes the padding zero.
  std::memset(dest, 0, static_cast<std::size_t>(newspace));
  put(akix, dest, namesz, 4);
  put(akix, dest + 4, static_cast<std::uint64_t>(size), 4);
  put(akix, dest + 8, static_cast<std::uint32_t>(type), 4);
  dest += 12;
  if (name) {
    std::memcpy(dest, name, static_cast<std::size_t>(namesz));
    dest += align4(namesz);
  }
  // The test lets a note without data pass a null input, which memcpy does not allow.
  if (size > 0) std::memcpy(dest, input, static_cast<std::size_t>(size));
  return grown;
}

// Fields are placed by offset and not copied as a host structure, so the host's padding and byte
// order cannot leak into the core file.
char *elfcore_write_linux_prpsinfo32(kix *akix, char *buf, int *bufsiz,
                                     const elf_internal_linux_prpsinfo *p) {
  char d[prpsinfo32_size] = {};
  put_prpsinfo_chars(d, p);
  // The 32-bit layout has room for the low half of the flags only.
  put(akix, d + 4, p->pr_flag & 0xffffffffu, 4);
  // The user and group ids get two bytes each here, against four in the 64-bit layout, which is
  // why the process ids start at 12.
  put(akix, d + 8, p->pr_uid, 2);
  put(akix, d + 10, p->pr_gid, 2);
  // The cast stops a negative id from being sign-extended to 64 bits on its way into put.
  put(akix, d + 12, static_cast<std::uint32_t>(p->pr_pid), 4);
  put(akix, d + 16, static_cast<std::uint32_t>(p->pr_ppid), 4);
  put(akix, d + 20, static_cast<std::uint32_t>(p->pr_pgrp), 4);
  put(akix, d + 24, static_cast<std::uint32_t>(p->pr_sid), 4);
  put_name(d + 28, p->pr_fname, 16);
  put_name(d + 44, p->pr_psargs, 80);
  return elfcore_write_note(akix, buf, bufsiz, "CORE", NT_PRPSINFO, d, sizeof d);
}

char *elfcore_write_linux_prpsinfo64(kix *akix, char *buf, int *bufsiz,
                                     const elf_internal_linux_prpsinfo *p) {
  char d[prpsinfo64_size] = {};
  put_prpsinfo_chars(d, p);
  put(akix, d + 4, p->pr_flag, 8);
  // Bytes 12 to 15 are padding before the 4-byte ids.
  put(akix, d + 16, p->pr_uid, 4);
  put(akix, d + 20, p->pr_gid, 4);
  put(akix, d + 24, static_cast<std::uint32_t>(p->pr_pid), 4);
  put(akix, d + 28, static_cast<std::uint32_t>(p->pr_ppid), 4);
  put(akix, d + 32, static_cast<std::uint32_t>(p->pr_pgrp), 4);
  put(akix, d + 36, static_cast<std::uint32_t>(p->pr_sid), 4);
  put_name(d + 40, p->pr_fname, 16);
  put_name(d + 56, p->pr_psargs, 80);
  return elfcore_write_note(akix, buf, bufsiz, "CORE", NT_PRPSINFO, d, sizeof d);
}

// The layout depends on the target, so the back end's hook writes this note. The arguments after
// the type vary with it: here two strings, in elfcore_write_prstatus a long, an int and a pointer,
// and their order and types must match what the hook reads.
char *elfcore_write_prpsinfo(kix *akix, char *buf, int *bufsiz, const char *fname, const char *psargs) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (!bed->elf_backend_write_core_note) return back_end_answer(buf, nullptr);
  return back_end_answer(buf,
                         bed->elf_backend_write_core_note(akix, buf, bufsiz, NT_PRPSINFO, fname, psargs));
}

char *elfcore_write_prstatus(kix *akix, char *buf, int *bufsiz, long pid, int cursig, const void *gregs) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (!bed->elf_backend_write_core_note) return back_end_answer(buf, nullptr);
  return back_end_answer(
      buf, bed->elf_backend_write_core_note(akix, buf, bufsiz, NT_PRSTATUS, pid, cursig, gregs));
}

// This and the wrappers below fix the section name and leave the rest to the table. The register
// bytes are copied as given, so they must already be in the target's form.
char *elfcore_write_prfpreg(kix *akix, char *buf, int *bufsiz, const void *fpregs, int size) {
  return write_named(akix, buf, bufsiz, ".reg2", fpregs, size);
}
char *elfcore_write_prxfpreg(kix *akix, char *buf, int *bufsiz, const void *xfpregs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-xfp", xfpregs, size);
}
char *elfcore_write_xstatereg(kix *akix, char *buf, int *bufsiz, const void *xfpregs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-xstate", xfpregs, size);
}
char *elfcore_write_ppc_vmx(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-ppc-vmx", regs, size);
}
char *elfcore_write_ppc_vsx(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-ppc-vsx", regs, size);
}
char *elfcore_write_s390_timer(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-s390-timer", regs, size);
}
char *elfcore_write_s390_todcmp(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-s390-todcmp", regs, size);
}
char *elfcore_write_s390_todpreg(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-s390-todpreg", regs, size);
}
char *elfcore_write_s390_ctrs(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-s390-ctrs", regs, size);
}
char *elfcore_write_s390_prefix(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-s390-prefix", regs, size);
}
char *elfcore_write_s390_last_break(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-s390-last-break", regs, size);
}
char *elfcore_write_s390_system_call(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-s390-system-call", regs, size);
}
char *elfcore_write_s390_tdb(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-s390-tdb", regs, size);
}
char *elfcore_write_arm_vfp(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-arm-vfp", regs, size);
}
char *elfcore_write_aarch_tls(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-aarch-tls", regs, size);
}
char *elfcore_write_aarch_hw_break(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-aarch-hw-break", regs, size);
}
char *elfcore_write_aarch_hw_watch(kix *akix, char *buf, int *bufsiz, const void *regs, int size) {
  return write_named(akix, buf, bufsiz, ".reg-aarch-hw-watch", regs, size);
}

// Reaches any row by name, including .reg-s390-high-gprs, which has no wrapper of its own.
char *elfcore_write_register_note(kix *akix, char *buf, int *bufsiz, const char *section, const void *data,
                                  int size) {
  // An unknown section gives null without setting an error, and leaves the buffer and its size
  // untouched.
  if (!find_register_note(section)) return nullptr;
  return write_named(akix, buf, bufsiz, section, data, size);
}
