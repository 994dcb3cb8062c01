// Merging of ".stab" debugging sections at link time: the strings of all
// inputs go into one shared ".stabstr", the stabs of a header file that an
// earlier input already brought in give way to one N_EXCL stab, the unit
// headers of all but the first unit go, and the stabs of discarded
// functions and variables are dropped.  Offsets into an input ".stab" are
// then translated to where its stabs end up.
#include <cstdlib>
#include <cstring>

#include "elf-link.h"
#include "kix-cursor.h"
#include "safe-ctype.h"
#include "stab-records.h"

namespace {

using kix_stab::N_BINCL;
using kix_stab::N_EINCL;
using kix_stab::N_EXCL;
using kix_stab::N_FUN;
using kix_stab::N_LCSYM;
using kix_stab::N_STSYM;
using kix_stab::N_UNDF;

constexpr kix_size_type removed = static_cast<kix_size_type>(-1);

// The buffer of a header's characters grows by this much at a time.
constexpr kix_size_type symb_chunk = 32768;

// Flags of the shared ".stabstr": has contents, read-only, debugging,
// linker-created.
constexpr flagword stabstr_flags = SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING | SEC_LINKER_CREATED;

}  // namespace

// One distinct content of a header file.
struct stab_link_includes_totals {
  stab_link_includes_totals *next;
  std::uint64_t sum_chars;  // sum of the characters of the header's stab strings
  std::uint64_t num_chars;  // their number
  char *symb;               // the characters themselves
};

// A header file of the link, by name.
struct stab_link_includes_entry {
  kix_hash_entry root;
  stab_link_includes_totals *totals;
};

