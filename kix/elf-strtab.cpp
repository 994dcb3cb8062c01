// The reference-counted ELF string table: strings are added once each and
// counted while callers decide what stays; finalizing drops the strings no
// one holds, lets every string that ends a longer kept string share that
// string's bytes, and turns each index into its byte offset.
//
// Misuse is reported through the library's assertion handler and then
// made harmless: an index outside the table is never used to reach into
// the index array, and a finalized table no longer changes.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "elf-kix.h"

namespace {

// The index a failed addition answers.
constexpr kix_size_type failure_index = static_cast<kix_size_type>(-1);

// Slots of the index array a new table starts with; it doubles when full.
constexpr kix_size_type initial_slots = 64;

kix_hash_entry *elf_strtab_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string) {
  if (!entry) entry = static_cast<kix_hash_entry *>(kix_hash_allocate(table, sizeof(elf_strtab_hash_entry)));
  if (!entry) return nullptr;
  entry = kix_hash_newfunc(entry, table, string);
  if (entry) {
    auto *ret = reinterpret_cast<elf_strtab_hash_entry *>(entry);
    ret->len = 0;
    ret->refcount = 0;
    ret->u.index = failure_index;
  }
  return entry;
}

bool finalized(const elf_strtab_hash *tab) {
  return tab->sec_size != 0;
}

// The entry of a counted index (1 to size - 1), or none after reporting
// an index no string holds.
elf_strtab_hash_entry *counted_entry(elf_strtab_hash *tab, kix_size_type idx) {
  if (idx >= tab->size) {
    KIX_FAIL();
    return nullptr;
  }
  return tab->array[idx];
}

// Makes room for one more index.  On failure the table is left as it was.
bool grow_index_array(elf_strtab_hash *tab) {
  if (tab->size < tab->alloced) return true;
  const kix_size_type slots = tab->alloced * 2;
  auto *grown =
      static_cast<elf_strtab_hash_entry **>(kix_realloc2(tab->array, slots, sizeof(elf_strtab_hash_entry *)));
  if (!grown) return false;
  tab->array = grown;
  tab->alloced = slots;
  return true;
}

// Orders strings by their characters read from the end, so that every
// string comes right before the strings that end with it.  LEN holds the
// length without the NUL here.
bool reversed_before(const elf_strtab_hash_entry *a, const elf_strtab_hash_entry *b) {
  const int lena = a->len;
  const int lenb = b->len;
  const unsigned char *s1 = reinterpret_cast<const unsigned char *>(a->root.string) + lena;
  const unsigned char *s2 = reinterpret_cast<const unsigned char *>(b->root.string) + lenb;
  for (int l = std::min(lena, lenb); l > 0; l--) {
    --s1;
    --s2;
    if (*s1 != *s2) return *s1 < *s2;
  }
  return lena < lenb;
}

// Walks the sorted strings from the longest tail group down: a string that
// is the end of the current holder shares the holder's bytes (its LEN is
// negated), any other string becomes the holder.  Every LEN gets its NUL
// back.
void share_tails(elf_strtab_hash_entry **sorted, kix_size_type n) {
  elf_strtab_hash_entry *holder = sorted[n - 1];
  holder->len++;
  for (kix_size_type i = n - 1; i-- > 0;) {
    elf_strtab_hash_entry *e = sorted[i];
    e->len++;
    if (e->len < holder->len && std::memcmp(e->root.string, holder->root.string + (holder->len - e->len),
                                            static_cast<std::size_t>(e->len - 1)) == 0) {
      e->u.suffix = holder;
      e->len = -e->len;
    } else {
      holder = e;
    }
  }
}

}  // namespace

elf_strtab_hash *_kix_elf_strtab_init(void) {
  kix_unique_ptr<elf_strtab_hash> table(static_cast<elf_strtab_hash *>(kix_malloc(sizeof(elf_strtab_hash))));
  if (!table) return nullptr;
  if (!kix_hash_table_init(&table->table, elf_strtab_hash_newfunc, sizeof(elf_strtab_hash_entry)))
    return nullptr;
  table->sec_size = 0;
  table->size = 1;
  table->alloced = initial_slots;
  table->array =
      static_cast<elf_strtab_hash_entry **>(kix_malloc2(initial_slots, sizeof(elf_strtab_hash_entry *)));
  if (!table->array) {
    kix_hash_table_free(&table->table);
    return nullptr;
  }
  // Index 0 is the empty string and has no entry.
  table->array[0] = nullptr;
  return table.release();
}

void _kix_elf_strtab_free(elf_strtab_hash *tab) {
  if (!tab) return;
  kix_hash_table_free(&tab->table);
  std::free(tab->array);
  std::free(tab);
}

kix_size_type _kix_elf_strtab_add(elf_strtab_hash *tab, const char *str, kix_boolean copy) {
  if (*str == '\0') return 0;
  if (finalized(tab)) {
    KIX_FAIL();
    return failure_index;
  }
  auto *entry = reinterpret_cast<elf_strtab_hash_entry *>(kix_hash_lookup(&tab->table, str, true, copy));
  if (!entry) return failure_index;
  if (entry->len == 0) {
    // A new string, or one forgotten by a restore: it takes the next index.
    const std::size_t len = std::strlen(str) + 1;
    if (len > static_cast<std::size_t>(INT32_MAX)) {
      KIX_FAIL();
      return failure_index;
    }
    if (!grow_index_array(tab)) return failure_index;
    entry->len = static_cast<std::int32_t>(len);
    entry->u.index = tab->size;
    tab->array[tab->size++] = entry;
  }
  entry->refcount++;
  return entry->u.index;
}

