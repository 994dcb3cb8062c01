// Merging the ".mdebug" data of link inputs into one output and writing
// it: shared include files, pooled local strings, moved addresses, the
// relative file descriptors, alignment, and the external symbols.  The
// inputs come from tests/fixtures/link-mdebug/gen_link_mdebug.py; every
// expected value below is worked out from the tables listed there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ecoff-kix.h"
#include "elfxx-mips-link.h"
#include "kix_test_support.h"

namespace {

using kix_test::assertion_reports;

constexpr const ecoff_debug_swap *swap32 = &mips_elf32_ecoff_debug_swap;

struct assertions {
  kix_assert_handler_type old;
  assertions() : old(kix_set_assert_handler(kix_test::capture_assertion)) { assertion_reports().clear(); }
  ~assertions() { kix_set_assert_handler(old); }
};

// An input object with its .mdebug tables read and its sections placed.
struct input {
  kix_test::kix_ptr akix;
  ecoff_debug_info debug{};
  explicit input(const char *name)
      : akix(kix_test::open_and_probe(kix_test::fixture_path("link-mdebug", name), "elf32-bigmips")) {}
  bool read() {
    asection *mdebug = kix_get_section_by_name(akix.get(), ".mdebug");
    return mdebug && _kix_mips_elf_read_ecoff_info(akix.get(), mdebug, &debug);
  }
  void place(const char *name, asection *out, kix_vma offset) {
    asection *s = kix_get_section_by_name(akix.get(), name);
    ASSERT_NE(s, nullptr);
    s->output_section = out;
    s->output_offset = offset;
  }
  ~input() { _kix_ecoff_free_debug_info(&debug); }
};

std::uint32_t be32(const kix_byte *p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The bytes an in-memory output descriptor holds.
std::vector<kix_byte> memory_bytes(kix *akix) {
  auto *bim = static_cast<kix_in_memory *>(akix->iostream);
  return std::vector<kix_byte>(bim->buffer, bim->buffer + bim->size);
}

class MdebugLink : public ::testing::Test {
 protected:
  kix_test::captured_errors errors;
  kix *out = nullptr;
  asection *text = nullptr;
  asection *data = nullptr;
  kix_link_info info{};
  ecoff_debug_info odebug{};

  void SetUp() override {
    out = kix_test::memory_descriptor({}, &kix_elf32_tradbigmips_vec, write_direction);
    ASSERT_TRUE(kix_set_format(out, kix_object));
    text = kix_make_section(out, ".text");
    data = kix_make_section(out, ".data");
    text->vma = 0x400000;
    data->vma = 0x410000;
  }
  void TearDown() override {
    std::free(odebug.ssext);
    std::free(odebug.external_ext);
    // The output is not written as an object: only its tables and stream go.
    out->direction = no_direction;
    EXPECT_TRUE(kix_close(out));
  }
};

// a.o then b.o into one output at file position 0x40: the record values
// follow the accumulation steps (see the generator's table).
TEST_F(MdebugLink, AccumulatesTwoInputsAndWritesThem) {
  assertions asserts;
  input a("a.o"), b("b.o");
  ASSERT_TRUE(a.read());
  ASSERT_TRUE(b.read());
  a.place(".text", text, 0);
  a.place(".data", data, 0);
  b.place(".text", text, 0x40);
  b.place(".data", data, 0x10);

  void *handle = kix_ecoff_debug_init(out, &odebug, swap32, &info);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(odebug.symbolic_header.issMax, 1);  // the empty string comes first
  ASSERT_TRUE(
      kix_ecoff_debug_accumulate(handle, out, &odebug, swap32, a.akix.get(), &a.debug, swap32, &info));
  EXPECT_TRUE(assertion_reports().empty());
  ASSERT_TRUE(
      kix_ecoff_debug_accumulate(handle, out, &odebug, swap32, b.akix.get(), &b.debug, swap32, &info));

  // b.o's include file is a.o's; its unnamed descriptor is not shared.
  EXPECT_EQ(b.debug.ifdmap[0], 2);
  EXPECT_EQ(b.debug.ifdmap[1], 1);
  EXPECT_EQ(b.debug.ifdmap[2], 3);
  // The relative file index 7 is no file of b.o: reported once.
  ASSERT_EQ(assertion_reports().size(), 1u);
  EXPECT_NE(assertion_reports()[0].file.find("ecofflink-merge.cpp"), std::string::npos);

  const HDRR &h = odebug.symbolic_header;
  EXPECT_EQ(h.ifdMax, 4);
  EXPECT_EQ(h.crfd, 8);
  EXPECT_EQ(h.isymMax, 7);
  EXPECT_EQ(h.issMax, 26);  // "", a.c, shared, foo, inc.h, b.c
  EXPECT_EQ(h.cbLine, 13);
  EXPECT_EQ(h.ilineMax, 5);

  const kix_size_type size = kix_ecoff_debug_size(out, &odebug, swap32);
  EXPECT_EQ(size, 96u + 16 + 7 * 12 + 28 + 4 * 72 + 8 * 4);
  ASSERT_TRUE(kix_ecoff_write_accumulated_debug(handle, out, &odebug, swap32, &info, 0x40));
  kix_ecoff_debug_free(handle, out, &odebug, swap32, &info);

  const std::vector<kix_byte> bytes = memory_bytes(out);
  ASSERT_EQ(bytes.size(), 0x40 + size);
  const kix_byte *hdr = bytes.data() + 0x40;
  EXPECT_EQ(be32(hdr) >> 16, 0x7009u);
  EXPECT_EQ(be32(hdr + 8), 16u);           // cbLine, padded
  EXPECT_EQ(be32(hdr + 12), 0x40u + 96);   // the line table
  EXPECT_EQ(be32(hdr + 20), 0u);           // no dense numbers: offset 0
  EXPECT_EQ(be32(hdr + 36), 0x40u + 112);  // local symbols
  EXPECT_EQ(be32(hdr + 60), 0x40u + 196);  // local strings
  EXPECT_EQ(be32(hdr + 68), 0u);           // no external strings
  EXPECT_EQ(be32(hdr + 76), 0x40u + 224);  // file descriptors
  EXPECT_EQ(be32(hdr + 84), 0x40u + 512);  // relative file descriptors

  const kix_byte *line = hdr + 96;
  for (int i = 0; i < 13; i++) EXPECT_EQ(line[i], i + 1);
  EXPECT_EQ(std::string(line + 13, line + 16), std::string(3, '\0'));

  // Local symbols: iss, value, bit word (st << 26 | sc << 21).
  const std::uint32_t syms[7][3] = {
      {1, 0, 0x2c200000}, {5, 0x400010, 0x18200000}, {12, 0x410004, 0x08400000}, {16, 0, 0x2c200000},
      {5, 0, 0},          {22, 0, 0x2c200000},       {5, 0x400048, 0x18200000}};
  for (int i = 0; i < 7; i++)
    for (int f = 0; f < 3; f++) EXPECT_EQ(be32(hdr + 112 + i * 12 + f * 4), syms[i][f]) << "symbol " << i;

  const std::string strings(reinterpret_cast<const char *>(hdr + 196), 28);
  EXPECT_EQ(strings, std::string("\0a.c\0shared\0foo\0inc.h\0b.c\0\0\0", 28));

  // File descriptors: adr, rss, issBase, cbSs, isymBase, csym; rfdBase,
  // crfd; the flag byte; cbLineOffset, cbLine.
  struct fd {
    std::uint32_t adr, rss, issbase, cbss, isymbase, csym, rfdbase, crfd, flags, lineoff, cbline;
  } fds[4] = {{0x400000, 1, 0, 16, 0, 3, 2, 1, 0, 0, 13},
              {0x400000, 16, 0, 22, 3, 2, 0, 2, 0x04, 0, 0},
              {0x400040, 22, 0, 26, 5, 2, 6, 2, 0, 0, 0},
              {0x400040, 0x1000, 0, 26, 7, 0, 3, 3, 0x04, 0, 0}};
  for (int i = 0; i < 4; i++) {
    const kix_byte *p = hdr + 224 + i * 72;
    EXPECT_EQ(be32(p), fds[i].adr) << i;
    EXPECT_EQ(be32(p + 4), fds[i].rss) << i;
    EXPECT_EQ(be32(p + 8), fds[i].issbase) << i;
    EXPECT_EQ(be32(p + 12), fds[i].cbss) << i;
    EXPECT_EQ(be32(p + 16), fds[i].isymbase) << i;
    EXPECT_EQ(be32(p + 20), fds[i].csym) << i;
    EXPECT_EQ(be32(p + 52), fds[i].rfdbase) << i;
    EXPECT_EQ(be32(p + 56), fds[i].crfd) << i;
    EXPECT_EQ(p[60], fds[i].flags) << i;
    EXPECT_EQ(be32(p + 64), fds[i].lineoff) << i;
    EXPECT_EQ(be32(p + 68), fds[i].cbline) << i;
  }
  const std::uint32_t rfds[8] = {0, 1, 1, 2, 1, 3, 3, 0};
  for (int i = 0; i < 8; i++) EXPECT_EQ(be32(hdr + 512 + i * 4), rfds[i]) << "rfd " << i;
}

// A relocatable link keeps each file's strings as they are, after the ones
// before them.
TEST_F(MdebugLink, RelocatableLinkAppendsEachFilesStrings) {
  input a("a.o");
  ASSERT_TRUE(a.read());
  info.relocatable = 1;
  void *handle = kix_ecoff_debug_init(out, &odebug, swap32, &info);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(odebug.symbolic_header.issMax, 0);
  ASSERT_TRUE(
      kix_ecoff_debug_accumulate(handle, out, &odebug, swap32, a.akix.get(), &a.debug, swap32, &info));
  // a.c's strings are 16 bytes, inc.h's 14.
  EXPECT_EQ(odebug.symbolic_header.issMax, 30);
  ASSERT_TRUE(kix_ecoff_write_accumulated_debug(handle, out, &odebug, swap32, &info, 0));
  kix_ecoff_debug_free(handle, out, &odebug, swap32, &info);
  const std::vector<kix_byte> bytes = memory_bytes(out);
  const std::uint32_t ss_off = be32(bytes.data() + 60);
  ASSERT_LE(ss_off + 32, bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + ss_off), 32),
            std::string("\0a.c\0shared\0foo\0\0inc.h\0shared\0\0\0", 32));
}

