// The code the linker writes itself into MIPS outputs: la25 stubs that load
// $25 before non-PIC code enters a PIC function, the MIPS16 stub sections
// compilers emit (kept or dropped), lazy-binding stubs in ".MIPS.stubs",
// and PLT entries with their ".got.plt" slots.  Sizing places them; the
// writers below fill their words once addresses are known.
#include <cstdio>
#include <cstring>

#include "elfxx-mips-link.h"
#include "libtether.h"

namespace {

// Marks an offset or index that was not allocated. Zero can't do that job, because the first stub
// and the first PLT entry of each kind sit at offset 0.
constexpr kix_vma MINUS_ONE = ~static_cast<kix_vma>(0);

// The ISA field has to be masked before the compare, because MIPS16 marks its symbols with bits in
// the same field. With 0xf0 for MIPS16 and 0x80 for microMIPS, a test of the 0x80 bit alone would
// accept both.
bool micromips_other_p(unsigned int other) {
  return (other & STO_MIPS_ISA) == STO_MICROMIPS;
}
bool mips16_other_p(unsigned int other) {
  return (other & STO_MIPS16) == STO_MIPS16;
}
// A symbol compiled as PIC in an otherwise non-PIC object.
bool pic_other_p(unsigned int other) {
  return (other & 0x3c) == 0x20;
}

// The result is null for a symbol that was never given a PLT entry or a lazy-binding stub, so
// callers test it before they read the offsets.
plt_entry *plt_record(elf_link_hash_entry *h) {
  return static_cast<plt_entry *>(h->plt.plist);
}

bool defined_p(const elf_link_hash_entry *h) {
  return h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak;
}

flagword header_flags(kix *akix) {
  return elf_elfheader(akix)->e_flags;
}
bool micromips_output_p(kix *output) {
  return (header_flags(output) & EF_MIPS_ARCH_ASE_MICROMIPS) != 0;
}
bool n32_output_p(kix *output) {
  return (header_flags(output) & EF_MIPS_ABI2) != 0;
}
// The flavour and tdata tests come first because the header flags exist only for an ELF object
// whose private data is set up; for anything else the answer is false.
bool pic_object_p(kix *akix) {
  return akix != nullptr && akix->xvec->flavour == kix_target_elf_flavour && akix->tdata.any != nullptr &&
         (header_flags(akix) & EF_MIPS_PIC) != 0;
}
// MIPS I loads do not interlock, except on the 3900.
bool interlocked_loads_p(kix *output) {
  const flagword f = header_flags(output);
  return (f & EF_MIPS_ARCH) != E_MIPS_ARCH_1 || (f & EF_MIPS_MACH) == E_MIPS_MACH_3900;
}

// The size follows the ELF class rather than the register width: n32 is a 32-bit class, so its
// slots are 4 bytes and only 64-bit outputs have 8-byte ones. code_writer::address chooses its
// width by the same arch_size, and the two must agree.
kix_vma got_entry_size(kix *akix) {
  return get_elf_backend_data(akix)->s->arch_size / 8;
}
// Valid only once the section has been assigned to an output section and that section has its
// address, so the writers may use it but the sizing code may not.
kix_vma section_address(const asection *s) {
  return s->output_section->vma + s->output_offset;
}
// Adding 0x8000 makes up for the sign extension of the low half in the instruction that follows
// the lui. For 0x00418abc the high part is 0x42 and the low half 0x8abc counts as -0x7544, and
// 0x420000 - 0x7544 gives 0x418abc again.
kix_vma high_part(kix_vma value) {
  return ((value + 0x8000) >> 16) & 0xffff;
}

// Writes the code words of one generated stub or entry: standard 32-bit
// words, 16-bit compressed units, and 32-bit microMIPS instructions (two
// units, the high one first), each in the output's byte order.
class code_writer {
 public:
  // The writer does no bounds checks and just advances its pointer, so each caller first proves
  // with inside_p, or with a local buffer of the largest size, that all its words fit.
  code_writer(kix *output, kix_byte *where) : output_(output), p_(where) {}
  void word(kix_vma w) {
    output_->xvec->kix_putx32(w & 0xffffffff, p_);
    p_ += 4;
  }
  void unit(kix_vma u) {
    output_->xvec->kix_putx16(u & 0xffff, p_);
    p_ += 2;
  }
  // A 32-bit microMIPS instruction can't go through word(): in a little-endian output that would
  // put the low unit first, and the processor decodes the high unit first.
  void micromips(kix_vma w) {
    kix_put_micromips_32(output_, w & 0xffffffff, p_);
    p_ += 4;
  }
  void address(kix_vma a) {
    if (get_elf_backend_data(output_)->s->arch_size == 64)
      output_->xvec->kix_putx64(a, p_), p_ += 8;
    else
      word(a);
  }

 private:
  kix *output_;
  kix_byte *p_;
};

// Whether SIZE bytes at OFFSET lie inside the contents of S.
bool inside_p(const asection *s, kix_vma offset, kix_vma size) {
  // The offset is compared before the subtraction, so s->size - offset can't wrap, and no sum of
  // offset and size is formed that could overflow. A section whose contents have not been
  // allocated fails the test as well.
  return s != nullptr && s->contents != nullptr && offset <= s->size && size <= s->size - offset;
}

// A new local symbol PREFIX + the name of H, in SECTION at VALUE.
elf_link_hash_entry *add_local_symbol(kix_link_info *info, mips_elf_link_hash_entry *h, const char *prefix,
                                      asection *section, kix_vma value) {
  // The concatenated name is freed right after the call, which works because the copy argument
  // (true) makes the symbol table keep its own copy. Null is returned when either the name or the
  // symbol could not be made.
  char *name = concat(prefix, h->root.root.root.string, nullptr);
  if (name == nullptr) return nullptr;
  kix_link_hash_entry *bh = nullptr;
  const kix_boolean ok = _kix_generic_link_add_one_symbol(info, section->owner, name, KIX_SYM_LOCAL, section,
                                                          value, nullptr, true, false, &bh);
  std::free(name);
  return ok ? reinterpret_cast<elf_link_hash_entry *>(bh) : nullptr;
}

// Drops a MIPS16 stub section that nothing will call.
void discard_stub_section(asection *s) {
  // The relocations are dropped together with the contents, since they would otherwise refer to
  // offsets in an empty section. Discarding the same section twice does no harm.
  s->size = 0;
  s->flags &= ~SEC_RELOC;
  s->reloc_count = 0;
  s->flags |= SEC_EXCLUDE;
}

// The size of a lazy-binding stub for this output: whether it is a big one
// (dynamic indices beyond 16 bits) and the code kind decide.
kix_vma lazy_stub_size(kix *output, kix_boolean insn32, bool big) {
  // The sizes are the sums of what mips_elf_write_lazy_stub emits. A normal standard stub is four
  // words, and a big one adds a lui. In microMIPS the move and the jalr shrink to 2 bytes each
  // unless insn32 forbids 16-bit instructions, so 4 + 2 + 2 + 4 = 12 for a normal stub and 16 for
  // a big one. A change to one function needs the same change in the other.
  if (micromips_output_p(output)) {
    if (insn32) return big ? 20 : 16;
    return big ? 16 : 12;
  }
  return big ? 20 : 16;
}

}  // namespace

