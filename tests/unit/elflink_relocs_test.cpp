// Relocations at link time: reading REL and RELA records of inputs into host
// records, the relocation cursor and its test for references into
// discarded sections, the output relocation sections, and the small
// relocation rules of the link (tests/fixtures/link-relocs).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"

namespace {

using kix_test::fixture_path;

// What the link driver's einfo was told.
std::vector<std::string> einfo_told;
// Records the bare format and drops the arguments, so expectations compare unexpanded text such as
// "%E". The list is shared by the tests of this file, and a test has to clear it before the call
// it examines.
void record_einfo(const char *fmt, ...) {
  einfo_told.emplace_back(fmt);
}
// Built by a lambda run once, so that the fields not named stay null. A test that reaches another
// callback has to set it here first.
const kix_link_callbacks callbacks = [] {
  kix_link_callbacks c{};
  c.einfo = record_einfo;
  return c;
}();

// keep_memory decides who owns what a cursor reads: with true, symbols and relocations stay
// attached to the input for later readers; with false, fini_reloc_cookie_for_section has to
// release them.
kix_link_info link_info(bool keep_memory) {
  kix_link_info info{};
  info.keep_memory = keep_memory;
  info.callbacks = &callbacks;
  return info;
}

// One fixture input of a link, with the library's reports captured.
class Input {
 public:
  // errors_ is declared first and so already captures while the file is opened. Clearing it
  // afterwards makes a test's counts start at zero. If opening fails, get() is null, which tests
  // check before they use the other accessors.
  explicit Input(const char *name) : path_(fixture_path("link-relocs", name)) {
    akix_ = kix_test::open_and_probe(path_);
    errors_.clear();
  }
  // The members outlive this body, so errors_ still captures whatever closing reports.
  ~Input() {
    if (akix_) {
      // The table the test lent the input is the test's own.
      elf_sym_hashes(akix_) = nullptr;
      kix_close(akix_);
    }
  }
  // A copy would close the same input twice.
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  kix *get() const { return akix_; }
  const std::string &path() const { return path_; }
  const kix_test::captured_errors &errors() const { return errors_; }
  asection *section(const char *name) const { return kix_get_section_by_name(akix_, name); }

  // The name of symbol INDX of the input's symbol table.
  std::string symbol_name(unsigned long indx) const {
    Elf_Internal_Shdr *symtab = &elf_tdata(akix_)->symtab_hdr;
    Elf_Internal_Sym sym;
    // Reads a single symbol into the local record. On failure a marker string is returned instead
    // of a test failure, so the comparison in the caller prints what went wrong.
    if (!kix_elf_get_elf_syms(akix_, symtab, 1, indx, &sym, nullptr, nullptr)) return "(unreadable)";
    // A symbol table's sh_link is the index of its string table.
    const char *name = kix_elf_string_from_elf_section(akix_, symtab->sh_link, sym.st_name);
    return name ? name : "(null)";
  }

 private:
  kix_test::captured_errors errors_;
  std::string path_;
  kix *akix_ = nullptr;
};

// Host relocations read without keeping them, freed with their owner.
struct heap_relocs {
  Elf_Internal_Rela *rels;
  // Meant for relocations read with keep_memory false. Kept ones stay with the section and must
  // not be put in here. A null from a failed read is harmless to free.
  ~heap_relocs() { std::free(rels); }
};

// info is the raw r_info. In the 32-bit fixtures that is symbol times 256 plus type, so 0x201 is
// symbol 2, type 1.
struct host_rela {
  kix_vma offset;
  std::uint64_t info;
  kix_signed_vma addend;
};

// Compares as many records as want holds and cannot see how many got has, so callers establish the
// count beforehand.
void expect_records(const Elf_Internal_Rela *got, const std::vector<host_rela> &want) {
  for (std::size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(got[i].r_offset, want[i].offset);
    EXPECT_EQ(got[i].r_info, want[i].info);
    EXPECT_EQ(got[i].r_addend, want[i].addend);
  }
}

// ---------------------------------------------------------------------------
// Reading.

TEST(LinkReadRelocs, RelRecordsComeBeforeRelaRecords) {
  Input in("mixed.o");
  ASSERT_NE(in.get(), nullptr);
  asection *data = in.section(".data");
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->reloc_count, 3u);
  // The two null buffers make the reader allocate its own. With keep_memory false the result
  // belongs to the caller.
  heap_relocs r{_kix_elf_link_read_relocs(in.get(), data, nullptr, nullptr, false)};
  ASSERT_NE(r.rels, nullptr);
  // The order is by kind of record, here two REL and then one RELA. REL records have no addend
  // field, so theirs read as 0, while the RELA record brings 0x20.
  expect_records(r.rels, {{0, 0x101, 0}, {4, 0x201, 0}, {8, 0x301, 0x20}});
  // Not kept: the next reader reads again.
  EXPECT_EQ(elf_section_data(data)->relocs, nullptr);
  EXPECT_TRUE(in.errors().empty());
}

