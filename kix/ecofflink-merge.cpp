// The ECOFF debug data of a link output: the ".mdebug" tables of every
// input accumulated into one, identical include files sharing one file
// descriptor, local strings pooled, addresses moved to their output places,
// and the external symbols added from the link's symbols; then the size and
// the writing of the merged section.
//
// Tables that need no change are not copied into memory: they are kept as
// pieces of their input files and copied only when the output is written.
// Every count and index taken from an input's records is checked against the
// input's own tables before it is used.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ecoff-kix.h"
#include "elfxx-mips-link.h"
#include "libkix.h"
#include "objalloc.h"

// The entry constructor of both string tables: a new entry has no value yet.
kix_hash_entry *string_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string) {
  // A caller may pass storage it has already allocated; otherwise the entry is allocated here at
  // the full size of string_hash_entry, because kix_hash_newfunc is handed only the root part and
  // fills in no more than that.
  auto *ret = reinterpret_cast<string_hash_entry *>(entry);
  if (!ret) ret = static_cast<string_hash_entry *>(kix_hash_allocate(table, sizeof(string_hash_entry)));
  if (!ret) return nullptr;
  ret = reinterpret_cast<string_hash_entry *>(kix_hash_newfunc(&ret->root, table, string));
  if (!ret) return nullptr;
  // -1 marks an entry with no value. String offsets and file indices are never negative, so the
  // users of both tables can tell a new name from a known one by this field alone.
  ret->val = -1;
  ret->next = nullptr;
  return &ret->root;
}

