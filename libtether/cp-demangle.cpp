// The new-ABI demangler's shared state and its entry points: the operator
// and builtin-type tables, the component builders and number readers every
// production uses, and the calls that run the parser and the printer
// together.  The grammar itself lives in cp-demangle-names.cpp,
// cp-demangle-types.cpp, cp-demangle-expr.cpp and cp-demangle-artificial.cpp.
#include "cp-demangle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libtether.h"
#include "safe-ctype.h"

// ---------------------------------------------------------------------------
// Tables.

#define OP(code, name, args) \
  { code, name, sizeof(name) - 1, args }

// Sorted by code in byte order, so that a binary search finds a row.
const demangle_operator_info cplus_demangle_operators[] = {OP("aN", "&=", 2),
                                                           OP("aS", "=", 2),
                                                           OP("aa", "&&", 2),
                                                           OP("ad", "&", 1),
                                                           OP("an", "&", 2),
                                                           OP("at", "alignof ", 1),
                                                           OP("az", "alignof ", 1),
                                                           OP("cc", "const_cast", 2),
                                                           OP("cl", "()", 2),
                                                           OP("cm", ",", 2),
                                                           OP("co", "~", 1),
                                                           OP("dV", "/=", 2),
                                                           OP("da", "delete[] ", 1),
                                                           OP("dc", "dynamic_cast", 2),
                                                           OP("de", "*", 1),
                                                           OP("dl", "delete ", 1),
                                                           OP("ds", ".*", 2),
                                                           OP("dt", ".", 2),
                                                           OP("dv", "/", 2),
                                                           OP("eO", "^=", 2),
                                                           OP("eo", "^", 2),
                                                           OP("eq", "==", 2),
                                                           OP("ge", ">=", 2),
                                                           OP("gs", "::", 1),
                                                           OP("gt", ">", 2),
                                                           OP("ix", "[]", 2),
                                                           OP("lS", "<<=", 2),
                                                           OP("le", "<=", 2),
                                                           OP("li", "operator\"\" ", 1),
                                                           OP("ls", "<<", 2),
                                                           OP("lt", "<", 2),
                                                           OP("mI", "-=", 2),
                                                           OP("mL", "*=", 2),
                                                           OP("mi", "-", 2),
                                                           OP("ml", "*", 2),
                                                           OP("mm", "--", 1),
                                                           OP("na", "new[]", 3),
                                                           OP("ne", "!=", 2),
                                                           OP("ng", "-", 1),
                                                           OP("nt", "!", 1),
                                                           OP("nw", "new", 3),
                                                           OP("oR", "|=", 2),
                                                           OP("oo", "||", 2),
                                                           OP("or", "|", 2),
                                                           OP("pL", "+=", 2),
                                                           OP("pl", "+", 2),
                                                           OP("pm", "->*", 2),
                                                           OP("pp", "++", 1),
                                                           OP("ps", "+", 1),
                                                           OP("pt", "->", 2),
                                                           OP("qu", "?", 3),
                                                           OP("rM", "%=", 2),
                                                           OP("rS", ">>=", 2),
                                                           OP("rc", "reinterpret_cast", 2),
                                                           OP("rm", "%", 2),
                                                           OP("rs", ">>", 2),
                                                           OP("sc", "static_cast", 2),
                                                           OP("st", "sizeof ", 1),
                                                           OP("sz", "sizeof ", 1),
                                                           OP("tr", "throw", 0),
                                                           OP("tw", "throw ", 1),
                                                           {nullptr, nullptr, 0, 0}};

#undef OP

// The lengths are worked out at compile time and leave out the terminating zero: bool gets 4 and
// its Java name boolean gets 7.
#define BT(name, java, print) \
  { name, sizeof(name) - 1, java, sizeof(java) - 1, print }
// A blank row keeps the later letters at their index. Its null name is what d_make_builtin_type
// tests for.
#define BT_NONE \
  { nullptr, 0, nullptr, 0, D_PRINT_DEFAULT }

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

