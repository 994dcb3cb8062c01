// Command-line option parsing for the tools.  It follows the getopt_long
// rules of the platform the tools are made for, with that platform's
// diagnostic texts: arguments are permuted so that options may follow
// operands (unless POSIXLY_CORRECT is set), long options may be abbreviated
// to any unambiguous prefix, "--" ends the options, and long options take
// no, a required or an optional ("--name=value" only) argument.
#ifndef OBJKIT_GETOPT_H
#define OBJKIT_GETOPT_H

enum getopt_argument_kind {
  getopt_no_argument = 0,
  getopt_required_argument = 1,
  getopt_optional_argument = 2
};

// One long option.  When FLAG is set, a match stores VAL there and the
// parser returns 0; otherwise it returns VAL.  A table ends with a row
// whose name is null.
struct getopt_option {
  const char *name;
  getopt_argument_kind has_arg;
  int *flag;
  int val;
};

// The parser's position in one argument vector.  OPTIND is the index of
// the next argument to look at; after the last option it is the index of
// the first operand (the operands have then been moved behind the options).
struct getopt_state {
  int optind = 1;
  char *optarg = nullptr;
  int optopt = '?';
  // Inside a group of short options: the next letter to take.
  char *nextchar = nullptr;
  // The run of operands that has been stepped over and not yet moved.
  int first_nonopt = 1;
  int last_nonopt = 1;
  bool initialized = false;
  bool require_order = false;
};

// The next option: its letter or value, 0 for an option that set a flag,
// '?' after a diagnostic on standard error (':' instead for a missing
// argument when SHORTOPTS starts with ':'), or -1 when no option is left.
// LONGIND, when given, receives the table index of a matched long option.
int getopt_long_next(getopt_state &state, int argc, char **argv, const char *shortopts,
                     const getopt_option *longopts, int *longind);

#endif
