// Internal interface of the kix library: what format modules use and the
// library's callers do not.
#ifndef LIBKIX_H
#define LIBKIX_H

#include <cstdlib>
#include <memory>

#include "kix-cursor.h"
#include "kix.h"

// ---------------------------------------------------------------------------
// I/O, cache, byte order, heap, architectures, hash tables
// The three kinds of stream (kixio.cpp, cache.cpp).
extern const struct kix_iovec _kix_memory_iovec;
extern const struct kix_iovec opncls_iovec;
extern const struct kix_iovec cache_iovec;

// The stream of a descriptor opened with caller callbacks; allocated in the
// descriptor's pool by its opener.
struct opncls {
  void *stream;
  file_ptr (*pread)(kix *akix, void *stream, void *buf, file_ptr nbytes, file_ptr offset);
  int (*close)(kix *akix, void *stream);
  int (*stat)(kix *akix, void *stream, struct stat *sb);
  file_ptr where;
};

// An archive member's header data (the member's `arelt_data`); the I/O
// layer needs `parsed_size` to stop reads at the member's end.  Archive
// reading fills it in.
struct areltdata {
  char *arch_header;          // copy of the 60-byte member header
  kix_size_type parsed_size;  // the member's data size
  kix_size_type extra_size;   // length of a name stored in the data, else 0
  char *filename;
  file_ptr origin;     // nested-archive position of a thin member, else 0
  void *parent_cache;  // the cache holding this member
  file_ptr key;        // its key there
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
kix_boolean kix_cache_init(kix *akix);
kix_boolean kix_cache_close(kix *akix);
kix_boolean kix_cache_close_all(void);
FILE *kix_open_file(kix *akix);
FILE *kix_cache_lookup_worker(kix *akix, int flags);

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
struct kix_free_deleter {
  void operator()(void *p) const noexcept { std::free(p); }
};
template <class T>
using kix_unique_ptr = std::unique_ptr<T, kix_free_deleter>;

// LEB128 numbers in [buf, buf_end).  They stop at buf_end: *bytes_read counts
// the bytes taken, and a number cut short by the end yields the bits read so
// far (the same rule as the cursor's uleb128/sleb128).  Bits beyond 64 are
// dropped.
kix_vma read_unsigned_leb128(kix *akix, const kix_byte *buf, unsigned int *bytes_read,
                             const kix_byte *buf_end);
kix_signed_vma read_signed_leb128(kix *akix, const kix_byte *buf, unsigned int *bytes_read,
                                  const kix_byte *buf_end);

kix_boolean kix_write_bigendian_4byte_int(kix *akix, unsigned int i);
// Writes all SIZE bytes of BUF; false when fewer were written.
kix_boolean _kix_bwrite_all(const void *buf, kix_size_type size, kix *akix);
kix_boolean _kix_generic_verify_endian_match(kix *ikix, kix *okix);

// Architectures (archures.cpp).
kix_boolean kix_default_scan(const kix_arch_info_type *info, const char *string);
const kix_arch_info_type *kix_default_compatible(const kix_arch_info_type *a, const kix_arch_info_type *b);
void *kix_arch_default_fill(kix_size_type count, kix_boolean is_bigendian, kix_boolean code);

// Hash tables and string tables (hash.cpp).
extern unsigned long kix_default_hash_table_size;
// The key's hash, computed in 32 bits; *lenp gets the key's length when given.
unsigned long _kix_hash_hash(const char *string, unsigned int *lenp);
// A hash of the same kind taken eight bytes at a time, for tables whose
// order of buckets no walk shows (a descriptor's sections).
unsigned long _kix_hash_words(const char *string, unsigned int *lenp);
struct kix_strtab_hash *_kix_stringtab_init(void);
struct kix_strtab_hash *_kix_xcoff_stringtab_init(void);
void _kix_stringtab_free(struct kix_strtab_hash *tab);
kix_size_type _kix_stringtab_add(struct kix_strtab_hash *tab, const char *str, kix_boolean hash,
                                 kix_boolean copy);
kix_size_type _kix_stringtab_size(struct kix_strtab_hash *tab);
kix_boolean _kix_stringtab_emit(kix *akix, struct kix_strtab_hash *tab);

// ---------------------------------------------------------------------------
// Descriptor, targets, recognition, errors, sections
// Descriptors (descriptor.cpp).
kix *_kix_new_kix(void);
kix *_kix_new_kix_contained_in(kix *okix);
void _kix_delete_kix(kix *akix);
kix_boolean _kix_free_cached_info(kix *akix);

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
template <class... A>
kix_boolean kix_false(A...) {
  kix_set_error(kix_error_invalid_operation);
  return 0;
}
template <class... A>
kix_boolean kix_true(A...) {
  return 1;
}
template <class R, class... A>
R kix_nullvoidptr(A...) {
  kix_set_error(kix_error_invalid_operation);
  return nullptr;
}
template <class... A>
int kix_0(A...) {
  return 0;
}
template <class... A>
unsigned int kix_0u(A...) {
  return 0;
}
template <class... A>
long kix_0l(A...) {
  return 0;
}
template <class... A>
long _kix_n1(A...) {
  kix_set_error(kix_error_invalid_operation);
  return -1;
}
template <class... A>
void kix_void(A...) {}

const kix_target *_kix_dummy_target(kix *akix);
long _kix_norelocs_get_reloc_upper_bound(kix *akix, asection *sec);
long _kix_norelocs_canonicalize_reloc(kix *akix, asection *sec, arelent **relptr, asymbol **symbols);
char *_kix_nocore_core_file_failing_command(kix *akix);
int _kix_nocore_core_file_failing_signal(kix *akix);
kix_boolean _kix_nocore_core_file_matches_executable_p(kix *core_kix, kix *exec_kix);
int _kix_nocore_core_file_pid(kix *akix);
kix_boolean _kix_generic_find_line(kix *akix, asymbol **symbols, asymbol *symbol, const char **filename_ptr,
                                   unsigned int *line_ptr);
kix_boolean _kix_generic_find_nearest_line_discriminator(kix *akix, asection *section, asymbol **symbols,
                                                         kix_vma offset, const char **filename_ptr,
                                                         const char **functionname_ptr,
                                                         unsigned int *line_ptr,
                                                         unsigned int *discriminator_ptr);
kix_boolean _kix_generic_init_private_section_data(kix *ikix, asection *isec, kix *okix, asection *osec,
                                                   struct kix_link_info *link_info);

// Generic entries of generic_target() that the symbol, archive, relocation
// and link modules define.
asymbol *_kix_generic_make_empty_symbol(kix *akix);
kix_boolean kix_generic_is_local_label_name(kix *akix, const char *name);
long _kix_generic_read_minisymbols(kix *akix, kix_boolean dynamic, void **minisymsp, unsigned int *sizep);
asymbol *_kix_generic_minisymbol_to_symbol(kix *akix, kix_boolean dynamic, const void *minisym, asymbol *sym);
const kix_target *kix_generic_archive_p(kix *akix);
kix_boolean _kix_archive_close_and_cleanup(kix *akix);
int kix_generic_stat_arch_elt(kix *akix, struct stat *buf);
kix_boolean _kix_generic_mkarchive(kix *akix);
kix_boolean _kix_write_archive_contents(kix *akix);
reloc_howto_type *kix_default_reloc_type_lookup(kix *akix, kix_reloc_code_real_type code);
kix_byte *kix_generic_get_relocated_section_contents(kix *akix, struct kix_link_info *link_info,
                                                     struct kix_link_order *link_order, kix_byte *data,
                                                     kix_boolean relocatable, asymbol **symbols);
kix_boolean kix_generic_relax_section(kix *akix, asection *section, struct kix_link_info *link_info,
                                      kix_boolean *again);
kix_boolean kix_generic_gc_sections(kix *akix, struct kix_link_info *info);
kix_boolean kix_generic_lookup_section_flags(struct kix_link_info *info, struct flag_info *finfo,
                                             asection *sec);
kix_boolean kix_generic_merge_sections(kix *akix, struct kix_link_info *info);
struct kix_link_hash_table *_kix_generic_link_hash_table_create(kix *akix);
void _kix_generic_link_hash_table_free(struct kix_link_hash_table *table);
kix_boolean _kix_generic_link_add_symbols(kix *akix, struct kix_link_info *info);
void _kix_generic_link_just_syms(asection *sec, struct kix_link_info *info);
void _kix_generic_copy_link_hash_symbol_type(kix *akix, struct kix_link_hash_entry *to,
                                             struct kix_link_hash_entry *from);
kix_boolean _kix_generic_final_link(kix *akix, struct kix_link_info *info);
kix_boolean _kix_generic_link_split_section(kix *akix, asection *sec);
kix_boolean _kix_generic_section_already_linked(kix *akix, asection *sec, struct kix_link_info *info);
kix_boolean kix_generic_define_common_symbol(kix *output, struct kix_link_info *info,
                                             struct kix_link_hash_entry *h);
// Whole contents of a section, decompressed when needed, into a heap block
// the caller frees (*buf given as none) or into *buf.
kix_boolean kix_get_full_section_contents(kix *akix, asection *section, kix_byte **buf);
// Whether the full contents of SECTION could come from its file: a size the
// file cannot hold (or a compressed one no stream could fill) is refused
// before anything is allocated for it.
kix_boolean _kix_section_size_fits_file(kix *akix, asection *section);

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
kix_boolean kix_preserve_save(kix *akix, struct kix_preserve *preserve);
void kix_preserve_restore(kix *akix, struct kix_preserve *preserve);
void kix_preserve_finish(kix *akix, struct kix_preserve *preserve);

// Makes an empty section table, as every descriptor starts with (descriptor.cpp).
kix_boolean _kix_section_table_init(struct kix_hash_table *table);

// What the scan of the other vectors gave for a file whose named target
// refused it as the wrong format.  Every vector that refuses the file that
// way leaves the same scan behind, so a caller that checks one file with
// several named targets in turn (an archive's first member) runs it once.
enum kix_scan_state { kix_scan_unknown, kix_scan_known, kix_scan_unusable, kix_scan_redo };
struct kix_scan_outcome {
  enum kix_scan_state state;  // redo: the scan reported messages, check again without reuse
  kix_boolean matched;
  const struct kix_target *xvec;  // the vector the scan chose
  kix_error_type error;           // the error it left
  bool reused;                    // set when the last check took the recorded scan
};
kix_boolean _kix_check_format_reusing(kix *akix, enum kix_format format, struct kix_scan_outcome *outcome);
// Counts the recognitions asked for as archives, so that what one learned is
// never taken for another's.
extern unsigned int _kix_archive_recognitions;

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
kix_boolean _kix_generic_new_section_hook(kix *akix, asection *newsect);
kix_boolean _kix_generic_get_section_contents(kix *akix, asection *section, void *location, file_ptr offset,
                                              kix_size_type count);
kix_boolean _kix_generic_get_section_contents_in_window(kix *akix, asection *section, struct kix_window *w,
                                                        file_ptr offset, kix_size_type count);
kix_boolean _kix_generic_set_section_contents(kix *akix, asection *section, const void *location,
                                              file_ptr offset, kix_size_type count);
extern int section_id;
// Bytes of the field of a relocation size code as the engine sees it; 0 for
// no field and for codes it does not know (never aborts, unlike
// kix_get_reloc_size).
unsigned int _kix_reloc_field_octets(int size);
// The relocation field of OCTETS bytes (1, 2, 4 or 8) at LOCATION, in the
// descriptor's data byte order; 0 for any other width (reloc.cpp).
kix_vma _kix_read_reloc_field(kix *akix, unsigned int octets, const kix_byte *location);
// Stores X there; false, storing nothing, for any other width.
kix_boolean _kix_write_reloc_field(kix *akix, unsigned int octets, kix_vma x, kix_byte *location);

// ---------------------------------------------------------------------------
// Symbols
// The GP (small-data base) value of an ELF object; 0 for anything else.
kix_vma _kix_get_gp_value(kix *akix);
void _kix_set_gp_value(kix *akix, kix_vma v);

// ---------------------------------------------------------------------------
// Relocations, compression, debug files
// Relocation arithmetic for back ends and the linker (reloc.cpp).
kix_reloc_status_type _kix_relocate_contents(const reloc_howto_type *howto, kix *input_kix,
                                             kix_vma relocation, kix_byte *location);
kix_reloc_status_type _kix_final_link_relocate(const reloc_howto_type *howto, kix *input_kix,
                                               asection *input_section, kix_byte *contents, kix_vma address,
                                               kix_vma value, kix_vma addend);
void _kix_clear_contents(const reloc_howto_type *howto, kix *input_kix, asection *input_section,
                         kix_byte *location);
// Entry CODE is the name of that relocation code, none for a code that is
// not listed; KIX_RELOC_UNUSED + 1 entries.
extern const char *const *const kix_reloc_code_real_names;

// ---------------------------------------------------------------------------
// Text formats: S-records, Intel hex, Tektronix hex, raw binary and Verilog
// images (srec.cpp, ihex.cpp, tekhex.cpp, binary.cpp, verilog.cpp).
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
kix_boolean _kix_text_section_contents(kix *akix, asection *section, void *location, file_ptr offset,
                                       kix_size_type count,
                                       bool (*read_section)(kix *, asection *, kix_byte *));
// The value of the next two characters of a text record as one byte.  A
// character that is not a hex digit reads as the table's "bad" value, so
// that a record checksum catches it.
unsigned int _kix_hex_byte(kix_cursor &c);
// The next BYTES bytes of a text record as one number, the first byte most
// significant (text-common.cpp).
kix_vma _kix_hex_number(kix_cursor &c, unsigned int bytes);
// The two upper-case hex digits of the low byte of BYTE, at DST and on
// (text-common.cpp).
void _kix_put_hex_byte(char *&dst, unsigned int byte);
// A new loaded section ".secN" (N one more than the sections so far) at
// ADDRESS, of SIZE bytes whose records start at file position POS.
asection *_kix_text_make_section(kix *akix, kix_vma address, kix_size_type size, file_ptr pos);
// SIZE bytes of data at ADDRESS, whose records start at file position POS:
// *CURRENT grows when they follow its end, otherwise a new section starts and
// becomes *CURRENT.  False when the section cannot be made.
bool _kix_text_add_data(kix *akix, asection **current, kix_vma address, kix_size_type size, file_ptr pos);
// After a failed scan: the private data the scan made goes back to the pool
// (with the sections it made, when there were none before) and TDATA_SAVE
// is restored, leaving the descriptor as the check found it.
void _kix_text_undo_scan(kix *akix, void *tdata_save, bool had_sections);
// Reports a character of a text record that cannot be read: at the end of
// the input "File truncated" (unless a read error is already set), else the
// character (printable, or as an octal escape) through FORMAT, which takes
// the descriptor, the line and the character text, and "Bad value".
void _kix_text_bad_byte(kix *akix, unsigned int lineno, int c, bool error, const char *format);

// ---------------------------------------------------------------------------
// Archives  (archive.cpp)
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
  kix *archive_head;            // first member of an archive being written
  carsym *symdefs;              // the map
  symindex symdef_count;
  char *extended_names;  // the long-name table, names NUL-ended, or none
  kix_size_type extended_names_size;
  std::int32_t armap_timestamp;
  file_ptr armap_datepos;
  void *tdata;  // for a format's own use
};

