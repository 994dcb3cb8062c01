// The MIPS ELF back end's private interface: what the 32- and 64-bit MIPS
// modules share (per-file and per-section records, the section and symbol
// hooks, the register-information records) and the vectors they define.
#ifndef ELFXX_MIPS_H
#define ELFXX_MIPS_H

#include <type_traits>

#include "elf-kix.h"
#include "elf/mips.h"

// How far a vector follows the IRIX conventions.
enum irix_compat_t { ict_none = 0, ict_irix5 = 1, ict_irix6 = 2 };

struct mips_got_info;
struct mips_elf_find_line;

// Per-file data of a MIPS descriptor; the generic record comes first.
struct mips_elf_obj_tdata {
  elf_obj_tdata root;
  kix *abi_fp_kix;
  mips_got_info *got;
  mips_elf_find_line *find_line_info;
  asection **local_stubs;
  asection **local_call_stubs;
  asymbol *elf_data_symbol;
  asymbol *elf_text_symbol;
  asection *elf_data_section;
  asection *elf_text_section;
};

// Per-section data of a MIPS section; the generic record comes first.
struct _mips_elf_section_data {
  kix_elf_section_data elf;
  union {
    kix_byte *tdata;  // contents the back end keeps for the header writer
  } u;
};

#define mips_elf_section_data(sec) (static_cast<_mips_elf_section_data *>((sec)->used_by_kix))
#define mips_elf_tdata(akix) (reinterpret_cast<mips_elf_obj_tdata *>((akix)->tdata.any))

// The vector's IRIX conventions (through the back-end table).
irix_compat_t mips_elf_irix_compat(kix *akix);

// Whether AKIX is of the 64-bit ELF class, as its back-end table says.
inline bool mips_elf_64bit_p(kix *akix) {
  return get_elf_backend_data(akix)->s->elfclass == ELFCLASS64;
}

// The one place where the class of a file picks a per-class template: calls
// f(std::integral_constant<int, 32 or 64>{}) for the ELF class of AKIX.
template <typename F>
auto mips_elf_with_class(kix *akix, F f) {
  if (mips_elf_64bit_p(akix)) return f(std::integral_constant<int, 64>{});
  return f(std::integral_constant<int, 32>{});
}
// The options section's name for this file: ".MIPS.options" for the new
// ABIs (n32 and 64-bit files), ".options" otherwise.
const char *mips_elf_options_section_name(kix *akix);

// The head of the MIPS architecture records (cpu-mips.cpp).
extern const kix_arch_info_type kix_mips_arch;

// The machine a header flag word names.
unsigned long _kix_elf_mips_mach(flagword flags);

// Register-information and option records.
void kix_mips_elf32_swap_reginfo_in(kix *akix, const Elf32_External_RegInfo *ex, Elf32_RegInfo *in);
void kix_mips_elf32_swap_reginfo_out(kix *akix, const Elf32_RegInfo *in, Elf32_External_RegInfo *ex);
void kix_mips_elf64_swap_reginfo_in(kix *akix, const Elf64_External_RegInfo *ex, Elf64_Internal_RegInfo *in);
void kix_mips_elf64_swap_reginfo_out(kix *akix, const Elf64_Internal_RegInfo *in, Elf64_External_RegInfo *ex);
void kix_mips_elf_swap_options_in(kix *akix, const Elf_External_Options *ex, Elf_Internal_Options *in);
void kix_mips_elf_swap_options_out(kix *akix, const Elf_Internal_Options *in, Elf_External_Options *ex);

// Vector slots shared by every MIPS vector.
kix_boolean _kix_mips_elf_mkobject(kix *akix);
kix_boolean _kix_mips_elf_new_section_hook(kix *akix, asection *sec);
kix_boolean _kix_mips_elf_is_target_special_symbol(kix *akix, asymbol *sym);

