// Functions, inlined instances and variables of a DWARF unit, the per-unit
// lookups (nearest line, declaration of a symbol) and the name tables that
// replace the walk over units after many declaration lookups.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dwarf2-reader.h"

namespace {

// Bound on the references one name lookup follows (DW_AT_specification and
// abstract-origin chains): enough for real chains, and it stops cycles and
// entries that refer to several others from multiplying the work.
constexpr unsigned int max_reference_follows = 32;

// The first stack of functions in scope holds this many levels.
constexpr unsigned int initial_nesting_size = 32;

// The range is half open: [0x100, 0x110) holds 0x10f but not 0x110, so adjoining functions do not
// both claim the boundary. A zeroed list head, with low and high both 0, holds nothing and needs
// no special case in the walks.
bool range_holds(const struct arange *a, kix_vma addr) {
  return addr >= a->low && addr < a->high;
}

// Measures the range embedded in the function itself, whichever range of its list held the
// address. Comparisons against a best fit use this length, so their outcome can depend on the
// order in which functions are visited.
kix_vma first_range_length(const struct funcinfo *f) {
  return f->arange.high - f->arange.low;
}

// The entry a reference attribute points at, and the end of the data it may
// be read up to; none when the reference leaves its section.
const kix_byte *reference_target(struct comp_unit *unit, const struct attribute *attr, const kix_byte **end) {
  std::uint64_t value = attribute_number(attr);
  const kix_byte *base;
  *end = unit->sec_info_end;
  if (attr->form == DW_FORM_ref_addr) {
    // An offset from the start of the information section.
    if (value == 0) return nullptr;
    // This base is the start of the whole section, so the reference may lead into another unit.
    // The last branch counts from the start of the current unit instead.
    base = unit->sec_info_ptr;
  } else if (attr->form == DW_FORM_GNU_ref_alt) {
    // The target lies in the alternate file's data, so the callee also receives END to replace the
    // limit set above; the bounds check at the bottom does not apply to this form.
    const kix_byte *target = read_alt_indirect_ref(unit, value, end);
    if (target == nullptr) {
      (*_kix_error_handler)(_("Dwarf Error: Unable to read alt ref %u."), static_cast<unsigned int>(value));
      kix_set_error(kix_error_bad_value);
    }
    return target;
  } else {
    base = unit->info_ptr_unit;
  }
  // The offset is compared with the room left before it is added, so an oversized value never
  // forms a pointer outside the section. With 0x40 bytes left, 0x3f is accepted and 0x40 refused.
  if (base == nullptr || base > *end || value >= static_cast<std::uint64_t>(*end - base)) return nullptr;
  return base + value;
}

// Parses the referred entry just far enough to name it, calling itself for a specification. BUDGET
// is shared through the pointer by the whole recursion, so it bounds the total number of entries
// visited, not the depth: an entry with two references to itself would otherwise double the work
// at each level.
const char *abstract_instance_name(struct comp_unit *unit, const struct attribute *attr_ptr,
                                   unsigned int *budget) {
  if (*budget == 0) return nullptr;
  --*budget;
  const kix_byte *end;
  const kix_byte *info_ptr = reference_target(unit, attr_ptr, &end);
  if (info_ptr == nullptr) return nullptr;
  kix_cursor c(info_ptr, static_cast<std::size_t>(end - info_ptr), unit_is_big_endian(unit));
  unsigned int abbrev_number = static_cast<unsigned int>(c.uleb128());
  // Abbreviation number 0 is the null entry that closes a list of children; it has no attributes
  // and so no name.
  if (!c.ok || abbrev_number == 0) return nullptr;
  struct abbrev_info *abbrev = lookup_abbrev(abbrev_number, unit->abbrevs);
  if (abbrev == nullptr) {
    (*_kix_error_handler)(_("Dwarf Error: Could not find abbrev number %u."), abbrev_number);
    kix_set_error(kix_error_bad_value);
    return nullptr;
  }
  const char *name = nullptr;
  // The cursor served to decode the abbreviation number; attribute reading continues by plain
  // pointer from where it stopped.
  info_ptr = c.p;
  for (unsigned int i = 0; i < abbrev->num_attrs; ++i) {
    struct attribute attr;
    info_ptr = read_attribute(&attr, &abbrev->attrs[i], unit, info_ptr, end);
    // A damaged attribute hides the position of those after it, so reading stops, but a name
    // already found is still returned.
    if (info_ptr == nullptr) break;
    switch (attr.name) {
      case DW_AT_name:
        // A plain name fills an empty slot, while a linkage name overwrites it. The linkage name
        // therefore wins over the plain one in either order of the two attributes.
        if (name == nullptr) name = attribute_string(&attr);
        break;
      case DW_AT_specification:
        name = abstract_instance_name(unit, &attr, budget);
        break;
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name:
        name = attribute_string(&attr);
        break;
      default:
        break;
    }
  }
  return name;
}

// Sets *SLOT to the file a file-number attribute names in the unit's line
// table.
void set_file_from_attribute(const char **slot, struct comp_unit *unit, const struct attribute &attr) {
  *slot = table_file_name(unit->line_table, static_cast<unsigned int>(attribute_number(&attr)));
}

// The attributes of a function entry.
bool read_function_attrs(struct comp_unit *unit, const struct abbrev_info *abbrev, const kix_byte **info_ptr,
                         struct funcinfo *func, kix_vma *low_pc, kix_vma *high_pc, bool *high_pc_relative) {
  // Attribute values vary in length, so INFO_PTR moves through them in abbreviation order and ends
  // at the next entry. On failure it is null and the scan cannot go on.
  for (unsigned int i = 0; i < abbrev->num_attrs; ++i) {
    struct attribute attr;
    *info_ptr = read_attribute(&attr, &abbrev->attrs[i], unit, *info_ptr, unit->end_ptr);
    if (*info_ptr == nullptr) return false;
    switch (attr.name) {
      case DW_AT_call_file:
        set_file_from_attribute(&func->caller_file, unit, attr);
        break;
      case DW_AT_call_line:
        func->caller_line = static_cast<int>(attribute_number(&attr));
        break;
      case DW_AT_abstract_origin:
      case DW_AT_specification:
        // The name found through the reference replaces an earlier one, and a DW_AT_name that
        // follows is then ignored because the slot is filled.
        func->name = find_abstract_instance_name(unit, &attr);
        break;
      case DW_AT_name:
        if (func->name == nullptr) func->name = attribute_string(&attr);
        break;
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name:
        func->name = attribute_string(&attr);
        break;
      case DW_AT_low_pc:
        *low_pc = attribute_number(&attr);
        break;
      // An address form gives the end itself; other forms give a length from low_pc. The addition
      // is left to the caller, since low_pc is known for certain only after all attributes are
      // read.
      case DW_AT_high_pc:
        *high_pc = attribute_number(&attr);
        *high_pc_relative = attr.form != DW_FORM_addr;
        break;
      case DW_AT_ranges:
        // The ranges go straight into the function's own list, apart from the low_pc and high_pc
        // pair that the caller adds later.
        if (!read_rangelist(unit, &func->arange, attribute_number(&attr))) return false;
        break;
      case DW_AT_decl_file:
        set_file_from_attribute(&func->file, unit, attr);
        break;
      case DW_AT_decl_line:
        func->line = static_cast<int>(attribute_number(&attr));
        break;
      default:
        break;
    }
  }
  return true;
}

// A location of DW_OP_addr and an address places the variable in memory;
// any longer expression (a thread-local one) leaves its address unknown.
void read_variable_location(struct comp_unit *unit, const struct attribute &attr, struct varinfo *var) {
  if (!is_block_form(attr.form) || attr.u.blk.size == 0 || attr.u.blk.data[0] != DW_OP_addr) return;
  var->stack = 0;
  // The block must be the opcode plus one address: 9 bytes when addr_size is 8. Otherwise addr
  // keeps the zero from allocation, though the variable is already marked as not on the stack.
  if (attr.u.blk.size != unit->addr_size + 1u) return;
  kix_cursor c(attr.u.blk.data + 1, unit->addr_size, unit_is_big_endian(unit));
  var->addr = c.getn(unit->addr_size);
}

// Fills a variable that scan_entry created with stack set to 1. An external flag or a location
// starting with DW_OP_addr clears the mark; nothing here sets it again.
bool read_variable_attrs(struct comp_unit *unit, const struct abbrev_info *abbrev, const kix_byte **info_ptr,
                         struct varinfo *var) {
  for (unsigned int i = 0; i < abbrev->num_attrs; ++i) {
    struct attribute attr;
    *info_ptr = read_attribute(&attr, &abbrev->attrs[i], unit, *info_ptr, unit->end_ptr);
    if (*info_ptr == nullptr) return false;
    switch (attr.name) {
      case DW_AT_name:
        var->name = attribute_string(&attr);
        break;
      case DW_AT_decl_file:
        set_file_from_attribute(&var->file, unit, attr);
        break;
      case DW_AT_decl_line:
        var->line = static_cast<int>(attribute_number(&attr));
        break;
      case DW_AT_external:
        if (attribute_number(&attr) != 0) var->stack = 0;
        break;
      case DW_AT_location:
        read_variable_location(unit, attr, var);
        break;
      default:
        break;
    }
  }
  return true;
}

// Entries carry no length of their own, so the start of the next one is found by decoding the
// attributes of this one, even when none of their values is wanted.
bool skip_attrs(struct comp_unit *unit, const struct abbrev_info *abbrev, const kix_byte **info_ptr) {
  for (unsigned int i = 0; i < abbrev->num_attrs; ++i) {
    struct attribute attr;
    *info_ptr = read_attribute(&attr, &abbrev->attrs[i], unit, *info_ptr, unit->end_ptr);
    if (*info_ptr == nullptr) return false;
  }
  return true;
}

bool is_function_tag(unsigned int tag) {
  return tag == DW_TAG_subprogram || tag == DW_TAG_entry_point || tag == DW_TAG_inlined_subroutine;
}

// The stack of the function in scope at each nesting level.
struct nesting_stack {
  // The array belongs to this object and goes with it on every return from the scan. The functions
  // it points at are allocated on the descriptor and outlive it.
  struct funcinfo **funcs = nullptr;  // heap
  unsigned int size = 0;
  ~nesting_stack() { std::free(funcs); }
  // Makes LEVEL a valid index. New slots are not cleared, so the caller must write funcs[level]
  // before anything reads it.
  bool grow_to(unsigned int level) {
    if (level < size) return true;
    // Starts at 32 and doubles: level 32 no longer fits an array of 32 and moves it to 64.
    // Doubling keeps reallocations few in deeply nested units.
    unsigned int new_size = size == 0 ? initial_nesting_size : size * 2;
    while (new_size <= level) new_size *= 2;
    void *grown = kix_realloc2(funcs, new_size, sizeof(struct funcinfo *));
    if (grown == nullptr) return false;
    funcs = static_cast<struct funcinfo **>(grown);
    size = new_size;
    return true;
  }
};

// Handles one entry whose abbreviation number has been consumed, leaving INFO_PTR after its
// attributes. It must write nested.funcs[level] in both branches, because inlined entries deeper
// down search those slots for their caller.
bool scan_entry(struct comp_unit *unit, const struct abbrev_info *abbrev, const kix_byte **info_ptr,
                nesting_stack &nested, unsigned int level) {
  kix *akix = unit->akix;
  if (is_function_tag(abbrev->tag)) {
    auto func = static_cast<struct funcinfo *>(kix_zalloc(akix, sizeof(struct funcinfo)));
    if (func == nullptr) return false;
    func->tag = static_cast<int>(abbrev->tag);
    // New functions go to the front, so function_table runs from the last entry of the unit to the
    // first. The searches and the name tables depend on that order when candidates tie.
    func->prev_func = unit->function_table;
    unit->function_table = func;
    // Looks outward for the nearest enclosing function, passing over levels held by other entries.
    // For an inlined call at level 3 inside a lexical block at level 2 of a function at level 1,
    // slot 2 is null and slot 1 becomes the caller. At level 1 the loop does not run and the
    // caller stays null.
    if (abbrev->tag == DW_TAG_inlined_subroutine)
      for (unsigned int i = level - 1; i >= 1; i--)
        if (nested.funcs[i] != nullptr) {
          func->caller_func = nested.funcs[i];
          break;
        }
    nested.funcs[level] = func;
    kix_vma low_pc = 0, high_pc = 0;
    bool high_pc_relative = false;
    if (!read_function_attrs(unit, abbrev, info_ptr, func, &low_pc, &high_pc, &high_pc_relative))
      return false;
    // With low_pc 0x1000 and a relative high_pc of 0x20, the end becomes 0x1020.
    if (high_pc_relative) high_pc += low_pc;
    // A zero end means that the entry gave no contiguous range, as with a declaration or a
    // function described by DW_AT_ranges, and nothing is added. The unit is passed along with the
    // function's list for arange_add to use.
    if (high_pc != 0 && !arange_add(unit, &func->arange, low_pc, high_pc)) return false;
    return true;
  }
  // Clears what an earlier sibling left at this level. Without this, an inlined call inside a
  // block could be given the preceding function as its caller.
  nested.funcs[level] = nullptr;
  if (abbrev->tag != DW_TAG_variable) return skip_attrs(unit, abbrev, info_ptr);
  auto var = static_cast<struct varinfo *>(kix_zalloc(akix, sizeof(struct varinfo)));
  if (var == nullptr) return false;
  var->tag = static_cast<int>(abbrev->tag);
  // A variable counts as a stack one until its attributes show otherwise, so locals without a
  // fixed address stay out of the symbol lookups.
  var->stack = 1;
  var->prev_var = unit->variable_table;
  unit->variable_table = var;
  return read_variable_attrs(unit, abbrev, info_ptr, var);
}

}  // namespace

