// ELF constants shared by both classes and every processor.  Data only.
#ifndef ELF_COMMON_H
#define ELF_COMMON_H

// e_ident
#define EI_MAG0 0
#define EI_MAG1 1
#define EI_MAG2 2
#define EI_MAG3 3
#define EI_CLASS 4
#define EI_DATA 5
#define EI_VERSION 6
#define EI_OSABI 7
#define EI_ABIVERSION 8
#define EI_NIDENT 16

#define ELFMAG0 0x7f
#define ELFMAG1 'E'
#define ELFMAG2 'L'
#define ELFMAG3 'F'

#define ELFCLASSNONE 0
#define ELFCLASS32 1
#define ELFCLASS64 2

#define ELFDATANONE 0
#define ELFDATA2LSB 1
#define ELFDATA2MSB 2

#define EV_NONE 0
#define EV_CURRENT 1

#define ELFOSABI_NONE 0
#define ELFOSABI_GNU 3
#define ELFOSABI_FREEBSD 9

// e_type
#define ET_NONE 0
#define ET_REL 1
#define ET_EXEC 2
#define ET_DYN 3
#define ET_CORE 4

// e_machine values the generic code names
#define EM_NONE 0
#define EM_SPARC 2
#define EM_386 3
#define EM_486 6
#define EM_MIPS 8
#define EM_MIPS_RS3_LE 10
#define EM_OLD_SPARCV9 11
#define EM_SPARC32PLUS 18
#define EM_PPC 20
#define EM_PPC64 21
#define EM_SPARCV9 43
#define EM_X86_64 62
#define EM_AARCH64 183

// Section indices as held in host records: the reserved 16-bit values of the
// file are moved to the top of the 32-bit range.
#define SHN_UNDEF 0u
#define SHN_LORESERVE 0xffffff00u
#define SHN_LOPROC 0xffffff00u
#define SHN_BEFORE 0xffffff00u
#define SHN_AFTER 0xffffff01u
#define SHN_HIPROC 0xffffff1fu
#define SHN_ABS 0xfffffff1u
#define SHN_COMMON 0xfffffff2u
#define SHN_XINDEX 0xffffffffu
#define SHN_HIRESERVE 0xffffffffu
// The library's own marker for an index that is not valid.
#define SHN_BAD 0xfffffeffu

// The same reserved values as they stand in a file.
#define SHN_LORESERVE_EXT 0xff00u
#define SHN_XINDEX_EXT 0xffffu

// sh_type
#define SHT_NULL 0
#define SHT_PROGBITS 1
#define SHT_SYMTAB 2
#define SHT_STRTAB 3
#define SHT_RELA 4
#define SHT_HASH 5
#define SHT_DYNAMIC 6
#define SHT_NOTE 7
#define SHT_NOBITS 8
#define SHT_REL 9
#define SHT_SHLIB 10
#define SHT_DYNSYM 11
#define SHT_INIT_ARRAY 14
#define SHT_FINI_ARRAY 15
#define SHT_PREINIT_ARRAY 16
#define SHT_GROUP 17
#define SHT_SYMTAB_SHNDX 18
#define SHT_LOOS 0x60000000u
#define SHT_GNU_ATTRIBUTES 0x6ffffff5u
#define SHT_GNU_HASH 0x6ffffff6u
#define SHT_GNU_LIBLIST 0x6ffffff7u
#define SHT_GNU_verdef 0x6ffffffdu
#define SHT_GNU_verneed 0x6ffffffeu
#define SHT_GNU_versym 0x6fffffffu
#define SHT_HIOS 0x6fffffffu
#define SHT_LOPROC 0x70000000u
#define SHT_HIPROC 0x7fffffffu
#define SHT_LOUSER 0x80000000u
#define SHT_HIUSER 0xffffffffu

// sh_flags
#define SHF_WRITE 0x1u
#define SHF_ALLOC 0x2u
#define SHF_EXECINSTR 0x4u
#define SHF_MERGE 0x10u
#define SHF_STRINGS 0x20u
#define SHF_INFO_LINK 0x40u
#define SHF_LINK_ORDER 0x80u
#define SHF_OS_NONCONFORMING 0x100u
#define SHF_GROUP 0x200u
#define SHF_TLS 0x400u
#define SHF_EXCLUDE 0x80000000u

