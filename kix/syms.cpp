// Symbols: the one-letter symbol classes that listing tools print, the
// printable symbol record, the generic local-label rule, generic minisymbol
// reading, the debugging print of a symbol and name demangling.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demangle.h"
#include "libkix.h"
#include "safe-ctype.h"

// ---------------------------------------------------------------------------
// Symbol classes.

namespace {

// Section names (prefixes) with a fixed class letter, tried in this order
// before the section's flags are looked at.
struct section_to_type {
  const char *section;
  char type;
};

const section_to_type stt[] = {
    {".bss", 'b'},     {"code", 't'},   {".data", 'd'},   {"*DEBUG*", 'N'},  {".debug", 'N'},
    {".drectve", 'i'}, {".edata", 'e'}, {".fini", 't'},   {".idata", 'i'},   {".init", 't'},
    {".pdata", 'p'},   {".rdata", 'r'}, {".rodata", 'r'}, {".sbss", 's'},    {".scommon", 'c'},
    {".sdata", 'g'},   {".text", 't'},  {"vars", 'd'},    {"zerovars", 'b'},
};

// The letter of the first row whose name begins SECTION_NAME, or '?'.
char coff_section_type(const char *section_name) {
  for (const section_to_type &row : stt)
    if (std::strncmp(section_name, row.section, std::strlen(row.section)) == 0) return row.type;
  return '?';
}

// The letter a section's flags give when its name says nothing.
char decode_section_type(const asection *section) {
  flagword f = section->flags;
  if (f & SEC_CODE) return 't';
  if (f & SEC_DATA) {
    if (f & SEC_READONLY) return 'r';
    if (f & SEC_SMALL_DATA) return 'g';
    return 'd';
  }
  if (f & SEC_HAS_CONTENTS) {
    if (f & SEC_DEBUGGING) return 'N';
    if (f & SEC_READONLY) return 'n';
    return '?';
  }
  if (f & SEC_SMALL_DATA) return 's';
  return 'b';
}

// Classes that depend on the symbol's section kind and flags alone; 0 when
// none applies and the section's name and flags decide.
char decode_special_class(const asymbol *symbol) {
  const asection *sec = symbol->section;
  flagword f = symbol->flags;
  if (sec != nullptr && kix_is_com_section(sec)) return 'C';
  if (sec == kix_und_section_ptr) {
    if (f & KIX_SYM_WEAK) return (f & KIX_SYM_OBJECT) ? 'v' : 'w';
    return 'U';
  }
  if (sec == kix_ind_section_ptr) return 'I';
  if (f & KIX_SYM_INDIRECT_FUNCTION) return 'i';
  if (f & KIX_SYM_WEAK) return (f & KIX_SYM_OBJECT) ? 'V' : 'W';
  if (f & KIX_SYM_UNIQUE) return 'u';
  if (!(f & (KIX_SYM_GLOBAL | KIX_SYM_LOCAL))) return '?';
  return 0;
}

}  // namespace

int kix_decode_symclass(asymbol *symbol) {
  char c = decode_special_class(symbol);
  if (c != 0) return c;

  const asection *sec = symbol->section;
  if (sec == nullptr) return '?';
  if (sec == kix_abs_section_ptr)
    c = 'a';
  else {
    c = coff_section_type(sec->name);
    if (c == '?') c = decode_section_type(sec);
  }
  if (symbol->flags & KIX_SYM_GLOBAL) c = TOUPPER(c);
  return c;
}

kix_boolean kix_is_undefined_symclass(int symclass) {
  return symclass == 'U' || symclass == 'w' || symclass == 'v';
}

void kix_symbol_info(asymbol *symbol, symbol_info *ret) {
  ret->type = static_cast<char>(kix_decode_symclass(symbol));
  if (kix_is_undefined_symclass(ret->type))
    ret->value = 0;
  else
    // A symbol without a section (class '?') has nothing to add.
    ret->value = symbol->value + (symbol->section != nullptr ? symbol->section->vma : 0);
  ret->name = symbol->name;
}

// ---------------------------------------------------------------------------
// Debugging print: the value and one column per group of flags.

