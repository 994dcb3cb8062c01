// The relocation engine: applying one relocation to section contents,
// installing one into a relocatable output's contents, adding a value into
// a field with overflow checking, blanking the field of a discarded target,
// and the generic relocation codes with their names.
#include <array>
#include <cstring>

#include "libkix.h"

reloc_howto_type kix_howto_32 = {
    .type = 0,
    .rightshift = 0,
    .size = 2,
    .bitsize = 32,
    .pc_relative = false,
    .bitpos = 0,
    .complain_on_overflow = complain_overflow_dont,
    .special_function = nullptr,
    .name = "VRT32",
    .partial_inplace = false,
    .src_mask = 0xffffffff,
    .dst_mask = 0xffffffff,
    .pcrel_offset = true,
};

// Bytes of the field of a size code as the engine sees it; 0 for no field
// and for codes it does not know.  Unlike kix_get_reloc_size this never
// aborts: the callers turn an unknown code into a status of their own.
unsigned int _kix_reloc_field_octets(int size) {
  switch (size) {
    case 0:
      return 1;
    case 1:
    case -1:
      return 2;
    case 2:
    case -2:
      return 4;
    case 4:
      return 8;
    case 8:
      return 16;
    default:
      return 0;
  }
}

// Relocation fields are read and written in the descriptor's data byte
// order; the engine and the back ends share these two.
kix_vma _kix_read_reloc_field(kix *akix, unsigned int octets, const kix_byte *location) {
  switch (octets) {
    case 1:
      return *location;
    case 2:
      return akix->xvec->kix_getx16(location);
    case 4:
      return akix->xvec->kix_getx32(location);
    case 8:
      return akix->xvec->kix_getx64(location);
    default:
      return 0;
  }
}

kix_boolean _kix_write_reloc_field(kix *akix, unsigned int octets, kix_vma x, kix_byte *location) {
  switch (octets) {
    case 1:
      *location = static_cast<kix_byte>(x);
      return true;
    case 2:
      akix->xvec->kix_putx16(x, location);
      return true;
    case 4:
      akix->xvec->kix_putx32(x, location);
      return true;
    case 8:
      akix->xvec->kix_putx64(x, location);
      return true;
    default:
      return false;
  }
}

