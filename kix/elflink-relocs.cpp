// Relocations at link time: reading an input section's REL and RELA
// records into host records, the cursor over them that the link passes
// share, and the output side (sizing output relocation sections, copying
// relocations into them and fixing their symbol indices once the output
// symbol table is known).  Also the relocation values of local symbols and
// the output offset of an input offset, which the back ends' relocation
// code asks for.
#include <cstring>

#include "elf-link.h"

namespace {

// Most host records one file record expands to (64-bit MIPS packs three
// relocations in one record).
constexpr unsigned int max_int_rels_per_ext_rel = 3;

// How far r_info is shifted right to give the symbol index.
int r_sym_shift(const elf_backend_data *bed) {
  return bed->s->arch_size == 32 ? 8 : 32;
}

// A section whose contents the link threw away (a duplicate group member,
// a section garbage collection removed), as opposed to one whose contents
// went somewhere else (merged data, symbols only).
bool discarded_section(const asection *sec) {
  return !kix_is_abs_section(sec) && sec->output_section && kix_is_abs_section(sec->output_section) &&
         sec->sec_info_type != SEC_INFO_TYPE_MERGE && sec->sec_info_type != SEC_INFO_TYPE_JUST_SYMS;
}

// The global entry a relocation's symbol index names, or null when the
// index names none (an index in the local range without local binding,
// past the table's globals, or a slot without an entry).
elf_link_hash_entry *global_entry(const elf_reloc_cookie *cookie, unsigned long r_symndx) {
  if (r_symndx < cookie->extsymoff || !cookie->sym_hashes) return nullptr;
  elf_link_hash_entry *h = cookie->sym_hashes[r_symndx - cookie->extsymoff];
  return h ? elf_follow_link(h) : nullptr;
}

// Whether the first relocation at the cursor, which lies at the offset
// asked for, refers to a symbol of a discarded section.
bool refers_to_discarded(const elf_reloc_cookie *cookie, const Elf_Internal_Rela *rel) {
  const unsigned long r_symndx = static_cast<unsigned long>(rel->r_info >> cookie->r_sym_shift);
  if (r_symndx == 0) return true;
  if (r_symndx < cookie->locsymcount && ELF_ST_BIND(cookie->locsyms[r_symndx].st_info) == STB_LOCAL) {
    asection *isec = kix_section_from_elf_index(cookie->akix, cookie->locsyms[r_symndx].st_shndx);
    return isec && discarded_section(isec);
  }
  const elf_link_hash_entry *h = global_entry(cookie, r_symndx);
  if (!h || (h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak)) return false;
  return discarded_section(h->root.u.def.section);
}

}  // namespace

kix_boolean elf_link_read_relocs_from_section(kix *akix, asection *section, Elf_Internal_Shdr *shdr,
                                              void *external_relocs, Elf_Internal_Rela *internal_relocs) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (!_kix_elf_seek_to(akix, static_cast<std::uint64_t>(shdr->sh_offset)) ||
      !_kix_elf_read_exact(akix, external_relocs, shdr->sh_size))
    return false;

  void (*swap_in)(kix *, const kix_byte *, Elf_Internal_Rela *);
  if (shdr->sh_entsize == bed->s->sizeof_rel) {
    swap_in = bed->s->swap_reloc_in;
  } else if (shdr->sh_entsize == bed->s->sizeof_rela) {
    swap_in = bed->s->swap_reloca_in;
  } else {
    kix_set_error(kix_error_wrong_format);
    return false;
  }

  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(akix)->symtab_hdr;
  const kix_size_type nsyms = elf_header_records(symtab_hdr);
  const int shift = r_sym_shift(bed);
  const kix_size_type count = elf_header_records(shdr);
  const kix_byte *erela = static_cast<const kix_byte *>(external_relocs);
  Elf_Internal_Rela *irela = internal_relocs;
  for (kix_size_type i = 0; i < count;
       i++, erela += shdr->sh_entsize, irela += bed->s->int_rels_per_ext_rel) {
    swap_in(akix, erela, irela);
    const std::uint64_t r_symndx = irela->r_info >> shift;
    if (nsyms > 0) {
      if (r_symndx >= nsyms) {
        (*_kix_error_handler)(
            _("%B: bad reloc symbol index (0x%lx >= 0x%lx) for offset 0x%lx in section `%A'"), akix, section,
            static_cast<unsigned long>(r_symndx), static_cast<unsigned long>(nsyms),
            static_cast<unsigned long>(irela->r_offset));
        kix_set_error(kix_error_bad_value);
        return false;
      }
    } else if (r_symndx != 0) {
      (*_kix_error_handler)(_("%B: non-zero symbol index (0x%lx) for offset 0x%lx in section `%A' when the "
                              "object file has no symbol table"),
                            akix, section, static_cast<unsigned long>(r_symndx),
                            static_cast<unsigned long>(irela->r_offset));
      kix_set_error(kix_error_bad_value);
      return false;
    }
  }
  return true;
}

