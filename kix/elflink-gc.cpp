// Section garbage collection of an ELF link: the roots are marked, marking
// follows every relocation of a marked section to the section it keeps, and
// whatever stays unmarked is excluded from the output.  Virtual-table
// relocations are recorded so that unused table slots keep no code alive.
// Beside it: the linker-script test of section flags, GOT offsets for back
// ends that count GOT references while collecting, and the discarding of
// .eh_frame and .stab entries of removed code.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elf-link.h"

namespace {

bool is_elf_input(const kix *akix) {
  return akix->xvec->flavour == kix_target_elf_flavour;
}

bool is_defined(const elf_link_hash_entry *h) {
  return h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak;
}

// The number of global symbols of AKIX's sym_hashes array.
std::size_t global_symbol_count(kix *akix) {
  const elf_obj_tdata *t = elf_tdata(akix);
  const std::size_t sizeof_sym = get_elf_backend_data(akix)->s->sizeof_sym;
  // Dividing the table size by the record size counts locals and globals together. When bad_symtab
  // is set the two kinds are mixed, so the whole count stands; otherwise the sh_info leading
  // locals come off. A table of 0x180 bytes with 24-byte symbols and sh_info 10 gives 16 - 10 = 6.
  // An sh_info beyond the count gives 0 instead of wrapping.
  const std::size_t count = t->symtab_hdr.sh_size / sizeof_sym;
  if (t->bad_symtab) return count;
  return count > t->symtab_hdr.sh_info ? count - t->symtab_hdr.sh_info : 0;
}

// The relocation records SECTION's headers hold: whole records only, as
// many as were read.
std::size_t relocation_records(const asection *section) {
  const kix_elf_section_data *esd = elf_section_data(section);
  std::size_t n = 0;
  // A zero sh_entsize contributes nothing, which also avoids dividing by zero. The sum is then
  // capped by reloc_count, and reloc_count is used alone when the section has neither header.
  for (const Elf_Internal_Shdr *hdr : {esd->rel.hdr, esd->rela.hdr})
    if (hdr && hdr->sh_entsize != 0) n += hdr->sh_size / hdr->sh_entsize;
  if (!esd->rel.hdr && !esd->rela.hdr) return section->reloc_count;
  return n < section->reloc_count ? n : section->reloc_count;
}

// Keeps a cookie's walk inside the records of SECTION.
void clamp_cookie(elf_reloc_cookie *cookie, const asection *section) {
  if (!cookie->rels) return;
  // One external record can expand to several internal ones, so the record count is scaled before
  // it is added to rels. The end is only ever moved down, never past the relend the cookie came
  // with.
  const unsigned per_record = get_elf_backend_data(cookie->akix)->s->int_rels_per_ext_rel;
  Elf_Internal_Rela *end = cookie->rels + relocation_records(section) * per_record;
  if (end < cookie->relend) cookie->relend = end;
}

// Releases the relocations of a cookie unless the section caches them.
void release_cookie_rels(elf_reloc_cookie *cookie, asection *section) {
  // The section owns the array when its cached pointer is the same one, and freeing it then would
  // leave the section with a dangling cache. The pointers are cleared either way, so the cookie
  // can be filled again for another section.
  if (cookie->rels && elf_section_data(section)->relocs != cookie->rels) std::free(cookie->rels);
  cookie->rels = cookie->rel = cookie->relend = nullptr;
}

// Releases the local symbols of a cookie unless the symbol table caches them.
void release_cookie_syms(elf_reloc_cookie *cookie, kix *akix) {
  if (cookie->locsyms &&
      elf_tdata(akix)->symtab_hdr.contents != reinterpret_cast<unsigned char *>(cookie->locsyms))
    std::free(cookie->locsyms);
  cookie->locsyms = nullptr;
}

// A virtual table's record, made zeroed on first need.
elf_link_virtual_table_entry *vtable_of(kix *akix, elf_link_hash_entry *h) {
  // Null comes back when the pool has no memory, so callers test the result before writing to it.
  if (!h->vtable)
    h->vtable =
        static_cast<elf_link_virtual_table_entry *>(kix_zalloc(akix, sizeof(elf_link_virtual_table_entry)));
  return h->vtable;
}

// A parent of all ones is the mark kix_elf_gc_record_vtinherit stores for an unknown parent. It is
// not an address and must be ruled out before the parent is followed.
bool has_usable_parent(const elf_link_hash_entry *h) {
  return h->vtable && h->vtable->parent &&
         h->vtable->parent != reinterpret_cast<elf_link_hash_entry *>(static_cast<std::intptr_t>(-1));
}

// The number of slots of a table of SIZE bytes.
std::size_t slots_of(std::size_t size, unsigned log_file_align) {
  return size >> log_file_align;
}

// Propagates the used slots of H's parents into H; PATH holds the entries
// being propagated, so that a cycle of parents ends the walk.
void propagate_vtable(elf_link_hash_entry *h, std::vector<elf_link_hash_entry *> &path) {
  // Merges from the topmost ancestor downwards: the recursion completes the parent's array before
  // this entry reads it. The element at used[-1] is the "already merged" flag, so a table reached
  // both as a parent and by the hash traversal is merged once.
  if (!has_usable_parent(h)) return;
  elf_link_virtual_table_entry *vt = h->vtable;
  if (vt->used && vt->used[-1]) return;
  elf_link_hash_entry *parent = vt->parent;
  // With A and B as each other's parent, starting at A pushes A and recurses into B, whose parent
  // A is found in PATH, so that call returns and A still merges what B has recorded.
  for (const elf_link_hash_entry *p : path)
    if (p == parent) return;
  path.push_back(h);
  propagate_vtable(parent, path);
  path.pop_back();

  kix_boolean *parent_used = parent->vtable ? parent->vtable->used : nullptr;
  const std::size_t parent_size = parent->vtable ? parent->vtable->size : 0;
  // A table with no recorded entries of its own takes over the parent's array by pointer, together
  // with its size. Nothing is copied, so the two tables share the slots and the flag before them
  // from here on.
  if (!vt->used) {
    vt->used = parent_used;
    vt->size = parent_size;
    return;
  }
  vt->used[-1] = true;
  // The slot width comes from the back end of the input that defines the table, so the merge needs
  // a defined symbol whose section has an owner.
  if (!parent_used || !is_defined(h) || !h->root.u.def.section || !h->root.u.def.section->owner) return;
  const unsigned log_file_align = get_elf_backend_data(h->root.u.def.section->owner)->s->log_file_align;
  // The child's array may be shorter than the parent's.
  std::size_t n = slots_of(parent_size, log_file_align);
  const std::size_t own = slots_of(vt->size, log_file_align);
  // Both arrays are indexed by i, so the shorter one sets the limit: a parent of 40 bytes and a
  // child of 24, with 8-byte slots, merge slots 0 to 2.
  if (n > own) n = own;
  for (std::size_t i = 0; i < n; i++)
    if (parent_used[i]) vt->used[i] = true;
}

// Excludes every unmarked section of the ELF inputs.
bool elf_gc_sweep(kix *output, kix_link_info *info) {
  // Runs after all marking is finished, since a gc_mark of zero is taken here as final. False
  // means that relocations could not be read or that the back end's hook failed, and it ends the
  // collection.
  const elf_backend_data *bed = get_elf_backend_data(output);
  for (kix *sub = info->input_kixs; sub; sub = sub->link_next) {
    if (!is_elf_input(sub)) continue;
    for (asection *o = sub->sections; o; o = o->next) {
      // A group section follows its first member.
      if (o->flags & SEC_GROUP) {
        asection *first = elf_next_in_group(o);
        o->gc_mark = first ? first->gc_mark : 0;
      }
      // Sections that were excluded before collection are passed over as well, so they are neither
      // reported nor handed to the back end's hook.
      if (o->gc_mark || (o->flags & SEC_EXCLUDE)) continue;
      o->flags |= SEC_EXCLUDE;
      if (info->print_gc_sections && o->size != 0)
        _kix_error_handler("Removing unused section '%s' in file '%B'", o->name, sub);

      // The back end is shown the relocations of the section being dropped, so that it can undo
      // what it counted for them. Sections without relocations, or already sent to the absolute
      // section, have nothing to show.
      if (bed->gc_sweep_hook && (o->flags & SEC_RELOC) && o->reloc_count > 0 &&
          !(o->output_section && kix_is_abs_section(o->output_section))) {
        Elf_Internal_Rela *relocs = _kix_elf_link_read_relocs(sub, o, nullptr, nullptr, info->keep_memory);
        if (!relocs) return false;
        const kix_boolean ok = bed->gc_sweep_hook(sub, info, o, relocs);
        if (elf_section_data(o)->relocs != relocs) std::free(relocs);
        if (!ok) return false;
      }
    }
  }
  return true;
}

// Called once per global symbol, with the running offset carried in ARG. The count is read before
// the offset is stored. With gotoff at 24 and an 8-byte element, a referenced symbol gets 24 and
// the next one 32; an unreferenced symbol gets all ones and uses no space.
kix_boolean elf_gc_allocate_got_offsets(elf_link_hash_entry *h, void *arg) {
  auto *gofarg = static_cast<alloc_got_off_arg *>(arg);
  kix *output = gofarg->info->output_kix;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (h->got.refcount > 0) {
    h->got.offset = gofarg->gotoff;
    gofarg->gotoff += bed->got_elt_size(output, gofarg->info, h, nullptr, 0);
  } else {
    h->got.offset = static_cast<kix_vma>(-1);
  }
  return true;
}

// Searched by exact name after the back end's own lookup has returned 0. Zero means "not found" to
// the caller, so a row with a zero value could not be recognised.
constexpr elf_flags_to_name_table elf_flags_to_names[] = {
    {"SHF_WRITE", 0x1},        {"SHF_ALLOC", 0x2},
    {"SHF_EXECINSTR", 0x4},    {"SHF_MERGE", 0x10},
    {"SHF_STRINGS", 0x20},     {"SHF_INFO_LINK", 0x40},
    {"SHF_LINK_ORDER", 0x80},  {"SHF_OS_NONCONFORMING", 0x100},
    {"SHF_GROUP", 0x200},      {"SHF_TLS", 0x400},
    {"SHF_MASKOS", 0xff00000}, {"SHF_EXCLUDE", 0x80000000},
};

}  // namespace

