// The relocations of the 64-bit MIPS vectors: the REL and RELA twins of the
// description tables with their lookups, and the relocation records that
// carry three relocations for one place (one symbol, one special symbol,
// three types applied in turn), read as three library relocations each and
// written back from them, with the record table that names these readers
// and writers.
#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "elfxx-mips-howtos.h"

using namespace mips_howtos;

namespace {

// A failed check of the 64-bit back end is reported with a fixed position:
// this file name and one line number per check.  The numbers stand in for
// the source position of each check and stay fixed whatever the layout of
// this file, so that a report always reads the same.
constexpr const char *reporting_file = "elf64-mips.cpp";
namespace report_line {
constexpr int unknown_type = 3396;        // a type number no table holds
constexpr int info_to_howto_rel = 3412;   // a REL record converted one by one
constexpr int info_to_howto_rela = 3420;  // a RELA record converted one by one
constexpr int rel_out_offsets = 2806;     // a REL record's second offset differs (+1: the third)
constexpr int rela_out_offsets = 2828;    // a RELA record's second offset differs (+1: the third)
constexpr int rela_out_addend2 = 2834;    // a RELA record's second relocation has an addend
constexpr int rela_out_addend3 = 2835;    // ... and its third
constexpr int read_entsize = 3536;        // a relocation section of another record size, read
constexpr int special_symbol_gp = 3627;   // a special symbol other than "none"
constexpr int special_symbol_bad = 3631;  // a special symbol of no known kind
constexpr int reloc_count = 3705;         // the section's count disagrees with its headers
constexpr int reloc_filepos = 3707;       // the section's records lie under neither header
constexpr int write_entsize = 3813;       // a relocation section of another record size, written
constexpr int rel_written = 3911;         // fewer REL records written than counted
constexpr int rela_written = 4010;        // fewer RELA records written than counted
}  // namespace report_line

template <std::size_t N>
struct table {
  reloc_howto_type rows[N];
};

// ---------------------------------------------------------------------------
// The twins, derived from the 32-bit rows by the rules that tell them apart.

// The kinds only 64-bit files have; their numbers are empty in the 32-bit
// rows.
constexpr reloc_howto_type only_in_64_rows[] = {
    row(25, "R_MIPS_INSERT_A", 2, 32, 0, dont, generic, true, m32, m32),
    row(26, "R_MIPS_INSERT_B", 2, 32, 0, dont, generic, true, m32, m32),
    row(27, "R_MIPS_DELETE", 2, 32, 0, dont, generic, true, m32, m32),
    row(33, "R_MIPS_REL16", 1, 16, 0, sign, generic, true, m16, m16),
    row(36, "R_MIPS_RELGOT", 2, 32, 0, dont, generic, true, m32, m32),
    row(40, "R_MIPS_TLS_DTPMOD64", 4, 64, 0, dont, generic, true, all_ones, all_ones),
    row(41, "R_MIPS_TLS_DTPREL64", 4, 64, 0, dont, generic, true, all_ones, all_ones),
    row(48, "R_MIPS_TLS_TPREL64", 4, 64, 0, dont, generic, true, all_ones, all_ones),
};

constexpr reloc_howto_type only_in_64(unsigned int type) {
  for (const reloc_howto_type &r : only_in_64_rows)
    if (r.type == type) return r;
  return empty(type);
}

constexpr bool is_only_in_64(unsigned int type) {
  return only_in_64(type).name != nullptr;
}

// The 32-bit TLS words have no place in 64-bit files.
constexpr bool empty_in_64(unsigned int type) {
  return type == R_MIPS_TLS_DTPMOD32 || type == R_MIPS_TLS_DTPREL32 || type == R_MIPS_TLS_TPREL32;
}

// Only RELA records can carry the upper halves of an address.
constexpr bool upper_half(unsigned int type) {
  return type == R_MIPS_HIGHER || type == R_MIPS_HIGHEST || type == R_MICROMIPS_HIGHER ||
         type == R_MICROMIPS_HIGHEST;
}

constexpr mips_special_function main_function_64(const reloc_howto_type &r) {
  switch (r.type) {
    case R_MIPS_GPREL16:
      return mips_elf64_gprel16_reloc;
    case R_MIPS_LITERAL:
      return mips_elf64_literal_reloc;
    case R_MIPS_GPREL32:
      return mips_elf64_gprel32_reloc;
    case R_MIPS_SHIFT6:
      return mips_elf64_shift6_reloc;
    case R_MIPS_64:
      return generic;
    default:
      return r.special_function;
  }
}

// A REL row as the RELA twin holds it: the addend is in the record.
constexpr reloc_howto_type as_rela(reloc_howto_type r) {
  if (!r.name) return r;
  r.partial_inplace = false;
  r.src_mask = 0;
  return r;
}

constexpr reloc_howto_type main_rel_row(unsigned int type) {
  if (is_only_in_64(type)) return only_in_64(type);
  if (empty_in_64(type) || upper_half(type)) return empty(type);
  reloc_howto_type r = main_rows[type];
  r.special_function = main_function_64(r);
  return r;
}

constexpr reloc_howto_type main_rela_row(unsigned int type) {
  if (upper_half(type)) return as_rela(main_rows[type]);
  reloc_howto_type r = as_rela(main_rel_row(type));
  // No pairing for RELA: the record holds the whole addend.
  if (type == R_MIPS_HI16) r.rightshift = 0;
  if (type == R_MIPS_HI16 || type == R_MIPS_LO16 || type == R_MIPS_GOT16) r.special_function = generic;
  return r;
}

constexpr table<R_MIPS_max> main_table(bool rela) {
  table<R_MIPS_max> t{};
  for (unsigned int i = 0; i < R_MIPS_max; i++) t.rows[i] = rela ? main_rela_row(i) : main_rel_row(i);
  return t;
}

constexpr table<R_MIPS16_max - R_MIPS16_min> mips16_table(bool rela) {
  table<R_MIPS16_max - R_MIPS16_min> t{};
  for (unsigned int i = 0; i < R_MIPS16_max - R_MIPS16_min; i++)
    t.rows[i] = rela ? as_rela(mips16_rows[i]) : mips16_rows[i];
  return t;
}

// The 64-bit microMIPS tables end at R_MICROMIPS_JALR.
constexpr unsigned int micromips64_rows = R_MICROMIPS_JALR + 1 - R_MICROMIPS_min;

constexpr table<micromips64_rows> micromips_table(bool rela) {
  table<micromips64_rows> t{};
  for (unsigned int i = 0; i < micromips64_rows; i++) {
    const reloc_howto_type &r = micromips_rows[i];
    if (upper_half(r.type))
      t.rows[i] = rela ? as_rela(r) : empty(r.type);
    else
      t.rows[i] = rela ? as_rela(r) : r;
  }
  return t;
}

table<R_MIPS_max> mips_elf64_howto_table_rel = main_table(false);
table<R_MIPS_max> mips_elf64_howto_table_rela = main_table(true);
table<R_MIPS16_max - R_MIPS16_min> mips16_elf64_howto_table_rel = mips16_table(false);
table<R_MIPS16_max - R_MIPS16_min> mips16_elf64_howto_table_rela = mips16_table(true);
table<micromips64_rows> micromips_elf64_howto_table_rel = micromips_table(false);
table<micromips64_rows> micromips_elf64_howto_table_rela = micromips_table(true);

reloc_howto_type elf_mips_copy_howto = copy_row;
reloc_howto_type elf_mips_jump_slot_howto =
    row(127, "R_MIPS_JUMP_SLOT", 4, 64, 0, bitfield, generic, false, 0, 0);
reloc_howto_type elf_mips_gnu_pcrel32 = pcrel32_row;
reloc_howto_type elf_mips_eh_howto = eh_row;
reloc_howto_type elf_mips_gnu_rel16_s2 = rel16_s2_row;
reloc_howto_type elf_mips_gnu_rela16_s2 =
    row(250, "R_MIPS_GNU_REL16_S2", 2, 16, 2, sign, generic, false, 0, m16, true);
reloc_howto_type elf_mips_gnu_vtinherit_howto = vtinherit_row;
reloc_howto_type elf_mips_gnu_vtentry_howto = vtentry_row;

empty_rows unknown_rows = make_empty_rows();

constexpr elf_reloc_map mips_reloc_map[] = {
    {KIX_RELOC_NONE, 0},
    {KIX_RELOC_16, 1},
    {KIX_RELOC_32, 2},
    {KIX_RELOC_64, 18},
    {KIX_RELOC_CTOR, 18},
    {KIX_RELOC_16_PCREL_S2, 10},
    {KIX_RELOC_HI16_S, 5},
    {KIX_RELOC_LO16, 6},
    {KIX_RELOC_GPREL16, 7},
    {KIX_RELOC_GPREL32, 12},
    {KIX_RELOC_MIPS_JMP, 4},
    {KIX_RELOC_MIPS_LITERAL, 8},
    {KIX_RELOC_MIPS_GOT16, 9},
    {KIX_RELOC_MIPS_CALL16, 11},
    {KIX_RELOC_MIPS_SHIFT5, 16},
    {KIX_RELOC_MIPS_SHIFT6, 17},
    {KIX_RELOC_MIPS_GOT_DISP, 19},
    {KIX_RELOC_MIPS_GOT_PAGE, 20},
    {KIX_RELOC_MIPS_GOT_OFST, 21},
    {KIX_RELOC_MIPS_GOT_HI16, 22},
    {KIX_RELOC_MIPS_GOT_LO16, 23},
    {KIX_RELOC_MIPS_SUB, 24},
    {KIX_RELOC_MIPS_INSERT_A, 25},
    {KIX_RELOC_MIPS_INSERT_B, 26},
    {KIX_RELOC_MIPS_DELETE, 27},
    {KIX_RELOC_MIPS_HIGHEST, 29},
    {KIX_RELOC_MIPS_HIGHER, 28},
    {KIX_RELOC_MIPS_CALL_HI16, 30},
    {KIX_RELOC_MIPS_CALL_LO16, 31},
    {KIX_RELOC_MIPS_SCN_DISP, 32},
    {KIX_RELOC_MIPS_REL16, 33},
    {KIX_RELOC_MIPS_RELGOT, 36},
    {KIX_RELOC_MIPS_JALR, 37},
};

}  // namespace