Elf_Internal_Rela *_kix_elf_link_read_relocs(kix *akix, asection *section, void *external_relocs,
                                             Elf_Internal_Rela *internal_relocs, kix_boolean keep_memory) {
  kix_elf_section_data *esd = elf_section_data(section);
  if (esd->relocs) return esd->relocs;
  if (section->reloc_count == 0) return nullptr;

  const elf_backend_data *bed = get_elf_backend_data(akix);
  Elf_Internal_Shdr *rel_hdr = esd->rel.hdr;
  Elf_Internal_Shdr *rela_hdr = esd->rela.hdr;
  const kix_size_type rel_count = elf_header_records(rel_hdr);
  // Every pass walks reloc_count records: the headers must hold exactly
  // that many, or the walk would run into records nobody read.
  if (rel_count + elf_header_records(rela_hdr) != section->reloc_count) {
    kix_set_error(kix_error_bad_value);
    return nullptr;
  }
  for (const Elf_Internal_Shdr *hdr : {rel_hdr, rela_hdr})
    if (hdr && !_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size))
      return nullptr;

  // Buffers made here are given back on failure: the heap ones by their
  // owners, a pool block explicitly.
  kix_unique_ptr<Elf_Internal_Rela> heap_internal;
  Elf_Internal_Rela *pool_internal = nullptr;
  if (!internal_relocs) {
    const kix_size_type size = static_cast<kix_size_type>(section->reloc_count) *
                               bed->s->int_rels_per_ext_rel * sizeof(Elf_Internal_Rela);
    if (keep_memory) {
      pool_internal = static_cast<Elf_Internal_Rela *>(kix_alloc(akix, size));
      internal_relocs = pool_internal;
    } else {
      heap_internal.reset(static_cast<Elf_Internal_Rela *>(kix_malloc(size)));
      internal_relocs = heap_internal.get();
    }
    if (!internal_relocs) return nullptr;
  }
  const auto fail = [&]() -> Elf_Internal_Rela * {
    if (pool_internal) kix_release(akix, pool_internal);
    return nullptr;
  };

  kix_unique_ptr<kix_byte> heap_external;
  if (!external_relocs) {
    const kix_size_type size = (rel_hdr ? rel_hdr->sh_size : 0) + (rela_hdr ? rela_hdr->sh_size : 0);
    heap_external.reset(static_cast<kix_byte *>(kix_malloc(size)));
    if (!heap_external && size != 0) return fail();
    external_relocs = heap_external.get();
  }

  if (rel_hdr && !elf_link_read_relocs_from_section(akix, section, rel_hdr, external_relocs, internal_relocs))
    return fail();
  void *external_rela = static_cast<kix_byte *>(external_relocs) + (rel_hdr ? rel_hdr->sh_size : 0);
  Elf_Internal_Rela *internal_rela = internal_relocs + rel_count * bed->s->int_rels_per_ext_rel;
  if (rela_hdr && !elf_link_read_relocs_from_section(akix, section, rela_hdr, external_rela, internal_rela))
    return fail();

  if (keep_memory) esd->relocs = internal_relocs;
  heap_internal.release();
  return internal_relocs;
}

// ===========================================================================
// The relocation cursor.