// ===========================================================================
// Records.

plt_entry *mips_elf_make_plt_record(kix *akix) {
  // The zeroed allocation clears need_mips and need_comp, but offsets and indices must start as
  // MINUS_ONE: the writers take any other value as a real position. The record lives in the memory
  // pool of the given object.
  plt_entry *entry = static_cast<plt_entry *>(kix_zalloc(akix, sizeof(plt_entry)));
  if (entry == nullptr) return nullptr;
  entry->stub_offset = MINUS_ONE;
  entry->mips_offset = MINUS_ONE;
  entry->comp_offset = MINUS_ONE;
  entry->gotplt_index = MINUS_ONE;
  return entry;
}

// Gives the address that $25 must hold, as a section and an offset in it. The hash, the
// comparison, the placement and the writing of a stub all ask here, so they agree on the target.
// The symbol must be defined, and a MIPS16 one must have a function stub that is kept.
void mips_elf_get_la25_target(mips_elf_la25_stub *stub, asection **sec, kix_vma *value) {
  mips_elf_link_hash_entry *h = stub->h;
  if (mips16_other_p(h->root.other)) {
    // A MIPS16 function is entered through its 32-bit function stub.
    KIX_ASSERT(h->need_fn_stub);
    *sec = h->fn_stub;
    *value = 0;
  } else {
    *sec = h->root.root.u.def.section;
    *value = h->root.root.u.def.value;
  }
}

// Hashes the target and not the symbol, because mips_elf_la25_stub_eq compares targets: two
// aliases of one function must land in the same slot to share a stub. The target of an entry must
// not change while it is in the table.
hashval_t mips_elf_la25_stub_hash(const void *entry) {
  mips_elf_la25_stub *stub = static_cast<mips_elf_la25_stub *>(const_cast<void *>(entry));
  asection *sec;
  kix_vma value;
  mips_elf_get_la25_target(stub, &sec, &value);
  return static_cast<hashval_t>(sec->id + (value & 0xffffffff));
}

int mips_elf_la25_stub_eq(const void *entry1, const void *entry2) {
  asection *sec1, *sec2;
  kix_vma value1, value2;
  mips_elf_get_la25_target(static_cast<mips_elf_la25_stub *>(const_cast<void *>(entry1)), &sec1, &value1);
  mips_elf_get_la25_target(static_cast<mips_elf_la25_stub *>(const_cast<void *>(entry2)), &sec2, &value2);
  return sec1 == sec2 && value1 == value2;
}

// ===========================================================================
// MIPS16 stub sections.

kix_boolean mips_elf_create_shadow_symbol(kix_link_info *info, mips_elf_link_hash_entry *h,
                                          const char *prefix) {
  // The shadow keeps the plain address of the MIPS16 code under a prefixed name, with the type,
  // flags and size of the original. It is forced local, so it never becomes a dynamic symbol
  // itself.
  KIX_ASSERT(defined_p(&h->root));
  if (!defined_p(&h->root)) return false;
  elf_link_hash_entry *shadow =
      add_local_symbol(info, h, prefix, h->root.root.u.def.section, h->root.root.u.def.value);
  if (shadow == nullptr) return false;
  shadow->type = h->root.type;
  shadow->other = h->root.other;
  shadow->size = h->root.size;
  shadow->forced_local = 1;
  return true;
}

// For a microMIPS function the stub is microMIPS code too, so bit 0 of the symbol's value is set
// to mark the instruction set. A stub at offset 8 gets the value 9, while stub->offset stays 8
// because it is used to address bytes.
kix_boolean mips_elf_create_stub_symbol(kix_link_info *info, mips_elf_link_hash_entry *h, const char *prefix,
                                        asection *s, kix_vma value, kix_vma size) {
  if (micromips_other_p(h->root.other)) value |= 1;
  elf_link_hash_entry *stub = add_local_symbol(info, h, prefix, s, value);
  if (stub == nullptr) return false;
  stub->type = STT_FUNC;
  stub->size = size;
  stub->forced_local = 1;
  return true;
}

// Settles which MIPS16 stub sections survive. The dynamic-symbol test has to come before the
// discard, since it sets need_fn_stub and so saves a stub that no reference inside the link asked
// for. The 32-bit stub is also what mips_elf_get_la25_target returns for a MIPS16 function, so the
// PIC test in mips_elf_check_symbols relies on this decision.
kix_boolean mips_elf_check_mips16_stubs(kix_link_info *info, mips_elf_link_hash_entry *h) {
  // A dynamic MIPS16 function is called through its 32-bit stub, which
  // needs a symbol of its own for the dynamic linker's sake.
  if (h->fn_stub != nullptr && h->root.dynindx != -1) {
    if (!mips_elf_create_shadow_symbol(info, h, ".mips16.")) return false;
    h->need_fn_stub = 1;
  }
  if (h->fn_stub != nullptr && !h->need_fn_stub) discard_stub_section(h->fn_stub);
  if (mips16_other_p(h->root.other)) {
    // Calls to MIPS16 code need no stub to switch modes.
    if (h->call_stub != nullptr) discard_stub_section(h->call_stub);
    if (h->call_fp_stub != nullptr) discard_stub_section(h->call_fp_stub);
  }
  return true;
}

unsigned long mips16_stub_symndx(const elf_backend_data *bed, asection *, const Elf_Internal_Rela *relocs,
                                 const Elf_Internal_Rela *relend) {
  // One external relocation can expand to several internal ones, as in the 64-bit MIPS format,
  // which packs three types into a record. Stepping by this count visits only the first of each
  // group, the one that carries the symbol.
  const unsigned int step = bed->s->int_rels_per_ext_rel;
  const bool is64 = bed->s->arch_size == 64;
  auto sym_of = [is64](const Elf_Internal_Rela *r) {
    return static_cast<unsigned long>(is64 ? elf64_r_sym(r->r_info) : elf32_r_sym(r->r_info));
  };
  auto type_of = [is64](const Elf_Internal_Rela *r) {
    return static_cast<unsigned long>(is64 ? elf64_r_type(r->r_info) : elf32_r_type(r->r_info));
  };
  // The relocation that names the target is the R_MIPS_NONE one.
  for (const Elf_Internal_Rela *r = relocs; r < relend; r += step)
    if (type_of(r) == R_MIPS_NONE) return sym_of(r);
  // Without an R_MIPS_NONE relocation the first one decides. An empty list gives 0, the index of
  // the null symbol, which callers can take as no target.
  return relocs < relend ? sym_of(relocs) : 0;
}

// ===========================================================================
// la25 stubs.

