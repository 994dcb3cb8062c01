// The link interface of the kix library: the options and callbacks of a
// link, the link hash table and its entries, link orders, and the records
// of version scripts.  A link driver builds these; the library's link
// operations and the ELF and MIPS link code read and extend them.
#ifndef KIXLINK_H
#define KIXLINK_H

#include "kix.h"

struct kix_link_hash_common_entry;
struct kix_elf_version_tree;
struct kix_elf_dynamic_list;

// ---------------------------------------------------------------------------
// Link hash table entries.

// The state of an entry.
enum kix_link_hash_type {
  kix_link_hash_new = 0,  // created, no information yet
  kix_link_hash_undefined = 1,
  kix_link_hash_undefweak = 2,
  kix_link_hash_defined = 3,
  kix_link_hash_defweak = 4,
  kix_link_hash_common = 5,
  kix_link_hash_indirect = 6,  // an alias for another symbol
  kix_link_hash_warning = 7,   // a warning to give on use, wrapping the real entry
};

// One global symbol of a link.  `u` is selected by `type`; every member
// starts with `next`, the link of the list of undefined symbols, which also
// records that the symbol is referenced (see kix_link_add_undef).
struct kix_link_hash_entry {
  struct kix_hash_entry root;
  enum kix_link_hash_type type : 8;
  unsigned int non_ir_ref : 1;  // referenced from a non-intermediate object
  union {
    struct {
      struct kix_link_hash_entry *next;
      kix *akix;  // the descriptor that first referenced the symbol
    } undef;      // undefined, undefweak
    struct {
      struct kix_link_hash_entry *next;
      asection *section;
      kix_vma value;  // relative to the section
    } def;            // defined, defweak
    struct {
      struct kix_link_hash_entry *next;
      struct kix_link_hash_entry *link;  // the entry this one stands for
      const char *warning;               // the warning text, none once given
    } i;                                 // indirect, warning
    struct {
      struct kix_link_hash_entry *next;
      struct kix_link_hash_common_entry *p;
      kix_size_type size;
    } c;  // common
  } u;
};

// Where a common symbol will be allocated.
struct kix_link_hash_common_entry {
  unsigned int alignment_power;
  asection *section;
};

enum kix_link_hash_table_type {
  kix_link_generic_hash_table = 0,
  kix_link_elf_hash_table = 1,
};

// The global symbol table of a link; format tables put it at their start.
struct kix_link_hash_table {
  struct kix_hash_table table;
  struct kix_link_hash_entry *undefs;       // list of undefined symbols,
  struct kix_link_hash_entry *undefs_tail;  // chained through u.undef.next
  enum kix_link_hash_table_type type;
};

// The entry and table of the generic linker.
struct generic_link_hash_entry {
  struct kix_link_hash_entry root;
  kix_boolean written;  // already put into the output symbol table
  asymbol *sym;         // the input symbol that represents it in the output
};

struct generic_link_hash_table {
  struct kix_link_hash_table root;
};

// ---------------------------------------------------------------------------
// Link options.

enum kix_link_strip { strip_none = 0, strip_debugger = 1, strip_some = 2, strip_all = 3 };

enum kix_link_discard { discard_sec_merge = 0, discard_none = 1, discard_l = 2, discard_all = 3 };

enum kix_link_common_skip_ar_symbols {
  kix_link_common_skip_none = 0,
  kix_link_common_skip_text = 1,
  kix_link_common_skip_data = 2,
  kix_link_common_skip_all = 3,
};

enum report_method { RM_NOT_YET_SET = 0, RM_IGNORE = 1, RM_GENERATE_WARNING = 2, RM_GENERATE_ERROR = 3 };

// A symbol name kept by section garbage collection.
struct kix_sym_chain {
  struct kix_sym_chain *next;
  const char *name;
};

struct kix_link_callbacks;