kix_boolean init_reloc_cookie(elf_reloc_cookie *cookie, kix_link_info *info, kix *akix) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(akix)->symtab_hdr;
  cookie->akix = akix;
  cookie->sym_hashes = elf_sym_hashes(akix);
  cookie->bad_symtab = elf_tdata(akix)->bad_symtab;
  if (cookie->bad_symtab) {
    cookie->locsymcount = symtab_hdr->sh_size / bed->s->sizeof_sym;
    cookie->extsymoff = 0;
  } else {
    cookie->locsymcount = symtab_hdr->sh_info;
    cookie->extsymoff = symtab_hdr->sh_info;
  }
  cookie->r_sym_shift = r_sym_shift(bed);
  cookie->locsyms = reinterpret_cast<Elf_Internal_Sym *>(symtab_hdr->contents);
  if (!cookie->locsyms && cookie->locsymcount != 0) {
    // Symbols kept for later passes live as long as the input; the others
    // are the cursor's own until it is finished.
    Elf_Internal_Sym *buf = nullptr;
    if (info->keep_memory) {
      buf = static_cast<Elf_Internal_Sym *>(kix_alloc2(akix, cookie->locsymcount, sizeof(Elf_Internal_Sym)));
      if (!buf) return false;
    }
    cookie->locsyms = kix_elf_get_elf_syms(akix, symtab_hdr, cookie->locsymcount, 0, buf, nullptr, nullptr);
    if (!cookie->locsyms) {
      if (info->callbacks && info->callbacks->einfo)
        info->callbacks->einfo(_("%P%X: can not read symbols: %E\n"));
      return false;
    }
    if (info->keep_memory) symtab_hdr->contents = reinterpret_cast<unsigned char *>(cookie->locsyms);
  }
  return true;
}

kix_boolean init_reloc_cookie_rels(elf_reloc_cookie *cookie, kix_link_info *info, kix *akix,
                                   asection *section) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (section->reloc_count == 0) {
    cookie->rels = cookie->rel = cookie->relend = nullptr;
    return true;
  }
  cookie->rels = _kix_elf_link_read_relocs(akix, section, nullptr, nullptr, info->keep_memory);
  if (!cookie->rels) return false;
  cookie->rel = cookie->rels;
  cookie->relend =
      cookie->rels + static_cast<std::size_t>(section->reloc_count) * bed->s->int_rels_per_ext_rel;
  return true;
}

namespace {

void fini_reloc_cookie(elf_reloc_cookie *cookie, kix *akix) {
  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(akix)->symtab_hdr;
  if (cookie->locsyms && symtab_hdr->contents != reinterpret_cast<unsigned char *>(cookie->locsyms))
    std::free(cookie->locsyms);
  cookie->locsyms = nullptr;
}

void fini_reloc_cookie_rels(elf_reloc_cookie *cookie, asection *section) {
  if (cookie->rels && elf_section_data(section)->relocs != cookie->rels) std::free(cookie->rels);
  cookie->rels = cookie->rel = cookie->relend = nullptr;
}

}  // namespace

kix_boolean init_reloc_cookie_for_section(elf_reloc_cookie *cookie, kix_link_info *info, asection *section) {
  if (!init_reloc_cookie(cookie, info, section->owner)) return false;
  if (!init_reloc_cookie_rels(cookie, info, section->owner, section)) {
    fini_reloc_cookie(cookie, section->owner);
    return false;
  }
  return true;
}

void fini_reloc_cookie_for_section(elf_reloc_cookie *cookie, asection *section) {
  fini_reloc_cookie_rels(cookie, section);
  fini_reloc_cookie(cookie, section->owner);
}

kix_boolean kix_elf_reloc_symbol_deleted_p(kix_vma offset, void *cookie) {
  auto *rcookie = static_cast<elf_reloc_cookie *>(cookie);
  // Without a proper table the relocations need not be sorted.
  if (rcookie->bad_symtab) rcookie->rel = rcookie->rels;
  for (; rcookie->rel < rcookie->relend; rcookie->rel++) {
    if (!rcookie->bad_symtab && rcookie->rel->r_offset > offset) return false;
    if (rcookie->rel->r_offset != offset) continue;
    return refers_to_discarded(rcookie, rcookie->rel);
  }
  return false;
}

// ===========================================================================
// Output relocation sections.

kix_boolean _kix_elf_link_size_reloc_section(kix *output, kix_elf_section_reloc_data *reldata) {
  Elf_Internal_Shdr *rel_hdr = reldata->hdr;
  rel_hdr->sh_size = rel_hdr->sh_entsize * reldata->count;
  // Zeroed: not every counted record need be written.
  rel_hdr->contents = static_cast<unsigned char *>(kix_zalloc(output, rel_hdr->sh_size));
  if (!rel_hdr->contents && rel_hdr->sh_size != 0) return false;
  if (!reldata->hashes && reldata->count) {
    reldata->hashes =
        static_cast<elf_link_hash_entry **>(kix_zmalloc2(reldata->count, sizeof(elf_link_hash_entry *)));
    if (!reldata->hashes) return false;
  }
  return true;
}