kix_boolean mips_elf_local_pic_function_p(mips_elf_link_hash_entry *h) {
  // True when the function expects its own address in $25 on entry and is defined in this link, so
  // non-PIC callers need a stub. MIPS16 code counts only if its 32-bit function stub is kept,
  // because that stub is the part that uses $25. Either the whole object or the single symbol may
  // carry the PIC mark.
  if (!defined_p(&h->root) || !h->root.def_regular) return false;
  asection *sec = h->root.root.u.def.section;
  if (kix_is_abs_section(sec)) return false;
  if (mips16_other_p(h->root.other) && !(h->fn_stub != nullptr && h->need_fn_stub)) return false;
  return pic_object_p(sec->owner) || pic_other_p(h->root.other);
}

// Places a two-instruction stub in a section of its own directly before the function's section;
// after the addiu, execution runs on into the function. The caller makes sure that the function
// starts its section. Only room is reserved here, and mips_elf_create_la25_stub fills it in.
kix_boolean mips_elf_add_la25_intro(mips_elf_la25_stub *stub, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr || htab->add_stub_section == nullptr) return false;
  asection *input_section;
  kix_vma value;
  mips_elf_get_la25_target(stub, &input_section, &value);

  // The section name becomes the new section's name, so it lives as long
  // as the input.
  char buf[32];
  // The caller has already claimed its table slot, so the count includes this stub and differs for
  // each new one. Trampolines are counted too, which leaves gaps in the numbers. The buffer is
  // just large enough: 11 characters of prefix, up to 20 digits and the terminator.
  std::snprintf(buf, sizeof buf, ".text.stub.%lu",
                static_cast<unsigned long>(htab_elements(htab->la25_stubs)));
  const std::size_t len = std::strlen(buf) + 1;
  char *name = static_cast<char *>(kix_alloc(input_section->owner, len));
  if (name == nullptr) return false;
  std::memcpy(name, buf, len);

  asection *s = htab->add_stub_section(name, input_section, input_section->output_section);
  if (s == nullptr) return false;
  // The stub sits just before the function, so the function keeps its
  // alignment only when the stub section starts with padding.
  s->alignment_power = input_section->alignment_power;
  // Padding goes in front so that the stub ends on the alignment boundary. For 16-byte alignment
  // the padding is 16 - 8 = 8, the stub lies at 8 to 15 and the function follows at 16 with no
  // gap. For an alignment of 8 or less, the 8 bytes of the stub keep it already.
  if (s->alignment_power > 3) s->size = (static_cast<kix_size_type>(1) << s->alignment_power) - 8;

  if (!mips_elf_create_stub_symbol(info, stub->h, ".pic.", s, s->size, 8)) return false;
  stub->stub_section = s;
  stub->offset = s->size;
  s->size += 8;
  return true;
}

// Appends a 16-byte stub that ends in a jump, for functions that can't be fallen into. All
// trampolines of the link share one section, made for the first of them and placed in the output
// section of that first target. Its 16-byte alignment matches the stub size, so each trampoline
// starts on a 16-byte boundary.
kix_boolean mips_elf_add_la25_trampoline(mips_elf_la25_stub *stub, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr || htab->add_stub_section == nullptr) return false;
  asection *s = htab->strampoline;
  if (s == nullptr) {
    asection *input_section;
    kix_vma value;
    mips_elf_get_la25_target(stub, &input_section, &value);
    s = htab->add_stub_section(".text", nullptr, input_section->output_section);
    if (s == nullptr) return false;
    s->alignment_power = 4;
    htab->strampoline = s;
  }
  if (!mips_elf_create_stub_symbol(info, stub->h, ".pic.", s, s->size, 16)) return false;
  stub->stub_section = s;
  stub->offset = s->size;
  s->size += 16;
  return true;
}

// Finds or makes the stub for the function's target. The search record lies on the stack and
// serves only the lookup; a lasting copy is made when the slot proves empty. An alias whose target
// already has a stub takes that one, and no second ".pic." symbol is created.
kix_boolean mips_elf_add_la25_stub(kix_link_info *info, mips_elf_link_hash_entry *h) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr || htab->la25_stubs == nullptr) return false;
  mips_elf_la25_stub search{nullptr, 0, h};
  void **slot = htab_find_slot(htab->la25_stubs, &search, INSERT);
  if (slot == nullptr) return false;
  if (*slot != nullptr) {
    h->la25_stub = static_cast<mips_elf_la25_stub *>(*slot);
    return true;
  }

  asection *sec;
  kix_vma value;
  mips_elf_get_la25_target(&search, &sec, &value);
  // The table has no delete function: the record lives in the pool of the
  // input that defines the target, which outlasts the link.
  mips_elf_la25_stub *stub = static_cast<mips_elf_la25_stub *>(kix_alloc(sec->owner, sizeof *stub));
  if (stub == nullptr) {
    // The slot was claimed by the lookup but holds no record yet, so it is released before the
    // failure is reported.
    htab_clear_slot(htab->la25_stubs, slot);
    return false;
  }
  *stub = search;
  *slot = stub;

  // An intro stub placed just before the function falls through into it;
  // that only works for a function at the start of a section aligned to at
  // most 16 bytes.
  const bool use_trampoline = value != 0 || sec->alignment_power > 4;
  // The record is already in the table here, because the section name that mips_elf_add_la25_intro
  // builds depends on the element count.
  if (use_trampoline ? !mips_elf_add_la25_trampoline(stub, info) : !mips_elf_add_la25_intro(stub, info))
    return false;
  h->la25_stub = stub;
  return true;
}

// Visits each symbol before sizing. The MIPS16 stubs are settled first, because
// mips_elf_local_pic_function_p looks at need_fn_stub, which that step may set. A failure is also
// stored in hti->error, which is what the caller reads after the traversal.
kix_boolean mips_elf_check_symbols(mips_elf_link_hash_entry *h, void *data) {
  mips_htab_traverse_info *hti = static_cast<mips_htab_traverse_info *>(data);
  kix_link_info *info = hti->info;
  if (!info->relocatable && !mips_elf_check_mips16_stubs(info, h)) {
    hti->error = true;
    return false;
  }
  if (!mips_elf_local_pic_function_p(h)) return true;

  // A function whose section was collected away needs no stub.
  asection *sec = h->root.root.u.def.section;
  // A discarded input section is mapped to the absolute output section, so this test recognises
  // it.
  if (sec->output_section != nullptr && kix_is_abs_section(sec->output_section)) return true;

  if (info->relocatable) {
    // The PIC mark keeps the next link from reaching the function from
    // non-PIC code without a stub.
    if (!pic_object_p(hti->output_kix)) {
      const unsigned int other = h->root.other;
      // pic_other_p wants the bits under 0x3c to be exactly 0x20. MIPS16 marking reaches into that
      // field, so it is removed: 0xf0 becomes 0x20, whereas keeping it would leave 0x30 there. For
      // other symbols the ISA bits and the visibility stay, so a microMIPS 0x80 becomes 0xa0.
      h->root.other = mips16_other_p(other) ? (ELF_ST_VISIBILITY(other) | 0x20) : ((other & 0xc3) | 0x20);
    }
  } else if (h->has_nonpic_branches && !mips_elf_add_la25_stub(info, h)) {
    hti->error = true;
    return false;
  }
  return true;
}

