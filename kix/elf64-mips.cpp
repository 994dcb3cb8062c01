// The 64-bit MIPS ELF vectors and back-end tables: the IRIX 6 compatible
// pair in the selectable list, and the trad and FreeBSD twins reached only
// by reference.
#include "elfxx-mips.h"

// The record table of the 64-bit MIPS tables, mips_elf64_size_info, is
// defined with the three-relocation records it describes, in
// elf64-mips-relocs.cpp.

// ===========================================================================
// Recognition and identity.

irix_compat_t elf64_mips_irix_compat(kix *akix) {
  if (akix->xvec == &kix_elf64_bigmips_vec || akix->xvec == &kix_elf64_littlemips_vec) return ict_irix6;
  return ict_none;
}

kix_boolean mips_elf64_object_p(kix *akix) {
  if (elf64_mips_irix_compat(akix) != ict_none) elf_tdata(akix)->bad_symtab = true;
  // Every machine the flags can name has a record; the answer does not
  // depend on the setting.
  kix_default_set_arch_mach(akix, kix_arch_mips, _kix_elf_mips_mach(elf_elfheader(akix)->e_flags));
  return true;
}

// ===========================================================================
// Core notes of 64-bit processes.

kix_boolean elf64_mips_grok_prstatus(kix *akix, Elf_Internal_Note *note) {
  return _kix_mips_grok_prstatus(
      akix, note,
      {.descsz = 480, .signal_offset = 12, .lwpid_offset = 32, .reg_size = 360, .reg_offset = 112});
}

kix_boolean elf64_mips_grok_psinfo(kix *akix, Elf_Internal_Note *note) {
  return _kix_mips_grok_psinfo(akix, note, {.descsz = 136, .program_offset = 40, .command_offset = 56});
}

// ===========================================================================
// The three tables.

namespace {

elf_backend_data elf64_mips_table() {
  elf_backend_data b = _kix_mips_elf_backend_data<64>(0x10000);
  // RELA by default, as in the generic table, but REL records are read too.
  b.may_use_rel_p = 1;
  b.elf_backend_object_p = mips_elf64_object_p;
  b.elf_backend_mips_irix_compat = [](kix *akix) -> kix_boolean { return elf64_mips_irix_compat(akix); };
  b.elf_backend_grok_prstatus = elf64_mips_grok_prstatus;
  b.elf_backend_grok_psinfo = elf64_mips_grok_psinfo;
  b.got_header_size = 16;
  b.plt_sym_val = _kix_mips_elf_plt_sym_val;
  // Records are converted by the three-relocation reader, never one by one.
  b.elf_info_to_howto = mips_elf64_info_to_howto_rela;
  b.elf_info_to_howto_rel = mips_elf64_info_to_howto_rel;
  b.elf_backend_mips_rtype_to_howto = mips_elf64_rtype_to_howto;
  return b;
}

elf_backend_data freebsd_table() {
  elf_backend_data b = elf64_mips_table();
  b.elf_osabi = ELFOSABI_FREEBSD;
  b.elf_backend_post_process_headers = elf_fbsd_post_process_headers;
  return b;
}

// Neither const nor constexpr: page sizes may be changed at run time through the
// emulation page-size setters.
elf_backend_data elf64_bed = elf64_mips_table();
elf_backend_data elf64_tradbed = elf64_mips_table();
elf_backend_data elf64_fbsd_tradbed = freebsd_table();

kix_target elf64_mips_vector(const char *name, kix_boolean big, unsigned char priority,
                             const kix_target *other, const elf_backend_data *bed) {
  kix_target t = _kix_mips_elf_target<64>(big, name, priority, other, bed);
  // Three library relocations per record.
  t._get_reloc_upper_bound = mips_elf64_get_reloc_upper_bound;
  t._kix_canonicalize_reloc = mips_elf64_canonicalize_reloc;
  t._kix_get_dynamic_reloc_upper_bound = mips_elf64_get_dynamic_reloc_upper_bound;
  t._kix_canonicalize_dynamic_reloc = mips_elf64_canonicalize_dynamic_reloc;
  t.reloc_type_lookup = kix_elf64_kix_reloc_type_lookup;
  t.reloc_name_lookup = kix_elf64_kix_reloc_name_lookup;
  return t;
}

}  // namespace

// ===========================================================================
// The six vectors.

extern const kix_target kix_elf64_bigmips_vec =
    elf64_mips_vector("elf64-bigmips", true, 1, &kix_elf64_littlemips_vec, &elf64_bed);
extern const kix_target kix_elf64_littlemips_vec =
    elf64_mips_vector("elf64-littlemips", false, 1, &kix_elf64_bigmips_vec, &elf64_bed);
extern const kix_target kix_elf64_tradbigmips_vec =
    elf64_mips_vector("elf64-tradbigmips", true, 1, &kix_elf64_tradlittlemips_vec, &elf64_tradbed);
extern const kix_target kix_elf64_tradlittlemips_vec =
    elf64_mips_vector("elf64-tradlittlemips", false, 1, &kix_elf64_tradbigmips_vec, &elf64_tradbed);
extern const kix_target kix_elf64_tradbigmips_freebsd_vec = elf64_mips_vector(
    "elf64-tradbigmips-freebsd", true, 0, &kix_elf64_tradlittlemips_freebsd_vec, &elf64_fbsd_tradbed);
extern const kix_target kix_elf64_tradlittlemips_freebsd_vec = elf64_mips_vector(
    "elf64-tradlittlemips-freebsd", false, 0, &kix_elf64_tradbigmips_freebsd_vec, &elf64_fbsd_tradbed);
