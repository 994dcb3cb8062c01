// What the 32- and 64-bit MIPS back ends share about relocations: the
// shuffles of MIPS16 and microMIPS fields, the special functions of the
// howto tables (the generic one, HI16/LO16 pairing, GOT16, the GP-relative
// kinds and the GP search), the REL addend helpers of the link, and the
// relocated section contents that the debug readers ask for.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "elfxx-mips-howtos.h"
#include "kixlink.h"

namespace {

// ---------------------------------------------------------------------------
// Places.

kix_size_type section_limit(kix *akix, const asection *sec) {
  const kix_size_type size =
      akix->direction != write_direction && sec->rawsize != 0 ? sec->rawsize : sec->size;
  return size / kix_octets_per_byte(akix);
}

// The relocation's own range test: the place may be at the limit, not past.
bool address_in_range(kix *akix, const asection *sec, kix_size_type address) {
  return address <= section_limit(akix, sec);
}

// Whether BYTES octets at ADDRESS lie inside the section, done without
// products that could wrap: a damaged file's address can be anything.
bool field_fits(kix *akix, const asection *sec, kix_size_type address, unsigned int bytes) {
  const kix_size_type limit = section_limit(akix, sec);
  if (address > limit) return false;
  const kix_size_type opb = kix_octets_per_byte(akix);
  const kix_size_type room = limit - address;
  if (room > ~static_cast<kix_size_type>(0) / opb) return true;
  return bytes <= room * opb;
}

// Octets a relocation touches: its field, or the whole instruction when
// the field is stored as two halves.
unsigned int touched_octets(const reloc_howto_type *howto) {
  const unsigned int field = _kix_reloc_field_octets(howto->size);
  if (_kix_mips_elf_reloc_shuffled_p(howto->type) && field < 4) return 4;
  return field;
}

kix_byte *place(kix *akix, void *data, kix_size_type address) {
  return static_cast<kix_byte *>(data) + address * kix_octets_per_byte(akix);
}

kix_vma output_vma(const asection *sec) {
  return sec->output_section ? sec->output_section->vma : 0;
}

bool is_section_symbol(const asymbol *symbol) {
  return (symbol->flags & KIX_SYM_SECTION_SYM) != 0;
}

// A local symbol other than a section's own: in a relocatable pass its
// GP-relative relocations cannot be carried as they are.
bool local_non_section(const asymbol *symbol) {
  return (symbol->flags & KIX_SYM_LOCAL) != 0 && !is_section_symbol(symbol);
}

// Adds VAL into the field at ADDRESS with the engine's arithmetic.  A field
// that changes no bits and holds no addend needs no bytes: its status is
// worked out on a blank field, so that such a relocation at the very end of
// a section is not taken for one past it.
kix_reloc_status_type relocate_field(kix *akix, const reloc_howto_type *howto, kix_vma val, void *data,
                                     asection *sec, kix_size_type address, unsigned int bytes) {
  if (field_fits(akix, sec, address, bytes))
    return _kix_relocate_contents(howto, akix, val, place(akix, data, address));
  const unsigned int octets = _kix_reloc_field_octets(howto->size);
  if (howto->dst_mask == 0 && howto->src_mask == 0 && octets >= 1 && octets <= 8) {
    kix_byte blank[8] = {};
    return _kix_relocate_contents(howto, akix, val, blank);
  }
  return kix_reloc_outofrange;
}

// The same with the field unshuffled around the arithmetic.
kix_reloc_status_type relocate_shuffled_field(kix *akix, const reloc_howto_type *howto, kix_vma val,
                                              void *data, asection *sec, kix_size_type address) {
  const unsigned int bytes = touched_octets(howto);
  if (!field_fits(akix, sec, address, bytes))
    return relocate_field(akix, howto, val, data, sec, address, bytes);
  kix_byte *location = place(akix, data, address);
  _kix_mips_elf_reloc_unshuffle(akix, static_cast<int>(howto->type), false, location);
  const kix_reloc_status_type status = _kix_relocate_contents(howto, akix, val, location);
  _kix_mips_elf_reloc_shuffle(akix, static_cast<int>(howto->type), false, location);
  return status;
}

// ---------------------------------------------------------------------------
// Deferred HI16 relocations, newest first.

struct mips_hi16 {
  mips_hi16 *next;
  kix_byte *data;
  asection *input_section;
  arelent rel;
};

mips_hi16 *mips_hi16_list;

// The HI16 kind a GOT16 kind turns into when it is paired like one.
int hi16_for_got16(unsigned int type) {
  switch (type) {
    case R_MIPS_GOT16:
      return R_MIPS_HI16;
    case R_MIPS16_GOT16:
      return R_MIPS16_HI16;
    case R_MICROMIPS_GOT16:
      return R_MICROMIPS_HI16;
    default:
      return -1;
  }
}

}  // namespace

// ===========================================================================
// Shuffles.

