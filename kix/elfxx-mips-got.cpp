// The MIPS global offset table: the GOT records and their hash tables, what
// the input scan records, the choice of global GOT symbols, the layout of one
// GOT or of several when one does not fit, and the lookups that turn a
// relocation into a GOT offset, thread-local slots included.
#include <cstring>

#include "elf-link.h"
#include "elfxx-mips-link.h"
#include "hashtab.h"

namespace {

// Bytes of one GOT entry of AKIX.
unsigned int got_entry_size(const kix *akix) {
  return get_elf_backend_data(akix)->s->arch_size / 8;
}

bool is_64bit(const kix *akix) {
  return get_elf_backend_data(akix)->s->elfclass == ELFCLASS64;
}

// The most one GOT may hold: GP-relative loads reach 0x7fff bytes past GP,
// and GP lies 0x7ff0 bytes past the GOT's start (at its start on VxWorks).
kix_vma got_max_size(const mips_elf_link_hash_table *htab) {
  return htab->is_vxworks ? 0x7fff : 0x7ff0 + 0x7fff;
}

// A global symbol's entry (not a local symbol, not a local address).
bool is_global_entry(const mips_got_entry *e) {
  return e->akix != nullptr && e->symndx < 0;
}

// A global entry that takes a slot of the global area; a TLS entry has its
// slots after all others, whatever its symbol's area.
bool is_global_slot(const mips_got_entry *e) {
  return is_global_entry(e) && e->tls_type == GOT_TLS_NONE;
}

// Memory for a GOT's hash tables: from the pool of the descriptor that owns
// the record, so that the tables go with it and nothing needs freeing.
void *pool_calloc(void *akix, std::size_t count, std::size_t size) {
  return kix_zalloc2(static_cast<kix *>(akix), count, size);
}

htab_t pool_table(kix *akix, htab_hash hash, htab_eq eq) {
  return htab_create_alloc_ex(1, hash, eq, nullptr, akix, pool_calloc, nullptr);
}

// Writes a GOT word of the output's size at OFFSET of ".got" when the slot
// lies inside its contents.
void put_got_word(kix *okix, asection *sgot, kix_vma offset, kix_vma value) {
  const unsigned int size = got_entry_size(okix);
  if (sgot == nullptr || sgot->contents == nullptr || offset > sgot->size || sgot->size - offset < size) {
    KIX_FAIL();
    return;
  }
  if (size == 8)
    okix->xvec->kix_putx64(value, sgot->contents + offset);
  else
    okix->xvec->kix_putx32(value, sgot->contents + offset);
}

kix_vma section_address(const asection *s) {
  return s->output_section->vma + s->output_offset;
}

// Whether references to H (calls only, when CALLS) stay inside the output.
bool binds_locally(kix_link_info *info, elf_link_hash_entry *h, bool calls) {
  return _kix_elf_symbol_refs_local_p(h, info, calls ? 1 : 0);
}

// The dynamic symbol index a TLS entry's relocations name, and whether the
// entry needs dynamic relocations at all.
struct tls_reloc_need {
  unsigned long indx = 0;
  bool need_relocs = false;
};

tls_reloc_need tls_relocs_needed(kix_link_info *info, elf_link_hash_entry *h) {
  tls_reloc_need r;
  const bool dyn = elf_hash_table(info)->dynamic_sections_created;
  const bool shared = info->shared;
  if (h != nullptr && dyn && (shared || !h->forced_local) && (h->dynindx != -1 || h->forced_local) &&
      (!shared || !binds_locally(info, h, false)))
    r.indx = static_cast<unsigned long>(h->dynindx);
  r.need_relocs = (shared || r.indx != 0) &&
                  (h == nullptr || (h->other & 3) == STV_DEFAULT || h->root.type != kix_link_hash_undefweak);
  return r;
}

// ---------------------------------------------------------------------------
// Page ranges.

kix_vma pages_for_range(const mips_got_page_range *r) {
  return static_cast<kix_vma>(r->max_addend - r->min_addend + 0x1ffff) >> 16;
}

// Adds ADDEND of SEC to G's page ranges; false when memory runs out.
bool record_got_page_entry(kix_link_info *info, mips_got_info *g, asection *sec, kix_signed_vma addend) {
  mips_got_page_entry lookup{};
  lookup.sec = sec;
  void **loc = htab_find_slot(g->got_page_entries, &lookup, INSERT);
  if (loc == nullptr) return false;
  auto *entry = static_cast<mips_got_page_entry *>(*loc);
  if (entry == nullptr) {
    entry = static_cast<mips_got_page_entry *>(kix_zalloc(info->output_kix, sizeof(mips_got_page_entry)));
    if (entry == nullptr) return false;
    entry->sec = sec;
    *loc = entry;
  }
  // Ranges whose top cannot share a page entry with ADDEND come first.
  mips_got_page_range **range_ptr = &entry->ranges;
  while (*range_ptr != nullptr && addend > (*range_ptr)->max_addend + 0xffff) range_ptr = &(*range_ptr)->next;
  mips_got_page_range *range = *range_ptr;
  if (range == nullptr || addend < range->min_addend - 0xffff) {
    range = static_cast<mips_got_page_range *>(kix_zalloc(info->output_kix, sizeof(mips_got_page_range)));
    if (range == nullptr) return false;
    range->next = *range_ptr;
    range->min_addend = addend;
    range->max_addend = addend;
    *range_ptr = range;
    entry->num_pages++;
    g->page_gotno++;
    return true;
  }
  kix_vma old_pages = pages_for_range(range);
  if (addend < range->min_addend) {
    range->min_addend = addend;
  } else if (addend > range->max_addend) {
    if (range->next != nullptr && addend >= range->next->min_addend - 0xffff) {
      old_pages += pages_for_range(range->next);
      range->max_addend = range->next->max_addend;
      range->next = range->next->next;
    } else {
      range->max_addend = addend;
    }
  }
  const kix_vma new_pages = pages_for_range(range);
  entry->num_pages += new_pages - old_pages;
  g->page_gotno += static_cast<unsigned int>(new_pages - old_pages);
  return true;
}

// ---------------------------------------------------------------------------
// Walks of the entry tables.

// Replaces an entry whose symbol has become indirect or a warning symbol by
// one keyed by the final symbol, counting each entry once.
struct recreate_arg {
  kix_link_info *info;
  mips_got_info *g;
  htab_t new_entries;
  bool failed;
};

int check_recreate_got(void **entryp, void *data) {
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  auto *found = static_cast<bool *>(data);
  if (is_global_entry(entry)) {
    const kix_link_hash_type t = entry->d.h->root.root.type;
    if (t == kix_link_hash_indirect || t == kix_link_hash_warning) {
      *found = true;
      return 0;
    }
  }
  return 1;
}

int recreate_got(void **entryp, void *data) {
  auto *arg = static_cast<recreate_arg *>(data);
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  if (is_global_entry(entry)) {
    elf_link_hash_entry *h = &entry->d.h->root;
    if (h->root.type == kix_link_hash_indirect || h->root.type == kix_link_hash_warning) {
      // The entry was made for the alias; its symbol never got a GOT area.
      KIX_ASSERT(entry->d.h->global_got_area == GGA_NONE);
      auto *copy = static_cast<mips_got_entry *>(kix_alloc(entry->akix, sizeof(mips_got_entry)));
      if (copy == nullptr) {
        arg->failed = true;
        return 0;
      }
      *copy = *entry;
      copy->d.h = reinterpret_cast<mips_elf_link_hash_entry *>(elf_follow_link(h));
      entry = copy;
    }
  }
  void **slot = htab_find_slot(arg->new_entries, entry, INSERT);
  if (slot == nullptr) {
    arg->failed = true;
    return 0;
  }
  if (*slot == nullptr) {
    *slot = entry;
    mips_elf_traverse_got_arg count{arg->info, arg->g, 0};
    void *e = entry;
    mips_elf_count_got_entry(&e, &count);
  }
  return 1;
}

// Gives each TLS entry of arg->g its index after the entries before it
// (arg->value is the entry size).
int initialize_tls_index(void **entryp, void *data) {
  auto *arg = static_cast<mips_elf_traverse_got_arg *>(data);
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  mips_got_info *g = arg->g;
  if (entry->tls_type == GOT_TLS_NONE) return 1;
  if (!mips_elf_set_gotidx(entryp,
                           static_cast<long>(arg->value) * static_cast<long>(g->tls_assigned_gotno))) {
    arg->g = nullptr;
    return 0;
  }
  g->tls_assigned_gotno += mips_tls_got_entries(entry->tls_type);
  return 1;
}

// Moves the symbol of every global entry that has a GOT area to area
// arg->value.
int set_global_got_area(void **entryp, void *data) {
  auto *arg = static_cast<mips_elf_traverse_got_arg *>(data);
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  if (is_global_slot(entry) && entry->d.h->global_got_area != GGA_NONE)
    entry->d.h->global_got_area = static_cast<unsigned int>(arg->value);
  return 1;
}

// Gives every global entry of a secondary GOT the next global slot, counting
// the dynamic relocations it needs.
int set_global_gotidx(void **entryp, void *data) {
  auto *arg = static_cast<mips_elf_traverse_got_arg *>(data);
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  mips_got_info *g = arg->g;
  if (!is_global_slot(entry) || entry->d.h->global_got_area == GGA_NONE) return 1;
  if (!mips_elf_set_gotidx(entryp, static_cast<long>(arg->value) * static_cast<long>(g->assigned_gotno))) {
    arg->g = nullptr;
    return 0;
  }
  g->assigned_gotno += 1;
  const elf_link_hash_entry *h = &entry->d.h->root;
  if (arg->info->shared ||
      (elf_hash_table(arg->info)->dynamic_sections_created && h->def_dynamic && !h->def_regular))
    ++g->relocs;
  return 1;
}

// A symbol reached through a secondary GOT cannot use a lazy-binding stub:
// the stub loads its target through the primary GOT's GP.
int forbid_lazy_stubs(void **entryp, void *data) {
  auto *info = static_cast<kix_link_info *>(data);
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  if (is_global_entry(entry) && entry->d.h->needs_lazy_stub) {
    entry->d.h->needs_lazy_stub = 0;
    mips_elf_hash_table(info)->lazy_stub_count--;
  }
  return 1;
}

// Inserts each entry of another GOT that arg->g lacks, counting it there.
int add_got_entry(void **entryp, void *data) {
  auto *arg = static_cast<mips_elf_traverse_got_arg *>(data);
  void **slot = htab_find_slot(arg->g->got_entries, *entryp, INSERT);
  if (slot == nullptr) {
    arg->g = nullptr;
    return 0;
  }
  if (*slot == nullptr) {
    *slot = *entryp;
    mips_elf_traverse_got_arg count{arg->info, arg->g, 0};
    mips_elf_count_got_entry(slot, &count);
  }
  return 1;
}

int add_got_page_entry(void **entryp, void *data) {
  auto *arg = static_cast<mips_elf_traverse_got_arg *>(data);
  auto *entry = static_cast<mips_got_page_entry *>(*entryp);
  void **slot = htab_find_slot(arg->g->got_page_entries, entry, INSERT);
  if (slot == nullptr) {
    arg->g = nullptr;
    return 0;
  }
  if (*slot == nullptr) {
    *slot = entry;
    arg->g->page_gotno += static_cast<unsigned int>(entry->num_pages);
  }
  return 1;
}

// Tries to merge input AKIX's GOT G into the primary or the current GOT of
// the multi-GOT layout, else makes it a GOT of its own.
bool merge_got(kix *akix, mips_got_info *g, mips_elf_got_per_kix_arg *arg) {
  if (!mips_elf_resolve_final_got_entries(arg->info, g)) return false;
  unsigned int estimate = arg->max_pages < g->page_gotno ? arg->max_pages : g->page_gotno;
  estimate += g->local_gotno + g->tls_gotno;
  // TLS entries follow every global entry of the primary GOT, which may hold
  // more globals than the input itself.
  estimate += g->tls_gotno > 0 ? arg->global_count : g->global_gotno;
  if (estimate <= arg->max_count) {
    if (arg->primary == nullptr) {
      arg->primary = g;
      return true;
    }
    const int result = mips_elf_merge_got_with(arg, g, arg->primary);
    if (result >= 0) {
      if (result > 0) mips_elf_replace_kix_got(akix, arg->primary);
      return result > 0;
    }
  }
  if (arg->current != nullptr) {
    const int result = mips_elf_merge_got_with(arg, g, arg->current);
    if (result >= 0) {
      if (result > 0) mips_elf_replace_kix_got(akix, arg->current);
      return result > 0;
    }
  }
  g->next = arg->current;
  arg->current = g;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry kinds, hashing and records.

unsigned int mips_tls_got_entries(unsigned int type) {
  switch (type) {
    case GOT_TLS_GD:
    case GOT_TLS_LDM:
      return 2;
    case GOT_TLS_IE:
    case GOT_TLS_NONE:
      return 1;
  }
  _kix_abort(__FILE__, __LINE__, "mips_tls_got_entries");
}

unsigned int mips_tls_got_relocs(kix_link_info *info, unsigned char tls_type, elf_link_hash_entry *h) {
  const tls_reloc_need need = tls_relocs_needed(info, h);
  if (!need.need_relocs) return 0;
  switch (tls_type) {
    case GOT_TLS_GD:
      return need.indx != 0 ? 2 : 1;
    case GOT_TLS_IE:
      return 1;
    case GOT_TLS_LDM:
      return info->shared ? 1 : 0;
    default:
      return 0;
  }
}

int mips_elf_reloc_tls_type(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_TLS_GD:
    case R_MIPS16_TLS_GD:
    case R_MICROMIPS_TLS_GD:
      return GOT_TLS_GD;
    case R_MIPS_TLS_LDM:
    case R_MIPS16_TLS_LDM:
    case R_MICROMIPS_TLS_LDM:
      return GOT_TLS_LDM;
    case R_MIPS_TLS_GOTTPREL:
    case R_MIPS16_TLS_GOTTPREL:
    case R_MICROMIPS_TLS_GOTTPREL:
      return GOT_TLS_IE;
    default:
      return GOT_TLS_NONE;
  }
}

kix_vma mips_elf_hash_kix_vma(kix_vma addr) {
  return (addr & 0xffffffff) + (addr >> 32);
}

hashval_t mips_elf_got_entry_hash(const void *p) {
  const auto *e = static_cast<const mips_got_entry *>(p);
  const hashval_t base = static_cast<hashval_t>(e->symndx);
  if (e->tls_type == GOT_TLS_LDM) return base + 0x40000;
  if (e->akix == nullptr) return base + static_cast<hashval_t>(mips_elf_hash_kix_vma(e->d.address));
  if (e->symndx >= 0) return base + e->akix->id + static_cast<hashval_t>(mips_elf_hash_kix_vma(e->d.addend));
  return base + htab_hash_string(e->d.h->root.root.root.string);
}

int mips_elf_got_entry_eq(const void *p1, const void *p2) {
  const auto *e1 = static_cast<const mips_got_entry *>(p1);
  const auto *e2 = static_cast<const mips_got_entry *>(p2);
  if (e1->symndx != e2->symndx || e1->tls_type != e2->tls_type) return 0;
  if (e1->tls_type == GOT_TLS_LDM) return 1;
  if (e1->akix == nullptr) return e2->akix == nullptr && e1->d.address == e2->d.address;
  if (e1->symndx >= 0) return e1->akix == e2->akix && e1->d.addend == e2->d.addend;
  return e2->akix != nullptr && e1->d.h == e2->d.h;
}

hashval_t mips_got_page_ref_hash(const void *p) {
  const auto *r = static_cast<const mips_got_page_ref *>(p);
  const hashval_t base = r->symndx >= 0 ? static_cast<hashval_t>(r->u.akix->id + r->symndx)
                                        : htab_hash_string(r->u.h->root.root.root.string);
  return base + static_cast<hashval_t>(mips_elf_hash_kix_vma(r->addend));
}

int mips_got_page_ref_eq(const void *p1, const void *p2) {
  const auto *r1 = static_cast<const mips_got_page_ref *>(p1);
  const auto *r2 = static_cast<const mips_got_page_ref *>(p2);
  if (r1->symndx != r2->symndx || r1->addend != r2->addend) return 0;
  return r1->symndx >= 0 ? r1->u.akix == r2->u.akix : r1->u.h == r2->u.h;
}

hashval_t mips_got_page_entry_hash(const void *p) {
  return static_cast<hashval_t>(static_cast<const mips_got_page_entry *>(p)->sec->id);
}

int mips_got_page_entry_eq(const void *p1, const void *p2) {
  return static_cast<const mips_got_page_entry *>(p1)->sec ==
         static_cast<const mips_got_page_entry *>(p2)->sec;
}

mips_got_info *mips_elf_create_got_info(kix *akix) {
  auto *g = static_cast<mips_got_info *>(kix_zalloc(akix, sizeof(mips_got_info)));
  if (g == nullptr) return nullptr;
  g->got_entries = pool_table(akix, mips_elf_got_entry_hash, mips_elf_got_entry_eq);
  if (g->got_entries == nullptr) return nullptr;
  g->got_page_refs = pool_table(akix, mips_got_page_ref_hash, mips_got_page_ref_eq);
  if (g->got_page_refs == nullptr) return nullptr;
  return g;
}

void mips_elf_replace_kix_got(kix *akix, mips_got_info *g) {
  mips_elf_obj_tdata *tdata = mips_elf_tdata(akix);
  mips_got_info *old = tdata->got;
  // Several inputs may share one record; its tables go only when the last
  // owner lets it go, which a link never does before its end.
  if (old != nullptr && old != g) {
    htab_delete(old->got_entries);
    htab_delete(old->got_page_refs);
    if (old->got_page_entries != nullptr) htab_delete(old->got_page_entries);
    old->got_entries = old->got_page_refs = old->got_page_entries = nullptr;
  }
  tdata->got = g;
}

kix_boolean mips_elf_create_got_section(kix *dynobj, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  KIX_ASSERT(htab != nullptr);
  if (htab == nullptr) return 0;
  if (htab->sgot != nullptr) return 1;
  const flagword flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
  asection *s = kix_make_section_anyway_with_flags(dynobj, ".got", flags);
  if (s == nullptr) return 0;
  s->alignment_power = 4;
  htab->sgot = s;

  // _GLOBAL_OFFSET_TABLE_ marks the start of .got; the dynamic linker finds
  // the GOT through DT_PLTGOT, so the symbol stays hidden.
  kix_link_hash_entry *bh = nullptr;
  if (!_kix_generic_link_add_one_symbol(info, dynobj, "_GLOBAL_OFFSET_TABLE_", KIX_SYM_GLOBAL, s, 0, nullptr,
                                        0, get_elf_backend_data(dynobj)->collect, &bh))
    return 0;
  auto *h = reinterpret_cast<elf_link_hash_entry *>(bh);
  h->non_elf = 0;
  h->def_regular = 1;
  h->type = STT_OBJECT;
  h->other = (h->other & ~3u) | STV_HIDDEN;
  htab->root.hgot = h;
  if (info->shared && !kix_elf_link_record_dynamic_symbol(info, h)) return 0;

  htab->got_info = mips_elf_create_got_info(dynobj);
  if (htab->got_info == nullptr) return 0;
  mips_elf_section_data(s)->elf.this_hdr.sh_flags |= SHF_ALLOC | SHF_WRITE | SHF_MIPS_GPREL;

  // .got.plt holds the PLT's GOT slots.
  s = kix_make_section_anyway_with_flags(dynobj, ".got.plt", flags);
  if (s == nullptr) return 0;
  htab->sgotplt = s;
  return 1;
}

// ---------------------------------------------------------------------------
// Recording what the input scan needs.

kix_boolean mips_elf_record_got_entry(kix_link_info *info, kix *input, mips_got_entry *lookup) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  KIX_ASSERT(htab != nullptr && htab->got_info != nullptr);
  if (htab == nullptr || htab->got_info == nullptr) return 0;
  void **loc = htab_find_slot(htab->got_info->got_entries, lookup, INSERT);
  if (loc == nullptr) return 0;
  auto *entry = static_cast<mips_got_entry *>(*loc);
  if (entry == nullptr) {
    entry = static_cast<mips_got_entry *>(kix_alloc(input, sizeof(mips_got_entry)));
    if (entry == nullptr) {
      htab_clear_slot(htab->got_info->got_entries, loc);
      return 0;
    }
    *entry = *lookup;
    entry->tls_initialized = 0;
    entry->gotidx = -1;
    *loc = entry;
  }
  // The input's own GOT holds the same object.
  mips_got_info *g = mips_elf_kix_got(input, 1);
  if (g == nullptr) return 0;
  loc = htab_find_slot(g->got_entries, lookup, INSERT);
  if (loc == nullptr) return 0;
  if (*loc == nullptr) *loc = entry;
  return 1;
}

