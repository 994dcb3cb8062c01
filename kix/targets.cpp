// Target vectors: the generic defaults every vector starts from, the list of
// selectable vectors, the default vector, and lookup by name or triple.
#include <fnmatch.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "libkix.h"

// ---------------------------------------------------------------------------
// Stubs with a fixed signature.

const kix_target *_kix_dummy_target(kix *) {
  // The generic format slots hold this stub for each format, so a vector recognizes nothing until
  // it puts its own check in the slot, as tekhex_vec does for kix_object.
  kix_set_error(kix_error_wrong_format);
  return nullptr;
}

// Room for the array's terminating null alone.
long _kix_norelocs_get_reloc_upper_bound(kix *, asection *) {
  return sizeof(arelent *);
}

// Gives a section without relocations a valid empty list: the null goes into the single pointer
// that _kix_norelocs_get_reloc_upper_bound asked room for, and the count is 0. No error is set,
// because having no relocations is not a failure.
long _kix_norelocs_canonicalize_reloc(kix *, asection *, arelent **relptr, asymbol **) {
  *relptr = nullptr;
  return 0;
}

// The null result comes with an error set, so a caller can tell an unsupported request from a core
// file that merely records no command.
char *_kix_nocore_core_file_failing_command(kix *) {
  kix_set_error(kix_error_invalid_operation);
  return nullptr;
}

// Signal 0 is paired with the error code, since the number alone does not say that the question
// could not be answered.
int _kix_nocore_core_file_failing_signal(kix *) {
  kix_set_error(kix_error_invalid_operation);
  return 0;
}

// A false result here means that the comparison is not supported, not that the two files were
// compared and differ; the error code carries that difference.
kix_boolean _kix_nocore_core_file_matches_executable_p(kix *, kix *) {
  kix_set_error(kix_error_invalid_operation);
  return false;
}

int _kix_nocore_core_file_pid(kix *) {
  kix_set_error(kix_error_invalid_operation);
  return 0;
}

// The output pointers are left untouched and no error is set, so a caller must test the result
// before it reads the file name or line.
kix_boolean _kix_generic_find_line(kix *, asymbol **, asymbol *, const char **, unsigned int *) {
  return false;
}

kix_boolean _kix_generic_find_nearest_line_discriminator(kix *, asection *, asymbol **, kix_vma,
                                                         const char **, const char **, unsigned int *,
                                                         unsigned int *) {
  return false;
}

// Having nothing to set up counts as success; returning false would report a failure for vectors
// that keep no private section data.
kix_boolean _kix_generic_init_private_section_data(kix *, asection *, kix *, asection *,
                                                   struct kix_link_info *) {
  return true;
}

// ---------------------------------------------------------------------------
// The generic defaults.

