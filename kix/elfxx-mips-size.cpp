// How each dynamic symbol of a MIPS link is reached (lazy-binding stub, PLT
// entry, copy relocation or dynamic relocations), the reservation of dynamic
// relocations, and the sizing of the linker-created sections with the
// dynamic tags whose values the dynamic finishing fills in.
#include <cstring>

#include "elf-link.h"
#include "elfxx-mips-link.h"

namespace {

// Dynamic tags and flags this module adds.
constexpr kix_vma dt_pltrelsz = 2, dt_pltgot = 3, dt_rela = 7, dt_relasz = 8, dt_relaent = 9, dt_rel = 17,
                  dt_relsz = 18, dt_relent = 19, dt_pltrel = 20, dt_debug = 21, dt_textrel = 22,
                  dt_jmprel = 23;
constexpr kix_vma dt_mips_rld_version = 0x70000001, dt_mips_flags = 0x70000005,
                  dt_mips_base_address = 0x70000006, dt_mips_local_gotno = 0x7000000a,
                  dt_mips_symtabno = 0x70000011, dt_mips_unrefextno = 0x70000012, dt_mips_gotsym = 0x70000013,
                  dt_mips_hipageno = 0x70000014, dt_mips_rld_map = 0x70000016, dt_mips_options = 0x70000029,
                  dt_mips_pltgot = 0x70000032;
constexpr kix_vma df_textrel = 4;

// The tags every non-VxWorks dynamic MIPS output has, in order.
constexpr kix_vma mips_dynamic_tags[] = {dt_mips_rld_version, dt_mips_flags,    dt_mips_base_address,
                                         dt_mips_local_gotno, dt_mips_symtabno, dt_mips_unrefextno,
                                         dt_mips_gotsym};

flagword output_flags(kix *output) {
  return elf_elfheader(output)->e_flags;
}
bool is_64bit(const kix *akix) {
  return get_elf_backend_data(akix)->s->elfclass == ELFCLASS64;
}
// The n32 and 64-bit ABIs have no compressed PLT entries.
bool new_abi(kix *output) {
  return (output_flags(output) & EF_MIPS_ABI2) != 0 || is_64bit(output);
}
bool micromips(kix *output) {
  return (output_flags(output) & EF_MIPS_ARCH_ASE_MICROMIPS) != 0;
}
bool irix_compatible(kix *akix) {
  return mips_elf_irix_compat(akix) != ict_none;
}

// Whether the output's processor interlocks loads: MIPS I does not, except
// the 3900.
bool load_interlocks(kix *output) {
  const flagword f = output_flags(output);
  return (f & EF_MIPS_ARCH) != 0 || (f & EF_MIPS_MACH) == E_MIPS_MACH_3900;
}

const char *dynamic_interpreter(kix *output) {
  if ((output_flags(output) & EF_MIPS_ABI2) != 0) return "/usr/lib32/libc.so.1";
  if (is_64bit(output)) return "/usr/lib64/libc.so.1";
  return "/usr/lib/libc.so.1";
}

kix_size_type rel_size(const kix *akix) {
  return get_elf_backend_data(akix)->s->sizeof_rel;
}
kix_size_type rela_size(const kix *akix) {
  return get_elf_backend_data(akix)->s->sizeof_rela;
}

// First PLT entry of the link: alignments, the reserved .got.plt slots and
// the entry sizes.
void set_up_plt(kix_link_info *info, mips_elf_link_hash_table *htab, kix *dynobj) {
  kix *output = info->output_kix;
  KIX_ASSERT(htab->sgotplt != nullptr && htab->sgotplt->size == 0);
  KIX_ASSERT(htab->plt_got_index == 0);
  // Standard entries are 16 bytes and the header 32: align for the cache.
  if (!htab->is_vxworks && htab->splt != nullptr) htab->splt->alignment_power = 5;
  if (htab->sgotplt != nullptr)
    htab->sgotplt->alignment_power = get_elf_backend_data(dynobj)->s->log_file_align;
  // The first two .got.plt slots belong to the dynamic linker.
  if (!htab->is_vxworks)
    htab->plt_got_index +=
        get_elf_backend_data(dynobj)->got_header_size / (get_elf_backend_data(dynobj)->s->arch_size / 8);
  if (htab->is_vxworks && !info->shared && htab->srelplt2 != nullptr) htab->srelplt2->size += 2 * 12;

  if (htab->is_vxworks) {
    htab->plt_mips_entry_size = info->shared ? 8 : 32;
  } else if (new_abi(output)) {
    htab->plt_mips_entry_size = 16;
  } else if (!micromips(output)) {
    htab->plt_mips_entry_size = 16;
    htab->plt_comp_entry_size = 16;
  } else {
    htab->plt_mips_entry_size = 16;
    htab->plt_comp_entry_size = htab->insn32 ? 16 : 12;
  }
}

// Gives H a PLT entry and its .got.plt slot.
bool allocate_plt_entry(kix_link_info *info, mips_elf_link_hash_table *htab, kix *dynobj,
                        mips_elf_link_hash_entry *hmips) {
  elf_link_hash_entry *h = &hmips->root;
  kix *output = info->output_kix;
  if (htab->plt_mips_offset == 0 && htab->plt_comp_offset == 0) set_up_plt(info, htab, dynobj);

  if (h->plt.plist == nullptr) h->plt.plist = mips_elf_make_plt_record(dynobj);
  auto *plt = static_cast<plt_entry *>(h->plt.plist);
  if (plt == nullptr) return false;
  // Only o32 has compressed entries, and a MIPS16 call stub of the symbol
  // routes every MIPS16 call through a standard entry.
  if (htab->is_vxworks || new_abi(output) || hmips->call_stub != nullptr || hmips->call_fp_stub != nullptr) {
    plt->need_mips = 1;
    plt->need_comp = 0;
  }
  // With a free choice, microMIPS code prefers microMIPS entries and any
  // other code the standard ones.
  if (!plt->need_mips && !plt->need_comp) {
    if (micromips(output))
      plt->need_comp = 1;
    else
      plt->need_mips = 1;
  }
  if (plt->need_mips) {
    plt->mips_offset = htab->plt_mips_offset;
    htab->plt_mips_offset += htab->plt_mips_entry_size;
  }
  if (plt->need_comp) {
    plt->comp_offset = htab->plt_comp_offset;
    htab->plt_comp_offset += htab->plt_comp_entry_size;
  }
  plt->gotplt_index = htab->plt_got_index++;
  // In an executable the PLT entry is the function's address.
  if (!info->shared && !h->def_regular) hmips->use_plt_entry = 1;
  if (htab->srelplt != nullptr)
    htab->srelplt->size += htab->is_vxworks ? rela_size(dynobj) : rel_size(dynobj);
  if (htab->is_vxworks && !info->shared && htab->srelplt2 != nullptr) htab->srelplt2->size += 3 * 12;
  // Relocations that could have become dynamic now use the PLT entry.
  hmips->possibly_dynamic_relocs = 0;
  return true;
}

bool name_starts(const char *name, const char *prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Gives a linker-created section of the dynamic object its size and
// contents; false on an allocation failure.
bool size_linker_section(kix *output, kix_link_info *info, mips_elf_link_hash_table *htab, kix *dynobj,
                         asection *s, bool *reltext) {
  const char *name = s->name;
  const char *rel_dyn = htab->is_vxworks ? ".rela.dyn" : ".rel.dyn";
  if (name_starts(name, ".rel")) {
    if (s->size != 0) {
      // A relocation section of a read-only output section means text
      // relocations, and .rel.dyn may always hold some.
      const char *outname = s->output_section != nullptr ? s->output_section->name : name;
      asection *target = std::strlen(outname) > 4 ? kix_get_section_by_name(output, outname + 4) : nullptr;
      if ((target != nullptr && (target->flags & SEC_READONLY) != 0 && (target->flags & SEC_ALLOC) != 0) ||
          std::strcmp(outname, rel_dyn) == 0)
        *reltext = true;
      // The count serves as the write index of the copied relocations.
      if (std::strcmp(name, rel_dyn) != 0) s->reloc_count = 0;
      // The ELF linker's sorting would move relocations the dynamic
      // finishing sorts itself.
      info->combreloc = 0;
    }
  } else if (name_starts(name, ".rld_map")) {
    if (info->shared || htab->use_rld_obj_head) return true;
    // Room for __rld_map, which the run-time linker points at its debug
    // structure.
    s->size += get_elf_backend_data(output)->s->arch_size / 8;
  } else if (name_starts(name, ".compact_rel")) {
    if (!irix_compatible(output)) return true;
    s->size += htab->compact_rel_size;
  } else if (s == htab->splt) {
    // Without load interlocks the last entry's delay slot needs a nop.
    if (!load_interlocks(output) && !htab->is_vxworks && s->size > 0) s->size += 4;
  } else if (!name_starts(name, ".init") && s != htab->sgot && s != htab->sgotplt && s != htab->sstubs &&
             s != htab->sdynbss) {
    return true;
  }

  if (s->size == 0) {
    s->flags |= SEC_EXCLUDE;
    return true;
  }
  if ((s->flags & SEC_HAS_CONTENTS) == 0) return true;
  s->contents = static_cast<kix_byte *>(kix_zalloc(dynobj, s->size));
  if (s->contents == nullptr) {
    kix_set_error(kix_error_no_memory);
    return false;
  }
  return true;
}

bool add_dynamic_tags(kix *output, kix_link_info *info, mips_elf_link_hash_table *htab, kix *dynobj,
                      bool reltext) {
  // DT_MIPS_RLD_MAP first: the C library fills in only the first
  // DT_DEBUG-like entry.
  if (!info->shared && !_kix_elf_add_dynamic_entry(info, dt_mips_rld_map, 0)) return false;
  if (info->executable && !irix_compatible(output) && !_kix_elf_add_dynamic_entry(info, dt_debug, 0))
    return false;
  if (reltext && (irix_compatible(output) || htab->is_vxworks)) info->flags |= df_textrel;
  if ((info->flags & df_textrel) != 0) {
    if (!_kix_elf_add_dynamic_entry(info, dt_textrel, 0)) return false;
    // Set again when a text relocation is really written.
    info->flags &= ~df_textrel;
  }
  if (!_kix_elf_add_dynamic_entry(info, dt_pltgot, 0)) return false;

  asection *sreldyn = mips_elf_rel_dyn_section(info, 0);
  const bool has_reldyn = sreldyn != nullptr && sreldyn->size > 0;
  if (htab->is_vxworks) {
    if (has_reldyn) {
      for (kix_vma tag : {dt_rela, dt_relasz, dt_relaent})
        if (!_kix_elf_add_dynamic_entry(info, tag, 0)) return false;
    }
  } else {
    if (has_reldyn) {
      for (kix_vma tag : {dt_rel, dt_relsz, dt_relent})
        if (!_kix_elf_add_dynamic_entry(info, tag, 0)) return false;
    }
    for (kix_vma tag : mips_dynamic_tags)
      if (!_kix_elf_add_dynamic_entry(info, tag, 0)) return false;
    const irix_compat_t compat = mips_elf_irix_compat(dynobj);
    if (compat == ict_irix5 && !_kix_elf_add_dynamic_entry(info, dt_mips_hipageno, 0)) return false;
    if (compat == ict_irix6 &&
        kix_get_section_by_name(output, mips_elf_options_section_name(dynobj)) != nullptr &&
        !_kix_elf_add_dynamic_entry(info, dt_mips_options, 0))
      return false;
  }
  if (htab->splt != nullptr && htab->splt->size > 0) {
    for (kix_vma tag : {dt_pltrel, dt_jmprel, dt_pltrelsz, dt_mips_pltgot})
      if (!_kix_elf_add_dynamic_entry(info, tag, 0)) return false;
  }
  if (htab->is_vxworks && !elf_vxworks_add_dynamic_entries(output, info)) return false;
  return true;
}

}  // namespace

void mips_elf_allocate_dynamic_relocations(kix *akix, kix_link_info *info, unsigned int n) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  asection *s = mips_elf_rel_dyn_section(info, 0);
  KIX_ASSERT(htab != nullptr && s != nullptr);
  if (htab == nullptr || s == nullptr) return;
  if (htab->is_vxworks) {
    s->size += n * rela_size(akix);
    return;
  }
  // The first record of .rel.dyn is a null one.
  if (s->size == 0) {
    s->size += rel_size(akix);
    ++s->reloc_count;
  }
  s->size += n * rel_size(akix);
}

