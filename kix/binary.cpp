// Raw binary: the "binary" vector, used only when a caller names it.  Read,
// the whole file is one section ".data" with three symbols that mark its
// start, end and size; written, every allocated and loaded section lands at
// its load address less the lowest load address of them all.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "libkix.h"
#include "safe-ctype.h"

namespace {

// The symbol count set when a file is recognised, the size of the caller's pointer array and the
// rows of the symbol table all depend on this number, so a new symbol needs a new row too.
constexpr unsigned int bin_syms = 3;

asection *data_section_of(kix *akix) {
  return static_cast<asection *>(akix->tdata.any);
}

const kix_target *binary_object_p(kix *akix) {
  // Any file is raw bytes, so this format is taken only when named.
  if (akix->target_defaulted) {
    kix_set_error(kix_error_wrong_format);
    return nullptr;
  }
  // The file has no symbol table to count, so the fixed number is recorded here; the symbols
  // themselves are built only when binary_canonicalize_symtab is called.
  akix->symcount = bin_syms;

  struct stat statbuf;
  if (kix_stat(akix, &statbuf) < 0) {
    kix_set_error(kix_error_system_call);
    return nullptr;
  }

  flagword flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS;
  asection *sec = kix_make_section_with_flags(akix, ".data", flags);
  if (sec == nullptr) return nullptr;
  sec->vma = 0;
  sec->size = static_cast<kix_size_type>(statbuf.st_size);
  sec->filepos = 0;
  // data_section_of reads this back. While it is null, binary_canonicalize_symtab reports an
  // invalid operation.
  akix->tdata.any = sec;
  return akix->xvec;
}

kix_boolean binary_mkobject(kix *) {
  return true;
}

// The offset is relative to the section. A short read counts as failure, so a request that runs
// past the end of the file returns false even if some bytes arrived.
kix_boolean binary_get_section_contents(kix *akix, asection *section, void *location, file_ptr offset,
                                        kix_size_type count) {
  if (kix_seek(akix, section->filepos + offset, SEEK_SET) != 0) return false;
  return kix_bread(location, count, akix) == static_cast<file_ptr>(count);
}

// Room for three pointers and the closing null: 32 bytes where a pointer takes 8.
long binary_get_symtab_upper_bound(kix *) {
  return (bin_syms + 1) * sizeof(asymbol *);
}

// "_binary_<file name>_<suffix>" with every character that is not a letter
// or digit made '_'.
const char *mangle_name(kix *akix, const char *suffix) {
  const char *filename = akix->filename != nullptr ? akix->filename : "";
  // The sizeof covers the fixed text, both underscores around the file name and the NUL, 10 bytes
  // in all. For "a.b" and "end" that gives 3 + 3 + 10 = 16, just enough for "_binary_a.b_end",
  // which then becomes "_binary_a_b_end". Files named "a.b" and "a_b" get the same symbol names.
  kix_size_type size = std::strlen(filename) + std::strlen(suffix) + sizeof "_binary__";
  char *buf = static_cast<char *>(kix_alloc(akix, size));
  if (buf == nullptr) return "";
  std::snprintf(buf, static_cast<std::size_t>(size), "_binary_%s_%s", filename, suffix);
  for (char *p = buf; *p != '\0'; ++p)
    if (!ISALNUM(*p)) *p = '_';
  return buf;
}

long binary_canonicalize_symtab(kix *akix, asymbol **alocation) {
  asection *sec = data_section_of(akix);
  if (sec == nullptr) {
    kix_set_error(kix_error_invalid_operation);
    return -1;
  }
  asymbol *syms = static_cast<asymbol *>(kix_alloc2(akix, bin_syms, sizeof(asymbol)));
  if (syms == nullptr) return -1;

  struct row {
    const char *suffix;
    kix_vma value;
    asection *section;
  };
  // For a file of 100 bytes the values are 0, 100 and 100. "end" belongs to the data section and
  // moves with its address, while "size" is absolute and stays 100 wherever the section is placed.
  const row rows[bin_syms] = {
      {"start", 0, sec},
      {"end", sec->size, sec},
      {"size", sec->size, kix_abs_section_ptr},
  };
  for (unsigned int i = 0; i < bin_syms; ++i) {
    syms[i].the_kix = akix;
    syms[i].name = mangle_name(akix, rows[i].suffix);
    syms[i].value = rows[i].value;
    syms[i].flags = KIX_SYM_GLOBAL;
    syms[i].section = rows[i].section;
    syms[i].udata.p = nullptr;
    alocation[i] = &syms[i];
  }
  alocation[bin_syms] = nullptr;
  return bin_syms;
}

void binary_get_symbol_info(kix *, asymbol *symbol, symbol_info *ret) {
  kix_symbol_info(symbol, ret);
}

bool has_loaded_contents(const asection *s) {
  flagword f = s->flags;
  return (f & SEC_HAS_CONTENTS) != 0 && (f & SEC_ALLOC) != 0 && (f & SEC_LOAD) != 0 &&
         (f & SEC_NEVER_LOAD) == 0 && s->size != 0;
}

// Places every section at its load address less the lowest load address of
// the sections that reach the file.
void lay_out_sections(kix *akix) {
  // Zero is a valid load address, so a separate flag tells whether a lowest one has been found;
  // comparing with the initial 0 alone would never pick a higher address.
  bool found_low = false;
  kix_vma low = 0;
  for (const asection *s = akix->sections; s != nullptr; s = s->next)
    if (has_loaded_contents(s) && (!found_low || s->lma < low)) {
      low = s->lma;
      found_low = true;
    }

  for (asection *s = akix->sections; s != nullptr; s = s->next) {
    // With loaded sections at 0x8000 and 0x8100 the positions are 0 and 0x100. A section that took
    // no part in the search may lie below the lowest address and get a negative position.
    s->filepos = static_cast<file_ptr>(s->lma - low);
    flagword f = s->flags;
    if ((f & SEC_HAS_CONTENTS) == 0 || (f & SEC_ALLOC) == 0 || (f & SEC_NEVER_LOAD) != 0 || s->size == 0)
      continue;
    if (s->filepos < 0)
      (*_kix_error_handler)(_("Warning: Writing section `%s' to huge (ie negative) file offset 0x%lx."),
                            s->name, static_cast<unsigned long>(static_cast<std::uint32_t>(s->filepos)));
  }
}

kix_boolean binary_set_section_contents(kix *akix, asection *sec, const void *data, file_ptr offset,
                                        kix_size_type size) {
  // An empty write returns before the layout, so it does not fix the positions. The first write
  // with data does so for all sections at once; load addresses, sizes and flags must be final by
  // then.
  if (size == 0) return true;
  if (!akix->output_has_begun) {
    lay_out_sections(akix);
    akix->output_has_begun = 1;
  }
  if ((sec->flags & (SEC_ALLOC | SEC_LOAD)) == 0 || (sec->flags & SEC_NEVER_LOAD) != 0) return true;
  return _kix_generic_set_section_contents(akix, sec, data, offset, size);
}

int binary_sizeof_headers(kix *, struct kix_link_info *) {
  return 0;
}

}  // namespace

