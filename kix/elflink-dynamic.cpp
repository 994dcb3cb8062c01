// The sections of a dynamic link and the symbols that mark them, the
// numbering of global and local symbols in .dynsym, and the questions every
// back end asks about a symbol while relocating: is it dynamic, do its
// references bind locally.  Also the TLS segment's first section, appending
// to .dynamic and placing copy-relocated symbols in .dynbss.
#include <cstring>

#include "elf-kix.h"
#include "elf-link.h"
#include "linker.h"

namespace {

// The back end that answers for the whole link: the dynamic object's when
// there is one, else the output's.
const elf_backend_data *link_backend(kix_link_info *info) {
  kix *dynobj = elf_hash_table(info)->dynobj;
  return get_elf_backend_data(dynobj != nullptr ? dynobj : info->output_kix);
}

void hide_symbol(const elf_backend_data *bed, kix_link_info *info, elf_link_hash_entry *h) {
  if (bed->elf_backend_hide_symbol != nullptr) (*bed->elf_backend_hide_symbol)(info, h, true);
}

bool ensure_dynstr(elf_link_hash_table *htab) {
  if (htab->dynstr == nullptr) htab->dynstr = _kix_elf_strtab_init();
  return htab->dynstr != nullptr;
}

unsigned int file_align(const elf_backend_data *bed) {
  return bed->s->log_file_align;
}

// One linker-created section of the dynamic object; null when it cannot
// be made.  ALIGN is the alignment power, or -1 to keep the default.
asection *make_dynamic_section(kix *dynobj, const char *name, flagword flags, int align) {
  asection *s = kix_make_section_anyway_with_flags(dynobj, name, flags);
  if (s != nullptr && align >= 0) s->alignment_power = static_cast<unsigned int>(align);
  return s;
}

// A section of the first table of a dynamic link, in order; `when` names
// the option it needs (none: always made).
struct dynamic_section_row {
  const char *name;
  bool read_only;
  enum { default_align, file_alignment, two_bytes } align;
  enum { always, executable, emit_hash, emit_gnu_hash } when;
};

constexpr dynamic_section_row dynamic_sections[] = {
    {".interp", true, dynamic_section_row::default_align, dynamic_section_row::executable},
    {".gnu.version_d", true, dynamic_section_row::file_alignment, dynamic_section_row::always},
    {".gnu.version", true, dynamic_section_row::two_bytes, dynamic_section_row::always},
    {".gnu.version_r", true, dynamic_section_row::file_alignment, dynamic_section_row::always},
    {".dynsym", true, dynamic_section_row::file_alignment, dynamic_section_row::always},
    {".dynstr", true, dynamic_section_row::default_align, dynamic_section_row::always},
    {".dynamic", false, dynamic_section_row::file_alignment, dynamic_section_row::always},
    {".hash", true, dynamic_section_row::file_alignment, dynamic_section_row::emit_hash},
    {".gnu.hash", true, dynamic_section_row::file_alignment, dynamic_section_row::emit_gnu_hash},
};

bool row_wanted(const dynamic_section_row &row, const kix_link_info *info) {
  switch (row.when) {
    case dynamic_section_row::executable:
      return info->executable;
    case dynamic_section_row::emit_hash:
      return info->emit_hash;
    case dynamic_section_row::emit_gnu_hash:
      return info->emit_gnu_hash;
    default:
      return true;
  }
}

int row_align(const dynamic_section_row &row, const elf_backend_data *bed) {
  switch (row.align) {
    case dynamic_section_row::file_alignment:
      return static_cast<int>(file_align(bed));
    case dynamic_section_row::two_bytes:
      return 1;
    default:
      return -1;
  }
}

}  // namespace

