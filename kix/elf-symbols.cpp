// ELF symbols: the symbol tables read into library symbols, printing a
// symbol, the symbol version tables and the ELF hash functions.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf-kix.h"
#include "elf-link.h"

// ===========================================================================
// Symbols.

asymbol *_kix_elf_make_empty_symbol(kix *akix) {
  // The record comes zeroed from the descriptor's allocator, so apart from its owner it starts
  // with a null name and section and no flags.
  auto *newsym = static_cast<elf_symbol_type *>(kix_zalloc(akix, sizeof(elf_symbol_type)));
  if (!newsym) return nullptr;
  newsym->symbol.the_kix = akix;
  // Callers hold the inner library symbol, while kix_elf_print_symbol casts it back to the ELF
  // record around it; that works only while the symbol is the record's first member.
  return &newsym->symbol;
}

namespace {

// Room for the pointers to the symbols of a table and the terminating null.
// A table that does not lie in the file gets no room at all: its size is
// not to be trusted with an allocation.
long pointer_array_size(kix *akix, const Elf_Internal_Shdr *hdr) {
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size)) return -1;
  const kix_size_type n = hdr->sh_size / get_elf_backend_data(akix)->s->sizeof_sym;
  // Entry 0 of a table yields no library symbol, so its slot serves for the terminating null: 5
  // entries give 4 pointers and the null. An empty table still needs one slot for that null.
  const kix_size_type slots = n > 0 ? n : 1;
  // The answer is a long in which -1 means failure, so the byte count must not exceed LONG_MAX;
  // dividing the limit keeps the test itself from overflowing.
  if (slots > static_cast<kix_size_type>(LONG_MAX) / sizeof(asymbol *)) {
    kix_set_error(kix_error_no_memory);
    return -1;
  }
  return static_cast<long>(slots * sizeof(asymbol *));
}

}  // namespace

long _kix_elf_get_symtab_upper_bound(kix *akix) {
  return pointer_array_size(akix, &elf_tdata(akix)->symtab_hdr);
}

long _kix_elf_get_dynamic_symtab_upper_bound(kix *akix) {
  // Asking for the dynamic symbols of a file that has none is an error, not an empty table.
  if (elf_dynsymtab(akix) == 0) {
    kix_set_error(kix_error_invalid_operation);
    return -1;
  }
  return pointer_array_size(akix, &elf_tdata(akix)->dynsymtab_hdr);
}

long _kix_elf_canonicalize_symtab(kix *akix, asymbol **allocation) {
  const long count = get_elf_backend_data(akix)->s->slurp_symbol_table(akix, allocation, false);
  // A failed read leaves the recorded count as it was; the negative answer still goes back to the
  // caller.
  if (count >= 0) akix->symcount = static_cast<unsigned int>(count);
  return count;
}

long _kix_elf_canonicalize_dynamic_symtab(kix *akix, asymbol **allocation) {
  const long count = get_elf_backend_data(akix)->s->slurp_symbol_table(akix, allocation, true);
  if (count >= 0) akix->dynsymcount = static_cast<unsigned int>(count);
  return count;
}