// One element of the member cache, in the archive's pool.
struct ar_cache {
  file_ptr ptr;  // the member's header position
  kix *arkix;    // the member
};

#define kix_ardata(akix) ((akix)->tdata.aout_ar_data)
#define arch_eltdata(akix) (static_cast<struct areltdata *>((akix)->arelt_data))
#define arch_hdr(akix) (reinterpret_cast<struct ar_hdr *>(arch_eltdata(akix)->arch_header))
#define arelt_size(akix) (arch_eltdata(akix)->parsed_size)

// The archive slots of every ELF vector (map reader, long names, headers,
// member walk, member by index, member status).
void _kix_set_generic_archive_slots(kix_target &t);

kix_boolean kix_slurp_armap(kix *akix);
kix_boolean kix_elf64_archive_slurp_armap(kix *akix);
kix_boolean kix_slurp_bsd_armap_f2(kix *akix);
kix_boolean _kix_slurp_extended_name_table(kix *akix);
// The header at the current position as a heap record the caller frees.
void *_kix_generic_read_ar_hdr(kix *akix);
// The same, also taking MAG (2 bytes) in place of ARFMAG.
void *_kix_generic_read_ar_hdr_mag(kix *akix, const char *mag);
kix *_kix_get_elt_at_filepos(kix *archive, file_ptr filepos);
kix *_kix_generic_get_elt_at_index(kix *archive, symindex index);
kix *kix_generic_openr_next_archived_file(kix *archive, kix *last_file);
kix *_kix_look_for_kix_in_cache(kix *archive, file_ptr filepos);
kix_boolean _kix_add_kix_to_archive_cache(kix *archive, file_ptr filepos, kix *member);
// A thin member's relative NAME prefixed with the archive's directory, in
// the archive's pool.
const char *_kix_append_relative_path(kix *archive, const char *name);