namespace {

// The external tables of an output grow in steps of at least this much.
constexpr std::size_t ext_growth = 4064;

// Storage classes of the MIPS sections that move with their output section.
enum { scSData = 13, scSBss = 14, scRData = 15, scCommon = 17, scSCommon = 18, scSUndefined = 21 };
enum { scInit = 22, scFini = 26, scRConst = 27 };
// Length of the adjustment table, which is indexed directly by a symbol's sc. The largest slot
// section_adjustments fills is scRConst, 27; the unfilled ones stay 0.
constexpr int storage_classes = 32;

// Turns the opaque handle that kix_ecoff_debug_init returned back into the link's state; it does
// no checking, so only kix_ecoff_debug_free accepts a null handle.
accumulate *handle_of(void *handle) {
  return static_cast<accumulate *>(handle);
}

// Finds STRING or creates its entry with val -1. Callers therefore read a null result as a
// failure, not as "not found", and test val to see whether the string is new.
string_hash_entry *string_hash_lookup(string_hash_table *table, const char *string) {
  return reinterpret_cast<string_hash_entry *>(kix_hash_lookup(&table->table, string, true, true));
}

// Memory that lives as long as the handle: nothing is freed singly, and kix_ecoff_debug_free
// releases it all at once. A request for 0 bytes takes 1, so that null always means failure, as
// for an input that adds no descriptors.
void *pool_alloc(accumulate *ainfo, std::size_t size) {
  void *p = objalloc_alloc(ainfo->memory, size ? size : 1);
  if (!p) kix_set_error(kix_error_no_memory);
  return p;
}

// Appends the file bytes [OFFSET, OFFSET + SIZE) of INPUT to a piece list,
// extending the last piece when it ends exactly there.
bool add_file_shuffle(accumulate *ainfo, shuffle **head, shuffle **tail, kix *input, file_ptr offset,
                      unsigned long size) {
  // Only the tail is tried, since joining an earlier piece would change the order of the output.
  // With a tail of 40 bytes at offset 1000, a request for 8 bytes at 1040 of the same input makes
  // it 48 bytes, read later in one go.
  shuffle *last = *tail;
  if (last && last->filep && last->u.file.input_kix == input &&
      last->u.file.offset + static_cast<file_ptr>(last->size) == offset) {
    last->size += size;
    // The extended piece is read as a whole, so its new size counts here too: this maximum sizes
    // the buffer that kix_ecoff_write_accumulated_debug reads file pieces into.
    if (last->size > ainfo->largest_file_shuffle) ainfo->largest_file_shuffle = last->size;
    return true;
  }
  auto *n = static_cast<shuffle *>(pool_alloc(ainfo, sizeof(shuffle)));
  if (!n) return false;
  n->next = nullptr;
  n->size = size;
  n->filep = true;
  n->u.file.input_kix = input;
  n->u.file.offset = offset;
  if (*tail) (*tail)->next = n;
  *tail = n;
  if (!*head) *head = n;
  if (size > ainfo->largest_file_shuffle) ainfo->largest_file_shuffle = size;
  return true;
}

// Appends SIZE bytes at DATA to a piece list without copying them. DATA must stay alive until the
// output is written, hence the pool; it may still be filled after this call, as the accumulating
// functions do. The largest file piece is not updated because memory pieces are written straight
// from DATA.
bool add_memory_shuffle(accumulate *ainfo, shuffle **head, shuffle **tail, void *data, unsigned long size) {
  auto *n = static_cast<shuffle *>(pool_alloc(ainfo, sizeof(shuffle)));
  if (!n) return false;
  n->next = nullptr;
  n->size = size;
  n->filep = false;
  n->u.memory = static_cast<kix_byte *>(data);
  if (*tail) (*tail)->next = n;
  *tail = n;
  if (!*head) *head = n;
  return true;
}

// The string at INDEX of a string space of SIZE bytes, or none when it does
// not start and end inside it.
const char *string_at(const char *space, int64_t size, int64_t index) {
  if (!space || index < 0 || index >= size) return nullptr;
  // The terminator has to lie before the end of the space; otherwise a strlen or a hash lookup on
  // the result would run past the table.
  if (!std::memchr(space + index, '\0', static_cast<std::size_t>(size - index))) return nullptr;
  return space + index;
}

// Whether [BASE, BASE + COUNT) lies inside a table of MAX entries.
bool range_in(int64_t base, int64_t count, int64_t max) {
  // Comparing COUNT with MAX - BASE avoids the sum BASE + COUNT, which could overflow with values
  // from a damaged file. For MAX 10, base 8 with count 3 fails (3 > 2), while base 10 with count 0
  // passes as an empty range.
  return base >= 0 && count >= 0 && base <= max && count <= max - base;
}

// Sets the error for an inconsistent input and returns false, so that a failed check can be
// written as a single return statement.
kix_boolean bad_input(kix *input) {
  kix_set_error(kix_error_bad_value);
  (void)input;
  return false;
}

// Pools STRING for FDR: a final link keeps one copy of each name in the
// string hash; a relocatable link appends it to the file's own strings.
long ecoff_add_string(accumulate *ainfo, kix_link_info *info, ecoff_debug_info *debug, FDR *fdr,
                      const char *string) {
  // The result is an offset from the start of the output's local strings, or -1 on failure.
  // Strings are placed at issMax, which then moves past the terminator.
  HDRR *symhdr = &debug->symbolic_header;
  const std::size_t len = std::strlen(string);
  if (info->relocatable) {
    auto *copy = static_cast<char *>(pool_alloc(ainfo, len + 1));
    if (!copy) return -1;
    std::memcpy(copy, string, len + 1);
    // The piece is appended in the same step that advances issMax, which keeps the order of the
    // pieces equal to the order of the offsets handed out.
    if (!add_memory_shuffle(ainfo, &ainfo->ss, &ainfo->ss_end, copy, len + 1)) return -1;
    const long ret = symhdr->issMax;
    symhdr->issMax += len + 1;
    fdr->cbSs += len + 1;
    return ret;
  }
  string_hash_entry *sh = string_hash_lookup(&ainfo->str_hash, string);
  if (!sh) return -1;
  // First use of this name: it gets the next free offset. As issMax starts at 1 in a final link, a
  // first name "main" gets 1 and moves issMax to 6; the next new name gets 6, and another "main"
  // gets 1 again.
  if (sh->val == -1) {
    sh->val = symhdr->issMax;
    symhdr->issMax += len + 1;
    // New entries are chained in the order of their offsets. The writer puts out just the strings
    // in chain order, so an entry linked elsewhere would make every later offset wrong.
    if (!ainfo->ss_hash)
      ainfo->ss_hash = sh;
    else
      ainfo->ss_hash_end->next = sh;
    ainfo->ss_hash_end = sh;
  }
  return sh->val;
}

// The input descriptor I, swapped in unless the reader did so already.
FDR input_fdr(kix *input, const ecoff_debug_info *d, const ecoff_debug_swap *swap, long i) {
  // The descriptor is returned by value, so the caller can relocate its copy while the input's own
  // record stays as it was read.
  if (d->fdr) return d->fdr[i];
  FDR fdr;
  swap->swap_fdr_in(input, static_cast<const char *>(d->external_fdr) + i * swap->external_fdr_size, &fdr);
  return fdr;
}

// Tells whether a symbol carries a stab: the bits of index under the mask hold the mark, and the
// other bits do not matter here.
bool is_stab(const SYMR &sym) {
  return (sym.index & STABS_MARK_MASK) == STABS_SYMBOL_MARK;
}

// Pads SIZE up to a multiple of ALIGN.
int64_t align_up(int64_t size, int64_t align) {
  // For example 10 with alignment 8 gives 17 / 8 * 8 = 16, and 16 stays 16. An alignment of 0 or 1
  // returns the size unchanged, which also avoids a division by zero.
  return align <= 1 ? size : (size + align - 1) / align * align;
}

// Grows a heap table of OLD_SIZE bytes to NEW_SIZE, zeroing the new bytes.
template <class T>
bool grow_zeroed(T *&table, std::size_t old_size, std::size_t new_size) {
  // A null table is no error: in a link the data may exist only as pieces, and then just the count
  // grows while write_padding supplies the bytes. If the reallocation fails, TABLE keeps its old
  // value. The table must be heap memory that can be reallocated.
  if (!table || new_size <= old_size) return true;
  void *p = kix_realloc(table, new_size);
  if (!p) return false;
  std::memset(static_cast<char *>(p) + old_size, 0, new_size - old_size);
  table = static_cast<T *>(p);
  return true;
}

// Pads the tables whose sizes must be multiples of the alignment; padding
// that falls into a table held in memory grows that table first.
bool ecoff_align_debug(ecoff_debug_info *debug, const ecoff_debug_swap *swap) {
  // Calling this twice does no harm, since sizes that are already multiples stay as they are; both
  // kix_ecoff_debug_size and ecoff_write_symhdr rely on that. In each step the table grows before
  // its count changes, because the old count says where the zeroing starts.
  HDRR *h = &debug->symbolic_header;
  const int64_t align = swap->debug_align;
  // Auxiliary entries and relative descriptors are counted in records, so the byte alignment is
  // converted to records. With alignment 8 and 4-byte records, the count must be a multiple of 2;
  // a result of 0 is raised to 1.
  const int64_t aux_align = align / 4 ? align / 4 : 1;
  const int64_t rfd_align = align / swap->external_rfd_size ? align / swap->external_rfd_size : 1;

  const int64_t line = align_up(h->cbLine, align);
  if (!grow_zeroed(debug->line, h->cbLine, line)) return false;
  h->cbLine = line;

  const int64_t ss = align_up(h->issMax, align);
  if (!grow_zeroed(debug->ss, h->issMax, ss)) return false;
  h->issMax = static_cast<int32_t>(ss);

  // The external strings keep their capacity in ssext_end.
  const int64_t ssext = align_up(h->issExtMax, align);
  // This table is allocated with room to spare, so the padding often fits without a reallocation.
  // The spare bytes were never cleared, so they are zeroed in either case before they become part
  // of the table.
  if (debug->ssext && ssext > h->issExtMax) {
    const std::size_t capacity = debug->ssext_end - debug->ssext;
    if (static_cast<std::size_t>(ssext) > capacity) {
      char *p = static_cast<char *>(kix_realloc(debug->ssext, ssext));
      if (!p) return false;
      debug->ssext = p;
      debug->ssext_end = p + ssext;
    }
    std::memset(debug->ssext + h->issExtMax, 0, ssext - h->issExtMax);
  }
  h->issExtMax = static_cast<int32_t>(ssext);

  const int64_t aux = align_up(h->iauxMax, aux_align);
  if (!grow_zeroed(debug->external_aux, h->iauxMax * sizeof(aux_ext), aux * sizeof(aux_ext))) return false;
  h->iauxMax = static_cast<int32_t>(aux);

  const int64_t rfd = align_up(h->crfd, rfd_align);
  // grow_zeroed needs a typed pointer it can replace, so the untyped field goes through a local
  // and is stored back: the reallocation may have moved the table.
  char *rfd_table = static_cast<char *>(debug->external_rfd);
  if (!grow_zeroed(rfd_table, h->crfd * swap->external_rfd_size, rfd * swap->external_rfd_size)) return false;
  debug->external_rfd = rfd_table;
  h->crfd = static_cast<int32_t>(rfd);
  return true;
}

// Seeks to WHERE and writes the header of the tables that follow it there.
bool ecoff_write_symhdr(kix *akix, ecoff_debug_info *debug, const ecoff_debug_swap *swap, file_ptr where) {
  HDRR *h = &debug->symbolic_header;
  // Alignment comes first because the offsets below are computed from the padded counts. Were it
  // done later, each table after a padded one would be placed too early.
  if (!ecoff_align_debug(debug, swap)) return false;
  if (kix_seek(akix, where, SEEK_SET) != 0) return false;
  h->magic = swap->sym_magic;
  int64_t pos = where + swap->external_hdr_size;
  // Gives a table the next free position, or offset 0 and no space when it is empty. With the
  // header at 1000 and 100 bytes long, 16 bytes of line data get offset 1100 and the next
  // non-empty table gets 1116.
  auto place = [&pos](int64_t count, int64_t size, int64_t &offset) {
    if (count == 0) {
      offset = 0;
    } else {
      offset = pos;
      pos += count * size;
    }
  };
  // This order is the file layout. Both writers put the tables out one after another without
  // seeking, so their order has to be changed together with this one.
  place(h->cbLine, 1, h->cbLineOffset);
  place(h->idnMax, swap->external_dnr_size, h->cbDnOffset);
  place(h->ipdMax, swap->external_pdr_size, h->cbPdOffset);
  place(h->isymMax, swap->external_sym_size, h->cbSymOffset);
  place(h->ioptMax, swap->external_opt_size, h->cbOptOffset);
  place(h->iauxMax, sizeof(aux_ext), h->cbAuxOffset);
  place(h->issMax, 1, h->cbSsOffset);
  place(h->issExtMax, 1, h->cbSsExtOffset);
  place(h->ifdMax, swap->external_fdr_size, h->cbFdOffset);
  place(h->crfd, swap->external_rfd_size, h->cbRfdOffset);
  place(h->iextMax, swap->external_ext_size, h->cbExtOffset);

  // The zeroed buffer gives a fixed value to any header bytes that swap_hdr_out does not set.
  // After the write, the file position is at the first table, which is where the callers continue.
  kix_unique_ptr<char> buf(static_cast<char *>(kix_zmalloc(swap->external_hdr_size)));
  if (!buf) return false;
  swap->swap_hdr_out(akix, h, buf.get());
  return _kix_bwrite_all(buf.get(), swap->external_hdr_size, akix);
}

// Writes COUNT zero bytes in blocks of at most 16: 20 bytes go out as 16 and 4. A count of 0
// writes nothing and succeeds.
bool write_zeros(kix *akix, std::size_t count) {
  static const char zeros[16] = {};
  while (count > 0) {
    const std::size_t n = count < sizeof zeros ? count : sizeof zeros;
    if (!_kix_bwrite_all(zeros, n, akix)) return false;
    count -= n;
  }
  return true;
}

// Zeros up to the next multiple of the alignment after TOTAL bytes.
bool write_padding(kix *akix, const ecoff_debug_swap *swap, std::size_t total) {
  // Pieces hold just the real data, whereas the header counts were rounded up by
  // ecoff_align_debug; these zeros close the gap. After 10 bytes with alignment 8, 6 zeros follow;
  // a total that is already a multiple gets none.
  const std::size_t align = swap->debug_align;
  if (align <= 1 || total % align == 0) return true;
  return write_zeros(akix, align - total % align);
}

// Copies the bytes of one piece into DEST.
bool read_shuffle(const shuffle *l, kix_byte *dest) {
  if (!l->filep) {
    std::memcpy(dest, l->u.memory, l->size);
    return true;
  }
  kix *input = l->u.file.input_kix;
  // The input file must still be open and readable at this point. A short read counts as failure,
  // so a truncated input cannot leave old buffer contents in the output.
  return kix_seek(input, l->u.file.offset, SEEK_SET) == 0 &&
         kix_bread(dest, l->size, input) == static_cast<file_ptr>(l->size);
}

// Writes a piece list to the output and pads it; SPACE holds the largest
// file piece.
bool ecoff_write_shuffle(kix *akix, const ecoff_debug_swap *swap, const shuffle *l, kix_byte *space) {
  // TOTAL counts the whole list, not single pieces: padding is due once at the end of the table,
  // as zeros between pieces would shift the records after them.
  std::size_t total = 0;
  for (; l; l = l->next) {
    if (l->filep) {
      if (!read_shuffle(l, space) || !_kix_bwrite_all(space, l->size, akix)) return false;
    } else if (!_kix_bwrite_all(l->u.memory, l->size, akix)) {
      return false;
    }
    total += l->size;
  }
  return write_padding(akix, swap, total);
}

// Copies a piece list into BUFF, in order.
kix_boolean copy_pieces(const shuffle *l, kix_byte *buff) {
  // BUFF must have room for the sum of all piece sizes; no padding is added. On failure the pieces
  // before the failing one have already been copied.
  for (; l; l = l->next) {
    if (!read_shuffle(l, buff)) return false;
    buff += l->size;
  }
  return true;
}

// The address adjustment of each storage class: where the input sections
// of that class moved to.
void section_adjustments(kix *input, kix_vma adjust[storage_classes]) {
  static const struct {
    const char *name;
    int sc;
  } classes[] = {{".text", scText}, {".data", scData},    {".bss", scBss},      {".sdata", scSData},
                 {".sbss", scSBss}, {".rdata", scRData},  {".rodata", scRData}, {".init", scInit},
                 {".fini", scFini}, {".rconst", scRConst}};
  // Classes without a matching section, or whose section has no output section, keep 0, so values
  // of those classes pass through unchanged.
  for (int i = 0; i < storage_classes; i++) adjust[i] = 0;
  for (const auto &c : classes) {
    asection *sec = kix_get_section_by_name(input, c.name);
    // The input section's own vma is subtracted because symbol values include it. With an output
    // vma of 0x400000, an offset of 0x200 and an input vma of 0x100, the adjustment is 0x400100,
    // and a symbol at 0x120 moves to 0x400220.
    if (sec && sec->output_section) adjust[c.sc] = sec->output_section->vma + sec->output_offset - sec->vma;
  }
}

// Gives every input file descriptor its output index: a mergeable include
// file already seen keeps the earlier index.  The map goes into the first
// IFDMAX records of RFD_OUT.
bool map_file_descriptors(accumulate *ainfo, kix *output, const ecoff_debug_info *output_debug,
                          const ecoff_debug_swap *output_swap, kix *input, ecoff_debug_info *input_debug,
                          const ecoff_debug_swap *input_swap, char *rfd_out, long *copied) {
  const HDRR &in = input_debug->symbolic_header;
  // New indices are handed out from the output's current file count, but that count is not
  // advanced here; kix_ecoff_debug_accumulate does so as it copies each descriptor, and uses the
  // difference to decide what to copy.
  long next = output_debug->symbolic_header.ifdMax;
  *copied = 0;
  for (long i = 0; i < in.ifdMax; i++) {
    const FDR fdr = input_fdr(input, input_debug, input_swap, i);
    string_hash_entry *fh = nullptr;
    const char *name = nullptr;
    // A descriptor can be shared only if it is marked mergeable, has a name and has no line data.
    // Where the name cannot be read from the input's strings, the descriptor is simply kept as a
    // separate file.
    if (fdr.cbLine == 0 && fdr.rss != -1 && fdr.fMerge)
      name = string_at(input_debug->ss, in.issMax, static_cast<int64_t>(fdr.issBase) + fdr.rss);
    if (name) {
      // Room for the name, two hexadecimal numbers of up to 20 characters, two spaces and the
      // terminator.
      const std::size_t len = std::strlen(name) + 2 * 20 + 3;
      kix_unique_ptr<char> key(static_cast<char *>(kix_malloc(len)));
      if (!key) return false;
      // The symbol and auxiliary counts are part of the key, so headers with the same name but
      // different contents by these counts stay apart. A file "a.h" with 26 symbols and 44
      // auxiliary entries has the key "a.h 1a 2c".
      std::snprintf(key.get(), len, "%s %lx %lx", name, static_cast<unsigned long>(fdr.csym),
                    static_cast<unsigned long>(fdr.caux));
      fh = string_hash_lookup(&ainfo->fdr_hash, key.get());
      if (!fh) return false;
    }
    long index;
    // The file is known, either from an earlier input or from an earlier descriptor of this one.
    // It reuses that index and is not counted in COPIED.
    if (fh && fh->val >= 0) {
      index = fh->val;
    } else {
      index = next++;
      ++*copied;
      if (fh) fh->val = index;
    }
    input_debug->ifdmap[i] = index;
    // The same index is stored twice: in ifdmap for use during this accumulation, and in the
    // output's format as a relative descriptor, through which the copied records find their files
    // later.
    const RFDT rfd = static_cast<RFDT>(index);
    output_swap->swap_rfd_out(output, &rfd, rfd_out + i * output_swap->external_rfd_size);
  }
  return true;
}

// The local symbols of one copied descriptor, moved and with pooled names.
bool copy_local_symbols(accumulate *ainfo, kix *output, ecoff_debug_info *output_debug,
                        const ecoff_debug_swap *output_swap, kix *input, const ecoff_debug_info *input_debug,
                        const ecoff_debug_swap *input_swap, kix_link_info *info, const kix_vma adjust[],
                        FDR *fdr) {
  HDRR *out = &output_debug->symbolic_header;
  const HDRR &in = input_debug->symbolic_header;
  // The range is checked before csym is used as an allocation size and isymBase as an index; this
  // also rules out negative values of either.
  if (!range_in(fdr->isymBase, fdr->csym, in.isymMax) || (fdr->csym > 0 && !input_debug->external_sym))
    return bad_input(input);
  const std::size_t outsz = output_swap->external_sym_size;
  auto *sym_out = static_cast<char *>(pool_alloc(ainfo, fdr->csym * outsz));
  if (!sym_out) return false;
  if (!add_memory_shuffle(ainfo, &ainfo->sym, &ainfo->sym_end, sym_out, fdr->csym * outsz)) return false;

  bool got_name = false;
  const char *ext = static_cast<const char *>(input_debug->external_sym);
  for (long j = 0; j < fdr->csym; j++) {
    SYMR sym;
    input_swap->swap_sym_in(input, ext + (fdr->isymBase + j) * input_swap->external_sym_size, &sym);
    // Local symbols are expected never to be common: a common symbol has no address yet, so there
    // would be no adjustment to apply.
    KIX_ASSERT(sym.sc != scCommon && sym.sc != scSCommon);
    // Only these symbol types have their value moved as an address. Other types keep their value,
    // and so does an stNil symbol that carries a stab.
    switch (sym.st) {
      case stNil:
        if (is_stab(sym)) break;
        [[fallthrough]];
      case stGlobal:
      case stStatic:
      case stLabel:
      case stProc:
      case stStaticProc:
        sym.value += adjust[sym.sc];
        break;
      default:
        break;
    }
    if (!info->relocatable) {
      const int32_t old_iss = sym.iss;
      // In the input, iss counts from the file's own issBase: with issBase 100 and iss 7 the name
      // starts at byte 107. A relocatable link skips this block, since it copies the file's
      // strings as one run and iss stays valid relative to the new base.
      const char *name = string_at(input_debug->ss, in.issMax, static_cast<int64_t>(fdr->issBase) + sym.iss);
      if (!name || *name == '\0') {
        // A missing or empty name shares offset 0, where the final link's string table holds its
        // empty string.
        sym.iss = 0;
      } else {
        string_hash_entry *sh = string_hash_lookup(&ainfo->str_hash, name);
        if (!sh) return false;
        // The same pooling as in ecoff_add_string, and on the same chain, so names from both paths
        // keep one common sequence of offsets.
        if (sh->val == -1) {
          sh->val = out->issMax;
          out->issMax += std::strlen(name) + 1;
          if (!ainfo->ss_hash)
            ainfo->ss_hash = sh;
          else
            ainfo->ss_hash_end->next = sh;
          ainfo->ss_hash_end = sh;
        }
        sym.iss = static_cast<int32_t>(sh->val);
      }
      // rss still holds the old offset of the file name, so the symbol with the same old iss
      // yields its pooled offset. The flag stops after the first match: rss is then a new offset,
      // and comparing it with further old ones could match by chance.
      if (!got_name && old_iss == fdr->rss) {
        fdr->rss = sym.iss;
        got_name = true;
      }
    }
    output_swap->swap_sym_out(output, &sym, sym_out + j * outsz);
  }
  // isymBase is replaced only after the loop, which still needed the input's index. From here on
  // it points to the symbols' place in the output.
  fdr->isymBase = out->isymMax;
  out->isymMax += fdr->csym;
  return true;
}

// Procedures (or optimisation entries) of one descriptor: the raw records
// when both sides share a byte order, else swapped record by record.
template <class Rec>
bool copy_records(accumulate *ainfo, kix *output, kix *input, shuffle **head, shuffle **tail,
                  const void *table, file_ptr table_offset, std::size_t insz, std::size_t outsz,
                  int64_t first, int64_t count, bool same_order, void (*swap_in)(kix *, const void *, Rec *),
                  void (*swap_out)(kix *, const Rec *, void *)) {
  if (count <= 0) return true;
  // With equal byte order the records are left in the input file and copied when the output is
  // written. For a table at offset 2000 with 52-byte records, records 3 and 4 become one piece of
  // 104 bytes at 2156. This needs equal record sizes on both sides, hence the assertion.
  if (same_order) {
    KIX_ASSERT(insz == outsz);
    return add_file_shuffle(ainfo, head, tail, input, table_offset + first * insz, count * insz);
  }
  auto *out = static_cast<char *>(pool_alloc(ainfo, count * outsz));
  if (!out) return false;
  for (int64_t k = 0; k < count; k++) {
    // The record is converted but otherwise left alone: no address or index inside it is adjusted,
    // which matches the raw copy above.
    Rec rec{};
    swap_in(input, static_cast<const char *>(table) + (first + k) * insz, &rec);
    swap_out(output, &rec, out + k * outsz);
  }
  return add_memory_shuffle(ainfo, head, tail, out, count * outsz);
}

}  // namespace