// Reads symcount symbols starting at number symoffset into host form. Any of the three buffers may
// be null, and one is then allocated; only the array of converted symbols outlives the call. Null
// means failure, except that a count of zero hands back intsym_buf, which may itself be null.
Elf_Internal_Sym *kix_elf_get_elf_syms(kix *ikix, Elf_Internal_Shdr *symtab_hdr, std::size_t symcount,
                                       std::size_t symoffset, Elf_Internal_Sym *intsym_buf, void *extsym_buf,
                                       Elf_External_Sym_Shndx *extshndx_buf) {
  if (ikix->xvec->flavour != kix_target_elf_flavour) _kix_abort(__FILE__, __LINE__, "kix_elf_get_elf_syms");
  if (symcount == 0) return intsym_buf;
  const elf_backend_data *bed = get_elf_backend_data(ikix);
  const std::size_t extsym_size = bed->s->sizeof_sym;
  // Symbol numbers past the end of the table name no symbol.
  const std::uint64_t nsyms = symtab_hdr->sh_size / extsym_size;
  // Subtracting from the table size avoids a sum that could wrap. In a table of 10 symbols, an
  // offset of 8 with a count of 3 fails because only 2 remain.
  if (symoffset > nsyms || symcount > nsyms - symoffset) {
    kix_set_error(kix_error_bad_value);
    return nullptr;
  }
  Elf_Internal_Shdr *shndx_hdr = nullptr;
  // The extended section indexes belong to the main symbol table alone, which is recognized by the
  // address of its header; a copy of that header would not match.
  if (symtab_hdr == &elf_tdata(ikix)->symtab_hdr && elf_tdata(ikix)->symtab_shndx_hdr.sh_size != 0)
    shndx_hdr = &elf_tdata(ikix)->symtab_shndx_hdr;

  // Buffers the caller did not provide; the external ones live only here.
  kix_unique_ptr<void> alloc_ext, alloc_extshndx;
  // Fills *buf with the records of the requested symbols from a table at base, each record being
  // `each` bytes long. A missing buffer is allocated and owned by alloc, so it is freed when the
  // function returns by whatever path.
  const auto read_at = [&](std::uint64_t base, std::size_t each, void **buf, kix_unique_ptr<void> &alloc) {
    const std::uint64_t pos = base + static_cast<std::uint64_t>(symoffset) * each;
    // The range is tested before the allocation, so a size the file cannot back costs no memory.
    if (!_kix_elf_data_in_file(ikix, pos, static_cast<std::uint64_t>(symcount) * each)) return false;
    if (!*buf) {
      alloc.reset(kix_malloc2(symcount, each));
      *buf = alloc.get();
      if (!*buf) return false;
    }
    return _kix_elf_seek_to(ikix, pos) && _kix_elf_read_exact(ikix, *buf, symcount * each);
  };
  void *shndx_buf = extshndx_buf;
  if (!read_at(static_cast<std::uint64_t>(symtab_hdr->sh_offset), extsym_size, &extsym_buf, alloc_ext))
    return nullptr;
  if (shndx_hdr && !read_at(static_cast<std::uint64_t>(shndx_hdr->sh_offset), sizeof(Elf_External_Sym_Shndx),
                            &shndx_buf, alloc_extshndx))
    return nullptr;
  // Owns the result until the loop has converted each symbol, so an early return frees it; a
  // buffer from the caller is never put in here.
  kix_unique_ptr<Elf_Internal_Sym> alloc_intsym;
  if (!intsym_buf) {
    alloc_intsym.reset(static_cast<Elf_Internal_Sym *>(kix_malloc2(symcount, sizeof(Elf_Internal_Sym))));
    intsym_buf = alloc_intsym.get();
    if (!intsym_buf) return nullptr;
  }
  for (std::size_t i = 0; i < symcount; i++) {
    const unsigned char *esym = static_cast<const unsigned char *>(extsym_buf) + i * extsym_size;
    const Elf_External_Sym_Shndx *shndx =
        shndx_buf ? static_cast<const Elf_External_Sym_Shndx *>(shndx_buf) + i : nullptr;
    // Conversion stops at the first symbol whose section index cannot be resolved. The message
    // adds symoffset so that it gives the number within the table, not within this request.
    if (!bed->s->swap_symbol_in(ikix, esym, shndx, &intsym_buf[i])) {
      (*_kix_error_handler)(_("%B symbol number %lu references nonexistent SHT_SYMTAB_SHNDX section"), ikix,
                            static_cast<unsigned long>(symoffset + i));
      return nullptr;
    }
  }
  // A table allocated here is the caller's to free.
  alloc_intsym.release();
  return intsym_buf;
}

// Answers a printable name and never null: a name that cannot be read becomes "(null)". An empty
// name is replaced by the name of sym_sec when the caller gives one.
const char *kix_elf_sym_name(kix *akix, Elf_Internal_Shdr *symtab_hdr, Elf_Internal_Sym *isym,
                             asection *sym_sec) {
  unsigned int iname = isym->st_name;
  unsigned int shindex = symtab_hdr->sh_link;
  // A nameless section symbol takes its section's name. That name lies in the section header
  // string table, so the offset and the table index have to change together; the bound keeps
  // reserved section numbers from indexing the header array.
  if (iname == 0 && ELF_ST_TYPE(isym->st_info) == STT_SECTION && isym->st_shndx < elf_numsections(akix)) {
    iname = elf_elfsections(akix)[isym->st_shndx]->sh_name;
    shindex = elf_elfheader(akix)->e_shstrndx;
  }
  const char *name = kix_elf_string_from_elf_section(akix, shindex, iname);
  if (!name) return "(null)";
  if (sym_sec && *name == 0) return sym_sec->name;
  return name;
}

// A small direct-mapped cache: symbol r_symndx can only sit in slot r_symndx %
// LOCAL_SYM_CACHE_SIZE, so two numbers with the same remainder evict each other. The answer points
// into the cache and holds only until another symbol takes the slot or another file is looked up.
Elf_Internal_Sym *kix_sym_from_r_symndx(sym_cache *cache, kix *akix, unsigned long r_symndx) {
  const unsigned int ent = r_symndx % LOCAL_SYM_CACHE_SIZE;
  if (cache->akix != akix || cache->indx[ent] != r_symndx) {
    // Slots carry symbol numbers but no file, so a change of file must empty them all; otherwise
    // symbol 7 of the previous file could answer for symbol 7 of this one.
    if (cache->akix != akix) {
      for (unsigned long &i : cache->indx) i = static_cast<unsigned long>(-1);
      cache->akix = akix;
    }
    // The 64-bit external symbol is the larger of the two ELF classes, 24 bytes against 16, so
    // this buffer holds a record of either. With all buffers supplied, the read allocates nothing.
    unsigned char esym[sizeof(Elf64_External_Sym)];
    Elf_External_Sym_Shndx eshndx;
    if (!kix_elf_get_elf_syms(akix, &elf_tdata(akix)->symtab_hdr, 1, r_symndx, &cache->sym[ent], esym,
                              &eshndx))
      return nullptr;
    // The slot is labelled only after a successful read, so a failed one is not later taken for a
    // hit.
    cache->indx[ent] = r_symndx;
  }
  return &cache->sym[ent];
}