kix_boolean _kix_elf_link_create_dynamic_sections(kix *akix, kix_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynamic_sections_created) return true;
  if (htab->dynobj == nullptr) htab->dynobj = akix;
  if (!ensure_dynstr(htab)) return false;

  kix *dynobj = htab->dynobj;
  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  const flagword flags = bed->dynamic_sec_flags;
  for (const dynamic_section_row &row : dynamic_sections) {
    if (!row_wanted(row, info)) continue;
    asection *s = make_dynamic_section(dynobj, row.name, flags | (row.read_only ? SEC_READONLY : 0),
                                       row_align(row, bed));
    if (s == nullptr) return false;
    if (std::strcmp(row.name, ".dynamic") == 0) {
      htab->hdynamic = _kix_elf_define_linkage_sym(dynobj, info, s, "_DYNAMIC");
      if (htab->hdynamic == nullptr) return false;
    } else if (std::strcmp(row.name, ".hash") == 0) {
      elf_section_data(s)->this_hdr.sh_entsize = bed->s->sizeof_hash_entry;
    } else if (std::strcmp(row.name, ".gnu.hash") == 0) {
      // 64-bit .gnu.hash mixes 32- and 64-bit words, so it has no one size.
      elf_section_data(s)->this_hdr.sh_entsize = bed->s->arch_size == 64 ? 0 : 4;
    }
  }

  // The back end makes the rest (.plt, .got and the like); without it a
  // dynamic link cannot be made.
  if (bed->elf_backend_create_dynamic_sections == nullptr ||
      !(*bed->elf_backend_create_dynamic_sections)(dynobj, info))
    return false;
  htab->dynamic_sections_created = true;
  return true;
}

kix_boolean _kix_elf_create_dynamic_sections(kix *dynobj, kix_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  const flagword flags = bed->dynamic_sec_flags;

  flagword pltflags = flags;
  if (bed->plt_not_loaded)
    // Contents the loader makes itself: nothing to load from the file.
    pltflags &= ~(SEC_CODE | SEC_LOAD | SEC_HAS_CONTENTS);
  else
    pltflags |= SEC_ALLOC | SEC_CODE | SEC_LOAD;
  if (bed->plt_readonly) pltflags |= SEC_READONLY;

  asection *s = make_dynamic_section(dynobj, ".plt", pltflags, static_cast<int>(bed->plt_alignment));
  if (s == nullptr) return false;
  htab->splt = s;
  if (bed->want_plt_sym) {
    htab->hplt = _kix_elf_define_linkage_sym(dynobj, info, s, "_PROCEDURE_LINKAGE_TABLE_");
    if (htab->hplt == nullptr) return false;
  }

  s = make_dynamic_section(dynobj, bed->rela_plts_and_copies_p ? ".rela.plt" : ".rel.plt",
                           flags | SEC_READONLY, static_cast<int>(file_align(bed)));
  if (s == nullptr) return false;
  htab->srelplt = s;

  if (!_kix_elf_create_got_section(dynobj, info)) return false;
  if (!bed->want_dynbss) return true;

  // Space for data that copy relocations bring over from shared objects;
  // it is only allocated, never loaded from the file.
  s = make_dynamic_section(dynobj, ".dynbss", SEC_ALLOC | SEC_LINKER_CREATED, -1);
  if (s == nullptr) return false;
  // A shared object has no copy relocations of its own.
  if (info->shared) return true;
  s = make_dynamic_section(dynobj, bed->rela_plts_and_copies_p ? ".rela.bss" : ".rel.bss",
                           flags | SEC_READONLY, static_cast<int>(file_align(bed)));
  return s != nullptr;
}

kix_boolean _kix_elf_create_got_section(kix *dynobj, kix_link_info *info) {
  if (kix_get_linker_section(dynobj, ".got") != nullptr) return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  const flagword flags = bed->dynamic_sec_flags;
  const int align = static_cast<int>(file_align(bed));

  asection *s = make_dynamic_section(dynobj, bed->rela_plts_and_copies_p ? ".rela.got" : ".rel.got",
                                     flags | SEC_READONLY, align);
  if (s == nullptr) return false;
  htab->srelgot = s;

  s = make_dynamic_section(dynobj, ".got", flags, align);
  if (s == nullptr) return false;
  htab->sgot = s;
  if (bed->want_got_plt) {
    s = make_dynamic_section(dynobj, ".got.plt", flags, align);
    if (s == nullptr) return false;
    htab->sgotplt = s;
  }

  // The table the symbol names starts with the back end's header.
  s->size += bed->got_header_size;
  if (bed->want_got_sym) {
    htab->hgot = _kix_elf_define_linkage_sym(dynobj, info, s, "_GLOBAL_OFFSET_TABLE_");
    if (htab->hgot == nullptr) return false;
  }
  return true;
}

