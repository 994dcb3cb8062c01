// The relocation engine: overflow checks, field sizes, performing and
// installing one relocation, adding into a field, blanking a field, and
// the relocation codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kix_test_support.h"
#include "libkix.h"

namespace {

using bytes = std::vector<unsigned char>;

// Starts from the generic vector and gives both byte order arguments the same value, so the tests
// never mix orders within one vector.
kix_target vector_of(const char *name, enum kix_endian order, enum kix_flavour flavour) {
  kix_target t = generic_target();
  t.name = name;
  t.flavour = flavour;
  kix_target_set_byteorder(t, order, order);
  t._close_and_cleanup = kix_true;
  return t;
}
const kix_target big_vec = vector_of("reloc-test-big", KIX_ENDIAN_BIG, kix_target_elf_flavour);
const kix_target little_vec = vector_of("reloc-test-little", KIX_ENDIAN_LITTLE, kix_target_elf_flavour);
// The three COFF vectors differ only in name, and the engine's results depend on it. Installing
// the same record with addend 4 leaves an addend of 0 for "coff-test", 4 for "coff-z8k" and 0x1014
// for "coff-Intel-big".
const kix_target coff_vec = vector_of("coff-test", KIX_ENDIAN_BIG, kix_target_coff_flavour);
const kix_target coff_intel_vec = vector_of("coff-Intel-big", KIX_ENDIAN_BIG, kix_target_coff_flavour);
const kix_target coff_z8k_vec = vector_of("coff-z8k", KIX_ENDIAN_BIG, kix_target_coff_flavour);

// Only the address width differs from the default architecture. The overflow check and the lookup
// of the constructor relocation both depend on it.
kix_arch_info_type arch_with_address_bits(int bits) {
  kix_arch_info_type a = kix_default_arch_struct;
  a.bits_per_address = bits;
  return a;
}
const kix_arch_info_type arch16 = arch_with_address_bits(16);
const kix_arch_info_type arch64 = arch_with_address_bits(64);

// A howto from the fields that matter to a case; the rest are 0.
reloc_howto_type howto(int size, unsigned int bitsize, kix_vma src_mask, kix_vma dst_mask,
                       bool inplace = false, enum complain_overflow check = complain_overflow_dont,
                       unsigned int rightshift = 0, unsigned int bitpos = 0) {
  // Zeroing leaves special_function null and pc_relative off, so a case gets either one only by
  // asking for it.
  reloc_howto_type h{};
  h.rightshift = rightshift;
  // This is a code, not a byte count: 2 means four bytes, and a negative code means the value is
  // subtracted.
  h.size = size;
  h.bitsize = bitsize;
  h.bitpos = bitpos;
  h.complain_on_overflow = check;
  h.name = "TEST";
  h.partial_inplace = inplace;
  // src_mask picks the bits of the field that are read as an addend, dst_mask the bits that are
  // written. With src_mask 0 the old field contents don't count.
  h.src_mask = src_mask;
  h.dst_mask = dst_mask;
  return h;
}

// Works on a copy, so the howto passed in stays absolute. pcrel_offset tells whether the record's
// address inside the section is subtracted as well as the section's output address.
reloc_howto_type pcrel(reloc_howto_type h, bool pcrel_offset) {
  h.pc_relative = 1;
  h.pcrel_offset = pcrel_offset;
  return h;
}

// One descriptor with a target section ".text" at vma 0x1000 and an input
// section ".data" whose output place is vma 0x2000 + 0x10; the symbol `sym`
// is ".text" + 0x10.
class Engine : public testing::Test {
 protected:
  void SetUp() override { make(&big_vec); }
  void TearDown() override { _kix_delete_kix(akix); }
  // Also called in the middle of a test to change the vector. It deletes the old descriptor with
  // its sections, so pointers to them taken earlier are dead, and sizes and output offsets set by
  // the test are back at their defaults.
  void make(const kix_target *vec) {
    if (akix != nullptr) _kix_delete_kix(akix);
    akix = _kix_new_kix();
    akix->xvec = vec;
    akix->direction = read_direction;
    text = kix_make_section_with_flags(akix, ".text", SEC_HAS_CONTENTS | SEC_CODE);
    text->vma = 0x1000;
    text->size = 0x100;
    // The section is its own output section at offset 0, so sym resolves to 0x1000 + 0x10 =
    // 0x1010.
    text->output_section = text;
    data_out = kix_make_section_with_flags(akix, ".data.out", SEC_HAS_CONTENTS);
    data_out->vma = 0x2000;
    data = kix_make_section_with_flags(akix, ".data", SEC_HAS_CONTENTS | SEC_DATA);
    // Room for two words. The range check uses this size and not the length of the test's buffer,
    // so tests with larger buffers must raise it.
    data->size = 8;
    data->output_section = data_out;
    data->output_offset = 0x10;
    // Filled in again each time because it points at the descriptor and section just made.
    sym = {akix, "sym", 0x10, KIX_SYM_GLOBAL, text, {nullptr}};
    symp = &sym;
  }
  // The record holds the address of the fixture's symp and the howto pointer itself, so the howto
  // has to live as long as the record is used.
  arelent reloc(reloc_howto_type *h, kix_size_type address, kix_vma addend) {
    return arelent{&symp, address, addend, h};
  }
  // A null output means a final link, where the value goes into the field. Any descriptor there
  // asks for relocatable output, where the record is adjusted for a later link.
  kix_reloc_status_type perform(arelent *r, bytes &contents, kix *output = nullptr) {
    return kix_perform_relocation(akix, r, contents.data(), data, output, &message);
  }

