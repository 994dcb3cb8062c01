// Writing an ELF file: section contents at their laid-out offsets, and the
// whole object (relocations, tables, names and headers) when it is closed.
// Both lay the file out first if nothing has yet.
#include <cstdio>

#include "elf-kix.h"

kix_boolean _kix_elf_set_section_contents(kix *akix, asection *section, const void *location, file_ptr offset,
                                          kix_size_type count) {
  if (!akix->output_has_begun && !_kix_elf_compute_section_file_positions(akix, nullptr)) return false;
  if (count == 0) return true;
  const Elf_Internal_Shdr *hdr = &elf_section_data(section)->this_hdr;
  // The layout gives every section with contents a place in the file; one
  // without (a section made after the layout) cannot be written.
  if (hdr->sh_offset < 0 || hdr->kix_section != section) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (kix_seek(akix, hdr->sh_offset + offset, SEEK_SET) != 0) return false;
  return kix_bwrite(location, count, akix) == static_cast<file_ptr>(count);
}

void _kix_elf_assign_file_positions_for_relocs(kix *akix) {
  file_ptr off = elf_tdata(akix)->o->next_file_pos;
  for (unsigned int i = 1; i < elf_numsections(akix); i++) {
    Elf_Internal_Shdr *hdr = elf_elfsections(akix)[i];
    if ((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && hdr->sh_offset == -1)
      off = _kix_elf_assign_file_position_for_section(hdr, off, true);
  }
  elf_tdata(akix)->o->next_file_pos = off;
}

kix_boolean _kix_elf_write_object_contents(kix *akix) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (!akix->output_has_begun && !_kix_elf_compute_section_file_positions(akix, nullptr)) return false;

  kix_boolean failed = false;
  for (asection *sec = akix->sections; sec; sec = sec->next) bed->s->write_relocs(akix, sec, &failed);
  if (failed) return false;
  _kix_elf_assign_file_positions_for_relocs(akix);

  elf_obj_tdata *t = elf_tdata(akix);
  for (unsigned int i = 1; i < elf_numsections(akix); i++) {
    Elf_Internal_Shdr *hdr = elf_elfsections(akix)[i];
    if (bed->elf_backend_section_processing) bed->elf_backend_section_processing(akix, hdr);
    if (!hdr->contents) continue;
    if (kix_seek(akix, hdr->sh_offset, SEEK_SET) != 0 ||
        kix_bwrite(hdr->contents, hdr->sh_size, akix) != static_cast<file_ptr>(hdr->sh_size))
      return false;
  }

  if (elf_strtab_hash *names = t->o->strtab_ptr) {
    if (kix_seek(akix, t->shstrtab_hdr.sh_offset, SEEK_SET) != 0 || !_kix_elf_strtab_emit(akix, names))
      return false;
  }
  if (bed->elf_backend_final_write_processing) bed->elf_backend_final_write_processing(akix, t->o->linker);
  if (!bed->s->write_shdrs_and_ehdr(akix)) return false;
  if (t->o->build_id.after_write_object_contents) return t->o->build_id.after_write_object_contents(akix);
  return true;
}

kix_boolean _kix_elf_write_corefile_contents(kix *akix) {
  return _kix_elf_write_object_contents(akix);
}
