// Shared state of the older C++ schemes' demangler (cplus-dem*.cpp).
#ifndef CPLUS_DEM_INTERNAL_H
#define CPLUS_DEM_INTERNAL_H

#include <cstddef>

#include "demangle.h"

namespace old_scheme {

// A growable text; not NUL-terminated until the demangling ends.
struct string {
  char *b;  // start of the allocation, null when empty
  char *p;  // end of the text
  char *e;  // end of the allocation
};

void string_init(string *s);
void string_delete(string *s);
void string_clear(string *s);
void string_need(string *s, size_t n);
void string_append(string *p, const char *s);
void string_appendn(string *p, const char *s, size_t n);
void string_appends(string *p, const string *s);
void string_prepend(string *p, const char *s);
void string_prependn(string *p, const char *s, size_t n);
void string_prepends(string *p, const string *s);
void string_append_template_idx(string *s, int idx);
inline size_t string_length(const string *s) {
  return s->p - s->b;
}
inline bool string_empty(const string *s) {
  return s->b == s->p;
}
inline void append_blank(string *s) {
  if (!string_empty(s)) string_append(s, " ");
}

// Type kinds, as the type reader returns them; 0 is failure.
enum type_kind_t { tk_none, tk_pointer, tk_reference, tk_integral, tk_bool, tk_char, tk_real };

// The demangler state; the front door zeroes it.
struct work_stuff {
  int options;
  char **typevec;   // remembered argument types (encoded text)
  char **ktypevec;  // remembered qualified-name prefixes ("K" references)
  char **btypevec;  // remembered class and template names ("B" references)
  int numk;
  int numb;
  int ksize;
  int bsize;
  int ntypes;
  int typevec_size;
  int constructor;  // odd: a constructor name is pending; 2: global one
  int destructor;   // the same for destructors
  int static_type;
  int temp_start;  // where the class name's template arguments start, -1
  int type_quals;
  int dllimported;
  char **tmpl_argvec;  // printed arguments of the function template
  int ntmpl_args;
  int forgetting_types;
  string *previous_argument;  // the last argument printed, for repeats
  int nrepeats;
};

// Style tests on the option word.
inline bool auto_rules(const work_stuff *w) {
  return w->options & DMGL_AUTO;
}
inline bool gnu_rules(const work_stuff *w) {
  return w->options & DMGL_GNU;
}
inline bool lucid_rules(const work_stuff *w) {
  return w->options & DMGL_LUCID;
}
inline bool arm_rules(const work_stuff *w) {
  return w->options & DMGL_ARM;
}
inline bool hp_rules(const work_stuff *w) {
  return w->options & DMGL_HP;
}
inline bool edg_rules(const work_stuff *w) {
  return w->options & DMGL_EDG;
}
// auto or gnu
inline bool gpp_rules(const work_stuff *w) {
  return w->options & (DMGL_AUTO | DMGL_GNU);
}
// lucid, arm, hp or edg
inline bool arm_style_rules(const work_stuff *w) {
  return w->options & (DMGL_LUCID | DMGL_ARM | DMGL_HP | DMGL_EDG);
}
inline bool print_params(const work_stuff *w) {
  return w->options & DMGL_PARAMS;
}
inline bool print_ansi(const work_stuff *w) {
  return w->options & DMGL_ANSI;
}
inline const char *scope_string(const work_stuff *w) {
  return (w->options & DMGL_JAVA) ? "." : "::";
}

// Limits that keep a crafted name from exhausting the stack, memory or time.
constexpr int max_depth = 128;         // nested readers and demanglings
constexpr int max_repeats = 1024;      // 'N' and 'n' repeat counts
constexpr size_t max_text = 2u << 20;  // bytes written per demangling

// Per-demangling guard: nesting depth and text written so far.  The
// outermost demangling resets it; a nested one shares it.
struct guard_state {
  int depth;
  size_t spent;
  bool exhausted;
};
extern thread_local guard_state guard;
void charge(size_t n);
// True when the demangling must stop: too deep or too much text.
inline bool guard_tripped() {
  return guard.exhausted;
}
// Enters one nesting level; false (and the guard tripped) when too deep.
bool enter_level();
inline void leave_level() {
  --guard.depth;
}
struct level_scope {
  bool ok;
  level_scope() : ok(enter_level()) {}
  ~level_scope() { leave_level(); }
};

// Counts in the encoding.
int consume_count(const char **type);
int consume_count_with_underscores(const char **mangled);
bool get_count(const char **type, int *count);
// True when the next N characters of S exist (no NUL among them).
bool fits(const char *s, long n);
bool is_marker(char c);

int code_for_qualifier(int c);
const char *qualifier_string(int type_quals);
const char *demangle_qualifier(int c);

// Remembered tables.
void remember_type(work_stuff *work, const char *start, size_t len);
void remember_Ktype(work_stuff *work, const char *start, size_t len);
int register_Btype(work_stuff *work);
void remember_Btype(work_stuff *work, const char *start, size_t len, int index);
void forget_types(work_stuff *work);
void forget_B_and_K_types(work_stuff *work);
void squangle_mop_up(work_stuff *work);
void delete_non_B_K_work_stuff(work_stuff *work);
void delete_work_stuff(work_stuff *work);
void work_stuff_copy_to_from(work_stuff *to, const work_stuff *from);
char *copy_text(const char *s, size_t len);

// Operator table.
struct optable_entry {
  const char *in;
  const char *out;
  int flags;
};
extern const optable_entry optable[];
extern const size_t optable_size;

// Entry and names.
char *internal_cplus_demangle(work_stuff *work, const char *mangled);

// Signatures, arguments and types.
bool demangle_signature(work_stuff *work, const char **mangled, string *declp);
bool demangle_args(work_stuff *work, const char **mangled, string *declp);
bool demangle_nested_args(work_stuff *work, const char **mangled, string *declp);
bool do_arg(work_stuff *work, const char **mangled, string *result);
int do_type(work_stuff *work, const char **mangled, string *result);
bool demangle_qualified(work_stuff *work, const char **mangled, string *result, bool isfuncname, bool append);
bool demangle_class_name(work_stuff *work, const char **mangled, string *declp);

// Templates.
bool demangle_template(work_stuff *work, const char **mangled, string *tname, string *trawname, bool is_type,
                       bool remember);
bool demangle_template_value_parm(work_stuff *work, const char **mangled, string *s, type_kind_t tk);
void demangle_arm_hp_template(work_stuff *work, const char **mangled, long n, string *declp);
// Demangles N characters on their own through the front door (copied when
// that fails) and appends them to RESULT; false when they do not fit.
bool recursively_demangle(work_stuff *work, const char **mangled, string *result, long namelength);

}  // namespace old_scheme

#endif
