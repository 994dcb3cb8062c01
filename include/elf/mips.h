// MIPS ELF constants and records: header flags, section types and flags,
// special section indices, symbol marks, and the register-information and
// option records.  Data only.
#ifndef ELF_MIPS_H
#define ELF_MIPS_H

#include <cstdint>

// e_flags
#define EF_MIPS_NOREORDER 0x00000001u
#define EF_MIPS_PIC 0x00000002u
#define EF_MIPS_CPIC 0x00000004u
#define EF_MIPS_XGOT 0x00000008u
#define EF_MIPS_UCODE 0x00000010u
#define EF_MIPS_ABI2 0x00000020u  // the n32 ABI
#define EF_MIPS_OPTIONS_FIRST 0x00000080u
#define EF_MIPS_32BITMODE 0x00000100u
#define EF_MIPS_FP64 0x00000200u
#define EF_MIPS_NAN2008 0x00000400u
#define EF_MIPS_ABI 0x0000f000u
#define E_MIPS_ABI_O32 0x00001000u
#define E_MIPS_ABI_O64 0x00002000u
#define E_MIPS_ABI_EABI32 0x00003000u
#define E_MIPS_ABI_EABI64 0x00004000u
#define EF_MIPS_ARCH_ASE 0x0f000000u
#define EF_MIPS_ARCH_ASE_MDMX 0x08000000u
#define EF_MIPS_ARCH_ASE_M16 0x04000000u
#define EF_MIPS_ARCH_ASE_MICROMIPS 0x02000000u
#define EF_MIPS_ARCH 0xf0000000u
#define E_MIPS_ARCH_1 0x00000000u
#define E_MIPS_ARCH_2 0x10000000u
#define E_MIPS_ARCH_3 0x20000000u
#define E_MIPS_ARCH_4 0x30000000u
#define E_MIPS_ARCH_5 0x40000000u
#define E_MIPS_ARCH_32 0x50000000u
#define E_MIPS_ARCH_64 0x60000000u
#define E_MIPS_ARCH_32R2 0x70000000u
#define E_MIPS_ARCH_64R2 0x80000000u
#define EF_MIPS_MACH 0x00ff0000u
#define E_MIPS_MACH_3900 0x00810000u
#define E_MIPS_MACH_4010 0x00820000u
#define E_MIPS_MACH_4100 0x00830000u
#define E_MIPS_MACH_4650 0x00850000u
#define E_MIPS_MACH_4120 0x00870000u
#define E_MIPS_MACH_4111 0x00880000u
#define E_MIPS_MACH_SB1 0x008a0000u
#define E_MIPS_MACH_OCTEON 0x008b0000u
#define E_MIPS_MACH_XLR 0x008c0000u
#define E_MIPS_MACH_OCTEON2 0x008d0000u
#define E_MIPS_MACH_5400 0x00910000u
#define E_MIPS_MACH_5900 0x00920000u
#define E_MIPS_MACH_5500 0x00980000u
#define E_MIPS_MACH_9000 0x00990000u
#define E_MIPS_MACH_LS2E 0x00a00000u
#define E_MIPS_MACH_LS2F 0x00a10000u
#define E_MIPS_MACH_LS3A 0x00a20000u

// sh_type
#define SHT_MIPS_LIBLIST 0x70000000u
#define SHT_MIPS_MSYM 0x70000001u
#define SHT_MIPS_CONFLICT 0x70000002u
#define SHT_MIPS_GPTAB 0x70000003u
#define SHT_MIPS_UCODE 0x70000004u
#define SHT_MIPS_DEBUG 0x70000005u
#define SHT_MIPS_REGINFO 0x70000006u
#define SHT_MIPS_IFACE 0x7000000bu
#define SHT_MIPS_CONTENT 0x7000000cu
#define SHT_MIPS_OPTIONS 0x7000000du
#define SHT_MIPS_DWARF 0x7000001eu
#define SHT_MIPS_SYMBOL_LIB 0x70000020u
#define SHT_MIPS_EVENTS 0x70000021u
#define SHT_MIPS_ABIFLAGS 0x7000002au

// The first MIPS dynamic tag.
#define DT_MIPS_RLD_VERSION 0x70000001u

// sh_flags
#define SHF_MIPS_GPREL 0x10000000u
#define SHF_MIPS_NOSTRIP 0x08000000u

// p_type
#define PT_MIPS_REGINFO 0x70000000u
#define PT_MIPS_RTPROC 0x70000001u
#define PT_MIPS_OPTIONS 0x70000002u

