// The body of the class template elfcode<BITS> declared in elfcode.h: the
// record conversions, the recogniser, the relocation reader and the header
// writers of one ELF class.  Only elf32.cpp and elf64.cpp include it; each
// instantiates the template for its class at its end.
#ifndef ELFCODE_IMPL_H
#define ELFCODE_IMPL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "elfcode.h"

// Whether addresses of this target read as signed numbers.
template <int BITS>
bool elfcode<BITS>::sign_extend(const kix *akix) {
  // The choice comes from the back end, not from the file. The readers pass it on for st_value,
  // e_entry, sh_addr, p_vaddr and p_paddr. Relocation offsets are read plainly, without it.
  return get_elf_backend_data(akix)->sign_extend_vma;
}

// ---- symbols ----------------------------------------------------------
template <int BITS>
kix_boolean elfcode<BITS>::swap_symbol_in(kix *akix, const void *psrc, const void *pshn,
                                          Elf_Internal_Sym *dst) {
  const auto *src = static_cast<const typename C::Sym *>(psrc);
  const bool big = elf_header_big(akix);
  // Each multi-byte field is converted from the file's header byte order; st_info and st_other are
  // single bytes and are copied as they stand.
  dst->st_name = static_cast<std::uint32_t>(elf_get(src->st_name, big));
  dst->st_value = elf_get_addr(src->st_value, big, sign_extend(akix));
  dst->st_size = elf_get(src->st_size, big);
  dst->st_info = src->st_info[0];
  dst->st_other = src->st_other[0];
  std::uint32_t shndx = static_cast<std::uint32_t>(elf_get(src->st_shndx, big));
  // The 16-bit field holds the escape value: the real index is in the symbol's entry of the
  // extended index table. Without that entry the section cannot be told, so the call fails and
  // leaves the later fields of dst unset.
  if (shndx == SHN_XINDEX_EXT) {
    if (!pshn) return false;
    // An index from the extended table is a plain section number. It skips the shift below, so
    // section 0xff05 stays 0xff05 and is not mistaken for a reserved index.
    shndx = static_cast<std::uint32_t>(
        elf_get(static_cast<const Elf_External_Sym_Shndx *>(pshn)->est_shndx, big));
  } else if (shndx >= SHN_LORESERVE_EXT) {
    // Reserved indices move to the top of the host range (0xfff1 becomes 0xfffffff1).
    shndx += SHN_LORESERVE - SHN_LORESERVE_EXT;
  }
  dst->st_shndx = shndx;
  // The file record has no such field, so it is cleared here rather than left with whatever the
  // caller's storage held.
  dst->st_target_internal = 0;
  return true;
}

// Reverses swap_symbol_in. Callers that may have more than about 65000 sections must pass an
// extended index slot in shndx, since a number too large for the record aborts when there is none.
template <int BITS>
void elfcode<BITS>::swap_symbol_out(kix *akix, const Elf_Internal_Sym *src, void *cdst, void *shndx) {
  auto *dst = static_cast<typename C::Sym *>(cdst);
  const bool big = elf_header_big(akix);
  elf_put(dst->st_name, src->st_name, big);
  elf_put(dst->st_value, src->st_value, big);
  elf_put(dst->st_size, src->st_size, big);
  dst->st_info[0] = src->st_info;
  dst->st_other[0] = src->st_other;
  // Three ranges meet here. Section 5 is stored as 5; section 0x12345 goes to the extended slot
  // and leaves 0xffff in the record; the reserved host index 0xfffffff1 lies above SHN_BAD and is
  // cut to 0xfff1 by the mask.
  std::uint32_t v = src->st_shndx;
  if (v >= SHN_LORESERVE_EXT && v <= SHN_BAD) {
    // A real section number too large for the 16-bit field.
    if (!shndx) _kix_abort(__FILE__, __LINE__, C::swap_symbol_out_name);
    // The slot is written in this case alone. For other symbols it keeps its old content, so the
    // caller must prepare the table beforehand.
    elf_put(static_cast<Elf_External_Sym_Shndx *>(shndx)->est_shndx, v, big);
    v = SHN_XINDEX_EXT;
  }
  // Reserved host indices drop back to their 16-bit form.
  elf_put(dst->st_shndx, v & 0xffffu, big);
}

// ---- ELF, section and program headers ---------------------------------
template <int BITS>
void elfcode<BITS>::swap_ehdr_in(kix *akix, const typename C::Ehdr *src, Elf_Internal_Ehdr *dst) {
  // The identification bytes have no byte order and are copied singly; the fields after them are
  // converted by the order of the target's headers.
  const bool big = elf_header_big(akix);
  for (int i = 0; i < EI_NIDENT; i++) dst->e_ident[i] = src->e_ident[i];
  dst->e_type = static_cast<std::uint16_t>(elf_get(src->e_type, big));
  dst->e_machine = static_cast<std::uint16_t>(elf_get(src->e_machine, big));
  dst->e_version = static_cast<std::uint32_t>(elf_get(src->e_version, big));
  dst->e_entry = elf_get_addr(src->e_entry, big, sign_extend(akix));
  dst->e_phoff = elf_get(src->e_phoff, big);
  dst->e_shoff = elf_get(src->e_shoff, big);
  dst->e_flags = static_cast<std::uint32_t>(elf_get(src->e_flags, big));
  dst->e_ehsize = static_cast<std::uint32_t>(elf_get(src->e_ehsize, big));
  dst->e_phentsize = static_cast<std::uint32_t>(elf_get(src->e_phentsize, big));
  // This count, e_shnum and e_shstrndx are taken raw, escape values included. object_p replaces
  // the escapes once it has read section header 0.
  dst->e_phnum = static_cast<std::uint32_t>(elf_get(src->e_phnum, big));
  dst->e_shentsize = static_cast<std::uint32_t>(elf_get(src->e_shentsize, big));
  dst->e_shnum = static_cast<std::uint32_t>(elf_get(src->e_shnum, big));
  dst->e_shstrndx = static_cast<std::uint32_t>(elf_get(src->e_shstrndx, big));
}

