// The open-file cache.  A program that opens many files (a large archive,
// many operands, a link) may need more descriptors than the system lets it
// keep open.  Real files therefore sit in a ring ordered by recent use; when
// the limit is reached the least recently used file that may be reopened by
// name is closed, and reopened at its saved position the next time its
// descriptor is used.  Archive members have no stream of their own: they use
// the outermost archive's.
//
// A file opened by name for reading is not read through the C library's
// buffer: its stream only lends its file descriptor, and the cache keeps the
// position, the file's status (taken once per open) and a window of the
// bytes read last.  Archive members seek before every read, and the checks
// of sizes ask for the file's status all the time; both then cost no system
// call.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libkix.h"
#include "libtether.h"

namespace {

kix *kix_last_cache = nullptr;  // most recently used member of the ring
unsigned int open_files = 0;    // descriptors in the ring
unsigned int max_open_files = 0;

// Reads are split so that one huge request never asks the C library for
// more than this at once.
constexpr file_ptr max_read_piece = 0x800000;

FILE *stream_of(kix *akix) {
  return static_cast<FILE *>(akix->iostream);
}

// Reads smaller than the window fill it; larger ones go straight to the
// caller's buffer.
constexpr std::size_t window_size = 0x4000;
constexpr file_ptr window_align = 0x1000;

struct read_window {
  bool usable;  // false: the stream is read through the C library
  int fd;
  file_ptr pos;       // the stream's position
  file_ptr start;     // file position of the first byte in `bytes`
  std::size_t count;  // bytes held
  struct stat status;
  unsigned char bytes[window_size];
};

kix *outermost(kix *akix) {
  while (akix->my_archive) akix = akix->my_archive;
  return akix;
}

// The window of an outermost descriptor whose stream FILE is open, made on
// first use: only files the library opened by name for reading, and only
// ordinary files (a pipe cannot be read at a position).  A fresh stream
// stands where the descriptor was when it was reopened.
read_window *window_of(kix *outer, FILE *file) {
  if (outer->read_window) {
    auto *w = static_cast<read_window *>(outer->read_window);
    return w->usable ? w : nullptr;
  }
  if (!outer->cacheable || outer->direction != read_direction) return nullptr;
  auto *w = static_cast<read_window *>(std::malloc(sizeof(read_window)));
  if (!w) return nullptr;
  w->usable = false;
  w->fd = fileno(file);
  w->start = 0;
  w->count = 0;
  if (w->fd >= 0 && fstat(w->fd, &w->status) == 0 && S_ISREG(w->status.st_mode)) {
    w->pos = real_ftell(file);
    w->usable = w->pos >= 0;
  }
  outer->read_window = w;
  return w->usable ? w : nullptr;
}

void drop_window(kix *akix) {
  std::free(akix->read_window);
  akix->read_window = nullptr;
}

// The position of the stream, wherever it is kept.
file_ptr stream_position(kix *outer) {
  auto *w = static_cast<read_window *>(outer->read_window);
  if (w && w->usable) return w->pos;
  return real_ftell(stream_of(outer));
}

// Like fread: a short count at the end of the file sets "File truncated", a
// failure "System call error" and gives -1 when nothing was read.
file_ptr window_read(read_window *w, void *buf, file_ptr nbytes) {
  auto *out = static_cast<unsigned char *>(buf);
  const std::size_t want = static_cast<std::size_t>(nbytes);
  std::size_t done = 0;
  while (done < want) {
    if (w->pos >= w->start && w->pos < w->start + static_cast<file_ptr>(w->count)) {
      std::size_t offset = static_cast<std::size_t>(w->pos - w->start);
      std::size_t n = w->count - offset;
      if (n > want - done) n = want - done;
      std::memcpy(out + done, w->bytes + offset, n);
      done += n;
      w->pos += static_cast<file_ptr>(n);
      continue;
    }
    const bool direct = want - done >= window_size;
    // A window starts at the block that holds the position: reads that
    // step back a little, as the walks over one member's tables do, then
    // still find their bytes.
    const file_ptr start = direct ? w->pos : w->pos - w->pos % window_align;
    ssize_t got =
        direct ? pread(w->fd, out + done, want - done, w->pos) : pread(w->fd, w->bytes, window_size, start);
    if (got < 0) {
      if (errno == EINTR) continue;
      kix_set_error(kix_error_system_call);
      return done ? static_cast<file_ptr>(done) : -1;
    }
    if (got <= w->pos - start) {
      kix_set_error(kix_error_file_truncated);
      break;
    }
    if (direct) {
      done += static_cast<std::size_t>(got);
      w->pos += got;
    } else {
      w->start = start;
      w->count = static_cast<std::size_t>(got);
    }
  }
  return static_cast<file_ptr>(done);
}

// Link the descriptor in just before the current most recent member; the
// caller makes it the most recent.
void insert(kix *akix) {
  if (!kix_last_cache) {
    akix->lru_prev = akix;
    akix->lru_next = akix;
    return;
  }
  akix->lru_next = kix_last_cache;
  akix->lru_prev = kix_last_cache->lru_prev;
  akix->lru_prev->lru_next = akix;
  akix->lru_next->lru_prev = akix;
}

void snip(kix *akix) {
  akix->lru_prev->lru_next = akix->lru_next;
  akix->lru_next->lru_prev = akix->lru_prev;
  if (akix == kix_last_cache) {
    kix_last_cache = akix->lru_next;
    if (akix == kix_last_cache) kix_last_cache = nullptr;
  }
}

kix_boolean kix_cache_delete(kix *akix) {
  kix_boolean ret = true;
  if (std::fclose(stream_of(akix)) != 0) {
    kix_set_error(kix_error_system_call);
    ret = false;
  }
  snip(akix);
  akix->iostream = nullptr;
  drop_window(akix);
  --open_files;
  return ret;
}

// Close the least recently used descriptor that may be reopened by name.
// Descriptors opened from a caller's stream or file descriptor are never
// chosen: they could not be reopened.
kix_boolean close_one() {
  if (!kix_last_cache) return true;
  kix *to_kill = kix_last_cache->lru_prev;
  while (!to_kill->cacheable) {
    if (to_kill == kix_last_cache) return true;
    to_kill = to_kill->lru_prev;
  }
  to_kill->where = static_cast<ufile_ptr>(stream_position(to_kill));
  return kix_cache_delete(to_kill);
}

bool cache_is_full() {
  return open_files >= kix_cache_max_open();
}

FILE *open_for_direction(kix *akix) {
  switch (akix->direction) {
    case read_direction:
    case no_direction:
      return real_fopen(akix->filename, "rb");
    case write_direction:
    case both_direction:
      break;
  }
  if (akix->opened_once) {
    // A reopen must not truncate what was written before.
    FILE *file = real_fopen(akix->filename, "r+b");
    return file ? file : real_fopen(akix->filename, "w+b");
  }
  // Remove an old file first, so that writing never goes through a link
  // into another file; only ordinary files are removed.
  struct stat s;
  if (stat(akix->filename, &s) == 0 && s.st_size != 0) unlink_if_ordinary(akix->filename);
  FILE *file = real_fopen(akix->filename, "w+b");
  akix->opened_once = true;
  return file;
}

FILE *kix_cache_lookup(kix *akix, int flags) {
  return akix == kix_last_cache ? stream_of(akix) : kix_cache_lookup_worker(akix, flags);
}

}  // namespace

