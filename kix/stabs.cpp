// The stabs line reader.  On the first call it reads ".stab" and ".stabstr",
// relocates ".stab" when it has relocations, and builds an index of
// functions and of files without functions sorted by start address; later
// calls search the index and scan the stabs of one row.  Every stab is read
// through the checked cursor.
#include <cstdlib>
#include <cstring>

#include "filenames.h"
#include "libkix.h"
#include "stab-records.h"

// One row of the index.
struct indexentry {
  kix_vma val;     // start address of the row
  kix_byte *stab;  // the entry that starts the row
  kix_byte *str;   // the start of its unit's strings
  char *directory_name;
  char *file_name;
  char *function_name;  // none for a file without functions
};

// Orders index rows by start address, ascending (for qsort).
int cmpindexentry(const void *a, const void *b) {
  const indexentry *contestantA = static_cast<const indexentry *>(a);
  const indexentry *contestantB = static_cast<const indexentry *>(b);
  if (contestantA->val < contestantB->val) return -1;
  if (contestantA->val > contestantB->val) return 1;
  return 0;
}

namespace {

using kix_stab::N_BSLINE;
using kix_stab::N_DSLINE;
using kix_stab::N_FUN;
using kix_stab::N_SLINE;
using kix_stab::N_SO;
using kix_stab::N_SOL;
using kix_stab::N_UNDF;

}  // namespace

struct stab_find_info {
  asection *stabsec, *strsec;
  kix_byte *stabs, *strs;
  kix_size_type stabsize, strsize;  // whole bytes of each table
  indexentry *indextable;
  int indextablesize;
  indexentry *cached_indexentry;
  kix_vma cached_offset;
  kix_byte *cached_stab;
  char *cached_file_name;
  char *filename;      // the last joined directory and file name
  kix_boolean failed;  // reading the tables failed once; later calls fail too
  bool big;            // byte order of the stabs' words
};

