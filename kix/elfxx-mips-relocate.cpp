// Relocating one MIPS input section at link time: the value of every
// relocation type (symbol values, stub and PLT redirections, GOT offsets,
// the GP-relative and jump arithmetic), the reports of what cannot be
// linked, the dynamic relocations that absolute words need, and the
// relocatable pass that only carries addends into the output.
#include <cstring>

#include "elfxx-mips-link.h"
#include "elfxx-mips-rtypes.h"
#include "linker.h"

using namespace mips_rtypes;

namespace {

constexpr kix_vma minus_one = ~static_cast<kix_vma>(0);
constexpr kix_vma minus_two = minus_one - 1;

constexpr unsigned int r_mips_pjump = 35;  // an IRIX hint without a field
constexpr kix_vma df_textrel = 4;          // DF_TEXTREL in the link flags
constexpr flagword readonly_alloc = SEC_ALLOC | SEC_LOAD | SEC_READONLY;

bool readonly_section_p(const asection *sec) {
  return (sec->flags & readonly_alloc) == readonly_alloc;
}

bool newabi_p(kix *akix) {
  return mips_elf_64bit_p(akix) || (elf_elfheader(akix)->e_flags & EF_MIPS_ABI2) != 0;
}

bool micromips_output_p(kix *akix) {
  return (elf_elfheader(akix)->e_flags & 0x02000000u) != 0;
}

bool irix_compat_p(kix *akix) {
  return mips_elf_irix_compat(akix) != ict_none;
}

bool st_mips16_p(unsigned int other) {
  return (other & 0xf0) == STO_MIPS16;
}
bool st_micromips_p(unsigned int other) {
  return (other & STO_MIPS_ISA) == STO_MICROMIPS;
}
bool st_optional_p(unsigned int other) {
  return (other & 0x04) != 0;
}

unsigned int r_type_of(kix *akix, kix_vma info) {
  return static_cast<unsigned int>(mips_elf_64bit_p(akix) ? elf64_r_type(info) : elf32_r_type(info));
}
unsigned long r_sym_of(kix *akix, kix_vma info) {
  return static_cast<unsigned long>(mips_elf_64bit_p(akix) ? elf64_r_sym(info) : elf32_r_sym(info));
}

kix_vma high(kix_vma x) {
  return ((x + 0x8000) >> 16) & 0xffff;
}
kix_vma higher(kix_vma x) {
  return ((x + 0x80008000ull) >> 32) & 0xffff;
}
kix_vma highest(kix_vma x) {
  return ((x + 0x800080008000ull) >> 48) & 0xffff;
}

// Whether X, read as a signed 64-bit value, needs more than BITS bits.
bool overflow_p(kix_vma x, int bits) {
  const auto v = static_cast<kix_signed_vma>(x);
  const kix_signed_vma limit = static_cast<kix_signed_vma>(1) << (bits - 1);
  return v < -limit || v > limit - 1;
}

kix_vma output_address(const asection *sec) {
  return (sec->output_section ? sec->output_section->vma : 0) + sec->output_offset;
}

// The bytes a relocated section has: what was read from the input (a
// section that an editing pass shrank keeps its relocations against the
// bytes as they were).
kix_size_type section_limit(const asection *sec) {
  return sec->rawsize != 0 ? sec->rawsize : sec->size;
}

// Octets a relocation reads and writes at its offset: its field, or the
// whole instruction when the field is stored as two halves.
unsigned int touched_octets(const reloc_howto_type *howto, unsigned int r_type) {
  unsigned int octets = _kix_reloc_field_octets(howto->size);
  if (_kix_mips_elf_reloc_shuffled_p(r_type) && octets < 4) octets = 4;
  return octets;
}

bool field_inside(const asection *sec, kix_vma offset, unsigned int octets) {
  const kix_size_type limit = section_limit(sec);
  return offset <= limit && octets <= limit - offset;
}

// Only a damaged input has a relocation whose field lies outside its
// section; the section fails.
kix_boolean report_malformed(kix_link_info *info, kix *input, asection *sec, kix_vma offset) {
  kix_linker::cb_reloc_dangerous(info, _("malformed relocation: its field lies outside the section"), input,
                                 sec, offset);
  kix_set_error(kix_error_bad_value);
  return false;
}

// The global entry of relocation symbol R_SYMNDX, or null when the input
// does not have one.
elf_link_hash_entry *global_entry(kix *input, unsigned long r_symndx) {
  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  const kix_size_type nsyms = symtab_hdr->sh_entsize ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
  const unsigned long extsymoff = elf_tdata(input)->bad_symtab ? 0 : symtab_hdr->sh_info;
  if (r_symndx < extsymoff || r_symndx >= nsyms || !elf_sym_hashes(input)) return nullptr;
  elf_link_hash_entry *h = elf_sym_hashes(input)[r_symndx - extsymoff];
  return h ? elf_follow_link(h) : nullptr;
}

// Whether the relocation's symbol is local in its input; symbol 0 (no
// symbol at all) counts as local whatever the table's order.
bool local_or_no_symbol_p(kix *input, const Elf_Internal_Rela *rel, asection **local_sections) {
  return r_sym_of(input, rel->r_info) == 0 || mips_elf_local_relocation_p(input, rel, local_sections);
}

// A local GOT entry failed: true when the GOT ran out of local slots
// (reported already, the section fails), false when an entry that the
// layout sized is missing.
bool got_space_exhausted() {
  return kix_get_error() == kix_error_bad_value;
}

// Status of a GOT lookup that ran out of local slots.
constexpr kix_reloc_status_type status_got_full = kix_reloc_other;

}  // namespace

// ===========================================================================
// Small public pieces.

kix_boolean mips_elf_local_relocation_p(kix *input, const Elf_Internal_Rela *relocation,
                                        asection **local_sections) {
  const unsigned long r_symndx = r_sym_of(input, relocation->r_info);
  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  if (!elf_tdata(input)->bad_symtab) return r_symndx < symtab_hdr->sh_info;
  // A table that mixes locals and globals: a symbol is local when the
  // link found a section for it.
  const kix_size_type count = symtab_hdr->sh_entsize ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
  return r_symndx < count && local_sections && local_sections[r_symndx] != nullptr;
}

kix_vma mips_elf_obtain_contents(reloc_howto_type *howto, const Elf_Internal_Rela *relocation, kix *input,
                                 kix_byte *contents) {
  const unsigned int octets = _kix_reloc_field_octets(howto->size);
  if (octets != 1 && octets != 2 && octets != 4 && octets != 8)
    _kix_abort(__FILE__, __LINE__, "mips_elf_obtain_contents");
  return _kix_read_reloc_field(input, octets, contents + relocation->r_offset);
}

