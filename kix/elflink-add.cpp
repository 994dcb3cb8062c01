// Adding the symbols of ELF inputs to a link: objects, shared objects (with
// their versions, DT_NEEDED entries and as-needed classes) and archives;
// the small DT_NEEDED queries and the back-end defaults this step uses.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elf-link.h"
#include "objalloc.h"
#include "safe-ctype.h"

namespace {

// Dynamic tags and a binding this step reads that the shared record
// headers do not name.
constexpr kix_vma dt_rpath = 15;
constexpr kix_vma dt_runpath = 29;
constexpr kix_vma dt_audit = 0x6ffffefc;
constexpr unsigned int stb_loos = 10;

// The action numbers of the as-needed notice.
enum as_needed_action { notice_as_needed = 0, notice_not_needed = 1, notice_needed = 2 };

// The tdata test comes on top of the format test because the accessors near the end of the file
// read elf_tdata straight after this check. For a non-ELF input they give null, 0 or plain
// success, and the setters do nothing.
kix_boolean is_elf_object(const kix *akix) {
  return akix->xvec->flavour == kix_target_elf_flavour && akix->format == kix_object && akix->tdata.any;
}

// The external symbols of an input: the header they come from, the index
// of the first one and their number.
struct external_symbols {
  // Its sh_link also leads to the string table from which the symbol names are read.
  Elf_Internal_Shdr *hdr;
  // ELF keeps local symbols first and sh_info is the index of the first other one. With bad_symtab
  // that order does not hold, so the offset is 0 and symbol_basics drops the locals one by one.
  std::size_t offset;
  std::size_t count;
};

// Works out the range by division and clamping. A table of 240 bytes with 24-byte symbols has 10
// entries; an sh_info of 4 gives offset 4 and count 6, while an sh_info of 12 is cut to 10 and
// gives count 0.
external_symbols external_symbols_of(kix *akix) {
  elf_obj_tdata *t = elf_tdata(akix);
  const bool dynamic = (akix->flags & DYNAMIC) != 0;
  Elf_Internal_Shdr *hdr = dynamic && t->dynsymtab_section != 0 ? &t->dynsymtab_hdr : &t->symtab_hdr;
  const std::size_t symcount = hdr->sh_size / get_elf_backend_data(akix)->s->sizeof_sym;
  // A local count past the table leaves no external symbol.
  std::size_t offset = t->bad_symtab ? 0 : hdr->sh_info;
  // Without the clamp the unsigned subtraction below would wrap to a huge count.
  if (offset > symcount) offset = symcount;
  return {hdr, offset, symcount - offset};
}

// A name in the pool of the link table.
char *table_string(kix_link_info *info, const char *start, std::size_t len) {
  // The string shares the pool of the hash entries, so restore_snapshot frees the names made for a
  // rejected input together with its entries. START need not be terminated at LEN, which lets
  // callers cut a name at its "@".
  auto *p = static_cast<char *>(kix_hash_allocate(&info->hash->table, static_cast<unsigned int>(len + 1)));
  if (!p) return nullptr;
  std::memcpy(p, start, len);
  p[len] = '\0';
  return p;
}

// The generic entry is the first member of the ELF one, so the same address serves for both. The
// ELF fields may be touched only when the table is an ELF table; add_one_symbol returns before
// that part for a generic table.
elf_link_hash_entry *as_elf(kix_link_hash_entry *h) {
  return reinterpret_cast<elf_link_hash_entry *>(h);
}

// ===========================================================================
// The .dynamic section of a shared input.

struct dynamic_facts {
  // This and the audit string point at what the string lookup returned and are not copied. If a
  // tag occurs more than once, the last entry wins.
  const char *soname = nullptr;
  const char *audit = nullptr;
  kix_link_needed_list *runpath = nullptr;
  kix_link_needed_list *rpath = nullptr;
};

// Makes a single unlinked node, allocated on AKIX. With COPY the name is duplicated there as well;
// without it the node borrows the caller's pointer, which must then live as long as the list does.
kix_link_needed_list *new_needed(kix *akix, const char *name, kix_boolean copy) {
  auto *n = static_cast<kix_link_needed_list *>(kix_alloc(akix, sizeof(kix_link_needed_list)));
  if (!n) return nullptr;
  if (copy) {
    const std::size_t len = std::strlen(name) + 1;
    char *c = static_cast<char *>(kix_alloc(akix, len));
    if (!c) return nullptr;
    std::memcpy(c, name, len);
    name = c;
  }
  n->next = nullptr;
  n->by = akix;
  n->name = name;
  return n;
}

// Walks to the null pointer that ends the list, so an empty list needs no special case. N may
// itself head a chain: prepare_dynamic_input hands over a whole path list in one call.
void append_needed(kix_link_needed_list **list, kix_link_needed_list *n) {
  while (*list) list = &(*list)->next;
  *list = n;
}

// Calls FN(tag, string) for each entry of AKIX's .dynamic, in order (up to
// the first DT_NULL when STOP_AT_NULL), for the entries whose tag WANT
// accepts; the string is the entry's value read from the table the section
// links to.  True with nothing to read; false when the section cannot be
// read, a value does not name a string, or FN says so.
template <typename Want, typename Fn>
bool walk_dynamic_strings(kix *akix, bool stop_at_null, Want want, Fn fn) {
  asection *s = kix_get_section_by_name(akix, ".dynamic");
  if (!s || s->size == 0) return true;
  kix_byte *raw = nullptr;
  // The read may fail after a buffer was set, so it is freed here too; freeing null does nothing.
  if (!kix_malloc_and_get_section(akix, s, &raw)) {
    std::free(raw);
    return false;
  }
  // From here on each return releases the contents. The strings given to FN come from the string
  // table and not from this buffer, so they may outlive it.
  kix_unique_ptr<kix_byte> dynbuf(raw);
  const unsigned int elfsec = _kix_elf_section_from_kix_section(akix, s);
  if (elfsec == SHN_BAD) return false;
  const unsigned int shlink = elf_elfsections(akix)[elfsec]->sh_link;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  const std::size_t extdynsize = bed->s->sizeof_dyn;
  // A partial entry at the end is ignored: with 16-byte entries and a size of 40, the entries at 0
  // and 16 are read and the one at 32 is not, since 48 is past the end.
  for (std::size_t off = 0; off + extdynsize <= s->size; off += extdynsize) {
    Elf_Internal_Dyn dyn;
    bed->s->swap_dyn_in(akix, raw + off, &dyn);
    const kix_vma tag = static_cast<kix_vma>(dyn.d_tag);
    if (tag == DT_NULL && stop_at_null) break;
    // The filter runs before the lookup because other tags hold addresses, sizes or flags, which
    // would make no sense as string offsets.
    if (!want(tag)) continue;
    // The lookup takes a 32-bit offset. Without this test a value such as 0x100000005 would be cut
    // to 5 and name an unrelated string.
    if (dyn.d_un.d_val > 0xffffffffu) return false;
    const char *str =
        kix_elf_string_from_elf_section(akix, shlink, static_cast<unsigned int>(dyn.d_un.d_val));
    if (!str || !fn(tag, str)) return false;
  }
  return true;
}

// Reads the .dynamic section (if any) of a shared input: DT_NEEDED names go
// to the end of the table's needed list, the rest into FACTS.
bool read_dynamic(kix *akix, kix_link_info *info, dynamic_facts *facts) {
  // Covers only rpath entries that follow a run path. Those that came earlier are already in
  // FACTS, and prepare_dynamic_input passes over them when the runpath list is not empty.
  bool runpath_seen = false;
  elf_link_hash_table *htab = elf_hash_table(info);
  auto want = [](kix_vma tag) {
    return tag == DT_SONAME || tag == DT_NEEDED || tag == dt_runpath || tag == dt_rpath || tag == dt_audit;
  };
  return walk_dynamic_strings(akix, false, want, [&](kix_vma tag, const char *str) {
    if (tag == DT_SONAME) {
      facts->soname = str;
    } else if (tag == DT_NEEDED) {
      // This name is copied because its node goes on the list of the link table, while the other
      // strings stay where the input keeps them.
      kix_link_needed_list *n = new_needed(akix, str, true);
      if (!n) return false;
      append_needed(&htab->needed, n);
    } else if (tag == dt_runpath) {
      kix_link_needed_list *n = new_needed(akix, str, false);
      if (!n) return false;
      append_needed(&facts->runpath, n);
      runpath_seen = true;
    } else if (tag == dt_rpath) {
      // A run path overrides the older rpath.
      if (runpath_seen) return true;
      kix_link_needed_list *n = new_needed(akix, str, false);
      if (!n) return false;
      append_needed(&facts->rpath, n);
    } else {
      facts->audit = str;
    }
    return true;
  });
}

// ===========================================================================
// The state of the table before an as-needed input, for putting it back
// when the input turns out not to be needed.

struct as_needed_snapshot {
  // Entries lie in bucket order and then chain order with no index between them, so saving and
  // restoring must walk the table in exactly the same way.
  kix_unique_ptr<char> saved;  // the bucket array, then every entry (and a warning's target)
  void *mark = nullptr;        // the table's pool from here on belongs to this input
  kix_hash_entry **table = nullptr;
  // The table can grow while symbols are added; this is the bucket count that belongs to the saved
  // array.
  unsigned int size = 0;
  unsigned int count = 0;
  kix_link_hash_entry *undefs = nullptr;
  kix_link_hash_entry *undefs_tail = nullptr;
  // Also the dividing line in restore_entry: a dynamic index at or above it was given out after
  // the snapshot.
  kix_size_type dynsymcount = 0;
  kix_size_type dynstr_size = 0;
};

// Counts the entries, reserves one buffer, then copies in a second walk. It must run before the
// first symbol of the input is added, because whatever is allocated or changed earlier is taken as
// the state to return to.
bool take_snapshot(kix *akix, kix_link_info *info, as_needed_snapshot *snap) {
  elf_link_hash_table *htab = elf_hash_table(info);
  kix_hash_table *t = &htab->root.table;
  const std::size_t tabsize = static_cast<std::size_t>(t->size) * sizeof(kix_hash_entry *);
  std::size_t entries = 0;
  for (unsigned int i = 0; i < t->size; i++)
    for (kix_hash_entry *p = t->table[i]; p; p = p->next) {
      entries++;
      // A warning entry takes two slots, its own and one for the entry it links to. The copying
      // loop below uses the same rule; if the two differed, the buffer would be too small or the
      // restore would read from the wrong place.
      if (reinterpret_cast<kix_link_hash_entry *>(p)->type == kix_link_hash_warning) entries++;
    }
  // The extra byte keeps the request from being zero.
  snap->saved.reset(static_cast<char *>(kix_malloc(tabsize + entries * t->entsize + 1)));
  if (!snap->saved) return false;
  // A one-byte block that serves only as a position in the pool. Freeing an objalloc block also
  // frees all blocks allocated after it, which is how restore_snapshot drops what the input added.
  snap->mark = objalloc_alloc(static_cast<objalloc *>(t->memory), 1);
  if (!snap->mark) {
    kix_set_error(kix_error_no_memory);
    return false;
  }
  if (!get_elf_backend_data(akix)->notice_as_needed(akix, info, notice_as_needed)) return false;
  char *out = snap->saved.get();
  std::memcpy(out, t->table, tabsize);
  out += tabsize;
  for (unsigned int i = 0; i < t->size; i++)
    for (kix_hash_entry *p = t->table[i]; p; p = p->next) {
      std::memcpy(out, p, t->entsize);
      out += t->entsize;
      auto *h = reinterpret_cast<kix_link_hash_entry *>(p);
      if (h->type == kix_link_hash_warning) {
        std::memcpy(out, h->u.i.link, t->entsize);
        out += t->entsize;
      }
    }
  // The address of the array is kept as well as its contents, since growing the table puts another
  // array in its place. The restore writes the saved contents back into this one.
  snap->table = t->table;
  snap->size = t->size;
  snap->count = t->count;
  snap->undefs = htab->root.undefs;
  snap->undefs_tail = htab->root.undefs_tail;
  snap->dynsymcount = htab->dynsymcount;
  snap->dynstr_size = htab->dynstr ? _kix_elf_strtab_size(htab->dynstr) : 0;
  return true;
}

// Copies one saved entry back over the live one P, dropping the .dynstr
// reference the input gave an old name and keeping a grown common.
void restore_entry(elf_link_hash_table *htab, kix_link_hash_entry *p, const char *saved, unsigned int entsize,
                   const as_needed_snapshot &snap) {
  // This must precede the copy, which overwrites both indexes. With a saved dynsymcount of 12, an
  // entry with dynindx 12 became dynamic through this input. If its name was already in .dynstr,
  // the extra reference is dropped here; names added later go when the string table is cut back.
  // The test for a negative index comes first because -1 would turn into a huge unsigned number.
  elf_link_hash_entry *h = as_elf(p);
  if (htab->dynstr && h->dynindx >= 0 && static_cast<kix_size_type>(h->dynindx) >= snap.dynsymcount &&
      h->dynstr_index < snap.dynstr_size)
    _kix_elf_strtab_delref(htab->dynstr, h->dynstr_index);
  // The size and alignment are picked up before the copy replaces them. If the saved common had 8
  // bytes and the input raised it to 32, the restored entry keeps 32. An entry that was not common
  // on both sides simply goes back to its saved form.
  const bool was_common = p->type == kix_link_hash_common;
  const kix_size_type size = was_common ? p->u.c.size : 0;
  const unsigned int align = was_common && p->u.c.p ? p->u.c.p->alignment_power : 0;
  std::memcpy(static_cast<void *>(p), saved, entsize);
  if (was_common && p->type == kix_link_hash_common) {
    if (size > p->u.c.size) p->u.c.size = size;
    if (p->u.c.p && align > p->u.c.p->alignment_power) p->u.c.p->alignment_power = align;
  }
}

bool restore_snapshot(kix *akix, kix_link_info *info, as_needed_snapshot *snap, std::size_t extsymcount) {
  elf_link_hash_table *htab = elf_hash_table(info);
  kix_hash_table *t = &htab->root.table;
  // The slots may point at entries that lie in the part of the pool freed below, so none may be
  // left behind.
  if (extsymcount != 0) std::memset(elf_sym_hashes(akix), 0, extsymcount * sizeof(elf_link_hash_entry *));
  const std::size_t tabsize = static_cast<std::size_t>(snap->size) * sizeof(kix_hash_entry *);
  // The old buckets go back first, so that the walk below follows the old chains. Each entry's
  // next pointer is put back by restore_entry before the loop uses it, which drops the entries the
  // input had added.
  t->table = snap->table;
  std::memcpy(t->table, snap->saved.get(), tabsize);
  t->size = snap->size;
  t->count = snap->count;
  htab->root.undefs = snap->undefs;
  htab->root.undefs_tail = snap->undefs_tail;
  const char *saved = snap->saved.get() + tabsize;
  for (unsigned int i = 0; i < t->size; i++)
    for (kix_hash_entry *p = t->table[i]; p; p = p->next) {
      auto *h = reinterpret_cast<kix_link_hash_entry *>(p);
      // The live entry may have become a warning since; what was saved
      // decides whether a target follows.
      restore_entry(htab, h, saved, t->entsize, *snap);
      // The saved position moves in step with the walk: one entry size for each entry, and one
      // more after a saved warning.
      saved += t->entsize;
      if (h->type == kix_link_hash_warning) {
        restore_entry(htab, h->u.i.link, saved, t->entsize, *snap);
        saved += t->entsize;
      }
    }
  if (htab->dynstr) _kix_elf_strtab_restore_size(htab->dynstr, snap->dynstr_size);
  htab->dynsymcount = snap->dynsymcount;
  if (!get_elf_backend_data(akix)->notice_as_needed(akix, info, notice_not_needed)) return false;
  // This comes last because the walk above may still read live entries from this memory. After it,
  // nothing allocated since the mark may be used, including names made by table_string.
  objalloc_free_block(static_cast<objalloc *>(t->memory), snap->mark);
  return true;
}

// ===========================================================================
// Adding an object's symbols.

// What adding one input keeps between its steps.
struct add_state {
  kix *akix;
  kix_link_info *info;
  const elf_backend_data *bed;
  elf_link_hash_table *htab;  // null for a generic table
  bool dynamic;
  // Stays true for a regular object. For a shared one it starts false when the class holds back
  // its DT_NEEDED entry, and add_one_symbol sets it once a definition is used. At the end it
  // decides whether the input joins the loaded list.
  bool add_needed = true;
  external_symbols ext{};
  // Element 0 is the first external symbol, and sym_hashes is indexed the same way. The version
  // records start at symbol 0 of the whole table instead, so version_record has to add ext.offset.
  Elf_Internal_Sym *isymbuf = nullptr;
  // Borrowed from the buffer that read_versym fills; null when there are no records.
  const kix_byte *versym = nullptr;
  // Head of a list threaded through u.weakdef. Until tie_weak_aliases takes it apart, that field
  // in a listed entry means "next in the list" and not "my strong symbol".
  elf_link_hash_entry *weaks = nullptr;
  std::vector<elf_link_hash_entry *> nondeflt_vers{};
};

// The warning sections: each defines a warning symbol named by the rest of
// its name.
bool add_warning_symbols(add_state *st) {
  kix *akix = st->akix;
  kix_link_info *info = st->info;
  static const char prefix[] = ".gnu.warning.";
  // The terminator is not part of the match. The prefix is 13 characters long, so
  // ".gnu.warning.gets" gives the symbol name "gets".
  const std::size_t plen = sizeof prefix - 1;
  for (asection *s = akix->sections; s; s = s->next) {
    if (std::strncmp(s->name, prefix, plen) != 0) continue;
    const char *name = s->name + plen;
    // A shared input's warning does not replace a definition already made.
    if (st->dynamic) {
      // Looks the name up without creating it, so a name the link has not met gives null and the
      // warning is added.
      kix_link_hash_entry *h = kix_link_hash_lookup(info->hash, name, false, false, true);
      if (h && (h->type == kix_link_hash_defined || h->type == kix_link_hash_defweak)) continue;
    }
    const kix_size_type sz = s->size;
    // The message is read from the file: a size the file cannot hold is
    // damage, refused before the room for it is made.
    const file_ptr filesize = kix_get_size(akix);
    // The test is skipped for contents already in memory and when the file size comes back as zero
    // or less, since then there is nothing to compare with.
    if (s->contents == nullptr && filesize > 0 && sz > static_cast<kix_size_type>(filesize)) {
      kix_set_error(kix_error_file_truncated);
      return false;
    }
    // One byte more than the section, because its text need not end in a terminator.
    auto *msg = static_cast<char *>(kix_alloc(akix, sz + 1));
    if (!msg) return false;
    if (!kix_get_section_contents(akix, s, msg, 0, sz)) return false;
    msg[sz] = '\0';
    if (!_kix_generic_link_add_one_symbol(info, akix, name, KIX_SYM_WARNING, s, 0, msg, false,
                                          st->bed->collect, nullptr))
      return false;
    // For a final executable the section itself is left out of the output. Its size may be cleared
    // only now, after the message has been read.
    if (!info->relocatable && info->executable) {
      s->size = 0;
      s->flags |= SEC_EXCLUDE;
    }
  }
  return true;
}

// The shared-input steps before the symbols: the .dynamic facts, dropping
// the sections, the DT_NEEDED name and entry.  *IGNORED: the library is
// already needed and adds nothing.
bool prepare_dynamic_input(add_state *st, bool *ignored) {
  kix *akix = st->akix;
  elf_obj_tdata *t = elf_tdata(akix);
  // A shared object's symbols always come with it: it cannot be an input
  // for its symbols only.
  if (akix->sections && akix->sections->sec_info_type == SEC_INFO_TYPE_JUST_SYMS) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  // Any of these three flags delays the DT_NEEDED entry until a symbol of the library is really
  // used.
  st->add_needed = (t->dyn_lib_class & (DYN_AS_NEEDED | DYN_DT_NEEDED | DYN_NO_NEEDED)) == 0;
  dynamic_facts facts;
  // Has to come before the section list is cleared, because .dynamic is found there by name.
  if (!read_dynamic(akix, st->info, &facts)) return false;
  kix_link_needed_list *paths = facts.runpath ? facts.runpath : facts.rpath;
  if (paths) append_needed(&st->htab->runpath, paths);
  // Nothing of a shared object goes into the output.
  kix_section_list_clear(akix);
  const char *soname = facts.soname;
  // The name is chosen in order: the library's own DT_SONAME, a name set earlier on the input,
  // then its file name. An empty string counts as absent in the first two steps.
  if (!soname || !*soname) soname = t->dt_name && *t->dt_name ? t->dt_name : akix->filename;
  t->dt_name = soname;
  // When add_needed is false this call only looks for an existing entry and gives its string
  // reference back. A result of 1 means the output already needs this name, and the caller stops
  // without reading any symbols.
  const int ret = elf_add_dt_needed_tag(akix, st->info, soname, st->add_needed);
  if (ret < 0) return false;
  if (ret > 0) {
    *ignored = true;
    return true;
  }
  t->dt_audit = facts.audit;
  return true;
}

// The raw version records of a shared input, one for each dynamic symbol;
// a section of any other size is bad data, never read past.
bool read_versym(add_state *st, kix_unique_ptr<kix_byte> *out) {
  kix *akix = st->akix;
  elf_obj_tdata *t = elf_tdata(akix);
  if (t->dynversym_section == 0) return true;
  const Elf_Internal_Shdr *hdr = &t->dynversym_hdr;
  // The records cover the whole table, locals included. With offset 1 and count 9 there must be 10
  // records, which at 2 bytes each is a section of exactly 20 bytes.
  const std::size_t symcount = st->ext.offset + st->ext.count;
  if (hdr->sh_size != static_cast<kix_size_type>(symcount) * sizeof(Elf_External_Versym)) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  if (hdr->sh_size == 0) return true;
  // The range is checked against the file before memory is reserved, so a damaged header cannot
  // ask for a huge buffer.
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size)) return false;
  out->reset(static_cast<kix_byte *>(kix_malloc(hdr->sh_size)));
  if (!*out) return false;
  if (!_kix_elf_seek_to(akix, static_cast<std::uint64_t>(hdr->sh_offset)) ||
      !_kix_elf_read_exact(akix, out->get(), hdr->sh_size))
    return false;
  // OUT keeps the ownership. The caller must hold it until the last call of version_record, which
  // is the end of the symbol loop.
  st->versym = out->get();
  return true;
}

