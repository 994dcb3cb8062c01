// The generic linker's final link: the relocated contents of input
// sections, the link slots the generic linker leaves undone, the output
// symbol table, the relocation arrays of a relocatable link, and the link
// orders that fill each output section.
#include <cstdlib>
#include <cstring>

#include "kixlink.h"
#include "libkix.h"
#include "linker.h"

using kix_linker::cb_reloc_dangerous;
using kix_linker::cb_reloc_overflow;
using kix_linker::cb_undefined_symbol;
using kix_linker::is_linkable;
using kix_linker::section_removed_from_list;

// ---------------------------------------------------------------------------
// Generic relocated contents and relaxation (link slots).

namespace {

// What a relocation against a discarded target becomes: it changes no byte.
reloc_howto_type none_howto = [] {
  // Value-initialised, so only the fields that matter are set by hand. relocate_one points every
  // neutralised record at this one object, so it must stay unchanged for as long as such records
  // are in use.
  reloc_howto_type h{};
  h.complain_on_overflow = complain_overflow_dont;
  h.name = "unused";
  return h;
}();

// Whether the field of HOWTO at ADDRESS lies wholly inside the section as
// read.  The address of a damaged relocation can be anything, so nothing
// here may wrap.
bool reloc_field_fits(kix *akix, const asection *sec, kix_size_type address, unsigned int octets) {
  // A file that is not being written is measured by rawsize when that is set, because its contents
  // are read at that size even if the section has since changed size. With rawsize 64 and size 48,
  // a four-octet field at 56 still fits the buffer.
  kix_size_type sz = akix->direction != write_direction && sec->rawsize != 0 ? sec->rawsize : sec->size;
  kix_size_type opb = kix_octets_per_byte(akix);
  // A zero here would divide by zero in the next test.
  if (opb == 0) opb = 1;
  // Dividing the size, rather than multiplying the address first, keeps a huge address from
  // wrapping to a small one. With 10 octets at 2 a byte, address 5 passes and address 6 is
  // refused.
  if (address > sz / opb) return false;
  kix_size_type start = address * opb;
  // The test above guarantees start is at most sz, so the subtraction cannot wrap. In a 16-octet
  // section with one octet a byte, a four-octet field at 13 has only 3 octets left and is refused;
  // at 12 it fits exactly.
  return octets <= sz - start;
}

// The bytes a field has for blanking, 0 for no field or a size the blanking
// cannot handle.
unsigned int clearable_octets(const reloc_howto_type *howto) {
  // With a result of 0, relocate_one leaves the contents alone but still neutralises the record.
  return howto->size == 8 ? 0 : _kix_reloc_field_octets(howto->size);
}

// The target of a relocation was discarded from the link.
bool target_discarded(const asymbol *sym) {
  // A discarded section is recognised by having the absolute section as its output section without
  // being that section itself. Merged and symbols-only sections can look the same, so they are
  // excepted and relocations against them take the normal path.
  asection *sec = sym->section;
  return sec != nullptr && !kix_is_abs_section(sec) && sec->output_section == kix_abs_section_ptr &&
         sec->sec_info_type != SEC_INFO_TYPE_MERGE && sec->sec_info_type != SEC_INFO_TYPE_JUST_SYMS;
}

// Falls back to an empty name at each pointer that may be null, so the callbacks that print it
// always receive a string.
const char *reloc_symbol_name(const arelent *r) {
  if (r->sym_ptr_ptr == nullptr || *r->sym_ptr_ptr == nullptr || (*r->sym_ptr_ptr)->name == nullptr)
    return "";
  return (*r->sym_ptr_ptr)->name;
}

// Applies PARENT to DATA, the contents of INPUT_SECTION (OPB octets a
// byte), or makes it harmless when its target was discarded; a relocatable
// link then hands it on to the output section.
kix_reloc_status_type relocate_one(kix *akix, asection *input_section, kix_byte *data, unsigned int opb,
                                   arelent *parent, bool relocatable, char **error_message) {
  kix *input_kix = input_section->owner;
  kix_reloc_status_type r;
  // A record without a symbol counts as not discarded and goes on to kix_perform_relocation, which
  // decides its status.
  asymbol *sym = parent->sym_ptr_ptr != nullptr ? *parent->sym_ptr_ptr : nullptr;

  if (sym != nullptr && target_discarded(sym)) {
    // Blank the field so that no stale value of the discarded target
    // remains, and make the relocation harmless.
    if (parent->howto != nullptr) {
      // The range test comes first because the clearing writes straight into data. On failure the
      // record is neither altered nor added to the output array.
      unsigned int octets = clearable_octets(parent->howto);
      if (octets != 0) {
        if (!reloc_field_fits(input_kix, input_section, parent->address, octets)) return kix_reloc_outofrange;
        // Addresses count bytes while data is indexed in octets: address 3 at 2 octets a byte is
        // octet 6.
        _kix_clear_contents(parent->howto, input_kix, input_section, data + parent->address * opb);
      }
    }
    // The record itself is rewritten, not dropped, so a relocatable link still has a well-formed
    // entry to hand on. This also happens when the record has no howto or no field to clear.
    parent->sym_ptr_ptr = kix_abs_section_ptr->symbol_ptr_ptr;
    parent->addend = 0;
    parent->howto = &none_howto;
    r = kix_reloc_ok;
  } else {
    // A final relocation clears the record's addend, but the format
    // keeps its records: the next read of this section must find them
    // as the file gave them.
    kix_vma addend = parent->addend;
    // The output file is passed only for a relocatable link; null tells the engine that this is
    // the final relocation.
    r = kix_perform_relocation(input_kix, parent, data, input_section, relocatable ? akix : nullptr,
                               error_message);
    // In a relocatable link the addend the engine leaves is the one the output needs, so it is not
    // put back.
    if (!relocatable) parent->addend = addend;
  }

  if (relocatable) {
    asection *os = input_section->output_section;
    KIX_ASSERT(os != nullptr && os->orelocation != nullptr);
    // reloc_count is the index of the next free slot, which size_output_relocs reset to zero after
    // allocating the array. The pointer is stored, not a copy, so the input's record must live
    // until the output relocations are written. A status such as overflow does not keep the record
    // out.
    if (os != nullptr && os->orelocation != nullptr) os->orelocation[os->reloc_count++] = parent;
  }
  return r;
}

}  // namespace

