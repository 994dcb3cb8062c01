/* Refuses, while a fuzz target runs, to open files outside its scratch
   directory: the library opens files that its input names (thin-archive
   members, separate debug files), and a fuzzed name must never reach the
   rest of the machine.  Opens for reading are confined; the process's own fopen is replaced; the C
   library's is called for the names that are let through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

/* The scratch directory while confined; empty otherwise. */
char fuzz_scratch_dir[4096];
int fuzz_confined;

static int escapes(const char *path) {
  if (path[0] == '/') return 1;
  for (const char *p = path; *p;) {
    const char *end = strchr(p, '/');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return 1;
    if (!end) break;
    p = end + 1;
  }
  return 0;
}

typedef FILE *(*fopen_fn)(const char *, const char *);

static FILE *guarded(const char *which, const char *path, const char *mode) {
  fopen_fn real = (fopen_fn)dlsym(RTLD_NEXT, which);
  if (!real) {
    errno = ENOSYS;
    return NULL;
  }
  /* The readers only read; the fuzzing engine writes its reproducers (from
     inside a run, when it fails) and must not be refused. */
  if (!fuzz_confined || mode[0] != 'r') return real(path, mode);
  char full[8192];
  if (escapes(path) || snprintf(full, sizeof full, "%s/%s", fuzz_scratch_dir, path) >= (int)sizeof full) {
    errno = EACCES;
    return NULL;
  }
  return real(full, mode);
}

FILE *fopen(const char *path, const char *mode) {
  return guarded("fopen", path, mode);
}
FILE *fopen64(const char *path, const char *mode) {
  return guarded("fopen64", path, mode);
}
