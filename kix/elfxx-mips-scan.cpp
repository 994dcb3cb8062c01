// What the MIPS back end learns from each input before layout: the MIPS
// special section indices of its symbols, the MIPS dynamic sections, and
// the scan of its relocations, which records the GOT entries, stubs, PLT
// and dynamic-relocation needs of the link and refuses what cannot be
// linked.
#include <cstring>

#include "elfxx-mips-link.h"
#include "elfxx-mips-rtypes.h"
#include "kixlink.h"

using namespace mips_rtypes;

namespace {

constexpr kix_vma df_textrel = 4;        // DF_TEXTREL in the link flags
constexpr kix_vma df_static_tls = 0x10;  // DF_STATIC_TLS
// A section counts as read-only here when all three bits are set, so read-only data that is never
// loaded, such as debugging information, does not lead to a text relocation flag.
constexpr flagword readonly_alloc = SEC_ALLOC | SEC_LOAD | SEC_READONLY;
constexpr flagword created_flags =
    SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;

bool readonly_section_p(const asection *sec) {
  return (sec->flags & readonly_alloc) == readonly_alloc;
}

// The n32 ABI uses 32-bit ELF files, so the class test finds n64 alone and the header flag has to
// identify n32.
bool newabi_p(kix *akix) {
  return mips_elf_64bit_p(akix) || (elf_elfheader(akix)->e_flags & EF_MIPS_ABI2) != 0;
}
bool pic_object_p(kix *akix) {
  return (elf_elfheader(akix)->e_flags & 0x2) != 0;
}
bool irix_compat_p(kix *akix) {
  return mips_elf_irix_compat(akix) != ict_none;
}
bool st_mips16_p(unsigned int other) {
  return (other & 0xf0) == STO_MIPS16;
}
bool st_compressed_p(unsigned int other) {
  return st_mips16_p(other) || (other & STO_MIPS_ISA) == STO_MICROMIPS;
}

// The two ELF classes pack r_info differently. For example, 0x1205 is symbol 0x12 with type 5 in
// the 32-bit form, but symbol 0 with type 0x1205 in the 64-bit form. The type and the symbol must
// therefore be split by the same class test.
unsigned int r_type_of(kix *akix, kix_vma info) {
  return static_cast<unsigned int>(mips_elf_64bit_p(akix) ? elf64_r_type(info) : elf32_r_type(info));
}
unsigned long r_sym_of(kix *akix, kix_vma info) {
  return static_cast<unsigned long>(mips_elf_64bit_p(akix) ? elf64_r_sym(info) : elf32_r_sym(info));
}

// A zero entry size gives a count of 0 instead of a division by zero. A 160-byte table with
// 16-byte entries gives 10, so indices 0 to 9 are valid.
kix_size_type symbol_count(const Elf_Internal_Shdr *symtab_hdr) {
  return symtab_hdr->sh_entsize ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
}

// References from these sections do not show that ordinary 32-bit code uses a MIPS16 function, so
// they must not cause a stub to be kept. The stub names are matched as prefixes, since more text
// follows them, while .pdr must match in full.
bool section_allows_mips16_refs_p(const asection *sec) {
  const char *n = sec->name;
  return std::strncmp(n, ".mips16.fn.", 11) == 0 || std::strncmp(n, ".mips16.call.", 13) == 0 ||
         std::strncmp(n, ".mips16.call.fp.", 16) == 0 || std::strcmp(n, ".pdr") == 0;
}

bool fn_stub_p(const char *name) {
  return std::strncmp(name, ".mips16.fn.", 11) == 0;
}
bool call_stub_p(const char *name) {
  return std::strncmp(name, ".mips16.call.", 13) == 0;
}
// Such a name also passes call_stub_p, so code that tells the two kinds apart has to test this one
// first.
bool call_fp_stub_p(const char *name) {
  return std::strncmp(name, ".mips16.call.fp.", 16) == 0;
}

// Enters a linker-made global in the hash table, then records it as dynamic. A null result covers
// failure of either step, so callers test just the pointer. The symbol is marked as defined by a
// regular object even when SEC is the undefined section.
elf_link_hash_entry *add_global(kix_link_info *info, kix *akix, const char *name, asection *sec,
                                kix_vma value, unsigned int type) {
  kix_link_hash_entry *bh = nullptr;
  if (!_kix_generic_link_add_one_symbol(info, akix, name, KIX_SYM_GLOBAL, sec, value, nullptr, false,
                                        get_elf_backend_data(akix)->collect, &bh))
    return nullptr;
  auto *h = reinterpret_cast<elf_link_hash_entry *>(bh);
  h->non_elf = 0;
  h->def_regular = 1;
  h->type = type;
  return kix_elf_link_record_dynamic_symbol(info, h) ? h : nullptr;
}

// The zeroed placeholder section (and its section symbol) that stands for
// SHN_MIPS_TEXT or SHN_MIPS_DATA in a shared object.
asection *placeholder_section(kix *akix, const char *name, asection **secp, asymbol **symp) {
  // The pair is made once per input and kept in its private data, so later symbols with the same
  // special index share one section.
  if (*secp) return *secp;
  auto *sec = static_cast<asection *>(kix_zalloc(akix, sizeof(asection)));
  auto *sym = static_cast<asymbol *>(kix_zalloc(akix, sizeof(asymbol)));
  // The caller's slots are filled in after both allocations succeed. Otherwise a later call would
  // return a section that has no symbol.
  if (!sec || !sym) return nullptr;
  *secp = sec;
  *symp = sym;
  sec->symbol = sym;
  // This points at the slot in the input's private data, not at a local variable, so it stays
  // valid as long as that data does.
  sec->symbol_ptr_ptr = symp;
  sec->name = name;
  sec->flags = SEC_NO_FLAGS;
  sec->output_section = nullptr;
  sec->owner = akix;
  sym->name = name;
  sym->flags = KIX_SYM_SECTION_SYM | KIX_SYM_DYNAMIC;
  sym->section = sec;
  return sec;
}

}  // namespace

