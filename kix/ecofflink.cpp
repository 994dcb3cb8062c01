// Source lines from ECOFF debug data: the address-sorted file table, the
// search over procedure descriptors and packed line numbers, and the
// search over stabs carried as local symbols.
//
// The tables come straight from the file, so every index taken from one
// record into another table is checked against that table's count before
// use, and every string must end inside its string space.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ecoff-kix.h"
#include "libkix.h"

namespace {

// The string at INDEX of a string space of SIZE bytes, or none when it does
// not start and end inside it.
const char *string_at(const char *space, int64_t size, int64_t index) {
  if (!space || index < 0 || index >= size) return nullptr;
  if (!std::memchr(space + index, '\0', static_cast<std::size_t>(size - index))) return nullptr;
  return space + index;
}

// The name of a file's local symbol, or none.
const char *local_name(const ecoff_debug_info *d, const FDR *fdr, const SYMR &sym) {
  // The base is widened to 64 bits before the addition, so two large file values cannot wrap
  // around and land back inside the string space.
  return string_at(d->ss, d->symbolic_header.issMax, static_cast<int64_t>(fdr->issBase) + sym.iss);
}

// Swaps in local symbol INDEX (of the whole table); false when past it.
bool read_local(kix *akix, const ecoff_debug_info *d, const ecoff_debug_swap *swap, int64_t index,
                SYMR *sym) {
  if (!d->external_sym || index < 0 || index >= d->symbolic_header.isymMax) return false;
  swap->swap_sym_in(akix, static_cast<const char *>(d->external_sym) + index * swap->external_sym_size, sym);
  return true;
}

// Like read_local, but for the external table. On false EXT is left as it was, so the result must
// be tested before EXT is used.
bool read_external(kix *akix, const ecoff_debug_info *d, const ecoff_debug_swap *swap, int64_t index,
                   EXTR *ext) {
  if (!d->external_ext || index < 0 || index >= d->symbolic_header.iextMax) return false;
  swap->swap_ext_in(akix, static_cast<const char *>(d->external_ext) + index * swap->external_ext_size, ext);
  return true;
}

// Swaps in procedure descriptor N of FDR; false when it lies past the
// procedure table.
bool read_procedure(kix *akix, const ecoff_debug_info *d, const ecoff_debug_swap *swap, const FDR *fdr,
                    long n, PDR *pdr) {
  const int64_t index = static_cast<int64_t>(fdr->ipdFirst) + n;
  // Refusing an index past ipdMax also ends the procedure loop in lookup_ecoff when a file claims
  // more procedures than the table holds.
  if (!d->external_pdr || index >= d->symbolic_header.ipdMax) return false;
  swap->swap_pdr_in(akix, static_cast<const char *>(d->external_pdr) + index * swap->external_pdr_size, pdr);
  return true;
}

// The file table: every file descriptor with procedures, by address.
bool build_fdrtab(kix *akix, const ecoff_debug_info *d, ecoff_find_line *li) {
  const long ifd_max = d->fdr ? d->symbolic_header.ifdMax : 0;
  long len = 0;
  for (long i = 0; i < ifd_max; i++)
    if (d->fdr[i].cpd != 0) len++;
  li->fdrtab_len = len;
  if (len == 0) return true;
  li->fdrtab = static_cast<ecoff_fdrtab_entry *>(kix_zalloc2(akix, len, sizeof(ecoff_fdrtab_entry)));
  if (!li->fdrtab) return false;
  long n = 0;
  // The test matches the counting loop above, so N ends at LEN. Entries point into d->fdr rather
  // than copy it, so that array must outlive the table.
  for (long i = 0; i < ifd_max; i++)
    if (d->fdr[i].cpd != 0) li->fdrtab[n++] = {d->fdr[i].adr, &d->fdr[i]};
  std::qsort(li->fdrtab, len, sizeof(ecoff_fdrtab_entry), cmp_fdrtab_entry);
  return true;
}

// The first table entry whose file may hold PC, or -1.
long find_fdr_entry(const ecoff_find_line *li, kix_vma pc) {
  const ecoff_fdrtab_entry *tab = li->fdrtab;
  const long len = li->fdrtab_len;
  if (len <= 0) return -1;
  long low = 0, high = len - 1, mid = -1, found = -1;
  // MID stays below HIGH inside the loop, so tab[mid + 1] exists. With bases 100, 200, 300 and PC
  // 350, mid is 1, low becomes 2 and the loop ends without a match.
  while (low != high) {
    mid = (low + high) / 2;
    if (tab[mid].base_addr <= pc && pc < tab[mid + 1].base_addr) {
      found = mid;
      break;
    }
    if (tab[mid].base_addr > pc)
      high = mid;
    else
      low = mid + 1;
  }
  // The last entry has no successor to bound it, so it is tested here. In the example mid + 1 is 2
  // and 300 <= 350, so entry 2 is taken. A table of one entry skips the loop with mid at -1 and
  // tests entry 0.
  if (found < 0) {
    found = mid + 1;
    if (found >= len || pc < tab[found].base_addr) return -1;
  }
  while (found > 0 && tab[found - 1].base_addr == tab[found].base_addr) found--;
  return found;
}

// Whether FDR's debugging is stabs: its second local symbol is "@stabs".
bool file_has_stabs(kix *akix, const ecoff_debug_info *d, const ecoff_debug_swap *swap, const FDR *fdr) {
  SYMR sym;
  if (fdr->csym < 2 || !read_local(akix, d, swap, static_cast<int64_t>(fdr->isymBase) + 1, &sym))
    return false;
  const char *name = local_name(d, fdr, sym);
  return name && std::strcmp(name, "@stabs") == 0;
}

constexpr int64_t no_distance = std::numeric_limits<int64_t>::max();

// The line of PC in procedure PDR of FDR from the packed line bytes; the
// cache's end grows to the end of the entry that holds PC.
long packed_line(const ecoff_debug_info *d, const FDR *fdr, const PDR &pdr, kix_vma entry, kix_vma pc,
                 ecoff_find_line *li) {
  // lnLow is the answer whenever the packed bytes cannot be used, and otherwise the start to which
  // the deltas are added.
  long lineno = pdr.lnLow;
  if (!d->line) return lineno;
  const int64_t table = d->symbolic_header.cbLine;
  // The offsets come from the file: sums that do not fit mean no lines.
  int64_t pos = 0, end = 0;
  if (__builtin_add_overflow(static_cast<int64_t>(fdr->cbLineOffset), static_cast<int64_t>(pdr.cbLineOffset),
                             &pos) ||
      __builtin_add_overflow(static_cast<int64_t>(fdr->cbLineOffset), static_cast<int64_t>(fdr->cbLine),
                             &end))
    return lineno;
  if (end > table) end = table;
  if (pos < 0) return lineno;
  kix_vma rel = pc - entry;
  while (pos < end) {
    // The high nibble is a signed line delta, the low nibble an instruction count less one: 0x23
    // moves 2 lines on and covers 4 instructions, 16 bytes; 0xf0 moves 1 line back and covers 4
    // bytes.
    const unsigned b = d->line[pos++];
    int delta = static_cast<int>(b >> 4);
    if (delta >= 8) delta -= 16;
    const kix_vma count = (b & 0xf) + 1;
    // -8 is an escape: the real delta follows as 16 bits, high byte first whatever the file's byte
    // order, so 0x80 0x01 0x2c gives 300. Without two more bytes, the line reached so far stands.
    if (delta == -8) {
      if (end - pos < 2) break;
      delta = static_cast<int16_t>((d->line[pos] << 8) | d->line[pos + 1]);
      pos += 2;
    }
    lineno += delta;
    // The delta is already applied, because it leads to the line of this entry itself. The caller
    // set stop to PC, so with 16 bytes covered and rel 8, stop becomes PC + 8.
    if (rel < count * 4) {
      li->cache.stop += count * 4 - rel;
      break;
    }
    rel -= count * 4;
  }
  return lineno;
}

// Scans every file in the table, not just the one found by address, and keeps the procedure whose
// entry is nearest at or below PC; at equal distances the earlier one stays.
bool lookup_ecoff(kix *akix, const ecoff_debug_info *d, const ecoff_debug_swap *swap, ecoff_find_line *li,
                  kix_vma pc) {
  const FDR *best_fdr = nullptr;
  PDR best_pdr{};
  bool best_has_pdr = false;
  int64_t best_dist = no_distance;
  kix_vma best_entry = 0;
  for (long t = 0; t < li->fdrtab_len; t++) {
    const FDR *fdr = li->fdrtab[t].fdr;
    bool has = false;
    PDR closest{};
    int64_t min_dist = no_distance;
    kix_vma closest_entry = 0;
    PDR pdr;
    for (long n = 0; n < fdr->cpd && read_procedure(akix, d, swap, fdr, n, &pdr); n++) {
      // With prof set the procedure is taken to start 16 bytes below adr, so a PC in those bytes
      // still belongs to it.
      const kix_vma entry = pdr.prof ? pdr.adr - 16 : pdr.adr;
      if (pc < entry) continue;
      const int64_t dist = static_cast<int64_t>(pc - entry);
      if (!has || (dist >= 0 && dist < min_dist)) {
        has = true;
        closest = pdr;
        min_dist = dist;
        closest_entry = entry;
      }
    }
    // A file without a procedure below PC never beats one with one.
    if (!best_fdr || (has && min_dist >= 0 && (!best_has_pdr || min_dist < best_dist))) {
      best_fdr = fdr;
      best_has_pdr = has;
      best_pdr = closest;
      best_dist = has ? min_dist : no_distance;
      best_entry = closest_entry;
    }
  }
  if (!best_fdr || !best_has_pdr) return false;

  long lineno = packed_line(d, best_fdr, best_pdr, best_entry, pc, li);

  const char *filename = nullptr;
  const char *functionname = nullptr;
  // With rss at -1 there is no file name to report and isym indexes the external symbols directly;
  // otherwise isym counts from the file's own isymBase.
  if (best_fdr->rss == -1) {
    EXTR ext;
    if (best_pdr.isym != -1 && read_external(akix, d, swap, best_pdr.isym, &ext))
      functionname = string_at(d->ssext, d->symbolic_header.issExtMax, ext.asym.iss);
  } else {
    filename =
        string_at(d->ss, d->symbolic_header.issMax, static_cast<int64_t>(best_fdr->issBase) + best_fdr->rss);
    SYMR sym;
    if (read_local(akix, d, swap, static_cast<int64_t>(best_fdr->isymBase) + best_pdr.isym, &sym))
      functionname = local_name(d, best_fdr, sym);
  }
  if (lineno == -1) lineno = 0;
  // These names point into the ss and ssext string spaces, so they last only as long as the debug
  // info does.
  li->cache.filename = filename;
  li->cache.functionname = functionname;
  li->cache.line_num = static_cast<unsigned int>(lineno);
  return true;
}

bool is_stab(const SYMR &sym, unsigned type) {
  return (sym.index & STABS_MARK_MASK) == STABS_SYMBOL_MARK &&
         static_cast<unsigned>(sym.index) - STABS_SYMBOL_MARK == type;
}

// One pass over the file's symbols keeps the function and the line label with the highest address
// not above PC. It can stop early once both a function and a label above PC have been seen.
bool lookup_stabs(kix *akix, const ecoff_debug_info *d, const ecoff_debug_swap *swap, const FDR *fdr,
                  ecoff_find_line *li, kix_vma pc) {
  const char *main_file = nullptr, *current_file = nullptr, *directory = nullptr;
  const char *line_file = nullptr, *function = nullptr;
  kix_vma low_func = 0, low_line = 0;
  bool past_line = false, past_func = false, have_line = false;
  unsigned int line = 0;
  const int64_t first = static_cast<int64_t>(fdr->isymBase) + 2;
  const int64_t last = static_cast<int64_t>(fdr->isymBase) + fdr->csym;
  for (int64_t i = first; i < last && !(past_line && past_func); i++) {
    SYMR sym;
    if (!read_local(akix, d, swap, i, &sym)) break;
    const char *name = local_name(d, fdr, sym);
    if ((sym.index & STABS_MARK_MASK) == STABS_SYMBOL_MARK) {
      if (is_stab(sym, N_SO)) {
        main_file = current_file = name;
        SYMR next;
        // Two N_SO stabs in a row are a directory and then the main file. The second is consumed
        // here, or the loop would take it for a lone N_SO.
        if (i + 1 < last && read_local(akix, d, swap, i + 1, &next) && is_stab(next, N_SO)) {
          directory = name;
          main_file = current_file = local_name(d, fdr, next);
          i++;
        }
      } else if (is_stab(sym, N_SOL)) {
        current_file = name;
      } else if (is_stab(sym, N_FUN)) {
        if (sym.value > pc)
          past_func = true;
        else if (sym.value >= low_func) {
          low_func = sym.value;
          function = name;
        }
      }
    } else if (sym.st == stLabel && sym.index != indexNil) {
      if (sym.value > pc)
        past_line = true;
      else if (sym.value >= low_line) {
        // A label's value is an address and its index the line number. The file name is captured
        // now, because a later N_SOL may change current_file before the scan ends.
        low_line = sym.value;
        line_file = current_file;
        line = sym.index;
        have_line = true;
      }
    }
  }
  const char *filename = have_line ? line_file : main_file;
  const bool join = filename && directory && filename[0] != '/';
  std::size_t len = 0;
  if (function) len += std::strlen(function) + 1;
  // No separator is added between the two, so a slash must already end the directory string.
  if (join) len += std::strlen(directory) + std::strlen(filename) + 1;
  if (len > 0) {
    // The previous result may live in this buffer, so names handed out by an earlier stabs lookup
    // end here.
    std::free(li->find_buffer);
    li->find_buffer = static_cast<char *>(kix_malloc(len));
    if (!li->find_buffer) return false;
  }
  char *rest = li->find_buffer;
  if (function) {
    std::strcpy(li->find_buffer, function);
    // The text from the colon on is cut: "main:F1" becomes "main", and the joined path then starts
    // at offset 5. Cutting only shortens the name, so the path still fits in LEN.
    if (char *colon = std::strchr(li->find_buffer, ':')) *colon = '\0';
    function = li->find_buffer;
    rest = li->find_buffer + std::strlen(li->find_buffer) + 1;
  }
  if (join) {
    std::sprintf(rest, "%s%s", directory, filename);
    filename = rest;
  }
  li->cache.filename = filename;
  li->cache.functionname = function;
  li->cache.line_num = line;
  return true;
}

bool search_line(kix *akix, const ecoff_debug_info *d, const ecoff_debug_swap *swap, ecoff_find_line *li,
                 kix_vma pc) {
  // The table is built on first use and kept in LI, so one LI must stay with one set of debug
  // info.
  if (!li->fdrtab && li->fdrtab_len == 0 && !build_fdrtab(akix, d, li)) return false;
  const long first = find_fdr_entry(li, pc);
  if (first < 0) return false;
  const FDR *fdr = li->fdrtab[first].fdr;
  if (file_has_stabs(akix, d, swap, fdr)) return lookup_stabs(akix, d, swap, fdr, li, pc);
  return lookup_ecoff(akix, d, swap, li, pc);
}

}  // namespace

