// The last steps of a dynamic MIPS link: each dynamic symbol's PLT entry
// or lazy stub, GOT entries and copy relocation, the special symbols of
// the MIPS loaders, and once all sections are relocated the values of the
// MIPS dynamic tags, the GOT header words, the relocations of secondary
// GOTs, the IRIX compact-relocation header and the sorting of the dynamic
// relocations.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "elfxx-mips-link.h"

// Fills in the parts of a MIPS dynamic link that depend on final addresses. A per-symbol finisher,
// in a general and a VxWorks form, settles the value of one symbol, stores it in the GOT and
// appends relocations, advancing the reloc_count of their section. The section finisher then
// rewrites .dynamic, writes the GOT headers, and reads reloc_count for the size tag and for the
// sort, so both must follow the steps that add relocations. The variable here hands the output to
// the qsort comparison functions, which take no context argument; it is set just before sorting,
// so two sorts cannot run at once.
kix *reldyn_sorting_kix;

namespace {

// Marks a PLT or stub offset that was not assigned. Zero cannot serve, because it is a usable
// offset.
constexpr kix_vma minus_one = ~static_cast<kix_vma>(0);
constexpr kix_vma df_textrel = 4;

// Dynamic tags this module rewrites.
enum : std::uint64_t {
  dt_pltrelsz = 2,
  dt_pltgot = 3,
  dt_rela = 7,
  dt_relasz = 8,
  dt_relaent = 9,
  dt_strsz = 10,
  dt_rel = 17,
  dt_relsz = 18,
  dt_relent = 19,
  dt_pltrel = 20,
  dt_textrel = 22,
  dt_jmprel = 23,
  dt_flags = 30,
  dt_mips_rld_version = 0x70000001,
  dt_mips_time_stamp = 0x70000002,
  dt_mips_ichecksum = 0x70000003,
  dt_mips_iversion = 0x70000004,
  dt_mips_flags = 0x70000005,
  dt_mips_base_address = 0x70000006,
  dt_mips_local_gotno = 0x7000000a,
  dt_mips_symtabno = 0x70000011,
  dt_mips_unrefextno = 0x70000012,
  dt_mips_gotsym = 0x70000013,
  dt_mips_hipageno = 0x70000014,
  dt_mips_rld_map = 0x70000016,
  dt_mips_options = 0x70000029,
  dt_mips_pltgot = 0x70000032,
};
constexpr kix_vma rhf_notpot = 2;
constexpr unsigned char st_info_global_section = 0x13;  // STB_GLOBAL, STT_SECTION
constexpr unsigned char sto_protected = 3;

// True for the 64-bit ABI and for n32, which is a 32-bit ELF file marked by EF_MIPS_ABI2. Testing
// the ELF class alone would take n32 for the old ABI.
bool newabi_p(kix *akix) {
  return mips_elf_64bit_p(akix) || (elf_elfheader(akix)->e_flags & EF_MIPS_ABI2) != 0;
}
unsigned int got_entry_size(kix *output) {
  return mips_elf_64bit_p(output) ? 8 : 4;
}

// Adds the place of an input section within its output section to the address of that output
// section. With no output section the result is the bare output_offset.
kix_vma output_address(const asection *sec) {
  return (sec->output_section ? sec->output_section->vma : 0) + sec->output_offset;
}

// The second reserved GOT word, which marks the GOT for the GNU loader.
kix_vma got1_mask(kix *output) {
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. The 64-bit
  // result is 0x8000000000000000, so the top bit of the word is set in both sizes.
  return mips_elf_64bit_p(output) ? static_cast<kix_vma>(0x80000000u) << 32 : 0x80000000u;
}

// Writes a GOT-entry-size word at OFFSET of SGOT, when it lies inside.
bool put_got_word(kix *output, asection *sgot, kix_vma offset, kix_vma value) {
  const unsigned int size = got_entry_size(output);
  // The offset is compared with the size first, so that the subtraction cannot wrap. With a size
  // of 16 and 4-byte entries, offset 12 passes because 4 bytes remain, while offset 13 fails with
  // 3.
  if (!sgot || !sgot->contents || offset > sgot->size || sgot->size - offset < size) {
    kix_assert("elfxx-mips", __LINE__);
    return false;
  }
  return _kix_write_reloc_field(output, size, value, sgot->contents + offset);
}

// MIPS16 sets all four high bits, so the whole nibble is compared. The microMIPS test below masks
// with the narrower STO_MIPS_ISA, under which a MIPS16 value does not match.
bool st_mips16_p(unsigned int other) {
  return (other & 0xf0) == STO_MIPS16;
}
bool st_micromips_p(unsigned int other) {
  return (other & STO_MIPS_ISA) == STO_MICROMIPS;
}

kix_vma symbol_address(const elf_link_hash_entry *h) {
  return output_address(h->root.u.def.section) + h->root.u.def.value;
}

// Whether S has room for one more relocation record of SIZE bytes.
bool room_for_record(const asection *s, kix_size_type size) {
  // Tests the end of the record to be added, not its start. With 3 records of 8 bytes written, the
  // section must hold at least 32 bytes.
  if (!s || !s->contents || (s->reloc_count + 1) * size > s->size) {
    kix_assert("elfxx-mips", __LINE__);
    return false;
  }
  return true;
}

// The next relocation record of SIZE bytes in S, counted.
kix_byte *next_record(asection *s, kix_size_type size) {
  if (!room_for_record(s, size)) return nullptr;
  return s->contents + s->reloc_count++ * size;
}

// The entries for H in the GOTs other than the primary one.
bool write_secondary_got_entries(kix *output, kix_link_info *info, mips_elf_link_hash_table *htab,
                                 mips_elf_link_hash_entry *hmips, Elf_Internal_Sym *sym) {
  // The list is entered after its head and left at the GOT whose next is the head again, and that
  // GOT is not visited. A null link also ends the walk.
  mips_got_info *master = htab->got_info;
  mips_got_entry key{};
  // The key describes a non-TLS entry for the global symbol, with -1 in place of a local symbol
  // index. It names no particular GOT, so one key serves for the whole walk.
  key.akix = output;
  key.symndx = -1;
  key.d.h = hmips;
  key.tls_type = GOT_TLS_NONE;
  for (mips_got_info *g = master->next; g && g->next != master; g = g->next) {
    auto *p = g->got_entries ? static_cast<mips_got_entry *>(htab_find(g->got_entries, &key)) : nullptr;
    if (!p) continue;
    const kix_vma offset = static_cast<kix_vma>(p->gotidx);
    if (p->gotidx <= 0 || offset >= htab->sgot->size) {
      kix_assert("elfxx-mips", __LINE__);
      continue;
    }
    kix_vma entry = sym->st_value;
    // A relocation is needed when the output is shared, or when the symbol is defined by a shared
    // library and not by a regular object. Otherwise the link-time value is final and is stored as
    // it is.
    const bool dynamic = info->shared || (htab->root.dynamic_sections_created && p->d.h &&
                                          p->d.h->root.def_dynamic && !p->d.h->root.def_regular);
    if (dynamic) {
      // An absolute word at the entry, which the dynamic relocation maker
      // turns into what the loader needs.
      Elf_Internal_Rela rel[3] = {};
      const unsigned int type = mips_elf_64bit_p(output) ? R_MIPS_64 : R_MIPS_32;
      rel[0].r_info = mips_elf_64bit_p(output) ? elf64_r_info(0, type) : elf32_r_info(0, type);
      // The relocation maker takes a group of three because a 64-bit MIPS record can combine three
      // relocations at one place. The unused two keep type zero but must share the offset.
      rel[0].r_offset = rel[1].r_offset = rel[2].r_offset = offset;
      // Starts at zero and is passed by address, so whatever addend the relocation maker leaves
      // here is the word stored in the GOT below.
      entry = 0;
      if (!mips_elf_create_dynamic_relocation(output, info, rel, key.d.h, nullptr, sym->st_value, &entry,
                                              htab->sgot))
        return false;
    }
    put_got_word(output, htab->sgot, offset, entry);
  }
  return true;
}

const char *const rtproc_names[] = {"_procedure_table", "_procedure_string_table", "_procedure_table_size"};

// Overrides the dynamic symbol fields of names that have a fixed meaning to the loader. The first
// matching branch wins, so the IRIX rules see just the names the earlier tests passed over. It
// runs after the GOT entries are written, which therefore hold the value from before the override.
void special_symbol(kix *output, mips_elf_link_hash_table *htab, elf_link_hash_entry *h,
                    Elf_Internal_Sym *sym) {
  const char *name = h->root.root.string;
  if (h == htab->root.hdynamic || h == htab->root.hgot) {
    sym->st_shndx = SHN_ABS;
  } else if (std::strcmp(name, "_DYNAMIC_LINK") == 0 || std::strcmp(name, "_DYNAMIC_LINKING") == 0) {
    sym->st_shndx = SHN_ABS;
    sym->st_info = st_info_global_section;
    // The value is a flag and not an address, which is why the symbol is made absolute.
    sym->st_value = 1;
  } else if (std::strcmp(name, "_gp_disp") == 0 && !newabi_p(output)) {
    // The old ABI uses _gp_disp to set up the global pointer, so it takes the gp value of the
    // output. Under the newer ABIs the name has no special role and falls through to the later
    // tests.
    sym->st_shndx = SHN_ABS;
    sym->st_info = st_info_global_section;
    sym->st_value = _kix_get_gp_value(output);
  } else if (mips_elf_irix_compat(output) != ict_none) {
    if (std::strcmp(name, rtproc_names[0]) == 0 || std::strcmp(name, rtproc_names[1]) == 0) {
      sym->st_info = st_info_global_section;
      sym->st_other = sto_protected;
      sym->st_value = 0;
      sym->st_shndx = SHN_MIPS_DATA;
    } else if (std::strcmp(name, rtproc_names[2]) == 0) {
      sym->st_info = st_info_global_section;
      sym->st_other = sto_protected;
      sym->st_value = htab->procedure_count;
      sym->st_shndx = SHN_ABS;
    } else if (sym->st_shndx != SHN_UNDEF && sym->st_shndx != SHN_ABS) {
      if (h->type == STT_FUNC)
        sym->st_shndx = SHN_MIPS_TEXT;
      else if (h->type == STT_OBJECT)
        sym->st_shndx = SHN_MIPS_DATA;
    }
  }
}

}  // namespace

