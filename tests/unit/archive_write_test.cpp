// Archive writing: members from files of their own written with a symbol
// map and a long-name table, laid out byte by byte; thin archives; the
// empty archive; a member that cannot be an input.  Each archive is read
// back with the library's own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kix_test_support.h"
#include "libkix.h"
#include "libtether.h"
#include "scratch_dir.h"

namespace {

const std::string fixtures = kix_test::fixture_path("archive") + "/";
const char *const target = "elf32-bigmips";
const char *const wide_target = "elf64-bigmips";
constexpr flagword deterministic = 0x4000;

// The input files: a short-named object, an object whose 16-character name
// needs the long-name table, and a 3-byte non-object whose 15-character
// name just fits the header.
void lay_out_inputs() {
  write_file("mipsbig.o", read_file(fixtures + "mipsbig.o"));          // 544 bytes; theta
  write_file("mips-more-syms.o", read_file(fixtures + "mipsmore.o"));  // 664 bytes; alpha, beta, gamma
  write_file("abcdefghijklmno", "abc");
}

// Opens NAMES for reading and chains them.
std::vector<kix *> open_members(const std::vector<const char *> &names, const char *vec = target) {
  std::vector<kix *> members;
  for (const char *name : names) {
    kix *m = kix_openr(name, vec);
    EXPECT_NE(m, nullptr) << name;
    if (!members.empty()) members.back()->archive_next = m;
    members.push_back(m);
  }
  return members;
}

void close_members(const std::vector<kix *> &members) {
  for (kix *m : members) kix_close(m);
}

bool write_archive(const char *name, const std::vector<kix *> &members, bool thin, bool map = true,
                   const char *vec = target) {
  kix *arch = kix_openw(name, vec);
  if (arch == nullptr || !kix_set_format(arch, kix_archive)) return false;
  arch->flags |= deterministic;
  arch->has_armap = map;
  arch->is_thin_archive = thin;
  kix_set_archive_head(arch, members.empty() ? nullptr : members.front());
  return kix_close(arch);
}

// A 60-byte member header from its fields, blank-padded.
std::string header(const std::string &name, const std::string &date, const std::string &uid,
                   const std::string &gid, const std::string &mode, const std::string &size) {
  auto field = [](std::string v, std::size_t width) {
    v.resize(width, ' ');
    return v;
  };
  return field(name, 16) + field(date, 12) + field(uid, 6) + field(gid, 6) + field(mode, 8) +
         field(size, 10) + "`\n";
}

std::string member_header(const std::string &name, const std::string &size) {
  return header(name, "0", "0", "0", "644", size);
}

std::string be32(unsigned int v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

struct read_back {
  std::vector<std::string> names;
  std::vector<std::pair<std::string, long>> map;
};

read_back read_archive(const char *name, const char *vec = target) {
  read_back r;
  kix *arch = kix_openr(name, vec);
  EXPECT_NE(arch, nullptr);
  if (arch == nullptr) return r;
  EXPECT_TRUE(kix_check_format(arch, kix_archive)) << kix_errmsg(kix_get_error());
  if (kix_has_map(arch)) {
    carsym *entry = nullptr;
    for (symindex i = kix_get_next_mapent(arch, KIX_NO_MORE_SYMBOLS, &entry); i != KIX_NO_MORE_SYMBOLS;
         i = kix_get_next_mapent(arch, i, &entry))
      r.map.emplace_back(entry->name, static_cast<long>(entry->file_offset));
  }
  for (kix *m = kix_openr_next_archived_file(arch, nullptr); m; m = kix_openr_next_archived_file(arch, m))
    r.names.emplace_back(m->filename);
  kix_close(arch);
  return r;
}

class ArchiveWriteTest : public ScratchDirTest {};

// Layout: 8 magic; map header at 8, map data 68..112 (4 + 4*4 + 23 string
// bytes = 43, padded to 44); "//" header at 112, table 172..190; members at
// 190 (544 bytes), 794 (664 bytes), 1518 (3 bytes and a pad byte); 1582 in all.
TEST_F(ArchiveWriteTest, OrdinaryArchiveWithMapAndLongNames) {
  lay_out_inputs();
  auto members = open_members({"mipsbig.o", "mips-more-syms.o", "abcdefghijklmno"});
  ASSERT_TRUE(write_archive("out.a", members, false)) << kix_errmsg(kix_get_error());
  close_members(members);

  std::string data = read_file("out.a");
  ASSERT_EQ(data.size(), 1582u);
  EXPECT_EQ(data.substr(0, 8), "!<arch>\n");
  EXPECT_EQ(data.substr(8, 60), header("/", "0", "0", "0", "0", "44"));
  EXPECT_EQ(data.substr(68, 4), be32(4));
  // Member positions: theta's member, then three from the second member.
  std::string positions = data.substr(72, 16);
  EXPECT_EQ(positions.substr(0, 4), be32(190));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(positions.substr(4 * i, 4), be32(794)) << i;
  std::string strings = data.substr(88, 24);
  EXPECT_EQ(strings.substr(0, 6), std::string("theta\0", 6));
  EXPECT_EQ(strings[23], '\0');  // the pad byte
  EXPECT_EQ(data.substr(112, 60), header("//", "", "", "", "", "18"));
  EXPECT_EQ(data.substr(172, 18), "mips-more-syms.o/\n");
  EXPECT_EQ(data.substr(190, 60), member_header("mipsbig.o/", "544"));
  EXPECT_EQ(data.substr(250, 544), read_file("mipsbig.o"));
  EXPECT_EQ(data.substr(794, 60), member_header("/0", "664"));
  EXPECT_EQ(data.substr(854, 664), read_file("mips-more-syms.o"));
  EXPECT_EQ(data.substr(1518, 60), member_header("abcdefghijklmno/", "3"));
  EXPECT_EQ(data.substr(1578), "abc\n");

  read_back r = read_archive("out.a");
  EXPECT_EQ(r.names, (std::vector<std::string>{"mipsbig.o", "mips-more-syms.o", "abcdefghijklmno"}));
  // The undefined "missing" is left out; the common "gamma" is in.
  std::vector<std::pair<std::string, long>> expected{
      {"theta", 190}, {"alpha", 794}, {"beta", 794}, {"gamma", 794}};
  auto sorted = [](std::vector<std::pair<std::string, long>> v) {
    std::sort(v.begin() + 1, v.end());
    return v;
  };
  EXPECT_EQ(sorted(r.map), expected);
}

// A thin archive: every name in the table, no member data, and map
// positions that advance by the header alone.  Table "mipsbig.o/\n"
// (11 bytes) + "mips-more-syms.o/\n" (18) = 29, padded to 30: headers at 202
// and 262, 322 bytes in all.
TEST_F(ArchiveWriteTest, ThinArchive) {
  lay_out_inputs();
  auto members = open_members({"mipsbig.o", "mips-more-syms.o"});
  ASSERT_TRUE(write_archive("thin.a", members, true)) << kix_errmsg(kix_get_error());
  close_members(members);

  std::string data = read_file("thin.a");
  ASSERT_EQ(data.size(), 322u);
  EXPECT_EQ(data.substr(0, 8), "!<thin>\n");
  EXPECT_EQ(data.substr(8, 60), header("/", "0", "0", "0", "0", "44"));
  EXPECT_EQ(data.substr(72, 4), be32(202));
  EXPECT_EQ(data.substr(76, 4), be32(262));
  EXPECT_EQ(data.substr(112, 60), header("//", "", "", "", "", "30"));
  EXPECT_EQ(data.substr(172, 30), "mipsbig.o/\nmips-more-syms.o/\n\n");
  EXPECT_EQ(data.substr(202, 60), member_header("/0", "544"));
  EXPECT_EQ(data.substr(262, 60), member_header("/11", "664"));

  read_back r = read_archive("thin.a");
  ASSERT_EQ(r.names.size(), 2u);
  EXPECT_EQ(lbasename(r.names[0].c_str()), std::string("mipsbig.o"));
  EXPECT_EQ(lbasename(r.names[1].c_str()), std::string("mips-more-syms.o"));
  EXPECT_EQ(r.map.size(), 4u);
}

// Without members, or without a wanted map, nothing but what is needed.
TEST_F(ArchiveWriteTest, EmptyArchiveAndNoMap) {
  ASSERT_TRUE(write_archive("empty.a", {}, false));
  EXPECT_EQ(read_file("empty.a"), "!<arch>\n");

  write_file("abcdefghijklmno", "abc");
  write_file("four", "abcd");
  auto members = open_members({"abcdefghijklmno", "four"});
  ASSERT_TRUE(write_archive("plain.a", members, false, false));
  close_members(members);
  EXPECT_EQ(read_file("plain.a"), "!<arch>\n" + member_header("abcdefghijklmno/", "3") + "abc\n" +
                                      member_header("four/", "4") + "abcd");
}

// Two writes of the same inputs with deterministic output are identical.
TEST_F(ArchiveWriteTest, DeterministicOutputRepeats) {
  lay_out_inputs();
  for (const char *name : {"one.a", "two.a"}) {
    auto members = open_members({"mipsbig.o", "mips-more-syms.o"});
    ASSERT_TRUE(write_archive(name, members, false));
    close_members(members);
  }
  EXPECT_EQ(read_file("one.a"), read_file("two.a"));
}

// The 64-bit vectors write the wide map: 8-byte count and positions, the
// size (8 + 8 + 6 = 22) padded to 24 with NULs, and the current date even
// with deterministic output.  The member header follows at 92.
TEST_F(ArchiveWriteTest, WideMap) {
  write_file("mips64big.o", read_file(fixtures + "mips64big.o"));  // 776 bytes; theta
  auto members = open_members({"mips64big.o"}, wide_target);
  ASSERT_TRUE(write_archive("wide.a", members, false, true, wide_target)) << kix_errmsg(kix_get_error());
  close_members(members);

  std::string data = read_file("wide.a");
  ASSERT_EQ(data.size(), 928u);
  std::string map_header = data.substr(8, 60);
  EXPECT_EQ(map_header.substr(0, 16), "/SYM64/         ");
  EXPECT_GT(std::stol(map_header.substr(16, 12)), 0);
  EXPECT_EQ(map_header.substr(28), "0     0     0       24        `\n");
  EXPECT_EQ(data.substr(68, 8), std::string(7, '\0') + "\x01");
  EXPECT_EQ(data.substr(76, 8), std::string(7, '\0') + "\x5c");  // 92
  EXPECT_EQ(data.substr(84, 8), std::string("theta\0\0\0", 8));
  EXPECT_EQ(data.substr(92, 60), member_header("mips64big.o/", "776"));

  read_back r = read_archive("wide.a", wide_target);
  EXPECT_EQ(r.names, std::vector<std::string>{"mips64big.o"});
  EXPECT_EQ(r.map, (std::vector<std::pair<std::string, long>>{{"theta", 92}}));
}

// The BSD map, through a vector that picks it: entries of name offset and
// member position (4 + 4 bytes, header byte order), the string area padded
// from 23 to 24 bytes: 8 + 32 + 24 = 64.  Members follow at 132 and
// 132 + 60 + 544 = 736.
TEST_F(ArchiveWriteTest, BsdMap) {
  write_file("mipsbig.o", read_file(fixtures + "mipsbig.o"));
  write_file("more.o", read_file(fixtures + "mipsmore.o"));
  const kix_target *found = kix_find_target(target, nullptr);
  ASSERT_NE(found, nullptr);
  kix_target bsd = *found;
  bsd.write_armap = bsd_write_armap;
  bsd._kix_update_armap_timestamp = _kix_archive_bsd_update_armap_timestamp;

  auto members = open_members({"mipsbig.o", "more.o"});
  kix *arch = kix_openw("bsd.a", target);
  ASSERT_NE(arch, nullptr);
  arch->xvec = &bsd;
  ASSERT_TRUE(kix_set_format(arch, kix_archive));
  arch->flags |= deterministic;
  arch->has_armap = 1;
  kix_set_archive_head(arch, members.front());
  ASSERT_TRUE(kix_close(arch)) << kix_errmsg(kix_get_error());
  close_members(members);

  std::string data = read_file("bsd.a");
  ASSERT_EQ(data.size(), 1460u);
  EXPECT_EQ(data.substr(8, 60), header("__.SYMDEF", "0", "0", "0", "", "64"));
  EXPECT_EQ(data.substr(68, 4), be32(32));
  EXPECT_EQ(data.substr(72, 8), be32(0) + be32(132));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(data.substr(76 + 8 * i, 4), be32(736)) << i;
  EXPECT_EQ(data.substr(104, 4), be32(24));
  EXPECT_EQ(data.substr(108, 6), std::string("theta\0", 6));
  EXPECT_EQ(data[131], '\0');
  EXPECT_EQ(data.substr(132, 60), member_header("mipsbig.o/", "544"));
  EXPECT_EQ(data.substr(736, 60), member_header("more.o/", "664"));

  read_back r = read_archive("bsd.a");
  EXPECT_EQ(r.names, (std::vector<std::string>{"mipsbig.o", "more.o"}));
  std::sort(r.map.begin() + 1, r.map.end());
  EXPECT_EQ(r.map, (std::vector<std::pair<std::string, long>>{
                       {"theta", 132}, {"alpha", 736}, {"beta", 736}, {"gamma", 736}}));
}

// Name placers on the 15-character, "/"-padded names of the ELF vectors.
TEST_F(ArchiveWriteTest, NamePlacers) {
  using placer = void (*)(kix *, const char *, char *);
  struct row {
    placer place;
    flagword flags;
    const char *path;
    const char *field;
  } rows[] = {
      {kix_dont_truncate_arname, 0, "dir/abcdefghijklmno", "abcdefghijklmno/"},
      {kix_dont_truncate_arname, 0, "abcdefghijklmnop", "                "},
      {kix_dont_truncate_arname, 0x400, "abcdefghijklmnop", "abcdefghijklmno "},
      {kix_bsd_truncate_arname, 0, "dir/x.o", "x.o/            "},
      {kix_bsd_truncate_arname, 0, "abcdefghijklmnop", "abcdefghijklmno "},
      {kix_gnu_truncate_arname, 0, "abcdefghijklmnop.o", "abcdefghijklm.o/"},
      {kix_gnu_truncate_arname, 0, "abcdefghijklmnopq", "abcdefghijklmno/"},
  };
  kix *arch = kix_openw("names.a", target);
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(kix_set_format(arch, kix_archive));
  for (const row &r : rows) {
    arch->flags = r.flags;
    std::string hdr(60, ' ');
    r.place(arch, r.path, hdr.data());
    EXPECT_EQ(hdr.substr(0, 16), r.field) << r.path;
    EXPECT_EQ(hdr.substr(16), std::string(44, ' ')) << r.path;
  }
  arch->flags = 0;
  EXPECT_TRUE(kix_close(arch));
}

// Sizes must fit the 10-character field; other numbers are cut to theirs.
TEST(ArchiveFields, SizeAndSpacePadding) {
  char field[10];
  EXPECT_TRUE(_kix_ar_sizepad(field, sizeof field, 9999999999ULL));
  EXPECT_EQ(std::string(field, 10), "9999999999");
  EXPECT_TRUE(_kix_ar_sizepad(field, sizeof field, 3));
  EXPECT_EQ(std::string(field, 10), "3         ");
  EXPECT_FALSE(_kix_ar_sizepad(field, sizeof field, 10000000000ULL));
  EXPECT_EQ(kix_get_error(), kix_error_file_too_big);
  char uid[6];
  _kix_ar_spacepad(uid, sizeof uid, "%ld", 1234567);
  EXPECT_EQ(std::string(uid, 6), "123456");
}

// A member still being written cannot be copied into an archive.
TEST_F(ArchiveWriteTest, MemberOpenForWritingIsRefused) {
  kix *member = kix_openw("member.o", target);
  ASSERT_NE(member, nullptr);
  kix *arch = kix_openw("bad.a", target);
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(kix_set_format(arch, kix_archive));
  kix_set_archive_head(arch, member);
  EXPECT_FALSE(kix_close(arch));
  EXPECT_EQ(kix_get_error(), kix_error_on_input);
  EXPECT_NE(std::string(kix_errmsg(kix_get_error())).find("member.o"), std::string::npos);
  // Without the member the archive closes.
  kix_set_archive_head(arch, nullptr);
  EXPECT_TRUE(kix_close(arch));
  kix_set_format(member, kix_object);
  kix_close(member);
}

}  // namespace
