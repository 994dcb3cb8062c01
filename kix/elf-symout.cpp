// The symbol table of an ELF file written without a link: the output
// symbols ordered locals first, one section symbol for every section, each
// library symbol turned into an ELF symbol record, and the output index a
// symbol received, which the relocation writers ask for.
#include <memory>

#include "elf-kix.h"
#include "libkix.h"

namespace {

// The ELF record behind a library symbol, when it has one: symbols of an
// ELF descriptor are made as ELF symbols, except the synthetic ones, which
// are bare library symbols.
const elf_symbol_type *elf_record_of(const asymbol *sym) {
  const kix *owner = sym->the_kix;
  if (!owner || owner->xvec->flavour != kix_target_elf_flavour || !owner->tdata.any) return nullptr;
  if (sym->flags & KIX_SYM_SYNTHETIC) return nullptr;
  return reinterpret_cast<const elf_symbol_type *>(sym);
}

bool is_section_sym(const asymbol *sym) {
  return (sym->flags & KIX_SYM_SECTION_SYM) != 0;
}

// The section of this descriptor that a symbol's section stands for: the
// section itself, or its output section when it belongs to another file.
asection *output_section_of(kix *akix, asection *sec) {
  return sec->owner == akix ? sec : sec->output_section;
}

asymbol **section_slot(kix *akix, asection *sec) {
  output_elf_obj_tdata *o = elf_tdata(akix)->o;
  if (!sec || sec->owner != akix || sec->index < 0 || !o->section_syms ||
      static_cast<unsigned int>(sec->index) >= o->num_section_syms)
    return nullptr;
  return &o->section_syms[sec->index];
}

// Gives every section of AKIX the section symbol the output lists for it
// (the last one with value 0 wins); slots stay empty for sections that the
// output lists none for.
bool fill_section_slots(kix *akix, asymbol **syms, unsigned int symcount) {
  unsigned int slots = 0;
  for (asection *s = akix->sections; s; s = s->next)
    if (s->index >= 0 && static_cast<unsigned int>(s->index) >= slots)
      slots = static_cast<unsigned int>(s->index) + 1;
  auto *sect_syms = static_cast<asymbol **>(kix_zalloc2(akix, slots ? slots : 1, sizeof(asymbol *)));
  if (!sect_syms) return false;
  output_elf_obj_tdata *o = elf_tdata(akix)->o;
  o->section_syms = sect_syms;
  o->num_section_syms = slots;
  for (unsigned int i = 0; i < symcount; i++) {
    asymbol *sym = syms[i];
    if (!is_section_sym(sym) || sym->value != 0 || ignore_section_sym(akix, sym) ||
        kix_is_abs_section(sym->section))
      continue;
    if (asymbol **slot = section_slot(akix, output_section_of(akix, sym->section))) *slot = sym;
  }
  return true;
}

// Where each symbol of the new order goes: locals from position 0, globals
// after all locals.  A symbol's output index is its position plus one (the
// null symbol is index 0).
struct symbol_placer {
  asymbol **order;
  unsigned int num_locals;
  unsigned int locals_placed = 0;
  unsigned int globals_placed = 0;

