// The DWARF 2-4 reader: debug sections, unit headers, abbreviation tables,
// attribute values and address ranges, and the public lookups built on them
// (nearest line, declaration line, inlined callers, cleanup).
//
// Every read of DWARF bytes goes through kix_cursor and stops at the end of
// the unit, table or section it belongs to; damaged data makes the read fail
// instead of running past its buffer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dwarf2-reader.h"
#include "elf-kix.h"

const struct dwarf_debug_section dwarf_debug_sections[] = {
    {".debug_abbrev", ".zdebug_abbrev"},
    {".debug_aranges", ".zdebug_aranges"},
    {".debug_frame", ".zdebug_frame"},
    {".debug_info", ".zdebug_info"},
    {".debug_info", ".zdebug_info"},
    {".debug_line", ".zdebug_line"},
    {".debug_loc", ".zdebug_loc"},
    {".debug_macinfo", ".zdebug_macinfo"},
    {".debug_macro", ".zdebug_macro"},
    {".debug_pubnames", ".zdebug_pubnames"},
    {".debug_pubtypes", ".zdebug_pubtypes"},
    {".debug_ranges", ".zdebug_ranges"},
    {".debug_static_func", ".zdebug_static_func"},
    {".debug_static_vars", ".zdebug_static_vars"},
    {".debug_str", ".zdebug_str"},
    {".debug_str", ".zdebug_str"},
    {".debug_types", ".zdebug_types"},
    {".debug_sfnames", ".zdebug_sfnames"},
    // This row's compressed name really is one letter short.
    {".debug_srcinfo", ".zebug_srcinfo"},
    {".debug_funcnames", ".zdebug_funcnames"},
    {".debug_typenames", ".zdebug_typenames"},
    {".debug_varnames", ".zdebug_varnames"},
    {".debug_weaknames", ".zdebug_weaknames"},
    {nullptr, nullptr},
};
static_assert(sizeof dwarf_debug_sections / sizeof dwarf_debug_sections[0] == debug_max + 1);