TEST(LinkReadRelocs, KeptRelocationsAreAnsweredFromTheSection) {
  Input in("mixed.o");
  ASSERT_NE(in.get(), nullptr);
  asection *data = in.section(".data");
  // With keep_memory true the section holds on to the array, so the test does not free it.
  Elf_Internal_Rela *first = _kix_elf_link_read_relocs(in.get(), data, nullptr, nullptr, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(elf_section_data(data)->relocs, first);
  // A second read does not touch the file: damaging the header changes nothing.
  elf_section_data(data)->rel.hdr->sh_offset = 0x7fffffff;
  EXPECT_EQ(_kix_elf_link_read_relocs(in.get(), data, nullptr, nullptr, true), first);
  // The kept array is returned even when the caller asks for an unkept read. A caller must
  // therefore compare the result with the section's relocs before freeing it.
  EXPECT_EQ(_kix_elf_link_read_relocs(in.get(), data, nullptr, nullptr, false), first);
}

TEST(LinkReadRelocs, CallersBuffersAreFilled) {
  Input in("mixed.o");
  ASSERT_NE(in.get(), nullptr);
  asection *data = in.section(".data");
  // The external buffer holds the REL bytes, then the RELA bytes.
  std::vector<kix_byte> external(16 + 12, 0xee);
  std::vector<Elf_Internal_Rela> internal(3);
  // Given an internal buffer, the reader returns that same pointer, and there is nothing new to
  // free. The 0xee filler in the external buffer makes it visible that the file's bytes arrived.
  EXPECT_EQ(_kix_elf_link_read_relocs(in.get(), data, external.data(), internal.data(), false),
            internal.data());
  expect_records(internal.data(), {{0, 0x101, 0}, {4, 0x201, 0}, {8, 0x301, 0x20}});
  EXPECT_EQ(external[16], 8);  // the RELA record's offset, little-endian
}

TEST(LinkReadRelocs, APartialTrailingRecordIsNotARecord) {
  Input in("mixed.o");
  ASSERT_NE(in.get(), nullptr);
  asection *text = in.section(".text");
  ASSERT_NE(text, nullptr);
  // 20 bytes of 8-byte records: two records.
  ASSERT_EQ(text->reloc_count, 2u);
  elf_reloc_cookie cookie{};
  kix_link_info info = link_info(false);
  ASSERT_TRUE(init_reloc_cookie_for_section(&cookie, &info, text));
  // 20 / 8 is 2 with 4 bytes left over, and those 4 bytes make no record.
  EXPECT_EQ(cookie.relend - cookie.rels, 2);
  expect_records(cookie.rels, {{0, 0x101, 0}, {4, 0x101, 0}});
  fini_reloc_cookie_for_section(&cookie, text);
}

TEST(LinkReadRelocs, ACountTheHeadersDoNotHoldIsRefused) {
  Input in("mixed.o");
  ASSERT_NE(in.get(), nullptr);
  asection *text = in.section(".text");
  // A walk of three records would meet one that was never read.
  text->reloc_count = 3;
  kix_set_error(kix_error_no_error);
  // Asked for with keep_memory true, the mode in which a refused array could be left behind on the
  // section; the last check rules that out.
  EXPECT_EQ(_kix_elf_link_read_relocs(in.get(), text, nullptr, nullptr, true), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  EXPECT_EQ(elf_section_data(text)->relocs, nullptr);
}

TEST(LinkReadRelocs, ASymbolIndexPastTheTableFailsTheRead) {
  Input in("bad-index.o");
  ASSERT_NE(in.get(), nullptr);
  asection *data = in.section(".data");
  ASSERT_NE(data, nullptr);
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(_kix_elf_link_read_relocs(in.get(), data, nullptr, nullptr, true), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  // Nothing half-read stays behind.
  EXPECT_EQ(elf_section_data(data)->relocs, nullptr);
  ASSERT_EQ(in.errors().size(), 1u);
  // The table holds 4 symbols, so valid indices run from 0 to 3 and index 4 is the first one
  // refused. The message also names the record's offset and section.
  EXPECT_EQ(in.errors()[0].text,
            in.path() + ": bad reloc symbol index (0x4 >= 0x4) for offset 0x8 in section `.data'");
}

TEST(LinkReadRelocs, WithoutASymbolTableOnlyIndexZeroIsAccepted) {
  Input in("no-symtab.o");
  ASSERT_NE(in.get(), nullptr);
  asection *x = in.section(".x");
  asection *rel = in.section(".rel.x");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(rel, nullptr);
  // Without a symbol table the records stay an ordinary section; read its
  // header directly.
  Elf_Internal_Shdr hdr = elf_section_data(rel)->this_hdr;
  std::vector<kix_byte> external(hdr.sh_size);
  std::vector<Elf_Internal_Rela> internal(2);

  Elf_Internal_Shdr first = hdr;
  // One 8-byte record, whose symbol index is 0. The full header adds the second record, with index
  // 2 at offset 4, and that one is refused below.
  first.sh_size = 8;
  EXPECT_TRUE(elf_link_read_relocs_from_section(in.get(), x, &first, external.data(), internal.data()));
  EXPECT_TRUE(in.errors().empty());

  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(elf_link_read_relocs_from_section(in.get(), x, &hdr, external.data(), internal.data()));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  ASSERT_EQ(in.errors().size(), 1u);
  EXPECT_EQ(in.errors()[0].text, in.path() +
                                     ": non-zero symbol index (0x2) for offset 0x4 in section `.x' when the "
                                     "object file has no symbol table");

  // A record size of neither kind.
  Elf_Internal_Shdr odd = hdr;
  // The record size tells REL (8) from RELA (12) in this 32-bit file. 5 is neither, so the error
  // is wrong_format and not bad_value.
  odd.sh_entsize = 5;
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(elf_link_read_relocs_from_section(in.get(), x, &odd, external.data(), internal.data()));
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
}

TEST(LinkReadRelocs, Mips32RecordsAreOneHostRecordEach) {
  Input in("o32.o");
  ASSERT_NE(in.get(), nullptr);
  asection *text = in.section(".text");
  heap_relocs r{_kix_elf_link_read_relocs(in.get(), text, nullptr, nullptr, false)};
  ASSERT_NE(r.rels, nullptr);
  ASSERT_EQ(text->reloc_count, 2u);
  // lui %hi(g), addiu %lo(g): R_MIPS_HI16 (5) at 0, R_MIPS_LO16 (6) at 4.
  EXPECT_EQ(r.rels[0].r_offset, 0u);
  // A 32-bit r_info keeps the type in its low 8 bits and the symbol index above them, hence the
  // mask here and the shift by 8 below.
  EXPECT_EQ(r.rels[0].r_info & 0xff, 5u);
  EXPECT_EQ(in.symbol_name(r.rels[0].r_info >> 8), "g");
  EXPECT_EQ(r.rels[1].r_offset, 4u);
  EXPECT_EQ(r.rels[1].r_info & 0xff, 6u);
  EXPECT_EQ(in.symbol_name(r.rels[1].r_info >> 8), "g");
}

TEST(LinkReadRelocs, Mips64RecordsAreThreeHostRecordsEach) {
  Input in("n64.o");
  ASSERT_NE(in.get(), nullptr);
  asection *data = in.section(".data");
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->reloc_count, 3u);
  elf_reloc_cookie cookie{};
  kix_link_info info = link_info(false);
  ASSERT_TRUE(init_reloc_cookie_for_section(&cookie, &info, data));
  // 64-bit r_info has the symbol index in its upper half, where the 32-bit inputs use a shift of
  // 8.
  EXPECT_EQ(cookie.r_sym_shift, 32);
  // A 64-bit MIPS record carries up to three types and becomes three host records, so 3 records
  // give 9. reloc_count stays at 3, which is why a walk must end at relend and not at reloc_count.
  ASSERT_EQ(cookie.relend - cookie.rels, 9);
  const Elf_Internal_Rela *r = cookie.rels;
  // .quad g; .quad g+8: R_MIPS_64 (18) with two empty companions.
  for (int k : {0, 1}) {
    SCOPED_TRACE("record " + std::to_string(k));
    // The three companions share their record's offset: 0 for the first record, 8 for the second.
    for (int j = 0; j < 3; j++) EXPECT_EQ(r[3 * k + j].r_offset, 8u * k);
    EXPECT_EQ(r[3 * k].r_info & 0xffffffff, 18u);
    EXPECT_EQ(in.symbol_name(r[3 * k].r_info >> 32), "g");
    EXPECT_EQ(r[3 * k].r_addend, 8 * k);
    EXPECT_EQ(r[3 * k + 1].r_info, 0u);
    EXPECT_EQ(r[3 * k + 2].r_info, 0u);
  }
  // .gpdword h: R_MIPS_GPREL32 (12), then R_MIPS_64, then R_MIPS_NONE.
  EXPECT_EQ(r[6].r_offset, 16u);
  EXPECT_EQ(r[6].r_info & 0xffffffff, 12u);
  EXPECT_EQ(in.symbol_name(r[6].r_info >> 32), "h");
  // The second operation has type 18 and symbol 0, since the symbol belongs to the first host
  // record of the three.
  EXPECT_EQ(r[7].r_info, 18u);
  EXPECT_EQ(r[8].r_info, 0u);
  fini_reloc_cookie_for_section(&cookie, data);
}

// ---------------------------------------------------------------------------
// The cursor.

// cookie.o with what a link decided: .text.gone discarded, .merged merged
// away, .data discarded; the input's globals g_def (through an indirect
// alias), g_undef and a slot without an entry.
class Cookie : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(in.get(), nullptr);
    // An output section of kix_abs_section_ptr is how an input section is marked as discarded.
    in.section(".text.gone")->output_section = kix_abs_section_ptr;
    asection *merged = in.section(".merged");
    merged->output_section = kix_abs_section_ptr;
    // Merged data also has the absolute section as its output, yet its contents live on elsewhere.
    // This type is what keeps it from counting as discarded, as the row for offset 2 shows.
    merged->sec_info_type = SEC_INFO_TYPE_MERGE;
    in.section(".data")->output_section = kix_abs_section_ptr;
    def.root.type = kix_link_hash_defined;
    def.root.u.def.section = in.section(".data");
    alias.root.type = kix_link_hash_indirect;
    // The alias has to be followed to def before the section can be judged.
    alias.root.u.i.link = &def.root;
    undef.root.type = kix_link_hash_undefined;
    hashes[0] = &alias;
    hashes[1] = &undef;
    hashes[2] = nullptr;
    // The table is the fixture's own storage. Input's destructor takes the pointer away again
    // before it closes the file.
    elf_sym_hashes(in.get()) = hashes;
    text = in.section(".text");
    // Comes after the hash table is lent, because the cursor copies the pointer into sym_hashes.
    ASSERT_TRUE(init_reloc_cookie_for_section(&cookie, &info, text));
  }
  void TearDown() override {
    // text is still null if SetUp stopped before finding the section, and then there is no cursor
    // to release.
    if (text) fini_reloc_cookie_for_section(&cookie, text);
  }

  Input in{"cookie.o"};
  elf_link_hash_entry def{}, alias{}, undef{};
  elf_link_hash_entry *hashes[3];
  kix_link_info info = link_info(false);
  elf_reloc_cookie cookie{};
  asection *text = nullptr;
};

