// The format-independent half of COFF, reading side: recognition from the
// file and section headers, the raw and the normalised symbol tables, the
// string table, relocation reading, symbol information and printing, the
// nearest-line lookup from COFF line numbers, COMDAT answers and link-once
// handling.  Everything a COFF variant decides (record sizes, swapping,
// magic numbers, flags) comes from its kix_coff_backend_data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dwarf2.h"
#include "kixlink.h"
#include "libkix.h"

namespace {

const kix_coff_backend_data *backend(const kix *akix) {
  // Record sizes, swap routines and format flags are fetched afresh from the descriptor's back end
  // wherever they are needed, so nothing here assumes one fixed COFF layout.
  return coff_backend_info(akix);
}

bool is_coff_family(const kix *akix) {
  // The null tests come first because callers pass a symbol's owner straight in, and a symbol may
  // have none. A true answer covers the flavour only; coff_symbol_from and the line lookup test
  // tdata separately before they touch the private data.
  return akix != nullptr && akix->xvec != nullptr &&
         (akix->xvec->flavour == kix_target_coff_flavour || akix->xvec->flavour == kix_target_xcoff_flavour);
}

bool is_function_type(const kix *akix, unsigned int type) {
  // The mask and shift come from the descriptor's private data because variants lay out the type
  // word differently. With a mask of 0x30 and a shift of 4, a type of 0x20 gives 2, the derived
  // type DT_FCN, while 0x04 gives 0 and is no function.
  const coff_data_type *cd = coff_data(akix);
  return ((type & cd->local_n_tmask) >> cd->local_n_btshft) == DT_FCN;
}

bool is_tag_class(unsigned int sclass) {
  // These are the structure, union and enumeration tags, whose auxiliary entry holds an end index
  // just as a function's does; coff_pointerize_aux depends on this test to convert it.
  return sclass == C_STRTAG || sclass == C_UNTAG || sclass == C_ENTAG;
}

// The bytes of the file that remain from POS, or all ones when the stream
// cannot tell its size.
kix_size_type bytes_from(kix *akix, file_ptr pos) {
  file_ptr size = kix_get_size(akix);
  // With the size unknown, the all-ones answer lets the callers' bounds tests pass, and it is then
  // the read itself that reports a short file.
  if (size <= 0) return ~static_cast<kix_size_type>(0);
  ufile_ptr end = static_cast<ufile_ptr>(size);
  // POS counts from the descriptor's own start, so the origin is added before comparing with the
  // size. With a size of 1000, an origin of 100 and a position of 300, 600 bytes remain.
  ufile_ptr start = akix->origin + static_cast<ufile_ptr>(pos);
  if (pos < 0 || start > end) return 0;
  return end - start;
}

}  // namespace

// ---------------------------------------------------------------------------
// Recognition.

namespace {

// The name of a section from its header: inline, or "/N" naming offset N
// of the string table when the back end takes long section names.  None on
// failure (the error is set).
const char *section_name_from_header(kix *akix, const internal_scnhdr *hdr) {
  const kix_coff_backend_data *bd = backend(akix);
  // The setter is called with the value already in force, so the setting stays as it is and the
  // return value tells whether the back end supports long names at all.
  if (bd->_kix_coff_set_long_section_names(akix, bd->_kix_coff_long_section_names) && hdr->s_name[0] == '/') {
    char buf[SYMNMLEN];
    // The header field need not end in a NUL, so the digits after the slash are copied and
    // terminated before strtol sees them.
    std::memcpy(buf, hdr->s_name + 1, SYMNMLEN - 1);
    buf[SYMNMLEN - 1] = '\0';
    char *p;
    long strindex = std::strtol(buf, &p, 10);
    // The whole remainder must be a number. "/123" looks up offset 123, while "/4x" stops at the
    // 'x' and falls through to be taken as an inline name.
    if (*p == '\0' && strindex >= 0) {
      const char *strings = _kix_coff_read_string_table(akix);
      // Offsets 0 to 3 would land in the table's own size word, which the loaded table keeps at
      // its front, so the first usable offset is 4.
      if (strings == nullptr) return nullptr;
      // The offset must name a whole string inside the table.
      const char *name = strindex < 4 ? nullptr
                                      : kix_checked_string(strings, coff_data(akix)->strings_size,
                                                           static_cast<std::uint64_t>(strindex));
      if (name == nullptr) {
        kix_set_error(kix_error_bad_value);
        return nullptr;
      }
      // The name is copied to the descriptor's memory because the string table can be freed by
      // _kix_coff_free_symbols while the section lives on.
      char *copy = static_cast<char *>(kix_alloc(akix, std::strlen(name) + 1));
      if (copy == nullptr) return nullptr;
      std::strcpy(copy, name);
      return copy;
    }
  }
  // An inline name of exactly SYMNMLEN characters has no terminator in the header, hence the extra
  // byte and the explicit NUL.
  char *name = static_cast<char *>(kix_alloc(akix, SYMNMLEN + 1));
  if (name == nullptr) return nullptr;
  std::memcpy(name, hdr->s_name, SYMNMLEN);
  name[SYMNMLEN] = '\0';
  return name;
}

// A name of the ".debug_" or ".zdebug_" form.
bool is_dwarf_name(const char *name) {
  std::size_t len = std::strlen(name);
  // The length tests keep the indexing inside the string. In ".debug_info" the underscore is at
  // index 6, in ".zdebug_info" at index 7. Just these two characters are compared, not the full
  // prefix.
  return (len > 6 && name[1] == 'd' && name[6] == '_') || (len > 7 && name[1] == 'z' && name[7] == '_');
}

// A debugging section is decompressed or compressed as the descriptor asks,
// and its name follows its state.
bool set_compression(kix *akix, asection *sec) {
  const char *name = sec->name;
  if (kix_is_section_compressed(akix, sec)) {
    // A compressed section whose descriptor does not ask for decompression is left exactly as it
    // is, name included.
    if ((akix->flags & KIX_DECOMPRESS) == 0) return true;
    if (!kix_init_section_decompress_status(akix, sec)) {
      _kix_error_handler(_("%B: unable to initialize decompress status for section %s"), akix, name);
      return false;
    }
    if (name[1] == 'z') {
      std::size_t len = std::strlen(name);
      // Dropping the 'z' makes the name one shorter, so LEN bytes also hold the NUL. For
      // ".zdebug_info" LEN is 12: one byte for the dot and 11 copied, which are "debug_info" and
      // its terminator.
      char *new_name = static_cast<char *>(kix_alloc(akix, len));
      if (new_name == nullptr) return false;
      new_name[0] = '.';
      std::memcpy(new_name + 1, name + 2, len - 1);
      kix_rename_section(akix, sec, new_name);
    }
    return true;
  }
  // Compression needs both the request and some contents; an empty section is passed over and
  // keeps its plain name.
  if ((akix->flags & KIX_COMPRESS) == 0 || sec->size == 0) return true;
  if (!kix_init_section_compress_status(akix, sec)) {
    _kix_error_handler(_("%B: unable to initialize compress status for section %s"), akix, name);
    return false;
  }
  if (name[1] != 'z') {
    std::size_t len = std::strlen(name);
    // One byte for the added 'z' and one for the NUL. ".debug_info" has length 11, so 13 bytes are
    // taken: ".z" and then 11 copied from "debug_info" with its terminator.
    char *new_name = static_cast<char *>(kix_alloc(akix, len + 2));
    if (new_name == nullptr) return false;
    new_name[0] = '.';
    new_name[1] = 'z';
    std::memcpy(new_name + 2, name + 1, len);
    kix_rename_section(akix, sec, new_name);
  }
  return true;
}

// Builds one section from a swapped-in header. TARGET_INDEX is the header's position counted from
// 1, the numbering that symbols use in n_scnum and that coff_section_from_kix_index searches for.
// On failure the section may already be attached to the descriptor; the caller then restores the
// descriptor's state.
bool make_a_section_from_file(kix *akix, internal_scnhdr *hdr, int target_index) {
  const kix_coff_backend_data *bd = backend(akix);
  const char *name = section_name_from_header(akix, hdr);
  if (name == nullptr) return false;

  asection *sec = kix_make_section_anyway(akix, name);
  if (sec == nullptr) return false;
  sec->vma = hdr->s_vaddr;
  sec->lma = hdr->s_paddr;
  sec->size = hdr->s_size;
  sec->filepos = hdr->s_scnptr;
  sec->rel_filepos = hdr->s_relptr;
  sec->reloc_count = static_cast<unsigned>(hdr->s_nreloc);
  // The hook runs once address, size and relocation fields are in place, so it can adjust them
  // from the header. The line number fields are stored after it and would overwrite what it put
  // there.
  bd->_kix_set_alignment_hook(akix, sec, hdr);
  sec->line_filepos = hdr->s_lnnoptr;
  sec->lineno_count = static_cast<unsigned>(hdr->s_nlnno);
  sec->userdata = nullptr;
  sec->target_index = target_index;

  bool result = true;
  flagword flags = 0;
  // A refusal is remembered rather than returned at once, so the section still gets its flags and
  // is consistent when the caller learns of the failure.
  if (!bd->_kix_styp_to_sec_flags_hook(akix, hdr, name, sec, &flags)) result = false;
  sec->flags = flags;
  // A shared library section holds no line numbers of its own.
  if ((flags & SEC_COFF_SHARED_LIBRARY) != 0) sec->lineno_count = 0;
  // These two flags follow from the header's counts and offsets, and are added after the back
  // end's flags because the assignment above replaces the whole word.
  if (hdr->s_nreloc != 0) sec->flags |= SEC_RELOC;
  if (hdr->s_scnptr != 0) sec->flags |= SEC_HAS_CONTENTS;

  // This must wait until the flags are final, since SEC_DEBUGGING comes from the back end's hook,
  // and until the size is set, since set_compression skips empty sections.
  if ((sec->flags & SEC_DEBUGGING) != 0 && is_dwarf_name(sec->name) && !set_compression(akix, sec))
    return false;
  return result;
}

}  // namespace

