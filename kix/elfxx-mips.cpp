// What the 32- and 64-bit MIPS ELF back ends share: the per-file and
// per-section records, the MIPS section types and the names they need, the
// register information of ".reginfo" and ".MIPS.options" (which carries the
// file's GP value), the special section indices of symbols, small and
// allocated commons, compressed-code function marks, the local-label and
// special-symbol tests, the machine named by the header flags, the core-note
// readers, and the back-end table and vector that every MIPS table and
// vector of a class starts from.
#include "elfxx-mips.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ecoff-kix.h"
#include "elfxx-mips-link.h"

// ===========================================================================
// Identity.

irix_compat_t mips_elf_irix_compat(kix *akix) {
  // The hook is optional. A back end that leaves it null gets ict_none, so callers can ask about
  // IRIX without testing the table themselves.
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (!bed->elf_backend_mips_irix_compat) return ict_none;
  return static_cast<irix_compat_t>(bed->elf_backend_mips_irix_compat(akix));
}

namespace {

// Lumps the IRIX levels together. Code that must tell ict_irix6 from the others, as small_common
// does, has to ask mips_elf_irix_compat directly.
bool is_irix(kix *akix) {
  return mips_elf_irix_compat(akix) != ict_none;
}

// n32 and the 64-bit ABIs name their options section differently from o32.
bool new_abi(kix *akix) {
  // An n32 file is of the 32-bit ELF class, so the class test alone would take it for o32; the
  // EF_MIPS_ABI2 flag is what tells them apart.
  return (elf_elfheader(akix)->e_flags & EF_MIPS_ABI2) != 0 || mips_elf_64bit_p(akix);
}

}  // namespace

// The answer follows e_flags at the time of the call. Asked before EF_MIPS_ABI2 is set in the
// header, an n32 file would still get ".options".
const char *mips_elf_options_section_name(kix *akix) {
  return new_abi(akix) ? ".MIPS.options" : ".options";
}

namespace {

// The field value is kept at its place inside the flag word, not shifted down, so it compares
// directly with the masked flags. Both tables use this form, each with its own mask.
struct flag_machine {
  flagword field;
  unsigned long mach;
};

// Machines named by the machine field of the flags (EF_MIPS_MACH).
const flag_machine machine_fields[] = {
    {E_MIPS_MACH_3900, 3900},    {E_MIPS_MACH_4010, 4010},   {E_MIPS_MACH_4100, 4100},
    {E_MIPS_MACH_4650, 4650},    {E_MIPS_MACH_4120, 4120},   {E_MIPS_MACH_4111, 4111},
    {E_MIPS_MACH_SB1, 12310201}, {E_MIPS_MACH_OCTEON, 6501}, {E_MIPS_MACH_XLR, 887682},
    {E_MIPS_MACH_OCTEON2, 6502}, {E_MIPS_MACH_5400, 5400},   {E_MIPS_MACH_5900, 5900},
    {E_MIPS_MACH_5500, 5500},    {E_MIPS_MACH_9000, 9000},   {E_MIPS_MACH_LS2E, 3001},
    {E_MIPS_MACH_LS2F, 3002},    {E_MIPS_MACH_LS3A, 3003},
};

// Machines named by the architecture level (EF_MIPS_ARCH) when the machine
// field names none.
const flag_machine architecture_levels[] = {
    {E_MIPS_ARCH_1, 3000}, {E_MIPS_ARCH_2, 6000},  {E_MIPS_ARCH_3, 4000},
    {E_MIPS_ARCH_4, 8000}, {E_MIPS_ARCH_5, 5},     {E_MIPS_ARCH_32, 32},
    {E_MIPS_ARCH_64, 64},  {E_MIPS_ARCH_32R2, 33}, {E_MIPS_ARCH_64R2, 65},
};

}  // namespace

// The machine field is looked at first because it is the more exact of the two. Flags that hold
// both E_MIPS_MACH_SB1 and E_MIPS_ARCH_64 give 12310201, not 64.
unsigned long _kix_elf_mips_mach(flagword flags) {
  for (const flag_machine &row : machine_fields)
    if ((flags & EF_MIPS_MACH) == row.field) return row.mach;
  // Reached when the machine field is empty, but also when it holds a value that the first table
  // lacks, so such a file still gets the machine of its architecture level. E_MIPS_ARCH_64R2 alone
  // gives 65.
  for (const flag_machine &row : architecture_levels)
    if ((flags & EF_MIPS_ARCH) == row.field) return row.mach;
  // An architecture level of no known kind: the first MIPS machine.
  return 3000;
}

// ===========================================================================
// Register-information and option records, in the header byte order.

void kix_mips_elf32_swap_reginfo_in(kix *akix, const Elf32_External_RegInfo *ex, Elf32_RegInfo *in) {
  const kix_target *t = akix->xvec;
  in->ri_gprmask = static_cast<std::uint32_t>(t->kix_h_getx32(ex->ri_gprmask));
  for (int i = 0; i < 4; i++)
    in->ri_cprmask[i] = static_cast<std::uint32_t>(t->kix_h_getx32(ex->ri_cprmask[i]));
  // The GP value is the one signed field. Reading it signed keeps its meaning when it is later
  // widened to a kix_vma: 0x80008000 has to become 0xffffffff80008000, the form in which MIPS
  // holds 32-bit addresses.
  in->ri_gp_value = static_cast<std::int32_t>(t->kix_h_getx_signed_32(ex->ri_gp_value));
}

void kix_mips_elf32_swap_reginfo_out(kix *akix, const Elf32_RegInfo *in, Elf32_External_RegInfo *ex) {
  const kix_target *t = akix->xvec;
  t->kix_h_putx32(in->ri_gprmask, ex->ri_gprmask);
  for (int i = 0; i < 4; i++) t->kix_h_putx32(in->ri_cprmask[i], ex->ri_cprmask[i]);
  // The cast hands over the plain 32-bit pattern, so a negative value is stored as its four bytes
  // and the signed read in the swap-in function gives the same number back.
  t->kix_h_putx32(static_cast<std::uint32_t>(in->ri_gp_value), ex->ri_gp_value);
}

void kix_mips_elf64_swap_reginfo_in(kix *akix, const Elf64_External_RegInfo *ex, Elf64_Internal_RegInfo *in) {
  const kix_target *t = akix->xvec;
  in->ri_gprmask = static_cast<std::uint32_t>(t->kix_h_getx32(ex->ri_gprmask));
  // The padding word is carried along too, so that reading a record and writing it back gives the
  // same bytes.
  in->ri_pad = static_cast<std::uint32_t>(t->kix_h_getx32(ex->ri_pad));
  for (int i = 0; i < 4; i++)
    in->ri_cprmask[i] = static_cast<std::uint32_t>(t->kix_h_getx32(ex->ri_cprmask[i]));
  // Here the record holds the full 64 bits, so nothing has to be extended.
  in->ri_gp_value = static_cast<std::int64_t>(t->kix_h_getx64(ex->ri_gp_value));
}