// ---------------------------------------------------------------------------
// Archive writing  (archive-write.cpp)
// One symbol-map entry collected while an archive is written.
struct orl {
  char **name;  // the name, in the archive's pool
  union {
    file_ptr pos;
    kix *akix;
  } u;         // the member holding the symbol
  int namidx;  // offset of the name in the map's string area
};
void _kix_ar_spacepad(char *p, std::size_t n, const char *fmt, long val);
kix_boolean _kix_ar_sizepad(char *p, std::size_t n, kix_size_type size);
kix_boolean _kix_construct_extended_name_table(kix *akix, kix_boolean trailing_slash, char **tabloc,
                                               kix_size_type *tablen);
kix_boolean _kix_archive_coff_construct_extended_name_table(kix *akix, char **tabloc, kix_size_type *tablen,
                                                            const char **name);
kix_boolean _kix_archive_bsd_construct_extended_name_table(kix *akix, char **tabloc, kix_size_type *tablen,
                                                           const char **name);
kix_boolean _kix_archive_bsd44_construct_extended_name_table(kix *akix, char **tabloc, kix_size_type *tablen,
                                                             const char **name);
void kix_dont_truncate_arname(kix *akix, const char *pathname, char *arhdr);
void kix_bsd_truncate_arname(kix *akix, const char *pathname, char *arhdr);
void kix_gnu_truncate_arname(kix *akix, const char *pathname, char *arhdr);
kix_boolean _kix_generic_write_ar_hdr(kix *archive, kix *member);
kix_boolean _kix_bsd44_write_ar_hdr(kix *archive, kix *member);
kix_boolean _kix_compute_and_write_armap(kix *arch, unsigned int elength);
kix_boolean coff_write_armap(kix *arch, unsigned int elength, struct orl *map, unsigned int symbol_count,
                             int stridx);
