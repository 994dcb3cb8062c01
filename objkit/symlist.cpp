// symlist: lists the symbols of object files, executables, shared objects
// and archives of them.  This file holds the command line, the per-file and
// per-member driver, and the selection and ordering of symbols; the output
// layouts live in symlist-print.cpp.

#include "symlist.h"

#include <demangle.h>
#include <libtether.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bucomm.h"
#include "elf-kix.h"
#include "getopt.h"

// The environment sits at the start of the data segment; the statistics
// line measures the data size from it.
extern char **environ;

int print_debug_syms = 0;
int filename_per_symbol = 0;
int filename_per_file = 0;
int do_demangle = 0;
int dynamic = 0;
int external_only = 0;
int line_numbers = 0;
int no_sort = 0;
int sort_numerically = 0;
int sort_by_size = 0;
int reverse_sort = 0;
int print_size = 0;
int print_armap = 0;
int undefined_only = 0;
int defined_only = 0;
int allow_special_symbols = 0;
int show_synthetic = 0;
int show_stats = 0;
int show_version = 0;
const char *target = nullptr;

// ---------------------------------------------------------------------------
// The command line.

// Values of the long options that have no short letter: above every
// character, so that they never meet an option letter.
enum long_option_value {
  option_target = 256,
  option_plugin,
  option_size_sort,
  option_no_demangle,
  option_special_syms,
  option_stats,
  option_synthetic,
  option_defined_only
};