// Writes one stub, called for each slot of the stub table after addresses are final. Errors go to
// hti->error, and a return of 0 ends the walk over the table.
int mips_elf_create_la25_stub(void **slot, void *data) {
  mips_elf_la25_stub *stub = static_cast<mips_elf_la25_stub *>(*slot);
  mips_htab_traverse_info *hti = static_cast<mips_htab_traverse_info *>(data);
  mips_elf_link_hash_table *htab = mips_elf_hash_table(hti->info);
  kix *output = hti->output_kix;
  asection *s = stub->stub_section;

  // Contents start zeroed: the bytes before an intro stub are padding.
  if (s->contents == nullptr) {
    // The first stub of a section allocates contents for the whole section; later trampolines in
    // the shared section find them present and only fill their own 16 bytes.
    s->contents = static_cast<kix_byte *>(kix_zalloc(s->owner, s->size));
    if (s->contents == nullptr) {
      hti->error = true;
      return 0;
    }
  }

  asection *sec;
  kix_vma target;
  mips_elf_get_la25_target(stub, &sec, &target);
  target += section_address(sec);
  const kix_vma hi = high_part(target);
  const kix_vma lo = target & 0xffff;
  const bool micromips = micromips_other_p(stub->h->root.other);
  const bool trampoline = htab != nullptr && s == htab->strampoline;

  if (!inside_p(s, stub->offset, trampoline ? 16 : 8)) {
    KIX_FAIL();
    hti->error = true;
    return 0;
  }
  code_writer w(output, s->contents + stub->offset);
  if (trampoline) {
    if (micromips) {
      // The jump sits between the two halves of the address load, so the addiu runs in its delay
      // slot and $25 is complete on arrival. The jump field counts 2-byte units here and 4-byte
      // units in the standard form below. The last word only fills the stub up to 16 bytes.
      w.micromips(0x41b90000 | hi);                           // lui $25,%hi(target)
      w.micromips(0xd4000000 | ((target >> 1) & 0x3ffffff));  // j target
      w.micromips(0x33390000 | lo);                           // addiu $25,$25,%lo(target)
      w.word(0);
    } else {
      // For a target of 0x00400120 the high part is 0x40, the low half is 0x0120, and the jump
      // field is 0x400120 >> 2 = 0x100048, which makes the jump word 0x08100048.
      w.word(0x3c190000 | hi);                           // lui $25,%hi(target)
      w.word(0x08000000 | ((target >> 2) & 0x3ffffff));  // j target
      w.word(0x27390000 | lo);                           // addiu $25,$25,%lo(target)
      w.word(0);                                         // nop
    }
  } else if (micromips) {
    // There is no jump: the function's first instruction follows these 8 bytes directly.
    w.micromips(0x41b90000 | hi);
    w.micromips(0x33390000 | lo);
  } else {
    w.word(0x3c190000 | hi);
    w.word(0x27390000 | lo);
  }
  return 1;
}

// ===========================================================================
// Lazy-binding stubs.

void mips_elf_estimate_stub_size(kix *output, kix_link_info *info) {
  // Fixes the stub size for the whole link and reserves room, before the GOT layout and before the
  // dynamic indices are final. It must run only once, since it raises lazy_stub_count for the
  // dummy stub and mips_elf_lay_out_lazy_stubs checks its own total against that count.
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr || htab->lazy_stub_count == 0) return;
  // One dummy stub ends the section.
  htab->lazy_stub_count++;
  // The section symbols are added because they will take dynamic indices as well. Up to 0x10000
  // symbols the highest index is 0xffff, which still fits a 16-bit immediate, so big stubs start
  // only above that.
  const kix_vma estimate = htab->root.dynsymcount + count_section_dynsyms(output, info);
  htab->function_stub_size = lazy_stub_size(output, htab->insn32, estimate > 0x10000);
  KIX_ASSERT(htab->sstubs != nullptr);
  if (htab->sstubs != nullptr) htab->sstubs->size = htab->lazy_stub_count * htab->function_stub_size;
}

// The section size is the running cursor: each stub takes the current end as its offset and then
// moves it. The symbol is redefined at its stub, so calls in the output reach it, while
// stub_offset holds the plain byte offset without the ISA bit.
kix_boolean mips_elf_allocate_lazy_stub(mips_elf_link_hash_entry *h, void *data) {
  if (!h->needs_lazy_stub) return true;
  mips_htab_traverse_info *hti = static_cast<mips_htab_traverse_info *>(data);
  mips_elf_link_hash_table *htab = mips_elf_hash_table(hti->info);
  asection *s = htab->sstubs;
  if (plt_record(&h->root) == nullptr) {
    plt_entry *p = mips_elf_make_plt_record(s->owner);
    if (p == nullptr) {
      hti->error = true;
      return false;
    }
    h->root.plt.plist = p;
  }
  const bool micromips = micromips_output_p(hti->output_kix);
  h->root.root.u.def.section = s;
  h->root.root.u.def.value = s->size + (micromips ? 1 : 0);
  h->root.other = micromips ? STO_MICROMIPS : 0;
  plt_record(&h->root)->stub_offset = s->size;
  s->size += htab->function_stub_size;
  return true;
}

kix_boolean mips_elf_lay_out_lazy_stubs(kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr) return false;
  if (htab->lazy_stub_count == 0) return true;
  KIX_ASSERT(htab->root.dynobj != nullptr && htab->sstubs != nullptr);
  if (htab->root.dynobj == nullptr || htab->sstubs == nullptr) return false;

  // The estimate left the full size here, so the cursor must go back to 0 or the stubs would be
  // placed after the reserved room. With two 16-byte stubs the estimate was 3 * 16 = 48; the
  // traversal gives offsets 0 and 16, and the dummy raises the end from 32 to 48 again.
  htab->sstubs->size = 0;
  mips_htab_traverse_info hti{info, info->output_kix, false};
  mips_elf_link_hash_traverse(htab, mips_elf_allocate_lazy_stub, &hti);
  if (hti.error) return false;
  htab->sstubs->size += htab->function_stub_size;
  KIX_ASSERT(htab->sstubs->size == htab->lazy_stub_count * htab->function_stub_size);

  const bool micromips = micromips_output_p(info->output_kix);
  elf_link_hash_entry *h = _kix_elf_define_linkage_sym(htab->root.dynobj, info, htab->sstubs, "_MIPS_STUBS_");
  if (h == nullptr) return false;
  h->root.u.def.value = micromips ? 1 : 0;
  h->other = micromips ? STO_MICROMIPS : 0;
  h->type = STT_FUNC;
  return true;
}