kix_boolean _kix_mips_elf_reloc_shuffled_p(unsigned int r_type) {
  if (r_type >= R_MIPS16_min && r_type < R_MIPS16_max) return true;
  if (r_type >= R_MICROMIPS_min && r_type < R_MICROMIPS_max)
    return r_type != R_MICROMIPS_PC7_S1 && r_type != R_MICROMIPS_PC10_S1;
  return false;
}

namespace {

enum class layout { halves, jal, extended };

layout layout_of(int r_type, kix_boolean jal_shuffle) {
  if (r_type >= static_cast<int>(R_MICROMIPS_min)) return layout::halves;
  if (r_type == R_MIPS16_26) return jal_shuffle ? layout::jal : layout::halves;
  return layout::extended;
}

}  // namespace

void _kix_mips_elf_reloc_unshuffle(kix *akix, int r_type, kix_boolean jal_shuffle, kix_byte *data) {
  if (r_type < 0 || !_kix_mips_elf_reloc_shuffled_p(static_cast<unsigned int>(r_type))) return;
  const kix_target *t = akix->xvec;
  const kix_vma first = t->kix_getx16(data);
  const kix_vma second = t->kix_getx16(data + 2);
  kix_vma x = 0;
  switch (layout_of(r_type, jal_shuffle)) {
    case layout::halves:
      x = first << 16 | second;
      break;
    case layout::jal:
      x = (first & 0xfc00) << 16 | (first & 0x3e0) << 11 | (first & 0x1f) << 21 | second;
      break;
    case layout::extended:
      // The extend word carries the high bits of the immediate.
      x = (first & 0xf800) << 16 | (second & 0xffe0) << 11 | (first & 0x1f) << 11 | (first & 0x7e0) |
          (second & 0x1f);
      break;
  }
  t->kix_putx32(x, data);
}

void _kix_mips_elf_reloc_shuffle(kix *akix, int r_type, kix_boolean jal_shuffle, kix_byte *data) {
  if (r_type < 0 || !_kix_mips_elf_reloc_shuffled_p(static_cast<unsigned int>(r_type))) return;
  const kix_target *t = akix->xvec;
  const kix_vma x = t->kix_getx32(data);
  kix_vma first = 0;
  kix_vma second = 0;
  switch (layout_of(r_type, jal_shuffle)) {
    case layout::halves:
      first = x >> 16;
      second = x & 0xffff;
      break;
    case layout::jal:
      first = ((x >> 16) & 0xfc00) | ((x >> 16) & 0x1f) << 5 | ((x >> 21) & 0x1f);
      second = x & 0xffff;
      break;
    case layout::extended:
      first = ((x >> 16) & 0xf800) | ((x >> 11) & 0x1f) | (x & 0x7e0);
      second = ((x >> 11) & 0xffe0) | (x & 0x1f);
      break;
  }
  t->kix_putx16(first, data);
  t->kix_putx16(second, data + 2);
}

// ===========================================================================
// The generic function, HI16, LO16 and GOT16.

kix_reloc_status_type _kix_mips_elf_generic_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol,
                                                  void *data, asection *input_section, kix *output_kix,
                                                  char **) {
  const bool relocatable = output_kix != nullptr;
  const reloc_howto_type *howto = reloc_entry->howto;
  if (!address_in_range(akix, input_section, reloc_entry->address)) return kix_reloc_outofrange;

  kix_vma val = 0;
  if (!relocatable || is_section_symbol(symbol))
    val += output_vma(symbol->section) + symbol->section->output_offset;
  if (!relocatable) {
    val += symbol->value;
    if (howto->pc_relative)
      val -= output_vma(input_section) + input_section->output_offset + reloc_entry->address;
  }

  if (relocatable && !howto->partial_inplace) {
    reloc_entry->addend += val;
  } else {
    val += reloc_entry->addend;
    const kix_reloc_status_type status =
        relocate_shuffled_field(akix, howto, val, data, input_section, reloc_entry->address);
    if (status != kix_reloc_ok) return status;
  }

  if (relocatable) reloc_entry->address += input_section->output_offset;
  return kix_reloc_ok;
}

kix_reloc_status_type _kix_mips_elf_hi16_reloc(kix *akix, arelent *reloc_entry, asymbol *, void *data,
                                               asection *input_section, kix *output_kix, char **) {
  if (!address_in_range(akix, input_section, reloc_entry->address)) return kix_reloc_outofrange;
  auto *n = static_cast<mips_hi16 *>(kix_malloc(sizeof(mips_hi16)));
  if (!n) return kix_reloc_outofrange;
  n->next = mips_hi16_list;
  n->data = static_cast<kix_byte *>(data);
  n->input_section = input_section;
  n->rel = *reloc_entry;
  mips_hi16_list = n;
  if (output_kix) reloc_entry->address += input_section->output_offset;
  // The field changes when the matching LO16 arrives.
  return kix_reloc_ok;
}