kix_boolean is_gott_symbol(kix_link_info *info, elf_link_hash_entry *h) {
  const mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  return htab && htab->is_vxworks && info->shared && h &&
         (std::strcmp(h->root.root.string, "__GOTT_BASE__") == 0 ||
          std::strcmp(h->root.root.string, "__GOTT_INDEX__") == 0);
}

// ===========================================================================
// Dynamic relocations.

namespace {

// The dynamic symbol a dynamic relocation refers to, and whether the
// relocation's value already holds the symbol's.
bool dynamic_reloc_symbol(kix *output, kix_link_info *info, mips_elf_link_hash_table *htab,
                          mips_elf_link_hash_entry *h, asection *sec, long *indx, bool *defined_p) {
  if (h && !_kix_elf_symbol_refs_local_p(&h->root, info, false)) {
    if (!htab->is_vxworks && h->global_got_area == GGA_NONE) kix_assert("elfxx-mips", __LINE__);
    *indx = h->root.dynindx;
    *defined_p = irix_compat_p(output) && h->root.def_regular;
    return true;
  }
  if (sec && kix_is_abs_section(sec)) {
    *indx = 0;
  } else if (!sec || !sec->owner) {
    kix_set_error(kix_error_bad_value);
    return false;
  } else {
    *indx = sec->output_section ? elf_section_data(sec->output_section)->dynindx : 0;
    asection *text = htab->root.text_index_section;
    if (*indx == 0 && text) *indx = elf_section_data(text)->dynindx;
    if (*indx == 0) _kix_abort(__FILE__, __LINE__, "mips_elf_create_dynamic_relocation");
  }
  // A relocation against the section symbol says no more than a relative
  // one, which every loader understands.
  if (!irix_compat_p(output)) *indx = 0;
  *defined_p = true;
  return true;
}

// The IRIX5 compact record of a dynamic relocation.
void add_compact_reloc(kix *output, kix_link_info *info, const Elf_Internal_Rela *rel, unsigned int r_type,
                       kix_vma addend, asection *input_section) {
  kix *dynobj = elf_hash_table(info)->dynobj;
  asection *scpt = dynobj ? kix_get_linker_section(dynobj, ".compact_rel") : nullptr;
  if (!scpt) return;
  constexpr kix_size_type header = 24, record = 12;
  const kix_size_type at = header + record * scpt->reloc_count;
  if (!scpt->contents || at > scpt->size || scpt->size - at < record) {
    kix_assert("elfxx-mips", __LINE__);
    return;
  }
  // Long format, the relocation kind in bits 27-30, no distance or
  // relative-address fields.
  const kix_vma kind = r_type == R_MIPS_REL32 ? 10 : 11;
  const kix_vma info_word = 0x80000000u | kind << 27;
  kix_byte *cr = scpt->contents + at;
  output->xvec->kix_h_putx32(info_word, cr);
  output->xvec->kix_h_putx32(addend, cr + 4);
  output->xvec->kix_h_putx32(rel->r_offset + output_address(input_section), cr + 8);
  ++scpt->reloc_count;
}

}  // namespace

kix_boolean mips_elf_create_dynamic_relocation(kix *output, kix_link_info *info, const Elf_Internal_Rela *rel,
                                               mips_elf_link_hash_entry *h, asection *sec, kix_vma symbol,
                                               kix_vma *addendp, asection *input_section) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (!htab) {
    kix_assert("elfxx-mips", __LINE__);
    return false;
  }
  const elf_backend_data *bed = get_elf_backend_data(output);
  const unsigned int r_type = r_type_of(output, rel->r_info);
  asection *sreloc = mips_elf_rel_dyn_section(info, false);
  const kix_size_type rec = htab->is_vxworks ? bed->s->sizeof_rela : bed->s->sizeof_rel;
  if (!sreloc || !sreloc->contents || (sreloc->reloc_count + 1) * rec > sreloc->size) {
    kix_assert("elfxx-mips", __LINE__);
    kix_set_error(kix_error_bad_value);
    return false;
  }

  const kix_vma offset = _kix_elf_section_offset(output, info, input_section, rel->r_offset);
  if (offset == minus_one) return true;  // the field was deleted
  if (offset == minus_two) {
    // The field was turned into a relative value; whoever did that
    // expects it fully relocated.
    *addendp += symbol;
    return true;
  }

  long indx = 0;
  bool defined_p = false;
  if (!dynamic_reloc_symbol(output, info, htab, h, sec, &indx, &defined_p)) return false;
  // The value of an absolute relocation whose symbol the record does not
  // name is the symbol's now; otherwise the loader adds it.
  if (defined_p && r_type != R_MIPS_REL32) *addendp += symbol;

  Elf_Internal_Rela outrel[3] = {};
  const kix_vma where = offset + output_address(input_section);
  for (Elf_Internal_Rela &r : outrel) r.r_offset = where;
  kix_byte *loc = sreloc->contents + sreloc->reloc_count * rec;
  if (htab->is_vxworks) {
    outrel[0].r_info = elf32_r_info(static_cast<unsigned long>(indx), R_MIPS_32);
    outrel[0].r_addend = *addendp;
    kix_elf32_swap_reloca_out(output, &outrel[0], loc);
  } else if (mips_elf_64bit_p(output)) {
    outrel[0].r_info = elf64_r_info(static_cast<unsigned long>(indx), R_MIPS_REL32);
    outrel[1].r_info = elf64_r_info(0, R_MIPS_64);
    outrel[2].r_info = elf64_r_info(0, R_MIPS_NONE);
    bed->s->swap_reloc_out(output, outrel, loc);
  } else {
    outrel[0].r_info = elf32_r_info(static_cast<unsigned long>(indx), R_MIPS_REL32);
    kix_elf32_swap_reloc_out(output, &outrel[0], loc);
  }
  ++sreloc->reloc_count;
  // The loader writes to the place.
  if (input_section->output_section)
    elf_section_data(input_section->output_section)->this_hdr.sh_flags |= SHF_WRITE;

  if (mips_elf_irix_compat(output) == ict_irix5)
    add_compact_reloc(output, info, rel, r_type, *addendp, input_section);
  if (readonly_section_p(input_section)) info->flags |= df_textrel;
  return true;
}

// ===========================================================================
// The value of one relocation.

namespace {

// What the calculation of one relocation knows and learns.
struct reloc_calc {
  kix *output;
  kix *input;
  asection *input_section;
  kix_link_info *info;
  mips_elf_link_hash_table *htab;
  Elf_Internal_Rela *rel;
  reloc_howto_type *howto;
  Elf_Internal_Sym *local_syms;
  asection **local_sections;
  kix_vma addend;
  bool save_addend;

