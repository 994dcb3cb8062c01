// The section headers of an ELF output file: one header for every library
// section and for the relocations that go with it, the numbering of all
// headers with their links, and the contents of section groups.
#include <cstdio>
#include <cstring>
#include <string>

#include "elf-kix.h"
#include "kixlink.h"

namespace {

// The table functions report failure as this all-ones value. Callers compare the wide
// kix_size_type result with it before narrowing to the unsigned int of sh_name, since the narrowed
// value would no longer match.
constexpr kix_size_type strtab_failure = static_cast<kix_size_type>(-1);

// The output data is dereferenced without a test, so AKIX must be a file being written.
elf_strtab_hash *shstrtab(kix *akix) {
  return elf_tdata(akix)->o->strtab_ptr;
}

// ---- one section's header -------------------------------------------------

// The entry size a table type has in this class, or the header's own.
void set_entry_size(kix *akix, Elf_Internal_Shdr *h) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  elf_obj_tdata *t = elf_tdata(akix);
  switch (h->sh_type) {
    case SHT_HASH:
      h->sh_entsize = bed->s->sizeof_hash_entry;
      break;
    case SHT_DYNSYM:
      h->sh_entsize = bed->s->sizeof_sym;
      break;
    case SHT_DYNAMIC:
      h->sh_entsize = bed->s->sizeof_dyn;
      break;
    case SHT_RELA:
      // A back end that does not use this relocation form keeps whatever entry size the header
      // already had.
      if (bed->may_use_rela_p) h->sh_entsize = bed->s->sizeof_rela;
      break;
    case SHT_REL:
      if (bed->may_use_rel_p) h->sh_entsize = bed->s->sizeof_rel;
      break;
    case SHT_GNU_versym:
      // A version symbol table holds one 16-bit word per dynamic symbol.
      h->sh_entsize = 2;
      break;
    case SHT_GROUP:
      h->sh_entsize = 4;
      break;
    case SHT_GNU_HASH:
      // The 64-bit GNU hash table mixes 8-byte filter words with 4-byte buckets and chains, so no
      // single entry size describes it and 0 says so. In a 32-bit file all its words take 4 bytes.
      h->sh_entsize = bed->s->arch_size == 64 ? 0 : 4;
      break;
    case SHT_GNU_verdef:
    case SHT_GNU_verneed: {
      // Version records vary in length, so the entry size is 0 and sh_info carries the number of
      // records instead. A count already in the header is kept and merely checked against the one
      // in the file's data.
      h->sh_entsize = 0;
      const unsigned int count = h->sh_type == SHT_GNU_verdef ? t->cverdefs : t->cverrefs;
      if (h->sh_info == 0)
        h->sh_info = count;
      else
        KIX_ASSERT(count == 0 || h->sh_info == count);
      break;
    }
    default:
      break;
  }
}

// The end of the last piece a link placed in SEC, 0 without one.
kix_size_type last_link_order_end(const asection *sec) {
  const kix_link_order *o = sec->map_tail.link_order;
  return o ? o->offset + o->size : 0;
}

// Translates library flags into header flags. They are added with OR, so bits an earlier step put
// in sh_flags survive. This can also replace the size, type and entry size, so it has to run after
// those are first set.
void add_flags(asection *asect, Elf_Internal_Shdr *h) {
  const flagword f = asect->flags;
  if (f & SEC_ALLOC) h->sh_flags |= SHF_ALLOC;
  // ELF marks what is writable while the library marks what is read-only, so the test is inverted:
  // a section without SEC_READONLY gets SHF_WRITE even if it is not allocated.
  if (!(f & SEC_READONLY)) h->sh_flags |= SHF_WRITE;
  if (f & SEC_CODE) h->sh_flags |= SHF_EXECINSTR;
  if (f & SEC_MERGE) {
    h->sh_flags |= SHF_MERGE;
    // For a mergeable section the size of the merged unit replaces the entry size chosen by type.
    h->sh_entsize = asect->entsize;
    if (f & SEC_STRINGS) h->sh_flags |= SHF_STRINGS;
  }
  const bool has_group = elf_group_name(asect) != nullptr;
  // SHF_GROUP belongs on the members; the section that describes the group does not get it.
  if (!(f & SEC_GROUP) && has_group) h->sh_flags |= SHF_GROUP;
  if (f & SEC_THREAD_LOCAL) {
    h->sh_flags |= SHF_TLS;
    // A thread-local section without contents may still show size 0 although a link placed pieces
    // in it. The size then comes from the last piece: one at offset 8 with size 4 gives sh_size
    // 12, and the header becomes SHT_NOBITS. With no piece the size stays 0 and the type is left
    // alone.
    if (asect->size == 0 && !(f & SEC_HAS_CONTENTS)) {
      h->sh_size = last_link_order_end(asect);
      if (h->sh_size != 0) h->sh_type = SHT_NOBITS;
    }
  }
  if ((f & (SEC_GROUP | SEC_EXCLUDE)) == SEC_EXCLUDE) h->sh_flags |= SHF_EXCLUDE;
}