void kix_mips_elf64_swap_reginfo_out(kix *akix, const Elf64_Internal_RegInfo *in,
                                     Elf64_External_RegInfo *ex) {
  const kix_target *t = akix->xvec;
  t->kix_h_putx32(in->ri_gprmask, ex->ri_gprmask);
  t->kix_h_putx32(in->ri_pad, ex->ri_pad);
  for (int i = 0; i < 4; i++) t->kix_h_putx32(in->ri_cprmask[i], ex->ri_cprmask[i]);
  t->kix_h_putx64(static_cast<std::uint64_t>(in->ri_gp_value), ex->ri_gp_value);
}

void kix_mips_elf_swap_options_in(kix *akix, const Elf_External_Options *ex, Elf_Internal_Options *in) {
  const kix_target *t = akix->xvec;
  // Kind and size are single bytes and need no byte order. A size is therefore at most 255, and it
  // counts the 8-byte header as well as the body.
  in->kind = ex->kind[0];
  in->size = ex->size[0];
  in->section = static_cast<std::uint16_t>(t->kix_h_getx16(ex->section));
  in->info = static_cast<std::uint32_t>(t->kix_h_getx32(ex->info));
}

void kix_mips_elf_swap_options_out(kix *akix, const Elf_Internal_Options *in, Elf_External_Options *ex) {
  const kix_target *t = akix->xvec;
  ex->kind[0] = in->kind;
  ex->size[0] = in->size;
  t->kix_h_putx16(in->section, ex->section);
  t->kix_h_putx32(in->info, ex->info);
}

// ===========================================================================
// Per-file and per-section records.

kix_boolean _kix_mips_elf_mkobject(kix *akix) {
  // The MIPS_ELF_DATA tag is the same value that _kix_mips_elf_backend_data puts in target_id.
  // Keep the two equal, since they name the same kind of per-file record.
  return kix_elf_allocate_object(akix, sizeof(mips_elf_obj_tdata), MIPS_ELF_DATA);
}

kix_boolean _kix_mips_elf_new_section_hook(kix *akix, asection *sec) {
  // The MIPS record is hung on the section before the generic hook runs, and one that is already
  // there is kept. It starts zeroed, so u.tdata is null until option contents are stored in it;
  // _kix_mips_elf_section_processing relies on that test.
  if (!sec->used_by_kix) {
    sec->used_by_kix = kix_zalloc(akix, sizeof(_mips_elf_section_data));
    if (!sec->used_by_kix) return false;
  }
  return _kix_elf_new_section_hook(akix, sec);
}

// ===========================================================================
// Options walk.  One walk serves reading (where the GP value is taken from
// each register-information option) and writing (where the file's GP value
// is put back at the same places).  Every record read lies inside the
// section: an option's header needs 8 bytes, and a register-information
// record that would run past the end ends the walk unread.

namespace {

// What walk_options hands to its visitor. The reader uses only the GP value and the writer only
// the offset, to which it adds the section's file position and the place of the field.
struct reginfo_option {
  std::size_t offset;  // of the option header within the section
  kix_vma gp;          // the record's GP value, sign-extended
};

// The register-information record of one ELF class: its external and host
// forms and the conversion between them.
template <int Bits>
struct reginfo_class;

template <>
struct reginfo_class<32> {
  using external = Elf32_External_RegInfo;
  using internal = Elf32_RegInfo;
  // Bound at compile time together with the record types, so a walk cannot pair the layout of one
  // class with the conversion of the other.
  static constexpr auto swap_in = kix_mips_elf32_swap_reginfo_in;
};

template <>
struct reginfo_class<64> {
  using external = Elf64_External_RegInfo;
  using internal = Elf64_Internal_RegInfo;
  static constexpr auto swap_in = kix_mips_elf64_swap_reginfo_in;
};

// The GP value of the record at RECORD, sign-extended.
template <class R>
kix_vma reginfo_gp(kix *akix, const kix_byte *record) {
  // The host record has a 32-bit or a 64-bit signed GP field depending on R. Going through int64_t
  // gives one result type for both: a 32-bit 0x80008000 comes out as 0xffffffff80008000, while a
  // 64-bit value passes unchanged.
  typename R::internal in;
  R::swap_in(akix, reinterpret_cast<const typename R::external *>(record), &in);
  return static_cast<kix_vma>(static_cast<std::int64_t>(in.ri_gp_value));
}

// Calls visit(option) for each register-information option in
// [contents, contents + size).
template <class R, typename Visit>
bool walk_options(kix *akix, const kix_byte *contents, kix_size_type size, Visit visit) {
  // The size of the record in the file, without the option header: 24 bytes for the 32-bit class
  // and 40 for the 64-bit class.
  constexpr std::size_t record = sizeof(typename R::external);
  kix_cursor c(contents, size, akix->xvec->header_byteorder == KIX_ENDIAN_BIG);
  // The test guarantees a whole header before it is read. A tail shorter than 8 bytes is left
  // alone and ends the walk without a message.
  while (c.left() >= sizeof(Elf_External_Options)) {
    const std::size_t pos = c.offset();
    Elf_Internal_Options intopt;
    kix_mips_elf_swap_options_in(akix, reinterpret_cast<const Elf_External_Options *>(c.p), &intopt);
    // A size of 0 would keep the cursor on the same option for good, and sizes 1 to 7 would place
    // the next header inside this one. The walk stops here, yet the result stays true and options
    // already visited keep their effect.
    if (intopt.size < sizeof(Elf_External_Options)) {
      (*_kix_error_handler)(_("%B: Warning: bad `%s' option size %u smaller than its header"), akix,
                            mips_elf_options_section_name(akix), static_cast<unsigned int>(intopt.size));
      break;
    }
    if (intopt.kind == ODK_REGINFO) {
      // A copy of the cursor looks into the body, so the main cursor stays on the option header
      // and the step at the end of the loop can use the option's own size. For an option of size
      // 32 at offset 0 the record starts at 8 and the next header at 32.
      kix_cursor body = c;
      body.skip(sizeof(Elf_External_Options));
      const kix_cursor rec = body.sub(record);
      if (!rec.ok) break;
      // A false from the visitor is the only way this function returns false. Malformed input ends
      // the loop and still counts as success.
      if (!visit(reginfo_option{pos, reginfo_gp<R>(akix, rec.start)})) return false;
    }
    // An option whose size leads past the end of the section is the last one handled; there is no
    // place to look for another header.
    if (!c.skip(intopt.size)) break;
  }
  return true;
}

}  // namespace