// Reads the whole section into data, then applies its relocations one by one through relocate_one.
// With a null data the returned buffer is newly allocated and passes to the caller; otherwise it
// stays the caller's, even on failure. Null means the section could not be read, allocated for or
// relocated, or that a callback asked to stop.
kix_byte *kix_generic_get_relocated_section_contents(kix *akix, kix_link_info *link_info,
                                                     kix_link_order *link_order, kix_byte *data,
                                                     kix_boolean relocatable, asymbol **symbols) {
  asection *input_section = link_order->u.indirect.section;
  kix *input_kix = input_section->owner;

  // The bound is a size in bytes, not a count. Negative reports a failure, and zero means there is
  // nothing to apply, so the contents are returned as read.
  long reloc_size = kix_get_reloc_upper_bound(input_kix, input_section);
  if (reloc_size < 0) return nullptr;

  // A buffer the full-contents read allocates belongs to this call until
  // it is returned.
  kix_byte *orig_data = data;
  if (!kix_get_full_section_contents(input_kix, input_section, &data)) return nullptr;
  // The read may have overwritten data, so the saved original pointer decides ownership. Each
  // early return below then frees only a buffer made here.
  kix_unique_ptr<kix_byte> owned_data(orig_data == nullptr ? data : nullptr);
  if (reloc_size == 0) {
    owned_data.release();
    return data;
  }

  kix_unique_ptr<arelent *> owned_relocs(
      static_cast<arelent **>(kix_malloc(static_cast<kix_size_type>(reloc_size))));
  if (owned_relocs == nullptr) return nullptr;
  arelent **reloc_vector = owned_relocs.get();
  // The records refer to their symbols through the caller's table, so changes made to that table
  // during the symbol pass are seen here.
  long reloc_count = kix_canonicalize_reloc(input_kix, input_section, reloc_vector, symbols);
  if (reloc_count < 0) return nullptr;
  // The array holds at most the count the upper bound allowed for.
  long max_count = reloc_size / static_cast<long>(sizeof(arelent *));

  unsigned int opb = kix_octets_per_byte(input_kix);
  // Three limits end the loop: the reported count, the room in the array and a null entry. With
  // 8-byte pointers, a bound of 48 bytes allows at most 6 records, whatever count was returned.
  for (long i = 0; i < reloc_count && i < max_count && reloc_vector[i] != nullptr; i++) {
    arelent *parent = reloc_vector[i];
    // Reset for each record, so a message from an earlier relocation cannot be reported for a
    // later one.
    char *error_message = nullptr;
    kix_reloc_status_type r =
        relocate_one(akix, input_section, data, opb, parent, relocatable, &error_message);
    // Undefined, dangerous and overflowing relocations are reported and the loop goes on, unless
    // the callback returns false. Out-of-range and unsupported ones always end the call, because
    // the contents cannot then be completed.
    switch (r) {
      case kix_reloc_ok:
        break;
      case kix_reloc_undefined:
        if (!cb_undefined_symbol(link_info, reloc_symbol_name(parent), input_kix, input_section,
                                 parent->address))
          return nullptr;
        break;
      case kix_reloc_dangerous:
        KIX_ASSERT(error_message != nullptr);
        if (!cb_reloc_dangerous(link_info, error_message, input_kix, input_section, parent->address))
          return nullptr;
        break;
      case kix_reloc_overflow:
        // In a final link the addend reported is the one from the file, since relocate_one put it
        // back after the engine ran.
        if (!cb_reloc_overflow(link_info, reloc_symbol_name(parent), parent->howto->name, parent->addend,
                               input_kix, input_section, parent->address))
          return nullptr;
        break;
      case kix_reloc_outofrange:
        // Only the report depends on a callback being present; the error is set and the call fails
        // either way.
        if (link_info->callbacks != nullptr && link_info->callbacks->einfo != nullptr)
          link_info->callbacks->einfo(_("%X%P: %B(%A): relocation \"%R\" goes out of range\n"), akix,
                                      input_section, parent);
        kix_set_error(kix_error_bad_value);
        return nullptr;
      case kix_reloc_notsupported:
      case kix_reloc_other:
        // A kind or a symbol that a damaged file names and the engine
        // cannot apply: the section cannot be relocated.
        kix_set_error(kix_error_bad_value);
        return nullptr;
      default:
        _kix_abort(__FILE__, __LINE__, "kix_generic_get_relocated_section_contents");
    }
  }
  // Reached only on success: ownership is given up here so that the returned buffer is not freed
  // on leaving.
  owned_data.release();
  return data;
}