// Creates the state of one link. It returns null on failure, after undoing whatever was already
// set up. The accumulating, writing and freeing functions take the result as their handle, and
// INFO's relocatable setting must stay the same throughout, as it decides which tables exist.
void *kix_ecoff_debug_init(kix *output_kix, ecoff_debug_info *output_debug,
                           const ecoff_debug_swap *output_swap, kix_link_info *info) {
  (void)output_kix;
  (void)output_swap;
  // Zeroed memory gives every piece list a null head and tail and makes the largest file piece 0,
  // which is what the append functions expect at the start.
  auto *ainfo = static_cast<accumulate *>(kix_zmalloc(sizeof(accumulate)));
  if (!ainfo) return nullptr;
  if (!kix_hash_table_init_n(&ainfo->fdr_hash.table, string_hash_newfunc, sizeof(string_hash_entry), 1021)) {
    std::free(ainfo);
    return nullptr;
  }
  // Only a final link pools names, so a relocatable link never creates str_hash and starts its
  // strings at offset 0.
  if (!info->relocatable) {
    if (!kix_hash_table_init(&ainfo->str_hash.table, string_hash_newfunc, sizeof(string_hash_entry))) {
      kix_hash_table_free(&ainfo->fdr_hash.table);
      std::free(ainfo);
      return nullptr;
    }
    // The string table starts with the empty string.
    output_debug->symbolic_header.issMax = 1;
  }
  ainfo->memory = objalloc_create();
  if (!ainfo->memory) {
    kix_set_error(kix_error_no_memory);
    kix_hash_table_free(&ainfo->fdr_hash.table);
    if (!info->relocatable) kix_hash_table_free(&ainfo->str_hash.table);
    std::free(ainfo);
    return nullptr;
  }
  return ainfo;
}