// Writes the stub of one symbol and makes its dynamic symbol point there. The stub loads the
// resolver from the GOT, saves the return address in $15 and passes the dynamic index in $24.
// Symbols without a stub are left alone and count as success, so the caller need not sort them out
// first.
kix_boolean mips_elf_write_lazy_stub(kix *output, kix_link_info *info, elf_link_hash_entry *h,
                                     Elf_Internal_Sym *sym) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  plt_entry *p = plt_record(h);
  if (htab == nullptr || p == nullptr || p->stub_offset == MINUS_ONE) return true;

  const bool micromips = micromips_output_p(output);
  // The form is read back from the size chosen in mips_elf_estimate_stub_size and not from this
  // symbol's index: all stubs have one size, so a small index in a big stub still gets the lui.
  const bool big = htab->function_stub_size == lazy_stub_size(output, htab->insn32, true);
  const bool abi64 = mips_elf_64bit_p(output);
  KIX_ASSERT(h->dynindx != -1);
  if (h->dynindx == -1) return false;
  const kix_vma i = static_cast<kix_vma>(h->dynindx);
  // The stub loads the index into $24 with one instruction unless it is a
  // big one; an index of 32 bits does not fit either form.
  if ((i & 0x80000000) != 0) return false;
  // The form was chosen from an estimate of the symbol count, while this index is the final one,
  // so a normal stub has to be checked once more.
  KIX_ASSERT(big || i <= 0xffff);
  if (!big && i > 0xffff) return false;

  // Twenty bytes hold the largest form. The stub is built here and copied only after the bounds
  // check, so a failure leaves the section untouched.
  kix_byte stub[20] = {};
  code_writer w(output, stub);
  if (micromips) {
    w.micromips(abi64 ? 0xdf3c8010 : 0xff3c8010);  // l[wd] $25,0x8010($28)
    if (htab->insn32)
      w.micromips(abi64 ? 0x581f7950 : 0x001f7950);  // move $15,$31
    else
      w.unit(0x0dff);
    if (big) w.micromips(0x41b80000 + ((i >> 16) & 0x7fff));  // lui $24,%hi(i)
    if (htab->insn32)
      w.micromips(0x03f90f3c);  // jalr $25
    else
      w.unit(0x45d9);
    // The last instruction fills the delay slot of the jalr, so the index is complete when the
    // resolver starts. An index above 0x7fff needs ori, because addiu would sign-extend it: 0x9000
    // would arrive as a negative number.
    if (big)
      w.micromips(0x53180000 + (i & 0xffff));  // ori $24,$24,%lo(i)
    else if (i > 0x7fff)
      w.micromips(0x53000000 + (i & 0xffff));  // ori $24,$0,i
    else
      w.micromips((abi64 ? 0x5f000000 : 0x33000000) + i);  // [d]addiu $24,$0,i
  } else {
    w.word(abi64 ? 0xdf998010 : 0x8f998010);  // l[wd] $25,0x8010($28)
    w.word(abi64 ? 0x03e0782d : 0x03e07821);  // move $15,$31
    if (big) {
      // An index of 0x12345 is loaded as lui 1 and, in the delay slot of the jalr, ori 0x2345.
      w.word(0x3c180000 | ((i >> 16) & 0x7fff));  // lui $24,%hi(i)
      w.word(0x0320f809);                         // jalr $25
      w.word(0x37180000 + (i & 0xffff));          // ori $24,$24,%lo(i)
    } else {
      w.word(0x0320f809);  // jalr $25
      if (i <= 0x7fff)
        w.word((abi64 ? 0x64180000 : 0x24180000) + i);  // [d]addiu $24,$0,i
      else
        w.word(0x34180000 + (i & 0xffff));  // ori $24,$0,i
    }
  }

  asection *s = htab->sstubs;
  const kix_vma size = htab->function_stub_size;
  if (!inside_p(s, p->stub_offset, size)) {
    KIX_FAIL();
    return false;
  }
  std::memcpy(s->contents + p->stub_offset, stub, size);

  // The dynamic symbol stands for the stub until the dynamic linker binds it.
  sym->st_shndx = SHN_UNDEF;
  sym->st_value = section_address(s) + p->stub_offset + (micromips ? 1 : 0);
  sym->st_other = micromips ? STO_MICROMIPS : 0;
  return true;
}

// ===========================================================================
// PLT sizes, symbol values and entries.

kix_boolean mips_elf_set_plt_sym_value(mips_elf_link_hash_entry *h, void *data) {
  // Moves a symbol onto its PLT entry, so that references in the executable use that address as
  // the function's. It needs the header size and the final total of standard entries, and so runs
  // from mips_elf_size_plt once both are set.
  if (!h->use_plt_entry) return true;
  mips_htab_traverse_info *hti = static_cast<mips_htab_traverse_info *>(data);
  mips_elf_link_hash_table *htab = mips_elf_hash_table(hti->info);
  plt_entry *p = plt_record(&h->root);
  KIX_ASSERT(p != nullptr && (p->mips_offset != MINUS_ONE || p->comp_offset != MINUS_ONE));
  if (p == nullptr || (p->mips_offset == MINUS_ONE && p->comp_offset == MINUS_ONE)) {
    hti->error = true;
    return false;
  }
  kix_vma value;
  unsigned int other;
  // A standard entry wins when the symbol has both kinds. Otherwise the address is past the header
  // and all standard entries, plus 1 as the ISA bit: with a 32-byte header, 32 bytes of standard
  // entries and a compressed offset of 0, the value is 65.
  if (p->mips_offset != MINUS_ONE) {
    value = htab->plt_header_size + p->mips_offset;
    other = 0;
  } else {
    value = htab->plt_header_size + htab->plt_mips_offset + p->comp_offset + 1;
    other = micromips_output_p(hti->output_kix) ? STO_MICROMIPS : STO_MIPS16;
  }
  // A VxWorks entry starts with its load part; the symbol names the rest.
  if (htab->is_vxworks) value += 8;
  h->root.root.u.def.section = htab->splt;
  h->root.root.u.def.value = value;
  h->root.other = other;
  return true;
}

