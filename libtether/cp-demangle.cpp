// Reader of names encoded under the new C++ ABI: a recursive-descent parser
// that builds a tree of components for the printer, and the thin entry
// points that run parser and printer together.
#include "cp-demangle.h"

#include "safe-ctype.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Tables.

#define OP(code, name, args) {code, name, sizeof(name) - 1, args}

// Sorted by code in byte order, so that a binary search finds a row.
const demangle_operator_info cplus_demangle_operators[] = {
    OP("aN", "&=", 2),         OP("aS", "=", 2),
    OP("aa", "&&", 2),         OP("ad", "&", 1),
    OP("an", "&", 2),          OP("at", "alignof ", 1),
    OP("az", "alignof ", 1),   OP("cc", "const_cast", 2),
    OP("cl", "()", 2),         OP("cm", ",", 2),
    OP("co", "~", 1),          OP("dV", "/=", 2),
    OP("da", "delete[] ", 1),  OP("dc", "dynamic_cast", 2),
    OP("de", "*", 1),          OP("dl", "delete ", 1),
    OP("ds", ".*", 2),         OP("dt", ".", 2),
    OP("dv", "/", 2),          OP("eO", "^=", 2),
    OP("eo", "^", 2),          OP("eq", "==", 2),
    OP("ge", ">=", 2),         OP("gs", "::", 1),
    OP("gt", ">", 2),          OP("ix", "[]", 2),
    OP("lS", "<<=", 2),        OP("le", "<=", 2),
    OP("li", "operator\"\" ", 1), OP("ls", "<<", 2),
    OP("lt", "<", 2),          OP("mI", "-=", 2),
    OP("mL", "*=", 2),         OP("mi", "-", 2),
    OP("ml", "*", 2),          OP("mm", "--", 1),
    OP("na", "new[]", 3),      OP("ne", "!=", 2),
    OP("ng", "-", 1),          OP("nt", "!", 1),
    OP("nw", "new", 3),        OP("oR", "|=", 2),
    OP("oo", "||", 2),         OP("or", "|", 2),
    OP("pL", "+=", 2),         OP("pl", "+", 2),
    OP("pm", "->*", 2),        OP("pp", "++", 1),
    OP("ps", "+", 1),          OP("pt", "->", 2),
    OP("qu", "?", 3),          OP("rM", "%=", 2),
    OP("rS", ">>=", 2),        OP("rc", "reinterpret_cast", 2),
    OP("rm", "%", 2),          OP("rs", ">>", 2),
    OP("sc", "static_cast", 2), OP("st", "sizeof ", 1),
    OP("sz", "sizeof ", 1),    OP("tr", "throw", 0),
    OP("tw", "throw ", 1),     {nullptr, nullptr, 0, 0}};

#undef OP

#define BT(name, java, print) {name, sizeof(name) - 1, java, sizeof(java) - 1, print}
#define BT_NONE {nullptr, 0, nullptr, 0, D_PRINT_DEFAULT}

// Rows 0 to 25 belong to the letters a to z, rows 26 to 32 to the codes
// Df, Dd, De, Dh, Ds, Di and Dn.
const demangle_builtin_type_info cplus_demangle_builtin_types[D_BUILTIN_TYPE_COUNT] = {
    BT("signed char", "signed char", D_PRINT_DEFAULT),
    BT("bool", "boolean", D_PRINT_BOOL),
    BT("char", "byte", D_PRINT_DEFAULT),
    BT("double", "double", D_PRINT_FLOAT),
    BT("long double", "long double", D_PRINT_FLOAT),
    BT("float", "float", D_PRINT_FLOAT),
    BT("__float128", "__float128", D_PRINT_FLOAT),
    BT("unsigned char", "unsigned char", D_PRINT_DEFAULT),
    BT("int", "int", D_PRINT_INT),
    BT("unsigned int", "unsigned", D_PRINT_UNSIGNED),
    BT_NONE,
    BT("long", "long", D_PRINT_LONG),
    BT("unsigned long", "unsigned long", D_PRINT_UNSIGNED_LONG),
    BT("__int128", "__int128", D_PRINT_DEFAULT),
    BT("unsigned __int128", "unsigned __int128", D_PRINT_DEFAULT),
    BT_NONE,
    BT_NONE,
    BT_NONE,
    BT("short", "short", D_PRINT_DEFAULT),
    BT("unsigned short", "unsigned short", D_PRINT_DEFAULT),
    BT_NONE,
    BT("void", "void", D_PRINT_VOID),
    BT("wchar_t", "char", D_PRINT_DEFAULT),
    BT("long long", "long", D_PRINT_LONG_LONG),
    BT("unsigned long long", "unsigned long long", D_PRINT_UNSIGNED_LONG_LONG),
    BT("...", "...", D_PRINT_DEFAULT),
    BT("decimal32", "decimal32", D_PRINT_DEFAULT),
    BT("decimal64", "decimal64", D_PRINT_DEFAULT),
    BT("decimal128", "decimal128", D_PRINT_DEFAULT),
    BT("half", "half", D_PRINT_FLOAT),
    BT("char16_t", "char16_t", D_PRINT_DEFAULT),
    BT("char32_t", "char32_t", D_PRINT_DEFAULT),
    BT("decltype(nullptr)", "decltype(nullptr)", D_PRINT_DEFAULT),
};

#undef BT
#undef BT_NONE