// Back-end hooks of sections and symbols.
kix_boolean _kix_mips_elf_section_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, int shindex);
kix_boolean _kix_mips_elf_fake_sections(kix *akix, Elf_Internal_Shdr *hdr, asection *sec);
kix_boolean _kix_mips_elf_section_processing(kix *akix, Elf_Internal_Shdr *hdr);
kix_boolean _kix_mips_elf_section_from_kix_section(kix *akix, asection *sec, int *retval);
void _kix_mips_elf_symbol_processing(kix *akix, asymbol *asym);
kix_boolean _kix_mips_elf_name_local_section_symbols(kix *akix);
unsigned int _kix_mips_elf_eh_frame_address_size(kix *akix, asection *sec);
extern const kix_elf_special_section _kix_mips_elf_special_sections[];

// The process-wide sections of allocated and small commons, made on first
// use and shared by every descriptor.
asection *mips_elf_acommon_section(void);
asection *mips_elf_scommon_section(void);

// What the MIPS back-end tables of ELF class BITS (32 or 64) share: the
// values common to all seven tables on top of the generic table of the
// class.  Instantiated for both classes in elfxx-mips.cpp.
template <int Bits>
elf_backend_data _kix_mips_elf_backend_data(kix_vma maxpagesize);
// What the MIPS vectors of class BITS share on top of the generic ELF
// vector of the class.
template <int Bits>
kix_target _kix_mips_elf_target(kix_boolean big_endian, const char *name, unsigned char priority,
                                const kix_target *other, const elf_backend_data *bed);

// FreeBSD output headers: the generic OSABI stamping alone.
void elf_fbsd_post_process_headers(kix *akix, kix_link_info *info);

// The vectors outside the selectable list (the four selectable ones are
// declared in libkix.h).
extern const kix_target kix_elf32_tradbigmips_vec;
extern const kix_target kix_elf32_tradlittlemips_vec;
extern const kix_target kix_elf32_tradbigmips_freebsd_vec;
extern const kix_target kix_elf32_tradlittlemips_freebsd_vec;
extern const kix_target kix_elf32_bigmips_vxworks_vec;
extern const kix_target kix_elf32_littlemips_vxworks_vec;
extern const kix_target kix_elf64_tradbigmips_vec;
extern const kix_target kix_elf64_tradlittlemips_vec;
extern const kix_target kix_elf64_tradbigmips_freebsd_vec;
extern const kix_target kix_elf64_tradlittlemips_freebsd_vec;

// Recognition hooks, IRIX tests and core-note readers of the two classes.
kix_boolean mips_elf32_object_p(kix *akix);
kix_boolean mips_elf64_object_p(kix *akix);
irix_compat_t elf32_mips_irix_compat(kix *akix);
irix_compat_t elf64_mips_irix_compat(kix *akix);
kix_boolean elf32_mips_grok_prstatus(kix *akix, Elf_Internal_Note *note);
kix_boolean elf32_mips_grok_psinfo(kix *akix, Elf_Internal_Note *note);
kix_boolean elf64_mips_grok_prstatus(kix *akix, Elf_Internal_Note *note);
kix_boolean elf64_mips_grok_psinfo(kix *akix, Elf_Internal_Note *note);
kix_boolean mips_elf_sym_is_global(kix *akix, asymbol *sym);
kix_boolean mips_elf_is_local_label_name(kix *akix, const char *name);
extern const elf_size_info mips_elf64_size_info;

// Where a core note of one class keeps what the readers take.
struct mips_prstatus_layout {
  unsigned int descsz, signal_offset, lwpid_offset, reg_size, reg_offset;
};
struct mips_psinfo_layout {
  unsigned int descsz, program_offset, command_offset;
};
kix_boolean _kix_mips_grok_prstatus(kix *akix, Elf_Internal_Note *note, const mips_prstatus_layout &layout);
kix_boolean _kix_mips_grok_psinfo(kix *akix, Elf_Internal_Note *note, const mips_psinfo_layout &layout);

// Core-file helpers the note readers use (elfcore.cpp).
kix_boolean _kix_elfcore_make_pseudosection(kix *akix, const char *name, kix_size_type size,
                                            file_ptr filepos);
