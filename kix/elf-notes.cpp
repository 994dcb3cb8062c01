// ELF notes: the note parser shared by object and core files, and the
// sections a core file's notes make (registers, process data, per-thread
// copies).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf-kix.h"

// ===========================================================================
// Pseudo-sections and strings.

namespace {

// The section is a window on the file: only its size and position are recorded, and no contents
// are read here. The section is made even if the name is already in use, so callers that want one
// copy must look first. The alignment is a power of two, so 2 means four bytes.
asection *make_plain_section(kix *akix, const char *name, kix_size_type size, file_ptr filepos,
                             unsigned int alignment_power) {
  asection *sect = kix_make_section_anyway_with_flags(akix, name, SEC_HAS_CONTENTS);
  if (!sect) return nullptr;
  sect->size = size;
  sect->filepos = filepos;
  sect->alignment_power = alignment_power;
  return sect;
}

// A pool copy of a formatted section name.
char *pool_name(kix *akix, const char *buf) {
  return _kix_elfcore_strndup(akix, buf, std::strlen(buf));
}

// The plain-name copy of a per-thread section, made once: the first thread
// seen keeps it.
bool elfcore_maybe_make_sect(kix *akix, const char *name, const asection *sect) {
  // An existing section of that name counts as success, so later threads leave the first one's
  // copy alone.
  if (kix_get_section_by_name(akix, name)) return true;
  // The copy takes the size and position of the per-thread section, so both names show the same
  // bytes of the file.
  asection *copy = kix_make_section_anyway_with_flags(akix, name, sect->flags);
  if (!copy) return false;
  copy->size = sect->size;
  copy->filepos = sect->filepos;
  copy->alignment_power = sect->alignment_power;
  return true;
}

// A per-thread section "<base>/<thread>", and with_plain, the plain-name copy
// of it.
bool make_thread_section(kix *akix, const char *base, long thread, kix_size_type size, file_ptr pos,
                         bool with_plain) {
  char buf[100];
  // A base name too long for the buffer is cut, not written past its end.
  std::snprintf(buf, sizeof buf, "%s/%ld", base, thread);
  char *name = pool_name(akix, buf);
  if (!name) return false;
  asection *sect = make_plain_section(akix, name, size, pos, 2);
  if (!sect) return false;
  // Without with_plain only the numbered section exists, so a lookup by the plain name does not
  // find this thread.
  return !with_plain || elfcore_maybe_make_sect(akix, base, sect);
}

}  // namespace

// The number is the thread id if one is known, else the process id, else 0. With pid 1234 and no
// thread id, ".reg" gives ".reg/1234" and, if not yet present, ".reg". The note that supplies the
// ids must therefore be handled before the register notes that rely on them.
kix_boolean _kix_elfcore_make_pseudosection(kix *akix, const char *name, kix_size_type size,
                                            file_ptr filepos) {
  const core_elf_obj_tdata *core = elf_tdata(akix)->core;
  const int thread = core ? (core->lwpid != 0 ? core->lwpid : core->pid) : 0;
  return make_thread_section(akix, name, thread, size, filepos, true);
}

// Copies up to the first NUL or max bytes, whichever comes first, so fixed-width fields without a
// terminator are fine. The result belongs to the descriptor's memory and is not freed on its own.
char *_kix_elfcore_strndup(kix *akix, const char *start, kix_size_type max) {
  const void *nul = std::memchr(start, 0, max);
  const kix_size_type len = nul ? static_cast<kix_size_type>(static_cast<const char *>(nul) - start) : max;
  // The extra byte holds the terminator that the source may lack.
  char *dups = static_cast<char *>(kix_alloc(akix, len + 1));
  if (!dups) return nullptr;
  std::memcpy(dups, start, len);
  dups[len] = 0;
  return dups;
}

// ===========================================================================
// Notes.