namespace {

// The library section of a symbol read from a file.
asection *symbol_section(kix *akix, const Elf_Internal_Sym *isym, asection **plugin_common) {
  // Null comes back only when the plugin's common section cannot be made, and the table reader
  // then fails.
  switch (isym->st_shndx) {
    case SHN_UNDEF:
      return kix_und_section_ptr;
    case SHN_ABS:
      return kix_abs_section_ptr;
    case SHN_COMMON:
      // In plugin files common symbols get a real section instead of the shared common one. It is
      // made at the first such symbol and remembered in *plugin_common for the rest of the table.
      if (!(akix->flags & KIX_PLUGIN)) return kix_com_section_ptr;
      if (!*plugin_common)
        *plugin_common =
            kix_make_section_with_flags(akix, "COMMON", SEC_ALLOC | SEC_IS_COMMON | SEC_EXCLUDE | SEC_KEEP);
      return *plugin_common;
    default: {
      // The header array directly: this runs once per symbol.
      asection *sec = isym->st_shndx < elf_numsections(akix)
                          ? elf_elfsections(akix)[isym->st_shndx]->kix_section
                          : nullptr;
      // Reserved numbers not handled above, numbers past the header array and sections without a
      // library counterpart all end up in the absolute section.
      return sec ? sec : kix_abs_section_ptr;
    }
  }
}

// Translates binding and type independently, one flag group from each; a binding or type not
// listed adds nothing.
flagword symbol_flags(const Elf_Internal_Sym *isym, kix_boolean dynamic) {
  flagword flags = 0;
  switch (ELF_ST_BIND(isym->st_info)) {
    case STB_LOCAL:
      flags |= KIX_SYM_LOCAL;
      break;
    case STB_GLOBAL:
      // An undefined or common symbol is not marked global, since its section already tells what
      // it is. Weak symbols, in contrast, keep their flag even when undefined.
      if (isym->st_shndx != SHN_UNDEF && isym->st_shndx != SHN_COMMON) flags |= KIX_SYM_GLOBAL;
      break;
    case STB_WEAK:
      flags |= KIX_SYM_WEAK;
      break;
    case STB_GNU_UNIQUE:
      flags |= KIX_SYM_UNIQUE;
      break;
  }
  switch (ELF_ST_TYPE(isym->st_info)) {
    case STT_OBJECT:
    case STT_COMMON:
      flags |= KIX_SYM_OBJECT;
      break;
    case STT_FUNC:
      flags |= KIX_SYM_FUNCTION;
      break;
    case STT_SECTION:
      flags |= KIX_SYM_SECTION_SYM | KIX_SYM_DEBUGGING;
      break;
    case STT_FILE:
      flags |= KIX_SYM_FILE | KIX_SYM_DEBUGGING;
      break;
    case STT_TLS:
      flags |= KIX_SYM_THREAD_LOCAL;
      break;
    case STT_RELC:
      flags |= KIX_SYM_COMPLEX_RELOC;
      break;
    case STT_SRELC:
      flags |= KIX_SYM_SIGNED_COMPLEX_RELOC;
      break;
    case STT_GNU_IFUNC:
      flags |= KIX_SYM_INDIRECT_FUNCTION;
      break;
  }
  if (dynamic) flags |= KIX_SYM_DYNAMIC;
  return flags;
}

// The version entries of a dynamic table, or null (with *failed set when
// reading them failed).  One entry per ELF symbol, entry 0 included.
kix_unique_ptr<unsigned char> read_version_entries(kix *akix, std::size_t symcount, bool *failed) {
  *failed = false;
  // A table without versions is no failure: null with *failed clear makes the caller carry on with
  // unversioned symbols.
  if (elf_dynversym(akix) == 0) return nullptr;
  Elf_Internal_Shdr *verhdr = &elf_tdata(akix)->dynversym_hdr;
  // Versions pair with symbols by position, so differing counts make them useless. The mismatch is
  // reported but *failed stays clear, and the symbols are still read, without versions.
  if (verhdr->sh_size / sizeof(Elf_External_Versym) != symcount) {
    (*_kix_error_handler)(_("%s: version count (%ld) does not match symbol count (%ld)"), akix->filename,
                          static_cast<long>(verhdr->sh_size / sizeof(Elf_External_Versym)),
                          static_cast<long>(symcount));
    return nullptr;
  }
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(verhdr->sh_offset), verhdr->sh_size) ||
      !_kix_elf_seek_to(akix, static_cast<std::uint64_t>(verhdr->sh_offset))) {
    *failed = true;
    return nullptr;
  }
  kix_unique_ptr<unsigned char> buf(static_cast<unsigned char *>(kix_malloc(verhdr->sh_size)));
  if ((!buf && verhdr->sh_size != 0) || !_kix_elf_read_exact(akix, buf.get(), verhdr->sh_size)) {
    *failed = true;
    return nullptr;
  }
  return buf;
}

}  // namespace

