// Conversion of the ECOFF debug records between their raw forms in
// ".mdebug" and the host records, for the 32- and 64-bit MIPS variants,
// and the reading of a ".mdebug" section.
//
// Each record is described once per variant by a table of (member, place,
// width, signedness); both directions walk the same table, so a reader and
// its writer cannot disagree.  The packed groups of narrow fields ("bit
// areas") go through pack/unpack helpers: their fields run from the most
// significant bit downward in big-endian files and from bit 0 upward in
// little-endian ones.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ecoff-kix.h"
#include "elf-kix.h"
#include "libkix.h"

namespace {

bool big_file(kix *akix) {
  return akix->xvec->header_byteorder == KIX_ENDIAN_BIG;
}

// One entry of a layout table. OFF and WIDTH count bytes in the raw record, and values travel as
// int64_t between the raw bytes and the host member, whatever the member's own type is.
template <class R>
struct field {
  unsigned off, width;
  bool is_signed;
  int64_t (*get)(const R &);
  void (*set)(R &, int64_t);
};

#define FLD(R, m, off, w, s)                                                    \
  field<R> {                                                                    \
    off, w, s, [](const R &r) -> int64_t { return static_cast<int64_t>(r.m); }, \
        [](R &r, int64_t v) { r.m = static_cast<decltype(r.m)>(v); }            \
  }

// Flipping the sign bit and then subtracting it carries the sign into the upper bits: for 2 bytes,
// 0xfff0 becomes 0x7ff0, and less 0x8000 that is -16. Eight bytes need no extension.
int64_t sign_extend(uint64_t v, unsigned bytes) {
  if (bytes >= 8) return static_cast<int64_t>(v);
  const uint64_t top = uint64_t{1} << (bytes * 8 - 1);
  return static_cast<int64_t>((v ^ top) - top);
}

// Only the members named in TAB are set. Callers clear the record first where it has members that
// come from a bit area or that the variant lacks.
template <class R, std::size_t N>
void read_fields(const unsigned char *ext, bool big, const field<R> (&tab)[N], R *in) {
  for (const field<R> &f : tab) {
    const uint64_t v = kix_get_bits(ext + f.off, static_cast<int>(8 * f.width), big);
    f.set(*in, f.is_signed ? sign_extend(v, f.width) : static_cast<int64_t>(v));
  }
}

// Signedness plays no part in this direction: a negative value goes out as its two's complement
// pattern, cut to the field's width.
template <class R, std::size_t N>
void write_fields(unsigned char *ext, bool big, const field<R> (&tab)[N], const R *in) {
  for (const field<R> &f : tab)
    kix_put_bits(static_cast<uint64_t>(f.get(*in)), ext + f.off, static_cast<int>(8 * f.width), big);
}

// Splits WORD (NBITS wide) into fields of the given widths.
void unpack(uint64_t word, unsigned nbits, bool big, std::initializer_list<unsigned> widths, uint32_t *out) {
  // In big-endian order POS starts at the top and drops before each field; in little-endian order
  // it starts at 0 and rises after each. The 8-bit word 0x1d with widths 5, 1, 1, 1 gives 3, 1, 0,
  // 1 in the first case and 29, 0, 0, 0 in the second. OUT needs room for one value per width, and
  // the widths must not add up to more than NBITS.
  unsigned pos = big ? nbits : 0;
  for (unsigned w : widths) {
    if (big) pos -= w;
    *out++ = static_cast<uint32_t>((word >> pos) & ((uint64_t{1} << w) - 1));
    if (!big) pos += w;
  }
}

// The inverse of unpack. Each value is masked to its width, so one that is too large loses its
// upper bits instead of spilling into a neighbour; bits that no width covers come out 0. A lone
// 2-bit value of 2 in 8 bits becomes 0x80 big-endian and 0x02 little-endian.
uint64_t pack(unsigned nbits, bool big, std::initializer_list<unsigned> widths, const uint32_t *in) {
  uint64_t word = 0;
  unsigned pos = big ? nbits : 0;
  for (unsigned w : widths) {
    if (big) pos -= w;
    word |= (static_cast<uint64_t>(*in++) & ((uint64_t{1} << w) - 1)) << pos;
    if (!big) pos += w;
  }
  return word;
}

// ---------------------------------------------------------------------------
// Record layouts.  Bits selects the variant (32 or 64).

const field<HDRR> hdr32[] = {
    FLD(HDRR, magic, 0, 2, true),          FLD(HDRR, vstamp, 2, 2, true),
    FLD(HDRR, ilineMax, 4, 4, false),      FLD(HDRR, cbLine, 8, 4, true),
    FLD(HDRR, cbLineOffset, 12, 4, true),  FLD(HDRR, idnMax, 16, 4, false),
    FLD(HDRR, cbDnOffset, 20, 4, true),    FLD(HDRR, ipdMax, 24, 4, false),
    FLD(HDRR, cbPdOffset, 28, 4, true),    FLD(HDRR, isymMax, 32, 4, false),
    FLD(HDRR, cbSymOffset, 36, 4, true),   FLD(HDRR, ioptMax, 40, 4, false),
    FLD(HDRR, cbOptOffset, 44, 4, true),   FLD(HDRR, iauxMax, 48, 4, false),
    FLD(HDRR, cbAuxOffset, 52, 4, true),   FLD(HDRR, issMax, 56, 4, false),
    FLD(HDRR, cbSsOffset, 60, 4, true),    FLD(HDRR, issExtMax, 64, 4, false),
    FLD(HDRR, cbSsExtOffset, 68, 4, true), FLD(HDRR, ifdMax, 72, 4, false),
    FLD(HDRR, cbFdOffset, 76, 4, true),    FLD(HDRR, crfd, 80, 4, false),
    FLD(HDRR, cbRfdOffset, 84, 4, true),   FLD(HDRR, iextMax, 88, 4, false),
    FLD(HDRR, cbExtOffset, 92, 4, true),
};
// Here the 4-byte counts come first and the 8-byte sizes and offsets follow from byte 48, where
// the 32-bit form mixes them. The last field ends at 136 + 8 = 144, the header size given to
// make_swap<64>.
const field<HDRR> hdr64[] = {
    FLD(HDRR, magic, 0, 2, true),         FLD(HDRR, vstamp, 2, 2, true),
    FLD(HDRR, ilineMax, 4, 4, false),     FLD(HDRR, idnMax, 8, 4, false),
    FLD(HDRR, ipdMax, 12, 4, false),      FLD(HDRR, isymMax, 16, 4, false),
    FLD(HDRR, ioptMax, 20, 4, false),     FLD(HDRR, iauxMax, 24, 4, false),
    FLD(HDRR, issMax, 28, 4, false),      FLD(HDRR, issExtMax, 32, 4, false),
    FLD(HDRR, ifdMax, 36, 4, false),      FLD(HDRR, crfd, 40, 4, false),
    FLD(HDRR, iextMax, 44, 4, false),     FLD(HDRR, cbLine, 48, 8, true),
    FLD(HDRR, cbLineOffset, 56, 8, true), FLD(HDRR, cbDnOffset, 64, 8, true),
    FLD(HDRR, cbPdOffset, 72, 8, true),   FLD(HDRR, cbSymOffset, 80, 8, true),
    FLD(HDRR, cbOptOffset, 88, 8, true),  FLD(HDRR, cbAuxOffset, 96, 8, true),
    FLD(HDRR, cbSsOffset, 104, 8, true),  FLD(HDRR, cbSsExtOffset, 112, 8, true),
    FLD(HDRR, cbFdOffset, 120, 8, true),  FLD(HDRR, cbRfdOffset, 128, 8, true),
    FLD(HDRR, cbExtOffset, 136, 8, true),
};

// Bytes 60 to 63 are left out because they hold the bit area that ecoff_swap_fdr_in and
// ecoff_swap_fdr_out handle. adr is signed, so a 32-bit address such as 0x80001000 is extended to
// 0xffffffff80001000.
const field<FDR> fdr32[] = {
    FLD(FDR, adr, 0, 4, true),         FLD(FDR, rss, 4, 4, false),          FLD(FDR, issBase, 8, 4, false),
    FLD(FDR, cbSs, 12, 4, true),       FLD(FDR, isymBase, 16, 4, false),    FLD(FDR, csym, 20, 4, false),
    FLD(FDR, ilineBase, 24, 4, false), FLD(FDR, cline, 28, 4, false),       FLD(FDR, ioptBase, 32, 4, false),
    FLD(FDR, copt, 36, 4, false),      FLD(FDR, ipdFirst, 40, 2, false),    FLD(FDR, cpd, 42, 2, false),
    FLD(FDR, iauxBase, 44, 4, false),  FLD(FDR, caux, 48, 4, false),        FLD(FDR, rfdBase, 52, 4, false),
    FLD(FDR, crfd, 56, 4, false),      FLD(FDR, cbLineOffset, 64, 4, true), FLD(FDR, cbLine, 68, 4, true),
};
// ipdFirst and cpd take 4 bytes here against 2 in the 32-bit form. The table stops at byte 88,
// where the bit area and its padding fill the record up to 96.
const field<FDR> fdr64[] = {
    FLD(FDR, adr, 0, 8, true),        FLD(FDR, cbLineOffset, 8, 8, true), FLD(FDR, cbLine, 16, 8, true),
    FLD(FDR, cbSs, 24, 8, true),      FLD(FDR, rss, 32, 4, false),        FLD(FDR, issBase, 36, 4, false),
    FLD(FDR, isymBase, 40, 4, false), FLD(FDR, csym, 44, 4, false),       FLD(FDR, ilineBase, 48, 4, false),
    FLD(FDR, cline, 52, 4, false),    FLD(FDR, ioptBase, 56, 4, false),   FLD(FDR, copt, 60, 4, false),
    FLD(FDR, ipdFirst, 64, 4, false), FLD(FDR, cpd, 68, 4, false),        FLD(FDR, iauxBase, 72, 4, false),
    FLD(FDR, caux, 76, 4, false),     FLD(FDR, rfdBase, 80, 4, false),    FLD(FDR, crfd, 84, 4, false),
};

// The 32-bit record has no gp_prologue, localoff or flag bits, so those members stay 0 after
// reading; lookup_ecoff then finds prof clear and uses adr itself as the entry.
const field<PDR> pdr32[] = {
    FLD(PDR, adr, 0, 4, true),        FLD(PDR, isym, 4, 4, false),         FLD(PDR, iline, 8, 4, false),
    FLD(PDR, regmask, 12, 4, false),  FLD(PDR, regoffset, 16, 4, true),    FLD(PDR, iopt, 20, 4, true),
    FLD(PDR, fregmask, 24, 4, false), FLD(PDR, fregoffset, 28, 4, true),   FLD(PDR, frameoffset, 32, 4, true),
    FLD(PDR, framereg, 36, 2, false), FLD(PDR, pcreg, 38, 2, false),       FLD(PDR, lnLow, 40, 4, false),
    FLD(PDR, lnHigh, 44, 4, false),   FLD(PDR, cbLineOffset, 48, 4, true),
};
// Bytes 57 and 58 are absent from the table: they hold the packed flags, which lie between
// gp_prologue and localoff.
const field<PDR> pdr64[] = {
    FLD(PDR, adr, 0, 8, true),           FLD(PDR, cbLineOffset, 8, 8, true),
    FLD(PDR, isym, 16, 4, false),        FLD(PDR, iline, 20, 4, false),
    FLD(PDR, regmask, 24, 4, false),     FLD(PDR, regoffset, 28, 4, true),
    FLD(PDR, iopt, 32, 4, true),         FLD(PDR, fregmask, 36, 4, false),
    FLD(PDR, fregoffset, 40, 4, true),   FLD(PDR, frameoffset, 44, 4, true),
    FLD(PDR, lnLow, 48, 4, false),       FLD(PDR, lnHigh, 52, 4, false),
    FLD(PDR, gp_prologue, 56, 1, false), FLD(PDR, localoff, 59, 1, false),
    FLD(PDR, framereg, 60, 2, false),    FLD(PDR, pcreg, 62, 2, false),
};

const field<SYMR> sym32[] = {FLD(SYMR, iss, 0, 4, false), FLD(SYMR, value, 4, 4, true)};
const field<SYMR> sym64[] = {FLD(SYMR, value, 0, 8, true), FLD(SYMR, iss, 8, 4, false)};
const field<DNR> dnr_fields[] = {FLD(DNR, rfd, 0, 4, false), FLD(DNR, index, 4, 4, false)};

// Left without a definition, so that a width other than 32 or 64 fails to compile.
template <int Bits>
struct variant;
template <>
struct variant<32> {
  // The references spell out each table's length, so adding or dropping a field without updating
  // the count here is a compile error.
  static constexpr const field<HDRR> (&hdr)[25] = hdr32;
  static constexpr const field<FDR> (&fdr)[18] = fdr32;
  static constexpr const field<PDR> (&pdr)[14] = pdr32;
  static constexpr const field<SYMR> (&sym)[2] = sym32;
  static constexpr unsigned fdr_bits = 60, sym_bits = 8, sym_size = 12;
  // In this variant an external symbol starts with its flags and ifd, and the symbol proper
  // follows at byte 4; the 64-bit one puts the symbol first and the flags at byte 16.
  static constexpr unsigned ext_flags = 0, ext_sym = 4;
};
template <>
struct variant<64> {
  static constexpr const field<HDRR> (&hdr)[25] = hdr64;
  static constexpr const field<FDR> (&fdr)[18] = fdr64;
  static constexpr const field<PDR> (&pdr)[16] = pdr64;
  static constexpr const field<SYMR> (&sym)[2] = sym64;
  static constexpr unsigned fdr_bits = 88, sym_bits = 12, sym_size = 16;
  static constexpr unsigned ext_flags = 16, ext_sym = 0;
};

const unsigned char *bytes(const void *p) {
  return static_cast<const unsigned char *>(p);
}
unsigned char *bytes(void *p) {
  return static_cast<unsigned char *>(p);
}

template <int Bits>
void ecoff_swap_hdr_in(kix *akix, const void *ext, HDRR *in) {
  *in = HDRR{};
  read_fields(bytes(ext), big_file(akix), variant<Bits>::hdr, in);
}
template <int Bits>
void ecoff_swap_hdr_out(kix *akix, const HDRR *in, void *ext) {
  write_fields(bytes(ext), big_file(akix), variant<Bits>::hdr, in);
}

template <int Bits>
void ecoff_swap_fdr_in(kix *akix, const void *ext, FDR *in) {
  const bool big = big_file(akix);
  *in = FDR{};
  read_fields(bytes(ext), big, variant<Bits>::fdr, in);
  // The bit area is split by hand: its first byte holds lang and three flags, its second glevel in
  // 2 bits. The other 6 bits of that second byte are not kept.
  const unsigned char *bits = bytes(ext) + variant<Bits>::fdr_bits;
  uint32_t f[4];
  unpack(bits[0], 8, big, {5, 1, 1, 1}, f);
  in->lang = f[0];
  in->fMerge = f[1];
  in->fReadin = f[2];
  in->fBigendian = f[3];
  unpack(bits[1], 8, big, {2}, f);
  in->glevel = f[0];
  in->reserved = 0;
}
template <int Bits>
void ecoff_swap_fdr_out(kix *akix, const FDR *in, void *ext) {
  const bool big = big_file(akix);
  write_fields(bytes(ext), big, variant<Bits>::fdr, in);
  unsigned char *bits = bytes(ext) + variant<Bits>::fdr_bits;
  const uint32_t f[4] = {in->lang, in->fMerge, in->fReadin, in->fBigendian};
  bits[0] = static_cast<unsigned char>(pack(8, big, {5, 1, 1, 1}, f));
  const uint32_t g[1] = {in->glevel};
  bits[1] = static_cast<unsigned char>(pack(8, big, {2}, g));
  // The unused bytes are written as 0 so that the record does not carry whatever was in the output
  // buffer. In the 64-bit form the area is 8 bytes long, 88 to 95.
  bits[2] = bits[3] = 0;
  if (Bits == 64) std::memset(bits + 4, 0, 4);
}

template <int Bits>
void ecoff_swap_pdr_in(kix *akix, const void *ext, PDR *in) {
  const bool big = big_file(akix);
  *in = PDR{};
  read_fields(bytes(ext), big, variant<Bits>::pdr, in);
  if (Bits == 64) {
    uint32_t f[4];
    unpack(kix_get_bits(bytes(ext) + 57, 16, big), 16, big, {1, 1, 1, 13}, f);
    in->gp_used = f[0];
    in->reg_frame = f[1];
    in->prof = f[2];
    in->reserved = f[3];
  }
}
template <int Bits>
void ecoff_swap_pdr_out(kix *akix, const PDR *in, void *ext) {
  const bool big = big_file(akix);
  write_fields(bytes(ext), big, variant<Bits>::pdr, in);
  // In the 32-bit form these members have no place and are dropped; offset 57 would lie past the
  // end of its 52-byte record.
  if (Bits == 64) {
    const uint32_t f[4] = {in->gp_used, in->reg_frame, in->prof, in->reserved};
    kix_put_bits(pack(16, big, {1, 1, 1, 13}, f), bytes(ext) + 57, 16, big);
  }
}

template <int Bits>
void ecoff_swap_sym_in(kix *akix, const void *ext, SYMR *in) {
  const bool big = big_file(akix);
  *in = SYMR{};
  read_fields(bytes(ext), big, variant<Bits>::sym, in);
  uint32_t f[4];
  // Four fields share one 32-bit word. With st 6, sc 1 and index 5 the word is 0x18200005 in a
  // big-endian file and 0x5046 in a little-endian one. index has 20 bits, so the line numbers that
  // lookup_stabs takes from it end at 0xfffff.
  unpack(kix_get_bits(bytes(ext) + variant<Bits>::sym_bits, 32, big), 32, big, {6, 5, 1, 20}, f);
  in->st = f[0];
  in->sc = f[1];
  in->reserved = f[2];
  in->index = f[3];
}
template <int Bits>
void ecoff_swap_sym_out(kix *akix, const SYMR *in, void *ext) {
  const bool big = big_file(akix);
  write_fields(bytes(ext), big, variant<Bits>::sym, in);
  const uint32_t f[4] = {in->st, in->sc, in->reserved, in->index};
  kix_put_bits(pack(32, big, {6, 5, 1, 20}, f), bytes(ext) + variant<Bits>::sym_bits, 32, big);
}

template <int Bits>
void ecoff_swap_ext_in(kix *akix, const void *ext, EXTR *in) {
  const bool big = big_file(akix);
  *in = EXTR{};
  uint32_t f[3];
  unpack(bytes(ext)[variant<Bits>::ext_flags], 8, big, {1, 1, 1}, f);
  in->jmptbl = f[0];
  in->cobol_main = f[1];
  in->weakext = f[2];
  in->reserved = 0;
  // ifd is 16 bits wide in the 32-bit form and must be sign-extended, so that 0xffff reads as -1;
  // the 32 bits of the other form already carry the sign.
  if (Bits == 32)
    in->ifd = static_cast<int32_t>(sign_extend(kix_get_bits(bytes(ext) + 2, 16, big), 2));
  else
    in->ifd = static_cast<int32_t>(kix_get_bits(bytes(ext) + 20, 32, big));
  // The embedded symbol has the layout of a local one, so the symbol reader is reused; it clears
  // and fills asym alone, leaving the members set above.
  ecoff_swap_sym_in<Bits>(akix, bytes(ext) + variant<Bits>::ext_sym, &in->asym);
}
template <int Bits>
void ecoff_swap_ext_out(kix *akix, const EXTR *in, void *ext) {
  const bool big = big_file(akix);
  unsigned char *p = bytes(ext);
  const uint32_t f[3] = {in->jmptbl, in->cobol_main, in->weakext};
  const unsigned fl = variant<Bits>::ext_flags;
  p[fl] = static_cast<unsigned char>(pack(8, big, {1, 1, 1}, f));
  if (Bits == 32) {
    p[1] = 0;
    kix_put_bits(static_cast<uint32_t>(in->ifd), p + 2, 16, big);
  } else {
    p[17] = p[18] = p[19] = 0;
    kix_put_bits(static_cast<uint32_t>(in->ifd), p + 20, 32, big);
  }
  ecoff_swap_sym_out<Bits>(akix, &in->asym, p + variant<Bits>::ext_sym);
}

// Bits makes no difference to this record; the parameter lets make_swap fill its slots in the same
// way for either variant. The record is not cleared first, and the table assigns rfd and index.
template <int Bits>
void ecoff_swap_dnr_in(kix *akix, const void *ext, DNR *in) {
  read_fields(bytes(ext), big_file(akix), dnr_fields, in);
}
template <int Bits>
void ecoff_swap_dnr_out(kix *akix, const DNR *in, void *ext) {
  write_fields(bytes(ext), big_file(akix), dnr_fields, in);
}

template <int Bits>
void ecoff_swap_rfd_in(kix *akix, const void *ext, RFDT *in) {
  *in = static_cast<RFDT>(kix_get_bits(bytes(ext), 32, big_file(akix)));
}
template <int Bits>
void ecoff_swap_rfd_out(kix *akix, const RFDT *in, void *ext) {
  kix_put_bits(*in, bytes(ext), 32, big_file(akix));
}

template <int Bits>
void ecoff_swap_opt_in(kix *akix, const void *ext, OPTR *in) {
  const bool big = big_file(akix);
  const unsigned char *p = bytes(ext);
  *in = OPTR{};
  // The raw record takes 12 bytes: ot in byte 0, a 24-bit value, a 4-byte packed rfd and index
  // pair, and a 4-byte offset.
  in->ot = p[0];
  in->value = static_cast<uint32_t>(kix_get_bits(p + 1, 24, big));
  rndx_ext r;
  std::memcpy(r.r_bits, p + 4, 4);
  _kix_ecoff_swap_rndx_in(big, &r, &in->rndx);
  in->offset = static_cast<uint32_t>(kix_get_bits(p + 8, 32, big));
}
template <int Bits>
void ecoff_swap_opt_out(kix *akix, const OPTR *in, void *ext) {
  const bool big = big_file(akix);
  unsigned char *p = bytes(ext);
  p[0] = static_cast<unsigned char>(in->ot);
  kix_put_bits(in->value, p + 1, 24, big);
  rndx_ext r;
  _kix_ecoff_swap_rndx_out(big, &in->rndx, &r);
  std::memcpy(p + 4, r.r_bits, 4);
  kix_put_bits(in->offset, p + 8, 32, big);
}

// The sizes of the external records of one variant that differ between
// the two.
struct record_sizes {
  short sym_magic;
  unsigned debug_align, hdr, pdr, sym, fdr, ext;
};

// Binds the swap functions of one variant to its sizes. The sizes written as constants are common
// to both variants. Designated initializers must stay in the order in which ecoff_debug_swap
// declares its members.
template <int Bits>
constexpr ecoff_debug_swap make_swap(const record_sizes &r) {
  return ecoff_debug_swap{.sym_magic = r.sym_magic,
                          .debug_align = r.debug_align,
                          .external_hdr_size = r.hdr,
                          .external_dnr_size = 8,
                          .external_pdr_size = r.pdr,
                          .external_sym_size = r.sym,
                          .external_opt_size = 12,
                          .external_fdr_size = r.fdr,
                          .external_rfd_size = 4,
                          .external_ext_size = r.ext,
                          .swap_hdr_in = ecoff_swap_hdr_in<Bits>,
                          .swap_dnr_in = ecoff_swap_dnr_in<Bits>,
                          .swap_pdr_in = ecoff_swap_pdr_in<Bits>,
                          .swap_sym_in = ecoff_swap_sym_in<Bits>,
                          .swap_opt_in = ecoff_swap_opt_in<Bits>,
                          .swap_fdr_in = ecoff_swap_fdr_in<Bits>,
                          .swap_rfd_in = ecoff_swap_rfd_in<Bits>,
                          .swap_ext_in = ecoff_swap_ext_in<Bits>,
                          .swap_tir_in = _kix_ecoff_swap_tir_in,
                          .swap_rndx_in = _kix_ecoff_swap_rndx_in,
                          .swap_hdr_out = ecoff_swap_hdr_out<Bits>,
                          .swap_dnr_out = ecoff_swap_dnr_out<Bits>,
                          .swap_pdr_out = ecoff_swap_pdr_out<Bits>,
                          .swap_sym_out = ecoff_swap_sym_out<Bits>,
                          .swap_opt_out = ecoff_swap_opt_out<Bits>,
                          .swap_fdr_out = ecoff_swap_fdr_out<Bits>,
                          .swap_rfd_out = ecoff_swap_rfd_out<Bits>,
                          .swap_ext_out = ecoff_swap_ext_out<Bits>,
                          .swap_tir_out = _kix_ecoff_swap_tir_out,
                          .swap_rndx_out = _kix_ecoff_swap_rndx_out,
                          .read_debug_info = _kix_mips_elf_read_ecoff_info};
}

}  // namespace

