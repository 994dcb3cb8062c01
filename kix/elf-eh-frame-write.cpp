// Editing the parsed call-frame tables of a link: which CIEs and FDEs are
// kept (FDEs of discarded and collected code go, identical CIEs become
// one), where each kept entry lands, the rewriting of pointers whose
// encoding changes or whose place moved, and the sorted lookup table of
// .eh_frame_hdr with the defaults the back ends share.
#include <cstdlib>
#include <cstring>

#include "elf-link.h"
#include "kix-cursor.h"

namespace {

bool big_endian(const kix *akix) {
  return akix->xvec->byteorder == KIX_ENDIAN_BIG;
}

// A pointer field of WIDTH bytes in the descriptor's data byte order.
kix_vma read_value(const kix *akix, const kix_byte *buf, unsigned int width, bool is_signed) {
  if (width != 2 && width != 4 && width != 8) {
    KIX_FAIL();
    return 0;
  }
  const std::uint64_t v = big_endian(akix) ? kix_load_big(buf, width) : kix_load_little(buf, width);
  if (!is_signed || width == 8) return v;
  const unsigned int shift = 64 - 8 * width;
  return static_cast<kix_vma>(static_cast<std::int64_t>(v << shift) >> shift);
}

void write_value(const kix *akix, kix_byte *buf, kix_vma value, unsigned int width) {
  if (width != 2 && width != 4 && width != 8) {
    KIX_FAIL();
    return;
  }
  kix_put_bits(value, buf, static_cast<int>(8 * width), big_endian(akix));
}

// An absolute pointer has this bit clear, so it is zero-extended on reading, while the sdata forms
// are sign-extended.
bool encoding_signed(unsigned int encoding) {
  return (encoding & DW_EH_PE_signed) != 0;
}

// The bytes an entry gains on output: "z" and "R" in a CIE's string, and
// their data bytes (an FDE of such a CIE gains the augmentation size).
unsigned int extra_augmentation_string_bytes(const eh_cie_fde *ent) {
  // add_fde_encoding lives in the CIE half of the entry, so it may be read only after the cie flag
  // has been tested. An FDE has no string and gains nothing here.
  if (!ent->cie) return 0;
  return ent->add_augmentation_size + ent->u.cie.add_fde_encoding;
}
unsigned int extra_augmentation_data_bytes(const eh_cie_fde *ent) {
  return ent->add_augmentation_size + (ent->cie ? ent->u.cie.add_fde_encoding : 0);
}

// The layout pass and the writer both size entries with this, so they agree on where each one
// ends. ALIGNMENT must be a power of two for the mask to work. With alignment 8, a 20-byte CIE
// that gains "zR" and two data bytes takes 24, and a 24-byte FDE that gains one byte takes 32.
unsigned int size_of_output_cie_fde(const eh_cie_fde *ent, unsigned int alignment) {
  if (ent->removed) return 0;
  // A terminator is just a zero length word; padding it would put extra bytes after the end mark.
  if (ent->size == 4) return 4;
  const unsigned int size =
      ent->size + extra_augmentation_string_bytes(ent) + extra_augmentation_data_bytes(ent);
  return (size + alignment - 1) & ~(alignment - 1);
}

// An absolute encoding names no size, so a signed format as wide as the address is put in. The
// field keeps its width, and a target below the field can be expressed. With 4-byte addresses 0x00
// becomes 0x1b, and with 8-byte ones 0x1c; a format already given, such as 0x03, just becomes
// 0x13. The mask leaves out the indirect bit, which is carried over.
unsigned char make_pc_relative(unsigned char encoding, unsigned int ptr_size) {
  if ((encoding & 0x7f) == DW_EH_PE_absptr) {
    switch (ptr_size) {
      case 2:
        encoding |= DW_EH_PE_sdata2;
        break;
      case 4:
        encoding |= DW_EH_PE_sdata4;
        break;
      case 8:
        encoding |= DW_EH_PE_sdata8;
        break;
    }
  }
  return static_cast<unsigned char>(encoding | DW_EH_PE_pcrel);
}

unsigned int address_size(kix *akix, asection *sec) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  return bed->elf_backend_eh_frame_address_size != nullptr ? bed->elf_backend_eh_frame_address_size(akix, sec)
                                                           : _kix_elf_eh_frame_address_size(akix, sec);
}

// The type tag has to be tested before sec_info is cast. Callers take null to mean that the
// section was not parsed, and then leave its bytes and offsets alone.
eh_frame_sec_info *parsed_info(asection *sec) {
  if (sec->sec_info_type != SEC_INFO_TYPE_EH_FRAME) return nullptr;
  return static_cast<eh_frame_sec_info *>(elf_section_data(sec)->sec_info);
}

void report(kix_link_info *info, const char *fmt, kix *akix, asection *sec) {
  if (info->callbacks != nullptr && info->callbacks->einfo != nullptr) info->callbacks->einfo(fmt, akix, sec);
}

// ---------------------------------------------------------------------------
// Choosing the CIE of a kept FDE.

