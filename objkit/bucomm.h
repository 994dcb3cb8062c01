// Utilities shared by the tools that sit on the kix library: messages that
// name the program, a file and the library's error, file checks, target and
// architecture lists, temporary names next to a file, number parsing and
// archive member descriptions.
#ifndef OBJKIT_BUCOMM_H
#define OBJKIT_BUCOMM_H

#include <libintl.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdio>

#include "kix.h"
#define _(text) gettext(text)
#define N_(text) text

#define OBJKIT_PRINTF(f, a) __attribute__((format(printf, f, a)))

// The program's name as it was started (argv[0]); every message starts
// with it.
extern const char *program_name;

// The address that bug reports go to.
extern const char *const objkit_bug_address;

// "PROGRAM: " MESSAGE "\n" on standard error, after flushing standard output.
void report(const char *format, va_list args);
void non_fatal(const char *format, ...) OBJKIT_PRINTF(1, 2);
[[noreturn]] void fatal(const char *format, ...) OBJKIT_PRINTF(1, 2);
// "PROGRAM: STRING: " library message, or without STRING when it is null.
void kix_nonfatal(const char *string);
[[noreturn]] void kix_fatal(const char *string);
// One error line naming a file (or a descriptor) and a section, with an
// optional formatted text, ended by the library's message.
void kix_nonfatal_message(const char *filename, const kix *akix, const asection *section, const char *format,
                          ...) OBJKIT_PRINTF(4, 5);

// "PROGRAM: Matching formats: NAME ..." for an ambiguous file.
void list_matching_formats(char **names);
void list_supported_targets(const char *name, FILE *f);
void list_supported_architectures(const char *name, FILE *f);
// Prints the version line, the target list and the target/architecture
// tables; 0 on success, 1 when a target could not be examined.
int display_info(void);
const char *endian_string(enum kix_endian endian);

// Makes the configured triple the library's default target.
void set_default_kix_target(void);

// The size of the file NAME, or -1 after a message for a file that is
// missing, cannot be examined, is not an ordinary file or is too large.
off_t get_file_size(const char *name);

// The name of a descriptor for messages: an archive member as
// "ARCHIVE(MEMBER)".  The text lives until the next call.
const char *kix_get_archive_filename(const kix *akix);
// One line about an archive member; with VERBOSE also its mode, owner,
// size and date.
void print_arelt_descr(FILE *file, kix *akix, kix_boolean verbose);

// "DIR/stXXXXXX" for the directory of PATH (heap string).
char *template_in_dir(const char *path);
// A new empty temporary file (or directory) next to FILENAME: its heap
// name, or none.
char *make_tempname(const char *filename);
char *make_tempdir(const char *filename);

// The number S (base from its prefix); anything after it is fatal, with
// ARG naming the option in the message.
kix_vma parse_vma(const char *s, const char *arg);

// Fills the ten characters of an "ls -l" style mode text (no terminator).
void mode_string(unsigned long mode, char *str);

// The version banner; exits 0.
[[noreturn]] void print_version(const char *name);

#endif