// Releases the hash tables and the pool, and with them every piece and pooled name, so it must run
// after the output is written. Tables held by the debug data itself are not touched. A null handle
// is ignored.
void kix_ecoff_debug_free(void *handle, kix *, ecoff_debug_info *, const ecoff_debug_swap *,
                          kix_link_info *info) {
  accumulate *ainfo = handle_of(handle);
  if (!ainfo) return;
  kix_hash_table_free(&ainfo->fdr_hash.table);
  if (!info->relocatable) kix_hash_table_free(&ainfo->str_hash.table);
  objalloc_free(ainfo->memory);
  std::free(ainfo);
}

// Adds one input that has ECOFF debug data. File descriptors are numbered first, because relative
// descriptors may refer to any of them; then each new descriptor is copied with its symbols,
// lines, auxiliary entries, strings and procedures, its input indices being replaced by output
// ones. The input must stay readable until the output is written, as some pieces are only
// references to it.
kix_boolean kix_ecoff_debug_accumulate(void *handle, kix *output_kix, ecoff_debug_info *output_debug,
                                       const ecoff_debug_swap *output_swap, kix *input_kix,
                                       ecoff_debug_info *input_debug, const ecoff_debug_swap *input_swap,
                                       kix_link_info *info) {
  accumulate *ainfo = handle_of(handle);
  HDRR *out = &output_debug->symbolic_header;
  const HDRR &in = input_debug->symbolic_header;
  if (in.ifdMax < 0 || in.crfd < 0 || (in.ifdMax > 0 && !input_debug->fdr && !input_debug->external_fdr) ||
      (in.crfd > 0 && !input_debug->external_rfd))
    return bad_input(input_kix);

  kix_vma adjust[storage_classes];
  section_adjustments(input_kix, adjust);

  // The file map and the relative file descriptors that start with it.
  input_debug->ifdmap = static_cast<long *>(kix_alloc2(input_kix, in.ifdMax ? in.ifdMax : 1, sizeof(long)));
  if (!input_debug->ifdmap) return false;
  const std::size_t rfdsz = output_swap->external_rfd_size;
  // One block holds the input's file map, ifdMax records long, followed by its crfd translated
  // relative descriptors.
  const std::size_t rfd_bytes = (static_cast<std::size_t>(in.crfd) + in.ifdMax) * rfdsz;
  auto *rfd_out = static_cast<char *>(pool_alloc(ainfo, rfd_bytes));
  if (!rfd_out) return false;
  if (!add_memory_shuffle(ainfo, &ainfo->rfd, &ainfo->rfd_end, rfd_out, rfd_bytes)) return false;

  long copied = 0;
  if (!map_file_descriptors(ainfo, output_kix, output_debug, output_swap, input_kix, input_debug, input_swap,
                            rfd_out, &copied))
    return false;

  // With 10 relative descriptors in the output and an input of 3 files and 5 relative descriptors,
  // the map starts at 10 (newrfdbase), the translated ones at 13 (oldrfdbase), and the count ends
  // at 18.
  const long newrfdbase = out->crfd;
  out->crfd += in.ifdMax;
  const long oldrfdbase = out->crfd;
  for (long r = 0; r < in.crfd; r++) {
    RFDT rfd;
    input_swap->swap_rfd_in(
        input_kix, static_cast<const char *>(input_debug->external_rfd) + r * input_swap->external_rfd_size,
        &rfd);
    // An index outside the input's files has no output file: it is
    // reported and written as file 0.
    RFDT mapped = 0;
    // A relative descriptor names an input file, so it goes through the map: with a map of 5, 2,
    // 6, the value 2 becomes 6.
    if (rfd < static_cast<RFDT>(in.ifdMax))
      mapped = static_cast<RFDT>(input_debug->ifdmap[rfd]);
    else
      KIX_FAIL();
    output_swap->swap_rfd_out(output_kix, &mapped, rfd_out + (in.ifdMax + r) * rfdsz);
  }
  out->crfd += in.crfd;

  const std::size_t fdrsz = output_swap->external_fdr_size;
  // COPIED is exactly the number of descriptors the loop below writes, so fdr_out fills this block
  // without a remainder.
  auto *fdr_out = static_cast<char *>(pool_alloc(ainfo, copied * fdrsz));
  if (!fdr_out) return false;
  if (!add_memory_shuffle(ainfo, &ainfo->fdr, &ainfo->fdr_end, fdr_out, copied * fdrsz)) return false;

  const bool same_order = input_kix->xvec->header_byteorder == output_kix->xvec->header_byteorder;
  for (long i = 0; i < in.ifdMax; i++) {
    // Skips files that are already in the output. ifdMax grows during this loop, so a duplicate
    // within the same input is caught as well: starting from 5 files with the map 5, 2, 6, 5, the
    // first and third are copied, and the last is skipped because ifdMax is 7 by then.
    if (input_debug->ifdmap[i] < out->ifdMax) continue;
    FDR fdr = input_fdr(input_kix, input_debug, input_swap, i);
    fdr.adr += adjust[scText];

    // This must run while issBase still refers to the input, since the symbol names are looked up
    // through it; the string step further down overwrites it.
    if (!copy_local_symbols(ainfo, output_kix, output_debug, output_swap, input_kix, input_debug, input_swap,
                            info, adjust, &fdr))
      return false;

    if (fdr.cbLine > 0) {
      // The file's line offset counts from the input's line table, so it is checked against that
      // table's size and added to its position in the file. It is replaced by the output offset
      // only after the piece is recorded.
      if (!range_in(fdr.cbLineOffset, fdr.cbLine, in.cbLine)) return bad_input(input_kix);
      if (!add_file_shuffle(ainfo, &ainfo->line, &ainfo->line_end, input_kix,
                            in.cbLineOffset + fdr.cbLineOffset, fdr.cbLine))
        return false;
      fdr.ilineBase = out->ilineMax;
      fdr.cbLineOffset = out->cbLine;
      out->ilineMax += fdr.cline;
      out->cbLine += fdr.cbLine;
    }

    if (fdr.caux > 0) {
      if (!range_in(fdr.iauxBase, fdr.caux, in.iauxMax)) return bad_input(input_kix);
      // Auxiliary entries stay as raw bytes, so base and count are turned from records into bytes
      // here, while iauxMax goes on counting records.
      if (!add_file_shuffle(ainfo, &ainfo->aux, &ainfo->aux_end, input_kix,
                            in.cbAuxOffset + static_cast<file_ptr>(fdr.iauxBase) * sizeof(aux_ext),
                            fdr.caux * sizeof(aux_ext)))
        return false;
      fdr.iauxBase = out->iauxMax;
      out->iauxMax += fdr.caux;
    }

    if (!info->relocatable) {
      // Pooled names have offsets that count from the start of the whole string table, so the
      // file's base must be 0, and its size spans all strings pooled so far.
      fdr.issBase = 0;
      fdr.cbSs = out->issMax;
    } else if (fdr.cbSs > 0) {
      // A relocatable link copies the file's strings as one run, so that the iss values in its
      // symbols remain right once issBase is moved.
      if (!range_in(fdr.issBase, fdr.cbSs, in.issMax)) return bad_input(input_kix);
      if (!add_file_shuffle(ainfo, &ainfo->ss, &ainfo->ss_end, input_kix, in.cbSsOffset + fdr.issBase,
                            fdr.cbSs))
        return false;
      fdr.issBase = out->issMax;
      out->issMax += fdr.cbSs;
    }

    // Both ranges are checked before either table is copied. The tables need to be in memory only
    // if records are converted; with equal byte order their position in the file is enough.
    if (!range_in(fdr.ipdFirst, fdr.cpd, in.ipdMax) || !range_in(fdr.ioptBase, fdr.copt, in.ioptMax) ||
        (fdr.cpd > 0 && !same_order && !input_debug->external_pdr) ||
        (fdr.copt > 0 && !same_order && !input_debug->external_opt))
      return bad_input(input_kix);
    if (!copy_records<PDR>(ainfo, output_kix, input_kix, &ainfo->pdr, &ainfo->pdr_end,
                           input_debug->external_pdr, in.cbPdOffset, input_swap->external_pdr_size,
                           output_swap->external_pdr_size, fdr.ipdFirst, fdr.cpd, same_order,
                           input_swap->swap_pdr_in, output_swap->swap_pdr_out) ||
        !copy_records<OPTR>(ainfo, output_kix, input_kix, &ainfo->opt, &ainfo->opt_end,
                            input_debug->external_opt, in.cbOptOffset, input_swap->external_opt_size,
                            output_swap->external_opt_size, fdr.ioptBase, fdr.copt, same_order,
                            input_swap->swap_opt_in, output_swap->swap_opt_out))
      return false;
    fdr.ipdFirst = static_cast<unsigned short>(out->ipdMax);
    out->ipdMax += fdr.cpd;
    fdr.ioptBase = out->ioptMax;
    out->ioptMax += fdr.copt;

    // The copied auxiliary entries still number files as the input did. A file without relative
    // descriptors of its own is given the whole file map for translation; one that has some is
    // pointed to their translated copies. With oldrfdbase 13, an rfdBase of 2 becomes 15.
    if (fdr.crfd <= 0) {
      fdr.rfdBase = newrfdbase;
      fdr.crfd = in.ifdMax;
    } else {
      fdr.rfdBase += oldrfdbase;
    }

    output_swap->swap_fdr_out(output_kix, &fdr, fdr_out);
    fdr_out += fdrsz;
    // Advanced once for each copied descriptor, which keeps it equal to the next index the map
    // handed out; the skip test at the top of the loop depends on this.
    ++out->ifdMax;
  }
  return true;
}

