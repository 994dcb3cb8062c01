// Small public operations on a descriptor that hide its format: relocation
// entry points, file flags, address width and sign extension, the start
// address, the small-data (GP) size and value, printing of addresses in the
// file's width, program-header records, the alternative machine code, page
// sizes of ELF emulations and the dispatch of relocated section contents.
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf-kix.h"
#include "kixlink.h"
#include "libkix.h"

namespace {

bool is_elf(const kix *akix) {
  return akix->xvec->flavour == kix_target_elf_flavour;
}

bool is_object(const kix *akix) {
  return akix->format == kix_object;
}

bool open_for_reading(const kix *akix) {
  return (akix->direction & read_direction) != 0;
}

// Whether addresses of the descriptor print in 32 bits.
bool is32bit(kix *akix) {
  if (is_elf(akix)) return get_elf_backend_data(akix)->s->elfclass == ELFCLASS32;
  return kix_arch_bits_per_address(akix) <= 32;
}

}  // namespace

// ---------------------------------------------------------------------------
// Relocations.

long kix_get_reloc_upper_bound(kix *akix, asection *sect) {
  if (!is_object(akix)) {
    kix_set_error(kix_error_invalid_operation);
    return -1;
  }
  return akix->xvec->_get_reloc_upper_bound(akix, sect);
}

long kix_canonicalize_reloc(kix *akix, asection *sec, arelent **location, asymbol **symbols) {
  if (!is_object(akix)) {
    kix_set_error(kix_error_invalid_operation);
    return -1;
  }
  return akix->xvec->_kix_canonicalize_reloc(akix, sec, location, symbols);
}

void kix_set_reloc(kix *, asection *sec, arelent **relptr, unsigned int count) {
  sec->orelocation = relptr;
  sec->reloc_count = count;
}

// ---------------------------------------------------------------------------
// File flags, address width, start address.

kix_boolean kix_set_file_flags(kix *akix, flagword flags) {
  if (!is_object(akix)) {
    kix_set_error(kix_error_wrong_format);
    return false;
  }
  if (open_for_reading(akix)) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  akix->flags = flags;
  if ((flags & akix->xvec->object_flags) != flags) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  return true;
}

int kix_get_arch_size(kix *akix) {
  if (is_elf(akix)) return get_elf_backend_data(akix)->s->arch_size;
  return -1;
}

