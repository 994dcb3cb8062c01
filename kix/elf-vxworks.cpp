// Link hooks of the VxWorks flavour of ELF: the loader finds a module's
// GOT through __GOTT_BASE__ and __GOTT_INDEX__, wants an extra
// ".rel(a).plt.unloaded" section in executables, dislikes relocations
// against the undefined symbols of PLT stubs, and reads the extents of
// thread-local storage from OS-specific dynamic tags.
#include <cstring>

#include "elf-link.h"

namespace {

// OS-specific dynamic tags of thread-local storage.
constexpr kix_vma dt_vx_wrs_tls_data_start = 0x60000010;
constexpr kix_vma dt_vx_wrs_tls_data_size = 0x60000011;
constexpr kix_vma dt_vx_wrs_tls_vars_start = 0x60000012;
constexpr kix_vma dt_vx_wrs_tls_vars_size = 0x60000013;
constexpr kix_vma dt_vx_wrs_tls_data_align = 0x60000015;

// Whether NAME is one of the loader's GOT symbols, after the leading
// symbol character of AKIX's target.
bool is_gott_symbol(kix *akix, const char *name) {
  const char leading = akix != nullptr ? akix->xvec->symbol_leading_char : '\0';
  if (leading != '\0') {
    if (name[0] != leading) return false;
    name++;
  }
  return std::strcmp(name, "__GOTT_BASE__") == 0 || std::strcmp(name, "__GOTT_INDEX__") == 0;
}

// Whether a relocation against H is better made against the output
// section of its definition: H is a definition that only a shared object
// provides (a PLT stub's symbol) and its section lands in the output.
bool defined_only_dynamically(const elf_link_hash_entry *h) {
  return (h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak) && h->def_dynamic &&
         !h->def_regular && h->root.u.def.section->output_section != nullptr;
}

}  // namespace

kix_boolean elf_vxworks_add_symbol_hook(kix *akix, kix_link_info *info, Elf_Internal_Sym *sym,
                                        const char **namep, flagword *flagsp, asection **, kix_vma *) {
  if ((info->shared || (akix->flags & DYNAMIC) != 0) && is_gott_symbol(akix, *namep)) {
    sym->st_info = ELF_ST_INFO(STB_WEAK, ELF_ST_TYPE(sym->st_info));
    *flagsp |= KIX_SYM_WEAK;
  }
  return true;
}

int elf_vxworks_link_output_symbol_hook(kix_link_info *, const char *name, Elf_Internal_Sym *sym, asection *,
                                        elf_link_hash_entry *h) {
  // An undefined weak GOT symbol is the loader's to provide: it stays global.
  if (h != nullptr && h->root.type == kix_link_hash_undefweak && is_gott_symbol(h->root.u.undef.akix, name))
    sym->st_info = ELF_ST_INFO(STB_GLOBAL, ELF_ST_TYPE(sym->st_info));
  return 1;
}

kix_boolean elf_vxworks_create_dynamic_sections(kix *dynobj, kix_link_info *info, asection **srelplt2_out) {
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  if (!info->shared) {
    const char *name = bed->default_use_rela_p ? ".rela.plt.unloaded" : ".rel.plt.unloaded";
    asection *s = kix_make_section_anyway_with_flags(
        dynobj, name, SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_READONLY | SEC_LINKER_CREATED);
    if (s == nullptr) return false;
    s->alignment_power = bed->s->log_file_align;
    *srelplt2_out = s;
  }
  if (htab->hgot != nullptr) {
    elf_link_hash_entry *h = htab->hgot;
    h->indx = -2;
    h->other &= ~ELF_ST_VISIBILITY(-1);
    h->forced_local = 0;
    if (!kix_elf_link_record_dynamic_symbol(info, h)) return false;
  }
  if (htab->hplt != nullptr) {
    elf_link_hash_entry *h = htab->hplt;
    h->indx = -2;
    h->type = STT_FUNC;
  }
  return true;
}

