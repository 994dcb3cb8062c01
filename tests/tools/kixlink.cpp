// kixlink: links MIPS ELF objects, archives and shared objects through the
// library's link operations, in the role of a link driver, so that the tests
// can run what the library links.  Test equipment only; never installed.
//
//   kixlink [options] INPUT...
//     -o FILE              output (default a.out)
//     -e SYMBOL            entry symbol (default __start)
//     -r                   relocatable output
//     -shared              shared object
//     -pie                 position-independent executable
//     -static              no shared inputs, no dynamic sections
//     --dynamic-linker P   program interpreter (default /lib/ld.so.1, n64: /lib64/ld.so.1)
//     -soname NAME         DT_SONAME of a shared output
//     --gc-sections        remove unreferenced sections
//     --export-dynamic     export every global symbol
//     --version-script F   symbol versions and visibility
//     --eh-frame-hdr       build the call-frame lookup table
//     -z relro             read-only after relocation segment
//     --target NAME        output vector (default: the traditional MIPS vector
//                          of the first input's class and byte order)
//
// The layout is fixed: read-only sections (headers, .interp, MIPS header
// sections, notes, dynamic tables, code, constants, call-frame tables), then
// on the next page the writable ones (.data, .got with _gp 0x7ff0 past its
// start, at its start for VxWorks, small data, then the zero-filled
// sections), then the rest by name.
// Anything it cannot describe (linker scripts, unknown inputs) is refused.
// A failure prints its messages and exits 1; the output is removed.

#include "kixlink.h"

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "elf-link.h"
#include "elfxx-mips-link.h"
#include "elfxx-mips.h"
#include "kix.h"
#include "libkix.h"

namespace {

const char program_name[] = "kixlink";

struct options {
  std::string output = "a.out";
  std::string entry = "__start";
  bool relocatable = false, shared = false, pie = false, static_link = false;
  bool gc = false, export_dynamic = false, eh_frame_hdr = false, relro = false;
  std::string interp, soname, version_script, target;
  std::vector<std::string> inputs;
};

bool g_failed = false;  // an error was reported through the callbacks

// ---------------------------------------------------------------------------
// Messages.  The library formats with the driver's letters: %P program,
// %B descriptor, %A section, %C/%D/%G descriptor + section + offset, %T
// symbol name, %E the library error, %X error, %F fatal, plus printf's own.

std::string describe(kix *k) {
  if (k == nullptr) return "(none)";
  if (k->my_archive != nullptr) return std::string(k->my_archive->filename) + "(" + k->filename + ")";
  return k->filename != nullptr ? k->filename : "(unnamed)";
}

void vreport(const char *fmt, va_list ap) {
  std::string out;
  bool fatal = false;
  for (const char *p = fmt; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // printf conversions pass through whole, with their length modifiers.
    const char *start = p++;
    while (std::strchr("-+ #0123456789.", *p) != nullptr && *p != '\0') ++p;
    std::string lenmod;
    while (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j') lenmod += *p++;
    std::string directive(start, p + 1);
    char buf[64];
    switch (*p) {
      case 'P':
        out += program_name;
        break;
      case 'X':
        g_failed = true;
        break;
      case 'F':
        g_failed = true;
        fatal = true;
        break;
      case 'E':
        out += kix_errmsg(kix_get_error());
        break;
      case 'B':
        out += describe(va_arg(ap, kix *));
        break;
      case 'A': {
        asection *s = va_arg(ap, asection *);
        out += s != nullptr && s->name != nullptr ? s->name : "(none)";
        break;
      }
      case 'C':
      case 'D':
      case 'G': {
        kix *k = va_arg(ap, kix *);
        asection *s = va_arg(ap, asection *);
        kix_vma off = va_arg(ap, kix_vma);
        std::snprintf(buf, sizeof buf, "+0x%llx)", static_cast<unsigned long long>(off));
        out += describe(k) + ":(" + (s != nullptr ? s->name : "?") + buf;
        break;
      }
      case 'T':
        out += va_arg(ap, const char *);
        break;
      case 'v':
      case 'V':
        std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(va_arg(ap, kix_vma)));
        out += buf;
        break;
      case 's':
        out += va_arg(ap, const char *);
        break;
      case 'c':
        out += static_cast<char>(va_arg(ap, int));
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
        if (lenmod == "l")
          std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, long));
        else if (lenmod == "ll" || lenmod == "j" || lenmod == "z")
          std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, long long));
        else
          std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, int));
        out += buf;
        break;
      case '%':
        out += '%';
        break;
      default:
        out += directive;
        break;
    }
  }
  std::fputs(out.c_str(), stderr);
  if (!out.empty() && out.back() != '\n') std::fputc('\n', stderr);
  if (fatal) std::exit(1);
}

void einfo(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vreport(fmt, ap);
  va_end(ap);
}

void error(const std::string &what) {
  std::fprintf(stderr, "%s: %s\n", program_name, what.c_str());
  g_failed = true;
}

// ---------------------------------------------------------------------------
// Callbacks.

std::vector<kix *> g_members;  // archive members pulled into the link

kix_boolean add_archive_element(kix_link_info *, kix *member, const char *, kix **) {
  g_members.push_back(member);
  return true;
}

kix_boolean multiple_definition(kix_link_info *, kix_link_hash_entry *h, kix *nkix, asection *, kix_vma) {
  error(describe(nkix) + ": multiple definition of `" + h->root.string + "'");
  return true;
}

kix_boolean multiple_common(kix_link_info *, kix_link_hash_entry *, kix *, kix_link_hash_type, kix_vma) {
  return true;
}

kix_boolean add_to_set(kix_link_info *, kix_link_hash_entry *h, kix_reloc_code_real_type, kix *, asection *,
                       kix_vma) {
  error(std::string("set symbols are not supported: ") + h->root.string);
  return false;
}

kix_boolean constructor(kix_link_info *, kix_boolean, const char *name, kix *, asection *, kix_vma) {
  error(std::string("constructor symbols are not supported: ") + name);
  return false;
}