// Works out the personality routine of a CIE from its relocation, so that
// CIEs with the same routine compare equal.  False when it cannot be known
// (the CIE is then used unmerged).
bool resolve_personality(kix *akix, kix_link_info *info, asection *sec, elf_reloc_cookie *cookie,
                         eh_cie_fde *cie_inf, struct cie *cie) {
  // The index is copied out first because the personality field is cleared below and then reused
  // for the symbol entry or the address.
  const std::size_t index = cie->personality.reloc_index;
  if (cookie->rels == nullptr || index >= static_cast<std::size_t>(cookie->relend - cookie->rels))
    return false;
  const Elf_Internal_Rela *rel = cookie->rels + index;
  std::memset(&cie->personality, 0, sizeof cie->personality);
  // The symbol index is the upper 32 bits of r_info in ELF64 and everything above the low 8 bits
  // in ELF32, so a 32-bit r_info of 0x501 names symbol 5.
  const std::size_t r_symndx = elf_elfheader(akix)->e_ident[EI_CLASS] == ELFCLASS64
                                   ? static_cast<std::size_t>(rel->r_info >> 32)
                                   : static_cast<std::size_t>(rel->r_info >> 8);
  bool binds_local;
  // Symbols past the local ones, and any that are not bound locally, are looked up through the
  // link's hash entries. Those are indexed from extsymoff, hence the range check before the
  // subtraction.
  if (r_symndx >= cookie->locsymcount || cookie->locsyms == nullptr ||
      ELF_ST_BIND(cookie->locsyms[r_symndx].st_info) != STB_LOCAL) {
    const Elf_Internal_Shdr &symtab = elf_tdata(akix)->symtab_hdr;
    const std::size_t nsyms = symtab.sh_size / get_elf_backend_data(akix)->s->sizeof_sym;
    if (r_symndx < cookie->extsymoff || r_symndx >= nsyms || cookie->sym_hashes == nullptr) return false;
    elf_link_hash_entry *h = cookie->sym_hashes[r_symndx - cookie->extsymoff];
    if (h == nullptr) return false;
    // Following indirections first makes CIEs that reach one routine through different aliases end
    // up with the same entry.
    h = elf_follow_link(h);
    cie->personality.h = h;
    binds_local = _kix_elf_symbol_refs_local_p(h, info, false);
  } else {
    const Elf_Internal_Sym *sym = &cookie->locsyms[r_symndx];
    asection *sym_sec = kix_section_from_elf_index(akix, sym->st_shndx);
    if (sym_sec == nullptr) return false;
    // If the routine's section has a kept counterpart, the address is taken there, so CIEs that
    // refer to different copies of one local routine get the same value.
    if (sym_sec->kept_section != nullptr) sym_sec = sym_sec->kept_section;
    if (sym_sec->output_section == nullptr) return false;
    cie->local_personality = 1;
    // A local symbol has no hash entry to identify it, so its output address stands for it. This
    // needs the output section address and offset as assigned at this point.
    cie->personality.val = sym->st_value + sym_sec->output_offset + sym_sec->output_section->vma;
    binds_local = true;
  }
  // An absolute personality pointer in a shared link would need a run-time relocation, so it
  // becomes PC-relative if the routine binds locally and the back end agrees. A back end that
  // leaves the hook null gets no conversion. The first flag asks for the encoding to be changed,
  // the second for the value to be adjusted when the CIE is written.
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (binds_local && info->shared && (cie->per_encoding & 0x70) == DW_EH_PE_absptr &&
      bed->elf_backend_can_make_relative_eh_frame != nullptr &&
      bed->elf_backend_can_make_relative_eh_frame(akix, info, sec)) {
    cie_inf->u.cie.make_per_encoding_relative = 1;
    cie_inf->u.cie.per_encoding_relative = 1;
  }
  return true;
}

// Returns the CIE that a kept FDE must point to, and brings it into the output on first use. A CIE
// that is no longer removed has been through here already; a merged one stays removed and forwards
// to its twin. Every early return after the removed flag is cleared keeps this CIE as a separate
// copy, which costs space but leaves the FDE valid.
eh_cie_fde *find_merged_cie(kix *akix, kix_link_info *info, asection *sec, eh_frame_hdr_info *hdr,
                            elf_reloc_cookie *cookie, eh_cie_fde *cie_inf) {
  if (!cie_inf->removed) return cie_inf;
  if (cie_inf->u.cie.merged) return cie_inf->u.cie.u.merged_with;

  // The parsed CIE is fetched before u.sec is set. From then on u.sec names the section holding
  // the kept CIE, which rewrite_fde needs to compute CIE pointers.
  struct cie *cie = cie_inf->u.cie.u.full_cie;
  cie_inf->removed = 0;
  cie_inf->u.cie.u.sec = sec;
  if (cie == nullptr) return cie_inf;
  if (cie->per_encoding != DW_EH_PE_omit && !resolve_personality(akix, info, sec, cookie, cie_inf, cie))
    return cie_inf;

  cie->output_sec = sec->output_section;
  cie_compute_hash(cie);
  if (hdr->cies == nullptr) {
    hdr->cies = htab_try_create(1, cie_hash, cie_eq, std::free);
    if (hdr->cies == nullptr) return cie_inf;
  }
  void **loc = htab_find_slot_with_hash(hdr->cies, cie, cie->hash, INSERT);
  if (loc == nullptr) return cie_inf;
  auto *kept = static_cast<struct cie *>(*loc);
  // An empty slot means this is the first CIE of its kind. The table gets its own heap copy,
  // released through the std::free given at creation when _kix_elf_discard_section_eh_frame_hdr
  // deletes the table.
  if (kept == nullptr) {
    kept = static_cast<struct cie *>(std::malloc(sizeof(struct cie)));
    if (kept == nullptr) {
      htab_clear_slot(hdr->cies, loc);
      return cie_inf;
    }
    std::memcpy(kept, cie, sizeof *kept);
    *loc = kept;
    return cie_inf;
  }
  cie_inf->removed = 1;
  cie_inf->u.cie.merged = 1;
  cie_inf->u.cie.u.merged_with = kept->cie_inf;
  // FDEs of the merged CIE now point to the kept one, and it is the kept one's flag that the
  // offset mapping and rewrite_fde consult. Without passing the request on, their LSDA pointers
  // would stay absolute.
  if (cie_inf->u.cie.make_lsda_relative) kept->cie_inf->u.cie.make_lsda_relative = 1;
  return kept->cie_inf;
}

