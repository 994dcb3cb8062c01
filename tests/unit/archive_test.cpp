// Archive reading: member headers and their names, the symbol map in each
// form (and its refusal when damaged), the long-name table, the member walk
// and cache, thin and nested archives, map stepping, member status and the
// archive check's verdicts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kix_test_support.h"
#include "libkix.h"

namespace {

const std::string fixtures = kix_test::fixture_path("archive") + "/";

// An archive built in memory: members from position 8, each padded to an
// even position.
struct builder {
  std::string data;
  std::vector<long> positions;

  explicit builder(const char *magic = ARMAG) : data(magic, SARMAG) {}

  static std::string field(const std::string &v, std::size_t width) {
    std::string s = v.substr(0, width);
    s.resize(width, ' ');
    return s;
  }
  static std::string header(const std::string &name, const std::string &size, const char *fmag = ARFMAG,
                            const std::string &date = "1234", const std::string &mode = "644") {
    return field(name, 16) + field(date, 12) + field("10", 6) + field("20", 6) + field(mode, 8) +
           field(size, 10) + std::string(fmag, 2);
  }
  builder &add(const std::string &name, const std::string &body, const char *fmag = ARFMAG) {
    return add_sized(name, body, std::to_string(body.size()), fmag);
  }
  builder &add_sized(const std::string &name, const std::string &body, const std::string &size,
                     const char *fmag = ARFMAG) {
    positions.push_back(static_cast<long>(data.size()));
    data += header(name, size, fmag) + body;
    if (data.size() % 2) data += '\n';
    return *this;
  }
  // A thin archive's member: its header only.
  builder &add_thin(const std::string &name, std::size_t size) {
    positions.push_back(static_cast<long>(data.size()));
    data += header(name, std::to_string(size));
    return *this;
  }
};

std::string be32(std::uint32_t v) {
  std::string s(4, '\0');
  kix_putb32(v, s.data());
  return s;
}
std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  kix_putl32(v, s.data());
  return s;
}
std::string be64(std::uint64_t v) {
  std::string s(8, '\0');
  kix_putb64(v, s.data());
  return s;
}

// Map bodies from (name, position) pairs.
using entries = std::vector<std::pair<std::string, std::uint32_t>>;

std::string svr4_map(const entries &e, bool wide = false) {
  std::string out = wide ? be64(e.size()) : be32(static_cast<std::uint32_t>(e.size()));
  for (auto &[n, p] : e) out += wide ? be64(p) : be32(p);
  for (auto &[n, p] : e) out += n + '\0';
  return out;
}

std::string bsd_map(const entries &e, bool little = true) {
  auto w = little ? le32 : be32;
  std::string table, strings;
  for (auto &[n, p] : e) {
    table += w(static_cast<std::uint32_t>(strings.size())) + w(p);
    strings += n + '\0';
  }
  return w(static_cast<std::uint32_t>(table.size())) + table + w(static_cast<std::uint32_t>(strings.size())) +
         strings;
}

std::string read_file(const std::string &path) {
  std::string out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

class ArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    kix_init();
    kix_set_default_target("elf32-bigmips");
    char tmpl[] = "/tmp/archive_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    for (kix *a : open) kix_close(a);
    for (auto it = made.rbegin(); it != made.rend(); ++it) remove(it->c_str());
    rmdir(dir.c_str());
  }

  std::string write(const std::string &name, const std::string &bytes) {
    std::string path = dir + "/" + name;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      std::string sub = dir + "/" + name.substr(0, slash);
      if (mkdir(sub.c_str(), 0755) == 0) made.push_back(sub);
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    made.push_back(path);
    return path;
  }

  // Opens PATH with TARGET (none: defaulted) and asks whether it is an
  // archive; the descriptor is closed at the end of the test.
  kix *archive(const std::string &path, const char *target = "elf64-little", bool expect = true) {
    kix *a = kix_openr(strdup_kept(path), target);
    EXPECT_NE(a, nullptr);
    if (!a) return nullptr;
    open.push_back(a);
    EXPECT_EQ(kix_check_format(a, kix_archive), expect) << path << ": " << kix_errmsg(kix_get_error());
    return a;
  }
  kix *archive_of(const std::string &bytes, const char *target = "elf64-little", bool expect = true) {
    return archive(write("t" + std::to_string(made.size()) + ".a", bytes), target, expect);
  }

  // Member names of a whole walk; the walk's final error goes to *end.
  std::vector<std::string> walk(kix *a, kix_error_type *end = nullptr) {
    std::vector<std::string> names;
    for (kix *m = kix_openr_next_archived_file(a, nullptr); m; m = kix_openr_next_archived_file(a, m))
      names.push_back(m->filename);
    if (end) *end = kix_get_error();
    return names;
  }

  const char *strdup_kept(const std::string &s) {
    kept.push_back(s);
    return kept.back().c_str();
  }

  std::string dir;
  std::vector<std::string> made;
  std::vector<kix *> open;
  std::deque<std::string> kept;
};