kix_boolean mips_elf_record_global_got_symbol(elf_link_hash_entry *h, kix *input, kix_link_info *info,
                                              kix_boolean for_call, int r_type) {
  auto *hmips = reinterpret_cast<mips_elf_link_hash_entry *>(h);
  if (!for_call) hmips->got_only_for_calls = 0;
  // A symbol with a GOT entry must be dynamic; a hidden or internal one is
  // also made local first.
  if (h->dynindx == -1) {
    const unsigned int vis = h->other & 3;
    if (vis == STV_INTERNAL || vis == STV_HIDDEN) _kix_elf_link_hash_hide_symbol(info, h, 1);
    if (!kix_elf_link_record_dynamic_symbol(info, h)) return 0;
  }
  mips_got_entry entry{};
  entry.akix = input;
  entry.symndx = -1;
  entry.d.h = hmips;
  entry.tls_type = static_cast<unsigned char>(mips_elf_reloc_tls_type(static_cast<unsigned int>(r_type)));
  if (entry.tls_type == GOT_TLS_NONE) hmips->global_got_area = GGA_NORMAL;
  return mips_elf_record_got_entry(info, input, &entry);
}

kix_boolean mips_elf_record_local_got_symbol(kix *input, long symndx, kix_vma addend, kix_link_info *info,
                                             int r_type) {
  mips_got_entry entry{};
  entry.akix = input;
  entry.symndx = symndx;
  entry.d.addend = addend;
  entry.tls_type = static_cast<unsigned char>(mips_elf_reloc_tls_type(static_cast<unsigned int>(r_type)));
  return mips_elf_record_got_entry(info, input, &entry);
}

