/*
 * Checks small query and setter functions of libkix against descriptors whose target vector, ELF
 * back end and architecture the tests rewrite field by field. Most tests go through a table of
 * rows: build a descriptor, clear the library's error code, make one call, then compare the
 * result, the error and whatever was stored. The emulation page size tests and one sign-extension
 * test instead use registered vectors found by name, whose tables are shared by the whole process.
 * For functions that only dispatch through the vector, fake operations with recognizable results
 * are put into it. Calls that should abort are run in a child process.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "elf-kix.h"
#include "kix_test_support.h"
#include "kixlink.h"
#include "libkix.h"

namespace {

// A test descriptor (see kix_test_support.h) that is an object already.
struct test_descriptor : kix_test::test_descriptor {
  // Class 0 with another name gives a non-ELF descriptor; the tests for other formats rely on
  // this.
  explicit test_descriptor(unsigned char elfclass = ELFCLASS32, const char *name = "test-elf")
      : kix_test::test_descriptor(elfclass, name) {
    akix->format = kix_object;
  }

  // ELF per-file data from the descriptor's pool, as the object check makes.
  elf_obj_tdata *with_elf_data() {
    // The pointer has to be stored before elf_tdata() reads it back. The block is zeroed, so
    // fields a test doesn't set start at 0.
    akix->tdata.any = kix_zalloc(akix, sizeof(elf_obj_tdata));
    return elf_tdata(akix);
  }
};

TEST(queries, arch_size) {
  test_descriptor e32(ELFCLASS32), e64(ELFCLASS64), other(0, "srec");
  EXPECT_EQ(kix_get_arch_size(e32.akix), 32);
  EXPECT_EQ(kix_get_arch_size(e64.akix), 64);
  EXPECT_EQ(kix_get_arch_size(other.akix), -1);
}

TEST(queries, sign_extend_vma) {
  test_descriptor elf;
  // For ELF the answer is read from the back end at the time of the call, so changing the field on
  // the same descriptor changes it.
  elf.backend.sign_extend_vma = 1;
  EXPECT_EQ(kix_get_sign_extend_vma(elf.akix), 1);
  elf.backend.sign_extend_vma = 0;
  EXPECT_EQ(kix_get_sign_extend_vma(elf.akix), 0);

  struct row {
    const char *name;
    int result;
  };
  // Without an ELF back end the vector's name decides. "pe-i386x" gives -1, so "pe-i386" has to
  // match as a whole name and not as a prefix.
  const row rows[] = {
      {"coff-go32", 1},
      {"coff-go32-exe", 1},
      {"pe-i386", 1},
      {"pei-i386", 1},
      {"pe-x86-64", 1},
      {"pei-x86-64", 1},
      {"pe-arm-wince-little", 1},
      {"pei-arm-wince-little", 1},
      {"aixcoff-rs6000", 1},
      {"pe-i386x", -1},
      {"mach-o", 0},
      {"mach-o-le", 0},
      {"binary", -1},
      {"srec", -1},
  };
  for (const row &r : rows) {
    test_descriptor d(0, r.name);
    // Cleared for each row, because an answer of 0 or 1 has to leave the error alone while -1 has
    // to set it. An error left by the row before would hide the difference.
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(kix_get_sign_extend_vma(d.akix), r.result) << r.name;
    EXPECT_EQ(kix_get_error(), r.result == -1 ? kix_error_wrong_format : kix_error_no_error) << r.name;
  }
}

TEST(queries, sign_extend_vma_of_the_system_vectors) {
  struct row {
    const char *target;
    int result;
  };
  // MIPS addresses are sign-extended; raw binary has no say.
  const row rows[] = {{"elf32-bigmips", 1}, {"elf64-littlemips", 1}, {"binary", -1}};
  for (const row &r : rows) {
    const kix_target *t = kix_find_target(r.target, nullptr);
    ASSERT_NE(t, nullptr) << r.target;
    // The ELF answer comes from the back-end table, so a vector without one can't be asked. Only
    // that row is passed over.
    if (t->flavour == kix_target_elf_flavour && t->backend_data == nullptr) continue;  // not built yet
    // Made by hand because the registered vector itself is under test, so it also has to be
    // deleted by hand.
    kix *akix = _kix_new_kix();
    akix->xvec = t;
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(kix_get_sign_extend_vma(akix), r.result) << r.target;
    EXPECT_EQ(kix_get_error(), r.result == -1 ? kix_error_wrong_format : kix_error_no_error) << r.target;
    _kix_delete_kix(akix);
  }
}

TEST(queries, vma_printing_width) {
  // A non-ELF descriptor takes the width from its architecture.
  kix_arch_info_type arch64 = kix_default_arch_struct;
  arch64.bits_per_address = 64;
  test_descriptor e32(ELFCLASS32), e64(ELFCLASS64), other32(0, "srec"), other64(0, "srec");
  // The descriptor keeps this pointer, so arch64 is declared before the descriptors and outlives
  // them.
  other64.akix->arch_info = &arch64;

  struct row {
    kix *akix;
    kix_vma value;
    const char *text;
  };
  const row rows[] = {
      {e32.akix, 0x1234, "00001234"},
      {e32.akix, 0xfedcba9876543210ull, "76543210"},  // the low 32 bits
      {e64.akix, 0x1234, "0000000000001234"},
      {e64.akix, 0xfedcba9876543210ull, "fedcba9876543210"},
      {other32.akix, 0xabc, "00000abc"},
      {other64.akix, 0xabc, "0000000000000abc"},
  };
  for (const row &r : rows) {
    // The longest text is 16 digits and the terminating null.
    char buf[32];
    kix_sprintf_vma(r.akix, buf, r.value);
    EXPECT_STREQ(buf, r.text);

    char *mem = nullptr;
    std::size_t len = 0;
    FILE *f = open_memstream(&mem, &len);
    kix_fprintf_vma(r.akix, f, r.value);
    // Closing the stream is what makes mem and len final; the buffer then belongs to the test and
    // is freed below.
    std::fclose(f);
    EXPECT_EQ(std::string(mem, len), r.text);
    std::free(mem);
  }
}

// Scanning stops at the first character that is no digit of the base, and end points there: in
// base 10 "123abc" gives 123 and leaves "abc". Base 16 accepts a 0x prefix, base 0 takes the base
// from the prefix, and a null end is allowed.
TEST(queries, scan_vma) {
  const char *end = nullptr;
  EXPECT_EQ(kix_scan_vma("0x1f zz", &end, 16), 0x1fu);
  EXPECT_STREQ(end, " zz");
  EXPECT_EQ(kix_scan_vma("123abc", &end, 10), 123u);
  EXPECT_STREQ(end, "abc");
  EXPECT_EQ(kix_scan_vma("ffffffffffffffff", nullptr, 16), 0xffffffffffffffffull);
  EXPECT_EQ(kix_scan_vma("0x10", nullptr, 0), 16u);
}

TEST(queries, set_file_flags) {
  struct row {
    const char *what;
    kix_format format;
    kix_direction direction;
    flagword flags;
    bool ok;
    kix_error_type error;
    bool stored;
  };
  // The vector supports HAS_RELOC | EXEC_P | HAS_SYMS only.
  const row rows[] = {
      {"supported flags", kix_object, write_direction, HAS_RELOC | HAS_SYMS, true, kix_error_no_error, true},
      {"unsupported flag: stored, but false", kix_object, write_direction, EXEC_P | D_PAGED, false,
       kix_error_invalid_operation, true},
      {"open for reading", kix_object, read_direction, HAS_SYMS, false, kix_error_invalid_operation, false},
      {"open both ways", kix_object, both_direction, HAS_SYMS, false, kix_error_invalid_operation, false},
      {"not an object", kix_archive, write_direction, HAS_SYMS, false, kix_error_wrong_format, false},
  };
  for (const row &r : rows) {
    test_descriptor d;
    // D_PAGED is missing from this mask, so EXEC_P | D_PAGED is refused because of that one bit,
    // yet the whole value is stored.
    d.target.object_flags = HAS_RELOC | EXEC_P | HAS_SYMS;
    d.akix->format = r.format;
    d.akix->direction = r.direction;
    // A marker that none of the rows pass in. If it survives, nothing was stored; if it is gone,
    // the new flags replaced the old ones and were not merged with them.
    d.akix->flags = KIX_IN_MEMORY;
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(kix_set_file_flags(d.akix, r.flags) != 0, r.ok) << r.what;
    EXPECT_EQ(kix_get_error(), r.error) << r.what;
    EXPECT_EQ(d.akix->flags, r.stored ? r.flags : flagword(KIX_IN_MEMORY)) << r.what;
  }
}

TEST(queries, start_address) {
  test_descriptor d;
  EXPECT_TRUE(kix_set_start_address(d.akix, 0x80001000));
  EXPECT_EQ(d.akix->start_address, 0x80001000u);
}

TEST(queries, gp_size_and_value) {
  test_descriptor elf;
  // Kept so that the stored fields can still be read directly once the format changes and the
  // getters answer 0.
  elf_obj_tdata *tdata = elf.with_elf_data();
  kix_set_gp_size(elf.akix, 8);
  EXPECT_EQ(tdata->gp_size, 8u);
  EXPECT_EQ(kix_get_gp_size(elf.akix), 8u);
  _kix_set_gp_value(elf.akix, 0x10008000);
  EXPECT_EQ(tdata->gp, 0x10008000u);
  EXPECT_EQ(_kix_get_gp_value(elf.akix), 0x10008000u);

  // Only objects have them.
  elf.akix->format = kix_archive;
  EXPECT_EQ(kix_get_gp_size(elf.akix), 0u);
  EXPECT_EQ(_kix_get_gp_value(elf.akix), 0u);
  // The setters give no sign of being ignored, so the old 8 and 0x10008000 are checked in the data
  // itself.
  kix_set_gp_size(elf.akix, 99);
  _kix_set_gp_value(elf.akix, 99);
  EXPECT_EQ(tdata->gp_size, 8u);
  EXPECT_EQ(tdata->gp, 0x10008000u);

  // Other formats have none; their private data is not touched.
  test_descriptor other(0, "srec");
  EXPECT_EQ(kix_get_gp_size(other.akix), 0u);
  kix_set_gp_size(other.akix, 4);
  _kix_set_gp_value(other.akix, 4);
  EXPECT_EQ(_kix_get_gp_value(other.akix), 0u);
  // Reading from a null descriptor gives 0; setting on one aborts, as the next test shows.
  EXPECT_EQ(_kix_get_gp_value(nullptr), 0u);
}

TEST(queries_death, set_gp_value_of_nothing_aborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern pins the exact place of the abort in queries.cpp, so adding or removing code above
  // it there breaks this match.
  EXPECT_EXIT(_kix_set_gp_value(nullptr, 1), testing::ExitedWithCode(1),
              "internal error, aborting at .*queries\\.cpp line 1237 in _kix_set_gp_value");
}

TEST(queries, alt_mach_code) {
  test_descriptor d;
  d.with_elf_data();
  d.backend.elf_machine_code = 8;
  d.backend.elf_machine_alt1 = 10;
  d.backend.elf_machine_alt2 = 0;
  // A start value unlike any of the codes, so that each change shows. Index 0 selects
  // elf_machine_code, 1 and 2 the alternatives, and an alternative of 0 counts as absent.
  elf_elfheader(d.akix)->e_machine = 3;

  EXPECT_TRUE(kix_alt_mach_code(d.akix, 1));
  EXPECT_EQ(elf_elfheader(d.akix)->e_machine, 10);
  EXPECT_TRUE(kix_alt_mach_code(d.akix, 0));
  EXPECT_EQ(elf_elfheader(d.akix)->e_machine, 8);
  // No second alternative: nothing changes.
  EXPECT_FALSE(kix_alt_mach_code(d.akix, 2));
  EXPECT_FALSE(kix_alt_mach_code(d.akix, 3));
  EXPECT_FALSE(kix_alt_mach_code(d.akix, -1));
  EXPECT_EQ(elf_elfheader(d.akix)->e_machine, 8);

  test_descriptor other(0, "srec");
  EXPECT_FALSE(kix_alt_mach_code(other.akix, 0));
}

// The fakes return 42 and 7 so that a result can be traced to the vector's operation and not to a
// default of the entry point.
long fake_reloc_bound(kix *, asection *) {
  return 42;
}
long fake_canonicalize_reloc(kix *, asection *, arelent **rel, asymbol **) {
  rel[0] = nullptr;
  return 7;
}

TEST(queries, relocation_entry_points) {
  test_descriptor d;
  d.target._get_reloc_upper_bound = fake_reloc_bound;
  d.target._kix_canonicalize_reloc = fake_canonicalize_reloc;
  asection sec{};
  arelent *rels[1];
  EXPECT_EQ(kix_get_reloc_upper_bound(d.akix, &sec), 42);
  EXPECT_EQ(kix_canonicalize_reloc(d.akix, &sec, rels, nullptr), 7);

  const kix_format not_objects[] = {kix_archive, kix_core, kix_unknown};
  // The fakes are still installed, so a -1 can only come from the format check made before the
  // vector is called.
  for (kix_format f : not_objects) {
    d.akix->format = f;
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(kix_get_reloc_upper_bound(d.akix, &sec), -1);
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(kix_canonicalize_reloc(d.akix, &sec, rels, nullptr), -1);
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  }

  // The format is still kix_unknown from the loop, and that does not matter here. The pointer and
  // count are stored as given, without copying the array.
  kix_set_reloc(d.akix, &sec, rels, 3);
  EXPECT_EQ(sec.orelocation, rels);
  EXPECT_EQ(sec.reloc_count, 3u);
}

TEST(queries, emulation_page_sizes_of_unknown_or_non_elf_vectors) {
  EXPECT_EQ(kix_emul_get_maxpagesize("no-such-target"), 0u);
  EXPECT_EQ(kix_emul_get_commonpagesize("no-such-target"), 0u);
  EXPECT_EQ(kix_emul_get_maxpagesize("srec"), 0u);
  // Setting on a vector that has no ELF back end changes nothing and does
  // not fail.
  kix_emul_set_maxpagesize("srec", 0x1000);
  kix_emul_set_commonpagesize("no-such-target", 0x1000);
  EXPECT_EQ(kix_emul_get_maxpagesize("srec"), 0u);
}

TEST(queries, emulation_page_sizes_follow_the_byte_order_pair) {
  const kix_target *big = kix_find_target("elf32-big", nullptr);
  ASSERT_NE(big, nullptr);
  const kix_target *little = big->alternative_target;
  if (big->backend_data == nullptr || little == nullptr || little->backend_data == nullptr)
    GTEST_SKIP() << "the generic ELF vectors have no back-end tables yet";
  // The page sizes live in tables that outlast this test, so the old values are saved here and put
  // back at the end. The checks in between are EXPECTs, which let the restore run even when one
  // fails.
  kix_vma old_max = kix_emul_get_maxpagesize("elf32-big");
  kix_vma old_common = kix_emul_get_commonpagesize("elf32-little");

  // Setting through either vector of the pair sets both.
  kix_emul_set_maxpagesize("elf32-big", 0x4000);
  EXPECT_EQ(kix_emul_get_maxpagesize("elf32-big"), 0x4000u);
  EXPECT_EQ(kix_emul_get_maxpagesize("elf32-little"), 0x4000u);
  kix_emul_set_commonpagesize("elf32-little", 0x2000);
  EXPECT_EQ(kix_emul_get_commonpagesize("elf32-big"), 0x2000u);
  EXPECT_EQ(kix_emul_get_commonpagesize("elf32-little"), 0x2000u);
  // The other class is a different pair.
  EXPECT_NE(kix_emul_get_maxpagesize("elf64-big"), 0x4000u);

  kix_emul_set_maxpagesize("elf32-big", old_max);
  kix_emul_set_commonpagesize("elf32-big", old_common);
}

// Which vector's relocated-contents operation ran, and with what.
const char *relocated_by;
// The vector's operations are plain function pointers with no place for test state, so they report
// through these two variables, which each row clears first.
kix *relocated_for;
kix_byte *relocate_a(kix *akix, kix_link_info *, kix_link_order *, kix_byte *data, kix_boolean, asymbol **) {
  relocated_by = "a";
  relocated_for = akix;
  return data;
}
kix_byte *relocate_b(kix *akix, kix_link_info *, kix_link_order *, kix_byte *data, kix_boolean, asymbol **) {
  relocated_by = "b";
  relocated_for = akix;
  return data;
}

TEST(queries, relocated_contents_go_to_the_input_sections_vector) {
  test_descriptor a, b;
  a.target._kix_get_relocated_section_contents = relocate_a;
  b.target._kix_get_relocated_section_contents = relocate_b;
  asection owned{};
  owned.owner = b.akix;
  asection orphan{};

  struct row {
    kix_link_order_type type;
    asection *section;
    const char *by;
  };
  const row rows[] = {
      {kix_indirect_link_order, &owned, "b"},
      {kix_indirect_link_order, &orphan, "a"},  // no owner: the caller's vector
      {kix_data_link_order, nullptr, "a"},
  };
  for (const row &r : rows) {
    kix_link_order order{};
    order.type = r.type;
    // Only an indirect order names an input section. The data row puts null here and must still
    // reach the caller's vector.
    order.u.indirect.section = r.section;
    kix_byte buf[4];
    relocated_by = nullptr;
    relocated_for = nullptr;
    EXPECT_EQ(kix_get_relocated_section_contents(a.akix, nullptr, &order, buf, 0, nullptr), buf);
    EXPECT_STREQ(relocated_by, r.by) << r.type;
    // The arguments go through unchanged: the descriptor is the caller's.
    EXPECT_EQ(relocated_for, a.akix);
  }
}

}  // namespace
