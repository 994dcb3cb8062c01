// The two workers of the ELF final link: one input object at a time (its
// local symbols, the back end's relocation of each of its sections, the
// relocations a relocatable output keeps, and the section contents), and
// one global symbol at a time (.symtab, and .dynsym, .hash and
// .gnu.version when the output is dynamic).  Symbols go out through a
// buffer flushed to .symtab as it fills.
#include <cstdio>
#include <cstring>

#include "elf-link.h"
#include "linker.h"

namespace {

// Symbol number 0 is the null symbol: no symbol at all.
constexpr std::size_t stn_undef = 0;

// The flag of an input .ctors/.dtors section copied backwards into
// .init_array/.fini_array.
constexpr flagword sec_reverse_copy = 0x4000000;

// Looks at the entry's own state without following links, so an indirect or warning entry counts
// as not defined until the caller has resolved it. A true answer is what makes it valid to read
// root.u.def, as strip_symbol and examine_relocs do straight after.
bool is_defined(const elf_link_hash_entry *h) {
  return h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak;
}

// Whether SEC was discarded from the link: it went to the absolute
// section, and is neither merged nor a just-symbols section.
bool discarded_section(const asection *sec) {
  // A section placed nowhere (null output_section) does not count as discarded, and neither does
  // the absolute section itself. The callers that skip unplaced sections therefore test
  // output_section for null separately.
  return !kix_is_abs_section(sec) && sec->output_section != nullptr &&
         kix_is_abs_section(sec->output_section) && sec->sec_info_type != SEC_INFO_TYPE_MERGE &&
         sec->sec_info_type != SEC_INFO_TYPE_JUST_SYMS;
}

// A null descriptor answers false, so strip_symbol can pass a section's owner or the descriptor of
// an undefined reference without testing it first.
bool is_plugin(const kix *akix) {
  return akix != nullptr && (akix->flags & KIX_PLUGIN) != 0;
}

// Bytes in one target address: an arch_size of 64 gives 8. It is the unit in which write_section
// reverses constructor tables and relocate_one_section checks their size.
kix_size_type address_size_of(kix *output) {
  return get_elf_backend_data(output)->s->arch_size / 8;
}

// The symbol number sits above the type in r_info. In the 32-bit layout 0x1203 >> 8 gives symbol
// 0x12; in the 64-bit layout 0x500000002 >> 32 gives symbol 5.
unsigned int r_sym_shift_of(const elf_backend_data *bed) {
  return bed->s->arch_size == 32 ? 8 : 32;
}

// Complements r_sym_shift_of: the bits below the shift are the relocation type. 0x1203 & 0xff is
// type 3, and 0x500000002 & 0xffffffff is type 2.
std::uint64_t r_type_mask_of(const elf_backend_data *bed) {
  return bed->s->arch_size == 32 ? 0xffu : 0xffffffffu;
}

// The number of whole records a relocation header holds.
std::size_t shdr_records(const Elf_Internal_Shdr *hdr) {
  // The zero test guards the division. A trailing partial record is not counted: 50 bytes with
  // 24-byte entries give 2 records.
  return hdr->sh_entsize == 0 ? 0 : static_cast<std::size_t>(hdr->sh_size / hdr->sh_entsize);
}

// The value a TLS symbol has relative to the thread-local segment.
kix_vma tls_relative(elf_final_link_info *flinfo, kix_vma value) {
  // TLS symbols of a final link hold an offset in the thread-local segment, not an address. With
  // the segment's section at 0x401000, the address 0x401018 becomes 0x18.
  asection *tls = elf_hash_table(flinfo->info)->tls_sec;
  KIX_ASSERT(tls != nullptr);
  return tls != nullptr ? value - tls->vma : value;
}

// ---------------------------------------------------------------------------
// Local symbols of one input.

struct input_state {
  // Shared by all inputs of the link. Its indices and sections arrays are refilled for each input
  // that gets past the symbol table checks, so what they hold is valid just while that input is
  // being worked on.
  elf_final_link_info *flinfo;
  kix *input;
  kix *output;
  const elf_backend_data *bed;
  Elf_Internal_Shdr *symtab_hdr;
  // Holds the first locsymcount symbols and is changed during the work: local_symbol_section
  // rewrites values in merged sections, and set_symbol_value turns computed symbols into absolute
  // ones. The steps that come later rely on seeing those changes.
  Elf_Internal_Sym *isymbuf;
  // Normally sh_info, the number of leading local symbols. With bad_symtab it is the size of the
  // whole table, since locals and globals may then be mixed.
  std::size_t locsymcount;
  // Symbol number that belongs to entry 0 of the input's sym_hashes array: sh_info normally, 0
  // with bad_symtab. It has to be subtracted before indexing that array.
  std::size_t extsymoff;
  // Symbols of the whole table, for the bounds of the global ones.
  std::size_t symcount;
  // Set when the table does not keep its locals in front of its globals. Binding must then be
  // tested symbol by symbol, and a null in flinfo->sections marks a global.
  bool bad_symtab;
};

// A symbol the back end left out of .symtab although a relocation kept in
// the output refers to it.
bool refuse_dropped_symbol(kix *output, const char *name) {
  (*_kix_error_handler)(_("%B: symbol `%s' is needed by a relocation but was not written"), output, name);
  // Returns false in every case, so a caller can report the symbol and fail in a single return
  // statement.
  kix_set_error(kix_error_bad_value);
  return false;
}

// Writes local symbol SYMNDX (a copy of ISYM in SEC) at once; used for
// symbols that an earlier step skipped but something now needs.
bool output_local_now(input_state &st, std::size_t symndx, Elf_Internal_Sym sym, asection *sec, kix_vma extra,
                      bool relocatable_values) {
  // SYM is a by-value copy, so the changes to its section index and value below do not reach
  // st.isymbuf. The caller must have checked that SEC and its output section are not null.
  elf_final_link_info *flinfo = st.flinfo;
  const char *name = kix_elf_string_from_elf_section(st.input, st.symtab_hdr->sh_link, sym.st_name);
  if (name == nullptr) return false;
  asection *osec = sec->output_section;
  sym.st_shndx = _kix_elf_section_from_kix_section(st.output, osec);
  if (sym.st_shndx == SHN_BAD) return false;
  sym.st_value += extra;
  // Symbol values are section offsets in a relocatable output and addresses otherwise, hence the
  // added vma. TLS symbols are then made relative to their segment, which needs the full address
  // first.
  if (relocatable_values && !flinfo->info->relocatable) {
    sym.st_value += osec->vma;
    if (ELF_ST_TYPE(sym.st_info) == STT_TLS) sym.st_value = tls_relative(flinfo, sym.st_value);
  }
  // Taken before the call because elf_link_output_sym advances symcount when it writes the symbol.
  // The old count is the number the new symbol gets.
  const long indx = static_cast<long>(st.output->symcount);
  const int ret = elf_link_output_sym(flinfo, name, &sym, sec, nullptr);
  if (ret == 0) return false;
  // A result that is neither 0 nor 1 comes from the back end's hook and means the symbol was left
  // out. Here a relocation or group header is waiting for its index, so that ends the link with an
  // error.
  if (ret != 1) return refuse_dropped_symbol(st.output, name);
  flinfo->indices[symndx] = indx;
  return true;
}

// The library section of local symbol ISYM; null for a reserved index it
// cannot stand for.
asection *local_symbol_section(kix *input, kix *output, Elf_Internal_Sym *isym) {
  switch (isym->st_shndx) {
    case SHN_UNDEF:
      return kix_und_section_ptr;
    case SHN_ABS:
      return kix_abs_section_ptr;
    case SHN_COMMON:
      return kix_com_section_ptr;
    default:
      break;
  }
  asection *isec = kix_section_from_elf_index(input, isym->st_shndx);
  // Merging moves strings and constants about, so the symbol's value is translated to its new
  // offset, and isec goes by address so that it can be replaced too. Section symbols are left out:
  // for them the position is given by the addend of each relocation.
  if (isec != nullptr && isec->sec_info_type == SEC_INFO_TYPE_MERGE &&
      ELF_ST_TYPE(isym->st_info) != STT_SECTION)
    isym->st_value =
        _kix_merged_section_offset(output, &isec, elf_section_data(isec)->sec_info, isym->st_value);
  return isec;
}

// Whether local symbol NAME of section ISEC is left out of the output.
bool local_name_dropped(elf_final_link_info *flinfo, kix *input, asection *isec, const char *name) {
  kix_link_info *info = flinfo->info;
  // With strip_some a name survives when it is in keep_hash. A missing table therefore drops every
  // name.
  if (info->strip == strip_some &&
      (info->keep_hash == nullptr || kix_hash_lookup(info->keep_hash, name, false, false) == nullptr))
    return true;
  // discard_l drops local labels anywhere. discard_sec_merge drops them in mergeable sections of a
  // final link, while a relocatable link keeps them there. What counts as a local label is the
  // input target's decision.
  const bool drop_labels =
      (info->discard == discard_sec_merge && (isec->flags & SEC_MERGE) != 0 && !info->relocatable) ||
      info->discard == discard_l;
  return drop_labels && input->xvec->_kix_is_local_label_name(input, name);
}

// Copies the local symbols that survive stripping and fills flinfo->sections and flinfo->indices
// on the way. It must run before any section is relocated, since examine_relocs, emit_relocs and
// note_group_signature read both arrays.
bool output_local_symbols(input_state &st) {
  elf_final_link_info *flinfo = st.flinfo;
  kix_link_info *info = flinfo->info;
  bool have_file_sym = false;
  for (std::size_t i = 0; i < st.locsymcount; i++) {
    Elf_Internal_Sym *isym = st.isymbuf + i;
    // Stays -1 for each symbol that is skipped below. local_reloc_symbol and note_group_signature
    // take -1 as the sign that the symbol still has to be written when something refers to it.
    flinfo->indices[i] = -1;
    // In a mixed table a non-local entry is left to the pass over the globals. The null stored
    // here is what is_global_index later tests to tell it from a local.
    if (st.bad_symtab && ELF_ST_BIND(isym->st_info) != STB_LOCAL) {
      flinfo->sections[i] = nullptr;
      continue;
    }
    asection *isec = local_symbol_section(st.input, st.output, isym);
    flinfo->sections[i] = isec;
    if (isec == nullptr) continue;
    // The null symbol and section symbols are never copied: the output's
    // own section symbols take their place.
    if (i == 0 || ELF_ST_TYPE(isym->st_info) == STT_SECTION) continue;
    // The section is already recorded at this point, because relocation needs it even for a symbol
    // that is not written. Under discard_all a kept relocation can still bring the symbol back
    // through output_local_now; under strip_all local_reloc_symbol refuses to.
    if (info->strip == strip_all || info->discard == discard_all) continue;
    if (isym->st_shndx != SHN_UNDEF && isym->st_shndx < SHN_LORESERVE && isec->output_section != nullptr &&
        kix_linker::section_removed_from_list(st.output, isec->output_section))
      continue;
    const char *name = kix_elf_string_from_elf_section(st.input, st.symtab_hdr->sh_link, isym->st_name);
    if (name == nullptr) return false;
    if (local_name_dropped(flinfo, st.input, isec, name)) continue;

    if (ELF_ST_TYPE(isym->st_info) == STT_FILE) {
      have_file_sym = true;
      flinfo->filesym_count++;
    }
    // Reached by the first surviving symbol when it is not itself a file symbol. Inputs whose
    // locals are all dropped thus add no file symbol, and filesym_count does not grow for them.
    if (!have_file_sym) {
      // Locals after a file symbol are attributed to that file: an input
      // without one gets one named after it.
      Elf_Internal_Sym osym{};
      osym.st_info = ELF_ST_INFO(STB_LOCAL, STT_FILE);
      osym.st_shndx = SHN_ABS;
      if (!elf_link_output_sym(flinfo, st.input->filename, &osym, kix_abs_section_ptr, nullptr)) return false;
      have_file_sym = true;
      flinfo->filesym_count++;
    }

    // A section the driver placed nowhere goes nowhere, with its symbols.
    if (isec->output_section == nullptr) continue;
    // Works on a copy, because the back end's relocate_section later receives st.isymbuf and needs
    // values still relative to the input section. A symbol at 0x10 in a section placed at offset
    // 0x200 of an output section at 0x400000 is written as 0x400210.
    Elf_Internal_Sym osym = *isym;
    osym.st_shndx = _kix_elf_section_from_kix_section(st.output, isec->output_section);
    if (osym.st_shndx == SHN_BAD) return false;
    osym.st_value += isec->output_offset;
    if (!info->relocatable) {
      osym.st_value += isec->output_section->vma;
      if (ELF_ST_TYPE(osym.st_info) == STT_TLS) osym.st_value = tls_relative(flinfo, osym.st_value);
    }
    const long indx = static_cast<long>(st.output->symcount);
    const int ret = elf_link_output_sym(flinfo, name, &osym, isec, nullptr);
    if (ret == 0) return false;
    // A result other than 1 means that the back end dropped the symbol. The index then stays -1,
    // which is an error only if a relocation or group header asks for the symbol later.
    if (ret == 1) flinfo->indices[i] = indx;
  }
  return true;
}

// The link entry of global symbol R_SYMNDX, links followed; null (with the
// error set) when the input names no such symbol.
elf_link_hash_entry *global_entry(input_state &st, std::size_t r_symndx) {
  elf_link_hash_entry **sym_hashes = elf_sym_hashes(st.input);
  // Keeps the subtraction below from wrapping and the index inside the symbol table. Null covers a
  // missing hash array, a number out of range and an empty slot alike; the callers turn it into
  // kix_error_bad_value.
  if (sym_hashes == nullptr || r_symndx < st.extsymoff || r_symndx >= st.symcount) return nullptr;
  elf_link_hash_entry *h = sym_hashes[r_symndx - st.extsymoff];
  return h != nullptr ? elf_follow_link(h) : nullptr;
}

// The bounds test comes first, so sections is read just for numbers below locsymcount. In a mixed
// table, where locsymcount covers all the symbols, the null left by output_local_symbols
// identifies the globals.
bool is_global_index(const input_state &st, std::size_t r_symndx) {
  return r_symndx >= st.locsymcount || (st.bad_symtab && st.flinfo->sections[r_symndx] == nullptr);
}

// In a relocatable link a group section's output records its signature
// symbol in sh_info.
bool note_group_signature(input_state &st, asection *o) {
  elf_final_link_info *flinfo = st.flinfo;
  const std::size_t symndx = elf_section_data(o)->this_hdr.sh_info;
  asection *osec = o->output_section;
  if (osec == nullptr || osec->used_by_kix == nullptr) return true;
  // The symbol number comes straight from the input's group header. It is checked here because the
  // local branches below index isymbuf and sections with it.
  if (symndx >= st.symcount) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  if (is_global_index(st, symndx)) {
    elf_link_hash_entry *h = global_entry(st, symndx);
    if (h == nullptr) {
      kix_set_error(kix_error_bad_value);
      return false;
    }
    // Written later, with the globals; the header learns the index then.
    h->indx = -2;
    // A placeholder that matches h->indx. Setting indx to -2 also makes strip_symbol keep the
    // symbol, so that elf_link_output_extsym gives it a real index.
    elf_section_data(osec)->this_hdr.sh_info = static_cast<unsigned int>(-2);
  } else if (ELF_ST_TYPE(st.isymbuf[symndx].st_info) == STT_SECTION) {
    asection *sec = flinfo->sections[symndx];
    if (sec == nullptr || sec->output_section == nullptr) {
      kix_set_error(kix_error_bad_value);
      return false;
    }
    elf_section_data(osec)->this_hdr.sh_info = static_cast<unsigned int>(sec->output_section->target_index);
  } else {
    asection *sec = flinfo->sections[symndx];
    if (sec == nullptr || sec->output_section == nullptr) {
      kix_set_error(kix_error_bad_value);
      return false;
    }
    if (flinfo->indices[symndx] == -1 &&
        !output_local_now(st, symndx, st.isymbuf[symndx], sec, o->output_offset, false))
      return false;
    elf_section_data(osec)->this_hdr.sh_info = static_cast<unsigned int>(flinfo->indices[symndx]);
  }
  return true;
}

// Both names passed as IN, .ctors and .dtors, are six characters long. The seventh must end the
// name or start a suffix: .ctors.100 matches and .ctorsx does not. The section must have an output
// section, as its name is read here.
bool is_ctors_into_init_array(const asection *o, const char *in, const char *out) {
  return std::strncmp(o->name, in, 6) == 0 && (o->name[6] == '\0' || o->name[6] == '.') &&
         std::strcmp(o->output_section->name, out) == 0;
}

// Complex-expression symbols, and symbols defined in discarded sections, of
// the relocations of O before the back end sees them.
bool examine_relocs(input_state &st, asection *o, Elf_Internal_Rela *relocs, std::size_t nrels) {
  elf_final_link_info *flinfo = st.flinfo;
  kix_link_info *info = flinfo->info;
  const unsigned int shift = r_sym_shift_of(st.bed);
  // -1 stands for a section whose references to discarded sections are to be ignored. Otherwise
  // the value is a set of COMPLAIN and PRETEND bits, chosen by the back end or by the default
  // rule.
  int action_discarded = -1;
  if (!elf_section_ignore_discarded_relocs(o))
    action_discarded =
        static_cast<int>(st.bed->action_discarded != nullptr ? st.bed->action_discarded(o)
                                                             : _kix_elf_default_action_discarded(o));

  for (Elf_Internal_Rela *rel = relocs, *relend = relocs + nrels; rel < relend; rel++) {
    const std::size_t r_symndx = static_cast<std::size_t>(rel->r_info >> shift);
    if (r_symndx == stn_undef) continue;
    unsigned int s_type;
    asection **ps = nullptr;
    const char *sym_name;
    if (is_global_index(st, r_symndx)) {
      elf_link_hash_entry *h = global_entry(st, r_symndx);
      if (h == nullptr) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(rel->r_info));
        (*_kix_error_handler)(_("error: %B contains a reloc (0x%s) for section %A that references a "
                                "non-existent global symbol"),
                              st.input, o, buffer);
        kix_set_error(kix_error_bad_value);
        return false;
      }
      s_type = h->type;
      // PS points into the link entry itself, not at a copy. When the kept twin replaces the
      // section below, the change holds for each later use of this symbol, in other inputs as
      // well.
      if (is_defined(h)) ps = &h->root.u.def.section;
      sym_name = h->root.root.string;
    } else {
      Elf_Internal_Sym *sym = st.isymbuf + r_symndx;
      s_type = ELF_ST_TYPE(sym->st_info);
      // Points into the per-input array, so a replacement made below is what relocate_section and
      // local_reloc_symbol find for this symbol.
      ps = &flinfo->sections[r_symndx];
      sym_name = kix_elf_sym_name(st.input, st.symtab_hdr, sym, *ps);
    }