kix_boolean mips_elf_record_got_page_ref(kix_link_info *info, kix *input, long symndx,
                                         mips_elf_link_hash_entry *h, kix_vma addend) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  KIX_ASSERT(htab != nullptr && htab->got_info != nullptr);
  if (htab == nullptr || htab->got_info == nullptr) return 0;
  mips_got_page_ref lookup{};
  lookup.symndx = symndx;
  if (symndx < 0)
    lookup.u.h = h;
  else
    lookup.u.akix = input;
  lookup.addend = addend;

  void **loc = htab_find_slot(htab->got_info->got_page_refs, &lookup, INSERT);
  if (loc == nullptr) return 0;
  auto *entry = static_cast<mips_got_page_ref *>(*loc);
  if (entry == nullptr) {
    entry = static_cast<mips_got_page_ref *>(kix_alloc(input, sizeof(mips_got_page_ref)));
    if (entry == nullptr) {
      htab_clear_slot(htab->got_info->got_page_refs, loc);
      return 0;
    }
    *entry = lookup;
    *loc = entry;
  }
  mips_got_info *g = mips_elf_kix_got(input, 1);
  if (g == nullptr) return 0;
  loc = htab_find_slot(g->got_page_refs, &lookup, INSERT);
  if (loc == nullptr) return 0;
  if (*loc == nullptr) *loc = entry;
  return 1;
}