TEST_F(Cookie, TakesTheInputsTables) {
  EXPECT_EQ(cookie.akix, in.get());
  EXPECT_EQ(cookie.locsymcount, 5u);
  // Global symbol n has its entry at sym_hashes[n - 5], so symbol 5 is the alias, 6 the undefined
  // one and 7 the empty slot.
  EXPECT_EQ(cookie.extsymoff, 5u);
  EXPECT_EQ(cookie.sym_hashes, hashes);
  EXPECT_EQ(cookie.r_sym_shift, 8);
  EXPECT_FALSE(cookie.bad_symtab);
  EXPECT_EQ(cookie.relend - cookie.rels, 8);
  EXPECT_EQ(cookie.rel, cookie.rels);
}

TEST_F(Cookie, RelocationsAgainstDiscardedSymbols) {
  struct row {
    kix_vma offset;
    bool deleted;
    const char *why;
  };
  const row rows[] = {
      {0, true, "symbol 0"},
      {2, false, "a local in merged data"},
      {4, true, "a local in a discarded section"},
      {6, false, "a local in a kept section"},
      {8, false, "a global binding in the local range names no section"},
      {10, true, "an alias of a global defined in a discarded section"},
      {12, false, "an undefined global"},
      {14, false, "a global slot without an entry"},
  };
  // The rows must stay in rising offset order, because the cursor moves forward only. For example,
  // the relocation at 12 names symbol 6, which is hashes[1], the undefined global, so it does not
  // count as deleted.
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(kix_elf_reloc_symbol_deleted_p(r.offset, &cookie), r.deleted);
    // The cursor rests on the matching record and not after it, so the caller can go on to use
    // cookie.rel.
    EXPECT_EQ(cookie.rel->r_offset, r.offset);
  }
  // The relocations are sorted: an offset below the cursor is not found,
  // and one past the last leaves the cursor at the end.
  EXPECT_FALSE(kix_elf_reloc_symbol_deleted_p(0, &cookie));
  // The last relocation is at 14, so the search for 16 runs through to the end.
  EXPECT_FALSE(kix_elf_reloc_symbol_deleted_p(16, &cookie));
  EXPECT_EQ(cookie.rel, cookie.relend);
}

