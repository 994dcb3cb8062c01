// The generic 32-bit ELF vectors: ELF files of every machine, in either
// byte order, read through the generic back-end table.
#include "elf-kix.h"

// Generic ELF knows no relocation kinds: every relocation gets this one.
static reloc_howto_type elf32_generic_howto = {
    0, 0, 0, 0, false, 0, complain_overflow_dont, nullptr, "UNKNOWN", false, 0, 0, false,
};

void elf32_generic_info_to_howto(kix *, arelent *cache_ptr, Elf_Internal_Rela *) {
  cache_ptr->howto = &elf32_generic_howto;
}

void elf32_generic_info_to_howto_rel(kix *, arelent *cache_ptr, Elf_Internal_Rela *) {
  cache_ptr->howto = &elf32_generic_howto;
}

// Writable: page sizes may be changed at run time through the emulation
// page-size setters.
static elf_backend_data elf32_bed = _kix_elf_generic_backend_data(&_kix_elf32_size_info);

static kix_target elf32_generic_vector(const char *name, kix_boolean big, const kix_target *other) {
  kix_target t = _kix_elf_generic_target(32, big);
  t.name = name;
  t.alternative_target = other;
  t.backend_data = &elf32_bed;
  return t;
}

extern const kix_target kix_elf32_big_generic_vec =
    elf32_generic_vector("elf32-big", true, &kix_elf32_little_generic_vec);
extern const kix_target kix_elf32_little_generic_vec =
    elf32_generic_vector("elf32-little", false, &kix_elf32_big_generic_vec);
