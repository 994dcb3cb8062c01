// The lister's settings and the pieces shared by its driver (symlist.cpp)
// and its printing (symlist-print.cpp).
#ifndef OBJKIT_SYMLIST_H
#define OBJKIT_SYMLIST_H

#include "kix.h"

// Settings, written while the options are parsed and only read afterwards.
extern int print_debug_syms;
extern int filename_per_symbol;
extern int filename_per_file;
extern int do_demangle;
extern int dynamic;
extern int external_only;
extern int line_numbers;
extern int no_sort;
extern int sort_numerically;
extern int sort_by_size;
extern int reverse_sort;
extern int print_size;
extern int print_armap;
extern int undefined_only;
extern int defined_only;
extern int allow_special_symbols;
extern int show_synthetic;
extern int show_stats;
extern int show_version;
extern const char *target;
extern int print_width;

// The value, stab-description and stab-other formats; the radix option
// writes its letter over the conversion letter at their ends.
extern char value_format_32bit[];
extern char value_format_64bit[];
extern char desc_format[];
extern char other_format[];

struct extended_symbol_info;

// One output layout: the file and archive headings and the per-symbol
// prefix and body.
struct output_fns {
  void (*print_object_filename)(const char *filename);
  void (*print_archive_filename)(const char *filename);
  void (*print_archive_member)(const char *archive, const char *member);
  void (*print_symbol_filename)(kix *archive_kix, kix *akix);
  void (*print_symbol_info)(extended_symbol_info *info, kix *akix);
};

// The layouts in the order of their letters: bsd, sysv, posix.
extern const output_fns formats[];
extern const output_fns *format;

// Selects the layout by the first letter of NAME; anything else is fatal.
void set_output_format(const char *name);
void set_print_width(kix *akix);
void print_value(kix *akix, kix_vma value);
void print_symname(const char *form, const char *name, kix *akix);
// Whether SYM carries an ELF symbol record (for its size and type).
bool has_elf_record(const kix *akix, const asymbol *sym);
void print_symbol(kix *akix, asymbol *sym, kix_vma ssize, kix *archive_kix);

// The line-number caches; the driver forgets them whenever it closes a
// descriptor, so that a later descriptor at the same address is never
// taken for the cached one.
void reset_lineno_caches(void);

#endif
