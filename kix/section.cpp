// Sections: creation, lookup by name, iteration, and reading and writing of
// contents through the target vector.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "libkix.h"
#include "libtether.h"

// Ids of ordinary sections start above the standard sections' ids.
int section_id = 16;

// Declared ahead of its definition because the two tables refer to each other: each section symbol
// points at its section, and each section points back at its symbol.
extern asection _kix_std_section[4];

// The section symbols of the standard sections; like the sections, they
// belong to no descriptor.
#define STD_SECTION_SYMBOL(idx, nm)                                           \
  {                                                                           \
    .the_kix = nullptr, .name = nm, .value = 0, .flags = KIX_SYM_SECTION_SYM, \
    .section = &_kix_std_section[idx], .udata = {                             \
      nullptr                                                                 \
    }                                                                         \
  }

namespace {

// Entry i belongs to _kix_std_section[i], and STD_SECTION links back with the same index, so both
// tables must keep one order.
asymbol global_syms[4] = {
    STD_SECTION_SYMBOL(0, KIX_COM_SECTION_NAME),
    STD_SECTION_SYMBOL(1, KIX_UND_SECTION_NAME),
    STD_SECTION_SYMBOL(2, KIX_ABS_SECTION_NAME),
    STD_SECTION_SYMBOL(3, KIX_IND_SECTION_NAME),
};

}  // namespace

// A standard section is its own output section, with vma and output_offset 0. Relocation
// arithmetic can therefore treat it like any placed section: an absolute symbol of value 5 with
// addend 3 comes out as 8.
#define STD_SECTION(idx, nm, flg)                                                                          \
  {                                                                                                        \
    .name = nm, .id = idx, .index = 0, .next = nullptr, .prev = nullptr, .flags = flg, .user_set_vma = 0,  \
    .linker_mark = 0, .linker_has_input = 0, .gc_mark = 1, .compress_status = 0, .segment_mark = 0,        \
    .sec_info_type = 0, .use_rela_p = 0, .sec_flg0 = 0, .sec_flg1 = 0, .sec_flg2 = 0, .sec_flg3 = 0,       \
    .sec_flg4 = 0, .sec_flg5 = 0, .vma = 0, .lma = 0, .size = 0, .rawsize = 0, .compressed_size = 0,       \
    .relax = nullptr, .relax_count = 0, .output_offset = 0, .output_section = &_kix_std_section[idx],      \
    .alignment_power = 0, .relocation = nullptr, .orelocation = nullptr, .reloc_count = 0, .filepos = 0,   \
    .rel_filepos = 0, .line_filepos = 0, .userdata = nullptr, .contents = nullptr, .lineno = nullptr,      \
    .lineno_count = 0, .entsize = 0, .kept_section = nullptr, .moving_line_filepos = 0, .target_index = 0, \
    .used_by_kix = nullptr, .constructor_chain = nullptr, .owner = nullptr, .symbol = &global_syms[idx],   \
    .symbol_ptr_ptr = &_kix_std_section[idx].symbol, .map_head = {nullptr}, .map_tail = {nullptr},         \
  }

// The ids 0 to 3 stay below the 16 where section_id starts. These objects are shared by all
// descriptors and are not embedded in a section_hash_entry, so entry_of must not be used on them.
asection _kix_std_section[4] = {
    STD_SECTION(0, KIX_COM_SECTION_NAME, SEC_IS_COMMON),
    STD_SECTION(1, KIX_UND_SECTION_NAME, 0),
    STD_SECTION(2, KIX_ABS_SECTION_NAME, 0),
    STD_SECTION(3, KIX_IND_SECTION_NAME, 0),
};

