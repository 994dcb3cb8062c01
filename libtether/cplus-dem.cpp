// The demangler's front door and styles, and the older C++ schemes' state,
// entry and names.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cplus-dem-internal.h"
#include "demangle.h"
#include "libtether.h"
#include "safe-ctype.h"

// ---------------------------------------------------------------------------
// Styles

const demangler_engine libtether_demanglers[] = {
    {"none", no_demangling, "Demangling disabled"},
    {"auto", auto_demangling, "Automatic selection based on executable"},
    {"gnu", gnu_demangling, "ZOR (g++) style demangling"},
    {"lucid", lucid_demangling, "Lucid (lcc) style demangling"},
    {"arm", arm_demangling, "ARM style demangling"},
    {"hp", hp_demangling, "HP (aCC) style demangling"},
    {"edg", edg_demangling, "EDG style demangling"},
    {"gnu-v3", gnu_v3_demangling, "ZOR (g++) V3 ABI-style demangling"},
    {"java", java_demangling, "Java style demangling"},
    {"gnat", gnat_demangling, "GNAT style demangling"},
    {nullptr, unknown_demangling, nullptr}};

// Used by cplus_demangle when the caller's options carry no style bits of their own; style bits in
// the options win over this value.
demangling_styles current_demangling_style = auto_demangling;

// Searched as a C string by strchr, strpbrk and strcspn, so the final NUL must stay. The first
// slot is replaceable; the '$' in the third slot keeps '$' a marker after that.
char cplus_markers[] = {'$', '.', '$', '\0'};

// Accepts just the styles listed in the table, whose null name ends the loop. A style not found
// there returns unknown_demangling and leaves the current style as it was.
demangling_styles cplus_demangle_set_style(demangling_styles style) {
  for (const demangler_engine *d = libtether_demanglers; d->demangling_style_name; ++d)
    if (d->demangling_style == style) {
      current_demangling_style = style;
      return style;
    }
  return unknown_demangling;
}

// The match is exact and case-sensitive. A null name and an unlisted one both give
// unknown_demangling, and the current style is not touched.
demangling_styles cplus_demangle_name_to_style(const char *name) {
  if (!name) return unknown_demangling;
  for (const demangler_engine *d = libtether_demanglers; d->demangling_style_name; ++d)
    if (std::strcmp(d->demangling_style_name, name) == 0) return d->demangling_style;
  return unknown_demangling;
}

// Returns the marker just set, not the one it replaces. The array is shared by the whole process,
// unlike the per-thread guard.
int set_cplus_marker_for_demangling(int ch) {
  cplus_markers[0] = static_cast<char>(ch);
  return ch;
}

namespace old_scheme {

// Depth and text budget of the demangling now running on this thread. A depth of 0 is how an entry
// point knows that it is the outermost one and must start from a fresh state.
thread_local guard_state guard;

// Going over the budget just sets a flag; nothing is unwound here. Callers carry on until a later
// check of the guard makes them fail, so text written in between is thrown away at the end.
void charge(size_t n) {
  guard.spent += n;
  if (guard.spent > max_text) guard.exhausted = true;
}

// The depth goes up even when the answer is false, so whoever leaves the level must lower it
// whatever was returned. Otherwise later calls would no longer see a depth of 0 and would never
// reset the guard.
bool enter_level() {
  ++guard.depth;
  if (guard.depth > max_depth) {
    guard.exhausted = true;
    return false;
  }
  return !guard.exhausted;
}

namespace {

// Runs the older schemes over MANGLED with the front door's state.
char *run_older_schemes(work_stuff *work, const char *mangled) {
  // Read before level_scope raises the depth. A call made inside another demangling keeps the
  // outer call's counters, so nesting cannot gain a new budget.
  bool outermost = guard.depth == 0;
  if (outermost) guard = guard_state{};
  char *ret = nullptr;
  {
    level_scope level;
    if (level.ok) ret = internal_cplus_demangle(work, mangled);
  }
  // internal_cplus_demangle leaves the B and K tables in place because nested calls share them, so
  // they are released here, after the last use.
  squangle_mop_up(work);
  // A nested demangling that ran out of room has already tripped the guard;
  // the outermost one then fails as a whole.
  if (outermost && guard.exhausted) {
    std::free(ret);
    ret = nullptr;
  }
  return ret;
}

}  // namespace

}  // namespace old_scheme

using namespace old_scheme;

// Tries the schemes in a fixed order: V3, then Java, then GNAT, then the older ones. The older
// schemes return a heap text that the caller must free, or null when the name does not read; with
// demangling disabled the caller gets a heap copy of the input.
char *cplus_demangle(const char *mangled, int options) {
  if (!mangled) return nullptr;
  if (current_demangling_style == no_demangling) return xstrdup(mangled);

  work_stuff work{};
  work.options = options;
  // The global style fills in just when the caller named none, and the mask keeps its value from
  // disturbing the other option bits.
  if ((work.options & DMGL_STYLE_MASK) == 0)
    work.options |= static_cast<int>(current_demangling_style) & DMGL_STYLE_MASK;

  // V3 goes first under auto as well, and a null result there falls through to the later schemes.
  if (work.options & (DMGL_GNU_V3 | DMGL_AUTO)) {
    char *ret = cplus_demangle_v3(mangled, work.options);
    // Under gnu-v3 nothing else is tried.
    if (ret || (work.options & DMGL_GNU_V3)) return ret;
  }
  // A name that fails as Java goes on to the tests below, whereas the GNAT result is returned
  // whatever it is.
  if (work.options & DMGL_JAVA) {
    char *ret = java_demangle_v3(mangled);
    if (ret) return ret;
  }
  if (work.options & DMGL_GNAT) return ada_demangle(mangled, options);
  return run_older_schemes(&work, mangled);
}

