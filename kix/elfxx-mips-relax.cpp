// Link-time relaxation of MIPS code: microMIPS instructions rewritten into
// shorter forms with the freed bytes deleted (32-bit vectors), and jalr/jr
// calls marked by R_MIPS_JALR turned into PC-relative branches of the same
// size (64-bit vectors).
//
// Relocation offsets come from the input file: every instruction read or
// written at a relocation's offset is checked against the section's size
// first, and a relocation whose field lies outside the section fails the
// section with a report to the link driver.
#include <cstdlib>
#include <cstring>

#include "elf-link.h"
#include "elfxx-mips-link.h"
#include "elfxx-mips.h"

namespace {

bool matches(unsigned long opcode, const opcode_descriptor &d) {
  return (opcode & d.mask) == d.match;
}

// Unconditional 32-bit branches.
constexpr opcode_descriptor b_insns_32[] = {{0x40400000, 0xffff0000}, {0x94000000, 0xffff0000}, {0, 0}};
// beqz/bnez with the register in the rs field, then in the rt field.
constexpr opcode_descriptor bz_rs_insns_32[] = {{0x94000000, 0xffe00000}, {0xb4000000, 0xffe00000}, {0, 0}};
constexpr opcode_descriptor bz_rt_insns_32[] = {{0x94000000, 0xfc01f000}, {0xb4000000, 0xfc01f000}, {0, 0}};
// Their compact forms, row for row.
constexpr opcode_descriptor bzc_insns_32[] = {{0x40e00000, 0xffe00000}, {0x40a00000, 0xffe00000}, {0, 0}};
// The 16-bit beqz/bnez, row for row.
constexpr opcode_descriptor bz_insns_16[] = {{0x8c00, 0xfc00}, {0xac00, 0xfc00}, {0, 0}};
// The two 32-bit register moves (addu and or with $0).
constexpr opcode_descriptor move_insns_32[] = {{0x00000150, 0xffe007ff}, {0x00000290, 0xffe007ff}, {0, 0}};
// 32-bit jumps and branches with a 32-bit delay slot.
constexpr opcode_descriptor ds_insns_32_bd32[] = {
    {0xf0000000, 0xf8000000}, {0x00000f3c, 0xfc00efff}, {0x40200000, 0xffa00000}, {0, 0}};
// 32-bit jumps and branches with a 16-bit delay slot.
constexpr opcode_descriptor ds_insns_32_bd16[] = {{0x74000000, 0xfc000000},
                                                  {0x00004f3c, 0xfc00efff},
                                                  {0x42200000, 0xffa00000},
                                                  {0x40000000, 0xff200000},
                                                  {0x94000000, 0xdc000000},
                                                  {0xd4000000, 0xfc000000},
                                                  {0, 0}};
// 16-bit jumps and branches with a 16-bit delay slot.
constexpr opcode_descriptor ds_insns_16_bd16[] = {
    {0x45e0, 0xffe0}, {0xcc00, 0xfc00}, {0x8c00, 0xdc00}, {0x4580, 0xffe0}, {0, 0}};

constexpr opcode_descriptor lui_insn = {0x41a00000, 0xffe00000};
constexpr opcode_descriptor addiu_insn = {0x30000000, 0xfc000000};
constexpr unsigned long addiupc_op = 0x78000000;
constexpr opcode_descriptor nop_insn_32 = {0x00000000, 0xffffffff};
constexpr opcode_descriptor nop_insn_16 = {0x0c00, 0xffff};
constexpr opcode_descriptor b_insn_16 = {0xcc00, 0xfc00};
constexpr opcode_descriptor bz_insn_16 = {0x8c00, 0xdc00};
constexpr opcode_descriptor jr_insn_16 = {0x4580, 0xffe0};
constexpr opcode_descriptor jalr_insn_16_bd32 = {0x45c0, 0xffe0};
constexpr opcode_descriptor jalr_insn_16_bd16 = {0x45e0, 0xffe0};
constexpr unsigned long jal_x_32_bd16_op = 0x74000000;  // jals
constexpr opcode_descriptor jal_insn_32_bd32 = {0xf4000000, 0xfc000000};
constexpr opcode_descriptor jal_x_insn_32_bd32 = {0xf0000000, 0xf8000000};
constexpr opcode_descriptor j_insn_32 = {0xd4000000, 0xfc000000};
constexpr opcode_descriptor jalr_insn_32 = {0x00000f3c, 0xfc00efff};
constexpr opcode_descriptor bc_insn_32 = {0x42800000, 0xfec30000};
constexpr opcode_descriptor bz_insn_32 = {0x40000000, 0xff200000};
constexpr opcode_descriptor bzal_insn_32 = {0x40200000, 0xffa00000};
constexpr opcode_descriptor beq_insn_32 = {0x94000000, 0xdc000000};
constexpr unsigned long move_op_16 = 0x0c00;

// Register fields of 32-bit microMIPS instructions.
unsigned rs_field(unsigned long opcode) {
  return (opcode >> 16) & 0x1f;
}
unsigned rt_field(unsigned long opcode) {
  return (opcode >> 21) & 0x1f;
}
// The 16-bit move's fields taken from a 32-bit move.
unsigned move32_rd(unsigned long opcode) {
  return (opcode >> 11) & 0x1f;
}
unsigned move32_rs(unsigned long opcode) {
  return (opcode >> 16) & 0x1f;
}

// Registers that 16-bit instructions can name in three bits: 2-7 as
// themselves, 16 and 17 as 0 and 1.
bool has_short_form(unsigned reg) {
  return (reg >= 2 && reg <= 7) || reg == 16 || reg == 17;
}
unsigned short_form(unsigned reg) {
  return reg >= 16 ? reg - 16 : reg;
}
unsigned register_of_short(unsigned code) {
  return code < 2 ? code + 16 : code;
}

// Whether VALUE, as a two's-complement number, fits in BITS bits.
bool fits_signed(kix_vma value, int bits) {
  const kix_vma half = static_cast<kix_vma>(1) << (bits - 1);
  return value + half < (half << 1);
}

// The bytes of one section being relaxed; has() tells whether a unit lies
// inside it, which every caller asks before it reads or writes.
struct code_view {
  kix *akix;
  kix_byte *contents;
  kix_size_type size;

