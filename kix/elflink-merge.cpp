// How a symbol read from an ELF input meets the symbol of the same name
// already in the link table (definitions against references, regular
// objects against shared objects, weak against strong, commons against
// shared data that may be a common, TLS against non-TLS, visibility and the
// default-version aliases of versioned symbols), and the passes over the
// whole table that sizing runs: fixing the reference and definition flags,
// adjusting dynamic symbols, exporting symbols and assigning versions.
// Linker-script assignments define their symbols here too.
#include <cstring>

#include "elf-kix.h"
#include "elf-link.h"
#include "linker.h"

using kix_linker::cb_multiple_common;

namespace {

elf_link_hash_entry *elf_entry(kix_link_hash_entry *h) {
  return reinterpret_cast<elf_link_hash_entry *>(h);
}

void hide_symbol(const elf_backend_data *bed, kix_link_info *info, elf_link_hash_entry *h, bool force) {
  if (bed->elf_backend_hide_symbol != nullptr) (*bed->elf_backend_hide_symbol)(info, h, force);
}

void copy_indirect(const elf_backend_data *bed, kix_link_info *info, elf_link_hash_entry *dir,
                   elf_link_hash_entry *ind) {
  if (bed->elf_backend_copy_indirect_symbol != nullptr)
    (*bed->elf_backend_copy_indirect_symbol)(info, dir, ind);
}

bool is_function(const elf_backend_data *bed, unsigned int type) {
  if (type == STT_NOTYPE) return false;
  return bed->is_function_type != nullptr ? (*bed->is_function_type)(type) : _kix_elf_is_function_type(type);
}

bool relocs_compatible(const elf_backend_data *bed, const kix_target *input, const kix_target *output) {
  return bed->relocs_compatible != nullptr ? (*bed->relocs_compatible)(input, output) : input == output;
}

// The back end that answers for the whole link: the dynamic object's when
// there is one, else the output's.
const elf_backend_data *link_backend(kix_link_info *info) {
  kix *dynobj = is_elf_hash_table(info->hash) ? elf_hash_table(info)->dynobj : nullptr;
  return get_elf_backend_data(dynobj != nullptr ? dynobj : info->output_kix);
}

unsigned int visibility(unsigned int other) {
  return ELF_ST_VISIBILITY(other);
}

void set_visibility(elf_link_hash_entry *h, unsigned int vis) {
  h->other = (h->other & ~ELF_ST_VISIBILITY(-1)) | vis;
}

bool is_defined(const elf_link_hash_entry *h) {
  return h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak;
}

bool is_undefined(const elf_link_hash_entry *h) {
  return h->root.type == kix_link_hash_undefined || h->root.type == kix_link_hash_undefweak;
}

// Whether H is on the table's undefined list (the list also marks
// references: a successor, or the tail itself).
bool on_undefined_list(const kix_link_info *info, const elf_link_hash_entry *h) {
  return h->root.u.undef.next != nullptr || info->hash->undefs_tail == &h->root;
}

// Section flags of data that is allocated but not loaded (.bss-like).
bool allocated_not_loaded(const asection *sec) {
  return (sec->flags & SEC_ALLOC) != 0 && (sec->flags & SEC_LOAD) == 0;
}

// The four ways a TLS symbol can clash with a non-TLS one, the TLS side
// first.  (The handler takes the file and section arguments before the
// others.)
void report_tls_mismatch(const char *name, kix *tkix, asection *tsec, bool tdef, kix *ntkix, asection *ntsec,
                         bool ntdef) {
  if (tdef && ntdef)
    (*_kix_error_handler)(
        _("%s: TLS definition in %B section %A mismatches non-TLS definition in %B section %A"), tkix, tsec,
        ntkix, ntsec, name);
  else if (!tdef && !ntdef)
    (*_kix_error_handler)(_("%s: TLS reference in %B mismatches non-TLS reference in %B"), tkix, ntkix, name);
  else if (tdef)
    (*_kix_error_handler)(_("%s: TLS definition in %B section %A mismatches non-TLS reference in %B"), tkix,
                          tsec, ntkix, name);
  else
    (*_kix_error_handler)(_("%s: TLS reference in %B mismatches non-TLS definition in %B section %A"), tkix,
                          ntkix, ntsec, name);
}

// Undoes H's tie to the shared object that defined it, for a non-default
// visibility definition of a regular object.
void drop_dynamic_state(const elf_backend_data *bed, kix_link_info *info, elf_link_hash_entry *h,
                        unsigned int new_vis) {
  if (new_vis != STV_PROTECTED) {
    hide_symbol(bed, info, h, true);
    h->forced_local = 0;
    h->ref_dynamic = 0;
  } else {
    h->ref_dynamic = 1;
  }
  h->def_dynamic = 0;
  h->size = 0;
  h->type = STT_NOTYPE;
}

// Everything merging one symbol looks at and changes.
struct merge_state {
  kix *akix;
  kix_link_info *info;
  const elf_backend_data *bed;
  Elf_Internal_Sym *sym;
  asection **psec;
  kix_vma *pvalue;
  unsigned int *pold_alignment;
  kix_boolean *skip, *override, *type_change_ok, *size_change_ok;
  elf_link_hash_entry *hi = nullptr;  // the entry looked up
  elf_link_hash_entry *h = nullptr;   // the entry it stands for
  asection *sec = nullptr;            // the new symbol's section
  kix *oldkix = nullptr;              // where the old symbol came from
  asection *oldsec = nullptr;
  bool newdyn = false, olddyn = false;
  bool newdef = false, olddef = false;
  bool newweak = false, oldweak = false;
  bool newfunc = false, oldfunc = false;
  bool newdyncommon = false, olddyncommon = false;
  elf_link_hash_entry *flip = nullptr;  // a default-version alias to turn around
};

// The old symbol's descriptor and section, and the alignment of an old
// common.
void find_old_symbol(merge_state &st) {
  elf_link_hash_entry *h = st.h;
  switch (h->root.type) {
    case kix_link_hash_undefined:
    case kix_link_hash_undefweak:
      st.oldkix = h->root.u.undef.akix;
      break;
    case kix_link_hash_defined:
    case kix_link_hash_defweak:
      st.oldsec = h->root.u.def.section;
      st.oldkix = st.oldsec->owner;
      break;
    case kix_link_hash_common:
      st.oldsec = h->root.u.c.p->section;
      st.oldkix = st.oldsec->owner;
      if (st.pold_alignment != nullptr) *st.pold_alignment = h->root.u.c.p->alignment_power;
      break;
    default:
      break;
  }
}

// Turns H into a reference again: the shared definition it had gives way.
void make_undefined(elf_link_hash_entry *h, kix *referrer) {
  h->root.type = kix_link_hash_undefined;
  h->root.u.undef.akix = referrer;
}

// What shared objects do with the name, for the as-needed and
// unresolved-symbol checks.
void note_shared_use(merge_state &st) {
  if (!st.newdyn) return;
  if (!kix_is_und_section(st.sec)) {
    st.h->dynamic_def = 1;
    st.hi->dynamic_def = 1;
  } else if (!st.newweak) {
    st.h->ref_dynamic_nonweak = 1;
    st.hi->ref_dynamic_nonweak = 1;
  }
}

// An executable does not take a shared object's definition of another
// type over a regular one reached through its default version.
bool default_version_type_clash(const merge_state &st) {
  const elf_link_hash_entry *h = st.h;
  const kix_link_info *info = st.info;
  const unsigned int symtype = ELF_ST_TYPE(st.sym->st_info);
  return st.pold_alignment == nullptr && !info->shared && !info->export_dynamic && !h->ref_dynamic &&
         st.newdyn && st.newdef && !st.olddyn &&
         (h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_common) &&
         symtype != h->type && symtype != STT_NOTYPE && h->type != STT_NOTYPE && !(st.newfunc && st.oldfunc);
}

// TLS and non-TLS symbols of one name cannot be resolved against each
// other; a plugin's stand-in symbols carry no reliable type.  False when
// the clash was reported.
bool check_tls(merge_state &st, const char *name) {
  if (st.oldkix == nullptr) return true;
  if ((st.oldkix->flags & KIX_PLUGIN) != 0) {
    *st.type_change_ok = true;
    return true;
  }
  const unsigned int symtype = ELF_ST_TYPE(st.sym->st_info);
  if (symtype == st.h->type || (symtype != STT_TLS && st.h->type != STT_TLS)) return true;
  if (symtype == STT_TLS)
    report_tls_mismatch(name, st.akix, st.sec, st.newdef, st.oldkix, st.oldsec, st.olddef);
  else
    report_tls_mismatch(name, st.oldkix, st.oldsec, st.olddef, st.akix, st.sec, st.newdef);
  kix_set_error(kix_error_bad_value);
  return false;
}

// A regular definition of non-default visibility drops the shared
// definition.
void drop_shared_definition(merge_state &st, unsigned int newvis) {
  elf_link_hash_entry *h = st.h;
  elf_link_hash_entry *hi = st.hi;
  if (hi->root.type == kix_link_hash_indirect) {
    // HI is the default-version alias of the shared definition H; once
    // regular code used H, the versioned name stands for the bare one.
    if (h->ref_regular) {
      hi->root.type = h->root.type;
      h->root.type = kix_link_hash_indirect;
      h->root.u.i.link = &hi->root;
      copy_indirect(st.bed, st.info, hi, h);
      drop_dynamic_state(st.bed, st.info, h, newvis);
    }
    h = hi;
  }
  if (on_undefined_list(st.info, h)) {
    make_undefined(h, st.akix);
  } else {
    h->root.type = kix_link_hash_new;
    h->root.u.undef.akix = nullptr;
  }
  drop_dynamic_state(st.bed, st.info, h, newvis);
}

// Which changes of type and size go without a warning, and whether either
// side is shared data that may have been a common.
void classify(merge_state &st) {
  elf_link_hash_entry *h = st.h;
  // Against a symbol of the other kind, a definition counts as strong.
  if (st.newdef && !st.newdyn && st.olddyn) st.newweak = false;
  if (st.olddef && st.newdyn) st.oldweak = false;

  if (st.newfunc && st.oldfunc) *st.type_change_ok = true;
  if (st.oldweak || st.newweak || (st.newdef && h->root.type == kix_link_hash_undefined))
    *st.type_change_ok = true;
  if (*st.type_change_ok || h->root.type == kix_link_hash_undefined) *st.size_change_ok = true;

  // Shared data in an allocated, unloaded section may have been a common
  // when the shared object was made.
  st.newdyncommon = st.newdyn && st.newdef && !st.newweak && allocated_not_loaded(st.sec) &&
                    st.sym->st_size > 0 && !st.newfunc;
  st.olddyncommon = st.olddyn && st.olddef && h->root.type == kix_link_hash_defined && h->def_dynamic &&
                    allocated_not_loaded(h->root.u.def.section) && h->size > 0 && !st.oldfunc;
}

// The new symbol gives way to the old one: it is entered in SEC instead
// (the undefined section, or a common section).
void give_way(merge_state &st, asection *sec) {
  *st.override = true;
  st.newdef = false;
  st.newdyncommon = false;
  *st.psec = st.sec = sec;
  *st.size_change_ok = true;
}

// Rules for a shared symbol meeting what is there; false when the driver
// stopped the link.
bool shared_meets_old(merge_state &st) {
  elf_link_hash_entry *h = st.h;
  const kix_size_type size = st.sym->st_size;
  // Two shared commons: the larger size wins.
  if (st.olddyncommon && st.newdyncommon && size != h->size) {
    if (!cb_multiple_common(st.info, &h->root, st.akix, kix_link_hash_common, size)) return false;
    if (size > h->size) h->size = size;
    *st.size_change_ok = true;
  }

  // A shared definition never overrides an existing definition.
  if (st.newdyn && st.newdef &&
      (st.olddef || (h->root.type == kix_link_hash_common && (st.newweak || st.newfunc)))) {
    give_way(st, kix_und_section_ptr);
    if (h->root.type == kix_link_hash_common) *st.type_change_ok = true;
  }

  // A shared symbol that looks like a common joins the common.
  if (st.newdyncommon && h->root.type == kix_link_hash_common) {
    *st.pvalue = size;
    give_way(st,
             st.bed->common_section != nullptr ? (*st.bed->common_section)(st.oldsec) : kix_com_section_ptr);
  }
  return true;
}

// A weak definition meeting a definition is ignored, but its visibility
// still counts.
void weak_meets_definition(merge_state &st) {
  if (!(st.newdef && st.olddef && st.newweak)) return;
  // Unless the old one only came from a plugin's stand-in object.
  if (!(st.oldkix != nullptr && (st.oldkix->flags & KIX_PLUGIN) != 0 && (st.akix->flags & KIX_PLUGIN) == 0))
    *st.skip = true;
  elf_merge_st_other(st.akix, st.h, st.sym, true, st.newdyn);
  const unsigned int vis = visibility(st.h->other);
  if (st.h->dynindx != -1 && (vis == STV_INTERNAL || vis == STV_HIDDEN))
    hide_symbol(st.bed, st.info, st.h, true);
}

// H no longer holds the shared definition; a default-version alias takes
// its place, or else the shared version goes.
void leave_shared_definition(merge_state &st) {
  make_undefined(st.h, st.oldkix);
  *st.size_change_ok = true;
  if (st.hi->root.type == kix_link_hash_indirect)
    st.flip = st.hi;
  else
    st.h->verinfo.verdef = nullptr;
}

// Rules for a regular symbol meeting a shared one; false when the driver
// stopped the link.
bool regular_meets_shared(merge_state &st) {
  elf_link_hash_entry *h = st.h;
  const bool common = kix_is_com_section(st.sec);
  // A regular definition, or a common against a weak or function shared
  // symbol, overrides the shared definition.
  if (!st.newdyn && (st.newdef || (common && (st.oldweak || st.oldfunc))) && st.olddyn && st.olddef &&
      h->def_dynamic) {
    if (common) {
      if (st.oldfunc) {
        h->def_dynamic = 0;
        h->type = STT_NOTYPE;
      }
      *st.type_change_ok = true;
    }
    leave_shared_definition(st);
  }

  // A regular common meets shared data that looks like a common: the
  // common takes the larger size and the shared section's alignment.
  if (!st.newdyn && common && st.olddyncommon) {
    if (!cb_multiple_common(st.info, &h->root, st.akix, kix_link_hash_common, st.sym->st_size)) return false;
    if (h->size > *st.pvalue) *st.pvalue = h->size;
    // Only the merge of a default-version alias passes no place for the
    // alignment, and such an alias never gets here.
    if (st.pold_alignment != nullptr)
      *st.pold_alignment = h->root.u.def.section->alignment_power;
    else
      KIX_FAIL();
    *st.type_change_ok = true;
    leave_shared_definition(st);
  }
  return true;
}

// The default-version alias becomes the real entry, H its alias.
void flip_default_version(merge_state &st) {
  elf_link_hash_entry *h = st.h;
  elf_link_hash_entry *flip = st.flip;
  if (flip == nullptr) return;
  flip->root.type = h->root.type;
  flip->root.u.undef.akix = h->root.u.undef.akix;
  h->root.type = kix_link_hash_indirect;
  h->root.u.i.link = &flip->root;
  copy_indirect(st.bed, st.info, flip, h);
  if (h->def_dynamic) {
    h->def_dynamic = 0;
    flip->ref_dynamic = 1;
  }
}

}  // namespace

