// Helpers every unit test shares (see kix_test_support.h).
#include "kix_test_support.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libkix.h"

namespace kix_test {

// TESTS_DIR is fixed at compile time, so the result does not depend on the directory the tests are
// started from.
std::string fixture_path(const std::string &relative) {
  return std::string(TESTS_DIR) + "/fixtures/" + relative;
}

std::string fixture_path(const std::string &topic, const std::string &name) {
  return fixture_path(topic + "/" + name);
}

namespace {

// The innermost capture alive, or null. The handler is a plain function with no object of its own,
// so it finds its capture here; outer_ links each capture to the one it covers.
captured_errors *live_capture = nullptr;

// Formats one printf conversion DIRECTIVE (from '%' to its letter) with the next
// argument of AP, taking the argument at the type its length letters give.
std::string format_conversion(const std::string &directive, va_list &ap) {
  // snprintf cuts the text of one conversion at 255 characters.
  char buf[256];
  const char conv = directive.back();
  // "ll" sets wide as well as longlong, so the integer cases below must test longlong first. "%lx"
  // sets only wide and takes an unsigned long.
  const bool wide = directive.find('l') != std::string::npos;
  const bool longlong = directive.find("ll") != std::string::npos;
  const bool size = directive.find('z') != std::string::npos;
  switch (conv) {
    case 's':
      std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, const char *));
      break;
    case 'c':
      std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, int));
      break;
    case 'e':
    case 'f':
    case 'g':
      std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, double));
      break;
    case 'p':
      std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, void *));
      break;
    case 'd':
    case 'i':
      if (longlong)
        std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, long long));
      else if (wide || size)
        std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, long));
      else
        std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, int));
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (longlong)
        std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, unsigned long long));
      else if (wide || size)
        std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, unsigned long));
      else
        std::snprintf(buf, sizeof buf, directive.c_str(), va_arg(ap, unsigned int));
      break;
    // A letter not handled above comes back as written and consumes no argument.
    default:
      return directive;
  }
  return buf;
}

// A descriptor as reports name it: an archive member inside its archive's
// name.
std::string descriptor_name(const kix *akix) {
  if (akix == nullptr || akix->filename == nullptr) return "(null)";
  if (akix->my_archive != nullptr && akix->my_archive->filename != nullptr)
    return std::string(akix->my_archive->filename) + "(" + akix->filename + ")";
  return akix->filename;
}

}  // namespace

// Captures nest: each one remembers the handler and the capture it replaces, and the destructor
// puts both back. They must therefore be destroyed in the reverse order of their creation, as
// local variables are.
captured_errors::captured_errors() : previous_(kix_set_error_handler(handler)), outer_(live_capture) {
  live_capture = this;
}

captured_errors::~captured_errors() {
  live_capture = outer_;
  kix_set_error_handler(previous_);
}

// The library passes the arguments of "%B" and "%A" first, in the order
// they appear, and the arguments of the other conversions after them.
void captured_errors::handler(const char *fmt, ...) {
  // Only the innermost capture gets the message; without one it is dropped.
  captured_errors *self = live_capture;
  if (self == nullptr) return;
  message m;
  m.format = fmt;
  va_list ap;
  va_start(ap, fmt);
  // Holds ap by reference, so each name taken moves the position on for the conversions formatted
  // later.
  auto next_name = [self, &ap](char conv) -> std::string {
    if (conv == 'B') {
      kix *akix = va_arg(ap, kix *);
      return self->name_descriptor ? self->name_descriptor(akix) : descriptor_name(akix);
    }
    asection *sec = va_arg(ap, asection *);
    return sec != nullptr && sec->name != nullptr ? sec->name : "(null)";
  };
  std::vector<std::string> names;
  // First pass: collect every name before any other argument is read. For "%d in %B" the arguments
  // are the descriptor, then the int, so formatting in one pass would read the descriptor as the
  // int. Stepping by two keeps "%%B" from counting as a "%B".
  for (const char *p = std::strchr(fmt, '%'); p != nullptr && p[1] != '\0'; p = std::strchr(p + 2, '%'))
    if (p[1] == 'B' || p[1] == 'A') names.push_back(next_name(p[1]));
  std::size_t names_used = 0;
  for (const char *p = fmt; *p != '\0'; p++) {
    if (*p != '%') {
      m.text += *p;
      continue;
    }
    if (p[1] == '%') {
      m.text += '%';
      p++;
      continue;
    }
    if (p[1] == 'A' || p[1] == 'B') {
      m.text += names[names_used++];
      p++;
      continue;
    }
    // Finds the conversion letter past flags, width and length: in "%08lx" end stops at the x, and
    // the whole "%08lx" is formatted.
    const char *end = p + 1;
    while (*end != '\0' && std::strchr("diouxXcspefg", *end) == nullptr) end++;
    // No conversion letter follows, so the rest of the format is kept as it stands.
    if (*end == '\0') {
      m.text += p;
      break;
    }
    m.text += format_conversion(std::string(p, end + 1), ap);
    p = end;
  }
  va_end(ap);
  self->messages_.push_back(m);
  // Called after the message is stored, so the callback already sees it in texts() and count().
  if (self->on_message) self->on_message(self->messages_.back());
}