// ---------------------------------------------------------------------------
// Settling the entries and laying out the GOT.

int mips_elf_count_got_entry(void **entryp, void *data) {
  auto *arg = static_cast<mips_elf_traverse_got_arg *>(data);
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  mips_got_info *g = arg->g;
  if (entry->tls_type != GOT_TLS_NONE) {
    g->tls_gotno += mips_tls_got_entries(entry->tls_type);
    g->relocs +=
        mips_tls_got_relocs(arg->info, entry->tls_type, is_global_entry(entry) ? &entry->d.h->root : nullptr);
  } else if (!is_global_entry(entry) || entry->d.h->global_got_area == GGA_NONE) {
    g->local_gotno += 1;
  } else {
    g->global_gotno += 1;
  }
  return 1;
}

kix_boolean mips_elf_resolve_final_got_entries(kix_link_info *info, mips_got_info *g) {
  const mips_got_info saved = *g;
  mips_elf_traverse_got_arg count{info, g, 0};
  htab_traverse(g->got_entries, mips_elf_count_got_entry, &count);

  bool recreate = false;
  htab_traverse(g->got_entries, check_recreate_got, &recreate);
  if (recreate) {
    g->local_gotno = saved.local_gotno;
    g->global_gotno = saved.global_gotno;
    g->tls_gotno = saved.tls_gotno;
    g->relocs = saved.relocs;
    kix *owner = static_cast<kix *>(g->got_entries->alloc_arg);
    recreate_arg arg{info, g, nullptr, false};
    arg.new_entries = htab_create_alloc_ex(htab_size(g->got_entries), mips_elf_got_entry_hash,
                                           mips_elf_got_entry_eq, nullptr, owner, pool_calloc, nullptr);
    if (arg.new_entries == nullptr) return 0;
    htab_traverse(g->got_entries, recreate_got, &arg);
    if (arg.failed) return 0;
    htab_delete(g->got_entries);
    g->got_entries = arg.new_entries;
  }

  if (g->got_page_entries == nullptr) {
    g->got_page_entries = pool_table(info->output_kix, mips_got_page_entry_hash, mips_got_page_entry_eq);
    if (g->got_page_entries == nullptr) return 0;
  }
  mips_elf_traverse_got_arg pages{info, g, 0};
  htab_traverse(g->got_page_refs, mips_elf_resolve_got_page_ref, &pages);
  return pages.g != nullptr;
}

