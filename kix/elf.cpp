// Generic ELF per-file data: allocating and releasing it, the queries on
// it, and the generic back-end table and vector slots every ELF vector
// starts from.
#include <cstdlib>

#include "elf-kix.h"
#include "elf-link.h"

// ===========================================================================
// Per-file data.

kix_boolean kix_elf_allocate_object(kix *akix, std::size_t object_size, elf_target_id object_id) {
  KIX_ASSERT(object_size >= sizeof(elf_obj_tdata));
  akix->tdata.any = kix_zalloc(akix, object_size);
  if (!akix->tdata.any) return false;
  elf_tdata(akix)->object_id = object_id;
  if (akix->direction != read_direction) {
    auto *o = static_cast<output_elf_obj_tdata *>(kix_zalloc(akix, sizeof(output_elf_obj_tdata)));
    if (!o) return false;
    o->program_header_size = static_cast<kix_size_type>(-1);  // not yet computed
    elf_tdata(akix)->o = o;
  }
  return true;
}

kix_boolean kix_elf_make_object(kix *akix) {
  return kix_elf_allocate_object(akix, sizeof(elf_obj_tdata), get_elf_backend_data(akix)->target_id);
}

kix_boolean kix_elf_mkcorefile(kix *akix) {
  if (!akix->xvec->_kix_set_format[kix_object](akix)) return false;
  elf_tdata(akix)->core = static_cast<core_elf_obj_tdata *>(kix_zalloc(akix, sizeof(core_elf_obj_tdata)));
  return elf_tdata(akix)->core != nullptr;
}

kix_boolean _kix_elf_close_and_cleanup(kix *akix) {
  // Everything else the ELF reader keeps lives in the descriptor's pool;
  // the DWARF 2 reader holds heap buffers and perhaps a debug file.
  if (akix->format == kix_object && elf_tdata(akix)) {
    _kix_dwarf2_cleanup_debug_info(akix, &elf_tdata(akix)->dwarf2_find_line_info);
    // The symbols a link cached for matching sections.
    std::free(elf_tdata(akix)->symbuf);
    elf_tdata(akix)->symbuf = nullptr;
  }
  // The section-name table of an output lives on the heap.
  if ((akix->format == kix_object || akix->format == kix_core) && elf_tdata(akix) && elf_tdata(akix)->o &&
      elf_tdata(akix)->o->strtab_ptr) {
    _kix_elf_strtab_free(elf_tdata(akix)->o->strtab_ptr);
    elf_tdata(akix)->o->strtab_ptr = nullptr;
  }
  return _kix_archive_close_and_cleanup(akix);
}

Elf_Internal_Shdr *_kix_elf_single_rel_hdr(asection *sec) {
  kix_elf_section_data *d = elf_section_data(sec);
  if (!d->rel.hdr) return d->rela.hdr;
  if (!d->rela.hdr) return d->rel.hdr;
  KIX_FAIL();
  return d->rel.hdr;
}

const char *kix_elf_section_group_name(const asection *sec) {
  if (!sec->owner || sec->owner->xvec->flavour != kix_target_elf_flavour || !sec->used_by_kix) return nullptr;
  const kix_elf_section_data *d = static_cast<const kix_elf_section_data *>(sec->used_by_kix);
  if (!d->next_in_group || (sec->flags & SEC_GROUP)) return nullptr;
  return d->group.name;
}

// ===========================================================================
// The generic back-end table and vector slots.

