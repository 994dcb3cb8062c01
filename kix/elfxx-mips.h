// The MIPS ELF back end's private interface: what the 32- and 64-bit MIPS
// modules share (per-file and per-section records, the section and symbol
// hooks, the register-information records) and the vectors they define.
#ifndef ELFXX_MIPS_H
#define ELFXX_MIPS_H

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

// What the MIPS back-end tables share: the values common to all seven
// tables on top of the generic table of the class.
elf_backend_data _kix_mips_elf_backend_data(const elf_size_info *s, kix_vma maxpagesize);
// What the MIPS vectors share on top of the generic ELF vector of the class.
kix_target _kix_mips_elf_target(int arch_size, kix_boolean big_endian, const char *name,
                                unsigned char priority, const kix_target *other, const elf_backend_data *bed);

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

// Core-file helpers the note readers use (the core-note module's; stand-ins
// live in elfxx-mips.cpp until it exists).
kix_boolean _kix_elfcore_make_pseudosection(kix *akix, const char *name, kix_size_type size,
                                            file_ptr filepos);
char *_kix_elfcore_strndup(kix *akix, const char *start, kix_size_type max);

#endif
