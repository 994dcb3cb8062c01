// The types of the new-ABI grammar: qualifiers, template parameters and
// arguments, builtin, array, vector, pointer-to-member and fixed-point
// types, and function types with their parameter lists.
#include "cp-demangle.h"
#include "safe-ctype.h"

namespace cp_demangle {

// Qualifiers 'r', 'V' and 'K' wrap what follows; *PRET receives the
// outermost and the result is where the inner part goes.
demangle_component **d_cv_qualifiers(d_info *di, demangle_component **pret, int member_fn) {
  // The head of the chain is kept so that the rewriting loop below can walk from the first
  // qualifier to the still empty slot.
  demangle_component **pstart = pret;
  char peek = d_peek_char(di);
  // Each round hangs a component into the current slot and moves the slot to that component's
  // left. For "VKi" this gives VOLATILE, then CONST below it, and the slot is CONST's left, where
  // the caller puts int.
  while (peek == 'r' || peek == 'V' || peek == 'K') {
    d_advance(di, 1);
    demangle_component_type t;
    if (peek == 'r') {
      t = member_fn ? DEMANGLE_COMPONENT_RESTRICT_THIS : DEMANGLE_COMPONENT_RESTRICT;
      // sizeof counts the terminating zero, so this adds 9 for eight letters, which leaves room
      // for a space.
      di->expansion += sizeof "restrict";
    } else if (peek == 'V') {
      t = member_fn ? DEMANGLE_COMPONENT_VOLATILE_THIS : DEMANGLE_COMPONENT_VOLATILE;
      di->expansion += sizeof "volatile";
    } else {
      t = member_fn ? DEMANGLE_COMPONENT_CONST_THIS : DEMANGLE_COMPONENT_CONST;
      di->expansion += sizeof "const";
    }
    *pret = d_make_comp(di, t, nullptr, nullptr);
    if (*pret == nullptr) return nullptr;
    pret = &(*pret)->u.s_binary.left;
    peek = d_peek_char(di);
  }
  // In "KFvvE" the K was first stored as CONST, because the 'F' had not been seen yet. The walk
  // below changes the stored types in place and leaves the links alone.
  if (!member_fn && peek == 'F') {
    // Qualifiers directly on a function type belong to its 'this'.
    for (; pstart != pret; pstart = &(*pstart)->u.s_binary.left) {
      switch ((*pstart)->type) {
        case DEMANGLE_COMPONENT_RESTRICT:
          (*pstart)->type = DEMANGLE_COMPONENT_RESTRICT_THIS;
          break;
        case DEMANGLE_COMPONENT_VOLATILE:
          (*pstart)->type = DEMANGLE_COMPONENT_VOLATILE_THIS;
          break;
        case DEMANGLE_COMPONENT_CONST:
          (*pstart)->type = DEMANGLE_COMPONENT_CONST_THIS;
          break;
        default:
          break;
      }
    }
  }
  // With no qualifier this is the PRET passed in, so a caller can fill the slot either way. Null
  // means only that a component could not be made.
  return pret;
}

// 'R' or 'O' after a member function's parameters; SUB is what it
// qualifies.
demangle_component *d_ref_qualifier(d_info *di, demangle_component *sub) {
  char peek = d_peek_char(di);
  // Without a ref-qualifier SUB comes back as it is, so callers can pass their result through here
  // unconditionally.
  if (peek != 'R' && peek != 'O') return sub;
  d_advance(di, 1);
  demangle_component_type t =
      peek == 'R' ? DEMANGLE_COMPONENT_REFERENCE_THIS : DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS;
  // One for a space and one for each '&'.
  di->expansion += peek == 'R' ? 2 : 3;
  return d_make_comp(di, t, sub, nullptr);
}

// "T_" is parameter 0 and "T0_" is parameter 1, as d_compact_number reads them. The component
// holds just the index; no argument is looked up here.
demangle_component *d_template_param(d_info *di) {
  if (!d_check_char(di, 'T')) return nullptr;
  long param = d_compact_number(di);
  if (param < 0) return nullptr;
  ++di->did_subs;
  return d_make_demangle_name_number(di, DEMANGLE_COMPONENT_TEMPLATE_PARAM, param);
}

namespace {

// 'A' [dimension] '_' element type.
demangle_component *d_array_type(d_info *di) {
  if (!d_check_char(di, 'A')) return nullptr;
  demangle_component *dim;
  char peek = d_peek_char(di);
  // "A_i" has no bound. A null dimension is allowed because general_rule demands only the right
  // operand of an array type.
  if (peek == '_') {
    dim = nullptr;
  } else if (ISDIGIT(peek)) {
    // A literal bound stays text: for "A10_i" the name is the two characters "10" inside the
    // mangled string. It is not converted, so no size can overflow.
    const char *s = di->n;
    do {
      d_advance(di, 1);
      peek = d_peek_char(di);
    } while (ISDIGIT(peek));
    dim = d_make_name(di, s, static_cast<int>(di->n - s));
    if (dim == nullptr) return nullptr;
  } else {
    dim = d_expression(di);
    if (dim == nullptr) return nullptr;
  }
  if (!d_check_char(di, '_')) return nullptr;
  // A failed element type arrives here as null and d_make_comp refuses it, so it needs no test of
  // its own.
  return d_make_comp(di, DEMANGLE_COMPONENT_ARRAY_TYPE, dim, cplus_demangle_type(di));
}

// d_d_type has already consumed "Dv". "Dv4_f" has a literal count, while a '_' straight away means
// that the count is an expression, closed by a second '_'.
demangle_component *d_vector_type(d_info *di) {
  demangle_component *dim;
  if (d_peek_char(di) == '_') {
    d_advance(di, 1);
    dim = d_expression(di);
  } else {
    dim = d_number_component(di);
  }
  if (dim == nullptr || !d_check_char(di, '_')) return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_VECTOR_TYPE, dim, cplus_demangle_type(di));
}

demangle_component *d_pointer_to_member_type(d_info *di) {
  if (!d_check_char(di, 'M')) return nullptr;
  // The class is read before the member type, in separate statements, because both can add
  // substitution candidates and later references count them in input order.
  demangle_component *cl = cplus_demangle_type(di);
  if (cl == nullptr) return nullptr;
  demangle_component *mem = cplus_demangle_type(di);
  if (mem == nullptr) return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_PTRMEM_TYPE, cl, mem);
}