// ===========================================================================
// Reading section headers.

namespace {

// A name rule: the whole name, or a prefix of it.
struct name_rule {
  // A null text marks a rule that is not in use, as in the rows of mips_section_types that know
  // only one name.
  const char *text;
  bool prefix;
};

bool name_fits(const char *name, const name_rule &r) {
  // Must come first, because the string functions below cannot take a null text.
  if (!r.text) return false;
  // Only the length of the rule's text is compared, so ".gptab." fits ".gptab.sdata" and also the
  // bare ".gptab.".
  if (r.prefix) return std::strncmp(name, r.text, std::strlen(r.text)) == 0;
  return std::strcmp(name, r.text) == 0;
}

// The names a MIPS section type must have to be accepted on reading, and
// the library flags it adds.
struct mips_section_type {
  unsigned int type;
  name_rule first, second;
  // Added to the flags the generic code has given the section; a row never takes flags away.
  flagword flags;
};

const mips_section_type mips_section_types[] = {
    {SHT_MIPS_LIBLIST, {".liblist", false}, {nullptr, false}, 0},
    {SHT_MIPS_MSYM, {".msym", false}, {nullptr, false}, 0},
    {SHT_MIPS_CONFLICT, {".conflict", false}, {nullptr, false}, 0},
    {SHT_MIPS_GPTAB, {".gptab.", true}, {nullptr, false}, 0},
    {SHT_MIPS_UCODE, {".ucode", false}, {nullptr, false}, 0},
    {SHT_MIPS_DEBUG, {".mdebug", false}, {nullptr, false}, SEC_DEBUGGING},
    {SHT_MIPS_REGINFO, {".reginfo", false}, {nullptr, false}, SEC_LINK_ONCE | SEC_LINK_DUPLICATES_SAME_SIZE},
    {SHT_MIPS_IFACE, {".MIPS.interfaces", false}, {nullptr, false}, 0},
    {SHT_MIPS_CONTENT, {".MIPS.content", true}, {nullptr, false}, 0},
    {SHT_MIPS_OPTIONS, {".MIPS.options", false}, {".options", false}, 0},
    {SHT_MIPS_DWARF, {".debug_", true}, {".zdebug_", true}, 0},
    {SHT_MIPS_SYMBOL_LIB, {".MIPS.symlib", false}, {nullptr, false}, 0},
    {SHT_MIPS_EVENTS, {".MIPS.events", true}, {".MIPS.post_rel", true}, 0},
};

const mips_section_type *find_mips_section_type(unsigned int type) {
  for (const mips_section_type &row : mips_section_types)
    if (row.type == type) return &row;
  // Null means that the table sets no rule for this type. The caller then skips the name test and
  // the extra flags and leaves the section to the generic code.
  return nullptr;
}

bool header_name_fits(const mips_section_type &row, const Elf_Internal_Shdr *hdr, const char *name) {
  // One fitting name is enough. Where the second rule is unused it never fits, so the first alone
  // decides.
  if (!name_fits(name, row.first) && !name_fits(name, row.second)) return false;
  // The register information is one fixed record.
  return row.type != SHT_MIPS_REGINFO || hdr->sh_size == sizeof(Elf32_External_RegInfo);
}

// Reads a fixed 24 bytes. That matches the section because header_name_fits has already refused a
// register-information header of another size.
bool read_reginfo_gp(kix *akix, asection *sec) {
  Elf32_External_RegInfo ext;
  if (!kix_get_section_contents(akix, sec, &ext, 0, sizeof ext)) return false;
  Elf32_RegInfo s;
  kix_mips_elf32_swap_reginfo_in(akix, &ext, &s);
  elf_tdata(akix)->gp = static_cast<kix_vma>(static_cast<std::int64_t>(s.ri_gp_value));
  return true;
}

bool read_options_gp(kix *akix, Elf_Internal_Shdr *hdr, asection *sec) {
  // The range named by the header is tested against the file before contents are fetched, so a
  // header that claims more than the file holds fails here and not after a large allocation.
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size)) return false;
  kix_byte *raw = nullptr;
  const bool read = kix_malloc_and_get_section(akix, sec, &raw);
  // Ownership is taken before the result is looked at, so a buffer that was allocated before a
  // failed read is freed as well.
  const kix_unique_ptr<kix_byte> contents(raw);
  if (!read) return false;
  // The class arrives as the type of the argument, which lets its value serve as a template
  // argument. The body is compiled once for each class and picked by the file.
  return mips_elf_with_class(akix, [akix, &contents, sec](auto bits) {
    walk_options<reginfo_class<decltype(bits)::value>>(akix, contents.get(), sec->size,
                                                       [akix](const reginfo_option &opt) {
                                                         // Each register-information option overwrites the
                                                         // value, so with several of them the last one in the
                                                         // section wins. The visitor never stops the walk,
                                                         // which is why its result is not looked at.
                                                         elf_tdata(akix)->gp = opt.gp;
                                                         return true;
                                                       });
    return true;
  });
}

}  // namespace

kix_boolean _kix_mips_elf_section_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name,
                                            int shindex) {
  // The order matters. The name and size are judged before a section is made, the flags need the
  // finished section in hdr->kix_section, and the GP value is read last because that goes through
  // the section too. A false return refuses the header.
  const mips_section_type *row = find_mips_section_type(hdr->sh_type);
  if (row && !header_name_fits(*row, hdr, name)) return false;
  if (!_kix_elf_make_section_from_shdr(akix, hdr, name, shindex)) return false;
  asection *sec = hdr->kix_section;
  if (row && row->flags != 0 && !kix_set_section_flags(akix, sec, sec->flags | row->flags)) return false;
  if (hdr->sh_type == SHT_MIPS_REGINFO) return read_reginfo_gp(akix, sec);
  // Both readers store into the same gp field of the file. If a file has ".reginfo" as well as an
  // options section, the header handled later decides the value.
  if (hdr->sh_type == SHT_MIPS_OPTIONS) return read_options_gp(akix, hdr, sec);
  return true;
}

// ===========================================================================
// Output section headers.

