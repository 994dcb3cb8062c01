// The ELF layer of the library: the per-class record table, the back-end
// table through which a processor refines generic ELF, the per-file and
// per-section data, and the ELF symbol record.
#ifndef ELF_KIX_H
#define ELF_KIX_H

#include <array>
#include <cstddef>

#include "elf/common.h"
#include "elf/external.h"
#include "elf/internal.h"
#include "kixlink.h"
#include "libkix.h"

struct kix_link_info;
struct kix_link_hash_entry;
struct kix_link_hash_table;
struct kix_link_order;
struct elf_link_hash_entry;
struct elf_link_hash_table;
struct elf_reloc_cookie;
struct elf_segment_map;
struct elf_strtab_hash;
struct ecoff_debug_swap;
struct reloc_howto_struct;

struct elf_link_virtual_table_entry;

// One word of GOT or PLT bookkeeping: a reference count while relocations
// are scanned, then the entry's offset, or a list for back ends that keep one.
union gotplt_union {
  std::int64_t refcount;
  kix_vma offset;
  void *glist;
  void *plist;
};

// One global symbol of an ELF link: the generic entry first, then what
// ELF adds.  indx is the symbol's index in the output .symtab (-1: not
// written yet; -2: written later because a copied relocation uses it).
struct elf_link_hash_entry {
  kix_link_hash_entry root;
  long indx;
  long dynindx;
  gotplt_union got;
  gotplt_union plt;
  kix_size_type size;
  unsigned int type : 8;
  unsigned int other : 8;
  unsigned int target_internal : 8;
  unsigned int ref_regular : 1;
  unsigned int def_regular : 1;
  unsigned int ref_dynamic : 1;
  unsigned int def_dynamic : 1;
  unsigned int ref_regular_nonweak : 1;
  unsigned int dynamic_adjusted : 1;
  unsigned int needs_copy : 1;
  unsigned int needs_plt : 1;
  unsigned int non_elf : 1;
  unsigned int hidden : 1;
  unsigned int forced_local : 1;
  unsigned int dynamic : 1;
  unsigned int mark : 1;
  unsigned int non_got_ref : 1;
  unsigned int dynamic_def : 1;
  unsigned int ref_dynamic_nonweak : 1;
  unsigned int pointer_equality_needed : 1;
  unsigned int unique_global : 1;
  unsigned long dynstr_index;
  union {
    elf_link_hash_entry *weakdef;
    unsigned long elf_hash_value;
  } u;
  union {
    Elf_Internal_Verdef *verdef;
    kix_elf_version_tree *vertree;
  } verinfo;
  elf_link_virtual_table_entry *vtable;
};

// ---------------------------------------------------------------------------
// Back ends that own per-file data; stored as object_id.
enum elf_target_id {
  ELF_TARGET_ID_NONE = 0,
  MIPS_ELF_DATA = 18,
  GENERIC_ELF_DATA = 33,
};

// How a shared object entered a link (bit flags).
enum dynamic_lib_link_class {
  DYN_NORMAL = 0,
  DYN_AS_NEEDED = 1,
  DYN_DT_NEEDED = 2,
  DYN_NO_ADD_NEEDED = 4,
  DYN_NO_NEEDED = 8,
};

// ---------------------------------------------------------------------------
// The per-class table of record sizes and record functions.  Code that needs
// a record size or a record function takes it from here, never from the class.
struct elf_size_info {
  unsigned char sizeof_ehdr, sizeof_phdr, sizeof_shdr;
  unsigned char sizeof_rel, sizeof_rela, sizeof_sym, sizeof_dyn, sizeof_note;
  unsigned char sizeof_hash_entry;
  unsigned char int_rels_per_ext_rel;
  unsigned char arch_size, log_file_align;
  unsigned char elfclass, ev_current;
  int (*write_out_phdrs)(kix *, const Elf_Internal_Phdr *, unsigned int);
  kix_boolean (*write_shdrs_and_ehdr)(kix *);
  kix_boolean (*checksum_contents)(kix *, void (*)(const void *, std::size_t, void *), void *);
  void (*write_relocs)(kix *, asection *, void *);
  kix_boolean (*swap_symbol_in)(kix *, const void *, const void *, Elf_Internal_Sym *);
  void (*swap_symbol_out)(kix *, const Elf_Internal_Sym *, void *, void *);
  kix_boolean (*slurp_reloc_table)(kix *, asection *, asymbol **, kix_boolean);
  long (*slurp_symbol_table)(kix *, asymbol **, kix_boolean);
  void (*swap_dyn_in)(kix *, const void *, Elf_Internal_Dyn *);
  void (*swap_dyn_out)(kix *, const Elf_Internal_Dyn *, void *);
  void (*swap_reloc_in)(kix *, const kix_byte *, Elf_Internal_Rela *);
  void (*swap_reloc_out)(kix *, const Elf_Internal_Rela *, kix_byte *);
  void (*swap_reloca_in)(kix *, const kix_byte *, Elf_Internal_Rela *);
  void (*swap_reloca_out)(kix *, const Elf_Internal_Rela *, kix_byte *);
};

// One row of a special-section table.  suffix_length 0: the name equals the
// prefix; -1: anything may follow; -2: nothing or a tail starting with '.';
// n > 0: the name starts with the first prefix_length characters of prefix
// and ends with its remaining n characters.
struct kix_elf_special_section {
  const char *prefix;
  int prefix_length;
  int suffix_length;
  unsigned int type;
  kix_vma attr;
};

// A row whose prefix is the whole of PREFIX, for the tables of special
// sections; each table ends with kix_elf_special_end.
template <std::size_t N>
constexpr kix_elf_special_section kix_elf_special_row(const char (&prefix)[N], int suffix_length,
                                                      unsigned int type, kix_vma attr) {
  return {.prefix = prefix,
          .prefix_length = static_cast<int>(N - 1),
          .suffix_length = suffix_length,
          .type = type,
          .attr = attr};
}
constexpr kix_elf_special_section kix_elf_special_end{};

// ---------------------------------------------------------------------------
// Object attributes (kept per file; read and written elsewhere).
#define NUM_KNOWN_OBJ_ATTRIBUTES 71
#define OBJ_ATTR_PROC 0
#define OBJ_ATTR_GNU 1

struct obj_attribute {
  int type;
  unsigned int i;
  char *s;
};

struct obj_attribute_list {
  obj_attribute_list *next;
  int tag;
  obj_attribute attr;
};

struct elf_build_id {
  kix_size_type size;
  kix_byte data[1];
};

struct sdt_note {
  sdt_note *next;
  kix_size_type size;
  kix_byte data[1];
};

struct core_elf_obj_tdata {
  int signal;
  int pid;
  int lwpid;
  char *program;
  char *command;
};

struct output_elf_obj_tdata {
  elf_segment_map *seg_map;
  elf_strtab_hash *strtab_ptr;
  asymbol **section_syms;
  asection *eh_frame_hdr;
  struct {
    kix_boolean (*after_write_object_contents)(kix *);
    const char *style;
    asection *sec;
  } build_id;
  kix_size_type program_header_size;
  file_ptr next_file_pos;
  unsigned int num_section_syms;
  unsigned int shstrtab_section, strtab_section;
  unsigned int stack_flags;
  kix_boolean linker;
  kix_boolean flags_init;
};

