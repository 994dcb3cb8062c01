// Provisional definitions, to be moved out as the format and link modules
// arrive.
//
// The vectors: identity values, priorities and byte-order pairs are final;
// every check is still the stub, so every file is "File format not
// recognized" until a format module defines its vectors and deletes them
// from here.
//
// The generic entries at the end are weak stand-ins for the archive,
// relocation, compression, link and COFF modules: a module's own (strong)
// definition replaces each one.  Delete a stand-in once its module exists.
#include <cstdlib>

#include "libkix.h"

namespace {

// The identity values that a vector sets on top of the generic defaults.
struct vector_identity {
  const char *name;
  enum kix_flavour flavour;
  enum kix_endian byteorder;
  flagword object_flags;
  flagword section_flags;
  char ar_pad_char;
  unsigned char ar_max_namelen;
  unsigned char match_priority;
  const kix_target *alternative;
};

kix_target make_vector(const vector_identity &id) {
  kix_target t = generic_target();
  t.name = id.name;
  t.flavour = id.flavour;
  kix_target_set_byteorder(t, id.byteorder, id.byteorder);
  t.object_flags = id.object_flags;
  t.section_flags = id.section_flags;
  t.symbol_leading_char = 0;
  t.ar_pad_char = id.ar_pad_char;
  t.ar_max_namelen = id.ar_max_namelen;
  t.match_priority = id.match_priority;
  t.alternative_target = id.alternative;
  return t;
}

// Object and section flags of the ELF vectors and of the text formats.
constexpr flagword elf_object_flags = 0x181ff;
constexpr flagword elf_section_flags = 0x3c1a13f;
constexpr flagword text_object_flags = 0x1bf;
constexpr flagword text_section_flags = 0x177;

kix_target elf_vector(const char *name, enum kix_endian order, unsigned char priority, const kix_target *other) {
  return make_vector({name, kix_target_elf_flavour, order, elf_object_flags, elf_section_flags, '/', 15, priority,
                      other});
}

kix_target text_vector(const char *name, enum kix_flavour flavour) {
  return make_vector(
      {name, flavour, KIX_ENDIAN_UNKNOWN, text_object_flags, text_section_flags, ' ', 16, 0, nullptr});
}

}  // namespace

extern const kix_target kix_elf32_bigmips_vec =
    elf_vector("elf32-bigmips", KIX_ENDIAN_BIG, 1, &kix_elf32_littlemips_vec);
extern const kix_target kix_elf32_littlemips_vec =
    elf_vector("elf32-littlemips", KIX_ENDIAN_LITTLE, 1, &kix_elf32_bigmips_vec);
extern const kix_target kix_elf64_bigmips_vec =
    elf_vector("elf64-bigmips", KIX_ENDIAN_BIG, 1, &kix_elf64_littlemips_vec);
extern const kix_target kix_elf64_littlemips_vec =
    elf_vector("elf64-littlemips", KIX_ENDIAN_LITTLE, 1, &kix_elf64_bigmips_vec);

extern const kix_target srec_vec = text_vector("srec", kix_target_srec_flavour);
extern const kix_target symbolsrec_vec = text_vector("symbolsrec", kix_target_srec_flavour);
extern const kix_target verilog_vec = text_vector("verilog", kix_target_verilog_flavour);
extern const kix_target tekhex_vec = text_vector("tekhex", kix_target_tekhex_flavour);
extern const kix_target binary_vec = make_vector(
    {"binary", kix_target_unknown_flavour, KIX_ENDIAN_UNKNOWN, 0x02, 0x17b, ' ', 16, 255, nullptr});
extern const kix_target ihex_vec =
    make_vector({"ihex", kix_target_ihex_flavour, KIX_ENDIAN_UNKNOWN, 0, 0x103, ' ', 16, 0, nullptr});

// ---------------------------------------------------------------------------
// Weak stand-ins for generic entries of modules still to come.  Each fails
// the way a missing capability does.

#define KIX_PROVISIONAL __attribute__((weak))

KIX_PROVISIONAL const kix_target *kix_generic_archive_p(struct kix *) {
  kix_set_error(kix_error_wrong_format);
  return nullptr;
}

// Nothing archive-specific is held yet, so there is nothing to free.
KIX_PROVISIONAL kix_boolean _kix_archive_close_and_cleanup(struct kix *) { return 1; }