    // The symbol's name encodes an expression to be computed at link time. A relocatable link
    // leaves it for the final one, because the addresses it may depend on are not settled yet.
    if ((s_type == STT_RELC || s_type == STT_SRELC) && !info->relocatable) {
      kix_vma val = 0;
      // The address of the relocated place in the output, which is what the expression sees as the
      // current location. It needs o->output_section, which relocate_one_section has checked.
      const kix_vma dot = rel->r_offset + o->output_offset + o->output_section->vma;
      if (!eval_symbol(&val, &sym_name, st.input, flinfo, dot, st.isymbuf, st.locsymcount,
                       s_type == STT_SRELC))
        return false;
      // Stores the result as an absolute value before the back end runs, so relocate_section
      // treats the symbol as an ordinary constant. The section test below is not needed for it.
      set_symbol_value(st.input, st.isymbuf, st.locsymcount, r_symndx, val);
      continue;
    }

    if (action_discarded == -1 || ps == nullptr) continue;
    asection *sec = *ps;
    if (sec == nullptr || !discarded_section(sec)) continue;
    if ((action_discarded & COMPLAIN) != 0 && info->callbacks != nullptr && info->callbacks->einfo != nullptr)
      info->callbacks->einfo(
          _("%X`%s' referenced in section `%A' of %B: defined in discarded section `%A' of %B\n"), sym_name,
          o, st.input, sec, sec->owner);
    if ((action_discarded & PRETEND) != 0) {
      // A discarded link-once copy: its kept twin stands in for it.
      if (asection *kept = _kix_elf_check_kept_section(sec, info)) *ps = kept;
    }
  }
  return true;
}