namespace cp_demangle {

// ---------------------------------------------------------------------------
// Component builders.

demangle_component *d_make_empty(d_info *di) {
  // Components are handed out in sequence from a pool of fixed size and are not given back one by
  // one. The pool does not move, so pointers between components stay valid for the whole parse. A
  // full pool gives null, which the callers treat as a failed parse.
  if (di->next_comp >= di->num_comps) return nullptr;
  demangle_component *p = &di->comps[di->next_comp++];
  // The pool comes from malloc and holds arbitrary bytes. Clearing the whole component means that
  // a builder has to set only the operands it uses.
  std::memset(p, 0, sizeof *p);
  return p;
}

namespace {

// A new component of TYPE whose operands SET stores; none when the pool is
// used up.
template <class Set>
demangle_component *d_make_with(d_info *di, demangle_component_type type, Set set) {
  // SET runs only when there is a component, so the builders' lambdas need no null test.
  demangle_component *p = d_make_empty(di);
  if (p != nullptr) {
    p->type = type;
    set(p);
  }
  return p;
}

// A new component that FILL sets up from ARGS; none when the pool is used up
// or FILL refuses the arguments.
template <class... Params, class... Args>
demangle_component *d_make_filled(d_info *di, int (*fill)(demangle_component *, Params...), Args... args) {
  // The component may be null here; the fill functions test for that themselves. If FILL refuses,
  // the slot stays used, as next_comp is not moved back.
  demangle_component *p = d_make_empty(di);
  if (!fill(p, args...)) return nullptr;
  return p;
}

}  // namespace

namespace {

// Says which of the two links must be present for a type. not_general marks types that d_make_comp
// does not build, such as names and numbers, whose operands are no pair of links.
enum operand_rule { needs_both, needs_left, needs_right, needs_none, not_general };

// This table carries failures upwards. The parsers pass the result of a nested call directly as an
// operand, and a null in a required place makes the outer component null too. A new two-link type
// must be listed here, or d_make_comp refuses it.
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
      // Both parts are needed to print these, for example a scope and its member, or a template
      // and its arguments.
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
      // Only the left operand is checked. Callers in the type grammar pass null on the right for
      // pointers, references and pack expansions.
      return needs_left;
    case DEMANGLE_COMPONENT_ARRAY_TYPE:
    case DEMANGLE_COMPONENT_INITIALIZER_LIST:
      // The left part is optional here: an array may have no bound, as in "A_i".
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
      // Empty links mean something for these types. Qualifiers are made before the type they wrap,
      // a function type may lack a return type, and an argument list may be empty. A parser that
      // builds one of them has to test its operands itself.
      return needs_none;
    default:
      return not_general;
  }
}

}  // namespace

demangle_component *d_make_comp(d_info *di, demangle_component_type type, demangle_component *left,
                                demangle_component *right) {
  // The operands are checked before the pool is touched, so a refused component uses no slot.
  switch (general_rule(type)) {
    case needs_both:
      if (left == nullptr || right == nullptr) return nullptr;
      break;
    case needs_left:
      if (left == nullptr) return nullptr;
      break;
    case needs_right:
      if (right == nullptr) return nullptr;
      break;
    case needs_none:
      break;
    case not_general:
      return nullptr;
  }
  return d_make_with(di, type, [&](demangle_component *p) {
    p->u.s_binary.left = left;
    p->u.s_binary.right = right;
  });
}

// The component keeps S as a pointer and a length, mostly into the mangled string, so that text
// must live as long as the tree. An empty name is refused by the fill function.
demangle_component *d_make_name(d_info *di, const char *s, int len) {
  return d_make_filled(di, cplus_demangle_fill_name, s, len);
}

// TYPE is the caller's choice, since template parameters and plain numbers share this layout. Any
// number is accepted, so range checks belong to the caller.
demangle_component *d_make_demangle_name_number(d_info *di, demangle_component_type type, long number) {
  return d_make_with(di, type, [&](demangle_component *p) { p->u.s_number.number = number; });
}

