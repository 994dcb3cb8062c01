// The generic linker's symbol side: the link hash table and its entries,
// lookups with symbol wrapping, the list of undefined symbols, adding the
// symbols of objects and archives (the resolution state machine), and the
// generic relocated-contents and relax operations of the link slots.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kixlink.h"
#include "libkix.h"

// A common symbol already chosen to represent its name in the output.
#define KIX_SYM_OLD_COMMON 0x200

namespace {

// ---------------------------------------------------------------------------
// Link callbacks.  A driver may leave any of them out; a missing callback
// accepts what it is told, so that damaged input cannot make the library
// call through a null pointer.

const kix_link_callbacks *callbacks_of(const kix_link_info *info) {
  return info->callbacks;
}

bool cb_multiple_definition(kix_link_info *info, kix_link_hash_entry *h, kix *nkix, asection *nsec,
                            kix_vma nval) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->multiple_definition == nullptr ||
         cb->multiple_definition(info, h, nkix, nsec, nval);
}

bool cb_multiple_common(kix_link_info *info, kix_link_hash_entry *h, kix *nkix, kix_link_hash_type ntype,
                        kix_vma nsize) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->multiple_common == nullptr || cb->multiple_common(info, h, nkix, ntype, nsize);
}

bool cb_add_to_set(kix_link_info *info, kix_link_hash_entry *h, kix *akix, asection *sec, kix_vma value) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->add_to_set == nullptr ||
         cb->add_to_set(info, h, KIX_RELOC_CTOR, akix, sec, value);
}

bool cb_constructor(kix_link_info *info, bool ctor, const char *name, kix *akix, asection *sec,
                    kix_vma value) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->constructor == nullptr || cb->constructor(info, ctor, name, akix, sec, value);
}

bool cb_warning(kix_link_info *info, const char *warning, const char *symbol, kix *akix) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->warning == nullptr || cb->warning(info, warning, symbol, akix, nullptr, 0);
}

bool cb_notice(kix_link_info *info, kix_link_hash_entry *h, kix *akix, asection *sec, kix_vma value,
               flagword flags, const char *string) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->notice == nullptr || cb->notice(info, h, akix, sec, value, flags, string);
}

bool cb_add_archive_element(kix_link_info *info, kix *member, const char *name, kix **subs) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->add_archive_element == nullptr ||
         cb->add_archive_element(info, member, name, subs);
}

bool cb_undefined_symbol(kix_link_info *info, const char *name, kix *akix, asection *sec, kix_vma address) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->undefined_symbol == nullptr ||
         cb->undefined_symbol(info, name, akix, sec, address, 1);
}

bool cb_reloc_dangerous(kix_link_info *info, const char *message, kix *akix, asection *sec, kix_vma address) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->reloc_dangerous == nullptr ||
         cb->reloc_dangerous(info, message, akix, sec, address);
}

bool cb_reloc_overflow(kix_link_info *info, const char *name, const char *reloc_name, kix_vma addend,
                       kix *akix, asection *sec, kix_vma address) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->reloc_overflow == nullptr ||
         cb->reloc_overflow(info, nullptr, name, reloc_name, addend, akix, sec, address);
}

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
    ret->written = 0;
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
  generic_link_hash_table *ret = static_cast<generic_link_hash_table *>(kix_malloc(sizeof *ret));
  if (ret == nullptr) return nullptr;
  if (!_kix_link_hash_table_init(&ret->root, akix, _kix_generic_link_hash_newfunc,
                                 sizeof(generic_link_hash_entry))) {
    std::free(ret);
    return nullptr;
  }
  return &ret->root;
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
  char *n = static_cast<char *>(kix_malloc(len));
  if (n == nullptr) return nullptr;
  char *p = n;
  if (prefix != '\0') *p++ = prefix;
  std::strcpy(p, insert);
  std::strcat(p, rest);
  kix_link_hash_entry *h = kix_link_hash_lookup(info->hash, n, create, 1, follow);
  std::free(n);
  return h;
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
  if (kix_hash_lookup(info->wrap_hash, l, 0, 0) != nullptr)
    return lookup_composed(info, prefix, wrap, l, create, follow);
  if (std::strncmp(l, real, sizeof real - 1) == 0 &&
      kix_hash_lookup(info->wrap_hash, l + sizeof real - 1, 0, 0) != nullptr)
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
  kix_link_hash_entry *inh = kix_wrapped_link_hash_lookup(st.akix, st.info, st.string, 1, st.copy, 0);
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
    return 0;
  }
  link_row row = row_of(flags, section);

  kix_link_hash_entry *h;
  if (hashp != nullptr && *hashp != nullptr)
    h = *hashp;
  else if (row == UNDEF_ROW || row == UNDEFW_ROW)
    h = kix_wrapped_link_hash_lookup(akix, info, name, 1, copy, 0);
  else
    h = kix_link_hash_lookup(info->hash, name, 1, copy, 0);
  if (h == nullptr) {
    if (hashp != nullptr) *hashp = nullptr;
    return 0;
  }

  if (info->notice_all ||
      (info->notice_hash != nullptr && kix_hash_lookup(info->notice_hash, name, 0, 0) != nullptr))
    if (!cb_notice(info, h, akix, section, value, flags, string)) return 0;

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
      return 0;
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
        if (!cb_multiple_common(info, h, akix, kix_link_hash_defined, 0)) return 0;
        [[fallthrough]];
      case DEF:
      case DEFW:
        if (!define(st, h, action)) return 0;
        break;
      case COM:
        if (!make_common(st, h)) return 0;
        break;
      case REF:
        mark_referenced(info->hash, h);
        break;
      case BIG:
        KIX_ASSERT(h->type == kix_link_hash_common);
        if (!cb_multiple_common(info, h, akix, kix_link_hash_common, value)) return 0;
        if (value > h->u.c.size) {
          h->u.c.size = value;
          h->u.c.p->alignment_power = common_alignment_power(value);
          h->u.c.p->section = common_home(akix, section);
          if (h->u.c.p->section == nullptr) return 0;
        }
        break;
      case CREF:
        if (!cb_multiple_common(info, h, akix, kix_link_hash_common, value)) return 0;
        break;
      case MIND:
        if (string != nullptr && std::strcmp(h->u.i.link->root.string, string) == 0) break;
        [[fallthrough]];
      case MDEF:
        if (!cb_multiple_definition(info, h, akix, section, value)) return 0;
        break;
      case CIND:
        KIX_ASSERT(h->type == kix_link_hash_common);
        if (!cb_multiple_common(info, h, akix, kix_link_hash_indirect, 0)) return 0;
        [[fallthrough]];
      case IND:
        if (string == nullptr) {
          kix_set_error(kix_error_bad_value);
          return 0;
        }
        if (!make_indirect(st, h, &row, &cycle)) return 0;
        break;
      case SET:
        if (!cb_add_to_set(info, h, akix, section, value)) return 0;
        break;
      case WARNC:
        // A warning is given once.
        if (h->u.i.warning != nullptr) {
          if (!cb_warning(info, h->u.i.warning, h->root.string, akix)) return 0;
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
          if (!wrap_in_warning(st, h)) return 0;
          break;
        }
        [[fallthrough]];
      case WARN:
        if (!cb_warning(info, string, h->root.string, hash_entry_kix(h))) return 0;
        break;
      case MWARN:
        if (string == nullptr) {
          kix_set_error(kix_error_bad_value);
          return 0;
        }
        if (!wrap_in_warning(st, h)) return 0;
        break;
    }
  } while (cycle);
  return 1;
}