  bool has(kix_vma offset, kix_size_type bytes) const { return offset <= size && bytes <= size - offset; }
  unsigned long get16(kix_vma offset) const { return akix->xvec->kix_getx16(contents + offset); }
  // A 32-bit microMIPS instruction: two 16-bit units, the high one first.
  unsigned long get32(kix_vma offset) const { return (get16(offset) << 16) | get16(offset + 2); }
  void put16(kix_vma offset, unsigned long v) const { akix->xvec->kix_putx16(v, contents + offset); }
  void put32(kix_vma offset, unsigned long v) const {
    put16(offset, (v >> 16) & 0xffff);
    put16(offset + 2, v & 0xffff);
  }
};

}  // namespace

int find_match(unsigned long opcode, const opcode_descriptor insn[]) {
  for (int i = 0; insn[i].mask != 0; i++)
    if ((opcode & insn[i].mask) == insn[i].match) return i;
  return -1;
}

// The callers below make sure that the instruction at PTR lies inside its
// section.
int check_br16_dslot(kix *akix, kix_byte *ptr) {
  const unsigned long opcode = akix->xvec->kix_getx16(ptr);
  if (matches(opcode, jalr_insn_16_bd32)) return 4;
  if (matches(opcode, jalr_insn_16_bd16) || find_match(opcode, ds_insns_16_bd16) >= 0) return 2;
  return 0;
}

int check_br32_dslot(kix *akix, kix_byte *ptr) {
  const unsigned long opcode = kix_get_micromips_32(akix, ptr);
  if (find_match(opcode, ds_insns_32_bd32) >= 0) return 4;
  if (find_match(opcode, ds_insns_32_bd16) >= 0) return 2;
  return 0;
}