// ===========================================================================
// Symbol hooks.

kix_boolean _kix_mips_elf_add_symbol_hook(kix *input, kix_link_info *info, Elf_Internal_Sym *sym,
                                          const char **namep, flagword *, asection **secp, kix_vma *valp) {
  // Clearing the name while returning true reports no error: the symbol is passed over and the
  // rest of the hook is skipped.
  if (irix_compat_p(input) && (input->flags & DYNAMIC) != 0 &&
      std::strcmp(*namep, "_rld_new_interface") == 0) {
    *namep = nullptr;
    return true;
  }
  // Only a shared object may define _gp_disp, which each function's GP
  // set-up sequence resolves for itself.
  if (!newabi_p(input) && sym->st_shndx == SHN_ABS && std::strcmp(*namep, "_gp_disp") == 0) {
    *namep = nullptr;
    return true;
  }

  mips_elf_obj_tdata *td = mips_elf_tdata(input);
  // The redirection below changes this copy and leaves the symbol's own index alone. With a GP
  // size of 8, a 4-byte common goes to .scommon and a 16-byte one takes the default case.
  // Thread-local commons are left out because they are not reached through GP.
  unsigned int shndx = sym->st_shndx;
  // Small commons go to the small-data area.
  if (shndx == SHN_COMMON && sym->st_size <= kix_get_gp_size(input) && ELF_ST_TYPE(sym->st_info) != STT_TLS &&
      mips_elf_irix_compat(input) != ict_irix6)
    shndx = SHN_MIPS_SCOMMON;
  switch (shndx) {
    // For a common symbol ELF keeps the alignment in st_value, so the size has to be passed on as
    // the value explicitly.
    case SHN_MIPS_SCOMMON:
      *secp = kix_make_section_old_way(input, ".scommon");
      if (!*secp) return false;
      (*secp)->flags |= SEC_IS_COMMON;
      *valp = sym->st_size;
      break;
    case SHN_MIPS_TEXT:
      *secp = placeholder_section(input, ".text", &td->elf_text_section, &td->elf_text_symbol);
      if (!*secp) return false;
      break;
    case SHN_MIPS_ACOMMON:
    case SHN_MIPS_DATA:
      *secp = placeholder_section(input, ".data", &td->elf_data_section, &td->elf_data_symbol);
      if (!*secp) return false;
      break;
    // A small undefined symbol is handled as a plain undefined one; where it will end up is not
    // known yet.
    case SHN_MIPS_SUNDEFINED:
      *secp = kix_und_section_ptr;
      break;
    default:
      break;
  }

  // This runs after the switch so that the symbol is added with its final section and value.
  // Setting use_rld_obj_head tells _kix_mips_elf_create_dynamic_sections to make neither .rld_map
  // nor its symbol, because this object already provides the loader's record.
  if (irix_compat_p(input) && !info->shared && info->output_kix && info->output_kix->xvec == input->xvec &&
      std::strcmp(*namep, "__rld_obj_head") == 0) {
    mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
    elf_link_hash_entry *h = add_global(info, input, *namep, *secp, *valp, STT_OBJECT);
    if (!h || !htab) return false;
    htab->use_rld_obj_head = true;
    htab->rld_symbol = h;
  }

  // A compressed function's address is odd, so that a word holding it
  // names the mode.
  if (st_compressed_p(sym->st_other)) ++*valp;
  return true;
}

// Undoes on output what _kix_mips_elf_add_symbol_hook did on input: small commons get their
// special index back and the mode bit leaves the value. A value of 0x400101 is written as
// 0x400100, and st_other still tells the mode.
int _kix_mips_elf_link_output_symbol_hook(kix_link_info *, const char *, Elf_Internal_Sym *sym,
                                          asection *input_sec, elf_link_hash_entry *) {
  if (sym->st_shndx == SHN_COMMON && input_sec && std::strcmp(input_sec->name, ".scommon") == 0)
    sym->st_shndx = SHN_MIPS_SCOMMON;
  if (st_compressed_p(sym->st_other)) sym->st_value &= ~static_cast<kix_vma>(1);
  return 1;
}

// ===========================================================================
// Dynamic sections.