namespace {

const getopt_option long_options[] = {{"debug-syms", getopt_no_argument, nullptr, 'a'},
                                      {"demangle", getopt_optional_argument, nullptr, 'C'},
                                      {"dynamic", getopt_no_argument, nullptr, 'D'},
                                      {"extern-only", getopt_no_argument, nullptr, 'g'},
                                      {"format", getopt_required_argument, nullptr, 'f'},
                                      {"help", getopt_no_argument, nullptr, 'h'},
                                      {"line-numbers", getopt_no_argument, nullptr, 'l'},
                                      {"no-cplus", getopt_no_argument, nullptr, option_no_demangle},
                                      {"no-demangle", getopt_no_argument, nullptr, option_no_demangle},
                                      {"no-sort", getopt_no_argument, nullptr, 'p'},
                                      {"numeric-sort", getopt_no_argument, nullptr, 'n'},
                                      {"plugin", getopt_required_argument, nullptr, option_plugin},
                                      {"portability", getopt_no_argument, nullptr, 'P'},
                                      {"print-armap", getopt_no_argument, nullptr, 's'},
                                      {"print-file-name", getopt_no_argument, nullptr, 'A'},
                                      {"print-size", getopt_no_argument, nullptr, 'S'},
                                      {"radix", getopt_required_argument, nullptr, 't'},
                                      {"reverse-sort", getopt_no_argument, nullptr, 'r'},
                                      {"size-sort", getopt_no_argument, nullptr, option_size_sort},
                                      {"special-syms", getopt_no_argument, nullptr, option_special_syms},
                                      {"stats", getopt_no_argument, nullptr, option_stats},
                                      {"synthetic", getopt_no_argument, nullptr, option_synthetic},
                                      {"target", getopt_required_argument, nullptr, option_target},
                                      {"defined-only", getopt_no_argument, nullptr, option_defined_only},
                                      {"undefined-only", getopt_no_argument, nullptr, 'u'},
                                      {"version", getopt_no_argument, nullptr, 'V'},
                                      {nullptr, getopt_no_argument, nullptr, 0}};

const char short_options[] = "aABCDef:gHhlnopPrSst:uvVvX:";

// The option lines of the usage text, in the order they are shown.
const char *const usage_lines[] = {
    N_("  -a, --debug-syms       Display debugger-only symbols\n"),
    N_("  -A, --print-file-name  Print name of the input file before every symbol\n"),
    N_("  -B                     Same as --format=bsd\n"),
    N_("  -C, --demangle[=STYLE] Decode low-level symbol names into user-level names\n"),
    N_("                          The STYLE, if specified, can be `auto' (the default),\n"),
    N_("                          `gnu', `lucid', `arm', `hp', `edg', `gnu-v3', `java'\n"),
    N_("                          or `gnat'\n"),
    N_("      --no-demangle      Do not demangle low-level symbol names\n"),
    N_("  -D, --dynamic          Display dynamic symbols instead of normal symbols\n"),
    N_("      --defined-only     Display only defined symbols\n"),
    N_("  -e                     (ignored)\n"),
    N_("  -f, --format=FORMAT    Use the output format FORMAT.  FORMAT can be `bsd',\n"),
    N_("                           `sysv' or `posix'.  The default is `bsd'\n"),
    N_("  -g, --extern-only      Display only external symbols\n"),
    N_("  -l, --line-numbers     Use debugging information to find a filename and\n"),
    N_("                           line number for each symbol\n"),
    N_("  -n, --numeric-sort     Sort symbols numerically by address\n"),
    N_("  -o                     Same as -A\n"),
    N_("  -p, --no-sort          Do not sort the symbols\n"),
    N_("  -P, --portability      Same as --format=posix\n"),
    N_("  -r, --reverse-sort     Reverse the sense of the sort\n"),
    N_("  -S, --print-size       Print size of defined symbols\n"),
    N_("  -s, --print-armap      Include index for symbols from archive members\n"),
    N_("      --size-sort        Sort symbols by size\n"),
    N_("      --special-syms     Include special symbols in the output\n"),
    N_("      --synthetic        Display synthetic symbols as well\n"),
    N_("  -t, --radix=RADIX      Use RADIX for printing symbol values\n"),
    N_("      --target=KIXNAME   Specify the target object format as KIXNAME\n"),
    N_("  -u, --undefined-only   Display only undefined symbols\n"),
    N_("  -X 32_64               (ignored)\n"),
    N_("  @FILE                  Read options from FILE\n"),
    N_("  -h, --help             Display this information\n"),
    N_("  -V, --version          Display this program's version number\n"),
};

[[noreturn]] void usage(FILE *stream, int status) {
  std::fprintf(stream, _("Usage: %s [option(s)] [file(s)]\n"), program_name);
  std::fprintf(stream, _(" List symbols in [file(s)] (a.out by default).\n"));
  std::fprintf(stream, _(" The options are:\n"));
  for (const char *line : usage_lines) std::fputs(_(line), stream);
  std::fputs("\n", stream);
  list_supported_targets(program_name, stream);
  if (status == 0) std::fprintf(stream, _("Report bugs to %s.\n"), objkit_bug_address);
  xexit(status);
}

// The radix option: decimal or octal replaces the hexadecimal conversion
// letter at the end of each format, keeping the widths.  Addresses are
// unsigned, so decimal values use the unsigned conversion: a 64-bit value
// with its top bit set must not print as a negative number.
void set_print_radix(const char *radix) {
  char letter = *radix;
  if (letter == 'x') return;
  if (letter != 'd' && letter != 'o') fatal(_("%s: invalid radix"), radix);
  char value_letter = letter == 'd' ? 'u' : 'o';
  value_format_32bit[std::strlen(value_format_32bit) - 1] = value_letter;
  value_format_64bit[std::strlen(value_format_64bit) - 1] = value_letter;
  desc_format[std::strlen(desc_format) - 1] = letter;
  other_format[std::strlen(other_format) - 1] = letter;
}

void choose_sort(int numerically, int none, int by_size) {
  sort_numerically = numerically;
  no_sort = none;
  sort_by_size = by_size;
}

void set_demangle_style(const char *style_name) {
  demangling_styles style = cplus_demangle_name_to_style(style_name);
  if (style == unknown_demangling) fatal(_("unknown demangling style `%s'"), style_name);
  cplus_demangle_set_style(style);
}

// Records one option's setting; only the help option acts at once.
void take_option(int c, const char *optarg) {
  switch (c) {
    case 'a':
      print_debug_syms = 1;
      break;
    case 'A':
    case 'o':
      filename_per_symbol = 1;
      break;
    case 'B':
      set_output_format("bsd");
      break;
    case 'C':
      do_demangle = 1;
      if (optarg) set_demangle_style(optarg);
      break;
    case 'D':
      dynamic = 1;
      break;
    case 'e':
      break;  // accepted for compatibility, does nothing
    case 'f':
      set_output_format(optarg);
      break;
    case 'g':
      external_only = 1;
      break;
    case 'H':
    case 'h':
      usage(stdout, 0);
    case 'l':
      line_numbers = 1;
      break;
    case 'n':
    case 'v':
      choose_sort(1, 0, 0);
      break;
    case 'p':
      choose_sort(0, 1, 0);
      break;
    case option_size_sort:
      choose_sort(0, 0, 1);
      break;
    case 'P':
      set_output_format("posix");
      break;
    case 'r':
      reverse_sort = 1;
      break;
    case 's':
      print_armap = 1;
      break;
    case 'S':
      print_size = 1;
      break;
    case 't':
      set_print_radix(optarg);
      break;
    case 'u':
      undefined_only = 1;
      break;
    case 'V':
      show_version = 1;
      break;
    case 'X':
      if (std::strcmp(optarg, "32_64") != 0) fatal(_("Only -X 32_64 is supported"));
      break;
    case option_target:
      target = optarg;
      break;
    case option_plugin:
      fatal(_("sorry - this program has been built without plugin support\n"));
    case option_no_demangle:
      do_demangle = 0;
      break;
    case option_special_syms:
      allow_special_symbols = 1;
      break;
    case option_stats:
      show_stats = 1;
      break;
    case option_synthetic:
      show_synthetic = 1;
      break;
    case option_defined_only:
      defined_only = 1;
      break;
    default:
      usage(stderr, 1);
  }
}

// Parses every option; returns the index of the first operand.
int parse_options(int argc, char **argv) {
  getopt_state state;
  int c;
  while ((c = getopt_long_next(state, argc, argv, short_options, long_options, nullptr)) != -1)
    take_option(c, state.optarg);
  return state.optind;
}

void set_locale_and_messages(void) {
  std::setlocale(LC_MESSAGES, "");
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_COLLATE, "");
  bindtextdomain("objkit", LOCALEDIR);
  textdomain("objkit");
}

// ---------------------------------------------------------------------------
// Symbol selection and ordering.

kix *sort_kix;
kix_boolean sort_dynamic;
asymbol *sort_x;
asymbol *sort_y;

