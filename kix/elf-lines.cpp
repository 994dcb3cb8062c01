// The nearest-line chain of the ELF vectors: the first DWARF version, then
// DWARF 2 to 4, then stabs, and last the symbol table itself, which can
// still name the function and, from FILE symbols, the file.  Also the line
// of a symbol, the inlined callers, and the function lookup over the
// symbol table.
#include <algorithm>
#include <vector>

#include "dwarf2.h"
#include "elf-kix.h"

// One entry of a section's function table: the symbol the walk over the
// symbols would choose at a code offset, by its place in the symbol array,
// and the place of the FILE symbol that names its file (no_file for none).
// Its size is asked again when it is chosen.
struct function_entry {
  kix_vma code_off;
  std::uint32_t sym;
  std::uint32_t file;
};
constexpr std::uint32_t no_file = 0xffffffff;

// The entries of one section, sorted by code offset, one per offset.
struct section_functions {
  function_entry *entries;  // pool
  std::size_t count;
  bool built;
};

struct elf_find_function_cache {
  asection *last_section;   // the section of the last lookup
  asymbol *func;            // the function found there
  const char *filename;     // its file name, or none
  kix_size_type func_size;  // the size it was found with
  // The function tables, one per section index, for the symbol array
  // they were made from (pool).
  asymbol **table_symbols;
  section_functions *tables;
  unsigned int table_count;
};

kix_size_type _kix_elf_maybe_function_sym(const asymbol *sym, asection *sec, kix_vma *code_off) {
  constexpr flagword not_code = KIX_SYM_SECTION_SYM | KIX_SYM_FILE | KIX_SYM_OBJECT | KIX_SYM_THREAD_LOCAL |
                                KIX_SYM_COMPLEX_RELOC | KIX_SYM_SIGNED_COMPLEX_RELOC;
  if ((sym->flags & not_code) != 0 || sym->section != sec) return 0;
  *code_off = sym->value;
  // A synthetic symbol has no ELF record behind it.
  kix_size_type size = 0;
  if (!(sym->flags & KIX_SYM_SYNTHETIC))
    size = reinterpret_cast<const elf_symbol_type *>(sym)->internal_elf_sym.st_size;
  return size != 0 ? size : 1;
}

namespace {

// Where the walk over the symbols stands with respect to FILE symbols: a
// FILE symbol that follows other symbols starts the globals, which belong
// to no file.
enum class file_state { nothing_seen, symbol_seen, file_after_symbol };

elf_find_function_cache *function_cache(kix *akix) {
  auto *cache = static_cast<elf_find_function_cache *>(elf_tdata(akix)->elf_find_function_cache);
  if (!cache) {
    cache = static_cast<elf_find_function_cache *>(kix_zalloc(akix, sizeof(elf_find_function_cache)));
    elf_tdata(akix)->elf_find_function_cache = cache;
  }
  return cache;
}

bool cache_holds(const elf_find_function_cache *cache, const asection *section, kix_vma offset) {
  return cache->last_section == section && cache->func && cache->func->value <= offset &&
         offset < cache->func->value + cache->func_size;
}

void rebuild_cache(kix *akix, elf_find_function_cache *cache, asection *section, asymbol **symbols,
                   kix_vma offset) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  const auto maybe_function_sym =
      bed->maybe_function_sym ? bed->maybe_function_sym : _kix_elf_maybe_function_sym;
  cache->last_section = section;
  cache->func = nullptr;
  cache->filename = nullptr;
  cache->func_size = 0;
  kix_vma low = 0;
  const asymbol *file = nullptr;
  file_state state = file_state::nothing_seen;
  for (asymbol **p = symbols; *p; p++) {
    asymbol *sym = *p;
    if (sym->flags & KIX_SYM_FILE) {
      file = sym;
      if (state == file_state::symbol_seen) state = file_state::file_after_symbol;
      continue;
    }
    kix_vma code_off = 0;
    const kix_size_type size = maybe_function_sym(sym, section, &code_off);
    // Among functions at one address the longest wins, among equal sizes
    // the first.
    if (size != 0 && code_off <= offset && (code_off > low || (code_off == low && size > cache->func_size))) {
      cache->func = sym;
      cache->func_size = size;
      low = code_off;
      cache->filename = nullptr;
      if (file && ((sym->flags & KIX_SYM_LOCAL) || state != file_state::file_after_symbol))
        cache->filename = file->name;
    }
    if (state == file_state::nothing_seen) state = file_state::symbol_seen;
  }
}

