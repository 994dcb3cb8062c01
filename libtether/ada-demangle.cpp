// The Ada scheme: package and entity names joined by '.', operators in
// double quotes and attribute suffixes in attribute form.  A name that does
// not follow the encoding comes back in angle brackets, so this never fails.
#include <cstring>
#include <string>

#include "demangle.h"
#include "libtether.h"
#include "safe-ctype.h"

namespace {

struct name_pair {
  const char *encoded;
  const char *printed;
};

const name_pair ada_operators[] = {{"Oabs", "abs"},    {"Oand", "and"},  {"Omod", "mod"},    {"Onot", "not"},
                                   {"Oor", "or"},      {"Orem", "rem"},  {"Oxor", "xor"},    {"Oeq", "="},
                                   {"One", "/="},      {"Olt", "<"},     {"Ole", "<="},      {"Ogt", ">"},
                                   {"Oge", ">="},      {"Oadd", "+"},    {"Osubtract", "-"}, {"Oconcat", "&"},
                                   {"Omultiply", "*"}, {"Odivide", "/"}, {"Oexpon", "**"}};

// After a "___" separator.
const name_pair ada_specials[] = {{"_elabb", "'Elab_Body"},
                                  {"_elabs", "'Elab_Spec"},
                                  {"_size", "'Size"},
                                  {"_alignment", "'Alignment"},
                                  {"_assign", ".\":=\""}};

// The first pair whose encoded name begins P, or null.
template <size_t N>
const name_pair *match_prefix(const name_pair (&table)[N], const char *p) {
  for (const name_pair &row : table)
    if (std::strncmp(p, row.encoded, std::strlen(row.encoded)) == 0) return &row;
  return nullptr;
}

enum class step { next_entity, done, unknown, go_on };

// An identifier or an operator into OUT.
bool read_entity(const char *&p, std::string &out) {
  if (ISLOWER(*p)) {
    do out += *p++;
    while (ISLOWER(*p) || ISDIGIT(*p) || (p[0] == '_' && (ISLOWER(p[1]) || ISDIGIT(p[1]))));
    return true;
  }
  if (*p == 'O') {
    const name_pair *op = match_prefix(ada_operators, p);
    if (!op) return false;
    p += std::strlen(op->encoded);
    out += '"';
    out += op->printed;
    out += '"';
    return true;
  }
  return false;
}

void skip_body_nesting(const char *&p) {
  // 'X' and a run of 'n' and 'b'.
  ++p;
  while (*p == 'n' || *p == 'b') ++p;
}

// The upper-case suffixes right after an entity.
step read_suffixes(const char *&p, std::string &out) {
  if (p[0] == 'T' && p[1] == 'K') {
    // Task bodies and declarations inside tasks.
    if (p[2] == 'B' && p[3] == '\0') return step::done;
    if (p[2] == '_' && p[3] == '_') {
      p += 4;
      out += '.';
      return step::next_entity;
    }
    return step::unknown;
  }
  if (p[0] == 'E' && p[1] == '\0') return step::unknown;                // an exception name
  if ((p[0] == 'P' || p[0] == 'N') && p[1] == '\0') return step::done;  // a protected subprogram
  if (p[0] == 'S' && p[1] == '\0') return step::unknown;                // an enumeration's name table
  if (p[0] == 'X') skip_body_nesting(p);
  if (p[0] == 'S' && p[1] != '\0' && (p[2] == '_' || p[2] == '\0')) {
    const char *name;
    switch (p[1]) {
      case 'R':
        name = "'Read";
        break;
      case 'W':
        name = "'Write";
        break;
      case 'I':
        name = "'Input";
        break;
      case 'O':
        name = "'Output";
        break;
      default:
        return step::unknown;
    }
    p += 2;
    out += name;
  } else if (p[0] == 'D') {
    // Controlled type operations end the name.
    if (p[1] == 'F')
      out += ".Finalize";
    else if (p[1] == 'A')
      out += ".Adjust";
    else
      return step::unknown;
    return step::done;
  }
  return step::go_on;
}

step read_separator(const char *&p, std::string &out) {
  if (p[0] != '_') return step::go_on;
  if (p[1] == '_') {
    p += 2;
    if (ISDIGIT(*p)) {
      // An overloading number.
      do ++p;
      while (ISDIGIT(*p) || (p[0] == '_' && ISDIGIT(p[1])));
      if (*p == 'X') skip_body_nesting(p);
      return step::go_on;
    }
    if (p[0] == '_' && p[1] != '_') {
      const name_pair *special = match_prefix(ada_specials, p);
      if (!special) return step::unknown;
      out += special->printed;
      return step::done;
    }
    out += '.';
    return step::next_entity;
  }
  if (p[1] == 'B' || p[1] == 'E') {
    // An entry body or barrier function.
    p += 2;
    while (ISDIGIT(*p)) ++p;
    return p[0] == 's' && p[1] == '\0' ? step::done : step::unknown;
  }
  return step::unknown;
}

// Demangles R into OUT; false for the unknown form.
bool demangle_entities(const char *r, std::string &out) {
  if (!ISLOWER(*r)) return false;
  const char *p = r;
  for (;;) {
    if (!read_entity(p, out)) return false;
    step s = read_suffixes(p, out);
    if (s == step::next_entity) continue;
    if (s != step::go_on) return s == step::done;
    s = read_separator(p, out);
    if (s == step::next_entity) continue;
    if (s != step::go_on) return s == step::done;
    if (p[0] == '.' && ISDIGIT(p[1])) {
      // A nested subprogram's number.
      p += 2;
      while (ISDIGIT(*p)) ++p;
    }
    return *p == '\0';
  }
}

char *heap_copy(const std::string &s) {
  char *t = static_cast<char *>(xmalloc(s.size() + 1));
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

}  // namespace

char *ada_demangle(const char *mangled, int /*options*/) {
  if (std::strncmp(mangled, "_ada_", 5) == 0) mangled += 5;
  // The text grows as it is written: stream attributes and special names
  // write more than they read.
  std::string out;
  if (demangle_entities(mangled, out)) return heap_copy(out);
  if (mangled[0] == '<') return xstrdup(mangled);
  std::string bracketed = "<";
  bracketed += mangled;
  bracketed += '>';
  return heap_copy(bracketed);
}
