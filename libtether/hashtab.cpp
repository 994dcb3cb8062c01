// Open-addressing hash tables with double hashing.  Slot arrays have a
// prime size so that every probe step visits every slot; the remainders
// are computed by multiplication with precomputed inverses.
#include "hashtab.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "libtether.h"

namespace {
// One row per table size: the prime, and the multipliers and shift that
// give x mod prime and x mod (prime - 2) of a 32-bit x without division.
struct prime_ent {
  hashval_t prime;
  hashval_t inv;
  hashval_t inv_m2;
  hashval_t shift;
};

// Smallest l with 2^l >= d.
constexpr hashval_t ceil_log2(std::uint64_t d) {
  hashval_t l = 0;
  while ((std::uint64_t(1) << l) < d) ++l;
  return l;
}

// The multiplier of the round-down division by d: floor(2^32 (2^l - d) / d) + 1.
constexpr hashval_t inverse(std::uint64_t d) {
  std::uint64_t l = ceil_log2(d);
  return static_cast<hashval_t>((((std::uint64_t(1) << l) - d) << 32) / d + 1);
}

constexpr prime_ent make_row(hashval_t p) {
  return prime_ent{p, inverse(p), inverse(p - 2), ceil_log2(p) - 1};
}

constexpr hashval_t primes[] = {
    7,         13,        31,        61,         127,        251,         509,      1021,
    2039,      4093,      8191,      16381,      32749,      65521,       131071,   262139,
    524287,    1048573,   2097143,   4194301,    8388593,    16777213,    33554393, 67108859,
    134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u,
};
constexpr unsigned prime_count = sizeof primes / sizeof primes[0];

struct prime_table {
  prime_ent rows[prime_count];
};

constexpr prime_table make_prime_tab() {
  prime_table t{};
  for (unsigned i = 0; i < prime_count; ++i) {
    t.rows[i] = make_row(primes[i]);
    // One shift serves both remainders only while prime and prime - 2
    // need the same number of bits.
    if (ceil_log2(primes[i]) != ceil_log2(primes[i] - 2)) throw "prime table shift mismatch";
  }
  return t;
}

constexpr prime_table prime_tab = make_prime_tab();
static_assert(prime_tab.rows[0].inv == 0x24924925 && prime_tab.rows[0].shift == 2);

inline hashval_t mul_mod(hashval_t x, hashval_t y, hashval_t inv, hashval_t shift) {
  hashval_t t1 = static_cast<hashval_t>((static_cast<std::uint64_t>(x) * inv) >> 32);
  hashval_t t2 = x - t1;
  hashval_t t3 = t2 >> 1;
  hashval_t t4 = t1 + t3;
  hashval_t q = t4 >> shift;
  return x - q * y;
}

// The first probe slot of HASH.
inline hashval_t htab_mod_1(hashval_t hash, const htab *t) {
  const prime_ent &p = prime_tab.rows[t->size_prime_index];
  return mul_mod(hash, p.prime, p.inv, p.shift);
}

// The probe step of HASH: 1 + hash mod (size - 2), never 0 and below size.
inline hashval_t htab_mod_m2(hashval_t hash, const htab *t) {
  const prime_ent &p = prime_tab.rows[t->size_prime_index];
  return 1 + mul_mod(hash, p.prime - 2, p.inv_m2, p.shift);
}

// The row of the first prime not below N.
unsigned int higher_prime_index(unsigned long n) {
  unsigned int low = 0;
  unsigned int high = prime_count;
  while (low != high) {
    unsigned int mid = low + (high - low) / 2;
    if (n > prime_tab.rows[mid].prime)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == prime_count || n > prime_tab.rows[low].prime) {
    std::fprintf(stderr, "Cannot find prime bigger than %lu\n", n);
    std::abort();
  }
  return low;
}

bool is_element(const void *entry) {
  return entry != HTAB_EMPTY_ENTRY && entry != HTAB_DELETED_ENTRY;
}

void **alloc_slots(htab *t, std::size_t count) {
  if (t->alloc_with_arg_f != nullptr)
    return static_cast<void **>(t->alloc_with_arg_f(t->alloc_arg, count, sizeof(void *)));
  return static_cast<void **>(t->alloc_f(count, sizeof(void *)));
}

void free_block(htab *t, void *block) {
  if (t->free_f != nullptr)
    t->free_f(block);
  else if (t->free_with_arg_f != nullptr)
    t->free_with_arg_f(t->alloc_arg, block);
}

std::size_t live_elements(const htab *t) {
  return t->n_elements - t->n_deleted;
}

// The first empty slot of HASH's probe sequence; for re-inserting into a
// slot array that holds no deleted slots and no equal element.
void **find_empty_slot_for_expand(htab *t, hashval_t hash) {
  hashval_t index = htab_mod_1(hash, t);
  void **slot = t->entries + index;
  if (*slot == HTAB_EMPTY_ENTRY) return slot;
  hashval_t step = htab_mod_m2(hash, t);
  for (;;) {
    index += step;
    if (index >= t->size) index -= static_cast<hashval_t>(t->size);
    slot = t->entries + index;
    if (*slot == HTAB_EMPTY_ENTRY) return slot;
  }
}

// Re-hashes into a slot array sized for the live elements (growing or
// shrinking it), which also drops the deleted slots.  False leaves the
// table as it was.
bool htab_expand(htab *t) {
  void **old_entries = t->entries;
  std::size_t old_size = t->size;
  unsigned int old_index = t->size_prime_index;
  std::size_t live = live_elements(t);

  unsigned int new_index = old_index;
  if (live * 2 > old_size || (live * 8 < old_size && old_size > 32)) new_index = higher_prime_index(live * 2);
  std::size_t new_size = prime_tab.rows[new_index].prime;

  void **new_entries = alloc_slots(t, new_size);
  if (new_entries == nullptr) return false;
  t->entries = new_entries;
  t->size = new_size;
  t->size_prime_index = new_index;
  t->n_elements = live;
  t->n_deleted = 0;

  for (std::size_t i = 0; i < old_size; ++i)
    if (is_element(old_entries[i]))
      *find_empty_slot_for_expand(t, t->hash_f(old_entries[i])) = old_entries[i];

  free_block(t, old_entries);
  return true;
}

void call_del_on_all(htab *t) {
  if (t->del_f == nullptr) return;
  for (std::size_t i = t->size; i-- > 0;)
    if (is_element(t->entries[i])) t->del_f(t->entries[i]);
}

// Removes the element in SLOT, which holds one.
void remove_at(htab *t, void **slot) {
  if (t->del_f != nullptr) t->del_f(*slot);
  *slot = HTAB_DELETED_ENTRY;
  t->n_deleted++;
}

// One round of the mixing step shared by the pointer and block hashes.
inline void mix(hashval_t &a, hashval_t &b, hashval_t &c) {
  // Three passes; in each, every word loses the other two and takes in a
  // shifted copy of the one changed before it.
  struct pass {
    unsigned a_right, b_left, c_right;
  };
  constexpr pass passes[] = {{13, 8, 13}, {12, 16, 5}, {3, 10, 15}};
  for (const pass &s : passes) {
    a -= b;
    a -= c;
    a ^= (c >> s.a_right);
    b -= c;
    b -= a;
    b ^= (a << s.b_left);
    c -= a;
    c -= b;
    c ^= (b >> s.c_right);
  }
}

// The starting words of the mixing hashes: the golden ratio's fraction in
// 32 bits, and an arbitrary value for the third word of a pointer hash.
constexpr hashval_t golden_ratio = 0x9e3779b9;
constexpr hashval_t pointer_hash_seed = 0x42135234;

hashval_t hash_pointer(const void *p) {
  std::uintptr_t v = reinterpret_cast<std::uintptr_t>(p);
  constexpr unsigned half = sizeof(std::uintptr_t) * 4;
  hashval_t a = golden_ratio;
  hashval_t b = golden_ratio;
  hashval_t c = pointer_hash_seed;
  a += static_cast<hashval_t>(v >> half);
  b += static_cast<hashval_t>(v & ((std::uintptr_t(1) << half) - 1));
  mix(a, b, c);
  return c;
}

int eq_pointer(const void *a, const void *b) {
  return a == b;
}

void *checked_calloc(std::size_t n, std::size_t size) {
  return xcalloc(n, size);
}

void *plain_calloc(std::size_t n, std::size_t size) {
  return std::calloc(n, size);
}

void plain_free(void *p) {
  std::free(p);
}
}  // namespace

