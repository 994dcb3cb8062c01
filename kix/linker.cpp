// The generic linker's symbol side: the link hash table and its entries,
// lookups with symbol wrapping, the list of undefined symbols, adding the
// symbols of objects and archives (the resolution state machine), link-once
// sections, where common symbols and the symbols of excluded sections end
// up, and the version a version script gives a symbol.
#include "linker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kixlink.h"
#include "libkix.h"

using kix_linker::cb_add_archive_element;
using kix_linker::cb_add_to_set;
using kix_linker::cb_constructor;
using kix_linker::cb_multiple_common;
using kix_linker::cb_multiple_definition;
using kix_linker::cb_notice;
using kix_linker::cb_warning;
using kix_linker::is_linkable;
using kix_linker::section_removed_from_list;

// A common symbol already chosen to represent its name in the output.
#define KIX_SYM_OLD_COMMON 0x200

namespace {

// ---------------------------------------------------------------------------
// Small helpers on entries.

kix_link_hash_entry *link_entry(kix_hash_entry *entry) {
  return reinterpret_cast<kix_link_hash_entry *>(entry);
}

// "Referenced" is recorded through the undefined list: an entry on it, or
// one whose `next` points at itself.
bool is_referenced(const kix_link_hash_table *table, const kix_link_hash_entry *h) {
  return h->u.undef.next != nullptr || table->undefs_tail == h;
}

void mark_referenced(kix_link_hash_table *table, kix_link_hash_entry *h) {
  if (h->u.undef.next == nullptr && table->undefs_tail != h) h->u.undef.next = h;
}

// Common symbols are aligned to their size, but never beyond 16 bytes.
unsigned int common_alignment_power(kix_vma size) {
  unsigned int power = kix_log2(size);
  return power > 4 ? 4 : power;
}

// The section a common symbol of SECTION, seen in AKIX, will live in: the
// descriptor's "COMMON" section for the standard common section, else a
// section of AKIX with the same name.
asection *common_home(kix *akix, asection *section) {
  asection *home;
  if (section == kix_com_section_ptr)
    home = kix_make_section_old_way(akix, "COMMON");
  else if (section->owner != akix)
    home = kix_make_section_old_way(akix, section->name);
  else
    return section;
  if (home != nullptr) home->flags |= SEC_ALLOC;
  return home;
}

}  // namespace

// ---------------------------------------------------------------------------
// The link hash table.

