// The generic COFF symbol layer, driven through a COFF target vector that
// exists only here: a back end for 32-bit little-endian i386 COFF records
// (swapping, sizes, section flags, and the step that turns the normalised
// table into library symbols with their line numbers).  Hand-built images
// from tests/fixtures/coff/gen_coff.py give the symbols, classes, letters
// and nearest lines worked out below; their damaged copies give the errors.
// Symbol tables written through the layer are checked byte by byte for a
// small case and read back for the whole fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "coff/i386.h"
#include "kix_test_support.h"
#include "kixlink.h"
#include "libkix.h"

namespace {

using bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// The test program's i386 COFF back end.

bool is_fcn(unsigned int type) {
  // The derived type sits above the base type in n_type, so the mask drops the base bits and the
  // shift brings the kind down to compare it. The type 0x20 that the printing test shows for main
  // gives 2, DT_FCN. A type of 0 is no function, whatever its class.
  return ((type & N_TMASK) >> N_BTSHFT) == DT_FCN;
}
// Structure, union and enumeration tags carry an end index in their auxiliary entry, as functions
// do. Both aux swappers ask this to choose the same view of the x_fcnary union.
bool is_tag(unsigned int sclass) {
  return sclass == C_STRTAG || sclass == C_UNTAG || sclass == C_ENTAG;
}

// The layer hands records over as void pointers. The cast checks nothing, so each hook has to name
// the record its table slot is given; a wrong T would silently read other fields.
template <class T>
T &as(void *p) {
  return *static_cast<T *>(p);
}

// Copies fields without judging them: the magic is tested later by bad_format_hook, and the symbol
// position and count are taken over by mkobject_hook. A damaged value therefore passes through
// here unchanged and is found when something uses it.
void swap_filehdr_in(kix *, void *ext, void *in) {
  auto &e = as<external_filehdr>(ext);
  auto &i = as<internal_filehdr>(in);
  i.f_magic = static_cast<unsigned short>(kix_getl16(e.f_magic));
  i.f_nscns = static_cast<unsigned int>(kix_getl16(e.f_nscns));
  i.f_timdat = static_cast<std::int64_t>(kix_getl32(e.f_timdat));
  i.f_symptr = static_cast<std::int64_t>(kix_getl32(e.f_symptr));
  i.f_nsyms = static_cast<std::int64_t>(kix_getl32(e.f_nsyms));
  i.f_opthdr = static_cast<unsigned short>(kix_getl16(e.f_opthdr));
  i.f_flags = static_cast<unsigned short>(kix_getl16(e.f_flags));
}

// The inverse of swap_filehdr_in, field for field. It returns the number of bytes the record takes
// in the file, which is what the layer expects of an out hook; write_headers calls it directly and
// writes FILHSZ bytes itself.
unsigned int swap_filehdr_out(kix *, void *in, void *ext) {
  auto &i = as<internal_filehdr>(in);
  auto &e = as<external_filehdr>(ext);
  kix_putl16(i.f_magic, e.f_magic);
  kix_putl16(i.f_nscns, e.f_nscns);
  kix_putl32(static_cast<kix_vma>(i.f_timdat), e.f_timdat);
  kix_putl32(static_cast<kix_vma>(i.f_symptr), e.f_symptr);
  kix_putl32(static_cast<kix_vma>(i.f_nsyms), e.f_nsyms);
  kix_putl16(i.f_opthdr, e.f_opthdr);
  kix_putl16(i.f_flags, e.f_flags);
  return FILHSZ;
}

// This one has no counterpart for writing: write_headers emits no optional header and leaves
// f_opthdr at 0, so objects made by these tests go straight from the file header to the section
// headers.
void swap_aouthdr_in(kix *, void *ext, void *in) {
  auto &e = as<external_aouthdr>(ext);
  auto &i = as<internal_aouthdr>(in);
  i.magic = static_cast<short>(kix_getl16(e.magic));
  i.vstamp = static_cast<short>(kix_getl16(e.vstamp));
  i.tsize = kix_getl32(e.tsize);
  i.dsize = kix_getl32(e.dsize);
  i.bsize = kix_getl32(e.bsize);
  i.entry = kix_getl32(e.entry);
  i.text_start = kix_getl32(e.text_start);
  i.data_start = kix_getl32(e.data_start);
}

// The name is copied as a raw field. A name that fills it has no terminating zero, and a form such
// as "/4", which points into the string table, is still unresolved here; the layer turns it into
// the real name. The two counts are 16 bits wide in the file and are widened here.
void swap_scnhdr_in(kix *, void *ext, void *in) {
  auto &e = as<external_scnhdr>(ext);
  auto &i = as<internal_scnhdr>(in);
  std::memcpy(i.s_name, e.s_name, sizeof i.s_name);
  i.s_paddr = kix_getl32(e.s_paddr);
  i.s_vaddr = kix_getl32(e.s_vaddr);
  i.s_size = kix_getl32(e.s_size);
  i.s_scnptr = static_cast<std::int64_t>(kix_getl32(e.s_scnptr));
  i.s_relptr = static_cast<std::int64_t>(kix_getl32(e.s_relptr));
  i.s_lnnoptr = static_cast<std::int64_t>(kix_getl32(e.s_lnnoptr));
  i.s_nreloc = static_cast<unsigned long>(kix_getl16(e.s_nreloc));
  i.s_nlnno = static_cast<unsigned long>(kix_getl16(e.s_nlnno));
  i.s_flags = static_cast<std::uint32_t>(kix_getl32(e.s_flags));
}

// Takes the name field as it stands, so the caller must have zero-filled it and already replaced a
// long name by its "/offset" form, as write_headers does. The relocation and line counts go into
// 16-bit fields and must not exceed 65535.
unsigned int swap_scnhdr_out(kix *, void *in, void *ext) {
  auto &i = as<internal_scnhdr>(in);
  auto &e = as<external_scnhdr>(ext);
  std::memcpy(e.s_name, i.s_name, sizeof e.s_name);
  kix_putl32(i.s_paddr, e.s_paddr);
  kix_putl32(i.s_vaddr, e.s_vaddr);
  kix_putl32(i.s_size, e.s_size);
  kix_putl32(static_cast<kix_vma>(i.s_scnptr), e.s_scnptr);
  kix_putl32(static_cast<kix_vma>(i.s_relptr), e.s_relptr);
  kix_putl32(static_cast<kix_vma>(i.s_lnnoptr), e.s_lnnoptr);
  kix_putl16(i.s_nreloc, e.s_nreloc);
  kix_putl16(i.s_nlnno, e.s_nlnno);
  kix_putl32(i.s_flags, e.s_flags);
  return SCNHSZ;
}

// The record is cleared first so that members of internal_reloc with no field in this 32-bit
// record read as 0 instead of as leftovers from the caller's memory.
void swap_reloc_in(kix *, void *ext, void *in) {
  auto &e = as<external_reloc>(ext);
  auto &i = as<internal_reloc>(in);
  std::memset(&i, 0, sizeof i);
  i.r_vaddr = kix_getl32(e.r_vaddr);
  i.r_symndx = static_cast<long>(kix_getl32(e.r_symndx));
  i.r_type = static_cast<unsigned short>(kix_getl16(e.r_type));
}

// The same four bytes hold a symbol index when the line number is 0 and an address otherwise. They
// are stored through l_symndx in either case and slurp_line_table picks the meaning, reading an
// address back through l_paddr, which shares the storage.
void swap_lineno_in(kix *, void *ext, void *in) {
  auto &e = as<external_lineno>(ext);
  auto &i = as<internal_lineno>(in);
  i.l_addr.l_symndx = static_cast<std::int64_t>(kix_getl32(e.l_addr));
  i.l_lnno = static_cast<unsigned long>(kix_getl16(e.l_lnno));
}

// Writing through l_symndx serves both kinds of entry, because a symbol index and an address
// occupy the same place in the record.
unsigned int swap_lineno_out(kix *, void *in, void *ext) {
  auto &i = as<internal_lineno>(in);
  auto &e = as<external_lineno>(ext);
  kix_putl32(static_cast<kix_vma>(i.l_addr.l_symndx), e.l_addr);
  kix_putl16(i.l_lnno, e.l_lnno);
  return LINESZ;
}

// Reads the fixed part of a symbol; its auxiliary entries go through swap_aux_in, which needs the
// type and class found here. The record is cleared first because an offset name and an inline name
// fill different parts of the name union.
void swap_sym_in(kix *, void *ext, void *in) {
  auto &e = as<external_syment>(ext);
  auto &i = as<internal_syment>(in);
  std::memset(&i, 0, sizeof i);
  // Four zero bytes at the start of the name mean that the next four are an offset in the string
  // table: 00 00 00 00 14 00 00 00 is the name at offset 20. An inline name such as "main" starts
  // with a nonzero byte. It may fill the whole field, so it has no guaranteed terminator.
  if (kix_getl32(e.e.e.e_zeroes) == 0) {
    i._n._n_n._n_zeroes = 0;
    i._n._n_n._n_offset = kix_getl32(e.e.e.e_offset);
  } else {
    std::memcpy(i._n._n_name, e.e.e_name, SYMNMLEN);
  }
  i.n_value = kix_getl32(e.e_value);
  // Going through short restores the sign of the special section numbers: the bytes fe ff are
  // 0xfffe and become -2, the debugging section. Without the cast they would be section 65534, and
  // symname_in_debug and the section lookup would miss them.
  i.n_scnum = static_cast<short>(kix_getl16(e.e_scnum));
  i.n_type = static_cast<unsigned short>(kix_getl16(e.e_type));
  i.n_sclass = e.e_sclass[0];
  i.n_numaux = e.e_numaux[0];
}

// Mirrors swap_sym_in, with the same test on the first half of the name deciding between an offset
// and inline characters. By this point a name pointer left by normalisation must have been
// replaced by one of these two forms.
unsigned int swap_sym_out(kix *, void *in, void *ext) {
  auto &i = as<internal_syment>(in);
  auto &e = as<external_syment>(ext);
  if (i._n._n_n._n_zeroes == 0) {
    kix_putl32(0, e.e.e.e_zeroes);
    kix_putl32(i._n._n_n._n_offset, e.e.e.e_offset);
  } else {
    std::memcpy(e.e.e_name, i._n._n_name, SYMNMLEN);
  }
  kix_putl32(i.n_value, e.e_value);
  // The inner cast reduces a negative section number to 16 bits before it is widened, so -2 is
  // passed on as 0xfffe and written as fe ff, not as a sign-extended 64-bit value.
  kix_putl16(static_cast<kix_vma>(static_cast<unsigned short>(i.n_scnum)), e.e_scnum);
  kix_putl16(i.n_type, e.e_type);
  e.e_sclass[0] = i.n_sclass;
  e.e_numaux[0] = i.n_numaux;
  return SYMESZ;
}

// An auxiliary entry does not say what it holds; the class and type of its symbol decide. The
// order of the tests matters: file names first, then section records, and the rest is read as
// symbol data. The entry's position and the number of entries are ignored, so a second entry of a
// symbol is read like the first.
void swap_aux_in(kix *, void *ext, int type, int in_class, int, int, void *in) {
  auto &e = as<external_auxent>(ext);
  auto &i = as<internal_auxent>(in);
  std::memset(&i, 0, sizeof i);
  // A file name uses the same convention as a symbol name: a zero first word means a string table
  // offset, anything else up to E_FILNMLEN inline characters without a guaranteed terminator.
  if (in_class == C_FILE) {
    if (kix_getl32(e.x_file.x_n.x_zeroes) == 0) {
      i.x_file.x_n.x_zeroes = 0;
      i.x_file.x_n.x_offset = static_cast<std::int64_t>(kix_getl32(e.x_file.x_n.x_offset));
    } else {
      std::memcpy(i.x_file.x_fname, e.x_file.x_fname, E_FILNMLEN);
    }
    return;
  }
  // A static symbol of type 0 that has an auxiliary entry is a section symbol, such as .text with
  // its length 0x40 and 6 line numbers. The type must be tested too: a static function is also
  // C_STAT, but its entry holds a size and an end index, not section data.
  if (in_class == C_STAT && type == 0) {
    i.x_scn.x_scnlen.l = static_cast<std::int64_t>(kix_getl32(e.x_scn.x_scnlen));
    i.x_scn.x_nreloc = static_cast<unsigned short>(kix_getl16(e.x_scn.x_nreloc));
    i.x_scn.x_nlinno = static_cast<unsigned short>(kix_getl16(e.x_scn.x_nlinno));
    i.x_scn.x_checksum = static_cast<std::uint32_t>(kix_getl32(e.x_scn.x_checksum));
    i.x_scn.x_associated = static_cast<unsigned short>(kix_getl16(e.x_scn.x_associated));
    i.x_scn.x_comdat = e.x_scn.x_comdat[0];
    return;
  }
  // Indexes are stored as plain numbers in the l members. Normalisation later replaces those that
  // lie inside the table by pointers and marks them with fix_tag or fix_end, so the range is not
  // checked here.
  i.x_sym.x_tagndx.l = static_cast<std::int64_t>(kix_getl32(e.x_sym.x_tagndx));
  i.x_sym.x_tvndx = static_cast<unsigned short>(kix_getl16(e.x_sym.x_tvndx));
  // These eight bytes are either a line number position and an end index or four array dimensions.
  // Functions, blocks, .bf-like symbols and tags use the first view. Reading them as dimensions
  // would lose the end index that the layer has to renumber when symbols move.
  if (in_class == C_BLOCK || in_class == C_FCN || is_fcn(static_cast<unsigned>(type)) ||
      is_tag(static_cast<unsigned>(in_class))) {
    i.x_sym.x_fcnary.x_fcn.x_lnnoptr =
        static_cast<std::int64_t>(kix_getl32(e.x_sym.x_fcnary.x_fcn.x_lnnoptr));
    i.x_sym.x_fcnary.x_fcn.x_endndx.l =
        static_cast<std::int64_t>(kix_getl32(e.x_sym.x_fcnary.x_fcn.x_endndx));
  } else {
    for (int k = 0; k < 4; k++)
      i.x_sym.x_fcnary.x_ary.x_dimen[k] =
          static_cast<unsigned short>(kix_getl16(e.x_sym.x_fcnary.x_ary.x_dimen[k]));
  }
  if (is_fcn(static_cast<unsigned>(type))) {
    i.x_sym.x_misc.x_fsize = static_cast<std::int64_t>(kix_getl32(e.x_sym.x_misc.x_fsize));
  } else {
    i.x_sym.x_misc.x_lnsz.x_lnno = static_cast<unsigned short>(kix_getl16(e.x_sym.x_misc.x_lnsz.x_lnno));
    i.x_sym.x_misc.x_lnsz.x_size = static_cast<unsigned short>(kix_getl16(e.x_sym.x_misc.x_lnsz.x_size));
  }
}

// Its branches must match those of swap_aux_in exactly, or an entry would be written in one form
// and read back in another. It writes the l members, so an index that was turned into a pointer
// has to be a number again before this is called.
unsigned int swap_aux_out(kix *, void *in, int type, int in_class, int, int, void *ext) {
  auto &i = as<internal_auxent>(in);
  auto &e = as<external_auxent>(ext);
  // The forms do not fill the whole record, and the gaps reach the file. Clearing it makes them
  // zero: an inline file name takes 14 of the 18 bytes, and the byte comparisons below expect four
  // zero bytes after it.
  std::memset(&e, 0, sizeof e);
  if (in_class == C_FILE) {
    if (i.x_file.x_n.x_zeroes == 0) {
      kix_putl32(0, e.x_file.x_n.x_zeroes);
      kix_putl32(static_cast<kix_vma>(i.x_file.x_n.x_offset), e.x_file.x_n.x_offset);
    } else {
      std::memcpy(e.x_file.x_fname, i.x_file.x_fname, E_FILNMLEN);
    }
    return AUXESZ;
  }
  if (in_class == C_STAT && type == 0) {
    kix_putl32(static_cast<kix_vma>(i.x_scn.x_scnlen.l), e.x_scn.x_scnlen);
    kix_putl16(i.x_scn.x_nreloc, e.x_scn.x_nreloc);
    kix_putl16(i.x_scn.x_nlinno, e.x_scn.x_nlinno);
    kix_putl32(i.x_scn.x_checksum, e.x_scn.x_checksum);
    kix_putl16(i.x_scn.x_associated, e.x_scn.x_associated);
    e.x_scn.x_comdat[0] = i.x_scn.x_comdat;
    return AUXESZ;
  }
  kix_putl32(static_cast<kix_vma>(i.x_sym.x_tagndx.l), e.x_sym.x_tagndx);
  kix_putl16(i.x_sym.x_tvndx, e.x_sym.x_tvndx);
  if (in_class == C_BLOCK || in_class == C_FCN || is_fcn(static_cast<unsigned>(type)) ||
      is_tag(static_cast<unsigned>(in_class))) {
    kix_putl32(static_cast<kix_vma>(i.x_sym.x_fcnary.x_fcn.x_lnnoptr), e.x_sym.x_fcnary.x_fcn.x_lnnoptr);
    kix_putl32(static_cast<kix_vma>(i.x_sym.x_fcnary.x_fcn.x_endndx.l), e.x_sym.x_fcnary.x_fcn.x_endndx);
  } else {
    for (int k = 0; k < 4; k++)
      kix_putl16(i.x_sym.x_fcnary.x_ary.x_dimen[k], e.x_sym.x_fcnary.x_ary.x_dimen[k]);
  }
  if (is_fcn(static_cast<unsigned>(type))) {
    kix_putl32(static_cast<kix_vma>(i.x_sym.x_misc.x_fsize), e.x_sym.x_misc.x_fsize);
  } else {
    kix_putl16(i.x_sym.x_misc.x_lnsz.x_lnno, e.x_sym.x_misc.x_lnsz.x_lnno);
    kix_putl16(i.x_sym.x_misc.x_lnsz.x_size, e.x_sym.x_misc.x_lnsz.x_size);
  }
  return AUXESZ;
}

// The sense is the reverse of the name: true means that the magic number is the one this back end
// handles. With false the layer refuses the file as kix_error_wrong_format, which is what
// bad-magic.coff gets.
kix_boolean bad_format_hook(kix *, void *filehdr) {
  return as<internal_filehdr>(filehdr).f_magic == I386_COFF_MAGIC;
}

// Accepts without recording an architecture on the descriptor; none of the checks in this program
// depend on one.
kix_boolean set_arch_mach_hook(kix *, void *) {
  return 1;
}

// Builds the COFF data that hangs on the descriptor. It is allocated from the descriptor and
// zeroed, so symbols starts as null, which slurp_symbol_table takes to mean "not read yet". The
// symbol count is copied unchecked: nsyms-huge.coff is still recognised and fails only when its
// symbols are read.
void *mkobject_hook(kix *akix, void *filehdr, void *) {
  auto &f = as<internal_filehdr>(filehdr);
  auto *cd = static_cast<coff_data_type *>(kix_zalloc(akix, sizeof(coff_data_type)));
  if (cd == nullptr) return nullptr;
  cd->sym_filepos = f.f_symptr;
  cd->raw_syment_count = static_cast<unsigned long>(f.f_nsyms);
  cd->local_n_btmask = N_BTMASK;
  cd->local_n_btshft = N_BTSHFT;
  cd->local_n_tmask = N_TMASK;
  cd->local_n_tshift = N_TSHIFT;
  cd->local_symesz = SYMESZ;
  cd->local_auxesz = AUXESZ;
  cd->local_linesz = LINESZ;
  cd->timestamp = static_cast<long>(f.f_timdat);
  return cd;
}

// The first matching type bit wins, so a header with both the text and the data bit set becomes
// code. A type that matches nothing gives no flags and is not an error. Flags for relocations and
// contents are not set here, although recognised sections have them; those are the layer's to add.
kix_boolean styp_to_sec_flags(kix *, void *scnhdr, const char *, asection *, flagword *flags_ptr) {
  std::uint32_t styp = as<internal_scnhdr>(scnhdr).s_flags;
  flagword f = 0;
  if (styp & STYP_TEXT)
    f = SEC_CODE | SEC_ALLOC | SEC_LOAD | SEC_READONLY;
  else if (styp & STYP_DATA)
    f = SEC_DATA | SEC_ALLOC | SEC_LOAD;
  else if (styp & STYP_BSS)
    f = SEC_ALLOC;
  else if (styp & STYP_INFO)
    f = SEC_DEBUGGING;
  *flags_ptr = f;
  return 1;
}

// Does nothing, so sections keep whatever alignment the layer gave them.
void set_alignment_hook(kix *, asection *, void *) {}

// Changes no state and returns its argument: a request for long section names succeeds and a
// request to turn them off is answered with 0. The back end has them on at all times.
kix_boolean set_long_section_names(kix *, int enable) {
  return enable;
}

// Names of symbols in the debugging section live in ".debug".
kix_boolean symname_in_debug(kix *, struct internal_syment *sym) {
  // File symbols must be excluded because they have the same section number, -2. Their names are
  // ".file" plus an auxiliary entry, and looking those up as offsets in .debug would give the
  // wrong text or an error.
  return sym->n_scnum == N_DEBUG && sym->n_sclass != C_FILE;
}

// For an undefined external the value separates the cases: undef_fn has 0 and is undefined,
// common_buf has 0x10 and is a common block of that size. Weak externals are treated like strong
// ones, and classes other than these two count as local, file and debugging symbols included.
enum coff_symbol_classification classify_symbol(kix *, struct internal_syment *sym) {
  switch (sym->n_sclass) {
    case C_EXT:
    case C_WEAKEXT:
      if (sym->n_scnum == N_UNDEF) return sym->n_value == 0 ? COFF_SYMBOL_UNDEFINED : COFF_SYMBOL_COMMON;
      return COFF_SYMBOL_GLOBAL;
    default:
      return COFF_SYMBOL_LOCAL;
  }
}

// The library symbol of one native symbol.
void make_symbol(kix *akix, combined_entry_type *src, coff_symbol_type *dst) {
  // Works only on an entry from the normalised table. There the second half of the name field
  // holds a pointer to the text, whether the file kept the name inline, in the string table or in
  // .debug; on a freshly swapped entry it would be no valid pointer.
  const internal_syment &s = src->u.syment;
  dst->native = src;
  dst->symbol.the_kix = akix;
  dst->symbol.name = s._n._n_nptr[1];
  // The layer's lookup gives a section in all cases: -1 and -2 give the absolute section, and 0 or
  // a number that no section has gives the undefined one.
  dst->symbol.section = coff_section_from_kix_index(akix, s.n_scnum);
  dst->symbol.value = s.n_value;
  flagword flags = 0;
  bool relative = false;
  switch (s.n_sclass) {
    case C_EXT:
    case C_WEAKEXT:
      if (s.n_scnum == N_UNDEF) {
        // A value on an undefined external is the size of a common block.
        if (s.n_value != 0) dst->symbol.section = kix_com_section_ptr;
        // Leaves before relative is set, so a common symbol keeps its size as its value and an
        // undefined one keeps 0. The flags stay 0 for both, and the section alone says what they
        // are.
        break;
      }
      flags = s.n_sclass == C_WEAKEXT ? KIX_SYM_WEAK : KIX_SYM_GLOBAL;
      if (is_fcn(s.n_type)) flags |= KIX_SYM_FUNCTION;
      relative = true;
      break;
    case C_STAT:
    case C_LABEL:
    case C_BLOCK:
    case C_FCN:
      flags = KIX_SYM_LOCAL;
      // The auxiliary entry is what tells a section symbol from ordinary static data: .text has
      // one and gets the section flag, while local_data has the same class but no entry and stays
      // a plain local.
      if (s.n_sclass == C_STAT && s.n_type == 0 && s.n_numaux != 0) flags |= KIX_SYM_SECTION_SYM;
      if (is_fcn(s.n_type)) flags |= KIX_SYM_FUNCTION;
      relative = true;
      break;
    case C_FILE:
      flags = KIX_SYM_FILE | KIX_SYM_DEBUGGING;
      break;
    // Other classes, such as the tag (10) and the class 128 symbol of the fixture, are debugging
    // symbols. Their values are not addresses, so relative stays false and nothing is subtracted.
    default:
      flags = KIX_SYM_DEBUGGING;
      break;
  }
  // The file stores addresses, the library wants offsets in the section. local_data has 0x48 and
  // .data starts at 0x40, so the symbol gets 8, and reporting adds the start back. Symbols in the
  // constant sections, like abs_sym with 0x1234, keep their value.
  if (relative && !kix_is_const_section(dst->symbol.section)) dst->symbol.value -= dst->symbol.section->vma;
  dst->symbol.flags = flags;
}

// The line list of one section; the function entries name symbols by their
// index in the table, which must be a symbol there.
bool slurp_line_table(kix *akix, asection *sec, const std::vector<int> &symbol_at) {
  // A section without line numbers keeps its lineno as it was and counts as success, so the caller
  // can run over the whole section list without asking first.
  if (sec->lineno_count == 0) return true;
  // The count is widened before the multiplication so that the product is computed in the size
  // type. The 6 entries of .text, at 6 bytes each, make a read of 36 bytes; a shorter read fails
  // the whole table.
  kix_size_type amt = static_cast<kix_size_type>(sec->lineno_count) * LINESZ;
  std::vector<unsigned char> raw(amt);
  if (kix_seek(akix, sec->line_filepos, SEEK_SET) != 0 ||
      kix_bread(raw.data(), amt, akix) != static_cast<file_ptr>(amt))
    return false;
  // One zeroed entry more than counted ends the list. A line number of 0 also starts the next
  // function, so code that walks one function's lines stops at either without knowing the
  // section's count.
  alent *lines = static_cast<alent *>(kix_zalloc2(akix, sec->lineno_count + 1, sizeof(alent)));
  if (lines == nullptr) return false;
  coff_symbol_type *symbols = coff_data(akix)->symbols;
  for (unsigned int k = 0; k < sec->lineno_count; k++) {
    internal_lineno dst;
    swap_lineno_in(akix, raw.data() + k * LINESZ, &dst);
    lines[k].line_number = static_cast<unsigned int>(dst.l_lnno);
    // A line number of 0 marks the start of a function, and the address field is then an index in
    // the raw table, counting auxiliary entries.
    if (dst.l_lnno == 0) {
      std::int64_t ndx = dst.l_addr.l_symndx;
      // The sign is tested before the cast, since a negative index would become a huge unsigned
      // one. The last test catches an index in range that falls on an auxiliary entry: 3 in
      // good.coff is main's auxiliary entry, has -1 in symbol_at and is refused.
      if (ndx < 0 || static_cast<std::size_t>(ndx) >= symbol_at.size() || symbol_at[ndx] < 0) {
        kix_set_error(kix_error_bad_value);
        return false;
      }
      coff_symbol_type *sym = &symbols[symbol_at[ndx]];
      lines[k].u.sym = &sym->symbol;
      sym->lineno = &lines[k];
    } else {
      // Addresses in the file become offsets in the section, like symbol values, so that they
      // compare directly with the offset given to the nearest-line search.
      lines[k].u.offset = dst.l_addr.l_paddr - sec->vma;
    }
  }
  // Attached only when the whole list has been converted, so a failure part way leaves no
  // half-filled list on the section.
  sec->lineno = lines;
  return true;
}

// Builds the library symbols once and keeps them on the descriptor. It needs two numberings: the
// raw table counts auxiliary entries, the library array does not. The steps are to normalise,
// number the symbols, convert them, then attach line numbers, which refer to symbols by raw index.
kix_boolean slurp_symbol_table(kix *akix) {
  coff_data_type *cd = coff_data(akix);
  if (cd->symbols != nullptr) return 1;
  combined_entry_type *native = coff_get_normalized_symtab(akix);
  if (native == nullptr) return 0;
  std::size_t count = cd->raw_syment_count;
  // Maps a raw index to a library symbol, with -1 for auxiliary entries. In good.coff main.c is at
  // 0 with an entry at 1 and main is at 2 with an entry at 3, so the map begins 0, -1, 1, -1, 2,
  // -1, 3.
  std::vector<int> symbol_at(count, -1);
  unsigned int nsyms = 0;
  // Steps over a symbol and its auxiliary entries together. The conversion loop below must use the
  // same step, or it would meet a -1 in the map.
  for (std::size_t k = 0; k < count; k += 1 + native[k].u.syment.n_numaux)
    symbol_at[k] = static_cast<int>(nsyms++);
  // At least one element is allocated, so that an object with no symbols still gets a non-null
  // array. Null means "not read yet" to the test at the top.
  auto *symbols =
      static_cast<coff_symbol_type *>(kix_zalloc2(akix, nsyms ? nsyms : 1, sizeof(coff_symbol_type)));
  if (symbols == nullptr) return 0;
  for (std::size_t k = 0; k < count; k += 1 + native[k].u.syment.n_numaux)
    make_symbol(akix, native + k, &symbols[symbol_at[k]]);
  // Must be set before the line tables are read, because slurp_line_table takes the array from the
  // descriptor. It is reset to null on failure so that a later call does not take the attempt for
  // a finished table.
  cd->symbols = symbols;
  for (asection *s = akix->sections; s != nullptr; s = s->next)
    if (!slurp_line_table(akix, s, symbol_at)) {
      cd->symbols = nullptr;
      return 0;
    }
  akix->symcount = nsyms;
  return 1;
}

// The struct is value-initialised, so a hook not assigned here is null and a constant not assigned
// is 0. A test that leads the layer to a further hook has to add it here first.
const kix_coff_backend_data i386_backend = [] {
  kix_coff_backend_data b{};
  b._kix_coff_swap_aux_in = swap_aux_in;
  b._kix_coff_swap_sym_in = swap_sym_in;
  b._kix_coff_swap_lineno_in = swap_lineno_in;
  b._kix_coff_swap_aux_out = swap_aux_out;
  b._kix_coff_swap_sym_out = swap_sym_out;
  b._kix_coff_swap_lineno_out = swap_lineno_out;
  b._kix_coff_swap_filehdr_out = swap_filehdr_out;
  b._kix_coff_swap_scnhdr_out = swap_scnhdr_out;
  b._kix_filhsz = FILHSZ;
  b._kix_aoutsz = AOUTSZ;
  b._kix_scnhsz = SCNHSZ;
  b._kix_symesz = SYMESZ;
  b._kix_auxesz = AUXESZ;
  b._kix_relsz = RELSZ;
  b._kix_linesz = LINESZ;
  b._kix_filnmlen = E_FILNMLEN;
  // Long file names go to the string table through this setting; with it off they are cut to the
  // inline field, which forced_backend below uses.
  b._kix_coff_long_filenames = 1;
  b._kix_coff_long_section_names = 1;
  b._kix_coff_set_long_section_names = set_long_section_names;
  b._kix_coff_default_section_alignment_power = 2;
  b._kix_coff_force_symnames_in_strings = 0;
  // A name in .debug is preceded by a 2-byte length. The symbol's offset points after it, so the
  // first name written there is at offset 2, not 0.
  b._kix_coff_debug_string_prefix_length = 2;
  b._kix_coff_swap_filehdr_in = swap_filehdr_in;
  b._kix_coff_swap_aouthdr_in = swap_aouthdr_in;
  b._kix_coff_swap_scnhdr_in = swap_scnhdr_in;
  b._kix_coff_swap_reloc_in = swap_reloc_in;
  b._kix_coff_bad_format_hook = bad_format_hook;
  b._kix_coff_set_arch_mach_hook = set_arch_mach_hook;
  b._kix_coff_mkobject_hook = mkobject_hook;
  b._kix_styp_to_sec_flags_hook = styp_to_sec_flags;
  b._kix_set_alignment_hook = set_alignment_hook;
  b._kix_coff_slurp_symbol_table = slurp_symbol_table;
  b._kix_coff_symname_in_debug = symname_in_debug;
  b._kix_coff_classify_symbol = classify_symbol;
  return b;
}();

// Starts from the generic target and replaces what the COFF layer provides, so operations not
// named here keep their generic behaviour. Only object files get a COFF check; the vector sets no
// recogniser of its own for archives or core files.
const kix_target coff_test_vec = [] {
  kix_target t = generic_target();
  t.name = "coff-test-i386";
  t.flavour = kix_target_coff_flavour;
  kix_target_set_byteorder(t, KIX_ENDIAN_LITTLE, KIX_ENDIAN_LITTLE);
  t.symbol_leading_char = '_';
  t._kix_check_format[kix_object] = coff_object_p;
  t._close_and_cleanup = _kix_coff_close_and_cleanup;
  t._kix_get_symtab_upper_bound = coff_get_symtab_upper_bound;
  t._kix_canonicalize_symtab = coff_canonicalize_symtab;
  t._kix_make_empty_symbol = coff_make_empty_symbol;
  t._kix_print_symbol = coff_print_symbol;
  t._kix_get_symbol_info = coff_get_symbol_info;
  t._kix_is_local_label_name = _kix_coff_is_local_label_name;
  t._get_lineno = coff_get_lineno;
  t._kix_find_nearest_line = coff_find_nearest_line;
  t._kix_find_nearest_line_discriminator = coff_find_nearest_line_discriminator;
  t._kix_find_inliner_info = coff_find_inliner_info;
  t._kix_make_debug_symbol = coff_kix_make_debug_symbol;
  t._get_reloc_upper_bound = coff_get_reloc_upper_bound;
  t._kix_sizeof_headers = coff_sizeof_headers;
  t._section_already_linked = _kix_coff_section_already_linked;
  t.backend_data = &i386_backend;
  return t;
}();

// The same records with every name in the string table and file names cut
// to the inline field.
const kix_coff_backend_data forced_backend = [] {
  // Copies the finished i386_backend by value. Objects in one source file are initialised in the
  // order they are defined, so this definition must stay below that one, or it would copy zeroed
  // members.
  kix_coff_backend_data b = i386_backend;
  b._kix_coff_force_symnames_in_strings = 1;
  b._kix_coff_long_filenames = 0;
  return b;
}();

const kix_target coff_forced_vec = [] {
  // Also a copy by value, so it must stay below coff_test_vec. Just the name and the back end data
  // differ; a change to the hooks above applies here too.
  kix_target t = coff_test_vec;
  t.name = "coff-test-i386-forced";
  t.backend_data = &forced_backend;
  return t;
}();

// A vector of another family, for the answers the layer gives outside COFF.
const kix_target other_vec = [] {
  // Its flavour is not set to COFF, which is what the layer checks before it treats a descriptor's
  // data or symbols as its own. The close hook merely reports success, as there is no COFF data to
  // release.
  kix_target t = generic_target();
  t.name = "not-coff";
  t._close_and_cleanup = kix_true;
  return t;
}();

// ---------------------------------------------------------------------------
// Descriptors over in-memory images.

bytes fixture(const std::string &name) {
  // EXPECT is used because an ASSERT cannot return from a function with a result. A missing
  // fixture is therefore recorded as a failure with its name, and the caller goes on with an empty
  // image.
  std::ifstream in(std::string(TESTS_DIR) + "/fixtures/coff/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The descriptor keeps the name pointer itself, so the string must live as long as the descriptor;
// callers pass literals. Clearing target_defaulted marks the vector as chosen by the caller, not
// picked by default.
kix *memory_kix(const bytes &file, const kix_target *vec, const char *name, kix_direction direction) {
  kix *akix = kix_test::memory_descriptor(file, vec, direction);
  akix->filename = name;
  akix->target_defaulted = 0;
  return akix;
}

// These call straight through the descriptor's vector, so the hook under test is the one that
// runs. The first argument is evaluated twice and must have no side effects.
#define kix_get_symtab_upper_bound(akix) ((akix)->xvec->_kix_get_symtab_upper_bound(akix))
#define kix_canonicalize_symtab(akix, loc) ((akix)->xvec->_kix_canonicalize_symtab(akix, loc))

// One image read through the test vector.
struct image {
  // Recognition runs in the constructor and its outcome is kept, so tests of damaged files can
  // inspect it. The destructor closes the descriptor, so an image is passed by reference: a copy
  // would close it a second time. The symbols in syms belong to the descriptor and end with it.
  kix *akix = nullptr;
  bool ok = false;
  kix_error_type error = kix_error_no_error;
  std::string reports;
  std::vector<asymbol *> syms;

  explicit image(const bytes &file, const char *name = "t.o") {
    akix = memory_kix(file, &coff_test_vec, name, read_direction);
    ::testing::internal::CaptureStderr();
    // Reports go to stderr and are captured around the call, which keeps them out of the test log
    // and lets a test search them. The error is meaningful only when ok is false.
    ok = kix_check_format(akix, kix_object);
    reports = ::testing::internal::GetCapturedStderr();
    error = kix_get_error();
  }
  explicit image(const std::string &fixture_name) : image(fixture(fixture_name), "t.o") {}
  ~image() { kix_close(akix); }

  // The canonical symbols; false with the error and the reports kept.
  bool read_symbols() {
    // The error is cleared so that what is kept afterwards comes from this call and not from
    // recognition.
    kix_set_error(kix_error_no_error);
    ::testing::internal::CaptureStderr();
    // The first call gives the space needed in bytes, hence the division; the second fills the
    // array and returns the number of symbols. Either may return a negative number. If the first
    // does, the second is skipped and n stays -1, so both failures end alike.
    long storage = kix_get_symtab_upper_bound(akix);
    long n = -1;
    if (storage >= 0) {
      syms.assign(static_cast<std::size_t>(storage) / sizeof(asymbol *), nullptr);
      n = kix_canonicalize_symtab(akix, syms.data());
    }
    reports = ::testing::internal::GetCapturedStderr();
    error = kix_get_error();
    if (n < 0) return false;
    // Cuts the array to the symbols themselves, dropping the slot for the closing null. A test
    // that passes the list on as output symbols has to append that null again.
    syms.resize(static_cast<std::size_t>(n));
    return true;
  }
  asection *section(const char *name) { return kix_get_section_by_name(akix, name); }
  asymbol *symbol(const std::string &name) {
    // Returns the first match, or null. Names need not be unique: good.coff has two .bf symbols,
    // and the second can be reached only by its position in syms.
    for (asymbol *s : syms)
      if (name == s->name) return s;
    return nullptr;
  }
};

// "class name letter value section", one line per symbol.
std::string listing(kix *akix, const std::vector<asymbol *> &syms) {
  // Uses the layer's own answers for the letter and the value, so the value is an address again:
  // counter is stored as offset 0 and shown as 40. A symbol without a native entry shows class -1.
  // A line longer than the buffer is cut, not overrun.
  std::string out;
  for (asymbol *s : syms) {
    symbol_info info;
    coff_get_symbol_info(akix, s, &info);
    internal_syment native;
    int sclass = kix_coff_get_syment(akix, s, &native) ? native.n_sclass : -1;
    char line[256];
    std::snprintf(line, sizeof line, "%d %s %c %llx %s\n", sclass, s->name, info.type,
                  static_cast<unsigned long long>(info.value), s->section->name);
    out += line;
  }
  return out;
}

// Null names are stored as "(none)", so that answers can be compared and printed as strings
// without a null check.
struct line_answer {
  bool found;
  std::string file;
  std::string function;
  unsigned int line;
};

line_answer nearest(image &img, kix_vma offset, const char *section = ".text") {
  const char *file = nullptr, *function = nullptr;
  // A line that no answer would give, so a result of 0 proves that the layer stored it even when
  // it found nothing.
  unsigned int line = 99999;
  kix_boolean found = img.akix->xvec->_kix_find_nearest_line(img.akix, img.section(section), img.syms.data(),
                                                             offset, &file, &function, &line);
  return {found != 0, file ? file : "(none)", function ? function : "(none)", line};
}

// The layer prints to a stdio stream; the helper runs the call on one and gives back what was
// written.
std::string print(kix *akix, asymbol *sym, kix_print_symbol_type how) {
  return kix_test::written([&](FILE *f) { coff_print_symbol(akix, f, sym, how); });
}

// ---------------------------------------------------------------------------
// Recognition.

TEST(CoffRecognition, SectionsFromTheHeaders) {
  image img("good.coff");
  ASSERT_TRUE(img.ok) << kix_errmsg(img.error);
  // Recognition must have settled on this vector, not on another one that also accepts the file;
  // the later checks of tdata and hooks depend on it.
  EXPECT_EQ(img.akix->xvec, &coff_test_vec);
  // Relocations and line numbers present, symbols present, not executable.
  EXPECT_EQ(img.akix->flags & ~static_cast<flagword>(KIX_IN_MEMORY), HAS_RELOC | 0x04u | 0x20u | HAS_SYMS);
  EXPECT_EQ(img.akix->start_address, 0u);
  std::string out;
  for (asection *s = img.akix->sections; s != nullptr; s = s->next) {
    char line[128];
    std::snprintf(line, sizeof line, "%d %s vma %llx size %llx pos %lld flags %x relocs %u lines %u\n",
                  s->target_index, s->name, static_cast<unsigned long long>(s->vma),
                  static_cast<unsigned long long>(s->size), static_cast<long long>(s->filepos), s->flags,
                  s->reloc_count, s->lineno_count);
    out += line;
  }
  // The positions follow from the headers: 20 bytes of file header and 4 section headers of 40 put
  // .text at 180. Its 0x40 bytes end at 244, where .data starts; 0x10 more give 260, and again
  // 276. The third name is longer than 8 characters and comes from the string table.
  EXPECT_EQ(out,
            "1 .text vma 0 size 40 pos 180 flags 11f relocs 2 lines 6\n"
            "2 .data vma 40 size 10 pos 244 flags 123 relocs 0 lines 0\n"
            "3 .rodata.strings vma 50 size 10 pos 260 flags 123 relocs 0 lines 0\n"
            "4 .debug vma 0 size 19 pos 276 flags 2100 relocs 0 lines 0\n");
}

TEST(CoffRecognition, AnInlineNameThatIsNoNumberStaysAsItIs) {
  image img("longname-text.coff");
  ASSERT_TRUE(img.ok);
  // A slash followed by decimal digits is an offset in the string table. "/abc" has the slash but
  // no number, so it must be kept as the name and not refused as a bad offset.
  EXPECT_NE(img.section("/abc"), nullptr);
}

TEST(CoffRecognition, DebugSectionsFollowTheirCompression) {
  {
    // The check function is called directly because the request to decompress has to be on the
    // descriptor before sections are made. The format is set by hand for the same reason:
    // kix_check_format, which would set it, is bypassed.
    kix *akix = memory_kix(fixture("dwarf-names.coff"), &coff_test_vec, "t.o", read_direction);
    akix->flags |= KIX_DECOMPRESS;
    akix->format = kix_object;
    ASSERT_NE(coff_object_p(akix), nullptr) << kix_errmsg(kix_get_error());
    asection *info = kix_get_section_by_name(akix, ".debug_info");
    ASSERT_NE(info, nullptr);
    // With decompression asked for, the section is found under its .debug name, not the .zdebug
    // one, and its size is that of the expanded data.
    EXPECT_EQ(info->compress_status, static_cast<unsigned>(DECOMPRESS_SECTION_SIZED));
    EXPECT_EQ(info->size, 0x30u);
    ASSERT_NE(kix_get_section_by_name(akix, ".debug_abbrev"), nullptr);
    kix_close(akix);
  }
  {
    kix *akix = memory_kix(fixture("dwarf-names.coff"), &coff_test_vec, "t.o", read_direction);
    akix->flags |= KIX_COMPRESS;
    akix->format = kix_object;
    ASSERT_NE(coff_object_p(akix), nullptr) << kix_errmsg(kix_get_error());
    // Compressed already: kept as it is.
    ASSERT_NE(kix_get_section_by_name(akix, ".zdebug_info"), nullptr);
    // With compression asked for, the plain .debug_abbrev is compressed during recognition and
    // renamed to match.
    asection *abbrev = kix_get_section_by_name(akix, ".zdebug_abbrev");
    ASSERT_NE(abbrev, nullptr);
    EXPECT_EQ(abbrev->compress_status, static_cast<unsigned>(COMPRESS_SECTION_DONE));
    // The compressed contents are the caller's.
    std::free(abbrev->contents);
    kix_close(akix);
  }
}

TEST(CoffRecognition, DamagedHeaders) {
  // The layer's own answer, before recognition goes on to other vectors;
  // a failure leaves the descriptor as it was.
  struct row {
    const char *file;
    kix_error_type error;
  } rows[] = {
      {"bad-magic.coff", kix_error_wrong_format},  {"short-header.coff", kix_error_wrong_format},
      {"opthdr-big.coff", kix_error_wrong_format}, {"short-scnhdr.coff", kix_error_file_truncated},
      {"longname-past.coff", kix_error_bad_value},
  };
  for (const row &r : rows) {
    // A new descriptor for each row, since a failed attempt is judged by what it leaves on the
    // descriptor: no COFF data and no flags beyond the one it started with.
    kix *akix = memory_kix(fixture(r.file), &coff_test_vec, "t.o", read_direction);
    akix->format = kix_object;
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(coff_object_p(akix), nullptr) << r.file;
    EXPECT_EQ(kix_get_error(), r.error) << r.file << ": " << kix_errmsg(kix_get_error());
    EXPECT_EQ(akix->tdata.any, nullptr) << r.file;
    EXPECT_EQ(akix->flags, static_cast<flagword>(KIX_IN_MEMORY)) << r.file;
    kix_close(akix);
  }
  // The same file through the general check gives a different error: once no vector accepts it,
  // the refusal by one vector becomes "file not recognized".
  image img("bad-magic.coff");
  EXPECT_FALSE(img.ok);
  EXPECT_EQ(img.error, kix_error_file_not_recognized);
}

// ---------------------------------------------------------------------------
// Symbols.

TEST(CoffSymbols, ClassesLettersAndValues) {
  image img("good.coff");
  ASSERT_TRUE(img.ok);
  ASSERT_TRUE(img.read_symbols()) << kix_errmsg(img.error);
  // Upper-case letters are external symbols, lower-case ones local. The value of main.c, a, is the
  // raw index of the next file symbol, 10; that of common_buf is its size. Symbols with section
  // numbers -1 and -2 both appear under *ABS*.
  EXPECT_EQ(listing(img.akix, img.syms),
            "103 main.c ? a *ABS*\n"
            "2 main T 0 .text\n"
            "101 .bf t 0 .text\n"
            "2 counter D 40 .data\n"
            "3 .text t 0 .text\n"
            "2 undef_fn U 0 *UND*\n"
            "103 a_rather_long_file_name.c ? 0 *ABS*\n"
            "3 a_static_helper_function t 20 .text\n"
            "101 .bf t 20 .text\n"
            "2 common_buf C 10 *COM*\n"
            "3 local_data d 48 .data\n"
            "127 weak_sym W 30 .text\n"
            "2 abs_sym A 1234 *ABS*\n"
            "3 rodata_sym r 50 .rodata.strings\n"
            "128 debug_only_symbol_name ? 0 *ABS*\n"
            "10 tag ? 0 *ABS*\n");
}

TEST(CoffSymbols, AuxiliaryIndexesBecomePointersOnlyInsideTheTable) {
  image img("good.coff");
  ASSERT_TRUE(img.ok);
  ASSERT_TRUE(img.read_symbols());
  // Raw indexes count auxiliary entries: main is 2 and its entry 3, .text is 7 and its entry 8,
  // the tag is 22 and its entry 23. The end index 6 is that of counter, the first symbol after
  // main and its .bf.
  combined_entry_type *table = obj_raw_syments(img.akix);
  // main's end index 6 names counter; the tag's 99 and 77 lie past the 24
  // entries.
  EXPECT_TRUE(table[3].fix_end);
  EXPECT_EQ(table[3].u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.p, table + 6);
  EXPECT_FALSE(table[3].fix_tag);
  EXPECT_FALSE(table[23].fix_end);
  EXPECT_FALSE(table[23].fix_tag);
  EXPECT_EQ(table[23].u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.l, 77);
  EXPECT_EQ(table[23].u.auxent.x_sym.x_tagndx.l, 99);
  // Section symbols and file names hold no indexes.
  EXPECT_FALSE(table[8].fix_end || table[8].fix_tag || table[1].fix_end || table[1].fix_tag);

  union internal_auxent aux;
  // The caller gets a copy in which pointers are indexes again: the entry checked above as a
  // pointer to table + 6 comes back as the number 6.
  ASSERT_TRUE(kix_coff_get_auxent(img.akix, img.symbol("main"), 0, &aux));
  EXPECT_EQ(aux.x_sym.x_fcnary.x_fcn.x_endndx.l, 6);
  EXPECT_EQ(aux.x_sym.x_fcnary.x_fcn.x_lnnoptr, 321);
  EXPECT_EQ(aux.x_sym.x_misc.x_fsize, 0x18);
  ASSERT_TRUE(kix_coff_get_auxent(img.akix, img.symbol(".text"), 0, &aux));
  EXPECT_EQ(aux.x_scn.x_scnlen.l, 0x40);
  EXPECT_EQ(aux.x_scn.x_nlinno, 6);

  kix_set_error(kix_error_no_error);
  // main has one auxiliary entry, so index 1 is the first that is out of range; counter has none,
  // so even 0 is.
  EXPECT_FALSE(kix_coff_get_auxent(img.akix, img.symbol("main"), 1, &aux));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  EXPECT_FALSE(kix_coff_get_auxent(img.akix, img.symbol("counter"), 0, &aux));
}

TEST(CoffSymbols, DamagedTables) {
  struct row {
    const char *file;
    kix_error_type error;
    const char *report;
  } rows[] = {
      {"aux-past-end.coff", kix_error_bad_value, ""},
      {"name-past-strtab.coff", kix_error_bad_value, ""},
      {"name-unterminated.coff", kix_error_bad_value, ""},
      {"strtab-small.coff", kix_error_bad_value, "t.o: bad string table size 2\n"},
      {"strtab-past-eof.coff", kix_error_file_truncated, ""},
      {"nsyms-huge.coff", kix_error_file_truncated, ""},
      {"file-aux-past.coff", kix_error_bad_value, ""},
      {"debug-name-past.coff", kix_error_bad_value, ""},
      {"no-debug.coff", kix_error_no_debug_section, ""},
  };
  for (const row &r : rows) {
    image img(r.file);
    // These files pass recognition, which does not look at the symbols. The damage has to be
    // caught when the table is read, with an error and without symbols.
    ASSERT_TRUE(img.ok) << r.file;
    EXPECT_FALSE(img.read_symbols()) << r.file;
    EXPECT_EQ(img.error, r.error) << r.file << ": " << kix_errmsg(img.error);
    // An empty report is found in any text, so rows with "" check the error alone; the string
    // table row also requires its message.
    EXPECT_NE(img.reports.find(r.report), std::string::npos) << r.file << ": " << img.reports;
  }
}

TEST(CoffSymbols, AFileEndingWithItsSymbolsHasAnEmptyStringTable) {
  image img("no-strtab.coff");
  ASSERT_TRUE(img.ok);
  ASSERT_TRUE(img.read_symbols());
  ASSERT_NE(_kix_coff_read_string_table(img.akix), nullptr);
  // The 4 bytes are the size field, which counts itself. An empty table is therefore 4 long and
  // offsets of real names start at 4; the size 2 of strtab-small.coff is less than that and is
  // refused.
  EXPECT_EQ(coff_data(img.akix)->strings_size, 4u);
}

TEST(CoffSymbols, SymentAndSymbolClassOutsideCoff) {
  kix *other = memory_kix({}, &other_vec, "o", read_direction);
  // A generic symbol has no room for a native pointer. The calls below must look at the flavour
  // first and refuse; treating it as a COFF symbol would read past its end.
  asymbol *sym = _kix_generic_make_empty_symbol(other);
  sym->section = kix_abs_section_ptr;
  internal_syment s;
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(kix_coff_get_syment(other, sym, &s));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(kix_coff_set_symbol_class(other, sym, C_EXT));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  EXPECT_EQ(coff_symbol_from(sym), nullptr);
  EXPECT_EQ(kix_coff_get_comdat_section(other, kix_abs_section_ptr), nullptr);
  const char *f, *fn;
  unsigned int line;
  EXPECT_FALSE(coff_find_nearest_line(other, kix_abs_section_ptr, nullptr, 0, &f, &fn, &line));
  kix_close(other);
}

TEST(CoffSymbols, MadeSymbols) {
  image img("good.coff");
  ASSERT_TRUE(img.ok);
  // A symbol made for output has no native entry until something gives it one, unlike the
  // debugging symbol made next, which has an entry from the start.
  asymbol *e = coff_make_empty_symbol(img.akix);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->the_kix, img.akix);
  EXPECT_EQ(coff_symbol_from(e)->native, nullptr);
  EXPECT_EQ(coff_get_lineno(img.akix, e), nullptr);

  asymbol *d = coff_kix_make_debug_symbol(img.akix, nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->section, kix_abs_section_ptr);
  EXPECT_EQ(d->flags, static_cast<flagword>(KIX_SYM_DEBUGGING));
  EXPECT_NE(coff_symbol_from(d)->native, nullptr);

  // A class given to a symbol without a native entry makes one.
  e->section = img.section(".data");
  // The value is an offset in .data. The native entry made for it holds the address instead, 0x40
  // + 4 = 0x44, and the section number 2 of .data.
  e->value = 4;
  ASSERT_TRUE(kix_coff_set_symbol_class(img.akix, e, C_STAT));
  internal_syment s;
  ASSERT_TRUE(kix_coff_get_syment(img.akix, e, &s));
  EXPECT_EQ(s.n_sclass, C_STAT);
  EXPECT_EQ(s.n_scnum, 2);
  EXPECT_EQ(s.n_value, 0x44u);

  EXPECT_TRUE(_kix_coff_is_local_label_name(img.akix, ".L12"));
  EXPECT_FALSE(_kix_coff_is_local_label_name(img.akix, "L12"));
  EXPECT_FALSE(_kix_coff_is_local_label_name(img.akix, ".text"));

  EXPECT_EQ(coff_section_from_kix_index(img.akix, 3), img.section(".rodata.strings"));
  EXPECT_EQ(coff_section_from_kix_index(img.akix, -2), kix_abs_section_ptr);
  EXPECT_EQ(coff_section_from_kix_index(img.akix, -1), kix_abs_section_ptr);
  EXPECT_EQ(coff_section_from_kix_index(img.akix, 0), kix_und_section_ptr);
  EXPECT_EQ(coff_section_from_kix_index(img.akix, 9), kix_und_section_ptr);
}

TEST(CoffSymbols, InternalSymentName) {
  image img("good.coff");
  ASSERT_TRUE(img.ok);
  // One byte more than the field, for the terminator that an eight-character inline name lacks. A
  // name from the string table is returned from there and can be longer than this buffer.
  char buf[SYMNMLEN + 1];
  internal_syment s{};
  std::memcpy(s._n._n_name, "abcdefgh", 8);
  EXPECT_STREQ(_kix_coff_internal_syment_name(img.akix, &s, buf), "abcdefgh");
  s._n._n_n._n_zeroes = 0;
  s._n._n_n._n_offset = 4;
  EXPECT_STREQ(_kix_coff_internal_syment_name(img.akix, &s, buf), ".rodata.strings");
  s._n._n_n._n_offset = 104;  // the table's size: just outside it
  EXPECT_EQ(_kix_coff_internal_syment_name(img.akix, &s, buf), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
}

// ---------------------------------------------------------------------------
// Printing.

TEST(CoffPrint, Styles) {
  image img("good.coff");
  ASSERT_TRUE(img.ok);
  ASSERT_TRUE(img.read_symbols());
  asymbol *main_sym = img.symbol("main");
  EXPECT_EQ(print(img.akix, main_sym, kix_print_symbol_name), "main");
  // The letters say that the symbol has a native entry (n) and line numbers (l). counter has the
  // first but not the second, which leaves the trailing space.
  EXPECT_EQ(print(img.akix, main_sym, kix_print_symbol_more), "coff n l");
  EXPECT_EQ(print(img.akix, img.symbol("counter"), kix_print_symbol_more), "coff n ");
  // The bracket holds the raw index, and numbers in the AUX line such as "next 6" are indexes
  // again, not pointers. The lines listed are main's own: they stop at the entry of the next
  // function.
  EXPECT_EQ(print(img.akix, main_sym, kix_print_symbol_all),
            "[  2](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x00000000 main\n"
            "AUX tagndx 0 ttlsiz 0x18 lnnos 321 next 6\n"
            "main :\n"
            "   2 : 00000004\n"
            "   5 : 00000010");
  EXPECT_EQ(print(img.akix, img.symbol(".text"), kix_print_symbol_all),
            "[  7](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000000 .text\n"
            "AUX scnlen 0x40 nreloc 0 nlnno 6");
  EXPECT_EQ(print(img.akix, img.symbol("main.c"), kix_print_symbol_all),
            "[  0](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x0000000a main.c\n"
            "File ");
  EXPECT_EQ(print(img.akix, img.syms[2], kix_print_symbol_all),
            "[  4](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x00000000 .bf\n"
            "AUX lnno 10 size 0x0 tagndx 0");
  EXPECT_EQ(print(img.akix, img.symbol("tag"), kix_print_symbol_all),
            "[ 22](sec -1)(fl 0x00)(ty   0)(scl  10) (nx 1) 0x00000000 tag\n"
            "AUX lnno 0 size 0x0 tagndx 99");

  // A symbol without a native entry is printed from its library fields, with the address 8 + 0x40
  // = 0x48.
  asymbol *alien = coff_make_empty_symbol(img.akix);
  alien->name = "alien";
  alien->section = img.section(".data");
  alien->value = 8;
  alien->flags = KIX_SYM_GLOBAL;
  EXPECT_EQ(print(img.akix, alien, kix_print_symbol_all), "00000048 g       .data g  alien");
}

// ---------------------------------------------------------------------------
// Nearest lines.

TEST(CoffLines, NearestLine) {
  struct row {
    kix_vma offset;
    line_answer want;
  } rows[] = {
      // main starts at 0 with base line 10 from its .bf.
      {0x00, {true, "main.c", "main", 10}},
      {0x04, {true, "main.c", "main", 11}},
      {0x12, {true, "main.c", "main", 14}},
      // The second file's first .text symbol lies closer below.
      {0x26, {true, "a_rather_long_file_name.c", "a_static_helper_function", 42}},
      {0x3c, {true, "a_rather_long_file_name.c", "a_static_helper_function", 46}},
      // 0x100 past the last function is still that function; beyond it
      // is nothing.
      {0x120, {true, "a_rather_long_file_name.c", "a_static_helper_function", 46}},
      {0x121, {true, "a_rather_long_file_name.c", "(none)", 0}},
  };
  for (const row &r : rows) {
    image img("good.coff");
    ASSERT_TRUE(img.ok);
    ASSERT_TRUE(img.read_symbols());
    line_answer got = nearest(img, r.offset);
    EXPECT_EQ(got.found, r.want.found) << std::hex << r.offset;
    EXPECT_EQ(got.file, r.want.file) << std::hex << r.offset;
    EXPECT_EQ(got.function, r.want.function) << std::hex << r.offset;
    EXPECT_EQ(got.line, r.want.line) << std::hex << r.offset;
  }
}

TEST(CoffLines, TheCacheResumesOnlyForward) {
  image img("good.coff");
  ASSERT_TRUE(img.ok);
  ASSERT_TRUE(img.read_symbols());
  EXPECT_EQ(nearest(img, 0x12).line, 14u);
  // Stopped at the helper's entry (3): the walk resumes at entry 2.
  struct coff_section_tdata *sd = coff_section_data(img.akix, img.section(".text"));
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->i, 2u);
  EXPECT_EQ(sd->offset, 0x12u);
  EXPECT_EQ(sd->line_base, 10);
  EXPECT_STREQ(sd->function, "main");
  line_answer a = nearest(img, 0x26);
  EXPECT_EQ(a.function, "a_static_helper_function");
  EXPECT_EQ(a.line, 42u);
  // Resuming at entry 4 sees no function: the page rule does not apply.
  a = nearest(img, 0x200);
  EXPECT_EQ(a.function, "a_static_helper_function");
  EXPECT_EQ(a.line, 46u);
  // An offset below the cached one walks from the start.
  a = nearest(img, 0x04);
  EXPECT_EQ(a.function, "main");
  EXPECT_EQ(a.line, 11u);
  // A walk that stops at entry 1 leaves nothing to resume from.
  EXPECT_EQ(nearest(img, 0x00).line, 10u);
  // With 0 as the resume point, the next search passes main's entry again, so function and base
  // line are found anew and 0x12 still gives 14.
  EXPECT_EQ(sd->i, 0u);
  EXPECT_EQ(nearest(img, 0x12).line, 14u);
}

TEST(CoffLines, AFunctionAtTheTableEndAndAFileChainOntoItself) {
  // last_fn is the last symbol: there is no .bf after it to give a base
  // line, and the walk must not look past the table for one.
  image img("func-at-end.coff");
  ASSERT_TRUE(img.ok);
  ASSERT_TRUE(img.read_symbols()) << kix_errmsg(img.error);
  line_answer a = nearest(img, 0x0c);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.file, "end.c");
  EXPECT_EQ(a.function, "last_fn");
  EXPECT_EQ(a.line, 2u);  // line 3 with base 0
}

TEST(CoffLines, AFileChainIntoAnAuxiliaryEntryEnds) {
  image img("file-chain-aux.coff");
  ASSERT_TRUE(img.ok);
  ASSERT_TRUE(img.read_symbols());
  // The damaged link from main.c leads to an auxiliary entry, not to a file symbol. The search
  // must stop there, so the answer keeps the file it had, main.c, although in good.coff this
  // offset belongs to the second file.
  line_answer a = nearest(img, 0x26);
  EXPECT_EQ(a.file, "main.c");
  EXPECT_EQ(a.function, "a_static_helper_function");
}

TEST(CoffLines, NoNormalisedTableNoAnswer) {
  image img("good.coff");
  ASSERT_TRUE(img.ok);
  // read_symbols is left out on purpose. The search must answer "not found" and set the line to 0,
  // replacing the 99999 that nearest starts with.
  line_answer a = nearest(img, 0x10);
  EXPECT_FALSE(a.found);
  EXPECT_EQ(a.file, "(none)");
  EXPECT_EQ(a.line, 0u);
}

// ---------------------------------------------------------------------------
// Relocations, header sizes, COMDAT and link-once sections.

TEST(CoffRelocs, ReadCachedAndDamaged) {
  image img("good.coff");
  ASSERT_TRUE(img.ok);
  asection *text = img.section(".text");
  // Two relocations and one slot for the null that ends the list.
  EXPECT_EQ(coff_get_reloc_upper_bound(img.akix, text), static_cast<long>(3 * sizeof(arelent *)));
  // The 1 asks for the result to be kept on the section, which is why the same call below returns
  // the same pointer.
  internal_reloc *r = _kix_coff_read_internal_relocs(img.akix, text, 1, nullptr, 0, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0].r_vaddr, 4u);
  EXPECT_EQ(r[0].r_symndx, 2);
  EXPECT_EQ(r[0].r_type, 6);
  EXPECT_EQ(r[1].r_vaddr, 0x10u);
  EXPECT_EQ(r[1].r_symndx, 9);
  EXPECT_EQ(r[1].r_type, 20);
  EXPECT_EQ(_kix_coff_read_internal_relocs(img.akix, text, 1, nullptr, 0, nullptr), r);
  internal_reloc copy[2];
  // A caller that insists on its own array gets the relocations copied into it, even though the
  // kept ones would answer the request.
  EXPECT_EQ(_kix_coff_read_internal_relocs(img.akix, text, 1, nullptr, 1, copy), copy);
  EXPECT_EQ(copy[1].r_symndx, 9);

