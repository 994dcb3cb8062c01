// The format-independent half of COFF, writing side: counting and placing
// line numbers, renumbering the output symbols, turning pointers back into
// indexes, and writing the symbol table, the string table, names kept in
// ".debug" and the line numbers.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kixlink.h"
#include "libkix.h"

namespace {

// A symbol flag only the COFF writer looks at: a debugging symbol whose
// value is relocated like any other.
constexpr flagword KIX_SYM_DEBUGGING_RELOC = 0x20000;

const kix_coff_backend_data *backend(const kix *akix) {
  return coff_backend_info(akix);
}

// Guards the cast to coff_symbol_type in coff_count_linenumbers. A symbol whose descriptor or
// vector is null counts as foreign and is passed over.
bool is_coff_family(const kix *akix) {
  return akix != nullptr && akix->xvec != nullptr &&
         (akix->xvec->flavour == kix_target_coff_flavour || akix->xvec->flavour == kix_target_xcoff_flavour);
}

// Decides two things in this file: PE symbol values leave out the section's address, and weak
// symbols get C_NT_WEAK instead of C_WEAKEXT. Without COFF data the answer is false.
bool is_pe(kix *akix) {
  return coff_data(akix) != nullptr && coff_data(akix)->pe;
}

// A section that was not mapped to an output section stands for itself, so the callers need no
// case of their own for it.
asection *output_of(asection *sec) {
  return sec->output_section != nullptr ? sec->output_section : sec;
}

// A symbol in a section that the link discarded.
bool in_discarded_section(const asymbol *symbol) {
  return !kix_is_abs_section(symbol->section) && symbol->section->output_section != nullptr &&
         kix_is_abs_section(symbol->section->output_section);
}

// A pool copy of at most MAXLEN characters of NAME.
char *copy_name(kix *akix, const char *name, std::size_t maxlen) {
  std::size_t len = std::strlen(name);
  if (len > maxlen) len = maxlen;
  char *newname = static_cast<char *>(kix_alloc(akix, len + 1));
  if (newname == nullptr) return nullptr;
  std::memcpy(newname, name, len);
  newname[len] = '\0';
  return newname;
}

// Classifying a symbol may report things that do not matter for writing.
void null_error_handler(const char *, ...) {}

// Zeroes in the first half of the name field mark the second half as an offset. For the string
// table the offset counts from the table's size word, so the first string is at 4; for ".debug" it
// is a position within that section.
void set_string_table_name(struct internal_syment *sym, kix_size_type offset) {
  sym->_n._n_n._n_zeroes = 0;
  sym->_n._n_n._n_offset = offset;
}

// A name of exactly SYMNMLEN characters fills the field and has no NUL, so the field must not be
// read as a C string.
void set_inline_name(struct internal_syment *sym, const char *name) {
  std::memset(&sym->_n, 0, sizeof sym->_n);
  std::strncpy(sym->_n._n_name, name, SYMNMLEN);
}

}  // namespace

// ---------------------------------------------------------------------------
// Line-number counts.

int coff_count_linenumbers(kix *akix) {
  unsigned int total = 0;
  // Without output symbols the section counts are taken as already set and are only added up. With
  // symbols they are built here from zero, which is why the assertion below demands that no
  // section has a count yet; a second call after lines were counted would trip it.
  if (akix->outsymbols == nullptr) {
    for (asection *s = akix->sections; s != nullptr; s = s->next) total += s->lineno_count;
    return static_cast<int>(total);
  }
  for (asection *s = akix->sections; s != nullptr; s = s->next) KIX_ASSERT(s->lineno_count == 0);

  for (asymbol **p = akix->outsymbols; *p != nullptr; p++) {
    asymbol *q_maybe = *p;
    if (!is_coff_family(q_maybe->the_kix)) continue;
    coff_symbol_type *q = reinterpret_cast<coff_symbol_type *>(q_maybe);
    // place_line_numbers also passes over symbols without lines or whose section has no owner, so
    // the entries counted here and the positions handed out there follow the same choice.
    if (q->lineno == nullptr || q->symbol.section->owner == nullptr) continue;
    // The function entry and every line up to the terminating 0.
    alent *l = q->lineno;
    // The test comes at the end because the first entry stands for the function and may itself
    // have line number 0. Entries numbered 0, 5, 6, 0 count as three.
    do {
      asection *sec = q->symbol.section->output_section;
      // The constant sections are shared and hold no lines of this file, so they get no count,
      // though the total still includes the entry.
      if (sec != nullptr && !kix_is_const_section(sec)) sec->lineno_count++;
      ++total;
      ++l;
    } while (l->line_number != 0);
  }
  return static_cast<int>(total);
}