namespace {

// The QNX thread number carries from one note to the next.
long qnx_thread = 1;

// Note types of the systems whose core notes have owners of their own.
constexpr std::uint32_t netbsd_procinfo = 1;
constexpr std::uint32_t netbsd_reg = 33;
constexpr std::uint32_t netbsd_fpreg = 35;
constexpr std::uint32_t openbsd_procinfo = 10;
constexpr std::uint32_t openbsd_auxv = 11;
constexpr std::uint32_t openbsd_regs = 20;
constexpr std::uint32_t openbsd_fpregs = 21;
constexpr std::uint32_t openbsd_xfpregs = 22;
constexpr std::uint32_t openbsd_wcookie = 23;
constexpr std::uint32_t qnx_info = 7;
constexpr std::uint32_t qnx_status = 8;
constexpr std::uint32_t qnx_gregs = 9;
// The same number is openbsd_procinfo above, so a type means nothing until the owner name has been
// matched.
constexpr std::uint32_t qnx_fpregs = 10;
// The QNX status flag of the thread that was current when the core was
// written.
constexpr std::uint32_t qnx_flag_current_thread = 0x80;
// What the first word of a Windows status note describes.
constexpr std::uint32_t win32_process_info = 1;
constexpr std::uint32_t win32_thread_info = 2;
constexpr std::uint32_t win32_module_info = 3;

// Descriptors are read in the data byte order, while the note writer uses the header byte order.
bool big_data(const kix *akix) {
  return akix->xvec->byteorder == KIX_ENDIAN_BIG;
}

// A 32-bit word of a descriptor; 0 when it lies outside the descriptor.
std::uint32_t desc_word(const kix *akix, const Elf_Internal_Note *note, std::size_t off) {
  kix_cursor c(note->descdata, note->descsz, big_data(akix));
  c.seek(off);
  return c.get32();
}

// The stored size counts the NUL, so "GNU" needs a size of 4. Testing the length first keeps
// memcmp inside the name.
bool name_is(const Elf_Internal_Note *note, const char *owner) {
  const std::size_t len = std::strlen(owner) + 1;
  return note->namesz == len && std::memcmp(note->namedata, owner, len) == 0;
}

// The prefix is compared without its NUL, so a name with a suffix such as "NetBSD-CORE@17" still
// matches.
bool name_starts(const Elf_Internal_Note *note, const char *prefix) {
  const std::size_t len = std::strlen(prefix);
  return note->namesz >= len && std::memcmp(note->namedata, prefix, len) == 0;
}

bool make_note_section(kix *akix, const Elf_Internal_Note *note, const char *name) {
  return _kix_elfcore_make_pseudosection(akix, name, note->descsz, note->descpos);
}

// A section with no per-thread copy (auxiliary vectors, cookies).
bool make_single_section(kix *akix, const Elf_Internal_Note *note, const char *name) {
  // Aligns to the target's word: 32-bit gives 1 + 1 = 2, or four bytes, and 64-bit gives 1 + 2 =
  // 3, or eight bytes.
  const unsigned int power = 1 + get_elf_backend_data(akix)->s->arch_size / 32;
  return make_plain_section(akix, name, note->descsz, note->descpos, power) != nullptr;
}

// A command string of at most max bytes at off, when it lies inside the
// descriptor.
char *desc_string(kix *akix, const Elf_Internal_Note *note, std::size_t off, std::size_t max) {
  if (off >= note->descsz) return nullptr;
  // The test above makes the subtraction unable to wrap. With a descriptor of 0x80 bytes and a
  // string at 0x7c, a limit of 31 shrinks to 4.
  if (max > note->descsz - off) max = note->descsz - off;
  return _kix_elfcore_strndup(akix, note->descdata + off, max);
}

bool grok_netbsd_note(kix *akix, Elf_Internal_Note *note) {
  core_elf_obj_tdata *core = elf_tdata(akix)->core;
  // The digits after '@' are read within the name alone: a name need not
  // end in a NUL before the block does.
  if (const void *at = std::memchr(note->namedata, '@', note->namesz)) {
    const char *p = static_cast<const char *>(at) + 1;
    const char *end = note->namedata + note->namesz;
    int lwpid = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++) lwpid = lwpid * 10 + (*p - '0');
    // Set before any section is made, because the pseudo-section name is built from it:
    // "NetBSD-CORE@17" puts the registers in ".reg/17". An '@' with no digit after it sets 0, and
    // the process id is used instead.
    core->lwpid = lwpid;
  }
  if (note->type == netbsd_procinfo) {
    // A descriptor too short for one of these fields yields 0 for the numbers and null for the
    // command, and the note is still accepted.
    core->signal = static_cast<int>(desc_word(akix, note, 0x08));
    core->pid = static_cast<int>(desc_word(akix, note, 0x50));
    core->command = desc_string(akix, note, 0x7c, 31);
    return make_note_section(akix, note, ".note.netbsdcore.procinfo");
  }
  // No architecture of this system numbers its register notes 32 and 34.
  if (note->type == netbsd_reg) return make_note_section(akix, note, ".reg");
  if (note->type == netbsd_fpreg) return make_note_section(akix, note, ".reg2");
  // Other types are skipped as a success, since false would end the whole parse.
  return true;
}