// One planned program header of an output file, allocated zeroed from the
// descriptor's pool with room for its COUNT section pointers; the list head
// is the output data's seg_map.  A field marked by a *_valid bit is used as
// given; otherwise the layout works it out.
struct elf_segment_map {
  elf_segment_map *next;
  std::uint32_t p_type;
  std::uint32_t p_flags;
  kix_vma p_paddr;
  // Subtracted from the first section's address to give p_vaddr and p_paddr.
  kix_vma p_vaddr_offset;
  kix_vma p_align;
  kix_vma p_size;
  // Room kept free after the program header table.
  kix_vma header_size;
  unsigned int p_flags_valid : 1;
  unsigned int p_paddr_valid : 1;
  unsigned int p_align_valid : 1;
  unsigned int p_size_valid : 1;
  unsigned int includes_filehdr : 1;
  unsigned int includes_phdrs : 1;
  unsigned int count;
  asection *sections[1];
};

// ---------------------------------------------------------------------------
// Per-file ELF data.  A back end with more per-file data embeds this record
// at the start of a larger one (see kix_elf_allocate_object).
struct elf_obj_tdata {
  Elf_Internal_Ehdr elf_header[1];
  Elf_Internal_Shdr **elf_sect_ptr;
  Elf_Internal_Phdr *phdr;
  Elf_Internal_Shdr symtab_hdr;
  Elf_Internal_Shdr shstrtab_hdr;
  Elf_Internal_Shdr strtab_hdr;
  Elf_Internal_Shdr dynsymtab_hdr;
  Elf_Internal_Shdr dynstrtab_hdr;
  Elf_Internal_Shdr dynversym_hdr;
  Elf_Internal_Shdr dynverref_hdr;
  Elf_Internal_Shdr dynverdef_hdr;
  Elf_Internal_Shdr symtab_shndx_hdr;
  kix_vma gp;
  unsigned int gp_size;
  unsigned int num_elf_sections;
  elf_link_hash_entry **sym_hashes;
  union {
    std::int64_t *refcounts;  // as wide as the offsets that replace them in place
    kix_vma *offsets;
    void *ents;
  } local_got;
  const char *dt_name;
  const char *dt_audit;
  void *line_info;
  void *dwarf1_find_line_info;
  void *dwarf2_find_line_info;
  void *elf_find_function_cache;
  unsigned int cverdefs;
  unsigned int cverrefs;
  Elf_Internal_Verdef *verdef;
  Elf_Internal_Verneed *verref;
  asection *eh_frame_section;
  void *symbuf;
  obj_attribute known_obj_attributes[2][NUM_KNOWN_OBJ_ATTRIBUTES];
  obj_attribute_list *other_obj_attributes[2];
  elf_build_id *build_id;
  sdt_note *sdt_note_head;
  Elf_Internal_Shdr **group_sect_ptr;
  int num_group;
  unsigned int symtab_section, symtab_shndx_section, dynsymtab_section;
  unsigned int dynversym_section, dynverdef_section, dynverref_section;
  elf_target_id object_id;
  dynamic_lib_link_class dyn_lib_class;
  kix_boolean bad_symtab;
  kix_boolean has_gnu_symbols;
  core_elf_obj_tdata *core;
  output_elf_obj_tdata *o;
  // Host only: per header index, 1 + the number of the first group that
  // lists it (0: none), so that a member finds its group at once.
  unsigned int *group_of_section;
  // Host only: per group, in the order of group_sect_ptr, the entries its
  // contents gave when they were read and how many words that was (none
  // when the group could not be read).  Kept apart from the header's
  // contents, which another use of the same header may have filled.
  struct group_read {
    Elf_Internal_Group *entries;
    std::size_t words;
  } * group_reads;
  // Host only: per header index, 1 + the number of the group whose header
  // it is (0: none), so that a group header finds its entries at once.
  unsigned int *group_number;
  // Host only: one mark per header index, set while that header is being
  // processed, so that a cycle of links is caught.
  unsigned char *shdr_busy;
};

// The relocation header of one kind that applies to a section.
struct kix_elf_section_reloc_data {
  Elf_Internal_Shdr *hdr;
  unsigned int count;
  int idx;
  elf_link_hash_entry **hashes;
};

// Per-section ELF data, created zeroed by the new-section hook.  A back end
// with more per-section data embeds it at the start of a larger record and
// allocates that before calling the generic hook.
struct kix_elf_section_data {
  Elf_Internal_Shdr this_hdr;
  void *section_flag_info;
  kix_elf_section_reloc_data rel, rela;
  int this_idx;
  long dynindx;
  asection *linked_to;
  Elf_Internal_Rela *relocs;
  void *local_dynrel;
  asection *sreloc;
  union {
    const char *name;
    asymbol *id;
  } group;
  asection *sec_group;
  asection *next_in_group;
  void *fde_list;
  void *sec_info;
};

// An ELF symbol: the library symbol first, so that a pointer to one is a
// pointer to the other.
struct elf_symbol_type {
  asymbol symbol;
  Elf_Internal_Sym internal_elf_sym;
  union {
    unsigned int hppa_arg_reloc;
    void *mips_extr;
    void *any;
  } tc_data;
  unsigned short version;
};

// Markers a symbol of the absolute section may carry in st_shndx (host
// form) when it stood for one of the file's own tables: written out, it
// takes the index that table has in the output.
enum elf_table_marker : unsigned int {
  elf_marker_symtab = 0xffffff40u,
  elf_marker_dynsymtab = 0xffffff41u,
  elf_marker_strtab = 0xffffff42u,
  elf_marker_shstrtab = 0xffffff43u,
  elf_marker_symtab_shndx = 0xffffff44u,
};

// The local-symbol cache of relocation processing: entry k holds the symbol
// whose number is congruent to k modulo 32.
#define LOCAL_SYM_CACHE_SIZE 32
struct sym_cache {
  kix *akix;
  unsigned long indx[LOCAL_SYM_CACHE_SIZE];
  Elf_Internal_Sym sym[LOCAL_SYM_CACHE_SIZE];
};

// ---------------------------------------------------------------------------
// The ELF back-end table.  Generic code calls the hooks at fixed points; a
// null hook means there is nothing to do.  A back end builds its table from
// _kix_elf_generic_backend_data() and names only what it changes.
struct elf_backend_data {
  enum kix_architecture arch;
  enum elf_target_id target_id;
  int elf_machine_code;
  int elf_osabi;
  kix_vma maxpagesize, minpagesize, commonpagesize;
  flagword dynamic_sec_flags;
  const void *arch_data;

