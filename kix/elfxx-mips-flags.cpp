// The MIPS header flag word: setting it, merging an input's flags into a
// link output (with the floating-point ABI attribute), printing it, and the
// names of the MIPS dynamic tags.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "elfxx-mips.h"
#include "libkix.h"

namespace {

// Keeps the e_flags word of a MIPS ELF output in step with the inputs linked into it, and turns
// that word and the MIPS dynamic tags into text. For an input, the merge checks byte order and
// target, folds in the floating-point ABI attribute, then either copies the flags whole or
// reconciles the differing fields one at a time. The flags_init mark in the output's record makes
// that choice, and it is set both by the direct setter and by the first input taken. The flags and
// the output's machine change together, since the machine table decides which of two instruction
// sets may replace the other.
constexpr int tag_gnu_mips_abi_fp = 4;

// Failed checks are reported with a fixed position: this name and a line
// number per check, standing in for the source position of the check and
// fixed whatever the layout of this file.
constexpr const char *reporting_file = "elfxx-mips";
constexpr int flags_reset_line = 14773;  // flags set again with another value
constexpr int print_args_line = 14884;   // printing without a descriptor or a stream

// Whether the output's flags were already set; a descriptor opened for
// reading has no output record and so never has them set.
bool flags_are_set(kix *akix) {
  const output_elf_obj_tdata *o = elf_tdata(akix)->o;
  return o && o->flags_init;
}

// The record is bound by reference, so one created here is stored in the descriptor and later seen
// by flags_are_set. It is allocated zeroed, which leaves its other fields empty.
void mark_flags_set(kix *akix) {
  output_elf_obj_tdata *&o = elf_tdata(akix)->o;
  if (!o) o = static_cast<output_elf_obj_tdata *>(kix_zalloc(akix, sizeof(output_elf_obj_tdata)));
  if (o) o->flags_init = true;
}

// Each row: the first machine extends the second.
struct mach_extension {
  unsigned long extension, base;
};

// Row order matters: mips_mach_extends_p walks the table once, from top to bottom, so a row that
// leads to a machine must stand above the row that starts from it. For instance {6502, 6601}
// precedes {6601, 6501}; swapped, the walk from 6502 would stop at 6601. A new row has to keep
// this order.
const mach_extension mach_extensions[] = {
    {6502, 6601},  {6601, 6501},   {6501, 65},     {65, 64},       {12310201, 64}, {887682, 64}, {3003, 64},
    {64, 5},       {12000, 10000}, {14000, 10000}, {16000, 10000}, {5500, 5400},   {5400, 5000}, {5, 8000},
    {10000, 8000}, {5000, 8000},   {7000, 8000},   {9000, 8000},   {4120, 4100},   {4111, 4100}, {3001, 4000},
    {3002, 4000},  {8000, 4000},   {4650, 4000},   {4600, 4000},   {4400, 4000},   {4300, 4000}, {4100, 4000},
    {4010, 4000},  {5900, 4000},   {33, 32},       {4000, 6000},   {32, 6000},     {6000, 3000}, {3900, 3000},
};

// Values of the floating-point ABI attribute (0: not set); larger ones are
// unknown.
enum fp_abi : unsigned int { fp_abi_double = 1, fp_abi_single = 2, fp_abi_soft = 3, fp_abi_64 = 4 };

// The option text of a known value.
const char *fp_abi_option(unsigned int v) {
  switch (v) {
    case fp_abi_double:
      return "-mdouble-float";
    case fp_abi_single:
      return "-msingle-float";
    case fp_abi_soft:
      return "-msoft-float";
    case fp_abi_64:
      return "-mips32r2 -mfp64";
    default:
      return nullptr;
  }
}

// The two option texts of a conflict between known values; soft against
// hard float is named as such whatever the hard-float flavour.
void fp_abi_texts(unsigned int out_fp, unsigned int in_fp, const char **o_text, const char **i_text) {
  // The caller reports only differing values, so at most one side is soft and these two branches
  // cannot both apply. Input 3 against output 4 gives "-mhard-float" for the output and
  // "-msoft-float" for the input, while 1 against 4 falls through to the specific option texts.
  if (in_fp == fp_abi_soft) {
    *o_text = "-mhard-float";
    *i_text = "-msoft-float";
  } else if (out_fp == fp_abi_soft) {
    *o_text = "-msoft-float";
    *i_text = "-mhard-float";
  } else {
    *o_text = fp_abi_option(out_fp);
    *i_text = fp_abi_option(in_fp);
  }
}

// A value counts as known up to fp_abi_64, and each mix of known and unknown needs its own format,
// because a known value prints as option text and an unknown one as a number. In each call the
// three descriptors come first in the argument list, whatever the place of their %B, and the texts
// and numbers follow; a new message must keep that order.
void warn_fp_abi(kix *ikix, kix *okix, unsigned int out_fp, unsigned int in_fp) {
  kix *setter = mips_elf_tdata(okix)->abi_fp_kix;
  const bool in_known = in_fp <= fp_abi_64;
  const bool out_known = out_fp <= fp_abi_64;
  if (in_known && out_known) {
    const char *o_text = nullptr;
    const char *i_text = nullptr;
    fp_abi_texts(out_fp, in_fp, &o_text, &i_text);
    (*_kix_error_handler)(_("Warning: %B uses %s (set by %B), %B uses %s"), okix, setter, ikix, o_text,
                          i_text);
  } else if (out_known) {
    (*_kix_error_handler)(_("Warning: %B uses %s (set by %B), %B uses unknown floating point ABI %d"), okix,
                          setter, ikix, fp_abi_option(out_fp), in_fp);
  } else if (in_known) {
    (*_kix_error_handler)(_("Warning: %B uses unknown floating point ABI %d (set by %B), %B uses %s"), okix,
                          setter, ikix, out_fp, fp_abi_option(in_fp));
  } else {
    (*_kix_error_handler)(_("Warning: %B uses unknown floating point ABI %d (set by %B), %B uses unknown "
                            "floating point ABI %d"),
                          okix, setter, ikix, out_fp, in_fp);
  }
}

// Remembers the first input with a non-zero floating-point ABI, so that a later warning can name
// who set the output's value. That has to happen before the early return below, or an ABI brought
// by the very first input would have no recorded setter.
kix_boolean merge_fp_abi_attribute(kix *ikix, kix *okix) {
  obj_attribute *in_attr = elf_tdata(ikix)->known_obj_attributes[OBJ_ATTR_GNU];
  obj_attribute *out_attr = elf_tdata(okix)->known_obj_attributes[OBJ_ATTR_GNU];
  if (!mips_elf_tdata(okix)->abi_fp_kix && in_attr[tag_gnu_mips_abi_fp].i != 0)
    mips_elf_tdata(okix)->abi_fp_kix = ikix;
  // The processor Tag_null slot marks an output whose attributes were set.
  obj_attribute &mark = elf_tdata(okix)->known_obj_attributes[OBJ_ATTR_PROC][0];
  // With nothing merged yet there is nothing to compare, so the first input's attributes are
  // copied whole. The mark then sends later inputs down the comparing path; without it each input
  // would overwrite the one before.
  if (!mark.i) {
    _kix_elf_copy_obj_attributes(ikix, okix);
    mark.i = 1;
    return true;
  }
  obj_attribute &in = in_attr[tag_gnu_mips_abi_fp];
  obj_attribute &out = out_attr[tag_gnu_mips_abi_fp];
  // Zero means no statement, so it gives way to any value and never conflicts. Output 0 with input
  // 3 becomes 3, output 1 with input 0 stays 1, and output 1 with input 2 stays 1 with a warning.
  // A mismatch here does not fail the link.
  if (in.i != out.i) {
    out.type = 1;  // an integer attribute
    if (out.i == 0)
      out.i = in.i;
    else if (in.i != 0)
      warn_fp_abi(ikix, okix, out.i, in.i);
  }
  return _kix_elf_merge_object_attributes(ikix, okix);
}

// Sections that carry no code or data of their own do not make an input's
// flags matter.
bool section_matters(const asection *sec) {
  if (sec->flags & SEC_IS_COMMON) return false;
  // An unnamed section is treated as having an empty name, so the comparisons below never receive
  // a null pointer.
  const char *n = sec->name ? sec->name : "";
  if (std::strcmp(n, ".reginfo") == 0 || std::strcmp(n, ".mdebug") == 0) return false;
  // Only these three names are excused when empty; an empty section with another name still
  // counts. A non-empty .text, .data or .bss counts as well.
  if (sec->size == 0 &&
      (std::strcmp(n, ".text") == 0 || std::strcmp(n, ".data") == 0 || std::strcmp(n, ".bss") == 0))
    return false;
  return true;
}

// An input without sections yields false, and the merge then accepts it whatever its flags say.
bool any_section_matters(kix *ikix) {
  for (const asection *sec = ikix->sections; sec; sec = sec->next)
    if (section_matters(sec)) return true;
  return false;
}

// The first input: the output takes its flags, class and, where it says
// more, its architecture.
kix_boolean take_first_input(kix *ikix, kix *okix) {
  mark_flags_set(okix);
  elf_elfheader(okix)->e_flags = elf_elfheader(ikix)->e_flags;
  elf_elfheader(okix)->e_ident[EI_CLASS] = elf_elfheader(ikix)->e_ident[EI_CLASS];
  // The output's machine changes only within the same architecture, and only if it is still the
  // default or the input's machine extends it. An output already set to a more capable machine
  // therefore keeps it.
  if (kix_get_arch(okix) == kix_get_arch(ikix) &&
      (kix_get_arch_info(okix)->the_default || mips_mach_extends_p(kix_get_mach(okix), kix_get_mach(ikix))))
    return okix->xvec->_kix_set_arch_mach(okix, kix_get_arch(ikix), kix_get_mach(ikix));
  return true;
}

// Used only after a MIPS16 against microMIPS clash was found, so a word without the MIPS16 bit is
// taken to be the microMIPS side.
const char *ase_name(flagword f) {
  return (f & EF_MIPS_ARCH_ASE_M16) ? "MIPS16" : "microMIPS";
}

const char *nan_name(flagword f) {
  return (f & EF_MIPS_NAN2008) ? "-mnan=2008" : "-mnan=legacy";
}

// Steps over the differing fields of NEW and OLD; every conflict is
// reported before the link is refused.
bool merge_differing_flags(kix *ikix, kix *okix, flagword new_flags, flagword old_flags) {
  bool ok = true;
  // This refers to the output header itself, so the steps below change the output as they go,
  // while old_flags stays the value from before this input. Each step also removes its field from
  // both words once dealt with, so that the last comparison sees only what no step handled.
  flagword &out_flags = elf_elfheader(okix)->e_flags;
  const flagword pic = EF_MIPS_PIC | EF_MIPS_CPIC;
  if (((new_flags & pic) != 0) != ((old_flags & pic) != 0))
    (*_kix_error_handler)(_("%B: warning: linking abicalls files with non-abicalls files"), ikix);
  // PIC is only ever taken away here, and CPIC only added. An output with PIC and CPIC that meets
  // an input with CPIC alone ends with CPIC; an output with neither that meets a PIC input gains
  // CPIC but not PIC.
  if (new_flags & pic) out_flags |= EF_MIPS_CPIC;
  if (!(new_flags & EF_MIPS_PIC)) out_flags &= ~EF_MIPS_PIC;
  new_flags &= ~pic;
  old_flags &= ~pic;

  const flagword isa = EF_MIPS_ARCH | EF_MIPS_MACH | EF_MIPS_32BITMODE;
  // This test reads the ABI, architecture and 32-bit mode bits, so it must run before those fields
  // are cleared from the two words.
  if (mips_32bit_flags_p(old_flags) != mips_32bit_flags_p(new_flags)) {
    (*_kix_error_handler)(_("%B: linking 32-bit code with 64-bit code"), ikix);
    ok = false;
  } else if (!mips_mach_extends_p(kix_get_mach(ikix), kix_get_mach(okix))) {
    // The first test asks whether the output already covers the input, in which case nothing
    // changes. This one asks the reverse: if the input extends the output, the output is raised to
    // the input's machine. Two machines on separate branches, such as 5900 and 4650, satisfy
    // neither test and are refused.
    if (mips_mach_extends_p(kix_get_mach(okix), kix_get_mach(ikix))) {
      // The machine and the header's instruction set bits are replaced together; changing only one
      // would leave the header describing another machine than the descriptor.
      kix_set_arch_info(okix, kix_get_arch_info(ikix));
      out_flags &= ~isa;
      out_flags |= new_flags & isa;
      // An output without an ABI takes the one that made the input 32-bit.
      if ((old_flags & EF_MIPS_ABI) == 0 && mips_32bit_flags_p(new_flags) &&
          !mips_32bit_flags_p(new_flags & ~EF_MIPS_ABI))
        out_flags |= new_flags & EF_MIPS_ABI;
    } else {
      (*_kix_error_handler)(_("%B: linking %s module with previous %s modules"), ikix,
                            kix_printable_name(ikix), kix_printable_name(okix));
      ok = false;
    }
  }
  new_flags &= ~isa;
  old_flags &= ~isa;

  if ((new_flags & EF_MIPS_ABI) != (old_flags & EF_MIPS_ABI) ||
      elf_elfheader(ikix)->e_ident[EI_CLASS] != elf_elfheader(okix)->e_ident[EI_CLASS]) {
    // A missing ABI on one side is accepted as long as the ELF classes match. Two different stated
    // ABIs, or different classes, are refused.
    if (((new_flags & EF_MIPS_ABI) && (old_flags & EF_MIPS_ABI)) ||
        elf_elfheader(ikix)->e_ident[EI_CLASS] != elf_elfheader(okix)->e_ident[EI_CLASS]) {
      (*_kix_error_handler)(_("%B: ABI mismatch: linking %s module with previous %s modules"), ikix,
                            elf_mips_abi_name(ikix), elf_mips_abi_name(okix));
      ok = false;
    }
    new_flags &= ~EF_MIPS_ABI;
    old_flags &= ~EF_MIPS_ABI;
  }

  if ((new_flags & EF_MIPS_ARCH_ASE) != (old_flags & EF_MIPS_ARCH_ASE)) {
    const flagword m16 = EF_MIPS_ARCH_ASE_M16;
    const flagword micro = EF_MIPS_ARCH_ASE_MICROMIPS;
    // Only MIPS16 mixed with microMIPS is refused. Other extension bits are joined, so an output
    // with MDMX that takes in a MIPS16 input ends up with both.
    if (((old_flags & m16) && (new_flags & micro)) || ((old_flags & micro) && (new_flags & m16))) {
      (*_kix_error_handler)(_("%B: ASE mismatch: linking %s module with previous %s modules"), ikix,
                            ase_name(new_flags), ase_name(old_flags));
      ok = false;
    }
    out_flags |= new_flags & EF_MIPS_ARCH_ASE;
    new_flags &= ~EF_MIPS_ARCH_ASE;
    old_flags &= ~EF_MIPS_ARCH_ASE;
  }

  if ((new_flags & EF_MIPS_NAN2008) != (old_flags & EF_MIPS_NAN2008)) {
    (*_kix_error_handler)(_("%B: linking %s module with previous %s modules"), ikix, nan_name(new_flags),
                          nan_name(old_flags));
    ok = false;
    new_flags &= ~EF_MIPS_NAN2008;
    old_flags &= ~EF_MIPS_NAN2008;
  }

  // Whatever still differs has no merge rule and is refused. EF_MIPS_FP64 is such a bit, as is
  // EF_MIPS_ABI2, which lies outside the EF_MIPS_ABI field. The message prints the remaining bits,
  // not the complete header words.
  if (new_flags != old_flags) {
    (*_kix_error_handler)(_("%B: uses different e_flags (0x%lx) fields than previous modules (0x%lx)"), ikix,
                          static_cast<unsigned long>(new_flags), static_cast<unsigned long>(old_flags));
    ok = false;
  }
  return ok;
}

// Dynamic tag names from DT_MIPS_RLD_VERSION on; the empty text for unused
// tags.
const char *const mips_dtag_names[] = {
    "MIPS_RLD_VERSION",
    "MIPS_TIME_STAMP",
    "MIPS_ICHECKSUM",
    "MIPS_IVERSION",
    "MIPS_FLAGS",
    "MIPS_BASE_ADDRESS",
    "MIPS_MSYM",
    "MIPS_CONFLICT",
    "MIPS_LIBLIST",
    "MIPS_LOCAL_GOTNO",
    "MIPS_CONFLICTNO",
    "",
    "",
    "",
    "",
    "MIPS_LIBLISTNO",
    "MIPS_SYMTABNO",
    "MIPS_UNREFEXTNO",
    "MIPS_GOTSYM",
    "MIPS_HIPAGENO",
    "",
    "MIPS_RLD_MAP",
    "MIPS_DELTA_CLASS",
    "MIPS_DELTA_CLASS_NO",
    "MIPS_DELTA_INSTANCE",
    "MIPS_DELTA_INSTANCE_NO",
    "MIPS_DELTA_RELOC",
    "MIPS_DELTA_RELOC_NO",
    "MIPS_DELTA_SYM",
    "MIPS_DELTA_SYM_NO",
    "",
    "MIPS_DELTA_CLASSSYM",
    "MIPS_DELTA_CLASSSYM_NO",
    "MIPS_CXX_FLAGS",
    "MIPS_PIXIE_INIT",
    "MIPS_SYMBOL_LIB",
    "MIPS_LOCALPAGE_GOTIDX",
    "MIPS_LOCAL_GOTIDX",
    "MIPS_HIDDEN_GOTIDX",
    "MIPS_PROTECTED_GOT_IDX",
    "MIPS_OPTIONS",
    "MIPS_INTERFACE",
    "DT_MIPS_DYNSTR_ALIGN",
    "DT_MIPS_INTERFACE_SIZE",
    "DT_MIPS_RLD_TEXT_RESOLVE_ADDR",
    "DT_MIPS_PERF_SUFFIX",
    "DT_MIPS_COMPACT_SIZE",
    "DT_MIPS_GP_VALUE",
    "DT_MIPS_AUX_DYNAMIC",
    "DT_MIPS_PLTGOT",
    "",
    "DT_MIPS_RWPLT",
};
// A name's position is its tag minus DT_MIPS_RLD_VERSION, so MIPS_FLAGS, four tags further on,
// must sit at index 4. Dropping an empty placeholder would shift every later name, and the size
// check catches that.
static_assert(std::size(mips_dtag_names) == 52);

// Indexed by the value of the architecture field, so the order is fixed: 0 is mips1 and 8 is
// mips64r2.
const char *const isa_level_names[] = {" [mips1]",  " [mips2]",  " [mips3]",    " [mips4]",   " [mips5]",
                                       " [mips32]", " [mips64]", " [mips32r2]", " [mips64r2]"};

}  // namespace

