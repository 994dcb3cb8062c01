/*
 * Exercises an open-addressing hash table that stores pointers to elements owned by the caller.
 * Most tests use items whose hash is set by hand, so the expected slot follows from arithmetic:
 * the first probe is the hash modulo the table size, and a second remainder gives the step. An
 * insertion has two halves: htab_find_slot reserves and counts a slot, then the caller stores the
 * pointer in it. Removal leaves a deleted marker so that longer probe paths stay intact, and the
 * tests check how those markers are skipped, reused and dropped when the table is resized.
 */
#include "hashtab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Elements are records whose hash the test chooses, so that slots and
// probe sequences can be worked out by hand.
struct item {
  // Equality looks at key and placement at hash, so two different items can be given the same
  // probe sequence.
  unsigned int key;
  unsigned int hash;
};

hashval_t item_hash(const void *p) {
  return static_cast<const item *>(p)->hash;
}

int item_eq(const void *a, const void *b) {
  return static_cast<const item *>(a)->key == static_cast<const item *>(b)->key;
}

// Shared by the tests that pass item_del, each of which resets it first. The callback ignores its
// argument, so it may run after the item itself has gone out of scope.
int deleted_count;
void item_del(void *) {
  deleted_count++;
}

std::size_t slot_index(htab_t t, void **slot) {
  return static_cast<std::size_t>(slot - t->entries);
}

// The returned slot must be filled at once, since the table already counts it as used. A failed
// assertion leaves this helper, not the calling test.
void insert(htab_t t, item *it) {
  void **slot = htab_find_slot(t, it, INSERT);
  ASSERT_NE(slot, nullptr);
  *slot = it;
}

struct table_guard {
  htab_t t;
  // size is a request; the table rounds it up to one of its primes, so 10 gives 13 slots.
  explicit table_guard(std::size_t size, htab_del del = nullptr)
      : t(htab_create(size, item_hash, item_eq, del)) {}
  ~table_guard() { htab_delete(t); }
};

TEST(hashtab, sizes_are_primes_not_below_request) {
  struct row {
    std::size_t asked;
    std::size_t size;
  };
  const row rows[] = {{0, 7},   {7, 7},       {8, 13},         {10, 13},
                      {14, 31}, {1000, 1021}, {65522, 131071}, {4294967291ul, 4294967291ul}};
  for (const row &r : rows) {
    // Only the small ones are actually allocated.
    if (r.size > 200000) continue;
    table_guard g(r.asked);
    EXPECT_EQ(htab_size(g.t), r.size) << r.asked;
    EXPECT_EQ(htab_elements(g.t), 0u);
  }
}

TEST(hashtab_death, no_prime_big_enough) {
  // The threadsafe style runs the test binary afresh for the child process instead of continuing
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One more than 4294967291, the largest size in the table above.
  EXPECT_DEATH(htab_create(4294967292ul, item_hash, item_eq, nullptr),
               "Cannot find prime bigger than 4294967292\n");
}

TEST(hashtab, eleventh_insert_into_thirteen_slots_expands_to_31) {
  table_guard g(10);
  std::vector<item> items(11);
  for (unsigned i = 0; i < 10; ++i) {
    // Before each insertion the table expands if four times the elements reach three times the
    // slots. With 9 elements 36 is below 39, so the tenth fits; with 10 elements 40 is not, so the
    // eleventh expands first.
    items[i] = {i, i * 7919};
    insert(g.t, &items[i]);
  }
  EXPECT_EQ(htab_size(g.t), 13u);
  items[10] = {10, 10 * 7919};
  insert(g.t, &items[10]);
  EXPECT_EQ(htab_size(g.t), 31u);
  EXPECT_EQ(htab_elements(g.t), 11u);
  for (item &it : items) EXPECT_EQ(htab_find(g.t, &it), &it);
}