// The name of the needed version numbered VERNUM, or none.
const char *needed_version_name(kix *akix, unsigned int vernum) {
  // An empty needs section is read into an empty array, which is no list.
  Elf_Internal_Verneed *first = elf_tdata(akix)->cverrefs != 0 ? elf_tdata(akix)->verref : nullptr;
  for (Elf_Internal_Verneed *t = first; t; t = t->vn_nextref)
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr)
      if (a->vna_other == vernum) return a->vna_nodename;
  // The caller reports this as an invalid needed version; it is not taken to mean an unversioned
  // symbol.
  return nullptr;
}

// The version record of external symbol I.
unsigned int version_record(const add_state *st, std::size_t i) {
  if (st->versym) {
    Elf_Internal_Versym iver;
    _kix_elf_swap_versym_in(st->akix,
                            reinterpret_cast<const Elf_External_Versym *>(
                                st->versym + (st->ext.offset + i) * sizeof(Elf_External_Versym)),
                            &iver);
    return iver.vs_vers;
  }
  // Without records a symbol counts as unversioned, unless the link asks for a default version;
  // then it gets the highest defined one. With cverdefs of 3 that is verdef[2].
  return st->info->default_imported_symver ? elf_tdata(st->akix)->cverdefs : 0;
}

// Decorates *NAME with the symbol's version when it has one.  False with
// "Bad value" for a version the input does not have.
bool decorate_with_version(add_state *st, const Elf_Internal_Sym *isym, asection *sec, unsigned int iver,
                           const char **name) {
  kix *akix = st->akix;
  elf_obj_tdata *t = elf_tdata(akix);
  // The low 15 bits are the version number and the top bit marks a hidden version. A definition of
  // "foo" with record 2 becomes "foo@@VER", with record 0x8002 "foo@VER"; an undefined symbol gets
  // the single "@" in both cases.
  const unsigned int vernum = iver & VERSYM_VERSION;
  const bool hidden = (iver & VERSYM_HIDDEN) != 0;
  // A visible symbol keeps its plain name when its number is 0 or 1, which in ELF stand for local
  // and unversioned global. So does an absolute symbol that is not a function, whatever its
  // number.
  if (!hidden &&
      !(vernum > 1 && (!kix_is_abs_section(sec) || st->bed->is_function_type(ELF_ST_TYPE(isym->st_info)))))
    return true;
  const char *verstr;
  if (isym->st_shndx != SHN_UNDEF) {
    // Versions count from 1 and the array from 0, so version 2 is verdef[1]. The bound is tested
    // first, which keeps a damaged record from reading past the array.
    if (vernum > t->cverdefs || (vernum > 1 && (!t->verdef || !t->verdef[vernum - 1].vd_nodename))) {
      (*_kix_error_handler)(_("%B: %s: invalid version %u (max %d)"), akix, *name, vernum, t->cverdefs);
      kix_set_error(kix_error_bad_value);
      return false;
    }
    verstr = vernum > 1 ? t->verdef[vernum - 1].vd_nodename : "";
  } else {
    verstr = needed_version_name(akix, vernum);
    if (!verstr) {
      (*_kix_error_handler)(_("%B: %s: invalid needed version %d"), akix, *name, vernum);
      kix_set_error(kix_error_bad_value);
      return false;
    }
  }
  const std::size_t namelen = std::strlen(*name);
  const std::size_t verlen = std::strlen(verstr);
  const bool two = !hidden && isym->st_shndx != SHN_UNDEF;
  // For "foo" and "V1.0" with two signs this is 3 + 1 + 1 + 4 = 9, and the allocation adds one
  // byte for the terminator.
  const std::size_t len = namelen + 1 + (two ? 1 : 0) + verlen;
  auto *p =
      static_cast<char *>(kix_hash_allocate(&st->info->hash->table, static_cast<unsigned int>(len + 1)));
  if (!p) return false;
  std::memcpy(p, *name, namelen);
  char *q = p + namelen;
  *q++ = '@';
  if (two) *q++ = '@';
  std::memcpy(q, verstr, verlen + 1);
  *name = p;
  return true;
}

