// The relocation descriptions of the 32-bit MIPS vectors (REL form only),
// the maps from the library's relocation codes, the lookups by number,
// code and name, and the conversion of a relocation record's type.
#include "elfxx-mips-howtos.h"

using namespace mips_howtos;

namespace {

template <std::size_t N>
struct table {
  reloc_howto_type rows[N];
};

template <std::size_t N>
constexpr table<N> copy_rows(const reloc_howto_type (&src)[N]) {
  table<N> t{};
  for (std::size_t i = 0; i < N; i++) t.rows[i] = src[i];
  return t;
}

table<R_MIPS_max> elf_mips_howto_table_rel = copy_rows(main_rows);
table<R_MIPS16_max - R_MIPS16_min> elf_mips16_howto_table_rel = copy_rows(mips16_rows);
table<R_MICROMIPS_max - R_MICROMIPS_min> elf_micromips_howto_table_rel = copy_rows(micromips_rows);

reloc_howto_type elf_mips_copy_howto = copy_row;
reloc_howto_type elf_mips_jump_slot_howto = jump_slot_row;
reloc_howto_type elf_mips_gnu_pcrel32 = pcrel32_row;
reloc_howto_type elf_mips_eh_howto = eh_row;
reloc_howto_type elf_mips_gnu_rel16_s2 = rel16_s2_row;
reloc_howto_type elf_mips_gnu_vtinherit_howto = vtinherit_row;
reloc_howto_type elf_mips_gnu_vtentry_howto = vtentry_row;
// Constructors of 64-bit ABIs: a 32-bit value sign-extended into 8 bytes.
reloc_howto_type elf_mips_ctor64_howto = row(18, "R_MIPS_64", 4, 32, 0, sign, bits64, true, m32, m32);

empty_rows unknown_rows = make_empty_rows();

constexpr elf_reloc_map mips_reloc_map[] = {
    {KIX_RELOC_NONE, 0},
    {KIX_RELOC_16, 1},
    {KIX_RELOC_32, 2},
    {KIX_RELOC_64, 18},
    {KIX_RELOC_MIPS_JMP, 4},
    {KIX_RELOC_HI16_S, 5},
    {KIX_RELOC_LO16, 6},
    {KIX_RELOC_GPREL16, 7},
    {KIX_RELOC_MIPS_LITERAL, 8},
    {KIX_RELOC_MIPS_GOT16, 9},
    {KIX_RELOC_16_PCREL_S2, 10},
    {KIX_RELOC_MIPS_CALL16, 11},
    {KIX_RELOC_GPREL32, 12},
    {KIX_RELOC_MIPS_GOT_HI16, 22},
    {KIX_RELOC_MIPS_GOT_LO16, 23},
    {KIX_RELOC_MIPS_CALL_HI16, 30},
    {KIX_RELOC_MIPS_CALL_LO16, 31},
    {KIX_RELOC_MIPS_SUB, 24},
    {KIX_RELOC_MIPS_GOT_PAGE, 20},
    {KIX_RELOC_MIPS_GOT_OFST, 21},
    {KIX_RELOC_MIPS_GOT_DISP, 19},
    {KIX_RELOC_MIPS_JALR, 37},
};

// A type number no table holds is reported with a fixed position, this file
// name and a line number that stands in for the source position of the
// check; it stays fixed whatever the layout of this file.
constexpr const char *reporting_file = "elf32-mips.cpp";
constexpr int bad_type_line = 2109;

// GP-relative kinds whose section-symbol addend is the file's GP value.
bool takes_file_gp(unsigned int type) {
  switch (type) {
    case R_MIPS_GPREL16:
    case R_MIPS_LITERAL:
    case R_MIPS16_GPREL:
    case R_MICROMIPS_GPREL16:
    case R_MICROMIPS_LITERAL:
    case R_MICROMIPS_GPREL7_S2:
      return true;
    default:
      return false;
  }
}

}  // namespace