namespace {

struct d_standard_sub_info {
  char code;
  const char *simple_expansion;
  int simple_len;
  const char *full_expansion;
  int full_len;
  const char *set_last_name;  // the class name a constructor takes, or null
  int set_last_name_len;
};

#define SUB(code, simple, full, last)                                        \
  {code, simple, sizeof(simple) - 1, full, sizeof(full) - 1, last,           \
   sizeof(last) - 1}
#define SUB_NOLAST(code, simple, full)                                       \
  {code, simple, sizeof(simple) - 1, full, sizeof(full) - 1, nullptr, 0}

const d_standard_sub_info standard_subs[] = {
    SUB_NOLAST('t', "std", "std"),
    SUB('a', "std::allocator", "std::allocator", "allocator"),
    SUB('b', "std::basic_string", "std::basic_string", "basic_string"),
    SUB('s', "std::string",
        "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
        "basic_string"),
    SUB('i', "std::istream", "std::basic_istream<char, std::char_traits<char> >",
        "basic_istream"),
    SUB('o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >",
        "basic_ostream"),
    SUB('d', "std::iostream",
        "std::basic_iostream<char, std::char_traits<char> >", "basic_iostream"),
};

#undef SUB
#undef SUB_NOLAST

// Nesting of productions beyond this fails the name; each level costs a few
// small stack frames, so the bound keeps well inside any thread's stack.
constexpr int max_parse_depth = 2048;

// ---------------------------------------------------------------------------
// The cursor.  The input ends at `send`; everything past it reads as NUL, so
// a truncated name can never make a production look beyond its input.

char d_peek_char(const d_info *di) { return di->n < di->send ? *di->n : '\0'; }

char d_peek_next_char(const d_info *di) {
  return di->n + 1 < di->send ? di->n[1] : '\0';
}

char d_peek_at(const d_info *di, const char *p) {
  return p >= di->s && p < di->send ? *p : '\0';
}

void d_advance(d_info *di, long count) {
  long left = di->send - di->n;
  di->n += count < left ? count : left;
}

int d_check_char(d_info *di, char c) {
  if (d_peek_char(di) != c || c == '\0')
    return 0;
  ++di->n;
  return 1;
}

char d_next_char(d_info *di) {
  char c = d_peek_char(di);
  if (c != '\0')
    ++di->n;
  return c;
}

demangle_component *d_left(const demangle_component *dc) {
  return dc->u.s_binary.left;
}
demangle_component *d_right(const demangle_component *dc) {
  return dc->u.s_binary.right;
}

bool is_this_qualifier(const demangle_component *dc) {
  if (dc == nullptr)
    return false;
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

// Counts one level of nesting for the life of a production.
class depth_guard {
public:
  explicit depth_guard(d_info *di) : di_(di) { ++di_->depth; }
  ~depth_guard() { --di_->depth; }
  depth_guard(const depth_guard &) = delete;
  depth_guard &operator=(const depth_guard &) = delete;
  bool too_deep() const { return di_->depth > max_parse_depth; }

private:
  d_info *di_;
};

// ---------------------------------------------------------------------------
// Component builders.

demangle_component *d_make_empty(d_info *di) {
  if (di->next_comp >= di->num_comps)
    return nullptr;
  demangle_component *p = &di->comps[di->next_comp++];
  std::memset(p, 0, sizeof *p);
  return p;
}

enum operand_rule { needs_both, needs_left, needs_right, needs_none, not_general };

operand_rule general_rule(demangle_component_type type) {
  switch (type) {
  case DEMANGLE_COMPONENT_QUAL_NAME:
  case DEMANGLE_COMPONENT_LOCAL_NAME:
  case DEMANGLE_COMPONENT_TYPED_NAME:
  case DEMANGLE_COMPONENT_TEMPLATE:
  case DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE:
  case DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL:
  case DEMANGLE_COMPONENT_PTRMEM_TYPE:
  case DEMANGLE_COMPONENT_VECTOR_TYPE:
  case DEMANGLE_COMPONENT_UNARY:
  case DEMANGLE_COMPONENT_BINARY:
  case DEMANGLE_COMPONENT_BINARY_ARGS:
  case DEMANGLE_COMPONENT_TRINARY:
  case DEMANGLE_COMPONENT_TRINARY_ARG1:
  case DEMANGLE_COMPONENT_LITERAL:
  case DEMANGLE_COMPONENT_LITERAL_NEG:
  case DEMANGLE_COMPONENT_COMPOUND_NAME:
  case DEMANGLE_COMPONENT_TAGGED_NAME:
  case DEMANGLE_COMPONENT_CLONE:
    return needs_both;
  case DEMANGLE_COMPONENT_VTABLE:
  case DEMANGLE_COMPONENT_VTT:
  case DEMANGLE_COMPONENT_TYPEINFO:
  case DEMANGLE_COMPONENT_TYPEINFO_NAME:
  case DEMANGLE_COMPONENT_TYPEINFO_FN:
  case DEMANGLE_COMPONENT_THUNK:
  case DEMANGLE_COMPONENT_VIRTUAL_THUNK:
  case DEMANGLE_COMPONENT_COVARIANT_THUNK:
  case DEMANGLE_COMPONENT_JAVA_CLASS:
  case DEMANGLE_COMPONENT_GUARD:
  case DEMANGLE_COMPONENT_TLS_INIT:
  case DEMANGLE_COMPONENT_TLS_WRAPPER:
  case DEMANGLE_COMPONENT_REFTEMP:
  case DEMANGLE_COMPONENT_HIDDEN_ALIAS:
  case DEMANGLE_COMPONENT_POINTER:
  case DEMANGLE_COMPONENT_REFERENCE:
  case DEMANGLE_COMPONENT_RVALUE_REFERENCE:
  case DEMANGLE_COMPONENT_COMPLEX:
  case DEMANGLE_COMPONENT_IMAGINARY:
  case DEMANGLE_COMPONENT_VENDOR_TYPE:
  case DEMANGLE_COMPONENT_CAST:
  case DEMANGLE_COMPONENT_NULLARY:
  case DEMANGLE_COMPONENT_TRINARY_ARG2:
  case DEMANGLE_COMPONENT_JAVA_RESOURCE:
  case DEMANGLE_COMPONENT_DECLTYPE:
  case DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS:
  case DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS:
  case DEMANGLE_COMPONENT_TRANSACTION_CLONE:
  case DEMANGLE_COMPONENT_NONTRANSACTION_CLONE:
  case DEMANGLE_COMPONENT_PACK_EXPANSION:
    return needs_left;
  case DEMANGLE_COMPONENT_ARRAY_TYPE:
  case DEMANGLE_COMPONENT_INITIALIZER_LIST:
    return needs_right;
  case DEMANGLE_COMPONENT_RESTRICT:
  case DEMANGLE_COMPONENT_VOLATILE:
  case DEMANGLE_COMPONENT_CONST:
  case DEMANGLE_COMPONENT_RESTRICT_THIS:
  case DEMANGLE_COMPONENT_VOLATILE_THIS:
  case DEMANGLE_COMPONENT_CONST_THIS:
  case DEMANGLE_COMPONENT_REFERENCE_THIS:
  case DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS:
  case DEMANGLE_COMPONENT_FUNCTION_TYPE:
  case DEMANGLE_COMPONENT_ARGLIST:
  case DEMANGLE_COMPONENT_TEMPLATE_ARGLIST:
    return needs_none;
  default:
    return not_general;
  }
}

demangle_component *d_make_comp(d_info *di, demangle_component_type type,
                                demangle_component *left,
                                demangle_component *right) {
  switch (general_rule(type)) {
  case needs_both:
    if (left == nullptr || right == nullptr)
      return nullptr;
    break;
  case needs_left:
    if (left == nullptr)
      return nullptr;
    break;
  case needs_right:
    if (right == nullptr)
      return nullptr;
    break;
  case needs_none:
    break;
  case not_general:
    return nullptr;
  }
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = type;
    p->u.s_binary.left = left;
    p->u.s_binary.right = right;
  }
  return p;
}

demangle_component *d_make_name(d_info *di, const char *s, int len) {
  demangle_component *p = d_make_empty(di);
  if (!cplus_demangle_fill_name(p, s, len))
    return nullptr;
  return p;
}

demangle_component *d_make_demangle_name_number(d_info *di,
                                                demangle_component_type type,
                                                long number) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = type;
    p->u.s_number.number = number;
  }
  return p;
}

demangle_component *d_make_builtin_type(d_info *di,
                                        const demangle_builtin_type_info *type) {
  if (type == nullptr || type->name == nullptr)
    return nullptr;
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_BUILTIN_TYPE;
    p->u.s_builtin.type = type;
  }
  return p;
}

demangle_component *d_make_operator(d_info *di,
                                    const demangle_operator_info *op) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_OPERATOR;
    p->u.s_operator.op = op;
  }
  return p;
}

demangle_component *d_make_extended_operator(d_info *di, int args,
                                             demangle_component *name) {
  demangle_component *p = d_make_empty(di);
  if (!cplus_demangle_fill_extended_operator(p, args, name))
    return nullptr;
  return p;
}

demangle_component *d_make_ctor(d_info *di, gnu_v3_ctor_kinds kind,
                                demangle_component *name) {
  demangle_component *p = d_make_empty(di);
  if (!cplus_demangle_fill_ctor(p, kind, name))
    return nullptr;
  return p;
}

demangle_component *d_make_dtor(d_info *di, gnu_v3_dtor_kinds kind,
                                demangle_component *name) {
  demangle_component *p = d_make_empty(di);
  if (!cplus_demangle_fill_dtor(p, kind, name))
    return nullptr;
  return p;
}

demangle_component *d_make_sub(d_info *di, const char *name, int len) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_SUB_STD;
    p->u.s_string.string = name;
    p->u.s_string.len = len;
  }
  return p;
}

demangle_component *d_make_character(d_info *di, int c) {
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = DEMANGLE_COMPONENT_CHARACTER;
    p->u.s_character.character = c;
  }
  return p;
}

demangle_component *d_make_unary_num(d_info *di, demangle_component_type type,
                                     demangle_component *sub, int num) {
  if (sub == nullptr)
    return nullptr;
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = type;
    p->u.s_unary_num.sub = sub;
    p->u.s_unary_num.num = num;
  }
  return p;
}

int d_add_substitution(d_info *di, demangle_component *dc) {
  if (dc == nullptr || di->next_sub >= di->num_subs)
    return 0;
  di->subs[di->next_sub++] = dc;
  return 1;
}

// ---------------------------------------------------------------------------
// Numbers.

// An optional 'n' and decimal digits, modulo 2^32 and read as a signed
// 32-bit value; no digit gives 0.
long d_number(d_info *di) {
  bool negative = d_check_char(di, 'n');
  std::uint32_t ret = 0;
  char peek = d_peek_char(di);
  while (ISDIGIT(peek)) {
    ret = ret * 10u + static_cast<std::uint32_t>(peek - '0');
    d_advance(di, 1);
    peek = d_peek_char(di);
  }
  if (negative)
    ret = 0u - ret;
  return static_cast<std::int32_t>(ret);
}

