// The class-independent half of the ELF record code: checked, positioned
// reads of file data and the version records, whose layout is the same in
// both classes.
#include "elfcode.h"

#include <cstdint>
#include <limits>

// Guards file access by 64-bit offsets and converts version records field by field between file
// bytes and host structs. Callers position with the seek helper, then read, because the exact read
// starts wherever the stream stands. An offset above file_ptr's maximum is refused before the
// cast, which could not represent it. The swap pairs do no I/O: they take the byte order from the
// target's header order, so one setting governs a whole record.
kix_boolean _kix_elf_seek_to(kix *akix, std::uint64_t pos) {
  if (pos > static_cast<std::uint64_t>(std::numeric_limits<file_ptr>::max())) {
    kix_set_error(kix_error_file_truncated);
    return false;
  }
  return kix_seek(akix, static_cast<file_ptr>(pos), SEEK_SET) == 0;
}

// A short read counts as failure: 10 bytes obtained where 16 were wanted gives false, and buf must
// not then be taken as filled. No error code is set here beyond what kix_bread leaves.
kix_boolean _kix_elf_read_exact(kix *akix, void *buf, std::size_t size) {
  return kix_bread(buf, size, akix) == static_cast<file_ptr>(size);
}

kix_boolean _kix_elf_data_in_file(kix *akix, std::uint64_t offset, std::uint64_t size) {
  const file_ptr filesize = kix_get_size(akix);
  // A size the stream cannot tell is checked by the read itself.
  if (filesize <= 0) return true;
  const std::uint64_t limit = static_cast<std::uint64_t>(filesize);
  // Testing size first keeps limit - size from wrapping below zero, and offset + size is not
  // computed because that sum could overflow. With a limit of 100 and a size of 40, offset 60
  // passes and offset 61 fails.
  if (size > limit || offset > limit - size) {
    kix_set_error(kix_error_file_truncated);
    return false;
  }
  return true;
}

// The casts narrow the 64-bit result of elf_get to the host field. vd_aux and vd_next are byte
// distances from the start of this record, copied without a range check, so whoever walks the
// chain must bound them.
void _kix_elf_swap_verdef_in(kix *akix, const Elf_External_Verdef *src, Elf_Internal_Verdef *dst) {
  const bool big = elf_header_big(akix);
  dst->vd_version = static_cast<std::uint16_t>(elf_get(src->vd_version, big));
  dst->vd_flags = static_cast<std::uint16_t>(elf_get(src->vd_flags, big));
  dst->vd_ndx = static_cast<std::uint16_t>(elf_get(src->vd_ndx, big));
  dst->vd_cnt = static_cast<std::uint16_t>(elf_get(src->vd_cnt, big));
  dst->vd_hash = static_cast<std::uint32_t>(elf_get(src->vd_hash, big));
  dst->vd_aux = static_cast<std::uint32_t>(elf_get(src->vd_aux, big));
  dst->vd_next = static_cast<std::uint32_t>(elf_get(src->vd_next, big));
}

// elf_put takes each field's width from the destination array, so the external layout alone
// decides how many bytes are written.
void _kix_elf_swap_verdef_out(kix *akix, const Elf_Internal_Verdef *src, Elf_External_Verdef *dst) {
  const bool big = elf_header_big(akix);
  elf_put(dst->vd_version, src->vd_version, big);
  elf_put(dst->vd_flags, src->vd_flags, big);
  elf_put(dst->vd_ndx, src->vd_ndx, big);
  elf_put(dst->vd_cnt, src->vd_cnt, big);
  elf_put(dst->vd_hash, src->vd_hash, big);
  elf_put(dst->vd_aux, src->vd_aux, big);
  elf_put(dst->vd_next, src->vd_next, big);
}

