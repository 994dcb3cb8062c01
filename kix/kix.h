// The public interface of the kix object-file library.
#ifndef KIX_H
#define KIX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Basic scalar types shared by every module.
typedef std::uint64_t kix_vma;
typedef std::int64_t kix_signed_vma;
typedef std::uint64_t kix_size_type;
typedef std::int64_t file_ptr;
typedef std::uint64_t ufile_ptr;
typedef std::uint32_t flagword;
typedef int kix_boolean;
typedef unsigned char kix_byte;

#define KIX_RELEASE "(ZOR Objkit) 2.24"

struct kix;
struct kix_target;
struct kix_section;
struct kix_symbol;
typedef struct kix_section asection;
typedef struct kix_symbol asymbol;

// ---------------------------------------------------------------------------
// Types: hash tables, I/O vectors, architectures  (hash.cpp, kixio.cpp,
// cache.cpp, archures.cpp, libkix.cpp)
struct stat;

// Chained, string-keyed hash table.  Derived tables put a kix_hash_entry at
// the start of their own entry and chain constructors.
struct kix_hash_entry {
  struct kix_hash_entry *next;  // next entry of the bucket
  const char *string;           // the key
  unsigned long hash;           // the key's full hash (a 32-bit value)
};

struct kix_hash_table;
// Entry constructor: given no entry it allocates one of the table's entry size.
typedef struct kix_hash_entry *(*kix_hash_newfunc_type)(struct kix_hash_entry *, struct kix_hash_table *,
                                                        const char *);

struct kix_hash_table {
  struct kix_hash_entry **table;  // bucket array
  kix_hash_newfunc_type newfunc;  // entry constructor
  void *memory;                   // the table's objalloc pool
  unsigned int size;              // number of buckets
  unsigned int count;             // number of entries
  unsigned int entsize;           // entry size of this table
  unsigned int frozen : 1;        // the table does not grow
  unsigned int word_hash : 1;     // keys hash by _kix_hash_words (a table nothing walks)
};

// Simple string table for writing symbol-name tables.
struct strtab_hash_entry {
  struct kix_hash_entry root;
  kix_size_type index;             // offset of the string, all ones until placed
  struct strtab_hash_entry *next;  // next entry in order of addition
};

struct kix_strtab_hash {
  struct kix_hash_table table;
  kix_size_type size;  // bytes of the table so far
  struct strtab_hash_entry *first;
  struct strtab_hash_entry *last;
  kix_boolean xcoff;  // each string is preceded by a 2-byte length
};

// The eight stream operations of a descriptor.
struct kix_iovec {
  file_ptr (*bread)(kix *akix, void *buf, file_ptr nbytes);
  file_ptr (*bwrite)(kix *akix, const void *buf, file_ptr nbytes);
  file_ptr (*btell)(kix *akix);
  int (*bseek)(kix *akix, file_ptr offset, int whence);  // whence 0 start, 1 current
  int (*bclose)(kix *akix);
  int (*bflush)(kix *akix);
  int (*bstat)(kix *akix, struct stat *sb);
  void *(*bmmap)(kix *akix, void *addr, kix_size_type len, int prot, int flags, file_ptr offset,
                 void **map_addr, kix_size_type *map_len);
};

// The stream of a descriptor whose contents are a heap buffer.
struct kix_in_memory {
  kix_size_type size;  // bytes of valid contents
  kix_byte *buffer;    // capacity: size rounded up to a multiple of 128
};

// Architectures.  The type holds every family value (the tools walk values
// up to 88), not only the ones named here.
enum kix_architecture : int {
  kix_arch_unknown = 0,
  kix_arch_obscure = 1,
  kix_arch_m68k = 2,
  kix_arch_i960 = 4,
  kix_arch_mips = 8,
  kix_arch_we32k = 12,
  kix_arch_rs6000 = 25,
  kix_arch_sh = 36,
};

typedef struct kix_arch_info {
  int bits_per_word;
  int bits_per_address;
  int bits_per_byte;
  enum kix_architecture arch;
  unsigned long mach;  // machine within the family, 0 = the family default
  const char *arch_name;
  const char *printable_name;
  unsigned int section_align_power;
  kix_boolean the_default;
  const struct kix_arch_info *(*compatible)(const struct kix_arch_info *, const struct kix_arch_info *);
  kix_boolean (*scan)(const struct kix_arch_info *, const char *);
  void *(*fill)(kix_size_type count, kix_boolean is_bigendian, kix_boolean code);
  const struct kix_arch_info *next;
} kix_arch_info_type;

// ---------------------------------------------------------------------------
// Types: descriptor, target vector, errors, sections  (descriptor.cpp,
// targets.cpp, format.cpp, errors.cpp, section.cpp)
// Records that the target vector's slots name, defined by the modules that
// own them.  The two enumerations are declared opaque with an `int`
// base, so their definitions must repeat `: int`.
struct kix_link_info;
struct kix_link_hash_table;
struct kix_link_hash_entry;
struct kix_link_order;
struct flag_info;
struct orl;
struct relax_table;
struct relent_chain;
struct lineno_cache_entry;
struct reloc_cache_entry;
struct reloc_howto_struct;
struct _symbol_info;
struct stat;
struct kix_window;
struct artdata;
struct elf_obj_tdata;
struct srec_data_struct;
struct tekhex_data_struct;
struct ihex_data_struct;
struct verilog_data_struct;
typedef struct reloc_cache_entry arelent;
typedef struct reloc_howto_struct reloc_howto_type;
typedef struct _symbol_info symbol_info;
typedef struct lineno_cache_entry alent;
enum kix_reloc_code_real : int;
typedef enum kix_reloc_code_real kix_reloc_code_real_type;
enum kix_print_symbol : int;
typedef enum kix_print_symbol kix_print_symbol_type;
typedef unsigned long symindex;

// What a descriptor holds; kix_type_end bounds the per-format slot arrays.
enum kix_format { kix_unknown = 0, kix_object, kix_archive, kix_core, kix_type_end };

enum kix_direction { no_direction = 0, read_direction = 1, write_direction = 2, both_direction = 3 };

// Format families; this system's vectors use unknown, elf, tekhex, srec,
// verilog and ihex.
enum kix_flavour {
  kix_target_unknown_flavour = 0,
  kix_target_aout_flavour,
  kix_target_coff_flavour,
  kix_target_ecoff_flavour,
  kix_target_xcoff_flavour,
  kix_target_elf_flavour,  // 5
  kix_target_ieee_flavour,
  kix_target_nlm_flavour,
  kix_target_oasys_flavour,
  kix_target_tekhex_flavour,   // 9
  kix_target_srec_flavour,     // 10
  kix_target_verilog_flavour,  // 11
  kix_target_ihex_flavour,     // 12
  kix_target_som_flavour,
  kix_target_os9k_flavour,
  kix_target_versados_flavour,
  kix_target_msdos_flavour,
  kix_target_ovax_flavour,
  kix_target_evax_flavour,
  kix_target_mmo_flavour,
  kix_target_mach_o_flavour,
  kix_target_pef_flavour,
  kix_target_pef_xlib_flavour,
  kix_target_sym_flavour  // 23
};