int mips_elf_resolve_got_page_ref(void **refp, void *data) {
  auto *arg = static_cast<mips_elf_traverse_got_arg *>(data);
  auto *ref = static_cast<mips_got_page_ref *>(*refp);
  mips_elf_link_hash_table *htab = mips_elf_hash_table(arg->info);
  asection *sec;
  kix_signed_vma addend;
  if (ref->symndx < 0) {
    elf_link_hash_entry *h = &ref->u.h->root;
    // A GOT_PAGE against a preemptible symbol becomes a GOT_DISP and needs
    // no page; an undefined one is reported when it is relocated.
    if (!binds_locally(arg->info, h, false)) return 1;
    if ((h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak) ||
        h->root.u.def.section == nullptr)
      return 1;
    sec = h->root.u.def.section;
    addend = static_cast<kix_signed_vma>(h->root.u.def.value + ref->addend);
  } else {
    Elf_Internal_Sym *isym =
        kix_sym_from_r_symndx(&htab->sym_cache, ref->u.akix, static_cast<unsigned long>(ref->symndx));
    if (isym == nullptr) {
      arg->g = nullptr;
      return 0;
    }
    sec = kix_section_from_elf_index(ref->u.akix, isym->st_shndx);
    if (sec == nullptr) {
      arg->g = nullptr;
      return 0;
    }
    if ((sec->flags & SEC_MERGE) != 0) {
      // For a section symbol the addend is the offset of the datum; for
      // any other symbol the offset from it.
      void *secinfo = elf_section_data(sec)->sec_info;
      if (ELF_ST_TYPE(isym->st_info) == STT_SECTION)
        addend = static_cast<kix_signed_vma>(
            _kix_merged_section_offset(ref->u.akix, &sec, secinfo, isym->st_value + ref->addend));
      else
        addend = static_cast<kix_signed_vma>(
            _kix_merged_section_offset(ref->u.akix, &sec, secinfo, isym->st_value) + ref->addend);
    } else {
      addend = static_cast<kix_signed_vma>(isym->st_value + ref->addend);
    }
  }
  if (!record_got_page_entry(arg->info, arg->g, sec, addend)) {
    arg->g = nullptr;
    return 0;
  }
  return 1;
}

kix_boolean mips_elf_count_got_symbols(mips_elf_link_hash_entry *h, void *data) {
  auto *arg = static_cast<mips_elf_traverse_got_arg *>(data);
  mips_elf_link_hash_table *htab = mips_elf_hash_table(arg->info);
  mips_got_info *g = arg->g;
  if (h->global_got_area == GGA_NONE) return 1;
  // Symbols outside the dynamic symbol table, and symbols that bind
  // locally, are served from the local area; relocations that needed the
  // symbol only for dynamic relocations use the section or null symbol.
  if (h->root.dynindx == -1 || binds_locally(arg->info, &h->root, h->got_only_for_calls))
    h->global_got_area = GGA_NONE;
  else if (htab->is_vxworks && h->got_only_for_calls && h->root.plt.plist != nullptr &&
           static_cast<plt_entry *>(h->root.plt.plist)->mips_offset != static_cast<kix_vma>(-1))
    // VxWorks calls go through .got.plt.
    h->global_got_area = GGA_NONE;
  else if (h->global_got_area == GGA_RELOC_ONLY) {
    g->reloc_only_gotno++;
    g->global_gotno++;
  }
  return 1;
}

kix_boolean mips_elf_set_gotidx(void **entryp, long gotidx) {
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  if (entry->gotidx > 0) {
    // Placed in another GOT already: this GOT gets an entry of its own.
    auto *copy = static_cast<mips_got_entry *>(kix_alloc(entry->akix, sizeof(mips_got_entry)));
    if (copy == nullptr) return 0;
    *copy = *entry;
    *entryp = copy;
    entry = copy;
  }
  entry->gotidx = gotidx;
  return 1;
}

int mips_elf_merge_got_with(mips_elf_got_per_kix_arg *arg, mips_got_info *from, mips_got_info *to) {
  unsigned int estimate = arg->max_pages;
  if (estimate >= from->page_gotno + to->page_gotno) estimate = from->page_gotno + to->page_gotno;
  estimate += from->local_gotno + to->local_gotno;
  estimate += from->tls_gotno + to->tls_gotno;
  // TLS entries of the primary GOT come after all of its globals.
  if (to == arg->primary && from->tls_gotno + to->tls_gotno != 0)
    estimate += arg->global_count;
  else
    estimate += from->global_gotno + to->global_gotno;
  if (estimate > arg->max_count) return -1;

  mips_elf_traverse_got_arg tga{arg->info, to, 0};
  htab_traverse(from->got_entries, add_got_entry, &tga);
  if (tga.g == nullptr) return 0;
  htab_traverse(from->got_page_entries, add_got_page_entry, &tga);
  if (tga.g == nullptr) return 0;
  return 1;
}