// Special section indices of symbols, as held in host records (the file's
// 0xff00..0xff04 moved to the top of the 32-bit range like every reserved
// index).
#define SHN_MIPS_ACOMMON 0xffffff00u
#define SHN_MIPS_TEXT 0xffffff01u
#define SHN_MIPS_DATA 0xffffff02u
#define SHN_MIPS_SCOMMON 0xffffff03u
#define SHN_MIPS_SUNDEFINED 0xffffff04u

// st_other marks of compressed-code functions.
#define STO_MIPS16 0xf0u
#define STO_MICROMIPS 0x80u
#define STO_MIPS_ISA 0xc0u  // the two top bits that name the code kind

// Option kinds.
#define ODK_NULL 0
#define ODK_REGINFO 1

// Register information of ".reginfo" (and of a 32-bit ODK_REGINFO option).
struct Elf32_External_RegInfo {
  unsigned char ri_gprmask[4];
  unsigned char ri_cprmask[4][4];
  unsigned char ri_gp_value[4];
};

struct Elf32_RegInfo {
  std::uint32_t ri_gprmask;
  std::uint32_t ri_cprmask[4];
  std::int32_t ri_gp_value;
};

// Register information of an ODK_REGINFO option in a 64-bit file.
struct Elf64_External_RegInfo {
  unsigned char ri_gprmask[4];
  unsigned char ri_pad[4];
  unsigned char ri_cprmask[4][4];
  unsigned char ri_gp_value[8];
};

struct Elf64_Internal_RegInfo {
  std::uint32_t ri_gprmask;
  std::uint32_t ri_pad;
  std::uint32_t ri_cprmask[4];
  std::int64_t ri_gp_value;
};

// The header of one option; size counts the whole option, this header
// included.
struct Elf_External_Options {
  unsigned char kind[1];
  unsigned char size[1];
  unsigned char section[2];
  unsigned char info[4];
};

struct Elf_Internal_Options {
  unsigned char kind;
  unsigned char size;
  std::uint16_t section;
  std::uint32_t info;
};