// Creates the relocation headers of a section that has relocations.
bool make_reloc_headers(kix *akix, asection *asect, kix_link_info *info) {
  // A link that keeps relocations can have both kinds for one section, so a header is made for
  // each kind with a nonzero count, unless it exists already. In other cases, such as a copy
  // without link info, one header is made, of the kind use_rela_p names.
  kix_elf_section_data *esd = elf_section_data(asect);
  const bool counted = esd->rel.count + esd->rela.count > 0;
  if (info && counted && (info->relocatable || info->emitrelocations)) {
    if (esd->rel.count && !esd->rel.hdr && !_kix_elf_init_reloc_shdr(akix, &esd->rel, asect, false))
      return false;
    if (esd->rela.count && !esd->rela.hdr && !_kix_elf_init_reloc_shdr(akix, &esd->rela, asect, true))
      return false;
    return true;
  }
  kix_elf_section_reloc_data *rd = asect->use_rela_p ? &esd->rela : &esd->rel;
  return _kix_elf_init_reloc_shdr(akix, rd, asect, asect->use_rela_p);
}

// ---- numbering --------------------------------------------------------------

asection *named(kix *akix, const char *name) {
  return kix_get_section_by_name(akix, name);
}

// Unlinks S from the file's doubly linked section list, moving the list's head or tail when S
// stood there. The links inside S itself are left as they were, and the other sections keep their
// index fields.
void remove_section(kix *akix, asection *s) {
  if (s->prev)
    s->prev->next = s->next;
  else
    akix->sections = s->next;
  if (s->next)
    s->next->prev = s->prev;
  else
    akix->section_last = s->prev;
  akix->section_count--;
}

// The section a link-order header points at after a link or a copy; null
// when numbering must fail.
asection *link_order_target(kix *akix, asection *sec, asection *s, kix_link_info *info) {
  if (info) {
    // During a link, a section whose output is the absolute section was discarded. The message is
    // printed even when a replacement is found. The kept copy is accepted if it has the same size;
    // otherwise the caller must give up.
    if (!kix_is_abs_section(s) && s->output_section && kix_is_abs_section(s->output_section) &&
        s->sec_info_type != SEC_INFO_TYPE_MERGE && s->sec_info_type != SEC_INFO_TYPE_JUST_SYMS) {
      (*_kix_error_handler)(_("%B: sh_link of section `%A' points to discarded section `%A' of `%B'"), akix,
                            sec, s, s->owner);
      asection *kept = s->kept_section;
      if (!kept || kept->size != s->size) {
        kix_set_error(kix_error_bad_value);
        return nullptr;
      }
      s = kept;
    }
    KIX_ASSERT(s->output_section != nullptr);
    return s->output_section ? s->output_section : s;
  }
  // In a copy the target may already be a section of the output, and then needs no mapping; an
  // input section is followed to its output section, which is missing if the copy removed it.
  if (s->owner == akix) return s;
  if (!s->output_section) {
    (*_kix_error_handler)(_("%B: sh_link of section `%A' points to removed section `%A' of `%B'"), akix, sec,
                          s, s->owner);
    kix_set_error(kix_error_bad_value);
    return nullptr;
  }
  return s->output_section;
}

