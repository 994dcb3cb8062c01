// The ELF link symbol table: its entries, the table's creation and release,
// and the small per-entry operations that every ELF link step and back end
// uses (tying an alias to its target, hiding a symbol, the undefined-weak
// fix-up of position-independent executables, marking symbols dynamic).
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "elf-kix.h"
#include "elf-link.h"

kix_hash_entry *_kix_elf_link_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string) {
  if (entry == nullptr) {
    entry = static_cast<kix_hash_entry *>(kix_hash_allocate(table, sizeof(elf_link_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = _kix_link_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;

  auto *ret = reinterpret_cast<elf_link_hash_entry *>(entry);
  const auto *htab = reinterpret_cast<const elf_link_hash_table *>(table);
  ret->indx = -1;
  ret->dynindx = -1;
  ret->got = htab->init_got_refcount;
  ret->plt = htab->init_plt_refcount;
  // Everything from size to the end starts clear: the symbol attributes,
  // every flag, the string index, the alias, the version and the vtable.
  std::memset(&ret->size, 0, sizeof(elf_link_hash_entry) - offsetof(elf_link_hash_entry, size));
  // Until an ELF reader says otherwise, the symbol came from elsewhere.
  ret->non_elf = 1;
  return entry;
}

kix_boolean _kix_elf_link_hash_table_init(elf_link_hash_table *table, kix *akix,
                                          kix_hash_newfunc_type newfunc, unsigned int entsize,
                                          elf_target_id target_id) {
  // Back ends that count GOT and PLT references start every entry at 0;
  // the others mark "not counted" with -1.
  const std::int64_t init = get_elf_backend_data(akix)->can_refcount ? 0 : -1;
  table->init_got_refcount.refcount = init;
  table->init_plt_refcount.refcount = init;
  table->init_got_offset.offset = static_cast<kix_vma>(-1);
  table->init_plt_offset.offset = static_cast<kix_vma>(-1);
  // Index 0 of .dynsym is the null symbol.
  table->dynsymcount = 1;
  kix_boolean ret = _kix_link_hash_table_init(&table->root, akix, newfunc, entsize);
  table->root.type = kix_link_elf_hash_table;
  table->hash_table_id = target_id;
  return ret;
}

kix_link_hash_table *_kix_elf_link_hash_table_create(kix *akix) {
  kix_unique_ptr<elf_link_hash_table> ret(
      static_cast<elf_link_hash_table *>(kix_zmalloc(sizeof(elf_link_hash_table))));
  if (ret == nullptr) return nullptr;
  if (!_kix_elf_link_hash_table_init(ret.get(), akix, _kix_elf_link_hash_newfunc, sizeof(elf_link_hash_entry),
                                     GENERIC_ELF_DATA))
    return nullptr;
  return &ret.release()->root;
}

void _kix_elf_link_hash_table_free(kix_link_hash_table *table) {
  if (table == nullptr) return;
  auto *htab = reinterpret_cast<elf_link_hash_table *>(table);
  if (htab->dynstr != nullptr) _kix_elf_strtab_free(htab->dynstr);
  // The call-frame editing state lives as long as the link.
  if (htab->eh_info.cies != nullptr) htab_delete(htab->eh_info.cies);
  std::free(htab->eh_info.array);
  _kix_merge_sections_free(htab->merge_info);
  // Stabs strings not written by a final link (a failed one) go here.
  if (htab->stab_info.strings != nullptr) {
    _kix_stringtab_free(htab->stab_info.strings);
    kix_hash_table_free(&htab->stab_info.includes);
  }
  _kix_generic_link_hash_table_free(table);
}

namespace {

// Moves what IND counted for its GOT or PLT into DIR's count.
void move_refcount(gotplt_union &dir, gotplt_union &ind, const gotplt_union &init) {
  if (ind.refcount <= init.refcount) return;
  if (dir.refcount < 0) dir.refcount = 0;
  dir.refcount += ind.refcount;
  ind.refcount = init.refcount;
}

}  // namespace

void _kix_elf_link_hash_copy_indirect(kix_link_info *info, elf_link_hash_entry *dir,
                                      elf_link_hash_entry *ind) {
  elf_link_hash_table *htab = elf_hash_table(info);

  dir->ref_dynamic |= ind->ref_dynamic;
  dir->ref_regular |= ind->ref_regular;
  dir->ref_regular_nonweak |= ind->ref_regular_nonweak;
  dir->non_got_ref |= ind->non_got_ref;
  dir->needs_plt |= ind->needs_plt;
  dir->pointer_equality_needed |= ind->pointer_equality_needed;

  // A weak alias being tied to its strong symbol only passes its flags.
  if (ind->root.type != kix_link_hash_indirect) return;

  move_refcount(dir->got, ind->got, htab->init_got_refcount);
  move_refcount(dir->plt, ind->plt, htab->init_plt_refcount);

  if (ind->dynindx != -1) {
    if (dir->dynindx != -1 && htab->dynstr != nullptr)
      _kix_elf_strtab_delref(htab->dynstr, dir->dynstr_index);
    dir->dynindx = ind->dynindx;
    dir->dynstr_index = ind->dynstr_index;
    ind->dynindx = -1;
    ind->dynstr_index = 0;
  }
}

void _kix_elf_link_hash_hide_symbol(kix_link_info *info, elf_link_hash_entry *h, kix_boolean force_local) {
  elf_link_hash_table *htab = elf_hash_table(info);
  // An indirect function is called through its PLT entry wherever it lives.
  if (h->type != STT_GNU_IFUNC) {
    h->needs_plt = 0;
    h->plt = htab->init_plt_offset;
  }
  if (!force_local) return;
  h->forced_local = 1;
  if (h->dynindx != -1) {
    h->dynindx = -1;
    if (htab->dynstr != nullptr) _kix_elf_strtab_delref(htab->dynstr, h->dynstr_index);
  }
}

kix_boolean _kix_elf_link_hash_fixup_symbol(kix_link_info *info, elf_link_hash_entry *h) {
  // A position-independent executable resolves an undefined weak symbol at
  // run time, so the loader must see it.
  if (info->pie && h->dynindx == -1 && h->root.type == kix_link_hash_undefweak)
    return kix_elf_link_record_dynamic_symbol(info, h);
  return true;
}

void kix_elf_link_mark_dynamic_symbol(kix_link_info *info, elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  if (h->dynamic || info->relocatable) return;
  const bool data_object =
      h->type == STT_OBJECT || (sym != nullptr && ELF_ST_TYPE(sym->st_info) == STT_OBJECT);
  kix_elf_dynamic_list *d = info->dynamic_list;
  if ((info->dynamic_data && data_object) || (d != nullptr && h->root.type == kix_link_hash_new &&
                                              (*d->match)(&d->head, nullptr, h->root.root.string) != nullptr))
    h->dynamic = 1;
}