// Changes no section. Clearing *again tells the caller that no further pass is needed, and the
// call succeeds whether or not the option clash is reported.
kix_boolean kix_generic_relax_section(kix *, asection *, kix_link_info *link_info, kix_boolean *again) {
  if (link_info->relocatable && link_info->callbacks != nullptr && link_info->callbacks->einfo != nullptr)
    link_info->callbacks->einfo(_("%P%F: --relax and -r may not be used together\n"));
  *again = false;
  return true;
}

// The slots of section garbage collection, section merging and input-section
// flag matching: the generic linker does none of them.
kix_boolean kix_generic_gc_sections(kix *, struct kix_link_info *) {
  return true;
}

kix_boolean kix_generic_merge_sections(kix *, struct kix_link_info *) {
  return true;
}

// A null finfo means no flags were asked for, so the section is accepted; any actual request is
// reported and refused.
kix_boolean kix_generic_lookup_section_flags(struct kix_link_info *, struct flag_info *finfo, asection *) {
  if (finfo == nullptr) return true;
  (*_kix_error_handler)(_("INPUT_SECTION_FLAGS are not supported.\n"));
  return false;
}

// ---------------------------------------------------------------------------
// The generic final link: the output symbol table, relocation arrays of a
// relocatable link, and the link orders that fill each output section.