// ---------------------------------------------------------------------------
// Renumbering.

namespace {

// The value and section number of a native symbol as the output has them.
void fixup_symbol_value(kix *akix, coff_symbol_type *coff_symbol_ptr, struct internal_syment *syment) {
  asection *sec = coff_symbol_ptr->symbol.section;
  flagword flags = coff_symbol_ptr->symbol.flags;
  // The order of the cases matters. A common symbol is written as undefined with its value kept,
  // since in COFF a nonzero value there is the size of the common block; a plain undefined symbol
  // further down gets 0.
  if (sec != nullptr && kix_is_com_section(sec)) {
    syment->n_scnum = N_UNDEF;
    syment->n_value = coff_symbol_ptr->symbol.value;
  } else if ((flags & KIX_SYM_DEBUGGING) != 0 && (flags & KIX_SYM_DEBUGGING_RELOC) == 0) {
    syment->n_value = coff_symbol_ptr->symbol.value;
  } else if (sec != nullptr && kix_is_und_section(sec)) {
    syment->n_scnum = N_UNDEF;
    syment->n_value = 0;
  } else if (sec == nullptr) {
    KIX_FAIL();
    syment->n_scnum = N_ABS;
    syment->n_value = coff_symbol_ptr->symbol.value;
  } else {
    asection *osec = output_of(sec);
    syment->n_scnum = static_cast<short>(osec->target_index);
    // The sum starts from the symbol's own value, not from n_value, so running this twice gives
    // the same result. With value 0x10, output offset 0x200 and section address 0x1000 the result
    // is 0x1210, or 0x210 for PE.
    syment->n_value = coff_symbol_ptr->symbol.value + sec->output_offset;
    if (!is_pe(akix)) syment->n_value += syment->n_sclass == C_LASTENT ? osec->lma : osec->vma;
  }
}

// Together with the next two tests this must put every symbol in exactly one group: the caller
// fills an array sized for the symbol count, so an overlap would overrun it and a gap would lose
// symbols. A defined global function belongs here, a defined global variable or a common symbol in
// the second group, and KIX_SYM_NOT_AT_END brings any symbol here.
bool first_group(const asymbol *s) {
  if ((s->flags & KIX_SYM_NOT_AT_END) != 0) return true;
  return !kix_is_und_section(s->section) && !kix_is_com_section(s->section) &&
         ((s->flags & KIX_SYM_FUNCTION) != 0 || (s->flags & (KIX_SYM_GLOBAL | KIX_SYM_WEAK)) == 0);
}

bool second_group(const asymbol *s) {
  return (s->flags & KIX_SYM_NOT_AT_END) == 0 && !kix_is_und_section(s->section) &&
         (kix_is_com_section(s->section) ||
          ((s->flags & KIX_SYM_FUNCTION) == 0 && (s->flags & (KIX_SYM_GLOBAL | KIX_SYM_WEAK)) != 0));
}

bool third_group(const asymbol *s) {
  return (s->flags & KIX_SYM_NOT_AT_END) == 0 && kix_is_und_section(s->section);
}

}  // namespace