namespace {

kix_size_type full_size(const asection *sec) {
  return sec->rawsize != 0 ? sec->rawsize : sec->size;
}

// The fields of one stab.
struct stab_fields {
  std::uint32_t strx;  // offset of its string in its unit's strings
  unsigned char type;
  unsigned int desc;    // the line number of a line stab
  std::uint32_t value;  // an address, or a unit header's string size
};

// A cursor over the whole of ".stab".
kix_cursor stab_table(const stab_find_info *info) {
  return kix_cursor(info->stabs, static_cast<std::size_t>(info->stabsize), info->big);
}

// The stab at STAB; the callers walk whole stabs inside the table, so the
// reads cannot run past its end (a cut-short stab would read as zeros).
stab_fields read_stab(const stab_find_info *info, const kix_byte *stab) {
  kix_cursor c = stab_table(info);
  c.seek(static_cast<std::size_t>(stab - info->stabs));
  stab_fields f;
  f.strx = c.get32();
  f.type = c.get8();
  c.skip(1);  // the "other" byte
  f.desc = c.get16();
  f.value = c.get32();
  return f;
}

// The string at offset STRX of the unit whose strings start at STR; none
// when it does not lie, NUL included, inside the string table.
char *stab_string(const stab_find_info *info, const kix_byte *str, std::uint64_t strx) {
  const std::size_t base = static_cast<std::size_t>(str - info->strs);
  if (strx >= info->strsize - base) return nullptr;
  return const_cast<char *>(
      kix_checked_string(reinterpret_cast<const char *>(info->strs), info->strsize, base + strx));
}

// Finds the two sections under either pair of names.
bool find_stab_sections(kix *akix, stab_find_info *info) {
  info->stabsec = kix_get_section_by_name(akix, ".stab");
  info->strsec = kix_get_section_by_name(akix, ".stabstr");
  if (!info->stabsec || !info->strsec) {
    info->stabsec = kix_get_section_by_name(akix, "$PLX_SYMBOLS$");
    info->strsec = kix_get_section_by_name(akix, "$PLX_STRINGS$");
  }
  return info->stabsec && info->strsec;
}

bool read_table(kix *akix, asection *sec, kix_byte **buf_out, kix_size_type *size_out) {
  const kix_size_type size = full_size(sec);
  const file_ptr filesize = kix_get_size(akix);
  // A size no file could hold is refused before the pool is asked for it.
  if ((sec->flags & SEC_HAS_CONTENTS) && filesize > 0 && size > static_cast<kix_size_type>(filesize)) {
    kix_set_error(kix_error_file_truncated);
    return false;
  }
  auto *buf = static_cast<kix_byte *>(kix_alloc(akix, size));
  if (!buf || !kix_get_section_contents(akix, sec, buf, 0, size)) return false;
  *buf_out = buf;
  *size_out = size;
  return true;
}

// The only relocation kind a stab may carry: a plain 32-bit absolute word.
bool plain_32bit_absolute(const reloc_howto_type *howto) {
  return howto->rightshift == 0 && kix_get_reloc_size(howto) == 4 && howto->bitsize == 32 &&
         !howto->pc_relative && howto->bitpos == 0 && howto->dst_mask == 0xffffffffu;
}

kix_boolean apply_stab_relocs(kix *akix, stab_find_info *info, arelent **relocs, long count) {
  for (long i = 0; i < count; i++) {
    arelent *r = relocs[i];
    if (r->howto && r->howto->dst_mask == 0) continue;
    if (!r->howto || !plain_32bit_absolute(r->howto)) {
      (*_kix_error_handler)(_("Unsupported .stab relocation"));
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
    // A field outside ".stab" is left alone.
    kix_cursor c = stab_table(info);
    if (r->address > info->stabsize || !c.seek(static_cast<std::size_t>(r->address))) continue;
    kix_vma val = c.get32() & r->howto->src_mask;
    if (!c.ok) continue;
    kix_byte *field = info->stabs + r->address;
    const asymbol *sym = r->sym_ptr_ptr ? *r->sym_ptr_ptr : nullptr;
    if (sym) val += sym->value + (sym->section ? sym->section->vma : 0);
    val += r->addend;
    akix->xvec->kix_putx32(val & 0xffffffffu, field);
  }
  return true;
}

kix_boolean relocate_stabs(kix *akix, stab_find_info *info, asymbol **symbols) {
  if (!(info->stabsec->flags & SEC_RELOC)) return true;
  const long reloc_size = kix_get_reloc_upper_bound(akix, info->stabsec);
  if (reloc_size < 0) return false;
  kix_unique_ptr<arelent *> relocs(
      static_cast<arelent **>(kix_malloc(static_cast<kix_size_type>(reloc_size))));
  if (!relocs && reloc_size != 0) return false;
  const long count = kix_canonicalize_reloc(akix, info->stabsec, relocs.get(), symbols);
  return count >= 0 && apply_stab_relocs(akix, info, relocs.get(), count);
}

// Walks the stabs once, building the index rows into ROWS, or only counting
// them when ROWS is none, so that the count and the fill cannot disagree.
// Returns the number of rows, the terminator not included.
int walk_index(stab_find_info *info, indexentry *rows) {
  const std::size_t nstabs = info->stabsize / kix_stab::size;
  kix_byte *const stabs_end = info->stabs + nstabs * kix_stab::size;
  int n = 0;
  auto add_row = [&](kix_vma val, kix_byte *stab, kix_byte *str, char *dir, char *file, char *fn) {
    if (rows) rows[n] = indexentry{val, stab, str, dir, file, fn};
    n++;
  };
  kix_byte *str = info->strs;      // the current unit's strings
  kix_byte *nextstr = info->strs;  // where the next unit's strings start
  char *directory_name = nullptr;
  char *file_name = nullptr;
  kix_byte *file_stab = nullptr;  // the N_SO of a file with no N_FUN yet
  kix_byte *file_str = nullptr;   // and the strings of its unit
  for (kix_byte *stab = info->stabs; stab < stabs_end; stab += kix_stab::size) {
    const stab_fields f = read_stab(info, stab);
    const std::uint32_t strx = f.strx;
    switch (f.type) {
      case N_UNDF: {
        const std::uint32_t unit_size = f.value;
        if (unit_size <= static_cast<kix_size_type>(info->strs + info->strsize - nextstr)) {
          str = nextstr;
          nextstr += unit_size;
        }
        break;
      }
      case N_SO:
        if (file_stab)
          add_row(read_stab(info, file_stab).value, file_stab, file_str, directory_name, file_name, nullptr);
        file_stab = nullptr;
        if (strx == 0) {
          // An empty name ends the file.
          directory_name = nullptr;
          file_name = nullptr;
          break;
        }
        file_stab = stab;
        file_str = str;
        file_name = stab_string(info, str, strx);
        directory_name = nullptr;
        if (stab + kix_stab::size < stabs_end && read_stab(info, stab + kix_stab::size).type == N_SO) {
          // A directory, then the file.
          stab += kix_stab::size;
          directory_name = file_name;
          file_name = stab_string(info, str, read_stab(info, stab).strx);
        }
        break;
      case N_SOL:
        file_name = stab_string(info, str, strx);
        break;
      case N_FUN: {
        file_stab = nullptr;
        char *function_name = stab_string(info, str, strx);
        if (function_name && *function_name)
          add_row(f.value, stab, str, directory_name, file_name, function_name);
        break;
      }
      default:
        break;
    }
  }
  if (file_stab)
    add_row(read_stab(info, file_stab).value, file_stab, file_str, directory_name, file_name, nullptr);
  return n;
}

kix_boolean build_index(kix *akix, stab_find_info *info) {
  const int rows = walk_index(info, nullptr);
  if (rows == 0) return true;
  auto *table =
      static_cast<indexentry *>(kix_alloc2(akix, static_cast<kix_size_type>(rows) + 1, sizeof(indexentry)));
  if (!table) return false;
  walk_index(info, table);
  const std::size_t nstabs = info->stabsize / kix_stab::size;
  table[rows] = indexentry{
      static_cast<kix_vma>(-1), info->stabs + nstabs * kix_stab::size, nullptr, nullptr, nullptr, nullptr};
  info->indextable = table;
  info->indextablesize = rows + 1;
  std::qsort(table, static_cast<std::size_t>(rows) + 1, sizeof(indexentry), cmpindexentry);
  return true;
}

kix_boolean read_stab_info(kix *akix, stab_find_info *info, asymbol **symbols) {
  return read_table(akix, info->stabsec, &info->stabs, &info->stabsize) &&
         read_table(akix, info->strsec, &info->strs, &info->strsize) && relocate_stabs(akix, info, symbols) &&
         build_index(akix, info);
}

// The row whose range holds ADDR, or none.
indexentry *search_index(stab_find_info *info, kix_vma addr) {
  int low = 0;
  int high = info->indextablesize - 1;
  while (low != high) {
    const int mid = (high + low) / 2;
    if (addr >= info->indextable[mid].val && addr < info->indextable[mid + 1].val)
      return &info->indextable[mid];
    if (info->indextable[mid].val > addr)
      high = mid;
    else
      low = mid + 1;
  }
  return nullptr;
}

bool is_line_stab(unsigned char type) {
  return type == N_SLINE || type == N_DSLINE || type == N_BSLINE;
}

// Scans the stabs of one row from STAB for the line of ADDR.
void scan_row(stab_find_info *info, indexentry *row, kix_byte *stab, kix_vma addr, char **file_name,
              unsigned int *pline) {
  kix_byte *const end = (row + 1)->stab;
  bool saw_line = false;
  bool saw_func = false;
  for (; stab < end && static_cast<std::size_t>(end - stab) >= kix_stab::size; stab += kix_stab::size) {
    const stab_fields f = read_stab(info, stab);
    const unsigned char type = f.type;
    if (type == N_SOL) {
      if (f.value <= addr) {
        *file_name = stab_string(info, row->str, f.strx);
        *pline = 0;
      }
    } else if (is_line_stab(type)) {
      const kix_vma val = f.value + (row->function_name ? row->val : 0);
      // The first line of a row counts even when it lies past the address.
      if (!saw_line || val <= addr) {
        *pline = f.desc;
        info->cached_stab = stab;
        info->cached_offset = val;
        info->cached_file_name = *file_name;
        info->cached_indexentry = row;
      }
      saw_line = true;
      if (val > addr) return;
    } else if (type == N_FUN || type == N_SO) {
      if (saw_func || saw_line) return;
      saw_func = true;
    }
  }
}

// Names that the directory of their unit does not apply to: a leading
// separator of either kind, or a drive letter (any character) and ':'.
bool absolute_stab_name(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// DIRECTORY_NAME and FILE_NAME joined into the state's pool copy, which is
// reused when it already holds exactly that name.
const char *joined_file_name(kix *akix, stab_find_info *info, const char *directory_name,
                             const char *file_name) {
  const std::size_t dirlen = std::strlen(directory_name);
  if (info->filename && filename_ncmp(info->filename, directory_name, dirlen) == 0 &&
      filename_cmp(info->filename + dirlen, file_name) == 0)
    return info->filename;
  const std::size_t len = dirlen + std::strlen(file_name) + 1;
  auto *joined = static_cast<char *>(kix_alloc(akix, len));
  if (!joined) return nullptr;
  std::memcpy(joined, directory_name, dirlen);
  std::strcpy(joined + dirlen, file_name);
  info->filename = joined;
  return joined;
}

}  // namespace

kix_boolean _kix_stab_section_find_nearest_line(kix *akix, asymbol **symbols, asection *section,
                                                kix_vma offset, kix_boolean *pfound, const char **pfilename,
                                                const char **pfnname, unsigned int *pline, void **pinfo) {
  *pfound = false;
  *pfilename = akix->filename;
  *pfnname = nullptr;
  *pline = 0;

  auto *info = static_cast<stab_find_info *>(*pinfo);
  if (!info) {
    info = static_cast<stab_find_info *>(kix_zalloc(akix, sizeof(stab_find_info)));
    if (!info) return false;
    *pinfo = info;
    info->big = akix->xvec->byteorder == KIX_ENDIAN_BIG;
    if (!find_stab_sections(akix, info)) {
      info->stabsec = info->strsec = nullptr;
      return true;
    }
    if (!read_stab_info(akix, info, symbols)) {
      info->failed = true;
      return false;
    }
  }
  if (info->failed) return false;
  if (!info->stabsec || info->indextablesize == 0) return true;

  const kix_vma addr = offset + section->vma;
  indexentry *row;
  kix_byte *stab;
  char *file_name;
  if (info->cached_indexentry && addr >= info->cached_offset && addr < (info->cached_indexentry + 1)->val) {
    row = info->cached_indexentry;
    stab = info->cached_stab;
    file_name = info->cached_file_name;
  } else {
    row = search_index(info, addr);
    if (!row) return true;
    stab = row->stab + kix_stab::size;
    file_name = row->file_name;
  }
  scan_row(info, row, stab, addr, &file_name, pline);
  *pfound = true;

  if (!file_name || absolute_stab_name(file_name) || !row->directory_name) {
    *pfilename = file_name;
  } else {
    const char *joined = joined_file_name(akix, info, row->directory_name, file_name);
    if (!joined) return false;
    *pfilename = joined;
  }
  if (row->function_name) {
    char *colon = std::strchr(row->function_name, ':');
    if (colon) *colon = '\0';
    *pfnname = row->function_name;
  }
  return true;
}