enum kix_endian { KIX_ENDIAN_BIG = 0, KIX_ENDIAN_LITTLE = 1, KIX_ENDIAN_UNKNOWN = 2 };

// The library's error codes; kix_errmsg gives the text of each.
typedef enum kix_error {
  kix_error_no_error = 0,
  kix_error_system_call,
  kix_error_invalid_target,
  kix_error_wrong_format,
  kix_error_wrong_object_format,
  kix_error_invalid_operation,
  kix_error_no_memory,
  kix_error_no_symbols,
  kix_error_no_armap,
  kix_error_no_more_archived_files,
  kix_error_malformed_archive,
  kix_error_missing_dso,
  kix_error_file_not_recognized,
  kix_error_file_ambiguously_recognized,
  kix_error_no_contents,
  kix_error_nonrepresentable_section,
  kix_error_no_debug_section,
  kix_error_bad_value,
  kix_error_file_truncated,
  kix_error_file_too_big,
  kix_error_on_input,
  kix_error_invalid_error_code
} kix_error_type;

typedef void (*kix_error_handler_type)(const char *, ...);
typedef void (*kix_assert_handler_type)(const char *fmt, const char *release, const char *file, int line);

// Descriptor file flags.
#define KIX_NO_FLAGS 0x00
#define HAS_RELOC 0x01
#define EXEC_P 0x02
#define HAS_LINENO 0x04
#define HAS_DEBUG 0x08
#define HAS_SYMS 0x10
#define HAS_LOCALS 0x20
#define DYNAMIC 0x40
#define WP_TEXT 0x80
#define D_PAGED 0x100
#define KIX_TRADITIONAL_FORMAT 0x400  // archives: cut long names, no name table
#define KIX_IN_MEMORY 0x800
#define KIX_DETERMINISTIC_OUTPUT 0x4000  // no dates, ids or modes from the host
#define KIX_COMPRESS 0x8000
#define KIX_DECOMPRESS 0x10000
#define KIX_PLUGIN 0x20000  // made by a compiler plugin; no real contents
#define KIX_FLAGS_SAVED (KIX_IN_MEMORY | KIX_COMPRESS | KIX_DECOMPRESS | KIX_PLUGIN)

// Section flags.
#define SEC_NO_FLAGS 0x0
#define SEC_ALLOC 0x1
#define SEC_LOAD 0x2
#define SEC_RELOC 0x4
#define SEC_READONLY 0x8
#define SEC_CODE 0x10
#define SEC_DATA 0x20
#define SEC_ROM 0x40  // the contents belong in read-only memory
#define SEC_CONSTRUCTOR 0x80
#define SEC_HAS_CONTENTS 0x100
#define SEC_NEVER_LOAD 0x200  // the contents never reach the output
#define SEC_THREAD_LOCAL 0x400
#define SEC_IS_COMMON 0x1000
#define SEC_DEBUGGING 0x2000
#define SEC_IN_MEMORY 0x4000
#define SEC_EXCLUDE 0x8000
#define SEC_SORT_ENTRIES 0x10000
#define SEC_LINK_ONCE 0x20000
#define SEC_LINK_DUPLICATES 0xc0000
// The values of SEC_LINK_DUPLICATES: what a later link-once section of a
// name already kept must agree on with the kept one.
#define SEC_LINK_DUPLICATES_DISCARD 0x0
#define SEC_LINK_DUPLICATES_ONE_ONLY 0x40000
#define SEC_LINK_DUPLICATES_SAME_SIZE 0x80000
#define SEC_LINK_DUPLICATES_SAME_CONTENTS 0xc0000
#define SEC_LINKER_CREATED 0x100000
#define SEC_KEEP 0x200000
#define SEC_SMALL_DATA 0x400000
#define SEC_MERGE 0x800000
#define SEC_STRINGS 0x1000000
#define SEC_GROUP 0x2000000
// An ELF section whose contents are written in reverse order of their input.
#define SEC_ELF_REVERSE_COPY 0x4000000

// Compression state of a section (compress_status).
#define COMPRESS_SECTION_NONE 0
#define COMPRESS_SECTION_DONE 1
#define DECOMPRESS_SECTION_SIZED 2

// One section of a descriptor.  Records live in the descriptor's pool, so
// every member is a plain value or pointer.
struct kix_section {
  const char *name;
  int id;
  int index;
  struct kix_section *next;
  struct kix_section *prev;
  flagword flags;
  unsigned int user_set_vma : 1;
  unsigned int linker_mark : 1;
  unsigned int linker_has_input : 1;
  unsigned int gc_mark : 1;
  unsigned int compress_status : 2;
  unsigned int segment_mark : 1;
  unsigned int sec_info_type : 3;
  unsigned int use_rela_p : 1;
  unsigned int sec_flg0 : 1;
  unsigned int sec_flg1 : 1;
  unsigned int sec_flg2 : 1;
  unsigned int sec_flg3 : 1;
  unsigned int sec_flg4 : 1;
  unsigned int sec_flg5 : 1;
  kix_vma vma;
  kix_vma lma;
  kix_size_type size;
  kix_size_type rawsize;
  kix_size_type compressed_size;
  struct relax_table *relax;
  int relax_count;
  kix_vma output_offset;
  struct kix_section *output_section;
  unsigned int alignment_power;
  arelent *relocation;
  arelent **orelocation;
  unsigned reloc_count;
  file_ptr filepos;
  file_ptr rel_filepos;
  file_ptr line_filepos;
  void *userdata;
  unsigned char *contents;
  alent *lineno;
  unsigned int lineno_count;
  unsigned int entsize;
  struct kix_section *kept_section;
  file_ptr moving_line_filepos;
  int target_index;
  void *used_by_kix;
  struct relent_chain *constructor_chain;
  kix *owner;
  struct kix_symbol *symbol;
  struct kix_symbol **symbol_ptr_ptr;
  union {
    struct kix_link_order *link_order;
    struct kix_section *s;
  } map_head, map_tail;
};

// Values of sec_info_type.
#define SEC_INFO_TYPE_NONE 0
#define SEC_INFO_TYPE_STABS 1
#define SEC_INFO_TYPE_MERGE 2
#define SEC_INFO_TYPE_EH_FRAME 3
#define SEC_INFO_TYPE_JUST_SYMS 4
#define SEC_INFO_TYPE_TARGET 5