namespace {

// The accessors of one byte order, for either set of a vector's slots.
struct byte_order_accessors {
  // Taking each member's type from the slot it fills makes the compiler reject an accessor whose
  // signature does not fit. The header slots are filled from the same members, so their types must
  // stay compatible with the data slots.
  decltype(kix_target::kix_getx64) get64;
  decltype(kix_target::kix_getx_signed_64) get_signed_64;
  decltype(kix_target::kix_putx64) put64;
  decltype(kix_target::kix_getx32) get32;
  decltype(kix_target::kix_getx_signed_32) get_signed_32;
  decltype(kix_target::kix_putx32) put32;
  decltype(kix_target::kix_getx16) get16;
  decltype(kix_target::kix_getx_signed_16) get_signed_16;
  decltype(kix_target::kix_putx16) put16;
};

constexpr byte_order_accessors big_endian_accessors = {
    .get64 = kix_getb64,
    .get_signed_64 = kix_getb_signed_64,
    .put64 = kix_putb64,
    .get32 = kix_getb32,
    .get_signed_32 = kix_getb_signed_32,
    .put32 = kix_putb32,
    .get16 = kix_getb16,
    .get_signed_16 = kix_getb_signed_16,
    .put16 = kix_putb16,
};

constexpr byte_order_accessors little_endian_accessors = {
    .get64 = kix_getl64,
    .get_signed_64 = kix_getl_signed_64,
    .put64 = kix_putl64,
    .get32 = kix_getl32,
    .get_signed_32 = kix_getl_signed_32,
    .put32 = kix_putl32,
    .get16 = kix_getl16,
    .get_signed_16 = kix_getl_signed_16,
    .put16 = kix_putl16,
};

// Formats without a byte order of their own use the big-endian accessors.
const byte_order_accessors &accessors_for(enum kix_endian order) {
  return order == KIX_ENDIAN_LITTLE ? little_endian_accessors : big_endian_accessors;
}

// Fills the slots used for section data; set_header_accessors does the same for the kix_h_ slots.
// An accessor width added to byte_order_accessors has to be assigned in both functions.
void set_data_accessors(kix_target &t, const byte_order_accessors &a) {
  t.kix_getx64 = a.get64;
  t.kix_getx_signed_64 = a.get_signed_64;
  t.kix_putx64 = a.put64;
  t.kix_getx32 = a.get32;
  t.kix_getx_signed_32 = a.get_signed_32;
  t.kix_putx32 = a.put32;
  t.kix_getx16 = a.get16;
  t.kix_getx_signed_16 = a.get_signed_16;
  t.kix_putx16 = a.put16;
}

void set_header_accessors(kix_target &t, const byte_order_accessors &a) {
  t.kix_h_getx64 = a.get64;
  t.kix_h_getx_signed_64 = a.get_signed_64;
  t.kix_h_putx64 = a.put64;
  t.kix_h_getx32 = a.get32;
  t.kix_h_getx_signed_32 = a.get_signed_32;
  t.kix_h_putx32 = a.put32;
  t.kix_h_getx16 = a.get16;
  t.kix_h_getx_signed_16 = a.get_signed_16;
  t.kix_h_putx16 = a.put16;
}

}  // namespace

// Keeps the recorded orders and the accessor slots in step, so change a vector's byte order
// through this call and not by assigning byteorder alone. The two orders are independent: big data
// with a little header gives kix_getx32 = kix_getb32 but kix_h_getx32 = kix_getl32.
void kix_target_set_byteorder(kix_target &t, enum kix_endian data, enum kix_endian header) {
  t.byteorder = data;
  t.header_byteorder = header;
  set_data_accessors(t, accessors_for(data));
  set_header_accessors(t, accessors_for(header));
}

