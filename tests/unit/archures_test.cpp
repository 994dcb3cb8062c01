// Architecture records: name matching, compatibility, look-ups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "libkix.h"

namespace {

// Records shaped like a family's: a default head and machines named
// "family:machine".
kix_arch_info_type make_record(kix_architecture arch, unsigned long mach, const char *arch_name,
                               const char *printable, bool is_default, int bits_per_word = 32) {
  // Copying the library's default record gives the fields not set here working values, such as 8
  // bits per byte and a fill function. bits_per_address also stays 32, even for a record whose
  // words are 64 bits.
  kix_arch_info_type r = kix_default_arch_struct;
  r.arch = arch;
  r.mach = mach;
  r.arch_name = arch_name;
  r.printable_name = printable;
  // The copied record has the_default set, so a plain machine must clear it here. Otherwise the
  // family name alone would select it as well as the head.
  r.the_default = is_default;
  r.bits_per_word = bits_per_word;
  r.next = nullptr;
  return r;
}

const kix_arch_info_type mips_head = make_record(kix_arch_mips, 0, "mips", "mips", true);
const kix_arch_info_type mips_3000 = make_record(kix_arch_mips, 3000, "mips", "mips:3000", false);
const kix_arch_info_type mips_4000 = make_record(kix_arch_mips, 4000, "mips", "mips:4000", false, 64);
// The machine value 4 differs from the 68020 in the printable name, so the scan has to accept both
// "68020" and "m68k:4".
const kix_arch_info_type m68k_68020 = make_record(kix_arch_m68k, 4, "m68k", "m68k:68020", false);
const kix_arch_info_type rs6000 = make_record(kix_arch_rs6000, 6000, "rs6000", "rs6000:6000", false);
const kix_arch_info_type sh_7750 = make_record(kix_arch_sh, 64, "sh", "sh:7750", false);

// Each row asks one record whether it answers to a string; no list is searched. "3000" is
// therefore taken by mips_3000 and refused by mips_4000. The last row is a number too large for a
// 64-bit unsigned long, which must match nothing rather than be cut down to some machine.
TEST(DefaultScan, NamesThatSelectARecord) {
  struct {
    const kix_arch_info_type *record;
    const char *string;
    bool selects;
  } cases[] = {
      {&mips_head, "mips", true},
      {&mips_head, "MIPS", true},   // the family name ignores case
      {&mips_3000, "mips", false},  // ...but only selects the default
      {&mips_head, "mi", true},     // a prefix of the family name
      {&mips_3000, "mi", false},
      {&mips_head, "mips:", true},
      {&mips_head, "Mi", false},       // the prefix walk minds case
      {&mips_head, "mipsmips", true},  // family name before a colon-less printable name
      {&mips_head, "mips:mips", true},
      {&mips_3000, "mips:3000", true},
      {&mips_3000, "MIPS:3000", true},
      {&mips_3000, "mips3000", true},  // the colon may be left out
      {&mips_4000, "mips4000", true},
      {&mips_4000, "mips:3000", false},
      {&mips_head, "mips:3000", false},
      {&mips_head, "mips:99999", false},
      {&mips_head, "mipsx", false},
      {&mips_3000, "3000", true},     // bare machine numbers
      {&mips_3000, "3000xyz", true},  // characters after the number are ignored
      {&mips_4000, "3000", false},
      {&m68k_68020, "68020", true},
      {&m68k_68020, "m68k:4", true},
      {&m68k_68020, "m68k:68020", true},
      {&m68k_68020, "68030", false},
      {&rs6000, "6000", true},
      {&sh_7750, "7750", true},
      {&sh_7750, "7708", false},
      {&mips_3000, "99999999999999999999999", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(kix_default_scan(c.record, c.string) != 0, c.selects)
        << c.record->printable_name << " / " << c.string;
}

// The result is one of the two pointers passed in, whatever their order: machine 0 against 3000
// gives the 3000 record, and 4000 against 5000, both 64-bit, gives the 5000 one. A null pointer
// means the two cannot be combined.
TEST(DefaultCompatible, SameFamilyAndWordSizeLargerMachineWins) {
  const kix_arch_info_type mips_5000 = make_record(kix_arch_mips, 5000, "mips", "mips:5000", false, 64);
  struct {
    const kix_arch_info_type *a, *b, *result;
  } cases[] = {
      {&mips_head, &mips_3000, &mips_3000}, {&mips_3000, &mips_head, &mips_3000},
      {&mips_3000, &mips_3000, &mips_3000}, {&mips_4000, &mips_5000, &mips_5000},
      {&mips_3000, &mips_4000, nullptr},  // different word sizes
      {&mips_3000, &m68k_68020, nullptr},
  };
  for (const auto &c : cases) EXPECT_EQ(kix_default_compatible(c.a, c.b), c.result);
}

TEST(DefaultRecord, Fields) {
  const kix_arch_info_type &d = kix_default_arch_struct;
  EXPECT_EQ(d.bits_per_word, 32);
  EXPECT_EQ(d.bits_per_address, 32);
  EXPECT_EQ(d.bits_per_byte, 8);
  EXPECT_EQ(d.arch, kix_arch_unknown);
  EXPECT_EQ(d.mach, 0u);
  EXPECT_STREQ(d.arch_name, "unknown");
  EXPECT_STREQ(d.printable_name, "unknown");
  EXPECT_EQ(d.section_align_power, 2u);
  EXPECT_TRUE(d.the_default);
  EXPECT_EQ(d.next, nullptr);
  // The fill function returns a new buffer of the size asked for, which the caller releases with
  // free. For the default record the 20 bytes are zero.
  unsigned char *fill = static_cast<unsigned char *>(d.fill(20, true, true));
  ASSERT_NE(fill, nullptr);
  for (int i = 0; i < 20; i++) EXPECT_EQ(fill[i], 0);
  std::free(fill);
}

TEST(ArchDescriptors, CompatibilityWithAnUnknownArchitecture) {
  // The two targets are zeroed apart from their names, so the name "binary" is what lets an
  // unknown record pass further down with the last argument still false.
  kix_target plain{}, binary{};
  plain.name = "elf32-bigmips";
  binary.name = "binary";
  kix known{}, unknown{};
  known.arch_info = &mips_3000;
  unknown.arch_info = &kix_default_arch_struct;
  known.xvec = &plain;
  unknown.xvec = &plain;
  EXPECT_EQ(kix_arch_get_compatible(&unknown, &known, false), nullptr);
  EXPECT_EQ(kix_arch_get_compatible(&known, &unknown, false), nullptr);
  EXPECT_EQ(kix_arch_get_compatible(&unknown, &known, true), &mips_3000);
  EXPECT_EQ(kix_arch_get_compatible(&known, &unknown, true), &mips_3000);
  unknown.xvec = &binary;
  EXPECT_EQ(kix_arch_get_compatible(&unknown, &known, false), &mips_3000);
  // Two known records: the first one's rule decides.
  kix other{};
  other.arch_info = &mips_head;
  EXPECT_EQ(kix_arch_get_compatible(&other, &known, false), &mips_3000);
}

TEST(ArchDescriptors, SettingAnUnknownMachineFails) {
  kix akix{};
  akix.arch_info = &mips_3000;
  // Clearing the error first proves that the bad-value code comes from the failing call.
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(kix_default_set_arch_mach(&akix, kix_arch_sh, 12345));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  // A failed set does not keep the old MIPS record: the descriptor falls back to the default one,
  // which is why its name reads "unknown" below.
  EXPECT_EQ(kix_get_arch_info(&akix), &kix_default_arch_struct);
  EXPECT_STREQ(kix_printable_name(&akix), "unknown");
  EXPECT_EQ(kix_octets_per_byte(&akix), 1u);
  kix_set_arch_info(&akix, &mips_4000);
  EXPECT_EQ(kix_get_arch(&akix), kix_arch_mips);
  EXPECT_EQ(kix_get_mach(&akix), 4000u);
  EXPECT_EQ(kix_arch_bits_per_byte(&akix), 8u);
  EXPECT_EQ(kix_arch_bits_per_address(&akix), 32u);
}

TEST(ArchList, UnknownPairs) {
  // Look-ups that find nothing still give a usable name or octet count, "UNKNOWN!" and 1, while
  // those that return a record give null.
  EXPECT_STREQ(kix_printable_arch_mach(kix_arch_mips, 99999), "UNKNOWN!");
  EXPECT_EQ(kix_lookup_arch(kix_arch_sh, 64), nullptr);  // no SH records in this library
  EXPECT_EQ(kix_arch_mach_octets_per_byte(kix_arch_m68k, 4), 1u);
  EXPECT_EQ(kix_scan_arch("no-such-arch"), nullptr);
}

// The MIPS family's records come from its own module.
const kix_arch_info_type *mips_family() {
  // Machine 0 asks for the family's default record. The result is null when no MIPS records are
  // linked, which ScanSelectsMipsRecords uses to skip itself.
  return kix_lookup_arch(kix_arch_mips, 0);
}

TEST(ArchList, ScanSelectsMipsRecords) {
  if (!mips_family()) GTEST_SKIP() << "MIPS records not linked";
  struct {
    const char *string;
    unsigned long mach;
  } cases[] = {{"mips", 0},         {"MIPS", 0},        {"mi", 0},
               {"mips:4000", 4000}, {"mips4000", 4000}, {"mips:3000", 3000}};
  for (const auto &c : cases) {
    const kix_arch_info_type *ap = kix_scan_arch(c.string);
    ASSERT_NE(ap, nullptr) << c.string;
    EXPECT_EQ(ap->arch, kix_arch_mips) << c.string;
    EXPECT_EQ(ap->mach, c.mach) << c.string;
  }
  EXPECT_TRUE(mips_family()->the_default);
  EXPECT_STREQ(kix_printable_arch_mach(kix_arch_mips, 0), "mips");
  EXPECT_STREQ(kix_printable_arch_mach(kix_arch_mips, 4000), "mips:4000");
}

TEST(ArchList, ArchListNamesEveryRecordInOrder) {
  // The array ends with a null pointer and is released with a single free; the names in it are not
  // freed one by one.
  const char **names = kix_arch_list();
  ASSERT_NE(names, nullptr);
  const kix_arch_info_type *ap = mips_family();
  size_t n = 0;
  // Both lists are walked in step and must end together, so the array has to match the MIPS chain
  // exactly. Another family added to the library's list would make this test fail.
  for (; names[n]; n++, ap = ap ? ap->next : nullptr) {
    ASSERT_NE(ap, nullptr);
    EXPECT_STREQ(names[n], ap->printable_name);
  }
  EXPECT_EQ(ap, nullptr);
  std::free(names);
}

}  // namespace
