// The I/O layer: every access to a descriptor's bytes goes through its
// iovec.  The wrappers keep the descriptor's logical position, map the
// positions of archive members onto the containing file, stop reads at the
// end of a member and turn stream failures into library errors.  Two of the
// three iovecs live here: in-memory files and caller callbacks; real files
// use the open-file cache's.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "libkix.h"

namespace {

const void *const no_mapping = reinterpret_cast<void *>(~static_cast<std::uintptr_t>(0));

// Neither in-memory files nor caller callbacks can be mapped.
void *no_bmmap(kix *, void *, kix_size_type, int, int, file_ptr, void **, kix_size_type *) {
  return const_cast<void *>(no_mapping);
}

kix_size_type member_size(const kix *akix) {
  return static_cast<const areltdata *>(akix->arelt_data)->parsed_size;
}

// Positions of an archive member are relative to its own start; its stream
// belongs to the outermost archive.  Sum the origins of the member and of
// every enclosing member, not of the outermost file.
file_ptr origins_up_the_chain(const kix *akix) {
  file_ptr total = 0;
  for (const kix *a = akix; a->my_archive; a = a->my_archive) total += static_cast<file_ptr>(a->origin);
  return total;
}

}  // namespace

file_ptr kix_bread(void *buf, kix_size_type size, kix *akix) {
  if (akix->arelt_data) {
    kix_size_type maxbytes = member_size(akix);
    if (akix->where >= maxbytes) return 0;
    if (size > maxbytes - akix->where) size = maxbytes - akix->where;
  }
  file_ptr nread = akix->iovec ? akix->iovec->bread(akix, buf, static_cast<file_ptr>(size)) : 0;
  if (nread != -1) akix->where += nread;
  return nread;
}

file_ptr kix_bwrite(const void *buf, kix_size_type size, kix *akix) {
  file_ptr nwrote = akix->iovec ? akix->iovec->bwrite(akix, buf, static_cast<file_ptr>(size)) : 0;
  if (nwrote != -1) akix->where += nwrote;
  if (static_cast<kix_size_type>(nwrote) != size) {
    errno = ENOSPC;
    kix_set_error(kix_error_system_call);
  }
  return nwrote;
}

file_ptr kix_tell(kix *akix) {
  if (!akix->iovec) return 0;
  file_ptr ptr = akix->iovec->btell(akix) - origins_up_the_chain(akix);
  akix->where = static_cast<ufile_ptr>(ptr);
  return ptr;
}

int kix_seek(kix *akix, file_ptr position, int direction) {
  if (direction != SEEK_SET && direction != SEEK_CUR) kix_assert(__FILE__, __LINE__);
  if (direction == SEEK_CUR && position == 0) return 0;
  // Members of one archive share its stream, so only a plain file may trust
  // that the stream already stands at `where`.
  if (akix->format != kix_archive && !akix->my_archive && direction == SEEK_SET &&
      static_cast<ufile_ptr>(position) == akix->where)
    return 0;

  file_ptr file_position = position;
  int result;
  if (direction == SEEK_SET && __builtin_add_overflow(position, origins_up_the_chain(akix), &file_position)) {
    // A member's offset that no file can reach (a damaged header): the
    // seek fails as one past the end of the file does.
    errno = EINVAL;
    result = -1;
  } else {
    result = akix->iovec ? akix->iovec->bseek(akix, file_position, direction) : -1;
  }
  if (result != 0) {
    int hold_errno = errno;
    kix_tell(akix);
    if (hold_errno == EINVAL)
      kix_set_error(kix_error_file_truncated);
    else {
      kix_set_error(kix_error_system_call);
      errno = hold_errno;
    }
    return result;
  }
  if (direction == SEEK_SET)
    akix->where = static_cast<ufile_ptr>(position);
  else
    akix->where += position;
  return 0;
}

int kix_flush(kix *akix) {
  return akix->iovec ? akix->iovec->bflush(akix) : 0;
}