  kix *akix = nullptr;
  asection *text = nullptr, *data_out = nullptr, *data = nullptr;
  asymbol sym{};
  asymbol *symp = nullptr;
  char *message = nullptr;
};

// ---------------------------------------------------------------------------
// Overflow.

TEST(CheckOverflow, FieldRangesByKind) {
  const kix_vma minus = ~static_cast<kix_vma>(0);  // -1
  // For 16 bits, unsigned takes 0 to 0xffff and signed takes -0x8000 to 0x7fff. A bitfield takes
  // either reading: the bits above the field must be all zero or all one. So -0x10000 (bits
  // ...ffff0000) fits, while -0x10001 (bits ...fffeffff) has a zero at bit 16 and does not.
  struct {
    enum complain_overflow how;
    unsigned int bitsize, rightshift, addrsize;
    kix_vma value;
    bool overflows;
  } cases[] = {
      {complain_overflow_unsigned, 16, 0, 32, 0xffff, false},
      {complain_overflow_unsigned, 16, 0, 32, 0x10000, true},
      {complain_overflow_unsigned, 16, 0, 32, minus, true},
      {complain_overflow_signed, 16, 0, 32, 0x7fff, false},
      {complain_overflow_signed, 16, 0, 32, 0x8000, true},
      {complain_overflow_signed, 16, 0, 32, minus - 0x7fff, false},  // -0x8000
      {complain_overflow_signed, 16, 0, 32, minus - 0x8000, true},   // -0x8001
      {complain_overflow_bitfield, 16, 0, 32, 0xffff, false},
      {complain_overflow_bitfield, 16, 0, 32, 0x10000, true},
      {complain_overflow_bitfield, 16, 0, 32, minus - 0xffff, false},  // -0x10000
      {complain_overflow_bitfield, 16, 0, 32, minus - 0x10000, true},  // -0x10001
      // A 32-bit field in a 32-bit address space takes every address.
      {complain_overflow_bitfield, 32, 0, 32, 0xffffffff, false},
      {complain_overflow_bitfield, 32, 0, 32, 0x123456789ull, false},
      {complain_overflow_bitfield, 32, 0, 32, minus, false},
      // With 64-bit addresses it does not.
      {complain_overflow_bitfield, 32, 0, 64, 0x100000000ull, true},
      {complain_overflow_bitfield, 32, 0, 64, 0xffffffff00000000ull, false},
      // The value is checked after the right shift.
      {complain_overflow_unsigned, 26, 2, 32, 0x0ffffffc, false},
      {complain_overflow_unsigned, 26, 2, 32, 0x10000000, true},
      {complain_overflow_signed, 16, 2, 32, minus - 3, false},  // -4 >> 2 = -1
      {complain_overflow_signed, 16, 2, 32, 0x20000, true},
      {complain_overflow_dont, 8, 0, 32, 0x123456789ull, false},
      {complain_overflow_unsigned, 64, 0, 64, minus, false},
  };
  // In the shifted rows, 0x0ffffffc >> 2 is 0x3ffffff, the largest 26-bit number, and 0x10000000
  // >> 2 is one more. For the signed field, 0x20000 >> 2 is 0x8000, one above the largest positive
  // value.
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "how " << c.how << " bits " << c.bitsize << " shift " << c.rightshift
                                    << " addr " << c.addrsize << " value 0x" << std::hex << c.value);
    EXPECT_EQ(kix_check_overflow(c.how, c.bitsize, c.rightshift, c.addrsize, c.value),
              c.overflows ? kix_reloc_overflow : kix_reloc_ok);
  }
}

TEST(CheckOverflowDeath, UnknownKindAborts) {
  // 7 is none of the kinds the check handles, so it stops the program instead of returning a
  // status.
  EXPECT_EXIT(kix_check_overflow(static_cast<enum complain_overflow>(7), 16, 0, 32, 0),
              testing::ExitedWithCode(1), "internal error, aborting at .* in kix_check_overflow");
}

TEST(RelocSize, BytesBySizeCode) {
  // Codes 0, 1 and 2 give 1, 2 and 4 bytes, but the pattern ends there: 3 is a relocation without
  // a field, 4 is eight bytes and 8 is sixteen. The negated word, -2, is as wide as 2.
  struct {
    int code;
    unsigned int octets;
  } cases[] = {{0, 1}, {1, 2}, {2, 4}, {-2, 4}, {3, 0}, {4, 8}, {8, 16}};
  for (auto &c : cases) {
    reloc_howto_type h = howto(c.code, 0, 0, 0);
    EXPECT_EQ(kix_get_reloc_size(&h), c.octets) << "size code " << c.code;
  }
}

TEST(RelocSizeDeath, CodesWithoutAByteCountAbort) {
  // Performing a relocation accepts -1 as a negated half-word and answers 5 with a status, so that
  // path can't ask this function for the size of either code.
  for (int code : {-1, 5, 16}) {
    reloc_howto_type h = howto(code, 0, 0, 0);
    EXPECT_EXIT(kix_get_reloc_size(&h), testing::ExitedWithCode(1), "in kix_get_reloc_size") << code;
  }
}

// ---------------------------------------------------------------------------
// Performing one relocation.