  // A count that runs past the file.
  asection *data = img.section(".data");
  // The fields are changed in memory to mimic a damaged header: 1000 records from position 300
  // reach far past this small file. The result must be null and nothing may be kept for the
  // section.
  data->reloc_count = 1000;
  data->rel_filepos = 300;
  EXPECT_EQ(_kix_coff_read_internal_relocs(img.akix, data, 0, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_file_truncated);
}

TEST(CoffLink, HeaderSizes) {
  image img("good.coff");
  ASSERT_TRUE(img.ok);
  kix_link_info info{};
  // File header, four section headers and the 28-byte optional header. Relocatable output has no
  // optional header, so the last term goes away below.
  EXPECT_EQ(coff_sizeof_headers(img.akix, &info), 20 + 4 * 40 + 28);
  info.relocatable = 1;
  EXPECT_EQ(coff_sizeof_headers(img.akix, &info), 20 + 4 * 40);
}

std::string einfo_text;
void record_einfo(const char *fmt, ...) {
  // Keeps the format alone and ignores the arguments, which is enough because the link test
  // expects no message at all.
  einfo_text += fmt;
}

// Attaches a COMDAT name as a back end would while reading sections. The memory comes from the
// descriptor and goes with it, but the name pointer is kept as it is. The section's previous
// private data is replaced, so this must come before anything that caches there.
struct coff_comdat_info *give_comdat(kix *akix, asection *sec, const char *name) {
  auto *sd = static_cast<struct coff_section_tdata *>(kix_zalloc(akix, sizeof(struct coff_section_tdata)));
  auto *c = static_cast<struct coff_comdat_info *>(kix_zalloc(akix, sizeof(struct coff_comdat_info)));
  c->name = name;
  sd->comdat = c;
  sec->used_by_kix = sd;
  return c;
}

TEST(CoffLink, ComdatNamesInReports) {
  image img("good.coff");
  ASSERT_TRUE(img.ok);
  asection *data = img.section(".data");
  EXPECT_EQ(kix_coff_get_comdat_section(img.akix, data), nullptr);
  struct coff_comdat_info *c = give_comdat(img.akix, data, "grp");
  EXPECT_EQ(kix_coff_get_comdat_section(img.akix, data), c);
  ::testing::internal::CaptureStderr();
  _kix_error_handler("%B: %A", img.akix, data);
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("t.o: .data[grp]"), std::string::npos) << out;
}