namespace {

// "plain" rows are fully described by the table. "irix_only" adds a test before the row applies,
// and the other kinds compute a field from the section, its name or the file in apply_fake_rule.
enum class fake_kind { plain, liblist, mdebug, reginfo, irix_only, dwarf };

// Output header rules by section name; the first that fits applies.  A type
// of 0 leaves sh_type alone, an entsize of -1 leaves sh_entsize alone.
struct fake_rule {
  name_rule name;
  fake_kind kind;
  unsigned int type;
  kix_vma flags;
  int entsize;
};

// In the ".hash", ".dynamic" and ".dynstr" rows the entsize of 0 is a real value: it clears
// sh_entsize on IRIX, where -1 would have kept it. Their type of 0 leaves sh_type as it was.
const fake_rule fake_rules[] = {
    {{".liblist", false}, fake_kind::liblist, SHT_MIPS_LIBLIST, 0, -1},
    {{".conflict", false}, fake_kind::plain, SHT_MIPS_CONFLICT, 0, -1},
    {{".gptab.", true}, fake_kind::plain, SHT_MIPS_GPTAB, 0, 8},
    {{".ucode", false}, fake_kind::plain, SHT_MIPS_UCODE, 0, -1},
    {{".mdebug", false}, fake_kind::mdebug, SHT_MIPS_DEBUG, 0, -1},
    {{".reginfo", false}, fake_kind::reginfo, SHT_MIPS_REGINFO, 0, -1},
    {{".hash", false}, fake_kind::irix_only, 0, 0, 0},
    {{".dynamic", false}, fake_kind::irix_only, 0, 0, 0},
    {{".dynstr", false}, fake_kind::irix_only, 0, 0, 0},
    {{".got", false}, fake_kind::plain, 0, SHF_MIPS_GPREL, -1},
    {{".srdata", false}, fake_kind::plain, 0, SHF_MIPS_GPREL, -1},
    {{".sdata", false}, fake_kind::plain, 0, SHF_MIPS_GPREL, -1},
    {{".sbss", false}, fake_kind::plain, 0, SHF_MIPS_GPREL, -1},
    {{".lit4", false}, fake_kind::plain, 0, SHF_MIPS_GPREL, -1},
    {{".lit8", false}, fake_kind::plain, 0, SHF_MIPS_GPREL, -1},
    {{".MIPS.interfaces", false}, fake_kind::plain, SHT_MIPS_IFACE, SHF_MIPS_NOSTRIP, -1},
    {{".MIPS.content", true}, fake_kind::plain, SHT_MIPS_CONTENT, SHF_MIPS_NOSTRIP, -1},
    {{".MIPS.options", false}, fake_kind::plain, SHT_MIPS_OPTIONS, SHF_MIPS_NOSTRIP, 1},
    {{".options", false}, fake_kind::plain, SHT_MIPS_OPTIONS, SHF_MIPS_NOSTRIP, 1},
    {{".debug_", true}, fake_kind::dwarf, SHT_MIPS_DWARF, 0, -1},
    {{".zdebug_", true}, fake_kind::dwarf, SHT_MIPS_DWARF, 0, -1},
    {{".MIPS.symlib", false}, fake_kind::plain, SHT_MIPS_SYMBOL_LIB, 0, -1},
    {{".MIPS.events", true}, fake_kind::plain, SHT_MIPS_EVENTS, SHF_MIPS_NOSTRIP, -1},
    {{".MIPS.post_rel", true}, fake_kind::plain, SHT_MIPS_EVENTS, SHF_MIPS_NOSTRIP, -1},
    {{".msym", false}, fake_kind::plain, SHT_MIPS_MSYM, SHF_ALLOC, 8},
};

// Size of one ".liblist" record.
constexpr kix_size_type liblist_record_size = 20;

void apply_fake_rule(kix *akix, const fake_rule &r, Elf_Internal_Shdr *hdr, asection *sec, const char *name) {
  const bool dynamic = (akix->flags & DYNAMIC) != 0;
  if (r.type != 0) hdr->sh_type = r.type;
  // Flags are added to those already in the header, whereas type and entry size replace what was
  // there.
  hdr->sh_flags |= r.flags;
  if (r.entsize >= 0) hdr->sh_entsize = static_cast<kix_vma>(r.entsize);
  // Runs after the table values are in place, so an entry size set below is the final one for this
  // call.
  switch (r.kind) {
    case fake_kind::liblist:
      // The count of whole records: 60 bytes give 3, and a remainder shorter than 20 bytes is
      // dropped by the division.
      hdr->sh_info = static_cast<std::uint32_t>(sec->size / liblist_record_size);
      break;
    case fake_kind::mdebug:
      // Only a dynamic IRIX file gets 0; a relocatable IRIX file and files for other systems get
      // 1.
      hdr->sh_entsize = is_irix(akix) && dynamic ? 0 : 1;
      break;
    case fake_kind::reginfo:
      // The condition is turned round from ".mdebug": a non-dynamic IRIX file gets 1, the others
      // the true record size of 24.
      hdr->sh_entsize = is_irix(akix) && !dynamic ? 1 : sizeof(Elf32_External_RegInfo);
      break;
    case fake_kind::dwarf:
      // The 12 characters are the whole of ".debug_frame", so longer names that begin with it fit
      // too. The compressed ".zdebug_frame" does not, although it shares the rule kind.
      if (is_irix(akix) && std::strncmp(name, ".debug_frame", 12) == 0) hdr->sh_flags |= SHF_MIPS_NOSTRIP;
      break;
    case fake_kind::plain:
    case fake_kind::irix_only:
      break;
  }
}

}  // namespace

kix_boolean _kix_mips_elf_fake_sections(kix *akix, Elf_Internal_Shdr *hdr, asection *sec) {
  const char *name = sec->name;
  // A section without a name matches no rule. Its header is left as the generic code made it, and
  // that is not an error.
  if (!name) return true;
  for (const fake_rule &r : fake_rules) {
    if (!name_fits(name, r.name)) continue;
    // Elsewhere than on IRIX the search goes on, but no later row fits these three names, so their
    // headers stay unchanged.
    if (r.kind == fake_kind::irix_only && !is_irix(akix)) continue;
    apply_fake_rule(akix, r, hdr, sec, name);
    break;
  }
  return true;
}

// ===========================================================================
// Final touches to headers as they are written.

