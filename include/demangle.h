// Symbol demangler: the public entry, the named styles and the option word.
#ifndef DEMANGLE_H
#define DEMANGLE_H

#include <cstddef>

// The option word, shared by every scheme of the demangler.
#define DMGL_NO_OPTS 0
#define DMGL_PARAMS (1 << 0)       // print function parameter lists
#define DMGL_ANSI (1 << 1)         // print const, volatile and restrict
#define DMGL_JAVA (1 << 2)         // Java spelling
#define DMGL_VERBOSE (1 << 3)      // full expansions of standard substitutions
#define DMGL_TYPES (1 << 4)        // a non-mangled input may be a bare type
#define DMGL_RET_POSTFIX (1 << 5)  // return type after the parameters
#define DMGL_RET_DROP (1 << 6)     // drop return types

#define DMGL_AUTO (1 << 8)
#define DMGL_GNU (1 << 9)
#define DMGL_LUCID (1 << 10)
#define DMGL_ARM (1 << 11)
#define DMGL_HP (1 << 12)
#define DMGL_EDG (1 << 13)
#define DMGL_GNU_V3 (1 << 14)
#define DMGL_GNAT (1 << 15)

// The bits that select a scheme: the Java bit and bits 8 to 15.
#define DMGL_STYLE_MASK \
  (DMGL_AUTO | DMGL_GNU | DMGL_LUCID | DMGL_ARM | DMGL_HP | DMGL_EDG | DMGL_GNU_V3 | DMGL_JAVA | DMGL_GNAT)

// A style value is also the set of option bits that select its scheme.
enum demangling_styles {
  no_demangling = -1,
  unknown_demangling = 0,
  auto_demangling = DMGL_AUTO,
  gnu_demangling = DMGL_GNU,
  lucid_demangling = DMGL_LUCID,
  arm_demangling = DMGL_ARM,
  hp_demangling = DMGL_HP,
  edg_demangling = DMGL_EDG,
  gnu_v3_demangling = DMGL_GNU_V3,
  java_demangling = DMGL_JAVA,
  gnat_demangling = DMGL_GNAT
};

// One row of the style table.
struct demangler_engine {
  const char *demangling_style_name;
  demangling_styles demangling_style;
  const char *demangling_style_doc;
};

// The named styles, ended by a row whose name is null.
extern const demangler_engine libtether_demanglers[];

// The process-wide style, initially auto.
extern demangling_styles current_demangling_style;

// The joint markers the older schemes accept inside names; the first can be
// changed.
extern char cplus_markers[];

// The readable form of MANGLED (a heap text the caller frees) or null.
char *cplus_demangle(const char *mangled, int options);

demangling_styles cplus_demangle_set_style(demangling_styles style);
demangling_styles cplus_demangle_name_to_style(const char *name);
int set_cplus_marker_for_demangling(int ch);

// Writes "operator..." for an encoded operator or conversion name into
// RESULT, which holds CAPACITY bytes (the NUL included); false when the name
// is no operator or the text does not fit.
int cplus_demangle_opname(const char *opname, char *result, size_t capacity, int options);

// The encoded name of a printed operator, or null.
const char *cplus_mangle_opname(const char *opname, int options);

// The Ada scheme; never null.
char *ada_demangle(const char *mangled, int options);

// new-ABI demangler ---------------------------------------------------------

// Receives the printed text in pieces: a NUL-terminated text, its length and
// the caller's opaque pointer.
typedef void (*demangle_callbackref)(const char *, std::size_t, void *);

// The v3 scheme alone: a heap text the caller frees, or null.
char *cplus_demangle_v3(const char *mangled, int options);
// As above, delivering the text to CALLBACK; 1 on success, 0 on failure.
int cplus_demangle_v3_callback(const char *mangled, int options, demangle_callbackref callback, void *opaque);
// The v3 scheme read as Java (parameters, Java, return type after).
char *java_demangle_v3(const char *mangled);
int java_demangle_v3_callback(const char *mangled, demangle_callbackref callback, void *opaque);