kix_boolean _kix_elf_merge_symbol(kix *akix, kix_link_info *info, const char *name, Elf_Internal_Sym *sym,
                                  asection **psec, kix_vma *pvalue, elf_link_hash_entry **sym_hash,
                                  kix **poldkix, kix_boolean *pold_weak, unsigned int *pold_alignment,
                                  kix_boolean *skip, kix_boolean *override, kix_boolean *type_change_ok,
                                  kix_boolean *size_change_ok) {
  *skip = false;
  *override = false;
  merge_state st{akix,
                 info,
                 get_elf_backend_data(akix),
                 sym,
                 psec,
                 pvalue,
                 pold_alignment,
                 skip,
                 override,
                 type_change_ok,
                 size_change_ok};
  st.sec = *psec;

  // The entry, made if new; references go through symbol wrapping.
  if (kix_is_und_section(st.sec))
    st.hi = elf_entry(kix_wrapped_link_hash_lookup(akix, info, name, true, false, false));
  else
    st.hi = elf_link_hash_lookup(elf_hash_table(info), name, true, false, false);
  if (st.hi == nullptr) return false;
  *sym_hash = st.hi;
  st.h = elf_follow_link(st.hi);
  elf_link_hash_entry *h = st.h;
  find_old_symbol(st);

  if (poldkix != nullptr && *poldkix == nullptr) *poldkix = st.oldkix;
  st.newweak = ELF_ST_BIND(sym->st_info) == STB_WEAK;
  st.oldweak = h->root.type == kix_link_hash_defweak || h->root.type == kix_link_hash_undefweak;
  if (pold_weak != nullptr) *pold_weak = st.oldweak;

  // A file of another kind goes through the generic rules only.
  if (!relocs_compatible(st.bed, akix->xvec, info->output_kix->xvec)) return true;

  kix_elf_link_mark_dynamic_symbol(info, h, sym);
  st.newdyn = (akix->flags & DYNAMIC) != 0;
  note_shared_use(st);

  // First sight: nothing to resolve against.
  if (h->root.type == kix_link_hash_new) {
    h->non_elf = 0;
    return true;
  }
  // A weak versioned symbol meeting itself.
  if (st.oldkix == akix && (st.newweak || st.oldweak) && (!st.newdyn || !h->def_regular)) return true;

  if (st.oldkix != nullptr)
    st.olddyn = (st.oldkix->flags & DYNAMIC) != 0;
  else if (st.oldsec != nullptr)
    st.olddyn = st.oldsec->symbol != nullptr && (st.oldsec->symbol->flags & KIX_SYM_DYNAMIC) != 0;
  st.newdef = !kix_is_und_section(st.sec) && !kix_is_com_section(st.sec);
  st.olddef = !is_undefined(h) && h->root.type != kix_link_hash_common;
  st.newfunc = is_function(st.bed, ELF_ST_TYPE(sym->st_info));
  st.oldfunc = is_function(st.bed, h->type);

  if (default_version_type_clash(st)) {
    *skip = true;
    return true;
  }
  if (!check_tls(st, name)) return false;

  // A protected or hidden symbol is not overridden by a shared definition.
  if (st.newdyn && visibility(h->other) != STV_DEFAULT && !kix_is_und_section(st.sec)) {
    *skip = true;
    h->ref_dynamic = 1;
    st.hi->ref_dynamic = 1;
    if (visibility(h->other) == STV_PROTECTED) return kix_elf_link_record_dynamic_symbol(info, h);
    return true;
  }
  const unsigned int newvis = visibility(sym->st_other);
  if (!st.newdyn && newvis != STV_DEFAULT && h->def_dynamic) {
    drop_shared_definition(st, newvis);
    return true;
  }

  classify(st);
  if (st.bed->merge_symbol != nullptr) {
    if (!(*st.bed->merge_symbol)(info, h, sym, psec, st.newdef, st.olddef, st.oldkix, st.oldsec))
      return false;
    st.sec = *psec;
  }
  if (!shared_meets_old(st)) return false;
  weak_meets_definition(st);
  if (!regular_meets_shared(st)) return false;
  flip_default_version(st);
  return true;
}