std::vector<std::string> captured_errors::formats() const {
  std::vector<std::string> out;
  for (const message &m : messages_) out.push_back(m.format);
  return out;
}

std::vector<std::string> captured_errors::texts() const {
  std::vector<std::string> out;
  for (const message &m : messages_) out.push_back(m.text);
  return out;
}

// PART may be a piece of the raw format or of the finished text; a message matching in both counts
// once.
int captured_errors::count(const char *part) const {
  int n = 0;
  for (const message &m : messages_)
    if (m.format.find(part) != std::string::npos || m.text.find(part) != std::string::npos) n++;
  return n;
}

// Opens by path_ rather than the parameter, because the descriptor keeps the pointer to its name.
// The destructor closes it while path_ still exists.
opened_file::opened_file(const std::string &path, const char *target) : path_(path) {
  akix_ = kix_openr(path_.c_str(), target);
}

opened_file::~opened_file() {
  if (akix_ != nullptr) kix_close(akix_);
}

bool opened_file::recognise(kix_format format) {
  return akix_ != nullptr && kix_check_format(akix_, format);
}

// Returns an open descriptor of the wanted format, which the caller must close, or null. Each
// failure after the opening closes it here first.
kix *open_and_probe(const std::string &path, const char *target, kix_format format) {
  kix *akix = kix_openr(path.c_str(), target);
  if (akix == nullptr) return nullptr;
  // The descriptor keeps the name it was opened by, not a copy: it gets one
  // from its own pool, which lives as long as it does.
  char *name = static_cast<char *>(kix_alloc(akix, path.size() + 1));
  if (name == nullptr) {
    kix_close(akix);
    return nullptr;
  }
  std::memcpy(name, path.c_str(), path.size() + 1);
  akix->filename = name;
  if (!kix_check_format(akix, format)) {
    kix_close(akix);
    return nullptr;
  }
  return akix;
}

// The list ends in a null even when the table is empty or cannot be read: both cases give a single
// null entry, so callers can walk it without asking for a count.
std::vector<asymbol *> read_symbols(kix *akix, bool dynamic) {
  const kix_target *vec = akix->xvec;
  const long bound =
      dynamic ? vec->_kix_get_dynamic_symtab_upper_bound(akix) : vec->_kix_get_symtab_upper_bound(akix);
  std::vector<asymbol *> syms(bound > 0 ? bound / sizeof(asymbol *) : 1, nullptr);
  if (bound <= 0) return syms;
  const long count = dynamic ? vec->_kix_canonicalize_dynamic_symtab(akix, syms.data())
                             : vec->_kix_canonicalize_symtab(akix, syms.data());
  if (count < 0) syms.assign(1, nullptr);
  return syms;
}

// The vector is replaced before the symbols are read, so that VEC's own routines read them. If the
// file cannot be opened or is not recognised, the constructor stops before either step.
text_object::text_object(const std::string &path, const kix_target *vector) : akix_(open_and_probe(path)) {
  if (akix_ == nullptr) return;
  if (vector != nullptr) akix_->xvec = vector;
  syms_ = read_symbols(akix_.get());
  text_ = kix_get_section_by_name(akix_.get(), ".text");
}

