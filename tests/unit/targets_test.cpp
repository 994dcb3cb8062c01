// Target vectors: the list, lookup by name and by configuration triple, the
// default vector and ZORTARGET, and the generic stubs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kix_test_support.h"
#include "libkix.h"

namespace {

// The vector comes from the matching pattern and is not worked out from the processor's name:
// mips64el-linux-elf gives a 32-bit vector, and mips-x-chorus a little-endian one although it has
// no "el".
TEST(FindTarget, NamesAndTriples) {
  struct Case {
    const char *name;
    const kix_target *expected;
  } cases[] = {
      {"elf32-bigmips", &kix_elf32_bigmips_vec},
      {"elf64-littlemips", &kix_elf64_littlemips_vec},
      {"elf32-little", &kix_elf32_little_generic_vec},
      {"srec", &srec_vec},
      {"binary", &binary_vec},
      {"ihex", &ihex_vec},
      // Triples: the first matching pattern decides, and a pattern without a
      // vector shares the next row's.
      {"mips-unknown-elf", &kix_elf32_bigmips_vec},
      {"mips64el-linux-elf", &kix_elf32_littlemips_vec},
      {"mipsel-sde-elf", &kix_elf32_littlemips_vec},
      {"mips64r5900el-ps2-elf", &kix_elf32_littlemips_vec},
      {"mips-sgi-irix5.3", &kix_elf32_bigmips_vec},
      {"mipsel-wrs-vxworks", &kix_elf32_littlemips_vec},
      {"mips-wrs-vxworks", &kix_elf32_bigmips_vec},
      {"mips-any-rtems", &kix_elf32_bigmips_vec},
      {"mips-x-chorus", &kix_elf32_littlemips_vec},
      {"mips-x-none", &kix_elf32_bigmips_vec},
      {"mipsel-x-openbsd5", &kix_elf32_littlemips_vec},
      {"mips-x-openbsd5", &kix_elf32_bigmips_vec},
  };
  for (const Case &c : cases) {
    const kix_target *t = find_target(c.name);
    // Stops the test here, because the next line reads the name through the pointer.
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_STREQ(t->name, c.expected->name) << c.name;
  }
}

// "default" is not a name to find_target; kix_find_target handles that word, as the tests below
// show. mips-x-vxworks5 fits no pattern, although mips-wrs-vxworks does.
TEST(FindTarget, UnknownNamesAreInvalidTargets) {
  for (const char *name : {"elf32-i386", "elf32-tradbigmips", "", "mips-x-vxworks5", "default"}) {
    // Cleared for each name, or the error left by the name before would satisfy the check.
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(find_target(name), nullptr) << name;
    EXPECT_EQ(kix_get_error(), kix_error_invalid_target) << name;
  }
}

// ZORTARGET belongs to the whole process, so it is removed on both sides of a test: before, so
// that the caller's environment has no say, and after, so that a value set here does not reach
// later tests.
class KixFindTarget : public testing::Test {
 protected:
  void SetUp() override { unsetenv("ZORTARGET"); }
  void TearDown() override { unsetenv("ZORTARGET"); }
};

// This relies on the first default vector being the big-endian MIPS one. DefaultTarget changes
// that entry and puts it back at its end.
TEST_F(KixFindTarget, NoNameAndNoEnvironmentGivesTheDefault) {
  kix k{};
  EXPECT_EQ(kix_find_target(nullptr, &k), &kix_elf32_bigmips_vec);
  EXPECT_EQ(k.xvec, &kix_elf32_bigmips_vec);
  EXPECT_TRUE(k.target_defaulted);
}

// A name passed in wins over the variable, and the variable counts only when the name is null. The
// word "default" selects the default vector from either place: with ZORTARGET at srec, an explicit
// "default" still gives the big-endian MIPS vector.
TEST_F(KixFindTarget, EnvironmentNamesTheTarget) {
  struct Case {
    const char *env;
    const char *name;
    const kix_target *expected;
    bool defaulted;
  } cases[] = {
      {"default", nullptr, &kix_elf32_bigmips_vec, true},
      {"srec", nullptr, &srec_vec, false},
      {"srec", "ihex", &ihex_vec, false},
      {"srec", "default", &kix_elf32_bigmips_vec, true},
      {"mipsel-sde-elf", nullptr, &kix_elf32_littlemips_vec, false},
  };
  for (const Case &c : cases) {
    // The last argument asks for overwriting; without it the first row's value would stay for all
    // rows.
    setenv("ZORTARGET", c.env, 1);
    kix k{};
    // Starts as the opposite of the expected answer, so the check passes only if the call writes
    // the flag.
    k.target_defaulted = !c.defaulted;
    EXPECT_EQ(kix_find_target(c.name, &k), c.expected) << c.env;
    EXPECT_EQ(k.xvec, c.expected) << c.env;
    EXPECT_EQ(bool(k.target_defaulted), c.defaulted) << c.env;
  }
}

TEST_F(KixFindTarget, UnknownNameLeavesTheVectorAlone) {
  kix k{};
  // A vector set beforehand shows whether a failed lookup writes to the descriptor.
  k.xvec = &srec_vec;
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_find_target("elf32-i386", &k), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_target);
  EXPECT_EQ(k.xvec, &srec_vec);
  // With no descriptor to fill in, a failed lookup still just returns null.
  EXPECT_EQ(kix_find_target("elf32-i386", nullptr), nullptr);
}

