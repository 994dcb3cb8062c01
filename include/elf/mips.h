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

// sh_flags
#define SHF_MIPS_GPREL 0x10000000u
#define SHF_MIPS_NOSTRIP 0x08000000u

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

#endif