bool grok_openbsd_note(kix *akix, Elf_Internal_Note *note) {
  core_elf_obj_tdata *core = elf_tdata(akix)->core;
  switch (note->type) {
    case openbsd_procinfo:
      core->signal = static_cast<int>(desc_word(akix, note, 0x08));
      core->pid = static_cast<int>(desc_word(akix, note, 0x20));
      core->command = desc_string(akix, note, 0x48, 31);
      // Unlike the NetBSD case, the process note only fills in the core data and makes no section.
      return true;
    case openbsd_regs:
      return make_note_section(akix, note, ".reg");
    case openbsd_fpregs:
      return make_note_section(akix, note, ".reg2");
    case openbsd_xfpregs:
      return make_note_section(akix, note, ".reg-xfp");
    case openbsd_auxv:
      // This belongs to the process and not to a thread, so it gets no numbered name.
      return make_single_section(akix, note, ".auxv");
    case openbsd_wcookie:
      return make_single_section(akix, note, ".wcookie");
    default:
      return true;
  }
}

// The register notes carry no thread number of their own here: they belong to the thread of the
// last status note, so notes must be handled in file order.
bool grok_qnx_note(kix *akix, Elf_Internal_Note *note) {
  core_elf_obj_tdata *core = elf_tdata(akix)->core;
  switch (note->type) {
    case qnx_info:
      return make_note_section(akix, note, ".qnx_core_info");
    case qnx_status: {
      kix_cursor c(note->descdata, note->descsz, big_data(akix));
      const std::uint32_t pid = c.get32();
      const std::uint32_t thread = c.get32();
      const std::uint32_t flags = c.get32();
      // After three words the cursor is at 12, so skipping two bytes puts the signed 16-bit signal
      // at offset 14.
      c.skip(2);
      const std::int16_t sig = c.gets16();
      core->pid = static_cast<int>(pid);
      qnx_thread = static_cast<long>(thread);
      // A positive signal marks its thread as the one of interest. The current-thread flag below
      // selects a thread even without a signal, and a later status note can replace an earlier
      // choice.
      if (sig > 0) {
        core->signal = sig;
        core->lwpid = static_cast<int>(thread);
      }
      if (flags & qnx_flag_current_thread) core->lwpid = static_cast<int>(thread);
      return make_thread_section(akix, ".qnx_core_status", qnx_thread, note->descsz, note->descpos, true);
    }
    case qnx_gregs:
    case qnx_fpregs:
      // Only the selected thread may supply the plain name. If lwpid is 3, registers for thread 2
      // become ".reg/2" alone, and those for thread 3 become ".reg/3" and ".reg".
      return make_thread_section(akix, note->type == qnx_gregs ? ".reg" : ".reg2", qnx_thread, note->descsz,
                                 note->descpos, qnx_thread == core->lwpid);
    default:
      return true;
  }
}

// The note's own name becomes the section name. The caller has matched "SPU/", so the size is at
// least 4 and the index of the last byte cannot wrap.
bool grok_spu_note(kix *akix, Elf_Internal_Note *note) {
  char *name = static_cast<char *>(kix_alloc(akix, note->namesz));
  if (!name) return false;
  std::memcpy(name, note->namedata, note->namesz);
  // Ends the string within its counted size; a name that already counts its NUL is unchanged.
  name[note->namesz - 1] = 0;
  return make_plain_section(akix, name, note->descsz, note->descpos, 1) != nullptr;
}