namespace {

// The closing null ends the loop in irix5_dynamic_extras, so new names go before it.
const char *const mips_elf_dynsym_rtproc_names[] = {"_procedure_table", "_procedure_string_table",
                                                    "_procedure_table_size", nullptr};

bool align_if_present(kix *dynobj, const char *name, unsigned int power) {
  asection *s = kix_get_linker_section(dynobj, name);
  if (s) s->alignment_power = power;
  return true;
}

// Adds the runtime procedure table symbols, the compact relocation section and the alignments that
// IRIX 5 output uses. Sections that do not exist are skipped without an error, but a symbol or
// section that cannot be made fails the link.
bool irix5_dynamic_extras(kix *dynobj, kix_link_info *info, unsigned int align) {
  for (const char *const *namep = mips_elf_dynsym_rtproc_names; *namep; namep++)
    if (!add_global(info, dynobj, *namep, kix_und_section_ptr, 0, STT_SECTION)) return false;
  if (!kix_get_linker_section(dynobj, ".compact_rel")) {
    asection *s = kix_make_section_anyway_with_flags(
        dynobj, ".compact_rel", SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED | SEC_READONLY);
    if (!s) return false;
    s->alignment_power = align;
    // record_needs adds 12 bytes to compact_rel_size for each relocation that gets a record,
    // separately from this starting size.
    s->size = 24;  // the header; the records are counted during the scan
  }
  for (const char *name : {".hash", ".dynsym", ".dynstr", ".dynamic"}) align_if_present(dynobj, name, align);
  // Looked up by plain name because .reginfo can be a section of the input file itself and not one
  // the linker created.
  asection *reginfo = kix_get_section_by_name(dynobj, ".reginfo");
  if (reginfo) reginfo->alignment_power = align;
  return true;
}

}  // namespace

// Builds the MIPS sections first, then calls the generic ELF code, and finally stores the section
// pointers that later passes use. The first failure returns at once and leaves the sections made
// so far in DYNOBJ.
kix_boolean _kix_mips_elf_create_dynamic_sections(kix *dynobj, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (!htab) {
    kix_assert("elfxx-mips", __LINE__);
    return false;
  }
  // This is a power of two: 2 means 4-byte alignment and 3 means 8-byte alignment.
  const unsigned int align = get_elf_backend_data(dynobj)->s->log_file_align;
  const flagword flags = created_flags | SEC_READONLY;

  // The ABI wants a read-only .dynamic; VxWorks writes to it.
  if (!htab->is_vxworks) {
    asection *s = kix_get_linker_section(dynobj, ".dynamic");
    if (s && !kix_set_section_flags(dynobj, s, flags)) return false;
  }
  // classify makes the same call for each GOT relocation, so the section may already exist by now,
  // and the call has to accept being repeated.
  if (!mips_elf_create_got_section(dynobj, info)) return false;
  if (!mips_elf_rel_dyn_section(info, true)) return false;

  // Holds the lazy-binding stubs through which calls to functions in other modules can be resolved
  // on first use.
  asection *stubs = kix_make_section_anyway_with_flags(dynobj, ".MIPS.stubs", flags | SEC_CODE);
  if (!stubs) return false;
  stubs->alignment_power = align;
  htab->sstubs = stubs;

  // Made for executables alone, and without SEC_READONLY, because the loader stores a pointer
  // there at run time.
  if (!htab->use_rld_obj_head && !info->shared && !kix_get_linker_section(dynobj, ".rld_map")) {
    asection *s = kix_make_section_anyway_with_flags(dynobj, ".rld_map", created_flags);
    if (!s) return false;
    s->alignment_power = align;
  }

  if (mips_elf_irix_compat(dynobj) == ict_irix5 && !irix5_dynamic_extras(dynobj, info, align)) return false;

  if (!info->shared) {
    const bool irix = irix_compat_p(dynobj);
    if (!add_global(info, dynobj, irix ? "_DYNAMIC_LINK" : "_DYNAMIC_LINKING", kix_abs_section_ptr, 0,
                    STT_SECTION))
      return false;
    if (!htab->use_rld_obj_head) {
      // A word the loader fills with the address of its debugging record.
      asection *s = kix_get_linker_section(dynobj, ".rld_map");
      if (!s) kix_assert("elfxx-mips", __LINE__);
      elf_link_hash_entry *h = add_global(info, dynobj, irix ? "__rld_map" : "__RLD_MAP", s, 0, STT_OBJECT);
      if (!h) return false;
      htab->rld_symbol = h;
    }
  }

  // The lookups below depend on this call, which is expected to create .plt, .dynbss and their
  // relocation sections. Moved above it, they could leave null pointers in the hash table.
  if (!_kix_elf_create_dynamic_sections(dynobj, info)) return false;
  htab->splt = kix_get_linker_section(dynobj, ".plt");
  htab->sdynbss = kix_get_linker_section(dynobj, ".dynbss");
  // VxWorks uses relocations with explicit addends, hence the .rela names; the other targets keep
  // addends in the section contents and use .rel.
  if (htab->is_vxworks) {
    htab->srelbss = kix_get_linker_section(dynobj, ".rela.bss");
    htab->srelplt = kix_get_linker_section(dynobj, ".rela.plt");
  } else {
    htab->srelplt = kix_get_linker_section(dynobj, ".rel.plt");
  }
  // A section missing here means that the generic code and this back end disagree, not that an
  // input is bad, so the link aborts. The .rela.bss section is demanded just for VxWorks
  // executables, the case that needs it for copy relocations.
  if (!htab->sdynbss || (htab->is_vxworks && !htab->srelbss && !info->shared) || !htab->srelplt ||
      !htab->splt)
    _kix_abort(__FILE__, __LINE__, "_kix_mips_elf_create_dynamic_sections");
  if (htab->is_vxworks && !elf_vxworks_create_dynamic_sections(dynobj, info, &htab->srelplt2)) return false;
  return true;
}