htab_hash htab_hash_pointer = hash_pointer;
htab_eq htab_eq_pointer = eq_pointer;

namespace {
// A table of at least SIZE slots, its record from ALLOC_TABLE and its slots
// from ALLOC_SLOTS (each called as (count, size)); FREE_TABLE gives the
// record back when the slots cannot be had.  The caller fills in how the
// table allocates from then on.
template <class AllocTable, class AllocSlots, class FreeTable>
htab_t new_table(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f, AllocTable alloc_table,
                 AllocSlots alloc_slots, FreeTable free_table) {
  unsigned int index = higher_prime_index(size);
  size = prime_tab.rows[index].prime;

  htab_t result = static_cast<htab_t>(alloc_table(1, sizeof(htab)));
  if (result == nullptr) return nullptr;
  result->entries = static_cast<void **>(alloc_slots(size, sizeof(void *)));
  if (result->entries == nullptr) {
    free_table(result);
    return nullptr;
  }
  result->size = size;
  result->size_prime_index = index;
  result->hash_f = hash_f;
  result->eq_f = eq_f;
  result->del_f = del_f;
  return result;
}
}  // namespace

htab_t htab_create_typed_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                               htab_alloc alloc_tab_f, htab_alloc alloc_f, htab_free free_f) {
  htab_t result = new_table(size, hash_f, eq_f, del_f, alloc_tab_f, alloc_f, [free_f](void *block) {
    if (free_f != nullptr) free_f(block);
  });
  if (result == nullptr) return nullptr;
  result->alloc_f = alloc_f;
  result->free_f = free_f;
  return result;
}