// ===========================================================================
// Dynamic symbols.

void mips_elf_irix6_finish_dynamic_symbol(kix *, const char *name, Elf_Internal_Sym *sym) {
  // The two lists share no name, so at most one assignment takes effect. The value is left alone;
  // just binding, type, visibility and section index change.
  static const char *const text_section_symbols[] = {"_ftext", "_etext", "__dso_displacement", "__elf_header",
                                                     "__program_header_table"};
  static const char *const data_section_symbols[] = {"_fdata", "_edata", "_end", "_fbss"};
  for (const char *n : text_section_symbols)
    if (std::strcmp(name, n) == 0) {
      sym->st_info = st_info_global_section;
      sym->st_other = sto_protected;
      sym->st_shndx = SHN_MIPS_TEXT;
    }
  for (const char *n : data_section_symbols)
    if (std::strcmp(name, n) == 0) {
      sym->st_info = st_info_global_section;
      sym->st_other = sto_protected;
      sym->st_shndx = SHN_MIPS_DATA;
    }
}

// Finishes one symbol for targets other than VxWorks. The order matters: PLT, lazy stub and MIPS16
// stub come first, since they may change the symbol, then the GOT entries copy st_value, and the
// compressed-code marks are removed last because the steps before may still need them. It returns
// false when a writer fails, while a missing room for a copy relocation is asserted and passed
// over.
kix_boolean _kix_mips_elf_finish_dynamic_symbol(kix *output, kix_link_info *info, elf_link_hash_entry *h,
                                                Elf_Internal_Sym *sym) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (!htab || htab->is_vxworks) {
    kix_assert("elfxx-mips", __LINE__);
    return false;
  }
  auto *hmips = reinterpret_cast<mips_elf_link_hash_entry *>(h);
  const auto *plt = static_cast<const plt_entry *>(h->plt.plist);
  // The PLT entry can exist in a standard form, a compressed form or both, and one assigned offset
  // is enough to call the writer.
  if (plt && (plt->mips_offset != minus_one || plt->comp_offset != minus_one) &&
      !mips_elf_write_plt_entry(output, info, h, sym))
    return false;
  if (plt && plt->stub_offset != minus_one && !mips_elf_write_lazy_stub(output, info, h, sym)) return false;

  // The loader calls a MIPS16 function through its stub, which follows the
  // standard calling conventions.
  if (h->dynindx != -1 && hmips->fn_stub) {
    if (!hmips->need_fn_stub) kix_assert("elfxx-mips", __LINE__);
    sym->st_value = output_address(hmips->fn_stub);
    sym->st_size = hmips->fn_stub->size;
    // Keeps the visibility bits and drops the MIPS16 mark, since the stub is standard code. The
    // odd-address check at the end would otherwise apply to the stub's even address.
    sym->st_other = ELF_ST_VISIBILITY(sym->st_other);
  }
  if (h->dynindx == -1 && !h->forced_local) kix_assert("elfxx-mips", __LINE__);

  if (!htab->got_info) kix_assert("elfxx-mips", __LINE__);
  if (hmips->global_got_area != GGA_NONE && htab->got_info) {
    // Uses the value as it stands now, so a function with a MIPS16 stub gets the stub's address in
    // its GOT entry.
    put_got_word(output, htab->sgot, mips_elf_primary_global_got_index(output, info, h), sym->st_value);
    if (htab->got_info->next && !write_secondary_got_entries(output, info, htab, hmips, sym)) return false;
  }

  special_symbol(output, htab, h, sym);

  // The loader copies the initial contents of the variable from the shared library to its address
  // in this output. The record refers to the symbol by its dynamic index, so the symbol must have
  // one.
  if (h->needs_copy) {
    if (h->dynindx == -1 || !htab->use_plts_and_copy_relocs) kix_assert("elfxx-mips", __LINE__);
    asection *s = mips_elf_rel_dyn_section(info, false);
    const kix_size_type size = get_elf_backend_data(output)->s->sizeof_rel;
    if (room_for_record(s, size))
      mips_elf_output_dynamic_relocation(output, s, s->reloc_count++, static_cast<unsigned long>(h->dynindx),
                                         R_MIPS_COPY, symbol_address(h));
  }

  if (mips_elf_irix_compat(output) == ict_irix6)
    mips_elf_irix6_finish_dynamic_symbol(output, h->root.root.string, sym);

  // Compressed symbols stay odd in the dynamic table, so that the loader
  // treats them as any other.
  if (st_mips16_p(sym->st_other)) {
    if ((sym->st_value & 1) == 0) kix_assert("elfxx-mips", __LINE__);
    // Removes the mark but leaves the low bits with the visibility. For example 0xf3 becomes 0x03,
    // and the odd address alone then tells the loader's callers which mode to enter.
    sym->st_other -= STO_MIPS16;
  } else if (st_micromips_p(sym->st_other)) {
    if ((sym->st_value & 1) == 0) kix_assert("elfxx-mips", __LINE__);
    sym->st_other -= STO_MICROMIPS;
  }
  return true;
}