TEST_F(Cookie, AnOffsetWithoutRelocationStopsAtTheNextOne) {
  // 3 lies between the relocations at 2 and 4. The cursor stops at index 2, the one at 4, without
  // consuming it, so the next query still finds it.
  EXPECT_FALSE(kix_elf_reloc_symbol_deleted_p(3, &cookie));
  EXPECT_EQ(cookie.rel - cookie.rels, 2);
  EXPECT_TRUE(kix_elf_reloc_symbol_deleted_p(4, &cookie));
}

TEST_F(Cookie, WithoutAProperTableTheWalkRestarts) {
  EXPECT_TRUE(kix_elf_reloc_symbol_deleted_p(4, &cookie));
  // Offset 0 is behind the cursor by now, so the answer is false although its relocation names
  // symbol 0.
  EXPECT_FALSE(kix_elf_reloc_symbol_deleted_p(0, &cookie));
  cookie.bad_symtab = true;
  // With bad_symtab set the search starts again from rels, and the same offset is found. The price
  // is a walk from the beginning for each query.
  EXPECT_TRUE(kix_elf_reloc_symbol_deleted_p(0, &cookie));
}

TEST(CookieSymbols, KeptSymbolsAreSharedAndNotFreed) {
  Input in("cookie.o");
  ASSERT_NE(in.get(), nullptr);
  kix_link_info info = link_info(true);
  asection *text = in.section(".text");
  elf_reloc_cookie first{};
  ASSERT_TRUE(init_reloc_cookie_for_section(&first, &info, text));
  Elf_Internal_Shdr *symtab = &elf_tdata(in.get())->symtab_hdr;
  // The cursor uses the array cached on the symbol table header, so releasing the cursor must
  // leave that array alone.
  EXPECT_EQ(reinterpret_cast<unsigned char *>(first.locsyms), symtab->contents);
  EXPECT_EQ(first.rels, elf_section_data(text)->relocs);
  // Index 4 lies in the local range, below the 5 local symbols, but has global binding. The
  // relocation at offset 8 in the table of the Cookie tests relies on such a symbol.
  EXPECT_EQ(ELF_ST_BIND(first.locsyms[4].st_info), static_cast<unsigned>(STB_GLOBAL));
  fini_reloc_cookie_for_section(&first, text);
  elf_reloc_cookie second{};
  ASSERT_TRUE(init_reloc_cookie_for_section(&second, &info, text));
  // Had the first release freed the symbols, this would be a stale pointer or a new array.
  EXPECT_EQ(reinterpret_cast<unsigned char *>(second.locsyms), symtab->contents);
  fini_reloc_cookie_for_section(&second, text);
}