kix_boolean _kix_mips_elf_adjust_dynamic_symbol(kix_link_info *info, elf_link_hash_entry *h) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  KIX_ASSERT(htab != nullptr);
  if (htab == nullptr) return 0;
  kix *dynobj = elf_hash_table(info)->dynobj;
  auto *hmips = reinterpret_cast<mips_elf_link_hash_entry *>(h);
  KIX_ASSERT(dynobj != nullptr && (h->needs_plt || h->u.weakdef != nullptr ||
                                   (h->def_dynamic && h->ref_regular && !h->def_regular)));

  if (!htab->is_vxworks && h->needs_plt && !hmips->no_fn_stub) {
    // Calls only: a lazy-binding stub serves a function of a shared object
    // better than a PLT entry.
    if (!elf_hash_table(info)->dynamic_sections_created) return 1;
    if (!h->def_regular) {
      hmips->needs_lazy_stub = 1;
      htab->lazy_stub_count++;
      return 1;
    }
  } else if (((h->needs_plt && !hmips->no_fn_stub) || (h->type == STT_FUNC && hmips->has_static_relocs)) &&
             htab->use_plts_and_copy_relocs && !_kix_elf_symbol_refs_local_p(h, info, 1) &&
             !((h->other & 3) != STV_DEFAULT && h->root.type == kix_link_hash_undefweak)) {
    return allocate_plt_entry(info, htab, dynobj, hmips);
  }

  // A weak definition takes the value of its strong alias.
  if (h->u.weakdef != nullptr) {
    elf_link_hash_entry *def = h->u.weakdef;
    KIX_ASSERT(def->root.type == kix_link_hash_defined || def->root.type == kix_link_hash_defweak);
    h->root.u.def.section = def->root.u.def.section;
    h->root.u.def.value = def->root.u.def.value;
    return 1;
  }
  if (h->def_regular) return 1;
  // Every relocation against it becomes a dynamic relocation.
  if (!hmips->has_static_relocs) return 1;

  // Only a copy relocation can satisfy the remaining references.
  if (!htab->use_plts_and_copy_relocs || info->shared) {
    _kix_error_handler("non-dynamic relocations refer to dynamic symbol %s", h->root.root.string);
    kix_set_error(kix_error_bad_value);
    return 0;
  }
  if ((h->root.u.def.section->flags & SEC_ALLOC) != 0) {
    if (htab->is_vxworks) {
      if (htab->srelbss != nullptr) htab->srelbss->size += 12;
    } else {
      mips_elf_allocate_dynamic_relocations(dynobj, info, 1);
    }
    h->needs_copy = 1;
  }
  hmips->possibly_dynamic_relocs = 0;
  return _kix_elf_adjust_dynamic_copy(h, htab->sdynbss);
}