// ===========================================================================
// Lookups.

reloc_howto_type *mips_elf64_rtype_to_howto(unsigned int r_type, kix_boolean rela_p) {
  switch (r_type) {
    case R_MIPS_EH:
      return &elf_mips_eh_howto;
    case R_MIPS_GNU_VTINHERIT:
      return &elf_mips_gnu_vtinherit_howto;
    case R_MIPS_GNU_VTENTRY:
      return &elf_mips_gnu_vtentry_howto;
    case R_MIPS_GNU_REL16_S2:
      return rela_p ? &elf_mips_gnu_rela16_s2 : &elf_mips_gnu_rel16_s2;
    case R_MIPS_JUMP_SLOT:
      return &elf_mips_jump_slot_howto;
    case R_MIPS_PC32:
      return &elf_mips_gnu_pcrel32;
    case R_MIPS_COPY:
      return &elf_mips_copy_howto;
    default:
      break;
  }
  if (r_type >= R_MICROMIPS_min && r_type < R_MICROMIPS_min + micromips64_rows)
    return rela_p ? &micromips_elf64_howto_table_rela.rows[r_type - R_MICROMIPS_min]
                  : &micromips_elf64_howto_table_rel.rows[r_type - R_MICROMIPS_min];
  if (r_type >= R_MIPS16_min && r_type < R_MIPS16_max)
    return rela_p ? &mips16_elf64_howto_table_rela.rows[r_type - R_MIPS16_min]
                  : &mips16_elf64_howto_table_rel.rows[r_type - R_MIPS16_min];
  if (r_type < R_MIPS_max)
    return rela_p ? &mips_elf64_howto_table_rela.rows[r_type] : &mips_elf64_howto_table_rel.rows[r_type];
  kix_assert(reporting_file, report_line::unknown_type);
  // Reading goes on with a description that has no name and changes nothing.
  return &unknown_rows.rows[r_type & 0xff];
}

