// File-name rules of the host this build is made for: its file system
// accepts both '/' and '\' as separators, knows drive prefixes ("c:") and
// ignores letter case.  The rules are kept as they are whatever system the
// program is compiled on, so names read from files behave the same.
#ifndef FILENAMES_H
#define FILENAMES_H

#include <cstddef>

#define HAVE_DOS_BASED_FILE_SYSTEM 1
#define HAVE_CASE_INSENSITIVE_FILE_SYSTEM 1

#define IS_DIR_SEPARATOR_1(dos_based, c) ((c) == '/' || ((dos_based) && (c) == '\\'))
#define HAS_DRIVE_PREFIX_1(dos_based, f) \
  ((dos_based) && ((((f)[0] >= 'a' && (f)[0] <= 'z') || ((f)[0] >= 'A' && (f)[0] <= 'Z')) && (f)[1] == ':'))
#define IS_ABSOLUTE_PATH_1(dos_based, f) \
  (IS_DIR_SEPARATOR_1(dos_based, (f)[0]) || HAS_DRIVE_PREFIX_1(dos_based, f))
// The drive prefix skipped, for a name that has one.
#define STRIP_DRIVE_PREFIX(f) ((f) + 2)

#define IS_DOS_DIR_SEPARATOR(c) IS_DIR_SEPARATOR_1(1, c)
#define IS_DOS_ABSOLUTE_PATH(f) IS_ABSOLUTE_PATH_1(1, f)
#define HAS_DOS_DRIVE_PREFIX(f) HAS_DRIVE_PREFIX_1(1, f)

#define IS_UNIX_DIR_SEPARATOR(c) IS_DIR_SEPARATOR_1(0, c)
#define IS_UNIX_ABSOLUTE_PATH(f) IS_ABSOLUTE_PATH_1(0, f)

#define IS_DIR_SEPARATOR(c) IS_DOS_DIR_SEPARATOR(c)
#define IS_ABSOLUTE_PATH(f) IS_DOS_ABSOLUTE_PATH(f)
#define HAS_DRIVE_PREFIX(f) HAS_DOS_DRIVE_PREFIX(f)

// Compares names ignoring ASCII case and treating '/' and '\' alike:
// negative, 0 or positive.
int filename_cmp(const char *s1, const char *s2);
#define FILENAME_CMP(s1, s2) filename_cmp(s1, s2)
// The same for at most N characters.
int filename_ncmp(const char *s1, const char *s2, std::size_t n);
// A hash consistent with filename_cmp; takes const void * so that it can be
// a hash table's hash function.
unsigned int filename_hash(const void *s);
// Non-zero when filename_cmp gives 0; usable as a hash table's equality.
int filename_eq(const void *s1, const void *s2);

#endif