asymbol *make_scratch_symbol(kix *akix) {
  asymbol *sym = akix->xvec->_kix_make_empty_symbol(akix);
  if (!sym) kix_fatal(akix->filename);
  return sym;
}

asymbol *minisymbol_to_symbol(kix *akix, kix_boolean is_dynamic, const void *entry, asymbol *scratch) {
  asymbol *sym = akix->xvec->_minisymbol_to_symbol(akix, is_dynamic, entry, scratch);
  if (!sym) kix_fatal(akix->filename);
  return sym;
}

bool in_undefined_section(const asymbol *sym) {
  return kix_is_und_section(sym->section);
}

bool in_common_section(const asymbol *sym) {
  return (sym->section->flags & SEC_IS_COMMON) != 0;
}

// The first rule of the selection: which symbols the -u and -g options keep.
bool kept_by_scope(const asymbol *sym) {
  if (undefined_only) return in_undefined_section(sym);
  if (external_only)
    return (sym->flags & (KIX_SYM_GLOBAL | KIX_SYM_WEAK | KIX_SYM_UNIQUE)) != 0 ||
           in_undefined_section(sym) || in_common_section(sym);
  return true;
}

bool keep_symbol(kix *akix, asymbol *sym) {
  if (!kept_by_scope(sym)) return false;
  if ((sym->flags & KIX_SYM_DEBUGGING) && !print_debug_syms) return false;
  if (sort_by_size && (kix_is_abs_section(sym->section) || in_undefined_section(sym))) return false;
  if (defined_only && in_undefined_section(sym)) return false;
  if (!allow_special_symbols && akix->xvec->_kix_is_target_special_symbol(akix, sym)) return false;
  return true;
}

// Removes the symbols the options exclude, moving the kept entries down in
// place; returns the new count.
long filter_symbols(kix *akix, kix_boolean is_dynamic, void *minisyms, long symcount, unsigned int size) {
  kix_byte *from = static_cast<kix_byte *>(minisyms);
  kix_byte *fromend = from + symcount * size;
  kix_byte *to = from;
  asymbol *store = make_scratch_symbol(akix);
  for (; from < fromend; from += size) {
    asymbol *sym = minisymbol_to_symbol(akix, is_dynamic, from, store);
    if (!keep_symbol(akix, sym)) continue;
    if (to != from) std::memcpy(to, from, size);
    to += size;
  }
  return (to - static_cast<kix_byte *>(minisyms)) / size;
}

kix_vma symbol_value(const asymbol *sym) {
  return sym->value + sym->section->vma;
}

int non_numeric_forward(const void *p_x, const void *p_y) {
  asymbol *x = minisymbol_to_symbol(sort_kix, sort_dynamic, p_x, sort_x);
  asymbol *y = minisymbol_to_symbol(sort_kix, sort_dynamic, p_y, sort_y);
  const char *xn = x->name;
  const char *yn = y->name;
  if (!yn) return xn ? 1 : 0;
  if (!xn) return -1;
  if (*yn == '\0') return *xn == '\0' ? 0 : 1;
  if (*xn == '\0') return -1;
  return std::strcoll(xn, yn);
}

int non_numeric_reverse(const void *x, const void *y) {
  return -non_numeric_forward(x, y);
}

int numeric_forward(const void *p_x, const void *p_y) {
  asymbol *x = minisymbol_to_symbol(sort_kix, sort_dynamic, p_x, sort_x);
  asymbol *y = minisymbol_to_symbol(sort_kix, sort_dynamic, p_y, sort_y);
  bool x_undefined = in_undefined_section(x);
  bool y_undefined = in_undefined_section(y);
  if (x_undefined != y_undefined) return x_undefined ? -1 : 1;
  if (!x_undefined) {
    kix_vma xv = symbol_value(x);
    kix_vma yv = symbol_value(y);
    if (xv != yv) return xv < yv ? -1 : 1;
  }
  return non_numeric_forward(p_x, p_y);
}

int numeric_reverse(const void *x, const void *y) {
  return -numeric_forward(x, y);
}

// The name and numeric orders sort a flat array of keys, one per entry,
// holding what the comparators above look at, so that the sort reads no
// symbol records.  Equal keys keep their places in the array (the index
// breaks ties), which is the order the library's merge sort gives them.
//
// Under a collation other than byte order the prefix is 1 for a non-empty
// name and 0 for an empty one, which with a null name sorts first.
struct name_key {
  const char *name;
  std::uint32_t prefix;
  std::uint32_t index;  // the entry's place in the minisymbol array
};

// Addresses decide most pairs in numeric order, so its keys carry no
// prefix.
struct value_key {
  const char *name;
  kix_vma value;  // 0 for undefined symbols, which compare by name alone
  std::uint32_t index;
  bool undefined;
};

bool bytewise_collation(void) {
  const char *collation = std::setlocale(LC_COLLATE, nullptr);
  return collation && (std::strcmp(collation, "C") == 0 || std::strcmp(collation, "POSIX") == 0);
}

void fill_key(name_key &key, const asymbol *sym, std::uint32_t index) {
  const char *name = sym->name;
  key.name = name;
  key.index = index;
  key.prefix = name && *name != '\0';
}

