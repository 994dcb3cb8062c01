// Helpers every unit test shares: where the fixtures are, capturing the
// library's reports instead of printing them, and opening a file and
// probing it for a format.
#ifndef TESTS_SUPPORT_KIX_TEST_SUPPORT_H
#define TESTS_SUPPORT_KIX_TEST_SUPPORT_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "kix.h"

namespace kix_test {

// The path of a file under tests/fixtures, given as "<topic>/<name>".
std::string fixture_path(const std::string &relative);
// The path of fixture NAME of TOPIC: tests/fixtures/<topic>/<name>.
std::string fixture_path(const std::string &topic, const std::string &name);

// One report of the library: the format as raised, and the text it makes
// with its arguments ("%B" names a descriptor, "%A" a section).
struct message {
  std::string format;
  std::string text;
};

// While alive, the library's reports are kept here instead of printed; the
// handler that was installed before comes back when it goes.  One capture
// is live at a time.
class captured_errors {
 public:
  captured_errors();
  ~captured_errors();
  captured_errors(const captured_errors &) = delete;
  captured_errors &operator=(const captured_errors &) = delete;

  const std::vector<message> &messages() const { return messages_; }
  std::size_t size() const { return messages_.size(); }
  bool empty() const { return messages_.empty(); }
  const message &operator[](std::size_t i) const { return messages_[i]; }
  void clear() { messages_.clear(); }

  std::vector<std::string> formats() const;
  std::vector<std::string> texts() const;
  // How many reports have PART in their format or their text.
  int count(const char *part) const;
  bool saw(const char *part) const { return count(part) > 0; }

  // How "%B" names a descriptor in the text; by default its file name.
  std::function<std::string(kix *)> name_descriptor;
  // Told of each report as it arrives, for tests that log events in order.
  std::function<void(const message &)> on_message;

 private:
  static void handler(const char *fmt, ...);
  std::vector<message> messages_;
  kix_error_handler_type previous_;
  captured_errors *outer_;
};

// Closes a descriptor when its owner goes.
struct kix_closer {
  void operator()(kix *akix) const {
    if (akix != nullptr) kix_close(akix);
  }
};
using kix_ptr = std::unique_ptr<kix, kix_closer>;

// A file opened for reading, not yet probed, for the length of a test; the
// library's reports are captured meanwhile.  The file's name lives here,
// since the descriptor keeps a pointer to it.
class opened_file {
 public:
  explicit opened_file(const std::string &path, const char *target = nullptr);
  ~opened_file();
  opened_file(const opened_file &) = delete;
  opened_file &operator=(const opened_file &) = delete;

  kix *get() const { return akix_; }
  const captured_errors &errors() const { return errors_; }
  // Whether the file opened and is of FORMAT.
  bool recognise(kix_format format = kix_object);

 private:
  captured_errors errors_;
  std::string path_;
  kix *akix_ = nullptr;
};

// Opens PATH for reading as TARGET (nullptr: any target) and checks that it
// is of FORMAT; when either step fails the file is closed and the result is
// null.  The descriptor's file name is its own copy of PATH.
kix *open_and_probe(const std::string &path, const char *target = nullptr, kix_format format = kix_object);

// A fixture object probed and recognised, its symbol table read and its
// ".text" found: where the tests of the line-number readers start.  The
// library's reports are captured while it lives.
class text_object {
 public:
  // VECTOR, when given, takes the recognised vector's place before the
  // symbols are read.
  explicit text_object(const std::string &path, const kix_target *vector = nullptr);

  bool ready() const { return text_ != nullptr; }
  kix *get() const { return akix_.get(); }
  asection *text() const { return text_; }
  asymbol **syms() { return syms_.data(); }
  const captured_errors &errors() const { return errors_; }