// "DF": fixed-point types; the bit counts do not show in the text.
demangle_component *d_fixed_type(d_info *di) {
  // This component uses the s_fixed operands rather than left and right, so it comes straight from
  // the pool; d_make_comp would refuse its type.
  demangle_component *ret = d_make_empty(di);
  if (ret == nullptr) return nullptr;
  ret->type = DEMANGLE_COMPONENT_FIXED_TYPE;
  ret->u.s_fixed.accum = ISDIGIT(d_peek_char(di)) ? 1 : 0;
  // The number is read just to move past it; accum keeps the fact that one was there.
  if (ret->u.s_fixed.accum) d_number(di);
  ret->u.s_fixed.length = cplus_demangle_type(di);
  if (ret->u.s_fixed.length == nullptr) return nullptr;
  d_number(di);
  ret->u.s_fixed.sat = d_next_char(di) == 's' ? 1 : 0;
  return ret;
}

// The two-letter codes that start with 'D'; CAN_SUBST says whether the
// result is a substitution candidate.
demangle_component *d_d_type(d_info *di, bool *can_subst) {
  *can_subst = false;
  // The 'D' is skipped here and the next read consumes the second letter, so each case starts
  // right after the code.
  d_advance(di, 1);
  char peek = d_next_char(di);
  switch (peek) {
    case 'T':
    case 't': {
      // If the expression fails, d_make_comp gets a null operand and returns null, and the closing
      // 'E' is then not looked for.
      demangle_component *ret = d_make_comp(di, DEMANGLE_COMPONENT_DECLTYPE, d_expression(di), nullptr);
      if (ret == nullptr || !d_check_char(di, 'E')) return nullptr;
      *can_subst = true;
      return ret;
    }
    case 'p': {
      *can_subst = true;
      return d_make_comp(di, DEMANGLE_COMPONENT_PACK_EXPANSION, cplus_demangle_type(di), nullptr);
    }
    case 'a':
      // The name points at a string literal, which outlives any component.
      return d_make_name(di, "auto", 4);
    case 'f':
      // The indices 26 to 32 follow the row order of cplus_demangle_builtin_types. Moving a row
      // there means changing the index here.
      return d_make_builtin_type(di, &cplus_demangle_builtin_types[26]);
    case 'd':
      return d_make_builtin_type(di, &cplus_demangle_builtin_types[27]);
    case 'e':
      return d_make_builtin_type(di, &cplus_demangle_builtin_types[28]);
    case 'h':
      return d_make_builtin_type(di, &cplus_demangle_builtin_types[29]);
    case 's':
      return d_make_builtin_type(di, &cplus_demangle_builtin_types[30]);
    case 'i':
      return d_make_builtin_type(di, &cplus_demangle_builtin_types[31]);
    case 'n':
      return d_make_builtin_type(di, &cplus_demangle_builtin_types[32]);
    case 'F':
      return d_fixed_type(di);
    case 'v':
      *can_subst = true;
      return d_vector_type(di);
    default:
      return nullptr;
  }
}