// Whether the looked-up entry H makes the symbol a dynamic candidate when
// the name just defined or referred to is an alias for it.
bool alias_makes_dynamic(const add_state *st, const elf_link_hash_entry *h, bool only_ref_dynamic) {
  // For a shared input only a reference from a regular object counts. For a regular input the bare
  // name also counts whenever the output is not an executable, while the "name@ver" spelling,
  // asked for with ONLY_REF_DYNAMIC, counts only if a shared object refers to it.
  if (st->dynamic) return h->ref_regular;
  if (only_ref_dynamic) return h->ref_dynamic;
  return !st->info->executable || h->def_dynamic || h->ref_dynamic;
}

// The default-version aliases of a symbol defined as NAME ("name@@ver"):
// the bare name and the single-"@" spelling become indirect symbols for it,
// unless something else holds them.
bool add_default_symbol(add_state *st, elf_link_hash_entry *h, const char *name, const Elf_Internal_Sym *sym,
                        asection *sec, kix_vma value, bool *dynsym) {
  kix *akix = st->akix;
  kix_link_info *info = st->info;
  const elf_backend_data *bed = st->bed;
  const char *p = std::strchr(name, '@');
  // Plain names and non-default versions stop here. For "foo@@V2" the code below makes two
  // aliases, "foo" and then "foo@V2".
  if (!p || p[1] != '@') return true;
  // Both merges work on this copy, because the caller goes on using its own symbol afterwards.
  Elf_Internal_Sym isym = *sym;

  // The bare name.
  const char *shortname = table_string(info, name, static_cast<std::size_t>(p - name));
  if (!shortname) return false;
  // The merge gets these by address and may change them, while the caller's section and value must
  // stay as they are. They are set again before the second merge for the same reason.
  asection *tmp_sec = sec;
  kix_vma tmp_value = value;
  elf_link_hash_entry *hi = nullptr;
  kix *old_kix = nullptr;
  kix_boolean skip = false, override = false;
  kix_boolean type_change_ok = bed->type_change_ok, size_change_ok = false;
  if (!_kix_elf_merge_symbol(akix, info, shortname, &isym, &tmp_sec, &tmp_value, &hi, &old_kix, nullptr,
                             nullptr, &skip, &override, &type_change_ok, &size_change_ok))
    return false;
  if (!skip) {
    elf_link_hash_entry *alias;
    if (override) {
      // A regular definition of the bare name exists: the versioned name
      // becomes an alias of it.
      elf_link_hash_entry *ht = elf_follow_link(hi);
      // Here the direction is reversed: the entry of the versioned name gives up its own
      // definition and points at the regular one.
      h->root.type = kix_link_hash_indirect;
      h->root.u.i.link = &ht->root;
      // The shared definition lost, so what remains of it is a dynamic reference to the winner. If
      // a regular object uses or defines the winner, it must be in the dynamic symbol table for
      // the shared object to find it.
      if (h->def_dynamic) {
        h->def_dynamic = 0;
        ht->ref_dynamic = 1;
        if ((ht->ref_regular || ht->def_regular) && !kix_elf_link_record_dynamic_symbol(info, ht))
          return false;
      }
      alias = h;
    } else {
      kix_link_hash_entry *bh = &hi->root;
      // An indirect symbol takes the name of its target as its string, so this makes "foo" stand
      // for "foo@@V2".
      if (!_kix_generic_link_add_one_symbol(info, akix, shortname, KIX_SYM_INDIRECT, kix_ind_section_ptr, 0,
                                            name, false, bed->collect, &bh))
        return false;
      alias = as_elf(bh);
    }
    // A warning wraps the real entry, and the flags to be copied are on the inner one.
    if (alias->root.type == kix_link_hash_warning) alias = as_elf(alias->root.u.i.link);
    // If the name did not end up indirect, something else holds it and there is nothing to carry
    // over. Otherwise the target takes over what was recorded under the alias, such as earlier
    // references to the bare name.
    if (alias->root.type == kix_link_hash_indirect) {
      elf_link_hash_entry *target = as_elf(alias->root.u.i.link);
      bed->elf_backend_copy_indirect_symbol(info, target, alias);
      if (!*dynsym && alias_makes_dynamic(st, alias, false)) *dynsym = true;
    }
  }

  // The non-default spelling: "name@ver" stands for "name@@ver" too.
  const std::size_t len = std::strlen(name);
  // LEN bytes are enough, since dropping one "@" makes room for the terminator: "foo@@V2" has 7
  // characters and "foo@V2" needs 6 + 1.
  char *vname = static_cast<char *>(kix_hash_allocate(&info->hash->table, static_cast<unsigned int>(len)));
  if (!vname) return false;
  const std::size_t head = static_cast<std::size_t>(p - name) + 1;
  // For "foo@@V2" head is 4, so this copies "foo@". The next copy takes 7 - 4 = 3 bytes from
  // behind the second sign: "V2" and the terminator.
  std::memcpy(vname, name, head);
  std::memcpy(vname + head, p + 2, len - head - 1 + 1);
  tmp_sec = sec;
  tmp_value = value;
  hi = nullptr;
  skip = override = false;
  type_change_ok = bed->type_change_ok;
  size_change_ok = false;
  if (!_kix_elf_merge_symbol(akix, info, vname, &isym, &tmp_sec, &tmp_value, &hi, nullptr, nullptr, nullptr,
                             &skip, &override, &type_change_ok, &size_change_ok))
    return false;
  if (skip) return true;
  // An existing holder of this spelling keeps it. Anything but a definition there is unexpected
  // and is reported, but the link goes on.
  if (override) {
    if (hi->root.type != kix_link_hash_defined && hi->root.type != kix_link_hash_defweak)
      (*_kix_error_handler)(_("%B: unexpected redefinition of indirect versioned symbol `%s'"), akix, vname);
    return true;
  }
  kix_link_hash_entry *bh = &hi->root;
  if (!_kix_generic_link_add_one_symbol(info, akix, vname, KIX_SYM_INDIRECT, kix_ind_section_ptr, 0, name,
                                        false, bed->collect, &bh))
    return false;
  hi = as_elf(bh);
  if (hi->root.type == kix_link_hash_indirect) {
    bed->elf_backend_copy_indirect_symbol(info, h, hi);
    if (!*dynsym && alias_makes_dynamic(st, hi, true)) *dynsym = true;
  }
  return true;
}