// Fills the descriptor from already swapped file headers and returns its target, or null with
// flags, start address and private data put back. The stream must stand at the section headers,
// which is where coff_object_p leaves it after reading the file header and the optional header.
// INTERNAL_A is null when the file has no optional header.
const kix_target *coff_real_object_p(kix *akix, unsigned int nscns, struct internal_filehdr *internal_f,
                                     struct internal_aouthdr *internal_a) {
  const kix_coff_backend_data *bd = backend(akix);
  flagword oflags = akix->flags;
  kix_vma ostart = akix->start_address;
  void *otdata = akix->tdata.any;

  akix->flags = oflags & KIX_FLAGS_SAVED;
  // F_RELFLG, F_LNNO and F_LSYMS say that something was stripped, so their absence turns the
  // matching flag on. F_EXEC has the ordinary sense.
  if ((internal_f->f_flags & F_RELFLG) == 0) akix->flags |= HAS_RELOC;
  if ((internal_f->f_flags & F_EXEC) != 0) akix->flags |= EXEC_P | D_PAGED;
  if ((internal_f->f_flags & F_LNNO) == 0) akix->flags |= HAS_LINENO;
  if ((internal_f->f_flags & F_LSYMS) == 0) akix->flags |= HAS_LOCALS;
  if (internal_f->f_nsyms != 0) akix->flags |= HAS_SYMS;
  akix->symcount = static_cast<unsigned int>(internal_f->f_nsyms);
  akix->start_address = internal_a != nullptr ? internal_a->entry : 0;

  // A failure puts the descriptor back as it came; once the private data
  // exists it goes too, with a string table a long section name brought in.
  auto restore = [&](void *tdata) -> const kix_target * {
    if (tdata != nullptr) {
      // The string table comes from kix_malloc rather than from the descriptor's memory, so
      // releasing the private data would not free it.
      std::free(static_cast<coff_data_type *>(tdata)->strings);
      kix_release(akix, tdata);
    }
    akix->flags = oflags;
    akix->start_address = ostart;
    akix->tdata.any = otdata;
    return nullptr;
  };

  void *tdata = bd->_kix_coff_mkobject_hook(akix, internal_f, internal_a);
  if (tdata == nullptr) return restore(nullptr);
  // The private data must be installed before the section loop, because a long section name makes
  // section_name_from_header read the string table through coff_data.
  akix->tdata.any = tdata;

  // The product is formed in the wide type, so a large section count is not cut short. Three
  // headers of 40 bytes give 120.
  const kix_size_type readsize = static_cast<kix_size_type>(nscns) * bd->_kix_scnhsz;
  // With no sections at least one byte is still requested, so a null result can mean failure
  // alone.
  kix_byte *external_sections = static_cast<kix_byte *>(kix_alloc(akix, readsize ? readsize : 1));
  if (external_sections == nullptr) return restore(tdata);
  // The whole header table is read in one go. Looking up a long name seeks to the string table,
  // which would upset a loop that read one header at a time.
  if (kix_bread(external_sections, readsize, akix) != static_cast<file_ptr>(readsize)) return restore(tdata);

  // The architecture may depend on the section headers as well.
  if (!bd->_kix_coff_set_arch_mach_hook(akix, internal_f)) return restore(tdata);

  for (unsigned int i = 0; i < nscns; i++) {
    internal_scnhdr tmp;
    // Starting from zeros means that a field the back end's swap routine does not fill reads as
    // zero.
    std::memset(&tmp, 0, sizeof tmp);
    bd->_kix_coff_swap_scnhdr_in(akix, external_sections + i * bd->_kix_scnhsz, &tmp);
    if (!make_a_section_from_file(akix, &tmp, static_cast<int>(i + 1))) return restore(tdata);
  }
  return akix->xvec;
}

// Recognition runs in file order: file header, optional header, then the section headers in
// coff_real_object_p. No seek is made, so the stream must be at the start of the object on entry.
const kix_target *coff_object_p(kix *akix) {
  const kix_coff_backend_data *bd = backend(akix);
  unsigned int filhsz = bd->_kix_filhsz;
  unsigned int aoutsz = bd->_kix_aoutsz;

  void *filehdr = kix_alloc(akix, filhsz);
  if (filehdr == nullptr) return nullptr;
  if (kix_bread(filehdr, filhsz, akix) != static_cast<file_ptr>(filhsz)) {
    // A file too short for the header is reported as another format, so that probing can go on
    // with other targets; a real I/O error keeps its own code.
    if (kix_get_error() != kix_error_system_call) kix_set_error(kix_error_wrong_format);
    kix_release(akix, filehdr);
    return nullptr;
  }
  internal_filehdr internal_f;
  std::memset(&internal_f, 0, sizeof internal_f);
  bd->_kix_coff_swap_filehdr_in(akix, filehdr, &internal_f);
  kix_release(akix, filehdr);

  // The optional header size comes from the file and is later the read length into a buffer of
  // AOUTSZ bytes, so a larger value is refused before any such read.
  if (!bd->_kix_coff_bad_format_hook(akix, &internal_f) || internal_f.f_opthdr > aoutsz) {
    kix_set_error(kix_error_wrong_format);
    return nullptr;
  }
  unsigned int nscns = internal_f.f_nscns;

  internal_aouthdr internal_a;
  std::memset(&internal_a, 0, sizeof internal_a);
  if (internal_f.f_opthdr != 0) {
    // The optional header may be shorter than the back end's record; the
    // rest reads as zeros.
    void *opthdr = kix_zalloc(akix, aoutsz);
    if (opthdr == nullptr) return nullptr;
    if (kix_bread(opthdr, internal_f.f_opthdr, akix) != static_cast<file_ptr>(internal_f.f_opthdr)) {
      kix_release(akix, opthdr);
      return nullptr;
    }
    bd->_kix_coff_swap_aouthdr_in(akix, opthdr, &internal_a);
    kix_release(akix, opthdr);
  }
  // Passing null rather than a zeroed record tells the hook that the optional header is absent;
  // the start address then becomes 0.
  return coff_real_object_p(akix, nscns, &internal_f, internal_f.f_opthdr != 0 ? &internal_a : nullptr);
}

