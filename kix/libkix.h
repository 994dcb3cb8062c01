// Internal interface of the kix library: what format modules use and the
// library's callers do not.
#ifndef LIBKIX_H
#define LIBKIX_H

#include <cstdlib>
#include <memory>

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

// A heap block owned by a local: freed on every return path.
struct kix_free_deleter { void operator()(void *p) const noexcept { std::free(p); } };
template <class T> using kix_unique_ptr = std::unique_ptr<T, kix_free_deleter>;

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
struct kix *_kix_new_kix_contained_in(struct kix *okix);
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
// Bytes of the field of a relocation size code as the engine sees it; 0 for
// no field and for codes it does not know (never aborts, unlike
// kix_get_reloc_size).
unsigned int _kix_reloc_field_octets(int size);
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

// [internal: relocations, compression, debug files]
// LIBKIX-RELOC-BEGIN
// Relocation arithmetic for back ends and the linker (reloc.cpp).
kix_reloc_status_type _kix_relocate_contents(const reloc_howto_type *howto, struct kix *input_kix,
                                             kix_vma relocation, kix_byte *location);
kix_reloc_status_type _kix_final_link_relocate(const reloc_howto_type *howto, struct kix *input_kix,
                                               asection *input_section, kix_byte *contents, kix_vma address,
                                               kix_vma value, kix_vma addend);
void _kix_clear_contents(const reloc_howto_type *howto, struct kix *input_kix, asection *input_section,
                         kix_byte *location);
// Entry CODE is the name of that relocation code, none for a code that is
// not listed; KIX_RELOC_UNUSED + 1 entries.
extern const char *const *const kix_reloc_code_real_names;
// LIBKIX-RELOC-END

// [text formats] S-records, Intel hex, Tektronix hex, raw binary and Verilog
// images (srec.cpp, ihex.cpp, tekhex.cpp, binary.cpp, verilog.cpp).
// LIBKIX-TEXTFORMATS-BEGIN
// S-record writer settings, process-wide, for a driver to set before
// writing: data bytes per record (cut to fit the count byte) and whether
// every data record is of type 3.
extern unsigned int Chunk;
extern kix_boolean S3Forced;

// One S-record symbol read from the symbol block.
struct srec_symbol {
  struct srec_symbol *next;
  const char *name;
  kix_vma val;
};

// One piece of section contents waiting to be written; the writers of the
// S-record, Intel hex and Verilog formats keep these sorted by address.
struct srec_data_list_struct {
  struct srec_data_list_struct *next;
  kix_byte *data;
  kix_vma where;
  kix_size_type size;
};
typedef struct srec_data_list_struct srec_data_list_type;

struct srec_data_struct {
  srec_data_list_type *head;
  srec_data_list_type *tail;
  unsigned int type;  // data record type the writer uses: 1, 2 or 3
  struct srec_symbol *symbols;
  struct srec_symbol *symtail;
  asymbol *csymbols;
};

struct ihex_data_list {
  struct ihex_data_list *next;
  kix_byte *data;
  kix_vma where;
  kix_size_type size;
};

struct ihex_data_struct {
  struct ihex_data_list *head;
  struct ihex_data_list *tail;
};

struct verilog_data_list_struct {
  struct verilog_data_list_struct *next;
  kix_byte *data;
  kix_vma where;
  kix_size_type size;
};
typedef struct verilog_data_list_struct verilog_data_list_type;

struct verilog_data_struct {
  verilog_data_list_type *head;
  verilog_data_list_type *tail;
};
// Part of a section of a text format whose data is decoded whole on first
// use (by READ_SECTION, into zeroed pool memory kept as the section's data);
// a range outside the section is "Invalid operation".
kix_boolean _kix_text_section_contents(struct kix *akix, asection *section, void *location, file_ptr offset,
                                       kix_size_type count,
                                       bool (*read_section)(struct kix *, asection *, kix_byte *));
// The value of the next two characters of a text record as one byte (the
// hex table must be initialised).
unsigned int _kix_hex_byte(kix_cursor &c);
// Reports a character of a text record that cannot be read: at the end of
// the input "File truncated" (unless a read error is already set), else the
// character (printable, or as an octal escape) through FORMAT, which takes
// the descriptor, the line and the character text, and "Bad value".
void _kix_text_bad_byte(struct kix *akix, unsigned int lineno, int c, bool error, const char *format);
// LIBKIX-TEXTFORMATS-END

// [archives] LIBKIX-ARCHIVE-BEGIN  (archive.cpp)
// The magic strings at the start of an archive and at the end of each
// member header.
#define ARMAG "!<arch>\012"
#define ARMAGB "!<bout>\012"
#define ARMAGT "!<thin>\012"
#define SARMAG 8
#define ARFMAG "`\012"