kix_boolean _kix_elf_link_output_relocs(kix *output, asection *input_section,
                                        Elf_Internal_Shdr *input_rel_hdr, Elf_Internal_Rela *internal_relocs,
                                        elf_link_hash_entry **) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  kix_elf_section_data *esdo = elf_section_data(input_section->output_section);
  kix_elf_section_reloc_data *output_reldata;
  void (*swap_out)(kix *, const Elf_Internal_Rela *, kix_byte *);
  if (esdo->rel.hdr && esdo->rel.hdr->sh_entsize == input_rel_hdr->sh_entsize) {
    output_reldata = &esdo->rel;
    swap_out = bed->s->swap_reloc_out;
  } else if (esdo->rela.hdr && esdo->rela.hdr->sh_entsize == input_rel_hdr->sh_entsize) {
    output_reldata = &esdo->rela;
    swap_out = bed->s->swap_reloca_out;
  } else {
    (*_kix_error_handler)(_("%B: relocation size mismatch in %B section %A"), output, input_section->owner,
                          input_section);
    kix_set_error(kix_error_wrong_format);
    return false;
  }

  const kix_size_type count = elf_header_records(input_rel_hdr);
  // The output section was sized for the relocations counted for it; more
  // than that would be written past its contents.
  const kix_size_type room = elf_header_records(output_reldata->hdr);
  if (count > room || output_reldata->count > room - count || (count && !output_reldata->hdr->contents)) {
    KIX_FAIL();
    kix_set_error(kix_error_bad_value);
    return false;
  }
  kix_byte *erel = output_reldata->hdr->contents + output_reldata->count * input_rel_hdr->sh_entsize;
  const Elf_Internal_Rela *irela = internal_relocs;
  for (kix_size_type i = 0; i < count;
       i++, irela += bed->s->int_rels_per_ext_rel, erel += input_rel_hdr->sh_entsize)
    swap_out(output, irela, erel);
  output_reldata->count += static_cast<unsigned int>(count);
  return true;
}

void elf_link_adjust_relocs(kix *output, kix_elf_section_reloc_data *reldata) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  Elf_Internal_Shdr *hdr = reldata->hdr;
  void (*swap_in)(kix *, const kix_byte *, Elf_Internal_Rela *);
  void (*swap_out)(kix *, const Elf_Internal_Rela *, kix_byte *);
  if (hdr->sh_entsize == bed->s->sizeof_rel) {
    swap_in = bed->s->swap_reloc_in;
    swap_out = bed->s->swap_reloc_out;
  } else if (hdr->sh_entsize == bed->s->sizeof_rela) {
    swap_in = bed->s->swap_reloca_in;
    swap_out = bed->s->swap_reloca_out;
  } else {
    _kix_abort(__FILE__, __LINE__, __func__);
  }
  if (bed->s->int_rels_per_ext_rel > max_int_rels_per_ext_rel) _kix_abort(__FILE__, __LINE__, __func__);
  const std::uint64_t r_type_mask = bed->s->arch_size == 32 ? 0xff : 0xffffffff;
  const int shift = r_sym_shift(bed);

  // Only records that lie in the sized contents are rewritten.
  kix_size_type count = reldata->count;
  if (count > elf_header_records(hdr)) count = elf_header_records(hdr);
  if (!reldata->hashes || !hdr->contents) return;
  kix_byte *erela = hdr->contents;
  for (kix_size_type i = 0; i < count; i++, erela += hdr->sh_entsize) {
    const elf_link_hash_entry *h = reldata->hashes[i];
    if (!h) continue;
    KIX_ASSERT(h->indx >= 0);
    Elf_Internal_Rela irela[max_int_rels_per_ext_rel];
    swap_in(output, erela, irela);
    for (unsigned int j = 0; j < bed->s->int_rels_per_ext_rel; j++)
      irela[j].r_info = (static_cast<std::uint64_t>(h->indx) << shift) | (irela[j].r_info & r_type_mask);
    swap_out(output, irela, erela);
  }
}

// ===========================================================================
// Small relocation rules of the link.

unsigned int _kix_elf_default_action_discarded(asection *section) {
  if (section->flags & SEC_DEBUGGING) return PRETEND;
  if (std::strcmp(".eh_frame", section->name) == 0) return 0;
  if (std::strcmp(".gcc_except_table", section->name) == 0) return 0;
  return COMPLAIN | PRETEND;
}

