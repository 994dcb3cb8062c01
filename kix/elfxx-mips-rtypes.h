// Families of MIPS relocation types as the link sees them: which types
// load a GOT entry, which are calls, jumps, high or low halves, and which
// thread-local GOT kind a type asks for.  The input scan and the
// relocation of sections classify every relocation through these.
#ifndef ELFXX_MIPS_RTYPES_H
#define ELFXX_MIPS_RTYPES_H

#include <initializer_list>

#include "elf/mips.h"

namespace mips_rtypes {

// Written as a constexpr loop over a short list, so the families below can also be used in
// constant expressions. An empty list gives false.
constexpr bool any_of(unsigned int r_type, std::initializer_list<unsigned int> types) {
  for (unsigned int t : types)
    if (t == r_type) return true;
  return false;
}

constexpr bool hi16_p(unsigned int r) {
  return any_of(r, {R_MIPS_HI16, R_MIPS16_HI16, R_MICROMIPS_HI16});
}
// rel_page_addend uses this family to find the low halves that complete a GOT16 addend.
constexpr bool lo16_p(unsigned int r) {
  return any_of(r, {R_MIPS_LO16, R_MIPS16_LO16, R_MICROMIPS_LO16});
}
// Against a local symbol such a type leads to a page entry that a LO16 completes. Against a global
// symbol it may need an entry of its own. record_needs makes that choice.
constexpr bool got16_p(unsigned int r) {
  return any_of(r, {R_MIPS_GOT16, R_MIPS16_GOT16, R_MICROMIPS_GOT16});
}
constexpr bool call16_p(unsigned int r) {
  return any_of(r, {R_MIPS_CALL16, R_MIPS16_CALL16, R_MICROMIPS_CALL16});
}
constexpr bool call_hi16_p(unsigned int r) {
  return any_of(r, {R_MIPS_CALL_HI16, R_MICROMIPS_CALL_HI16});
}
constexpr bool call_lo16_p(unsigned int r) {
  return any_of(r, {R_MIPS_CALL_LO16, R_MICROMIPS_CALL_LO16});
}
constexpr bool got_disp_p(unsigned int r) {
  return any_of(r, {R_MIPS_GOT_DISP, R_MICROMIPS_GOT_DISP});
}
constexpr bool got_page_p(unsigned int r) {
  return any_of(r, {R_MIPS_GOT_PAGE, R_MICROMIPS_GOT_PAGE});
}
constexpr bool got_ofst_p(unsigned int r) {
  return any_of(r, {R_MIPS_GOT_OFST, R_MICROMIPS_GOT_OFST});
}
constexpr bool got_hi16_p(unsigned int r) {
  return any_of(r, {R_MIPS_GOT_HI16, R_MICROMIPS_GOT_HI16});
}
constexpr bool got_lo16_p(unsigned int r) {
  return any_of(r, {R_MIPS_GOT_LO16, R_MICROMIPS_GOT_LO16});
}
// These jumps encode part of an absolute address, so refuse_in_shared rejects them and scan_one
// may give their target a PLT record.
constexpr bool jal_p(unsigned int r) {
  return any_of(r, {R_MIPS_26, R_MIPS16_26, R_MICROMIPS_26_S1});
}
constexpr bool jalr_p(unsigned int r) {
  return any_of(r, {R_MIPS_JALR, R_MICROMIPS_JALR});
}
// R_MICROMIPS_GPREL7_S2 has a narrower, scaled field, so a caller must not assume 16 bits for the
// whole family.
constexpr bool gprel16_p(unsigned int r) {
  return any_of(r, {R_MIPS_GPREL16, R_MIPS16_GPREL, R_MICROMIPS_GPREL16, R_MICROMIPS_GPREL7_S2});
}
constexpr bool literal_p(unsigned int r) {
  return any_of(r, {R_MIPS_LITERAL, R_MICROMIPS_LITERAL});
}
constexpr bool micromips_branch_p(unsigned int r) {
  return any_of(r, {R_MICROMIPS_26_S1, R_MICROMIPS_PC7_S1, R_MICROMIPS_PC10_S1, R_MICROMIPS_PC16_S1});
}
constexpr bool mips16_call_p(unsigned int r) {
  return any_of(r, {R_MIPS16_26, R_MIPS16_CALL16});
}
// A half-open range: R_MICROMIPS_max itself is outside, so the test depends on the numbering in
// elf/mips.h staying contiguous.
constexpr bool micromips_p(unsigned int r) {
  return r >= R_MICROMIPS_min && r < R_MICROMIPS_max;
}
constexpr bool mips16_p(unsigned int r) {
  return r >= R_MIPS16_min && r < R_MIPS16_max;
}

constexpr bool tls_gd_p(unsigned int r) {
  return any_of(r, {R_MIPS_TLS_GD, R_MIPS16_TLS_GD, R_MICROMIPS_TLS_GD});
}
constexpr bool tls_ldm_p(unsigned int r) {
  return any_of(r, {R_MIPS_TLS_LDM, R_MIPS16_TLS_LDM, R_MICROMIPS_TLS_LDM});
}
constexpr bool tls_gottprel_p(unsigned int r) {
  return any_of(r, {R_MIPS_TLS_GOTTPREL, R_MIPS16_TLS_GOTTPREL, R_MICROMIPS_TLS_GOTTPREL});
}
// These ranges include both ends, unlike micromips_p and mips16_p. They also cover offset types
// that use no GOT entry, which is why got_p names the three GOT kinds instead of calling this.
constexpr bool tls_p(unsigned int r) {
  return (r >= R_MIPS_TLS_DTPMOD32 && r <= R_MIPS_TLS_TPREL_LO16) ||
         (r >= R_MIPS16_TLS_GD && r <= R_MIPS16_TLS_TPREL_LO16) ||
         (r >= R_MICROMIPS_TLS_GD && r <= R_MICROMIPS_TLS_TPREL_LO16);
}

// The relocations that load a GOT entry.
constexpr bool got_p(unsigned int r) {
  // got_ofst_p belongs here because classify creates the GOT for every type in this set, although
  // record_needs adds no entry for an offset alone.
  return got16_p(r) || call16_p(r) || got_disp_p(r) || got_page_p(r) || got_ofst_p(r) || got_hi16_p(r) ||
         got_lo16_p(r) || call_hi16_p(r) || call_lo16_p(r) || tls_gd_p(r) || tls_ldm_p(r) ||
         tls_gottprel_p(r);
}

// A high part whose value depends on where the code is placed.
constexpr bool high_part_p(unsigned int r) {
  // The GOT_HI16 and CALL_HI16 types stay out: they hold the high half of a GOT offset, not of an
  // address, so a shared object can keep them.
  return hi16_p(r) || any_of(r, {R_MIPS_HIGHER, R_MIPS_HIGHEST, R_MICROMIPS_HIGHER, R_MICROMIPS_HIGHEST});
}

}  // namespace mips_rtypes

#endif