namespace {

// ---------------------------------------------------------------------------
// Bit arithmetic that stays defined for shifts of 64 and more.

kix_vma ones(unsigned int n) {
  return n >= 64 ? ~static_cast<kix_vma>(0) : (static_cast<kix_vma>(1) << n) - 1;
}
kix_vma shift_right(kix_vma v, unsigned int n) {
  return n >= 64 ? 0 : v >> n;
}
kix_vma shift_left(kix_vma v, unsigned int n) {
  return n >= 64 ? 0 : v << n;
}

// The size a section's contents have when read, in target bytes.
kix_size_type section_limit(kix *akix, const asection *sec) {
  kix_size_type sz = akix->direction != write_direction && sec->rawsize != 0 ? sec->rawsize : sec->size;
  return sz / kix_octets_per_byte(akix);
}

// Whether a field of FIELD bytes at target address ADDRESS lies wholly inside
// the section.  Done without products that could wrap: the address of a
// damaged relocation can be anything.
bool field_in_section(kix *akix, const asection *sec, kix_size_type address, unsigned int field) {
  kix_size_type octets_per_byte = kix_octets_per_byte(akix);
  kix_size_type limit = section_limit(akix, sec);
  if (address > limit) return false;
  kix_size_type room = limit - address;
  if (room > ~static_cast<kix_size_type>(0) / octets_per_byte) return true;
  return field <= room * octets_per_byte;
}

// The dst_mask bits of the field take the sum of the addend already held in
// the src_mask bits and V; the other bits are kept.
kix_vma updated_field(const reloc_howto_type *howto, kix_vma x, kix_vma v) {
  return (x & ~howto->dst_mask) | (((x & howto->src_mask) + v) & howto->dst_mask);
}

void update_field(kix *akix, const reloc_howto_type *howto, unsigned int octets, kix_vma v,
                  kix_byte *location) {
  _kix_write_reloc_field(akix, octets, updated_field(howto, _kix_read_reloc_field(akix, octets, location), v),
                         location);
}

// The field update of both the performing and the installing path; the
// size codes each path refuses are refused by the caller.
kix_reloc_status_type apply_field(kix *akix, const reloc_howto_type *howto, kix_vma relocation,
                                  kix_byte *location) {
  relocation = shift_left(shift_right(relocation, howto->rightshift), howto->bitpos);
  switch (howto->size) {
    case 0:
    case 1:
    case 2:
    case 4:
      update_field(akix, howto, _kix_reloc_field_octets(howto->size), relocation, location);
      return kix_reloc_ok;
    case -1:
    case -2:
      update_field(akix, howto, _kix_reloc_field_octets(howto->size), -relocation, location);
      return kix_reloc_ok;
    case 3:
      return kix_reloc_ok;
    default:
      return kix_reloc_other;
  }
}

asection *output_section_of(const asection *sec) {
  return sec->output_section;
}
kix_vma output_vma_of(const asection *sec) {
  return sec->output_section != nullptr ? sec->output_section->vma : 0;
}

// The symbol's value with its section's placement in the output and the
// relocation's addend; OUTPUT_BASE says whether the output section's vma
// counts.
kix_vma symbol_value(const asymbol *symbol, const arelent *reloc_entry, bool output_base) {
  const asection *sec = symbol->section;
  kix_vma relocation = kix_is_com_section(sec) ? 0 : symbol->value;
  if (output_base && output_section_of(sec) != nullptr) relocation += output_section_of(sec)->vma;
  return relocation + sec->output_offset + reloc_entry->addend;
}

// The value of a pc-relative kind is taken from the place's output address.
kix_vma place_address(const asection *input_section) {
  return output_vma_of(input_section) + input_section->output_offset;
}

// COFF formats other than the two Intel vectors keep a partial-inplace
// relocation's addend in the contents only.
bool coff_keeps_addend_in_contents(const kix *akix) {
  return akix->xvec->flavour == kix_target_coff_flavour &&
         std::strcmp(akix->xvec->name, "coff-Intel-little") != 0 &&
         std::strcmp(akix->xvec->name, "coff-Intel-big") != 0;
}

// The relocation's symbol; none for a record that names none, which only a
// damaged file gives.
asymbol *symbol_of(const arelent *reloc_entry) {
  if (reloc_entry->sym_ptr_ptr == nullptr || *reloc_entry->sym_ptr_ptr == nullptr) return nullptr;
  asymbol *symbol = *reloc_entry->sym_ptr_ptr;
  return symbol->section != nullptr ? symbol : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes and overflow.

unsigned int kix_get_reloc_size(const reloc_howto_type *howto) {
  switch (howto->size) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
    case -2:
      return 4;
    case 3:
      return 0;
    case 4:
      return 8;
    case 8:
      return 16;
    default:
      _kix_abort(__FILE__, __LINE__, "kix_get_reloc_size");
  }
}

kix_reloc_status_type kix_check_overflow(enum complain_overflow how, unsigned int bitsize,
                                         unsigned int rightshift, unsigned int addrsize, kix_vma relocation) {
  kix_vma fieldmask = ones(bitsize);
  kix_vma signmask = ~fieldmask;
  kix_vma addrmask = ones(addrsize) | shift_left(fieldmask, rightshift);
  kix_vma a = shift_right(relocation & addrmask, rightshift);
  switch (how) {
    case complain_overflow_dont:
      return kix_reloc_ok;
    case complain_overflow_signed:
      signmask = ~(fieldmask >> 1);
      [[fallthrough]];
    case complain_overflow_bitfield: {
      // Bits above the field must all be clear or, within the address
      // size, all set: a wrap-around of the address space is accepted.
      kix_vma ss = a & signmask;
      if (ss != 0 && ss != (shift_right(addrmask, rightshift) & signmask)) return kix_reloc_overflow;
      return kix_reloc_ok;
    }
    case complain_overflow_unsigned:
      return (a & signmask) != 0 ? kix_reloc_overflow : kix_reloc_ok;
  }
  _kix_abort(__FILE__, __LINE__, "kix_check_overflow");
}

// ---------------------------------------------------------------------------
// Applying one relocation.

kix_reloc_status_type kix_perform_relocation(kix *akix, arelent *reloc_entry, void *data,
                                             asection *input_section, kix *output_kix, char **error_message) {
  asymbol *symbol = symbol_of(reloc_entry);
  if (symbol == nullptr) return kix_reloc_notsupported;
  const reloc_howto_type *howto = reloc_entry->howto;

  if (kix_is_abs_section(symbol->section) && output_kix != nullptr) {
    reloc_entry->address += input_section->output_offset;
    return kix_reloc_ok;
  }

  // An undefined symbol is still applied, with its value, and reported.
  kix_reloc_status_type flag = kix_reloc_ok;
  if (kix_is_und_section(symbol->section) && (symbol->flags & KIX_SYM_WEAK) == 0 && output_kix == nullptr)
    flag = kix_reloc_undefined;

  if (howto != nullptr && howto->special_function != nullptr) {
    kix_reloc_status_type cont =
        howto->special_function(akix, reloc_entry, symbol, data, input_section, output_kix, error_message);
    if (cont != kix_reloc_continue) return cont;
  }
  if (howto == nullptr) return kix_reloc_notsupported;

  if (!field_in_section(akix, input_section, reloc_entry->address, _kix_reloc_field_octets(howto->size)))
    return kix_reloc_outofrange;
  // The field is the one the range check accepted, at the place's input
  // address; a relocatable output moves `address` below, not the field.
  kix_byte *location = static_cast<kix_byte *>(data) + reloc_entry->address * kix_octets_per_byte(akix);

  bool output_base = !(output_kix != nullptr && !howto->partial_inplace);
  kix_vma relocation = symbol_value(symbol, reloc_entry, output_base);

  if (howto->pc_relative) {
    relocation -= place_address(input_section);
    if (howto->pcrel_offset) relocation -= reloc_entry->address;
  }

  if (output_kix != nullptr) {
    reloc_entry->address += input_section->output_offset;
    if (!howto->partial_inplace) {
      // RELA style: the contents stay as they are and the record carries
      // the value.
      reloc_entry->addend = relocation;
      return flag;
    }
    if (coff_keeps_addend_in_contents(akix)) {
      relocation -= reloc_entry->addend;
      reloc_entry->addend = 0;
    } else {
      reloc_entry->addend = relocation;
    }
  } else {
    reloc_entry->addend = 0;
  }

  if (howto->complain_on_overflow != complain_overflow_dont && flag == kix_reloc_ok)
    flag = kix_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                              kix_arch_bits_per_address(akix), relocation);