// ===========================================================================
// The relocation scan.

kix_boolean mips_elf_relocation_needs_la25_stub(kix *input, int r_type, kix_boolean target_is_16_bit_code_p) {
  // PIC code sets up $25 itself before any branch or jump.
  if (pic_object_p(input)) return false;
  // A PIC function expects its own address in $25 on entry. A direct jump or branch from non-PIC
  // code does not load it, so a small stub has to do so on the way.
  switch (r_type) {
    case R_MIPS_26:
    case R_MIPS_PC16:
    case R_MICROMIPS_26_S1:
    case R_MICROMIPS_PC7_S1:
    case R_MICROMIPS_PC10_S1:
    case R_MICROMIPS_PC16_S1:
    case R_MICROMIPS_PC23_S2:
      return true;
    // A MIPS16 jump to MIPS16 code needs no such stub. One that switches to standard code can
    // reach a function that relies on $25.
    case R_MIPS16_26:
      return !target_is_16_bit_code_p;
    default:
      return false;
  }
}

namespace {

// The scan of one section's relocations: the input, its symbols and what
// the scan has made so far.
struct reloc_scan {
  kix *input;
  kix_link_info *info;
  asection *sec;
  const Elf_Internal_Rela *relocs;
  // One past the last internal relocation. One external entry may expand to several internal ones,
  // so this is not simply relocs plus reloc_count.
  const Elf_Internal_Rela *relend;
  mips_elf_link_hash_table *htab;
  const elf_backend_data *bed;
  Elf_Internal_Shdr *symtab_hdr;
  // Index of the first global symbol. It is 0 when the symbol table mixes locals and globals, so
  // that every index is then looked up in the hash array.
  unsigned long extsymoff;
  kix_size_type nsyms;
  kix_byte *contents = nullptr;  // read on the first REL page reference
  // True just when rel_page_addend allocated the buffer. Contents already cached in the section
  // header belong to the section and must not be freed here.
  bool contents_owned = false;

