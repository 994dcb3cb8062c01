// Records and internal operations of the DWARF 2-4 reader, shared by
// dwarf2.cpp (sections, units, attributes, lookup drivers), dwarf2-line.cpp
// (line programs) and dwarf2-funcs.cpp (functions, variables, name tables).
// Every record lives in a descriptor's pool unless its comment says heap, so
// all members are plain values and pointers.
#ifndef DWARF2_READER_H
#define DWARF2_READER_H

#include "dwarf2.h"
#include "libkix.h"

struct dwarf2_debug;
struct line_info_table;
struct funcinfo;
struct varinfo;
struct info_hash_table;
struct unit_index;

// A half-open address range [low, high); a list whose first record has high
// 0 is empty.
struct arange {
  struct arange *next;
  kix_vma low;
  kix_vma high;
};
struct arange_index;

// One range of a sorted index of ranges.
struct address_range {
  kix_vma low;
  kix_vma high;
};

// One range of a function in the unit's index of function ranges: REACH is
// the highest end of this range and of every range sorted before it, ORDER
// the place of the range in the walk over the functions and their lists.
struct function_range {
  kix_vma low;
  kix_vma high;
  kix_vma reach;
  struct funcinfo *func;
  unsigned int order;
};

struct dwarf_block {
  unsigned int size;
  const kix_byte *data;  // points into the section
};

// One attribute value as read.
struct attribute {
  unsigned int name;
  unsigned int form;  // the form actually read (an indirect form is resolved)
  union {
    const char *str;
    struct dwarf_block blk;
    std::uint64_t val;
    std::int64_t sval;
  } u;
};

struct attr_abbrev {
  unsigned int name;
  unsigned int form;
};

struct abbrev_info {
  unsigned int number;
  unsigned int tag;
  int has_children;
  unsigned int num_attrs;
  struct attr_abbrev *attrs;  // heap, grown ATTR_ALLOC_CHUNK entries at a time
  struct abbrev_info *next;   // bucket chain, newest first
};

enum { ABBREV_HASH_SIZE = 121, ATTR_ALLOC_CHUNK = 4 };

struct comp_unit {
  struct comp_unit *next_unit;  // older unit
  struct comp_unit *prev_unit;  // newer unit
  kix *akix;                    // holds the information section
  struct arange arange;
  const char *name;
  struct abbrev_info **abbrevs;
  int error;  // the unit is unusable
  const char *comp_dir;
  int stmtlist;
  const kix_byte *info_ptr_unit;  // start of the unit's header (its length field)
  const kix_byte *sec_info_ptr;   // start of the information section holding it
  const kix_byte *sec_info_end;   // end of that section, bound of references
  std::uint32_t line_offset;
  const kix_byte *first_child_die_ptr;
  const kix_byte *end_ptr;
  struct line_info_table *line_table;
  struct funcinfo *function_table;
  struct varinfo *variable_table;
  struct dwarf2_debug *stash;
  int version;
  unsigned char addr_size;
  unsigned char offset_size;
  kix_vma base_address;
  int cached;
  // The unit's ranges sorted and merged for lookups (pool), rebuilt when
  // ranges were added since: arange_changes counts the additions,
  // indexed_changes the count the index was built at.
  struct address_range *sorted_ranges;
  unsigned int sorted_count;
  unsigned int sorted_room;
  unsigned int arange_changes;
  unsigned int indexed_changes;
  // The walks over the list since arange_changes was range_walk_changes.
  unsigned int range_walk_changes;
  unsigned int range_walks;
  // Records added to the unit's list after the first, and past a few of
  // them an index of the records by their ends (heap, freed with the
  // unit's heap parts).
  unsigned int arange_records;
  struct arange_index *arange_index;
  // The ranges of the unit's functions sorted by their low ends (pool),
  // made once the unit has been searched for functions a few times; the
  // function table no longer changes by then.
  struct function_range *function_ranges;
  unsigned int function_range_count;
  unsigned int function_searches;
};

struct adjusted_section {
  asection *section;
  kix_vma adj_vma;
};