void elf_merge_st_other(kix *akix, elf_link_hash_entry *h, const Elf_Internal_Sym *isym,
                        kix_boolean definition, kix_boolean dynamic) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (bed->elf_backend_merge_symbol_attribute != nullptr)
    (*bed->elf_backend_merge_symbol_attribute)(h, isym, definition, dynamic);

  unsigned int symvis = visibility(isym->st_other);
  // A definition from a library marked not to export its symbols is
  // hidden in the output.
  if (definition && !dynamic &&
      (akix->no_export || (akix->my_archive != nullptr && akix->my_archive->no_export)) &&
      symvis != STV_INTERNAL)
    symvis = STV_HIDDEN;

  if (dynamic || symvis == STV_DEFAULT) return;
  // The more constraining visibility wins; internal < hidden < protected.
  const unsigned int hvis = visibility(h->other);
  if (hvis == STV_DEFAULT || symvis < hvis) set_visibility(h, symvis);
}

kix_boolean _kix_elf_fix_symbol_flags(elf_link_hash_entry *h, elf_info_failed *eif) {
  kix_link_info *info = eif->info;
  const elf_backend_data *bed = link_backend(info);

  if (h->non_elf) {
    // A symbol first seen in a non-ELF input: its flags are worked out
    // from where it now stands.
    h = elf_follow_link(h);
    if (!is_defined(h)) {
      h->ref_regular = 1;
      h->ref_regular_nonweak = 1;
    } else {
      kix *owner = h->root.u.def.section->owner;
      if (owner != nullptr && owner->xvec->flavour == kix_target_elf_flavour) {
        h->ref_regular = 1;
        h->ref_regular_nonweak = 1;
      } else {
        h->def_regular = 1;
      }
    }
    if (h->dynindx == -1 && (h->def_dynamic || h->ref_dynamic)) {
      if (!kix_elf_link_record_dynamic_symbol(info, h)) {
        eif->failed = true;
        return false;
      }
    }
  } else if (is_defined(h) && !h->def_regular) {
    // Defined by a linker script or in a non-ELF input.
    asection *sec = h->root.u.def.section;
    kix *owner = sec->owner;
    if (owner != nullptr ? owner->xvec->flavour != kix_target_elf_flavour
                         : kix_is_abs_section(sec) && !h->def_dynamic)
      h->def_regular = 1;
  }

  if (bed->elf_backend_fixup_symbol != nullptr && !(*bed->elf_backend_fixup_symbol)(info, h)) return false;

  // A common that this link allocated counts as a regular definition.
  if (h->root.type == kix_link_hash_defined && !h->def_regular && h->ref_regular && !h->def_dynamic) {
    kix *owner = h->root.u.def.section->owner;
    if (owner == nullptr || (owner->flags & (DYNAMIC | KIX_PLUGIN)) == 0) h->def_regular = 1;
  }

  const unsigned int vis = visibility(h->other);
  // A shared object calls its own symbolic or hidden functions directly.
  if (h->needs_plt && info->shared && is_elf_hash_table(info->hash) &&
      (SYMBOLIC_BIND(info, h) || vis != STV_DEFAULT) && h->def_regular)
    hide_symbol(bed, info, h, vis == STV_INTERNAL || vis == STV_HIDDEN);

  if (vis != STV_DEFAULT && h->root.type == kix_link_hash_undefweak) hide_symbol(bed, info, h, true);

  // A weak alias of a shared object passes its references to the strong
  // symbol, unless a regular object now defines that one.
  if (h->u.weakdef != nullptr) {
    elf_link_hash_entry *weakdef = h->u.weakdef;
    if (weakdef->def_regular) {
      h->u.weakdef = nullptr;
    } else {
      h = elf_follow_link(h);
      KIX_ASSERT(is_defined(h));
      KIX_ASSERT(weakdef->def_dynamic);
      KIX_ASSERT(is_defined(weakdef));
      copy_indirect(bed, info, weakdef, h);
    }
  }
  return true;
}