  unsigned int r_type = 0;
  unsigned long r_symndx = 0;
  kix_vma p = 0;       // the place
  kix_vma symbol = 0;  // S
  kix_vma gp = 0, gp0 = 0;
  kix_vma g = minus_one;
  mips_elf_link_hash_entry *h = nullptr;
  asection *sec = nullptr;
  const char *name = nullptr;
  bool local_p = false, was_local_p = false;
  bool gp_disp_p = false, gnu_local_gp_p = false;
  bool target_mips16 = false, target_micromips = false;
  bool cross_mode_jump_p = false;
  bool overflowed_p = false;
  kix_vma value = 0;
};

const char *dynamic_link_name(kix *input) {
  return irix_compat_p(input) ? "_DYNAMIC_LINK" : "_DYNAMIC_LINKING";
}

void local_symbol_value(reloc_calc &c) {
  if (!c.local_syms) {
    // Symbol 0 of an input without symbols: nothing at address 0.
    c.symbol = 0;
    c.name = "";
    return;
  }
  Elf_Internal_Sym *sym = c.local_syms + c.r_symndx;
  c.sec = c.local_sections ? c.local_sections[c.r_symndx] : nullptr;
  const bool section_sym = ELF_ST_TYPE(sym->st_info) == STT_SECTION;
  const bool merged = c.sec && (c.sec->flags & SEC_MERGE) != 0;
  c.symbol = c.sec ? output_address(c.sec) : 0;
  if (!section_sym || merged) c.symbol += sym->st_value;
  if (merged && section_sym) {
    asection *msec = c.sec;
    c.addend = _kix_elf_rel_local_sym(c.output, sym, &msec, c.addend);
    c.addend -= c.symbol;
    c.addend += output_address(msec);
  }
  if (st_mips16_p(sym->st_other) || st_micromips_p(sym->st_other)) c.symbol += 1;
  c.name = kix_elf_sym_name(c.input, &elf_tdata(c.input)->symtab_hdr, sym, c.sec);
  c.target_mips16 = st_mips16_p(sym->st_other);
  c.target_micromips = st_micromips_p(sym->st_other);
}

// The value of a global symbol; false with the status to return when
// there is none.
bool global_symbol_value(reloc_calc &c, kix_reloc_status_type *status) {
  elf_link_hash_entry *eh = &c.h->root;
  c.name = eh->root.root.string;
  const kix_link_hash_type type = eh->root.type;
  if (!newabi_p(c.input) && std::strcmp(c.name, "_gp_disp") == 0) {
    if (!hi16_p(c.r_type) && !lo16_p(c.r_type)) {
      *status = kix_reloc_notsupported;
      return false;
    }
    c.gp_disp_p = true;
  } else if (std::strcmp(c.name, "__gnu_local_gp") == 0) {
    c.gnu_local_gp_p = true;  // S becomes GP once GP is known
  } else if ((type == kix_link_hash_defined || type == kix_link_hash_defweak) && eh->root.u.def.section) {
    c.sec = eh->root.u.def.section;
    c.symbol = eh->root.u.def.value + (c.sec->output_section ? output_address(c.sec) : 0);
  } else if (type == kix_link_hash_undefweak) {
    c.symbol = 0;
  } else if (c.info->unresolved_syms_in_objects == RM_IGNORE && ELF_ST_VISIBILITY(eh->other) == STV_DEFAULT) {
    c.symbol = 0;
  } else if (std::strcmp(c.name, dynamic_link_name(c.input)) == 0) {
    // Only an executable without dynamic sections refers to it.
    if (c.info->shared) kix_assert("elfxx-mips", __LINE__);
    kix *dynobj = elf_hash_table(c.info)->dynobj;
    if (dynobj && kix_get_linker_section(dynobj, ".dynamic")) kix_assert("elfxx-mips", __LINE__);
    c.symbol = 0;
  } else if (st_optional_p(eh->other)) {
    c.symbol = 0;
  } else {
    const bool reject = c.info->unresolved_syms_in_objects == RM_GENERATE_ERROR ||
                        ELF_ST_VISIBILITY(eh->other) != STV_DEFAULT;
    const kix_link_callbacks *cb = c.info->callbacks;
    const bool go_on =
        !cb || !cb->undefined_symbol ||
        cb->undefined_symbol(c.info, c.name, c.input, c.input_section, c.rel->r_offset, reject);
    *status = go_on ? kix_reloc_undefined : kix_reloc_notsupported;
    return false;
  }
  c.target_mips16 = st_mips16_p(eh->other);
  c.target_micromips = st_micromips_p(eh->other) && !(c.sec && c.sec == c.htab->splt);
  return true;
}

bool section_allows_mips16_refs_p(const asection *sec) {
  const char *n = sec->name;
  return std::strncmp(n, ".mips16.fn.", 11) == 0 || std::strncmp(n, ".mips16.call.", 13) == 0 ||
         std::strncmp(n, ".mips16.call.fp.", 16) == 0 || std::strcmp(n, ".pdr") == 0;
}

asection *local_stub(asection **stubs, const reloc_calc &c) {
  return c.local_p && stubs ? stubs[c.r_symndx] : nullptr;
}

// The call stub a MIPS16 call to H goes through.
asection *global_call_stub(const reloc_calc &c) {
  if (c.h->call_stub && c.h->call_fp_stub) {
    for (asection *o = c.input->sections; o; o = o->next)
      if (std::strncmp(o->name, ".mips16.call.fp.", 16) == 0) return c.h->call_fp_stub;
    return c.h->call_stub;
  }
  return c.h->call_stub ? c.h->call_stub : c.h->call_fp_stub;
}

kix_vma la25_stub_address(const mips_elf_la25_stub *stub) {
  return output_address(stub->stub_section) + stub->offset;
}

// Calls and references that must go through a stub or a PLT entry
// instead of reaching the symbol itself.
void redirect(reloc_calc &c) {
  mips_elf_obj_tdata *td = mips_elf_tdata(c.input);
  asection *fn_stub = local_stub(td->local_stubs, c);
  asection *call_stub = local_stub(td->local_call_stubs, c);
  const bool global_fn_stub = c.h && c.h->fn_stub && (c.r_type != R_MIPS16_CALL16 || c.h->need_fn_stub);
  const bool global_call_stub_p = c.h && (c.h->call_stub || c.h->call_fp_stub);

  if (c.r_type != R_MIPS16_26 && (global_fn_stub || fn_stub) &&
      !section_allows_mips16_refs_p(c.input_section)) {
    // A non-MIPS16 reference to a MIPS16 function goes through the
    // function stub, which is ordinary code.
    if (fn_stub) {
      c.symbol = output_address(fn_stub);
    } else {
      if (!c.h->need_fn_stub) kix_assert("elfxx-mips", __LINE__);
      c.symbol = c.h->la25_stub ? la25_stub_address(c.h->la25_stub) : output_address(c.h->fn_stub);
    }
    c.target_mips16 = false;
  } else if (c.r_type == R_MIPS16_26 && (global_call_stub_p || call_stub) &&
             ((c.h && c.h->use_plt_entry) || !c.target_mips16)) {
    // A MIPS16 call to ordinary code goes through the call stub.
    asection *stub = call_stub ? call_stub : global_call_stub(c);
    if (stub->size == 0) kix_assert("elfxx-mips", __LINE__);
    c.symbol = output_address(stub);
  } else if (c.h && c.h->la25_stub &&
             mips_elf_relocation_needs_la25_stub(c.input, static_cast<int>(c.r_type), c.target_mips16)) {
    c.symbol = la25_stub_address(c.h->la25_stub);
  } else if ((c.r_type == R_MIPS16_26 || c.r_type == R_MICROMIPS_26_S1) && c.h && c.h->use_plt_entry) {
    const plt_entry *plt = static_cast<const plt_entry *>(c.h->root.plt.plist);
    if (plt && plt->mips_offset != minus_one && plt->comp_offset != minus_one && c.htab->splt) {
      // A compressed call uses the compressed entry.
      const bool micromips = micromips_output_p(c.output);
      c.symbol = output_address(c.htab->splt) + c.htab->plt_header_size + c.htab->plt_mips_offset +
                 plt->comp_offset + 1;
      c.target_mips16 = !micromips;
      c.target_micromips = micromips;
    }
  }
}

// The GP-relative offset G of the GOT entry the relocation uses; false
// with the status to return when the entry cannot be had.
bool got_offset(reloc_calc &c, kix_reloc_status_type *status) {
  const unsigned int t = c.r_type;
  if (!(call16_p(t) || got16_p(t) || got_disp_p(t) || got_hi16_p(t) || got_lo16_p(t) || call_hi16_p(t) ||
        call_lo16_p(t) || tls_gd_p(t) || tls_gottprel_p(t) || tls_ldm_p(t)))
    return true;
  kix_vma index = 0;
  kix_set_error(kix_error_no_error);
  if (tls_ldm_p(t)) {
    index = mips_elf_local_got_index(c.output, c.input, c.info, 0, 0, nullptr, static_cast<int>(t));
  } else if (!c.local_p) {
    if (c.addend != 0) kix_assert("elfxx-mips", __LINE__);
    if (c.htab->is_vxworks && (call16_p(t) || call_hi16_p(t) || call_lo16_p(t))) {
      // VxWorks calls use the .got.plt slot, which starts at the PLT entry.
      if (!c.h->root.needs_plt) kix_assert("elfxx-mips", __LINE__);
      index = mips_elf_gotplt_index(c.info, &c.h->root);
    } else {
      index = mips_elf_global_got_index(c.output, c.input, c.info, &c.h->root, static_cast<int>(t));
      asection *sgot = c.htab->sgot;
      if (!tls_p(t) && !elf_hash_table(c.info)->dynamic_sections_created) {
        // A static link fills the entry now.
        const unsigned int entry = mips_elf_64bit_p(c.output) ? 8 : 4;
        if (sgot && sgot->contents && index <= sgot->size && sgot->size - index >= entry)
          _kix_write_reloc_field(c.output, entry, c.symbol, sgot->contents + index);
        else
          kix_assert("elfxx-mips", __LINE__);
      }
    }
  } else if (!c.htab->is_vxworks && (call16_p(t) || got16_p(t))) {
    return true;  // the GOT16 formula finds its own entry
  } else {
    index = mips_elf_local_got_index(c.output, c.input, c.info, c.symbol + c.addend, c.r_symndx, c.h,
                                     static_cast<int>(t));
  }
  if (index == minus_one) {
    *status = got_space_exhausted() ? status_got_full : kix_reloc_outofrange;
    return false;
  }
  c.g = mips_elf_got_offset_from_index(c.info, c.output, c.input, static_cast<kix_signed_vma>(index));
  return true;
}

kix_vma tls_base(kix_link_info *info, kix_vma bias) {
  const asection *tls = elf_hash_table(info)->tls_sec;
  return tls ? tls->vma + bias : 0;
}

// A VxWorks __GOTT_BASE__/__GOTT_INDEX__ reference in a shared object is
// left to the loader.
kix_reloc_status_type gott_relocation(reloc_calc &c) {
  asection *s = mips_elf_rel_dyn_section(c.info, false);
  const kix_size_type rec = sizeof(Elf32_External_Rela);
  if (!s || !s->contents || (s->reloc_count + 1) * rec > s->size) {
    kix_assert("elfxx-mips", __LINE__);
    return kix_reloc_notsupported;
  }
  Elf_Internal_Rela outrel = {};
  outrel.r_offset = c.p;
  outrel.r_info = elf32_r_info(static_cast<unsigned long>(c.h->root.dynindx), c.r_type);
  outrel.r_addend = c.addend;
  kix_elf32_swap_reloca_out(c.output, &outrel, s->contents + s->reloc_count++ * rec);
  if (readonly_section_p(c.input_section)) c.info->flags |= df_textrel;
  c.value = 0;
  return kix_reloc_ok;
}

kix_reloc_status_type jump_value(reloc_calc &c) {
  // A jalx target must be word-aligned with the ISA bit of its mode.
  if (c.cross_mode_jump_p && (c.symbol & 3) != (c.r_type == R_MIPS_26 ? 1u : 0u)) return kix_reloc_outofrange;
  const unsigned int shift = !c.cross_mode_jump_p && c.r_type == R_MICROMIPS_26_S1 ? 1 : 2;
  kix_vma v;
  if (c.was_local_p)
    v = c.addend | ((c.p + 4) & (static_cast<kix_vma>(0xfc000000u) << shift));
  else
    v = _kix_mips_elf_sign_extend(c.addend, 26 + static_cast<int>(shift));
  v = (v + c.symbol) >> shift;
  if (!c.was_local_p && c.h->root.root.type != kix_link_hash_undefweak)
    c.overflowed_p = (v >> 26) != ((c.p + 4) >> (26 + shift));
  c.value = v & c.howto->dst_mask;
  return kix_reloc_ok;
}

kix_reloc_status_type absolute_word_value(reloc_calc &c) {
  const elf_link_hash_table *eh = &c.htab->root;
  const bool dynamic_def = eh->dynamic_sections_created && c.h && c.h->root.def_dynamic &&
                           !c.h->root.def_regular && !c.h->has_static_relocs;
  const bool hidden_weak = c.h && c.h->root.root.type == kix_link_hash_undefweak &&
                           ELF_ST_VISIBILITY(c.h->root.other) != STV_DEFAULT;
  if ((c.info->shared || dynamic_def) && c.r_symndx != 0 && !hidden_weak &&
      (c.input_section->flags & SEC_ALLOC) != 0) {
    // Where the symbol ends up is the loader's business.
    c.value = c.addend;
    if (!mips_elf_create_dynamic_relocation(c.output, c.info, c.rel, c.h, c.sec, c.symbol, &c.value,
                                            c.input_section))
      return kix_reloc_undefined;
  } else {
    c.value = c.r_type == R_MIPS_REL32 ? c.addend : c.symbol + c.addend;
  }
  c.value &= c.howto->dst_mask;
  return kix_reloc_ok;
}

kix_reloc_status_type hi16_value(reloc_calc &c) {
  if (!c.gp_disp_p) {
    c.value = high(c.addend + c.symbol) & c.howto->dst_mask;
    return kix_reloc_ok;
  }
  // The MIPS16 sequence takes its base from the addiupc that follows,
  // which clears the two low bits; the microMIPS one is a halfword closer.
  if (c.r_type == R_MIPS16_HI16)
    c.value = high(c.addend + c.gp - ((c.p + 4) & ~static_cast<kix_vma>(3)));
  else if (c.r_type == R_MICROMIPS_HI16)
    c.value = high(c.addend + c.gp - c.p - 1);
  else
    c.value = high(c.addend + c.gp - c.p);
  c.overflowed_p = overflow_p(c.value, 16);
  return kix_reloc_ok;
}

kix_reloc_status_type lo16_value(reloc_calc &c) {
  if (!c.gp_disp_p)
    c.value = (c.symbol + c.addend) & c.howto->dst_mask;
  else if (c.r_type == R_MIPS16_LO16)
    c.value = c.addend + c.gp - (c.p & ~static_cast<kix_vma>(3));
  else if (c.r_type == R_MICROMIPS_LO16 || c.r_type == R_MICROMIPS_HI0_LO16)
    c.value = c.addend + c.gp - c.p + 3;
  else
    c.value = c.addend + c.gp - c.p + 4;
  return kix_reloc_ok;
}

// S + sext(A, BITS) - BASE, checked against BITS and shifted.
kix_reloc_status_type pc_value(reloc_calc &c, int bits, kix_vma base) {
  c.value = c.symbol + _kix_mips_elf_sign_extend(c.addend, bits) - base;
  c.overflowed_p = overflow_p(c.value, bits);
  c.value = (c.value >> c.howto->rightshift) & c.howto->dst_mask;
  return kix_reloc_ok;
}

kix_reloc_status_type got16_value(reloc_calc &c) {
  kix_set_error(kix_error_no_error);
  const kix_vma index = mips_elf_got16_entry(c.output, c.input, c.info, c.symbol + c.addend, !c.was_local_p);
  if (index == minus_one) return got_space_exhausted() ? status_got_full : kix_reloc_outofrange;
  c.value = mips_elf_got_offset_from_index(c.info, c.output, c.input, static_cast<kix_signed_vma>(index));
  c.overflowed_p = overflow_p(c.value, 16);
  return kix_reloc_ok;
}

kix_reloc_status_type got_page_value(reloc_calc &c, kix_vma *offsetp) {
  kix_set_error(kix_error_no_error);
  const kix_vma index = mips_elf_got_page(c.output, c.input, c.info, c.symbol + c.addend, offsetp);
  if (index == minus_one) return got_space_exhausted() ? status_got_full : kix_reloc_outofrange;
  if (!offsetp)
    c.value = mips_elf_got_offset_from_index(c.info, c.output, c.input, static_cast<kix_signed_vma>(index));
  c.overflowed_p = overflow_p(c.value, 16);
  return kix_reloc_ok;
}

kix_reloc_status_type formula(reloc_calc &c) {
  const unsigned int t = c.r_type;
  const kix_vma mask = c.howto->dst_mask;
  if (jal_p(t)) return jump_value(c);
  if (hi16_p(t)) return hi16_value(c);
  if (lo16_p(t) || t == R_MICROMIPS_HI0_LO16) return lo16_value(c);
  if (gprel16_p(t) || literal_p(t)) {
    if (c.howto->partial_inplace) c.addend = _kix_mips_elf_sign_extend(c.addend, 16);
    c.value = c.symbol + c.addend - c.gp;
    // Earlier relocatable links took the input's GP off a local symbol's
    // addend.
    if (c.was_local_p) c.value += c.gp0;
    c.overflowed_p = overflow_p(c.value, 16);
    return kix_reloc_ok;
  }
  if ((got16_p(t) || call16_p(t)) && !c.htab->is_vxworks && c.local_p) return got16_value(c);
  if (got16_p(t) || call16_p(t) || tls_gd_p(t) || tls_gottprel_p(t) || tls_ldm_p(t) || got_disp_p(t)) {
    c.value = c.g;
    c.overflowed_p = overflow_p(c.value, 16);
    return kix_reloc_ok;
  }
  if (got_hi16_p(t) || call_hi16_p(t)) {
    c.value = high(c.g) & mask;
    return kix_reloc_ok;
  }
  if (got_lo16_p(t) || call_lo16_p(t)) {
    c.value = c.g & mask;
    return kix_reloc_ok;
  }
  if (got_page_p(t)) return got_page_value(c, nullptr);
  if (got_ofst_p(t)) {
    if (!c.local_p) {
      c.value = c.addend;
      c.overflowed_p = overflow_p(c.value, 16);
      return kix_reloc_ok;
    }
    return got_page_value(c, &c.value);
  }
  switch (t) {
    case R_MIPS_NONE:
    case r_mips_pjump:
    case R_MIPS_GNU_VTINHERIT:
    case R_MIPS_GNU_VTENTRY:
      return kix_reloc_continue;
    case R_MIPS_16:
      c.value = c.symbol + _kix_mips_elf_sign_extend(c.addend, 16);
      c.overflowed_p = overflow_p(c.value, 16);
      return kix_reloc_ok;
    case R_MIPS_32:
    case R_MIPS_REL32:
    case R_MIPS_64:
      return absolute_word_value(c);
    case R_MIPS_PC32:
      c.value = (c.symbol + c.addend - c.p) & mask;
      return kix_reloc_ok;
    case R_MIPS_TLS_DTPREL_HI16:
    case R_MIPS16_TLS_DTPREL_HI16:
    case R_MICROMIPS_TLS_DTPREL_HI16:
      c.value = high(c.addend + c.symbol - tls_base(c.info, 0x8000)) & mask;
      return kix_reloc_ok;
    case R_MIPS_TLS_DTPREL_LO16:
    case R_MIPS_TLS_DTPREL32:
    case R_MIPS_TLS_DTPREL64:
    case R_MIPS16_TLS_DTPREL_LO16:
    case R_MICROMIPS_TLS_DTPREL_LO16:
      c.value = (c.symbol + c.addend - tls_base(c.info, 0x8000)) & mask;
      return kix_reloc_ok;
    case R_MIPS_TLS_TPREL_HI16:
    case R_MIPS16_TLS_TPREL_HI16:
    case R_MICROMIPS_TLS_TPREL_HI16:
      c.value = high(c.addend + c.symbol - tls_base(c.info, 0x7000)) & mask;
      return kix_reloc_ok;
    case R_MIPS_TLS_TPREL_LO16:
    case R_MIPS_TLS_TPREL32:
    case R_MIPS_TLS_TPREL64:
    case R_MIPS16_TLS_TPREL_LO16:
    case R_MICROMIPS_TLS_TPREL_LO16:
      c.value = (c.symbol + c.addend - tls_base(c.info, 0x7000)) & mask;
      return kix_reloc_ok;
    case R_MIPS_GPREL32:
      c.value = c.addend + c.symbol + c.gp0 - c.gp;
      if (!c.save_addend) c.value &= mask;
      return kix_reloc_ok;
    case R_MIPS_PC16:
    case R_MIPS_GNU_REL16_S2:
      return pc_value(c, 18, c.p);
    case R_MICROMIPS_PC7_S1:
      return pc_value(c, 8, c.p);
    case R_MICROMIPS_PC10_S1:
      return pc_value(c, 11, c.p);
    case R_MICROMIPS_PC16_S1:
      return pc_value(c, 17, c.p);
    case R_MICROMIPS_PC23_S2:
      return pc_value(c, 25, c.p & ~static_cast<kix_vma>(3));
    case R_MIPS_SUB:
    case R_MICROMIPS_SUB:
      c.value = (c.symbol - c.addend) & mask;
      return kix_reloc_ok;
    case R_MIPS_HIGHER:
    case R_MICROMIPS_HIGHER:
      c.value = higher(c.addend + c.symbol) & mask;
      return kix_reloc_ok;
    case R_MIPS_HIGHEST:
    case R_MICROMIPS_HIGHEST:
      c.value = highest(c.addend + c.symbol) & mask;
      return kix_reloc_ok;
    case R_MIPS_SCN_DISP:
    case R_MICROMIPS_SCN_DISP:
      c.value = (c.symbol + c.addend - (c.sec ? c.sec->output_offset : 0)) & mask;
      return kix_reloc_ok;
    case R_MIPS_JALR:
    case R_MICROMIPS_JALR:
      // A call that the loader may bind elsewhere keeps its jalr.
      if (c.h && !_kix_elf_symbol_refs_local_p(&c.h->root, c.info, true)) return kix_reloc_continue;
      c.value = c.symbol + c.addend;
      return kix_reloc_ok;
    default:
      return kix_reloc_notsupported;
  }
}

// The value of the relocation in C, with its status.
kix_reloc_status_type mips_elf_calculate_relocation(reloc_calc &c) {
  c.r_type = r_type_of(c.input, c.rel->r_info);
  c.r_symndx = r_sym_of(c.input, c.rel->r_info);
  c.p = output_address(c.input_section) + c.rel->r_offset;
  c.local_p = local_or_no_symbol_p(c.input, c.rel, c.local_sections);
  c.was_local_p = c.local_p;

  kix_reloc_status_type status = kix_reloc_ok;
  if (c.local_p) {
    local_symbol_value(c);
  } else {
    c.h = reinterpret_cast<mips_elf_link_hash_entry *>(global_entry(c.input, c.r_symndx));
    if (!global_symbol_value(c, &status)) return status;
  }

  if (!c.info->relocatable) redirect(c);

  if ((c.r_type == R_MIPS16_26 && c.target_micromips) || (micromips_branch_p(c.r_type) && c.target_mips16)) {
    (*_kix_error_handler)(_("MIPS16 and microMIPS functions cannot call each other"));
    return kix_reloc_notsupported;
  }

  c.cross_mode_jump_p =
      !c.info->relocatable && !(c.h && c.h->root.root.type == kix_link_hash_undefweak) &&
      ((c.r_type == R_MIPS16_26 && !c.target_mips16) ||
       (c.r_type == R_MICROMIPS_26_S1 && !c.target_micromips) ||
       ((c.r_type == R_MIPS_26 || c.r_type == R_MIPS_JALR) && (c.target_mips16 || c.target_micromips)));

  c.local_p = !c.h || (c.h->got_only_for_calls ? _kix_elf_symbol_refs_local_p(&c.h->root, c.info, true)
                                               : _kix_elf_symbol_refs_local_p(&c.h->root, c.info, false));
  c.gp0 = _kix_get_gp_value(c.input);
  c.gp = _kix_get_gp_value(c.output);
  if (c.htab->got_info) c.gp += mips_elf_adjust_gp(c.output, c.htab->got_info, c.input);
  if (c.gnu_local_gp_p) c.symbol = c.gp;

  // A page entry cannot serve a symbol the loader may move.
  if (!c.local_p && got_page_p(c.r_type)) {
    c.r_type = micromips_p(c.r_type) ? R_MICROMIPS_GOT_DISP : R_MIPS_GOT_DISP;
    c.addend = 0;
  }

  if (!got_offset(c, &status)) return status;

  if (is_gott_symbol(c.info, c.h ? &c.h->root : nullptr)) return gott_relocation(c);

  status = formula(c);
  if (status != kix_reloc_ok) return status;
  return c.overflowed_p ? kix_reloc_overflow : kix_reloc_ok;
}

// ===========================================================================
// relocate_section.

// A relocation against a symbol of a discarded section: its field is
// cleared and the relocation dropped or made void.  Returns how far the
// walk moves: 0 to look at the same place again.
long discard_relocation(kix_link_info *info, kix *input, asection *input_section, kix_byte *contents,
                        Elf_Internal_Rela *rel, Elf_Internal_Rela **relend, unsigned int count,
                        reloc_howto_type *howto) {
  const elf_backend_data *ibed = get_elf_backend_data(input);
  for (unsigned int i = count - 1; i > 0; i--) {
    if (rel + i >= *relend) continue;
    const unsigned int t = r_type_of(input, rel[i].r_info);
    if (t != R_MIPS_NONE) {
      howto = ibed->elf_backend_mips_rtype_to_howto(t, true);
      break;
    }
  }
  const unsigned int octets = _kix_reloc_field_octets(howto->size);
  if ((octets == 1 || octets == 2 || octets == 4 || octets == 8) &&
      field_inside(input_section, rel->r_offset, octets))
    _kix_clear_contents(howto, input, input_section, contents + rel->r_offset);

  if (info->relocatable && (input_section->flags & SEC_DEBUGGING) != 0 && input_section->output_section) {
    Elf_Internal_Shdr *out_hdr = _kix_elf_single_rel_hdr(input_section->output_section);
    Elf_Internal_Shdr *in_hdr = _kix_elf_single_rel_hdr(input_section);
    if (out_hdr && in_hdr && out_hdr->sh_size > out_hdr->sh_entsize &&
        in_hdr->sh_size >= in_hdr->sh_entsize) {
      // Debugging sections lose the relocation; others keep a void one.
      out_hdr->sh_size -= out_hdr->sh_entsize;
      in_hdr->sh_size -= in_hdr->sh_entsize;
      const std::size_t rest = static_cast<std::size_t>(*relend - rel) - count;
      std::memmove(rel, rel + count, rest * sizeof(*rel));
      input_section->reloc_count--;
      *relend -= count;
      return 0;
    }
  }
  for (unsigned int i = 0; i < count && rel + i < *relend; i++) {
    rel[i].r_info = 0;
    rel[i].r_addend = 0;
  }
  return count;
}

// Whether the relocation lies in the REL part of its section.
bool rel_part_p(asection *sec, const Elf_Internal_Rela *relocs, const Elf_Internal_Rela *rel,
                unsigned int per_record) {
  const Elf_Internal_Shdr *hdr = elf_section_data(sec)->rel.hdr;
  if (!hdr || hdr->sh_entsize == 0) return false;
  return static_cast<kix_size_type>(rel - relocs) < hdr->sh_size / hdr->sh_entsize * per_record;
}

// Writes the 32-bit VALUE of an R_MIPS_64 of a 32-bit file with its sign
// word: the low word at the lower address on little-endian files.
void store_64_in_32(kix *input, kix_byte *location, kix_vma value) {
  const kix_vma sign = (value & 0x80000000u) != 0 ? 0xffffffffu : 0;
  const bool big = input->xvec->byteorder == KIX_ENDIAN_BIG;
  input->xvec->kix_putx32(big ? sign : value, location);
  input->xvec->kix_putx32(big ? value : sign, location + 4);
}

// The carried addend of a REL relocation in a relocatable link.
kix_vma relocatable_addend(unsigned int r_type, reloc_howto_type *howto, kix_vma addend) {
  if (hi16_p(r_type) || got16_p(r_type)) return high(addend) & howto->src_mask;
  if (r_type == R_MIPS_HIGHER) return higher(addend) & howto->src_mask;
  if (r_type == R_MIPS_HIGHEST) return highest(addend) & howto->src_mask;
  return (addend >> howto->rightshift) & howto->src_mask;
}

// The adjustments of a local symbol's r_addend that the output's
// relocations need.
void mips_elf_adjust_addend(kix *output, kix_link_info *info, kix *input, Elf_Internal_Sym *local_syms,
                            asection **local_sections, Elf_Internal_Rela *rel) {
  if (!local_syms || !local_or_no_symbol_p(input, rel, local_sections)) return;
  const unsigned int r_type = r_type_of(input, rel->r_info);
  if (gprel16_p(r_type) || r_type == R_MIPS_GPREL32 || literal_p(r_type))
    rel->r_addend += _kix_get_gp_value(input) - _kix_get_gp_value(output);
  const unsigned long r_symndx = r_sym_of(input, rel->r_info);
  Elf_Internal_Sym *sym = local_syms + r_symndx;
  asection *sec = local_sections ? local_sections[r_symndx] : nullptr;
  if (!sec) return;
  // Only a merged section moves what the symbol points at.
  if (!info->relocatable && (sec->flags & SEC_MERGE) != 0) _kix_elf_rela_local_sym(output, sym, &sec, rel);
  if (ELF_ST_TYPE(sym->st_info) == STT_SECTION) rel->r_addend += local_sections[r_symndx]->output_offset;
}

bool discarded_section_p(const asection *sec) {
  return !kix_is_abs_section(sec) && sec->output_section && kix_is_abs_section(sec->output_section) &&
         sec->sec_info_type != SEC_INFO_TYPE_MERGE && sec->sec_info_type != SEC_INFO_TYPE_JUST_SYMS;
}

// Reports a calculation's status; false fails the section.
bool report_status(reloc_calc &c, kix_reloc_status_type r, bool use_saved_addend_p) {
  kix_link_info *info = c.info;
  const char *name = c.name ? c.name : "";
  switch (r) {
    case kix_reloc_ok:
    case kix_reloc_continue:
    case kix_reloc_undefined:
      return true;
    case kix_reloc_notsupported: {
      const kix_link_callbacks *cb = info->callbacks;
      if (cb && cb->warning)
        cb->warning(info, _("internal error: unsupported relocation error"), name, c.input, c.input_section,
                    c.rel->r_offset);
      return false;
    }
    case kix_reloc_overflow: {
      if (use_saved_addend_p) return true;  // only the last of a place counts
      if (!c.htab->small_data_overflow_reported && (gprel16_p(c.howto->type) || literal_p(c.howto->type))) {
        c.htab->small_data_overflow_reported = true;
        const kix_link_callbacks *cb = info->callbacks;
        if (cb && cb->einfo)
          cb->einfo("%P: %s\n",
                    _("small-data section exceeds 64KB; lower small-data size limit (see option -G)"));
      }
      return kix_linker::cb_reloc_overflow(info, name, c.howto->name, 0, c.input, c.input_section,
                                           c.rel->r_offset);
    }
    case kix_reloc_outofrange:
      if (jal_p(c.howto->type)) {
        const kix_link_callbacks *cb = info->callbacks;
        if (cb && cb->warning)
          cb->warning(info, _("JALX to a non-word-aligned address"), name, c.input, c.input_section,
                      c.rel->r_offset);
        return false;
      }
      // A GOT entry that the layout sized is missing.
      _kix_abort(__FILE__, __LINE__, "_kix_mips_elf_relocate_section");
    case status_got_full:
      // "not enough GOT space" was reported.
      return false;
    default:
      _kix_abort(__FILE__, __LINE__, "_kix_mips_elf_relocate_section");
  }
}

// Undoes the lie about the offset of an R_MIPS_64 in a 32-bit file when
// the relocation is done with.
struct offset_restorer {
  Elf_Internal_Rela *rel;
  kix_vma delta;
  ~offset_restorer() { rel->r_offset -= delta; }
};

}  // namespace