// ---------------------------------------------------------------------------
// Relocation types: the ordinary set 0-51, MIPS16 100-112, the dynamic
// copy and jump-slot types, microMIPS 130-173 and the GNU extensions.
enum mips_reloc_type : unsigned int {
  R_MIPS_NONE = 0,
  R_MIPS_16 = 1,
  R_MIPS_32 = 2,
  R_MIPS_REL32 = 3,
  R_MIPS_26 = 4,
  R_MIPS_HI16 = 5,
  R_MIPS_LO16 = 6,
  R_MIPS_GPREL16 = 7,
  R_MIPS_LITERAL = 8,
  R_MIPS_GOT16 = 9,
  R_MIPS_PC16 = 10,
  R_MIPS_CALL16 = 11,
  R_MIPS_GPREL32 = 12,
  R_MIPS_SHIFT5 = 16,
  R_MIPS_SHIFT6 = 17,
  R_MIPS_64 = 18,
  R_MIPS_GOT_DISP = 19,
  R_MIPS_GOT_PAGE = 20,
  R_MIPS_GOT_OFST = 21,
  R_MIPS_GOT_HI16 = 22,
  R_MIPS_GOT_LO16 = 23,
  R_MIPS_SUB = 24,
  R_MIPS_INSERT_A = 25,
  R_MIPS_INSERT_B = 26,
  R_MIPS_DELETE = 27,
  R_MIPS_HIGHER = 28,
  R_MIPS_HIGHEST = 29,
  R_MIPS_CALL_HI16 = 30,
  R_MIPS_CALL_LO16 = 31,
  R_MIPS_SCN_DISP = 32,
  R_MIPS_REL16 = 33,
  R_MIPS_RELGOT = 36,
  R_MIPS_JALR = 37,
  R_MIPS_TLS_DTPMOD32 = 38,
  R_MIPS_TLS_DTPREL32 = 39,
  R_MIPS_TLS_DTPMOD64 = 40,
  R_MIPS_TLS_DTPREL64 = 41,
  R_MIPS_TLS_GD = 42,
  R_MIPS_TLS_LDM = 43,
  R_MIPS_TLS_DTPREL_HI16 = 44,
  R_MIPS_TLS_DTPREL_LO16 = 45,
  R_MIPS_TLS_GOTTPREL = 46,
  R_MIPS_TLS_TPREL32 = 47,
  R_MIPS_TLS_TPREL64 = 48,
  R_MIPS_TLS_TPREL_HI16 = 49,
  R_MIPS_TLS_TPREL_LO16 = 50,
  R_MIPS_GLOB_DAT = 51,
  R_MIPS_max = 52,
  R_MIPS16_min = 100,
  R_MIPS16_26 = 100,
  R_MIPS16_GPREL = 101,
  R_MIPS16_GOT16 = 102,
  R_MIPS16_CALL16 = 103,
  R_MIPS16_HI16 = 104,
  R_MIPS16_LO16 = 105,
  R_MIPS16_TLS_GD = 106,
  R_MIPS16_TLS_LDM = 107,
  R_MIPS16_TLS_DTPREL_HI16 = 108,
  R_MIPS16_TLS_DTPREL_LO16 = 109,
  R_MIPS16_TLS_GOTTPREL = 110,
  R_MIPS16_TLS_TPREL_HI16 = 111,
  R_MIPS16_TLS_TPREL_LO16 = 112,
  R_MIPS16_max = 113,
  R_MIPS_COPY = 126,
  R_MIPS_JUMP_SLOT = 127,
  R_MICROMIPS_min = 130,
  R_MICROMIPS_26_S1 = 133,
  R_MICROMIPS_HI16 = 134,
  R_MICROMIPS_LO16 = 135,
  R_MICROMIPS_GPREL16 = 136,
  R_MICROMIPS_LITERAL = 137,
  R_MICROMIPS_GOT16 = 138,
  R_MICROMIPS_PC7_S1 = 139,
  R_MICROMIPS_PC10_S1 = 140,
  R_MICROMIPS_PC16_S1 = 141,
  R_MICROMIPS_CALL16 = 142,
  R_MICROMIPS_GOT_DISP = 145,
  R_MICROMIPS_GOT_PAGE = 146,
  R_MICROMIPS_GOT_OFST = 147,
  R_MICROMIPS_GOT_HI16 = 148,
  R_MICROMIPS_GOT_LO16 = 149,
  R_MICROMIPS_SUB = 150,
  R_MICROMIPS_HIGHER = 151,
  R_MICROMIPS_HIGHEST = 152,
  R_MICROMIPS_CALL_HI16 = 153,
  R_MICROMIPS_CALL_LO16 = 154,
  R_MICROMIPS_SCN_DISP = 155,
  R_MICROMIPS_JALR = 156,
  R_MICROMIPS_HI0_LO16 = 157,
  R_MICROMIPS_TLS_GD = 162,
  R_MICROMIPS_TLS_LDM = 163,
  R_MICROMIPS_TLS_DTPREL_HI16 = 164,
  R_MICROMIPS_TLS_DTPREL_LO16 = 165,
  R_MICROMIPS_TLS_GOTTPREL = 166,
  R_MICROMIPS_TLS_TPREL_HI16 = 169,
  R_MICROMIPS_TLS_TPREL_LO16 = 170,
  R_MICROMIPS_GPREL7_S2 = 172,
  R_MICROMIPS_PC23_S2 = 173,
  R_MICROMIPS_max = 174,
  R_MIPS_PC32 = 248,
  R_MIPS_EH = 249,
  R_MIPS_GNU_REL16_S2 = 250,
  R_MIPS_GNU_VTINHERIT = 253,
  R_MIPS_GNU_VTENTRY = 254,
};

// Special symbols of a 64-bit relocation record (r_ssym).
enum mips_special_symbol : unsigned int { RSS_UNDEF = 0, RSS_GP = 1, RSS_GP0 = 2, RSS_LOC = 3 };

// The relocation records of 64-bit files: one symbol, one special symbol
// and three types applied in turn at one place.
struct Elf64_Mips_External_Rel {
  unsigned char r_offset[8];
  unsigned char r_sym[4];
  unsigned char r_ssym[1];
  unsigned char r_type3[1];
  unsigned char r_type2[1];
  unsigned char r_type[1];
};

struct Elf64_Mips_External_Rela {
  unsigned char r_offset[8];
  unsigned char r_sym[4];
  unsigned char r_ssym[1];
  unsigned char r_type3[1];
  unsigned char r_type2[1];
  unsigned char r_type[1];
  unsigned char r_addend[8];
};

struct Elf64_Mips_Internal_Rela {
  std::uint64_t r_offset;
  std::uint32_t r_sym;
  unsigned char r_ssym;
  unsigned char r_type3;
  unsigned char r_type2;
  unsigned char r_type;
  std::int64_t r_addend;
};

#endif