// 64-bit records are converted by the record reader below, never here.
void mips_elf64_info_to_howto_rel(kix *, arelent *, Elf_Internal_Rela *) {
  kix_assert(reporting_file, report_line::info_to_howto_rel);
}

void mips_elf64_info_to_howto_rela(kix *, arelent *, Elf_Internal_Rela *) {
  kix_assert(reporting_file, report_line::info_to_howto_rela);
}

reloc_howto_type *kix_elf64_kix_reloc_type_lookup(kix *, kix_reloc_code_real_type code) {
  if (reloc_howto_type *h = code_lookup(mips_reloc_map, code, mips_elf64_howto_table_rela.rows,
                                        mips16_elf64_howto_table_rela.rows,
                                        micromips_elf64_howto_table_rela.rows, micromips64_map_rows))
    return h;
  switch (code) {
    case KIX_RELOC_MIPS_EH:
      return &elf_mips_eh_howto;
    case KIX_RELOC_MIPS_JUMP_SLOT:
      return &elf_mips_jump_slot_howto;
    case KIX_RELOC_MIPS_COPY:
      return &elf_mips_copy_howto;
    case KIX_RELOC_32_PCREL:
      return &elf_mips_gnu_pcrel32;
    case KIX_RELOC_VTABLE_INHERIT:
      return &elf_mips_gnu_vtinherit_howto;
    case KIX_RELOC_VTABLE_ENTRY:
      return &elf_mips_gnu_vtentry_howto;
    default:
      kix_set_error(kix_error_bad_value);
      return nullptr;
  }
}

reloc_howto_type *kix_elf64_kix_reloc_name_lookup(kix *, const char *r_name) {
  return name_lookup(
      {mips_elf64_howto_table_rela.rows, mips16_elf64_howto_table_rela.rows,
       micromips_elf64_howto_table_rela.rows},
      {&elf_mips_gnu_vtinherit_howto, &elf_mips_gnu_vtentry_howto, &elf_mips_gnu_rel16_s2,
       &elf_mips_gnu_pcrel32, &elf_mips_eh_howto, &elf_mips_copy_howto, &elf_mips_jump_slot_howto},
      r_name);
}