kix_reloc_status_type _kix_mips_elf_got16_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                                asection *input_section, kix *output_kix,
                                                char **error_message) {
  // A local symbol's GOT16 carries the high half of a page address, paired
  // with a LO16 like a HI16.
  const bool global = (symbol->flags & (KIX_SYM_GLOBAL | KIX_SYM_WEAK)) != 0;
  if (!global && !kix_is_und_section(symbol->section) && !kix_is_com_section(symbol->section))
    return _kix_mips_elf_hi16_reloc(akix, reloc_entry, symbol, data, input_section, output_kix,
                                    error_message);
  return _kix_mips_elf_generic_reloc(akix, reloc_entry, symbol, data, input_section, output_kix,
                                     error_message);
}

kix_reloc_status_type _kix_mips_elf_lo16_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                               asection *input_section, kix *output_kix,
                                               char **error_message) {
  if (!address_in_range(akix, input_section, reloc_entry->address)) return kix_reloc_outofrange;
  // The instruction is read whole; one that runs past the section is not.
  if (!field_fits(akix, input_section, reloc_entry->address, 4)) return kix_reloc_outofrange;
  kix_byte *location = place(akix, data, reloc_entry->address);
  const int type = static_cast<int>(reloc_entry->howto->type);
  _kix_mips_elf_reloc_unshuffle(akix, type, false, location);
  const kix_vma vallo = akix->xvec->kix_getx32(location) & 0xffff;
  _kix_mips_elf_reloc_shuffle(akix, type, false, location);

  const elf_backend_data *bed = get_elf_backend_data(akix);
  while (mips_hi16_list) {
    mips_hi16 *hi = mips_hi16_list;
    const int hi16 = hi16_for_got16(hi->rel.howto->type);
    if (hi16 >= 0 && bed->elf_backend_mips_rtype_to_howto)
      hi->rel.howto = bed->elf_backend_mips_rtype_to_howto(static_cast<unsigned int>(hi16), false);
    // The bias turns a carry or borrow of the signed low half into +1 or -1
    // of the high half.
    hi->rel.addend += (vallo + 0x8000) & 0xffff;
    asymbol *hisym = hi->rel.sym_ptr_ptr && *hi->rel.sym_ptr_ptr && (*hi->rel.sym_ptr_ptr)->section
                         ? *hi->rel.sym_ptr_ptr
                         : symbol;
    const kix_reloc_status_type ret = _kix_mips_elf_generic_reloc(
        akix, &hi->rel, hisym, hi->data, hi->input_section, output_kix, error_message);
    if (ret != kix_reloc_ok) return ret;
    mips_hi16_list = hi->next;
    std::free(hi);
  }
  return _kix_mips_elf_generic_reloc(akix, reloc_entry, symbol, data, input_section, output_kix,
                                     error_message);
}

void _kix_mips_elf_free_hi16_list(void) {
  while (mips_hi16_list) {
    mips_hi16 *hi = mips_hi16_list;
    mips_hi16_list = hi->next;
    std::free(hi);
  }
}

// ===========================================================================
// GP-relative relocations.

kix_reloc_status_type mips_elf_final_gp(kix *output_kix, asymbol *symbol, kix_boolean relocatable,
                                        char **error_message, kix_vma *pgp) {
  if (!relocatable && kix_is_und_section(symbol->section)) {
    *pgp = 0;
    return kix_reloc_undefined;
  }
  *pgp = _kix_get_gp_value(output_kix);
  if (*pgp != 0) return kix_reloc_ok;
  if (relocatable) {
    if (is_section_symbol(symbol)) {
      *pgp = output_vma(symbol->section);
      if (output_kix) _kix_set_gp_value(output_kix, *pgp);
    }
    return kix_reloc_ok;
  }
  const unsigned int count = output_kix ? output_kix->symcount : 0;
  asymbol **sym = output_kix ? output_kix->outsymbols : nullptr;
  for (unsigned int i = 0; sym && i < count; i++) {
    const asymbol *s = sym[i];
    if (!s || !s->name || std::strcmp(s->name, "_gp") != 0) continue;
    *pgp = s->value + (s->section ? s->section->vma : 0);
    _kix_set_gp_value(output_kix, *pgp);
    return kix_reloc_ok;
  }
  // Stored so that the message comes once.
  *pgp = 4;
  if (output_kix) _kix_set_gp_value(output_kix, *pgp);
  *error_message = const_cast<char *>(_("GP relative relocation when _gp not defined"));
  return kix_reloc_dangerous;
}

kix_reloc_status_type mips_elf64_final_gp(kix *output_kix, asymbol *symbol, kix_boolean relocatable,
                                          char **error_message, kix_vma *pgp) {
  return mips_elf_final_gp(output_kix, symbol, relocatable, error_message, pgp);
}

