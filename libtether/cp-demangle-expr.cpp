// The expressions of the new-ABI grammar: operator expressions of one, two
// and three operands, casts, function parameters, dependent names,
// initializer lists and literals.
#include <cstring>

#include "cp-demangle.h"
#include "safe-ctype.h"

namespace cp_demangle {

namespace {

// Expressions up to TERMINATOR as a chain of ARGLIST.
demangle_component *d_exprlist(d_info *di, char terminator) {
  // An immediate terminator yields one ARGLIST node without an element, so an empty list stays
  // distinct from null, which means failure. d_trinary_expression and the printer rely on that:
  // "nw_iE" has an empty placement list and prints as "new int".
  if (d_peek_char(di) == terminator) {
    d_advance(di, 1);
    return d_make_comp(di, DEMANGLE_COMPONENT_ARGLIST, nullptr, nullptr);
  }
  demangle_component *list = nullptr;
  // p names the slot the next node goes into, at first the list head and then the right operand of
  // the last node, so elements are linked in input order without recursion.
  demangle_component **p = &list;
  for (;;) {
    demangle_component *arg = d_expression(di);
    if (arg == nullptr) return nullptr;
    *p = d_make_comp(di, DEMANGLE_COMPONENT_ARGLIST, arg, nullptr);
    if (*p == nullptr) return nullptr;
    p = &(*p)->u.s_binary.right;
    if (d_peek_char(di) == terminator) {
      d_advance(di, 1);
      break;
    }
  }
  return list;
}

// An unqualified name, with template arguments when 'I' follows.
demangle_component *d_name_with_args(d_info *di) {
  demangle_component *name = d_unqualified_name(di);
  if (name == nullptr || d_peek_char(di) != 'I') return name;
  demangle_component *args = d_template_args(di);
  return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, name, args);
}

demangle_component *d_unary_expression(d_info *di, demangle_component *op, const char *code) {
  bool suffix = false;
  // "pp_" and "mm_" are the prefix forms; without '_' the operator follows
  // its operand.
  if (code != nullptr && (code[0] == 'p' || code[0] == 'm') && code[1] == code[0])
    suffix = !d_check_char(di, '_');
  demangle_component *operand;
  // A cast may carry a whole argument list, marked by '_' and closed by 'E'; without the mark
  // exactly one expression follows.
  if (op->type == DEMANGLE_COMPONENT_CAST && d_check_char(di, '_'))
    operand = d_exprlist(di, 'E');
  else
    operand = d_expression(di);
  // The postfix form has no component kind of its own: the operand is wrapped in BINARY_ARGS, the
  // same node on both sides, and d_print_unary takes that wrapper as the sign to print the operand
  // first.
  if (suffix) operand = d_make_comp(di, DEMANGLE_COMPONENT_BINARY_ARGS, operand, operand);
  return d_make_comp(di, DEMANGLE_COMPONENT_UNARY, op, operand);
}

demangle_component *d_binary_expression(d_info *di, demangle_component *op, const char *code) {
  // The first operand of a named cast is its target type; it lands in the left slot, which
  // d_print_binary shows between '<' and '>'.
  demangle_component *left = is_new_cast(op) ? cplus_demangle_type(di) : d_expression(di);
  if (left == nullptr) return nullptr;
  demangle_component *right;
  // The code decides how the right operand is read: a call takes an argument list up to 'E',
  // member access takes a name that may have template arguments, and the rest take one expression.
  if (std::strcmp(code, "cl") == 0)
    right = d_exprlist(di, 'E');
  else if (std::strcmp(code, "dt") == 0 || std::strcmp(code, "pt") == 0)
    right = d_name_with_args(di);
  else
    right = d_expression(di);
  demangle_component *args = d_make_comp(di, DEMANGLE_COMPONENT_BINARY_ARGS, left, right);
  return d_make_comp(di, DEMANGLE_COMPONENT_BINARY, op, args);
}

demangle_component *d_trinary_expression(d_info *di, demangle_component *op, const char *code) {
  demangle_component *first, *second, *third;
  if (std::strcmp(code, "qu") == 0) {
    first = d_expression(di);
    second = first != nullptr ? d_expression(di) : nullptr;
    third = second != nullptr ? d_expression(di) : nullptr;
    if (third == nullptr) return nullptr;
  } else if (code[0] == 'n' && (code[1] == 'w' || code[1] == 'a')) {
    // new: placement list '_' type and the initializer.
    first = d_exprlist(di, '_');
    if (first == nullptr) return nullptr;
    second = cplus_demangle_type(di);
    if (second == nullptr) return nullptr;
    if (d_peek_char(di) == 'E') {
      d_advance(di, 1);
      // In a new-expression a null third operand means no initializer, while "pi" followed at once
      // by 'E' gives an empty list; the printer shows "new int" for one and "new int()" for the
      // other.
      third = nullptr;
    } else if (d_peek_char(di) == 'p' && d_peek_next_char(di) == 'i') {
      d_advance(di, 2);
      third = d_exprlist(di, 'E');
      if (third == nullptr) return nullptr;
    } else if (d_peek_char(di) == 'i' && d_peek_next_char(di) == 'l') {
      // "il" stays unread here because d_expression_1 dispatches on it and reads the list through
      // its own 'E'.
      third = d_expression(di);
      if (third == nullptr) return nullptr;
    } else {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  // A component has two operand slots, so three operands become ARG1(first, ARG2(second, third));
  // d_print_trinary checks for this shape.
  demangle_component *arg2 = d_make_comp(di, DEMANGLE_COMPONENT_TRINARY_ARG2, second, third);
  demangle_component *arg1 = d_make_comp(di, DEMANGLE_COMPONENT_TRINARY_ARG1, first, arg2);
  return d_make_comp(di, DEMANGLE_COMPONENT_TRINARY, op, arg1);
}

demangle_component *d_operator_expression(d_info *di) {
  demangle_component *op = d_operator_name(di);
  if (op == nullptr) return nullptr;
  const char *code = nullptr;
  int args;
  switch (op->type) {
    case DEMANGLE_COMPONENT_OPERATOR:
      code = op->u.s_operator.op->code;
      // The two-letter code in the input is replaced by the operator's text, so the output
      // estimate changes by the difference: a text of one character gives -1.
      di->expansion += op->u.s_operator.op->len - 2;
      // "st" has a type as its operand, which d_unary_expression would try to read as an
      // expression.
      if (std::strcmp(code, "st") == 0)
        return d_make_comp(di, DEMANGLE_COMPONENT_UNARY, op, cplus_demangle_type(di));
      args = op->u.s_operator.op->args;
      break;
    case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
      args = op->u.s_extended_operator.args;
      break;
    case DEMANGLE_COMPONENT_CAST:
      args = 1;
      break;
    default:
      return nullptr;
  }
  switch (args) {
    case 0:
      return d_make_comp(di, DEMANGLE_COMPONENT_NULLARY, op, nullptr);
    case 1:
      return d_unary_expression(di, op, code);
    case 2:
      if (code == nullptr) return nullptr;  // an extended operator of two operands
      return d_binary_expression(di, op, code);
    case 3:
      if (code == nullptr) return nullptr;
      return d_trinary_expression(di, op, code);
    default:
      return nullptr;
  }
}

// Nothing is consumed before a form is recognised, so whatever reaches d_operator_expression still
// has its two-letter code unread.
demangle_component *d_expression_1(d_info *di) {
  char peek = d_peek_char(di);
  char peek2 = d_peek_next_char(di);
  if (peek == 'L') return d_expr_primary(di);
  if (peek == 'T') return d_template_param(di);
  if (peek == 's' && peek2 == 'r') {
    d_advance(di, 2);
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr) return nullptr;
    demangle_component *name = d_name_with_args(di);
    return d_make_comp(di, DEMANGLE_COMPONENT_QUAL_NAME, type, name);
  }
  if (peek == 's' && peek2 == 'p') {
    d_advance(di, 2);
    return d_make_comp(di, DEMANGLE_COMPONENT_PACK_EXPANSION, d_expression(di), nullptr);
  }
  if (peek == 'f' && peek2 == 'p') {
    // A function parameter, as in a late-specified return type.
    d_advance(di, 2);
    long index;
    if (d_peek_char(di) == 'T') {
      d_advance(di, 1);
      index = 0;  // 'this'
    } else {
      index = d_compact_number(di);
      if (index < 0) return nullptr;
      // Parameter numbers shift up by one to leave 0 for 'this': a compact number of 0 prints as
      // "{parm#1}".
      ++index;
    }
    return d_make_demangle_name_number(di, DEMANGLE_COMPONENT_FUNCTION_PARAM, index);
  }
  if (ISDIGIT(peek) || (peek == 'o' && peek2 == 'n')) {
    // A dependent name, as in decltype (f (t)); "on" marks an
    // operator-function-id.
    if (peek == 'o') d_advance(di, 2);
    return d_name_with_args(di);
  }
  if ((peek == 'i' || peek == 't') && peek2 == 'l') {
    // A braced initializer list, untyped or typed.
    d_advance(di, 2);
    demangle_component *type = nullptr;
    if (peek == 't') {
      type = cplus_demangle_type(di);
      if (type == nullptr) return nullptr;
    }
    return d_make_comp(di, DEMANGLE_COMPONENT_INITIALIZER_LIST, type, d_exprlist(di, 'E'));
  }
  return d_operator_expression(di);
}

}  // namespace

demangle_component *d_expression(d_info *di) {
  // The operand readers above recurse through this function, so the guard sees one level for a
  // nested expression, and too deep a nesting ends in null instead of exhausting the stack.
  depth_guard guard(di);
  if (guard.too_deep()) return nullptr;
  return d_expression_1(di);
}

// 'L' then a mangled name, or a type and its value, then 'E'.
demangle_component *d_expr_primary(d_info *di) {
  if (!d_check_char(di, 'L')) return nullptr;
  demangle_component *ret;
  char peek = d_peek_char(di);
  if (peek == '_' || peek == 'Z') {
    ret = cplus_demangle_mangled_name(di, 0);
  } else {
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr) return nullptr;
    // A type the printer shows as a suffix does not appear in the text.
    if (type->type == DEMANGLE_COMPONENT_BUILTIN_TYPE && type->u.s_builtin.type->print != D_PRINT_DEFAULT)
      di->expansion -= type->u.s_builtin.type->len;
    demangle_component_type t = DEMANGLE_COMPONENT_LITERAL;
    if (d_peek_char(di) == 'n') {
      t = DEMANGLE_COMPONENT_LITERAL_NEG;
      d_advance(di, 1);
    }
    // The value is taken as raw text up to 'E', whatever its characters: "Li5E" gives the value
    // "5", and "Lin5E" the same under LITERAL_NEG. Input that ends first is a failure.
    const char *s = di->n;
    while (d_peek_char(di) != 'E') {
      if (d_peek_char(di) == '\0') return nullptr;
      d_advance(di, 1);
    }
    ret = d_make_comp(di, t, type, d_make_name(di, s, static_cast<int>(di->n - s)));
  }
  if (ret == nullptr || !d_check_char(di, 'E')) return nullptr;
  return ret;
}

}  // namespace cp_demangle