namespace {

char binding_letter(flagword f) {
  if ((f & KIX_SYM_LOCAL) && (f & KIX_SYM_GLOBAL)) return '!';
  if (f & KIX_SYM_LOCAL) return 'l';
  if (f & KIX_SYM_GLOBAL) return 'g';
  if (f & KIX_SYM_UNIQUE) return 'u';
  return ' ';
}

char indirect_letter(flagword f) {
  if (f & KIX_SYM_INDIRECT) return 'I';
  if (f & KIX_SYM_INDIRECT_FUNCTION) return 'i';
  return ' ';
}

char debug_letter(flagword f) {
  if (f & KIX_SYM_DEBUGGING) return 'd';
  if (f & KIX_SYM_DYNAMIC) return 'D';
  return ' ';
}

char kind_letter(flagword f) {
  if (f & KIX_SYM_FUNCTION) return 'F';
  if (f & KIX_SYM_FILE) return 'f';
  if (f & KIX_SYM_OBJECT) return 'O';
  return ' ';
}

}  // namespace

void kix_print_symbol_vandf(struct kix *akix, void *stream, asymbol *symbol) {
  FILE *file = static_cast<FILE *>(stream);
  flagword f = symbol->flags;
  kix_vma value = symbol->value;
  if (symbol->section != nullptr) value += symbol->section->vma;
  kix_fprintf_vma(akix, file, value);
  std::fprintf(file, " %c%c%c%c%c%c%c", binding_letter(f), (f & KIX_SYM_WEAK) ? 'w' : ' ',
               (f & KIX_SYM_CONSTRUCTOR) ? 'C' : ' ', (f & KIX_SYM_WARNING) ? 'W' : ' ', indirect_letter(f),
               debug_letter(f), kind_letter(f));
}

// ---------------------------------------------------------------------------
// Local labels: names an assembler makes up, which listing tools may hide.

kix_boolean kix_generic_is_local_label_name(struct kix *akix, const char *name) {
  // Formats that prefix user names with '_' keep '.' free for users, so
  // their local labels start with 'L' instead.
  char locals_prefix = akix->xvec->symbol_leading_char == '_' ? 'L' : '.';
  return name[0] == locals_prefix;
}

kix_boolean kix_is_local_label(struct kix *akix, asymbol *symbol) {
  const flagword never_local = KIX_SYM_GLOBAL | KIX_SYM_WEAK | KIX_SYM_SECTION_SYM | KIX_SYM_FILE;
  if ((symbol->flags & never_local) != 0 || symbol->name == nullptr) return 0;
  return akix->xvec->_kix_is_local_label_name(akix, symbol->name);
}

// ---------------------------------------------------------------------------
// Symbol tables.

kix_boolean kix_set_symtab(struct kix *akix, asymbol **location, unsigned int symcount) {
  if (akix->format != kix_object || (akix->direction & read_direction) != 0) {
    kix_set_error(kix_error_invalid_operation);
    return 0;
  }
  akix->outsymbols = location;
  akix->symcount = symcount;
  return 1;
}

asymbol *_kix_generic_make_empty_symbol(struct kix *akix) {
  asymbol *sym = static_cast<asymbol *>(kix_zalloc(akix, sizeof(asymbol)));
  if (sym != nullptr) sym->the_kix = akix;
  return sym;
}

// The generic minisymbols are the canonical symbol table itself: one
// asymbol pointer per entry.
long _kix_generic_read_minisymbols(struct kix *akix, kix_boolean dynamic, void **minisymsp,
                                   unsigned int *sizep) {
  const kix_target *t = akix->xvec;
  asymbol **syms = nullptr;
  long symcount;

  long storage =
      dynamic ? t->_kix_get_dynamic_symtab_upper_bound(akix) : t->_kix_get_symtab_upper_bound(akix);
  if (storage < 0) goto error_return;
  if (storage == 0) return 0;

  syms = static_cast<asymbol **>(kix_malloc(static_cast<kix_size_type>(storage)));
  if (syms == nullptr) goto error_return;

  symcount =
      dynamic ? t->_kix_canonicalize_dynamic_symtab(akix, syms) : t->_kix_canonicalize_symtab(akix, syms);
  if (symcount < 0) goto error_return;
  if (symcount == 0) {
    // An empty table hands nothing to the caller, who then has nothing to
    // free.
    std::free(syms);
    return 0;
  }

  *minisymsp = syms;
  *sizep = sizeof(asymbol *);
  return symcount;

error_return:
  // The caller cannot tell an unsupported table from a damaged one.
  kix_set_error(kix_error_no_symbols);
  std::free(syms);
  return -1;
}