// Adds an input that has no ECOFF debug data: one file descriptor named after the input, with a
// plain local symbol for each symbol not marked global. There are no lines, procedures or
// auxiliary entries, so those fields stay 0.
kix_boolean kix_ecoff_debug_accumulate_other(void *handle, kix *output_kix, ecoff_debug_info *output_debug,
                                             const ecoff_debug_swap *output_swap, kix *input_kix,
                                             kix_link_info *info) {
  accumulate *ainfo = handle_of(handle);
  HDRR *out = &output_debug->symbolic_header;
  FDR fdr{};
  if (asection *text = kix_get_section_by_name(input_kix, ".text"); text && text->output_section)
    fdr.adr = text->output_section->vma + text->output_offset;
  fdr.issBase = out->issMax;
  fdr.cbSs = 0;
  const long rss =
      ecoff_add_string(ainfo, info, output_debug, &fdr, input_kix->filename ? input_kix->filename : "");
  if (rss == -1) return false;
  fdr.rss = static_cast<int32_t>(rss);
  fdr.isymBase = out->isymMax;

  const long bound = input_kix->xvec->_kix_get_symtab_upper_bound(input_kix);
  if (bound < 0) return false;
  // The bound is a size in bytes. When it is 0, room for one pointer is taken, so that a null
  // result can only mean failure.
  kix_unique_ptr<asymbol *> symbols(static_cast<asymbol **>(kix_malloc(bound ? bound : sizeof(asymbol *))));
  if (!symbols) return false;
  const long count = input_kix->xvec->_kix_canonicalize_symtab(input_kix, symbols.get());
  if (count < 0) return false;

  const std::size_t symsz = output_swap->external_sym_size;
  for (long k = 0; k < count; k++) {
    asymbol *sym = symbols.get()[k];
    // Global symbols do not belong among the local ones; the output's external table is built
    // separately, through kix_ecoff_debug_one_external.
    if (sym->flags & KIX_SYM_GLOBAL) continue;
    SYMR internal{};
    const long iss = ecoff_add_string(ainfo, info, output_debug, &fdr, sym->name ? sym->name : "");
    if (iss == -1) return false;
    internal.iss = static_cast<int32_t>(iss);
    internal.value = sym->value;
    // The value counts from the start of the section, so unlike in section_adjustments no input
    // vma is subtracted: value 0x20 at output offset 0x200 of a section at 0x400000 gives
    // 0x400220. Common and undefined symbols have no place in the output and keep their value.
    if (!kix_is_com_section(sym->section) && !kix_is_und_section(sym->section) &&
        sym->section->output_section)
      internal.value += sym->section->output_offset + sym->section->output_section->vma;
    internal.st = stNil;
    internal.sc = scUndefined;
    internal.index = indexNil;
    // The number of local symbols is not known beforehand, so each one becomes a piece of its own;
    // appending in order keeps them together from isymBase on.
    auto *ext = static_cast<char *>(pool_alloc(ainfo, symsz));
    if (!ext) return false;
    output_swap->swap_sym_out(output_kix, &internal, ext);
    if (!add_memory_shuffle(ainfo, &ainfo->sym, &ainfo->sym_end, ext, symsz)) return false;
    ++fdr.csym;
    ++out->isymMax;
  }

  // The descriptor is converted only now because csym, and cbSs in a relocatable link, grew during
  // the loop.
  auto *ext = static_cast<char *>(pool_alloc(ainfo, output_swap->external_fdr_size));
  if (!ext) return false;
  output_swap->swap_fdr_out(output_kix, &fdr, ext);
  if (!add_memory_shuffle(ainfo, &ainfo->fdr, &ainfo->fdr_end, ext, output_swap->external_fdr_size))
    return false;
  ++out->ifdMax;
  return true;
}