TEST(CoffLink, AlreadyLinked) {
  // The table of sections seen so far is shared by the whole process, so it is set up and freed
  // within the test; leftovers would match sections of a later one.
  ASSERT_TRUE(kix_section_already_linked_table_init());
  kix_link_callbacks callbacks{};
  callbacks.einfo = record_einfo;
  kix_link_info info{};
  info.callbacks = &callbacks;
  image a("good.coff"), b("good.coff"), c("good.coff");
  ASSERT_TRUE(a.ok && b.ok && c.ok);
  // Marks a section as link-once and renames it. The flag is required: without it the function
  // under test leaves the section alone, as the last case shows.
  auto linkonce = [](image &img, const char *sec_name, const char *new_name) {
    asection *s = img.section(sec_name);
    s->flags |= SEC_LINK_ONCE;
    kix_rename_section(img.akix, s, new_name);
    return s;
  };
  // Two sections with the same COMDAT: the second is discarded in favour
  // of the first.
  asection *a_text = linkonce(a, ".text", ".text");
  give_comdat(a.akix, a_text, "f");
  asection *b_text = linkonce(b, ".text", ".text");
  give_comdat(b.akix, b_text, "f");
  // The order of the calls decides who is kept: the first section with a key is recorded, a later
  // one with the same COMDAT is discarded.
  EXPECT_FALSE(_kix_coff_section_already_linked(a.akix, a_text, &info));
  EXPECT_TRUE(_kix_coff_section_already_linked(b.akix, b_text, &info));
  EXPECT_EQ(b_text->output_section, kix_abs_section_ptr);
  EXPECT_EQ(b_text->kept_section, a_text);
  // Without a COMDAT the key of a linkonce name is the part after its
  // kind, so ".gnu.linkonce.t.f" meets the COMDAT "f" but is not the same.
  asection *c_text = linkonce(c, ".text", ".gnu.linkonce.t.f");
  EXPECT_FALSE(_kix_coff_section_already_linked(c.akix, c_text, &info));
  EXPECT_NE(c_text->output_section, kix_abs_section_ptr);
  // Not link-once: nothing to do.
  EXPECT_FALSE(_kix_coff_section_already_linked(c.akix, c.section(".data"), &info));
  EXPECT_EQ(einfo_text, "");
  kix_section_already_linked_table_free();
}

