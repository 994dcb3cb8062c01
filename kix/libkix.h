// Internal interface of the kix library: what format modules use and the
// library's callers do not.
#ifndef LIBKIX_H
#define LIBKIX_H

#include "kix.h"
#include "kix-cursor.h"

// [internal: I/O, cache, byte order, heap, architectures, hash tables]
// LIBKIX-IO-BEGIN
// The three kinds of stream (kixio.cpp, cache.cpp).
extern const struct kix_iovec _kix_memory_iovec;
extern const struct kix_iovec opncls_iovec;
extern const struct kix_iovec cache_iovec;

// The stream of a descriptor opened with caller callbacks; allocated in the
// descriptor's pool by its opener.
struct opncls {
  void *stream;
  file_ptr (*pread)(struct kix *akix, void *stream, void *buf, file_ptr nbytes, file_ptr offset);
  int (*close)(struct kix *akix, void *stream);
  int (*stat)(struct kix *akix, void *stream, struct stat *sb);
  file_ptr where;
};

// An archive member's header data (the member's `arelt_data`); the I/O
// layer needs `parsed_size` to stop reads at the member's end.  Archive
// reading fills it in.
struct areltdata {
  char *arch_header;         // copy of the 60-byte member header
  kix_size_type parsed_size; // the member's data size
  kix_size_type extra_size;  // length of a name stored in the data, else 0
  char *filename;
  file_ptr origin;           // nested-archive position of a thin member, else 0
  void *parent_cache;        // the cache holding this member
  file_ptr key;              // its key there
};

FILE *real_fopen(const char *filename, const char *modes);
file_ptr real_ftell(FILE *file);
int real_fseek(FILE *file, file_ptr offset, int whence);

// The open-file cache (cache.cpp).
enum cache_flag {
  CACHE_NORMAL = 0,
  CACHE_NO_OPEN = 1,        // do not reopen a closed file
  CACHE_NO_SEEK = 2,        // do not restore the position after reopening
  CACHE_NO_SEEK_ERROR = 4,  // a failure to restore the position is not an error
};
unsigned int kix_cache_max_open(void);
kix_boolean kix_cache_init(struct kix *akix);
kix_boolean kix_cache_close(struct kix *akix);
kix_boolean kix_cache_close_all(void);
FILE *kix_open_file(struct kix *akix);
FILE *kix_cache_lookup_worker(struct kix *akix, int flags);

// Heap allocation that records "Memory exhausted" instead of ending the
// process (libkix.cpp).
void *kix_malloc(kix_size_type size);
void *kix_malloc2(kix_size_type nmemb, kix_size_type size);
void *kix_zmalloc(kix_size_type size);
void *kix_zmalloc2(kix_size_type nmemb, kix_size_type size);
void *kix_realloc(void *ptr, kix_size_type size);
void *kix_realloc2(void *ptr, kix_size_type nmemb, kix_size_type size);
void *kix_realloc_or_free(void *ptr, kix_size_type size);

// LEB128 numbers in [buf, buf_end).  They stop at buf_end: *bytes_read counts
// the bytes taken, and a number cut short by the end yields the bits read so
// far (the same rule as the cursor's uleb128/sleb128).  Bits beyond 64 are
// dropped.
kix_vma read_unsigned_leb128(struct kix *akix, const kix_byte *buf, unsigned int *bytes_read,
                             const kix_byte *buf_end);
kix_signed_vma read_signed_leb128(struct kix *akix, const kix_byte *buf, unsigned int *bytes_read,
                                  const kix_byte *buf_end);

kix_boolean kix_write_bigendian_4byte_int(struct kix *akix, unsigned int i);
kix_boolean _kix_generic_verify_endian_match(struct kix *ikix, struct kix *okix);

// Architectures (archures.cpp).
kix_boolean kix_default_scan(const kix_arch_info_type *info, const char *string);
const kix_arch_info_type *kix_default_compatible(const kix_arch_info_type *a, const kix_arch_info_type *b);
void *kix_arch_default_fill(kix_size_type count, kix_boolean is_bigendian, kix_boolean code);

// Hash tables and string tables (hash.cpp).
extern unsigned long kix_default_hash_table_size;
// The key's hash, computed in 32 bits; *lenp gets the key's length when given.
unsigned long _kix_hash_hash(const char *string, unsigned int *lenp);
struct kix_strtab_hash *_kix_stringtab_init(void);
struct kix_strtab_hash *_kix_xcoff_stringtab_init(void);
void _kix_stringtab_free(struct kix_strtab_hash *tab);
kix_size_type _kix_stringtab_add(struct kix_strtab_hash *tab, const char *str, kix_boolean hash, kix_boolean copy);
kix_size_type _kix_stringtab_size(struct kix_strtab_hash *tab);
kix_boolean _kix_stringtab_emit(struct kix *akix, struct kix_strtab_hash *tab);
// LIBKIX-IO-END