enum gnu_v3_ctor_kinds {
  gnu_v3_complete_object_ctor = 1,
  gnu_v3_base_object_ctor,
  gnu_v3_complete_object_allocating_ctor,
  gnu_v3_object_ctor_group
};
enum gnu_v3_dtor_kinds {
  gnu_v3_deleting_dtor = 1,
  gnu_v3_complete_object_dtor,
  gnu_v3_base_object_dtor,
  gnu_v3_object_dtor_group
};

// The kind of constructor (destructor) NAME's innermost entity is, or 0.
gnu_v3_ctor_kinds is_gnu_v3_mangled_ctor(const char *name);
gnu_v3_dtor_kinds is_gnu_v3_mangled_dtor(const char *name);

// The kinds of the nodes of a parsed name; the values are fixed.
enum demangle_component_type {
  DEMANGLE_COMPONENT_NAME,
  DEMANGLE_COMPONENT_QUAL_NAME,
  DEMANGLE_COMPONENT_LOCAL_NAME,
  DEMANGLE_COMPONENT_TYPED_NAME,
  DEMANGLE_COMPONENT_TEMPLATE,
  DEMANGLE_COMPONENT_TEMPLATE_PARAM,
  DEMANGLE_COMPONENT_FUNCTION_PARAM,
  DEMANGLE_COMPONENT_CTOR,
  DEMANGLE_COMPONENT_DTOR,
  DEMANGLE_COMPONENT_VTABLE,
  DEMANGLE_COMPONENT_VTT,
  DEMANGLE_COMPONENT_CONSTRUCTION_VTABLE,
  DEMANGLE_COMPONENT_TYPEINFO,
  DEMANGLE_COMPONENT_TYPEINFO_NAME,
  DEMANGLE_COMPONENT_TYPEINFO_FN,
  DEMANGLE_COMPONENT_THUNK,
  DEMANGLE_COMPONENT_VIRTUAL_THUNK,
  DEMANGLE_COMPONENT_COVARIANT_THUNK,
  DEMANGLE_COMPONENT_JAVA_CLASS,
  DEMANGLE_COMPONENT_GUARD,
  DEMANGLE_COMPONENT_TLS_INIT,
  DEMANGLE_COMPONENT_TLS_WRAPPER,
  DEMANGLE_COMPONENT_REFTEMP,
  DEMANGLE_COMPONENT_HIDDEN_ALIAS,
  DEMANGLE_COMPONENT_SUB_STD,
  DEMANGLE_COMPONENT_RESTRICT,
  DEMANGLE_COMPONENT_VOLATILE,
  DEMANGLE_COMPONENT_CONST,
  DEMANGLE_COMPONENT_RESTRICT_THIS,
  DEMANGLE_COMPONENT_VOLATILE_THIS,
  DEMANGLE_COMPONENT_CONST_THIS,
  DEMANGLE_COMPONENT_REFERENCE_THIS,
  DEMANGLE_COMPONENT_RVALUE_REFERENCE_THIS,
  DEMANGLE_COMPONENT_VENDOR_TYPE_QUAL,
  DEMANGLE_COMPONENT_POINTER,
  DEMANGLE_COMPONENT_REFERENCE,
  DEMANGLE_COMPONENT_RVALUE_REFERENCE,
  DEMANGLE_COMPONENT_COMPLEX,
  DEMANGLE_COMPONENT_IMAGINARY,
  DEMANGLE_COMPONENT_BUILTIN_TYPE,
  DEMANGLE_COMPONENT_VENDOR_TYPE,
  DEMANGLE_COMPONENT_FUNCTION_TYPE,
  DEMANGLE_COMPONENT_ARRAY_TYPE,
  DEMANGLE_COMPONENT_PTRMEM_TYPE,
  DEMANGLE_COMPONENT_FIXED_TYPE,
  DEMANGLE_COMPONENT_VECTOR_TYPE,
  DEMANGLE_COMPONENT_ARGLIST,
  DEMANGLE_COMPONENT_TEMPLATE_ARGLIST,
  DEMANGLE_COMPONENT_INITIALIZER_LIST,
  DEMANGLE_COMPONENT_OPERATOR,
  DEMANGLE_COMPONENT_EXTENDED_OPERATOR,
  DEMANGLE_COMPONENT_CAST,
  DEMANGLE_COMPONENT_NULLARY,
  DEMANGLE_COMPONENT_UNARY,
  DEMANGLE_COMPONENT_BINARY,
  DEMANGLE_COMPONENT_BINARY_ARGS,
  DEMANGLE_COMPONENT_TRINARY,
  DEMANGLE_COMPONENT_TRINARY_ARG1,
  DEMANGLE_COMPONENT_TRINARY_ARG2,
  DEMANGLE_COMPONENT_LITERAL,
  DEMANGLE_COMPONENT_LITERAL_NEG,
  DEMANGLE_COMPONENT_JAVA_RESOURCE,
  DEMANGLE_COMPONENT_COMPOUND_NAME,
  DEMANGLE_COMPONENT_CHARACTER,
  DEMANGLE_COMPONENT_NUMBER,
  DEMANGLE_COMPONENT_DECLTYPE,
  DEMANGLE_COMPONENT_GLOBAL_CONSTRUCTORS,
  DEMANGLE_COMPONENT_GLOBAL_DESTRUCTORS,
  DEMANGLE_COMPONENT_LAMBDA,
  DEMANGLE_COMPONENT_DEFAULT_ARG,
  DEMANGLE_COMPONENT_UNNAMED_TYPE,
  DEMANGLE_COMPONENT_TRANSACTION_CLONE,
  DEMANGLE_COMPONENT_NONTRANSACTION_CLONE,
  DEMANGLE_COMPONENT_PACK_EXPANSION,
  DEMANGLE_COMPONENT_TAGGED_NAME,
  DEMANGLE_COMPONENT_CLONE
};