// ---------------------------------------------------------------------------
// Writing.

// An output descriptor of the test vector over a growing in-memory file.
struct output {
  // Sections and symbols come first, then outsymbols and symcount, then lay_out for the positions.
  // After that the layer renumbers, mangles and writes. write_headers comes last, because it needs
  // the final number of table entries.
  kix *akix;
  explicit output(const kix_target *vec = &coff_test_vec) {
    akix = memory_kix({}, vec, "out.o", write_direction);
    akix->format = kix_object;
    // Recognition, which would allocate this through mkobject_hook, does not run for output. The
    // data starts zeroed, without symbols and with a count of 0 that writing fills in.
    akix->tdata.any = kix_zalloc(akix, sizeof(coff_data_type));
  }
  ~output() {
    // The steps of a close are run one by one: the COFF data first, then the stream, then the
    // descriptor, which the first two still need.
    akix->xvec->_close_and_cleanup(akix);
    akix->iovec->bclose(akix);
    _kix_delete_kix(akix);
  }
  asection *section(const char *name, flagword flags, kix_vma vma, kix_size_type size) {
    asection *s = kix_make_section_anyway_with_flags(akix, name, flags);
    s->vma = s->lma = vma;
    s->size = size;
    // The count already includes the new section, so numbers start at 1, as COFF requires; 0 means
    // undefined. The section is its own output section, so symbols written against it get this
    // number and need no offset.
    s->target_index = static_cast<int>(akix->section_count);
    s->output_section = s;
    return s;
  }
  asymbol *symbol(const char *name, asection *sec, kix_vma value, flagword flags) {
    asymbol *s = coff_make_empty_symbol(akix);
    s->name = name;
    s->section = sec;
    s->value = value;
    s->flags = flags;
    return s;
  }
  // A copy, since the buffer belongs to the stream and may move when the file grows.
  bytes contents() const {
    auto *bim = static_cast<kix_in_memory *>(akix->iostream);
    return bytes(bim->buffer, bim->buffer + bim->size);
  }
  // Places the sections' contents and line numbers after the headers and
  // the symbol table after them.
  void lay_out() {
    // Can be run again after a size changes, as it computes the positions from scratch. For three
    // sections with 0x20 and 8 bytes of contents the table starts at 20 + 120 + 32 + 8 = 180. A
    // section without contents takes no space in the file.
    file_ptr pos = FILHSZ + SCNHSZ * akix->section_count;
    for (asection *s = akix->sections; s != nullptr; s = s->next)
      if (s->flags & SEC_HAS_CONTENTS) {
        s->filepos = pos;
        pos += static_cast<file_ptr>(s->size);
      }
    for (asection *s = akix->sections; s != nullptr; s = s->next)
      if (s->lineno_count != 0) {
        s->line_filepos = s->moving_line_filepos = pos;
        pos += static_cast<file_ptr>(s->lineno_count) * LINESZ;
      }
    coff_data(akix)->sym_filepos = pos;
  }
  // The headers, with long section names taken from the start of the
  // string table in section order.
  void write_headers() {
    // f_opthdr and f_flags stay 0: no optional header follows and nothing is claimed about the
    // file.
    internal_filehdr f{};
    f.f_magic = I386_COFF_MAGIC;
    f.f_nscns = akix->section_count;
    f.f_symptr = coff_data(akix)->sym_filepos;
    f.f_nsyms = static_cast<std::int64_t>(coff_data(akix)->raw_syment_count);
    // Sized for a section header, the larger of the two records, so it serves for both.
    unsigned char buf[SCNHSZ];
    ASSERT_EQ(kix_seek(akix, 0, SEEK_SET), 0);
    swap_filehdr_out(akix, &f, buf);
    ASSERT_EQ(kix_bwrite(buf, FILHSZ, akix), FILHSZ);
    // The first string comes after the 4-byte size. This count is right only as long as the symbol
    // writer puts long section names first and in section order; otherwise the headers would name
    // the wrong strings.
    std::size_t strtab_offset = 4;
    for (asection *s = akix->sections; s != nullptr; s = s->next) {
      internal_scnhdr h{};
      std::size_t len = std::strlen(s->name);
      // Eight characters still fit, because the field needs no terminator. A longer name becomes
      // "/4" for the first one, and the offset moves on by its length plus the closing zero.
      if (len > SYMNMLEN) {
        char field[SYMNMLEN + 1];
        std::snprintf(field, sizeof field, "/%zu", strtab_offset);
        std::memcpy(h.s_name, field, std::strlen(field));
        strtab_offset += len + 1;
      } else {
        std::memcpy(h.s_name, s->name, len);
      }
      h.s_vaddr = h.s_paddr = s->vma;
      h.s_size = s->size;
      h.s_scnptr = (s->flags & SEC_HAS_CONTENTS) ? s->filepos : 0;
      h.s_lnnoptr = s->line_filepos;
      h.s_nlnno = s->lineno_count;
      // The reverse of styp_to_sec_flags, reduced to three kinds: a section that is neither code
      // nor data, such as .debug, is written as information.
      h.s_flags = (s->flags & SEC_CODE) ? STYP_TEXT : (s->flags & SEC_DATA) ? STYP_DATA : STYP_INFO;
      swap_scnhdr_out(akix, &h, buf);
      ASSERT_EQ(kix_bwrite(buf, SCNHSZ, akix), SCNHSZ);
    }
  }
};