unsigned int kix_cache_max_open(void) {
  if (max_open_files == 0) {
    // An eighth of the process's limit leaves room for the caller's own
    // files; a tight limit still lets the cache keep a few open.
    constexpr long share_of_limit = 8;
    constexpr long min_open_files = 10;
    long max;
    struct rlimit rlim;
    if (getrlimit(RLIMIT_NOFILE, &rlim) == 0 && rlim.rlim_cur != RLIM_INFINITY)
      max = static_cast<long>(rlim.rlim_cur / share_of_limit);
    else
      max = sysconf(_SC_OPEN_MAX) / share_of_limit;
    max_open_files = max < min_open_files ? min_open_files : static_cast<unsigned int>(max);
  }
  return max_open_files;
}

kix_boolean kix_cache_init(kix *akix) {
  // A descriptor without a stream would crash the first read; refuse it.
  if (!akix->iostream) {
    kix_assert(__FILE__, __LINE__);
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (cache_is_full() && !close_one()) return false;
  akix->iovec = &cache_iovec;
  insert(akix);
  kix_last_cache = akix;
  ++open_files;
  return true;
}

kix_boolean kix_cache_close(kix *akix) {
  if (akix->iovec != &cache_iovec || !akix->iostream) return true;
  return kix_cache_delete(akix);
}

kix_boolean kix_cache_close_all(void) {
  kix_boolean ret = true;
  while (kix_last_cache) ret = kix_cache_delete(kix_last_cache) && ret;
  return ret;
}

FILE *kix_open_file(kix *akix) {
  akix->cacheable = true;
  if (cache_is_full() && !close_one()) return nullptr;
  akix->iostream = open_for_direction(akix);
  if (!akix->iostream) {
    kix_set_error(kix_error_system_call);
    return nullptr;
  }
  if (!kix_cache_init(akix)) {
    std::fclose(stream_of(akix));
    akix->iostream = nullptr;
    return nullptr;
  }
  return stream_of(akix);
}

FILE *kix_cache_lookup_worker(kix *akix, int flags) {
  if (akix->flags & KIX_IN_MEMORY) _kix_abort(__FILE__, __LINE__, "kix_cache_lookup_worker");

  kix *asked = akix;
  while (akix->my_archive) akix = akix->my_archive;

  if (akix->iostream) {
    if (akix != kix_last_cache) {
      snip(akix);
      insert(akix);
      kix_last_cache = akix;
    }
    return stream_of(akix);
  }
  if (flags & CACHE_NO_OPEN) return nullptr;

  if (FILE *file = kix_open_file(akix)) {
    if (flags & CACHE_NO_SEEK) return file;
    if (real_fseek(file, static_cast<file_ptr>(akix->where), SEEK_SET) == 0 || (flags & CACHE_NO_SEEK_ERROR))
      return file;
    kix_set_error(kix_error_system_call);
  }
  (*_kix_error_handler)("reopening %B: %s\n", asked, kix_errmsg(kix_get_error()));
  return nullptr;
}

// ---------------------------------------------------------------------------
// The iovec of real files.

namespace {

file_ptr cache_bread_1(kix *akix, void *buf, file_ptr nbytes) {
  FILE *f = kix_cache_lookup(akix, CACHE_NORMAL);
  if (!f) return 0;
  std::size_t want = static_cast<std::size_t>(nbytes);
  std::size_t nread = std::fread(buf, 1, want, f);
  if (nread < want) {
    if (std::ferror(f)) {
      kix_set_error(kix_error_system_call);
      return -1;
    }
    kix_set_error(kix_error_file_truncated);
  }
  return static_cast<file_ptr>(nread);
}

file_ptr cache_bread(kix *akix, void *buf, file_ptr nbytes) {
  if (nbytes <= 0) return 0;
  FILE *f = kix_cache_lookup(akix, CACHE_NORMAL);
  if (!f) return 0;
  if (read_window *w = window_of(outermost(akix), f)) return window_read(w, buf, nbytes);
  file_ptr total = 0;
  while (total < nbytes) {
    file_ptr piece = nbytes - total < max_read_piece ? nbytes - total : max_read_piece;
    file_ptr got = cache_bread_1(akix, static_cast<char *>(buf) + total, piece);
    if (got <= 0) return total == 0 ? got : total;
    total += got;
    if (got < piece) break;
  }
  return total;
}

file_ptr cache_bwrite(kix *akix, const void *buf, file_ptr nbytes) {
  FILE *f = kix_cache_lookup(akix, CACHE_NORMAL);
  if (!f) return 0;
  if (read_window *w = window_of(outermost(akix), f)) {
    // The stream was opened for reading, so this fails; it fails as the
    // C library says, at the position the cache keeps.
    if (real_fseek(f, w->pos, SEEK_SET) != 0) {
      kix_set_error(kix_error_system_call);
      return -1;
    }
    w->count = 0;
  }
  std::size_t want = static_cast<std::size_t>(nbytes);
  std::size_t nwrite = std::fwrite(buf, 1, want, f);
  if (nwrite < want && std::ferror(f)) {
    kix_set_error(kix_error_system_call);
    return -1;
  }
  return static_cast<file_ptr>(nwrite);
}

file_ptr cache_btell(kix *akix) {
  FILE *f = kix_cache_lookup(akix, CACHE_NO_OPEN);
  if (!f) return static_cast<file_ptr>(akix->where);
  if (read_window *w = window_of(outermost(akix), f)) return w->pos;
  return real_ftell(f);
}

int cache_bseek(kix *akix, file_ptr offset, int whence) {
  // A relative seek needs the stream where it was; an absolute one does not.
  FILE *f = kix_cache_lookup(akix, whence == SEEK_CUR ? CACHE_NORMAL : CACHE_NO_SEEK);
  if (!f) return -1;
  read_window *w = window_of(outermost(akix), f);
  if (!w) return real_fseek(f, offset, whence);
  file_ptr base = whence == SEEK_CUR ? w->pos : whence == SEEK_END ? w->status.st_size : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  // Positions past the end are allowed, as for any ordinary file; a
  // negative one is not.
  if (offset < -base || offset > INT64_MAX - base) {
    errno = EINVAL;
    return -1;
  }
  w->pos = base + offset;
  return 0;
}

int cache_bclose(kix *akix) {
  if (akix->iovec != &cache_iovec || !akix->iostream) return 0;
  return kix_cache_delete(akix) ? 0 : -1;
}

int cache_bflush(kix *akix) {
  FILE *f = kix_cache_lookup(akix, CACHE_NO_OPEN);
  if (!f) return 0;
  int sts = std::fflush(f);
  if (sts < 0) kix_set_error(kix_error_system_call);
  return sts;
}

int cache_bstat(kix *akix, struct stat *sb) {
  FILE *f = kix_cache_lookup(akix, CACHE_NO_SEEK_ERROR);
  if (!f) return -1;
  if (read_window *w = window_of(outermost(akix), f)) {
    *sb = w->status;
    return 0;
  }
  int sts = fstat(fileno(f), sb);
  if (sts < 0) kix_set_error(kix_error_system_call);
  return sts;
}

void *cache_bmmap(kix *akix, void *, kix_size_type, int, int, file_ptr, void **, kix_size_type *) {
  if (akix->flags & KIX_IN_MEMORY) _kix_abort(__FILE__, __LINE__, "cache_bmmap");
  return reinterpret_cast<void *>(~static_cast<std::uintptr_t>(0));
}

}  // namespace

const kix_iovec cache_iovec = {
    .bread = &cache_bread,
    .bwrite = &cache_bwrite,
    .btell = &cache_btell,
    .bseek = &cache_bseek,
    .bclose = &cache_bclose,
    .bflush = &cache_bflush,
    .bstat = &cache_bstat,
    .bmmap = &cache_bmmap,
};