namespace old_scheme {

// ---------------------------------------------------------------------------
// Growable texts

void string_init(string *s) {
  // b is the start of the text, p one past its last character and e the end of the buffer. Three
  // nulls mean an empty text with no buffer. No NUL is kept after the text, so b must not be
  // handed to C string functions as it stands.
  s->b = s->p = s->e = nullptr;
}

// Leaves a valid empty string, so it can be deleted again or reused without string_init.
void string_delete(string *s) {
  std::free(s->b);
  s->b = s->p = s->e = nullptr;
}

// Keeps the buffer for the next append; callers that retry a parse rely on this to reset the text
// cheaply.
void string_clear(string *s) {
  s->p = s->b;
}

// Makes room for N more bytes after p. N is charged even when the room is already there, so the
// budget measures text written rather than memory held.
void string_need(string *s, size_t n) {
  charge(n);
  if (!s->b) {
    if (n < 32) n = 32;
    s->p = s->b = static_cast<char *>(xmalloc(n));
    s->e = s->b + n;
  } else if (static_cast<size_t>(s->e - s->p) < n) {
    // Offsets are taken before xrealloc because the buffer may move, and p and e are rebuilt from
    // the new start. With 30 bytes used of 32 and 10 more needed, the new size is 2 * (30 + 10) =
    // 80.
    size_t used = s->p - s->b;
    size_t size = 2 * (used + n);
    s->b = static_cast<char *>(xrealloc(s->b, size));
    s->p = s->b + used;
    s->e = s->b + size;
  }
}

// S must not lie inside P's own buffer: string_need may move that buffer and leave S dangling.
// string_prepends makes a copy for this reason.
void string_appendn(string *p, const char *s, size_t n) {
  // An empty append allocates nothing, so a string may still have a null b after it, and memcpy is
  // not handed null pointers.
  if (n == 0) return;
  string_need(p, n);
  std::memcpy(p->p, s, n);
  p->p += n;
}

// Null and empty texts are both accepted and change nothing.
void string_append(string *p, const char *s) {
  if (s && *s) string_appendn(p, s, std::strlen(s));
}

void string_appends(string *p, const string *s) {
  if (s->b != s->p) string_appendn(p, s->b, s->p - s->b);
}

// S must lie outside P's buffer, which may move or be shifted before S is read.
void string_prependn(string *p, const char *s, size_t n) {
  if (n == 0) return;
  string_need(p, n);
  // Taken after string_need, though growing does not change it: 3 bytes of "Foo" move up by 2 when
  // "::" is put in front, giving "::Foo".
  size_t used = p->p - p->b;
  // Moving the text up costs as much as writing it.
  charge(used);
  // The old and new places overlap whenever the text is longer than N, which memmove allows and
  // memcpy does not.
  std::memmove(p->b + n, p->b, used);
  std::memcpy(p->b, s, n);
  p->p += n;
}

void string_prepend(string *p, const char *s) {
  if (s && *s) string_prependn(p, s, std::strlen(s));
}

void string_prepends(string *p, const string *s) {
  if (s->b != s->p) {
    // Copied first, so that a source inside P's own text stays valid while
    // P grows and moves.
    tether_unique_ptr<char> copy(copy_text(s->b, s->p - s->b));
    string_prependn(p, copy.get(), s->p - s->b);
  }
}

// Sixteen bytes hold the longest result: 'T', up to 11 characters for an int, and the NUL.
void string_append_template_idx(string *s, int idx) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "T%d", idx);
  string_append(s, buf);
}

// The result is NUL-terminated and owned by the caller. S itself needs no terminator, and may be
// null when LEN is 0.
char *copy_text(const char *s, size_t len) {
  char *t = static_cast<char *>(xmalloc(len + 1));
  if (len) std::memcpy(t, s, len);
  t[len] = '\0';
  return t;
}

// ---------------------------------------------------------------------------
// Counts

int consume_count(const char **type) {
  // Without a leading digit the position does not move. Once digits are there they are consumed
  // even if the value is then refused.
  if (!ISDIGIT(**type)) return -1;
  // Computed modulo 2^32, as the encoders wrote it.
  unsigned count = 0;
  while (ISDIGIT(**type)) {
    count = count * 10 + (**type - '0');
    ++*type;
  }
  // Values that wrap to 2^31 or more come out negative and are reported as -1, so 2147483648 gives
  // -1, while 4294967299 wraps round to 3. Callers must check for -1 before using the count as a
  // length.
  int value = static_cast<int>(count);
  return value < 0 ? -1 : value;
}

// Reads one bare digit, or several digits between underscores: "_12_" gives 12, but "12" gives 1
// and leaves the '2' unread. A missing closing underscore gives -1, with the digits already
// consumed.
int consume_count_with_underscores(const char **mangled) {
  if (**mangled == '_') {
    ++*mangled;
    if (!ISDIGIT(**mangled)) return -1;
    int idx = consume_count(mangled);
    if (**mangled != '_') return -1;
    ++*mangled;
    return idx;
  }
  if (**mangled < '0' || **mangled > '9') return -1;
  int idx = **mangled - '0';
  ++*mangled;
  return idx;
}

// Always takes the first digit, then looks ahead for more. "12_x" gives 12 and stops at 'x'; "12x"
// gives 1 and stops at '2'; "5_" gives 5 and leaves the underscore. COUNT is untouched when false
// is returned.
bool get_count(const char **type, int *count) {
  if (!ISDIGIT(**type)) return false;
  *count = **type - '0';
  ++*type;
  if (ISDIGIT(**type)) {
    // Several digits count only when an underscore ends them.
    const char *p = *type;
    // A separate pointer and total do the look-ahead, so the one-digit reading stands if no
    // underscore follows. Unsigned arithmetic keeps a long run of digits from overflowing a signed
    // int.
    unsigned n = *count;
    do {
      n = n * 10 + (*p - '0');
      ++p;
    } while (ISDIGIT(*p));
    if (*p == '_') {
      *type = p + 1;
      *count = static_cast<int>(n);
    }
  }
  return true;
}