// ---------------------------------------------------------------------------
// Raw symbols and the string table.

kix_boolean _kix_coff_get_external_symbols(kix *akix) {
  coff_data_type *cd = coff_data(akix);
  // Loading happens once. The buffer stays until _kix_coff_free_symbols drops it, subject to
  // keep_syms, or until the descriptor is closed.
  if (cd->external_syms != nullptr) return 1;
  kix_size_type symesz = backend(akix)->_kix_symesz;
  kix_size_type count = cd->raw_syment_count;
  // A file without symbols succeeds with external_syms still null, so a caller must consult the
  // count before using the pointer.
  if (count == 0) return 1;
  // The count comes from the file: the table must lie inside it before
  // anything is allocated for it.
  if (count > ~static_cast<kix_size_type>(0) / symesz || count * symesz > bytes_from(akix, cd->sym_filepos)) {
    kix_set_error(kix_error_file_truncated);
    return 0;
  }
  kix_size_type size = count * symesz;
  void *syms = kix_malloc(size);
  if (syms == nullptr) return 0;
  if (kix_seek(akix, cd->sym_filepos, SEEK_SET) != 0 ||
      kix_bread(syms, size, akix) != static_cast<file_ptr>(size)) {
    std::free(syms);
    return 0;
  }
  // The pointer is stored after the read has succeeded, so a failed attempt leaves nothing half
  // filled behind and a later call tries again.
  cd->external_syms = syms;
  return 1;
}

// Returns the table with its four size bytes still at the front, so offsets from the file index it
// directly and the first string is at 4. No terminator is added after the last byte; lookups must
// go through kix_checked_string with strings_size. The descriptor owns the buffer.
const char *_kix_coff_read_string_table(kix *akix) {
  coff_data_type *cd = coff_data(akix);
  if (cd->strings != nullptr) return cd->strings;
  // The string table has no pointer of its own in the header; its place is derived from the symbol
  // table, so without one there is nowhere to look.
  if (cd->sym_filepos == 0) {
    kix_set_error(kix_error_no_symbols);
    return nullptr;
  }
  // The strings follow directly after the last symbol entry. A symbol table at 1000 with 10
  // entries of 18 bytes puts the string table at 1180.
  file_ptr pos = cd->sym_filepos + static_cast<file_ptr>(cd->raw_syment_count * backend(akix)->_kix_symesz);
  if (kix_seek(akix, pos, SEEK_SET) != 0) return nullptr;

  kix_byte extstrsize[4];
  kix_size_type strsize;
  if (kix_bread(extstrsize, sizeof extstrsize, akix) != sizeof extstrsize) {
    // A file that ends with its symbols has an empty string table.
    if (kix_get_error() != kix_error_file_truncated) return nullptr;
    strsize = 4;
  } else {
    strsize = akix->xvec->kix_getx32(extstrsize);
  }
  // The stored size counts its own four bytes, so 4 is the smallest legal value. The test also
  // keeps the subtractions of 4 below from wrapping.
  if (strsize < 4) {
    _kix_error_handler(_("%B: bad string table size %lu"), akix, static_cast<unsigned long>(strsize));
    kix_set_error(kix_error_bad_value);
    return nullptr;
  }
  // The size comes from the file: the table must be there before it is
  // allocated.
  if (strsize - 4 > bytes_from(akix, pos + 4)) {
    kix_set_error(kix_error_file_truncated);
    return nullptr;
  }
  char *strings = static_cast<char *>(kix_malloc(strsize));
  if (strings == nullptr) return nullptr;
  std::memcpy(strings, extstrsize, sizeof extstrsize);
  if (kix_bread(strings + 4, strsize - 4, akix) != static_cast<file_ptr>(strsize - 4)) {
    std::free(strings);
    return nullptr;
  }
  cd->strings = strings;
  cd->strings_size = strsize;
  return strings;
}

// Drops the raw tables unless the keep flags hold them. coff_get_normalized_symtab sets
// keep_strings before calling this, because its symbol names point into the strings. Clearing the
// pointers makes the loaders read the tables again when asked.
kix_boolean _kix_coff_free_symbols(kix *akix) {
  coff_data_type *cd = coff_data(akix);
  if (cd->external_syms != nullptr && !cd->keep_syms) {
    std::free(cd->external_syms);
    cd->external_syms = nullptr;
  }
  if (cd->strings != nullptr && !cd->keep_strings) {
    std::free(cd->strings);
    cd->strings = nullptr;
    cd->strings_size = 0;
  }
  return 1;
}

// On closing, the keep flags no longer count: both tables go, then the cached relocations and the
// DWARF state. The order matters, since the private data that records them must still exist while
// they are freed, and the general cleanup comes last.
kix_boolean _kix_coff_close_and_cleanup(kix *akix) {
  // Archives, other formats and descriptors without private data skip straight to the general
  // cleanup, because coff_data would have nothing valid to return for them.
  if (akix->format == kix_object && is_coff_family(akix) && akix->tdata.any != nullptr) {
    coff_data_type *cd = coff_data(akix);
    std::free(cd->external_syms);
    cd->external_syms = nullptr;
    std::free(cd->strings);
    cd->strings = nullptr;
    for (asection *s = akix->sections; s != nullptr; s = s->next) {
      struct coff_section_tdata *sd = coff_section_data(akix, s);
      if (sd != nullptr) {
        // The relocation array cached by _kix_coff_read_internal_relocs comes from malloc, while
        // its holder was taken from the descriptor's memory, so just the array is freed here.
        std::free(sd->relocs);
        sd->relocs = nullptr;
      }
    }
    _kix_dwarf2_cleanup_debug_info(akix, &cd->dwarf2_find_line_info);
  }
  return _kix_archive_close_and_cleanup(akix);
}

// BUF must have room for SYMNMLEN + 1 bytes. The result is either BUF or a pointer into the string
// table; the latter stays valid only as long as that table is loaded. Null means the table or the
// offset could not be used.
const char *_kix_coff_internal_syment_name(kix *akix, const struct internal_syment *sym, char *buf) {
  if (sym->_n._n_n._n_zeroes == 0 && sym->_n._n_n._n_offset != 0) {
    KIX_ASSERT(sym->_n._n_n._n_offset >= 4);
    const char *strings = _kix_coff_read_string_table(akix);
    if (strings == nullptr) return nullptr;
    const char *name = sym->_n._n_n._n_offset < 4 ? nullptr
                                                  : kix_checked_string(strings, coff_data(akix)->strings_size,
                                                                       sym->_n._n_n._n_offset);
    if (name == nullptr) kix_set_error(kix_error_bad_value);
    return name;
  }
  // An entry whose two name words are both zero also comes here and yields an empty string.
  std::memcpy(buf, sym->_n._n_name, SYMNMLEN);
  buf[SYMNMLEN] = '\0';
  return buf;
}

// ---------------------------------------------------------------------------
// The normalised symbol table.

