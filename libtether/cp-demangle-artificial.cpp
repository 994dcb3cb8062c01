// Names of what the compiler makes for a program: virtual tables, type
// information, thunks and their call offsets, guard variables, reference
// temporaries, transaction clones and Java resources.
#include "cp-demangle.h"

namespace cp_demangle {

namespace {

// 'h' number '_' or 'v' number '_' number '_'; C is the letter when the
// caller has read it already.
int d_call_offset(d_info *di, char c) {
  // A null letter means the offset's kind is still in the input and has to be read first.
  if (c == '\0') c = d_next_char(di);
  if (c == 'h') {
    d_number(di);
  } else if (c == 'v') {
    // For "v0_n24_" this takes 0, the next call takes -24, and the check at the end takes the
    // closing '_'. The values are dropped; only the position moves.
    d_number(di);
    if (!d_check_char(di, '_')) return 0;
    d_number(di);
  } else {
    return 0;
  }
  return d_check_char(di, '_');
}

// Declared early because the "G" names use it, while its body comes last.
demangle_component *d_java_resource(d_info *di);

demangle_component *d_special_name_t(d_info *di) {
  switch (d_next_char(di)) {
    case 'V':
      return d_make_comp(di, DEMANGLE_COMPONENT_VTABLE, cplus_demangle_type(di), nullptr);
    case 'T':
      return d_make_comp(di, DEMANGLE_COMPONENT_VTT, cplus_demangle_type(di), nullptr);
    case 'I':
      return d_make_comp(di, DEMANGLE_COMPONENT_TYPEINFO, cplus_demangle_type(di), nullptr);
    case 'S':
      return d_make_comp(di, DEMANGLE_COMPONENT_TYPEINFO_NAME, cplus_demangle_type(di), nullptr);
    case 'F':
      return d_make_comp(di, DEMANGLE_COMPONENT_TYPEINFO_FN, cplus_demangle_type(di), nullptr);
    case 'J':
      return d_make_comp(di, DEMANGLE_COMPONENT_JAVA_CLASS, cplus_demangle_type(di), nullptr);
    // The two thread-local helpers belong to a variable, so a name follows here where the cases
    // above take a type.
    case 'H':
      return d_make_comp(di, DEMANGLE_COMPONENT_TLS_INIT, d_name(di), nullptr);
    case 'W':
      return d_make_comp(di, DEMANGLE_COMPONENT_TLS_WRAPPER, d_name(di), nullptr);
    case 'h':
      // The switch has already consumed the letter, so it is handed over. Only the target
      // function's encoding goes into the tree, not the offset.
      if (!d_call_offset(di, 'h')) return nullptr;
      return d_make_comp(di, DEMANGLE_COMPONENT_THUNK, d_encoding(di, 0), nullptr);
    case 'v':
      if (!d_call_offset(di, 'v')) return nullptr;
      return d_make_comp(di, DEMANGLE_COMPONENT_VIRTUAL_THUNK, d_encoding(di, 0), nullptr);
    case 'c':
      // A covariant thunk has two offsets, as in "Tch0_h16_", each with its own letter still
      // unread.
      if (!d_call_offset(di, '\0') || !d_call_offset(di, '\0')) return nullptr;
      return d_make_comp(di, DEMANGLE_COMPONENT_COVARIANT_THUNK, d_encoding(di, 0), nullptr);
    case 'C': {
      // The input gives the derived type first, but the component takes the base first: "TC1D0_1B"
      // yields B, then D. Parsing into locals fixes the reading order, which function arguments
      // would not guarantee.
      demangle_component *derived = cplus_demangle_type(di);
      if (derived == nullptr) return nullptr;
      long offset = d_number(di);
      if (offset < 0 || !d_check_char(di, '_')) return nullptr;
      demangle_component *base = cplus_demangle_type(di);
      return d_make_comp(di, DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE, base, derived);
    }
    default:
      return nullptr;
  }
}

demangle_component *d_special_name_g(d_info *di) {
  switch (d_next_char(di)) {
    case 'V':
      return d_make_comp(di, DEMANGLE_COMPONENT_GUARD, d_name(di), nullptr);
    case 'R': {
      // Name and number both advance the input, so they are read in separate statements, name
      // first.
      demangle_component *name = d_name(di);
      if (name == nullptr) return nullptr;
      demangle_component *num = d_number_component(di);
      return d_make_comp(di, DEMANGLE_COMPONENT_REFTEMP, name, num);
    }
    case 'A':
      return d_make_comp(di, DEMANGLE_COMPONENT_HIDDEN_ALIAS, d_encoding(di, 0), nullptr);
    case 'T': {
      // Only 'n' selects the non-transaction form; whatever other character is consumed here gives
      // the transaction clone.
      demangle_component_type type = d_next_char(di) == 'n' ? DEMANGLE_COMPONENT_NONTRANSACTION_CLONE
                                                            : DEMANGLE_COMPONENT_TRANSACTION_CLONE;
      return d_make_comp(di, type, d_encoding(di, 0), nullptr);
    }
    case 'r':
      return d_java_resource(di);
    default:
      return nullptr;
  }
}

}  // namespace

// The first check moves past the letter only on a match, so 'G' can still be tested at the same
// position.
demangle_component *d_special_name(d_info *di) {
  if (d_check_char(di, 'T')) return d_special_name_t(di);
  if (d_check_char(di, 'G')) return d_special_name_g(di);
  return nullptr;
}

namespace {

// "Gr": a count, '_' and that many characters less one, with "$S", "$_" and
// "$$" standing for '/', '.' and '$'.
demangle_component *d_java_resource(d_info *di) {
  long len = d_number(di);
  // The count includes the '_', so a count of 1 would leave no text. "Gr6_Hello" leaves 5
  // characters.
  if (len <= 1 || !d_check_char(di, '_')) return nullptr;
  --len;
  demangle_component *p = nullptr;
  while (len > 0) {
    demangle_component *next;
    char c = d_peek_char(di);
    // The count comes from the name itself and may run past its end.
    if (c == '\0') return nullptr;
    if (c == '$') {
      switch (d_peek_next_char(di)) {
        case 'S':
          c = '/';
          break;
        case '_':
          c = '.';
          break;
        case '$':
          c = '$';
          break;
        default:
          return nullptr;
      }
      // An escape uses up two characters of the count but yields one.
      d_advance(di, 2);
      len -= 2;
      next = d_make_character(di, c);
    } else {
      // The current character is neither the end nor '$', so the run takes at least one character
      // and the outer loop always moves on.
      const char *str = di->n;
      long i = 0;
      while (i < len && d_peek_at(di, str + i) != '\0' && d_peek_at(di, str + i) != '$') ++i;
      d_advance(di, i);
      len -= i;
      next = d_make_name(di, str, static_cast<int>(i));
    }
    if (next == nullptr) return nullptr;
    // The pieces nest to the left: "foo$Sbar" gives foo joined with '/', and that pair joined with
    // bar. A single piece stays unwrapped.
    p = p == nullptr ? next : d_make_comp(di, DEMANGLE_COMPONENT_COMPOUND_NAME, p, next);
    if (p == nullptr) return nullptr;
  }
  // At least one character was counted, so the loop has run and there is a piece to wrap.
  return d_make_comp(di, DEMANGLE_COMPONENT_JAVA_RESOURCE, p, nullptr);
}

}  // namespace

}  // namespace cp_demangle