KIX_PROVISIONAL int kix_generic_stat_arch_elt(struct kix *, struct stat *) {
  kix_set_error(kix_error_invalid_operation);
  return -1;
}

KIX_PROVISIONAL kix_boolean _kix_generic_mkarchive(struct kix *) {
  kix_set_error(kix_error_invalid_operation);
  return 0;
}

KIX_PROVISIONAL kix_boolean _kix_write_archive_contents(struct kix *) {
  kix_set_error(kix_error_invalid_operation);
  return 0;
}

KIX_PROVISIONAL reloc_howto_type *kix_default_reloc_type_lookup(struct kix *, kix_reloc_code_real_type) {
  kix_set_error(kix_error_invalid_operation);
  return nullptr;
}

KIX_PROVISIONAL kix_byte *kix_generic_get_relocated_section_contents(struct kix *, struct kix_link_info *,
                                                                     struct kix_link_order *, kix_byte *,
                                                                     kix_boolean, asymbol **) {
  kix_set_error(kix_error_invalid_operation);
  return nullptr;
}

KIX_PROVISIONAL kix_boolean kix_generic_relax_section(struct kix *, asection *, struct kix_link_info *,
                                                      kix_boolean *again) {
  *again = 0;
  return 1;
}

KIX_PROVISIONAL kix_boolean kix_generic_gc_sections(struct kix *, struct kix_link_info *) { return 1; }

KIX_PROVISIONAL kix_boolean kix_generic_lookup_section_flags(struct kix_link_info *, struct flag_info *, asection *) {
  return 1;
}

KIX_PROVISIONAL kix_boolean kix_generic_merge_sections(struct kix *, struct kix_link_info *) { return 1; }

KIX_PROVISIONAL struct kix_link_hash_table *_kix_generic_link_hash_table_create(struct kix *) {
  kix_set_error(kix_error_invalid_operation);
  return nullptr;
}

KIX_PROVISIONAL void _kix_generic_link_hash_table_free(struct kix_link_hash_table *) {}

KIX_PROVISIONAL kix_boolean _kix_generic_link_add_symbols(struct kix *, struct kix_link_info *) {
  kix_set_error(kix_error_invalid_operation);
  return 0;
}

KIX_PROVISIONAL void _kix_generic_link_just_syms(asection *, struct kix_link_info *) {}

KIX_PROVISIONAL void _kix_generic_copy_link_hash_symbol_type(struct kix *, struct kix_link_hash_entry *,
                                                             struct kix_link_hash_entry *) {}

KIX_PROVISIONAL kix_boolean _kix_generic_final_link(struct kix *, struct kix_link_info *) {
  kix_set_error(kix_error_invalid_operation);
  return 0;
}

KIX_PROVISIONAL kix_boolean _kix_generic_link_split_section(struct kix *, asection *) { return 0; }

KIX_PROVISIONAL kix_boolean _kix_generic_section_already_linked(struct kix *, asection *, struct kix_link_info *) {
  return 0;
}

KIX_PROVISIONAL kix_boolean kix_generic_define_common_symbol(struct kix *, struct kix_link_info *,
                                                             struct kix_link_hash_entry *) {
  kix_set_error(kix_error_invalid_operation);
  return 0;
}

// Uncompressed sections only; compressed ones need the compression module.
KIX_PROVISIONAL kix_boolean kix_get_full_section_contents(struct kix *akix, asection *sec, kix_byte **ptr) {
  kix_size_type sz =
      akix->direction != write_direction && sec->rawsize != 0 ? sec->rawsize : sec->size;
  if (sz == 0) return 1;
  if (sec->compress_status != COMPRESS_SECTION_NONE) {
    kix_set_error(kix_error_invalid_operation);
    return 0;
  }
  kix_byte *p = *ptr;
  if (p == nullptr) {
    p = static_cast<kix_byte *>(kix_malloc(sz));
    if (p == nullptr) return 0;
  }
  if (!kix_get_section_contents(akix, sec, p, 0, sz)) {
    if (*ptr == nullptr) std::free(p);
    return 0;
  }
  *ptr = p;
  return 1;
}

KIX_PROVISIONAL const char *kix_coff_section_comdat_name(const asection *) { return nullptr; }