// Whether an FDE describes code that stays in the output.
bool fde_kept(kix *akix, asection *sec, const eh_cie_fde *ent, unsigned int ptr_size,
              elf_reloc_deleted_fn reloc_symbol_deleted_p, elf_reloc_cookie *cookie) {
  if ((sec->flags & SEC_LINKER_CREATED) != 0 && cookie->rels == nullptr) {
    // Made by the linker without relocations: kept unless its range is 0.
    const unsigned int width = get_DW_EH_PE_width(ent->fde_encoding, ptr_size);
    // The range follows the length, the CIE pointer and the initial location. For an FDE at 0x20
    // with 4-byte pointers it is at 0x2c. If it cannot be read, the FDE is kept.
    const std::size_t at = static_cast<std::size_t>(ent->offset) + 8 + width;
    if (sec->contents == nullptr || width == 0 || at + width > sec->size) return true;
    return read_value(akix, sec->contents + at, width, encoding_signed(ent->fde_encoding)) != 0;
  }
  const std::size_t count = cookie->rels ? static_cast<std::size_t>(cookie->relend - cookie->rels) : 0;
  if (ent->reloc_index >= count) {
    KIX_FAIL();
    return true;
  }
  // The cookie is set to the relocation of the initial location, 8 bytes into the FDE, before the
  // callback is asked whether the symbol there is gone.
  cookie->rel = cookie->rels + ent->reloc_index;
  KIX_ASSERT(cookie->rel->r_offset == static_cast<kix_vma>(ent->offset) + 8);
  return !reloc_symbol_deleted_p(static_cast<kix_vma>(ent->offset) + 8, cookie);
}

}  // namespace

// Works in two passes: the first decides what stays, the second gives the survivors consecutive
// offsets. CIEs are skipped in the first pass, because one is kept only when a kept FDE reaches it
// through find_merged_cie. Offsets must wait until all flags are settled, since a later FDE can
// still bring in an earlier CIE. Returns true only if the section size changed.
kix_boolean _kix_elf_discard_section_eh_frame(kix *akix, kix_link_info *info, asection *sec,
                                              elf_reloc_deleted_fn reloc_symbol_deleted_p,
                                              elf_reloc_cookie *cookie) {
  eh_frame_sec_info *sec_info = parsed_info(sec);
  if (sec_info == nullptr) return false;
  const unsigned int ptr_size = address_size(sec->owner, sec);
  if (ptr_size == 0) return false;
  eh_frame_hdr_info *hdr = &elf_hash_table(info)->eh_info;

  for (eh_cie_fde *ent = sec_info->entry; ent < sec_info->entry + sec_info->count; ++ent) {
    if (ent->size == 4) {
      // One terminator ends the output's table: the last input's.
      ent->removed = sec->map_head.s != nullptr;
      continue;
    }
    if (ent->cie || !fde_kept(akix, sec, ent, ptr_size, reloc_symbol_deleted_p, cookie)) continue;
    // A shared object's absolute pointers would be changed by run-time
    // relocations after the table was sorted.
    if (info->shared && (((ent->fde_encoding & 0x70) == DW_EH_PE_absptr && !ent->make_relative) ||
                         (ent->fde_encoding & 0x70) == DW_EH_PE_aligned)) {
      hdr->table = false;
      report(info, _("%P: fde encoding in %B(%A) prevents .eh_frame_hdr table being created.\n"), akix, sec);
    }
    ent->removed = 0;
    hdr->fde_count++;
    // The link to the CIE is replaced by the one that survives, possibly in another input section;
    // later steps use this pointer without looking for merges again.
    ent->u.fde.cie_inf = find_merged_cie(akix, info, sec, hdr, cookie, ent->u.fde.cie_inf);
  }
  sec_info->cies = nullptr;

  unsigned int offset = 0;
  for (eh_cie_fde *ent = sec_info->entry; ent < sec_info->entry + sec_info->count; ++ent)
    if (!ent->removed) {
      ent->new_offset = offset;
      offset += size_of_output_cie_fde(ent, ptr_size);
    }
  sec_info->edited = true;
  // rawsize keeps the input size, which _kix_elf_eh_frame_section_offset needs to recognise
  // offsets past the old end.
  sec->rawsize = sec->size;
  sec->size = offset;
  return offset != sec->rawsize;
}

