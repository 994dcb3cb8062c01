// ELF core files: the core-format check of every ELF vector and the
// core-file questions (failing command and signal, process id, matching
// executable).
#include <sys/stat.h>

#include <cstring>

#include "elfcode.h"

namespace {

// Recognises ELF core files and answers questions about a loaded one. The check reads and matches
// the ELF header, sets up the core format's data, loads the program headers and makes sections
// from them; it returns the target, or null on failure. The question functions read the core
// record in that per-file data, so they have nothing to report before the check has run. This
// helper lets a rejection set the error and return in one statement.
const kix_target *wrong_format() {
  kix_set_error(kix_error_wrong_format);
  return nullptr;
}

// An alternate code of 0 means there is none. Without the nonzero tests, a file with machine 0
// would match every back end that lacks an alternate.
bool accepts_machine(const elf_backend_data *ebd, unsigned int machine) {
  const int m = static_cast<int>(machine);
  return m == ebd->elf_machine_code || (ebd->elf_machine_alt1 != 0 && m == ebd->elf_machine_alt1) ||
         (ebd->elf_machine_alt2 != 0 && m == ebd->elf_machine_alt2);
}

// The generic vector leaves a machine to any specific ELF vector of the
// same class that knows it.
bool machine_claimed_elsewhere(unsigned int arch_size, unsigned int machine) {
  for (std::size_t i = 0; i < _kix_target_vector_entries; i++) {
    const kix_target *t = _kix_target_vector[i];
    // The flavour is tested before the cast below, since backend_data is an elf_backend_data only
    // for ELF vectors.
    if (!t || t->flavour != kix_target_elf_flavour || !t->backend_data) continue;
    const auto *ebd = static_cast<const elf_backend_data *>(t->backend_data);
    // Generic vectors are passed over, so they cannot claim a machine from one another.
    if (ebd->s->arch_size != arch_size || ebd->elf_machine_code == EM_NONE) continue;
    if (accepts_machine(ebd, machine)) return true;
  }
  return false;
}

template <int BITS>
const kix_target *core_file_p(kix *akix) {
  using C = elf_class<BITS>;
  using code = elfcode<BITS>;
  typename C::Ehdr x_ehdr;
  if (kix_bread(&x_ehdr, sizeof x_ehdr, akix) != static_cast<file_ptr>(sizeof x_ehdr)) {
    // A system call failure keeps its own error; a file merely too short for the header is
    // reported as the wrong format.
    if (kix_get_error() == kix_error_system_call) return nullptr;
    return wrong_format();
  }
  const kix_target *target = akix->xvec;
  if (!code::ident_matches(akix, x_ehdr.e_ident)) return wrong_format();

  // This comes after the identification check, so a file of another class or byte order is turned
  // away before any core data is set up.
  if (!target->_kix_set_format[kix_core](akix)) return nullptr;
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(akix);
  code::swap_ehdr_in(akix, &x_ehdr, i_ehdrp);
  const elf_backend_data *ebd = get_elf_backend_data(akix);

  if (!accepts_machine(ebd, i_ehdrp->e_machine)) {
    // A specific back end rejects a foreign machine outright; the generic one gets here for any
    // machine but its own and gives way only if a specific vector claims it.
    if (ebd->elf_machine_code != EM_NONE) return wrong_format();
    if (machine_claimed_elsewhere(ebd->s->arch_size, i_ehdrp->e_machine)) return wrong_format();
  }
  // The entry size must match exactly, because the table is read below as consecutive C::Phdr
  // records.
  if (i_ehdrp->e_phoff == 0 || i_ehdrp->e_type != ET_CORE || i_ehdrp->e_phentsize != sizeof(typename C::Phdr))
    return wrong_format();

  // e_phnum is too narrow for large counts, so PN_XNUM sends the reader to the first section
  // header. If sh_info is 0 there, the count stays at 65535.
  if (i_ehdrp->e_shoff != 0 && i_ehdrp->e_phnum == PN_XNUM) {
    typename C::Shdr x_shdr;
    if (!_kix_elf_seek_to(akix, i_ehdrp->e_shoff) || !_kix_elf_read_exact(akix, &x_shdr, sizeof x_shdr))
      return nullptr;
    Elf_Internal_Shdr i_shdr;
    code::swap_shdr_in(akix, &x_shdr, &i_shdr);
    if (i_shdr.sh_info != 0) i_ehdrp->e_phnum = i_shdr.sh_info;
  }

  const std::uint64_t entsize = sizeof(typename C::Phdr);
  // Reading the last header first proves the table is really there before memory is allocated for
  // it. For a 64-bit file with e_phoff 64 and 3 headers of 56 bytes, the probe is at 64 + 2 * 56 =
  // 176. The cap keeps the product small, and the comparison catches a sum that wraps. A single
  // header needs no probe, as the loop reads it directly.
  if (i_ehdrp->e_phnum > 1) {
    if (i_ehdrp->e_phnum > elf_max_phdrs) return wrong_format();
    const std::uint64_t where = i_ehdrp->e_phoff + (i_ehdrp->e_phnum - 1) * entsize;
    if (where <= i_ehdrp->e_phoff) return wrong_format();
    typename C::Phdr x_phdr;
    if (!_kix_elf_seek_to(akix, where) || !_kix_elf_read_exact(akix, &x_phdr, sizeof x_phdr)) return nullptr;
  }

  // The reads above may have moved the stream, and the loop below relies on starting at the table
  // and reading straight through.
  if (!_kix_elf_seek_to(akix, i_ehdrp->e_phoff)) return wrong_format();
  elf_obj_tdata *t = elf_tdata(akix);
  const unsigned int phnum = i_ehdrp->e_phnum;
  // At least one entry is requested, so a null result means a failed allocation and not an empty
  // table.
  t->phdr = static_cast<Elf_Internal_Phdr *>(kix_alloc2(akix, phnum ? phnum : 1, sizeof(Elf_Internal_Phdr)));
  if (!t->phdr) return nullptr;
  for (unsigned int i = 0; i < phnum; i++) {
    typename C::Phdr x_phdr;
    if (!_kix_elf_read_exact(akix, &x_phdr, sizeof x_phdr)) return nullptr;
    code::swap_phdr_in(akix, &x_phdr, &t->phdr[i]);
  }

  if (!kix_default_set_arch_mach(akix, ebd->arch, 0) && ebd->elf_machine_code != EM_NONE) return nullptr;
  if (ebd->elf_backend_object_p && !ebd->elf_backend_object_p(akix)) return wrong_format();

  for (unsigned int i = 0; i < phnum; i++)
    if (!kix_section_from_phdr(akix, &t->phdr[i], static_cast<int>(i))) return nullptr;

  // Finds the furthest file byte that a segment needs. Segments at 0x1000 with 0x200 bytes and at
  // 0x3000 with 0x100 bytes give 0x3100. A shorter file draws only a warning, so a truncated core
  // can still be examined.
  std::uint64_t high = 0;
  for (unsigned int i = 0; i < phnum; i++) {
    const Elf_Internal_Phdr *p = &t->phdr[i];
    if (p->p_filesz != 0 && p->p_offset + p->p_filesz > high) high = p->p_offset + p->p_filesz;
  }
  struct stat st;
  if (high != 0 && kix_stat(akix, &st) == 0 && static_cast<std::uint64_t>(st.st_size) < high)
    (*_kix_error_handler)("Warning: %B is truncated: expected core file size >= %lu, found: %lu.", akix,
                          static_cast<unsigned long>(high), static_cast<unsigned long>(st.st_size));

  kix_set_start_address(akix, i_ehdrp->e_entry);
  return akix->xvec;
}

// Null when the file is not open as a core or has no ELF data, which spares the callers below both
// tests.
const core_elf_obj_tdata *core_data(kix *akix) {
  return akix->format == kix_core && elf_tdata(akix) ? elf_tdata(akix)->core : nullptr;
}

// The string belongs to the core record and is not a copy, so the caller must not free it.
char *failing_command(kix *akix) {
  const core_elf_obj_tdata *core = core_data(akix);
  return core ? core->command : nullptr;
}

// 0 stands both for a missing core record and for a recorded 0.
int failing_signal(kix *akix) {
  const core_elf_obj_tdata *core = core_data(akix);
  return core ? core->signal : 0;
}

int core_pid(kix *akix) {
  const core_elf_obj_tdata *core = core_data(akix);
  return core ? core->pid : 0;
}

kix_boolean matches_executable(kix *core_kix, kix *exec_kix) {
  // Differing targets set an error, while a plain name mismatch below returns false without
  // setting one.
  if (core_kix->xvec != exec_kix->xvec) {
    kix_set_error(kix_error_system_call);
    return false;
  }
  const core_elf_obj_tdata *core = core_data(core_kix);
  // With no recorded program name there is nothing to contradict the match, so it is accepted.
  if (!core || !core->program) return true;
  const char *execname = exec_kix->filename ? exec_kix->filename : "";
  // Only the last path component is compared: /usr/bin/ls matches a recorded ls.
  if (const char *slash = std::strrchr(execname, '/')) execname = slash + 1;
  return std::strcmp(execname, core->program) == 0;
}

}  // namespace

const kix_target *kix_elf32_core_file_p(kix *akix) {
  return core_file_p<32>(akix);
}
const kix_target *kix_elf64_core_file_p(kix *akix) {
  return core_file_p<64>(akix);
}
char *kix_elf32_core_file_failing_command(kix *akix) {
  return failing_command(akix);
}
char *kix_elf64_core_file_failing_command(kix *akix) {
  return failing_command(akix);
}
int kix_elf32_core_file_failing_signal(kix *akix) {
  return failing_signal(akix);
}
int kix_elf64_core_file_failing_signal(kix *akix) {
  return failing_signal(akix);
}
int kix_elf32_core_file_pid(kix *akix) {
  return core_pid(akix);
}
int kix_elf64_core_file_pid(kix *akix) {
  return core_pid(akix);
}
// The class needs no test of its own, since the target comparison already separates a 32-bit core
// from a 64-bit executable.
kix_boolean kix_elf32_core_file_matches_executable_p(kix *core_kix, kix *exec_kix) {
  return matches_executable(core_kix, exec_kix);
}
kix_boolean kix_elf64_core_file_matches_executable_p(kix *core_kix, kix *exec_kix) {
  return matches_executable(core_kix, exec_kix);
}