// Each outside request starts with a full budget of 32, so one long chain does not use up the
// allowance of the next function.
const char *find_abstract_instance_name(struct comp_unit *unit, const struct attribute *attr_ptr) {
  unsigned int budget = max_reference_follows;
  return abstract_instance_name(unit, attr_ptr, &budget);
}

// Walks the unit's entries in file order without recursion, tracking depth in LEVEL. The children
// of the unit entry are level 1, and the null entry that closes their list brings the level to 0
// and ends the walk.
kix_boolean scan_unit_for_symbols(struct comp_unit *unit) {
  nesting_stack nested;
  unsigned int level = 1;
  if (!nested.grow_to(level)) return false;
  nested.funcs[level] = nullptr;
  const kix_byte *info_ptr = unit->first_child_die_ptr;
  while (level > 0 && info_ptr < unit->end_ptr) {
    kix_cursor c(info_ptr, static_cast<std::size_t>(unit->end_ptr - info_ptr), unit_is_big_endian(unit));
    unsigned int abbrev_number = static_cast<unsigned int>(c.uleb128());
    // A number cut short by the end of the unit ends the scan without an error, and what was
    // gathered so far is kept.
    if (!c.ok) break;
    info_ptr = c.p;
    // A null entry closes the current list of children, so the next entry belongs to the parent's
    // level.
    if (abbrev_number == 0) {
      level--;
      continue;
    }
    struct abbrev_info *abbrev = lookup_abbrev(abbrev_number, unit->abbrevs);
    if (abbrev == nullptr) {
      (*_kix_error_handler)(_("Dwarf Error: Could not find abbrev number %u."), abbrev_number);
      kix_set_error(kix_error_bad_value);
      return false;
    }
    if (!scan_entry(unit, abbrev, &info_ptr, nested, level)) return false;
    // The children come next in the data. Their slot must exist and be null before they are
    // scanned, since the grown array holds unset values.
    if (abbrev->has_children) {
      level++;
      if (!nested.grow_to(level)) return false;
      nested.funcs[level] = nullptr;
    }
  }
  return true;
}