// The VxWorks form writes relocations with explicit addends, 12 bytes each, and gives each global
// GOT entry its own R_MIPS_32 record against the symbol. It does not walk secondary GOTs.
kix_boolean _kix_mips_vxworks_finish_dynamic_symbol(kix *output, kix_link_info *info, elf_link_hash_entry *h,
                                                    Elf_Internal_Sym *sym) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (!htab) {
    kix_assert("elfxx-mips", __LINE__);
    return false;
  }
  auto *hmips = reinterpret_cast<mips_elf_link_hash_entry *>(h);
  const auto *plt = static_cast<const plt_entry *>(h->plt.plist);
  if (plt && plt->mips_offset != minus_one && !mips_vxworks_write_plt_entry(output, info, h, sym))
    return false;
  if (h->dynindx == -1 && !h->forced_local) kix_assert("elfxx-mips", __LINE__);

  const kix_size_type rela_size = sizeof(Elf32_External_Rela);
  if (hmips->global_got_area != GGA_NONE) {
    const kix_vma offset = mips_elf_primary_global_got_index(output, info, h);
    put_got_word(output, htab->sgot, offset, sym->st_value);
    kix_byte *loc = next_record(mips_elf_rel_dyn_section(info, false), rela_size);
    if (loc) {
      Elf_Internal_Rela rel = {};
      rel.r_offset = output_address(htab->sgot) + offset;
      rel.r_info = elf32_r_info(static_cast<unsigned long>(h->dynindx), R_MIPS_32);
      kix_elf32_swap_reloca_out(output, &rel, loc);
    }
  }
  if (h->needs_copy) {
    if (h->dynindx == -1) kix_assert("elfxx-mips", __LINE__);
    kix_byte *loc = next_record(htab->srelbss, rela_size);
    if (loc) {
      Elf_Internal_Rela rel = {};
      rel.r_offset = symbol_address(h);
      rel.r_info = elf32_r_info(static_cast<unsigned long>(h->dynindx), R_MIPS_COPY);
      kix_elf32_swap_reloca_out(output, &rel, loc);
    }
  }
  // Here the address is made even, the reverse of the general finisher, and the mark in st_other
  // stays. The GOT word above was written before this and keeps the odd value.
  if (st_mips16_p(sym->st_other) || st_micromips_p(sym->st_other)) sym->st_value &= ~static_cast<kix_vma>(1);
  return true;
}