// Turns the counts gathered by allocate_plt_entry into section sizes and symbol values. The PLT is
// laid out as header, then standard entries, then compressed ones, and the offsets in the records
// are relative to their own group. Nothing allocated is a success and leaves the sections empty.
kix_boolean mips_elf_size_plt(kix *output, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr) return false;
  if (htab->splt == nullptr || htab->plt_mips_offset + htab->plt_comp_offset == 0) return true;

  // A microMIPS header goes with microMIPS entries only.
  if (micromips_output_p(output) && htab->plt_mips_offset == 0) htab->plt_header_is_comp = 1;
  KIX_ASSERT(htab->use_plts_and_copy_relocs);
  KIX_ASSERT(htab->sgotplt != nullptr && htab->sgotplt->size == 0);
  KIX_ASSERT(htab->splt->size == 0);
  if (htab->sgotplt == nullptr) return false;

  if (htab->is_vxworks)
    htab->plt_header_size = 24;
  else if (mips_elf_64bit_p(output) || n32_output_p(output))
    htab->plt_header_size = 32;
  else if (htab->plt_header_is_comp)
    htab->plt_header_size = htab->insn32 ? 32 : 24;
  else
    htab->plt_header_size = 32;

  // Take an o32 link with two functions, both with standard entries and one with a MIPS16 entry
  // too: .plt is 32 + 2 * 16 + 16 = 80 bytes. The slot index is 4, two reserved and one per
  // function, so .got.plt has 16 bytes; both entries of one function share a slot.
  htab->splt->size = htab->plt_header_size + htab->plt_mips_offset + htab->plt_comp_offset;
  htab->sgotplt->size = htab->plt_got_index * got_entry_size(output);

  mips_htab_traverse_info hti{info, output, false};
  mips_elf_link_hash_traverse(htab, mips_elf_set_plt_sym_value, &hti);
  if (hti.error) return false;

  elf_link_hash_entry *h = htab->root.hplt;
  if (h == nullptr) {
    h = _kix_elf_define_linkage_sym(htab->root.dynobj, info, htab->splt, "_PROCEDURE_LINKAGE_TABLE_");
    if (h == nullptr) return false;
    htab->root.hplt = h;
  }
  // Bit 0 marks a microMIPS header, and mips_elf_write_plt_entry adds the same bit to the header
  // address it stores in the slots.
  h->root.u.def.value = htab->plt_header_is_comp ? 1 : 0;
  h->other = htab->plt_header_is_comp ? STO_MICROMIPS : 0;
  h->type = STT_FUNC;
  return true;
}

namespace {

// The ADDIUPC of a microMIPS PLT reaches 25 bits either way.
bool addiupc_in_range(kix *output, kix_link_info *info, kix_signed_vma offset) {
  // The bounds are those of a signed 23-bit immediate scaled by 4. A failure is reported here with
  // both section names, and the caller only has to give up.
  if (offset >= -0x1000000 && offset <= 0xffffff) return true;
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  // Descriptor and section arguments come first, as the handler takes them.
  (*_kix_error_handler)(_("%B: `%A' offset of %ld from `%A' beyond the range of ADDIUPC"), output,
                        htab->sgotplt->output_section, htab->splt->output_section, static_cast<long>(offset));
  kix_set_error(kix_error_no_error);
  return false;
}

}  // namespace

// Writes the slot, the standard and compressed entries the symbol has, the jump-slot relocation
// and the dynamic symbol. Each entry jumps through the slot and hands the slot's address over in
// $24 so that the header can work out the relocation index. The MIPS16 form does the same through
// $2 and $3.
kix_boolean mips_elf_write_plt_entry(kix *output, kix_link_info *info, elf_link_hash_entry *h,
                                     Elf_Internal_Sym *sym) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  plt_entry *p = plt_record(h);
  KIX_ASSERT(htab != nullptr && p != nullptr && h->dynindx != -1 && p->gotplt_index != MINUS_ONE);
  if (htab == nullptr || p == nullptr || h->dynindx == -1 || p->gotplt_index == MINUS_ONE) return false;
  KIX_ASSERT(htab->use_plts_and_copy_relocs);
  KIX_ASSERT(!h->def_regular);

  asection *splt = htab->splt, *sgotplt = htab->sgotplt;
  const kix_vma entsize = got_entry_size(output);
  const kix_vma got_offset = p->gotplt_index * entsize;
  const kix_vma got_address = section_address(sgotplt) + got_offset;
  const kix_vma hi = high_part(got_address);
  const kix_vma lo = got_address & 0xffff;

  // Until the first call the slot leads to the PLT header.
  if (!inside_p(sgotplt, got_offset, entsize)) {
    KIX_FAIL();
    return false;
  }
  code_writer(output, sgotplt->contents + got_offset)
      .address(section_address(splt) + htab->plt_header_is_comp);

  if (p->mips_offset != MINUS_ONE) {
    const kix_vma offset = htab->plt_header_size + p->mips_offset;
    if (!inside_p(splt, offset, 16)) {
      KIX_FAIL();
      return false;
    }
    code_writer w(output, splt->contents + offset);
    w.word(0x3c0f0000 | hi);  // lui $15,%hi(slot)
    w.word(0x01f90000 | lo |
           (mips_elf_64bit_p(output) ? 0xdc000000 : 0x8c000000));  // l[wd] $25,%lo(slot)($15)
    // With interlocks the addiu can fill the delay slot of the jr. Without them $25 is not ready
    // in the instruction after its load, so the addiu goes in between. The delay slot then falls
    // on the next entry's first word, which only changes $15; size_linker_section adds a word for
    // the last entry.
    if (interlocked_loads_p(output)) {
      w.word(0x03200008);       // jr $25
      w.word(0x25f80000 | lo);  // addiu $24,$15,%lo(slot)
    } else {
      w.word(0x25f80000 | lo);
      w.word(0x03200008);
    }
  }

  if (p->comp_offset != MINUS_ONE) {
    const kix_vma offset = htab->plt_header_size + htab->plt_mips_offset + p->comp_offset;
    const bool micromips = micromips_output_p(output);
    const kix_vma size = micromips && !htab->insn32 ? 12 : 16;
    if (!inside_p(splt, offset, size)) {
      KIX_FAIL();
      return false;
    }
    code_writer w(output, splt->contents + offset);
    if (!micromips) {
      // The first instruction loads relative to its own address with an offset of 12, so the slot
      // address must follow the six units directly: 6 * 2 = 12 bytes of code and then 4 of data.
      static const unsigned short mips16_entry[] = {0xb203, 0x9a60, 0x651a, 0xeb00, 0x653b, 0x6500};
      for (unsigned short u : mips16_entry) w.unit(u);
      w.word(got_address);
    } else if (htab->insn32) {
      const unsigned short units[] = {
          0x41af, static_cast<unsigned short>(hi), 0xff2f, static_cast<unsigned short>(lo), 0x0019, 0x0f3c,
          0x330f, static_cast<unsigned short>(lo)};
      for (unsigned short u : units) w.unit(u);
    } else {
      // ADDIUPC counts in words from the instruction's address rounded down to 4 bytes, so the
      // slot must be word-aligned and the entry address is masked the same way before the
      // subtraction.
      KIX_ASSERT((got_address & 3) == 0);
      const kix_vma entry_address = section_address(splt) + offset;
      const kix_signed_vma delta =
          static_cast<kix_signed_vma>(got_address - (entry_address & ~static_cast<kix_vma>(3)));
      if (!addiupc_in_range(output, info, delta)) return false;
      const kix_vma d = static_cast<kix_vma>(delta);
      // The word distance is split into 7 high bits in the first unit and 16 low bits in the
      // second. A distance of 0x40010 bytes gives 1 and 0x0004.
      const unsigned short units[] = {static_cast<unsigned short>(0x7900 | ((d >> 18) & 0x7f)),
                                      static_cast<unsigned short>((d >> 2) & 0xffff),
                                      0xff22,
                                      0x0000,
                                      0x4599,
                                      0x0f02};
      for (unsigned short u : units) w.unit(u);
    }
  }

  // The first two .got.plt slots belong to the dynamic linker and have no
  // relocation.
  mips_elf_output_dynamic_relocation(output, htab->srelplt, static_cast<unsigned long>(p->gotplt_index - 2),
                                     static_cast<unsigned long>(h->dynindx), R_MIPS_JUMP_SLOT, got_address);

  sym->st_shndx = SHN_UNDEF;
  if (h->pointer_equality_needed) {
    // The PLT entry is the symbol's canonical address.
    sym->st_other =
        mips16_other_p(sym->st_other) ? ((sym->st_other & 0xf3) | 0x08) : ((sym->st_other & 0xc3) | 0x08);
  } else {
    // A zero value tells the dynamic linker that this symbol offers no address of its own, so
    // other modules resolve it to the real function and not to the PLT entry.
    sym->st_value = 0;
    sym->st_other = 0;
  }
  return true;
}