// Splits at white space, so the double spaces in the expected tables only separate the fields of
// an entry for the reader.
bytes hex(const std::string &text) {
  bytes out;
  std::istringstream in(text);
  std::string b;
  while (in >> b) out.push_back(static_cast<unsigned char>(std::stoul(b, nullptr, 16)));
  return out;
}

TEST(CoffWrite, SmallTableByteForByte) {
  output out;
  asection *text = out.section(".text", SEC_CODE | SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS, 0, 0x20);
  asection *data = out.section(".data", SEC_DATA | SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS, 0x20, 8);
  // This section has no contents and no symbols. It is there so that its long name takes the first
  // place in the string table, ahead of the long symbol name.
  out.section(".rodata.strings", SEC_DATA, 0x28, 0);
  std::vector<asymbol *> syms = {
      out.symbol("counter", data, 4, KIX_SYM_GLOBAL),
      out.symbol("main", text, 0x10, KIX_SYM_GLOBAL | KIX_SYM_FUNCTION),
      out.symbol("ext_func", kix_und_section_ptr, 0, 0),
      out.symbol("static_helper_fn", text, 8, KIX_SYM_LOCAL),
      out.symbol("x.c", kix_abs_section_ptr, 0, KIX_SYM_FILE),
      out.symbol("wk", data, 0, KIX_SYM_WEAK),
      out.symbol("dbg", text, 0, KIX_SYM_DEBUGGING),
      nullptr,
  };
  // Native entries whose classes the flags overrule: a local and a weak
  // symbol given the external class.
  ASSERT_TRUE(kix_coff_set_symbol_class(out.akix, syms[3], C_EXT));
  ASSERT_TRUE(kix_coff_set_symbol_class(out.akix, syms[5], C_EXT));
  // The list ends with a null and the count leaves that null out; the layer uses both.
  out.akix->outsymbols = syms.data();
  out.akix->symcount = 7;
  out.lay_out();
  ASSERT_EQ(coff_data(out.akix)->sym_filepos, 180);

  int first_undef = -1;
  ASSERT_TRUE(coff_renumber_symbols(out.akix, &first_undef));
  // Renumbering puts undefined symbols last and external data before them. Functions stay in the
  // first group even when they are external, which is why main comes first. The result is a
  // position in the symbol list: six symbols precede ext_func, dbg included.
  EXPECT_EQ(first_undef, 6);
  std::string order;
  for (asymbol **p = out.akix->outsymbols; *p != nullptr; p++) order += std::string((*p)->name) + " ";
  EXPECT_EQ(order, "main static_helper_fn x.c dbg counter wk ext_func ");
  coff_mangle_symbols(out.akix);
  ASSERT_TRUE(coff_write_symbols(out.akix));
  // Six symbols are written and x.c adds an auxiliary entry, which makes 7. dbg, a debugging
  // symbol without a native entry, is not counted.
  EXPECT_EQ(obj_raw_syment_count(out.akix), 7u);

  bytes table = out.contents();
  table.erase(table.begin(), table.begin() + 180);
  // Values in the table are addresses, so counter has 0x20 + 4. The string table size is 4 + 16 +
  // 17 = 37, each name with its closing zero.
  EXPECT_EQ(table, hex(
                       // main: inline, 0x10, section 1, external
                       "6d 61 69 6e 00 00 00 00  10 00 00 00  01 00  00 00  02  00 "
                       // static_helper_fn: string table at 20 (after ".rodata.strings"), static
                       "00 00 00 00 14 00 00 00  08 00 00 00  01 00  00 00  03  00 "
                       // x.c: ".file", debugging section, file class, one auxiliary entry
                       "2e 66 69 6c 65 00 00 00  00 00 00 00  fe ff  00 00  67  01 "
                       "78 2e 63 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                       // counter: 4 + .data's 0x20
                       "63 6f 75 6e 74 65 72 00  24 00 00 00  02 00  00 00  02  00 "
                       // wk: weak external
                       "77 6b 00 00 00 00 00 00  20 00 00 00  02 00  00 00  7f  00 "
                       // ext_func: undefined; eight characters fill the field
                       "65 78 74 5f 66 75 6e 63  00 00 00 00  00 00  00 00  02  00 "
                       // string table: size 37, the long section name, the long symbol name
                       "25 00 00 00 "
                       "2e 72 6f 64 61 74 61 2e 73 74 72 69 6e 67 73 00 "
                       "73 74 61 74 69 63 5f 68 65 6c 70 65 72 5f 66 6e 00"));
  // Output indexes; the debugging symbol was left out.
  EXPECT_EQ(syms[1]->udata.i, 0u);
  EXPECT_EQ(syms[3]->udata.i, 1u);
  EXPECT_EQ(syms[4]->udata.i, 2u);
  // counter is the fourth symbol written but has index 4, because the auxiliary entry of x.c takes
  // 3. syms still has the order of the test: the sorted list is a new array in outsymbols.
  EXPECT_EQ(syms[0]->udata.i, 4u);
  EXPECT_EQ(syms[2]->udata.i, 6u);
  EXPECT_STREQ(syms[6]->name, "");

  // Read back.
  out.write_headers();
  // Reading through the same back end checks that the headers and the table agree, above all the
  // long section name, whose offset the test worked out and whose text the layer wrote.
  image back(out.contents());
  ASSERT_TRUE(back.ok) << kix_errmsg(back.error);
  ASSERT_TRUE(back.read_symbols()) << kix_errmsg(back.error);
  EXPECT_EQ(listing(back.akix, back.syms),
            "2 main T 10 .text\n"
            "3 static_helper_fn t 8 .text\n"
            "103 x.c ? 0 *ABS*\n"
            "2 counter D 24 .data\n"
            "127 wk W 20 .data\n"
            "2 ext_func U 0 *UND*\n");
}