namespace {

void set_generic_format_slots(kix_target &t) {
  // Covers the formats from kix_unknown up to, but not including, kix_type_end, so that no format
  // is left with an empty slot to be called through.
  for (int f = kix_unknown; f < kix_type_end; ++f) {
    t._kix_check_format[f] = _kix_dummy_target;
    t._kix_set_format[f] = kix_false;
    t._kix_write_contents[f] = kix_false;
  }
  // The archive entries must be assigned after the loop, which would otherwise overwrite them with
  // the refusing stubs. The archive check slot keeps _kix_dummy_target.
  t._kix_set_format[kix_archive] = _kix_generic_mkarchive;
  t._kix_write_contents[kix_archive] = _kix_write_archive_contents;
}

void set_generic_common_slots(kix_target &t) {
  t._close_and_cleanup = _kix_archive_close_and_cleanup;
  t._kix_free_cached_info = _kix_free_cached_info;
  t._new_section_hook = _kix_generic_new_section_hook;
  t._kix_get_section_contents = _kix_generic_get_section_contents;
  t._kix_get_section_contents_in_window = _kix_generic_get_section_contents_in_window;
}

// These hooks report success by default: a format with no private data has nothing to copy or
// merge, and that must not make the whole operation fail.
void set_generic_private_data_slots(kix_target &t) {
  t._kix_copy_private_kix_data = kix_true;
  t._kix_merge_private_kix_data = kix_true;
  t._kix_init_private_section_data = _kix_generic_init_private_section_data;
  t._kix_copy_private_section_data = kix_true;
  t._kix_copy_private_symbol_data = kix_true;
  t._kix_copy_private_header_data = kix_true;
  t._kix_set_private_flags = kix_true;
  t._kix_print_private_kix_data = kix_true;
}

void set_no_core_slots(kix_target &t) {
  t._core_file_failing_command = _kix_nocore_core_file_failing_command;
  t._core_file_failing_signal = _kix_nocore_core_file_failing_signal;
  t._core_file_matches_executable_p = _kix_nocore_core_file_matches_executable_p;
  t._core_file_pid = _kix_nocore_core_file_pid;
}

// Outside ELF no vector reads or writes archives; only the member status
// operation stays generic.
void set_no_archive_slots(kix_target &t) {
  t._kix_slurp_armap = kix_false;
  t._kix_slurp_extended_name_table = kix_false;
  t._kix_construct_extended_name_table = kix_false;
  t._kix_truncate_arname = kix_void;
  t.write_armap = kix_false;
  t._kix_read_ar_hdr_fn = kix_nullvoidptr;
  t._kix_write_ar_hdr_fn = kix_false;
  t.openr_next_archived_file = kix_nullvoidptr;
  t._kix_get_elt_at_index = kix_nullvoidptr;
  t._kix_stat_arch_elt = kix_generic_stat_arch_elt;
  t._kix_update_armap_timestamp = kix_false;
}

void set_generic_symbol_slots(kix_target &t) {
  t._kix_get_symtab_upper_bound = _kix_n1;
  t._kix_canonicalize_symtab = _kix_n1;
  t._kix_make_empty_symbol = _kix_generic_make_empty_symbol;
  t._kix_print_symbol = kix_void;
  t._kix_get_symbol_info = kix_void;
  t._kix_is_local_label_name = kix_generic_is_local_label_name;
  t._kix_is_target_special_symbol = kix_false;
  t._get_lineno = kix_nullvoidptr;
  t._kix_find_nearest_line = kix_false;
  t._kix_find_nearest_line_discriminator = _kix_generic_find_nearest_line_discriminator;
  t._kix_find_line = _kix_generic_find_line;
  t._kix_find_inliner_info = kix_false;
  t._kix_make_debug_symbol = kix_nullvoidptr;
  t._read_minisymbols = _kix_generic_read_minisymbols;
  t._minisymbol_to_symbol = _kix_generic_minisymbol_to_symbol;
}

// The first two slots belong together. The bound allows for one pointer only, so a vector that
// supplies a canonicalize function returning real relocations must replace the bound as well, or
// the caller's array will be too small.
void set_no_reloc_slots(kix_target &t) {
  t._get_reloc_upper_bound = _kix_norelocs_get_reloc_upper_bound;
  t._kix_canonicalize_reloc = _kix_norelocs_canonicalize_reloc;
  t.reloc_type_lookup = kix_default_reloc_type_lookup;
  t.reloc_name_lookup = kix_nullvoidptr;
}

void set_generic_write_slots(kix_target &t) {
  t._kix_set_arch_mach = kix_default_set_arch_mach;
  t._kix_set_section_contents = _kix_generic_set_section_contents;
}

void set_generic_link_slots(kix_target &t) {
  t._kix_sizeof_headers = kix_0;
  t._kix_get_relocated_section_contents = kix_generic_get_relocated_section_contents;
  t._kix_relax_section = kix_generic_relax_section;
  t._kix_link_hash_table_create = _kix_generic_link_hash_table_create;
  t._kix_link_hash_table_free = _kix_generic_link_hash_table_free;
  t._kix_link_add_symbols = _kix_generic_link_add_symbols;
  t._kix_link_just_syms = _kix_generic_link_just_syms;
  t._kix_copy_link_hash_symbol_type = _kix_generic_copy_link_hash_symbol_type;
  t._kix_final_link = _kix_generic_final_link;
  t._kix_link_split_section = _kix_generic_link_split_section;
  t._kix_gc_sections = kix_generic_gc_sections;
  t._kix_lookup_section_flags = kix_generic_lookup_section_flags;
  t._kix_merge_sections = kix_generic_merge_sections;
  t._kix_is_group_section = kix_generic_is_group_section;
  t._kix_discard_group = kix_generic_discard_group;
  t._section_already_linked = _kix_generic_section_already_linked;
  t._kix_define_common_symbol = kix_generic_define_common_symbol;
}

void set_no_dynamic_slots(kix_target &t) {
  t._kix_get_dynamic_symtab_upper_bound = _kix_n1;
  t._kix_canonicalize_dynamic_symtab = _kix_n1;
  t._kix_get_synthetic_symtab = _kix_n1;
  t._kix_get_dynamic_reloc_upper_bound = _kix_n1;
  t._kix_canonicalize_dynamic_reloc = _kix_n1;
}

}  // namespace