// The default vector is global and the steps build on each other, so their order matters.
TEST(DefaultTarget, TripleOrNameReplacesTheDefault) {
  EXPECT_TRUE(kix_set_default_target("mipsel-sde-elf"));
  EXPECT_EQ(kix_default_vector[0], &kix_elf32_littlemips_vec);
  EXPECT_TRUE(kix_set_default_target("elf32-littlemips"));
  EXPECT_EQ(kix_default_vector[0], &kix_elf32_littlemips_vec);
  EXPECT_FALSE(kix_set_default_target("elf32-i386"));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_target);
  // The refused name leaves the entry as the previous successful call set it.
  EXPECT_EQ(kix_default_vector[0], &kix_elf32_littlemips_vec);
  // Puts the big-endian default back, which other tests expect to find.
  EXPECT_TRUE(kix_set_default_target("mips-unknown-elf"));
  EXPECT_EQ(kix_default_vector[0], &kix_elf32_bigmips_vec);
}

// The names come as an array closed by a null pointer, in the order of the target list. That order
// has a meaning, since a search through the list returns the first match.
TEST(TargetList, FourteenNamesInListOrder) {
  const char **names = kix_target_list();
  ASSERT_NE(names, nullptr);
  std::vector<std::string> got;
  for (const char **n = names; *n != nullptr; ++n) got.push_back(*n);
  // One call frees the array; the names are not freed one by one. They have been copied into got
  // by then.
  std::free(names);
  std::vector<std::string> expected = {"elf32-bigmips", "elf32-littlemips",
                                       "elf64-bigmips", "elf64-littlemips",
                                       "elf64-little",  "elf64-big",
                                       "elf32-little",  "elf32-big",
                                       "srec",          "symbolsrec",
                                       "verilog",       "tekhex",
                                       "binary",        "ihex"};
  EXPECT_EQ(got, expected);
  // The entry count is one more than the fourteen names, so a loop over the names has to stop at
  // the null and not at this number.
  EXPECT_EQ(_kix_target_vector_entries, 15u);
}

// The function passed in is asked about one vector after another until it returns nonzero. Several
// vectors are little-endian; elf32-littlemips is the first of them in the list, after the
// big-endian one is turned down.
TEST(TargetList, SearchStopsAtTheFirstMatch) {
  auto little = [](const kix_target *t, void *) -> int { return t->byteorder == KIX_ENDIAN_LITTLE; };
  EXPECT_EQ(kix_search_for_target(little, nullptr), &kix_elf32_littlemips_vec);
  auto none = [](const kix_target *, void *) -> int { return 0; };
  EXPECT_EQ(kix_search_for_target(none, nullptr), nullptr);
}

// Probing an unnamed file picks the vector that fits its class, byte order
// and machine: a MIPS object goes to the MIPS vector ahead of the generic
// ELF one, any other ELF object to the generic vector of its class and byte
// order, and each text format to its own reader.
TEST(Vectors, RecognitionPicksTheVectorThatFitsTheFile) {
  // The expected vectors are compared by address, so a different vector with similar properties
  // does not pass.
  const struct {
    const char *file;
    const kix_target *vec;
  } cases[] = {
      {"mips/syms-o32be.o", &kix_elf32_bigmips_vec},
      {"mips/syms-o32le.o", &kix_elf32_littlemips_vec},
      {"mips/syms-n64be.o", &kix_elf64_bigmips_vec},
      {"mips/syms-n64le.o", &kix_elf64_littlemips_vec},
      {"elf/sample-x86_64.o", &kix_elf64_little_generic_vec},
      {"elf/sample-ppc64.o", &kix_elf64_big_generic_vec},
      {"elf/sample-i386.o", &kix_elf32_little_generic_vec},
      {"elf/sample-ppc.o", &kix_elf32_big_generic_vec},
      {"textformats/plain.srec", &srec_vec},
      {"textformats/syms.tek", &tekhex_vec},
      {"textformats/sample.hex", &ihex_vec},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    kix_test::kix_ptr akix(kix_test::open_and_probe(kix_test::fixture_path(c.file)));
    // An unrecognized file ends the test here with the library's message, before xvec is read.
    ASSERT_NE(akix, nullptr) << kix_errmsg(kix_get_error());
    EXPECT_EQ(akix->xvec, c.vec) << akix->xvec->name;
  }
}