kix_boolean bsd_write_armap(kix *arch, unsigned int elength, struct orl *map, unsigned int orl_count,
                            int stridx);
kix_boolean kix_elf64_archive_write_armap(kix *arch, unsigned int elength, struct orl *map,
                                          unsigned int symbol_count, int stridx);
kix_boolean _kix_archive_bsd_update_armap_timestamp(kix *arch);

// ---------------------------------------------------------------------------
// DWARF reader  (dwarf2.cpp, dwarf2-line.cpp, dwarf2-funcs.cpp)
// The DWARF 2-4 reader.  *PINFO is the caller's slot for the per-descriptor
// reader state (for ELF, elf_obj_tdata's dwarf2_find_line_info); it is
// created on the first lookup and released by _kix_dwarf2_cleanup_debug_info.
// ADDR_SIZE is 0 (read as 4), 4 or 8.  FUNCTIONNAME_PTR and DISCRIMINATOR_PTR
// may be none.
struct dwarf_debug_section;
kix_boolean _kix_dwarf2_find_nearest_line(kix *akix, const struct dwarf_debug_section *debug_sections,
                                          asection *section, asymbol **symbols, kix_vma offset,
                                          const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr, unsigned int *discriminator_ptr,
                                          unsigned int addr_size, void **pinfo);