namespace {

// Fails on a seek error and on a short write alike. The file position is left behind the written
// bytes and is not put back.
bool write_at(kix *akix, file_ptr pos, const void *buf, kix_size_type size) {
  return kix_seek(akix, pos, SEEK_SET) == 0 && kix_bwrite(buf, size, akix) == static_cast<file_ptr>(size);
}

// Offset of ri_gp_value in ".reginfo".
constexpr file_ptr reginfo_gp_offset = offsetof(Elf32_External_RegInfo, ri_gp_value);

bool write_reginfo_gp(kix *akix, Elf_Internal_Shdr *hdr) {
  // A section of any other size is not one record: writing at +20 would
  // land in whatever follows it.
  if (hdr->sh_size != sizeof(Elf32_External_RegInfo)) {
    // The odd size is flagged, but the result is still true: the output goes on and the section
    // keeps the bytes it has.
    KIX_FAIL();
    return true;
  }
  // The four bytes go straight into the file. If the section were also held in memory, writing
  // that copy out later would put the old value back.
  KIX_ASSERT(hdr->contents == nullptr);
  kix_byte buf[4];
  // Only the low 32 bits fit the field, so 0xffffffff80008000 is stored as 0x80008000, which the
  // signed read in the swap-in function turns back. With the section at file offset 0x1000 the
  // bytes land at 0x1014.
  akix->xvec->kix_h_putx32(elf_tdata(akix)->gp, buf);
  return write_at(akix, hdr->sh_offset + reginfo_gp_offset, buf, sizeof buf);
}

// The options are found in the copy in memory, but the new value is written to the file; the copy
// keeps its old GP value. The contents must be hdr->sh_size bytes long, since that is the bound of
// the walk.
bool write_options_gp(kix *akix, Elf_Internal_Shdr *hdr, const kix_byte *contents) {
  return mips_elf_with_class(akix, [akix, hdr, contents](auto bits) {
    using R = reginfo_class<decltype(bits)::value>;
    using external = typename R::external;
    // The GP value lies after the option header, at its place in the record.
    constexpr file_ptr gp_offset = sizeof(Elf_External_Options) + offsetof(external, ri_gp_value);
    return walk_options<R>(akix, contents, hdr->sh_size, [akix, hdr](const reginfo_option &opt) {
      // Four or eight bytes, taken from the field of the class, so the bit count passed below is
      // 32 or 64.
      kix_byte buf[sizeof(external::ri_gp_value)];
      kix_put_bits(elf_tdata(akix)->gp, buf, static_cast<int>(8 * sizeof buf),
                   akix->xvec->header_byteorder == KIX_ENDIAN_BIG);
      // Section position, option offset and field offset add up. In a 32-bit file the field is 8 +
      // 20 = 28 bytes into the option, so an option at offset 40 is patched at 68; in a 64-bit
      // file the field lies 8 + 32 = 40 bytes in. A failed write ends the walk and is reported.
      return write_at(akix, hdr->sh_offset + static_cast<file_ptr>(opt.offset) + gp_offset, buf, sizeof buf);
    });
  });
}

void finish_small_data_header(Elf_Internal_Shdr *hdr) {
  // Works from the name of the section behind the header, so a header without a section, or one
  // whose section has no name, is left as it is.
  const asection *sec = hdr->kix_section;
  if (!sec || !sec->name) return;
  const char *name = sec->name;
  if (std::strcmp(name, ".sdata") == 0 || std::strcmp(name, ".lit8") == 0 ||
      std::strcmp(name, ".lit4") == 0) {
    // Adds to the flags but replaces the type, so the section counts as having contents in the
    // file. ".sbss" is not in this list, and its type stays untouched.
    hdr->sh_flags |= SHF_ALLOC | SHF_WRITE | SHF_MIPS_GPREL;
    hdr->sh_type = SHT_PROGBITS;
  } else if (std::strcmp(name, ".srdata") == 0) {
    // Like ".sdata" but without SHF_WRITE being added, as the data is read-only.
    hdr->sh_flags |= SHF_ALLOC | SHF_MIPS_GPREL;
    hdr->sh_type = SHT_PROGBITS;
  } else if (std::strcmp(name, ".compact_rel") == 0) {
    // An assignment, unlike the cases above: flags set earlier are dropped, SHF_ALLOC among them,
    // so the section takes no memory at run time.
    hdr->sh_flags = 0;
    hdr->sh_type = SHT_PROGBITS;
  } else if (std::strcmp(name, ".rtproc") == 0) {
    // Rounds the size up to a multiple of the alignment: 52 bytes at alignment 16 become 67 / 16 *
    // 16 = 64. An alignment of 0 must be kept out because it is the divisor, and a header with an
    // entry size is not padded.
    if (hdr->sh_addralign != 0 && hdr->sh_entsize == 0) {
      const kix_vma a = hdr->sh_addralign;
      hdr->sh_size = (hdr->sh_size + a - 1) / a * a;
    }
  }
}

}  // namespace

kix_boolean _kix_mips_elf_section_processing(kix *akix, Elf_Internal_Shdr *hdr) {
  // An empty register-information section is passed over, since it has no field to patch. A failed
  // write ends the processing of this header with false.
  if (hdr->sh_type == SHT_MIPS_REGINFO && hdr->sh_size > 0 && !write_reginfo_gp(akix, hdr)) return false;
  // Option contents are patched only if a copy was kept in u.tdata, because the walk needs it to
  // find the records. Without one the section is skipped and the call still succeeds. The tests
  // run from left to right, each guarding the pointer used by the next.
  if (hdr->sh_type == SHT_MIPS_OPTIONS && hdr->kix_section && mips_elf_section_data(hdr->kix_section) &&
      mips_elf_section_data(hdr->kix_section)->u.tdata &&
      !write_options_gp(akix, hdr, mips_elf_section_data(hdr->kix_section)->u.tdata))
    return false;
  finish_small_data_header(hdr);
  return true;
}

// True means that *retval holds the special index. On false it is untouched, and the caller must
// not read it.
kix_boolean _kix_mips_elf_section_from_kix_section(kix *, asection *sec, int *retval) {
  if (sec->name && std::strcmp(sec->name, ".scommon") == 0) {
    *retval = static_cast<int>(SHN_MIPS_SCOMMON);
    return true;
  }
  if (sec->name && std::strcmp(sec->name, ".acommon") == 0) {
    *retval = static_cast<int>(SHN_MIPS_ACOMMON);
    return true;
  }
  return false;
}

// ===========================================================================
// Symbols.

