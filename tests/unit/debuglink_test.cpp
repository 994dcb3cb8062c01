// Separate debug files: the CRC-32, reading the link sections (and refusing
// damaged ones), the three places a debug file is looked for, and creating
// and filling a link section for writing.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "libkix.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

// Both byte-order arguments get the same value, so link values are stored and read in one order
// throughout. The clean-up hook is replaced by one that succeeds, because the test descriptors are
// never recognised as a real format and have nothing for a back end to tidy.
kix_target vector_of(enum kix_endian order) {
  kix_target t = generic_target();
  t.name = order == KIX_ENDIAN_BIG ? "debuglink-test-big" : "debuglink-test-little";
  kix_target_set_byteorder(t, order, order);
  t._close_and_cleanup = kix_true;
  return t;
}
// Descriptors hold a plain pointer to their vector, so both vectors live at namespace scope and
// outlast every descriptor that uses them.
const kix_target big_vec = vector_of(KIX_ENDIAN_BIG);
const kix_target little_vec = vector_of(KIX_ENDIAN_LITTLE);

// The library returns names and paths as C heap strings that the caller must release with free;
// the default deleter of unique_ptr would use delete instead.
struct free_deleter {
  void operator()(void *p) const { std::free(p); }
};
using heap_string = std::unique_ptr<char, free_deleter>;

unsigned long crc_of(const std::string &data) {
  // zlib's CRC from 0 is the same function, computed independently.
  return crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size()));
}

// Most significant byte first: 0x12345678 becomes 12 34 56 78. The casts keep the low eight bits
// of each shifted value.
bytes be32(unsigned long v) {
  return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}