kix_reloc_status_type _kix_mips_elf_gprel16_with_gp(kix *akix, asymbol *symbol, arelent *reloc_entry,
                                                    asection *input_section, kix_boolean relocatable,
                                                    void *data, kix_vma gp) {
  kix_vma relocation = kix_is_com_section(symbol->section) ? 0 : symbol->value;
  relocation += output_vma(symbol->section) + symbol->section->output_offset;
  if (!address_in_range(akix, input_section, reloc_entry->address)) return kix_reloc_outofrange;

  kix_vma val = reloc_entry->addend;
  if (!relocatable || is_section_symbol(symbol)) val += relocation - gp;

  const reloc_howto_type *howto = reloc_entry->howto;
  if (howto->partial_inplace) {
    const kix_reloc_status_type status = relocate_field(
        akix, howto, val, data, input_section, reloc_entry->address, _kix_reloc_field_octets(howto->size));
    if (status != kix_reloc_ok) return status;
  } else {
    reloc_entry->addend = val;
  }

  if (relocatable) reloc_entry->address += input_section->output_offset;
  return kix_reloc_ok;
}

namespace {

// Which descriptor's GP a GP-relative relocation means: the output's in a
// relocatable pass, else that of the descriptor the symbol's section is
// placed in.  The library's own sections (absolute, undefined, commons)
// belong to no descriptor; their symbols mean the input's GP.
struct gp_pass {
  kix *gp_kix;
  bool relocatable;
};

gp_pass gp_pass_of(kix *akix, asymbol *symbol, kix *output_kix) {
  if (output_kix) return {output_kix, true};
  const asection *os = symbol->section->output_section;
  return {os && os->owner ? os->owner : akix, false};
}

bool is_literal_type(unsigned int type) {
  return type == R_MIPS_LITERAL || type == R_MICROMIPS_LITERAL;
}

kix_reloc_status_type literal_for_external(char **error_message) {
  *error_message = const_cast<char *>(_("literal relocation occurs for an external symbol"));
  return kix_reloc_outofrange;
}

// The core with the field unshuffled around it; the shuffle back uses the
// jump layout exactly when the pass is final.
kix_reloc_status_type gprel16_unshuffled(kix *akix, asymbol *symbol, arelent *reloc_entry,
                                         asection *input_section, bool relocatable, void *data, kix_vma gp) {
  const reloc_howto_type *howto = reloc_entry->howto;
  if (!_kix_mips_elf_reloc_shuffled_p(howto->type))
    return _kix_mips_elf_gprel16_with_gp(akix, symbol, reloc_entry, input_section, relocatable, data, gp);
  if (!address_in_range(akix, input_section, reloc_entry->address)) return kix_reloc_outofrange;
  if (!field_fits(akix, input_section, reloc_entry->address, 4)) return kix_reloc_outofrange;
  kix_byte *location = place(akix, data, reloc_entry->address);
  const int type = static_cast<int>(howto->type);
  _kix_mips_elf_reloc_unshuffle(akix, type, false, location);
  const kix_reloc_status_type ret =
      _kix_mips_elf_gprel16_with_gp(akix, symbol, reloc_entry, input_section, relocatable, data, gp);
  _kix_mips_elf_reloc_shuffle(akix, type, !relocatable, location);
  return ret;
}

// The GP search and the core, as the 16-bit functions share them.
kix_reloc_status_type gprel16_common(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                     asection *input_section, kix *output_kix, char **error_message,
                                     bool shuffled) {
  const gp_pass pass = gp_pass_of(akix, symbol, output_kix);
  kix_vma gp = 0;
  const kix_reloc_status_type ret =
      mips_elf_final_gp(pass.gp_kix, symbol, pass.relocatable, error_message, &gp);
  if (ret != kix_reloc_ok) return ret;
  if (shuffled)
    return gprel16_unshuffled(akix, symbol, reloc_entry, input_section, pass.relocatable, data, gp);
  return _kix_mips_elf_gprel16_with_gp(akix, symbol, reloc_entry, input_section, pass.relocatable, data, gp);
}

// A relocatable pass leaves a local symbol's relocation to the final one.
bool carried_as_is(arelent *reloc_entry, asymbol *symbol, asection *input_section, kix *output_kix) {
  if (!output_kix || !local_non_section(symbol)) return false;
  reloc_entry->address += input_section->output_offset;
  return true;
}

kix_reloc_status_type gprel32_common(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                     asection *input_section, kix *output_kix, char **error_message) {
  if (output_kix && local_non_section(symbol)) {
    *error_message = const_cast<char *>(_("32bits gp relative relocation occurs for an external symbol"));
    return kix_reloc_outofrange;
  }
  const gp_pass pass = gp_pass_of(akix, symbol, output_kix);
  kix_vma gp = 0;
  const kix_reloc_status_type ret =
      mips_elf_final_gp(pass.gp_kix, symbol, pass.relocatable, error_message, &gp);
  if (ret != kix_reloc_ok) return ret;

  kix_vma relocation = kix_is_com_section(symbol->section) ? 0 : symbol->value;
  relocation += output_vma(symbol->section) + symbol->section->output_offset;
  if (!address_in_range(akix, input_section, reloc_entry->address)) return kix_reloc_outofrange;

  const reloc_howto_type *howto = reloc_entry->howto;
  kix_byte *location = nullptr;
  if (howto->partial_inplace) {
    if (!field_fits(akix, input_section, reloc_entry->address, 4)) return kix_reloc_outofrange;
    location = place(akix, data, reloc_entry->address);
  }
  kix_vma val = reloc_entry->addend;
  if (location) val += akix->xvec->kix_getx32(location);
  if (!pass.relocatable || is_section_symbol(symbol)) val += relocation - gp;
  if (location)
    akix->xvec->kix_putx32(val, location);
  else
    reloc_entry->addend = val;

  if (pass.relocatable) reloc_entry->address += input_section->output_offset;
  return kix_reloc_ok;
}

}  // namespace