// The source header keeps its true counts; escapes appear in the external record alone. A caller
// that writes the file must therefore also put the large values into section header 0, as
// write_shdrs_and_ehdr does.
template <int BITS>
void elfcode<BITS>::swap_ehdr_out(kix *akix, const Elf_Internal_Ehdr *src, typename C::Ehdr *dst) {
  const bool big = elf_header_big(akix);
  for (int i = 0; i < EI_NIDENT; i++) dst->e_ident[i] = src->e_ident[i];
  elf_put(dst->e_type, src->e_type, big);
  elf_put(dst->e_machine, src->e_machine, big);
  elf_put(dst->e_version, src->e_version, big);
  elf_put(dst->e_entry, src->e_entry, big);
  elf_put(dst->e_phoff, src->e_phoff, big);
  elf_put(dst->e_shoff, src->e_shoff, big);
  elf_put(dst->e_flags, src->e_flags, big);
  elf_put(dst->e_ehsize, src->e_ehsize, big);
  elf_put(dst->e_phentsize, src->e_phentsize, big);
  // Counts that do not fit go into section header 0.
  elf_put(dst->e_phnum, src->e_phnum >= elf_pn_xnum ? elf_pn_xnum : src->e_phnum, big);
  elf_put(dst->e_shentsize, src->e_shentsize, big);
  // The limit is 0xff00, or 65280: a file of 70000 sections stores 0 here, which object_p takes as
  // a request to look in section header 0.
  elf_put(dst->e_shnum, src->e_shnum >= SHN_LORESERVE_EXT ? 0 : src->e_shnum, big);
  // The string table index uses another escape than the count, because 0 already means that there
  // is no string table.
  elf_put(dst->e_shstrndx, src->e_shstrndx >= SHN_LORESERVE_EXT ? SHN_XINDEX_EXT : src->e_shstrndx, big);
}

// Converts one section header. The address alone may be sign extended; sizes, offsets and flags
// are not.
template <int BITS>
void elfcode<BITS>::swap_shdr_in(kix *akix, const typename C::Shdr *src, Elf_Internal_Shdr *dst) {
  const bool big = elf_header_big(akix);
  dst->sh_name = static_cast<std::uint32_t>(elf_get(src->sh_name, big));
  dst->sh_type = static_cast<std::uint32_t>(elf_get(src->sh_type, big));
  dst->sh_flags = elf_get(src->sh_flags, big);
  dst->sh_addr = elf_get_addr(src->sh_addr, big, sign_extend(akix));
  // The host keeps offsets signed. The relocation readers cast back to unsigned before checking
  // against the file, so an offset with its top bit set is still seen as very large.
  dst->sh_offset = static_cast<std::int64_t>(elf_get(src->sh_offset, big));
  dst->sh_size = elf_get(src->sh_size, big);
  dst->sh_link = static_cast<std::uint32_t>(elf_get(src->sh_link, big));
  dst->sh_info = static_cast<std::uint32_t>(elf_get(src->sh_info, big));
  dst->sh_addralign = elf_get(src->sh_addralign, big);
  dst->sh_entsize = elf_get(src->sh_entsize, big);
  // These two links exist in memory only. They must be cleared here because object_p passes a
  // local header that was not initialised, and checksum_contents decides by testing them for null.
  dst->kix_section = nullptr;
  dst->contents = nullptr;
}

// The in-memory links to the section and its contents have no place in the record and are left
// out. Since the source is const, callers that want changed fields on disk pass an altered copy.
template <int BITS>
void elfcode<BITS>::swap_shdr_out(kix *akix, const Elf_Internal_Shdr *src, typename C::Shdr *dst) {
  const bool big = elf_header_big(akix);
  elf_put(dst->sh_name, src->sh_name, big);
  elf_put(dst->sh_type, src->sh_type, big);
  elf_put(dst->sh_flags, src->sh_flags, big);
  elf_put(dst->sh_addr, src->sh_addr, big);
  elf_put(dst->sh_offset, static_cast<std::uint64_t>(src->sh_offset), big);
  elf_put(dst->sh_size, src->sh_size, big);
  elf_put(dst->sh_link, src->sh_link, big);
  elf_put(dst->sh_info, src->sh_info, big);
  elf_put(dst->sh_addralign, src->sh_addralign, big);
  elf_put(dst->sh_entsize, src->sh_entsize, big);
}

// Both the virtual and the physical address follow the back end's sign rule; offset, sizes and
// alignment are read unsigned.
template <int BITS>
void elfcode<BITS>::swap_phdr_in(kix *akix, const typename C::Phdr *src, Elf_Internal_Phdr *dst) {
  const bool big = elf_header_big(akix);
  const bool sx = sign_extend(akix);
  dst->p_type = static_cast<std::uint32_t>(elf_get(src->p_type, big));
  dst->p_flags = static_cast<std::uint32_t>(elf_get(src->p_flags, big));
  dst->p_offset = elf_get(src->p_offset, big);
  dst->p_vaddr = elf_get_addr(src->p_vaddr, big, sx);
  dst->p_paddr = elf_get_addr(src->p_paddr, big, sx);
  dst->p_filesz = elf_get(src->p_filesz, big);
  dst->p_memsz = elf_get(src->p_memsz, big);
  dst->p_align = elf_get(src->p_align, big);
}

template <int BITS>
void elfcode<BITS>::swap_phdr_out(kix *akix, const Elf_Internal_Phdr *src, typename C::Phdr *dst) {
  const bool big = elf_header_big(akix);
  elf_put(dst->p_type, src->p_type, big);
  elf_put(dst->p_flags, src->p_flags, big);
  elf_put(dst->p_offset, src->p_offset, big);
  elf_put(dst->p_vaddr, src->p_vaddr, big);
  // Some back ends want the physical address stored as zero. The internal header keeps its value,
  // and since write_out_phdrs and checksum_contents both convert through here, the written and the
  // checksummed bytes agree.
  elf_put(dst->p_paddr, get_elf_backend_data(akix)->want_p_paddr_set_to_zero ? 0 : src->p_paddr, big);
  elf_put(dst->p_filesz, src->p_filesz, big);
  elf_put(dst->p_memsz, src->p_memsz, big);
  elf_put(dst->p_align, src->p_align, big);
}