kix_boolean allocate_dynrelocs(elf_link_hash_entry *h, void *data) {
  auto *info = static_cast<kix_link_info *>(data);
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  auto *hmips = reinterpret_cast<mips_elf_link_hash_entry *>(h);
  // VxWorks executables reserve theirs elsewhere; an indirect symbol's
  // relocations go to its target.
  if (htab->is_vxworks && !info->shared) return 1;
  if (h->root.type == kix_link_hash_indirect) return 1;
  if (info->relocatable || hmips->possibly_dynamic_relocs == 0) return 1;
  const bool common_def = !h->def_regular && !h->def_dynamic && h->root.type == kix_link_hash_defined;
  if (!(h->root.type == kix_link_hash_defweak || (!h->def_regular && !common_def) || info->shared)) return 1;

  if (h->root.type == kix_link_hash_undefweak) {
    if ((h->other & 3) != STV_DEFAULT) return 1;
    if (h->dynindx == -1 && !h->forced_local && !kix_elf_link_record_dynamic_symbol(info, h)) return 0;
  }
  // A symbol named by dynamic relocations needs a dynamic index above the
  // GOT symbol boundary, so it goes into the GOT's reloc-only part.
  if (!htab->is_vxworks) {
    if (hmips->global_got_area > GGA_RELOC_ONLY) hmips->global_got_area = GGA_RELOC_ONLY;
    hmips->got_only_for_calls = 0;
  }
  mips_elf_allocate_dynamic_relocations(elf_hash_table(info)->dynobj, info, hmips->possibly_dynamic_relocs);
  if (hmips->readonly_reloc) info->flags |= df_textrel;
  return 1;
}