// ===========================================================================
// Records, in the header byte order.

namespace {

// The fields the REL and RELA records share, in the same places.
template <class External>
void swap_common_in(kix *akix, const External *src, Elf64_Mips_Internal_Rela *dst) {
  const kix_target *t = akix->xvec;
  dst->r_offset = t->kix_h_getx64(src->r_offset);
  dst->r_sym = static_cast<std::uint32_t>(t->kix_h_getx32(src->r_sym));
  dst->r_ssym = src->r_ssym[0];
  dst->r_type3 = src->r_type3[0];
  dst->r_type2 = src->r_type2[0];
  dst->r_type = src->r_type[0];
}

template <class External>
void swap_common_out(kix *akix, const Elf64_Mips_Internal_Rela *src, External *dst) {
  const kix_target *t = akix->xvec;
  t->kix_h_putx64(src->r_offset, dst->r_offset);
  t->kix_h_putx32(src->r_sym, dst->r_sym);
  dst->r_ssym[0] = src->r_ssym;
  dst->r_type3[0] = src->r_type3;
  dst->r_type2[0] = src->r_type2;
  dst->r_type[0] = src->r_type;
}

}  // namespace

void mips_elf64_swap_reloc_in(kix *akix, const Elf64_Mips_External_Rel *src, Elf64_Mips_Internal_Rela *dst) {
  swap_common_in(akix, src, dst);
  dst->r_addend = 0;
}

void mips_elf64_swap_reloca_in(kix *akix, const Elf64_Mips_External_Rela *src,
                               Elf64_Mips_Internal_Rela *dst) {
  swap_common_in(akix, src, dst);
  dst->r_addend = static_cast<std::int64_t>(akix->xvec->kix_h_getx_signed_64(src->r_addend));
}

void mips_elf64_swap_reloc_out(kix *akix, const Elf64_Mips_Internal_Rela *src, Elf64_Mips_External_Rel *dst) {
  swap_common_out(akix, src, dst);
}

void mips_elf64_swap_reloca_out(kix *akix, const Elf64_Mips_Internal_Rela *src,
                                Elf64_Mips_External_Rela *dst) {
  swap_common_out(akix, src, dst);
  akix->xvec->kix_h_putx64(static_cast<std::uint64_t>(src->r_addend), dst->r_addend);
}

namespace {

// One record as three host relocations: the symbol goes with the first
// type, the special symbol with the second, nothing with the third.
void split_record(const Elf64_Mips_Internal_Rela &mirel, Elf_Internal_Rela *dst) {
  dst[0].r_offset = dst[1].r_offset = dst[2].r_offset = mirel.r_offset;
  dst[0].r_info = elf64_r_info(mirel.r_sym, mirel.r_type);
  dst[0].r_addend = mirel.r_addend;
  dst[1].r_info = elf64_r_info(mirel.r_ssym, mirel.r_type2);
  dst[1].r_addend = 0;
  dst[2].r_info = elf64_r_info(0, mirel.r_type3);
  dst[2].r_addend = 0;
}

// Three host relocations as one record.  The special symbol is taken from
// bits 24-31 of the second r_info, not from its symbol half.  LINE is the
// report position of the first offset check; the second check uses the
// next line.
void join_record(const Elf_Internal_Rela *src, Elf64_Mips_Internal_Rela *mirel, int line) {
  mirel->r_offset = src[0].r_offset;
  if (src[0].r_offset != src[1].r_offset) kix_assert(reporting_file, line);
  if (src[0].r_offset != src[2].r_offset) kix_assert(reporting_file, line + 1);
  mirel->r_type = static_cast<unsigned char>(src[0].r_info & 0xff);
  mirel->r_sym = static_cast<std::uint32_t>(elf64_r_sym(src[0].r_info));
  mirel->r_type2 = static_cast<unsigned char>(src[1].r_info & 0xff);
  mirel->r_ssym = static_cast<unsigned char>((src[1].r_info >> 24) & 0xff);
  mirel->r_type3 = static_cast<unsigned char>(src[2].r_info & 0xff);
  mirel->r_addend = 0;
}

}  // namespace

void mips_elf64_be_swap_reloc_in(kix *akix, const kix_byte *src, Elf_Internal_Rela *dst) {
  Elf64_Mips_Internal_Rela mirel;
  mips_elf64_swap_reloc_in(akix, reinterpret_cast<const Elf64_Mips_External_Rel *>(src), &mirel);
  split_record(mirel, dst);
}