// Appends one external symbol and its name to the heap tables of DEBUG, and sets iss in the
// caller's record. Both tables get their room before either count changes, so a failed allocation
// leaves the existing entries as they were.
kix_boolean kix_ecoff_debug_one_external(kix *akix, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                         const char *name, EXTR *esym) {
  HDRR *h = &debug->symbolic_header;
  const std::size_t namelen = std::strlen(name);
  const std::size_t extsz = swap->external_ext_size;

  const std::size_t ss_need = static_cast<std::size_t>(h->issExtMax) + namelen + 1;
  // ssext_end marks the end of the allocated space, not of the strings; the part in use is
  // issExtMax bytes.
  const std::size_t ss_have = debug->ssext ? debug->ssext_end - debug->ssext : 0;
  if (ss_need > ss_have) {
    std::size_t grow = ss_need - ss_have;
    // Growing in larger steps avoids a reallocation for each symbol. From an empty table a need of
    // 12 bytes allocates 4064; a need of 4070 then adds another 4064, giving 8128.
    if (grow < ext_growth) grow = ext_growth;
    char *p = static_cast<char *>(kix_realloc(debug->ssext, ss_have + grow));
    if (!p) return false;
    debug->ssext = p;
    debug->ssext_end = p + ss_have + grow;
  }
  const std::size_t ext_need = (static_cast<std::size_t>(h->iextMax) + 1) * extsz;
  char *ext_base = static_cast<char *>(debug->external_ext);
  const std::size_t ext_have = ext_base ? debug->external_ext_end - ext_base : 0;
  if (ext_need > ext_have) {
    std::size_t grow = ext_need - ext_have;
    if (grow < ext_growth) grow = ext_growth;
    char *p = static_cast<char *>(kix_realloc(debug->external_ext, ext_have + grow));
    if (!p) return false;
    debug->external_ext = p;
    debug->external_ext_end = p + ext_have + grow;
  }

  // The name's offset has to be stored before the record is converted, since the converted copy is
  // what ends up in the output.
  esym->asym.iss = h->issExtMax;
  swap->swap_ext_out(akix, esym, static_cast<char *>(debug->external_ext) + h->iextMax * extsz);
  ++h->iextMax;
  std::memcpy(debug->ssext + h->issExtMax, name, namelen + 1);
  h->issExtMax += namelen + 1;
  return true;
}