char *_kix_elfcore_strndup(kix *akix, const char *start, kix_size_type max);

// ---------------------------------------------------------------------------
// Synthetic PLT symbols (elfxx-mips-plt.cpp).
// The vector slot of the 32-bit vectors (VxWorks aside): a symbol for the
// whole ".plt" and one per recognised entry, named after the dynamic
// symbol the entry serves with a suffix for its instruction set.
long _kix_mips_elf_get_synthetic_symtab(kix *akix, long symcount, asymbol **syms, long dynsymcount,
                                        asymbol **dynsyms, asymbol **ret);
// plt_sym_val of the 64-bit tables: the address of standard entry I.
kix_vma _kix_mips_elf_plt_sym_val(kix_vma i, const asection *plt, const arelent *rel);

// ---------------------------------------------------------------------------
// Relocations (elfxx-mips-relocs.cpp, elf32-mips-relocs.cpp,
// elf64-mips-relocs.cpp).
typedef kix_reloc_status_type (*mips_special_function)(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                                       char **);

// MIPS16 and microMIPS instructions are stored as two 16-bit halves; these
// turn the four bytes at LOCATION into one 32-bit word with the fields in
// the ordinary MIPS places and back.  Other types are left alone.  The
// caller makes sure four bytes lie at LOCATION.
void _kix_mips_elf_reloc_unshuffle(kix *akix, int r_type, kix_boolean jal_shuffle, kix_byte *data);
void _kix_mips_elf_reloc_shuffle(kix *akix, int r_type, kix_boolean jal_shuffle, kix_byte *data);
// Whether TYPE is stored as two halves.
kix_boolean _kix_mips_elf_reloc_shuffled_p(unsigned int r_type);

// Special functions shared by both classes.
kix_reloc_status_type _kix_mips_elf_generic_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                                  char **);
kix_reloc_status_type _kix_mips_elf_hi16_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                               char **);
kix_reloc_status_type _kix_mips_elf_lo16_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                               char **);
kix_reloc_status_type _kix_mips_elf_got16_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                                char **);
kix_reloc_status_type mips16_gprel_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *, char **);
// 32-bit special functions.
kix_reloc_status_type _kix_mips_elf32_gprel16_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                                    char **);
kix_reloc_status_type mips_elf_gprel32_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *, char **);
kix_reloc_status_type mips32_64bit_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *, char **);
// 64-bit special functions.
kix_reloc_status_type mips_elf64_gprel16_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                               char **);
kix_reloc_status_type mips_elf64_literal_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                               char **);
kix_reloc_status_type mips_elf64_gprel32_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                               char **);
kix_reloc_status_type mips_elf64_shift6_reloc(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                              char **);

// The common core of the 16-bit GP-relative functions, with GP known.
kix_reloc_status_type _kix_mips_elf_gprel16_with_gp(kix *akix, asymbol *symbol, arelent *reloc_entry,
                                                    asection *input_section, kix_boolean relocatable,
                                                    void *data, kix_vma gp);
// The GP value of OUTPUT_KIX for a GP-relative relocation against SYMBOL.
kix_reloc_status_type mips_elf_final_gp(kix *output_kix, asymbol *symbol, kix_boolean relocatable,
                                        char **error_message, kix_vma *pgp);
kix_reloc_status_type mips_elf64_final_gp(kix *output_kix, asymbol *symbol, kix_boolean relocatable,
                                          char **error_message, kix_vma *pgp);
// Drops every HI16 still waiting for its LO16 (their contents buffers are
// about to go).
void _kix_mips_elf_free_hi16_list(void);

// Link helpers: the addend held in the contents of a REL relocation, the
// paired LO16's part of a HI16 addend, and writing a relocated field.
kix_vma mips_elf_read_rel_addend(kix *akix, const Elf_Internal_Rela *rel, reloc_howto_type *howto,
                                 kix_byte *contents);
kix_boolean mips_elf_add_lo16_rel_addend(kix *akix, const Elf_Internal_Rela *rel,
                                         const Elf_Internal_Rela *relend, kix_byte *contents,
                                         kix_vma *addend);