// ---- relocations and dynamic entries ----------------------------------
template <int BITS>
void elfcode<BITS>::swap_reloc_in(kix *akix, const kix_byte *s, Elf_Internal_Rela *dst) {
  // REL records carry no addend. Setting it to zero lets the rest of the reader treat both kinds
  // as an Elf_Internal_Rela; the real addend of such a relocation lies in the bytes it applies to.
  const auto *src = reinterpret_cast<const typename C::Rel *>(s);
  const bool big = elf_header_big(akix);
  dst->r_offset = elf_get(src->r_offset, big);
  dst->r_info = elf_get(src->r_info, big);
  dst->r_addend = 0;
}

// The addend is read as signed, so in the 32-bit class the stored word 0xfffffffc stands for -4.
// r_info stays packed here and is split later.
template <int BITS>
void elfcode<BITS>::swap_reloca_in(kix *akix, const kix_byte *s, Elf_Internal_Rela *dst) {
  const auto *src = reinterpret_cast<const typename C::Rela *>(s);
  const bool big = elf_header_big(akix);
  dst->r_offset = elf_get(src->r_offset, big);
  dst->r_info = elf_get(src->r_info, big);
  dst->r_addend = static_cast<std::int64_t>(elf_get_signed(src->r_addend, big));
}

// The record has no room for r_addend, which is dropped. A non-zero addend must already be in the
// section's contents, or it is lost.
template <int BITS>
void elfcode<BITS>::swap_reloc_out(kix *akix, const Elf_Internal_Rela *src, kix_byte *d) {
  auto *dst = reinterpret_cast<typename C::Rel *>(d);
  const bool big = elf_header_big(akix);
  elf_put(dst->r_offset, src->r_offset, big);
  elf_put(dst->r_info, src->r_info, big);
}

// Writes the three-field record. The cast to unsigned keeps the bit pattern of a negative addend.
template <int BITS>
void elfcode<BITS>::swap_reloca_out(kix *akix, const Elf_Internal_Rela *src, kix_byte *d) {
  auto *dst = reinterpret_cast<typename C::Rela *>(d);
  const bool big = elf_header_big(akix);
  elf_put(dst->r_offset, src->r_offset, big);
  elf_put(dst->r_info, src->r_info, big);
  elf_put(dst->r_addend, static_cast<std::uint64_t>(src->r_addend), big);
}

// The second word may be a number or an address, depending on the tag. It is read as a plain value
// without sign extension, and the caller decides by d_tag what it means.
template <int BITS>
void elfcode<BITS>::swap_dyn_in(kix *akix, const void *p, Elf_Internal_Dyn *dst) {
  const auto *src = static_cast<const typename C::Dyn *>(p);
  const bool big = elf_header_big(akix);
  dst->d_tag = elf_get(src->d_tag, big);
  dst->d_un.d_val = elf_get(src->d_un, big);
}

template <int BITS>
void elfcode<BITS>::swap_dyn_out(kix *akix, const Elf_Internal_Dyn *src, void *p) {
  auto *dst = static_cast<typename C::Dyn *>(p);
  const bool big = elf_header_big(akix);
  elf_put(dst->d_tag, src->d_tag, big);
  elf_put(dst->d_un, src->d_un.d_val, big);
}

// ---- reading relocations --------------------------------------------

// Sets the howto of one relocation through the back end's hooks: RELA
// records prefer elf_info_to_howto, REL records elf_info_to_howto_rel.
template <int BITS>
void elfcode<BITS>::set_howto(kix *akix, arelent *relent, Elf_Internal_Rela *rela, bool is_rela) {
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  // Cleared first so that a back end without either hook leaves a null howto, which write_relocs
  // later refuses. The hooks' results are not looked at here.
  relent->howto = nullptr;
  if (is_rela && ebd->elf_info_to_howto)
    ebd->elf_info_to_howto(akix, relent, rela);
  else if (ebd->elf_info_to_howto_rel)
    ebd->elf_info_to_howto_rel(akix, relent, rela);
  else if (ebd->elf_info_to_howto)
    ebd->elf_info_to_howto(akix, relent, rela);
}