kix_boolean check_br16(kix *akix, kix_byte *ptr, unsigned long reg) {
  const unsigned long opcode = akix->xvec->kix_getx16(ptr);
  if (matches(opcode, b_insn_16)) return true;
  if (matches(opcode, jr_insn_16) && (opcode & 0x1f) != reg) return true;
  if (matches(opcode, bz_insn_16) && register_of_short((opcode >> 7) & 7) != reg) return true;
  if (matches(opcode, jalr_insn_16_bd32) && (opcode & 0x1f) != reg && reg != 31) return true;
  return false;
}

kix_boolean check_br32(kix *akix, kix_byte *ptr, unsigned long reg) {
  const unsigned long opcode = kix_get_micromips_32(akix, ptr);
  if (matches(opcode, j_insn_32) || matches(opcode, bc_insn_32)) return true;
  if (matches(opcode, jal_x_insn_32_bd32) && reg != 31) return true;
  if (matches(opcode, bz_insn_32) && rs_field(opcode) != reg) return true;
  if (matches(opcode, bzal_insn_32) && rs_field(opcode) != reg && reg != 31) return true;
  if ((matches(opcode, jalr_insn_32) || matches(opcode, beq_insn_32)) && rs_field(opcode) != reg &&
      rt_field(opcode) != reg)
    return true;
  return false;
}

// A compact beqzc/bnezc has no delay slot, though its bits look like a
// branch that has one; it is told apart by its relocation.
kix_boolean check_relocated_bzc(kix *akix, kix_byte *ptr, kix_vma offset, const Elf_Internal_Rela *irel,
                                const Elf_Internal_Rela *irelend) {
  if (find_match(kix_get_micromips_32(akix, ptr), bzc_insns_32) < 0) return false;
  for (; irel < irelend; irel++)
    if (irel->r_offset == offset && elf32_r_type(irel->r_info) == R_MICROMIPS_PC16_S1) return true;
  return false;
}

namespace {

// Reports a relocation whose field does not lie inside its section; the
// section then fails.
kix_boolean report_outside(kix_link_info *info, kix *akix, asection *sec, const Elf_Internal_Rela *irel) {
  info->callbacks->einfo("%X%P: %B(%A+0x%lx): relocation lies outside the section: malformed input\n", akix,
                         sec, static_cast<unsigned long>(irel->r_offset));
  kix_set_error(kix_error_bad_value);
  return false;
}

std::size_t local_symbol_count(kix *akix);

// A pool copy of COUNT records of a heap block, which is freed; what the
// section caches lives as long as its descriptor.
template <class T>
T *to_pool(kix *akix, T *heap, std::size_t count) {
  auto *copy = static_cast<T *>(kix_alloc2(akix, count ? count : 1, sizeof(T)));
  if (!copy) return nullptr;
  std::memcpy(copy, heap, count * sizeof(T));
  std::free(heap);
  return copy;
}

// What one relaxation call read and must cache or free at its end.  The
// contents are read into the descriptor's pool, so that a copy the section
// keeps needs no freeing; relocations and symbols read into the heap move
// to the pool when the section keeps them.
struct relax_state {
  kix *akix;
  asection *sec;
  kix_link_info *info;
  Elf_Internal_Shdr *symtab_hdr;
  Elf_Internal_Rela *internal_relocs = nullptr;
  kix_byte *contents = nullptr;
  Elf_Internal_Sym *isymbuf = nullptr;

