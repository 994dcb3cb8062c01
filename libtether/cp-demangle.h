// Internal interface of the new-ABI demangler: between its parser and its
// printer, and among the files of the parser.
#ifndef CP_DEMANGLE_H
#define CP_DEMANGLE_H

#include "demangle.h"

// One row of the operator table: the two-letter code, the printed text and
// the number of operands.
struct demangle_operator_info {
  const char *code;
  const char *name;
  int len;
  int args;
};

// How a literal of a builtin type is printed.
enum d_builtin_type_print {
  D_PRINT_DEFAULT,
  D_PRINT_INT,
  D_PRINT_UNSIGNED,
  D_PRINT_LONG,
  D_PRINT_UNSIGNED_LONG,
  D_PRINT_LONG_LONG,
  D_PRINT_UNSIGNED_LONG_LONG,
  D_PRINT_BOOL,
  D_PRINT_FLOAT,
  D_PRINT_VOID
};

struct demangle_builtin_type_info {
  const char *name;
  int len;
  const char *java_name;
  int java_len;
  d_builtin_type_print print;
};

// Parser state, one per call.
struct d_info {
  const char *s;     // start of the input
  const char *send;  // end of the input
  int options;
  const char *n;  // the cursor
  demangle_component *comps;
  int next_comp;
  int num_comps;
  demangle_component **subs;
  int next_sub;
  int num_subs;
  int did_subs;
  demangle_component *last_name;
  int expansion;
  // How deeply the productions are nested at the moment; bounded so that a
  // crafted name cannot exhaust the call stack.
  int depth;
};

// Rows of the operator table; a terminating row with a null code follows.
enum { D_OPERATOR_COUNT = 61, D_BUILTIN_TYPE_COUNT = 33 };
extern const demangle_operator_info cplus_demangle_operators[];
extern const demangle_builtin_type_info cplus_demangle_builtin_types[];

// The row of the builtin table that a literal of type int uses.
#define D_BUILTIN_INT (&cplus_demangle_builtin_types['i' - 'a'])

// The collector behind the string entry points: a heap string that grows
// by doubling.  After an allocation failure it holds nothing and ignores
// further text.
struct d_growable_string {
  char *buf;
  std::size_t len;
  std::size_t alc;
  int allocation_failure;
};

void d_growable_string_init(d_growable_string *dgs, std::size_t estimate);
// A callback that appends each piece to the d_growable_string OPAQUE.
void d_growable_string_callback_adapter(const char *s, std::size_t l, void *opaque);

demangle_component *cplus_demangle_mangled_name(d_info *di, int top_level);
demangle_component *cplus_demangle_type(d_info *di);
void cplus_demangle_init_info(const char *mangled, int options, std::size_t len, d_info *di);

// ---------------------------------------------------------------------------
// What the parser's files share: the cursor, the component builders, the
// number readers and the productions that call each other across the
// grammar.  The printer shares only the accessors of a binary node and the
// test for a named cast.
namespace cp_demangle {

// Nesting of productions beyond this fails the name; each level costs a few
// small stack frames, so the bound keeps well inside any thread's stack.
constexpr int max_parse_depth = 2048;

// ---------------------------------------------------------------------------
// The cursor.  The input ends at `send`; everything past it reads as NUL, so
// a truncated name can never make a production look beyond its input.

inline char d_peek_char(const d_info *di) {
  return di->n < di->send ? *di->n : '\0';
}

inline char d_peek_next_char(const d_info *di) {
  return di->n + 1 < di->send ? di->n[1] : '\0';
}

inline char d_peek_at(const d_info *di, const char *p) {
  return p >= di->s && p < di->send ? *p : '\0';
}

inline void d_advance(d_info *di, long count) {
  long left = di->send - di->n;
  di->n += count < left ? count : left;
}

inline int d_check_char(d_info *di, char c) {
  if (d_peek_char(di) != c || c == '\0') return 0;
  ++di->n;
  return 1;
}

inline char d_next_char(d_info *di) {
  char c = d_peek_char(di);
  if (c != '\0') ++di->n;
  return c;
}

inline demangle_component *d_left(const demangle_component *dc) {
  return dc->u.s_binary.left;
}
inline demangle_component *d_right(const demangle_component *dc) {
  return dc->u.s_binary.right;
}

// Whether OP is one of the named casts (static_cast, dynamic_cast,
// const_cast, reinterpret_cast), whose first operand is a type.
inline bool is_new_cast(const demangle_component *op) {
  if (op == nullptr || op->type != DEMANGLE_COMPONENT_OPERATOR) return false;
  const char *code = op->u.s_operator.op->code;
  return code[1] == 'c' && (code[0] == 's' || code[0] == 'd' || code[0] == 'c' || code[0] == 'r');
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
// Component builders and numbers (cp-demangle.cpp).  A builder returns null
// when the pool is used up or an operand it needs is missing.

demangle_component *d_make_empty(d_info *di);
demangle_component *d_make_comp(d_info *di, demangle_component_type type, demangle_component *left,
                                demangle_component *right);
demangle_component *d_make_name(d_info *di, const char *s, int len);
demangle_component *d_make_demangle_name_number(d_info *di, demangle_component_type type, long number);
demangle_component *d_make_builtin_type(d_info *di, const demangle_builtin_type_info *type);
demangle_component *d_make_operator(d_info *di, const demangle_operator_info *op);
demangle_component *d_make_extended_operator(d_info *di, int args, demangle_component *name);
demangle_component *d_make_ctor(d_info *di, gnu_v3_ctor_kinds kind, demangle_component *name);
demangle_component *d_make_dtor(d_info *di, gnu_v3_dtor_kinds kind, demangle_component *name);
demangle_component *d_make_sub(d_info *di, const char *name, int len);
demangle_component *d_make_character(d_info *di, int c);
demangle_component *d_make_unary_num(d_info *di, demangle_component_type type, demangle_component *sub,
                                     int num);
int d_add_substitution(d_info *di, demangle_component *dc);

long d_number(d_info *di);
long d_compact_number(d_info *di);
demangle_component *d_number_component(d_info *di);
int d_discriminator(d_info *di);

// ---------------------------------------------------------------------------
// The productions.  Each returns null on failure.

// Names (cp-demangle-names.cpp).
demangle_component *d_mangled_name(d_info *di, int top_level);
demangle_component *d_encoding(d_info *di, int top_level);
demangle_component *d_name(d_info *di);
demangle_component *d_unqualified_name(d_info *di);
demangle_component *d_source_name(d_info *di);
demangle_component *d_operator_name(d_info *di);
demangle_component *d_substitution(d_info *di, int prefix);

// Types (cp-demangle-types.cpp).
demangle_component *d_type(d_info *di);
demangle_component **d_cv_qualifiers(d_info *di, demangle_component **pret, int member_fn);
demangle_component *d_ref_qualifier(d_info *di, demangle_component *sub);
demangle_component *d_template_param(d_info *di);
demangle_component *d_template_args(d_info *di);
demangle_component *d_function_type(d_info *di);
demangle_component *d_bare_function_type(d_info *di, int has_return_type);
demangle_component *d_parmlist(d_info *di);

// Expressions (cp-demangle-expr.cpp).
demangle_component *d_expression(d_info *di);
demangle_component *d_expr_primary(d_info *di);

// Names of compiler-made objects: virtual tables, thunks, guards
// (cp-demangle-artificial.cpp).
demangle_component *d_special_name(d_info *di);

}  // namespace cp_demangle

#endif