namespace {

// Auxiliary indexes that name other entries become pointers.  Indexes
// outside the table stay numbers.
void coff_pointerize_aux(kix *akix, combined_entry_type *table_base, combined_entry_type *symbol,
                         unsigned int indaux, combined_entry_type *auxent) {
  const kix_coff_backend_data *bd = backend(akix);
  unsigned int type = symbol->u.syment.n_type;
  unsigned int n_sclass = symbol->u.syment.n_sclass;
  // A back end that returns true has dealt with the entry itself, and the general conversion must
  // then not touch it a second time.
  if (bd->_kix_coff_pointerize_aux_hook != nullptr &&
      bd->_kix_coff_pointerize_aux_hook(akix, table_base, symbol, indaux, auxent))
    return;
  // Section symbols and file names hold no indexes.
  if ((n_sclass == C_STAT && type == 0) || n_sclass == C_FILE) return;

  // The comparison is signed so that a negative index from the file fails the range test instead
  // of turning into a huge positive one.
  std::int64_t count = static_cast<std::int64_t>(obj_raw_syment_count(akix));
  std::int64_t endndx = auxent->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.l;
  // Index 0 is left as a number, as is an index equal to the count, so an end that lies just past
  // the last entry is not converted. In a table of 10 entries, 1 to 9 become pointers.
  if ((is_function_type(akix, type) || is_tag_class(n_sclass) || n_sclass == C_BLOCK || n_sclass == C_FCN) &&
      endndx > 0 && endndx < count) {
    auxent->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.p = table_base + endndx;
    // The number and the pointer share one union, so this flag is the sole record of which is
    // stored. Readers such as kix_coff_get_auxent depend on it to turn the pointer back into an
    // index.
    auxent->fix_end = 1;
  }
  std::int64_t tagndx = auxent->u.auxent.x_sym.x_tagndx.l;
  if (tagndx > 0 && tagndx < count) {
    auxent->u.auxent.x_sym.x_tagndx.p = table_base + tagndx;
    auxent->fix_tag = 1;
  }
}

// The contents of ".debug", read once into the pool; the file position is
// kept.
char *build_debug_section(kix *akix, asection **sect_return) {
  asection *sect = kix_get_section_by_name(akix, ".debug");
  if (sect == nullptr) {
    kix_set_error(kix_error_no_debug_section);
    return nullptr;
  }
  char *debug_section = static_cast<char *>(kix_alloc(akix, sect->size ? sect->size : 1));
  if (debug_section == nullptr) return nullptr;
  // The position is saved and restored because this runs in the middle of naming symbols, where
  // the caller does not expect the stream to move.
  file_ptr position = kix_tell(akix);
  if (kix_seek(akix, sect->filepos, SEEK_SET) != 0 ||
      kix_bread(debug_section, sect->size, akix) != static_cast<file_ptr>(sect->size) ||
      kix_seek(akix, position, SEEK_SET) != 0)
    return nullptr;
  *sect_return = sect;
  return debug_section;
}

char *set_name(struct internal_syment *sym, const char *name) {
  // Both slots overlay the inline characters, so an inline name must be copied out before this
  // call. Later readers such as nearest_file take the name from slot 1.
  sym->_n._n_nptr[0] = nullptr;
  sym->_n._n_nptr[1] = const_cast<char *>(name);
  return sym->_n._n_nptr[1];
}

// A string-table name: the offset must name a whole string inside the
// table.
const char *string_table_name(kix *akix, std::uint64_t offset) {
  // The returned pointer lies inside the loaded table, which is why the table has to be kept for
  // as long as the symbols are.
  const char *strings = _kix_coff_read_string_table(akix);
  if (strings == nullptr) return nullptr;
  const char *name =
      offset < 4 ? nullptr : kix_checked_string(strings, coff_data(akix)->strings_size, offset);
  if (name == nullptr) kix_set_error(kix_error_bad_value);
  return name;
}

// The name of a file symbol from its first auxiliary entry; RAW is the
// entry as it stands in the file.
const char *file_symbol_name(kix *akix, combined_entry_type *sym, const kix_byte *raw) {
  const kix_coff_backend_data *bd = backend(akix);
  // The caller has checked that the symbol has an auxiliary entry, and the table builder that the
  // entry lies inside the table, so sym[1] can be read.
  union internal_auxent *aux = &sym[1].u.auxent;
  // A zero first word marks the name as an offset into the string table, the same convention as
  // for symbol names.
  if (aux->x_file.x_n.x_zeroes == 0) {
    if (aux->x_file.x_n.x_offset == 0) return "";
    return string_table_name(akix, static_cast<std::uint64_t>(aux->x_file.x_n.x_offset));
  }
  unsigned int numaux = sym->u.syment.n_numaux;
  if (numaux > 1 && coff_data(akix)->pe) {
    // A long name runs on through the following auxiliary records.
    std::size_t len = static_cast<std::size_t>(numaux) * bd->_kix_symesz;
    char *name = static_cast<char *>(kix_alloc(akix, len + 1));
    if (name == nullptr) return nullptr;
    std::memcpy(name, raw, len);
    name[len] = '\0';
    return name;
  }
  // The smaller of the file's field and the host's field bounds the copy, so neither the source
  // array nor the new buffer is overrun.
  std::size_t len = bd->_kix_filnmlen < FILNMLEN_HOST ? bd->_kix_filnmlen : FILNMLEN_HOST;
  char *name = static_cast<char *>(kix_alloc(akix, len + 1));
  if (name == nullptr) return nullptr;
  std::strncpy(name, aux->x_file.x_fname, len);
  name[len] = '\0';
  return name;
}

// Gives every symbol of the table its name as a pointer.
bool name_symbols(kix *akix, combined_entry_type *table, combined_entry_type *end) {
  const kix_coff_backend_data *bd = backend(akix);
  // The raw records are needed for long file names, so this must run before
  // coff_get_normalized_symtab lets go of the external symbols.
  const kix_byte *raw = static_cast<const kix_byte *>(coff_data(akix)->external_syms);
  char *debug_sec_data = nullptr;
  asection *debug_sec = nullptr;
  // Auxiliary entries have no name and would be misread as symbols, so the step is one plus their
  // number. The table builder has already checked that this cannot leave the table.
  for (combined_entry_type *p = table; p < end; p += 1 + p->u.syment.n_numaux) {
    struct internal_syment *sym = &p->u.syment;
    const char *name;
    if (sym->n_sclass == C_FILE && sym->n_numaux > 0) {
      // The raw record of the first auxiliary entry has the same index as the swapped one, P's
      // index plus one. For a symbol at index 4 with 18-byte records it starts at byte 90.
      name = file_symbol_name(akix, p, raw + static_cast<std::size_t>(p - table + 1) * bd->_kix_symesz);
    } else if (sym->_n._n_n._n_zeroes != 0) {
      // Inline names are copied because they may fill the field without a terminator, and because
      // set_name overwrites the field.
      char *copy = static_cast<char *>(kix_alloc(akix, SYMNMLEN + 1));
      if (copy != nullptr) {
        std::memcpy(copy, sym->_n._n_name, SYMNMLEN);
        copy[SYMNMLEN] = '\0';
      }
      name = copy;
    } else if (sym->_n._n_n._n_offset == 0) {
      name = "";
    } else if (bd->_kix_coff_symname_in_debug(akix, sym)) {
      // The section is loaded at the first symbol that needs it and then shared by the rest of the
      // loop, so files without such names do not pay for it.
      if (debug_sec_data == nullptr) debug_sec_data = build_debug_section(akix, &debug_sec);
      if (debug_sec_data == nullptr) return false;
      // Offsets here count from the start of the section contents. There is no size word at the
      // front, hence no lower limit of 4 as in the string table.
      name = kix_checked_string(debug_sec_data, debug_sec->size, sym->_n._n_n._n_offset);
      if (name == nullptr) kix_set_error(kix_error_bad_value);
    } else {
      name = string_table_name(akix, sym->_n._n_n._n_offset);
    }
    if (name == nullptr) return false;
    set_name(sym, name);
  }
  return true;
}

}  // namespace