// The descriptor of one open file, archive member or in-memory image.
struct kix {
  unsigned int id;
  const char *filename;
  const struct kix_target *xvec;
  void *iostream;
  const struct kix_iovec *iovec;
  kix *lru_prev, *lru_next;
  void *read_window;  // the open-file cache's buffered view of a file it reads
  ufile_ptr where;
  std::int32_t mtime;
  enum kix_format format;
  enum kix_direction direction;
  flagword flags;
  ufile_ptr origin;
  ufile_ptr proxy_origin;
  struct kix_hash_table section_htab;
  struct kix_section *sections;
  struct kix_section *section_last;
  unsigned int section_count;
  kix_vma start_address;
  unsigned int symcount;
  struct kix_symbol **outsymbols;
  unsigned int dynsymcount;
  const struct kix_arch_info *arch_info;
  void *arelt_data;
  kix *my_archive;
  kix *archive_next;
  kix *archive_head;
  kix *nested_archives;
  kix *link_next;
  int archive_pass;
  union {
    void *any;
    struct artdata *aout_ar_data;
    struct elf_obj_tdata *elf_obj_data;
    struct srec_data_struct *srec_data;
    struct tekhex_data_struct *tekhex_data;
    struct ihex_data_struct *ihex_data;
    struct verilog_data_struct *verilog_data;
  } tdata;
  void *usrdata;
  void *memory;  // the descriptor's objalloc pool
  unsigned int cacheable : 1;
  unsigned int target_defaulted : 1;
  unsigned int opened_once : 1;
  unsigned int mtime_set : 1;
  unsigned int no_export : 1;
  unsigned int output_has_begun : 1;
  unsigned int has_armap : 1;
  unsigned int is_thin_archive : 1;
  unsigned int selective_search : 1;
};

// A target vector: identity values, then the operation slots in a fixed
// order, then the other byte order's vector and the format's back-end data.
struct kix_target {
  const char *name;
  enum kix_flavour flavour;
  enum kix_endian byteorder;
  enum kix_endian header_byteorder;
  flagword object_flags;
  flagword section_flags;
  char symbol_leading_char;
  char ar_pad_char;
  unsigned char ar_max_namelen;
  unsigned char match_priority;

  // Data values in the data byte order.
  kix_vma (*kix_getx64)(const void *);
  kix_signed_vma (*kix_getx_signed_64)(const void *);
  void (*kix_putx64)(kix_vma, void *);
  kix_vma (*kix_getx32)(const void *);
  kix_signed_vma (*kix_getx_signed_32)(const void *);
  void (*kix_putx32)(kix_vma, void *);
  kix_vma (*kix_getx16)(const void *);
  kix_signed_vma (*kix_getx_signed_16)(const void *);
  void (*kix_putx16)(kix_vma, void *);
  // Header values in the header byte order.
  kix_vma (*kix_h_getx64)(const void *);
  kix_signed_vma (*kix_h_getx_signed_64)(const void *);
  void (*kix_h_putx64)(kix_vma, void *);
  kix_vma (*kix_h_getx32)(const void *);
  kix_signed_vma (*kix_h_getx_signed_32)(const void *);
  void (*kix_h_putx32)(kix_vma, void *);
  kix_vma (*kix_h_getx16)(const void *);
  kix_signed_vma (*kix_h_getx_signed_16)(const void *);
  void (*kix_h_putx16)(kix_vma, void *);

  // Recognition, output preparation and writing, by kix_format.
  const struct kix_target *(*_kix_check_format[kix_type_end])(kix *);
  kix_boolean (*_kix_set_format[kix_type_end])(kix *);
  kix_boolean (*_kix_write_contents[kix_type_end])(kix *);

  // Generic.
  kix_boolean (*_close_and_cleanup)(kix *);
  kix_boolean (*_kix_free_cached_info)(kix *);
  kix_boolean (*_new_section_hook)(kix *, struct kix_section *);
  kix_boolean (*_kix_get_section_contents)(kix *, struct kix_section *, void *, file_ptr, kix_size_type);
  kix_boolean (*_kix_get_section_contents_in_window)(kix *, struct kix_section *, struct kix_window *,
                                                     file_ptr, kix_size_type);

  // Private data copying and printing.
  kix_boolean (*_kix_copy_private_kix_data)(kix *, kix *);
  kix_boolean (*_kix_merge_private_kix_data)(kix *, kix *);
  kix_boolean (*_kix_init_private_section_data)(kix *, struct kix_section *, kix *, struct kix_section *,
                                                struct kix_link_info *);
  kix_boolean (*_kix_copy_private_section_data)(kix *, struct kix_section *, kix *, struct kix_section *);
  kix_boolean (*_kix_copy_private_symbol_data)(kix *, struct kix_symbol *, kix *, struct kix_symbol *);
  kix_boolean (*_kix_copy_private_header_data)(kix *, kix *);
  kix_boolean (*_kix_set_private_flags)(kix *, flagword);
  kix_boolean (*_kix_print_private_kix_data)(kix *, void *);

  // Core files.
  char *(*_core_file_failing_command)(kix *);
  int (*_core_file_failing_signal)(kix *);
  kix_boolean (*_core_file_matches_executable_p)(kix *, kix *);
  int (*_core_file_pid)(kix *);

  // Archives.
  kix_boolean (*_kix_slurp_armap)(kix *);
  kix_boolean (*_kix_slurp_extended_name_table)(kix *);
  kix_boolean (*_kix_construct_extended_name_table)(kix *, char **, kix_size_type *, const char **);
  void (*_kix_truncate_arname)(kix *, const char *, char *);
  kix_boolean (*write_armap)(kix *, unsigned int, struct orl *, unsigned int, int);
  void *(*_kix_read_ar_hdr_fn)(kix *);
  kix_boolean (*_kix_write_ar_hdr_fn)(kix *, kix *);
  kix *(*openr_next_archived_file)(kix *, kix *);
  kix *(*_kix_get_elt_at_index)(kix *, symindex);
  int (*_kix_stat_arch_elt)(kix *, struct stat *);
  kix_boolean (*_kix_update_armap_timestamp)(kix *);

  // Symbols and source lines.
  long (*_kix_get_symtab_upper_bound)(kix *);
  long (*_kix_canonicalize_symtab)(kix *, struct kix_symbol **);
  struct kix_symbol *(*_kix_make_empty_symbol)(kix *);
  void (*_kix_print_symbol)(kix *, void *, struct kix_symbol *, kix_print_symbol_type);
  void (*_kix_get_symbol_info)(kix *, struct kix_symbol *, symbol_info *);
  kix_boolean (*_kix_is_local_label_name)(kix *, const char *);
  kix_boolean (*_kix_is_target_special_symbol)(kix *, struct kix_symbol *);
  alent *(*_get_lineno)(kix *, struct kix_symbol *);
  kix_boolean (*_kix_find_nearest_line)(kix *, struct kix_section *, struct kix_symbol **, kix_vma,
                                        const char **, const char **, unsigned int *);
  kix_boolean (*_kix_find_nearest_line_discriminator)(kix *, struct kix_section *, struct kix_symbol **,
                                                      kix_vma, const char **, const char **, unsigned int *,
                                                      unsigned int *);
  kix_boolean (*_kix_find_line)(kix *, struct kix_symbol **, struct kix_symbol *, const char **,
                                unsigned int *);
  kix_boolean (*_kix_find_inliner_info)(kix *, const char **, const char **, unsigned int *);
  struct kix_symbol *(*_kix_make_debug_symbol)(kix *, void *, unsigned long);
  long (*_read_minisymbols)(kix *, kix_boolean, void **, unsigned int *);
  struct kix_symbol *(*_minisymbol_to_symbol)(kix *, kix_boolean, const void *, struct kix_symbol *);