kix_boolean coff_renumber_symbols(kix *akix, int *first_undef) {
  unsigned int symbol_count = akix->symcount;
  asymbol **old = akix->outsymbols;
  asymbol **newsyms = static_cast<asymbol **>(kix_alloc2(akix, symbol_count + 1, sizeof(asymbol *)));
  if (newsyms == nullptr) return 0;

  // Local and defined symbols first, then the other globals, the undefined
  // ones last, each group in its old order.
  asymbol **out = newsyms;
  for (unsigned int i = 0; i < symbol_count; i++)
    if (first_group(old[i])) *out++ = old[i];
  for (unsigned int i = 0; i < symbol_count; i++)
    if (second_group(old[i])) *out++ = old[i];
  *first_undef = static_cast<int>(out - newsyms);
  // The count of the first two groups, just stored for the caller, is the index of the first
  // undefined symbol in the new array; with no undefined symbols it equals the symbol count.
  for (unsigned int i = 0; i < symbol_count; i++)
    if (third_group(old[i])) *out++ = old[i];
  *out = nullptr;
  akix->outsymbols = newsyms;

  // Counts table entries, auxiliary ones included, so it runs ahead of the index into the symbol
  // array.
  unsigned int native_index = 0;
  struct internal_syment *last_file = nullptr;
  for (unsigned int symbol_index = 0; symbol_index < symbol_count && newsyms[symbol_index] != nullptr;
       symbol_index++) {
    asymbol *sym = newsyms[symbol_index];
    coff_symbol_type *coff_symbol_ptr = coff_symbol_from(sym);
    // For now this is the position in the sorted array; coff_write_symbol later replaces it with
    // the index in the written table.
    sym->udata.i = symbol_index;
    if (coff_symbol_ptr == nullptr || coff_symbol_ptr->native == nullptr) {
      native_index++;
      continue;
    }
    combined_entry_type *s = coff_symbol_ptr->native;
    if (s->u.syment.n_sclass == C_FILE) {
      // Each file symbol's value is the index of the next one.
      if (last_file != nullptr) last_file->n_value = native_index;
      // The last file symbol has no successor and keeps the value it came with. With file symbols
      // at entries 0 and 7, the first gets the value 7.
      last_file = &s->u.syment;
    } else {
      fixup_symbol_value(akix, coff_symbol_ptr, &s->u.syment);
    }
    // A symbol with two auxiliary entries at index 5 takes 5, 6 and 7, and the next starts at 8.
    // coff_mangle_symbols reads these offsets through its pointers, so the renumbering has to come
    // first.
    for (unsigned int i = 0; i < s->u.syment.n_numaux + 1u; i++) s[i].offset = native_index++;
  }
  coff_data(akix)->conv_table_size = static_cast<int>(native_index);
  return 1;
}