demangle_component *d_make_builtin_type(d_info *di, const demangle_builtin_type_info *type) {
  // The null name catches the blank table rows, so an unused letter yields no component.
  if (type == nullptr || type->name == nullptr) return nullptr;
  return d_make_with(di, DEMANGLE_COMPONENT_BUILTIN_TYPE,
                     [&](demangle_component *p) { p->u.s_builtin.type = type; });
}

// The row is pointed to, not copied; the printer can thus reach the operator's name and argument
// count.
demangle_component *d_make_operator(d_info *di, const demangle_operator_info *op) {
  return d_make_with(di, DEMANGLE_COMPONENT_OPERATOR,
                     [&](demangle_component *p) { p->u.s_operator.op = op; });
}

demangle_component *d_make_extended_operator(d_info *di, int args, demangle_component *name) {
  return d_make_filled(di, cplus_demangle_fill_extended_operator, args, name);
}

// The kind is checked by the fill function, so an out-of-range value gives null here rather than a
// component with an odd kind.
demangle_component *d_make_ctor(d_info *di, gnu_v3_ctor_kinds kind, demangle_component *name) {
  return d_make_filled(di, cplus_demangle_fill_ctor, kind, name);
}

demangle_component *d_make_dtor(d_info *di, gnu_v3_dtor_kinds kind, demangle_component *name) {
  return d_make_filled(di, cplus_demangle_fill_dtor, kind, name);
}

// NAME is not copied and has to outlive the component. LEN gives its extent, so it need not end in
// a zero.
demangle_component *d_make_sub(d_info *di, const char *name, int len) {
  return d_make_with(di, DEMANGLE_COMPONENT_SUB_STD, [&](demangle_component *p) {
    p->u.s_string.string = name;
    p->u.s_string.len = len;
  });
}

demangle_component *d_make_character(d_info *di, int c) {
  return d_make_with(di, DEMANGLE_COMPONENT_CHARACTER,
                     [&](demangle_component *p) { p->u.s_character.character = c; });
}

demangle_component *d_make_unary_num(d_info *di, demangle_component_type type, demangle_component *sub,
                                     int num) {
  // The general rules cover only types with two links, so the operand of this layout is tested
  // here. The test comes first so that a failed operand costs no slot.
  if (sub == nullptr) return nullptr;
  return d_make_with(di, type, [&](demangle_component *p) {
    p->u.s_unary_num.sub = sub;
    p->u.s_unary_num.num = num;
  });
}

// The position in the table is the number that later references use: the first entry is "S_", the
// second "S0_", the third "S1_". Entries must therefore be added in exactly the order of the
// mangling scheme. A null component is refused too, so a caller may pass a result it has not
// tested.
int d_add_substitution(d_info *di, demangle_component *dc) {
  if (dc == nullptr || di->next_sub >= di->num_subs) return 0;
  di->subs[di->next_sub++] = dc;
  return 1;
}

// ---------------------------------------------------------------------------
// Numbers.

// An optional 'n' and decimal digits, modulo 2^32 and read as a signed
// 32-bit value; no digit gives 0.
long d_number(d_info *di) {
  bool negative = d_check_char(di, 'n');
  // Unsigned arithmetic wraps by definition, where a long run of digits would overflow a signed
  // type. "4294967297" gives 1, and "2147483648" comes out as -2147483648.
  std::uint32_t ret = 0;
  char peek = d_peek_char(di);
  while (ISDIGIT(peek)) {
    ret = ret * 10u + static_cast<std::uint32_t>(peek - '0');
    d_advance(di, 1);
    peek = d_peek_char(di);
  }
  // For "n5" this gives 4294967291, which reads as -5 once it is signed.
  if (negative) ret = 0u - ret;
  return static_cast<std::int32_t>(ret);
}

