// COFF records in host form: what a COFF back end's swap operations fill in
// from the external records of its variant and read back when writing.
// Data only.
#ifndef COFF_INTERNAL_H
#define COFF_INTERNAL_H

#include <cstdint>

struct coff_ptr_struct;

// Length of an inline symbol or section name.
#define SYMNMLEN 8
// Room for an inline file name in the host auxiliary entry: at least the
// longest inline file name of any variant.
#define FILNMLEN_HOST 20

// File header flags.
#define F_RELFLG 0x0001  // relocations stripped
#define F_EXEC 0x0002    // executable
#define F_LNNO 0x0004    // line numbers stripped
#define F_LSYMS 0x0008   // local symbols stripped

// Section numbers with a meaning of their own.
#define N_UNDEF 0
#define N_ABS -1
#define N_DEBUG -2

// Fields of a symbol's type: the base type in the low bits, then derived
// types of two bits each.  A back end may use other widths (coff_tdata's
// local_n_* fields).
#define N_BTMASK 0xf
#define N_TMASK 0x30
#define N_BTSHFT 4
#define N_TSHIFT 2
#define DT_NON 0  // no derived type
#define DT_PTR 1
#define DT_FCN 2  // function
#define DT_ARY 3

// Storage classes.
#define C_NULL 0
#define C_AUTO 1
#define C_EXT 2
#define C_STAT 3
#define C_REG 4
#define C_EXTDEF 5
#define C_LABEL 6
#define C_ULABEL 7
#define C_MOS 8
#define C_ARG 9
#define C_STRTAG 10
#define C_MOU 11
#define C_UNTAG 12
#define C_TPDEF 13
#define C_USTATIC 14
#define C_ENTAG 15
#define C_MOE 16
#define C_REGPARM 17
#define C_FIELD 18
#define C_AUTOARG 19
#define C_LASTENT 20  // uses the load address
#define C_BLOCK 100
#define C_FCN 101
#define C_EOS 102
#define C_FILE 103
#define C_LINE 104
#define C_ALIAS 105
#define C_NT_WEAK 105  // the weak external class of PE images
#define C_HIDDEN 106
#define C_SECTION 104
#define C_EFCN 255
#define C_THUMBEXT 111  // a further external class
#define C_WEAKEXT 127

// Section header flags of the common variants.
#define STYP_TEXT 0x20
#define STYP_DATA 0x40
#define STYP_BSS 0x80
#define STYP_INFO 0x200
#define STYP_LIB 0x800
// Flag of a section that holds a shared library.
#define SEC_COFF_SHARED_LIBRARY 0x4000000

// File header.
struct internal_filehdr {
  unsigned short f_magic;
  unsigned int f_nscns;     // number of sections
  std::int64_t f_timdat;    // time stamp
  std::int64_t f_symptr;    // file position of the symbol table
  std::int64_t f_nsyms;     // number of symbol-table entries
  unsigned short f_opthdr;  // size of the optional header
  unsigned short f_flags;
};

// Optional (a.out) header.
struct internal_aouthdr {
  short magic;
  short vstamp;
  std::uint64_t tsize;
  std::uint64_t dsize;
  std::uint64_t bsize;
  std::uint64_t entry;  // start address
  std::uint64_t text_start;
  std::uint64_t data_start;
};

// Section header.
struct internal_scnhdr {
  char s_name[SYMNMLEN];  // not NUL-terminated when 8 characters long
  std::uint64_t s_paddr;  // load address
  std::uint64_t s_vaddr;  // virtual address
  std::uint64_t s_size;
  std::int64_t s_scnptr;   // file position of the contents
  std::int64_t s_relptr;   // file position of the relocations
  std::int64_t s_lnnoptr;  // file position of the line numbers
  unsigned long s_nreloc;
  unsigned long s_nlnno;
  std::uint32_t s_flags;
};

// Relocation.
struct internal_reloc {
  std::uint64_t r_vaddr;  // address of the place
  long r_symndx;          // symbol-table index of the symbol
  unsigned short r_type;
  unsigned char r_size;
  unsigned char r_extern;
  unsigned long r_offset;
};

// Line number: a line of 0 names a function by its symbol index, any other
// line an address.
struct internal_lineno {
  union {
    std::int64_t l_symndx;
    std::uint64_t l_paddr;
  } l_addr;
  unsigned long l_lnno;
};

// Symbol.  The name is inline, or an offset into the string table (the
// first word zero), or, once normalised, a pointer in _n_nptr[1].
struct internal_syment {
  union {
    char _n_name[SYMNMLEN];
    struct {
      std::uint64_t _n_zeroes;  // overlays the whole inline name
      std::uint64_t _n_offset;  // string-table offset
    } _n_n;
    char *_n_nptr[2];
  } _n;
  std::uint64_t n_value;
  short n_scnum;  // section number, or N_UNDEF, N_ABS, N_DEBUG
  unsigned short n_flags;
  unsigned short n_type;
  unsigned char n_sclass;
  unsigned char n_numaux;  // auxiliary entries that follow
};

// An index into the symbol table, or a pointer once the fix_ bit of the
// entry says so.
union coff_index_or_pointer {
  std::int64_t l;
  struct coff_ptr_struct *p;
};

// Auxiliary entry.
union internal_auxent {
  struct {
    union coff_index_or_pointer x_tagndx;  // the structure's tag
    union {
      struct {
        unsigned short x_lnno;  // declaration line
        unsigned short x_size;  // size of the object
      } x_lnsz;
      std::int64_t x_fsize;  // a function's size
    } x_misc;
    union {
      struct {
        std::int64_t x_lnnoptr;                // file position of the function's line numbers
        union coff_index_or_pointer x_endndx;  // entry after the function or block
      } x_fcn;
      struct {
        unsigned short x_dimen[4];
      } x_ary;
    } x_fcnary;
    unsigned short x_tvndx;
  } x_sym;

  union {
    char x_fname[FILNMLEN_HOST];
    struct {
      std::int64_t x_zeroes;  // 0: the name is in the string table
      std::int64_t x_offset;
    } x_n;
  } x_file;

  struct {
    union coff_index_or_pointer x_scnlen;  // section length
    unsigned short x_nreloc;
    unsigned short x_nlinno;
    std::uint32_t x_checksum;
    unsigned short x_associated;  // section number of the associated section
    unsigned char x_comdat;       // COMDAT selection
  } x_scn;
};

#endif