unsigned int count_section_dynsyms(kix *output, kix_link_info *info) {
  if (!info->shared && !elf_hash_table(info)->is_relocatable_executable) return 0;
  const elf_backend_data *bed = get_elf_backend_data(output);
  unsigned int count = 0;
  for (asection *p = output->sections; p != nullptr; p = p->next)
    if ((p->flags & SEC_EXCLUDE) == 0 && (p->flags & SEC_ALLOC) != 0 &&
        (bed->elf_backend_omit_section_dynsym == nullptr ||
         !bed->elf_backend_omit_section_dynsym(output, info, p)))
      ++count;
  return count;
}

kix_boolean _kix_mips_elf_always_size_sections(kix *output, kix_link_info *info) {
  // The register-information record has a fixed size.
  asection *reginfo = kix_get_section_by_name(output, ".reginfo");
  if (reginfo != nullptr) kix_set_section_size(output, reginfo, sizeof(Elf32_External_RegInfo));
  mips_htab_traverse_info hti{info, output, 0};
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  KIX_ASSERT(htab != nullptr);
  if (htab == nullptr) return 0;
  mips_elf_link_hash_traverse(htab, mips_elf_check_symbols, &hti);
  return !hti.error;
}

kix_boolean _kix_mips_elf_size_dynamic_sections(kix *output, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  kix *dynobj = elf_hash_table(info)->dynobj;
  KIX_ASSERT(htab != nullptr && dynobj != nullptr);
  if (htab == nullptr || dynobj == nullptr) return 0;
  const bool dynamic = elf_hash_table(info)->dynamic_sections_created;

  if (dynamic) {
    if (info->executable) {
      asection *s = kix_get_linker_section(dynobj, ".interp");
      KIX_ASSERT(s != nullptr);
      if (s != nullptr) {
        const char *interp = dynamic_interpreter(output);
        s->size = std::strlen(interp) + 1;
        s->contents = reinterpret_cast<kix_byte *>(const_cast<char *>(interp));
      }
    }
    if (htab->splt != nullptr && htab->plt_mips_offset + htab->plt_comp_offset != 0 &&
        !mips_elf_size_plt(output, info))
      return 0;
  }

  elf_link_hash_traverse(&htab->root, allocate_dynrelocs, info);
  mips_elf_estimate_stub_size(output, info);
  if (!mips_elf_lay_out_got(output, info)) return 0;
  // A stub that could not be placed leaves calls with nowhere to go.
  if (!mips_elf_lay_out_lazy_stubs(info)) return 0;

  bool reltext = false;
  for (asection *s = dynobj->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_LINKER_CREATED) != 0 && !size_linker_section(output, info, htab, dynobj, s, &reltext))
      return 0;

  if (dynamic && !add_dynamic_tags(output, info, htab, dynobj, reltext)) return 0;
  return 1;
}