std::string one_o() {
  return read_file(fixtures + "one.o");
}
std::string two_o() {
  return read_file(fixtures + "two.o");
}

// ---------------------------------------------------------------------------
// Member headers.

TEST_F(ArchiveTest, HeaderNamesAndSizes) {
  struct row {
    const char *what;
    std::string name_field;
    std::string body;
    const char *name;
    kix_size_type parsed_size;
    kix_size_type extra_size;
  };
  const row rows[] = {
      {"ended by a slash", "member.o/", "abcd", "member.o", 4, 0},
      {"ended by a blank", "member.o", "abcd", "member.o", 4, 0},
      {"a NUL before the slash", std::string("ab\0c/", 5), "abcd", "ab", 4, 0},
      {"no end within 15 bytes", "abcdefghijklmnop", "abcd", "abcdefghijklmno", 4, 0},
      {"stored in the data", "#1/5", "namexdata", "namex", 4, 5},
      {"stored, as long as the data", "#1/4", "name", "name", 0, 4},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    builder b;
    b.add(r.name_field, r.body);
    kix *a = archive_of(b.data);
    ASSERT_NE(a, nullptr);
    kix *m = kix_openr_next_archived_file(a, nullptr);
    ASSERT_NE(m, nullptr) << kix_errmsg(kix_get_error());
    EXPECT_STREQ(m->filename, r.name);
    EXPECT_EQ(arelt_size(m), r.parsed_size);
    EXPECT_EQ(arch_eltdata(m)->extra_size, r.extra_size);
    // The member's data is the rest after a stored name.
    EXPECT_EQ(m->origin, static_cast<ufile_ptr>(8 + 60 + r.extra_size));
  }
}

TEST_F(ArchiveTest, DamagedHeadersAreMalformed) {
  struct row {
    const char *what;
    builder b;
  };
  std::vector<row> rows;
  rows.push_back({"bad magic bytes", builder().add("x.o/", "ab", "XY")});
  rows.push_back({"size not a number", builder().add_sized("x.o/", "ab", "abc")});
  rows.push_back({"negative size", builder().add_sized("x.o/", "ab", "-2")});
  rows.push_back(
      {"stored name longer than the data", builder().add_sized("#1/40", std::string(20, 'n'), "20")});
  for (row &r : rows) {
    SCOPED_TRACE(r.what);
    kix *a = archive_of(r.b.data);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(kix_openr_next_archived_file(a, nullptr), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_malformed_archive);
  }
}

TEST_F(ArchiveTest, HeaderReaderTakesAnAlternativeMagic) {
  builder b;
  b.add("x.o/", "ab", "XY");
  kix *a = archive_of(b.data);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(kix_seek(a, 8, SEEK_SET), 0);
  auto *rec = static_cast<areltdata *>(_kix_generic_read_ar_hdr_mag(a, "XY"));
  ASSERT_NE(rec, nullptr);
  EXPECT_STREQ(rec->filename, "x.o");
  EXPECT_EQ(rec->parsed_size, 2u);
  free(rec);
  // A header cut short is the end of the archive.
  ASSERT_EQ(kix_seek(a, 40, SEEK_SET), 0);
  EXPECT_EQ(_kix_generic_read_ar_hdr(a), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_no_more_archived_files);
}

// ---------------------------------------------------------------------------
// Long names.