kix_boolean warning(kix_link_info *, const char *text, const char *symbol, kix *akix, asection *, kix_vma) {
  std::fprintf(stderr, "%s: %s: warning: %s%s%s\n", program_name, describe(akix).c_str(), text,
               symbol != nullptr ? " " : "", symbol != nullptr ? symbol : "");
  return true;
}

kix_boolean undefined_symbol(kix_link_info *, const char *name, kix *akix, asection *sec, kix_vma address,
                             kix_boolean is_error) {
  std::fprintf(stderr, "%s: %s:(%s+0x%llx): %sundefined reference to `%s'\n", program_name,
               describe(akix).c_str(), sec != nullptr ? sec->name : "?",
               static_cast<unsigned long long>(address), is_error ? "" : "warning: ", name);
  if (is_error) g_failed = true;
  return true;
}

kix_boolean reloc_overflow(kix_link_info *, kix_link_hash_entry *, const char *name, const char *reloc_name,
                           kix_vma, kix *akix, asection *sec, kix_vma address) {
  error(describe(akix) + ":(" + (sec != nullptr ? sec->name : "?") + "): relocation " +
        (reloc_name != nullptr ? reloc_name : "?") + " against `" + (name != nullptr ? name : "?") +
        "' out of range at 0x" + [&] {
          char b[32];
          std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(address));
          return std::string(b);
        }());
  return true;
}

kix_boolean reloc_dangerous(kix_link_info *, const char *message, kix *akix, asection *sec, kix_vma) {
  error(describe(akix) + ":(" + (sec != nullptr ? sec->name : "?") + "): " + message);
  return true;
}

kix_boolean unattached_reloc(kix_link_info *, const char *name, kix *akix, asection *, kix_vma) {
  error(describe(akix) + ": reloc against a non-existent symbol " + name);
  return true;
}

kix_boolean notice(kix_link_info *, kix_link_hash_entry *, kix *, asection *, kix_vma, flagword,
                   const char *) {
  return true;
}

kix_boolean override_segment_assignment(kix_link_info *, kix *, asection *, asection *,
                                        kix_boolean new_segment) {
  return new_segment;
}

const kix_link_callbacks callbacks = {
    .add_archive_element = add_archive_element,
    .multiple_definition = multiple_definition,
    .multiple_common = multiple_common,
    .add_to_set = add_to_set,
    .constructor = constructor,
    .warning = warning,
    .undefined_symbol = undefined_symbol,
    .reloc_overflow = reloc_overflow,
    .reloc_dangerous = reloc_dangerous,
    .unattached_reloc = unattached_reloc,
    .notice = notice,
    .einfo = einfo,
    .info = einfo,
    .minfo = einfo,
    .override_segment_assignment = override_segment_assignment,
};

// ---------------------------------------------------------------------------
// Version scripts: NAME { global: a; b*; local: *; } [DEP];  and the
// anonymous form { global: ...; };

// Records handed to the library live as long as the link.
struct script_store {
  std::deque<kix_elf_version_tree> nodes;
  std::deque<kix_elf_version_expr> exprs;
  std::deque<kix_elf_version_deps> deps;
  std::deque<std::string> strings;
  kix_sym_chain entry{};
};
script_store g_store;

const char *keep(const std::string &s) {
  return g_store.strings.emplace_back(s).c_str();
}

kix_elf_version_expr *match_expr(kix_elf_version_expr_head *head, kix_elf_version_expr *prev,
                                 const char *sym) {
  for (kix_elf_version_expr *e = prev != nullptr ? prev->next : head->list; e != nullptr; e = e->next) {
    if (e->literal ? std::strcmp(e->pattern, sym) == 0 : fnmatch(e->pattern, sym, 0) == 0) return e;
  }
  return nullptr;
}

void add_expr(kix_elf_version_expr_head &head, const std::string &pattern) {
  kix_elf_version_expr *e = &g_store.exprs.emplace_back();
  e->pattern = keep(pattern);
  e->literal = pattern.find_first_of("*?[") == std::string::npos;
  e->mask = 1;  // C names
  // Keep script order: the first pattern that matches wins.
  kix_elf_version_expr **tail = &head.list;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = e;
  head.mask |= 1;
}