// The links of one section's header that its type implies.
void link_by_type(kix *akix, asection *sec, Elf_Internal_Shdr *d, unsigned int this_idx) {
  // Sections are found by name in the output, and a missing one leaves the field as it was. The
  // indices read here must be final, so this runs after all sections have their numbers.
  const char *name = sec->name;
  switch (d->sh_type) {
    case SHT_REL:
    case SHT_RELA: {
      if (asection *s = named(akix, ".dynsym")) d->sh_link = elf_section_data(s)->this_idx;
      // Skipping ".rel" or ".rela" leaves the name of the section the relocations apply to:
      // ".rela.plt" leads to ".plt", whose index goes into sh_info.
      const std::size_t skip = d->sh_type == SHT_REL ? 4 : 5;
      if (std::strlen(name) >= skip)
        if (asection *s = named(akix, name + skip)) d->sh_info = elf_section_data(s)->this_idx;
      break;
    }
    case SHT_STRTAB: {
      const std::size_t len = std::strlen(name);
      // The shortest name accepted is ".stabstr", with 8 characters. Cutting the last 3 gives
      // ".stab", and it is that section's header, not D, that receives the link to this string
      // table.
      if (len >= 8 && std::strncmp(name, ".stab", 5) == 0 && std::strcmp(name + len - 3, "str") == 0) {
        std::string base(name, len - 3);
        if (asection *s = named(akix, base.c_str())) {
          kix_elf_section_data *sd = elf_section_data(s);
          sd->this_hdr.sh_link = this_idx;
          if (sd->this_hdr.sh_entsize == 0)
            sd->this_hdr.sh_entsize = 4 + 2 * (get_elf_backend_data(akix)->s->arch_size / 8);
        }
      }
      break;
    }
    case SHT_DYNAMIC:
    case SHT_DYNSYM:
    case SHT_GNU_verneed:
    case SHT_GNU_verdef:
      if (asection *s = named(akix, ".dynstr")) d->sh_link = elf_section_data(s)->this_idx;
      break;
    case SHT_GNU_LIBLIST:
      // An allocated library list uses the dynamic strings, which are in memory at run time; an
      // unallocated one has a string table of its own.
      if (asection *s = named(akix, (d->sh_flags & SHF_ALLOC) ? ".dynstr" : ".gnu.libstr"))
        d->sh_link = elf_section_data(s)->this_idx;
      break;
    case SHT_HASH:
    case SHT_GNU_HASH:
    case SHT_GNU_versym:
      if (asection *s = named(akix, ".dynsym")) d->sh_link = elf_section_data(s)->this_idx;
      break;
    case SHT_GROUP:
      d->sh_link = elf_onesymtab(akix);
      break;
    default:
      break;
  }
}

bool needs_symtab(kix *akix, kix_link_info *info) {
  // Relocation headers link to the symbol table, so a copied relocatable file with relocations
  // needs one even when it has no symbols.
  return akix->symcount > 0 || (!info && (akix->flags & (EXEC_P | DYNAMIC | HAS_RELOC)) == HAS_RELOC);
}

// ---- group contents -----------------------------------------------------

// The output index of the global symbol that signs the input group of a
// linked group section; 0 after setting "Bad value" when the input's index
// names no global symbol the input has.
unsigned long linked_signature_index(asection *sec) {
  // The group is reached through its members: the first entry on the output section's list leads
  // to the input group section, and its owner is the input file whose symbol numbering sh_info
  // uses.
  asection *first = elf_next_in_group(sec);
  asection *igroup = first && first->used_by_kix ? elf_sec_group(first) : nullptr;
  kix *ikix = igroup ? igroup->owner : nullptr;
  if (!ikix || ikix->xvec->flavour != kix_target_elf_flavour || !elf_tdata(ikix) || !igroup->used_by_kix) {
    kix_set_error(kix_error_bad_value);
    return 0;
  }
  const elf_obj_tdata *it = elf_tdata(ikix);
  const Elf_Internal_Shdr &symtab = it->symtab_hdr;
  // In a well-formed table sh_info is the number of local symbols, which come first, and
  // sym_hashes starts after them. With 10 locals, symbol 13 is found at sym_hashes[3]. A table
  // marked bad_symtab has hashes from symbol 0, so nothing is subtracted.
  const std::uint64_t extsymoff = it->bad_symtab ? 0 : symtab.sh_info;
  const std::uint64_t nsyms = symtab.sh_entsize ? symtab.sh_size / symtab.sh_entsize : 0;
  const std::uint64_t idx = elf_section_data(igroup)->this_hdr.sh_info;
  // A local symbol has no hash entry, and the hashes end with the table.
  if (!it->sym_hashes || idx < extsymoff || idx >= nsyms) {
    kix_set_error(kix_error_bad_value);
    return 0;
  }
  elf_link_hash_entry *h = it->sym_hashes[idx - extsymoff];
  // Indirect and warning entries stand in front of the real symbol, and that one holds the output
  // index.
  while (h && (h->root.type == kix_link_hash_indirect || h->root.type == kix_link_hash_warning))
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  // Symbol 0 is reserved in ELF, so an index of 0 or below means the symbol has no place in the
  // output. This also lets the caller read a result of 0 as failure.
  if (!h || h->indx <= 0) {
    kix_set_error(kix_error_bad_value);
    return 0;
  }
  return static_cast<unsigned long>(h->indx);
}

}  // namespace