TEST_F(ArchiveTest, LongNameTablesUnderBothNames) {
  // Names ended by "/\n" and by "\n" alone read alike; a backslash reads
  // as "/".
  const std::string table = "first-long-member.o/\nsecond\\long-member.o\n";
  for (const char *table_name : {"//", "ARFILENAMES/"}) {
    SCOPED_TRACE(table_name);
    builder b;
    b.add(table_name, table).add("/0", "ab").add("/21", "cd");
    kix *a = archive_of(b.data);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(kix_ardata(a)->extended_names_size, table.size());
    kix_error_type end;
    EXPECT_EQ(walk(a, &end), (std::vector<std::string>{"first-long-member.o", "second/long-member.o"}));
    EXPECT_EQ(end, kix_error_no_more_archived_files);
  }
}

TEST_F(ArchiveTest, BadLongNameReferences) {
  for (const char *ref : {"/-1", "/22", "/99999999999999"}) {
    SCOPED_TRACE(ref);
    builder b;
    b.add("//", "a-long-member-name.o/\n").add(ref, "ab");
    kix *a = archive_of(b.data);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(kix_openr_next_archived_file(a, nullptr), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_malformed_archive);
  }
}

// ---------------------------------------------------------------------------
// Symbol maps.

// Every readable map form gives the same entries: the name and the header
// position of the defining member.
TEST_F(ArchiveTest, MapForms) {
  const std::string one = one_o();
  // All forms put one member right after the map; its position depends on
  // the map's size, so the map is built twice.
  auto make = [&](const std::string &map_name, auto map_of, const std::string &prefix) {
    std::string probe = prefix + map_of(entries{{"alpha", 0}, {"gamma", 0}});
    long pos = 8 + 60 + static_cast<long>(probe.size() + probe.size() % 2);
    builder b;
    b.add(map_name, prefix + map_of(entries{{"alpha", static_cast<std::uint32_t>(pos)},
                                            {"gamma", static_cast<std::uint32_t>(pos)}}));
    b.add("one.o/", one);
    EXPECT_EQ(b.positions[1], pos);
    return b.data;
  };
  struct row {
    const char *what;
    std::string bytes;
    const char *target;
  };
  const row rows[] = {
      {"SVR4",
       make(
           "/", [](const entries &e) { return svr4_map(e); }, ""),
       "elf64-little"},
      {"64-bit",
       make(
           "/SYM64/", [](const entries &e) { return svr4_map(e, true); }, ""),
       "elf64-little"},
      {"BSD",
       make(
           "__.SYMDEF", [](const entries &e) { return bsd_map(e); }, ""),
       "elf64-little"},
      {"BSD with a slash",
       make(
           "__.SYMDEF/", [](const entries &e) { return bsd_map(e); }, ""),
       "elf64-little"},
      {"BSD big-endian",
       make(
           "__.SYMDEF", [](const entries &e) { return bsd_map(e, false); }, ""),
       "elf64-big"},
      {"BSD, stored name",
       make(
           "#1/20", [](const entries &e) { return bsd_map(e); }, std::string("__.SYMDEF SORTED\0\0\0\0", 20)),
       "elf64-little"},
      // Stored names of other lengths, padded with NULs.
      {"BSD, stored name of 12 bytes",
       make(
           "#1/12", [](const entries &e) { return bsd_map(e); }, std::string("__.SYMDEF\0\0\0", 12)),
       "elf64-little"},
      {"BSD, stored name of 9 bytes",
       make(
           "#1/9", [](const entries &e) { return bsd_map(e); }, "__.SYMDEF"),
       "elf64-little"},
      {"BSD, stored sorted name of 16 bytes",
       make(
           "#1/16", [](const entries &e) { return bsd_map(e); }, "__.SYMDEF SORTED"),
       "elf64-little"},
      {"BSD, stored sorted name of 88 bytes",
       make(
           "#1/88", [](const entries &e) { return bsd_map(e); }, "__.SYMDEF SORTED" + std::string(72, '\0')),
       "elf64-little"},
      {"64-bit MIPS vector, SVR4 map",
       make(
           "/", [](const entries &e) { return svr4_map(e); }, ""),
       "elf64-littlemips"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    kix *a = archive_of(r.bytes, r.target);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->has_armap);
    const artdata *ar = kix_ardata(a);
    ASSERT_EQ(ar->symdef_count, 2u);
    EXPECT_STREQ(ar->symdefs[0].name, "alpha");
    EXPECT_STREQ(ar->symdefs[1].name, "gamma");
    EXPECT_EQ(ar->symdefs[0].file_offset, ar->first_file_filepos);
    kix *m = a->xvec->_kix_get_elt_at_index(a, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->filename, "one.o");
    // The walk starts after the map, at the same member.
    EXPECT_EQ(kix_openr_next_archived_file(a, nullptr), m);
  }
}