void mips_elf64_be_swap_reloca_in(kix *akix, const kix_byte *src, Elf_Internal_Rela *dst) {
  Elf64_Mips_Internal_Rela mirel;
  mips_elf64_swap_reloca_in(akix, reinterpret_cast<const Elf64_Mips_External_Rela *>(src), &mirel);
  split_record(mirel, dst);
}

void mips_elf64_be_swap_reloc_out(kix *akix, const Elf_Internal_Rela *src, kix_byte *dst) {
  Elf64_Mips_Internal_Rela mirel;
  join_record(src, &mirel, report_line::rel_out_offsets);
  mips_elf64_swap_reloc_out(akix, &mirel, reinterpret_cast<Elf64_Mips_External_Rel *>(dst));
}

void mips_elf64_be_swap_reloca_out(kix *akix, const Elf_Internal_Rela *src, kix_byte *dst) {
  Elf64_Mips_Internal_Rela mirel;
  join_record(src, &mirel, report_line::rela_out_offsets);
  mirel.r_addend = src[0].r_addend;
  if (src[1].r_addend != 0) kix_assert(reporting_file, report_line::rela_out_addend2);
  if (src[2].r_addend != 0) kix_assert(reporting_file, report_line::rela_out_addend3);
  mips_elf64_swap_reloca_out(akix, &mirel, reinterpret_cast<Elf64_Mips_External_Rela *>(dst));
}

// ===========================================================================
// Reading relocation sections.

namespace {

constexpr std::size_t rel_size = sizeof(Elf64_Mips_External_Rel);
constexpr std::size_t rela_size = sizeof(Elf64_Mips_External_Rela);
static_assert(rel_size == 16 && rela_size == 24);

// These types never refer to the record's symbols.
bool takes_no_symbol(unsigned int type) {
  return type == R_MIPS_NONE || type == R_MIPS_LITERAL || type == R_MIPS_INSERT_A ||
         type == R_MIPS_INSERT_B || type == R_MIPS_DELETE;
}

asymbol **abs_symbol() {
  return kix_abs_section_ptr->symbol_ptr_ptr;
}

// The symbol of a record's symbol field.
asymbol **record_symbol(kix *akix, asection *asect, std::uint32_t r_sym, kix_size_type record,
                        asymbol **symbols, kix_boolean dynamic) {
  if (r_sym == 0) return abs_symbol();
  const std::uint64_t symcount = dynamic ? akix->dynsymcount : akix->symcount;
  if (r_sym > symcount) {
    (*_kix_error_handler)(_("%s(%s): relocation %d has invalid symbol index %ld"), akix->filename,
                          asect->name, static_cast<int>(record), static_cast<long>(r_sym));
    return abs_symbol();
  }
  // Without the caller's symbols there is nothing to point at.
  if (!symbols) return abs_symbol();
  asymbol **ps = symbols + r_sym - 1;
  if (*ps && ((*ps)->flags & KIX_SYM_SECTION_SYM) && (*ps)->section) return (*ps)->section->symbol_ptr_ptr;
  return ps;
}

// The special-symbol field: only "none" has a meaning here.
asymbol **special_symbol(unsigned char r_ssym) {
  switch (r_ssym) {
    case RSS_UNDEF:
      break;
    case RSS_GP:
    case RSS_GP0:
    case RSS_LOC:
      kix_assert(reporting_file, report_line::special_symbol_gp);
      break;
    default:
      kix_assert(reporting_file, report_line::special_symbol_bad);
      break;
  }
  return abs_symbol();
}

// Fills the three relocations of one record.
void fill_record(kix *akix, asection *asect, const Elf64_Mips_Internal_Rela &rela, kix_size_type record,
                 bool is_rela, arelent *relent, asymbol **symbols, kix_boolean dynamic) {
  const unsigned char types[3] = {rela.r_type, rela.r_type2, rela.r_type3};
  bool used_sym = false;
  bool used_ssym = false;
  const bool relative_to_section = !dynamic && (akix->flags & (EXEC_P | DYNAMIC)) != 0;
  for (int ir = 0; ir < 3; ir++, relent++) {
    const unsigned int type = types[ir];
    if (takes_no_symbol(type)) {
      relent->sym_ptr_ptr = abs_symbol();
    } else if (!used_sym) {
      relent->sym_ptr_ptr = record_symbol(akix, asect, rela.r_sym, record, symbols, dynamic);
      used_sym = true;
    } else if (!used_ssym) {
      relent->sym_ptr_ptr = special_symbol(rela.r_ssym);
      used_ssym = true;
    } else {
      relent->sym_ptr_ptr = abs_symbol();
    }
    relent->address = relative_to_section ? rela.r_offset - asect->vma : rela.r_offset;
    relent->addend = ir == 0 && is_rela ? static_cast<kix_vma>(rela.r_addend) : 0;
    relent->howto = mips_elf64_rtype_to_howto(type, is_rela);
  }
}

// Records of a dynamic relocation section: its contents, never more than
// its header describes.
kix_size_type dynamic_count(const asection *s) {
  const Elf_Internal_Shdr *hdr = &elf_section_data(s)->this_hdr;
  if (hdr->sh_entsize == 0) return 0;
  return (s->size < hdr->sh_size ? s->size : hdr->sh_size) / hdr->sh_entsize;
}

long pointer_bytes(kix_size_type count) {
  if (count > static_cast<kix_size_type>(LONG_MAX) / sizeof(arelent *) - 1) {
    kix_set_error(kix_error_file_too_big);
    return -1;
  }
  return static_cast<long>((count + 1) * sizeof(arelent *));
}

}  // namespace