// Unlike read_symbols, returns exactly the symbols, without the closing null, after checking that
// the null was there. On failure the list is empty and count_out gets the negative result, which
// tells an error from an empty table.
std::vector<asymbol *> symbol_list(kix *akix, bool dynamic, long *count_out) {
  const kix_target *vec = akix->xvec;
  const long bound =
      dynamic ? vec->_kix_get_dynamic_symtab_upper_bound(akix) : vec->_kix_get_symtab_upper_bound(akix);
  if (bound < 0) {
    if (count_out != nullptr) *count_out = bound;
    return {};
  }
  std::vector<asymbol *> syms(bound / sizeof(asymbol *));
  const long count = dynamic ? vec->_kix_canonicalize_dynamic_symtab(akix, syms.data())
                             : vec->_kix_canonicalize_symtab(akix, syms.data());
  if (count_out != nullptr) *count_out = count;
  if (count < 0) return {};
  EXPECT_EQ(syms[count], nullptr);
  syms.resize(count);
  return syms;
}

// A WANT of "@" means the very filename pointer of the descriptor, compared by address; other
// names are compared by their text.
void expect_answered_name(const char *got, const char *want, const kix *akix) {
  if (want == nullptr)
    EXPECT_EQ(got, nullptr);
  else if (std::strcmp(want, "@") == 0)
    EXPECT_EQ(got, akix->filename);
  else
    EXPECT_STREQ(got, want);
}

// PATH is a scratch output, removed again before returning. A failed opening is reported as a test
// failure, so a false result alone does not mean that the flags were refused.
bool output_takes_file_flags(const char *target, flagword flags, const char *path) {
  kix *akix = kix_openw(path, target);
  if (akix == nullptr) {
    ADD_FAILURE() << "cannot open " << path << " for " << target;
    return false;
  }
  EXPECT_TRUE(kix_set_format(akix, kix_object));
  const bool taken = kix_set_file_flags(akix, flags);
  kix_close_all_done(akix);
  std::remove(path);
  return taken;
}

// Only what the format check prints is captured. The caller must close p.akix even when ok is
// false, and keep PATH alive until then.
probe probe_object(const char *path, const char *target) {
  probe p;
  p.akix = kix_openr(path, target);
  if (p.akix == nullptr) return p;
  ::testing::internal::CaptureStderr();
  p.ok = kix_check_format(p.akix, kix_object);
  p.reports = ::testing::internal::GetCapturedStderr();
  p.error = kix_get_error();
  return p;
}

// One line a section, with name, address, size and flags, the numbers in hex without a prefix:
// ".text 1000 20 3". The file position, when asked for, follows in decimal, as " @64".
std::string section_lines(kix *akix, bool with_filepos) {
  std::string out;
  for (asection *s = akix->sections; s != nullptr; s = s->next) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %llx %llx %x", s->name, static_cast<unsigned long long>(s->vma),
                  static_cast<unsigned long long>(s->size), s->flags);
    out += line;
    if (with_filepos) out += " @" + std::to_string(static_cast<long long>(s->filepos));
    out += '\n';
  }
  return out;
}

// A failed read gives an empty string, as an empty table does: a negative count skips both the
// loop and the check for the closing null.
std::string symbol_lines(kix *akix) {
  const long storage = akix->xvec->_kix_get_symtab_upper_bound(akix);
  if (storage <= 0) return "";
  std::vector<asymbol *> syms(static_cast<std::size_t>(storage) / sizeof(asymbol *));
  const long count = akix->xvec->_kix_canonicalize_symtab(akix, syms.data());
  std::string out;
  for (long i = 0; i < count; ++i) {
    char line[200];
    std::snprintf(line, sizeof line, "%s %llx %x %s\n", syms[i]->name,
                  static_cast<unsigned long long>(syms[i]->value), syms[i]->flags, syms[i]->section->name);
    out += line;
  }
  if (count >= 0) {
    EXPECT_EQ(syms[static_cast<std::size_t>(count)], nullptr);
  }
  return out;
}

// A failed read is recorded as a test failure, yet the string still has the section's full size.
std::string section_contents(kix *akix, asection *sec) {
  std::string bytes(static_cast<std::size_t>(sec->size), '\0');
  EXPECT_TRUE(kix_get_section_contents(akix, sec, bytes.data(), 0, sec->size));
  return bytes;
}

// An elfclass of 0 makes a non-ELF descriptor. Otherwise ELFCLASS32 gives 32-bit sizes and any
// other value 64-bit ones. The descriptor points at target, target at backend and backend at
// size_info, so these must outlive it; the destructor deletes the descriptor first.
test_descriptor::test_descriptor(unsigned char elfclass, const char *name, char leading_char)
    : target(generic_target()) {
  target.name = name;
  target.symbol_leading_char = leading_char;
  if (elfclass != 0) {
    size_info.elfclass = elfclass;
    size_info.arch_size = elfclass == ELFCLASS32 ? 32 : 64;
    backend.s = &size_info;
    target.flavour = kix_target_elf_flavour;
    target.backend_data = &backend;
  } else {
    target.flavour = kix_target_srec_flavour;
  }
  akix = _kix_new_kix();
  akix->xvec = &target;
}