// '_' is 0; a number followed by '_' is that number plus 1.  Negative
// results mean failure.
long d_compact_number(d_info *di) {
  long num;
  if (d_peek_char(di) == '_')
    num = 0;
  else if (d_peek_char(di) == 'n')
    return -1;
  else
    num = d_number(di) + 1;
  if (num < 0 || !d_check_char(di, '_'))
    return -1;
  return num;
}

demangle_component *d_number_component(d_info *di) {
  return d_make_demangle_name_number(di, DEMANGLE_COMPONENT_NUMBER,
                                     d_number(di));
}

// '_' and a non-negative number; a missing discriminator is accepted.
int d_discriminator(d_info *di) {
  if (d_peek_char(di) != '_')
    return 1;
  d_advance(di, 1);
  return d_number(di) >= 0;
}

// ---------------------------------------------------------------------------
// The productions.  Each returns null on failure.

demangle_component *d_encoding(d_info *di, int top_level);
demangle_component *d_name(d_info *di);
demangle_component *d_unqualified_name(d_info *di);
demangle_component *d_template_args(d_info *di);
demangle_component *d_expression(d_info *di);
demangle_component *d_expr_primary(d_info *di);
demangle_component *d_function_type(d_info *di);
demangle_component *d_bare_function_type(d_info *di, int has_return_type);
demangle_component *d_parmlist(d_info *di);
demangle_component *d_substitution(d_info *di, int prefix);
demangle_component *d_special_name(d_info *di);

// A name that starts a template whose name is a constructor, destructor or
// conversion operator has no return type in its function type.
bool is_ctor_dtor_or_conversion(const demangle_component *dc) {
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

bool has_return_type(const demangle_component *dc) {
  while (is_this_qualifier(dc))
    dc = d_left(dc);
  return dc != nullptr && dc->type == DEMANGLE_COMPONENT_TEMPLATE &&
         !is_ctor_dtor_or_conversion(d_left(dc));
}

demangle_component *strip_this_qualifiers(demangle_component *dc) {
  while (is_this_qualifier(dc))
    dc = d_left(dc);
  return dc;
}

// The '.suffix' of a cloned function.
demangle_component *d_clone_suffix(d_info *di, demangle_component *encoding) {
  const char *suffix = di->n;
  const char *pend = suffix;
  if (d_peek_at(di, pend) == '.' &&
      (ISLOWER(d_peek_at(di, pend + 1)) || d_peek_at(di, pend + 1) == '_')) {
    pend += 2;
    while (ISLOWER(d_peek_at(di, pend)) || d_peek_at(di, pend) == '_')
      ++pend;
  }
  while (d_peek_at(di, pend) == '.' && ISDIGIT(d_peek_at(di, pend + 1))) {
    pend += 2;
    while (ISDIGIT(d_peek_at(di, pend)))
      ++pend;
  }
  d_advance(di, pend - suffix);
  demangle_component *n = d_make_name(di, suffix, static_cast<int>(pend - suffix));
  return d_make_comp(di, DEMANGLE_COMPONENT_CLONE, encoding, n);
}

demangle_component *d_mangled_name(d_info *di, int top_level) {
  if (!d_check_char(di, '_') && top_level)
    return nullptr;
  if (!d_check_char(di, 'Z'))
    return nullptr;
  demangle_component *p = d_encoding(di, top_level);
  if (top_level && (di->options & DMGL_PARAMS) != 0) {
    while (p != nullptr && d_peek_char(di) == '.') {
      char next = d_peek_next_char(di);
      if (!ISLOWER(next) && next != '_' && !ISDIGIT(next))
        break;
      p = d_clone_suffix(di, p);
    }
  }
  return p;
}

demangle_component *d_encoding(d_info *di, int top_level) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  char peek = d_peek_char(di);
  if (peek == 'G' || peek == 'T')
    return d_special_name(di);
  demangle_component *dc = d_name(di);
  if (dc == nullptr)
    return nullptr;
  if (top_level && (di->options & DMGL_PARAMS) == 0) {
    // Without parameters the qualifiers of a member function mean nothing.
    dc = strip_this_qualifiers(dc);
    if (dc != nullptr && dc->type == DEMANGLE_COMPONENT_LOCAL_NAME)
      dc->u.s_binary.right = strip_this_qualifiers(d_right(dc));
    return dc;
  }
  peek = d_peek_char(di);
  if (peek == '\0' || peek == 'E')
    return dc;
  demangle_component *ft = d_bare_function_type(di, has_return_type(dc));
  return d_make_comp(di, DEMANGLE_COMPONENT_TYPED_NAME, dc, ft);
}

// 'h' number '_' or 'v' number '_' number '_'; C is the letter when the
// caller has read it already.
int d_call_offset(d_info *di, char c) {
  if (c == '\0')
    c = d_next_char(di);
  if (c == 'h') {
    d_number(di);
  } else if (c == 'v') {
    d_number(di);
    if (!d_check_char(di, '_'))
      return 0;
    d_number(di);
  } else {
    return 0;
  }
  return d_check_char(di, '_');
}

demangle_component *d_java_resource(d_info *di);

demangle_component *d_special_name_t(d_info *di) {
  switch (d_next_char(di)) {
  case 'V':
    return d_make_comp(di, DEMANGLE_COMPONENT_VTABLE, cplus_demangle_type(di),
                       nullptr);
  case 'T':
    return d_make_comp(di, DEMANGLE_COMPONENT_VTT, cplus_demangle_type(di),
                       nullptr);
  case 'I':
    return d_make_comp(di, DEMANGLE_COMPONENT_TYPEINFO,
                       cplus_demangle_type(di), nullptr);
  case 'S':
    return d_make_comp(di, DEMANGLE_COMPONENT_TYPEINFO_NAME,
                       cplus_demangle_type(di), nullptr);
  case 'F':
    return d_make_comp(di, DEMANGLE_COMPONENT_TYPEINFO_FN,
                       cplus_demangle_type(di), nullptr);
  case 'J':
    return d_make_comp(di, DEMANGLE_COMPONENT_JAVA_CLASS,
                       cplus_demangle_type(di), nullptr);
  case 'H':
    return d_make_comp(di, DEMANGLE_COMPONENT_TLS_INIT, d_name(di), nullptr);
  case 'W':
    return d_make_comp(di, DEMANGLE_COMPONENT_TLS_WRAPPER, d_name(di),
                       nullptr);
  case 'h':
    if (!d_call_offset(di, 'h'))
      return nullptr;
    return d_make_comp(di, DEMANGLE_COMPONENT_THUNK, d_encoding(di, 0),
                       nullptr);
  case 'v':
    if (!d_call_offset(di, 'v'))
      return nullptr;
    return d_make_comp(di, DEMANGLE_COMPONENT_VIRTUAL_THUNK, d_encoding(di, 0),
                       nullptr);
  case 'c':
    if (!d_call_offset(di, '\0') || !d_call_offset(di, '\0'))
      return nullptr;
    return d_make_comp(di, DEMANGLE_COMPONENT_COVARIANT_THUNK,
                       d_encoding(di, 0), nullptr);
  case 'C': {
    demangle_component *derived = cplus_demangle_type(di);
    if (derived == nullptr)
      return nullptr;
    long offset = d_number(di);
    if (offset < 0 || !d_check_char(di, '_'))
      return nullptr;
    demangle_component *base = cplus_demangle_type(di);
    return d_make_comp(di, DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE, base,
                       derived);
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
    demangle_component *name = d_name(di);
    if (name == nullptr)
      return nullptr;
    demangle_component *num = d_number_component(di);
    return d_make_comp(di, DEMANGLE_COMPONENT_REFTEMP, name, num);
  }
  case 'A':
    return d_make_comp(di, DEMANGLE_COMPONENT_HIDDEN_ALIAS, d_encoding(di, 0),
                       nullptr);
  case 'T': {
    demangle_component_type type = d_next_char(di) == 'n'
                                       ? DEMANGLE_COMPONENT_NONTRANSACTION_CLONE
                                       : DEMANGLE_COMPONENT_TRANSACTION_CLONE;
    return d_make_comp(di, type, d_encoding(di, 0), nullptr);
  }
  case 'r':
    return d_java_resource(di);
  default:
    return nullptr;
  }
}

demangle_component *d_special_name(d_info *di) {
  if (d_check_char(di, 'T'))
    return d_special_name_t(di);
  if (d_check_char(di, 'G'))
    return d_special_name_g(di);
  return nullptr;
}

