// Synthetic symbols for MIPS PLTs.  The 32-bit vectors recognise the
// entries themselves, since one PLT may mix standard, MIPS16 and microMIPS
// entries of different sizes; the 64-bit ones know only standard entries and
// leave the naming to the generic ELF code.
#include <cstdlib>
#include <cstring>

#include "elfxx-mips.h"
#include "kix-cursor.h"

kix_vma _kix_mips_elf_plt_sym_val(kix_vma i, const asection *plt, const arelent *) {
  // A 32-byte header, then 16-byte entries.
  return plt->vma + 32 + 16 * i;
}

namespace {

// Instruction words that tell the PLT layouts apart, read as microMIPS
// words (two halves, the first in the upper 16 bits).
constexpr std::uint32_t micro_header_24 = 0x3302fffe;    // microMIPS header, 24 bytes
constexpr std::uint32_t micro_header_32 = 0x0398c1d0;    // microMIPS header, 32 bytes
constexpr std::uint32_t mips16_entry_mark = 0x651aeb00;  // second word of a MIPS16 entry
constexpr std::uint32_t micro_entry_mark = 0xff220000;   // second word of a microMIPS entry
constexpr std::uint32_t micro32_entry_hi = 0xff2f;       // upper half of a 32-bit-mode microMIPS entry

constexpr const char plt_table_name[] = "_PROCEDURE_LINKAGE_TABLE_";
constexpr const char std_suffix[] = "@plt";
constexpr const char micro_suffix[] = "@micromipsplt";
constexpr const char mips16_suffix[] = "@mips16plt";

// The contents of ".plt", read through a checked cursor: a read past the
// end yields 0 and marks the cursor, so that a damaged size cannot lead
// past the buffer.
struct plt_words {
  kix_cursor c;
  std::uint32_t half(std::size_t off) { return c.seek(off) ? c.get16() : 0; }
  std::uint32_t word(std::size_t off) { return c.seek(off) ? c.get32() : 0; }
  std::uint32_t micro_word(std::size_t off) { return (half(off) << 16) | half(off + 2); }
};

kix_vma sign_extend(kix_vma value, unsigned int bits) {
  const kix_vma sign = kix_vma{1} << (bits - 1);
  value &= (sign << 1) - 1;
  return (value ^ sign) - sign;
}

struct entry_kind {
  std::size_t size;  // bytes of the entry
  kix_vma got_slot;  // the GOT slot the entry loads
  const char *suffix;
  unsigned int mark;  // st_other of the entry's code
};

// The kind of the entry at OFF, or false for one the file's flags forbid.
bool classify_entry(plt_words &w, std::size_t off, kix_vma plt_vma, bool micromips, entry_kind *k) {
  const std::uint32_t second = w.micro_word(off + 4);
  if (second == mips16_entry_mark) {
    if (micromips) return false;
    *k = {16, w.word(off + 12), mips16_suffix, STO_MIPS16};
  } else if (second == micro_entry_mark) {
    if (!micromips) return false;
    const kix_vma hi = sign_extend(w.half(off) & 0x7f, 7) << 18;
    const kix_vma lo = kix_vma{w.half(off + 2)} << 2;
    *k = {12, hi + lo + ((plt_vma + off) & ~kix_vma{3}), micro_suffix, STO_MICROMIPS};
  } else if ((second >> 16) == micro32_entry_hi) {
    const kix_vma got = (sign_extend(w.half(off + 2), 16) << 16) + sign_extend(w.half(off + 6), 16);
    *k = {16, got, micro_suffix, STO_MICROMIPS};
  } else {
    const kix_vma got =
        (sign_extend(w.word(off) & 0xffff, 16) << 16) + sign_extend(w.word(off + 4) & 0xffff, 16);
    *k = {16, got, std_suffix, 0};
  }
  return true;
}

// The header's size and mark, or false for a microMIPS header in a file
// without microMIPS code.
bool classify_header(plt_words &w, bool micromips, std::size_t *size, unsigned int *mark) {
  const std::uint32_t insn = w.micro_word(12);
  if (insn == micro_header_24 || insn == micro_header_32) {
    if (!micromips) return false;
    *size = insn == micro_header_24 ? 24 : 32;
    *mark = STO_MICROMIPS;
    return true;
  }
  *size = 32;
  *mark = 0;
  return true;
}

// The walk over the entries: where the next relocation search starts, and
// how much room is left in the result block.
struct plt_walk {
  kix *akix;
  asection *plt;
  const arelent *relocs;
  kix_size_type count, counti;
  unsigned int step;
  kix_vma addr_mask;  // addresses compare in the file's width
  asymbol *syms;
  kix_size_type nsyms, max_syms;
  char *names, *names_end;
  kix_size_type pi = 0;
};

// Searches at most COUNT relocations from the remembered position, in
// circular order, for the one that fills GOT_SLOT.
const arelent *find_reloc(plt_walk &wk, kix_vma got_slot) {
  for (kix_size_type tries = 0; tries < wk.count; tries++, wk.pi = (wk.pi + wk.step) % wk.counti) {
    const arelent *p = wk.relocs + wk.pi;
    if (((p->address ^ got_slot) & wk.addr_mask) == 0) return p;
  }
  return nullptr;
}

// Adds the symbol of the entry at OFF; false when its name has no room.
bool add_entry_symbol(plt_walk &wk, const arelent *p, std::size_t off, const entry_kind &k) {
  const asymbol *target = *p->sym_ptr_ptr;
  const char *name = target->name ? target->name : "";
  const std::size_t len = std::strlen(name);
  const std::size_t suffix_len = std::strlen(k.suffix) + 1;
  if (len + suffix_len > static_cast<std::size_t>(wk.names_end - wk.names)) return false;
  asymbol *s = &wk.syms[wk.nsyms];
  *s = *target;
  // The shared absolute symbol of a damaged index belongs to no descriptor.
  s->the_kix = wk.akix;
  if (!(s->flags & KIX_SYM_LOCAL)) s->flags |= KIX_SYM_GLOBAL;
  s->flags |= KIX_SYM_SYNTHETIC;
  s->section = wk.plt;
  s->value = off;
  s->udata.i = k.mark;
  std::memcpy(wk.names, name, len);
  std::memcpy(wk.names + len, k.suffix, suffix_len);
  s->name = wk.names;
  wk.names += len + suffix_len;
  wk.nsyms++;
  wk.pi = (wk.pi + wk.step) % wk.counti;
  return true;
}

// Walks the entries after the header; false for an entry the file's flags
// forbid.
bool walk_entries(plt_walk &wk, plt_words &w, std::size_t header_size, bool micromips) {
  const std::size_t plt_size = w.c.size();
  for (std::size_t off = header_size; off + 8 <= plt_size && wk.nsyms < wk.max_syms;) {
    entry_kind k;
    if (!classify_entry(w, off, wk.plt->vma, micromips, &k)) return false;
    if (off + k.size > plt_size) break;
    if (const arelent *p = find_reloc(wk, k.got_slot))
      if (!add_entry_symbol(wk, p, off, k)) break;
    off += k.size;
  }
  return true;
}

kix_size_type names_room(const arelent *relocs, kix_size_type count, unsigned int step, bool micromips) {
  // Each relocation's symbol may serve both a standard and a compressed
  // entry.
  const kix_size_type per_record =
      sizeof std_suffix + (micromips ? sizeof micro_suffix : sizeof mips16_suffix);
  kix_size_type room = sizeof plt_table_name;
  for (kix_size_type i = 0; i < count; i++) {
    const asymbol *s = *relocs[i * step].sym_ptr_ptr;
    room += 2 * (s->name ? std::strlen(s->name) : 0) + per_record;
  }
  return room;
}

void make_table_symbol(kix *akix, asection *plt, unsigned int mark, asymbol *s) {
  s->the_kix = akix;
  s->name = plt_table_name;
  s->value = 0;
  s->flags = KIX_SYM_SYNTHETIC | KIX_SYM_FUNCTION | KIX_SYM_LOCAL;
  s->section = plt;
  s->udata.i = mark;
}

// The number of bytes the section reader gives for ".plt".
kix_size_type plt_read_size(const kix *akix, const asection *plt) {
  return akix->direction != write_direction && plt->rawsize != 0 ? plt->rawsize : plt->size;
}

// Reads the whole of ".plt" into a heap buffer.  A ".plt" whose size the
// file cannot hold is not read at all, nor one without contents: it has no
// entries to recognise, and its size alone could ask for any amount of
// memory.
kix_unique_ptr<kix_byte> read_plt(kix *akix, asection *plt, kix_size_type size) {
  if (!(plt->flags & SEC_HAS_CONTENTS)) {
    kix_set_error(kix_error_no_contents);
    return nullptr;
  }
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(plt->filepos), size)) return nullptr;
  kix_byte *buf = nullptr;
  const bool read = kix_malloc_and_get_section(akix, plt, &buf);
  kix_unique_ptr<kix_byte> contents(buf);
  if (!read) return nullptr;
  return contents;
}

}  // namespace

