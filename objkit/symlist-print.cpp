// The lister's output: file and archive headings, one line per symbol in
// the bsd, sysv or posix layout, values in the chosen radix and width,
// demangled names, and source lines for the line-number option.

#include <demangle.h>
#include <libtether.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bucomm.h"
#include "elf-kix.h"
#include "symlist.h"

// Writable, so that the radix option can change their conversion letters.
char value_format_32bit[] = "%08lx";
char value_format_64bit[] = "%016llx";
char desc_format[] = "%04x";
char other_format[] = "%02x";

int print_width = 0;

// One symbol as the layouts see it.
struct extended_symbol_info {
  symbol_info *sinfo;
  kix_vma ssize;             // the size worked out by the size sort, or 0
  elf_symbol_type *elfinfo;  // the ELF record, for symbols that have one
};

#define SYM_NAME(sym) ((sym)->sinfo->name)
#define SYM_VALUE(sym) ((sym)->sinfo->value)
#define SYM_TYPE(sym) ((sym)->sinfo->type)

namespace {

kix_vma symbol_print_size(const extended_symbol_info *info) {
  return info->elfinfo ? info->elfinfo->internal_elf_sym.st_size : info->ssize;
}

}  // namespace

// Synthetic symbols are plain library records even in an ELF file; only
// symbols read from an ELF symbol table carry an ELF record.
bool has_elf_record(const kix *akix, const asymbol *sym) {
  return akix->xvec->flavour == kix_target_elf_flavour && !(sym->flags & KIX_SYM_SYNTHETIC);
}

// ---------------------------------------------------------------------------
// Writing to standard output.  Symbol lines are put together from a few
// fixed pieces, so they are written straight into the stream's buffer
// rather than through the general formatter; the stream stays the one
// place output goes, so its order with headings and messages is unchanged.

namespace {

void out_char(char c) {
  putc_unlocked(c, stdout);
}

void out_text(const char *text, std::size_t len) {
  if (len == 1)
    putc_unlocked(*text, stdout);
  else if (len > 1)
    fwrite_unlocked(text, 1, len, stdout);
}

void out_blanks(std::size_t count) {
  static const char blanks[] = "                                ";
  while (count > 0) {
    std::size_t n = count < sizeof blanks - 1 ? count : sizeof blanks - 1;
    out_text(blanks, n);
    count -= n;
  }
}

// VALUE as DIGITS lower-case hexadecimal digits, zero-padded; the value
// must fit.
void out_hex(kix_vma value, int digits) {
  static const char hex_digits[] = "0123456789abcdef";
  char buf[16];
  for (int i = digits - 1; i > 0; i -= 2) {
    buf[i] = hex_digits[value & 0xf];
    buf[i - 1] = hex_digits[(value >> 4) & 0xf];
    value >>= 8;
  }
  out_text(buf, digits);
}

// Writes TEXT through FORM, a format with one string conversion that may
// carry a left-adjust flag and a width ("%s", " %s", "%-20s|", "%18s|").
// Anything else goes to the general formatter.
void out_formatted(const char *form, const char *text) {
  const char *conversion = form;
  while (*conversion && *conversion != '%') conversion++;
  const char *p = text && *conversion ? conversion + 1 : nullptr;
  bool left = p && *p == '-';
  if (left) p++;
  std::size_t width = 0;
  for (int digits = 0; p && *p >= '0' && *p <= '9' && digits < 4; p++, digits++)
    width = width * 10 + (*p - '0');
  if (!p || *p != 's' || std::strchr(p + 1, '%')) {
    std::printf(form, text);
    return;
  }
  out_text(form, conversion - form);
  std::size_t len = std::strlen(text);
  std::size_t pad = width > len ? width - len : 0;
  if (!left) out_blanks(pad);
  out_text(text, len);
  if (left) out_blanks(pad);
  const char *rest = p + 1;
  out_text(rest, std::strlen(rest));
}

// Whether a value format still has its hexadecimal conversion letter.
bool hex_radix(const char *value_format) {
  return value_format[std::strlen(value_format) - 1] == 'x';
}

}  // namespace

// ---------------------------------------------------------------------------
// Values and names.

void set_print_width(kix *akix) {
  int arch_size = kix_get_arch_size(akix);
  if (arch_size == -1) {
    // Formats without a class say nothing about their width; the target's
    // name tells.
    const char *name = akix->xvec->name;
    arch_size = (std::strstr(name, "64") || std::strcmp(name, "mmo") == 0) ? 64 : 32;
  }
  print_width = arch_size;
}