elf_link_hash_entry *_kix_elf_define_linkage_sym(kix *akix, kix_link_info *info, asection *section,
                                                 const char *name) {
  elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), name, false, false, false);
  kix_link_hash_entry *bh = nullptr;
  if (h != nullptr) {
    // A definition left by a shared object that was not linked after all
    // gives way to the linker's own.
    h->root.type = kix_link_hash_new;
    bh = &h->root;
  }
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (!_kix_generic_link_add_one_symbol(info, akix, name, KIX_SYM_GLOBAL, section, 0, nullptr, false,
                                        bed->collect, &bh))
    return nullptr;
  h = reinterpret_cast<elf_link_hash_entry *>(bh);
  h->def_regular = 1;
  h->non_elf = 0;
  h->type = STT_OBJECT;
  if (ELF_ST_VISIBILITY(h->other) != STV_INTERNAL)
    h->other = (h->other & ~ELF_ST_VISIBILITY(-1)) | STV_HIDDEN;
  hide_symbol(bed, info, h);
  return h;
}

kix_boolean kix_elf_link_record_dynamic_symbol(kix_link_info *info, elf_link_hash_entry *h) {
  if (h->dynindx != -1) return true;
  elf_link_hash_table *htab = elf_hash_table(info);

  switch (ELF_ST_VISIBILITY(h->other)) {
    case STV_INTERNAL:
    case STV_HIDDEN:
      // A hidden definition stays inside the output; a hidden reference
      // must still be resolved by the loader.
      if (h->root.type != kix_link_hash_undefined && h->root.type != kix_link_hash_undefweak) {
        h->forced_local = 1;
        if (!htab->is_relocatable_executable) return true;
      }
      break;
    default:
      break;
  }

  h->dynindx = static_cast<long>(htab->dynsymcount);
  ++htab->dynsymcount;
  if (!ensure_dynstr(htab)) return false;

  // .dynstr holds the bare name; the version goes to the version sections.
  const char *name = h->root.root.string;
  const char *at = std::strchr(name, '@');
  kix_size_type indx;
  if (at != nullptr) {
    const std::size_t len = static_cast<std::size_t>(at - name);
    kix_unique_ptr<char> bare(static_cast<char *>(kix_malloc(len + 1)));
    if (bare == nullptr) return false;
    std::memcpy(bare.get(), name, len);
    bare.get()[len] = '\0';
    indx = _kix_elf_strtab_add(htab->dynstr, bare.get(), true);
  } else {
    indx = _kix_elf_strtab_add(htab->dynstr, name, false);
  }
  if (indx == static_cast<kix_size_type>(-1)) return false;
  h->dynstr_index = indx;
  return true;
}