// "Gr": a count, '_' and that many characters less one, with "$S", "$_" and
// "$$" standing for '/', '.' and '$'.
demangle_component *d_java_resource(d_info *di) {
  long len = d_number(di);
  if (len <= 1 || !d_check_char(di, '_'))
    return nullptr;
  --len;
  demangle_component *p = nullptr;
  while (len > 0) {
    demangle_component *next;
    char c = d_peek_char(di);
    if (c == '\0')
      return nullptr;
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
      d_advance(di, 2);
      len -= 2;
      next = d_make_character(di, c);
    } else {
      const char *str = di->n;
      long i = 0;
      while (i < len && d_peek_at(di, str + i) != '\0' &&
             d_peek_at(di, str + i) != '$')
        ++i;
      d_advance(di, i);
      len -= i;
      next = d_make_name(di, str, static_cast<int>(i));
    }
    if (next == nullptr)
      return nullptr;
    p = p == nullptr ? next
                     : d_make_comp(di, DEMANGLE_COMPONENT_COMPOUND_NAME, p, next);
    if (p == nullptr)
      return nullptr;
  }
  return d_make_comp(di, DEMANGLE_COMPONENT_JAVA_RESOURCE, p, nullptr);
}

demangle_component *d_nested_name(d_info *di);
demangle_component *d_local_name(d_info *di);

demangle_component *d_name(d_info *di) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  char peek = d_peek_char(di);
  switch (peek) {
  case 'N':
    return d_nested_name(di);
  case 'Z':
    return d_local_name(di);
  case 'L':
  case 'U':
    return d_unqualified_name(di);
  case 'S': {
    demangle_component *dc;
    bool subst;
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
    if (dc == nullptr || d_peek_char(di) != 'I')
      return dc;
    // A standard substitution followed by arguments is already a
    // candidate; "St" and a name becomes one here.
    if (!subst && !d_add_substitution(di, dc))
      return nullptr;
    demangle_component *args = d_template_args(di);
    return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, dc, args);
  }
  default: {
    demangle_component *dc = d_unqualified_name(di);
    if (dc == nullptr || d_peek_char(di) != 'I')
      return dc;
    if (!d_add_substitution(di, dc))
      return nullptr;
    demangle_component *args = d_template_args(di);
    return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, dc, args);
  }
  }
}

// Qualifiers 'r', 'V' and 'K' wrap what follows; *PRET receives the
// outermost and the result is where the inner part goes.
demangle_component **d_cv_qualifiers(d_info *di, demangle_component **pret,
                                     int member_fn) {
  demangle_component **pstart = pret;
  char peek = d_peek_char(di);
  while (peek == 'r' || peek == 'V' || peek == 'K') {
    d_advance(di, 1);
    demangle_component_type t;
    if (peek == 'r') {
      t = member_fn ? DEMANGLE_COMPONENT_RESTRICT_THIS
                    : DEMANGLE_COMPONENT_RESTRICT;
      di->expansion += sizeof "restrict";
    } else if (peek == 'V') {
      t = member_fn ? DEMANGLE_COMPONENT_VOLATILE_THIS
                    : DEMANGLE_COMPONENT_VOLATILE;
      di->expansion += sizeof "volatile";
    } else {
      t = member_fn ? DEMANGLE_COMPONENT_CONST_THIS : DEMANGLE_COMPONENT_CONST;
      di->expansion += sizeof "const";
    }
    *pret = d_make_comp(di, t, nullptr, nullptr);
    if (*pret == nullptr)
      return nullptr;
    pret = &(*pret)->u.s_binary.left;
    peek = d_peek_char(di);
  }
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
  return pret;
}

// 'R' or 'O' after a member function's parameters; SUB is what it
// qualifies.
demangle_component *d_ref_qualifier(d_info *di, demangle_component *sub) {
  char peek = d_peek_char(di);
  if (peek != 'R' && peek != 'O')
    return sub;
  d_advance(di, 1);
  demangle_component_type t = peek == 'R'
                                  ? DEMANGLE_COMPONENT_REFERENCE_THIS
                                  : DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS;
  di->expansion += peek == 'R' ? 2 : 3;
  return d_make_comp(di, t, sub, nullptr);
}

demangle_component *d_template_param(d_info *di) {
  if (!d_check_char(di, 'T'))
    return nullptr;
  long param = d_compact_number(di);
  if (param < 0)
    return nullptr;
  ++di->did_subs;
  return d_make_demangle_name_number(di, DEMANGLE_COMPONENT_TEMPLATE_PARAM,
                                     param);
}

// The pieces of a nested name up to its 'E', combined left to right.
demangle_component *d_prefix(d_info *di) {
  demangle_component *ret = nullptr;
  for (;;) {
    char peek = d_peek_char(di);
    if (peek == '\0')
      return nullptr;
    if (peek == 'E')
      return ret;
    demangle_component_type comb_type = DEMANGLE_COMPONENT_QUAL_NAME;
    demangle_component *dc;
    if (peek == 'D') {
      char peek2 = d_peek_next_char(di);
      if (peek2 == 'T' || peek2 == 't')
        dc = cplus_demangle_type(di);  // decltype
      else
        dc = d_unqualified_name(di);
    } else if (ISDIGIT(peek) || ISLOWER(peek) || peek == 'C' || peek == 'U' ||
               peek == 'L') {
      dc = d_unqualified_name(di);
    } else if (peek == 'S') {
      dc = d_substitution(di, 1);
    } else if (peek == 'I') {
      if (ret == nullptr)
        return nullptr;
      comb_type = DEMANGLE_COMPONENT_TEMPLATE;
      dc = d_template_args(di);
    } else if (peek == 'T') {
      dc = d_template_param(di);
    } else if (peek == 'M') {
      // The scope of a lambda's initializer: nothing to print.
      if (ret == nullptr)
        return nullptr;
      d_advance(di, 1);
      continue;
    } else {
      return nullptr;
    }
    // A failed piece fails the name; it is never skipped.
    if (dc == nullptr)
      return nullptr;
    ret = ret == nullptr ? dc : d_make_comp(di, comb_type, ret, dc);
    if (peek != 'S' && d_peek_char(di) != 'E') {
      if (!d_add_substitution(di, ret))
        return nullptr;
    }
  }
}

demangle_component *d_nested_name(d_info *di) {
  if (!d_check_char(di, 'N'))
    return nullptr;
  demangle_component *ret = nullptr;
  demangle_component **pret = d_cv_qualifiers(di, &ret, 1);
  if (pret == nullptr)
    return nullptr;
  // The ref-qualifier is read before the prefix and ends up outermost.
  demangle_component *rqual = nullptr;
  if (d_peek_char(di) == 'R' || d_peek_char(di) == 'O') {
    rqual = d_ref_qualifier(di, nullptr);
    if (rqual == nullptr)
      return nullptr;
  }
  *pret = d_prefix(di);
  if (*pret == nullptr)
    return nullptr;
  if (rqual != nullptr) {
    rqual->u.s_binary.left = ret;
    ret = rqual;
  }
  if (!d_check_char(di, 'E'))
    return nullptr;
  return ret;
}