// [internal: descriptor, targets, recognition, errors, sections]
// LIBKIX-CORE-BEGIN
// Descriptors (descriptor.cpp).
struct kix *_kix_new_kix(void);
struct kix *_kix_new_kix_contained_in(struct kix *obfd);
void _kix_delete_kix(struct kix *akix);
kix_boolean _kix_free_cached_info(struct kix *akix);

// Target vectors (targets.cpp).  Every vector starts as a copy of
// generic_target() and names only what its format changes.
kix_target generic_target();
// Sets a vector's byte orders and the matching accessors of both sets.
void kix_target_set_byteorder(kix_target &t, enum kix_endian data, enum kix_endian header);
const kix_target *find_target(const char *name);
extern const kix_target *const _kix_target_vector[];
extern const std::size_t _kix_target_vector_entries;
extern const kix_target *const _kix_associated_vector[];

// The selectable vectors, in list order.
extern const kix_target kix_elf32_bigmips_vec;
extern const kix_target kix_elf32_littlemips_vec;
extern const kix_target kix_elf64_bigmips_vec;
extern const kix_target kix_elf64_littlemips_vec;
extern const kix_target kix_elf64_little_generic_vec;
extern const kix_target kix_elf64_big_generic_vec;
extern const kix_target kix_elf32_little_generic_vec;
extern const kix_target kix_elf32_big_generic_vec;
extern const kix_target srec_vec;
extern const kix_target symbolsrec_vec;
extern const kix_target verilog_vec;
extern const kix_target tekhex_vec;
extern const kix_target binary_vec;
extern const kix_target ihex_vec;

// The generic stubs.  Each takes whatever arguments its slot has and ignores
// them; assigning one to a slot deduces the slot's signature.
template <class... A> kix_boolean kix_false(A...) {
  kix_set_error(kix_error_invalid_operation);
  return 0;
}
template <class... A> kix_boolean kix_true(A...) { return 1; }
template <class R, class... A> R kix_nullvoidptr(A...) {
  kix_set_error(kix_error_invalid_operation);
  return nullptr;
}
template <class... A> int kix_0(A...) { return 0; }
template <class... A> unsigned int kix_0u(A...) { return 0; }
template <class... A> long kix_0l(A...) { return 0; }
template <class... A> long _kix_n1(A...) {
  kix_set_error(kix_error_invalid_operation);
  return -1;
}
template <class... A> void kix_void(A...) {}

const kix_target *_kix_dummy_target(struct kix *akix);
long _kix_norelocs_get_reloc_upper_bound(struct kix *akix, asection *sec);
long _kix_norelocs_canonicalize_reloc(struct kix *akix, asection *sec, arelent **relptr, asymbol **symbols);
char *_kix_nocore_core_file_failing_command(struct kix *akix);
int _kix_nocore_core_file_failing_signal(struct kix *akix);
kix_boolean _kix_nocore_core_file_matches_executable_p(struct kix *core_kix, struct kix *exec_kix);
int _kix_nocore_core_file_pid(struct kix *akix);
kix_boolean _kix_generic_find_line(struct kix *akix, asymbol **symbols, asymbol *symbol, const char **filename_ptr,
                                   unsigned int *line_ptr);
kix_boolean _kix_generic_find_nearest_line_discriminator(struct kix *akix, asection *section, asymbol **symbols,
                                                         kix_vma offset, const char **filename_ptr,
                                                         const char **functionname_ptr, unsigned int *line_ptr,
                                                         unsigned int *discriminator_ptr);
kix_boolean _kix_generic_init_private_section_data(struct kix *ikix, asection *isec, struct kix *okix,
                                                   asection *osec, struct kix_link_info *link_info);

// Generic entries of generic_target() that the symbol, archive, relocation
// and link modules define.
asymbol *_kix_generic_make_empty_symbol(struct kix *akix);
kix_boolean kix_generic_is_local_label_name(struct kix *akix, const char *name);
long _kix_generic_read_minisymbols(struct kix *akix, kix_boolean dynamic, void **minisymsp, unsigned int *sizep);
asymbol *_kix_generic_minisymbol_to_symbol(struct kix *akix, kix_boolean dynamic, const void *minisym,
                                           asymbol *sym);
const kix_target *kix_generic_archive_p(struct kix *akix);
kix_boolean _kix_archive_close_and_cleanup(struct kix *akix);
int kix_generic_stat_arch_elt(struct kix *akix, struct stat *buf);
kix_boolean _kix_generic_mkarchive(struct kix *akix);
kix_boolean _kix_write_archive_contents(struct kix *akix);
reloc_howto_type *kix_default_reloc_type_lookup(struct kix *akix, kix_reloc_code_real_type code);
kix_byte *kix_generic_get_relocated_section_contents(struct kix *akix, struct kix_link_info *link_info,
                                                     struct kix_link_order *link_order, kix_byte *data,
                                                     kix_boolean relocatable, asymbol **symbols);