test_descriptor::~test_descriptor() {
  _kix_delete_kix(akix);
}

// The name is kept as a pointer, so its text must live as long as the symbol.
asymbol *new_symbol(kix *akix, const char *name, flagword flags, asection *sec, kix_vma value) {
  asymbol *sym = akix->xvec->_kix_make_empty_symbol(akix);
  if (sym == nullptr) return nullptr;
  sym->name = name;
  sym->flags = flags;
  sym->section = sec;
  sym->value = value;
  return sym;
}

kix *memory_descriptor(const std::vector<unsigned char> &file, const kix_target *vec,
                       kix_direction direction) {
  kix *akix = _kix_new_kix();
  akix->xvec = vec;
  auto *bim = static_cast<kix_in_memory *>(std::calloc(1, sizeof(kix_in_memory)));
  // Rounds the size up to a multiple of 128 and adds 128 zeroed bytes: 130 bytes of input get 384.
  // An empty file thus still has a real buffer.
  bim->buffer = static_cast<kix_byte *>(std::calloc(1, (file.size() + 127) / 128 * 128 + 128));
  if (!file.empty()) std::memcpy(bim->buffer, file.data(), file.size());
  bim->size = file.size();
  akix->iostream = bim;
  akix->iovec = &_kix_memory_iovec;
  akix->direction = direction;
  akix->flags = KIX_IN_MEMORY;
  return akix;
}

// Any output on stderr fails the test, even when the file is recognised.
void expect_text_layout(const std::string &path, const kix_target *vec, const char *sections, kix_vma start) {
  probe p = probe_object(path.c_str());
  ASSERT_TRUE(p.ok) << kix_errmsg(p.error) << p.reports;
  EXPECT_EQ(p.akix->xvec, vec);
  EXPECT_EQ(section_lines(p.akix), sections);
  EXPECT_EQ(p.akix->start_address, start);
  EXPECT_EQ(p.reports, "");
  kix_close(p.akix);
}

// REPORT is what must follow "KIX: " and the path on stderr, line end included; null means nothing
// may be printed. A refused file must also leave the descriptor with no format and no sections.
void expect_refused(const std::string &path, kix_error_type error, const char *report) {
  probe p = probe_object(path.c_str());
  ASSERT_NE(p.akix, nullptr);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, error) << kix_errmsg(p.error);
  EXPECT_EQ(p.reports, report != nullptr ? "KIX: " + path + report : "");
  EXPECT_EQ(p.akix->format, kix_unknown);
  EXPECT_EQ(p.akix->sections, nullptr);
  kix_close(p.akix);
}

// A file that cannot be opened gives the same empty string as an empty one. The int c keeps a 0xff
// byte distinct from EOF.
std::string file_bytes(const std::string &path) {
  std::string s;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
    std::fclose(f);
  }
  return s;
}

// One line a segment, in map order: a type without a name appears as its decimal number, and flags
// only when marked valid, as in "1234 +fh flags=5 .text".
std::vector<std::string> describe_segments(const elf_segment_map *m) {
  std::vector<std::string> lines;
  for (; m; m = m->next) {
    const char *name = get_segment_type(m->p_type);
    std::string line = name ? name : std::to_string(m->p_type);
    if (m->includes_filehdr) line += " +fh";
    if (m->includes_phdrs) line += " +ph";
    if (m->p_flags_valid) line += " flags=" + std::to_string(m->p_flags);
    for (unsigned int k = 0; k < m->count; k++) line += std::string(" ") + m->sections[k]->name;
    lines.push_back(line);
  }
  return lines;
}

// One list for the whole process, created on first use; reports from earlier tests stay in it
// until a test clears them.
std::vector<assertion_report> &assertion_reports() {
  static std::vector<assertion_report> reports;
  return reports;
}

// Records just the place of the assertion and returns, so the code that raised it carries on.
void capture_assertion(const char *, const char *, const char *file, int line) {
  assertion_reports().push_back({file, line});
}

}  // namespace kix_test