struct kix_link_info {
  unsigned int shared : 1;
  unsigned int executable : 1;
  unsigned int pie : 1;
  unsigned int relocatable : 1;  // a partial link whose output keeps relocations
  unsigned int symbolic : 1;
  unsigned int nocopyreloc : 1;
  unsigned int export_dynamic : 1;
  unsigned int create_default_symver : 1;
  unsigned int gc_sections : 1;
  unsigned int notice_all : 1;  // call `notice` for every symbol added
  unsigned int loading_lto_outputs : 1;
  unsigned int strip_discarded : 1;
  unsigned int dynamic_data : 1;
  enum kix_link_strip strip : 2;
  enum kix_link_discard discard : 2;
  enum kix_link_common_skip_ar_symbols common_skip_ar_symbols : 2;
  enum report_method unresolved_syms_in_objects : 2;
  enum report_method unresolved_syms_in_shared_libs : 2;
  unsigned int static_link : 1;
  unsigned int keep_memory : 1;
  unsigned int emitrelocations : 1;
  unsigned int relro : 1;
  unsigned int eh_frame_hdr : 1;
  unsigned int warn_shared_textrel : 1;
  unsigned int error_textrel : 1;
  unsigned int emit_hash : 1;
  unsigned int emit_gnu_hash : 1;
  unsigned int reduce_memory_overheads : 1;
  unsigned int traditional_format : 1;
  unsigned int combreloc : 1;
  unsigned int default_imported_symver : 1;
  unsigned int new_dtags : 1;
  unsigned int no_ld_generated_unwind_info : 1;
  unsigned int task_link : 1;
  unsigned int allow_multiple_definition : 1;
  unsigned int allow_undefined_version : 1;
  unsigned int dynamic : 1;
  unsigned int execstack : 1;
  unsigned int noexecstack : 1;
  unsigned int optimize : 1;
  unsigned int print_gc_sections : 1;
  unsigned int warn_alternate_em : 1;
  unsigned int user_phdrs : 1;
  char wrap_char;  // a character that may precede a wrapped name
  char path_separator;
  std::int64_t stacksize;
  int disable_target_specific_optimizations;
  const struct kix_link_callbacks *callbacks;
  struct kix_link_hash_table *hash;  // the link's symbol table
  struct kix_hash_table *keep_hash;  // names kept under strip_some
  struct kix_hash_table *notice_hash;
  struct kix_hash_table *wrap_hash;  // names being wrapped
  struct kix_hash_table *ignore_hash;
  kix *output_kix;
  kix *input_kixs;  // chained through link_next
  kix **input_kixs_tail;
  asection *create_object_symbols_section;
  struct kix_sym_chain *gc_sym_list;
  void *base_file;
  const char *init_function;
  const char *fini_function;
  int relax_pass;
  int relax_trip;
  int pei386_auto_import;  // archive searches also try "__imp_" names
  int pei386_runtime_pseudo_reloc;
  unsigned int spare_dynamic_tags;
  kix_vma flags;
  kix_vma flags_1;
  kix_vma relro_start;
  kix_vma relro_end;
  struct kix_elf_dynamic_list *dynamic_list;
  struct kix_elf_version_tree *version_info;
};

// What the library reports to the link driver.  Each operation returning a
// truth value returns false to stop the link.  `einfo`, `info` and `minfo`
// take the driver's own format letters (%P, %B, %A, %X, %F, %E, %R ...).
struct kix_link_callbacks {
  kix_boolean (*add_archive_element)(struct kix_link_info *, kix *, const char *name, kix **subskix);
  kix_boolean (*multiple_definition)(struct kix_link_info *, struct kix_link_hash_entry *, kix *nkix,
                                     asection *nsec, kix_vma nval);
  kix_boolean (*multiple_common)(struct kix_link_info *, struct kix_link_hash_entry *, kix *nkix,
                                 enum kix_link_hash_type ntype, kix_vma nsize);
  kix_boolean (*add_to_set)(struct kix_link_info *, struct kix_link_hash_entry *, kix_reloc_code_real_type,
                            kix *, asection *, kix_vma);
  kix_boolean (*constructor)(struct kix_link_info *, kix_boolean constructor, const char *name, kix *,
                             asection *, kix_vma);
  kix_boolean (*warning)(struct kix_link_info *, const char *warning, const char *symbol, kix *, asection *,
                         kix_vma address);
  kix_boolean (*undefined_symbol)(struct kix_link_info *, const char *name, kix *, asection *,
                                  kix_vma address, kix_boolean is_error);
  kix_boolean (*reloc_overflow)(struct kix_link_info *, struct kix_link_hash_entry *, const char *name,
                                const char *reloc_name, kix_vma addend, kix *, asection *, kix_vma address);
  kix_boolean (*reloc_dangerous)(struct kix_link_info *, const char *message, kix *, asection *,
                                 kix_vma address);
  kix_boolean (*unattached_reloc)(struct kix_link_info *, const char *name, kix *, asection *,
                                  kix_vma address);
  kix_boolean (*notice)(struct kix_link_info *, struct kix_link_hash_entry *, kix *, asection *,
                        kix_vma value, flagword flags, const char *string);
  void (*einfo)(const char *fmt, ...);
  void (*info)(const char *fmt, ...);
  void (*minfo)(const char *fmt, ...);
  kix_boolean (*override_segment_assignment)(struct kix_link_info *, kix *, asection *current,
                                             asection *previous, kix_boolean new_segment);
};