htab_t htab_create_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f, htab_alloc alloc_f,
                         htab_free free_f) {
  return htab_create_typed_alloc(size, hash_f, eq_f, del_f, alloc_f, alloc_f, free_f);
}

htab_t htab_create_alloc_ex(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f, void *alloc_arg,
                            htab_alloc_with_arg alloc_f, htab_free_with_arg free_f) {
  auto alloc = [alloc_f, alloc_arg](std::size_t count, std::size_t each) {
    return alloc_f(alloc_arg, count, each);
  };
  htab_t result = new_table(size, hash_f, eq_f, del_f, alloc, alloc, [free_f, alloc_arg](void *block) {
    if (free_f != nullptr) free_f(alloc_arg, block);
  });
  if (result == nullptr) return nullptr;
  result->alloc_arg = alloc_arg;
  result->alloc_with_arg_f = alloc_f;
  result->free_with_arg_f = free_f;
  return result;
}

htab_t htab_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f) {
  return htab_create_alloc(size, hash_f, eq_f, del_f, checked_calloc, plain_free);
}

htab_t htab_try_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f) {
  return htab_create_alloc(size, hash_f, eq_f, del_f, plain_calloc, plain_free);
}

void htab_set_functions_ex(htab_t t, htab_hash hash_f, htab_eq eq_f, htab_del del_f, void *alloc_arg,
                           htab_alloc_with_arg alloc_f, htab_free_with_arg free_f) {
  t->hash_f = hash_f;
  t->eq_f = eq_f;
  t->del_f = del_f;
  t->alloc_arg = alloc_arg;
  t->alloc_with_arg_f = alloc_f;
  t->free_with_arg_f = free_f;
}

void htab_delete(htab_t t) {
  call_del_on_all(t);
  free_block(t, t->entries);
  free_block(t, t);
}

void htab_empty(htab_t t) {
  call_del_on_all(t);

  // A very large array that is emptied is likely to stay mostly empty;
  // give the memory back rather than clear it.
  if (t->size > 262144) {
    unsigned int index = higher_prime_index(256);
    std::size_t new_size = prime_tab.rows[index].prime;
    void **fresh = alloc_slots(t, new_size);
    if (fresh != nullptr) {
      free_block(t, t->entries);
      t->entries = fresh;
      t->size = new_size;
      t->size_prime_index = index;
      t->n_elements = 0;
      t->n_deleted = 0;
      return;
    }
    // Without memory for a smaller array, clearing the old one still
    // leaves a usable table.
  }
  for (std::size_t i = 0; i < t->size; ++i) t->entries[i] = HTAB_EMPTY_ENTRY;
  t->n_elements = 0;
  t->n_deleted = 0;
}

void *htab_find_with_hash(htab_t t, const void *element, hashval_t hash) {
  t->searches++;
  hashval_t index = htab_mod_1(hash, t);
  void *entry = t->entries[index];
  if (entry == HTAB_EMPTY_ENTRY || (entry != HTAB_DELETED_ENTRY && t->eq_f(entry, element))) return entry;

  hashval_t step = htab_mod_m2(hash, t);
  for (;;) {
    t->collisions++;
    index += step;
    if (index >= t->size) index -= static_cast<hashval_t>(t->size);
    entry = t->entries[index];
    if (entry == HTAB_EMPTY_ENTRY || (entry != HTAB_DELETED_ENTRY && t->eq_f(entry, element))) return entry;
  }
}