// Adds an external record for each output symbol for which GET_EXTR supplies one; the others are
// skipped. The values come from the symbols' final places, so section addresses must be settled
// before this runs. Without a symbol table there is nothing to do, and the result is true.
kix_boolean kix_ecoff_debug_externals(kix *akix, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                      kix_boolean relocatable, kix_boolean (*get_extr)(asymbol *, EXTR *),
                                      void (*set_index)(asymbol *, kix_size_type)) {
  HDRR *h = &debug->symbolic_header;
  asymbol **sym_ptr_ptr = akix->outsymbols;
  if (!sym_ptr_ptr) return true;
  for (unsigned i = 0; i < akix->symcount; i++) {
    asymbol *sym = sym_ptr_ptr[i];
    EXTR esym;
    if (!get_extr(sym, &esym)) continue;
    // In a final link common symbols have been given space in .bss or .sbss, so their class
    // changes to match; a relocatable link leaves them common.
    if (!relocatable) {
      if (esym.asym.sc == scCommon)
        esym.asym.sc = scBss;
      else if (esym.asym.sc == scSCommon)
        esym.asym.sc = scSBss;
    }
    asection *sec = sym->section;
    if (!sec || kix_is_com_section(sec) || kix_is_und_section(sec) || !sec->output_section) {
      // An undefined small-data symbol may already carry its size.
      if (!(esym.asym.sc == scSUndefined && esym.asym.value != 0 && sym->value == 0))
        esym.asym.value = sym->value;
    } else {
      esym.asym.value = sym->value + sec->output_offset + sec->output_section->vma;
    }
    // iextMax is the index the record is about to get. It must be passed on before the next call,
    // which increases it.
    if (set_index) set_index(sym, h->iextMax);
    if (!kix_ecoff_debug_one_external(akix, debug, swap, sym->name, &esym)) return false;
  }
  return true;
}

// Returns the size of the header and all tables as ecoff_write_symhdr will place them. The counts
// in DEBUG are padded first, so the result includes the padding. Line data and both string tables
// are counted in bytes, the rest in records of the variant's size.
kix_size_type kix_ecoff_debug_size(kix *, ecoff_debug_info *debug, const ecoff_debug_swap *swap) {
  ecoff_align_debug(debug, swap);
  const HDRR &h = debug->symbolic_header;
  kix_size_type tot = swap->external_hdr_size;
  tot += h.cbLine;
  tot += static_cast<kix_size_type>(h.idnMax) * swap->external_dnr_size;
  tot += static_cast<kix_size_type>(h.ipdMax) * swap->external_pdr_size;
  tot += static_cast<kix_size_type>(h.isymMax) * swap->external_sym_size;
  tot += static_cast<kix_size_type>(h.ioptMax) * swap->external_opt_size;
  tot += static_cast<kix_size_type>(h.iauxMax) * sizeof(aux_ext);
  tot += h.issMax;
  tot += h.issExtMax;
  tot += static_cast<kix_size_type>(h.ifdMax) * swap->external_fdr_size;
  tot += static_cast<kix_size_type>(h.crfd) * swap->external_rfd_size;
  tot += static_cast<kix_size_type>(h.iextMax) * swap->external_ext_size;
  return tot;
}

