// Definitions that keep the library linkable while parts of linking are
// still to come.  The editing passes (call-frame tables, stabs, mergeable
// sections) and the VxWorks hooks answer "nothing to edit"; every other
// function here stops the program with its name, so that a link reaching
// one fails loudly instead of going on with a wrong answer.
#include "elf-link.h"
#include "elfxx-mips-link.h"

// Symbol resolution, flag fixing and version assignment.
kix_boolean _kix_elf_merge_symbol(kix *, kix_link_info *, const char *, Elf_Internal_Sym *, asection **,
                                  kix_vma *, elf_link_hash_entry **, kix **, kix_boolean *, unsigned int *,
                                  kix_boolean *, kix_boolean *, kix_boolean *, kix_boolean *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void elf_merge_st_other(kix *, elf_link_hash_entry *, const Elf_Internal_Sym *, kix_boolean, kix_boolean) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_fix_symbol_flags(elf_link_hash_entry *, elf_info_failed *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_adjust_dynamic_symbol(elf_link_hash_entry *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_link_assign_sym_version(elf_link_hash_entry *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_export_symbol(elf_link_hash_entry *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_record_link_assignment(kix *, kix_link_info *, const char *, kix_boolean, kix_boolean) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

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

// Reading relocations at link time, relocation cursors, relocation output.
Elf_Internal_Rela *_kix_elf_link_read_relocs(kix *, asection *, void *, Elf_Internal_Rela *, kix_boolean) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean elf_link_read_relocs_from_section(kix *, asection *, Elf_Internal_Shdr *, void *,
                                              Elf_Internal_Rela *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean init_reloc_cookie(elf_reloc_cookie *, kix_link_info *, kix *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean init_reloc_cookie_rels(elf_reloc_cookie *, kix_link_info *, kix *, asection *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean init_reloc_cookie_for_section(elf_reloc_cookie *, kix_link_info *, asection *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void fini_reloc_cookie_for_section(elf_reloc_cookie *, asection *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_reloc_symbol_deleted_p(kix_vma, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_link_size_reloc_section(kix *, kix_elf_section_reloc_data *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_link_output_relocs(kix *, asection *, Elf_Internal_Shdr *, Elf_Internal_Rela *,
                                        elf_link_hash_entry **) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void elf_link_adjust_relocs(kix *, kix_elf_section_reloc_data *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
unsigned int _kix_elf_default_action_discarded(asection *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
char *get_dynamic_reloc_section_name(kix *, const char *, kix_boolean) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void merge_sections_remove_hook(kix *, asection *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean elf_gc_smash_unused_vtentry_relocs(elf_link_hash_entry *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_vma _kix_elf_rela_local_sym(kix *, Elf_Internal_Sym *, asection **, Elf_Internal_Rela *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_vma _kix_elf_rel_local_sym(kix *, Elf_Internal_Sym *, asection **, kix_vma) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_vma _kix_elf_section_offset(kix *, kix_link_info *, asection *, kix_vma) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

// The ELF final link.
kix_boolean kix_elf_final_link(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean elf_fixup_link_order(kix *, asection *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
int compare_link_order(const void *, const void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_vma elf_get_linked_section_vma(kix_link_order *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean elf_reloc_link_order(kix *, kix_link_info *, asection *, kix_link_order *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
std::size_t elf_link_sort_relocs(kix *, kix_link_info *, asection **) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
int elf_link_sort_cmp1(const void *, const void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
int elf_link_sort_cmp2(const void *, const void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void elf_final_link_free(kix *, elf_final_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_merge_sections(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_link_sec_merge_syms(elf_link_hash_entry *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

// Complex relocations (expressions in symbol names).
kix_boolean eval_symbol(kix_vma *, const char **, kix *, elf_final_link_info *, kix_vma, Elf_Internal_Sym *,
                        std::size_t, int) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean resolve_symbol(const char *, kix *, elf_final_link_info *, kix_vma *, Elf_Internal_Sym *,
                           std::size_t) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean resolve_section(const char *, asection *, kix_vma *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void undefined_reference(const char *, const char *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_reloc_status_type kix_elf_perform_complex_relocation(kix *, asection *, kix_byte *, Elf_Internal_Rela *,
                                                         kix_vma) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

// Matching the symbols of two sections; kept sections.
kix_boolean kix_elf_match_symbols_in_sections(asection *, asection *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
elf_symbuf_head *elf_create_symbuf(std::size_t, Elf_Internal_Sym *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
int elf_sort_elf_symbol(const void *, const void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
int elf_sym_name_compare(const void *, const void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
asection *_kix_elf_check_kept_section(asection *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_match_sections_by_type(kix *, const asection *, kix *, const asection *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

// Relocating inputs and writing symbols.
int elf_link_output_sym(elf_final_link_info *, const char *, Elf_Internal_Sym *, asection *,
                        elf_link_hash_entry *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean elf_link_flush_output_syms(elf_final_link_info *, const elf_backend_data *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean check_dynsym(kix *, Elf_Internal_Sym *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean elf_link_check_versioned_symbol(kix_link_info *, const elf_backend_data *,
                                            elf_link_hash_entry *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean elf_link_input_kix(elf_final_link_info *, kix *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean elf_link_output_extsym(elf_link_hash_entry *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean elf_section_ignore_discarded_relocs(asection *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void set_symbol_value(kix *, Elf_Internal_Sym *, std::size_t, std::size_t, kix_vma) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

// Section garbage collection and discarding of debug data.
kix_boolean kix_elf_gc_sections(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void _kix_elf_gc_keep(kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_gc_mark_dynamic_ref_symbol(elf_link_hash_entry *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
asection *_kix_elf_gc_mark_hook(asection *, kix_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *,
                                Elf_Internal_Sym *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_gc_mark(kix_link_info *, asection *, elf_gc_mark_hook_fn) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_gc_mark_reloc(kix_link_info *, asection *, elf_gc_mark_hook_fn, elf_reloc_cookie *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
asection *_kix_elf_gc_mark_rsec(kix_link_info *, asection *, elf_gc_mark_hook_fn, elf_reloc_cookie *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_elf_gc_mark_extra_sections(kix_link_info *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_gc_record_vtinherit(kix *, asection *, elf_link_hash_entry *, kix_vma) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_gc_record_vtentry(kix *, asection *, elf_link_hash_entry *, kix_vma) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_lookup_section_flags(kix_link_info *, flag_info *, asection *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_gc_common_finalize_got_offsets(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_gc_common_final_link(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_elf_discard_info(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

// Merging and writing .mdebug at link time.
kix_hash_entry *string_hash_newfunc(kix_hash_entry *, kix_hash_table *, const char *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void *kix_ecoff_debug_init(kix *, ecoff_debug_info *, const ecoff_debug_swap *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
void kix_ecoff_debug_free(void *, kix *, ecoff_debug_info *, const ecoff_debug_swap *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_ecoff_debug_accumulate(void *, kix *, ecoff_debug_info *, const ecoff_debug_swap *, kix *,
                                       ecoff_debug_info *, const ecoff_debug_swap *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_ecoff_debug_accumulate_other(void *, kix *, ecoff_debug_info *, const ecoff_debug_swap *,
                                             kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_ecoff_debug_one_external(kix *, ecoff_debug_info *, const ecoff_debug_swap *, const char *,
                                         EXTR *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_ecoff_debug_externals(kix *, ecoff_debug_info *, const ecoff_debug_swap *, kix_boolean,
                                      kix_boolean (*)(asymbol *, EXTR *),
                                      void (*)(asymbol *, kix_size_type)) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_size_type kix_ecoff_debug_size(kix *, ecoff_debug_info *, const ecoff_debug_swap *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_ecoff_write_debug(kix *, ecoff_debug_info *, const ecoff_debug_swap *, file_ptr) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean kix_ecoff_write_accumulated_debug(void *, kix *, ecoff_debug_info *, const ecoff_debug_swap *,
                                              kix_link_info *, file_ptr) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_ecoff_get_accumulated_pdr(void *, kix_byte *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_ecoff_get_accumulated_sym(void *, kix_byte *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_ecoff_get_accumulated_ss(void *, kix_byte *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean mips_elf_output_extsym(mips_elf_link_hash_entry *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

// Relaxation.
int find_match(unsigned long, const opcode_descriptor[]) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_mips_elf_relax_section(kix *, asection *, kix_link_info *, kix_boolean *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean _kix_mips_relax_section(kix *, asection *, kix_link_info *, kix_boolean *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean mips_elf_relax_delete_bytes(kix *, asection *, kix_vma, int) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
int check_br16_dslot(kix *, kix_byte *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
int check_br32_dslot(kix *, kix_byte *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean check_br16(kix *, kix_byte *, unsigned long) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean check_br32(kix *, kix_byte *, unsigned long) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean check_relocated_bzc(kix *, kix_byte *, kix_vma, const Elf_Internal_Rela *,
                                const Elf_Internal_Rela *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}

// The MIPS final link.
kix_boolean _kix_mips_elf_final_link(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
int gptab_compare(const void *, const void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean mips_elf_sort_hash_table(kix *, kix_link_info *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean mips_elf_sort_hash_table_f(mips_elf_link_hash_entry *, void *) {
  _kix_abort(__FILE__, __LINE__, __func__);
}
kix_boolean mips_elf_create_procedure_table(void *, kix *, kix_link_info *, asection *, ecoff_debug_info *) {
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