namespace {

// What an ELF file can hold: relocations, an entry point, line numbers,
// debugging information, symbols and local symbols, dynamic symbols,
// write-protected text and demand-paged segments; its debug sections may be
// compressed on writing and decompressed on reading.
constexpr flagword elf_vector_object_flags = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS |
                                             HAS_LOCALS | DYNAMIC | WP_TEXT | D_PAGED | KIX_COMPRESS |
                                             KIX_DECOMPRESS;

// The section flags an ELF section header can express.
constexpr flagword elf_vector_section_flags =
    SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE | SEC_DATA | SEC_HAS_CONTENTS | SEC_DEBUGGING |
    SEC_EXCLUDE | SEC_SORT_ENTRIES | SEC_SMALL_DATA | SEC_MERGE | SEC_STRINGS | SEC_GROUP;

// The entries of the generic tables that are the class's own functions.
template <int BITS>
struct class_entries;

template <>
struct class_entries<32> {
  static constexpr auto info_to_howto = elf32_generic_info_to_howto;
  static constexpr auto info_to_howto_rel = elf32_generic_info_to_howto_rel;
  static constexpr auto object_p = kix_elf32_object_p;
  static constexpr auto core_file_p = kix_elf32_core_file_p;
  static constexpr auto core_file_failing_command = kix_elf32_core_file_failing_command;
  static constexpr auto core_file_failing_signal = kix_elf32_core_file_failing_signal;
  static constexpr auto core_file_matches_executable_p = kix_elf32_core_file_matches_executable_p;
  static constexpr auto core_file_pid = kix_elf32_core_file_pid;
  static constexpr auto from_remote_memory = _kix_elf32_kix_from_remote_memory;
};

template <>
struct class_entries<64> {
  static constexpr auto info_to_howto = elf64_generic_info_to_howto;
  static constexpr auto info_to_howto_rel = elf64_generic_info_to_howto_rel;
  static constexpr auto object_p = kix_elf64_object_p;
  static constexpr auto core_file_p = kix_elf64_core_file_p;
  static constexpr auto core_file_failing_command = kix_elf64_core_file_failing_command;
  static constexpr auto core_file_failing_signal = kix_elf64_core_file_failing_signal;
  static constexpr auto core_file_matches_executable_p = kix_elf64_core_file_matches_executable_p;
  static constexpr auto core_file_pid = kix_elf64_core_file_pid;
  static constexpr auto from_remote_memory = _kix_elf64_kix_from_remote_memory;
};

template <int BITS>
elf_backend_data generic_backend_data(const elf_size_info *s) {
  using E = class_entries<BITS>;
  elf_backend_data b{};
  b.arch = kix_arch_unknown;
  b.target_id = GENERIC_ELF_DATA;
  b.elf_machine_code = EM_NONE;
  b.elf_osabi = ELFOSABI_NONE;
  b.maxpagesize = b.minpagesize = b.commonpagesize = 1;
  b.dynamic_sec_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
  b.elf_info_to_howto = E::info_to_howto;
  b.elf_info_to_howto_rel = E::info_to_howto_rel;
  b.elf_backend_section_from_shdr = _kix_elf_make_section_from_shdr;
  b.get_sec_type_attr = _kix_elf_get_sec_type_attr;
  b.elf_backend_init_index_section = kix_void<kix *, kix_link_info *>;
  b.link_order_error_handler = _kix_default_error_handler;
  b.elf_backend_reloc_type_class = _kix_elf_reloc_type_class;
  b.maybe_function_sym = _kix_elf_maybe_function_sym;
  b.is_function_type = _kix_elf_is_function_type;
  // The link defaults (elflink-*.cpp).
  b.elf_backend_archive_symbol_lookup = _kix_elf_archive_symbol_lookup;
  b.elf_backend_omit_section_dynsym = _kix_elf_link_omit_section_dynsym;
  b.relocs_compatible = _kix_elf_default_relocs_compatible;
  b.notice_as_needed = _kix_elf_notice_as_needed;
  // Section garbage collection (elflink-gc.cpp).
  b.gc_keep = _kix_elf_gc_keep;
  b.gc_mark_dynamic_ref = kix_elf_gc_mark_dynamic_ref_symbol;
  b.gc_mark_hook = _kix_elf_gc_mark_hook;
  b.gc_mark_extra_sections = _kix_elf_gc_mark_extra_sections;
  b.elf_backend_copy_indirect_symbol = _kix_elf_link_hash_copy_indirect;
  b.elf_backend_hide_symbol = _kix_elf_link_hash_hide_symbol;
  b.elf_backend_emit_relocs = _kix_elf_link_output_relocs;
  b.action_discarded = _kix_elf_default_action_discarded;
  b.elf_backend_eh_frame_address_size = _kix_elf_eh_frame_address_size;
  b.elf_backend_can_make_relative_eh_frame = _kix_elf_can_make_relative;
  b.elf_backend_can_make_lsda_relative_eh_frame = _kix_elf_can_make_relative;
  b.elf_backend_encode_eh_address = _kix_elf_encode_eh_address;
  b.common_definition = _kix_elf_common_definition;
  b.common_section_index = _kix_elf_common_section_index;
  b.common_section = _kix_elf_common_section;
  b.elf_hash_symbol = _kix_elf_hash_symbol;
  b.got_elt_size = _kix_elf_default_got_elt_size;
  b.elf_backend_kix_from_remote_memory = E::from_remote_memory;  // elf-memimage.cpp
  b.s = s;
  b.obj_attrs_section_type = SHT_GNU_ATTRIBUTES;
  b.static_tls_alignment = 1;
  b.stack_align = 16;
  // The one-bit rules (the flag word 0x2c2038): RELA relocations are
  // allowed and the default, PLT and copy relocations are RELA, PLT entries
  // are 4-byte aligned, a link wants the GOT symbol and a dynamic .bss, and
  // the stack is executable unless a file says otherwise.
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  b.rela_plts_and_copies_p = 1;
  b.plt_alignment = 2;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  b.default_execstack = 1;
  return b;
}

template <int BITS>
kix_target generic_elf_target(kix_boolean big_endian) {
  using E = class_entries<BITS>;
  kix_target t = generic_target();
  t.flavour = kix_target_elf_flavour;
  const kix_endian order = big_endian ? KIX_ENDIAN_BIG : KIX_ENDIAN_LITTLE;
  kix_target_set_byteorder(t, order, order);
  t.object_flags = elf_vector_object_flags;
  t.section_flags = elf_vector_section_flags;
  t.ar_pad_char = '/';
  t.ar_max_namelen = 15;
  t.match_priority = 2;
  t._kix_check_format[kix_object] = E::object_p;
  _kix_set_generic_archive_slots(t);  // archive check and reading
  t._kix_set_format[kix_object] = kix_elf_make_object;
  t._kix_set_format[kix_core] = kix_elf_mkcorefile;
  t._kix_check_format[kix_core] = E::core_file_p;
  t._core_file_failing_command = E::core_file_failing_command;
  t._core_file_failing_signal = E::core_file_failing_signal;
  t._core_file_matches_executable_p = E::core_file_matches_executable_p;
  t._core_file_pid = E::core_file_pid;
  t._close_and_cleanup = _kix_elf_close_and_cleanup;
  t._kix_sizeof_headers = _kix_elf_sizeof_headers;  // elf-segments.cpp
  // Writing (elf-write.cpp).
  t._kix_write_contents[kix_object] = _kix_elf_write_object_contents;
  t._kix_write_contents[kix_core] = _kix_elf_write_corefile_contents;
  t._kix_set_section_contents = _kix_elf_set_section_contents;
  t._new_section_hook = _kix_elf_new_section_hook;
  t._kix_get_symtab_upper_bound = _kix_elf_get_symtab_upper_bound;
  t._kix_canonicalize_symtab = _kix_elf_canonicalize_symtab;
  t._kix_make_empty_symbol = _kix_elf_make_empty_symbol;
  t._kix_print_symbol = kix_elf_print_symbol;
  t._kix_get_symbol_info = _kix_elf_get_symbol_info;
  t._kix_is_local_label_name = _kix_elf_is_local_label_name;
  t._kix_is_group_section = kix_elf_is_group_section;
  t._kix_get_dynamic_symtab_upper_bound = _kix_elf_get_dynamic_symtab_upper_bound;
  t._kix_canonicalize_dynamic_symtab = _kix_elf_canonicalize_dynamic_symtab;
  t._kix_get_synthetic_symtab = _kix_elf_get_synthetic_symtab;  // elf-synthetic.cpp
  // Source lines and relocations (elf-lines.cpp, elf-relocs.cpp).
  t._get_lineno = _kix_elf_get_lineno;
  t._kix_find_nearest_line = _kix_elf_find_nearest_line;
  t._kix_find_nearest_line_discriminator = _kix_elf_find_nearest_line_discriminator;
  t._kix_find_line = _kix_elf_find_line;
  t._kix_find_inliner_info = _kix_elf_find_inliner_info;
  t._get_reloc_upper_bound = _kix_elf_get_reloc_upper_bound;
  t._kix_canonicalize_reloc = _kix_elf_canonicalize_reloc;
  t._kix_get_dynamic_reloc_upper_bound = _kix_elf_get_dynamic_reloc_upper_bound;
  t._kix_canonicalize_dynamic_reloc = _kix_elf_canonicalize_dynamic_reloc;
  // Whole-file private data (elf-private.cpp).
  t._kix_print_private_kix_data = _kix_elf_print_private_kix_data;
  t._kix_copy_private_kix_data = _kix_elf_copy_private_kix_data;
  t._kix_set_arch_mach = _kix_elf_set_arch_mach;
  // Section, symbol and program-header data of a copy (elf-copy.cpp).
  t._kix_init_private_section_data = _kix_elf_init_private_section_data;
  t._kix_copy_private_section_data = _kix_elf_copy_private_section_data;
  t._kix_copy_private_symbol_data = _kix_elf_copy_private_symbol_data;
  t._kix_copy_private_header_data = _kix_elf_copy_private_header_data;
  // Linking (elflink-*.cpp): ELF symbol resolution, link-once sections and
  // groups, garbage collection and section merging; the hash table and the
  // final link are the format's own (the generic ones by default).
  t._kix_link_add_symbols = kix_elf_link_add_symbols;
  t._kix_copy_link_hash_symbol_type = _kix_elf_copy_link_hash_symbol_type;
  t._kix_gc_sections = kix_elf_gc_sections;
  t._kix_lookup_section_flags = kix_elf_lookup_section_flags;
  t._kix_merge_sections = _kix_elf_merge_sections;
  t._section_already_linked = _kix_elf_section_already_linked;
  return t;
}

}  // namespace