  // Relocations.
  long (*_get_reloc_upper_bound)(kix *, struct kix_section *);
  long (*_kix_canonicalize_reloc)(kix *, struct kix_section *, arelent **, struct kix_symbol **);
  reloc_howto_type *(*reloc_type_lookup)(kix *, kix_reloc_code_real_type);
  reloc_howto_type *(*reloc_name_lookup)(kix *, const char *);

  // Writing.
  kix_boolean (*_kix_set_arch_mach)(kix *, enum kix_architecture, unsigned long);
  kix_boolean (*_kix_set_section_contents)(kix *, struct kix_section *, const void *, file_ptr,
                                           kix_size_type);

  // Linking.
  int (*_kix_sizeof_headers)(kix *, struct kix_link_info *);
  kix_byte *(*_kix_get_relocated_section_contents)(kix *, struct kix_link_info *, struct kix_link_order *,
                                                   kix_byte *, kix_boolean, struct kix_symbol **);
  kix_boolean (*_kix_relax_section)(kix *, struct kix_section *, struct kix_link_info *, kix_boolean *);
  struct kix_link_hash_table *(*_kix_link_hash_table_create)(kix *);
  void (*_kix_link_hash_table_free)(struct kix_link_hash_table *);
  kix_boolean (*_kix_link_add_symbols)(kix *, struct kix_link_info *);
  void (*_kix_link_just_syms)(struct kix_section *, struct kix_link_info *);
  void (*_kix_copy_link_hash_symbol_type)(kix *, struct kix_link_hash_entry *, struct kix_link_hash_entry *);
  kix_boolean (*_kix_final_link)(kix *, struct kix_link_info *);
  kix_boolean (*_kix_link_split_section)(kix *, struct kix_section *);
  kix_boolean (*_kix_gc_sections)(kix *, struct kix_link_info *);
  kix_boolean (*_kix_lookup_section_flags)(struct kix_link_info *, struct flag_info *, struct kix_section *);
  kix_boolean (*_kix_merge_sections)(kix *, struct kix_link_info *);
  kix_boolean (*_kix_is_group_section)(kix *, const struct kix_section *);
  kix_boolean (*_kix_discard_group)(kix *, struct kix_section *);
  kix_boolean (*_section_already_linked)(kix *, struct kix_section *, struct kix_link_info *);
  kix_boolean (*_kix_define_common_symbol)(kix *, struct kix_link_info *, struct kix_link_hash_entry *);

  // Dynamic symbols and relocations.
  long (*_kix_get_dynamic_symtab_upper_bound)(kix *);
  long (*_kix_canonicalize_dynamic_symtab)(kix *, struct kix_symbol **);
  long (*_kix_get_synthetic_symtab)(kix *, long, struct kix_symbol **, long, struct kix_symbol **,
                                    struct kix_symbol **);
  long (*_kix_get_dynamic_reloc_upper_bound)(kix *);
  long (*_kix_canonicalize_dynamic_reloc)(kix *, arelent **, struct kix_symbol **);

  const struct kix_target *alternative_target;
  const void *backend_data;
};
typedef struct kix_target kix_target;

// ---------------------------------------------------------------------------
// Types: symbols  (syms.cpp, queries.cpp)
// A symbol's value, relative to its section's vma.
typedef std::uint64_t symvalue;

// Symbol flags (asymbol field `flags`).
#define KIX_SYM_NO_FLAGS 0x0
#define KIX_SYM_LOCAL 0x1
#define KIX_SYM_GLOBAL 0x2
#define KIX_SYM_DEBUGGING 0x4
#define KIX_SYM_FUNCTION 0x8
#define KIX_SYM_WEAK 0x80
#define KIX_SYM_SECTION_SYM 0x100
#define KIX_SYM_NOT_AT_END 0x400  // written where it stands, not with the globals at the end
#define KIX_SYM_CONSTRUCTOR 0x800
#define KIX_SYM_WARNING 0x1000
#define KIX_SYM_INDIRECT 0x2000
#define KIX_SYM_FILE 0x4000
#define KIX_SYM_DYNAMIC 0x8000
#define KIX_SYM_OBJECT 0x10000
#define KIX_SYM_THREAD_LOCAL 0x40000
#define KIX_SYM_COMPLEX_RELOC 0x80000
#define KIX_SYM_SIGNED_COMPLEX_RELOC 0x100000
#define KIX_SYM_SYNTHETIC 0x200000
#define KIX_SYM_INDIRECT_FUNCTION 0x400000
#define KIX_SYM_UNIQUE 0x800000

// One symbol.  Formats embed it at the start of larger records; records
// live in the descriptor's pool, so every member is a plain value.
struct kix_symbol {
  kix *the_kix;      // descriptor the symbol belongs to
  const char *name;  // not copied
  symvalue value;    // relative to the section's vma
  flagword flags;
  struct kix_section *section;  // a real or a standard section
  union {
    void *p;
    kix_vma i;
  } udata;  // free for the format or the application
};

// The printable description of one symbol.  A type of '-' marks a
// debugging (stabs) symbol whose stab fields are valid.
struct _symbol_info {
  symvalue value;
  char type;
  const char *name;
  unsigned char stab_type;
  char stab_other;
  short stab_desc;
  const char *stab_name;
};

// How much a target's print-symbol operation prints.
enum kix_print_symbol : int { kix_print_symbol_name, kix_print_symbol_more, kix_print_symbol_all };

// ---------------------------------------------------------------------------
// Relocations, compression, debug files  (reloc.cpp, compress.cpp,
// debuglink.cpp)
// The result of applying one relocation.  These are results, not library
// error codes: the caller decides what to report.
enum kix_reloc_status {
  kix_reloc_ok = 0,
  kix_reloc_overflow = 1,
  kix_reloc_outofrange = 2,
  kix_reloc_continue = 3,  // a special function lets the generic arithmetic go on
  kix_reloc_notsupported = 4,
  kix_reloc_other = 5,
  kix_reloc_undefined = 6,
  kix_reloc_dangerous = 7,
};
typedef enum kix_reloc_status kix_reloc_status_type;

// Which overflow check a relocation kind asks for.
enum complain_overflow {
  complain_overflow_dont = 0,
  complain_overflow_bitfield = 1,
  complain_overflow_signed = 2,
  complain_overflow_unsigned = 3,
};