// Swaps the raw table into one array with the same indexes as the file, symbols and auxiliary
// entries alike, then gives the symbols their names and discards the raw form. The array is built
// once and kept in raw_syments; the index and pointer conversions elsewhere measure against it.
// Null means failure.
combined_entry_type *coff_get_normalized_symtab(kix *akix) {
  coff_data_type *cd = coff_data(akix);
  if (cd->raw_syments != nullptr) return cd->raw_syments;
  const kix_coff_backend_data *bd = backend(akix);
  kix_size_type count = cd->raw_syment_count;
  if (!_kix_coff_get_external_symbols(akix)) return nullptr;

  // Zeroed memory matters here: the fix flags must start clear, since they are set just where an
  // index has been turned into a pointer.
  combined_entry_type *internal =
      static_cast<combined_entry_type *>(kix_zalloc2(akix, count ? count : 1, sizeof(combined_entry_type)));
  if (internal == nullptr) return nullptr;
  combined_entry_type *internal_end = internal + count;

  const kix_byte *raw = static_cast<const kix_byte *>(cd->external_syms);
  unsigned int symesz = bd->_kix_symesz;
  for (kix_size_type i = 0; i < count; i++) {
    combined_entry_type *symbol_ptr = internal + i;
    bd->_kix_coff_swap_sym_in(akix, const_cast<kix_byte *>(raw + i * symesz), &symbol_ptr->u.syment);
    unsigned int numaux = symbol_ptr->u.syment.n_numaux;
    // The auxiliary entries must be part of the table.
    if (numaux > count - i - 1) {
      kix_set_error(kix_error_bad_value);
      kix_release(akix, internal);
      return nullptr;
    }
    for (unsigned int j = 0; j < numaux; j++) {
      // The outer index advances with the auxiliary entries, so the outer loop resumes at the next
      // real symbol.
      ++i;
      combined_entry_type *aux = internal + i;
      // The layout of an auxiliary entry depends on the type and class of its symbol, which is why
      // the symbol is swapped first.
      bd->_kix_coff_swap_aux_in(akix, const_cast<kix_byte *>(raw + i * symesz), symbol_ptr->u.syment.n_type,
                                symbol_ptr->u.syment.n_sclass, static_cast<int>(j), static_cast<int>(numaux),
                                &aux->u.auxent);
      coff_pointerize_aux(akix, internal, symbol_ptr, j, aux);
    }
  }

  if (!name_symbols(akix, internal, internal_end)) {
    kix_release(akix, internal);
    return nullptr;
  }
  // The names point into the string table, which therefore stays.
  cd->keep_strings = 1;
  _kix_coff_free_symbols(akix);
  // The table is published last, so a failure above leaves raw_syments null and nobody sees
  // entries without names.
  cd->raw_syments = internal;
  return internal;
}

// ---------------------------------------------------------------------------
// Symbol access.

asection *coff_section_from_kix_index(kix *akix, int section_index) {
  // Debugging symbols belong to no section and share the absolute section with absolute ones.
  if (section_index == N_ABS || section_index == N_DEBUG) return kix_abs_section_ptr;
  if (section_index == N_UNDEF) return kix_und_section_ptr;
  for (asection *s = akix->sections; s != nullptr; s = s->next)
    if (s->target_index == section_index) return s;
  // An index that matches no section gives the undefined section rather than null, so callers such
  // as nearest_file can use the result without a test.
  return kix_und_section_ptr;
}

long coff_get_symtab_upper_bound(kix *akix) {
  if (!backend(akix)->_kix_coff_slurp_symbol_table(akix)) return -1;
  // The extra slot is for the null that coff_canonicalize_symtab writes after the last symbol. The
  // count is read after the symbols have been loaded.
  return static_cast<long>((akix->symcount + 1) * sizeof(coff_symbol_type *));
}

// ALOCATION must have the size given by coff_get_symtab_upper_bound. The pointers refer into the
// descriptor's own symbol array, so they are not the caller's to free. The return value leaves the
// closing null out of the count.
long coff_canonicalize_symtab(kix *akix, asymbol **alocation) {
  if (!backend(akix)->_kix_coff_slurp_symbol_table(akix)) return -1;
  coff_symbol_type *symbase = coff_data(akix)->symbols;
  for (unsigned int i = 0; i < akix->symcount; i++) *alocation++ = &symbase[i].symbol;
  *alocation = nullptr;
  return akix->symcount;
}

long coff_get_reloc_upper_bound(kix *akix, asection *asect) {
  if (akix->format != kix_object) {
    kix_set_error(kix_error_invalid_operation);
    return -1;
  }
  // One slot more than there are relocations, for a closing null: 3 relocations need room for 4
  // pointers.
  return static_cast<long>((asect->reloc_count + 1) * sizeof(arelent *));
}

// Returns the section's relocations in internal form. Either buffer may be passed in or left null
// to be allocated here. An array allocated here belongs to the section if CACHE is set and to the
// caller otherwise. REQUIRE_INTERNAL asks for the cached data to be copied into INTERNAL_RELOCS
// rather than handed out directly.
struct internal_reloc *_kix_coff_read_internal_relocs(kix *akix, asection *sec, kix_boolean cache,
                                                      kix_byte *external_relocs, kix_boolean require_internal,
                                                      struct internal_reloc *internal_relocs) {
  // With no relocations the caller's own pointer comes back, which may be null, so null is a
  // failure only when the section's count is not zero.
  if (sec->reloc_count == 0) return internal_relocs;
  struct coff_section_tdata *sd = coff_section_data(akix, sec);
  if (sd != nullptr && sd->relocs != nullptr) {
    // This hands out the section's own array, which the caller must not free; closing the
    // descriptor does that.
    if (!require_internal) return sd->relocs;
    std::memcpy(internal_relocs, sd->relocs, sec->reloc_count * sizeof(struct internal_reloc));
    return internal_relocs;
  }

  const kix_coff_backend_data *bd = backend(akix);
  kix_size_type relsz = bd->_kix_relsz;
  kix_size_type amt = static_cast<kix_size_type>(sec->reloc_count) * relsz;
  kix_byte *free_external = nullptr;
  struct internal_reloc *free_internal = nullptr;
  if (external_relocs == nullptr) {
    free_external = static_cast<kix_byte *>(kix_malloc(amt));
    if (free_external == nullptr) return nullptr;
    external_relocs = free_external;
  }
  if (kix_seek(akix, sec->rel_filepos, SEEK_SET) != 0 ||
      kix_bread(external_relocs, amt, akix) != static_cast<file_ptr>(amt)) {
    std::free(free_external);
    return nullptr;
  }
  if (internal_relocs == nullptr) {
    free_internal =
        static_cast<struct internal_reloc *>(kix_malloc2(sec->reloc_count, sizeof(struct internal_reloc)));
    if (free_internal == nullptr) {
      std::free(free_external);
      return nullptr;
    }
    internal_relocs = free_internal;
  }
  for (unsigned int i = 0; i < sec->reloc_count; i++)
    bd->_kix_coff_swap_reloc_in(akix, external_relocs + i * relsz, internal_relocs + i);
  // Null when the caller supplied the external buffer, in which case that buffer keeps the raw
  // records and stays the caller's.
  std::free(free_external);

  // A buffer supplied by the caller is not cached, since the section would then hold memory whose
  // lifetime it does not control.
  if (cache && free_internal != nullptr) {
    if (sd == nullptr) {
      sd = static_cast<struct coff_section_tdata *>(kix_zalloc(akix, sizeof(struct coff_section_tdata)));
      if (sd == nullptr) {
        std::free(free_internal);
        return nullptr;
      }
      sec->used_by_kix = sd;
    }
    sd->relocs = free_internal;
  }
  return internal_relocs;
}

asymbol *coff_make_empty_symbol(kix *akix) {
  // The zeroed record leaves native and lineno null, which the accessors below treat as a symbol
  // without COFF data of its own.
  coff_symbol_type *n = static_cast<coff_symbol_type *>(kix_zalloc(akix, sizeof(coff_symbol_type)));
  if (n == nullptr) return nullptr;
  n->symbol.the_kix = akix;
  return &n->symbol;
}

asymbol *coff_kix_make_debug_symbol(kix *akix, void *, unsigned long) {
  coff_symbol_type *n = static_cast<coff_symbol_type *>(kix_alloc(akix, sizeof(coff_symbol_type)));
  if (n == nullptr) return nullptr;
  std::memset(n, 0, sizeof *n);
  // Room for a symbol with its auxiliary entries.
  n->native = static_cast<combined_entry_type *>(kix_zalloc2(akix, 10, sizeof(combined_entry_type)));
  if (n->native == nullptr) return nullptr;
  n->symbol.section = kix_abs_section_ptr;
  n->symbol.flags = KIX_SYM_DEBUGGING;
  n->symbol.the_kix = akix;
  return &n->symbol;
}

// Gives the COFF view of a symbol, or null when its owner is of another family or has no private
// data. The symbol functions below go through it before reading native or lineno.
coff_symbol_type *coff_symbol_from(asymbol *symbol) {
  kix *owner = symbol->the_kix;
  if (!is_coff_family(owner) || owner->tdata.any == nullptr) return nullptr;
  // The cast relies on the generic symbol standing at the very start of coff_symbol_type, so that
  // member must not be moved.
  return reinterpret_cast<coff_symbol_type *>(symbol);
}

