// Reading the call-frame tables (.eh_frame) of link inputs: each input
// section becomes a list of its CIEs and FDEs with what the editor needs to
// drop, merge and rewrite them; the garbage collector keeps the FDEs of the
// code it keeps through the per-section FDE lists made here.  The merge key
// of CIEs is here too.
#include <cstring>
#include <vector>

#include "elf-link.h"
#include "kix-cursor.h"

namespace {

// DW_CFA opcodes that need more than the generic operand rules.
constexpr unsigned char DW_CFA_nop = 0x00;
constexpr unsigned char DW_CFA_set_loc = 0x01;

// A cursor over one entry: offsets count from the start of the section,
// reads stop at the entry's end.
kix_cursor entry_cursor(const kix_byte *section, std::size_t from, std::size_t to, bool big) {
  kix_cursor c(section, to, big);
  c.p = section + from;
  return c;
}

// Steps over one call-frame instruction; false for an unknown opcode or
// one whose operands run past the end (the position is then at the end).
bool skip_cfa_op(kix_cursor &c, unsigned int encoded_ptr_width) {
  if (c.at_end()) return false;
  const unsigned char op = c.get8();
  switch ((op & 0xc0) != 0 ? op & 0xc0 : op) {
    case DW_CFA_nop:
    case 0x40:  // advance_loc
    case 0xc0:  // restore
    case 0x0a:  // remember_state
    case 0x0b:  // restore_state
    case 0x2d:  // GNU_window_save
      return true;
    case 0x80:  // offset
    case 0x06:  // restore_extended
    case 0x07:  // undefined
    case 0x08:  // same_value
    case 0x0d:  // def_cfa_register
    case 0x0e:  // def_cfa_offset
    case 0x13:  // def_cfa_offset_sf
    case 0x2e:  // GNU_args_size
      c.uleb128();
      return c.ok;
    case 0x05:  // offset_extended
    case 0x09:  // register
    case 0x0c:  // def_cfa
    case 0x11:  // offset_extended_sf
    case 0x12:  // def_cfa_sf
    case 0x14:  // val_offset
    case 0x15:  // val_offset_sf
    case 0x2f:  // GNU_negative_offset_extended
      c.uleb128();
      c.uleb128();
      return c.ok;
    case 0x0f:  // def_cfa_expression
      return c.skip(c.uleb128()) && c.ok;
    case 0x10:  // expression
    case 0x16:  // val_expression
      c.uleb128();
      return c.skip(c.uleb128()) && c.ok;
    case DW_CFA_set_loc:
      return c.skip(encoded_ptr_width);
    case 0x02:  // advance_loc1
      return c.skip(1);
    case 0x03:  // advance_loc2
      return c.skip(2);
    case 0x04:  // advance_loc4
      return c.skip(4);
    case 0x1d:  // MIPS_advance_loc8
      return c.skip(8);
    default:
      return false;
  }
}

// Walks the instructions from the cursor to its end, taking zero bytes for
// padding: the offset just past the last real instruction, or 0 when one
// cannot be read.  SET_LOC_COUNT counts the DW_CFA_set_loc instructions.
std::size_t skip_non_nops(kix_cursor c, unsigned int encoded_ptr_width, unsigned int *set_loc_count) {
  std::size_t last = c.offset();
  while (!c.at_end()) {
    if (*c.p == DW_CFA_nop) {
      c.p++;
      continue;
    }
    if (*c.p == DW_CFA_set_loc) ++*set_loc_count;
    if (!skip_cfa_op(c, encoded_ptr_width)) return 0;
    last = c.offset();
  }
  return last;
}

// The relocation cursor moves with the bytes read.
struct reloc_walk {
  elf_reloc_cookie *cookie;