// Has to run after the .eh_frame sections have been edited: it drops the table used for merging
// CIEs and takes fde_count as final. The header is 8 bytes; a lookup table adds a 4-byte count and
// 8 bytes per FDE, so 3 FDEs give 36 bytes.
kix_boolean _kix_elf_discard_section_eh_frame_hdr(kix *output, kix_link_info *info) {
  eh_frame_hdr_info *hdr = &elf_hash_table(info)->eh_info;
  if (hdr->cies != nullptr) {
    htab_delete(hdr->cies);
    hdr->cies = nullptr;
  }
  asection *sec = hdr->hdr_sec;
  if (sec == nullptr) return false;
  sec->size = 8;
  if (hdr->table) sec->size += 4 + static_cast<kix_size_type>(hdr->fde_count) * 8;
  if (elf_tdata(output)->o != nullptr) elf_tdata(output)->o->eh_frame_hdr = sec;
  return true;
}

kix_boolean _kix_elf_eh_frame_present(kix_link_info *info) {
  for (kix *akix = info->input_kixs; akix != nullptr; akix = akix->link_next)
    for (asection *sec = akix->sections; sec != nullptr; sec = sec->next) {
      const asection *out = sec->output_section;
      // Input of 8 bytes or less cannot hold a CIE or an FDE with any content, so a section with
      // just a terminator does not count.
      if (out != nullptr && !kix_is_abs_section(out) && (sec->flags & SEC_EXCLUDE) == 0 && sec->size > 8 &&
          out->name != nullptr && std::strcmp(out->name, ".eh_frame") == 0)
        return true;
    }
  return false;
}

kix_boolean _kix_elf_maybe_strip_eh_frame_hdr(kix_link_info *info) {
  eh_frame_hdr_info *hdr = &elf_hash_table(info)->eh_info;
  if (hdr->hdr_sec == nullptr) return true;
  if ((hdr->hdr_sec->output_section != nullptr && kix_is_abs_section(hdr->hdr_sec->output_section)) ||
      !info->eh_frame_hdr || !_kix_elf_eh_frame_present(info)) {
    hdr->hdr_sec->flags |= SEC_EXCLUDE;
    hdr->hdr_sec = nullptr;
    return true;
  }
  // The table is planned for here and may be given up later: by the discard pass for an unsuitable
  // encoding, or by the writer when the entries do not fit the count. This must therefore come
  // before the discard pass.
  hdr->table = true;
  return true;
}

// Maps an input offset to its place in the edited section. Two results are special: -1 for a place
// that is not written, and -2 for a field that is written but needs no run-time relocation. A
// caller must test for both before using the result as an offset.
kix_vma _kix_elf_eh_frame_section_offset(kix *, kix_link_info *, asection *sec, kix_vma offset) {
  const eh_frame_sec_info *sec_info = parsed_info(sec);
  if (sec_info == nullptr || !sec_info->edited) return offset;
  // Offsets at or past the old end keep their distance from the end of the section.
  if (offset >= sec->rawsize) return offset - sec->rawsize + sec->size;

  // Binary search over entries sorted by input offset. Leaving through the break keeps lo below
  // hi, which is how a hit is told from a miss.
  unsigned int lo = 0, hi = sec_info->count, mid = 0;
  while (lo < hi) {
    mid = (lo + hi) / 2;
    if (offset < sec_info->entry[mid].offset)
      hi = mid;
    else if (offset >= static_cast<kix_vma>(sec_info->entry[mid].offset) + sec_info->entry[mid].size)
      lo = mid + 1;
    else
      break;
  }
  if (lo >= hi) {
    // Trailing padding of an entry: none of it is written.
    KIX_FAIL();
    return static_cast<kix_vma>(-1);
  }
  const eh_cie_fde *ent = &sec_info->entry[mid];
  if (ent->removed) return static_cast<kix_vma>(-1);

  // Fields that become PC-relative need no run-time relocation.
  const kix_vma fields = static_cast<kix_vma>(ent->offset) + 8;
  const kix_vma needs_none = static_cast<kix_vma>(-2);
  if (ent->cie && ent->u.cie.make_per_encoding_relative && offset == fields + ent->u.cie.personality_offset)
    return needs_none;
  if (!ent->cie && ent->make_relative && offset == fields) return needs_none;
  if (!ent->cie && ent->u.fde.cie_inf != nullptr && ent->u.fde.cie_inf->u.cie.make_lsda_relative &&
      offset == fields + ent->lsda_offset)
    return needs_none;
  // set_loc[0] holds the number of operands, and the elements after it hold their offsets from the
  // byte after the CIE pointer.
  if (!ent->cie && ent->set_loc != nullptr && ent->make_relative)
    for (unsigned int i = 1; i <= ent->set_loc[0]; i++)
      if (offset == fields + ent->set_loc[i]) return needs_none;

  // The added augmentation bytes come before the first relocated field.
  return offset + ent->new_offset - ent->offset + extra_augmentation_string_bytes(ent) +
         extra_augmentation_data_bytes(ent);
}