// The symbol index a copied relocation against local symbol R_SYMNDX gets
// in the output; false (error set) when there is none.
bool local_reloc_symbol(input_state &st, Elf_Internal_Rela *irela, std::size_t r_symndx, bool rela_normal,
                        std::size_t *out) {
  elf_final_link_info *flinfo = st.flinfo;
  Elf_Internal_Sym sym = st.isymbuf[r_symndx];
  asection *sec = flinfo->sections[r_symndx];
  // An ordinary local symbol keeps its identity and the relocation just needs its output index.
  // Writing a skipped symbol now is possible because symbols are appended, so the numbers already
  // handed out do not change.
  if (ELF_ST_TYPE(sym.st_info) != STT_SECTION) {
    if (flinfo->indices[r_symndx] == -1) {
      // Skipped earlier, but a relocation needs it now.
      if (flinfo->info->strip == strip_all) {
        kix_set_error(kix_error_invalid_operation);
        return false;
      }
      if (sec == nullptr || sec->output_section == nullptr) {
        kix_set_error(kix_error_bad_value);
        return false;
      }
      if (!output_local_now(st, r_symndx, sym, sec, sec->output_offset, true)) return false;
    }
    *out = static_cast<std::size_t>(flinfo->indices[r_symndx]);
    return true;
  }

  // Against a section: the output section's own section symbol.
  *out = stn_undef;
  // Relocations against the absolute section use symbol 0, with the addend left unchanged.
  if (sec != nullptr && kix_is_abs_section(sec)) return true;
  if (sec == nullptr || sec->owner == nullptr || sec->output_section == nullptr) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  asection *osec = sec->output_section;
  if (kix_is_abs_section(osec) && sec->kept_section != nullptr &&
      sec->kept_section->output_section != nullptr) {
    osec = sec->kept_section->output_section;
    irela->r_addend -= osec->vma;
  }
  if (!kix_is_abs_section(osec)) {
    *out = static_cast<std::size_t>(osec->target_index);
    // An output section without a section symbol of its own borrows that of a neighbour, and the
    // addend makes up the distance. With the section at 0x5000, a neighbour at 0x4000 and addend
    // 0x10, the addend becomes 0x1010, so the sum is still 0x5010.
    if (*out == stn_undef) {
      irela->r_addend += osec->vma;
      osec = _kix_nearby_section(st.output, osec, osec->vma);
      irela->r_addend -= osec->vma;
      *out = static_cast<std::size_t>(osec->target_index);
    }
  }
  // The input section now starts output_offset bytes into its output section, so an addend of 8
  // with offset 0x40 becomes 0x48. rela_normal is set just for records with explicit addends, and
  // only if the back end asks for it.
  if (rela_normal) irela->r_addend += sec->output_offset;
  return true;
}

// The relocations of O, rewritten for the output and handed to the back
// end's writer.
bool emit_relocs(input_state &st, asection *o, Elf_Internal_Rela *internal_relocs, std::size_t nrels) {
  // Runs in two phases. The loop first rewrites all the records in place and notes which output
  // hash slots belong to globals; then the writer stores the REL part and the RELA part, each with
  // its own slots.
  elf_final_link_info *flinfo = st.flinfo;
  kix_link_info *info = flinfo->info;
  const elf_backend_data *bed = st.bed;
  const unsigned int per_ext = bed->s->int_rels_per_ext_rel;
  const unsigned int shift = r_sym_shift_of(bed);
  kix_elf_section_data *esdi = elf_section_data(o);
  kix_elf_section_data *esdo = elf_section_data(o->output_section);

  const std::size_t rel_records = esdi->rel.hdr != nullptr ? shdr_records(esdi->rel.hdr) : 0;
  const std::size_t rela_records = esdi->rela.hdr != nullptr ? shdr_records(esdi->rela.hdr) : 0;
  // The records read are exactly those of the two headers, and the output
  // arrays were sized to take them.
  const auto room = [](const kix_elf_section_reloc_data &d) {
    return d.hdr != nullptr && d.hashes != nullptr ? shdr_records(d.hdr) : 0;
  };
  // Guards the pointer arithmetic below. With 4 REL and 2 RELA records and one internal record
  // each, nrels must be 6. The other two tests keep this section's slots inside the output's hash
  // arrays, counted from the slots already taken.
  if ((rel_records + rela_records) * per_ext != nrels || esdo->rel.count + rel_records > room(esdo->rel) ||
      esdo->rela.count + rela_records > room(esdo->rela)) {
    kix_set_error(kix_error_bad_value);
    return false;
  }

  Elf_Internal_Rela *irela = internal_relocs;
  Elf_Internal_Rela *irelaend = irela + nrels;
  // internal_relocs holds the REL records first and the RELA records after them. This is the first
  // RELA record, or the end when there are none, in which case the switch in the loop does not
  // happen.
  Elf_Internal_Rela *irelamid = irela + rel_records * per_ext;
  elf_link_hash_entry **rel_hash = esdo->rel.hashes != nullptr ? esdo->rel.hashes + esdo->rel.count : nullptr;
  elf_link_hash_entry **rel_hash_list = rel_hash;
  elf_link_hash_entry **rela_hash_list = nullptr;
  bool rela_normal = false;
  kix_vma last_offset = o->output_offset;
  if (!info->relocatable) last_offset += o->output_section->vma;

  // One external record may expand to several internal ones, which share a hash slot. next_erel
  // counts within such a group, and rel_hash moves on after per_ext of them.
  for (unsigned int next_erel = 0; irela < irelaend; irela++, next_erel++) {
    if (next_erel == per_ext) {
      rel_hash++;
      next_erel = 0;
    }
    // Switches to the RELA slots, overriding the step made just above. With no REL records this
    // happens on the first pass, so a null rel_hash is replaced before it is used.
    if (irela == irelamid) {
      rel_hash = esdo->rela.hashes + esdo->rela.count;
      rela_hash_list = rel_hash;
      rela_normal = bed->rela_normal;
      next_erel = 0;
    }
    irela->r_offset = _kix_elf_section_offset(st.output, info, o, irela->r_offset);
    // _kix_elf_section_offset answers with one of the two highest values, -1 or -2, when the place
    // no longer exists in the output. No real offset is that large, so a single comparison catches
    // both.
    if (irela->r_offset >= static_cast<kix_vma>(-2)) {
      // A deleted entry: a null relocation at the place of the last one, so
      // that offsets stay ordered.
      irela->r_offset = last_offset;
      irela->r_info = 0;
      irela->r_addend = 0;
      continue;
    }
    irela->r_offset += o->output_offset;
    if (!info->relocatable) irela->r_offset += o->output_section->vma;
    last_offset = irela->r_offset;

    std::size_t r_symndx = static_cast<std::size_t>(irela->r_info >> shift);
    if (r_symndx == stn_undef) continue;
    if (is_global_index(st, r_symndx)) {
      elf_link_hash_entry *rh = global_entry(st, r_symndx);
      if (rh == nullptr) {
        kix_set_error(kix_error_bad_value);
        return false;
      }
      // Its index is known only once every local is written.
      KIX_ASSERT(rh->indx < 0);
      // Asks for the symbol to be written even if it would be stripped. The slot remembers the
      // entry, so that the record can get its final symbol number once elf_link_output_extsym has
      // assigned one; until then r_info keeps the input's number.
      rh->indx = -2;
      *rel_hash = rh;
      continue;
    }
    *rel_hash = nullptr;
    std::size_t out_symndx = 0;
    if (!local_reloc_symbol(st, irela, r_symndx, rela_normal, &out_symndx)) return false;
    // Puts the new symbol number over the old type. In the 32-bit layout, output symbol 5 with
    // type 2 gives 0x502.
    irela->r_info = (static_cast<std::uint64_t>(out_symndx) << shift) | (irela->r_info & r_type_mask_of(bed));
  }

  auto emit =
      bed->elf_backend_emit_relocs != nullptr ? bed->elf_backend_emit_relocs : _kix_elf_link_output_relocs;
  Elf_Internal_Rela *next = internal_relocs;
  if (esdi->rel.hdr != nullptr && esdi->rel.hdr->sh_size != 0) {
    if (!emit(st.output, o, esdi->rel.hdr, next, rel_hash_list)) return false;
    // The RELA records follow the REL ones in the same buffer, so the second call has to start
    // after them. Without a REL header, NEXT still points at the start, which is then the first
    // RELA record.
    next += rel_records * per_ext;
  }
  if (esdi->rela.hdr != nullptr && esdi->rela.hdr->sh_size != 0 &&
      !emit(st.output, o, esdi->rela.hdr, next, rela_hash_list))
    return false;
  return true;
}