// External records: each name after the ones before, the record's iss at
// its name.
TEST_F(MdebugLink, OneExternalAppendsNameAndRecord) {
  EXTR e{};
  e.ifd = -1;
  e.asym.st = stGlobal;
  e.asym.sc = scText;
  e.asym.value = 0x1234;
  ASSERT_TRUE(kix_ecoff_debug_one_external(out, &odebug, swap32, "main", &e));
  ASSERT_TRUE(kix_ecoff_debug_one_external(out, &odebug, swap32, "x", &e));
  EXPECT_EQ(odebug.symbolic_header.iextMax, 2);
  EXPECT_EQ(odebug.symbolic_header.issExtMax, 7);
  EXPECT_EQ(std::string(odebug.ssext, 7), std::string("main\0x\0", 7));
  EXTR back;
  swap32->swap_ext_in(out, static_cast<char *>(odebug.external_ext) + 16, &back);
  EXPECT_EQ(back.asym.iss, 5);
  EXPECT_EQ(back.ifd, -1);
  EXPECT_EQ(back.asym.value, 0x1234u);
  EXPECT_GE(static_cast<std::size_t>(odebug.ssext_end - odebug.ssext), 4064u);
}

// Tables held in memory exactly as large as their counts: the padding the
// alignment adds grows them instead of running past them.
TEST_F(MdebugLink, PaddingGrowsTablesHeldInMemory) {
  auto heap = [](const char *bytes, std::size_t n) {
    char *p = static_cast<char *>(std::malloc(n));
    std::memcpy(p, bytes, n);
    return p;
  };
  ecoff_debug_info d{};
  d.line = reinterpret_cast<unsigned char *>(heap("\x11\x22\x33\x44\x55", 5));
  d.symbolic_header.cbLine = 5;
  d.ss = heap("\0abc", 5);
  d.symbolic_header.issMax = 5;
  d.ssext = heap("ab", 3);
  d.ssext_end = d.ssext + 3;
  d.symbolic_header.issExtMax = 3;
  d.external_rfd = heap("\0\0\0\1", 4);
  d.symbolic_header.crfd = 1;

  // 64-bit records align to 8: 5 -> 8, 5 -> 8, 3 -> 8, one rfd -> two.
  const ecoff_debug_swap *swap64 = &mips_elf64_ecoff_debug_swap;
  EXPECT_EQ(kix_ecoff_debug_size(out, &d, swap64), 144u + 8 + 8 + 8 + 2 * 4);
  ASSERT_TRUE(kix_ecoff_write_debug(out, &d, swap64, 0));
  const std::vector<kix_byte> bytes = memory_bytes(out);
  ASSERT_EQ(bytes.size(), 144u + 32);
  const std::string body(reinterpret_cast<const char *>(bytes.data() + 144), 32);
  EXPECT_EQ(body, std::string("\x11\x22\x33\x44\x55\0\0\0"
                              "\0abc\0\0\0\0"
                              "ab\0\0\0\0\0\0"
                              "\0\0\0\1\0\0\0\0",
                              32));
  std::free(d.line);
  std::free(d.ss);
  std::free(d.ssext);
  std::free(d.external_rfd);
}