// ===========================================================================
// Dynamic sections.

int sort_dynamic_relocs(const void *arg1, const void *arg2) {
  Elf_Internal_Rela r1 = {}, r2 = {};
  kix_elf32_swap_reloc_in(reldyn_sorting_kix, static_cast<const kix_byte *>(arg1), &r1);
  kix_elf32_swap_reloc_in(reldyn_sorting_kix, static_cast<const kix_byte *>(arg2), &r2);
  const long diff = static_cast<long>(elf32_r_sym(r1.r_info)) - static_cast<long>(elf32_r_sym(r2.r_info));
  if (diff != 0) return diff < 0 ? -1 : 1;
  if (r1.r_offset != r2.r_offset) return r1.r_offset < r2.r_offset ? -1 : 1;
  return 0;
}

int sort_dynamic_relocs_64(const void *arg1, const void *arg2) {
  // One external 64-bit record decodes into three internal ones, so the buffers need three
  // elements. The first carries the symbol and the offset that are compared.
  Elf_Internal_Rela r1[3] = {}, r2[3] = {};
  const elf_backend_data *bed = get_elf_backend_data(reldyn_sorting_kix);
  bed->s->swap_reloc_in(reldyn_sorting_kix, static_cast<const kix_byte *>(arg1), r1);
  bed->s->swap_reloc_in(reldyn_sorting_kix, static_cast<const kix_byte *>(arg2), r2);
  const std::uint64_t s1 = elf64_r_sym(r1[0].r_info), s2 = elf64_r_sym(r2[0].r_info);
  if (s1 != s2) return s1 < s2 ? -1 : 1;
  if (r1[0].r_offset != r2[0].r_offset) return r1[0].r_offset < r2[0].r_offset ? -1 : 1;
  return 0;
}

