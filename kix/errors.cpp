// The library's current error, its messages, and the replaceable error and
// assertion handlers.
#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "libkix.h"
#include "libtether.h"

kix_error_handler_type _kix_error_handler = _kix_default_error_handler;
kix_assert_handler_type _kix_assert_handler = _kix_default_assert_handler;

namespace {

// The current error and, for an on-input error, the descriptor being read
// and the inner error.
kix_error_type current_error = kix_error_no_error;
kix *input_kix = nullptr;
kix_error_type input_error = kix_error_no_error;

const char *_kix_error_program_name = nullptr;

// One message per code, in code order; the last entry also stands for every
// code past the end.
const char *const kix_errmsgs[] = {
    N_("No error"),
    N_("System call error"),
    N_("Invalid kix target"),
    N_("File in wrong format"),
    N_("Archive object file in wrong format"),
    N_("Invalid operation"),
    N_("Memory exhausted"),
    N_("No symbols"),
    N_("Archive has no index; run ranlib to add one"),
    N_("No more archived files"),
    N_("Malformed archive"),
    N_("DSO missing from command line"),
    N_("File format not recognized"),
    N_("File format is ambiguous"),
    N_("Section has no contents"),
    N_("Nonrepresentable section on output"),
    N_("Symbol needs debug section which does not exist"),
    N_("Bad value"),
    N_("File truncated"),
    N_("File too big"),
    N_("Error reading %s: %s"),
    N_("#<Invalid error code>"),
};
static_assert(sizeof kix_errmsgs / sizeof kix_errmsgs[0] == kix_error_invalid_error_code + 1);

// The on-input message is built on demand; the latest one is kept until the
// next is built.
char *on_input_message = nullptr;

const char *build_on_input_message() {
  const char *inner = kix_errmsg(input_error);
  const char *name = input_kix != nullptr && input_kix->filename != nullptr ? input_kix->filename : "";
  const char *fmt = _(kix_errmsgs[kix_error_on_input]);
  int len = std::snprintf(nullptr, 0, fmt, name, inner);
  if (len < 0) return inner;
  char *text = static_cast<char *>(std::malloc(static_cast<std::size_t>(len) + 1));
  if (text == nullptr) return inner;
  std::snprintf(text, static_cast<std::size_t>(len) + 1, fmt, name, inner);
  std::free(on_input_message);
  on_input_message = text;
  return text;
}

}  // namespace

const char *kix_gettext(const char *msgid) {
  return dgettext(KIX_DOMAIN, msgid);
}

void kix_set_error(kix_error_type error_tag, ...) {
  current_error = error_tag;
  if (error_tag != kix_error_on_input) return;
  va_list ap;
  va_start(ap, error_tag);
  input_kix = va_arg(ap, kix *);
  input_error = static_cast<kix_error_type>(va_arg(ap, int));
  va_end(ap);
  // An on-input error wraps a plain one; a nested one has no message.
  if (input_error >= kix_error_on_input) _kix_abort(__FILE__, __LINE__, "kix_set_error");
}

kix_error_type kix_get_error(void) {
  return current_error;
}

const char *kix_errmsg(kix_error_type error_tag) {
  if (error_tag == kix_error_on_input) return build_on_input_message();
  if (error_tag == kix_error_system_call) return xstrerror(errno);
  if (error_tag < 0 || error_tag > kix_error_invalid_error_code) error_tag = kix_error_invalid_error_code;
  return _(kix_errmsgs[error_tag]);
}

void kix_perror(const char *message) {
  std::fflush(stdout);
  if (message == nullptr || *message == '\0')
    std::fprintf(stderr, "%s\n", kix_errmsg(kix_get_error()));
  else
    std::fprintf(stderr, "%s: %s\n", message, kix_errmsg(kix_get_error()));
  std::fflush(stderr);
}

namespace {

// The printable name of a descriptor: an archive member is shown inside its
// archive's name.
void descriptor_text(const kix *akix, char *out, std::size_t size) {
  if (akix->my_archive != nullptr)
    std::snprintf(out, size, "%s(%s)", akix->my_archive->filename, akix->filename);
  else
    std::snprintf(out, size, "%s", akix->filename);
}

// The printable name of a section: a member of a section group carries the
// group's name in brackets.
void section_text(const asection *sec, char *out, std::size_t size) {
  const char *group = nullptr;
  const kix *owner = sec->owner;
  if (owner != nullptr && owner->xvec != nullptr) {
    if (owner->xvec->flavour == kix_target_elf_flavour && (sec->flags & SEC_GROUP) == 0)
      group = kix_elf_section_group_name(sec);
    else if (owner->xvec->flavour == kix_target_coff_flavour)
      group = kix_coff_section_comdat_name(sec);
  }
  if (group != nullptr)
    std::snprintf(out, size, "%s[%s]", sec->name, group);
  else
    std::snprintf(out, size, "%s", sec->name);
}

// Appends TEXT with each '%' doubled, using at most *AVAIL bytes; a doubled
// '%' that does not fit whole is left out with everything after it.
char *append_escaped(char *out, const char *text, std::size_t *avail) {
  for (; *text != '\0'; ++text) {
    std::size_t need = *text == '%' ? 2 : 1;
    if (need > *avail) break;
    *out++ = *text;
    if (*text == '%') *out++ = '%';
    *avail -= need;
  }
  return out;
}

// The buffer the rewritten format is built in.
constexpr std::size_t handler_buffer_size = 1000;

}  // namespace