kix_vma _kix_mips_elf_sign_extend(kix_vma value, int bits);
kix_boolean mips_elf_perform_relocation(kix_link_info *info, reloc_howto_type *howto,
                                        const Elf_Internal_Rela *relocation, kix_vma value, kix *input_kix,
                                        asection *input_section, kix_byte *contents,
                                        kix_boolean cross_mode_jump_p);

// Source lines, with ".mdebug" among the sources (elfxx-mips-lines.cpp).
// The nearest-line, inliner and close slots of every MIPS vector.
kix_boolean _kix_mips_elf_find_nearest_line(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                                            const char **filename_ptr, const char **functionname_ptr,
                                            unsigned int *line_ptr);
kix_boolean _kix_mips_elf_find_inliner_info(kix *akix, const char **filename_ptr,
                                            const char **functionname_ptr, unsigned int *line_ptr);
kix_boolean _kix_mips_elf_close_and_cleanup(kix *akix);

// The relocated-contents slot of every MIPS vector.
kix_byte *_kix_elf_mips_get_relocated_section_contents(kix *output_kix, kix_link_info *link_info,
                                                       kix_link_order *link_order, kix_byte *data,
                                                       kix_boolean relocatable, asymbol **symbols);

// 32-bit tables and lookups.
reloc_howto_type *mips_elf32_rtype_to_howto(unsigned int r_type, kix_boolean rela_p);
void mips_info_to_howto_rel(kix *akix, arelent *cache_ptr, Elf_Internal_Rela *dst);
void mips_info_to_howto_rela(kix *akix, arelent *cache_ptr, Elf_Internal_Rela *dst);
reloc_howto_type *kix_elf32_kix_reloc_type_lookup(kix *akix, kix_reloc_code_real_type code);
reloc_howto_type *kix_elf32_kix_reloc_name_lookup(kix *akix, const char *r_name);

// 64-bit tables, lookups and the three-in-one relocation records.
reloc_howto_type *mips_elf64_rtype_to_howto(unsigned int r_type, kix_boolean rela_p);
void mips_elf64_info_to_howto_rel(kix *akix, arelent *cache_ptr, Elf_Internal_Rela *dst);
void mips_elf64_info_to_howto_rela(kix *akix, arelent *cache_ptr, Elf_Internal_Rela *dst);
reloc_howto_type *kix_elf64_kix_reloc_type_lookup(kix *akix, kix_reloc_code_real_type code);
reloc_howto_type *kix_elf64_kix_reloc_name_lookup(kix *akix, const char *r_name);
void mips_elf64_swap_reloc_in(kix *akix, const Elf64_Mips_External_Rel *src, Elf64_Mips_Internal_Rela *dst);
void mips_elf64_swap_reloca_in(kix *akix, const Elf64_Mips_External_Rela *src, Elf64_Mips_Internal_Rela *dst);
void mips_elf64_swap_reloc_out(kix *akix, const Elf64_Mips_Internal_Rela *src, Elf64_Mips_External_Rel *dst);
void mips_elf64_swap_reloca_out(kix *akix, const Elf64_Mips_Internal_Rela *src,
                                Elf64_Mips_External_Rela *dst);
// The per-class record operations: one external record to three host
// relocations and back.
void mips_elf64_be_swap_reloc_in(kix *akix, const kix_byte *src, Elf_Internal_Rela *dst);
void mips_elf64_be_swap_reloca_in(kix *akix, const kix_byte *src, Elf_Internal_Rela *dst);
void mips_elf64_be_swap_reloc_out(kix *akix, const Elf_Internal_Rela *src, kix_byte *dst);
void mips_elf64_be_swap_reloca_out(kix *akix, const Elf_Internal_Rela *src, kix_byte *dst);
kix_boolean mips_elf64_slurp_reloc_table(kix *akix, asection *asect, asymbol **symbols, kix_boolean dynamic);
kix_boolean mips_elf64_slurp_one_reloc_table(kix *akix, asection *asect, Elf_Internal_Shdr *rel_hdr,
                                             kix_size_type reloc_count, arelent *relents, asymbol **symbols,
                                             kix_boolean dynamic);
