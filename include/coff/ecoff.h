// The ECOFF symbolic debugging records that MIPS ELF files carry in
// ".mdebug": host forms of the records, the raw record sizes of the two
// variants, the operation table through which all code converts them and
// one file's debug data in memory.  Data only.
#ifndef COFF_ECOFF_H
#define COFF_ECOFF_H

#include <cstdint>

struct kix;
struct kix_section;

// Symbolic header.  Offsets are absolute file positions.
struct HDRR {
  short magic;
  short vstamp;
  int32_t ilineMax;
  int64_t cbLine;
  int64_t cbLineOffset;
  int32_t idnMax;
  int64_t cbDnOffset;
  int32_t ipdMax;
  int64_t cbPdOffset;
  int32_t isymMax;
  int64_t cbSymOffset;
  int32_t ioptMax;
  int64_t cbOptOffset;
  int32_t iauxMax;
  int64_t cbAuxOffset;
  int32_t issMax;
  int64_t cbSsOffset;
  int32_t issExtMax;
  int64_t cbSsExtOffset;
  int32_t ifdMax;
  int64_t cbFdOffset;
  int32_t crfd;
  int64_t cbRfdOffset;
  int32_t iextMax;
  int64_t cbExtOffset;
};

// File descriptor.
struct FDR {
  uint64_t adr;
  int32_t rss;
  int32_t issBase;
  int64_t cbSs;
  int32_t isymBase;
  int32_t csym;
  int32_t ilineBase;
  int32_t cline;
  int32_t ioptBase;
  int32_t copt;
  unsigned short ipdFirst;
  short cpd;
  int32_t iauxBase;
  int32_t caux;
  int32_t rfdBase;
  int32_t crfd;
  unsigned lang : 5;
  unsigned fMerge : 1;
  unsigned fReadin : 1;
  unsigned fBigendian : 1;
  unsigned glevel : 2;
  unsigned reserved : 22;
  int64_t cbLineOffset;
  int64_t cbLine;
};

// Procedure descriptor.
struct PDR {
  uint64_t adr;
  int32_t isym;
  int32_t iline;
  int32_t regmask;
  int32_t regoffset;
  int32_t iopt;
  int32_t fregmask;
  int32_t fregoffset;
  int32_t frameoffset;
  short framereg;
  short pcreg;
  int32_t lnLow;
  int32_t lnHigh;
  int64_t cbLineOffset;
  unsigned gp_prologue : 8;
  unsigned gp_used : 1;
  unsigned reg_frame : 1;
  unsigned prof : 1;
  unsigned reserved : 13;
  unsigned localoff : 8;
};

// Local symbol.
struct SYMR {
  int32_t iss;
  uint64_t value;
  unsigned st : 6;
  unsigned sc : 5;
  unsigned reserved : 1;
  unsigned index : 20;
};

// External symbol.
struct EXTR {
  unsigned jmptbl : 1;
  unsigned cobol_main : 1;
  unsigned weakext : 1;
  unsigned reserved : 13;
  int32_t ifd;
  SYMR asym;
};
typedef EXTR ecoff_extr;

// Dense number.
struct DNR {
  uint32_t rfd;
  uint32_t index;
};

// Relative file descriptor: one file index.
typedef uint32_t RFDT;

// Relative index.
struct RNDXR {
  unsigned rfd : 12;
  unsigned index : 20;
};

// Optimisation entry.
struct OPTR {
  unsigned ot : 8;
  unsigned value : 24;
  RNDXR rndx;
  uint32_t offset;
};

// Type information record.
struct TIR {
  unsigned fBitfield : 1;
  unsigned continued : 1;
  unsigned bt : 6;
  unsigned tq4 : 4;
  unsigned tq5 : 4;
  unsigned tq0 : 4;
  unsigned tq1 : 4;
  unsigned tq2 : 4;
  unsigned tq3 : 4;
};