// A type that starts with qualifiers: the qualified type is one
// substitution candidate.
demangle_component *d_qualified_type(d_info *di) {
  demangle_component *ret = nullptr;
  // ret receives the outermost qualifier and pret the slot under the innermost one. d_type calls
  // this function only when at least one qualifier is present, so pret then points into the chain
  // and not at ret.
  demangle_component **pret = d_cv_qualifiers(di, &ret, 0);
  if (pret == nullptr) return nullptr;
  // A function type is parsed directly because cplus_demangle_type would add the unqualified
  // function as a candidate of its own. "KFvvE" must add one entry, not two, or the numbers of
  // later substitutions shift.
  if (d_peek_char(di) == 'F')
    *pret = d_function_type(di);
  else
    *pret = cplus_demangle_type(di);
  if (*pret == nullptr) return nullptr;
  // For "KFvvRE" the chain is CONST_THIS, REFERENCE_THIS, function; the swap makes it
  // REFERENCE_THIS, CONST_THIS, function. The slot is overwritten last, since until then it is the
  // only link to the ref-qualifier.
  if ((*pret)->type == DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS ||
      (*pret)->type == DEMANGLE_COMPONENT_REFERENCE_THIS) {
    // The ref-qualifier prints after the cv-qualifiers, so it moves
    // outside them.
    demangle_component *fn = d_left(*pret);
    (*pret)->u.s_binary.left = ret;
    ret = *pret;
    *pret = fn;
  }
  // The finished chain is added after its inner type, so in "K1A" the class A comes first and
  // const A second.
  if (!d_add_substitution(di, ret)) return nullptr;
  return ret;
}

// Handles the one-letter prefixes such as 'P' and 'R'. A null operand type makes d_make_comp
// return null.
demangle_component *d_type_with_operand(d_info *di, demangle_component_type type) {
  d_advance(di, 1);
  return d_make_comp(di, type, cplus_demangle_type(di), nullptr);
}

}  // namespace

