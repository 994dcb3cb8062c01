// The MIPS link hash table and its entries: creating them, the options a
// link driver sets before any input is read, and the small symbol hooks the
// ELF linker calls through the back-end table.
#include "elfxx-mips-link.h"

#include <cstdlib>
#include <cstring>

#include "elf-link.h"

namespace {

// Pool memory for hash tables whose life is that of a descriptor: nothing
// is freed one by one, the pool goes with the descriptor.
void *pool_calloc(void *akix, std::size_t count, std::size_t size) {
  return kix_zalloc2(static_cast<kix *>(akix), count, size);
}

kix_link_hash_table *create_table(kix *akix, bool vxworks) {
  auto *ret = static_cast<mips_elf_link_hash_table *>(kix_zmalloc(sizeof(mips_elf_link_hash_table)));
  if (ret == nullptr) return nullptr;
  if (!_kix_elf_link_hash_table_init(&ret->root, akix, mips_elf_link_hash_newfunc,
                                     sizeof(mips_elf_link_hash_entry), MIPS_ELF_DATA)) {
    std::free(ret);
    return nullptr;
  }
  // A new entry's plt field is a pointer to its PLT record: none yet.
  ret->root.init_plt_refcount.plist = nullptr;
  ret->root.init_plt_offset.plist = nullptr;
  if (vxworks) {
    ret->use_plts_and_copy_relocs = 1;
    ret->is_vxworks = 1;
  }
  return &ret->root.root;
}

// The visibility bits of st_other, and its mark of a reference that may
// stay undefined.
constexpr unsigned char visibility_mask = 0x3;
constexpr unsigned char sto_optional = 0x04;

}  // namespace

kix_hash_entry *mips_elf_link_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string) {
  auto *ret = reinterpret_cast<mips_elf_link_hash_entry *>(entry);
  if (ret == nullptr)
    ret = static_cast<mips_elf_link_hash_entry *>(kix_hash_allocate(table, sizeof(mips_elf_link_hash_entry)));
  if (ret == nullptr) return nullptr;
  ret = reinterpret_cast<mips_elf_link_hash_entry *>(
      _kix_elf_link_hash_newfunc(&ret->root.root.root, table, string));
  if (ret == nullptr) return nullptr;
  std::memset(&ret->esym, 0, sizeof(ret->esym));
  ret->esym.ifd = -2;  // not set yet
  ret->la25_stub = nullptr;
  ret->possibly_dynamic_relocs = 0;
  ret->fn_stub = nullptr;
  ret->call_stub = nullptr;
  ret->call_fp_stub = nullptr;
  ret->global_got_area = GGA_NONE;
  ret->got_only_for_calls = 1;
  ret->readonly_reloc = 0;
  ret->has_static_relocs = 0;
  ret->no_fn_stub = 0;
  ret->need_fn_stub = 0;
  ret->has_nonpic_branches = 0;
  ret->needs_lazy_stub = 0;
  ret->use_plt_entry = 0;
  return &ret->root.root.root;
}

kix_link_hash_table *_kix_mips_elf_link_hash_table_create(kix *akix) {
  return create_table(akix, false);
}

kix_link_hash_table *_kix_mips_vxworks_link_hash_table_create(kix *akix) {
  return create_table(akix, true);
}

void _kix_mips_elf_use_plts_and_copy_relocs(kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  KIX_ASSERT(htab != nullptr);
  if (htab != nullptr) htab->use_plts_and_copy_relocs = 1;
}

void _kix_mips_elf_insn32(kix_link_info *info, kix_boolean on) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  KIX_ASSERT(htab != nullptr);
  if (htab != nullptr) htab->insn32 = on ? 1 : 0;
}

kix_boolean _kix_mips_elf_init_stubs(kix_link_info *info,
                                     asection *(*add_stub_section)(const char *, asection *, asection *)) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr) return 0;
  // The table lives as long as the output; its memory comes from the
  // output's pool.
  htab_t stubs = htab_create_alloc_ex(1, mips_elf_la25_stub_hash, mips_elf_la25_stub_eq, nullptr,
                                      info->output_kix, pool_calloc, nullptr);
  if (stubs == nullptr) return 0;
  htab->la25_stubs = stubs;
  htab->add_stub_section = add_stub_section;
  return 1;
}

void _kix_mips_elf_merge_symbol_attribute(elf_link_hash_entry *h, const Elf_Internal_Sym *isym,
                                          kix_boolean definition, kix_boolean) {
  if ((isym->st_other & ~visibility_mask) != 0) {
    unsigned int other = definition ? isym->st_other : h->other;
    other &= ~static_cast<unsigned int>(visibility_mask);
    h->other = other | (h->other & visibility_mask);
  }
  if (!definition && (isym->st_other & sto_optional) != 0) h->other |= sto_optional;
}

kix_boolean _kix_mips_elf_ignore_undef_symbol(elf_link_hash_entry *h) {
  return (h->other & sto_optional) != 0;
}

kix_boolean _kix_mips_elf_common_definition(Elf_Internal_Sym *sym) {
  return sym->st_shndx == SHN_COMMON || sym->st_shndx == SHN_MIPS_ACOMMON ||
         sym->st_shndx == SHN_MIPS_SCOMMON;
}

mips_got_info *mips_elf_kix_got(kix *akix, kix_boolean create) {
  if (akix == nullptr || akix->xvec->flavour != kix_target_elf_flavour || elf_tdata(akix) == nullptr ||
      elf_tdata(akix)->object_id != MIPS_ELF_DATA)
    return nullptr;
  mips_elf_obj_tdata *tdata = mips_elf_tdata(akix);
  if (tdata->got == nullptr && create) tdata->got = mips_elf_create_got_info(akix);
  return tdata->got;
}

asection *mips_elf_rel_dyn_section(kix_link_info *info, kix_boolean create) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  kix *dynobj = elf_hash_table(info)->dynobj;
  if (htab == nullptr || dynobj == nullptr) return nullptr;
  const char *name = htab->is_vxworks ? ".rela.dyn" : ".rel.dyn";
  asection *sreloc = kix_get_linker_section(dynobj, name);
  if (sreloc == nullptr && create) {
    sreloc = kix_make_section_anyway_with_flags(
        dynobj, name,
        SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED | SEC_READONLY);
    if (sreloc == nullptr) return nullptr;
    sreloc->alignment_power = get_elf_backend_data(dynobj)->s->log_file_align;
  }
  return sreloc;
}