// The declaration's file and line of SYMBOL; always reads the library's own
// section-name table.
kix_boolean _kix_dwarf2_find_line(kix *akix, asymbol **symbols, asymbol *symbol, const char **filename_ptr,
                                  unsigned int *linenumber_ptr, unsigned int *discriminator_ptr,
                                  unsigned int addr_size, void **pinfo);
// One step outward through the inlined callers of the last nearest-line
// answer.
kix_boolean _kix_dwarf2_find_inliner_info(kix *akix, const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr, void **pinfo);
// Creates the reader state in *PINFO and reads the information sections of
// DEBUG_KIX (none: of AKIX, or of the file its debug link names); true at
// once when the state exists already.
kix_boolean _kix_dwarf2_slurp_debug_info(kix *akix, kix *debug_kix,
                                         const struct dwarf_debug_section *debug_sections, asymbol **symbols,
                                         void **pinfo);
// Frees what the state holds outside AKIX's pool (heap buffers, files it
// opened).  Called when the descriptor is closed.
void _kix_dwarf2_cleanup_debug_info(kix *akix, void **pinfo);

// ---------------------------------------------------------------------------
// Line readers  (dwarf1.cpp, stabs.cpp)
// The nearest line of OFFSET in SECTION from the first DWARF version's
// ".debug" and ".line" sections of an ELF object: the unit's name as the
// file, the line and the enclosing function.  The outputs are cleared first;
// true when a line or a function was found.
kix_boolean _kix_dwarf1_find_nearest_line(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                                          const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr);
struct die_info;
struct dwarf1_debug;
struct dwarf1_unit;
// One entry of ".debug" at aDiePtr; false for a zero length or an entry that
// runs past aDiePtrEnd.
kix_boolean parse_die(kix *akix, struct die_info *aDieInfo, const kix_byte *aDiePtr,
                      const kix_byte *aDiePtrEnd);
kix_boolean dwarf1_unit_find_nearest_line(struct dwarf1_debug *stash, struct dwarf1_unit *aUnit, kix_vma addr,
                                          const char **filename_ptr, const char **functionname_ptr,
                                          unsigned int *linenumber_ptr);

