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

// The letter a section's name, else its flags, give.  Every symbol of a
// section asks the same question, so recent answers are kept, found by the
// section's id.  Ids are never reused within a process, and an entry also
// holds the name and flags it was worked out from, so a section renamed or
// given new flags, or a new section at a freed section's address, is never
// answered from a stale entry.
struct section_class_entry {
  const asection *section;
  int id;
  const char *name;
  flagword flags;
  char letter;
};

constexpr unsigned int section_class_slots = 1024;
section_class_entry section_class_cache[section_class_slots];

char section_class(const asection *sec) {
  section_class_entry &e = section_class_cache[static_cast<unsigned int>(sec->id) % section_class_slots];
  if (e.section == sec && e.id == sec->id && e.name == sec->name && e.flags == sec->flags) return e.letter;
  char c = coff_section_type(sec->name);
  if (c == '?') c = decode_section_type(sec);
  e = {sec, sec->id, sec->name, sec->flags, c};
  return c;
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
  else
    c = section_class(sec);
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

void kix_print_symbol_vandf(kix *akix, void *stream, asymbol *symbol) {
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

kix_boolean kix_generic_is_local_label_name(kix *akix, const char *name) {
  // Formats that prefix user names with '_' keep '.' free for users, so
  // their local labels start with 'L' instead.
  char locals_prefix = akix->xvec->symbol_leading_char == '_' ? 'L' : '.';
  return name[0] == locals_prefix;
}

kix_boolean kix_is_local_label(kix *akix, asymbol *symbol) {
  const flagword never_local = KIX_SYM_GLOBAL | KIX_SYM_WEAK | KIX_SYM_SECTION_SYM | KIX_SYM_FILE;
  if ((symbol->flags & never_local) != 0 || symbol->name == nullptr) return false;
  return akix->xvec->_kix_is_local_label_name(akix, symbol->name);
}

// ---------------------------------------------------------------------------
// Symbol tables.

kix_boolean kix_set_symtab(kix *akix, asymbol **location, unsigned int symcount) {
  if (akix->format != kix_object || (akix->direction & read_direction) != 0) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  akix->outsymbols = location;
  akix->symcount = symcount;
  return true;
}

asymbol *_kix_generic_make_empty_symbol(kix *akix) {
  asymbol *sym = static_cast<asymbol *>(kix_zalloc(akix, sizeof(asymbol)));
  if (sym != nullptr) sym->the_kix = akix;
  return sym;
}

// The generic minisymbols are the canonical symbol table itself: one
// asymbol pointer per entry.
long _kix_generic_read_minisymbols(kix *akix, kix_boolean dynamic, void **minisymsp, unsigned int *sizep) {
  const kix_target *t = akix->xvec;
  // The caller cannot tell an unsupported table from a damaged one.
  auto fail = [] {
    kix_set_error(kix_error_no_symbols);
    return -1L;
  };

  long storage =
      dynamic ? t->_kix_get_dynamic_symtab_upper_bound(akix) : t->_kix_get_symtab_upper_bound(akix);
  if (storage < 0) return fail();
  if (storage == 0) return 0;

  kix_unique_ptr<asymbol *> syms(static_cast<asymbol **>(kix_malloc(static_cast<kix_size_type>(storage))));
  if (syms == nullptr) return fail();

  long symcount = dynamic ? t->_kix_canonicalize_dynamic_symtab(akix, syms.get())
                          : t->_kix_canonicalize_symtab(akix, syms.get());
  if (symcount < 0) return fail();
  // An empty table hands nothing to the caller, who then has nothing to free.
  if (symcount == 0) return 0;

  *minisymsp = syms.release();
  *sizep = sizeof(asymbol *);
  return symcount;
}

asymbol *_kix_generic_minisymbol_to_symbol(kix *, kix_boolean, const void *minisym, asymbol *) {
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

char *kix_demangle(kix *akix, const char *name, int options) {
  if (name == nullptr) return nullptr;

  bool skip_lead = akix != nullptr && *name != '\0' && akix->xvec->symbol_leading_char == *name;
  if (skip_lead) ++name;

  // Some formats put dots (or dollar signs) in front of names; the
  // demangler would not know them, so they are set aside and put back.
  const char *pre = name;
  while (*name == '.' || *name == '$') ++name;
  std::size_t pre_len = static_cast<std::size_t>(name - pre);

  // A version or "@plt" style suffix is no part of the mangled name.
  kix_unique_ptr<char> unsuffixed;
  const char *suf = std::strchr(name, '@');
  if (suf != nullptr) {
    unsuffixed.reset(heap_copy(name, static_cast<std::size_t>(suf - name)));
    if (unsuffixed == nullptr) return nullptr;
    name = unsuffixed.get();
  }

  kix_unique_ptr<char> res(cplus_demangle(name, options));

  if (res == nullptr) {
    // The caller printing the name as it stands would show the leading
    // character, which is no part of the name; hand back the name without
    // it.
    if (skip_lead) return heap_copy(pre, std::strlen(pre));
    return nullptr;
  }

  if (pre_len == 0 && suf == nullptr) return res.release();

  std::size_t len = std::strlen(res.get());
  std::size_t suf_len = suf != nullptr ? std::strlen(suf) : 0;
  char *final_name = static_cast<char *>(kix_malloc(pre_len + len + suf_len + 1));
  if (final_name != nullptr) {
    std::memcpy(final_name, pre, pre_len);
    std::memcpy(final_name + pre_len, res.get(), len);
    if (suf != nullptr) std::memcpy(final_name + pre_len + len, suf, suf_len);
    final_name[pre_len + len + suf_len] = '\0';
  }
  return final_name;
}