TEST(CookieSymbols, UnreadableSymbolsAreToldToTheDriver) {
  Input in("cookie.o");
  ASSERT_NE(in.get(), nullptr);
  // Points the symbol table far past the end of the small fixture, so reading the symbols fails
  // before relocations matter.
  elf_tdata(in.get())->symtab_hdr.sh_offset = 0x7ffffff0;
  kix_link_info info = link_info(false);
  einfo_told.clear();
  elf_reloc_cookie cookie{};
  EXPECT_FALSE(init_reloc_cookie_for_section(&cookie, &info, in.section(".text")));
  EXPECT_EQ(einfo_told, std::vector<std::string>{"%P%X: can not read symbols: %E\n"});
}

TEST(CookieSymbols, AFailedRelocationReadReleasesTheSymbols) {
  // Run under the leak checker: the symbols read for the cursor go again.
  Input in("bad-index.o");
  ASSERT_NE(in.get(), nullptr);
  kix_link_info info = link_info(false);
  elf_reloc_cookie cookie{};
  // The symbols are read before the relocations fail. Since the call returns false, the test does
  // not call fini, and the cursor's setup has to undo its own work.
  EXPECT_FALSE(init_reloc_cookie_for_section(&cookie, &info, in.section(".data")));
  EXPECT_EQ(in.errors().size(), 1u);
}

// ---------------------------------------------------------------------------
// Output relocation sections.

class Output : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(in.get(), nullptr);
    // Opened with the input's target name, so that record layout and byte order are the same on
    // both sides.
    out = kix_openw(out_path.c_str(), in.get()->xvec->name);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(kix_set_format(out, kix_object));
    osec = kix_make_section_anyway_with_flags(out, ".data", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    ASSERT_NE(osec, nullptr);
    // The 32-bit record sizes, 8 for REL and 12 for RELA. They decide which of the two headers
    // takes a relocation on output.
    rel_hdr.sh_entsize = 8;
    rela_hdr.sh_entsize = 12;
    data = in.section(".data");
    // Output relocations are found through the input section's output_section, so this link must
    // exist before _kix_elf_link_output_relocs is called.
    data->output_section = osec;
  }
  void TearDown() override {
    if (out) {
      // The hash slots are heap memory reached through osec, which belongs to out, so they are
      // freed before out is closed.
      std::free(elf_section_data(osec)->rel.hashes);
      std::free(elf_section_data(osec)->rela.hashes);
      kix_close_all_done(out);
    }
    std::remove(out_path.c_str());
  }

  // Sizes the REL data of the output section for COUNT relocations.
  void size_rel(unsigned int count) {
    kix_elf_section_reloc_data *rd = &elf_section_data(osec)->rel;
    rd->hdr = &rel_hdr;
    rd->count = count;
    ASSERT_TRUE(_kix_elf_link_size_reloc_section(out, rd));
    // count has two roles: it gives the size here, and afterwards it is the number of records
    // written so far. Left at its old value, the first output would already be past the room.
    rd->count = 0;
  }
  void size_rela(unsigned int count) {
    kix_elf_section_reloc_data *rd = &elf_section_data(osec)->rela;
    rd->hdr = &rela_hdr;
    rd->count = count;
    ASSERT_TRUE(_kix_elf_link_size_reloc_section(out, rd));
    rd->count = 0;
  }

  Input in{"mixed.o"};
  std::string out_path = "elflink-relocs.out";
  kix *out = nullptr;
  asection *osec = nullptr;
  asection *data = nullptr;
  Elf_Internal_Shdr rel_hdr{}, rela_hdr{};
};

TEST_F(Output, SizingMakesZeroedContentsAndAHashSlotPerRelocation) {
  size_rel(3);
  // 3 records of 8 bytes.
  EXPECT_EQ(rel_hdr.sh_size, 24u);
  ASSERT_NE(rel_hdr.contents, nullptr);
  for (int i = 0; i < 24; i++) EXPECT_EQ(rel_hdr.contents[i], 0);
  kix_elf_section_reloc_data *rd = &elf_section_data(osec)->rel;
  ASSERT_NE(rd->hashes, nullptr);
  // An empty slot means that adjusting leaves the symbol index of that record as written.
  for (int i = 0; i < 3; i++) EXPECT_EQ(rd->hashes[i], nullptr);
  // No relocations: no contents needed, no hashes made.
  size_rela(0);
  EXPECT_EQ(rela_hdr.sh_size, 0u);
  EXPECT_EQ(elf_section_data(osec)->rela.hashes, nullptr);
}