alent *coff_get_lineno(kix *, asymbol *symbol) {
  coff_symbol_type *c = coff_symbol_from(symbol);
  return c != nullptr ? c->lineno : nullptr;
}

namespace {

// The index of an entry that a field points at.
std::int64_t index_of(kix *akix, const combined_entry_type *p) {
  // Pointer subtraction counts entries, not bytes, so a pointer to table + 5 gives 5. P must point
  // into the normalised table of the same descriptor.
  return static_cast<std::int64_t>(p - obj_raw_syments(akix));
}

}  // namespace

void coff_get_symbol_info(kix *akix, asymbol *symbol, symbol_info *ret) {
  kix_symbol_info(symbol, ret);
  coff_symbol_type *c = coff_symbol_from(symbol);
  // With fix_value set, n_value holds the address of another entry, which means nothing outside
  // this process, so the entry's index is reported instead.
  if (c != nullptr && c->native != nullptr && c->native->fix_value)
    ret->value =
        static_cast<symvalue>(index_of(akix, reinterpret_cast<const combined_entry_type *>(
                                                 static_cast<std::uintptr_t>(c->native->u.syment.n_value))));
}

kix_boolean kix_coff_get_syment(kix *akix, asymbol *symbol, struct internal_syment *psyment) {
  coff_symbol_type *csym = coff_symbol_from(symbol);
  if (csym == nullptr || csym->native == nullptr) {
    kix_set_error(kix_error_invalid_operation);
    return 0;
  }
  *psyment = csym->native->u.syment;
  // The conversion is done on the caller's copy; the native entry keeps its pointer for later use.
  if (csym->native->fix_value)
    psyment->n_value = static_cast<std::uint64_t>(index_of(
        akix, reinterpret_cast<const combined_entry_type *>(static_cast<std::uintptr_t>(psyment->n_value))));
  return 1;
}

kix_boolean kix_coff_get_auxent(kix *akix, asymbol *symbol, int indx, union internal_auxent *pauxent) {
  coff_symbol_type *csym = coff_symbol_from(symbol);
  // INDX counts from 0 among the symbol's auxiliary entries, so with two of them 0 and 1 are
  // accepted and 2 is refused.
  if (csym == nullptr || csym->native == nullptr || indx < 0 || indx >= csym->native->u.syment.n_numaux) {
    kix_set_error(kix_error_invalid_operation);
    return 0;
  }
  combined_entry_type *ent = csym->native + indx + 1;
  *pauxent = ent->u.auxent;
  // The three fix flags are independent, and each marked pointer goes back to the number it stood
  // for. The pointers are read from the stored entry and the results written to the copy, so the
  // table is unchanged.
  if (ent->fix_tag) pauxent->x_sym.x_tagndx.l = index_of(akix, ent->u.auxent.x_sym.x_tagndx.p);
  if (ent->fix_end)
    pauxent->x_sym.x_fcnary.x_fcn.x_endndx.l = index_of(akix, ent->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.p);
  if (ent->fix_scnlen) pauxent->x_scn.x_scnlen.l = index_of(akix, ent->u.auxent.x_scn.x_scnlen.p);
  return 1;
}

kix_boolean kix_coff_set_symbol_class(kix *akix, asymbol *symbol, unsigned int symbol_class) {
  coff_symbol_type *csym = coff_symbol_from(symbol);
  if (csym == nullptr) {
    kix_set_error(kix_error_invalid_operation);
    return 0;
  }
  // A symbol that came without a native entry gets one made from its generic fields. If it already
  // has one, its section, value and flags stay and just the class changes.
  if (csym->native == nullptr) {
    combined_entry_type *native =
        static_cast<combined_entry_type *>(kix_zalloc(akix, sizeof(combined_entry_type)));
    if (native == nullptr) return 0;
    asection *sec = symbol->section;
    if (kix_is_und_section(sec) || kix_is_com_section(sec)) {
      native->u.syment.n_scnum = N_UNDEF;
      native->u.syment.n_value = symbol->value;
    } else {
      // Before a link has placed the section there is no output section, and the section's own
      // number and address are used.
      asection *osec = sec->output_section != nullptr ? sec->output_section : sec;
      native->u.syment.n_scnum = static_cast<short>(osec->target_index);
      // A value of 0x10 in a section placed at output offset 0x200 gives 0x210. Outside PE the
      // section address is added as well, so with an address of 0x1000 the stored value is 0x1210.
      native->u.syment.n_value = symbol->value + sec->output_offset;
      if (!(is_coff_family(akix) && coff_data(akix) != nullptr && coff_data(akix)->pe))
        native->u.syment.n_value += osec->vma;
      native->u.syment.n_flags = static_cast<unsigned short>(symbol->the_kix->flags);
    }
    csym->native = native;
  }
  csym->native->u.syment.n_sclass = static_cast<unsigned char>(symbol_class);
  return 1;
}

kix_boolean _kix_coff_is_local_label_name(kix *, const char *name) {
  // The second character is read only after the first has matched, so an empty name is answered
  // without reading past its terminator.
  return name[0] == '.' && name[1] == 'L';
}

// ---------------------------------------------------------------------------
// Printing.

namespace {

long aux_index(kix *akix, const combined_entry_type *aux, const union coff_index_or_pointer &v, bool fixed) {
  (void)aux;
  // The flag decides which half of the union is read; a pointer printed as a number would be a
  // meaningless address.
  return fixed ? static_cast<long>(index_of(akix, v.p)) : static_cast<long>(v.l);
}

void print_aux(kix *akix, FILE *file, combined_entry_type *combined, combined_entry_type *auxp,
               unsigned int aux) {
  const kix_coff_backend_data *bd = backend(akix);
  fprintf(file, "\n");
  // A back end that returns true has printed the entry in its own form, which ends the matter;
  // otherwise the general form below is used.
  if (bd->_kix_coff_print_aux != nullptr &&
      bd->_kix_coff_print_aux(akix, file, obj_raw_syments(akix), combined, auxp, aux))
    return;
  const internal_syment &s = combined->u.syment;
  const union internal_auxent &a = auxp->u.auxent;
  long tagndx = aux_index(akix, auxp, a.x_sym.x_tagndx, auxp->fix_tag);
  switch (s.n_sclass) {
    case C_FILE:
      fprintf(file, "File ");
      return;
    case C_STAT:
      // A static symbol of type 0 stands for a section, so its entry has the section layout. With
      // another type it is an ordinary static and falls through to the function test.
      if (s.n_type == 0) {
        fprintf(file, "AUX scnlen 0x%lx nreloc %d nlnno %d", static_cast<unsigned long>(a.x_scn.x_scnlen.l),
                a.x_scn.x_nreloc, a.x_scn.x_nlinno);
        // The COMDAT fields are printed as a group when at least one of them is set, which keeps
        // the line short for plain sections.
        if (a.x_scn.x_checksum != 0 || a.x_scn.x_associated != 0 || a.x_scn.x_comdat != 0)
          fprintf(file, " checksum 0x%lx assoc %d comdat %d", static_cast<unsigned long>(a.x_scn.x_checksum),
                  a.x_scn.x_associated, a.x_scn.x_comdat);
        return;
      }
      [[fallthrough]];
    case C_EXT:
    case C_THUMBEXT:
      // Functions use the fields for code size, line numbers and the next entry. What is not a
      // function falls on to the default form, which reads the same union as a line number and a
      // size.
      if (is_function_type(akix, s.n_type)) {
        long next = aux_index(akix, auxp, a.x_sym.x_fcnary.x_fcn.x_endndx, auxp->fix_end);
        fprintf(file, "AUX tagndx %ld ttlsiz 0x%lx lnnos %ld next %ld", tagndx,
                static_cast<unsigned long>(a.x_sym.x_misc.x_fsize),
                static_cast<long>(a.x_sym.x_fcnary.x_fcn.x_lnnoptr), next);
        return;
      }
      [[fallthrough]];
    default:
      fprintf(file, "AUX lnno %d size 0x%x tagndx %ld", a.x_sym.x_misc.x_lnsz.x_lnno,
              a.x_sym.x_misc.x_lnsz.x_size, tagndx);
      if (auxp->fix_end)
        fprintf(file, " endndx %ld", static_cast<long>(index_of(akix, a.x_sym.x_fcnary.x_fcn.x_endndx.p)));
      return;
  }
}

}  // namespace