  void place(asymbol *sym, bool global) {
    const unsigned int pos = global ? num_locals + globals_placed++ : locals_placed++;
    order[pos] = sym;
    sym->udata.i = pos + 1;
  }
};

// ---- one ELF symbol record ------------------------------------------------

// A common symbol's st_value is its alignment: the smallest power of two
// that holds its size, but never more than 16.
kix_vma common_alignment(kix_vma size) {
  if (size >= 16) return 16;
  kix_vma align = 1;
  while (align < size) align <<= 1;
  return align;
}

// The current index of the table a copied symbol's marker names; any other
// index of an absolute symbol stays absolute.
unsigned int marker_section_index(kix *akix, unsigned int marker) {
  const elf_obj_tdata *t = elf_tdata(akix);
  switch (marker) {
    case elf_marker_symtab:
      return t->symtab_section;
    case elf_marker_dynsymtab:
      return t->dynsymtab_section;
    case elf_marker_strtab:
      return t->o->strtab_section;
    case elf_marker_shstrtab:
      return t->o->shstrtab_section;
    case elf_marker_symtab_shndx:
      return t->symtab_shndx_section;
    default:
      return SHN_ABS;
  }
}

// The ELF index of a section, or of the output section of the same name
// when the section itself has none; SHN_BAD after reporting when neither.
unsigned int symbol_section_index(kix *akix, const asymbol *sym, asection *sec) {
  unsigned int shndx = _kix_elf_section_from_kix_section(akix, sec);
  if (shndx != SHN_BAD) return shndx;
  asection *same_name = kix_get_section_by_name(akix, sec->name);
  if (!same_name) {
    (*_kix_error_handler)(_("Unable to find equivalent output section for symbol '%s' from section '%s'"),
                          sym->name ? sym->name : "<Local sym>", sec->name);
    kix_set_error(kix_error_invalid_operation);
    return SHN_BAD;
  }
  shndx = _kix_elf_section_from_kix_section(akix, same_name);
  KIX_ASSERT(shndx != SHN_BAD);
  return shndx;
}

int symbol_type(kix *akix, const asymbol *sym, const elf_symbol_type *rec) {
  const flagword flags = sym->flags;
  int type = STT_NOTYPE;
  if (flags & KIX_SYM_THREAD_LOCAL)
    type = STT_TLS;
  else if (flags & KIX_SYM_INDIRECT_FUNCTION)
    type = STT_GNU_IFUNC;
  else if (flags & KIX_SYM_FUNCTION)
    type = STT_FUNC;
  else if (flags & KIX_SYM_OBJECT)
    type = STT_OBJECT;
  else if (flags & KIX_SYM_COMPLEX_RELOC)
    type = STT_RELC;
  else if (flags & KIX_SYM_SIGNED_COMPLEX_RELOC)
    type = STT_SRELC;
  if (sym->section->flags & SEC_THREAD_LOCAL) type = STT_TLS;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (rec && bed->elf_backend_get_symbol_type)
    type = bed->elf_backend_get_symbol_type(const_cast<Elf_Internal_Sym *>(&rec->internal_elf_sym), type);
  return type;
}

unsigned char symbol_info(const asymbol *sym, int type) {
  const flagword flags = sym->flags;
  if (flags & KIX_SYM_SECTION_SYM)
    return ELF_ST_INFO((flags & KIX_SYM_GLOBAL) ? STB_GLOBAL : STB_LOCAL, STT_SECTION);
  if (kix_is_com_section(sym->section)) return ELF_ST_INFO(STB_GLOBAL, type);
  if (kix_is_und_section(sym->section))
    return ELF_ST_INFO((flags & KIX_SYM_WEAK) ? STB_WEAK : STB_GLOBAL, type);
  if (flags & KIX_SYM_FILE) return ELF_ST_INFO(STB_LOCAL, STT_FILE);
  int bind = STB_LOCAL;
  if (flags & KIX_SYM_LOCAL)
    bind = STB_LOCAL;
  else if (flags & KIX_SYM_UNIQUE)
    bind = STB_GNU_UNIQUE;
  else if (flags & KIX_SYM_WEAK)
    bind = STB_WEAK;
  else if (flags & KIX_SYM_GLOBAL)
    bind = STB_GLOBAL;
  return static_cast<unsigned char>(ELF_ST_INFO(bind, type));
}

struct record_context {
  kix *akix;
  kix_strtab_hash *names;
  bool relocatable;
  bool name_local_sections;
};

// Fills the host record of one output symbol; false (the error set) when
// its name cannot be added or its section has no place in the output.
bool make_record(const record_context &ctx, const asymbol *sym, Elf_Internal_Sym *isym) {
  kix *akix = ctx.akix;
  const elf_symbol_type *rec = elf_record_of(sym);
  const flagword flags = sym->flags;

  if ((flags & KIX_SYM_SECTION_SYM) && !(flags & KIX_SYM_GLOBAL) && !ctx.name_local_sections) {
    isym->st_name = 0;
  } else {
    const kix_size_type name = _kix_stringtab_add(ctx.names, sym->name ? sym->name : "", true, false);
    if (name == static_cast<kix_size_type>(-1)) return false;
    isym->st_name = static_cast<unsigned int>(name);
  }

  asection *sec = sym->section;
  if (!(flags & KIX_SYM_SECTION_SYM) && kix_is_com_section(sec)) {
    // A common symbol's value is its size.
    isym->st_size = sym->value;
    isym->st_value = rec && rec->internal_elf_sym.st_value != 0 ? rec->internal_elf_sym.st_value
                                                                : common_alignment(sym->value);
    isym->st_shndx = _kix_elf_section_from_kix_section(akix, sec);
  } else {
    kix_vma value = sym->value;
    if (sec->output_section) {
      value += sec->output_offset;
      sec = sec->output_section;
    }
    // Only a relocatable file keeps values relative to their section.
    if (!ctx.relocatable) value += sec->vma;
    isym->st_value = value;
    isym->st_size = rec ? rec->internal_elf_sym.st_size : 0;
    if (kix_is_abs_section(sec) && rec && rec->internal_elf_sym.st_shndx != 0) {
      isym->st_shndx = marker_section_index(akix, rec->internal_elf_sym.st_shndx);
    } else {
      isym->st_shndx = symbol_section_index(akix, sym, sec);
      if (isym->st_shndx == SHN_BAD) return false;
    }
  }
  isym->st_info = symbol_info(sym, symbol_type(akix, sym, rec));
  isym->st_other = rec ? rec->internal_elf_sym.st_other : 0;
  isym->st_target_internal = rec ? rec->internal_elf_sym.st_target_internal : 0;
  return true;
}

struct stringtab_freer {
  void operator()(kix_strtab_hash *tab) const { _kix_stringtab_free(tab); }
};

}  // namespace