TEST_F(Output, RelocationsGoToTheDataOfTheirRecordSize) {
  size_rel(2);
  size_rela(1);
  Elf_Internal_Rela *rels = _kix_elf_link_read_relocs(in.get(), data, nullptr, nullptr, true);
  ASSERT_NE(rels, nullptr);
  kix_elf_section_data *esd = elf_section_data(data);
  // The input header determines how many records are taken: two REL records here. The next call
  // starts at rels + 2, where the RELA record follows in the same array.
  ASSERT_TRUE(_kix_elf_link_output_relocs(out, data, esd->rel.hdr, rels, nullptr));
  ASSERT_TRUE(_kix_elf_link_output_relocs(out, data, esd->rela.hdr, rels + 2, nullptr));
  EXPECT_EQ(elf_section_data(osec)->rel.count, 2u);
  EXPECT_EQ(elf_section_data(osec)->rela.count, 1u);
  // Little-endian REL records (0, 0x101), (4, 0x201); RELA (8, 0x301, 0x20).
  const std::vector<kix_byte> rel_bytes(rel_hdr.contents, rel_hdr.contents + 16);
  // r_info 0x201 is stored low byte first, as 1, 2, 0, 0.
  EXPECT_EQ(rel_bytes, (std::vector<kix_byte>{0, 0, 0, 0, 1, 1, 0, 0, 4, 0, 0, 0, 1, 2, 0, 0}));
  const std::vector<kix_byte> rela_bytes(rela_hdr.contents, rela_hdr.contents + 12);
  EXPECT_EQ(rela_bytes, (std::vector<kix_byte>{8, 0, 0, 0, 1, 3, 0, 0, 0x20, 0, 0, 0}));
}

TEST_F(Output, RelocationsBeyondTheSizedCountAreRefused) {
  size_rel(3);
  Elf_Internal_Rela *rels = _kix_elf_link_read_relocs(in.get(), data, nullptr, nullptr, true);
  ASSERT_NE(rels, nullptr);
  Elf_Internal_Shdr *input_rel = elf_section_data(data)->rel.hdr;
  // Writes two of the three records that there is room for.
  ASSERT_TRUE(_kix_elf_link_output_relocs(out, data, input_rel, rels, nullptr));
  kix_set_error(kix_error_no_error);
  // Two more would make four in room for three.
  EXPECT_FALSE(_kix_elf_link_output_relocs(out, data, input_rel, rels, nullptr));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  // The refused call adds nothing: the count stays at the 2 of the first call.
  EXPECT_EQ(elf_section_data(osec)->rel.count, 2u);
  EXPECT_EQ(in.errors().count("assertion fail"), 1);
}

TEST_F(Output, ARecordSizeTheOutputLacksIsAMismatch) {
  size_rel(3);
  Elf_Internal_Rela *rels = _kix_elf_link_read_relocs(in.get(), data, nullptr, nullptr, true);
  ASSERT_NE(rels, nullptr);
  kix_set_error(kix_error_no_error);
  // The output has only a REL header, of 8-byte records, and the input's RELA records have 12.
  // Nothing matches, so the relocation is not forced into the other format.
  EXPECT_FALSE(_kix_elf_link_output_relocs(out, data, elf_section_data(data)->rela.hdr, rels + 2, nullptr));
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
  ASSERT_EQ(in.errors().size(), 1u);
  EXPECT_EQ(in.errors()[0].text,
            "elflink-relocs.out: relocation size mismatch in " + in.path() + " section .data");
}

TEST_F(Output, AdjustingGivesRelocationsTheirSymbolsOutputIndex) {
  size_rel(2);
  Elf_Internal_Rela *rels = _kix_elf_link_read_relocs(in.get(), data, nullptr, nullptr, true);
  ASSERT_NE(rels, nullptr);
  ASSERT_TRUE(_kix_elf_link_output_relocs(out, data, elf_section_data(data)->rel.hdr, rels, nullptr));
  elf_link_hash_entry h{};
  h.indx = 0x1234;
  kix_elf_section_reloc_data *rd = &elf_section_data(osec)->rel;
  // Slot i belongs to record i of the output. Slot 0 stays null, so the first record is not
  // touched.
  rd->hashes[1] = &h;
  elf_link_adjust_relocs(out, rd);
  // The first record keeps symbol 1; the second gets 0x1234, type 1 kept.
  const std::vector<kix_byte> bytes(rel_hdr.contents, rel_hdr.contents + 16);
  // The second r_info becomes 0x1234 * 256 + 1 = 0x123401, stored as 1, 0x34, 0x12, 0.
  EXPECT_EQ(bytes, (std::vector<kix_byte>{0, 0, 0, 0, 1, 1, 0, 0, 4, 0, 0, 0, 1, 0x34, 0x12, 0}));
  EXPECT_TRUE(in.errors().empty());
}

