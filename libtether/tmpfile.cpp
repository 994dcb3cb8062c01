// The temporary directory, temporary files and careful removal of files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libtether.h"

namespace {
char *memoized_tmpdir = nullptr;

// A directory we may list, create files in and enter.
bool usable_dir(const char *dir) {
  return dir != nullptr && access(dir, R_OK | W_OK | X_OK) == 0;
}

// Environment settings win over the fixed list. An unset, empty or unusable value just moves on to
// the next candidate, and the current directory is the last resort.
const char *pick_tmpdir(void) {
  const char *const env_vars[] = {"TMPDIR", "TMP", "TEMP"};
  for (const char *var : env_vars) {
    const char *dir = std::getenv(var);
    if (usable_dir(dir)) return dir;
  }
  const char *const fixed[] = {"/tmp", "/var/tmp", "/usr/tmp", "/tmp"};
  for (const char *dir : fixed)
    if (usable_dir(dir)) return dir;
  return ".";
}
}  // namespace

const char *choose_tmpdir(void) {
  // Chosen once per process, so later changes to TMPDIR have no effect. The string ends in "/" and
  // is shared by all callers, who must not free it.
  if (memoized_tmpdir == nullptr)
    memoized_tmpdir = concat(pick_tmpdir(), "/", static_cast<const char *>(nullptr));
  return memoized_tmpdir;
}

char *make_temp_file(const char *suffix) {
  const char *base = choose_tmpdir();
  if (suffix == nullptr) suffix = "";
  char *name = concat(base, "ccXXXXXX", suffix, static_cast<const char *>(nullptr));
  // The suffix length tells mkstemps where the X's end: 2 for ".o".
  int fd = mkstemps(name, static_cast<int>(std::strlen(suffix)));
  if (fd == -1) {
    std::fprintf(stderr, "Cannot create temporary file in %s: %s\n", base, xstrerror(errno));
    std::abort();
  }
  if (close(fd) != 0) std::abort();
  return name;
}

int unlink_if_ordinary(const char *name) {
  struct stat st;
  // lstat looks at a symbolic link itself, and unlink removes the link, not its target.
  if (lstat(name, &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return unlink(name);
  // 1 means no removal was tried, unlike unlink's own 0 or -1.
  return 1;
}