kix_boolean mips_elf64_slurp_one_reloc_table(kix *akix, asection *asect, Elf_Internal_Shdr *rel_hdr,
                                             kix_size_type reloc_count, arelent *relents, asymbol **symbols,
                                             kix_boolean dynamic) {
  const std::size_t entsize = rel_hdr->sh_entsize;
  if (entsize != rel_size && entsize != rela_size) kix_assert(reporting_file, report_line::read_entsize);
  // Any other record size is read as RELA: a record must then hold one.
  const bool is_rela = entsize != rel_size;
  if (reloc_count > 0 && entsize < (is_rela ? rela_size : rel_size)) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(rel_hdr->sh_offset), rel_hdr->sh_size))
    return false;
  const kix_unique_ptr<kix_byte> allocated(static_cast<kix_byte *>(kix_malloc(rel_hdr->sh_size)));
  if (!allocated && rel_hdr->sh_size != 0) return false;
  if (!_kix_elf_seek_to(akix, static_cast<std::uint64_t>(rel_hdr->sh_offset)) ||
      !_kix_elf_read_exact(akix, allocated.get(), rel_hdr->sh_size))
    return false;
  // Records that do not lie whole inside the section are not read.
  if (entsize != 0 && reloc_count > rel_hdr->sh_size / entsize) reloc_count = rel_hdr->sh_size / entsize;
  for (kix_size_type i = 0; i < reloc_count; i++) {
    const kix_byte *native = allocated.get() + i * entsize;
    Elf64_Mips_Internal_Rela rela;
    if (is_rela)
      mips_elf64_swap_reloca_in(akix, reinterpret_cast<const Elf64_Mips_External_Rela *>(native), &rela);
    else
      mips_elf64_swap_reloc_in(akix, reinterpret_cast<const Elf64_Mips_External_Rel *>(native), &rela);
    fill_record(akix, asect, rela, i, is_rela, relents + 3 * i, symbols, dynamic);
  }
  asect->reloc_count += static_cast<unsigned int>(reloc_count);
  return true;
}

kix_boolean mips_elf64_slurp_reloc_table(kix *akix, asection *asect, asymbol **symbols, kix_boolean dynamic) {
  if (asect->relocation) return true;
  kix_elf_section_data *d = elf_section_data(asect);
  Elf_Internal_Shdr *rel_hdr;
  Elf_Internal_Shdr *rel_hdr2;
  if (dynamic) {
    if (asect->size == 0) return true;
    rel_hdr = &d->this_hdr;
    rel_hdr2 = nullptr;
  } else {
    if (!(asect->flags & SEC_RELOC) || asect->reloc_count == 0) return true;
    rel_hdr = d->rel.hdr;
    rel_hdr2 = d->rela.hdr;
    if (asect->reloc_count != elf_header_records(rel_hdr) + elf_header_records(rel_hdr2))
      kix_assert(reporting_file, report_line::reloc_count);
    if (!((rel_hdr && asect->rel_filepos == rel_hdr->sh_offset) ||
          (rel_hdr2 && asect->rel_filepos == rel_hdr2->sh_offset)))
      kix_assert(reporting_file, report_line::reloc_filepos);
  }
  // Prove the records are in the file before room is made for them.
  for (const Elf_Internal_Shdr *h : {rel_hdr, rel_hdr2})
    if (h && !_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(h->sh_offset), h->sh_size)) return false;
  const kix_size_type count = dynamic ? dynamic_count(asect) : elf_header_records(rel_hdr);
  const kix_size_type count2 = elf_header_records(rel_hdr2);
  const kix_size_type total = count + count2;
  auto *relents = static_cast<arelent *>(kix_zalloc2(akix, total ? 3 * total : 1, sizeof(arelent)));
  if (!relents) return false;
  // The section's count is rebuilt from what is read, so that it never
  // names more relocations than the array holds.
  asect->reloc_count = 0;
  if (rel_hdr && !mips_elf64_slurp_one_reloc_table(akix, asect, rel_hdr, count, relents, symbols, dynamic))
    return false;
  if (rel_hdr2 &&
      !mips_elf64_slurp_one_reloc_table(akix, asect, rel_hdr2, count2,
                                        relents + 3 * kix_size_type{asect->reloc_count}, symbols, dynamic))
    return false;
  asect->relocation = relents;
  return true;
}