// ===========================================================================

kix_boolean _kix_elf_init_reloc_shdr(kix *akix, kix_elf_section_reloc_data *reldata, asection *asect,
                                     kix_boolean use_rela_p) {
  // The caller must pass a slot without a header, as a second one would replace the first.
  KIX_ASSERT(reldata->hdr == nullptr);
  const elf_backend_data *bed = get_elf_backend_data(akix);
  auto *h = static_cast<Elf_Internal_Shdr *>(kix_zalloc(akix, sizeof(Elf_Internal_Shdr)));
  if (!h) return false;
  reldata->hdr = h;
  const char *prefix = use_rela_p ? ".rela" : ".rel";
  // The extra byte is for the terminating null: ".rela" and ".text" need 5 + 5 + 1 = 11 bytes.
  const std::size_t len = std::strlen(prefix) + std::strlen(asect->name) + 1;
  auto *name = static_cast<char *>(kix_alloc(akix, len));
  if (!name) return false;
  std::snprintf(name, len, "%s%s", prefix, asect->name);
  const kix_size_type idx = _kix_elf_strtab_add(shstrtab(akix), name, false);
  if (idx == strtab_failure) return false;
  // At this stage sh_name holds the entry's index in the string table under construction.
  // assign_section_numbers turns it into a byte offset once the table is final.
  h->sh_name = static_cast<unsigned int>(idx);
  h->sh_type = use_rela_p ? SHT_RELA : SHT_REL;
  h->sh_entsize = use_rela_p ? bed->s->sizeof_rela : bed->s->sizeof_rel;
  // The back end gives the file alignment as a power of two, so 3 means 8 bytes.
  h->sh_addralign = kix_vma{1} << bed->s->log_file_align;
  return true;
}

