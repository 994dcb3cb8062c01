// Object pools: many small 8-byte-aligned blocks carved from large chunks,
// freed all at once or back to a mark.
#ifndef OBJALLOC_H
#define OBJALLOC_H

#include <cstddef>

struct objalloc {
  char *current_ptr;           // next free byte of the current small chunk
  unsigned int current_space;  // bytes left there
  void *chunks;                // newest chunk; chunks are linked newest first
};

// Every block is a multiple of this and aligned to it.
#define OBJALLOC_ALIGN 8

objalloc *objalloc_create(void);
// The slow path of allocation; also handles the fast case.  None when the
// size overflows or memory runs out.
void *_objalloc_alloc(objalloc *pool, unsigned long size);
void objalloc_free(objalloc *pool);
// Frees BLOCK and every block allocated after it; a block the pool did not
// hand out aborts the process.
void objalloc_free_block(objalloc *pool, void *block);

// The fast path: a pointer bump when the rounded request fits in the current
// chunk.
inline void *objalloc_alloc(objalloc *pool, unsigned long size) {
  unsigned long want = size == 0 ? 1 : size;
  want = (want + OBJALLOC_ALIGN - 1) & ~(unsigned long)(OBJALLOC_ALIGN - 1);
  if (want != 0 && want <= pool->current_space) {
    char *block = pool->current_ptr;
    pool->current_ptr += want;
    pool->current_space -= (unsigned int)want;
    return block;
  }
  return _objalloc_alloc(pool, size);
}

#endif