  // Takes the section's contents from its cache or reads them.
  bool load_contents() {
    if (contents) return true;
    if (elf_section_data(sec)->this_hdr.contents) {
      contents = elf_section_data(sec)->this_hdr.contents;
      return true;
    }
    auto *buf = static_cast<kix_byte *>(kix_alloc(akix, sec->size ? sec->size : 1));
    if (!buf || !kix_get_section_contents(akix, sec, buf, 0, sec->size)) return false;
    contents = buf;
    return true;
  }
  // Takes the local symbols from the symbol table's cache or reads them.
  bool load_symbols(std::size_t count) {
    if (isymbuf || count == 0) return true;
    isymbuf = reinterpret_cast<Elf_Internal_Sym *>(symtab_hdr->contents);
    if (!isymbuf) isymbuf = kix_elf_get_elf_syms(akix, symtab_hdr, count, 0, nullptr, nullptr, nullptr);
    return isymbuf != nullptr;
  }
  bool symbols_cached() const { return symtab_hdr->contents == reinterpret_cast<unsigned char *>(isymbuf); }
  bool relocs_cached() const { return elf_section_data(sec)->relocs == internal_relocs; }

  // The section keeps its relocations, contents and symbols as they are now.
  bool keep_changes() {
    if (!relocs_cached()) {
      const std::size_t n = sec->reloc_count * get_elf_backend_data(akix)->s->int_rels_per_ext_rel;
      Elf_Internal_Rela *kept = to_pool(akix, internal_relocs, n);
      if (!kept) return false;
      internal_relocs = kept;
      elf_section_data(sec)->relocs = kept;
    }
    elf_section_data(sec)->this_hdr.contents = contents;
    return keep_symbols();
  }
  bool keep_symbols() {
    if (!isymbuf || symbols_cached()) return true;
    Elf_Internal_Sym *kept = to_pool(akix, isymbuf, local_symbol_count(akix));
    isymbuf = kept;
    if (!kept) return false;
    symtab_hdr->contents = reinterpret_cast<unsigned char *>(kept);
    return true;
  }
  // Caches the contents and symbols when KEEP (else frees the symbols);
  // relocations the section does not cache are freed.
  void finish(bool keep) {
    if (keep) {
      if (contents) elf_section_data(sec)->this_hdr.contents = contents;
      keep_symbols();
    } else if (isymbuf && !symbols_cached()) {
      std::free(isymbuf);
    }
    isymbuf = nullptr;
    if (internal_relocs && !relocs_cached()) std::free(internal_relocs);
    internal_relocs = nullptr;
  }
};

// Number of local symbols and index of the first global one of AKIX.
std::size_t local_symbol_count(kix *akix) {
  const Elf_Internal_Shdr &hdr = elf_tdata(akix)->symtab_hdr;
  if (!elf_tdata(akix)->bad_symtab) return hdr.sh_info;
  const unsigned entsize = get_elf_backend_data(akix)->s->sizeof_sym;
  return hdr.sh_size / entsize;
}
std::size_t global_symbol_offset(kix *akix) {
  return elf_tdata(akix)->bad_symtab ? 0 : elf_tdata(akix)->symtab_hdr.sh_info;
}
std::size_t symbol_count(kix *akix) {
  const Elf_Internal_Shdr &hdr = elf_tdata(akix)->symtab_hdr;
  return hdr.sh_entsize == 0 ? 0 : hdr.sh_size / hdr.sh_entsize;
}

// The global entry relocation symbol R_SYM names, or none for a local.
elf_link_hash_entry *global_entry(kix *akix, unsigned long r_sym) {
  const std::size_t extsymoff = global_symbol_offset(akix);
  elf_link_hash_entry **hashes = elf_tdata(akix)->sym_hashes;
  if (r_sym < extsymoff || !hashes) return nullptr;
  const std::size_t nsyms = symbol_count(akix);
  if (r_sym >= nsyms) return nullptr;
  return hashes[r_sym - extsymoff];
}

// The section of a local symbol by its index, the reserved ones included.
asection *local_section(kix *akix, const Elf_Internal_Sym &isym) {
  if (isym.st_shndx == SHN_UNDEF) return kix_und_section_ptr;
  if (isym.st_shndx == SHN_ABS) return kix_abs_section_ptr;
  if (isym.st_shndx == SHN_COMMON) return kix_com_section_ptr;
  return kix_section_from_elf_index(akix, isym.st_shndx);
}

// Where SEC's byte VALUE lands in the output.
kix_vma output_address(const asection *sec, kix_vma value) {
  if (!sec || !sec->output_section) return value;
  return value + sec->output_section->vma + sec->output_offset;
}

bool is_micromips(unsigned int other) {
  return (other & STO_MIPS_ISA) == STO_MICROMIPS;
}

// The symbol of one relocation as relaxation needs it.
struct relax_target {
  bool usable = false;
  kix_vma value = 0;
  bool micromips = false;
};

relax_target micromips_target(relax_state &s, unsigned long r_sym) {
  relax_target t;
  elf_link_hash_entry *h = global_entry(s.akix, r_sym);
  if (!h) {
    // Past the local symbols without an entry: a global whose entry is
    // missing, which relaxation leaves alone.
    if (r_sym >= local_symbol_count(s.akix)) return t;
    const Elf_Internal_Sym &isym = s.isymbuf[r_sym];
    t.value = output_address(local_section(s.akix, isym), isym.st_value);
    t.micromips = is_micromips(isym.st_other);
    t.usable = true;
    return t;
  }
  h = elf_follow_link(h);
  if (h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak) return t;
  t.value = output_address(h->root.u.def.section, h->root.u.def.value);
  t.micromips = !h->needs_plt && is_micromips(h->other);
  t.usable = true;
  return t;
}

unsigned long r_type32(const Elf_Internal_Rela &r) {
  return elf32_r_type(r.r_info);
}
unsigned long r_sym32(const Elf_Internal_Rela &r) {
  return elf32_r_sym(r.r_info);
}

// The outcome of looking at one relocation.
enum class step { skip, relaxed, failed };

step relax_hi16(relax_state &s, const code_view &v, Elf_Internal_Rela *irel, Elf_Internal_Rela *irelend,
                kix_vma symval, kix_vma pcrval, unsigned long opcode) {
  const unsigned long sym = r_sym32(*irel);
  if (!matches(opcode, lui_insn)) return step::skip;
  if (irel != s.internal_relocs && r_type32(irel[-1]) == R_MICROMIPS_HI16 && r_sym32(irel[-1]) == sym)
    return step::skip;
  if (irel + 1 >= irelend || r_type32(irel[1]) != R_MICROMIPS_LO16 || r_sym32(irel[1]) != sym)
    return step::skip;
  if (irel + 2 < irelend && r_type32(irel[2]) == R_MICROMIPS_LO16 && r_sym32(irel[2]) == sym)
    return step::skip;

  // A lui in a delay slot must stay.  The lui lies inside the section, so
  // the instructions before it do too.
  const kix_vma at = irel->r_offset;
  kix_byte *const p = v.contents + at;
  const bool bzc = at >= 4 && check_relocated_bzc(v.akix, p - 4, at - 4, s.internal_relocs, irelend);
  if (at >= 2 && check_br16_dslot(v.akix, p - 2) && !bzc) return step::skip;
  if (at >= 4 && !bzc && check_br32_dslot(v.akix, p - 4)) return step::skip;

  // The LO16 must follow at once, or in the delay slot of a branch that
  // does not use the register.
  const unsigned reg = rs_field(opcode);
  const kix_vma offset = irel[1].r_offset - at;
  const bool follows = offset == 4 || (offset == 6 && v.has(at + 4, 2) && check_br16(v.akix, p + 4, reg)) ||
                       (offset == 8 && v.has(at + 4, 4) && check_br32(v.akix, p + 4, reg));
  if (!follows) return step::skip;

  if (!v.has(irel[1].r_offset, 4)) {
    report_outside(s.info, s.akix, s.sec, &irel[1]);
    return step::failed;
  }
  const unsigned long nextopc = v.get32(irel[1].r_offset);
  if (rs_field(nextopc) != reg) return step::skip;
  pcrval = ((pcrval - offset + 3) | 3) ^ 3;

  if (fits_signed(symval, 16)) {
    irel[1].r_info = elf32_r_info(sym, R_MICROMIPS_HI0_LO16);
    v.put16(irel[1].r_offset, (nextopc >> 16) & ~0x1ful);
  } else if ((symval & 3) == 0 && fits_signed(pcrval + 4, 25) && matches(nextopc, addiu_insn) &&
             rt_field(nextopc) == rs_field(nextopc) && has_short_form(rt_field(nextopc))) {
    irel[1].r_info = elf32_r_info(sym, R_MICROMIPS_PC23_S2);
    v.put32(irel[1].r_offset, addiupc_op | (static_cast<unsigned long>(short_form(rt_field(nextopc))) << 23));
  } else {
    return step::skip;
  }
  irel->r_info = elf32_r_info(sym, R_MIPS_NONE);
  if (!s.keep_changes()) return step::failed;
  mips_elf_relax_delete_bytes(s.akix, s.sec, at, 4);
  return step::relaxed;
}

step relax_pc16(relax_state &s, code_view &v, Elf_Internal_Rela *irel, kix_vma pcrval, unsigned long opcode,
                bool insn32) {
  const kix_vma at = irel->r_offset;
  const unsigned long sym = r_sym32(*irel);
  int row = find_match(opcode, bz_rs_insns_32);
  const bool rs_form = row >= 0;
  if (row < 0) row = find_match(opcode, bz_rt_insns_32);

  // beqz/bnez with a nop in the delay slot becomes beqzc/bnezc.
  if (row >= 0 && at + 5 < v.size) {
    int nop_size = 0;
    if (!insn32 && matches(v.get16(at + 4), nop_insn_16))
      nop_size = 2;
    else if (at + 7 < v.size && matches(v.get32(at + 4), nop_insn_32))
      nop_size = 4;
    if (nop_size) {
      unsigned reg = rs_field(opcode);
      if (reg == 0) reg = rt_field(opcode);
      v.put32(at, bzc_insns_32[row].match | (static_cast<unsigned long>(reg) << 16) | (opcode & 0xffff));
      if (!s.keep_changes()) return step::failed;
      mips_elf_relax_delete_bytes(s.akix, s.sec, at + 4, nop_size);
      return step::relaxed;
    }
  }
  if (insn32) return step::skip;

  if (fits_signed(pcrval - 2, 11) && find_match(opcode, b_insns_32) >= 0) {
    irel->r_info = elf32_r_info(sym, R_MICROMIPS_PC10_S1);
    v.put16(at, b_insn_16.match | (opcode & 0x3ff));
    if (!s.keep_changes()) return step::failed;
    mips_elf_relax_delete_bytes(s.akix, s.sec, at + 2, 2);
    return step::relaxed;
  }
  if (fits_signed(pcrval - 2, 8) && row >= 0) {
    const unsigned reg = rs_form ? rs_field(opcode) : rt_field(opcode);
    if (has_short_form(reg)) {
      irel->r_info = elf32_r_info(sym, R_MICROMIPS_PC7_S1);
      v.put16(at,
              bz_insns_16[row].match | (static_cast<unsigned long>(short_form(reg)) << 7) | (opcode & 0x7f));
      if (!s.keep_changes()) return step::failed;
      mips_elf_relax_delete_bytes(s.akix, s.sec, at + 2, 2);
      return step::relaxed;
    }
  }
  return step::skip;
}

// jal with a nop or a move in its delay slot becomes jals with a 16-bit slot.
step relax_jal(relax_state &s, code_view &v, Elf_Internal_Rela *irel, unsigned long opcode) {
  const kix_vma at = irel->r_offset;
  if (!(at + 7 < v.size) || !matches(opcode, jal_insn_32_bd32)) return step::skip;
  const unsigned long slot = v.get32(at + 4);
  if (matches(slot, nop_insn_32))
    v.put16(at + 4, nop_insn_16.match);
  else if (find_match(slot, move_insns_32) >= 0)
    v.put16(at + 4, move_op_16 | (move32_rd(slot) << 5) | move32_rs(slot));
  else
    return step::skip;
  v.put32(at, jal_x_32_bd16_op);
  if (!s.keep_changes()) return step::failed;
  mips_elf_relax_delete_bytes(s.akix, s.sec, at + 6, 2);
  return step::relaxed;
}

}  // namespace