const char *elf_mips_abi_name(kix *akix) {
  const flagword flags = elf_elfheader(akix)->e_flags;
  switch (flags & EF_MIPS_ABI) {
    case 0:
      // The N32 bit is tested before the class because N32 files use the 32-bit ELF class and
      // would otherwise be reported as "none".
      if (flags & EF_MIPS_ABI2) return "N32";
      if (elf_elfheader(akix)->e_ident[EI_CLASS] == ELFCLASS64) return "64";
      return "none";
    case E_MIPS_ABI_O32:
      return "O32";
    case E_MIPS_ABI_O64:
      return "O64";
    case E_MIPS_ABI_EABI32:
      return "EABI32";
    case E_MIPS_ABI_EABI64:
      return "EABI64";
    default:
      return "unknown abi";
  }
}

// Follows the chain from the extension down towards the base, replacing it by its parent at each
// matching row. With base 8000 and extension 64, the row {64, 5} moves to 5 and {5, 8000} then
// matches. A machine extends itself, and one absent from the table extends nothing else.
kix_boolean mips_mach_extends_p(unsigned long base, unsigned long extension) {
  if (extension == base) return true;
  // The table gives 64 and 65 a single parent line that does not pass through 32 or 33, so these
  // two lines add that relation. For base 32 and extension 65, the inner call reaches 64 through
  // {65, 64} and succeeds. The recursion is one level deep, since 64 and 65 do not trigger it
  // again.
  if (base == 32 && mips_mach_extends_p(64, extension)) return true;
  if (base == 33 && mips_mach_extends_p(65, extension)) return true;
  for (const mach_extension &row : mach_extensions) {
    if (extension == row.extension) {
      extension = row.base;
      if (extension == base) return true;
    }
  }
  return false;
}

