#include "objalloc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
// Every chunk is 4064 bytes and starts with a header of two pointers,
// rounded up to the block alignment, so the room for blocks depends on the
// host's pointer size.
constexpr unsigned long chunk_header = (2 * sizeof(void *) + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1ul);
constexpr unsigned long chunk_room = 4064 - chunk_header;
constexpr int eights_per_chunk = chunk_room / 8;

// Chunks are linked newest first through the first word of their header.
int count_chunks(const objalloc *pool) {
  int n = 0;
  for (void *c = pool->chunks; c != nullptr; c = *static_cast<void **>(c)) n++;
  return n;
}

struct pool_guard {
  objalloc *pool = objalloc_create();
  ~pool_guard() { objalloc_free(pool); }
};

TEST(objalloc, create_gives_one_chunk) {
  pool_guard g;
  ASSERT_NE(g.pool, nullptr);
  EXPECT_EQ(count_chunks(g.pool), 1);
  EXPECT_EQ(g.pool->current_space, chunk_room);
}

TEST(objalloc, blocks_are_rounded_and_aligned) {
  struct row {
    unsigned long size;
    unsigned long taken;
  };
  const row rows[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {100, 104}, {511, 512}};
  for (const row &r : rows) {
    pool_guard g;
    char *a = static_cast<char *>(objalloc_alloc(g.pool, r.size));
    char *b = static_cast<char *>(objalloc_alloc(g.pool, 1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 8, 0u) << r.size;
    EXPECT_EQ(static_cast<unsigned long>(b - a), r.taken) << r.size;
  }
}

TEST(objalloc, chunk_counts) {
  struct row {
    int count;
    unsigned long size;
    int chunks;
  };
  // 4048 usable bytes per small chunk on a 64-bit host (506 blocks of 8),
  // 4056 on a 32-bit one (507).
  const row rows[] = {
      {eights_per_chunk, 8, 1},
      {eights_per_chunk + 1, 8, 2},
      {600, 8, 2},
      {2 * eights_per_chunk + 1, 8, 3},
      // Any request that fits is taken from the current chunk, large or not.
      {4, 1000, 1},
      // One that does not fit gets a chunk of its own from 512 bytes up...
      {5, 1000, 2},
      {7, 1000, 4},
      {8, 511, 2},
      {9, 511, 3},
      // ...and a fresh small chunk below that.
      {9, 500, 2},
      {17, 500, 3},
  };
  for (const row &r : rows) {
    pool_guard g;
    for (int i = 0; i < r.count; ++i) ASSERT_NE(objalloc_alloc(g.pool, r.size), nullptr);
    EXPECT_EQ(count_chunks(g.pool), r.chunks) << r.count << " x " << r.size;
  }
}

TEST(objalloc, large_request_keeps_current_chunk) {
  pool_guard g;
  objalloc_alloc(g.pool, 3600);
  char *a = static_cast<char *>(objalloc_alloc(g.pool, 8));
  char *big = static_cast<char *>(objalloc_alloc(g.pool, 1000));
  char *b = static_cast<char *>(objalloc_alloc(g.pool, 8));
  ASSERT_NE(big, nullptr);
  std::memset(big, 0x5a, 1000);
  EXPECT_EQ(b, a + 8);
  EXPECT_EQ(count_chunks(g.pool), 2);
}

TEST(objalloc, overflowing_sizes_fail) {
  pool_guard g;
  EXPECT_EQ(_objalloc_alloc(g.pool, ULONG_MAX), nullptr);
  EXPECT_EQ(_objalloc_alloc(g.pool, ULONG_MAX - 7), nullptr);
  EXPECT_EQ(_objalloc_alloc(g.pool, ULONG_MAX - 20), nullptr);
  // The pool is still usable.
  EXPECT_NE(objalloc_alloc(g.pool, 8), nullptr);
}

TEST(objalloc, free_first_block_resets_pool) {
  pool_guard g;
  void *first = objalloc_alloc(g.pool, 24);
  for (int i = 0; i < 2000; ++i) objalloc_alloc(g.pool, i % 7 == 0 ? 700 : 16);
  ASSERT_GT(count_chunks(g.pool), 5);
  objalloc_free_block(g.pool, first);
  EXPECT_EQ(count_chunks(g.pool), 1);
  EXPECT_EQ(objalloc_alloc(g.pool, 8), first);
}

// A script of allocations; the block at index MARK is freed.  Afterwards the
// pool must hold CHUNKS chunks, blocks allocated before the mark must still
// be writable (the sanitizer build checks that), and the next small
// allocation must land at the freed block itself (at_mark) or, when a large
// chunk was freed, right after block RESUME_AFTER, the last one taken from a
// small chunk before that large chunk was made.
constexpr int at_mark = -1;
struct release_case {
  const char *name;
  std::vector<unsigned long> sizes;
  std::size_t mark;
  int chunks;
  int resume_after;
};

TEST(objalloc, release_to_mark) {
  std::vector<unsigned long> many_small(600, 8);
  auto with = [](std::vector<unsigned long> v, std::initializer_list<unsigned long> more) {
    v.insert(v.end(), more);
    return v;
  };
  const release_case cases[] = {
      {"small mark in first chunk", many_small, 1, 1, at_mark},
      // 3600 (or 3000 in the second chunk) leaves too little room for the
      // large requests, which then get chunks of their own.
      {"small mark with bigs before and after", {3600, 8, 1000, 8, 2000, 8, 8}, 3, 2, at_mark},
      {"small mark in second chunk, big after it", with(many_small, {3000, 1000, 8, 8}), 550, 2, at_mark},
      {"small mark in second chunk, big before it", with(many_small, {3000, 1000, 8, 8}), 602, 3, at_mark},
      {"big mark: bigs before it survive", {3600, 8, 700, 8, 900, 8, 1200}, 4, 2, 3},
      {"big mark after a chunk change", with(many_small, {3000, 800, 8, 8}), 601, 2, 600},
      {"big mark that is the newest chunk", {16, 16, 4030}, 2, 1, 1},
  };
  for (const release_case &c : cases) {
    pool_guard g;
    std::vector<char *> blocks;
    for (unsigned long s : c.sizes) {
      blocks.push_back(static_cast<char *>(objalloc_alloc(g.pool, s)));
      ASSERT_NE(blocks.back(), nullptr);
    }
    objalloc_free_block(g.pool, blocks[c.mark]);
    EXPECT_EQ(count_chunks(g.pool), c.chunks) << c.name;
    for (std::size_t i = 0; i < c.mark; ++i) std::memset(blocks[i], 0xa5, c.sizes[i]);

    char *next = static_cast<char *>(objalloc_alloc(g.pool, 8));
    char *want = blocks[c.mark];
    if (c.resume_after != at_mark) want = blocks[c.resume_after] + ((c.sizes[c.resume_after] + 7) & ~7ul);
    EXPECT_EQ(next, want) << c.name;
  }
}

TEST(objalloc, release_then_refill_reuses_memory_safely) {
  pool_guard g;
  objalloc_alloc(g.pool, 8);
  char *mark = static_cast<char *>(objalloc_alloc(g.pool, 8));
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 1500; ++i) {
      unsigned long size = (i % 11 == 0) ? 600 : 40;
      char *p = static_cast<char *>(objalloc_alloc(g.pool, size));
      ASSERT_NE(p, nullptr);
      std::memset(p, i & 0xff, size);
    }
    objalloc_free_block(g.pool, mark);
    EXPECT_EQ(count_chunks(g.pool), 1);
    EXPECT_EQ(objalloc_alloc(g.pool, 8), mark);
  }
}

TEST(objalloc_death, freeing_a_foreign_block_aborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  objalloc *pool = objalloc_create();
  static char foreign[16];
  EXPECT_DEATH(objalloc_free_block(pool, foreign), "");
  objalloc_free(pool);
}
}  // namespace