// group flag word
#define GRP_COMDAT 0x1u

// An e_phnum of PN_XNUM: the real count is the sh_info of section header 0.
#define PN_XNUM 0xffff

// p_type
#define PT_NULL 0
#define PT_LOAD 1
#define PT_DYNAMIC 2
#define PT_INTERP 3
#define PT_NOTE 4
#define PT_SHLIB 5
#define PT_PHDR 6
#define PT_TLS 7
#define PT_GNU_EH_FRAME 0x6474e550
#define PT_GNU_STACK 0x6474e551
#define PT_GNU_RELRO 0x6474e552

// note types: of core files, and of GNU notes in object files
#define NT_PRSTATUS 1
#define NT_FPREGSET 2
#define NT_PRPSINFO 3
#define NT_AUXV 6
#define NT_PSINFO 13
#define NT_WIN32PSTATUS 18
#define NT_FILE 0x46494c45
#define NT_PRXFPREG 0x46e62b7f
#define NT_SIGINFO 0x53494749
#define NT_GNU_BUILD_ID 3

// p_flags
#define PF_X 0x1u
#define PF_W 0x2u
#define PF_R 0x4u

// symbol binding, type and visibility
#define STB_LOCAL 0
#define STB_GLOBAL 1
#define STB_WEAK 2
#define STB_GNU_UNIQUE 10

#define STT_NOTYPE 0
#define STT_OBJECT 1
#define STT_FUNC 2
#define STT_SECTION 3
#define STT_FILE 4
#define STT_COMMON 5
#define STT_TLS 6
#define STT_RELC 8
#define STT_SRELC 9
#define STT_GNU_IFUNC 10

#define STV_DEFAULT 0
#define STV_INTERNAL 1
#define STV_HIDDEN 2
#define STV_PROTECTED 3

#define ELF_ST_BIND(val) (((unsigned int)(val)) >> 4)
#define ELF_ST_TYPE(val) ((val)&0xf)
#define ELF_ST_INFO(bind, type) (((bind) << 4) + ((type)&0xf))
#define ELF_ST_VISIBILITY(v) ((v)&0x3)

// symbol versions
#define VER_DEF_CURRENT 1
#define VER_NEED_CURRENT 1
#define VER_FLG_BASE 0x1
#define VER_FLG_WEAK 0x2
#define VER_NDX_LOCAL 0
#define VER_NDX_GLOBAL 1
#define VERSYM_HIDDEN 0x8000
#define VERSYM_VERSION 0x7fff

// dynamic tags the reading code names
#define DT_NULL 0
#define DT_NEEDED 1
#define DT_STRTAB 5
#define DT_SYMTAB 6
#define DT_SONAME 14

// dynamic tags and flags the sizing of a link's dynamic sections writes
#define DT_HASH 4
#define DT_STRSZ 10
#define DT_SYMENT 11
#define DT_INIT 12
#define DT_FINI 13
#define DT_RPATH 15
#define DT_SYMBOLIC 16
#define DT_BIND_NOW 24
#define DT_INIT_ARRAY 25
#define DT_FINI_ARRAY 26
#define DT_INIT_ARRAYSZ 27
#define DT_FINI_ARRAYSZ 28
#define DT_RUNPATH 29
#define DT_FLAGS 30
#define DT_PREINIT_ARRAY 32
#define DT_PREINIT_ARRAYSZ 33
#define DT_GNU_HASH 0x6ffffef5
#define DT_DEPAUDIT 0x6ffffefb
#define DT_AUDIT 0x6ffffefc
#define DT_VERSYM 0x6ffffff0
#define DT_FLAGS_1 0x6ffffffb
#define DT_VERDEF 0x6ffffffc
#define DT_VERDEFNUM 0x6ffffffd
#define DT_VERNEED 0x6ffffffe
#define DT_VERNEEDNUM 0x6fffffff
#define DT_AUXILIARY 0x7ffffffd
#define DT_FILTER 0x7fffffff
#define DF_SYMBOLIC 0x2
#define DF_BIND_NOW 0x8
#define DF_STATIC_TLS 0x10
#define DF_1_NODELETE 0x8
#define DF_1_INITFIRST 0x20
#define DF_1_NOOPEN 0x40

#endif