// The same four bytes 12 34 56 78 read as 0x12345678 in big-endian order and as 0x78563412 in
// little-endian order.
TEST(Vectors, AccessorsFollowTheByteOrder) {
  const unsigned char bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
  EXPECT_EQ(kix_elf32_bigmips_vec.kix_getx32(bytes), 0x12345678u);
  EXPECT_EQ(kix_elf32_littlemips_vec.kix_getx32(bytes), 0x78563412u);
  EXPECT_EQ(kix_elf32_littlemips_vec.kix_h_getx16(bytes), 0x3412u);
  // Formats without a byte order read big-endian.
  EXPECT_EQ(srec_vec.kix_getx16(bytes), 0x1234u);
  unsigned char out[4] = {};
  // Writing little-endian puts the low byte first, so 0x11223344 starts with 0x44 and ends with
  // 0x11.
  kix_elf64_littlemips_vec.kix_putx32(0x11223344, out);
  EXPECT_EQ(out[0], 0x44);
  EXPECT_EQ(out[3], 0x11);
}

TEST(TargetInfo, ByteOrderAndLeadingCharacter) {
  // 7 and "x" are not values the calls are expected to give, so an output that was not written
  // stands out.
  kix_boolean big = 7;
  int underscoring = 7;
  const char *arch = "x";
  EXPECT_EQ(kix_get_target_info("elf32-littlemips", nullptr, &big, &underscoring, nullptr),
            &kix_elf32_littlemips_vec);
  EXPECT_EQ(big, 0);
  EXPECT_EQ(underscoring, 0);
  // Outputs the caller does not want may be null. Here that is underscoring, which keeps the 0
  // from the call before.
  EXPECT_EQ(kix_get_target_info("elf64-bigmips", nullptr, &big, nullptr, &arch), &kix_elf64_bigmips_vec);
  EXPECT_EQ(big, 1);
  // Unknown names leave the outputs at their initial values.
  EXPECT_EQ(kix_get_target_info("elf32-i386", nullptr, &big, &underscoring, &arch), nullptr);
  // big was 1 and underscoring 0 before this call, so 0 and -1 show that the outputs are set even
  // though the lookup fails. The -1 keeps "not known" apart from 0, no leading character.
  EXPECT_EQ(big, 0);
  EXPECT_EQ(underscoring, -1);
  EXPECT_EQ(arch, nullptr);
}

// The generic target answers operations a format does not provide. Some of its functions fail with
// an error code, others succeed with an empty result, and callers depend on which of the two they
// get.
TEST(GenericStubs, ResultsAndErrors) {
  kix_target t = generic_target();
  kix k{};
  // The error is cleared before each call whose code is checked, since several of the stubs report
  // the same one.
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(t._kix_check_format[kix_object](&k), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(t._kix_set_format[kix_object](&k));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(t._kix_get_dynamic_symtab_upper_bound(&k), -1);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(t._core_file_failing_command(&k), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  // There are no relocations, but the caller still needs room for the null that closes the list,
  // hence the size of one pointer.
  EXPECT_EQ(t._get_reloc_upper_bound(&k, nullptr), static_cast<long>(sizeof(arelent *)));
  // Filled with a pointer that is not null and is never followed, so the closing null written by
  // the next call can be seen.
  arelent *relocs[1] = {reinterpret_cast<arelent *>(&k)};
  EXPECT_EQ(t._kix_canonicalize_reloc(&k, nullptr, relocs, nullptr), 0);
  EXPECT_EQ(relocs[0], nullptr);
  // Copying private data succeeds because the generic target has none to copy, whereas looking up
  // a line fails because it has none to find.
  EXPECT_TRUE(t._kix_copy_private_kix_data(&k, &k));
  EXPECT_FALSE(t._kix_find_line(&k, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(t._kix_sizeof_headers(&k, nullptr), 0);
}

}  // namespace