// Until this runs, some fields of native entries hold pointers to other entries, and the fix flags
// say which. Each flag is cleared once its field is converted, so a second call does not follow an
// index as if it were a pointer. The offsets set by coff_renumber_symbols must be in place.
void coff_mangle_symbols(kix *akix) {
  if (akix->outsymbols == nullptr) return;
  unsigned int linesz = backend(akix)->_kix_linesz;
  for (asymbol **p = akix->outsymbols; *p != nullptr; p++) {
    coff_symbol_type *coff_symbol_ptr = coff_symbol_from(*p);
    if (coff_symbol_ptr == nullptr || coff_symbol_ptr->native == nullptr) continue;
    combined_entry_type *s = coff_symbol_ptr->native;
    if (s->fix_value) {
      const combined_entry_type *target =
          reinterpret_cast<const combined_entry_type *>(static_cast<std::uintptr_t>(s->u.syment.n_value));
      s->u.syment.n_value = target->offset;
      s->fix_value = 0;
    }
    // Here the value counts line entries from the start of the section's lines. With the lines at
    // file position 1000, entries of 6 bytes and a value of 3, the result is 1018. The section's
    // line_filepos must be final by now.
    if (s->fix_line) {
      // The value is the file position of a line-number entry.
      s->u.syment.n_value =
          static_cast<std::uint64_t>(output_of(coff_symbol_ptr->symbol.section)->line_filepos) +
          s->u.syment.n_value * linesz;
      // Only after the position is computed may the section be replaced, because the computation
      // needs the original one.
      coff_symbol_ptr->symbol.section = coff_section_from_kix_index(akix, N_DEBUG);
      KIX_ASSERT((coff_symbol_ptr->symbol.flags & KIX_SYM_DEBUGGING) != 0);
      s->fix_line = 0;
    }
    // In each of these fields the pointer and the index are members of one union, so the pointer
    // is gone once the index is stored.
    for (unsigned int i = 0; i < s->u.syment.n_numaux; i++) {
      combined_entry_type *a = s + i + 1;
      if (a->fix_tag) {
        a->u.auxent.x_sym.x_tagndx.l = a->u.auxent.x_sym.x_tagndx.p->offset;
        a->fix_tag = 0;
      }
      if (a->fix_end) {
        a->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.l = a->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.p->offset;
        a->fix_end = 0;
      }
      if (a->fix_scnlen) {
        a->u.auxent.x_scn.x_scnlen.l = a->u.auxent.x_scn.x_scnlen.p->offset;
        a->fix_scnlen = 0;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Writing one symbol.

namespace {

// Puts a name of more than 8 characters into ".debug": its length + 1 as a
// 2- or 4-byte number, then the name with its NUL.  A failed write is a
// failure of the symbol table's write.
bool put_debug_name(kix *akix, const char *name, std::size_t name_length, combined_entry_type *native,
                    asection **debug_string_section_p, kix_size_type *debug_string_size_p) {
  // With a 2-byte prefix and an empty section, a name of 9 characters stores the number 10 at 0
  // and the name at 2. The symbol's offset becomes 2 and the running size 12.
  unsigned int prefix_length = backend(akix)->_kix_coff_debug_string_prefix_length;
  // The section is looked up for the first long name only; the caller's pointer keeps it for the
  // rest of the symbol table.
  if (*debug_string_section_p == nullptr) *debug_string_section_p = kix_get_section_by_name(akix, ".debug");
  asection *sec = *debug_string_section_p;
  if (sec == nullptr) {
    kix_set_error(kix_error_no_debug_section);
    return false;
  }
  // The symbol table is being written in sequence, and writing to the section may move the file
  // position, so it is saved here and restored before the next symbol entry goes out.
  file_ptr filepos = kix_tell(akix);
  kix_byte buf[4];
  if (prefix_length == 2)
    akix->xvec->kix_putx16(name_length + 1, buf);
  else
    akix->xvec->kix_putx32(name_length + 1, buf);
  if (!kix_set_section_contents(akix, sec, buf, static_cast<file_ptr>(*debug_string_size_p), prefix_length) ||
      !kix_set_section_contents(akix, sec, name, static_cast<file_ptr>(*debug_string_size_p + prefix_length),
                                name_length + 1) ||
      kix_seek(akix, filepos, SEEK_SET) != 0) {
    kix_set_error(kix_error_system_call);
    return false;
  }
  set_string_table_name(&native->u.syment, *debug_string_size_p + prefix_length);
  *debug_string_size_p += name_length + 1 + prefix_length;
  return true;
}

// Where the name of SYMBOL goes: inline, the string table or ".debug".
bool coff_fix_symbol_name(kix *akix, asymbol *symbol, combined_entry_type *native,
                          kix_size_type *string_size_p, asection **debug_string_section_p,
                          kix_size_type *debug_string_size_p) {
  const kix_coff_backend_data *bd = backend(akix);
  if (symbol->name == nullptr) symbol->name = "strange";
  const char *name = symbol->name;
  std::size_t name_length = std::strlen(name);
  bool force = bd->_kix_coff_force_symnames_in_strings;

  // A file symbol is itself called ".file"; the real file name goes into its first auxiliary
  // entry, or into the string table with an offset left there. Where both strings go to the table,
  // ".file" takes its place first, and write_string_table has to write them in that order.
  if (native->u.syment.n_sclass == C_FILE && native->u.syment.n_numaux > 0) {
    union internal_auxent *auxent = &native[1].u.auxent;
    unsigned int filnmlen = bd->_kix_filnmlen < FILNMLEN_HOST ? bd->_kix_filnmlen : FILNMLEN_HOST;
    if (force) {
      set_string_table_name(&native->u.syment, *string_size_p + 4);
      *string_size_p += 6;  // ".file" and its NUL
    } else {
      set_inline_name(&native->u.syment, ".file");
    }
    // Offsets include the 4-byte size word, which the running size leaves out: with 20 bytes
    // already placed, the name is at 24.
    if (bd->_kix_coff_long_filenames && name_length > filnmlen) {
      auxent->x_file.x_n.x_zeroes = 0;
      auxent->x_file.x_n.x_offset = static_cast<std::int64_t>(*string_size_p + 4);
      *string_size_p += name_length + 1;
    } else {
      std::memset(auxent->x_file.x_fname, 0, sizeof auxent->x_file.x_fname);
      std::strncpy(auxent->x_file.x_fname, name, filnmlen);
      // The symbol's name is cut as well because write_string_table compares its length with the
      // same limit; the full name would be written there although no room was counted for it.
      if (!bd->_kix_coff_long_filenames && name_length > filnmlen) {
        char *cut = copy_name(akix, name, filnmlen);
        if (cut == nullptr) return false;
        symbol->name = cut;
      }
    }
    return true;
  }

  // The answer of _kix_coff_symname_in_debug is asked for again in write_string_table, and the two
  // must agree, or the offsets of all later strings would be wrong.
  if (name_length <= SYMNMLEN && !force) {
    set_inline_name(&native->u.syment, name);
  } else if (!bd->_kix_coff_symname_in_debug(akix, &native->u.syment)) {
    set_string_table_name(&native->u.syment, *string_size_p + 4);
    *string_size_p += name_length + 1;
  } else if (!put_debug_name(akix, name, name_length, native, debug_string_section_p, debug_string_size_p)) {
    return false;
  }
  return true;
}

bool coff_write_symbol(kix *akix, asymbol *symbol, combined_entry_type *native, kix_vma *written,
                       kix_size_type *string_size_p, asection **debug_string_section_p,
                       kix_size_type *debug_string_size_p) {
  const kix_coff_backend_data *bd = backend(akix);
  unsigned int numaux = native->u.syment.n_numaux;
  int type = native->u.syment.n_type;
  int n_sclass = native->u.syment.n_sclass;

  // Setting the flag first makes a file symbol in the absolute section come out as N_DEBUG and not
  // as N_ABS below.
  if (n_sclass == C_FILE) symbol->flags |= KIX_SYM_DEBUGGING;

  if (kix_is_abs_section(symbol->section))
    native->u.syment.n_scnum = (symbol->flags & KIX_SYM_DEBUGGING) != 0 ? N_DEBUG : N_ABS;
  else if (kix_is_und_section(symbol->section))
    native->u.syment.n_scnum = N_UNDEF;
  else
    native->u.syment.n_scnum = static_cast<short>(output_of(symbol->section)->target_index);

  // This must precede the conversion to file form, since it fills the name field of the entry and,
  // for a file symbol, its auxiliary entry.
  if (!coff_fix_symbol_name(akix, symbol, native, string_size_p, debug_string_section_p, debug_string_size_p))
    return false;

  kix_size_type symesz = bd->_kix_symesz;
  void *buf = kix_zalloc(akix, symesz);
  if (buf == nullptr) return false;
  bd->_kix_coff_swap_sym_out(akix, &native->u.syment, buf);
  if (kix_bwrite(buf, symesz, akix) != static_cast<file_ptr>(symesz)) return false;
  kix_release(akix, buf);

  if (numaux > 0) {
    kix_size_type auxesz = bd->_kix_auxesz;
    buf = kix_alloc(akix, auxesz);
    if (buf == nullptr) return false;
    for (unsigned int j = 0; j < numaux; j++) {
      // The buffer is reused for every auxiliary entry, so bytes that the back end does not set
      // must not carry over from the one before.
      std::memset(buf, 0, auxesz);
      bd->_kix_coff_swap_aux_out(akix, &native[j + 1].u.auxent, type, n_sclass, static_cast<int>(j),
                                 static_cast<int>(numaux), buf);
      if (kix_bwrite(buf, auxesz, akix) != static_cast<file_ptr>(auxesz)) return false;
    }
    kix_release(akix, buf);
  }

  // The symbol's index is recorded before the count moves on. With 5 entries written and one
  // auxiliary entry, the symbol is number 5 and the next one number 7.
  symbol->udata.i = *written;
  *written += numaux + 1;
  return true;
}

}  // namespace

kix_boolean coff_write_alien_symbol(kix *akix, asymbol *symbol, struct internal_syment *isym,
                                    kix_vma *written, kix_size_type *string_size_p,
                                    asection **debug_string_section_p, kix_size_type *debug_string_size_p) {
  struct kix_link_info *link_info = coff_data(akix)->link_info;
  // With no link information, symbols of discarded sections are dropped too. A dropped symbol
  // reports success but does not advance the written count, so it takes no index; a caller that
  // asked for the entry gets it zeroed.
  if ((link_info == nullptr || link_info->strip_discarded) && in_discarded_section(symbol)) {
    symbol->name = "";
    if (isym != nullptr) std::memset(isym, 0, sizeof *isym);
    return 1;
  }

  // A file symbol carries one auxiliary entry.
  combined_entry_type dummy[2];
  // Type, auxiliary count and flags stay zero unless a case below sets them. The second element is
  // the auxiliary entry that holds the name of a file symbol.
  std::memset(dummy, 0, sizeof dummy);
  combined_entry_type *native = dummy;
  struct internal_syment &s = native->u.syment;
  if (kix_is_und_section(symbol->section) || kix_is_com_section(symbol->section)) {
    s.n_scnum = N_UNDEF;
    s.n_value = symbol->value;
  } else if ((symbol->flags & KIX_SYM_FILE) != 0) {
    s.n_scnum = N_DEBUG;
    s.n_numaux = 1;
  } else if ((symbol->flags & KIX_SYM_DEBUGGING) != 0) {
    // Debugging symbols of other formats mean nothing here.
    symbol->name = "";
    if (isym != nullptr) std::memset(isym, 0, sizeof *isym);
    return 1;
  } else {
    asection *osec = output_of(symbol->section);
    s.n_scnum = static_cast<short>(osec->target_index);
    s.n_value = symbol->value + symbol->section->output_offset;
    if (!is_pe(akix)) s.n_value += osec->vma;
    if (coff_symbol_from(symbol) != nullptr) s.n_flags = static_cast<unsigned short>(symbol->the_kix->flags);
  }

  // The first match wins, so a symbol marked both local and weak becomes C_STAT. One with none of
  // these flags, such as a plain undefined symbol, becomes C_EXT.
  if ((symbol->flags & KIX_SYM_FILE) != 0)
    s.n_sclass = C_FILE;
  else if ((symbol->flags & KIX_SYM_LOCAL) != 0)
    s.n_sclass = C_STAT;
  else if ((symbol->flags & KIX_SYM_WEAK) != 0)
    s.n_sclass = is_pe(akix) ? C_NT_WEAK : C_WEAKEXT;
  else
    s.n_sclass = C_EXT;

  bool ret = coff_write_symbol(akix, symbol, native, written, string_size_p, debug_string_section_p,
                               debug_string_size_p);
  // Copied after the write, so the caller sees the name field and section number as they were
  // settled there, even when the write failed.
  if (isym != nullptr) *isym = s;
  return ret;
}

// ---------------------------------------------------------------------------
// The symbol table and the string table.

namespace {

// The storage class the symbol's flags call for, when the back end can
// tell what the class says.
void fix_storage_class(kix *akix, coff_symbol_type *c_symbol) {
  const kix_coff_backend_data *bd = backend(akix);
  if (bd->_kix_coff_classify_symbol == nullptr) return;
  struct internal_syment *sym = &c_symbol->native->u.syment;
  // The handler is swapped only around this one call and put back at once, so that later errors
  // are reported again.
  kix_error_handler_type current = kix_set_error_handler(null_error_handler);
  enum coff_symbol_classification sym_class = bd->_kix_coff_classify_symbol(akix, sym);
  kix_set_error_handler(current);

  flagword flags = c_symbol->symbol.flags;
  // A class that the back end already regards as local is kept for a local symbol, so only a
  // contradiction is overwritten. A C_WEAKEXT symbol that now carries just the global flag becomes
  // C_EXT.
  if ((flags & KIX_SYM_WEAK) != 0)
    sym->n_sclass = is_pe(akix) ? C_NT_WEAK : C_WEAKEXT;
  else if ((flags & KIX_SYM_LOCAL) != 0 && sym_class != COFF_SYMBOL_LOCAL)
    sym->n_sclass = C_STAT;
  else if ((flags & KIX_SYM_GLOBAL) != 0 && (sym_class != COFF_SYMBOL_GLOBAL || sym->n_sclass == C_WEAKEXT))
    sym->n_sclass = C_EXT;
}

// Gives the symbol's line numbers their output form once: the function
// entry names the symbol's output index, the lines get the output address.
void place_line_numbers(kix *akix, coff_symbol_type *c_symbol, kix_vma written) {
  alent *lineno = c_symbol->lineno;
  if (lineno == nullptr || c_symbol->done_lineno || c_symbol->symbol.section->owner == nullptr) return;
  asection *sec = c_symbol->symbol.section;
  asection *osec = output_of(sec);
  // The addresses below are added in place, so a second pass over the same lines would add the
  // section address twice; this mark prevents it.
  c_symbol->done_lineno = 1;
  lineno[0].u.offset = written;
  if (c_symbol->native->u.syment.n_numaux != 0)
    c_symbol->native[1].u.auxent.x_sym.x_fcnary.x_fcn.x_lnnoptr = osec->moving_line_filepos;
  // Starts at 1 for the function entry. Entries numbered 0, 5, 6, 0 give a count of 3, which moves
  // the section's next free line position on by 18 bytes when an entry takes 6.
  // coff_write_linenumbers visits the symbols in the same order, which is what makes these
  // positions match the written lines.
  unsigned int count = 1;
  while (lineno[count].line_number != 0) {
    lineno[count].u.offset += osec->vma + sec->output_offset;
    count++;
  }
  if (!kix_is_const_section(osec))
    osec->moving_line_filepos += static_cast<file_ptr>(count) * backend(akix)->_kix_linesz;
}

bool write_string(kix *akix, const char *s, std::size_t len) {
  return kix_bwrite(s, len, akix) == static_cast<file_ptr>(len);
}

// No offsets are handed out here: coff_write_symbols has already stored them in the entries. The
// strings must therefore follow in exactly the order and with the lengths counted there, section
// names first and then the symbols in array order.
bool write_string_table(kix *akix, kix_size_type string_size) {
  const kix_coff_backend_data *bd = backend(akix);
  kix_byte buffer[4];
  if (string_size == 0) {
    // An empty table still has its size word.
    akix->xvec->kix_h_putx32(4, buffer);
    return kix_bwrite(buffer, 4, akix) == 4;
  }
  // The stored size includes the size word itself, so 12 bytes of strings are announced as 16.
  akix->xvec->kix_h_putx32(string_size + 4, buffer);
  if (kix_bwrite(buffer, 4, akix) != 4) return false;

  if (bd->_kix_coff_long_section_names)
    for (asection *o = akix->sections; o != nullptr; o = o->next) {
      std::size_t len = std::strlen(o->name);
      if (len > SYMNMLEN && !write_string(akix, o->name, len + 1)) return false;
    }

  bool force = bd->_kix_coff_force_symnames_in_strings;
  for (asymbol **p = akix->outsymbols; *p != nullptr; p++) {
    asymbol *q = *p;
    const char *name = q->name;
    std::size_t name_length = std::strlen(name);
    coff_symbol_type *c_symbol = coff_symbol_from(q);
    std::size_t maxlen;
    if (c_symbol == nullptr || c_symbol->native == nullptr) {
      maxlen = force ? 0 : SYMNMLEN;
    } else if (bd->_kix_coff_symname_in_debug(akix, &c_symbol->native->u.syment)) {
      // The name went to ".debug".
      continue;
    } else if (c_symbol->native->u.syment.n_sclass == C_FILE && c_symbol->native->u.syment.n_numaux > 0) {
      // The 6 bytes match what coff_fix_symbol_name added to the running size for this string.
      if (force && !write_string(akix, ".file", 6)) return false;
      maxlen = bd->_kix_filnmlen;
    } else {
      maxlen = force ? 0 : SYMNMLEN;
    }
    if (name_length > maxlen && !write_string(akix, name, name_length + 1)) return false;
  }
  return true;
}

}  // namespace

kix_boolean coff_write_symbols(kix *akix) {
  const kix_coff_backend_data *bd = backend(akix);
  kix_size_type string_size = 0;
  asection *debug_string_section = nullptr;
  kix_size_type debug_string_size = 0;

  // Long section names take the first places of the string table.
  if (bd->_kix_coff_long_section_names)
    for (asection *s = akix->sections; s != nullptr; s = s->next) {
      std::size_t len = std::strlen(s->name);
      if (len > SYMNMLEN) string_size += len + 1;
    }

  // From here on entries are written one after another with no further seek, and the string table
  // follows directly behind the last one.
  if (kix_seek(akix, coff_data(akix)->sym_filepos, SEEK_SET) != 0) return 0;

  kix_vma written = 0;
  struct kix_link_info *link_info = coff_data(akix)->link_info;
  for (asymbol **p = akix->outsymbols; p != nullptr && *p != nullptr; p++) {
    asymbol *symbol = *p;
    coff_symbol_type *c_symbol = coff_symbol_from(symbol);
    if (c_symbol == nullptr || c_symbol->native == nullptr) {
      if (!coff_write_alien_symbol(akix, symbol, nullptr, &written, &string_size, &debug_string_section,
                                   &debug_string_size))
        return 0;
      continue;
    }

    // The class has to be settled before the entry is written, because the handling of names and
    // auxiliary entries depends on it.
    fix_storage_class(akix, c_symbol);

    // Symbols of discarded sections are left out, unless the link keeps
    // them.
    if (in_discarded_section(symbol) && (link_info == nullptr || link_info->strip_discarded)) {
      symbol->name = "";
      continue;
    }

    // This has to come before the write: it puts the line position into the auxiliary entry that
    // is about to go out, and the written count is still this symbol's own index.
    place_line_numbers(akix, c_symbol, written);
    if (!coff_write_symbol(akix, symbol, c_symbol->native, &written, &string_size, &debug_string_section,
                           &debug_string_size))
      return 0;
  }
  // The count covers auxiliary entries as well as symbols.
  obj_raw_syment_count(akix) = written;

  if (!write_string_table(akix, string_size)) return 0;

  if (debug_string_section != nullptr && debug_string_size != 0) {
    kix_size_type align = static_cast<kix_size_type>(1) << debug_string_section->alignment_power;
    // The section must have been sized beforehand to the total of its names rounded up to its
    // alignment: 13 bytes with an alignment power of 2 need a size of 16.
    KIX_ASSERT(debug_string_section->size == ((debug_string_size + align - 1) & ~(align - 1)));
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Line numbers.

kix_boolean coff_write_linenumbers(kix *akix) {
  const kix_coff_backend_data *bd = backend(akix);
  kix_size_type linesz = bd->_kix_linesz;
  void *buff = kix_alloc(akix, linesz);
  if (buff == nullptr) return 0;
  for (asection *s = akix->sections; s != nullptr; s = s->next) {
    if (s->lineno_count == 0) continue;
    // Each section's lines form one run from its own position; within it the symbols follow in
    // array order.
    if (kix_seek(akix, s->line_filepos, SEEK_SET) != 0) return 0;
    for (asymbol **q = akix->outsymbols; q != nullptr && *q != nullptr; q++) {
      asymbol *p = *q;
      if (p->section->output_section != s) continue;
      kix *owner = p->the_kix;
      // The lines come from the vector of the symbol's own file, which need not be the output's.
      // Their offsets are written as they stand, so for native symbols coff_write_symbols must
      // have run first to turn them into indexes and output addresses.
      alent *l = owner->xvec->_get_lineno(owner, p);
      if (l == nullptr) continue;
      // The function entry holds the symbol's index, the others addresses.
      internal_lineno out;
      std::memset(&out, 0, sizeof out);
      out.l_lnno = 0;
      out.l_addr.l_symndx = static_cast<std::int64_t>(l->u.offset);
      bd->_kix_coff_swap_lineno_out(akix, &out, buff);
      if (kix_bwrite(buff, linesz, akix) != static_cast<file_ptr>(linesz)) return 0;
      // Steps past the function entry before testing, then writes up to the terminating 0, so the
      // number of records agrees with coff_count_linenumbers.
      for (l++; l->line_number != 0; l++) {
        out.l_lnno = l->line_number;
        out.l_addr.l_symndx = static_cast<std::int64_t>(l->u.offset);
        bd->_kix_coff_swap_lineno_out(akix, &out, buff);
        if (kix_bwrite(buff, linesz, akix) != static_cast<file_ptr>(linesz)) return 0;
      }
    }
  }
  kix_release(akix, buff);
  return 1;
}