TEST(CoffWrite, EmptyStringTableIsItsSizeAlone) {
  output out;
  asection *text = out.section(".text", SEC_CODE | SEC_HAS_CONTENTS, 0, 4);
  std::vector<asymbol *> syms = {out.symbol("f", text, 0, KIX_SYM_GLOBAL), nullptr};
  out.akix->outsymbols = syms.data();
  out.akix->symcount = 1;
  out.lay_out();
  int first_undef;
  ASSERT_TRUE(coff_renumber_symbols(out.akix, &first_undef));
  ASSERT_TRUE(coff_write_symbols(out.akix));
  bytes table = out.contents();
  table.erase(table.begin(), table.begin() + coff_data(out.akix)->sym_filepos);
  // One 18-byte entry with its name inline, then a string table that is just its own size, 4. The
  // size must be there even without strings, since a reader looks for it right after the symbols.
  EXPECT_EQ(table, hex("66 00 00 00 00 00 00 00  00 00 00 00  01 00  00 00  02  00  04 00 00 00"));
}

TEST(CoffWrite, NamesForcedIntoTheStringTable) {
  output out(&coff_forced_vec);
  asection *text = out.section(".text", SEC_CODE | SEC_HAS_CONTENTS, 0, 4);
  // A native file symbol with its auxiliary entry.
  asymbol *file = coff_kix_make_debug_symbol(out.akix, nullptr, 0);
  file->name = "a_very_long_file_name_here.c";
  combined_entry_type *native = coff_symbol_from(file)->native;
  native->u.syment.n_sclass = C_FILE;
  // Declares that one auxiliary entry follows the native one, where the writer stores the file
  // name.
  native->u.syment.n_numaux = 1;
  std::vector<asymbol *> syms = {out.symbol("ab", text, 4, KIX_SYM_GLOBAL), file, nullptr};
  out.akix->outsymbols = syms.data();
  out.akix->symcount = 2;
  out.lay_out();
  int first_undef;
  ASSERT_TRUE(coff_renumber_symbols(out.akix, &first_undef));
  coff_mangle_symbols(out.akix);
  ASSERT_TRUE(coff_write_symbols(out.akix));
  bytes table = out.contents();
  table.erase(table.begin(), table.begin() + coff_data(out.akix)->sym_filepos);
  // The string table holds the size, ".file" with its zero (6 bytes) and "ab" with its zero (3
  // bytes), 13 in all. Its first string is at 4 and the second at 10.
  EXPECT_EQ(table, hex(
                       // the file symbol first: ".file" at string offset 4, the name cut
                       // to the 14 characters of the inline field
                       "00 00 00 00 04 00 00 00  00 00 00 00  fe ff  00 00  67  01 "
                       "61 5f 76 65 72 79 5f 6c 6f 6e 67 5f 66 69 00 00 00 00 "
                       // ab at string offset 10 although it would fit inline
                       "00 00 00 00 0a 00 00 00  04 00 00 00  01 00  00 00  02  00 "
                       "0d 00 00 00 2e 66 69 6c 65 00 61 62 00"));
  // The cut applies to the symbol itself, not just to the entry in the file.
  EXPECT_STREQ(file->name, "a_very_long_fi");
}