bool grok_win32_note(kix *akix, Elf_Internal_Note *note) {
  // 728 is the 12 bytes ahead of the thread's registers plus the 716 bytes of registers. Shorter
  // notes and other owners are passed over without an error.
  if (note->descsz < 728 || !name_starts(note, "win32")) return true;
  core_elf_obj_tdata *core = elf_tdata(akix)->core;
  switch (desc_word(akix, note, 0)) {
    case win32_process_info:
      core->pid = static_cast<int>(desc_word(akix, note, 8));
      core->signal = static_cast<int>(desc_word(akix, note, 12));
      return true;
    case win32_thread_info: {
      const long tid = static_cast<long>(desc_word(akix, note, 8));
      // The section starts after the three leading words. Thread 0 gets no plain copy, and among
      // the others the first one seen keeps it.
      return make_thread_section(akix, ".reg", tid, 716, note->descpos + 12, tid != 0);
    }
    case win32_module_info: {
      char buf[40];
      // Eight hex digits make fixed-width names: a word of 0x400000 gives ".module/00400000",
      // which fits the buffer easily.
      std::snprintf(buf, sizeof buf, ".module/%08lx", static_cast<unsigned long>(desc_word(akix, note, 4)));
      char *name = pool_name(akix, buf);
      return name && make_plain_section(akix, name, note->descsz, note->descpos, 2);
    }
    default:
      return true;
  }
}

// Register notes that only the LINUX owner defines, by type.
struct linux_note_name {
  std::uint32_t type;
  const char *section;
};

// The reading counterpart of the writer's register_notes, to be kept in step with it. NT_FPREGSET
// is absent because the switch below handles it for any owner.
constexpr linux_note_name linux_notes[] = {
    {0x100, ".reg-ppc-vmx"},         {0x102, ".reg-ppc-vsx"},          {0x202, ".reg-xstate"},
    {0x300, ".reg-s390-high-gprs"},  {0x301, ".reg-s390-timer"},       {0x302, ".reg-s390-todcmp"},
    {0x303, ".reg-s390-todpreg"},    {0x304, ".reg-s390-ctrs"},        {0x305, ".reg-s390-prefix"},
    {0x306, ".reg-s390-last-break"}, {0x307, ".reg-s390-system-call"}, {0x308, ".reg-s390-tdb"},
    {0x400, ".reg-arm-vfp"},         {0x401, ".reg-aarch-tls"},        {0x402, ".reg-aarch-hw-break"},
    {0x403, ".reg-aarch-hw-watch"},  {NT_PRXFPREG, ".reg-xfp"},
};

bool grok_general_note(kix *akix, Elf_Internal_Note *note) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  switch (note->type) {
    case NT_PRSTATUS:
      // The hook's answer is dropped, so a layout the back end does not recognise leaves the core
      // without that data but does not stop the parse.
      if (bed->elf_backend_grok_prstatus) bed->elf_backend_grok_prstatus(akix, note);
      return true;
    case NT_FPREGSET:
      return make_note_section(akix, note, ".reg2");
    case NT_PRPSINFO:
    case NT_PSINFO:
      if (bed->elf_backend_grok_psinfo) bed->elf_backend_grok_psinfo(akix, note);
      return true;
    case NT_AUXV:
      return make_single_section(akix, note, ".auxv");
    case NT_WIN32PSTATUS:
      return grok_win32_note(akix, note);
    case NT_FILE:
      return make_note_section(akix, note, ".note.linuxcore.file");
    case NT_SIGINFO:
      return make_note_section(akix, note, ".note.linuxcore.siginfo");
    default:
      break;
  }
  // A type in the table under another owner is ignored as a success; only a failure to make the
  // section returns false.
  for (const linux_note_name &n : linux_notes)
    if (n.type == note->type) return !name_is(note, "LINUX") || make_note_section(akix, note, n.section);
  return true;
}