// Each symbol starts with an empty path, because the path describes one chain of parents only. The
// used[-1] flags carry the finished work from one call to the next.
kix_boolean elf_gc_propagate_vtable_entries_used(elf_link_hash_entry *h, void *) {
  std::vector<elf_link_hash_entry *> path;
  propagate_vtable(h, path);
  return true;
}

kix_boolean elf_gc_sweep_symbol(elf_link_hash_entry *h, void *data) {
  auto *inf = static_cast<elf_gc_sweep_symbol_info *>(data);
  // The mark was set by _kix_elf_gc_mark_rsec when a relocation of a kept section named this
  // symbol, so such a symbol keeps its flags.
  if (h->mark) return true;
  const bool undefined = h->root.type == kix_link_hash_undefined || h->root.type == kix_link_hash_undefweak;
  // A definition counts as used only if a regular object makes it and its section survived. An
  // unmarked symbol defined in a kept section is therefore left alone, while one defined only by a
  // shared library is treated as unused.
  const bool unused_definition =
      is_defined(h) && !(h->def_regular && h->root.u.def.section && h->root.u.def.section->gc_mark);
  if (undefined || unused_definition) {
    h->def_regular = 0;
    h->ref_regular = 0;
    h->ref_regular_nonweak = 0;
    if (inf->hide_symbol) inf->hide_symbol(inf->info, h, true);
  }
  return true;
}