  kix_reloc_status_type applied = apply_field(akix, howto, relocation, location);
  return applied == kix_reloc_ok ? flag : applied;
}

kix_reloc_status_type kix_install_relocation(kix *akix, arelent *reloc_entry, void *data_start,
                                             kix_vma data_start_offset, asection *input_section,
                                             char **error_message) {
  asymbol *symbol = symbol_of(reloc_entry);
  if (symbol == nullptr) return kix_reloc_notsupported;
  const reloc_howto_type *howto = reloc_entry->howto;
  kix_byte *data = static_cast<kix_byte *>(data_start);

  if (kix_is_abs_section(symbol->section)) {
    reloc_entry->address += input_section->output_offset;
    return kix_reloc_ok;
  }

  if (howto != nullptr && howto->special_function != nullptr) {
    kix_reloc_status_type cont = howto->special_function(akix, reloc_entry, symbol, data - data_start_offset,
                                                         input_section, akix, error_message);
    if (cont != kix_reloc_continue) return cont;
  }
  if (howto == nullptr) return kix_reloc_notsupported;

  // The field must also lie after the start of the caller's window.
  if (!field_in_section(akix, input_section, reloc_entry->address, _kix_reloc_field_octets(howto->size)) ||
      reloc_entry->address * kix_octets_per_byte(akix) < data_start_offset)
    return kix_reloc_outofrange;
  kix_byte *location = data + (reloc_entry->address * kix_octets_per_byte(akix) - data_start_offset);

  kix_vma relocation = symbol_value(symbol, reloc_entry, howto->partial_inplace);

  if (howto->pc_relative) {
    relocation -= place_address(input_section);
    if (howto->pcrel_offset && howto->partial_inplace) relocation -= reloc_entry->address;
  }

  reloc_entry->address += input_section->output_offset;
  if (!howto->partial_inplace) {
    reloc_entry->addend = relocation;
    return kix_reloc_ok;
  }
  if (coff_keeps_addend_in_contents(akix)) {
    relocation -= reloc_entry->addend;
    if (std::strcmp(akix->xvec->name, "coff-z8k") != 0) reloc_entry->addend = 0;
  } else {
    reloc_entry->addend = relocation;
  }

  kix_reloc_status_type flag = kix_reloc_ok;
  if (howto->complain_on_overflow != complain_overflow_dont)
    flag = kix_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                              kix_arch_bits_per_address(akix), relocation);

  // A negated two-byte field has no installed form.
  if (howto->size == -1) return kix_reloc_other;
  kix_reloc_status_type applied = apply_field(akix, howto, relocation, location);
  return applied == kix_reloc_ok ? flag : applied;
}

