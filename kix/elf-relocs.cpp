// Relocation entries of the ELF vectors: upper bounds and canonical tables
// of section and dynamic relocations, and the small relocation routines
// that ELF back ends share.  The records themselves are read by the
// per-class reader (elfcode.h).
#include <climits>
#include <initializer_list>

#include "elf-kix.h"

namespace {

long pointer_bytes(kix_size_type count) {
  if (count > static_cast<kix_size_type>(LONG_MAX) / sizeof(arelent *) - 1) {
    kix_set_error(kix_error_file_too_big);
    return -1;
  }
  return static_cast<long>((count + 1) * sizeof(arelent *));
}

// A dynamic relocation section: its own header is REL or RELA and links to
// the dynamic symbol table.
bool is_dynamic_reloc_section(kix *akix, const asection *s) {
  const Elf_Internal_Shdr *hdr = &elf_section_data(s)->this_hdr;
  return hdr->sh_link == elf_dynsymtab(akix) && (hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA);
}

// Records of a dynamic relocation section; never more than its header
// describes, which is what the reader reads.
kix_size_type dynamic_reloc_count(const asection *s) {
  const Elf_Internal_Shdr *hdr = &elf_section_data(s)->this_hdr;
  if (hdr->sh_entsize == 0) return 0;
  const kix_size_type size = s->size < hdr->sh_size ? s->size : hdr->sh_size;
  return size / hdr->sh_entsize;
}

}  // namespace

kix_boolean _kix_elf_reloc_records_in_file(kix *akix, asection *asect) {
  // A count taken from a damaged header could ask the caller for more
  // memory than the file could ever fill: the records must be in the file.
  if (asect->reloc_count == 0 || !asect->used_by_kix) return true;
  const kix_elf_section_data *d = elf_section_data(asect);
  for (const Elf_Internal_Shdr *h : {d->rel.hdr, d->rela.hdr})
    if (h && !_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(h->sh_offset), h->sh_size)) return false;
  return true;
}

long _kix_elf_get_reloc_upper_bound(kix *akix, asection *asect) {
  if (!_kix_elf_reloc_records_in_file(akix, asect)) return -1;
  return pointer_bytes(asect->reloc_count);
}

long _kix_elf_canonicalize_reloc(kix *akix, asection *section, arelent **relptr, asymbol **symbols) {
  if (!get_elf_backend_data(akix)->s->slurp_reloc_table(akix, section, symbols, false)) return -1;
  arelent *tblptr = section->relocation;
  for (unsigned int i = 0; i < section->reloc_count; i++) *relptr++ = tblptr++;
  *relptr = nullptr;
  return section->reloc_count;
}

long _kix_elf_get_dynamic_reloc_upper_bound(kix *akix) {
  if (elf_dynsymtab(akix) == 0) {
    kix_set_error(kix_error_invalid_operation);
    return -1;
  }
  kix_size_type count = 0;
  for (asection *s = akix->sections; s; s = s->next)
    if (is_dynamic_reloc_section(akix, s)) count += dynamic_reloc_count(s);
  return pointer_bytes(count);
}

long _kix_elf_canonicalize_dynamic_reloc(kix *akix, arelent **storage, asymbol **syms) {
  if (elf_dynsymtab(akix) == 0) {
    kix_set_error(kix_error_invalid_operation);
    return -1;
  }
  const auto slurp = get_elf_backend_data(akix)->s->slurp_reloc_table;
  long ret = 0;
  for (asection *s = akix->sections; s; s = s->next) {
    if (!is_dynamic_reloc_section(akix, s)) continue;
    if (!slurp(akix, s, syms, true)) return -1;
    // A section without records keeps no array.
    if (!s->relocation) continue;
    const kix_size_type count = dynamic_reloc_count(s);
    for (kix_size_type i = 0; i < count; i++) *storage++ = s->relocation + i;
    ret += static_cast<long>(count);
  }
  *storage = nullptr;
  return ret;
}

kix_reloc_status_type kix_elf_generic_reloc(kix *, arelent *reloc_entry, asymbol *symbol, void *,
                                            asection *input_section, kix *output_kix, char **) {
  // A relocatable link moves the place with its section; the symbol's part
  // is left for the final link.
  if (output_kix && !(symbol->flags & KIX_SYM_SECTION_SYM) &&
      (!reloc_entry->howto->partial_inplace || reloc_entry->addend == 0)) {
    reloc_entry->address += input_section->output_offset;
    return kix_reloc_ok;
  }
  return kix_reloc_continue;
}

void _kix_elf_no_info_to_howto(kix *, arelent *, Elf_Internal_Rela *) {
  _kix_abort(__FILE__, __LINE__, "_kix_elf_no_info_to_howto");
}

namespace {

kix_reloc_code_real_type pcrel_code(unsigned int bitsize) {
  switch (bitsize) {
    case 8:
      return KIX_RELOC_8_PCREL;
    case 12:
      return KIX_RELOC_12_PCREL;
    case 16:
      return KIX_RELOC_16_PCREL;
    case 24:
      return KIX_RELOC_24_PCREL;
    case 32:
      return KIX_RELOC_32_PCREL;
    case 64:
      return KIX_RELOC_64_PCREL;
    default:
      return _dummy_first_kix_reloc_code_real;
  }
}

kix_reloc_code_real_type absolute_code(unsigned int bitsize) {
  switch (bitsize) {
    case 8:
      return KIX_RELOC_8;
    case 14:
      return KIX_RELOC_14;
    case 16:
      return KIX_RELOC_16;
    case 26:
      return KIX_RELOC_26;
    case 32:
      return KIX_RELOC_32;
    case 64:
      return KIX_RELOC_64;
    default:
      return _dummy_first_kix_reloc_code_real;
  }
}

}  // namespace

kix_boolean _kix_elf_validate_reloc(kix *akix, arelent *areloc) {
  if ((*areloc->sym_ptr_ptr)->the_kix->xvec == akix->xvec) return true;
  reloc_howto_type *old = areloc->howto;
  const kix_reloc_code_real_type code =
      old->pc_relative ? pcrel_code(old->bitsize) : absolute_code(old->bitsize);
  reloc_howto_type *howto =
      code != _dummy_first_kix_reloc_code_real ? kix_reloc_type_lookup(akix, code) : nullptr;
  if (!howto) {
    (*_kix_error_handler)(_("%B: unsupported relocation type %s"), akix, old->name);
    kix_set_error(kix_error_bad_value);
    return false;
  }
  // The place's own offset moves into or out of the addend with the
  // pcrel_offset convention of the new kind.
  if (old->pc_relative && howto->pcrel_offset != old->pcrel_offset) {
    if (howto->pcrel_offset)
      areloc->addend += areloc->address;
    else
      areloc->addend -= areloc->address;
  }
  areloc->howto = howto;
  return true;
}

kix_reloc_status_type _kix_elf_rel_vtable_reloc_fn(kix *, arelent *, asymbol *, void *, asection *, kix *,
                                                   char **) {
  return kix_reloc_ok;
}

int _kix_elf_reloc_type_class(const kix_link_info *, const asection *, const Elf_Internal_Rela *) {
  return reloc_class_normal;
}