  void (*elf_info_to_howto)(kix *, arelent *, Elf_Internal_Rela *);
  void (*elf_info_to_howto_rel)(kix *, arelent *, Elf_Internal_Rela *);
  kix_boolean (*elf_backend_sym_is_global)(kix *, asymbol *);
  kix_boolean (*elf_backend_object_p)(kix *);
  void (*elf_backend_symbol_processing)(kix *, asymbol *);
  kix_boolean (*elf_backend_symbol_table_processing)(kix *, elf_symbol_type *, unsigned int);
  int (*elf_backend_get_symbol_type)(Elf_Internal_Sym *, int);
  kix_link_hash_entry *(*elf_backend_archive_symbol_lookup)(kix *, kix_link_info *, const char *);
  kix_boolean (*elf_backend_name_local_section_symbols)(kix *);
  kix_boolean (*elf_backend_section_processing)(kix *, Elf_Internal_Shdr *);
  kix_boolean (*elf_backend_section_from_shdr)(kix *, Elf_Internal_Shdr *, const char *, int);
  kix_boolean (*elf_backend_section_flags)(flagword *, const Elf_Internal_Shdr *);
  const kix_elf_special_section *(*get_sec_type_attr)(kix *, asection *);
  kix_boolean (*elf_backend_section_from_phdr)(kix *, Elf_Internal_Phdr *, int, const char *);
  kix_boolean (*elf_backend_fake_sections)(kix *, Elf_Internal_Shdr *, asection *);
  kix_boolean (*elf_backend_section_from_kix_section)(kix *, asection *, int *);
  kix_boolean (*elf_add_symbol_hook)(kix *, kix_link_info *, Elf_Internal_Sym *, const char **, flagword *,
                                     asection **, kix_vma *);
  int (*elf_backend_link_output_symbol_hook)(kix_link_info *, const char *, Elf_Internal_Sym *, asection *,
                                             elf_link_hash_entry *);
  kix_boolean (*elf_backend_create_dynamic_sections)(kix *, kix_link_info *);
  kix_boolean (*elf_backend_omit_section_dynsym)(kix *, kix_link_info *, asection *);
  kix_boolean (*relocs_compatible)(const kix_target *, const kix_target *);
  kix_boolean (*check_relocs)(kix *, kix_link_info *, asection *, const Elf_Internal_Rela *);
  kix_boolean (*check_directives)(kix *, kix_link_info *);
  kix_boolean (*notice_as_needed)(kix *, kix_link_info *, int);
  kix_boolean (*elf_backend_adjust_dynamic_symbol)(kix_link_info *, elf_link_hash_entry *);
  kix_boolean (*elf_backend_always_size_sections)(kix *, kix_link_info *);
  kix_boolean (*elf_backend_size_dynamic_sections)(kix *, kix_link_info *);
  void (*elf_backend_init_index_section)(kix *, kix_link_info *);
  kix_boolean (*elf_backend_relocate_section)(kix *, kix_link_info *, kix *, asection *, kix_byte *,
                                              Elf_Internal_Rela *, Elf_Internal_Sym *, asection **);
  kix_boolean (*elf_backend_finish_dynamic_symbol)(kix *, kix_link_info *, elf_link_hash_entry *,
                                                   Elf_Internal_Sym *);
  kix_boolean (*elf_backend_finish_dynamic_sections)(kix *, kix_link_info *);
  void (*elf_backend_begin_write_processing)(kix *, kix_link_info *);
  void (*elf_backend_final_write_processing)(kix *, kix_boolean);
  int (*elf_backend_additional_program_headers)(kix *, kix_link_info *);
  kix_boolean (*elf_backend_modify_segment_map)(kix *, kix_link_info *);
  kix_boolean (*elf_backend_modify_program_headers)(kix *, kix_link_info *);
  void (*gc_keep)(kix_link_info *);
  kix_boolean (*gc_mark_dynamic_ref)(elf_link_hash_entry *, void *);
  asection *(*gc_mark_hook)(asection *, kix_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *,
                            Elf_Internal_Sym *);
  kix_boolean (*gc_mark_extra_sections)(kix_link_info *, void *);
  kix_boolean (*gc_sweep_hook)(kix *, kix_link_info *, asection *, const Elf_Internal_Rela *);
  void (*elf_backend_post_process_headers)(kix *, kix_link_info *);
  const char *(*elf_backend_print_symbol_all)(kix *, void *, asymbol *);
  kix_boolean (*elf_backend_output_arch_local_syms)(kix *, kix_link_info *, void *, void *);
  kix_boolean (*elf_backend_output_arch_syms)(kix *, kix_link_info *, void *, void *);
  void (*elf_backend_copy_indirect_symbol)(kix_link_info *, elf_link_hash_entry *, elf_link_hash_entry *);
  void (*elf_backend_hide_symbol)(kix_link_info *, elf_link_hash_entry *, kix_boolean);
  kix_boolean (*elf_backend_fixup_symbol)(kix_link_info *, elf_link_hash_entry *);
  void (*elf_backend_merge_symbol_attribute)(elf_link_hash_entry *, const Elf_Internal_Sym *, kix_boolean,
                                             kix_boolean);
  const char *(*elf_backend_get_target_dtag)(kix_vma);
  kix_boolean (*elf_backend_ignore_undef_symbol)(elf_link_hash_entry *);
  kix_boolean (*elf_backend_emit_relocs)(kix *, asection *, Elf_Internal_Shdr *, Elf_Internal_Rela *,
                                         elf_link_hash_entry **);
  unsigned int (*elf_backend_count_relocs)(kix_link_info *, asection *);
  kix_boolean (*elf_backend_grok_prstatus)(kix *, Elf_Internal_Note *);
  kix_boolean (*elf_backend_grok_psinfo)(kix *, Elf_Internal_Note *);
  char *(*elf_backend_write_core_note)(kix *, char *, int *, int, ...);
  flagword (*elf_backend_lookup_section_flags_hook)(char *);
  int (*elf_backend_reloc_type_class)(const kix_link_info *, const asection *, const Elf_Internal_Rela *);
  kix_boolean (*elf_backend_discard_info)(kix *, elf_reloc_cookie *, kix_link_info *);
  kix_boolean (*elf_backend_ignore_discarded_relocs)(asection *);
  unsigned int (*action_discarded)(asection *);
  unsigned int (*elf_backend_eh_frame_address_size)(kix *, asection *);
  kix_boolean (*elf_backend_can_make_relative_eh_frame)(kix *, kix_link_info *, asection *);
  kix_boolean (*elf_backend_can_make_lsda_relative_eh_frame)(kix *, kix_link_info *, asection *);
  kix_boolean (*elf_backend_encode_eh_address)(kix *, kix_link_info *, asection *, kix_vma, asection *,
                                               kix_vma, kix_vma *);
  kix_boolean (*elf_backend_write_section)(kix *, kix_link_info *, asection *, kix_byte *);
  kix_boolean (*elf_backend_mips_irix_compat)(kix *);
  reloc_howto_struct *(*elf_backend_mips_rtype_to_howto)(unsigned int, kix_boolean);
  const ecoff_debug_swap *elf_backend_ecoff_debug_swap;
  kix *(*elf_backend_kix_from_remote_memory)(kix *, kix_vma, kix_vma *,
                                             int (*)(kix_vma, kix_byte *, kix_size_type));
  kix_vma (*plt_sym_val)(kix_vma, const asection *, const arelent *);
  kix_boolean (*common_definition)(Elf_Internal_Sym *);
  unsigned int (*common_section_index)(asection *);
  asection *(*common_section)(asection *);
  kix_boolean (*merge_symbol)(kix_link_info *, elf_link_hash_entry *, const Elf_Internal_Sym *, asection **,
                              kix_boolean, kix_boolean, kix *, const asection *);
  kix_boolean (*elf_hash_symbol)(elf_link_hash_entry *);
  kix_boolean (*is_function_type)(unsigned int);
  kix_size_type (*maybe_function_sym)(const asymbol *, asection *, kix_vma *);
  void (*link_order_error_handler)(const char *, ...);
  const char *relplt_name;
  int elf_machine_alt1;
  int elf_machine_alt2;
  const elf_size_info *s;
  const kix_elf_special_section *special_sections;
  kix_vma got_header_size;
  kix_vma (*got_elt_size)(kix *, kix_link_info *, elf_link_hash_entry *, kix *, unsigned long);
  const char *obj_attrs_vendor;
  const char *obj_attrs_section;
  int (*obj_attrs_arg_type)(int);
  unsigned int obj_attrs_section_type;
  int (*obj_attrs_order)(int);
  kix_boolean (*obj_attrs_handle_unknown)(kix *, int);
  unsigned int static_tls_alignment;
  unsigned int stack_align;