// '_' is 0; a number followed by '_' is that number plus 1.  Negative
// results mean failure.
long d_compact_number(d_info *di) {
  // "_" gives 0, "0_" gives 1 and "3_" gives 4, so the shortest code stands for the first item.
  long num;
  if (d_peek_char(di) == '_')
    num = 0;
  else if (d_peek_char(di) == 'n')
    return -1;
  else
    num = d_number(di) + 1;
  // A number that wrapped below zero in d_number is refused here. When neither a digit nor '_' is
  // present num is 1, and the missing '_' then makes the call fail.
  if (num < 0 || !d_check_char(di, '_')) return -1;
  return num;
}

// Text without digits still gives a component, holding 0. The caller notices a missing number by
// what has to follow it, as d_vector_type does with its '_'.
demangle_component *d_number_component(d_info *di) {
  return d_make_demangle_name_number(di, DEMANGLE_COMPONENT_NUMBER, d_number(di));
}

// '_' and a non-negative number; a missing discriminator is accepted.
int d_discriminator(d_info *di) {
  // Nothing to read counts as success, so callers can call this wherever a discriminator may
  // stand. "_0" succeeds and "_n1" fails.
  if (d_peek_char(di) != '_') return 1;
  d_advance(di, 1);
  return d_number(di) >= 0;
}

}  // namespace cp_demangle

// ---------------------------------------------------------------------------
// Public productions and fillers.

demangle_component *cplus_demangle_mangled_name(d_info *di, int top_level) {
  return cp_demangle::d_mangled_name(di, top_level);
}

// The type productions call this for each nested type, which makes it the place to limit
// recursion: a long run of 'P' would otherwise use one set of stack frames per letter. The guard
// lives until d_type returns, so it covers everything nested below.
demangle_component *cplus_demangle_type(d_info *di) {
  cp_demangle::depth_guard guard(di);
  if (guard.too_deep()) return nullptr;
  return cp_demangle::d_type(di);
}

// Prepares a parse but allocates nothing. LEN must be small enough for twice its value to fit an
// int, which d_info_with_pools checks first. A name of 6 characters gets room for 12 components
// and 6 substitutions.
void cplus_demangle_init_info(const char *mangled, int options, std::size_t len, d_info *di) {
  di->s = mangled;
  di->send = mangled + len;
  di->options = options;
  di->n = mangled;
  // No name needs more components than twice its length, nor more
  // substitutions than its length.
  di->num_comps = static_cast<int>(2 * len);
  // The two next_ fields are both counts and indices of the next free slot, and stay at or below
  // their num_ limits.
  di->next_comp = 0;
  di->num_subs = static_cast<int>(len);
  di->next_sub = 0;
  di->did_subs = 0;
  di->last_name = nullptr;
  di->expansion = 0;
  // The caller attaches the pools after this call, sized from num_comps and num_subs. Attached
  // earlier, they would be lost here.
  di->comps = nullptr;
  di->subs = nullptr;
  di->depth = 0;
}

// The fill functions return 1 on success and 0 on refusal. They write only after all tests have
// passed, so a refused component is left unchanged.
int cplus_demangle_fill_name(demangle_component *p, const char *s, int len) {
  if (p == nullptr || s == nullptr || len == 0) return 0;
  p->type = DEMANGLE_COMPONENT_NAME;
  p->u.s_name.s = s;
  p->u.s_name.len = len;
  return 1;
}

int cplus_demangle_fill_extended_operator(demangle_component *p, int args, demangle_component *name) {
  // Zero arguments are allowed; only a negative count is refused.
  if (p == nullptr || args < 0 || name == nullptr) return 0;
  p->type = DEMANGLE_COMPONENT_EXTENDED_OPERATOR;
  p->u.s_extended_operator.args = args;
  p->u.s_extended_operator.name = name;
  return 1;
}