long _kix_mips_elf_get_synthetic_symtab(kix *akix, long, asymbol **, long dynsymcount, asymbol **dynsyms,
                                        asymbol **ret) {
  *ret = nullptr;
  if (!(akix->flags & (EXEC_P | DYNAMIC)) || dynsymcount <= 0) return 0;
  asection *relplt = kix_get_section_by_name(akix, ".rel.plt");
  if (!_kix_elf_is_plt_reloc_section(akix, relplt, false)) return 0;
  asection *plt = kix_get_section_by_name(akix, ".plt");
  if (!plt) return 0;

  const long count = _kix_elf_slurp_plt_relocs(akix, relplt, dynsyms);
  if (count < 0) return -1;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  const bool micromips = (elf_elfheader(akix)->e_flags & EF_MIPS_ARCH_ASE_MICROMIPS) != 0;
  const unsigned int step = bed->s->int_rels_per_ext_rel;
  const kix_size_type ucount = static_cast<kix_size_type>(count);
  const kix_size_type max_syms = 2 * ucount + 1;
  const kix_size_type room = names_room(relplt->relocation, ucount, step, micromips);

  // Too short for the header's fourth word, which tells its kind.
  const kix_size_type plt_size = plt_read_size(akix, plt);
  if (plt_size < 16) {
    kix_set_error(kix_error_bad_value);
    return -1;
  }
  const kix_unique_ptr<kix_byte> contents = read_plt(akix, plt, plt_size);
  if (!contents) return -1;
  // The caller must never hold a block it could take for a result: the
  // block is handed over only when the walk succeeds.
  kix_unique_ptr<asymbol> block(static_cast<asymbol *>(kix_malloc(max_syms * sizeof(asymbol) + room)));
  if (!block) return -1;
  asymbol *syms = block.get();

  plt_words w{kix_cursor(contents.get(), plt_size, akix->xvec->byteorder == KIX_ENDIAN_BIG)};
  std::size_t header_size;
  unsigned int header_mark;
  char *names = reinterpret_cast<char *>(syms + max_syms);
  plt_walk wk{.akix = akix,
              .plt = plt,
              .relocs = relplt->relocation,
              .count = ucount,
              .counti = ucount * step,
              .step = step,
              .addr_mask = ~kix_vma{0} >> (64 - bed->s->arch_size),
              .syms = syms,
              .nsyms = 0,
              .max_syms = max_syms,
              .names = names + sizeof plt_table_name,
              .names_end = names + room};
  bool ok = classify_header(w, micromips, &header_size, &header_mark);
  if (ok) {
    make_table_symbol(akix, plt, header_mark, &syms[0]);
    std::memcpy(names, plt_table_name, sizeof plt_table_name);
    syms[0].name = names;
    wk.nsyms = 1;
    ok = walk_entries(wk, w, header_size, micromips);
  }
  if (!ok) {
    kix_set_error(kix_error_bad_value);
    return -1;
  }
  *ret = block.release();
  return static_cast<long>(wk.nsyms);
}