TEST(hashtab, double_hashing_probe_sequence) {
  // 13 slots: the first probe is h mod 13, the step 1 + h mod 11.
  struct row {
    unsigned int hash;
    std::size_t slot;
  };
  const row rows[] = {
      {5, 5},  {18, 0},  // 5 is taken; step 1 + 7 = 8: 13 -> 0
      {31, 2},           // 5 is taken; step 1 + 9 = 10: 15 -> 2
      {44, 6},           // 5 is taken; step 1 + 0 = 1
      {0, 1},            // 0 is taken; step 1
      {13, 3},           // 0, 1 (step 1 + 2 = 3: 3)  -- 0 taken, 3 free
  };
  table_guard g(13);
  std::vector<item> items;
  // The table holds addresses of the vector's elements, so the vector must not reallocate while it
  // is being filled.
  items.reserve(std::size(rows));
  unsigned key = 0;
  for (const row &r : rows) {
    items.push_back({key++, r.hash});
    void **slot = htab_find_slot(g.t, &items.back(), INSERT);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot_index(g.t, slot), r.slot) << "hash " << r.hash;
    *slot = &items.back();
  }
  EXPECT_EQ(g.t->searches, 6u);
  // Each of the five hashes after the first needs exactly one extra probe, which makes 5
  // collisions in 6 searches.
  EXPECT_EQ(g.t->collisions, 5u);
  EXPECT_DOUBLE_EQ(htab_collisions(g.t), 5.0 / 6.0);
}

TEST(hashtab, remainders_for_every_table_size_below_a_million) {
  // The first probe of a lone element is its hash modulo the size; check the
  // division-free remainder against plain division for awkward hashes.
  const std::size_t sizes[] = {7,    13,   31,    61,    127,   251,    509,    1021,  2039,
                               4093, 8191, 16381, 32749, 65521, 131071, 262139, 524287};
  const unsigned int hashes[] = {0u,          1u,          6u,          7u,          0x7fffffffu,
                                 0x80000000u, 0xfffffffeu, 0xffffffffu, 0x9e3779b9u, 123456789u};
  for (std::size_t size : sizes) {
    table_guard g(size);
    ASSERT_EQ(htab_size(g.t), size);
    for (unsigned int h : hashes) {
      item it{1, h};
      void **slot = htab_find_slot(g.t, &it, INSERT);
      EXPECT_EQ(slot_index(g.t, slot), h % size) << size << " " << h;
      // Leave the slot empty again, not deleted, for the next hash.
      *slot = HTAB_EMPTY_ENTRY;
      // htab_find_slot has already counted the element, so the count is taken back by hand.
      // Otherwise 7 slots would expand at the seventh hash, as 4 x 6 = 24 exceeds 21, and the
      // expected remainders would no longer apply.
      g.t->n_elements--;
    }
  }
}

TEST(hashtab, removed_slot_is_reused_by_equal_element) {
  table_guard g(13);
  item a{1, 5}, b{2, 18};
  insert(g.t, &a);
  insert(g.t, &b);
  htab_remove_elt(g.t, &a);
  // Slot 5 cannot simply become empty: b has hash 18, which probes 5 before 0, and a search for it
  // would end at the gap.
  EXPECT_EQ(g.t->entries[5], HTAB_DELETED_ENTRY);
  EXPECT_EQ(g.t->n_deleted, 1u);
  EXPECT_EQ(htab_elements(g.t), 1u);

  item a2{1, 5};
  void **slot = htab_find_slot(g.t, &a2, INSERT);
  // The search notes the deleted slot 5, goes on by step 1 + 5 = 6 to the empty slot 11, and then
  // returns the noted slot. n_elements includes deleted slots, so reuse lowers n_deleted and
  // leaves n_elements at 2.
  EXPECT_EQ(slot_index(g.t, slot), 5u);
  EXPECT_EQ(g.t->n_deleted, 0u);
  EXPECT_EQ(g.t->n_elements, 2u);
}