// Raw forms that are the same in both variants.
struct tir_ext {
  unsigned char t_bits1[1];
  unsigned char t_tq45[1];
  unsigned char t_tq01[1];
  unsigned char t_tq23[1];
};
struct rndx_ext {
  unsigned char r_bits[4];
};
union aux_ext {
  tir_ext a_ti;
  rndx_ext a_rndx;
  unsigned char a_isym[4];
};

// Symbol types and storage classes.
enum {
  stNil = 0,
  stGlobal = 1,
  stStatic = 2,
  stParam = 3,
  stLocal = 4,
  stLabel = 5,
  stProc = 6,
  stBlock = 7,
  stEnd = 8,
  stMember = 9,
  stTypedef = 10,
  stFile = 11,
  stStaticProc = 14,
  stConstant = 15
};
enum {
  scNil = 0,
  scText = 1,
  scData = 2,
  scBss = 3,
  scRegister = 4,
  scAbs = 5,
  scUndefined = 6,
  scInfo = 11
};
enum { indexNil = 0xfffff, ilineNil = -1 };

// Stabs carried as local symbols: the index's upper bits hold this mark
// and the rest the stab type.
enum { STABS_SYMBOL_MARK = 0x8f300, STABS_MARK_MASK = 0xfff00, N_FUN = 36, N_SO = 100, N_SOL = 132 };

// The symbol magic of each variant's operation table.
enum : short { ecoff_sym_magic_32 = 0x7009, ecoff_sym_magic_64 = 0x1992 };

struct ecoff_debug_info;

// How one variant's records are laid out and converted.
struct ecoff_debug_swap {
  short sym_magic;
  unsigned debug_align;
  unsigned external_hdr_size, external_dnr_size, external_pdr_size, external_sym_size;
  unsigned external_opt_size, external_fdr_size, external_rfd_size, external_ext_size;
  void (*swap_hdr_in)(kix *, const void *, HDRR *);
  void (*swap_dnr_in)(kix *, const void *, DNR *);
  void (*swap_pdr_in)(kix *, const void *, PDR *);
  void (*swap_sym_in)(kix *, const void *, SYMR *);
  void (*swap_opt_in)(kix *, const void *, OPTR *);
  void (*swap_fdr_in)(kix *, const void *, FDR *);
  void (*swap_rfd_in)(kix *, const void *, RFDT *);
  void (*swap_ext_in)(kix *, const void *, EXTR *);
  void (*swap_tir_in)(int, const tir_ext *, TIR *);
  void (*swap_rndx_in)(int, const rndx_ext *, RNDXR *);
  void (*swap_hdr_out)(kix *, const HDRR *, void *);
  void (*swap_dnr_out)(kix *, const DNR *, void *);
  void (*swap_pdr_out)(kix *, const PDR *, void *);
  void (*swap_sym_out)(kix *, const SYMR *, void *);
  void (*swap_opt_out)(kix *, const OPTR *, void *);
  void (*swap_fdr_out)(kix *, const FDR *, void *);
  void (*swap_rfd_out)(kix *, const RFDT *, void *);
  void (*swap_ext_out)(kix *, const EXTR *, void *);
  void (*swap_tir_out)(int, const TIR *, tir_ext *);
  void (*swap_rndx_out)(int, const RNDXR *, rndx_ext *);
  int (*read_debug_info)(kix *, struct kix_section *, ecoff_debug_info *);
};

// One file's debug data: the header and the raw tables as read.
struct ecoff_debug_info {
  HDRR symbolic_header;
  unsigned char *line;
  void *external_dnr;
  void *external_pdr;
  void *external_sym;
  void *external_opt;
  union aux_ext *external_aux;
  char *ss;
  char *ssext;
  void *external_fdr;
  void *external_rfd;
  void *external_ext;
  char *ssext_end;
  char *external_ext_end;
  long *ifdmap;
  FDR *fdr;
};

#endif