// ---------------------------------------------------------------------------
// Records shared by both variants.

void _kix_ecoff_swap_tir_in(int big_endian, const tir_ext *ext, TIR *in) {
  // The four raw bytes are joined in this fixed order, and the widths below add up to 32 bits.
  // Within t_tq45, tq4 is the high nibble in big-endian data and the low nibble in little-endian
  // data.
  const unsigned char p[4] = {ext->t_bits1[0], ext->t_tq45[0], ext->t_tq01[0], ext->t_tq23[0]};
  uint32_t f[9];
  unpack(kix_get_bits(p, 32, big_endian), 32, big_endian, {1, 1, 6, 4, 4, 4, 4, 4, 4}, f);
  *in = TIR{};
  in->fBitfield = f[0];
  in->continued = f[1];
  in->bt = f[2];
  in->tq4 = f[3];
  in->tq5 = f[4];
  in->tq0 = f[5];
  in->tq1 = f[6];
  in->tq2 = f[7];
  in->tq3 = f[8];
}

// Members and widths are listed in the same order as in _kix_ecoff_swap_tir_in; a change to one
// list needs the same change in the other.
void _kix_ecoff_swap_tir_out(int big_endian, const TIR *in, tir_ext *ext) {
  const uint32_t f[9] = {in->fBitfield, in->continued, in->bt,  in->tq4, in->tq5,
                         in->tq0,       in->tq1,       in->tq2, in->tq3};
  unsigned char p[4];
  kix_put_bits(pack(32, big_endian, {1, 1, 6, 4, 4, 4, 4, 4, 4}, f), p, 32, big_endian);
  ext->t_bits1[0] = p[0];
  ext->t_tq45[0] = p[1];
  ext->t_tq01[0] = p[2];
  ext->t_tq23[0] = p[3];
}

