// Internal interface between the new-ABI name parser and its printer.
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
  const char *n;     // the cursor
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
void d_growable_string_callback_adapter(const char *s, std::size_t l,
                                        void *opaque);

demangle_component *cplus_demangle_mangled_name(d_info *di, int top_level);
demangle_component *cplus_demangle_type(d_info *di);
void cplus_demangle_init_info(const char *mangled, int options, std::size_t len,
                              d_info *di);

#endif