void coff_print_symbol(kix *akix, void *filep, asymbol *symbol, kix_print_symbol_type how) {
  FILE *file = static_cast<FILE *>(filep);
  coff_symbol_type *c = coff_symbol_from(symbol);
  combined_entry_type *native = c != nullptr ? c->native : nullptr;
  alent *lineno = c != nullptr ? c->lineno : nullptr;
  switch (how) {
    case kix_print_symbol_name:
      fprintf(file, "%s", symbol->name);
      return;
    case kix_print_symbol_more:
      fprintf(file, "coff %s %s", native ? "n" : "g", lineno ? "l" : "");
      return;
    case kix_print_symbol_all:
      break;
  }
  // Without a native entry there is no table index or raw field to show, so the generic value and
  // flags are printed instead.
  if (native == nullptr) {
    kix_print_symbol_vandf(akix, file, symbol);
    fprintf(file, " %-5s %s %s %s", symbol->section->name, native ? "n" : "g", lineno ? "l" : "",
            symbol->name);
    return;
  }
  combined_entry_type *root = obj_raw_syments(akix);
  const internal_syment &s = native->u.syment;
  fprintf(file, "[%3ld]", static_cast<long>(native - root));
  fprintf(file, "(sec %2d)(fl 0x%02x)(ty %3x)(scl %3d) (nx %d) 0x", s.n_scnum, s.n_flags, s.n_type,
          s.n_sclass, s.n_numaux);
  kix_vma val = s.n_value;
  if (native->fix_value)
    val =
        static_cast<kix_vma>(static_cast<std::uintptr_t>(s.n_value) - reinterpret_cast<std::uintptr_t>(root));
  kix_fprintf_vma(akix, file, val);
  fprintf(file, " %s", symbol->name);
  // Auxiliary entries follow their symbol directly in the table, so number AUX is found at native
  // + aux + 1.
  for (unsigned int aux = 0; aux < s.n_numaux; aux++) print_aux(akix, file, native, native + aux + 1, aux);

  if (lineno != nullptr) {
    fprintf(file, "\n%s :", lineno->u.sym->name);
    // The first element names the function and has no line of its own, so printing starts at the
    // second. A line number of 0 ends the list, being also the mark of the next function's first
    // element.
    for (alent *l = lineno + 1; l->line_number != 0; l++) {
      fprintf(file, "\n%4d : ", l->line_number);
      kix_fprintf_vma(akix, file, l->u.offset + symbol->section->vma);
    }
  }
}

// ---------------------------------------------------------------------------
// Nearest line.

namespace {

// The name of the file whose first symbol in SECTION starts closest below
// the target address; the file symbols are chained through their values.
const char *nearest_file(kix *akix, asection *section, kix_vma offset) {
  combined_entry_type *table = obj_raw_syments(akix);
  kix_size_type count = obj_raw_syment_count(akix);
  kix_size_type p = 0;
  while (p < count && table[p].u.syment.n_sclass != C_FILE) p += 1 + table[p].u.syment.n_numaux;
  if (p >= count) return nullptr;

  // The first file's name is the fallback, returned when no file has a symbol in SECTION below the
  // target address.
  const char *filename = table[p].u.syment._n._n_nptr[1];
  kix_vma sec_vma = section->vma + offset;
  kix_vma maxdiff = ~static_cast<kix_vma>(0);
  while (true) {
    kix_size_type p2 = p + 1 + table[p].u.syment.n_numaux;
    // Looks for the file's first symbol in SECTION. Reaching the next file symbol first means this
    // file contributes nothing there, and P2 is set to COUNT to say so.
    for (; p2 < count; p2 += 1 + table[p2].u.syment.n_numaux) {
      const internal_syment &s2 = table[p2].u.syment;
      if (s2.n_scnum > 0 && section == coff_section_from_kix_index(akix, s2.n_scnum)) break;
      if (s2.n_sclass == C_FILE) {
        p2 = count;
        break;
      }
    }
    if (p2 < count) {
      const internal_syment &s2 = table[p2].u.syment;
      kix_vma file_addr = s2.n_value + coff_section_from_kix_index(akix, s2.n_scnum)->vma;
      // The smaller distance wins, and on a tie the later file does. For a target of 0x1450, files
      // starting at 0x1000 and 0x1400 are 0x450 and 0x50 away, so the second is chosen.
      if (sec_vma >= file_addr && sec_vma - file_addr <= maxdiff) {
        filename = table[p].u.syment._n._n_nptr[1];
        maxdiff = sec_vma - file_addr;
      }
    }
    kix_vma next = table[p].u.syment.n_value;
    // A link that points backwards, at itself or past the table ends the chain; without the first
    // test a circular chain would loop for ever.
    if (next <= p || next >= count) break;
    // The index must name a symbol, not one of the auxiliary entries
    // between; the chain only moves forward, so this walk is linear overall.
    kix_size_type q = p;
    while (q < next) q += 1 + table[q].u.syment.n_numaux;
    if (q != next) break;
    p = static_cast<kix_size_type>(next);
    if (table[p].u.syment.n_sclass != C_FILE) break;
  }
  return filename;
}

// The entry of the function's ".bf" symbol: the one after the function,
// skipping a debugging symbol; none when that runs off the table.
const combined_entry_type *function_begin(kix *akix, const combined_entry_type *native) {
  const combined_entry_type *table = obj_raw_syments(akix);
  const combined_entry_type *end = table + obj_raw_syment_count(akix);
  // A native entry can also be allocated on its own, as kix_coff_set_symbol_class does, and such
  // an entry has no neighbours to step to.
  if (native < table || native >= end) return nullptr;
  const combined_entry_type *s = native + 1 + native->u.syment.n_numaux;
  if (s >= end) return nullptr;
  if (s->u.syment.n_scnum == N_DEBUG) {
    s += 1 + s->u.syment.n_numaux;
    if (s >= end) return nullptr;
  }
  return s;
}

}  // namespace