  // One-bit flags, from bit 0 upward as in the flag word 0x2c2038 of the
  // generic tables.
  unsigned collect : 1;
  unsigned type_change_ok : 1;
  unsigned may_use_rel_p : 1;
  unsigned may_use_rela_p : 1;
  unsigned default_use_rela_p : 1;
  unsigned rela_plts_and_copies_p : 1;
  unsigned rela_normal : 1;
  unsigned sign_extend_vma : 1;
  unsigned want_got_plt : 1;
  unsigned plt_readonly : 1;
  unsigned want_plt_sym : 1;
  unsigned plt_not_loaded : 1;
  unsigned plt_alignment : 4;
  unsigned can_gc_sections : 1;
  unsigned can_refcount : 1;
  unsigned want_got_sym : 1;
  unsigned want_dynbss : 1;
  unsigned want_p_paddr_set_to_zero : 1;
  unsigned default_execstack : 1;
};

// ---------------------------------------------------------------------------
// Accessors.
#define elf_tdata(akix) (reinterpret_cast<elf_obj_tdata *>((akix)->tdata.any))
#define elf_elfheader(akix) (elf_tdata(akix)->elf_header)
#define elf_elfsections(akix) (elf_tdata(akix)->elf_sect_ptr)
#define elf_numsections(akix) (elf_tdata(akix)->num_elf_sections)
#define elf_onesymtab(akix) (elf_tdata(akix)->symtab_section)
#define elf_dynsymtab(akix) (elf_tdata(akix)->dynsymtab_section)
#define elf_dynversym(akix) (elf_tdata(akix)->dynversym_section)
#define elf_dynverdef(akix) (elf_tdata(akix)->dynverdef_section)
#define elf_dynverref(akix) (elf_tdata(akix)->dynverref_section)
#define elf_symtab_shndx(akix) (elf_tdata(akix)->symtab_shndx_section)
#define elf_shstrtab_index(akix) (elf_elfheader(akix)->e_shstrndx)
#define elf_section_data(sec) (static_cast<kix_elf_section_data *>((sec)->used_by_kix))
#define elf_section_type(sec) (elf_section_data(sec)->this_hdr.sh_type)
#define elf_section_flags(sec) (elf_section_data(sec)->this_hdr.sh_flags)
#define elf_group_name(sec) (elf_section_data(sec)->group.name)
#define elf_next_in_group(sec) (elf_section_data(sec)->next_in_group)
#define elf_sec_group(sec) (elf_section_data(sec)->sec_group)
#define elf_linked_to_section(sec) (elf_section_data(sec)->linked_to)

inline const elf_backend_data *get_elf_backend_data(const kix *akix) {
  return static_cast<const elf_backend_data *>(akix->xvec->backend_data);
}

// The records a header describes (none for a null header): a trailing
// piece shorter than one record is not a record.
inline kix_size_type elf_header_records(const Elf_Internal_Shdr *hdr) {
  return hdr && hdr->sh_entsize != 0 ? hdr->sh_size / hdr->sh_entsize : 0;
}

// r_info of the two classes.
constexpr std::uint64_t elf32_r_info(std::uint64_t sym, std::uint64_t type) {
  return (sym << 8) + (type & 0xff);
}
constexpr std::uint64_t elf32_r_sym(std::uint64_t info) {
  return info >> 8;
}
constexpr std::uint64_t elf32_r_type(std::uint64_t info) {
  return info & 0xff;
}
constexpr std::uint64_t elf64_r_info(std::uint64_t sym, std::uint64_t type) {
  return (sym << 32) + static_cast<std::uint32_t>(type);
}
constexpr std::uint64_t elf64_r_sym(std::uint64_t info) {
  return info >> 32;
}
constexpr std::uint64_t elf64_r_type(std::uint64_t info) {
  return info & 0xffffffffu;
}

// ---------------------------------------------------------------------------
// Per-class record functions, recognisers, header writers and record tables
// (elf32.cpp, elf64.cpp).
kix_boolean kix_elf32_swap_symbol_in(kix *, const void *, const void *, Elf_Internal_Sym *);
void kix_elf32_swap_symbol_out(kix *, const Elf_Internal_Sym *, void *, void *);
void kix_elf32_swap_reloc_in(kix *, const kix_byte *, Elf_Internal_Rela *);
void kix_elf32_swap_reloca_in(kix *, const kix_byte *, Elf_Internal_Rela *);
void kix_elf32_swap_reloc_out(kix *, const Elf_Internal_Rela *, kix_byte *);
void kix_elf32_swap_reloca_out(kix *, const Elf_Internal_Rela *, kix_byte *);
void kix_elf32_swap_dyn_in(kix *, const void *, Elf_Internal_Dyn *);
void kix_elf32_swap_dyn_out(kix *, const Elf_Internal_Dyn *, void *);
void kix_elf32_swap_phdr_in(kix *, const Elf32_External_Phdr *, Elf_Internal_Phdr *);
void kix_elf32_swap_phdr_out(kix *, const Elf_Internal_Phdr *, Elf32_External_Phdr *);
int kix_elf32_write_out_phdrs(kix *, const Elf_Internal_Phdr *, unsigned int);
kix_boolean kix_elf32_write_shdrs_and_ehdr(kix *);
kix_boolean kix_elf32_checksum_contents(kix *, void (*)(const void *, std::size_t, void *), void *);
void kix_elf32_write_relocs(kix *, asection *, void *);
const kix_target *kix_elf32_object_p(kix *);
long kix_elf32_slurp_symbol_table(kix *, asymbol **, kix_boolean);
kix_boolean kix_elf32_slurp_reloc_table(kix *, asection *, asymbol **, kix_boolean);
extern const elf_size_info _kix_elf32_size_info;

