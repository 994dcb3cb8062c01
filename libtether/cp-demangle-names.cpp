// The names of the new-ABI grammar: mangled names and encodings, plain,
// nested and local names, unqualified names (source names, operators,
// constructors and destructors, lambdas, unnamed types, ABI tags) and
// substitutions.
#include <cstdint>
#include <cstring>

#include "cp-demangle.h"
#include "safe-ctype.h"

namespace cp_demangle {

namespace {

// One standard abbreviation in its short and its full spelling. The lengths leave out the
// terminating zero.
struct d_standard_sub_info {
  char code;
  const char *simple_expansion;
  int simple_len;
  const char *full_expansion;
  int full_len;
  const char *set_last_name;  // the class name a constructor takes, or null
  int set_last_name_len;
};

// sizeof gives a text length just for string literals, so the arguments must be literals. An entry
// without a class name needs SUB_NOLAST, as sizeof of a null pointer is no length.
#define SUB(code, simple, full, last) \
  { code, simple, sizeof(simple) - 1, full, sizeof(full) - 1, last, sizeof(last) - 1 }
#define SUB_NOLAST(code, simple, full) \
  { code, simple, sizeof(simple) - 1, full, sizeof(full) - 1, nullptr, 0 }

// d_substitution matches the letter after 'S' against this table. For 's' the short name is
// std::string, but a constructor takes the name basic_string, the class behind the typedef.
const d_standard_sub_info standard_subs[] = {
    SUB_NOLAST('t', "std", "std"),
    SUB('a', "std::allocator", "std::allocator", "allocator"),
    SUB('b', "std::basic_string", "std::basic_string", "basic_string"),
    SUB('s', "std::string", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
        "basic_string"),
    SUB('i', "std::istream", "std::basic_istream<char, std::char_traits<char> >", "basic_istream"),
    SUB('o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >", "basic_ostream"),
    SUB('d', "std::iostream", "std::basic_iostream<char, std::char_traits<char> >", "basic_iostream"),
};

#undef SUB
#undef SUB_NOLAST

bool is_this_qualifier(const demangle_component *dc) {
  if (dc == nullptr) return false;
  switch (dc->type) {
    case DEMANGLE_COMPONENT_RESTRICT_THIS:
    case DEMANGLE_COMPONENT_VOLATILE_THIS:
    case DEMANGLE_COMPONENT_CONST_THIS:
    case DEMANGLE_COMPONENT_REFERENCE_THIS:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
      return true;
    default:
      return false;
  }
}

// A name that starts a template whose name is a constructor, destructor or
// conversion operator has no return type in its function type.
bool is_ctor_dtor_or_conversion(const demangle_component *dc) {
  // The last part of a qualified or local name decides, so the walk follows right operands: A::A
  // is QUAL_NAME(A, CTOR) and gives true.
  while (dc != nullptr) {
    switch (dc->type) {
      case DEMANGLE_COMPONENT_QUAL_NAME:
      case DEMANGLE_COMPONENT_LOCAL_NAME:
        dc = d_right(dc);
        break;
      case DEMANGLE_COMPONENT_CTOR:
      case DEMANGLE_COMPONENT_DTOR:
      case DEMANGLE_COMPONENT_CAST:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// Qualifiers wrap the name from outside and must come off before the TEMPLATE below them shows. In
// "_Z1fIiEvv" the name is a template, so the first 'v' is the return type and the second the
// parameter list; in "_Z1fv" the single 'v' is the parameter list.
bool has_return_type(const demangle_component *dc) {
  while (is_this_qualifier(dc)) dc = d_left(dc);
  return dc != nullptr && dc->type == DEMANGLE_COMPONENT_TEMPLATE && !is_ctor_dtor_or_conversion(d_left(dc));
}

demangle_component *strip_this_qualifiers(demangle_component *dc) {
  while (is_this_qualifier(dc)) dc = d_left(dc);
  return dc;
}

// The '.suffix' of a cloned function.
demangle_component *d_clone_suffix(d_info *di, demangle_component *encoding) {
  // The suffix is measured with pend while di stays put: an optional word, then a run of numbers.
  // ".isra.0.constprop.1" therefore becomes two nested CLONE nodes, ".isra.0" first, through two
  // calls from d_mangled_name.
  const char *suffix = di->n;
  const char *pend = suffix;
  if (d_peek_at(di, pend) == '.' && (ISLOWER(d_peek_at(di, pend + 1)) || d_peek_at(di, pend + 1) == '_')) {
    pend += 2;
    while (ISLOWER(d_peek_at(di, pend)) || d_peek_at(di, pend) == '_') ++pend;
  }
  while (d_peek_at(di, pend) == '.' && ISDIGIT(d_peek_at(di, pend + 1))) {
    pend += 2;
    while (ISDIGIT(d_peek_at(di, pend))) ++pend;
  }
  d_advance(di, pend - suffix);
  demangle_component *n = d_make_name(di, suffix, static_cast<int>(pend - suffix));
  return d_make_comp(di, DEMANGLE_COMPONENT_CLONE, encoding, n);
}

}  // namespace

demangle_component *d_mangled_name(d_info *di, int top_level) {
  // The '_' is consumed when present but required only at top level, so a nested name may start
  // with a bare 'Z'.
  if (!d_check_char(di, '_') && top_level) return nullptr;
  if (!d_check_char(di, 'Z')) return nullptr;
  demangle_component *p = d_encoding(di, top_level);
  if (top_level && (di->options & DMGL_PARAMS) != 0) {
    while (p != nullptr && d_peek_char(di) == '.') {
      char next = d_peek_next_char(di);
      // These are the characters after '.' that d_clone_suffix accepts; with them a call consumes
      // input, so the loop comes to an end.
      if (!ISLOWER(next) && next != '_' && !ISDIGIT(next)) break;
      p = d_clone_suffix(di, p);
    }
  }
  return p;
}

demangle_component *d_encoding(d_info *di, int top_level) {
  depth_guard guard(di);
  if (guard.too_deep()) return nullptr;
  char peek = d_peek_char(di);
  if (peek == 'G' || peek == 'T') return d_special_name(di);
  demangle_component *dc = d_name(di);
  if (dc == nullptr) return nullptr;
  // Without DMGL_PARAMS the function type after the name is left unread. A nested encoding has
  // top_level 0 and keeps its parameters.
  if (top_level && (di->options & DMGL_PARAMS) == 0) {
    // Without parameters the qualifiers of a member function mean nothing.
    dc = strip_this_qualifiers(dc);
    // A member of a local class has its qualifiers on the right operand, inside the LOCAL_NAME,
    // where the first strip does not reach.
    if (dc != nullptr && dc->type == DEMANGLE_COMPONENT_LOCAL_NAME)
      dc->u.s_binary.right = strip_this_qualifiers(d_right(dc));
    return dc;
  }
  peek = d_peek_char(di);
  // A name with nothing after it, or with the 'E' of an enclosing construct, gets no function
  // type; data objects are encoded this way.
  if (peek == '\0' || peek == 'E') return dc;
  demangle_component *ft = d_bare_function_type(di, has_return_type(dc));
  return d_make_comp(di, DEMANGLE_COMPONENT_TYPED_NAME, dc, ft);
}

namespace {

demangle_component *d_nested_name(d_info *di);
demangle_component *d_local_name(d_info *di);

}  // namespace

demangle_component *d_name(d_info *di) {
  depth_guard guard(di);
  if (guard.too_deep()) return nullptr;
  char peek = d_peek_char(di);
  switch (peek) {
    case 'N':
      return d_nested_name(di);
    case 'Z':
      return d_local_name(di);
    // A lambda or an unnamed type takes no template arguments here.  An
    // internal-linkage 'L' name is a source name like any other, so it
    // goes on to the template arguments below.
    case 'U':
      return d_unqualified_name(di);
    case 'S': {
      demangle_component *dc;
      bool subst;
      // "St" is no complete substitution but the prefix std:: for the name after it: "St4move"
      // becomes std::move. The other 'S' forms go to d_substitution.
      if (d_peek_next_char(di) != 't') {
        dc = d_substitution(di, 0);
        subst = true;
      } else {
        d_advance(di, 2);
        demangle_component *std_name = d_make_name(di, "std", 3);
        demangle_component *name = d_unqualified_name(di);
        dc = d_make_comp(di, DEMANGLE_COMPONENT_QUAL_NAME, std_name, name);
        di->expansion += 3;
        subst = false;
      }
      if (dc == nullptr || d_peek_char(di) != 'I') return dc;
      // A standard substitution followed by arguments is already a
      // candidate; "St" and a name becomes one here.
      if (!subst && !d_add_substitution(di, dc)) return nullptr;
      demangle_component *args = d_template_args(di);
      return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, dc, args);
    }
    default: {
      demangle_component *dc = d_unqualified_name(di);
      if (dc == nullptr || d_peek_char(di) != 'I') return dc;
      // Substitution ids follow the order of registration, so the template name has to be in the
      // table before its arguments are read; the other order would shift the ids of what the
      // arguments add.
      if (!d_add_substitution(di, dc)) return nullptr;
      demangle_component *args = d_template_args(di);
      return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, dc, args);
    }
  }
}

namespace {

// The pieces of a nested name up to its 'E', combined left to right.
demangle_component *d_prefix(d_info *di) {
  // The result grows by folding to the left: "1A1B1C" gives QUAL_NAME(QUAL_NAME(A, B), C). 'E'
  // stays unread for d_nested_name, and an 'E' with nothing before it gives null, which fails the
  // name.
  demangle_component *ret = nullptr;
  for (;;) {
    char peek = d_peek_char(di);
    if (peek == '\0') return nullptr;
    if (peek == 'E') return ret;
    demangle_component_type comb_type = DEMANGLE_COMPONENT_QUAL_NAME;
    demangle_component *dc;
    if (peek == 'D') {
      char peek2 = d_peek_next_char(di);
      if (peek2 == 'T' || peek2 == 't')
        dc = cplus_demangle_type(di);  // decltype
      else
        dc = d_unqualified_name(di);
    } else if (ISDIGIT(peek) || ISLOWER(peek) || peek == 'C' || peek == 'U' || peek == 'L') {
      dc = d_unqualified_name(di);
    } else if (peek == 'S') {
      dc = d_substitution(di, 1);
    } else if (peek == 'I') {
      if (ret == nullptr) return nullptr;
      comb_type = DEMANGLE_COMPONENT_TEMPLATE;
      dc = d_template_args(di);
    } else if (peek == 'T') {
      dc = d_template_param(di);
    } else if (peek == 'M') {
      // The scope of a lambda's initializer: nothing to print.
      if (ret == nullptr) return nullptr;
      d_advance(di, 1);
      continue;
    } else {
      return nullptr;
    }
    // A failed piece fails the name; it is never skipped.
    if (dc == nullptr) return nullptr;
    ret = ret == nullptr ? dc : d_make_comp(di, comb_type, ret, dc);
    // A prefix becomes a substitution candidate while more follows. In "N1A1BIiEE" A and A::B are
    // added; the complete A::B<int> stands before 'E' and is not. A piece read from 'S' is left
    // out, since it came from a table.
    if (peek != 'S' && d_peek_char(di) != 'E') {
      if (!d_add_substitution(di, ret)) return nullptr;
    }
  }
}

demangle_component *d_nested_name(d_info *di) {
  if (!d_check_char(di, 'N')) return nullptr;
  demangle_component *ret = nullptr;
  // d_cv_qualifiers returns the slot for the name under the qualifiers, so ret holds the whole
  // chain once the prefix is stored there.
  demangle_component **pret = d_cv_qualifiers(di, &ret, 1);
  if (pret == nullptr) return nullptr;
  // The ref-qualifier is read before the prefix and ends up outermost.
  demangle_component *rqual = nullptr;
  if (d_peek_char(di) == 'R' || d_peek_char(di) == 'O') {
    rqual = d_ref_qualifier(di, nullptr);
    if (rqual == nullptr) return nullptr;
  }
  *pret = d_prefix(di);
  if (*pret == nullptr) return nullptr;
  if (rqual != nullptr) {
    rqual->u.s_binary.left = ret;
    ret = rqual;
  }
  if (!d_check_char(di, 'E')) return nullptr;
  return ret;
}

demangle_component *d_local_name(d_info *di) {
  if (!d_check_char(di, 'Z')) return nullptr;
  demangle_component *function = d_encoding(di, 0);
  if (function == nullptr || !d_check_char(di, 'E')) return nullptr;
  demangle_component *name;
  if (d_peek_char(di) == 's') {
    d_advance(di, 1);
    // The discriminator is parsed to move past it; its value is not kept.
    if (!d_discriminator(di)) return nullptr;
    name = d_make_name(di, "string literal", sizeof "string literal" - 1);
  } else {
    // -1 means no default-argument scope. 0 is a valid number, so the test below is for num >= 0.
    long num = -1;
    if (d_peek_char(di) == 'd') {
      // The scope of a default argument.
      d_advance(di, 1);
      num = d_compact_number(di);
      if (num < 0) return nullptr;
    }
    name = d_name(di);
    if (name == nullptr) return nullptr;
    // Lambdas and unnamed types carry their own numbers.
    if (name->type != DEMANGLE_COMPONENT_LAMBDA && name->type != DEMANGLE_COMPONENT_UNNAMED_TYPE &&
        !d_discriminator(di))
      return nullptr;
    // Wrapping comes after the discriminator test, which looks at the type of the bare name; a
    // DEFAULT_ARG around a lambda would hide it.
    if (num >= 0) name = d_make_unary_num(di, DEMANGLE_COMPONENT_DEFAULT_ARG, name, static_cast<int>(num));
  }
  return d_make_comp(di, DEMANGLE_COMPONENT_LOCAL_NAME, function, name);
}

// LEN characters of the input as a name.
demangle_component *d_identifier(d_info *di, long len) {
  const char *name = di->n;
  // The length comes from the input, so it is held against what remains before a character of the
  // name is read.
  if (di->send - name < len) return nullptr;
  d_advance(di, len);
  // Java may append a '$' to names that are keywords in C++.
  if ((di->options & DMGL_JAVA) != 0 && d_peek_char(di) == '$') d_advance(di, 1);
  // The compiler names an anonymous namespace "_GLOBAL_" plus a marker
  // character and 'N'.
  static const char anon_prefix[] = "_GLOBAL_";
  static const char anon_text[] = "(anonymous namespace)";
  const long prefix_len = sizeof anon_prefix - 1;
  // The minimum length keeps the two reads past the prefix inside the name. "_GLOBAL__N_1" has 12
  // characters: the eight of the prefix, '_' as marker, 'N', and a tail that is dropped.
  if (len >= prefix_len + 2 && std::memcmp(name, anon_prefix, prefix_len) == 0) {
    char c = name[prefix_len];
    if ((c == '.' || c == '_' || c == '$') && name[prefix_len + 1] == 'N') {
      // For that name 12 characters become 21, so the estimate grows by 9.
      di->expansion -= static_cast<int>(len) - (int)(sizeof anon_text - 1);
      return d_make_name(di, anon_text, sizeof anon_text - 1);
    }
  }
  return d_make_name(di, name, static_cast<int>(len));
}

}  // namespace

// last_name is set here for a constructor or destructor that follows, which has no name of its own
// in the input. A length that is zero or could not be read clears it.
demangle_component *d_source_name(d_info *di) {
  long len = d_number(di);
  if (len <= 0) {
    di->last_name = nullptr;
    return nullptr;
  }
  demangle_component *ret = d_identifier(di, len);
  di->last_name = ret;
  return ret;
}

demangle_component *d_operator_name(d_info *di) {
  char c1 = d_next_char(di);
  char c2 = d_next_char(di);
  if (c1 == 'v' && ISDIGIT(c2)) return d_make_extended_operator(di, c2 - '0', d_source_name(di));
  if (c1 == 'c' && c2 == 'v')
    return d_make_comp(di, DEMANGLE_COMPONENT_CAST, cplus_demangle_type(di), nullptr);
  int low = 0;
  int high = D_OPERATOR_COUNT;
  // Binary search over [low, high), which needs the table sorted by both code characters in
  // ascending order; an entry out of place could be missed.
  while (low < high) {
    int i = low + (high - low) / 2;
    const demangle_operator_info *p = &cplus_demangle_operators[i];
    if (c1 == p->code[0] && c2 == p->code[1]) return d_make_operator(di, p);
    if (c1 < p->code[0] || (c1 == p->code[0] && c2 < p->code[1]))
      high = i;
    else
      low = i + 1;
  }
  return nullptr;
}

namespace {

demangle_component *d_ctor_dtor_name(d_info *di) {
  // "C1" stands for the class name, which will print once more, so its length goes into the
  // estimate: 3 for the Foo in "N3FooC1Ev". Other kinds of last_name add nothing.
  if (di->last_name != nullptr) {
    if (di->last_name->type == DEMANGLE_COMPONENT_NAME)
      di->expansion += di->last_name->u.s_name.len;
    else if (di->last_name->type == DEMANGLE_COMPONENT_SUB_STD)
      di->expansion += di->last_name->u.s_string.len;
  }
  if (d_check_char(di, 'C')) {
    gnu_v3_ctor_kinds kind;
    // The variant goes into the node, but the printer shows just the name, so "C1" and "C2" of a
    // class print alike.
    switch (d_next_char(di)) {
      case '1':
        kind = gnu_v3_complete_object_ctor;
        break;
      case '2':
        kind = gnu_v3_base_object_ctor;
        break;
      case '3':
        kind = gnu_v3_complete_object_allocating_ctor;
        break;
      case '5':
        kind = gnu_v3_object_ctor_group;
        break;
      default:
        return nullptr;
    }
    return d_make_ctor(di, kind, di->last_name);
  }
  if (d_check_char(di, 'D')) {
    gnu_v3_dtor_kinds kind;
    switch (d_next_char(di)) {
      case '0':
        kind = gnu_v3_deleting_dtor;
        break;
      case '1':
        kind = gnu_v3_complete_object_dtor;
        break;
      case '2':
        kind = gnu_v3_base_object_dtor;
        break;
      case '5':
        kind = gnu_v3_object_dtor_group;
        break;
      default:
        return nullptr;
    }
    return d_make_dtor(di, kind, di->last_name);
  }
  return nullptr;
}

// "Ul" parameter types 'E' number: a closure type.
demangle_component *d_lambda(d_info *di) {
  if (!d_check_char(di, 'U') || !d_check_char(di, 'l')) return nullptr;
  demangle_component *tl = d_parmlist(di);
  if (tl == nullptr || !d_check_char(di, 'E')) return nullptr;
  long num = d_compact_number(di);
  if (num < 0) return nullptr;
  // The number is kept as read, from 0; the printer adds 1.
  demangle_component *ret = d_make_unary_num(di, DEMANGLE_COMPONENT_LAMBDA, tl, static_cast<int>(num));
  // The closure type registers itself, as later parts of the name may refer back to it by id.
  if (!d_add_substitution(di, ret)) return nullptr;
  return ret;
}

demangle_component *d_unnamed_type(d_info *di) {
  if (!d_check_char(di, 'U') || !d_check_char(di, 't')) return nullptr;
  long num = d_compact_number(di);
  if (num < 0) return nullptr;
  demangle_component *ret = d_make_demangle_name_number(di, DEMANGLE_COMPONENT_UNNAMED_TYPE, num);
  if (!d_add_substitution(di, ret)) return nullptr;
  return ret;
}

// Each 'B' and a source name tags the name before it.  The tag is no class
// name, so the name a constructor takes stays what it was.
demangle_component *d_abi_tags(d_info *di, demangle_component *dc) {
  demangle_component *hold_last_name = di->last_name;
  while (dc != nullptr && d_peek_char(di) == 'B') {
    d_advance(di, 1);
    demangle_component *tag = d_source_name(di);
    // Tags nest around the name in input order, so two of them print as f[abi:a][abi:b].
    dc = d_make_comp(di, DEMANGLE_COMPONENT_TAGGED_NAME, dc, tag);
    if (tag != nullptr) di->last_name = hold_last_name;
  }
  return dc;
}

}  // namespace

demangle_component *d_unqualified_name(d_info *di) {
  char peek = d_peek_char(di);
  demangle_component *ret;
  if (ISDIGIT(peek)) {
    ret = d_source_name(di);
  } else if (ISLOWER(peek)) {
    ret = d_operator_name(di);
    if (ret != nullptr && ret->type == DEMANGLE_COMPONENT_OPERATOR &&
        std::strcmp(ret->u.s_operator.op->code, "li") == 0)
      ret = d_make_comp(di, DEMANGLE_COMPONENT_UNARY, ret, d_source_name(di));
  } else if (peek == 'C' || peek == 'D') {
    ret = d_ctor_dtor_name(di);
  } else if (peek == 'L') {
    d_advance(di, 1);
    ret = d_source_name(di);
    if (ret == nullptr || !d_discriminator(di)) return nullptr;
  } else if (peek == 'U') {
    switch (d_peek_next_char(di)) {
      case 'l':
        ret = d_lambda(di);
        break;
      case 't':
        ret = d_unnamed_type(di);
        break;
      default:
        return nullptr;
    }
  } else {
    return nullptr;
  }
  return d_abi_tags(di, ret);
}

demangle_component *d_substitution(d_info *di, int prefix) {
  if (!d_check_char(di, 'S')) return nullptr;
  char c = d_next_char(di);
  if (c == '_' || ISDIGIT(c) || ISUPPER(c)) {
    // The id is in base 36 and offset by one, since "S_" is entry 0: "S0_" is entry 1, "SA_" is 10
    // + 1 = 11 and "S10_" is 36 + 1 = 37.
    std::uint64_t id = 0;
    if (c != '_') {
      do {
        unsigned digit;
        if (ISDIGIT(c))
          digit = static_cast<unsigned>(c - '0');
        else if (ISUPPER(c))
          digit = static_cast<unsigned>(c - 'A' + 10);
        else
          return nullptr;
        id = id * 36 + digit;
        // Checked after each digit, so id is below 2^32 before the next multiplication by 36 and
        // cannot overflow 64 bits.
        if (id > UINT32_MAX) return nullptr;
        c = d_next_char(di);
      } while (c != '_');
      ++id;
    }
    // An id may refer just to entries already registered at this point of the parse.
    if (id >= static_cast<std::uint64_t>(di->next_sub)) return nullptr;
    ++di->did_subs;
    return di->subs[id];
  }

  bool verbose = (di->options & DMGL_VERBOSE) != 0;
  // "Ss" as a type of its own prints std::string; in "NSsC1Ev" the following 'C' selects the full
  // basic_string name.
  if (!verbose && prefix) {
    // A constructor or destructor of a standard class prints its full name.
    char peek = d_peek_char(di);
    if (peek == 'C' || peek == 'D') verbose = true;
  }
  for (const d_standard_sub_info &p : standard_subs) {
    if (c != p.code) continue;
    // The class abbreviations replace last_name, so a "C1" after "Ss" finds basic_string; "St"
    // names no class and leaves it alone.
    if (p.set_last_name != nullptr) di->last_name = d_make_sub(di, p.set_last_name, p.set_last_name_len);
    const char *s = verbose ? p.full_expansion : p.simple_expansion;
    int len = verbose ? p.full_len : p.simple_len;
    di->expansion += len;
    return d_make_sub(di, s, len);
  }
  return nullptr;
}

}  // namespace cp_demangle