// ---------------------------------------------------------------------------
// Adding into a field, for back ends and the linker.

kix_reloc_status_type _kix_relocate_contents(const reloc_howto_type *howto, kix *input_kix,
                                             kix_vma relocation, kix_byte *location) {
  if (howto->size < 0) relocation = -relocation;
  unsigned int octets = kix_get_reloc_size(howto);
  if (octets != 1 && octets != 2 && octets != 4 && octets != 8)
    _kix_abort(__FILE__, __LINE__, "_kix_relocate_contents");
  kix_vma x = _kix_read_reloc_field(input_kix, octets, location);

  kix_reloc_status_type flag = kix_reloc_ok;
  if (howto->complain_on_overflow != complain_overflow_dont) {
    kix_vma fieldmask = ones(howto->bitsize);
    kix_vma signmask = ~fieldmask;
    kix_vma addrmask = ones(kix_arch_bits_per_address(input_kix)) | shift_left(fieldmask, howto->rightshift);
    kix_vma a = shift_right(relocation & addrmask, howto->rightshift);
    kix_vma b = shift_right(x & howto->src_mask & addrmask, howto->bitpos);
    addrmask = shift_right(addrmask, howto->rightshift);
    switch (howto->complain_on_overflow) {
      case complain_overflow_signed:
        signmask = ~(fieldmask >> 1);
        [[fallthrough]];
      case complain_overflow_bitfield: {
        if ((a & signmask) != 0 && (a & signmask) != (addrmask & signmask)) flag = kix_reloc_overflow;
        // The addend in the field is signed, from the top bit of src_mask.
        kix_vma ss = shift_right(((~howto->src_mask) >> 1) & howto->src_mask, howto->bitpos);
        b = (b ^ ss) - ss;
        kix_vma sum = a + b;
        // Two inputs of one sign giving a sum of the other sign overflowed.
        if (((~(a ^ b)) & (a ^ sum)) & signmask & addrmask) flag = kix_reloc_overflow;
        break;
      }
      case complain_overflow_unsigned: {
        kix_vma sum = (a + b) & addrmask;
        if ((a | b | sum) & signmask) flag = kix_reloc_overflow;
        break;
      }
      default:
        _kix_abort(__FILE__, __LINE__, "_kix_relocate_contents");
    }
  }

  relocation = shift_left(shift_right(relocation, howto->rightshift), howto->bitpos);
  _kix_write_reloc_field(input_kix, octets, updated_field(howto, x, relocation), location);
  return flag;
}

