// The ELF side of a link: the ELF link hash table and its per-link state,
// the records the link passes share, and the operations of ELF linking
// (dynamic sections, symbol resolution, sizing, relocation reading and
// output, final link, garbage collection, link-once sections) with those of
// call-frame, stabs and mergeable-section editing that the link calls.
#ifndef ELF_LINK_H
#define ELF_LINK_H

#include <cstddef>
#include <cstdint>

#include "elf-kix.h"
#include "hashtab.h"
#include "kixlink.h"
#include "libkix.h"

struct eh_cie_fde;
struct stab_link_includes_entry;

// ---------------------------------------------------------------------------
// Lists of the dynamic inputs of a link.

// One DT_NEEDED (or DT_RUNPATH/DT_RPATH) name and the input that asked for it.
struct kix_link_needed_list {
  kix_link_needed_list *next;
  kix *by;
  const char *name;
};

// One dynamic input loaded so far.
struct elf_link_loaded_list {
  elf_link_loaded_list *next;
  kix *akix;
};

// A local symbol that received a dynamic index.  isym is a copy of its
// symbol with st_name pointing into .dynstr and binding forced to local.
struct elf_link_local_dynamic_entry {
  elf_link_local_dynamic_entry *next;
  kix *input_kix;
  long input_indx;
  long dynindx;
  Elf_Internal_Sym isym;
};

// ---------------------------------------------------------------------------
// Per-link state of stabs merging and of call-frame editing, held by value
// in the ELF link hash table.

struct stab_info {
  kix_strtab_hash *strings;  // strings of all .stab sections; "" at offset 0
  kix_hash_table includes;   // header-file name -> stab_link_includes_entry
  asection *stabstr;         // the one .stabstr kept (linker-created)
};

// One lookup entry of .eh_frame_hdr.
struct eh_frame_array_ent {
  kix_vma initial_loc;
  kix_vma fde;
};

struct eh_frame_hdr_info {
  htab_t cies;        // merged CIEs of the whole link, created on first use
  asection *hdr_sec;  // the linker-created .eh_frame_hdr, or null
  unsigned int fde_count;
  unsigned int array_count;
  eh_frame_array_ent *array;
  kix_boolean merge_cies;
  kix_boolean parsed_eh_frames;
  kix_boolean table;  // the search table is written
};

// ---------------------------------------------------------------------------
// The ELF link hash table.  root.type is kix_link_elf_hash_table for every
// table of this kind; back ends embed it at the start of larger tables.
struct elf_link_hash_table {
  kix_link_hash_table root;
  elf_target_id hash_table_id;
  kix_boolean dynamic_sections_created;
  kix_boolean is_relocatable_executable;
  kix *dynobj;
  gotplt_union init_got_refcount;
  gotplt_union init_plt_refcount;
  gotplt_union init_got_offset;
  gotplt_union init_plt_offset;
  kix_size_type dynsymcount;
  elf_strtab_hash *dynstr;
  kix_size_type bucketcount;
  kix_link_needed_list *needed;
  asection *text_index_section;
  asection *data_index_section;
  elf_link_hash_entry *hgot;
  elf_link_hash_entry *hplt;
  elf_link_hash_entry *hdynamic;
  void *merge_info;
  struct stab_info stab_info;
  eh_frame_hdr_info eh_info;
  elf_link_local_dynamic_entry *dynlocal;
  kix_link_needed_list *runpath;
  asection *tls_sec;
  kix_size_type tls_size;
  elf_link_loaded_list *loaded;
  asection *sgot;
  asection *sgotplt;
  asection *srelgot;
  asection *splt;
  asection *srelplt;
  asection *igotplt;
  asection *iplt;
  asection *irelplt;
  asection *irelifunc;
};

// Accessors of the link's table and its entries.
#define elf_hash_table(info) (reinterpret_cast<elf_link_hash_table *>((info)->hash))
#define elf_hash_table_id(table) ((table)->hash_table_id)
#define is_elf_hash_table(htab) \
  ((reinterpret_cast<kix_link_hash_table *>(htab))->type == kix_link_elf_hash_table)
#define elf_link_hash_lookup(table, string, create, copy, follow) \
  (reinterpret_cast<elf_link_hash_entry *>(                       \
      kix_link_hash_lookup(&(table)->root, (string), (create), (copy), (follow))))