kix_boolean mips_elf_multi_got(kix *output, kix_link_info *info, asection *got, kix_size_type pages) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  mips_got_info *g = htab->got_info;
  const unsigned int entry_size = got_entry_size(output);

  mips_elf_got_per_kix_arg arg{};
  arg.okix = output;
  arg.info = info;
  arg.max_count = static_cast<unsigned int>(got_max_size(htab) / entry_size) - htab->reserved_gotno;
  arg.max_pages = static_cast<unsigned int>(pages);
  // Every global entry goes into the primary GOT.
  arg.global_count = g->global_gotno;
  for (kix *ibfd = info->input_kixs; ibfd != nullptr; ibfd = ibfd->link_next) {
    mips_got_info *gg = mips_elf_kix_got(ibfd, 0);
    if (gg != nullptr && !merge_got(ibfd, gg, &arg)) return 0;
  }

  if (arg.primary == nullptr) {
    g->next = mips_elf_create_got_info(output);
    if (g->next == nullptr) return 0;
    g->next->got_page_entries = pool_table(output, mips_got_page_entry_hash, mips_got_page_entry_eq);
    if (g->next->got_page_entries == nullptr) return 0;
  } else {
    g->next = arg.primary;
  }
  g->next->next = arg.current;

  // GG is the master record, G the primary GOT; the output stands for the
  // inputs that have no record of their own.
  mips_got_info *gg = g;
  g = g->next;
  mips_elf_replace_kix_got(output, g);

  // Every symbol that a dynamic relocation names must have an entry in the
  // primary GOT: those it does not reference go to the reloc-only area.
  gg->reloc_only_gotno = gg->global_gotno - g->global_gotno;
  g->global_gotno = gg->global_gotno;
  mips_elf_traverse_got_arg tga{info, g, GGA_RELOC_ONLY};
  htab_traverse(gg->got_entries, set_global_got_area, &tga);
  tga.value = GGA_NORMAL;
  htab_traverse(g->got_entries, set_global_got_area, &tga);

  // Give each GOT its range, making the list circular and reversed so that
  // each GOT's start is the end of the one before it; the master's counts
  // are set so that the primary starts at 0.
  gg->local_gotno = -g->global_gotno;
  gg->global_gotno = g->global_gotno;
  gg->tls_gotno = 0;
  gg->next = gg;
  unsigned int assign = 0;
  do {
    assign += htab->reserved_gotno;
    g->assigned_gotno = assign;
    g->local_gotno += assign;
    g->local_gotno += static_cast<unsigned int>(pages < g->page_gotno ? pages : g->page_gotno);
    assign = g->local_gotno + g->global_gotno + g->tls_gotno;

    mips_got_info *gn = g->next;
    g->next = gg->next;
    gg->next = g;

    g->tls_assigned_gotno = g->local_gotno + g->global_gotno;
    tga.g = g;
    tga.value = static_cast<int>(entry_size);
    htab_traverse(g->got_entries, initialize_tls_index, &tga);
    if (tga.g == nullptr) return 0;
    KIX_ASSERT(g->tls_assigned_gotno == assign);

    g = gn;
    if (g != nullptr) htab_traverse(g->got_entries, forbid_lazy_stubs, info);
  } while (g != nullptr);

  got->size = static_cast<kix_size_type>(assign) * entry_size;

  unsigned int needed_relocs = 0;
  for (g = gg->next; g != nullptr && g->next != gg; g = g->next) {
    const unsigned int save_assign = g->assigned_gotno;
    g->assigned_gotno = g->local_gotno;
    tga.info = info;
    tga.value = static_cast<int>(entry_size);
    tga.g = g;
    htab_traverse(g->got_entries, set_global_gotidx, &tga);
    if (tga.g == nullptr) return 0;
    KIX_ASSERT(g->assigned_gotno == g->local_gotno + g->global_gotno);
    g->assigned_gotno = save_assign;
    // Every local entry of a shared output needs a relative relocation.
    if (info->shared) g->relocs += g->local_gotno - g->assigned_gotno;
    needed_relocs += g->relocs;
  }
  if (g != nullptr) needed_relocs += g->relocs;
  if (needed_relocs != 0) mips_elf_allocate_dynamic_relocations(htab->root.dynobj, info, needed_relocs);
  return 1;
}

kix_boolean mips_elf_lay_out_got(kix *output, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  KIX_ASSERT(htab != nullptr);
  if (htab == nullptr) return 0;
  asection *s = htab->sgot;
  if (s == nullptr) return 1;
  mips_got_info *g = htab->got_info;
  const unsigned int entry_size = got_entry_size(output);

  KIX_ASSERT(g->assigned_gotno == 0);
  htab->reserved_gotno = htab->is_vxworks ? 3 : 2;
  g->local_gotno += htab->reserved_gotno;
  g->assigned_gotno = htab->reserved_gotno;

  mips_elf_traverse_got_arg tga{info, g, 0};
  mips_elf_link_hash_traverse(htab, mips_elf_count_got_symbols, &tga);
  if (!mips_elf_resolve_final_got_entries(info, g)) return 0;

  // The loadable size of the link bounds the page entries GOT_PAGE
  // relocations can need.
  kix_size_type loadable_size = 0;
  for (kix *sub = info->input_kixs; sub != nullptr; sub = sub->link_next)
    for (asection *sec = sub->sections; sec != nullptr; sec = sec->next)
      if ((sec->flags & SEC_ALLOC) != 0)
        loadable_size += (sec->size + 0xf) & ~static_cast<kix_size_type>(0xf);
  // VxWorks GOT16 relocations against local symbols use whole addresses.
  kix_size_type page_gotno = htab->is_vxworks ? 0 : (loadable_size >> 16) + 5;
  if (page_gotno > g->page_gotno) page_gotno = g->page_gotno;
  g->local_gotno += static_cast<unsigned int>(page_gotno);

  s->size = static_cast<kix_size_type>(g->local_gotno + g->global_gotno + g->tls_gotno) * entry_size;
  if (!htab->is_vxworks && s->size > got_max_size(htab))
    return mips_elf_multi_got(output, info, s, page_gotno);

  // One GOT serves every input: the inputs' own records are no longer needed.
  for (kix *sub = info->input_kixs; sub != nullptr; sub = sub->link_next)
    if (mips_elf_kix_got(sub, 0) != nullptr) mips_elf_replace_kix_got(sub, g);
  mips_elf_replace_kix_got(output, g);

  g->tls_assigned_gotno = g->global_gotno + g->local_gotno;
  tga.g = g;
  tga.value = static_cast<int>(entry_size);
  htab_traverse(g->got_entries, initialize_tls_index, &tga);
  if (tga.g == nullptr) return 0;
  KIX_ASSERT(g->tls_assigned_gotno == g->global_gotno + g->local_gotno + g->tls_gotno);

  // Every VxWorks GOT entry of a shared output needs a relocation.
  if (htab->is_vxworks && info->shared) g->relocs += g->global_gotno + g->local_gotno - htab->reserved_gotno;
  if (g->relocs != 0) mips_elf_allocate_dynamic_relocations(htab->root.dynobj, info, g->relocs);
  return 1;
}

// ---------------------------------------------------------------------------
// Lookups at relocation time.

kix_vma mips_elf_primary_global_got_index(kix *output, kix_link_info *info, elf_link_hash_entry *h) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  mips_got_info *g = mips_elf_kix_got(output, 0);
  KIX_ASSERT(htab != nullptr && g != nullptr);
  if (htab == nullptr || g == nullptr) return static_cast<kix_vma>(-1);
  long global_got_dynindx = 0;
  if (htab->global_gotsym != nullptr) global_got_dynindx = htab->global_gotsym->dynindx;
  KIX_ASSERT(h->dynindx >= global_got_dynindx);
  const kix_vma got_index =
      static_cast<kix_vma>(h->dynindx - global_got_dynindx + g->local_gotno) * got_entry_size(output);
  KIX_ASSERT(htab->sgot == nullptr || got_index < htab->sgot->size);
  return got_index;
}