int kix_elf_link_record_local_dynamic_symbol(kix_link_info *info, kix *input, long input_indx) {
  if (!is_elf_hash_table(info->hash)) return 0;
  elf_link_hash_table *htab = elf_hash_table(info);
  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e != nullptr; e = e->next)
    if (e->input_kix == input && e->input_indx == input_indx) return 1;
  if (input_indx < 0) {
    kix_set_error(kix_error_bad_value);
    return 0;
  }

  auto *entry =
      static_cast<elf_link_local_dynamic_entry *>(kix_alloc(input, sizeof(elf_link_local_dynamic_entry)));
  if (entry == nullptr) return 0;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  if (kix_elf_get_elf_syms(input, symtab_hdr, 1, static_cast<std::size_t>(input_indx), &entry->isym, nullptr,
                           nullptr) == nullptr) {
    kix_release(input, entry);
    return 0;
  }

  const unsigned int shndx = entry->isym.st_shndx;
  if (shndx != SHN_UNDEF && shndx < SHN_LORESERVE) {
    // A symbol of a discarded section has nothing to stand for.
    asection *s = kix_section_from_elf_index(input, shndx);
    if (s == nullptr || kix_is_abs_section(s->output_section)) {
      kix_release(input, entry);
      return 2;
    }
  }

  const char *name = kix_elf_string_from_elf_section(input, symtab_hdr->sh_link, entry->isym.st_name);
  if (name == nullptr || !ensure_dynstr(htab)) return 0;
  const kix_size_type indx = _kix_elf_strtab_add(htab->dynstr, name, false);
  if (indx == static_cast<kix_size_type>(-1)) return 0;
  entry->isym.st_name = static_cast<unsigned long>(indx);

  entry->next = htab->dynlocal;
  htab->dynlocal = entry;
  entry->input_kix = input;
  entry->input_indx = input_indx;
  // The index itself comes when the dynamic symbols are numbered at last.
  entry->dynindx = -1;
  ++htab->dynsymcount;
  entry->isym.st_info = ELF_ST_INFO(STB_LOCAL, ELF_ST_TYPE(entry->isym.st_info));
  return 1;
}

long _kix_elf_link_lookup_local_dynindx(kix_link_info *info, kix *input, long input_indx) {
  if (!is_elf_hash_table(info->hash)) return -1;
  for (elf_link_local_dynamic_entry *e = elf_hash_table(info)->dynlocal; e != nullptr; e = e->next)
    if (e->input_kix == input && e->input_indx == input_indx) return e->dynindx;
  return -1;
}

kix_boolean _kix_elf_link_omit_section_dynsym(kix *, kix_link_info *info, asection *section) {
  switch (elf_section_data(section)->this_hdr.sh_type) {
    case SHT_NULL:  // not decided yet: it may still be either of the others
    case SHT_PROGBITS:
    case SHT_NOBITS:
      break;
    default:
      // No section-relative dynamic relocation refers to other sections.
      return true;
  }
  elf_link_hash_table *htab = elf_hash_table(info);
  if (section == htab->tls_sec) return false;
  if (htab->text_index_section != nullptr)
    return section != htab->text_index_section && section != htab->data_index_section;
  // The tables the linker makes itself are never named by a relocation.
  static const char *const own_tables[] = {".got", ".got.plt", ".plt"};
  for (const char *name : own_tables) {
    if (std::strcmp(section->name, name) != 0) continue;
    asection *ip = htab->dynobj != nullptr ? kix_get_linker_section(htab->dynobj, name) : nullptr;
    return ip != nullptr && ip->output_section == section;
  }
  return false;
}

kix_boolean _kix_elf_add_dynamic_entry(kix_link_info *info, kix_vma tag, kix_vma value) {
  if (!is_elf_hash_table(info->hash)) return false;
  kix *dynobj = elf_hash_table(info)->dynobj;
  asection *s = dynobj != nullptr ? kix_get_linker_section(dynobj, ".dynamic") : nullptr;
  if (s == nullptr) {
    KIX_FAIL();
    return false;
  }
  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  const kix_size_type newsize = s->size + bed->s->sizeof_dyn;
  // The table grows in the dynamic object's pool, which owns it until the
  // descriptor closes (the few dozen entries of a link make the copies
  // cheap); a heap block here would outlive every owner.
  auto *contents = static_cast<kix_byte *>(kix_alloc(dynobj, newsize));
  if (contents == nullptr) return false;
  if (s->contents != nullptr && s->size != 0) std::memcpy(contents, s->contents, s->size);
  Elf_Internal_Dyn dyn{};
  dyn.d_tag = tag;
  dyn.d_un.d_val = value;
  (*bed->s->swap_dyn_out)(dynobj, &dyn, contents + s->size);
  s->size = newsize;
  s->contents = contents;
  return true;
}