// Walks a link table, handing FUNC each entry as the entry type it takes.
// FUNC is called through its own type: calling it through a pointer to the
// generic function type would be undefined.
template <class Entry>
inline void elf_link_hash_traverse_as(kix_link_hash_table *table, kix_boolean (*func)(Entry *, void *),
                                      void *info) {
  struct closure {
    kix_boolean (*func)(Entry *, void *);
    void *info;
  } c{func, info};
  kix_link_hash_traverse(
      table,
      [](kix_link_hash_entry *h, void *data) -> kix_boolean {
        closure *cl = static_cast<closure *>(data);
        return cl->func(reinterpret_cast<Entry *>(h), cl->info);
      },
      &c);
}
#define elf_link_hash_traverse(table, func, info) elf_link_hash_traverse_as(&(table)->root, (func), (info))
#define elf_sym_hashes(akix) (elf_tdata(akix)->sym_hashes)

// Follows indirect and warning entries to the entry they stand for.
inline elf_link_hash_entry *elf_follow_link(elf_link_hash_entry *h) {
  while (h->root.type == kix_link_hash_indirect || h->root.type == kix_link_hash_warning)
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  return h;
}

// A symbol binds symbolically: not unique, and the symbolic option is on,
// or the dynamic-list option is on and the symbol is not marked dynamic.
#define SYMBOLIC_BIND(info, h) \
  (!(h)->unique_global && ((info)->symbolic || ((info)->dynamic && !(h)->dynamic)))

// ---------------------------------------------------------------------------
// Link hash table and entries.
kix_hash_entry *_kix_elf_link_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string);
kix_boolean _kix_elf_link_hash_table_init(elf_link_hash_table *table, kix *akix,
                                          kix_hash_newfunc_type newfunc, unsigned int entsize,
                                          elf_target_id target_id);
kix_link_hash_table *_kix_elf_link_hash_table_create(kix *akix);
void _kix_elf_link_hash_table_free(kix_link_hash_table *table);
void _kix_elf_link_hash_copy_indirect(kix_link_info *info, elf_link_hash_entry *dir,
                                      elf_link_hash_entry *ind);
void _kix_elf_link_hash_hide_symbol(kix_link_info *info, elf_link_hash_entry *h, kix_boolean force_local);
kix_boolean _kix_elf_link_hash_fixup_symbol(kix_link_info *info, elf_link_hash_entry *h);
void kix_elf_link_mark_dynamic_symbol(kix_link_info *info, elf_link_hash_entry *h, Elf_Internal_Sym *sym);

// ---------------------------------------------------------------------------
// Dynamic sections and dynamic symbols.
kix_boolean _kix_elf_link_create_dynamic_sections(kix *akix, kix_link_info *info);
kix_boolean _kix_elf_create_dynamic_sections(kix *dynobj, kix_link_info *info);
kix_boolean _kix_elf_create_got_section(kix *dynobj, kix_link_info *info);
elf_link_hash_entry *_kix_elf_define_linkage_sym(kix *akix, kix_link_info *info, asection *section,
                                                 const char *name);
kix_boolean kix_elf_link_record_dynamic_symbol(kix_link_info *info, elf_link_hash_entry *h);
int kix_elf_link_record_local_dynamic_symbol(kix_link_info *info, kix *input, long input_indx);
long _kix_elf_link_lookup_local_dynindx(kix_link_info *info, kix *input, long input_indx);
kix_boolean _kix_elf_link_omit_section_dynsym(kix *output, kix_link_info *info, asection *section);
kix_boolean _kix_elf_add_dynamic_entry(kix_link_info *info, kix_vma tag, kix_vma value);
kix_boolean _kix_elf_dynamic_symbol_p(elf_link_hash_entry *h, kix_link_info *info,
                                      kix_boolean not_local_protected);
kix_boolean _kix_elf_symbol_refs_local_p(elf_link_hash_entry *h, kix_link_info *info,
                                         kix_boolean local_protected);
asection *_kix_elf_tls_setup(kix *output, kix_link_info *info);
kix_boolean _kix_elf_adjust_dynamic_copy(elf_link_hash_entry *h, asection *dynbss);

// ---------------------------------------------------------------------------
// Symbol resolution, flag fixing and version assignment.

// The argument of the passes over the table: a pass that fails sets failed
// and returns false to stop the traversal.
struct elf_info_failed {
  kix_link_info *info;
  kix_boolean failed;
};