// Orders the stabs line reader's index rows (struct indexentry) by start
// address.
int cmpindexentry(const void *a, const void *b);
// The nearest line of OFFSET in SECTION from ".stab" and ".stabstr".  False
// only on a failure; otherwise true, with *PFOUND telling whether an answer
// was found.  *PINFO is the caller's slot for the reader's state.
kix_boolean _kix_stab_section_find_nearest_line(kix *akix, asymbol **symbols, asection *section,
                                                kix_vma offset, kix_boolean *pfound, const char **pfilename,
                                                const char **pfnname, unsigned int *pline, void **pinfo);

// ---------------------------------------------------------------------------
// COFF symbol-table layer  (coffgen.cpp)
// The format-independent half of COFF: what a COFF variant supplies is
// reached through its vector's kix_coff_backend_data.
#include "coff/internal.h"

struct coff_link_hash_entry;
struct coff_final_link_info;

// One entry of the normalised symbol table: a symbol or one of its
// auxiliary entries.  A fix_ bit says that the field holds a pointer into
// the table rather than an index.
typedef struct coff_ptr_struct {
  unsigned int offset;  // index of the entry in the output symbol table
  unsigned int fix_value : 1;
  unsigned int fix_tag : 1;
  unsigned int fix_end : 1;
  unsigned int fix_scnlen : 1;
  unsigned int fix_line : 1;
  union {
    union internal_auxent auxent;
    struct internal_syment syment;
  } u;
} combined_entry_type;

// One line of a symbol's or a section's line list.
struct lineno_cache_entry {
  unsigned int line_number;  // 0 marks a function start
  union {
    struct kix_symbol *sym;  // the function, for line 0
    kix_vma offset;          // the address offset, otherwise
  } u;
};

typedef struct coff_symbol_struct {
  asymbol symbol;
  combined_entry_type *native;  // none for a symbol made elsewhere
  alent *lineno;                // first entry names the symbol
  kix_boolean done_lineno;      // the line numbers were written
} coff_symbol_type;

enum coff_symbol_classification {
  COFF_SYMBOL_GLOBAL = 0,
  COFF_SYMBOL_COMMON = 1,
  COFF_SYMBOL_UNDEFINED = 2,
  COFF_SYMBOL_LOCAL = 3,
  COFF_SYMBOL_PE_SECTION = 4,
};

// A COFF descriptor's private data.
typedef struct coff_tdata {
  coff_symbol_type *symbols;
  unsigned int *conversion_table;
  int conv_table_size;
  file_ptr sym_filepos;              // the raw symbol table
  combined_entry_type *raw_syments;  // the normalised table
  unsigned long raw_syment_count;
  unsigned long relocbase;
  unsigned int local_n_btmask;
  unsigned int local_n_btshft;
  unsigned int local_n_tmask;
  unsigned int local_n_tshift;
  unsigned int local_symesz;
  unsigned int local_auxesz;
  unsigned int local_linesz;
  void *external_syms;  // raw symbol records, heap
  kix_boolean keep_syms;
  char *strings;               // the string table, heap; its first 4 bytes are the size
  kix_size_type strings_size;  // bytes of strings, the size word included
  kix_boolean keep_strings;
  kix_boolean strings_written;
  int pe;  // symbol values are relative to the image base
  struct coff_link_hash_entry **sym_hashes;
  int *local_toc_sym_map;
  struct kix_link_info *link_info;
  void *line_info;
  void *dwarf2_find_line_info;
  long timestamp;
  flagword flags;
  char *go32stub;
} coff_data_type;

#define coff_data(akix) (static_cast<coff_data_type *>((akix)->tdata.any))
#define obj_raw_syments(akix) (coff_data(akix)->raw_syments)
#define obj_raw_syment_count(akix) (coff_data(akix)->raw_syment_count)
#define obj_sym_filepos(akix) (coff_data(akix)->sym_filepos)

struct coff_comdat_info {
  const char *name;
  long symbol;
};

// A section's `used_by_kix`.  offset, i, function and line_base cache the
// last nearest-line answer.
struct coff_section_tdata {
  struct internal_reloc *relocs;
  kix_boolean keep_relocs;
  kix_byte *contents;
  kix_boolean keep_contents;
  kix_vma offset;
  unsigned int i;
  const char *function;
  struct coff_comdat_info *comdat;
  int line_base;
  void *stab_info;
  void *tdata;
};
#define coff_section_data(akix, sec) (static_cast<struct coff_section_tdata *>((sec)->used_by_kix))

