// On-disk ELF records: byte arrays in the file's byte order.  Data only.
#ifndef ELF_EXTERNAL_H
#define ELF_EXTERNAL_H

// Gives ELF records the exact byte layout they have in a file, so a buffer can be viewed through
// these structs and each field converted according to its array width. Character arrays have
// alignment 1, so a record can start at any address and its members follow one another without
// gaps. Records that differ by class come in a 32-bit and a 64-bit form; the version, note and
// extended-index records serve both. A multi-byte field is not a usable number until it is
// assembled in the order named by e_ident[EI_DATA]. Member order and width are the file format
// itself, so changing either misreads every later field.
struct Elf32_External_Ehdr {
  unsigned char e_ident[16];
  unsigned char e_type[2];
  unsigned char e_machine[2];
  unsigned char e_version[4];
  unsigned char e_entry[4];
  unsigned char e_phoff[4];
  unsigned char e_shoff[4];
  unsigned char e_flags[4];
  unsigned char e_ehsize[2];
  unsigned char e_phentsize[2];
  unsigned char e_phnum[2];
  unsigned char e_shentsize[2];
  unsigned char e_shnum[2];
  unsigned char e_shstrndx[2];
};

struct Elf64_External_Ehdr {
  unsigned char e_ident[16];
  unsigned char e_type[2];
  unsigned char e_machine[2];
  unsigned char e_version[4];
  unsigned char e_entry[8];
  unsigned char e_phoff[8];
  unsigned char e_shoff[8];
  unsigned char e_flags[4];
  unsigned char e_ehsize[2];
  unsigned char e_phentsize[2];
  unsigned char e_phnum[2];
  unsigned char e_shentsize[2];
  unsigned char e_shnum[2];
  unsigned char e_shstrndx[2];
};

struct Elf32_External_Shdr {
  unsigned char sh_name[4];
  unsigned char sh_type[4];
  unsigned char sh_flags[4];
  unsigned char sh_addr[4];
  unsigned char sh_offset[4];
  unsigned char sh_size[4];
  unsigned char sh_link[4];
  unsigned char sh_info[4];
  unsigned char sh_addralign[4];
  unsigned char sh_entsize[4];
};

struct Elf64_External_Shdr {
  unsigned char sh_name[4];
  unsigned char sh_type[4];
  unsigned char sh_flags[8];
  unsigned char sh_addr[8];
  unsigned char sh_offset[8];
  unsigned char sh_size[8];
  unsigned char sh_link[4];
  unsigned char sh_info[4];
  unsigned char sh_addralign[8];
  unsigned char sh_entsize[8];
};

struct Elf32_External_Phdr {
  unsigned char p_type[4];
  unsigned char p_offset[4];
  unsigned char p_vaddr[4];
  unsigned char p_paddr[4];
  unsigned char p_filesz[4];
  unsigned char p_memsz[4];
  unsigned char p_flags[4];
  unsigned char p_align[4];
};

struct Elf64_External_Phdr {
  unsigned char p_type[4];
  // Second here but seventh in the 32-bit form: after the 4-byte p_type it brings p_offset to byte
  // 8, so the 8-byte fields fall on multiples of 8.
  unsigned char p_flags[4];
  unsigned char p_offset[8];
  unsigned char p_vaddr[8];
  unsigned char p_paddr[8];
  unsigned char p_filesz[8];
  unsigned char p_memsz[8];
  unsigned char p_align[8];
};

struct Elf32_External_Sym {
  unsigned char st_name[4];
  unsigned char st_value[4];
  unsigned char st_size[4];
  unsigned char st_info[1];
  unsigned char st_other[1];
  // Two bytes cannot hold a large section index; the value 0xffff (SHN_XINDEX_EXT) means the real
  // one is in the Elf_External_Sym_Shndx entry at the same position as this symbol.
  unsigned char st_shndx[2];
};

struct Elf64_External_Sym {
  unsigned char st_name[4];
  unsigned char st_info[1];
  unsigned char st_other[1];
  unsigned char st_shndx[2];
  unsigned char st_value[8];
  unsigned char st_size[8];
};

struct Elf_External_Sym_Shndx {
  unsigned char est_shndx[4];
};

struct Elf32_External_Rel {
  unsigned char r_offset[4];
  // Packs two values: the symbol index in the upper 24 bits and the type in the low 8, so
  // 0x00000502 is symbol 5, type 2.
  unsigned char r_info[4];
};

struct Elf32_External_Rela {
  unsigned char r_offset[4];
  unsigned char r_info[4];
  unsigned char r_addend[4];
};

struct Elf64_External_Rel {
  unsigned char r_offset[8];
  unsigned char r_info[8];
};

struct Elf64_External_Rela {
  unsigned char r_offset[8];
  unsigned char r_info[8];
  unsigned char r_addend[8];
};

struct Elf32_External_Dyn {
  unsigned char d_tag[4];
  unsigned char d_un[4];
};

struct Elf64_External_Dyn {
  unsigned char d_tag[8];
  unsigned char d_un[8];
};

struct Elf_External_Verdef {
  unsigned char vd_version[2];
  unsigned char vd_flags[2];
  unsigned char vd_ndx[2];
  unsigned char vd_cnt[2];
  unsigned char vd_hash[4];
  // Counted in bytes from the start of this Verdef, as is vd_next, not from the start of the
  // section; a vd_next of 0 ends the chain.
  unsigned char vd_aux[4];
  unsigned char vd_next[4];
};

struct Elf_External_Verdaux {
  unsigned char vda_name[4];
  unsigned char vda_next[4];
};

struct Elf_External_Verneed {
  unsigned char vn_version[2];
  unsigned char vn_cnt[2];
  unsigned char vn_file[4];
  unsigned char vn_aux[4];
  unsigned char vn_next[4];
};

struct Elf_External_Vernaux {
  unsigned char vna_hash[4];
  unsigned char vna_flags[2];
  unsigned char vna_other[2];
  unsigned char vna_name[4];
  unsigned char vna_next[4];
};

struct Elf_External_Versym {
  unsigned char vs_vers[2];
};

// The three words of a note header and the first byte of its name.
struct Elf_External_Note {
  unsigned char namesz[4];
  unsigned char descsz[4];
  unsigned char type[4];
  // Stands for namesz bytes, so the header proper is 12 bytes while sizeof gives 13; step by the
  // offset of name, not by sizeof.
  char name[1];
};

static_assert(sizeof(Elf32_External_Ehdr) == 52 && sizeof(Elf64_External_Ehdr) == 64);
static_assert(sizeof(Elf32_External_Shdr) == 40 && sizeof(Elf64_External_Shdr) == 64);
static_assert(sizeof(Elf32_External_Phdr) == 32 && sizeof(Elf64_External_Phdr) == 56);
static_assert(sizeof(Elf32_External_Sym) == 16 && sizeof(Elf64_External_Sym) == 24);
static_assert(sizeof(Elf_External_Verdef) == 20 && sizeof(Elf_External_Verneed) == 16);
static_assert(sizeof(Elf_External_Vernaux) == 16 && sizeof(Elf_External_Verdaux) == 8);

#endif