// Any one sign is enough: the mode bit, a 32-bit ABI or a 32-bit architecture. E_MIPS_ARCH_1 is
// the zero value of its field, so a flag word of 0 counts as 32-bit.
kix_boolean mips_32bit_flags_p(flagword flags) {
  const flagword abi = flags & EF_MIPS_ABI;
  const flagword arch = flags & EF_MIPS_ARCH;
  return (flags & EF_MIPS_32BITMODE) != 0 || abi == E_MIPS_ABI_O32 || abi == E_MIPS_ABI_EABI32 ||
         arch == E_MIPS_ARCH_1 || arch == E_MIPS_ARCH_2 || arch == E_MIPS_ARCH_32 || arch == E_MIPS_ARCH_32R2;
}

// Setting a different value a second time is reported, but the new value still replaces the old
// one. Setting the same value again is silent.
kix_boolean _kix_mips_elf_set_private_flags(kix *akix, flagword flags) {
  if (flags_are_set(akix) && elf_elfheader(akix)->e_flags != flags)
    kix_assert(reporting_file, flags_reset_line);
  elf_elfheader(akix)->e_flags = flags;
  mark_flags_set(akix);
  return true;
}

kix_boolean _kix_mips_elf_merge_private_kix_data(kix *ikix, kix *okix) {
  if (!_kix_generic_verify_endian_match(ikix, okix)) {
    (*_kix_error_handler)(_("%B: endianness incompatible with that of the selected emulation"), ikix);
    return false;
  }
  auto is_mips_elf = [](kix *k) {
    // The private data is tested for null before its object_id is read, and the id separates MIPS
    // data from that of other ELF targets. If either side fails the test there are no MIPS flags
    // to merge, which counts as success.
    return k->xvec->flavour == kix_target_elf_flavour && k->tdata.any &&
           elf_tdata(k)->object_id == MIPS_ELF_DATA;
  };
  if (!is_mips_elf(ikix) || !is_mips_elf(okix)) return true;
  if (std::strcmp(ikix->xvec->name, okix->xvec->name) != 0) {
    (*_kix_error_handler)(_("%B: ABI is incompatible with that of the selected emulation"), ikix);
    return false;
  }
  // Attributes are merged before any of the early exits for flags, so an input with equal flags or
  // without relevant sections still contributes its floating-point ABI.
  if (!merge_fp_abi_attribute(ikix, okix)) return false;

  // Once one input asks for no reordering, the output keeps the bit. It is left out of the
  // comparison below, so a difference in it is no conflict.
  elf_elfheader(okix)->e_flags |= elf_elfheader(ikix)->e_flags & EF_MIPS_NOREORDER;
  if (!flags_are_set(okix)) return take_first_input(ikix, okix);

  // EF_MIPS_XGOT and EF_MIPS_UCODE are neither compared nor merged later, so the output keeps the
  // values it had when its flags were first set.
  const flagword ignored = EF_MIPS_NOREORDER | EF_MIPS_XGOT | EF_MIPS_UCODE;
  flagword new_flags = elf_elfheader(ikix)->e_flags & ~ignored;
  const flagword old_flags = elf_elfheader(okix)->e_flags & ~ignored;
  // A shared library is treated as position-independent whatever its header says; otherwise
  // linking against one could strip EF_MIPS_PIC from the output.
  if (ikix->flags & DYNAMIC) new_flags |= EF_MIPS_PIC | EF_MIPS_CPIC;
  if (new_flags == old_flags) return true;
  if (!any_section_matters(ikix)) return true;
  if (!merge_differing_flags(ikix, okix, new_flags, old_flags)) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  return true;
}