  // Frees the buffer on every way out of the scan, including the early error returns.
  ~reloc_scan() {
    if (contents_owned) std::free(contents);
  }
};

// Returns false every time, so a caller can report the error and fail in a single return
// statement.
kix_boolean malformed(const reloc_scan &s) {
  (*_kix_error_handler)(_("%B: Malformed reloc detected for section %s"), s.input, s.sec->name);
  kix_set_error(kix_error_bad_value);
  return false;
}

// Null means a local symbol, or an empty slot in a mixed table. With extsymoff 5, index 7 reads
// slot 2. The upper bound is not tested here, so callers compare the index with nsyms first.
// Indirect entries are followed to the real symbol.
mips_elf_link_hash_entry *hash_entry(const reloc_scan &s, unsigned long r_symndx) {
  elf_link_hash_entry **hashes = elf_sym_hashes(s.input);
  if (!hashes || r_symndx < s.extsymoff) return nullptr;
  elf_link_hash_entry *h = hashes[r_symndx - s.extsymoff];
  return h ? reinterpret_cast<mips_elf_link_hash_entry *>(elf_follow_link(h)) : nullptr;
}

// Whether some section of the input other than the stubs refers to local
// symbol R_SYMNDX with a relocation other than a MIPS16 call (for call
// stubs: other than R_MIPS16_26).
bool local_stub_needed(reloc_scan &s, unsigned long r_symndx, bool call_stub, bool *failed) {
  for (asection *o = s.input->sections; o; o = o->next) {
    // The stub sections themselves are passed over: a stub refers to its own function, so counting
    // that reference would keep every stub.
    if ((o->flags & SEC_RELOC) == 0 || o->reloc_count == 0 || section_allows_mips16_refs_p(o)) continue;
    Elf_Internal_Rela *rels = _kix_elf_link_read_relocs(s.input, o, nullptr, nullptr, s.info->keep_memory);
    // A false result alone would read as "not needed", so a read failure is passed back through
    // FAILED, and the caller checks it before dropping the stub.
    if (!rels) {
      *failed = true;
      return false;
    }
    const Elf_Internal_Rela *end = rels + o->reloc_count * s.bed->s->int_rels_per_ext_rel;
    bool found = false;
    for (const Elf_Internal_Rela *r = rels; r < end && !found; r++) {
      const unsigned int t = r_type_of(s.input, r->r_info);
      found = r_sym_of(s.input, r->r_info) == r_symndx && (call_stub ? t != R_MIPS16_26 : !mips16_call_p(t));
    }
    // The relocations may be cached on the section, which then owns them; just a private copy is
    // freed.
    if (elf_section_data(o)->relocs != rels) std::free(rels);
    if (found) return true;
  }
  return false;
}

// What the stub handling leaves for the scan.
enum class stub_result { scan, done, failed };

// Lets scan_stub_section report damage and fail in one statement, as malformed does for the
// boolean functions.
stub_result malformed_stub(const reloc_scan &s) {
  malformed(s);
  return stub_result::failed;
}

// Keeps or drops a MIPS16 stub section; a kept one is scanned like any
// other section.
stub_result scan_stub_section(reloc_scan &s) {
  const char *name = s.sec->name;
  const bool fn = fn_stub_p(name);
  if (!fn && !call_stub_p(name)) return stub_result::scan;
  // The target comes from the stub's own relocations and not from the text after the section name
  // prefix. Index 0 means that none was found.
  const unsigned long r_symndx = mips16_stub_symndx(s.bed, s.sec, s.relocs, s.relend);
  if (r_symndx == 0) {
    (*_kix_error_handler)(_("%B: Warning: cannot determine the target function for stub section `%s'"),
                          s.input, name);
    kix_set_error(kix_error_bad_value);
    return stub_result::failed;
  }
  // This has to come before hash_entry, which indexes the hash array without an upper bound.
  if (r_symndx >= s.nsyms) return malformed_stub(s);

  mips_elf_link_hash_entry *h = hash_entry(s, r_symndx);
  if (!h) {
    // A global index without an entry only comes with a damaged input.
    if (r_symndx >= s.extsymoff && !elf_tdata(s.input)->bad_symtab) return malformed_stub(s);
    bool failed = false;
    if (!local_stub_needed(s, r_symndx, !fn, &failed)) {
      if (failed) return stub_result::failed;
      // Only MIPS16 calls reach the function: no stub needed.
      s.sec->flags |= SEC_EXCLUDE;
      return stub_result::done;
    }
    mips_elf_obj_tdata *td = mips_elf_tdata(s.input);
    asection ***array = fn ? &td->local_stubs : &td->local_call_stubs;
    // Normally sh_info counts the local symbols. In a mixed table a local may have any index, so
    // the array then covers all symbols. With a count of 12 the valid slots are 0 to 11.
    const kix_size_type count = elf_tdata(s.input)->bad_symtab ? s.nsyms : s.symtab_hdr->sh_info;
    if (r_symndx >= count) return malformed_stub(s);
    // Allocated when the first local stub is kept, from the input's own memory, and zeroed so that
    // a null slot means no stub.
    if (!*array) {
      *array = static_cast<asection **>(kix_zalloc2(s.input, count, sizeof(asection *)));
      if (!*array) return stub_result::failed;
    }
    // Marks the section to survive garbage collection, since calls name the function and not its
    // stub.
    s.sec->flags |= SEC_KEEP;
    (*array)[r_symndx] = s.sec;
    return stub_result::scan;
  }

  // The floating-point test comes before the general one because a .mips16.call.fp. name matches
  // both prefixes.
  asection **loc = fn ? &h->fn_stub : call_fp_stub_p(name) ? &h->call_fp_stub : &h->call_stub;
  // One stub of each kind serves a function.
  if (*loc) {
    // The duplicate leaves the output, and returning done keeps its relocations from adding GOT or
    // dynamic needs.
    s.sec->flags |= SEC_EXCLUDE;
    return stub_result::done;
  }
  s.sec->flags |= SEC_KEEP;
  *loc = s.sec;
  return stub_result::scan;
}

// The REL addend of a page reference, read from the section contents.
bool rel_page_addend(reloc_scan &s, const Elf_Internal_Rela *rel, unsigned int r_type, kix_vma *addend) {
  if (!s.contents) {
    s.contents = elf_section_data(s.sec)->this_hdr.contents;
    if (!s.contents) {
      if (!kix_malloc_and_get_section(s.input, s.sec, &s.contents)) return false;
      s.contents_owned = true;
    }
  }
  reloc_howto_type *howto = s.bed->elf_backend_mips_rtype_to_howto(r_type, false);
  // When rawsize is set, the section size has changed since it was read, and rawsize is the length
  // that matches the bytes in the buffer.
  const kix_size_type size = s.sec->rawsize ? s.sec->rawsize : s.sec->size;
  // Written as a subtraction so that a huge offset cannot wrap round. With a size of 8, offset 4
  // passes because 4 bytes remain, while offset 5 leaves 3 and is refused.
  auto inside = [size](kix_vma offset) { return offset <= size && size - offset >= 4; };
  if (!inside(rel->r_offset)) return malformed(s);
  if (got16_p(r_type)) {
    // The partner LO16 is read too; a damaged one is refused first.
    for (const Elf_Internal_Rela *lo = rel + 1; lo < s.relend; lo++)
      if (lo16_p(r_type_of(s.input, lo->r_info)) && !inside(lo->r_offset)) return malformed(s);
  }
  *addend = mips_elf_read_rel_addend(s.input, rel, howto, s.contents);
  // A GOT16 field carries just the high half, so the low half comes from a later LO16. The other
  // types store a scaled value: a field of 3 with a right shift of 16 becomes 0x30000.
  if (got16_p(r_type))
    mips_elf_add_lo16_rel_addend(s.input, rel, s.relend, s.contents, addend);
  else
    *addend <<= howto->rightshift;
  return true;
}

// Tells whether REL is among the relocations read from the section's REL table, which come first
// in the array. A 64-byte table of 16-byte entries with three internal relocations each covers
// indices 0 to 11; later ones carry their addend in r_addend.
bool rel_part_p(const reloc_scan &s, const Elf_Internal_Rela *rel) {
  const Elf_Internal_Shdr *hdr = elf_section_data(s.sec)->rel.hdr;
  if (!hdr || hdr->sh_entsize == 0) return false;
  return static_cast<kix_size_type>(rel - s.relocs) <
         hdr->sh_size / hdr->sh_entsize * s.bed->s->int_rels_per_ext_rel;
}

// The first input that needs linker-made sections becomes their home. Later calls leave that
// choice alone, so all of them end up in one place.
bool ensure_dynobj(reloc_scan &s) {
  if (!elf_hash_table(s.info)->dynobj) elf_hash_table(s.info)->dynobj = s.input;
  return true;
}

// First classification: what the relocation kind needs before the
// symbol's GOT needs are recorded.
kix_boolean classify(reloc_scan &s, const Elf_Internal_Rela *rel, unsigned int r_type,
                     mips_elf_link_hash_entry *h, bool *can_make_dynamic_p) {
  // GOT users return from this block, so they mark the symbol neither as having static relocations
  // nor as needing one fixed address.
  if (got_p(r_type)) {
    ensure_dynobj(s);
    if (!mips_elf_create_got_section(elf_hash_table(s.info)->dynobj, s.info)) return false;
    if (s.htab->is_vxworks && !s.info->shared) {
      (*_kix_error_handler)(_("%B: GOT reloc at 0x%lx not expected in executables"), s.input,
                            static_cast<unsigned long>(rel->r_offset));
      kix_set_error(kix_error_bad_value);
      return false;
    }
    return true;
  }
  // R_MIPS_JALR is just a hint that an indirect call might become a direct branch, so it places no
  // need on the symbol.
  if (jalr_p(r_type)) return true;
  bool branch_only = false;
  switch (r_type) {
    case R_MIPS_32:
    case R_MIPS_REL32:
    case R_MIPS_64: {
      // Executables that may use copy relocations and PLT entries use them
      // for a read-only place of non-PIC code instead of a dynamic
      // relocation; VxWorks executables always do.
      const bool copy_instead = !s.info->nocopyreloc && !pic_object_p(s.input) && readonly_section_p(s.sec);
      // In an executable, a word in a read-only section of a non-PIC object drops through to
      // static handling when copy relocations are allowed. The same word in writable data may
      // become dynamic. The name __gnu_local_gp is left out because its value is settled within
      // the link.
      if ((s.info->shared ||
           (h && !s.htab->is_vxworks && std::strcmp(h->root.root.root.string, "__gnu_local_gp") != 0 &&
            !copy_instead)) &&
          (s.sec->flags & SEC_ALLOC) != 0) {
        *can_make_dynamic_p = true;
        ensure_dynobj(s);
        return true;
      }
      // Debugging sections are not loaded, so a reference from one does not count as the program
      // using the address.
      if ((s.sec->flags & SEC_DEBUGGING) != 0) return true;
      break;
    }
    case R_MIPS_26:
    case R_MIPS_PC16:
    case R_MIPS16_26:
    case R_MICROMIPS_26_S1:
    case R_MICROMIPS_PC7_S1:
    case R_MICROMIPS_PC10_S1:
    case R_MICROMIPS_PC16_S1:
    case R_MICROMIPS_PC23_S2:
      // A branch goes to the function without exposing its address, so a PLT entry can serve it
      // without being the function's one address in the whole program.
      branch_only = true;
      break;
    default:
      break;
  }
  if (h && !branch_only) h->root.pointer_equality_needed = 1;
  if (h) h->has_static_relocs = 1;
  return true;
}

// Second classification: GOT entries, page references, dynamic
// relocations and the IRIX compact records.
// A symbol found to need no global entry, and the symbol of a TLS LDM
// (whose module entry serves every LDM of the input), leave H null and
// R_SYMNDX 0 for the rest of the scan.
kix_boolean record_needs(reloc_scan &s, const Elf_Internal_Rela *rel, unsigned int r_type,
                         unsigned long &r_symndx, mips_elf_link_hash_entry *&h, bool can_make_dynamic_p) {
  kix_link_info *info = s.info;
  // CALL16 has no form for local symbols, so it is an error here. A CALL_LO16 against a local is
  // accepted below because scan_one has already recorded its entry.
  if (call16_p(r_type) && !h) {
    (*_kix_error_handler)(_("%B: CALL16 reloc at 0x%lx not against global symbol"), s.input,
                          static_cast<unsigned long>(rel->r_offset));
    kix_set_error(kix_error_bad_value);
    return false;
  }
  if (call16_p(r_type) || call_hi16_p(r_type) || call_lo16_p(r_type)) {
    if (h) {
      // A call: a lazy stub may serve it later.
      if (!mips_elf_record_global_got_symbol(&h->root, s.input, info, true, static_cast<int>(r_type)))
        return false;
      h->root.needs_plt = 1;
      h->root.type = STT_FUNC;
    }
    return true;
  }
  if (got_page_p(r_type) || got16_p(r_type) || got_hi16_p(r_type) || got_lo16_p(r_type)) {
    if (!h || got_page_p(r_type)) {
      // RELA input gives the addend directly. For REL input it sits in the instruction and has to
      // be read before the page reference is recorded, since the page depends on it.
      kix_vma addend = rel->r_addend;
      if (rel_part_p(s, rel) && !rel_page_addend(s, rel, r_type, &addend)) return false;
      if (!mips_elf_record_got_page_ref(info, s.input, h ? -1 : static_cast<long>(r_symndx), h, addend))
        return false;
      // A definition that cannot be preempted is served by a page entry.
      if (h && h->root.def_regular && !(info->shared && !info->symbolic && !h->root.forced_local))
        h = nullptr;
    }
    if (h && !mips_elf_record_global_got_symbol(&h->root, s.input, info, false, static_cast<int>(r_type)))
      return false;
    return true;
  }
  // With no global symbol nothing is left to do, since scan_one recorded the local entry before
  // calling here.
  if (got_disp_p(r_type)) {
    return !h || mips_elf_record_global_got_symbol(&h->root, s.input, info, false, static_cast<int>(r_type));
  }
  if (tls_gottprel_p(r_type) || tls_ldm_p(r_type) || tls_gd_p(r_type)) {
    // Such code reads a fixed offset from the thread pointer, so the loader must place this
    // object's thread data in the static block.
    if (tls_gottprel_p(r_type) && info->shared) info->flags |= df_static_tls;
    if (tls_ldm_p(r_type)) {
      r_symndx = 0;
      h = nullptr;
    }
    if (h) return mips_elf_record_global_got_symbol(&h->root, s.input, info, false, static_cast<int>(r_type));
    return mips_elf_record_local_got_symbol(s.input, static_cast<long>(r_symndx), rel->r_addend, info,
                                            static_cast<int>(r_type));
  }
  switch (r_type) {
    case R_MIPS_32:
    case R_MIPS_REL32:
    case R_MIPS_64:
      if (can_make_dynamic_p) {
        if (!mips_elf_rel_dyn_section(info, true)) return false;
        // Against a local symbol the relocation is certain, so its space is reserved now. Against
        // a global one it is just counted on the symbol, because later input may still settle
        // whether it must be dynamic.
        if (info->shared && !h) {
          mips_elf_allocate_dynamic_relocations(elf_hash_table(info)->dynobj, info, 1);
          if (readonly_section_p(s.sec)) info->flags |= df_textrel;
        } else if (h) {
          ++h->possibly_dynamic_relocs;
          if (readonly_section_p(s.sec)) h->readonly_reloc = 1;
        }
      }
      if (irix_compat_p(s.input)) s.htab->compact_rel_size += 12;
      return true;
    case R_MIPS_26:
    case R_MIPS_GPREL16:
    case R_MIPS_LITERAL:
    case R_MIPS_GPREL32:
    case R_MICROMIPS_26_S1:
    case R_MICROMIPS_GPREL16:
    case R_MICROMIPS_LITERAL:
    case R_MICROMIPS_GPREL7_S2:
      if (irix_compat_p(s.input)) s.htab->compact_rel_size += 12;
      return true;
    // The two vtable types change no bytes. They tell garbage collection which virtual functions
    // are in use.
    case R_MIPS_GNU_VTINHERIT:
      return kix_elf_gc_record_vtinherit(s.input, s.sec, h ? &h->root : nullptr, rel->r_offset);
    case R_MIPS_GNU_VTENTRY:
      if (!h) {
        kix_assert("elfxx-mips", __LINE__);
        return true;
      }
      return kix_elf_gc_record_vtentry(s.input, s.sec, &h->root, rel->r_offset);
    default:
      return true;
  }
}

// Position-dependent code that a shared object cannot hold.
kix_boolean refuse_in_shared(reloc_scan &s, unsigned int r_type, unsigned long r_symndx,
                             mips_elf_link_hash_entry *h) {
  // Runs last for each relocation and concerns shared output alone. High halves and 26-bit jumps
  // go on to the error unless exempted below, and other types are accepted.
  if (!s.info->shared) return true;
  if (high_part_p(r_type)) {
    if (r_symndx == 0) return true;  // part of a compound relocation
    // In the o32 ABI this name stands for the distance from the code to GP, which stays the same
    // wherever the object is loaded.
    if (h && !newabi_p(s.input) && std::strcmp(h->root.root.root.string, "_gp_disp") == 0) return true;
    if (is_gott_symbol(s.info, h ? &h->root : nullptr)) return true;
  } else if (!jal_p(r_type)) {
    return true;
  }
  // Looked up just to name the relocation in the message, so a missing name becomes an empty
  // string.
  reloc_howto_type *howto = s.bed->elf_backend_mips_rtype_to_howto(r_type, false);
  (*_kix_error_handler)(
      _("%B: relocation %s against `%s' can not be used when making a shared object; recompile with -fPIC"),
      s.input, howto && howto->name ? howto->name : "", h ? h->root.root.root.string : "a local symbol");
  kix_set_error(kix_error_bad_value);
  return false;
}

// Takes one relocation through classification, recording and the shared-object check, in that
// order. Local entries and symbol flags are set in between, and a false result from any step ends
// the scan of the section.
kix_boolean scan_one(reloc_scan &s, const Elf_Internal_Rela *rel) {
  kix_link_info *info = s.info;
  unsigned long r_symndx = r_sym_of(s.input, rel->r_info);
  const unsigned int r_type = r_type_of(s.input, rel->r_info);
  mips_elf_link_hash_entry *h = nullptr;
  if (r_symndx >= s.extsymoff) {
    // Damaged input is refused here, before the index reaches the hash array.
    if (r_symndx >= s.nsyms) return malformed(s);
    h = hash_entry(s, r_symndx);
  }

  bool can_make_dynamic_p = false;
  if (!classify(s, rel, r_type, h, &can_make_dynamic_p)) return false;

  // Local symbols have no hash entry to hold their GOT needs, so an entry keyed by input, symbol
  // index and addend is recorded instead.
  if (!h && (call_lo16_p(r_type) || got_lo16_p(r_type) || got_disp_p(r_type) ||
             (got16_p(r_type) && s.htab->is_vxworks))) {
    if (!mips_elf_record_local_got_symbol(s.input, static_cast<long>(r_symndx), rel->r_addend, info,
                                          static_cast<int>(r_type)))
      return false;
  }
  // The loader supplies the value of these symbols, so one dynamic relocation is reserved for each
  // use, and a use in read-only memory marks the output as having text relocations.
  if (h && is_gott_symbol(info, &h->root)) {
    ensure_dynobj(s);
    if (!mips_elf_rel_dyn_section(info, true)) return false;
    mips_elf_allocate_dynamic_relocations(elf_hash_table(info)->dynobj, info, 1);
    if (readonly_section_p(s.sec)) info->flags |= df_textrel;
  }
  if (h && !pic_object_p(s.input) &&
      mips_elf_relocation_needs_la25_stub(s.input, static_cast<int>(r_type), st_mips16_p(h->root.other)))
    h->has_nonpic_branches = 1;

  // Both the symbol and its index are passed by reference and may come back cleared. The tests
  // below then treat the relocation as needing nothing more from a global symbol.
  if (!record_needs(s, rel, r_type, r_symndx, h, can_make_dynamic_p)) return false;

  // A direct jump cannot load its target from the GOT, so a function that may lie in another
  // module needs a PLT entry in reach. R_MIPS_26 asks for one in standard encoding, the other
  // jumps for a compressed one. The record is made on first use and shared by later jumps.
  if (h && jal_p(r_type) && !_kix_elf_symbol_refs_local_p(&h->root, info, true)) {
    if (!h->root.plt.plist) h->root.plt.plist = mips_elf_make_plt_record(s.input);
    auto *plt = static_cast<plt_entry *>(h->root.plt.plist);
    if (!plt) return false;
    if (r_type == R_MIPS_26)
      plt->need_mips = 1;
    else
      plt->need_comp = 1;
  }
  // Taking the function's address rules out a lazy stub standing for it.
  if (!s.htab->is_vxworks && h && !call16_p(r_type) && !call_hi16_p(r_type) && !call_lo16_p(r_type) &&
      !jalr_p(r_type))
    h->no_fn_stub = 1;
  // Any other kind of reference from an ordinary section may let standard code reach the function,
  // which then needs its MIPS16 entry stub.
  if (h && !mips16_call_p(r_type) && !section_allows_mips16_refs_p(s.sec)) h->need_fn_stub = 1;
  return refuse_in_shared(s, r_type, r_symndx, h);
}

}  // namespace