kix_boolean _kix_mips_elf_relocate_section(kix *output, kix_link_info *info, kix *input,
                                           asection *input_section, kix_byte *contents,
                                           Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                           asection **local_sections) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (!htab) {
    kix_assert("elfxx-mips", __LINE__);
    return false;
  }
  const elf_backend_data *ibed = get_elf_backend_data(input);
  const unsigned int per_record = ibed->s->int_rels_per_ext_rel;
  Elf_Internal_Rela *relend = relocs + input_section->reloc_count * per_record;
  const bool input_newabi = newabi_p(input);
  bool use_saved_addend_p = false;
  kix_vma addend = 0;

  for (Elf_Internal_Rela *rel = relocs; rel < relend; ++rel) {
    const unsigned int r_type = r_type_of(input, rel->r_info);
    const unsigned long r_symndx = r_sym_of(input, rel->r_info);
    const bool rel_reloc = rel_part_p(input_section, relocs, rel, per_record);
    reloc_howto_type *howto = ibed->elf_backend_mips_rtype_to_howto(r_type, !(rel_reloc && input_newabi));

    // The symbol and its section.
    asection *sec = nullptr;
    elf_link_hash_entry *h = nullptr;
    if (local_or_no_symbol_p(input, rel, local_sections)) {
      const kix_size_type locals =
          elf_tdata(input)->bad_symtab
              ? elf_tdata(input)->symtab_hdr.sh_size /
                    (elf_tdata(input)->symtab_hdr.sh_entsize ? elf_tdata(input)->symtab_hdr.sh_entsize : 1)
              : elf_tdata(input)->symtab_hdr.sh_info;
      if (r_symndx != 0 && (r_symndx >= locals || !local_syms))
        return report_malformed(info, input, input_section, rel->r_offset);
      sec = local_sections && local_syms ? local_sections[r_symndx] : nullptr;
    } else {
      h = global_entry(input, r_symndx);
      if (!h) return report_malformed(info, input, input_section, rel->r_offset);
      if (h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak)
        sec = h->root.u.def.section;
    }

    // Only the first entry of a three-in-one record names a symbol.
    const bool record_start = (rel - relocs) % per_record == 0;
    if (record_start && sec && discarded_section_p(sec)) {
      const long step =
          discard_relocation(info, input, input_section, contents, rel, &relend, per_record, howto);
      rel += step - 1;
      continue;
    }

    // Some 32-bit code uses R_MIPS_64 for addresses that fit 32 bits,
    // stored sign-extended: it is an R_MIPS_32 on the low word.
    const bool r64_in_32 = r_type == R_MIPS_64 && !input_newabi;
    kix_vma delta = 0;
    if (r64_in_32) {
      howto = ibed->elf_backend_mips_rtype_to_howto(R_MIPS_32, false);
      if (input->xvec->byteorder == KIX_ENDIAN_BIG) delta = 4;
    }
    rel->r_offset += delta;
    const offset_restorer restore{rel, delta};

    // The whole field must lie in the section before it is read or written.
    const bool inside = r64_in_32 ? field_inside(input_section, rel->r_offset - delta, 8)
                                  : field_inside(input_section, rel->r_offset, touched_octets(howto, r_type));
    if (r_type != R_MIPS_NONE && !inside)
      return report_malformed(info, input, input_section, rel->r_offset - delta);

    bool rela_relocation_p = true;
    if (!use_saved_addend_p) {
      if (rel_reloc) {
        rela_relocation_p = false;
        addend = howto->src_mask != 0 ? mips_elf_read_rel_addend(input, rel, howto, contents) : 0;
        if (hi16_p(r_type) || (got16_p(r_type) && local_or_no_symbol_p(input, rel, local_sections))) {
          // The LO16 partner is read too; a damaged one is refused first.
          for (const Elf_Internal_Rela *lo = rel + 1; lo < relend; lo++) {
            const unsigned int lt = r_type_of(input, lo->r_info);
            if (lo16_p(lt) && !field_inside(input_section, lo->r_offset, 4))
              return report_malformed(info, input, input_section, lo->r_offset);
          }
          if (!mips_elf_add_lo16_rel_addend(input, rel, relend, contents, &addend)) {
            const char *name = h            ? h->root.root.string
                               : local_syms ? kix_elf_sym_name(input, &elf_tdata(input)->symtab_hdr,
                                                               local_syms + r_symndx, sec)
                                            : "";
            (*_kix_error_handler)(_("%B: Can't find matching LO16 reloc against `%s' for %s at 0x%lx in "
                                    "section `%A'"),
                                  input, input_section, name, howto->name,
                                  static_cast<unsigned long>(rel->r_offset));
          }
        } else {
          addend <<= howto->rightshift;
        }
      } else {
        addend = rel->r_addend;
      }
      mips_elf_adjust_addend(output, info, input, local_syms, local_sections, rel);
    }

    if (info->relocatable) {
      if (!rela_relocation_p && rel->r_addend != 0) {
        addend = relocatable_addend(r_type, howto, addend + rel->r_addend);
        if (r64_in_32) {
          store_64_in_32(input, contents + rel->r_offset - delta, addend);
        } else if (!mips_elf_perform_relocation(info, howto, rel, addend, input, input_section, contents,
                                                false)) {
          return false;
        }
      }
      continue;
    }

    // A later relocation of the same place takes this one's value as its
    // addend.
    use_saved_addend_p = rel + 1 < relend && rel->r_offset - delta == rel[1].r_offset &&
                         r_type_of(input, rel[1].r_info) != R_MIPS_NONE;

    reloc_calc c{output,         input,  input_section,     info, htab, rel, howto, local_syms,
                 local_sections, addend, use_saved_addend_p};
    const kix_reloc_status_type r = mips_elf_calculate_relocation(c);
    if (!report_status(c, r, use_saved_addend_p)) return false;
    if (r == kix_reloc_undefined || r == kix_reloc_continue) continue;

    if (use_saved_addend_p) {
      addend = c.value;
      continue;
    }
    if (r64_in_32) {
      store_64_in_32(input, contents + rel->r_offset - delta, c.value);
      continue;
    }
    if (!mips_elf_perform_relocation(info, howto, rel, c.value, input, input_section, contents,
                                     c.cross_mode_jump_p))
      return false;
  }
  return true;
}