namespace {

// Carries the state of the final link through the untyped pointer of the hash walk. psymalloc
// points at the caller's own capacity counter, so growth during the walk is still known when the
// closing null is added afterwards.
struct generic_write_global_symbol_info {
  kix_link_info *info;
  kix *output_kix;
  std::size_t *psymalloc;
};

// The room the output symbol table starts with; it doubles when full.
constexpr std::size_t first_output_symbol_room = 124;

// Appends SYM to the output table, growing it when symcount reaches the capacity in *psymalloc.
// Both must start at zero with a null table, as _kix_generic_final_link sets them.
bool generic_add_output_symbol(kix *output_kix, std::size_t *psymalloc, asymbol *sym) {
  if (output_kix->symcount >= *psymalloc) {
    // Capacity goes 0, 124, 248, 496, so the number of reallocations stays small even for large
    // tables.
    std::size_t amt = *psymalloc == 0 ? first_output_symbol_room : *psymalloc * 2;
    asymbol **newsyms = static_cast<asymbol **>(kix_realloc2(output_kix->outsymbols, amt, sizeof(asymbol *)));
    // The table pointer and capacity are updated only after success, so a failed growth leaves the
    // old table usable.
    if (newsyms == nullptr) return false;
    output_kix->outsymbols = newsyms;
    *psymalloc = amt;
  }
  output_kix->outsymbols[output_kix->symcount] = sym;
  // A null is stored but not counted, so it must be added last: a later symbol would take its
  // slot.
  if (sym != nullptr) ++output_kix->symcount;
  return true;
}

// Gives SYM the final value the link settled on for H.
void set_symbol_from_hash(asymbol *sym, kix_link_hash_entry *h) {
  // The entry's type selects both section and value. The weak cases only add the flag and then
  // share the strong case, so a weak undefined symbol still ends in the undefined section with
  // value 0.
  switch (h->type) {
    case kix_link_hash_new:
      // A constructor symbol seen while constructors are not being built.
      if (sym->section != nullptr) {
        KIX_ASSERT((sym->flags & KIX_SYM_CONSTRUCTOR) != 0);
      } else {
        sym->flags |= KIX_SYM_CONSTRUCTOR;
        sym->section = kix_abs_section_ptr;
        sym->value = 0;
      }
      break;
    case kix_link_hash_undefweak:
      sym->flags |= KIX_SYM_WEAK;
      [[fallthrough]];
    case kix_link_hash_undefined:
      sym->section = kix_und_section_ptr;
      sym->value = 0;
      break;
    case kix_link_hash_defweak:
      sym->flags |= KIX_SYM_WEAK;
      [[fallthrough]];
    case kix_link_hash_defined:
      // The value stays relative to the defining input section; no output offset is added here.
      sym->section = h->u.def.section;
      sym->value = h->u.def.value;
      break;
    case kix_link_hash_common:
      // A common symbol has no address yet, so its value carries its size: a 16-byte common gets
      // value 16. A section that is already some kind of common section is kept, and only an
      // undefined one is replaced.
      sym->value = h->u.c.size;
      if (sym->section == nullptr) {
        sym->section = kix_com_section_ptr;
      } else if (!kix_is_com_section(sym->section)) {
        KIX_ASSERT(kix_is_und_section(sym->section));
        sym->section = kix_com_section_ptr;
      }
      break;
    // The symbol keeps the section and value it already has.
    case kix_link_hash_indirect:
    case kix_link_hash_warning:
      break;
    default:
      _kix_abort(__FILE__, __LINE__, "set_symbol_from_hash");
  }
}

// Under strip_some only names found in keep_hash survive, and a missing table keeps none. The
// lookup does not create entries, so asking about a name cannot add it to the table.
bool stripped(const kix_link_info *info, const char *name) {
  return info->strip == strip_all ||
         (info->strip == strip_some &&
          (info->keep_hash == nullptr || kix_hash_lookup(info->keep_hash, name, false, false) == nullptr));
}

// Called for each entry of the link hash table after all inputs have been passed over. It writes
// the globals that the input pass left out, reusing the entry's symbol or making a new one under
// the entry's name.
kix_boolean _kix_generic_link_write_global_symbol(kix_link_hash_entry *entry, void *data) {
  // This cast relies on the plain entry being the first member of the generic one.
  generic_link_hash_entry *h = reinterpret_cast<generic_link_hash_entry *>(entry);
  generic_write_global_symbol_info *wginfo = static_cast<generic_write_global_symbol_info *>(data);
  // An entry marked by _kix_generic_link_output_symbols already has its symbol in the table;
  // skipping it keeps the name from appearing twice.
  if (h->written) return true;
  h->written = true;
  if (stripped(wginfo->info, h->root.root.string)) return true;
  asymbol *sym = h->sym;
  if (sym == nullptr) {
    sym = wginfo->output_kix->xvec->_kix_make_empty_symbol(wginfo->output_kix);
    if (sym == nullptr) return false;
    sym->name = h->root.root.string;
    sym->flags = 0;
  }
  set_symbol_from_hash(sym, &h->root);
  sym->flags |= KIX_SYM_GLOBAL;
  if (!generic_add_output_symbol(wginfo->output_kix, wginfo->psymalloc, sym))
    _kix_abort(__FILE__, __LINE__, "_kix_generic_link_write_global_symbol");
  return true;
}

// The entry a global-ish input symbol stands for, or none.
generic_link_hash_entry *entry_of_input_symbol(kix *output_kix, kix_link_info *info, asymbol *sym) {
  // An entry already attached to the symbol saves the lookup. It also comes before the constructor
  // test, so a constructor symbol with an attached entry still yields it.
  if (sym->udata.p != nullptr) return static_cast<generic_link_hash_entry *>(sym->udata.p);
  if ((sym->flags & KIX_SYM_CONSTRUCTOR) != 0) return nullptr;
  // An undefined reference goes through the wrapped lookup so that symbol wrapping applies to it;
  // a definition is looked up under its own name. Neither creates an entry, so an unknown name
  // gives null.
  kix_link_hash_entry *h = kix_is_und_section(sym->section)
                               ? kix_wrapped_link_hash_lookup(output_kix, info, sym->name, false, false, true)
                               : kix_link_hash_lookup(info->hash, sym->name, false, false, true);
  return reinterpret_cast<generic_link_hash_entry *>(h);
}

// The symbol takes the state the link gave its entry.
void take_entry_state(asymbol *sym, generic_link_hash_entry *h) {
  // Runs before output_input_symbol, which reads the flags and section set here. A local-looking
  // symbol whose entry is defined thus becomes global and is left for the hash walk.
  kix_link_hash_entry *e = &h->root;
  switch (e->type) {
    case kix_link_hash_undefined:
      break;
    case kix_link_hash_undefweak:
      sym->flags |= KIX_SYM_WEAK;
      break;
    case kix_link_hash_indirect:
      e = e->u.i.link;
      [[fallthrough]];
    case kix_link_hash_defined:
      sym->flags |= KIX_SYM_GLOBAL;
      // Once the name has a real definition, the symbol must no longer be treated as a constructor
      // by the tests that follow.
      sym->flags &= ~static_cast<flagword>(KIX_SYM_CONSTRUCTOR);
      sym->value = e->u.def.value;
      sym->section = e->u.def.section;
      break;
    case kix_link_hash_defweak:
      sym->flags |= KIX_SYM_WEAK;
      sym->flags &= ~static_cast<flagword>(KIX_SYM_CONSTRUCTOR);
      sym->value = e->u.def.value;
      sym->section = e->u.def.section;
      break;
    case kix_link_hash_common:
      sym->value = e->u.c.size;
      sym->flags |= KIX_SYM_GLOBAL;
      if (!kix_is_com_section(sym->section)) {
        KIX_ASSERT(kix_is_und_section(sym->section));
        sym->section = kix_com_section_ptr;
      }
      break;
    default:
      _kix_abort(__FILE__, __LINE__, "_kix_generic_link_output_symbols");
  }
}

// Shared by the output pass and settle_input_symbols so that both pick the same symbols to match
// with the hash table.
bool is_global_ish(const asymbol *sym) {
  return is_linkable(sym);
}

// Whether an input symbol goes into the output symbol table now.
bool output_input_symbol(kix *input_kix, kix_link_info *info, asymbol *sym) {
  // The tests run from the widest rule to the narrowest and the first match decides, so their
  // order matters: a global symbol never reaches the local discard rules, and a stripped name is
  // refused whatever its kind.
  if (stripped(info, sym->name)) return false;
  // Global and weak symbols normally wait for the hash walk. One flagged KIX_SYM_NOT_AT_END is
  // written now, in its place among the locals, but only by the input that owns it, because the
  // symbol may have been replaced by another file's.
  if ((sym->flags & (KIX_SYM_GLOBAL | KIX_SYM_WEAK)) != 0)
    return sym->the_kix == input_kix && (sym->flags & KIX_SYM_NOT_AT_END) != 0;
  if (kix_is_ind_section(sym->section)) return false;
  if ((sym->flags & KIX_SYM_DEBUGGING) != 0) return info->strip == strip_none;
  // Undefined and common symbols without a global flag are not written from here; if the name has
  // a hash entry, the walk over the table deals with it.
  if (kix_is_und_section(sym->section) || kix_is_com_section(sym->section)) return false;
  if ((sym->flags & KIX_SYM_LOCAL) != 0) {
    if ((sym->flags & KIX_SYM_WARNING) != 0) return false;
    switch (info->discard) {
      case discard_all:
        return false;
      case discard_none:
        return true;
      case discard_sec_merge:
        // In a final link, a local in a mergeable section falls through to the label test, so only
        // compiler-style local labels are dropped there. Locals in other sections, and all of them
        // in a relocatable link, are kept.
        if (info->relocatable || (sym->section->flags & SEC_MERGE) == 0) return true;
        [[fallthrough]];
      case discard_l:
        return !kix_is_local_label(input_kix, sym);
    }
    return true;
  }
  if ((sym->flags & KIX_SYM_CONSTRUCTOR) != 0) return info->strip != strip_all;
  // Symbols without flags from a plugin's file are expected, so they are dropped without the
  // failure report below.
  if (sym->flags == 0 && sym->section->owner != nullptr && (sym->section->owner->flags & KIX_PLUGIN) != 0)
    return false;
  // A symbol of no kind the link knows comes from a damaged input: it is
  // left out rather than ending the program.
  KIX_FAIL();
  return false;
}

// Adds a local file symbol, named after the input, for the first of its sections that goes into
// create_object_symbols_section. An input with no such section needs no symbol, which counts as
// success.
bool output_file_symbol(kix *output_kix, kix *input_kix, kix_link_info *info, std::size_t *psymalloc) {
  asection *sec = input_kix->sections;
  while (sec != nullptr && sec->output_section != info->create_object_symbols_section) sec = sec->next;
  if (sec == nullptr) return true;
  asymbol *newsym = input_kix->xvec->_kix_make_empty_symbol(input_kix);
  if (newsym == nullptr) return false;
  newsym->name = input_kix->filename;
  newsym->value = 0;
  newsym->flags = KIX_SYM_LOCAL | KIX_SYM_FILE;
  // Value 0 in the input section makes the symbol mark where this file's part begins in the
  // output.
  newsym->section = sec;
  return generic_add_output_symbol(output_kix, psymalloc, newsym);
}

}  // namespace