// ---------------------------------------------------------------------------
// Link orders: the pieces of an output section's contents, hung on the
// section's map_head / map_tail.

enum kix_link_order_type {
  kix_undefined_link_order = 0,
  kix_indirect_link_order = 1,       // contents of an input section
  kix_data_link_order = 2,           // literal fill
  kix_section_reloc_link_order = 3,  // a relocation against a section
  kix_symbol_reloc_link_order = 4,   // a relocation against a named symbol
};

struct kix_link_order_reloc {
  kix_reloc_code_real_type reloc;
  union {
    asection *section;  // section relocs
    const char *name;   // symbol relocs
  } u;
  kix_vma addend;
};

struct kix_link_order {
  struct kix_link_order *next;
  enum kix_link_order_type type;
  kix_vma offset;  // position within the output section
  kix_size_type size;
  union {
    struct {
      asection *section;
    } indirect;
    struct {
      unsigned int size;  // length of the fill pattern
      kix_byte *contents;
    } data;
    struct {
      struct kix_link_order_reloc *p;
    } reloc;
  } u;
};

// ---------------------------------------------------------------------------
// Version scripts, filled in by the link driver.

struct kix_elf_version_expr {
  struct kix_elf_version_expr *next;
  const char *pattern;
  unsigned int literal : 1;  // not a wildcard
  unsigned int symver : 1;   // a versioned symbol of this name exists
  unsigned int script : 1;   // matched by the script
  unsigned int mask : 3;
};

struct kix_elf_version_expr_head {
  struct kix_elf_version_expr *list;
  void *htab;
  struct kix_elf_version_expr *remaining;
  unsigned int mask;
};

struct kix_elf_version_deps {
  struct kix_elf_version_deps *next;
  struct kix_elf_version_tree *version_needed;
};

struct kix_elf_version_tree {
  struct kix_elf_version_tree *next;
  const char *name;
  unsigned int vernum;
  struct kix_elf_version_expr_head globals;
  struct kix_elf_version_expr_head locals;
  struct kix_elf_version_deps *deps;
  unsigned int name_indx;
  int used;
  // The next expression of HEAD after PREV (none: the first) that matches
  // SYM, or none.
  struct kix_elf_version_expr *(*match)(struct kix_elf_version_expr_head *head,
                                        struct kix_elf_version_expr *prev, const char *sym);
};

// The symbols a dynamic list exports.
struct kix_elf_dynamic_list {
  struct kix_elf_version_expr_head head;
  struct kix_elf_version_expr *(*match)(struct kix_elf_version_expr_head *head,
                                        struct kix_elf_version_expr *prev, const char *sym);
};

// ---------------------------------------------------------------------------
// The already-linked table of link-once sections.

struct kix_section_already_linked {
  struct kix_section_already_linked *next;
  asection *sec;
};

struct kix_section_already_linked_hash_entry {
  struct kix_hash_entry root;
  struct kix_section_already_linked *entry;  // sections seen under the key, most recent first
};

// ---------------------------------------------------------------------------
// Operations (linker.cpp, linker-final.cpp).  The target-vector defaults of the link slots
// (_kix_generic_link_hash_table_create and the rest) are declared in
// libkix.h.

