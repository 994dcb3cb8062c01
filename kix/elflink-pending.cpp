// Definitions that keep the library linkable while parts of linking are
// sections) and the VxWorks hooks answer "nothing to edit"; every other
// one fails loudly instead of going on with a wrong answer.
#include "elf-link.h"
#include "elfxx-mips-link.h"

// Stabs merging.
kix_boolean _kix_link_section_stabs(kix *, stab_info *, asection *, asection *, void **, kix_size_type *) {
  return false;
}
kix_boolean _kix_discard_section_stabs(kix *, asection *, void *, elf_reloc_deleted_fn, void *) {
  return false;
}
kix_boolean _kix_write_section_stabs(kix *, stab_info *, asection *, void **, kix_byte *) {
  return true;
}
kix_boolean _kix_write_stab_strings(kix *, stab_info *) {
  return true;
}
kix_vma _kix_stab_section_offset(asection *, void *, kix_vma offset) {
  return offset;
}

// Mergeable-section merging.
kix_boolean _kix_add_merge_section(kix *, void **, asection *, void **) {
  return false;
}
kix_boolean _kix_merge_sections(kix *, kix_link_info *, void *, void (*)(kix *, asection *)) {
  return true;
}
kix_boolean _kix_write_merged_section(kix *, asection *, void *) {
  return true;
}
kix_vma _kix_merged_section_offset(kix *, asection **, void *, kix_vma offset) {
  return offset;
}
void _kix_merge_sections_free(void *) {}

// VxWorks link hooks.
kix_boolean elf_vxworks_add_symbol_hook(kix *, kix_link_info *, Elf_Internal_Sym *, const char **, flagword *,
                                        asection **, kix_vma *) {
  return true;
}
int elf_vxworks_link_output_symbol_hook(kix_link_info *, const char *, Elf_Internal_Sym *, asection *,
                                        elf_link_hash_entry *) {
  return 1;
}
kix_boolean elf_vxworks_create_dynamic_sections(kix *, kix_link_info *, asection **srelplt2_out) {
  *srelplt2_out = nullptr;
  return true;
}
kix_boolean elf_vxworks_emit_relocs(kix *output, asection *input_section, Elf_Internal_Shdr *input_rel_hdr,
                                    Elf_Internal_Rela *internal_relocs, elf_link_hash_entry **rel_hash) {
  return _kix_elf_link_output_relocs(output, input_section, input_rel_hdr, internal_relocs, rel_hash);
}
void elf_vxworks_final_write_processing(kix *, kix_boolean) {}
kix_boolean elf_vxworks_add_dynamic_entries(kix *, kix_link_info *) {
  return true;
}
kix_boolean elf_vxworks_finish_dynamic_entry(kix *, Elf_Internal_Dyn *) {
  return false;
}