kix_boolean mips_elf_relax_delete_bytes(kix *akix, asection *sec, kix_vma addr, int count) {
  kix_elf_section_data *esd = elf_section_data(sec);
  kix_byte *contents = esd->this_hdr.contents;
  const kix_vma toaddr = sec->size;
  if (count < 0 || addr > toaddr || static_cast<kix_vma>(count) > toaddr - addr) return false;
  if (contents) std::memmove(contents + addr, contents + addr + count, toaddr - addr - count);
  sec->size -= count;

  const unsigned rels = sec->reloc_count * get_elf_backend_data(akix)->s->int_rels_per_ext_rel;
  if (Elf_Internal_Rela *irel = esd->relocs)
    for (unsigned i = 0; i < rels; i++)
      if (irel[i].r_offset > addr) irel[i].r_offset -= count;

  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(akix)->symtab_hdr;
  const unsigned int shndx = static_cast<unsigned>(esd->this_idx);
  if (auto *isym = reinterpret_cast<Elf_Internal_Sym *>(symtab_hdr->contents)) {
    const std::size_t nlocals = local_symbol_count(akix);
    for (std::size_t i = 0; i < nlocals; i++)
      if (isym[i].st_shndx == shndx && isym[i].st_value > addr) isym[i].st_value -= count;
  }

  elf_link_hash_entry **hashes = elf_tdata(akix)->sym_hashes;
  if (!hashes) return true;
  const unsigned sizeof_sym = get_elf_backend_data(akix)->s->sizeof_sym;
  const std::size_t total = symtab_hdr->sh_size / sizeof_sym;
  const std::size_t first = global_symbol_offset(akix);
  const std::size_t globals = total > first ? total - first : 0;
  for (std::size_t i = 0; i < globals; i++) {
    elf_link_hash_entry *h = hashes[i];
    if (!h || (h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak) ||
        h->root.u.def.section != sec)
      continue;
    kix_vma value = h->root.u.def.value;
    if (is_micromips(h->other)) value &= ~static_cast<kix_vma>(1);
    if (value > addr) h->root.u.def.value -= count;
  }
  return true;
}