long mips_elf64_get_reloc_upper_bound(kix *akix, asection *sec) {
  if (!_kix_elf_reloc_records_in_file(akix, sec)) return -1;
  return pointer_bytes(3 * kix_size_type{sec->reloc_count});
}

long mips_elf64_canonicalize_reloc(kix *akix, asection *section, arelent **relptr, asymbol **symbols) {
  if (!mips_elf64_slurp_reloc_table(akix, section, symbols, false)) return -1;
  const kix_size_type n = 3 * kix_size_type{section->reloc_count};
  arelent *tblptr = section->relocation;
  for (kix_size_type i = 0; i < n; i++) *relptr++ = tblptr++;
  *relptr = nullptr;
  return static_cast<long>(n);
}

namespace {

bool is_dynamic_reloc_section(kix *akix, const asection *s) {
  const Elf_Internal_Shdr *hdr = &elf_section_data(s)->this_hdr;
  return hdr->sh_link == elf_dynsymtab(akix) && (hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA);
}

}  // namespace

long mips_elf64_get_dynamic_reloc_upper_bound(kix *akix) {
  const long bound = _kix_elf_get_dynamic_reloc_upper_bound(akix);
  if (bound < 0) return bound;
  if (bound > LONG_MAX / 3) {
    kix_set_error(kix_error_file_too_big);
    return -1;
  }
  return 3 * bound;
}

long mips_elf64_canonicalize_dynamic_reloc(kix *akix, arelent **storage, asymbol **syms) {
  if (elf_dynsymtab(akix) == 0) {
    kix_set_error(kix_error_invalid_operation);
    return -1;
  }
  long ret = 0;
  for (asection *s = akix->sections; s; s = s->next) {
    if (!is_dynamic_reloc_section(akix, s)) continue;
    if (!mips_elf64_slurp_reloc_table(akix, s, syms, true)) return -1;
    // A section without records keeps no array.
    if (!s->relocation) continue;
    // Never more than the bound counted: the records the header holds.
    kix_size_type n = 3 * kix_size_type{s->reloc_count};
    const kix_size_type room = 3 * dynamic_count(s);
    if (n > room) n = room;
    for (kix_size_type i = 0; i < n; i++) *storage++ = s->relocation + i;
    ret += static_cast<long>(n);
  }
  *storage = nullptr;
  return ret;
}

// ===========================================================================
// Writing a section's relocations.

namespace {

bool is_abs_zero(const arelent *r) {
  const asymbol *s = *r->sym_ptr_ptr;
  return s && s->section && kix_is_abs_section(s->section) && s->value == 0;
}

// The number of relocations from IDX that form one record: the first, and
// up to two more at its place that refer to nothing.
unsigned int record_length(const asection *sec, unsigned int idx) {
  const arelent *first = sec->orelocation[idx];
  unsigned int n = 1;
  while (n < 3 && idx + n < sec->reloc_count) {
    const arelent *r = sec->orelocation[idx + n];
    if (r->address != first->address || !is_abs_zero(r)) break;
    n++;
  }
  return n;
}

kix_size_type count_records(const asection *sec) {
  kix_size_type count = 0;
  for (unsigned int idx = 0; idx < sec->reloc_count; idx += record_length(sec, idx)) count++;
  return count;
}

}  // namespace

