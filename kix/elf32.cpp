// The 32-bit ELF class: the public kix_elf32_ record functions, recogniser,
// relocation reader and header writers, each forwarding to the class
// template, and the 32-bit record table.
#include "elfcode-impl.h"

using elf32 = elfcode<32>;

kix_boolean kix_elf32_swap_symbol_in(kix *a, const void *s, const void *x, Elf_Internal_Sym *d) {
  return elf32::swap_symbol_in(a, s, x, d);
}
void kix_elf32_swap_symbol_out(kix *a, const Elf_Internal_Sym *s, void *d, void *x) {
  elf32::swap_symbol_out(a, s, d, x);
}
void kix_elf32_swap_reloc_in(kix *a, const kix_byte *s, Elf_Internal_Rela *d) {
  elf32::swap_reloc_in(a, s, d);
}
void kix_elf32_swap_reloca_in(kix *a, const kix_byte *s, Elf_Internal_Rela *d) {
  elf32::swap_reloca_in(a, s, d);
}
void kix_elf32_swap_reloc_out(kix *a, const Elf_Internal_Rela *s, kix_byte *d) {
  elf32::swap_reloc_out(a, s, d);
}
void kix_elf32_swap_reloca_out(kix *a, const Elf_Internal_Rela *s, kix_byte *d) {
  elf32::swap_reloca_out(a, s, d);
}
void kix_elf32_swap_dyn_in(kix *a, const void *s, Elf_Internal_Dyn *d) {
  elf32::swap_dyn_in(a, s, d);
}
void kix_elf32_swap_dyn_out(kix *a, const Elf_Internal_Dyn *s, void *d) {
  elf32::swap_dyn_out(a, s, d);
}
void kix_elf32_swap_phdr_in(kix *a, const Elf32_External_Phdr *s, Elf_Internal_Phdr *d) {
  elf32::swap_phdr_in(a, s, d);
}
void kix_elf32_swap_phdr_out(kix *a, const Elf_Internal_Phdr *s, Elf32_External_Phdr *d) {
  elf32::swap_phdr_out(a, s, d);
}
int kix_elf32_write_out_phdrs(kix *a, const Elf_Internal_Phdr *p, unsigned int n) {
  return elf32::write_out_phdrs(a, p, n);
}
kix_boolean kix_elf32_write_shdrs_and_ehdr(kix *a) {
  return elf32::write_shdrs_and_ehdr(a);
}
kix_boolean kix_elf32_checksum_contents(kix *a, void (*f)(const void *, std::size_t, void *), void *x) {
  return elf32::checksum_contents(a, f, x);
}
void kix_elf32_write_relocs(kix *a, asection *sec, void *failed) {
  elf32::write_relocs(a, sec, failed);
}
const kix_target *kix_elf32_object_p(kix *a) {
  return elf32::object_p(a);
}
long kix_elf32_slurp_symbol_table(kix *a, asymbol **s, kix_boolean d) {
  return _kix_elf_slurp_symbol_table(a, s, d);
}
kix_boolean kix_elf32_slurp_reloc_table(kix *a, asection *sec, asymbol **s, kix_boolean d) {
  return elf32::slurp_reloc_table(a, sec, s, d);
}

// Constant-initialised, so that back-end tables built during static
// initialisation may read it.
extern constinit const elf_size_info _kix_elf32_size_info = {
    .sizeof_ehdr = sizeof(Elf32_External_Ehdr),
    .sizeof_phdr = sizeof(Elf32_External_Phdr),
    .sizeof_shdr = sizeof(Elf32_External_Shdr),
    .sizeof_rel = sizeof(Elf32_External_Rel),
    .sizeof_rela = sizeof(Elf32_External_Rela),
    .sizeof_sym = sizeof(Elf32_External_Sym),
    .sizeof_dyn = sizeof(Elf32_External_Dyn),
    // The three 4-byte words of a note header and the first byte of its name.
    .sizeof_note = 13,
    // Hash table words are 4 bytes in both classes.
    .sizeof_hash_entry = 4,
    // Each relocation record of the file becomes one host record.
    .int_rels_per_ext_rel = 1,
    .arch_size = elf32::C::arch_size,
    .log_file_align = elf32::C::log_file_align,
    .elfclass = elf32::C::elfclass,
    .ev_current = EV_CURRENT,
    .write_out_phdrs = kix_elf32_write_out_phdrs,
    .write_shdrs_and_ehdr = kix_elf32_write_shdrs_and_ehdr,
    .checksum_contents = kix_elf32_checksum_contents,
    .write_relocs = kix_elf32_write_relocs,
    .swap_symbol_in = kix_elf32_swap_symbol_in,
    .swap_symbol_out = kix_elf32_swap_symbol_out,
    .slurp_reloc_table = kix_elf32_slurp_reloc_table,
    .slurp_symbol_table = kix_elf32_slurp_symbol_table,
    .swap_dyn_in = kix_elf32_swap_dyn_in,
    .swap_dyn_out = kix_elf32_swap_dyn_out,
    .swap_reloc_in = kix_elf32_swap_reloc_in,
    .swap_reloc_out = kix_elf32_swap_reloc_out,
    .swap_reloca_in = kix_elf32_swap_reloca_in,
    .swap_reloca_out = kix_elf32_swap_reloca_out,
};

template struct elfcode<32>;