// The external record of one link symbol, as the MIPS final link makes it.
struct MdebugExternal : MdebugLink {
  mips_elf_link_hash_entry h{};
  extsym_info einfo{};
  void SetUp() override {
    MdebugLink::SetUp();
    einfo = {out, &info, &odebug, swap32, false};
  }
  // Makes H a symbol NAME of link state TYPE that no input described, and
  // gives it to the MIPS callback; the record written, or none.
  bool output(const char *name, kix_link_hash_type type, EXTR *rec) {
    h.root.root.root.string = name;
    h.root.root.type = type;
    h.root.indx = -1;
    h.root.def_regular = 1;
    h.esym.ifd = -2;
    const int before = odebug.symbolic_header.iextMax;
    EXPECT_TRUE(mips_elf_output_extsym(&h, &einfo));
    if (odebug.symbolic_header.iextMax == before) return false;
    swap32->swap_ext_in(out, static_cast<char *>(odebug.external_ext) + before * swap32->external_ext_size,
                        rec);
    return true;
  }
};

TEST_F(MdebugExternal, UndefinedGpDispIsAbsoluteInO32Only) {
  elf_tdata(out)->gp = 0x418ff0;
  EXTR rec;
  ASSERT_TRUE(output("_gp_disp", kix_link_hash_undefined, &rec));
  EXPECT_EQ(rec.asym.sc, static_cast<unsigned>(scAbs));
  EXPECT_EQ(rec.asym.st, static_cast<unsigned>(stLabel));
  EXPECT_EQ(rec.asym.value, 0x418ff0u);
  EXPECT_EQ(rec.ifd, -1);

  elf_elfheader(out)->e_flags |= EF_MIPS_ABI2;
  ASSERT_TRUE(output("_gp_disp", kix_link_hash_undefined, &rec));
  EXPECT_EQ(rec.asym.sc, static_cast<unsigned>(scUndefined));
  EXPECT_EQ(rec.asym.st, static_cast<unsigned>(stGlobal));
}