kix_boolean elf_vxworks_emit_relocs(kix *output, asection *input_section, Elf_Internal_Shdr *input_rel_hdr,
                                    Elf_Internal_Rela *internal_relocs, elf_link_hash_entry **rel_hash) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  if ((output->flags & (DYNAMIC | EXEC_P)) != 0 && rel_hash != nullptr) {
    const unsigned int per_ext = bed->s->int_rels_per_ext_rel;
    const kix_size_type count = elf_header_records(input_rel_hdr);
    Elf_Internal_Rela *irela = internal_relocs;
    for (kix_size_type i = 0; i < count; i++, irela += per_ext) {
      // Relocations against local symbols have no entry.
      elf_link_hash_entry *h = rel_hash[i];
      if (h == nullptr || !defined_only_dynamically(h)) continue;
      asection *sec = h->root.u.def.section;
      for (unsigned int j = 0; j < per_ext; j++) {
        irela[j].r_info =
            (static_cast<kix_vma>(sec->output_section->target_index) << 8) | (irela[j].r_info & 0xff);
        irela[j].r_addend += static_cast<kix_signed_vma>(h->root.u.def.value + sec->output_offset);
      }
      // The generic output leaves a relocation without an entry alone.
      rel_hash[i] = nullptr;
    }
  }
  return _kix_elf_link_output_relocs(output, input_section, input_rel_hdr, internal_relocs, rel_hash);
}

void elf_vxworks_final_write_processing(kix *akix, kix_boolean) {
  asection *sec = kix_get_section_by_name(akix, ".rel.plt.unloaded");
  if (sec == nullptr) sec = kix_get_section_by_name(akix, ".rela.plt.unloaded");
  if (sec == nullptr || elf_section_data(sec) == nullptr) return;
  Elf_Internal_Shdr *hdr = &elf_section_data(sec)->this_hdr;
  hdr->sh_link = elf_onesymtab(akix);
  asection *plt = kix_get_section_by_name(akix, ".plt");
  if (plt != nullptr && elf_section_data(plt) != nullptr) hdr->sh_info = elf_section_data(plt)->this_idx;
}

kix_boolean elf_vxworks_add_dynamic_entries(kix *output, kix_link_info *info) {
  if (kix_get_section_by_name(output, ".tls_data") != nullptr) {
    if (!_kix_elf_add_dynamic_entry(info, dt_vx_wrs_tls_data_start, 0) ||
        !_kix_elf_add_dynamic_entry(info, dt_vx_wrs_tls_data_size, 0) ||
        !_kix_elf_add_dynamic_entry(info, dt_vx_wrs_tls_data_align, 0))
      return false;
  }
  if (kix_get_section_by_name(output, ".tls_vars") != nullptr) {
    if (!_kix_elf_add_dynamic_entry(info, dt_vx_wrs_tls_vars_start, 0) ||
        !_kix_elf_add_dynamic_entry(info, dt_vx_wrs_tls_vars_size, 0))
      return false;
  }
  return true;
}

kix_boolean elf_vxworks_finish_dynamic_entry(kix *output, Elf_Internal_Dyn *dyn) {
  const char *name;
  switch (dyn->d_tag) {
    case dt_vx_wrs_tls_data_start:
    case dt_vx_wrs_tls_data_size:
    case dt_vx_wrs_tls_data_align:
      name = ".tls_data";
      break;
    case dt_vx_wrs_tls_vars_start:
    case dt_vx_wrs_tls_vars_size:
      name = ".tls_vars";
      break;
    default:
      return false;
  }
  asection *sec = kix_get_section_by_name(output, name);
  if (sec == nullptr) return true;
  switch (dyn->d_tag) {
    case dt_vx_wrs_tls_data_start:
    case dt_vx_wrs_tls_vars_start:
      dyn->d_un.d_ptr = sec->vma;
      break;
    case dt_vx_wrs_tls_data_size:
    case dt_vx_wrs_tls_vars_size:
      dyn->d_un.d_val = sec->size;
      break;
    default:
      dyn->d_un.d_val = static_cast<kix_vma>(1) << sec->alignment_power;
      break;
  }
  return true;
}