TEST(hashtab, lookup_passes_deleted_slots) {
  table_guard g(13);
  item a{1, 5}, b{2, 18}, c{3, 31};
  insert(g.t, &a);
  insert(g.t, &b);
  insert(g.t, &c);
  htab_remove_elt(g.t, &a);
  htab_remove_elt(g.t, &b);
  item probe{3, 31};
  // c was pushed from slot 5 to slot 2, so finding it means stepping over the marker in 5.
  EXPECT_EQ(htab_find(g.t, &probe), &c);
  // Inserting an element that is already there finds it, not the hole.
  void **slot = htab_find_slot(g.t, &probe, INSERT);
  EXPECT_EQ(*slot, &c);
  EXPECT_EQ(g.t->n_deleted, 2u);
  // An absent element with the same probe sequence takes the first hole.
  item d{4, 5};
  // The search passes the hole at 5 and ends at slot 11, which is empty.
  EXPECT_EQ(htab_find(g.t, &d), nullptr);
  EXPECT_EQ(htab_find_slot(g.t, &d, NO_INSERT), nullptr);
  slot = htab_find_slot(g.t, &d, INSERT);
  EXPECT_EQ(slot_index(g.t, slot), 5u);
}

TEST(hashtab, removing_an_absent_element_changes_nothing) {
  deleted_count = 0;
  table_guard g(13, item_del);
  item a{1, 5};
  insert(g.t, &a);
  // It shares a's hash but not its key, so the search meets a in slot 5, rejects it and ends at an
  // empty slot without calling the destructor.
  item absent{2, 5};
  htab_remove_elt(g.t, &absent);
  EXPECT_EQ(g.t->n_elements, 1u);
  EXPECT_EQ(g.t->n_deleted, 0u);
  EXPECT_EQ(deleted_count, 0);
  EXPECT_EQ(htab_find(g.t, &a), &a);
}

TEST(hashtab, destructor_runs_when_elements_leave) {
  deleted_count = 0;
  std::vector<item> items(20);
  htab_t t = htab_create(7, item_hash, item_eq, item_del);
  for (unsigned i = 0; i < 20; ++i) {
    items[i] = {i, i};
    insert(t, &items[i]);
  }
  htab_remove_elt(t, &items[3]);
  // The table has grown several times from 7 slots by now; the count of 1 shows that moving
  // elements to a larger array does not destroy them.
  EXPECT_EQ(deleted_count, 1);
  void **slot = htab_find_slot(t, &items[4], NO_INSERT);
  htab_clear_slot(t, slot);
  EXPECT_EQ(deleted_count, 2);
  htab_empty(t);
  // Two of the 20 elements had already left, so emptying accounts for the other 18. The five
  // inserted afterwards bring the total to 25 when the table is deleted.
  EXPECT_EQ(deleted_count, 20);
  EXPECT_EQ(htab_elements(t), 0u);
  EXPECT_EQ(htab_find(t, &items[5]), nullptr);
  for (unsigned i = 0; i < 5; ++i) insert(t, &items[i]);
  htab_delete(t);
  EXPECT_EQ(deleted_count, 25);
}

// A non-zero result continues the traversal; the limit of 100 is out of reach for the ten elements
// used here.
int collect(void **slot, void *data) {
  auto *seen = static_cast<std::vector<unsigned> *>(data);
  seen->push_back(static_cast<item *>(*slot)->key);
  return seen->size() < 100;
}

int stop_after_three(void **slot, void *data) {
  auto *seen = static_cast<std::vector<unsigned> *>(data);
  seen->push_back(static_cast<item *>(*slot)->key);
  return seen->size() < 3;
}