// Does the expensive decoding once, on the first lookup that needs the unit. A line table marks
// success and the error flag marks failure; the flag is tested first because a failed symbol scan
// leaves the line table in place.
kix_boolean comp_unit_maybe_decode_line_info(struct comp_unit *unit, struct dwarf2_debug *stash) {
  if (unit->error) return false;
  if (unit->line_table != nullptr) return true;
  if (!unit->stmtlist) {
    unit->error = 1;
    return false;
  }
  unit->line_table = decode_line_info(unit, stash);
  // The line program added the unit's last ranges: the index of their ends
  // has served its purpose.
  free_arange_index(unit);
  if (unit->line_table == nullptr) {
    unit->error = 1;
    return false;
  }
  // The symbol scan has to follow the line table, because file-number attributes are turned into
  // names through unit->line_table while the entries are read.
  if (unit->first_child_die_ptr < unit->end_ptr && !scan_unit_for_symbols(unit)) {
    unit->error = 1;
    return false;
  }
  return true;
}

namespace {

// Sorts and merges the unit's ranges into one pool array of disjoint
// ranges in address order (over the last one when it has the room); false
// when memory runs out.
bool index_unit_ranges(struct comp_unit *unit) {
  // Works on a temporary copy and leaves the linked list as it was. Empty ranges are dropped, as
  // they hold no address.
  std::vector<struct address_range> ranges;
  for (const struct arange *a = &unit->arange; a != nullptr; a = a->next)
    if (a->low < a->high) ranges.push_back({a->low, a->high});
  std::sort(ranges.begin(), ranges.end(),
            [](const struct address_range &x, const struct address_range &y) { return x.low < y.low; });
  std::size_t merged = 0;
  for (const struct address_range &r : ranges) {
    // Ranges that merely touch are joined too. [0x10, 0x20), [0x18, 0x30), [0x30, 0x40) and [0x50,
    // 0x60) become [0x10, 0x40) and [0x50, 0x60). The high end is raised only when larger, so a
    // range nested in the previous one does not shorten it.
    if (merged != 0 && r.low <= ranges[merged - 1].high) {
      if (r.high > ranges[merged - 1].high) ranges[merged - 1].high = r.high;
    } else {
      // The write position never passes the one being read, so merging in place loses no range
      // still to come.
      ranges[merged++] = r;
    }
  }
  // Pool memory is not handed back on a rebuild, so the old array is reused when it is large
  // enough. At least one element is requested even for an empty result, because a non-null pointer
  // is what marks the index as built.
  if (unit->sorted_ranges == nullptr || merged > unit->sorted_room) {
    auto sorted = static_cast<struct address_range *>(
        kix_alloc2(unit->akix, merged != 0 ? merged : 1, sizeof(struct address_range)));
    if (sorted == nullptr) return false;
    unit->sorted_ranges = sorted;
    unit->sorted_room = static_cast<unsigned int>(merged);
  }
  std::copy(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(merged), unit->sorted_ranges);
  unit->sorted_count = static_cast<unsigned int>(merged);
  // Remembers which state of the list was indexed; a later change makes the counters differ and
  // the index stale.
  unit->indexed_changes = unit->arange_changes;
  return true;
}

// A unit's ranges are indexed once they have been walked this many times
// without a change.
constexpr unsigned int range_index_walks = 4;

bool walk_unit_ranges(const struct comp_unit *unit, kix_vma addr) {
  for (const struct arange *a = &unit->arange; a != nullptr; a = a->next)
    if (range_holds(a, addr)) return true;
  return false;
}

}  // namespace