kix_boolean _kix_elf_merge_symbol(kix *akix, kix_link_info *info, const char *name, Elf_Internal_Sym *sym,
                                  asection **psec, kix_vma *pvalue, elf_link_hash_entry **sym_hash,
                                  kix **poldkix, kix_boolean *pold_weak, unsigned int *pold_alignment,
                                  kix_boolean *skip, kix_boolean *override, kix_boolean *type_change_ok,
                                  kix_boolean *size_change_ok);
void elf_merge_st_other(kix *akix, elf_link_hash_entry *h, const Elf_Internal_Sym *isym,
                        kix_boolean definition, kix_boolean dynamic);
kix_boolean _kix_elf_fix_symbol_flags(elf_link_hash_entry *h, elf_info_failed *eif);
kix_boolean _kix_elf_adjust_dynamic_symbol(elf_link_hash_entry *h, void *data);
kix_boolean _kix_elf_link_assign_sym_version(elf_link_hash_entry *h, void *data);
kix_boolean _kix_elf_export_symbol(elf_link_hash_entry *h, void *data);
kix_boolean kix_elf_record_link_assignment(kix *output, kix_link_info *info, const char *name,
                                           kix_boolean provide, kix_boolean hidden);

// ---------------------------------------------------------------------------
// Adding the symbols of objects, shared objects and archives.
kix_boolean kix_elf_link_add_symbols(kix *akix, kix_link_info *info);
kix_boolean elf32_generic_link_add_symbols(kix *akix, kix_link_info *info);
kix_boolean elf64_generic_link_add_symbols(kix *akix, kix_link_info *info);
// Reports (and marks in *failed) a section of a generic ELF input that has
// relocations.
void check_for_relocs(kix *akix, asection *section, void *failed);
kix_link_hash_entry *_kix_elf_archive_symbol_lookup(kix *akix, kix_link_info *info, const char *name);
// The answer of an archive symbol lookup that failed (distinct from "not
// found", which is null).
inline kix_link_hash_entry *elf_archive_lookup_failed() {
  return reinterpret_cast<kix_link_hash_entry *>(~static_cast<std::uintptr_t>(0));
}
int elf_add_dt_needed_tag(kix *akix, kix_link_info *info, const char *soname, kix_boolean do_it);
kix_boolean _kix_elf_default_relocs_compatible(const kix_target *input, const kix_target *output);
kix_boolean _kix_elf_relocs_compatible(const kix_target *input, const kix_target *output);
kix_boolean _kix_elf_notice_as_needed(kix *input, kix_link_info *info, int action);
void kix_elf_set_dt_needed_name(kix *akix, const char *name);
const char *kix_elf_get_dt_soname(kix *akix);
int kix_elf_get_dyn_lib_class(kix *akix);
void kix_elf_set_dyn_lib_class(kix *akix, dynamic_lib_link_class lib_class);
kix_link_needed_list *kix_elf_get_needed_list(kix *akix, kix_link_info *info);
kix_link_needed_list *kix_elf_get_runpath_list(kix *akix, kix_link_info *info);
kix_boolean kix_elf_get_kix_needed_list(kix *akix, kix_link_needed_list **pneeded);
int elf_sort_symbol(const void *arg1, const void *arg2);

// ---------------------------------------------------------------------------
// Dynamic section sizing, version sections and hash tables.

struct hash_codes_info {
  unsigned long *hashcodes;
  kix_boolean error;
};

struct collect_gnu_hash_codes {
  kix *output_kix;
  const elf_backend_data *bed;
  unsigned long nsyms;
  unsigned long maskbits;
  unsigned long *hashcodes;
  unsigned long *hashval;
  unsigned long *indx;
  unsigned long *counts;
  kix_vma *bitmask;
  kix_byte *contents;
  long int min_dynindx;
  unsigned long int bucketcount;
  unsigned long int symindx;
  long int local_indx;
  long int shift1, shift2;
  unsigned long int mask;
  kix_boolean error;
};

struct elf_find_verdep_info {
  kix_link_info *info;
  unsigned int vers;
  kix_boolean failed;
};

kix_boolean kix_elf_size_dynamic_sections(kix *output, const char *soname, const char *rpath,
                                          const char *filter_shlib, const char *audit, const char *depaudit,
                                          const char *const *auxiliary_filters, kix_link_info *info,
                                          asection **sinterpptr);