// A member header as it stands in the file: ASCII fields padded with blanks.
struct ar_hdr {
  char ar_name[16];  // name, or a reference into the long-name table
  char ar_date[12];  // modification time, decimal seconds
  char ar_uid[6];    // owner user id, decimal
  char ar_gid[6];    // owner group id, decimal
  char ar_mode[8];   // file mode, octal
  char ar_size[10];  // size of the member's data, decimal
  char ar_fmag[2];   // ARFMAG
};
static_assert(sizeof(struct ar_hdr) == 60);

typedef struct htab *htab_t;

// An archive's private data (its `tdata` while its format is archive);
// zeroed in the archive's pool.
struct artdata {
  file_ptr first_file_filepos;  // header position of the first ordinary member
  htab_t cache;                 // opened members by header position, or none
  struct kix *archive_head;     // first member of an archive being written
  carsym *symdefs;              // the map
  symindex symdef_count;
  char *extended_names;         // the long-name table, names NUL-ended, or none
  kix_size_type extended_names_size;
  std::int32_t armap_timestamp;
  file_ptr armap_datepos;
  void *tdata;                  // for a format's own use
};

// One element of the member cache, in the archive's pool.
struct ar_cache {
  file_ptr ptr;        // the member's header position
  struct kix *arkix;   // the member
};

#define kix_ardata(akix) ((akix)->tdata.aout_ar_data)
#define arch_eltdata(akix) (static_cast<struct areltdata *>((akix)->arelt_data))
#define arch_hdr(akix) (reinterpret_cast<struct ar_hdr *>(arch_eltdata(akix)->arch_header))
#define arelt_size(akix) (arch_eltdata(akix)->parsed_size)

// The archive slots of every ELF vector (map reader, long names, headers,
// member walk, member by index, member status).
void _kix_set_generic_archive_slots(kix_target &t);

kix_boolean kix_slurp_armap(struct kix *akix);
kix_boolean kix_elf64_archive_slurp_armap(struct kix *akix);
kix_boolean kix_slurp_bsd_armap_f2(struct kix *akix);
kix_boolean _kix_slurp_extended_name_table(struct kix *akix);
// The header at the current position as a heap record the caller frees.
void *_kix_generic_read_ar_hdr(struct kix *akix);
// The same, also taking MAG (2 bytes) in place of ARFMAG.
void *_kix_generic_read_ar_hdr_mag(struct kix *akix, const char *mag);
struct kix *_kix_get_elt_at_filepos(struct kix *archive, file_ptr filepos);
struct kix *_kix_generic_get_elt_at_index(struct kix *archive, symindex index);
struct kix *kix_generic_openr_next_archived_file(struct kix *archive, struct kix *last_file);
struct kix *_kix_look_for_kix_in_cache(struct kix *archive, file_ptr filepos);
kix_boolean _kix_add_kix_to_archive_cache(struct kix *archive, file_ptr filepos, struct kix *member);
// A thin member's relative NAME prefixed with the archive's directory, in
// the archive's pool.
const char *_kix_append_relative_path(struct kix *archive, const char *name);
// [archive writing] (archive-write.cpp)
// One symbol-map entry collected while an archive is written.
struct orl {
  char **name;  // the name, in the archive's pool
  union {
    file_ptr pos;
    struct kix *akix;
  } u;          // the member holding the symbol
  int namidx;   // offset of the name in the map's string area
};
void _kix_ar_spacepad(char *p, std::size_t n, const char *fmt, long val);
kix_boolean _kix_ar_sizepad(char *p, std::size_t n, kix_size_type size);
kix_boolean _kix_construct_extended_name_table(struct kix *akix, kix_boolean trailing_slash, char **tabloc,
                                               kix_size_type *tablen);
kix_boolean _kix_archive_coff_construct_extended_name_table(struct kix *akix, char **tabloc, kix_size_type *tablen,
                                                            const char **name);
kix_boolean _kix_archive_bsd_construct_extended_name_table(struct kix *akix, char **tabloc, kix_size_type *tablen,
                                                           const char **name);
kix_boolean _kix_archive_bsd44_construct_extended_name_table(struct kix *akix, char **tabloc,
                                                             kix_size_type *tablen, const char **name);