void fill_key(value_key &key, const asymbol *sym, std::uint32_t index) {
  key.name = sym->name;
  key.undefined = in_undefined_section(sym);
  key.value = key.undefined ? 0 : symbol_value(sym);
  key.index = index;
}

int sign(int n) {
  return (n > 0) - (n < 0);
}

// As non_numeric_forward.  Names in byte order go through the word sort
// below, so these keys meet only other collations.
int compare_keys(const name_key &x, const name_key &y, bool) {
  if (!x.name || !y.name) return !x.name ? (y.name ? -1 : 0) : 1;
  if (x.prefix != y.prefix) return x.prefix < y.prefix ? -1 : 1;
  if (x.prefix == 0) return 0;
  return sign(std::strcoll(x.name, y.name));
}

// As numeric_forward.
int compare_keys(const value_key &x, const value_key &y, bool bytewise) {
  if (x.undefined != y.undefined) return x.undefined ? -1 : 1;
  if (x.value != y.value) return x.value < y.value ? -1 : 1;
  const char *xn = x.name;
  const char *yn = y.name;
  if (!xn || !yn) return !xn ? (yn ? -1 : 0) : 1;
  if (*xn == '\0' || *yn == '\0') return *xn != '\0' ? 1 : *yn != '\0' ? -1 : 0;
  return sign(bytewise ? std::strcmp(xn, yn) : std::strcoll(xn, yn));
}

// Puts the entries into the keys' order: the entry for place i is the one
// at keys[i].index.  An entry no larger than a key is gathered into the key
// whose index named it, and the entries then go back in order; no second
// array is made.  Larger entries follow each cycle of the permutation once,
// a place that has its entry being marked by pointing at itself.
template <class key>
void gather_into_keys(key *keys, std::uint32_t count, kix_byte *base, std::size_t size) {
  for (std::uint32_t i = 0; i < count; i++) {
    std::uint32_t from = keys[i].index;
    std::memcpy(static_cast<void *>(&keys[i]), base + std::size_t(from) * size, size);
  }
  for (std::uint32_t i = 0; i < count; i++)
    std::memcpy(base + std::size_t(i) * size, static_cast<const void *>(&keys[i]), size);
}

template <class key>
void permute_entries(key *keys, std::uint32_t count, kix_byte *base, unsigned int size) {
  if (size == sizeof(asymbol *)) return gather_into_keys(keys, count, base, sizeof(asymbol *));
  if (size <= sizeof(key)) return gather_into_keys(keys, count, base, size);
  std::vector<kix_byte> held(size);
  for (std::uint32_t start = 0; start < count; start++) {
    if (keys[start].index == start) continue;
    std::memcpy(held.data(), base + std::size_t(start) * size, size);
    std::uint32_t place = start;
    for (;;) {
      std::uint32_t from = keys[place].index;
      keys[place].index = place;
      if (from == start) {
        std::memcpy(base + std::size_t(place) * size, held.data(), size);
        break;
      }
      std::memcpy(base + std::size_t(place) * size, base + std::size_t(from) * size, size);
      place = from;
    }
  }
}

template <class key>
void sort_by_keys(kix *akix, kix_boolean is_dynamic, void *minisyms, long symcount, unsigned int size) {
  bool bytewise = bytewise_collation();
  bool reverse = reverse_sort;
  std::uint32_t count = static_cast<std::uint32_t>(symcount);
  std::unique_ptr<key[]> keys = std::make_unique_for_overwrite<key[]>(count);
  asymbol *store = make_scratch_symbol(akix);
  kix_byte *base = static_cast<kix_byte *>(minisyms);
  for (std::uint32_t i = 0; i < count; i++)
    fill_key(keys[i], minisymbol_to_symbol(akix, is_dynamic, base + std::size_t(i) * size, store), i);
  std::sort(keys.get(), keys.get() + count, [reverse, bytewise](const key &x, const key &y) {
    int c = compare_keys(x, y, bytewise);
    if (reverse) c = -c;
    return c != 0 ? c < 0 : x.index < y.index;
  });
  permute_entries(keys.get(), count, base, size);
}

// Byte order of names: a three-way quicksort whose letters are eight name
// bytes.  The keys of a range share their names' first DEPTH bytes; each
// holds its name's next eight bytes as one number (first byte highest,
// zero past the end of the name).  A partition around one of them splits
// the range into smaller, equal and greater keys: the smaller and greater
// ranges are partitioned again at the same depth, the equal ones, whose
// bytes all belong to their names, eight bytes further on.  Bytes a range
// shares are so read once per step rather than once per comparison.  Equal
// keys whose bytes hold the terminator are equal names, which go into
// index order.
//
// One key per symbol: the keys of a million symbols are as large as the
// rest of the listing's tables, so they hold one word of name bytes.
struct word_key {
  std::uint64_t word;  // the name's eight bytes at the range's depth
  const char *name;
  std::uint32_t index;
};

constexpr std::size_t word_bytes = 8;

// Eight bytes of NAME from its first, up to and without the terminator.
void load_words(word_key &key, const char *name) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < word_bytes; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == 0) break;
    word |= std::uint64_t{c} << (56 - 8 * i);
  }
  key.word = word;
}

int compare_words(const word_key &x, const word_key &y) {
  if (x.word != y.word) return x.word < y.word ? -1 : 1;
  return 0;
}