void print_value(kix *akix, kix_vma value) {
  (void)akix;
  switch (print_width) {
    case 32:
      if (hex_radix(value_format_32bit))
        out_hex(value & 0xffffffffu, 8);
      else
        std::printf(value_format_32bit, static_cast<unsigned long>(value & 0xffffffffu));
      break;
    case 64:
      if (hex_radix(value_format_64bit))
        out_hex(value, 16);
      else
        std::printf(value_format_64bit, static_cast<unsigned long long>(value));
      break;
    default:
      fatal(_("Print width has not been initialized (%d)"), print_width);
  }
}

namespace {

// The blanks that stand in the value column of a symbol without a value.
void print_value_blanks(void) {
  out_blanks(print_width == 64 ? 16 : 8);
}

}  // namespace

void print_symname(const char *form, const char *name, kix *akix) {
  if (do_demangle && *name) {
    char *res = kix_demangle(akix, name, DMGL_PARAMS | DMGL_ANSI);
    if (res) {
      out_formatted(form, res);
      std::free(res);
      return;
    }
  }
  out_formatted(form, name);
}

// ---------------------------------------------------------------------------
// Headings and file-name prefixes.

namespace {

void print_object_filename_bsd(const char *filename) {
  if (filename_per_file && !filename_per_symbol) std::printf("\n%s:\n", filename);
}

void print_sysv_column_heading(void) {
  if (print_width == 32)
    std::printf(_("Name                  Value   Class        Type         Size     Line  Section\n\n"));
  else
    std::printf(
        _("Name                  Value           Class        Type         Size             Line  "
          "Section\n\n"));
}

void print_object_filename_sysv(const char *filename) {
  if (undefined_only)
    std::printf(_("\n\nUndefined symbols from %s:\n\n"), filename);
  else
    std::printf(_("\n\nSymbols from %s:\n\n"), filename);
  print_sysv_column_heading();
}

void print_object_filename_posix(const char *filename) {
  if (filename_per_file && !filename_per_symbol) std::printf("%s:\n", filename);
}

void print_archive_filename_bsd(const char *filename) {
  if (filename_per_file) std::printf("\n%s:\n", filename);
}

void print_archive_filename_sysv(const char *) {}

void print_archive_filename_posix(const char *) {}

void print_archive_member_bsd(const char *, const char *member) {
  if (!filename_per_symbol) std::printf("\n%s:\n", member);
}

void print_archive_member_sysv(const char *archive, const char *member) {
  if (undefined_only)
    std::printf(_("\n\nUndefined symbols from %s[%s]:\n\n"), archive, member);
  else
    std::printf(_("\n\nSymbols from %s[%s]:\n\n"), archive, member);
  print_sysv_column_heading();
}

void print_archive_member_posix(const char *archive, const char *member) {
  if (!filename_per_symbol) std::printf("%s[%s]:\n", archive, member);
}

void print_symbol_filename_bsd(kix *archive_kix, kix *akix) {
  if (!filename_per_symbol) return;
  if (archive_kix) out_formatted("%s:", archive_kix->filename);
  out_formatted("%s:", akix->filename);
}

void print_symbol_filename_sysv(kix *archive_kix, kix *akix) {
  print_symbol_filename_bsd(archive_kix, akix);
}

void print_symbol_filename_posix(kix *archive_kix, kix *akix) {
  if (!filename_per_symbol) return;
  if (archive_kix)
    std::printf("%s[%s]: ", archive_kix->filename, akix->filename);
  else
    std::printf("%s: ", akix->filename);
}

// ---------------------------------------------------------------------------
// Symbol lines.

void print_symbol_info_bsd(extended_symbol_info *info, kix *akix) {
  kix_vma size = symbol_print_size(info);
  if (kix_is_undefined_symclass(SYM_TYPE(info))) {
    print_value_blanks();
  } else {
    // Sorted by size without -S, the size is what the column shows.
    print_value(akix, (sort_by_size && !print_size) ? size : SYM_VALUE(info));
    if (print_size && size != 0) {
      out_char(' ');
      print_value(akix, size);
    }
  }
  out_char(' ');
  out_char(SYM_TYPE(info));
  if (SYM_TYPE(info) == '-') {
    std::printf(" ");
    std::printf(other_format, info->sinfo->stab_other);
    std::printf(" ");
    std::printf(desc_format, info->sinfo->stab_desc);
    std::printf(" %5s", info->sinfo->stab_name);
  }
  print_symname(" %s", SYM_NAME(info), akix);
}

// The name of an ELF symbol type for the sysv layout.  The translated
// forms of the numbered names may be of any length, so the text is built
// in storage that grows to fit; it is overwritten by each call.
const char *get_symbol_type(unsigned int type) {
  static std::string buff;
  const char *format;
  switch (type) {
    case 0:
      return "NOTYPE";
    case 1:
      return "OBJECT";
    case 2:
      return "FUNC";
    case 3:
      return "SECTION";
    case 4:
      return "FILE";
    case 5:
      return "COMMON";
    case 6:
      return "TLS";
    default:
      if (type >= 10 && type <= 12)
        format = _("<OS specific>: %d");
      else if (type >= 13 && type <= 15)
        format = _("<processor specific>: %d");
      else
        format = _("<unknown>: %d");
  }
  int len = std::snprintf(nullptr, 0, format, type);
  buff.assign(len > 0 ? len : 0, '\0');
  std::snprintf(buff.data(), buff.size() + 1, format, type);
  return buff.c_str();
}

void print_symbol_info_sysv(extended_symbol_info *info, kix *akix) {
  print_symname("%-20s|", SYM_NAME(info), akix);
  if (kix_is_undefined_symclass(SYM_TYPE(info)))
    print_value_blanks();
  else
    print_value(akix, SYM_VALUE(info));
  out_text("|   ", 4);
  out_char(SYM_TYPE(info));
  out_text("  |", 3);

  if (SYM_TYPE(info) == '-') {
    std::printf("%18s|  ", info->sinfo->stab_name);
    std::printf(desc_format, info->sinfo->stab_desc);
    std::printf("|     |");
    return;
  }
  if (info->elfinfo)
    out_formatted("%18s|", get_symbol_type(ELF_ST_TYPE(info->elfinfo->internal_elf_sym.st_info)));
  else
    out_formatted("%18s|", "");
  kix_vma size = symbol_print_size(info);
  if (size != 0)
    print_value(akix, size);
  else
    print_value_blanks();
  if (info->elfinfo)
    out_formatted("|     |%s", info->elfinfo->symbol.section->name);
  else
    out_text("|     |", 7);
}

void print_symbol_info_posix(extended_symbol_info *info, kix *akix) {
  print_symname("%s ", SYM_NAME(info), akix);
  out_char(SYM_TYPE(info));
  out_char(' ');
  if (kix_is_undefined_symclass(SYM_TYPE(info))) {
    out_blanks(8);
    return;
  }
  print_value(akix, SYM_VALUE(info));
  out_char(' ');
  kix_vma size = symbol_print_size(info);
  if (size != 0) print_value(akix, size);
}

// The places of the layouts in the table.
enum layout_index { bsd_layout, sysv_layout, posix_layout };

}  // namespace