kix_boolean kix_elf_size_dynsym_hash_dynstr(kix *output, kix_link_info *info);
std::size_t _kix_elf_link_renumber_dynsyms(kix *output, kix_link_info *info,
                                           unsigned long *section_sym_count);
std::size_t compute_bucket_count(kix_link_info *info, unsigned long *hashcodes, unsigned long nsyms,
                                 int gnu_hash);
kix_boolean _kix_elf_hash_symbol(elf_link_hash_entry *h);
void _kix_elf_init_1_index_section(kix *output, kix_link_info *info);
void _kix_elf_init_2_index_sections(kix *output, kix_link_info *info);
kix_boolean _kix_elf_size_group_sections(kix_link_info *info);
kix_boolean kix_elf_stack_segment_size(kix *output, kix_link_info *info, const char *legacy_symbol,
                                       kix_vma default_size);

// ---------------------------------------------------------------------------
// Reading relocations at link time, relocation cursors, relocation output.

// A cursor over one section's relocations, owned by its caller.
struct elf_reloc_cookie {
  Elf_Internal_Rela *rels, *rel, *relend;
  Elf_Internal_Sym *locsyms;
  kix *akix;
  std::size_t locsymcount;
  std::size_t extsymoff;
  elf_link_hash_entry **sym_hashes;
  int r_sym_shift;
  kix_boolean bad_symtab;
};

// Bits of action_discarded.
#define COMPLAIN 1
#define PRETEND 2

Elf_Internal_Rela *_kix_elf_link_read_relocs(kix *akix, asection *section, void *external_relocs,
                                             Elf_Internal_Rela *internal_relocs, kix_boolean keep_memory);
kix_boolean elf_link_read_relocs_from_section(kix *akix, asection *section, Elf_Internal_Shdr *shdr,
                                              void *external_relocs, Elf_Internal_Rela *internal_relocs);
kix_boolean init_reloc_cookie(elf_reloc_cookie *cookie, kix_link_info *info, kix *akix);
kix_boolean init_reloc_cookie_rels(elf_reloc_cookie *cookie, kix_link_info *info, kix *akix,
                                   asection *section);
kix_boolean init_reloc_cookie_for_section(elf_reloc_cookie *cookie, kix_link_info *info, asection *section);
void fini_reloc_cookie_for_section(elf_reloc_cookie *cookie, asection *section);
kix_boolean kix_elf_reloc_symbol_deleted_p(kix_vma offset, void *cookie);
kix_boolean _kix_elf_link_size_reloc_section(kix *output, kix_elf_section_reloc_data *reldata);
kix_boolean _kix_elf_link_output_relocs(kix *output, asection *input_section,
                                        Elf_Internal_Shdr *input_rel_hdr, Elf_Internal_Rela *internal_relocs,
                                        elf_link_hash_entry **rel_hash);
void elf_link_adjust_relocs(kix *output, kix_elf_section_reloc_data *reldata);
unsigned int _kix_elf_default_action_discarded(asection *section);
char *get_dynamic_reloc_section_name(kix *akix, const char *name, kix_boolean is_rela);
void merge_sections_remove_hook(kix *akix, asection *section);
kix_boolean elf_gc_smash_unused_vtentry_relocs(elf_link_hash_entry *h, void *okp);

// Relocation values of local symbols, and the output offset of an input
// offset, for the link.
kix_vma _kix_elf_rela_local_sym(kix *akix, Elf_Internal_Sym *sym, asection **psec, Elf_Internal_Rela *rel);
kix_vma _kix_elf_rel_local_sym(kix *akix, Elf_Internal_Sym *sym, asection **psec, kix_vma addend);
kix_vma _kix_elf_section_offset(kix *akix, kix_link_info *info, asection *section, kix_vma offset);

// ---------------------------------------------------------------------------
// The ELF final link.

// The state of one final link, on the caller's stack.
struct elf_final_link_info {
  kix_link_info *info;
  kix *output_kix;
  kix_strtab_hash *symstrtab;
  asection *dynsym_sec;
  asection *hash_sec;
  asection *symver_sec;
  kix_byte *contents;
  void *external_relocs;
  Elf_Internal_Rela *internal_relocs;
  kix_byte *external_syms;
  Elf_External_Sym_Shndx *locsym_shndx;
  Elf_Internal_Sym *internal_syms;
  long *indices;
  asection **sections;
  kix_byte *symbuf;
  Elf_External_Sym_Shndx *symshndxbuf;
  std::size_t symbuf_count;
  std::size_t symbuf_size;
  std::size_t shndxbuf_size;
  long filesym_count;
};