// The warning of a common meeting a definition of weaker alignment.
void check_common_alignment(add_state *st, elf_link_hash_entry *h, const Elf_Internal_Sym *isym,
                            const char *name, kix *old_kix, unsigned int old_alignment) {
  if (h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak) {
    KIX_FAIL();
    return;
  }
  asection *sec = h->root.u.def.section;
  // The trailing zero bits of the value give the alignment it is known to have: 0x18 ends in three
  // zero bits, so 2**3. A zero has no lowest set bit, so it sets no limit and the largest number
  // stands in.
  const std::uint32_t low = static_cast<std::uint32_t>(h->root.u.def.value);
  const unsigned int symbol_align = low == 0 ? ~0u : static_cast<unsigned int>(__builtin_ctz(low));
  unsigned int normal_align = symbol_align;
  // A place in a section is no better aligned than the section itself: offset 0x40 has alignment
  // 2**6, but in a section of 2**3 only 3 counts. A section of a shared object does not lower the
  // result.
  if (sec->owner && (sec->owner->flags & DYNAMIC) == 0 && sec->alignment_power < normal_align)
    normal_align = sec->alignment_power;
  unsigned int common_align;
  kix *common_kix, *normal_kix;
  // A nonzero old alignment means the earlier symbol was the common and this input brings the
  // definition; otherwise it is the other way round. With a definition at 2**3 and a common at
  // 2**5, the warning shows 8 and 32.
  if (old_alignment) {
    common_align = old_alignment;
    common_kix = old_kix;
    normal_kix = st->akix;
  } else {
    common_align = kix_log2(isym->st_value);
    common_kix = st->akix;
    normal_kix = old_kix;
  }
  if (normal_align >= common_align) return;
  // A damaged common's alignment can be as large as 2**64; one that wide
  // shows as the largest number 64 bits hold.
  const auto bytes = [](unsigned int power) -> unsigned long long {
    // Shifting a 64-bit number by 64 or more is undefined in C++, hence the test.
    return power < 64 ? 1ull << power : ~0ull;
  };
  // With no file known for the definition, the message names its section instead.
  if (!normal_kix)
    (*_kix_error_handler)(
        _("Warning: alignment %llu of common symbol `%s' in %B is greater than the alignment "
          "(%llu) of its section %A"),
        common_kix, sec, bytes(common_align), name, bytes(normal_align));
  else
    (*_kix_error_handler)(_("Warning: alignment %llu of symbol `%s' in %B is smaller than %llu in %B"),
                          normal_kix, common_kix, bytes(normal_align), name, bytes(common_align));
}

// Compares the whole strings, so two paths to the same library count as different names. An empty
// list gives false.
bool on_needed_list(const char *name, const kix_link_needed_list *list) {
  for (; list; list = list->next)
    if (std::strcmp(list->name, name) == 0) return true;
  return false;
}

// The section and value of one symbol, and its binding flags; false only
// when the symbol is to be skipped as a local.
bool symbol_basics(add_state *st, Elf_Internal_Sym *isym, flagword *flags, asection **sec, kix_vma *value) {
  kix *akix = st->akix;
  const unsigned int bind = ELF_ST_BIND(isym->st_info);
  *flags = KIX_SYM_NO_FLAGS;
  // Normally the range leaves locals out; they turn up here when bad_symtab makes it start at 0.
  if (bind == STB_LOCAL) return false;
  if (bind == STB_GLOBAL) {
    // Undefined and common symbols keep empty flags; it is their section that tells the generic
    // code what they are.
    if (isym->st_shndx != SHN_UNDEF && !st->bed->common_definition(isym)) *flags = KIX_SYM_GLOBAL;
  } else if (bind == STB_WEAK) {
    *flags = KIX_SYM_WEAK;
  } else if (bind == STB_GNU_UNIQUE) {
    *flags = KIX_SYM_UNIQUE;
  }
  *value = isym->st_value;
  if (isym->st_shndx == SHN_UNDEF) {
    *sec = kix_und_section_ptr;
  } else if (isym->st_shndx == SHN_ABS) {
    *sec = kix_abs_section_ptr;
  } else if (isym->st_shndx == SHN_COMMON) {
    *sec = kix_com_section_ptr;
    // A common's value is its size; its alignment stays in st_value.
    *value = isym->st_size;
  } else {
    *sec = kix_section_from_elf_index(akix, isym->st_shndx);
    // An index without a section is treated as absolute. An absolute output section marks a
    // discarded input section, except for merged and symbols-only sections, which are still valid
    // places. In an executable or shared object st_value is an address, so the section start is
    // taken off: 0x401020 in a section at 0x401000 becomes 0x20.
    if (!*sec) {
      *sec = kix_abs_section_ptr;
    } else if (kix_is_abs_section((*sec)->output_section) && (*sec)->sec_info_type != SEC_INFO_TYPE_MERGE &&
               (*sec)->sec_info_type != SEC_INFO_TYPE_JUST_SYMS) {
      // A discarded section defines nothing.
      *sec = kix_und_section_ptr;
      // The symbol record is changed too, because later steps test st_shndx again when they choose
      // the version and the size.
      isym->st_shndx = SHN_UNDEF;
    } else if ((akix->flags & (EXEC_P | DYNAMIC)) != 0) {
      *value -= (*sec)->vma;
    }
  }
  return true;
}

// The common sections the link makes for a plugin's commons and for
// thread-local commons.
asection *special_common_section(kix *akix, const char *name, flagword flags) {
  // An existing section is reused, so all such commons of one input share it.
  asection *s = kix_get_section_by_name(akix, name);
  if (!s) s = kix_make_section_with_flags(akix, name, flags);
  return s;
}