// The section's contents, relocated, at their place in the output.
bool write_section(input_state &st, asection *o, kix_byte *contents) {
  elf_final_link_info *flinfo = st.flinfo;
  const elf_backend_data *bed = st.bed;
  // The back end gets the first chance. A true result means it has written the section itself, and
  // a false one falls through to the general handling below.
  if (bed->elf_backend_write_section != nullptr &&
      bed->elf_backend_write_section(st.output, flinfo->info, o, contents))
    return true;
  switch (o->sec_info_type) {
    case SEC_INFO_TYPE_STABS:
      return _kix_write_section_stabs(st.output, &elf_hash_table(flinfo->info)->stab_info, o,
                                      &elf_section_data(o)->sec_info, contents);
    case SEC_INFO_TYPE_MERGE:
      return _kix_write_merged_section(st.output, o, elf_section_data(o)->sec_info);
    case SEC_INFO_TYPE_EH_FRAME:
      return _kix_elf_write_section_eh_frame(st.output, flinfo->info, o, contents);
    default:
      break;
  }
  // Excluded sections have no bytes in the output, so there is nothing to write and that is a
  // success. The special section kinds above are handled before this test.
  if ((o->flags & SEC_EXCLUDE) != 0) return true;
  const file_ptr offset = static_cast<file_ptr>(o->output_offset);
  if ((o->flags & sec_reverse_copy) == 0)
    return kix_set_section_contents(st.output, o->output_section, contents, offset, o->size);
  // Backwards, one address at a time.
  const kix_size_type address_size = address_size_of(st.output);
  // Takes addresses from the end of the buffer and writes them at rising offsets. For 24 bytes of
  // 8-byte addresses at offset 0x40, bytes 16 to 23 go to 0x40, 8 to 15 to 0x48 and 0 to 7 to
  // 0x50.
  kix_size_type todo = o->size;
  for (file_ptr at = offset; todo >= address_size && todo != 0; at += static_cast<file_ptr>(address_size)) {
    todo -= address_size;
    if (!kix_set_section_contents(st.output, o->output_section, contents + todo, at, address_size))
      return false;
  }
  return true;
}

// Takes one section through reading, relocation and writing. Order matters: examine_relocs settles
// symbol values and sections before the back end applies them, emit_relocs runs after the back end
// because it rewrites the records in place, and the contents go out last.
bool relocate_one_section(input_state &st, asection *o) {
  elf_final_link_info *flinfo = st.flinfo;
  kix_link_info *info = flinfo->info;
  const elf_backend_data *bed = st.bed;

  if (info->relocatable && (o->flags & (SEC_LINKER_CREATED | SEC_GROUP)) == SEC_GROUP &&
      !note_group_signature(st, o))
    return false;
  // An empty section is still processed when it has relocations. The group signature was handled
  // before this test, so a group section gets its sh_info whatever is decided here.
  if ((o->flags & SEC_HAS_CONTENTS) == 0 || (o->size == 0 && (o->flags & SEC_RELOC) == 0)) return true;
  if ((o->flags & SEC_LINKER_CREATED) != 0) return true;
  if (o->output_section == nullptr) return true;

  // Contents cached in the section header take precedence over the file. Relocation then happens
  // directly in that cached buffer.
  kix_byte *contents = elf_section_data(o)->this_hdr.contents;
  if (contents == nullptr) {
    contents = flinfo->contents;
    if (!kix_get_full_section_contents(st.input, o, &contents)) return false;
    // A buffer the read made itself is this call's to free.
  }
  // Frees a buffer that is neither the shared work buffer nor the cached contents, as those two
  // have other owners. It lives until the function returns, so the contents are still there for
  // write_section.
  kix_unique_ptr<kix_byte> owned(
      contents != flinfo->contents && contents != elf_section_data(o)->this_hdr.contents ? contents
                                                                                         : nullptr);

  if ((o->flags & SEC_RELOC) != 0) {
    Elf_Internal_Rela *internal_relocs =
        _kix_elf_link_read_relocs(st.input, o, flinfo->external_relocs, flinfo->internal_relocs, false);
    // Null is an error only when there were records to read. A section with the flag set but a
    // zero count goes on with nrels of 0.
    if (internal_relocs == nullptr && o->reloc_count > 0) return false;
    const std::size_t nrels = static_cast<std::size_t>(o->reloc_count) * bed->s->int_rels_per_ext_rel;
    // A buffer the read made for a section larger than the work buffer.
    kix_unique_ptr<Elf_Internal_Rela> owned_relocs(internal_relocs != flinfo->internal_relocs &&
                                                           internal_relocs != elf_section_data(o)->relocs
                                                       ? internal_relocs
                                                       : nullptr);

    const kix_size_type address_size = address_size_of(st.output);
    // A table of a single address reads the same in both directions, so the reversal is limited to
    // sections larger than one address.
    if (o->size > address_size && (is_ctors_into_init_array(o, ".ctors", ".init_array") ||
                                   is_ctors_into_init_array(o, ".dtors", ".fini_array"))) {
      // Reversal moves whole addresses, so the section must consist of exactly one relocated
      // address per relocation: 3 relocations with 8-byte addresses need 24 bytes.
      if (o->size != o->reloc_count * address_size) {
        (*_kix_error_handler)(_("error: %B: size of section %A is not multiple of address size"), st.input,
                              o);
        kix_set_error(kix_error_on_input);
        return false;
      }
      // Set before the back end runs, and read by write_section when it chooses the order of the
      // copy.
      o->flags |= sec_reverse_copy;
    }

    if (!examine_relocs(st, o, internal_relocs, nrels)) return false;

    int ret = 1;
    if (bed->elf_backend_relocate_section != nullptr) {
      ret = bed->elf_backend_relocate_section(st.output, info, st.input, o, contents, internal_relocs,
                                              st.isymbuf, flinfo->sections);
    } else if (!info->relocatable) {
      // Without a back end that applies relocations only a relocatable
      // link, which keeps them, can be made.
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
    if (ret == 0) return false;
    // Records are kept for a relocatable output, on the user's request, or when the back end
    // returns 2 to ask for it. A result of 0 was already taken as failure.
    if ((ret == 2 || info->relocatable || info->emitrelocations) &&
        !emit_relocs(st, o, internal_relocs, nrels))
      return false;
  }
  return write_section(st, o, contents);
}

}  // namespace