  // The current relocation when it applies at POS.
  bool at(std::size_t pos) const { return cookie->rel < cookie->relend && cookie->rel->r_offset == pos; }
  // Steps over the relocations before POS; a real one there is refused.
  bool none_before(std::size_t pos) {
    for (; cookie->rel < cookie->relend && cookie->rel->r_offset < pos; cookie->rel++)
      if (cookie->rel->r_info != 0) return false;
    return true;
  }
  void skip_before(std::size_t pos) {
    while (cookie->rel < cookie->relend && cookie->rel->r_offset < pos) cookie->rel++;
  }
  unsigned int index() const {
    return cookie->rels ? static_cast<unsigned int>(cookie->rel - cookie->rels) : 0;
  }
};

struct parse_state {
  kix *akix;
  kix_link_info *info;
  asection *sec;
  eh_frame_hdr_info *hdr;
  const kix_byte *buf;
  std::size_t size;
  bool big;
  unsigned int ptr_size;
  reloc_walk rels;
  eh_frame_sec_info *sec_info;
  struct cie *cies;  // room for the CIEs the counting pass found
  unsigned int num_cies;
  unsigned int cie_count;  // CIEs parsed so far
  // Code sections given an FDE of this section, in order, so that a failed
  // parse can take the FDEs back off their lists.
  std::vector<asection *> fde_targets;
};

std::uint32_t word_at(const parse_state &ps, std::size_t off) {
  return static_cast<std::uint32_t>(ps.big ? kix_load_big(ps.buf + off, 4)
                                           : kix_load_little(ps.buf + off, 4));
}

// First pass: the numbers of entries and of CIEs.  Every entry moves the
// position forward by at least its 8 header bytes; a length below 4 or one
// that runs past the end is refused.
bool count_entries(const parse_state &ps, unsigned int *entries, unsigned int *cies) {
  kix_cursor c(ps.buf, ps.size, ps.big);
  *entries = *cies = 0;
  while (!c.at_end()) {
    const std::uint32_t length = c.get32();
    if (!c.ok || length == 0xffffffff) return false;
    ++*entries;
    if (length == 0) break;
    if (length < 4) return false;
    if (c.get32() == 0) ++*cies;
    if (!c.ok || !c.skip(length - 4)) return false;
  }
  return true;
}

// Reads the augmentation characters of a CIE that follow its header.
bool read_augmentation(parse_state &ps, kix_cursor &c, eh_cie_fde *this_inf, struct cie *cie,
                       std::size_t start) {
  const char *aug = cie->augmentation;
  if (*aug == 'z') {
    aug++;
    cie->augmentation_size = c.uleb128();
    if (!c.ok || !ps.rels.none_before(c.offset())) return false;
  }
  for (; *aug != '\0'; aug++) {
    switch (*aug) {
      case 'L':
        cie->lsda_encoding = c.get8();
        if (!c.ok || !ps.rels.none_before(c.offset())) return false;
        if (get_DW_EH_PE_width(cie->lsda_encoding, ps.ptr_size) == 0) return false;
        break;
      case 'R':
        cie->fde_encoding = c.get8();
        if (!c.ok || !ps.rels.none_before(c.offset())) return false;
        if (get_DW_EH_PE_width(cie->fde_encoding, ps.ptr_size) == 0) return false;
        break;
      case 'S':
        break;
      case 'P': {
        cie->per_encoding = c.get8();
        const unsigned int per_width = get_DW_EH_PE_width(cie->per_encoding, ps.ptr_size);
        if (!c.ok || per_width == 0) return false;
        if ((cie->per_encoding & 0x70) == DW_EH_PE_aligned && !c.skip(-c.offset() & (per_width - 1)))
          return false;
        // The offset lives in an 8-bit field: a pointer further out cannot
        // be found again when the entry is written.
        const std::size_t personality_offset = c.offset() - start;
        if (personality_offset > 0xff) return false;
        this_inf->u.cie.personality_offset = static_cast<unsigned int>(personality_offset);
        if (!ps.rels.none_before(c.offset()) || !ps.rels.at(c.offset())) return false;
        cie->personality.reloc_index = ps.rels.index();
        // A composite relocation is several records at one offset.
        do ps.rels.cookie->rel++;
        while (ps.rels.at(c.offset()));
        if (!c.skip(per_width)) return false;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// A CIE from just after its id; C ends at the end of the entry.
bool parse_cie(parse_state &ps, kix_cursor &c, eh_cie_fde *this_inf, std::uint32_t length,
               std::size_t *insns) {
  if (ps.cie_count >= ps.num_cies) return false;
  struct cie *cie = &ps.cies[ps.cie_count];
  std::memset(cie, 0, sizeof *cie);
  cie->cie_inf = this_inf;
  this_inf->cie = 1;
  cie->length = length;
  cie->output_sec = ps.sec->output_section;
  const std::size_t start = c.offset();

  cie->version = c.get8();
  if (!c.ok || (cie->version != 1 && cie->version != 3 && cie->version != 4)) return false;
  const void *nul = std::memchr(c.p, 0, c.left());
  if (nul == nullptr) return false;
  const std::size_t aug_len = static_cast<std::size_t>(static_cast<const kix_byte *>(nul) - c.p);
  if (aug_len >= sizeof cie->augmentation) return false;
  std::memcpy(cie->augmentation, c.p, aug_len + 1);
  c.skip(aug_len + 1);
  if (!ps.rels.none_before(c.offset())) return false;

  const bool old_format = std::strcmp(cie->augmentation, "eh") == 0;
  if (old_format) {
    // The old compilers' exception-table pointer: private to the CIE and of
    // no use here.
    if (!c.skip(ps.ptr_size)) return false;
    ps.rels.skip_before(c.offset());
  }
  if (cie->version >= 4) {
    const unsigned char address_size = c.get8(), segment_size = c.get8();
    if (!c.ok || address_size != ps.ptr_size || segment_size != 0) return false;
  }
  cie->code_align = c.uleb128();
  cie->data_align = c.sleb128();
  cie->ra_column = cie->version == 1 ? c.get8() : c.uleb128();
  if (!c.ok || !ps.rels.none_before(c.offset())) return false;

  cie->lsda_encoding = cie->fde_encoding = cie->per_encoding = DW_EH_PE_omit;
  if (!old_format && !read_augmentation(ps, c, this_inf, cie, start)) return false;

  // A shared object should need as few run-time relocations of its
  // call-frame data as can be had.
  const elf_backend_data *bed = get_elf_backend_data(ps.akix);
  if (ps.info->shared && bed->elf_backend_can_make_relative_eh_frame != nullptr &&
      bed->elf_backend_can_make_relative_eh_frame(ps.akix, ps.info, ps.sec)) {
    if ((cie->fde_encoding & 0x70) == DW_EH_PE_absptr) {
      this_inf->make_relative = 1;
    } else if (cie->fde_encoding == DW_EH_PE_omit && (cie->per_encoding & 0x70) != DW_EH_PE_aligned) {
      // An "R" is easily added when no aligned data follows the string.
      if (cie->augmentation[0] == '\0') this_inf->add_augmentation_size = 1;
      this_inf->u.cie.add_fde_encoding = 1;
      this_inf->make_relative = 1;
    }
    if ((cie->lsda_encoding & 0x70) == DW_EH_PE_absptr &&
        (bed->elf_backend_can_make_lsda_relative_eh_frame == nullptr ||
         bed->elf_backend_can_make_lsda_relative_eh_frame(ps.akix, ps.info, ps.sec)))
      cie->can_make_lsda_relative = 1;
  }
  if (cie->fde_encoding == DW_EH_PE_omit) cie->fde_encoding = DW_EH_PE_absptr;

  const std::size_t initial_insn_length = c.left();
  const bool recorded = initial_insn_length <= sizeof cie->initial_instructions;
  if (recorded) {
    cie->initial_insn_length = static_cast<unsigned char>(initial_insn_length);
    std::memcpy(cie->initial_instructions, c.p, initial_insn_length);
  }
  *insns = c.offset();
  c.p = c.end;
  if (!ps.rels.none_before(c.offset())) return false;

  if (ps.hdr->merge_cies) {
    // A CIE whose instructions were too many to keep has no record and is
    // never merged.
    this_inf->u.cie.u.full_cie = recorded ? cie : nullptr;
    this_inf->u.cie.per_encoding_relative = (cie->per_encoding & 0x70) == DW_EH_PE_pcrel;
  }
  ps.cie_count++;
  return true;
}

// An FDE from just after its CIE pointer; C ends at the end of the entry.
bool parse_fde(parse_state &ps, kix_cursor &c, eh_cie_fde *this_inf, std::uint32_t cie_pointer,
               struct cie **cie_out, std::size_t *insns) {
  // The CIE pointer counts back from itself to a CIE of this section.
  const std::uint64_t cie_offset = static_cast<std::uint64_t>(this_inf->offset) + 4 - cie_pointer;
  struct cie *cie = nullptr;
  for (unsigned int i = 0; i < ps.cie_count; i++)
    if (ps.cies[i].cie_inf->offset == cie_offset) cie = &ps.cies[i];
  if (cie == nullptr) return false;
  *cie_out = cie;

  this_inf->u.fde.cie_inf = cie->cie_inf;
  this_inf->make_relative = cie->cie_inf->make_relative;
  this_inf->add_augmentation_size = cie->cie_inf->add_augmentation_size;

  const std::size_t start = c.offset();
  if (!ps.rels.none_before(start)) return false;
  if ((ps.sec->flags & SEC_LINKER_CREATED) == 0 || ps.rels.cookie->rels != nullptr) {
    if (!ps.rels.at(start)) return false;
    const elf_backend_data *bed = get_elf_backend_data(ps.akix);
    elf_gc_mark_hook_fn hook = bed->gc_mark_hook != nullptr ? bed->gc_mark_hook : _kix_elf_gc_mark_hook;
    // No section: the code was in a discarded group.
    asection *rsec = _kix_elf_gc_mark_rsec(ps.info, ps.sec, hook, ps.rels.cookie);
    if (rsec != nullptr) {
      if (rsec->owner != ps.akix) return false;
      this_inf->u.fde.next_for_section = static_cast<eh_cie_fde *>(elf_section_data(rsec)->fde_list);
      elf_section_data(rsec)->fde_list = this_inf;
      ps.fde_targets.push_back(rsec);
    }
  }

  const unsigned int width = get_DW_EH_PE_width(cie->fde_encoding, ps.ptr_size);
  if (!c.skip(2 * static_cast<std::size_t>(width))) return false;

  std::uint64_t aug_length = 0;
  if (cie->augmentation[0] == 'z') {
    aug_length = c.uleb128();
    if (!c.ok) return false;
  }
  // Of the augmentation characters understood, only "L" puts data in FDEs.
  if (cie->lsda_encoding != DW_EH_PE_omit) {
    ps.rels.skip_before(c.offset());
    if (cie->can_make_lsda_relative && ps.rels.at(c.offset())) cie->cie_inf->u.cie.make_lsda_relative = 1;
    const std::size_t lsda_offset = c.offset() - start;
    if (lsda_offset > 0xff) return false;  // it would not fit its 8-bit field
    this_inf->lsda_offset = static_cast<unsigned int>(lsda_offset);
    if (cie->augmentation[0] != 'z') aug_length = c.left();
  }
  if (aug_length > c.left() || !c.skip(static_cast<std::size_t>(aug_length))) return false;
  *insns = c.offset();
  c.p = c.end;
  // The relocations of an FDE of discarded code are often cleared, some
  // of them only: they are stepped over unchecked.
  ps.rels.skip_before(c.offset());
  return true;
}

// The offsets of the DW_CFA_set_loc operands of an FDE, from its initial
// location.
bool record_set_locs(parse_state &ps, eh_cie_fde *this_inf, kix_cursor c, unsigned int count,
                     unsigned int width) {
  auto *set_loc = static_cast<unsigned int *>(kix_alloc2(ps.akix, count + 1, sizeof(unsigned int)));
  if (set_loc == nullptr) return false;
  set_loc[0] = count;
  const std::size_t start = this_inf->offset + 8;
  unsigned int n = 0;
  while (!c.at_end()) {
    if (*c.p == DW_CFA_set_loc && n < count) set_loc[++n] = static_cast<unsigned int>(c.offset() + 1 - start);
    if (!skip_cfa_op(c, width)) return false;
  }
  this_inf->set_loc = set_loc;
  return true;
}

// One entry at the cursor's position; false when the section cannot be
// parsed.  *DONE is set by the terminator.
bool parse_entry(parse_state &ps, kix_cursor &c, bool *done) {
  eh_cie_fde *this_inf = &ps.sec_info->entry[ps.sec_info->count];
  const std::size_t entry_start = c.offset();
  const std::uint32_t length = c.get32();
  if (!c.ok || length == 0xffffffff) return false;
  this_inf->offset = static_cast<unsigned int>(entry_start);
  this_inf->size = 4 + length;
  this_inf->reloc_index = ps.rels.index();

  if (length == 0) {
    // A terminator ends the section.
    if (!c.at_end() || !ps.rels.none_before(c.offset())) return false;
    ps.sec_info->count++;
    *done = true;
    return true;
  }
  if (length < 4 || length > c.left()) return false;
  const std::size_t entry_end = entry_start + 4 + length;
  kix_cursor e = entry_cursor(ps.buf, c.offset(), entry_end, ps.big);
  const std::uint32_t id = e.get32();
  c.p = ps.buf + entry_end;

  struct cie *cie = nullptr;
  std::size_t insns = 0;
  if (id == 0) {
    if (!parse_cie(ps, e, this_inf, length, &insns)) return false;
    cie = &ps.cies[ps.cie_count - 1];
  } else if (!parse_fde(ps, e, this_inf, id, &cie, &insns)) {
    return false;
  }

  // Trailing padding is not copied: the entry ends after its last real
  // instruction.
  const unsigned int width = get_DW_EH_PE_width(cie->fde_encoding, ps.ptr_size);
  unsigned int set_loc_count = 0;
  kix_cursor code = entry_cursor(ps.buf, insns, entry_end, ps.big);
  const std::size_t insns_end = skip_non_nops(code, width, &set_loc_count);
  if (insns_end == 0 || (set_loc_count != 0 && this_inf->cie)) return false;
  const std::size_t padding = entry_end - insns_end;
  this_inf->size -= static_cast<unsigned int>(padding);
  if (padding != 0 && this_inf->cie) {
    cie->length -= static_cast<unsigned int>(padding);
    if (cie->initial_insn_length != 0) cie->initial_insn_length -= static_cast<unsigned char>(padding);
  }
  if (set_loc_count != 0 && ((cie->fde_encoding & 0x70) == DW_EH_PE_pcrel || this_inf->make_relative) &&
      !record_set_locs(ps, this_inf, code, set_loc_count, width))
    return false;

  this_inf->removed = 1;
  this_inf->fde_encoding = cie->fde_encoding;
  this_inf->lsda_encoding = cie->lsda_encoding;
  ps.sec_info->count++;
  return true;
}

// Takes back what a failed parse put on the code sections' FDE lists.
void unlink_fdes(parse_state &ps) {
  for (auto it = ps.fde_targets.rbegin(); it != ps.fde_targets.rend(); ++it) {
    auto *head = static_cast<eh_cie_fde *>(elf_section_data(*it)->fde_list);
    if (head != nullptr) elf_section_data(*it)->fde_list = head->u.fde.next_for_section;
  }
}

// The pool holds the record, its CIEs and the set_loc arrays; nothing of
// them needs freeing when the parse fails.
bool parse_section(parse_state &ps) {
  // The pass below walks entry by entry; the counting pass gives the room.
  unsigned int num_entries = 0, num_cies = 0;
  if (!count_entries(ps, &num_entries, &num_cies)) return false;

  const kix_size_type record_size =
      sizeof(eh_frame_sec_info) + static_cast<kix_size_type>(num_entries) * sizeof(eh_cie_fde);
  ps.sec_info = static_cast<eh_frame_sec_info *>(kix_zalloc(ps.akix, record_size));
  if (ps.sec_info == nullptr) return false;
  ps.cies = static_cast<struct cie *>(kix_zalloc2(ps.akix, num_cies ? num_cies : 1, sizeof(struct cie)));
  if (ps.cies == nullptr) return false;
  ps.num_cies = num_cies;

  kix_cursor c(ps.buf, ps.size, ps.big);
  bool done = false;
  while (!done && !c.at_end()) {
    if (ps.sec_info->count >= num_entries) return false;
    if (!parse_entry(ps, c, &done)) return false;
  }
  KIX_ASSERT(ps.sec_info->count == num_entries);
  KIX_ASSERT(ps.cie_count == num_cies);
  return true;
}

}  // namespace

unsigned int get_DW_EH_PE_width(int encoding, unsigned int ptr_size) {
  // Both bits of 0x60 set: no width, whatever the low bits say.
  if ((encoding & 0x60) == 0x60) return 0;
  switch (encoding & 7) {
    case DW_EH_PE_udata2:
      return 2;
    case DW_EH_PE_udata4:
      return 4;
    case DW_EH_PE_udata8:
      return 8;
    case DW_EH_PE_absptr:
      return ptr_size;
    default:
      return 0;
  }
}

void _kix_elf_begin_eh_frame_parsing(kix_link_info *info) {
  elf_hash_table(info)->eh_info.merge_cies = !info->relocatable;
}

void _kix_elf_end_eh_frame_parsing(kix_link_info *info) {
  elf_hash_table(info)->eh_info.parsed_eh_frames = true;
}

void _kix_elf_parse_eh_frame(kix *akix, kix_link_info *info, asection *sec, elf_reloc_cookie *cookie) {
  eh_frame_hdr_info *hdr = &elf_hash_table(info)->eh_info;
  if (hdr->parsed_eh_frames || sec->size == 0 || sec->sec_info_type != SEC_INFO_TYPE_NONE ||
      (sec->output_section != nullptr && kix_is_abs_section(sec->output_section)))
    return;

  kix_byte *raw = nullptr;
  const bool read = kix_malloc_and_get_section(akix, sec, &raw);
  kix_unique_ptr<kix_byte> contents(raw);

  parse_state ps{};
  ps.akix = akix;
  ps.info = info;
  ps.sec = sec;
  ps.hdr = hdr;
  ps.buf = contents.get();
  ps.size = static_cast<std::size_t>(sec->size);
  ps.big = akix->xvec->byteorder == KIX_ENDIAN_BIG;
  ps.rels.cookie = cookie;

  if (read && ps.buf != nullptr) {
    // A lone zero word: an empty table, nothing to edit.
    if (ps.size >= 4 && word_at(ps, 0) == 0 && cookie->rel == cookie->relend) return;
    const elf_backend_data *bed = get_elf_backend_data(akix);
    ps.ptr_size = bed->elf_backend_eh_frame_address_size != nullptr
                      ? bed->elf_backend_eh_frame_address_size(akix, sec)
                      : _kix_elf_eh_frame_address_size(akix, sec);
    if (sec->size == static_cast<std::uint32_t>(sec->size) && ps.ptr_size != 0 && parse_section(ps)) {
      elf_section_data(sec)->sec_info = ps.sec_info;
      sec->sec_info_type = SEC_INFO_TYPE_EH_FRAME;
      ps.sec_info->cies = hdr->merge_cies ? ps.cies : nullptr;
      return;
    }
  }

  unlink_fdes(ps);
  if (info->callbacks != nullptr && info->callbacks->einfo != nullptr)
    info->callbacks->einfo(_("%P: error in %B(%A); no .eh_frame_hdr table will be created.\n"), akix, sec);
  hdr->table = false;
}

namespace {

// Marks what the relocations of one entry refer to.
bool mark_entry(kix_link_info *info, asection *eh_frame, const eh_cie_fde *ent,
                elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie) {
  if (cookie->rels == nullptr || ent->reloc_index >= static_cast<std::size_t>(cookie->relend - cookie->rels))
    return true;
  cookie->rel = cookie->rels + ent->reloc_index;
  const kix_vma end = static_cast<kix_vma>(ent->offset) + ent->size;
  if (cookie->rel->r_info == 0 || cookie->rel->r_offset < ent->offset || cookie->rel->r_offset >= end)
    return true;
  for (; cookie->rel < cookie->relend && cookie->rel->r_offset < end; cookie->rel++)
    if (!_kix_elf_gc_mark_reloc(info, eh_frame, gc_mark_hook, cookie)) return false;
  return true;
}

}  // namespace

kix_boolean _kix_elf_gc_mark_fdes(kix_link_info *info, asection *sec, asection *eh_frame,
                                  elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie) {
  for (auto *fde = static_cast<eh_cie_fde *>(elf_section_data(sec)->fde_list); fde != nullptr;
       fde = fde->u.fde.next_for_section) {
    if (!mark_entry(info, eh_frame, fde, gc_mark_hook, cookie)) return false;
    // Until the CIEs are merged every FDE's CIE is in the same section,
    // so the same cookie serves.
    eh_cie_fde *cie = fde->u.fde.cie_inf;
    if (cie != nullptr && !cie->u.cie.gc_mark) {
      cie->u.cie.gc_mark = 1;
      if (!mark_entry(info, eh_frame, cie, gc_mark_hook, cookie)) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The merge key of CIEs.

unsigned int cie_compute_hash(struct cie *c) {
  hashval_t h = 0;
  h = iterative_hash_object(c->length, h);
  h = iterative_hash_object(c->version, h);
  h = iterative_hash(c->augmentation, std::strlen(c->augmentation) + 1, h);
  h = iterative_hash_object(c->code_align, h);
  h = iterative_hash_object(c->data_align, h);
  h = iterative_hash_object(c->ra_column, h);
  h = iterative_hash_object(c->augmentation_size, h);
  h = iterative_hash_object(c->personality, h);
  // Four bytes of the output section's identity are enough to spread them.
  const auto output_sec = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c->output_sec));
  h = iterative_hash_object(output_sec, h);
  h = iterative_hash_object(c->per_encoding, h);
  h = iterative_hash_object(c->lsda_encoding, h);
  h = iterative_hash_object(c->fde_encoding, h);
  h = iterative_hash_object(c->initial_insn_length, h);
  h = iterative_hash(c->initial_instructions, c->initial_insn_length, h);
  c->hash = h;
  return h;
}

hashval_t cie_hash(const void *e) {
  return static_cast<const struct cie *>(e)->hash;
}

int cie_eq(const void *e1, const void *e2) {
  const auto *c1 = static_cast<const struct cie *>(e1);
  const auto *c2 = static_cast<const struct cie *>(e2);
  // The old format's CIEs each carry a private exception-table pointer.
  return c1->hash == c2->hash && c1->length == c2->length && c1->version == c2->version &&
         c1->local_personality == c2->local_personality &&
         std::strcmp(c1->augmentation, c2->augmentation) == 0 && std::strcmp(c1->augmentation, "eh") != 0 &&
         c1->code_align == c2->code_align && c1->data_align == c2->data_align &&
         c1->ra_column == c2->ra_column && c1->augmentation_size == c2->augmentation_size &&
         std::memcmp(&c1->personality, &c2->personality, sizeof c1->personality) == 0 &&
         c1->output_sec == c2->output_sec && c1->per_encoding == c2->per_encoding &&
         c1->lsda_encoding == c2->lsda_encoding && c1->fde_encoding == c2->fde_encoding &&
         c1->initial_insn_length == c2->initial_insn_length &&
         std::memcmp(c1->initial_instructions, c2->initial_instructions, c1->initial_insn_length) == 0;
}