// Least significant byte first: 0x12345678 becomes 78 56 34 12.
bytes le32(unsigned long v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

// A link section: the name, its terminator, zeros to a multiple of 4, and
// the value.
bytes link_contents(const std::string &name, const bytes &value) {
  bytes b(name.begin(), name.end());
  // The terminator counts towards the alignment. "abc" fills 4 bytes with it and needs no padding,
  // giving 8 bytes in all; "abcd" takes 5, is padded to 8 and ends at 12; an empty name still
  // takes 4 bytes before the value.
  b.push_back(0);
  while (b.size() % 4 != 0) b.push_back(0);
  b.insert(b.end(), value.begin(), value.end());
  return b;
}

void write_file(const fs::path &path, const std::string &data) {
  fs::create_directories(path.parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before any caller reads it. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << data;
}

// A scratch directory that goes away with the test.
struct scratch {
  fs::path root;
  scratch() {
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer and not a string
    // literal.
    std::string templ = (fs::temp_directory_path() / "debuglink-XXXXXX").string();
    root = fs::path(mkdtemp(templ.data()));
    // The search uses the object's real directory. If the temporary directory were reached through
    // a symbolic link, the expected paths would differ from the returned ones unless the root were
    // resolved here.
    root = fs::canonical(root);
  }
  // Declare the scratch directory before the descriptors that use it: destruction runs in reverse,
  // so they are closed before their files are removed.
  ~scratch() { fs::remove_all(root); }
};

// An object file at PATH whose section SECT_NAME holds CONTENTS.
struct object {
  kix *akix = nullptr;
  std::string path;
  // The file holds nothing but the section contents and is not a valid object in any format. No
  // format check is run on it; the section is attached by hand, which lets a test supply damaged
  // contents byte for byte.
  object(const fs::path &p, const char *sect_name, const bytes &contents, const kix_target *vec = &big_vec)
      : path(p.string()) {
    write_file(p, std::string(contents.begin(), contents.end()));
    akix = kix_openr(path.c_str(), nullptr);
    EXPECT_NE(akix, nullptr);
    // Replaces the vector chosen at opening, since this one decides the byte order in which the
    // link value is read.
    akix->xvec = vec;
    asection *s =
        kix_make_section_with_flags(akix, sect_name, SEC_HAS_CONTENTS | SEC_DEBUGGING | SEC_READONLY);
    // The section covers the whole file, from its first byte to its last.
    s->filepos = 0;
    s->size = contents.size();
  }
  ~object() { kix_close(akix); }
};

TEST(DebuglinkCrc, StandardCheckValueAndRunningUpdates) {
  // The array also holds a terminating zero, so the length is given as 9 to leave it out.
  const unsigned char digits[] = "123456789";
  EXPECT_EQ(kix_calc_gnu_debuglink_crc32(0, digits, 9), 0xcbf43926ul);
  // Folding in pieces gives the same as one pass.
  unsigned long part = kix_calc_gnu_debuglink_crc32(0, digits, 4);
  EXPECT_EQ(kix_calc_gnu_debuglink_crc32(part, digits + 4, 5), 0xcbf43926ul);
  // With no input the running value comes back unchanged, here the starting 0.
  EXPECT_EQ(kix_calc_gnu_debuglink_crc32(0, digits, 0), 0ul);
  std::string text(10000, 'q');
  // Because 31 is odd, the low eight bits run through all 256 byte values before repeating, so the
  // comparison with zlib covers each possible input byte.
  for (std::size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>(i * 31 + 7);
  EXPECT_EQ(
      kix_calc_gnu_debuglink_crc32(0, reinterpret_cast<const unsigned char *>(text.data()), text.size()),
      crc_of(text));
}

TEST(DebuglinkInfo, NameAndValueInTheObjectsByteOrder) {
  scratch dir;
  struct {
    const char *name;
    const kix_target *vec;
    bytes value;
  } cases[] = {
      {"prog.debug", &big_vec, be32(0x12345678)},  // 10 characters: value at 12
      {"abc", &big_vec, be32(0xdeadbeef)},         // value right after the terminator
      {"abcd", &little_vec, le32(0x12345678)},     // four characters: value at 8
      {"x.dbg", &little_vec, le32(0x01020304)},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    bytes contents = link_contents(c.name, c.value);
    object obj(dir.root / "prog", ".gnu_debuglink", contents, c.vec);
    // The two section kinds share one layout, so the same contents must give the same name and
    // value through either reader.
    object alt(dir.root / "prog2", ".gnu_debugaltlink", contents, c.vec);
    unsigned long crc = 0, id = 0;
    heap_string name(kix_get_debug_link_info(obj.akix, &crc));
    heap_string alt_name(kix_get_alt_debug_link_info(alt.akix, &id));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(alt_name, nullptr);
    EXPECT_STREQ(name.get(), c.name);
    EXPECT_STREQ(alt_name.get(), c.name);
    // The expected value is decoded from the raw bytes in the order of the case's vector, so a
    // reader that ignored the vector would fail for one of the two orders.
    unsigned long expected = c.vec == &big_vec ? kix_getb32(c.value.data()) : kix_getl32(c.value.data());
    EXPECT_EQ(crc, expected);
    EXPECT_EQ(id, expected);
  }
}

TEST(DebuglinkInfo, MissingAndDamagedSections) {
  scratch dir;
  // In the damaged cases the sizes matter. Eight name bytes leave no terminator; "prog.d" with two
  // zeros fills 8 bytes, so the value would start right at the end; "abc" puts the value at 4,
  // which needs 8 bytes where only 7 exist.
  struct {
    const char *what;
    const char *section;
    bytes contents;
    kix_error_type error;
  } cases[] = {
      {"no link section", ".text", link_contents("prog.debug", be32(1)), kix_error_no_error},
      {"name without a terminator", ".gnu_debuglink", bytes{'p', 'r', 'o', 'g', '.', 'd', 'e', 'b'},
       kix_error_bad_value},
      {"no room for the value", ".gnu_debuglink", bytes{'p', 'r', 'o', 'g', '.', 'd', 0, 0},
       kix_error_bad_value},
      {"value cut short", ".gnu_debuglink", bytes{'a', 'b', 'c', 0, 1, 2, 3}, kix_error_bad_value},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    object obj(dir.root / "prog", c.section, c.contents);
    // Cleared first because a missing section is not an error: the reader returns null and must
    // leave the error unset.
    kix_set_error(kix_error_no_error);
    // An arbitrary marker that shows the output argument is left untouched when reading fails.
    unsigned long crc = 0xaaaa;
    EXPECT_EQ(kix_get_debug_link_info(obj.akix, &crc), nullptr);
    EXPECT_EQ(crc, 0xaaaaul);
    EXPECT_EQ(kix_get_error(), c.error);
    // Following such a link finds nothing either.
    EXPECT_EQ(kix_follow_gnu_debuglink(obj.akix, dir.root.c_str()), nullptr);
  }
}

// The object is <root>/dir/prog; its debug link names prog.debug with the
// CRC of `debug_text`.
struct DebuglinkFollow : testing::Test {
  // Must stay the first member: the two paths below are built from its root, and it has to be
  // destroyed after the descriptor in obj.
  scratch tmp;
  fs::path objdir = tmp.root / "dir";
  // Not created until a test writes into it. in_global joins it to objdir as strings, because the
  // path operator / would discard the left side when the right side is absolute.
  fs::path global = tmp.root / "global";
  std::string debug_text = "the debug data";
  std::unique_ptr<object> obj;
  // Only the object exists after this. Each test adds the debug files it wants found or passed
  // over.
  void SetUp() override {
    obj = std::make_unique<object>(objdir / "prog", ".gnu_debuglink",
                                   link_contents("prog.debug", be32(crc_of(debug_text))));
  }
  // Null becomes "(none)" so that results compare as strings. The text is copied into the return
  // value before found frees it.
  std::string follow(const char *debug_dir) {
    heap_string found(kix_follow_gnu_debuglink(obj->akix, debug_dir));
    return found ? found.get() : "(none)";
  }
  // Where the third place puts the file: the debug directory followed by
  // the object's real directory.
  fs::path in_global() { return fs::path(global.string() + objdir.string()) / "prog.debug"; }
};

TEST_F(DebuglinkFollow, BesideTheObjectFirst) {
  // All three candidates carry the right CRC, so only the search order can decide the result.
  write_file(objdir / "prog.debug", debug_text);
  write_file(objdir / ".debug" / "prog.debug", debug_text);
  write_file(in_global(), debug_text);
  EXPECT_EQ(follow(global.c_str()), (objdir / "prog.debug").string());
}

TEST_F(DebuglinkFollow, ThenInTheDebugDirectoryBesideIt) {
  write_file(objdir / ".debug" / "prog.debug", debug_text);
  write_file(in_global(), debug_text);
  EXPECT_EQ(follow(global.c_str()), (objdir / ".debug" / "prog.debug").string());
}

TEST_F(DebuglinkFollow, ThenUnderTheDebugDirectoryWithTheObjectsRealDirectory) {
  // The object directory is absolute, so its own leading slash serves as the separator. With a
  // slash already at the end of the debug directory, two stand side by side, and the returned
  // string keeps both.
  write_file(in_global(), debug_text);
  EXPECT_EQ(follow(global.c_str()), in_global().string());
  // A debug directory ending in '/' is joined as it is.
  EXPECT_EQ(follow((global.string() + "/").c_str()), global.string() + "/" + objdir.string() + "/prog.debug");
}

TEST_F(DebuglinkFollow, FilesWithAnotherCrcAreSkipped) {
  // A file with the right name but the wrong contents does not end the search; the next place is
  // still tried.
  write_file(objdir / "prog.debug", debug_text + " changed");
  // An empty file has CRC 0, which is not the recorded value.
  write_file(objdir / ".debug" / "prog.debug", "");
  write_file(in_global(), debug_text);
  EXPECT_EQ(follow(global.c_str()), in_global().string());
}

TEST_F(DebuglinkFollow, NothingFound) {
  write_file(objdir / "prog.debug", "other");
  EXPECT_EQ(follow(global.c_str()), "(none)");
  // A null debug directory is accepted and, with no matching file near the object, simply gives no
  // result.
  EXPECT_EQ(follow(nullptr), "(none)");
}

// With a relative name whose real path cannot be found, the object's
// directory is taken as it is given, and the debug directory gets a '/'
// after it only when it is longer than one character and ends in none.
TEST(DebuglinkSearch, RelativeNamesAndTheSeparator) {
  scratch tmp;
  fs::path cwd = fs::current_path();
  // The working directory belongs to the whole process, so the old one is saved above and put back
  // at the end.
  fs::current_path(tmp.root);
  std::string text = "relative debug data";
  {
    object obj(fs::path("dir") / "prog", ".gnu_debuglink", link_contents("prog.debug", be32(crc_of(text))));
    // The open stream still reads the removed file.
    fs::remove("dir/prog");
    auto follow = [&](const char *debug_dir) {
      heap_string found(kix_follow_gnu_debuglink(obj.akix, debug_dir));
      return std::string(found ? found.get() : "(none)");
    };
    // Checked before any debug file exists, so each later hit comes from a file written in this
    // block.
    EXPECT_EQ(follow("gl"), "(none)");
    write_file("gl/dir/prog.debug", text);
    EXPECT_EQ(follow("gl"), "gl/dir/prog.debug");
    EXPECT_EQ(follow("gl/"), "gl/dir/prog.debug");
    // A one-character debug directory gets no separator, so "g" and "dir/" run together as
    // "gdir/".
    write_file("gdir/prog.debug", text);
    EXPECT_EQ(follow("g"), "gdir/prog.debug");
    // The file under gl still matches, but the place beside the object is tried first and now
    // wins.
    write_file("dir/prog.debug", text);
    EXPECT_EQ(follow("gl"), "dir/prog.debug");
  }
  // Done while the scratch directory still exists; its destructor runs after this, and the process
  // must not be left in a removed directory.
  fs::current_path(cwd);
}

TEST(DebuglinkSearch, EmptyNameAndNamelessDescriptor) {
  scratch dir;
  {
    // The contents are well formed, 4 bytes of zeros and then the value, so it is the empty name
    // itself that is refused.
    object obj(dir.root / "prog", ".gnu_debuglink", link_contents("", be32(0)));
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(kix_follow_gnu_debuglink(obj.akix, nullptr), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_no_debug_section);
    EXPECT_STREQ(kix_errmsg(kix_get_error()), "Symbol needs debug section which does not exist");
  }
  {
    object obj(dir.root / "prog", ".gnu_debuglink", link_contents("prog.debug", be32(0)));
    // The name is kept and put back before the block ends, so the descriptor is complete again
    // when the destructor closes it.
    const char *name = obj.akix->filename;
    obj.akix->filename = nullptr;
    EXPECT_EQ(kix_follow_gnu_debuglink(obj.akix, nullptr), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
    obj.akix->filename = name;
  }
}

TEST(DebugaltlinkSearch, AnyReadableFileIsTaken) {
  scratch dir;
  fs::path objdir = dir.root / "dir";
  object obj(objdir / "lib.so", ".gnu_debugaltlink", link_contents("shared.dwz", be32(0x11223344)));
  // A readable link section is not enough; with no file in place the result is null.
  EXPECT_EQ(kix_follow_gnu_debugaltlink(obj.akix, nullptr), nullptr);
  // The identifier is not compared with anything in the file.
  write_file(objdir / ".debug" / "shared.dwz", "anything");
  heap_string found(kix_follow_gnu_debugaltlink(obj.akix, nullptr));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found.get()), (objdir / ".debug" / "shared.dwz").string());
}

// ---------------------------------------------------------------------------
// Writing a link section.

// A descriptor being written into memory.
struct output {
  kix *akix;
  explicit output(const kix_target *vec) : akix(kix_create("out", nullptr)) {
    EXPECT_TRUE(kix_make_writable(akix));
    akix->xvec = vec;
  }
  // Nothing of it is to be written out: the stream and the descriptor go.
  ~output() {
    // The stream is closed while the descriptor still exists, since the call goes through it. An
    // ordinary close would try to write the contents through the vector.
    akix->iovec->bclose(akix);
    _kix_delete_kix(akix);
  }
  // Copies from the start of the memory buffer, which matches the section because it is the only
  // one in the output. The length is capped at what was written, so a short write gives a shorter
  // vector and not a read past the end.
  bytes written(kix_size_type n) const {
    auto *bim = static_cast<kix_in_memory *>(akix->iostream);
    return bytes(bim->buffer, bim->buffer + std::min<kix_size_type>(n, bim->size));
  }
};

TEST(DebuglinkWriting, CreatedSectionSizeAndFlags) {
  // Only the last path component counts: "/some/dir/prog.debug" stores 10 characters and a
  // terminator, padded to 12, plus 4 for the value, making 16. None of these files need exist, as
  // the size comes from the name alone.
  struct {
    const char *file;
    kix_size_type size;
  } cases[] = {
      {"abc", 8},      {"abcd", 12},     {"a.dbg", 12}, {"/some/dir/prog.debug", 16},
      {"abcdefg", 12}, {"abcdefgh", 16},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.file);
    output out(&big_vec);
    asection *s = kix_create_gnu_debuglink_section(out.akix, c.file);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, ".gnu_debuglink");
    EXPECT_EQ(s->flags, 0x2108u);
    EXPECT_EQ(s->size, c.size);
    // One link section per descriptor.
    EXPECT_EQ(kix_create_gnu_debuglink_section(out.akix, c.file), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  }
  // A fresh descriptor, so the refusal comes from the null name and not from a section that is
  // already there.
  output out(&big_vec);
  EXPECT_EQ(kix_create_gnu_debuglink_section(out.akix, nullptr), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

TEST(DebuglinkWriting, FilledSectionHoldsNamePaddingAndCrc) {
  scratch dir;
  std::string data = "separate debug contents";
  unsigned long crc = crc_of(data);
  struct {
    const char *base;
    const kix_target *vec;
    bytes value;
  } cases[] = {
      {"abc", &big_vec, be32(crc)},
      {"abcd", &little_vec, le32(crc)},
      {"prog.debug", &big_vec, be32(crc)},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.base);
    // The extra directory shows that the stored name is the base name, although the full path is
    // passed to both calls.
    fs::path file = dir.root / "sub" / c.base;
    write_file(file, data);
    output out(c.vec);
    // Creation fixes the section size from the name; filling then reads the file for its CRC and
    // writes the bytes. Both calls need the same file name, or the contents would not fit the
    // size.
    asection *s = kix_create_gnu_debuglink_section(out.akix, file.c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(kix_fill_in_gnu_debuglink_section(out.akix, s, file.c_str()));
    bytes expected = link_contents(c.base, c.value);
    EXPECT_EQ(s->size, expected.size());
    EXPECT_EQ(out.written(s->size), expected);
  }
}

TEST(DebuglinkWriting, FillingNeedsAReadableFile) {
  scratch dir;
  output out(&big_vec);
  std::string missing = (dir.root / "missing.debug").string();
  // Creating succeeds for a missing file because it is not opened until the section is filled.
  asection *s = kix_create_gnu_debuglink_section(out.akix, missing.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(kix_fill_in_gnu_debuglink_section(out.akix, s, missing.c_str()));
  EXPECT_EQ(kix_get_error(), kix_error_system_call);
  // The file is missing here too, yet the error is the invalid operation: the null section is
  // noticed before the file is opened.
  EXPECT_FALSE(kix_fill_in_gnu_debuglink_section(out.akix, nullptr, missing.c_str()));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

}  // namespace