// Fills in the header of one section, before any numbers are given out. It has no return value, so
// failure is recorded in the argument shared by the calls, and once that is set later calls do
// nothing.
void elf_fake_sections(kix *akix, asection *asect, void *fsarg) {
  auto *arg = static_cast<fake_section_arg *>(fsarg);
  if (arg->failed) return;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  kix_elf_section_data *esd = elf_section_data(asect);
  Elf_Internal_Shdr *h = &esd->this_hdr;

  const kix_size_type name = _kix_elf_strtab_add(shstrtab(akix), asect->name, false);
  if (name == strtab_failure) {
    arg->failed = true;
    return;
  }
  h->sh_name = static_cast<unsigned int>(name);
  // An unallocated section has no address at run time and gets 0, unless the user gave it one
  // explicitly.
  h->sh_addr = (asect->flags & SEC_ALLOC) || asect->user_set_vma ? asect->vma : 0;
  h->sh_offset = 0;
  h->sh_size = asect->size;
  h->sh_link = 0;
  // An alignment read from a damaged header may be wider than any address.
  if (asect->alignment_power >= 8 * sizeof(kix_vma)) {
    kix_set_error(kix_error_bad_value);
    arg->failed = true;
    return;
  }
  // The check above keeps the shift count below the width of kix_vma, as a larger one would be
  // undefined. A power of 4 gives 16.
  h->sh_addralign = kix_vma{1} << asect->alignment_power;
  h->kix_section = asect;
  h->contents = nullptr;

  unsigned int sh_type;
  if (asect->flags & SEC_GROUP)
    sh_type = SHT_GROUP;
  else
    sh_type = static_cast<unsigned int>(kix_elf_get_default_section_type(asect->flags));
  // SHT_NULL means that nobody has chosen a type yet. A type set earlier is kept, with one
  // exception: an allocated section that was SHT_NOBITS but now has contents becomes SHT_PROGBITS.
  if (h->sh_type == SHT_NULL) {
    h->sh_type = sh_type;
  } else if (h->sh_type == SHT_NOBITS && sh_type == SHT_PROGBITS && (asect->flags & SEC_ALLOC)) {
    // Contents now exist where an earlier step expected none.
    (*_kix_error_handler)(_("warning: section `%A' type changed to PROGBITS"), asect);
    h->sh_type = sh_type;
  }

  // The entry size depends on the type just settled, and add_flags may then override it for
  // mergeable sections, so these two calls cannot trade places.
  set_entry_size(akix, h);
  add_flags(asect, h);

  if ((asect->flags & SEC_RELOC) && !make_reloc_headers(akix, asect, arg->link_info)) {
    arg->failed = true;
    return;
  }

  // The type is remembered after add_flags, which may itself have made it SHT_NOBITS, and before
  // the back end can change it.
  const unsigned int kept_type = h->sh_type;
  if (bed->elf_backend_fake_sections && !bed->elf_backend_fake_sections(akix, h, asect)) arg->failed = true;
  // A section that takes no room in the file stays so, whatever the back
  // end made of it.
  if (kept_type == SHT_NOBITS && asect->size != 0) h->sh_type = SHT_NOBITS;
}