// Builds a complete vector by value, which a back end then adjusts: tekhex_vec calls this first
// and afterwards overwrites the name, flavour, flags and the slots it implements. Overrides made
// before this call would be lost, as the result replaces the whole object.
kix_target generic_target() {
  // Members that no helper assigns, such as object_flags, section_flags and symbol_leading_char,
  // keep their value-initialized state, so a back end has to set those it needs.
  kix_target t{};
  t.name = "";
  t.flavour = kix_target_unknown_flavour;
  kix_target_set_byteorder(t, KIX_ENDIAN_UNKNOWN, KIX_ENDIAN_UNKNOWN);
  t.ar_pad_char = ' ';
  t.ar_max_namelen = 16;
  set_generic_format_slots(t);
  set_generic_common_slots(t);
  set_generic_private_data_slots(t);
  set_no_core_slots(t);
  set_no_archive_slots(t);
  set_generic_symbol_slots(t);
  set_no_reloc_slots(t);
  set_generic_write_slots(t);
  set_generic_link_slots(t);
  set_no_dynamic_slots(t);
  t.alternative_target = nullptr;
  t.backend_data = nullptr;
  return t;
}

// ---------------------------------------------------------------------------
// The selectable vectors.

extern const kix_target *const _kix_target_vector[] = {
    &kix_elf32_bigmips_vec,
    &kix_elf32_littlemips_vec,
    &kix_elf64_bigmips_vec,
    &kix_elf64_littlemips_vec,
    &kix_elf64_little_generic_vec,
    &kix_elf64_big_generic_vec,
    &kix_elf32_little_generic_vec,
    &kix_elf32_big_generic_vec,
    &srec_vec,
    &symbolsrec_vec,
    &verilog_vec,
    &tekhex_vec,
    &binary_vec,
    &ihex_vec,
    nullptr,
};
// The count includes the terminating null: the 14 vectors listed above give 15. A loop that uses
// it as a bound must not dereference the last entry.
extern const std::size_t _kix_target_vector_entries =
    sizeof _kix_target_vector / sizeof _kix_target_vector[0];

// The lookups below go through this pointer and stop at the null entry, so whatever it points to
// must be null-terminated.
const kix_target *const *kix_target_vector = _kix_target_vector;

// The configured default; kix_set_default_target replaces the first entry.
const kix_target *kix_default_vector[] = {&kix_elf32_bigmips_vec, nullptr};

// Holds the terminator alone, so a walk over the associated vectors ends at once.
extern const kix_target *const _kix_associated_vector[] = {nullptr};
const kix_target *const *kix_associated_vector = _kix_associated_vector;

// Configuration triples and the vector each selects; a row without a vector
// shares the vector of the next row that has one.
struct targmatch {
  // A shell-style pattern for fnmatch; a null here ends the table.
  const char *triplet;
  // Null means that the row borrows from a later one, so the last row before the terminator needs
  // a vector of its own.
  const kix_target *vector;
};