const output_fns formats[] = {
    {.print_object_filename = print_object_filename_bsd,
     .print_archive_filename = print_archive_filename_bsd,
     .print_archive_member = print_archive_member_bsd,
     .print_symbol_filename = print_symbol_filename_bsd,
     .print_symbol_info = print_symbol_info_bsd},
    {.print_object_filename = print_object_filename_sysv,
     .print_archive_filename = print_archive_filename_sysv,
     .print_archive_member = print_archive_member_sysv,
     .print_symbol_filename = print_symbol_filename_sysv,
     .print_symbol_info = print_symbol_info_sysv},
    {.print_object_filename = print_object_filename_posix,
     .print_archive_filename = print_archive_filename_posix,
     .print_archive_member = print_archive_member_posix,
     .print_symbol_filename = print_symbol_filename_posix,
     .print_symbol_info = print_symbol_info_posix},
};

const output_fns *format = &formats[bsd_layout];

void set_output_format(const char *name) {
  switch (*name) {
    case 'b':
    case 'B':
      format = &formats[bsd_layout];
      break;
    case 's':
    case 'S':
      format = &formats[sysv_layout];
      break;
    case 'p':
    case 'P':
      format = &formats[posix_layout];
      break;
    default:
      fatal(_("%s: invalid output format"), name);
  }
}

// ---------------------------------------------------------------------------
// Source lines.

namespace {

// The symbol table of the descriptor last asked about.
kix *lineno_cache_kix;
asymbol **lineno_syms;
long lineno_symcount;

// The relocations of every section of the descriptor last asked about an
// undefined symbol, one entry per section.
kix *lineno_cache_rel_kix;
asection **lineno_secs;
arelent ***lineno_relocs;
long *lineno_relcount;
unsigned int lineno_section_count;

}  // namespace

void reset_lineno_caches(void) {
  lineno_cache_kix = nullptr;
  lineno_cache_rel_kix = nullptr;
}

namespace {

void free_symbol_cache(void) {
  std::free(lineno_syms);
  lineno_syms = nullptr;
  lineno_symcount = 0;
}

void load_symbol_cache(kix *akix) {
  if (akix == lineno_cache_kix) return;
  free_symbol_cache();
  long symsize = akix->xvec->_kix_get_symtab_upper_bound(akix);
  if (symsize < 0) kix_fatal(akix->filename);
  lineno_syms = static_cast<asymbol **>(xmalloc(symsize));
  lineno_symcount = akix->xvec->_kix_canonicalize_symtab(akix, lineno_syms);
  if (lineno_symcount < 0) kix_fatal(akix->filename);
  lineno_cache_kix = akix;
}

void free_reloc_cache(void) {
  for (unsigned int i = 0; i < lineno_section_count; i++) std::free(lineno_relocs[i]);
  std::free(lineno_secs);
  std::free(lineno_relocs);
  std::free(lineno_relcount);
  lineno_secs = nullptr;
  lineno_relocs = nullptr;
  lineno_relcount = nullptr;
  lineno_section_count = 0;
}

}  // namespace