TEST(Output64, ThreeInOneRecordsKeepTheirOtherFieldsWhenAdjusted) {
  Input in("n64.o");
  ASSERT_NE(in.get(), nullptr);
  const std::string out_path = "elflink-relocs64.out";
  kix *out = kix_openw(out_path.c_str(), in.get()->xvec->name);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(kix_set_format(out, kix_object));
  asection *osec = kix_make_section_anyway_with_flags(out, ".data", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  ASSERT_NE(osec, nullptr);
  asection *data = in.section(".data");
  data->output_section = osec;
  Elf_Internal_Shdr rela_hdr{};
  // An 8-byte offset, 8 bytes of symbol and types, and an 8-byte addend.
  rela_hdr.sh_entsize = 24;
  kix_elf_section_reloc_data *rd = &elf_section_data(osec)->rela;
  rd->hdr = &rela_hdr;
  rd->count = 3;
  ASSERT_TRUE(_kix_elf_link_size_reloc_section(out, rd));
  rd->count = 0;
  Elf_Internal_Rela *rels = _kix_elf_link_read_relocs(in.get(), data, nullptr, nullptr, true);
  ASSERT_NE(rels, nullptr);
  ASSERT_TRUE(_kix_elf_link_output_relocs(out, data, elf_section_data(data)->rela.hdr, rels, nullptr));
  // Nine host records went in, and the count is in records of the file, three host records to one.
  EXPECT_EQ(rd->count, 3u);
  elf_link_hash_entry g{}, h{};
  g.indx = 7;
  h.indx = 5;
  rd->hashes[0] = &g;
  // The hash slots also go by file record: slot 2 is the .gpdword, whose host records are 6 to 8.
  rd->hashes[2] = &h;
  elf_link_adjust_relocs(out, rd);
  // Records: r_offset (8 bytes), r_sym (4), r_ssym, r_type3, r_type2,
  // r_type, r_addend (8), big-endian.
  const unsigned char *p = rela_hdr.contents;
  const auto field = [](const unsigned char *q, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 8) | q[i];
    return v;
  };
  // .quad g: symbol 7 now, R_MIPS_64 (18).
  EXPECT_EQ(field(p + 8, 4), 7u);
  EXPECT_EQ(field(p + 12, 4), 18u);
  // .quad g+8: no entry, so symbol 1 (g) and its addend stay.
  EXPECT_EQ(field(p + 24, 8), 8u);
  EXPECT_EQ(field(p + 32, 4), 1u);
  EXPECT_EQ(field(p + 40, 8), 8u);
  // .gpdword h: symbol 5, R_MIPS_GPREL32 (12) with R_MIPS_64 second.
  EXPECT_EQ(field(p + 48, 8), 16u);
  EXPECT_EQ(field(p + 56, 4), 5u);
  // The four bytes are r_ssym 0, r_type3 0, r_type2 0x12 (18) and r_type 0x0c (12). Adjusting
  // replaces the symbol and must carry these over.
  EXPECT_EQ(field(p + 60, 4), 0x0000120cu);
  // Released before the close, since rd itself is part of the output's section data.
  std::free(rd->hashes);
  rd->hashes = nullptr;
  kix_close_all_done(out);
  std::remove(out_path.c_str());
}

// ---------------------------------------------------------------------------
// Virtual-table relocations nobody uses.

TEST(SmashVtentryRelocs, RelocationsOfUnusedSlotsAreCleared) {
  Input in("cookie.o");
  ASSERT_NE(in.get(), nullptr);
  asection *text = in.section(".text");
  // A table of two 4-byte slots at .text+4; slot 0 is used.
  kix_boolean used[3] = {false, true, false};
  elf_link_virtual_table_entry vt{};
  vt.size = 8;
  // Starts one element into the array, so that index -1 is still within it. Slot 0 reads true and
  // slot 1 reads false.
  vt.used = used + 1;
  // A non-null marker that points at no entry. With a null parent the table would be skipped, as
  // the end of this test shows.
  vt.parent = reinterpret_cast<elf_link_hash_entry *>(~static_cast<std::uintptr_t>(0));
  elf_link_hash_entry h{};
  h.root.type = kix_link_hash_defined;
  h.root.u.def.section = text;
  // The table covers .text from 4 up to 4 + 8 = 12. A relocation's slot is its distance from 4
  // divided by 4: offset 6 gives slot 0 and is kept, offset 8 gives slot 1 and is cleared.
  h.root.u.def.value = 4;
  h.size = 8;
  h.vtable = &vt;
  kix_boolean ok = true;
  EXPECT_TRUE(elf_gc_smash_unused_vtentry_relocs(&h, &ok));
  EXPECT_TRUE(ok);
  // The clearing is done in the array kept on the section, so later readers of the relocations see
  // it.
  Elf_Internal_Rela *rels = elf_section_data(text)->relocs;
  ASSERT_NE(rels, nullptr);
  // Offsets 4 and 6 lie in slot 0, 8 and 10 in slot 1; 0, 2, 12, 14 lie outside.
  expect_records(rels, {{0, 0x001, 0},
                        {2, 0x301, 0},
                        {4, 0x201, 0},
                        {6, 0x101, 0},
                        {0, 0, 0},
                        {0, 0, 0},
                        {12, 0x601, 0},
                        {14, 0x701, 0}});

  // A table without a parent is left alone.
  asection *data = in.section(".data");
  elf_link_hash_entry plain{};
  plain.root.type = kix_link_hash_defined;
  plain.root.u.def.section = data;
  plain.vtable = &vt;
  vt.parent = nullptr;
  // True lets the traversal go on to the next symbol, even though there was nothing to do for this
  // one.
  EXPECT_TRUE(elf_gc_smash_unused_vtentry_relocs(&plain, &ok));
  EXPECT_TRUE(ok);
}