asection *_kix_elf_gc_mark_hook(asection *section, kix_link_info *info, Elf_Internal_Rela *,
                                elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  // Without a hash entry the relocation names a local symbol, and its section index is resolved
  // within the input that holds SECTION. A null result means that the relocation keeps no section.
  if (!h) return sym ? kix_section_from_elf_index(section->owner, sym->st_shndx) : nullptr;
  switch (h->root.type) {
    case kix_link_hash_defined:
    case kix_link_hash_defweak:
      return h->root.u.def.section;
    case kix_link_hash_common:
      return h->root.u.c.p ? h->root.u.c.p->section : nullptr;
    case kix_link_hash_undefined:
    case kix_link_hash_undefweak: {
      // A reference to __start_NAME or __stop_NAME keeps the sections NAME.
      const char *name = h->root.root.string;
      const char *rest = nullptr;
      if (std::strncmp(name, "__start_", 8) == 0)
        rest = name + 8;
      else if (std::strncmp(name, "__stop_", 7) == 0)
        rest = name + 7;
      // The prefix alone, with nothing after it, names no section and is ignored. For
      // "__start_foo" the name looked up in each input is "foo".
      if (rest && *rest)
        for (kix *i = info->input_kixs; i; i = i->link_next)
          if (asection *s = kix_get_section_by_name(i, rest)) s->flags |= SEC_KEEP;
      return nullptr;
    }
    default:
      return nullptr;
  }
}