// Tries the sources in turn: stabs, then DWARF, then the COFF line numbers with the file symbols.
// The first two keep their state in the private data, and the last keeps a resume point per
// section. A return of 1 from the COFF part does not promise a line; the three outputs may still
// be null or 0.
kix_boolean coff_find_nearest_line_with_names(kix *akix, const struct dwarf_debug_section *debug_sections,
                                              asection *section, asymbol **symbols, kix_vma offset,
                                              const char **filename_ptr, const char **functionname_ptr,
                                              unsigned int *line_ptr) {
  // The line readers keep their state in the private data, so a descriptor
  // of another family answers nothing.
  if (!is_coff_family(akix) || akix->tdata.any == nullptr) {
    *filename_ptr = nullptr;
    *functionname_ptr = nullptr;
    *line_ptr = 0;
    return 0;
  }
  coff_data_type *cd = coff_data(akix);

  kix_boolean found;
  // The return value reports whether the stabs reader worked, and FOUND whether it had an answer;
  // a failure ends the lookup without trying the other sources.
  if (!_kix_stab_section_find_nearest_line(akix, symbols, section, offset, &found, filename_ptr,
                                           functionname_ptr, line_ptr, &cd->line_info))
    return 0;
  if (found) return 1;
  if (_kix_dwarf2_find_nearest_line(akix, debug_sections, section, symbols, offset, filename_ptr,
                                    functionname_ptr, line_ptr, nullptr, 0, &cd->dwarf2_find_line_info))
    return 1;

  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *line_ptr = 0;
  // The normalised table is used if it already exists but is not built here, so without an earlier
  // coff_get_normalized_symtab the COFF part gives no answer.
  if (cd->raw_syments == nullptr) return 0;

  const char *file = nearest_file(akix, section, offset);
  if (file != nullptr) *filename_ptr = file;

  struct coff_section_tdata *sec_data = coff_section_data(akix, section);
  unsigned int i = 0;
  int line_base = 0;
  // The saved walk can be resumed only for an offset at or above the previous one, since the
  // entries before the resume point are not looked at again. A lower offset starts from the first
  // entry.
  if (sec_data != nullptr && sec_data->i != 0 && offset >= sec_data->offset) {
    i = sec_data->i;
    *functionname_ptr = sec_data->function;
    line_base = sec_data->line_base;
  }

  if (section->lineno != nullptr) {
    kix_vma last_value = 0;
    for (; i < section->lineno_count; i++) {
      const alent *l = &section->lineno[i];
      // Line number 0 marks the start of a function and carries its symbol; the entries after it
      // carry code offsets with lines relative to that function.
      if (l->line_number == 0) {
        const coff_symbol_type *coff = reinterpret_cast<const coff_symbol_type *>(l->u.sym);
        // Entries are taken to be in rising address order, so the first function beyond the target
        // ends the search and the one before it is the answer.
        if (coff == nullptr || coff->symbol.value > offset) break;
        *functionname_ptr = coff->symbol.name;
        last_value = coff->symbol.value;
        if (coff->native != nullptr) {
          const combined_entry_type *s = function_begin(akix, coff->native);
          // The line is in the auxiliary entry after the ".bf" symbol, so that symbol must have
          // one and it must lie inside the table before s[1] is read.
          if (s != nullptr && s->u.syment.n_numaux != 0 && s + 1 < cd->raw_syments + cd->raw_syment_count) {
            // This is the source line on which the function's body starts, and it is the answer
            // itself until an entry for a code offset refines it.
            line_base = s[1].u.auxent.x_sym.x_misc.x_lnsz.x_lnno;
            *line_ptr = static_cast<unsigned int>(line_base);
          }
        }
      } else {
        // An entry starting beyond the target ends the walk, leaving the line of the last entry at
        // or below it.
        if (l->u.offset > offset) break;
        *line_ptr = l->line_number + static_cast<unsigned int>(line_base) - 1;
      }
    }
    // Past the last function by more than a page of code, the answer is no
    // longer that function's.
    if (i >= section->lineno_count && last_value != 0 && offset - last_value > 0x100) {
      *functionname_ptr = nullptr;
      *line_ptr = 0;
    }
  }

  // Only the owner's own sections get a new record, because used_by_kix is interpreted by
  // whichever format owns the section. If the allocation fails, the answer still stands and just
  // the resume point is lost.
  if (sec_data == nullptr && section->owner == akix) {
    sec_data = static_cast<struct coff_section_tdata *>(kix_zalloc(akix, sizeof(struct coff_section_tdata)));
    section->used_by_kix = sec_data;
  }
  if (sec_data != nullptr) {
    sec_data->offset = offset;
    // A walk that stopped at the first entry leaves nothing to resume from.
    sec_data->i = i > 0 ? i - 1 : 0;
    sec_data->function = *functionname_ptr;
    sec_data->line_base = line_base;
  }
  return 1;
}

kix_boolean coff_find_nearest_line(kix *akix, asection *section, asymbol **symbols, kix_vma offset,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr) {
  return coff_find_nearest_line_with_names(akix, dwarf_debug_sections, section, symbols, offset, filename_ptr,
                                           functionname_ptr, line_ptr);
}

kix_boolean coff_find_nearest_line_discriminator(kix *akix, asection *section, asymbol **symbols,
                                                 kix_vma offset, const char **filename_ptr,
                                                 const char **functionname_ptr, unsigned int *line_ptr,
                                                 unsigned int *discriminator) {
  *discriminator = 0;
  // COFF lookups supply no discriminator, so it stays 0 and the rest is the ordinary search.
  return coff_find_nearest_line_with_names(akix, dwarf_debug_sections, section, symbols, offset, filename_ptr,
                                           functionname_ptr, line_ptr);
}

kix_boolean coff_find_inliner_info(kix *akix, const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *line_ptr) {
  // Works from the DWARF state held in the private data, the same state that the nearest-line
  // search fills, so it belongs after such a search on the same descriptor.
  return _kix_dwarf2_find_inliner_info(akix, filename_ptr, functionname_ptr, line_ptr,
                                       &coff_data(akix)->dwarf2_find_line_info);
}

int coff_sizeof_headers(kix *akix, struct kix_link_info *info) {
  const kix_coff_backend_data *bd = backend(akix);
  // With record sizes of 20, 40 and 28 bytes, three sections give 140 bytes for a relocatable link
  // and 168 with the optional header.
  int size = static_cast<int>(bd->_kix_filhsz + akix->section_count * bd->_kix_scnhsz);
  // A null INFO is counted as a final link, so the optional header is included.
  if (info == nullptr || !info->relocatable) size += static_cast<int>(bd->_kix_aoutsz);
  return size;
}

// ---------------------------------------------------------------------------
// COMDAT sections and link-once handling.

struct coff_comdat_info *kix_coff_get_comdat_section(kix *akix, asection *sec) {
  // XCOFF is excluded here although is_coff_family accepts it. The flavour must be tested first,
  // because the section's private record has this layout only for COFF.
  if (akix == nullptr || akix->xvec->flavour != kix_target_coff_flavour) return nullptr;
  struct coff_section_tdata *sd = coff_section_data(akix, sec);
  return sd != nullptr ? sd->comdat : nullptr;
}

const char *kix_coff_section_comdat_name(const asection *sec) {
  struct coff_comdat_info *comdat = kix_coff_get_comdat_section(sec->owner, const_cast<asection *>(sec));
  return comdat != nullptr ? comdat->name : nullptr;
}

kix_boolean _kix_coff_section_already_linked(kix *akix, asection *sec, struct kix_link_info *info) {
  // Sections that are not link-once have no duplicates to drop, and members of a section group are
  // left out here; 0 means the section is not discarded.
  if ((sec->flags & SEC_LINK_ONCE) == 0 || (sec->flags & SEC_GROUP) != 0) return 0;

  const char *name = sec->name;
  const char *key = name;
  struct coff_comdat_info *s_comdat = kix_coff_get_comdat_section(akix, sec);
  static const char linkonce[] = ".gnu.linkonce.";
  // The key names what the section defines, so related sections meet in one table entry. A COMDAT
  // uses its symbol name; ".gnu.linkonce.t.foo" gives "foo", the part after the dot that follows
  // the kind. A link-once name without that second dot, or any other name, is its own key.
  if (s_comdat != nullptr) {
    key = s_comdat->name;
  } else if (std::strncmp(name, linkonce, sizeof linkonce - 1) == 0) {
    const char *dot = std::strchr(name + sizeof linkonce - 1, '.');
    if (dot != nullptr) key = dot + 1;
  }

  struct kix_section_already_linked_hash_entry *already_linked_list =
      kix_section_already_linked_table_lookup(key);
  if (already_linked_list != nullptr) {
    // Sharing a key is not enough for a duplicate: ".gnu.linkonce.t.foo" and ".gnu.linkonce.d.foo"
    // both have the key "foo" but differ in full name, so both are kept.
    for (struct kix_section_already_linked *l = already_linked_list->entry; l != nullptr; l = l->next) {
      struct coff_comdat_info *l_comdat = kix_coff_get_comdat_section(l->sec->owner, l->sec);
      // Sections of the same COMDAT kind and name are one; a plugin's
      // placeholder stands for whatever the key names.
      if (((s_comdat != nullptr) == (l_comdat != nullptr) && std::strcmp(name, l->sec->name) == 0) ||
          (l->sec->owner->flags & KIX_PLUGIN) != 0)
        return _kix_handle_already_linked(sec, l, info);
    }
  }
  // Reached when no earlier section matched. This one is recorded as the first of its kind, for
  // later sections to be compared with, and is kept in the link.
  if (already_linked_list == nullptr || !kix_section_already_linked_table_insert(already_linked_list, sec))
    if (info->callbacks != nullptr && info->callbacks->einfo != nullptr)
      info->callbacks->einfo(_("%F%P: already_linked_table: %E\n"));
  return 0;
}