TEST_F(ArchiveTest, StoredNamesThatAreNoMapNameAreMembers) {
  // Only "__.SYMDEF" or "__.SYMDEF SORTED" padded with NULs names a map;
  // such a first member is an ordinary one, listed under its stored name.
  const std::string one = one_o();
  struct row {
    const char *field;
    std::string stored;
    const char *member;
  };
  const row rows[] = {
      {"#1/12", std::string("__.SYMDEFS\0\0", 12), "__.SYMDEFS"},
      {"#1/12", std::string("__.SYMDEF\0x\0", 12), "__.SYMDEF"},
      {"#1/12", "__.SYMDEF   ", "__.SYMDEF   "},
      {"#1/8", "__.SYMDE", "__.SYMDE"},
      {"#1/24", "__.SYMDEF SORTED" + std::string(7, '\0') + "x", "__.SYMDEF SORTED"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.stored);
    builder b;
    b.add(r.field, r.stored + bsd_map(entries{{"alpha", 8}}));
    b.add("one.o/", one);
    kix *a = archive_of(b.data);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->has_armap);
    kix *m = kix_openr_next_archived_file(a, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->filename, r.member);
    EXPECT_EQ(m->origin, 8 + 60 + static_cast<file_ptr>(r.stored.size()));
  }
}

TEST_F(ArchiveTest, SecondFlavourBsdMap) {
  // 2-byte count, 4-byte string size, the strings, then (offset, position)
  // pairs; read by its own reader, which no vector carries.
  std::string strings = std::string("alpha\0gamma\0", 12);
  std::string body = std::string(2, '\0') + le32(static_cast<std::uint32_t>(strings.size())) + strings;
  body[0] = 2;
  body += le32(0) + le32(100) + le32(6) + le32(200);
  builder b;
  b.add("/", body);
  std::string path = write("f2.a", b.data);
  kix *a = kix_openr(strdup_kept(path), "elf64-little");
  ASSERT_NE(a, nullptr);
  open.push_back(a);
  a->tdata.aout_ar_data = static_cast<artdata *>(kix_zalloc(a, sizeof(artdata)));
  ASSERT_EQ(kix_seek(a, 8, SEEK_SET), 0);
  ASSERT_TRUE(kix_slurp_bsd_armap_f2(a)) << kix_errmsg(kix_get_error());
  const artdata *ar = kix_ardata(a);
  ASSERT_EQ(ar->symdef_count, 2u);
  EXPECT_STREQ(ar->symdefs[0].name, "alpha");
  EXPECT_EQ(ar->symdefs[0].file_offset, 100);
  EXPECT_STREQ(ar->symdefs[1].name, "gamma");
  EXPECT_EQ(ar->symdefs[1].file_offset, 200);
  a->tdata.any = nullptr;
}

