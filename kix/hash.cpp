// Chained, string-keyed hash tables whose memory all comes from the table's
// own pool, and the simple string table built on them for writing
// symbol-name tables.
#include <cstdlib>
#include <cstring>

#include "libkix.h"
#include "objalloc.h"

namespace {

// Bucket counts a table grows through: each is the smallest listed value
// above the current size.
const unsigned long primes[] = {
    31,       61,        127,       251,       509,        1021,       2039,
    4093,     8191,      16381,     32749,     65521,      131071,     262139,
    524287,   1048573,   2097143,   4194301,   8388593,    16777213,   33554393,
    67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291ul,
};

// Sizes a caller may ask to be the default.
const unsigned long hash_size_primes[] = {31, 61, 127, 251, 509, 1021, 2039, 4091, 8191, 16381, 32749, 65537};

objalloc *pool_of(kix_hash_table *table) {
  return static_cast<objalloc *>(table->memory);
}

kix_hash_entry **bucket_of(kix_hash_table *table, unsigned long hash) {
  return &table->table[hash % table->size];
}

// A zeroed bucket array of `size` entries from the table's pool, or none.
kix_hash_entry **new_bucket_array(kix_hash_table *table, unsigned long size) {
  if (size > ~0ul / sizeof(kix_hash_entry *)) return nullptr;
  unsigned long bytes = size * sizeof(kix_hash_entry *);
  void *block = objalloc_alloc(pool_of(table), bytes);
  if (!block) return nullptr;
  std::memset(block, 0, bytes);
  return static_cast<kix_hash_entry **>(block);
}

unsigned long next_prime_size(unsigned long size) {
  for (unsigned long p : primes)
    if (p > size) return p;
  return 0;
}

// Move every chain into the new array.  A run of consecutive entries with
// equal hashes moves as one unit to the head of its new bucket, so entries
// of equal key stay together and in their order.
void move_chains(kix_hash_table *table, kix_hash_entry **newtable, unsigned long newsize) {
  for (unsigned int i = 0; i < table->size; i++) {
    kix_hash_entry *p = table->table[i];
    while (p) {
      kix_hash_entry *run_end = p;
      while (run_end->next && run_end->next->hash == p->hash) run_end = run_end->next;
      kix_hash_entry *rest = run_end->next;
      kix_hash_entry **bucket = &newtable[p->hash % newsize];
      run_end->next = *bucket;
      *bucket = p;
      p = rest;
    }
  }
}

// Past three-quarters full the table takes the next prime size; when that is
// impossible it freezes and keeps working with longer chains.
void grow_if_needed(kix_hash_table *table) {
  if (table->frozen || table->count <= table->size * 3ul / 4) return;
  unsigned long newsize = next_prime_size(table->size);
  kix_hash_entry **newtable = newsize ? new_bucket_array(table, newsize) : nullptr;
  if (!newtable) {
    table->frozen = 1;
    return;
  }
  move_chains(table, newtable, newsize);
  table->table = newtable;
  table->size = static_cast<unsigned int>(newsize);
}

unsigned long key_hash(const kix_hash_table *table, const char *string, unsigned int *lenp) {
  return table->word_hash ? _kix_hash_words(string, lenp) : _kix_hash_hash(string, lenp);
}

// Calls FUNC on each entry, bucket by bucket, until it returns false.
void visit_entries(kix_hash_table *table, kix_boolean (*func)(kix_hash_entry *, void *), void *info) {
  for (unsigned int i = 0; i < table->size; i++)
    for (kix_hash_entry *p = table->table[i]; p; p = p->next)
      if (!(*func)(p, info)) return;
}

}  // namespace

unsigned long kix_default_hash_table_size = 4051;

// The hash is kept to 32 bits even though the field is wider: bucket indices,
// and so traversal order, must not depend on the host's long.
unsigned long _kix_hash_hash(const char *string, unsigned int *lenp) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(string);
  std::uint32_t hash = 0;
  unsigned int len = 0;
  for (; s[len] != 0; len++) {
    std::uint32_t c = s[len];
    hash += c + (c << 17);
    hash ^= hash >> 2;
  }
  hash += len + (static_cast<std::uint32_t>(len) << 17);
  hash ^= hash >> 2;
  if (lenp) *lenp = len;
  return hash;
}