namespace {

// Non-ELF formats known to sign-extend addresses, by target name.
const char *const sign_extending_targets[] = {
    "pe-i386",        "pei-i386", "pe-x86-64", "pei-x86-64", "pe-arm-wince-little", "pei-arm-wince-little",
    "aixcoff-rs6000",
};

bool starts_with(const char *s, const char *prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

int kix_get_sign_extend_vma(kix *akix) {
  if (is_elf(akix)) return get_elf_backend_data(akix)->sign_extend_vma;

  const char *name = akix->xvec->name;
  if (starts_with(name, "coff-go32")) return 1;
  for (const char *t : sign_extending_targets)
    if (std::strcmp(name, t) == 0) return 1;
  if (starts_with(name, "mach-o")) return 0;

  kix_set_error(kix_error_wrong_format);
  return -1;
}

kix_boolean kix_set_start_address(kix *akix, kix_vma vma) {
  akix->start_address = vma;
  return true;
}

// ---------------------------------------------------------------------------
// Small data.  Only ELF objects keep a GP size and value in this system: no
// vector has the ECOFF flavour, whose format data would hold them too.

unsigned int kix_get_gp_size(kix *akix) {
  if (is_object(akix) && is_elf(akix)) return elf_tdata(akix)->gp_size;
  return 0;
}

void kix_set_gp_size(kix *akix, unsigned int i) {
  if (is_object(akix) && is_elf(akix)) elf_tdata(akix)->gp_size = i;
}

kix_vma _kix_get_gp_value(kix *akix) {
  if (akix == nullptr || !is_object(akix)) return 0;
  if (is_elf(akix)) return elf_tdata(akix)->gp;
  return 0;
}

void _kix_set_gp_value(kix *akix, kix_vma v) {
  // Setting the GP value of nothing is a caller error.  The report gives a
  // fixed line, the one this check has always been reported at, so that the
  // message callers look for does not move when this file is edited.
  constexpr int reported_check_line = 1237;
  if (akix == nullptr) _kix_abort(__FILE__, reported_check_line, "_kix_set_gp_value");
  if (!is_object(akix)) return;
  if (is_elf(akix)) elf_tdata(akix)->gp = v;
}

// ---------------------------------------------------------------------------
// Addresses as text.

kix_vma kix_scan_vma(const char *string, const char **end, int base) {
  return std::strtoull(string, const_cast<char **>(end), base);
}

void kix_sprintf_vma(kix *akix, char *buf, kix_vma value) {
  // A 32-bit file prints the address's low 32 bits only.
  if (is32bit(akix))
    std::sprintf(buf, "%08lx", static_cast<unsigned long>(value & 0xffffffffu));
  else
    std::sprintf(buf, "%016llx", static_cast<unsigned long long>(value));
}

void kix_fprintf_vma(kix *akix, void *stream, kix_vma value) {
  char buf[sizeof "0123456789abcdef"];
  kix_sprintf_vma(akix, buf, value);
  std::fputs(buf, static_cast<FILE *>(stream));
}

// ---------------------------------------------------------------------------
// ELF header and back-end settings.

kix_boolean kix_alt_mach_code(kix *akix, int alternative) {
  if (!is_elf(akix)) return false;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  int code;
  switch (alternative) {
    case 0:
      code = bed->elf_machine_code;
      break;
    case 1:
      code = bed->elf_machine_alt1;
      break;
    case 2:
      code = bed->elf_machine_alt2;
      break;
    default:
      return false;
  }
  // A back end without that alternative says so with code 0.
  if (alternative != 0 && code == 0) return false;
  elf_elfheader(akix)->e_machine = static_cast<unsigned short>(code);
  return true;
}

namespace {

kix_vma emul_get_pagesize(const char *emul, kix_vma elf_backend_data::*field) {
  const kix_target *target = kix_find_target(emul, nullptr);
  if (target != nullptr && target->flavour == kix_target_elf_flavour && target->backend_data != nullptr)
    return static_cast<const elf_backend_data *>(target->backend_data)->*field;
  return 0;
}

// Stores SIZE into the back-end table of TARGET and of every vector on its
// chain of alternatives (the other byte order), once round the chain.  The
// back-end tables are writable data for this purpose.
void emul_set_pagesize(const char *emul, kix_vma size, kix_vma elf_backend_data::*field) {
  const kix_target *first = kix_find_target(emul, nullptr);
  if (first == nullptr) return;
  const kix_target *t = first;
  do {
    if (t->flavour == kix_target_elf_flavour && t->backend_data != nullptr)
      const_cast<elf_backend_data *>(static_cast<const elf_backend_data *>(t->backend_data))->*field = size;
    t = t->alternative_target;
  } while (t != nullptr && t != first);
}

}  // namespace

kix_vma kix_emul_get_maxpagesize(const char *emul) {
  return emul_get_pagesize(emul, &elf_backend_data::maxpagesize);
}

void kix_emul_set_maxpagesize(const char *emul, kix_vma size) {
  emul_set_pagesize(emul, size, &elf_backend_data::maxpagesize);
}

kix_vma kix_emul_get_commonpagesize(const char *emul) {
  return emul_get_pagesize(emul, &elf_backend_data::commonpagesize);
}

void kix_emul_set_commonpagesize(const char *emul, kix_vma size) {
  emul_set_pagesize(emul, size, &elf_backend_data::commonpagesize);
}

// ---------------------------------------------------------------------------
// Relocated section contents.

kix_byte *kix_get_relocated_section_contents(kix *akix, struct kix_link_info *link_info,
                                             struct kix_link_order *link_order, kix_byte *data,
                                             kix_boolean relocatable, asymbol **symbols) {
  // The input section's own format knows how to relocate it.
  kix *worker = akix;
  if (link_order->type == kix_indirect_link_order && link_order->u.indirect.section->owner != nullptr)
    worker = link_order->u.indirect.section->owner;
  return worker->xvec->_kix_get_relocated_section_contents(akix, link_info, link_order, data, relocatable,
                                                           symbols);
}