asection *_kix_elf_gc_mark_rsec(kix_link_info *info, asection *section, elf_gc_mark_hook_fn gc_mark_hook,
                                elf_reloc_cookie *cookie) {
  // The shift drops the relocation type and leaves the symbol index: with a shift of 32, an r_info
  // of 0x500000001 gives symbol 5. Index 0 is the ELF null symbol and refers to nothing.
  const std::size_t r_symndx = cookie->rel->r_info >> cookie->r_sym_shift;
  if (r_symndx == 0) return nullptr;

  // The binding is tested as well as the index, since an entry below locsymcount need not be
  // local. One that is not falls through to the hash entries.
  if (r_symndx < cookie->locsymcount && cookie->locsyms &&
      ELF_ST_BIND(cookie->locsyms[r_symndx].st_info) == STB_LOCAL)
    return gc_mark_hook(section, info, cookie->rel, nullptr, &cookie->locsyms[r_symndx]);

  // A global index must name an entry of the input's global symbols; one
  // below them that is not local, or an entry that is missing, keeps nothing.
  if (r_symndx < cookie->extsymoff || !cookie->sym_hashes) return nullptr;
  // The sym_hashes array starts at symbol extsymoff, so with an offset of 10 symbol 12 is entry 2.
  // The bound is tested before the read because the index comes straight from the input.
  const std::size_t index = r_symndx - cookie->extsymoff;
  if (index >= global_symbol_count(cookie->akix)) return nullptr;
  elf_link_hash_entry *h = cookie->sym_hashes[index];
  if (!h) return nullptr;
  // The link is followed first, so the mark lands on the entry that holds the definition. The
  // entry in weakdef is marked too, which keeps elf_gc_sweep_symbol from hiding it.
  h = elf_follow_link(h);
  h->mark = 1;
  if (h->u.weakdef) h->u.weakdef->mark = 1;
  return gc_mark_hook(section, info, cookie->rel, h, nullptr);
}

kix_boolean _kix_elf_gc_mark_reloc(kix_link_info *info, asection *section, elf_gc_mark_hook_fn gc_mark_hook,
                                   elf_reloc_cookie *cookie) {
  asection *rsec = _kix_elf_gc_mark_rsec(info, section, gc_mark_hook, cookie);
  // An already marked target ends the walk here, which is what lets sections that refer to each
  // other terminate.
  if (!rsec || rsec->gc_mark) return true;
  // Sections without an owner, of non-ELF inputs or of shared libraries are marked but not
  // entered: the marking code needs ELF section data, and a shared library is not collected.
  if (!rsec->owner || !is_elf_input(rsec->owner) || (rsec->owner->flags & DYNAMIC)) {
    rsec->gc_mark = 1;
    return true;
  }
  return _kix_elf_gc_mark(info, rsec, gc_mark_hook);
}

kix_boolean _kix_elf_gc_mark(kix_link_info *info, asection *section, elf_gc_mark_hook_fn gc_mark_hook) {
  // The mark is set before anything is followed; a reference that leads back to this section would
  // otherwise recurse without end.
  section->gc_mark = 1;

  // Marking one member of a group marks the whole circular list.
  asection *group_sec = elf_next_in_group(section);
  if (group_sec && !group_sec->gc_mark && !_kix_elf_gc_mark(info, group_sec, gc_mark_hook)) return false;

  kix *owner = section->owner;
  asection *eh_frame = elf_tdata(owner)->eh_frame_section;
  // The input's .eh_frame is left out because it refers to every function it describes. Following
  // all its relocations would keep code that nothing else uses; the FDEs of each kept section are
  // followed separately below.
  if ((section->flags & SEC_RELOC) && section->reloc_count > 0 && section != eh_frame) {
    elf_reloc_cookie cookie;
    if (!init_reloc_cookie_for_section(&cookie, info, section)) return false;
    clamp_cookie(&cookie, section);
    bool ok = true;
    for (; cookie.rel < cookie.relend; cookie.rel++)
      if (!_kix_elf_gc_mark_reloc(info, section, gc_mark_hook, &cookie)) {
        ok = false;
        break;
      }
    // The cookie is finished on failure as well as on success, so the relocations it may own are
    // released before the result is looked at.
    fini_reloc_cookie_for_section(&cookie, section);
    if (!ok) return false;
  }

  // The list is filled by the .eh_frame parsing in kix_elf_gc_sections, so that parsing has to
  // come before any marking. Only the entries describing this section are followed, which keeps
  // what they refer to, such as exception tables.
  if (eh_frame && elf_section_data(section)->fde_list) {
    elf_reloc_cookie cookie;
    if (!init_reloc_cookie_for_section(&cookie, info, eh_frame)) return false;
    clamp_cookie(&cookie, eh_frame);
    const kix_boolean ok = _kix_elf_gc_mark_fdes(info, section, eh_frame, gc_mark_hook, &cookie);
    fini_reloc_cookie_for_section(&cookie, eh_frame);
    if (!ok) return false;
  }
  return true;
}