unsigned long _kix_hash_words(const char *string, unsigned int *lenp) {
  const std::size_t len = std::strlen(string);
  const unsigned char *s = reinterpret_cast<const unsigned char *>(string);
  constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15ull;
  std::uint64_t hash = len;
  std::size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    hash = (hash ^ word) * multiplier;
    hash ^= hash >> 29;
  }
  std::uint64_t tail = 0;
  for (std::size_t k = 0; i + k < len; k++) tail |= std::uint64_t{s[i + k]} << (8 * k);
  hash = (hash ^ tail) * multiplier;
  hash ^= hash >> 32;
  if (lenp) *lenp = static_cast<unsigned int>(len);
  return static_cast<std::uint32_t>(hash);
}

kix_boolean kix_hash_table_init_n(kix_hash_table *table, kix_hash_newfunc_type newfunc, unsigned int entsize,
                                  unsigned int size) {
  // An array size that overflows is refused by new_bucket_array.
  table->memory = objalloc_create();
  if (!table->memory) {
    kix_set_error(kix_error_no_memory);
    return false;
  }
  table->table = new_bucket_array(table, size);
  if (!table->table) {
    objalloc_free(pool_of(table));
    table->memory = nullptr;
    kix_set_error(kix_error_no_memory);
    return false;
  }
  table->size = size;
  table->count = 0;
  table->frozen = 0;
  table->word_hash = 0;
  table->entsize = entsize;
  table->newfunc = newfunc;
  return true;
}

kix_boolean kix_hash_table_init(kix_hash_table *table, kix_hash_newfunc_type newfunc, unsigned int entsize) {
  return kix_hash_table_init_n(table, newfunc, entsize,
                               static_cast<unsigned int>(kix_default_hash_table_size));
}

void kix_hash_table_free(kix_hash_table *table) {
  if (table->memory) objalloc_free(pool_of(table));
  table->memory = nullptr;
  table->table = nullptr;
}

kix_hash_entry *kix_hash_lookup(kix_hash_table *table, const char *string, kix_boolean create,
                                kix_boolean copy) {
  unsigned int len;
  unsigned long hash = key_hash(table, string, &len);
  for (kix_hash_entry *p = *bucket_of(table, hash); p; p = p->next)
    if (p->hash == hash && std::strcmp(p->string, string) == 0) return p;
  if (!create) return nullptr;
  if (copy) {
    char *key = static_cast<char *>(objalloc_alloc(pool_of(table), len + 1ul));
    if (!key) {
      kix_set_error(kix_error_no_memory);
      return nullptr;
    }
    std::memcpy(key, string, len + 1ul);
    string = key;
  }
  return kix_hash_insert(table, string, hash);
}

kix_hash_entry *kix_hash_insert(kix_hash_table *table, const char *string, unsigned long hash) {
  kix_hash_entry *entry = (*table->newfunc)(nullptr, table, string);
  if (!entry) return nullptr;
  entry->string = string;
  entry->hash = hash;
  kix_hash_entry **bucket = bucket_of(table, hash);
  entry->next = *bucket;
  *bucket = entry;
  table->count++;
  grow_if_needed(table);
  return entry;
}

void kix_hash_rename(kix_hash_table *table, const char *string, kix_hash_entry *ent) {
  kix_hash_entry **pph = bucket_of(table, ent->hash);
  while (*pph && *pph != ent) pph = &(*pph)->next;
  if (!*pph) _kix_abort(__FILE__, __LINE__, "kix_hash_rename");
  *pph = ent->next;
  ent->string = string;
  ent->hash = key_hash(table, string, nullptr);
  kix_hash_entry **bucket = bucket_of(table, ent->hash);
  ent->next = *bucket;
  *bucket = ent;
}

void kix_hash_replace(kix_hash_table *table, kix_hash_entry *old, kix_hash_entry *nw) {
  kix_hash_entry **pph = bucket_of(table, old->hash);
  while (*pph && *pph != old) pph = &(*pph)->next;
  if (!*pph) _kix_abort(__FILE__, __LINE__, "kix_hash_replace");
  *pph = nw;
}

void *kix_hash_allocate(kix_hash_table *table, unsigned int size) {
  void *block = objalloc_alloc(pool_of(table), size);
  if (!block && size != 0) kix_set_error(kix_error_no_memory);
  return block;
}

kix_hash_entry *kix_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *) {
  if (!entry) entry = static_cast<kix_hash_entry *>(kix_hash_allocate(table, sizeof(kix_hash_entry)));
  return entry;
}

// Growth is off while the walk runs, so the callback may add entries without
// the buckets moving under the walk.
void kix_hash_traverse(kix_hash_table *table, kix_boolean (*func)(kix_hash_entry *, void *), void *info) {
  table->frozen = 1;
  visit_entries(table, func, info);
  table->frozen = 0;
}