namespace {

// One N_BINCL to patch on output.
struct stab_excl_list {
  stab_excl_list *next;
  kix_size_type offset;  // of the stab in the section
  kix_vma val;           // the character sum, written as its value
  unsigned char type;    // N_BINCL, or N_EXCL when the header was seen before
};

// What the merge knows of one registered ".stab".
struct stab_section_info {
  stab_excl_list *excls;
  // Null, or per stab the bytes removed before it.
  kix_size_type *cumulative_skips;
  // Per stab its string offset in the shared table, all ones when removed.
  kix_size_type *stridxs;
};

kix_hash_entry *stab_link_includes_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string) {
  if (entry == nullptr) {
    entry = static_cast<kix_hash_entry *>(kix_hash_allocate(table, sizeof(stab_link_includes_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = kix_hash_newfunc(entry, table, string);
  if (entry != nullptr) reinterpret_cast<stab_link_includes_entry *>(entry)->totals = nullptr;
  return entry;
}

// The stabs and strings of one input, read for one registration.
struct stab_input {
  kix *akix;
  asection *stabsec;
  kix_byte *stabs;
  kix_size_type count;
  const kix_byte *strs;
  kix_size_type strsize;

  const kix_byte *sym(kix_size_type i) const { return stabs + i * kix_stab::size; }
  unsigned char type(kix_size_type i) const { return sym(i)[kix_stab::type_offset]; }
  kix_vma get32(const kix_byte *p) const { return akix->xvec->kix_getx32(p); }

  // The string of stab I in the unit whose strings start at STROFF: it
  // must start inside ".stabstr" and end there with a NUL.
  const char *string(kix_size_type i, kix_size_type stroff) const {
    const kix_vma strx = get32(sym(i) + kix_stab::strx_offset);
    if (stroff < strsize) {
      const char *s = kix_checked_string(reinterpret_cast<const char *>(strs),
                                         static_cast<std::size_t>(strsize), stroff + strx);
      if (s != nullptr) return s;
    }
    (*_kix_error_handler)(_("%B(%A+0x%lx): Stabs entry has invalid string index."), akix, stabsec,
                          static_cast<long>(i * kix_stab::size));
    kix_set_error(kix_error_bad_value);
    return nullptr;
  }
};

// The characters of the stabs of the header that starts at stab I, at its
// own nesting depth, with the file numbers after each "(" left out.
bool collect_header(const stab_input &in, kix_size_type i, kix_size_type stroff, kix_unique_ptr<char> &symb,
                    std::uint64_t *sum, std::uint64_t *num) {
  kix_size_type buf_len = 0;
  *sum = *num = 0;
  int nest = 0;
  for (kix_size_type j = i + 1; j < in.count; j++) {
    const unsigned char t = in.type(j);
    if (t == N_UNDF) break;
    if (t == N_EXCL) continue;
    if (t == N_EINCL) {
      if (nest == 0) break;
      nest--;
      continue;
    }
    if (t == N_BINCL) {
      nest++;
      continue;
    }
    if (nest != 0) continue;
    const char *s = in.string(j, stroff);
    if (s == nullptr) return false;
    for (; *s != '\0'; s++) {
      if (*num >= buf_len) {
        buf_len += symb_chunk;
        char *grown = static_cast<char *>(kix_realloc(symb.get(), buf_len));
        if (grown == nullptr) return false;
        symb.release();
        symb.reset(grown);
      }
      symb.get()[(*num)++] = *s;
      *sum += static_cast<unsigned char>(*s);
      if (*s == '(') {
        // A type's file number differs from one unit to the next.
        while (ISDIGIT(s[1])) s++;
      }
    }
  }
  return true;
}

// Marks removed every stab of the header that starts at stab I, up to and
// including its N_EINCL; nested headers and N_EXCL stabs stay.  A header
// never runs past the end of its unit.
kix_size_type remove_header(const stab_input &in, kix_size_type i, kix_size_type *stridxs) {
  kix_size_type skip = 0;
  int nest = 0;
  for (kix_size_type j = i + 1; j < in.count; j++) {
    const unsigned char t = in.type(j);
    if (t == N_UNDF) break;
    if (t == N_EINCL) {
      if (nest == 0) {
        stridxs[j] = removed;
        skip++;
        break;
      }
      nest--;
    } else if (t == N_BINCL) {
      nest++;
    } else if (t == N_EXCL) {
      continue;
    } else if (nest == 0) {
      stridxs[j] = removed;
      skip++;
    }
  }
  return skip;
}

// The N_BINCL at stab I: a header already seen with the same characters
// becomes an N_EXCL and its stabs go; a new one is recorded.
bool handle_bincl(const stab_input &in, stab_info *sinfo, stab_section_info *secinfo, kix_size_type i,
                  kix_size_type stroff, const char *name, kix_size_type *skip) {
  kix_unique_ptr<char> symb;
  std::uint64_t sum_chars = 0, num_chars = 0;
  if (!collect_header(in, i, stroff, symb, &sum_chars, &num_chars)) return false;

  auto *entry =
      reinterpret_cast<stab_link_includes_entry *>(kix_hash_lookup(&sinfo->includes, name, true, true));
  if (entry == nullptr) return false;
  stab_link_includes_totals *t = entry->totals;
  for (; t != nullptr; t = t->next)
    if (t->sum_chars == sum_chars && t->num_chars == num_chars &&
        (num_chars == 0 || std::memcmp(t->symb, symb.get(), static_cast<std::size_t>(num_chars)) == 0))
      break;

  auto *ne = static_cast<stab_excl_list *>(kix_alloc(in.akix, sizeof(stab_excl_list)));
  if (ne == nullptr) return false;
  ne->offset = i * kix_stab::size;
  ne->val = sum_chars;
  ne->type = t != nullptr ? N_EXCL : N_BINCL;
  ne->next = secinfo->excls;
  secinfo->excls = ne;

  if (t != nullptr) {
    *skip += remove_header(in, i, secinfo->stridxs);
    return true;
  }
  t = static_cast<stab_link_includes_totals *>(kix_hash_allocate(&sinfo->includes, sizeof(*t)));
  if (t == nullptr) return false;
  t->sum_chars = sum_chars;
  t->num_chars = num_chars;
  t->symb = nullptr;
  if (num_chars != 0) {
    t->symb = static_cast<char *>(kix_hash_allocate(&sinfo->includes, static_cast<unsigned int>(num_chars)));
    if (t->symb == nullptr) return false;
    std::memcpy(t->symb, symb.get(), static_cast<std::size_t>(num_chars));
  }
  t->next = entry->totals;
  entry->totals = t;
  return true;
}

// The bytes removed before each stab.
void build_cumulative_skips(const kix_size_type *stridxs, kix_size_type count, kix_size_type *skips) {
  kix_size_type offset = 0;
  for (kix_size_type i = 0; i < count; i++) {
    skips[i] = offset;
    if (stridxs[i] == removed) offset += kix_stab::size;
  }
  KIX_ASSERT(offset != 0);
}

bool output_is_abs(const asection *sec) {
  return sec->output_section != nullptr && kix_is_abs_section(sec->output_section);
}

// The first registration of a link makes the shared string table, the
// table of header files and the one ".stabstr" that is kept.
bool start_link(kix *akix, stab_info *sinfo) {
  sinfo->strings = _kix_stringtab_init();
  if (sinfo->strings == nullptr) return false;
  // The empty string sits at offset 0.
  if (_kix_stringtab_add(sinfo->strings, "", true, true) == removed ||
      !kix_hash_table_init(&sinfo->includes, stab_link_includes_newfunc, sizeof(stab_link_includes_entry))) {
    _kix_stringtab_free(sinfo->strings);
    sinfo->strings = nullptr;
    return false;
  }
  sinfo->stabstr = kix_make_section_anyway_with_flags(akix, ".stabstr", stabstr_flags);
  if (sinfo->stabstr == nullptr) {
    _kix_stringtab_free(sinfo->strings);
    sinfo->strings = nullptr;
    kix_hash_table_free(&sinfo->includes);
    return false;
  }
  return true;
}

}  // namespace

kix_boolean _kix_link_section_stabs(kix *akix, stab_info *sinfo, asection *stabsec, asection *stabstrsec,
                                    void **psecinfo, kix_size_type *pstring_offset) {
  if (stabsec->size == 0 || stabstrsec->size == 0 || stabsec->size % kix_stab::size != 0 ||
      (stabstrsec->flags & SEC_RELOC) != 0 || output_is_abs(stabsec) || output_is_abs(stabstrsec))
    return true;

  // Only the link's very first unit header is kept.
  bool first = false;
  if (sinfo->stabstr == nullptr) {
    if (!start_link(akix, sinfo)) return false;
    first = true;
  }

  const kix_size_type count = stabsec->size / kix_stab::size;
  auto *secinfo = static_cast<stab_section_info *>(kix_alloc(akix, sizeof(stab_section_info)));
  if (secinfo == nullptr) return false;
  secinfo->excls = nullptr;
  secinfo->cumulative_skips = nullptr;
  secinfo->stridxs = static_cast<kix_size_type *>(kix_zalloc(akix, count * sizeof(kix_size_type)));
  if (secinfo->stridxs == nullptr) return false;
  *psecinfo = secinfo;
  stabsec->rawsize = stabsec->size;

  kix_byte *stabbuf = nullptr;
  kix_byte *stabstrbuf = nullptr;
  const bool read_stabs = kix_malloc_and_get_section(akix, stabsec, &stabbuf);
  kix_unique_ptr<kix_byte> stabs_owner(stabbuf);
  if (!read_stabs || !kix_malloc_and_get_section(akix, stabstrsec, &stabstrbuf)) return false;
  kix_unique_ptr<kix_byte> strs_owner(stabstrbuf);

  const stab_input in{akix, stabsec, stabbuf, count, stabstrbuf, stabstrsec->size};
  kix_size_type stroff = 0;
  kix_size_type nextstroff = pstring_offset != nullptr ? *pstring_offset : 0;
  kix_size_type skip = 0;
  for (kix_size_type i = 0; i < count; i++) {
    if (secinfo->stridxs[i] == removed) continue;
    const kix_byte *sym = in.sym(i);
    const unsigned char type = sym[kix_stab::type_offset];
    if (type == N_UNDF) {
      // A unit header: the next unit's strings follow this one's.
      stroff = nextstroff;
      nextstroff += in.get32(sym + kix_stab::value_offset);
      if (pstring_offset != nullptr) *pstring_offset = nextstroff;
      if (!first) {
        secinfo->stridxs[i] = removed;
        skip++;
        continue;
      }
      first = false;
    }
    const char *string = in.string(i, stroff);
    if (string == nullptr) return false;
    const kix_size_type stridx = _kix_stringtab_add(sinfo->strings, string, true, true);
    if (stridx == removed) return false;
    secinfo->stridxs[i] = stridx;
    if (type == N_BINCL && !handle_bincl(in, sinfo, secinfo, i, stroff, string, &skip)) return false;
  }

  stabsec->size = (count - skip) * kix_stab::size;
  if (stabsec->size == 0) stabsec->flags |= SEC_EXCLUDE | SEC_KEEP;
  stabstrsec->flags |= SEC_EXCLUDE | SEC_KEEP;
  sinfo->stabstr->size = _kix_stringtab_size(sinfo->strings);

  if (skip != 0) {
    secinfo->cumulative_skips = static_cast<kix_size_type *>(kix_alloc(akix, count * sizeof(kix_size_type)));
    if (secinfo->cumulative_skips == nullptr) return false;
    build_cumulative_skips(secinfo->stridxs, count, secinfo->cumulative_skips);
  }
  return true;
}

kix_boolean _kix_discard_section_stabs(kix *akix, asection *stabsec, void *psecinfo,
                                       elf_reloc_deleted_fn reloc_symbol_deleted_p, void *cookie) {
  if (stabsec->size == 0 || stabsec->size % kix_stab::size != 0 || output_is_abs(stabsec) ||
      psecinfo == nullptr)
    return false;
  auto *secinfo = static_cast<stab_section_info *>(psecinfo);
  kix_byte *stabbuf = nullptr;
  const bool read = kix_malloc_and_get_section(akix, stabsec, &stabbuf);
  kix_unique_ptr<kix_byte> owner(stabbuf);
  if (!read) return false;

  const kix_size_type count = stabsec->rawsize / kix_stab::size;
  enum { outside, inside_kept, inside_deleted } state = outside;
  kix_size_type skip = 0;
  for (kix_size_type i = 0; i < count; i++) {
    if (secinfo->stridxs[i] == removed) continue;
    const kix_byte *sym = stabbuf + i * kix_stab::size;
    const unsigned char type = sym[kix_stab::type_offset];
    const kix_vma value_offset = i * kix_stab::size + kix_stab::value_offset;
    if (type == N_FUN) {
      if (akix->xvec->kix_getx32(sym + kix_stab::strx_offset) == 0) {
        // The end of a function.
        if (state != inside_kept) {
          secinfo->stridxs[i] = removed;
          skip++;
        }
        state = outside;
        continue;
      }
      state = reloc_symbol_deleted_p(value_offset, cookie) ? inside_deleted : inside_kept;
    }
    if (state == inside_deleted) {
      secinfo->stridxs[i] = removed;
      skip++;
    } else if (state == outside && (type == N_STSYM || type == N_LCSYM) &&
               reloc_symbol_deleted_p(value_offset, cookie)) {
      secinfo->stridxs[i] = removed;
      skip++;
    }
  }
  if (skip == 0) return false;

  stabsec->size -= skip * kix_stab::size;
  if (stabsec->size == 0) stabsec->flags |= SEC_EXCLUDE | SEC_KEEP;
  if (secinfo->cumulative_skips == nullptr) {
    secinfo->cumulative_skips = static_cast<kix_size_type *>(kix_alloc(akix, count * sizeof(kix_size_type)));
    if (secinfo->cumulative_skips == nullptr) return false;
  }
  build_cumulative_skips(secinfo->stridxs, count, secinfo->cumulative_skips);
  return true;
}

kix_boolean _kix_write_section_stabs(kix *output, stab_info *sinfo, asection *stabsec, void **psecinfo,
                                     kix_byte *contents) {
  auto *secinfo = psecinfo != nullptr ? static_cast<stab_section_info *>(*psecinfo) : nullptr;
  if (secinfo == nullptr)
    return kix_set_section_contents(output, stabsec->output_section, contents,
                                    static_cast<file_ptr>(stabsec->output_offset), stabsec->size);

  for (stab_excl_list *e = secinfo->excls; e != nullptr; e = e->next) {
    if (e->offset + kix_stab::size > stabsec->rawsize) {
      KIX_FAIL();
      continue;
    }
    kix_byte *excl_sym = contents + e->offset;
    output->xvec->kix_putx32(e->val, excl_sym + kix_stab::value_offset);
    excl_sym[kix_stab::type_offset] = e->type;
  }

  kix_byte *tosym = contents;
  const kix_size_type count = stabsec->rawsize / kix_stab::size;
  for (kix_size_type i = 0; i < count; i++) {
    if (secinfo->stridxs[i] == removed) continue;
    kix_byte *sym = contents + i * kix_stab::size;
    if (tosym != sym) std::memmove(tosym, sym, kix_stab::size);
    output->xvec->kix_putx32(secinfo->stridxs[i], tosym + kix_stab::strx_offset);
    if (sym[kix_stab::type_offset] == N_UNDF) {
      // The one unit header left describes the whole merged table.
      KIX_ASSERT(tosym == contents);
      output->xvec->kix_putx32(_kix_stringtab_size(sinfo->strings), tosym + kix_stab::value_offset);
      output->xvec->kix_putx16(stabsec->output_section->size / kix_stab::size - 1,
                               tosym + kix_stab::desc_offset);
    }
    tosym += kix_stab::size;
  }
  KIX_ASSERT(static_cast<kix_size_type>(tosym - contents) == stabsec->size);
  return kix_set_section_contents(output, stabsec->output_section, contents,
                                  static_cast<file_ptr>(stabsec->output_offset), stabsec->size);
}

kix_boolean _kix_write_stab_strings(kix *output, stab_info *sinfo) {
  asection *stabstr = sinfo->stabstr;
  if (stabstr == nullptr || sinfo->strings == nullptr) return true;
  if (output_is_abs(stabstr)) return true;
  kix_boolean ok = true;
  asection *os = stabstr->output_section;
  const kix_size_type size = _kix_stringtab_size(sinfo->strings);
  if (os == nullptr || stabstr->output_offset > os->size || size > os->size - stabstr->output_offset) {
    // Writing on would overwrite whatever follows the output section.
    KIX_FAIL();
    kix_set_error(kix_error_bad_value);
    ok = false;
  } else if (kix_seek(output, os->filepos + static_cast<file_ptr>(stabstr->output_offset), SEEK_SET) != 0 ||
             !_kix_stringtab_emit(output, sinfo->strings)) {
    ok = false;
  }
  _kix_stringtab_free(sinfo->strings);
  sinfo->strings = nullptr;
  kix_hash_table_free(&sinfo->includes);
  std::memset(&sinfo->includes, 0, sizeof sinfo->includes);
  return ok;
}

kix_vma _kix_stab_section_offset(asection *stabsec, void *psecinfo, kix_vma offset) {
  auto *secinfo = static_cast<stab_section_info *>(psecinfo);
  if (secinfo == nullptr) return offset;
  if (offset >= stabsec->rawsize) return offset - stabsec->rawsize + stabsec->size;
  if (secinfo->cumulative_skips == nullptr) return offset;
  const kix_size_type i = offset / kix_stab::size;
  if (secinfo->stridxs[i] == removed) return static_cast<kix_vma>(-1);
  return offset - secinfo->cumulative_skips[i];
}