kix_vma mips_elf_global_got_index(kix *output, kix *input, kix_link_info *info, elf_link_hash_entry *h,
                                  int r_type) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  mips_got_info *g = mips_elf_kix_got(input, 0);
  KIX_ASSERT(htab != nullptr && g != nullptr);
  if (htab == nullptr || g == nullptr) return static_cast<kix_vma>(-1);
  const int tls_type = mips_elf_reloc_tls_type(static_cast<unsigned int>(r_type));
  if (tls_type == GOT_TLS_NONE && g == mips_elf_kix_got(output, 0))
    return mips_elf_primary_global_got_index(output, info, h);

  mips_got_entry lookup{};
  lookup.akix = input;
  lookup.symndx = -1;
  lookup.d.h = reinterpret_cast<mips_elf_link_hash_entry *>(h);
  lookup.tls_type = static_cast<unsigned char>(tls_type);
  auto *entry = static_cast<mips_got_entry *>(htab_find(g->got_entries, &lookup));
  if (entry == nullptr) {
    KIX_FAIL();
    return static_cast<kix_vma>(-1);
  }
  const long gotidx = entry->gotidx;
  if (gotidx <= 0 || static_cast<kix_vma>(gotidx) >= htab->sgot->size) {
    KIX_FAIL();
    return static_cast<kix_vma>(-1);
  }
  if (tls_type != GOT_TLS_NONE) {
    kix_vma value = static_cast<kix_vma>(-1);
    if ((h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak) &&
        h->root.u.def.section->output_section != nullptr)
      value = h->root.u.def.value + section_address(h->root.u.def.section);
    mips_elf_initialize_tls_slots(output, info, entry, h, value);
  }
  return static_cast<kix_vma>(gotidx);
}

mips_got_entry *mips_elf_create_local_got_entry(kix *output, kix_link_info *info, kix *input, kix_vma value,
                                                unsigned long r_symndx, mips_elf_link_hash_entry *h,
                                                int r_type) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  KIX_ASSERT(htab != nullptr);
  if (htab == nullptr) return nullptr;
  mips_got_info *g = mips_elf_kix_got(input, 0);
  if (g == nullptr) g = mips_elf_kix_got(output, 0);
  KIX_ASSERT(g != nullptr);
  if (g == nullptr) return nullptr;
  // Symbols of the global area never come here.
  KIX_ASSERT(h == nullptr || h->global_got_area == GGA_NONE);

  mips_got_entry lookup{};
  lookup.tls_type = static_cast<unsigned char>(mips_elf_reloc_tls_type(static_cast<unsigned int>(r_type)));
  if (lookup.tls_type != GOT_TLS_NONE) {
    // The scan recorded every TLS entry; find it.
    lookup.akix = input;
    if (lookup.tls_type == GOT_TLS_LDM) {
      lookup.symndx = 0;
      lookup.d.addend = 0;
    } else if (h == nullptr) {
      lookup.symndx = static_cast<long>(r_symndx);
      lookup.d.addend = 0;
    } else {
      lookup.symndx = -1;
      lookup.d.h = h;
    }
    auto *entry = static_cast<mips_got_entry *>(htab_find(g->got_entries, &lookup));
    if (entry == nullptr || entry->gotidx <= 0 || static_cast<kix_vma>(entry->gotidx) >= htab->sgot->size) {
      KIX_FAIL();
      return nullptr;
    }
    return entry;
  }

  lookup.akix = nullptr;
  lookup.symndx = -1;
  lookup.d.address = value;
  auto *entry = static_cast<mips_got_entry *>(htab_find(g->got_entries, &lookup));
  if (entry != nullptr) return entry;
  if (g->assigned_gotno >= g->local_gotno) {
    // The layout reserved too few local entries.
    _kix_error_handler("not enough GOT space for local GOT entries");
    kix_set_error(kix_error_bad_value);
    return nullptr;
  }
  entry = static_cast<mips_got_entry *>(kix_alloc(output, sizeof(mips_got_entry)));
  if (entry == nullptr) return nullptr;
  lookup.gotidx = static_cast<long>(got_entry_size(output)) * static_cast<long>(g->assigned_gotno++);
  *entry = lookup;
  void **loc = htab_find_slot(g->got_entries, entry, INSERT);
  if (loc == nullptr) return nullptr;
  *loc = entry;
  put_got_word(output, htab->sgot, static_cast<kix_vma>(entry->gotidx), value);

  // VxWorks relocates every local GOT entry at load time.
  if (htab->is_vxworks) {
    asection *s = mips_elf_rel_dyn_section(info, 0);
    const kix_size_type rec = sizeof(Elf32_External_Rela);
    if (s == nullptr || s->contents == nullptr || s->reloc_count >= s->size / rec) {
      KIX_FAIL();
      return entry;
    }
    Elf_Internal_Rela outrel{};
    outrel.r_offset = section_address(htab->sgot) + static_cast<kix_vma>(entry->gotidx);
    outrel.r_info = elf32_r_info(0, R_MIPS_32);
    outrel.r_addend = static_cast<kix_signed_vma>(value);
    kix_elf32_swap_reloca_out(output, &outrel, s->contents + s->reloc_count++ * rec);
  }
  return entry;
}

kix_vma mips_elf_local_got_index(kix *output, kix *input, kix_link_info *info, kix_vma value,
                                 unsigned long r_symndx, mips_elf_link_hash_entry *h, int r_type) {
  mips_got_entry *entry = mips_elf_create_local_got_entry(output, info, input, value, r_symndx, h, r_type);
  if (entry == nullptr) return static_cast<kix_vma>(-1);
  if (entry->tls_type != GOT_TLS_NONE)
    mips_elf_initialize_tls_slots(output, info, entry, h ? &h->root : nullptr, value);
  return static_cast<kix_vma>(entry->gotidx);
}

kix_vma mips_elf_got_page(kix *output, kix *input, kix_link_info *info, kix_vma value, kix_vma *offsetp) {
  const kix_vma page = (value + 0x8000) & ~static_cast<kix_vma>(0xffff);
  mips_got_entry *entry =
      mips_elf_create_local_got_entry(output, info, input, page, 0, nullptr, R_MIPS_GOT_PAGE);
  if (entry == nullptr) return static_cast<kix_vma>(-1);
  if (offsetp != nullptr) *offsetp = value - page;
  return static_cast<kix_vma>(entry->gotidx);
}

kix_vma mips_elf_got16_entry(kix *output, kix *input, kix_link_info *info, kix_vma value,
                             kix_boolean external) {
  // A symbol that was local in its input gets the high part, which the
  // paired LO16 completes.
  if (!external) value = (((value + 0x8000) >> 16) & 0xffff) << 16;
  mips_got_entry *entry =
      mips_elf_create_local_got_entry(output, info, input, value, 0, nullptr, R_MIPS_GOT16);
  return entry != nullptr ? static_cast<kix_vma>(entry->gotidx) : static_cast<kix_vma>(-1);
}