bool add_one_symbol(add_state *st, std::size_t i) {
  kix *akix = st->akix;
  kix_link_info *info = st->info;
  const elf_backend_data *bed = st->bed;
  elf_link_hash_table *htab = st->htab;
  elf_obj_tdata *t = elf_tdata(akix);
  Elf_Internal_Sym *isym = &st->isymbuf[i];
  flagword flags;
  asection *sec;
  kix_vma value;
  if (!symbol_basics(st, isym, &flags, &sec, &value)) return true;

  const char *name = kix_elf_string_from_elf_section(akix, st->ext.hdr->sh_link, isym->st_name);
  if (!name) return false;

  if (isym->st_shndx == SHN_COMMON && (akix->flags & KIX_PLUGIN) != 0) {
    sec = special_common_section(akix, "COMMON", SEC_ALLOC | SEC_IS_COMMON | SEC_KEEP | SEC_EXCLUDE);
    if (!sec) return false;
  } else if (isym->st_shndx == SHN_COMMON && ELF_ST_TYPE(isym->st_info) == STT_TLS && !info->relocatable) {
    sec = special_common_section(akix, ".tcommon",
                                 SEC_ALLOC | SEC_THREAD_LOCAL | SEC_IS_COMMON | SEC_LINKER_CREATED);
    if (!sec) return false;
  } else if (bed->elf_add_symbol_hook) {
    // The hook may replace the name, flags, section and value. A null name afterwards means that
    // the symbol is to be left out, which is not an error. The two special common cases above do
    // not reach it.
    if (!bed->elf_add_symbol_hook(akix, info, isym, &name, &flags, &sec, &value)) return false;
    if (!name) return true;
  }
  if (!sec) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  if (ELF_ST_TYPE(isym->st_info) == STT_TLS && sec->sec_info_type == SEC_INFO_TYPE_JUST_SYMS) return true;

  // Tested only after the hook and the special sections, since both can change the section. A
  // common counts as neither a definition here nor an undefined symbol.
  bool definition = !kix_is_und_section(sec) && !kix_is_com_section(sec);
  kix_boolean type_change_ok = bed->type_change_ok;
  kix_boolean size_change_ok = false;
  elf_link_hash_entry **sym_hash = &elf_sym_hashes(akix)[i];
  kix *old_kix = nullptr;
  kix_boolean old_weak = false;
  unsigned int old_alignment = 0;
  unsigned int vernum = 0;
  kix_boolean override = false;

  if (htab) {
    // The version has to be in the name before the merge, because "foo@@V1" and "foo@@V2" are
    // separate entries in the table.
    const unsigned int iver = version_record(st, i);
    vernum = iver & VERSYM_VERSION;
    if (!decorate_with_version(st, isym, sec, iver, &name)) return false;
    kix_boolean skip = false;
    if (!_kix_elf_merge_symbol(akix, info, name, isym, &sec, &value, sym_hash, &old_kix, &old_weak,
                               &old_alignment, &skip, &override, &type_change_ok, &size_change_ok))
      return false;
    // Leaves the symbol without adding it. That is not a failure, and the loop goes on with the
    // next one.
    if (skip) return true;
    // The earlier definition stays, so from here on this symbol is handled as a reference.
    if (override) definition = false;
    if (t->verdef && definition && vernum > 1 && vernum <= t->cverdefs)
      elf_follow_link(*sym_hash)->verinfo.verdef = &t->verdef[vernum - 1];
  }

  // The slot that the merge was given is passed on, and in the end it holds the real entry, with
  // aliases and warnings followed. Later steps that read sym_hashes rely on that.
  auto **slot = reinterpret_cast<kix_link_hash_entry **>(sym_hash);
  if (!_kix_generic_link_add_one_symbol(info, akix, name, flags, sec, value, nullptr, false, bed->collect,
                                        slot))
    return false;
  // The looked-up entry (perhaps an alias) and the one it stands for.
  kix_link_hash_entry *looked_up = *slot;
  kix_link_hash_entry *real = looked_up;
  while (real->type == kix_link_hash_indirect || real->type == kix_link_hash_warning) real = real->u.i.link;
  *slot = real;

  elf_link_hash_entry *h = as_elf(real);
  elf_link_hash_entry *hi = as_elf(looked_up);
  // Tells the tests below that u.weakdef currently links the list of weak symbols and must not be
  // read as the strong partner.
  bool new_weakdef = false;
  if (htab && st->dynamic && definition && (flags & KIX_SYM_WEAK) != 0 &&
      !bed->is_function_type(ELF_ST_TYPE(isym->st_info)) && !h->u.weakdef) {
    // Tied to its strong symbol once all symbols are in.
    h->u.weakdef = st->weaks;
    st->weaks = h;
    new_weakdef = true;
  }

  // ELF commons keep their alignment in st_value.
  if (bed->common_definition(isym) && real->type == kix_link_hash_common) {
    // An st_value of 16 gives a power of 4. Taking the larger of old and new means that a later
    // common cannot lower the alignment.
    const unsigned int align = kix_log2(isym->st_value);
    real->u.c.p->alignment_power = std::max(align, old_alignment);
  } else if (kix_is_com_section(sec) && real->type == kix_link_hash_common) {
    real->u.c.p->alignment_power = std::max(sec->alignment_power, old_alignment);
  }

  // The rest keeps ELF fields that the entries of a generic table do not have.
  if (!htab) return true;

  bool dynsym = false;
  if ((akix->flags & KIX_PLUGIN) == 0) {
    if (!st->dynamic) {
      if (!definition) {
        // The weak and nonweak references are kept apart, because only a nonweak one can make an
        // as-needed library needed further down.
        h->ref_regular = 1;
        if (flags != KIX_SYM_WEAK) h->ref_regular_nonweak = 1;
      } else {
        h->def_regular = 1;
        // The regular definition takes the place of the one in a shared object. The shared object
        // still depends on the name, so its definition turns into a reference.
        if (h->def_dynamic) {
          h->def_dynamic = 0;
          h->ref_dynamic = 1;
        }
      }
      // An executable exports a symbol only when some shared object defines or refers to it; other
      // outputs export whatever was not forced local.
      dynsym = !hi->forced_local && !(info->executable && !h->def_dynamic && !h->ref_dynamic);
    } else {
      if (!definition) {
        h->ref_dynamic = 1;
        hi->ref_dynamic = 1;
      } else {
        // The flag goes on the looked-up entry as well as the real one, so an alias also shows
        // that a shared object defines it.
        h->def_dynamic = 1;
        hi->def_dynamic = 1;
      }
      // A symbol of a shared object matters to the output once a regular object defines or refers
      // to it, or once the strong symbol it is already tied to has become dynamic.
      dynsym = !hi->forced_local && (h->def_regular || h->ref_regular ||
                                     (h->u.weakdef && !new_weakdef && h->u.weakdef->dynindx != -1));
    }
  }
  // A common counts as well, since it can carry a default version just as a definition can.
  if ((definition || (real->type == kix_link_hash_common && !override)) &&
      !add_default_symbol(st, h, name, isym, sec, value, &dynsym))
    return false;

  if ((bed->common_definition(isym) || old_alignment) && h->root.type != kix_link_hash_common)
    check_common_alignment(st, h, isym, name, old_kix, old_alignment);

  // A definition sets the size in any case, while another symbol only fills in a size that is
  // still 0. The warning needs two different nonzero sizes.
  if (isym->st_size != 0 && isym->st_shndx != SHN_UNDEF && (definition || h->size == 0)) {
    if (h->size != 0 && h->size != isym->st_size && !size_change_ok)
      (*_kix_error_handler)(_("Warning: size of symbol `%s' changed from %lu in %B to %lu in %B"), old_kix,
                            akix, name, static_cast<unsigned long>(h->size),
                            static_cast<unsigned long>(isym->st_size));
    h->size = isym->st_size;
  }
  // For a common the size held by the generic entry takes precedence over the one in this input.
  if (h->root.type == kix_link_hash_common) h->size = h->root.u.c.size;

  unsigned int type = ELF_ST_TYPE(isym->st_info);
  // The type is taken from a strong definition, from a common that met an older weak symbol, or
  // from whatever symbol comes first while none is known. A weak definition therefore does not
  // change a type already set.
  if (type != STT_NOTYPE && ((definition && (flags & KIX_SYM_WEAK) == 0) ||
                             (h->root.type == kix_link_hash_common && old_weak) || h->type == STT_NOTYPE)) {
    // An indirect function in a shared object is resolved inside that object, so for this link it
    // is an ordinary function.
    if (type == STT_GNU_IFUNC && st->dynamic) type = STT_FUNC;
    if (h->type != type) {
      if (h->type != STT_NOTYPE && !type_change_ok)
        (*_kix_error_handler)(_("Warning: type of symbol `%s' changed from %d to %d in %B"), akix, name,
                              h->type, type);
      h->type = type;
    }
  }

  elf_merge_st_other(akix, h, isym, definition, st->dynamic);

  // Symbols in debugging sections and symbols from plugin inputs are not made dynamic here,
  // whatever was decided above.
  if ((definition && (sec->flags & SEC_DEBUGGING) != 0 && !info->relocatable) ||
      (akix->flags & KIX_PLUGIN) != 0)
    dynsym = false;
  if (definition) {
    h->target_internal = isym->st_target_internal;
    h->unique_global = (flags & KIX_SYM_UNIQUE) != 0;
  }

  // A regular definition of a non-default version is checked against a
  // plain definition of the same name once all symbols are in.
  if (definition && !st->dynamic) {
    const char *p = std::strchr(name, '@');
    // In "foo@V1" the sign is followed by the version, in "foo@@V1" by a second sign; only the
    // first kind is collected.
    if (p && p[1] != '@') st->nondeflt_vers.push_back(hi);
  }

  // An index of -1 means that the symbol is not in the dynamic table yet. A weak symbol takes its
  // strong partner along, so that both names of the same data are present at run time.
  if (dynsym && h->dynindx == -1) {
    if (!kix_elf_link_record_dynamic_symbol(info, h)) return false;
    if (h->u.weakdef && !new_weakdef && h->u.weakdef->dynindx == -1 &&
        !kix_elf_link_record_dynamic_symbol(info, h->u.weakdef))
      return false;
  } else if (dynsym && h->dynindx != -1) {
    // A name another object made dynamic that this one hides.
    switch (ELF_ST_VISIBILITY(h->other)) {
      case STV_INTERNAL:
      case STV_HIDDEN:
        bed->elf_backend_hide_symbol(info, h, true);
        dynsym = false;
        break;
      default:
        break;
    }
  }

  // A shared library whose definition is used becomes needed.
  if (!st->add_needed && definition &&
      ((dynsym && h->ref_regular_nonweak && (!old_kix || (old_kix->flags & KIX_PLUGIN) == 0)) ||
       (h->ref_dynamic_nonweak && (t->dyn_lib_class & DYN_AS_NEEDED) != 0 &&
        !on_needed_list(t->dt_name, htab->needed)))) {
    // The name was wanted by an earlier input, but this library may not be added to the needed
    // ones on its own account, so the link stops with a missing-library error.
    if (old_kix && (t->dyn_lib_class & DYN_NO_NEEDED) != 0) {
      (*_kix_error_handler)(_("%B: undefined reference to symbol '%s'"), old_kix, name);
      kix_set_error(kix_error_missing_dso);
      return false;
    }
    // elf_link_add_object_symbols reads this bit after the loop: cleared, the symbols stay; still
    // set, the snapshot is put back.
    t->dyn_lib_class = static_cast<dynamic_lib_link_class>(t->dyn_lib_class & ~DYN_AS_NEEDED);
    st->add_needed = true;
    const int ret = elf_add_dt_needed_tag(akix, info, t->dt_name, st->add_needed);
    if (ret < 0) return false;
    // An existing entry would have made prepare_dynamic_input stop before any symbol was read, so
    // only 0 is expected here.
    KIX_ASSERT(ret == 0);
  }
  return true;
}