// Reads the records of one REL or RELA header into RELENTS.
template <int BITS>
kix_boolean elfcode<BITS>::slurp_reloc_table_from_section(kix *akix, asection *asect,
                                                          Elf_Internal_Shdr *rel_hdr,
                                                          kix_size_type reloc_count, arelent *relents,
                                                          asymbol **symbols, kix_boolean dynamic) {
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  // The size comes from the file. Checking it against the file first keeps a damaged header from
  // causing a huge allocation.
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(rel_hdr->sh_offset), rel_hdr->sh_size))
    return false;
  // The raw records live in a temporary buffer released on every return; what outlasts the call is
  // written into relents.
  kix_unique_ptr<kix_byte> allocated(static_cast<kix_byte *>(kix_malloc(rel_hdr->sh_size)));
  // An allocation of zero bytes may give null without having failed, so null counts as an error
  // only when something was asked for.
  if (!allocated && rel_hdr->sh_size != 0) return false;
  if (!_kix_elf_seek_to(akix, static_cast<std::uint64_t>(rel_hdr->sh_offset)) ||
      !_kix_elf_read_exact(akix, allocated.get(), rel_hdr->sh_size))
    return false;
  // The entry size, not the section type, tells RELA from REL. Both sizes come from the back end's
  // size table.
  const bool is_rela = rel_hdr->sh_entsize == ebd->s->sizeof_rela;
  KIX_ASSERT(is_rela || rel_hdr->sh_entsize == ebd->s->sizeof_rel);
  const std::size_t entsize = is_rela ? ebd->s->sizeof_rela : ebd->s->sizeof_rel;
  // Records that do not lie whole inside the buffer are not read.
  if (reloc_count > rel_hdr->sh_size / entsize) reloc_count = rel_hdr->sh_size / entsize;
  // The symbol array leaves out the null symbol at ELF index 0, so the highest valid index equals
  // the count: with 10 symbols, index 10 is good and 11 is not.
  const std::uint64_t symcount = dynamic ? akix->dynsymcount : akix->symcount;
  const bool relative_to_section = !dynamic && (akix->flags & (EXEC_P | DYNAMIC)) != 0;
  for (kix_size_type i = 0; i < reloc_count; i++) {
    arelent *relent = &relents[i];
    Elf_Internal_Rela rela;
    const kix_byte *native = allocated.get() + i * entsize;
    // Conversion goes through the back end's size table rather than straight to this template's
    // functions, so a back end with its own record readers is respected.
    if (is_rela)
      ebd->s->swap_reloca_in(akix, native, &rela);
    else
      ebd->s->swap_reloc_in(akix, native, &rela);
    // Relocations of a loaded image are kept relative to their section;
    // dynamic relocations keep absolute addresses.
    relent->address = relative_to_section ? rela.r_offset - asect->vma : rela.r_offset;
    const std::uint64_t s = C::r_sym(rela.r_info);
    // Index 0 means no symbol. The relocation is tied to the absolute section's symbol, which
    // write_relocs turns back into index 0 when it has value 0.
    if (s == 0) {
      relent->sym_ptr_ptr = kix_abs_section_ptr->symbol_ptr_ptr;
    } else if (s > symcount) {
      (*_kix_error_handler)(_("%s(%s): relocation %d has invalid symbol index %ld"), akix->filename,
                            asect->name, static_cast<int>(i), static_cast<long>(s));
      // A bad index is reported but does not fail the section: the record gets the absolute symbol
      // and the loop goes on.
      relent->sym_ptr_ptr = kix_abs_section_ptr->symbol_ptr_ptr;
    } else if (!symbols) {
      // Without the caller's symbols there is nothing to point at.
      relent->sym_ptr_ptr = kix_abs_section_ptr->symbol_ptr_ptr;
    } else {
      // ELF index 5 becomes symbols + 4. The pointer leads into the caller's array, so that array
      // must stay in place as long as the relocations are used.
      relent->sym_ptr_ptr = symbols + s - 1;
    }
    relent->addend = static_cast<kix_vma>(rela.r_addend);
    // Runs last, when address, symbol and addend are filled in, so the back end's hook sees a
    // complete relocation and may adjust it.
    set_howto(akix, relent, &rela, is_rela);
  }
  return true;
}

// A missing header or a zero entry size counts as no records, which avoids a division by zero. A
// trailing partial record is not counted: 100 bytes of 24-byte entries give 4.
template <int BITS>
kix_size_type elfcode<BITS>::header_count(const Elf_Internal_Shdr *hdr) {
  return hdr && hdr->sh_entsize != 0 ? hdr->sh_size / hdr->sh_entsize : 0;
}

template <int BITS>
kix_boolean elfcode<BITS>::slurp_reloc_table(kix *akix, asection *asect, asymbol **symbols,
                                             kix_boolean dynamic) {
  // The result is kept on the section, so a later call returns at once and does not look at its
  // symbols argument. The relocations stay tied to the array given on the first successful call.
  if (asect->relocation) return true;
  kix_elf_section_data *d = elf_section_data(asect);
  Elf_Internal_Shdr *rel_hdr;
  Elf_Internal_Shdr *rel_hdr2;
  kix_size_type reloc_count;
  kix_size_type reloc_count2;
  if (!dynamic) {
    // With nothing to read this is success, yet relocation stays null. Callers must go by the
    // section's count before they use the array.
    if (!(asect->flags & SEC_RELOC) || asect->reloc_count == 0) return true;
    // A section may have a REL and a RELA table at once; either header may be null and then counts
    // as empty.
    rel_hdr = d->rel.hdr;
    reloc_count = header_count(rel_hdr);
    rel_hdr2 = d->rela.hdr;
    reloc_count2 = header_count(rel_hdr2);
    KIX_ASSERT(asect->reloc_count == reloc_count + reloc_count2);
    KIX_ASSERT((rel_hdr && asect->rel_filepos == rel_hdr->sh_offset) ||
               (rel_hdr2 && asect->rel_filepos == rel_hdr2->sh_offset));
    // The records are handed out by the section's count: headers that
    // describe a different number cannot fill the array.
    if (asect->reloc_count != reloc_count + reloc_count2) {
      kix_set_error(kix_error_bad_value);
      return false;
    }
  } else {
    // Here the section is itself the relocation table, so its own header describes the records,
    // and the count comes from its size instead of from reloc_count.
    if (asect->size == 0) return true;
    rel_hdr = &d->this_hdr;
    reloc_count = header_count(rel_hdr);
    rel_hdr2 = nullptr;
    reloc_count2 = 0;
  }
  // Prove the records are in the file before room is made for them.
  if ((rel_hdr &&
       !_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(rel_hdr->sh_offset), rel_hdr->sh_size)) ||
      (rel_hdr2 &&
       !_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(rel_hdr2->sh_offset), rel_hdr2->sh_size)))
    return false;
  const kix_size_type total = reloc_count + reloc_count2;
  // At least one entry is allocated, so an empty table still gives a non-null pointer and is
  // remembered as read. The memory is zeroed because the section reader may take fewer records
  // than were counted.
  auto *relents = static_cast<arelent *>(kix_zalloc2(akix, total ? total : 1, sizeof(arelent)));
  if (!relents) return false;
  if (rel_hdr &&
      !slurp_reloc_table_from_section(akix, asect, rel_hdr, reloc_count, relents, symbols, dynamic))
    return false;
  // The RELA records follow the REL records in the same array: with 3 of the first and 5 of the
  // second, these fill entries 3 to 7.
  if (rel_hdr2 && !slurp_reloc_table_from_section(akix, asect, rel_hdr2, reloc_count2, relents + reloc_count,
                                                  symbols, dynamic))
    return false;
  // Set only after both tables were read, so that a failure cannot leave a half-filled array
  // looking like a finished one.
  asect->relocation = relents;
  return true;
}