// A map reader that meets a name outside its string area refuses the whole
// map as malformed, and the archive check then refuses the file.
TEST_F(ArchiveTest, MapNamesOutsideTheStringAreaAreRefused) {
  std::string cut_svr4 = svr4_map(entries{{"alpha", 8}, {"beta", 8}, {"x", 8}});
  cut_svr4.resize(cut_svr4.size() - 3);  // "beta" loses its NUL, "x" is gone
  std::string cut_sym64 = svr4_map(entries{{"alpha", 8}, {"beta", 8}}, true);
  cut_sym64.resize(cut_sym64.size() - 1);
  std::string far_bsd = bsd_map(entries{{"alpha", 8}});
  far_bsd.replace(4, 4, le32(100));  // the name offset
  std::string unended_bsd = bsd_map(entries{{"alpha", 8}});
  unended_bsd.resize(unended_bsd.size() - 1);
  std::string f2_strings = "alpha";  // no NUL inside the string area
  std::string f2 = std::string("\1\0", 2) + le32(5) + f2_strings + le32(0) + le32(8);
  struct row {
    const char *what;
    const char *map_name;
    std::string body;
    kix_boolean (*reader)(kix *);
  };
  const row rows[] = {
      {"SVR4", "/", cut_svr4, kix_slurp_armap},
      {"64-bit", "/SYM64/", cut_sym64, kix_slurp_armap},
      {"64-bit, by its own reader", "/SYM64/", cut_sym64, kix_elf64_archive_slurp_armap},
      {"BSD offset past the strings", "__.SYMDEF", far_bsd, kix_slurp_armap},
      {"BSD name not ended", "__.SYMDEF", unended_bsd, kix_slurp_armap},
      {"second-flavour BSD", "/", f2, kix_slurp_bsd_armap_f2},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    builder b;
    b.add(r.map_name, r.body);
    std::string path = write("bad" + std::to_string(made.size()) + ".a", b.data);
    kix *a = kix_openr(strdup_kept(path), "elf64-little");
    ASSERT_NE(a, nullptr);
    open.push_back(a);
    a->tdata.aout_ar_data = static_cast<artdata *>(kix_zalloc(a, sizeof(artdata)));
    ASSERT_EQ(kix_seek(a, 8, SEEK_SET), 0);
    EXPECT_FALSE(r.reader(a));
    EXPECT_EQ(kix_get_error(), kix_error_malformed_archive);
    EXPECT_FALSE(a->has_armap);
    a->tdata.any = nullptr;
    // Through the archive check the refusal is "not an archive".
    ASSERT_EQ(kix_seek(a, 0, SEEK_SET), 0);
    EXPECT_EQ(kix_generic_archive_p(a), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
    EXPECT_EQ(a->tdata.any, nullptr);
  }
}

TEST_F(ArchiveTest, BsdMapInTheOtherByteOrderIsTheWrongFormat) {
  builder b;
  b.add("__.SYMDEF", bsd_map(entries{{"alpha", 8}}, true));
  std::string path = write("le.a", b.data);
  kix *a = kix_openr(strdup_kept(path), "elf64-big");
  ASSERT_NE(a, nullptr);
  open.push_back(a);
  a->tdata.aout_ar_data = static_cast<artdata *>(kix_zalloc(a, sizeof(artdata)));
  ASSERT_EQ(kix_seek(a, 8, SEEK_SET), 0);
  EXPECT_FALSE(kix_slurp_armap(a));
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
  a->tdata.any = nullptr;
}

TEST_F(ArchiveTest, SecondSvr4MapIsSkipped) {
  const std::string one = one_o();
  auto make = [&](std::uint32_t pos) {
    builder b;
    b.add("/", svr4_map(entries{{"alpha", pos}}));
    b.add("/", "second");
    b.add("one.o/", one);
    return b;
  };
  builder b = make(static_cast<std::uint32_t>(make(0).positions[2]));
  kix *a = archive_of(b.data);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(kix_ardata(a)->first_file_filepos, b.positions[2]);
  EXPECT_EQ(walk(a), std::vector<std::string>{"one.o"});
}

TEST_F(ArchiveTest, MapStepping) {
  kix *a = archive(fixtures + "plain.a");
  ASSERT_NE(a, nullptr);
  carsym *entry = nullptr;
  symindex i = kix_get_next_mapent(a, KIX_NO_MORE_SYMBOLS, &entry);
  EXPECT_EQ(i, 0u);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->name, "alpha");
  std::vector<std::string> names;
  for (i = KIX_NO_MORE_SYMBOLS; (i = kix_get_next_mapent(a, i, &entry)) != KIX_NO_MORE_SYMBOLS;)
    names.push_back(entry->name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "delta"}));
  // After the last entry *entry is left alone.
  carsym *last = entry;
  EXPECT_EQ(kix_get_next_mapent(a, 2, &entry), KIX_NO_MORE_SYMBOLS);
  EXPECT_EQ(entry, last);
  // The 32-bit all-ones index starts the walk too.
  EXPECT_EQ(kix_get_next_mapent(a, 0xffffffffu, &entry), 0u);

  kix *nomap = archive(fixtures + "nomap.a");
  ASSERT_NE(nomap, nullptr);
  EXPECT_EQ(kix_get_next_mapent(nomap, KIX_NO_MORE_SYMBOLS, &entry), KIX_NO_MORE_SYMBOLS);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