// Writes the code all slots lead to at first. It loads the resolver from slot 0, keeps the
// caller's return address in $15, and turns the slot address left in $24 by the entry into a
// relocation index. That protocol ties it to the entries written by mips_elf_write_plt_entry; a
// change to the registers on one side breaks the other.
kix_boolean mips_elf_write_plt_header(kix *output, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr) return false;
  asection *splt = htab->splt;
  if (splt == nullptr || splt->size == 0) return true;
  if (htab->is_vxworks) {
    if (info->shared)
      mips_vxworks_write_shared_plt_header(output, info);
    else
      mips_vxworks_write_exec_plt_header(output, info);
    return true;
  }
  KIX_ASSERT(!info->shared);

  const kix_vma gotplt = section_address(htab->sgotplt);
  // The header loads the .got.plt address with a sign-extended lui.
  const kix_vma upper = gotplt >> 31;
  // Bit 31 and all bits above it must be equal, because lui can only produce sign-extended 32-bit
  // addresses in a 64-bit register. An address such as 0x00420000 gives 0 here and passes.
  if (upper != 0 && upper != (MINUS_ONE >> 31)) {
    KIX_FAIL();
    return false;
  }
  const kix_vma hi = high_part(gotplt);
  const kix_vma lo = gotplt & 0xffff;
  if (!inside_p(splt, 0, htab->plt_header_size)) {
    KIX_FAIL();
    return false;
  }
  code_writer w(output, splt->contents);

  if (htab->plt_header_is_comp) {
    if (htab->insn32) {
      const unsigned short units[] = {0x41bc, static_cast<unsigned short>(hi),
                                      0xff3c, static_cast<unsigned short>(lo),
                                      0x339c, static_cast<unsigned short>(lo),
                                      0x0398, 0xc1d0,
                                      0x001f, 0x7950,
                                      0x0318, 0x1040,
                                      0x03f9, 0x0f3c,
                                      0x3318, 0xfffe};
      for (unsigned short u : units) w.unit(u);
      return true;
    }
    // As in the entries, the PC-relative distance is taken from the word-aligned start of the
    // header, and the slot area must be word-aligned too.
    KIX_ASSERT((gotplt & 3) == 0);
    const kix_signed_vma delta =
        static_cast<kix_signed_vma>(gotplt - (section_address(splt) & ~static_cast<kix_vma>(3)));
    if (!addiupc_in_range(output, info, delta)) return false;
    const kix_vma d = static_cast<kix_vma>(delta);
    const unsigned short units[] = {static_cast<unsigned short>(0x7980 | ((d >> 18) & 0x7f)),
                                    static_cast<unsigned short>((d >> 2) & 0xffff),
                                    0xff23,
                                    0x0000,
                                    0x0535,
                                    0x2525,
                                    0x3302,
                                    0xfffe,
                                    0x0dff,
                                    0x45f9,
                                    0x0f83,
                                    0x0c00};
    for (unsigned short u : units) w.unit(u);
    return true;
  }

  // The words subtract the start of .got.plt from $24, shift by the slot size and take off the two
  // reserved slots. For slot 5 with 8-byte slots that is 40 >> 3 = 5, then 3, which is the
  // gotplt_index - 2 at which the entry's relocation was written. The 32-bit forms differ in the
  // shift, 2 instead of 3.
  if (mips_elf_64bit_p(output)) {
    const kix_vma words[] = {0x3c0e0000 | hi, 0xddd90000 | lo, 0x25ce0000 | lo, 0x030ec023,
                             0x03e0782d,      0x0018c0c2,      0x0320f809,      0x2718fffe};
    for (kix_vma x : words) w.word(x);
  } else if (n32_output_p(output)) {
    const kix_vma words[] = {0x3c0e0000 | hi, 0x8dd90000 | lo, 0x25ce0000 | lo, 0x030ec023,
                             0x03e07821,      0x0018c082,      0x0320f809,      0x2718fffe};
    for (kix_vma x : words) w.word(x);
  } else {
    // The o32 form addresses .got.plt through $28, where the n32 and 64-bit forms use $14: in
    // those ABIs $28 is preserved across calls and must not be overwritten here.
    const kix_vma words[] = {0x3c1c0000 | hi, 0x8f990000 | lo, 0x279c0000 | lo, 0x031cc023,
                             0x03e07821,      0x0018c082,      0x0320f809,      0x2718fffe};
    for (kix_vma x : words) w.word(x);
  }
  return true;
}

// ===========================================================================
// VxWorks PLT.

namespace {

// Usable for a defined symbol only, and only after output addresses are set.
kix_vma symbol_address(const elf_link_hash_entry *h) {
  return h->root.u.def.value + section_address(h->root.u.def.section);
}

// Record N of a RELA section, read, changed by EDIT and written back.
template <typename F>
bool edit_rela(kix *output, asection *s, kix_vma n, F edit) {
  // The record is read first so that EDIT can change one field and keep the rest, as the renewal
  // of symbol indices does. A record outside the section is reported and nothing is written.
  const elf_size_info *si = get_elf_backend_data(output)->s;
  if (!inside_p(s, n * si->sizeof_rela, si->sizeof_rela)) {
    KIX_FAIL();
    return false;
  }
  kix_byte *loc = s->contents + n * si->sizeof_rela;
  Elf_Internal_Rela rela;
  si->swap_reloca_in(output, loc, &rela);
  edit(rela);
  si->swap_reloca_out(output, &rela, loc);
  return true;
}

// Sets all three fields, so what the record held before does not matter. The info word is packed
// in the 32-bit form.
bool put_rela(kix *output, asection *s, kix_vma n, kix_vma offset, unsigned long sym, unsigned int type,
              kix_vma addend) {
  return edit_rela(output, s, n, [&](Elf_Internal_Rela &r) {
    r.r_offset = offset;
    r.r_info = elf32_r_info(sym, type);
    r.r_addend = addend;
  });
}

}  // namespace