namespace {

struct write_state {
  kix *output;
  kix_link_info *info;
  asection *sec;
  kix_byte *contents;
  unsigned int ptr_size;
  eh_frame_hdr_info *hdr;  // null when no lookup entries are collected
  kix_vma out_base;        // output address of the section's first byte
};

// Rewrites the augmentation of a CIE whose encodings change.  BUF is the
// entry at its new place; END the end of its old bytes there.
void rewrite_cie(write_state &ws, eh_cie_fde *ent, kix_byte *buf, kix_byte *end) {
  // One bit for each change still to be made: 1 for the FDE encoding, 2 for the LSDA encoding, 4
  // for the personality pointer. The walk over the string below stops as soon as all are done, so
  // later letters are not examined.
  unsigned int action = (ent->make_relative ? 1 : 0) | (ent->u.cie.make_lsda_relative ? 2 : 0) |
                        (ent->u.cie.per_encoding_relative ? 4 : 0);
  const unsigned int extra_string = extra_augmentation_string_bytes(ent);
  const unsigned int extra_data = extra_augmentation_data_bytes(ent);
  const kix_byte *out_end = buf + size_of_output_cie_fde(ent, ws.ptr_size);

  // Length, id and version.
  kix_byte *p = buf + 9;
  if (p >= end) return;
  const kix_byte version = buf[8];
  auto *aug = reinterpret_cast<char *>(p);
  const void *nul = std::memchr(p, 0, static_cast<std::size_t>(end - p));
  if (nul == nullptr) return;
  p = static_cast<kix_byte *>(const_cast<void *>(nul)) + 1;
  // From version 4 on, an address size byte and a segment selector size byte follow the string.
  if (version >= 4) p += 2;
  if (p > end) return;
  kix_cursor c(buf, static_cast<std::size_t>(end - buf), big_endian(ws.output));
  c.p = p;
  c.uleb128();
  c.sleb128();
  // The return-address column is one byte in version 1, as the parse reads it.
  if (version == 1)
    c.get8();
  else
    c.uleb128();
  if (!c.ok) return;
  p = buf + c.offset();
  if (*aug == 'z') {
    // Only one-byte augmentation sizes occur with the strings handled.
    if (p >= end) return;
    *p++ += static_cast<kix_byte>(extra_data);
    aug++;
  }
  // Room for the added string and data bytes.
  std::memmove(p + extra_string + extra_data, p, static_cast<std::size_t>(end - p));
  std::memmove(aug + extra_string, aug, static_cast<std::size_t>(p - reinterpret_cast<kix_byte *>(aug)));
  p += extra_string;
  if (ent->add_augmentation_size) {
    *aug++ = 'z';
    *p++ = static_cast<kix_byte>(extra_data - 1);
  }
  if (ent->u.cie.add_fde_encoding) {
    KIX_ASSERT(action & 1);
    *aug++ = 'R';
    *p++ = make_pc_relative(DW_EH_PE_absptr, ws.ptr_size);
    action &= ~1u;
  }
  // Each letter is matched with its data, with aug and p advancing together. The 'z' and its size
  // byte have been passed already.
  while (action != 0 && p < out_end) {
    switch (*aug++) {
      case 'L':
        if (action & 2) {
          KIX_ASSERT(*p == ent->lsda_encoding);
          *p = make_pc_relative(*p, ws.ptr_size);
          action &= ~2u;
        }
        p++;
        break;
      case 'P': {
        if (ent->u.cie.make_per_encoding_relative) *p = make_pc_relative(*p, ws.ptr_size);
        const unsigned char per_encoding = *p++;
        const unsigned int per_width = get_DW_EH_PE_width(per_encoding, ws.ptr_size);
        KIX_ASSERT(per_width != 0);
        KIX_ASSERT(((per_encoding & 0x70) == DW_EH_PE_pcrel) == ent->u.cie.per_encoding_relative);
        if (per_width == 0) return;
        // An aligned pointer is preceded by padding up to a multiple of its width, counted from
        // the start of the section contents.
        if ((per_encoding & 0x70) == DW_EH_PE_aligned) {
          const std::size_t at = static_cast<std::size_t>(p - ws.contents);
          p = ws.contents + ((at + per_width - 1) & ~static_cast<std::size_t>(per_width - 1));
        }
        if (p + per_width > out_end) return;
        // A pointer that was absolute becomes its distance from the field's new place. One that
        // was already PC-relative is only corrected for the move: a CIE going from 0x40 to 0x20
        // with no bytes added needs 0x20 more to reach the same routine.
        if (action & 4) {
          kix_vma val = read_value(ws.output, p, per_width, encoding_signed(per_encoding));
          if (ent->u.cie.make_per_encoding_relative)
            val -= ws.out_base + static_cast<kix_vma>(p - ws.contents);
          else
            val += static_cast<kix_vma>(ent->offset) - ent->new_offset - extra_string - extra_data;
          write_value(ws.output, p, val, per_width);
          action &= ~4u;
        }
        p += per_width;
        break;
      }
      case 'R':
        if (action & 1) {
          KIX_ASSERT(*p == ent->fde_encoding);
          *p = make_pc_relative(*p, ws.ptr_size);
          action &= ~1u;
        }
        p++;
        break;
      // 'S' is a bare marker with no data byte, so p stays where it is.
      case 'S':
        break;
      default:
        KIX_FAIL();
        return;
    }
  }
}

// The address a data-relative initial location counts from: the link's
// GOT symbol.  Without one defined the location is reported and left as
// it is.
bool add_got_base(write_state &ws, kix_vma *address) {
  report(ws.info, _("%P: DW_EH_PE_datarel unspecified for this architecture.\n"), nullptr, nullptr);
  const elf_link_hash_entry *hgot = elf_hash_table(ws.info)->hgot;
  if (hgot == nullptr ||
      (hgot->root.type != kix_link_hash_defined && hgot->root.type != kix_link_hash_defweak) ||
      hgot->root.u.def.section == nullptr || hgot->root.u.def.section->output_section == nullptr) {
    KIX_FAIL();
    return false;
  }
  const asection *s = hgot->root.u.def.section;
  *address += hgot->root.u.def.value + s->output_offset + s->output_section->vma;
  return true;
}

// Adds one lookup entry while the array has room; an entry beyond what
// was counted means the table would be wrong, so it is dropped.
void append_lookup_entry(write_state &ws, kix_vma initial_loc, kix_vma fde) {
  eh_frame_hdr_info *hdr = ws.hdr;
  // Clearing hdr->table as well as the array keeps the writer from allocating a new array for the
  // next section, and clearing ws.hdr stops collection for the rest of this one.
  if (hdr->array_count >= hdr->fde_count) {
    KIX_FAIL();
    std::free(hdr->array);
    hdr->array = nullptr;
    hdr->array_count = 0;
    hdr->table = false;
    ws.hdr = nullptr;
    return;
  }
  hdr->array[hdr->array_count].initial_loc = initial_loc;
  hdr->array[hdr->array_count++].fde = fde;
}

void rewrite_fde(write_state &ws, eh_cie_fde *ent, kix_byte *buf, kix_byte *end) {
  const eh_cie_fde *cie = ent->u.fde.cie_inf;
  // The CIE can sit in an earlier input section after merging, so both ends are measured from the
  // start of the output section. With the FDE at 0x30 in a section placed at 0x100, and the CIE at
  // 0 in one placed at 0x40, the pointer is 0x134 - 0x40 = 0xf4.
  const asection *cie_sec = cie->u.cie.u.sec;
  // The CIE pointer counts back from itself.
  const kix_vma cie_pointer = (ent->new_offset + ws.sec->output_offset + 4) -
                              (cie->new_offset + (cie_sec != nullptr ? cie_sec->output_offset : 0));
  write_value(ws.output, buf + 4, cie_pointer, 4);
  // A relocatable link changes nothing but the CIE pointer.
  if (ws.info->relocatable) return;

  kix_byte *start = buf + 8;
  const unsigned int width = get_DW_EH_PE_width(ent->fde_encoding, ws.ptr_size);
  // Returning here adds no lookup entry, so the count falls short and the header is written
  // without a table.
  if (width == 0 || start + 2 * width > end) return;
  kix_vma value = read_value(ws.output, start, width, encoding_signed(ent->fde_encoding));
  // value is what goes back into the field, address the absolute location for the lookup table.
  // They part ways as soon as the encoding is relative.
  kix_vma address = value;
  // Zero stands for no location and must stay zero, so it is not adjusted.
  if (value != 0) {
    switch (ent->fde_encoding & 0x70) {
      case DW_EH_PE_textrel:
        KIX_ASSERT(ws.hdr == nullptr);
        break;
      case DW_EH_PE_datarel:
        add_got_base(ws, &address);
        break;
      case DW_EH_PE_pcrel:
        // The field was filled in for its old place, so the address is worked out from there. With
        // the section at 0x400000 and the FDE moving from 0x80 to 0x60, a stored 0x1000 means
        // 0x401088; the new value 0x1020 gives the same from 0x400068.
        value += static_cast<kix_vma>(ent->offset) - ent->new_offset;
        address += ws.out_base + ent->offset + 8;
        break;
    }
    if (ent->make_relative) value -= ws.out_base + ent->new_offset + 8;
    write_value(ws.output, start, value, width);
  }

  if (ws.hdr != nullptr) {
    // Sign extension or wraparound can leave high bits set, which would upset the unsigned 64-bit
    // comparison in the sort.
    if (ws.ptr_size == 4) address &= 0xffffffff;
    append_lookup_entry(ws, address, ws.out_base + ent->new_offset);
  }

  // lsda_encoding still describes the input field: a PC-relative one is corrected for the move,
  // while an absolute one that the CIE now declares relative has its new address subtracted. Zero
  // means no LSDA and is left alone.
  if ((ent->lsda_encoding & 0x70) == DW_EH_PE_pcrel || cie->u.cie.make_lsda_relative) {
    kix_byte *lsda = start + ent->lsda_offset;
    const unsigned int lsda_width = get_DW_EH_PE_width(ent->lsda_encoding, ws.ptr_size);
    if (lsda_width != 0 && lsda + lsda_width <= end) {
      kix_vma lsda_value = read_value(ws.output, lsda, lsda_width, encoding_signed(ent->lsda_encoding));
      if (lsda_value != 0) {
        if ((ent->lsda_encoding & 0x70) == DW_EH_PE_pcrel)
          lsda_value += static_cast<kix_vma>(ent->offset) - ent->new_offset;
        else
          lsda_value -= ws.out_base + ent->new_offset + 8 + ent->lsda_offset;
        write_value(ws.output, lsda, lsda_value, lsda_width);
      }
    }
  } else if (ent->add_augmentation_size) {
    // A zero augmentation size after the location and range.
    kix_byte *after = start + 2 * width;
    std::memmove(after + 1, after, static_cast<std::size_t>(end - after));
    *after = 0;
  }

  if (ent->set_loc != nullptr) {
    // The operands are where the instructions went, after any byte added.
    kix_byte *insns = start + extra_augmentation_data_bytes(ent);
    const kix_byte *out_end = buf + size_of_output_cie_fde(ent, ws.ptr_size);
    // n is the new offset of the base that operand offsets count from. For an FDE moving from 0x80
    // to 0x60 and gaining one byte, n is 0x69, and a PC-relative operand grows by 0x88 - 0x69 =
    // 0x1f.
    const kix_vma n = static_cast<kix_vma>(ent->new_offset) + 8 + extra_augmentation_string_bytes(ent) +
                      extra_augmentation_data_bytes(ent);
    for (unsigned int i = 1; i <= ent->set_loc[0]; i++) {
      kix_byte *operand = insns + ent->set_loc[i];
      if (operand + width > out_end) continue;
      kix_vma v = read_value(ws.output, operand, width, encoding_signed(ent->fde_encoding));
      if (v == 0) continue;
      if ((ent->fde_encoding & 0x70) == DW_EH_PE_pcrel) v += static_cast<kix_vma>(ent->offset) + 8 - n;
      if (ent->make_relative) v -= ws.out_base + n + ent->set_loc[i];
      write_value(ws.output, operand, v, width);
    }
  }
}

}  // namespace