// Both ends of the range are valid kinds. 0 has to stay outside it, because is_gnu_v3_mangled_ctor
// returns 0 for a name that is no constructor. The comparison uses int, so it also catches values
// below the first enumerator. A kind added after the last one needs a new upper bound here.
int cplus_demangle_fill_ctor(demangle_component *p, gnu_v3_ctor_kinds kind, demangle_component *name) {
  if (p == nullptr || name == nullptr || (int)kind < gnu_v3_complete_object_ctor ||
      (int)kind > gnu_v3_object_ctor_group)
    return 0;
  p->type = DEMANGLE_COMPONENT_CTOR;
  p->u.s_ctor.kind = kind;
  p->u.s_ctor.name = name;
  return 1;
}

// Works like the constructor version, but the range starts at the deleting destructor.
int cplus_demangle_fill_dtor(demangle_component *p, gnu_v3_dtor_kinds kind, demangle_component *name) {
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

namespace cp_demangle {
namespace {

// The kind is settled from the first characters alone, before pools are allocated, and then
// selects the start production in d_parse_input.
enum demangle_input_kind { input_mangled, input_global_ctors, input_global_dtors, input_type };

// What the text after "_GLOBAL_?I_" or "_GLOBAL_?D_" names: an encoding
// after "_Z", otherwise the plain text.
demangle_component *d_make_demangle_mangled_name(d_info *di, const char *s) {
  // After "_GLOBAL__I_", the text "_Z3foov" is parsed as an encoding, while "foo" is taken whole
  // as a name. The plain case does not move the read position; d_parse_input does that afterwards.
  if (d_peek_char(di) != '_' || d_peek_next_char(di) != 'Z')
    return d_make_name(di, s, static_cast<int>(std::strlen(s)));
  d_advance(di, 2);
  return d_encoding(di, 0);
}

bool classify_input(const char *mangled, int options, demangle_input_kind *kind) {
  // The tests run from left to right and stop at the first mismatch, so a string shorter than the
  // prefix is not read past its end. This also covers the empty string.
  if (mangled[0] == '_' && mangled[1] == 'Z') {
    *kind = input_mangled;
    return true;
  }
  // Eight characters of prefix, a separator, 'I' or 'D' and a '_' make 11, the count that
  // d_parse_input skips.
  if (std::strncmp(mangled, "_GLOBAL_", 8) == 0 &&
      (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$') &&
      (mangled[9] == 'D' || mangled[9] == 'I') && mangled[10] == '_') {
    *kind = mangled[9] == 'I' ? input_global_ctors : input_global_dtors;
    return true;
  }
  // Anything else is a bare type, and only on request: "i" becomes int with DMGL_TYPES and is
  // refused without it. KIND is not written when the result is false.
  if ((options & DMGL_TYPES) == 0) return false;
  *kind = input_type;
  return true;
}

// The component and substitution pools of one parse.  They live on the
// heap so that a long name cannot exhaust the stack.
struct d_pools {
  // d_info holds plain pointers to the same memory and frees nothing. A d_pools object must
  // therefore outlive the parse and every use of the resulting tree, printing included; its end
  // releases both arrays on each return path.
  tether_unique_ptr<demangle_component> comps;
  tether_unique_ptr<demangle_component *> subs;
};

// Sets up DI with pools that POOLS owns; false when they cannot be had.
bool d_info_with_pools(const char *mangled, int options, d_info *di, d_pools *pools) {
  std::size_t len = std::strlen(mangled);
  // The pool sizes are ints; a name this long is no symbol.
  if (len > static_cast<std::size_t>(INT32_MAX / 2)) return false;
  // This has to come before the allocations, since it computes the pool sizes and clears the
  // pointers that are set below.
  cplus_demangle_init_info(mangled, options, len, di);
  // An empty name would ask for zero bytes, for which malloc may return null, and that would look
  // like a lack of memory. At least one element is requested for this reason.
  pools->comps.reset(static_cast<demangle_component *>(
      std::malloc(sizeof(demangle_component) * (di->num_comps > 0 ? di->num_comps : 1))));
  pools->subs.reset(static_cast<demangle_component **>(
      std::malloc(sizeof(demangle_component *) * (di->num_subs > 0 ? di->num_subs : 1))));
  // If just one allocation worked, POOLS still owns it and frees it when the caller returns.
  if (pools->comps == nullptr || pools->subs == nullptr) return false;
  di->comps = pools->comps.get();
  di->subs = pools->subs.get();
  return true;
}

demangle_component *d_parse_input(d_info *di, demangle_input_kind kind) {
  switch (kind) {
    case input_type:
      return cplus_demangle_type(di);
    case input_mangled:
      return cplus_demangle_mangled_name(di, 1);
    case input_global_ctors:
    case input_global_dtors: {
      // Moves past the prefix that classify_input has matched, for example "_GLOBAL__I_".
      d_advance(di, 11);
      demangle_component *name = d_make_demangle_mangled_name(di, di->n);
      demangle_component *dc = d_make_comp(di,
                                           kind == input_global_ctors ? DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS
                                                                      : DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS,
                                           name, nullptr);
      // The plain name was taken without moving the read position. Setting it to the end marks the
      // input as read; otherwise "_GLOBAL__I_foo" would fail the DMGL_PARAMS test in
      // d_demangle_callback.
      di->n = di->send;
      return dc;
    }
  }
  return nullptr;
}

// Runs the steps in order: classify, allocate, parse, check the rest, print. CALLBACK receives
// text only in the last step, so input that fails to parse produces no output at all.
int d_demangle_callback(const char *mangled, int options, demangle_callbackref callback, void *opaque) {
  if (mangled == nullptr) return 0;
  demangle_input_kind kind;
  if (!classify_input(mangled, options, &kind)) return 0;
  d_info di;
  // The tree lies in these pools and its names point into MANGLED. Both must stay valid until the
  // print call below has returned, so the pools belong to this function and not to a helper.
  d_pools pools;
  if (!d_info_with_pools(mangled, options, &di, &pools)) return 0;
  demangle_component *dc = d_parse_input(&di, kind);
  // With parameters the whole input must be read.
  if ((options & DMGL_PARAMS) != 0 && d_peek_char(&di) != '\0') dc = nullptr;
  return dc != nullptr ? cplus_demangle_print_callback(options, dc, callback, opaque) : 0;
}

// Collects the printed pieces in a growing buffer. On success the buffer goes to the caller, who
// must free it; on failure the result is null.
char *d_demangle(const char *mangled, int options) {
  d_growable_string dgs;
  d_growable_string_init(&dgs, 0);
  if (!d_demangle_callback(mangled, options, d_growable_string_callback_adapter, &dgs)) {
    // Printing may have failed after some text was collected, so the buffer is released here. free
    // accepts null when nothing was stored.
    std::free(dgs.buf);
    return nullptr;
  }
  // The callback returns no status, so printing can report success although the buffer could not
  // grow. Only this flag tells the two apart, and without the test a truncated text could be
  // returned.
  if (dgs.allocation_failure) return nullptr;
  return dgs.buf;
}

}  // namespace
}  // namespace cp_demangle

// The caller owns the returned string and releases it with free. Null stands for input that is no
// mangled name as well as for lack of memory.
char *cplus_demangle_v3(const char *mangled, int options) {
  return cp_demangle::d_demangle(mangled, options);
}

// Passes the text on piece by piece instead of building a string, so the caller decides where it
// goes. OPAQUE is handed through for the callback's own use, and a zero result means failure.
int cplus_demangle_v3_callback(const char *mangled, int options, demangle_callbackref callback,
                               void *opaque) {
  return cp_demangle::d_demangle_callback(mangled, options, callback, opaque);
}

// The options are fixed. DMGL_PARAMS means that the whole input must parse, and as DMGL_TYPES is
// not set, a bare type such as "i" gives null.
char *java_demangle_v3(const char *mangled) {
  return cp_demangle::d_demangle(mangled, DMGL_JAVA | DMGL_PARAMS | DMGL_RET_POSTFIX);
}

// Uses the same fixed options as java_demangle_v3, so both accept the same names; keep the two
// sets equal.
int java_demangle_v3_callback(const char *mangled, demangle_callbackref callback, void *opaque) {
  return cp_demangle::d_demangle_callback(mangled, DMGL_JAVA | DMGL_PARAMS | DMGL_RET_POSTFIX, callback,
                                          opaque);
}

namespace cp_demangle {
namespace {

// The innermost entity of a name: its constructor or destructor kind, in
// *CTOR or *DTOR; 0 for anything else.
int is_ctor_or_dtor(const char *mangled, gnu_v3_ctor_kinds *ctor_kind, gnu_v3_dtor_kinds *dtor_kind) {
  if (mangled == nullptr) return 0;
  d_info di;
  d_pools pools;
  // classify_input is not used here, so the "_GLOBAL_" forms and bare types get no special
  // treatment. The text goes straight to the mangled-name production.
  if (!d_info_with_pools(mangled, DMGL_GNU_V3, &di, &pools)) return 0;
  // Without the parameters bit trailing input is allowed.
  const demangle_component *dc = cplus_demangle_mangled_name(&di, 1);
  int ret = 0;
  // For "_ZN1AC1Ev" the walk goes from the typed name to its left, the qualified name, then to the
  // right of that, the constructor. Each step goes one level down and the other cases set dc to
  // null, so the loop ends.
  while (dc != nullptr) {
    switch (dc->type) {
      case DEMANGLE_COMPONENT_TYPED_NAME:
      case DEMANGLE_COMPONENT_TEMPLATE:
        // The left operand is the name; the right one holds the function type or the template
        // arguments, which do not matter here.
        dc = d_left(dc);
        break;
      case DEMANGLE_COMPONENT_QUAL_NAME:
      case DEMANGLE_COMPONENT_LOCAL_NAME:
        // The scope is on the left and the entity inside it on the right, so the class name is
        // passed over.
        dc = d_right(dc);
        break;
      case DEMANGLE_COMPONENT_CTOR:
        *ctor_kind = dc->u.s_ctor.kind;
        // The kind has been copied out by now, which is needed because the tree goes away with the
        // pools on return. A break leaves only the switch, so clearing dc is what stops the loop.
        ret = 1;
        dc = nullptr;
        break;
      case DEMANGLE_COMPONENT_DTOR:
        *dtor_kind = dc->u.s_dtor.kind;
        ret = 1;
        dc = nullptr;
        break;
      // A plain name, an operator or any other component ends the search with ret still 0.
      default:
        dc = nullptr;
        break;
    }
  }
  return ret;
}

}  // namespace
}  // namespace cp_demangle

gnu_v3_ctor_kinds is_gnu_v3_mangled_ctor(const char *name) {
  // Both kinds must start at 0. The helper also returns 1 for a destructor but then writes only
  // the other variable, and the 0 left here is what tells the caller that NAME is no constructor.
  gnu_v3_ctor_kinds ctor_kind = static_cast<gnu_v3_ctor_kinds>(0);
  gnu_v3_dtor_kinds dtor_kind = static_cast<gnu_v3_dtor_kinds>(0);
  if (!cp_demangle::is_ctor_or_dtor(name, &ctor_kind, &dtor_kind)) return static_cast<gnu_v3_ctor_kinds>(0);
  return ctor_kind;
}

// The mirror image: for a constructor the helper succeeds without touching dtor_kind, so the
// result is 0. Null and unparsable names give 0 as well.
gnu_v3_dtor_kinds is_gnu_v3_mangled_dtor(const char *name) {
  gnu_v3_ctor_kinds ctor_kind = static_cast<gnu_v3_ctor_kinds>(0);
  gnu_v3_dtor_kinds dtor_kind = static_cast<gnu_v3_dtor_kinds>(0);
  if (!cp_demangle::is_ctor_or_dtor(name, &ctor_kind, &dtor_kind)) return static_cast<gnu_v3_dtor_kinds>(0);
  return dtor_kind;
}
