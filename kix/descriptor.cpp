// Descriptors: creation by every kind of opener, the per-descriptor memory
// pool, closing and freeing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "libkix.h"
#include "objalloc.h"

unsigned int kix_use_reserved_id = 0;

// A section table starts small: most files have few sections, and the table
// grows as they are added.  Sections are found by name and walked through
// the descriptor's list, never through the table's buckets, so neither the
// table's size nor its hash shows: names, often long, hash eight bytes at
// a time.
kix_boolean _kix_section_table_init(kix_hash_table *table) {
  constexpr unsigned int initial_section_buckets = 13;
  if (!kix_hash_table_init_n(table, kix_section_hash_newfunc, sizeof(struct section_hash_entry),
                             initial_section_buckets))
    return false;
  table->word_hash = 1;
  return true;
}

namespace {

// Ids count up from 0; reserved ids count down from 0xFFFFFFFF, for callers
// that need descriptors whose ids never collide with ordinary ones.
unsigned int kix_id_counter = 0;
unsigned int kix_reserved_id_counter = 0;

// The largest request the pool can take: rounding it up to a multiple of 8
// must stay below 2^32.
const kix_size_type max_pool_request = 0xFFFFFFF8u;

unsigned int next_descriptor_id() {
  if (kix_use_reserved_id != 0) {
    --kix_use_reserved_id;
    return --kix_reserved_id_counter;
  }
  return kix_id_counter++;
}

// A descriptor an opener is still building: deleted on every failure path,
// handed to the caller with release().
struct descriptor_deleter {
  void operator()(kix *akix) const { _kix_delete_kix(akix); }
};
using owned_kix = std::unique_ptr<kix, descriptor_deleter>;

// A new descriptor with the vector TARGET names, or none.
owned_kix new_kix_for_target(const char *target) {
  owned_kix nkix(_kix_new_kix());
  if (nkix == nullptr || kix_find_target(target, nkix.get()) == nullptr) return nullptr;
  return nkix;
}

}  // namespace

void kix_init(void) {}

kix *_kix_new_kix(void) {
  kix_unique_ptr<kix> nkix(static_cast<kix *>(kix_zmalloc(sizeof(kix))));
  if (nkix == nullptr) return nullptr;
  nkix->id = next_descriptor_id();
  nkix->memory = objalloc_create();
  if (nkix->memory == nullptr) {
    kix_set_error(kix_error_no_memory);
    return nullptr;
  }
  nkix->arch_info = &kix_default_arch_struct;
  nkix->direction = no_direction;
  if (!_kix_section_table_init(&nkix->section_htab)) {
    objalloc_free(static_cast<objalloc *>(nkix->memory));
    return nullptr;
  }
  nkix->format = kix_unknown;
  return nkix.release();
}

kix *_kix_new_kix_contained_in(kix *okix) {
  kix *nkix = _kix_new_kix();
  if (nkix == nullptr) return nullptr;
  nkix->xvec = okix->xvec;
  nkix->iovec = okix->iovec;
  // Members of a callback archive read through the archive's own stream;
  // members of real files find the stream through the cache.
  if (okix->iovec == &opncls_iovec) nkix->iostream = okix->iostream;
  nkix->my_archive = okix;
  nkix->direction = read_direction;
  nkix->target_defaulted = okix->target_defaulted;
  return nkix;
}

void _kix_delete_kix(kix *akix) {
  if (akix->memory != nullptr) {
    kix_hash_table_free(&akix->section_htab);
    objalloc_free(static_cast<objalloc *>(akix->memory));
  }
  std::free(akix->arelt_data);
  std::free(akix);
}

kix_boolean _kix_free_cached_info(kix *akix) {
  if (akix->memory == nullptr) return true;
  kix_hash_table_free(&akix->section_htab);
  objalloc_free(static_cast<objalloc *>(akix->memory));
  akix->sections = nullptr;
  akix->section_last = nullptr;
  akix->outsymbols = nullptr;
  akix->tdata.any = nullptr;
  akix->usrdata = nullptr;
  akix->memory = nullptr;
  return true;
}