// One relocation kind.  `size` is a size code, not a byte count:
// 0 one byte, 1 two, 2 four, 4 eight, 8 sixteen, 3 no field at all, and -1
// and -2 the two- and four-byte fields whose value is negated.
struct reloc_howto_struct {
  unsigned int type;        // the format's own relocation number
  unsigned int rightshift;  // the value is shifted right before it is placed
  int size;                 // size code of the field
  unsigned int bitsize;     // width of the value, for the overflow check
  kix_boolean pc_relative;  // the value is relative to the place
  unsigned int bitpos;      // the value is shifted left into the field
  enum complain_overflow complain_on_overflow;
  // Called before the generic arithmetic; kix_reloc_continue lets it go on.
  // Arguments: input descriptor, relocation, its symbol, the contents, the
  // input section, the output descriptor (none for a final relocation) and
  // a place for an error message.
  kix_reloc_status_type (*special_function)(kix *, arelent *, struct kix_symbol *, void *,
                                            struct kix_section *, kix *, char **);
  const char *name;
  kix_boolean partial_inplace;  // the addend lives in the contents (REL style)
  kix_vma src_mask;             // bits of the field that hold the addend already
  kix_vma dst_mask;             // bits of the field that are replaced
  kix_boolean pcrel_offset;     // the place's offset is subtracted as well
};

// One relocation.  `address` is the offset of the place within its section,
// in target bytes.
struct reloc_cache_entry {
  struct kix_symbol **sym_ptr_ptr;
  kix_size_type address;
  kix_vma addend;
  reloc_howto_type *howto;
};

// The library's format-independent relocation codes, by value.  Only the
// codes some back end of this system maps are listed; the gaps between the
// values belong to codes that none does.  The codes never reach a file.
// clang-format off
#define KIX_RELOC_CODE_LIST(X)                                                                            \
  X(KIX_RELOC_64, 1) X(KIX_RELOC_32, 2) X(KIX_RELOC_26, 3) X(KIX_RELOC_24, 4) X(KIX_RELOC_16, 5)          \
  X(KIX_RELOC_14, 6) X(KIX_RELOC_8, 7) X(KIX_RELOC_64_PCREL, 8) X(KIX_RELOC_32_PCREL, 9)                  \
  X(KIX_RELOC_24_PCREL, 10) X(KIX_RELOC_16_PCREL, 11) X(KIX_RELOC_12_PCREL, 12) X(KIX_RELOC_8_PCREL, 13) \
  X(KIX_RELOC_GPREL16, 20) X(KIX_RELOC_GPREL32, 21) X(KIX_RELOC_NONE, 30) X(KIX_RELOC_HI16_S, 40)        \
  X(KIX_RELOC_LO16, 42) X(KIX_RELOC_16_PCREL_S2, 60) X(KIX_RELOC_CTOR, 535)                               \
  X(KIX_RELOC_MIPS_JMP, 600) X(KIX_RELOC_MIPS16_JMP, 601) X(KIX_RELOC_MIPS16_GPREL, 602)                  \
  X(KIX_RELOC_MIPS16_GOT16, 603) X(KIX_RELOC_MIPS16_CALL16, 604) X(KIX_RELOC_MIPS16_HI16_S, 605)          \
  X(KIX_RELOC_MIPS16_LO16, 606) X(KIX_RELOC_MIPS16_TLS_GD, 607) X(KIX_RELOC_MIPS16_TLS_LDM, 608)          \
  X(KIX_RELOC_MIPS16_TLS_DTPREL_HI16, 609) X(KIX_RELOC_MIPS16_TLS_DTPREL_LO16, 610)                       \
  X(KIX_RELOC_MIPS16_TLS_GOTTPREL, 611) X(KIX_RELOC_MIPS16_TLS_TPREL_HI16, 612)                           \
  X(KIX_RELOC_MIPS16_TLS_TPREL_LO16, 613) X(KIX_RELOC_MIPS_LITERAL, 620)                                  \
  X(KIX_RELOC_MICROMIPS_7_PCREL_S1, 621) X(KIX_RELOC_MICROMIPS_10_PCREL_S1, 622)                          \
  X(KIX_RELOC_MICROMIPS_16_PCREL_S1, 623) X(KIX_RELOC_MICROMIPS_GPREL16, 624)                             \
  X(KIX_RELOC_MICROMIPS_JMP, 625) X(KIX_RELOC_MICROMIPS_HI16_S, 626) X(KIX_RELOC_MICROMIPS_LO16, 627)     \
  X(KIX_RELOC_MICROMIPS_LITERAL, 628) X(KIX_RELOC_MIPS_GOT16, 630) X(KIX_RELOC_MICROMIPS_GOT16, 631)      \
  X(KIX_RELOC_MIPS_CALL16, 632) X(KIX_RELOC_MICROMIPS_CALL16, 633) X(KIX_RELOC_MIPS_GOT_HI16, 634)        \
  X(KIX_RELOC_MICROMIPS_GOT_HI16, 635) X(KIX_RELOC_MIPS_GOT_LO16, 636) X(KIX_RELOC_MICROMIPS_GOT_LO16, 637) \
  X(KIX_RELOC_MIPS_CALL_HI16, 638) X(KIX_RELOC_MICROMIPS_CALL_HI16, 639) X(KIX_RELOC_MIPS_CALL_LO16, 640) \
  X(KIX_RELOC_MICROMIPS_CALL_LO16, 641) X(KIX_RELOC_MIPS_SUB, 642) X(KIX_RELOC_MICROMIPS_SUB, 643)        \
  X(KIX_RELOC_MIPS_GOT_PAGE, 644) X(KIX_RELOC_MICROMIPS_GOT_PAGE, 645) X(KIX_RELOC_MIPS_GOT_OFST, 646)    \
  X(KIX_RELOC_MICROMIPS_GOT_OFST, 647) X(KIX_RELOC_MIPS_GOT_DISP, 648) X(KIX_RELOC_MICROMIPS_GOT_DISP, 649) \
  X(KIX_RELOC_MIPS_SHIFT5, 650) X(KIX_RELOC_MIPS_SHIFT6, 651) X(KIX_RELOC_MIPS_INSERT_A, 652)             \
  X(KIX_RELOC_MIPS_INSERT_B, 653) X(KIX_RELOC_MIPS_DELETE, 654) X(KIX_RELOC_MIPS_HIGHEST, 655)            \
  X(KIX_RELOC_MICROMIPS_HIGHEST, 656) X(KIX_RELOC_MIPS_HIGHER, 657) X(KIX_RELOC_MICROMIPS_HIGHER, 658)    \
  X(KIX_RELOC_MIPS_SCN_DISP, 659) X(KIX_RELOC_MICROMIPS_SCN_DISP, 660) X(KIX_RELOC_MIPS_REL16, 661)       \
  X(KIX_RELOC_MIPS_RELGOT, 662) X(KIX_RELOC_MIPS_JALR, 663) X(KIX_RELOC_MICROMIPS_JALR, 664)              \
  X(KIX_RELOC_MIPS_TLS_DTPMOD32, 665) X(KIX_RELOC_MIPS_TLS_DTPREL32, 666)                                 \
  X(KIX_RELOC_MIPS_TLS_DTPMOD64, 667) X(KIX_RELOC_MIPS_TLS_DTPREL64, 668) X(KIX_RELOC_MIPS_TLS_GD, 669)   \
  X(KIX_RELOC_MICROMIPS_TLS_GD, 670) X(KIX_RELOC_MIPS_TLS_LDM, 671) X(KIX_RELOC_MICROMIPS_TLS_LDM, 672)   \
  X(KIX_RELOC_MIPS_TLS_DTPREL_HI16, 673) X(KIX_RELOC_MICROMIPS_TLS_DTPREL_HI16, 674)                      \
  X(KIX_RELOC_MIPS_TLS_DTPREL_LO16, 675) X(KIX_RELOC_MICROMIPS_TLS_DTPREL_LO16, 676)                      \
  X(KIX_RELOC_MIPS_TLS_GOTTPREL, 677) X(KIX_RELOC_MICROMIPS_TLS_GOTTPREL, 678)                            \
  X(KIX_RELOC_MIPS_TLS_TPREL32, 679) X(KIX_RELOC_MIPS_TLS_TPREL64, 680)                                   \
  X(KIX_RELOC_MIPS_TLS_TPREL_HI16, 681) X(KIX_RELOC_MICROMIPS_TLS_TPREL_HI16, 682)                        \
  X(KIX_RELOC_MIPS_TLS_TPREL_LO16, 683) X(KIX_RELOC_MICROMIPS_TLS_TPREL_LO16, 684)                        \
  X(KIX_RELOC_MIPS_COPY, 690) X(KIX_RELOC_MIPS_JUMP_SLOT, 691) X(KIX_RELOC_MIPS_EH, 692)                  \
  X(KIX_RELOC_VTABLE_INHERIT, 1200) X(KIX_RELOC_VTABLE_ENTRY, 1201)
