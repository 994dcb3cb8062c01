// Link-once sections and section groups at link time: the first copy of
// each is kept and the later ones dropped.  Also the small back-end
// defaults of the ELF link: commons, the GOT entry size, the dynamic
// relocation section of an input section, copying a symbol's ELF type and
// appending relocation records.
#include <cstring>

#include "elf-link.h"

namespace {

const char linkonce_prefix[] = ".gnu.linkonce.";
constexpr std::size_t linkonce_len = sizeof linkonce_prefix - 1;

// The key of a link-once section in the already-linked table: a group's
// signature; the part after the type of an old-style link-once name
// (".gnu.linkonce.t.key"); otherwise the whole name.
const char *already_linked_key(asection *sec) {
  if ((sec->flags & SEC_GROUP) != 0) {
    asection *first = elf_next_in_group(sec);
    if (first && elf_group_name(first)) return elf_group_name(first);
  }
  const char *name = sec->name;
  if (std::strncmp(name, linkonce_prefix, linkonce_len) == 0) {
    const char *p = std::strchr(name + linkonce_len, '.');
    if (p) return p + 1;
  }
  return name;
}

void discard(asection *sec, asection *kept) {
  sec->output_section = kix_abs_section_ptr;
  sec->kept_section = kept;
}

// Drops every member of the group SEC for KEPT.
void discard_group_members(asection *sec, asection *kept) {
  asection *first = elf_next_in_group(sec);
  for (asection *s = first; s;) {
    discard(s, kept);
    s = elf_next_in_group(s);
    if (s == first) break;
  }
}

// The only member of the group SEC, or none when it has more.
asection *single_member(asection *sec) {
  asection *first = elf_next_in_group(sec);
  return first && elf_next_in_group(first) == first ? first : nullptr;
}

// A single-member group and an old-style link-once section of the same key
// stand for each other when they define the same symbols.
void match_group_with_linkonce(asection *sec, kix_section_already_linked *list, kix_link_info *info) {
  if ((sec->flags & SEC_GROUP) != 0) {
    asection *member = single_member(sec);
    if (!member) return;
    for (kix_section_already_linked *l = list; l; l = l->next)
      if ((l->sec->flags & SEC_GROUP) == 0 && kix_elf_match_symbols_in_sections(l->sec, member, info)) {
        discard(member, l->sec);
        sec->output_section = kix_abs_section_ptr;
        return;
      }
    return;
  }
  for (kix_section_already_linked *l = list; l; l = l->next) {
    if ((l->sec->flags & SEC_GROUP) == 0) continue;
    asection *member = single_member(l->sec);
    if (member && kix_elf_match_symbols_in_sections(member, sec, info)) {
      discard(sec, member);
      return;
    }
  }
}

}  // namespace

kix_boolean _kix_elf_section_already_linked(kix *, asection *sec, kix_link_info *info) {
  if (sec->output_section && kix_is_abs_section(sec->output_section)) return false;
  const flagword flags = sec->flags;
  if ((flags & SEC_LINK_ONCE) == 0) return false;
  // Members follow their group section.
  if (elf_sec_group(sec)) return false;

  const char *key = already_linked_key(sec);
  kix_section_already_linked_hash_entry *entry = kix_section_already_linked_table_lookup(key);
  if (!entry) {
    info->callbacks->einfo(_("%F%P: already_linked_table: %E\n"));
    return false;
  }
  for (kix_section_already_linked *l = entry->entry; l; l = l->next) {
    const bool both_groups = (flags & SEC_GROUP) != 0 && (l->sec->flags & SEC_GROUP) != 0;
    const bool same_plain = (flags & SEC_GROUP) == 0 && (l->sec->flags & SEC_GROUP) == 0 &&
                            std::strcmp(sec->name, l->sec->name) == 0;
    const bool from_plugin = l->sec->owner && (l->sec->owner->flags & KIX_PLUGIN) != 0;
    if (!both_groups && !same_plain && !from_plugin) continue;
    if (!_kix_handle_already_linked(sec, l, info)) return false;
    if ((flags & SEC_GROUP) != 0) discard_group_members(sec, l->sec);
    return true;
  }

  match_group_with_linkonce(sec, entry->entry, info);

  // The read-only part of an old-style pair goes with its code part: when
  // the code was taken from another input, so is this.
  static const char rodata_prefix[] = ".gnu.linkonce.r.";
  static const char text_prefix[] = ".gnu.linkonce.t.";
  if ((flags & SEC_GROUP) == 0 && std::strncmp(sec->name, rodata_prefix, sizeof rodata_prefix - 1) == 0) {
    for (kix_section_already_linked *l = entry->entry; l; l = l->next) {
      if ((l->sec->flags & SEC_GROUP) != 0 ||
          std::strncmp(l->sec->name, text_prefix, sizeof text_prefix - 1) != 0)
        continue;
      if (l->sec->owner != sec->owner) sec->output_section = kix_abs_section_ptr;
      break;
    }
  }

  if (!kix_section_already_linked_table_insert(entry, sec))
    info->callbacks->einfo(_("%F%P: already_linked_table: %E\n"));
  return sec->output_section && kix_is_abs_section(sec->output_section);
}