void _kix_elf_strtab_addref(elf_strtab_hash *tab, kix_size_type idx) {
  if (idx == 0 || idx == failure_index) return;
  elf_strtab_hash_entry *e = counted_entry(tab, idx);
  if (!e) return;
  if (finalized(tab)) {
    KIX_FAIL();
    return;
  }
  e->refcount++;
}

void _kix_elf_strtab_delref(elf_strtab_hash *tab, kix_size_type idx) {
  if (idx == 0 || idx == failure_index) return;
  elf_strtab_hash_entry *e = counted_entry(tab, idx);
  if (!e) return;
  if (finalized(tab) || e->refcount == 0) {
    KIX_FAIL();
    return;
  }
  e->refcount--;
}

unsigned int _kix_elf_strtab_refcount(elf_strtab_hash *tab, kix_size_type idx) {
  if (idx == 0 || idx >= tab->size) return 0;
  return tab->array[idx]->refcount;
}

void _kix_elf_strtab_clear_all_refs(elf_strtab_hash *tab) {
  for (kix_size_type idx = 1; idx < tab->size; idx++) tab->array[idx]->refcount = 0;
}

void _kix_elf_strtab_restore_size(elf_strtab_hash *tab, kix_size_type size) {
  // Index 0 is always there, so no saved size is below 1.
  if (finalized(tab) || size == 0 || size > tab->size) {
    KIX_FAIL();
    return;
  }
  for (kix_size_type idx = size; idx < tab->size; idx++) {
    elf_strtab_hash_entry *e = tab->array[idx];
    e->refcount = 0;
    e->len = 0;
  }
  tab->size = size;
}

kix_size_type _kix_elf_strtab_size(elf_strtab_hash *tab) {
  return finalized(tab) ? tab->sec_size : tab->size;
}

void _kix_elf_strtab_finalize(elf_strtab_hash *tab) {
  // Laying the table out again would read the negated lengths of shared
  // strings as lengths.
  if (finalized(tab)) {
    KIX_FAIL();
    return;
  }
  // Without the work array no string shares another's bytes.
  kix_unique_ptr<elf_strtab_hash_entry *> work(
      static_cast<elf_strtab_hash_entry **>(kix_malloc2(tab->size, sizeof(elf_strtab_hash_entry *))));
  kix_size_type n = 0;
  for (kix_size_type idx = 1; idx < tab->size; idx++) {
    elf_strtab_hash_entry *e = tab->array[idx];
    if (e->refcount == 0) {
      e->len = 0;
    } else if (work) {
      e->len--;
      work.get()[n++] = e;
    }
  }
  if (n > 0) {
    std::sort(work.get(), work.get() + n, reversed_before);
    share_tails(work.get(), n);
  }
  work.reset();

  // Offset 0 is the NUL of the empty string.
  kix_size_type offset = 1;
  for (kix_size_type idx = 1; idx < tab->size; idx++) {
    elf_strtab_hash_entry *e = tab->array[idx];
    if (e->refcount != 0 && e->len > 0) {
      e->u.index = offset;
      offset += static_cast<kix_size_type>(e->len);
    }
  }
  tab->sec_size = offset;

  // A shared string ends on its holder's NUL.
  for (kix_size_type idx = 1; idx < tab->size; idx++) {
    elf_strtab_hash_entry *e = tab->array[idx];
    if (e->refcount != 0 && e->len < 0) {
      const elf_strtab_hash_entry *holder = e->u.suffix;
      e->u.index =
          holder->u.index + static_cast<kix_size_type>(holder->len) - static_cast<kix_size_type>(-e->len);
    }
  }
}

kix_size_type _kix_elf_strtab_offset(elf_strtab_hash *tab, kix_size_type idx) {
  if (idx == 0) return 0;
  elf_strtab_hash_entry *e = counted_entry(tab, idx);
  if (!e) return 0;
  // Before finalization, and for a string no one holds, there is no offset.
  if (!finalized(tab) || e->refcount == 0) {
    KIX_FAIL();
    return 0;
  }
  e->refcount--;
  return e->u.index;
}

kix_boolean _kix_elf_strtab_emit(kix *akix, elf_strtab_hash *tab) {
  if (kix_bwrite("", 1, akix) != 1) return false;
  kix_size_type written = 1;
  for (kix_size_type idx = 1; idx < tab->size; idx++) {
    const elf_strtab_hash_entry *e = tab->array[idx];
    // Every reference should have been turned into an offset by now.
    KIX_ASSERT(e->refcount == 0);
    if (e->len <= 0) continue;
    const kix_size_type len = static_cast<kix_size_type>(e->len);
    if (kix_bwrite(e->root.string, len, akix) != static_cast<file_ptr>(len)) return false;
    written += len;
  }
  KIX_ASSERT(written == tab->sec_size);
  return true;
}
