// The reader of the first DWARF version: entries in ".debug", line tables
// in ".line".  It answers the nearest-line question for ELF objects that
// carry this older form; units and their line tables and functions are read
// lazily, as lookups need them.  All addresses and sizes here are 32 bits.
#include <cstdint>
#include <cstring>

#include "elf-kix.h"

namespace {

// Forms: the low 4 bits of an attribute code.
constexpr unsigned form_mask = 0xf;
enum dwarf_form : unsigned {
  FORM_ADDR = 1,
  FORM_REF = 2,
  FORM_BLOCK2 = 3,
  FORM_BLOCK4 = 4,
  FORM_DATA2 = 5,
  FORM_DATA4 = 6,
  FORM_DATA8 = 7,
  FORM_STRING = 8,
};

// The attributes this reader keeps; codes are compared whole.
enum dwarf_attribute : unsigned {
  AT_sibling = 0x0012,
  AT_name = 0x0038,
  AT_stmt_list = 0x0106,
  AT_low_pc = 0x0111,
  AT_high_pc = 0x0121,
};

enum dwarf_tag : unsigned {
  TAG_padding = 0,
  TAG_entry_point = 3,
  TAG_global_subroutine = 6,
  TAG_compile_unit = 17,
  TAG_subroutine = 20,
  TAG_inlined_subroutine = 29,
};

// An entry shorter than this holds no tag: it is padding.
constexpr std::uint32_t min_tagged_entry = 6;
// One row of a line table: line, position within the line, address offset.
constexpr std::size_t line_row_size = 10;
// Offsets into a section are 32 bits in this form.
constexpr kix_vma offset_mask = 0xffffffffu;

}  // namespace

struct linenumber {
  std::uint32_t addr;
  std::uint32_t linenumber;
};

struct dwarf1_func {
  dwarf1_func *prev;
  const char *name;
  std::uint32_t low_pc;
  std::uint32_t high_pc;
};

struct dwarf1_unit {
  dwarf1_unit *prev;
  const char *name;
  std::uint32_t low_pc;
  std::uint32_t high_pc;
  int has_stmt_list;
  std::uint32_t stmt_list_offset;
  const kix_byte *first_child;  // none when the unit has no children
  std::size_t line_count;
  linenumber *linenumber_table;
  dwarf1_func *func_list;  // newest first
};

struct dwarf1_debug {
  kix *akix;
  asymbol **syms;
  dwarf1_unit *lastUnit;  // newest unit; units chain to older ones
  const kix_byte *debug_section;
  const kix_byte *debug_section_end;
  const kix_byte *line_section;
  const kix_byte *line_section_end;
  const kix_byte *currentDie;  // next unparsed top-level entry
};

// One parsed entry.
struct die_info {
  std::uint32_t length;
  std::uint32_t sibling;
  std::uint32_t low_pc;
  std::uint32_t high_pc;
  std::uint32_t stmt_list_offset;
  const char *name;
  int has_stmt_list;
  std::uint16_t tag;
};

namespace {

bool is_big_endian(const kix *akix) {
  return akix->xvec->byteorder == KIX_ENDIAN_BIG;
}

bool holds(std::uint32_t low, std::uint32_t high, kix_vma addr) {
  return low <= addr && addr < high;
}

bool is_function_tag(unsigned tag) {
  return tag == TAG_global_subroutine || tag == TAG_subroutine || tag == TAG_inlined_subroutine ||
         tag == TAG_entry_point;
}

// Skips the value of an attribute the reader does not keep.  A value cut
// short by the end of the entry fails the cursor.
void skip_value(kix_cursor &c, unsigned form) {
  switch (form) {
    case FORM_DATA2:
      c.skip(2);
      break;
    case FORM_ADDR:
    case FORM_REF:
    case FORM_DATA4:
      c.skip(4);
      break;
    case FORM_DATA8:
      c.skip(8);
      break;
    case FORM_BLOCK2:
      c.skip(c.get16());
      break;
    case FORM_BLOCK4:
      c.skip(c.get32());
      break;
    case FORM_STRING:
      c.cstr();
      break;
    default:
      break;
  }
}

// Reads one attribute into the entry when it is one the reader keeps.
void read_attribute(kix_cursor &c, unsigned code, die_info *die) {
  switch (code) {
    case AT_sibling: {
      const std::uint32_t v = c.get32();
      if (c.ok) die->sibling = v;
      return;
    }
    case AT_stmt_list: {
      const std::uint32_t v = c.get32();
      if (c.ok) {
        die->stmt_list_offset = v;
        die->has_stmt_list = 1;
      }
      return;
    }
    case AT_low_pc: {
      const std::uint32_t v = c.get32();
      if (c.ok) die->low_pc = v;
      return;
    }
    case AT_high_pc: {
      const std::uint32_t v = c.get32();
      if (c.ok) die->high_pc = v;
      return;
    }
    case AT_name: {
      const char *s = c.cstr();
      if (s) die->name = s;
      return;
    }
    default:
      skip_value(c, code & form_mask);
      return;
  }
}

}  // namespace