// The walk's view of the FILE symbols: the FILE symbol whose name it gives
// each symbol it may choose is the last one before it, unless a FILE symbol
// came after other symbols (the globals at the end belong to no file) and
// the symbol is not local.
struct file_tracker {
  std::size_t file = no_file;
  file_state state = file_state::nothing_seen;
  // The place of the FILE symbol for the symbol at I, and the walk moves
  // past it.
  std::size_t step(asymbol **symbols, std::size_t i) {
    const asymbol *sym = symbols[i];
    if (sym->flags & KIX_SYM_FILE) {
      file = i;
      if (state == file_state::symbol_seen) state = file_state::file_after_symbol;
      return no_file;
    }
    const std::size_t named =
        file != no_file && ((sym->flags & KIX_SYM_LOCAL) || state != file_state::file_after_symbol) ? file
                                                                                                    : no_file;
    if (state == file_state::nothing_seen) state = file_state::symbol_seen;
    return named;
  }
};

// A candidate while the tables are made: one of several at an offset is
// chosen by the longest size, then the first in symbol order.
struct candidate {
  kix_vma code_off;
  kix_size_type size;
  std::uint32_t sym;
  std::uint32_t file;
};

// Sorts one section's candidates by code offset, the one the walk chooses
// first at each offset, and keeps that one of each offset in the table.
bool finish_table(kix *akix, section_functions *table, std::vector<candidate> &found) {
  std::sort(found.begin(), found.end(), [](const candidate &a, const candidate &b) {
    if (a.code_off != b.code_off) return a.code_off < b.code_off;
    if (a.size != b.size) return a.size > b.size;
    return a.sym < b.sym;
  });
  std::size_t offsets = 0;
  for (std::size_t i = 0; i < found.size(); i++)
    if (i == 0 || found[i].code_off != found[i - 1].code_off) offsets++;
  table->entries =
      static_cast<function_entry *>(kix_alloc2(akix, offsets != 0 ? offsets : 1, sizeof(function_entry)));
  if (!table->entries) return false;
  table->count = 0;
  for (std::size_t i = 0; i < found.size(); i++)
    if (i == 0 || found[i].code_off != found[i - 1].code_off)
      table->entries[table->count++] = {found[i].code_off, found[i].sym, found[i].file};
  table->built = true;
  std::vector<candidate>().swap(found);
  return true;
}

using function_sym_test = kix_size_type (*)(const asymbol *, asection *, kix_vma *);

function_sym_test function_test(kix *akix) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  return bed->maybe_function_sym ? bed->maybe_function_sym : _kix_elf_maybe_function_sym;
}