namespace {

// A section that belongs to no descriptor, with its own section symbol, made
// once for the whole process.
struct process_section {
  // Section and symbol sit in one object because they point at each other.
  asection section;
  asymbol symbol;
};

asection *make_process_section(process_section &p, const char *name, flagword flags) {
  // The name doubles as the mark that the object is already built: objects with static storage
  // start zeroed, so it is null only before the first call. Later calls return the same section
  // and ignore their other arguments.
  if (p.section.name) return &p.section;
  p.section.name = name;
  p.section.flags = flags;
  // The section is its own output section, so code that follows output_section from a common
  // symbol finds a valid pointer.
  p.section.output_section = &p.section;
  p.section.symbol = &p.symbol;
  // Points into the object itself, so a process_section must never be copied or moved once it is
  // made; the two statics below stay in place.
  p.section.symbol_ptr_ptr = &p.section.symbol;
  p.symbol.name = name;
  p.symbol.flags = KIX_SYM_SECTION_SYM;
  p.symbol.section = &p.section;
  return &p.section;
}

process_section acommon;
process_section scommon;

// The limit is inclusive: with a gp_size of 8, a value of 8 is small and 9 is not. Thread-local
// commons never count as small, and neither do commons of an IRIX 6 file, however small they are.
bool small_common(kix *akix, const elf_symbol_type *elfsym) {
  return elfsym->symbol.value <= elf_tdata(akix)->gp_size &&
         ELF_ST_TYPE(elfsym->internal_elf_sym.st_info) != STT_TLS && mips_elf_irix_compat(akix) != ict_irix6;
}

// A symbol given by address in a placeholder section: it moves to the real
// section of that name, when the file has one.
void move_to_named_section(kix *akix, asymbol *asym, const char *name) {
  asection *sec = kix_get_section_by_name(akix, name);
  // Without such a section the symbol keeps its placeholder section and its full address.
  if (!sec) return;
  asym->section = sec;
  // Turns the address into an offset within the section: 0x400120 in a ".text" that starts at
  // 0x400000 becomes 0x120.
  asym->value -= sec->vma;
}

// Compressed-code functions have odd addresses; the mark goes to st_other.
void mark_compressed_function(kix *akix, elf_symbol_type *elfsym) {
  Elf_Internal_Sym &isym = elfsym->internal_elf_sym;
  // An even value means ordinary code, or a function already marked: the step below clears the low
  // bit, so a second call changes nothing.
  if (ELF_ST_TYPE(isym.st_info) != STT_FUNC || (elfsym->symbol.value & 1) == 0) return;
  elfsym->symbol.value--;
  // The header flag chooses the mark for the whole file. For microMIPS the old ISA bits are
  // cleared first, because the mark is a value of that field and mixing it with leftover bits
  // would name something else.
  if (elf_elfheader(akix)->e_flags & EF_MIPS_ARCH_ASE_MICROMIPS)
    isym.st_other = static_cast<unsigned char>((isym.st_other & ~STO_MIPS_ISA) | STO_MICROMIPS);
  else
    isym.st_other = static_cast<unsigned char>(isym.st_other | STO_MIPS16);
}

}  // namespace

// Flagged as allocated, not as common: these symbols already have an address, so the linker must
// not set aside storage for them again.
asection *mips_elf_acommon_section(void) {
  return make_process_section(acommon, ".acommon", SEC_ALLOC);
}

// Flagged as common, so symbols placed here still wait for storage, as those in the ordinary
// common section do.
asection *mips_elf_scommon_section(void) {
  return make_process_section(scommon, ".scommon", SEC_IS_COMMON);
}

void _kix_mips_elf_symbol_processing(kix *akix, asymbol *asym) {
  // The symbol must be the one at the head of an elf_symbol_type, as the ELF reader makes them;
  // the cast reaches the internal ELF symbol stored behind it.
  elf_symbol_type *elfsym = reinterpret_cast<elf_symbol_type *>(asym);
  const Elf_Internal_Sym &isym = elfsym->internal_elf_sym;
  switch (isym.st_shndx) {
    case SHN_MIPS_ACOMMON:
      asym->section = mips_elf_acommon_section();
      break;
    case SHN_COMMON:
      // A common that is too large, or otherwise ruled out, stays in the section it already has. A
      // small one is treated just like SHN_MIPS_SCOMMON.
      if (!small_common(akix, elfsym)) break;
      [[fallthrough]];
    case SHN_MIPS_SCOMMON:
      asym->section = mips_elf_scommon_section();
      // For a common symbol the value carries the size to set aside, not an address.
      asym->value = isym.st_size;
      break;
    case SHN_MIPS_SUNDEFINED:
      // The small-data form of an undefined symbol becomes plainly undefined, so later code needs
      // only one test for it.
      asym->section = kix_und_section_ptr;
      break;
    case SHN_MIPS_TEXT:
      move_to_named_section(akix, asym, ".text");
      break;
    case SHN_MIPS_DATA:
      move_to_named_section(akix, asym, ".data");
      break;
    default:
      break;
  }
  // Done for every section index and after the moves above. The low bit is then tested on a value
  // relative to the section, which has the same parity as the address as long as the section
  // starts at an even one.
  mark_compressed_function(akix, elfsym);
}

kix_boolean _kix_mips_elf_name_local_section_symbols(kix *akix) {
  return is_irix(akix);
}

kix_boolean _kix_mips_elf_is_target_special_symbol(kix *akix, asymbol *sym) {
  // The name is tested first, so a nameless symbol is simply not special. Apart from that, special
  // means the same here as local label.
  return sym->name && _kix_elf_is_local_label_name(akix, sym->name);
}

// ===========================================================================
// Call-frame data.

unsigned int _kix_mips_elf_eh_frame_address_size(kix *akix, asection *sec) {
  // The result is the address size in bytes, or 0 when the file gives no clear answer. Past this
  // line the file is of the 32-bit class.
  if (mips_elf_64bit_p(akix)) return 8;
  if ((elf_elfheader(akix)->e_flags & EF_MIPS_ABI) != E_MIPS_ABI_EABI64) return 4;
  // EABI64 in a 32-bit file leaves the size of a long open. The section names say which was
  // chosen; only their presence counts, not their contents.
  const bool long32 = kix_get_section_by_name(akix, ".gcc_compiled_long32") != nullptr;
  const bool long64 = kix_get_section_by_name(akix, ".gcc_compiled_long64") != nullptr;
  // Both marks together contradict each other, so no size is given, and the relocations are not
  // consulted either.
  if (long32 && long64) return 0;
  if (long32) return 4;
  if (long64) return 8;
  // R_MIPS_64 on the first entry says the data holds 64-bit addresses.
  const Elf_Internal_Rela *relocs = sec->used_by_kix ? elf_section_data(sec)->relocs : nullptr;
  // Only the first relocation is looked at, and only if the records are already in memory; nothing
  // is read for this. The 32-bit accessor for the type fits because 64-bit files returned at the
  // top.
  if (sec->reloc_count > 0 && relocs && elf32_r_type(relocs[0].r_info) == R_MIPS_64) return 8;
  return 0;
}