// clang-format on

enum kix_reloc_code_real : int {
  _dummy_first_kix_reloc_code_real = 0,
#define KIX_RELOC_CODE_ENUMERATOR(name, value) name = value,
  KIX_RELOC_CODE_LIST(KIX_RELOC_CODE_ENUMERATOR)
#undef KIX_RELOC_CODE_ENUMERATOR
      KIX_RELOC_UNUSED = 1894
};

// The relocation kind that 32-bit constructors use when a format has no
// table of its own.
extern reloc_howto_type kix_howto_32;

// Relocations (reloc.cpp).
unsigned int kix_get_reloc_size(const reloc_howto_type *howto);
kix_reloc_status_type kix_check_overflow(enum complain_overflow how, unsigned int bitsize,
                                         unsigned int rightshift, unsigned int addrsize, kix_vma relocation);
kix_reloc_status_type kix_perform_relocation(kix *akix, arelent *reloc_entry, void *data,
                                             asection *input_section, kix *output_kix, char **error_message);
kix_reloc_status_type kix_install_relocation(kix *akix, arelent *reloc_entry, void *data_start,
                                             kix_vma data_start_offset, asection *input_section,
                                             char **error_message);
reloc_howto_type *kix_reloc_type_lookup(kix *akix, kix_reloc_code_real_type code);
reloc_howto_type *kix_reloc_name_lookup(kix *akix, const char *reloc_name);
// The code's own name, or none for a code this system does not list.
const char *kix_get_reloc_code_name(kix_reloc_code_real_type code);

// Compressed debug sections (compress.cpp).  A compressed section holds
// "ZLIB", the uncompressed size as 8 big-endian bytes, then zlib streams.
kix_boolean kix_is_section_compressed(kix *akix, asection *sec);
kix_boolean kix_init_section_decompress_status(kix *akix, asection *sec);
kix_boolean kix_init_section_compress_status(kix *akix, asection *sec);
kix_boolean kix_compress_section_contents(kix *akix, asection *sec, kix_byte *uncompressed_buffer,
                                          kix_size_type uncompressed_size);
void kix_cache_section_contents(asection *sec, void *contents);

// Separate debug files (debuglink.cpp).  Results are heap blocks the caller
// frees.
char *kix_get_debug_link_info(kix *akix, unsigned long *crc32_out);
char *kix_get_alt_debug_link_info(kix *akix, unsigned long *buildid_out);
char *kix_follow_gnu_debuglink(kix *akix, const char *dir);
char *kix_follow_gnu_debugaltlink(kix *akix, const char *dir);
unsigned long kix_calc_gnu_debuglink_crc32(unsigned long crc, const unsigned char *buf, kix_size_type len);
asection *kix_create_gnu_debuglink_section(kix *akix, const char *filename);
kix_boolean kix_fill_in_gnu_debuglink_section(kix *akix, asection *sect, const char *filename);

// ---------------------------------------------------------------------------
// Archives  (archive.cpp)
// One entry of an archive's symbol map: a symbol name (in the archive's
// pool) and the header position of the member that defines it.
typedef struct carsym {
  char *name;
  file_ptr file_offset;
} carsym;

// The index that kix_get_next_mapent returns after the last entry, and the
// one to start a walk of the map from.
#define KIX_NO_MORE_SYMBOLS (static_cast<symindex>(~static_cast<symindex>(0)))

// The member after PREVIOUS (the first one when PREVIOUS is none); none with
// "No more archived files" at the end.
kix *kix_openr_next_archived_file(kix *archive, kix *previous);
// The map entry after PREVIOUS into *ENTRY and its index, or
// KIX_NO_MORE_SYMBOLS after the last one (*ENTRY is then left alone).
symindex kix_get_next_mapent(kix *archive, symindex previous, carsym **entry);
#define kix_has_map(akix) ((akix)->has_armap)
#define kix_is_thin_archive(akix) ((akix)->is_thin_archive)
// The members an archive opened for writing gets when it is closed
// (archive-write.cpp).
kix_boolean kix_set_archive_head(kix *output, kix *new_head);

// ---------------------------------------------------------------------------
// Operations: hash tables, I/O, cache, byte order, architectures
// Descriptor I/O (kixio.cpp).
file_ptr kix_bread(void *buf, kix_size_type size, kix *akix);
file_ptr kix_bwrite(const void *buf, kix_size_type size, kix *akix);
file_ptr kix_tell(kix *akix);
int kix_seek(kix *akix, file_ptr position, int direction);
int kix_flush(kix *akix);
int kix_stat(kix *akix, struct stat *statbuf);
void *kix_mmap(kix *akix, void *addr, kix_size_type len, int prot, int flags, file_ptr offset,
               void **map_addr, kix_size_type *map_len);
long kix_get_mtime(kix *akix);
file_ptr kix_get_size(kix *akix);