TEST(hashtab, traverse_shrinks_a_sparse_table_first) {
  table_guard g(1000);
  ASSERT_EQ(htab_size(g.t), 1021u);
  std::vector<item> items(10);
  for (unsigned i = 0; i < 10; ++i) {
    // In 1021 slots the hashes 0 to 900 would come out in key order, so the mixed order expected
    // below also shows that the shrinking happens before the first callback.
    items[i] = {i, 100 * i};
    insert(g.t, &items[i]);
  }
  std::vector<unsigned> seen;
  htab_traverse(g.t, collect, &seen);
  EXPECT_EQ(htab_size(g.t), 31u);
  // In slot order: 100 i mod 31 for i = 0..9 is 0 7 14 21 28 4 11 18 25 1.
  EXPECT_EQ(seen, (std::vector<unsigned>{0, 9, 5, 1, 6, 2, 7, 3, 8, 4}));

  seen.clear();
  htab_traverse_noresize(g.t, stop_after_three, &seen);
  EXPECT_EQ(seen, (std::vector<unsigned>{0, 9, 5}));
}

TEST(hashtab, expansion_drops_deleted_slots_and_keeps_elements) {
  table_guard g(13);
  std::vector<item> items(200);
  // The product wraps modulo 2 to the 32nd, which scatters the hashes over the whole range.
  for (unsigned i = 0; i < 200; ++i) items[i] = {i, i * 2654435761u};
  // Churn: insert everything, remove the odd ones, insert again.
  for (item &it : items) insert(g.t, &it);
  for (unsigned i = 1; i < 200; i += 2) htab_remove_elt(g.t, &items[i]);
  EXPECT_EQ(htab_elements(g.t), 100u);
  for (unsigned i = 1; i < 200; i += 2) insert(g.t, &items[i]);
  EXPECT_EQ(htab_elements(g.t), 200u);
  // Before an insertion 4(n - 1) is below 3 x size, or the table would have expanded, so
  // afterwards 4n is below 3 x size + 4. Deleted slots count in n here.
  EXPECT_LT(g.t->n_elements * 4, g.t->size * 3 + 4);
  for (item &it : items) EXPECT_EQ(htab_find(g.t, &it), &it);
}

// An allocator that can be made to fail, to show that a failed expansion
// leaves the table usable.
struct failing_alloc {
  // Switched on and off during the test; the table reaches it through the argument passed to
  // fa_alloc.
  bool fail = false;
};

void *fa_alloc(void *arg, std::size_t n, std::size_t size) {
  if (static_cast<failing_alloc *>(arg)->fail) return nullptr;
  return std::calloc(n, size);
}

void fa_free(void *, void *p) {
  std::free(p);
}

TEST(hashtab, failed_expansion_leaves_table_unchanged) {
  failing_alloc fa;
  htab_t t = htab_create_alloc_ex(7, item_hash, item_eq, nullptr, &fa, fa_alloc, fa_free);
  ASSERT_NE(t, nullptr);
  std::vector<item> items(7);
  for (unsigned i = 0; i < 7; ++i) items[i] = {i, i};
  for (unsigned i = 0; i < 6; ++i) insert(t, &items[i]);
  ASSERT_EQ(htab_size(t), 7u);  // 4 x 5 < 3 x 7 before the sixth insertion
  fa.fail = true;
  // With 6 elements 4 x 6 = 24 is over 3 x 7 = 21, so the insertion has to expand first. The
  // allocation fails, and null is returned with the old array still in place.
  EXPECT_EQ(htab_find_slot(t, &items[6], INSERT), nullptr);
  EXPECT_EQ(htab_size(t), 7u);
  EXPECT_EQ(htab_elements(t), 6u);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(htab_find(t, &items[i]), &items[i]);
  fa.fail = false;
  // The same insertion succeeds once memory is available, so the earlier failure left nothing half
  // done.
  insert(t, &items[6]);
  EXPECT_EQ(htab_size(t), 13u);
  htab_delete(t);

  fa.fail = true;
  // Creation also reports a failed allocation by returning null instead of ending the process.
  EXPECT_EQ(htab_create_alloc_ex(7, item_hash, item_eq, nullptr, &fa, fa_alloc, fa_free), nullptr);
}