namespace {

bool is_standard_section_name(const char *name) {
  for (const asection &std_sec : _kix_std_section)
    if (std::strcmp(name, std_sec.name) == 0) return true;
  return false;
}

asection *standard_section_named(const char *name) {
  for (asection &std_sec : _kix_std_section)
    if (std::strcmp(name, std_sec.name) == 0) return &std_sec;
  return nullptr;
}

struct section_hash_entry *section_hash_lookup(struct kix_hash_table *table, const char *name, bool create,
                                               bool copy) {
  return reinterpret_cast<struct section_hash_entry *>(kix_hash_lookup(table, name, create, copy));
}

// The table entry that holds a section made by this module.
struct section_hash_entry *entry_of(asection *sec) {
  // Steps back from the embedded section to the start of its hash entry. The result is meaningless
  // for an asection that is not the section member of a section_hash_entry.
  return reinterpret_cast<struct section_hash_entry *>(reinterpret_cast<char *>(sec) -
                                                       offsetof(struct section_hash_entry, section));
}

// A bucket chain can mix different names, so the string decides; comparing the hashes first spares
// most of the string compares.
bool same_name(const struct kix_hash_entry *a, unsigned long hash, const char *name) {
  return a->hash == hash && std::strcmp(a->string, name) == 0;
}

// The first section called NAME, oldest first, that PRED accepts.
template <class Pred>
asection *find_named_section(kix *akix, const char *name, Pred pred) {
  struct section_hash_entry *sh = section_hash_lookup(&akix->section_htab, name, false, false);
  if (sh == nullptr) return nullptr;
  unsigned long hash = sh->root.hash;
  // The lookup gives one entry of the name, and further sections of that name hang behind it in
  // the same chain. The walk runs to the end of the chain, passing over entries of other names.
  for (struct kix_hash_entry *e = &sh->root; e != nullptr; e = e->next) {
    asection *sec = &reinterpret_cast<struct section_hash_entry *>(e)->section;
    if (same_name(e, hash, name) && pred(sec)) return sec;
  }
  return nullptr;
}

}  // namespace