kix_boolean kix_generic_relax_section(struct kix *akix, asection *section, struct kix_link_info *link_info,
                                      kix_boolean *again);
kix_boolean kix_generic_gc_sections(struct kix *akix, struct kix_link_info *info);
kix_boolean kix_generic_lookup_section_flags(struct kix_link_info *info, struct flag_info *finfo, asection *sec);
kix_boolean kix_generic_merge_sections(struct kix *akix, struct kix_link_info *info);
struct kix_link_hash_table *_kix_generic_link_hash_table_create(struct kix *akix);
void _kix_generic_link_hash_table_free(struct kix_link_hash_table *table);
kix_boolean _kix_generic_link_add_symbols(struct kix *akix, struct kix_link_info *info);
void _kix_generic_link_just_syms(asection *sec, struct kix_link_info *info);
void _kix_generic_copy_link_hash_symbol_type(struct kix *akix, struct kix_link_hash_entry *to,
                                             struct kix_link_hash_entry *from);
kix_boolean _kix_generic_final_link(struct kix *akix, struct kix_link_info *info);
kix_boolean _kix_generic_link_split_section(struct kix *akix, asection *sec);
kix_boolean _kix_generic_section_already_linked(struct kix *akix, asection *sec, struct kix_link_info *info);
kix_boolean kix_generic_define_common_symbol(struct kix *output, struct kix_link_info *info,
                                             struct kix_link_hash_entry *h);
// Whole contents of a section, decompressed when needed, into a heap block
// the caller frees (*buf given as none) or into *buf.
kix_boolean kix_get_full_section_contents(struct kix *akix, asection *section, kix_byte **buf);

// Format recognition (format.cpp).  The state of a descriptor as the last
// successful check left it, so that later probes start clean.
struct kix_preserve {
  void *marker;
  void *tdata;
  flagword flags;
  const struct kix_arch_info *arch_info;
  struct kix_section *sections;
  struct kix_section *section_last;
  unsigned int section_count;
  struct kix_hash_table section_htab;
};
kix_boolean kix_preserve_save(struct kix *akix, struct kix_preserve *preserve);
void kix_preserve_restore(struct kix *akix, struct kix_preserve *preserve);
void kix_preserve_finish(struct kix *akix, struct kix_preserve *preserve);

// Errors (errors.cpp).
extern kix_error_handler_type _kix_error_handler;
extern kix_assert_handler_type _kix_assert_handler;
void _kix_default_error_handler(const char *fmt, ...);
void _kix_default_assert_handler(const char *fmt, const char *release, const char *file, int line);
// For "%A": the name of the group of an ELF section that has a next member
// in its group, and the COMDAT name of a COFF section; none otherwise.  The
// ELF and COFF modules define them.
const char *kix_elf_section_group_name(const asection *sec);
const char *kix_coff_section_comdat_name(const asection *sec);
// Messages of the library are looked up in its own catalogue domain.
#define KIX_DOMAIN "kix"
const char *kix_gettext(const char *msgid);
#ifndef _
#define _(s) kix_gettext(s)
#endif
#ifndef N_
#define N_(s) s
#endif

// Sections (section.cpp).  An entry of a descriptor's section-name table.
struct section_hash_entry {
  struct kix_hash_entry root;
  asection section;
};
struct kix_hash_entry *kix_section_hash_newfunc(struct kix_hash_entry *entry, struct kix_hash_table *table,
                                                const char *string);
kix_boolean _kix_generic_new_section_hook(struct kix *akix, asection *newsect);
kix_boolean _kix_generic_get_section_contents(struct kix *akix, asection *section, void *location,
                                              file_ptr offset, kix_size_type count);
kix_boolean _kix_generic_get_section_contents_in_window(struct kix *akix, asection *section,
                                                        struct kix_window *w, file_ptr offset,
                                                        kix_size_type count);
kix_boolean _kix_generic_set_section_contents(struct kix *akix, asection *section, const void *location,
                                              file_ptr offset, kix_size_type count);
extern int section_id;
// LIBKIX-CORE-END

// [internal: symbols]
// LIBKIX-SYMS-BEGIN
// The GP (small-data base) value of an ELF object; 0 for anything else.
kix_vma _kix_get_gp_value(struct kix *akix);
void _kix_set_gp_value(struct kix *akix, kix_vma v);
// Orders the stabs line reader's index rows (struct indexentry, syms.cpp)
// by start address.
int cmpindexentry(const void *a, const void *b);
// LIBKIX-SYMS-END

#endif
