// Host forms of the ELF records: one form wide enough for both classes.
// Data only.  Addresses, sizes and offsets are 64-bit whatever the class.
#ifndef ELF_INTERNAL_H
#define ELF_INTERNAL_H

#include <cstdint>

struct kix;
struct kix_section;

struct Elf_Internal_Ehdr {
  unsigned char e_ident[16];
  std::uint64_t e_entry;
  std::uint64_t e_phoff;
  std::uint64_t e_shoff;
  std::uint32_t e_version;
  std::uint32_t e_flags;
  std::uint16_t e_type;
  std::uint16_t e_machine;
  // 32 bits each, so that counts extended through section header 0 fit.
  std::uint32_t e_ehsize;
  std::uint32_t e_phentsize;
  std::uint32_t e_phnum;
  std::uint32_t e_shentsize;
  std::uint32_t e_shnum;
  std::uint32_t e_shstrndx;
};

struct Elf_Internal_Shdr {
  std::uint32_t sh_name;
  std::uint32_t sh_type;
  std::uint64_t sh_flags;
  std::uint64_t sh_addr;
  std::int64_t sh_offset;
  std::uint64_t sh_size;
  std::uint32_t sh_link;
  std::uint32_t sh_info;
  std::uint64_t sh_addralign;
  std::uint64_t sh_entsize;
  // Host only: the library section made from this header, and the loaded
  // bytes of the section (the string-table cache).
  ::kix_section *kix_section;
  unsigned char *contents;
};

struct Elf_Internal_Phdr {
  std::uint32_t p_type;
  std::uint32_t p_flags;
  std::uint64_t p_offset;
  std::uint64_t p_vaddr;
  std::uint64_t p_paddr;
  std::uint64_t p_filesz;
  std::uint64_t p_memsz;
  std::uint64_t p_align;
};

struct Elf_Internal_Sym {
  std::uint64_t st_value;
  std::uint64_t st_size;
  std::uint32_t st_name;
  unsigned char st_info;
  unsigned char st_other;
  unsigned char st_target_internal;  // the back end's own; 0 when read
  std::uint32_t st_shndx;
};

struct Elf_Internal_Rela {
  std::uint64_t r_offset;
  std::uint64_t r_info;
  std::int64_t r_addend;
};

struct Elf_Internal_Dyn {
  std::uint64_t d_tag;
  union {
    std::uint64_t d_val;
    std::uint64_t d_ptr;
  } d_un;
};

struct Elf_Internal_Verdaux {
  std::uint32_t vda_name;
  std::uint32_t vda_next;
  const char *vda_nodename;
  Elf_Internal_Verdaux *vda_nextptr;
};

struct Elf_Internal_Verdef {
  std::uint16_t vd_version;
  std::uint16_t vd_flags;
  std::uint16_t vd_ndx;
  std::uint16_t vd_cnt;
  std::uint32_t vd_hash;
  std::uint32_t vd_aux;
  std::uint32_t vd_next;
  kix *vd_kix;
  const char *vd_nodename;
  Elf_Internal_Verdef *vd_nextdef;
  Elf_Internal_Verdaux *vd_auxptr;
  unsigned int vd_exp_refno;
};

struct Elf_Internal_Vernaux {
  std::uint32_t vna_hash;
  std::uint16_t vna_flags;
  std::uint16_t vna_other;
  std::uint32_t vna_name;
  std::uint32_t vna_next;
  const char *vna_nodename;
  Elf_Internal_Vernaux *vna_nextptr;
};

struct Elf_Internal_Verneed {
  std::uint16_t vn_version;
  std::uint16_t vn_cnt;
  std::uint32_t vn_file;
  std::uint32_t vn_aux;
  std::uint32_t vn_next;
  kix *vn_kix;
  const char *vn_filename;
  Elf_Internal_Vernaux *vn_auxptr;
  Elf_Internal_Verneed *vn_nextref;
};

struct Elf_Internal_Versym {
  std::uint16_t vs_vers;  // bit 15: hidden; the rest: the version index
};

struct Elf_Internal_Note {
  std::uint32_t namesz;
  std::uint32_t descsz;
  std::uint32_t type;
  char *namedata;
  char *descdata;
  std::int64_t descpos;
};

// One entry of a loaded SHT_GROUP section: entry 0 holds the group flags,
// the others point at the member section headers.
union Elf_Internal_Group {
  Elf_Internal_Shdr *shdr;
  unsigned int flags;
};

#endif