// Whether the key's eight bytes are all name bytes, so that the name goes on.
bool words_full(const word_key &key) {
  return (key.word & 0xff) != 0;
}

struct word_range {
  std::uint32_t first;
  std::uint32_t end;
  std::size_t depth;
  bool loaded;          // whether the keys hold their words at this depth
  unsigned int splits;  // partitions left before the range is sorted whole
};

// The names are read ahead of their words: the records of a range sit all
// over the string table.
constexpr std::uint32_t word_lookahead = 16;
// Ranges this short are sorted whole.
constexpr std::uint32_t short_range = 16;

class word_sorter {
 public:
  word_sorter(word_key *keys, bool reverse) : keys_(keys), reverse_(reverse) {}

  void sort(std::uint32_t count) {
    if (count > 1) pending_.push_back({0, count, 0, false, 0});
    while (!pending_.empty()) {
      word_range r = pending_.back();
      pending_.pop_back();
      step(r);
    }
  }

 private:
  word_key *keys_;
  bool reverse_;
  std::vector<word_range> pending_;

  // The order of two keys whose words are loaded at DEPTH: by the words,
  // then the rest of the names, then the index.
  bool before(const word_key &x, const word_key &y, std::size_t depth) const {
    int c = compare_words(x, y);
    if (c == 0 && words_full(x))
      c = sign(std::strcmp(x.name + depth + word_bytes, y.name + depth + word_bytes));
    if (reverse_) c = -c;
    return c != 0 ? c < 0 : x.index < y.index;
  }

  void load(word_key *first, std::uint32_t n, std::size_t depth) {
    for (std::uint32_t i = 0; i < n; i++) {
      if (i + word_lookahead < n) __builtin_prefetch(first[i + word_lookahead].name + depth);
      load_words(first[i], first[i].name + depth);
    }
  }

  static unsigned int split_budget(std::uint32_t n) {
    unsigned int bits = 0;
    while (n >>= 1) bits++;
    return 2 * bits + 2;
  }

  void step(word_range r) {
    word_key *first = keys_ + r.first;
    std::uint32_t n = r.end - r.first;
    if (!r.loaded) {
      load(first, n, r.depth);
      r.splits = split_budget(n);
    }
    if (n <= short_range || r.splits == 0) {
      // Short ranges, and ranges that partitions do not shrink, are sorted
      // whole, so that no input makes the sort slower than n log n steps
      // of whole names.
      std::sort(first, first + n,
                [this, &r](const word_key &x, const word_key &y) { return before(x, y, r.depth); });
      return;
    }
    word_key pivot = median_of_three(first[0], first[n / 2], first[n - 1]);
    // first[0, lt) before the pivot, [lt, i) equal, [gt, n) after it.
    std::uint32_t lt = 0, i = 0, gt = n;
    while (i < gt) {
      int c = compare_words(first[i], pivot);
      if (reverse_) c = -c;
      if (c < 0)
        std::swap(first[lt++], first[i++]);
      else if (c > 0)
        std::swap(first[i], first[--gt]);
      else
        i++;
    }
    if (lt > 1) pending_.push_back({r.first, r.first + lt, r.depth, true, r.splits - 1});
    if (n - gt > 1) pending_.push_back({r.first + gt, r.end, r.depth, true, r.splits - 1});
    if (gt - lt > 1) {
      if (words_full(pivot))
        pending_.push_back({r.first + lt, r.first + gt, r.depth + word_bytes, false, 0});
      else
        std::sort(first + lt, first + gt,
                  [](const word_key &x, const word_key &y) { return x.index < y.index; });
    }
  }

  word_key median_of_three(const word_key &a, const word_key &b, const word_key &c) const {
    auto less = [this](const word_key &x, const word_key &y) {
      int d = compare_words(x, y);
      return reverse_ ? d > 0 : d < 0;
    };
    if (less(a, b)) return less(b, c) ? b : less(a, c) ? c : a;
    return less(a, c) ? a : less(b, c) ? c : b;
  }
};

// Null names come before all others (after them when reversed), in index
// order; the rest go through the word sort.
void sort_by_name_bytes(kix *akix, kix_boolean is_dynamic, void *minisyms, long symcount, unsigned int size) {
  bool reverse = reverse_sort;
  std::uint32_t count = static_cast<std::uint32_t>(symcount);
  std::unique_ptr<word_key[]> keys = std::make_unique_for_overwrite<word_key[]>(count);
  asymbol *store = make_scratch_symbol(akix);
  kix_byte *base = static_cast<kix_byte *>(minisyms);
  std::uint32_t nulls = 0;
  for (std::uint32_t i = 0; i < count; i++) {
    keys[i].name = minisymbol_to_symbol(akix, is_dynamic, base + std::size_t(i) * size, store)->name;
    keys[i].index = i;
    if (!keys[i].name) nulls++;
  }
  if (nulls != 0)
    std::stable_partition(keys.get(), keys.get() + count,
                          [reverse](const word_key &k) { return (k.name != nullptr) == reverse; });
  word_sorter(keys.get() + (reverse ? 0 : nulls), reverse).sort(count - nulls);
  permute_entries(keys.get(), count, base, size);
}