// Writes the symbols of one input that belong in the table now, mostly locals, and brings its
// global symbols into line with the hash table. It must run for each input before the hash walk,
// which relies on the written marks set here.
kix_boolean _kix_generic_link_output_symbols(kix *output_kix, kix *input_kix, kix_link_info *info,
                                             std::size_t *psymalloc) {
  if (!kix_generic_link_read_symbols(input_kix)) return false;
  if (info->create_object_symbols_section != nullptr &&
      !output_file_symbol(output_kix, input_kix, info, psymalloc))
    return false;

  asymbol **sym_ptr = input_kix->outsymbols;
  asymbol **sym_end = sym_ptr + input_kix->symcount;
  for (; sym_ptr < sym_end; sym_ptr++) {
    asymbol *sym = *sym_ptr;
    if (sym == nullptr || sym->section == nullptr) continue;
    generic_link_hash_entry *h = nullptr;
    if (is_global_ish(sym)) {
      h = entry_of_input_symbol(output_kix, info, sym);
      // When input and output share a format, the slot in the input's own table is replaced too,
      // so relocations later read against that table refer to the chosen symbol. With differing
      // formats the input keeps its own symbol and only takes over the state.
      if (h != nullptr) {
        // The symbol chosen to stand for the name is the one written.
        if (info->output_kix->xvec == input_kix->xvec && h->sym != nullptr) *sym_ptr = sym = h->sym;
        take_entry_state(sym, h);
      }
    }
    bool output = output_input_symbol(input_kix, info, sym);
    // A symbol whose output section was taken out of the output would refer to a section that is
    // not there, so it is left out. Absolute symbols need no such section and skip the test.
    if (output && !kix_is_abs_section(sym->section) && sym->section->output_section != nullptr &&
        section_removed_from_list(output_kix, sym->section->output_section))
      output = false;
    if (output) {
      if (!generic_add_output_symbol(output_kix, psymalloc, sym)) return false;
      if (h != nullptr) h->written = true;
    }
  }
  return true;
}