// The argument of the global-symbol pass.
struct elf_outext_info {
  kix_boolean failed;
  kix_boolean localsyms;
  kix_boolean need_second_pass;
  kix_boolean second_pass;
  elf_final_link_info *flinfo;
};

// One dynamic relocation being sorted; rela holds int_rels_per_ext_rel
// records, so the element size grows with that count.
struct elf_link_sort_rela {
  union {
    kix_vma offset;
    kix_vma sym_mask;
  } u;
  elf_reloc_type_class type;
  Elf_Internal_Rela rela[1];
};

kix_boolean kix_elf_final_link(kix *output, kix_link_info *info);
kix_boolean elf_fixup_link_order(kix *output, asection *section);
int compare_link_order(const void *a, const void *b);
kix_vma elf_get_linked_section_vma(kix_link_order *link_order);
kix_boolean elf_reloc_link_order(kix *output, kix_link_info *info, asection *output_section,
                                 kix_link_order *link_order);
std::size_t elf_link_sort_relocs(kix *output, kix_link_info *info, asection **psec);
int elf_link_sort_cmp1(const void *a, const void *b);
int elf_link_sort_cmp2(const void *a, const void *b);
void elf_final_link_free(kix *output, elf_final_link_info *flinfo);
kix_boolean _kix_elf_merge_sections(kix *output, kix_link_info *info);
kix_boolean _kix_elf_link_sec_merge_syms(elf_link_hash_entry *h, void *output);

// ---------------------------------------------------------------------------
// Complex relocations (expressions in symbol names).
kix_boolean eval_symbol(kix_vma *result, const char **symp, kix *input, elf_final_link_info *flinfo,
                        kix_vma dot, Elf_Internal_Sym *isymbuf, std::size_t locsymcount, int signed_p);
kix_boolean resolve_symbol(const char *name, kix *input, elf_final_link_info *flinfo, kix_vma *result,
                           Elf_Internal_Sym *isymbuf, std::size_t locsymcount);
kix_boolean resolve_section(const char *name, asection *sections, kix_vma *result);
void undefined_reference(const char *kind, const char *name);
kix_reloc_status_type kix_elf_perform_complex_relocation(kix *input, asection *input_section,
                                                         kix_byte *contents, Elf_Internal_Rela *rel,
                                                         kix_vma relocation);

// ---------------------------------------------------------------------------
// Matching the symbols of two sections; kept sections.

struct elf_symbuf_symbol {
  unsigned long st_name;
  unsigned char st_info;
  unsigned char st_other;
};

struct elf_symbuf_head {
  elf_symbuf_symbol *ssym;
  std::size_t count;
  unsigned int st_shndx;
};

struct elf_symbol {
  union {
    Elf_Internal_Sym *isym;
    elf_symbuf_symbol *ssym;
  } u;
  const char *name;
};

kix_boolean kix_elf_match_symbols_in_sections(asection *sec1, asection *sec2, kix_link_info *info);
elf_symbuf_head *elf_create_symbuf(std::size_t symcount, Elf_Internal_Sym *isymbuf);
int elf_sort_elf_symbol(const void *arg1, const void *arg2);
int elf_sym_name_compare(const void *arg1, const void *arg2);
asection *_kix_elf_check_kept_section(asection *section, kix_link_info *info);
kix_boolean _kix_elf_match_sections_by_type(kix *akix, const asection *asec, kix *bkix, const asection *bsec);

// ---------------------------------------------------------------------------
// Relocating inputs and writing symbols.
int elf_link_output_sym(elf_final_link_info *flinfo, const char *name, Elf_Internal_Sym *elfsym,
                        asection *input_section, elf_link_hash_entry *h);
kix_boolean elf_link_flush_output_syms(elf_final_link_info *flinfo, const elf_backend_data *bed);
kix_boolean check_dynsym(kix *output, Elf_Internal_Sym *sym);
kix_boolean elf_link_check_versioned_symbol(kix_link_info *info, const elf_backend_data *bed,
                                            elf_link_hash_entry *h);
kix_boolean elf_link_input_kix(elf_final_link_info *flinfo, kix *input);
kix_boolean elf_link_output_extsym(elf_link_hash_entry *h, void *data);
kix_boolean elf_section_ignore_discarded_relocs(asection *section);
void set_symbol_value(kix *input, Elf_Internal_Sym *isymbuf, std::size_t locsymcount, std::size_t symidx,
                      kix_vma value);