// Each case leaves its component in ret, and the common end adds it to the substitution table
// unless can_subst was cleared. Qualified types leave early because d_qualified_type adds its own
// entry; passing through the end would add it twice. Nested types come back through
// cplus_demangle_type, which limits the depth.
demangle_component *d_type(d_info *di) {
  char peek = d_peek_char(di);
  if (peek == 'r' || peek == 'V' || peek == 'K') return d_qualified_type(di);

  bool can_subst = true;
  demangle_component *ret;
  switch (peek) {
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'h':
    case 'i':
    case 'j':
    case 'l':
    case 'm':
    case 'n':
    case 'o':
    case 's':
    case 't':
    case 'v':
    case 'w':
    case 'x':
    case 'y':
    case 'z':
      // The letter is the row number: 'i' minus 'a' is 8, the row of int. Letters whose rows are
      // blank, such as 'k' and 'p', have no case here.
      ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[peek - 'a']);
      if (ret != nullptr) di->expansion += ret->u.s_builtin.type->len;
      // Builtin types take no substitution number; counting them would shift all later references.
      can_subst = false;
      d_advance(di, 1);
      break;
    case 'u': {
      d_advance(di, 1);
      ret = d_make_comp(di, DEMANGLE_COMPONENT_VENDOR_TYPE, d_source_name(di), nullptr);
      break;
    }
    case 'F':
      ret = d_function_type(di);
      break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case 'N':
    case 'Z':
      ret = d_name(di);
      break;
    case 'A':
      ret = d_array_type(di);
      break;
    case 'M':
      ret = d_pointer_to_member_type(di);
      break;
    case 'T':
      ret = d_template_param(di);
      if (ret != nullptr && d_peek_char(di) == 'I') {
        // In "T_IiE" the bare T_ is one candidate and T_<int> a second. T_ must be added before
        // the arguments are read, because these can add candidates themselves.
        if (!d_add_substitution(di, ret)) return nullptr;
        demangle_component *args = d_template_args(di);
        ret = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, ret, args);
      }
      break;
    case 'S': {
      char peek_next = d_peek_next_char(di);
      // A digit, '_' or capital marks a numbered reference such as "S_" or "S0_". Lower-case
      // letters, as in "St" or "Ss", belong to the standard abbreviations, which d_name reads.
      if (ISDIGIT(peek_next) || peek_next == '_' || ISUPPER(peek_next)) {
        ret = d_substitution(di, 0);
        // A substitution is a candidate only when arguments follow it.
        if (ret != nullptr && d_peek_char(di) == 'I') {
          demangle_component *args = d_template_args(di);
          ret = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, ret, args);
        } else {
          can_subst = false;
        }
      } else {
        ret = d_name(di);
        // An abbreviation standing alone is no candidate, but a longer name that begins with one
        // is.
        if (ret != nullptr && ret->type == DEMANGLE_COMPONENT_SUB_STD) can_subst = false;
      }
      break;
    }
    case 'O':
      ret = d_type_with_operand(di, DEMANGLE_COMPONENT_RVALUE_REFERENCE);
      break;
    case 'P':
      ret = d_type_with_operand(di, DEMANGLE_COMPONENT_POINTER);
      break;
    case 'R':
      ret = d_type_with_operand(di, DEMANGLE_COMPONENT_REFERENCE);
      break;
    case 'C':
      ret = d_type_with_operand(di, DEMANGLE_COMPONENT_COMPLEX);
      break;
    case 'G':
      ret = d_type_with_operand(di, DEMANGLE_COMPONENT_IMAGINARY);
      break;
    case 'U': {
      d_advance(di, 1);
      // The qualifier's name comes first in the input, so it is read in its own statement although
      // it becomes the right operand.
      demangle_component *name = d_source_name(di);
      if (name == nullptr) return nullptr;
      ret = d_make_comp(di, DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL, cplus_demangle_type(di), name);
      break;
    }
    case 'D':
      ret = d_d_type(di, &can_subst);
      break;
    default:
      return nullptr;
  }
  if (ret == nullptr) return nullptr;
  // Adding happens after the parts were parsed, so inner types get the lower numbers: "P1A" adds
  // A, then the pointer to A.
  if (can_subst && !d_add_substitution(di, ret)) return nullptr;
  return ret;
}

// A function type spells out its return type, hence the 1 passed on: "FviE" returns void and takes
// int. The ref-qualifier is read after the parameters and before the closing 'E'.
demangle_component *d_function_type(d_info *di) {
  if (!d_check_char(di, 'F')) return nullptr;
  if (d_peek_char(di) == 'Y') d_advance(di, 1);  // extern "C" makes no difference to the text
  demangle_component *ret = d_bare_function_type(di, 1);
  if (ret == nullptr) return nullptr;
  ret = d_ref_qualifier(di, ret);
  if (ret == nullptr || !d_check_char(di, 'E')) return nullptr;
  return ret;
}