kix_boolean comp_unit_contains_address(struct comp_unit *unit, kix_vma addr) {
  if (unit->error) return false;
  // A unit may have a range per function: a unit asked often searches the
  // sorted index, which holds the same addresses as the list.
  if (unit->sorted_ranges == nullptr || unit->indexed_changes != unit->arange_changes) {
    // A changed list starts the count again, so a unit whose ranges are still being added does not
    // sort them on each query.
    if (unit->range_walk_changes != unit->arange_changes) {
      unit->range_walk_changes = unit->arange_changes;
      unit->range_walks = 0;
    }
    // The first three queries of an unchanged list walk it and the fourth builds the index. If
    // memory runs out, the walk still gives the answer and the next query tries again.
    if (++unit->range_walks < range_index_walks || !index_unit_ranges(unit))
      return walk_unit_ranges(unit, addr);
  }
  const struct address_range *first = unit->sorted_ranges;
  const struct address_range *last = first + unit->sorted_count;
  // Finds the first range that starts above ADDR. Since the ranges are disjoint and sorted, the
  // one just before it is the sole candidate: with [0x10, 0x40) and [0x50, 0x60), address 0x45
  // selects the first and fails its high end.
  const struct address_range *after =
      std::upper_bound(first, last, addr, [](kix_vma a, const struct address_range &r) { return a < r.low; });
  // The first test covers an empty index and an address below all ranges, where there is no
  // element before AFTER to read.
  return after != first && addr < after[-1].high;
}