namespace {

bool is_linkable(const asymbol *p) {
  return (p->flags &
          (KIX_SYM_INDIRECT | KIX_SYM_WARNING | KIX_SYM_GLOBAL | KIX_SYM_CONSTRUCTOR | KIX_SYM_WEAK)) != 0 ||
         kix_is_und_section(p->section) || kix_is_com_section(p->section) || kix_is_ind_section(p->section);
}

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
    if (!_kix_generic_link_add_one_symbol(info, akix, name, p->flags, p->section, p->value, string, 0,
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
  return reinterpret_cast<archive_hash_entry *>(kix_hash_lookup(table, name, create, 0));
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
  char *buf = static_cast<char *>(kix_malloc(len));
  if (buf == nullptr) {
    *failed = true;
    return nullptr;
  }
  std::snprintf(buf, len, "__imp_%s", name);
  arh = archive_hash_lookup(index, buf, false);
  std::free(buf);
  return arh;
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
    kix_boolean needed = 0;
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
  *pneeded = 0;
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
    kix_link_hash_entry *h = kix_link_hash_lookup(info->hash, p->name, 0, 0, 1);
    if (h == nullptr || !still_wanted(h)) continue;

    if (!kix_is_com_section(p->section)) {
      kix *oldkix = akix;
      if (!cb_add_archive_element(info, akix, p->name, &akix)) return false;
      if (akix != oldkix && !kix_generic_link_read_symbols(akix)) return false;
      *pneeded = 1;
      return generic_link_add_symbol_list(akix, info, akix->symcount, akix->outsymbols, collect);
    }

    if (h->type == kix_link_hash_undefined) {
      // A symbol made from outside the link has no descriptor to hold
      // the common section: take the member.
      if (h->u.undef.akix == nullptr) {
        if (!cb_add_archive_element(info, akix, p->name, &akix)) return false;
        *pneeded = 1;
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
  return generic_link_check_archive_element(akix, info, pneeded, 0);
}

kix_boolean generic_link_check_archive_element_collect(kix *akix, kix_link_info *info, kix_boolean *pneeded) {
  return generic_link_check_archive_element(akix, info, pneeded, 1);
}

kix_boolean generic_link_add_symbols(kix *akix, kix_link_info *info, kix_boolean collect) {
  switch (akix->format) {
    case kix_object:
      if (!kix_generic_link_read_symbols(akix)) return 0;
      return generic_link_add_symbol_list(akix, info, akix->symcount, akix->outsymbols, collect);
    case kix_archive:
      return _kix_generic_link_add_archive_symbols(akix, info,
                                                   collect ? generic_link_check_archive_element_collect
                                                           : generic_link_check_archive_element_no_collect);
    default:
      kix_set_error(kix_error_wrong_format);
      return 0;
  }
}

}  // namespace

kix_boolean kix_generic_link_read_symbols(kix *akix) {
  if (akix->outsymbols != nullptr) return 1;
  long symsize = akix->xvec->_kix_get_symtab_upper_bound(akix);
  if (symsize < 0) return 0;
  // Room for the terminating null pointer at least, so that the array
  // exists even for a file without symbols.
  kix_size_type bytes = static_cast<kix_size_type>(symsize);
  if (bytes < sizeof(asymbol *)) bytes = sizeof(asymbol *);
  asymbol **syms = static_cast<asymbol **>(kix_alloc(akix, bytes));
  if (syms == nullptr) return 0;
  long symcount = akix->xvec->_kix_canonicalize_symtab(akix, syms);
  if (symcount < 0) return 0;
  akix->outsymbols = syms;
  akix->symcount = static_cast<unsigned int>(symcount);
  return 1;
}

kix_boolean _kix_generic_link_add_symbols(kix *akix, kix_link_info *info) {
  return generic_link_add_symbols(akix, info, 0);
}

kix_boolean _kix_generic_link_add_symbols_collect(kix *akix, kix_link_info *info) {
  return generic_link_add_symbols(akix, info, 1);
}

kix_boolean _kix_generic_link_add_archive_symbols(kix *akix, kix_link_info *info,
                                                  kix_boolean (*checkfn)(kix *, kix_link_info *,
                                                                         kix_boolean *)) {
  if (!akix->has_armap) {
    // An archive without members needs no map.
    if (kix_openr_next_archived_file(akix, nullptr) == nullptr) return 1;
    kix_set_error(kix_error_no_armap);
    return 0;
  }
  kix_hash_table index{};
  if (!build_archive_index(akix, &index)) {
    kix_hash_table_free(&index);
    return 0;
  }
  int pass = akix->archive_pass + 1;
  bool ok = walk_undefs_against_archive(akix, info, &index, &pass, checkfn);
  kix_hash_table_free(&index);
  if (!ok) return 0;
  akix->archive_pass = pass;
  return 1;
}

void _kix_generic_link_just_syms(asection *sec, kix_link_info *) {
  // Its symbols keep their addresses; nothing of it reaches the output.
  sec->sec_info_type = SEC_INFO_TYPE_JUST_SYMS;
  sec->output_section = kix_abs_section_ptr;
  sec->output_offset = sec->vma;
}

void _kix_generic_copy_link_hash_symbol_type(kix *, kix_link_hash_entry *, kix_link_hash_entry *) {}

// ---------------------------------------------------------------------------
// Generic relocated contents and relaxation (link slots).

namespace {

reloc_howto_type none_howto = {
    .type = 0,
    .rightshift = 0,
    .size = 0,
    .bitsize = 0,
    .pc_relative = 0,
    .bitpos = 0,
    .complain_on_overflow = complain_overflow_dont,
    .special_function = nullptr,
    .name = "unused",
    .partial_inplace = 0,
    .src_mask = 0,
    .dst_mask = 0,
    .pcrel_offset = 0,
};

// Whether the field of HOWTO at ADDRESS lies wholly inside the section as
// read.  The address of a damaged relocation can be anything, so nothing
// here may wrap.
bool reloc_field_fits(kix *akix, const asection *sec, kix_size_type address, unsigned int octets) {
  kix_size_type sz = akix->direction != write_direction && sec->rawsize != 0 ? sec->rawsize : sec->size;
  kix_size_type opb = kix_octets_per_byte(akix);
  if (opb == 0) opb = 1;
  if (address > sz / opb) return false;
  kix_size_type start = address * opb;
  return octets <= sz - start;
}

// The bytes a field has for blanking, 0 for no field or a size the blanking
// cannot handle.
unsigned int clearable_octets(const reloc_howto_type *howto) {
  return howto->size == 8 ? 0 : _kix_reloc_field_octets(howto->size);
}

// The target of a relocation was discarded from the link.
bool target_discarded(const asymbol *sym) {
  asection *sec = sym->section;
  return sec != nullptr && !kix_is_abs_section(sec) && sec->output_section == kix_abs_section_ptr &&
         sec->sec_info_type != SEC_INFO_TYPE_MERGE && sec->sec_info_type != SEC_INFO_TYPE_JUST_SYMS;
}

const char *reloc_symbol_name(const arelent *r) {
  if (r->sym_ptr_ptr == nullptr || *r->sym_ptr_ptr == nullptr || (*r->sym_ptr_ptr)->name == nullptr)
    return "";
  return (*r->sym_ptr_ptr)->name;
}

}  // namespace

kix_byte *kix_generic_get_relocated_section_contents(kix *akix, kix_link_info *link_info,
                                                     kix_link_order *link_order, kix_byte *data,
                                                     kix_boolean relocatable, asymbol **symbols) {
  asection *input_section = link_order->u.indirect.section;
  kix *input_kix = input_section->owner;

  long reloc_size = kix_get_reloc_upper_bound(input_kix, input_section);
  if (reloc_size < 0) return nullptr;

  // A buffer the full-contents read allocates belongs to this call until
  // it is returned.
  kix_byte *orig_data = data;
  if (!kix_get_full_section_contents(input_kix, input_section, &data)) return nullptr;
  auto fail = [&](arelent **relocs) -> kix_byte * {
    std::free(relocs);
    if (orig_data == nullptr) std::free(data);
    return nullptr;
  };
  if (reloc_size == 0) return data;

  arelent **reloc_vector = static_cast<arelent **>(kix_malloc(static_cast<kix_size_type>(reloc_size)));
  if (reloc_vector == nullptr) return fail(nullptr);
  long reloc_count = kix_canonicalize_reloc(input_kix, input_section, reloc_vector, symbols);
  if (reloc_count < 0) return fail(reloc_vector);
  // The array holds at most the count the upper bound allowed for.
  long max_count = reloc_size / static_cast<long>(sizeof(arelent *));

  unsigned int opb = kix_octets_per_byte(input_kix);
  for (long i = 0; i < reloc_count && i < max_count && reloc_vector[i] != nullptr; i++) {
    arelent *parent = reloc_vector[i];
    char *error_message = nullptr;
    kix_reloc_status_type r;
    asymbol *sym = parent->sym_ptr_ptr != nullptr ? *parent->sym_ptr_ptr : nullptr;

    if (sym != nullptr && target_discarded(sym)) {
      // Blank the field so that no stale value of the discarded target
      // remains, and make the relocation harmless.
      if (parent->howto != nullptr) {
        unsigned int octets = clearable_octets(parent->howto);
        if (octets != 0) {
          if (!reloc_field_fits(input_kix, input_section, parent->address, octets)) {
            r = kix_reloc_outofrange;
            goto report;
          }
          _kix_clear_contents(parent->howto, input_kix, input_section, data + parent->address * opb);
        }
      }
      parent->sym_ptr_ptr = kix_abs_section_ptr->symbol_ptr_ptr;
      parent->addend = 0;
      parent->howto = &none_howto;
      r = kix_reloc_ok;
    } else {
      // A final relocation clears the record's addend, but the format
      // keeps its records: the next read of this section must find them
      // as the file gave them.
      kix_vma addend = parent->addend;
      r = kix_perform_relocation(input_kix, parent, data, input_section, relocatable ? akix : nullptr,
                                 &error_message);
      if (!relocatable) parent->addend = addend;
    }

    if (relocatable) {
      asection *os = input_section->output_section;
      KIX_ASSERT(os != nullptr && os->orelocation != nullptr);
      if (os != nullptr && os->orelocation != nullptr) os->orelocation[os->reloc_count++] = parent;
    }

  report:
    switch (r) {
      case kix_reloc_ok:
        break;
      case kix_reloc_undefined:
        if (!cb_undefined_symbol(link_info, reloc_symbol_name(parent), input_kix, input_section,
                                 parent->address))
          return fail(reloc_vector);
        break;
      case kix_reloc_dangerous:
        KIX_ASSERT(error_message != nullptr);
        if (!cb_reloc_dangerous(link_info, error_message, input_kix, input_section, parent->address))
          return fail(reloc_vector);
        break;
      case kix_reloc_overflow:
        if (!cb_reloc_overflow(link_info, reloc_symbol_name(parent), parent->howto->name, parent->addend,
                               input_kix, input_section, parent->address))
          return fail(reloc_vector);
        break;
      case kix_reloc_outofrange:
        if (link_info->callbacks != nullptr && link_info->callbacks->einfo != nullptr)
          link_info->callbacks->einfo(_("%X%P: %B(%A): relocation \"%R\" goes out of range\n"), akix,
                                      input_section, parent);
        kix_set_error(kix_error_bad_value);
        return fail(reloc_vector);
      case kix_reloc_notsupported:
      case kix_reloc_other:
        // A kind or a symbol that a damaged file names and the engine
        // cannot apply: the section cannot be relocated.
        kix_set_error(kix_error_bad_value);
        return fail(reloc_vector);
      default:
        _kix_abort(__FILE__, __LINE__, "kix_generic_get_relocated_section_contents");
    }
  }
  std::free(reloc_vector);
  return data;
}

kix_boolean kix_generic_relax_section(kix *, asection *, kix_link_info *link_info, kix_boolean *again) {
  if (link_info->relocatable && link_info->callbacks != nullptr && link_info->callbacks->einfo != nullptr)
    link_info->callbacks->einfo(_("%P%F: --relax and -r may not be used together\n"));
  *again = 0;
  return 1;
}

// ---------------------------------------------------------------------------
// The generic final link: the output symbol table, relocation arrays of a
// relocatable link, and the link orders that fill each output section.

// A symbol to be written where it stands among its file's symbols rather
// than with the globals at the end.
#define KIX_SYM_NOT_AT_END 0x400
// The descriptor was made by a compiler plugin and has no real contents.
#define KIX_PLUGIN 0x20000

namespace {

struct generic_write_global_symbol_info {
  kix_link_info *info;
  kix *output_kix;
  std::size_t *psymalloc;
};

bool generic_add_output_symbol(kix *output_kix, std::size_t *psymalloc, asymbol *sym) {
  if (output_kix->symcount >= *psymalloc) {
    std::size_t amt = *psymalloc == 0 ? 124 : *psymalloc * 2;
    asymbol **newsyms = static_cast<asymbol **>(kix_realloc2(output_kix->outsymbols, amt, sizeof(asymbol *)));
    if (newsyms == nullptr) return false;
    output_kix->outsymbols = newsyms;
    *psymalloc = amt;
  }
  output_kix->outsymbols[output_kix->symcount] = sym;
  if (sym != nullptr) ++output_kix->symcount;
  return true;
}

// Gives SYM the final value the link settled on for H.
void set_symbol_from_hash(asymbol *sym, kix_link_hash_entry *h) {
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
      sym->section = h->u.def.section;
      sym->value = h->u.def.value;
      break;
    case kix_link_hash_common:
      sym->value = h->u.c.size;
      if (sym->section == nullptr) {
        sym->section = kix_com_section_ptr;
      } else if (!kix_is_com_section(sym->section)) {
        KIX_ASSERT(kix_is_und_section(sym->section));
        sym->section = kix_com_section_ptr;
      }
      break;
    case kix_link_hash_indirect:
    case kix_link_hash_warning:
      break;
    default:
      _kix_abort(__FILE__, __LINE__, "set_symbol_from_hash");
  }
}

bool stripped(const kix_link_info *info, const char *name) {
  return info->strip == strip_all ||
         (info->strip == strip_some &&
          (info->keep_hash == nullptr || kix_hash_lookup(info->keep_hash, name, 0, 0) == nullptr));
}

kix_boolean _kix_generic_link_write_global_symbol(kix_link_hash_entry *entry, void *data) {
  generic_link_hash_entry *h = reinterpret_cast<generic_link_hash_entry *>(entry);
  generic_write_global_symbol_info *wginfo = static_cast<generic_write_global_symbol_info *>(data);
  if (h->written) return 1;
  h->written = 1;
  if (stripped(wginfo->info, h->root.root.string)) return 1;
  asymbol *sym = h->sym;
  if (sym == nullptr) {
    sym = wginfo->output_kix->xvec->_kix_make_empty_symbol(wginfo->output_kix);
    if (sym == nullptr) return 0;
    sym->name = h->root.root.string;
    sym->flags = 0;
  }
  set_symbol_from_hash(sym, &h->root);
  sym->flags |= KIX_SYM_GLOBAL;
  if (!generic_add_output_symbol(wginfo->output_kix, wginfo->psymalloc, sym))
    _kix_abort(__FILE__, __LINE__, "_kix_generic_link_write_global_symbol");
  return 1;
}

// Whether S was taken out of its descriptor's section list.
bool section_removed_from_list(const kix *akix, const asection *s) {
  return s->next == nullptr ? akix->section_last != s : s->next->prev != s;
}

// The entry a global-ish input symbol stands for, or none.
generic_link_hash_entry *entry_of_input_symbol(kix *output_kix, kix_link_info *info, asymbol *sym) {
  if (sym->udata.p != nullptr) return static_cast<generic_link_hash_entry *>(sym->udata.p);
  if ((sym->flags & KIX_SYM_CONSTRUCTOR) != 0) return nullptr;
  kix_link_hash_entry *h = kix_is_und_section(sym->section)
                               ? kix_wrapped_link_hash_lookup(output_kix, info, sym->name, 0, 0, 1)
                               : kix_link_hash_lookup(info->hash, sym->name, 0, 0, 1);
  return reinterpret_cast<generic_link_hash_entry *>(h);
}

// The symbol takes the state the link gave its entry.
void take_entry_state(asymbol *sym, generic_link_hash_entry *h) {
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

bool is_global_ish(const asymbol *sym) {
  return is_linkable(sym);
}

// Whether an input symbol goes into the output symbol table now.
bool output_input_symbol(kix *input_kix, kix_link_info *info, asymbol *sym) {
  if (stripped(info, sym->name)) return false;
  if ((sym->flags & (KIX_SYM_GLOBAL | KIX_SYM_WEAK)) != 0)
    return sym->the_kix == input_kix && (sym->flags & KIX_SYM_NOT_AT_END) != 0;
  if (kix_is_ind_section(sym->section)) return false;
  if ((sym->flags & KIX_SYM_DEBUGGING) != 0) return info->strip == strip_none;
  if (kix_is_und_section(sym->section) || kix_is_com_section(sym->section)) return false;
  if ((sym->flags & KIX_SYM_LOCAL) != 0) {
    if ((sym->flags & KIX_SYM_WARNING) != 0) return false;
    switch (info->discard) {
      case discard_all:
        return false;
      case discard_none:
        return true;
      case discard_sec_merge:
        if (info->relocatable || (sym->section->flags & SEC_MERGE) == 0) return true;
        [[fallthrough]];
      case discard_l:
        return !kix_is_local_label(input_kix, sym);
    }
    return true;
  }
  if ((sym->flags & KIX_SYM_CONSTRUCTOR) != 0) return info->strip != strip_all;
  if (sym->flags == 0 && sym->section->owner != nullptr && (sym->section->owner->flags & KIX_PLUGIN) != 0)
    return false;
  // A symbol of no kind the link knows comes from a damaged input: it is
  // left out rather than ending the program.
  KIX_FAIL();
  return false;
}

bool output_file_symbol(kix *output_kix, kix *input_kix, kix_link_info *info, std::size_t *psymalloc) {
  asection *sec = input_kix->sections;
  while (sec != nullptr && sec->output_section != info->create_object_symbols_section) sec = sec->next;
  if (sec == nullptr) return true;
  asymbol *newsym = input_kix->xvec->_kix_make_empty_symbol(input_kix);
  if (newsym == nullptr) return false;
  newsym->name = input_kix->filename;
  newsym->value = 0;
  newsym->flags = KIX_SYM_LOCAL | KIX_SYM_FILE;
  newsym->section = sec;
  return generic_add_output_symbol(output_kix, psymalloc, newsym);
}

}  // namespace

kix_boolean _kix_generic_link_output_symbols(kix *output_kix, kix *input_kix, kix_link_info *info,
                                             std::size_t *psymalloc) {
  if (!kix_generic_link_read_symbols(input_kix)) return 0;
  if (info->create_object_symbols_section != nullptr &&
      !output_file_symbol(output_kix, input_kix, info, psymalloc))
    return 0;

  asymbol **sym_ptr = input_kix->outsymbols;
  asymbol **sym_end = sym_ptr + input_kix->symcount;
  for (; sym_ptr < sym_end; sym_ptr++) {
    asymbol *sym = *sym_ptr;
    if (sym == nullptr || sym->section == nullptr) continue;
    generic_link_hash_entry *h = nullptr;
    if (is_global_ish(sym)) {
      h = entry_of_input_symbol(output_kix, info, sym);
      if (h != nullptr) {
        // The symbol chosen to stand for the name is the one written.
        if (info->output_kix->xvec == input_kix->xvec && h->sym != nullptr) *sym_ptr = sym = h->sym;
        take_entry_state(sym, h);
      }
    }
    bool output = output_input_symbol(input_kix, info, sym);
    if (output && !kix_is_abs_section(sym->section) && sym->section->output_section != nullptr &&
        section_removed_from_list(output_kix, sym->section->output_section))
      output = false;
    if (output) {
      if (!generic_add_output_symbol(output_kix, psymalloc, sym)) return 0;
      if (h != nullptr) h->written = 1;
    }
  }
  return 1;
}

kix_link_order *kix_new_link_order(kix *akix, asection *section) {
  kix_link_order *new_order = static_cast<kix_link_order *>(kix_zalloc(akix, sizeof(kix_link_order)));
  if (new_order == nullptr) return nullptr;
  new_order->type = kix_undefined_link_order;
  if (section->map_tail.link_order != nullptr)
    section->map_tail.link_order->next = new_order;
  else
    section->map_head.link_order = new_order;
  section->map_tail.link_order = new_order;
  return new_order;
}

unsigned int _kix_count_link_order_relocs(kix_link_order *link_order) {
  unsigned int c = 0;
  for (kix_link_order *l = link_order; l != nullptr; l = l->next)
    if (l->type == kix_section_reloc_link_order || l->type == kix_symbol_reloc_link_order) ++c;
  return c;
}

kix_boolean _kix_generic_link_split_section(kix *, asection *) {
  return 0;
}

namespace {

bool fill_data_link_order(kix *akix, asection *sec, kix_link_order *link_order) {
  KIX_ASSERT((sec->flags & SEC_HAS_CONTENTS) != 0);
  kix_size_type size = link_order->size;
  if (size == 0) return true;
  const kix_byte *pattern = link_order->u.data.contents;
  kix_size_type pattern_size = link_order->u.data.size;
  kix_byte *made = nullptr;
  if (pattern_size == 0 || pattern == nullptr) {
    made = static_cast<kix_byte *>(
        akix->arch_info->fill(size, akix->xvec->byteorder == KIX_ENDIAN_BIG, (sec->flags & SEC_CODE) != 0));
    if (made == nullptr) return false;
  } else if (pattern_size < size) {
    made = static_cast<kix_byte *>(kix_malloc(size));
    if (made == nullptr) return false;
    if (pattern_size == 1) {
      std::memset(made, pattern[0], static_cast<std::size_t>(size));
    } else {
      // Whole copies of the pattern, the last one cut at the end.
      for (kix_size_type at = 0; at < size; at += pattern_size) {
        kix_size_type n = size - at < pattern_size ? size - at : pattern_size;
        std::memcpy(made + at, pattern, static_cast<std::size_t>(n));
      }
    }
  }
  const void *fill = made != nullptr ? made : pattern;
  file_ptr loc = static_cast<file_ptr>(link_order->offset * kix_octets_per_byte(akix));
  kix_boolean result = kix_set_section_contents(akix, sec, fill, loc, size);
  std::free(made);
  return result;
}

// Gives the input's global-ish symbols their final values, for a linker
// that did not resolve them itself.
bool settle_input_symbols(kix *output_kix, kix_link_info *info, kix *input_kix) {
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
      h = kix_wrapped_link_hash_lookup(output_kix, info, sym->name, 0, 0, 1);
    else
      h = kix_link_hash_lookup(info->hash, sym->name, 0, 0, 1);
    if (h != nullptr) set_symbol_from_hash(sym, h);
  }
  return true;
}

bool default_indirect_link_order(kix *output_kix, kix_link_info *info, asection *output_section,
                                 kix_link_order *link_order, bool generic_linker) {
  KIX_ASSERT((output_section->flags & SEC_HAS_CONTENTS) != 0);
  asection *input_section = link_order->u.indirect.section;
  kix *input_kix = input_section->owner;
  if (input_section->size == 0) return true;
  KIX_ASSERT(input_section->output_section == output_section);
  KIX_ASSERT(input_section->output_offset == link_order->offset);
  KIX_ASSERT(input_section->size == link_order->size);

  if (info->relocatable && input_section->reloc_count > 0 && output_section->orelocation == nullptr) {
    (*_kix_error_handler)(_("Attempt to do relocatable link with %s input and %s output"),
                          input_kix->xvec->name, output_kix->xvec->name);
    kix_set_error(kix_error_wrong_format);
    return false;
  }
  if (!generic_linker && !settle_input_symbols(output_kix, info, input_kix)) return false;

  kix_byte *contents = nullptr;
  kix_byte *new_contents;
  if ((output_section->flags & (SEC_GROUP | SEC_LINKER_CREATED)) == SEC_GROUP) {
    // A group section's contents are made by its format when the output is
    // written; one write makes sure that happens.
    if (!output_kix->output_has_begun && !kix_set_section_contents(output_kix, output_section, "", 0, 1))
      return false;
    new_contents = output_section->contents;
    KIX_ASSERT(new_contents != nullptr);
    KIX_ASSERT(input_section->output_offset == 0);
    if (new_contents == nullptr) {
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
  } else {
    kix_size_type sec_size =
        input_section->rawsize > input_section->size ? input_section->rawsize : input_section->size;
    contents = static_cast<kix_byte *>(kix_malloc(sec_size));
    if (contents == nullptr && sec_size != 0) return false;
    new_contents = kix_get_relocated_section_contents(output_kix, info, link_order, contents,
                                                      info->relocatable, input_kix->outsymbols);
    if (new_contents == nullptr) {
      std::free(contents);
      return false;
    }
  }
  file_ptr loc = static_cast<file_ptr>(input_section->output_offset * kix_octets_per_byte(output_kix));
  kix_boolean ok =
      kix_set_section_contents(output_kix, output_section, new_contents, loc, input_section->size);
  std::free(contents);
  return ok;
}

}  // namespace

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

kix_boolean _kix_generic_reloc_link_order(kix *akix, kix_link_info *info, asection *sec,
                                          kix_link_order *link_order) {
  if (!info->relocatable || sec->orelocation == nullptr)
    _kix_abort(__FILE__, __LINE__, "_kix_generic_reloc_link_order");
  kix_link_order_reloc *lr = link_order->u.reloc.p;
  arelent *r = static_cast<arelent *>(kix_alloc(akix, sizeof(arelent)));
  if (r == nullptr) return 0;
  r->address = link_order->offset;
  r->howto = kix_reloc_type_lookup(akix, lr->reloc);
  if (r->howto == nullptr) {
    kix_set_error(kix_error_bad_value);
    return 0;
  }

  if (link_order->type == kix_section_reloc_link_order) {
    r->sym_ptr_ptr = lr->u.section->symbol_ptr_ptr;
  } else {
    generic_link_hash_entry *h = reinterpret_cast<generic_link_hash_entry *>(
        kix_wrapped_link_hash_lookup(akix, info, lr->u.name, 0, 0, 1));
    if (h == nullptr || !h->written) {
      const kix_link_callbacks *cb = info->callbacks;
      if (cb != nullptr && cb->unattached_reloc != nullptr &&
          !cb->unattached_reloc(info, lr->u.name, nullptr, nullptr, 0))
        return 0;
      kix_set_error(kix_error_bad_value);
      return 0;
    }
    r->sym_ptr_ptr = &h->sym;
  }

  if (!r->howto->partial_inplace) {
    r->addend = lr->addend;
  } else {
    // The addend goes into the contents.
    kix_size_type size = kix_get_reloc_size(r->howto);
    kix_byte *buf = static_cast<kix_byte *>(kix_zmalloc(size != 0 ? size : 1));
    if (buf == nullptr) return 0;
    kix_reloc_status_type rstat = _kix_relocate_contents(r->howto, akix, lr->addend, buf);
    switch (rstat) {
      case kix_reloc_ok:
        break;
      case kix_reloc_overflow: {
        const char *name =
            link_order->type == kix_section_reloc_link_order ? lr->u.section->name : lr->u.name;
        if (!cb_reloc_overflow(info, name, r->howto->name, lr->addend, nullptr, nullptr, 0)) {
          std::free(buf);
          return 0;
        }
        break;
      }
      default:
        _kix_abort(__FILE__, __LINE__, "_kix_generic_reloc_link_order");
    }
    kix_boolean ok = kix_set_section_contents(
        akix, sec, buf, static_cast<file_ptr>(link_order->offset * kix_octets_per_byte(akix)), size);
    std::free(buf);
    if (!ok) return 0;
    r->addend = 0;
  }
  sec->orelocation[sec->reloc_count] = r;
  ++sec->reloc_count;
  return 1;
}

namespace {

// Sizes each output section's relocation array for a relocatable link.
bool size_output_relocs(kix *akix) {
  for (asection *o = akix->sections; o != nullptr; o = o->next) {
    o->reloc_count = 0;
    for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      if (p->type == kix_section_reloc_link_order || p->type == kix_symbol_reloc_link_order) {
        ++o->reloc_count;
      } else if (p->type == kix_indirect_link_order) {
        asection *input_section = p->u.indirect.section;
        kix *input_kix = input_section->owner;
        long relsize = kix_get_reloc_upper_bound(input_kix, input_section);
        if (relsize < 0) return false;
        arelent **relocs = static_cast<arelent **>(kix_malloc(static_cast<kix_size_type>(relsize)));
        if (relocs == nullptr && relsize != 0) return false;
        long reloc_count = kix_canonicalize_reloc(input_kix, input_section, relocs, input_kix->outsymbols);
        std::free(relocs);
        if (reloc_count < 0) return false;
        KIX_ASSERT(static_cast<unsigned long>(reloc_count) == input_section->reloc_count);
        o->reloc_count += static_cast<unsigned int>(reloc_count);
      }
    }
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

kix_boolean _kix_generic_final_link(kix *akix, kix_link_info *info) {
  std::size_t outsymalloc = 0;
  akix->outsymbols = nullptr;
  akix->symcount = 0;

  // Input sections whose contents some output section takes are marked.
  for (asection *o = akix->sections; o != nullptr; o = o->next)
    for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
      if (p->type == kix_indirect_link_order) p->u.indirect.section->linker_mark = 1;

  for (kix *sub = info->input_kixs; sub != nullptr; sub = sub->link_next)
    if (!_kix_generic_link_output_symbols(akix, sub, info, &outsymalloc)) return 0;

  generic_write_global_symbol_info wginfo{info, akix, &outsymalloc};
  kix_link_hash_traverse(info->hash, _kix_generic_link_write_global_symbol, &wginfo);

  // The table ends with a null pointer that is not counted.
  if (!generic_add_output_symbol(akix, &outsymalloc, nullptr)) return 0;

  if (info->relocatable && !size_output_relocs(akix)) return 0;

  for (asection *o = akix->sections; o != nullptr; o = o->next) {
    for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      kix_boolean ok;
      switch (p->type) {
        case kix_section_reloc_link_order:
        case kix_symbol_reloc_link_order:
          ok = _kix_generic_reloc_link_order(akix, info, o, p);
          break;
        case kix_indirect_link_order:
          ok = default_indirect_link_order(akix, info, o, p, true);
          break;
        default:
          ok = _kix_default_link_order(akix, info, o, p);
          break;
      }
      if (!ok) return 0;
    }
  }
  return 1;
}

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

void compare_contents(asection *sec, asection *kept, kix_link_info *info) {
  kix_byte *sec_contents = nullptr;
  kix_byte *l_sec_contents = nullptr;
  if (!kix_malloc_and_get_section(sec->owner, sec, &sec_contents))
    link_einfo(info, _("%B: could not read contents of section `%A'\n"), sec->owner, sec);
  else if (!kix_malloc_and_get_section(kept->owner, kept, &l_sec_contents))
    link_einfo(info, _("%B: could not read contents of section `%A'\n"), kept->owner, kept);
  else if (std::memcmp(sec_contents, l_sec_contents, static_cast<std::size_t>(sec->size)) != 0)
    link_einfo(info, _("%B: duplicate section `%A' has different contents\n"), sec->owner, sec);
  std::free(sec_contents);
  std::free(l_sec_contents);
}

}  // namespace

kix_boolean kix_section_already_linked_table_init(void) {
  return kix_hash_table_init_n(&_kix_section_already_linked_table, already_linked_newfunc,
                               sizeof(kix_section_already_linked_hash_entry), 42);
}

void kix_section_already_linked_table_free(void) {
  kix_hash_table_free(&_kix_section_already_linked_table);
}

kix_section_already_linked_hash_entry *kix_section_already_linked_table_lookup(const char *name) {
  return reinterpret_cast<kix_section_already_linked_hash_entry *>(
      kix_hash_lookup(&_kix_section_already_linked_table, name, 1, 0));
}

kix_boolean kix_section_already_linked_table_insert(
    kix_section_already_linked_hash_entry *already_linked_list, asection *sec) {
  kix_section_already_linked *l = static_cast<kix_section_already_linked *>(
      kix_hash_allocate(&_kix_section_already_linked_table, sizeof *l));
  if (l == nullptr) return 0;
  l->sec = sec;
  l->next = already_linked_list->entry;
  already_linked_list->entry = l;
  return 1;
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
    case 0x00000:  // discard silently
      // A compiler plugin's placeholder gives way to the real object
      // loaded after it.
      if (info->loading_lto_outputs && from_plugin(l->sec)) {
        l->sec = sec;
        return 0;
      }
      break;
    case 0x40000:  // one only
      link_einfo(info, _("%B: ignoring duplicate section `%A'\n"), sec->owner, sec);
      break;
    case 0x80000:  // same size
      if (from_plugin(l->sec)) break;
      if (sec->size != l->sec->size)
        link_einfo(info, _("%B: duplicate section `%A' has different size\n"), sec->owner, sec);
      break;
    case 0xc0000:  // same contents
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
  return 1;
}

kix_boolean _kix_generic_section_already_linked(kix *, asection *sec, kix_link_info *info) {
  if ((sec->flags & SEC_LINK_ONCE) == 0 || (sec->flags & SEC_GROUP) != 0) return 0;
  kix_section_already_linked_hash_entry *already_linked_list =
      kix_section_already_linked_table_lookup(sec->name);
  if (already_linked_list != nullptr && already_linked_list->entry != nullptr)
    return _kix_handle_already_linked(sec, already_linked_list->entry, info);
  if (already_linked_list == nullptr || !kix_section_already_linked_table_insert(already_linked_list, sec))
    if (info->callbacks != nullptr && info->callbacks->einfo != nullptr)
      info->callbacks->einfo(_("%F%P: already_linked_table: %E\n"));
  return 0;
}

// ---------------------------------------------------------------------------
// Common symbols, symbols of excluded sections, and version lookups.

kix_boolean kix_generic_define_common_symbol(kix *output_kix, kix_link_info *, kix_link_hash_entry *h) {
  KIX_ASSERT(h->type == kix_link_hash_common);
  if (h->type != kix_link_hash_common) return 0;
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
  return 1;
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
  if (h->type != kix_link_hash_defined && h->type != kix_link_hash_defweak) return 1;
  asection *s = h->u.def.section;
  if (s == nullptr || s->output_section == nullptr) return 1;
  asection *op = s->output_section;
  if ((op->flags & SEC_EXCLUDE) == 0 || !section_removed_from_list(okix, op)) return 1;
  h->u.def.value += s->output_offset + op->vma;
  asection *nearby = _kix_nearby_section(okix, op, h->u.def.value);
  h->u.def.value -= nearby->vma;
  h->u.def.section = nearby;
  return 1;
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
  if (local_ver != nullptr) *hide = 1;
  return local_ver;
}

kix_boolean kix_hide_sym_by_version(kix_elf_version_tree *verdefs, const char *sym_name) {
  kix_boolean hide = 0;
  kix_find_version_for_sym(verdefs, sym_name, &hide);
  return hide;
}