TEST(CoffWrite, SymbolsOfDiscardedSectionsAreLeftOut) {
  output out;
  asection *text = out.section(".text", SEC_CODE | SEC_HAS_CONTENTS, 0, 4);
  asection *gone = out.section(".gone", SEC_CODE | SEC_HAS_CONTENTS, 0, 4);
  // This is how the linker marks a section as discarded, as in the link-once test above. One
  // symbol has a native entry and the other has none, since the layer writes these two kinds by
  // different paths and both have to leave such symbols out.
  gone->output_section = kix_abs_section_ptr;
  asymbol *native = out.symbol("native_one", gone, 0, KIX_SYM_LOCAL);
  ASSERT_TRUE(kix_coff_set_symbol_class(out.akix, native, C_STAT));
  std::vector<asymbol *> syms = {out.symbol("alien_one", gone, 0, KIX_SYM_GLOBAL), native,
                                 out.symbol("f", text, 0, KIX_SYM_GLOBAL), nullptr};
  out.akix->outsymbols = syms.data();
  out.akix->symcount = 3;
  out.lay_out();
  int first_undef;
  ASSERT_TRUE(coff_renumber_symbols(out.akix, &first_undef));
  ASSERT_TRUE(coff_write_symbols(out.akix));
  EXPECT_EQ(obj_raw_syment_count(out.akix), 1u);
  EXPECT_STREQ(syms[0]->name, "");
  EXPECT_STREQ(native->name, "");
  bytes table = out.contents();
  table.erase(table.begin(), table.begin() + coff_data(out.akix)->sym_filepos);
  EXPECT_EQ(table, hex("66 00 00 00 00 00 00 00  00 00 00 00  01 00  00 00  02  00  04 00 00 00"));
}