// The per-descriptor reader state.
struct dwarf2_debug {
  struct comp_unit *all_comp_units;  // newest unit
  struct comp_unit *last_comp_unit;  // oldest unit
  const struct dwarf_debug_section *debug_sections;
  const kix_byte *info_ptr;  // next unread byte of the information data
  const kix_byte *info_ptr_end;
  kix *kix_ptr;                  // the object or its separate debug file
  asection *sec;                 // the information section holding info_ptr
  const kix_byte *sec_info_ptr;  // where sec starts in the information data
  kix *alt_kix_ptr;
  kix_byte *alt_dwarf_str_buffer;
  kix_size_type alt_dwarf_str_size;
  kix_byte *alt_dwarf_info_buffer;
  kix_size_type alt_dwarf_info_size;
  kix_byte *info_ptr_memory;  // heap: all information sections back to back
  asymbol **syms;
  kix_byte *dwarf_abbrev_buffer;
  kix_size_type dwarf_abbrev_size;
  kix_byte *dwarf_line_buffer;
  kix_size_type dwarf_line_size;
  kix_byte *dwarf_str_buffer;
  kix_size_type dwarf_str_size;
  kix_byte *dwarf_ranges_buffer;
  kix_size_type dwarf_ranges_size;
  struct funcinfo *inliner_chain;
  unsigned int adjusted_section_count;
  struct adjusted_section *adjusted_sections;
  unsigned int info_hash_count;
  struct info_hash_table *funcinfo_hash_table;
  struct info_hash_table *varinfo_hash_table;
  struct comp_unit *hash_units_head;
  int info_hash_status;  // 0 off, 1 on, 2 switched off for good
  int close_on_cleanup;
  // Heap paths of the separate and alternate debug files; their descriptors
  // keep pointing at them until they are closed.
  char *debug_filename;
  char *alt_filename;
  // Set once opening the alternate file failed, so that it is tried once.
  int alt_failed;
  // Set once unit reading met damaged data; no further units are read.
  int info_damaged;
  // Per row of the section table: the section claims more than its file
  // holds and was refused.
  bool refused[debug_max];
  // Counts the units read and the ranges added to units, so that the index
  // of all units' ranges (heap, freed at cleanup) is known to be stale;
  // unit_walks counts the walks over the units since the count was
  // unit_walk_changes.
  unsigned int unit_range_changes;
  unsigned int unit_walk_changes;
  unsigned int unit_walks;
  struct unit_index *unit_index;
};

enum { STASH_INFO_HASH_OFF = 0, STASH_INFO_HASH_ON = 1, STASH_INFO_HASH_DISABLED = 2 };

// Sections, units, attributes (dwarf2.cpp).
// REFUSED, when given, remembers a section whose size the file cannot hold,
// so that it is refused once and not looked at again.
kix_boolean read_section(kix *akix, const struct dwarf_debug_section *sec, asymbol **syms,
                         std::uint64_t offset, kix_byte **section_buffer, kix_size_type *section_size,
                         bool *refused = nullptr);
asection *find_debug_info(kix *akix, const struct dwarf_debug_section *debug_sections, asection *after_sec);
kix_vma read_address(struct comp_unit *unit, kix_cursor &c);
const kix_byte *read_attribute_value(struct attribute *attr, unsigned int form, struct comp_unit *unit,
                                     const kix_byte *info_ptr, const kix_byte *info_ptr_end);
const kix_byte *read_attribute(struct attribute *attr, const struct attr_abbrev *abbrev,
                               struct comp_unit *unit, const kix_byte *info_ptr,
                               const kix_byte *info_ptr_end);
// The text of a name or directory attribute; none for a form that holds no
// text.
const char *attribute_string(const struct attribute *attr);
// The number of an attribute of a constant, reference or offset form; 0 for
// texts and blocks.
std::uint64_t attribute_number(const struct attribute *attr);
kix_boolean is_block_form(unsigned int form);
kix_boolean arange_add(struct comp_unit *unit, struct arange *first_arange, kix_vma low_pc, kix_vma high_pc);
kix_boolean read_rangelist(struct comp_unit *unit, struct arange *arange, std::uint64_t offset);
struct abbrev_info **read_abbrevs(kix *akix, std::uint64_t offset, struct dwarf2_debug *stash);
struct abbrev_info *lookup_abbrev(unsigned int number, struct abbrev_info **abbrevs);
void free_abbrev_attrs(struct abbrev_info **abbrevs);
void free_arange_index(struct comp_unit *unit);
void free_unit_index(struct dwarf2_debug *stash);
struct comp_unit *parse_comp_unit(struct dwarf2_debug *stash, kix_vma unit_length,
                                  const kix_byte *info_ptr_unit, unsigned int offset_size);
// The information section of the alternate debug file at OFFSET, or none;
// *END gets the end of that data.
const kix_byte *read_alt_indirect_ref(struct comp_unit *unit, std::uint64_t offset, const kix_byte **end);
kix_boolean unit_is_big_endian(const struct comp_unit *unit);
// The initial length of a unit or line program, which also tells the size of
// its offsets (*OFFSET_SIZE, 4 or 8).  A 32-bit length of all ones escapes to
// a 64-bit length; so does a zero where ZERO_ESCAPES says the producer wrote
// 64-bit data that way.
kix_vma read_initial_length(kix_cursor &c, bool zero_escapes, unsigned int *offset_size);

// Line programs (dwarf2-line.cpp).
struct fileinfo {
  const char *name;  // in the line section; none for an entry with an empty name
  unsigned int dir;
  unsigned int time;
  unsigned int size;
};