// Byte order (libkix.cpp).  The data pointers need no alignment.
kix_vma kix_getb16(const void *p);
kix_signed_vma kix_getb_signed_16(const void *p);
kix_vma kix_getb32(const void *p);
kix_signed_vma kix_getb_signed_32(const void *p);
kix_vma kix_getb64(const void *p);
kix_signed_vma kix_getb_signed_64(const void *p);
kix_vma kix_getl16(const void *p);
kix_signed_vma kix_getl_signed_16(const void *p);
kix_vma kix_getl32(const void *p);
kix_signed_vma kix_getl_signed_32(const void *p);
kix_vma kix_getl64(const void *p);
kix_signed_vma kix_getl_signed_64(const void *p);
void kix_putb16(kix_vma data, void *p);
void kix_putb32(kix_vma data, void *p);
void kix_putb64(kix_vma data, void *p);
void kix_putl16(kix_vma data, void *p);
void kix_putl32(kix_vma data, void *p);
void kix_putl64(kix_vma data, void *p);
std::uint64_t kix_get_bits(const void *p, int bits, kix_boolean big_p);
void kix_put_bits(std::uint64_t data, void *p, int bits, kix_boolean big_p);
unsigned int kix_log2(kix_vma x);

// Architectures (archures.cpp).
extern const kix_arch_info_type kix_default_arch_struct;
const kix_arch_info_type *kix_scan_arch(const char *string);
const char **kix_arch_list(void);
const kix_arch_info_type *kix_lookup_arch(enum kix_architecture arch, unsigned long machine);
const char *kix_printable_arch_mach(enum kix_architecture arch, unsigned long machine);
const kix_arch_info_type *kix_arch_get_compatible(const kix *akix, const kix *bkix,
                                                  kix_boolean accept_unknowns);
unsigned int kix_octets_per_byte(kix *akix);
unsigned int kix_arch_mach_octets_per_byte(enum kix_architecture arch, unsigned long machine);
const char *kix_printable_name(kix *akix);
enum kix_architecture kix_get_arch(kix *akix);
unsigned long kix_get_mach(kix *akix);
unsigned int kix_arch_bits_per_byte(kix *akix);
unsigned int kix_arch_bits_per_address(kix *akix);
const kix_arch_info_type *kix_get_arch_info(kix *akix);
void kix_set_arch_info(kix *akix, const kix_arch_info_type *arg);
kix_boolean kix_default_set_arch_mach(kix *akix, enum kix_architecture arch, unsigned long mach);

// Chained hash tables (hash.cpp).
kix_boolean kix_hash_table_init_n(struct kix_hash_table *table, kix_hash_newfunc_type newfunc,
                                  unsigned int entsize, unsigned int size);
kix_boolean kix_hash_table_init(struct kix_hash_table *table, kix_hash_newfunc_type newfunc,
                                unsigned int entsize);
void kix_hash_table_free(struct kix_hash_table *table);
struct kix_hash_entry *kix_hash_lookup(struct kix_hash_table *table, const char *string, kix_boolean create,
                                       kix_boolean copy);
struct kix_hash_entry *kix_hash_insert(struct kix_hash_table *table, const char *string, unsigned long hash);
void kix_hash_rename(struct kix_hash_table *table, const char *string, struct kix_hash_entry *ent);
void kix_hash_replace(struct kix_hash_table *table, struct kix_hash_entry *old, struct kix_hash_entry *nw);
void *kix_hash_allocate(struct kix_hash_table *table, unsigned int size);
struct kix_hash_entry *kix_hash_newfunc(struct kix_hash_entry *entry, struct kix_hash_table *table,
                                        const char *string);
void kix_hash_traverse(struct kix_hash_table *table, kix_boolean (*func)(struct kix_hash_entry *, void *),
                       void *info);
unsigned long kix_hash_set_default_size(unsigned long size);

// ---------------------------------------------------------------------------
// Operations: descriptor, targets, recognition, errors, sections
// Descriptors (descriptor.cpp).
extern unsigned int kix_use_reserved_id;
void kix_init(void);
kix *kix_fopen(const char *filename, const char *target, const char *mode, int fd);
kix *kix_openr(const char *filename, const char *target);
kix *kix_fdopenr(const char *filename, const char *target, int fd);
kix *kix_openstreamr(const char *filename, const char *target, void *stream);
kix *kix_openr_iovec(const char *filename, const char *target,
                     void *(*open_func)(kix *nkix, void *open_closure), void *open_closure,
                     file_ptr (*pread_func)(kix *nkix, void *stream, void *buf, file_ptr nbytes,
                                            file_ptr offset),
                     int (*close_func)(kix *nkix, void *stream),
                     int (*stat_func)(kix *akix, void *stream, struct stat *sb));
kix *kix_openw(const char *filename, const char *target);
kix *kix_create(const char *filename, kix *templ);
kix_boolean kix_make_writable(kix *akix);
kix_boolean kix_make_readable(kix *akix);
kix_boolean kix_close(kix *akix);
kix_boolean kix_close_all_done(kix *akix);
void *kix_alloc(kix *akix, kix_size_type size);
void *kix_alloc2(kix *akix, kix_size_type nmemb, kix_size_type size);
void *kix_zalloc(kix *akix, kix_size_type size);
void *kix_zalloc2(kix *akix, kix_size_type nmemb, kix_size_type size);
void kix_release(kix *akix, void *block);

// Target vectors (targets.cpp).
extern const kix_target *const *kix_target_vector;
extern const kix_target *kix_default_vector[];
extern const kix_target *const *kix_associated_vector;
const kix_target *kix_find_target(const char *target_name, kix *akix);
kix_boolean kix_set_default_target(const char *name);
const char **kix_target_list(void);
const kix_target *kix_search_for_target(int (*search_func)(const kix_target *, void *), void *data);
const kix_target *kix_get_target_info(const char *target_name, kix *akix, kix_boolean *is_bigendian,
                                      int *underscoring, const char **def_target_arch);

// Format recognition (format.cpp).
kix_boolean kix_check_format(kix *akix, enum kix_format format);
kix_boolean kix_check_format_matches(kix *akix, enum kix_format format, char ***matching);
kix_boolean kix_set_format(kix *akix, enum kix_format format);
const char *kix_format_string(enum kix_format format);

// Errors and reporting (errors.cpp).
void kix_set_error(kix_error_type error_tag, ...);
kix_error_type kix_get_error(void);
const char *kix_errmsg(kix_error_type error_tag);
void kix_perror(const char *message);
kix_error_handler_type kix_set_error_handler(kix_error_handler_type handler);
kix_error_handler_type kix_get_error_handler(void);
void kix_set_error_program_name(const char *name);
kix_assert_handler_type kix_set_assert_handler(kix_assert_handler_type handler);
kix_assert_handler_type kix_get_assert_handler(void);
void kix_assert(const char *file, int line);
[[noreturn]] void _kix_abort(const char *file, int line, const char *fn);
void warn_deprecated(const char *what, const char *file, int line, const char *func);
// A failed internal check is reported with the place of the check and the
// program goes on.
#define KIX_ASSERT(x)                         \
  do {                                        \
    if (!(x)) kix_assert(__FILE__, __LINE__); \
  } while (0)
#define KIX_FAIL() kix_assert(__FILE__, __LINE__)