reloc_howto_type *mips_elf32_rtype_to_howto(unsigned int r_type, kix_boolean) {
  if (r_type < R_MIPS_max) return &elf_mips_howto_table_rel.rows[r_type];
  if (r_type >= R_MIPS16_min && r_type < R_MIPS16_max)
    return &elf_mips16_howto_table_rel.rows[r_type - R_MIPS16_min];
  if (r_type >= R_MICROMIPS_min && r_type < R_MICROMIPS_max)
    return &elf_micromips_howto_table_rel.rows[r_type - R_MICROMIPS_min];
  switch (r_type) {
    case R_MIPS_COPY:
      return &elf_mips_copy_howto;
    case R_MIPS_JUMP_SLOT:
      return &elf_mips_jump_slot_howto;
    case R_MIPS_PC32:
      return &elf_mips_gnu_pcrel32;
    case R_MIPS_EH:
      return &elf_mips_eh_howto;
    case R_MIPS_GNU_REL16_S2:
      return &elf_mips_gnu_rel16_s2;
    case R_MIPS_GNU_VTINHERIT:
      return &elf_mips_gnu_vtinherit_howto;
    case R_MIPS_GNU_VTENTRY:
      return &elf_mips_gnu_vtentry_howto;
    default:
      break;
  }
  kix_assert(reporting_file, bad_type_line);
  // Reading goes on with a description that has no name and changes nothing.
  return &unknown_rows.rows[r_type & 0xff];
}

void mips_info_to_howto_rel(kix *akix, arelent *cache_ptr, Elf_Internal_Rela *dst) {
  const unsigned int r_type = static_cast<unsigned int>(dst->r_info & 0xff);
  cache_ptr->howto = get_elf_backend_data(akix)->elf_backend_mips_rtype_to_howto(r_type, false);
  // The file's GP value goes with a section symbol's GP-relative
  // relocation, so that it survives later changes of the symbol.
  const asymbol *sym = cache_ptr->sym_ptr_ptr ? *cache_ptr->sym_ptr_ptr : nullptr;
  if (sym && (sym->flags & KIX_SYM_SECTION_SYM) && takes_file_gp(r_type))
    cache_ptr->addend = elf_tdata(akix)->gp;
}

void mips_info_to_howto_rela(kix *akix, arelent *cache_ptr, Elf_Internal_Rela *dst) {
  mips_info_to_howto_rel(akix, cache_ptr, dst);
}

reloc_howto_type *kix_elf32_kix_reloc_type_lookup(kix *akix, kix_reloc_code_real_type code) {
  if (reloc_howto_type *h = code_lookup(mips_reloc_map, code, elf_mips_howto_table_rel.rows,
                                        elf_mips16_howto_table_rel.rows, elf_micromips_howto_table_rel.rows))
    return h;
  switch (code) {
    case KIX_RELOC_32_PCREL:
      return &elf_mips_gnu_pcrel32;
    case KIX_RELOC_MIPS_EH:
      return &elf_mips_eh_howto;
    case KIX_RELOC_MIPS_COPY:
      return &elf_mips_copy_howto;
    case KIX_RELOC_MIPS_JUMP_SLOT:
      return &elf_mips_jump_slot_howto;
    case KIX_RELOC_VTABLE_INHERIT:
      return &elf_mips_gnu_vtinherit_howto;
    case KIX_RELOC_VTABLE_ENTRY:
      return &elf_mips_gnu_vtentry_howto;
    case KIX_RELOC_CTOR:
      // Constructors are 64-bit words under the 64-bit ABIs.
      if (elf_elfheader(akix)->e_flags & (E_MIPS_ABI_O64 | E_MIPS_ABI_EABI64)) return &elf_mips_ctor64_howto;
      return &elf_mips_howto_table_rel.rows[R_MIPS_32];
    default:
      kix_set_error(kix_error_bad_value);
      return nullptr;
  }
}

reloc_howto_type *kix_elf32_kix_reloc_name_lookup(kix *, const char *r_name) {
  return name_lookup(
      {elf_mips_howto_table_rel.rows, elf_mips16_howto_table_rel.rows, elf_micromips_howto_table_rel.rows},
      {&elf_mips_gnu_pcrel32, &elf_mips_gnu_rel16_s2, &elf_mips_gnu_vtinherit_howto,
       &elf_mips_gnu_vtentry_howto, &elf_mips_copy_howto, &elf_mips_jump_slot_howto, &elf_mips_eh_howto},
      r_name);
}