kix_hash_entry *_kix_link_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string) {
  if (entry == nullptr) {
    entry = static_cast<kix_hash_entry *>(kix_hash_allocate(table, sizeof(kix_link_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = kix_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    kix_link_hash_entry *h = link_entry(entry);
    h->type = kix_link_hash_new;
    h->non_ir_ref = 0;
    std::memset(&h->u, 0, sizeof h->u);
  }
  return entry;
}

kix_hash_entry *_kix_generic_link_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table,
                                               const char *string) {
  if (entry == nullptr) {
    entry = static_cast<kix_hash_entry *>(kix_hash_allocate(table, sizeof(generic_link_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = _kix_link_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    generic_link_hash_entry *ret = reinterpret_cast<generic_link_hash_entry *>(entry);
    ret->written = false;
    ret->sym = nullptr;
  }
  return entry;
}

kix_boolean _kix_link_hash_table_init(kix_link_hash_table *table, kix *, kix_hash_newfunc_type newfunc,
                                      unsigned int entsize) {
  table->undefs = nullptr;
  table->undefs_tail = nullptr;
  table->type = kix_link_generic_hash_table;
  return kix_hash_table_init(&table->table, newfunc, entsize);
}

kix_link_hash_table *_kix_generic_link_hash_table_create(kix *akix) {
  kix_unique_ptr<generic_link_hash_table> ret(
      static_cast<generic_link_hash_table *>(kix_malloc(sizeof(generic_link_hash_table))));
  if (ret == nullptr) return nullptr;
  if (!_kix_link_hash_table_init(&ret->root, akix, _kix_generic_link_hash_newfunc,
                                 sizeof(generic_link_hash_entry)))
    return nullptr;
  return &ret.release()->root;
}

void _kix_generic_link_hash_table_free(kix_link_hash_table *table) {
  if (table == nullptr) return;
  kix_hash_table_free(&table->table);
  std::free(reinterpret_cast<generic_link_hash_table *>(table));
}

kix_link_hash_entry *kix_link_hash_lookup(kix_link_hash_table *table, const char *string, kix_boolean create,
                                          kix_boolean copy, kix_boolean follow) {
  kix_link_hash_entry *ret = link_entry(kix_hash_lookup(&table->table, string, create, copy));
  if (ret != nullptr && follow)
    while (ret->type == kix_link_hash_indirect || ret->type == kix_link_hash_warning) ret = ret->u.i.link;
  return ret;
}

namespace {

// Looks up PREFIX (none when 0), INSERT and REST as one name.
kix_link_hash_entry *lookup_composed(kix_link_info *info, char prefix, const char *insert, const char *rest,
                                     kix_boolean create, kix_boolean follow) {
  std::size_t len = std::strlen(insert) + std::strlen(rest) + 2;
  kix_unique_ptr<char> n(static_cast<char *>(kix_malloc(len)));
  if (n == nullptr) return nullptr;
  char *p = n.get();
  if (prefix != '\0') *p++ = prefix;
  std::strcpy(p, insert);
  std::strcat(p, rest);
  return kix_link_hash_lookup(info->hash, n.get(), create, true, follow);
}

}  // namespace

kix_link_hash_entry *kix_wrapped_link_hash_lookup(kix *akix, kix_link_info *info, const char *string,
                                                  kix_boolean create, kix_boolean copy, kix_boolean follow) {
  if (info->wrap_hash == nullptr) return kix_link_hash_lookup(info->hash, string, create, copy, follow);

  static const char wrap[] = "__wrap_";
  static const char real[] = "__real_";
  // The prefix is only a character that stands before something: an empty
  // name has none (a leading character of 0 must not step past its end).
  const char *l = string;
  char prefix = '\0';
  if (*l != '\0' && (*l == akix->xvec->symbol_leading_char || *l == info->wrap_char)) {
    prefix = *l;
    ++l;
  }
  if (kix_hash_lookup(info->wrap_hash, l, false, false) != nullptr)
    return lookup_composed(info, prefix, wrap, l, create, follow);
  if (std::strncmp(l, real, sizeof real - 1) == 0 &&
      kix_hash_lookup(info->wrap_hash, l + sizeof real - 1, false, false) != nullptr)
    return lookup_composed(info, prefix, "", l + sizeof real - 1, create, follow);
  return kix_link_hash_lookup(info->hash, string, create, copy, follow);
}

namespace {

struct traverse_closure {
  kix_boolean (*func)(kix_link_hash_entry *, void *);
  void *info;
};

// A warning entry is shown to the caller as the entry it wraps.
kix_boolean traverse_one(kix_hash_entry *entry, void *data) {
  traverse_closure *c = static_cast<traverse_closure *>(data);
  kix_link_hash_entry *h = link_entry(entry);
  if (h->type == kix_link_hash_warning) h = h->u.i.link;
  return c->func(h, c->info);
}

}  // namespace

void kix_link_hash_traverse(kix_link_hash_table *table, kix_boolean (*func)(kix_link_hash_entry *, void *),
                            void *info) {
  traverse_closure c{func, info};
  kix_hash_traverse(&table->table, traverse_one, &c);
}

void kix_link_add_undef(kix_link_hash_table *table, kix_link_hash_entry *h) {
  KIX_ASSERT(h->u.undef.next == nullptr);
  if (table->undefs_tail != nullptr) table->undefs_tail->u.undef.next = h;
  if (table->undefs == nullptr) table->undefs = h;
  table->undefs_tail = h;
}

void kix_link_repair_undef_list(kix_link_hash_table *table) {
  kix_link_hash_entry *prev = nullptr;
  kix_link_hash_entry **pun = &table->undefs;
  while (*pun != nullptr) {
    kix_link_hash_entry *h = *pun;
    if (h->type == kix_link_hash_new || h->type == kix_link_hash_undefweak) {
      *pun = h->u.undef.next;
      h->u.undef.next = nullptr;
      if (h == table->undefs_tail) {
        table->undefs_tail = prev;
        if (prev == nullptr) table->undefs = nullptr;
        break;
      }
    } else {
      prev = h;
      pun = &h->u.undef.next;
    }
  }
}

kix *hash_entry_kix(kix_link_hash_entry *h) {
  while (h->type == kix_link_hash_warning) h = h->u.i.link;
  switch (h->type) {
    case kix_link_hash_undefined:
    case kix_link_hash_undefweak:
      return h->u.undef.akix;
    case kix_link_hash_defined:
    case kix_link_hash_defweak:
      return h->u.def.section->owner;
    case kix_link_hash_common:
      return h->u.c.p->section->owner;
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Generic symbol resolution.

namespace {

// The kind of an incoming symbol.
enum link_row {
  UNDEF_ROW = 0,
  UNDEFW_ROW = 1,
  DEF_ROW = 2,
  DEFW_ROW = 3,
  COMMON_ROW = 4,
  INDR_ROW = 5,
  WARN_ROW = 6,
  SET_ROW = 7,
};

enum link_action {
  FAIL,   // cannot happen
  UND,    // mark undefined
  WEAK,   // mark weak undefined
  DEF,    // mark defined
  DEFW,   // mark weak defined
  COM,    // mark common
  REF,    // mark referenced
  CREF,   // common after a definition: report, keep the definition
  CDEF,   // definition after common: report, then define
  NOACT,  // nothing
  BIG,    // two commons: report, keep the larger
  MDEF,   // multiple definition
  MIND,   // indirect over indirect: a multiple definition unless the same target
  IND,    // make indirect
  CIND,   // indirect over common: report, then make indirect
  SET,    // add to a set
  MWARN,  // wrap the entry in a warning
  WARN,   // give the warning now
  CWARN,  // warn now if referenced, else wrap
  CYCLE,  // go on with the real entry
  REFC,   // mark referenced, then go on with the real entry
  WARNC,  // give a pending warning, then go on with the real entry
};

// Rows: the incoming symbol; columns: the entry's state (new, undefined,
// undefweak, defined, defweak, common, indirect, warning).
constexpr link_action link_actions[8][8] = {
    /* UNDEF_ROW  */ {UND, NOACT, UND, REF, REF, NOACT, REFC, WARNC},
    /* UNDEFW_ROW */ {WEAK, NOACT, NOACT, REF, REF, NOACT, REFC, WARNC},
    /* DEF_ROW    */ {DEF, DEF, DEF, MDEF, DEF, CDEF, MDEF, CYCLE},
    /* DEFW_ROW   */ {DEFW, DEFW, DEFW, NOACT, NOACT, NOACT, NOACT, CYCLE},
    /* COMMON_ROW */ {COM, COM, COM, CREF, COM, BIG, REFC, WARNC},
    /* INDR_ROW   */ {IND, IND, IND, MDEF, IND, CIND, MIND, CYCLE},
    /* WARN_ROW   */ {MWARN, WARN, WARN, CWARN, CWARN, WARN, CWARN, NOACT},
    /* SET_ROW    */ {SET, SET, SET, SET, SET, SET, CYCLE, CYCLE},
};

link_row row_of(flagword flags, const asection *section) {
  if (kix_is_ind_section(section) || (flags & KIX_SYM_INDIRECT) != 0) return INDR_ROW;
  if ((flags & KIX_SYM_WARNING) != 0) return WARN_ROW;
  if ((flags & KIX_SYM_CONSTRUCTOR) != 0) return SET_ROW;
  if (kix_is_und_section(section)) return (flags & KIX_SYM_WEAK) != 0 ? UNDEFW_ROW : UNDEF_ROW;
  if ((flags & KIX_SYM_WEAK) != 0) return DEFW_ROW;
  if (kix_is_com_section(section)) return COMMON_ROW;
  return DEF_ROW;
}

// With collect set, a definition named like "_GLOBAL_$I$foo" (any leading
// underscores, any separator used twice) is a constructor ('I') or
// destructor ('D').  The name is read only as far as it goes.
char constructor_letter(const char *name) {
  if (name[0] != '_') return 0;
  const char *s = name + 1;
  while (*s == '_') ++s;
  if (std::strncmp(s, "GLOBAL_", 7) != 0) return 0;
  char sep = s[7];
  if (sep == '\0') return 0;
  char letter = s[8];
  if (letter != 'I' && letter != 'D') return 0;
  return s[9] == sep ? letter : 0;
}

struct add_one_state {
  kix_link_info *info;
  kix *akix;
  const char *name;
  asection *section;
  kix_vma value;
  const char *string;
  kix_boolean copy;
  kix_boolean collect;
  kix_link_hash_entry **hashp;
};

bool make_common(add_one_state &st, kix_link_hash_entry *h) {
  if (h->type == kix_link_hash_new) kix_link_add_undef(st.info->hash, h);
  h->type = kix_link_hash_common;
  h->u.c.p = static_cast<kix_link_hash_common_entry *>(
      kix_hash_allocate(&st.info->hash->table, sizeof(kix_link_hash_common_entry)));
  if (h->u.c.p == nullptr) return false;
  h->u.c.size = st.value;
  h->u.c.p->alignment_power = common_alignment_power(st.value);
  h->u.c.p->section = common_home(st.akix, st.section);
  return h->u.c.p->section != nullptr;
}

bool define(add_one_state &st, kix_link_hash_entry *h, link_action action) {
  kix_link_hash_type oldtype = h->type;
  h->type = action == DEFW ? kix_link_hash_defweak : kix_link_hash_defined;
  h->u.def.section = st.section;
  h->u.def.value = st.value;
  if (!st.collect) return true;
  char letter = constructor_letter(h->root.string);
  if (letter == 0) return true;
  // A weak definition of a constructor cannot be taken back.
  if (oldtype == kix_link_hash_defweak) _kix_abort(__FILE__, __LINE__, "_kix_generic_link_add_one_symbol");
  return cb_constructor(st.info, letter == 'I', h->root.string, st.akix, st.section, st.value);
}

// Whether following aliases and warnings from FROM comes to H.  A chain
// longer than the table has entries is a circle already.
bool alias_chain_reaches(const kix_link_hash_table *table, kix_link_hash_entry *from,
                         const kix_link_hash_entry *h) {
  unsigned long limit = static_cast<unsigned long>(table->table.count) + 2;
  for (kix_link_hash_entry *t = from; t != nullptr; t = t->u.i.link) {
    if (t == h) return true;
    if ((t->type != kix_link_hash_indirect && t->type != kix_link_hash_warning) || limit-- == 0) break;
  }
  return false;
}

// Makes H an alias of st.string.  Sets *CYCLE when H's references must be
// passed on to the target.
bool make_indirect(add_one_state &st, kix_link_hash_entry *h, link_row *row, bool *cycle) {
  kix_link_hash_entry *inh = kix_wrapped_link_hash_lookup(st.akix, st.info, st.string, true, st.copy, false);
  if (inh == nullptr) return false;
  // An alias of itself, directly or through any chain of aliases, would
  // make every later lookup walk in circles.
  if (alias_chain_reaches(st.info->hash, inh, h)) {
    (*_kix_error_handler)(_("%B: indirect symbol `%s' to `%s' is a loop"), st.akix, st.name, st.string);
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (inh->type == kix_link_hash_new) {
    inh->type = kix_link_hash_undefined;
    inh->u.undef.akix = st.akix;
    kix_link_add_undef(st.info->hash, inh);
  }
  if (h->type != kix_link_hash_new) {
    *row = UNDEF_ROW;
    *cycle = true;
  }
  h->type = kix_link_hash_indirect;
  h->u.i.link = inh;
  h->u.i.warning = nullptr;
  return true;
}

// Wraps H in a new warning entry that takes its place in the table.
bool wrap_in_warning(add_one_state &st, kix_link_hash_entry *h) {
  kix_link_hash_table *table = st.info->hash;
  kix_link_hash_entry *sub = link_entry((*table->table.newfunc)(nullptr, &table->table, h->root.string));
  if (sub == nullptr) return false;
  std::memcpy(static_cast<void *>(sub), h, table->table.entsize);
  sub->type = kix_link_hash_warning;
  sub->u.i.link = h;
  if (!st.copy) {
    sub->u.i.warning = st.string;
  } else {
    std::size_t len = std::strlen(st.string) + 1;
    char *w = static_cast<char *>(kix_hash_allocate(&table->table, static_cast<unsigned int>(len)));
    if (w == nullptr) return false;
    std::memcpy(w, st.string, len);
    sub->u.i.warning = w;
  }
  kix_hash_replace(&table->table, &h->root, &sub->root);
  if (st.hashp != nullptr) *st.hashp = sub;
  return true;
}

}  // namespace

kix_boolean _kix_generic_link_add_one_symbol(kix_link_info *info, kix *akix, const char *name, flagword flags,
                                             asection *section, kix_vma value, const char *string,
                                             kix_boolean copy, kix_boolean collect,
                                             kix_link_hash_entry **hashp) {
  if (section == nullptr) {
    KIX_FAIL();
    if (hashp != nullptr) *hashp = nullptr;
    kix_set_error(kix_error_bad_value);
    return false;
  }
  link_row row = row_of(flags, section);

  kix_link_hash_entry *h;
  if (hashp != nullptr && *hashp != nullptr)
    h = *hashp;
  else if (row == UNDEF_ROW || row == UNDEFW_ROW)
    h = kix_wrapped_link_hash_lookup(akix, info, name, true, copy, false);
  else
    h = kix_link_hash_lookup(info->hash, name, true, copy, false);
  if (h == nullptr) {
    if (hashp != nullptr) *hashp = nullptr;
    return false;
  }

  if (info->notice_all ||
      (info->notice_hash != nullptr && kix_hash_lookup(info->notice_hash, name, false, false) != nullptr))
    if (!cb_notice(info, h, akix, section, value, flags, string)) return false;

  if (hashp != nullptr) *hashp = h;

  add_one_state st{info, akix, name, section, value, string, copy, collect, hashp};
  // Each cycle moves one step along an alias or warning chain; a chain
  // longer than the table has entries goes round in a circle.
  unsigned long steps = 0;
  bool cycle;
  do {
    cycle = false;
    if (++steps > static_cast<unsigned long>(info->hash->table.count) + 2) {
      (*_kix_error_handler)(_("%B: indirect symbol `%s' to `%s' is a loop"), akix, name,
                            string ? string : name);
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
    link_action action = link_actions[row][h->type];
    switch (action) {
      case FAIL:
        _kix_abort(__FILE__, __LINE__, "_kix_generic_link_add_one_symbol");
      case NOACT:
        break;
      case UND:
        h->type = kix_link_hash_undefined;
        h->u.undef.akix = akix;
        kix_link_add_undef(info->hash, h);
        break;
      case WEAK:
        h->type = kix_link_hash_undefweak;
        h->u.undef.akix = akix;
        break;
      case CDEF:
        KIX_ASSERT(h->type == kix_link_hash_common);
        if (!cb_multiple_common(info, h, akix, kix_link_hash_defined, 0)) return false;
        [[fallthrough]];
      case DEF:
      case DEFW:
        if (!define(st, h, action)) return false;
        break;
      case COM:
        if (!make_common(st, h)) return false;
        break;
      case REF:
        mark_referenced(info->hash, h);
        break;
      case BIG:
        KIX_ASSERT(h->type == kix_link_hash_common);
        if (!cb_multiple_common(info, h, akix, kix_link_hash_common, value)) return false;
        if (value > h->u.c.size) {
          h->u.c.size = value;
          h->u.c.p->alignment_power = common_alignment_power(value);
          h->u.c.p->section = common_home(akix, section);
          if (h->u.c.p->section == nullptr) return false;
        }
        break;
      case CREF:
        if (!cb_multiple_common(info, h, akix, kix_link_hash_common, value)) return false;
        break;
      case MIND:
        if (string != nullptr && std::strcmp(h->u.i.link->root.string, string) == 0) break;
        [[fallthrough]];
      case MDEF:
        if (!cb_multiple_definition(info, h, akix, section, value)) return false;
        break;
      case CIND:
        KIX_ASSERT(h->type == kix_link_hash_common);
        if (!cb_multiple_common(info, h, akix, kix_link_hash_indirect, 0)) return false;
        [[fallthrough]];
      case IND:
        if (string == nullptr) {
          kix_set_error(kix_error_bad_value);
          return false;
        }
        if (!make_indirect(st, h, &row, &cycle)) return false;
        break;
      case SET:
        if (!cb_add_to_set(info, h, akix, section, value)) return false;
        break;
      case WARNC:
        // A warning is given once.
        if (h->u.i.warning != nullptr) {
          if (!cb_warning(info, h->u.i.warning, h->root.string, akix)) return false;
          h->u.i.warning = nullptr;
        }
        [[fallthrough]];
      case CYCLE:
        h = h->u.i.link;
        cycle = true;
        break;
      case REFC:
        mark_referenced(info->hash, h);
        h = h->u.i.link;
        cycle = true;
        break;
      case CWARN:
        if (!is_referenced(info->hash, h)) {
          if (!wrap_in_warning(st, h)) return false;
          break;
        }
        [[fallthrough]];
      case WARN:
        if (!cb_warning(info, string, h->root.string, hash_entry_kix(h))) return false;
        break;
      case MWARN:
        if (string == nullptr) {
          kix_set_error(kix_error_bad_value);
          return false;
        }
        if (!wrap_in_warning(st, h)) return false;
        break;
    }
  } while (cycle);
  return true;
}

namespace {

bool generic_link_add_symbol_list(kix *akix, kix_link_info *info, kix_size_type count, asymbol **symbols,
                                  kix_boolean collect) {
  for (kix_size_type i = 0; i < count; i++) {
    asymbol *p = symbols[i];
    if (p == nullptr || p->section == nullptr || !is_linkable(p)) continue;

    const char *name = p->name;
    const char *string = name;
    if ((p->flags & KIX_SYM_INDIRECT) != 0 || kix_is_ind_section(p->section)) {
      // The symbol it stands for follows it.
      if (i + 1 < count && symbols[i + 1] != nullptr) string = symbols[++i]->name;
    } else if ((p->flags & KIX_SYM_WARNING) != 0) {
      // The warning's own name is its text; the symbol it is about follows.
      if (i + 1 < count && symbols[i + 1] != nullptr) name = symbols[++i]->name;
    }

    kix_link_hash_entry *h = nullptr;
    if (!_kix_generic_link_add_one_symbol(info, akix, name, p->flags, p->section, p->value, string, false,
                                          collect, &h))
      return false;

    // A constructor the link does not gather is passed through untouched.
    if ((p->flags & KIX_SYM_CONSTRUCTOR) != 0 && (h == nullptr || h->type == kix_link_hash_new)) {
      p->udata.p = nullptr;
      continue;
    }

    // Only a generic table has generic entries.
    if (info->output_kix != nullptr && info->output_kix->xvec == akix->xvec && h != nullptr) {
      generic_link_hash_entry *gh = reinterpret_cast<generic_link_hash_entry *>(h);
      if (gh->sym == nullptr || (!kix_is_und_section(p->section) &&
                                 (!kix_is_com_section(p->section) || kix_is_und_section(gh->sym->section)))) {
        gh->sym = p;
        if (kix_is_com_section(p->section)) p->flags |= KIX_SYM_OLD_COMMON;
      }
    }
    p->udata.p = h;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Archive searching.

struct archive_list {
  archive_list *next;
  symindex indx;
};

struct archive_hash_entry {
  kix_hash_entry root;
  archive_list *defs;  // map indexes defining the name, in map order
};

kix_hash_entry *archive_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string) {
  if (entry == nullptr) {
    entry = static_cast<kix_hash_entry *>(kix_hash_allocate(table, sizeof(archive_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = kix_hash_newfunc(entry, table, string);
  if (entry != nullptr) reinterpret_cast<archive_hash_entry *>(entry)->defs = nullptr;
  return entry;
}

archive_hash_entry *archive_hash_lookup(kix_hash_table *table, const char *name, bool create) {
  return reinterpret_cast<archive_hash_entry *>(kix_hash_lookup(table, name, create, false));
}

// The index of the archive map: for each name, the map entries defining it.
bool build_archive_index(kix *archive, kix_hash_table *index) {
  if (!kix_hash_table_init(index, archive_hash_newfunc, sizeof(archive_hash_entry))) return false;
  artdata *ar = kix_ardata(archive);
  for (symindex i = 0; i < ar->symdef_count; i++) {
    const char *name = ar->symdefs[i].name;
    if (name == nullptr) continue;
    archive_hash_entry *arh = archive_hash_lookup(index, name, true);
    if (arh == nullptr) return false;
    archive_list *l = static_cast<archive_list *>(kix_hash_allocate(index, sizeof(archive_list)));
    if (l == nullptr) return false;
    l->next = nullptr;
    l->indx = i;
    archive_list **pp = &arh->defs;
    while (*pp != nullptr) pp = &(*pp)->next;
    *pp = l;
  }
  return true;
}

archive_hash_entry *find_archive_definition(kix_link_info *info, kix_hash_table *index, const char *name,
                                            bool *failed) {
  archive_hash_entry *arh = archive_hash_lookup(index, name, false);
  if (arh != nullptr || !info->pei386_auto_import) return arh;
  std::size_t len = std::strlen(name) + 10;
  kix_unique_ptr<char> buf(static_cast<char *>(kix_malloc(len)));
  if (buf == nullptr) {
    *failed = true;
    return nullptr;
  }
  std::snprintf(buf.get(), len, "__imp_%s", name);
  return archive_hash_lookup(index, buf.get(), false);
}

bool still_wanted(const kix_link_hash_entry *h) {
  return h->type == kix_link_hash_undefined || h->type == kix_link_hash_common;
}

// Looks at the members defining H's name until one supplies it.
bool search_members_for(kix *archive, kix_link_info *info, archive_hash_entry *arh, kix_link_hash_entry *h,
                        int *pass, kix_boolean (*checkfn)(kix *, kix_link_info *, kix_boolean *)) {
  for (archive_list *l = arh->defs; l != nullptr && still_wanted(h); l = l->next) {
    kix *element = archive->xvec->_kix_get_elt_at_index(archive, l->indx);
    if (element == nullptr) return false;
    if (element->archive_pass == -1 || element->archive_pass == *pass) continue;
    if (!kix_check_format(element, kix_object)) {
      element->archive_pass = -1;
      continue;
    }
    kix_boolean needed = false;
    if (!checkfn(element, info, &needed)) return false;
    if (needed) {
      element->archive_pass = -1;
      // Members already looked at on this pass may now be needed too.
      ++*pass;
    } else {
      element->archive_pass = *pass;
    }
  }
  return true;
}

bool walk_undefs_against_archive(kix *archive, kix_link_info *info, kix_hash_table *index, int *pass,
                                 kix_boolean (*checkfn)(kix *, kix_link_info *, kix_boolean *)) {
  kix_link_hash_entry **pundef = &info->hash->undefs;
  while (*pundef != nullptr) {
    kix_link_hash_entry *h = *pundef;
    if (!still_wanted(h)) {
      // The tail stays, so that entries appended later are not lost.
      if (h != info->hash->undefs_tail)
        *pundef = h->u.undef.next;
      else
        pundef = &h->u.undef.next;
      continue;
    }
    bool failed = false;
    archive_hash_entry *arh = find_archive_definition(info, index, h->root.string, &failed);
    if (failed) return false;
    if (arh != nullptr && !search_members_for(archive, info, arh, h, pass, checkfn)) return false;
    pundef = &h->u.undef.next;
  }
  return true;
}

// Turns an undefined entry into a common one from a member's common
// symbol P, without pulling the member in.
bool common_from_member(kix_link_info *info, kix_link_hash_entry *h, asymbol *p) {
  kix *symkix = h->u.undef.akix;
  kix_vma size = p->value + p->section->vma;
  h->type = kix_link_hash_common;
  h->u.c.p = static_cast<kix_link_hash_common_entry *>(
      kix_hash_allocate(&info->hash->table, sizeof(kix_link_hash_common_entry)));
  if (h->u.c.p == nullptr) return false;
  h->u.c.p->alignment_power = common_alignment_power(size);
  asection *home = p->section == kix_com_section_ptr ? kix_make_section_old_way(symkix, "COMMON")
                                                     : kix_make_section_old_way(symkix, p->section->name);
  if (home == nullptr) return false;
  home->flags |= SEC_ALLOC;
  h->u.c.p->section = home;
  h->u.c.size = size;
  return true;
}

bool generic_link_check_archive_element(kix *akix, kix_link_info *info, kix_boolean *pneeded,
                                        kix_boolean collect) {
  *pneeded = false;
  if (!kix_generic_link_read_symbols(akix)) return false;
  asymbol **pp = akix->outsymbols;
  asymbol **ppend = pp + akix->symcount;
  for (; pp < ppend; pp++) {
    asymbol *p = *pp;
    if (p == nullptr || p->section == nullptr) continue;
    if (!kix_is_com_section(p->section) &&
        (p->flags & (KIX_SYM_GLOBAL | KIX_SYM_INDIRECT | KIX_SYM_WEAK)) == 0)
      continue;
    // A weak undefined reference does not pull a member in.
    kix_link_hash_entry *h = kix_link_hash_lookup(info->hash, p->name, false, false, true);
    if (h == nullptr || !still_wanted(h)) continue;

    if (!kix_is_com_section(p->section)) {
      kix *oldkix = akix;
      if (!cb_add_archive_element(info, akix, p->name, &akix)) return false;
      if (akix != oldkix && !kix_generic_link_read_symbols(akix)) return false;
      *pneeded = true;
      return generic_link_add_symbol_list(akix, info, akix->symcount, akix->outsymbols, collect);
    }

    if (h->type == kix_link_hash_undefined) {
      // A symbol made from outside the link has no descriptor to hold
      // the common section: take the member.
      if (h->u.undef.akix == nullptr) {
        if (!cb_add_archive_element(info, akix, p->name, &akix)) return false;
        *pneeded = true;
        return true;
      }
      if (!common_from_member(info, h, p)) return false;
    } else {
      kix_vma size = p->value + p->section->vma;
      if (size > h->u.c.size) h->u.c.size = size;
    }
  }
  return true;
}

kix_boolean generic_link_check_archive_element_no_collect(kix *akix, kix_link_info *info,
                                                          kix_boolean *pneeded) {
  return generic_link_check_archive_element(akix, info, pneeded, false);
}

kix_boolean generic_link_check_archive_element_collect(kix *akix, kix_link_info *info, kix_boolean *pneeded) {
  return generic_link_check_archive_element(akix, info, pneeded, true);
}

kix_boolean generic_link_add_symbols(kix *akix, kix_link_info *info, kix_boolean collect) {
  switch (akix->format) {
    case kix_object:
      if (!kix_generic_link_read_symbols(akix)) return false;
      return generic_link_add_symbol_list(akix, info, akix->symcount, akix->outsymbols, collect);
    case kix_archive:
      return _kix_generic_link_add_archive_symbols(akix, info,
                                                   collect ? generic_link_check_archive_element_collect
                                                           : generic_link_check_archive_element_no_collect);
    default:
      kix_set_error(kix_error_wrong_format);
      return false;
  }
}

}  // namespace

kix_boolean kix_generic_link_read_symbols(kix *akix) {
  if (akix->outsymbols != nullptr) return true;
  long symsize = akix->xvec->_kix_get_symtab_upper_bound(akix);
  if (symsize < 0) return false;
  // Room for the terminating null pointer at least, so that the array
  // exists even for a file without symbols.
  kix_size_type bytes = static_cast<kix_size_type>(symsize);
  if (bytes < sizeof(asymbol *)) bytes = sizeof(asymbol *);
  asymbol **syms = static_cast<asymbol **>(kix_alloc(akix, bytes));
  if (syms == nullptr) return false;
  long symcount = akix->xvec->_kix_canonicalize_symtab(akix, syms);
  if (symcount < 0) return false;
  akix->outsymbols = syms;
  akix->symcount = static_cast<unsigned int>(symcount);
  return true;
}

kix_boolean _kix_generic_link_add_symbols(kix *akix, kix_link_info *info) {
  return generic_link_add_symbols(akix, info, false);
}

kix_boolean _kix_generic_link_add_symbols_collect(kix *akix, kix_link_info *info) {
  return generic_link_add_symbols(akix, info, true);
}

kix_boolean _kix_generic_link_add_archive_symbols(kix *akix, kix_link_info *info,
                                                  kix_boolean (*checkfn)(kix *, kix_link_info *,
                                                                         kix_boolean *)) {
  if (!akix->has_armap) {
    // An archive without members needs no map.
    if (kix_openr_next_archived_file(akix, nullptr) == nullptr) return true;
    kix_set_error(kix_error_no_armap);
    return false;
  }
  kix_hash_table index{};
  if (!build_archive_index(akix, &index)) {
    kix_hash_table_free(&index);
    return false;
  }
  int pass = akix->archive_pass + 1;
  bool ok = walk_undefs_against_archive(akix, info, &index, &pass, checkfn);
  kix_hash_table_free(&index);
  if (!ok) return false;
  akix->archive_pass = pass;
  return true;
}

void _kix_generic_link_just_syms(asection *sec, kix_link_info *) {
  // Its symbols keep their addresses; nothing of it reaches the output.
  sec->sec_info_type = SEC_INFO_TYPE_JUST_SYMS;
  sec->output_section = kix_abs_section_ptr;
  sec->output_offset = sec->vma;
}

void _kix_generic_copy_link_hash_symbol_type(kix *, kix_link_hash_entry *, kix_link_hash_entry *) {}

// ---------------------------------------------------------------------------
// Link-once sections: the first section of a name is kept, later ones are
// discarded after the checks their duplicate handling asks for.

namespace {

kix_hash_table _kix_section_already_linked_table;

kix_hash_entry *already_linked_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *) {
  kix_section_already_linked_hash_entry *ret =
      reinterpret_cast<kix_section_already_linked_hash_entry *>(entry);
  if (ret == nullptr)
    ret = static_cast<kix_section_already_linked_hash_entry *>(kix_hash_allocate(table, sizeof *ret));
  if (ret == nullptr) return nullptr;
  ret->entry = nullptr;
  return &ret->root;
}

// The descriptor was made by a compiler plugin: its sections have no real
// contents to compare.
bool from_plugin(const asection *sec) {
  return sec->owner != nullptr && (sec->owner->flags & KIX_PLUGIN) != 0;
}

void link_einfo(kix_link_info *info, const char *fmt, kix *akix, asection *sec) {
  if (info->callbacks != nullptr && info->callbacks->einfo != nullptr) info->callbacks->einfo(fmt, akix, sec);
}

// Reads the contents of SEC into a block *CONTENTS owns, also when the read
// fails part way.
bool read_owned_contents(asection *sec, kix_unique_ptr<kix_byte> *contents) {
  kix_byte *buf = nullptr;
  bool ok = kix_malloc_and_get_section(sec->owner, sec, &buf);
  contents->reset(buf);
  return ok;
}

void compare_contents(asection *sec, asection *kept, kix_link_info *info) {
  kix_unique_ptr<kix_byte> sec_contents;
  kix_unique_ptr<kix_byte> l_sec_contents;
  if (!read_owned_contents(sec, &sec_contents))
    link_einfo(info, _("%B: could not read contents of section `%A'\n"), sec->owner, sec);
  else if (!read_owned_contents(kept, &l_sec_contents))
    link_einfo(info, _("%B: could not read contents of section `%A'\n"), kept->owner, kept);
  else if (std::memcmp(sec_contents.get(), l_sec_contents.get(), static_cast<std::size_t>(sec->size)) != 0)
    link_einfo(info, _("%B: duplicate section `%A' has different contents\n"), sec->owner, sec);
}

}  // namespace

kix_boolean kix_section_already_linked_table_init(void) {
  // A link has few link-once names; the table grows when it needs to.
  constexpr unsigned int initial_buckets = 42;
  return kix_hash_table_init_n(&_kix_section_already_linked_table, already_linked_newfunc,
                               sizeof(kix_section_already_linked_hash_entry), initial_buckets);
}

void kix_section_already_linked_table_free(void) {
  kix_hash_table_free(&_kix_section_already_linked_table);
}

kix_section_already_linked_hash_entry *kix_section_already_linked_table_lookup(const char *name) {
  return reinterpret_cast<kix_section_already_linked_hash_entry *>(
      kix_hash_lookup(&_kix_section_already_linked_table, name, true, false));
}

kix_boolean kix_section_already_linked_table_insert(
    kix_section_already_linked_hash_entry *already_linked_list, asection *sec) {
  kix_section_already_linked *l = static_cast<kix_section_already_linked *>(
      kix_hash_allocate(&_kix_section_already_linked_table, sizeof *l));
  if (l == nullptr) return false;
  l->sec = sec;
  l->next = already_linked_list->entry;
  already_linked_list->entry = l;
  return true;
}

namespace {

struct already_linked_closure {
  kix_boolean (*func)(kix_section_already_linked_hash_entry *, void *);
  void *info;
};

kix_boolean already_linked_one(kix_hash_entry *entry, void *data) {
  already_linked_closure *c = static_cast<already_linked_closure *>(data);
  return c->func(reinterpret_cast<kix_section_already_linked_hash_entry *>(entry), c->info);
}

}  // namespace

void kix_section_already_linked_table_traverse(kix_boolean (*func)(kix_section_already_linked_hash_entry *,
                                                                   void *),
                                               void *info) {
  already_linked_closure c{func, info};
  kix_hash_traverse(&_kix_section_already_linked_table, already_linked_one, &c);
}

kix_boolean _kix_handle_already_linked(asection *sec, kix_section_already_linked *l, kix_link_info *info) {
  switch (sec->flags & SEC_LINK_DUPLICATES) {
    default:
      _kix_abort(__FILE__, __LINE__, "_kix_handle_already_linked");
    case SEC_LINK_DUPLICATES_DISCARD:
      // A compiler plugin's placeholder gives way to the real object
      // loaded after it.
      if (info->loading_lto_outputs && from_plugin(l->sec)) {
        l->sec = sec;
        return false;
      }
      break;
    case SEC_LINK_DUPLICATES_ONE_ONLY:
      link_einfo(info, _("%B: ignoring duplicate section `%A'\n"), sec->owner, sec);
      break;
    case SEC_LINK_DUPLICATES_SAME_SIZE:
      if (from_plugin(l->sec)) break;
      if (sec->size != l->sec->size)
        link_einfo(info, _("%B: duplicate section `%A' has different size\n"), sec->owner, sec);
      break;
    case SEC_LINK_DUPLICATES_SAME_CONTENTS:
      if (from_plugin(l->sec)) break;
      if (sec->size != l->sec->size)
        link_einfo(info, _("%B: duplicate section `%A' has different size\n"), sec->owner, sec);
      else if (sec->size != 0)
        compare_contents(sec, l->sec, info);
      break;
  }
  // The section is discarded; relocations against it are resolved in the
  // section that was kept.
  sec->output_section = kix_abs_section_ptr;
  sec->kept_section = l->sec;
  return true;
}

kix_boolean _kix_generic_section_already_linked(kix *, asection *sec, kix_link_info *info) {
  if ((sec->flags & SEC_LINK_ONCE) == 0 || (sec->flags & SEC_GROUP) != 0) return false;
  kix_section_already_linked_hash_entry *already_linked_list =
      kix_section_already_linked_table_lookup(sec->name);
  if (already_linked_list != nullptr && already_linked_list->entry != nullptr)
    return _kix_handle_already_linked(sec, already_linked_list->entry, info);
  if (already_linked_list == nullptr || !kix_section_already_linked_table_insert(already_linked_list, sec))
    if (info->callbacks != nullptr && info->callbacks->einfo != nullptr)
      info->callbacks->einfo(_("%F%P: already_linked_table: %E\n"));
  return false;
}

// ---------------------------------------------------------------------------
// Common symbols, symbols of excluded sections, and version lookups.

kix_boolean kix_generic_define_common_symbol(kix *output_kix, kix_link_info *, kix_link_hash_entry *h) {
  KIX_ASSERT(h->type == kix_link_hash_common);
  if (h->type != kix_link_hash_common) return false;
  kix_size_type size = h->u.c.size;
  unsigned int power_of_two = h->u.c.p->alignment_power;
  asection *section = h->u.c.p->section;
  kix_size_type alignment = static_cast<kix_size_type>(kix_octets_per_byte(output_kix)) << power_of_two;
  KIX_ASSERT(alignment != 0 && (alignment & -alignment) == alignment);
  if (alignment == 0) alignment = 1;
  section->size = (section->size + alignment - 1) & ~(alignment - 1);
  if (power_of_two > section->alignment_power) section->alignment_power = power_of_two;
  h->type = kix_link_hash_defined;
  h->u.def.section = section;
  h->u.def.value = section->size;
  section->size += size;
  section->flags |= SEC_ALLOC;
  section->flags &= ~static_cast<flagword>(SEC_IS_COMMON);
  return true;
}

asection *_kix_nearby_section(kix *akix, asection *s, kix_vma addr) {
  // The nearest kept sections before and after S.
  asection *prev = s->prev;
  while (prev != nullptr && ((prev->flags & SEC_EXCLUDE) != 0 || section_removed_from_list(akix, prev)))
    prev = prev->prev;
  // Sections may have been added after S was removed: the search forward
  // starts right after S's old predecessor.
  asection *next =
      s->prev != nullptr ? s->prev->next : (s->owner != nullptr ? s->owner->sections : akix->sections);
  while (next != nullptr && ((next->flags & SEC_EXCLUDE) != 0 || section_removed_from_list(akix, next)))
    next = next->next;
  if (prev == nullptr && next == nullptr) return kix_abs_section_ptr;
  if (next == nullptr) return prev;
  if (prev == nullptr) return next;

  // Prefer the neighbour whose kind matches S; failing that, the one below
  // the address, so that a value relative to it is not negative.
  constexpr flagword alloc_tls = SEC_ALLOC | SEC_THREAD_LOCAL;
  if (((prev->flags ^ next->flags) & (alloc_tls | SEC_LOAD)) != 0) {
    if (((next->flags ^ s->flags) & alloc_tls) != 0 ||
        ((prev->flags & SEC_LOAD) != 0 && (next->flags & SEC_LOAD) == 0))
      return prev;
    return next;
  }
  if (((prev->flags ^ next->flags) & SEC_READONLY) != 0)
    return ((next->flags ^ s->flags) & SEC_READONLY) != 0 ? prev : next;
  if (((prev->flags ^ next->flags) & SEC_CODE) != 0)
    return ((next->flags ^ s->flags) & SEC_CODE) != 0 ? prev : next;
  return addr < next->vma ? prev : next;
}

namespace {

kix_boolean fix_syms(kix_link_hash_entry *h, void *data) {
  kix *okix = static_cast<kix *>(data);
  if (h->type != kix_link_hash_defined && h->type != kix_link_hash_defweak) return true;
  asection *s = h->u.def.section;
  if (s == nullptr || s->output_section == nullptr) return true;
  asection *op = s->output_section;
  if ((op->flags & SEC_EXCLUDE) == 0 || !section_removed_from_list(okix, op)) return true;
  h->u.def.value += s->output_offset + op->vma;
  asection *nearby = _kix_nearby_section(okix, op, h->u.def.value);
  h->u.def.value -= nearby->vma;
  h->u.def.section = nearby;
  return true;
}

}  // namespace

void _kix_fix_excluded_sec_syms(kix *okix, kix_link_info *info) {
  kix_link_hash_traverse(info->hash, fix_syms, okix);
}

kix_elf_version_tree *kix_find_version_for_sym(kix_elf_version_tree *verdefs, const char *sym_name,
                                               kix_boolean *hide) {
  kix_elf_version_tree *t, *local_ver = nullptr, *global_ver = nullptr;
  kix_elf_version_tree *star_local_ver = nullptr, *star_global_ver = nullptr, *exist_ver = nullptr;
  for (t = verdefs; t != nullptr; t = t->next) {
    if (t->globals.list != nullptr) {
      kix_elf_version_expr *d = nullptr;
      while ((d = (*t->match)(&t->globals, d, sym_name)) != nullptr) {
        if (d->literal || std::strcmp(d->pattern, "*") != 0)
          global_ver = t;
        else
          star_global_ver = t;
        if (d->symver) exist_ver = t;
        d->script = 1;
        // A literal match is the best that can be found.
        if (d->literal) break;
      }
      if (d != nullptr) break;
    }
    if (t->locals.list != nullptr) {
      kix_elf_version_expr *d = nullptr;
      while ((d = (*t->match)(&t->locals, d, sym_name)) != nullptr) {
        if (d->literal || std::strcmp(d->pattern, "*") != 0)
          local_ver = t;
        else
          star_local_ver = t;
        // A literal local match overrides every global one.
        if (d->literal) {
          global_ver = nullptr;
          star_global_ver = nullptr;
          break;
        }
      }
      if (d != nullptr) break;
    }
  }
  if (global_ver == nullptr && local_ver == nullptr) global_ver = star_global_ver;
  if (global_ver != nullptr) {
    // A symbol that already has a version of this name is hidden.
    *hide = exist_ver == global_ver;
    return global_ver;
  }
  if (local_ver == nullptr) local_ver = star_local_ver;
  if (local_ver != nullptr) *hide = true;
  return local_ver;
}

kix_boolean kix_hide_sym_by_version(kix_elf_version_tree *verdefs, const char *sym_name) {
  kix_boolean hide = false;
  kix_find_version_for_sym(verdefs, sym_name, &hide);
  return hide;
}