// ===========================================================================
// Special sections: names whose type and flags the library gives to the
// sections it makes.  The small-data sections are reached from the GP
// register.

namespace {

// The flags are separate bits, so the sum is the same as joining them with "or".
constexpr kix_vma small_data = SHF_ALLOC + SHF_WRITE + SHF_MIPS_GPREL;

}  // namespace

// A const array at namespace scope would be private to this unit without "extern". "constinit"
// makes sure that it is filled in before run-time initialisers start. The back-end table keeps
// only its address and no length, so the end row must stay last.
extern constinit const kix_elf_special_section _kix_mips_elf_special_sections[] = {
    kix_elf_special_row(".lit4", 0, SHT_PROGBITS, small_data),
    kix_elf_special_row(".lit8", 0, SHT_PROGBITS, small_data),
    kix_elf_special_row(".mdebug", 0, SHT_MIPS_DEBUG, 0),
    kix_elf_special_row(".sbss", -2, SHT_NOBITS, small_data),
    kix_elf_special_row(".sdata", -2, SHT_PROGBITS, small_data),
    kix_elf_special_row(".ucode", 0, SHT_MIPS_UCODE, 0),
    kix_elf_special_end,
};

// ===========================================================================
// What every MIPS table and vector shares.

namespace {

// What the tables and vectors of the two ELF classes differ in.
template <int Bits>
struct mips_class;

template <>
struct mips_class<32> {
  static constexpr const elf_size_info *size_info = &_kix_elf32_size_info;
  static constexpr const ecoff_debug_swap *debug_swap = &mips_elf32_ecoff_debug_swap;
  static constexpr auto relax_section = _kix_mips_elf_relax_section;
  // Empty on purpose: the generic archive slots stay, and _kix_mips_elf_target can make the same
  // call for both classes.
  static void set_archive_slots(kix_target &) {}
};

template <>
struct mips_class<64> {
  // Relocation records of three relocations each (elf64-mips-relocs.cpp).
  static constexpr const elf_size_info *size_info = &mips_elf64_size_info;
  static constexpr const ecoff_debug_swap *debug_swap = &mips_elf64_ecoff_debug_swap;
  static constexpr auto relax_section = _kix_mips_relax_section;
  // The 64-bit archive symbol map.
  static void set_archive_slots(kix_target &t) {
    // The reader and the writer of the map are replaced as a pair, so an archive written by this
    // vector can be read by it.
    t._kix_slurp_armap = kix_elf64_archive_slurp_armap;
    t.write_armap = kix_elf64_archive_write_armap;
  }
};

}  // namespace

template <int Bits>
elf_backend_data _kix_mips_elf_backend_data(kix_vma maxpagesize) {
  // Starts from the generic ELF table, so a field not set below keeps its generic value. The class
  // decides only the size information, the debug swap table and the discard hook.
  elf_backend_data b = _kix_elf_generic_backend_data(mips_class<Bits>::size_info);
  b.arch = kix_arch_mips;
  b.target_id = MIPS_ELF_DATA;
  b.elf_machine_code = EM_MIPS;
  // The maximum comes from the caller because the MIPS targets differ in it; the minimum and
  // common page sizes are fixed at 4096 bytes.
  b.maxpagesize = maxpagesize;
  b.minpagesize = b.commonpagesize = 0x1000;
  b.special_sections = _kix_mips_elf_special_sections;

  b.elf_backend_section_processing = _kix_mips_elf_section_processing;
  b.elf_backend_section_from_shdr = _kix_mips_elf_section_from_shdr;
  b.elf_backend_fake_sections = _kix_mips_elf_fake_sections;
  b.elf_backend_section_from_kix_section = _kix_mips_elf_section_from_kix_section;
  b.elf_backend_name_local_section_symbols = _kix_mips_elf_name_local_section_symbols;
  b.elf_backend_eh_frame_address_size = _kix_mips_elf_eh_frame_address_size;
  b.elf_backend_symbol_processing = _kix_mips_elf_symbol_processing;
  b.elf_backend_ecoff_debug_swap = mips_class<Bits>::debug_swap;
  b.elf_backend_get_target_dtag = _kix_mips_elf_get_target_dtag;
  // Output (elfxx-mips-output.cpp).
  b.elf_backend_final_write_processing = _kix_mips_elf_final_write_processing;
  b.elf_backend_additional_program_headers = _kix_mips_elf_additional_program_headers;
  b.elf_backend_modify_segment_map = _kix_mips_elf_modify_segment_map;
  b.elf_backend_post_process_headers = _kix_mips_post_process_headers;
  b.elf_backend_write_section = _kix_mips_elf_write_section;
  b.elf_backend_ignore_discarded_relocs = _kix_mips_elf_ignore_discarded_relocs;
  b.gc_sweep_hook = _kix_mips_elf_gc_sweep_hook;
  b.elf_backend_copy_indirect_symbol = _kix_mips_elf_copy_indirect_symbol;
  // Linking (elfxx-mips-link.h).
  b.elf_add_symbol_hook = _kix_mips_elf_add_symbol_hook;
  b.elf_backend_link_output_symbol_hook = _kix_mips_elf_link_output_symbol_hook;
  b.elf_backend_emit_relocs = _kix_elf_link_output_relocs;
  b.elf_backend_create_dynamic_sections = _kix_mips_elf_create_dynamic_sections;
  b.check_relocs = _kix_mips_elf_check_relocs;
  b.elf_backend_adjust_dynamic_symbol = _kix_mips_elf_adjust_dynamic_symbol;
  b.elf_backend_always_size_sections = _kix_mips_elf_always_size_sections;
  b.elf_backend_size_dynamic_sections = _kix_mips_elf_size_dynamic_sections;
  b.elf_backend_init_index_section = _kix_elf_init_1_index_section;
  b.elf_backend_relocate_section = _kix_mips_elf_relocate_section;
  b.elf_backend_finish_dynamic_symbol = _kix_mips_elf_finish_dynamic_symbol;
  b.elf_backend_finish_dynamic_sections = _kix_mips_elf_finish_dynamic_sections;
  b.elf_backend_merge_symbol_attribute = _kix_mips_elf_merge_symbol_attribute;
  b.elf_backend_ignore_undef_symbol = _kix_mips_elf_ignore_undef_symbol;
  b.common_definition = _kix_mips_elf_common_definition;
  b.gc_mark_hook = _kix_mips_elf_gc_mark_hook;
  // Only the 32-bit tables drop .pdr entries.
  if (Bits == 32) b.elf_backend_discard_info = _kix_mips_elf_discard_info;

  b.collect = 1;
  b.type_change_ok = 1;
  // Addresses of 32 bits are widened by their sign, in line with the GP values read above:
  // 0x80000000 becomes 0xffffffff80000000.
  b.sign_extend_vma = 1;
  b.plt_readonly = 1;
  b.can_gc_sections = 1;
  b.rela_plts_and_copies_p = 0;
  return b;
}