namespace {

kix_vma section_address_or_zero(const asection *s) {
  return s ? output_address(s) : 0;
}

// Gives one .dynamic entry its value.  False when the entry is to be
// deleted; *write tells whether it changed.
bool finish_dynamic_entry(kix *output, kix_link_info *info, mips_elf_link_hash_table *htab, mips_got_info *g,
                          Elf_Internal_Dyn *dyn, bool *write) {
  kix *dynobj = htab->root.dynobj;
  const elf_size_info *si = get_elf_backend_data(output)->s;
  *write = true;
  switch (dyn->d_tag) {
    case dt_relent:
      dyn->d_un.d_val = si->sizeof_rel;
      return true;
    case dt_relaent:
      if (!htab->is_vxworks) kix_assert("elfxx-mips", __LINE__);
      dyn->d_un.d_val = si->sizeof_rela;
      return true;
    case dt_strsz:
      // The string table size is read here, so strings added to it later would not be counted.
      dyn->d_un.d_val = htab->root.dynstr ? _kix_elf_strtab_size(htab->root.dynstr) : 0;
      return true;
    case dt_pltgot:
      dyn->d_un.d_ptr = section_address_or_zero(htab->sgot);
      return true;
    case dt_mips_pltgot:
      dyn->d_un.d_ptr = section_address_or_zero(htab->sgotplt);
      return true;
    case dt_mips_rld_version:
      dyn->d_un.d_val = 1;
      return true;
    case dt_mips_flags:
      dyn->d_un.d_val = rhf_notpot;
      return true;
    case dt_mips_time_stamp:
      // Takes the current time, so two links of the same input can differ in this entry.
      dyn->d_un.d_val = static_cast<std::uint64_t>(std::time(nullptr));
      return true;
    case dt_mips_ichecksum:
    case dt_mips_iversion:
      *write = false;
      return true;
    case dt_mips_base_address:
      if (!output->sections) kix_assert("elfxx-mips", __LINE__);
      // Rounds the address of the first section down to a 64 KiB boundary: 0x400134 gives
      // 0x400000.
      dyn->d_un.d_ptr = output->sections ? output->sections->vma & ~static_cast<kix_vma>(0xffff) : 0;
      return true;
    case dt_mips_local_gotno:
      dyn->d_un.d_val = g ? g->local_gotno : 0;
      return true;
    case dt_mips_unrefextno:
      dyn->d_un.d_val = kix_count_sections(output) + 1;
      return true;
    case dt_mips_gotsym:
      if (htab->global_gotsym) {
        dyn->d_un.d_val = static_cast<std::uint64_t>(htab->global_gotsym->dynindx);
        return true;
      }
      // Without global GOT symbols the GOT symbols start past the table.
      [[fallthrough]];
    case dt_mips_symtabno: {
      asection *s = dynobj ? kix_get_linker_section(dynobj, ".dynsym") : nullptr;
      // Derives the symbol count from the section size: 0x140 bytes at 16 bytes a symbol make 20.
      // The fallthrough above gives DT_MIPS_GOTSYM this same count when there are no global GOT
      // symbols.
      dyn->d_un.d_val = s && si->sizeof_sym ? s->size / si->sizeof_sym : 0;
      return true;
    }
    case dt_mips_hipageno:
      // Counts the local entries that follow the reserved words, so 12 local entries with 2
      // reserved give 10.
      dyn->d_un.d_val = g ? g->local_gotno - htab->reserved_gotno : 0;
      return true;
    case dt_mips_rld_map: {
      elf_link_hash_entry *h = htab->rld_symbol;
      // Without the symbol there is no address to give the loader, so the entry is deleted.
      if (!h) return false;
      dyn->d_un.d_ptr = symbol_address(h);
      return true;
    }
    case dt_mips_options: {
      asection *s = kix_get_section_by_name(output, mips_elf_options_section_name(output));
      dyn->d_un.d_ptr = s ? s->vma : 0;
      return true;
    }
    case dt_relasz:
      if (!htab->is_vxworks) kix_assert("elfxx-mips", __LINE__);
      // The count leaves out the jump-slot relocations.
      if (htab->srelplt) dyn->d_un.d_val -= htab->srelplt->size;
      return true;
    case dt_pltrel:
      if (!htab->use_plts_and_copy_relocs) kix_assert("elfxx-mips", __LINE__);
      // The value is itself a tag and tells the loader whether the PLT relocations are in the form
      // with or without addends.
      dyn->d_un.d_val = htab->is_vxworks ? dt_rela : dt_rel;
      return true;
    case dt_pltrelsz:
      if (!htab->use_plts_and_copy_relocs) kix_assert("elfxx-mips", __LINE__);
      dyn->d_un.d_val = htab->srelplt ? htab->srelplt->size : 0;
      return true;
    case dt_jmprel:
      if (!htab->use_plts_and_copy_relocs) kix_assert("elfxx-mips", __LINE__);
      dyn->d_un.d_ptr = section_address_or_zero(htab->srelplt);
      return true;
    case dt_textrel:
      // No text relocation was written after all.
      if ((info->flags & df_textrel) == 0) return false;
      *write = false;
      return true;
    case dt_flags:
      // Clears the text-relocation bit and keeps the other flags, in step with the deletion of
      // DT_TEXTREL above.
      if ((info->flags & df_textrel) == 0)
        dyn->d_un.d_val &= ~df_textrel;
      else
        *write = false;
      return true;
    default:
      *write = htab->is_vxworks && elf_vxworks_finish_dynamic_entry(output, dyn);
      return true;
  }
}

// Rewrites the .dynamic entries, deleting those that are not wanted by
// moving the later ones up and clearing the records freed at the end.
void finish_dynamic_entries(kix *output, kix_link_info *info, mips_elf_link_hash_table *htab, asection *sdyn,
                            mips_got_info *g) {
  kix *dynobj = htab->root.dynobj;
  const elf_size_info *si = get_elf_backend_data(dynobj)->s;
  const kix_size_type size = si->sizeof_dyn;
  if (!sdyn->contents || size == 0) return;
  kix_size_type skipped = 0;
  kix_size_type at = 0;
  for (; at + size <= sdyn->size; at += size) {
    Elf_Internal_Dyn dyn = {};
    si->swap_dyn_in(dynobj, sdyn->contents + at, &dyn);
    bool write = false;
    const bool keep = finish_dynamic_entry(output, info, htab, g, &dyn, &write);
    // After a deletion, unchanged entries must be written too, because they move. With 8-byte
    // entries and the second of four deleted, the third goes from 16 to 8 and the fourth from 24
    // to 16.
    if (keep && (write || skipped)) si->swap_dyn_out(dynobj, &dyn, sdyn->contents + at - skipped);
    if (!keep) skipped += size;
  }
  // In that example the loop ends at 32 and bytes 24 to 31 are cleared. A zero tag is DT_NULL, so
  // the freed records read as the end of the table.
  if (skipped) std::memset(sdyn->contents + at - skipped, 0, skipped);
}

// DT_RELSZ counts the dynamic relocations written, which may be fewer than
// were reserved.
void finish_relsz(kix *output, kix_link_info *info, mips_elf_link_hash_table *htab, asection *sdyn) {
  kix *dynobj = htab->root.dynobj;
  const elf_size_info *si = get_elf_backend_data(dynobj)->s;
  asection *s = mips_elf_rel_dyn_section(info, false);
  if (!sdyn->contents || !s || si->sizeof_dyn == 0) return;
  for (kix_size_type at = 0; at + si->sizeof_dyn <= sdyn->size; at += si->sizeof_dyn) {
    Elf_Internal_Dyn dyn = {};
    si->swap_dyn_in(dynobj, sdyn->contents + at, &dyn);
    if (dyn.d_tag != dt_relsz) continue;
    // The size of the output section header is set to the same value, so that the header and the
    // tag agree on how many records there are.
    dyn.d_un.d_val = s->reloc_count * get_elf_backend_data(output)->s->sizeof_rel;
    if (s->output_section) elf_section_data(s->output_section)->this_hdr.sh_size = dyn.d_un.d_val;
    si->swap_dyn_out(dynobj, &dyn, sdyn->contents + at);
  }
}

void write_got_header(kix *output, mips_elf_link_hash_table *htab, asection *sdyn) {
  asection *sgot = htab->sgot;
  // A GOT that is empty, or whose output section is missing or absolute, has no place in the
  // output for a header.
  if (!sgot || sgot->size == 0 || !sgot->output_section || kix_is_abs_section(sgot->output_section)) return;
  const unsigned int size = got_entry_size(output);
  if (htab->is_vxworks) {
    // The loader fills the other two reserved words.
    put_got_word(output, sgot, 0, sdyn ? output_address(sdyn) : 0);
    put_got_word(output, sgot, size, 0);
    put_got_word(output, sgot, 2 * size, 0);
  } else {
    put_got_word(output, sgot, 0, 0);
    put_got_word(output, sgot, size, got1_mask(output));
  }
  elf_section_data(sgot->output_section)->this_hdr.sh_entsize = size;
}

bool finish_secondary_gots(kix *output, kix_link_info *info, mips_elf_link_hash_table *htab) {
  mips_got_info *master = htab->got_info;
  if (!master || !master->next) return true;
  const unsigned int size = got_entry_size(output);
  Elf_Internal_Rela rel[3] = {};
  rel[0].r_info = mips_elf_64bit_p(output) ? elf64_r_info(0, R_MIPS_REL32) : elf32_r_info(0, R_MIPS_REL32);
  for (mips_got_info *g = master->next; g && g->next != master; g = g->next) {
    if (!g->next) break;
    // The entries of this GOT start where the counts of the next one in the list end. Counts of 10
    // local, 5 global and 1 TLS give index 16, so with 4-byte entries the header words go to
    // offsets 64 and 68, and the local entries start at index 18.
    kix_vma index = g->next->local_gotno + g->next->global_gotno + g->next->tls_gotno;
    put_got_word(output, htab->sgot, index++ * size, 0);
    put_got_word(output, htab->sgot, index++ * size, got1_mask(output));
    // An output that is not shared is loaded at its linked address, so its local entries need no
    // relocation.
    if (!info->shared) continue;
    // Every local entry of a shared object's secondary GOT moves with it.
    for (; index < g->assigned_gotno; index++) {
      rel[0].r_offset = rel[1].r_offset = rel[2].r_offset = index * size;
      kix_vma addend = 0;
      if (!mips_elf_create_dynamic_relocation(output, info, rel, nullptr, kix_abs_section_ptr, 0, &addend,
                                              htab->sgot))
        return false;
      if (addend != 0) kix_assert("elfxx-mips", __LINE__);
    }
  }
  return true;
}

void write_compact_rel_header(kix *output, mips_elf_link_hash_table *htab) {
  kix *dynobj = htab->root.dynobj;
  asection *s = dynobj ? kix_get_linker_section(dynobj, ".compact_rel") : nullptr;
  if (!s) return;
  if (!s->contents || s->size < 24) {
    kix_assert("elfxx-mips", __LINE__);
    return;
  }
  // The fourth word is the file offset just past this 24-byte header: a section at 0x1000 gives
  // 0x1018. The second is the number of records.
  const kix_vma words[6] = {1, s->reloc_count,
                            2, static_cast<kix_vma>(s->output_section ? s->output_section->filepos : 0) + 24,
                            0, 0};
  for (int i = 0; i < 6; i++) output->xvec->kix_h_putx32(words[i], s->contents + 4 * i);
  // The dummy stub at the end of the lazy stubs goes.
  asection *stubs = htab->sstubs;
  if (stubs && stubs->contents && stubs->size >= htab->function_stub_size)
    std::memset(stubs->contents + stubs->size - htab->function_stub_size, 0, htab->function_stub_size);
  else if (stubs)
    kix_assert("elfxx-mips", __LINE__);
}

// The dynamic relocations in order of symbol, then place; the null record
// stays first.
void sort_dynamic_relocations(kix *output, kix_link_info *info) {
  asection *s = mips_elf_rel_dyn_section(info, false);
  const kix_size_type size = get_elf_backend_data(output)->s->sizeof_rel;
  // The section must hold more than the null record and one other, or there is nothing to order.
  // The count is tested as well, since fewer records may be written than the size allows.
  if (!s || !s->contents || s->size <= 2 * size || s->reloc_count < 2) return;
  if (s->reloc_count * size > s->size) {
    kix_assert("elfxx-mips", __LINE__);
    return;
  }
  reldyn_sorting_kix = output;
  std::qsort(s->contents + size, s->reloc_count - 1, size,
             mips_elf_64bit_p(output) ? sort_dynamic_relocs_64 : sort_dynamic_relocs);
}

}  // namespace

