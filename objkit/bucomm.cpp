// Utilities shared by the tools: messages, file checks, target and
// architecture lists, temporary names, numbers and archive members.

#include "bucomm.h"

#include <libtether.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "libkix.h"

const char *program_name = "symlist";

const char *const objkit_bug_address = "<https://objkit.example.org/bugs/>";

namespace {

// The triple the tools are configured for; it selects the default target.
const char *const configured_target = "mips-unknown-elf";

}  // namespace

// ---------------------------------------------------------------------------
// Messages.

void report(const char *format, va_list args) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", program_name);
  std::vfprintf(stderr, format, args);
  std::putc('\n', stderr);
}

void non_fatal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  report(format, args);
  va_end(args);
}

void fatal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  report(format, args);
  va_end(args);
  xexit(1);
}

void kix_nonfatal(const char *string) {
  const char *errmsg = kix_errmsg(kix_get_error());
  std::fflush(stdout);
  if (string)
    std::fprintf(stderr, "%s: %s: %s\n", program_name, string, errmsg);
  else
    std::fprintf(stderr, "%s: %s\n", program_name, errmsg);
}

void kix_fatal(const char *string) {
  kix_nonfatal(string);
  xexit(1);
}

void kix_nonfatal_message(const char *filename, const kix *akix, const asection *section, const char *format,
                          ...) {
  const char *errmsg = kix_errmsg(kix_get_error());
  std::fflush(stdout);
  std::fprintf(stderr, "%s", program_name);
  if (akix && !filename) filename = kix_get_archive_filename(akix);
  if (akix && section && section->name)
    std::fprintf(stderr, ":%s[%s]", filename, section->name);
  else if (filename)
    std::fprintf(stderr, ":%s", filename);
  if (format) {
    va_list args;
    va_start(args, format);
    std::fputs(": ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
  }
  std::fprintf(stderr, ": %s\n", errmsg);
}

// ---------------------------------------------------------------------------
// Lists of formats, targets and architectures.

namespace {

void print_name_list(FILE *f, const char *const *names) {
  for (const char *const *p = names; *p; p++) std::fprintf(f, " %s", *p);
  std::putc('\n', f);
}

}  // namespace

void list_matching_formats(char **names) {
  std::fflush(stdout);
  std::fprintf(stderr, _("%s: Matching formats:"), program_name);
  print_name_list(stderr, names);
}

namespace {

// The heading (NAMED_HEADING with the program NAME, or HEADING alone) and
// the heap list NAMES on one line; an empty line when there is no list.
void print_supported(FILE *f, const char *name, const char *named_heading, const char *heading,
                     kix_unique_ptr<const char *[]> names) {
  if (name)
    std::fprintf(f, named_heading, name);
  else
    std::fputs(heading, f);
  if (names)
    print_name_list(f, names.get());
  else
    std::putc('\n', f);
}

}  // namespace

void list_supported_targets(const char *name, FILE *f) {
  print_supported(f, name, _("%s: supported targets:"), _("Supported targets:"),
                  kix_unique_ptr<const char *[]>(kix_target_list()));
}

void list_supported_architectures(const char *name, FILE *f) {
  print_supported(f, name, _("%s: supported architectures:"), _("Supported architectures:"),
                  kix_unique_ptr<const char *[]>(kix_arch_list()));
}

const char *endian_string(enum kix_endian endian) {
  switch (endian) {
    case KIX_ENDIAN_BIG:
      return _("big endian");
    case KIX_ENDIAN_LITTLE:
      return _("little endian");
    default:
      return _("endianness unknown");
  }
}

void set_default_kix_target(void) {
  if (!kix_set_default_target(configured_target))
    fatal(_("can't set KIX default target to `%s': %s"), configured_target, kix_errmsg(kix_get_error()));
}

// ---------------------------------------------------------------------------
// The target and architecture tables of display_info.

namespace {

// Architecture values the tables walk; the first real family is 2.
constexpr int first_arch_value = 2;
constexpr int last_arch_value = 88;

// The tables' first column holds an architecture name and the blank after
// it; each target name in a row is followed by one blank.
constexpr int arch_column_width = 15;
// The terminal width assumed when COLUMNS does not give one.
constexpr int default_terminal_width = 80;

// Opens the scratch file for writing with target NAME and makes it an
// object; reports and remembers a failure other than an unsupported format.
// The descriptor is returned when it opened, whether or not the format
// could be set (SET_OK tells).
kix *open_scratch_object(const char *tmpname, const char *name, bool &set_ok, bool &failed) {
  set_ok = false;
  kix *akix = kix_openw(tmpname, name);
  if (!akix) {
    kix_nonfatal(tmpname);
    failed = true;
    return nullptr;
  }
  if (kix_set_format(akix, kix_object))
    set_ok = true;
  else if (kix_get_error() != kix_error_invalid_operation) {
    kix_nonfatal(name);
    failed = true;
  }
  return akix;
}

bool accepts_arch(kix *akix, int arch) {
  return akix->xvec->_kix_set_arch_mach(akix, static_cast<kix_architecture>(arch), 0);
}

// The target list with each target's byte orders and architectures.
bool display_target_list(const char **targ_names) {
  kix_unique_ptr<char[]> tmpname(make_temp_file(nullptr));
  bool failed = false;
  for (const char **t = targ_names; *t; t++) {
    kix *akix = kix_openw(tmpname.get(), *t);
    const kix_target *targ = akix ? akix->xvec : kix_find_target(*t, nullptr);
    enum kix_endian header = targ ? targ->header_byteorder : KIX_ENDIAN_UNKNOWN;
    enum kix_endian data = targ ? targ->byteorder : KIX_ENDIAN_UNKNOWN;
    std::printf(_("%s\n (header %s, data %s)\n"), *t, endian_string(header), endian_string(data));
    if (!akix) {
      kix_nonfatal(tmpname.get());
      failed = true;
      continue;
    }
    if (kix_set_format(akix, kix_object)) {
      for (int a = first_arch_value; a <= last_arch_value; a++)
        if (accepts_arch(akix, a))
          std::printf("  %s\n", kix_printable_arch_mach(static_cast<kix_architecture>(a), 0));
    } else if (kix_get_error() != kix_error_invalid_operation) {
      kix_nonfatal(*t);
      failed = true;
    }
    kix_close_all_done(akix);
  }
  unlink(tmpname.get());
  return !failed;
}

int table_width_limit(void) {
  const char *columns = std::getenv("COLUMNS");
  int width = columns ? std::atoi(columns) : 0;
  return width ? width : default_terminal_width;
}

// One table row: the architecture's name and, for each target of the group
// FIRST..LAST, the target's name when it supports the architecture.
void display_arch_row(const char *tmpname, const char **first, const char **last, int arch, bool &failed) {
  std::printf("%*s ", arch_column_width - 1, kix_printable_arch_mach(static_cast<kix_architecture>(arch), 0));
  for (const char **t = first; t != last; t++) {
    bool set_ok = false;
    kix *akix = open_scratch_object(tmpname, *t, set_ok, failed);
    bool ok = akix && set_ok && accepts_arch(akix, arch);
    if (ok)
      std::printf("%s ", *t);
    else
      std::printf("%s ", std::string(std::strlen(*t), '-').c_str());
    if (akix) kix_close_all_done(akix);
  }
  std::putc('\n', stdout);
}

void display_target_group(const char **first, const char **last, bool &failed) {
  std::printf("\n%*s", arch_column_width, "");
  for (const char **t = first; t != last; t++) std::printf("%s ", *t);
  std::putc('\n', stdout);
  kix_unique_ptr<char[]> tmpname(make_temp_file(nullptr));
  for (int a = first_arch_value; a <= last_arch_value; a++)
    if (std::strcmp(kix_printable_arch_mach(static_cast<kix_architecture>(a), 0), "UNKNOWN!") != 0)
      display_arch_row(tmpname.get(), first, last, a, failed);
  unlink(tmpname.get());
}

// Tables of targets against architectures, as many targets per table as
// fit in the width of the terminal.
bool display_target_tables(const char **targ_names) {
  int limit = table_width_limit();
  bool failed = false;
  const char **t = targ_names;
  while (*t) {
    const char **first = t;
    int width = arch_column_width + static_cast<int>(std::strlen(*t)) + 1;
    for (t++; *t && width + static_cast<int>(std::strlen(*t)) + 1 < limit; t++)
      width += static_cast<int>(std::strlen(*t)) + 1;
    display_target_group(first, t, failed);
  }
  return !failed;
}

}  // namespace

int display_info(void) {
  std::printf(_("KIX header file version %s\n"), KIX_RELEASE);
  kix_unique_ptr<const char *[]> targ_names(kix_target_list());
  if (!targ_names) return 1;
  if (!display_target_list(targ_names.get())) return 1;
  if (!display_target_tables(targ_names.get())) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Files.

off_t get_file_size(const char *name) {
  struct stat statbuf;
  if (stat(name, &statbuf) < 0) {
    if (errno == ENOENT)
      non_fatal(_("'%s': No such file"), name);
    else
      non_fatal(_("Warning: could not locate '%s'.  reason: %s"), name, xstrerror(errno));
    return -1;
  }
  if (!S_ISREG(statbuf.st_mode)) {
    non_fatal(_("Warning: '%s' is not an ordinary file"), name);
    return -1;
  }
  if (statbuf.st_size < 0) {
    non_fatal(_("Warning: '%s' has negative size, probably it is too large"), name);
    return -1;
  }
  return statbuf.st_size;
}

// The archive-name buffer of kix_get_archive_filename: overwritten by
// each call, grown when a name does not fit.
namespace {
char *archive_name_buf = nullptr;
std::size_t archive_name_size = 0;
}  // namespace

const char *kix_get_archive_filename(const kix *akix) {
  assert(akix != nullptr);
  if (!akix->my_archive) return akix->filename;
  const char *archive = akix->my_archive->filename;
  std::size_t needed = std::strlen(archive) + std::strlen(akix->filename) + 3;
  if (needed > archive_name_size) {
    archive_name_size = needed + needed / 2;
    char *grown = static_cast<char *>(std::realloc(archive_name_buf, archive_name_size));
    if (!grown) {
      std::free(archive_name_buf);
      archive_name_buf = nullptr;
      archive_name_size = 0;
      return akix->filename;
    }
    archive_name_buf = grown;
  }
  std::snprintf(archive_name_buf, archive_name_size, "%s(%s)", archive, akix->filename);
  return archive_name_buf;
}

void print_arelt_descr(FILE *file, kix *akix, kix_boolean verbose) {
  struct stat buf;
  if (verbose && akix->xvec->_kix_stat_arch_elt(akix, &buf) == 0) {
    char modebuf[11];
    mode_string(buf.st_mode, modebuf);
    modebuf[10] = '\0';
    time_t when = buf.st_mtime;
    const char *ctime_result = std::ctime(&when);
    char timebuf[40];
    if (ctime_result)
      std::snprintf(timebuf, sizeof timebuf, "%.12s %.4s", ctime_result + 4, ctime_result + 20);
    else
      std::snprintf(timebuf, sizeof timebuf, "%s", "?");
    // The type letter is left out: every member is a plain file.
    std::fprintf(file, "%s %ld/%ld %6llu %s ", modebuf + 1, static_cast<long>(buf.st_uid),
                 static_cast<long>(buf.st_gid), static_cast<unsigned long long>(buf.st_size), timebuf);
  }
  std::fprintf(file, "%s\n", akix->filename);
}

// ---------------------------------------------------------------------------
// Temporary names next to a file.

namespace {
const char template_name[] = "stXXXXXX";
}  // namespace

char *template_in_dir(const char *path) {
  const char *slash = std::strrchr(path, '/');
  const char *bslash = std::strrchr(path, '\\');
  if (!slash || (bslash && bslash > slash)) slash = bslash;
  std::size_t len = 0;
  bool has_dir = true;
  if (slash)
    len = slash - path;
  else if (path[0] != '\0' && path[1] == ':')
    len = 2;  // a drive-relative name such as "c:file"
  else
    has_dir = false;

  char *tmpname = static_cast<char *>(xmalloc(len + sizeof template_name + 2));
  if (has_dir) {
    std::memcpy(tmpname, path, len);
    // "c:" alone is the drive's current directory, not its root.
    if (len == 2 && path[1] == ':') tmpname[len++] = '.';
    tmpname[len++] = '/';
  }
  std::memcpy(tmpname + len, template_name, sizeof template_name);
  return tmpname;
}

char *make_tempname(const char *filename) {
  kix_unique_ptr<char[]> tmpname(template_in_dir(filename));
  int fd = mkstemp(tmpname.get());
  if (fd == -1) return nullptr;
  close(fd);
  return tmpname.release();
}

char *make_tempdir(const char *filename) {
  kix_unique_ptr<char[]> tmpname(template_in_dir(filename));
  if (!mkdtemp(tmpname.get())) return nullptr;
  return tmpname.release();
}

// ---------------------------------------------------------------------------
// Numbers.

kix_vma parse_vma(const char *s, const char *arg) {
  const char *end;
  kix_vma ret = kix_scan_vma(s, &end, 0);
  if (*end != '\0') fatal(_("%s: bad number: %s"), arg, s);
  return ret;
}