TEST(SmashVtentryRelocs, AnUnreadableSectionStopsTheTraversal) {
  Input in("bad-index.o");
  ASSERT_NE(in.get(), nullptr);
  elf_link_virtual_table_entry vt{};
  vt.parent = reinterpret_cast<elf_link_hash_entry *>(~static_cast<std::uintptr_t>(0));
  elf_link_hash_entry h{};
  h.root.type = kix_link_hash_defined;
  h.root.u.def.section = in.section(".data");
  h.size = 16;
  h.vtable = &vt;
  kix_boolean ok = true;
  EXPECT_FALSE(elf_gc_smash_unused_vtentry_relocs(&h, &ok));
  // The false return stops the walk, and the flag passed by address tells the walk's caller that
  // it ended in failure.
  EXPECT_FALSE(ok);
}

// ---------------------------------------------------------------------------
// Small rules.

TEST(LinkRelocRules, WhatIsDoneWithReferencesToDiscardedSections) {
  Input in("mixed.o");
  ASSERT_NE(in.get(), nullptr);
  struct row {
    const char *name;
    flagword flags;
    unsigned int action;
  };
  const row rows[] = {
      {".debug_info", SEC_DEBUGGING, PRETEND},
      {".eh_frame", SEC_ALLOC, 0},
      {".gcc_except_table", SEC_ALLOC, 0},
      {".eh_frame.x", SEC_ALLOC, COMPLAIN | PRETEND},
      {".text", SEC_ALLOC | SEC_CODE, COMPLAIN | PRETEND},
  };
  for (const row &r : rows) {
    // Made even if the name is taken: mixed.o already has a .text, and the row needs a section
    // with its own flags.
    asection *s = kix_make_section_anyway_with_flags(in.get(), r.name, r.flags);
    ASSERT_NE(s, nullptr);
    // The names are matched whole: .eh_frame gets no action, while .eh_frame.x is treated like
    // ordinary code and gets both bits. Debugging sections get PRETEND without the complaint.
    EXPECT_EQ(_kix_elf_default_action_discarded(s), r.action) << r.name;
  }
}

TEST(LinkRelocRules, DynamicRelocationSectionNames) {
  Input in("mixed.o");
  ASSERT_NE(in.get(), nullptr);
  // The flag chooses the prefix, .rela for true and .rel for false.
  EXPECT_STREQ(get_dynamic_reloc_section_name(in.get(), ".text", true), ".rela.text");
  EXPECT_STREQ(get_dynamic_reloc_section_name(in.get(), ".data", false), ".rel.data");
  // A section without a name gives null instead of a bare prefix.
  EXPECT_EQ(get_dynamic_reloc_section_name(in.get(), nullptr, true), nullptr);
}

TEST(LinkRelocRules, ASectionTheMergerDropsIsNoLongerMerged) {
  Input in("mixed.o");
  ASSERT_NE(in.get(), nullptr);
  asection *data = in.section(".data");
  data->sec_info_type = SEC_INFO_TYPE_MERGE;
  // Resetting the type matters because other code goes by it, such as the discarded-section test,
  // which treats merged data differently.
  merge_sections_remove_hook(in.get(), data);
  EXPECT_EQ(data->sec_info_type, static_cast<unsigned>(SEC_INFO_TYPE_NONE));
  EXPECT_TRUE(in.errors().empty());
}

TEST(LinkRelocRules, OutputOffsets) {
  Input in("mixed.o");
  ASSERT_NE(in.get(), nullptr);
  asection *data = in.section(".data");
  // For an ordinary section the offset comes back unchanged.
  EXPECT_EQ(_kix_elf_section_offset(in.get(), nullptr, data, 8), 8u);
  // Written back to front, in 4-byte addresses: 16 - 8 - 4.
  data->flags |= SEC_ELF_REVERSE_COPY;
  // The word in bytes 8 to 11 of the 16 lands in bytes 4 to 7, so the result is where that word
  // now begins.
  EXPECT_EQ(_kix_elf_section_offset(in.get(), nullptr, data, 8), 4u);
}

TEST(LinkRelocRules, LocalSymbolValues) {
  Input in("mixed.o");
  ASSERT_NE(in.get(), nullptr);
  asection *data = in.section(".data");
  asection out_sec{};
  out_sec.vma = 0x1000;
  data->output_section = &out_sec;
  data->output_offset = 0x20;
  Elf_Internal_Sym sym{};
  sym.st_value = 4;
  sym.st_info = ELF_ST_INFO(STB_LOCAL, STT_SECTION);
  Elf_Internal_Rela rel{};
  rel.r_addend = 6;
  // Passed by address because the call may name another section for the symbol. For data that is
  // not merged it stays the same.
  asection *psec = data;
  // Not merged data: output address plus the symbol's value; the addend stays.
  EXPECT_EQ(_kix_elf_rela_local_sym(in.get(), &sym, &psec, &rel), 0x1024u);
  // 0x1000 + 0x20 + 4 is 0x1024. The 6 is left out of that sum and remains in the record for the
  // caller to add.
  EXPECT_EQ(rel.r_addend, 6);
  EXPECT_EQ(psec, data);
  // This variant takes the addend as an argument and answers with an offset inside the section, 4
  // + 6, with no output address in it.
  EXPECT_EQ(_kix_elf_rel_local_sym(in.get(), &sym, &psec, 6), 10u);
  // out_sec is a local that is gone before the input is closed, so the section must not keep
  // pointing to it.
  data->output_section = nullptr;
}

}  // namespace