TEST(CoffWrite, ADebugNameThatCannotBeWrittenFails) {
  output out;
  asection *debug = out.section(".debug", SEC_HAS_CONTENTS | SEC_DEBUGGING, 0, 4);
  asymbol *d = out.symbol("a_long_debugging_name", kix_abs_section_ptr, 0, KIX_SYM_DEBUGGING);
  // The class makes this a native debugging symbol. Its long name then belongs in .debug, not in
  // the string table.
  ASSERT_TRUE(kix_coff_set_symbol_class(out.akix, d, 0x80));
  std::vector<asymbol *> syms = {d, nullptr};
  out.akix->outsymbols = syms.data();
  out.akix->symcount = 1;
  out.lay_out();
  int first_undef;
  ASSERT_TRUE(coff_renumber_symbols(out.akix, &first_undef));
  // Four bytes of ".debug" cannot hold the name.
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(coff_write_symbols(out.akix));
  EXPECT_EQ(kix_get_error(), kix_error_system_call);

  // With room for it the name goes there, after its 2-byte length.
  debug->size = 2 + 22;
  out.lay_out();
  ASSERT_TRUE(coff_write_symbols(out.akix));
  bytes file = out.contents();
  bytes in_debug(file.begin() + debug->filepos, file.begin() + debug->filepos + 24);
  bytes want = {22, 0};
  for (const char *p = "a_long_debugging_name"; *p; p++) want.push_back(static_cast<unsigned char>(*p));
  want.push_back(0);
  EXPECT_EQ(in_debug, want);
  bytes entry(file.begin() + coff_data(out.akix)->sym_filepos,
              file.begin() + coff_data(out.akix)->sym_filepos + 18);
  // The offset in the name field is 2: it points at the text, past the length. Section fe ff with
  // class 80 is what makes symname_in_debug look in .debug when the file is read.
  EXPECT_EQ(entry, hex("00 00 00 00 02 00 00 00  00 00 00 00  fe ff  00 00  80  00"));
}

// The symbols of good.coff, written to a new object as a copying tool
// would, read back the same.
TEST(CoffWrite, RoundTripOfTheFixture) {
  image in("good.coff");
  ASSERT_TRUE(in.ok);
  ASSERT_TRUE(in.read_symbols());
  std::map<asymbol *, std::string> before;
  {
    // Each symbol is listed by itself and kept under its pointer. Renumbering changes the order
    // but not the pointers, so the expected text can be put together in the new order later. It
    // has to be taken now, before writing changes the native entries.
    std::vector<asymbol *> one(1);
    for (asymbol *s : in.syms) {
      one[0] = s;
      before[s] = listing(in.akix, one);
    }
  }

  output out;
  for (asection *s = in.akix->sections; s != nullptr; s = s->next) {
    asection *o = out.section(s->name, s->flags, s->vma, s->size);
    // The symbols still belong to the input sections; the writer reaches the new object through
    // these two fields. An offset of 0 means that each input section fills its output section from
    // the start.
    s->output_section = o;
    s->output_offset = 0;
  }
  std::vector<asymbol *> syms = in.syms;
  syms.push_back(nullptr);
  out.akix->outsymbols = syms.data();
  out.akix->symcount = static_cast<unsigned int>(in.syms.size());

  // Besides returning the total, this sets the counts on the output sections. It must run before
  // lay_out, which reserves space for line numbers from those counts.
  EXPECT_EQ(coff_count_linenumbers(out.akix), 6);
  asection *otext = kix_get_section_by_name(out.akix, ".text");
  EXPECT_EQ(otext->lineno_count, 6u);
  out.lay_out();
  for (asection *s = in.akix->sections; s != nullptr; s = s->next) {
    if (std::strcmp(s->name, ".debug") == 0) continue;  // the writer fills it
    bytes buf(s->size);
    ASSERT_TRUE(kix_get_section_contents(in.akix, s, buf.data(), 0, s->size));
    ASSERT_TRUE(kix_set_section_contents(out.akix, s->output_section, buf.data(), 0, s->size));
  }
  int first_undef;
  ASSERT_TRUE(coff_renumber_symbols(out.akix, &first_undef));
  // Fifteen of the sixteen symbols come before undef_fn, the only undefined one. Auxiliary entries
  // are not counted here.
  EXPECT_EQ(first_undef, 15);
  std::string want;
  for (asymbol **p = out.akix->outsymbols; *p != nullptr; p++) want += before[*p];
  coff_mangle_symbols(out.akix);
  ASSERT_TRUE(coff_write_symbols(out.akix));
  ASSERT_TRUE(coff_write_linenumbers(out.akix));
  // Written last: the symbol count is known only now, and the header area at the start was left
  // free by lay_out.
  out.write_headers();

  image back(out.contents());
  ASSERT_TRUE(back.ok) << kix_errmsg(back.error);
  ASSERT_TRUE(back.read_symbols()) << kix_errmsg(back.error);
  // The first file symbol now names the second one at its new index.
  ASSERT_EQ(want.substr(0, want.find('\n')), "103 main.c ? a *ABS*");
  // In the new order the four symbols main.c, main, .bf and .text come first with one auxiliary
  // entry each and take indexes 0 to 7, so the second file symbol is at 8 and no longer at 10.
  want.replace(0, want.find('\n'), "103 main.c ? 8 *ABS*");
  EXPECT_EQ(listing(back.akix, back.syms), want);

  // main's end index follows counter to its new place; its line numbers
  // moved with the table.
  union internal_auxent aux;
  ASSERT_TRUE(kix_coff_get_auxent(back.akix, back.symbol("main"), 0, &aux));
  // The index itself depends on the new order, so the test looks up the entry it leads to and
  // compares the name.
  EXPECT_EQ(obj_raw_syments(back.akix)[aux.x_sym.x_fcnary.x_fcn.x_endndx.l].u.syment._n._n_nptr[1],
            std::string("counter"));
  EXPECT_EQ(aux.x_sym.x_fcnary.x_fcn.x_lnnoptr, otext->line_filepos);
  // A fresh reading is needed for comparison, since writing renumbered the native entries that
  // belong to the first image.
  image fresh("good.coff");
  ASSERT_TRUE(fresh.read_symbols());
  // Both images are kept across the offsets, so rising ones resume from the cached position and
  // the final 0x04 forces a walk from the start. 0x121 is the offset just beyond the last
  // function's reach.
  for (kix_vma offset : {0x04, 0x12, 0x26, 0x121, 0x04}) {
    line_answer a = nearest(fresh, offset), b = nearest(back, offset);
    EXPECT_EQ(a.file, b.file) << offset;
    EXPECT_EQ(a.function, b.function) << offset;
    EXPECT_EQ(a.line, b.line) << offset;
  }
}

}  // namespace