// Sets marks directly and follows no relocations, so a debugging section kept here does not bring
// in the code it describes.
kix_boolean _kix_elf_gc_mark_extra_sections(kix_link_info *info, void *) {
  for (kix *ikix = info->input_kixs; ikix; ikix = ikix->link_next) {
    if (!is_elf_input(ikix) || !ikix->sections) continue;

    bool some_kept = false, debug_frag_seen = false;
    for (asection *isec = ikix->sections; isec; isec = isec->next) {
      // Linker-created sections are kept without counting as a sign that the input is used;
      // otherwise such a section alone would keep the input's debugging data.
      if (isec->flags & SEC_LINKER_CREATED)
        isec->gc_mark = 1;
      else if (isec->gc_mark)
        some_kept = true;
      if ((isec->flags & SEC_DEBUGGING) && std::strncmp(isec->name, ".debug_line.", 12) == 0)
        debug_frag_seen = true;
    }
    // An input none of whose sections is reached keeps none.
    if (!some_kept) continue;

    // Debugging and other unloaded sections go with the input, unless they
    // belong to a group of several members.
    for (asection *isec = ikix->sections; isec; isec = isec->next) {
      asection *next = elf_next_in_group(isec);
      // A group of one member points back to itself and is treated like no group. Members of
      // larger groups stay as the marking left them, since a group is kept or dropped as a whole.
      if ((!next || next == isec) &&
          ((isec->flags & SEC_DEBUGGING) || (isec->flags & (SEC_ALLOC | SEC_LOAD | SEC_RELOC)) == 0))
        isec->gc_mark = 1;
    }
    if (!debug_frag_seen) continue;

    // A debug fragment named after an unkept code section goes with it.
    for (asection *isec = ikix->sections; isec; isec = isec->next) {
      if (!(isec->flags & SEC_CODE) || isec->gc_mark) continue;
      const std::size_t ilen = std::strlen(isec->name);
      for (asection *dsec = ikix->sections; dsec; dsec = dsec->next) {
        if (!dsec->gc_mark || !(dsec->flags & SEC_DEBUGGING)) continue;
        const std::size_t dlen = std::strlen(dsec->name);
        // The tail of the debug name is compared with the code section's name. With ".text.foo"
        // dropped, ".debug_line.text.foo" is 20 characters against 9, so the comparison starts at
        // character 11, finds ".text.foo" and clears the mark.
        if (dlen > ilen && std::strcmp(dsec->name + (dlen - ilen), isec->name) == 0) {
          dsec->gc_mark = 0;
          break;
        }
      }
    }
  }
  return true;
}

kix_boolean kix_elf_gc_mark_dynamic_ref_symbol(elf_link_hash_entry *h, void *inf) {
  auto *info = static_cast<kix_link_info *>(inf);
  if (!is_defined(h) || !h->root.u.def.section) return true;
  const unsigned visibility = ELF_ST_VISIBILITY(h->other);
  const char *name = h->root.root.string;
  // A definition is exported when the output is a shared library or exports its symbols, a regular
  // object defines it, its visibility allows it, and the version script does not hide it. A name
  // with '@' already carries its version, so the script is not consulted.
  const bool exported =
      (!info->executable || info->export_dynamic) && h->def_regular && visibility != STV_INTERNAL &&
      visibility != STV_HIDDEN &&
      (std::strchr(name, '@') != nullptr || !kix_hide_sym_by_version(info->version_info, name));
  // Only the flag is set. The marking happens when the root loop of kix_elf_gc_sections finds it,
  // so this has to run before that loop.
  if (h->ref_dynamic || exported) h->root.u.def.section->flags |= SEC_KEEP;
  return true;
}

void _kix_elf_gc_keep(kix_link_info *info) {
  for (kix_sym_chain *sym = info->gc_sym_list; sym; sym = sym->next) {
    elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), sym->name, false, false, false);
    // Names that are not in the table, not defined or absolute are passed over without an error,
    // since they have no input section to keep.
    if (h && is_defined(h) && h->root.u.def.section && !kix_is_abs_section(h->root.u.def.section))
      h->root.u.def.section->flags |= SEC_KEEP;
  }
}