// ---------------------------------------------------------------------------
// The archive check.

TEST_F(ArchiveTest, ArchiveCheckVerdicts) {
  // Too short for the magic string: the wrong format.
  std::string path = write("short.a", "!<ar");
  kix *a = kix_openr(strdup_kept(path), "elf64-little");
  ASSERT_NE(a, nullptr);
  open.push_back(a);
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_generic_archive_p(a), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
  // Another magic string: no archive, and the error code is left alone.
  path = write("other.a", "!<arcx>\nxxxxxxxxxxxxxxxx");
  kix *b = kix_openr(strdup_kept(path), "elf64-little");
  ASSERT_NE(b, nullptr);
  open.push_back(b);
  kix_set_error(kix_error_bad_value);
  EXPECT_EQ(kix_generic_archive_p(b), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
}

TEST_F(ArchiveTest, FirstMemberOfAnotherVectorMakesAWeakMatch) {
  // The x86-64 members are objects of elf64-little; asked as elf32-little
  // with a defaulted target, the archive is still taken, with the error
  // "Archive object file in wrong format" pending.
  kix *a = kix_openr(strdup_kept(fixtures + "plain.a"), nullptr);
  ASSERT_NE(a, nullptr);
  open.push_back(a);
  a->xvec = &kix_elf32_little_generic_vec;
  ASSERT_EQ(kix_seek(a, 0, SEEK_SET), 0);
  EXPECT_EQ(kix_generic_archive_p(a), &kix_elf32_little_generic_vec);
  EXPECT_EQ(kix_get_error(), kix_error_wrong_object_format);
  // Its own vector takes it fully.
  a->xvec = &kix_elf64_little_generic_vec;
  ASSERT_EQ(kix_seek(a, 0, SEEK_SET), 0);
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_generic_archive_p(a), &kix_elf64_little_generic_vec);
  EXPECT_NE(kix_get_error(), kix_error_wrong_object_format);
  // Recognition picks the vector of the members.
  kix *b = archive(fixtures + "plain.a", nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->xvec, &kix_elf64_little_generic_vec);
}

TEST_F(ArchiveTest, EmptyArchive) {
  kix *a = archive_of(ARMAG);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->has_armap);
  EXPECT_EQ(kix_ardata(a)->extended_names, nullptr);
  EXPECT_EQ(kix_openr_next_archived_file(a, nullptr), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_no_more_archived_files);
}

// ---------------------------------------------------------------------------
// The walk and the member cache.

TEST_F(ArchiveTest, OddSizesArePadded) {
  builder b;
  b.add("odd.txt/", "abc").add("even.txt/", "abcd").add("last/", "x");
  EXPECT_EQ(b.positions[1], 8 + 60 + 4);
  kix *a = archive_of(b.data);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(walk(a), (std::vector<std::string>{"odd.txt", "even.txt", "last"}));
  // A stored name of odd length makes the data start odd; the next header
  // is still found at the even position after the data.
  builder c;
  c.add("#1/5", "oddnmDATA").add("next/", "z");
  kix *d = archive_of(c.data);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(walk(d), (std::vector<std::string>{"oddnm", "next"}));
}

TEST_F(ArchiveTest, WalkingTwiceGivesTheCachedMembers) {
  kix *a = archive(fixtures + "plain.a");
  ASSERT_NE(a, nullptr);
  kix *first = kix_openr_next_archived_file(a, nullptr);
  kix *second = kix_openr_next_archived_file(a, first);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(kix_openr_next_archived_file(a, nullptr), first);
  EXPECT_EQ(kix_openr_next_archived_file(a, first), second);
  EXPECT_EQ(_kix_look_for_kix_in_cache(a, 102), first);
  // A member closed early leaves the cache; a later fetch makes a new one
  // that reads the same data.
  ASSERT_TRUE(kix_close(first));
  EXPECT_EQ(_kix_look_for_kix_in_cache(a, 102), nullptr);
  kix *again = kix_openr_next_archived_file(a, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->filename, "one.o");
  EXPECT_TRUE(kix_check_format(again, kix_object));
}