namespace {

// A '+' right after the first letter opens for both; otherwise only a
// leading 'r' reads ("rb+" therefore reads).
enum kix_direction direction_from_mode(const char *mode) {
  if ((mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a') && mode[1] == '+') return both_direction;
  if (mode[0] == 'r') return read_direction;
  return write_direction;
}

// Enters a freshly opened descriptor into the open-file cache; a refusal
// closes the stream the opener made, so nothing is left open.
bool enter_cache_or_close(kix *nkix, bool close_stream) {
  if (kix_cache_init(nkix)) return true;
  if (close_stream && nkix->iostream != nullptr) std::fclose(static_cast<FILE *>(nkix->iostream));
  nkix->iostream = nullptr;
  return false;
}

}  // namespace

kix *kix_fopen(const char *filename, const char *target, const char *mode, int fd) {
  owned_kix nkix = new_kix_for_target(target);
  if (nkix == nullptr) {
    if (fd != -1) close(fd);
    return nullptr;
  }
  if (fd != -1)
    nkix->iostream = fdopen(fd, mode);
  else
    nkix->iostream = real_fopen(filename, mode);
  if (nkix->iostream == nullptr) {
    kix_set_error(kix_error_system_call);
    return nullptr;
  }
  nkix->filename = filename;
  nkix->direction = direction_from_mode(mode);
  if (!enter_cache_or_close(nkix.get(), true)) return nullptr;
  nkix->opened_once = 1;
  // Only a file opened by name can be closed by the cache and reopened.
  if (fd == -1) nkix->cacheable = 1;
  return nkix.release();
}

kix *kix_openr(const char *filename, const char *target) {
  return kix_fopen(filename, target, "rb", -1);
}

kix *kix_fdopenr(const char *filename, const char *target, int fd) {
  int fdflags = fcntl(fd, F_GETFL, 0);
  if (fdflags == -1) {
    int saved = errno;
    close(fd);
    errno = saved;
    kix_set_error(kix_error_system_call);
    return nullptr;
  }
  const char *mode;
  switch (fdflags & O_ACCMODE) {
    case O_RDONLY:
      mode = "rb";
      break;
    case O_WRONLY:
    case O_RDWR:
      mode = "r+b";
      break;
    default:
      _kix_abort(__FILE__, __LINE__, "kix_fdopenr");
  }
  return kix_fopen(filename, target, mode, fd);
}

kix *kix_openstreamr(const char *filename, const char *target, void *stream) {
  owned_kix nkix = new_kix_for_target(target);
  if (nkix == nullptr) return nullptr;
  nkix->iostream = stream;
  nkix->filename = filename;
  nkix->direction = read_direction;
  // The caller's stream stays the caller's when the descriptor cannot be made.
  if (!enter_cache_or_close(nkix.get(), false)) return nullptr;
  return nkix.release();
}

kix *kix_openr_iovec(const char *filename, const char *target,
                     void *(*open_func)(kix *nkix, void *open_closure), void *open_closure,
                     file_ptr (*pread_func)(kix *nkix, void *stream, void *buf, file_ptr nbytes,
                                            file_ptr offset),
                     int (*close_func)(kix *nkix, void *stream),
                     int (*stat_func)(kix *akix, void *stream, struct stat *sb)) {
  owned_kix nkix = new_kix_for_target(target);
  if (nkix == nullptr) return nullptr;
  nkix->direction = read_direction;
  nkix->filename = filename;
  void *stream = open_func(nkix.get(), open_closure);
  if (stream == nullptr) return nullptr;
  struct opncls *vec = static_cast<struct opncls *>(kix_zalloc(nkix.get(), sizeof(struct opncls)));
  if (vec == nullptr) {
    if (close_func != nullptr) close_func(nkix.get(), stream);
    return nullptr;
  }
  vec->stream = stream;
  vec->pread = pread_func;
  vec->close = close_func;
  vec->stat = stat_func;
  vec->where = 0;
  nkix->iostream = vec;
  nkix->iovec = &opncls_iovec;
  return nkix.release();
}

kix *kix_openw(const char *filename, const char *target) {
  owned_kix nkix = new_kix_for_target(target);
  if (nkix == nullptr) return nullptr;
  nkix->direction = write_direction;
  nkix->filename = filename;
  if (kix_open_file(nkix.get()) == nullptr) {
    kix_set_error(kix_error_system_call);
    return nullptr;
  }
  return nkix.release();
}

kix *kix_create(const char *filename, kix *templ) {
  kix *nkix = _kix_new_kix();
  if (nkix == nullptr) return nullptr;
  nkix->filename = filename;
  // Without a template the new descriptor takes the default vector.
  if (templ != nullptr)
    nkix->xvec = templ->xvec;
  else
    kix_find_target("default", nkix);
  nkix->direction = no_direction;
  kix_set_format(nkix, kix_object);
  return nkix;
}

kix_boolean kix_make_writable(kix *akix) {
  if (akix->direction != no_direction) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  struct kix_in_memory *bim = static_cast<struct kix_in_memory *>(kix_zmalloc(sizeof(struct kix_in_memory)));
  if (bim == nullptr) return false;
  akix->iostream = bim;
  akix->flags |= KIX_IN_MEMORY;
  akix->iovec = &_kix_memory_iovec;
  akix->origin = 0;
  akix->direction = write_direction;
  akix->where = 0;
  return true;
}

namespace {

// Brings a descriptor back to how a reading opener leaves it.
void reset_for_reading(kix *akix) {
  akix->arch_info = &kix_default_arch_struct;
  akix->where = 0;
  akix->format = kix_unknown;
  akix->my_archive = nullptr;
  akix->origin = 0;
  akix->opened_once = 0;
  akix->output_has_begun = 0;
  akix->cacheable = 0;
  akix->mtime_set = 0;
  akix->section_count = 0;
  akix->usrdata = nullptr;
  akix->flags |= KIX_IN_MEMORY;
  akix->target_defaulted = 1;
  akix->direction = read_direction;
  akix->sections = nullptr;
  akix->symcount = 0;
  akix->outsymbols = nullptr;
  akix->tdata.any = nullptr;
  kix_section_list_clear(akix);
}

}  // namespace

kix_boolean kix_make_readable(kix *akix) {
  if (akix->direction != write_direction || (akix->flags & KIX_IN_MEMORY) == 0) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (!akix->xvec->_kix_write_contents[akix->format](akix)) return false;
  if (!akix->xvec->_close_and_cleanup(akix)) return false;
  reset_for_reading(akix);
  kix_check_format(akix, kix_object);
  return true;
}

namespace {

// An executable written by the library gets the execute bits that the
// process's file-creation mask allows.
void make_executable_if_needed(kix *akix, bool closed_ok) {
  if (!closed_ok || akix->direction != write_direction || (akix->flags & (EXEC_P | DYNAMIC)) == 0) return;
  if (akix->filename == nullptr) return;
  struct stat buf;
  if (stat(akix->filename, &buf) != 0 || !S_ISREG(buf.st_mode)) return;
  mode_t mask = umask(0);
  umask(mask);
  constexpr mode_t all_permissions = S_IRWXU | S_IRWXG | S_IRWXO;
  chmod(akix->filename, all_permissions & (buf.st_mode | ((S_IXUSR | S_IXGRP | S_IXOTH) & ~mask)));
}

// A descriptor that never had a stream (kix_create) has nothing to close,
// and a member of a callback archive reads through the archive's stream,
// which only the archive closes.
bool close_stream(kix *akix) {
  const bool shares_stream = akix->my_archive != nullptr && akix->iostream != nullptr &&
                             akix->iostream == akix->my_archive->iostream;
  return akix->iovec == nullptr || shares_stream || akix->iovec->bclose(akix) == 0;
}

}  // namespace

kix_boolean kix_close(kix *akix) {
  if (akix->direction == write_direction || akix->direction == both_direction) {
    if (!akix->xvec->_kix_write_contents[akix->format](akix)) return false;
  }
  if (!akix->xvec->_close_and_cleanup(akix)) return false;
  bool ok = close_stream(akix);
  make_executable_if_needed(akix, ok);
  _kix_delete_kix(akix);
  return ok;
}

kix_boolean kix_close_all_done(kix *akix) {
  // The stream goes whatever it is: a file, a buffer in memory (which would
  // otherwise be lost) or the caller's callbacks.
  bool ok = close_stream(akix);
  make_executable_if_needed(akix, ok);
  _kix_delete_kix(akix);
  return ok;
}

void *kix_alloc(kix *akix, kix_size_type size) {
  if (size > max_pool_request) {
    kix_set_error(kix_error_no_memory);
    return nullptr;
  }
  void *block = objalloc_alloc(static_cast<objalloc *>(akix->memory), static_cast<unsigned long>(size));
  if (block == nullptr) kix_set_error(kix_error_no_memory);
  return block;
}

namespace {

// The product of a count and an element size, or false ("Memory exhausted")
// when it overflows or exceeds what the pool can take.
bool pool_product(kix_size_type nmemb, kix_size_type size, kix_size_type *product) {
  if ((size == 0 || nmemb <= ~static_cast<kix_size_type>(0) / size) && nmemb * size <= max_pool_request) {
    *product = nmemb * size;
    return true;
  }
  kix_set_error(kix_error_no_memory);
  return false;
}

}  // namespace

void *kix_alloc2(kix *akix, kix_size_type nmemb, kix_size_type size) {
  kix_size_type product;
  if (!pool_product(nmemb, size, &product)) return nullptr;
  return kix_alloc(akix, product);
}

void *kix_zalloc(kix *akix, kix_size_type size) {
  void *block = kix_alloc(akix, size);
  if (block != nullptr) std::memset(block, 0, static_cast<std::size_t>(size));
  return block;
}

void *kix_zalloc2(kix *akix, kix_size_type nmemb, kix_size_type size) {
  kix_size_type product;
  if (!pool_product(nmemb, size, &product)) return nullptr;
  return kix_zalloc(akix, product);
}

void kix_release(kix *akix, void *block) {
  objalloc_free_block(static_cast<objalloc *>(akix->memory), block);
}