// Writes a VxWorks entry, its slot and its relocations. In an executable, callers enter at byte 8,
// load the slot and jump. The slot at first points back to byte 0, where the index goes into $24
// in the delay slot of the branch to the header. Shared objects have only that first 8-byte part.
kix_boolean mips_vxworks_write_plt_entry(kix *output, kix_link_info *info, elf_link_hash_entry *h,
                                         Elf_Internal_Sym *sym) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  plt_entry *p = plt_record(h);
  KIX_ASSERT(htab != nullptr && p != nullptr && h->dynindx != -1 && p->gotplt_index != MINUS_ONE &&
             p->mips_offset != MINUS_ONE);
  if (htab == nullptr || p == nullptr || h->dynindx == -1 || p->gotplt_index == MINUS_ONE ||
      p->mips_offset == MINUS_ONE)
    return false;

  asection *splt = htab->splt, *sgotplt = htab->sgotplt;
  const kix_vma plt_offset = htab->plt_header_size + p->mips_offset;
  const kix_vma plt_address = section_address(splt) + plt_offset;
  const kix_vma got_offset = p->gotplt_index * 4;
  const kix_vma got_address = section_address(sgotplt) + got_offset;
  // A branch back to the start of .plt, where the header calls the loader.
  const kix_vma branch = (0 - (plt_offset / 4 + 1)) & 0xffff;

  if (!inside_p(sgotplt, got_offset, 4) || !inside_p(splt, plt_offset, info->shared ? 8 : 32)) {
    KIX_FAIL();
    return false;
  }
  code_writer(output, sgotplt->contents + got_offset).word(plt_address);

  code_writer w(output, splt->contents + plt_offset);
  w.word(0x10000000 | branch);           // b .plt
  w.word(0x24180000 | p->gotplt_index);  // li $24,slot
  if (!info->shared) {
    w.word(0x3c190000 | high_part(got_address));  // lui $25,%hi(slot)
    w.word(0x27390000 | (got_address & 0xffff));  // addiu $25,$25,%lo(slot)
    w.word(0x8f390000);                           // lw $25,0($25)
    w.word(0);                                    // nop
    w.word(0x03200008);                           // jr $25
    w.word(0);                                    // nop
    // The loader relocates an executable's PLT itself.
    elf_link_hash_entry *hplt = htab->root.hplt, *hgot = htab->root.hgot;
    if (hplt == nullptr || hgot == nullptr) {
      KIX_FAIL();
      return false;
    }
    // Records 0 and 1 belong to the header, and each entry has three: one for the slot and two for
    // the lui and addiu pair. Slot 0 thus uses records 2 to 4 and slot 1 uses 5 to 7, which
    // matches the sizes reserved in set_up_plt and allocate_plt_entry.
    const kix_vma n = p->gotplt_index * 3 + 2;
    const kix_vma from_got = got_address - symbol_address(hgot);
    if (!put_rela(output, htab->srelplt2, n, got_address, static_cast<unsigned long>(hplt->indx), R_MIPS_32,
                  plt_offset) ||
        !put_rela(output, htab->srelplt2, n + 1, plt_address + 8, static_cast<unsigned long>(hgot->indx),
                  R_MIPS_HI16, from_got) ||
        !put_rela(output, htab->srelplt2, n + 2, plt_address + 12, static_cast<unsigned long>(hgot->indx),
                  R_MIPS_LO16, from_got))
      return false;
  }

  // The slot index is used unchanged as the record number, because no .got.plt slots are reserved
  // on VxWorks and the first function has index 0.
  if (!put_rela(output, htab->srelplt, p->gotplt_index, got_address, static_cast<unsigned long>(h->dynindx),
                R_MIPS_JUMP_SLOT, 0))
    return false;
  if (!h->def_regular) sym->st_shndx = SHN_UNDEF;
  return true;
}

// Writes the six words that jump through the third GOT word, at offset 8, together with their two
// relocations. It then goes over the records of the entries, so it must run after all of them have
// been written and the symbol indices are final.
void mips_vxworks_write_exec_plt_header(kix *output, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  asection *splt = htab->splt;
  elf_link_hash_entry *hgot = htab->root.hgot, *hplt = htab->root.hplt;
  if (hgot == nullptr || hplt == nullptr || !inside_p(splt, 0, 24)) {
    KIX_FAIL();
    return;
  }
  const kix_vma got = symbol_address(hgot);
  code_writer w(output, splt->contents);
  w.word(0x3c190000 | high_part(got));  // lui $25,%hi(_GLOBAL_OFFSET_TABLE_)
  w.word(0x27390000 | (got & 0xffff));  // addiu $25,$25,%lo(_GLOBAL_OFFSET_TABLE_)
  w.word(0x8f390008);                   // lw $25,8($25)
  w.word(0);
  w.word(0x03200008);  // jr $25
  w.word(0);

  asection *srel = htab->srelplt2;
  const unsigned long got_index = static_cast<unsigned long>(hgot->indx);
  const unsigned long plt_index = static_cast<unsigned long>(hplt->indx);
  const kix_vma plt_address = section_address(splt);
  if (!put_rela(output, srel, 0, plt_address, got_index, R_MIPS_HI16, 0) ||
      !put_rela(output, srel, 1, plt_address + 4, got_index, R_MIPS_LO16, 0))
    return;
  // The entries' records were written before the output symbol indices
  // were known.
  const kix_vma count = srel->size / get_elf_backend_data(output)->s->sizeof_rela;
  // Replaces only the symbol index and keeps the relocation type, offset and addend that
  // mips_vxworks_write_plt_entry stored.
  auto renew = [](unsigned long symbol) {
    return [symbol](Elf_Internal_Rela &r) { r.r_info = elf32_r_info(symbol, elf32_r_type(r.r_info)); };
  };
  // Starts after the header's two records and takes whole groups of three: the first refers to the
  // PLT symbol and the other two to the GOT symbol, in the order in which the entries wrote them.
  for (kix_vma n = 2; n + 3 <= count; n += 3)
    if (!edit_rela(output, srel, n, renew(plt_index)) || !edit_rela(output, srel, n + 1, renew(got_index)) ||
        !edit_rela(output, srel, n + 2, renew(got_index)))
      return;
}

// The GOT is reached through $gp, so the code holds no absolute address and needs no relocations,
// unlike the executable's header. The trailing zero words bring it to the 24 bytes that
// mips_elf_size_plt reserves for either kind.
void mips_vxworks_write_shared_plt_header(kix *output, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (!inside_p(htab->splt, 0, 24)) {
    KIX_FAIL();
    return;
  }
  code_writer w(output, htab->splt->contents);
  w.word(0x8f990008);  // lw $25,8($gp)
  w.word(0);
  w.word(0x03200008);  // jr $25
  w.word(0);
  w.word(0);
  w.word(0);
}