kix_boolean _kix_mips_elf_relax_section(kix *akix, asection *sec, kix_link_info *info, kix_boolean *again) {
  *again = false;
  if (info->relocatable || (sec->flags & SEC_RELOC) == 0 || sec->reloc_count == 0 ||
      (sec->flags & SEC_CODE) == 0)
    return true;

  relax_state s{akix, sec, info, &elf_tdata(akix)->symtab_hdr};
  s.internal_relocs = _kix_elf_link_read_relocs(akix, sec, nullptr, nullptr, info->keep_memory);
  if (!s.internal_relocs) return false;
  const mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  const bool insn32 = htab && htab->insn32;

  // Counted, not pointed at: a change moves the relocations to the
  // section's cache.
  const std::size_t count = sec->reloc_count;
  for (std::size_t i = 0; i < count; i++) {
    Elf_Internal_Rela *irel = s.internal_relocs + i;
    Elf_Internal_Rela *irelend = s.internal_relocs + count;
    const unsigned long r_type = r_type32(*irel);
    if (r_type != R_MICROMIPS_HI16 && r_type != R_MICROMIPS_PC16_S1 && r_type != R_MICROMIPS_26_S1) continue;

    if (!s.load_contents() || !s.load_symbols(local_symbol_count(akix))) {
      s.finish(false);
      return false;
    }
    const relax_target target = micromips_target(s, r_sym32(*irel));
    if (!target.usable) continue;

    code_view v{akix, s.contents, sec->size};
    if (!v.has(irel->r_offset, 4)) {
      report_outside(info, akix, sec, irel);
      s.finish(false);
      return false;
    }
    const unsigned long opcode = v.get32(irel->r_offset);
    const kix_vma pcrval = target.value - output_address(sec, 0) - irel->r_offset;

    step result = step::skip;
    if (r_type == R_MICROMIPS_HI16)
      result = relax_hi16(s, v, irel, irelend, target.value, pcrval, opcode);
    else if (r_type == R_MICROMIPS_PC16_S1)
      result = relax_pc16(s, v, irel, pcrval, opcode, insn32);
    else if (!insn32 && target.micromips)
      result = relax_jal(s, v, irel, opcode);
    if (result == step::failed) {
      s.finish(false);
      return false;
    }
    if (result == step::relaxed) *again = true;
  }
  s.finish(info->keep_memory);
  return true;
}