TEST(hashtab, emptying_a_huge_table_shrinks_it) {
  table_guard g(262145);
  ASSERT_EQ(htab_size(g.t), 524287u);
  item a{1, 1};
  insert(g.t, &a);
  htab_empty(g.t);
  EXPECT_EQ(htab_size(g.t), 509u);
  EXPECT_EQ(htab_elements(g.t), 0u);
  insert(g.t, &a);
  EXPECT_EQ(htab_find(g.t, &a), &a);

  // A table of 262139 slots keeps its size when emptied, so the limit for shrinking lies between
  // this size and 524287.
  table_guard small(262139);
  insert(small.t, &a);
  htab_empty(small.t);
  EXPECT_EQ(htab_size(small.t), 262139u);
}

TEST(hashtab_death, clearing_a_bad_slot_aborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  table_guard g(13);
  void *outside = nullptr;
  // The first slot lies outside the table's array, the second is inside it but empty. The empty
  // pattern accepts whatever is printed; what matters is that the child process dies.
  EXPECT_DEATH(htab_clear_slot(g.t, &outside), "");
  EXPECT_DEATH(htab_clear_slot(g.t, g.t->entries + 3), "");
}

TEST(hashtab, pointer_tables) {
  htab_t t = htab_create(7, htab_hash_pointer, htab_eq_pointer, nullptr);
  int objects[50];
  // The slot is written before the next call, because a later insertion may expand the table and
  // leave old slot pointers dangling. The objects stay uninitialised, as hashing and comparison
  // use their addresses.
  for (int &o : objects) *htab_find_slot(t, &o, INSERT) = &o;
  for (int &o : objects) EXPECT_EQ(htab_find(t, &o), &o);
  int other;
  EXPECT_EQ(htab_find(t, &other), nullptr);
  htab_delete(t);
}

TEST(hashtab, string_hash) {
  struct row {
    const char *s;
    hashval_t hash;
  };
  // Each byte c turns the hash r into r x 67 + c - 113 in 32 bits. For 0xff that is 255 - 113 =
  // 142 = 0x8e; a signed char would give -1 - 113 instead.
  const row rows[] = {
      {"", 0},
      {"a", 97u - 113u},    // wraps to 0xfffffff0
      {"ab", 0xfffffbc1u},  // 0xfffffff0 x 67 + 98 - 113
      {"\xff", 0x8e},       // bytes are unsigned
  };
  for (const row &r : rows) EXPECT_EQ(htab_hash_string(r.s), r.hash) << r.s;
}

TEST(hashtab, iterative_hash_vectors) {
  struct row {
    const char *bytes;
    std::size_t length;
    // Starting value mixed into the result, so equal bytes with different init values are separate
    // cases.
    hashval_t init;
    hashval_t hash;
  };
  // Worked out with an independent implementation of the lookup2 function.
  const row rows[] = {
      {"", 0, 0, 0xbd49d10du},
      {"a", 1, 0, 0x29eec818u},
      {"abcdefghijk", 11, 0, 0xe52b8e4cu},   // longest tail
      {"abcdefghijkl", 12, 0, 0x0b1b3ea5u},  // one full block, empty tail
      {"The quick brown fox jumps", 25, 7, 0x1a353600u},
      {"\xff\xfe\x80", 3, 0x12345678u, 0xe408f4c1u},
  };
  for (const row &r : rows) EXPECT_EQ(iterative_hash(r.bytes, r.length, r.init), r.hash) << r.bytes;

  // Alignment of the input does not matter.
  char buf[40];
  std::memcpy(buf + 1, "The quick brown fox jumps", 25);
  // The 25 bytes make two blocks of twelve and a tail of one, so the shifted start affects both
  // the block reads and the tail, yet the hash must equal the one in the table above.
  EXPECT_EQ(iterative_hash(buf + 1, 25, 7), 0x1a353600u);
}
}  // namespace