template <int Bits>
kix_target _kix_mips_elf_target(kix_boolean big_endian, const char *name, unsigned char priority,
                                const kix_target *other, const elf_backend_data *bed) {
  // Gives the complete generic vector first; the assignments below replace slots in it and so have
  // to follow this call.
  kix_target t = _kix_elf_generic_target(Bits, big_endian);
  t.name = name;
  t.match_priority = priority;
  // The other vector is stored as a pointer and not looked into here, so two vectors can name each
  // other whichever is built first. It and the back-end table must live as long as this vector.
  t.alternative_target = other;
  t.backend_data = bed;
  // Only the object format gets the MIPS per-file record; the slots for other formats stay
  // generic.
  t._kix_set_format[kix_object] = _kix_mips_elf_mkobject;
  t._new_section_hook = _kix_mips_elf_new_section_hook;
  t._kix_is_target_special_symbol = _kix_mips_elf_is_target_special_symbol;
  t._kix_get_relocated_section_contents = _kix_elf_mips_get_relocated_section_contents;
  t._kix_set_section_contents = _kix_mips_elf_set_section_contents;
  // Linking: the MIPS link table, the ELF symbol side and garbage
  // collection, and the MIPS final link around the ELF one.
  t._kix_relax_section = mips_class<Bits>::relax_section;
  t._kix_link_hash_table_create = _kix_mips_elf_link_hash_table_create;
  t._kix_link_hash_table_free = _kix_elf_link_hash_table_free;
  t._kix_link_add_symbols = kix_elf_link_add_symbols;
  t._kix_copy_link_hash_symbol_type = _kix_elf_copy_link_hash_symbol_type;
  t._kix_final_link = _kix_mips_elf_final_link;
  t._kix_gc_sections = kix_elf_gc_sections;
  t._kix_lookup_section_flags = kix_elf_lookup_section_flags;
  t._kix_merge_sections = _kix_elf_merge_sections;
  t._kix_is_group_section = kix_elf_is_group_section;
  t._section_already_linked = _kix_elf_section_already_linked;
  // Source lines also from ".mdebug", whose tables go with the descriptor.
  t._kix_find_nearest_line = _kix_mips_elf_find_nearest_line;
  t._kix_find_inliner_info = _kix_mips_elf_find_inliner_info;
  t._close_and_cleanup = _kix_mips_elf_close_and_cleanup;
  // Has to follow the generic setup, which would otherwise overwrite the two 64-bit archive slots.
  mips_class<Bits>::set_archive_slots(t);
  // Header flags (elfxx-mips-flags.cpp).
  t._kix_merge_private_kix_data = _kix_mips_elf_merge_private_kix_data;
  t._kix_set_private_flags = _kix_mips_elf_set_private_flags;
  t._kix_print_private_kix_data = _kix_mips_elf_print_private_kix_data;
  return t;
}

// The template bodies are visible only here, so other units link against these instantiations. No
// further class is possible without a matching mips_class specialisation.
template elf_backend_data _kix_mips_elf_backend_data<32>(kix_vma maxpagesize);
template elf_backend_data _kix_mips_elf_backend_data<64>(kix_vma maxpagesize);
template kix_target _kix_mips_elf_target<32>(kix_boolean big_endian, const char *name, unsigned char priority,
                                             const kix_target *other, const elf_backend_data *bed);
template kix_target _kix_mips_elf_target<64>(kix_boolean big_endian, const char *name, unsigned char priority,
                                             const kix_target *other, const elf_backend_data *bed);

// ===========================================================================
// FreeBSD output headers.

void elf_fbsd_post_process_headers(kix *akix, kix_link_info *info) {
  _kix_elf_set_osabi(akix, info);
}

// ===========================================================================
// Core-file notes.

kix_boolean _kix_mips_grok_prstatus(kix *akix, Elf_Internal_Note *note, const mips_prstatus_layout &l) {
  core_elf_obj_tdata *core = elf_tdata(akix)->core;
  // The exact descriptor size is what identifies the layout. A note of another size is turned down
  // with nothing changed, and so is one without data or a file without a core record.
  if (note->descsz != l.descsz || !core || !note->descdata) return false;
  // The note holds target data, so it is read in the data byte order, not in the header byte order
  // used for the option records.
  kix_cursor c(note->descdata, note->descsz, akix->xvec->byteorder == KIX_ENDIAN_BIG);
  c.seek(l.signal_offset);
  const int signal = c.get16();
  c.seek(l.lwpid_offset);
  const int lwpid = static_cast<int>(c.get32());
  // One test covers both reads, since the cursor remembers a failure. The core record is filled
  // only afterwards, so a bad layout leaves it as it was.
  if (!c.ok) return false;
  core->signal = signal;
  core->lwpid = lwpid;
  // The registers are not copied. The ".reg" section refers to their place in the file: a
  // descriptor at 0x200 with registers at offset 72 gives 0x248.
  return _kix_elfcore_make_pseudosection(akix, ".reg", l.reg_size, note->descpos + l.reg_offset);
}

kix_boolean _kix_mips_grok_psinfo(kix *akix, Elf_Internal_Note *note, const mips_psinfo_layout &l) {
  core_elf_obj_tdata *core = elf_tdata(akix)->core;
  if (note->descsz != l.descsz || !core || !note->descdata) return false;
  // The offsets are not tested on their own; they hold because the descriptor has exactly the size
  // its layout expects. 16 and 80 are the widths of the two text fields, which need not end in a
  // null byte when full.
  char *program = _kix_elfcore_strndup(akix, note->descdata + l.program_offset, 16);
  char *command = _kix_elfcore_strndup(akix, note->descdata + l.command_offset, 80);
  // Both copies must exist before either is stored, so the core record never gets a program name
  // without a command line.
  if (!program || !command) return false;
  // The command line is kept with one blank at its end; drop it.
  const std::size_t n = std::strlen(command);
  // The length test keeps an empty command line from being indexed at -1. Only one blank goes: "ls
  // -l " becomes "ls -l", and a second blank before it would stay.
  if (n > 0 && command[n - 1] == ' ') command[n - 1] = 0;
  core->program = program;
  core->command = command;
  return true;
}