// Builds the table of SECTION.  With the default function test, whose
// candidates are the symbols of the section itself, one pass over the
// symbols fills the tables of every section at once.  The symbol array's
// places must fit the entries; a larger array keeps the walk.
bool build_tables(kix *akix, elf_find_function_cache *cache, asection *section, asymbol **symbols) {
  std::size_t symbol_count = 0;
  while (symbols[symbol_count]) symbol_count++;
  if (symbol_count >= no_file) return false;
  if (cache->table_symbols != symbols) {
    cache->table_count = akix->section_count;
    cache->tables = static_cast<section_functions *>(
        kix_zalloc2(akix, cache->table_count != 0 ? cache->table_count : 1, sizeof(section_functions)));
    if (!cache->tables) {
      cache->table_symbols = nullptr;
      return false;
    }
    cache->table_symbols = symbols;
  }
  const function_sym_test maybe_function_sym = function_test(akix);
  const bool by_own_section = maybe_function_sym == _kix_elf_maybe_function_sym;
  // The slot a symbol's candidate goes to, or none.
  auto slot_of = [&](asymbol *sym) -> section_functions * {
    if (sym->flags & KIX_SYM_FILE) return nullptr;
    asection *sec = by_own_section ? sym->section : section;
    if (!sec || sec->owner != akix || sec->index < 0 ||
        static_cast<unsigned int>(sec->index) >= cache->table_count)
      return nullptr;
    section_functions *slot = &cache->tables[sec->index];
    return slot->built ? nullptr : slot;
  };
  std::vector<std::vector<candidate>> found(cache->table_count);
  file_tracker files;
  for (std::size_t i = 0; i < symbol_count; i++) {
    asymbol *sym = symbols[i];
    const std::size_t file = files.step(symbols, i);
    section_functions *slot = slot_of(sym);
    if (!slot) continue;
    kix_vma code_off = 0;
    const kix_size_type size = maybe_function_sym(sym, by_own_section ? sym->section : section, &code_off);
    if (size != 0)
      found[static_cast<std::size_t>(slot - cache->tables)].push_back(
          {code_off, size, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(file)});
  }
  for (unsigned int t = 0; t < cache->table_count; t++) {
    section_functions *slot = &cache->tables[t];
    if (slot->built || (!by_own_section && slot != &cache->tables[section->index])) continue;
    if (!finish_table(akix, slot, found[t])) return false;
  }
  return true;
}

// The table of SECTION for SYMBOLS, or none when the section has no slot.
const section_functions *function_table(kix *akix, elf_find_function_cache *cache, asection *section,
                                        asymbol **symbols) {
  if (section->owner != akix || section->index < 0) return nullptr;
  if (cache->table_symbols != symbols || static_cast<unsigned int>(section->index) >= cache->table_count ||
      !cache->tables[section->index].built) {
    if (cache->table_symbols == symbols && static_cast<unsigned int>(section->index) >= cache->table_count)
      return nullptr;
    if (!build_tables(akix, cache, section, symbols)) return nullptr;
    if (static_cast<unsigned int>(section->index) >= cache->table_count ||
        !cache->tables[section->index].built)
      return nullptr;
  }
  return &cache->tables[section->index];
}

// Refills the cache as the walk over the symbols would, from the section's
// table: the candidate at the highest code offset not above OFFSET.
void refill_cache(kix *akix, elf_find_function_cache *cache, asection *section, asymbol **symbols,
                  kix_vma offset) {
  const section_functions *table = function_table(akix, cache, section, symbols);
  if (!table) {
    rebuild_cache(akix, cache, section, symbols, offset);
    return;
  }
  cache->last_section = section;
  cache->func = nullptr;
  cache->filename = nullptr;
  cache->func_size = 0;
  const function_entry *first = table->entries;
  const function_entry *last = first + table->count;
  const function_entry *after = std::upper_bound(
      first, last, offset, [](kix_vma off, const function_entry &e) { return off < e.code_off; });
  if (after == first) return;
  const function_entry &e = after[-1];
  asymbol *sym = symbols[e.sym];
  const function_sym_test maybe_function_sym = function_test(akix);
  const bool by_own_section = maybe_function_sym == _kix_elf_maybe_function_sym;
  kix_vma code_off = 0;
  cache->func = sym;
  cache->func_size = maybe_function_sym(sym, by_own_section ? sym->section : section, &code_off);
  cache->filename = e.file != no_file ? symbols[e.file]->name : nullptr;
}