kix_boolean _kix_elf_adjust_dynamic_symbol(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  kix_link_info *info = eif->info;
  if (!is_elf_hash_table(info->hash)) return false;
  // Version aliases are handled through the entry they stand for.
  if (h->root.type == kix_link_hash_indirect) return true;
  if (!_kix_elf_fix_symbol_flags(h, eif)) return false;

  elf_link_hash_table *htab = elf_hash_table(info);
  // Only a symbol that a shared object defines and a regular object uses
  // needs a PLT entry or a copy.
  if (!h->needs_plt && h->type != STT_GNU_IFUNC &&
      (h->def_regular || !h->def_dynamic ||
       (!h->ref_regular && (h->u.weakdef == nullptr || h->u.weakdef->dynindx == -1)))) {
    h->plt = htab->init_plt_offset;
    return true;
  }

  if (h->dynamic_adjusted) return true;
  h->dynamic_adjusted = 1;

  // The strong symbol of a weak alias is placed first, so that the alias
  // can follow it.
  if (h->u.weakdef != nullptr) {
    h->u.weakdef->ref_regular = 1;
    if (!_kix_elf_adjust_dynamic_symbol(h->u.weakdef, eif)) return false;
  }

  if (h->size == 0 && h->type == STT_NOTYPE && !h->needs_plt)
    (*_kix_error_handler)(_("warning: type and size of dynamic symbol `%s' are not defined"),
                          h->root.root.string);

  const elf_backend_data *bed = link_backend(info);
  if (bed->elf_backend_adjust_dynamic_symbol != nullptr &&
      !(*bed->elf_backend_adjust_dynamic_symbol)(info, h)) {
    eif->failed = true;
    return false;
  }
  return true;
}