void _kix_ecoff_swap_rndx_in(int big_endian, const rndx_ext *ext, RNDXR *in) {
  uint32_t f[2];
  // rfd gets 12 bits and index 20: rfd 1 with index 2 is stored as the bytes 00 10 00 02 in
  // big-endian data and as 01 20 00 00 in little-endian data.
  unpack(kix_get_bits(ext->r_bits, 32, big_endian), 32, big_endian, {12, 20}, f);
  in->rfd = f[0];
  in->index = f[1];
}

void _kix_ecoff_swap_rndx_out(int big_endian, const RNDXR *in, rndx_ext *ext) {
  const uint32_t f[2] = {in->rfd, in->index};
  kix_put_bits(pack(32, big_endian, {12, 20}, f), ext->r_bits, 32, big_endian);
}

// Each size must equal the end of the matching layout: the header ends at 92 + 4 = 96, a procedure
// at 48 + 4 = 52, a file at 68 + 4 = 72, and an external symbol is 4 bytes plus a 12-byte symbol.
const ecoff_debug_swap mips_elf32_ecoff_debug_swap = make_swap<32>({.sym_magic = ecoff_sym_magic_32,
                                                                    .debug_align = 4,
                                                                    .hdr = 96,
                                                                    .pdr = 52,
                                                                    .sym = 12,
                                                                    .fdr = 72,
                                                                    .ext = 16});