namespace {

// Link-once copies of the information section carry this prefix.
const char linkonce_info_prefix[] = ".gnu.linkonce.wi.";

bool has_prefix(const char *s, const char *prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

kix_size_type section_data_size(const asection *sec) {
  return sec->rawsize != 0 ? sec->rawsize : sec->size;
}

bool is_big_endian(const kix *akix) {
  return akix->xvec->byteorder == KIX_ENDIAN_BIG;
}

bool sign_extends_addresses(const kix *akix) {
  return akix->xvec->flavour == kix_target_elf_flavour && akix->xvec->backend_data != nullptr &&
         get_elf_backend_data(akix)->sign_extend_vma;
}

bool is_info_section(const asection *sec, const dwarf_debug_section *debug_sections) {
  const dwarf_debug_section &row = debug_sections[debug_info];
  return std::strcmp(sec->name, row.uncompressed_name) == 0 ||
         (row.compressed_name != nullptr && std::strcmp(sec->name, row.compressed_name) == 0) ||
         has_prefix(sec->name, linkonce_info_prefix);
}

void bad_value_message(const char *fmt, unsigned int value) {
  (*_kix_error_handler)(_(fmt), value);
  kix_set_error(kix_error_bad_value);
}

// The contents of a debug section: relocated when the caller has the
// symbols to relocate against (the relocated-contents routine leaves
// executables, shared objects and sections without relocations as stored),
// else as stored.
kix_boolean load_debug_contents(kix *akix, asection *msec, asymbol **syms, kix_byte *buffer) {
  if (syms != nullptr) return kix_simple_get_relocated_section_contents(akix, msec, buffer, syms) != nullptr;
  return kix_get_full_section_contents(akix, msec, &buffer);
}

}  // namespace

kix_boolean unit_is_big_endian(const struct comp_unit *unit) {
  return is_big_endian(unit->akix);
}

kix_vma read_initial_length(kix_cursor &c, bool zero_escapes, unsigned int *offset_size) {
  constexpr kix_vma escape_to_64bit = 0xffffffff;
  kix_vma length = c.get32();
  *offset_size = 4;
  if (length == escape_to_64bit) {
    length = c.get64();
    *offset_size = 8;
  } else if (length == 0 && zero_escapes) {
    length = c.get32();
    *offset_size = 8;
  }
  return length;
}

// ---------------------------------------------------------------------------
// Sections.

kix_boolean read_section(kix *akix, const struct dwarf_debug_section *sec, asymbol **syms,
                         std::uint64_t offset, kix_byte **section_buffer, kix_size_type *section_size,
                         bool *refused) {
  const char *section_name = sec->uncompressed_name;
  if (*section_buffer == nullptr) {
    if (refused != nullptr && *refused) {
      kix_set_error(kix_error_file_truncated);
      return false;
    }
    asection *msec = kix_get_section_by_name(akix, section_name);
    if (msec == nullptr && sec->compressed_name != nullptr) {
      section_name = sec->compressed_name;
      msec = kix_get_section_by_name(akix, section_name);
    }
    if (msec == nullptr) {
      (*_kix_error_handler)(_("Dwarf Error: Can't find %s section."), sec->uncompressed_name);
      kix_set_error(kix_error_bad_value);
      return false;
    }
    // A size no file could hold (2^64 - 1 would even make the buffer below
    // wrap to nothing) is refused before anything is allocated.
    if (!_kix_section_size_fits_file(akix, msec)) {
      if (refused != nullptr) *refused = true;
      kix_set_error(kix_error_file_truncated);
      return false;
    }
    kix_size_type size = section_data_size(msec);
    // One byte more than the data, always zero, so that even an empty
    // section has a buffer and a text at its very end is terminated.
    kix_unique_ptr<kix_byte[]> buffer(static_cast<kix_byte *>(kix_malloc(size + 1)));
    if (buffer == nullptr) return false;
    buffer[size] = 0;
    if (!load_debug_contents(akix, msec, syms, buffer.get())) return false;
    *section_buffer = buffer.release();
    *section_size = size;
  }
  if (offset != 0 && offset >= *section_size) {
    (*_kix_error_handler)(_("Dwarf Error: Offset (%lu) greater than or equal to %s size (%lu)."),
                          static_cast<unsigned long>(offset), section_name,
                          static_cast<unsigned long>(*section_size));
    kix_set_error(kix_error_bad_value);
    return false;
  }
  return true;
}

asection *find_debug_info(kix *akix, const struct dwarf_debug_section *debug_sections, asection *after_sec) {
  if (after_sec != nullptr) {
    for (asection *msec = after_sec->next; msec != nullptr; msec = msec->next)
      if (is_info_section(msec, debug_sections)) return msec;
    return nullptr;
  }
  const dwarf_debug_section &row = debug_sections[debug_info];
  asection *msec = kix_get_section_by_name(akix, row.uncompressed_name);
  if (msec != nullptr) return msec;
  if (row.compressed_name != nullptr) {
    msec = kix_get_section_by_name(akix, row.compressed_name);
    if (msec != nullptr) return msec;
  }
  for (msec = akix->sections; msec != nullptr; msec = msec->next)
    if (has_prefix(msec->name, linkonce_info_prefix)) return msec;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Addresses and attribute values.

kix_vma read_address(struct comp_unit *unit, kix_cursor &c) {
  unsigned int size = unit->addr_size;
  kix_vma v = c.getn(size);
  if (size != 0 && size < 8 && sign_extends_addresses(unit->akix)) {
    kix_vma sign = static_cast<kix_vma>(1) << (size * 8 - 1);
    if (v & sign) v |= ~((sign << 1) - 1);
  }
  return v;
}

namespace {

// The object file at PATH (a heap string the call takes over) when it is one
// that ACCEPT approves, or none.  The path is kept in *KEPT_PATH for as long
// as the file is open, since the descriptor names its file by it.
template <class Accept>
kix *open_separate_debug_file(char *path, char **kept_path, Accept accept) {
  kix_unique_ptr<char> owned(path);
  if (owned == nullptr) return nullptr;
  kix *file = kix_openr(owned.get(), nullptr);
  if (file == nullptr) return nullptr;
  if (!kix_check_format(file, kix_object) || !accept(file)) {
    kix_close(file);
    return nullptr;
  }
  *kept_path = owned.release();
  return file;
}

// The value of an address of the unit's size whose bytes are all ones, as
// read_address gives it.
kix_vma all_ones_address(struct comp_unit *unit) {
  if (unit->addr_size >= 8 || sign_extends_addresses(unit->akix)) return ~static_cast<kix_vma>(0);
  return (static_cast<kix_vma>(1) << (unit->addr_size * 8)) - 1;
}

bool read_block(kix_cursor &c, std::uint64_t length, struct attribute *attr) {
  if (length > c.left()) {
    c.skip(c.left() + 1);  // marks the cursor as failed
    return false;
  }
  attr->u.blk.size = static_cast<unsigned int>(length);
  attr->u.blk.data = c.p;
  c.skip(static_cast<std::size_t>(length));
  return true;
}

const char *text_or_null(const kix_byte *buffer, kix_size_type size, std::uint64_t offset) {
  const char *s =
      kix_checked_string(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(size), offset);
  return s != nullptr && *s != '\0' ? s : nullptr;
}

bool open_alt_file(struct dwarf2_debug *stash) {
  if (stash->alt_kix_ptr != nullptr) return true;
  if (stash->alt_failed) return false;
  stash->alt_failed = 1;
  kix *alt = open_separate_debug_file(kix_follow_gnu_debugaltlink(stash->kix_ptr, KIX_DEBUGDIR),
                                      &stash->alt_filename, [](kix *) { return true; });
  if (alt == nullptr) return false;
  stash->alt_kix_ptr = alt;
  stash->alt_failed = 0;
  return true;
}

const char *read_alt_indirect_string(struct comp_unit *unit, std::uint64_t offset) {
  struct dwarf2_debug *stash = unit->stash;
  if (!open_alt_file(stash)) return nullptr;
  if (!read_section(stash->alt_kix_ptr, &stash->debug_sections[debug_str_alt], nullptr, offset,
                    &stash->alt_dwarf_str_buffer, &stash->alt_dwarf_str_size, &stash->refused[debug_str_alt]))
    return nullptr;
  return text_or_null(stash->alt_dwarf_str_buffer, stash->alt_dwarf_str_size, offset);
}

const char *read_indirect_string(struct comp_unit *unit, std::uint64_t offset) {
  struct dwarf2_debug *stash = unit->stash;
  if (!read_section(unit->akix, &stash->debug_sections[debug_str], stash->syms, offset,
                    &stash->dwarf_str_buffer, &stash->dwarf_str_size, &stash->refused[debug_str]))
    return nullptr;
  return text_or_null(stash->dwarf_str_buffer, stash->dwarf_str_size, offset);
}

}  // namespace

const kix_byte *read_alt_indirect_ref(struct comp_unit *unit, std::uint64_t offset, const kix_byte **end) {
  struct dwarf2_debug *stash = unit->stash;
  if (!open_alt_file(stash)) return nullptr;
  if (!read_section(stash->alt_kix_ptr, &stash->debug_sections[debug_info_alt], nullptr, offset,
                    &stash->alt_dwarf_info_buffer, &stash->alt_dwarf_info_size,
                    &stash->refused[debug_info_alt]))
    return nullptr;
  *end = stash->alt_dwarf_info_buffer + stash->alt_dwarf_info_size;
  return stash->alt_dwarf_info_buffer + offset;
}

const kix_byte *read_attribute_value(struct attribute *attr, unsigned int form, struct comp_unit *unit,
                                     const kix_byte *info_ptr, const kix_byte *info_ptr_end) {
  if (info_ptr == nullptr || info_ptr > info_ptr_end) return nullptr;
  kix_cursor c(info_ptr, static_cast<std::size_t>(info_ptr_end - info_ptr), unit_is_big_endian(unit));
  // An indirect form names the real form in the data; a loop rather than a
  // call per level, so that a long run of indirect forms cannot exhaust the
  // stack.
  while (form == DW_FORM_indirect) {
    form = static_cast<unsigned int>(c.uleb128());
    if (!c.ok) return nullptr;
  }
  attr->form = form;
  attr->u.val = 0;
  switch (form) {
    case DW_FORM_addr:
      attr->u.val = read_address(unit, c);
      break;
    case DW_FORM_ref_addr:
      if (unit->version == 2)
        attr->u.val = read_address(unit, c);
      else
        attr->u.val = c.getn(unit->offset_size);
      break;
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_sec_offset:
      attr->u.val = c.getn(unit->offset_size);
      break;
    case DW_FORM_block2:
      read_block(c, c.get16(), attr);
      break;
    case DW_FORM_block4:
      read_block(c, c.get32(), attr);
      break;
    case DW_FORM_block:
    case DW_FORM_exprloc: {
      std::uint64_t length = c.uleb128();
      if (c.ok) read_block(c, length, attr);
      break;
    }
    case DW_FORM_block1:
      read_block(c, c.get8(), attr);
      break;
    case DW_FORM_data2:
    case DW_FORM_ref2:
      attr->u.val = c.get16();
      break;
    case DW_FORM_data4:
    case DW_FORM_ref4:
      attr->u.val = c.get32();
      break;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
      attr->u.val = c.get64();
      break;
    case DW_FORM_string: {
      const char *s = c.cstr();
      attr->u.str = s != nullptr && *s != '\0' ? s : nullptr;
      break;
    }
    case DW_FORM_strp: {
      std::uint64_t offset = c.getn(unit->offset_size);
      if (c.ok) attr->u.str = read_indirect_string(unit, offset);
      break;
    }
    case DW_FORM_GNU_strp_alt: {
      std::uint64_t offset = c.getn(unit->offset_size);
      if (c.ok) attr->u.str = read_alt_indirect_string(unit, offset);
      break;
    }
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
      attr->u.val = c.get8();
      break;
    case DW_FORM_flag_present:
      attr->u.val = 1;
      break;
    case DW_FORM_sdata:
      attr->u.sval = c.sleb128();
      break;
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
      attr->u.val = c.uleb128();
      break;
    default:
      bad_value_message("Dwarf Error: Invalid or unhandled FORM value: %#x.", form);
      return nullptr;
  }
  if (!c.ok) {
    // The value runs past the end of its unit.
    kix_set_error(kix_error_bad_value);
    return nullptr;
  }
  return c.p;
}

const kix_byte *read_attribute(struct attribute *attr, const struct attr_abbrev *abbrev,
                               struct comp_unit *unit, const kix_byte *info_ptr,
                               const kix_byte *info_ptr_end) {
  attr->name = abbrev->name;
  return read_attribute_value(attr, abbrev->form, unit, info_ptr, info_ptr_end);
}

const char *attribute_string(const struct attribute *attr) {
  switch (attr->form) {
    case DW_FORM_string:
    case DW_FORM_strp:
    case DW_FORM_GNU_strp_alt:
      return attr->u.str;
    default:
      return nullptr;
  }
}

kix_boolean is_block_form(unsigned int form) {
  switch (form) {
    case DW_FORM_block:
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_exprloc:
      return true;
    default:
      return false;
  }
}

std::uint64_t attribute_number(const struct attribute *attr) {
  switch (attr->form) {
    case DW_FORM_string:
    case DW_FORM_strp:
    case DW_FORM_GNU_strp_alt:
      return 0;
    default:
      return is_block_form(attr->form) ? 0 : attr->u.val;
  }
}

// ---------------------------------------------------------------------------
// Address ranges.

namespace {

// Past this many records a unit's range list gets an index of its
// records by their ends, so that finding the record a new range touches
// costs no walk.
constexpr unsigned int arange_index_threshold = 8;

}  // namespace

// The records of a unit's range list after the first, by their high and
// by their low ends, in one open-addressing table.  Entries are not removed
// when a record's end moves; a lookup marks those that no longer match as
// dropped, and growing the table leaves them out.
struct arange_index {
  // A record by one of its ends, and its number: the records after the
  // first are numbered as they are added, and the newest stands first in
  // the list.
  struct entry {
    kix_vma key;
    struct arange *a;  // none: an empty slot
    unsigned int order;
    bool high_end;  // the key is the record's high end, else its low end
    bool dropped;
  };
  std::vector<entry> slots;  // a power of two of them
  std::size_t used = 0;      // slots not empty
};

void free_arange_index(struct comp_unit *unit) {
  delete unit->arange_index;
  unit->arange_index = nullptr;
}

namespace {

using arange_entry = arange_index::entry;

bool extend_first(struct arange *a, kix_vma low_pc, kix_vma high_pc) {
  if (a->high == low_pc) {
    a->high = high_pc;
    return true;
  }
  if (a->low == high_pc) {
    a->low = low_pc;
    return true;
  }
  return false;
}

std::size_t slot_of(const struct arange_index *index, kix_vma key) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (index->slots.size() - 1);
}

bool matches(const arange_entry &e) {
  return (e.high_end ? e.a->high : e.a->low) == e.key;
}

void place_entry(struct arange_index *index, const arange_entry &e) {
  std::size_t mask = index->slots.size() - 1;
  std::size_t i = slot_of(index, e.key);
  while (index->slots[i].a != nullptr) i = (i + 1) & mask;
  index->slots[i] = e;
  index->used++;
}

void add_entry(struct arange_index *index, struct arange *a, unsigned int order, bool high_end) {
  if ((index->used + 1) * 2 > index->slots.size()) {
    std::vector<arange_entry> old;
    old.swap(index->slots);
    std::size_t live = 0;
    for (const arange_entry &e : old)
      if (e.a != nullptr && !e.dropped && matches(e)) live++;
    std::size_t size = 16;
    while (size < (live + 1) * 4) size *= 2;
    index->slots.assign(size, arange_entry{0, nullptr, 0, false, false});
    index->used = 0;
    for (const arange_entry &e : old)
      if (e.a != nullptr && !e.dropped && matches(e)) place_entry(index, e);
  }
  place_entry(index, {high_end ? a->high : a->low, a, order, high_end, false});
}

void index_record(struct arange_index *index, struct arange *a, unsigned int order) {
  add_entry(index, a, order, true);
  add_entry(index, a, order, false);
}

void extend_indexed(const arange_entry &e, kix_vma low_pc, kix_vma high_pc, struct arange_index *index) {
  if (e.a->high == low_pc) {
    e.a->high = high_pc;
    add_entry(index, e.a, e.order, true);
  } else {
    e.a->low = low_pc;
    add_entry(index, e.a, e.order, false);
  }
}

// Of the records whose end KEY matches, the newest (the first after the
// first record in list order), if newer than BEST.
void newest_with(struct arange_index *index, kix_vma key, bool high_end, arange_entry *best) {
  std::size_t mask = index->slots.size() - 1;
  for (std::size_t i = slot_of(index, key); index->slots[i].a != nullptr; i = (i + 1) & mask) {
    arange_entry &e = index->slots[i];
    if (e.dropped || e.key != key || e.high_end != high_end) continue;
    if (!matches(e)) {
      e.dropped = true;
      continue;
    }
    if (best->a == nullptr || e.order > best->order) *best = e;
  }
}

// Extends the record after the first that a new range touches, as the
// walk in list order finds it; false when no record touches it.
bool extend_touched(struct arange *first_arange, kix_vma low_pc, kix_vma high_pc,
                    struct arange_index *index) {
  if (index == nullptr) {
    for (struct arange *a = first_arange->next; a != nullptr; a = a->next)
      if (extend_first(a, low_pc, high_pc)) return true;
    return false;
  }
  // Records after the first stand newest first, so the walk meets the
  // newest of the touching records first.
  arange_entry best{0, nullptr, 0, false, false};
  newest_with(index, low_pc, true, &best);
  newest_with(index, high_pc, false, &best);
  if (best.a == nullptr) return false;
  extend_indexed(best, low_pc, high_pc, index);
  return true;
}

}  // namespace

kix_boolean arange_add(struct comp_unit *unit, struct arange *first_arange, kix_vma low_pc, kix_vma high_pc) {
  if (low_pc == high_pc) return true;
  const bool unit_ranges = first_arange == &unit->arange;
  if (unit_ranges) {
    unit->arange_changes++;
    if (unit->stash != nullptr) unit->stash->unit_range_changes++;
  }
  if (first_arange->high == 0) {
    first_arange->low = low_pc;
    first_arange->high = high_pc;
    return true;
  }
  struct arange_index *index = unit_ranges ? unit->arange_index : nullptr;
  if (extend_first(first_arange, low_pc, high_pc) || extend_touched(first_arange, low_pc, high_pc, index))
    return true;
  struct arange *a = static_cast<struct arange *>(kix_alloc(unit->akix, sizeof(struct arange)));
  if (a == nullptr) return false;
  a->low = low_pc;
  a->high = high_pc;
  a->next = first_arange->next;
  first_arange->next = a;
  if (!unit_ranges) return true;
  unit->arange_records++;
  if (index != nullptr) {
    index_record(index, a, unit->arange_records);
  } else if (unit->arange_records >= arange_index_threshold) {
    // Without the index the list is walked; a long list gets one.
    index = new (std::nothrow) struct arange_index;
    if (index != nullptr) {
      unsigned int order = unit->arange_records;
      for (struct arange *r = first_arange->next; r != nullptr; r = r->next) index_record(index, r, order--);
      unit->arange_index = index;
    }
  }
  return true;
}

kix_boolean read_rangelist(struct comp_unit *unit, struct arange *arange, std::uint64_t offset) {
  struct dwarf2_debug *stash = unit->stash;
  if (!read_section(unit->akix, &stash->debug_sections[debug_ranges], stash->syms, offset,
                    &stash->dwarf_ranges_buffer, &stash->dwarf_ranges_size, &stash->refused[debug_ranges]))
    return false;
  kix_cursor c(stash->dwarf_ranges_buffer, static_cast<std::size_t>(stash->dwarf_ranges_size),
               unit_is_big_endian(unit));
  c.seek(static_cast<std::size_t>(offset));
  const kix_vma all_ones = all_ones_address(unit);
  kix_vma base_address = unit->base_address;
  // The list ends at its pair of zeros, or at the end of the section.
  while (true) {
    kix_vma low_pc = read_address(unit, c);
    kix_vma high_pc = read_address(unit, c);
    if (!c.ok || (low_pc == 0 && high_pc == 0)) break;
    if (low_pc == all_ones && high_pc != all_ones) {
      base_address = high_pc;
      continue;
    }
    if (!arange_add(unit, arange, base_address + low_pc, base_address + high_pc)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Abbreviation tables.

struct abbrev_info *lookup_abbrev(unsigned int number, struct abbrev_info **abbrevs) {
  for (struct abbrev_info *abbrev = abbrevs[number % ABBREV_HASH_SIZE]; abbrev != nullptr;
       abbrev = abbrev->next)
    if (abbrev->number == number) return abbrev;
  return nullptr;
}

void free_abbrev_attrs(struct abbrev_info **abbrevs) {
  if (abbrevs == nullptr) return;
  for (unsigned int i = 0; i < ABBREV_HASH_SIZE; i++)
    for (struct abbrev_info *abbrev = abbrevs[i]; abbrev != nullptr; abbrev = abbrev->next) {
      std::free(abbrev->attrs);
      abbrev->attrs = nullptr;
      abbrev->num_attrs = 0;
    }
}

namespace {

// An abbreviation table under construction: the attribute arrays of its
// entries are freed on every failure path; release() keeps them.
struct abbrev_attrs_deleter {
  void operator()(struct abbrev_info **abbrevs) const { free_abbrev_attrs(abbrevs); }
};
using abbrev_attrs_guard = std::unique_ptr<struct abbrev_info *, abbrev_attrs_deleter>;

bool add_abbrev_attr(struct abbrev_info *abbrev, unsigned int name, unsigned int form) {
  if (abbrev->num_attrs % ATTR_ALLOC_CHUNK == 0) {
    void *grown =
        kix_realloc(abbrev->attrs, (abbrev->num_attrs + ATTR_ALLOC_CHUNK) * sizeof(struct attr_abbrev));
    if (grown == nullptr) return false;
    abbrev->attrs = static_cast<struct attr_abbrev *>(grown);
  }
  abbrev->attrs[abbrev->num_attrs].name = name;
  abbrev->attrs[abbrev->num_attrs].form = form;
  abbrev->num_attrs++;
  return true;
}

}  // namespace

struct abbrev_info **read_abbrevs(kix *akix, std::uint64_t offset, struct dwarf2_debug *stash) {
  if (!read_section(akix, &stash->debug_sections[debug_abbrev], stash->syms, offset,
                    &stash->dwarf_abbrev_buffer, &stash->dwarf_abbrev_size, &stash->refused[debug_abbrev]))
    return nullptr;
  auto abbrevs =
      static_cast<struct abbrev_info **>(kix_zalloc2(akix, ABBREV_HASH_SIZE, sizeof(struct abbrev_info *)));
  if (abbrevs == nullptr) return nullptr;
  abbrev_attrs_guard guard(abbrevs);
  kix_cursor c(stash->dwarf_abbrev_buffer, static_cast<std::size_t>(stash->dwarf_abbrev_size),
               is_big_endian(akix));
  c.seek(static_cast<std::size_t>(offset));
  unsigned int number = static_cast<unsigned int>(c.uleb128());
  while (c.ok && number != 0) {
    auto cur = static_cast<struct abbrev_info *>(kix_zalloc(akix, sizeof(struct abbrev_info)));
    if (cur == nullptr) return nullptr;
    cur->number = number;
    cur->tag = static_cast<unsigned int>(c.uleb128());
    cur->has_children = c.get8();
    cur->next = abbrevs[number % ABBREV_HASH_SIZE];
    abbrevs[number % ABBREV_HASH_SIZE] = cur;
    while (c.ok) {
      unsigned int name = static_cast<unsigned int>(c.uleb128());
      unsigned int form = static_cast<unsigned int>(c.uleb128());
      if (!c.ok || name == 0) break;
      if (!add_abbrev_attr(cur, name, form)) return nullptr;
    }
    // A table without its terminating 0 ends at the end of the section or
    // at a number it already holds.
    if (c.at_end()) break;
    number = static_cast<unsigned int>(c.uleb128());
    if (lookup_abbrev(number, abbrevs) != nullptr) break;
  }
  return guard.release();
}

// ---------------------------------------------------------------------------
// Unit headers.

namespace {

bool check_unit_header(unsigned int version, unsigned int addr_size) {
  if (version != 2 && version != 3 && version != 4) {
    bad_value_message(
        "Dwarf Error: found dwarf version '%u', this reader only handles version 2, 3 and 4 "
        "information.",
        version);
    return false;
  }
  if (addr_size > 8) {
    (*_kix_error_handler)(
        _("Dwarf Error: found address size '%u', this reader can not handle sizes greater than '%u'."),
        addr_size, 8u);
    kix_set_error(kix_error_bad_value);
    return false;
  }
  if (addr_size != 2 && addr_size != 4 && addr_size != 8) {
    (*_kix_error_handler)(
        "Dwarf Error: found address size '%u', this reader can only handle address sizes '2', "
        "'4' and '8'.",
        addr_size);
    kix_set_error(kix_error_bad_value);
    return false;
  }
  return true;
}

// A compilation directory of the form HOST.:/DIR names DIR on that host; the
// host part is dropped.
const char *strip_host_prefix(const char *comp_dir) {
  if (comp_dir == nullptr) return nullptr;
  const char *colon = std::strchr(comp_dir, ':');
  if (colon != nullptr && colon != comp_dir && colon[-1] == '.' && colon[1] == '/') return colon + 1;
  return comp_dir;
}

// The attributes of the unit entry.
bool read_unit_entry(struct comp_unit *unit, const struct abbrev_info *abbrev, const kix_byte **info_ptr) {
  kix_vma low_pc = 0, high_pc = 0;
  bool high_pc_relative = false;
  for (unsigned int i = 0; i < abbrev->num_attrs; ++i) {
    struct attribute attr;
    *info_ptr = read_attribute(&attr, &abbrev->attrs[i], unit, *info_ptr, unit->end_ptr);
    if (*info_ptr == nullptr) return false;
    switch (attr.name) {
      case DW_AT_stmt_list:
        unit->stmtlist = 1;
        unit->line_offset = static_cast<std::uint32_t>(attribute_number(&attr));
        break;
      case DW_AT_name:
        unit->name = attribute_string(&attr);
        break;
      case DW_AT_low_pc:
        low_pc = attribute_number(&attr);
        if (abbrev->tag == DW_TAG_compile_unit) unit->base_address = low_pc;
        break;
      case DW_AT_high_pc:
        high_pc = attribute_number(&attr);
        high_pc_relative = attr.form != DW_FORM_addr;
        break;
      case DW_AT_ranges:
        if (!read_rangelist(unit, &unit->arange, attribute_number(&attr))) return false;
        break;
      case DW_AT_comp_dir:
        unit->comp_dir = strip_host_prefix(attribute_string(&attr));
        break;
      default:
        break;
    }
  }
  if (high_pc_relative) high_pc += low_pc;
  if (high_pc != 0 && !arange_add(unit, &unit->arange, low_pc, high_pc)) return false;
  return true;
}

}  // namespace

struct comp_unit *parse_comp_unit(struct dwarf2_debug *stash, kix_vma unit_length,
                                  const kix_byte *info_ptr_unit, unsigned int offset_size) {
  kix *akix = stash->kix_ptr;
  const kix_byte *info_ptr = stash->info_ptr;
  const kix_byte *end_ptr = info_ptr + unit_length;
  kix_cursor c(info_ptr, static_cast<std::size_t>(unit_length), is_big_endian(akix));
  unsigned int version = c.get16();
  std::uint64_t abbrev_offset = c.getn(offset_size);
  unsigned int addr_size = c.get8();
  if (!check_unit_header(version, addr_size)) return nullptr;

  struct abbrev_info **abbrevs = read_abbrevs(akix, abbrev_offset, stash);
  if (abbrevs == nullptr) return nullptr;
  abbrev_attrs_guard guard(abbrevs);

  unsigned int abbrev_number = static_cast<unsigned int>(c.uleb128());
  if (abbrev_number == 0 || !c.ok) {
    bad_value_message("Dwarf Error: Bad abbrev number: %u.", abbrev_number);
    return nullptr;
  }
  struct abbrev_info *abbrev = lookup_abbrev(abbrev_number, abbrevs);
  if (abbrev == nullptr) {
    bad_value_message("Dwarf Error: Could not find abbrev number %u.", abbrev_number);
    return nullptr;
  }

  auto unit = static_cast<struct comp_unit *>(kix_zalloc(akix, sizeof(struct comp_unit)));
  if (unit == nullptr) return nullptr;
  unit->akix = akix;
  unit->version = static_cast<int>(version);
  unit->addr_size = static_cast<unsigned char>(addr_size);
  unit->offset_size = static_cast<unsigned char>(offset_size);
  unit->abbrevs = abbrevs;
  unit->end_ptr = end_ptr;
  unit->stash = stash;
  unit->info_ptr_unit = info_ptr_unit;
  unit->sec_info_ptr = stash->sec_info_ptr;
  // References of the unit stay inside the information section holding it
  // (and never beyond the information data).
  kix_size_type sec_left = static_cast<kix_size_type>(stash->info_ptr_end - stash->sec_info_ptr);
  kix_size_type sec_size = stash->sec != nullptr ? section_data_size(stash->sec) : sec_left;
  unit->sec_info_end = stash->sec_info_ptr + (sec_size < sec_left ? sec_size : sec_left);
  if (unit->sec_info_end < end_ptr) unit->sec_info_end = stash->info_ptr_end;

  const kix_byte *entry_ptr = c.p;
  // The index of the range ends serves only while ranges are added; the
  // line program, which adds the rest, makes a new one if it needs it.
  const bool entry_read = read_unit_entry(unit, abbrev, &entry_ptr);
  free_arange_index(unit);
  if (!entry_read) return nullptr;
  unit->first_child_die_ptr = entry_ptr;
  guard.release();
  return unit;
}

// ---------------------------------------------------------------------------
// Reader state.

namespace {

void free_and_clear(kix_byte **buffer) {
  std::free(*buffer);
  *buffer = nullptr;
}

// The separate debug file named by the object's debug link, with an
// information section, or none.
kix *open_debuglink_file(kix *akix, const struct dwarf_debug_section *debug_sections,
                         struct dwarf2_debug *stash) {
  kix *debug_kix = open_separate_debug_file(
      kix_follow_gnu_debuglink(akix, KIX_DEBUGDIR), &stash->debug_filename,
      [debug_sections](kix *file) { return find_debug_info(file, debug_sections, nullptr) != nullptr; });
  if (debug_kix == nullptr) return nullptr;
  stash->close_on_cleanup = 1;
  return debug_kix;
}

// All information sections of DEBUG_KIX back to back in one heap buffer.
bool read_all_info_sections(kix *debug_kix, const struct dwarf_debug_section *debug_sections,
                            asymbol **symbols, asection *first, struct dwarf2_debug *stash,
                            kix_size_type *total_size) {
  kix_size_type total = 0;
  for (asection *msec = first; msec != nullptr; msec = find_debug_info(debug_kix, debug_sections, msec)) {
    kix_size_type size = section_data_size(msec);
    if (!_kix_section_size_fits_file(debug_kix, msec)) {
      kix_set_error(kix_error_file_truncated);
      return false;
    }
    if (total + size < total) {
      kix_set_error(kix_error_no_memory);
      return false;
    }
    total += size;
  }
  kix_unique_ptr<kix_byte[]> buffer(static_cast<kix_byte *>(kix_malloc(total + 1)));
  if (buffer == nullptr) return false;
  kix_size_type placed = 0;
  for (asection *msec = first; msec != nullptr; msec = find_debug_info(debug_kix, debug_sections, msec)) {
    kix_size_type size = section_data_size(msec);
    if (size == 0) continue;
    if (kix_simple_get_relocated_section_contents(debug_kix, msec, buffer.get() + placed, symbols) == nullptr)
      return false;
    placed += size;
  }
  stash->info_ptr_memory = buffer.release();
  *total_size = total;
  return true;
}

// A new reader state, stored in *PINFO at once: when reading fails later,
// lookups find this empty state and fail quickly instead of trying again.
struct dwarf2_debug *new_reader_state(kix *akix, const struct dwarf_debug_section *debug_sections,
                                      asymbol **symbols, void **pinfo) {
  auto stash = static_cast<struct dwarf2_debug *>(kix_zalloc(akix, sizeof(struct dwarf2_debug)));
  if (stash == nullptr) return nullptr;
  stash->debug_sections = debug_sections;
  stash->syms = symbols;
  *pinfo = stash;
  return stash;
}

// Reads the information data of a new state.
bool read_info_data(kix *akix, kix *debug_kix, const struct dwarf_debug_section *debug_sections,
                    asymbol **symbols, struct dwarf2_debug *stash) {
  if (debug_kix == nullptr) debug_kix = akix;
  asection *msec = find_debug_info(debug_kix, debug_sections, nullptr);
  if (msec == nullptr) {
    if (debug_kix != akix) return false;
    debug_kix = open_debuglink_file(akix, debug_sections, stash);
    if (debug_kix == nullptr) return false;
    msec = find_debug_info(debug_kix, debug_sections, nullptr);
  }
  stash->kix_ptr = debug_kix;

  kix_size_type total_size = 0;
  if (find_debug_info(debug_kix, debug_sections, msec) == nullptr) {
    if (!read_section(debug_kix, &debug_sections[debug_info], symbols, 0, &stash->info_ptr_memory,
                      &total_size))
      return false;
  } else if (!read_all_info_sections(debug_kix, debug_sections, symbols, msec, stash, &total_size)) {
    return false;
  }
  stash->info_ptr = stash->info_ptr_memory;
  stash->info_ptr_end = stash->info_ptr + total_size;
  stash->sec = msec;
  stash->sec_info_ptr = stash->info_ptr;
  return true;
}

}  // namespace

kix_boolean _kix_dwarf2_slurp_debug_info(kix *akix, kix *debug_kix,
                                         const struct dwarf_debug_section *debug_sections, asymbol **symbols,
                                         void **pinfo) {
  if (*pinfo != nullptr) return true;
  struct dwarf2_debug *stash = new_reader_state(akix, debug_sections, symbols, pinfo);
  return stash != nullptr && read_info_data(akix, debug_kix, debug_sections, symbols, stash);
}

void _kix_dwarf2_cleanup_debug_info(kix *akix, void **pinfo) {
  if (akix == nullptr || pinfo == nullptr || *pinfo == nullptr) return;
  auto stash = static_cast<struct dwarf2_debug *>(*pinfo);
  for (struct comp_unit *each = stash->all_comp_units; each != nullptr; each = each->next_unit) {
    free_abbrev_attrs(each->abbrevs);
    free_unit_heap_parts(each);
  }
  free_and_clear(&stash->dwarf_abbrev_buffer);
  free_and_clear(&stash->dwarf_line_buffer);
  free_and_clear(&stash->dwarf_str_buffer);
  free_and_clear(&stash->dwarf_ranges_buffer);
  free_and_clear(&stash->info_ptr_memory);
  if (stash->close_on_cleanup && stash->kix_ptr != nullptr) kix_close(stash->kix_ptr);
  std::free(stash->debug_filename);
  free_and_clear(&stash->alt_dwarf_str_buffer);
  free_and_clear(&stash->alt_dwarf_info_buffer);
  if (stash->alt_kix_ptr != nullptr) kix_close(stash->alt_kix_ptr);
  std::free(stash->alt_filename);
  free_unit_index(stash);
  // The name tables keep their entries in pools of their own.
  if (stash->funcinfo_hash_table != nullptr) kix_hash_table_free(&stash->funcinfo_hash_table->base);
  if (stash->varinfo_hash_table != nullptr) kix_hash_table_free(&stash->varinfo_hash_table->base);
  // The state itself stays in the pool; a lookup after cleanup starts anew.
  *pinfo = nullptr;
}

// ---------------------------------------------------------------------------
// Section placement for relocatable objects: every loaded section gets its
// own addresses during a lookup, so that functions of different sections do
// not share addresses.

namespace {

bool is_placeable(const asection *sect, const dwarf_debug_section *debug_sections, bool *is_info) {
  if (sect->vma != 0) return false;
  *is_info = std::strcmp(sect->name, debug_sections[debug_info].uncompressed_name) == 0 ||
             has_prefix(sect->name, linkonce_info_prefix);
  if (!*is_info && (sect->flags & SEC_LOAD) == 0) return false;
  return section_data_size(sect) != 0;
}

kix_vma align_up(kix_vma value, unsigned int power) {
  if (power >= 64) return value == 0 ? 0 : ~static_cast<kix_vma>(0);
  kix_vma mask = (static_cast<kix_vma>(1) << power) - 1;
  return (value + mask) & ~mask;
}

bool place_sections(kix *akix, struct dwarf2_debug *stash) {
  if (stash->adjusted_section_count != 0) {
    for (unsigned int i = 0; i < stash->adjusted_section_count; i++)
      stash->adjusted_sections[i].section->vma = stash->adjusted_sections[i].adj_vma;
    return true;
  }
  unsigned int count = 0;
  bool is_info;
  for (asection *sect = akix->sections; sect != nullptr; sect = sect->next)
    if (is_placeable(sect, stash->debug_sections, &is_info)) count++;
  if (count == 0) return true;
  auto adjusted =
      static_cast<struct adjusted_section *>(kix_alloc2(akix, count, sizeof(struct adjusted_section)));
  if (adjusted == nullptr) return false;
  kix_vma last_vma = 0, last_dwarf = 0;
  unsigned int i = 0;
  for (asection *sect = akix->sections; sect != nullptr && i < count; sect = sect->next) {
    if (!is_placeable(sect, stash->debug_sections, &is_info)) continue;
    kix_size_type size = section_data_size(sect);
    if (is_info) {
      KIX_ASSERT(sect->alignment_power == 0);
      sect->vma = last_dwarf;
      last_dwarf += size;
    } else if (last_vma != 0) {
      last_vma = align_up(last_vma, sect->alignment_power);
      sect->vma = last_vma;
      last_vma += size;
    } else {
      last_vma += size;
    }
    adjusted[i].section = sect;
    adjusted[i].adj_vma = sect->vma;
    i++;
  }
  stash->adjusted_sections = adjusted;
  stash->adjusted_section_count = i;
  return true;
}

void unset_sections(struct dwarf2_debug *stash) {
  for (unsigned int i = 0; i < stash->adjusted_section_count; i++)
    stash->adjusted_sections[i].section->vma = 0;
}

// ---------------------------------------------------------------------------
// The lookup driver.

struct lookup {
  asymbol *symbol;  // a find-line lookup; none for nearest line
  kix_vma addr;
  const char **filename_ptr;
  const char **functionname_ptr;
  unsigned int *linenumber_ptr;
  unsigned int *discriminator_ptr;
};

bool ask_unit(struct comp_unit *unit, const lookup &q, struct dwarf2_debug *stash) {
  if (q.symbol != nullptr) {
    if ((q.symbol->flags & KIX_SYM_FUNCTION) != 0 && unit->arange.high != 0 &&
        !comp_unit_contains_address(unit, q.addr))
      return false;
    return comp_unit_find_line(unit, q.symbol, q.addr, q.filename_ptr, q.linenumber_ptr, stash);
  }
  if (unit->arange.high != 0 && !comp_unit_contains_address(unit, q.addr)) return false;
  return comp_unit_find_nearest_line(unit, q.addr, q.filename_ptr, q.functionname_ptr, q.linenumber_ptr,
                                     q.discriminator_ptr, stash);
}

}  // namespace

// The ranges of all units read, each unit's merged and all sorted by their
// low ends, for the nearest-line walk over the units: it names the units
// that hold an address, and the walk asks them in its own order.  Units
// without ranges are asked for every address.
struct unit_index {
  struct entry {
    kix_vma low;
    kix_vma high;
    kix_vma reach;  // the highest end of this entry and every one before it
    unsigned int order;
  };
  std::vector<entry> ranges;
  std::vector<unsigned int> rangeless;
  std::vector<struct comp_unit *> units;  // in the walk's order
  unsigned int changes;                   // stash->unit_range_changes when made
};

void free_unit_index(struct dwarf2_debug *stash) {
  delete stash->unit_index;
  stash->unit_index = nullptr;
}

namespace {

// The walk over the units is indexed once it has been repeated this many
// times without a unit being read or a unit's ranges changing.
constexpr unsigned int unit_index_walks = 16;

// The unit's ranges sorted and merged where they overlap or touch, into
// *MERGED.
void merged_unit_ranges(const struct comp_unit *unit, std::vector<struct address_range> *merged) {
  merged->clear();
  for (const struct arange *a = &unit->arange; a != nullptr; a = a->next)
    if (a->low < a->high) merged->push_back({a->low, a->high});
  std::sort(merged->begin(), merged->end(),
            [](const struct address_range &x, const struct address_range &y) { return x.low < y.low; });
  std::size_t kept = 0;
  for (const struct address_range &r : *merged) {
    if (kept != 0 && r.low <= (*merged)[kept - 1].high) {
      if (r.high > (*merged)[kept - 1].high) (*merged)[kept - 1].high = r.high;
    } else {
      (*merged)[kept++] = r;
    }
  }
  merged->resize(kept);
}

bool build_unit_index(struct dwarf2_debug *stash) {
  auto index = stash->unit_index;
  if (index == nullptr) {
    index = new (std::nothrow) unit_index;
    if (index == nullptr) return false;
    stash->unit_index = index;
  }
  index->ranges.clear();
  index->rangeless.clear();
  index->units.clear();
  std::vector<struct address_range> merged;
  for (struct comp_unit *each = stash->all_comp_units; each != nullptr; each = each->next_unit) {
    unsigned int order = static_cast<unsigned int>(index->units.size());
    index->units.push_back(each);
    if (each->arange.high == 0) {
      index->rangeless.push_back(order);
      continue;
    }
    merged_unit_ranges(each, &merged);
    for (const struct address_range &r : merged) index->ranges.push_back({r.low, r.high, 0, order});
  }
  std::sort(index->ranges.begin(), index->ranges.end(),
            [](const unit_index::entry &x, const unit_index::entry &y) { return x.low < y.low; });
  kix_vma reach = 0;
  for (unit_index::entry &e : index->ranges) {
    if (e.high > reach) reach = e.high;
    e.reach = reach;
  }
  index->changes = stash->unit_range_changes;
  return true;
}

// The index of the units' ranges when it is up to date, made once the walk
// has been repeated often enough since the last change; none while the walk
// serves.
struct unit_index *indexed_units(struct dwarf2_debug *stash) {
  struct unit_index *index = stash->unit_index;
  if (index != nullptr && index->changes == stash->unit_range_changes) return index;
  if (stash->unit_walk_changes != stash->unit_range_changes) {
    stash->unit_walk_changes = stash->unit_range_changes;
    stash->unit_walks = 0;
  }
  if (++stash->unit_walks < unit_index_walks || !build_unit_index(stash)) return nullptr;
  return stash->unit_index;
}

// The units the walk would ask for ADDR, by their orders, ascending: those
// without ranges and those whose ranges hold it.
void units_at(const struct unit_index *index, kix_vma addr, std::vector<unsigned int> *orders) {
  orders->assign(index->rangeless.begin(), index->rangeless.end());
  auto first = index->ranges.begin();
  auto after = std::upper_bound(first, index->ranges.end(), addr,
                                [](kix_vma a, const unit_index::entry &e) { return a < e.low; });
  // Nothing before an entry whose reach ends at or below ADDR holds it.
  for (auto e = after; e != first && e[-1].reach > addr; --e)
    if (e[-1].high > addr) orders->push_back(e[-1].order);
  std::sort(orders->begin(), orders->end());
}

// The nearest-line walk over the units read, through the index of their
// ranges when there is one.
bool ask_read_units_for_address(struct dwarf2_debug *stash, const lookup &q) {
  struct unit_index *index = indexed_units(stash);
  if (index == nullptr) {
    for (struct comp_unit *each = stash->all_comp_units; each != nullptr; each = each->next_unit)
      if (ask_unit(each, q, stash)) return true;
    return false;
  }
  // The units named hold the address, as their own ranges would tell; asking
  // a unit changes none of the others' ranges.
  std::vector<unsigned int> orders;
  units_at(index, q.addr, &orders);
  for (unsigned int order : orders)
    if (comp_unit_find_nearest_line(index->units[order], q.addr, q.filename_ptr, q.functionname_ptr,
                                    q.linenumber_ptr, q.discriminator_ptr, stash))
      return true;
  return false;
}

void stash_maybe_enable_info_hash_tables(kix *akix, struct dwarf2_debug *stash) {
  if (stash->info_hash_status != STASH_INFO_HASH_OFF) return;
  // The tables pay off only for callers that look up many symbols.
  if (stash->info_hash_count++ < 100) return;
  stash->funcinfo_hash_table = create_info_hash_table(akix);
  stash->varinfo_hash_table = create_info_hash_table(akix);
  if (stash->funcinfo_hash_table == nullptr || stash->varinfo_hash_table == nullptr) {
    stash->info_hash_status = STASH_INFO_HASH_DISABLED;
    return;
  }
  if (stash_maybe_update_info_hash_tables(stash)) stash->info_hash_status = STASH_INFO_HASH_ON;
}

bool find_line_fast(struct dwarf2_debug *stash, const lookup &q) {
  if ((q.symbol->flags & KIX_SYM_FUNCTION) != 0)
    return info_hash_lookup_funcinfo(stash->funcinfo_hash_table, q.symbol, q.addr, q.filename_ptr,
                                     q.linenumber_ptr);
  return info_hash_lookup_varinfo(stash->varinfo_hash_table, q.symbol, q.addr, q.filename_ptr,
                                  q.linenumber_ptr);
}

bool ask_read_units(kix *akix, struct dwarf2_debug *stash, const lookup &q) {
  if (q.symbol == nullptr) return ask_read_units_for_address(stash, q);
  stash_maybe_enable_info_hash_tables(akix, stash);
  if (stash->info_hash_status == STASH_INFO_HASH_ON) stash_maybe_update_info_hash_tables(stash);
  if (stash->info_hash_status == STASH_INFO_HASH_ON) return find_line_fast(stash, q);
  for (struct comp_unit *each = stash->all_comp_units; each != nullptr; each = each->next_unit)
    if (ask_unit(each, q, stash)) return true;
  return false;
}

// Moves `sec` on when the reading position has reached the end of it.
void follow_info_sections(struct dwarf2_debug *stash) {
  while (stash->sec != nullptr &&
         static_cast<kix_size_type>(stash->info_ptr - stash->sec_info_ptr) >= section_data_size(stash->sec) &&
         stash->info_ptr < stash->info_ptr_end) {
    asection *next = find_debug_info(stash->kix_ptr, stash->debug_sections, stash->sec);
    stash->sec = next;
    stash->sec_info_ptr = stash->info_ptr;
    if (next == nullptr) break;
  }
}

// The next unit of the information data, put at the head of the list; none
// at the end of the data or when the unit is damaged.  A zero length reads no
// unit: *skipped is set and the reading goes on after it.
struct comp_unit *read_next_unit(struct dwarf2_debug *stash, bool *skipped) {
  *skipped = false;
  const kix_byte *info_ptr_unit = stash->info_ptr;
  kix_cursor c(info_ptr_unit, static_cast<std::size_t>(stash->info_ptr_end - info_ptr_unit),
               is_big_endian(stash->kix_ptr));
  unsigned int offset_size;
  kix_vma length = read_initial_length(c, true, &offset_size);
  if (!c.ok) return nullptr;
  stash->info_ptr = c.p;
  if (length == 0) {
    *skipped = true;
    return nullptr;
  }
  // A unit that claims more than the data holds is read up to the end of
  // the data.
  if (length > c.left()) length = c.left();
  struct comp_unit *each = parse_comp_unit(stash, length, info_ptr_unit, offset_size);
  if (each == nullptr) {
    // Damaged: the next lookup starts at this unit again, never inside it.
    stash->info_ptr = info_ptr_unit;
    return nullptr;
  }
  stash->unit_range_changes++;
  if (stash->all_comp_units != nullptr)
    stash->all_comp_units->prev_unit = each;
  else
    stash->last_comp_unit = each;
  each->next_unit = stash->all_comp_units;
  stash->all_comp_units = each;
  stash->info_ptr = c.p + length;
  return each;
}

bool ask_new_units(struct dwarf2_debug *stash, const lookup &q) {
  while (stash->info_ptr < stash->info_ptr_end) {
    follow_info_sections(stash);
    bool skipped;
    struct comp_unit *each = read_next_unit(stash, &skipped);
    if (each == nullptr) {
      if (skipped) continue;
      return false;
    }
    follow_info_sections(stash);
    if (ask_unit(each, q, stash)) return true;
  }
  return false;
}

kix_boolean find_line(kix *akix, const struct dwarf_debug_section *debug_sections, asection *section,
                      asymbol **symbols, asymbol *symbol, kix_vma offset, const char **filename_ptr,
                      const char **functionname_ptr, unsigned int *linenumber_ptr,
                      unsigned int *discriminator_ptr, unsigned int addr_size, void **pinfo) {
  *filename_ptr = nullptr;
  if (functionname_ptr != nullptr) *functionname_ptr = nullptr;
  *linenumber_ptr = 0;
  if (discriminator_ptr != nullptr) *discriminator_ptr = 0;
  KIX_ASSERT(addr_size == 0 || addr_size == 4 || addr_size == 8);
  if (symbol == nullptr && section == nullptr) _kix_abort(__FILE__, __LINE__, "find_line");

  // The sections of a relocatable object are placed before any debug data
  // is read: the addresses relocated into the information data, the line
  // programs and the range lists must be the ones the lookups compare with.
  const bool fresh = *pinfo == nullptr;
  if (fresh && new_reader_state(akix, debug_sections, symbols, pinfo) == nullptr) return false;
  auto stash = static_cast<struct dwarf2_debug *>(*pinfo);

  bool placed = false;
  if ((akix->flags & (EXEC_P | DYNAMIC)) == 0) {
    if (!place_sections(akix, stash)) return false;
    placed = true;
  }
  if (fresh && !read_info_data(akix, nullptr, debug_sections, symbols, stash)) {
    if (placed) unset_sections(stash);
    return false;
  }

  lookup q{.symbol = symbol,
           .addr = offset,
           .filename_ptr = filename_ptr,
           .functionname_ptr = functionname_ptr,
           .linenumber_ptr = linenumber_ptr,
           .discriminator_ptr = discriminator_ptr};
  if (symbol != nullptr) {
    section = symbol->section;
    q.addr = symbol->value;
  }
  if (section->output_section != nullptr)
    q.addr += section->output_section->vma + section->output_offset;
  else
    q.addr += section->vma;

  bool found = false;
  if (stash->info_ptr != nullptr) {
    stash->inliner_chain = nullptr;
    found = ask_read_units(akix, stash, q) || ask_new_units(stash, q);
  }
  if (placed) unset_sections(stash);
  return found;
}

}  // namespace

kix_boolean _kix_dwarf2_find_nearest_line(kix *akix, const struct dwarf_debug_section *debug_sections,
                                          asection *section, asymbol **symbols, kix_vma offset,
                                          const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr, unsigned int *discriminator_ptr,
                                          unsigned int addr_size, void **pinfo) {
  const char *function_name = nullptr;
  if (functionname_ptr == nullptr) functionname_ptr = &function_name;
  return find_line(akix, debug_sections, section, symbols, nullptr, offset, filename_ptr, functionname_ptr,
                   linenumber_ptr, discriminator_ptr, addr_size, pinfo);
}

kix_boolean _kix_dwarf2_find_line(kix *akix, asymbol **symbols, asymbol *symbol, const char **filename_ptr,
                                  unsigned int *linenumber_ptr, unsigned int *discriminator_ptr,
                                  unsigned int addr_size, void **pinfo) {
  if (symbol == nullptr) _kix_abort(__FILE__, __LINE__, "_kix_dwarf2_find_line");
  return find_line(akix, dwarf_debug_sections, nullptr, symbols, symbol, 0, filename_ptr, nullptr,
                   linenumber_ptr, discriminator_ptr, addr_size, pinfo);
}

kix_boolean _kix_dwarf2_find_inliner_info(kix *, const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr, void **pinfo) {
  auto stash = static_cast<struct dwarf2_debug *>(pinfo != nullptr ? *pinfo : nullptr);
  if (stash == nullptr) return false;
  struct funcinfo *func = stash->inliner_chain;
  if (func == nullptr || func->caller_func == nullptr) return false;
  *filename_ptr = func->caller_file;
  *functionname_ptr = func->caller_func->name;
  *linenumber_ptr = static_cast<unsigned int>(func->caller_line);
  stash->inliner_chain = func->caller_func;
  return true;
}