TEST_F(MdebugExternal, DefinedSymbolTakesItsOutputSectionsClass) {
  asection *sdata = kix_make_section(out, ".sdata");
  sdata->vma = 0x420000;
  input a("a.o");
  ASSERT_TRUE(a.akix);
  asection *in_data = kix_get_section_by_name(a.akix.get(), ".data");
  in_data->output_section = sdata;
  in_data->output_offset = 0x10;
  h.root.root.u.def.section = in_data;
  h.root.root.u.def.value = 4;
  EXTR rec;
  ASSERT_TRUE(output("small", kix_link_hash_defined, &rec));
  EXPECT_EQ(rec.asym.sc, 13u);  // scSData
  EXPECT_EQ(rec.asym.value, 0x420014u);
  EXPECT_EQ(std::string(odebug.ssext + rec.asym.iss), "small");

  // A common symbol's value is its size.
  h.root.root.u.c.size = 24;
  ASSERT_TRUE(output("common", kix_link_hash_common, &rec));
  EXPECT_EQ(rec.asym.value, 24u);
  EXPECT_EQ(rec.asym.sc, static_cast<unsigned>(scAbs));
}

TEST_F(MdebugExternal, StrippedAndDynamicOnlySymbolsAreLeftOut) {
  EXTR rec;
  info.strip = strip_all;
  EXPECT_FALSE(output("gone", kix_link_hash_undefined, &rec));
  info.strip = strip_none;
  h.root.def_dynamic = 1;
  h.root.def_regular = 0;
  h.root.root.root.string = "dyn";
  h.root.root.type = kix_link_hash_defined;
  h.esym.ifd = -2;
  EXPECT_TRUE(mips_elf_output_extsym(&h, &einfo));
  EXPECT_EQ(odebug.symbolic_header.iextMax, 0);
}

}  // namespace