TEST_F(Engine, FieldsBySizeCodeAndByteOrder) {
  // sym is 0x1010; with addend 4 the value is 0x1014.
  struct {
    const char *what;
    const kix_target *vec;
    int size;
    kix_vma mask;
    bytes expected;
    kix_reloc_status_type status;
  } cases[] = {
      {"byte", &big_vec, 0, 0xff, {0x14, 0, 0, 0, 0, 0, 0, 0}, kix_reloc_ok},
      {"half, big", &big_vec, 1, 0xffff, {0x10, 0x14, 0, 0, 0, 0, 0, 0}, kix_reloc_ok},
      {"half, little", &little_vec, 1, 0xffff, {0x14, 0x10, 0, 0, 0, 0, 0, 0}, kix_reloc_ok},
      {"word, big", &big_vec, 2, 0xffffffff, {0, 0, 0x10, 0x14, 0, 0, 0, 0}, kix_reloc_ok},
      {"word, little", &little_vec, 2, 0xffffffff, {0x14, 0x10, 0, 0, 0, 0, 0, 0}, kix_reloc_ok},
      {"negated word", &big_vec, -2, 0xffffffff, {0xff, 0xff, 0xef, 0xec, 0, 0, 0, 0}, kix_reloc_ok},
      {"negated half", &big_vec, -1, 0xffff, {0xef, 0xec, 0, 0, 0, 0, 0, 0}, kix_reloc_ok},
      {"doubleword", &big_vec, 4, ~static_cast<kix_vma>(0), {0, 0, 0, 0, 0, 0, 0x10, 0x14}, kix_reloc_ok},
      {"doubleword, little",
       &little_vec,
       4,
       ~static_cast<kix_vma>(0),
       {0x14, 0x10, 0, 0, 0, 0, 0, 0},
       kix_reloc_ok},
      {"no field", &big_vec, 3, 0xffffffff, {0, 0, 0, 0, 0, 0, 0, 0}, kix_reloc_ok},
      {"unknown size code", &big_vec, 5, 0xffffffff, {0, 0, 0, 0, 0, 0, 0, 0}, kix_reloc_other},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    make(c.vec);
    // The bit size stays 32 even for the byte row, which is harmless because these howtos have no
    // overflow check. The mask alone limits what is written.
    reloc_howto_type h = howto(c.size, 32, 0, c.mask);
    arelent r = reloc(&h, 0, 4);
    bytes contents(8, 0);
    EXPECT_EQ(perform(&r, contents), c.status);
    EXPECT_EQ(contents, c.expected);
    if (c.status == kix_reloc_ok) {
      EXPECT_EQ(r.addend, 0u);  // a final relocation leaves no addend
    }
  }
  // Sixteen-byte fields are not supported; the section is large enough.
  make(&big_vec);
  // Set after make(), which puts the size back to 8. With 16 bytes the field lies inside the
  // section, so the refusal can only be about its width.
  data->size = 16;
  reloc_howto_type h = howto(8, 32, 0, 0xffffffff);
  arelent r = reloc(&h, 0, 0);
  bytes contents(16, 0);
  EXPECT_EQ(perform(&r, contents), kix_reloc_other);
  EXPECT_EQ(contents, bytes(16, 0));
}

TEST_F(Engine, AddendInTheContentsAndBitsOutsideTheMask) {
  // A 26-bit jump target keeps the opcode bits and takes the word address.
  reloc_howto_type jump = howto(2, 26, 0x3ffffff, 0x3ffffff, true, complain_overflow_dont, 2);
  arelent r = reloc(&jump, 4, 0);
  bytes contents = {0, 0, 0, 0, 0x0c, 0, 0, 0x01};
  EXPECT_EQ(perform(&r, contents), kix_reloc_ok);
  // (0x1010 >> 2) + the 1 already in the field.
  EXPECT_EQ(contents, (bytes{0, 0, 0, 0, 0x0c, 0, 0x04, 0x05}));

  // Without src_mask the field's old bits under dst_mask are replaced.
  reloc_howto_type rela = howto(2, 32, 0, 0xffff);
  arelent r2 = reloc(&rela, 0, 0);
  bytes c2 = {0xaa, 0xbb, 0xcc, 0xdd, 0, 0, 0, 0};
  EXPECT_EQ(perform(&r2, c2), kix_reloc_ok);
  EXPECT_EQ(c2, (bytes{0xaa, 0xbb, 0x10, 0x10, 0, 0, 0, 0}));
}

TEST_F(Engine, FieldMustLieInsideTheSection) {
  reloc_howto_type word = howto(2, 32, 0, 0xffffffff);
  // The limit is rawsize when that is not 0, and size otherwise. So a word at 4 fails with size 8
  // and raw size 6, but passes with size 2 and raw size 8. The huge address is 2 below the wrap:
  // adding the field's 4 bytes gives 2, which a plain sum compared with the size would accept.
  struct {
    kix_size_type section_size;
    kix_size_type rawsize;
    kix_size_type address;
    kix_reloc_status_type status;
  } cases[] = {
      {4, 0, 0, kix_reloc_ok},         {6, 0, 2, kix_reloc_ok},
      {6, 0, 4, kix_reloc_outofrange},  // starts two bytes before the end
      {6, 0, 6, kix_reloc_outofrange}, {6, 0, ~static_cast<kix_size_type>(0) - 1, kix_reloc_outofrange},
      {8, 6, 4, kix_reloc_outofrange},  // reads stop at the raw size
      {2, 8, 4, kix_reloc_ok},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.section_size << " raw " << c.rawsize << " at "
                                    << c.address);
    data->size = c.section_size;
    data->rawsize = c.rawsize;
    arelent r = reloc(&word, c.address, 0);
    bytes contents(8, 0);
    EXPECT_EQ(perform(&r, contents), c.status);
    if (c.status != kix_reloc_ok) {
      EXPECT_EQ(contents, bytes(8, 0));
    }
  }
}

TEST_F(Engine, PcRelativeValues) {
  // The place is .data's output address 0x2010 plus the address 4.
  struct {
    bool pcrel_offset;
    kix_vma addend;
    bytes expected;
  } cases[] = {
      {true, 0, {0, 0, 0, 0, 0xff, 0xff, 0xef, 0xfc}},                          // 0x1010 - 0x2010 - 4
      {false, 0, {0, 0, 0, 0, 0xff, 0xff, 0xf0, 0x00}},                         // 0x1010 - 0x2010
      {false, static_cast<kix_vma>(-4), {0, 0, 0, 0, 0xff, 0xff, 0xef, 0xfc}},  // the addend carries it
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.pcrel_offset);
    reloc_howto_type h = pcrel(howto(2, 32, 0, 0xffffffff), c.pcrel_offset);
    arelent r = reloc(&h, 4, c.addend);
    bytes contents(8, 0);
    EXPECT_EQ(perform(&r, contents), kix_reloc_ok);
    EXPECT_EQ(contents, c.expected);
  }
}