// Writes one line, after whatever the generic ELF printer emits: the raw word in hex, one ABI
// text, one instruction set text, then a tag for each set bit. The 32-bit mode is the exception,
// stated either way.
kix_boolean _kix_mips_elf_print_private_kix_data(kix *akix, void *ptr) {
  FILE *file = static_cast<FILE *>(ptr);
  // Without either there is nothing to print to or from; say so and go on.
  if (!akix || !file) {
    kix_assert(reporting_file, print_args_line);
    return true;
  }
  _kix_elf_print_private_kix_data(akix, ptr);
  const flagword flags = elf_elfheader(akix)->e_flags;
  std::fprintf(file, _("private flags = %lx:"), static_cast<unsigned long>(flags));
  switch (flags & EF_MIPS_ABI) {
    case 0:
      if (flags & EF_MIPS_ABI2)
        std::fprintf(file, "%s", _(" [abi=N32]"));
      else if (elf_elfheader(akix)->e_ident[EI_CLASS] == ELFCLASS64)
        std::fprintf(file, "%s", _(" [abi=64]"));
      else
        std::fprintf(file, "%s", _(" [no abi set]"));
      break;
    case E_MIPS_ABI_O32:
      std::fprintf(file, "%s", _(" [abi=O32]"));
      break;
    case E_MIPS_ABI_O64:
      std::fprintf(file, "%s", _(" [abi=O64]"));
      break;
    case E_MIPS_ABI_EABI32:
      std::fprintf(file, "%s", _(" [abi=EABI32]"));
      break;
    case E_MIPS_ABI_EABI64:
      std::fprintf(file, "%s", _(" [abi=EABI64]"));
      break;
    default:
      std::fprintf(file, "%s", _(" [abi unknown]"));
      break;
  }
  // The architecture field is the top four bits.
  const unsigned int level = (flags & EF_MIPS_ARCH) >> 28;
  std::fprintf(file, "%s", level < std::size(isa_level_names) ? isa_level_names[level] : _(" [unknown ISA]"));
  if (flags & EF_MIPS_ARCH_ASE_MDMX) std::fprintf(file, " [mdmx]");
  if (flags & EF_MIPS_ARCH_ASE_M16) std::fprintf(file, " [mips16]");
  if (flags & EF_MIPS_ARCH_ASE_MICROMIPS) std::fprintf(file, " [micromips]");
  if (flags & EF_MIPS_NAN2008) std::fprintf(file, " [nan2008]");
  if (flags & EF_MIPS_FP64) std::fprintf(file, " [fp64]");
  std::fprintf(file, "%s", (flags & EF_MIPS_32BITMODE) ? " [32bitmode]" : _(" [not 32bitmode]"));
  if (flags & EF_MIPS_NOREORDER) std::fprintf(file, " [noreorder]");
  if (flags & EF_MIPS_PIC) std::fprintf(file, " [PIC]");
  if (flags & EF_MIPS_CPIC) std::fprintf(file, " [CPIC]");
  if (flags & EF_MIPS_XGOT) std::fprintf(file, " [XGOT]");
  if (flags & EF_MIPS_UCODE) std::fprintf(file, " [UCODE]");
  std::fputc('\n', file);
  return true;
}

const char *_kix_mips_elf_get_target_dtag(kix_vma dtag) {
  // The subtraction is unsigned, so a tag below DT_MIPS_RLD_VERSION wraps to a huge index and
  // fails the same bound check as one past the end. Callers get the empty text in both cases, as
  // for an unused tag, and never a null pointer.
  const kix_vma index = dtag - DT_MIPS_RLD_VERSION;
  if (index < std::size(mips_dtag_names)) return mips_dtag_names[index];
  return "";
}