// Appends a zeroed link order to the section's list. The type starts as undefined, so the caller
// must set it and the matching union member before the link runs; _kix_default_link_order aborts
// on an order left undefined.
kix_link_order *kix_new_link_order(kix *akix, asection *section) {
  kix_link_order *new_order = static_cast<kix_link_order *>(kix_zalloc(akix, sizeof(kix_link_order)));
  if (new_order == nullptr) return nullptr;
  new_order->type = kix_undefined_link_order;
  // The tail gives constant-time appending and keeps the orders in the sequence they were made. On
  // an empty list the new order becomes both head and tail.
  if (section->map_tail.link_order != nullptr)
    section->map_tail.link_order->next = new_order;
  else
    section->map_head.link_order = new_order;
  section->map_tail.link_order = new_order;
  return new_order;
}

// Counts only the orders that are relocations themselves. Relocations inside the input sections of
// indirect orders are not included; size_output_relocs adds those separately.
unsigned int _kix_count_link_order_relocs(kix_link_order *link_order) {
  unsigned int c = 0;
  for (kix_link_order *l = link_order; l != nullptr; l = l->next)
    if (l->type == kix_section_reloc_link_order || l->type == kix_symbol_reloc_link_order) ++c;
  return c;
}

// False says that the section is not to be split.
kix_boolean _kix_generic_link_split_section(kix *, asection *) {
  return false;
}

