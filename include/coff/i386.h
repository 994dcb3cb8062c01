// External records of 32-bit little-endian i386 COFF: the byte layout of
// each record as it stands in a file.  Data only.
#ifndef COFF_I386_H
#define COFF_I386_H

#define I386_COFF_MAGIC 0x14c

// File header, 20 bytes.
struct external_filehdr {
  unsigned char f_magic[2];
  unsigned char f_nscns[2];
  unsigned char f_timdat[4];
  unsigned char f_symptr[4];
  unsigned char f_nsyms[4];
  unsigned char f_opthdr[2];
  unsigned char f_flags[2];
};
#define FILHSZ 20

// Optional header, 28 bytes.
struct external_aouthdr {
  unsigned char magic[2];
  unsigned char vstamp[2];
  unsigned char tsize[4];
  unsigned char dsize[4];
  unsigned char bsize[4];
  unsigned char entry[4];
  unsigned char text_start[4];
  unsigned char data_start[4];
};
#define AOUTSZ 28

// Section header, 40 bytes.
struct external_scnhdr {
  char s_name[8];
  unsigned char s_paddr[4];
  unsigned char s_vaddr[4];
  unsigned char s_size[4];
  unsigned char s_scnptr[4];
  unsigned char s_relptr[4];
  unsigned char s_lnnoptr[4];
  unsigned char s_nreloc[2];
  unsigned char s_nlnno[2];
  unsigned char s_flags[4];
};
#define SCNHSZ 40

// Relocation, 10 bytes.
struct external_reloc {
  unsigned char r_vaddr[4];
  unsigned char r_symndx[4];
  unsigned char r_type[2];
};
#define RELSZ 10

// Line number, 6 bytes: the symbol index (line 0) or the address.
struct external_lineno {
  unsigned char l_addr[4];
  unsigned char l_lnno[2];
};
#define LINESZ 6

// Symbol, 18 bytes.  The name is 8 characters inline, or zeroes and a
// string-table offset.
struct external_syment {
  union {
    char e_name[8];
    struct {
      unsigned char e_zeroes[4];
      unsigned char e_offset[4];
    } e;
  } e;
  unsigned char e_value[4];
  unsigned char e_scnum[2];
  unsigned char e_type[2];
  unsigned char e_sclass[1];
  unsigned char e_numaux[1];
};
#define SYMESZ 18

// Auxiliary entry, 18 bytes, in one of its forms.
#define E_FILNMLEN 14
union external_auxent {
  struct {
    unsigned char x_tagndx[4];
    union {
      struct {
        unsigned char x_lnno[2];
        unsigned char x_size[2];
      } x_lnsz;
      unsigned char x_fsize[4];
    } x_misc;
    union {
      struct {
        unsigned char x_lnnoptr[4];
        unsigned char x_endndx[4];
      } x_fcn;
      struct {
        unsigned char x_dimen[4][2];
      } x_ary;
    } x_fcnary;
    unsigned char x_tvndx[2];
  } x_sym;
  union {
    char x_fname[E_FILNMLEN];
    struct {
      unsigned char x_zeroes[4];
      unsigned char x_offset[4];
    } x_n;
  } x_file;
  struct {
    unsigned char x_scnlen[4];
    unsigned char x_nreloc[2];
    unsigned char x_nlinno[2];
    unsigned char x_checksum[4];
    unsigned char x_associated[2];
    unsigned char x_comdat[1];
  } x_scn;
};
#define AUXESZ 18

#endif