// ---------------------------------------------------------------------------
// Section garbage collection and discarding of debug data.

// Virtual-table bookkeeping of one link symbol.  used has one extra element
// before the first (index -1), the "done" mark of the propagation.
struct elf_link_virtual_table_entry {
  std::size_t size;
  kix_boolean *used;
  elf_link_hash_entry *parent;
};

// One flag named in a linker-script section-flag test.
struct flag_info_list {
  int with;  // 0: must have, 1: must not have
  const char *name;
  kix_boolean valid;
  flag_info_list *next;
};

struct flag_info {
  flagword only_with_flags;
  flagword not_with_flags;
  flag_info_list *flag_list;
  kix_boolean flags_initialized;
};

// One row of the table of section-flag names known to that test.
struct elf_flags_to_name_table {
  const char *flag_name;
  flagword flag_value;
};

struct alloc_got_off_arg {
  kix_vma gotoff;
  kix_link_info *info;
};

struct elf_gc_sweep_symbol_info {
  kix_link_info *info;
  void (*hide_symbol)(kix_link_info *, elf_link_hash_entry *, kix_boolean);
};

// The section a relocation keeps (the mark hook of the marking).
typedef asection *(*elf_gc_mark_hook_fn)(asection *, kix_link_info *, Elf_Internal_Rela *,
                                         elf_link_hash_entry *, Elf_Internal_Sym *);

kix_boolean kix_elf_gc_sections(kix *output, kix_link_info *info);
void _kix_elf_gc_keep(kix_link_info *info);
kix_boolean kix_elf_gc_mark_dynamic_ref_symbol(elf_link_hash_entry *h, void *info);
asection *_kix_elf_gc_mark_hook(asection *section, kix_link_info *info, Elf_Internal_Rela *rel,
                                elf_link_hash_entry *h, Elf_Internal_Sym *sym);
kix_boolean _kix_elf_gc_mark(kix_link_info *info, asection *section, elf_gc_mark_hook_fn gc_mark_hook);
kix_boolean _kix_elf_gc_mark_reloc(kix_link_info *info, asection *section, elf_gc_mark_hook_fn gc_mark_hook,
                                   elf_reloc_cookie *cookie);
asection *_kix_elf_gc_mark_rsec(kix_link_info *info, asection *section, elf_gc_mark_hook_fn gc_mark_hook,
                                elf_reloc_cookie *cookie);
kix_boolean _kix_elf_gc_mark_extra_sections(kix_link_info *info, void *mark_hook);
kix_boolean kix_elf_gc_record_vtinherit(kix *akix, asection *section, elf_link_hash_entry *h, kix_vma offset);
kix_boolean kix_elf_gc_record_vtentry(kix *akix, asection *section, elf_link_hash_entry *h, kix_vma addend);
kix_boolean kix_elf_lookup_section_flags(kix_link_info *info, flag_info *finfo, asection *section);
kix_boolean kix_elf_gc_common_finalize_got_offsets(kix *output, kix_link_info *info);
kix_boolean kix_elf_gc_common_final_link(kix *output, kix_link_info *info);
kix_boolean kix_elf_discard_info(kix *output, kix_link_info *info);
// Traversal steps of the collection: the used slots of each virtual table
// taken from its parents, and the hiding of symbols nothing reached.
kix_boolean elf_gc_propagate_vtable_entries_used(elf_link_hash_entry *h, void *okp);
kix_boolean elf_gc_sweep_symbol(elf_link_hash_entry *h, void *data);

// ---------------------------------------------------------------------------
// Link-once sections, groups at link time and small link defaults.
kix_boolean _kix_elf_section_already_linked(kix *akix, asection *section, kix_link_info *info);
kix_boolean _kix_elf_common_definition(Elf_Internal_Sym *sym);
unsigned int _kix_elf_common_section_index(asection *section);
asection *_kix_elf_common_section(asection *section);
kix_vma _kix_elf_default_got_elt_size(kix *output, kix_link_info *info, elf_link_hash_entry *h, kix *input,
                                      unsigned long symndx);
asection *_kix_elf_get_dynamic_reloc_section(kix *akix, asection *section, kix_boolean is_rela);
asection *_kix_elf_make_dynamic_reloc_section(asection *section, kix *dynobj, unsigned int alignment,
                                              kix *akix, kix_boolean is_rela);