namespace {

// The first matching row wins, so narrow patterns must precede wide ones. "mipsel-unknown-elf"
// also fits "mips*-*-elf*", and gets the little-endian vector only because "mips*el-*-elf*" comes
// earlier. Moving or inserting a row can also change what the vectorless rows above it select.
const targmatch kix_target_match[] = {
    {"mips*-ps2-elf*", &kix_elf32_littlemips_vec},
    {"mips*-*-irix5*", &kix_elf32_bigmips_vec},
    {"mips*el-*-elf*", nullptr},
    {"mips*el-*-vxworks*", nullptr},
    {"mips*-*-chorus*", &kix_elf32_littlemips_vec},
    {"mips*-*-elf*", nullptr},
    {"mips*-*-rtems*", nullptr},
    {"mips*-*-vxworks", nullptr},
    {"mips*-*-windiss", &kix_elf32_bigmips_vec},
    {"mips*-*-none", &kix_elf32_bigmips_vec},
    {"mips*el-*-openbsd*", &kix_elf32_littlemips_vec},
    {"mips*-*-openbsd*", &kix_elf32_bigmips_vec},
    {nullptr, nullptr},
};

// Needs an exact, case-sensitive match and a non-null name. It reads the name stored in each
// vector, so the vectors must have been initialized before a lookup runs.
const kix_target *find_target_by_name(const char *name) {
  for (const kix_target *const *t = kix_target_vector; *t != nullptr; ++t)
    if (std::strcmp(name, (*t)->name) == 0) return *t;
  return nullptr;
}

const kix_target *find_target_by_triple(const char *name) {
  for (const targmatch *m = kix_target_match; m->triplet != nullptr; ++m) {
    // With no flags set, "*" also matches "-", so one star can span several parts of a triple.
    if (fnmatch(m->triplet, name, 0) != 0) continue;
    while (m->vector == nullptr && m[1].triplet != nullptr) ++m;
    // For "mips-unknown-elf" the match is "mips*-*-elf*", which has no vector; the walk passes the
    // rtems and vxworks rows and stops at windiss, giving kix_elf32_bigmips_vec. The patterns of
    // the rows passed on the way are not tested.
    return m->vector;
  }
  return nullptr;
}

}  // namespace

// Exact vector names take precedence over triples. The two helpers report a miss with null alone,
// so the error is set here once, after both have failed.
const kix_target *find_target(const char *name) {
  const kix_target *t = find_target_by_name(name);
  if (t == nullptr) t = find_target_by_triple(name);
  if (t == nullptr) kix_set_error(kix_error_invalid_target);
  return t;
}

// Resolves a request in order: the given name, then the ZORTARGET environment variable, then the
// default vector. AKIX may be null, in which case the vector is only returned and nothing is
// recorded.
const kix_target *kix_find_target(const char *target_name, kix *akix) {
  const char *name = target_name != nullptr ? target_name : std::getenv("ZORTARGET");
  if (name == nullptr || std::strcmp(name, "default") == 0) {
    // The first selectable vector stands in when the default entry is null.
    const kix_target *t = kix_default_vector[0] != nullptr ? kix_default_vector[0] : kix_target_vector[0];
    if (akix != nullptr) {
      akix->xvec = t;
      akix->target_defaulted = 1;
    }
    return t;
  }
  // Cleared before the lookup, so an explicit name that is not found still leaves the descriptor
  // marked as not defaulted, while its xvec stays as it was.
  if (akix != nullptr) akix->target_defaulted = 0;
  const kix_target *t = find_target(name);
  if (t != nullptr && akix != nullptr) akix->xvec = t;
  return t;
}

// NAME must not be null. The word "default" has no special meaning here, unlike in
// kix_find_target; it is looked up like any other name.
kix_boolean kix_set_default_target(const char *name) {
  // Naming the current default again succeeds without a search.
  if (kix_default_vector[0] != nullptr && std::strcmp(name, kix_default_vector[0]->name) == 0) return true;
  const kix_target *t = find_target(name);
  // The previous default stays in place, and find_target has already set the error.
  if (t == nullptr) return false;
  kix_default_vector[0] = t;
  return true;
}

const char **kix_target_list(void) {
  std::size_t count = 0;
  while (kix_target_vector[count] != nullptr) ++count;
  // One extra slot holds the terminating null. The array comes from kix_malloc and passes to the
  // caller, but the names in it still belong to the vectors and must not be freed.
  const char **names = static_cast<const char **>(kix_malloc((count + 1) * sizeof(char *)));
  if (names == nullptr) return nullptr;
  const char **out = names;
  // A later entry that repeats the first vector is skipped, so a default placed at the front of
  // the list and again in its usual position is named once. The names may then fill less than the
  // allocated room.
  for (std::size_t i = 0; i < count; ++i)
    if (i == 0 || kix_target_vector[i] != kix_target_vector[0]) *out++ = kix_target_vector[i]->name;
  *out = nullptr;
  return names;
}