kix_boolean kix_elf_gc_sections(kix *output, kix_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  // Returning true lets the link go on with every section in place; a target without support is
  // warned about, not failed.
  if (!bed->can_gc_sections || !info->hash || !is_elf_hash_table(info->hash)) {
    _kix_error_handler("Warning: gc-sections option ignored");
    return true;
  }
  // The back end's hook comes first, so that any sections it flags are seen as roots further down.
  if (bed->gc_keep) bed->gc_keep(info);

  // The .eh_frame entries of each input, so that marking a code section
  // also keeps the FDEs that describe it.
  _kix_elf_begin_eh_frame_parsing(info);
  for (kix *sub = info->input_kixs; sub; sub = sub->link_next) {
    if (!is_elf_input(sub)) continue;
    elf_reloc_cookie cookie;
    for (asection *sec = kix_get_section_by_name(sub, ".eh_frame");
         sec && init_reloc_cookie_for_section(&cookie, info, sec); sec = kix_get_next_section_by_name(sec)) {
      clamp_cookie(&cookie, sec);
      _kix_elf_parse_eh_frame(sub, info, sec, &cookie);
      // An input has one eh_frame_section pointer, so with several parsed .eh_frame sections the
      // last one is remembered.
      if (elf_section_data(sec)->sec_info && !(sec->flags & SEC_LINKER_CREATED))
        elf_tdata(sub)->eh_frame_section = sec;
      fini_reloc_cookie_for_section(&cookie, sec);
    }
  }
  _kix_elf_end_eh_frame_parsing(info);

  kix_boolean ok = true;
  // Inheritance has to be complete before the unused entries are dealt with: a slot used only
  // through a parent would look unused in the child, and the function it points to could be lost.
  elf_link_hash_traverse(elf_hash_table(info), elf_gc_propagate_vtable_entries_used, &ok);
  if (!ok) return false;
  elf_link_hash_traverse(elf_hash_table(info), elf_gc_smash_unused_vtentry_relocs, &ok);
  if (!ok) return false;

  if (elf_hash_table(info)->dynamic_sections_created && bed->gc_mark_dynamic_ref)
    elf_link_hash_traverse(elf_hash_table(info), bed->gc_mark_dynamic_ref, info);

  // The roots: kept sections and notes outside groups.
  const elf_gc_mark_hook_fn gc_mark_hook = bed->gc_mark_hook;
  for (kix *sub = info->input_kixs; sub; sub = sub->link_next) {
    if (!is_elf_input(sub)) continue;
    for (asection *o = sub->sections; o; o = o->next) {
      // Marking one root may already have reached later sections, so those are skipped instead of
      // being walked again.
      if (o->gc_mark || (o->flags & SEC_EXCLUDE)) continue;
      // A note is a root because nothing refers to it by relocation. A note inside a group is not,
      // as it would pull in the entire group.
      if ((o->flags & SEC_KEEP) || (elf_section_type(o) == SHT_NOTE && !elf_next_in_group(o)))
        if (!_kix_elf_gc_mark(info, o, gc_mark_hook)) return false;
    }
  }

  if (bed->gc_mark_extra_sections) bed->gc_mark_extra_sections(info, reinterpret_cast<void *>(gc_mark_hook));

  if (!elf_gc_sweep(output, info)) return false;

  elf_gc_sweep_symbol_info sweep_info = {info, bed->elf_backend_hide_symbol};
  // Symbols are swept after the sections, because the test reads the final section marks, and
  // before the dynamic symbols are renumbered, so that the numbering takes account of those just
  // hidden.
  elf_link_hash_traverse(elf_hash_table(info), elf_gc_sweep_symbol, &sweep_info);
  unsigned long section_sym_count;
  _kix_elf_link_renumber_dynsyms(output, info, &section_sym_count);
  return true;
}