namespace {

// A common symbol that this link allocates: defined, but neither by a
// regular object nor by a shared one.
bool common_defined_here(const elf_link_hash_entry *h) {
  return !h->def_regular && !h->def_dynamic && h->root.type == kix_link_hash_defined;
}

bool is_function(const elf_backend_data *bed, unsigned int type) {
  return bed->is_function_type != nullptr ? (*bed->is_function_type)(type) : _kix_elf_is_function_type(type);
}

}  // namespace

kix_boolean _kix_elf_dynamic_symbol_p(elf_link_hash_entry *h, kix_link_info *info,
                                      kix_boolean not_local_protected) {
  if (h == nullptr) return false;
  h = elf_follow_link(h);
  if (h->dynindx == -1 || h->forced_local) return false;

  bool binding_stays_local = info->executable || SYMBOLIC_BIND(info, h);
  switch (ELF_ST_VISIBILITY(h->other)) {
    case STV_INTERNAL:
    case STV_HIDDEN:
      return false;
    case STV_PROTECTED:
      if (!is_elf_hash_table(info->hash)) return false;
      // A protected function may still be reached through a PLT entry
      // when the caller asks for it.
      if (!not_local_protected || !is_function(link_backend(info), h->type)) binding_stays_local = true;
      break;
    default:
      break;
  }
  if (!h->def_regular && !common_defined_here(h)) return true;
  return !binding_stays_local;
}

kix_boolean _kix_elf_symbol_refs_local_p(elf_link_hash_entry *h, kix_link_info *info,
                                         kix_boolean local_protected) {
  if (h == nullptr) return true;
  const unsigned int vis = ELF_ST_VISIBILITY(h->other);
  if (vis == STV_INTERNAL || vis == STV_HIDDEN) return true;
  if (!h->def_regular && !common_defined_here(h)) return false;
  if (h->forced_local || h->dynindx == -1) return true;
  if (info->executable || SYMBOLIC_BIND(info, h)) return true;
  if (vis == STV_DEFAULT) return false;
  // Protected: data binds locally; a function binds locally unless the
  // caller says its address may come from a PLT entry elsewhere.
  if (!is_elf_hash_table(info->hash)) return true;
  if (!is_function(link_backend(info), h->type)) return true;
  return local_protected;
}

asection *_kix_elf_tls_setup(kix *output, kix_link_info *info) {
  asection *tls = output->sections;
  while (tls != nullptr && (tls->flags & SEC_THREAD_LOCAL) == 0) tls = tls->next;
  if (tls != nullptr) {
    // The segment is as aligned as the most aligned of its sections.
    unsigned int align = tls->alignment_power;
    for (asection *s = tls->next; s != nullptr && (s->flags & SEC_THREAD_LOCAL) != 0; s = s->next)
      if (s->alignment_power > align) align = s->alignment_power;
    tls->alignment_power = align;
  }
  if (is_elf_hash_table(info->hash)) elf_hash_table(info)->tls_sec = tls;
  return tls;
}

kix_boolean _kix_elf_adjust_dynamic_copy(elf_link_hash_entry *h, asection *dynbss) {
  // The copy keeps the alignment the symbol's own address shows, never
  // more than its section's.
  unsigned int power = h->root.u.def.section->alignment_power;
  if (power > 63) power = 63;
  while (power > 0 && (h->root.u.def.value & ((static_cast<kix_vma>(1) << power) - 1)) != 0) --power;
  if (power > dynbss->alignment_power) dynbss->alignment_power = power;

  const kix_vma mask = (static_cast<kix_vma>(1) << power) - 1;
  if (dynbss->size > ~static_cast<kix_vma>(0) - mask)
    dynbss->size = ~static_cast<kix_vma>(0);
  else
    dynbss->size = (dynbss->size + mask) & ~mask;

  h->root.u.def.section = dynbss;
  h->root.u.def.value = dynbss->size;
  dynbss->size += h->size;
  return true;
}