// Edits CONTENTS in place, so the buffer must have room for the larger of the old and new sizes.
// Its pointers must already hold relocated values computed for the input offsets, because the
// rewriting corrects them from there.
kix_boolean _kix_elf_write_section_eh_frame(kix *output, kix_link_info *info, asection *sec,
                                            kix_byte *contents) {
  eh_frame_sec_info *sec_info = parsed_info(sec);
  if (sec_info == nullptr || !sec_info->edited)
    return kix_set_section_contents(output, sec->output_section, contents,
                                    static_cast<file_ptr>(sec->output_offset), sec->size);

  write_state ws{};
  ws.output = output;
  ws.info = info;
  ws.sec = sec;
  ws.contents = contents;
  ws.ptr_size = address_size(output, sec);
  KIX_ASSERT(ws.ptr_size != 0);
  if (ws.ptr_size == 0) ws.ptr_size = 4;
  ws.out_base = sec->output_section->vma + sec->output_offset;

  eh_frame_hdr_info *hdr = &elf_hash_table(info)->eh_info;
  // The first edited section to be written allocates the array for the whole link, and later ones
  // append to it. If allocation fails, this section collects nothing.
  if (hdr->table && hdr->array == nullptr) {
    hdr->array = static_cast<eh_frame_array_ent *>(
        std::malloc((hdr->fde_count ? hdr->fde_count : 1) * sizeof(eh_frame_array_ent)));
    hdr->array_count = 0;
  }
  ws.hdr = hdr->array != nullptr ? hdr : nullptr;

  // Entries keep their order, so moving the ones that go up from the last
  // and the ones that go down from the first never overwrites one not yet
  // moved.
  eh_cie_fde *const first = sec_info->entry, *const last = sec_info->entry + sec_info->count;
  for (eh_cie_fde *ent = last; ent-- != first;)
    if (!ent->removed && ent->new_offset > ent->offset)
      std::memmove(contents + ent->new_offset, contents + ent->offset, ent->size);
  for (eh_cie_fde *ent = first; ent < last; ++ent)
    if (!ent->removed && ent->new_offset < ent->offset)
      std::memmove(contents + ent->new_offset, contents + ent->offset, ent->size);

  for (eh_cie_fde *ent = first; ent < last; ++ent) {
    if (ent->removed) continue;
    if (ent->size == 4) {
      KIX_ASSERT(ent == last - 1);
      continue;
    }
    kix_byte *buf = contents + ent->new_offset;
    kix_byte *end = buf + ent->size;
    const unsigned int new_size = size_of_output_cie_fde(ent, ws.ptr_size);
    // The length field does not count its own 4 bytes, so an entry of 24 bytes stores 20.
    write_value(output, buf, new_size - 4, 4);
    // The bytes added are DW_CFA_nop.
    if (new_size != ent->size) std::memset(end, 0, new_size - ent->size);
    if (ent->cie) {
      if (ent->make_relative || ent->u.cie.make_lsda_relative || ent->u.cie.per_encoding_relative)
        rewrite_cie(ws, ent, buf, end);
    } else {
      rewrite_fde(ws, ent, buf, end);
    }
  }

  // Entries are padded to the address size; a size that is not a multiple
  // of it (a 4-byte terminator in a 64-bit table) cannot be right.
  if (sec->size % ws.ptr_size != 0) {
    report(info, _("%P: %B(%A): edited size is not a multiple of the address size\n"), sec->owner, sec);
    kix_set_error(kix_error_bad_value);
    return false;
  }
  return kix_set_section_contents(output, sec->output_section, contents,
                                  static_cast<file_ptr>(sec->output_offset), sec->size);
}