kix_boolean sym_is_global(kix *akix, asymbol *symbol) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (bed->elf_backend_sym_is_global) return bed->elf_backend_sym_is_global(akix, symbol);
  return (symbol->flags & (KIX_SYM_GLOBAL | KIX_SYM_WEAK | KIX_SYM_UNIQUE)) != 0 ||
         kix_is_und_section(symbol->section) || kix_is_com_section(symbol->section);
}

kix_boolean ignore_section_sym(kix *akix, asymbol *symbol) {
  if (!is_section_sym(symbol)) return false;
  const elf_symbol_type *rec = elf_record_of(symbol);
  asection *sec = symbol->section;
  if (!sec) return true;
  if (rec && rec->internal_elf_sym.st_shndx != 0 && kix_is_abs_section(sec)) return true;
  const bool in_output = sec->owner == akix || (sec->output_section && sec->output_section->owner == akix &&
                                                sec->output_offset == 0);
  return !(in_output || kix_is_abs_section(sec));
}

kix_boolean _kix_elf_map_symbols(kix *akix, unsigned int *pnum_locals) {
  if (akix->xvec->flavour != kix_target_elf_flavour || !akix->tdata.any || !elf_tdata(akix)->o) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  asymbol **syms = akix->outsymbols;
  const unsigned int symcount = syms ? akix->symcount : 0;
  // Every symbol needs a section to be placed by.
  for (unsigned int i = 0; i < symcount; i++)
    if (!syms[i] || !syms[i]->section) {
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
  if (!fill_section_slots(akix, syms, symcount)) return false;
  asymbol **sect_syms = elf_tdata(akix)->o->section_syms;

  unsigned int num_locals = 0;
  unsigned int num_globals = 0;
  for (unsigned int i = 0; i < symcount; i++) {
    if (sym_is_global(akix, syms[i]))
      num_globals++;
    else if (!ignore_section_sym(akix, syms[i]))
      num_locals++;
  }
  for (asection *s = akix->sections; s; s = s->next) {
    if (sect_syms[s->index] || !s->symbol) continue;
    if (sym_is_global(akix, s->symbol))
      num_globals++;
    else
      num_locals++;
  }

  const unsigned int total = num_locals + num_globals;
  auto *order = static_cast<asymbol **>(kix_alloc2(akix, total + 1ul, sizeof(asymbol *)));
  if (!order) return false;
  symbol_placer placer{.order = order, .num_locals = num_locals};
  for (unsigned int i = 0; i < symcount; i++) {
    asymbol *sym = syms[i];
    if (sym_is_global(akix, sym))
      placer.place(sym, true);
    else if (!ignore_section_sym(akix, sym))
      placer.place(sym, false);
  }
  // Sections the output listed no section symbol for get their own.
  for (asection *s = akix->sections; s; s = s->next) {
    if (sect_syms[s->index] || !s->symbol) continue;
    sect_syms[s->index] = s->symbol;
    placer.place(s->symbol, sym_is_global(akix, s->symbol));
  }
  KIX_ASSERT(placer.locals_placed == num_locals && placer.globals_placed == num_globals);
  order[total] = nullptr;
  if (!kix_set_symtab(akix, order, total)) return false;
  *pnum_locals = num_locals;
  return true;
}

kix_boolean _kix_elf_build_symtab(kix *akix, kix_strtab_hash **strtab_out, kix_boolean relocatable) {
  *strtab_out = nullptr;
  unsigned int num_locals;
  if (!_kix_elf_map_symbols(akix, &num_locals)) return false;
  std::unique_ptr<kix_strtab_hash, stringtab_freer> names(_kix_elf_stringtab_init());
  if (!names) return false;

  const elf_backend_data *bed = get_elf_backend_data(akix);
  elf_obj_tdata *t = elf_tdata(akix);
  const unsigned int symcount = akix->symcount;
  const kix_size_type entsize = bed->s->sizeof_sym;
  const kix_size_type records = symcount + kix_size_type{1};

  Elf_Internal_Shdr *symtab_hdr = &t->symtab_hdr;
  symtab_hdr->sh_type = SHT_SYMTAB;
  symtab_hdr->sh_entsize = entsize;
  symtab_hdr->sh_size = records * entsize;
  symtab_hdr->sh_info = num_locals + 1;
  symtab_hdr->sh_addralign = kix_vma{1} << bed->s->log_file_align;
  t->strtab_hdr.sh_type = SHT_STRTAB;
  auto *outbound = static_cast<kix_byte *>(kix_alloc2(akix, records, entsize));
  if (!outbound) return false;
  symtab_hdr->contents = outbound;

  // Section numbering named an extended-index table when the section
  // indices no longer fit the records' 16-bit field.
  Elf_External_Sym_Shndx *outshndx = nullptr;
  Elf_Internal_Shdr *shndx_hdr = &t->symtab_shndx_hdr;
  if (shndx_hdr->sh_name != 0) {
    outshndx =
        static_cast<Elf_External_Sym_Shndx *>(kix_zalloc2(akix, records, sizeof(Elf_External_Sym_Shndx)));
    if (!outshndx) return false;
    shndx_hdr->contents = reinterpret_cast<kix_byte *>(outshndx);
    shndx_hdr->sh_type = SHT_SYMTAB_SHNDX;
    shndx_hdr->sh_size = records * sizeof(Elf_External_Sym_Shndx);
    shndx_hdr->sh_addralign = sizeof(Elf_External_Sym_Shndx);
    shndx_hdr->sh_entsize = sizeof(Elf_External_Sym_Shndx);
  }

  const Elf_Internal_Sym null_sym{};
  bed->s->swap_symbol_out(akix, &null_sym, outbound, outshndx);

  const record_context ctx{
      .akix = akix,
      .names = names.get(),
      .relocatable = relocatable != 0,
      .name_local_sections =
          bed->elf_backend_name_local_section_symbols && bed->elf_backend_name_local_section_symbols(akix),
  };
  for (unsigned int i = 0; i < symcount; i++) {
    Elf_Internal_Sym isym{};
    if (!make_record(ctx, akix->outsymbols[i], &isym)) return false;
    bed->s->swap_symbol_out(akix, &isym, outbound + (i + 1) * entsize, outshndx ? outshndx + i + 1 : nullptr);
  }

  Elf_Internal_Shdr *strtab_hdr = &t->strtab_hdr;
  strtab_hdr->sh_size = _kix_stringtab_size(names.get());
  strtab_hdr->sh_type = SHT_STRTAB;
  strtab_hdr->sh_flags = 0;
  strtab_hdr->sh_addr = 0;
  strtab_hdr->sh_entsize = 0;
  strtab_hdr->sh_link = 0;
  strtab_hdr->sh_info = 0;
  strtab_hdr->sh_addralign = 1;
  *strtab_out = names.release();
  return true;
}

int _kix_elf_symbol_from_kix_symbol(kix *akix, asymbol **asym_ptr_ptr) {
  asymbol *sym = *asym_ptr_ptr;
  kix_vma idx = sym->udata.i;
  // A section symbol that was not written itself stands for the one the
  // output lists for its section.
  if (idx == 0 && is_section_sym(sym) && sym->section && elf_tdata(akix)->o) {
    asymbol **slot = section_slot(akix, output_section_of(akix, sym->section));
    if (slot && *slot) idx = (*slot)->udata.i;
  }
  // An index beyond the table cannot be this output's.
  if (idx == 0 || idx > akix->symcount) {
    (*_kix_error_handler)(_("%B: symbol `%s' required but not present"), akix, sym->name ? sym->name : "");
    kix_set_error(kix_error_no_symbols);
    return -1;
  }
  return static_cast<int>(idx);
}