kix_vma mips_elf_got_offset_from_index(kix_link_info *info, kix *output, kix *input, kix_signed_vma index) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  KIX_ASSERT(htab != nullptr && htab->sgot != nullptr);
  if (htab == nullptr || htab->sgot == nullptr) return 0;
  const kix_vma gp = _kix_get_gp_value(output) + mips_elf_adjust_gp(output, htab->got_info, input);
  return section_address(htab->sgot) + static_cast<kix_vma>(index) - gp;
}

kix_vma mips_elf_adjust_gp(kix *output, mips_got_info *g, kix *input) {
  if (g == nullptr || g->next == nullptr) return 0;
  g = mips_elf_kix_got(input, 0);
  if (g == nullptr) return 0;
  KIX_ASSERT(g->next != nullptr);
  if (g->next == nullptr) return 0;
  g = g->next;
  return static_cast<kix_vma>(g->local_gotno + g->global_gotno + g->tls_gotno) * got_entry_size(output);
}

kix_vma mips_elf_gotplt_index(kix_link_info *info, elf_link_hash_entry *h) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  auto *plt = static_cast<plt_entry *>(h->plt.plist);
  KIX_ASSERT(plt != nullptr && plt->gotplt_index != static_cast<kix_vma>(-1));
  if (htab == nullptr || plt == nullptr || htab->sgotplt == nullptr || htab->root.hgot == nullptr) return 0;
  const kix_vma got_address =
      section_address(htab->sgotplt) + plt->gotplt_index * got_entry_size(info->output_kix);
  const elf_link_hash_entry *hgot = htab->root.hgot;
  const kix_vma got_value = section_address(hgot->root.u.def.section) + hgot->root.u.def.value;
  return got_address - got_value;
}

// ---------------------------------------------------------------------------
// Thread-local slots and dynamic relocation records.

void mips_elf_output_dynamic_relocation(kix *output, asection *sreloc, unsigned long reloc_index,
                                        unsigned long indx, int r_type, kix_vma offset) {
  const bool b64 = is_64bit(output);
  const kix_size_type rec = b64 ? sizeof(Elf64_Mips_External_Rel) : sizeof(Elf32_External_Rel);
  if (sreloc == nullptr || sreloc->contents == nullptr || reloc_index >= sreloc->size / rec) {
    KIX_FAIL();
    return;
  }
  kix_byte *where = sreloc->contents + reloc_index * rec;
  if (b64) {
    Elf_Internal_Rela rel[3]{};
    rel[0].r_offset = rel[1].r_offset = rel[2].r_offset = offset;
    rel[0].r_info = elf64_r_info(indx, static_cast<unsigned int>(r_type));
    rel[1].r_info = elf64_r_info(0, R_MIPS_NONE);
    rel[2].r_info = elf64_r_info(0, R_MIPS_NONE);
    get_elf_backend_data(output)->s->swap_reloc_out(output, rel, where);
  } else {
    Elf_Internal_Rela rel{};
    rel.r_offset = offset;
    rel.r_info = elf32_r_info(indx, static_cast<unsigned int>(r_type));
    kix_elf32_swap_reloc_out(output, &rel, where);
  }
}

void mips_elf_initialize_tls_slots(kix *output, kix_link_info *info, mips_got_entry *entry,
                                   elf_link_hash_entry *h, kix_vma value) {
  if (entry->tls_initialized) return;
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  asection *sgot = htab->sgot;
  asection *sreloc = mips_elf_rel_dyn_section(info, 0);
  const tls_reloc_need need = tls_relocs_needed(info, h);
  // Only a dynamic or undefined-weak symbol may have no address.
  KIX_ASSERT(value != static_cast<kix_vma>(-1) || (need.indx != 0 && need.need_relocs) ||
             (h != nullptr && h->root.type == kix_link_hash_undefweak));

  const bool b64 = is_64bit(output);
  const asection *tls = elf_hash_table(info)->tls_sec;
  const kix_vma tls_start = tls != nullptr ? tls->vma : 0;
  const kix_vma dtp_base = tls != nullptr ? tls_start + 0x8000 : 0;
  const kix_vma tp_base = tls != nullptr ? tls_start + 0x7000 : 0;
  const kix_vma got_offset = static_cast<kix_vma>(entry->gotidx);
  const kix_vma got_offset2 = got_offset + got_entry_size(output);
  const kix_vma slot = section_address(sgot) + got_offset;
  auto add_reloc = [&](int type32, int type64) {
    if (sreloc == nullptr) {
      KIX_FAIL();
      return;
    }
    mips_elf_output_dynamic_relocation(output, sreloc, sreloc->reloc_count++, need.indx,
                                       b64 ? type64 : type32, slot);
  };

  switch (entry->tls_type) {
    case GOT_TLS_GD:
      if (need.need_relocs) {
        add_reloc(R_MIPS_TLS_DTPMOD32, R_MIPS_TLS_DTPMOD64);
        if (need.indx != 0) {
          if (sreloc == nullptr) {
            KIX_FAIL();
          } else {
            mips_elf_output_dynamic_relocation(output, sreloc, sreloc->reloc_count++, need.indx,
                                               b64 ? R_MIPS_TLS_DTPREL64 : R_MIPS_TLS_DTPREL32,
                                               section_address(sgot) + got_offset2);
          }
        } else {
          put_got_word(output, sgot, got_offset2, value - dtp_base);
        }
      } else {
        put_got_word(output, sgot, got_offset, 1);
        put_got_word(output, sgot, got_offset2, value - dtp_base);
      }
      break;
    case GOT_TLS_IE:
      if (need.need_relocs) {
        put_got_word(output, sgot, got_offset, need.indx == 0 ? value - tls_start : 0);
        add_reloc(R_MIPS_TLS_TPREL32, R_MIPS_TLS_TPREL64);
      } else {
        put_got_word(output, sgot, got_offset, value - tp_base);
      }
      break;
    case GOT_TLS_LDM:
      // The offsets of the module's variables carry the DTP bias already.
      put_got_word(output, sgot, got_offset2, 0);
      if (!info->shared)
        put_got_word(output, sgot, got_offset, 1);
      else
        add_reloc(R_MIPS_TLS_DTPMOD32, R_MIPS_TLS_DTPMOD64);
      break;
    default:
      _kix_abort(__FILE__, __LINE__, "mips_elf_initialize_tls_slots");
  }
  entry->tls_initialized = 1;
}
