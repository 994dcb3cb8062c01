// Definitions that keep the library linkable while parts of linking are
// sections) and the VxWorks hooks answer "nothing to edit"; every other
// one fails loudly instead of going on with a wrong answer.
#include "elf-link.h"
#include "elfxx-mips-link.h"

// Call-frame tables: parsing, editing and the lookup table.
void _kix_elf_begin_eh_frame_parsing(kix_link_info *) {}
void _kix_elf_parse_eh_frame(kix *, kix_link_info *, asection *, elf_reloc_cookie *) {}
void _kix_elf_end_eh_frame_parsing(kix_link_info *) {}
kix_boolean _kix_elf_gc_mark_fdes(kix_link_info *, asection *, asection *, elf_gc_mark_hook_fn,
                                  elf_reloc_cookie *) {
  return true;
}
kix_boolean _kix_elf_discard_section_eh_frame(kix *, kix_link_info *, asection *, elf_reloc_deleted_fn,
                                              elf_reloc_cookie *) {
  return false;
}
kix_boolean _kix_elf_discard_section_eh_frame_hdr(kix *, kix_link_info *) {
  return false;
}
kix_boolean _kix_elf_eh_frame_present(kix_link_info *) {
  return false;
}
kix_boolean _kix_elf_maybe_strip_eh_frame_hdr(kix_link_info *) {
  return true;
}
kix_vma _kix_elf_eh_frame_section_offset(kix *, kix_link_info *, asection *, kix_vma offset) {
  return offset;
}
kix_boolean _kix_elf_write_section_eh_frame(kix *, kix_link_info *, asection *, kix_byte *) {
  return true;
}
kix_boolean _kix_elf_write_section_eh_frame_hdr(kix *, kix_link_info *) {
  return true;
}
unsigned int _kix_elf_eh_frame_address_size(kix *akix, asection *) {
  return elf_elfheader(akix)->e_ident[EI_CLASS] == ELFCLASS64 ? 8 : 4;
}
kix_boolean _kix_elf_can_make_relative(kix *, kix_link_info *, asection *) {
  return true;
}
int _kix_elf_encode_eh_address(kix *, kix_link_info *, asection *osec, kix_vma offset, asection *loc_sec,
                               kix_vma loc_offset, kix_vma *encoded) {
  *encoded = osec->vma + offset - (loc_sec->output_section->vma + loc_sec->output_offset + loc_offset);
  return 0x1b;
}