kix_boolean _kix_mips_elf_check_relocs(kix *input, kix_link_info *info, asection *section,
                                       const Elf_Internal_Rela *relocs) {
  // A relocatable link passes the relocations on to a later link, so no GOT, PLT or dynamic space
  // is decided now.
  if (info->relocatable) return true;
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (!htab) {
    kix_assert("elfxx-mips", __LINE__);
    return false;
  }
  const elf_backend_data *bed = get_elf_backend_data(input);
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  reloc_scan s{input,
               info,
               section,
               relocs,
               relocs + section->reloc_count * bed->s->int_rels_per_ext_rel,
               htab,
               bed,
               symtab_hdr,
               elf_tdata(input)->bad_symtab ? 0 : static_cast<unsigned long>(symtab_hdr->sh_info),
               symbol_count(symtab_hdr)};

  // The stub decision comes first because a dropped stub must not add needs through its
  // relocations. A kept stub is scanned like any other section.
  switch (scan_stub_section(s)) {
    case stub_result::failed:
      return false;
    case stub_result::done:
      return true;
    case stub_result::scan:
      break;
  }
  // The first failing relocation ends the scan. Needs already recorded stay in the hash table, so
  // the caller has to treat the link as failed.
  for (const Elf_Internal_Rela *rel = s.relocs; rel < s.relend; ++rel)
    if (!scan_one(s, rel)) return false;
  return true;
}