// Writes debug data whose tables are all in memory, at WHERE; pieces gathered by accumulation are
// not looked at here.
kix_boolean kix_ecoff_write_debug(kix *akix, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                  file_ptr where) {
  if (!ecoff_write_symhdr(akix, debug, swap, where)) return false;
  const HDRR &h = debug->symbolic_header;
  // An empty table is skipped, but a positive count without data is a failure. The assertion
  // checks that the tables written so far end exactly where the header says this one begins.
  auto write_table = [&](const void *data, int64_t count, std::size_t size, int64_t offset) {
    if (count <= 0) return true;
    KIX_ASSERT(offset == 0 || offset == kix_tell(akix));
    if (!data) return false;
    return static_cast<bool>(_kix_bwrite_all(data, count * size, akix));
  };
  return write_table(debug->line, h.cbLine, 1, h.cbLineOffset) &&
         write_table(debug->external_dnr, h.idnMax, swap->external_dnr_size, h.cbDnOffset) &&
         write_table(debug->external_pdr, h.ipdMax, swap->external_pdr_size, h.cbPdOffset) &&
         write_table(debug->external_sym, h.isymMax, swap->external_sym_size, h.cbSymOffset) &&
         write_table(debug->external_opt, h.ioptMax, swap->external_opt_size, h.cbOptOffset) &&
         write_table(debug->external_aux, h.iauxMax, sizeof(aux_ext), h.cbAuxOffset) &&
         write_table(debug->ss, h.issMax, 1, h.cbSsOffset) &&
         write_table(debug->ssext, h.issExtMax, 1, h.cbSsExtOffset) &&
         write_table(debug->external_fdr, h.ifdMax, swap->external_fdr_size, h.cbFdOffset) &&
         write_table(debug->external_rfd, h.crfd, swap->external_rfd_size, h.cbRfdOffset) &&
         write_table(debug->external_ext, h.iextMax, swap->external_ext_size, h.cbExtOffset);
}

// Writes the merged data: the header from the counts in DEBUG, the piece lists from the handle,
// and the external symbols and strings from DEBUG's own tables. The inputs are read here for their
// file pieces.
kix_boolean kix_ecoff_write_accumulated_debug(void *handle, kix *akix, ecoff_debug_info *debug,
                                              const ecoff_debug_swap *swap, kix_link_info *info,
                                              file_ptr where) {
  accumulate *ainfo = handle_of(handle);
  if (!ecoff_write_symhdr(akix, debug, swap, where)) return false;
  const HDRR &h = debug->symbolic_header;
  // One buffer serves every list, because pieces are read and written one at a time and none taken
  // from a file is larger than the recorded maximum.
  kix_unique_ptr<kix_byte> space(
      static_cast<kix_byte *>(kix_malloc(ainfo->largest_file_shuffle ? ainfo->largest_file_shuffle : 1)));
  if (!space) return false;
  // The order follows the layout in ecoff_write_symhdr. That layout also has a place for idnMax
  // records, which are not written here, so the positions agree only while idnMax is 0.
  if (!ecoff_write_shuffle(akix, swap, ainfo->line, space.get()) ||
      !ecoff_write_shuffle(akix, swap, ainfo->pdr, space.get()) ||
      !ecoff_write_shuffle(akix, swap, ainfo->sym, space.get()) ||
      !ecoff_write_shuffle(akix, swap, ainfo->opt, space.get()) ||
      !ecoff_write_shuffle(akix, swap, ainfo->aux, space.get()))
    return false;

  // The local strings.
  if (info->relocatable) {
    KIX_ASSERT(ainfo->ss_hash == nullptr);
    if (!ecoff_write_shuffle(akix, swap, ainfo->ss, space.get())) return false;
  } else {
    KIX_ASSERT(ainfo->ss == nullptr);
    // This zero byte is the empty string at offset 0, counted from the start by the initial issMax
    // of 1. It is also why the first pooled name must have the value 1.
    if (!write_zeros(akix, 1)) return false;
    std::size_t total = 1;
    KIX_ASSERT(ainfo->ss_hash == nullptr || ainfo->ss_hash->val == 1);
    for (const string_hash_entry *sh = ainfo->ss_hash; sh; sh = sh->next) {
      const std::size_t len = std::strlen(sh->root.string) + 1;
      if (!_kix_bwrite_all(sh->root.string, len, akix)) return false;
      total += len;
    }
    // The padding brings the strings to the issMax that the header already holds: with 6 bytes
    // written and alignment 8, 2 zeros follow and issMax is 8.
    if (!write_padding(akix, swap, total)) return false;
  }

  // The external strings, already padded by the alignment.
  if (h.issExtMax > 0 && (!debug->ssext || !_kix_bwrite_all(debug->ssext, h.issExtMax, akix))) return false;
  if (!write_padding(akix, swap, h.issExtMax)) return false;

  if (!ecoff_write_shuffle(akix, swap, ainfo->fdr, space.get()) ||
      !ecoff_write_shuffle(akix, swap, ainfo->rfd, space.get()))
    return false;

  // The external symbols come last, so this comparison covers the sizes of all tables before them.
  // The offset is 0 when there are no external symbols, and then there is nothing to compare.
  if (h.cbExtOffset != 0) KIX_ASSERT(kix_tell(akix) == h.cbExtOffset);
  if (h.iextMax > 0 &&
      (!debug->external_ext ||
       !_kix_bwrite_all(debug->external_ext, static_cast<kix_size_type>(h.iextMax) * swap->external_ext_size,
                        akix)))
    return false;
  return true;
}

// Copies the accumulated procedure records to BUFF, in output order and without padding. BUFF must
// hold ipdMax records of the output's size; pieces kept in input files are read again here, which
// can fail.
kix_boolean _kix_ecoff_get_accumulated_pdr(void *handle, kix_byte *buff) {
  return copy_pieces(handle_of(handle)->pdr, buff);
}

// Does the same for the local symbols, which were all converted in memory; BUFF must hold isymMax
// records.
kix_boolean _kix_ecoff_get_accumulated_sym(void *handle, kix_byte *buff) {
  return copy_pieces(handle_of(handle)->sym, buff);
}

// Copies the pooled strings of a final link, so that a symbol's iss is the offset of its name in
// BUFF. The leading zero byte and the chain order repeat what kix_ecoff_write_accumulated_debug
// writes, without the padding. A relocatable link keeps its strings as pieces and must not call
// this.
kix_boolean _kix_ecoff_get_accumulated_ss(void *handle, kix_byte *buff) {
  accumulate *ainfo = handle_of(handle);
  KIX_ASSERT(ainfo->ss == nullptr);
  *buff++ = 0;
  KIX_ASSERT(ainfo->ss_hash == nullptr || ainfo->ss_hash->val == 1);
  for (const string_hash_entry *sh = ainfo->ss_hash; sh; sh = sh->next) {
    const std::size_t len = std::strlen(sh->root.string) + 1;
    std::memcpy(buff, sh->root.string, len);
    buff += len;
  }
  return true;
}