 private:
  captured_errors errors_;
  kix_ptr akix_;
  std::vector<asymbol *> syms_;
  asection *text_ = nullptr;
};

// The canonical symbols of AKIX (its dynamic ones if DYNAMIC) without the
// closing null entry; none when they cannot be read.  *COUNT_OUT, when
// given, gets the count the library answered (or its negative bound).
std::vector<asymbol *> symbol_list(kix *akix, bool dynamic = false, long *count_out = nullptr);

// Expects a name a line reader answered: none when WANT is null, the
// descriptor's own file name (that very pointer) when WANT is "@", and the
// text WANT otherwise.
void expect_answered_name(const char *got, const char *want, const kix *akix);

// Whether a new output object of TARGET, written to PATH, takes FLAGS as its
// file flags; the file is removed again.
bool output_takes_file_flags(const char *target, flagword flags, const char *path = "flags.out");

// What probing a file for an object gave: the descriptor (still open when
// the probe failed), whether the file was recognised, the error left, and
// what the library's default handler printed meanwhile.
struct probe {
  kix *akix = nullptr;
  bool ok = false;
  kix_error_type error = kix_error_no_error;
  std::string reports;
};
// Opens PATH (which must outlive the descriptor, as the descriptor keeps
// the name) as TARGET and probes it for an object.
probe probe_object(const char *path, const char *target = nullptr);

// One line per section of AKIX: "NAME VMA SIZE FLAGS" in hex, and with
// WITH_FILEPOS " @POSITION" of its contents in the file.
std::string section_lines(kix *akix, bool with_filepos = true);

// One line per canonical symbol of AKIX: "NAME VALUE FLAGS SECTION", the
// value and flags in hex.
std::string symbol_lines(kix *akix);
// The whole contents of SEC.
std::string section_contents(kix *akix, asection *sec);

// The canonical symbol table of AKIX (its dynamic one if DYNAMIC), ending
// with a null entry; just the null entry when there is none or it cannot be
// read.
std::vector<asymbol *> read_symbols(kix *akix, bool dynamic = false);

// A descriptor over a vector made for the test from the generic defaults:
// ELF of ELFCLASS (32-bit values print in eight digits) or, with ELFCLASS
// 0, a non-ELF vector; named NAME, with LEADING_CHAR before its symbols.
struct test_descriptor {
  elf_size_info size_info{};
  elf_backend_data backend{};
  kix_target target;
  kix *akix;

  explicit test_descriptor(unsigned char elfclass = ELFCLASS32, const char *name = "test-elf",
                           char leading_char = 0);
  ~test_descriptor();
  test_descriptor(const test_descriptor &) = delete;
  test_descriptor &operator=(const test_descriptor &) = delete;
};

// A copy of the ELF vector BASE whose back-end data are BASE's with CHANGE
// (called with an elf_backend_data &) applied.  Made on first use, since
// the library's vectors are themselves built at start-up; one vector per
// CHANGE, as each lambda has a type of its own.
template <class Change>
const kix_target *elf_vector_with(const kix_target &base, Change change) {
  static const elf_backend_data bed = [&] {
    elf_backend_data b = *static_cast<const elf_backend_data *>(base.backend_data);
    change(b);
    return b;
  }();
  static const kix_target vec = [&] {
    kix_target t = base;
    t.backend_data = &bed;
    return t;
  }();
  return &vec;
}

// A new symbol of AKIX, made by its vector, with the given fields.
asymbol *new_symbol(kix *akix, const char *name, flagword flags, asection *sec, kix_vma value);

// A descriptor of VEC over an in-memory copy of FILE (with room to grow),
// for DIRECTION; no name and no sections yet.
kix *memory_descriptor(const std::vector<unsigned char> &file, const kix_target *vec,
                       kix_direction direction);

// What WRITE, called with a stream, wrote to it.
template <class F>
std::string written(F write) {
  char *buf = nullptr;
  std::size_t len = 0;
  FILE *mem = open_memstream(&buf, &len);
  write(mem);
  std::fclose(mem);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

// Expects the text-format file PATH to be recognised as VEC with no report,
// its sections as section_lines gives them SECTIONS and its start START.
void expect_text_layout(const std::string &path, const kix_target *vec, const char *sections, kix_vma start);

// Expects the probe of the damaged file PATH to fail with ERROR, leaving no
// format and no sections, and to report "KIX: PATH" then REPORT (nothing
// when REPORT is null).
void expect_refused(const std::string &path, kix_error_type error, const char *report);

// Every byte of the file at PATH (empty when it cannot be read).
std::string file_bytes(const std::string &path);

// One line per planned segment: its type name (or number), "+fh"/"+ph" when
// it holds the file or program headers, "flags=N" when its flags are fixed,
// and the names of its sections.
std::vector<std::string> describe_segments(const elf_segment_map *m);

// One internal-consistency report of the library: the file and line it names.
struct assertion_report {
  std::string file;
  int line;
};

// The reports captured by capture_assertion since the caller last cleared
// them; install the handler with kix_set_assert_handler.
std::vector<assertion_report> &assertion_reports();
void capture_assertion(const char *fmt, const char *release, const char *file, int line);

}  // namespace kix_test

#endif  // TESTS_SUPPORT_KIX_TEST_SUPPORT_H