kix_reloc_status_type _kix_mips_elf32_gprel16_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol,
                                                    void *data, asection *input_section, kix *output_kix,
                                                    char **error_message) {
  if (is_literal_type(reloc_entry->howto->type) && output_kix && local_non_section(symbol))
    return literal_for_external(error_message);
  return gprel16_common(akix, reloc_entry, symbol, data, input_section, output_kix, error_message, true);
}

kix_reloc_status_type mips16_gprel_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                         asection *input_section, kix *output_kix, char **error_message) {
  if (carried_as_is(reloc_entry, symbol, input_section, output_kix)) return kix_reloc_ok;
  return gprel16_common(akix, reloc_entry, symbol, data, input_section, output_kix, error_message, true);
}

kix_reloc_status_type mips_elf64_gprel16_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                               asection *input_section, kix *output_kix,
                                               char **error_message) {
  if (carried_as_is(reloc_entry, symbol, input_section, output_kix)) return kix_reloc_ok;
  return gprel16_common(akix, reloc_entry, symbol, data, input_section, output_kix, error_message, false);
}

kix_reloc_status_type mips_elf64_literal_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                               asection *input_section, kix *output_kix,
                                               char **error_message) {
  if (output_kix && local_non_section(symbol)) return literal_for_external(error_message);
  return gprel16_common(akix, reloc_entry, symbol, data, input_section, output_kix, error_message, false);
}

kix_reloc_status_type mips_elf_gprel32_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                             asection *input_section, kix *output_kix, char **error_message) {
  return gprel32_common(akix, reloc_entry, symbol, data, input_section, output_kix, error_message);
}

kix_reloc_status_type mips_elf64_gprel32_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                               asection *input_section, kix *output_kix,
                                               char **error_message) {
  return gprel32_common(akix, reloc_entry, symbol, data, input_section, output_kix, error_message);
}

// ===========================================================================
// R_MIPS_64 in 32-bit objects and R_MIPS_SHIFT6.

kix_reloc_status_type mips32_64bit_reloc(kix *akix, arelent *reloc_entry, asymbol *, void *data,
                                         asection *input_section, kix *output_kix, char **error_message) {
  // Both words are written; a field that does not lie whole inside the
  // section is not touched at all.
  if (!field_fits(akix, input_section, reloc_entry->address, 8)) return kix_reloc_outofrange;
  const bool big = akix->xvec->byteorder == KIX_ENDIAN_BIG;
  arelent reloc32 = *reloc_entry;
  if (big) reloc32.address += 4;
  const kix_size_type low = reloc32.address;
  reloc32.howto = mips_elf32_rtype_to_howto(R_MIPS_32, false);
  const kix_reloc_status_type r =
      kix_perform_relocation(akix, &reloc32, data, input_section, output_kix, error_message);

  // The low word's sign fills the other word.
  const kix_vma val = (akix->xvec->kix_getx32(place(akix, data, low)) & 0x80000000) != 0 ? 0xffffffff : 0;
  const kix_size_type high = big ? reloc_entry->address : reloc_entry->address + 4;
  akix->xvec->kix_putx32(val, place(akix, data, high));
  return r;
}

kix_reloc_status_type mips_elf64_shift6_reloc(kix *akix, arelent *reloc_entry, asymbol *symbol, void *data,
                                              asection *input_section, kix *output_kix,
                                              char **error_message) {
  // Bit 5 of the shift amount sits at bit 2 of the instruction.
  if (reloc_entry->howto->partial_inplace)
    reloc_entry->addend = (reloc_entry->addend & 0x7c0) | ((reloc_entry->addend >> 11) & 1) << 2;
  return _kix_mips_elf_generic_reloc(akix, reloc_entry, symbol, data, input_section, output_kix,
                                     error_message);
}

// ===========================================================================
// REL addends for the link.