kix_boolean kix_elf64_swap_symbol_in(kix *, const void *, const void *, Elf_Internal_Sym *);
void kix_elf64_swap_symbol_out(kix *, const Elf_Internal_Sym *, void *, void *);
void kix_elf64_swap_reloc_in(kix *, const kix_byte *, Elf_Internal_Rela *);
void kix_elf64_swap_reloca_in(kix *, const kix_byte *, Elf_Internal_Rela *);
void kix_elf64_swap_reloc_out(kix *, const Elf_Internal_Rela *, kix_byte *);
void kix_elf64_swap_reloca_out(kix *, const Elf_Internal_Rela *, kix_byte *);
void kix_elf64_swap_dyn_in(kix *, const void *, Elf_Internal_Dyn *);
void kix_elf64_swap_dyn_out(kix *, const Elf_Internal_Dyn *, void *);
void kix_elf64_swap_phdr_in(kix *, const Elf64_External_Phdr *, Elf_Internal_Phdr *);
void kix_elf64_swap_phdr_out(kix *, const Elf_Internal_Phdr *, Elf64_External_Phdr *);
int kix_elf64_write_out_phdrs(kix *, const Elf_Internal_Phdr *, unsigned int);
kix_boolean kix_elf64_write_shdrs_and_ehdr(kix *);
kix_boolean kix_elf64_checksum_contents(kix *, void (*)(const void *, std::size_t, void *), void *);
void kix_elf64_write_relocs(kix *, asection *, void *);
const kix_target *kix_elf64_object_p(kix *);
long kix_elf64_slurp_symbol_table(kix *, asymbol **, kix_boolean);
kix_boolean kix_elf64_slurp_reloc_table(kix *, asection *, asymbol **, kix_boolean);
extern const elf_size_info _kix_elf64_size_info;

// Positioned reads of file data (elfcode.cpp).
// Seek to an absolute file position given as an unsigned 64-bit field; a
// position no file can have fails as a short file would.
kix_boolean _kix_elf_seek_to(kix *akix, std::uint64_t pos);
// Read exactly size bytes; false on a short read (the I/O layer set the error).
kix_boolean _kix_elf_read_exact(kix *akix, void *buf, std::size_t size);
// Whether size bytes at offset can lie inside the file, checked before a
// buffer for them is allocated, so that a damaged size cannot ask for more
// memory than the file could ever fill.  False sets "File truncated".
kix_boolean _kix_elf_data_in_file(kix *akix, std::uint64_t offset, std::uint64_t size);
// Whether the relocation records attached to a section lie inside the file
// ("File truncated" when not).
kix_boolean _kix_elf_reloc_records_in_file(kix *akix, asection *asect);

// Notes, object attributes and compressed debug sections, as the section
// reader uses them (elf-notes.cpp, elf-attrs.cpp, compress.cpp).
kix_boolean elf_parse_notes(kix *akix, char *buf, kix_size_type size, file_ptr offset);
void _kix_elf_parse_attributes(kix *akix, Elf_Internal_Shdr *hdr);
kix_boolean kix_is_section_compressed(kix *akix, asection *sec);
kix_boolean kix_init_section_decompress_status(kix *akix, asection *sec);
kix_boolean kix_init_section_compress_status(kix *akix, asection *sec);

// Core files (elfcore.cpp).
const kix_target *kix_elf32_core_file_p(kix *akix);
const kix_target *kix_elf64_core_file_p(kix *akix);
char *kix_elf32_core_file_failing_command(kix *akix);
char *kix_elf64_core_file_failing_command(kix *akix);
int kix_elf32_core_file_failing_signal(kix *akix);
int kix_elf64_core_file_failing_signal(kix *akix);
int kix_elf32_core_file_pid(kix *akix);
int kix_elf64_core_file_pid(kix *akix);
kix_boolean kix_elf32_core_file_matches_executable_p(kix *core_kix, kix *exec_kix);
kix_boolean kix_elf64_core_file_matches_executable_p(kix *core_kix, kix *exec_kix);

// Core-file notes as a core writer makes them (elf-notes-write.cpp).  Each
// call appends one note to BUF (null: a new buffer), a heap block of
// *BUFSIZ bytes, and returns the block, perhaps moved; null on failure,
// when the caller still owns BUF, except where said.
// Process information as the host holds it; pr_flag keeps 64 bits on every
// host, so the 64-bit layout loses nothing.
struct elf_internal_linux_prpsinfo {
  char pr_state;
  char pr_sname;
  char pr_zomb;
  char pr_nice;
  std::uint64_t pr_flag;
  unsigned int pr_uid;
  unsigned int pr_gid;
  int pr_pid, pr_ppid, pr_pgrp, pr_sid;
  char pr_fname[16 + 1];
  char pr_psargs[80 + 1];
};
char *elfcore_write_note(kix *akix, char *buf, int *bufsiz, const char *name, int type, const void *input,
                         int size);