// Entries not set here keep what generic_target() gives. The extern is needed because a const
// object at namespace scope otherwise has internal linkage.
extern const kix_target binary_vec = [] {
  kix_target t = generic_target();
  t.name = "binary";
  kix_target_set_byteorder(t, KIX_ENDIAN_UNKNOWN, KIX_ENDIAN_UNKNOWN);
  t.object_flags = EXEC_P;
  t.section_flags = SEC_HAS_CONTENTS | SEC_ROM | SEC_DATA | SEC_CODE | SEC_READONLY | SEC_LOAD | SEC_ALLOC;
  t.match_priority = 255;
  t._kix_check_format[kix_object] = binary_object_p;
  t._kix_set_format[kix_object] = binary_mkobject;
  // Nothing is left to write at the end: there are no headers or symbols, and section bytes are
  // handed on as they are set.
  t._kix_write_contents[kix_object] = kix_true;
  t._kix_get_section_contents = binary_get_section_contents;
  t._kix_get_symtab_upper_bound = binary_get_symtab_upper_bound;
  t._kix_canonicalize_symtab = binary_canonicalize_symtab;
  t._kix_get_symbol_info = binary_get_symbol_info;
  t._kix_set_section_contents = binary_set_section_contents;
  t._kix_sizeof_headers = binary_sizeof_headers;
  return t;
}();