// Converts a whole table into library symbols, stores their addresses with a closing null in
// symptrs when it is given, and answers how many there are, or -1. The records come from the
// descriptor's allocator and are not the caller's to free.
long _kix_elf_slurp_symbol_table(kix *akix, asymbol **symptrs, kix_boolean dynamic) {
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  elf_obj_tdata *t = elf_tdata(akix);
  Elf_Internal_Shdr *hdr;
  if (dynamic) {
    hdr = &t->dynsymtab_hdr;
    // The version tables are read on first need, here without adding a default version; tables
    // already loaded are kept.
    if ((t->dynverdef_section != 0 && !t->verdef) || (t->dynverref_section != 0 && !t->verref)) {
      if (!_kix_elf_slurp_version_tables(akix, false)) return -1;
    }
  } else {
    hdr = &t->symtab_hdr;
  }

  // This count includes entry 0, so it is one more than the number of symbols handed out, unless
  // the table is empty.
  const std::size_t symcount = hdr->sh_size / ebd->s->sizeof_sym;
  elf_symbol_type *symbase = nullptr;
  std::size_t nrecords = 0;
  if (symcount != 0) {
    kix_unique_ptr<Elf_Internal_Sym> isymbuf(
        kix_elf_get_elf_syms(akix, hdr, symcount, 0, nullptr, nullptr, nullptr));
    if (!isymbuf) return -1;
    // Each record is cleared as the loop fills it, while it is in cache;
    // the one record past them (entry 0 of the table has none) here.
    symbase = static_cast<elf_symbol_type *>(kix_alloc2(akix, symcount, sizeof(elf_symbol_type)));
    if (!symbase) return -1;
    std::memset(static_cast<void *>(&symbase[symcount - 1]), 0, sizeof(elf_symbol_type));
    bool failed = false;
    const kix_unique_ptr<unsigned char> xver =
        dynamic ? read_version_entries(akix, symcount, &failed) : nullptr;
    if (failed) return -1;
    // The name table, once read, serves names directly; the first name,
    // empty names (section symbols take their section's) and offsets out
    // of range take the general path, which reads the table and reports
    // bad offsets.
    const Elf_Internal_Shdr *strhdr = elf_elfsections(akix) && hdr->sh_link < elf_numsections(akix)
                                          ? elf_elfsections(akix)[hdr->sh_link]
                                          : nullptr;
    asection *plugin_common = nullptr;
    // Entry 0 is the null symbol and is skipped, so records trail entries by one: a table of 5
    // fills symbase[0] to symbase[3] and leaves symbase[4] cleared.
    for (std::size_t i = 1; i < symcount; i++) {
      Elf_Internal_Sym *isym = &isymbuf.get()[i];
      elf_symbol_type *sym = &symbase[nrecords++];
      std::memset(static_cast<void *>(sym), 0, sizeof(elf_symbol_type));
      sym->internal_elf_sym = *isym;
      sym->symbol.the_kix = akix;
      if (strhdr && strhdr->contents && isym->st_name != 0 && isym->st_name < strhdr->sh_size)
        sym->symbol.name = reinterpret_cast<const char *>(strhdr->contents) + isym->st_name;
      else
        sym->symbol.name = kix_elf_sym_name(akix, hdr, isym, nullptr);
      sym->symbol.value = isym->st_value;
      asection *sec = symbol_section(akix, isym, &plugin_common);
      if (!sec) return -1;
      sym->symbol.section = sec;
      // ELF keeps a common symbol's alignment in st_value and its size in st_size, while the
      // library symbol carries the size as its value: alignment 16 and size 400 give 400.
      if (isym->st_shndx == SHN_COMMON && sec->flags & SEC_IS_COMMON) sym->symbol.value = isym->st_size;
      // In executables and shared objects st_value is an address, so the section's start is taken
      // off: 0x401020 in a section at 0x401000 becomes 0x20. In relocatable files it is already
      // relative to the section.
      if (akix->flags & (EXEC_P | DYNAMIC)) sym->symbol.value -= sec->vma;
      sym->symbol.flags = symbol_flags(isym, dynamic);
      // The version array is indexed by the ELF symbol number i, not by the record number, because
      // it has an entry for symbol 0 too.
      if (xver) {
        Elf_Internal_Versym iversym;
        _kix_elf_swap_versym_in(akix, reinterpret_cast<const Elf_External_Versym *>(xver.get()) + i,
                                &iversym);
        sym->version = iversym.vs_vers;
      }
      // The backend's hook runs last so that it sees, and may adjust, a finished symbol.
      if (ebd->elf_backend_symbol_processing) ebd->elf_backend_symbol_processing(akix, &sym->symbol);
    }
  }
  // The table hook receives the entry count, so the cleared last record is part of what it sees;
  // for an empty table the base is null.
  if (ebd->elf_backend_symbol_table_processing)
    ebd->elf_backend_symbol_table_processing(akix, symbase, static_cast<unsigned int>(symcount));
  // Without an array the call still reads the table and answers the count. The array needs one
  // slot more than nrecords.
  if (symptrs) {
    for (std::size_t i = 0; i < nrecords; i++) *symptrs++ = &symbase[i].symbol;
    *symptrs = nullptr;
  }
  return static_cast<long>(nrecords);
}