// Entry constructors.
struct kix_hash_entry *_kix_link_hash_newfunc(struct kix_hash_entry *entry, struct kix_hash_table *table,
                                              const char *string);
struct kix_hash_entry *_kix_generic_link_hash_newfunc(struct kix_hash_entry *entry,
                                                      struct kix_hash_table *table, const char *string);
kix_boolean _kix_link_hash_table_init(struct kix_link_hash_table *table, kix *akix,
                                      kix_hash_newfunc_type newfunc, unsigned int entsize);

// Lookup, traversal and the undefined list.
struct kix_link_hash_entry *kix_link_hash_lookup(struct kix_link_hash_table *table, const char *string,
                                                 kix_boolean create, kix_boolean copy, kix_boolean follow);
struct kix_link_hash_entry *kix_wrapped_link_hash_lookup(kix *akix, struct kix_link_info *info,
                                                         const char *string, kix_boolean create,
                                                         kix_boolean copy, kix_boolean follow);
void kix_link_hash_traverse(struct kix_link_hash_table *table,
                            kix_boolean (*func)(struct kix_link_hash_entry *, void *), void *info);
void kix_link_add_undef(struct kix_link_hash_table *table, struct kix_link_hash_entry *h);
void kix_link_repair_undef_list(struct kix_link_hash_table *table);
// The descriptor an entry came from, or none.
kix *hash_entry_kix(struct kix_link_hash_entry *h);

#define kix_link_hash_lookup_generic(table, string, create, copy, follow) \
  (reinterpret_cast<struct generic_link_hash_entry *>(                    \
      kix_link_hash_lookup(&(table)->root, (string), (create), (copy), (follow))))

// Generic symbol resolution.
kix_boolean _kix_generic_link_add_one_symbol(struct kix_link_info *info, kix *akix, const char *name,
                                             flagword flags, asection *section, kix_vma value,
                                             const char *string, kix_boolean copy, kix_boolean collect,
                                             struct kix_link_hash_entry **hashp);
kix_boolean _kix_generic_link_add_symbols_collect(kix *akix, struct kix_link_info *info);
kix_boolean _kix_generic_link_add_archive_symbols(kix *akix, struct kix_link_info *info,
                                                  kix_boolean (*checkfn)(kix *, struct kix_link_info *,
                                                                         kix_boolean *));
kix_boolean kix_generic_link_read_symbols(kix *akix);

// Generic final link and link orders.
struct kix_link_order *kix_new_link_order(kix *akix, asection *section);
kix_boolean _kix_default_link_order(kix *akix, struct kix_link_info *info, asection *sec,
                                    struct kix_link_order *link_order);
unsigned int _kix_count_link_order_relocs(struct kix_link_order *link_order);
kix_boolean _kix_generic_reloc_link_order(kix *akix, struct kix_link_info *info, asection *sec,
                                          struct kix_link_order *link_order);
kix_boolean _kix_generic_link_output_symbols(kix *output_kix, kix *input_kix, struct kix_link_info *info,
                                             std::size_t *psymalloc);

// Link-once sections, common symbols, excluded sections and versions.
kix_boolean kix_section_already_linked_table_init(void);
void kix_section_already_linked_table_free(void);
struct kix_section_already_linked_hash_entry *kix_section_already_linked_table_lookup(const char *name);
kix_boolean kix_section_already_linked_table_insert(
    struct kix_section_already_linked_hash_entry *already_linked_list, asection *sec);
void kix_section_already_linked_table_traverse(
    kix_boolean (*func)(struct kix_section_already_linked_hash_entry *, void *), void *info);
kix_boolean _kix_handle_already_linked(asection *sec, struct kix_section_already_linked *l,
                                       struct kix_link_info *info);
void _kix_fix_excluded_sec_syms(kix *akix, struct kix_link_info *info);
asection *_kix_nearby_section(kix *akix, asection *s, kix_vma addr);
struct kix_elf_version_tree *kix_find_version_for_sym(struct kix_elf_version_tree *verdefs,
                                                      const char *sym_name, kix_boolean *hide);
kix_boolean kix_hide_sym_by_version(struct kix_elf_version_tree *verdefs, const char *sym_name);

#endif