// Works in two passes. The first gives every header its index; the second fills the header table
// and the links, which can point forward to sections later in the list. Between the two the string
// table is finalized, which fixes the name offsets.
kix_boolean assign_section_numbers(kix *akix, kix_link_info *info) {
  elf_obj_tdata *t = elf_tdata(akix);
  output_elf_obj_tdata *o = t->o;
  elf_strtab_hash *names = o->strtab_ptr;
  // References are counted afresh, so each header met below must add one for its name.
  _kix_elf_strtab_clear_all_refs(names);

  // Index 0 belongs to the null header. As an example, three ordinary sections, one with a
  // relocation header, take 1 to 4; the section name table is then 5, the symbol table 6 and its
  // strings 7, and section_number ends at 8, the count including header 0.
  unsigned int section_number = 1;
  if (!info || info->relocatable) {
    // Groups are numbered ahead of everything else because ELF wants a group's header before those
    // of its members. A final link skips this loop and its groups get no number.
    for (asection *sec = akix->sections, *next; sec; sec = next) {
      // The successor is fetched first because the section may leave the list during this step.
      next = sec->next;
      kix_elf_section_data *d = elf_section_data(sec);
      if (d->this_hdr.sh_type != SHT_GROUP) continue;
      if (sec->flags & SEC_LINKER_CREATED) {
        remove_section(akix, sec);
        continue;
      }
      d->this_idx = static_cast<int>(section_number++);
    }
  }

  for (asection *sec = akix->sections; sec; sec = sec->next) {
    kix_elf_section_data *d = elf_section_data(sec);
    // Groups either got their number in the loop above or are meant to have none, so they are
    // passed over here, but their names are still referenced.
    if (d->this_hdr.sh_type != SHT_GROUP) d->this_idx = static_cast<int>(section_number++);
    _kix_elf_strtab_addref(names, d->this_hdr.sh_name);
    for (kix_elf_section_reloc_data *rd : {&d->rel, &d->rela}) {
      if (rd->hdr) {
        // A relocation header directly follows the section it belongs to.
        rd->idx = static_cast<int>(section_number++);
        _kix_elf_strtab_addref(names, rd->hdr->sh_name);
      } else {
        // Index 0 marks a missing relocation header, which the second pass tests for.
        rd->idx = 0;
      }
    }
  }

  o->shstrtab_section = section_number++;
  _kix_elf_strtab_addref(names, t->shstrtab_hdr.sh_name);
  elf_elfheader(akix)->e_shstrndx = o->shstrtab_section;

  const bool with_symtab = needs_symtab(akix, info);
  if (with_symtab) {
    t->symtab_section = section_number++;
    _kix_elf_strtab_addref(names, t->symtab_hdr.sh_name);
    // Section indices from here on no longer fit a symbol's 16-bit field.
    if (section_number > 0xfefe) {
      const kix_size_type idx = _kix_elf_strtab_add(names, ".symtab_shndx", false);
      if (idx == strtab_failure) return false;
      t->symtab_shndx_hdr.sh_name = static_cast<unsigned int>(idx);
      t->symtab_shndx_section = section_number++;
    }
    o->strtab_section = section_number++;
    _kix_elf_strtab_addref(names, t->strtab_hdr.sh_name);
  }

  // ELF reserves the section indices from SHN_LORESERVE (0xff00) upward for special meanings, so
  // the count must stay below it.
  if (section_number >= SHN_LORESERVE) {
    (*_kix_error_handler)(_("%B: too many sections: %u"), akix, section_number);
    return false;
  }

  // Finalizing comes after the last name has been added or referenced; the size read next and the
  // offsets used at the end depend on it.
  _kix_elf_strtab_finalize(names);
  t->shstrtab_hdr.sh_size = _kix_elf_strtab_size(names);
  t->num_elf_sections = section_number;
  elf_elfheader(akix)->e_shnum = section_number;

  // The array starts out zeroed, and the last loop relies on this to recognize slots that no
  // header took.
  auto **i_shdrp =
      static_cast<Elf_Internal_Shdr **>(kix_zalloc2(akix, section_number, sizeof(Elf_Internal_Shdr *)));
  if (!i_shdrp) return false;
  i_shdrp[0] = static_cast<Elf_Internal_Shdr *>(kix_zalloc(akix, sizeof(Elf_Internal_Shdr)));
  if (!i_shdrp[0]) {
    kix_release(akix, i_shdrp);
    return false;
  }
  // The table is published once slot 0 is filled, so a failed allocation above leaves the old
  // pointer in place.
  t->elf_sect_ptr = i_shdrp;

  i_shdrp[o->shstrtab_section] = &t->shstrtab_hdr;
  if (with_symtab) {
    i_shdrp[t->symtab_section] = &t->symtab_hdr;
    if (section_number > 0xff00) {
      i_shdrp[t->symtab_shndx_section] = &t->symtab_shndx_hdr;
      t->symtab_shndx_hdr.sh_link = t->symtab_section;
    }
    i_shdrp[o->strtab_section] = &t->strtab_hdr;
    t->symtab_hdr.sh_link = o->strtab_section;
  }

  for (asection *sec = akix->sections; sec; sec = sec->next) {
    kix_elf_section_data *d = elf_section_data(sec);
    // A group section of a final link gets no index; it must not take the
    // place of header 0.
    if (d->this_idx != 0) i_shdrp[d->this_idx] = &d->this_hdr;
    for (kix_elf_section_reloc_data *rd : {&d->rel, &d->rela}) {
      if (rd->idx == 0) continue;
      i_shdrp[rd->idx] = rd->hdr;
      // A relocation header links to the symbol table its entries use, and its sh_info names the
      // section they modify.
      rd->hdr->sh_link = t->symtab_section;
      rd->hdr->sh_info = static_cast<unsigned int>(d->this_idx);
    }

    Elf_Internal_Shdr *h = &d->this_hdr;
    if (h->sh_flags & SHF_LINK_ORDER) {
      if (asection *s = elf_linked_to_section(sec)) {
        asection *target = link_order_target(akix, sec, s, info);
        if (!target) return false;
        // The target's number was assigned in the first pass, so it may lie later in the list than
        // this section.
        h->sh_link = static_cast<unsigned int>(elf_section_data(target)->this_idx);
      } else if (get_elf_backend_data(akix)->link_order_error_handler) {
        // A missing target is not an error here: a back end with a handler is told about it, and
        // numbering continues either way.
        get_elf_backend_data(akix)->link_order_error_handler(
            _("%B: warning: sh_link not set for section `%A'"), akix, sec);
      }
    }
    link_by_type(akix, sec, h, static_cast<unsigned int>(d->this_idx));
  }

  // Unused slots share the null header. The others exchange the table index in sh_name for the
  // final offset. This must happen once per header, because a second pass would take an offset for
  // an index.
  for (unsigned int i = 1; i < section_number; i++) {
    if (!i_shdrp[i]) {
      i_shdrp[i] = i_shdrp[0];
      continue;
    }
    i_shdrp[i]->sh_name = static_cast<unsigned int>(_kix_elf_strtab_offset(names, i_shdrp[i]->sh_name));
  }
  return true;
}