// Puts the entries in name or numeric order, forward or reversed.
void sort_minisymbols(kix *akix, kix_boolean is_dynamic, void *minisyms, long symcount, unsigned int size) {
  if (sort_numerically)
    sort_by_keys<value_key>(akix, is_dynamic, minisyms, symcount, size);
  else if (bytewise_collation())
    sort_by_name_bytes(akix, is_dynamic, minisyms, symcount, size);
  else
    sort_by_keys<name_key>(akix, is_dynamic, minisyms, symcount, size);
}

}  // namespace

typedef int (*sort_function)(const void *, const void *);

namespace {

// Indexed by [sort_numerically][reverse_sort].
const sort_function sorters[2][2] = {{non_numeric_forward, non_numeric_reverse},
                                     {numeric_forward, numeric_reverse}};

// Compiler markers and file symbols come first among symbols at one
// address, so that the size of the real symbol there is not taken from them.
bool is_compiler_marker(const char *name) {
  return name && (std::strstr(name, "gnu_compiled") || std::strstr(name, "gcc2_compiled"));
}

bool is_file_symbol(const asymbol *sym) {
  if (sym->flags & KIX_SYM_FILE) return true;
  const char *name = sym->name;
  if (!name) return false;
  std::size_t len = std::strlen(name);
  return len > 1 && name[len - 2] == '.' && (name[len - 1] == 'o' || name[len - 1] == 'a');
}

// The order in which sizes are worked out: by address, then by section.
int size_forward1(const void *p_x, const void *p_y) {
  asymbol *x = minisymbol_to_symbol(sort_kix, sort_dynamic, p_x, sort_x);
  asymbol *y = minisymbol_to_symbol(sort_kix, sort_dynamic, p_y, sort_y);
  kix_vma xv = symbol_value(x);
  kix_vma yv = symbol_value(y);
  if (xv != yv) return xv < yv ? -1 : 1;
  kix_vma xs = x->section->vma;
  kix_vma ys = y->section->vma;
  if (xs != ys) return xs < ys ? -1 : 1;
  bool x_marker = is_compiler_marker(x->name);
  bool y_marker = is_compiler_marker(y->name);
  if (x_marker != y_marker) return x_marker ? -1 : 1;
  bool x_file = is_file_symbol(x);
  bool y_file = is_file_symbol(y);
  if (x_file != y_file) return x_file ? -1 : 1;
  return non_numeric_forward(p_x, p_y);
}

}  // namespace

// One symbol kept by the size sort, with its size.
struct size_sym {
  const void *minisym;
  kix_vma size;
};

namespace {

// The final size order: by size, equal sizes by name.
int size_forward2(const void *p_x, const void *p_y) {
  const size_sym *x = static_cast<const size_sym *>(p_x);
  const size_sym *y = static_cast<const size_sym *>(p_y);
  if (x->size != y->size) {
    int forward = x->size < y->size ? -1 : 1;
    return reverse_sort ? -forward : forward;
  }
  return sorters[0][reverse_sort](x->minisym, y->minisym);
}

// The size of SYM, whose successor in address order is NEXT (or none).
kix_vma symbol_size(kix *akix, asymbol *sym, asymbol *next) {
  if (has_elf_record(akix, sym)) return reinterpret_cast<elf_symbol_type *>(sym)->internal_elf_sym.st_size;
  if (in_common_section(sym)) return sym->value;
  if (next && next->section == sym->section) return symbol_value(next) - symbol_value(sym);
  // The last symbol of its section runs to the section's end.  The value is
  // taken relative to the section, so that a section at a non-zero address
  // does not wrap the difference; a symbol past the end has no size.
  if (sym->value > sym->section->size) return 0;
  return sym->section->size - sym->value;
}

// Sorts by size the symbols that have one; returns the kept records in
// *OUT and their count.
long sort_symbols_by_size(kix *akix, kix_boolean is_dynamic, void *minisyms, long symcount, unsigned int size,
                          size_sym **out) {
  std::qsort(minisyms, symcount, size, size_forward1);
  size_sym *symsizes = static_cast<size_sym *>(xcalloc(symcount ? symcount : 1, sizeof(size_sym)));
  asymbol *store_a = make_scratch_symbol(akix);
  asymbol *store_b = make_scratch_symbol(akix);
  const kix_byte *from = static_cast<const kix_byte *>(minisyms);
  const kix_byte *fromend = from + symcount * size;
  long kept = 0;
  asymbol *sym = symcount ? minisymbol_to_symbol(akix, is_dynamic, from, store_a) : nullptr;
  for (; from < fromend; from += size) {
    asymbol *next = nullptr;
    if (from + size < fromend) {
      next = minisymbol_to_symbol(akix, is_dynamic, from + size, store_b);
      std::swap(store_a, store_b);
    }
    kix_vma sz = symbol_size(akix, sym, next);
    if (sz != 0) {
      symsizes[kept].minisym = from;
      symsizes[kept].size = sz;
      kept++;
    }
    sym = next;
  }
  std::qsort(symsizes, kept, sizeof(size_sym), size_forward2);
  *out = symsizes;
  return kept;
}

// In name order the symbol records and names are visited at random, and
// nearly every line would wait for memory; the records a few lines ahead,
// and their names a few lines less ahead, are asked for in advance.
constexpr long record_lookahead = 16;
constexpr long name_lookahead = 8;

void print_symbols(kix *akix, kix_boolean is_dynamic, void *minisyms, long symcount, unsigned int size,
                   kix *archive_kix) {
  asymbol *store = make_scratch_symbol(akix);
  asymbol *ahead = make_scratch_symbol(akix);
  const kix_byte *base = static_cast<const kix_byte *>(minisyms);
  for (long i = 0; i < symcount; i++) {
    if (i + record_lookahead < symcount)
      __builtin_prefetch(minisymbol_to_symbol(akix, is_dynamic, base + (i + record_lookahead) * size, ahead));
    if (i + name_lookahead < symcount)
      __builtin_prefetch(
          minisymbol_to_symbol(akix, is_dynamic, base + (i + name_lookahead) * size, ahead)->name);
    print_symbol(akix, minisymbol_to_symbol(akix, is_dynamic, base + i * size, store), 0, archive_kix);
  }
}

void print_size_symbols(kix *akix, kix_boolean is_dynamic, const size_sym *symsizes, long symcount,
                        kix *archive_kix) {
  asymbol *store = make_scratch_symbol(akix);
  for (long i = 0; i < symcount; i++)
    print_symbol(akix, minisymbol_to_symbol(akix, is_dynamic, symsizes[i].minisym, store), symsizes[i].size,
                 archive_kix);
}

}  // namespace

