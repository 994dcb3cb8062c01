// Merging of mergeable sections at link time: identical constants, and
// identical null-terminated strings, of all input sections bound for the
// same output section are stored once; a string that ends another one
// shares its bytes.  Each input section keeps its identity but its
// contents become the items it was given, and every offset into it is
// translated through the item that holds it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "elf-link.h"

namespace {

struct sec_merge_sec_info;

// One distinct item.  The key points into the recorded contents of the
// section that first held it; it is not copied.
struct sec_merge_hash_entry {
  kix_hash_entry root;
  // Bytes of the item, the terminator included for strings; 0 for a copy
  // that a more aligned copy replaced.
  unsigned int len;
  // Alignment the item needs; 0 once it became the tail of another item.
  unsigned int alignment;
  union {
    kix_size_type index;           // output offset within its section
    sec_merge_hash_entry *suffix;  // the item whose tail it is
  } u;
  sec_merge_sec_info *secinfo;  // the section that outputs it
  sec_merge_hash_entry *next;   // next item in first-seen order
};

struct sec_merge_hash {
  kix_hash_table table;
  sec_merge_hash_entry *first;
  sec_merge_hash_entry *last;
  unsigned int entsize;  // the character size for strings
  bool strings;
};

// One input section of a class.
struct sec_merge_sec_info {
  sec_merge_sec_info *next;
  asection *sec;
  void **psecinfo;  // where the caller keeps the pointer to this record
  sec_merge_hash *htab;
  sec_merge_hash_entry *first_str;  // its first output item, or null
  kix_byte *contents;               // raw bytes, plus one zero character for strings
};

// One merge class: same mergeable and strings flags, entry size, alignment
// and output section.
struct sec_merge_info {
  sec_merge_info *next;
  // While collecting: a circular list pointing at the newest section.
  // Once merging starts: a plain list from the oldest.
  sec_merge_sec_info *chain;
  sec_merge_hash *htab;
};

constexpr unsigned int merge_hash_buckets = 16699;

kix_hash_entry *sec_merge_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string) {
  if (entry == nullptr) {
    entry = static_cast<kix_hash_entry *>(kix_hash_allocate(table, sizeof(sec_merge_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = kix_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  auto *ret = reinterpret_cast<sec_merge_hash_entry *>(entry);
  ret->u.suffix = nullptr;
  ret->alignment = 0;
  ret->secinfo = nullptr;
  ret->next = nullptr;
  ret->len = 0;
  return entry;
}

sec_merge_hash *sec_merge_init(unsigned int entsize, bool strings) {
  auto *table = static_cast<sec_merge_hash *>(kix_malloc(sizeof(sec_merge_hash)));
  if (table == nullptr) return nullptr;
  if (!kix_hash_table_init_n(&table->table, sec_merge_hash_newfunc, sizeof(sec_merge_hash_entry),
                             merge_hash_buckets)) {
    std::free(table);
    return nullptr;
  }
  table->first = table->last = nullptr;
  table->entsize = entsize;
  table->strings = strings;
  return table;
}

void mix(std::uint32_t &hash, std::uint32_t c) {
  hash += c + (c << 17);
  hash ^= hash >> 2;
}

bool all_zero(const kix_byte *p, unsigned int n) {
  for (unsigned int i = 0; i < n; i++)
    if (p[i] != 0) return false;
  return true;
}

// The hash and byte length of the item at STRING.  Strings always end: the
// recorded contents carry one zero character after the section's bytes.
std::uint32_t item_hash(const sec_merge_hash *table, const kix_byte *string, unsigned int *lenp) {
  std::uint32_t hash = 0;
  const unsigned int entsize = table->entsize;
  if (!table->strings) {
    for (unsigned int i = 0; i < entsize; i++) mix(hash, string[i]);
    *lenp = entsize;
    return hash;
  }
  std::uint32_t n = 0;
  if (entsize == 1) {
    for (const kix_byte *s = string; *s != 0; s++, n++) mix(hash, *s);
    mix(hash, n);
    *lenp = n + 1;
    return hash;
  }
  for (const kix_byte *s = string; !all_zero(s, entsize); s += entsize, n++)
    for (unsigned int i = 0; i < entsize; i++) mix(hash, s[i]);
  mix(hash, n);
  *lenp = (n + 1) * entsize;
  return hash;
}

sec_merge_hash_entry *sec_merge_hash_lookup(sec_merge_hash *table, const kix_byte *string,
                                            unsigned int alignment, bool create) {
  unsigned int len = 0;
  const std::uint32_t hash = item_hash(table, string, &len);
  const unsigned int index = hash % table->table.size;
  for (kix_hash_entry *h = table->table.table[index]; h != nullptr; h = h->next) {
    auto *e = reinterpret_cast<sec_merge_hash_entry *>(h);
    if (h->hash != hash || e->len != len || std::memcmp(h->string, string, len) != 0) continue;
    if (e->alignment >= alignment) return e;
    if (!create) return nullptr;
    // A copy that needs more alignment takes the place of this one.
    e->len = 0;
    e->alignment = 0;
    break;
  }
  if (!create) return nullptr;
  auto *e = reinterpret_cast<sec_merge_hash_entry *>(
      kix_hash_insert(&table->table, reinterpret_cast<const char *>(string), hash));
  if (e == nullptr) return nullptr;
  e->len = len;
  e->alignment = alignment;
  return e;
}

sec_merge_hash_entry *sec_merge_add(sec_merge_hash *tab, const kix_byte *str, unsigned int alignment,
                                    sec_merge_sec_info *secinfo) {
  sec_merge_hash_entry *e = sec_merge_hash_lookup(tab, str, alignment, true);
  if (e == nullptr) return nullptr;
  if (e->secinfo == nullptr) {
    e->secinfo = secinfo;
    if (tab->first == nullptr)
      tab->first = e;
    else
      tab->last->next = e;
    tab->last = e;
  }
  return e;
}

// Adds the items of one section to its class.
bool record_section(sec_merge_info *sinfo, sec_merge_sec_info *secinfo) {
  asection *sec = secinfo->sec;
  sec_merge_hash *tab = sinfo->htab;
  const unsigned int entsize = tab->entsize;
  const kix_byte *contents = secinfo->contents;
  const kix_size_type size = sec->size;
  if (!tab->strings) {
    for (kix_size_type off = 0; off + entsize <= size; off += entsize)
      if (sec_merge_add(tab, contents + off, 1, secinfo) == nullptr) return false;
    return true;
  }
  const kix_size_type align = static_cast<kix_size_type>(1) << sec->alignment_power;
  const kix_size_type mask = align - 1;
  bool nul_added = false;
  kix_size_type off = 0;
  while (off < size) {
    // The largest power of two dividing the offset, capped by the section's.
    kix_size_type eltalign = off & (~off + 1);
    if (off == 0 || eltalign > align) eltalign = align;
    sec_merge_hash_entry *e =
        sec_merge_add(tab, contents + off, static_cast<unsigned int>(eltalign), secinfo);
    if (e == nullptr) return false;
    off += e->len;
    while (off < size && all_zero(contents + off, entsize)) {
      if (!nul_added && (off & mask) == 0) {
        nul_added = true;
        if (sec_merge_add(tab, contents + off, static_cast<unsigned int>(align), secinfo) == nullptr)
          return false;
      }
      off += entsize;
    }
  }
  return true;
}

// Order for tail sharing: compared from the last byte backward; of two
// strings where one ends the other, the shorter comes first.
int strrevcmp(const sec_merge_hash_entry *a, const sec_merge_hash_entry *b) {
  unsigned int lenA = a->len, lenB = b->len;
  const auto *s = reinterpret_cast<const kix_byte *>(a->root.string) + lenA;
  const auto *t = reinterpret_cast<const kix_byte *>(b->root.string) + lenB;
  for (unsigned int l = std::min(lenA, lenB); l > 0; l--) {
    --s;
    --t;
    if (*s != *t) return static_cast<int>(*s) - static_cast<int>(*t);
  }
  return lenA < lenB ? -1 : lenA > lenB ? 1 : 0;
}

// The same, first grouping the strings by their length modulo ALIGN, so
// that a tail is only ever found at an offset it may sit at.
int strrevcmp_align(const sec_merge_hash_entry *a, const sec_merge_hash_entry *b, unsigned int align) {
  const unsigned int ta = a->len % align, tb = b->len % align;
  if (ta != tb) return ta < tb ? -1 : 1;
  return strrevcmp(a, b);
}

// Whether B (terminator included) ends A.
bool is_suffix(const sec_merge_hash_entry *a, const sec_merge_hash_entry *b) {
  if (a->len < b->len) return false;
  return std::memcmp(a->root.string + (a->len - b->len), b->root.string, b->len) == 0;
}

void share_tails(sec_merge_hash *tab) {
  kix_size_type count = 0;
  for (sec_merge_hash_entry *e = tab->first; e != nullptr; e = e->next)
    if (e->alignment != 0) count++;
  if (count == 0) return;
  kix_unique_ptr<sec_merge_hash_entry *> array(
      static_cast<sec_merge_hash_entry **>(kix_malloc2(count, sizeof(sec_merge_hash_entry *))));
  if (array == nullptr) return;
  sec_merge_hash_entry **a = array.get();
  bool same_alignment = true;
  kix_size_type n = 0;
  for (sec_merge_hash_entry *e = tab->first; e != nullptr; e = e->next) {
    if (e->alignment == 0) continue;
    e->len -= tab->entsize;
    a[n++] = e;
    if (e->alignment != a[0]->alignment) same_alignment = false;
  }
  const unsigned int align = a[0]->alignment;
  if (same_alignment && align > tab->entsize)
    std::sort(a, a + n, [align](const sec_merge_hash_entry *x, const sec_merge_hash_entry *y) {
      return strrevcmp_align(x, y, align) < 0;
    });
  else
    std::sort(a, a + n, [](const sec_merge_hash_entry *x, const sec_merge_hash_entry *y) {
      return strrevcmp(x, y) < 0;
    });

  sec_merge_hash_entry *holder = nullptr;
  for (kix_size_type i = n; i-- > 0;) {
    sec_merge_hash_entry *e = a[i];
    e->len += tab->entsize;
    if (holder != nullptr && holder->alignment >= e->alignment &&
        (holder->len - e->len) % e->alignment == 0 && is_suffix(holder, e)) {
      e->u.suffix = holder;
      e->alignment = 0;
    } else {
      holder = e;
    }
  }
}

// Gives each item its offset in the section that outputs it, and each
// section its new size.  Strings pass over the items that no longer output
// anything; their last section is padded to its alignment.
void assign_offsets(sec_merge_hash *tab) {
  kix_size_type size = 0;
  sec_merge_sec_info *secinfo = nullptr;
  for (sec_merge_hash_entry *e = tab->first; e != nullptr; e = e->next) {
    if (e->alignment == 0) continue;
    if (e->secinfo != secinfo) {
      if (secinfo != nullptr) secinfo->sec->size = size;
      e->secinfo->first_str = e;
      size = 0;
      secinfo = e->secinfo;
    }
    size = (size + e->alignment - 1) & ~static_cast<kix_size_type>(e->alignment - 1);
    e->u.index = size;
    size += e->len;
  }
  if (secinfo == nullptr) return;
  secinfo->sec->size = size;
  if (tab->strings) {
    const kix_size_type align = static_cast<kix_size_type>(1) << secinfo->sec->alignment_power;
    secinfo->sec->size = (size + align - 1) & ~(align - 1);
  }
}

// Takes voided copies and tails out of the first-seen list; a tail points
// into its holder's bytes from then on.
void settle_tails(sec_merge_hash *tab) {
  sec_merge_hash_entry **link = &tab->first;
  sec_merge_hash_entry *last = nullptr;
  while (*link != nullptr) {
    sec_merge_hash_entry *e = *link;
    if (e->alignment != 0) {
      last = e;
      link = &e->next;
      continue;
    }
    *link = e->next;
    if (e->len != 0) {
      sec_merge_hash_entry *holder = e->u.suffix;
      e->secinfo = holder->secinfo;
      e->alignment = holder->alignment;
      e->u.index = holder->u.index + (holder->len - e->len);
    }
  }
  tab->last = last;
}

void drop_class(kix *output, sec_merge_info *sinfo, void (*remove_hook)(kix *, asection *)) {
  for (sec_merge_sec_info *secinfo = sinfo->chain; secinfo != nullptr; secinfo = secinfo->next) {
    if (*secinfo->psecinfo == nullptr) continue;
    *secinfo->psecinfo = nullptr;
    if (remove_hook != nullptr) remove_hook(output, secinfo->sec);
  }
}

bool write_zeros(kix *output, kix_size_type n) {
  static const kix_byte zeros[64] = {};
  while (n > 0) {
    const kix_size_type chunk = std::min<kix_size_type>(n, sizeof zeros);
    if (kix_bwrite(zeros, chunk, output) != static_cast<file_ptr>(chunk)) return false;
    n -= chunk;
  }
  return true;
}

}  // namespace

kix_boolean _kix_add_merge_section(kix *akix, void **psinfo, asection *sec, void **psecinfo) {
  if ((akix->flags & DYNAMIC) != 0 || (sec->flags & SEC_MERGE) == 0) _kix_abort(__FILE__, __LINE__, __func__);
  if (sec->size == 0 || (sec->flags & SEC_EXCLUDE) != 0 || sec->entsize == 0 || (sec->flags & SEC_RELOC) != 0)
    return true;
  // Items are whole entries; a section with a piece of one left over is
  // not a table of items and is linked as it is.
  if (sec->size % sec->entsize != 0) return true;
  if (sec->alignment_power >= 32) return true;
  const kix_size_type align = static_cast<kix_size_type>(1) << sec->alignment_power;
  const kix_size_type entsize = sec->entsize;
  const bool strings = (sec->flags & SEC_STRINGS) != 0;
  if (entsize < align && !((entsize & (entsize - 1)) == 0 && strings)) return true;
  if (entsize > align && entsize % align != 0) return true;

  sec_merge_info *sinfo = static_cast<sec_merge_info *>(*psinfo);
  for (; sinfo != nullptr; sinfo = sinfo->next) {
    const sec_merge_sec_info *c = sinfo->chain;
    if (c == nullptr) continue;
    const asection *other = c->sec;
    if ((other->flags & (SEC_MERGE | SEC_STRINGS)) == (sec->flags & (SEC_MERGE | SEC_STRINGS)) &&
        other->entsize == sec->entsize && other->alignment_power == sec->alignment_power &&
        other->output_section == sec->output_section)
      break;
  }
  if (sinfo == nullptr) {
    sinfo = static_cast<sec_merge_info *>(kix_alloc(akix, sizeof(sec_merge_info)));
    if (sinfo == nullptr) return false;
    sinfo->htab = sec_merge_init(sec->entsize, strings);
    if (sinfo->htab == nullptr) return false;
    sinfo->chain = nullptr;
    sinfo->next = static_cast<sec_merge_info *>(*psinfo);
    *psinfo = sinfo;
  }

  const kix_size_type extra = strings ? entsize : 0;
  // The read below fills the buffer it is given without weighing the size
  // against the file, so a size no file holds is refused before the buffer
  // is made (the sum could also wrap).
  if (!_kix_section_size_fits_file(sec->owner, sec) ||
      sec->size > ~kix_size_type{0} - sizeof(sec_merge_sec_info) - extra) {
    kix_set_error(kix_error_file_truncated);
    *psecinfo = nullptr;
    return false;
  }
  auto *secinfo =
      static_cast<sec_merge_sec_info *>(kix_alloc(akix, sizeof(sec_merge_sec_info) + sec->size + extra));
  if (secinfo == nullptr) {
    *psecinfo = nullptr;
    return false;
  }
  secinfo->contents = reinterpret_cast<kix_byte *>(secinfo + 1);
  std::memset(secinfo->contents + sec->size, 0, static_cast<std::size_t>(extra));
  secinfo->sec = sec;
  secinfo->psecinfo = psecinfo;
  secinfo->htab = sinfo->htab;
  secinfo->first_str = nullptr;
  sec->rawsize = sec->size;
  kix_byte *contents = secinfo->contents;
  // Read before the record joins its class, so a failed read leaves no
  // half-made record behind.
  if (!kix_get_full_section_contents(sec->owner, sec, &contents)) {
    *psecinfo = nullptr;
    return false;
  }
  if (sinfo->chain != nullptr) {
    secinfo->next = sinfo->chain->next;
    sinfo->chain->next = secinfo;
  } else {
    secinfo->next = secinfo;
  }
  sinfo->chain = secinfo;
  *psecinfo = secinfo;
  return true;
}

kix_boolean _kix_merge_sections(kix *output, kix_link_info *, void *xsinfo,
                                void (*remove_hook)(kix *, asection *)) {
  for (auto *sinfo = static_cast<sec_merge_info *>(xsinfo); sinfo != nullptr; sinfo = sinfo->next) {
    if (sinfo->chain == nullptr) continue;
    // Open the circular chain into a list from the oldest section.
    sec_merge_sec_info *oldest = sinfo->chain->next;
    sinfo->chain->next = nullptr;
    sinfo->chain = oldest;

    bool failed = false;
    for (sec_merge_sec_info *secinfo = sinfo->chain; secinfo != nullptr; secinfo = secinfo->next) {
      if ((secinfo->sec->flags & SEC_EXCLUDE) != 0) {
        *secinfo->psecinfo = nullptr;
        if (remove_hook != nullptr) remove_hook(output, secinfo->sec);
        continue;
      }
      if (!record_section(sinfo, secinfo)) {
        failed = true;
        break;
      }
    }
    if (failed) {
      // The class is linked unmerged; its sections go back to plain copies.
      drop_class(output, sinfo, remove_hook);
      continue;
    }
    sec_merge_hash *tab = sinfo->htab;
    if (tab->first == nullptr) continue;
    if (tab->strings) {
      share_tails(tab);
      assign_offsets(tab);
      settle_tails(tab);
    } else {
      assign_offsets(tab);
    }
    for (sec_merge_sec_info *secinfo = sinfo->chain; secinfo != nullptr; secinfo = secinfo->next)
      if (secinfo->first_str == nullptr) secinfo->sec->flags |= SEC_EXCLUDE | SEC_KEEP;
  }
  return true;
}

kix_boolean _kix_write_merged_section(kix *output, asection *sec, void *psecinfo) {
  auto *secinfo = static_cast<sec_merge_sec_info *>(psecinfo);
  if (secinfo == nullptr) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (secinfo->first_str == nullptr) return true;
  const file_ptr pos = sec->output_section->filepos + static_cast<file_ptr>(sec->output_offset);
  if (kix_seek(output, pos, SEEK_SET) != 0) return false;
  kix_size_type off = 0;
  for (sec_merge_hash_entry *e = secinfo->first_str; e != nullptr && e->secinfo == secinfo; e = e->next) {
    const kix_size_type pad = (~off + 1) & static_cast<kix_size_type>(e->alignment - 1);
    if (!write_zeros(output, pad)) return false;
    off += pad;
    if (kix_bwrite(e->root.string, e->len, output) != static_cast<file_ptr>(e->len)) return false;
    off += e->len;
  }
  if (off < sec->size && !write_zeros(output, sec->size - off)) return false;
  return true;
}

kix_vma _kix_merged_section_offset(kix *, asection **psec, void *psecinfo, kix_vma offset) {
  auto *secinfo = static_cast<sec_merge_sec_info *>(psecinfo);
  if (secinfo == nullptr) return offset;
  asection *sec = *psec;
  if (offset >= sec->rawsize) {
    if (offset > sec->rawsize)
      (*_kix_error_handler)(_("%s: access beyond end of merged section (%ld)"), sec->owner->filename,
                            static_cast<long>(offset));
    return secinfo->first_str != nullptr ? sec->size : 0;
  }
  sec_merge_hash *tab = secinfo->htab;
  const kix_byte *contents = secinfo->contents;
  const kix_size_type entsize = tab->entsize;
  kix_size_type start;
  if (!tab->strings) {
    start = offset / entsize * entsize;
  } else if (entsize == 1) {
    start = offset;
    while (start > 0 && contents[start - 1] != 0) start--;
  } else {
    start = offset / entsize * entsize;
    while (start >= entsize && !all_zero(contents + start - entsize, static_cast<unsigned int>(entsize)))
      start -= entsize;
  }
  sec_merge_hash_entry *e = sec_merge_hash_lookup(tab, contents + start, 0, false);
  if (e == nullptr) {
    if (!tab->strings || contents[start] != 0 || tab->first == nullptr)
      _kix_abort(__FILE__, __LINE__, __func__);
    // An offset in the zero padding after a string: it maps into the
    // section's one recorded empty string.
    e = tab->first;
    start = (offset / entsize + 1) * entsize - e->len;
  }
  *psec = e->secinfo->sec;
  return e->u.index + (offset - start);
}

void _kix_merge_sections_free(void *xsinfo) {
  for (auto *sinfo = static_cast<sec_merge_info *>(xsinfo); sinfo != nullptr; sinfo = sinfo->next) {
    if (sinfo->htab == nullptr) continue;
    kix_hash_table_free(&sinfo->htab->table);
    std::free(sinfo->htab);
    sinfo->htab = nullptr;
  }
}
