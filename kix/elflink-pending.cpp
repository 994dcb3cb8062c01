// Definitions that keep the library linkable while parts of linking are
// sections) and the VxWorks hooks answer "nothing to edit"; every other
// one fails loudly instead of going on with a wrong answer.
#include "elf-link.h"
#include "elfxx-mips-link.h"

// Dynamic section sizing, version sections and hash tables.
kix_boolean kix_elf_size_dynamic_sections(kix *, const char *, const char *, const char *, const char *,
                                          const char *, const char *const *, kix_link_info *, asection **) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_size_dynsym_hash_dynstr(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
std::size_t _kix_elf_link_renumber_dynsyms(kix *, kix_link_info *, unsigned long *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
std::size_t compute_bucket_count(kix_link_info *, unsigned long *, unsigned long, int) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_hash_symbol(elf_link_hash_entry *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void _kix_elf_init_1_index_section(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void _kix_elf_init_2_index_sections(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_size_group_sections(kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_stack_segment_size(kix *, kix_link_info *, const char *, kix_vma) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

// Dynamic finishing.
kix_boolean _kix_mips_elf_finish_dynamic_symbol(kix *, kix_link_info *, elf_link_hash_entry *,
                                                Elf_Internal_Sym *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_mips_vxworks_finish_dynamic_symbol(kix *, kix_link_info *, elf_link_hash_entry *,
                                                    Elf_Internal_Sym *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_mips_elf_finish_dynamic_sections(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void mips_elf_irix6_finish_dynamic_symbol(kix *, const char *, Elf_Internal_Sym *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
int sort_dynamic_relocs(const void *, const void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
int sort_dynamic_relocs_64(const void *, const void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

// Dynamic symbol adjustment and section sizing.
void mips_elf_allocate_dynamic_relocations(kix *, kix_link_info *, unsigned int) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_mips_elf_adjust_dynamic_symbol(kix_link_info *, elf_link_hash_entry *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_mips_elf_always_size_sections(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_mips_elf_size_dynamic_sections(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean allocate_dynrelocs(elf_link_hash_entry *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
unsigned int count_section_dynsyms(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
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