// True when at least N characters come before the NUL. Counts read from the name are checked with
// this before being used to copy or skip; strnlen never looks further than N bytes.
bool fits(const char *s, long n) {
  return n >= 0 && strnlen(s, n) == static_cast<size_t>(n);
}

// strchr also finds the terminating NUL, so '\0' is ruled out first; otherwise the end of a name
// would pass as a marker.
bool is_marker(char c) {
  return c != '\0' && std::strchr(cplus_markers, c);
}

// ---------------------------------------------------------------------------
// Qualifiers

int code_for_qualifier(int c) {
  // The codes are separate bits, so several qualifiers can be combined with | and looked up
  // together in qualifier_string.
  switch (c) {
    case 'C':
      return 1;
    case 'V':
      return 2;
    case 'u':
      return 4;
    default:
      return 0;
  }
}

const char *qualifier_string(int type_quals) {
  static const char *const texts[8] = {"",
                                       "const",
                                       "volatile",
                                       "const volatile",
                                       "__restrict",
                                       "const __restrict",
                                       "volatile __restrict",
                                       "const volatile __restrict"};
  // The index is the sum of the bits: 1 + 4 = 5 is "const __restrict". The mask keeps it within
  // the eight rows. The texts are static and must not be freed.
  return texts[type_quals & 7];
}

const char *demangle_qualifier(int c) {
  return qualifier_string(code_for_qualifier(c));
}

// ---------------------------------------------------------------------------
// Remembered tables

namespace {

// Grows a table of texts to hold one more entry: FIRST entries at first,
// doubling afterwards.
void grow_table(char ***table, int *size, int used, int first) {
  // USED is also the index of the entry about to be written, so growth is needed just when it
  // reaches the size. A table starting at 3 goes on to 6, then 12.
  if (used < *size) return;
  int n = *size == 0 ? first : *size * 2;
  if (*size > INT_MAX / 2) n = INT_MAX;
  // Charges the added slots and not the whole table, so growth counts against the same budget as
  // the text.
  charge((n - *size) * sizeof(char *));
  *table = static_cast<char **>(xrealloc(*table, n * sizeof(char *)));
  *size = n;
}

}  // namespace

// Entries are numbered in the order they are remembered, so their index can be used to refer back
// to them. The text is copied, and the table owns the copy until forget_types.
void remember_type(work_stuff *work, const char *start, size_t len) {
  // While this flag is set nothing is added, so the numbering of the remembered types stays
  // unchanged.
  if (work->forgetting_types) return;
  grow_table(&work->typevec, &work->typevec_size, work->ntypes, 3);
  charge(len);
  work->typevec[work->ntypes++] = copy_text(start, len);
}

void remember_Ktype(work_stuff *work, const char *start, size_t len) {
  grow_table(&work->ktypevec, &work->ksize, work->numk, 5);
  charge(len);
  work->ktypevec[work->numk++] = copy_text(start, len);
}

// Reserves a number before its text is known; remember_Btype fills the slot later. Until then the
// entry is null, and readers of the table must allow for that.
int register_Btype(work_stuff *work) {
  grow_table(&work->btypevec, &work->bsize, work->numb, 5);
  int ret = work->numb++;
  work->btypevec[ret] = nullptr;
  return ret;
}

// An index that was never registered is ignored. START must not point into the entry being
// replaced, since that text is freed before the copy is made.
void remember_Btype(work_stuff *work, const char *start, size_t len, int index) {
  if (index < 0 || index >= work->numb) return;
  charge(len);
  std::free(work->btypevec[index]);
  work->btypevec[index] = copy_text(start, len);
}

// Drops the entries but keeps the array and its size, so the next remember_type starts again at
// index 0 without allocating.
void forget_types(work_stuff *work) {
  while (work->ntypes > 0) {
    int i = --work->ntypes;
    std::free(work->typevec[i]);
    work->typevec[i] = nullptr;
  }
}

void forget_B_and_K_types(work_stuff *work) {
  while (work->numk > 0) {
    int i = --work->numk;
    std::free(work->ktypevec[i]);
    work->ktypevec[i] = nullptr;
  }
  while (work->numb > 0) {
    int i = --work->numb;
    std::free(work->btypevec[i]);
    work->btypevec[i] = nullptr;
  }
}

// Frees the arrays as well as their entries. The sizes must return to 0 with them, because
// grow_table trusts the size and would otherwise let an entry be written through a null pointer.
// Calling it twice does no harm.
void squangle_mop_up(work_stuff *work) {
  forget_B_and_K_types(work);
  std::free(work->btypevec);
  work->btypevec = nullptr;
  work->bsize = 0;
  std::free(work->ktypevec);
  work->ktypevec = nullptr;
  work->ksize = 0;
}

// Leaves the B and K tables alone so that a nested demangling, which ends through mop_up on the
// same work_stuff, does not lose the entries its caller still refers to.
void delete_non_B_K_work_stuff(work_stuff *work) {
  forget_types(work);
  std::free(work->typevec);
  work->typevec = nullptr;
  work->typevec_size = 0;
  if (work->tmpl_argvec) {
    // Arguments not yet read are null entries, which free accepts.
    for (int i = 0; i < work->ntmpl_args; i++) std::free(work->tmpl_argvec[i]);
    std::free(work->tmpl_argvec);
    work->tmpl_argvec = nullptr;
  }
  work->ntmpl_args = 0;
  if (work->previous_argument) {
    // Both the text and the string structure itself are on the heap, so there are two things to
    // free, the text first.
    string_delete(work->previous_argument);
    std::free(work->previous_argument);
    work->previous_argument = nullptr;
  }
}

void delete_work_stuff(work_stuff *work) {
  delete_non_B_K_work_stuff(work);
  squangle_mop_up(work);
}