namespace {

kix_vma obtain_field(kix *akix, const reloc_howto_type *howto, const kix_byte *location) {
  return _kix_read_reloc_field(akix, _kix_reloc_field_octets(howto->size), location);
}

// The type and symbol halves of a host r_info in the layout of one class.
template <int Bits>
struct r_info_class;

template <>
struct r_info_class<32> {
  static unsigned int type(std::uint64_t info) { return static_cast<unsigned int>(elf32_r_type(info)); }
  static std::uint64_t sym(std::uint64_t info) { return elf32_r_sym(info); }
};

template <>
struct r_info_class<64> {
  static unsigned int type(std::uint64_t info) { return static_cast<unsigned int>(elf64_r_type(info)); }
  static std::uint64_t sym(std::uint64_t info) { return elf64_r_sym(info); }
};

// The first relocation from REL on (up to RELEND) of TYPE against the
// symbol of REL, or RELEND.
template <class R>
const Elf_Internal_Rela *find_partner(const Elf_Internal_Rela *rel, const Elf_Internal_Rela *relend,
                                      unsigned int type) {
  const std::uint64_t r_symndx = R::sym(rel->r_info);
  for (const Elf_Internal_Rela *p = rel; p < relend; p++)
    if (R::type(p->r_info) == type && R::sym(p->r_info) == r_symndx) return p;
  return relend;
}

unsigned int lo16_type_for(unsigned int r_type) {
  if (r_type >= R_MIPS16_min && r_type < R_MIPS16_max) return R_MIPS16_LO16;
  if (r_type >= R_MICROMIPS_min && r_type < R_MICROMIPS_max) return R_MICROMIPS_LO16;
  return R_MIPS_LO16;
}

}  // namespace

kix_vma _kix_mips_elf_sign_extend(kix_vma value, int bits) {
  if (bits <= 0 || bits >= 64) return value;
  const kix_vma sign = static_cast<kix_vma>(1) << (bits - 1);
  const kix_vma mask = (sign << 1) - 1;
  return ((value & mask) ^ sign) - sign;
}

// The callers (the link's relocation scan) have checked that the field
// lies inside CONTENTS.
kix_vma mips_elf_read_rel_addend(kix *akix, const Elf_Internal_Rela *rel, reloc_howto_type *howto,
                                 kix_byte *contents) {
  const int r_type = static_cast<int>(rel->r_info & 0xff);
  kix_byte *location = contents + rel->r_offset;
  _kix_mips_elf_reloc_unshuffle(akix, r_type, false, location);
  const kix_vma addend = obtain_field(akix, howto, location);
  _kix_mips_elf_reloc_shuffle(akix, r_type, false, location);
  return addend & howto->src_mask;
}

kix_boolean mips_elf_add_lo16_rel_addend(kix *akix, const Elf_Internal_Rela *rel,
                                         const Elf_Internal_Rela *relend, kix_byte *contents,
                                         kix_vma *addend) {
  unsigned int lo16_type = 0;
  const Elf_Internal_Rela *lo16 = mips_elf_with_class(akix, [&](auto bits) {
    using R = r_info_class<decltype(bits)::value>;
    lo16_type = lo16_type_for(R::type(rel->r_info));
    return find_partner<R>(rel, relend, lo16_type);
  });
  if (lo16 == relend) return false;

  reloc_howto_type *lo16_howto =
      get_elf_backend_data(akix)->elf_backend_mips_rtype_to_howto(lo16_type, false);
  kix_vma l = mips_elf_read_rel_addend(akix, lo16, lo16_howto, contents);
  l <<= lo16_howto->rightshift;
  l = _kix_mips_elf_sign_extend(l, 16);
  *addend = (*addend << 16) + l;
  return true;
}

// ===========================================================================
// Writing a relocated field for the link.

