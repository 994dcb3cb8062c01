// The library's operations on ECOFF debug data: the record conversions of
// the two MIPS variants, reading ".mdebug" and the line lookup over it.
#ifndef ECOFF_KIX_H
#define ECOFF_KIX_H

#include "coff/ecoff.h"
#include "kix.h"

// Record conversions shared by both variants (BIG_ENDIAN instead of a
// descriptor).
void _kix_ecoff_swap_tir_in(int big_endian, const tir_ext *ext, TIR *intern);
void _kix_ecoff_swap_tir_out(int big_endian, const TIR *intern, tir_ext *ext);
void _kix_ecoff_swap_rndx_in(int big_endian, const rndx_ext *ext, RNDXR *intern);
void _kix_ecoff_swap_rndx_out(int big_endian, const RNDXR *intern, rndx_ext *ext);

// The tables of the 32- and 64-bit variants.
extern const ecoff_debug_swap mips_elf32_ecoff_debug_swap;
extern const ecoff_debug_swap mips_elf64_ecoff_debug_swap;

// Reads SECTION (".mdebug") and every table its header names into DEBUG;
// false, with nothing left allocated, when any of it cannot be read.
kix_boolean _kix_mips_elf_read_ecoff_info(kix *akix, asection *section, ecoff_debug_info *debug);
// Frees the tables _kix_mips_elf_read_ecoff_info read.
void _kix_ecoff_free_debug_info(ecoff_debug_info *debug);

// One file descriptor of the address-sorted file table.
struct ecoff_fdrtab_entry {
  kix_vma base_addr;
  FDR *fdr;
};

// The lookup state of one file: the file table and the last answer.
struct ecoff_find_line {
  char *find_buffer;
  long fdrtab_len;
  ecoff_fdrtab_entry *fdrtab;
  struct {
    asection *sect;
    kix_vma start;
    kix_vma stop;
    const char *filename;
    const char *functionname;
    unsigned int line_num;
  } cache;
};

int cmp_fdrtab_entry(const void *leftp, const void *rightp);

// The source file, function and line of OFFSET in SECTION from DEBUG.
kix_boolean _kix_ecoff_locate_line(kix *akix, asection *section, kix_vma offset,
                                   ecoff_debug_info *const debug_info,
                                   const ecoff_debug_swap *const debug_swap, ecoff_find_line *line_info,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *retline_ptr);

// What the MIPS back end keeps per file for ".mdebug" lookups.
struct mips_elf_find_line {
  ecoff_debug_info d;
  ecoff_find_line i;
};

#endif