// ---------------------------------------------------------------------------

int elf_link_output_sym(elf_final_link_info *flinfo, const char *name, Elf_Internal_Sym *elfsym,
                        asection *input_section, elf_link_hash_entry *h) {
  // Returns 1 when the symbol was added, 0 on failure, and any other hook result as it stands,
  // which callers read as dropped. Callers take the output's symcount beforehand as the new
  // symbol's index, so exactly the successful path may advance it.
  kix *output = flinfo->output_kix;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (bed->elf_backend_link_output_symbol_hook != nullptr) {
    const int ret = bed->elf_backend_link_output_symbol_hook(flinfo->info, name, elfsym, input_section, h);
    if (ret != 1) return ret;
  }

  if (name == nullptr || *name == '\0' ||
      (input_section != nullptr && (input_section->flags & SEC_EXCLUDE) != 0)) {
    // Offset 0 of an ELF string table is the empty name, so nothing has to be added to the table.
    elfsym->st_name = 0;
  } else {
    const kix_size_type idx = _kix_stringtab_add(flinfo->symstrtab, name, false, true);
    if (idx == static_cast<kix_size_type>(-1)) return 0;
    elfsym->st_name = static_cast<std::uint32_t>(idx);
  }

  // Makes room before the record is encoded. A flush resets symbuf_count to 0, and for that reason
  // DEST is computed after it.
  if (flinfo->symbuf_count >= flinfo->symbuf_size && !elf_link_flush_output_syms(flinfo, bed)) return 0;

  kix_byte *dest = flinfo->symbuf + flinfo->symbuf_count * bed->s->sizeof_sym;
  // Holds section indexes too large for the symbol record and is null when the output needs none.
  // It is indexed by the total symbol count and not by the position in symbuf, because a flush
  // does not empty it.
  Elf_External_Sym_Shndx *destshndx = flinfo->symshndxbuf;
  if (destshndx != nullptr) {
    // Doubles the array when it is full: 1000 entries become 2000. The new half is cleared, so
    // entries that are not filled in read as zero, and the new address is stored at once because
    // the old one may no longer be valid.
    if (output->symcount >= flinfo->shndxbuf_size) {
      const std::size_t amt = flinfo->shndxbuf_size * sizeof(Elf_External_Sym_Shndx);
      destshndx = static_cast<Elf_External_Sym_Shndx *>(kix_realloc(destshndx, amt * 2));
      if (destshndx == nullptr) return 0;
      flinfo->symshndxbuf = destshndx;
      std::memset(reinterpret_cast<char *>(destshndx) + amt, 0, amt);
      flinfo->shndxbuf_size *= 2;
    }
    destshndx += output->symcount;
  }
  bed->s->swap_symbol_out(output, elfsym, dest, destshndx);
  flinfo->symbuf_count++;
  output->symcount++;
  return 1;
}

// sh_size serves both as the size so far and as the place to append. With sh_offset 0x1000 and
// sh_size 0x60, two 24-byte symbols go to 0x1060 and sh_size becomes 0x90. It changes only after a
// complete write.
kix_boolean elf_link_flush_output_syms(elf_final_link_info *flinfo, const elf_backend_data *bed) {
  if (flinfo->symbuf_count == 0) return true;
  kix *output = flinfo->output_kix;
  Elf_Internal_Shdr *hdr = &elf_tdata(output)->symtab_hdr;
  const file_ptr pos = hdr->sh_offset + static_cast<file_ptr>(hdr->sh_size);
  const kix_size_type amt = static_cast<kix_size_type>(flinfo->symbuf_count) * bed->s->sizeof_sym;
  if (kix_seek(output, pos, SEEK_SET) != 0 ||
      kix_bwrite(flinfo->symbuf, amt, output) != static_cast<file_ptr>(amt))
    return false;
  hdr->sh_size += amt;
  flinfo->symbuf_count = 0;
  return true;
}

// A .dynsym record is written without an extended index array, so a section number that runs into
// the reserved 16-bit range cannot be expressed. The library's own reserved values lie from
// SHN_LORESERVE up and pass.
kix_boolean check_dynsym(kix *output, Elf_Internal_Sym *sym) {
  if (sym->st_shndx >= SHN_LORESERVE_EXT && sym->st_shndx < SHN_LORESERVE) {
    (*_kix_error_handler)(_("%B: Too many sections: %d (>= %d)"), output,
                          static_cast<int>(output->section_count), static_cast<int>(SHN_LORESERVE_EXT));
    kix_set_error(kix_error_nonrepresentable_section);
    return false;
  }
  return true;
}

namespace {

// Keeps a broken input apart from a plain "not found": search_loaded_object reports the error
// itself, and its callers then stop the link instead of calling the symbol undefined.
enum class versioned_answer { none, usable, failed };

// The descriptor whose own definitions do not count for H.
kix *versioned_owner(elf_link_hash_entry *h, bool *give_up) {
  *give_up = false;
  switch (h->root.type) {
    case kix_link_hash_undefined:
    case kix_link_hash_undefweak: {
      kix *akix = h->root.u.undef.akix;
      // An undefined symbol is worth searching for just when the reference comes from an ELF
      // shared object that was pulled in as a dependency of another one. In other cases the caller
      // is told to give up.
      if (akix == nullptr || (akix->flags & DYNAMIC) == 0 || akix->xvec->flavour != kix_target_elf_flavour ||
          (elf_tdata(akix)->dyn_lib_class & DYN_DT_NEEDED) == 0)
        *give_up = true;
      return akix;
    }
    case kix_link_hash_defined:
    case kix_link_hash_defweak:
      return h->root.u.def.section != nullptr ? h->root.u.def.section->owner : nullptr;
    case kix_link_hash_common:
      return h->root.u.c.p != nullptr && h->root.u.c.p->section != nullptr ? h->root.u.c.p->section->owner
                                                                           : nullptr;
    default:
      return nullptr;
  }
}

// The .gnu.version records of INPUT's dynamic symbols from EXTSYMOFF on;
// the section must hold one record per dynamic symbol.
bool read_versym(kix *input, std::size_t symcount, kix_unique_ptr<kix_byte> &out) {
  const Elf_Internal_Shdr *versymhdr = &elf_tdata(input)->dynversym_hdr;
  // Dividing the section size avoids an overflow from multiplying the count. 40 bytes cover 20
  // symbols and no more.
  if (versymhdr->sh_size / 2 < symcount) {
    (*_kix_error_handler)(_("%B: version section does not cover the dynamic symbols"), input);
    kix_set_error(kix_error_bad_value);
    return false;
  }
  const kix_size_type size = static_cast<kix_size_type>(symcount) * 2;
  if (!_kix_elf_data_in_file(input, static_cast<std::uint64_t>(versymhdr->sh_offset), size)) return false;
  // A request for zero bytes may return null from malloc, so at least one byte is asked for. Null
  // then means failure without doubt.
  out.reset(static_cast<kix_byte *>(kix_malloc(size != 0 ? size : 1)));
  if (out == nullptr) return false;
  return _kix_elf_seek_to(input, static_cast<std::uint64_t>(versymhdr->sh_offset)) &&
         _kix_elf_read_exact(input, out.get(), static_cast<std::size_t>(size));
}

versioned_answer search_loaded_object(kix *input, const elf_backend_data *bed, elf_link_hash_entry *h) {
  Elf_Internal_Shdr *hdr = &elf_tdata(input)->dynsymtab_hdr;
  const std::size_t symcount = static_cast<std::size_t>(hdr->sh_size / bed->s->sizeof_sym);
  std::size_t extsymoff = elf_tdata(input)->bad_symtab ? 0 : hdr->sh_info;
  // sh_info comes from the input and may exceed the table. Clamping it gives a count of 0 and an
  // early "none" instead of a wrapped subtraction.
  if (extsymoff > symcount) extsymoff = symcount;
  const std::size_t extsymcount = symcount - extsymoff;
  if (extsymcount == 0) return versioned_answer::none;

  kix_unique_ptr<Elf_Internal_Sym> isymbuf(
      kix_elf_get_elf_syms(input, hdr, extsymcount, extsymoff, nullptr, nullptr, nullptr));
  if (isymbuf == nullptr) return versioned_answer::failed;
  kix_unique_ptr<kix_byte> versym;
  if (!read_versym(input, symcount, versym)) return versioned_answer::failed;

  // The versions were read from symbol 0 on, while isymbuf starts at symbol extsymoff. The seek
  // lines the two up, and each pass must read one version before any continue to keep them in
  // step.
  kix_cursor c(versym.get(), symcount * 2, input->xvec->header_byteorder == KIX_ENDIAN_BIG);
  c.seek(extsymoff * 2);
  for (std::size_t i = 0; i < extsymcount; i++) {
    const std::uint16_t vs_vers = c.get16();
    Elf_Internal_Sym *isym = isymbuf.get() + i;
    if (ELF_ST_BIND(isym->st_info) == STB_LOCAL || isym->st_shndx == SHN_UNDEF) continue;
    const char *name = kix_elf_string_from_elf_section(input, hdr->sh_link, isym->st_name);
    if (name == nullptr || std::strcmp(name, h->root.root.string) != 0) continue;
    const unsigned int vernum = vs_vers & VERSYM_VERSION;
    // Numbers 0 and 1 need no definition in the file. Any higher one must be among the versions
    // the object defines: with 3 defined, number 4 is rejected.
    if (vernum > 1 && vernum > elf_tdata(input)->cverdefs) {
      (*_kix_error_handler)(_("%B: %s: invalid version %u (max %d)"), input, name, vernum,
                            static_cast<int>(elf_tdata(input)->cverdefs));
      kix_set_error(kix_error_bad_value);
      return versioned_answer::failed;
    }
    if ((vs_vers & VERSYM_HIDDEN) == 0 && !(h->def_regular && h->forced_local)) {
      // A default version here should have defined the symbol when this
      // object was added: its tables contradict the link.
      (*_kix_error_handler)(_("%B: non-hidden version of `%s' was not used to define it"), input, name);
      kix_set_error(kix_error_bad_value);
      return versioned_answer::failed;
    }
    // Only the first two version numbers, the base version and the first one defined, can satisfy
    // the reference. A hidden match with another number is passed over and the search goes on.
    if (vernum == 1 || vernum == 2) return versioned_answer::usable;
  }
  return versioned_answer::none;
}

versioned_answer versioned_definition(kix_link_info *info, const elf_backend_data *bed,
                                      elf_link_hash_entry *h) {
  if (!is_elf_hash_table(info->hash)) return versioned_answer::none;
  // The state and the owner are read from the final target, as an indirect entry has no definition
  // of its own.
  while (h->root.type == kix_link_hash_indirect)
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  bool give_up = false;
  kix *akix = versioned_owner(h, &give_up);
  if (give_up) return versioned_answer::none;
  KIX_ASSERT(akix != nullptr);

  for (elf_link_loaded_list *loaded = elf_hash_table(info)->loaded; loaded != nullptr;
       loaded = loaded->next) {
    kix *input = loaded->akix;
    // Skips the object the symbol already belongs to, and those that cannot hold an answer:
    // regular inputs, other formats, and shared objects without version records. The first object
    // to answer "usable" or "failed" ends the search.
    if (input == akix || (input->flags & DYNAMIC) == 0 || input->xvec->flavour != kix_target_elf_flavour ||
        elf_dynversym(input) == 0)
      continue;
    const versioned_answer a = search_loaded_object(input, bed, h);
    if (a != versioned_answer::none) return a;
  }
  return versioned_answer::none;
}

}  // namespace