// Offers the vectors to SEARCH_FUNC in list order and stops at the first nonzero answer; DATA is
// passed through untouched. Null means that none was accepted, and no error is set here.
const kix_target *kix_search_for_target(int (*search_func)(const kix_target *, void *), void *data) {
  for (const kix_target *const *t = kix_target_vector; *t != nullptr; ++t)
    if (search_func(*t, data)) return *t;
  return nullptr;
}

namespace {

// True when WANT ends NAME and starts it or follows a ':' in it.
bool arch_name_ends_with(const char *name, const char *want) {
  std::size_t len = std::strlen(name), wlen = std::strlen(want);
  // The length test must come first, since it keeps the pointer to the tail from falling before
  // the start of NAME.
  if (wlen > len || std::strcmp(name + len - wlen, want) != 0) return false;
  // "mips:4000" ends with "4000" after a colon and matches; "mips" ends with "ips" but has "m"
  // before it and does not. Testing for equal lengths first avoids indexing before the name when
  // there is no preceding character.
  return wlen == len || name[len - wlen - 1] == ':';
}

// Here TNAME is the wanted ending and the list entries are the full names. The output is written
// only on a match, so a miss keeps the caller's value.
bool find_arch_match(const char *tname, const char **arches, const char **def_target_arch) {
  for (; *arches != nullptr; ++arches)
    if (arch_name_ends_with(*arches, tname)) {
      *def_target_arch = *arches;
      return true;
    }
  return false;
}

// The default architecture of a vector is read from its name: the part after
// the first '-', shortened at its last '-' until an architecture matches.
void find_default_arch(const char *tname, const char **def_target_arch) {
  kix_unique_ptr<const char *> arches(kix_arch_list());
  if (arches == nullptr) return;
  const char *dash = std::strchr(tname, '-');
  // A name without a dash, such as "tekhex", is tried once as a whole and is not shortened.
  if (dash == nullptr) {
    find_arch_match(tname, arches.get(), def_target_arch);
    return;
  }
  // The vector's name is constant, so the shortening works on a private copy of the part after the
  // dash.
  kix_unique_ptr<char> copy(static_cast<char *>(kix_malloc(std::strlen(dash + 1) + 1)));
  if (copy == nullptr) return;
  std::strcpy(copy.get(), dash + 1);
  while (!find_arch_match(copy.get(), arches.get(), def_target_arch)) {
    // A name "x-a-b" is tried as "a-b" and then as "a"; with no dash left, the search gives up and
    // the output stays as the caller set it.
    char *last = std::strrchr(copy.get(), '-');
    if (last == nullptr) break;
    *last = '\0';
  }
}

}  // namespace

const kix_target *kix_get_target_info(const char *target_name, kix *akix, kix_boolean *is_bigendian,
                                      int *underscoring, const char **def_target_arch) {
  // The outputs are set before the lookup so that they hold defined values even when it fails: not
  // big-endian, -1 for an unknown prefix, and no architecture. Each output pointer may be null.
  if (is_bigendian != nullptr) *is_bigendian = false;
  if (underscoring != nullptr) *underscoring = -1;
  if (def_target_arch != nullptr) *def_target_arch = nullptr;
  // This also updates AKIX: a successful lookup stores the vector in it, and target_defaulted is
  // set as in kix_find_target.
  const kix_target *t = kix_find_target(target_name, akix);
  if (t == nullptr) return nullptr;
  if (is_bigendian != nullptr) *is_bigendian = t->byteorder == KIX_ENDIAN_BIG;
  // The cast keeps a leading character above 127 from turning negative where char is signed, so it
  // cannot be confused with the -1 above; 0 means that the vector has no leading character.
  if (underscoring != nullptr) *underscoring = static_cast<unsigned char>(t->symbol_leading_char);
  // Uses the name of the vector found, because the requested name may be null, "default" or a
  // triple.
  if (def_target_arch != nullptr) find_default_arch(t->name, def_target_arch);
  return t;
}