asymbol *_kix_generic_minisymbol_to_symbol(struct kix *, kix_boolean, const void *minisym, asymbol *) {
  return *static_cast<asymbol *const *>(minisym);
}

// ---------------------------------------------------------------------------
// Demangling.

namespace {

char *heap_copy(const char *s, std::size_t len) {
  char *copy = static_cast<char *>(kix_malloc(len + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s, len);
  copy[len] = '\0';
  return copy;
}

}  // namespace

char *kix_demangle(struct kix *akix, const char *name, int options) {
  if (name == nullptr) return nullptr;

  bool skip_lead = akix != nullptr && *name != '\0' && akix->xvec->symbol_leading_char == *name;
  if (skip_lead) ++name;

  // Some formats put dots (or dollar signs) in front of names; the
  // demangler would not know them, so they are set aside and put back.
  const char *pre = name;
  while (*name == '.' || *name == '$') ++name;
  std::size_t pre_len = static_cast<std::size_t>(name - pre);

  // A version or "@plt" style suffix is no part of the mangled name.
  char *alloc = nullptr;
  const char *suf = std::strchr(name, '@');
  if (suf != nullptr) {
    alloc = heap_copy(name, static_cast<std::size_t>(suf - name));
    if (alloc == nullptr) return nullptr;
    name = alloc;
  }

  char *res = cplus_demangle(name, options);
  std::free(alloc);

  if (res == nullptr) {
    // The caller printing the name as it stands would show the leading
    // character, which is no part of the name; hand back the name without
    // it.
    if (skip_lead) return heap_copy(pre, std::strlen(pre));
    return nullptr;
  }

  if (pre_len == 0 && suf == nullptr) return res;

  std::size_t len = std::strlen(res);
  std::size_t suf_len = suf != nullptr ? std::strlen(suf) : 0;
  char *final_name = static_cast<char *>(kix_malloc(pre_len + len + suf_len + 1));
  if (final_name != nullptr) {
    std::memcpy(final_name, pre, pre_len);
    std::memcpy(final_name + pre_len, res, len);
    if (suf != nullptr) std::memcpy(final_name + pre_len + len, suf, suf_len);
    final_name[pre_len + len + suf_len] = '\0';
  }
  std::free(res);
  return final_name;
}

// ---------------------------------------------------------------------------
// The stabs line reader keeps an index of functions and files sorted by
// start address.

struct indexentry {
  kix_vma val;     // start address of the row
  kix_byte *stab;  // the entry that starts the row
  kix_byte *str;   // the start of its unit's strings
  char *directory_name;
  char *file_name;
  char *function_name;  // none for a file without functions
};

// Orders index rows by start address, ascending (for qsort).
int cmpindexentry(const void *a, const void *b) {
  const indexentry *contestantA = static_cast<const indexentry *>(a);
  const indexentry *contestantB = static_cast<const indexentry *>(b);
  if (contestantA->val < contestantB->val) return -1;
  if (contestantA->val > contestantB->val) return 1;
  return 0;
}

// KIX-STABS-LINE-READER: the stabs line reader joins here.

// ---------------------------------------------------------------------------
// The stabs line reader.  On the first call it reads ".stab" and ".stabstr",
// relocates ".stab" when it has relocations, and builds the index of
// functions and of files without functions; later calls search the index
// and scan the stabs of one row.

#include "filenames.h"

namespace {

// One stab: string offset, type, other, desc, value.
constexpr std::size_t STABSIZE = 12;
constexpr std::size_t STRDXOFF = 0;
constexpr std::size_t TYPEOFF = 4;
constexpr std::size_t DESCOFF = 6;
constexpr std::size_t VALOFF = 8;

enum __stab_debug_code : unsigned char {
  N_UNDF = 0x00,  // a unit header: its value is the size of the unit's strings
  N_FUN = 0x24,
  N_SLINE = 0x44,
  N_DSLINE = 0x46,
  N_BSLINE = 0x48,
  N_SO = 0x64,
  N_SOL = 0x84,
};

}  // namespace

struct stab_find_info {
  asection *stabsec, *strsec;
  kix_byte *stabs, *strs;
  kix_size_type stabsize, strsize;  // whole bytes of each table
  indexentry *indextable;
  int indextablesize;
  indexentry *cached_indexentry;
  kix_vma cached_offset;
  kix_byte *cached_stab;
  char *cached_file_name;
  char *filename;      // the last joined directory and file name
  kix_boolean failed;  // reading the tables failed once; later calls fail too
};

namespace {

kix_size_type full_size(const asection *sec) {
  return sec->rawsize != 0 ? sec->rawsize : sec->size;
}

std::uint32_t stab_get32(kix *akix, const kix_byte *p) {
  return static_cast<std::uint32_t>(akix->xvec->kix_getx32(p));
}

unsigned int stab_desc(kix *akix, const kix_byte *stab) {
  return static_cast<unsigned int>(akix->xvec->kix_getx16(stab + DESCOFF));
}

// The string at offset STRX of the unit whose strings start at STR; none
// when it does not lie, NUL included, inside the string table.
char *stab_string(const stab_find_info *info, const kix_byte *str, std::uint64_t strx) {
  const std::size_t base = static_cast<std::size_t>(str - info->strs);
  if (strx >= info->strsize - base) return nullptr;
  return const_cast<char *>(
      kix_checked_string(reinterpret_cast<const char *>(info->strs), info->strsize, base + strx));
}

// Finds the two sections under either pair of names.
bool find_stab_sections(kix *akix, stab_find_info *info) {
  info->stabsec = kix_get_section_by_name(akix, ".stab");
  info->strsec = kix_get_section_by_name(akix, ".stabstr");
  if (!info->stabsec || !info->strsec) {
    info->stabsec = kix_get_section_by_name(akix, "$PLX_SYMBOLS$");
    info->strsec = kix_get_section_by_name(akix, "$PLX_STRINGS$");
  }
  return info->stabsec && info->strsec;
}

bool read_table(kix *akix, asection *sec, kix_byte **buf_out, kix_size_type *size_out) {
  const kix_size_type size = full_size(sec);
  const file_ptr filesize = kix_get_size(akix);
  // A size no file could hold is refused before the pool is asked for it.
  if ((sec->flags & SEC_HAS_CONTENTS) && filesize > 0 && size > static_cast<kix_size_type>(filesize)) {
    kix_set_error(kix_error_file_truncated);
    return false;
  }
  auto *buf = static_cast<kix_byte *>(kix_alloc(akix, size));
  if (!buf || !kix_get_section_contents(akix, sec, buf, 0, size)) return false;
  *buf_out = buf;
  *size_out = size;
  return true;
}

// The only relocation kind a stab may carry: a plain 32-bit absolute word.
bool plain_32bit_absolute(const reloc_howto_type *howto) {
  return howto->rightshift == 0 && kix_get_reloc_size(howto) == 4 && howto->bitsize == 32 &&
         !howto->pc_relative && howto->bitpos == 0 && howto->dst_mask == 0xffffffffu;
}

kix_boolean apply_stab_relocs(kix *akix, stab_find_info *info, arelent **relocs, long count) {
  for (long i = 0; i < count; i++) {
    arelent *r = relocs[i];
    if (r->howto && r->howto->dst_mask == 0) continue;
    if (!r->howto || !plain_32bit_absolute(r->howto)) {
      (*_kix_error_handler)(_("Unsupported .stab relocation"));
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
    // A field outside ".stab" is left alone.
    if (r->address > info->stabsize || info->stabsize - r->address < 4) continue;
    kix_byte *field = info->stabs + r->address;
    const asymbol *sym = r->sym_ptr_ptr ? *r->sym_ptr_ptr : nullptr;
    kix_vma val = stab_get32(akix, field) & r->howto->src_mask;
    if (sym) val += sym->value + (sym->section ? sym->section->vma : 0);
    val += r->addend;
    akix->xvec->kix_putx32(val & 0xffffffffu, field);
  }
  return true;
}

kix_boolean relocate_stabs(kix *akix, stab_find_info *info, asymbol **symbols) {
  if (!(info->stabsec->flags & SEC_RELOC)) return true;
  const long reloc_size = kix_get_reloc_upper_bound(akix, info->stabsec);
  if (reloc_size < 0) return false;
  auto **relocs = static_cast<arelent **>(kix_malloc(static_cast<kix_size_type>(reloc_size)));
  if (!relocs && reloc_size != 0) return false;
  const long count = kix_canonicalize_reloc(akix, info->stabsec, relocs, symbols);
  const kix_boolean ok = count >= 0 && apply_stab_relocs(akix, info, relocs, count);
  std::free(relocs);
  return ok;
}

// Walks the stabs once, building the index rows into ROWS, or only counting
// them when ROWS is none, so that the count and the fill cannot disagree.
// Returns the number of rows, the terminator not included.
int walk_index(kix *akix, stab_find_info *info, indexentry *rows) {
  const std::size_t nstabs = info->stabsize / STABSIZE;
  kix_byte *const stabs_end = info->stabs + nstabs * STABSIZE;
  int n = 0;
  auto add_row = [&](kix_vma val, kix_byte *stab, kix_byte *str, char *dir, char *file, char *fn) {
    if (rows) rows[n] = indexentry{val, stab, str, dir, file, fn};
    n++;
  };
  kix_byte *str = info->strs;      // the current unit's strings
  kix_byte *nextstr = info->strs;  // where the next unit's strings start
  char *directory_name = nullptr;
  char *file_name = nullptr;
  kix_byte *file_stab = nullptr;  // the N_SO of a file with no N_FUN yet
  kix_byte *file_str = nullptr;   // and the strings of its unit
  for (kix_byte *stab = info->stabs; stab < stabs_end; stab += STABSIZE) {
    const std::uint32_t strx = stab_get32(akix, stab + STRDXOFF);
    switch (stab[TYPEOFF]) {
      case N_UNDF: {
        const std::uint32_t unit_size = stab_get32(akix, stab + VALOFF);
        if (unit_size <= static_cast<kix_size_type>(info->strs + info->strsize - nextstr)) {
          str = nextstr;
          nextstr += unit_size;
        }
        break;
      }
      case N_SO:
        if (file_stab)
          add_row(stab_get32(akix, file_stab + VALOFF), file_stab, file_str, directory_name, file_name, nullptr);
        file_stab = nullptr;
        if (strx == 0) {
          // An empty name ends the file.
          directory_name = nullptr;
          file_name = nullptr;
          break;
        }
        file_stab = stab;
        file_str = str;
        file_name = stab_string(info, str, strx);
        directory_name = nullptr;
        if (stab + STABSIZE < stabs_end && stab[STABSIZE + TYPEOFF] == N_SO) {
          // A directory, then the file.
          stab += STABSIZE;
          directory_name = file_name;
          file_name = stab_string(info, str, stab_get32(akix, stab + STRDXOFF));
        }
        break;
      case N_SOL:
        file_name = stab_string(info, str, strx);
        break;
      case N_FUN: {
        file_stab = nullptr;
        char *function_name = stab_string(info, str, strx);
        if (function_name && *function_name)
          add_row(stab_get32(akix, stab + VALOFF), stab, str, directory_name, file_name, function_name);
        break;
      }
      default:
        break;
    }
  }
  if (file_stab)
    add_row(stab_get32(akix, file_stab + VALOFF), file_stab, file_str, directory_name, file_name, nullptr);
  return n;
}

kix_boolean build_index(kix *akix, stab_find_info *info) {
  const int rows = walk_index(akix, info, nullptr);
  if (rows == 0) return true;
  auto *table =
      static_cast<indexentry *>(kix_alloc2(akix, static_cast<kix_size_type>(rows) + 1, sizeof(indexentry)));
  if (!table) return false;
  walk_index(akix, info, table);
  const std::size_t nstabs = info->stabsize / STABSIZE;
  table[rows] = indexentry{
      static_cast<kix_vma>(-1), info->stabs + nstabs * STABSIZE, nullptr, nullptr, nullptr, nullptr};
  info->indextable = table;
  info->indextablesize = rows + 1;
  std::qsort(table, static_cast<std::size_t>(rows) + 1, sizeof(indexentry), cmpindexentry);
  return true;
}

kix_boolean read_stab_info(kix *akix, stab_find_info *info, asymbol **symbols) {
  return read_table(akix, info->stabsec, &info->stabs, &info->stabsize) &&
         read_table(akix, info->strsec, &info->strs, &info->strsize) && relocate_stabs(akix, info, symbols) &&
         build_index(akix, info);
}

// The row whose range holds ADDR, or none.
indexentry *search_index(stab_find_info *info, kix_vma addr) {
  int low = 0;
  int high = info->indextablesize - 1;
  while (low != high) {
    const int mid = (high + low) / 2;
    if (addr >= info->indextable[mid].val && addr < info->indextable[mid + 1].val)
      return &info->indextable[mid];
    if (info->indextable[mid].val > addr)
      high = mid;
    else
      low = mid + 1;
  }
  return nullptr;
}

bool is_line_stab(unsigned char type) {
  return type == N_SLINE || type == N_DSLINE || type == N_BSLINE;
}

// Scans the stabs of one row from STAB for the line of ADDR.
void scan_row(kix *akix, stab_find_info *info, indexentry *row, kix_byte *stab, kix_vma addr,
              char **file_name, unsigned int *pline) {
  kix_byte *const end = (row + 1)->stab;
  bool saw_line = false;
  bool saw_func = false;
  for (; stab < end && static_cast<std::size_t>(end - stab) >= STABSIZE; stab += STABSIZE) {
    const unsigned char type = stab[TYPEOFF];
    if (type == N_SOL) {
      if (stab_get32(akix, stab + VALOFF) <= addr) {
        *file_name = stab_string(info, row->str, stab_get32(akix, stab + STRDXOFF));
        *pline = 0;
      }
    } else if (is_line_stab(type)) {
      const kix_vma val = stab_get32(akix, stab + VALOFF) + (row->function_name ? row->val : 0);
      // The first line of a row counts even when it lies past the address.
      if (!saw_line || val <= addr) {
        *pline = stab_desc(akix, stab);
        info->cached_stab = stab;
        info->cached_offset = val;
        info->cached_file_name = *file_name;
        info->cached_indexentry = row;
      }
      saw_line = true;
      if (val > addr) return;
    } else if (type == N_FUN || type == N_SO) {
      if (saw_func || saw_line) return;
      saw_func = true;
    }
  }
}

// Names that the directory of their unit does not apply to: a leading
// separator of either kind, or a drive letter (any character) and ':'.
bool absolute_stab_name(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// DIRECTORY_NAME and FILE_NAME joined into the state's pool copy, which is
// reused when it already holds exactly that name.
const char *joined_file_name(kix *akix, stab_find_info *info, const char *directory_name,
                             const char *file_name) {
  const std::size_t dirlen = std::strlen(directory_name);
  if (info->filename && filename_ncmp(info->filename, directory_name, dirlen) == 0 &&
      filename_cmp(info->filename + dirlen, file_name) == 0)
    return info->filename;
  const std::size_t len = dirlen + std::strlen(file_name) + 1;
  auto *joined = static_cast<char *>(kix_alloc(akix, len));
  if (!joined) return nullptr;
  std::memcpy(joined, directory_name, dirlen);
  std::strcpy(joined + dirlen, file_name);
  info->filename = joined;
  return joined;
}

}  // namespace

kix_boolean _kix_stab_section_find_nearest_line(kix *akix, asymbol **symbols, asection *section,
                                                kix_vma offset, kix_boolean *pfound, const char **pfilename,
                                                const char **pfnname, unsigned int *pline, void **pinfo) {
  *pfound = false;
  *pfilename = akix->filename;
  *pfnname = nullptr;
  *pline = 0;

  auto *info = static_cast<stab_find_info *>(*pinfo);
  if (!info) {
    info = static_cast<stab_find_info *>(kix_zalloc(akix, sizeof(stab_find_info)));
    if (!info) return false;
    *pinfo = info;
    if (!find_stab_sections(akix, info)) {
      info->stabsec = info->strsec = nullptr;
      return true;
    }
    if (!read_stab_info(akix, info, symbols)) {
      info->failed = true;
      return false;
    }
  }
  if (info->failed) return false;
  if (!info->stabsec || info->indextablesize == 0) return true;

  const kix_vma addr = offset + section->vma;
  indexentry *row;
  kix_byte *stab;
  char *file_name;
  if (info->cached_indexentry && addr >= info->cached_offset && addr < (info->cached_indexentry + 1)->val) {
    row = info->cached_indexentry;
    stab = info->cached_stab;
    file_name = info->cached_file_name;
  } else {
    row = search_index(info, addr);
    if (!row) return true;
    stab = row->stab + STABSIZE;
    file_name = row->file_name;
  }
  scan_row(akix, info, row, stab, addr, &file_name, pline);
  *pfound = true;

  if (!file_name || absolute_stab_name(file_name) || !row->directory_name) {
    *pfilename = file_name;
  } else {
    const char *joined = joined_file_name(akix, info, row->directory_name, file_name);
    if (!joined) return false;
    *pfilename = joined;
  }
  if (row->function_name) {
    char *colon = std::strchr(row->function_name, ':');
    if (colon) *colon = '\0';
    *pfnname = row->function_name;
  }
  return true;
}