void _kix_elf_get_symbol_info(kix *akix, asymbol *symbol, symbol_info *ret) {
  (void)akix;
  kix_symbol_info(symbol, ret);
}

kix_boolean _kix_elf_is_local_label_name(kix *akix, const char *name) {
  (void)akix;
  // Each test reads a character only after the ones before it matched, so a short name is never
  // read past its NUL. The prefixes are ".L", ".." and "_.L_".
  if (name[0] == '.' && name[1] == 'L') return true;
  if (name[0] == '.' && name[1] == '.') return true;
  return name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_';
}

namespace {

// The name of version number vernum, for printing.
const char *version_name(kix *akix, unsigned int vernum) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (vernum == 0) return "";
  if (vernum == 1) return "Base";
  // Definitions are stored by number, number 3 in verdef[2]. Slots for numbers the file skipped
  // are zeroed and so print as an empty name. Larger numbers are looked up among the needed
  // versions.
  if (vernum <= t->cverdefs) {
    const char *n = t->verdef ? t->verdef[vernum - 1].vd_nodename : nullptr;
    return n ? n : "";
  }
  const char *found = "";
  // An empty needs section is read into an empty array, which is no list.
  for (Elf_Internal_Verneed *need = t->cverrefs != 0 ? t->verref : nullptr; need; need = need->vn_nextref)
    for (Elf_Internal_Vernaux *a = need->vn_auxptr; a; a = a->vna_nextptr)
      if (a->vna_other == vernum) {
        // The break leaves only the inner list, so if several needed files use the same number,
        // the last one's name is answered.
        found = a->vna_nodename ? a->vna_nodename : "";
        break;
      }
  return found;
}

}  // namespace

// Prints at three levels: 0 gives the name, 1 the value and raw flags, 2 the full line; other
// levels print nothing. From level 2 on the symbol is read as an ELF record, so it must have been
// made as one.
void kix_elf_print_symbol(kix *akix, void *filep, asymbol *symbol, kix_print_symbol_type how) {
  FILE *file = static_cast<FILE *>(filep);
  const int h = static_cast<int>(how);
  if (h == 0) {
    std::fprintf(file, "%s", symbol->name);
    return;
  }
  if (h == 1) {
    std::fprintf(file, "elf ");
    kix_fprintf_vma(akix, file, symbol->value);
    std::fprintf(file, " %lx", static_cast<unsigned long>(symbol->flags));
    return;
  }
  if (h != 2) return;
  const char *section_name = symbol->section ? symbol->section->name : "(*none*)";
  const elf_backend_data *bed = get_elf_backend_data(akix);
  const char *name =
      bed->elf_backend_print_symbol_all ? bed->elf_backend_print_symbol_all(akix, filep, symbol) : nullptr;
  // A backend that answers a name has printed the leading value and flags itself; otherwise the
  // general routine prints them here.
  if (!name) {
    name = symbol->name;
    kix_print_symbol_vandf(akix, filep, symbol);
  }
  std::fprintf(file, " %s\t", section_name);
  const elf_symbol_type *esym = reinterpret_cast<const elf_symbol_type *>(symbol);
  // For common symbols the value already shows the size, so this column shows st_value, the
  // alignment; other symbols show their size.
  if (symbol->section && kix_is_com_section(symbol->section))
    kix_fprintf_vma(akix, file, esym->internal_elf_sym.st_value);
  else
    kix_fprintf_vma(akix, file, esym->internal_elf_sym.st_size);
  elf_obj_tdata *t = elf_tdata(akix);
  if (t->dynversym_section != 0 && (t->dynverdef_section != 0 || t->dynverref_section != 0)) {
    const char *vname = version_name(akix, esym->version & VERSYM_VERSION);
    if (!(esym->version & VERSYM_HIDDEN)) {
      std::fprintf(file, "  %-11s", vname);
    } else {
      std::fprintf(file, " (%s)", vname);
      // Pads a hidden version to the 13 columns a visible one takes: "V1.0" uses 7 with its space
      // and parentheses, then 6 spaces follow. Names longer than 10 characters get no padding.
      for (int i = 10 - static_cast<int>(std::strlen(vname)); i > 0; i--) std::putc(' ', file);
    }
  }
  // The whole byte is compared, not just its visibility bits, so a symbol with other bits set is
  // shown in hexadecimal.
  switch (esym->internal_elf_sym.st_other) {
    case 0:
      break;
    case STV_INTERNAL:
      std::fprintf(file, " .internal");
      break;
    case STV_HIDDEN:
      std::fprintf(file, " .hidden");
      break;
    case STV_PROTECTED:
      std::fprintf(file, " .protected");
      break;
    default:
      std::fprintf(file, " 0x%02x", static_cast<unsigned int>(esym->internal_elf_sym.st_other));
      break;
  }
  std::fprintf(file, " %s", name);
}

// ===========================================================================
// Symbol versions.

