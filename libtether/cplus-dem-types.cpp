// Older C++ schemes: signatures, argument lists, types and qualified names.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cplus-dem-internal.h"
#include "libtether.h"
#include "safe-ctype.h"

namespace old_scheme {

// ---------------------------------------------------------------------------
// Classes

bool demangle_class_name(work_stuff *work, const char **mangled, string *declp) {
  int n = consume_count(mangled);
  if (n == -1 || !fits(*mangled, n)) return false;
  demangle_arm_hp_template(work, mangled, n, declp);
  return true;
}

namespace {

// A class name of the signature: prepended (with the pending constructor or
// destructor name) and remembered in the K and B tables.
bool demangle_class(work_stuff *work, const char **mangled, string *declp) {
  string class_name;
  string_init(&class_name);
  int btype = register_Btype(work);
  bool success = false;
  if (demangle_class_name(work, mangled, &class_name)) {
    if ((work->constructor & 1) || (work->destructor & 1)) {
      // The constructor's name leaves out the template arguments.
      size_t name_len = string_length(&class_name);
      if (work->temp_start > 0 && static_cast<size_t>(work->temp_start) < name_len)
        name_len = work->temp_start;
      string_prependn(declp, class_name.b, name_len);
      if (work->destructor & 1) {
        string_prepend(declp, "~");
        work->destructor -= 1;
      } else {
        work->constructor -= 1;
      }
    }
    remember_Ktype(work, class_name.b, string_length(&class_name));
    remember_Btype(work, class_name.b, string_length(&class_name), btype);
    string_prepend(declp, scope_string(work));
    string_prepends(declp, &class_name);
    success = true;
  }
  string_delete(&class_name);
  return success;
}

}  // namespace

// ---------------------------------------------------------------------------
// Signatures

// The steps of one signature read; EXPECT_FUNC asks for an argument list
// after the step.
struct signature_state {
  bool func_done = false;
  bool expect_func = false;
  bool expect_return_type = false;
  const char *oldmangled = nullptr;
};

namespace {

bool signature_template_class(work_stuff *work, const char **mangled, string *declp, signature_state *st) {
  string trawname, tname;
  string_init(&trawname);
  string_init(&tname);
  if (!st->oldmangled) st->oldmangled = *mangled;
  bool success = demangle_template(work, mangled, &tname, &trawname, true, true);
  if (success) remember_type(work, st->oldmangled, *mangled - st->oldmangled);
  string_append(&tname, scope_string(work));
  string_prepends(declp, &tname);
  if (work->destructor & 1) {
    string_prepend(&trawname, "~");
    string_appends(declp, &trawname);
    work->destructor -= 1;
  }
  if ((work->constructor & 1) || (work->destructor & 1)) {
    string_appends(declp, &trawname);
    work->constructor -= 1;
  }
  string_delete(&trawname);
  string_delete(&tname);
  st->oldmangled = nullptr;
  st->expect_func = true;
  return success;
}

bool signature_step(work_stuff *work, const char **mangled, string *declp, signature_state *st) {
  bool success = true;
  switch (**mangled) {
    case 'Q':
    case 'K': {
      const char *start = *mangled;
      success = demangle_qualified(work, mangled, declp, true, false);
      if (success && *start == 'Q') remember_type(work, start, *mangled - start);
      if (gpp_rules(work)) st->expect_func = true;
      st->oldmangled = nullptr;
      break;
    }
    case 'S':
      if (!st->oldmangled) st->oldmangled = *mangled;
      ++*mangled;
      work->static_type = 1;
      break;
    case 'C':
    case 'V':
    case 'u':
      work->type_quals |= code_for_qualifier(**mangled);
      if (!st->oldmangled) st->oldmangled = *mangled;
      ++*mangled;
      break;
    case 'L':
      // A local class: "Lnnn_" before its name.
      if (!hp_rules(work)) return false;
      while (**mangled && **mangled != '_') ++*mangled;
      if (!**mangled) return false;
      ++*mangled;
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
      if (!st->oldmangled) st->oldmangled = *mangled;
      work->temp_start = -1;
      success = demangle_class(work, mangled, declp);
      if (success) remember_type(work, st->oldmangled, *mangled - st->oldmangled);
      // The ARM-style schemes write an 'F' before the arguments.
      if ((gpp_rules(work) || edg_rules(work)) && **mangled != 'F') st->expect_func = true;
      st->oldmangled = nullptr;
      break;
    case 'B': {
      string s;
      success = do_type(work, mangled, &s) != 0;
      if (success) {
        string_append(&s, scope_string(work));
        string_prepends(declp, &s);
        string_delete(&s);
      }
      st->oldmangled = nullptr;
      st->expect_func = true;
      break;
    }
    case 'F':
      st->oldmangled = nullptr;
      st->func_done = true;
      ++*mangled;
      // The ARM-style schemes count back references from the arguments on;
      // g++ counts every type seen.
      if (arm_style_rules(work)) forget_types(work);
      success = demangle_args(work, mangled, declp);
      if (success && (auto_rules(work) || edg_rules(work)) && **mangled == '_') {
        // The return type, which a declaration does not show.
        ++*mangled;
        string tname;
        success = do_type(work, mangled, &tname) != 0;
        string_delete(&tname);
      }
      break;
    case 't':
      success = signature_template_class(work, mangled, declp, st);
      break;
    case '_':
      if (gpp_rules(work) && st->expect_return_type) {
        ++*mangled;
        string return_type;
        success = do_type(work, mangled, &return_type) != 0;
        if (success) {
          append_blank(&return_type);
          string_prepends(declp, &return_type);
          string_delete(&return_type);
        }
      } else if (hp_rules(work)) {
        // "_nnn": an alternate entry point.
        ++*mangled;
        while (ISDIGIT(**mangled)) ++*mangled;
      } else {
        success = false;
      }
      break;
    case 'H':
      if (gpp_rules(work)) {
        // A template function: its arguments, then its return type.
        success = demangle_template(work, mangled, declp, nullptr, false, false);
        if (!(work->constructor & 1)) st->expect_return_type = true;
        if (!**mangled)
          success = false;
        else
          ++*mangled;
        break;
      }
      [[fallthrough]];
    default:
      // g++ writes no marker before the first argument type.
      if (!gpp_rules(work)) return false;
      st->func_done = true;
      success = demangle_args(work, mangled, declp);
      break;
  }
  return success;
}

}  // namespace

bool demangle_signature(work_stuff *work, const char **mangled, string *declp) {
  level_scope level;
  if (!level.ok) return false;
  signature_state st;
  bool success = true;
  while (success && **mangled != '\0') {
    if (guard_tripped()) return false;
    success = signature_step(work, mangled, declp, &st);
    if (success && st.expect_func) {
      st.func_done = true;
      if (lucid_rules(work) || arm_rules(work) || edg_rules(work)) forget_types(work);
      success = demangle_args(work, mangled, declp);
      // Templates carry their return types: read no more arguments.
      st.expect_func = false;
    }
  }
  // g++: bar__3foo is foo::bar(void); the ARM-style schemes read it as a
  // static data member.
  if (success && !st.func_done && gpp_rules(work)) success = demangle_args(work, mangled, declp);
  if (success && print_params(work)) {
    if (work->static_type) string_append(declp, " static");
    if (work->type_quals != 0) {
      append_blank(declp);
      string_append(declp, qualifier_string(work->type_quals));
    }
  }
  return success;
}

// ---------------------------------------------------------------------------
// Argument lists

namespace {

// Reads the index of a 'T' or 'N' back reference into *T.
bool back_reference_index(work_stuff *work, const char **mangled, int *t) {
  // With 10 or more types remembered the ARM-style index may have several
  // digits.
  if ((hp_rules(work) || arm_rules(work) || edg_rules(work)) && work->ntypes >= 10) {
    *t = consume_count(mangled);
    if (*t <= 0) return false;
  } else if (!get_count(mangled, t)) {
    return false;
  }
  if (*t < 0) return false;
  if (arm_style_rules(work)) --*t;
  return *t >= 0 && *t < work->ntypes;
}

bool append_argument(work_stuff *work, const char **mangled, string *declp, bool *need_comma) {
  string arg;
  if (*need_comma && print_params(work)) string_append(declp, ", ");
  if (!do_arg(work, mangled, &arg)) return false;
  if (print_params(work)) string_appends(declp, &arg);
  string_delete(&arg);
  *need_comma = true;
  return true;
}

}  // namespace

bool demangle_args(work_stuff *work, const char **mangled, string *declp) {
  bool need_comma = false;
  if (print_params(work)) {
    string_append(declp, "(");
    if (**mangled == '\0') string_append(declp, "void");
  }
  while ((**mangled != '_' && **mangled != '\0' && **mangled != 'e') || work->nrepeats > 0) {
    if (guard_tripped()) return false;
    if (**mangled == 'N' || **mangled == 'T') {
      char kind = *(*mangled)++;
      int r = 1;
      if (kind == 'N' && !get_count(mangled, &r)) return false;
      if (r < 0 || r > max_repeats) return false;
      int t;
      if (!back_reference_index(work, mangled, &t)) return false;
      while (work->nrepeats > 0 || --r >= 0) {
        if (guard_tripped()) return false;
        // The remembered text is read in place; the table may grow but its
        // entries stay.
        const char *tem = work->typevec[t];
        if (!append_argument(work, &tem, declp, &need_comma)) return false;
      }
    } else if (!append_argument(work, mangled, declp, &need_comma)) {
      return false;
    }
  }
  if (**mangled == 'e') {
    ++*mangled;
    if (print_params(work)) {
      if (need_comma) string_append(declp, ",");
      string_append(declp, "...");
    }
  }
  if (print_params(work)) string_append(declp, ")");
  return true;
}

bool demangle_nested_args(work_stuff *work, const char **mangled, string *declp) {
  // Nested lists remember no types and keep their own repeats.
  ++work->forgetting_types;
  string *saved_previous_argument = work->previous_argument;
  int saved_nrepeats = work->nrepeats;
  work->previous_argument = nullptr;
  work->nrepeats = 0;

  bool result = demangle_args(work, mangled, declp);

  if (work->previous_argument) {
    string_delete(work->previous_argument);
    std::free(work->previous_argument);
  }
  work->previous_argument = saved_previous_argument;
  --work->forgetting_types;
  work->nrepeats = saved_nrepeats;
  return result;
}

bool do_arg(work_stuff *work, const char **mangled, string *result) {
  const char *start = *mangled;
  string_init(result);
  // Each argument costs something even when it prints nothing (an empty
  // class name, or no parameter printing), so that repeats of repeats stop.
  charge(1);
  if (guard_tripped()) return false;

  if (work->nrepeats > 0) {
    --work->nrepeats;
    if (!work->previous_argument) return false;
    string_appends(result, work->previous_argument);
    return true;
  }

  if (**mangled == 'n') {
    // The previous argument, COUNT more times.
    ++*mangled;
    int count = consume_count(mangled);
    if (count <= 0 || count > max_repeats) {
      work->nrepeats = 0;
      return false;
    }
    if (count > 9) {
      if (**mangled != '_') return false;
      ++*mangled;
    }
    work->nrepeats = count;
    return do_arg(work, mangled, result);
  }

  // Kept as text so that a repeat prints it without remembering it again.
  if (work->previous_argument)
    string_delete(work->previous_argument);
  else {
    work->previous_argument = static_cast<string *>(xmalloc(sizeof(string)));
    string_init(work->previous_argument);
  }
  if (!do_type(work, mangled, work->previous_argument)) return false;
  string_appends(result, work->previous_argument);
  remember_type(work, start, *mangled - start);
  return true;
}

// ---------------------------------------------------------------------------
// Types

namespace {

// Reads a hexadecimal number the way the encoders printed sized integers:
// leading blanks, a sign, an optional "0x", digits modulo 2^32.
unsigned read_hex(const char *buf) {
  while (*buf == ' ' || (*buf >= '\t' && *buf <= '\r')) ++buf;
  bool negative = false;
  if (*buf == '+' || *buf == '-') negative = *buf++ == '-';
  if (buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X') && ISXDIGIT(buf[2])) buf += 2;
  unsigned value = 0;
  for (; ISXDIGIT(*buf); ++buf) {
    int c = static_cast<unsigned char>(*buf);
    int digit = ISDIGIT(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + digit;
  }
  return negative ? 0u - value : value;
}

// "I" (or "G" and a digit): a sized integer type.
bool demangle_sized_int(const char **mangled, string *result) {
  char buf[40];
  ++*mangled;  // the 'I' or the digit after 'G'
  if (**mangled == '_') {
    ++*mangled;
    size_t i = 0;
    for (; i < 36 && **mangled && **mangled != '_'; ++*mangled, ++i) buf[i] = **mangled;
    if (**mangled != '_') return false;
    buf[i] = '\0';
    ++*mangled;
  } else {
    size_t i = 0;
    for (; i < 2 && **mangled; ++*mangled, ++i) buf[i] = **mangled;
    buf[i] = '\0';
  }
  char text[24];
  std::snprintf(text, sizeof text, "int%u_t", read_hex(buf));
  append_blank(result);
  string_append(result, text);
  return true;
}

}  // namespace

struct fund_type_row {
  char code;
  const char *text;
  type_kind_t kind;
};

namespace {

const fund_type_row fund_types[] = {
    {'v', "void", tk_integral}, {'x', "long long", tk_integral}, {'l', "long", tk_integral},
    {'i', "int", tk_integral},  {'s', "short", tk_integral},     {'b', "bool", tk_bool},
    {'c', "char", tk_char},     {'w', "wchar_t", tk_char},       {'r', "long double", tk_real},
    {'d', "double", tk_real},   {'f', "float", tk_real}};

int demangle_fund_type(work_stuff *work, const char **mangled, string *result) {
  // Any number of qualifiers and sign or complex prefixes.
  for (bool done = false; !done;) {
    switch (**mangled) {
      case 'C':
      case 'V':
      case 'u':
        if (print_ansi(work)) {
          if (!string_empty(result)) string_prepend(result, " ");
          string_prepend(result, demangle_qualifier(**mangled));
        }
        ++*mangled;
        break;
      case 'U':
        ++*mangled;
        append_blank(result);
        string_append(result, "unsigned");
        break;
      case 'S':
        ++*mangled;
        append_blank(result);
        string_append(result, "signed");
        break;
      case 'J':
        ++*mangled;
        append_blank(result);
        string_append(result, "__complex");
        break;
      default:
        done = true;
        break;
    }
  }

  char c = **mangled;
  for (const fund_type_row &row : fund_types)
    if (row.code == c) {
      ++*mangled;
      append_blank(result);
      string_append(result, row.text);
      return row.kind;
    }

  switch (c) {
    case '\0':
    case '_':
      return tk_integral;
    case 'G':
      ++*mangled;
      if (!ISDIGIT(**mangled)) return 0;
      [[fallthrough]];
    case 'I':
      return demangle_sized_int(mangled, result) ? tk_integral : 0;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      // An explicit type name such as "6mytype".
      int bindex = register_Btype(work);
      string btype;
      string_init(&btype);
      bool success = demangle_class_name(work, mangled, &btype);
      if (success) {
        remember_Btype(work, btype.b, string_length(&btype), bindex);
        append_blank(result);
        string_appends(result, &btype);
      }
      string_delete(&btype);
      return success ? tk_integral : 0;
    }
    case 't': {
      string btype;
      string_init(&btype);
      bool success = demangle_template(work, mangled, &btype, nullptr, true, true);
      string_appends(result, &btype);
      string_delete(&btype);
      return success ? tk_integral : 0;
    }
    default:
      return 0;
  }
}

// Wraps a pointer or reference declarator in parentheses before an array or
// function declarator is added.
void parenthesize_pointer(string *decl) {
  if (!string_empty(decl) && (decl->b[0] == '*' || decl->b[0] == '&')) {
    string_prepend(decl, "(");
    string_append(decl, ")");
  }
}

// Reads a template parameter reference ('X' or 'Y' already skipped): an
// index and a second number.
bool template_parm_reference(work_stuff *work, const char **mangled, string *result) {
  int idx = consume_count_with_underscores(mangled);
  if (idx == -1 || (work->tmpl_argvec && idx >= work->ntmpl_args) ||
      consume_count_with_underscores(mangled) == -1)
    return false;
  if (work->tmpl_argvec)
    string_append(result, work->tmpl_argvec[idx]);
  else
    string_append_template_idx(result, idx);
  return true;
}

// 'M' or 'O': a pointer to a member (function) of a class.
bool member_pointer(work_stuff *work, const char **mangled, string *decl) {
  int type_quals = 0;
  bool member = **mangled == 'M';
  ++*mangled;

  string_append(decl, ")");
  // A qualified name brings its own separators.
  if (**mangled != 'Q') string_prepend(decl, scope_string(work));

  if (ISDIGIT(**mangled)) {
    int n = consume_count(mangled);
    if (n == -1 || !fits(*mangled, n)) return false;
    string_prependn(decl, *mangled, n);
    *mangled += n;
  } else if (**mangled == 'X' || **mangled == 'Y') {
    string temp;
    if (!do_type(work, mangled, &temp)) return false;
    string_prepends(decl, &temp);
    string_delete(&temp);
  } else if (**mangled == 't') {
    string temp;
    string_init(&temp);
    bool ok = demangle_template(work, mangled, &temp, nullptr, true, true);
    if (ok) string_prepends(decl, &temp);
    string_delete(&temp);
    if (!ok) return false;
  } else if (**mangled == 'Q') {
    if (!demangle_qualified(work, mangled, decl, false, false)) return false;
  } else {
    return false;
  }

  string_prepend(decl, "(");
  if (member) {
    if (**mangled == 'C' || **mangled == 'V' || **mangled == 'u') {
      type_quals |= code_for_qualifier(**mangled);
      ++*mangled;
    }
    if (**mangled != 'F') return false;
    ++*mangled;
    if (!demangle_nested_args(work, mangled, decl)) return false;
  }
  if (**mangled != '_') return false;
  ++*mangled;
  if (print_ansi(work) && type_quals != 0) {
    append_blank(decl);
    string_append(decl, qualifier_string(type_quals));
  }
  return true;
}

// The declarator modifiers before the base type, collected in DECL; *TK gets
// the first pointer or reference kind.  *MANGLED may be redirected into a
// remembered type.
bool type_modifiers(work_stuff *work, const char ***mangled, const char **remembered, string *decl,
                    type_kind_t *tk) {
  for (;;) {
    if (guard_tripped()) return false;
    const char **m = *mangled;
    switch (**m) {
      case 'P':
      case 'p':
        ++*m;
        if (!(work->options & DMGL_JAVA)) string_prepend(decl, "*");
        if (*tk == tk_none) *tk = tk_pointer;
        break;
      case 'R':
        ++*m;
        string_prepend(decl, "&");
        if (*tk == tk_none) *tk = tk_reference;
        break;
      case 'A':
        ++*m;
        parenthesize_pointer(decl);
        string_append(decl, "[");
        if (**m != '_' && !demangle_template_value_parm(work, m, decl, tk_integral)) return false;
        if (**m == '_') ++*m;
        string_append(decl, "]");
        break;
      case 'T': {
        // A remembered type: read on in its text.
        ++*m;
        int n;
        if (!get_count(m, &n) || n < 0 || n >= work->ntypes) return false;
        *remembered = work->typevec[n];
        *mangled = remembered;
        break;
      }
      case 'F':
        ++*m;
        parenthesize_pointer(decl);
        if (!demangle_nested_args(work, m, decl) || (**m != '_' && **m != '\0')) return false;
        if (**m == '_') ++*m;
        break;
      case 'M':
      case 'O':
        if (!member_pointer(work, m, decl)) return false;
        break;
      case 'G':
        ++*m;
        break;
      case 'C':
      case 'V':
      case 'u':
        if (print_ansi(work)) {
          if (!string_empty(decl)) string_prepend(decl, " ");
          string_prepend(decl, demangle_qualifier(**m));
        }
        ++*m;
        break;
      default:
        return true;
    }
  }
}

}  // namespace

int do_type(work_stuff *work, const char **mangled, string *result) {
  string decl;
  string_init(&decl);
  string_init(result);
  charge(1);
  level_scope level;
  if (!level.ok) return 0;

  type_kind_t tk = tk_none;
  const char *remembered = nullptr;
  bool success = type_modifiers(work, &mangled, &remembered, &decl, &tk);

  if (success) {
    switch (**mangled) {
      case 'Q':
      case 'K':
        success = demangle_qualified(work, mangled, result, false, true);
        break;
      case 'B': {
        // A remembered class or template name.
        ++*mangled;
        int n;
        if (!get_count(mangled, &n) || n < 0 || n >= work->numb)
          success = false;
        else
          string_append(result, work->btypevec[n]);
        break;
      }
      case 'X':
      case 'Y':
        ++*mangled;
        success = template_parm_reference(work, mangled, result);
        break;
      default: {
        int kind = demangle_fund_type(work, mangled, result);
        success = kind != 0;
        if (tk == tk_none) tk = static_cast<type_kind_t>(kind);
        break;
      }
    }
  }

  if (success && guard_tripped()) success = false;
  if (success) {
    if (!string_empty(&decl)) {
      string_append(result, " ");
      string_appends(result, &decl);
    }
  } else {
    string_delete(result);
  }
  string_delete(&decl);
  if (!success) return 0;
  return tk == tk_none ? tk_integral : tk;
}

// ---------------------------------------------------------------------------
// Qualified names

namespace {

// A remembered prefix ('K' already skipped) appended to TEMP.
bool K_reference(work_stuff *work, const char **mangled, string *temp) {
  int idx = consume_count_with_underscores(mangled);
  if (idx == -1 || idx >= work->numk) return false;
  string_append(temp, work->ktypevec[idx]);
  return true;
}

// The number of names of a 'Q' name, or -1.
int qualifier_count(const char **mangled) {
  char c = (*mangled)[1];
  if (c == '_') {
    // More than 9 names: '_', the count, '_'.
    ++*mangled;
    return consume_count_with_underscores(mangled);
  }
  if (c >= '1' && c <= '9') {
    if ((*mangled)[2] == '_') ++*mangled;
    *mangled += 2;
    return c - '0';
  }
  return -1;
}

}  // namespace

bool demangle_qualified(work_stuff *work, const char **mangled, string *result, bool isfuncname,
                        bool append) {
  level_scope level;
  if (!level.ok) return false;
  int bindex = register_Btype(work);
  // The function name matters only for a constructor or destructor.
  isfuncname = isfuncname && ((work->constructor & 1) || (work->destructor & 1));

  string temp, last_name;
  string_init(&temp);
  string_init(&last_name);

  int qualifiers = 0;
  if (**mangled == 'K') {
    ++*mangled;
    if (!K_reference(work, mangled, &temp)) {
      string_delete(&temp);
      return false;
    }
  } else {
    qualifiers = qualifier_count(mangled);
    // Every name takes at least one character of the input.
    if (qualifiers == -1 || !fits(*mangled, qualifiers)) return false;
  }

  bool success = true;
  while (qualifiers-- > 0) {
    if (guard_tripped()) {
      success = false;
      break;
    }
    bool remember_K = true;
    string_clear(&last_name);
    if (**mangled == '_') ++*mangled;

    if (**mangled == 't') {
      // The bare template name (in LAST_NAME) names a constructor; the
      // template is not remembered here.
      success = demangle_template(work, mangled, &temp, &last_name, true, false);
    } else if (**mangled == 'K') {
      ++*mangled;
      success = K_reference(work, mangled, &temp);
      remember_K = false;
    } else if (edg_rules(work)) {
      // EDG names are demangled one by one (templates hide inside them).
      int namelength = consume_count(mangled);
      success = namelength != -1 && recursively_demangle(work, mangled, &temp, namelength);
    } else {
      string_delete(&last_name);
      success = do_type(work, mangled, &last_name) != 0;
      if (success) string_appends(&temp, &last_name);
    }
    if (!success) break;
    if (remember_K) remember_Ktype(work, temp.b, string_length(&temp));
    if (qualifiers > 0) string_append(&temp, scope_string(work));
  }

  remember_Btype(work, temp.b, string_length(&temp), bindex);

  if (isfuncname) {
    string_append(&temp, scope_string(work));
    if (work->destructor & 1) string_append(&temp, "~");
    string_appends(&temp, &last_name);
  }

  if (append) {
    string_appends(result, &temp);
  } else {
    if (!string_empty(result)) string_append(&temp, scope_string(work));
    string_prepends(result, &temp);
  }
  string_delete(&last_name);
  string_delete(&temp);
  return success;
}

}  // namespace old_scheme