struct demangle_operator_info;
struct demangle_builtin_type_info;

// One node of a parsed name; the payload that is live depends on the kind.
struct demangle_component {
  demangle_component_type type;
  union {
    struct {
      const char *s;
      int len;
    } s_name;
    struct {
      const demangle_operator_info *op;
    } s_operator;
    struct {
      int args;
      demangle_component *name;
    } s_extended_operator;
    struct {
      demangle_component *length;
      short accum;
      short sat;
    } s_fixed;
    struct {
      gnu_v3_ctor_kinds kind;
      demangle_component *name;
    } s_ctor;
    struct {
      gnu_v3_dtor_kinds kind;
      demangle_component *name;
    } s_dtor;
    struct {
      const demangle_builtin_type_info *type;
    } s_builtin;
    struct {
      const char *string;
      int len;
    } s_string;
    struct {
      long number;
    } s_number;
    struct {
      int character;
    } s_character;
    struct {
      demangle_component *left;
      demangle_component *right;
    } s_binary;
    struct {
      demangle_component *sub;
      int num;
    } s_unary_num;
  } u;
};

// Fill a caller's component; 1 on success, 0 for a bad argument.
int cplus_demangle_fill_name(demangle_component *p, const char *s, int len);
int cplus_demangle_fill_extended_operator(demangle_component *p, int args, demangle_component *name);
int cplus_demangle_fill_ctor(demangle_component *p, gnu_v3_ctor_kinds kind, demangle_component *name);
int cplus_demangle_fill_dtor(demangle_component *p, gnu_v3_dtor_kinds kind, demangle_component *name);

// Print the tree DC through CALLBACK; 1 when nothing failed.
int cplus_demangle_print_callback(int options, const demangle_component *dc, demangle_callbackref callback,
                                  void *opaque);
// Print the tree DC into a heap string; *PALC receives its allocated size
// (1 after an allocation failure, 0 after a printing failure).
char *cplus_demangle_print(int options, const demangle_component *dc, int estimate, std::size_t *palc);
// end of the new-ABI demangler block ------------------------------------------

#endif