kix_boolean kix_elf_gc_record_vtinherit(kix *akix, asection *section, elf_link_hash_entry *h,
                                        kix_vma offset) {
  elf_link_hash_entry **sym_hashes = elf_sym_hashes(akix);
  // An input without hash entries gives a count of zero, which skips the search and ends in the
  // error below.
  const std::size_t count = sym_hashes ? global_symbol_count(akix) : 0;

  // The vtable defined at OFFSET in SECTION.
  elf_link_hash_entry *child = nullptr;
  for (std::size_t i = 0; i < count && !child; i++) {
    elf_link_hash_entry *e = sym_hashes[i];
    // Section and value must both match, since offsets repeat from section to section. The first
    // match wins, and entries that are null or undefined are passed over.
    if (e && is_defined(e) && e->root.u.def.section == section && e->root.u.def.value == offset) child = e;
  }
  if (!child) {
    _kix_error_handler("%B: %A+%lu: No symbol found for INHERIT", akix, section,
                       static_cast<unsigned long>(offset));
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  elf_link_virtual_table_entry *vt = vtable_of(akix, child);
  if (!vt) return false;
  // The all-ones parent: the parent is not known.
  vt->parent = h ? h : reinterpret_cast<elf_link_hash_entry *>(static_cast<std::intptr_t>(-1));
  return true;
}

kix_boolean kix_elf_gc_record_vtentry(kix *akix, asection *, elf_link_hash_entry *h, kix_vma addend) {
  const unsigned log_file_align = get_elf_backend_data(akix)->s->log_file_align;
  const std::size_t slot = static_cast<std::size_t>(1) << log_file_align;
  elf_link_virtual_table_entry *vt = vtable_of(akix, h);
  if (!vt) return false;

  // Grows the array only when ADDEND lies past it. The new size is greater than ADDEND, and so
  // greater than the old size, which keeps both the copy and the final store in range.
  if (addend >= vt->size) {
    std::size_t size;
    if (h->root.type == kix_link_hash_undefined) {
      // A table not yet defined has no known size, so the array reaches just past this slot. With
      // 8-byte slots an addend of 24 gives 32 bytes, 5 elements including the extra one, and sets
      // used[3].
      size = addend + slot;
    } else {
      size = h->size;
      if (addend >= size) size = addend + slot;
    }
    // Rounds up to a whole slot; a symbol size of 20 with 8-byte slots becomes 24.
    size = (size + slot - 1) & ~(slot - 1);

    // The array keeps one element before slot 0; it lives in the input's
    // pool, so a grown copy leaves the old one there.
    const std::size_t elements = slots_of(size, log_file_align) + 1;
    auto *ptr = static_cast<kix_boolean *>(kix_zalloc2(akix, elements, sizeof(kix_boolean)));
    if (!ptr) return false;
    if (vt->used) {
      const std::size_t old = slots_of(vt->size, log_file_align) + 1;
      // The copy starts at used - 1, so the flag before slot 0 moves along with the slots.
      std::memcpy(ptr, vt->used - 1, old * sizeof(kix_boolean));
    }
    // Pointing one element into the allocation makes used[-1] valid, which propagate_vtable relies
    // on.
    vt->used = ptr + 1;
    vt->size = size;
  }
  vt->used[addend >> log_file_align] = true;
  return true;
}

kix_boolean kix_elf_lookup_section_flags(kix_link_info *info, flag_info *finfo, asection *section) {
  // The names are turned into masks once per flag_info and reused for later sections. An unknown
  // name returns before flags_initialized is set, so the next section tries the list again.
  if (!finfo->flags_initialized) {
    const elf_backend_data *bed = get_elf_backend_data(info->output_kix);
    flagword with_hex = 0, without_hex = 0;
    for (flag_info_list *tf = finfo->flag_list; tf; tf = tf->next) {
      flagword hexval = 0;
      if (bed->elf_backend_lookup_section_flags_hook)
        hexval = bed->elf_backend_lookup_section_flags_hook(const_cast<char *>(tf->name));
      if (hexval == 0)
        for (const elf_flags_to_name_table &row : elf_flags_to_names)
          if (std::strcmp(tf->name, row.flag_name) == 0) {
            hexval = row.flag_value;
            break;
          }
      if (hexval != 0) {
        // A zero in with puts the bit among those a section must have; other values put it among
        // those it must not have.
        if (tf->with == 0)
          with_hex |= hexval;
        else
          without_hex |= hexval;
        tf->valid = true;
      }
      if (!tf->valid) {
        info->callbacks->einfo("Unrecognized INPUT_SECTION_FLAG %s\n", tf->name);
        return false;
      }
    }
    finfo->flags_initialized = true;
    finfo->only_with_flags |= with_hex;
    finfo->not_with_flags |= without_hex;
  }
  const kix_vma sh_flags = elf_section_flags(section);
  // All required bits must be present: a mask of 0x6 accepts flags 0x7 and refuses 0x2. For the
  // second mask a single shared bit is enough to refuse.
  if ((finfo->only_with_flags & sh_flags) != finfo->only_with_flags) return false;
  if ((finfo->not_with_flags & sh_flags) != 0) return false;
  return true;
}

kix_boolean kix_elf_gc_common_finalize_got_offsets(kix *output, kix_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  KIX_ASSERT(output == info->output_kix);
  if (!info->hash || !is_elf_hash_table(info->hash)) return false;

  // With a separate .got.plt the header does not take space here, so entries start at 0; otherwise
  // they start after the header.
  kix_vma gotoff = bed->want_got_plt ? 0 : bed->got_header_size;
  for (kix *i = info->input_kixs; i; i = i->link_next) {
    if (!is_elf_input(i)) continue;
    std::int64_t *refcounts = elf_tdata(i)->local_got.refcounts;
    if (!refcounts) continue;
    const Elf_Internal_Shdr &symtab_hdr = elf_tdata(i)->symtab_hdr;
    // When bad_symtab is set, locals can appear anywhere in the table, so the counts cover every
    // symbol and not just the first sh_info.
    const std::size_t locsymcount = elf_tdata(i)->bad_symtab
                                        ? symtab_hdr.sh_size / get_elf_backend_data(i)->s->sizeof_sym
                                        : symtab_hdr.sh_info;
    kix_vma *offsets = elf_tdata(i)->local_got.offsets;
    for (std::size_t j = 0; j < locsymcount; j++) {
      if (refcounts[j] > 0) {
        offsets[j] = gotoff;
        gotoff += bed->got_elt_size(output, info, nullptr, i, j);
      } else {
        offsets[j] = static_cast<kix_vma>(-1);
      }
    }
  }
  // Global entries continue where the locals ended: after a 24-byte header and two 8-byte local
  // entries, the first global gets offset 40.
  alloc_got_off_arg gofarg = {gotoff, info};
  elf_link_hash_traverse(elf_hash_table(info), elf_gc_allocate_got_offsets, &gofarg);
  return true;
}

kix_boolean kix_elf_gc_common_final_link(kix *output, kix_link_info *info) {
  // Offsets have to be settled before the final link, which is not started if they could not be
  // assigned.
  if (!kix_elf_gc_common_finalize_got_offsets(output, info)) return false;
  return kix_elf_final_link(output, info);
}

kix_boolean kix_elf_discard_info(kix *output, kix_link_info *info) {
  if (info->traditional_format || !info->hash || !is_elf_hash_table(info->hash)) return false;

  // The result tells whether anything shrank, not whether the call succeeded; the early exits also
  // return false.
  kix_boolean changed = false;
  _kix_elf_begin_eh_frame_parsing(info);
  for (kix *akix = info->input_kixs; akix; akix = akix->link_next) {
    if (!is_elf_input(akix)) continue;
    const elf_backend_data *bed = get_elf_backend_data(akix);

    asection *eh = nullptr;
    if (!info->relocatable) {
      eh = kix_get_section_by_name(akix, ".eh_frame");
      // Empty sections and those sent to the absolute section have no entries to edit, so the
      // search moves on to the first usable one.
      while (eh && (eh->size == 0 || (eh->output_section && kix_is_abs_section(eh->output_section))))
        eh = kix_get_next_section_by_name(eh);
    }
    asection *stab = kix_get_section_by_name(akix, ".stab");
    // The section's sec_info is handed to the stabs code below, so its type must show that it
    // really holds stabs data.
    if (stab && (stab->size == 0 || (stab->output_section && kix_is_abs_section(stab->output_section)) ||
                 stab->sec_info_type != SEC_INFO_TYPE_STABS))
      stab = nullptr;
    if (!stab && !eh && !bed->elf_backend_discard_info) continue;

    elf_reloc_cookie cookie;
    // One cookie serves the whole input. Its local symbols stay loaded until the end of the loop
    // body, while its relocations are replaced for each section and must be released in between.
    if (!init_reloc_cookie(&cookie, info, akix)) return false;

    if (stab && stab->reloc_count > 0 && init_reloc_cookie_rels(&cookie, info, akix, stab)) {
      clamp_cookie(&cookie, stab);
      if (_kix_discard_section_stabs(akix, stab, elf_section_data(stab)->sec_info,
                                     kix_elf_reloc_symbol_deleted_p, &cookie))
        changed = true;
      release_cookie_rels(&cookie, stab);
    }
    while (eh && init_reloc_cookie_rels(&cookie, info, akix, eh)) {
      clamp_cookie(&cookie, eh);
      // The section is parsed before discarding, since the discarding step works on the parsed
      // entries.
      _kix_elf_parse_eh_frame(akix, info, eh, &cookie);
      if (_kix_elf_discard_section_eh_frame(akix, info, eh, kix_elf_reloc_symbol_deleted_p, &cookie))
        changed = true;
      release_cookie_rels(&cookie, eh);
      eh = kix_get_next_section_by_name(eh);
    }
    if (bed->elf_backend_discard_info && bed->elf_backend_discard_info(akix, &cookie, info)) changed = true;
    release_cookie_syms(&cookie, akix);
  }
  _kix_elf_end_eh_frame_parsing(info);

  // The header table is handled last, once every input's .eh_frame has been edited and parsing has
  // ended, because it depends on the entries that remain.
  if (info->eh_frame_hdr && !info->relocatable && _kix_elf_discard_section_eh_frame_hdr(output, info))
    changed = true;
  return changed;
}
