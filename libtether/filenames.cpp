// File names as the host file system sees them: letter case is ignored,
// '/' and '\' both separate components and a drive prefix may lead.
#include "filenames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "libtether.h"
#include "safe-ctype.h"

namespace {
// The character filename_cmp compares: lower case, one separator.
inline int cmp_key(unsigned char c) {
  c = TOLOWER(c);
  return c == '/' ? '\\' : c;
}

// The character filename_hash hashes; equal for every pair of characters
// that filename_cmp takes as equal.
inline unsigned int hash_key(unsigned char c) {
  return TOLOWER(c == '\\' ? '/' : c);
}
}  // namespace

int filename_cmp(const char *s1, const char *s2) {
  const unsigned char *p1 = reinterpret_cast<const unsigned char *>(s1);
  const unsigned char *p2 = reinterpret_cast<const unsigned char *>(s2);
  for (;; ++p1, ++p2) {
    int c1 = cmp_key(*p1);
    int c2 = cmp_key(*p2);
    if (c1 != c2) return c1 - c2;
    if (c1 == '\0') return 0;
  }
}

int filename_ncmp(const char *s1, const char *s2, std::size_t n) {
  const unsigned char *p1 = reinterpret_cast<const unsigned char *>(s1);
  const unsigned char *p2 = reinterpret_cast<const unsigned char *>(s2);
  for (; n > 0; --n, ++p1, ++p2) {
    int c1 = cmp_key(*p1);
    int c2 = cmp_key(*p2);
    if (c1 != c2) return c1 - c2;
    if (c1 == '\0') return 0;
  }
  return 0;
}

unsigned int filename_hash(const void *s) {
  const unsigned char *p = static_cast<const unsigned char *>(s);
  unsigned int r = 0;
  for (; *p != '\0'; ++p) r = r * 67 + hash_key(*p) - 113;
  return r;
}

int filename_eq(const void *s1, const void *s2) {
  return filename_cmp(static_cast<const char *>(s1), static_cast<const char *>(s2)) == 0;
}

const char *dos_lbasename(const char *name) {
  if (ISALPHA(name[0]) && name[1] == ':') name += 2;
  const char *base = name;
  for (; *name != '\0'; ++name)
    if (IS_DOS_DIR_SEPARATOR(*name)) base = name + 1;
  return base;
}

const char *unix_lbasename(const char *name) {
  const char *base = name;
  for (; *name != '\0'; ++name)
    if (IS_UNIX_DIR_SEPARATOR(*name)) base = name + 1;
  return base;
}

const char *lbasename(const char *name) {
  return dos_lbasename(name);
}

char *lrealpath(const char *filename) {
  char buf[PATH_MAX];
  const char *rp = realpath(filename, buf);
  char *copy = strdup(rp != nullptr ? rp : filename);
  // strdup is what the result is freed against; running out here is the
  // same failure as in the checked allocators.
  if (copy == nullptr) xmalloc_failed(std::strlen(rp != nullptr ? rp : filename) + 1);
  return copy;
}

namespace {
char *pwd = nullptr;
int failure_errno = 0;

// PWD when it is absolute and names the same directory as ".": cheaper than
// getcwd and keeps the user's spelling of the path.
char *pwd_from_environment(void) {
  const char *env = std::getenv("PWD");
  struct stat dotstat, pwdstat;
  if (env != nullptr && env[0] == '/' && stat(env, &pwdstat) == 0 && stat(".", &dotstat) == 0 &&
      dotstat.st_ino == pwdstat.st_ino && dotstat.st_dev == pwdstat.st_dev)
    return xstrdup(env);
  return nullptr;
}

char *pwd_from_getcwd(void) {
  for (std::size_t size = 4097;; size *= 2) {
    tether_unique_ptr<char> buf(static_cast<char *>(xmalloc(size)));
    if (getcwd(buf.get(), size) != nullptr) return buf.release();
    int e = errno;
    buf.reset();
    if (e != ERANGE) {
      errno = e;
      return nullptr;
    }
  }
}
}  // namespace

char *getpwd(void) {
  if (pwd != nullptr) return pwd;
  if (failure_errno != 0) {
    errno = failure_errno;
    return nullptr;
  }
  pwd = pwd_from_environment();
  if (pwd == nullptr) pwd = pwd_from_getcwd();
  if (pwd == nullptr) failure_errno = errno != 0 ? errno : ENOENT;
  return pwd;
}