namespace {

int vma_compare(const void *a, const void *b) {
  const auto *p = static_cast<const eh_frame_array_ent *>(a);
  const auto *q = static_cast<const eh_frame_array_ent *>(b);
  if (p->initial_loc > q->initial_loc) return 1;
  if (p->initial_loc < q->initial_loc) return -1;
  return 0;
}

}  // namespace

kix_boolean _kix_elf_write_section_eh_frame_hdr(kix *output, kix_link_info *info) {
  eh_frame_hdr_info *hdr = &elf_hash_table(info)->eh_info;
  // Ownership is taken over at once, so the array is released on every way out, even when no
  // header is written.
  kix_unique_ptr<eh_frame_array_ent> array(hdr->array);
  hdr->array = nullptr;
  asection *sec = hdr->hdr_sec;
  if (!info->eh_frame_hdr || sec == nullptr || sec->output_section == nullptr) return true;

  constexpr kix_size_type header_size = 8;
  const kix_size_type size = sec->size < header_size ? header_size : sec->size;
  kix_unique_ptr<kix_byte> contents(static_cast<kix_byte *>(kix_zmalloc(size)));
  if (contents == nullptr) return false;
  asection *eh_frame = kix_get_section_by_name(output, ".eh_frame");
  if (eh_frame == nullptr) return false;

  kix_byte *buf = contents.get();
  // The table is written only if each counted FDE supplied an entry and the section was sized for
  // it. A partial table would hide functions from the unwinder, whereas without one it can still
  // scan .eh_frame.
  const bool table = array != nullptr && hdr->array_count == hdr->fde_count &&
                     header_size + 4 + static_cast<kix_size_type>(hdr->fde_count) * 8 <= size;
  const elf_backend_data *bed = get_elf_backend_data(output);
  auto encode = bed->elf_backend_encode_eh_address != nullptr ? bed->elf_backend_encode_eh_address
                                                              : _kix_elf_encode_eh_address;
  kix_vma encoded_eh_frame = 0;
  buf[0] = 1;
  // The .eh_frame pointer is at offset 4 of the header, and the encoder needs that place for a
  // PC-relative result.
  buf[1] = static_cast<kix_byte>(encode(output, info, eh_frame, 0, sec, 4, &encoded_eh_frame));
  buf[2] = table ? DW_EH_PE_udata4 : DW_EH_PE_omit;
  buf[3] = table ? DW_EH_PE_datarel | DW_EH_PE_sdata4 : DW_EH_PE_omit;
  write_value(output, buf + 4, encoded_eh_frame, 4);
  if (table) {
    write_value(output, buf + 8, hdr->fde_count, 4);
    // Sorted by initial location so that the unwinder can search it by bisection.
    std::qsort(array.get(), hdr->fde_count, sizeof(eh_frame_array_ent), vma_compare);
    const kix_vma base = sec->output_section->vma;
    for (unsigned int i = 0; i < hdr->fde_count; i++) {
      // Each pair takes 8 bytes after the 12 bytes of header and count, so pair 1 has its location
      // at 20 and its FDE address at 24. Both are stored relative to base, as the encoding in
      // buf[3] declares.
      write_value(output, buf + 12 + 8 * i, array.get()[i].initial_loc - base, 4);
      write_value(output, buf + 16 + 8 * i, array.get()[i].fde - base, 4);
    }
  }
  return kix_set_section_contents(output, sec->output_section, buf, static_cast<file_ptr>(sec->output_offset),
                                  sec->size);
}

// ---------------------------------------------------------------------------
// Back-end defaults.

unsigned int _kix_elf_eh_frame_address_size(kix *akix, asection *) {
  return elf_elfheader(akix)->e_ident[EI_CLASS] == ELFCLASS64 ? 8 : 4;
}

kix_boolean _kix_elf_can_make_relative(kix *, kix_link_info *, asection *) {
  return true;
}

// The result is the distance from the field to the target: with .eh_frame at 0x2040 and the header
// at 0x2000, the field at offset 4 gets 0x3c. The returned encoding has to describe exactly this
// form, as the caller stores it beside the value.
int _kix_elf_encode_eh_address(kix *, kix_link_info *, asection *osec, kix_vma offset, asection *loc_sec,
                               kix_vma loc_offset, kix_vma *encoded) {
  *encoded = osec->vma + offset - (loc_sec->output_section->vma + loc_sec->output_offset + loc_offset);
  return DW_EH_PE_pcrel | DW_EH_PE_sdata4;
}
