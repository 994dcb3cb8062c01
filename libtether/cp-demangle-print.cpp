// Printer of parsed new-ABI names.  C++ declarator syntax puts pointers,
// references, qualifiers, arrays and function types around the declared
// name, so pending modifiers are kept on a stack of records that live in the
// printing routines' own frames while the inner type is printed; text goes
// out through a small fixed buffer handed to a callback in pieces.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp-demangle.h"
#include "safe-ctype.h"

namespace {

// Substitutions let a short name stand for a text that doubles with every
// few characters of input; past this length a name is refused rather than
// printed, so that a crafted object cannot stall its reader.
constexpr std::size_t max_printed_length = 1u << 20;
// Bound on the components visited (printed or searched for packs) in one
// call: a shared subtree can be reached exponentially often even when it
// prints nothing.
constexpr unsigned long max_print_steps = 1ul << 24;
// Bound on nested printing, to keep inside the call stack.
constexpr int max_print_depth = 2048;

// A stack of the templates whose arguments template parameters may refer to, innermost first.
// Records live in the frames of the functions that push them, so each push is undone before that
// function returns.
struct d_print_template {
  d_print_template *next;
  const demangle_component *template_decl;
};

// One declarator part waiting for its place around the type being printed. The routine that pushes
// a record owns it; inner routines find it through dpi->modifiers and set printed when they show
// it, which tells the owner not to print it again.
struct d_print_mod {
  d_print_mod *next;
  const demangle_component *mod;
  int printed;
  // The template scope at the time of the push. d_print_mod_list switches to it, since by then
  // other scopes may have been entered.
  d_print_template *templates;
};

// State of one print call. A failure is sticky: nothing clears demangle_failure before the next
// d_print_init, and once it is set the output routines append nothing and d_print_comp returns at
// once.
struct d_print_info {
  char buf[256];
  std::size_t len;
  // Kept apart from buf, so it is still known after a flush has emptied the buffer; the spacing
  // around brackets and parentheses depends on it.
  char last_char;
  demangle_callbackref callback;
  void *opaque;
  d_print_template *templates;
  d_print_mod *modifiers;
  int demangle_failure;
  // The element of an argument pack that a template parameter stands for at present.
  int pack_index;
  // Lets d_print_arglist tell that something was printed even when len happens to have its old
  // value again.
  unsigned long flush_count;
  std::size_t total_len;  // characters printed so far, for the length bound
  // Shared by printing and by the search for packs, so the bound covers their sum.
  unsigned long steps;
  int depth;
};

using cp_demangle::d_left;
using cp_demangle::d_right;

bool is_this_qualifier_type(demangle_component_type t) {
  return t == DEMANGLE_COMPONENT_RESTRICT_THIS || t == DEMANGLE_COMPONENT_VOLATILE_THIS ||
         t == DEMANGLE_COMPONENT_CONST_THIS || t == DEMANGLE_COMPONENT_REFERENCE_THIS ||
         t == DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS;
}

// These qualify a type, unlike the kinds above, which belong to 'this'. d_print_array passes these
// on to the elements.
bool is_cv_type(demangle_component_type t) {
  return t == DEMANGLE_COMPONENT_RESTRICT || t == DEMANGLE_COMPONENT_VOLATILE ||
         t == DEMANGLE_COMPONENT_CONST;
}

// ---------------------------------------------------------------------------
// Output primitives.

void d_print_init(d_print_info *dpi, demangle_callbackref callback, void *opaque) {
  dpi->len = 0;
  dpi->last_char = '\0';
  dpi->callback = callback;
  dpi->opaque = opaque;
  dpi->templates = nullptr;
  dpi->modifiers = nullptr;
  dpi->demangle_failure = 0;
  dpi->pack_index = 0;
  dpi->flush_count = 0;
  dpi->total_len = 0;
  dpi->steps = 0;
  dpi->depth = 0;
}

void d_print_error(d_print_info *dpi) {
  dpi->demangle_failure = 1;
}

bool d_print_saw_error(const d_print_info *dpi) {
  return dpi->demangle_failure != 0;
}

void d_print_flush(d_print_info *dpi) {
  // d_append_char keeps len at 255 at most in a buffer of 256, which leaves room for this zero.
  dpi->buf[dpi->len] = '\0';
  dpi->callback(dpi->buf, dpi->len, dpi->opaque);
  dpi->len = 0;
  ++dpi->flush_count;
}

void d_append_char(d_print_info *dpi, char c) {
  // After a failure nothing more is appended, so callers need not test for it after each piece of
  // text.
  if (d_print_saw_error(dpi)) return;
  // The count runs on across flushes. Once 1048576 characters stand, one more is refused and turns
  // the whole print into a failure.
  if (dpi->total_len >= max_printed_length) {
    d_print_error(dpi);
    return;
  }
  // Flushing before the store, not after it, keeps the latest text in the buffer, where
  // d_print_arglist can still take a separator back.
  if (dpi->len == sizeof dpi->buf - 1) d_print_flush(dpi);
  dpi->buf[dpi->len++] = c;
  dpi->last_char = c;
  ++dpi->total_len;
}

void d_append_buffer(d_print_info *dpi, const char *s, std::size_t l) {
  // Going through d_append_char applies the length bound to each character, and text that hits it
  // is cut off there.
  for (std::size_t i = 0; i < l && !d_print_saw_error(dpi); ++i) d_append_char(dpi, s[i]);
}

void d_append_string(d_print_info *dpi, const char *s) {
  d_append_buffer(dpi, s, std::strlen(s));
}

void d_append_num(d_print_info *dpi, long l) {
  // A 64-bit long takes at most 20 characters with its sign, so 32 bytes are enough.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", l);
  d_append_string(dpi, buf);
}

char d_last_char(const d_print_info *dpi) {
  return dpi->last_char;
}

// ---------------------------------------------------------------------------
// Template arguments.

// Argument I of the list ARGS, or null.
const demangle_component *d_index_template_argument(const demangle_component *args, long i) {
  const demangle_component *a;
  for (a = args; a != nullptr; a = d_right(a)) {
    if (a->type != DEMANGLE_COMPONENT_TEMPLATE_ARGLIST) return nullptr;
    // i counts down to the wanted node. A negative index also stops here, and the test after the
    // loop turns it into null, as it does an index past the end of the list.
    if (i <= 0) break;
    --i;
  }
  if (i != 0 || a == nullptr) return nullptr;
  return d_left(a);
}

// The argument the template parameter DC stands for in the innermost
// template in scope.
const demangle_component *d_lookup_template_argument(d_print_info *dpi, const demangle_component *dc) {
  // A parameter outside a template has nothing to stand for and fails the print.
  if (dpi->templates == nullptr) {
    d_print_error(dpi);
    return nullptr;
  }
  // A TEMPLATE node has its argument list on the right; parameter number 0 is the first argument.
  return d_index_template_argument(d_right(dpi->templates->template_decl), dc->u.s_number.number);
}

// As the lookup, but a pack gives its element for the current pack index.
const demangle_component *d_template_argument_for(d_print_info *dpi, const demangle_component *dc) {
  const demangle_component *a = d_lookup_template_argument(dpi, dc);
  // An argument that is itself a TEMPLATE_ARGLIST is a pack. With <int, char> as the pack and a
  // pack_index of 1 the parameter stands for char. An index past the end gives null, which the
  // callers treat as a failure.
  if (a != nullptr && a->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST)
    a = d_index_template_argument(a, dpi->pack_index);
  return a;
}

// The first template parameter in DC whose argument is a pack.
const demangle_component *d_find_pack(d_print_info *dpi, const demangle_component *dc) {
  if (dc == nullptr || d_print_saw_error(dpi)) return nullptr;
  if (++dpi->steps > max_print_steps || dpi->depth >= max_print_depth) {
    d_print_error(dpi);
    return nullptr;
  }
  switch (dc->type) {
    case DEMANGLE_COMPONENT_TEMPLATE_PARAM: {
      // Outside a template there is no pack to find; unlike the lookup for printing, this is no
      // error.
      if (dpi->templates == nullptr) return nullptr;
      const demangle_component *a =
          d_index_template_argument(d_right(dpi->templates->template_decl), dc->u.s_number.number);
      if (a != nullptr && a->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST) return a;
      return nullptr;
    }
    // Leaves, and the kinds whose payload holds no operands.
    case DEMANGLE_COMPONENT_PACK_EXPANSION:
    case DEMANGLE_COMPONENT_LAMBDA:
    case DEMANGLE_COMPONENT_NAME:
    case DEMANGLE_COMPONENT_TAGGED_NAME:
    case DEMANGLE_COMPONENT_OPERATOR:
    case DEMANGLE_COMPONENT_BUILTIN_TYPE:
    case DEMANGLE_COMPONENT_SUB_STD:
    case DEMANGLE_COMPONENT_CHARACTER:
    case DEMANGLE_COMPONENT_FUNCTION_PARAM:
    case DEMANGLE_COMPONENT_UNNAMED_TYPE:
    case DEMANGLE_COMPONENT_NUMBER:
    case DEMANGLE_COMPONENT_FIXED_TYPE:
      // An expansion inside the pattern repeats over its own pack when it prints, so that pack
      // must not count for the outer one.
      return nullptr;
    // These kinds keep their name or sub-component in fields of their own, so the search goes
    // there and not through d_left and d_right.
    case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
      return d_find_pack(dpi, dc->u.s_extended_operator.name);
    case DEMANGLE_COMPONENT_CTOR:
      return d_find_pack(dpi, dc->u.s_ctor.name);
    case DEMANGLE_COMPONENT_DTOR:
      return d_find_pack(dpi, dc->u.s_dtor.name);
    case DEMANGLE_COMPONENT_DEFAULT_ARG:
      return d_find_pack(dpi, dc->u.s_unary_num.sub);
    default: {
      ++dpi->depth;
      // The left side is searched first and the first pack found wins; its length then sets the
      // number of repetitions in d_print_pack_expansion.
      const demangle_component *a = d_find_pack(dpi, d_left(dc));
      if (a == nullptr) a = d_find_pack(dpi, d_right(dc));
      --dpi->depth;
      return a;
    }
  }
}

// The number of elements of a pack.
int d_pack_length(const demangle_component *dc) {
  int count = 0;
  // An empty pack is one node without an element, so the test of the left operand makes its length
  // 0.
  while (dc != nullptr && dc->type == DEMANGLE_COMPONENT_TEMPLATE_ARGLIST && d_left(dc) != nullptr) {
    ++count;
    dc = d_right(dc);
  }
  return count;
}

// ---------------------------------------------------------------------------
// Components.

void d_print_comp(d_print_info *dpi, int options, const demangle_component *dc);
void d_print_one_mod(d_print_info *dpi, int options, const demangle_component *mod);
void d_print_mod_list(d_print_info *dpi, int options, d_print_mod *mods, int suffix);
void d_print_function_type(d_print_info *dpi, int options, const demangle_component *dc, d_print_mod *mods);
void d_print_array_type(d_print_info *dpi, int options, const demangle_component *dc, d_print_mod *mods);

// Names, operands and the like print bare; anything else in parentheses.
void d_print_subexpr(d_print_info *dpi, int options, const demangle_component *dc) {
  // Parentheses around the other kinds keep the grouping without a table of precedences: the sum
  // of a name x and the literal 1 prints as "x+(1)".
  bool simple =
      dc != nullptr &&
      (dc->type == DEMANGLE_COMPONENT_NAME || dc->type == DEMANGLE_COMPONENT_QUAL_NAME ||
       dc->type == DEMANGLE_COMPONENT_INITIALIZER_LIST || dc->type == DEMANGLE_COMPONENT_FUNCTION_PARAM);
  if (!simple) d_append_char(dpi, '(');
  d_print_comp(dpi, options, dc);
  if (!simple) d_append_char(dpi, ')');
}

void d_print_expr_op(d_print_info *dpi, int options, const demangle_component *dc) {
  // d_print_comp would show the operator as a function name, "operator+"; inside an expression
  // just "+" is wanted.
  if (dc != nullptr && dc->type == DEMANGLE_COMPONENT_OPERATOR)
    d_append_buffer(dpi, dc->u.s_operator.op->name, dc->u.s_operator.op->len);
  else
    d_print_comp(dpi, options, dc);
}

// The code of an operator component; empty for anything else.
const char *d_op_code(const demangle_component *op) {
  if (op == nullptr || op->type != DEMANGLE_COMPONENT_OPERATOR) return "";
  return op->u.s_operator.op->code;
}

using cp_demangle::is_new_cast;

// Java spells characters outside the identifier set as "__U" hex digits
// '_'; those below 256 print as the character itself.
void d_print_java_identifier(d_print_info *dpi, const char *name, int len) {
  const char *end = name + len;
  for (const char *p = name; p < end; ++p) {
    if (end - p > 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U') {
      unsigned long c = 0;
      const char *q;
      for (q = p + 3; q < end; ++q) {
        int dig;
        if (ISDIGIT(*q))
          dig = *q - '0';
        else if (*q >= 'A' && *q <= 'F')
          dig = *q - 'A' + 10;
        else if (*q >= 'a' && *q <= 'f')
          dig = *q - 'a' + 10;
        else
          break;
        // c stops growing at 0x10000, so a long run of digits cannot overflow it. The digits are
        // still passed over, and such a value fails the test for less than 256.
        if (c < 0x10000) c = c * 16 + static_cast<unsigned long>(dig);
      }
      // At least one digit and the closing '_' are needed: "__U2b_" has the value 43 and prints
      // '+'. p moves to that '_', which the loop then steps over. A sequence that does not qualify
      // prints character by character.
      if (q > p + 3 && q < end && *q == '_' && c < 256) {
        d_append_char(dpi, static_cast<char>(c));
        p = q;
        continue;
      }
    }
    d_append_char(dpi, *p);
  }
}

void d_print_name(d_print_info *dpi, int options, const demangle_component *dc) {
  if ((options & DMGL_JAVA) == 0)
    d_append_buffer(dpi, dc->u.s_name.s, static_cast<std::size_t>(dc->u.s_name.len));
  else
    d_print_java_identifier(dpi, dc->u.s_name.s, dc->u.s_name.len);
}

void d_print_scope_separator(d_print_info *dpi, int options) {
  if ((options & DMGL_JAVA) == 0)
    d_append_string(dpi, "::");
  else
    d_append_char(dpi, '.');
}

// A default-argument scope prints its number before the name inside it.
const demangle_component *d_print_default_arg_prefix(d_print_info *dpi, const demangle_component *dc) {
  if (dc == nullptr || dc->type != DEMANGLE_COMPONENT_DEFAULT_ARG) return dc;
  d_append_string(dpi, "{default arg#");
  // Numbers are stored from 0 and shown from 1.
  d_append_num(dpi, dc->u.s_unary_num.num + 1L);
  d_append_string(dpi, "}::");
  return dc->u.s_unary_num.sub;
}

void d_print_qual_name(d_print_info *dpi, int options, const demangle_component *dc) {
  d_print_comp(dpi, options, d_left(dc));
  d_print_scope_separator(dpi, options);
  // A DEFAULT_ARG node cannot print by itself, as d_print_comp_inner refuses it, so its prefix is
  // printed and its inner name taken out here.
  d_print_comp(dpi, options, d_print_default_arg_prefix(dpi, d_right(dc)));
}

void d_push_mod(d_print_info *dpi, d_print_mod *dpm, const demangle_component *mod) {
  // The record belongs to the caller, which has to set dpi->modifiers back before its frame ends.
  dpm->next = dpi->modifiers;
  dpi->modifiers = dpm;
  dpm->mod = mod;
  dpm->printed = 0;
  dpm->templates = dpi->templates;
}

// A name with its type: the name goes down as a modifier so that the type
// prints it in its place, together with the qualifiers of 'this'.
void d_print_typed_name(d_print_info *dpi, int options, const demangle_component *dc) {
  constexpr unsigned max_mods = 4;
  d_print_mod adpm[max_mods];
  d_print_template dpt;
  d_print_mod *hold_modifiers = dpi->modifiers;
  // A name starts with no pending modifiers: those of an enclosing type must not appear inside it.
  dpi->modifiers = nullptr;

  unsigned i = 0;
  const demangle_component *typed_name = d_left(dc);
  while (typed_name != nullptr) {
    // There is room for the name and three qualifiers; a longer chain is a failure.
    if (i >= max_mods) {
      d_print_error(dpi);
      dpi->modifiers = hold_modifiers;
      return;
    }
    // Qualifiers are pushed from the outside in and the name last, so the name is on top. For a
    // const member A::f the function type finds A::f above const and prints "A::f", then the
    // parameters, then " const".
    d_push_mod(dpi, &adpm[i], typed_name);
    ++i;
    if (!is_this_qualifier_type(typed_name->type)) break;
    typed_name = d_left(typed_name);
  }
  if (typed_name == nullptr) {
    d_print_error(dpi);
    dpi->modifiers = hold_modifiers;
    return;
  }

  // A template's arguments are in scope for the function type as well.
  if (typed_name->type == DEMANGLE_COMPONENT_TEMPLATE) {
    // The records pushed above keep the scope from before this push, so the arguments in the name
    // itself are not looked up in their own list.
    dpt.next = dpi->templates;
    dpi->templates = &dpt;
    dpt.template_decl = typed_name;
  }

  // A class local to a function carries its qualifiers on its right
  // operand; they apply here.
  if (typed_name->type == DEMANGLE_COMPONENT_LOCAL_NAME) {
    const demangle_component *local_name = d_right(typed_name);
    if (local_name != nullptr && local_name->type == DEMANGLE_COMPONENT_DEFAULT_ARG)
      local_name = local_name->u.s_unary_num.sub;
    while (local_name != nullptr && is_this_qualifier_type(local_name->type)) {
      if (i >= max_mods) {
        d_print_error(dpi);
        break;
      }
      // The name moves one record up and the qualifier takes its old place, so the name stays on
      // top and prints first. d_print_local_name_mod later skips these qualifiers, which would
      // otherwise show twice.
      adpm[i] = adpm[i - 1];
      adpm[i].next = &adpm[i - 1];
      dpi->modifiers = &adpm[i];
      adpm[i - 1].mod = local_name;
      adpm[i - 1].printed = 0;
      adpm[i - 1].templates = dpi->templates;
      ++i;
      local_name = d_left(local_name);
    }
  }

  // A function type takes the records off the stack's top by printing them in place and marking
  // them printed.
  d_print_comp(dpi, options, d_right(dc));

  if (typed_name->type == DEMANGLE_COMPONENT_TEMPLATE) dpi->templates = dpt.next;

  // Whatever the type did not print follows it.
  while (i > 0) {
    // Going from the top down shows the name before its qualifiers.
    --i;
    if (!adpm[i].printed) {
      d_append_char(dpi, ' ');
      d_print_one_mod(dpi, options, adpm[i].mod);
    }
  }
  dpi->modifiers = hold_modifiers;
}

// '<' ARGS '>' with a blank wherever two angle brackets would meet.
void d_print_template_args(d_print_info *dpi, int options, const demangle_component *args) {
  // The first test matters for operator<, which prints as "operator< <int>"; the second gives
  // "A<B<int> >".
  if (d_last_char(dpi) == '<') d_append_char(dpi, ' ');
  d_append_char(dpi, '<');
  d_print_comp(dpi, options, args);
  if (d_last_char(dpi) == '>') d_append_char(dpi, ' ');
  d_append_char(dpi, '>');
}

void d_print_template_comp(d_print_info *dpi, int options, const demangle_component *dc) {
  // A template prints as a name: modifiers pushed into it would land on an
  // argument instead.
  d_print_mod *hold_dpm = dpi->modifiers;
  dpi->modifiers = nullptr;
  const demangle_component *dcl = d_left(dc);
  // A JArray of Foo prints as "Foo[]". dcl can be read without a null test because
  // d_operands_present has accepted this node.
  if ((options & DMGL_JAVA) != 0 && dcl->type == DEMANGLE_COMPONENT_NAME && dcl->u.s_name.len == 6 &&
      std::strncmp(dcl->u.s_name.s, "JArray", 6) == 0) {
    d_print_comp(dpi, options, d_right(dc));
    d_append_string(dpi, "[]");
  } else {
    d_print_comp(dpi, options, dcl);
    d_print_template_args(dpi, options, d_right(dc));
  }
  dpi->modifiers = hold_dpm;
}

void d_print_template_param(d_print_info *dpi, int options, const demangle_component *dc) {
  const demangle_component *a = d_template_argument_for(dpi, dc);
  // A parameter with no matching argument fails the whole name rather than leaving a gap in it.
  if (a == nullptr) {
    d_print_error(dpi);
    return;
  }
  // The argument may refer to a parameter of an outer template.
  d_print_template *hold_dpt = dpi->templates;
  // The lookup succeeded, so there is a scope to leave. Staying in it would let an argument that
  // names the same parameter resolve to itself again and again, up to the depth bound.
  dpi->templates = hold_dpt->next;
  d_print_comp(dpi, options, a);
  dpi->templates = hold_dpt;
}

struct fixed_text {
  demangle_component_type type;
  const char *text;
};

// Special names: a fixed text before the entity.
const fixed_text special_texts[] = {
    {DEMANGLE_COMPONENT_VTABLE, "vtable for "},
    {DEMANGLE_COMPONENT_VTT, "VTT for "},
    {DEMANGLE_COMPONENT_TYPEINFO, "typeinfo for "},
    {DEMANGLE_COMPONENT_TYPEINFO_NAME, "typeinfo name for "},
    {DEMANGLE_COMPONENT_TYPEINFO_FN, "typeinfo fn for "},
    {DEMANGLE_COMPONENT_THUNK, "non-virtual thunk to "},
    {DEMANGLE_COMPONENT_VIRTUAL_THUNK, "virtual thunk to "},
    {DEMANGLE_COMPONENT_COVARIANT_THUNK, "covariant return thunk to "},
    {DEMANGLE_COMPONENT_JAVA_CLASS, "java Class for "},
    {DEMANGLE_COMPONENT_GUARD, "guard variable for "},
    {DEMANGLE_COMPONENT_TLS_INIT, "TLS init function for "},
    {DEMANGLE_COMPONENT_TLS_WRAPPER, "TLS wrapper function for "},
    {DEMANGLE_COMPONENT_HIDDEN_ALIAS, "hidden alias for "},
    {DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS, "global constructors keyed to "},
    {DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS, "global destructors keyed to "},
    {DEMANGLE_COMPONENT_TRANSACTION_CLONE, "transaction clone for "},
    {DEMANGLE_COMPONENT_NONTRANSACTION_CLONE, "non-transaction clone for "},
    {DEMANGLE_COMPONENT_JAVA_RESOURCE, "java resource "},
};

// Null sends d_print_comp_inner on to its switch; the kinds in the table show their left operand
// after the text.
const char *d_special_text(demangle_component_type type) {
  for (const fixed_text &t : special_texts)
    if (t.type == type) return t.text;
  return nullptr;
}

// A qualifier already pending among the unprinted qualifiers at the top of
// the stack (an array copies its element qualifiers there) prints once.
bool d_qualifier_pending(const d_print_info *dpi, const demangle_component *dc) {
  for (const d_print_mod *pdpm = dpi->modifiers; pdpm != nullptr; pdpm = pdpm->next) {
    // Printed records are passed over. The first pending one that is no type qualifier ends the
    // search, since qualifiers further down apply to something else.
    if (pdpm->printed) continue;
    if (!is_cv_type(pdpm->mod->type)) return false;
    if (pdpm->mod->type == dc->type) return true;
  }
  return false;
}

// Pushes DC as a modifier while INNER prints; prints DC afterwards unless
// the inner type did.
void d_print_modifier(d_print_info *dpi, int options, const demangle_component *dc,
                      const demangle_component *inner) {
  // The order of the output falls out of the recursion: for POINTER(CONST(int)) both records are
  // pushed, "int" prints, then " const" on the way back and then "*", giving "int const*". A
  // function or array type inside prints the pending records itself and marks them.
  d_print_mod dpm;
  d_push_mod(dpi, &dpm, dc);
  d_print_comp(dpi, options, inner);
  if (!dpm.printed) d_print_one_mod(dpi, options, dc);
  dpi->modifiers = dpm.next;
}

// References collapse: & & and && && give the inner reference, & && gives
// a reference to the rvalue reference's type.
void d_print_reference(d_print_info *dpi, int options, const demangle_component *dc) {
  const demangle_component *sub = d_left(dc);
  const demangle_component *mod_inner = nullptr;
  if (sub == nullptr) {
    d_print_error(dpi);
    return;
  }
  // The argument takes the place of the parameter just to see whether it is a reference too; when
  // nothing collapses, the parameter itself is printed below.
  if (sub->type == DEMANGLE_COMPONENT_TEMPLATE_PARAM) {
    const demangle_component *a = d_template_argument_for(dpi, sub);
    if (a == nullptr) {
      d_print_error(dpi);
      return;
    }
    sub = a;
  }
  // With T as int&, T&& takes over the inner node and prints "int&". With T as int&&, T& keeps its
  // own '&' and skips the inner node, which gives "int&" as well.
  if (sub->type == DEMANGLE_COMPONENT_REFERENCE || sub->type == dc->type)
    dc = sub;
  else if (sub->type == DEMANGLE_COMPONENT_RVALUE_REFERENCE)
    mod_inner = d_left(sub);
  d_print_modifier(dpi, options, dc, mod_inner != nullptr ? mod_inner : d_left(dc));
}

void d_print_function(d_print_info *dpi, int options, const demangle_component *dc) {
  // The two return-type options govern the outermost function type. Passed on, they would also
  // move or drop the return type of a function pointer among the parameters.
  int inner_options = options & ~(DMGL_RET_POSTFIX | DMGL_RET_DROP);
  if ((options & DMGL_RET_POSTFIX) != 0) {
    // The return type goes after the parameter list here, with nothing between the two.
    d_print_function_type(dpi, inner_options, dc, dpi->modifiers);
    if (d_left(dc) != nullptr) d_print_comp(dpi, inner_options, d_left(dc));
    return;
  }
  // The text is built around the return type: "int", a blank, then the name and the parameters.
  // With DMGL_RET_DROP, or when the type has no return type, just the latter part prints.
  if (d_left(dc) != nullptr && (options & DMGL_RET_DROP) == 0) {
    // The function goes down as a modifier so that a pointer to it prints
    // in the right place of the return type.
    d_print_mod dpm;
    d_push_mod(dpi, &dpm, dc);
    d_print_comp(dpi, inner_options, d_left(dc));
    dpi->modifiers = dpm.next;
    // When the return type is a pointer to a function, this function's name and parameters belong
    // inside it, as in "void (*f(int))(char)". The record was then printed there and nothing is
    // left to do.
    if (dpm.printed) return;
    d_append_char(dpi, ' ');
  }
  d_print_function_type(dpi, inner_options, dc, dpi->modifiers);
}

void d_print_array(d_print_info *dpi, int options, const demangle_component *dc) {
  constexpr unsigned max_mods = 4;
  d_print_mod adpm[max_mods];
  d_print_mod *hold_modifiers = dpi->modifiers;
  adpm[0].next = hold_modifiers;
  dpi->modifiers = &adpm[0];
  adpm[0].mod = dc;
  adpm[0].printed = 0;
  adpm[0].templates = dpi->templates;

  // Qualifiers just outside the array apply to its elements: they move
  // above it, to print with the element type.
  unsigned i = 1;
  for (d_print_mod *pdpm = hold_modifiers; pdpm != nullptr && is_cv_type(pdpm->mod->type);
       pdpm = pdpm->next) {
    if (pdpm->printed) continue;
    // The array and three qualifiers fit, which is one record for each of restrict, volatile and
    // const.
    if (i >= max_mods) {
      d_print_error(dpi);
      dpi->modifiers = hold_modifiers;
      return;
    }
    // Copies are pushed and the originals marked printed, so the routine that owns an original
    // does not show it again. CONST over an array of three int prints as "int const [3]" this way.
    adpm[i] = *pdpm;
    adpm[i].next = dpi->modifiers;
    dpi->modifiers = &adpm[i];
    pdpm->printed = 1;
    ++i;
  }

  d_print_comp(dpi, options, d_right(dc));
  // The outer stack comes back before the rest prints, since the local records end with this frame
  // and the brackets are placed by the modifiers outside the array.
  dpi->modifiers = hold_modifiers;
  // In an array of arrays the inner one prints the record of the outer: "[2]" of the outer comes
  // before "[3]" of the inner, giving "int [2][3]".
  if (adpm[0].printed) return;
  while (i > 1) {
    --i;
    d_print_one_mod(dpi, options, adpm[i].mod);
  }
  d_print_array_type(dpi, options, dc, dpi->modifiers);
}

void d_print_fixed_type(d_print_info *dpi, int options, const demangle_component *dc) {
  if (dc->u.s_fixed.sat) d_append_string(dpi, "_Sat ");
  // "int _Accum" is just "_Accum".
  const demangle_component *length = dc->u.s_fixed.length;
  // The type is recognised by the address of its builtin entry, not by comparing names.
  if (length == nullptr || length->type != DEMANGLE_COMPONENT_BUILTIN_TYPE ||
      length->u.s_builtin.type != D_BUILTIN_INT) {
    d_print_comp(dpi, options, length);
    d_append_char(dpi, ' ');
  }
  d_append_string(dpi, dc->u.s_fixed.accum ? "_Accum" : "_Fract");
}

// The elements of an argument list, separated by ", ".  An element that
// prints nothing (an empty argument pack) takes its separator back when
// nothing follows it either.  The chain is walked in a loop, not by
// recursion, so that a long list costs no stack; a separator can be taken
// back only while it is still in the buffer, so one appended before a
// flush stays.
void d_print_arglist(d_print_info *dpi, int options, const demangle_component *dc) {
  const demangle_component_type kind = dc->type;
  std::size_t trailing = 0;  // separators with nothing printed after them
  char last_before_trailing = '\0';
  const demangle_component *node = dc;
  while (node != nullptr && !d_print_saw_error(dpi)) {
    const demangle_component *element = node;
    bool last = true;
    // A node of another kind at the end of the chain is itself the last element.
    if (node->type == kind) {
      element = d_left(node);
      last = d_right(node) == nullptr;
    }
    if (element != nullptr) {
      std::size_t len = dpi->len;
      unsigned long flush_count = dpi->flush_count;
      d_print_comp(dpi, options, element);
      // Real output makes the separators before it permanent.
      if (dpi->len != len || dpi->flush_count != flush_count) trailing = 0;
    }
    if (last || node->type != kind) break;
    // The separator must not be flushed, so that it can be taken back.
    if (dpi->len >= sizeof dpi->buf - 2) {
      d_print_flush(dpi);
      trailing = 0;
    }
    // Remembered once for a run of separators, so that last_char can go back to what stood before
    // the first of them.
    if (trailing == 0) last_before_trailing = dpi->last_char;
    d_append_string(dpi, ", ");
    ++trailing;
    node = d_right(node);
  }
  if (!d_print_saw_error(dpi) && trailing > 0) {
    // With int followed by an empty pack the text is "int, " and trailing is 1, so two characters
    // come off. total_len goes down as well, to keep the bound in step with the text that remains.
    dpi->len -= 2 * trailing;
    dpi->total_len -= 2 * trailing;
    dpi->last_char = last_before_trailing;
  }
}

void d_print_initializer_list(d_print_info *dpi, int options, const demangle_component *dc) {
  // The left operand is the type of a typed list and null for an untyped one, which prints as
  // braces alone.
  if (d_left(dc) != nullptr) d_print_comp(dpi, options, d_left(dc));
  d_append_char(dpi, '{');
  d_print_comp(dpi, options, d_right(dc));
  d_append_char(dpi, '}');
}

void d_print_operator(d_print_info *dpi, const demangle_component *dc) {
  const demangle_operator_info *op = dc->u.s_operator.op;
  int len = op->len;
  d_append_string(dpi, "operator");
  // "operator new", but "operator+".
  if (ISLOWER(op->name[0])) d_append_char(dpi, ' ');
  // A name that ends in a blank, for use before an operand, loses it when it is shown as a
  // function name.
  if (len > 0 && op->name[len - 1] == ' ') --len;
  d_append_buffer(dpi, op->name, static_cast<std::size_t>(len));
}

// The target of a conversion operator.  A template's arguments are in scope
// for its name, but not for its argument list.
void d_print_cast(d_print_info *dpi, int options, const demangle_component *dc) {
  const demangle_component *target = d_left(dc);
  if (target == nullptr || target->type != DEMANGLE_COMPONENT_TEMPLATE) {
    d_print_comp(dpi, options, target);
    return;
  }
  d_print_mod *hold_dpm = dpi->modifiers;
  dpi->modifiers = nullptr;
  d_print_template dpt;
  dpt.next = dpi->templates;
  dpi->templates = &dpt;
  dpt.template_decl = target;
  d_print_comp(dpi, options, d_left(target));
  dpi->templates = dpt.next;
  d_print_template_args(dpi, options, d_right(target));
  dpi->modifiers = hold_dpm;
}

void d_print_unary(d_print_info *dpi, int options, const demangle_component *dc) {
  const demangle_component *op = d_left(dc);
  const demangle_component *operand = d_right(dc);
  const char *code = d_op_code(op);
  if (op->type == DEMANGLE_COMPONENT_OPERATOR) {
    // The address of a member function shows no parameter list.
    if (std::strcmp(code, "ad") == 0 && operand->type == DEMANGLE_COMPONENT_TYPED_NAME &&
        d_left(operand)->type == DEMANGLE_COMPONENT_QUAL_NAME &&
        d_right(operand)->type == DEMANGLE_COMPONENT_FUNCTION_TYPE)
      operand = d_left(operand);
    // This is the wrapper d_unary_expression puts around the operand of "pp" and "mm" without '_'.
    // Both sides hold the same node, so the left one is enough, and x prints as "x++".
    if (operand->type == DEMANGLE_COMPONENT_BINARY_ARGS) {
      // A postfix operator.
      d_print_subexpr(dpi, options, d_left(operand));
      d_print_expr_op(dpi, options, op);
      return;
    }
  }
  // d_print_comp would put "operator " before the type of a CAST; in an expression it is a C-style
  // cast, "(int)" and then the operand.
  if (op->type != DEMANGLE_COMPONENT_CAST) {
    d_print_expr_op(dpi, options, op);
  } else {
    d_append_char(dpi, '(');
    d_print_cast(dpi, options, op);
    d_append_char(dpi, ')');
  }
  if (std::strcmp(code, "gs") == 0) {
    d_print_comp(dpi, options, operand);
  } else if (std::strcmp(code, "st") == 0) {
    // A class name would print bare through d_print_subexpr, so the type operand of "st" gets its
    // parentheses here.
    d_append_char(dpi, '(');
    d_print_comp(dpi, options, operand);
    d_append_char(dpi, ')');
  } else {
    d_print_subexpr(dpi, options, operand);
  }
}

void d_print_binary(d_print_info *dpi, int options, const demangle_component *dc) {
  const demangle_component *op = d_left(dc);
  const demangle_component *args = d_right(dc);
  // d_operands_present has checked that both sides exist, but not that the right one is the
  // operand pair.
  if (args->type != DEMANGLE_COMPONENT_BINARY_ARGS) {
    d_print_error(dpi);
    return;
  }
  const char *code = d_op_code(op);
  // The type on the left goes between the angle brackets: int and x give "static_cast<int>(x)".
  if (is_new_cast(op)) {
    d_print_expr_op(dpi, options, op);
    d_append_char(dpi, '<');
    d_print_comp(dpi, options, d_left(args));
    d_append_string(dpi, ">(");
    d_print_comp(dpi, options, d_right(args));
    d_append_char(dpi, ')');
    return;
  }
  // An expression with '>' inside a template argument list could close
  // the list; an extra pair of parentheses prevents that.
  bool greater = op->type == DEMANGLE_COMPONENT_OPERATOR && op->u.s_operator.op->len == 1 &&
                 op->u.s_operator.op->name[0] == '>';
  if (greater) d_append_char(dpi, '(');
  const demangle_component *left = d_left(args);
  if (std::strcmp(code, "cl") == 0 && left != nullptr && left->type == DEMANGLE_COMPONENT_TYPED_NAME) {
    // A call shows the values of the arguments, not the function's types.
    if (d_right(left) == nullptr || d_right(left)->type != DEMANGLE_COMPONENT_FUNCTION_TYPE) {
      d_print_error(dpi);
      return;
    }
    d_print_subexpr(dpi, options, d_left(left));
  } else {
    d_print_subexpr(dpi, options, left);
  }
  if (std::strcmp(code, "ix") == 0) {
    d_append_char(dpi, '[');
    d_print_comp(dpi, options, d_right(args));
    d_append_char(dpi, ']');
  } else {
    // A call shows no operator text. Its argument list is not among the simple kinds, so
    // d_print_subexpr supplies the parentheses and the result is "f(x, y)".
    if (std::strcmp(code, "cl") != 0) d_print_expr_op(dpi, options, op);
    d_print_subexpr(dpi, options, d_right(args));
  }
  if (greater) d_append_char(dpi, ')');
}

void d_print_trinary(d_print_info *dpi, int options, const demangle_component *dc) {
  const demangle_component *arg1 = d_right(dc);
  // The operands sit in two nested records, and both kinds are checked before their sides are
  // read.
  if (arg1->type != DEMANGLE_COMPONENT_TRINARY_ARG1 || d_right(arg1) == nullptr ||
      d_right(arg1)->type != DEMANGLE_COMPONENT_TRINARY_ARG2) {
    d_print_error(dpi);
    return;
  }
  const demangle_component *op = d_left(dc);
  const demangle_component *first = d_left(arg1);
  const demangle_component *second = d_left(d_right(arg1));
  const demangle_component *third = d_right(d_right(arg1));
  if (std::strcmp(d_op_code(op), "qu") == 0) {
    // Just the condition goes through d_print_subexpr; the two branches print without added
    // parentheses.
    d_print_subexpr(dpi, options, first);
    d_print_expr_op(dpi, options, op);
    d_print_comp(dpi, options, second);
    d_append_string(dpi, " : ");
    d_print_comp(dpi, options, third);
    return;
  }
  d_append_string(dpi, "new ");
  // An empty placement list is a node without an element; printing it would put "()" after new.
  if (d_left(first) != nullptr) {
    d_print_subexpr(dpi, options, first);
    d_append_char(dpi, ' ');
  }
  d_print_comp(dpi, options, second);
  if (third != nullptr) d_print_subexpr(dpi, options, third);
}

// Literal suffixes by print kind.
const char *d_literal_suffix(d_builtin_type_print tp) {
  switch (tp) {
    case D_PRINT_UNSIGNED:
      return "u";
    case D_PRINT_LONG:
      return "l";
    case D_PRINT_UNSIGNED_LONG:
      return "ul";
    case D_PRINT_LONG_LONG:
      return "ll";
    case D_PRINT_UNSIGNED_LONG_LONG:
      return "ull";
    default:
      return "";
  }
}

void d_print_literal(d_print_info *dpi, int options, const demangle_component *dc) {
  const demangle_component *type = d_left(dc);
  const demangle_component *value = d_right(dc);
  bool negative = dc->type == DEMANGLE_COMPONENT_LITERAL_NEG;
  d_builtin_type_print tp = D_PRINT_DEFAULT;
  if (type->type == DEMANGLE_COMPONENT_BUILTIN_TYPE) {
    // The print kind of the type selects the form: "Li5E" prints "5" and "Lj5E" prints "5u", where
    // the suffix tells the type. A value that does not suit the chosen form breaks out of the
    // switch to the cast form at the end.
    tp = type->u.s_builtin.type->print;
    switch (tp) {
      case D_PRINT_INT:
      case D_PRINT_UNSIGNED:
      case D_PRINT_LONG:
      case D_PRINT_UNSIGNED_LONG:
      case D_PRINT_LONG_LONG:
      case D_PRINT_UNSIGNED_LONG_LONG:
        if (value->type == DEMANGLE_COMPONENT_NAME) {
          if (negative) d_append_char(dpi, '-');
          d_print_comp(dpi, options, value);
          d_append_string(dpi, d_literal_suffix(tp));
          return;
        }
        break;
      case D_PRINT_BOOL:
        // Just the single digits 0 and 1 have a keyword; a bool value of 2 goes on to the cast
        // form and prints as "(bool)2".
        if (value->type == DEMANGLE_COMPONENT_NAME && value->u.s_name.len == 1 && !negative) {
          if (value->u.s_name.s[0] == '0') {
            d_append_string(dpi, "false");
            return;
          }
          if (value->u.s_name.s[0] == '1') {
            d_append_string(dpi, "true");
            return;
          }
        }
        break;
      default:
        break;
    }
  }
  d_append_char(dpi, '(');
  d_print_comp(dpi, options, type);
  d_append_char(dpi, ')');
  if (negative) d_append_char(dpi, '-');
  // The brackets set off a floating value, which is shown as the text in the mangled name and not
  // converted to a number.
  if (tp == D_PRINT_FLOAT) d_append_char(dpi, '[');
  d_print_comp(dpi, options, value);
  if (tp == D_PRINT_FLOAT) d_append_char(dpi, ']');
}

void d_print_pack_expansion(d_print_info *dpi, int options, const demangle_component *dc) {
  const demangle_component *a = d_find_pack(dpi, d_left(dc));
  if (d_print_saw_error(dpi)) return;
  if (a == nullptr) {
    // Only function parameter packs are involved: print the pattern.
    d_print_subexpr(dpi, options, d_left(dc));
    d_append_string(dpi, "...");
    return;
  }
  // The first pack found sets the count, and the pattern prints once per element: T& over <int,
  // char> gives "int&, char&". An empty pack prints nothing.
  int len = d_pack_length(a);
  const demangle_component *pattern = d_left(dc);
  for (int i = 0; i < len && !d_print_saw_error(dpi); ++i) {
    // d_template_argument_for reads this index when the pattern reaches a parameter that stands
    // for a pack.
    dpi->pack_index = i;
    d_print_comp(dpi, options, pattern);
    if (i < len - 1) d_append_string(dpi, ", ");
  }
}

// Kinds whose operands a builder has checked; a tree handed in by a caller
// may still lack them, so each is checked before it is followed.
bool d_operands_present(const demangle_component *dc) {
  // The kinds under default include those where a missing operand has a meaning, such as a
  // function type without a return type or an array without a bound. Where such a kind hands on a
  // null operand, d_print_comp records the failure.
  switch (dc->type) {
    case DEMANGLE_COMPONENT_QUAL_NAME:
    case DEMANGLE_COMPONENT_LOCAL_NAME:
    case DEMANGLE_COMPONENT_TYPED_NAME:
    case DEMANGLE_COMPONENT_TEMPLATE:
    case DEMANGLE_COMPONENT_UNARY:
    case DEMANGLE_COMPONENT_BINARY:
    case DEMANGLE_COMPONENT_TRINARY:
    case DEMANGLE_COMPONENT_TRINARY_ARG1:
    case DEMANGLE_COMPONENT_LITERAL:
    case DEMANGLE_COMPONENT_LITERAL_NEG:
    case DEMANGLE_COMPONENT_PTRMEM_TYPE:
    case DEMANGLE_COMPONENT_VECTOR_TYPE:
    case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
      return d_left(dc) != nullptr && d_right(dc) != nullptr;
    case DEMANGLE_COMPONENT_FIXED_TYPE:
      return dc->u.s_fixed.length != nullptr;
    case DEMANGLE_COMPONENT_OPERATOR:
      return dc->u.s_operator.op != nullptr;
    case DEMANGLE_COMPONENT_BUILTIN_TYPE:
      return dc->u.s_builtin.type != nullptr;
    default:
      return true;
  }
}

void d_print_comp_inner(d_print_info *dpi, int options, const demangle_component *dc) {
  // The printers below read through their operands at once, as d_print_unary does with op->type,
  // so this test has to come first.
  if (!d_operands_present(dc)) {
    d_print_error(dpi);
    return;
  }
  if (const char *text = d_special_text(dc->type)) {
    d_append_string(dpi, text);
    d_print_comp(dpi, options, d_left(dc));
    return;
  }
  switch (dc->type) {
    case DEMANGLE_COMPONENT_NAME:
      d_print_name(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_TAGGED_NAME:
      d_print_comp(dpi, options, d_left(dc));
      d_append_string(dpi, "[abi:");
      d_print_comp(dpi, options, d_right(dc));
      d_append_char(dpi, ']');
      return;
    case DEMANGLE_COMPONENT_QUAL_NAME:
    case DEMANGLE_COMPONENT_LOCAL_NAME:
      d_print_qual_name(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_TYPED_NAME:
      d_print_typed_name(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_TEMPLATE:
      d_print_template_comp(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_TEMPLATE_PARAM:
      d_print_template_param(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_FUNCTION_PARAM:
      // Number 0 is 'this' and parameters count from 1, as d_expression_1 numbers them.
      if (dc->u.s_number.number == 0) {
        d_append_string(dpi, "this");
      } else {
        d_append_string(dpi, "{parm#");
        d_append_num(dpi, dc->u.s_number.number);
        d_append_char(dpi, '}');
      }
      return;
    case DEMANGLE_COMPONENT_CTOR:
      d_print_comp(dpi, options, dc->u.s_ctor.name);
      return;
    case DEMANGLE_COMPONENT_DTOR:
      d_append_char(dpi, '~');
      d_print_comp(dpi, options, dc->u.s_dtor.name);
      return;
    case DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE:
      d_append_string(dpi, "construction vtable for ");
      d_print_comp(dpi, options, d_left(dc));
      d_append_string(dpi, "-in-");
      d_print_comp(dpi, options, d_right(dc));
      return;
    case DEMANGLE_COMPONENT_REFTEMP:
      // The number is the right operand although it prints before the entity.
      d_append_string(dpi, "reference temporary #");
      d_print_comp(dpi, options, d_right(dc));
      d_append_string(dpi, " for ");
      d_print_comp(dpi, options, d_left(dc));
      return;
    case DEMANGLE_COMPONENT_SUB_STD:
      d_append_buffer(dpi, dc->u.s_string.string, static_cast<std::size_t>(dc->u.s_string.len));
      return;
    case DEMANGLE_COMPONENT_RESTRICT:
    case DEMANGLE_COMPONENT_VOLATILE:
    case DEMANGLE_COMPONENT_CONST:
      // The same qualifier is already waiting to be printed, so this one is dropped and its
      // operand printed directly.
      if (d_qualifier_pending(dpi, dc)) {
        d_print_comp(dpi, options, d_left(dc));
        return;
      }
      d_print_modifier(dpi, options, dc, d_left(dc));
      return;
    case DEMANGLE_COMPONENT_REFERENCE:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
      d_print_reference(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_RESTRICT_THIS:
    case DEMANGLE_COMPONENT_VOLATILE_THIS:
    case DEMANGLE_COMPONENT_CONST_THIS:
    case DEMANGLE_COMPONENT_REFERENCE_THIS:
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
    case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
    case DEMANGLE_COMPONENT_POINTER:
    case DEMANGLE_COMPONENT_COMPLEX:
    case DEMANGLE_COMPONENT_IMAGINARY:
      d_print_modifier(dpi, options, dc, d_left(dc));
      return;
    case DEMANGLE_COMPONENT_BUILTIN_TYPE:
      if ((options & DMGL_JAVA) == 0)
        d_append_buffer(dpi, dc->u.s_builtin.type->name, static_cast<std::size_t>(dc->u.s_builtin.type->len));
      else
        d_append_buffer(dpi, dc->u.s_builtin.type->java_name,
                        static_cast<std::size_t>(dc->u.s_builtin.type->java_len));
      return;
    case DEMANGLE_COMPONENT_VENDOR_TYPE:
      d_print_comp(dpi, options, d_left(dc));
      return;
    case DEMANGLE_COMPONENT_FUNCTION_TYPE:
      d_print_function(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_ARRAY_TYPE:
      d_print_array(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_PTRMEM_TYPE:
    case DEMANGLE_COMPONENT_VECTOR_TYPE:
      // These kinds have the class or the vector size on the left and the underlying type on the
      // right, so the right operand prints first and d_print_one_mod adds the left one later.
      d_print_modifier(dpi, options, dc, d_right(dc));
      return;
    case DEMANGLE_COMPONENT_FIXED_TYPE:
      d_print_fixed_type(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_ARGLIST:
    case DEMANGLE_COMPONENT_TEMPLATE_ARGLIST:
      d_print_arglist(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_INITIALIZER_LIST:
      d_print_initializer_list(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_OPERATOR:
      d_print_operator(dpi, dc);
      return;
    case DEMANGLE_COMPONENT_EXTENDED_OPERATOR:
      d_append_string(dpi, "operator ");
      d_print_comp(dpi, options, dc->u.s_extended_operator.name);
      return;
    case DEMANGLE_COMPONENT_CAST:
      d_append_string(dpi, "operator ");
      d_print_cast(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_NULLARY:
      d_print_expr_op(dpi, options, d_left(dc));
      return;
    case DEMANGLE_COMPONENT_UNARY:
      d_print_unary(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_BINARY:
      d_print_binary(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_TRINARY:
      d_print_trinary(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_LITERAL:
    case DEMANGLE_COMPONENT_LITERAL_NEG:
      d_print_literal(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_COMPOUND_NAME:
      d_print_comp(dpi, options, d_left(dc));
      d_print_comp(dpi, options, d_right(dc));
      return;
    case DEMANGLE_COMPONENT_CHARACTER:
      d_append_char(dpi, static_cast<char>(dc->u.s_character.character));
      return;
    case DEMANGLE_COMPONENT_NUMBER:
      d_append_num(dpi, dc->u.s_number.number);
      return;
    case DEMANGLE_COMPONENT_DECLTYPE:
      d_append_string(dpi, "decltype (");
      d_print_comp(dpi, options, d_left(dc));
      d_append_char(dpi, ')');
      return;
    case DEMANGLE_COMPONENT_LAMBDA:
      d_append_string(dpi, "{lambda(");
      d_print_comp(dpi, options, dc->u.s_unary_num.sub);
      d_append_string(dpi, ")#");
      d_append_num(dpi, dc->u.s_unary_num.num + 1L);
      d_append_char(dpi, '}');
      return;
    case DEMANGLE_COMPONENT_UNNAMED_TYPE:
      d_append_string(dpi, "{unnamed type#");
      d_append_num(dpi, dc->u.s_number.number + 1);
      d_append_char(dpi, '}');
      return;
    case DEMANGLE_COMPONENT_PACK_EXPANSION:
      d_print_pack_expansion(dpi, options, dc);
      return;
    case DEMANGLE_COMPONENT_CLONE:
      d_print_comp(dpi, options, d_left(dc));
      d_append_string(dpi, " [clone ");
      d_print_comp(dpi, options, d_right(dc));
      d_append_char(dpi, ']');
      return;
    default:
      // Operand records (BINARY_ARGS, TRINARY_ARG1/2, DEFAULT_ARG) never
      // print on their own.
      d_print_error(dpi);
      return;
  }
}

void d_print_comp(d_print_info *dpi, int options, const demangle_component *dc) {
  if (dc == nullptr) {
    d_print_error(dpi);
    return;
  }
  if (d_print_saw_error(dpi)) return;
  // The cast to unsigned lets one comparison refuse negative kinds as well as those past CLONE, so
  // a kind placed after CLONE in the enumeration would not print. The other two tests end the walk
  // of a tree that is too deep or shared too often.
  if (++dpi->steps > max_print_steps || dpi->depth >= max_print_depth ||
      static_cast<unsigned>(dc->type) > DEMANGLE_COMPONENT_CLONE) {
    d_print_error(dpi);
    return;
  }
  // Raised and lowered around a single call, so the early returns inside cannot unbalance it.
  ++dpi->depth;
  d_print_comp_inner(dpi, options, dc);
  --dpi->depth;
}

// One modifier in its own form.
void d_print_one_mod(d_print_info *dpi, int options, const demangle_component *mod) {
  switch (mod->type) {
    case DEMANGLE_COMPONENT_RESTRICT:
    case DEMANGLE_COMPONENT_RESTRICT_THIS:
      // The blank comes first because these follow the text they qualify, as in "int restrict".
      d_append_string(dpi, " restrict");
      return;
    case DEMANGLE_COMPONENT_VOLATILE:
    case DEMANGLE_COMPONENT_VOLATILE_THIS:
      d_append_string(dpi, " volatile");
      return;
    case DEMANGLE_COMPONENT_CONST:
    case DEMANGLE_COMPONENT_CONST_THIS:
      d_append_string(dpi, " const");
      return;
    case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
      // The qualifier's name is the right operand; the type on the left is printed by
      // d_print_modifier.
      d_append_char(dpi, ' ');
      d_print_comp(dpi, options, d_right(mod));
      return;
    case DEMANGLE_COMPONENT_POINTER:
      // Java has no pointer syntax.
      if ((options & DMGL_JAVA) == 0) d_append_char(dpi, '*');
      return;
    case DEMANGLE_COMPONENT_REFERENCE_THIS:
      d_append_string(dpi, " &");
      return;
    case DEMANGLE_COMPONENT_REFERENCE:
      d_append_char(dpi, '&');
      return;
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
      d_append_string(dpi, " &&");
      return;
    case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
      d_append_string(dpi, "&&");
      return;
    case DEMANGLE_COMPONENT_COMPLEX:
      d_append_string(dpi, "complex ");
      return;
    case DEMANGLE_COMPONENT_IMAGINARY:
      d_append_string(dpi, "imaginary ");
      return;
    case DEMANGLE_COMPONENT_PTRMEM_TYPE:
      // This gives "int (A::*)(char)" right after a parenthesis and "int A::*" elsewhere.
      if (d_last_char(dpi) != '(') d_append_char(dpi, ' ');
      d_print_comp(dpi, options, d_left(mod));
      d_append_string(dpi, "::*");
      return;
    case DEMANGLE_COMPONENT_TYPED_NAME:
      d_print_comp(dpi, options, d_left(mod));
      return;
    case DEMANGLE_COMPONENT_VECTOR_TYPE:
      d_append_string(dpi, " __vector(");
      d_print_comp(dpi, options, d_left(mod));
      d_append_char(dpi, ')');
      return;
    default:
      // Something that never goes back on the stack: print it.
      d_print_comp(dpi, options, mod);
      return;
  }
}

// A local name on the stack: its function with no modifiers, then the
// entity stripped of the qualifiers already pulled off it.
void d_print_local_name_mod(d_print_info *dpi, int options, const demangle_component *mod) {
  d_print_mod *hold_modifiers = dpi->modifiers;
  // The function prints as a complete name, so modifiers that wait for the entity are put aside
  // and cannot be drawn into it.
  dpi->modifiers = nullptr;
  d_print_comp(dpi, options, d_left(mod));
  dpi->modifiers = hold_modifiers;
  d_print_scope_separator(dpi, options);
  const demangle_component *dc = d_print_default_arg_prefix(dpi, d_right(mod));
  while (dc != nullptr && is_this_qualifier_type(dc->type)) dc = d_left(dc);
  d_print_comp(dpi, options, dc);
}

// The pending modifiers from MODS down, each printed once; the qualifiers
// of 'this' only when SUFFIX is set.
void d_print_mod_list(d_print_info *dpi, int options, d_print_mod *mods, int suffix) {
  for (; mods != nullptr && !d_print_saw_error(dpi); mods = mods->next) {
    // A qualifier of 'this' passed over here keeps printed at 0, so the later call with SUFFIX set
    // still shows it.
    if (mods->printed || (!suffix && is_this_qualifier_type(mods->mod->type))) continue;
    // Set before the printing, so that a walk reaching the same record from inside does not print
    // it twice.
    mods->printed = 1;
    d_print_template *hold_dpt = dpi->templates;
    dpi->templates = mods->templates;
    switch (mods->mod->type) {
      case DEMANGLE_COMPONENT_FUNCTION_TYPE:
        // A function or an array takes over the rest of the list: it prints mods->next at the
        // right place in its own text, so the walk ends here.
        d_print_function_type(dpi, options, mods->mod, mods->next);
        dpi->templates = hold_dpt;
        return;
      case DEMANGLE_COMPONENT_ARRAY_TYPE:
        d_print_array_type(dpi, options, mods->mod, mods->next);
        dpi->templates = hold_dpt;
        return;
      case DEMANGLE_COMPONENT_LOCAL_NAME:
        d_print_local_name_mod(dpi, options, mods->mod);
        dpi->templates = hold_dpt;
        return;
      default:
        d_print_one_mod(dpi, options, mods->mod);
        dpi->templates = hold_dpt;
        break;
    }
  }
}

// The parameter part of a function type: the pending modifiers in
// parentheses where they need them, the parameters, then the qualifiers of
// 'this'.
void d_print_function_type(d_print_info *dpi, int options, const demangle_component *dc, d_print_mod *mods) {
  bool need_paren = false;
  bool need_space = false;
  for (d_print_mod *p = mods; p != nullptr && !p->printed; p = p->next) {
    switch (p->mod->type) {
      case DEMANGLE_COMPONENT_POINTER:
      case DEMANGLE_COMPONENT_REFERENCE:
      case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
        // Without parentheses the '*' would read as part of the return type: "void *(int)" is a
        // function that returns a pointer, "void (*)(int)" a pointer to a function.
        need_paren = true;
        break;
      case DEMANGLE_COMPONENT_RESTRICT:
      case DEMANGLE_COMPONENT_VOLATILE:
      case DEMANGLE_COMPONENT_CONST:
      case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
      case DEMANGLE_COMPONENT_COMPLEX:
      case DEMANGLE_COMPONENT_IMAGINARY:
      case DEMANGLE_COMPONENT_PTRMEM_TYPE:
        need_space = true;
        need_paren = true;
        break;
      default:
        break;
    }
  }
  if (need_paren) {
    // A '(' or '*' just before needs no blank, and the next line avoids a second blank where one
    // already stands.
    if (!need_space && d_last_char(dpi) != '(' && d_last_char(dpi) != '*') need_space = true;
    if (need_space && d_last_char(dpi) != ' ') d_append_char(dpi, ' ');
    d_append_char(dpi, '(');
  }
  d_print_mod *hold_modifiers = dpi->modifiers;
  // The parameters are types of their own; with the list still in place they would pick up the
  // modifiers of this function.
  dpi->modifiers = nullptr;
  // The list is walked twice: now for the name and the pointers, and after the parameters for the
  // qualifiers of 'this'. A pointer to a function of int that returns void comes out as "void ",
  // "(*)" and "(int)".
  d_print_mod_list(dpi, options, mods, 0);
  if (need_paren) d_append_char(dpi, ')');
  d_append_char(dpi, '(');
  if (d_right(dc) != nullptr) d_print_comp(dpi, options, d_right(dc));
  d_append_char(dpi, ')');
  d_print_mod_list(dpi, options, mods, 1);
  dpi->modifiers = hold_modifiers;
}

void d_print_array_type(d_print_info *dpi, int options, const demangle_component *dc, d_print_mod *mods) {
  bool need_space = true;
  if (mods != nullptr) {
    bool need_paren = false;
    // The first pending modifier decides. Another array puts its brackets directly beside these,
    // as in "[2][3]"; a pointer needs parentheses, as in "int (*) [3]".
    for (d_print_mod *p = mods; p != nullptr; p = p->next) {
      if (p->printed) continue;
      if (p->mod->type == DEMANGLE_COMPONENT_ARRAY_TYPE)
        need_space = false;
      else
        need_paren = true;
      break;
    }
    if (need_paren) d_append_string(dpi, " (");
    d_print_mod_list(dpi, options, mods, 0);
    if (need_paren) d_append_char(dpi, ')');
  }
  if (need_space) d_append_char(dpi, ' ');
  d_append_char(dpi, '[');
  // An array of unknown bound has no left operand and prints "[]".
  if (d_left(dc) != nullptr) d_print_comp(dpi, options, d_left(dc));
  d_append_char(dpi, ']');
}

}  // namespace

// ---------------------------------------------------------------------------
// The growable string and the entry points.

namespace {

void d_growable_string_resize(d_growable_string *dgs, std::size_t need) {
  if (dgs->allocation_failure) return;
  // The size doubles from the present one, or from 2 for a new string, until it covers the need: a
  // first need of 9 gives 16.
  std::size_t newalc = dgs->alc > 0 ? dgs->alc : 2;
  while (newalc < need) newalc <<= 1;
  char *newbuf = static_cast<char *>(std::realloc(dgs->buf, newalc));
  if (newbuf == nullptr) {
    // realloc leaves the old block in place when it fails, so it is freed here. The flag then
    // makes later calls return without storing anything.
    std::free(dgs->buf);
    dgs->buf = nullptr;
    dgs->len = 0;
    dgs->alc = 0;
    dgs->allocation_failure = 1;
    return;
  }
  dgs->buf = newbuf;
  dgs->alc = newalc;
}

}  // namespace

void d_growable_string_init(d_growable_string *dgs, std::size_t estimate) {
  dgs->buf = nullptr;
  dgs->len = 0;
  dgs->alc = 0;
  dgs->allocation_failure = 0;
  // An estimate of 0 puts the first allocation off until text arrives.
  if (estimate > 0) d_growable_string_resize(dgs, estimate);
}

void d_growable_string_callback_adapter(const char *s, std::size_t l, void *opaque) {
  d_growable_string *dgs = static_cast<d_growable_string *>(opaque);
  // The extra byte is for the zero written after each piece, so buf is a complete string between
  // calls.
  std::size_t need = dgs->len + l + 1;
  if (need > dgs->alc) d_growable_string_resize(dgs, need);
  if (dgs->allocation_failure) return;
  std::memcpy(dgs->buf + dgs->len, s, l);
  dgs->len += l;
  dgs->buf[dgs->len] = '\0';
}

int cplus_demangle_print_callback(int options, const demangle_component *dc, demangle_callbackref callback,
                                  void *opaque) {
  d_print_info dpi;
  d_print_init(&dpi, callback, opaque);
  d_print_comp(&dpi, options, dc);
  // The callback gets the text printed so far even after a failure.
  d_print_flush(&dpi);
  // Nonzero means success. On failure the callback has already received part of the text, so the
  // caller has to discard it, as cplus_demangle_print does.
  return !d_print_saw_error(&dpi);
}

char *cplus_demangle_print(int options, const demangle_component *dc, int estimate, std::size_t *palc) {
  d_growable_string dgs;
  d_growable_string_init(&dgs, estimate > 0 ? static_cast<std::size_t>(estimate) : 0);
  if (!cplus_demangle_print_callback(options, dc, d_growable_string_callback_adapter, &dgs)) {
    std::free(dgs.buf);
    *palc = 0;
    // Null with *palc at 0 is a tree that could not be printed; null with *palc at 1 is a failed
    // allocation.
    return nullptr;
  }
  *palc = dgs.allocation_failure ? 1 : dgs.alc;
  // The caller owns the buffer and releases it with free. The last flush stores a zero even for an
  // empty text, so after a successful print buf is null just when an allocation failed.
  return dgs.buf;
}