TEST_F(Engine, OverflowIsReportedAndTheFieldStillWritten) {
  reloc_howto_type half = howto(1, 16, 0, 0xffff, false, complain_overflow_signed);
  // sym adds 0x1010, so the addend is chosen to make the sum exactly 0x8000, one more than a
  // signed half-word holds.
  arelent r = reloc(&half, 0, 0x8000 - 0x1010);  // value 0x8000
  bytes contents(8, 0);
  EXPECT_EQ(perform(&r, contents), kix_reloc_overflow);
  EXPECT_EQ(contents, (bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  // At offset 2, to show that the neighbouring field written with the overflow is left alone.
  arelent ok = reloc(&half, 2, 0x7fff - 0x1010);
  EXPECT_EQ(perform(&ok, contents), kix_reloc_ok);
  EXPECT_EQ(contents, (bytes{0x80, 0, 0x7f, 0xff, 0, 0, 0, 0}));
  // The address size of the architecture bounds a bitfield.
  reloc_howto_type word = howto(2, 32, 0, 0xffffffff, false, complain_overflow_bitfield);
  arelent big = reloc(&word, 0, 0x100000000ull);
  EXPECT_EQ(perform(&big, contents), kix_reloc_ok);
  // The sum is 0x100001010. With 32-bit addresses the bits above the field are ignored; with
  // 64-bit ones, bit 32 is set and those above it are clear, which is an overflow.
  akix->arch_info = &arch64;
  // Built afresh because performing the relocation set the record's addend to 0.
  big = reloc(&word, 0, 0x100000000ull);
  EXPECT_EQ(perform(&big, contents), kix_reloc_overflow);
}

TEST_F(Engine, UndefinedCommonAndAbsoluteSymbols) {
  reloc_howto_type word = howto(2, 32, 0, 0xffffffff);
  // The field is the symbol's value plus the addend 4. The undefined row gets 0x24 written
  // although its status reports a problem; the common row drops the 0x40 and leaves only the 4.
  struct {
    const char *what;
    asection *section;
    flagword flags;
    kix_vma value;
    kix_reloc_status_type status;
    kix_vma field;
  } cases[] = {
      // Still applied with the symbol's value, and reported.
      {"undefined", kix_und_section_ptr, 0, 0x20, kix_reloc_undefined, 0x24},
      {"undefined weak", kix_und_section_ptr, KIX_SYM_WEAK, 0, kix_reloc_ok, 4},
      // A common symbol's value is its size: it does not count.
      {"common", kix_com_section_ptr, KIX_SYM_GLOBAL, 0x40, kix_reloc_ok, 4},
      {"absolute", kix_abs_section_ptr, KIX_SYM_GLOBAL, 0x30, kix_reloc_ok, 0x34},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    asymbol s = {akix, "s", c.value, c.flags, c.section, {nullptr}};
    asymbol *sp = &s;
    // Built directly because reloc() would name the fixture's symbol and not the one of this case.
    arelent r{&sp, 0, 4, &word};
    bytes contents(8, 0);
    EXPECT_EQ(perform(&r, contents), c.status);
    EXPECT_EQ(kix_getb32(contents.data()), c.field);
  }
}

TEST_F(Engine, RelocatableOutput) {
  kix *output = akix;  // a relocatable link of the object with itself
  // Something other than 0, so that the section's move shows as a separate 8 in each sum below.
  text->output_offset = 8;

  // Absolute symbols only move with their section.
  reloc_howto_type word = howto(2, 32, 0, 0xffffffff, true);
  asymbol abs_sym = {akix, "a", 0x30, KIX_SYM_GLOBAL, kix_abs_section_ptr, {nullptr}};
  asymbol *absp = &abs_sym;
  arelent ra{&absp, 4, 7, &word};
  bytes contents(8, 0);
  EXPECT_EQ(perform(&ra, contents, output), kix_reloc_ok);
  // The record's address moves by the output offset of .data: 4 + 0x10 = 0x14. The addend and the
  // contents stay as they were.
  EXPECT_EQ(ra.address, 0x14u);
  EXPECT_EQ(ra.addend, 7u);
  EXPECT_EQ(contents, bytes(8, 0));

  // RELA style: the contents stay, the record carries sym + offset + addend.
  reloc_howto_type rela = howto(2, 32, 0, 0xffffffff, false);
  arelent r = reloc(&rela, 4, 4);
  EXPECT_EQ(perform(&r, contents, output), kix_reloc_ok);
  EXPECT_EQ(contents, bytes(8, 0));
  EXPECT_EQ(r.addend, 0x10u + 8 + 4);
  EXPECT_EQ(r.address, 0x14u);

  // REL style: the value, with the output section's vma, goes into the
  // field at the input address and into the addend.
  reloc_howto_type rel = howto(2, 32, 0xffffffff, 0xffffffff, true);
  arelent r2 = reloc(&rel, 4, 4);
  EXPECT_EQ(perform(&r2, contents, output), kix_reloc_ok);
  // 0x14 is past the end of the 8-byte input section, so the field has to be located by the old
  // address before the record is updated.
  EXPECT_EQ(r2.address, 0x14u);
  EXPECT_EQ(r2.addend, 0x1000u + 0x10 + 8 + 4);
  EXPECT_EQ(contents, (bytes{0, 0, 0, 0, 0, 0, 0x10, 0x1c}));

  // An undefined symbol is not reported when the output is relocatable.
  asymbol und = {akix, "u", 0, 0, kix_und_section_ptr, {nullptr}};
  asymbol *undp = &und;
  arelent r3{&undp, 0, 0, &rel};
  EXPECT_EQ(perform(&r3, contents, output), kix_reloc_ok);
}

TEST_F(Engine, RelocatableCoffOutputKeepsTheAddendInTheContents) {
  // The full value is 0x1010 + 4 = 0x1014. Plain COFF takes the old addend off again, writes
  // 0x1010 and leaves 0 in the record, so a later link does not count the 4 twice.
  // "coff-Intel-big" keeps 0x1014 in both places.
  struct {
    const kix_target *vec;
    kix_vma addend_after;
    unsigned char last;
  } cases[] = {
      {&coff_vec, 0, 0x10},             // value minus the old addend 4
      {&coff_intel_vec, 0x1014, 0x14},  // as any other format
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.vec->name);
    make(c.vec);
    reloc_howto_type rel = howto(2, 32, 0xffffffff, 0xffffffff, true);
    arelent r = reloc(&rel, 0, 4);
    bytes contents(8, 0);
    EXPECT_EQ(perform(&r, contents, akix), kix_reloc_ok);
    EXPECT_EQ(r.addend, c.addend_after);
    // The vectors are big-endian and the word is at address 0, so its lowest byte is the fourth.
    EXPECT_EQ(contents[3], c.last);
  }
}

// Records that name no symbol or no kind (only a damaged file gives them)
// are refused without touching anything.
TEST_F(Engine, RecordsWithoutSymbolOrKindAreNotApplied) {
  reloc_howto_type word = howto(2, 32, 0, 0xffffffff);
  asymbol *none = nullptr;
  asymbol sectionless = {akix, "s", 0, 0, nullptr, {nullptr}};
  asymbol *sectionlessp = &sectionless;
  // In order: no symbol slot, a slot holding no symbol, a symbol without a section, and a record
  // without a howto.
  arelent records[] = {
      {nullptr, 0, 0, &word}, {&none, 0, 0, &word}, {&sectionlessp, 0, 0, &word}, {&symp, 0, 0, nullptr}};
  for (arelent &r : records) {
    bytes contents(8, 0);
    EXPECT_EQ(perform(&r, contents), kix_reloc_notsupported);
    EXPECT_EQ(kix_install_relocation(akix, &r, contents.data(), 0, data, &message), kix_reloc_notsupported);
    EXPECT_EQ(contents, bytes(8, 0));
    // Refusal has to come before the record is adjusted; an installed record would have its
    // address moved by 0x10.
    EXPECT_EQ(r.address, 0u);
  }
}

// The howto's function can't carry test state, so special() takes its answer from here and leaves
// what it saw in the variables below. Only the call counter has to be reset between calls; the
// other two are overwritten.
kix_reloc_status_type special_result;
int special_calls;
void *special_data;
kix *special_output;

kix_reloc_status_type special(kix *, arelent *, asymbol *, void *data, asection *, kix *output, char **) {
  ++special_calls;
  special_data = data;
  special_output = output;
  return special_result;
}

TEST_F(Engine, SpecialFunctionRunsFirst) {
  reloc_howto_type h = howto(2, 32, 0, 0xffffffff);
  h.special_function = special;
  // Only kix_reloc_continue lets the engine go on and write the value itself. Any other result is
  // returned as it is with the field untouched, even kix_reloc_ok, which means the function has
  // done the work.
  struct {
    kix_reloc_status_type result;
    kix_reloc_status_type status;
    kix_vma field;
  } cases[] = {
      {kix_reloc_dangerous, kix_reloc_dangerous, 0},
      {kix_reloc_ok, kix_reloc_ok, 0},
      {kix_reloc_continue, kix_reloc_ok, 0x1014},
  };
  for (auto &c : cases) {
    special_result = c.result;
    special_calls = 0;
    arelent r = reloc(&h, 0, 4);
    bytes contents(8, 0);
    EXPECT_EQ(perform(&r, contents), c.status);
    EXPECT_EQ(special_calls, 1);
    EXPECT_EQ(special_data, contents.data());
    EXPECT_EQ(special_output, nullptr);
    EXPECT_EQ(kix_getb32(contents.data()), c.field);
  }
}

// ---------------------------------------------------------------------------
// Installing one relocation.

TEST_F(Engine, InstallingDiffersFromPerforming) {
  text->output_offset = 8;
  // The window below holds the last 16 bytes of the section, 0x100 to 0x10f. Range checks go by
  // the section's size, so it has to reach the window's end.
  data->size = 0x110;
  bytes window(16, 0);  // the section's bytes from 0x100 on

  // REL style: output section vma counts, the field is found through the
  // window's offset.
  reloc_howto_type rel = howto(2, 32, 0xffffffff, 0xffffffff, true);
  // Address 0x104 in a window starting at 0x100 is byte 4 of the buffer. Afterwards the record
  // holds the output address, 0x104 + 0x10 = 0x114, and the addend 0x101c.
  arelent r = reloc(&rel, 0x104, 4);
  EXPECT_EQ(kix_install_relocation(akix, &r, window.data(), 0x100, data, &message), kix_reloc_ok);
  EXPECT_EQ(kix_getb32(window.data() + 4), 0x1000u + 0x10 + 8 + 4);
  EXPECT_EQ(r.address, 0x114u);
  EXPECT_EQ(r.addend, 0x101cu);

  // RELA style: no output vma, nothing written.
  reloc_howto_type rela = howto(2, 32, 0, 0xffffffff, false);
  arelent r2 = reloc(&rela, 0x100, 4);
  bytes before = window;
  EXPECT_EQ(kix_install_relocation(akix, &r2, window.data(), 0x100, data, &message), kix_reloc_ok);
  EXPECT_EQ(window, before);
  EXPECT_EQ(r2.addend, 0x10u + 8 + 4);

  // An undefined symbol is no reason to report anything.
  asymbol und = {akix, "u", 0, 0, kix_und_section_ptr, {nullptr}};
  asymbol *undp = &und;
  // The same howto and kind of symbol as in a final link, where performing reports
  // kix_reloc_undefined; installing leaves the question to the later link.
  arelent r3{&undp, 0x108, 0, &rel};
  EXPECT_EQ(kix_install_relocation(akix, &r3, window.data(), 0x100, data, &message), kix_reloc_ok);

  // A pc-relative REL field subtracts the place; a RELA one leaves it to
  // the addend even with pcrel_offset.
  reloc_howto_type pc_rel = pcrel(howto(2, 32, 0, 0xffffffff, true), true);
  arelent r4 = reloc(&pc_rel, 0x10c, 0);
  EXPECT_EQ(kix_install_relocation(akix, &r4, window.data(), 0x100, data, &message), kix_reloc_ok);
  EXPECT_EQ(r4.addend, kix_vma{0x1018} - 0x2010 - 0x10c);
  reloc_howto_type pc_rela = pcrel(howto(2, 32, 0, 0xffffffff, false), true);
  arelent r5 = reloc(&pc_rela, 0x10c, 0);
  EXPECT_EQ(kix_install_relocation(akix, &r5, window.data(), 0x100, data, &message), kix_reloc_ok);
  EXPECT_EQ(r5.addend, kix_vma{0x18} - 0x2010);

  // A place before the window is out of range, not written before it.
  arelent r7 = reloc(&rel, 0xfc, 0);
  EXPECT_EQ(kix_install_relocation(akix, &r7, window.data(), 0x100, data, &message), kix_reloc_outofrange);

  // Negated half-words have no installed form.
  reloc_howto_type neg = howto(-1, 16, 0, 0xffff, true);
  arelent r6 = reloc(&neg, 0x100, 0);
  EXPECT_EQ(kix_install_relocation(akix, &r6, window.data(), 0x100, data, &message), kix_reloc_other);
}

TEST_F(Engine, InstallingAbsoluteSymbolsAndSpecialFunctions) {
  reloc_howto_type rel = howto(2, 32, 0xffffffff, 0xffffffff, true);
  asymbol abs_sym = {akix, "a", 0x30, KIX_SYM_GLOBAL, kix_abs_section_ptr, {nullptr}};
  asymbol *absp = &abs_sym;
  arelent r{&absp, 0, 0, &rel};
  bytes window(8, 0);
  EXPECT_EQ(kix_install_relocation(akix, &r, window.data(), 0, data, &message), kix_reloc_ok);
  // An absolute symbol needs no change of value, so only the address moves, from 0 to .data's
  // output offset 0x10.
  EXPECT_EQ(r.address, 0x10u);
  EXPECT_EQ(window, bytes(8, 0));

  reloc_howto_type h = howto(2, 32, 0, 0xffffffff, true);
  h.special_function = special;
  special_result = kix_reloc_notsupported;
  arelent r2 = reloc(&h, 0, 0);
  EXPECT_EQ(kix_install_relocation(akix, &r2, window.data() + 4, 4, data, &message), kix_reloc_notsupported);
  // The function gets the start of the section's contents and not the window: (window + 4) - 4 is
  // the buffer itself. It can then find the field by the record's address, as it does when called
  // for performing.
  EXPECT_EQ(special_data, window.data());
  // Performing passes null in a final link; installing passes the descriptor itself, so the
  // function sees relocatable output.
  EXPECT_EQ(special_output, akix);
}

TEST_F(Engine, InstallingForCoffVectors) {
  // The value is 0x1000 + 0x10 + 4 = 0x1014. "coff-test" ends with addend 0, "coff-z8k" keeps its
  // original 4, and "coff-Intel-big" takes the whole value, as a non-COFF vector does.
  struct {
    const kix_target *vec;
    kix_vma addend_after;
  } cases[] = {{&coff_vec, 0}, {&coff_z8k_vec, 4}, {&coff_intel_vec, 0x1014}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.vec->name);
    make(c.vec);
    reloc_howto_type rel = howto(2, 32, 0xffffffff, 0xffffffff, true);
    arelent r = reloc(&rel, 0, 4);
    bytes window(8, 0);
    EXPECT_EQ(kix_install_relocation(akix, &r, window.data(), 0, data, &message), kix_reloc_ok);
    EXPECT_EQ(r.addend, c.addend_after);
  }
}

