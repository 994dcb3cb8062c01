// The class-dependent ELF code: one class template over the record layouts
// of an ELF class.  This header declares it; elfcode-impl.h holds its body,
// which elf32.cpp and elf64.cpp instantiate explicitly, one class each.
#ifndef ELFCODE_H
#define ELFCODE_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "elf-kix.h"

// ---------------------------------------------------------------------------
// Field access.  Every field is a fixed-size byte array of an external record
// that the caller holds in full, so the field's own size bounds the read.
// Fields are 1, 2, 4 or 8 bytes: one load, byte-swapped when the file's
// order is not the host's.
template <std::size_t N>
inline std::uint64_t elf_get(const unsigned char (&f)[N], bool big) {
  static_assert(N == 1 || N == 2 || N == 4 || N == 8, "ELF fields are 1, 2, 4 or 8 bytes");
  if constexpr (N == 1) {
    return f[0];
  } else {
    using word =
        std::conditional_t<N == 2, std::uint16_t, std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>;
    word v;
    std::memcpy(&v, f, N);
    if (big != (std::endian::native == std::endian::big)) {
      if constexpr (N == 2)
        v = __builtin_bswap16(v);
      else if constexpr (N == 4)
        v = __builtin_bswap32(v);
      else
        v = __builtin_bswap64(v);
    }
    return v;
  }
}

template <std::size_t N>
inline std::uint64_t elf_get_signed(const unsigned char (&f)[N], bool big) {
  std::uint64_t v = elf_get(f, big);
  if constexpr (N < 8) {
    const std::uint64_t sign = std::uint64_t{1} << (N * 8 - 1);
    v = (v ^ sign) - sign;
  }
  return v;
}

template <std::size_t N>
inline void elf_put(unsigned char (&f)[N], std::uint64_t v, bool big) {
  kix_put_bits(v, f, N * 8, big);
}

// An address field: sign-extended when the back end asks for it.
template <std::size_t N>
inline std::uint64_t elf_get_addr(const unsigned char (&f)[N], bool big, bool sign_extend) {
  return sign_extend ? elf_get_signed(f, big) : elf_get(f, big);
}

inline bool elf_header_big(const kix *akix) {
  return akix->xvec->header_byteorder == KIX_ENDIAN_BIG;
}

// ---------------------------------------------------------------------------
// Record layouts of the two classes.
template <int BITS>
struct elf_class;

template <>
struct elf_class<32> {
  using Ehdr = Elf32_External_Ehdr;
  using Shdr = Elf32_External_Shdr;
  using Phdr = Elf32_External_Phdr;
  using Sym = Elf32_External_Sym;
  using Rel = Elf32_External_Rel;
  using Rela = Elf32_External_Rela;
  using Dyn = Elf32_External_Dyn;
  static constexpr unsigned elfclass = ELFCLASS32;
  static constexpr unsigned arch_size = 32;
  // Tables in the file are aligned to 4 bytes.
  static constexpr unsigned log_file_align = 2;
  static constexpr const char *swap_symbol_out_name = "kix_elf32_swap_symbol_out";
  static constexpr const char *write_relocs_name = "kix_elf32_write_relocs";
  static constexpr std::uint64_t r_info(std::uint64_t s, std::uint64_t t) { return elf32_r_info(s, t); }
  static constexpr std::uint64_t r_sym(std::uint64_t info) { return elf32_r_sym(info); }
};

template <>
struct elf_class<64> {
  using Ehdr = Elf64_External_Ehdr;
  using Shdr = Elf64_External_Shdr;
  using Phdr = Elf64_External_Phdr;
  using Sym = Elf64_External_Sym;
  using Rel = Elf64_External_Rel;
  using Rela = Elf64_External_Rela;
  using Dyn = Elf64_External_Dyn;
  static constexpr unsigned elfclass = ELFCLASS64;
  static constexpr unsigned arch_size = 64;
  // Tables in the file are aligned to 8 bytes.
  static constexpr unsigned log_file_align = 3;
  static constexpr const char *swap_symbol_out_name = "kix_elf64_swap_symbol_out";
  static constexpr const char *write_relocs_name = "kix_elf64_write_relocs";
  static constexpr std::uint64_t r_info(std::uint64_t s, std::uint64_t t) { return elf64_r_info(s, t); }
  static constexpr std::uint64_t r_sym(std::uint64_t info) { return elf64_r_sym(info); }
};