// Runs after the symbols are finished and ties the section steps together. Secondary GOTs may add
// relocations, so DT_RELSZ and the sort come after them. A static link skips the .dynamic work but
// still gets its GOT header and, when present, its PLT header.
kix_boolean _kix_mips_elf_finish_dynamic_sections(kix *output, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (!htab) {
    kix_assert("elfxx-mips", __LINE__);
    return false;
  }
  kix *dynobj = htab->root.dynobj;
  asection *sdyn = dynobj ? kix_get_linker_section(dynobj, ".dynamic") : nullptr;
  const bool dynamic = htab->root.dynamic_sections_created;

  if (dynamic) {
    if (!sdyn || !htab->got_info) kix_assert("elfxx-mips", __LINE__);
    mips_got_info *g = mips_elf_kix_got(output, false);
    if (!g) kix_assert("elfxx-mips", __LINE__);
    if (sdyn) finish_dynamic_entries(output, info, htab, sdyn, g);
  }
  write_got_header(output, htab, sdyn);
  if (!finish_secondary_gots(output, info, htab)) return false;
  if (dynamic && sdyn) finish_relsz(output, info, htab, sdyn);
  if (mips_elf_irix_compat(output) != ict_none) write_compact_rel_header(output, htab);
  // VxWorks is left out because its symbol finisher fills this section with records that carry
  // addends, while the sort steps through it by the size of records without them.
  if (!htab->is_vxworks) sort_dynamic_relocations(output, info);

  if (htab->splt && htab->splt->size > 0) {
    if (htab->is_vxworks) {
      if (info->shared)
        mips_vxworks_write_shared_plt_header(output, info);
      else
        mips_vxworks_write_exec_plt_header(output, info);
    } else {
      if (info->shared) kix_assert("elfxx-mips", __LINE__);
      if (!mips_elf_write_plt_header(output, info)) return false;
    }
  }
  return true;
}