// vda_name stays a string table offset; looking up the text is left to the caller.
void _kix_elf_swap_verdaux_in(kix *akix, const Elf_External_Verdaux *src, Elf_Internal_Verdaux *dst) {
  const bool big = elf_header_big(akix);
  dst->vda_name = static_cast<std::uint32_t>(elf_get(src->vda_name, big));
  dst->vda_next = static_cast<std::uint32_t>(elf_get(src->vda_next, big));
}

void _kix_elf_swap_verdaux_out(kix *akix, const Elf_Internal_Verdaux *src, Elf_External_Verdaux *dst) {
  const bool big = elf_header_big(akix);
  elf_put(dst->vda_name, src->vda_name, big);
  elf_put(dst->vda_next, src->vda_next, big);
}

// As with definitions, vn_aux and vn_next are relative to this record and arrive unchecked, and
// vn_cnt is only the file's claim of how many auxiliary entries follow.
void _kix_elf_swap_verneed_in(kix *akix, const Elf_External_Verneed *src, Elf_Internal_Verneed *dst) {
  const bool big = elf_header_big(akix);
  dst->vn_version = static_cast<std::uint16_t>(elf_get(src->vn_version, big));
  dst->vn_cnt = static_cast<std::uint16_t>(elf_get(src->vn_cnt, big));
  dst->vn_file = static_cast<std::uint32_t>(elf_get(src->vn_file, big));
  dst->vn_aux = static_cast<std::uint32_t>(elf_get(src->vn_aux, big));
  dst->vn_next = static_cast<std::uint32_t>(elf_get(src->vn_next, big));
}

void _kix_elf_swap_verneed_out(kix *akix, const Elf_Internal_Verneed *src, Elf_External_Verneed *dst) {
  const bool big = elf_header_big(akix);
  elf_put(dst->vn_version, src->vn_version, big);
  elf_put(dst->vn_cnt, src->vn_cnt, big);
  elf_put(dst->vn_file, src->vn_file, big);
  elf_put(dst->vn_aux, src->vn_aux, big);
  elf_put(dst->vn_next, src->vn_next, big);
}

// The fields are not in the same order as in a definition's auxiliary record, so the two record
// kinds cannot share a converter.
void _kix_elf_swap_vernaux_in(kix *akix, const Elf_External_Vernaux *src, Elf_Internal_Vernaux *dst) {
  const bool big = elf_header_big(akix);
  dst->vna_hash = static_cast<std::uint32_t>(elf_get(src->vna_hash, big));
  dst->vna_flags = static_cast<std::uint16_t>(elf_get(src->vna_flags, big));
  dst->vna_other = static_cast<std::uint16_t>(elf_get(src->vna_other, big));
  dst->vna_name = static_cast<std::uint32_t>(elf_get(src->vna_name, big));
  dst->vna_next = static_cast<std::uint32_t>(elf_get(src->vna_next, big));
}

void _kix_elf_swap_vernaux_out(kix *akix, const Elf_Internal_Vernaux *src, Elf_External_Vernaux *dst) {
  const bool big = elf_header_big(akix);
  elf_put(dst->vna_hash, src->vna_hash, big);
  elf_put(dst->vna_flags, src->vna_flags, big);
  elf_put(dst->vna_other, src->vna_other, big);
  elf_put(dst->vna_name, src->vna_name, big);
  elf_put(dst->vna_next, src->vna_next, big);
}

// The 16 bits are kept whole: 0x8002 arrives with its top bit, the hidden mark, still set, so it
// must be masked off before the value serves as a version index.
void _kix_elf_swap_versym_in(kix *akix, const Elf_External_Versym *src, Elf_Internal_Versym *dst) {
  dst->vs_vers = static_cast<std::uint16_t>(elf_get(src->vs_vers, elf_header_big(akix)));
}

void _kix_elf_swap_versym_out(kix *akix, const Elf_Internal_Versym *src, Elf_External_Versym *dst) {
  elf_put(dst->vs_vers, src->vs_vers, elf_header_big(akix));
}
