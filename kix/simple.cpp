// Relocated section contents for debug readers.  In a relocatable object
// a debug section's references to other sections hold only what the
// assembler knew; applying the section's relocations in memory, as a link
// of the object with itself would, makes them right.  Nothing is written.
#include <cstdlib>
#include <memory>

#include "kixlink.h"
#include "libkix.h"

namespace {

// Relocation problems are no reason to refuse the contents: the debug
// reader takes what the relocation code produced.
kix_boolean simple_dummy_warning(kix_link_info *, const char *, const char *, kix *, asection *, kix_vma) {
  return true;
}

kix_boolean simple_dummy_undefined_symbol(kix_link_info *, const char *, kix *, asection *, kix_vma,
                                          kix_boolean) {
  return true;
}

kix_boolean simple_dummy_reloc_overflow(kix_link_info *, kix_link_hash_entry *, const char *, const char *,
                                        kix_vma, kix *, asection *, kix_vma) {
  return true;
}

kix_boolean simple_dummy_reloc_dangerous(kix_link_info *, const char *, kix *, asection *, kix_vma) {
  return true;
}

kix_boolean simple_dummy_unattached_reloc(kix_link_info *, const char *, kix *, asection *, kix_vma) {
  return true;
}

kix_boolean simple_dummy_multiple_definition(kix_link_info *, kix_link_hash_entry *, kix *, asection *,
                                             kix_vma) {
  return true;
}

void simple_dummy_einfo(const char *, ...) {}

const kix_link_callbacks simple_callbacks = [] {
  kix_link_callbacks c{};
  c.warning = simple_dummy_warning;
  c.undefined_symbol = simple_dummy_undefined_symbol;
  c.reloc_overflow = simple_dummy_reloc_overflow;
  c.reloc_dangerous = simple_dummy_reloc_dangerous;
  c.unattached_reloc = simple_dummy_unattached_reloc;
  c.multiple_definition = simple_dummy_multiple_definition;
  c.einfo = simple_dummy_einfo;
  return c;
}();

struct saved_output_info {
  kix_vma offset;
  asection *section;
};

// The sections' output placement as the call found it, indexed by each
// section's `index`; COUNT bounds the index.
struct saved_outputs {
  saved_output_info *info;
  unsigned int count;
};

void simple_save_output_info(kix *, asection *section, void *ptr) {
  saved_outputs *saved = static_cast<saved_outputs *>(ptr);
  if (section->index < 0 || static_cast<unsigned int>(section->index) >= saved->count) return;
  saved_output_info &slot = saved->info[section->index];
  slot.offset = section->output_offset;
  slot.section = section->output_section;
  // Each debug section, and every section no link has placed, is its own
  // output at offset 0: output address plus offset is then its own address.
  if ((section->flags & SEC_DEBUGGING) != 0 || section->output_section == nullptr) {
    section->output_offset = 0;
    section->output_section = section;
  }
}

void simple_restore_output_info(kix *, asection *section, void *ptr) {
  saved_outputs *saved = static_cast<saved_outputs *>(ptr);
  if (section->index < 0 || static_cast<unsigned int>(section->index) >= saved->count) return;
  section->output_offset = saved->info[section->index].offset;
  section->output_section = saved->info[section->index].section;
}

// Adding the symbols to the link table pointed each global-ish symbol's
// user data at its entry; the table is gone now, so a later link must not
// find those pointers.
void forget_link_entries(kix *akix) {
  if (akix->outsymbols == nullptr) return;
  constexpr flagword linkable =
      KIX_SYM_INDIRECT | KIX_SYM_WARNING | KIX_SYM_GLOBAL | KIX_SYM_CONSTRUCTOR | KIX_SYM_WEAK;
  for (unsigned int i = 0; i < akix->symcount; i++) {
    asymbol *sym = akix->outsymbols[i];
    if (sym == nullptr || sym->section == nullptr) continue;
    if ((sym->flags & linkable) != 0 || kix_is_und_section(sym->section) ||
        kix_is_com_section(sym->section) || kix_is_ind_section(sym->section))
      sym->udata.p = nullptr;
  }
}

// Only a plain relocatable object (relocations, neither executable nor
// dynamic) has sections that still need relocating.
bool needs_relocating(const kix *akix, const asection *sec) {
  return (akix->flags & (HAS_RELOC | EXEC_P | DYNAMIC)) == HAS_RELOC && (sec->flags & SEC_RELOC) != 0;
}

// Whether the relocations of SEC can be applied.  A vector that knows no
// relocation kinds (the generic ELF vectors) describes every relocation
// by one that writes no field; such a relocation that should still add
// something (an addend kept in the record, or the address of its symbol)
// leaves the contents without it, and no reader may take them for
// relocated contents.
bool relocations_applicable(kix *akix, asection *sec, asymbol **symbols) {
  const long size = kix_get_reloc_upper_bound(akix, sec);
  if (size <= 0) return true;
  kix_unique_ptr<arelent *> relocs(static_cast<arelent **>(kix_malloc(static_cast<kix_size_type>(size))));
  if (relocs == nullptr) return true;
  const long count = kix_canonicalize_reloc(akix, sec, relocs.get(), symbols);
  // The relocation pass reports what cannot be read.
  for (long i = 0; i < count && i < size / static_cast<long>(sizeof(arelent *)); i++) {
    const arelent *r = relocs.get()[i];
    if (r == nullptr) break;
    const reloc_howto_type *howto = r->howto;
    if (howto == nullptr || howto->dst_mask != 0 || howto->special_function != nullptr) continue;
    kix_vma value = r->addend;
    const asymbol *sym = r->sym_ptr_ptr != nullptr ? *r->sym_ptr_ptr : nullptr;
    if (sym != nullptr && sym->section != nullptr && !kix_is_und_section(sym->section)) {
      value += sym->value;
      const asection *out = sym->section->output_section;
      if (out != nullptr) value += out->vma + sym->section->output_offset;
    }
    if (value != 0) return false;
  }
  return true;
}

// The link table of the call, freed on every return path.
struct link_hash_deleter {
  void operator()(kix_link_hash_table *table) const { _kix_generic_link_hash_table_free(table); }
};
using owned_link_hash = std::unique_ptr<kix_link_hash_table, link_hash_deleter>;

}  // namespace