kix_boolean parse_die(kix *akix, die_info *aDieInfo, const kix_byte *aDiePtr, const kix_byte *aDiePtrEnd) {
  std::memset(aDieInfo, 0, sizeof *aDieInfo);
  if (aDiePtr >= aDiePtrEnd) return false;
  const std::size_t room = static_cast<std::size_t>(aDiePtrEnd - aDiePtr);
  kix_cursor head(aDiePtr, room, is_big_endian(akix));
  const std::uint32_t length = head.get32();
  // An entry may end exactly at the end of the section, not beyond it.
  if (!head.ok || length == 0 || length > room) return false;
  aDieInfo->length = length;
  if (length < min_tagged_entry) {
    aDieInfo->tag = TAG_padding;
    return true;
  }
  // Attributes are read inside the entry only: a value that would run past
  // its end is not read, and the attributes before it are kept.
  kix_cursor c(aDiePtr, length, is_big_endian(akix));
  c.skip(4);
  aDieInfo->tag = c.get16();
  while (c.ok && c.left() >= 2) {
    const unsigned code = c.get16();
    read_attribute(c, code, aDieInfo);
  }
  return true;
}

namespace {

// The relocated contents of a debugging section, from the descriptor's pool
// so that names may point into them for the descriptor's life.
const kix_byte *load_section(kix *akix, const char *name, asymbol **syms, const kix_byte **end_out) {
  asection *msec = kix_get_section_by_name(akix, name);
  if (!msec) return nullptr;
  // A section without contents would read as zeros, which hold no entries
  // and no line rows: it is taken as empty rather than asking for as much
  // memory as its header claims.
  if ((msec->flags & SEC_HAS_CONTENTS) == 0) {
    static const kix_byte nothing[1] = {0};
    *end_out = nothing;
    return nothing;
  }
  const kix_size_type size = msec->rawsize != 0 ? msec->rawsize : msec->size;
  // A size no file could hold is refused before the pool is asked for it.
  const file_ptr filesize = kix_get_size(akix);
  if (msec->compress_status == COMPRESS_SECTION_NONE && filesize > 0 &&
      size > static_cast<kix_size_type>(filesize)) {
    kix_set_error(kix_error_file_truncated);
    return nullptr;
  }
  kix_byte *buf = static_cast<kix_byte *>(kix_alloc(akix, size));
  if (!buf) return nullptr;
  if (kix_simple_get_relocated_section_contents(akix, msec, buf, syms) == nullptr) return nullptr;
  *end_out = buf + size;
  return buf;
}

// A sibling offset as a position, or none when it does not move forward
// from FROM (a damaged chain that would loop) or lies outside the section.
const kix_byte *sibling_position(const dwarf1_debug *stash, const kix_byte *from, std::uint32_t sibling) {
  const std::size_t size = static_cast<std::size_t>(stash->debug_section_end - stash->debug_section);
  if (sibling >= size) return nullptr;
  const kix_byte *to = stash->debug_section + sibling;
  return to > from ? to : nullptr;
}

// The position right after an entry that parse_die accepted.
const kix_byte *after_entry(const kix_byte *die_ptr, const die_info &die) {
  return die_ptr + die.length;
}

bool make_unit(dwarf1_debug *stash, const die_info &die, const kix_byte *die_ptr, dwarf1_unit **out) {
  auto *unit = static_cast<dwarf1_unit *>(kix_zalloc(stash->akix, sizeof(dwarf1_unit)));
  if (!unit) return false;
  unit->prev = stash->lastUnit;
  stash->lastUnit = unit;
  unit->name = die.name;
  unit->low_pc = die.low_pc;
  unit->high_pc = die.high_pc;
  unit->has_stmt_list = die.has_stmt_list;
  unit->stmt_list_offset = die.stmt_list_offset;
  // Children follow the unit's entry directly; a unit whose sibling comes
  // right after it has none.
  const kix_byte *next = after_entry(die_ptr, die);
  if (die.sibling != 0 && next < stash->debug_section_end &&
      die.sibling != static_cast<std::size_t>(next - stash->debug_section))
    unit->first_child = next;
  *out = unit;
  return true;
}

// Reads the unit's line table; rows that would pass the end of ".line" are
// not read.
bool read_line_table(dwarf1_debug *stash, dwarf1_unit *unit) {
  const std::size_t size = static_cast<std::size_t>(stash->line_section_end - stash->line_section);
  kix_cursor c(stash->line_section, size, is_big_endian(stash->akix));
  c.seek(unit->stmt_list_offset);
  const std::uint64_t table_end = std::uint64_t{unit->stmt_list_offset} + c.get32();
  const std::uint32_t base = c.get32();
  if (!c.ok) return true;
  const std::uint64_t first_row = c.offset();
  std::uint64_t rows = table_end > first_row ? (table_end - first_row) / line_row_size : 0;
  const std::uint64_t whole = c.left() / line_row_size;
  if (rows > whole) rows = whole;
  if (rows == 0) return true;
  auto *table = static_cast<linenumber *>(kix_alloc2(stash->akix, rows, sizeof(linenumber)));
  if (!table) return false;
  for (std::uint64_t i = 0; i < rows; i++) {
    table[i].linenumber = c.get32();
    c.skip(2);  // position within the line
    table[i].addr = base + c.get32();
  }
  unit->linenumber_table = table;
  unit->line_count = static_cast<std::size_t>(rows);
  return true;
}

// Collects the functions among the unit's children, following sibling
// offsets until an entry has none or the section ends.
bool read_functions(dwarf1_debug *stash, dwarf1_unit *unit) {
  const kix_byte *p = unit->first_child;
  while (p && p < stash->debug_section_end) {
    die_info die;
    if (!parse_die(stash->akix, &die, p, stash->debug_section_end)) return false;
    if (is_function_tag(die.tag)) {
      auto *func = static_cast<dwarf1_func *>(kix_zalloc(stash->akix, sizeof(dwarf1_func)));
      if (!func) return false;
      func->prev = unit->func_list;
      unit->func_list = func;
      func->name = die.name;
      func->low_pc = die.low_pc;
      func->high_pc = die.high_pc;
    }
    p = die.sibling != 0 ? sibling_position(stash, p, die.sibling) : nullptr;
  }
  return true;
}

}  // namespace