char *get_dynamic_reloc_section_name(kix *akix, const char *name, kix_boolean is_rela) {
  if (!name) return nullptr;
  const char *prefix = is_rela ? ".rela" : ".rel";
  const std::size_t prefix_len = std::strlen(prefix);
  const std::size_t name_len = std::strlen(name);
  char *out = static_cast<char *>(kix_alloc(akix, prefix_len + name_len + 1));
  if (!out) return nullptr;
  std::memcpy(out, prefix, prefix_len);
  std::memcpy(out + prefix_len, name, name_len + 1);
  return out;
}

void merge_sections_remove_hook(kix *, asection *section) {
  KIX_ASSERT(section->sec_info_type == SEC_INFO_TYPE_MERGE);
  section->sec_info_type = SEC_INFO_TYPE_NONE;
}

kix_boolean elf_gc_smash_unused_vtentry_relocs(elf_link_hash_entry *h, void *okp) {
  // Symbols that describe no vtable, or one that inherits from nothing.
  if (!h->vtable || !h->vtable->parent) return true;
  if (h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak) {
    KIX_FAIL();
    return true;
  }
  asection *sec = h->root.u.def.section;
  // A table whose section has no relocations has none to clear.
  if (sec->reloc_count == 0) return true;
  const kix_vma hstart = h->root.u.def.value;
  const kix_vma hend = hstart + h->size;
  Elf_Internal_Rela *relstart = _kix_elf_link_read_relocs(sec->owner, sec, nullptr, nullptr, true);
  if (!relstart) return *static_cast<kix_boolean *>(okp) = false;
  const elf_backend_data *bed = get_elf_backend_data(sec->owner);
  const unsigned int log_file_align = bed->s->log_file_align;
  Elf_Internal_Rela *relend =
      relstart + static_cast<std::size_t>(sec->reloc_count) * bed->s->int_rels_per_ext_rel;
  for (Elf_Internal_Rela *rel = relstart; rel < relend; ++rel) {
    if (rel->r_offset < hstart || rel->r_offset >= hend) continue;
    // A slot somebody uses keeps its relocation.
    if (h->vtable->used && rel->r_offset - hstart < h->vtable->size &&
        h->vtable->used[(rel->r_offset - hstart) >> log_file_align])
      continue;
    rel->r_offset = rel->r_info = 0;
    rel->r_addend = 0;
  }
  return true;
}

// ===========================================================================
// Values of local symbols and output offsets, for the back ends' relocation
// code.

kix_vma _kix_elf_rela_local_sym(kix *akix, Elf_Internal_Sym *sym, asection **psec, Elf_Internal_Rela *rel) {
  asection *sec = *psec;
  const kix_vma relocation = sec->output_section->vma + sec->output_offset + sym->st_value;
  if ((sec->flags & SEC_MERGE) && ELF_ST_TYPE(sym->st_info) == STT_SECTION &&
      sec->sec_info_type == SEC_INFO_TYPE_MERGE) {
    rel->r_addend = static_cast<kix_signed_vma>(_kix_merged_section_offset(
        akix, psec, elf_section_data(sec)->sec_info, sym->st_value + static_cast<kix_vma>(rel->r_addend)));
    if (sec != *psec) {
      // The data moved into another merged section: a section the merger
      // emptied keeps a pointer to where its data went, for relocations
      // that are emitted.
      if (sec->flags & SEC_EXCLUDE) sec->kept_section = *psec;
      sec = *psec;
    }
    rel->r_addend -= static_cast<kix_signed_vma>(relocation);
    rel->r_addend += static_cast<kix_signed_vma>(sec->output_section->vma + sec->output_offset);
  }
  return relocation;
}

kix_vma _kix_elf_rel_local_sym(kix *akix, Elf_Internal_Sym *sym, asection **psec, kix_vma addend) {
  asection *sec = *psec;
  if (sec->sec_info_type != SEC_INFO_TYPE_MERGE) return sym->st_value + addend;
  return _kix_merged_section_offset(akix, psec, elf_section_data(sec)->sec_info, sym->st_value + addend);
}

kix_vma _kix_elf_section_offset(kix *akix, kix_link_info *info, asection *section, kix_vma offset) {
  switch (section->sec_info_type) {
    case SEC_INFO_TYPE_STABS:
      return _kix_stab_section_offset(section, elf_section_data(section)->sec_info, offset);
    case SEC_INFO_TYPE_EH_FRAME:
      return _kix_elf_eh_frame_section_offset(akix, info, section, offset);
    default:
      // A section written back to front: the place of an address-sized
      // field counts from the other end.
      if (section->flags & SEC_ELF_REVERSE_COPY)
        return section->size - offset - get_elf_backend_data(akix)->s->arch_size / 8;
      return offset;
  }
}