// Folds the three answers into a yes or no, so a failed read looks like "not found" here. Code
// that has to stop on a failure uses versioned_definition directly.
kix_boolean elf_link_check_versioned_symbol(kix_link_info *info, const elf_backend_data *bed,
                                            elf_link_hash_entry *h) {
  return versioned_definition(info, bed, h) == versioned_answer::usable;
}

// Stabs and .eh_frame sections drop the entries of discarded code in their own writers, so
// references from them into discarded sections call for no action. For other sections the back end
// of the owning input decides.
kix_boolean elf_section_ignore_discarded_relocs(asection *section) {
  if (section->sec_info_type == SEC_INFO_TYPE_STABS || section->sec_info_type == SEC_INFO_TYPE_EH_FRAME)
    return true;
  const elf_backend_data *bed = get_elf_backend_data(section->owner);
  return bed->elf_backend_ignore_discarded_relocs != nullptr &&
         bed->elf_backend_ignore_discarded_relocs(section);
}

// Makes symbol SYMIDX an absolute constant. A local is changed in this input's symbol buffer; a
// global is changed in its link entry, so the value then holds for the whole link.
void set_symbol_value(kix *input, Elf_Internal_Sym *isymbuf, std::size_t locsymcount, std::size_t symidx,
                      kix_vma value) {
  if (symidx < locsymcount && ELF_ST_BIND(isymbuf[symidx].st_info) == STB_LOCAL) {
    isymbuf[symidx].st_shndx = SHN_ABS;
    isymbuf[symidx].st_value = value;
    return;
  }
  KIX_ASSERT(symidx >= locsymcount || elf_tdata(input)->bad_symtab);
  const std::size_t extsymoff = elf_tdata(input)->bad_symtab ? 0 : locsymcount;
  elf_link_hash_entry **sym_hashes = elf_sym_hashes(input);
  if (sym_hashes == nullptr || symidx < extsymoff) return;
  elf_link_hash_entry *h = sym_hashes[symidx - extsymoff];
  if (h == nullptr) return;
  h = elf_follow_link(h);
  h->root.type = kix_link_hash_defined;
  h->root.u.def.value = value;
  h->root.u.def.section = kix_abs_section_ptr;
}

