// The 32-bit MIPS ELF vectors and back-end tables: the IRIX-compatible
// pair in the selectable list ("elf32-bigmips" is the program's default),
// and the trad, FreeBSD and VxWorks twins reached only by reference.
#include <cstring>

#include "elfxx-mips-link.h"
#include "elfxx-mips.h"

// ===========================================================================
// Recognition and identity.

irix_compat_t elf32_mips_irix_compat(kix *akix) {
  // The test compares vector addresses, not names or tables. The trad, FreeBSD and VxWorks vectors
  // therefore answer ict_none, although their back-end tables carry this same hook.
  if (akix->xvec == &kix_elf32_bigmips_vec || akix->xvec == &kix_elf32_littlemips_vec) return ict_irix5;
  return ict_none;
}

// Needs the ELF header already read into akix, since the decision rests on e_flags. An n32 file is
// refused before anything in akix is changed.
kix_boolean mips_elf32_object_p(kix *akix) {
  const flagword flags = elf_elfheader(akix)->e_flags;
  // n32 files are 32-bit ELF but not for these vectors.
  if (flags & EF_MIPS_ABI2) return false;
  // Set only under the IRIX-compatible pair; the same file opened through a trad vector leaves the
  // flag as it was.
  if (elf32_mips_irix_compat(akix) != ict_none) elf_tdata(akix)->bad_symtab = true;
  // Every machine the flags can name has a record; the answer does not
  // depend on the setting.
  kix_default_set_arch_mach(akix, kix_arch_mips, _kix_elf_mips_mach(flags));
  return true;
}

// Two rules, chosen by the vector. A plain local label with no global, weak or unique flag counts
// as global under "elf32-bigmips", where only section symbols are excluded, but as local under
// "elf32-tradbigmips".
kix_boolean mips_elf_sym_is_global(kix *akix, asymbol *sym) {
  if (mips_elf_irix_compat(akix) != ict_none) return (sym->flags & KIX_SYM_SECTION_SYM) == 0;
  if (sym->flags & (KIX_SYM_GLOBAL | KIX_SYM_WEAK | KIX_SYM_UNIQUE)) return true;
  // Undefined and common symbols may carry none of the three flags, so their section decides. A
  // symbol with no section is local.
  return sym->section && (kix_is_und_section(sym->section) || kix_is_com_section(sym->section));
}

kix_boolean mips_elf_is_local_label_name(kix *akix, const char *name) {
  // A name such as "$L5" is local here whatever the generic rule says. An empty name fails this
  // test and goes on to that rule.
  if (name[0] == '$') return true;
  return _kix_elf_is_local_label_name(akix, name);
}

// ===========================================================================
// Core notes of 32-bit processes.

kix_boolean elf32_mips_grok_prstatus(kix *akix, Elf_Internal_Note *note) {
  // The register block covers bytes 72 to 251 of the 256-byte descriptor: 180 bytes, or 45
  // four-byte words. Size and offsets describe one layout and must change together.
  return _kix_mips_grok_prstatus(
      akix, note,
      {.descsz = 256, .signal_offset = 12, .lwpid_offset = 24, .reg_size = 180, .reg_offset = 72});
}

kix_boolean elf32_mips_grok_psinfo(kix *akix, Elf_Internal_Note *note) {
  // The command field starts 16 bytes after the program field, and at most 80 bytes remain for it
  // before the 128-byte descriptor ends.
  return _kix_mips_grok_psinfo(akix, note, {.descsz = 128, .program_offset = 32, .command_offset = 48});
}

// ===========================================================================
// The four tables.