void mips_elf64_write_relocs(kix *akix, asection *sec, void *data) {
  auto *failedp = static_cast<kix_boolean *>(data);
  if (*failedp || !(sec->flags & SEC_RELOC) || sec->reloc_count == 0 || !sec->orelocation) return;
  const kix_size_type count = count_records(sec);

  Elf_Internal_Shdr *rel_hdr = _kix_elf_single_rel_hdr(sec);
  if (!rel_hdr) return;
  const kix_size_type entsize = rel_hdr->sh_entsize;
  if (entsize != rel_size && entsize != rela_size) {
    kix_assert(reporting_file, report_line::write_entsize);
    return;
  }
  const bool is_rela = entsize == rela_size;
  rel_hdr->sh_size = count * entsize;
  auto *contents = static_cast<kix_byte *>(kix_alloc(akix, rel_hdr->sh_size ? rel_hdr->sh_size : 1));
  if (!contents) {
    *failedp = true;
    return;
  }
  rel_hdr->contents = contents;

  const kix_vma base = (akix->flags & (EXEC_P | DYNAMIC)) != 0 ? sec->vma : 0;
  asymbol *last_sym = nullptr;
  int last_sym_idx = 0;
  kix_size_type written = 0;
  for (unsigned int idx = 0; idx < sec->reloc_count && written < count; written++) {
    const unsigned int n = record_length(sec, idx);
    arelent *ptr = sec->orelocation[idx];
    // A relocation read through a vector that knows no kinds carries no
    // type: writing one would turn it into a relocation of type 0.
    for (unsigned int k = 0; k < n; k++) {
      const reloc_howto_type *howto = sec->orelocation[idx + k]->howto;
      if (!howto || _kix_elf_generic_howto_p(howto)) {
        kix_set_error(kix_error_invalid_operation);
        *failedp = true;
        return;
      }
    }
    asymbol *sym = *ptr->sym_ptr_ptr;
    Elf64_Mips_Internal_Rela m{};
    m.r_offset = ptr->address + base;
    if (sym == last_sym) {
      m.r_sym = static_cast<std::uint32_t>(last_sym_idx);
    } else if (is_abs_zero(ptr)) {
      m.r_sym = 0;
    } else {
      last_sym = sym;
      last_sym_idx = _kix_elf_symbol_from_kix_symbol(akix, ptr->sym_ptr_ptr);
      if (last_sym_idx < 0) {
        *failedp = true;
        return;
      }
      m.r_sym = static_cast<std::uint32_t>(last_sym_idx);
    }
    if (sym && sym->the_kix && sym->the_kix->xvec != akix->xvec && !_kix_elf_validate_reloc(akix, ptr)) {
      *failedp = true;
      return;
    }
    m.r_ssym = RSS_UNDEF;
    m.r_type = static_cast<unsigned char>(ptr->howto->type);
    m.r_type2 = n > 1 ? static_cast<unsigned char>(sec->orelocation[idx + 1]->howto->type) : 0;
    m.r_type3 = n > 2 ? static_cast<unsigned char>(sec->orelocation[idx + 2]->howto->type) : 0;
    kix_byte *ext = contents + written * entsize;
    if (is_rela) {
      m.r_addend = static_cast<std::int64_t>(ptr->addend);
      mips_elf64_swap_reloca_out(akix, &m, reinterpret_cast<Elf64_Mips_External_Rela *>(ext));
    } else {
      mips_elf64_swap_reloc_out(akix, &m, reinterpret_cast<Elf64_Mips_External_Rel *>(ext));
    }
    idx += n;
  }
  if (written != count)
    kix_assert(reporting_file, is_rela ? report_line::rela_written : report_line::rel_written);
}

// ===========================================================================
// The record table of the 64-bit MIPS back-end tables: the generic 64-bit
// sizes and functions, but relocation records of three relocations each
// (int_rels_per_ext_rel and the relocation functions differ).  It is
// written out whole rather than copied from the generic record so that it
// is ready before any table that points at it is built.
extern const elf_size_info mips_elf64_size_info = {
    .sizeof_ehdr = sizeof(Elf64_External_Ehdr),
    .sizeof_phdr = sizeof(Elf64_External_Phdr),
    .sizeof_shdr = sizeof(Elf64_External_Shdr),
    .sizeof_rel = rel_size,
    .sizeof_rela = rela_size,
    .sizeof_sym = sizeof(Elf64_External_Sym),
    .sizeof_dyn = sizeof(Elf64_External_Dyn),
    .sizeof_note = 13,  // the three note words and the first name byte
    .sizeof_hash_entry = 4,
    .int_rels_per_ext_rel = 3,
    .arch_size = 64,
    .log_file_align = 3,
    .elfclass = ELFCLASS64,
    .ev_current = EV_CURRENT,
    .write_out_phdrs = kix_elf64_write_out_phdrs,
    .write_shdrs_and_ehdr = kix_elf64_write_shdrs_and_ehdr,
    .checksum_contents = kix_elf64_checksum_contents,
    .write_relocs = mips_elf64_write_relocs,
    .swap_symbol_in = kix_elf64_swap_symbol_in,
    .swap_symbol_out = kix_elf64_swap_symbol_out,
    .slurp_reloc_table = mips_elf64_slurp_reloc_table,
    .slurp_symbol_table = kix_elf64_slurp_symbol_table,
    .swap_dyn_in = kix_elf64_swap_dyn_in,
    .swap_dyn_out = kix_elf64_swap_dyn_out,
    .swap_reloc_in = mips_elf64_be_swap_reloc_in,
    .swap_reloc_out = mips_elf64_be_swap_reloc_out,
    .swap_reloca_in = mips_elf64_be_swap_reloca_in,
    .swap_reloca_out = mips_elf64_be_swap_reloca_out,
};
