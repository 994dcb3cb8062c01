// The nearest-line answer of the MIPS vectors: the DWARF readers first,
// then the ECOFF debug data of ".mdebug", then the generic ELF chain.
#include <cstdlib>

#include "dwarf2.h"
#include "ecoff-kix.h"
#include "elfxx-mips.h"
#include "libkix.h"

namespace {

// Restores a section's flags on every way out of the lookup.
struct flags_guard {
  asection *sec;
  flagword saved;
  ~flags_guard() { sec->flags = saved; }
};

// Reads ".mdebug" and swaps in its file descriptors on first use; none on
// failure (nothing is kept, so the next call tries again).
mips_elf_find_line *load_mdebug(kix *akix, asection *msec, const ecoff_debug_swap *swap) {
  auto *fi = static_cast<mips_elf_find_line *>(kix_zalloc(akix, sizeof(mips_elf_find_line)));
  if (!fi) return nullptr;
  if (!_kix_mips_elf_read_ecoff_info(akix, msec, &fi->d)) {
    kix_release(akix, fi);
    return nullptr;
  }
  const long ifd_max = fi->d.symbolic_header.ifdMax;
  if (ifd_max > 0) {
    fi->d.fdr = static_cast<FDR *>(kix_zalloc2(akix, ifd_max, sizeof(FDR)));
    if (!fi->d.fdr) {
      _kix_ecoff_free_debug_info(&fi->d);
      return nullptr;
    }
    const char *ext = static_cast<const char *>(fi->d.external_fdr);
    for (long i = 0; i < ifd_max; i++)
      swap->swap_fdr_in(akix, ext + i * swap->external_fdr_size, &fi->d.fdr[i]);
  }
  return fi;
}

}  // namespace

kix_boolean _kix_mips_elf_find_nearest_line(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                                            const char **filename_ptr, const char **functionname_ptr,
                                            unsigned int *line_ptr) {
  if (_kix_dwarf1_find_nearest_line(akix, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr))
    return true;
  const unsigned addr_size = get_elf_backend_data(akix)->s->arch_size == 64 ? 8 : 0;
  if (_kix_dwarf2_find_nearest_line(akix, dwarf_debug_sections, section, symbols, offset, filename_ptr,
                                    functionname_ptr, line_ptr, nullptr, addr_size,
                                    &elf_tdata(akix)->dwarf2_find_line_info))
    return true;

  asection *msec = kix_get_section_by_name(akix, ".mdebug");
  const ecoff_debug_swap *swap = get_elf_backend_data(akix)->elf_backend_ecoff_debug_swap;
  if (msec && swap) {
    flags_guard guard{msec, msec->flags};
    if (elf_section_type(msec) != SHT_NOBITS) msec->flags |= SEC_HAS_CONTENTS;
    mips_elf_find_line *fi = mips_elf_tdata(akix)->find_line_info;
    if (!fi) {
      fi = load_mdebug(akix, msec, swap);
      if (!fi) return false;
      mips_elf_tdata(akix)->find_line_info = fi;
    }
    const char *file = nullptr, *func = nullptr;
    unsigned int line = 0;
    if (_kix_ecoff_locate_line(akix, section, offset, &fi->d, swap, &fi->i, &file, &func, &line)) {
      if (filename_ptr) *filename_ptr = file;
      if (functionname_ptr) *functionname_ptr = func;
      if (line_ptr) *line_ptr = line;
      return true;
    }
  }
  return _kix_elf_find_nearest_line(akix, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr);
}

kix_boolean _kix_mips_elf_find_inliner_info(kix *akix, const char **filename_ptr,
                                            const char **functionname_ptr, unsigned int *line_ptr) {
  return _kix_dwarf2_find_inliner_info(akix, filename_ptr, functionname_ptr, line_ptr,
                                       &elf_tdata(akix)->dwarf2_find_line_info);
}

// The ".mdebug" tables and the built-name buffer live on the heap; they go
// with the descriptor.
kix_boolean _kix_mips_elf_close_and_cleanup(kix *akix) {
  if (akix->format == kix_object && akix->tdata.any && elf_tdata(akix)->object_id == MIPS_ELF_DATA) {
    if (mips_elf_find_line *fi = mips_elf_tdata(akix)->find_line_info) {
      _kix_ecoff_free_debug_info(&fi->d);
      std::free(fi->i.find_buffer);
      fi->i.find_buffer = nullptr;
      mips_elf_tdata(akix)->find_line_info = nullptr;
    }
  }
  return _kix_elf_close_and_cleanup(akix);
}