namespace {

// A table copy; null entries (reserved B slots, unread template arguments)
// stay null.
char **copy_table(char *const *from, int used, int size) {
  // The copy keeps the full capacity SIZE, and xcalloc leaves the slots past USED null, so later
  // additions continue just as in the source table.
  if (!from || size == 0) return nullptr;
  char **to = static_cast<char **>(xcalloc(size, sizeof(char *)));
  for (int i = 0; i < used; i++)
    if (from[i]) {
      size_t len = std::strlen(from[i]);
      charge(len);
      to[i] = copy_text(from[i], len);
    }
  return to;
}

}  // namespace

// TO must already be zeroed or hold valid tables, because its old contents are freed first, and it
// must not be the same object as FROM. The plain assignment brings over the scalars but also
// aliases FROM's pointers; the lines after it replace those with copies, so that neither side
// frees the other's memory.
void work_stuff_copy_to_from(work_stuff *to, const work_stuff *from) {
  delete_work_stuff(to);
  *to = *from;
  to->typevec = copy_table(from->typevec, from->ntypes, from->typevec_size);
  to->ktypevec = copy_table(from->ktypevec, from->numk, from->ksize);
  to->btypevec = copy_table(from->btypevec, from->numb, from->bsize);
  to->tmpl_argvec = copy_table(from->tmpl_argvec, from->ntmpl_args, from->ntmpl_args);
  // Keeps the argument count from describing an array that is not there.
  if (!to->tmpl_argvec) to->ntmpl_args = 0;
  if (from->previous_argument) {
    to->previous_argument = static_cast<string *>(xmalloc(sizeof(string)));
    string_init(to->previous_argument);
    string_appends(to->previous_argument, from->previous_argument);
  }
}

// ---------------------------------------------------------------------------
// Operators

constexpr int ansi = DMGL_ANSI;

// Code, printed text and flags. The leading space in " new" and " delete" separates them from
// "operator". Order matters where texts repeat, because cplus_mangle_opname takes the first match:
// "*=" under ansi gives "amu", not "aml", and "->" gives "pt", not "rf".
const optable_entry optable[] = {{"nw", " new", ansi},
                                 {"dl", " delete", ansi},
                                 {"new", " new", 0},
                                 {"delete", " delete", 0},
                                 {"vn", " new []", ansi},
                                 {"vd", " delete []", ansi},
                                 {"as", "=", ansi},
                                 {"ne", "!=", ansi},
                                 {"eq", "==", ansi},
                                 {"ge", ">=", ansi},
                                 {"gt", ">", ansi},
                                 {"le", "<=", ansi},
                                 {"lt", "<", ansi},
                                 {"plus", "+", 0},
                                 {"pl", "+", ansi},
                                 {"apl", "+=", ansi},
                                 {"minus", "-", 0},
                                 {"mi", "-", ansi},
                                 {"ami", "-=", ansi},
                                 {"mult", "*", 0},
                                 {"ml", "*", ansi},
                                 {"amu", "*=", ansi},
                                 {"aml", "*=", ansi},
                                 {"convert", "+", 0},
                                 {"negate", "-", 0},
                                 {"trunc_mod", "%", 0},
                                 {"md", "%", ansi},
                                 {"amd", "%=", ansi},
                                 {"trunc_div", "/", 0},
                                 {"dv", "/", ansi},
                                 {"adv", "/=", ansi},
                                 {"truth_andif", "&&", 0},
                                 {"aa", "&&", ansi},
                                 {"truth_orif", "||", 0},
                                 {"oo", "||", ansi},
                                 {"truth_not", "!", 0},
                                 {"nt", "!", ansi},
                                 {"postincrement", "++", 0},
                                 {"pp", "++", ansi},
                                 {"postdecrement", "--", 0},
                                 {"mm", "--", ansi},
                                 {"bit_ior", "|", 0},
                                 {"or", "|", ansi},
                                 {"aor", "|=", ansi},
                                 {"bit_xor", "^", 0},
                                 {"er", "^", ansi},
                                 {"aer", "^=", ansi},
                                 {"bit_and", "&", 0},
                                 {"ad", "&", ansi},
                                 {"aad", "&=", ansi},
                                 {"bit_not", "~", 0},
                                 {"co", "~", ansi},
                                 {"call", "()", 0},
                                 {"cl", "()", ansi},
                                 {"alshift", "<<", 0},
                                 {"ls", "<<", ansi},
                                 {"als", "<<=", ansi},
                                 {"arshift", ">>", 0},
                                 {"rs", ">>", ansi},
                                 {"ars", ">>=", ansi},
                                 {"component", "->", 0},
                                 {"pt", "->", ansi},
                                 {"rf", "->", ansi},
                                 {"indirect", "*", 0},
                                 {"method_call", "->()", 0},
                                 {"addr", "&", 0},
                                 {"array", "[]", 0},
                                 {"vc", "[]", ansi},
                                 {"compound", ", ", 0},
                                 {"cm", ", ", ansi},
                                 {"cond", "?:", 0},
                                 {"cn", "?:", ansi},
                                 {"max", ">?", 0},
                                 {"mx", ">?", ansi},
                                 {"min", "<?", 0},
                                 {"mn", "<?", ansi},
                                 {"nop", "", 0},
                                 {"rm", "->*", ansi},
                                 {"sz", "sizeof ", ansi}};

const size_t optable_size = sizeof optable / sizeof optable[0];