demangle_component *d_local_name(d_info *di) {
  if (!d_check_char(di, 'Z'))
    return nullptr;
  demangle_component *function = d_encoding(di, 0);
  if (function == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  demangle_component *name;
  if (d_peek_char(di) == 's') {
    d_advance(di, 1);
    if (!d_discriminator(di))
      return nullptr;
    name = d_make_name(di, "string literal", sizeof "string literal" - 1);
  } else {
    long num = -1;
    if (d_peek_char(di) == 'd') {
      // The scope of a default argument.
      d_advance(di, 1);
      num = d_compact_number(di);
      if (num < 0)
        return nullptr;
    }
    name = d_name(di);
    if (name == nullptr)
      return nullptr;
    // Lambdas and unnamed types carry their own numbers.
    if (name->type != DEMANGLE_COMPONENT_LAMBDA &&
        name->type != DEMANGLE_COMPONENT_UNNAMED_TYPE &&
        !d_discriminator(di))
      return nullptr;
    if (num >= 0)
      name = d_make_unary_num(di, DEMANGLE_COMPONENT_DEFAULT_ARG, name,
                              static_cast<int>(num));
  }
  return d_make_comp(di, DEMANGLE_COMPONENT_LOCAL_NAME, function, name);
}

// LEN characters of the input as a name.
demangle_component *d_identifier(d_info *di, long len) {
  const char *name = di->n;
  if (di->send - name < len)
    return nullptr;
  d_advance(di, len);
  // Java may append a '$' to names that are keywords in C++.
  if ((di->options & DMGL_JAVA) != 0 && d_peek_char(di) == '$')
    d_advance(di, 1);
  // The compiler names an anonymous namespace "_GLOBAL_" plus a marker
  // character and 'N'.
  static const char anon_prefix[] = "_GLOBAL_";
  static const char anon_text[] = "(anonymous namespace)";
  const long prefix_len = sizeof anon_prefix - 1;
  if (len >= prefix_len + 2 && std::memcmp(name, anon_prefix, prefix_len) == 0) {
    char c = name[prefix_len];
    if ((c == '.' || c == '_' || c == '$') && name[prefix_len + 1] == 'N') {
      di->expansion -= static_cast<int>(len) - (int)(sizeof anon_text - 1);
      return d_make_name(di, anon_text, sizeof anon_text - 1);
    }
  }
  return d_make_name(di, name, static_cast<int>(len));
}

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
  if (c1 == 'v' && ISDIGIT(c2))
    return d_make_extended_operator(di, c2 - '0', d_source_name(di));
  if (c1 == 'c' && c2 == 'v')
    return d_make_comp(di, DEMANGLE_COMPONENT_CAST, cplus_demangle_type(di),
                       nullptr);
  int low = 0;
  int high = D_OPERATOR_COUNT;
  while (low < high) {
    int i = low + (high - low) / 2;
    const demangle_operator_info *p = &cplus_demangle_operators[i];
    if (c1 == p->code[0] && c2 == p->code[1])
      return d_make_operator(di, p);
    if (c1 < p->code[0] || (c1 == p->code[0] && c2 < p->code[1]))
      high = i;
    else
      low = i + 1;
  }
  return nullptr;
}

demangle_component *d_ctor_dtor_name(d_info *di) {
  if (di->last_name != nullptr) {
    if (di->last_name->type == DEMANGLE_COMPONENT_NAME)
      di->expansion += di->last_name->u.s_name.len;
    else if (di->last_name->type == DEMANGLE_COMPONENT_SUB_STD)
      di->expansion += di->last_name->u.s_string.len;
  }
  if (d_check_char(di, 'C')) {
    gnu_v3_ctor_kinds kind;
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
  if (!d_check_char(di, 'U') || !d_check_char(di, 'l'))
    return nullptr;
  demangle_component *tl = d_parmlist(di);
  if (tl == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  long num = d_compact_number(di);
  if (num < 0)
    return nullptr;
  demangle_component *ret =
      d_make_unary_num(di, DEMANGLE_COMPONENT_LAMBDA, tl, static_cast<int>(num));
  if (!d_add_substitution(di, ret))
    return nullptr;
  return ret;
}

demangle_component *d_unnamed_type(d_info *di) {
  if (!d_check_char(di, 'U') || !d_check_char(di, 't'))
    return nullptr;
  long num = d_compact_number(di);
  if (num < 0)
    return nullptr;
  demangle_component *ret =
      d_make_demangle_name_number(di, DEMANGLE_COMPONENT_UNNAMED_TYPE, num);
  if (!d_add_substitution(di, ret))
    return nullptr;
  return ret;
}

// Each 'B' and a source name tags the name before it.  The tag is no class
// name, so the name a constructor takes stays what it was.
demangle_component *d_abi_tags(d_info *di, demangle_component *dc) {
  demangle_component *hold_last_name = di->last_name;
  while (dc != nullptr && d_peek_char(di) == 'B') {
    d_advance(di, 1);
    demangle_component *tag = d_source_name(di);
    dc = d_make_comp(di, DEMANGLE_COMPONENT_TAGGED_NAME, dc, tag);
    if (tag != nullptr)
      di->last_name = hold_last_name;
  }
  return dc;
}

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
    if (ret == nullptr || !d_discriminator(di))
      return nullptr;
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
  if (!d_check_char(di, 'S'))
    return nullptr;
  char c = d_next_char(di);
  if (c == '_' || ISDIGIT(c) || ISUPPER(c)) {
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
        if (id > UINT32_MAX)
          return nullptr;
        c = d_next_char(di);
      } while (c != '_');
      ++id;
    }
    if (id >= static_cast<std::uint64_t>(di->next_sub))
      return nullptr;
    ++di->did_subs;
    return di->subs[id];
  }

  bool verbose = (di->options & DMGL_VERBOSE) != 0;
  if (!verbose && prefix) {
    // A constructor or destructor of a standard class prints its full name.
    char peek = d_peek_char(di);
    if (peek == 'C' || peek == 'D')
      verbose = true;
  }
  for (const d_standard_sub_info &p : standard_subs) {
    if (c != p.code)
      continue;
    if (p.set_last_name != nullptr)
      di->last_name = d_make_sub(di, p.set_last_name, p.set_last_name_len);
    const char *s = verbose ? p.full_expansion : p.simple_expansion;
    int len = verbose ? p.full_len : p.simple_len;
    di->expansion += len;
    return d_make_sub(di, s, len);
  }
  return nullptr;
}

// 'A' [dimension] '_' element type.
demangle_component *d_array_type(d_info *di) {
  if (!d_check_char(di, 'A'))
    return nullptr;
  demangle_component *dim;
  char peek = d_peek_char(di);
  if (peek == '_') {
    dim = nullptr;
  } else if (ISDIGIT(peek)) {
    const char *s = di->n;
    do {
      d_advance(di, 1);
      peek = d_peek_char(di);
    } while (ISDIGIT(peek));
    dim = d_make_name(di, s, static_cast<int>(di->n - s));
    if (dim == nullptr)
      return nullptr;
  } else {
    dim = d_expression(di);
    if (dim == nullptr)
      return nullptr;
  }
  if (!d_check_char(di, '_'))
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_ARRAY_TYPE, dim,
                     cplus_demangle_type(di));
}

demangle_component *d_vector_type(d_info *di) {
  demangle_component *dim;
  if (d_peek_char(di) == '_') {
    d_advance(di, 1);
    dim = d_expression(di);
  } else {
    dim = d_number_component(di);
  }
  if (dim == nullptr || !d_check_char(di, '_'))
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_VECTOR_TYPE, dim,
                     cplus_demangle_type(di));
}

demangle_component *d_pointer_to_member_type(d_info *di) {
  if (!d_check_char(di, 'M'))
    return nullptr;
  demangle_component *cl = cplus_demangle_type(di);
  if (cl == nullptr)
    return nullptr;
  demangle_component *mem = cplus_demangle_type(di);
  if (mem == nullptr)
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_PTRMEM_TYPE, cl, mem);
}

// "DF": fixed-point types; the bit counts do not show in the text.
demangle_component *d_fixed_type(d_info *di) {
  demangle_component *ret = d_make_empty(di);
  if (ret == nullptr)
    return nullptr;
  ret->type = DEMANGLE_COMPONENT_FIXED_TYPE;
  ret->u.s_fixed.accum = ISDIGIT(d_peek_char(di)) ? 1 : 0;
  if (ret->u.s_fixed.accum)
    d_number(di);
  ret->u.s_fixed.length = cplus_demangle_type(di);
  if (ret->u.s_fixed.length == nullptr)
    return nullptr;
  d_number(di);
  ret->u.s_fixed.sat = d_next_char(di) == 's' ? 1 : 0;
  return ret;
}