// Parameter types up to 'E', '.', the end of the input or a ref-qualifier
// of the function itself.
demangle_component *d_parmlist(d_info *di) {
  demangle_component *tl = nullptr;
  // ptl is the empty link at the end of the list, so appending keeps the input order without a
  // walk.
  demangle_component **ptl = &tl;
  for (;;) {
    char peek = d_peek_char(di);
    if (peek == '\0' || peek == 'E' || peek == '.') break;
    // No type starts with 'E', so "RE" cannot be a reference parameter, whereas "RKi" is one and
    // goes on to the type parser.
    if ((peek == 'R' || peek == 'O') && d_peek_next_char(di) == 'E') break;
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr) return nullptr;
    *ptl = d_make_comp(di, DEMANGLE_COMPONENT_ARGLIST, type, nullptr);
    if (*ptl == nullptr) return nullptr;
    ptl = &(*ptl)->u.s_binary.right;
  }
  // A function without parameters still has the single type void.
  if (tl == nullptr) return nullptr;
  // A single "v" means no parameters. The node stays with an empty left, because a null list would
  // be taken as failure, and the 4 characters that d_type counted for "void" are taken back.
  if (d_right(tl) == nullptr && d_left(tl)->type == DEMANGLE_COMPONENT_BUILTIN_TYPE &&
      d_left(tl)->u.s_builtin.type->print == D_PRINT_VOID) {
    di->expansion -= d_left(tl)->u.s_builtin.type->len;
    tl->u.s_binary.left = nullptr;
  }
  return tl;
}

// A 'J' prefix overrides the caller and says that a return type follows. Without one return_type
// stays null, which d_make_comp accepts for a function type.
demangle_component *d_bare_function_type(d_info *di, int has_return_type) {
  if (d_peek_char(di) == 'J') {
    d_advance(di, 1);
    has_return_type = 1;
  }
  demangle_component *return_type = nullptr;
  if (has_return_type) {
    return_type = cplus_demangle_type(di);
    if (return_type == nullptr) return nullptr;
  }
  demangle_component *tl = d_parmlist(di);
  if (tl == nullptr) return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_FUNCTION_TYPE, return_type, tl);
}

namespace {

demangle_component *d_template_arg(d_info *di) {
  switch (d_peek_char(di)) {
    case 'X': {
      d_advance(di, 1);
      demangle_component *ret = d_expression(di);
      if (!d_check_char(di, 'E')) return nullptr;
      return ret;
    }
    case 'L':
      return d_expr_primary(di);
    case 'I':
    case 'J':
      // A pack becomes a nested argument list that fills one argument position of the outer list.
      return d_template_args(di);  // an argument pack
    default:
      return cplus_demangle_type(di);
  }
}

}  // namespace

demangle_component *d_template_args(d_info *di) {
  // Packs can nest through d_template_arg without passing cplus_demangle_type, so this recursion
  // needs a depth guard of its own.
  depth_guard guard(di);
  if (guard.too_deep()) return nullptr;
  // The arguments' names must not become the class name a constructor
  // after them takes.
  demangle_component *hold_last_name = di->last_name;
  char peek = d_peek_char(di);
  if (peek != 'I' && peek != 'J') return nullptr;
  d_advance(di, 1);
  if (d_peek_char(di) == 'E') {
    d_advance(di, 1);
    // "IE" gives a node with both links empty, so that an empty list differs from the null of a
    // failure.
    return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE_ARGLIST, nullptr, nullptr);
  }
  demangle_component *al = nullptr;
  demangle_component **pal = &al;
  // Only 'E' ends the loop successfully. At the end of the input d_template_arg finds no type and
  // returns null, so a cut-off list cannot loop on.
  for (;;) {
    demangle_component *a = d_template_arg(di);
    if (a == nullptr) return nullptr;
    *pal = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE_ARGLIST, a, nullptr);
    if (*pal == nullptr) return nullptr;
    pal = &(*pal)->u.s_binary.right;
    if (d_peek_char(di) == 'E') {
      d_advance(di, 1);
      break;
    }
  }
  // In "N1AI1BEC1Ev" reading B would otherwise leave B as the last name, and the constructor after
  // the arguments would be called B instead of A.
  di->last_name = hold_last_name;
  return al;
}

}  // namespace cp_demangle