unsigned long kix_hash_set_default_size(unsigned long size) {
  unsigned long chosen = hash_size_primes[sizeof(hash_size_primes) / sizeof(hash_size_primes[0]) - 1];
  for (unsigned long p : hash_size_primes)
    if (p >= size) {
      chosen = p;
      break;
    }
  kix_default_hash_table_size = chosen;
  return chosen;
}

// ---------------------------------------------------------------------------
// String tables: each string is stored once (when hashed) at the offset
// handed back, in order of addition.

namespace {

// The index of an entry not yet placed in the table.
constexpr kix_size_type no_index = static_cast<kix_size_type>(-1);

kix_hash_entry *strtab_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string) {
  if (!entry) entry = static_cast<kix_hash_entry *>(kix_hash_allocate(table, sizeof(strtab_hash_entry)));
  if (!entry) return nullptr;
  entry = kix_hash_newfunc(entry, table, string);
  if (entry) {
    strtab_hash_entry *ret = reinterpret_cast<strtab_hash_entry *>(entry);
    ret->index = no_index;
    ret->next = nullptr;
  }
  return entry;
}

kix_strtab_hash *new_stringtab(kix_boolean xcoff) {
  kix_unique_ptr<kix_strtab_hash> table(static_cast<kix_strtab_hash *>(kix_malloc(sizeof(kix_strtab_hash))));
  if (!table) return nullptr;
  if (!kix_hash_table_init(&table->table, strtab_hash_newfunc, sizeof(strtab_hash_entry))) return nullptr;
  table->size = 0;
  table->first = nullptr;
  table->last = nullptr;
  table->xcoff = xcoff;
  return table.release();
}

// An entry outside the hash table: the string may occur several times.
strtab_hash_entry *unhashed_entry(kix_strtab_hash *tab, const char *str, kix_boolean copy) {
  strtab_hash_entry *entry =
      static_cast<strtab_hash_entry *>(kix_hash_allocate(&tab->table, sizeof(strtab_hash_entry)));
  if (!entry) return nullptr;
  if (copy) {
    std::size_t len = std::strlen(str) + 1;
    char *n = static_cast<char *>(kix_hash_allocate(&tab->table, static_cast<unsigned int>(len)));
    if (!n) return nullptr;
    std::memcpy(n, str, len);
    str = n;
  }
  entry->root.next = nullptr;
  entry->root.string = str;
  entry->root.hash = 0;
  entry->index = no_index;
  entry->next = nullptr;
  return entry;
}

void place_entry(kix_strtab_hash *tab, strtab_hash_entry *entry) {
  entry->index = tab->size;
  tab->size += std::strlen(entry->root.string) + 1;
  if (tab->xcoff) {
    // The index points past the 2-byte length that precedes the string.
    entry->index += 2;
    tab->size += 2;
  }
  if (tab->last)
    tab->last->next = entry;
  else
    tab->first = entry;
  tab->last = entry;
}

}  // namespace

kix_strtab_hash *_kix_stringtab_init(void) {
  return new_stringtab(false);
}

kix_strtab_hash *_kix_xcoff_stringtab_init(void) {
  return new_stringtab(true);
}

void _kix_stringtab_free(kix_strtab_hash *tab) {
  kix_hash_table_free(&tab->table);
  std::free(tab);
}

kix_size_type _kix_stringtab_add(kix_strtab_hash *tab, const char *str, kix_boolean hash, kix_boolean copy) {
  strtab_hash_entry *entry;
  if (hash) {
    entry = reinterpret_cast<strtab_hash_entry *>(kix_hash_lookup(&tab->table, str, true, copy));
    if (!entry) return static_cast<kix_size_type>(-1);
    if (entry->index != no_index) return entry->index;
  } else {
    entry = unhashed_entry(tab, str, copy);
    if (!entry) return static_cast<kix_size_type>(-1);
  }
  place_entry(tab, entry);
  return entry->index;
}

kix_size_type _kix_stringtab_size(kix_strtab_hash *tab) {
  return tab->size;
}

kix_boolean _kix_stringtab_emit(kix *akix, kix_strtab_hash *tab) {
  for (strtab_hash_entry *entry = tab->first; entry; entry = entry->next) {
    const char *str = entry->root.string;
    kix_size_type len = std::strlen(str) + 1;
    if (tab->xcoff) {
      kix_byte buf[2];
      (*akix->xvec->kix_putx16)(len, buf);
      if (kix_bwrite(buf, 2, akix) != 2) return false;
    }
    if (kix_bwrite(str, len, akix) != static_cast<file_ptr>(len)) return false;
  }
  return true;
}