bool read_version_script(const std::string &path, kix_link_info &info) {
  std::ifstream in(path);
  if (!in) {
    error(path + ": cannot read the version script");
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Tokens: names, patterns, braces, colons and semicolons; # comments.
  std::vector<std::string> tok;
  std::string s = text.str(), cur;
  auto flush = [&] {
    if (!cur.empty()) tok.push_back(cur);
    cur.clear();
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '#') {
      flush();
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else if (c == '{' || c == '}' || c == ';' || c == ':') {
      flush();
      tok.emplace_back(1, c);
    } else {
      cur += c;
    }
  }
  flush();

  std::vector<kix_elf_version_tree *> nodes;
  std::map<std::string, kix_elf_version_tree *> by_name;
  std::size_t i = 0;
  unsigned int next_vernum = 1;
  auto bad = [&] {
    error(path + ": version script not understood");
    return false;
  };
  while (i < tok.size()) {
    std::string name;
    if (tok[i] != "{") name = tok[i++];
    if (i >= tok.size() || tok[i] != "{") return bad();
    ++i;
    kix_elf_version_tree *v = &g_store.nodes.emplace_back();
    v->name = keep(name);
    v->vernum = name.empty() ? 0 : next_vernum++;
    v->match = match_expr;
    v->name_indx = static_cast<unsigned int>(-1);
    kix_elf_version_expr_head *where = &v->globals;
    while (i < tok.size() && tok[i] != "}") {
      if (i + 1 < tok.size() && tok[i + 1] == ":" && (tok[i] == "global" || tok[i] == "local")) {
        where = tok[i] == "global" ? &v->globals : &v->locals;
        i += 2;
        continue;
      }
      if (tok[i] == ";") {
        ++i;
        continue;
      }
      add_expr(*where, tok[i++]);
    }
    if (i >= tok.size()) return bad();
    ++i;  // }
    while (i < tok.size() && tok[i] != ";") {
      auto dep = by_name.find(tok[i]);
      if (dep == by_name.end()) return bad();
      v->deps = &g_store.deps.emplace_back(kix_elf_version_deps{v->deps, dep->second});
      ++i;
    }
    if (i >= tok.size()) return bad();
    ++i;  // ;
    nodes.push_back(v);
    if (!name.empty()) by_name[name] = v;
  }
  for (std::size_t k = 0; k + 1 < nodes.size(); ++k) nodes[k]->next = nodes[k + 1];
  info.version_info = nodes.empty() ? nullptr : nodes[0];
  return true;
}

// ---------------------------------------------------------------------------
// Inputs.

struct link_state {
  options opts;
  kix_link_info info{};
  kix *out = nullptr;
  const kix_target *vec = nullptr;                     // the output's vector, also used to read every input
  std::vector<kix *> opened;                           // descriptors to close at the end
  std::vector<kix *> inputs;                           // every input in link order (members included)
  kix *stub_kix = nullptr;                             // owner of the stub sections the back end asks for
  std::map<const asection *, asection *> stub_before;  // stub -> the input section it leads into
  kix *first_object = nullptr;
};

link_state *g_state = nullptr;

void chain_input(link_state &st, kix *k) {
  k->link_next = nullptr;
  *st.info.input_kixs_tail = k;
  st.info.input_kixs_tail = &k->link_next;
  st.inputs.push_back(k);
}

// Link-once and group duplicates are dropped as each input joins.
void note_sections(link_state &st, kix *k) {
  for (asection *s = k->sections; s != nullptr; s = s->next)
    st.out->xvec->_section_already_linked(k, s, &st.info);
}

bool add_input(link_state &st, const std::string &path) {
  kix *k = kix_openr(path.c_str(), "default");
  if (k != nullptr) {
    // Read through the output's vector alone.
    k->xvec = st.vec;
    k->target_defaulted = 0;
  }
  if (k == nullptr) {
    error(path + ": " + kix_errmsg(kix_get_error()));
    return false;
  }
  st.opened.push_back(k);
  if (kix_check_format(k, kix_archive)) {
    std::size_t before = g_members.size();
    if (!st.out->xvec->_kix_link_add_symbols(k, &st.info)) {
      error(path + ": " + kix_errmsg(kix_get_error()));
      return false;
    }
    for (std::size_t m = before; m < g_members.size(); ++m) {
      chain_input(st, g_members[m]);
      note_sections(st, g_members[m]);
    }
    return true;
  }
  if (!kix_check_format(k, kix_object)) {
    error(path + ": not an object, archive or shared object of the output's format (" +
          kix_errmsg(kix_get_error()) + ")");
    return false;
  }
  const bool dynamic = (k->flags & DYNAMIC) != 0;
  if (dynamic && (st.opts.static_link || st.opts.relocatable)) {
    error(path + ": a shared object cannot take part in a static or relocatable link");
    return false;
  }
  if (!dynamic) {
    if (st.first_object == nullptr) st.first_object = k;
    if (!st.out->xvec->_kix_merge_private_kix_data(k, st.out)) {
      error(path + ": " + kix_errmsg(kix_get_error()));
      return false;
    }
  }
  chain_input(st, k);
  if (!dynamic) note_sections(st, k);
  if (!st.out->xvec->_kix_link_add_symbols(k, &st.info)) {
    error(path + ": " + kix_errmsg(kix_get_error()));
    return false;
  }
  return true;
}

// The back end's request for a stub section: a section of a descriptor of
// our own in OUTPUT_SECTION, right before INPUT_SECTION when one is named,
// else at its end.
// The descriptor that holds the sections this program makes itself (stubs
// the back end asks for, the call-frame lookup table): an input of the
// output's class, so that the final link treats its sections like others.
kix *own_kix(link_state &st) {
  if (st.stub_kix == nullptr) {
    kix *k = kix_create("linker stubs", st.out);
    if (k == nullptr) return nullptr;
    st.opened.push_back(k);
    if (!kix_set_format(k, kix_object)) return nullptr;
    k->xvec->_kix_set_arch_mach(k, kix_get_arch(st.out), kix_get_mach(st.out));
    if (st.first_object != nullptr)
      std::memcpy(elf_elfheader(k)->e_ident, elf_elfheader(st.first_object)->e_ident, EI_NIDENT);
    st.stub_kix = k;
    chain_input(st, k);
  }
  return st.stub_kix;
}

asection *add_stub_section(const char *name, asection *input_section, asection *output_section) {
  link_state &st = *g_state;
  if (own_kix(st) == nullptr) return nullptr;
  asection *s = kix_make_section_anyway_with_flags(
      st.stub_kix, name,
      SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_KEEP);
  if (s == nullptr) return nullptr;
  s->output_section = output_section;
  if (input_section != nullptr) st.stub_before[s] = input_section;
  return s;
}

// ---------------------------------------------------------------------------
// Layout.

// Output name of an input section in a final link.
std::string output_name(const asection *s) {
  struct rule {
    const char *out;
    const char *prefix;  // the name or a prefix followed by '.'
  };
  static const rule rules[] = {
      {".text", ".text"},
      {".text", ".stub"},
      {".text", ".gnu.linkonce.t"},
      {".rodata", ".rodata"},
      {".rodata", ".gnu.linkonce.r"},
      {".data.rel.ro", ".data.rel.ro"},
      {".data", ".data"},
      {".data", ".gnu.linkonce.d"},
      {".bss", ".bss"},
      {".bss", ".gnu.linkonce.b"},
      {".sdata", ".sdata"},
      {".sbss", ".sbss"},
      {".tdata", ".tdata"},
      {".tbss", ".tbss"},
      {".init_array", ".init_array"},
      {".fini_array", ".fini_array"},
      {".gcc_except_table", ".gcc_except_table"},
  };
  const std::string name = s->name;
  if (name == "COMMON") return ".bss";
  if (name == ".scommon") return ".sbss";
  for (const rule &r : rules) {
    const std::size_t n = std::strlen(r.prefix);
    if (name.compare(0, n, r.prefix) == 0 && (name.size() == n || name[n] == '.')) return r.out;
  }
  return name;
}

// Position of an output section in the fixed order; unknown names sort by
// name after the known ones of their kind.
int rank_of(const std::string &name) {
  static const char *const order[] = {".interp",
                                      ".MIPS.abiflags",
                                      ".reginfo",
                                      ".MIPS.options",
                                      ".note.gnu.build-id",
                                      ".dynamic",
                                      ".hash",
                                      ".gnu.hash",
                                      ".dynsym",
                                      ".dynstr",
                                      ".gnu.version",
                                      ".gnu.version_d",
                                      ".gnu.version_r",
                                      ".rel.dyn",
                                      ".rela.dyn",
                                      ".rel.plt",
                                      ".rela.plt",
                                      ".init",
                                      ".plt",
                                      ".text",
                                      ".MIPS.stubs",
                                      ".fini",
                                      ".rodata",
                                      ".rodata1",
                                      ".eh_frame_hdr",
                                      ".eh_frame",
                                      ".gcc_except_table",
                                      ".tdata",
                                      ".tbss",
                                      ".preinit_array",
                                      ".init_array",
                                      ".fini_array",
                                      ".ctors",
                                      ".dtors",
                                      ".jcr",
                                      ".data.rel.ro",
                                      ".data",
                                      ".rld_map",
                                      ".got.plt",
                                      ".got",
                                      ".sdata",
                                      ".lit8",
                                      ".lit4",
                                      ".srdata",
                                      ".sbss",
                                      ".bss"};
  for (std::size_t i = 0; i < sizeof order / sizeof order[0]; ++i)
    if (name == order[i]) return static_cast<int>(i);
  return 1000;
}

bool is_relro_section(const std::string &name) {
  return name == ".tdata" || name == ".tbss" || name == ".preinit_array" || name == ".init_array" ||
         name == ".fini_array" || name == ".ctors" || name == ".dtors" || name == ".jcr" ||
         name == ".data.rel.ro" || name == ".dynamic";
}

struct out_section {
  std::string name;
  asection *os = nullptr;
  std::vector<asection *> ins;
};

struct layout {
  std::deque<out_section> secs;  // stable: the steps keep pointers to elements
  std::map<std::string, std::size_t> by_name;
  std::set<const asection *> mapped;  // input sections given an output section
};

bool discarded(const asection *s, bool relocatable) {
  if ((s->flags & SEC_EXCLUDE) != 0) return true;
  if (s->output_section == kix_abs_section_ptr) return true;
  const std::string name = s->name;
  if (name == ".note.GNU-stack" || name == ".gnu_debuglink") return true;
  if (!relocatable && (s->flags & SEC_GROUP) != 0) return true;
  return false;
}

constexpr flagword kept_flags = SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_DATA | SEC_HAS_CONTENTS |
                                SEC_DEBUGGING | SEC_THREAD_LOCAL | SEC_SMALL_DATA | SEC_GROUP | SEC_MERGE |
                                SEC_STRINGS;

out_section &output_for(link_state &st, layout &lay, asection *in) {
  // A stub section goes where the back end asked for it.
  if (in->owner == st.stub_kix && in->output_section != nullptr)
    for (out_section &o : lay.secs)
      if (o.os == in->output_section) return o;
  std::string name = st.opts.relocatable ? std::string(in->name) : output_name(in);
  // A relocatable link keeps each group and its members apart.
  const bool unique =
      st.opts.relocatable && ((in->flags & (SEC_GROUP | SEC_LINK_ONCE)) != 0 ||
                              (in->owner->xvec->flavour == kix_target_elf_flavour &&
                               elf_section_data(in) != nullptr && elf_sec_group(in) != nullptr));
  auto it = unique ? lay.by_name.end() : lay.by_name.find(name);
  if (it != lay.by_name.end()) return lay.secs[it->second];
  out_section o;
  o.name = name;
  lay.secs.push_back(o);
  if (!unique) lay.by_name[name] = lay.secs.size() - 1;
  return lay.secs.back();
}

// Gives every input section an output section (created in the output) and
// remembers the order; called again for sections that appear later.
bool map_sections(link_state &st, layout &lay) {
  const kix *dynobj = elf_hash_table(&st.info)->dynobj;
  for (kix *k : st.inputs) {
    // A shared object gives nothing to the output, unless it is the one
    // holding the dynamic tables the link made.
    if ((k->flags & DYNAMIC) != 0 && k != dynobj) continue;
    for (asection *s = k->sections; s != nullptr; s = s->next) {
      if (lay.mapped.count(s) != 0) continue;
      if ((k->flags & DYNAMIC) != 0 && (s->flags & SEC_LINKER_CREATED) == 0) continue;
      if (discarded(s, st.opts.relocatable)) continue;
      out_section &o = output_for(st, lay, s);
      if (o.os == nullptr) {
        // Made without flags, so that a section of a special name takes
        // its ELF type from the name; the inputs' flags follow.
        // The name lives in the output's pool: the output is written
        // after the layout is gone.
        char *name = static_cast<char *>(kix_alloc(st.out, o.name.size() + 1));
        if (name != nullptr) std::memcpy(name, o.name.c_str(), o.name.size() + 1);
        o.os = name != nullptr ? kix_make_section_anyway_with_flags(st.out, name, 0) : nullptr;
        if (o.os == nullptr) {
          error(std::string("cannot make output section ") + o.name + ": " + kix_errmsg(kix_get_error()));
          return false;
        }
        o.os->output_section = o.os;
        o.os->output_offset = 0;
        // The ELF type of the first input carries over when the flags
        // agree, as they do for this moment.
        o.os->flags = s->flags & ~static_cast<flagword>(SEC_LINK_ONCE | SEC_LINK_DUPLICATES | SEC_RELOC);
        st.out->xvec->_kix_init_private_section_data(k, s, st.out, o.os, &st.info);
        o.os->flags = 0;
      }
      o.os->flags |= s->flags & kept_flags;
      if ((s->flags & SEC_READONLY) == 0 && (s->flags & SEC_ALLOC) != 0) o.os->flags &= ~SEC_READONLY;
      if (o.ins.empty() && (s->flags & SEC_READONLY) != 0) o.os->flags |= SEC_READONLY;
      if (o.os->entsize == 0) o.os->entsize = s->entsize;
      // One ABI-flags record describes a whole output file: the first
      // input's stands for all.
      if (o.name == ".MIPS.abiflags" && !o.ins.empty()) {
        s->output_section = kix_abs_section_ptr;
        s->flags |= SEC_EXCLUDE;
        continue;
      }
      s->output_section = o.os;
      o.os->linker_has_input = 1;
      // A stub made for one input section goes right before it: the code
      // falls through from the stub into the function.
      auto before = st.stub_before.find(s);
      auto at = before == st.stub_before.end() ? o.ins.end()
                                               : std::find(o.ins.begin(), o.ins.end(), before->second);
      o.ins.insert(at, s);
      lay.mapped.insert(s);
    }
  }
  return true;
}

void unlink_section(kix *k, asection *s) {
  if (s->prev != nullptr)
    s->prev->next = s->next;
  else
    k->sections = s->next;
  if (s->next != nullptr)
    s->next->prev = s->prev;
  else
    k->section_last = s->prev;
  s->next = s->prev = nullptr;
  --k->section_count;
}

kix_vma align_up(kix_vma v, unsigned int power) {
  const kix_vma a = static_cast<kix_vma>(1) << power;
  return (v + a - 1) & ~(a - 1);
}

// Sizes each output section from its live inputs, drops empty ones, orders
// the rest and gives them addresses; returns false on an error.
// 0 read-only (or anything in a relocatable link), 1 writable with
// contents, 2 zero-filled, 3 not allocated.
int kind_of(const link_state &st, const out_section *o) {
  const flagword f = o->os->flags;
  if (st.opts.relocatable) return 0;
  if ((f & SEC_ALLOC) == 0) return 3;
  if ((f & SEC_READONLY) != 0 || ((f & SEC_CODE) != 0 && (f & SEC_DATA) == 0 && o->name != ".got")) return 0;
  if ((f & SEC_LOAD) != 0 && (f & SEC_HAS_CONTENTS) != 0) return 1;
  return 2;
}

// Drops output sections left empty, orders the rest and rebuilds the
// output's section list in that order.
void prune_and_order(link_state &st, layout &lay, std::vector<out_section *> &live) {
  for (out_section &o : lay.secs) {
    if (o.os == nullptr) continue;
    std::vector<asection *> kept;
    for (asection *s : o.ins) {
      if (!discarded(s, st.opts.relocatable) && s->output_section == o.os)
        kept.push_back(s);
      else if (s->output_section == o.os)
        s->output_section = kix_abs_section_ptr;  // removed (collected or edited away)
    }
    o.ins = kept;
    const bool keep = !o.ins.empty() && std::any_of(o.ins.begin(), o.ins.end(), [&](asection *s) {
      return s->size != 0 || (s->flags & SEC_KEEP) != 0 || st.opts.relocatable ||
             (s->flags & SEC_LINKER_CREATED) == 0;
    });
    bool nonempty = false;
    for (asection *s : o.ins) nonempty |= s->size != 0;
    if (!keep || (!nonempty && !st.opts.relocatable && (o.os->flags & SEC_GROUP) == 0 &&
                  (o.ins.empty() || (o.ins[0]->flags & SEC_LINKER_CREATED) != 0))) {
      for (asection *s : o.ins) s->output_section = kix_abs_section_ptr;
      unlink_section(st.out, o.os);
      o.os = nullptr;
      continue;
    }
    live.push_back(&o);
  }
  // Order: allocated read-only, allocated writable with contents, then
  // zero-filled, then the rest; within each by rank, then by name.
  auto kind = [&](const out_section *o) { return kind_of(st, o); };
  std::stable_sort(live.begin(), live.end(), [&](const out_section *a, const out_section *b) {
    if (kind(a) != kind(b)) return kind(a) < kind(b);
    if (st.opts.relocatable) return false;
    const int ra = rank_of(a->name), rb = rank_of(b->name);
    if (ra != rb) return ra < rb;
    return ra == 1000 && a->name < b->name;
  });
  // Rebuild the output's section list in this order.
  for (out_section *o : live) unlink_section(st.out, o->os);
  for (out_section *o : live) {
    o->os->prev = st.out->section_last;
    o->os->next = nullptr;
    if (st.out->section_last != nullptr)
      st.out->section_last->next = o->os;
    else
      st.out->sections = o->os;
    st.out->section_last = o->os;
    ++st.out->section_count;
  }
}

// Gives the output sections and the layout symbols their addresses.
void place(link_state &st, const std::vector<out_section *> &live) {
  auto kind = [&](const out_section *o) { return kind_of(st, o); };
  // Sizes and offsets of the inputs.
  for (out_section *o : live) {
    kix_vma off = 0;
    unsigned int power = 0;
    for (asection *s : o->ins) {
      power = std::max(power, s->alignment_power);
      off = align_up(off, s->alignment_power);
      s->output_offset = off;
      off += s->size;
    }
    o->os->alignment_power = std::max(o->os->alignment_power, power);
    o->os->size = off;
  }

  const elf_backend_data *bed = get_elf_backend_data(st.out);
  const bool is64 = bed->s->elfclass == ELFCLASS64;
  kix_vma base = 0;
  if (!st.opts.relocatable && !st.opts.shared && !st.opts.pie) base = is64 ? 0x120000000ull : 0x400000;
  kix_vma addr = 0;
  if (!st.opts.relocatable)
    addr = base + static_cast<kix_vma>(st.out->xvec->_kix_sizeof_headers(st.out, &st.info));
  const kix_vma maxpage = bed->maxpagesize,
                commonpage = bed->commonpagesize != 0 ? bed->commonpagesize : maxpage;
  int last_kind = 0;
  bool in_relro = false;
  kix_vma gp = 0;
  bool have_gp = false;
  // VxWorks modules address their GOT from its start, others from 0x7ff0 past it.
  const kix_vma gp_bias =
      st.vec == &kix_elf32_bigmips_vxworks_vec || st.vec == &kix_elf32_littlemips_vxworks_vec ? 0 : 0x7ff0;
  for (out_section *o : live) {
    const int k = kind(o);
    if (!st.opts.relocatable) {
      if (k == 3) {
        o->os->vma = o->os->lma = 0;
        continue;
      }
      if (k >= 1 && last_kind == 0) {
        // The writable part starts on a new page at the same offset within
        // a page, so that the file maps without a gap.
        addr = ((addr + maxpage - 1) & ~(maxpage - 1)) + (addr & (maxpage - 1));
        if (st.opts.relro) {
          st.info.relro_start = addr;
          in_relro = true;
        }
      }
      if (in_relro && !is_relro_section(o->name)) {
        in_relro = false;
        st.info.relro_end = addr;
        if (st.info.relro_end != st.info.relro_start) addr = (addr + commonpage - 1) & ~(commonpage - 1);
      }
      if (!have_gp && (o->name == ".got" || o->name == ".sdata" || o->name == ".sbss" || o->name == ".bss" ||
                       o->name == ".lit8" || o->name == ".lit4")) {
        gp = align_up(addr, 4) + gp_bias;
        have_gp = true;
      }
      last_kind = k;
    }
    addr = align_up(addr, o->os->alignment_power);
    o->os->vma = o->os->lma = st.opts.relocatable ? 0 : addr;
    if (!st.opts.relocatable && !(o->name == ".tbss")) addr += o->os->size;
  }
  if (in_relro) st.info.relro_end = addr;
  if (!st.opts.relocatable) {
    if (!have_gp) gp = align_up(addr, 4) + gp_bias;
    // Layout symbols: values are filled in once addresses are known.
    auto first = [&](auto pred) -> out_section * {
      for (out_section *o : live)
        if (pred(o)) return o;
      return nullptr;
    };
    out_section *text = first([](out_section *o) { return o->name == ".text"; });
    out_section *data = first([&](out_section *o) { return kind(o) == 1; });
    out_section *bss = first([&](out_section *o) { return kind(o) == 2; });
    kix_vma edata = 0, end = 0;
    for (out_section *o : live) {
      if (kind(o) == 1) edata = std::max(edata, o->os->vma + o->os->size);
      if (kind(o) <= 2) end = std::max(end, o->os->vma + o->os->size);
    }
    const kix_vma data_start = data != nullptr ? data->os->vma : edata;
    if (edata == 0) edata = end;
    const std::pair<const char *, kix_vma> values[] = {
        {"_gp", gp},
        {"_ftext", text != nullptr ? text->os->vma : base},
        {"_fdata", data_start},
        {"_edata", edata},
        {"__bss_start", bss != nullptr ? bss->os->vma : edata},
        {"_fbss", bss != nullptr ? bss->os->vma : edata},
        {"_end", end},
    };
    for (const auto &[name, value] : values) {
      auto *h = reinterpret_cast<elf_link_hash_entry *>(
          kix_link_hash_lookup(st.info.hash, name, false, false, false));
      if (h == nullptr) continue;
      // Relative to the output section that holds the address, so that a
      // position-independent output moves them with it.
      asection *sec = kix_abs_section_ptr;
      kix_vma rel = value;
      for (out_section *o : live) {
        if ((o->os->flags & SEC_ALLOC) != 0 && o->os->vma <= value) {
          sec = o->os;
          rel = value - o->os->vma;
        }
      }
      h->root.type = kix_link_hash_defined;
      h->root.u.def.section = sec;
      h->root.u.def.value = rel;
    }
  }
}

// Link orders: one piece per input section.
bool make_link_orders(link_state &st, const std::vector<out_section *> &live) {
  for (out_section *o : live) {
    for (asection *s : o->ins) {
      kix_link_order *lo = kix_new_link_order(st.out, o->os);
      if (lo == nullptr) return false;
      lo->type = kix_indirect_link_order;
      lo->u.indirect.section = s;
      lo->offset = s->output_offset;
      lo->size = s->size;
    }
  }
  return true;
}

// Assignments the layout defines: recorded before sizing so that the
// dynamic tables know them.
const char *const layout_symbols[] = {"_gp", "_ftext", "_fdata", "_edata", "__bss_start", "_fbss", "_end"};

kix_boolean define_common(kix_link_hash_entry *h, void *data) {
  link_state &st = *static_cast<link_state *>(data);
  if (h->type == kix_link_hash_warning) h = h->u.i.link;
  if (h->type != kix_link_hash_common) return true;
  if (!st.out->xvec->_kix_define_common_symbol(st.out, &st.info, h)) {
    error(std::string("cannot allocate common symbol ") + h->root.string);
    return false;
  }
  return true;
}

bool link(link_state &st) {
  options &opts = st.opts;
  kix_link_info &info = st.info;

  // The output vector: named, or the traditional one of the first input's
  // class and byte order.  The traditional vectors are not selectable by
  // name, so they are held here by reference.
  if (opts.inputs.empty()) {
    error("no input files");
    return false;
  }
  const kix_target *vec = nullptr;
  if (!opts.target.empty()) {
    for (const kix_target *t :
         {&kix_elf32_tradbigmips_vec, &kix_elf32_tradlittlemips_vec, &kix_elf64_tradbigmips_vec,
          &kix_elf64_tradlittlemips_vec, &kix_elf32_bigmips_vxworks_vec, &kix_elf32_littlemips_vxworks_vec})
      if (opts.target == t->name) vec = t;
    if (vec == nullptr) vec = kix_find_target(opts.target.c_str(), nullptr);
    if (vec == nullptr) {
      error(opts.target + ": " + kix_errmsg(kix_get_error()));
      return false;
    }
  } else {
    kix *probe = kix_openr(opts.inputs[0].c_str(), nullptr);
    if (probe == nullptr) {
      error(opts.inputs[0] + ": " + kix_errmsg(kix_get_error()));
      return false;
    }
    const bool ok = (kix_check_format(probe, kix_object) || kix_check_format(probe, kix_archive)) &&
                    probe->xvec->flavour == kix_target_elf_flavour && kix_get_arch(probe) == kix_arch_mips;
    const bool big = probe->xvec->byteorder == KIX_ENDIAN_BIG;
    const bool elf64 = ok && get_elf_backend_data(probe)->s->elfclass == ELFCLASS64;
    kix_close(probe);
    if (!ok) {
      error(opts.inputs[0] + ": not a MIPS ELF input; name the output with --target");
      return false;
    }
    vec = elf64 ? (big ? &kix_elf64_tradbigmips_vec : &kix_elf64_tradlittlemips_vec)
                : (big ? &kix_elf32_tradbigmips_vec : &kix_elf32_tradlittlemips_vec);
  }
  st.vec = vec;
  // Opened under some name, then given the vector before anything reads it.
  st.out = kix_openw(opts.output.c_str(), "default");
  if (st.out != nullptr) st.out->xvec = vec;
  if (st.out == nullptr || !kix_set_format(st.out, kix_object)) {
    error(opts.output + ": " + kix_errmsg(kix_get_error()));
    return false;
  }
  if (st.out->xvec->flavour != kix_target_elf_flavour) {
    error(std::string(vec->name) + ": not an ELF output");
    return false;
  }
  // The default MIPS machine: merging each input's header flags moves it
  // to the machine the inputs need.
  st.out->xvec->_kix_set_arch_mach(st.out, kix_arch_mips, 0);
  const bool is64 = get_elf_backend_data(st.out)->s->elfclass == ELFCLASS64;
  if (opts.interp.empty()) opts.interp = is64 ? "/lib64/ld.so.1" : "/lib/ld.so.1";

  info.callbacks = &callbacks;
  info.output_kix = st.out;
  info.input_kixs = nullptr;
  info.input_kixs_tail = &info.input_kixs;
  info.relocatable = opts.relocatable;
  info.shared = opts.shared || opts.pie;
  info.pie = opts.pie;
  info.executable = !opts.relocatable && !opts.shared;
  info.static_link = opts.static_link;
  info.gc_sections = opts.gc;
  info.export_dynamic = opts.export_dynamic;
  info.eh_frame_hdr = opts.eh_frame_hdr;
  info.relro = opts.relro;
  info.strip = strip_none;
  info.discard = discard_sec_merge;
  info.keep_memory = true;
  info.combreloc = true;
  info.emit_hash = true;
  info.unresolved_syms_in_objects = RM_GENERATE_ERROR;
  info.unresolved_syms_in_shared_libs = RM_IGNORE;
  info.path_separator = ':';
  info.init_function = "_init";
  info.fini_function = "_fini";
  if (!opts.version_script.empty() && !read_version_script(opts.version_script, info)) return false;

  info.hash = st.out->xvec->_kix_link_hash_table_create(st.out);
  if (info.hash == nullptr) {
    error(std::string("cannot create the link hash table: ") + kix_errmsg(kix_get_error()));
    return false;
  }
  if (!is_elf_hash_table(info.hash) || elf_hash_table_id(elf_hash_table(&info)) != MIPS_ELF_DATA) {
    error(std::string(vec->name) + ": not a MIPS output");
    return false;
  }
  // Calls from non-PIC code into shared objects go through PLT entries and
  // data through copy relocations, as the Linux loader expects.
  _kix_mips_elf_use_plts_and_copy_relocs(&info);
  _kix_mips_elf_init_stubs(&info, add_stub_section);
  if (!kix_section_already_linked_table_init()) {
    error("cannot create the link-once table");
    return false;
  }

  for (const std::string &path : opts.inputs)
    if (!add_input(st, path) || g_failed) return false;

  if (!opts.relocatable) {
    g_store.entry.name = opts.entry.c_str();
    info.gc_sym_list = &g_store.entry;
    for (const char *name : layout_symbols)
      if (!kix_elf_record_link_assignment(st.out, &info, name, false, false)) {
        error(std::string("cannot define ") + name + ": " + kix_errmsg(kix_get_error()));
        return false;
      }
  }

  if (opts.eh_frame_hdr && !opts.relocatable) {
    // The call-frame lookup table: sized and filled by the library.
    kix *own = own_kix(st);
    asection *hdr = own == nullptr ? nullptr
                                   : kix_make_section_anyway_with_flags(own, ".eh_frame_hdr",
                                                                        SEC_ALLOC | SEC_LOAD | SEC_READONLY |
                                                                            SEC_HAS_CONTENTS | SEC_IN_MEMORY |
                                                                            SEC_LINKER_CREATED | SEC_KEEP);
    if (hdr == nullptr) {
      error(std::string("cannot make .eh_frame_hdr: ") + kix_errmsg(kix_get_error()));
      return false;
    }
    hdr->alignment_power = 2;
    elf_hash_table(&info)->eh_info.hdr_sec = hdr;
  }
  // Call-frame tables are kept whatever refers to them: the unwinder finds
  // them through the lookup table or the frame registry.
  for (kix *k : st.inputs)
    for (asection *s = k->sections; s != nullptr; s = s->next)
      if (std::strcmp(s->name, ".eh_frame") == 0) s->flags |= SEC_KEEP;

  layout lay;
  if (!map_sections(st, lay)) return false;
  if (opts.gc && !st.out->xvec->_kix_gc_sections(st.out, &info)) {
    error(std::string("section garbage collection failed: ") + kix_errmsg(kix_get_error()));
    return false;
  }
  if (!opts.relocatable) {
    kix_link_hash_traverse(info.hash, define_common, &st);
    if (g_failed) return false;
    if (!map_sections(st, lay)) return false;
    // Identical constants and strings of mergeable sections are kept once.
    if (!st.out->xvec->_kix_merge_sections(st.out, &info)) {
      error(std::string("cannot merge sections: ") + kix_errmsg(kix_get_error()));
      return false;
    }
  }

  asection *sinterp = nullptr;
  const char *soname = opts.soname.empty() ? nullptr : opts.soname.c_str();
  const char *const no_filters[] = {nullptr};
  if (!kix_elf_size_dynamic_sections(st.out, soname, nullptr, nullptr, nullptr, nullptr, no_filters, &info,
                                     &sinterp)) {
    error(std::string("cannot size the dynamic sections: ") + kix_errmsg(kix_get_error()));
    return false;
  }
  if (sinterp != nullptr) {
    sinterp->contents = reinterpret_cast<kix_byte *>(const_cast<char *>(opts.interp.c_str()));
    sinterp->size = opts.interp.size() + 1;
    sinterp->flags |= SEC_HAS_CONTENTS | SEC_IN_MEMORY;
  }
  if (!kix_elf_size_dynsym_hash_dynstr(st.out, &info)) {
    error(std::string("cannot size the dynamic symbols: ") + kix_errmsg(kix_get_error()));
    return false;
  }
  if (opts.relocatable && !_kix_elf_size_group_sections(&info)) {
    error(std::string("cannot size the group sections: ") + kix_errmsg(kix_get_error()));
    return false;
  }
  // Edits of call-frame tables and stabs change section sizes: done
  // before the addresses are given.
  if (!opts.relocatable) kix_elf_discard_info(st.out, &info);
  if (g_failed || !map_sections(st, lay)) return false;
  std::vector<out_section *> live;
  prune_and_order(st, lay, live);
  if (!opts.relocatable) st.out->flags |= D_PAGED;
  // The program headers sit before the first section, so the layout is
  // redone until their number settles.
  for (int tries = 0; tries < 5; ++tries) {
    place(st, live);
    if (opts.relocatable) break;
    output_elf_obj_tdata *o = elf_tdata(st.out)->o;
    const kix_size_type before = o->program_header_size;
    o->seg_map = nullptr;
    if (!_kix_elf_map_sections_to_segments(st.out, &info)) {
      error(std::string("cannot map sections to segments: ") + kix_errmsg(kix_get_error()));
      return false;
    }
    if (o->program_header_size == before) break;
  }
  if (!make_link_orders(st, live)) return false;

  if (!opts.relocatable) {
    kix_link_hash_entry *h = kix_link_hash_lookup(info.hash, opts.entry.c_str(), false, false, true);
    kix_vma start = 0;
    if (h != nullptr && (h->type == kix_link_hash_defined || h->type == kix_link_hash_defweak)) {
      start = h->u.def.value + h->u.def.section->output_section->vma + h->u.def.section->output_offset;
    } else if (!opts.shared) {
      std::fprintf(stderr, "%s: warning: cannot find entry symbol %s\n", program_name, opts.entry.c_str());
    }
    kix_set_start_address(st.out, start);
    st.out->flags |= opts.shared ? 0 : EXEC_P;
  }
  if (!st.out->xvec->_kix_final_link(st.out, &info)) {
    error(std::string("final link failed: ") + kix_errmsg(kix_get_error()));
    return false;
  }
  return !g_failed;
}

int usage() {
  std::fprintf(stderr,
               "usage: %s [-o FILE] [-e SYMBOL] [-r|-shared|-pie] [-static] [--dynamic-linker PATH]\n"
               "       [-soname NAME] [--gc-sections] [--export-dynamic] [--version-script FILE]\n"
               "       [--eh-frame-hdr] [-z relro] [--target NAME] INPUT...\n",
               program_name);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  link_state st;
  g_state = &st;
  options &o = st.opts;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string &into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "-o") {
      if (!value(o.output)) return usage();
    } else if (a == "-e") {
      if (!value(o.entry)) return usage();
    } else if (a == "-r") {
      o.relocatable = true;
    } else if (a == "-shared") {
      o.shared = true;
    } else if (a == "-pie") {
      o.pie = true;
    } else if (a == "-no-pie") {
      o.pie = false;
    } else if (a == "-static") {
      o.static_link = true;
    } else if (a == "--dynamic-linker") {
      if (!value(o.interp)) return usage();
    } else if (a == "-soname") {
      if (!value(o.soname)) return usage();
    } else if (a == "--gc-sections") {
      o.gc = true;
    } else if (a == "--export-dynamic") {
      o.export_dynamic = true;
    } else if (a == "--version-script") {
      if (!value(o.version_script)) return usage();
    } else if (a == "--eh-frame-hdr") {
      o.eh_frame_hdr = true;
    } else if (a == "-z") {
      std::string z;
      if (!value(z) || z != "relro") return usage();
      o.relro = true;
    } else if (a == "--target") {
      if (!value(o.target)) return usage();
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "%s: option not supported: %s\n", program_name, a.c_str());
      return usage();
    } else {
      o.inputs.push_back(a);
    }
  }
  if (o.inputs.empty() || (o.relocatable && (o.shared || o.pie)) || (o.shared && o.pie)) return usage();

  kix_init();
  kix_set_error_program_name(program_name);
  bool ok = link(st);
  if (st.info.hash != nullptr) st.out->xvec->_kix_link_hash_table_free(st.info.hash);
  st.info.hash = nullptr;
  if (st.out != nullptr) {
    if (!ok) {
      // Nothing of a failed link is written.
      st.out->xvec->_close_and_cleanup(st.out);
      kix_close_all_done(st.out);
    } else if (!kix_close(st.out)) {
      error(o.output + ": " + kix_errmsg(kix_get_error()));
      ok = false;
    }
  }
  kix_section_already_linked_table_free();
  for (kix *k : st.opened) kix_close(k);
  if (!ok) {
    unlink(o.output.c_str());
    return 1;
  }
  return 0;
}