// What a COFF variant supplies.
typedef struct {
  void (*_kix_coff_swap_aux_in)(kix *, void *ext, int type, int in_class, int indx, int numaux, void *in);
  void (*_kix_coff_swap_sym_in)(kix *, void *ext, void *in);
  void (*_kix_coff_swap_lineno_in)(kix *, void *ext, void *in);
  unsigned int (*_kix_coff_swap_aux_out)(kix *, void *in, int type, int in_class, int indx, int numaux,
                                         void *ext);
  unsigned int (*_kix_coff_swap_sym_out)(kix *, void *in, void *ext);
  unsigned int (*_kix_coff_swap_lineno_out)(kix *, void *in, void *ext);
  unsigned int (*_kix_coff_swap_reloc_out)(kix *, void *in, void *ext);
  unsigned int (*_kix_coff_swap_filehdr_out)(kix *, void *in, void *ext);
  unsigned int (*_kix_coff_swap_aouthdr_out)(kix *, void *in, void *ext);
  unsigned int (*_kix_coff_swap_scnhdr_out)(kix *, void *in, void *ext);
  unsigned int _kix_filhsz;
  unsigned int _kix_aoutsz;
  unsigned int _kix_scnhsz;
  unsigned int _kix_symesz;
  unsigned int _kix_auxesz;
  unsigned int _kix_relsz;
  unsigned int _kix_linesz;
  unsigned int _kix_filnmlen;  // longest inline file name
  kix_boolean _kix_coff_long_filenames;
  kix_boolean _kix_coff_long_section_names;
  kix_boolean (*_kix_coff_set_long_section_names)(kix *, int);
  unsigned int _kix_coff_default_section_alignment_power;
  kix_boolean _kix_coff_force_symnames_in_strings;
  unsigned int _kix_coff_debug_string_prefix_length;  // 2 or 4
  void (*_kix_coff_swap_filehdr_in)(kix *, void *ext, void *in);
  void (*_kix_coff_swap_aouthdr_in)(kix *, void *ext, void *in);
  void (*_kix_coff_swap_scnhdr_in)(kix *, void *ext, void *in);
  void (*_kix_coff_swap_reloc_in)(kix *, void *ext, void *in);
  kix_boolean (*_kix_coff_bad_format_hook)(kix *, void *internal_filehdr);
  kix_boolean (*_kix_coff_set_arch_mach_hook)(kix *, void *internal_filehdr);
  void *(*_kix_coff_mkobject_hook)(kix *, void *internal_filehdr, void *internal_aouthdr);
  kix_boolean (*_kix_styp_to_sec_flags_hook)(kix *, void *internal_scnhdr, const char *name,
                                             asection *section, flagword *flags_ptr);
  void (*_kix_set_alignment_hook)(kix *, asection *, void *internal_scnhdr);
  kix_boolean (*_kix_coff_slurp_symbol_table)(kix *);
  kix_boolean (*_kix_coff_symname_in_debug)(kix *, struct internal_syment *);
  kix_boolean (*_kix_coff_pointerize_aux_hook)(kix *, combined_entry_type *table_base,
                                               combined_entry_type *symbol, unsigned int indaux,
                                               combined_entry_type *aux);
  kix_boolean (*_kix_coff_print_aux)(kix *, FILE *, combined_entry_type *table_base,
                                     combined_entry_type *symbol, combined_entry_type *aux,
                                     unsigned int indaux);
  void (*_kix_coff_reloc16_extra_cases)(kix *, struct kix_link_info *, struct kix_link_order *, arelent *,
                                        kix_byte *data, unsigned int *src_ptr, unsigned int *dst_ptr);
  int (*_kix_coff_reloc16_estimate)(kix *, asection *, arelent *, unsigned int, struct kix_link_info *);
  enum coff_symbol_classification (*_kix_coff_classify_symbol)(kix *, struct internal_syment *);
  kix_boolean (*_kix_coff_compute_section_file_positions)(kix *);
  kix_boolean (*_kix_coff_start_final_link)(kix *, struct kix_link_info *);
  kix_boolean (*_kix_coff_relocate_section)(kix *, struct kix_link_info *, kix *, asection *, kix_byte *,
                                            struct internal_reloc *, struct internal_syment *, asection **);
  reloc_howto_type *(*_kix_coff_rtype_to_howto)(kix *, asection *, struct internal_reloc *,
                                                struct coff_link_hash_entry *, struct internal_syment *,
                                                kix_vma *);
  kix_boolean (*_kix_coff_adjust_symndx)(kix *, struct kix_link_info *, kix *, asection *,
                                         struct internal_reloc *, kix_boolean *);
  kix_boolean (*_kix_coff_link_add_one_symbol)(struct kix_link_info *, kix *, const char *, flagword,
                                               asection *, kix_vma, const char *, kix_boolean, kix_boolean,
                                               struct kix_link_hash_entry **);
  kix_boolean (*_kix_coff_link_output_has_begun)(kix *, struct coff_final_link_info *);
  kix_boolean (*_kix_coff_final_link_postscript)(kix *, struct coff_final_link_info *);
  kix_boolean (*_kix_coff_print_pdata)(kix *, void *);
} kix_coff_backend_data;

