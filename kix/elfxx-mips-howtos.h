// The rows of the MIPS relocation descriptions as the 32-bit REL tables
// hold them.  The 32-bit back end uses them as they are; the 64-bit back end
// derives its REL and RELA twins from them, so that what differs between
// the classes is written down once, as a rule.
#ifndef ELFXX_MIPS_HOWTOS_H
#define ELFXX_MIPS_HOWTOS_H

#include <initializer_list>
#include <iterator>
#include <span>

#include "elfxx-mips.h"

namespace mips_howtos {

// Builds constant tables saying how each MIPS, MIPS16 and microMIPS relocation number patches its
// field, and maps from generic relocation codes to rows of those tables. Position carries meaning:
// a row's index is its type less the table's base, so a number without a kind still takes an empty
// row to keep the later ones in place. A code search turns the code into an index through the
// maps, then picks that row from spans the caller supplies. Those spans are writable, so the
// constant tables cannot be passed directly; a back end hands in rows of its own.
constexpr kix_vma all_ones = ~static_cast<kix_vma>(0);

// For fields that hold only part of a value by design, where lost bits are no error: the low half
// of 0x12345678 is 0x5678, and the rest belongs to a HI16 relocation.
constexpr complain_overflow dont = complain_overflow_dont;
// Suits the shift amounts, which are not signed numbers: a 5-bit field holds 0 to 31, while a
// signed check would turn down everything from 16 up.
constexpr complain_overflow bitfield = complain_overflow_bitfield;
// For offsets that the instruction sign-extends: a 16-bit field takes -0x8000 to 0x7fff, counted
// after the right shift.
constexpr complain_overflow sign = complain_overflow_signed;

// One row: every pc-relative kind of these tables also subtracts the
// place's offset.
constexpr reloc_howto_type row(unsigned int type, const char *name, int size, unsigned int bitsize,
                               unsigned int rightshift, complain_overflow ov, mips_special_function fn,
                               bool inplace, kix_vma src, kix_vma dst, bool pcrel = false,
                               unsigned int bitpos = 0) {
  // The initializers must stay in the order in which reloc_howto_type declares its members, or
  // this does not compile. The size argument is a code and not a byte count: 32-bit kinds pass 2
  // and 64-bit kinds pass 4. Masks are given in place, so they must agree with bitpos:
  // R_MIPS_SHIFT5 has 5 bits at position 6, hence 0x1f << 6 = 0x7c0. R_MIPS_SHIFT6 adds a sixth
  // bit apart from the others, at bit 2, hence 0x7c4.
  return reloc_howto_type{.type = type,
                          .rightshift = rightshift,
                          .size = size,
                          .bitsize = bitsize,
                          .pc_relative = pcrel,
                          .bitpos = bitpos,
                          .complain_on_overflow = ov,
                          .special_function = fn,
                          .name = name,
                          .partial_inplace = inplace,
                          .src_mask = src,
                          .dst_mask = dst,
                          .pcrel_offset = pcrel};
}

// A number the table keeps no kind for: no name, no function, no field.
constexpr reloc_howto_type empty(unsigned int type) {
  // The type number is kept even here, so a row can still be matched to its index; the null name
  // is what makes a name search pass over it.
  return row(type, nullptr, 0, 0, 0, dont, nullptr, false, 0, 0);
}

// The default handler of these rows. It is a real function, unlike the null pointer that the empty
// rows and R_MIPS_GNU_VTINHERIT carry.
constexpr mips_special_function generic = _kix_mips_elf_generic_reloc;
// The high half cannot be settled alone in REL form, since the low half is sign-extended when
// added: 0x12348000 needs 0x1235 above, because its low half counts as -0x8000. All three HI16
// kinds share this handler.
constexpr mips_special_function hi16 = _kix_mips_elf_hi16_reloc;
// Handler of the three LO16 kinds, the other half of the HI16 pair; change one only together with
// the other.
constexpr mips_special_function lo16 = _kix_mips_elf_lo16_reloc;
// Serves the literal kinds as well as the plain gp-relative ones, and also the 7-bit
// R_MICROMIPS_GPREL7_S2, so it must not be taken to imply a 16-bit field.
constexpr mips_special_function gprel16 = _kix_mips_elf32_gprel16_reloc;
// Used by the GOT16 rows of all three tables, while the CALL16 rows take the generic handler.
constexpr mips_special_function got16 = _kix_mips_elf_got16_reloc;
constexpr mips_special_function gprel32 = mips_elf_gprel32_reloc;
// Only R_MIPS_64 uses this one; the two SUB kinds are 64 bits wide too but stay with the generic
// handler.
constexpr mips_special_function bits64 = mips32_64bit_reloc;
// The MIPS16 gp-relative row needs this in place of gprel16, which the standard and microMIPS rows
// share.
constexpr mips_special_function m16_gprel = mips16_gprel_reloc;

// Most in-place rows give the same mask as source and destination, because a REL addend sits in
// the very bits that the result replaces.
constexpr kix_vma m16 = 0xffff;
// R_MIPS_GLOB_DAT pairs this as destination with a source mask of 0: the whole word is written,
// but no addend is taken from it.
constexpr kix_vma m32 = 0xffffffff;

// Types 0-51, index = type.
constexpr reloc_howto_type main_rows[R_MIPS_max] = {
    row(0, "R_MIPS_NONE", 0, 0, 0, dont, generic, false, 0, 0),
    row(1, "R_MIPS_16", 2, 16, 0, sign, generic, true, m16, m16),
    row(2, "R_MIPS_32", 2, 32, 0, dont, generic, true, m32, m32),
    row(3, "R_MIPS_REL32", 2, 32, 0, dont, generic, true, m32, m32),
    row(4, "R_MIPS_26", 2, 26, 2, dont, generic, true, 0x3ffffff, 0x3ffffff),
    row(5, "R_MIPS_HI16", 2, 16, 16, dont, hi16, true, m16, m16),
    row(6, "R_MIPS_LO16", 2, 16, 0, dont, lo16, true, m16, m16),
    row(7, "R_MIPS_GPREL16", 2, 16, 0, sign, gprel16, true, m16, m16),
    row(8, "R_MIPS_LITERAL", 2, 16, 0, sign, gprel16, true, m16, m16),
    row(9, "R_MIPS_GOT16", 2, 16, 0, sign, got16, true, m16, m16),
    row(10, "R_MIPS_PC16", 2, 16, 2, sign, generic, true, m16, m16, true),
    row(11, "R_MIPS_CALL16", 2, 16, 0, sign, generic, true, m16, m16),
    row(12, "R_MIPS_GPREL32", 2, 32, 0, dont, gprel32, true, m32, m32),
    empty(13),
    empty(14),
    empty(15),
    row(16, "R_MIPS_SHIFT5", 2, 5, 0, bitfield, generic, true, 0x7c0, 0x7c0, false, 6),
    row(17, "R_MIPS_SHIFT6", 2, 6, 0, bitfield, generic, true, 0x7c4, 0x7c4, false, 6),
    row(18, "R_MIPS_64", 4, 64, 0, dont, bits64, true, all_ones, all_ones),
    row(19, "R_MIPS_GOT_DISP", 2, 16, 0, sign, generic, true, m16, m16),
    row(20, "R_MIPS_GOT_PAGE", 2, 16, 0, sign, generic, true, m16, m16),
    row(21, "R_MIPS_GOT_OFST", 2, 16, 0, sign, generic, true, m16, m16),
    row(22, "R_MIPS_GOT_HI16", 2, 16, 0, dont, generic, true, m16, m16),
    row(23, "R_MIPS_GOT_LO16", 2, 16, 0, dont, generic, true, m16, m16),
    row(24, "R_MIPS_SUB", 4, 64, 0, dont, generic, true, all_ones, all_ones),
    empty(25),
    empty(26),
    empty(27),
    row(28, "R_MIPS_HIGHER", 2, 16, 0, dont, generic, true, m16, m16),
    row(29, "R_MIPS_HIGHEST", 2, 16, 0, dont, generic, true, m16, m16),
    row(30, "R_MIPS_CALL_HI16", 2, 16, 0, dont, generic, true, m16, m16),
    row(31, "R_MIPS_CALL_LO16", 2, 16, 0, dont, generic, true, m16, m16),
    row(32, "R_MIPS_SCN_DISP", 2, 32, 0, dont, generic, true, m32, m32),
    empty(33),
    empty(34),
    empty(35),
    empty(36),
    row(37, "R_MIPS_JALR", 2, 32, 0, dont, generic, false, 0, 0),
    row(38, "R_MIPS_TLS_DTPMOD32", 2, 32, 0, dont, generic, true, m32, m32),
    row(39, "R_MIPS_TLS_DTPREL32", 2, 32, 0, dont, generic, true, m32, m32),
    empty(40),
    empty(41),
    row(42, "R_MIPS_TLS_GD", 2, 16, 0, sign, generic, true, m16, m16),
    row(43, "R_MIPS_TLS_LDM", 2, 16, 0, sign, generic, true, m16, m16),
    row(44, "R_MIPS_TLS_DTPREL_HI16", 2, 16, 0, sign, generic, true, m16, m16),
    row(45, "R_MIPS_TLS_DTPREL_LO16", 2, 16, 0, sign, generic, true, m16, m16),
    row(46, "R_MIPS_TLS_GOTTPREL", 2, 16, 0, sign, generic, true, m16, m16),
    row(47, "R_MIPS_TLS_TPREL32", 2, 32, 0, dont, generic, true, m32, m32),
    empty(48),
    row(49, "R_MIPS_TLS_TPREL_HI16", 2, 16, 0, sign, generic, true, m16, m16),
    row(50, "R_MIPS_TLS_TPREL_LO16", 2, 16, 0, sign, generic, true, m16, m16),
    row(51, "R_MIPS_GLOB_DAT", 2, 32, 0, dont, generic, false, 0, m32),
};

// Types 100-112, index = type - 100.
constexpr reloc_howto_type mips16_rows[R_MIPS16_max - R_MIPS16_min] = {
    row(100, "R_MIPS16_26", 2, 26, 2, dont, generic, true, 0x3ffffff, 0x3ffffff),
    row(101, "R_MIPS16_GPREL", 2, 16, 0, sign, m16_gprel, true, m16, m16),
    row(102, "R_MIPS16_GOT16", 2, 16, 0, dont, got16, true, m16, m16),
    row(103, "R_MIPS16_CALL16", 2, 16, 0, dont, generic, true, m16, m16),
    row(104, "R_MIPS16_HI16", 2, 16, 16, dont, hi16, true, m16, m16),
    row(105, "R_MIPS16_LO16", 2, 16, 0, dont, lo16, true, m16, m16),
    row(106, "R_MIPS16_TLS_GD", 2, 16, 0, sign, generic, true, m16, m16),
    row(107, "R_MIPS16_TLS_LDM", 2, 16, 0, sign, generic, true, m16, m16),
    row(108, "R_MIPS16_TLS_DTPREL_HI16", 2, 16, 0, sign, generic, true, m16, m16),
    row(109, "R_MIPS16_TLS_DTPREL_LO16", 2, 16, 0, sign, generic, true, m16, m16),
    row(110, "R_MIPS16_TLS_GOTTPREL", 2, 16, 0, sign, generic, true, m16, m16),
    row(111, "R_MIPS16_TLS_TPREL_HI16", 2, 16, 0, sign, generic, true, m16, m16),
    row(112, "R_MIPS16_TLS_TPREL_LO16", 2, 16, 0, sign, generic, true, m16, m16),
};

// Types 130-173, index = type - 130.
constexpr reloc_howto_type micromips_rows[R_MICROMIPS_max - R_MICROMIPS_min] = {
    empty(130),
    empty(131),
    empty(132),
    row(133, "R_MICROMIPS_26_S1", 2, 26, 1, dont, generic, true, 0x3ffffff, 0x3ffffff),
    row(134, "R_MICROMIPS_HI16", 2, 16, 16, dont, hi16, true, m16, m16),
    row(135, "R_MICROMIPS_LO16", 2, 16, 0, dont, lo16, true, m16, m16),
    row(136, "R_MICROMIPS_GPREL16", 2, 16, 0, sign, gprel16, true, m16, m16),
    row(137, "R_MICROMIPS_LITERAL", 2, 16, 0, sign, gprel16, true, m16, m16),
    row(138, "R_MICROMIPS_GOT16", 2, 16, 0, sign, got16, true, m16, m16),
    row(139, "R_MICROMIPS_PC7_S1", 1, 7, 1, sign, generic, true, 0x7f, 0x7f, true),
    row(140, "R_MICROMIPS_PC10_S1", 1, 10, 1, sign, generic, true, 0x3ff, 0x3ff, true),
    row(141, "R_MICROMIPS_PC16_S1", 2, 16, 1, sign, generic, true, m16, m16, true),
    row(142, "R_MICROMIPS_CALL16", 2, 16, 0, sign, generic, true, m16, m16),
    empty(143),
    empty(144),
    row(145, "R_MICROMIPS_GOT_DISP", 2, 16, 0, sign, generic, true, m16, m16),
    row(146, "R_MICROMIPS_GOT_PAGE", 2, 16, 0, sign, generic, true, m16, m16),
    row(147, "R_MICROMIPS_GOT_OFST", 2, 16, 0, sign, generic, true, m16, m16),
    row(148, "R_MICROMIPS_GOT_HI16", 2, 16, 0, dont, generic, true, m16, m16),
    row(149, "R_MICROMIPS_GOT_LO16", 2, 16, 0, dont, generic, true, m16, m16),
    row(150, "R_MICROMIPS_SUB", 4, 64, 0, dont, generic, true, all_ones, all_ones),
    row(151, "R_MICROMIPS_HIGHER", 2, 16, 0, dont, generic, true, m16, m16),
    row(152, "R_MICROMIPS_HIGHEST", 2, 16, 0, dont, generic, true, m16, m16),
    row(153, "R_MICROMIPS_CALL_HI16", 2, 16, 0, dont, generic, true, m16, m16),
    row(154, "R_MICROMIPS_CALL_LO16", 2, 16, 0, dont, generic, true, m16, m16),
    row(155, "R_MICROMIPS_SCN_DISP", 2, 32, 0, dont, generic, true, m32, m32),
    row(156, "R_MICROMIPS_JALR", 2, 32, 0, dont, generic, false, 0, 0),
    row(157, "R_MICROMIPS_HI0_LO16", 2, 16, 0, dont, generic, true, m16, m16),
    empty(158),
    empty(159),
    empty(160),
    empty(161),
    row(162, "R_MICROMIPS_TLS_GD", 2, 16, 0, sign, generic, true, m16, m16),
    row(163, "R_MICROMIPS_TLS_LDM", 2, 16, 0, sign, generic, true, m16, m16),
    row(164, "R_MICROMIPS_TLS_DTPREL_HI16", 2, 16, 0, sign, generic, true, m16, m16),
    row(165, "R_MICROMIPS_TLS_DTPREL_LO16", 2, 16, 0, sign, generic, true, m16, m16),
    row(166, "R_MICROMIPS_TLS_GOTTPREL", 2, 16, 0, sign, generic, true, m16, m16),
    empty(167),
    empty(168),
    row(169, "R_MICROMIPS_TLS_TPREL_HI16", 2, 16, 0, sign, generic, true, m16, m16),
    row(170, "R_MICROMIPS_TLS_TPREL_LO16", 2, 16, 0, sign, generic, true, m16, m16),
    empty(171),
    row(172, "R_MICROMIPS_GPREL7_S2", 1, 7, 2, sign, gprel16, true, 0x7f, 0x7f),
    row(173, "R_MICROMIPS_PC23_S2", 2, 23, 2, sign, generic, true, 0x7fffff, 0x7fffff, true),
};

// The single descriptions; each back end keeps its own copy.
constexpr reloc_howto_type copy_row = row(126, "R_MIPS_COPY", 0, 0, 0, bitfield, generic, false, 0, 0);
// Both masks are 0 despite the 32-bit size, so the description selects no bits to read or write.
constexpr reloc_howto_type jump_slot_row =
    row(127, "R_MIPS_JUMP_SLOT", 2, 32, 0, bitfield, generic, false, 0, 0);
// The final true sets pc_relative and pcrel_offset together; apart from that and the handler's
// name and number, it is a plain signed 32-bit field.
constexpr reloc_howto_type pcrel32_row =
    row(248, "R_MIPS_PC32", 2, 32, 0, sign, generic, true, m32, m32, true);
constexpr reloc_howto_type eh_row = row(249, "R_MIPS_EH", 2, 32, 0, sign, generic, true, m32, m32);
// Same field as R_MIPS_PC16 under another number and name. With the shift of 2, the signed 16 bits
// reach byte offsets from -0x20000 to 0x1fffc.
constexpr reloc_howto_type rel16_s2_row =
    row(250, "R_MIPS_GNU_REL16_S2", 2, 16, 2, sign, generic, true, m16, m16, true);
// Patches nothing: zero bits, zero masks and no handler. It marks vtable inheritance for the
// linker's section garbage collection.
constexpr reloc_howto_type vtinherit_row =
    row(253, "R_MIPS_GNU_VTINHERIT", 2, 0, 0, dont, nullptr, false, 0, 0);
// Also leaves the section contents alone through its zero masks, but unlike R_MIPS_GNU_VTINHERIT
// it names a handler.
constexpr reloc_howto_type vtentry_row =
    row(254, "R_MIPS_GNU_VTENTRY", 2, 0, 0, dont, _kix_elf_rel_vtable_reloc_fn, false, 0, 0);

// A description for every number 0-255, all empty: what a lookup answers
// for a number no table holds, so that nothing ever comes from outside the
// tables.
struct empty_rows {
  // Indexed by the type itself with no base subtracted, so any number that fits in 8 bits is a
  // valid index.
  reloc_howto_type rows[256];
};
// The array travels inside a structure because a function cannot return a bare array; being
// constexpr, it can fill a constant at compile time.
constexpr empty_rows make_empty_rows() {
  empty_rows e{};
  // Each row gets its own number, so whoever receives rows[40] still reads type 40 from it.
  for (unsigned int i = 0; i < 256; i++) e.rows[i] = empty(i);
  return e;
}

// A relocation code and the row it stands for (a MIPS type, or an index
// into the MIPS16 or microMIPS table).
struct elf_reloc_map {
  // The search key. Lookup takes the first match, so a code listed twice in one map would reach
  // only its earlier row.
  kix_reloc_code_real_type kix_val;
  // Which table this indexes depends on the map that holds it: 5 is R_MIPS_HI16 in the main rows,
  // R_MIPS16_LO16 in the MIPS16 rows and R_MICROMIPS_LO16 less 130 in the microMIPS rows.
  unsigned int elf_val;
};

// Values are types less 100: KIX_RELOC_MIPS16_TLS_GD gives 6, the row of type 106. A row inserted
// into the MIPS16 table would shift these.
constexpr elf_reloc_map mips16_reloc_map[] = {
    {KIX_RELOC_MIPS16_JMP, 0},
    {KIX_RELOC_MIPS16_GPREL, 1},
    {KIX_RELOC_MIPS16_GOT16, 2},
    {KIX_RELOC_MIPS16_CALL16, 3},
    {KIX_RELOC_MIPS16_HI16_S, 4},
    {KIX_RELOC_MIPS16_LO16, 5},
    {KIX_RELOC_MIPS16_TLS_GD, 6},
    {KIX_RELOC_MIPS16_TLS_LDM, 7},
    {KIX_RELOC_MIPS16_TLS_DTPREL_HI16, 8},
    {KIX_RELOC_MIPS16_TLS_DTPREL_LO16, 9},
    {KIX_RELOC_MIPS16_TLS_GOTTPREL, 10},
    {KIX_RELOC_MIPS16_TLS_TPREL_HI16, 11},
    {KIX_RELOC_MIPS16_TLS_TPREL_LO16, 12},
};

// The 64-bit map is the first 22 rows of this one.
constexpr elf_reloc_map micromips_reloc_map[] = {
    {KIX_RELOC_MICROMIPS_JMP, 3},
    {KIX_RELOC_MICROMIPS_HI16_S, 4},
    {KIX_RELOC_MICROMIPS_LO16, 5},
    {KIX_RELOC_MICROMIPS_GPREL16, 6},
    {KIX_RELOC_MICROMIPS_LITERAL, 7},
    {KIX_RELOC_MICROMIPS_GOT16, 8},
    {KIX_RELOC_MICROMIPS_7_PCREL_S1, 9},
    {KIX_RELOC_MICROMIPS_10_PCREL_S1, 10},
    {KIX_RELOC_MICROMIPS_16_PCREL_S1, 11},
    {KIX_RELOC_MICROMIPS_CALL16, 12},
    {KIX_RELOC_MICROMIPS_GOT_DISP, 15},
    {KIX_RELOC_MICROMIPS_GOT_PAGE, 16},
    {KIX_RELOC_MICROMIPS_GOT_OFST, 17},
    {KIX_RELOC_MICROMIPS_GOT_HI16, 18},
    {KIX_RELOC_MICROMIPS_GOT_LO16, 19},
    {KIX_RELOC_MICROMIPS_SUB, 20},
    {KIX_RELOC_MICROMIPS_HIGHER, 21},
    {KIX_RELOC_MICROMIPS_HIGHEST, 22},
    {KIX_RELOC_MICROMIPS_CALL_HI16, 23},
    {KIX_RELOC_MICROMIPS_CALL_LO16, 24},
    {KIX_RELOC_MICROMIPS_SCN_DISP, 25},
    {KIX_RELOC_MICROMIPS_JALR, 26},
    {KIX_RELOC_MICROMIPS_TLS_GD, 32},
    {KIX_RELOC_MICROMIPS_TLS_LDM, 33},
    {KIX_RELOC_MICROMIPS_TLS_DTPREL_HI16, 34},
    {KIX_RELOC_MICROMIPS_TLS_DTPREL_LO16, 35},
    {KIX_RELOC_MICROMIPS_TLS_GOTTPREL, 36},
    {KIX_RELOC_MICROMIPS_TLS_TPREL_HI16, 39},
    {KIX_RELOC_MICROMIPS_TLS_TPREL_LO16, 40},
};
// Counts map entries, not table rows: the 22nd entry is JALR, whose row index is 26. The cut
// therefore drops exactly the TLS entries, and a new entry placed before them must raise this
// number.
constexpr std::size_t micromips64_map_rows = 22;

// The TLS codes in the order both main maps list them, with their types.
constexpr elf_reloc_map tls_reloc_map[] = {
    {KIX_RELOC_MIPS_TLS_DTPMOD32, 38},    {KIX_RELOC_MIPS_TLS_DTPREL32, 39},
    {KIX_RELOC_MIPS_TLS_DTPMOD64, 40},    {KIX_RELOC_MIPS_TLS_DTPREL64, 41},
    {KIX_RELOC_MIPS_TLS_GD, 42},          {KIX_RELOC_MIPS_TLS_LDM, 43},
    {KIX_RELOC_MIPS_TLS_DTPREL_HI16, 44}, {KIX_RELOC_MIPS_TLS_DTPREL_LO16, 45},
    {KIX_RELOC_MIPS_TLS_GOTTPREL, 46},    {KIX_RELOC_MIPS_TLS_TPREL32, 47},
    {KIX_RELOC_MIPS_TLS_TPREL64, 48},     {KIX_RELOC_MIPS_TLS_TPREL_HI16, 49},
    {KIX_RELOC_MIPS_TLS_TPREL_LO16, 50},
};

// The row a map gives for CODE, or -1.
template <std::size_t N>
int map_lookup(const elf_reloc_map (&map)[N], kix_reloc_code_real_type code, std::size_t rows = N) {
  // The second bound keeps a too large row count within the array; a count of 0 finds nothing.
  for (std::size_t i = 0; i < rows && i < N; i++)
    if (map[i].kix_val == code) return static_cast<int>(map[i].elf_val);
  // Row 0 is a valid answer, as for KIX_RELOC_MIPS16_JMP, so a miss has to be negative.
  return -1;
}

// The description CODE names through the maps: a row of MAIN (by MAIN_MAP,
// then by the TLS codes), of MIPS16, or of MICROMIPS (by the first
// MICROMIPS_MAP_ROWS rows of its map); none when no map holds the code.
template <std::size_t N>
reloc_howto_type *code_lookup(const elf_reloc_map (&main_map)[N], kix_reloc_code_real_type code,
                              std::span<reloc_howto_type> main, std::span<reloc_howto_type> mips16,
                              std::span<reloc_howto_type> micromips,
                              std::size_t micromips_map_rows = std::size(micromips_reloc_map)) {
  // The caller's own map goes first, so it can override a TLS code from the shared map.
  int i = map_lookup(main_map, code);
  if (i < 0) i = map_lookup(tls_reloc_map, code);
  // The index is not checked against the span. The TLS map alone reaches 50, so main needs at
  // least 51 rows. A hit may also land on an empty row: KIX_RELOC_MIPS_TLS_DTPMOD64 gives 40,
  // which main_rows leaves empty.
  if (i >= 0) return &main[static_cast<std::size_t>(i)];
  i = map_lookup(mips16_reloc_map, code);
  // The map's values run from 0 to 12, so this span must hold all 13 MIPS16 rows.
  if (i >= 0) return &mips16[static_cast<std::size_t>(i)];
  // With micromips64_map_rows passed here, the microMIPS TLS codes are not seen and end in the
  // null return; with the default, indexes go up to 40.
  i = map_lookup(micromips_reloc_map, code, micromips_map_rows);
  if (i >= 0) return &micromips[static_cast<std::size_t>(i)];
  // Null means that no map knows the code, which differs from a pointer to an empty row.
  return nullptr;
}

// Case-insensitive search for NAME in TABLES in turn, then in the single
// descriptions SINGLES; rows without a name are skipped.
reloc_howto_type *name_lookup(std::initializer_list<std::span<reloc_howto_type>> tables,
                              std::initializer_list<reloc_howto_type *> singles, const char *name);

}  // namespace mips_howtos

#endif