namespace {

// A unit searched this many times for the function at an address gets its
// index of function ranges; the walk serves units searched less.
constexpr unsigned int function_index_searches = 4;
// Nor does a unit of fewer ranges than this get one.
constexpr unsigned int function_index_min_ranges = 8;

// Whether range A (of the walk) makes its function the best so far.
bool improves(const struct arange &a, const struct funcinfo *best_fit) {
  // The comparison is strict, so a range of equal length leaves the function visited earlier in
  // place.
  return best_fit == nullptr || a.high - a.low < first_range_length(best_fit);
}

// The function whose holding range is the shortest; later entries of the
// unit come first and win ties.
struct funcinfo *walk_for_function(const struct comp_unit *unit, kix_vma addr) {
  struct funcinfo *best_fit = nullptr;
  for (struct funcinfo *each = unit->function_table; each != nullptr; each = each->prev_func)
    for (const struct arange *a = &each->arange; a != nullptr; a = a->next)
      if (range_holds(a, addr) && improves(*a, best_fit)) best_fit = each;
  return best_fit;
}

// Makes the unit's index of function ranges; false when the unit keeps the
// walk (few ranges, or no memory).
bool index_function_ranges(struct comp_unit *unit) {
  // Counts first so that one pool block of exact size can be taken. The filling pass below must
  // use the same test for empty ranges, or it would overrun or underfill the block.
  unsigned int count = 0;
  for (const struct funcinfo *each = unit->function_table; each != nullptr; each = each->prev_func)
    for (const struct arange *a = &each->arange; a != nullptr; a = a->next)
      if (a->low < a->high) count++;
  if (count < function_index_min_ranges) return false;
  auto ranges =
      static_cast<struct function_range *>(kix_alloc2(unit->akix, count, sizeof(struct function_range)));
  if (ranges == nullptr) return false;
  // ORDER numbers the ranges as walk_for_function meets them. It also advances over empty ranges,
  // which is harmless because just the relative order is compared.
  unsigned int n = 0, order = 0;
  for (struct funcinfo *each = unit->function_table; each != nullptr; each = each->prev_func)
    for (const struct arange *a = &each->arange; a != nullptr; a = a->next, order++)
      if (a->low < a->high) ranges[n++] = {a->low, a->high, 0, each, order};
  std::sort(ranges, ranges + count, [](const struct function_range &x, const struct function_range &y) {
    return x.low != y.low ? x.low < y.low : x.order < y.order;
  });
  // Reach is the highest end among a range and all those sorted before it. For [0x100, 0x200),
  // [0x110, 0x120) and [0x130, 0x140) it is 0x200 in all three, which tells a backward search that
  // an enclosing range may still lie further back.
  kix_vma reach = 0;
  for (unsigned int i = 0; i < count; i++) {
    if (ranges[i].high > reach) reach = ranges[i].high;
    ranges[i].reach = reach;
  }
  unit->function_ranges = ranges;
  unit->function_range_count = count;
  return true;
}

// The walk's answer from the index: the ranges that hold ADDR, taken in the
// walk's order.
struct funcinfo *indexed_function(const struct comp_unit *unit, kix_vma addr) {
  // Ranges before AFTER start at or below ADDR, so only their ends remain to be tested.
  const struct function_range *first = unit->function_ranges;
  const struct function_range *after =
      std::upper_bound(first, first + unit->function_range_count, addr,
                       [](kix_vma a, const struct function_range &r) { return a < r.low; });
  // Nothing before a range whose reach ends at or below ADDR can hold it.
  std::vector<const struct function_range *> holding;
  // For 0x150 in the example of index_function_ranges, the search steps back over the two short
  // ranges, whose ends are too low, because their reach is 0x200, and then collects [0x100,
  // 0x200).
  for (const struct function_range *r = after; r != first && r[-1].reach > addr; r--)
    if (r[-1].high > addr) holding.push_back(&r[-1]);
  // The matches were gathered by address, but the choice depends on visiting order, both for ties
  // and because the best fit is measured by its first range. Restoring the walk's order makes both
  // methods agree.
  std::sort(
      holding.begin(), holding.end(),
      [](const struct function_range *x, const struct function_range *y) { return x->order < y->order; });
  struct funcinfo *best_fit = nullptr;
  for (const struct function_range *r : holding) {
    struct arange a {
      nullptr, r->low, r->high
    };
    if (improves(a, best_fit)) best_fit = r->func;
  }
  return best_fit;
}

// Searches one to three walk, and the fourth tries to build the index. The counter then stays at
// 4, so a unit refused an index is not asked again. The function table must be complete by then,
// as the index is not rebuilt.
struct funcinfo *function_at(struct comp_unit *unit, kix_vma addr) {
  if (unit->function_ranges == nullptr && unit->function_searches < function_index_searches &&
      ++unit->function_searches == function_index_searches)
    index_function_ranges(unit);
  return unit->function_ranges != nullptr ? indexed_function(unit, addr) : walk_for_function(unit, addr);
}

}  // namespace