// ---------------------------------------------------------------------------
// Adding into a field.

TEST_F(Engine, RelocateContentsOverflowWithTheFieldsAddend) {
  // The addend already in the field counts in the overflow check and is read by the howto's kind.
  // As a signed number 0xfff0 is -0x10, so adding 0x10 gives 0 and fits; as an unsigned one the
  // sum is 0x10000 and carries out. A bitfield allows 0xffff + 1, because 0xffff may also stand
  // for -1.
  struct {
    const char *what;
    enum complain_overflow how;
    kix_vma field;
    kix_vma value;
    kix_vma result;
    kix_reloc_status_type status;
  } cases[] = {
      {"signed sum changes sign", complain_overflow_signed, 0x7ff0, 0x10, 0x8000, kix_reloc_overflow},
      {"signed negative addend", complain_overflow_signed, 0xfff0, 0x10, 0x0000, kix_reloc_ok},
      {"signed stays positive", complain_overflow_signed, 0x7fe0, 0x10, 0x7ff0, kix_reloc_ok},
      {"unsigned carry out", complain_overflow_unsigned, 0xfff0, 0x10, 0x0000, kix_reloc_overflow},
      {"unsigned fits", complain_overflow_unsigned, 0xfff0, 0x0f, 0xffff, kix_reloc_ok},
      {"bitfield too large a value", complain_overflow_bitfield, 0, 0x10000, 0x0000, kix_reloc_overflow},
      {"bitfield wraps", complain_overflow_bitfield, 0xffff, 1, 0x0000, kix_reloc_ok},
      {"dont", complain_overflow_dont, 0xfff0, 0x12345, 0x2335, kix_reloc_ok},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    reloc_howto_type h = howto(1, 16, 0xffff, 0xffff, true, c.how);
    // The field sits at an odd offset between two guard bytes, so the access must not need
    // alignment and must not reach past two bytes.
    bytes field = {0xaa, static_cast<unsigned char>(c.field >> 8), static_cast<unsigned char>(c.field), 0xbb};
    EXPECT_EQ(_kix_relocate_contents(&h, akix, c.value, field.data() + 1), c.status);
    EXPECT_EQ(kix_getb16(field.data() + 1), c.result);
    EXPECT_EQ(field[0], 0xaa);
    EXPECT_EQ(field[3], 0xbb);
  }
}