// Builds a table entry with room for a whole section behind the hash root. The section is zeroed,
// and the makers below depend on that: a null name marks an entry that was just created, a
// non-null name one that already holds a section.
struct kix_hash_entry *kix_section_hash_newfunc(struct kix_hash_entry *entry, struct kix_hash_table *table,
                                                const char *string) {
  if (entry == nullptr) {
    entry = static_cast<struct kix_hash_entry *>(kix_hash_allocate(table, sizeof(struct section_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = kix_hash_newfunc(entry, table, string);
  if (entry != nullptr)
    std::memset(&reinterpret_cast<struct section_hash_entry *>(entry)->section, 0, sizeof(asection));
  return entry;
}

// Numbers the section, lets the target set it up and appends it to the descriptor's list. The id
// comes from a counter shared by all descriptors, while the index counts within this one: its
// third section gets index 2 whatever its id.
struct kix_section *kix_section_init(kix *akix, asection *newsect) {
  newsect->id = section_id;
  newsect->index = static_cast<int>(akix->section_count);
  newsect->owner = akix;
  // The hook runs after id, index and owner are set, so it can read them, but before the counters
  // move and the list is linked. If it fails, the list is unchanged and the id is free for the
  // next section.
  if (!akix->xvec->_new_section_hook(akix, newsect)) return nullptr;
  ++section_id;
  ++akix->section_count;
  newsect->prev = akix->section_last;
  newsect->next = nullptr;
  if (akix->section_last != nullptr)
    akix->section_last->next = newsect;
  else
    akix->sections = newsect;
  akix->section_last = newsect;
  return newsect;
}

// Gives the section its section symbol. The name must already be set, because the symbol takes
// over the same pointer.
kix_boolean _kix_generic_new_section_hook(kix *akix, asection *newsect) {
  asymbol *sym = akix->xvec->_kix_make_empty_symbol(akix);
  if (sym == nullptr) return false;
  sym->name = newsect->name;
  sym->value = 0;
  sym->section = newsect;
  sym->flags = KIX_SYM_SECTION_SYM;
  newsect->symbol = sym;
  // Points into the section itself, so whoever holds this pointer sees a later replacement of the
  // symbol.
  newsect->symbol_ptr_ptr = &newsect->symbol;
  return true;
}

// Forgets the sections without freeing them, and empties the name table so that the old names can
// be made again. section_id is not reset, so sections made afterwards still get new ids.
void kix_section_list_clear(kix *akix) {
  akix->sections = nullptr;
  akix->section_last = nullptr;
  akix->section_count = 0;
  // Every entry, a second section of an existing name included, hangs
  // below a counted one: with none counted the buckets are empty already.
  if (akix->section_htab.table != nullptr && akix->section_htab.count != 0)
    std::memset(akix->section_htab.table, 0, akix->section_htab.size * sizeof(struct kix_hash_entry *));
  akix->section_htab.count = 0;
}

// Searches just this descriptor's table. A standard section is not found here, though a section of
// the same name made by kix_make_section_anyway is.
asection *kix_get_section_by_name(kix *akix, const char *name) {
  struct section_hash_entry *sh = section_hash_lookup(&akix->section_htab, name, false, false);
  return sh != nullptr ? &sh->section : nullptr;
}

asection *kix_get_next_section_by_name(asection *sec) {
  // Must come before entry_of, since a standard section has no hash entry around it.
  if (kix_is_const_section(sec)) return nullptr;
  struct section_hash_entry *sh = entry_of(sec);
  unsigned long hash = sh->root.hash;
  // Starting behind SEC's own entry lets a caller step through equal names by passing in each
  // result, without needing the descriptor.
  for (struct kix_hash_entry *e = sh->root.next; e != nullptr; e = e->next)
    if (same_name(e, hash, sec->name)) return &reinterpret_cast<struct section_hash_entry *>(e)->section;
  return nullptr;
}

// Passes over sections of the same name that lack SEC_LINKER_CREATED, such as one that came from
// an input.
asection *kix_get_linker_section(kix *akix, const char *name) {
  return find_named_section(akix, name, [](asection *sec) { return (sec->flags & SEC_LINKER_CREATED) != 0; });
}

asection *kix_get_section_by_name_if(kix *akix, const char *name,
                                     kix_boolean (*func)(kix *, asection *, void *), void *data) {
  return find_named_section(akix, name, [=](asection *sec) { return func(akix, sec, data) != 0; });
}

namespace {

// Numbers of unique names run up to this; the buffer holds "." and six digits.
const int max_unique_number = 999999;

}  // namespace

// Appends a number to the template until the table has no such name. The name is only looked up,
// not reserved, so the caller has to make the section before asking again without a count. The
// returned string is allocated with kix_malloc and belongs to the caller.
char *kix_get_unique_section_name(kix *akix, const char *templat, int *count) {
  std::size_t len = std::strlen(templat);
  // Eight extra bytes take the dot, six digits and the terminating null: a template of 5
  // characters gets 13 bytes.
  char *sname = static_cast<char *>(kix_malloc(len + 8));
  if (sname == nullptr) return nullptr;
  std::memcpy(sname, templat, len);
  int num = count != nullptr ? *count : 1;
  do {
    if (num > max_unique_number) _kix_abort(__FILE__, __LINE__, "kix_get_unique_section_name");
    // The check above keeps the number to six digits.
    std::snprintf(sname + len, 8, ".%u", static_cast<unsigned int>(num) % (max_unique_number + 1u));
    ++num;
  } while (section_hash_lookup(&akix->section_htab, sname, false, false) != nullptr);
  // Hands back the number after the one used, so the next call does not retry names known to be
  // taken. With *count at 1 and ".text.1" present, the result is ".text.2" and *count becomes 3.
  if (count != nullptr) *count = num;
  return sname;
}

namespace {

// The flag is set by the first successful kix_set_section_contents. From then on making a section
// or changing a size fails with kix_error_invalid_operation, as the layout is already in use.
bool refuse_after_output_began(kix *akix) {
  if (!akix->output_has_begun) return false;
  kix_set_error(kix_error_invalid_operation);
  return true;
}

// Flags and name go in first because kix_section_init passes the section to the target's hook,
// which may read them. The name pointer is stored as given, so the string must live as long as the
// section.
asection *name_and_init(kix *akix, asection *newsect, const char *name, flagword flags) {
  newsect->flags = flags;
  newsect->name = name;
  return kix_section_init(akix, newsect);
}

}  // namespace

// The lenient maker: an existing section of the name is returned as it is, where
// kix_make_section_with_flags returns null and kix_make_section_anyway adds a second one.
asection *kix_make_section_old_way(kix *akix, const char *name) {
  if (refuse_after_output_began(akix)) return nullptr;
  // The shared standard sections are handed out as they are: running the
  // descriptor's section hook on them would hang pool memory of this
  // descriptor on sections that outlive it.
  if (asection *std_sec = standard_section_named(name)) return std_sec;
  struct section_hash_entry *sh = section_hash_lookup(&akix->section_htab, name, true, false);
  if (sh == nullptr) return nullptr;
  asection *newsect = &sh->section;
  if (newsect->name != nullptr) return newsect;
  return name_and_init(akix, newsect, name, SEC_NO_FLAGS);
}

// Standard names are not treated specially here: asking for one makes an ordinary section of that
// name in this descriptor.
asection *kix_make_section_anyway_with_flags(kix *akix, const char *name, flagword flags) {
  if (refuse_after_output_began(akix)) return nullptr;
  struct section_hash_entry *sh = section_hash_lookup(&akix->section_htab, name, true, false);
  if (sh == nullptr) return nullptr;
  asection *newsect = &sh->section;
  if (newsect->name != nullptr) {
    // Another section of the same name: a new entry right after the
    // existing one keeps equal names together, oldest first.
    struct section_hash_entry *new_sh = reinterpret_cast<struct section_hash_entry *>(
        akix->section_htab.newfunc(nullptr, &akix->section_htab, name));
    if (new_sh == nullptr) return nullptr;
    // Copying the root gives the new entry the same string, hash and successor; the next line then
    // links it directly behind the entry found. The table's count does not change, since the name
    // was already counted.
    new_sh->root = sh->root;
    sh->root.next = &new_sh->root;
    newsect = &new_sh->section;
  }
  return name_and_init(akix, newsect, name, flags);
}

asection *kix_make_section_anyway(kix *akix, const char *name) {
  return kix_make_section_anyway_with_flags(akix, name, SEC_NO_FLAGS);
}

// A null result does not always come with an error set: a standard name and a name already in use
// are refused silently.
asection *kix_make_section_with_flags(kix *akix, const char *name, flagword flags) {
  if (refuse_after_output_began(akix)) return nullptr;
  if (is_standard_section_name(name)) return nullptr;
  struct section_hash_entry *sh = section_hash_lookup(&akix->section_htab, name, true, false);
  if (sh == nullptr) return nullptr;
  asection *newsect = &sh->section;
  if (newsect->name != nullptr) return nullptr;
  return name_and_init(akix, newsect, name, flags);
}

asection *kix_make_section(kix *akix, const char *name) {
  return kix_make_section_with_flags(akix, name, SEC_NO_FLAGS);
}

// Replaces the whole set of flags, so a caller that wants to add one must pass the old ones too.
// It works even after output has begun.
kix_boolean kix_set_section_flags(kix *, asection *section, flagword flags) {
  section->flags = flags;
  return true;
}

// Lookups go by hash, so changing the name alone would leave the entry filed under the old one.
// SEC must be a section held in this descriptor's table, and NEWNAME must outlive it.
void kix_rename_section(kix *akix, asection *sec, const char *newname) {
  struct section_hash_entry *sh = entry_of(sec);
  sec->name = newname;
  kix_hash_rename(&akix->section_htab, newname, &sh->root);
}

void kix_map_over_sections(kix *akix, void (*operation)(kix *, asection *, void *), void *user_storage) {
  unsigned int i = 0;
  // The next pointer is read after the operation returns, so a section appended by the operation
  // is visited too, and the count compared below includes it.
  for (asection *sect = akix->sections; sect != nullptr; sect = sect->next, ++i)
    operation(akix, sect, user_storage);
  if (i != akix->section_count) _kix_abort(__FILE__, __LINE__, "kix_map_over_sections");
}

asection *kix_sections_find_if(kix *akix, kix_boolean (*operation)(kix *, asection *, void *), void *obj) {
  for (asection *sect = akix->sections; sect != nullptr; sect = sect->next)
    if (operation(akix, sect, obj)) return sect;
  return nullptr;
}

// Leaves rawsize alone, so where that is nonzero, reads from a descriptor not opened for writing
// are still bounded by rawsize.
kix_boolean kix_set_section_size(kix *akix, asection *ptr, kix_size_type val) {
  if (refuse_after_output_began(akix)) return false;
  ptr->size = val;
  return true;
}

namespace {

// Whether [offset, offset + count) lies within LIMIT and COUNT fits in 32
// bits.
bool range_within(file_ptr offset, kix_size_type count, kix_size_type limit) {
  // A negative offset has to go before the cast, which would turn it into a huge unsigned value.
  if (offset < 0) return false;
  kix_size_type off = static_cast<kix_size_type>(offset);
  // Testing off first keeps limit - off from wrapping, and off + count is never formed. With limit
  // 100 and offset 60, a count of 40 passes and 41 fails; offset 100 passes with count 0. The
  // 32-bit test keeps the later casts to size_t lossless on hosts where that type is 32 bits wide.
  return off <= limit && count <= limit && count <= limit - off && count == static_cast<std::uint32_t>(count);
}

// Reads of a section not being written stop at the size before relaxation
// or decompression.
kix_size_type read_limit(const kix *akix, const asection *section) {
  // With size 80 and rawsize 100, an input can be read up to byte 100 but a section being written
  // only up to 80.
  return akix->direction != write_direction && section->rawsize != 0 ? section->rawsize : section->size;
}

}  // namespace

kix_boolean kix_set_section_contents(kix *akix, asection *section, const void *location, file_ptr offset,
                                     kix_size_type count) {
  if ((section->flags & SEC_HAS_CONTENTS) == 0) {
    kix_set_error(kix_error_no_contents);
    return false;
  }
  // Writes are bounded by size, not by read_limit, because rawsize describes contents before a
  // change of size.
  if (!range_within(offset, count, section->size)) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  if (akix->direction != write_direction && akix->direction != both_direction) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  // Keeps the in-memory copy in step with what the target writes. When the caller passes that very
  // buffer the copy is skipped, since memcpy must not be given overlapping ranges.
  if ((section->flags & SEC_IN_MEMORY) != 0 && section->contents != nullptr &&
      location != section->contents + offset)
    std::memcpy(section->contents + offset, location, static_cast<std::size_t>(count));
  if (!akix->xvec->_kix_set_section_contents(akix, section, location, offset, count)) return false;
  // Set only after the target accepted the data, so a failed first write still leaves sizes and
  // sections changeable.
  akix->output_has_begun = 1;
  return true;
}

kix_boolean kix_get_section_contents(kix *akix, asection *section, void *location, file_ptr offset,
                                     kix_size_type count) {
  // Answered before the range check, so COUNT is not held against the section's size; LOCATION
  // must have room for all of it.
  if ((section->flags & SEC_CONSTRUCTOR) != 0) {
    std::memset(location, 0, static_cast<std::size_t>(count));
    return true;
  }
  if (!range_within(offset, count, read_limit(akix, section))) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  // Comes after the range check, so an empty read at an offset beyond the end still fails.
  if (count == 0) return true;
  // A section without contents in the file, such as zero-initialized data, reads as zeros.
  if ((section->flags & SEC_HAS_CONTENTS) == 0) {
    std::memset(location, 0, static_cast<std::size_t>(count));
    return true;
  }
  if ((section->flags & SEC_IN_MEMORY) != 0) {
    if (section->contents == nullptr) {
      // Dropping the flag makes a later call go to the target's reader instead of failing here
      // again.
      section->flags &= ~static_cast<flagword>(SEC_IN_MEMORY);
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
    std::memcpy(location, section->contents + offset, static_cast<std::size_t>(count));
    return true;
  }
  return akix->xvec->_kix_get_section_contents(akix, section, location, offset, count);
}

kix_boolean kix_malloc_and_get_section(kix *akix, asection *section, kix_byte **buf) {
  *buf = nullptr;
  return kix_get_full_section_contents(akix, section, buf);
}

kix_boolean _kix_generic_get_section_contents(kix *akix, asection *section, void *location, file_ptr offset,
                                              kix_size_type count) {
  if (count == 0) return true;
  // The bytes at filepos are not the plain contents in this state, so they are not handed out. An
  // empty read has already succeeded above.
  if (section->compress_status != COMPRESS_SECTION_NONE) {
    (*_kix_error_handler)(_("%B: unable to get decompressed section %A"), akix, section);
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  // Repeats the bounds test for targets that call this directly; here a bad range gives
  // kix_error_invalid_operation, not kix_error_bad_value.
  kix_size_type limit = read_limit(akix, section);
  if (offset < 0 || static_cast<kix_size_type>(offset) > limit ||
      count > limit - static_cast<kix_size_type>(offset)) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (kix_seek(akix, section->filepos + offset, SEEK_SET) != 0) return false;
  // A short read counts as failure, although LOCATION may then be partly filled.
  return kix_bread(location, count, akix) == static_cast<file_ptr>(count);
}

kix_boolean _kix_generic_get_section_contents_in_window(kix *, asection *, struct kix_window *, file_ptr,
                                                        kix_size_type) {
  // No vector of this system reads through windows.
  _kix_abort(__FILE__, __LINE__, "_kix_generic_get_section_contents_in_window");
}

// Does no range check of its own and relies on kix_set_section_contents for it. The section's
// filepos must be final before the first write, because the data goes straight to that place in
// the file.
kix_boolean _kix_generic_set_section_contents(kix *akix, asection *section, const void *location,
                                              file_ptr offset, kix_size_type count) {
  if (count == 0) return true;
  if (kix_seek(akix, section->filepos + offset, SEEK_SET) != 0) return false;
  return kix_bwrite(location, count, akix) == static_cast<file_ptr>(count);
}

// For targets without section groups: no section is reported as a group, and the discard hook
// below succeeds without changing anything.
kix_boolean kix_generic_is_group_section(kix *, const asection *) {
  return false;
}

kix_boolean kix_generic_discard_group(kix *, asection *) {
  return true;
}