// Does all the work for one input. Shared objects contribute no contents and succeed at once. The
// local symbols go first, because their indices and sections must be known before the first
// section is relocated.
kix_boolean elf_link_input_kix(elf_final_link_info *flinfo, kix *input) {
  if ((input->flags & DYNAMIC) != 0) return true;
  input_state st{};
  st.flinfo = flinfo;
  st.input = input;
  st.output = flinfo->output_kix;
  st.bed = get_elf_backend_data(st.output);
  st.symtab_hdr = &elf_tdata(input)->symtab_hdr;
  st.bad_symtab = elf_tdata(input)->bad_symtab != 0;
  const unsigned int sizeof_sym = get_elf_backend_data(input)->s->sizeof_sym;
  st.symcount = static_cast<std::size_t>(st.symtab_hdr->sh_size / sizeof_sym);
  st.locsymcount = st.bad_symtab ? st.symcount : st.symtab_hdr->sh_info;
  st.extsymoff = st.bad_symtab ? 0 : st.symtab_hdr->sh_info;
  // sh_info larger than the table would make the loops over the locals run past the symbols that
  // exist, so such an input is refused.
  if (st.locsymcount > st.symcount) {
    kix_set_error(kix_error_bad_value);
    return false;
  }

  st.isymbuf = reinterpret_cast<Elf_Internal_Sym *>(st.symtab_hdr->contents);
  if (st.isymbuf == nullptr && st.locsymcount != 0) {
    st.isymbuf = kix_elf_get_elf_syms(input, st.symtab_hdr, st.locsymcount, 0, flinfo->internal_syms,
                                      flinfo->external_syms, flinfo->locsym_shndx);
    if (st.isymbuf == nullptr) return false;
  }
  // A table read into a buffer of its own (none of the work buffers) goes
  // when this input is done.
  kix_unique_ptr<Elf_Internal_Sym> owned(
      st.isymbuf != flinfo->internal_syms &&
              st.isymbuf != reinterpret_cast<Elf_Internal_Sym *>(st.symtab_hdr->contents)
          ? st.isymbuf
          : nullptr);

  if (!output_local_symbols(st)) return false;
  for (asection *o = input->sections; o != nullptr; o = o->next)
    if (o->linker_mark && !relocate_one_section(st, o)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// One global symbol.

namespace {

bool fail_extsym(elf_outext_info *eoinfo) {
  eoinfo->failed = true;
  return false;
}

// Decides whether H stays out of .symtab; .dynsym is a separate question. The order of the tests
// counts: an indx of -2 means a kept relocation or a group header needs the symbol, and that
// overrides every reason to strip.
bool strip_symbol(elf_final_link_info *flinfo, elf_link_hash_entry *h) {
  kix_link_info *info = flinfo->info;
  if (h->indx == -2) return false;
  // Known just through shared objects, or never really used: no regular input defines or refers to
  // it, so .symtab has no need of it.
  if ((h->def_dynamic || h->ref_dynamic || h->root.type == kix_link_hash_new) && !h->def_regular &&
      !h->ref_regular)
    return true;
  if (info->strip == strip_all) return true;
  if (info->strip == strip_some &&
      (info->keep_hash == nullptr ||
       kix_hash_lookup(info->keep_hash, h->root.root.string, false, false) == nullptr))
    return true;
  if (is_defined(h)) {
    asection *sec = h->root.u.def.section;
    return (info->strip_discarded && discarded_section(sec)) || is_plugin(sec->owner);
  }
  if (h->root.type == kix_link_hash_undefined || h->root.type == kix_link_hash_undefweak)
    return is_plugin(h->root.u.undef.akix);
  return false;
}

// Reports undefined references from shared objects that nothing satisfies.
bool check_undefined_from_dynamic(elf_outext_info *eoinfo, const elf_backend_data *bed,
                                  elf_link_hash_entry *h) {
  elf_final_link_info *flinfo = eoinfo->flinfo;
  kix_link_info *info = flinfo->info;
  if (h->root.type != kix_link_hash_undefined) return true;
  const bool ignore_undef =
      bed->elf_backend_ignore_undef_symbol != nullptr && bed->elf_backend_ignore_undef_symbol(h);
  // References from regular inputs are not reported here, with one exception: under gc_sections a
  // symbol that also has a regular reference is still examined.
  if (ignore_undef || !h->ref_dynamic || (h->ref_regular && !info->gc_sections)) return true;
  const versioned_answer v = versioned_definition(info, bed, h);
  if (v == versioned_answer::failed) return fail_extsym(eoinfo);
  if (v == versioned_answer::usable || info->unresolved_syms_in_shared_libs == RM_IGNORE) return true;
  const kix_link_callbacks *cb = info->callbacks;
  if (cb != nullptr && cb->undefined_symbol != nullptr &&
      !cb->undefined_symbol(info, h->root.root.string, h->ref_regular ? nullptr : h->root.u.undef.akix,
                            nullptr, 0, info->unresolved_syms_in_shared_libs == RM_GENERATE_ERROR)) {
    kix_set_error(kix_error_bad_value);
    return fail_extsym(eoinfo);
  }
  return true;
}

// A symbol made local here that a shared object still refers to.
bool check_local_referenced_by_dso(elf_outext_info *eoinfo, const elf_backend_data *bed,
                                   elf_link_hash_entry *h) {
  elf_final_link_info *flinfo = eoinfo->flinfo;
  kix_link_info *info = flinfo->info;
  // The conditions narrow this to an executable whose own definition was made local although a
  // shared object holds a strong reference to it. That reference could not be bound at run time,
  // so the link fails unless another shared object has a usable version.
  if (info->relocatable || !info->executable || !h->forced_local || !h->ref_dynamic || !h->def_regular ||
      h->dynamic_def || !h->ref_dynamic_nonweak)
    return true;
  const versioned_answer v = versioned_definition(info, bed, h);
  if (v == versioned_answer::failed) return fail_extsym(eoinfo);
  if (v == versioned_answer::usable) return true;
  elf_link_hash_entry *hi = h;
  while (hi->root.type == kix_link_hash_indirect)
    hi = reinterpret_cast<elf_link_hash_entry *>(hi->root.u.i.link);
  const char *msg;
  if (ELF_ST_VISIBILITY(h->other) == STV_INTERNAL)
    msg = _("%B: internal symbol `%s' in %B is referenced by DSO");
  else if (ELF_ST_VISIBILITY(h->other) == STV_HIDDEN)
    msg = _("%B: hidden symbol `%s' in %B is referenced by DSO");
  else
    msg = _("%B: local symbol `%s' in %B is referenced by DSO");
  kix *def_kix = flinfo->output_kix;
  if (is_defined(hi) && hi->root.u.def.section != kix_abs_section_ptr &&
      hi->root.u.def.section->owner != nullptr)
    def_kix = hi->root.u.def.section->owner;
  (*_kix_error_handler)(msg, flinfo->output_kix, def_kix, h->root.root.string);
  kix_set_error(kix_error_bad_value);
  return fail_extsym(eoinfo);
}

// The section and value of the output symbol by the entry's state; false
// ends the traversal (FAILED set) or, with *SKIP, just this symbol.
bool place_extsym(elf_outext_info *eoinfo, const elf_backend_data *bed, elf_link_hash_entry *h,
                  Elf_Internal_Sym *sym, asection **pinput_sec, bool *skip) {
  elf_final_link_info *flinfo = eoinfo->flinfo;
  kix_link_info *info = flinfo->info;
  *skip = false;
  // An undefined symbol keeps the value 0 it was given by the caller. An indirect one sets SKIP,
  // and warning entries were replaced by their target before this call.
  switch (h->root.type) {
    case kix_link_hash_undefined:
    case kix_link_hash_undefweak:
      *pinput_sec = kix_und_section_ptr;
      sym->st_shndx = SHN_UNDEF;
      return true;
    case kix_link_hash_defined:
    case kix_link_hash_defweak: {
      asection *input_sec = h->root.u.def.section;
      // A definition whose section has no output section comes from a shared object, so the output
      // refers to it as undefined. The assertion records that expectation.
      if (input_sec->output_section == nullptr) {
        KIX_ASSERT(input_sec->owner == nullptr || (input_sec->owner->flags & DYNAMIC) != 0);
        sym->st_shndx = SHN_UNDEF;
        *pinput_sec = kix_und_section_ptr;
        return true;
      }
      if (eoinfo->localsyms && flinfo->filesym_count == 1) {
        // Definitions the link itself made come after the empty file
        // symbol, in the second pass.
        const bool second_pass_sym = input_sec->owner == flinfo->output_kix || input_sec->owner == nullptr ||
                                     (input_sec->flags & SEC_LINKER_CREATED) != 0;
        if (second_pass_sym) eoinfo->need_second_pass = true;
        if (static_cast<bool>(eoinfo->second_pass) != second_pass_sym) {
          *skip = true;
          return true;
        }
      }
      sym->st_shndx = _kix_elf_section_from_kix_section(flinfo->output_kix, input_sec->output_section);
      if (sym->st_shndx == SHN_BAD) {
        (*_kix_error_handler)(_("%B: could not find output section %A for input section %A"),
                              flinfo->output_kix, input_sec->output_section, input_sec);
        kix_set_error(kix_error_nonrepresentable_section);
        return fail_extsym(eoinfo);
      }
      // The same sum as for local symbols: value 0x10 in a section placed at 0x200 of an output
      // section at 0x400000 gives 0x400210, and a TLS symbol then loses the base of its segment.
      sym->st_value = h->root.u.def.value + input_sec->output_offset;
      if (!info->relocatable) {
        sym->st_value += input_sec->output_section->vma;
        if (h->type == STT_TLS) {
          if (asection *tls = elf_hash_table(info)->tls_sec)
            sym->st_value -= tls->vma;
          else
            KIX_ASSERT(info->gc_sections && !input_sec->gc_mark);
        }
      }
      *pinput_sec = input_sec;
      return true;
    }
    case kix_link_hash_common: {
      asection *input_sec = h->root.u.c.p->section;
      sym->st_shndx = bed->common_section_index != nullptr ? bed->common_section_index(input_sec)
                                                           : _kix_elf_common_section_index(input_sec);
      // A common symbol has no address yet, and ELF stores its required alignment in st_value: a
      // power of 4 gives 16. The mask keeps the shift within the width of the type.
      sym->st_value = kix_vma{1} << (h->root.u.c.p->alignment_power & 63);
      *pinput_sec = input_sec;
      return true;
    }
    case kix_link_hash_indirect:
      // The target is written under its own name.
      *skip = true;
      return true;
    default:
      _kix_abort(__FILE__, __LINE__, "elf_link_output_extsym");
  }
}

// The entry's record in .dynsym, its chain in .hash and its .gnu.version.
bool output_dynamic_symbol(elf_outext_info *eoinfo, const elf_backend_data *bed, elf_link_hash_entry *h,
                           Elf_Internal_Sym sym) {
  // SYM is a copy, so the .dynstr offset stored in st_name does not disturb the record that
  // elf_link_output_extsym goes on to write to .symtab. The bounds of each section are checked
  // before it is written.
  elf_final_link_info *flinfo = eoinfo->flinfo;
  kix *output = flinfo->output_kix;
  if (h->verinfo.verdef == nullptr) {
    const char *p = std::strrchr(h->root.root.string, '@');
    if (p != nullptr && p[1] != '\0') {
      (*_kix_error_handler)(_("%B: No symbol version section for versioned symbol `%s'"), output,
                            h->root.root.string);
      return fail_extsym(eoinfo);
    }
  }
  sym.st_name = static_cast<std::uint32_t>(h->dynstr_index);
  const kix_size_type dynindx = static_cast<kix_size_type>(h->dynindx);
  asection *dynsym = flinfo->dynsym_sec;
  // The record must fit whole: symbol 2 with 24-byte records needs 72 bytes. The section was sized
  // earlier, so a miss means that dynindx and the size disagree.
  if (dynsym->contents == nullptr || (dynindx + 1) * bed->s->sizeof_sym > dynsym->size) {
    KIX_FAIL();
    kix_set_error(kix_error_bad_value);
    return fail_extsym(eoinfo);
  }
  if (!check_dynsym(output, &sym)) return fail_extsym(eoinfo);
  bed->s->swap_symbol_out(output, &sym, dynsym->contents + dynindx * bed->s->sizeof_sym, nullptr);

  if (asection *hash = flinfo->hash_sec) {
    const kix_size_type bucketcount = elf_hash_table(flinfo->info)->bucketcount;
    const kix_size_type entsize = elf_section_data(hash)->this_hdr.sh_entsize;
    if (entsize != 1 && entsize != 2 && entsize != 4 && entsize != 8)
      _kix_abort(__FILE__, __LINE__, "elf_link_output_extsym");
    // The zero test must precede the modulo below. The table is two header words, the buckets and
    // one chain word per symbol, so with 3 buckets, 4-byte words and symbol 5 it needs at least 44
    // bytes.
    if (bucketcount == 0 || hash->contents == nullptr ||
        (bucketcount + 2 + dynindx + 1) * entsize > hash->size) {
      KIX_FAIL();
      kix_set_error(kix_error_bad_value);
      return fail_extsym(eoinfo);
    }
    const bool big = output->xvec->byteorder == KIX_ENDIAN_BIG;
    const int bits = static_cast<int>(8 * entsize);
    // Inserts the symbol at the head of its chain. With 3 buckets, 4-byte words, hash 10 and
    // symbol 5, the bucket is 1, at offset 12. If it held symbol 4, that number moves to chain
    // word 5 at offset 40 and the bucket gets 5, so a lookup walks 5, then 4.
    kix_byte *bucketpos = hash->contents + (h->u.elf_hash_value % bucketcount + 2) * entsize;
    const std::uint64_t chain = kix_get_bits(bucketpos, bits, big);
    kix_put_bits(dynindx, bucketpos, bits, big);
    kix_put_bits(chain, hash->contents + (bucketcount + 2 + dynindx) * entsize, bits, big);
  }

  asection *symver = flinfo->symver_sec;
  if (symver != nullptr && symver->contents != nullptr) {
    unsigned int vers;
    // A symbol without a regular definition takes the number of the version it needs, or 0 for
    // none. A regular definition without a version gets 1; one with vernum 1 gets 2, or 3 when
    // default symbol versions are created.
    if (!h->def_regular) {
      vers = h->verinfo.verdef == nullptr ? 0 : h->verinfo.verdef->vd_exp_refno + 1;
    } else {
      vers = h->verinfo.vertree == nullptr ? 1 : h->verinfo.vertree->vernum + 1;
      if (flinfo->info->create_default_symver) vers++;
    }
    if (h->hidden) vers |= VERSYM_HIDDEN;
    if ((dynindx + 1) * 2 > symver->size) {
      KIX_FAIL();
      kix_set_error(kix_error_bad_value);
      return fail_extsym(eoinfo);
    }
    kix_put_bits(vers & 0xffff, symver->contents + dynindx * 2, 16,
                 output->xvec->header_byteorder == KIX_ENDIAN_BIG);
  }
  return true;
}

}  // namespace

// Called for one entry at a time while the link table is walked. It returns true to go on, also
// for skipped symbols, and false to stop the walk. DATA selects the pass: forced-local symbols in
// the localsyms passes, the others outside them.
kix_boolean elf_link_output_extsym(elf_link_hash_entry *h, void *data) {
  auto *eoinfo = static_cast<elf_outext_info *>(data);
  elf_final_link_info *flinfo = eoinfo->flinfo;
  kix_link_info *info = flinfo->info;

  if (h->root.type == kix_link_hash_warning) {
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
    if (h->root.type == kix_link_hash_new) return true;
  }
  if (eoinfo->localsyms) {
    if (!h->forced_local) return true;
    // The second pass exists for definitions that place_extsym put off. Entries without a placed
    // definition were dealt with in the first pass and must not be written again.
    if (eoinfo->second_pass && !(is_defined(h) && h->root.u.def.section->output_section != nullptr))
      return true;
  } else if (h->forced_local) {
    return true;
  }

  const elf_backend_data *bed = get_elf_backend_data(flinfo->output_kix);
  if (!check_undefined_from_dynamic(eoinfo, bed, h)) return false;
  if (!check_local_referenced_by_dso(eoinfo, bed, h)) return false;

  const bool strip = strip_symbol(flinfo, h);
  // Stripping ends the work here just for a symbol with no dynamic entry that is neither an
  // indirect function nor forced local. The others go on, because the back end may still have to
  // finish their dynamic parts; .symtab is skipped further down.
  if (strip && h->dynindx == -1 && h->type != STT_GNU_IFUNC && !h->forced_local) return true;

  Elf_Internal_Sym sym{};
  sym.st_size = h->size;
  sym.st_other = static_cast<unsigned char>(h->other);
  sym.st_target_internal = static_cast<unsigned char>(h->target_internal);
  // Forced-local comes first, so that it wins over a weak or unique binding. Visibility has no
  // meaning for a local symbol and is cleared, which also keeps it out of the "isn't defined"
  // check below.
  if (h->forced_local) {
    sym.st_info = ELF_ST_INFO(STB_LOCAL, h->type);
    sym.st_other &= static_cast<unsigned char>(~ELF_ST_VISIBILITY(-1));
  } else if (h->unique_global && h->def_regular) {
    sym.st_info = ELF_ST_INFO(STB_GNU_UNIQUE, h->type);
  } else if (h->root.type == kix_link_hash_undefweak || h->root.type == kix_link_hash_defweak) {
    sym.st_info = ELF_ST_INFO(STB_WEAK, h->type);
  } else {
    sym.st_info = ELF_ST_INFO(STB_GLOBAL, h->type);
  }

  asection *input_sec = nullptr;
  bool skip = false;
  if (!place_extsym(eoinfo, bed, h, &sym, &input_sec, &skip)) return false;
  if (skip) return true;

  elf_link_hash_table *htab = elf_hash_table(info);
  if ((h->type == STT_GNU_IFUNC && h->def_regular && !info->relocatable) ||
      ((h->dynindx != -1 || h->forced_local) &&
       ((info->shared &&
         (ELF_ST_VISIBILITY(h->other) == STV_DEFAULT || h->root.type != kix_link_hash_undefweak)) ||
        !h->forced_local) &&
       htab->dynamic_sections_created)) {
    // Gets the address of sym and may change it, so this has to come after place_extsym has filled
    // it in and before the tests on st_shndx below.
    if (bed->elf_backend_finish_dynamic_symbol != nullptr &&
        !bed->elf_backend_finish_dynamic_symbol(flinfo->output_kix, info, h, &sym))
      return fail_extsym(eoinfo);
  }

  // The binding of an undefined symbol follows the references of regular inputs: one strong
  // reference makes it global, otherwise it is weak. An indirect function is written as a plain
  // function, since its being indirect is a matter for the object that defines it.
  if (sym.st_shndx == SHN_UNDEF && h->ref_regular &&
      (ELF_ST_BIND(sym.st_info) == STB_GLOBAL || ELF_ST_BIND(sym.st_info) == STB_WEAK)) {
    unsigned int type = ELF_ST_TYPE(sym.st_info);
    if (type == STT_GNU_IFUNC) type = STT_FUNC;
    sym.st_info = ELF_ST_INFO(h->ref_regular_nonweak ? STB_GLOBAL : STB_WEAK, type);
  }
  // The size came from the shared object's definition. It is not recorded here, as that object may
  // be replaced by one with a different size.
  if (sym.st_shndx == SHN_UNDEF && !h->def_regular && h->def_dynamic) sym.st_size = 0;

  // A strong symbol with non-default visibility must be defined within the output itself, so no
  // shared object can supply it later. A relocatable link is exempt, because a later link may
  // still add the definition.
  if (!info->relocatable && ELF_ST_VISIBILITY(sym.st_other) != STV_DEFAULT &&
      ELF_ST_BIND(sym.st_info) != STB_WEAK && h->root.type == kix_link_hash_undefined && !h->def_regular) {
    const char *msg;
    if (ELF_ST_VISIBILITY(sym.st_other) == STV_PROTECTED)
      msg = _("%B: protected symbol `%s' isn't defined");
    else if (ELF_ST_VISIBILITY(sym.st_other) == STV_INTERNAL)
      msg = _("%B: internal symbol `%s' isn't defined");
    else
      msg = _("%B: hidden symbol `%s' isn't defined");
    (*_kix_error_handler)(msg, flinfo->output_kix, h->root.root.string);
    kix_set_error(kix_error_bad_value);
    return fail_extsym(eoinfo);
  }

  // The dynamic record is written before the strip test below, so a symbol stripped from .symtab
  // is still present in .dynsym.
  if (flinfo->dynsym_sec != nullptr && h->dynindx != -1 && htab->dynamic_sections_created &&
      !output_dynamic_symbol(eoinfo, bed, h, sym))
    return false;

  if (strip || (input_sec->flags & SEC_EXCLUDE) != 0) return true;
  const long indx = static_cast<long>(flinfo->output_kix->symcount);
  const int ret = elf_link_output_sym(flinfo, h->root.root.string, &sym, input_sec, h);
  if (ret == 0) return fail_extsym(eoinfo);
  // Replaces any -2 with the real index, which the relocations and group headers that asked for
  // the symbol can then use. If the back end dropped it although it was asked for, the walk ends
  // in failure.
  if (ret == 1)
    h->indx = indx;
  else if (h->indx == -2)
    return refuse_dropped_symbol(flinfo->output_kix, h->root.root.string) || fail_extsym(eoinfo);
  return true;
}