// A debug reader that gave a line but no function: the symbol table names
// the function, and gives the file only when the reader gave none.
void complete_function_name(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                            const char **filename_ptr, const char **functionname_ptr) {
  if (*functionname_ptr) return;
  elf_find_function(akix, section, symbols, offset, *filename_ptr ? nullptr : filename_ptr, functionname_ptr);
}

}  // namespace

kix_boolean elf_find_function(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                              const char **filename_ptr, const char **functionname_ptr) {
  if (!symbols) return false;
  elf_find_function_cache *cache = function_cache(akix);
  if (!cache) return false;
  if (!cache_holds(cache, section, offset)) refill_cache(akix, cache, section, symbols, offset);
  if (!cache->func) return false;
  if (filename_ptr) *filename_ptr = cache->filename;
  if (functionname_ptr) *functionname_ptr = cache->func->name;
  return true;
}

kix_boolean _kix_elf_find_nearest_line_discriminator(kix *akix, asection *section, asymbol **symbols,
                                                     kix_vma offset, const char **filename_ptr,
                                                     const char **functionname_ptr, unsigned int *line_ptr,
                                                     unsigned int *discriminator_ptr) {
  // Only the DWARF 2-4 reader knows discriminators; every other answer has
  // none.
  if (discriminator_ptr) *discriminator_ptr = 0;
  if (_kix_dwarf1_find_nearest_line(akix, section, symbols, offset, filename_ptr, functionname_ptr,
                                    line_ptr)) {
    complete_function_name(akix, section, symbols, offset, filename_ptr, functionname_ptr);
    return true;
  }
  if (_kix_dwarf2_find_nearest_line(akix, dwarf_debug_sections, section, symbols, offset, filename_ptr,
                                    functionname_ptr, line_ptr, discriminator_ptr, 0,
                                    &elf_tdata(akix)->dwarf2_find_line_info)) {
    complete_function_name(akix, section, symbols, offset, filename_ptr, functionname_ptr);
    return true;
  }
  kix_boolean found = false;
  if (!_kix_stab_section_find_nearest_line(akix, symbols, section, offset, &found, filename_ptr,
                                           functionname_ptr, line_ptr, &elf_tdata(akix)->line_info))
    return false;
  if (found && (*functionname_ptr || *line_ptr)) return true;
  if (!symbols) return false;
  if (!elf_find_function(akix, section, symbols, offset, filename_ptr, functionname_ptr)) return false;
  *line_ptr = 0;
  return true;
}

kix_boolean _kix_elf_find_nearest_line(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                                       const char **filename_ptr, const char **functionname_ptr,
                                       unsigned int *line_ptr) {
  return _kix_elf_find_nearest_line_discriminator(akix, section, symbols, offset, filename_ptr,
                                                  functionname_ptr, line_ptr, nullptr);
}

kix_boolean _kix_elf_find_line_discriminator(kix *akix, asymbol **symbols, asymbol *symbol,
                                             const char **filename_ptr, unsigned int *line_ptr,
                                             unsigned int *discriminator_ptr) {
  return _kix_dwarf2_find_line(akix, symbols, symbol, filename_ptr, line_ptr, discriminator_ptr, 0,
                               &elf_tdata(akix)->dwarf2_find_line_info);
}

kix_boolean _kix_elf_find_line(kix *akix, asymbol **symbols, asymbol *symbol, const char **filename_ptr,
                               unsigned int *line_ptr) {
  return _kix_elf_find_line_discriminator(akix, symbols, symbol, filename_ptr, line_ptr, nullptr);
}

kix_boolean _kix_elf_find_inliner_info(kix *akix, const char **filename_ptr, const char **functionname_ptr,
                                       unsigned int *line_ptr) {
  return _kix_dwarf2_find_inliner_info(akix, filename_ptr, functionname_ptr, line_ptr,
                                       &elf_tdata(akix)->dwarf2_find_line_info);
}

alent *_kix_elf_get_lineno(kix *, asymbol *) {
  _kix_abort(__FILE__, __LINE__, "_kix_elf_get_lineno");
}