// The e_phnum value that says the real program header count is in the
// sh_info of section header 0.
constexpr std::uint32_t elf_pn_xnum = 0xffff;

// Largest section count whose host header table size fits in 32 bits, the
// same in both classes.
constexpr std::uint64_t elf_max_sections = 59652323;
// Largest program header count likewise (the core check's cap).
constexpr std::uint64_t elf_max_phdrs = 76695844;

// The operations of one class.  The public per-class names (kix_elf32_...,
// kix_elf64_...) forward to these; the ELF, section and program header
// functions also serve the core-file reader.
template <int BITS>
struct elfcode {
  using C = elf_class<BITS>;

  // Record conversion: "in" reads a file record into a host record, "out"
  // writes a host record into a file record; none of them does I/O.
  static kix_boolean swap_symbol_in(kix *akix, const void *psrc, const void *pshn, Elf_Internal_Sym *dst);
  static void swap_symbol_out(kix *akix, const Elf_Internal_Sym *src, void *cdst, void *shndx);
  static void swap_ehdr_in(kix *akix, const typename C::Ehdr *src, Elf_Internal_Ehdr *dst);
  static void swap_ehdr_out(kix *akix, const Elf_Internal_Ehdr *src, typename C::Ehdr *dst);
  static void swap_shdr_in(kix *akix, const typename C::Shdr *src, Elf_Internal_Shdr *dst);
  static void swap_shdr_out(kix *akix, const Elf_Internal_Shdr *src, typename C::Shdr *dst);
  static void swap_phdr_in(kix *akix, const typename C::Phdr *src, Elf_Internal_Phdr *dst);
  static void swap_phdr_out(kix *akix, const Elf_Internal_Phdr *src, typename C::Phdr *dst);
  static void swap_reloc_in(kix *akix, const kix_byte *s, Elf_Internal_Rela *dst);
  static void swap_reloca_in(kix *akix, const kix_byte *s, Elf_Internal_Rela *dst);
  static void swap_reloc_out(kix *akix, const Elf_Internal_Rela *src, kix_byte *d);
  static void swap_reloca_out(kix *akix, const Elf_Internal_Rela *src, kix_byte *d);
  static void swap_dyn_in(kix *akix, const void *p, Elf_Internal_Dyn *dst);
  static void swap_dyn_out(kix *akix, const Elf_Internal_Dyn *src, void *p);

  // Reading: the recogniser and the relocations of a section.
  static const kix_target *object_p(kix *akix);
  static kix_boolean slurp_reloc_table(kix *akix, asection *asect, asymbol **symbols, kix_boolean dynamic);
  // Whether an identification has the ELF magic, this class and the byte
  // order of AKIX's target; the object and core recognisers both start here.
  static bool ident_matches(const kix *akix, const unsigned char *ident);

  // Writing the headers, and the checksum over a file's headers and contents.
  static int write_out_phdrs(kix *akix, const Elf_Internal_Phdr *phdr, unsigned int count);
  static kix_boolean write_shdrs_and_ehdr(kix *akix);
  static kix_boolean checksum_contents(kix *akix, void (*process)(const void *, std::size_t, void *),
                                       void *arg);
  // Writes a section's output relocations into the contents of its REL or
  // RELA header; DATA points at the failure flag shared by all sections.
  static void write_relocs(kix *akix, asection *sec, void *data);

 private:
  static bool sign_extend(const kix *akix);
  static void set_howto(kix *akix, arelent *relent, Elf_Internal_Rela *rela, bool is_rela);
  static kix_boolean slurp_reloc_table_from_section(kix *akix, asection *asect, Elf_Internal_Shdr *rel_hdr,
                                                    kix_size_type reloc_count, arelent *relents,
                                                    asymbol **symbols, kix_boolean dynamic);
  static kix_size_type header_count(const Elf_Internal_Shdr *hdr);
  static const kix_target *wrong();
  static bool machine_accepted(const elf_backend_data *ebd, unsigned int machine);
  static bool link_order_machine(int machine);
};

// Instantiated once each, in elf32.cpp and elf64.cpp.
extern template struct elfcode<32>;
extern template struct elfcode<64>;

#endif