kix_boolean dwarf1_unit_find_nearest_line(dwarf1_debug *stash, dwarf1_unit *aUnit, kix_vma addr,
                                          const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr) {
  if (!holds(aUnit->low_pc, aUnit->high_pc, addr) || !aUnit->has_stmt_list) return false;
  if (!stash->line_section) {
    stash->line_section = load_section(stash->akix, ".line", stash->syms, &stash->line_section_end);
    if (!stash->line_section) return false;
  }
  const std::size_t line_size = static_cast<std::size_t>(stash->line_section_end - stash->line_section);
  if (!aUnit->linenumber_table && aUnit->stmt_list_offset < line_size && !read_line_table(stash, aUnit))
    return false;
  if (!aUnit->func_list && !read_functions(stash, aUnit)) return false;

  bool line_p = false;
  // The last row only closes the range of the one before it.
  for (std::size_t i = 0; i + 1 < aUnit->line_count; i++) {
    if (aUnit->linenumber_table[i].addr <= addr && addr < aUnit->linenumber_table[i + 1].addr) {
      *filename_ptr = aUnit->name;
      *linenumber_ptr = aUnit->linenumber_table[i].linenumber;
      line_p = true;
      break;
    }
  }
  bool func_p = false;
  for (dwarf1_func *f = aUnit->func_list; f; f = f->prev) {
    if (holds(f->low_pc, f->high_pc, addr)) {
      *functionname_ptr = f->name;
      func_p = true;
      break;
    }
  }
  return line_p || func_p;
}

namespace {

dwarf1_debug *get_stash(kix *akix, asymbol **symbols) {
  auto *stash = static_cast<dwarf1_debug *>(elf_tdata(akix)->dwarf1_find_line_info);
  if (stash) return stash;
  stash = static_cast<dwarf1_debug *>(kix_zalloc(akix, sizeof(dwarf1_debug)));
  if (!stash) return nullptr;
  // Stored at once: when loading fails, the empty state makes later
  // lookups fail without trying again.
  elf_tdata(akix)->dwarf1_find_line_info = stash;
  stash->akix = akix;
  stash->syms = symbols;
  stash->debug_section = load_section(akix, ".debug", symbols, &stash->debug_section_end);
  if (stash->debug_section) stash->currentDie = stash->debug_section;
  return stash;
}

}  // namespace

kix_boolean _kix_dwarf1_find_nearest_line(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                                          const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr) {
  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *linenumber_ptr = 0;
  const kix_vma addr = (offset & offset_mask) + section->vma;

  dwarf1_debug *stash = get_stash(akix, symbols);
  if (!stash || !stash->debug_section) return false;

  for (dwarf1_unit *u = stash->lastUnit; u; u = u->prev)
    if (holds(u->low_pc, u->high_pc, addr))
      return dwarf1_unit_find_nearest_line(stash, u, addr, filename_ptr, functionname_ptr, linenumber_ptr);

  while (stash->currentDie && stash->currentDie < stash->debug_section_end) {
    const kix_byte *die_ptr = stash->currentDie;
    die_info die;
    if (!parse_die(akix, &die, die_ptr, stash->debug_section_end)) return false;
    dwarf1_unit *unit = nullptr;
    if (die.tag == TAG_compile_unit && !make_unit(stash, die, die_ptr, &unit)) return false;
    // A sibling chain that does not move forward ends the walk.
    if (die.sibling != 0) {
      const kix_byte *next = sibling_position(stash, die_ptr, die.sibling);
      stash->currentDie = next ? next : stash->debug_section_end;
    } else {
      stash->currentDie = after_entry(die_ptr, die);
    }
    if (unit && holds(unit->low_pc, unit->high_pc, addr))
      return dwarf1_unit_find_nearest_line(stash, unit, addr, filename_ptr, functionname_ptr, linenumber_ptr);
  }
  return false;
}