// ---- writers ----------------------------------------------------------
template <int BITS>
int elfcode<BITS>::write_out_phdrs(kix *akix, const Elf_Internal_Phdr *phdr, unsigned int count) {
  // Writes at the current file position, so the caller must seek first. Unlike its neighbours it
  // returns 0 for success and -1 for failure.
  for (unsigned int i = 0; i < count; i++) {
    typename C::Phdr ext;
    swap_phdr_out(akix, &phdr[i], &ext);
    if (kix_bwrite(&ext, sizeof ext, akix) != static_cast<file_ptr>(sizeof ext)) return -1;
  }
  return 0;
}

// Writes the ELF header at offset 0, then the whole section header table at e_shoff. The section
// offsets, sizes and counts must be final before this is called.
template <int BITS>
kix_boolean elfcode<BITS>::write_shdrs_and_ehdr(kix *akix) {
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(akix);
  Elf_Internal_Shdr **i_shdrp = elf_elfsections(akix);
  typename C::Ehdr x_ehdr;
  swap_ehdr_out(akix, i_ehdrp, &x_ehdr);
  if (kix_seek(akix, 0, SEEK_SET) != 0 ||
      kix_bwrite(&x_ehdr, sizeof x_ehdr, akix) != static_cast<file_ptr>(sizeof x_ehdr))
    return false;
  // Large counts go into otherwise unused fields of section header 0: 70000 sections leave 0 in
  // the ELF header and 70000 in sh_size. This must come before the conversion loop below, or the
  // old values would be written. object_p reads the same three fields back.
  if (i_ehdrp->e_phnum >= elf_pn_xnum) i_shdrp[0]->sh_info = i_ehdrp->e_phnum;
  if (i_ehdrp->e_shnum >= SHN_LORESERVE_EXT) i_shdrp[0]->sh_size = i_ehdrp->e_shnum;
  if (i_ehdrp->e_shstrndx >= SHN_LORESERVE_EXT) i_shdrp[0]->sh_link = i_ehdrp->e_shstrndx;
  // The table is converted in one block so that a single write puts it out.
  auto *x_shdr =
      static_cast<typename C::Shdr *>(kix_alloc2(akix, i_ehdrp->e_shnum, sizeof(typename C::Shdr)));
  if (!x_shdr) return false;
  for (unsigned int i = 0; i < i_ehdrp->e_shnum; i++) swap_shdr_out(akix, i_shdrp[i], &x_shdr[i]);
  const kix_size_type amt = static_cast<kix_size_type>(i_ehdrp->e_shnum) * sizeof(typename C::Shdr);
  if (!_kix_elf_seek_to(akix, i_ehdrp->e_shoff) ||
      kix_bwrite(x_shdr, amt, akix) != static_cast<file_ptr>(amt))
    return false;
  return true;
}

// Turns one section's relocations into file records held in memory; no file write takes place
// here. The data argument is a failure flag shared between calls: once it is set, further sections
// are skipped.
template <int BITS>
void elfcode<BITS>::write_relocs(kix *akix, asection *sec, void *data) {
  auto *failedp = static_cast<kix_boolean *>(data);
  if (*failedp || !(sec->flags & SEC_RELOC) || sec->reloc_count == 0 || !sec->orelocation) return;
  // Returns nothing, so the void method can set the error, raise the flag and leave in one
  // statement.
  const auto fail = [failedp](kix_error_type error) {
    kix_set_error(error);
    *failedp = true;
  };
  kix_elf_section_data *d = elf_section_data(sec);
  // The RELA header is preferred when both exist, and all relocations of the section go into the
  // one chosen table.
  Elf_Internal_Shdr *rela_hdr = d->rela.hdr ? d->rela.hdr : d->rel.hdr;
  // Section headers are made before relocations are written; without one
  // the relocations would be lost.
  if (!rela_hdr) {
    KIX_FAIL();
    return fail(kix_error_invalid_operation);
  }
  bool use_rela;
  if (rela_hdr->sh_type == SHT_RELA)
    use_rela = true;
  else if (rela_hdr->sh_type == SHT_REL)
    use_rela = false;
  else
    _kix_abort(__FILE__, __LINE__, C::write_relocs_name);
  const kix_size_type record_size = use_rela ? sizeof(typename C::Rela) : sizeof(typename C::Rel);
  // Records are laid out at the header's entry size: any other size would
  // make them overlap or run past the contents.
  if (rela_hdr->sh_entsize != record_size) {
    KIX_FAIL();
    return fail(kix_error_bad_value);
  }
  // The final size is set from the count before allocation: 3 relocations of 24 bytes give 72.
  rela_hdr->sh_size = rela_hdr->sh_entsize * sec->reloc_count;
  auto *contents = static_cast<kix_byte *>(kix_zalloc(akix, rela_hdr->sh_size));
  if (!contents) return fail(kix_error_no_memory);
  // The header holds the records from now on, and checksum_contents takes them from here.
  rela_hdr->contents = contents;

  // A loaded image keeps absolute addresses in its relocations.
  const kix_vma addr_offset = (akix->flags & (EXEC_P | DYNAMIC)) ? sec->vma : 0;
  // Neighbouring relocations often name the same symbol, so the last index found is kept to spare
  // a lookup.
  const asymbol *last_sym = nullptr;
  int last_sym_idx = 0;
  for (unsigned int i = 0; i < sec->reloc_count; i++) {
    arelent *ptr = sec->orelocation[i];
    if (!ptr || !ptr->sym_ptr_ptr || !*ptr->sym_ptr_ptr) return fail(kix_error_invalid_operation);
    const asymbol *sym = *ptr->sym_ptr_ptr;
    int n;
    if (sym == last_sym) {
      n = last_sym_idx;
    } else if (sym->section && kix_is_abs_section(sym->section) && sym->value == 0) {
      // An absolute symbol of value 0 adds nothing, so it needs no entry in the symbol table. This
      // mirrors the reader's treatment of index 0.
      n = 0;
    } else {
      n = _kix_elf_symbol_from_kix_symbol(akix, ptr->sym_ptr_ptr);
      if (n < 0) {
        *failedp = true;
        // The flag is raised without calling fail, so an error code set by the lookup is not
        // overwritten.
        return;
      }
    }
    last_sym = sym;
    last_sym_idx = n;
    // A symbol from a file of another target may bring a relocation kind this format does not
    // know. The relocation is passed on for checking before its howto is tested and its type used
    // below.
    if (sym->the_kix && sym->the_kix->xvec != akix->xvec && !_kix_elf_validate_reloc(akix, ptr)) {
      *failedp = true;
      return;
    }
    // A relocation read through a vector that knows no kinds carries no
    // type: writing one would turn it into a relocation of type 0.
    if (!ptr->howto || _kix_elf_generic_howto_p(ptr->howto)) return fail(kix_error_invalid_operation);
    Elf_Internal_Rela rela;
    // Undoes the subtraction made on reading: in an image whose section starts at 0x400000,
    // address 0x10 is written as 0x400010. In a relocatable file the offset added is 0.
    rela.r_offset = ptr->address + addr_offset;
    rela.r_info = C::r_info(static_cast<std::uint64_t>(n), ptr->howto->type);
    rela.r_addend = static_cast<std::int64_t>(ptr->addend);
    // The index is widened before the multiplication, so the offset is worked out at the full size
    // type.
    kix_byte *dst = contents + static_cast<kix_size_type>(i) * record_size;
    if (use_rela)
      swap_reloca_out(akix, &rela, dst);
    else
      swap_reloc_out(akix, &rela, dst);
  }
}

