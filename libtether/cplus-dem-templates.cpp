// Older C++ schemes: template names, their arguments and values.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cplus-dem-internal.h"
#include "demangle.h"
#include "libtether.h"
#include "safe-ctype.h"

namespace old_scheme {

bool recursively_demangle(work_stuff *work, const char **mangled, string *result, long namelength) {
  if (!fits(*mangled, namelength)) return false;
  tether_unique_ptr<char> recurse(copy_text(*mangled, namelength));
  // The entity is encoded on its own: none of this name's remembered types
  // apply, so it goes through the front door.
  tether_unique_ptr<char> recurse_dem;
  {
    level_scope level;
    if (level.ok) recurse_dem.reset(cplus_demangle(recurse.get(), work->options));
  }
  if (recurse_dem)
    string_append(result, recurse_dem.get());
  else
    string_appendn(result, *mangled, namelength);
  *mangled += namelength;
  return true;
}

// ---------------------------------------------------------------------------
// Values

namespace {

bool demangle_expression(work_stuff *work, const char **mangled, string *s, type_kind_t tk) {
  level_scope level;
  if (!level.ok) return false;
  bool need_operator = false;
  bool success = true;
  string_appendn(s, "(", 1);
  ++*mangled;
  while (success && **mangled != 'W' && **mangled != '\0') {
    if (guard_tripped()) return false;
    if (need_operator) {
      // The first row whose code begins the rest.
      size_t len = std::strlen(*mangled);
      success = false;
      for (size_t i = 0; i < optable_size; ++i) {
        size_t l = std::strlen(optable[i].in);
        if (l <= len && std::memcmp(optable[i].in, *mangled, l) == 0) {
          string_appendn(s, " ", 1);
          string_append(s, optable[i].out);
          string_appendn(s, " ", 1);
          success = true;
          *mangled += l;
          break;
        }
      }
      if (!success) break;
    } else {
      need_operator = true;
    }
    success = demangle_template_value_parm(work, mangled, s, tk);
  }
  if (**mangled != 'W') return false;
  string_appendn(s, ")", 1);
  ++*mangled;
  return success;
}

bool demangle_integral_value(work_stuff *work, const char **mangled, string *s) {
  if (**mangled == 'E') return demangle_expression(work, mangled, s, tk_integral);
  if (**mangled == 'Q' || **mangled == 'K') return demangle_qualified(work, mangled, s, false, true);

  // "_m" + count consumes a '_' after the number; "_" + count with
  // underscores, "m" + count and a plain count do not.
  bool minus_underscore = false;
  bool with_underscores = false;
  if (**mangled == '_') {
    if ((*mangled)[1] == 'm') {
      minus_underscore = true;
      string_appendn(s, "-", 1);
      *mangled += 2;
    } else {
      with_underscores = true;
    }
  } else if (**mangled == 'm') {
    string_appendn(s, "-", 1);
    ++*mangled;
  }
  int value = with_underscores ? consume_count_with_underscores(mangled) : consume_count(mangled);
  if (value == -1) return false;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  string_append(s, buf);
  if (minus_underscore && **mangled == '_') ++*mangled;
  return true;
}

void copy_digits(const char **mangled, string *s) {
  while (ISDIGIT(**mangled)) {
    string_appendn(s, *mangled, 1);
    ++*mangled;
  }
}

bool demangle_real_value(work_stuff *work, const char **mangled, string *s) {
  if (**mangled == 'E') return demangle_expression(work, mangled, s, tk_real);
  if (**mangled == 'm') {
    string_appendn(s, "-", 1);
    ++*mangled;
  }
  copy_digits(mangled, s);
  if (**mangled == '.') {
    string_appendn(s, ".", 1);
    ++*mangled;
    copy_digits(mangled, s);
  }
  if (**mangled == 'e') {
    string_appendn(s, "e", 1);
    ++*mangled;
    copy_digits(mangled, s);
  }
  return true;
}

// The address of an entity: a qualified name, or a counted name demangled
// on its own.
bool demangle_entity_value(work_stuff *work, const char **mangled, string *s, type_kind_t tk) {
  if (**mangled == 'Q') return demangle_qualified(work, mangled, s, false, true);
  int symbol_len = consume_count(mangled);
  if (symbol_len == -1 || !fits(*mangled, symbol_len)) return false;
  if (symbol_len == 0) {
    string_appendn(s, "0", 1);
    return true;
  }
  if (tk == tk_pointer) string_appendn(s, "&", 1);
  return recursively_demangle(work, mangled, s, symbol_len);
}

}  // namespace

bool demangle_template_value_parm(work_stuff *work, const char **mangled, string *s, type_kind_t tk) {
  if (**mangled == 'Y') {
    // A template parameter of the enclosing function template.
    ++*mangled;
    int idx = consume_count_with_underscores(mangled);
    if (idx == -1 || (work->tmpl_argvec && idx >= work->ntmpl_args) ||
        consume_count_with_underscores(mangled) == -1)
      return false;
    if (work->tmpl_argvec)
      string_append(s, work->tmpl_argvec[idx]);
    else
      string_append_template_idx(s, idx);
    return true;
  }
  switch (tk) {
    case tk_integral:
      return demangle_integral_value(work, mangled, s);
    case tk_char: {
      if (**mangled == 'm') {
        string_appendn(s, "-", 1);
        ++*mangled;
      }
      string_appendn(s, "'", 1);
      int val = consume_count(mangled);
      if (val <= 0) return false;
      char c = static_cast<char>(val);
      string_appendn(s, &c, 1);
      string_appendn(s, "'", 1);
      return true;
    }
    case tk_bool: {
      int val = consume_count(mangled);
      if (val == 0)
        string_appendn(s, "false", 5);
      else if (val == 1)
        string_appendn(s, "true", 4);
      else
        return false;
      return true;
    }
    case tk_real:
      return demangle_real_value(work, mangled, s);
    case tk_pointer:
    case tk_reference:
      return demangle_entity_value(work, mangled, s, tk);
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------
// g++ templates

namespace {

// A template template parameter list ('z' already skipped).
bool demangle_template_template_parm(work_stuff *work, const char **mangled, string *tname) {
  level_scope level;
  if (!level.ok) return false;
  bool success = true;
  string_append(tname, "template <");
  int r;
  if (get_count(mangled, &r)) {
    // Every parameter takes at least one character of the input.
    if (!fits(*mangled, r)) return false;
    for (int i = 0; i < r; i++) {
      if (guard_tripped()) return false;
      if (i > 0) string_append(tname, ", ");
      if (**mangled == 'Z') {
        ++*mangled;
        string_append(tname, "class");
      } else if (**mangled == 'z') {
        ++*mangled;
        if (!(success = demangle_template_template_parm(work, mangled, tname))) break;
      } else {
        string temp;
        success = do_type(work, mangled, &temp) != 0;
        if (success) string_appends(tname, &temp);
        string_delete(&temp);
        if (!success) break;
      }
    }
  }
  if (tname->p[-1] == '>') string_append(tname, " ");
  string_append(tname, "> class");
  return success;
}

// Stores the printed text of argument I of a function template.
void save_template_arg(work_stuff *work, int i, const char *text, size_t len) {
  if (!work->tmpl_argvec || i >= work->ntmpl_args) return;
  std::free(work->tmpl_argvec[i]);
  work->tmpl_argvec[i] = copy_text(text, len);
}

// The name of a type template: a template template parameter, or a count
// and that many characters.  *IS_JAVA_ARRAY is set for a Java array.
bool template_name(work_stuff *work, const char **mangled, string *tname, string *trawname,
                   bool *is_java_array) {
  if (**mangled == 'z') {
    // 'z', one more character, then the parameter's index and level.
    ++*mangled;
    if (**mangled == '\0') return false;
    ++*mangled;
    int idx = consume_count_with_underscores(mangled);
    if (idx == -1 || (work->tmpl_argvec && idx >= work->ntmpl_args) ||
        consume_count_with_underscores(mangled) == -1)
      return false;
    if (work->tmpl_argvec) {
      string_append(tname, work->tmpl_argvec[idx]);
      if (trawname) string_append(trawname, work->tmpl_argvec[idx]);
    } else {
      string_append_template_idx(tname, idx);
      if (trawname) string_append_template_idx(trawname, idx);
    }
    return true;
  }
  int r = consume_count(mangled);
  if (r <= 0 || !fits(*mangled, r)) return false;
  *is_java_array = (work->options & DMGL_JAVA) && r >= 8 && std::strncmp(*mangled, "JArray1Z", 8) == 0;
  if (!*is_java_array) string_appendn(tname, *mangled, r);
  if (trawname) string_appendn(trawname, *mangled, r);
  *mangled += r;
  return true;
}

// One template argument I into TNAME.
bool template_argument(work_stuff *work, const char **mangled, string *tname, bool is_type, int i) {
  if (**mangled == 'Z') {
    // A type argument.
    ++*mangled;
    string temp;
    bool success = do_type(work, mangled, &temp) != 0;
    if (success) {
      string_appends(tname, &temp);
      if (!is_type) save_template_arg(work, i, temp.b, string_length(&temp));
    }
    string_delete(&temp);
    return success;
  }
  if (**mangled == 'z') {
    // A template template argument: its parameters and its name.
    ++*mangled;
    if (!demangle_template_template_parm(work, mangled, tname)) return false;
    int r2 = consume_count(mangled);
    if (r2 > 0 && fits(*mangled, r2)) {
      string_append(tname, " ");
      string_appendn(tname, *mangled, r2);
      if (!is_type) save_template_arg(work, i, *mangled, r2);
      *mangled += r2;
    }
    return true;
  }
  // A value: its type gives its kind.
  string temp;
  int kind = do_type(work, mangled, &temp);
  string_delete(&temp);
  if (!kind) return false;
  if (is_type) return demangle_template_value_parm(work, mangled, tname, static_cast<type_kind_t>(kind));
  string param;
  string_init(&param);
  bool success = demangle_template_value_parm(work, mangled, &param, static_cast<type_kind_t>(kind));
  if (success) {
    save_template_arg(work, i, param.b, string_length(&param));
    string_appends(tname, &param);
  }
  string_delete(&param);
  return success;
}

}  // namespace

bool demangle_template(work_stuff *work, const char **mangled, string *tname, string *trawname, bool is_type,
                       bool remember) {
  level_scope level;
  if (!level.ok) return false;
  bool is_java_array = false;
  ++*mangled;  // the 't' or 'H'
  if (is_type && !template_name(work, mangled, tname, trawname, &is_java_array)) return false;
  if (!is_java_array) string_append(tname, "<");

  int r;
  if (!get_count(mangled, &r)) return false;
  // Every argument takes at least one character of the input, so a larger
  // count cannot be right (and must not size the argument table).
  if (r < 0 || !fits(*mangled, r)) return false;
  if (!is_type) {
    // The function's X and Y references read these.
    if (work->tmpl_argvec) {
      for (int i = 0; i < work->ntmpl_args; i++) std::free(work->tmpl_argvec[i]);
      std::free(work->tmpl_argvec);
    }
    work->tmpl_argvec = r ? static_cast<char **>(xcalloc(r, sizeof(char *))) : nullptr;
    work->ntmpl_args = r;
  }

  bool success = false;  // no argument at all fails the template
  for (int i = 0; i < r; i++) {
    if (guard_tripped()) {
      success = false;
      break;
    }
    if (i > 0) string_append(tname, ", ");
    success = template_argument(work, mangled, tname, is_type, i);
    if (!success) break;
  }

  if (is_java_array) {
    string_append(tname, "[]");
  } else {
    if (tname->p[-1] == '>') string_append(tname, " ");
    string_append(tname, ">");
  }
  if (is_type && remember) {
    int bindex = register_Btype(work);
    remember_Btype(work, tname->b, string_length(tname), bindex);
  }
  return success;
}

// ---------------------------------------------------------------------------
// ARM-style and HP templates

namespace {

// A literal: an optional sign ('-' printed, '+' dropped) and digits.
bool snarf_numeric_literal(const char **args, string *arg) {
  if (**args == '-') {
    string_appendn(arg, "-", 1);
    ++*args;
  } else if (**args == '+') {
    ++*args;
  }
  if (!ISDIGIT(**args)) return false;
  copy_digits(args, arg);
  return true;
}

// 'U' or 'S': an HP integral constant.
bool do_hpacc_template_const_value(const char **mangled, string *result) {
  if (**mangled != 'U' && **mangled != 'S') return false;
  bool unsigned_const = **mangled == 'U';
  ++*mangled;
  switch (**mangled) {
    case 'N':
      string_append(result, "-");
      ++*mangled;
      break;
    case 'P':
      ++*mangled;
      break;
    case 'M':
      // The most negative value has no digits.
      string_append(result, "-2147483648");
      ++*mangled;
      return true;
    default:
      return false;
  }
  if (!ISDIGIT(**mangled)) return false;
  copy_digits(mangled, result);
  if (unsigned_const) string_append(result, "U");
  return true;
}

// 'A': the name of an entity, printed with "&".
bool do_hpacc_template_literal(work_stuff *work, const char **mangled, string *result) {
  if (**mangled != 'A') return false;
  ++*mangled;
  int literal_len = consume_count(mangled);
  if (literal_len <= 0 || !fits(*mangled, literal_len)) return false;
  string_append(result, "&");
  return recursively_demangle(work, mangled, result, literal_len);
}

// Reads the HP aCC arguments after the 'X'.
void hp_template_args(work_stuff *work, const char **mangled, string *declp) {
  string arg;
  string_init(&arg);
  string_append(declp, "<");
  for (;;) {
    if (guard_tripped()) break;
    string_delete(&arg);
    bool ok;
    switch (**mangled) {
      case 'T':
        ++*mangled;
        ok = do_type(work, mangled, &arg) != 0;
        break;
      case 'U':
      case 'S':
        ok = do_hpacc_template_const_value(mangled, &arg);
        break;
      case 'A':
        ok = do_hpacc_template_literal(work, mangled, &arg);
        break;
      default:
        ok = false;
        break;
    }
    if (!ok) break;
    string_appends(declp, &arg);
    // The end of a static member, or '_' before a function's arguments.
    if (**mangled == '\0' || **mangled == '_') break;
    string_append(declp, ",");
  }
  string_append(declp, ">");
  string_delete(&arg);
  if (**mangled == '_') ++*mangled;
}

// Finds an ARM-style template marker in the N characters at MANGLED whose
// count reaches exactly their end; *ARGS then points at the arguments.
bool arm_pt(work_stuff *work, const char *mangled, long n, const char **anchor, const char **args) {
  auto check = [&](const char *found, size_t skip) {
    *anchor = found;
    *args = found + skip;
    int len = consume_count(args);
    if (len == -1) return false;
    if (*args - mangled + len == n && **args == '_') {
      ++*args;
      return true;
    }
    return false;
  };
  if (arm_rules(work) || hp_rules(work)) {
    const char *found = std::strstr(mangled, "__pt__");
    if (found && check(found, 6)) return true;
  }
  if (auto_rules(work) || edg_rules(work)) {
    const char *found = std::strstr(mangled, "__tm__");
    if (!found) found = std::strstr(mangled, "__ps__");
    if (!found) found = std::strstr(mangled, "__pt__");
    if (found) return check(found, 6);
    found = std::strstr(mangled, "__S");
    if (found) return check(found, 3);
  }
  return false;
}

// Reads the ARM-style arguments in [ARGS, E) into DECLP; false for the stop
// on an argument that reads nothing.
bool arm_template_args(work_stuff *work, const char *args, const char *e, string *declp) {
  string arg;
  string_init(&arg);
  string_append(declp, "<");
  while (args < e) {
    if (guard_tripped()) break;
    string_delete(&arg);
    bool ok = true;
    if (*args == 'X') {
      // A typed literal.
      ++args;
      string type_str;
      if (!do_type(work, &args, &type_str)) break;
      string_append(&arg, "(");
      string_appends(&arg, &type_str);
      string_delete(&type_str);
      string_append(&arg, ")");
      ok = *args == 'L';
      if (ok) {
        ++args;
        ok = snarf_numeric_literal(&args, &arg);
      }
    } else if (*args == 'L') {
      ++args;
      ok = snarf_numeric_literal(&args, &arg);
    } else {
      const char *old_args = args;
      ok = do_type(work, &args, &arg) != 0;
      if (ok && args == old_args) {
        // Nothing read: stop here, leaving the input where it is.
        string_delete(&arg);
        return false;
      }
    }
    if (!ok) break;
    string_appends(declp, &arg);
    string_append(declp, ",");
  }
  string_delete(&arg);
  if (args >= e && !string_empty(declp) && declp->p[-1] == ',')
    --declp->p;  // the comma after the last argument
  string_append(declp, ">");
  return true;
}

}  // namespace

void demangle_arm_hp_template(work_stuff *work, const char **mangled, long n, string *declp) {
  level_scope level;
  if (!level.ok) return;
  const char *p;
  const char *args;
  const char *e = *mangled + n;

  if (hp_rules(work) && (*mangled)[n] == 'X') {
    // HP aCC: the name (without pseudo-arguments such as "Vec<#1,#1.*>"),
    // then the arguments after the 'X'.
    const char *start_spec_args = std::strchr(*mangled, '<');
    if (start_spec_args && start_spec_args - *mangled < n)
      string_appendn(declp, *mangled, start_spec_args - *mangled);
    else
      string_appendn(declp, *mangled, n);
    *mangled += n + 1;
    if (work->temp_start == -1) work->temp_start = string_length(declp);
    // Argument types are always printed inside template arguments.
    int hold_options = work->options;
    work->options |= DMGL_PARAMS;
    hp_template_args(work, mangled, declp);
    work->options = hold_options;
    return;
  }
  if (arm_pt(work, *mangled, n, &p, &args)) {
    string_appendn(declp, *mangled, p - *mangled);
    if (work->temp_start == -1) work->temp_start = string_length(declp);
    int hold_options = work->options;
    work->options |= DMGL_PARAMS;
    bool moved = arm_template_args(work, args, e, declp);
    work->options = hold_options;
    if (!moved) return;
  } else if (n > 10 && std::strncmp(*mangled, "_GLOBAL_", 8) == 0 && (*mangled)[9] == 'N' &&
             (*mangled)[8] == (*mangled)[10] && is_marker((*mangled)[8])) {
    // A member of the anonymous namespace.
    string_append(declp, "{anonymous}");
  } else {
    if (work->temp_start == -1) work->temp_start = 0;  // no template arguments in nested names
    string_appendn(declp, *mangled, n);
  }
  *mangled += n;
}

}  // namespace old_scheme
