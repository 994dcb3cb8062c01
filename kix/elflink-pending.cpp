// Definitions that keep the library linkable while parts of linking are
// sections) and the VxWorks hooks answer "nothing to edit"; every other
// one fails loudly instead of going on with a wrong answer.
#include "elf-link.h"
#include "elfxx-mips-link.h"

// Call-frame tables: parsing, editing and the lookup table.
void _kix_elf_begin_eh_frame_parsing(kix_link_info *) {}
void _kix_elf_parse_eh_frame(kix *, kix_link_info *, asection *, elf_reloc_cookie *) {}
void _kix_elf_end_eh_frame_parsing(kix_link_info *) {}
kix_boolean _kix_elf_gc_mark_fdes(kix_link_info *, asection *, asection *, elf_gc_mark_hook_fn,
                                  elf_reloc_cookie *) {
  return true;
}
kix_boolean _kix_elf_discard_section_eh_frame(kix *, kix_link_info *, asection *, elf_reloc_deleted_fn,
                                              elf_reloc_cookie *) {
  return false;
}
kix_boolean _kix_elf_discard_section_eh_frame_hdr(kix *, kix_link_info *) {
  return false;
}
kix_boolean _kix_elf_eh_frame_present(kix_link_info *) {
  return false;
}
kix_boolean _kix_elf_maybe_strip_eh_frame_hdr(kix_link_info *) {
  return true;
}
kix_vma _kix_elf_eh_frame_section_offset(kix *, kix_link_info *, asection *, kix_vma offset) {
  return offset;
}
kix_boolean _kix_elf_write_section_eh_frame(kix *, kix_link_info *, asection *, kix_byte *) {
  return true;
}
kix_boolean _kix_elf_write_section_eh_frame_hdr(kix *, kix_link_info *) {
  return true;
}
unsigned int _kix_elf_eh_frame_address_size(kix *akix, asection *) {
  return elf_elfheader(akix)->e_ident[EI_CLASS] == ELFCLASS64 ? 8 : 4;
}
kix_boolean _kix_elf_can_make_relative(kix *, kix_link_info *, asection *) {
  return true;
}
int _kix_elf_encode_eh_address(kix *, kix_link_info *, asection *osec, kix_vma offset, asection *loc_sec,
                               kix_vma loc_offset, kix_vma *encoded) {
  *encoded = osec->vma + offset - (loc_sec->output_section->vma + loc_sec->output_offset + loc_offset);
  return 0x1b;
}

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
