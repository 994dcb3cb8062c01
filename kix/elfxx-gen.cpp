// The generic ELF vectors of both classes: ELF files of every machine, in
// either byte order, read through the generic back-end table.
#include "elf-link.h"

namespace {

// Generic ELF knows no relocation kinds: every relocation of a class gets
// this one howto, which changes nothing (no field, no mask, no overflow
// check).
constexpr reloc_howto_type make_unknown_howto() {
  reloc_howto_type h{};
  h.complain_on_overflow = complain_overflow_dont;
  h.name = "UNKNOWN";
  return h;
}
template <int BITS>
reloc_howto_type unknown_howto = make_unknown_howto();

// Writable: page sizes may be changed at run time through the emulation
// page-size setters.
elf_backend_data elf32_bed = _kix_elf_generic_backend_data(&_kix_elf32_size_info);
elf_backend_data elf64_bed = _kix_elf_generic_backend_data(&_kix_elf64_size_info);

// A generic vector names only itself, its table and its twin of the other
// byte order.
kix_target generic_vector(int arch_size, kix_boolean big, const char *name, elf_backend_data *bed,
                          const kix_target *other) {
  kix_target t = _kix_elf_generic_target(arch_size, big);
  t.name = name;
  // Inputs with relocations are refused: generic ELF cannot apply them.
  t._kix_link_add_symbols = arch_size == 64 ? elf64_generic_link_add_symbols : elf32_generic_link_add_symbols;
  t.alternative_target = other;
  t.backend_data = bed;
  return t;
}

}  // namespace

void elf32_generic_info_to_howto(kix *, arelent *cache_ptr, Elf_Internal_Rela *) {
  cache_ptr->howto = &unknown_howto<32>;
}
void elf32_generic_info_to_howto_rel(kix *, arelent *cache_ptr, Elf_Internal_Rela *) {
  cache_ptr->howto = &unknown_howto<32>;
}
void elf64_generic_info_to_howto(kix *, arelent *cache_ptr, Elf_Internal_Rela *) {
  cache_ptr->howto = &unknown_howto<64>;
}
void elf64_generic_info_to_howto_rel(kix *, arelent *cache_ptr, Elf_Internal_Rela *) {
  cache_ptr->howto = &unknown_howto<64>;
}

kix_boolean _kix_elf_generic_howto_p(const reloc_howto_type *howto) {
  return howto == &unknown_howto<32> || howto == &unknown_howto<64>;
}

extern const kix_target kix_elf32_big_generic_vec =
    generic_vector(32, true, "elf32-big", &elf32_bed, &kix_elf32_little_generic_vec);
extern const kix_target kix_elf32_little_generic_vec =
    generic_vector(32, false, "elf32-little", &elf32_bed, &kix_elf32_big_generic_vec);
extern const kix_target kix_elf64_big_generic_vec =
    generic_vector(64, true, "elf64-big", &elf64_bed, &kix_elf64_little_generic_vec);
extern const kix_target kix_elf64_little_generic_vec =
    generic_vector(64, false, "elf64-little", &elf64_bed, &kix_elf64_big_generic_vec);