// Cursors into the three per-section arrays, advanced by one per section.
struct get_relocs_info {
  asection **secs;
  arelent ***relocs;
  long *relcount;
  asymbol **syms;
};

namespace {

void get_relocs(kix *akix, asection *sec, void *dataarg) {
  get_relocs_info *data = static_cast<get_relocs_info *>(dataarg);
  *data->secs = sec;
  *data->relocs = nullptr;
  *data->relcount = 0;
  if (sec->flags & SEC_RELOC) {
    long relsize = kix_get_reloc_upper_bound(akix, sec);
    if (relsize < 0) kix_fatal(akix->filename);
    *data->relocs = static_cast<arelent **>(xmalloc(relsize));
    *data->relcount = kix_canonicalize_reloc(akix, sec, *data->relocs, data->syms);
    if (*data->relcount < 0) kix_fatal(akix->filename);
  }
  data->secs++;
  data->relocs++;
  data->relcount++;
}

void load_reloc_cache(kix *akix) {
  if (akix == lineno_cache_rel_kix) return;
  free_reloc_cache();
  unsigned int count = akix->section_count;
  lineno_section_count = count;
  lineno_secs = static_cast<asection **>(xcalloc(count ? count : 1, sizeof(asection *)));
  lineno_relocs = static_cast<arelent ***>(xcalloc(count ? count : 1, sizeof(arelent **)));
  lineno_relcount = static_cast<long *>(xcalloc(count ? count : 1, sizeof(long)));
  get_relocs_info info = {lineno_secs, lineno_relocs, lineno_relcount, lineno_syms};
  kix_map_over_sections(akix, get_relocs, &info);
  lineno_cache_rel_kix = akix;
}

bool same_symbol(const asymbol *a, const asymbol *b) {
  return a->section == b->section && a->value == b->value && a->name && b->name &&
         std::strcmp(a->name, b->name) == 0;
}

// An undefined symbol has no line of its own: the first relocation against
// it whose place has a known source file gives one (even line 0).
void print_undefined_symbol_line(kix *akix, asymbol *sym) {
  load_reloc_cache(akix);
  for (unsigned int i = 0; i < lineno_section_count; i++) {
    for (long j = 0; j < lineno_relcount[i]; j++) {
      arelent *r = lineno_relocs[i][j];
      if (!r || !r->sym_ptr_ptr || !*r->sym_ptr_ptr || !same_symbol(*r->sym_ptr_ptr, sym)) continue;
      const char *filename = nullptr;
      const char *functionname = nullptr;
      unsigned int lineno = 0;
      if (akix->xvec->_kix_find_nearest_line(akix, lineno_secs[i], lineno_syms, r->address, &filename,
                                             &functionname, &lineno) &&
          filename) {
        std::printf("\t%s:%u", filename, lineno);
        return;
      }
    }
  }
}

void print_defined_symbol_line(kix *akix, asymbol *sym) {
  const char *filename = nullptr;
  const char *functionname = nullptr;
  unsigned int lineno = 0;
  if (!akix->xvec->_kix_find_line(akix, lineno_syms, sym, &filename, &lineno))
    akix->xvec->_kix_find_nearest_line(akix, sym->section, lineno_syms, sym->value, &filename, &functionname,
                                       &lineno);
  if (filename && lineno != 0) std::printf("\t%s:%u", filename, lineno);
}

void print_symbol_line(kix *akix, asymbol *sym) {
  load_symbol_cache(akix);
  if (kix_is_und_section(sym->section))
    print_undefined_symbol_line(akix, sym);
  else if (sym->section->owner == akix)
    print_defined_symbol_line(akix, sym);
}

}  // namespace

// ---------------------------------------------------------------------------

void print_symbol(kix *akix, asymbol *sym, kix_vma ssize, kix *archive_kix) {
  format->print_symbol_filename(archive_kix, akix);

  symbol_info syminfo;
  akix->xvec->_kix_get_symbol_info(akix, sym, &syminfo);
  extended_symbol_info info;
  info.sinfo = &syminfo;
  info.ssize = ssize;
  info.elfinfo = has_elf_record(akix, sym) ? reinterpret_cast<elf_symbol_type *>(sym) : nullptr;
  format->print_symbol_info(&info, akix);

  if (line_numbers) print_symbol_line(akix, sym);
  out_char('\n');
}
