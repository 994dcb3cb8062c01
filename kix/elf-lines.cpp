// The nearest-line chain of the ELF vectors: the first DWARF version, then
// DWARF 2 to 4, then stabs, and last the symbol table itself, which can
// still name the function and, from FILE symbols, the file.  Also the line
// of a symbol, the inlined callers, and the function lookup over the
// symbol table.
#include "dwarf2.h"
#include "elf-kix.h"

struct elf_find_function_cache {
  asection *last_section;   // the section of the last lookup
  asymbol *func;            // the function found there
  const char *filename;     // its file name, or none
  kix_size_type func_size;  // the size it was found with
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
  if (!cache_holds(cache, section, offset)) rebuild_cache(akix, cache, section, symbols, offset);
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