char *elfcore_write_linux_prpsinfo32(kix *akix, char *buf, int *bufsiz, const elf_internal_linux_prpsinfo *p);
char *elfcore_write_linux_prpsinfo64(kix *akix, char *buf, int *bufsiz, const elf_internal_linux_prpsinfo *p);
// The back end's own process-information and status notes; without a back
// end that writes them BUF is freed and the answer is null.
char *elfcore_write_prpsinfo(kix *akix, char *buf, int *bufsiz, const char *fname, const char *psargs);
char *elfcore_write_prstatus(kix *akix, char *buf, int *bufsiz, long pid, int cursig, const void *gregs);
char *elfcore_write_prfpreg(kix *akix, char *buf, int *bufsiz, const void *fpregs, int size);
char *elfcore_write_prxfpreg(kix *akix, char *buf, int *bufsiz, const void *xfpregs, int size);
char *elfcore_write_xstatereg(kix *akix, char *buf, int *bufsiz, const void *xfpregs, int size);
char *elfcore_write_ppc_vmx(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_ppc_vsx(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_timer(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_todcmp(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_todpreg(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_ctrs(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_prefix(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_last_break(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_system_call(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_tdb(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_arm_vfp(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_aarch_tls(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_aarch_hw_break(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_aarch_hw_watch(kix *akix, char *buf, int *bufsiz, const void *regs, int size);
// The note of the register set the core reader names SECTION (".reg2",
// ".reg-xfp", ...); null for any other name, BUF left as it is.
char *elfcore_write_register_note(kix *akix, char *buf, int *bufsiz, const char *section, const void *data,
                                  int size);

// Sections made from program headers (elf-phdrs.cpp).
kix_boolean kix_section_from_phdr(kix *akix, Elf_Internal_Phdr *hdr, int index);
kix_boolean _kix_elf_make_section_from_phdr(kix *akix, Elf_Internal_Phdr *hdr, int index,
                                            const char *type_name);
// The sections a core file's notes make, and pool strings (elf-notes.cpp).
kix_boolean _kix_elfcore_make_pseudosection(kix *akix, const char *name, kix_size_type size,
                                            file_ptr filepos);
char *_kix_elfcore_strndup(kix *akix, const char *start, kix_size_type max);

// Object attributes (elf-attrs.cpp).
unsigned int kix_elf_get_obj_attr_int(kix *akix, int vendor, unsigned int tag);
void kix_elf_add_obj_attr_int(kix *akix, int vendor, unsigned int tag, unsigned int value);
void kix_elf_add_obj_attr_string(kix *akix, int vendor, unsigned int tag, const char *s);
void kix_elf_add_obj_attr_int_string(kix *akix, int vendor, unsigned int tag, unsigned int value,
                                     const char *s);
int _kix_elf_obj_attrs_arg_type(kix *akix, int vendor, unsigned int tag);
kix_size_type kix_elf_obj_attr_size(kix *akix);
void kix_elf_set_obj_attr_contents(kix *akix, kix_byte *contents, kix_size_type size);
char *_kix_elf_attr_strdup(kix *akix, const char *s);
void _kix_elf_copy_obj_attributes(kix *ikix, kix *okix);
kix_boolean _kix_elf_merge_object_attributes(kix *ikix, kix *okix);
kix_boolean _kix_elf_merge_object_attributes(kix *ikix, kix *okix);
kix_boolean _kix_elf_merge_unknown_attribute_low(kix *ikix, kix *okix, int tag);
kix_boolean _kix_elf_merge_unknown_attribute_list(kix *ikix, kix *okix);

// ---------------------------------------------------------------------------
// Class-independent ELF operations.

// Per-file data and the generic tables (elf.cpp).

// The generic back-end table of a class; a back end copies it and names
// only what it changes.
elf_backend_data _kix_elf_generic_backend_data(const elf_size_info *s);
// The ELF target-vector slots common to every ELF vector of a class (32 or
// 64) and byte order; a back end copies it and names only what it changes.
kix_target _kix_elf_generic_target(int arch_size, kix_boolean big_endian);

kix_boolean kix_elf_allocate_object(kix *akix, std::size_t object_size, elf_target_id object_id);
kix_boolean kix_elf_make_object(kix *akix);
kix_boolean kix_elf_mkcorefile(kix *akix);
kix_boolean _kix_elf_close_and_cleanup(kix *akix);
Elf_Internal_Shdr *_kix_elf_single_rel_hdr(asection *sec);

// Version records, the same in both classes (elfcode.cpp).
void _kix_elf_swap_verdef_in(kix *, const Elf_External_Verdef *, Elf_Internal_Verdef *);
void _kix_elf_swap_verdef_out(kix *, const Elf_Internal_Verdef *, Elf_External_Verdef *);
void _kix_elf_swap_verdaux_in(kix *, const Elf_External_Verdaux *, Elf_Internal_Verdaux *);
void _kix_elf_swap_verdaux_out(kix *, const Elf_Internal_Verdaux *, Elf_External_Verdaux *);
void _kix_elf_swap_verneed_in(kix *, const Elf_External_Verneed *, Elf_Internal_Verneed *);
void _kix_elf_swap_verneed_out(kix *, const Elf_Internal_Verneed *, Elf_External_Verneed *);
void _kix_elf_swap_vernaux_in(kix *, const Elf_External_Vernaux *, Elf_Internal_Vernaux *);
void _kix_elf_swap_vernaux_out(kix *, const Elf_Internal_Vernaux *, Elf_External_Vernaux *);
void _kix_elf_swap_versym_in(kix *, const Elf_External_Versym *, Elf_Internal_Versym *);
void _kix_elf_swap_versym_out(kix *, const Elf_Internal_Versym *, Elf_External_Versym *);

// Section headers, string tables, groups and special sections
// (elf-sections.cpp; the index queries in elf.cpp).
kix_boolean kix_section_from_shdr(kix *akix, unsigned int shindex);
kix_boolean _kix_elf_make_section_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, int shindex);
kix_boolean _kix_elf_setup_sections(kix *akix);
char *kix_elf_string_from_elf_section(kix *akix, unsigned int shindex, unsigned int strindex);
asection *kix_section_from_elf_index(kix *akix, unsigned int index);
// The ELF index an output section has or stands for (host form); SHN_BAD
// with "Nonrepresentable section on output" for a section without one.
unsigned int _kix_elf_section_from_kix_section(kix *akix, asection *asect);
kix_boolean kix_elf_is_group_section(kix *akix, const asection *sec);
const kix_elf_special_section *_kix_elf_get_special_section(const char *name,
                                                            const kix_elf_special_section *rows,
                                                            unsigned int rela);
const kix_elf_special_section *_kix_elf_get_sec_type_attr(kix *akix, asection *sec);
kix_boolean _kix_elf_new_section_hook(kix *akix, asection *sec);
int kix_elf_get_default_section_type(flagword flags);
kix_strtab_hash *_kix_elf_stringtab_init(void);
// The generic special-section tables, indexed by the second character of
// a name minus 'b' (null: no row starts so).
extern const std::array<const kix_elf_special_section *, 25> special_sections;

// The reference-counted string table of an output file (elf-strtab.cpp):
// strings get small indices while callers count references; finalizing
// drops unreferenced strings, stores a string that ends a longer one inside
// it and maps each index to its byte offset.  The all-ones index is the
// failure index.
struct elf_strtab_hash_entry {
  kix_hash_entry root;
  // Before finalization: length with the NUL, 0 while the entry holds no
  // index.  After it: the length laid out, 0 for a dropped string, or the
  // negated length of a string stored as the tail of another.
  std::int32_t len;
  unsigned int refcount;
  union {
    kix_size_type index;            // the index before finalization, the offset after it
    elf_strtab_hash_entry *suffix;  // while finalizing: the string holding this one
  } u;
};

struct elf_strtab_hash {
  kix_hash_table table;
  kix_size_type size;             // indices handed out, index 0 included
  kix_size_type alloced;          // slots of ARRAY
  kix_size_type sec_size;         // bytes of the finalized table; 0 until finalized
  elf_strtab_hash_entry **array;  // entry by index; slot 0 (the empty string) is null
};

elf_strtab_hash *_kix_elf_strtab_init(void);
void _kix_elf_strtab_free(elf_strtab_hash *tab);
kix_size_type _kix_elf_strtab_add(elf_strtab_hash *tab, const char *str, kix_boolean copy);
void _kix_elf_strtab_addref(elf_strtab_hash *tab, kix_size_type idx);
void _kix_elf_strtab_delref(elf_strtab_hash *tab, kix_size_type idx);
unsigned int _kix_elf_strtab_refcount(elf_strtab_hash *tab, kix_size_type idx);
void _kix_elf_strtab_clear_all_refs(elf_strtab_hash *tab);
void _kix_elf_strtab_restore_size(elf_strtab_hash *tab, kix_size_type size);
kix_size_type _kix_elf_strtab_size(elf_strtab_hash *tab);
void _kix_elf_strtab_finalize(elf_strtab_hash *tab);
kix_size_type _kix_elf_strtab_offset(elf_strtab_hash *tab, kix_size_type idx);
kix_boolean _kix_elf_strtab_emit(kix *akix, elf_strtab_hash *tab);

// Symbol tables (elf-symbols.cpp).
asymbol *_kix_elf_make_empty_symbol(kix *akix);
long _kix_elf_get_symtab_upper_bound(kix *akix);
long _kix_elf_get_dynamic_symtab_upper_bound(kix *akix);
long _kix_elf_canonicalize_symtab(kix *akix, asymbol **alocation);
long _kix_elf_canonicalize_dynamic_symtab(kix *akix, asymbol **alocation);
Elf_Internal_Sym *kix_elf_get_elf_syms(kix *akix, Elf_Internal_Shdr *symtab_hdr, std::size_t symcount,
                                       std::size_t symoffset, Elf_Internal_Sym *intsym_buf, void *extsym_buf,
                                       Elf_External_Sym_Shndx *extshndx_buf);
const char *kix_elf_sym_name(kix *akix, Elf_Internal_Shdr *symtab_hdr, Elf_Internal_Sym *isym,
                             asection *sym_sec);
Elf_Internal_Sym *kix_sym_from_r_symndx(sym_cache *cache, kix *akix, unsigned long r_symndx);
void _kix_elf_get_symbol_info(kix *akix, asymbol *symbol, symbol_info *ret);
kix_boolean _kix_elf_is_local_label_name(kix *akix, const char *name);
void kix_elf_print_symbol(kix *akix, void *filep, asymbol *symbol, kix_print_symbol_type how);
// The common body of both classes' symbol-table readers.
long _kix_elf_slurp_symbol_table(kix *akix, asymbol **symptrs, kix_boolean dynamic);

// Symbol table output (elf-symout.cpp).  Whether SYMBOL is written with a
// global binding (the back end's hook decides when it has one).
kix_boolean sym_is_global(kix *akix, asymbol *symbol);
// Whether SYMBOL is a section symbol that the output's table leaves out.
kix_boolean ignore_section_sym(kix *akix, asymbol *symbol);
// Orders the output symbols locals first, gives every section a section
// symbol and every symbol its output index (in its udata); *PNUM_LOCALS
// gets the number of locals.
kix_boolean _kix_elf_map_symbols(kix *akix, unsigned int *pnum_locals);
// Maps the symbols and builds the records of ".symtab" (and of the
// extended-index table when numbering named one) as the contents of their
// headers; *STRTAB_OUT gets the symbol-name table, which the caller writes
// and frees.  RELOCATABLE keeps values relative to their sections.
kix_boolean _kix_elf_build_symtab(kix *akix, kix_strtab_hash **strtab_out, kix_boolean relocatable);

// Symbol versions and hash functions (elf-symbols.cpp).
kix_boolean _kix_elf_slurp_version_tables(kix *akix, kix_boolean default_imported_symver);
unsigned long kix_elf_hash(const char *namearg);
unsigned long kix_elf_gnu_hash(const char *namearg);

// Howtos of the generic vectors.
void elf32_generic_info_to_howto(kix *, arelent *, Elf_Internal_Rela *);
void elf32_generic_info_to_howto_rel(kix *, arelent *, Elf_Internal_Rela *);
void elf64_generic_info_to_howto(kix *, arelent *, Elf_Internal_Rela *);
void elf64_generic_info_to_howto_rel(kix *, arelent *, Elf_Internal_Rela *);
// Whether HOWTO is the single description the generic vectors give every
// relocation they read: it keeps no type, so it cannot be written out.
kix_boolean _kix_elf_generic_howto_p(const reloc_howto_type *howto);

// Whole-file private data of every ELF vector (elf-private.cpp): printing
// the program headers, dynamic section and versions to a FILE stream,
// copying flags, gp and attributes, and setting the architecture.
kix_boolean _kix_elf_print_private_kix_data(kix *akix, void *stream);
kix_boolean _kix_elf_copy_private_kix_data(kix *ikix, kix *okix);
kix_boolean _kix_elf_set_arch_mach(kix *akix, enum kix_architecture arch, unsigned long machine);
// Section, symbol and program-header data of an ELF file copied into a new
// ELF file (elf-copy.cpp): the vector slots of every ELF vector.  The header
// copy keeps the input's program headers as the output's segment map while
// its sections still fit them, and rebuilds the map otherwise.
kix_boolean _kix_elf_init_private_section_data(kix *ikix, asection *isec, kix *okix, asection *osec,
                                               kix_link_info *link_info);
kix_boolean _kix_elf_copy_private_section_data(kix *ikix, asection *isec, kix *okix, asection *osec);
kix_boolean _kix_elf_copy_private_symbol_data(kix *ikix, asymbol *isym, kix *okix, asymbol *osym);
kix_boolean _kix_elf_copy_private_header_data(kix *ikix, kix *okix);
// Group sections of IKIX whose members were dropped shrink by 4 bytes a
// member; members of a dropped group leave it.  DISCARDED is the output
// section of what a relocatable link drops, null for a copy.
kix_boolean _kix_elf_fixup_group_sections(kix *ikix, asection *discarded);
// An ELF image a debugger finds in a process's memory, as an in-memory
// descriptor of TEMPL's vector (elf-memimage.cpp): the back-end hook of
// each class.
kix *_kix_elf32_kix_from_remote_memory(kix *templ, kix_vma ehdr_vma, kix_vma *loadbasep,
                                       int (*target_read_memory)(kix_vma, kix_byte *, kix_size_type));
kix *_kix_elf64_kix_from_remote_memory(kix *templ, kix_vma ehdr_vma, kix_vma *loadbasep,
                                       int (*target_read_memory)(kix_vma, kix_byte *, kix_size_type));
// The name of a program-header type (elf-segments.cpp); null for a type
// without one.
const char *get_segment_type(unsigned int p_type);

// The segment map of an output file (elf-segments.cpp).
// A zeroed map record with room for COUNT sections; null on failure.
elf_segment_map *_kix_elf_new_segment_map(kix *akix, unsigned int count);
// Builds the map from the sections unless one is present, drops what no
// segment may hold, and sets program_header_size.
kix_boolean _kix_elf_map_sections_to_segments(kix *akix, kix_link_info *info);
// Bytes of program headers the output will need, estimated from its sections.
kix_size_type get_program_header_size(kix *akix, kix_link_info *info);
// The vector slot: ELF header and program headers of a linked output.
int _kix_elf_sizeof_headers(kix *akix, kix_link_info *info);
// A PT_LOAD record of SECTIONS[FROM, TO); the first one may hold the headers.
elf_segment_map *make_mapping(kix *akix, asection **sections, unsigned int from, unsigned int to,
                              kix_boolean phdr);
elf_segment_map *_kix_elf_make_dynamic_segment(kix *akix, asection *dynsec);
// The program header of the first map record holding SECTION, or null.
Elf_Internal_Phdr *_kix_elf_find_segment_containing_section(kix *akix, asection *section);
// qsort comparison of two asection pointers in segment order.
int elf_sort_sections(const void *arg1, const void *arg2);
void _kix_elf_copy_obj_attributes(kix *ikix, kix *okix);
kix_boolean _kix_elf_merge_object_attributes(kix *ikix, kix *okix);

// Section headers of an output file (elf-shdrs-out.cpp).  The per-section
// callback of elf_fake_sections takes this record; the first failing
// section sets FAILED and the later ones do nothing.
struct fake_section_arg {
  kix_link_info *link_info;
  kix_boolean failed;
};
// Makes ASECT's own header and the header of its relocations.
void elf_fake_sections(kix *akix, asection *asect, void *fsarg);
// Creates the REL or RELA header of ASECT in RELDATA.
kix_boolean _kix_elf_init_reloc_shdr(kix *akix, kix_elf_section_reloc_data *reldata, asection *asect,
                                     kix_boolean use_rela_p);
// Numbers every header, fills the links and turns the name indices into
// offsets in the finalized section-name table.
kix_boolean assign_section_numbers(kix *akix, kix_link_info *info);
// Fills a group section's contents; FAILEDPTRARG points at the failure flag.
void kix_elf_set_group_contents(kix *akix, asection *sec, void *failedptrarg);

// The layout of an output file (elf-layout.cpp), done once.
kix_boolean _kix_elf_compute_section_file_positions(kix *akix, kix_link_info *link_info);
// Places one header at OFFSET (aligned when ALIGN); answers the next offset.
file_ptr _kix_elf_assign_file_position_for_section(Elf_Internal_Shdr *i_shdrp, file_ptr offset,
                                                   kix_boolean align);

// Writing an output file (elf-write.cpp): the vector slots.
kix_boolean _kix_elf_set_section_contents(kix *akix, asection *section, const void *location, file_ptr offset,
                                          kix_size_type count);
kix_boolean _kix_elf_write_object_contents(kix *akix);
kix_boolean _kix_elf_write_corefile_contents(kix *akix);
// Places the relocation headers still waiting for a place.
void _kix_elf_assign_file_positions_for_relocs(kix *akix);

// The generic vectors.
extern const kix_target kix_elf32_big_generic_vec;
extern const kix_target kix_elf32_little_generic_vec;
extern const kix_target kix_elf64_big_generic_vec;
extern const kix_target kix_elf64_little_generic_vec;

// ---------------------------------------------------------------------------
// Relocation entries and line lookup (elf-relocs.cpp, elf-lines.cpp).

// Classes of dynamic relocations, for sorting them in a link.
enum elf_reloc_type_class {
  reloc_class_normal = 0,
  reloc_class_relative = 1,
  reloc_class_plt = 2,
  reloc_class_copy = 3,
  reloc_class_ifunc = 4,
};

long _kix_elf_get_reloc_upper_bound(kix *akix, asection *asect);
long _kix_elf_canonicalize_reloc(kix *akix, asection *section, arelent **relptr, asymbol **symbols);
long _kix_elf_get_dynamic_reloc_upper_bound(kix *akix);
long _kix_elf_canonicalize_dynamic_reloc(kix *akix, arelent **storage, asymbol **syms);
// The special function of ELF howtos: in a relocatable link it moves the
// place with its section; otherwise the generic engine does the work.
kix_reloc_status_type kix_elf_generic_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                            asection *input_section, kix *output_kix, char **error_message);
// The info-to-howto hook of back ends that must never be asked.
[[noreturn]] void _kix_elf_no_info_to_howto(kix *akix, arelent *cache_ptr, Elf_Internal_Rela *dst);
// Gives a relocation whose symbol belongs to another vector a howto of the
// output AKIX's vector; false with "unsupported relocation type" otherwise.
kix_boolean _kix_elf_validate_reloc(kix *akix, arelent *areloc);
// The output symbol-table index of a symbol, -1 on failure (elf-symout.cpp).
int _kix_elf_symbol_from_kix_symbol(kix *akix, asymbol **asym_ptr_ptr);
kix_reloc_status_type _kix_elf_rel_vtable_reloc_fn(kix *akix, arelent *re, asymbol *symbol, void *data,
                                                   asection *is, kix *okix, char **errmsg);
int _kix_elf_reloc_type_class(const kix_link_info *info, const asection *rel_sec,
                              const Elf_Internal_Rela *rela);

// The nearest-line chain of the ELF vectors and the symbol-table function
// lookup it ends with.
kix_boolean _kix_elf_find_nearest_line_discriminator(kix *akix, asection *section, asymbol **symbols,
                                                     kix_vma offset, const char **filename_ptr,
                                                     const char **functionname_ptr, unsigned int *line_ptr,
                                                     unsigned int *discriminator_ptr);
kix_boolean _kix_elf_find_nearest_line(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                                       const char **filename_ptr, const char **functionname_ptr,
                                       unsigned int *line_ptr);
kix_boolean _kix_elf_find_line(kix *akix, asymbol **symbols, asymbol *symbol, const char **filename_ptr,
                               unsigned int *line_ptr);
kix_boolean _kix_elf_find_line_discriminator(kix *akix, asymbol **symbols, asymbol *symbol,
                                             const char **filename_ptr, unsigned int *line_ptr,
                                             unsigned int *discriminator_ptr);
kix_boolean _kix_elf_find_inliner_info(kix *akix, const char **filename_ptr, const char **functionname_ptr,
                                       unsigned int *line_ptr);
// ELF keeps no line tables in the library's line form: asking aborts.
[[noreturn]] alent *_kix_elf_get_lineno(kix *akix, asymbol *symbol);
// The function of SYMBOLS that holds OFFSET in SECTION, and the FILE symbol
// it belongs to; either output may be none.
kix_boolean elf_find_function(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                              const char **filename_ptr, const char **functionname_ptr);
// The back-end default of maybe_function_sym: the size SYM counts with as a
// function of SEC (0: it is none), its code offset in *CODE_OFF.
kix_size_type _kix_elf_maybe_function_sym(const asymbol *sym, asection *sec, kix_vma *code_off);

// ---------------------------------------------------------------------------
// Synthetic PLT symbols, function types and OSABI marking
// (elf-synthetic.cpp).

// The vector slot: one "@plt" symbol per PLT relocation whose entry the
// back end's plt_sym_val places.  *RET is a heap block of the symbols and
// their names that the caller frees; null when nothing was made.
long _kix_elf_get_synthetic_symtab(kix *akix, long symcount, asymbol **syms, long dynsymcount,
                                   asymbol **dynsyms, asymbol **ret);
// The back-end default of is_function_type: STT_FUNC and STT_GNU_IFUNC.
kix_boolean _kix_elf_is_function_type(unsigned int type);
// Stamps the output header with the back end's OSABI (or the GNU one when
// the back end names none and the file has GNU-only symbols).
void _kix_elf_set_osabi(kix *akix, kix_link_info *info);
// Whether RELPLT is a relocation section against the dynamic symbols of
// type SHT_REL (or SHT_RELA when RELA_ALLOWED).
kix_boolean _kix_elf_is_plt_reloc_section(kix *akix, const asection *relplt, kix_boolean rela_allowed);
// Reads RELPLT's relocations as dynamic relocations against DYNSYMS into
// its relocation array; answers the number of external records (each
// int_rels_per_ext_rel relocations long), or -1.
long _kix_elf_slurp_plt_relocs(kix *akix, asection *relplt, asymbol **dynsyms);

#endif