namespace {

// The version node a version-script names for a symbol whose name carries
// VERSION (the text after "@" or "@@", NAME_LEN characters of name before
// it); null when none has that name.  The node is marked used.
bool match_script_version(kix_link_info *info, elf_info_failed *sinfo, elf_link_hash_entry *h,
                          const char *version, std::size_t name_len, kix_elf_version_tree **found) {
  *found = nullptr;
  const elf_backend_data *bed = link_backend(info);
  for (kix_elf_version_tree *t = info->version_info; t != nullptr; t = t->next) {
    if (std::strcmp(t->name, version) != 0) continue;
    kix_unique_ptr<char> bare(static_cast<char *>(kix_malloc(name_len + 1)));
    if (bare == nullptr) {
      sinfo->failed = true;
      return false;
    }
    std::memcpy(bare.get(), h->root.root.string, name_len);
    bare.get()[name_len] = '\0';
    h->verinfo.vertree = t;
    t->used = true;
    kix_elf_version_expr *d = nullptr;
    if (t->globals.list != nullptr) d = (*t->match)(&t->globals, nullptr, bare.get());
    // A symbol the node lists as local is not exported.
    if (d == nullptr && t->locals.list != nullptr) {
      d = (*t->match)(&t->locals, nullptr, bare.get());
      if (d != nullptr && h->dynindx != -1 && !info->export_dynamic) hide_symbol(bed, info, h, true);
    }
    *found = t;
    return true;
  }
  return true;
}

}  // namespace