int kix_stat(kix *akix, struct stat *statbuf) {
  int result = akix->iovec ? akix->iovec->bstat(akix, statbuf) : -1;
  if (result < 0) kix_set_error(kix_error_system_call);
  return result;
}

void *kix_mmap(kix *akix, void *addr, kix_size_type len, int prot, int flags, file_ptr offset,
               void **map_addr, kix_size_type *map_len) {
  if (!akix->iovec) return const_cast<void *>(no_mapping);
  return akix->iovec->bmmap(akix, addr, len, prot, flags, offset, map_addr, map_len);
}

long kix_get_mtime(kix *akix) {
  if (akix->mtime_set) return akix->mtime;
  if (!akix->iovec) return 0;
  struct stat buf;
  if (akix->iovec->bstat(akix, &buf) != 0) return 0;
  akix->mtime = static_cast<decltype(akix->mtime)>(buf.st_mtime);
  return akix->mtime;
}

file_ptr kix_get_size(kix *akix) {
  if (!akix->iovec) return 0;
  struct stat buf;
  if (akix->iovec->bstat(akix, &buf) != 0) return 0;
  return buf.st_size;
}

FILE *real_fopen(const char *filename, const char *modes) {
  FILE *file = std::fopen(filename, modes);
  if (file) {
    // Child processes of a caller must not inherit the library's files.
    int fd = fileno(file);
    int flags = fcntl(fd, F_GETFD, 0);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return file;
}

file_ptr real_ftell(FILE *file) {
  return ftello(file);
}

int real_fseek(FILE *file, file_ptr offset, int whence) {
  return fseeko(file, offset, whence);
}

// ---------------------------------------------------------------------------
// In-memory files.  The buffer's capacity is the size rounded up to 128
// bytes; growth reallocates only when the capacity grows and zeroes what it
// adds, so that a hole left by a write or seek past the end reads as zeros.

namespace {

kix_in_memory *memory_of(kix *akix) {
  return static_cast<kix_in_memory *>(akix->iostream);
}

constexpr kix_size_type capacity_step = 128;

kix_size_type capacity_for(kix_size_type size) {
  return (size + capacity_step - 1) & ~static_cast<kix_size_type>(capacity_step - 1);
}

// Grow the contents to `newsize` bytes.  When the buffer cannot grow the old
// buffer and size are kept, so what was written so far is not lost.
bool grow_memory(kix_in_memory *bim, kix_size_type newsize) {
  kix_size_type oldcap = capacity_for(bim->size);
  kix_size_type newcap = capacity_for(newsize);
  if (newcap > oldcap) {
    void *grown = kix_realloc(bim->buffer, newcap);
    if (!grown) return false;
    bim->buffer = static_cast<kix_byte *>(grown);
    std::memset(bim->buffer + oldcap, 0, static_cast<std::size_t>(newcap - oldcap));
  }
  bim->size = newsize;
  return true;
}

file_ptr memory_bread(kix *akix, void *ptr, file_ptr size) {
  kix_in_memory *bim = memory_of(akix);
  kix_size_type get = static_cast<kix_size_type>(size);
  if (akix->where > bim->size || get > bim->size - akix->where) {
    get = akix->where < bim->size ? bim->size - akix->where : 0;
    kix_set_error(kix_error_file_truncated);
  }
  if (get) std::memcpy(ptr, bim->buffer + akix->where, static_cast<std::size_t>(get));
  return static_cast<file_ptr>(get);
}

file_ptr memory_bwrite(kix *akix, const void *ptr, file_ptr size) {
  kix_in_memory *bim = memory_of(akix);
  kix_size_type count = static_cast<kix_size_type>(size);
  if (count > ~static_cast<kix_size_type>(0) - akix->where) {
    kix_set_error(kix_error_no_memory);
    return -1;
  }
  if (akix->where + count > bim->size && !grow_memory(bim, akix->where + count)) return -1;
  if (count) std::memcpy(bim->buffer + akix->where, ptr, static_cast<std::size_t>(count));
  return size;
}

file_ptr memory_btell(kix *akix) {
  return static_cast<file_ptr>(akix->where);
}

int memory_bseek(kix *akix, file_ptr position, int direction) {
  kix_in_memory *bim = memory_of(akix);
  file_ptr nwhere = direction == SEEK_SET ? position : static_cast<file_ptr>(akix->where) + position;
  if (nwhere < 0) {
    akix->where = 0;
    errno = EINVAL;
    return -1;
  }
  if (static_cast<kix_size_type>(nwhere) > bim->size) {
    if (akix->direction == write_direction || akix->direction == both_direction) {
      if (!grow_memory(bim, static_cast<kix_size_type>(nwhere))) {
        errno = EINVAL;
        return -1;
      }
    } else {
      akix->where = bim->size;
      errno = EINVAL;
      kix_set_error(kix_error_file_truncated);
      return -1;
    }
  }
  return 0;
}

int memory_bclose(kix *akix) {
  kix_in_memory *bim = memory_of(akix);
  if (bim) {
    std::free(bim->buffer);
    std::free(bim);
  }
  akix->iostream = nullptr;
  return 0;
}

int memory_bflush(kix *) {
  return 0;
}

int memory_bstat(kix *akix, struct stat *statbuf) {
  std::memset(statbuf, 0, sizeof(*statbuf));
  statbuf->st_size = static_cast<off_t>(memory_of(akix)->size);
  return 0;
}

}  // namespace

const kix_iovec _kix_memory_iovec = {
    .bread = &memory_bread,
    .bwrite = &memory_bwrite,
    .btell = &memory_btell,
    .bseek = &memory_bseek,
    .bclose = &memory_bclose,
    .bflush = &memory_bflush,
    .bstat = &memory_bstat,
    .bmmap = &no_bmmap,
};

// ---------------------------------------------------------------------------
// Caller callbacks: reads are positioned, so the record keeps its own
// position; such descriptors are read-only.

namespace {

opncls *callbacks_of(kix *akix) {
  return static_cast<opncls *>(akix->iostream);
}

file_ptr opncls_bread(kix *akix, void *buf, file_ptr nbytes) {
  opncls *vec = callbacks_of(akix);
  file_ptr nread = vec->pread(akix, vec->stream, buf, nbytes, vec->where);
  if (nread >= 0) vec->where += nread;
  return nread;
}

file_ptr opncls_bwrite(kix *, const void *, file_ptr) {
  return -1;
}

file_ptr opncls_btell(kix *akix) {
  return callbacks_of(akix)->where;
}

int opncls_bseek(kix *akix, file_ptr offset, int whence) {
  opncls *vec = callbacks_of(akix);
  switch (whence) {
    case SEEK_SET:
      vec->where = offset;
      break;
    case SEEK_CUR:
      vec->where += offset;
      break;
    case SEEK_END:
      return -1;
  }
  return 0;
}

int opncls_bclose(kix *akix) {
  opncls *vec = callbacks_of(akix);
  int status = 0;
  if (vec && vec->close) status = vec->close(akix, vec->stream);
  akix->iostream = nullptr;
  return status;
}

int opncls_bflush(kix *) {
  return 0;
}

int opncls_bstat(kix *akix, struct stat *sb) {
  opncls *vec = callbacks_of(akix);
  std::memset(sb, 0, sizeof(*sb));
  if (!vec->stat) return 0;
  return vec->stat(akix, vec->stream, sb);
}

}  // namespace

const kix_iovec opncls_iovec = {
    .bread = &opncls_bread,
    .bwrite = &opncls_bwrite,
    .btell = &opncls_btell,
    .bseek = &opncls_bseek,
    .bclose = &opncls_bclose,
    .bflush = &opncls_bflush,
    .bstat = &opncls_bstat,
    .bmmap = &no_bmmap,
};