namespace {

void store_field(kix *akix, const reloc_howto_type *howto, kix_vma x, kix_byte *location) {
  if (!_kix_write_reloc_field(akix, _kix_reloc_field_octets(howto->size), x, location))
    _kix_abort(__FILE__, __LINE__, "mips_elf_perform_relocation");
}

// The jump kinds, the opcodes a jump of each may already have, and the
// jump-and-exchange opcode it gets when it crosses instruction sets.
struct jump_kind {
  unsigned int type;
  kix_vma jump, jalx;
};

constexpr jump_kind jump_kinds[] = {
    {R_MIPS_26, 0x3, 0x1d},
    {R_MIPS16_26, 0x6, 0x7},
    {R_MICROMIPS_26_S1, 0x3d, 0x3c},
};

const jump_kind *jump_kind_of(unsigned int type) {
  for (const jump_kind &k : jump_kinds)
    if (k.type == type) return &k;
  return nullptr;
}

constexpr kix_vma jr_t9 = 0x03200008;
constexpr kix_vma jalr_t9 = 0x0320f809;
constexpr kix_vma jal_opcode = 0x3;                    // the major opcode of "jal"
constexpr kix_vma b_insn = 0x10000000;                 // "b" with a zero displacement
constexpr kix_vma bal_insn = 0x04110000;               // "bal" likewise
constexpr kix_signed_vma branch_reach_max = 0x1ffff;   // the 18-bit signed byte
constexpr kix_signed_vma branch_reach_min = -0x20000;  // displacement of a branch

// A call whose destination lies within a branch's reach becomes the
// branch: "jr $t9" a "b", any other a "bal".
kix_vma call_as_branch(kix *input_kix, asection *input_section, const Elf_Internal_Rela *relocation,
                       unsigned int r_type, kix_vma value, kix_vma x) {
  const bool jal_on_9000 = r_type == R_MIPS_26 && (x >> 26) == jal_opcode &&
                           (elf_elfheader(input_kix)->e_flags & EF_MIPS_MACH) == E_MIPS_MACH_9000;
  const bool jalr = r_type == R_MIPS_JALR && (x == jalr_t9 || x == jr_t9);
  if (!jal_on_9000 && !jalr) return x;
  const kix_vma addr = output_vma(input_section) + input_section->output_offset + relocation->r_offset + 4;
  const kix_vma dest = r_type == R_MIPS_26 ? (value << 2) | (addr & 0xf0000000) : value;
  const kix_signed_vma off = static_cast<kix_signed_vma>(dest - addr);
  if (off > branch_reach_max || off < branch_reach_min) return x;
  const kix_vma disp = (static_cast<kix_vma>(off) >> 2) & 0xffff;
  return x == jr_t9 ? b_insn | disp : bal_insn | disp;
}

}  // namespace

// The caller (the link's relocate_section) has checked that the field lies
// inside CONTENTS.
kix_boolean mips_elf_perform_relocation(kix_link_info *info, reloc_howto_type *howto,
                                        const Elf_Internal_Rela *relocation, kix_vma value, kix *input_kix,
                                        asection *input_section, kix_byte *contents,
                                        kix_boolean cross_mode_jump_p) {
  const unsigned int r_type = mips_elf_with_class(input_kix, [relocation](auto bits) {
    return r_info_class<decltype(bits)::value>::type(relocation->r_info);
  });
  kix_byte *location = contents + relocation->r_offset;
  _kix_mips_elf_reloc_unshuffle(input_kix, static_cast<int>(r_type), false, location);
  kix_vma x = obtain_field(input_kix, howto, location);
  x = (x & ~howto->dst_mask) | (value & howto->dst_mask);

  const jump_kind *jump = jump_kind_of(r_type);
  if (cross_mode_jump_p && jump) {
    const kix_vma opcode = (x >> 26) & 0x3f;
    if (opcode != jump->jump && opcode != jump->jalx) {
      (*_kix_error_handler)(_("%B: %A+0x%lx: Unsupported jump between ISA modes; consider recompiling with "
                              "interlinking enabled."),
                            input_kix, input_section, static_cast<unsigned long>(relocation->r_offset));
      kix_set_error(kix_error_bad_value);
      _kix_mips_elf_reloc_shuffle(input_kix, static_cast<int>(r_type), false, location);
      return false;
    }
    x = (x & 0x3ffffff) | jump->jalx << 26;
  } else if (!info->relocatable) {
    x = call_as_branch(input_kix, input_section, relocation, r_type, value, x);
  }

  store_field(input_kix, howto, x, location);
  _kix_mips_elf_reloc_shuffle(input_kix, static_cast<int>(r_type), !info->relocatable, location);
  return true;
}

// ===========================================================================
// Relocated section contents.