void _kix_elf_copy_link_hash_symbol_type(kix *akix, kix_link_hash_entry *hdest, kix_link_hash_entry *hsrc);
void elf_append_rela(kix *akix, asection *section, Elf_Internal_Rela *rel);
void elf_append_rel(kix *akix, asection *section, Elf_Internal_Rela *rel);

// ---------------------------------------------------------------------------
// Call-frame tables: parsing, editing and the lookup table.

// The test whether the relocation at an offset refers to a discarded symbol.
typedef kix_boolean (*elf_reloc_deleted_fn)(kix_vma offset, void *cookie);

// The parsed content of one CIE: what decides whether two CIEs can be one.
struct cie {
  unsigned int length;  // the length field, less trailing padding
  unsigned int hash;
  unsigned char version;
  unsigned char local_personality;
  char augmentation[20];
  kix_vma code_align;
  kix_signed_vma data_align;
  kix_vma ra_column;
  kix_vma augmentation_size;
  union {
    unsigned int reloc_index;  // while parsing: the personality's relocation
    elf_link_hash_entry *h;    // a global personality routine
    kix_vma val;               // the address of a local one
  } personality;
  asection *output_sec;
  eh_cie_fde *cie_inf;
  unsigned char per_encoding;
  unsigned char lsda_encoding;
  unsigned char fde_encoding;
  unsigned char initial_insn_length;  // 0 when there were too many to keep
  unsigned char can_make_lsda_relative;
  unsigned char initial_instructions[50];
};

// One CIE, FDE or terminator of an input .eh_frame.
struct eh_cie_fde {
  union {
    struct {
      eh_cie_fde *cie_inf;           // the CIE the FDE uses
      eh_cie_fde *next_for_section;  // the next FDE of the same code section
    } fde;
    struct {
      union {
        struct cie *full_cie;     // the parsed record, while CIEs are merged
        eh_cie_fde *merged_with;  // the CIE this one became
        asection *sec;            // the section that keeps it
      } u;
      unsigned int personality_offset : 8;  // from the byte after the CIE id
      unsigned int gc_mark : 1;
      unsigned int make_lsda_relative : 1;
      unsigned int make_per_encoding_relative : 1;
      unsigned int per_encoding_relative : 1;
      unsigned int add_fde_encoding : 1;
      unsigned int merged : 1;
    } cie;
  } u;
  unsigned int reloc_index;  // the entry's first relocation
  unsigned int size;         // with the length field, less trailing padding
  unsigned int offset;       // in the input section
  unsigned int new_offset;   // in the edited section
  unsigned int fde_encoding : 8;
  unsigned int lsda_encoding : 8;
  unsigned int lsda_offset : 8;  // FDE: from the initial location to the LSDA pointer
  unsigned int cie : 1;
  unsigned int removed : 1;
  unsigned int add_augmentation_size : 1;
  unsigned int make_relative : 1;
  // Null, or a count n and the n offsets (from the initial location) of
  // the operands of DW_CFA_set_loc.
  unsigned int *set_loc;
};

// The parsed form of one input .eh_frame (its sec_info).
struct eh_frame_sec_info {
  unsigned int count;
  kix_boolean edited;  // the entries have their output offsets
  struct cie *cies;    // this section's CIEs while they are merged
  eh_cie_fde entry[1];
};

// DW_EH_PE pointer encodings.
#define DW_EH_PE_absptr 0x00
#define DW_EH_PE_udata2 0x02
#define DW_EH_PE_udata4 0x03
#define DW_EH_PE_udata8 0x04
#define DW_EH_PE_signed 0x08
#define DW_EH_PE_sdata2 0x0a
#define DW_EH_PE_sdata4 0x0b
#define DW_EH_PE_sdata8 0x0c
#define DW_EH_PE_pcrel 0x10
#define DW_EH_PE_textrel 0x20
#define DW_EH_PE_datarel 0x30
#define DW_EH_PE_aligned 0x50
#define DW_EH_PE_omit 0xff

// The number of bytes of a pointer in ENCODING (0: no width).
unsigned int get_DW_EH_PE_width(int encoding, unsigned int ptr_size);
// The merge key of CIEs: its hash, stored in the record, and the
// equality and hash of the table of merged CIEs.
unsigned int cie_compute_hash(struct cie *c);
hashval_t cie_hash(const void *e);
int cie_eq(const void *e1, const void *e2);