kix_boolean _kix_mips_relax_section(kix *akix, asection *sec, kix_link_info *info, kix_boolean *again) {
  *again = false;
  if (info->relocatable) return true;
  Elf_Internal_Rela *internal_relocs =
      _kix_elf_link_read_relocs(akix, sec, nullptr, nullptr, info->keep_memory);
  if (!internal_relocs) return true;

  relax_state s{akix, sec, info, &elf_tdata(akix)->symtab_hdr};
  s.internal_relocs = internal_relocs;
  const unsigned per_record = get_elf_backend_data(akix)->s->int_rels_per_ext_rel;
  const bool is64 = mips_elf_64bit_p(akix);
  const std::size_t nlocals = local_symbol_count(akix);
  bool changed = false;

  Elf_Internal_Rela *irelend = internal_relocs + sec->reloc_count * per_record;
  for (Elf_Internal_Rela *irel = internal_relocs; irel < irelend; irel++) {
    const unsigned long r_type = is64 ? elf64_r_type(irel->r_info) : elf32_r_type(irel->r_info);
    const unsigned long r_sym = is64 ? elf64_r_sym(irel->r_info) : elf32_r_sym(irel->r_info);
    if (r_type != R_MIPS_JALR) continue;

    kix_vma value;
    if (elf_link_hash_entry *h = global_entry(akix, r_sym)) {
      h = elf_follow_link(h);
      if ((h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak) ||
          !h->root.u.def.section)
        continue;
      if (info->shared && !info->symbolic && !h->forced_local) continue;
      value = output_address(h->root.u.def.section, h->root.u.def.value);
    } else {
      if (r_sym >= nlocals) continue;
      if (!s.load_symbols(nlocals)) {
        s.finish(false);
        return false;
      }
      const Elf_Internal_Sym &isym = s.isymbuf[r_sym];
      if (isym.st_shndx == SHN_UNDEF) continue;
      value = output_address(local_section(akix, isym), isym.st_value);
    }

    const kix_signed_vma offset =
        static_cast<kix_signed_vma>(value + irel->r_addend - (output_address(sec, irel->r_offset) + 4));
    if ((offset & 3) != 0 || offset / 4 < -0x8000 || offset / 4 > 0x7fff) continue;

    if (!s.load_contents()) {
      s.finish(false);
      return false;
    }
    code_view v{akix, s.contents, sec->size};
    if (!v.has(irel->r_offset, 4)) {
      report_outside(info, akix, sec, irel);
      s.finish(false);
      return false;
    }
    const unsigned long instruction = akix->xvec->kix_getx32(s.contents + irel->r_offset);
    const unsigned long field = static_cast<unsigned long>(offset / 4) & 0xffff;
    unsigned long replacement;
    if ((instruction & 0xfc1fffff) == 0x0000f809)
      replacement = 0x04110000 | field;  // bgezal $0
    else if ((instruction & 0xfc1fffff) == 0x00000008)
      replacement = 0x10000000 | field;  // b
    else
      continue;
    akix->xvec->kix_putx32(replacement, s.contents + irel->r_offset);
    changed = true;
  }

  if (s.contents && elf_section_data(sec)->this_hdr.contents != s.contents &&
      (changed || info->keep_memory)) {
    elf_section_data(sec)->this_hdr.contents = s.contents;
  }
  s.finish(info->keep_memory);
  return true;
}