namespace {

bool fill_data_link_order(kix *akix, asection *sec, kix_link_order *link_order) {
  KIX_ASSERT((sec->flags & SEC_HAS_CONTENTS) != 0);
  kix_size_type size = link_order->size;
  if (size == 0) return true;
  const kix_byte *pattern = link_order->u.data.contents;
  kix_size_type pattern_size = link_order->u.data.size;
  kix_unique_ptr<kix_byte> made;
  // Without a pattern the architecture supplies the fill, told the byte order and whether the
  // section holds code, since filler among instructions may have to differ from filler in data.
  if (pattern_size == 0 || pattern == nullptr) {
    made.reset(static_cast<kix_byte *>(
        akix->arch_info->fill(size, akix->xvec->byteorder == KIX_ENDIAN_BIG, (sec->flags & SEC_CODE) != 0)));
    if (made == nullptr) return false;
  } else if (pattern_size < size) {
    made.reset(static_cast<kix_byte *>(kix_malloc(size)));
    if (made == nullptr) return false;
    if (pattern_size == 1) {
      std::memset(made.get(), pattern[0], static_cast<std::size_t>(size));
    } else {
      // Whole copies of the pattern, the last one cut at the end.
      for (kix_size_type at = 0; at < size; at += pattern_size) {
        // For size 10 and a pattern of 4, the copies are 4 octets at 0, 4 at 4 and the last 2 at
        // 8.
        kix_size_type n = size - at < pattern_size ? size - at : pattern_size;
        std::memcpy(made.get() + at, pattern, static_cast<std::size_t>(n));
      }
    }
  }
  const void *fill = made != nullptr ? made.get() : pattern;
  file_ptr loc = static_cast<file_ptr>(link_order->offset * kix_octets_per_byte(akix));
  return kix_set_section_contents(akix, sec, fill, loc, size);
}

// Gives the input's global-ish symbols their final values, for a linker
// that did not resolve them itself.
bool settle_input_symbols(kix *output_kix, kix_link_info *info, kix *input_kix) {
  // The symbols must be read before the table is walked, and the same table is later handed to the
  // relocation code, which then sees the values set here.
  if (!kix_generic_link_read_symbols(input_kix)) return false;
  asymbol **sympp = input_kix->outsymbols;
  asymbol **symppend = sympp + input_kix->symcount;
  for (; sympp < symppend; sympp++) {
    asymbol *sym = *sympp;
    if (sym == nullptr || sym->section == nullptr || !is_global_ish(sym)) continue;
    kix_link_hash_entry *h;
    if (sym->udata.p != nullptr)
      h = static_cast<kix_link_hash_entry *>(sym->udata.p);
    else if (kix_is_und_section(sym->section))
      h = kix_wrapped_link_hash_lookup(output_kix, info, sym->name, false, false, true);
    else
      h = kix_link_hash_lookup(info->hash, sym->name, false, false, true);
    // A name the link has no entry for keeps the section and value it was read with.
    if (h != nullptr) set_symbol_from_hash(sym, h);
  }
  return true;
}

// Copies one input section into its place in the output: settle symbols if needed, obtain the
// relocated contents, write them. GENERIC_LINKER says that the symbol pass has already run, so the
// settling is skipped.
bool default_indirect_link_order(kix *output_kix, kix_link_info *info, asection *output_section,
                                 kix_link_order *link_order, bool generic_linker) {
  KIX_ASSERT((output_section->flags & SEC_HAS_CONTENTS) != 0);
  asection *input_section = link_order->u.indirect.section;
  kix *input_kix = input_section->owner;
  if (input_section->size == 0) return true;
  // The write below takes its position and length from the input section, so the link order must
  // agree with it on both.
  KIX_ASSERT(input_section->output_section == output_section);
  KIX_ASSERT(input_section->output_offset == link_order->offset);
  KIX_ASSERT(input_section->size == link_order->size);

  // Relocations to pass on but no array to hold them means the output section was never prepared
  // for them, so the link stops before relocate_one would try to append.
  if (info->relocatable && input_section->reloc_count > 0 && output_section->orelocation == nullptr) {
    (*_kix_error_handler)(_("Attempt to do relocatable link with %s input and %s output"),
                          input_kix->xvec->name, output_kix->xvec->name);
    kix_set_error(kix_error_wrong_format);
    return false;
  }
  if (!generic_linker && !settle_input_symbols(output_kix, info, input_kix)) return false;

  kix_unique_ptr<kix_byte> contents;
  kix_byte *new_contents;
  if ((output_section->flags & (SEC_GROUP | SEC_LINKER_CREATED)) == SEC_GROUP) {
    // A group section's contents are made by its format when the output is
    // written; one write makes sure that happens.
    if (!output_kix->output_has_begun && !kix_set_section_contents(output_kix, output_section, "", 0, 1))
      return false;
    // These contents belong to the output section, so the owning pointer stays empty and nothing
    // is freed here.
    new_contents = output_section->contents;
    KIX_ASSERT(new_contents != nullptr);
    KIX_ASSERT(input_section->output_offset == 0);
    if (new_contents == nullptr) {
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
  } else {
    // The buffer must hold the section as read as well as its final form, so the larger size
    // counts. With rawsize 64 and size 48, 64 octets are allocated and relocated, but only 48 are
    // written.
    kix_size_type sec_size =
        input_section->rawsize > input_section->size ? input_section->rawsize : input_section->size;
    contents.reset(static_cast<kix_byte *>(kix_malloc(sec_size)));
    if (contents == nullptr && sec_size != 0) return false;
    new_contents = kix_get_relocated_section_contents(output_kix, info, link_order, contents.get(),
                                                      info->relocatable, input_kix->outsymbols);
    if (new_contents == nullptr) return false;
  }
  file_ptr loc = static_cast<file_ptr>(input_section->output_offset * kix_octets_per_byte(output_kix));
  return kix_set_section_contents(output_kix, output_section, new_contents, loc, input_section->size);
}

}  // namespace

// Entry point for linkers that resolve symbols themselves, hence the false for generic_linker.
// Relocation orders are not accepted here and must go to _kix_generic_reloc_link_order.
kix_boolean _kix_default_link_order(kix *akix, kix_link_info *info, asection *sec,
                                    kix_link_order *link_order) {
  switch (link_order->type) {
    case kix_indirect_link_order:
      return default_indirect_link_order(akix, info, sec, link_order, false);
    case kix_data_link_order:
      return fill_data_link_order(akix, sec, link_order);
    default:
      _kix_abort(__FILE__, __LINE__, "_kix_default_link_order");
  }
}

// Turns a link order that asks for a relocation into a record in the output section's array. It
// needs a relocatable link, a prepared array, and, for a named symbol, the symbol pass already
// done.
kix_boolean _kix_generic_reloc_link_order(kix *akix, kix_link_info *info, asection *sec,
                                          kix_link_order *link_order) {
  if (!info->relocatable || sec->orelocation == nullptr)
    _kix_abort(__FILE__, __LINE__, "_kix_generic_reloc_link_order");
  kix_link_order_reloc *lr = link_order->u.reloc.p;
  // Allocated with the output file, not on the heap for this call, because the array keeps the
  // pointer after returning.
  arelent *r = static_cast<arelent *>(kix_alloc(akix, sizeof(arelent)));
  if (r == nullptr) return false;
  r->address = link_order->offset;
  r->howto = kix_reloc_type_lookup(akix, lr->reloc);
  if (r->howto == nullptr) {
    kix_set_error(kix_error_bad_value);
    return false;
  }

  if (link_order->type == kix_section_reloc_link_order) {
    r->sym_ptr_ptr = lr->u.section->symbol_ptr_ptr;
  } else {
    generic_link_hash_entry *h = reinterpret_cast<generic_link_hash_entry *>(
        kix_wrapped_link_hash_lookup(akix, info, lr->u.name, false, false, true));
    // A relocation can only refer to a symbol that the output pass has dealt with. The callback
    // may report the name, but the call fails whichever answer it gives.
    if (h == nullptr || !h->written) {
      const kix_link_callbacks *cb = info->callbacks;
      if (cb != nullptr && cb->unattached_reloc != nullptr &&
          !cb->unattached_reloc(info, lr->u.name, nullptr, nullptr, 0))
        return false;
      kix_set_error(kix_error_bad_value);
      return false;
    }
    // The address of the entry's pointer is stored, so the hash table must outlive the relocation
    // record.
    r->sym_ptr_ptr = &h->sym;
  }

  if (!r->howto->partial_inplace) {
    r->addend = lr->addend;
  } else {
    // The addend goes into the contents.
    kix_size_type size = kix_get_reloc_size(r->howto);
    // Asking for at least one octet means a null result can only be a failed allocation, even for
    // a field of size 0.
    kix_unique_ptr<kix_byte> buf(static_cast<kix_byte *>(kix_zmalloc(size != 0 ? size : 1)));
    if (buf == nullptr) return false;
    // The buffer starts zeroed, so afterwards the field holds the addend alone. For a plain
    // four-octet little-endian field, addend 16 gives the octets 16, 0, 0, 0.
    kix_reloc_status_type rstat = _kix_relocate_contents(r->howto, akix, lr->addend, buf.get());
    switch (rstat) {
      case kix_reloc_ok:
        break;
      case kix_reloc_overflow: {
        const char *name =
            link_order->type == kix_section_reloc_link_order ? lr->u.section->name : lr->u.name;
        // No input section stands behind a link order, so the overflow is reported without a file,
        // section or address.
        if (!cb_reloc_overflow(info, name, r->howto->name, lr->addend, nullptr, nullptr, 0)) return false;
        break;
      }
      default:
        _kix_abort(__FILE__, __LINE__, "_kix_generic_reloc_link_order");
    }
    file_ptr loc = static_cast<file_ptr>(link_order->offset * kix_octets_per_byte(akix));
    if (!kix_set_section_contents(akix, sec, buf.get(), loc, size)) return false;
    // The addend now sits in the section contents; leaving it in the record as well would count it
    // twice.
    r->addend = 0;
  }
  sec->orelocation[sec->reloc_count] = r;
  ++sec->reloc_count;
  return true;
}

namespace {

// Sizes each output section's relocation array for a relocatable link.
bool size_output_relocs(kix *akix) {
  for (asection *o = akix->sections; o != nullptr; o = o->next) {
    // Starts from zero so that the count reflects only the present link orders.
    o->reloc_count = 0;
    for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      if (p->type == kix_section_reloc_link_order || p->type == kix_symbol_reloc_link_order) {
        ++o->reloc_count;
      } else if (p->type == kix_indirect_link_order) {
        asection *input_section = p->u.indirect.section;
        kix *input_kix = input_section->owner;
        long relsize = kix_get_reloc_upper_bound(input_kix, input_section);
        if (relsize < 0) return false;
        // The records are read into a temporary array only to learn their number; the array is
        // freed at the end of each round, and the contents pass reads them again later.
        kix_unique_ptr<arelent *> relocs(
            static_cast<arelent **>(kix_malloc(static_cast<kix_size_type>(relsize))));
        if (relocs == nullptr && relsize != 0) return false;
        long reloc_count =
            kix_canonicalize_reloc(input_kix, input_section, relocs.get(), input_kix->outsymbols);
        if (reloc_count < 0) return false;
        KIX_ASSERT(static_cast<unsigned long>(reloc_count) == input_section->reloc_count);
        o->reloc_count += static_cast<unsigned int>(reloc_count);
      }
    }
    // Two relocation orders and an input section with 5 records make 7 slots. A section with none
    // gets no array, which default_indirect_link_order and _kix_generic_reloc_link_order test for.
    if (o->reloc_count > 0) {
      o->orelocation = static_cast<arelent **>(kix_alloc2(akix, o->reloc_count, sizeof(arelent *)));
      if (o->orelocation == nullptr) return false;
      o->flags |= SEC_RELOC;
      // The count now serves as the index of the next free slot.
      o->reloc_count = 0;
    }
  }
  return true;
}

}  // namespace