namespace {

// Reads a whole version section into the descriptor's pool; null on failure.
unsigned char *read_version_section(kix *akix, const Elf_Internal_Shdr *hdr) {
  // The section must lie in the file before its claimed size is used for an allocation.
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size)) return nullptr;
  auto *buf = static_cast<unsigned char *>(kix_alloc(akix, hdr->sh_size));
  if (!buf) return nullptr;
  if (!_kix_elf_seek_to(akix, static_cast<std::uint64_t>(hdr->sh_offset)) ||
      !_kix_elf_read_exact(akix, buf, hdr->sh_size))
    return nullptr;
  return buf;
}

// Whether a record of size bytes at offset lies inside a section of
// sec_size bytes; every record is checked before it is read.
bool record_fits(std::uint64_t offset, std::size_t size, std::uint64_t sec_size) {
  // The first test keeps the subtraction from wrapping, and subtracting keeps a huge offset from
  // wrapping a sum. In a 40-byte section a 16-byte record may start at 24 at the latest.
  return sec_size >= size && offset <= sec_size - size;
}

// Answers false so that a caller can record the error and return in one expression. In `fail() ||
// bad_version_data()` the cleanup also answers false, which is what lets the second call run.
bool bad_version_data() {
  kix_set_error(kix_error_bad_value);
  return false;
}

// The number of records in a chain of version records of rec_size bytes
// that starts at pos; link_at(pos) gives the distance from a record to the
// next.  The count comes from the file and may claim far more records than
// the section holds, while the last record of a chain normally links
// nowhere (0): the chain ends at the first zero link or after `claimed`
// records.  Every link, the last one's too, must lead to a whole record,
// and a chain never has more records than fit in the section; otherwise
// the data is bad and the answer is -1.
template <class Link>
long long chain_length(std::uint64_t pos, std::uint64_t claimed, std::size_t rec_size, std::uint64_t sec_size,
                       Link link_at) {
  // Links only lead forward but may be shorter than a record, so overlapping records could stretch
  // a chain; this bound stops that. With 16-byte records in 64 bytes, a claim of 1000 and links
  // 16, 16, 0 the answer is 3. A claim of 0 answers 0 without checking pos.
  const std::uint64_t room = sec_size / rec_size;
  std::uint64_t n = 0;
  while (n < claimed) {
    if (n == room || !record_fits(pos, rec_size, sec_size)) return -1;
    const std::uint32_t link = link_at(pos);
    n++;
    if (!record_fits(pos + link, rec_size, sec_size)) return -1;
    if (link == 0) break;
    pos += link;
  }
  return static_cast<long long>(n);
}

// Loads the versions needed from other files and raises *freeidx to the largest version number
// they use. Lengths are measured before arrays are allocated, so allocations follow the records
// present rather than the claimed counts.
bool slurp_verneeds(kix *akix, unsigned int *freeidx) {
  elf_obj_tdata *t = elf_tdata(akix);
  const Elf_Internal_Shdr *hdr = &t->dynverref_hdr;
  // On failure the table is forgotten, so no half-filled list stays reachable; the arrays
  // themselves are left to the descriptor.
  const auto fail = [t] {
    t->verref = nullptr;
    t->cverrefs = 0;
    return false;
  };
  const unsigned char *buf = read_version_section(akix, hdr);
  if (!buf) return fail();
  const std::uint64_t size = hdr->sh_size;
  if (hdr->sh_info != 0 && size < sizeof(Elf_External_Verneed)) return fail() || bad_version_data();
  const auto need_at = [akix, buf](std::uint64_t pos, Elf_Internal_Verneed *need) {
    _kix_elf_swap_verneed_in(akix, reinterpret_cast<const Elf_External_Verneed *>(buf + pos), need);
  };
  const auto aux_at = [akix, buf](std::uint64_t pos, Elf_Internal_Vernaux *aux) {
    _kix_elf_swap_vernaux_in(akix, reinterpret_cast<const Elf_External_Vernaux *>(buf + pos), aux);
  };
  const long long count =
      chain_length(0, hdr->sh_info, sizeof(Elf_External_Verneed), size, [&need_at](std::uint64_t pos) {
        Elf_Internal_Verneed need;
        need_at(pos, &need);
        return need.vn_next;
      });
  if (count < 0) return fail() || bad_version_data();

  t->verref = static_cast<Elf_Internal_Verneed *>(
      kix_zalloc2(akix, static_cast<kix_size_type>(count), sizeof(Elf_Internal_Verneed)));
  // With no records a null array is acceptable.
  if (!t->verref && count != 0) return fail();
  t->cverrefs = static_cast<unsigned int>(count);
  std::uint64_t pos = 0;
  for (long long i = 0; i < count; i++) {
    Elf_Internal_Verneed *need = &t->verref[i];
    need_at(pos, need);
    need->vn_kix = akix;
    need->vn_filename = kix_elf_string_from_elf_section(akix, hdr->sh_link, need->vn_file);
    if (!need->vn_filename) return fail();
    std::uint64_t apos = pos + need->vn_aux;
    // Tested here even for a count of 0, since chain_length looks at no record in that case.
    if (!record_fits(apos, sizeof(Elf_External_Vernaux), size)) return fail() || bad_version_data();
    const long long naux =
        chain_length(apos, need->vn_cnt, sizeof(Elf_External_Vernaux), size, [&aux_at](std::uint64_t p) {
          Elf_Internal_Vernaux aux;
          aux_at(p, &aux);
          return aux.vna_next;
        });
    if (naux < 0) return fail() || bad_version_data();
    // The records that were read, when a zero link ended the chain early.
    need->vn_cnt = static_cast<std::uint16_t>(naux);
    if (naux != 0) {
      need->vn_auxptr = static_cast<Elf_Internal_Vernaux *>(
          kix_zalloc2(akix, static_cast<kix_size_type>(naux), sizeof(Elf_Internal_Vernaux)));
      if (!need->vn_auxptr) return fail();
    }
    for (long long j = 0; j < naux; j++) {
      Elf_Internal_Vernaux *aux = &need->vn_auxptr[j];
      aux_at(apos, aux);
      aux->vna_nodename = kix_elf_string_from_elf_section(akix, hdr->sh_link, aux->vna_name);
      if (!aux->vna_nodename) return fail();
      // The records lie in one array but are also linked in file order, ending in null, and
      // version_name follows these links.
      aux->vna_nextptr = j + 1 < naux ? aux + 1 : nullptr;
      if (aux->vna_other > *freeidx) *freeidx = aux->vna_other;
      apos += aux->vna_next;
    }
    need->vn_nextref = i + 1 < count ? need + 1 : nullptr;
    pos += need->vn_next;
  }
  return true;
}