// The two-letter codes that start with 'D'; CAN_SUBST says whether the
// result is a substitution candidate.
demangle_component *d_d_type(d_info *di, bool *can_subst) {
  *can_subst = false;
  d_advance(di, 1);
  char peek = d_next_char(di);
  switch (peek) {
  case 'T':
  case 't': {
    demangle_component *ret = d_make_comp(di, DEMANGLE_COMPONENT_DECLTYPE,
                                          d_expression(di), nullptr);
    if (ret == nullptr || !d_check_char(di, 'E'))
      return nullptr;
    *can_subst = true;
    return ret;
  }
  case 'p': {
    *can_subst = true;
    return d_make_comp(di, DEMANGLE_COMPONENT_PACK_EXPANSION,
                       cplus_demangle_type(di), nullptr);
  }
  case 'a':
    return d_make_name(di, "auto", 4);
  case 'f':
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
  demangle_component **pret = d_cv_qualifiers(di, &ret, 0);
  if (pret == nullptr)
    return nullptr;
  if (d_peek_char(di) == 'F')
    *pret = d_function_type(di);
  else
    *pret = cplus_demangle_type(di);
  if (*pret == nullptr)
    return nullptr;
  if ((*pret)->type == DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS ||
      (*pret)->type == DEMANGLE_COMPONENT_REFERENCE_THIS) {
    // The ref-qualifier prints after the cv-qualifiers, so it moves
    // outside them.
    demangle_component *fn = d_left(*pret);
    (*pret)->u.s_binary.left = ret;
    ret = *pret;
    *pret = fn;
  }
  if (!d_add_substitution(di, ret))
    return nullptr;
  return ret;
}

demangle_component *d_type_with_operand(d_info *di,
                                        demangle_component_type type) {
  d_advance(di, 1);
  return d_make_comp(di, type, cplus_demangle_type(di), nullptr);
}

demangle_component *d_type(d_info *di) {
  char peek = d_peek_char(di);
  if (peek == 'r' || peek == 'V' || peek == 'K')
    return d_qualified_type(di);

  bool can_subst = true;
  demangle_component *ret;
  switch (peek) {
  case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g':
  case 'h': case 'i': case 'j': case 'l': case 'm': case 'n': case 'o':
  case 's': case 't': case 'v': case 'w': case 'x': case 'y': case 'z':
    ret = d_make_builtin_type(di, &cplus_demangle_builtin_types[peek - 'a']);
    if (ret != nullptr)
      di->expansion += ret->u.s_builtin.type->len;
    can_subst = false;
    d_advance(di, 1);
    break;
  case 'u': {
    d_advance(di, 1);
    ret = d_make_comp(di, DEMANGLE_COMPONENT_VENDOR_TYPE, d_source_name(di),
                      nullptr);
    break;
  }
  case 'F':
    ret = d_function_type(di);
    break;
  case '0': case '1': case '2': case '3': case '4':
  case '5': case '6': case '7': case '8': case '9':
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
      if (!d_add_substitution(di, ret))
        return nullptr;
      demangle_component *args = d_template_args(di);
      ret = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, ret, args);
    }
    break;
  case 'S': {
    char peek_next = d_peek_next_char(di);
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
      if (ret != nullptr && ret->type == DEMANGLE_COMPONENT_SUB_STD)
        can_subst = false;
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
    demangle_component *name = d_source_name(di);
    if (name == nullptr)
      return nullptr;
    ret = d_make_comp(di, DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL,
                      cplus_demangle_type(di), name);
    break;
  }
  case 'D':
    ret = d_d_type(di, &can_subst);
    break;
  default:
    return nullptr;
  }
  if (ret == nullptr)
    return nullptr;
  if (can_subst && !d_add_substitution(di, ret))
    return nullptr;
  return ret;
}

demangle_component *d_function_type(d_info *di) {
  if (!d_check_char(di, 'F'))
    return nullptr;
  if (d_peek_char(di) == 'Y')
    d_advance(di, 1);  // extern "C" makes no difference to the text
  demangle_component *ret = d_bare_function_type(di, 1);
  if (ret == nullptr)
    return nullptr;
  ret = d_ref_qualifier(di, ret);
  if (ret == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  return ret;
}

// Parameter types up to 'E', '.', the end of the input or a ref-qualifier
// of the function itself.
demangle_component *d_parmlist(d_info *di) {
  demangle_component *tl = nullptr;
  demangle_component **ptl = &tl;
  for (;;) {
    char peek = d_peek_char(di);
    if (peek == '\0' || peek == 'E' || peek == '.')
      break;
    if ((peek == 'R' || peek == 'O') && d_peek_next_char(di) == 'E')
      break;
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr)
      return nullptr;
    *ptl = d_make_comp(di, DEMANGLE_COMPONENT_ARGLIST, type, nullptr);
    if (*ptl == nullptr)
      return nullptr;
    ptl = &(*ptl)->u.s_binary.right;
  }
  // A function without parameters still has the single type void.
  if (tl == nullptr)
    return nullptr;
  if (d_right(tl) == nullptr && d_left(tl)->type == DEMANGLE_COMPONENT_BUILTIN_TYPE &&
      d_left(tl)->u.s_builtin.type->print == D_PRINT_VOID) {
    di->expansion -= d_left(tl)->u.s_builtin.type->len;
    tl->u.s_binary.left = nullptr;
  }
  return tl;
}

demangle_component *d_bare_function_type(d_info *di, int has_return_type) {
  if (d_peek_char(di) == 'J') {
    d_advance(di, 1);
    has_return_type = 1;
  }
  demangle_component *return_type = nullptr;
  if (has_return_type) {
    return_type = cplus_demangle_type(di);
    if (return_type == nullptr)
      return nullptr;
  }
  demangle_component *tl = d_parmlist(di);
  if (tl == nullptr)
    return nullptr;
  return d_make_comp(di, DEMANGLE_COMPONENT_FUNCTION_TYPE, return_type, tl);
}

demangle_component *d_template_arg(d_info *di) {
  switch (d_peek_char(di)) {
  case 'X': {
    d_advance(di, 1);
    demangle_component *ret = d_expression(di);
    if (!d_check_char(di, 'E'))
      return nullptr;
    return ret;
  }
  case 'L':
    return d_expr_primary(di);
  case 'I':
  case 'J':
    return d_template_args(di);  // an argument pack
  default:
    return cplus_demangle_type(di);
  }
}

demangle_component *d_template_args(d_info *di) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  // The arguments' names must not become the class name a constructor
  // after them takes.
  demangle_component *hold_last_name = di->last_name;
  char peek = d_peek_char(di);
  if (peek != 'I' && peek != 'J')
    return nullptr;
  d_advance(di, 1);
  if (d_peek_char(di) == 'E') {
    d_advance(di, 1);
    return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE_ARGLIST, nullptr,
                       nullptr);
  }
  demangle_component *al = nullptr;
  demangle_component **pal = &al;
  for (;;) {
    demangle_component *a = d_template_arg(di);
    if (a == nullptr)
      return nullptr;
    *pal = d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE_ARGLIST, a, nullptr);
    if (*pal == nullptr)
      return nullptr;
    pal = &(*pal)->u.s_binary.right;
    if (d_peek_char(di) == 'E') {
      d_advance(di, 1);
      break;
    }
  }
  di->last_name = hold_last_name;
  return al;
}

// Expressions up to TERMINATOR as a chain of ARGLIST.
demangle_component *d_exprlist(d_info *di, char terminator) {
  if (d_peek_char(di) == terminator) {
    d_advance(di, 1);
    return d_make_comp(di, DEMANGLE_COMPONENT_ARGLIST, nullptr, nullptr);
  }
  demangle_component *list = nullptr;
  demangle_component **p = &list;
  for (;;) {
    demangle_component *arg = d_expression(di);
    if (arg == nullptr)
      return nullptr;
    *p = d_make_comp(di, DEMANGLE_COMPONENT_ARGLIST, arg, nullptr);
    if (*p == nullptr)
      return nullptr;
    p = &(*p)->u.s_binary.right;
    if (d_peek_char(di) == terminator) {
      d_advance(di, 1);
      break;
    }
  }
  return list;
}

bool op_is_new_cast(const demangle_component *op) {
  if (op == nullptr || op->type != DEMANGLE_COMPONENT_OPERATOR)
    return false;
  const char *code = op->u.s_operator.op->code;
  return code[1] == 'c' &&
         (code[0] == 's' || code[0] == 'd' || code[0] == 'c' || code[0] == 'r');
}

// An unqualified name, with template arguments when 'I' follows.
demangle_component *d_name_with_args(d_info *di) {
  demangle_component *name = d_unqualified_name(di);
  if (name == nullptr || d_peek_char(di) != 'I')
    return name;
  demangle_component *args = d_template_args(di);
  return d_make_comp(di, DEMANGLE_COMPONENT_TEMPLATE, name, args);
}