// Feeds the headers and contents to process in a fixed order: ELF header, program headers, then
// each section header followed by its bytes. Everything is passed in external form, so the host's
// byte order has no influence.
template <int BITS>
kix_boolean elfcode<BITS>::checksum_contents(kix *akix, void (*process)(const void *, std::size_t, void *),
                                             void *arg) {
  // A copy is altered, not the live header. Clearing the two table offsets makes the result
  // independent of where the tables are placed in the file.
  Elf_Internal_Ehdr i_ehdr = *elf_elfheader(akix);
  i_ehdr.e_phoff = 0;
  i_ehdr.e_shoff = 0;
  typename C::Ehdr x_ehdr;
  swap_ehdr_out(akix, &i_ehdr, &x_ehdr);
  process(&x_ehdr, sizeof x_ehdr, arg);
  // The program headers may not be built yet although the count is set; the loop then passes none.
  const Elf_Internal_Phdr *phdr = elf_tdata(akix)->phdr;
  for (unsigned int i = 0; phdr && i < elf_elfheader(akix)->e_phnum; i++) {
    typename C::Phdr x_phdr;
    swap_phdr_out(akix, &phdr[i], &x_phdr);
    process(&x_phdr, sizeof x_phdr, arg);
  }
  for (unsigned int i = 0; i < elf_numsections(akix); i++) {
    // Again a copy, so clearing the file offset does not disturb the header that will be written.
    Elf_Internal_Shdr i_shdr = *elf_elfsections(akix)[i];
    i_shdr.sh_offset = 0;
    typename C::Shdr x_shdr;
    swap_shdr_out(akix, &i_shdr, &x_shdr);
    process(&x_shdr, sizeof x_shdr, arg);
    // Such a section takes no room in the file, and its sh_size describes memory, so there are no
    // bytes to pass.
    if (i_shdr.sh_type == SHT_NOBITS) continue;
    // Bytes are looked for in three places: the header's own contents, as made by write_relocs,
    // then the section's contents, and last the file.
    if (i_shdr.contents) {
      process(i_shdr.contents, i_shdr.sh_size, arg);
    } else if (asection *sec = i_shdr.kix_section) {
      if (sec->contents) {
        process(sec->contents, i_shdr.sh_size, arg);
      } else {
        // The section holds no bytes in memory at this point, so the flag is dropped to have them
        // read from the file.
        sec->flags &= ~SEC_IN_MEMORY;
        kix_byte *raw = nullptr;
        const bool read = kix_malloc_and_get_section(akix, sec, &raw);
        // Takes over the buffer before the result is tested, so it is released whichever way the
        // read went.
        kix_unique_ptr<kix_byte> contents(raw);
        if (read) process(contents.get(), i_shdr.sh_size, arg);
      }
    }
  }
  return true;
}

// ---- object recognition -----------------------------------------------
template <int BITS>
bool elfcode<BITS>::ident_matches(const kix *akix, const unsigned char *ident) {
  if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 ||
      ident[EI_MAG3] != ELFMAG3 || ident[EI_CLASS] != C::elfclass)
    return false;
  // Magic and class alone would fit both the big-endian and the little-endian target. Comparing
  // the header byte order leaves each file to the right one of the pair.
  const kix_endian order = akix->xvec->header_byteorder;
  switch (ident[EI_DATA]) {
    case ELFDATA2LSB:
      return order == KIX_ENDIAN_LITTLE;
    case ELFDATA2MSB:
      return order == KIX_ENDIAN_BIG;
    default:
      return false;
  }
}

// Reports that the file is not of this format. Where object_p returns a bare null instead, the
// error already set by the failed call is kept.
template <int BITS>
const kix_target *elfcode<BITS>::wrong() {
  kix_set_error(kix_error_wrong_format);
  return nullptr;
}

// A back end for EM_NONE takes any machine. The alternative codes count only when non-zero,
// otherwise a file with machine 0 would match a back end that has no alternatives.
template <int BITS>
bool elfcode<BITS>::machine_accepted(const elf_backend_data *ebd, unsigned int machine) {
  if (ebd->elf_machine_code == EM_NONE) return true;
  if (static_cast<int>(machine) == ebd->elf_machine_code) return true;
  if (ebd->elf_machine_alt1 != 0 && static_cast<int>(machine) == ebd->elf_machine_alt1) return true;
  return ebd->elf_machine_alt2 != 0 && static_cast<int>(machine) == ebd->elf_machine_alt2;
}

// Back ends whose sh_link may hold SHN_BEFORE or SHN_AFTER.
template <int BITS>
bool elfcode<BITS>::link_order_machine(int machine) {
  // The caller passes the back end's machine code, not the file's. A generic back end therefore
  // gets no exemption, even for a file of one of these machines.
  switch (machine) {
    case EM_SPARC:
    case EM_386:
    case EM_486:
    case EM_OLD_SPARCV9:
    case EM_SPARC32PLUS:
    case EM_SPARCV9:
    case EM_X86_64:
      return true;
    default:
      return false;
  }
}