// Loads the defined versions into an array indexed by version number minus 1, whatever their order
// in the file. With default_imported_symver it also reserves a last slot, whose number goes back
// in *freeidx for add_default_version.
bool slurp_verdefs(kix *akix, unsigned int *freeidx, kix_boolean default_imported_symver) {
  elf_obj_tdata *t = elf_tdata(akix);
  const Elf_Internal_Shdr *hdr = &t->dynverdef_hdr;
  const unsigned char *buf = read_version_section(akix, hdr);
  if (!buf) return false;
  const std::uint64_t size = hdr->sh_size;
  if (hdr->sh_info != 0 && size < sizeof(Elf_External_Verdef)) return bad_version_data();
  const auto def_at = [akix, buf](std::uint64_t pos, Elf_Internal_Verdef *def) {
    _kix_elf_swap_verdef_in(akix, reinterpret_cast<const Elf_External_Verdef *>(buf + pos), def);
  };
  const auto aux_at = [akix, buf](std::uint64_t pos, Elf_Internal_Verdaux *aux) {
    _kix_elf_swap_verdaux_in(akix, reinterpret_cast<const Elf_External_Verdaux *>(buf + pos), aux);
  };

  // First pass: the definitions and the largest version number.
  unsigned int maxidx = 0;
  const long long count =
      chain_length(0, hdr->sh_info, sizeof(Elf_External_Verdef), size, [&](std::uint64_t pos) {
        Elf_Internal_Verdef d;
        def_at(pos, &d);
        if ((d.vd_ndx & VERSYM_VERSION) > maxidx) maxidx = d.vd_ndx & VERSYM_VERSION;
        return d.vd_next;
      });
  if (count < 0) return bad_version_data();
  if (default_imported_symver) {
    // The reserved number must be above both defined and needed ones, and both variables end equal
    // to it. Needs up to 5 with definitions up to 3 give 6; needs up to 2 with definitions up to 3
    // give 4.
    if (*freeidx > maxidx)
      maxidx = ++*freeidx;
    else
      *freeidx = ++maxidx;
  }
  // One slot for each number up to the largest, zeroed because the file may skip some.
  t->verdef = static_cast<Elf_Internal_Verdef *>(kix_zalloc2(akix, maxidx, sizeof(Elf_Internal_Verdef)));
  if (!t->verdef && maxidx != 0) return false;
  t->cverdefs = maxidx;
  const auto fail = [t] {
    t->verdef = nullptr;
    t->cverdefs = 0;
    return false;
  };

  std::uint64_t pos = 0;
  for (long long i = 0; i < count; i++) {
    // The record keeps the pointers set here; a definition without
    // auxiliary records has none.
    Elf_Internal_Verdef d{};
    def_at(pos, &d);
    const unsigned int num = d.vd_ndx & VERSYM_VERSION;
    // Version numbers start at 1; 0 would land before the array. Two definitions with the same
    // number share a slot, and the later replaces the earlier.
    if (num == 0) return fail() || bad_version_data();
    Elf_Internal_Verdef *def = &t->verdef[num - 1];
    *def = d;
    def->vd_kix = akix;
    std::uint64_t apos = pos + def->vd_aux;
    if (!record_fits(apos, sizeof(Elf_External_Verdaux), size)) return fail() || bad_version_data();
    const long long naux =
        chain_length(apos, def->vd_cnt, sizeof(Elf_External_Verdaux), size, [&aux_at](std::uint64_t p) {
          Elf_Internal_Verdaux aux;
          aux_at(p, &aux);
          return aux.vda_next;
        });
    if (naux < 0) return fail() || bad_version_data();
    // The records that were read, when a zero link ended the chain early.
    def->vd_cnt = static_cast<std::uint16_t>(naux);
    if (naux != 0) {
      def->vd_auxptr = static_cast<Elf_Internal_Verdaux *>(
          kix_zalloc2(akix, static_cast<kix_size_type>(naux), sizeof(Elf_Internal_Verdaux)));
      if (!def->vd_auxptr) return fail();
    }
    for (long long j = 0; j < naux; j++) {
      Elf_Internal_Verdaux *aux = &def->vd_auxptr[j];
      aux_at(apos, aux);
      aux->vda_nodename = kix_elf_string_from_elf_section(akix, hdr->sh_link, aux->vda_name);
      if (!aux->vda_nodename) return fail();
      aux->vda_nextptr = j + 1 < naux ? aux + 1 : nullptr;
      apos += aux->vda_next;
    }
    // The first auxiliary record names the version itself; any others name the versions it builds
    // on.
    if (naux != 0) def->vd_nodename = def->vd_auxptr[0].vda_nodename;
    // This links to the slot of the next number, not to the next definition in the file.
    def->vd_nextdef = num < maxidx ? def + 1 : nullptr;
    pos += d.vd_next;
  }
  return true;
}

