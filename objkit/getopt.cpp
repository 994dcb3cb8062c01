// Option parsing with the platform's getopt_long rules and diagnostics.

#include "getopt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A lone "-" is an operand (it conventionally names standard input).
bool is_operand(const char *arg) {
  return arg[0] != '-' || arg[1] == '\0';
}

void start_scan(getopt_state &st) {
  if (st.optind == 0) st.optind = 1;
  st.first_nonopt = st.last_nonopt = st.optind;
  st.nextchar = nullptr;
  st.require_order = std::getenv("POSIXLY_CORRECT") != nullptr;
  st.initialized = true;
}

// Moves the options met since the last stepped-over run of operands in
// front of that run, so that operands collect behind the options in their
// original order.
void move_operands_behind(getopt_state &st, char **argv) {
  std::rotate(argv + st.first_nonopt, argv + st.last_nonopt, argv + st.optind);
  st.first_nonopt += st.optind - st.last_nonopt;
  st.last_nonopt = st.optind;
}

void skip_operands(getopt_state &st, int argc, char **argv) {
  if (st.last_nonopt > st.optind) st.last_nonopt = st.optind;
  if (st.first_nonopt > st.optind) st.first_nonopt = st.optind;
  if (st.first_nonopt != st.last_nonopt && st.last_nonopt != st.optind)
    move_operands_behind(st, argv);
  else if (st.last_nonopt != st.optind)
    st.first_nonopt = st.optind;
  while (st.optind < argc && is_operand(argv[st.optind])) st.optind++;
  st.last_nonopt = st.optind;
}

// "--": everything after it is an operand.
void take_end_of_options(getopt_state &st, int argc, char **argv) {
  st.optind++;
  if (st.first_nonopt != st.last_nonopt && st.last_nonopt != st.optind)
    move_operands_behind(st, argv);
  else if (st.first_nonopt == st.last_nonopt)
    st.first_nonopt = st.optind;
  st.last_nonopt = argc;
  st.optind = argc;
}

// The long option named by the text from NAME to NAMEEND: an exact match,
// else the only prefix match (several prefix matches that would act alike
// count as one).  Sets AMBIGUOUS when prefix matches differ.
const getopt_option *find_long_option(const getopt_option *longopts, const char *name, const char *nameend,
                                      int &index, bool &ambiguous) {
  std::size_t len = nameend - name;
  const getopt_option *found = nullptr;
  ambiguous = false;
  for (int i = 0; longopts[i].name; i++) {
    const getopt_option *p = &longopts[i];
    if (std::strncmp(p->name, name, len) != 0) continue;
    if (std::strlen(p->name) == len) {
      index = i;
      ambiguous = false;
      return p;
    }
    if (!found) {
      found = p;
      index = i;
    } else if (found->has_arg != p->has_arg || found->flag != p->flag || found->val != p->val) {
      ambiguous = true;
    }
  }
  return found;
}

int missing_argument_result(const char *shortopts) {
  return shortopts[0] == ':' ? ':' : '?';
}

int take_long_option(getopt_state &st, int argc, char **argv, const char *shortopts,
                     const getopt_option *longopts, int *longind) {
  char *name = st.nextchar;
  char *nameend = name;
  while (*nameend && *nameend != '=') nameend++;
  int index = 0;
  bool ambiguous = false;
  const getopt_option *found = find_long_option(longopts, name, nameend, index, ambiguous);
  char *word = argv[st.optind];
  st.nextchar = nullptr;
  st.optind++;
  if (ambiguous) {
    std::fprintf(stderr, "%s: option `%s' is ambiguous\n", argv[0], word);
    st.optopt = 0;
    return '?';
  }
  if (!found) {
    std::fprintf(stderr, "%s: unrecognized option `--%s'\n", argv[0], name);
    st.optopt = 0;
    return '?';
  }
  if (*nameend) {
    if (found->has_arg == getopt_no_argument) {
      std::fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", argv[0], found->name);
      st.optopt = found->val;
      return '?';
    }
    st.optarg = nameend + 1;
  } else if (found->has_arg == getopt_required_argument) {
    if (st.optind >= argc) {
      std::fprintf(stderr, "%s: option `%s' requires an argument\n", argv[0], word);
      st.optopt = found->val;
      return missing_argument_result(shortopts);
    }
    st.optarg = argv[st.optind++];
  }
  if (longind) *longind = index;
  if (found->flag) {
    *found->flag = found->val;
    return 0;
  }
  return found->val;
}

int take_short_option(getopt_state &st, int argc, char **argv, const char *shortopts) {
  char c = *st.nextchar++;
  const char *entry = c == ':' ? nullptr : std::strchr(shortopts, c);
  bool group_done = *st.nextchar == '\0';
  if (group_done) st.optind++;
  if (!entry) {
    std::fprintf(stderr, "%s: invalid option -- %c\n", argv[0], c);
    st.optopt = c;
    return '?';
  }
  if (entry[1] != ':') return c;
  if (entry[2] == ':') {
    // An optional argument must be attached: "-Xvalue".
    st.optarg = group_done ? nullptr : st.nextchar;
    if (!group_done) st.optind++;
  } else if (!group_done) {
    st.optarg = st.nextchar;
    st.optind++;
  } else if (st.optind >= argc) {
    std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
    st.optopt = c;
    c = static_cast<char>(missing_argument_result(shortopts));
  } else {
    st.optarg = argv[st.optind++];
  }
  st.nextchar = nullptr;
  return c;
}

}  // namespace

int getopt_long_next(getopt_state &st, int argc, char **argv, const char *shortopts,
                     const getopt_option *longopts, int *longind) {
  st.optarg = nullptr;
  if (!st.initialized || st.optind == 0) start_scan(st);

  if (!st.nextchar || *st.nextchar == '\0') {
    if (!st.require_order) skip_operands(st, argc, argv);
    if (st.optind != argc && std::strcmp(argv[st.optind], "--") == 0) take_end_of_options(st, argc, argv);
    if (st.optind == argc) {
      // Point at the operands, which now stand behind the options.
      if (st.first_nonopt != st.last_nonopt) st.optind = st.first_nonopt;
      return -1;
    }
    if (is_operand(argv[st.optind])) return -1;  // only reached when the order is required
    bool is_long = longopts && argv[st.optind][1] == '-';
    st.nextchar = argv[st.optind] + 1 + (is_long ? 1 : 0);
    if (is_long) return take_long_option(st, argc, argv, shortopts, longopts, longind);
  }
  return take_short_option(st, argc, argv, shortopts);
}