namespace {

// The "_gp" of the link, when the output is of another vector than the
// input (within one vector the GP search of each relocation serves).
bool link_gp(kix *output_kix, kix *input_kix, kix_link_info *info, kix_vma *gp) {
  if (output_kix->xvec == input_kix->xvec || !info->hash) return false;
  kix_link_hash_entry *h = kix_link_hash_lookup(info->hash, "_gp", false, false, false);
  // An alias chain is followed, but never round a loop.
  for (int steps = 0; h && steps < 1024; steps++) {
    switch (h->type) {
      case kix_link_hash_defined:
      case kix_link_hash_defweak:
        *gp = h->u.def.value;
        return true;
      case kix_link_hash_undefined:
      case kix_link_hash_undefweak:
      case kix_link_hash_common:
        return false;
      case kix_link_hash_indirect:
      case kix_link_hash_warning:
        h = h->u.i.link;
        break;
      case kix_link_hash_new:
      default:
        _kix_abort(__FILE__, __LINE__, "_kix_elf_mips_get_relocated_section_contents");
    }
  }
  return false;
}

// Applies one relocation of the pass.
kix_reloc_status_type apply_one(kix *output_kix, kix *input_kix, asection *input_section, arelent *reloc,
                                kix_byte *data, bool relocatable, bool gp_found, kix_vma gp, char **err) {
  if (gp_found && reloc->howto && reloc->howto->special_function == _kix_mips_elf32_gprel16_reloc)
    return gprel16_unshuffled(input_kix, *reloc->sym_ptr_ptr, reloc, input_section, relocatable, data, gp);
  return kix_perform_relocation(input_kix, reloc, data, input_section, relocatable ? output_kix : nullptr,
                                err);
}

// Tells the link driver about one status; false ends the pass.
bool report_status(kix_link_info *info, kix *output_kix, kix *input_kix, asection *input_section,
                   arelent *reloc, kix_reloc_status_type r, const char *err) {
  const kix_link_callbacks *cb = info->callbacks;
  const asymbol *sym = *reloc->sym_ptr_ptr;
  const char *name = sym && sym->name ? sym->name : "";
  switch (r) {
    case kix_reloc_ok:
      return true;
    case kix_reloc_undefined:
      return !cb || !cb->undefined_symbol ||
             cb->undefined_symbol(info, name, input_kix, input_section, reloc->address, true);
    case kix_reloc_dangerous:
      if (!err) KIX_FAIL();
      return !cb || !cb->reloc_dangerous ||
             cb->reloc_dangerous(info, err ? err : "", input_kix, input_section, reloc->address);
    case kix_reloc_overflow:
      return !cb || !cb->reloc_overflow ||
             cb->reloc_overflow(info, nullptr, name, reloc->howto->name, reloc->addend, input_kix,
                                input_section, reloc->address);
    case kix_reloc_outofrange:
      if (cb && cb->einfo)
        cb->einfo(_("%X%P: %B(%A): relocation \"%R\" goes out of range\n"), output_kix, input_section, reloc);
      return false;
    default:
      // The MIPS functions give no other status; the engine gives one only
      // for a relocation without a symbol, which the readers never make.
      KIX_FAIL();
      return false;
  }
}

}  // namespace

kix_byte *_kix_elf_mips_get_relocated_section_contents(kix *output_kix, kix_link_info *link_info,
                                                       kix_link_order *link_order, kix_byte *data,
                                                       kix_boolean relocatable, asymbol **symbols) {
  asection *input_section = link_order->u.indirect.section;
  kix *input_kix = input_section->owner;
  const long reloc_size = kix_get_reloc_upper_bound(input_kix, input_section);
  if (reloc_size < 0) return nullptr;
  const kix_unique_ptr<arelent *> reloc_vector(
      static_cast<arelent **>(kix_malloc(static_cast<kix_size_type>(reloc_size))));
  if (!reloc_vector && reloc_size != 0) return nullptr;

  // The full contents: a compressed debug section is read decompressed,
  // into the caller's buffer or into one this call owns until it returns it.
  kix_byte *const given = data;
  if (!kix_get_full_section_contents(input_kix, input_section, &data)) return nullptr;
  kix_unique_ptr<kix_byte> owned_data(given == nullptr ? data : nullptr);
  const long reloc_count =
      reloc_vector ? kix_canonicalize_reloc(input_kix, input_section, reloc_vector.get(), symbols) : 0;
  if (reloc_count < 0) return nullptr;
  if (data == nullptr) return nullptr;

  kix_vma gp = 0;
  const bool gp_found = reloc_count > 0 && link_gp(output_kix, input_kix, link_info, &gp);
  // HI16s wait for their LO16 only within this pass: the buffer they
  // point into belongs to the caller.
  _kix_mips_elf_free_hi16_list();
  bool failed = false;
  for (long i = 0; i < reloc_count && !failed; i++) {
    arelent *reloc = reloc_vector.get()[i];
    char *err = nullptr;
    const kix_reloc_status_type r =
        apply_one(output_kix, input_kix, input_section, reloc, data, relocatable, gp_found, gp, &err);
    if (relocatable) {
      asection *os = input_section->output_section;
      os->orelocation[os->reloc_count++] = reloc;
    }
    failed = !report_status(link_info, output_kix, input_kix, input_section, reloc, r, err);
  }
  _kix_mips_elf_free_hi16_list();
  if (failed) return nullptr;
  owned_data.release();
  return data;
}

// ===========================================================================
// Name lookup over the description tables.

namespace {

bool name_is(const reloc_howto_type &row, const char *name) {
  return row.name && strcasecmp(row.name, name) == 0;
}

}  // namespace

reloc_howto_type *mips_howtos::name_lookup(std::initializer_list<std::span<reloc_howto_type>> tables,
                                           std::initializer_list<reloc_howto_type *> singles,
                                           const char *name) {
  for (std::span<reloc_howto_type> rows : tables)
    for (reloc_howto_type &row : rows)
      if (name_is(row, name)) return &row;
  for (reloc_howto_type *row : singles)
    if (name_is(*row, name)) return row;
  return nullptr;
}