// Fills the reserved slot with a version named after the library's DT_SONAME, with that same name
// as its only auxiliary record. Without a soname it fails and drops the whole definition table.
bool add_default_version(kix *akix, unsigned int freeidx) {
  elf_obj_tdata *t = elf_tdata(akix);
  const auto fail = [t] {
    t->verdef = nullptr;
    t->cverdefs = 0;
    return false;
  };
  if (freeidx == 0 || freeidx > t->cverdefs) return fail();
  Elf_Internal_Verdef *def = &t->verdef[freeidx - 1];
  def->vd_version = VER_DEF_CURRENT;
  def->vd_flags = 0;
  def->vd_ndx = static_cast<std::uint16_t>(freeidx);
  def->vd_cnt = 1;
  def->vd_kix = akix;
  def->vd_nodename = kix_elf_get_dt_soname(akix);
  if (!def->vd_nodename) return fail();
  def->vd_nextdef = nullptr;
  def->vd_auxptr = static_cast<Elf_Internal_Verdaux *>(kix_zalloc(akix, sizeof(Elf_Internal_Verdaux)));
  if (!def->vd_auxptr) return fail();
  def->vd_auxptr->vda_nodename = def->vd_nodename;
  def->vd_auxptr->vda_nextptr = nullptr;
  return true;
}

}  // namespace

kix_boolean _kix_elf_slurp_version_tables(kix *akix, kix_boolean default_imported_symver) {
  elf_obj_tdata *t = elf_tdata(akix);
  unsigned int freeidx = 0;
  // Needs come first because their largest number must be known before slurp_verdefs picks a free
  // one.
  if (t->dynverref_section != 0 && !slurp_verneeds(akix, &freeidx)) return false;
  if (t->dynverdef_section != 0) {
    if (!slurp_verdefs(akix, &freeidx, default_imported_symver)) return false;
  } else if (default_imported_symver) {
    // With no definitions the default version gets the number after the largest needed one, but at
    // least 3: no needs give 3, needs up to 5 give 6. The slots below it stay zeroed.
    freeidx = freeidx < 3 ? 3 : freeidx + 1;
    t->verdef = static_cast<Elf_Internal_Verdef *>(kix_zalloc2(akix, freeidx, sizeof(Elf_Internal_Verdef)));
    if (!t->verdef) return false;
    t->cverdefs = freeidx;
  }
  if (default_imported_symver && !add_default_version(akix, freeidx)) return false;
  return true;
}

// ===========================================================================
// Hash functions.

unsigned long kix_elf_hash(const char *namearg) {
  // Bytes are taken as unsigned, since a signed char would change the hash of names with bytes
  // above 0x7f.
  const unsigned char *name = reinterpret_cast<const unsigned char *>(namearg);
  std::uint32_t h = 0;
  while (unsigned char ch = *name++) {
    h = (h << 4) + ch;
    const std::uint32_t g = h & 0xf0000000u;
    // Folds the top four bits into bits 4 to 7 and clears them, so the next shift loses nothing:
    // 0x12345678 becomes 0x02345668. An empty name hashes to 0, and "ab" to 0x672.
    if (g != 0) h ^= (g >> 24) ^ g;
  }
  return h;
}

unsigned long kix_elf_gnu_hash(const char *namearg) {
  const unsigned char *name = reinterpret_cast<const unsigned char *>(namearg);
  // The 32-bit type matters: the hash is taken modulo 2^32, and a 64-bit unsigned long would give
  // long names other values. An empty name gives 5381, and "a" gives 5381 * 33 + 97 = 177670.
  std::uint32_t h = 5381;
  while (unsigned char ch = *name++) h = h * 33 + ch;
  return h;
}
