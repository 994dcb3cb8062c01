// The generic 64-bit ELF vectors: ELF files of every machine, in either
// byte order, read through the generic back-end table.
#include "elf-kix.h"

// Generic ELF knows no relocation kinds: every relocation gets this one.
static reloc_howto_type elf64_generic_howto = {
    0, 0, 0, 0, false, 0, complain_overflow_dont, nullptr, "UNKNOWN", false, 0, 0, false,
};

void elf64_generic_info_to_howto(kix *, arelent *cache_ptr, Elf_Internal_Rela *) {
  cache_ptr->howto = &elf64_generic_howto;
}

void elf64_generic_info_to_howto_rel(kix *, arelent *cache_ptr, Elf_Internal_Rela *) {
  cache_ptr->howto = &elf64_generic_howto;
}

// Writable: page sizes may be changed at run time through the emulation
// page-size setters.
static elf_backend_data elf64_bed = _kix_elf_generic_backend_data(&_kix_elf64_size_info);

static kix_target elf64_generic_vector(const char *name, kix_boolean big, const kix_target *other) {
  kix_target t = _kix_elf_generic_target(64, big);
  t.name = name;
  t.alternative_target = other;
  t.backend_data = &elf64_bed;
  return t;
}

extern const kix_target kix_elf64_big_generic_vec =
    elf64_generic_vector("elf64-big", true, &kix_elf64_little_generic_vec);
extern const kix_target kix_elf64_little_generic_vec =
    elf64_generic_vector("elf64-little", false, &kix_elf64_big_generic_vec);