demangle_component *d_unary_expression(d_info *di, demangle_component *op,
                                       const char *code) {
  bool suffix = false;
  // "pp_" and "mm_" are the prefix forms; without '_' the operator follows
  // its operand.
  if (code != nullptr && (code[0] == 'p' || code[0] == 'm') &&
      code[1] == code[0])
    suffix = !d_check_char(di, '_');
  demangle_component *operand;
  if (op->type == DEMANGLE_COMPONENT_CAST && d_check_char(di, '_'))
    operand = d_exprlist(di, 'E');
  else
    operand = d_expression(di);
  if (suffix)
    operand = d_make_comp(di, DEMANGLE_COMPONENT_BINARY_ARGS, operand, operand);
  return d_make_comp(di, DEMANGLE_COMPONENT_UNARY, op, operand);
}

demangle_component *d_binary_expression(d_info *di, demangle_component *op,
                                        const char *code) {
  demangle_component *left =
      op_is_new_cast(op) ? cplus_demangle_type(di) : d_expression(di);
  if (left == nullptr)
    return nullptr;
  demangle_component *right;
  if (std::strcmp(code, "cl") == 0)
    right = d_exprlist(di, 'E');
  else if (std::strcmp(code, "dt") == 0 || std::strcmp(code, "pt") == 0)
    right = d_name_with_args(di);
  else
    right = d_expression(di);
  demangle_component *args =
      d_make_comp(di, DEMANGLE_COMPONENT_BINARY_ARGS, left, right);
  return d_make_comp(di, DEMANGLE_COMPONENT_BINARY, op, args);
}

demangle_component *d_trinary_expression(d_info *di, demangle_component *op,
                                         const char *code) {
  demangle_component *first, *second, *third;
  if (std::strcmp(code, "qu") == 0) {
    first = d_expression(di);
    second = first != nullptr ? d_expression(di) : nullptr;
    third = second != nullptr ? d_expression(di) : nullptr;
    if (third == nullptr)
      return nullptr;
  } else if (code[0] == 'n' && (code[1] == 'w' || code[1] == 'a')) {
    // new: placement list '_' type and the initializer.
    first = d_exprlist(di, '_');
    if (first == nullptr)
      return nullptr;
    second = cplus_demangle_type(di);
    if (second == nullptr)
      return nullptr;
    if (d_peek_char(di) == 'E') {
      d_advance(di, 1);
      third = nullptr;
    } else if (d_peek_char(di) == 'p' && d_peek_next_char(di) == 'i') {
      d_advance(di, 2);
      third = d_exprlist(di, 'E');
      if (third == nullptr)
        return nullptr;
    } else if (d_peek_char(di) == 'i' && d_peek_next_char(di) == 'l') {
      third = d_expression(di);
      if (third == nullptr)
        return nullptr;
    } else {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  demangle_component *arg2 =
      d_make_comp(di, DEMANGLE_COMPONENT_TRINARY_ARG2, second, third);
  demangle_component *arg1 =
      d_make_comp(di, DEMANGLE_COMPONENT_TRINARY_ARG1, first, arg2);
  return d_make_comp(di, DEMANGLE_COMPONENT_TRINARY, op, arg1);
}

demangle_component *d_operator_expression(d_info *di) {
  demangle_component *op = d_operator_name(di);
  if (op == nullptr)
    return nullptr;
  const char *code = nullptr;
  int args;
  switch (op->type) {
  case DEMANGLE_COMPONENT_OPERATOR:
    code = op->u.s_operator.op->code;
    di->expansion += op->u.s_operator.op->len - 2;
    if (std::strcmp(code, "st") == 0)
      return d_make_comp(di, DEMANGLE_COMPONENT_UNARY, op,
                         cplus_demangle_type(di));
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
    if (code == nullptr)
      return nullptr;  // an extended operator of two operands
    return d_binary_expression(di, op, code);
  case 3:
    if (code == nullptr)
      return nullptr;
    return d_trinary_expression(di, op, code);
  default:
    return nullptr;
  }
}

demangle_component *d_expression_1(d_info *di) {
  char peek = d_peek_char(di);
  char peek2 = d_peek_next_char(di);
  if (peek == 'L')
    return d_expr_primary(di);
  if (peek == 'T')
    return d_template_param(di);
  if (peek == 's' && peek2 == 'r') {
    d_advance(di, 2);
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr)
      return nullptr;
    demangle_component *name = d_name_with_args(di);
    return d_make_comp(di, DEMANGLE_COMPONENT_QUAL_NAME, type, name);
  }
  if (peek == 's' && peek2 == 'p') {
    d_advance(di, 2);
    return d_make_comp(di, DEMANGLE_COMPONENT_PACK_EXPANSION, d_expression(di),
                       nullptr);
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
      if (index < 0)
        return nullptr;
      ++index;
    }
    return d_make_demangle_name_number(di, DEMANGLE_COMPONENT_FUNCTION_PARAM,
                                       index);
  }
  if (ISDIGIT(peek) || (peek == 'o' && peek2 == 'n')) {
    // A dependent name, as in decltype (f (t)); "on" marks an
    // operator-function-id.
    if (peek == 'o')
      d_advance(di, 2);
    return d_name_with_args(di);
  }
  if ((peek == 'i' || peek == 't') && peek2 == 'l') {
    // A braced initializer list, untyped or typed.
    d_advance(di, 2);
    demangle_component *type = nullptr;
    if (peek == 't') {
      type = cplus_demangle_type(di);
      if (type == nullptr)
        return nullptr;
    }
    return d_make_comp(di, DEMANGLE_COMPONENT_INITIALIZER_LIST, type,
                       d_exprlist(di, 'E'));
  }
  return d_operator_expression(di);
}

demangle_component *d_expression(d_info *di) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  return d_expression_1(di);
}

// 'L' then a mangled name, or a type and its value, then 'E'.
demangle_component *d_expr_primary(d_info *di) {
  if (!d_check_char(di, 'L'))
    return nullptr;
  demangle_component *ret;
  char peek = d_peek_char(di);
  if (peek == '_' || peek == 'Z') {
    ret = cplus_demangle_mangled_name(di, 0);
  } else {
    demangle_component *type = cplus_demangle_type(di);
    if (type == nullptr)
      return nullptr;
    // A type the printer shows as a suffix does not appear in the text.
    if (type->type == DEMANGLE_COMPONENT_BUILTIN_TYPE &&
        type->u.s_builtin.type->print != D_PRINT_DEFAULT)
      di->expansion -= type->u.s_builtin.type->len;
    demangle_component_type t = DEMANGLE_COMPONENT_LITERAL;
    if (d_peek_char(di) == 'n') {
      t = DEMANGLE_COMPONENT_LITERAL_NEG;
      d_advance(di, 1);
    }
    const char *s = di->n;
    while (d_peek_char(di) != 'E') {
      if (d_peek_char(di) == '\0')
        return nullptr;
      d_advance(di, 1);
    }
    ret = d_make_comp(di, t, type, d_make_name(di, s, static_cast<int>(di->n - s)));
  }
  if (ret == nullptr || !d_check_char(di, 'E'))
    return nullptr;
  return ret;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public productions and fillers.

demangle_component *cplus_demangle_mangled_name(d_info *di, int top_level) {
  return d_mangled_name(di, top_level);
}

demangle_component *cplus_demangle_type(d_info *di) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  return d_type(di);
}

void cplus_demangle_init_info(const char *mangled, int options, std::size_t len,
                              d_info *di) {
  di->s = mangled;
  di->send = mangled + len;
  di->options = options;
  di->n = mangled;
  // No name needs more components than twice its length, nor more
  // substitutions than its length.
  di->num_comps = static_cast<int>(2 * len);
  di->next_comp = 0;
  di->num_subs = static_cast<int>(len);
  di->next_sub = 0;
  di->did_subs = 0;
  di->last_name = nullptr;
  di->expansion = 0;
  di->comps = nullptr;
  di->subs = nullptr;
  di->depth = 0;
}

int cplus_demangle_fill_name(demangle_component *p, const char *s, int len) {
  if (p == nullptr || s == nullptr || len == 0)
    return 0;
  p->type = DEMANGLE_COMPONENT_NAME;
  p->u.s_name.s = s;
  p->u.s_name.len = len;
  return 1;
}

int cplus_demangle_fill_extended_operator(demangle_component *p, int args,
                                          demangle_component *name) {
  if (p == nullptr || args < 0 || name == nullptr)
    return 0;
  p->type = DEMANGLE_COMPONENT_EXTENDED_OPERATOR;
  p->u.s_extended_operator.args = args;
  p->u.s_extended_operator.name = name;
  return 1;
}