kix_boolean _kix_elf_common_definition(Elf_Internal_Sym *sym) {
  return sym->st_shndx == SHN_COMMON;
}

unsigned int _kix_elf_common_section_index(asection *) {
  return SHN_COMMON;
}

asection *_kix_elf_common_section(asection *) {
  return kix_com_section_ptr;
}

kix_vma _kix_elf_default_got_elt_size(kix *output, kix_link_info *, elf_link_hash_entry *, kix *,
                                      unsigned long) {
  return get_elf_backend_data(output)->s->arch_size / 8;
}

asection *_kix_elf_get_dynamic_reloc_section(kix *akix, asection *sec, kix_boolean is_rela) {
  asection *reloc_sec = elf_section_data(sec)->sreloc;
  if (reloc_sec) return reloc_sec;
  const char *name = get_dynamic_reloc_section_name(akix, sec->name, is_rela);
  if (!name) return nullptr;
  reloc_sec = kix_get_linker_section(akix, name);
  if (reloc_sec) elf_section_data(sec)->sreloc = reloc_sec;
  return reloc_sec;
}

asection *_kix_elf_make_dynamic_reloc_section(asection *sec, kix *dynobj, unsigned int alignment, kix *akix,
                                              kix_boolean is_rela) {
  asection *reloc_sec = elf_section_data(sec)->sreloc;
  if (reloc_sec) return reloc_sec;
  const char *name = get_dynamic_reloc_section_name(akix, sec->name, is_rela);
  if (!name) return nullptr;
  reloc_sec = kix_get_linker_section(dynobj, name);
  if (!reloc_sec) {
    flagword flags = SEC_HAS_CONTENTS | SEC_READONLY | SEC_IN_MEMORY | SEC_LINKER_CREATED;
    if ((sec->flags & SEC_ALLOC) != 0) flags |= SEC_ALLOC | SEC_LOAD;
    reloc_sec = kix_make_section_anyway_with_flags(dynobj, name, flags);
    if (reloc_sec) {
      // The kind follows the back end's choice, whatever the name says.
      elf_section_type(reloc_sec) = is_rela ? SHT_RELA : SHT_REL;
      reloc_sec->alignment_power = alignment;
    }
  }
  elf_section_data(sec)->sreloc = reloc_sec;
  return reloc_sec;
}

void _kix_elf_copy_link_hash_symbol_type(kix *, kix_link_hash_entry *hdest, kix_link_hash_entry *hsrc) {
  auto *dest = reinterpret_cast<elf_link_hash_entry *>(hdest);
  auto *src = reinterpret_cast<elf_link_hash_entry *>(hsrc);
  dest->type = src->type;
  dest->target_internal = src->target_internal;
}

namespace {

// Writes REL as record number reloc_count of S; a record that would not
// fit the section is reported and left out.
void append_reloc(kix *akix, asection *s, const Elf_Internal_Rela *rel, std::size_t size,
                  void (*swap_out)(kix *, const Elf_Internal_Rela *, kix_byte *)) {
  const kix_size_type off = static_cast<kix_size_type>(s->reloc_count) * size;
  if (!s->contents || off > s->size || size > s->size - off) {
    KIX_FAIL();
    return;
  }
  swap_out(akix, rel, s->contents + off);
  s->reloc_count++;
}

}  // namespace

void elf_append_rela(kix *akix, asection *s, Elf_Internal_Rela *rel) {
  const elf_size_info *si = get_elf_backend_data(akix)->s;
  append_reloc(akix, s, rel, si->sizeof_rela, si->swap_reloca_out);
}

void elf_append_rel(kix *akix, asection *s, Elf_Internal_Rela *rel) {
  const elf_size_info *si = get_elf_backend_data(akix)->s;
  append_reloc(akix, s, rel, si->sizeof_rel, si->swap_reloc_out);
}