void _kix_elf_begin_eh_frame_parsing(kix_link_info *info);
void _kix_elf_parse_eh_frame(kix *akix, kix_link_info *info, asection *section, elf_reloc_cookie *cookie);
void _kix_elf_end_eh_frame_parsing(kix_link_info *info);
kix_boolean _kix_elf_gc_mark_fdes(kix_link_info *info, asection *section, asection *eh_frame,
                                  elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie);
kix_boolean _kix_elf_discard_section_eh_frame(kix *akix, kix_link_info *info, asection *section,
                                              elf_reloc_deleted_fn reloc_symbol_deleted_p,
                                              elf_reloc_cookie *cookie);
kix_boolean _kix_elf_discard_section_eh_frame_hdr(kix *output, kix_link_info *info);
kix_boolean _kix_elf_eh_frame_present(kix_link_info *info);
kix_boolean _kix_elf_maybe_strip_eh_frame_hdr(kix_link_info *info);
kix_vma _kix_elf_eh_frame_section_offset(kix *output, kix_link_info *info, asection *section, kix_vma offset);
kix_boolean _kix_elf_write_section_eh_frame(kix *output, kix_link_info *info, asection *section,
                                            kix_byte *contents);
kix_boolean _kix_elf_write_section_eh_frame_hdr(kix *output, kix_link_info *info);
unsigned int _kix_elf_eh_frame_address_size(kix *akix, asection *section);
kix_boolean _kix_elf_can_make_relative(kix *input, kix_link_info *info, asection *eh_frame_section);
int _kix_elf_encode_eh_address(kix *akix, kix_link_info *info, asection *osec, kix_vma offset,
                               asection *loc_sec, kix_vma loc_offset, kix_vma *encoded);

// ---------------------------------------------------------------------------
// Stabs merging.
kix_boolean _kix_link_section_stabs(kix *akix, stab_info *sinfo, asection *stabsec, asection *stabstrsec,
                                    void **psecinfo, kix_size_type *pstring_offset);
kix_boolean _kix_discard_section_stabs(kix *akix, asection *stabsec, void *psecinfo,
                                       elf_reloc_deleted_fn reloc_symbol_deleted_p, void *cookie);
kix_boolean _kix_write_section_stabs(kix *output, stab_info *sinfo, asection *stabsec, void **psecinfo,
                                     kix_byte *contents);
kix_boolean _kix_write_stab_strings(kix *output, stab_info *sinfo);
kix_vma _kix_stab_section_offset(asection *stabsec, void *psecinfo, kix_vma offset);

// ---------------------------------------------------------------------------
// Mergeable-section merging.
kix_boolean _kix_add_merge_section(kix *akix, void **psinfo, asection *section, void **psecinfo);
kix_boolean _kix_merge_sections(kix *output, kix_link_info *info, void *xsinfo,
                                void (*remove_hook)(kix *, asection *));
kix_boolean _kix_write_merged_section(kix *output, asection *section, void *psecinfo);
kix_vma _kix_merged_section_offset(kix *output, asection **psec, void *psecinfo, kix_vma offset);
void _kix_merge_sections_free(void *xsinfo);

// ---------------------------------------------------------------------------
// VxWorks link hooks.
kix_boolean elf_vxworks_add_symbol_hook(kix *akix, kix_link_info *info, Elf_Internal_Sym *sym,
                                        const char **namep, flagword *flagsp, asection **secp, kix_vma *valp);
int elf_vxworks_link_output_symbol_hook(kix_link_info *info, const char *name, Elf_Internal_Sym *sym,
                                        asection *input_sec, elf_link_hash_entry *h);
kix_boolean elf_vxworks_create_dynamic_sections(kix *dynobj, kix_link_info *info, asection **srelplt2_out);
kix_boolean elf_vxworks_emit_relocs(kix *output, asection *input_section, Elf_Internal_Shdr *input_rel_hdr,
                                    Elf_Internal_Rela *internal_relocs, elf_link_hash_entry **rel_hash);
void elf_vxworks_final_write_processing(kix *akix, kix_boolean linker);
kix_boolean elf_vxworks_add_dynamic_entries(kix *output, kix_link_info *info);
kix_boolean elf_vxworks_finish_dynamic_entry(kix *output, Elf_Internal_Dyn *dyn);

#endif