kix_byte *kix_simple_get_relocated_section_contents(kix *akix, asection *sec, kix_byte *outbuf,
                                                    asymbol **symbol_table) {
  if (!needs_relocating(akix, sec)) {
    kix_byte *data = outbuf;
    if (!kix_get_full_section_contents(akix, sec, &data)) return nullptr;
    return data;
  }

  kix_link_info link_info{};
  link_info.output_kix = akix;
  link_info.input_kixs = akix;
  link_info.input_kixs_tail = &akix->link_next;
  link_info.callbacks = &simple_callbacks;

  kix_link_order link_order{};
  link_order.next = nullptr;
  link_order.type = kix_indirect_link_order;
  link_order.offset = 0;
  link_order.size = sec->size;
  link_order.u.indirect.section = sec;

  owned_link_hash hash(_kix_generic_link_hash_table_create(akix));
  if (hash == nullptr) return nullptr;
  link_info.hash = hash.get();

  kix_unique_ptr<kix_byte> data;
  if (outbuf == nullptr) {
    kix_size_type amt = sec->rawsize > sec->size ? sec->rawsize : sec->size;
    data.reset(static_cast<kix_byte *>(kix_malloc(amt != 0 ? amt : 1)));
    if (data == nullptr) return nullptr;
    outbuf = data.get();
  }

  // Every section's index must fit the array: a section numbered past the
  // count (which a format may do) simply keeps its placement.
  unsigned int count = akix->section_count;
  for (asection *s = akix->sections; s != nullptr; s = s->next)
    if (s->index >= 0 && static_cast<unsigned int>(s->index) >= count)
      count = static_cast<unsigned int>(s->index) + 1;
  kix_unique_ptr<saved_output_info> saved_info(
      static_cast<saved_output_info *>(kix_zmalloc2(count != 0 ? count : 1, sizeof(saved_output_info))));
  if (saved_info == nullptr) return nullptr;
  saved_outputs saved{.info = saved_info.get(), .count = count};
  kix_map_over_sections(akix, simple_save_output_info, &saved);

  // The link of the object with itself resolves its own symbols first.
  // Their canonical table stays in the descriptor's pool: the format keeps
  // the relocations it reads, and they point into the table they were
  // read with, so it must live as long as the descriptor.
  kix_byte *contents = nullptr;
  bool have_symbols = true;
  bool added_symbols = false;
  if (symbol_table == nullptr) {
    added_symbols = true;
    have_symbols = _kix_generic_link_add_symbols(akix, &link_info) != 0 && akix->outsymbols != nullptr;
    symbol_table = akix->outsymbols;
  }
  // Contents whose relocations cannot be applied are refused: a reader
  // would take unrelocated offsets and addresses for real ones.
  if (have_symbols && !relocations_applicable(akix, sec, symbol_table)) {
    have_symbols = false;
    kix_set_error(kix_error_bad_value);
  }
  if (have_symbols)
    contents = kix_get_relocated_section_contents(akix, &link_info, &link_order, outbuf, 0, symbol_table);
  // The buffer made here is the caller's once it holds the contents.
  if (contents != nullptr) data.release();

  kix_map_over_sections(akix, simple_restore_output_info, &saved);
  hash.reset();
  if (added_symbols) forget_link_entries(akix);
  return contents;
}