// One row of a sequence as the table keeps it.  FILE names the row's file:
// 0 for none, N for the table's file N, unknown_file_code for a number the
// table did not have when the row was made.
struct line_row {
  kix_vma address;
  std::uint32_t file;
  unsigned int line;
  unsigned int discriminator;
  unsigned char end_sequence;
};
constexpr std::uint32_t unknown_file_code = 0xffffffff;

// A sequence of rows in ascending order (pool); it covers [low_pc, the
// address of its last row).
struct line_sequence {
  kix_vma low_pc;
  struct line_row *rows;
  unsigned int num_rows;
};

struct line_builder;

struct line_info_table {
  kix *akix;
  unsigned int num_files;
  unsigned int num_dirs;
  unsigned int num_sequences;
  const char *comp_dir;
  const char **dirs;       // heap
  struct fileinfo *files;  // heap
  // Beside each file entry its full name (pool), made the first time the
  // entry is named (heap, as long as files).
  const char **full_names;
  struct line_sequence *sequences;  // sorted, without overlaps (pool)
  // The rows while the program is read (heap, freed once it is sorted).
  struct line_builder *builder;
};

struct line_info_table *decode_line_info(struct comp_unit *unit, struct dwarf2_debug *stash);
// FILE is the row's file code (see line_row).
kix_boolean add_line_info(struct line_info_table *table, kix_vma address, unsigned char op_index,
                          std::uint32_t file, unsigned int line, unsigned int column,
                          unsigned int discriminator, int end_sequence);
char *concat_filename(struct line_info_table *table, unsigned int file);
// The full name of file FILE as concat_filename gives it, in the table's
// pool and made once per entry, so that every row and entry naming the file
// shares it; none when memory runs out.  A number the table does not have
// gives concat_filename's message and "<unknown>".
const char *table_file_name(struct line_info_table *table, unsigned int file);
kix_boolean lookup_address_in_line_info_table(struct line_info_table *table, kix_vma addr,
                                              const char **filename_ptr, unsigned int *linenumber_ptr,
                                              unsigned int *discriminator_ptr);
void free_line_table_arrays(struct line_info_table *table);

// Functions, variables and name tables (dwarf2-funcs.cpp).
struct funcinfo {
  struct funcinfo *prev_func;
  struct funcinfo *caller_func;
  const char *caller_file;  // in the line table's pool
  int caller_line;
  const char *file;  // in the line table's pool
  int line;
  int tag;
  const char *name;
  struct arange arange;
  asection *sec;
};

struct varinfo {
  struct varinfo *prev_var;
  const char *file;  // in the line table's pool
  int line;
  int tag;
  const char *name;
  kix_vma addr;
  asection *sec;
  unsigned int stack : 1;
};

struct info_list_node {
  struct info_list_node *next;
  void *info;
};

struct info_hash_entry {
  struct kix_hash_entry root;
  struct info_list_node *head;
};

struct info_hash_table {
  struct kix_hash_table base;
};

kix_boolean scan_unit_for_symbols(struct comp_unit *unit);
const char *find_abstract_instance_name(struct comp_unit *unit, const struct attribute *attr_ptr);
kix_boolean comp_unit_maybe_decode_line_info(struct comp_unit *unit, struct dwarf2_debug *stash);
kix_boolean comp_unit_contains_address(struct comp_unit *unit, kix_vma addr);
kix_boolean comp_unit_find_nearest_line(struct comp_unit *unit, kix_vma addr, const char **filename_ptr,
                                        const char **functionname_ptr, unsigned int *linenumber_ptr,
                                        unsigned int *discriminator_ptr, struct dwarf2_debug *stash);
kix_boolean comp_unit_find_line(struct comp_unit *unit, asymbol *sym, kix_vma addr, const char **filename_ptr,
                                unsigned int *linenumber_ptr, struct dwarf2_debug *stash);
struct kix_hash_entry *info_hash_table_newfunc(struct kix_hash_entry *entry, struct kix_hash_table *table,
                                               const char *string);
struct info_hash_table *create_info_hash_table(kix *akix);
kix_boolean insert_info_hash_table(struct info_hash_table *hash_table, const char *key, void *info,
                                   kix_boolean copy_p);
kix_boolean stash_maybe_update_info_hash_tables(struct dwarf2_debug *stash);
kix_boolean info_hash_lookup_funcinfo(struct info_hash_table *hash_table, asymbol *sym, kix_vma addr,
                                      const char **filename_ptr, unsigned int *linenumber_ptr);
kix_boolean info_hash_lookup_varinfo(struct info_hash_table *hash_table, asymbol *sym, kix_vma addr,
                                     const char **filename_ptr, unsigned int *linenumber_ptr);
void free_unit_heap_parts(struct comp_unit *unit);

#endif