int cmp_fdrtab_entry(const void *leftp, const void *rightp) {
  const auto *l = static_cast<const ecoff_fdrtab_entry *>(leftp);
  const auto *r = static_cast<const ecoff_fdrtab_entry *>(rightp);
  if (l->base_addr < r->base_addr) return -1;
  if (l->base_addr > r->base_addr) return 1;
  return 0;
}

kix_boolean _kix_ecoff_locate_line(kix *akix, asection *section, kix_vma offset,
                                   ecoff_debug_info *const debug_info,
                                   const ecoff_debug_swap *const debug_swap, ecoff_find_line *line_info,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *retline_ptr) {
  const kix_vma pc = offset + section->vma;
  auto &cache = line_info->cache;
  if (!(cache.sect == section && cache.start <= pc && pc < cache.stop)) {
    cache.sect = section;
    // The range starts empty at PC and only packed_line widens it, so a stabs result is not reused
    // from the cache.
    cache.start = cache.stop = pc;
    if (!search_line(akix, debug_info, debug_swap, line_info, pc)) {
      // Clearing the section keeps a failed lookup from matching later; the caller's outputs are
      // left untouched.
      cache.sect = nullptr;
      return false;
    }
  }
  *filename_ptr = cache.filename;
  *functionname_ptr = cache.functionname;
  *retline_ptr = cache.line_num;
  return true;
}