// The arrays read for one listing; all of them are freed when it ends.
struct symbol_arrays {
  void *minisyms = nullptr;       // the array that is filtered, sorted and printed
  void *read_minisyms = nullptr;  // the target's array, when replaced
  asymbol **dyn_syms = nullptr;
  asymbol *synthetic = nullptr;

  ~symbol_arrays() {
    std::free(minisyms);
    std::free(read_minisyms);
    std::free(dyn_syms);
    std::free(synthetic);
  }
};

namespace {

// Reads the dynamic symbols that the synthetic-symbol reader needs beside
// the static ones; none when the file has no dynamic table.
long read_dynamic_for_synthetic(kix *akix, asymbol ***out) {
  long storage = akix->xvec->_kix_get_dynamic_symtab_upper_bound(akix);
  if (storage <= 0) return 0;
  asymbol **dyn_syms = static_cast<asymbol **>(xmalloc(storage));
  long count = akix->xvec->_kix_canonicalize_dynamic_symtab(akix, dyn_syms);
  if (count < 0) kix_fatal(akix->filename);
  *out = dyn_syms;
  return count;
}

// Appends the target's synthetic symbols to the pointer array.
long add_synthetic_symbols(kix *akix, symbol_arrays &arrays, long symcount) {
  asymbol **read = static_cast<asymbol **>(arrays.minisyms);
  long synth_count;
  if (dynamic) {
    synth_count = akix->xvec->_kix_get_synthetic_symtab(akix, 0, nullptr, symcount, read, &arrays.synthetic);
  } else {
    long dyn_count = read_dynamic_for_synthetic(akix, &arrays.dyn_syms);
    synth_count = akix->xvec->_kix_get_synthetic_symtab(akix, symcount, read, dyn_count, arrays.dyn_syms,
                                                        &arrays.synthetic);
  }
  if (synth_count <= 0) return symcount;
  asymbol **combined = static_cast<asymbol **>(xmalloc((symcount + synth_count + 1) * sizeof(asymbol *)));
  std::memcpy(combined, read, symcount * sizeof(asymbol *));
  for (long i = 0; i < synth_count; i++) combined[symcount + i] = &arrays.synthetic[i];
  combined[symcount + synth_count] = nullptr;
  arrays.read_minisyms = arrays.minisyms;
  arrays.minisyms = combined;
  return symcount + synth_count;
}

void report_no_symbols(kix *akix) {
  non_fatal(_("%s: no symbols"), akix->filename);
}

void display_rel_file(kix *akix, kix *archive_kix) {
  if (!dynamic && !(akix->flags & HAS_SYMS)) {
    report_no_symbols(akix);
    return;
  }
  symbol_arrays arrays;
  unsigned int size = 0;
  long symcount = akix->xvec->_read_minisymbols(akix, dynamic, &arrays.minisyms, &size);
  if (symcount < 0) {
    if (dynamic && kix_get_error() == kix_error_no_symbols) {
      report_no_symbols(akix);
      return;
    }
    kix_fatal(akix->filename);
  }
  if (symcount == 0) {
    report_no_symbols(akix);
    return;
  }
  if (show_synthetic && size == sizeof(asymbol *)) symcount = add_synthetic_symbols(akix, arrays, symcount);

  symcount = filter_symbols(akix, dynamic, arrays.minisyms, symcount, size);

  kix_unique_ptr<size_sym[]> symsizes;
  if (!no_sort) {
    sort_kix = akix;
    sort_dynamic = dynamic;
    sort_x = make_scratch_symbol(akix);
    sort_y = make_scratch_symbol(akix);
    if (sort_by_size) {
      size_sym *sized = nullptr;
      symcount = sort_symbols_by_size(akix, dynamic, arrays.minisyms, symcount, size, &sized);
      symsizes.reset(sized);
    } else {
      sort_minisymbols(akix, dynamic, arrays.minisyms, symcount, size);
    }
  }

  if (sort_by_size)
    print_size_symbols(akix, dynamic, symsizes.get(), symcount, archive_kix);
  else
    print_symbols(akix, dynamic, arrays.minisyms, symcount, size, archive_kix);
}

// ---------------------------------------------------------------------------
// Files and archives.

void close_member(kix *member) {
  kix_close(member);  // a member's close result tells nothing about the listing
  reset_lineno_caches();
}

void print_symdef_entry(kix *akix) {
  symindex idx = KIX_NO_MORE_SYMBOLS;
  carsym *thesym = nullptr;
  bool everprinted = false;
  for (idx = kix_get_next_mapent(akix, idx, &thesym); idx != KIX_NO_MORE_SYMBOLS;
       idx = kix_get_next_mapent(akix, idx, &thesym)) {
    if (!everprinted) {
      std::printf(_("\nArchive index:\n"));
      everprinted = true;
    }
    kix *elt = akix->xvec->_kix_get_elt_at_index(akix, idx);
    if (!elt) kix_fatal("kix_get_elt_at_index");
    if (thesym->name) {
      print_symname("%s", thesym->name, akix);
      std::printf(" in %s\n", elt->filename);
    }
  }
}

void report_unrecognised(const char *name, char **matching) {
  kix_nonfatal(name);
  if (kix_get_error() == kix_error_file_ambiguously_recognized) {
    list_matching_formats(matching);
    std::free(matching);
  }
}

void display_archive(kix *file) {
  format->print_archive_filename(file->filename);
  if (print_armap) print_symdef_entry(file);

  kix *last_arfile = nullptr;
  for (;;) {
    kix *arfile = kix_openr_next_archived_file(file, last_arfile);
    if (!arfile) {
      if (kix_get_error() != kix_error_no_more_archived_files) kix_fatal(file->filename);
      break;
    }
    char **matching = nullptr;
    if (kix_check_format_matches(arfile, kix_object, &matching)) {
      set_print_width(arfile);
      format->print_archive_member(file->filename, arfile->filename);
      display_rel_file(arfile, file);
    } else {
      report_unrecognised(arfile->filename, matching);
    }
    // The previous member stays open until the next one has been opened
    // and listed.  A thin archive that names one member of a nested archive
    // twice is handed the same descriptor again: that one stays open.
    if (last_arfile && last_arfile != arfile) close_member(last_arfile);
    last_arfile = arfile;
  }
  if (last_arfile) close_member(last_arfile);
}

bool display_file(const char *filename) {
  if (get_file_size(filename) < 1) return false;

  kix *file = kix_openr(filename, target);
  if (!file) {
    kix_nonfatal(filename);
    return false;
  }
  if (line_numbers) file->flags |= KIX_DECOMPRESS;

  bool listed = true;
  char **matching = nullptr;
  if (kix_check_format(file, kix_archive)) {
    display_archive(file);
  } else if (kix_check_format_matches(file, kix_object, &matching)) {
    set_print_width(file);
    format->print_object_filename(filename);
    display_rel_file(file, nullptr);
  } else {
    report_unrecognised(filename, matching);
    listed = false;
  }

  if (!kix_close(file)) kix_fatal(filename);
  reset_lineno_caches();
  return listed;
}

// ---------------------------------------------------------------------------
// The program.

void report_data_size(void) {
  char *lim = static_cast<char *>(sbrk(0));
  non_fatal(_("data size %ld"), static_cast<long>(lim - reinterpret_cast<char *>(&environ)));
}

// The shell sees an exit status modulo 256, so the count of failed operands
// is capped: 256 failures must not look like success.
constexpr int max_exit_status = 255;

int exit_status_for(int failures) {
  return failures > max_exit_status ? max_exit_status : failures;
}

}  // namespace