// A regular object's "name@ver" definition that sits where a plain "name"
// of the same object is: the plain name becomes an alias of it.
void resolve_nondefault_versions(add_state *st) {
  kix_link_info *info = st->info;
  const elf_backend_data *bed = st->bed;
  for (elf_link_hash_entry *h : st->nondeflt_vers) {
    // A later symbol of the same input may have changed the entry since it was collected.
    if (h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak) continue;
    const char *name = h->root.root.string;
    const char *p = std::strchr(name, '@');
    if (!p) continue;
    // A temporary string is enough, because the lookup does not create an entry that would keep
    // it.
    std::string shortname(name, static_cast<std::size_t>(p - name));
    elf_link_hash_entry *hi = elf_link_hash_lookup(st->htab, shortname.c_str(), false, false, false);
    // Kind, value and section must all agree. If "foo" and "foo@V1" are at different places, they
    // are separate symbols and both stay.
    if (!hi || hi->root.type != h->root.type || hi->root.u.def.value != h->root.u.def.value ||
        hi->root.u.def.section != h->root.u.def.section)
      continue;
    // Hiding comes first, while the entry is still a definition; after that it becomes an alias
    // and its recorded uses move to the versioned entry.
    bed->elf_backend_hide_symbol(info, hi, true);
    hi->root.type = kix_link_hash_indirect;
    hi->root.u.i.link = &h->root;
    bed->elf_backend_copy_indirect_symbol(info, h, hi);
    elf_link_hash_entry **sym_hashes = elf_sym_hashes(st->akix);
    for (std::size_t i = 0; i < st->ext.count; i++)
      if (sym_hashes[i] == hi) {
        // References of this input to the plain name now reach the versioned entry directly.
        sym_hashes[i] = h;
        break;
      }
  }
}

// Where A is defined against VALUE in SEC: -1 before, 0 the same place, 1 after.
int compare_place(const elf_link_hash_entry *a, kix_vma value, const asection *sec) {
  // The order of elf_sort_symbol: the sign of the difference.
  const kix_signed_vma vdiff = static_cast<kix_signed_vma>(a->root.u.def.value - value);
  // For entries at 0x10 against 0x18 the difference is -8 and the result -1. This order has to
  // match the sort, or the binary search in tie_weak_aliases would miss entries.
  if (vdiff != 0) return vdiff < 0 ? -1 : 1;
  if (a->root.u.def.section->id != sec->id) return a->root.u.def.section->id < sec->id ? -1 : 1;
  return 0;
}

// Ties each weak data definition of a shared input to a strong definition
// at the same address.
bool tie_weak_aliases(add_state *st) {
  if (!st->weaks) return true;
  kix_link_info *info = st->info;
  elf_link_hash_entry **sym_hashes = elf_sym_hashes(st->akix);
  std::vector<elf_link_hash_entry *> sorted;
  for (std::size_t i = 0; i < st->ext.count; i++) {
    elf_link_hash_entry *h = sym_hashes[i];
    // Only strong definitions of data are candidates; a weak one has a different type in the
    // table.
    if (h && h->root.type == kix_link_hash_defined && !st->bed->is_function_type(h->type))
      sorted.push_back(h);
  }
  if (!sorted.empty()) std::qsort(sorted.data(), sorted.size(), sizeof sorted[0], elf_sort_symbol);
  while (st->weaks) {
    elf_link_hash_entry *h = st->weaks;
    // The entry is taken off the list and its field cleared before anything else, so that from
    // here u.weakdef is either null or a real partner.
    st->weaks = h->u.weakdef;
    h->u.weakdef = nullptr;
    if (h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak) {
      if (h->root.type != kix_link_hash_common && h->root.type != kix_link_hash_indirect) KIX_FAIL();
      continue;
    }
    const asection *slook = h->root.u.def.section;
    const kix_vma vlook = h->root.u.def.value;
    std::size_t lo = 0, hi = sorted.size();
    // An index equal to the size means that nothing was found.
    std::size_t idx = hi;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const int c = compare_place(sorted[mid], vlook, slook);
      if (c < 0) {
        lo = mid + 1;
      } else if (c > 0) {
        hi = mid;
      } else {
        idx = mid;
        break;
      }
    }
    // The search can stop anywhere among entries at the same place, so the index is then moved to
    // the last of them. The sort puts smaller sizes first: with sizes 4, 8 and 16 at one address,
    // the partner is the one of 16.
    if (idx == sorted.size()) continue;
    while (idx + 1 < sorted.size() && compare_place(sorted[idx + 1], vlook, slook) == 0) idx++;
    // From the largest size down.
    for (std::size_t j = idx + 1; j-- > 0;) {
      elf_link_hash_entry *hlook = sorted[j];
      if (compare_place(hlook, vlook, slook) != 0) break;
      if (hlook == h) continue;
      h->u.weakdef = hlook;
      // If either name is in the dynamic table the other must be too, because both stand for the
      // same storage.
      if (h->dynindx != -1 && hlook->dynindx == -1) {
        if (!kix_elf_link_record_dynamic_symbol(info, hlook)) return false;
      } else if (hlook->dynindx != -1 && h->dynindx == -1) {
        if (!kix_elf_link_record_dynamic_symbol(info, h)) return false;
      }
      break;
    }
  }
  return true;
}

// Hands the relocations of every section to the back end's scan.
bool scan_relocs(add_state *st) {
  kix *akix = st->akix;
  kix_link_info *info = st->info;
  const elf_backend_data *bed = st->bed;
  // The back end reads its own private data in the input and the table, so the ids must match and
  // the targets must be compatible. Otherwise the scan is skipped, which counts as success.
  if (!bed->check_relocs || elf_tdata(akix)->object_id != st->htab->hash_table_id ||
      !bed->relocs_compatible(akix->xvec, info->output_kix->xvec))
    return true;
  const bool strip_debug = info->strip == strip_all || info->strip == strip_debugger;
  for (asection *o = akix->sections; o; o = o->next) {
    if ((o->flags & SEC_RELOC) == 0 || o->reloc_count == 0) continue;
    // Debugging sections that are to be stripped need no scan, as their relocations will not be
    // used.
    if ((o->flags & SEC_DEBUGGING) != 0 && strip_debug) continue;
    if (o->output_section && kix_is_abs_section(o->output_section)) continue;
    Elf_Internal_Rela *relocs = _kix_elf_link_read_relocs(akix, o, nullptr, nullptr, info->keep_memory);
    if (!relocs) return false;
    const bool ok = bed->check_relocs(akix, info, o, relocs);
    // Relocations kept with the section belong to it and stay. Any other buffer was made for this
    // call and is freed whether the scan succeeded or not.
    if (elf_section_data(o)->relocs != relocs) std::free(relocs);
    if (!ok) return false;
  }
  return true;
}

bool is_stab_name(const char *name) {
  // Accepts ".stab" and ".stab.1" but not ".stabstr" or ".stab.index", so the string section is
  // not taken for a stabs section.
  return std::strncmp(name, ".stab", 5) == 0 && (name[5] == '\0' || (name[5] == '.' && ISDIGIT(name[6])));
}