int cplus_demangle_fill_ctor(demangle_component *p, gnu_v3_ctor_kinds kind,
                             demangle_component *name) {
  if (p == nullptr || name == nullptr || (int)kind < gnu_v3_complete_object_ctor ||
      (int)kind > gnu_v3_object_ctor_group)
    return 0;
  p->type = DEMANGLE_COMPONENT_CTOR;
  p->u.s_ctor.kind = kind;
  p->u.s_ctor.name = name;
  return 1;
}

int cplus_demangle_fill_dtor(demangle_component *p, gnu_v3_dtor_kinds kind,
                             demangle_component *name) {
  if (p == nullptr || name == nullptr || (int)kind < gnu_v3_deleting_dtor ||
      (int)kind > gnu_v3_object_dtor_group)
    return 0;
  p->type = DEMANGLE_COMPONENT_DTOR;
  p->u.s_dtor.kind = kind;
  p->u.s_dtor.name = name;
  return 1;
}

// ---------------------------------------------------------------------------
// The entry points that parse and print.

namespace {

enum demangle_input_kind { input_mangled, input_global_ctors, input_global_dtors, input_type };

// What the text after "_GLOBAL_?I_" or "_GLOBAL_?D_" names: an encoding
// after "_Z", otherwise the plain text.
demangle_component *d_make_demangle_mangled_name(d_info *di, const char *s) {
  if (d_peek_char(di) != '_' || d_peek_next_char(di) != 'Z')
    return d_make_name(di, s, static_cast<int>(std::strlen(s)));
  d_advance(di, 2);
  return d_encoding(di, 0);
}

bool classify_input(const char *mangled, int options, demangle_input_kind *kind) {
  if (mangled[0] == '_' && mangled[1] == 'Z') {
    *kind = input_mangled;
    return true;
  }
  if (std::strncmp(mangled, "_GLOBAL_", 8) == 0 &&
      (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$') &&
      (mangled[9] == 'D' || mangled[9] == 'I') && mangled[10] == '_') {
    *kind = mangled[9] == 'I' ? input_global_ctors : input_global_dtors;
    return true;
  }
  if ((options & DMGL_TYPES) == 0)
    return false;
  *kind = input_type;
  return true;
}

// Sets up DI with heap pools; false when they cannot be had.  The pools
// live on the heap so that a long name cannot exhaust the stack.
bool d_info_with_pools(const char *mangled, int options, d_info *di) {
  std::size_t len = std::strlen(mangled);
  // The pool sizes are ints; a name this long is no symbol.
  if (len > static_cast<std::size_t>(INT32_MAX / 2))
    return false;
  cplus_demangle_init_info(mangled, options, len, di);
  di->comps = static_cast<demangle_component *>(
      std::malloc(sizeof(demangle_component) * (di->num_comps > 0 ? di->num_comps : 1)));
  di->subs = static_cast<demangle_component **>(
      std::malloc(sizeof(demangle_component *) * (di->num_subs > 0 ? di->num_subs : 1)));
  if (di->comps == nullptr || di->subs == nullptr) {
    std::free(di->comps);
    std::free(di->subs);
    return false;
  }
  return true;
}

void d_info_free_pools(d_info *di) {
  std::free(di->comps);
  std::free(di->subs);
}

demangle_component *d_parse_input(d_info *di, demangle_input_kind kind) {
  switch (kind) {
  case input_type:
    return cplus_demangle_type(di);
  case input_mangled:
    return cplus_demangle_mangled_name(di, 1);
  case input_global_ctors:
  case input_global_dtors: {
    d_advance(di, 11);
    demangle_component *name = d_make_demangle_mangled_name(di, di->n);
    demangle_component *dc =
        d_make_comp(di,
                    kind == input_global_ctors
                        ? DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS
                        : DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS,
                    name, nullptr);
    di->n = di->send;
    return dc;
  }
  }
  return nullptr;
}

int d_demangle_callback(const char *mangled, int options,
                        demangle_callbackref callback, void *opaque) {
  if (mangled == nullptr)
    return 0;
  demangle_input_kind kind;
  if (!classify_input(mangled, options, &kind))
    return 0;
  d_info di;
  if (!d_info_with_pools(mangled, options, &di))
    return 0;
  demangle_component *dc = d_parse_input(&di, kind);
  // With parameters the whole input must be read.
  if ((options & DMGL_PARAMS) != 0 && d_peek_char(&di) != '\0')
    dc = nullptr;
  int status = dc != nullptr
                   ? cplus_demangle_print_callback(options, dc, callback, opaque)
                   : 0;
  d_info_free_pools(&di);
  return status;
}

char *d_demangle(const char *mangled, int options) {
  d_growable_string dgs;
  d_growable_string_init(&dgs, 0);
  if (!d_demangle_callback(mangled, options, d_growable_string_callback_adapter,
                           &dgs)) {
    std::free(dgs.buf);
    return nullptr;
  }
  if (dgs.allocation_failure)
    return nullptr;
  return dgs.buf;
}

}  // namespace

char *cplus_demangle_v3(const char *mangled, int options) {
  return d_demangle(mangled, options);
}

int cplus_demangle_v3_callback(const char *mangled, int options,
                               demangle_callbackref callback, void *opaque) {
  return d_demangle_callback(mangled, options, callback, opaque);
}

char *java_demangle_v3(const char *mangled) {
  return d_demangle(mangled, DMGL_JAVA | DMGL_PARAMS | DMGL_RET_POSTFIX);
}

int java_demangle_v3_callback(const char *mangled,
                              demangle_callbackref callback, void *opaque) {
  return d_demangle_callback(mangled, DMGL_JAVA | DMGL_PARAMS | DMGL_RET_POSTFIX,
                             callback, opaque);
}

namespace {

// The innermost entity of a name: its constructor or destructor kind, in
// *CTOR or *DTOR; 0 for anything else.
int is_ctor_or_dtor(const char *mangled, gnu_v3_ctor_kinds *ctor_kind,
                    gnu_v3_dtor_kinds *dtor_kind) {
  if (mangled == nullptr)
    return 0;
  d_info di;
  if (!d_info_with_pools(mangled, DMGL_GNU_V3, &di))
    return 0;
  // Without the parameters bit trailing input is allowed.
  const demangle_component *dc = cplus_demangle_mangled_name(&di, 1);
  int ret = 0;
  while (dc != nullptr) {
    switch (dc->type) {
    case DEMANGLE_COMPONENT_TYPED_NAME:
    case DEMANGLE_COMPONENT_TEMPLATE:
      dc = d_left(dc);
      break;
    case DEMANGLE_COMPONENT_QUAL_NAME:
    case DEMANGLE_COMPONENT_LOCAL_NAME:
      dc = d_right(dc);
      break;
    case DEMANGLE_COMPONENT_CTOR:
      *ctor_kind = dc->u.s_ctor.kind;
      ret = 1;
      dc = nullptr;
      break;
    case DEMANGLE_COMPONENT_DTOR:
      *dtor_kind = dc->u.s_dtor.kind;
      ret = 1;
      dc = nullptr;
      break;
    default:
      dc = nullptr;
      break;
    }
  }
  d_info_free_pools(&di);
  return ret;
}

}  // namespace

gnu_v3_ctor_kinds is_gnu_v3_mangled_ctor(const char *name) {
  gnu_v3_ctor_kinds ctor_kind = static_cast<gnu_v3_ctor_kinds>(0);
  gnu_v3_dtor_kinds dtor_kind = static_cast<gnu_v3_dtor_kinds>(0);
  if (!is_ctor_or_dtor(name, &ctor_kind, &dtor_kind))
    return static_cast<gnu_v3_ctor_kinds>(0);
  return ctor_kind;
}

gnu_v3_dtor_kinds is_gnu_v3_mangled_dtor(const char *name) {
  gnu_v3_ctor_kinds ctor_kind = static_cast<gnu_v3_ctor_kinds>(0);
  gnu_v3_dtor_kinds dtor_kind = static_cast<gnu_v3_dtor_kinds>(0);
  if (!is_ctor_or_dtor(name, &ctor_kind, &dtor_kind))
    return static_cast<gnu_v3_dtor_kinds>(0);
  return dtor_kind;
}