long mips_elf64_get_reloc_upper_bound(kix *akix, asection *sec);
long mips_elf64_canonicalize_reloc(kix *akix, asection *section, arelent **relptr, asymbol **symbols);
long mips_elf64_get_dynamic_reloc_upper_bound(kix *akix);
long mips_elf64_canonicalize_dynamic_reloc(kix *akix, arelent **storage, asymbol **syms);
void mips_elf64_write_relocs(kix *akix, asection *sec, void *data);

// Header flags: setting, merging into a link output, printing, and the
// names of the MIPS dynamic tags (elfxx-mips-flags.cpp).
kix_boolean _kix_mips_elf_set_private_flags(kix *akix, flagword flags);
kix_boolean _kix_mips_elf_merge_private_kix_data(kix *ikix, kix *okix);
kix_boolean _kix_mips_elf_print_private_kix_data(kix *akix, void *stream);
const char *_kix_mips_elf_get_target_dtag(kix_vma dtag);
// "O32", "N32", "64", ... as the flags and class of AKIX say.
const char *elf_mips_abi_name(kix *akix);
// Whether machine EXTENSION runs everything machine BASE runs.
kix_boolean mips_mach_extends_p(unsigned long base, unsigned long extension);
// Whether FLAGS allow 32-bit registers only.
kix_boolean mips_32bit_flags_p(flagword flags);

// Output hooks (elfxx-mips-output.cpp).
void _kix_mips_elf_final_write_processing(kix *akix, kix_boolean linker);
void mips_vxworks_final_write_processing(kix *akix, kix_boolean linker);
int _kix_mips_elf_additional_program_headers(kix *akix, kix_link_info *info);
kix_boolean _kix_mips_elf_modify_segment_map(kix *akix, kix_link_info *info);
// The vector's writer of section contents: keeps a copy of what is written
// to an options section (the part inside the section), then writes.
kix_boolean _kix_mips_elf_set_section_contents(kix *akix, asection *section, const void *location,
                                               file_ptr offset, kix_size_type count);
// Its first step alone: the copy kept for the header writer.
kix_boolean _kix_mips_elf_keep_options_contents(kix *akix, asection *section, const void *location,
                                                file_ptr offset, kix_size_type count);
// Drops the ".pdr" entries MARKS names (one byte per 32-byte entry of the
// section as read, a heap block this takes over): true when any was
// dropped, the marks then kept with the section and its size reduced.
kix_boolean _kix_mips_elf_discard_pdr_entries(asection *sec, kix_byte *marks);
kix_boolean _kix_mips_elf_write_section(kix *output_kix, kix_link_info *info, asection *sec,
                                        kix_byte *contents);
kix_boolean _kix_mips_elf_ignore_discarded_relocs(asection *sec);
kix_boolean _kix_mips_elf_gc_sweep_hook(kix *akix, kix_link_info *info, asection *sec,
                                        const Elf_Internal_Rela *relocs);
// The mark hook of section garbage collection: the generic one, except that
// virtual-table relocations of global symbols keep nothing.
// After the generic copy, moves the MIPS records of an indirect entry to
// the entry it stands for.
void _kix_mips_elf_copy_indirect_symbol(kix_link_info *info, elf_link_hash_entry *dir,
                                        elf_link_hash_entry *ind);
asection *_kix_mips_elf_gc_mark_hook(asection *sec, kix_link_info *info, Elf_Internal_Rela *rel,
                                     elf_link_hash_entry *h, Elf_Internal_Sym *sym);
// Drops the ".pdr" entries of AKIX whose procedures were discarded; true
// when any was dropped.
kix_boolean _kix_mips_elf_discard_info(kix *akix, elf_reloc_cookie *cookie, kix_link_info *info);
void _kix_mips_post_process_headers(kix *akix, kix_link_info *info);

#endif