// Registers the input's .stab sections with the stabs merger.
bool register_stabs(add_state *st) {
  kix *akix = st->akix;
  kix_link_info *info = st->info;
  if (info->traditional_format || info->strip == strip_all || info->strip == strip_debugger) return true;
  asection *stabstr = kix_get_section_by_name(akix, ".stabstr");
  if (!stabstr) return true;
  // One offset runs through all the stabs sections of the input, since they share one string
  // section; it must not start again for each.
  kix_size_type string_offset = 0;
  for (asection *stab = akix->sections; stab; stab = stab->next) {
    if (!is_stab_name(stab->name) || (stab->flags & SEC_MERGE) != 0) continue;
    if (stab->output_section && kix_is_abs_section(stab->output_section)) continue;
    kix_elf_section_data *secdata = elf_section_data(stab);
    if (!_kix_link_section_stabs(akix, &st->htab->stab_info, stab, stabstr, &secdata->sec_info,
                                 &string_offset))
      return false;
    if (secdata->sec_info) stab->sec_info_type = SEC_INFO_TYPE_STABS;
  }
  return true;
}

bool elf_link_add_object_symbols(kix *akix, kix_link_info *info) {
  add_state st{.akix = akix,
               .info = info,
               .bed = get_elf_backend_data(akix),
               .htab = is_elf_hash_table(info->hash) ? elf_hash_table(info) : nullptr,
               .dynamic = (akix->flags & DYNAMIC) != 0};
  const elf_backend_data *bed = st.bed;

  if (st.dynamic) {
    if (info->relocatable) {
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
    // Shared objects need the ELF fields of the table and exactly the output's target. Regular
    // objects have no such test here and can also be added to a generic table.
    if (!st.htab || akix->xvec != info->output_kix->xvec) {
      kix_set_error(kix_error_wrong_format);
      return false;
    }
  }

  if (info->warn_alternate_em && bed->elf_machine_code != elf_elfheader(akix)->e_machine &&
      ((bed->elf_machine_alt1 != 0 && elf_elfheader(akix)->e_machine == bed->elf_machine_alt1) ||
       (bed->elf_machine_alt2 != 0 && elf_elfheader(akix)->e_machine == bed->elf_machine_alt2)))
    info->callbacks->einfo(_("%P: alternate ELF machine code found (%d) in %B, expecting %d\n"),
                           elf_elfheader(akix)->e_machine, akix, bed->elf_machine_code);

  // Has to come before prepare_dynamic_input, which empties the section list that this step walks.
  if (!add_warning_symbols(&st)) return false;

  if (!st.dynamic) {
    if (info->shared && st.htab && akix->xvec == info->output_kix->xvec &&
        !st.htab->dynamic_sections_created && !_kix_elf_link_create_dynamic_sections(akix, info))
      return false;
  } else {
    bool ignored = false;
    if (!prepare_dynamic_input(&st, &ignored)) return false;
    if (ignored) return true;
  }

  // The order from here matters: the symbol range sizes the version records, the version tables
  // must be in place before names are decorated, and the snapshot must precede the first symbol.
  st.ext = external_symbols_of(akix);
  kix_unique_ptr<Elf_Internal_Sym> isymbuf;
  if (st.ext.count != 0) {
    isymbuf.reset(
        kix_elf_get_elf_syms(akix, st.ext.hdr, st.ext.count, st.ext.offset, nullptr, nullptr, nullptr));
    if (!isymbuf) return false;
    st.isymbuf = isymbuf.get();
    // The array is made once and zeroed, so a null slot means that the symbol has no entry yet.
    if (!elf_sym_hashes(akix)) {
      elf_sym_hashes(akix) =
          static_cast<elf_link_hash_entry **>(kix_zalloc2(akix, st.ext.count, sizeof(elf_link_hash_entry *)));
      if (!elf_sym_hashes(akix)) return false;
    }
  }

  kix_unique_ptr<kix_byte> versym;
  if (st.dynamic) {
    if (!_kix_elf_slurp_version_tables(akix, info->default_imported_symver)) return false;
    if (!read_versym(&st, &versym)) return false;
  }

  as_needed_snapshot snap;
  const bool as_needed = st.htab && (elf_tdata(akix)->dyn_lib_class & DYN_AS_NEEDED) != 0;
  if (as_needed && !take_snapshot(akix, info, &snap)) return false;

  for (std::size_t i = 0; i < st.ext.count; i++)
    if (!add_one_symbol(&st, i)) return false;
  // The later steps work from the entries in sym_hashes, so the raw records and symbols can go
  // now.
  versym.reset();
  isymbuf.reset();

  if (as_needed) {
    // The bit is still set, so no symbol of the library was used. The table goes back to its
    // earlier state and none of the steps below run.
    if ((elf_tdata(akix)->dyn_lib_class & DYN_AS_NEEDED) != 0)
      return restore_snapshot(akix, info, &snap, st.ext.count);
    if (!bed->notice_as_needed(akix, info, notice_needed)) return false;
    snap.saved.reset();
  }

  // For one input at most one of these two has work: non-default versions are collected for
  // regular objects, weak symbols for shared ones.
  if (st.htab) resolve_nondefault_versions(&st);
  if (st.htab && !tie_weak_aliases(&st)) return false;

  if (bed->check_directives && !bed->check_directives(akix, info)) return false;

  if (!st.dynamic && st.htab) {
    if (!scan_relocs(&st)) return false;
    if (!register_stabs(&st)) return false;
  }

  if (st.htab && st.add_needed) {
    // The newest input goes to the front of the list, so walking it meets the inputs in reverse
    // order of loading.
    auto *n = static_cast<elf_link_loaded_list *>(kix_alloc(akix, sizeof(elf_link_loaded_list)));
    if (!n) return false;
    n->akix = akix;
    n->next = st.htab->loaded;
    st.htab->loaded = n;
  }
  return true;
}

// ===========================================================================
// Adding an archive's symbols.

// Whether the archive member of SYMDEF defines its symbol as global data,
// the only thing that satisfies a common.
bool member_defines_data(kix *archive, const carsym *symdef) {
  kix *member = _kix_get_elt_at_filepos(archive, symdef->file_offset);
  if (!member || !kix_check_format(member, kix_object) || member->xvec->flavour != kix_target_elf_flavour)
    return false;
  // A nonzero mark means that the member has already been loaded, so it has nothing new to offer.
  if (member->archive_pass != 0) return false;
  external_symbols ext = external_symbols_of(member);
  if (ext.count == 0) return false;
  kix_unique_ptr<Elf_Internal_Sym> syms(
      kix_elf_get_elf_syms(member, ext.hdr, ext.count, ext.offset, nullptr, nullptr, nullptr));
  if (!syms) return false;
  const elf_backend_data *bed = get_elf_backend_data(member);
  for (std::size_t i = 0; i < ext.count; i++) {
    Elf_Internal_Sym *sym = &syms.get()[i];
    const char *name = kix_elf_string_from_elf_section(member, ext.hdr->sh_link, sym->st_name);
    // The first external symbol with this name decides; later ones are not looked at.
    if (!name || std::strcmp(name, symdef->name) != 0) continue;
    const unsigned int bind = ELF_ST_BIND(sym->st_info);
    // A common, an undefined symbol, a function or a symbol in a reserved section below SHN_ABS
    // does not count, so that a tentative definition does not pull in a member without real data
    // for it.
    return (bind == STB_GLOBAL || bind >= stb_loos) && !bed->is_function_type(ELF_ST_TYPE(sym->st_info)) &&
           sym->st_shndx != SHN_UNDEF && !(sym->st_shndx >= SHN_LORESERVE && sym->st_shndx < SHN_ABS) &&
           !bed->common_definition(sym);
  }
  return false;
}

bool elf_link_add_archive_symbols(kix *akix, kix_link_info *info) {
  // An archive without a symbol map is accepted only if it has no members. The failed attempt to
  // open the first one leaves an error behind, which is cleared.
  if (!kix_has_map(akix)) {
    if (!kix_openr_next_archived_file(akix, nullptr)) {
      kix_set_error(kix_error_no_error);
      return true;
    }
    kix_set_error(kix_error_no_armap);
    return false;
  }
  const std::size_t c = kix_ardata(akix)->symdef_count;
  if (c == 0) return true;
  // Two reasons not to look at a map entry again: the symbol is already satisfied, or its member
  // has been loaded.
  std::vector<char> defined(c), included(c);
  const carsym *symdefs = kix_ardata(akix)->symdefs;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  bool loop;
  do {
    // A loaded member can refer to symbols whose map entries were passed earlier, so the map is
    // walked again as long as loading one adds undefined symbols.
    loop = false;
    file_ptr last = -1;
    for (std::size_t i = 0; i < c; i++) {
      const carsym *symdef = &symdefs[i];
      if (defined[i] || included[i]) continue;
      // Map entries of one member usually stand together; those after the one that caused the load
      // are marked here without another lookup.
      if (symdef->file_offset == last) {
        included[i] = true;
        continue;
      }
      kix_link_hash_entry *h = bed->elf_backend_archive_symbol_lookup(akix, info, symdef->name);
      // A failed lookup has its own pointer value, distinct from null, which only means that the
      // link does not know the name.
      if (h == elf_archive_lookup_failed()) return false;
      if (!h) continue;
      if (h->type == kix_link_hash_common) {
        if (!member_defines_data(akix, symdef)) continue;
      } else if (h->type != kix_link_hash_undefined) {
        // A weak undefined symbol does not load a member, but it is not marked either: a later
        // member may turn it into a strong reference, and the next pass must see that.
        if (h->type != kix_link_hash_undefweak) defined[i] = true;
        continue;
      }
      kix *element = _kix_get_elt_at_filepos(akix, symdef->file_offset);
      if (!element || !kix_check_format(element, kix_object)) return false;
      // A member is loaded once; a map that names it again is bad.
      if (element->archive_pass != 0) {
        kix_set_error(kix_error_bad_value);
        return false;
      }
      element->archive_pass = 1;
      kix_link_hash_entry *undefs_tail = info->hash->undefs_tail;
      // The callback gets the address of the element and may put another input in its place, so
      // the symbols are added through whatever it points to afterwards.
      if (!info->callbacks->add_archive_element(info, element, symdef->name, &element)) return false;
      if (!element->xvec->_kix_link_add_symbols(element, info)) return false;
      if (undefs_tail != info->hash->undefs_tail) loop = true;
      last = symdef->file_offset;
      // Marks this entry and those directly before it with the same member. If entries 0 to 2
      // share an offset and 2 caused the load, then 2, 1 and 0 are marked; the walk ends at the
      // first other member.
      for (std::size_t mark = i + 1; mark-- > 0 && symdefs[mark].file_offset == last;) included[mark] = true;
    }
  } while (loop);
  return true;
}

// Called for each section, so every one with relocations is reported before the caller stops.
void report_generic_relocs(kix *akix, asection *o, void *failed) {
  if ((o->flags & SEC_RELOC) == 0) return;
  (*_kix_error_handler)(_("%B: Relocations in generic ELF (EM: %d)"), akix, elf_elfheader(akix)->e_machine);
  kix_set_error(kix_error_wrong_format);
  *static_cast<kix_boolean *>(failed) = true;
}

}  // namespace

