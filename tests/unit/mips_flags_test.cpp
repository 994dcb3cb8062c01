// The MIPS header flag word: printing it, merging an input's flags into a
// link output with every message the merge can give, and the MIPS dynamic
// tag names (tests/fixtures/mips).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elfxx-mips.h"
#include "kix_test_support.h"

namespace {

// The handler gets no context argument, so its count has to live at file scope. The test that uses
// it zeroes it before installing the handler.
int g_assertions = 0;
void count_assertion(const char *, const char *, const char *, int) {
  g_assertions++;
}

// The result may be null, so callers check it before use. A descriptor that did open belongs to
// the caller, who ends it with kix_close.
kix *open_object(const char *name) {
  return kix_test::open_and_probe(kix_test::fixture_path("mips", name));
}

// Two recognised descriptors, the first playing the link output.
class Merge : public ::testing::Test {
 protected:
  // Both members are assigned before either is checked, so if one file fails to open, TearDown
  // still finds and closes the other. Nothing already held is closed here: a test that opens a
  // second pair must run TearDown first.
  void open(const char *out_name, const char *in_name) {
    out_ = open_object(out_name);
    in_ = open_object(in_name);
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(in_, nullptr);
  }
  void SetUp() override {
    errors_.clear();
    // Messages name each descriptor by the role the test gave it, so that
    // a whole message can be compared.
    errors_.name_descriptor = [this](kix *k) -> std::string {
      return k == out_ ? "OUT" : k == in_ ? "IN" : k ? "OTHER" : "(null)";
    };
  }
  // The members keep their old values after closing. gtest calls this again when the test ends, so
  // a test that calls it by hand has to null both pointers afterwards or the same descriptors
  // would be closed twice.
  void TearDown() override {
    if (in_) kix_close(in_);
    if (out_) kix_close(out_);
  }
  // The output's flags as an earlier input had set them, its attributes
  // as initialised.
  void prime(flagword out_flags, flagword in_flags) {
    // The output goes through the setter so that it counts as already having flags, and the merge
    // then compares the two words. FirstInputGivesItsFlagsAndMachine stores into the header
    // directly instead, and there the input's word is copied whole.
    _kix_mips_elf_set_private_flags(out_, out_flags);
    elf_elfheader(in_)->e_flags = in_flags;
    // This is the value that FirstInputGivesItsFlagsAndMachine finds here after a first merge.
    // With it in place the merge treats the output's attributes as present and compares them with
    // the input's.
    elf_tdata(out_)->known_obj_attributes[OBJ_ATTR_PROC][0].i = 1;
  }
  kix *out_ = nullptr;
  kix *in_ = nullptr;
  kix_test::captured_errors errors_;
};

// Returns a reference so that tests can both plant a value and read back the merged one. It points
// into the descriptor's own data, so it must not outlive kix_close.
unsigned int &fp_abi(kix *k) {
  return elf_tdata(k)->known_obj_attributes[OBJ_ATTR_GNU][4].i;
}

// ===========================================================================
// Printing.

std::string print_flags(kix *k) {
  char *buf = nullptr;
  std::size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  if (!f) return "<no stream>";
  // n32 files have no vector of their own, so the printer is called
  // directly; the MIPS vectors' slots are checked apart.
  const kix_boolean ok = _kix_mips_elf_print_private_kix_data(k, f);
  // open_memstream brings buf and len up to date on a flush or close, so the stream must be closed
  // before the string is built from them. The buffer is then the caller's to free.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  // A failed print keeps its partial text behind a marker, so the comparison fails and still shows
  // how far the printer got.
  return ok ? s : "<failed>" + s;
}

struct fixture_print_row {
  const char *file;
  const char *text;
};

// The flag words of the fixtures (read from their headers): o32
// 0x70001004, n32 0x80000026, n64 0x80000006.  Relocatable objects have
// neither program headers nor a dynamic section, so the line is all.
const fixture_print_row fixture_print_rows[] = {
    {"syms-o32be.o", "private flags = 70001004: [abi=O32] [mips32r2] [not 32bitmode] [CPIC]\n"},
    {"syms-o32le.o", "private flags = 70001004: [abi=O32] [mips32r2] [not 32bitmode] [CPIC]\n"},
    {"syms-n32be.o", "private flags = 80000026: [abi=N32] [mips64r2] [not 32bitmode] [PIC] [CPIC]\n"},
    {"syms-n32le.o", "private flags = 80000026: [abi=N32] [mips64r2] [not 32bitmode] [PIC] [CPIC]\n"},
    {"syms-n64be.o", "private flags = 80000006: [abi=64] [mips64r2] [not 32bitmode] [PIC] [CPIC]\n"},
    {"syms-n64le.o", "private flags = 80000006: [abi=64] [mips64r2] [not 32bitmode] [PIC] [CPIC]\n"},
};

// Worked example: in 0x70001004 the top digit 7 prints as mips32r2, 0x1000 as abi=O32 and 0x4 as
// CPIC. In 0x80000026 the 8 prints as mips64r2, 0x20 as abi=N32, 0x2 as PIC and 0x4 as CPIC. With
// 0x100 clear, both say "not 32bitmode".
TEST(MipsFlagsPrint, FixtureHeaders) {
  for (const fixture_print_row &row : fixture_print_rows) {
    SCOPED_TRACE(row.file);
    kix *k = open_object(row.file);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(print_flags(k), row.text);
    kix_close(k);
  }
}

struct flag_print_row {
  // The class matters when the flag word names no ABI: 0x60000000 in a 64-bit file prints abi=64,
  // while 0x0f000718 in a 32-bit file prints "no abi set".
  const char *file;  // gives the class
  flagword flags;
  const char *text;
};

// The second row sets many bits at once to fix the order of the text: 0x08000000 gives mdmx,
// 0x04000000 mips16, 0x02000000 micromips, 0x400 nan2008, 0x200 fp64, 0x100 32bitmode, 0x8 XGOT
// and 0x10 UCODE. Its 0x01000000 bit adds nothing to the line. The third row uses an ABI field and
// an ISA digit that have no name.
const flag_print_row flag_print_rows[] = {
    {"syms-o32be.o", 0x50001107,
     "private flags = 50001107: [abi=O32] [mips32] [32bitmode] [noreorder] [PIC] [CPIC]\n"},
    {"syms-o32be.o", 0x0f000718,
     "private flags = f000718: [no abi set] [mips1] [mdmx] [mips16] [micromips] [nan2008] [fp64] [32bitmode] "
     "[XGOT] [UCODE]\n"},
    {"syms-n64le.o", 0x9000f000, "private flags = 9000f000: [abi unknown] [unknown ISA] [not 32bitmode]\n"},
    {"syms-o32le.o", 0x20002000, "private flags = 20002000: [abi=O64] [mips3] [not 32bitmode]\n"},
    {"syms-o32le.o", 0x30003000, "private flags = 30003000: [abi=EABI32] [mips4] [not 32bitmode]\n"},
    {"syms-n64be.o", 0x40004000, "private flags = 40004000: [abi=EABI64] [mips5] [not 32bitmode]\n"},
    {"syms-n64be.o", 0x60000000, "private flags = 60000000: [abi=64] [mips64] [not 32bitmode]\n"},
    {"syms-n32be.o", 0x10000020, "private flags = 10000020: [abi=N32] [mips2] [not 32bitmode]\n"},
};

TEST(MipsFlagsPrint, VectorsUseTheMipsPrinter) {
  EXPECT_EQ(kix_elf32_bigmips_vec._kix_print_private_kix_data, _kix_mips_elf_print_private_kix_data);
  EXPECT_EQ(kix_elf32_littlemips_vec._kix_merge_private_kix_data, _kix_mips_elf_merge_private_kix_data);
  EXPECT_EQ(kix_elf32_littlemips_vec._kix_set_private_flags, _kix_mips_elf_set_private_flags);
  EXPECT_EQ(kix_elf32_bigmips_vec._kix_set_arch_mach, _kix_elf_set_arch_mach);
}

TEST(MipsFlagsPrint, HandSetFlagWords) {
  for (const flag_print_row &row : flag_print_rows) {
    SCOPED_TRACE(row.flags);
    kix *k = open_object(row.file);
    ASSERT_NE(k, nullptr);
    elf_elfheader(k)->e_flags = row.flags;
    EXPECT_EQ(print_flags(k), row.text);
    kix_close(k);
  }
}

// ===========================================================================
// Names.

TEST(MipsFlags, DynamicTagNames) {
  // Unnamed tags must give an empty string, not null, both in the gaps and just outside the range.
  // The last row has the low 32 bits of MIPS_RLD_VERSION, 0x70000001, with a higher bit set, so a
  // lookup that cut the tag to 32 bits would wrongly find a name.
  const struct {
    kix_vma tag;
    const char *name;
  } rows[] = {
      {0x70000001, "MIPS_RLD_VERSION"},
      {0x7000000b, "MIPS_CONFLICTNO"},
      {0x7000000c, ""},
      {0x7000000f, ""},
      {0x70000010, "MIPS_LIBLISTNO"},
      {0x70000015, ""},
      {0x70000016, "MIPS_RLD_MAP"},
      {0x7000001f, ""},
      {0x70000020, "MIPS_DELTA_CLASSSYM"},
      {0x70000028, "MIPS_PROTECTED_GOT_IDX"},
      {0x7000002a, "MIPS_INTERFACE"},
      {0x7000002b, "DT_MIPS_DYNSTR_ALIGN"},
      {0x70000032, "DT_MIPS_PLTGOT"},
      {0x70000033, ""},
      {0x70000034, "DT_MIPS_RWPLT"},
      {0x70000035, ""},
      {0x70000000, ""},
      {0, ""},
      {0x170000001ull, ""},
  };
  for (const auto &row : rows)
    EXPECT_STREQ(_kix_mips_elf_get_target_dtag(row.tag), row.name) << std::hex << row.tag;
  // The back-end tables carry the hook.
  EXPECT_EQ(
      static_cast<const elf_backend_data *>(kix_elf32_bigmips_vec.backend_data)->elf_backend_get_target_dtag,
      _kix_mips_elf_get_target_dtag);
}

// The relation is reflexive (4000 with 4000) and one-way: 32 extends 6000, but 6000 does not
// extend 32. Machines on separate branches, such as 4100 and 5400, fail in both directions. The
// merge relies on this to choose which machine the output keeps.
TEST(MipsFlags, MachineExtensions) {
  const struct {
    unsigned long base, extension;
    bool extends;
  } rows[] = {
      {6000, 32, true},   {32, 6000, false},   {3000, 6502, true},  {32, 64, true},      {33, 65, true},
      {33, 64, false},    {4100, 5400, false}, {5400, 4100, false}, {8000, 16000, true}, {4000, 3003, true},
      {4000, 4000, true}, {10000, 5, false},   {3000, 3900, true},  {4000, 5900, true},
  };
  for (const auto &row : rows)
    EXPECT_EQ(static_cast<bool>(mips_mach_extends_p(row.base, row.extension)), row.extends)
        << row.base << " <- " << row.extension;
}

// Any one of three things makes a word 32-bit here: the 0x100 bit, an ABI field of 0x1000 or
// 0x3000, or a top digit of 1, 5 or 7. So 0x80001000 counts through its ABI although 0x80000000
// alone does not.
TEST(MipsFlags, ThirtyTwoBitFlags) {
  const struct {
    flagword flags;
    bool only32;
  } rows[] = {
      {0x80000100, true}, {0x80001000, true}, {0x80003000, true},  {0x80002000, false}, {0x50000000, true},
      {0x70000000, true}, {0x10000000, true}, {0x20000000, false}, {0x80000000, false}, {0x60000000, false},
  };
  for (const auto &row : rows)
    EXPECT_EQ(static_cast<bool>(mips_32bit_flags_p(row.flags)), row.only32) << std::hex << row.flags;
}

TEST(MipsFlags, AbiNames) {
  kix *k32 = open_object("syms-o32be.o");
  kix *k64 = open_object("syms-n64be.o");
  ASSERT_NE(k32, nullptr);
  ASSERT_NE(k64, nullptr);
  // Two descriptors are needed because a zero flag word is named by file class: "64" for the
  // 64-bit file, "none" for the 32-bit one. The name is worked out from the header at each call,
  // so rows can overwrite the same e_flags in turn.
  const struct {
    kix *k;
    flagword flags;
    const char *name;
  } rows[] = {
      {k32, 0x1000, "O32"}, {k32, 0x2000, "O64"}, {k32, 0x3000, "EABI32"}, {k32, 0x4000, "EABI64"},
      {k32, 0x0020, "N32"}, {k64, 0x0000, "64"},  {k32, 0x0000, "none"},   {k64, 0x5000, "unknown abi"},
  };
  for (const auto &row : rows) {
    elf_elfheader(row.k)->e_flags = row.flags;
    EXPECT_STREQ(elf_mips_abi_name(row.k), row.name);
  }
  kix_close(k32);
  kix_close(k64);
}

// The first call raises no assertion although the file's own header holds 0x70001004, so the
// setter compares with an earlier set value, not with what was read. A differing second value is
// reported, yet it is still stored and the call still succeeds.
TEST(MipsFlags, SettingTwiceDifferentlyAsserts) {
  kix *k = open_object("syms-o32be.o");
  ASSERT_NE(k, nullptr);
  g_assertions = 0;
  kix_assert_handler_type old = kix_set_assert_handler(count_assertion);
  EXPECT_TRUE(k->xvec->_kix_set_private_flags(k, 0x1234));
  EXPECT_TRUE(k->xvec->_kix_set_private_flags(k, 0x1234));
  EXPECT_EQ(g_assertions, 0);
  EXPECT_TRUE(k->xvec->_kix_set_private_flags(k, 0x5678));
  EXPECT_EQ(g_assertions, 1);
  EXPECT_EQ(elf_elfheader(k)->e_flags, 0x5678u);
  // The handler is shared by the whole program, so the old one goes back before the test ends;
  // otherwise later assertions would be counted here and not reported.
  kix_set_assert_handler(old);
  kix_close(k);
}

// ===========================================================================
// Merging.

TEST_F(Merge, FirstInputGivesItsFlagsAndMachine) {
  open("syms-o32be.o", "syms-o32be.o");
  // prime is left out on purpose, since it would mark the output as already having flags. The
  // input's 0x50001007 must then arrive unchanged, including the 0x1 and 0x2 bits, and its machine
  // 32 must replace the output's default.
  elf_elfheader(out_)->e_flags = 0;
  kix_default_set_arch_mach(out_, kix_arch_mips, 0);  // the default record
  elf_elfheader(in_)->e_flags = 0x50001007;
  kix_default_set_arch_mach(in_, kix_arch_mips, 32);
  EXPECT_TRUE(out_->xvec->_kix_merge_private_kix_data(in_, out_));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(elf_elfheader(out_)->e_flags, 0x50001007u);
  EXPECT_EQ(kix_get_mach(out_), 32u);
  // The first merge initialised the output's attributes.
  EXPECT_EQ(elf_tdata(out_)->known_obj_attributes[OBJ_ATTR_PROC][0].i, 1u);
}

struct merge_row {
  const char *what;
  flagword out_flags, in_flags;
  unsigned long out_mach, in_mach;  // 0: as the file says
  bool ok;
  // Checked after failed merges too, because a refused merge can still change the word: the MIPS16
  // against microMIPS rows fail and yet leave both ASE bits set.
  flagword out_after;
  unsigned long out_mach_after;  // 0: not checked
  std::vector<std::string> messages;
};

// Two rows traced. Merging 0x7000101d into 0x70001004 gives 0x70001005: bit 0x1 is gathered, while
// 0x8 and 0x10 are dropped without a message. For abicalls, 0x4 survives if either side has it but
// 0x2 only if both do, so 0x70001000 with 0x70001006 gives 0x70001004 in either order, with a
// warning but no failure.
const std::vector<merge_row> &merge_rows() {
  static const std::vector<merge_row> rows = {
      {"noreorder, xgot and ucode are ignored", 0x70001004, 0x7000101d, 0, 0, true, 0x70001005, 0, {}},
      {"abicalls into non-abicalls",
       0x70001000,
       0x70001006,
       0,
       0,
       true,
       0x70001004,
       0,
       {"IN: warning: linking abicalls files with non-abicalls files"}},
      {"non-abicalls into abicalls",
       0x70001006,
       0x70001000,
       0,
       0,
       true,
       0x70001004,
       0,
       {"IN: warning: linking abicalls files with non-abicalls files"}},
      {"32-bit with 64-bit",
       0x70001000,
       0x80000000,
       0,
       0,
       false,
       0x70001000,
       0,
       {"IN: linking 32-bit code with 64-bit code"}},
      {"output machine extends the input's", 0x50001000, 0x10001000, 32, 6000, true, 0x50001000, 32, {}},
      {"input machine extends the output's", 0x10001000, 0x50001100, 6000, 32, true, 0x50001100, 32, {}},
      {"ABI field taken when it made the input 32-bit",
       0x50000000,
       0x60001000,
       32,
       64,
       true,
       0x60001000,
       64,
       {}},
      {"unrelated machines",
       0x20000000,
       0x20010000,
       4100,
       5400,
       false,
       0x20000000,
       4100,
       {"IN: linking mips:5400 module with previous mips:4100 modules"}},
      {"ABI mismatch",
       0x70001000,
       0x70003000,
       0,
       0,
       false,
       0x70001000,
       0,
       {"IN: ABI mismatch: linking EABI32 module with previous O32 modules"}},
      {"ABI against none", 0x70001000, 0x70000000, 0, 0, true, 0x70001000, 0, {}},
      {"MIPS16 against microMIPS",
       0x74001000,
       0x72001000,
       0,
       0,
       false,
       0x76001000,
       0,
       {"IN: ASE mismatch: linking microMIPS module with previous MIPS16 modules"}},
      {"microMIPS against MIPS16",
       0x72001000,
       0x74001000,
       0,
       0,
       false,
       0x76001000,
       0,
       {"IN: ASE mismatch: linking MIPS16 module with previous microMIPS modules"}},
      {"MDMX added", 0x70001000, 0x78001000, 0, 0, true, 0x78001000, 0, {}},
      {"NaN encodings",
       0x70001000,
       0x70001400,
       0,
       0,
       false,
       0x70001000,
       0,
       {"IN: linking -mnan=2008 module with previous -mnan=legacy modules"}},
      {"NaN encodings reversed",
       0x70001400,
       0x70001000,
       0,
       0,
       false,
       0x70001400,
       0,
       {"IN: linking -mnan=legacy module with previous -mnan=2008 modules"}},
      {"other bits",
       0x70001000,
       0x70001200,
       0,
       0,
       false,
       0x70001000,
       0,
       {"IN: uses different e_flags (0x1200) fields than previous modules (0x1000)"}},
      {"every conflict reported",
       0x74001000,
       0x72003400,
       0,
       0,
       false,
       0x76001000,
       0,
       {"IN: ABI mismatch: linking EABI32 module with previous O32 modules",
        "IN: ASE mismatch: linking microMIPS module with previous MIPS16 modules",
        "IN: linking -mnan=2008 module with previous -mnan=legacy modules"}},
  };
  return rows;
}

TEST_F(Merge, FlagWords) {
  for (const merge_row &row : merge_rows()) {
    SCOPED_TRACE(row.what);
    open("syms-o32be.o", "syms-o32be.o");
    prime(row.out_flags, row.in_flags);
    // Set after prime and only when the row names a machine, so rows with 0 keep the one the
    // fixture's header gave. The machine rows need this because the merge compares machine numbers
    // as well as flag bits.
    if (row.out_mach) kix_default_set_arch_mach(out_, kix_arch_mips, row.out_mach);
    if (row.in_mach) kix_default_set_arch_mach(in_, kix_arch_mips, row.in_mach);
    errors_.clear();
    // The error code outlives a call, so without this reset a bad_value left by an earlier row
    // could satisfy the check made after a failed merge.
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(static_cast<bool>(out_->xvec->_kix_merge_private_kix_data(in_, out_)), row.ok);
    EXPECT_EQ(errors_.texts(), row.messages);
    EXPECT_EQ(elf_elfheader(out_)->e_flags, row.out_after) << std::hex << elf_elfheader(out_)->e_flags;
    if (row.out_mach_after) {
      EXPECT_EQ(kix_get_mach(out_), row.out_mach_after);
    }
    if (!row.ok) {
      EXPECT_EQ(kix_get_error(), kix_error_bad_value);
    }
    TearDown();
    SetUp();
    in_ = out_ = nullptr;
  }
}

TEST_F(Merge, DynamicInputCountsAsAbicalls) {
  open("syms-o32be.o", "syms-o32be.o");
  prime(0x70001006, 0x70001000);
  // The same two words without this flag are the "non-abicalls into abicalls" row, which warns and
  // drops 0x2 to give 0x70001004. Marked dynamic, the input counts as abicalls, so the output
  // keeps 0x70001006 and nothing is reported.
  in_->flags |= DYNAMIC;
  EXPECT_TRUE(out_->xvec->_kix_merge_private_kix_data(in_, out_));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(elf_elfheader(out_)->e_flags, 0x70001006u);
}

TEST_F(Merge, ByteOrderAndVectorMustMatch) {
  open("syms-o32be.o", "syms-o32le.o");
  prime(0x70001000, 0x70001000);
  EXPECT_FALSE(out_->xvec->_kix_merge_private_kix_data(in_, out_));
  const std::vector<std::string> endian = {"IN: compiled for a little endian system and target is big endian",
                                           "IN: endianness incompatible with that of the selected emulation"};
  EXPECT_EQ(errors_.texts(), endian);
  TearDown();
  SetUp();
  in_ = out_ = nullptr;
  // Both files are big-endian, so the byte order check passes and the mismatch of class is what
  // stops the merge. The flags are not primed, as the single expected message is about the vector,
  // not about them.
  open("syms-o32be.o", "syms-n64be.o");
  EXPECT_FALSE(out_->xvec->_kix_merge_private_kix_data(in_, out_));
  const std::vector<std::string> abi = {"IN: ABI is incompatible with that of the selected emulation"};
  EXPECT_EQ(errors_.texts(), abi);
}

TEST_F(Merge, InputWithoutSectionsThatMatter) {
  open("syms-o32be.o", "syms-o32be.o");
  // These words conflict as in the "32-bit with 64-bit" row, so a merge that succeeds shows that
  // the flags were not compared at all.
  prime(0x70001000, 0x80000000);
  // Stand-in section list: an empty .text, a .reginfo, a .mdebug and a
  // common section.
  asection secs[4]{};
  const char *names[4] = {".text", ".reginfo", ".mdebug", "COMMON"};
  for (int i = 0; i < 4; i++) {
    secs[i].name = names[i];
    secs[i].size = i == 0 ? 0 : 24;
    secs[i].flags = i == 3 ? SEC_IS_COMMON : 0;
    secs[i].next = i < 3 ? &secs[i + 1] : nullptr;
  }
  asection *saved = in_->sections;
  // The list lives on the stack and replaces the descriptor's own, so the saved pointer must be
  // put back before TearDown closes the input.
  in_->sections = &secs[0];
  EXPECT_TRUE(out_->xvec->_kix_merge_private_kix_data(in_, out_));
  EXPECT_TRUE(errors_.empty());
  // A .text with contents makes the flags matter.
  secs[0].size = 4;
  EXPECT_FALSE(out_->xvec->_kix_merge_private_kix_data(in_, out_));
  EXPECT_EQ(errors_.size(), 1u);
  in_->sections = saved;
}

struct fp_row {
  unsigned int out_fp, in_fp;
  unsigned int out_after;
  const char *message;  // null: none
};

// Values 1 to 4 are named double, single, soft and -mips32r2 -mfp64; others print as unknown with
// their number. When one side is soft (3), the other is called just -mhard-float, so 4 against 3
// does not mention -mfp64. The output's value stands in a conflict, and a 0 on either side yields
// to the other without a warning.
const fp_row fp_rows[] = {
    {1, 3, 1, "Warning: OUT uses -mhard-float (set by OTHER), IN uses -msoft-float"},
    {2, 3, 2, "Warning: OUT uses -mhard-float (set by OTHER), IN uses -msoft-float"},
    {4, 3, 4, "Warning: OUT uses -mhard-float (set by OTHER), IN uses -msoft-float"},
    {3, 1, 3, "Warning: OUT uses -msoft-float (set by OTHER), IN uses -mhard-float"},
    {3, 4, 3, "Warning: OUT uses -msoft-float (set by OTHER), IN uses -mhard-float"},
    {1, 2, 1, "Warning: OUT uses -mdouble-float (set by OTHER), IN uses -msingle-float"},
    {1, 4, 1, "Warning: OUT uses -mdouble-float (set by OTHER), IN uses -mips32r2 -mfp64"},
    {2, 1, 2, "Warning: OUT uses -msingle-float (set by OTHER), IN uses -mdouble-float"},
    {2, 4, 2, "Warning: OUT uses -msingle-float (set by OTHER), IN uses -mips32r2 -mfp64"},
    {4, 1, 4, "Warning: OUT uses -mips32r2 -mfp64 (set by OTHER), IN uses -mdouble-float"},
    {4, 2, 4, "Warning: OUT uses -mips32r2 -mfp64 (set by OTHER), IN uses -msingle-float"},
    {1, 7, 1, "Warning: OUT uses -mdouble-float (set by OTHER), IN uses unknown floating point ABI 7"},
    {6, 2, 6, "Warning: OUT uses unknown floating point ABI 6 (set by OTHER), IN uses -msingle-float"},
    {6, 7, 6,
     "Warning: OUT uses unknown floating point ABI 6 (set by OTHER), IN uses unknown floating point ABI 7"},
    {0, 2, 2, nullptr},
    {2, 0, 2, nullptr},
    {3, 3, 3, nullptr},
};

TEST_F(Merge, FloatingPointAbi) {
  // A third file, so that "set by" prints OTHER and cannot be confused with either side of the
  // merge. It stays open through the loop because each new output points to it.
  kix *setter = open_object("syms-o32le.o");
  ASSERT_NE(setter, nullptr);
  for (const fp_row &row : fp_rows) {
    SCOPED_TRACE(std::to_string(row.out_fp) + " <- " + std::to_string(row.in_fp));
    open("syms-o32be.o", "syms-o32be.o");
    prime(0x70001000, 0x70001000);
    // The output's value is planted by hand, so the descriptor it supposedly came from has to be
    // planted as well for the warning to name it.
    mips_elf_tdata(out_)->abi_fp_kix = setter;
    fp_abi(out_) = row.out_fp;
    fp_abi(in_) = row.in_fp;
    EXPECT_TRUE(out_->xvec->_kix_merge_private_kix_data(in_, out_));
    EXPECT_EQ(fp_abi(out_), row.out_after);
    if (row.message) {
      EXPECT_EQ(errors_.texts(), std::vector<std::string>{row.message});
    } else {
      EXPECT_TRUE(errors_.empty());
    }
    TearDown();
    SetUp();
    in_ = out_ = nullptr;
  }
  kix_close(setter);
}

// With no earlier value in the output, the merge must record the input as the source along with
// its value 2. That record is what a later conflict prints after "set by".
TEST_F(Merge, FirstValueGivesTheSetter) {
  open("syms-o32be.o", "syms-o32be.o");
  prime(0x70001000, 0x70001000);
  fp_abi(in_) = 2;
  EXPECT_TRUE(out_->xvec->_kix_merge_private_kix_data(in_, out_));
  EXPECT_EQ(mips_elf_tdata(out_)->abi_fp_kix, in_);
  EXPECT_EQ(fp_abi(out_), 2u);
}

}  // namespace
