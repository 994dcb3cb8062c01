// Object pools.  Blocks are carved from chunks of CHUNK_SIZE bytes; a
// request of BIG_REQUEST bytes or more that does not fit in the current
// chunk gets a chunk of its own, so that the rest of the current chunk is
// not wasted.  Chunks are linked newest
// first, which makes releasing back to a mark a walk from the head.
#include "objalloc.h"

#include <cstdint>
#include <cstdlib>

namespace {
// Header at the start of every chunk.
struct objalloc_chunk {
  objalloc_chunk *next;  // the next older chunk
  // None for a chunk of small objects.  For a chunk that holds one large
  // object: the pool's current pointer when the chunk was made, which tells
  // objalloc_free_block whether the chunk is older or newer than a block.
  char *current_ptr;
};

constexpr unsigned long round_up(unsigned long n) {
  return (n + OBJALLOC_ALIGN - 1) & ~static_cast<unsigned long>(OBJALLOC_ALIGN - 1);
}

constexpr unsigned long CHUNK_HEADER_SIZE = round_up(sizeof(objalloc_chunk));
// With the C allocator's own overhead a chunk fills whole pages.
constexpr unsigned long CHUNK_SIZE = 4096 - 32;
constexpr unsigned long BIG_REQUEST = 512;

char *chunk_start(objalloc_chunk *chunk) {
  return reinterpret_cast<char *>(chunk) + CHUNK_HEADER_SIZE;
}

char *chunk_end(objalloc_chunk *chunk) {
  return reinterpret_cast<char *>(chunk) + CHUNK_SIZE;
}

bool is_small_chunk(const objalloc_chunk *chunk) {
  return chunk->current_ptr == nullptr;
}

objalloc_chunk *new_small_chunk(objalloc_chunk *next) {
  objalloc_chunk *chunk = static_cast<objalloc_chunk *>(std::malloc(CHUNK_SIZE));
  if (chunk == nullptr) return nullptr;
  chunk->next = next;
  chunk->current_ptr = nullptr;
  return chunk;
}

void make_current(objalloc *pool, objalloc_chunk *chunk) {
  pool->current_ptr = chunk_start(chunk);
  pool->current_space = static_cast<unsigned int>(CHUNK_SIZE - CHUNK_HEADER_SIZE);
}

void *take_from_current(objalloc *pool, unsigned long size) {
  char *block = pool->current_ptr;
  pool->current_ptr += size;
  pool->current_space -= static_cast<unsigned int>(size);
  return block;
}

void *alloc_big_chunk(objalloc *pool, unsigned long size) {
  objalloc_chunk *chunk = static_cast<objalloc_chunk *>(std::malloc(CHUNK_HEADER_SIZE + size));
  if (chunk == nullptr) return nullptr;
  chunk->next = static_cast<objalloc_chunk *>(pool->chunks);
  chunk->current_ptr = pool->current_ptr;
  pool->chunks = chunk;
  return chunk_start(chunk);
}

// The chunk that holds BLOCK, or none; *SMALL becomes the last small-object
// chunk passed on the way (none when the holder is the first small one).
objalloc_chunk *find_holder(objalloc *pool, char *block, objalloc_chunk **small) {
  *small = nullptr;
  for (objalloc_chunk *p = static_cast<objalloc_chunk *>(pool->chunks); p; p = p->next) {
    if (is_small_chunk(p)) {
      if (block > reinterpret_cast<char *>(p) && block < chunk_end(p)) return p;
      *small = p;
    } else if (block == chunk_start(p))
      return p;
  }
  return nullptr;
}

// Release back to a block inside the small-object chunk HOLDER.  Every
// chunk up to SMALL is newer than the block; of the large chunks between
// SMALL and HOLDER only those made after the block was handed out go.
void release_to_small(objalloc *pool, objalloc_chunk *holder, objalloc_chunk *small, char *block) {
  objalloc_chunk *first_kept = nullptr;
  objalloc_chunk *q = static_cast<objalloc_chunk *>(pool->chunks);
  while (q != holder) {
    objalloc_chunk *next = q->next;
    if (small != nullptr) {
      if (q == small) small = nullptr;
      std::free(q);
    } else if (q->current_ptr > block)
      std::free(q);
    else if (first_kept == nullptr)
      first_kept = q;
    q = next;
  }
  pool->chunks = first_kept != nullptr ? first_kept : holder;
  pool->current_ptr = block;
  pool->current_space = static_cast<unsigned int>(chunk_end(holder) - block);
}

// Release back to the single block of the large chunk HOLDER: it and every
// newer chunk go, and allocation resumes where it stood when HOLDER was made.
void release_to_big(objalloc *pool, objalloc_chunk *holder) {
  char *resume = holder->current_ptr;
  objalloc_chunk *q = static_cast<objalloc_chunk *>(pool->chunks);
  while (q != holder) {
    objalloc_chunk *next = q->next;
    std::free(q);
    q = next;
  }
  pool->chunks = holder->next;
  std::free(holder);

  // The pointer recorded in a large chunk lies in the small chunk that was
  // current then: the first small chunk older than it.
  objalloc_chunk *small = static_cast<objalloc_chunk *>(pool->chunks);
  while (!is_small_chunk(small)) small = small->next;
  pool->current_ptr = resume;
  pool->current_space = static_cast<unsigned int>(chunk_end(small) - resume);
}
}  // namespace

objalloc *objalloc_create(void) {
  objalloc *pool = static_cast<objalloc *>(std::malloc(sizeof(objalloc)));
  if (pool == nullptr) return nullptr;
  objalloc_chunk *chunk = new_small_chunk(nullptr);
  if (chunk == nullptr) {
    std::free(pool);
    return nullptr;
  }
  pool->chunks = chunk;
  make_current(pool, chunk);
  return pool;
}

void *_objalloc_alloc(objalloc *pool, unsigned long size) {
  if (size == 0) size = 1;
  unsigned long want = round_up(size);
  if (want < size || want + CHUNK_HEADER_SIZE < want) return nullptr;

  if (want <= pool->current_space) return take_from_current(pool, want);

  if (want >= BIG_REQUEST) return alloc_big_chunk(pool, want);

  objalloc_chunk *chunk = new_small_chunk(static_cast<objalloc_chunk *>(pool->chunks));
  if (chunk == nullptr) return nullptr;
  pool->chunks = chunk;
  make_current(pool, chunk);
  return take_from_current(pool, want);
}

void objalloc_free(objalloc *pool) {
  objalloc_chunk *chunk = static_cast<objalloc_chunk *>(pool->chunks);
  while (chunk != nullptr) {
    objalloc_chunk *next = chunk->next;
    std::free(chunk);
    chunk = next;
  }
  std::free(pool);
}

void objalloc_free_block(objalloc *pool, void *block_arg) {
  char *block = static_cast<char *>(block_arg);
  objalloc_chunk *small;
  objalloc_chunk *holder = find_holder(pool, block, &small);
  // A block the pool never handed out is a caller error.
  if (holder == nullptr) std::abort();
  if (is_small_chunk(holder))
    release_to_small(pool, holder, small, block);
  else
    release_to_big(pool, holder);
}