// Sections (section.cpp).  The four standard sections are shared by every
// descriptor.
extern asection _kix_std_section[4];
#define KIX_COM_SECTION_NAME "*COM*"
#define KIX_UND_SECTION_NAME "*UND*"
#define KIX_ABS_SECTION_NAME "*ABS*"
#define KIX_IND_SECTION_NAME "*IND*"
#define kix_com_section_ptr (&_kix_std_section[0])
#define kix_und_section_ptr (&_kix_std_section[1])
#define kix_abs_section_ptr (&_kix_std_section[2])
#define kix_ind_section_ptr (&_kix_std_section[3])
#define kix_is_com_section(sec) (((sec)->flags & SEC_IS_COMMON) != 0)
#define kix_is_und_section(sec) ((sec) == kix_und_section_ptr)
#define kix_is_abs_section(sec) ((sec) == kix_abs_section_ptr)
#define kix_is_ind_section(sec) ((sec) == kix_ind_section_ptr)
#define kix_is_const_section(sec) ((sec) >= _kix_std_section && (sec) < _kix_std_section + 4)
#define kix_section_name(akix, sec) ((sec)->name)
#define kix_section_size(sec) ((sec)->size)
#define kix_get_section_flags(akix, sec) ((sec)->flags)
#define kix_count_sections(akix) ((akix)->section_count)

struct kix_section *kix_section_init(kix *akix, asection *newsect);
void kix_section_list_clear(kix *akix);
asection *kix_get_section_by_name(kix *akix, const char *name);
asection *kix_get_next_section_by_name(asection *sec);
asection *kix_get_linker_section(kix *akix, const char *name);
asection *kix_get_section_by_name_if(kix *akix, const char *name,
                                     kix_boolean (*func)(kix *, asection *, void *), void *data);
char *kix_get_unique_section_name(kix *akix, const char *templat, int *count);
asection *kix_make_section_old_way(kix *akix, const char *name);
asection *kix_make_section_anyway_with_flags(kix *akix, const char *name, flagword flags);
asection *kix_make_section_anyway(kix *akix, const char *name);
asection *kix_make_section_with_flags(kix *akix, const char *name, flagword flags);
asection *kix_make_section(kix *akix, const char *name);
kix_boolean kix_set_section_flags(kix *akix, asection *section, flagword flags);
void kix_rename_section(kix *akix, asection *sec, const char *newname);
void kix_map_over_sections(kix *akix, void (*operation)(kix *, asection *, void *), void *user_storage);
asection *kix_sections_find_if(kix *akix, kix_boolean (*operation)(kix *, asection *, void *), void *obj);
kix_boolean kix_set_section_size(kix *akix, asection *ptr, kix_size_type val);
kix_boolean kix_set_section_contents(kix *akix, asection *section, const void *location, file_ptr offset,
                                     kix_size_type count);
kix_boolean kix_get_section_contents(kix *akix, asection *section, void *location, file_ptr offset,
                                     kix_size_type count);
kix_boolean kix_malloc_and_get_section(kix *akix, asection *section, kix_byte **buf);
kix_boolean kix_generic_is_group_section(kix *akix, const asection *sec);
kix_boolean kix_generic_discard_group(kix *akix, asection *group);

// ---------------------------------------------------------------------------
// Operations: symbols, descriptor queries
// Symbols (syms.cpp).
int kix_decode_symclass(asymbol *symbol);
kix_boolean kix_is_undefined_symclass(int symclass);
void kix_symbol_info(asymbol *symbol, symbol_info *ret);
// STREAM is a FILE *.
void kix_print_symbol_vandf(kix *akix, void *stream, asymbol *symbol);
kix_boolean kix_is_local_label(kix *akix, asymbol *symbol);
kix_boolean kix_set_symtab(kix *akix, asymbol **location, unsigned int symcount);
// A heap string the caller frees, or none when NAME does not demangle.
char *kix_demangle(kix *akix, const char *name, int options);

// Descriptor properties and queries (queries.cpp).
long kix_get_reloc_upper_bound(kix *akix, asection *sect);
long kix_canonicalize_reloc(kix *akix, asection *sec, arelent **location, asymbol **symbols);
void kix_set_reloc(kix *akix, asection *sec, arelent **relptr, unsigned int count);
kix_boolean kix_set_file_flags(kix *akix, flagword flags);
int kix_get_arch_size(kix *akix);
int kix_get_sign_extend_vma(kix *akix);
kix_boolean kix_set_start_address(kix *akix, kix_vma vma);
unsigned int kix_get_gp_size(kix *akix);
void kix_set_gp_size(kix *akix, unsigned int i);
kix_vma kix_scan_vma(const char *string, const char **end, int base);
// "%08lx" of the low 32 bits for a 32-bit descriptor, else "%016llx".
void kix_sprintf_vma(kix *akix, char *buf, kix_vma value);
// STREAM is a FILE *.
void kix_fprintf_vma(kix *akix, void *stream, kix_vma value);
kix_boolean kix_record_phdr(kix *akix, unsigned long type, kix_boolean flags_valid, flagword flags,
                            kix_boolean at_valid, kix_vma at, kix_boolean includes_filehdr,
                            kix_boolean includes_phdrs, unsigned int count, asection **secs);
// The program headers of an ELF object or core file: the bytes the copy
// takes, and the copy of the host records into BUFFER (their count).
long kix_get_elf_phdr_upper_bound(kix *akix);
int kix_get_elf_phdrs(kix *akix, void *buffer);
// An ELF image in a process's memory (found at EHDR_VMA) as an in-memory
// descriptor of TEMPL's vector, not yet recognised; TARGET_READ_MEMORY
// reads LEN bytes at a vma and answers 0 or an errno value.  *LOADBASEP,
// when given, gets the difference between the image's addresses in memory
// and in the file.
kix *kix_elf_kix_from_remote_memory(kix *templ, kix_vma ehdr_vma, kix_vma *loadbasep,
                                    int (*target_read_memory)(kix_vma vma, kix_byte *myaddr,
                                                              kix_size_type len));
kix_boolean kix_alt_mach_code(kix *akix, int alternative);
kix_vma kix_emul_get_maxpagesize(const char *emul);
void kix_emul_set_maxpagesize(const char *emul, kix_vma size);
kix_vma kix_emul_get_commonpagesize(const char *emul);
void kix_emul_set_commonpagesize(const char *emul, kix_vma size);
kix_byte *kix_get_relocated_section_contents(kix *akix, struct kix_link_info *link_info,
                                             struct kix_link_order *link_order, kix_byte *data,
                                             kix_boolean relocatable, asymbol **symbols);

// ---------------------------------------------------------------------------
// Relocated debug contents  (simple.cpp)
// The contents of SEC with its relocations applied as a link of the object
// with itself would, for debug readers; for a section without relocations
// or a file that is not a plain relocatable object, the stored (decompressed)
// contents.  Into OUTBUF when given (never freed here), else a heap block
// the caller frees; none on failure.  SYMBOL_TABLE: the object's canonical
// symbols, or none to have them read here.
kix_byte *kix_simple_get_relocated_section_contents(kix *akix, asection *sec, kix_byte *outbuf,
                                                    asymbol **symbol_table);

#endif