#define coff_backend_info(akix) (static_cast<const kix_coff_backend_data *>((akix)->xvec->backend_data))

// Reading.
const kix_target *coff_object_p(kix *akix);
const kix_target *coff_real_object_p(kix *akix, unsigned int nscns, struct internal_filehdr *internal_f,
                                     struct internal_aouthdr *internal_a);
kix_boolean _kix_coff_get_external_symbols(kix *akix);
const char *_kix_coff_read_string_table(kix *akix);
kix_boolean _kix_coff_free_symbols(kix *akix);
// Frees what a COFF descriptor holds on the heap (the raw tables and the
// line readers' state); for a COFF vector's close-and-cleanup.
kix_boolean _kix_coff_close_and_cleanup(kix *akix);
combined_entry_type *coff_get_normalized_symtab(kix *akix);
// The name of SYM; BUF (SYMNMLEN + 1 bytes) holds an inline name.  None
// when a string-table name cannot be read or lies outside the table.
const char *_kix_coff_internal_syment_name(kix *akix, const struct internal_syment *sym, char *buf);
asection *coff_section_from_kix_index(kix *akix, int section_index);
long coff_get_symtab_upper_bound(kix *akix);
long coff_canonicalize_symtab(kix *akix, asymbol **alocation);
long coff_get_reloc_upper_bound(kix *akix, asection *asect);
struct internal_reloc *_kix_coff_read_internal_relocs(kix *akix, asection *sec, kix_boolean cache,
                                                      kix_byte *external_relocs, kix_boolean require_internal,
                                                      struct internal_reloc *internal_relocs);
asymbol *coff_make_empty_symbol(kix *akix);
asymbol *coff_kix_make_debug_symbol(kix *akix, void *ptr, unsigned long sz);
void coff_get_symbol_info(kix *akix, asymbol *symbol, symbol_info *ret);
kix_boolean kix_coff_get_syment(kix *akix, asymbol *symbol, struct internal_syment *psyment);
kix_boolean kix_coff_get_auxent(kix *akix, asymbol *symbol, int indx, union internal_auxent *pauxent);
kix_boolean kix_coff_set_symbol_class(kix *akix, asymbol *symbol, unsigned int symbol_class);
void coff_print_symbol(kix *akix, void *filep, asymbol *symbol, kix_print_symbol_type how);
kix_boolean _kix_coff_is_local_label_name(kix *akix, const char *name);
alent *coff_get_lineno(kix *akix, asymbol *symbol);
kix_boolean coff_find_nearest_line_with_names(kix *akix, const struct dwarf_debug_section *debug_sections,
                                              asection *section, asymbol **symbols, kix_vma offset,
                                              const char **filename_ptr, const char **functionname_ptr,
                                              unsigned int *line_ptr);
kix_boolean coff_find_nearest_line(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr);
kix_boolean coff_find_nearest_line_discriminator(kix *akix, asection *section, asymbol **symbols,
                                                 kix_vma offset, const char **filename_ptr,
                                                 const char **functionname_ptr, unsigned int *line_ptr,
                                                 unsigned int *discriminator);
kix_boolean coff_find_inliner_info(kix *akix, const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr);
int coff_sizeof_headers(kix *akix, struct kix_link_info *info);
struct coff_comdat_info *kix_coff_get_comdat_section(kix *akix, asection *sec);
kix_boolean _kix_coff_section_already_linked(kix *akix, asection *sec, struct kix_link_info *info);
coff_symbol_type *coff_symbol_from(asymbol *symbol);

// Writing.
int coff_count_linenumbers(kix *akix);
kix_boolean coff_renumber_symbols(kix *akix, int *first_undef);
void coff_mangle_symbols(kix *akix);
kix_boolean coff_write_symbols(kix *akix);
kix_boolean coff_write_alien_symbol(kix *akix, asymbol *symbol, struct internal_syment *isym,
                                    kix_vma *written, kix_size_type *string_size_p,
                                    asection **debug_string_section_p, kix_size_type *debug_string_size_p);
kix_boolean coff_write_linenumbers(kix *akix);

#endif