// ===========================================================================
// Entry points.

kix_boolean kix_elf_link_add_symbols(kix *akix, kix_link_info *info) {
  switch (akix->format) {
    case kix_object:
      return elf_link_add_object_symbols(akix, info);
    case kix_archive:
      return elf_link_add_archive_symbols(akix, info);
    default:
      kix_set_error(kix_error_wrong_format);
      return false;
  }
}

void check_for_relocs(kix *akix, asection *o, void *failed) {
  report_generic_relocs(akix, o, failed);
}

// Generic ELF knows no relocation kinds, so an input with relocations
// cannot be linked through it.
kix_boolean elf32_generic_link_add_symbols(kix *akix, kix_link_info *info) {
  kix_boolean failed = false;
  // The sections are checked before any symbol is added, so a refused input leaves the link table
  // as it was.
  kix_map_over_sections(akix, check_for_relocs, &failed);
  if (failed) return false;
  return kix_elf_link_add_symbols(akix, info);
}

kix_boolean elf64_generic_link_add_symbols(kix *akix, kix_link_info *info) {
  return elf32_generic_link_add_symbols(akix, info);
}

kix_link_hash_entry *_kix_elf_archive_symbol_lookup(kix *akix, kix_link_info *info, const char *name) {
  // Looks up without creating and follows aliases, so the caller sees the state of the real
  // symbol.
  kix_link_hash_entry *h = kix_link_hash_lookup(info->hash, name, false, false, true);
  if (h) return h;
  // A default version "name@@ver" in the map also answers for "name@ver"
  // and "name".
  const char *p = std::strchr(name, '@');
  if (!p || p[1] != '@') return nullptr;
  const std::size_t len = std::strlen(name);
  // One "@" is dropped, so the original length also covers the terminator.
  auto *copy = static_cast<char *>(kix_alloc(akix, len));
  if (!copy) return elf_archive_lookup_failed();
  const std::size_t first = static_cast<std::size_t>(p - name) + 1;
  std::memcpy(copy, name, first);
  std::memcpy(copy + first, p + 2, len - first);
  h = kix_link_hash_lookup(info->hash, copy, false, false, true);
  if (!h) {
    // Cuts the copy at its "@", which turns "foo@V2" into "foo" without another allocation.
    copy[first - 1] = '\0';
    h = kix_link_hash_lookup(info->hash, copy, false, false, true);
  }
  kix_release(akix, copy);
  return h;
}

// Returns -1 on failure, 1 when the output already has an entry for this name and 0 otherwise. The
// first caller's input becomes the owner of the dynamic sections if none was chosen yet.
int elf_add_dt_needed_tag(kix *akix, kix_link_info *info, const char *soname, kix_boolean do_it) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (!htab->dynobj) htab->dynobj = akix;
  if (!htab->dynstr) {
    htab->dynstr = _kix_elf_strtab_init();
    if (!htab->dynstr) return -1;
  }
  const kix_size_type strindex = _kix_elf_strtab_add(htab->dynstr, soname, false);
  if (strindex == static_cast<kix_size_type>(-1)) return -1;
  // A count of 1 means that the string is new, so no existing entry can name it and the search is
  // skipped. Equal names share one index, which is why comparing indexes is enough.
  if (_kix_elf_strtab_refcount(htab->dynstr, strindex) != 1) {
    asection *sdyn = kix_get_linker_section(htab->dynobj, ".dynamic");
    if (sdyn && sdyn->contents) {
      const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
      const std::size_t extdynsize = bed->s->sizeof_dyn;
      for (std::size_t off = 0; off + extdynsize <= sdyn->size; off += extdynsize) {
        Elf_Internal_Dyn dyn;
        bed->s->swap_dyn_in(htab->dynobj, sdyn->contents + off, &dyn);
        if (dyn.d_tag == DT_NEEDED && dyn.d_un.d_val == strindex) {
          _kix_elf_strtab_delref(htab->dynstr, strindex);
          return 1;
        }
      }
    }
  }
  if (do_it) {
    if (!_kix_elf_link_create_dynamic_sections(htab->dynobj, info)) return -1;
    if (!_kix_elf_add_dynamic_entry(info, DT_NEEDED, strindex)) return -1;
  } else {
    // This was only a query, so the reference taken above is returned; otherwise the unused name
    // would stay in .dynstr.
    _kix_elf_strtab_delref(htab->dynstr, strindex);
  }
  return 0;
}

kix_boolean _kix_elf_default_relocs_compatible(const kix_target *input, const kix_target *output) {
  return input == output;
}

kix_boolean _kix_elf_relocs_compatible(const kix_target *input, const kix_target *output) {
  if (input == output) return true;
  const auto *ibed = static_cast<const elf_backend_data *>(input->backend_data);
  const auto *obed = static_cast<const elf_backend_data *>(output->backend_data);
  // Two different targets still fit when they have the same architecture and use the same
  // compatibility function.
  return ibed->arch == obed->arch && ibed->relocs_compatible == obed->relocs_compatible;
}

kix_boolean _kix_elf_notice_as_needed(kix *input, kix_link_info *info, int action) {
  // The action number travels in the value argument of the general notice callback; there is no
  // symbol or section to pass.
  return info->callbacks->notice(info, nullptr, input, nullptr, static_cast<kix_vma>(action), 0, nullptr);
}

void kix_elf_set_dt_needed_name(kix *akix, const char *name) {
  // Only the pointer is stored, so the string must outlive the input's use in the link.
  if (is_elf_object(akix)) elf_tdata(akix)->dt_name = name;
}

const char *kix_elf_get_dt_soname(kix *akix) {
  return is_elf_object(akix) ? elf_tdata(akix)->dt_name : nullptr;
}

int kix_elf_get_dyn_lib_class(kix *akix) {
  return is_elf_object(akix) ? elf_tdata(akix)->dyn_lib_class : 0;
}

void kix_elf_set_dyn_lib_class(kix *akix, dynamic_lib_link_class lib_class) {
  if (is_elf_object(akix)) elf_tdata(akix)->dyn_lib_class = lib_class;
}

kix_link_needed_list *kix_elf_get_needed_list(kix *, kix_link_info *info) {
  // This is the table's own list and not a copy; changing it would change the link.
  return is_elf_hash_table(info->hash) ? elf_hash_table(info)->needed : nullptr;
}

kix_link_needed_list *kix_elf_get_runpath_list(kix *, kix_link_info *info) {
  return is_elf_hash_table(info->hash) ? elf_hash_table(info)->runpath : nullptr;
}

kix_boolean kix_elf_get_kix_needed_list(kix *akix, kix_link_needed_list **pneeded) {
  *pneeded = nullptr;
  if (!is_elf_object(akix)) return true;
  return walk_dynamic_strings(
      akix, true, [](kix_vma tag) { return tag == DT_NEEDED; },
      [&](kix_vma, const char *str) {
        kix_link_needed_list *n = new_needed(akix, str, false);
        if (!n) return false;
        // Each node goes to the front, so entries A, B, C come out as C, B, A. On failure the list
        // may hold the nodes made so far.
        n->next = *pneeded;
        *pneeded = n;
        return true;
      });
}

int elf_sort_symbol(const void *arg1, const void *arg2) {
  const auto *h1 = *static_cast<const elf_link_hash_entry *const *>(arg1);
  const auto *h2 = *static_cast<const elf_link_hash_entry *const *>(arg2);
  // The unsigned difference is read as signed, as in compare_place. Equal values fall back to the
  // section id, so that entries at one place stand next to each other.
  const kix_signed_vma vdiff = static_cast<kix_signed_vma>(h1->root.u.def.value - h2->root.u.def.value);
  if (vdiff != 0) return vdiff > 0 ? 1 : -1;
  const int sdiff = h1->root.u.def.section->id - h2->root.u.def.section->id;
  if (sdiff != 0) return sdiff > 0 ? 1 : -1;
  // Size comes last and ascending; tie_weak_aliases depends on it to find the largest symbol at
  // the end of a run.
  const kix_signed_vma zdiff = static_cast<kix_signed_vma>(h1->size - h2->size);
  return zdiff == 0 ? 0 : zdiff > 0 ? 1 : -1;
}