kix_reloc_status_type _kix_final_link_relocate(const reloc_howto_type *howto, kix *input_kix,
                                               asection *input_section, kix_byte *contents, kix_vma address,
                                               kix_vma value, kix_vma addend) {
  if (!field_in_section(input_kix, input_section, address, _kix_reloc_field_octets(howto->size)))
    return kix_reloc_outofrange;
  kix_vma relocation = value + addend;
  if (howto->pc_relative) {
    relocation -= place_address(input_section);
    if (howto->pcrel_offset) relocation -= address;
  }
  return _kix_relocate_contents(howto, input_kix, relocation, contents + address);
}

void _kix_clear_contents(const reloc_howto_type *howto, kix *input_kix, asection *input_section,
                         kix_byte *location) {
  unsigned int octets = kix_get_reloc_size(howto);
  if (octets != 1 && octets != 2 && octets != 4 && octets != 8)
    _kix_abort(__FILE__, __LINE__, "_kix_clear_contents");
  kix_vma x = _kix_read_reloc_field(input_kix, octets, location) & ~howto->dst_mask;
  // A zero entry would end a range list early.
  if (std::strcmp(input_section->name, ".debug_ranges") == 0 && (howto->dst_mask & 1) != 0) x |= 1;
  _kix_write_reloc_field(input_kix, octets, x, location);
}

// ---------------------------------------------------------------------------
// Relocation codes.

reloc_howto_type *kix_reloc_type_lookup(kix *akix, kix_reloc_code_real_type code) {
  return akix->xvec->reloc_type_lookup(akix, code);
}

reloc_howto_type *kix_reloc_name_lookup(kix *akix, const char *reloc_name) {
  return akix->xvec->reloc_name_lookup(akix, reloc_name);
}

reloc_howto_type *kix_default_reloc_type_lookup(kix *akix, kix_reloc_code_real_type code) {
  if (code != KIX_RELOC_CTOR) {
    KIX_FAIL();
    return nullptr;
  }
  switch (kix_arch_bits_per_address(akix)) {
    case 32:
      return &kix_howto_32;
    case 64:
      // A 64-bit constructor has no kind of its own here; the 32-bit one is
      // the best there is.
      KIX_FAIL();
      return &kix_howto_32;
    default:
      KIX_FAIL();
      return nullptr;
  }
}

namespace {

constexpr std::size_t reloc_code_count = static_cast<std::size_t>(KIX_RELOC_UNUSED) + 1;

struct reloc_code_name {
  int code;
  const char *name;
};

constexpr reloc_code_name listed_codes[] = {
    {_dummy_first_kix_reloc_code_real, "@@uninitialized@@"},
#define KIX_RELOC_CODE_NAME(name, value) {value, #name},
    KIX_RELOC_CODE_LIST(KIX_RELOC_CODE_NAME)
#undef KIX_RELOC_CODE_NAME
        {KIX_RELOC_UNUSED, "KIX_RELOC_UNUSED"},
};

constexpr std::array<const char *, reloc_code_count> reloc_code_names = [] {
  std::array<const char *, reloc_code_count> names{};
  for (const reloc_code_name &entry : listed_codes) names[static_cast<std::size_t>(entry.code)] = entry.name;
  return names;
}();

}  // namespace

extern const char *const *const kix_reloc_code_real_names = reloc_code_names.data();

const char *kix_get_reloc_code_name(kix_reloc_code_real_type code) {
  if (code < 0 || code > KIX_RELOC_UNUSED) return nullptr;
  return kix_reloc_code_real_names[code];
}