kix_boolean _kix_elf_link_assign_sym_version(elf_link_hash_entry *h, void *data) {
  auto *sinfo = static_cast<elf_info_failed *>(data);
  kix_link_info *info = sinfo->info;

  elf_info_failed eif{info, false};
  if (!_kix_elf_fix_symbol_flags(h, &eif)) {
    if (eif.failed) sinfo->failed = true;
    return false;
  }
  if (!h->def_regular) return true;

  const elf_backend_data *bed = link_backend(info);
  const char *at = std::strchr(h->root.root.string, '@');
  if (at != nullptr && h->verinfo.vertree == nullptr) {
    // "name@ver" is a hidden version, "name@@ver" the default one.
    bool hidden = at[1] != '@';
    const char *version = hidden ? at + 1 : at + 2;
    if (*version == '\0') {
      if (hidden) h->hidden = 1;
      return true;
    }

    kix_elf_version_tree *t;
    if (!match_script_version(info, sinfo, h, version, static_cast<std::size_t>(at - h->root.root.string),
                              &t))
      return false;
    if (t == nullptr) {
      if (!info->executable) {
        (*_kix_error_handler)(_("%B: version node not found for symbol %s"), info->output_kix,
                              h->root.root.string);
        kix_set_error(kix_error_bad_value);
        sinfo->failed = true;
        return false;
      }
      // An executable defines the versions its dynamic symbols ask for.
      if (h->dynindx == -1) return true;
      t = static_cast<kix_elf_version_tree *>(kix_zalloc(info->output_kix, sizeof(kix_elf_version_tree)));
      if (t == nullptr) {
        sinfo->failed = true;
        return false;
      }
      t->name = version;
      t->name_indx = static_cast<unsigned int>(-1);
      t->used = true;
      // An anonymous first node has no number of its own.
      unsigned int vernum = 1;
      if (info->version_info != nullptr && info->version_info->vernum == 0) vernum = 0;
      kix_elf_version_tree **pp = &info->version_info;
      for (; *pp != nullptr; pp = &(*pp)->next) ++vernum;
      t->vernum = vernum;
      *pp = t;
      h->verinfo.vertree = t;
    }
    if (hidden) h->hidden = 1;
  }

  if (h->verinfo.vertree == nullptr && info->version_info != nullptr) {
    kix_boolean hide = false;
    h->verinfo.vertree = kix_find_version_for_sym(info->version_info, h->root.root.string, &hide);
    if (hide) hide_symbol(bed, info, h, true);
  }
  return true;
}