namespace {

// Returns a fresh table by value, so each caller can override fields, and a later page-size change
// in one table leaves the others alone.
elf_backend_data elf32_mips_table(kix_vma maxpagesize) {
  elf_backend_data b = _kix_mips_elf_backend_data<32>(maxpagesize);
  // REL records only.
  b.may_use_rel_p = 1;
  b.may_use_rela_p = 0;
  b.default_use_rela_p = 0;
  b.elf_backend_sym_is_global = mips_elf_sym_is_global;
  b.elf_backend_object_p = mips_elf32_object_p;
  // The hook returns kix_boolean and the function returns an enum, so their pointer types differ
  // and the lambda does the conversion.
  b.elf_backend_mips_irix_compat = [](kix *akix) -> kix_boolean { return elf32_mips_irix_compat(akix); };
  b.elf_backend_grok_prstatus = elf32_mips_grok_prstatus;
  b.elf_backend_grok_psinfo = elf32_mips_grok_psinfo;
  b.got_header_size = 8;
  // Both converters are filled in even though this table takes only REL, because vxworks_table
  // inherits them and switches to RELA.
  b.elf_info_to_howto = mips_info_to_howto_rela;
  b.elf_info_to_howto_rel = mips_info_to_howto_rel;
  b.elf_backend_mips_rtype_to_howto = mips_elf32_rtype_to_howto;
  return b;
}

elf_backend_data freebsd_table() {
  elf_backend_data b = elf32_mips_table(0x10000);
  b.elf_osabi = ELFOSABI_FREEBSD;
  b.elf_backend_post_process_headers = elf_fbsd_post_process_headers;
  return b;
}

// Starts from the REL table and overrides it, so a field added to elf32_mips_table also reaches
// VxWorks unless it is reset here.
elf_backend_data vxworks_table() {
  elf_backend_data b = elf32_mips_table(0x1000);
  b.may_use_rel_p = 0;
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  b.rela_plts_and_copies_p = 1;
  b.want_got_plt = 1;
  b.want_plt_sym = 1;
  // Null drops any hook inherited from the common MIPS table, as do the two later nulls.
  b.elf_backend_symbol_processing = nullptr;
  b.elf_backend_post_process_headers = elf_fbsd_post_process_headers;
  b.elf_backend_final_write_processing = mips_vxworks_final_write_processing;
  b.elf_backend_additional_program_headers = nullptr;
  b.elf_backend_modify_segment_map = nullptr;
  b.elf_add_symbol_hook = elf_vxworks_add_symbol_hook;
  b.elf_backend_link_output_symbol_hook = elf_vxworks_link_output_symbol_hook;
  b.elf_backend_emit_relocs = elf_vxworks_emit_relocs;
  b.elf_backend_finish_dynamic_symbol = _kix_mips_vxworks_finish_dynamic_symbol;
  b.got_header_size = 12;
  return b;
}

// Neither const nor constexpr: page sizes may be changed at run time through the
// emulation page-size setters.
elf_backend_data elf32_bed = elf32_mips_table(0x1000);
elf_backend_data elf32_tradbed = elf32_mips_table(0x10000);
elf_backend_data elf32_fbsd_tradbed = freebsd_table();
// elf32_mips_vector recognises VxWorks by this object's address; a second VxWorks table would get
// the ordinary PLT and hash table functions.
elf_backend_data elf32_mips_vxworks_bed = vxworks_table();

// The first vector of a pair is built before its twin, so other may point at an object not yet
// initialised: keep the address, but do not read through it.
kix_target elf32_mips_vector(const char *name, kix_boolean big, unsigned char priority,
                             const kix_target *other, const elf_backend_data *bed) {
  kix_target t = _kix_mips_elf_target<32>(big, name, priority, other, bed);
  t._kix_is_local_label_name = mips_elf_is_local_label_name;
  t.reloc_type_lookup = kix_elf32_kix_reloc_type_lookup;
  t.reloc_name_lookup = kix_elf32_kix_reloc_name_lookup;
  // VxWorks PLTs have another layout; the generic "@plt" maker serves them.
  if (bed != &elf32_mips_vxworks_bed) t._kix_get_synthetic_symtab = _kix_mips_elf_get_synthetic_symtab;
  // VxWorks links always use PLTs and copy relocations.
  if (bed == &elf32_mips_vxworks_bed)
    t._kix_link_hash_table_create = _kix_mips_vxworks_link_hash_table_create;
  return t;
}

}  // namespace

// ===========================================================================
// The eight vectors.

extern const kix_target kix_elf32_bigmips_vec =
    elf32_mips_vector("elf32-bigmips", true, 1, &kix_elf32_littlemips_vec, &elf32_bed);
// The twins name each other as alternatives and share one table, so a page-size change made for
// one byte order applies to both.
extern const kix_target kix_elf32_littlemips_vec =
    elf32_mips_vector("elf32-littlemips", false, 1, &kix_elf32_bigmips_vec, &elf32_bed);
extern const kix_target kix_elf32_tradbigmips_vec =
    elf32_mips_vector("elf32-tradbigmips", true, 1, &kix_elf32_tradlittlemips_vec, &elf32_tradbed);
extern const kix_target kix_elf32_tradlittlemips_vec =
    elf32_mips_vector("elf32-tradlittlemips", false, 1, &kix_elf32_tradbigmips_vec, &elf32_tradbed);
// The FreeBSD pair passes priority 0, where the other six vectors pass 1.
extern const kix_target kix_elf32_tradbigmips_freebsd_vec = elf32_mips_vector(
    "elf32-tradbigmips-freebsd", true, 0, &kix_elf32_tradlittlemips_freebsd_vec, &elf32_fbsd_tradbed);
extern const kix_target kix_elf32_tradlittlemips_freebsd_vec = elf32_mips_vector(
    "elf32-tradlittlemips-freebsd", false, 0, &kix_elf32_tradbigmips_freebsd_vec, &elf32_fbsd_tradbed);
extern const kix_target kix_elf32_bigmips_vxworks_vec = elf32_mips_vector(
    "elf32-bigmips-vxworks", true, 1, &kix_elf32_littlemips_vxworks_vec, &elf32_mips_vxworks_bed);
extern const kix_target kix_elf32_littlemips_vxworks_vec = elf32_mips_vector(
    "elf32-littlemips-vxworks", false, 1, &kix_elf32_bigmips_vxworks_vec, &elf32_mips_vxworks_bed);