TEST_F(Engine, RelocateContentsShiftsAndNegates) {
  // A five-bit field at bit 6 of a word.
  reloc_howto_type shift5 = howto(2, 5, 0x7c0, 0x7c0, true, complain_overflow_bitfield, 0, 6);
  bytes word = {0xff, 0xff, 0xf8, 0x3f};
  EXPECT_EQ(_kix_relocate_contents(&shift5, akix, 3, word.data()), kix_reloc_ok);
  EXPECT_EQ(word, (bytes{0xff, 0xff, 0xf8, 0xff}));
  bytes clear = {0, 0, 0, 0};
  EXPECT_EQ(_kix_relocate_contents(&shift5, akix, 0x20, clear.data()), kix_reloc_overflow);

  // The value is subtracted from what the field holds: 0x100 - 0x10 = 0xf0.
  reloc_howto_type neg = howto(-2, 32, 0xffffffff, 0xffffffff, true);
  bytes value = {0, 0, 1, 0};
  EXPECT_EQ(_kix_relocate_contents(&neg, akix, 0x10, value.data()), kix_reloc_ok);
  EXPECT_EQ(value, (bytes{0, 0, 0, 0xf0}));

  // Right shift before placing.
  reloc_howto_type hi = howto(2, 16, 0xffff, 0xffff, true, complain_overflow_dont, 16);
  bytes insn = {0x3c, 0x01, 0, 0};
  EXPECT_EQ(_kix_relocate_contents(&hi, akix, 0x12345678, insn.data()), kix_reloc_ok);
  EXPECT_EQ(insn, (bytes{0x3c, 0x01, 0x12, 0x34}));

  // Little-endian eight-byte field.
  make(&little_vec);
  // The field holds 1, so the sum is 0x0100000000000002. With the lowest byte first, the 2 leads
  // and the 1 ends the field.
  reloc_howto_type dword = howto(4, 64, ~0ull, ~0ull, true);
  bytes d = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(_kix_relocate_contents(&dword, akix, 0x0100000000000001ull, d.data()), kix_reloc_ok);
  EXPECT_EQ(d, (bytes{2, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(RelocateContentsDeath, FieldlessSizesAbort) {
  kix *akix = _kix_new_kix();
  akix->xvec = &big_vec;
  kix_byte buf[16] = {};
  // Codes 3 and 8 do have a byte count, 0 and 16, and performing answers them with a status.
  // Adding into or clearing a field has no case for them and aborts.
  reloc_howto_type none = howto(3, 0, 0, 0);
  EXPECT_EXIT(_kix_relocate_contents(&none, akix, 0, buf), testing::ExitedWithCode(1),
              "in _kix_relocate_contents");
  reloc_howto_type wide = howto(8, 0, 0, 0);
  EXPECT_EXIT(_kix_relocate_contents(&wide, akix, 0, buf), testing::ExitedWithCode(1),
              "in _kix_relocate_contents");
  EXPECT_EXIT(_kix_clear_contents(&none, akix, kix_abs_section_ptr, buf), testing::ExitedWithCode(1),
              "in _kix_clear_contents");
  // The aborts happen in child processes, so the descriptor is still alive here and has to be
  // deleted.
  _kix_delete_kix(akix);
}

TEST_F(Engine, FinalLinkRelocate) {
  // The caller passes the symbol's value and the addend as numbers, so neither a record nor a
  // symbol is involved. The place is still worked out from the input section and the address.
  reloc_howto_type pc = pcrel(howto(2, 32, 0xffffffff, 0xffffffff, true), true);
  bytes contents(8, 0);
  // 0x3000 + 8 - (0x2000 + 0x10) - 4.
  EXPECT_EQ(_kix_final_link_relocate(&pc, akix, data, contents.data(), 4, 0x3000, 8), kix_reloc_ok);
  EXPECT_EQ(kix_getb32(contents.data() + 4), 0xff4u);
  reloc_howto_type abs = howto(2, 32, 0xffffffff, 0xffffffff, true);
  EXPECT_EQ(_kix_final_link_relocate(&abs, akix, data, contents.data(), 0, 0x3000, 8), kix_reloc_ok);
  EXPECT_EQ(kix_getb32(contents.data()), 0x3008u);
  bytes untouched = contents;
  // A word at 6 would end at 10 in a section of 8 bytes, so it is refused before anything is
  // written.
  EXPECT_EQ(_kix_final_link_relocate(&abs, akix, data, contents.data(), 6, 0x3000, 8), kix_reloc_outofrange);
  EXPECT_EQ(contents, untouched);
}

TEST_F(Engine, ClearContentsOfDiscardedTargets) {
  asection *ranges = kix_make_section_with_flags(akix, ".debug_ranges", SEC_HAS_CONTENTS | SEC_DEBUGGING);
  asection *info = kix_make_section_with_flags(akix, ".debug_info", SEC_HAS_CONTENTS | SEC_DEBUGGING);
  // Clearing zeroes the bits under dst_mask and keeps the others, so 0x12345678 with mask 0xffff
  // keeps 0x1234. In .debug_ranges, where a pair of zeros ends a list, the field then gets a 1 in
  // bit 0, but only if dst_mask covers that bit. The section is recognized by name: .debug_info
  // with the same howto is left at 0.
  struct {
    asection *sec;
    int size;
    kix_vma dst_mask;
    bytes expected;
  } cases[] = {
      {ranges, 2, 0xffffffff, {0, 0, 0, 1}},  // a 0 would end the range list
      {info, 2, 0xffffffff, {0, 0, 0, 0}},
      {ranges, 2, 0xfffffffe, {0, 0, 0, 0}},  // bit 0 is not the relocation's
      {ranges, 2, 0xffff, {0x12, 0x34, 0, 1}},
      {info, 1, 0xff00, {0x00, 0x34, 0x56, 0x78}},
      {ranges, 0, 0xff, {0x01, 0x34, 0x56, 0x78}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sec->name << " size " << c.size << " mask " << std::hex
                                    << c.dst_mask);
    // The bit size plays no part in clearing; the size code picks the bytes and the mask picks the
    // bits.
    reloc_howto_type h = howto(c.size, 32, 0, c.dst_mask);
    bytes field = {0x12, 0x34, 0x56, 0x78};
    _kix_clear_contents(&h, akix, c.sec, field.data());
    EXPECT_EQ(field, c.expected);
  }
}

// ---------------------------------------------------------------------------
// Relocation codes.

int assertion_reports;
// Stands in for the library's assertion handler, so that a failed assertion is counted here and
// the test can go on.
void count_assertion(const char *, const char *, const char *, int) {
  ++assertion_reports;
}

TEST_F(Engine, DefaultTypeLookupKnowsOnlyConstructors) {
  // The handler is global to the library, so the old one is kept and put back after the loop.
  kix_assert_handler_type old = kix_set_assert_handler(count_assertion);
  // Only the constructor code with 32-bit addresses is answered without a report. With 64 bits the
  // 32-bit howto is still returned but an assertion is reported; with 16 bits, or for another
  // code, the result is null and is reported too.
  struct {
    const kix_arch_info_type *arch;
    kix_reloc_code_real_type code;
    reloc_howto_type *result;
    bool reported;
  } cases[] = {
      {&kix_default_arch_struct, KIX_RELOC_CTOR, &kix_howto_32, false},
      {&arch64, KIX_RELOC_CTOR, &kix_howto_32, true},
      {&arch16, KIX_RELOC_CTOR, nullptr, true},
      {&kix_default_arch_struct, KIX_RELOC_32, nullptr, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.arch->bits_per_address << " bits, code " << c.code);
    akix->arch_info = c.arch;
    // Reset for each row, so that a report from one architecture is not counted for the next.
    assertion_reports = 0;
    EXPECT_EQ(kix_reloc_type_lookup(akix, c.code), c.result);
    EXPECT_EQ(assertion_reports > 0, c.reported);
  }
  kix_set_assert_handler(old);
  EXPECT_STREQ(kix_howto_32.name, "VRT32");
  EXPECT_EQ(kix_howto_32.size, 2);
  EXPECT_EQ(kix_howto_32.dst_mask, 0xffffffffu);
}

// Shared by the lookup and the test, so that comparing addresses proves the vector's own entry
// came back and not a copy.
reloc_howto_type named_howto = howto(2, 32, 0, 0xffffffff);
reloc_howto_type *by_name(kix *, const char *name) {
  return std::strcmp(name, "R_TEST") == 0 ? &named_howto : nullptr;
}

TEST(RelocLookup, GoesThroughTheVector) {
  // The descriptor points at this local vector, so it is deleted before the test returns.
  kix_target t = vector_of("lookup-test", KIX_ENDIAN_BIG, kix_target_elf_flavour);
  t.reloc_name_lookup = by_name;
  kix *akix = _kix_new_kix();
  akix->xvec = &t;
  EXPECT_EQ(kix_reloc_name_lookup(akix, "R_TEST"), &named_howto);
  EXPECT_EQ(kix_reloc_name_lookup(akix, "R_OTHER"), nullptr);
  _kix_delete_kix(akix);
}

TEST(RelocCodeNames, EachCodeHasItsOwnName) {
  // Rows with plain numbers pin the positions of codes in the enumeration, so a code inserted
  // before one of them shows up here. Rows with symbols check that name and code agree. 0 has a
  // placeholder name, 1894 is the last code with a name, and 1895 and -1 give null instead of
  // reading outside the table.
  struct {
    int code;
    const char *name;
  } cases[] = {
      {0, "@@uninitialized@@"},
      {KIX_RELOC_64, "KIX_RELOC_64"},
      {1, "KIX_RELOC_64"},
      {2, "KIX_RELOC_32"},
      {6, "KIX_RELOC_14"},
      {535, "KIX_RELOC_CTOR"},
      {KIX_RELOC_MIPS_GOT16, "KIX_RELOC_MIPS_GOT16"},
      {KIX_RELOC_MICROMIPS_TLS_TPREL_LO16, "KIX_RELOC_MICROMIPS_TLS_TPREL_LO16"},
      {KIX_RELOC_VTABLE_ENTRY, "KIX_RELOC_VTABLE_ENTRY"},
      {1894, "KIX_RELOC_UNUSED"},
  };
  for (auto &c : cases)
    EXPECT_STREQ(kix_get_reloc_code_name(static_cast<kix_reloc_code_real_type>(c.code)), c.name);
  EXPECT_EQ(kix_get_reloc_code_name(static_cast<kix_reloc_code_real_type>(1895)), nullptr);
  EXPECT_EQ(kix_get_reloc_code_name(static_cast<kix_reloc_code_real_type>(-1)), nullptr);
}

// ---------------------------------------------------------------------------
// Link slots that need nothing of the link.

TEST(LinkSlotDefaults, SectionFlagLookupRefusesFlagInformation) {
  {
    // Declared in a block of its own, so the capture ends with it and covers only the two lookups.
    // It must still be empty after the first call, where no flag information was passed.
    kix_test::captured_errors errors;
    EXPECT_TRUE(kix_generic_lookup_section_flags(nullptr, nullptr, nullptr));
    EXPECT_TRUE(errors.empty());
    // Any flag information at all is refused; its contents are not looked at.
    int some_flag_information = 0;
    // Only the fact that the pointer is not null matters, so the address of any object will do, as
    // long as the function never reads through it.
    EXPECT_FALSE(kix_generic_lookup_section_flags(
        nullptr, reinterpret_cast<struct flag_info *>(&some_flag_information), nullptr));
    EXPECT_EQ(errors.formats(), std::vector<std::string>{"INPUT_SECTION_FLAGS are not supported.\n"});
  }
  EXPECT_TRUE(kix_generic_gc_sections(nullptr, nullptr));
  EXPECT_TRUE(kix_generic_merge_sections(nullptr, nullptr));
}

}  // namespace