namespace {

// The printed text of the row whose code is exactly CODE[0..LEN), or null.
const char *operator_text(const char *code, size_t len) {
  // Lengths are compared first, so "ad" does not match "addr" and memcmp stays within the row's
  // text. Flags are not looked at, so codes of both kinds are accepted.
  for (size_t i = 0; i < optable_size; i++)
    if (std::strlen(optable[i].in) == len && std::memcmp(optable[i].in, code, len) == 0)
      return optable[i].out;
  return nullptr;
}

// Converts an encoded operator or conversion name NAME[0..LEN) (which is
// NUL-terminated) into OUT ("operator..."); false when it is none.
bool convert_operator_name(work_stuff *work, const char *name, size_t len, string *out) {
  if (len >= 3 && name[0] == 'o' && name[1] == 'p' && is_marker(name[2])) {
    // Ten is the length of "op", a marker and "assign_". For "op$assign_plus" the code looked up
    // is "plus", giving "operator", "+" and "=", that is "operator+=".
    bool assign = len >= 10 && std::memcmp(name + 3, "assign_", 7) == 0;
    size_t skip = assign ? 10 : 3;
    const char *text = operator_text(name + skip, len - skip);
    // A name with this prefix but an unlisted code is refused at once; the forms below are not
    // tried.
    if (!text) return false;
    string_append(out, "operator");
    string_append(out, text);
    if (assign) string_append(out, "=");
    return true;
  }
  const char *tem = nullptr;
  // Conversion operators: what follows "type" and a marker, or "__op", is an encoded type for
  // do_type. This comes before the two-letter codes, so a name beginning "__op" is always taken as
  // a conversion.
  if (len >= 5 && std::memcmp(name, "type", 4) == 0 && is_marker(name[4]))
    tem = name + 5;
  else if (len >= 4 && std::memcmp(name, "__op", 4) == 0)
    tem = name + 4;
  if (tem) {
    string type;
    if (!do_type(work, &tem, &type)) return false;
    string_append(out, "operator ");
    string_appends(out, &type);
    string_delete(&type);
    return true;
  }
  // Two letters, or three when the first is 'a' for an assigning form: "__pl" gives "operator+"
  // and "__apl" gives "operator+=".
  if (len >= 4 && name[0] == '_' && name[1] == '_' && ISLOWER(name[2]) && ISLOWER(name[3])) {
    const char *text = nullptr;
    if (len == 4)
      text = operator_text(name + 2, 2);
    else if (len == 5 && name[2] == 'a')
      text = operator_text(name + 2, 3);
    if (!text) return false;
    string_append(out, "operator");
    string_append(out, text);
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry

namespace {

// Ends the demangling: the text (NUL-terminated) on success, else null.
char *mop_up(work_stuff *work, string *declp, bool success) {
  // The B and K tables are left for run_older_schemes to release, since this also runs at the end
  // of a nested demangling.
  delete_non_B_K_work_stuff(work);
  if (!success || guard_tripped()) {
    string_delete(declp);
    return nullptr;
  }
  // Appending one byte of "" writes the NUL. It also forces a buffer to exist, so an empty but
  // successful result is not returned as null. Ownership of the buffer passes to the caller.
  string_appendn(declp, "", 1);
  return declp->b;
}

// Declared ahead because gnu_special and internal_cplus_demangle call each other when a thunk
// names another mangled function.
bool gnu_special(work_stuff *work, const char **mangled, string *declp);
bool demangle_prefix(work_stuff *work, const char **mangled, string *declp);

}  // namespace

char *internal_cplus_demangle(work_stuff *work, const char *mangled) {
  // A thunk's target is demangled with the same work_stuff, so these four fields are saved here
  // and put back at the end; otherwise the inner name would alter how the outer one is printed.
  int s1 = work->constructor;
  int s2 = work->destructor;
  int s3 = work->static_type;
  int s4 = work->type_quals;
  work->constructor = work->destructor = 0;
  work->type_quals = 0;
  work->dllimported = 0;

  char *demangled = nullptr;
  if (mangled && *mangled) {
    string decl;
    string_init(&decl);
    bool success = false;
    // Special names go first under the g++ rules because their leading underscores could also be
    // read as an ordinary prefix.
    if (gpp_rules(work)) {
      const char *start = mangled;
      success = gnu_special(work, &mangled, &decl);
      if (!success) {
        // A special name that failed part-way leaves nothing behind: the
        // prefix rules start again from the beginning.
        delete_work_stuff(work);
        string_delete(&decl);
        mangled = start;
        work->constructor = work->destructor = 0;
        work->type_quals = 0;
      }
    }
    if (!success) success = demangle_prefix(work, &mangled, &decl);
    // Special names such as thunks have consumed their text by now, while a destructor "_$_3Foo"
    // still has "3Foo" left for demangle_signature.
    if (success && *mangled != '\0') success = demangle_signature(work, &mangled, &decl);
    // The value 2 marks a file's global constructors or destructors, as set by demangle_prefix; an
    // ordinary constructor or destructor adds 1. The text is put in front even after a failure, in
    // which case mop_up discards the whole string.
    if (work->constructor == 2) {
      string_prepend(&decl, "global constructors keyed to ");
      work->constructor = 0;
    } else if (work->destructor == 2) {
      string_prepend(&decl, "global destructors keyed to ");
      work->destructor = 0;
    } else if (work->dllimported == 1) {
      string_prepend(&decl, "import stub for ");
      work->static_type = 0;
    }
    demangled = mop_up(work, &decl, success);
  }
  work->constructor = s1;
  work->destructor = s2;
  work->static_type = s3;
  work->type_quals = s4;
  return demangled;
}

namespace {

// The name before SCAN (at a "__"), converted when it is an operator.
bool demangle_function_name(work_stuff *work, const char **mangled, string *declp, const char *scan) {
  // SCAN splits the name: the text before it is the function's name, and reading goes on after the
  // two underscores. For "foo__3Bar" the name is "foo" and "3Bar" is left.
  string_appendn(declp, *mangled, scan - *mangled);
  *mangled = scan + 2;

  // foo__Xt1t2_Ft3t4: the arguments of a template function come first.
  if (hp_rules(work) && **mangled == 'X') demangle_arm_hp_template(work, mangled, 0, declp);

  size_t len = string_length(declp);
  // Under these rules "__ct" and "__dt" stand for a constructor and a destructor. The name is
  // cleared and the counter raised, so the signature step knows that the name must come from the
  // class.
  if (arm_style_rules(work) && len == 4 && declp->b[0] == '_' && declp->b[1] == '_' &&
      (std::memcmp(declp->b, "__ct", 4) == 0 || std::memcmp(declp->b, "__dt", 4) == 0)) {
    if (declp->b[2] == 'c')
      work->constructor += 1;
    else
      work->destructor += 1;
    string_clear(declp);
    return true;
  }

  if (len > 0) {
    // The conversion needs NUL-terminated text, which declp does not have. A name that is no
    // operator leaves declp as it was.
    tether_unique_ptr<char> name(copy_text(declp->b, len));
    string op;
    string_init(&op);
    if (convert_operator_name(work, name.get(), len, &op)) {
      string_clear(declp);
      string_appends(declp, &op);
    }
    string_delete(&op);
  }

  // A name that is only "." is no function name.
  return !(string_length(declp) == 1 && declp->b[0] == '.');
}

// Tries each "__" in turn until a name and a signature both read.
bool iterate_demangle_function(work_stuff *work, const char **mangled, string *declp, const char *scan) {
  if (scan[2] == '\0') return false;
  // With a single separator, or under the ARM-style rules, there is no second reading to fall back
  // on, so the costly copy of the state is avoided.
  if (arm_style_rules(work) || std::strstr(scan + 2, "__") == nullptr)
    return demangle_function_name(work, mangled, declp, scan);

  // Position, text and state are all saved, because a failed signature may already have remembered
  // types or written text that would spoil the next attempt. The {} matters:
  // work_stuff_copy_to_from frees what its target holds.
  const char *mangle_init = *mangled;
  string decl_init;
  string_init(&decl_init);
  string_appends(&decl_init, declp);
  work_stuff work_init{};
  work_stuff_copy_to_from(&work_init, work);

  bool success = false;
  // For "a__b__3Foo" the first try is the name "a" with the signature "b__3Foo"; if that does not
  // read, the second is "a__b" with "3Foo". The guard is checked too, since the restores are
  // themselves charged.
  while (scan[2] && !guard_tripped()) {
    if (demangle_function_name(work, mangled, declp, scan)) {
      success = demangle_signature(work, mangled, declp);
      if (success) break;
    }
    *mangled = mangle_init;
    string_clear(declp);
    string_appends(declp, &decl_init);
    work_stuff_copy_to_from(work, &work_init);

    // On to the next "__", the last two of a run of '_'.
    scan += 2;
    while (*scan && (scan[0] != '_' || scan[1] != '_')) scan++;
    while (*scan && *scan == '_') scan++;
    // The scan stopped just past the run of underscores, so stepping back two lands on its last
    // pair. When no further pair exists it stopped at the NUL, and scan[2] then ends the loop.
    scan -= 2;
  }
  delete_work_stuff(&work_init);
  string_delete(&decl_init);
  return success;
}

// "__vtbl__" followed by counted names: an ARM-style virtual table.
bool arm_special(const char **mangled, string *declp) {
  static const char vtbl[] = "__vtbl__";
  const size_t vtbl_len = sizeof vtbl - 1;
  if (std::strncmp(*mangled, vtbl, vtbl_len) != 0) return false;
  // Check first that the whole rest reads, so that nothing is written for a
  // name that is not one.
  const char *scan = *mangled + vtbl_len;
  // Walks the same layout as the loop below but moves just its own pointer, so a refusal leaves
  // both the caller's position and declp unchanged.
  while (*scan != '\0') {
    int n = consume_count(&scan);
    if (n == -1 || !fits(scan, n)) return false;
    scan += n;
    if (scan[0] == '_' && scan[1] == '_') scan += 2;
  }
  *mangled += vtbl_len;
  // Names are put in front because the encoding lists the innermost first: "__vtbl__3Foo__3Bar"
  // builds "Foo", "::Foo", "Bar::Foo" and ends as "Bar::Foo virtual table".
  while (**mangled != '\0') {
    int n = consume_count(mangled);
    if (n == -1 || !fits(*mangled, n)) return false;
    string_prependn(declp, *mangled, n);
    *mangled += n;
    if ((*mangled)[0] == '_' && (*mangled)[1] == '_') {
      string_prepend(declp, "::");
      *mangled += 2;
    }
  }
  string_append(declp, " virtual table");
  return true;
}

// The first "__" in S; in a run of three or more '_', the last two.
const char *find_separator(const char *s) {
  const char *scan = std::strstr(s, "__");
  if (!scan) return nullptr;
  // The run is at least 2 long, so the subtraction cannot go below zero. In "foo___3Bar" the third
  // underscore stays with the name, giving "foo_".
  size_t run = std::strspn(scan, "_");
  return scan + (run - 2);
}

bool demangle_prefix(work_stuff *work, const char **mangled, string *declp) {
  bool success = true;
  size_t len = std::strlen(*mangled);

  // A length above 6 means something must follow the import prefix. The prefix is skipped and the
  // rest is read like any other name.
  if (len > 6 && (std::strncmp(*mangled, "_imp__", 6) == 0 || std::strncmp(*mangled, "__imp_", 6) == 0)) {
    *mangled += 6;
    work->dllimported = 1;
  } else if (len >= 11 && std::strncmp(*mangled, "_GLOBAL_", 8) == 0) {
    // The length test above makes characters 8 to 10 present. The same marker must stand on both
    // sides of the kind letter, as in "_GLOBAL_$I$foo".
    char m = (*mangled)[8];
    if (is_marker(m) && m == (*mangled)[10]) {
      char kind = (*mangled)[9];
      if (kind == 'D' || kind == 'I') {
        *mangled += 11;
        if (kind == 'D')
          work->destructor = 2;
        else
          work->constructor = 2;
        // What the constructors are keyed to may itself be a special name, so gnu_special is tried
        // on it before the ordinary rules.
        const char *rest = *mangled;
        if (gnu_special(work, mangled, declp)) return true;
        // Nothing of a failed special name is kept.
        *mangled = rest;
        string_clear(declp);
      }
    }
  } else if ((arm_rules(work) || hp_rules(work) || edg_rules(work)) &&
             std::strncmp(*mangled, "__std__", 7) == 0) {
    *mangled += 7;
    // Same meaning as the 'D' form above, written the ARM way: the rest is read normally and
    // internal_cplus_demangle adds the leading text.
    work->destructor = 2;
  } else if ((arm_rules(work) || hp_rules(work) || edg_rules(work)) &&
             std::strncmp(*mangled, "__sti__", 7) == 0) {
    *mangled += 7;
    work->constructor = 2;
  }

  const char *scan = find_separator(*mangled);
  if (!scan) {
    success = false;
  } else if (scan == *mangled &&
             (ISDIGIT(scan[2]) || scan[2] == 'Q' || scan[2] == 't' || scan[2] == 'K' || scan[2] == 'H')) {
    // "__2foo" prints as "foo": the level is read and dropped, and the rest is copied as it
    // stands, so no signature remains to be read.
    if ((lucid_rules(work) || arm_rules(work) || hp_rules(work)) && ISDIGIT(scan[2])) {
      // A local variable: "__" and its nesting level before the name.
      *mangled = scan + 2;
      consume_count(mangled);
      string_append(declp, *mangled);
      *mangled += std::strlen(*mangled);
    } else {
      // "__" then a class: a g++ constructor (other schemes name nested
      // types this way).
      if (!arm_style_rules(work)) work->constructor += 1;
      *mangled = scan + 2;
    }
  } else if (arm_rules(work) && scan[2] == 'p' && scan[3] == 't') {
    // The whole remaining length is passed, since the name and its template arguments are read
    // together here.
    demangle_arm_hp_template(work, mangled, std::strlen(*mangled), declp);
  } else if (edg_rules(work) && ((scan[2] == 't' && scan[3] == 'm') || (scan[2] == 'p' && scan[3] == 's') ||
                                 (scan[2] == 'p' && scan[3] == 't'))) {
    demangle_arm_hp_template(work, mangled, std::strlen(*mangled), declp);
  } else if (scan == *mangled && !ISDIGIT(scan[2]) && scan[2] != 't') {
    // The name itself begins with underscores, as operators do. An ARM-style virtual table is
    // tried first; otherwise the leading run is skipped before searching, so "__pl__3Foo" splits
    // into "__pl" and "3Foo" and not at its start.
    if (!arm_style_rules(work) || !arm_special(mangled, declp)) {
      while (*scan == '_') scan++;
      scan = std::strstr(scan, "__");
      if (!scan || scan[2] == '\0')
        success = false;
      else
        return iterate_demangle_function(work, mangled, declp, scan);
    }
  } else if (scan[2] != '\0') {
    return iterate_demangle_function(work, mangled, declp, scan);
  } else {
    success = false;
  }

  // A global constructor or destructor key need not be a mangled name. For "_GLOBAL_$I$foo" the
  // rest "foo" has no separator, so it is kept as it is and the result reads "global constructors
  // keyed to foo".
  if (!success && (work->constructor == 2 || work->destructor == 2)) {
    string_append(declp, *mangled);
    *mangled += std::strlen(*mangled);
    success = true;
  }
  return success;
}

// A class reader for the special names: 'Q'/'K' qualified, 't' template.
bool special_class(work_stuff *work, const char **mangled, string *declp, bool *handled) {
  *handled = true;
  // When HANDLED comes back false nothing has been consumed and the return value means nothing;
  // the caller must then read the text in its own way.
  switch (**mangled) {
    case 'Q':
    case 'K':
      return demangle_qualified(work, mangled, declp, false, true);
    case 't':
      return demangle_template(work, mangled, declp, nullptr, true, true);
    default:
      *handled = false;
      return false;
  }
}

// True for a counted name "_GLOBAL_" marker 'N' marker...: an anonymous
// namespace.
bool anonymous_namespace(const char *s, long n) {
  // More than 10 characters are needed before s[10] may be read. The two markers must be the same
  // character, as in "_GLOBAL_$N$".
  return n > 10 && std::strncmp(s, "_GLOBAL_", 8) == 0 && s[9] == 'N' && s[8] == s[10] && is_marker(s[8]);
}

// "__vt_" or "_vt" marker: a virtual table of the names that follow.
bool gnu_virtual_table(work_stuff *work, const char **mangled, string *declp) {
  bool success = true;
  // The next marker in the rest, found once and again only when passed.
  bool marker_known = false;
  const char *next_marker = nullptr;
  // One class or name is read per turn, with a marker between them: "_vt$3Foo" becomes "Foo
  // virtual table". The guard check ends the loop once the budget is spent.
  while (**mangled != '\0' && !guard_tripped()) {
    bool handled;
    success = special_class(work, mangled, declp, &handled);
    if (!handled) {
      long n;
      success = true;
      if (ISDIGIT(**mangled)) {
        n = consume_count(mangled);
        if (n == -1)
          success = false;
        else if (!fits(*mangled, n))
          n = -1;  // too large (or ".<digits>" of a static local): the text
                   // after it is read as a plain name next
      } else {
        // A name without a count runs up to the next marker or the end of the text.
        n = std::strcspn(*mangled, cplus_markers);
      }
      if (success && n > 0) {
        string_appendn(declp, *mangled, n);
        *mangled += n;
      }
    }
    if (!success) break;
    // Reusing the marker found earlier avoids searching the whole rest again after each name,
    // which would be slow on long inputs.
    if (!marker_known || (next_marker && next_marker < *mangled)) {
      next_marker = std::strpbrk(*mangled, cplus_markers);
      marker_known = true;
    }
    // After a name the next marker must follow at once, or there is none.
    if (next_marker == *mangled) {
      string_append(declp, scope_string(work));
      ++*mangled;
    } else if (next_marker) {
      success = false;
      break;
    }
  }
  if (success) string_append(declp, " virtual table");
  return success;
}

bool gnu_special(work_stuff *work, const char **mangled, string *declp) {
  const char *m = *mangled;
  if (m[0] == '_' && is_marker(m[1]) && m[2] == '_') {
    // "_" marker "_": a destructor.
    *mangled += 3;
    // Just the prefix is consumed; in "_$_3Foo" the class "3Foo" is left for demangle_signature,
    // which finds the raised counter.
    work->destructor += 1;
    return true;
  }
  if (m[0] == '_' && ((m[1] == '_' && m[2] == 'v' && m[3] == 't' && m[4] == '_') ||
                      (m[1] == 'v' && m[2] == 't' && is_marker(m[3])))) {
    *mangled += m[2] == 'v' ? 5 : 4;
    return gnu_virtual_table(work, mangled, declp);
  }
  const char *p;
  // m[1] is checked against NUL first because strchr would match the terminator. p is the first
  // marker anywhere in the name, and the class must turn out to end exactly there.
  if (m[0] == '_' && m[1] != '\0' && std::strchr("0123456789Qt", m[1]) &&
      (p = std::strpbrk(m, cplus_markers)) != nullptr) {
    // A static data member, "_3foo$varname".
    ++*mangled;
    bool handled;
    bool success = special_class(work, mangled, declp, &handled);
    if (!handled) {
      int n = consume_count(mangled);
      if (n < 0 || !fits(*mangled, n)) return false;
      // An anonymous namespace has markers inside its own name, so the p found earlier points into
      // it; the search is repeated after the name has been skipped.
      if (anonymous_namespace(*mangled, n)) {
        string_append(declp, "{anonymous}");
        *mangled += n;
        p = std::strpbrk(*mangled, cplus_markers);
      } else {
        string_appendn(declp, *mangled, n);
        *mangled += n;
      }
      success = true;
    }
    // If the class did not end at the marker, the name is no static member and the caller falls
    // back on the prefix rules.
    if (!success || p != *mangled) return false;
    ++*mangled;
    string_append(declp, scope_string(work));
    // The member's own name is not encoded, so the rest is copied unchanged.
    string_append(declp, *mangled);
    *mangled += std::strlen(*mangled);
    return true;
  }
  if (std::strncmp(m, "__thunk_", 8) == 0) {
    *mangled += 8;
    int delta = consume_count(mangled);
    // One character separates the delta from the name.
    if (delta == -1 || **mangled == '\0') return false;
    ++*mangled;
    tether_unique_ptr<char> method;
    {
      // Thunks can name further thunks, so a level is taken for each one and the depth limit ends
      // a long chain. The inner text is freed when method goes out of scope.
      level_scope level;
      if (level.ok) method.reset(internal_cplus_demangle(work, *mangled));
    }
    if (!method) return false;
    char buf[64];
    // The encoded delta is never negative here and is printed with its sign turned: 16 shows as
    // "delta:-16". The fixed text plus the longest number fits well within the 64 bytes.
    std::snprintf(buf, sizeof buf, "virtual function thunk (delta:%d) for ", -delta);
    string_append(declp, buf);
    string_append(declp, method.get());
    *mangled += std::strlen(*mangled);
    return true;
  }
  if (std::strncmp(m, "__t", 3) == 0 && (m[3] == 'i' || m[3] == 'f')) {
    const char *suffix = m[3] == 'i' ? " type_info node" : " type_info function";
    *mangled += 4;
    bool handled;
    // Classes go through special_class; other types, such as built-in ones, are read by do_type.
    bool success = special_class(work, mangled, declp, &handled);
    if (!handled) success = do_type(work, mangled, declp) != 0;
    // Text left over means that this was not a type_info name after all.
    if (success && **mangled != '\0') success = false;
    if (success) string_append(declp, suffix);
    return success;
  }
  return false;
}

}  // namespace

}  // namespace old_scheme

// ---------------------------------------------------------------------------
// Operator names on their own

int cplus_demangle_opname(const char *opname, char *result, size_t capacity, int options) {
  // Appends the operator's text to the string already in RESULT and returns 1. On failure it
  // returns 0 and the buffer is unchanged, because the text is built separately and copied at the
  // end.
  if (!opname || !result || capacity == 0) return 0;
  size_t have = strnlen(result, capacity);
  if (have == capacity) return 0;  // no text in the buffer to append to

  // The same reset as in run_older_schemes, since a conversion operator may demangle a whole type
  // and needs the depth and text limits too.
  bool outermost = guard.depth == 0;
  if (outermost) guard = guard_state{};
  work_stuff work{};
  work.options = options;
  string out;
  string_init(&out);
  bool ok;
  {
    level_scope level;
    ok = level.ok && convert_operator_name(&work, opname, std::strlen(opname), &out);
  }
  if (outermost && guard.exhausted) ok = false;
  size_t len = string_length(&out);
  // The 1 is for the NUL. With "operator+" (9 characters) and a capacity of 16, up to 6 characters
  // may already be in the buffer.
  if (ok && have + len + 1 > capacity) ok = false;
  if (ok) {
    // Starts on the old NUL, so the two texts join; the new NUL is written after it.
    if (len) std::memcpy(result + have, out.b, len);
    result[have + len] = '\0';
  }
  string_delete(&out);
  delete_work_stuff(&work);
  return ok;
}

// The reverse lookup, on the printed text as the table has it, so " new" needs its leading space.
// The DMGL_ANSI bit must agree with the row: "+" gives "pl" with it and "plus" without. OPNAME
// must not be null. The result points into the static table and is not to be freed.
const char *cplus_mangle_opname(const char *opname, int options) {
  size_t len = std::strlen(opname);
  for (size_t i = 0; i < optable_size; i++)
    if (std::strlen(optable[i].out) == len && (options & DMGL_ANSI) == (optable[i].flags & DMGL_ANSI) &&
        std::memcmp(optable[i].out, opname, len) == 0)
      return optable[i].in;
  return nullptr;
}