// Answers for an address from two independent sources, the function table and the line table, and
// succeeds if either knows it. The caller may thus get a function without a line, or a line
// without a function.
kix_boolean comp_unit_find_nearest_line(struct comp_unit *unit, kix_vma addr, const char **filename_ptr,
                                        const char **functionname_ptr, unsigned int *linenumber_ptr,
                                        unsigned int *discriminator_ptr, struct dwarf2_debug *stash) {
  if (!comp_unit_maybe_decode_line_info(unit, stash)) return false;
  struct funcinfo *best_fit = function_at(unit, addr);
  if (best_fit != nullptr) {
    *functionname_ptr = best_fit->name;
    // Records where the chain of callers starts, so that the inlining levels can be followed
    // through caller_func afterwards. For an ordinary function the field is left untouched here.
    if (best_fit->tag == DW_TAG_inlined_subroutine) stash->inliner_chain = best_fit;
  }
  bool line_p = lookup_address_in_line_info_table(unit->line_table, addr, filename_ptr, linenumber_ptr,
                                                  discriminator_ptr);
  return line_p || best_fit != nullptr;
}

namespace {

// A missing name matches nothing, not even another missing name.
bool same_name(const char *a, const char *b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// An entry has no section until a lookup reports it, and until then it fits any. Sections of a
// relocatable object can share addresses, so once recorded, the section keeps the entry from
// answering for a symbol in another one.
bool section_matches(const asection *recorded, const asection *sec) {
  return recorded == nullptr || recorded == sec;
}

// A better candidate for the function symbol SYM at ADDR than BEST_FIT.
bool better_function(struct funcinfo *each, struct funcinfo *best_fit, const asection *sec, kix_vma addr) {
  // The name is not checked here: callers have already matched it, by comparison or through the
  // name table.
  if (!section_matches(each->sec, sec)) return false;
  for (const struct arange *a = &each->arange; a != nullptr; a = a->next)
    if (range_holds(a, addr) && (best_fit == nullptr || a->high - a->low < first_range_length(best_fit)))
      return true;
  return false;
}

bool report_function(struct funcinfo *best_fit, asection *sec, const char **filename_ptr,
                     unsigned int *linenumber_ptr) {
  if (best_fit == nullptr) return false;
  // Ties the function to the symbol's section for later lookups through section_matches. The
  // outputs are left alone when there was no candidate.
  best_fit->sec = sec;
  *filename_ptr = best_fit->file;
  *linenumber_ptr = static_cast<unsigned int>(best_fit->line);
  return true;
}

bool report_variable(struct varinfo *var, asection *sec, const char **filename_ptr,
                     unsigned int *linenumber_ptr) {
  var->sec = sec;
  *filename_ptr = var->file;
  *linenumber_ptr = static_cast<unsigned int>(var->line);
  return true;
}

// Selects variables that a symbol lookup can report: they have a fixed place, a name to match and
// a file to give back.
bool is_static_variable_with_name(const struct varinfo *var) {
  return !var->stack && var->file != nullptr && var->name != nullptr;
}

}  // namespace

// Finds where a symbol is declared, so it reports the declaration's file and line, not a row of
// the line table. Name, address and section must all agree.
kix_boolean comp_unit_find_line(struct comp_unit *unit, asymbol *sym, kix_vma addr, const char **filename_ptr,
                                unsigned int *linenumber_ptr, struct dwarf2_debug *stash) {
  if (!comp_unit_maybe_decode_line_info(unit, stash)) return false;
  asection *sec = sym->section;
  if ((sym->flags & KIX_SYM_FUNCTION) != 0) {
    struct funcinfo *best_fit = nullptr;
    // All functions of that name are examined, since several may hold the address and the tightest
    // is wanted. The variable search below stops at its first match, as an exact address leaves
    // nothing to compare.
    for (struct funcinfo *each = unit->function_table; each != nullptr; each = each->prev_func)
      if (same_name(each->name, sym->name) && better_function(each, best_fit, sec, addr)) best_fit = each;
    return report_function(best_fit, sec, filename_ptr, linenumber_ptr);
  }
  for (struct varinfo *each = unit->variable_table; each != nullptr; each = each->prev_var)
    if (is_static_variable_with_name(each) && each->addr == addr && section_matches(each->sec, sec) &&
        same_name(each->name, sym->name))
      return report_variable(each, sec, filename_ptr, linenumber_ptr);
  return false;
}

// Releases just the parts kept outside the descriptor's pool. The sorted ranges and the function
// index were allocated on the descriptor and are not freed here.
void free_unit_heap_parts(struct comp_unit *unit) {
  free_arange_index(unit);
  free_line_table_arrays(unit->line_table);
}

// ---------------------------------------------------------------------------
// Name tables.

struct kix_hash_entry *info_hash_table_newfunc(struct kix_hash_entry *entry, struct kix_hash_table *table,
                                               const char *string) {
  // A table type built on this one may pass in a larger entry it has already allocated; otherwise
  // the entry is made here with room for the list head. The base part is initialized before the
  // head is cleared.
  if (entry == nullptr) {
    entry = static_cast<struct kix_hash_entry *>(kix_hash_allocate(table, sizeof(struct info_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = kix_hash_newfunc(entry, table, string);
  if (entry != nullptr) reinterpret_cast<struct info_hash_entry *>(entry)->head = nullptr;
  return entry;
}

struct info_hash_table *create_info_hash_table(kix *akix) {
  auto table = static_cast<struct info_hash_table *>(kix_alloc(akix, sizeof(struct info_hash_table)));
  if (table == nullptr) return nullptr;
  // A table that cannot be initialized is released, so the caller gets either a usable table or
  // null.
  if (!kix_hash_table_init(&table->base, info_hash_table_newfunc, sizeof(struct info_hash_entry))) {
    kix_release(akix, table);
    return nullptr;
  }
  return table;
}

// Keeps every item added under a name instead of replacing the earlier one. Items go to the front:
// adding A and then B makes a lookup meet B first.
kix_boolean insert_info_hash_table(struct info_hash_table *hash_table, const char *key, void *info,
                                   kix_boolean copy_p) {
  auto entry =
      reinterpret_cast<struct info_hash_entry *>(kix_hash_lookup(&hash_table->base, key, true, copy_p));
  if (entry == nullptr) return false;
  // The node comes from the table's own memory and needs no separate release. INFO is stored as a
  // bare pointer, so the function or variable must outlive the table.
  auto node = static_cast<struct info_list_node *>(
      kix_hash_allocate(&hash_table->base, sizeof(struct info_list_node)));
  if (node == nullptr) return false;
  node->info = info;
  node->next = entry->head;
  entry->head = node;
  return true;
}

namespace {

// Adds one unit's named functions (in entry order) and static variables.
// A function without ranges (a declaration) holds no address, so no lookup
// could choose it: it is left out.
bool hash_unit_info(struct dwarf2_debug *stash, struct comp_unit *unit) {
  if (!comp_unit_maybe_decode_line_info(unit, stash)) return false;
  std::vector<struct funcinfo *> funcs;
  for (struct funcinfo *f = unit->function_table; f != nullptr; f = f->prev_func)
    if (f->arange.high != 0) funcs.push_back(f);
  // The unit's list runs newest first and insertion also puts items at the front, so adding in
  // reverse makes the table's list newest first again. Lookups through the table then settle ties
  // within a unit as comp_unit_find_line does.
  for (auto it = funcs.rbegin(); it != funcs.rend(); ++it)
    if ((*it)->name != nullptr && !insert_info_hash_table(stash->funcinfo_hash_table, (*it)->name, *it, 0))
      return false;
  std::vector<struct varinfo *> vars;
  for (struct varinfo *v = unit->variable_table; v != nullptr; v = v->prev_var) vars.push_back(v);
  for (auto it = vars.rbegin(); it != vars.rend(); ++it)
    if (is_static_variable_with_name(*it) &&
        !insert_info_hash_table(stash->varinfo_hash_table, (*it)->name, *it, 0))
      return false;
  unit->cached = 1;
  return true;
}

struct info_list_node *hash_list(struct info_hash_table *hash_table, const char *name) {
  if (name == nullptr) return nullptr;
  // The lookup does not create an entry, so asking for unknown names does not fill the table.
  auto entry =
      reinterpret_cast<struct info_hash_entry *>(kix_hash_lookup(&hash_table->base, name, false, false));
  return entry != nullptr ? entry->head : nullptr;
}

}  // namespace

// Brings the name tables up to date with the units read so far. hash_units_head is the newest unit
// already entered, so when A and B are in and C has since been read, only C is added.
kix_boolean stash_maybe_update_info_hash_tables(struct dwarf2_debug *stash) {
  if (stash->all_comp_units == stash->hash_units_head) return true;
  // Goes from older units to newer ones along prev_unit, starting just after the last unit
  // entered, or at last_comp_unit when none has been.
  struct comp_unit *each =
      stash->hash_units_head != nullptr ? stash->hash_units_head->prev_unit : stash->last_comp_unit;
  for (; each != nullptr; each = each->prev_unit)
    if (!hash_unit_info(stash, each)) {
      // A failure can leave a unit half entered, so the tables are marked disabled and
      // hash_units_head is not advanced.
      stash->info_hash_status = STASH_INFO_HASH_DISABLED;
      return false;
    }
  stash->hash_units_head = stash->all_comp_units;
  return true;
}

// Does the work of the function branch of comp_unit_find_line over all hashed units at once. The
// best fit is therefore chosen among functions of that name from different units.
kix_boolean info_hash_lookup_funcinfo(struct info_hash_table *hash_table, asymbol *sym, kix_vma addr,
                                      const char **filename_ptr, unsigned int *linenumber_ptr) {
  struct funcinfo *best_fit = nullptr;
  for (struct info_list_node *node = hash_list(hash_table, sym->name); node != nullptr; node = node->next) {
    auto each = static_cast<struct funcinfo *>(node->info);
    if (better_function(each, best_fit, sym->section, addr)) best_fit = each;
  }
  return report_function(best_fit, sym->section, filename_ptr, linenumber_ptr);
}

kix_boolean info_hash_lookup_varinfo(struct info_hash_table *hash_table, asymbol *sym, kix_vma addr,
                                     const char **filename_ptr, unsigned int *linenumber_ptr) {
  for (struct info_list_node *node = hash_list(hash_table, sym->name); node != nullptr; node = node->next) {
    auto each = static_cast<struct varinfo *>(node->info);
    // Stack variables and those without a file were left out when the table was filled, so address
    // and section are all that remain to be tested.
    if (each->addr == addr && section_matches(each->sec, sym->section))
      return report_variable(each, sym->section, filename_ptr, linenumber_ptr);
  }
  return false;
}
