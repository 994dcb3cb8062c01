// The support library: checked allocation, argument vectors, string and
// file-name helpers, temporary files and the hexadecimal digit table.
#ifndef LIBTETHER_H
#define LIBTETHER_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

// ---------------------------------------------------------------------------
// Checked allocation.  These never return failure: when the C library cannot
// satisfy a request the program ends with a message (xmalloc_failed).

// Records the program name for the out-of-memory message; the first call
// also records the current end of the data segment.
void xmalloc_set_program_name(const char *name);
// Prints the out-of-memory message for a request of SIZE bytes and ends the
// process with status 1.
[[noreturn]] void xmalloc_failed(std::size_t size);
void *xmalloc(std::size_t size);
void *xcalloc(std::size_t count, std::size_t size);
void *xrealloc(void *old, std::size_t size);
char *xstrdup(const char *s);
// Runs _xexit_cleanup when set, then exit(status).
[[noreturn]] void xexit(int status);
// The text of an error number, also for numbers the C library does not know
// (then "undocumented error #N" in a buffer each such call overwrites).
const char *xstrerror(int errnum);

// Run by xexit before it exits; none unless a program sets it.
extern void (*_xexit_cleanup)(void);

// A heap block owned by a local: freed on every return path.
struct tether_free_deleter {
  void operator()(void *p) const noexcept { std::free(p); }
};
template <class T>
using tether_unique_ptr = std::unique_ptr<T, tether_free_deleter>;

// ---------------------------------------------------------------------------
// Argument vectors: heap arrays of heap strings ended by a null entry.

// Splits INPUT into words with shell-like quoting; none for none.
char **buildargv(const char *input);
void freeargv(char **vector);
// Deep copy allocated with xmalloc; none for none.
char **dupargv(char *const *vector);
// Writes one word per line, quoting blanks, quotes and backslashes.
// 0 on success, 1 on a write error or a missing stream.
int writeargv(char *const *argv, FILE *f);
int countargv(char *const *argv);
// Replaces every "@FILE" argument (after the program name) by the words read
// from FILE, in place.  The 2000th @-argument ends the program.
void expandargv(int *argcp, char ***argvp);

// ---------------------------------------------------------------------------
// Strings.  The variadic functions take strings up to a null argument
// (pass nullptr or (char *) 0, never a plain 0).

unsigned long concat_length(const char *first, ...);
char *concat_copy(char *dst, const char *first, ...);
// Joins into libtether_concat_ptr, which the caller has set, and returns it.
char *concat_copy2(const char *first, ...);
extern char *libtether_concat_ptr;
// A new heap string (xmalloc) of all the arguments joined.
char *concat(const char *first, ...);
// As concat, then frees OPTR (when given).
char *reconcat(char *optr, const char *first, ...);

// ---------------------------------------------------------------------------
// File names (see also filenames.h for filename_cmp and friends).

// Pointer into PATH at its last component.  The host accepts a drive prefix
// and both '/' and '\' as separators.
const char *lbasename(const char *name);
const char *dos_lbasename(const char *name);
const char *unix_lbasename(const char *name);
// Heap copy (strdup) of the real path, or of NAME when it cannot be resolved.
char *lrealpath(const char *name);
// The current directory (cached); none with errno set on failure.
char *getpwd(void);
// The temporary directory followed by '/', chosen once per process.
const char *choose_tmpdir(void);
// Heap name of a newly created empty file "ccXXXXXX<suffix>" in the
// temporary directory; aborts when the file cannot be made.
char *make_temp_file(const char *suffix);
// Removes NAME only when it is a regular file or a symbolic link:
// the result of the removal (0 or -1); 1 when NAME is anything else.
int unlink_if_ordinary(const char *name);

// ---------------------------------------------------------------------------
// Hexadecimal digit values: 0..15 for a hex digit, _hex_bad for anything
// else.  The table is fixed; hex_init exists for callers that expect to
// initialise it.
extern const unsigned char _hex_value[256];
#define _hex_bad 99
#define _hex_array_size 256
#define hex_p(c) (_hex_value[(unsigned char)(c)] != _hex_bad)
#define hex_value(c) ((unsigned int)_hex_value[(unsigned char)(c)])
void hex_init(void);
// The upper-case digit of each value 0..15.
extern const char _hex_digits[17];

#endif