void *htab_find(htab_t t, const void *element) {
  return htab_find_with_hash(t, element, t->hash_f(element));
}

void **htab_find_slot_with_hash(htab_t t, const void *element, hashval_t hash, enum insert_option insert) {
  if (insert == INSERT && t->size * 3 <= t->n_elements * 4) {
    if (!htab_expand(t)) return nullptr;
  }

  t->searches++;
  void **first_deleted = nullptr;
  hashval_t index = htab_mod_1(hash, t);
  hashval_t step = 0;
  for (bool first = true;; first = false) {
    if (!first) {
      if (step == 0) step = htab_mod_m2(hash, t);
      t->collisions++;
      index += step;
      if (index >= t->size) index -= static_cast<hashval_t>(t->size);
    }
    void **slot = t->entries + index;
    void *entry = *slot;
    if (entry == HTAB_EMPTY_ENTRY) break;
    if (entry == HTAB_DELETED_ENTRY) {
      if (first_deleted == nullptr) first_deleted = slot;
    } else if (t->eq_f(entry, element))
      return slot;
  }

  if (insert == NO_INSERT) return nullptr;
  if (first_deleted != nullptr) {
    t->n_deleted--;
    *first_deleted = HTAB_EMPTY_ENTRY;
    return first_deleted;
  }
  t->n_elements++;
  return t->entries + index;
}

void **htab_find_slot(htab_t t, const void *element, enum insert_option insert) {
  return htab_find_slot_with_hash(t, element, t->hash_f(element), insert);
}

void htab_remove_elt_with_hash(htab_t t, const void *element, hashval_t hash) {
  void **slot = htab_find_slot_with_hash(t, element, hash, NO_INSERT);
  if (slot == nullptr) return;
  remove_at(t, slot);
}

void htab_remove_elt(htab_t t, const void *element) {
  htab_remove_elt_with_hash(t, element, t->hash_f(element));
}

void htab_clear_slot(htab_t t, void **slot) {
  if (slot < t->entries || slot >= t->entries + t->size || !is_element(*slot)) std::abort();
  remove_at(t, slot);
}

void htab_traverse_noresize(htab_t t, htab_trav callback, void *info) {
  for (std::size_t i = 0; i < t->size; ++i)
    if (is_element(t->entries[i]))
      if (!callback(t->entries + i, info)) break;
}

void htab_traverse(htab_t t, htab_trav callback, void *info) {
  std::size_t live = live_elements(t);
  if (live * 8 < t->size && t->size > 32) htab_expand(t);
  htab_traverse_noresize(t, callback, info);
}

std::size_t htab_size(htab_t t) {
  return t->size;
}

std::size_t htab_elements(htab_t t) {
  return live_elements(t);
}

double htab_collisions(htab_t t) {
  if (t->searches == 0) return 0.0;
  return static_cast<double>(t->collisions) / t->searches;
}

hashval_t htab_hash_string(const void *p) {
  const unsigned char *s = static_cast<const unsigned char *>(p);
  hashval_t r = 0;
  for (unsigned char c; (c = *s++) != 0;) r = r * 67 + c - 113;
  return r;
}

namespace {

inline hashval_t le_word(const unsigned char *k) {
  return k[0] + (static_cast<hashval_t>(k[1]) << 8) + (static_cast<hashval_t>(k[2]) << 16) +
         (static_cast<hashval_t>(k[3]) << 24);
}
}  // namespace

hashval_t iterative_hash(const void *k_in, std::size_t length, hashval_t initval) {
  const unsigned char *k = static_cast<const unsigned char *>(k_in);
  hashval_t a = golden_ratio;
  hashval_t b = golden_ratio;
  hashval_t c = initval;
  std::size_t len = length;

  while (len >= 12) {
    a += le_word(k);
    b += le_word(k + 4);
    c += le_word(k + 8);
    mix(a, b, c);
    k += 12;
    len -= 12;
  }

  c += static_cast<hashval_t>(length);
  // The lowest byte of c holds the length, so the tail's bytes 8 to 10 go
  // in from bit 8 up.
  for (std::size_t i = 0; i < len; ++i) {
    hashval_t byte = k[i];
    if (i < 4)
      a += byte << (8 * i);
    else if (i < 8)
      b += byte << (8 * (i - 4));
    else
      c += byte << (8 * (i - 7));
  }
  mix(a, b, c);
  return c;
}