// Writes the words of one group section: a flag word followed by the header index of each member.
// It needs the indices from assign_section_numbers and the output symbol numbers. A failure is
// kept in the shared flag, which makes later calls return at once.
void kix_elf_set_group_contents(kix *akix, asection *sec, void *failedptrarg) {
  auto *failedptr = static_cast<kix_boolean *>(failedptrarg);
  if (*failedptr || elf_section_type(sec) != SHT_GROUP || (sec->flags & SEC_LINKER_CREATED)) return;
  Elf_Internal_Shdr *h = &elf_section_data(sec)->this_hdr;

  if (h->sh_info == 0) {
    unsigned long symindx = 0;
    // The signature symbol comes from the group's own id if that has a number, and otherwise from
    // the section symbol of the group section. The section's index is checked against the table's
    // bounds before use.
    if (asymbol *id = elf_section_data(sec)->group.id) symindx = id->udata.i;
    if (symindx == 0) {
      output_elf_obj_tdata *o = elf_tdata(akix)->o;
      KIX_ASSERT(o->section_syms != nullptr);
      if (o->section_syms && sec->index >= 0 && static_cast<unsigned int>(sec->index) < o->num_section_syms &&
          o->section_syms[sec->index])
        symindx = o->section_syms[sec->index]->udata.i;
    }
    h->sh_info = static_cast<unsigned int>(symindx);
  } else if (h->sh_info == 0xfffffffeu) {
    // The marker 0xfffffffe says that the signature has to be looked up through the input group.
    // Any other nonzero value is taken as the final symbol index and left alone.
    const unsigned long symindx = linked_signature_index(sec);
    if (symindx == 0) {
      *failedptr = true;
      return;
    }
    h->sh_info = static_cast<unsigned int>(symindx);
  }

  // Contents given by the caller list the members themselves; contents
  // made here list the output sections of the (input) members.
  const bool given = sec->contents != nullptr;
  if (!given) {
    sec->contents = static_cast<kix_byte *>(kix_alloc(akix, sec->size));
    h->contents = sec->contents;
    if (!sec->contents) {
      *failedptr = true;
      return;
    }
  }

  // Group words are stored in the byte order of the file's headers.
  const bool big = akix->xvec->header_byteorder == KIX_ENDIAN_BIG;
  kix_size_type loc = sec->size;
  asection *first = elf_next_in_group(sec);
  asection *elt = first;
  bool overfull = false;
  // The words are filled from the end backward, so walking the member
  // list forward puts them in list order.
  while (elt) {
    asection *s = given ? elt : elt->output_section;
    // A member without an output section, or one sent to the absolute section, was dropped and
    // gets no word.
    if (s && !kix_is_abs_section(s)) {
      const unsigned int idx = static_cast<unsigned int>(elf_section_data(s)->this_idx);
      // A member word needs 4 bytes, and the first 4 stay reserved for the flag word. With a size
      // of 12, two members go to offsets 8 and 4; a third would find loc at 4 and stop the loop.
      if (loc < 4 + 4) {
        overfull = true;
        break;
      }
      loc -= 4;
      kix_put_bits(idx, sec->contents + loc, 32, big);
    }
    elt = elf_next_in_group(elt);
    // The member list may be a ring, so the walk ends on returning to its first member as well as
    // on a null link.
    if (elt == first) break;
  }
  // A group whose size does not hold exactly its flag word and one word per
  // member (a damaged input being copied) fails the write.
  if (overfull || loc != 4) {
    kix_set_error(kix_error_bad_value);
    *failedptr = true;
    return;
  }
  // The check above left loc at 4, so this puts the flag word at offset 0. GRP_COMDAT tells a
  // linker to keep one copy of groups with the same signature.
  loc -= 4;
  kix_put_bits((sec->flags & SEC_LINK_ONCE) ? GRP_COMDAT : 0, sec->contents + loc, 32, big);
}