elf_backend_data _kix_elf_generic_backend_data(const elf_size_info *s) {
  return s->arch_size == 64 ? generic_backend_data<64>(s) : generic_backend_data<32>(s);
}

kix_target _kix_elf_generic_target(int arch_size, kix_boolean big_endian) {
  return arch_size == 64 ? generic_elf_target<64>(big_endian) : generic_elf_target<32>(big_endian);
}

// ===========================================================================
// Small queries.

asection *kix_section_from_elf_index(kix *akix, unsigned int index) {
  if (index >= elf_numsections(akix)) return nullptr;
  return elf_elfsections(akix)[index]->kix_section;
}

unsigned int _kix_elf_section_from_kix_section(kix *akix, asection *asect) {
  if (asect->owner && asect->owner->xvec->flavour == kix_target_elf_flavour && asect->used_by_kix &&
      elf_section_data(asect)->this_idx != 0)
    return static_cast<unsigned int>(elf_section_data(asect)->this_idx);
  const elf_backend_data *bed = get_elf_backend_data(akix);
  unsigned int index = SHN_BAD;
  if (kix_is_abs_section(asect))
    index = SHN_ABS;
  else if (kix_is_com_section(asect))
    index = SHN_COMMON;
  else if (kix_is_und_section(asect))
    index = SHN_UNDEF;
  // The back end may give a standard section an index of its own, and is
  // the only one that can place any other section without a header.
  int retval = static_cast<int>(index);
  if (bed->elf_backend_section_from_kix_section &&
      bed->elf_backend_section_from_kix_section(akix, asect, &retval))
    return static_cast<unsigned int>(retval);
  if (index == SHN_BAD) kix_set_error(kix_error_nonrepresentable_section);
  return index;
}

kix_boolean kix_elf_is_group_section(kix *akix, const asection *sec) {
  (void)akix;
  // The standard sections carry no ELF data.
  return sec->used_by_kix && elf_next_in_group(sec) != nullptr;
}

int kix_elf_get_default_section_type(flagword flags) {
  if ((flags & SEC_ALLOC) != 0 && (flags & (SEC_LOAD | SEC_HAS_CONTENTS)) == 0) return SHT_NOBITS;
  return SHT_PROGBITS;
}