kix_boolean _kix_elf_export_symbol(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  if (h->root.type == kix_link_hash_indirect) return true;
  kix_link_info *info = eif->info;
  if (h->dynindx == -1 && (info->export_dynamic || h->dynamic) && (h->ref_regular || h->def_regular) &&
      !kix_hide_sym_by_version(info->version_info, h->root.root.string)) {
    if (!kix_elf_link_record_dynamic_symbol(info, h)) {
      eif->failed = true;
      return false;
    }
  }
  return true;
}

kix_boolean kix_elf_record_link_assignment(kix *output, kix_link_info *info, const char *name,
                                           kix_boolean provide, kix_boolean hidden) {
  if (!is_elf_hash_table(info->hash)) return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, !provide, true, false);
  if (h == nullptr) return provide;

  const elf_backend_data *bed = get_elf_backend_data(output);
  switch (h->root.type) {
    case kix_link_hash_new:
      kix_elf_link_mark_dynamic_symbol(info, h, nullptr);
      h->non_elf = 0;
      break;
    case kix_link_hash_undefined:
    case kix_link_hash_undefweak: {
      const bool listed = on_undefined_list(info, h);
      h->root.type = kix_link_hash_new;
      if (listed) kix_link_repair_undef_list(&htab->root);
      break;
    }
    case kix_link_hash_indirect: {
      // A versioned shared symbol: the script's definition takes the place
      // of the entry at the end of the alias chain.
      elf_link_hash_entry *hv = elf_follow_link(h);
      make_undefined(h, output);
      hv->root.type = kix_link_hash_indirect;
      hv->root.u.i.link = &h->root;
      copy_indirect(bed, info, h, hv);
      break;
    }
    case kix_link_hash_warning:
      // The script names a symbol that carries a warning; there is no
      // entry of its own to define.
      KIX_FAIL();
      kix_set_error(kix_error_invalid_operation);
      return false;
    default:
      break;
  }

  if (h->def_dynamic && !h->def_regular) {
    if (provide) {
      // The script's value must win over the shared object's.
      if (is_defined(h))
        make_undefined(h, h->root.u.def.section->owner);
      else if (!is_undefined(h))
        make_undefined(h, output);
    } else {
      // The symbol is no longer the shared object's.
      h->verinfo.verdef = nullptr;
    }
  }
  h->def_regular = 1;

  if (hidden) {
    if (visibility(h->other) != STV_INTERNAL) set_visibility(h, STV_HIDDEN);
    hide_symbol(bed, info, h, true);
  }

  const unsigned int vis = visibility(h->other);
  if (!info->relocatable && h->dynindx != -1 && (vis == STV_HIDDEN || vis == STV_INTERNAL))
    h->forced_local = 1;

  if (h->dynindx == -1 && (h->def_dynamic || h->ref_dynamic || info->shared ||
                           (info->executable && htab->is_relocatable_executable))) {
    if (!kix_elf_link_record_dynamic_symbol(info, h)) return false;
    // The strong symbol of a weak alias must be dynamic with it.
    if (h->u.weakdef != nullptr && h->u.weakdef->dynindx == -1 &&
        !kix_elf_link_record_dynamic_symbol(info, h->u.weakdef))
      return false;
  }
  return true;
}