void kix_dont_truncate_arname(struct kix *akix, const char *pathname, char *arhdr);
void kix_bsd_truncate_arname(struct kix *akix, const char *pathname, char *arhdr);
void kix_gnu_truncate_arname(struct kix *akix, const char *pathname, char *arhdr);
kix_boolean _kix_generic_write_ar_hdr(struct kix *archive, struct kix *member);
kix_boolean _kix_bsd44_write_ar_hdr(struct kix *archive, struct kix *member);
kix_boolean _kix_compute_and_write_armap(struct kix *arch, unsigned int elength);
kix_boolean coff_write_armap(struct kix *arch, unsigned int elength, struct orl *map, unsigned int symbol_count,
                             int stridx);
kix_boolean bsd_write_armap(struct kix *arch, unsigned int elength, struct orl *map, unsigned int orl_count,
                            int stridx);
kix_boolean kix_elf64_archive_write_armap(struct kix *arch, unsigned int elength, struct orl *map,
                                          unsigned int symbol_count, int stridx);
kix_boolean _kix_archive_bsd_update_armap_timestamp(struct kix *arch);
// LIBKIX-ARCHIVE-END

// [DWARF reader]  (dwarf2.cpp, dwarf2-line.cpp, dwarf2-funcs.cpp)
// LIBKIX-DWARF2-BEGIN
// The DWARF 2-4 reader.  *PINFO is the caller's slot for the per-descriptor
// reader state (for ELF, elf_obj_tdata's dwarf2_find_line_info); it is
// created on the first lookup and released by _kix_dwarf2_cleanup_debug_info.
// ADDR_SIZE is 0 (read as 4), 4 or 8.  FUNCTIONNAME_PTR and DISCRIMINATOR_PTR
// may be none.
struct dwarf_debug_section;
kix_boolean _kix_dwarf2_find_nearest_line(struct kix *akix, const struct dwarf_debug_section *debug_sections,
                                          asection *section, asymbol **symbols, kix_vma offset,
                                          const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr, unsigned int *discriminator_ptr,
                                          unsigned int addr_size, void **pinfo);
// The declaration's file and line of SYMBOL; always reads the library's own
// section-name table.
kix_boolean _kix_dwarf2_find_line(struct kix *akix, asymbol **symbols, asymbol *symbol, const char **filename_ptr,
                                  unsigned int *linenumber_ptr, unsigned int *discriminator_ptr,
                                  unsigned int addr_size, void **pinfo);
// One step outward through the inlined callers of the last nearest-line
// answer.
kix_boolean _kix_dwarf2_find_inliner_info(struct kix *akix, const char **filename_ptr,
                                          const char **functionname_ptr, unsigned int *linenumber_ptr,
                                          void **pinfo);
// Creates the reader state in *PINFO and reads the information sections of
// DEBUG_KIX (none: of AKIX, or of the file its debug link names); true at
// once when the state exists already.
kix_boolean _kix_dwarf2_slurp_debug_info(struct kix *akix, struct kix *debug_kix,
                                         const struct dwarf_debug_section *debug_sections, asymbol **symbols,
                                         void **pinfo);
// Frees what the state holds outside AKIX's pool (heap buffers, files it
// opened).  Called when the descriptor is closed.
void _kix_dwarf2_cleanup_debug_info(struct kix *akix, void **pinfo);
// LIBKIX-DWARF2-END

// [line readers]  (dwarf1.cpp; the stabs reader at the end of syms.cpp)
// LIBKIX-LINES-BEGIN
// The nearest line of OFFSET in SECTION from the first DWARF version's
// ".debug" and ".line" sections of an ELF object: the unit's name as the
// file, the line and the enclosing function.  The outputs are cleared first;
// true when a line or a function was found.
kix_boolean _kix_dwarf1_find_nearest_line(struct kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                                          const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr);
struct die_info;
struct dwarf1_debug;
struct dwarf1_unit;
// One entry of ".debug" at aDiePtr; false for a zero length or an entry that
// runs past aDiePtrEnd.
kix_boolean parse_die(struct kix *akix, struct die_info *aDieInfo, const kix_byte *aDiePtr,
                      const kix_byte *aDiePtrEnd);
kix_boolean dwarf1_unit_find_nearest_line(struct dwarf1_debug *stash, struct dwarf1_unit *aUnit, kix_vma addr,
                                          const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr);

// The nearest line of OFFSET in SECTION from ".stab" and ".stabstr".  False
// only on a failure; otherwise true, with *PFOUND telling whether an answer
// was found.  *PINFO is the caller's slot for the reader's state.
kix_boolean _kix_stab_section_find_nearest_line(struct kix *akix, asymbol **symbols, asection *section,
                                                kix_vma offset, kix_boolean *pfound, const char **pfilename,
                                                const char **pfnname, unsigned int *pline, void **pinfo);
// LIBKIX-LINES-END

#endif