// Drives the whole link in a fixed order: symbols of each input, remaining globals, relocation
// arrays, then contents. Symbols come first because relocating needs their final values and
// relocation orders need the written marks; the arrays must exist before any order appends to
// them.
kix_boolean _kix_generic_final_link(kix *akix, kix_link_info *info) {
  std::size_t outsymalloc = 0;
  akix->outsymbols = nullptr;
  akix->symcount = 0;

  // Input sections whose contents some output section takes are marked.
  for (asection *o = akix->sections; o != nullptr; o = o->next)
    for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
      if (p->type == kix_indirect_link_order) p->u.indirect.section->linker_mark = 1;

  for (kix *sub = info->input_kixs; sub != nullptr; sub = sub->link_next)
    if (!_kix_generic_link_output_symbols(akix, sub, info, &outsymalloc)) return false;

  // The walk shares outsymalloc with the passes before and after it, so all of them grow the same
  // table.
  generic_write_global_symbol_info wginfo{info, akix, &outsymalloc};
  kix_link_hash_traverse(info->hash, _kix_generic_link_write_global_symbol, &wginfo);

  // The table ends with a null pointer that is not counted.
  if (!generic_add_output_symbol(akix, &outsymalloc, nullptr)) return false;

  if (info->relocatable && !size_output_relocs(akix)) return false;

  for (asection *o = akix->sections; o != nullptr; o = o->next) {
    for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      kix_boolean ok;
      switch (p->type) {
        case kix_section_reloc_link_order:
        case kix_symbol_reloc_link_order:
          ok = _kix_generic_reloc_link_order(akix, info, o, p);
          break;
        case kix_indirect_link_order:
          // Passes true because the symbol pass above has already matched this input's symbols
          // with the hash table.
          ok = default_indirect_link_order(akix, info, o, p, true);
          break;
        default:
          ok = _kix_default_link_order(akix, info, o, p);
          break;
      }
      // The first failing order ends the link, leaving the contents written so far in the output.
      if (!ok) return false;
    }
  }
  return true;
}