void _kix_default_error_handler(const char *fmt, ...) {
  std::fflush(stdout);
  if (_kix_error_program_name != nullptr)
    std::fprintf(stderr, "%s: ", _kix_error_program_name);
  else
    std::fprintf(stderr, "KIX: ");

  std::size_t fmt_len = std::strlen(fmt);
  if (fmt_len >= handler_buffer_size) _exit(1);
  // The format minus its "%A" and "%B" always fits; the names share what is
  // left over.
  char new_fmt[handler_buffer_size + 4];
  std::size_t avail = handler_buffer_size - (fmt_len + 1);
  char *out = new_fmt;
  const char *copied = fmt;

  va_list ap;
  va_start(ap, fmt);
  const char *p = fmt;
  while ((p = std::strchr(p, '%')) != nullptr) {
    if (p[1] == '\0') break;
    if (p[1] != 'A' && p[1] != 'B') {
      p += 2;
      continue;
    }
    std::memcpy(out, copied, static_cast<std::size_t>(p - copied));
    out += p - copied;
    char name[handler_buffer_size];
    if (p[1] == 'B') {
      const kix *akix = va_arg(ap, const kix *);
      if (akix == nullptr) _kix_abort(__FILE__, __LINE__, "_kix_default_error_handler");
      descriptor_text(akix, name, sizeof name);
    } else {
      const asection *sec = va_arg(ap, const asection *);
      if (sec == nullptr) _kix_abort(__FILE__, __LINE__, "_kix_default_error_handler");
      section_text(sec, name, sizeof name);
    }
    if (avail == 0) {
      *out++ = '*';
      *out++ = '*';
    } else {
      out = append_escaped(out, name, &avail);
    }
    p += 2;
    copied = p;
  }
  std::size_t rest = std::strlen(copied);
  std::memcpy(out, copied, rest + 1);

  std::vfprintf(stderr, new_fmt, ap);
  va_end(ap);
  std::putc('\n', stderr);
  std::fflush(stderr);
}

kix_error_handler_type kix_set_error_handler(kix_error_handler_type handler) {
  return std::exchange(_kix_error_handler, handler);
}

kix_error_handler_type kix_get_error_handler(void) {
  return _kix_error_handler;
}

void kix_set_error_program_name(const char *name) {
  _kix_error_program_name = name;
}

void _kix_default_assert_handler(const char *fmt, const char *release, const char *file, int line) {
  (*_kix_error_handler)(fmt, release, file, line);
}

kix_assert_handler_type kix_set_assert_handler(kix_assert_handler_type handler) {
  return std::exchange(_kix_assert_handler, handler);
}

kix_assert_handler_type kix_get_assert_handler(void) {
  return _kix_assert_handler;
}

void kix_assert(const char *file, int line) {
  (*_kix_assert_handler)(_("KIX %s assertion fail %s:%d"), KIX_RELEASE, file, line);
}

void _kix_abort(const char *file, int line, const char *fn) {
  if (fn != nullptr)
    (*_kix_error_handler)(_("KIX %s internal error, aborting at %s line %d in %s\n"), KIX_RELEASE, file, line,
                          fn);
  else
    (*_kix_error_handler)(_("KIX %s internal error, aborting at %s line %d\n"), KIX_RELEASE, file, line);
  (*_kix_error_handler)(_("Please report this bug.\n"));
  _exit(1);
}

namespace {

// Callers already warned, as the complement of their address bits; a warning
// without a caller silences every later one.
std::uintptr_t deprecated_mask = 0;

}  // namespace

void warn_deprecated(const char *what, const char *file, int line, const char *func) {
  std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(func);
  if ((bits | deprecated_mask) == ~static_cast<std::uintptr_t>(0)) return;
  std::fflush(stdout);
  if (func != nullptr)
    std::fprintf(stderr, _("Deprecated %s called at %s line %d in %s\n"), what, file, line, func);
  else
    std::fprintf(stderr, _("Deprecated %s called\n"), what);
  std::fflush(stderr);
  deprecated_mask |= ~bits;
}