// Owners with their own numbering must be tried first, or their types would be taken for the
// general ones. Prefixes are used because such names can carry more text after the owner.
bool grok_core_note(kix *akix, Elf_Internal_Note *note) {
  if (name_starts(note, "NetBSD-CORE")) return grok_netbsd_note(akix, note);
  if (name_starts(note, "OpenBSD")) return grok_openbsd_note(akix, note);
  if (name_starts(note, "QNX")) return grok_qnx_note(akix, note);
  if (name_starts(note, "SPU/")) return grok_spu_note(akix, note);
  return grok_general_note(akix, note);
}

bool grok_object_note(kix *akix, const Elf_Internal_Note *note) {
  // Build ids and probes share the type number.
  if (note->type != NT_GNU_BUILD_ID) return true;
  elf_obj_tdata *t = elf_tdata(akix);
  if (name_is(note, "GNU")) {
    // An empty build id fails the parse, whereas an empty probe note below is accepted.
    if (note->descsz == 0) return false;
    // The structure and its bytes share one allocation, so both live as long as the descriptor's
    // memory. A later build id note replaces the earlier one.
    auto *id = static_cast<elf_build_id *>(kix_alloc(akix, sizeof(elf_build_id) + note->descsz));
    if (!id) return false;
    id->size = note->descsz;
    std::memcpy(id->data, note->descdata, note->descsz);
    t->build_id = id;
  } else if (name_is(note, "stapsdt")) {
    auto *sdt = static_cast<sdt_note *>(kix_alloc(akix, sizeof(sdt_note) + note->descsz));
    if (!sdt) return false;
    sdt->size = note->descsz;
    if (note->descsz) std::memcpy(sdt->data, note->descdata, note->descsz);
    // Each probe is put at the front, so the list runs from the last note in the file to the
    // first.
    sdt->next = t->sdt_note_head;
    t->sdt_note_head = sdt;
  }
  return true;
}

std::size_t align4(std::size_t n) {
  return (n + 3) & ~static_cast<std::size_t>(3);
}

}  // namespace

// Walks the notes in buf, whose first byte lies at offset in the file. False means a malformed
// note or a failed handler, and what earlier notes set up remains. For name size 4 and descriptor
// size 20 at position 0, the name is at 12, the descriptor at 16 and the next note at 36. An empty
// buffer is a success.
kix_boolean elf_parse_notes(kix *akix, char *buf, kix_size_type size, file_ptr offset) {
  const std::size_t end = size;
  std::size_t p = 0;
  const bool big = big_data(akix);
  while (p < end) {
    kix_cursor c(buf + p, end - p, big);
    Elf_Internal_Note note{};
    note.namesz = c.get32();
    note.descsz = c.get32();
    note.type = c.get32();
    // A tail shorter than the 12-byte header is an error, not ignored padding.
    if (!c.ok) return false;
    const std::size_t name_at = p + 12;
    // Comparing with the space left, instead of adding first, means a huge size cannot wrap round
    // and pass.
    if (note.namesz > end - name_at) return false;
    note.namedata = buf + name_at;
    // Rounding the name up may step past the end; that only matters when a
    // descriptor follows.
    const std::size_t desc_at = align4(name_at + note.namesz);
    if (note.descsz != 0 && (desc_at >= end || note.descsz > end - desc_at)) return false;
    // With no descriptor the rounded position may lie past the buffer, so the pointer is held at
    // its end.
    note.descdata = desc_at < end ? buf + desc_at : buf + end;
    // The sections made from a note are placed by this file position and not by the memory
    // pointer.
    note.descpos = offset + static_cast<file_ptr>(desc_at);

    if (akix->format == kix_object) {
      if (!grok_object_note(akix, &note)) return false;
    } else if (akix->format == kix_core) {
      if (!grok_core_note(akix, &note)) return false;
    } else {
      // For any other format the walk stops after the first note's bounds are checked.
      return true;
    }
    // The last descriptor may lack its padding, so a next position past the end is a normal
    // finish. Each step covers at least the header, so the loop moves forward even for empty
    // notes.
    const std::uint64_t next = std::uint64_t{desc_at} + align4(note.descsz);
    if (next >= end) return true;
    p = static_cast<std::size_t>(next);
  }
  return true;
}