const ecoff_debug_swap mips_elf64_ecoff_debug_swap = make_swap<64>({.sym_magic = ecoff_sym_magic_64,
                                                                    .debug_align = 8,
                                                                    .hdr = 144,
                                                                    .pdr = 64,
                                                                    .sym = 16,
                                                                    .fdr = 96,
                                                                    .ext = 24});

// ---------------------------------------------------------------------------
// Reading ".mdebug".

namespace {

// One table the header names: where it is and how many bytes it takes.
struct table_place {
  // The offset counts from the start of the file, not of the section, and the slot is the pointer
  // in the debug info that receives the block.
  int64_t count;
  unsigned record_size;
  int64_t offset;
  void **slot;
};

// Reads one table into its own heap block.  A negative count, a size that
// overflows or a table that does not lie inside the file is a failure, so
// that a damaged header can never make us allocate or read past the file.
bool read_table(kix *akix, const table_place &t) {
  *t.slot = nullptr;
  // An empty table succeeds with a null slot, and its offset is not looked at. The lookups test
  // the pointer before they use a table.
  if (t.count == 0) return true;
  const file_ptr file_size = kix_get_size(akix);
  // Signs are tested first, because the casts to unsigned below would turn a negative value into a
  // huge one.
  if (t.count < 0 || t.offset < 0 || file_size < 0) {
    kix_set_error(kix_error_file_truncated);
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(t.count) * t.record_size;
  // Dividing back detects a wrapped product: 2^60 records of 16 bytes make 2^64, which wraps to 0.
  // The offset is compared before the subtraction, so that cannot wrap either; in a file of 1000
  // bytes with offset 900, a table of 100 bytes passes and one of 101 fails.
  if (size / t.record_size != static_cast<uint64_t>(t.count) ||
      static_cast<uint64_t>(t.offset) > static_cast<uint64_t>(file_size) ||
      size > static_cast<uint64_t>(file_size) - static_cast<uint64_t>(t.offset)) {
    kix_set_error(kix_error_file_truncated);
    return false;
  }
  // The block frees itself on the failure paths below and passes to the slot only after a complete
  // read.
  kix_unique_ptr<void> block(kix_malloc(size));
  if (!block) return false;
  if (kix_seek(akix, t.offset, SEEK_SET) != 0 ||
      kix_bread(block.get(), size, akix) != static_cast<file_ptr>(size))
    return false;
  *t.slot = block.release();
  return true;
}

}  // namespace

// Also serves a half-finished read: tables not yet reached are null, and freeing null does
// nothing. The header is kept, so its counts may be nonzero while the table pointers are null.
void _kix_ecoff_free_debug_info(ecoff_debug_info *debug) {
  // The host array fdr is not in this list: the reset below drops its pointer, but its memory is
  // not freed here.
  void *tables[] = {debug->line,         debug->external_dnr, debug->external_pdr, debug->external_sym,
                    debug->external_opt, debug->external_aux, debug->ss,           debug->ssext,
                    debug->external_fdr, debug->external_rfd, debug->external_ext};
  for (void *t : tables) std::free(t);
  const HDRR keep = debug->symbolic_header;
  *debug = ecoff_debug_info{};
  debug->symbolic_header = keep;
}

kix_boolean _kix_mips_elf_read_ecoff_info(kix *akix, asection *section, ecoff_debug_info *debug) {
  *debug = ecoff_debug_info{};
  const ecoff_debug_swap *swap = get_elf_backend_data(akix)->elf_backend_ecoff_debug_swap;
  if (!swap) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  const kix_unique_ptr<unsigned char> raw(static_cast<unsigned char *>(kix_malloc(swap->external_hdr_size)));
  if (!raw) return false;
  if (!kix_get_section_contents(akix, section, raw.get(), 0, swap->external_hdr_size)) return false;
  swap->swap_hdr_in(akix, raw.get(), &debug->symbolic_header);

  const HDRR &h = debug->symbolic_header;
  // Record sizes come from the swap table, apart from line bytes, strings and the 4-byte auxiliary
  // entries. fdr is not filled here: the raw descriptors go to external_fdr, and until they are
  // swapped into fdr, build_fdrtab finds no files.
  const table_place tables[] = {
      {h.cbLine, 1, h.cbLineOffset, reinterpret_cast<void **>(&debug->line)},
      {h.idnMax, swap->external_dnr_size, h.cbDnOffset, &debug->external_dnr},
      {h.ipdMax, swap->external_pdr_size, h.cbPdOffset, &debug->external_pdr},
      {h.isymMax, swap->external_sym_size, h.cbSymOffset, &debug->external_sym},
      {h.ioptMax, swap->external_opt_size, h.cbOptOffset, &debug->external_opt},
      {h.iauxMax, 4, h.cbAuxOffset, reinterpret_cast<void **>(&debug->external_aux)},
      {h.issMax, 1, h.cbSsOffset, reinterpret_cast<void **>(&debug->ss)},
      {h.issExtMax, 1, h.cbSsExtOffset, reinterpret_cast<void **>(&debug->ssext)},
      {h.ifdMax, swap->external_fdr_size, h.cbFdOffset, &debug->external_fdr},
      {h.crfd, swap->external_rfd_size, h.cbRfdOffset, &debug->external_rfd},
      {h.iextMax, swap->external_ext_size, h.cbExtOffset, &debug->external_ext},
  };
  for (const table_place &t : tables) {
    if (!read_table(akix, t)) {
      // One bad table fails the whole read: blocks already read are released, so the caller is
      // left with the header and no partial set of tables.
      _kix_ecoff_free_debug_info(debug);
      return false;
    }
  }
  return true;
}