// Recognises an object and loads its headers, reading from the current file position. Cheap checks
// on the raw header come first, then section headers, program headers, the building of sections
// and the back end's own hook; each stage relies on the checks before it.
template <int BITS>
const kix_target *elfcode<BITS>::object_p(kix *akix) {
  typename C::Ehdr x_ehdr;
  // A real read error is passed on as it is. A file too short for an ELF header is simply of
  // another format.
  if (kix_bread(&x_ehdr, sizeof x_ehdr, akix) != static_cast<file_ptr>(sizeof x_ehdr)) {
    if (kix_get_error() == kix_error_system_call) return nullptr;
    return wrong();
  }
  const unsigned char *id = x_ehdr.e_ident;
  // Tested on the raw bytes, before any object data is set up, so a foreign file is turned away
  // early.
  if (!ident_matches(akix, id) || id[EI_VERSION] != EV_CURRENT) return wrong();
  const kix_target *target = akix->xvec;

  // Must run before the header is used below: it sets up the object data into which the converted
  // header is stored.
  if (!target->_kix_set_format[kix_object](akix)) return nullptr;
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(akix);
  swap_ehdr_in(akix, &x_ehdr, i_ehdrp);
  const elf_backend_data *ebd = get_elf_backend_data(akix);

  if (i_ehdrp->e_type == ET_CORE) return wrong();
  // A relocatable file is of no use without section headers, whereas an executable or shared
  // object may lack them.
  if (i_ehdrp->e_shoff == 0 && i_ehdrp->e_type == ET_REL) return wrong();
  // The table is read as an array of this class's headers, so the entry size must match. Another
  // size is accepted only when the count is 0.
  if (i_ehdrp->e_shentsize != sizeof(typename C::Shdr)) {
    if (i_ehdrp->e_shnum != 0) return wrong();
  } else if (i_ehdrp->e_shoff == 0 && i_ehdrp->e_shnum != 0) {
    return wrong();
  }
  if (ebd->s->arch_size != C::arch_size) return wrong();
  if (!machine_accepted(ebd, i_ehdrp->e_machine)) return wrong();

  // These flags matter beyond this method: the relocation reader and writer use them to choose
  // between section-relative and absolute addresses.
  if (i_ehdrp->e_type == ET_EXEC)
    akix->flags |= EXEC_P;
  else if (i_ehdrp->e_type == ET_DYN)
    akix->flags |= DYNAMIC;
  // Provisional: the section loop below takes the flag away again when a loaded section does not
  // fit the page grid.
  if (i_ehdrp->e_phnum > 0) akix->flags |= D_PAGED;

  // Sets the architecture with machine 0; the back end's hook near the end can refine it, as
  // mips_elf64_object_p does from e_flags. A failure here is tolerated only for a generic back
  // end.
  if (!kix_default_set_arch_mach(akix, ebd->arch, 0)) {
    if (ebd->elf_machine_code != EM_NONE) return nullptr;
  } else if (ebd->elf_machine_code != EM_NONE && ebd->elf_osabi != ELFOSABI_NONE &&
             ebd->elf_osabi != id[EI_OSABI]) {
    // A back end that names an OS ABI takes only files marked with it; one that names none accepts
    // any marking.
    return wrong();
  }

  Elf_Internal_Shdr i_shdr;
  if (i_ehdrp->e_shoff != 0) {
    typename C::Shdr x_shdr;
    if (!_kix_elf_seek_to(akix, i_ehdrp->e_shoff) || !_kix_elf_read_exact(akix, &x_shdr, sizeof x_shdr))
      return nullptr;
    swap_shdr_in(akix, &x_shdr, &i_shdr);
    if (i_ehdrp->e_shnum == 0) {
      // The real count lives in header 0.
      if (i_shdr.sh_size > UINT32_MAX || i_shdr.sh_size == 0 || i_shdr.sh_size >= SHN_LORESERVE)
        return wrong();
      // The checks above keep the value within 32 bits, so the cast loses nothing.
      i_ehdrp->e_shnum = static_cast<std::uint32_t>(i_shdr.sh_size);
    }
    // The escapes are replaced in the header itself, so from here on it holds true values, the
    // form the writers expect.
    if (i_ehdrp->e_shstrndx == SHN_XINDEX_EXT) i_ehdrp->e_shstrndx = i_shdr.sh_link;
    // If header 0 gives no count, the escape value is kept and taken as the actual number of
    // program headers.
    if (i_ehdrp->e_phnum == elf_pn_xnum && i_shdr.sh_info != 0) i_ehdrp->e_phnum = i_shdr.sh_info;
    if (i_ehdrp->e_shnum != 1) {
      if (i_ehdrp->e_shnum > elf_max_sections) return wrong();
      // Start of the last header: a table at 0x1000 with 5 headers of 64 bytes ends with the one
      // at 0x1100.
      const std::uint64_t where = i_ehdrp->e_shoff + (i_ehdrp->e_shnum - 1) * std::uint64_t{sizeof x_shdr};
      // With at least two headers the sum must be larger than e_shoff; if it is not, it wrapped
      // around 64 bits.
      if (where <= i_ehdrp->e_shoff) return wrong();
      // Prove that the last header lies inside the file before allocating
      // room for all of them.
      if (!_kix_elf_seek_to(akix, where) || !_kix_elf_read_exact(akix, &x_shdr, sizeof x_shdr))
        return nullptr;
      // Back to header 1, since header 0 is already in i_shdr and the loop below starts reading
      // there.
      if (!_kix_elf_seek_to(akix, i_ehdrp->e_shoff + sizeof x_shdr)) return nullptr;
    }
  }

  elf_obj_tdata *t = elf_tdata(akix);
  if (i_ehdrp->e_shnum != 0) {
    const unsigned int num = i_ehdrp->e_shnum;
    auto *i_shdrp = static_cast<Elf_Internal_Shdr *>(kix_alloc2(akix, num, sizeof(Elf_Internal_Shdr)));
    t->elf_sect_ptr = static_cast<Elf_Internal_Shdr **>(kix_alloc2(akix, num, sizeof(Elf_Internal_Shdr *)));
    t->shdr_busy = static_cast<unsigned char *>(kix_zalloc(akix, num));
    if (!i_shdrp || !t->elf_sect_ptr || !t->shdr_busy) return nullptr;
    t->num_elf_sections = num;
    // The headers lie in one block, but the rest of the code reaches them through this table of
    // pointers.
    for (unsigned int i = 0; i < num; i++) t->elf_sect_ptr[i] = &i_shdrp[i];
    // i_shdr is filled at this point: the earlier checks refuse a non-zero count together with a
    // zero e_shoff.
    i_shdrp[0] = i_shdr;
    // The headers are read a few kilobytes at a time.  A short read ends
    // the loop at the first header it did not bring in whole, after the
    // headers before it were checked, as reading them one by one would.
    constexpr unsigned int piece = 4096 / sizeof(typename C::Shdr);
    // With 64-byte headers a piece holds 64 of them, so a file of 200 sections reads the remaining
    // 199 as 64, 64, 64 and 7.
    typename C::Shdr x_shdrs[piece];
    for (unsigned int i = 1; i < num;) {
      const unsigned int want = num - i < piece ? num - i : piece;
      const file_ptr got = kix_bread(x_shdrs, want * sizeof x_shdrs[0], akix);
      // A read error gives a negative result and counts as no headers; a header cut off in the
      // middle is rounded away.
      const unsigned int whole = got > 0 ? static_cast<unsigned int>(got / sizeof x_shdrs[0]) : 0;
      for (unsigned int k = 0; k < whole; k++, i++) {
        Elf_Internal_Shdr *h = &i_shdrp[i];
        swap_shdr_in(akix, &x_shdrs[k], h);
        // Links are checked against the count before sections are built from them. The two special
        // values that order a section before or after all others are let through for the machines
        // that use them.
        if (h->sh_link >= num) {
          const bool before_after = h->sh_link == SHN_LORESERVE_EXT || h->sh_link == SHN_LORESERVE_EXT + 1;
          if (!(before_after && link_order_machine(ebd->elf_machine_code))) return wrong();
        }
        // sh_info is a section index only for relocation sections and those flagged so. Elsewhere
        // it can mean something else, such as a symbol count, and must not be tested against the
        // number of sections.
        if (((h->sh_flags & SHF_INFO_LINK) || h->sh_type == SHT_RELA || h->sh_type == SHT_REL) &&
            h->sh_info >= num)
          return wrong();
        // A loadable section off the page grid cannot be demand paged.
        if (h->sh_size != 0 && (h->sh_flags & SHF_ALLOC) && h->sh_type != SHT_NOBITS &&
            ebd->minpagesize != 0 &&
            (h->sh_addr - static_cast<std::uint64_t>(h->sh_offset)) % ebd->minpagesize != 0)
          akix->flags &= ~D_PAGED;
      }
      if (whole < want) return nullptr;
    }
    if (i_ehdrp->e_shstrndx >= t->num_elf_sections) {
      (*_kix_error_handler)("warning: %s has a corrupt string table index - ignoring", akix->filename);
      // The file is still accepted, but with no string table the step that builds sections from
      // the headers is skipped.
      i_ehdrp->e_shstrndx = SHN_UNDEF;
    }
  } else if (i_ehdrp->e_shstrndx != SHN_UNDEF) {
    // A string table index without any section headers contradicts itself.
    return wrong();
  }

  if (i_ehdrp->e_phnum == 0) {
    t->phdr = nullptr;
  } else {
    if (i_ehdrp->e_phnum > elf_max_phdrs) return wrong();
    // The count is multiplied in 64 bits and the whole table checked against the file before
    // memory is taken for it.
    if (!_kix_elf_data_in_file(akix, i_ehdrp->e_phoff,
                               std::uint64_t{i_ehdrp->e_phnum} * sizeof(typename C::Phdr)))
      return nullptr;
    t->phdr = static_cast<Elf_Internal_Phdr *>(kix_alloc2(akix, i_ehdrp->e_phnum, sizeof(Elf_Internal_Phdr)));
    if (!t->phdr || !_kix_elf_seek_to(akix, i_ehdrp->e_phoff)) return nullptr;
    for (unsigned int i = 0; i < i_ehdrp->e_phnum; i++) {
      typename C::Phdr x_phdr;
      if (!_kix_elf_read_exact(akix, &x_phdr, sizeof x_phdr)) return nullptr;
      swap_phdr_in(akix, &x_phdr, &t->phdr[i]);
    }
  }

  // Building sections needs the string table for their names. The loop starts at 1 because header
  // 0 describes no section.
  if (i_ehdrp->e_shstrndx != 0 && i_ehdrp->e_shoff != 0) {
    for (unsigned int i = 1; i < t->num_elf_sections; i++)
      if (!kix_section_from_shdr(akix, i)) return nullptr;
    if (!_kix_elf_setup_sections(akix)) return wrong();
  }

  // Called once headers and sections are in place, so the hook can use both. If it refuses, the
  // file is treated as another format.
  if (ebd->elf_backend_object_p && !ebd->elf_backend_object_p(akix)) return wrong();

  kix_set_start_address(akix, i_ehdrp->e_entry);

  // Relocations of debugging sections are debugging data too.
  for (asection *s = akix->sections; s; s = s->next) {
    // This pass comes after all sections exist, because the target of a relocation section may
    // stand later in the list. An sh_info of 0 names no target and is passed over.
    const Elf_Internal_Shdr *h = &elf_section_data(s)->this_hdr;
    if ((h->sh_type == SHT_REL || h->sh_type == SHT_RELA) && h->sh_info != 0) {
      asection *target_sec = kix_section_from_elf_index(akix, h->sh_info);
      if (target_sec && (target_sec->flags & SEC_DEBUGGING)) s->flags |= SEC_DEBUGGING;
    }
  }
  return akix->xvec;
}

#endif