TEST_F(ArchiveTest, WalkNeedsAnArchiveOpenForReading) {
  kix *obj = kix_openr(strdup_kept(fixtures + "one.o"), nullptr);
  ASSERT_NE(obj, nullptr);
  open.push_back(obj);
  EXPECT_EQ(kix_openr_next_archived_file(obj, nullptr), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

TEST_F(ArchiveTest, MemberStatus) {
  builder b;
  b.data += builder::header("x.o/", "2", ARFMAG, "1700000000", "100640") + "ab";
  kix *a = archive_of(b.data);
  ASSERT_NE(a, nullptr);
  kix *m = kix_openr_next_archived_file(a, nullptr);
  ASSERT_NE(m, nullptr);
  struct stat st;
  ASSERT_EQ(m->xvec->_kix_stat_arch_elt(m, &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000000);
  EXPECT_EQ(st.st_uid, 10u);
  EXPECT_EQ(st.st_gid, 20u);
  EXPECT_EQ(st.st_mode, 0100640u);
  EXPECT_EQ(st.st_size, 2);
  // Not a member.
  EXPECT_EQ(kix_generic_stat_arch_elt(a, &st), -1);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  // A field with no digits stops the conversion.
  builder c;
  c.data += builder::header("y.o/", "2", ARFMAG, "  ") + "ab";
  kix *d = archive_of(c.data);
  ASSERT_NE(d, nullptr);
  kix *n = kix_openr_next_archived_file(d, nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(kix_generic_stat_arch_elt(n, &st), -1);
}

// ---------------------------------------------------------------------------
// Thin and nested archives.

TEST_F(ArchiveTest, RelativePaths) {
  kix *a = archive_of(ARMAG);
  ASSERT_NE(a, nullptr);
  const char *saved = a->filename;
  a->filename = "dir/lib.a";
  EXPECT_STREQ(_kix_append_relative_path(a, "sub/x.o"), "dir/sub/x.o");
  a->filename = "lib.a";
  const char *name = "sub/x.o";
  EXPECT_EQ(_kix_append_relative_path(a, name), name);
  a->filename = saved;
}

TEST_F(ArchiveTest, ThinMembersRelativeAndAbsolute) {
  const std::string one = one_o(), two = two_o();
  write("lib/sub/one.o", one);
  std::string abs_two = write("two.o", two);
  builder b(ARMAGT);
  std::string table = "sub/one.o/\n" + abs_two + "/\n";
  b.add("//", table).add_thin("/0", one.size()).add_thin("/11", two.size());
  kix *a = archive(write("lib/thin.a", b.data), nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->is_thin_archive);
  // The relative member is looked for beside the archive; the absolute
  // one where it stands.
  EXPECT_EQ(walk(a), (std::vector<std::string>{dir + "/lib/sub/one.o", abs_two}));
}

// A name that starts with a backslash or has a colon as its second
// character counts as absolute too, and is opened as it stands (here:
// relative to the working directory, not to the archive).  A backslash
// can only come from a plain name: the long-name table turns it into "/".
TEST_F(ArchiveTest, ThinMemberNamesWithDriveOrBackslash) {
  const std::string one = one_o();
  write("c:one.o", one);
  write("\\one.o", one);
  builder b(ARMAGT);
  b.add("//", "c:one.o/\n").add_thin("/0", one.size()).add_thin("\\one.o/", one.size());
  write("lib/thin.a", b.data);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  kix *a = archive("lib/thin.a", nullptr);
  ASSERT_NE(a, nullptr);
  kix_error_type end;
  EXPECT_EQ(walk(a, &end), (std::vector<std::string>{"c:one.o", "\\one.o"}));
  EXPECT_EQ(end, kix_error_no_more_archived_files);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ArchiveTest, ThinMemberInANestedArchive) {
  const std::string one = one_o(), two = two_o();
  builder inner;
  inner.add("one.o/", one).add("two.o/", two);
  write("inner.a", inner.data);
  builder b(ARMAGT);
  b.add("//", "inner.a/\n")
      .add_thin("/0:" + std::to_string(inner.positions[1]), two.size())
      .add_thin("/0:" + std::to_string(inner.positions[0]), one.size());
  kix *a = archive(write("outer.a", b.data), nullptr);
  ASSERT_NE(a, nullptr);
  kix *m = kix_openr_next_archived_file(a, nullptr);
  ASSERT_NE(m, nullptr) << kix_errmsg(kix_get_error());
  EXPECT_STREQ(m->filename, "two.o");
  EXPECT_TRUE(kix_check_format(m, kix_object));
  // The member belongs to the nested archive, which stays open.
  ASSERT_NE(a->nested_archives, nullptr);
  EXPECT_EQ(m->my_archive, a->nested_archives);
  EXPECT_EQ(m->proxy_origin, static_cast<ufile_ptr>(b.positions[1] + 60));
  kix *n = kix_openr_next_archived_file(a, m);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->filename, "one.o");
  EXPECT_EQ(a->nested_archives->archive_next, nullptr);  // opened once
  EXPECT_EQ(kix_openr_next_archived_file(a, n), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_no_more_archived_files);
}

TEST_F(ArchiveTest, ThinArchiveLoopsAreMalformed) {
  struct row {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;  // name, nested archive it names
  };
  const row rows[] = {
      {"names itself", {{"self.a", "self.a"}}},
      {"names itself by another path", {{"self2.a", "./self2.a"}}},
      {"two name each other", {{"a.a", "b.a"}, {"b.a", "a.a"}}},
      {"three in a ring", {{"r1.a", "r2.a"}, {"r2.a", "r3.a"}, {"r3.a", "r1.a"}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    for (auto &[name, names] : r.files) {
      builder b(ARMAGT);
      std::string table = names + "/\n";
      const long origin = 8 + 60 + static_cast<long>(table.size() + table.size() % 2);
      b.add("//", table).add_thin("/0:" + std::to_string(origin), 10);
      write(name, b.data);
    }
    // The nested archives are named relative to the archive, so the test
    // runs in the scratch directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    kix *a = archive(r.files[0].first, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(kix_openr_next_archived_file(a, nullptr), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_malformed_archive);
    ASSERT_EQ(chdir(cwd), 0);
  }
}

// An ordinary archive held as a member of another: its positions are its
// own, its members' data is found through both origins.
TEST_F(ArchiveTest, ArchiveInsideAnArchive) {
  const std::string one = one_o();
  builder inner;
  inner.add("pad.txt/", "xyz").add("one.o/", one);
  builder outer;
  outer.add("first.txt/", "a").add("inner.a/", inner.data);
  kix *a = archive_of(outer.data);
  ASSERT_NE(a, nullptr);
  kix *m = kix_openr_next_archived_file(a, kix_openr_next_archived_file(a, nullptr));
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->filename, "inner.a");
  ASSERT_TRUE(kix_check_format(m, kix_archive)) << kix_errmsg(kix_get_error());
  EXPECT_EQ(walk(m), (std::vector<std::string>{"pad.txt", "one.o"}));
  kix *obj = _kix_get_elt_at_filepos(m, inner.positions[1]);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->my_archive, m);
  EXPECT_EQ(obj->origin, static_cast<ufile_ptr>(inner.positions[1] + 60));
  EXPECT_TRUE(kix_check_format(obj, kix_object)) << kix_errmsg(kix_get_error());
  EXPECT_EQ(obj->xvec, &kix_elf64_little_generic_vec);
}

TEST_F(ArchiveTest, MissingThinMemberIsMalformed) {
  builder b(ARMAGT);
  b.add("//", "gone.o/\n").add_thin("/0", 10);
  kix *a = archive_of(b.data);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(kix_openr_next_archived_file(a, nullptr), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_malformed_archive);
}

// Big declared sizes do not cost memory before the data is seen.
TEST_F(ArchiveTest, HugeDeclaredSizesAreRefusedCheaply) {
  builder b;
  b.add_sized("//", "x", "9999999999");
  kix *a = archive_of(b.data, "elf64-little", false);
  (void)a;
  EXPECT_EQ(kix_get_error(), kix_error_file_not_recognized);
  builder c;
  c.add_sized("#1/999999", "x", "9999999999");
  kix *d = archive_of(c.data);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(kix_openr_next_archived_file(d, nullptr), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_no_more_archived_files);
}

}  // namespace