namespace {

// Listings of big files are many short lines; a large buffer lets them go
// out in few writes.  A terminal keeps its line buffering.
void use_large_output_buffer(void) {
  static char buffer[1 << 18];
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

// Each archive member's memory is freed when the next one is listed, and
// the next one asks for as much again.  Kept by the allocator rather than
// handed back to the system and asked for anew, it is not cleared page by
// page once per member.  Large tables still get mappings of their own,
// handed back when freed, so that the peak stays where it was.
void keep_freed_memory(void) {
#ifdef __GLIBC__
  constexpr int trim_threshold = 256 << 20;
  mallopt(M_TRIM_THRESHOLD, trim_threshold);
#endif
}

}  // namespace

int main(int argc, char **argv) {
  keep_freed_memory();
  use_large_output_buffer();
  set_locale_and_messages();

  program_name = argv[0];
  xmalloc_set_program_name(program_name);

  expandargv(&argc, &argv);

  kix_init();
  set_default_kix_target();

  int first_operand = parse_options(argc, argv);

  if (show_version) print_version("symlist");

  if (sort_by_size && undefined_only) {
    non_fatal(_("Using the --size-sort and --undefined-only options together"));
    non_fatal(_("will produce no output, since undefined symbols have no size."));
    return 0;
  }

  if (first_operand == argc) return display_file("a.out") ? 0 : 1;

  if (argc - first_operand > 1) filename_per_file = 1;

  int failures = 0;
  for (int i = first_operand; i < argc; i++)
    if (!display_file(argv[i])) failures++;

  if (show_stats) report_data_size();

  xexit(exit_status_for(failures));
}
