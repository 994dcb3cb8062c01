// Compressed debug sections: recognising the "ZLIB" header, switching a
// section to decompression, full reads that inflate (and refuse damaged or
// lying headers), caching, and compressing for writing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kix_test_support.h"
#include "libkix.h"

namespace {

using bytes = std::vector<unsigned char>;

// A copy of the generic target in which only the name and the close hook differ. The descriptors
// that image builds are given its address, so it has to outlive them; static storage takes care of
// that.
const kix_target test_vec = [] {
  kix_target t = generic_target();
  t.name = "compress-test";
  t._close_and_cleanup = kix_true;
  return t;
}();

// A descriptor over an in-memory file, with sections placed by hand.
struct image {
  kix *akix = nullptr;
  // The sections start out empty. Tests place them through section(), which lets one file hold
  // several sections at chosen offsets, or a section that reaches past the file's end.
  explicit image(const bytes &file, kix_direction direction = read_direction) {
    akix = kix_test::memory_descriptor(file, &test_vec, direction);
  }
  // Teardown is done by hand, and its order matters: the section list and the iovec are reached
  // through akix, so the descriptor itself goes last. Contents are released with free, so whatever
  // a test stores in a section's contents must come from malloc or calloc and must have no other
  // owner.
  ~image() {
    for (asection *s = akix->sections; s != nullptr; s = s->next) std::free(s->contents);
    akix->iovec->bclose(akix);
    _kix_delete_kix(akix);
  }
  // Position and size are set directly on the section and are not checked against the file here.
  // For a compressed section, size is the number of bytes in the file, the 12-byte header
  // included, until the switch to decompression replaces it.
  asection *section(const char *name, file_ptr filepos, kix_size_type size) {
    asection *s = kix_make_section_with_flags(akix, name, SEC_HAS_CONTENTS | SEC_DEBUGGING);
    s->filepos = filepos;
    s->size = size;
    return s;
  }
  // The file's bytes, to damage them after a section was set up.
  kix_byte *file_bytes() { return static_cast<kix_in_memory *>(akix->iostream)->buffer; }
};

// The bytes run 1, 8, 15 and so on, modulo 256. As 7 is odd, no value comes back within 256 bytes,
// so data read from a slightly wrong offset cannot compare equal.
bytes payload(std::size_t n) {
  bytes b(n);
  for (std::size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(i * 7 + 1);
  return b;
}

// compressBound gives the worst-case size for the buffer. compress then stores the real length in
// len, and the resize cuts the unused tail, which would otherwise count as bytes after the stream.
bytes zlib_stream(const bytes &data) {
  uLongf len = compressBound(static_cast<uLong>(data.size()));
  bytes out(len);
  EXPECT_EQ(compress(out.data(), &len, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(len);
  return out;
}

// Builds the 12 bytes that precede the stream: the magic and the inflated size as eight bytes,
// highest first. header(100) ends in seven zero bytes and 0x64. The size is whatever the caller
// declares, so a test can make it disagree with the stream.
bytes header(std::uint64_t declared) {
  bytes h = {'Z', 'L', 'I', 'B'};
  for (int i = 7; i >= 0; i--) h.push_back(static_cast<unsigned char>(declared >> (8 * i)));
  return h;
}

bytes join(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Buffers handed out by the library come from malloc, so the default delete of unique_ptr would
// not match them.
struct free_deleter {
  void operator()(void *p) const { std::free(p); }
};
using heap_bytes = std::unique_ptr<kix_byte, free_deleter>;

// Reads the whole section into a new buffer; none when the read fails.
heap_bytes read_full(kix *akix, asection *sec) {
  // A null pointer on entry asks the library to allocate the buffer. After a failure it must still
  // be null, or the caller would hold a buffer it does not know about. Null also comes back for an
  // empty section, so a test that needs to tell the two apart has to call the library itself.
  kix_byte *p = nullptr;
  if (!kix_get_full_section_contents(akix, sec, &p)) {
    EXPECT_EQ(p, nullptr);
    return nullptr;
  }
  return heap_bytes(p);
}

TEST(CompressedSection, HeaderRecognitionAndSizing) {
  // Eight bytes of padding before the section so that positions matter.
  bytes body = zlib_stream(payload(100));
  bytes file = join({bytes(8, 0xee), header(100), body});
  image img(file);
  asection *sec = img.section(".zdebug_info", 8, 12 + body.size());

  ASSERT_TRUE(kix_is_section_compressed(img.akix, sec));
  EXPECT_EQ(sec->compress_status, COMPRESS_SECTION_NONE);
  // The switch swaps the meaning of the sizes: size becomes the 100 bytes that the header
  // declares, and compressed_size takes over the length in the file, header included.
  ASSERT_TRUE(kix_init_section_decompress_status(img.akix, sec));
  EXPECT_EQ(sec->compress_status, DECOMPRESS_SECTION_SIZED);
  EXPECT_EQ(sec->size, 100u);
  EXPECT_EQ(sec->compressed_size, 12 + body.size());
  // A section already switched cannot be switched again.
  EXPECT_FALSE(kix_init_section_decompress_status(img.akix, sec));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

TEST(CompressedSection, SectionsThatCannotBeSwitched) {
  // The expected error depends on the reason. Seven bytes cannot hold a header, which is an
  // invalid operation, while twelve or more bytes with another magic are a wrong format. The last
  // two rows have a good header, so recognition succeeds and only the section's own state stops
  // the switch.
  struct {
    const char *what;
    bytes contents;
    kix_size_type rawsize;
    bool with_contents;
    bool compressed;
    kix_error_type error;
  } cases[] = {
      {"shorter than the header", bytes{'Z', 'L', 'I', 'B', 0, 0, 0}, 0, false, false,
       kix_error_invalid_operation},
      {"no magic", join({bytes{'Z', 'L', 'I', 'X'}, bytes(12, 0)}), 0, false, false, kix_error_wrong_format},
      {"lower-case magic", join({bytes{'z', 'l', 'i', 'b'}, bytes(12, 0)}), 0, false, false,
       kix_error_wrong_format},
      {"already has a raw size", join({header(4), bytes(8, 0)}), 20, false, true,
       kix_error_invalid_operation},
      {"already has contents", join({header(4), bytes(8, 0)}), 0, true, true, kix_error_invalid_operation},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    image img(c.contents);
    asection *sec = img.section(".zdebug_line", 0, c.contents.size());
    EXPECT_EQ(kix_is_section_compressed(img.akix, sec), c.compressed);
    // Set after the recognition check, so that the check sees a fresh section and only the switch
    // meets the raw size or the contents.
    sec->rawsize = c.rawsize;
    // One byte from the heap is enough to make contents non-null, and image frees it at the end.
    if (c.with_contents) sec->contents = static_cast<unsigned char *>(std::calloc(1, 1));
    // A refused switch must leave both the status and the size as they were, so the size is noted
    // first.
    kix_size_type size = sec->size;
    EXPECT_FALSE(kix_init_section_decompress_status(img.akix, sec));
    EXPECT_EQ(kix_get_error(), c.error);
    EXPECT_EQ(sec->compress_status, COMPRESS_SECTION_NONE);
    EXPECT_EQ(sec->size, size);
  }
}

TEST(CompressedSection, InflatingChecksTheDeclaredSize) {
  bytes data = payload(100);
  bytes stream = zlib_stream(data);
  // The same 100 bytes as two separate streams of 60 and 40. Declared as 100 they must inflate
  // into one run; declared as 60, the second stream is left over and the read still succeeds.
  bytes first = zlib_stream(bytes(data.begin(), data.begin() + 60));
  bytes second = zlib_stream(bytes(data.begin() + 60, data.end()));
  struct {
    const char *what;
    bytes section;
    bool ok;
  } cases[] = {
      {"exact size", join({header(100), stream}), true},
      {"two streams one after another", join({header(100), first, second}), true},
      {"declared one byte more", join({header(101), stream}), false},
      {"declared one byte less", join({header(99), stream}), false},
      {"only the first of two streams declared", join({header(60), first, second}), true},
      {"stream cut short", join({header(100), bytes(stream.begin(), stream.begin() + stream.size() / 2)}),
       false},
      {"not a zlib stream", join({header(100), bytes(20, 0xff)}), false},
      {"header and nothing after it", header(5), false},
      // Far more than these few bytes could inflate to: refused before a
      // buffer of that size is asked for.
      {"size that lies", join({header(std::uint64_t(1) << 40), stream}), false},
      {"size near 4 GiB", join({header(0xfffffff0u), stream}), false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    image img(c.section);
    asection *sec = img.section(".zdebug_info", 0, c.section.size());
    // The switch succeeds in every row, even for a header that lies, because only the header is
    // looked at here. The declared size is checked against the stream during the read.
    ASSERT_TRUE(kix_init_section_decompress_status(img.akix, sec));
    // Cleared so that the error checked below must come from the read and not from an earlier
    // call.
    kix_set_error(kix_error_no_error);
    heap_bytes got = read_full(img.akix, sec);
    if (c.ok) {
      ASSERT_NE(got, nullptr);
      // Compares the declared number of bytes, since that is what size holds now. For the row that
      // declares 60, only the first 60 bytes of data count.
      EXPECT_EQ(0, std::memcmp(got.get(), data.data(), static_cast<std::size_t>(sec->size)));
    } else {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(kix_get_error(), kix_error_bad_value);
    }
    // Success or not, the section keeps its decompression view.
    EXPECT_EQ(sec->compress_status, DECOMPRESS_SECTION_SIZED);
    EXPECT_EQ(sec->compressed_size, c.section.size());
    EXPECT_EQ(sec->rawsize, 0u);
  }
}

TEST(CompressedSection, ReadFailureOfTheRawBytesKeepsTheState) {
  bytes section = join({header(100), zlib_stream(payload(100))});
  image img(section);
  asection *sec = img.section(".zdebug_info", 0, section.size());
  ASSERT_TRUE(kix_init_section_decompress_status(img.akix, sec));
  // The file ends before the section does.
  static_cast<kix_in_memory *>(img.akix->iostream)->size = section.size() - 3;
  // The last three bytes of the stream are out of reach, so fetching the raw bytes fails before
  // there is anything complete to inflate. The section must keep its inflated and its compressed
  // size, as the read may have to change them for a while to fetch the raw bytes.
  EXPECT_EQ(read_full(img.akix, sec), nullptr);
  EXPECT_EQ(sec->compress_status, DECOMPRESS_SECTION_SIZED);
  EXPECT_EQ(sec->size, 100u);
  EXPECT_EQ(sec->compressed_size, section.size());
}

TEST(CompressedSection, EveryReadInflatesUntilTheResultIsCached) {
  bytes data = payload(100);
  bytes section = join({header(100), zlib_stream(data)});
  image img(section);
  asection *sec = img.section(".zdebug_info", 0, section.size());
  ASSERT_TRUE(kix_init_section_decompress_status(img.akix, sec));
  heap_bytes once = read_full(img.akix, sec);
  ASSERT_NE(once, nullptr);

  // Damaging the file shows that the second read goes back to it.
  img.file_bytes()[14] ^= 0xff;
  // Byte 14 is the first one after the 12-byte header and zlib's own two-byte header, so the
  // damage hits the deflate data. Flipping the same bits a second time restores the byte.
  EXPECT_EQ(read_full(img.akix, sec), nullptr);
  img.file_bytes()[14] ^= 0xff;

  kix_byte *cached = nullptr;
  ASSERT_TRUE(kix_get_full_section_contents(img.akix, sec, &cached));
  // The section takes over the buffer, which image later frees through contents. That is why
  // cached is not put into a heap_bytes.
  kix_cache_section_contents(sec, cached);
  EXPECT_EQ(sec->compress_status, COMPRESS_SECTION_DONE);
  EXPECT_NE(sec->flags & SEC_IN_MEMORY, 0u);
  EXPECT_EQ(sec->contents, cached);

  // The byte is damaged again and stays so. The read that follows can only succeed by taking the
  // data from memory.
  img.file_bytes()[14] ^= 0xff;
  heap_bytes copy = read_full(img.akix, sec);
  ASSERT_NE(copy, nullptr);
  // The read returns a copy and not the cached buffer. Otherwise copy and image would both free
  // the same block.
  EXPECT_NE(copy.get(), cached);
  EXPECT_EQ(0, std::memcmp(copy.get(), data.data(), data.size()));
}

TEST(CompressedSection, CallersBufferIsFilled) {
  bytes data = payload(100);
  bytes section = join({header(100), zlib_stream(data)});
  image img(section);
  asection *sec = img.section(".zdebug_info", 0, section.size());
  ASSERT_TRUE(kix_init_section_decompress_status(img.akix, sec));
  // The caller's buffer needs room for the inflated size, 100, and not for the size in the file. A
  // non-null pointer on entry means that the library fills this buffer and hands back the same
  // pointer.
  bytes mine(100);
  kix_byte *p = mine.data();
  ASSERT_TRUE(kix_get_full_section_contents(img.akix, sec, &p));
  EXPECT_EQ(p, mine.data());
  EXPECT_EQ(mine, data);
}

TEST(PlainSection, FullReadsOfUncompressedSections) {
  bytes file = join({bytes(4, 0), payload(40)});
  image img(file);
  asection *sec = img.section(".debug_info", 4, 40);
  heap_bytes got = read_full(img.akix, sec);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(0, std::memcmp(got.get(), payload(40).data(), 40));

  // A read past the file fails and leaves nothing behind.
  asection *beyond = img.section(".debug_line", 30, 40);
  EXPECT_EQ(read_full(img.akix, beyond), nullptr);

  // An empty section reads as nothing, successfully.
  asection *empty = img.section(".debug_str", 0, 0);
  // Called directly, because read_full returns null both for a failure and for an empty section.
  kix_byte *p = nullptr;
  EXPECT_TRUE(kix_get_full_section_contents(img.akix, empty, &p));
  EXPECT_EQ(p, nullptr);
}

TEST(Compressing, WritesTheHeaderAndAStreamThatInflatesBack) {
  bytes data = payload(0x1000);
  image img(data);
  asection *sec = img.section(".debug_info", 0, data.size());
  // The section's bytes are still only in the file, so this call has to load them before it
  // compresses. Afterwards contents holds header and stream, and size is their total length.
  ASSERT_TRUE(kix_init_section_compress_status(img.akix, sec));
  EXPECT_EQ(sec->compress_status, COMPRESS_SECTION_DONE);
  ASSERT_NE(sec->contents, nullptr);
  // The size 0x1000, highest byte first, ends in 0x10 and 0.
  const bytes expected_header = {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 0x10, 0};
  EXPECT_EQ(bytes(sec->contents, sec->contents + 12), expected_header);
  // On entry out_len is the room in the buffer, on return the number of bytes written. The stream
  // starts after the 12 header bytes, hence the offset and the shorter length.
  uLongf out_len = 0x1000;
  bytes back(0x1000);
  ASSERT_EQ(uncompress(back.data(), &out_len, sec->contents + 12, static_cast<uLong>(sec->size - 12)), Z_OK);
  EXPECT_EQ(out_len, 0x1000u);
  EXPECT_EQ(back, data);

  // A full read now hands out the compressed contents.
  heap_bytes got = read_full(img.akix, sec);
  ASSERT_NE(got, nullptr);
  // The section counts as done, so the read does not inflate anything: it returns the header and
  // the stream as they would be written.
  EXPECT_EQ(0, std::memcmp(got.get(), sec->contents, static_cast<std::size_t>(sec->size)));
}

TEST(Compressing, ReplacesTheSectionsOwnContents) {
  image img(bytes{}, write_direction);
  asection *sec = img.section(".debug_str", 0, 64);
  // Allocated with malloc because the section owns its contents and they are released with free.
  sec->contents = static_cast<unsigned char *>(std::malloc(64));
  std::memset(sec->contents, 'a', 64);
  // Kept for comparing the pointers only. After the call its bytes must not be read.
  unsigned char *old = sec->contents;
  ASSERT_TRUE(kix_compress_section_contents(img.akix, sec, old, 64));
  EXPECT_NE(sec->contents, old);
  // 0x40 is 64, the size before compression. The length 12 is given because the literal has zero
  // bytes inside, where a string comparison would stop.
  EXPECT_EQ(0, std::memcmp(sec->contents, "ZLIB\0\0\0\0\0\0\0\x40", 12));
  EXPECT_EQ(sec->compress_status, COMPRESS_SECTION_DONE);
}

TEST(Compressing, RefusesSectionsItCannotTake) {
  // Each row breaks one condition: the direction, a size above zero, no raw size, or a status of
  // none. The error is the same throughout.
  struct {
    const char *what;
    kix_direction direction;
    kix_size_type size;
    kix_size_type rawsize;
    unsigned int status;
  } cases[] = {
      {"descriptor open for writing", write_direction, 16, 0, COMPRESS_SECTION_NONE},
      {"empty section", read_direction, 0, 0, COMPRESS_SECTION_NONE},
      {"section with a raw size", read_direction, 16, 8, COMPRESS_SECTION_NONE},
      {"section sized for decompression", read_direction, 16, 0, DECOMPRESS_SECTION_SIZED},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    image img(payload(16), c.direction);
    asection *sec = img.section(".debug_info", 0, c.size);
    sec->rawsize = c.rawsize;
    sec->compress_status = c.status;
    EXPECT_FALSE(kix_init_section_compress_status(img.akix, sec));
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
    // A refusal has to come without loaded contents left behind in the section.
    EXPECT_EQ(sec->contents, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Objects whose debug sections a copying tool compressed.

struct object {
  kix *akix;
  // A fatal assertion cannot be used in a constructor, so a failed open is only recorded here.
  // Users of object must check akix before they go on.
  explicit object(const char *name)
      : akix(kix_test::open_and_probe(kix_test::fixture_path("compress", name))) {
    EXPECT_NE(akix, nullptr) << name;
  }
  ~object() {
    if (akix != nullptr) kix_close(akix);
  }
};

// Every ".zdebug_" section of the compressed object inflates to the bytes of
// the plain object's ".debug_" section.
void expect_same_debug_sections(const char *plain_name, const char *compressed_name) {
  const char *names[] = {"abbrev", "info", "str_offsets", "str", "addr", "line", "line_str"};
  object plain(plain_name), packed(compressed_name);
  ASSERT_TRUE(plain.akix && packed.akix);
  int compared = 0;
  for (const char *n : names) {
    std::string debug = std::string(".debug_") + n, zdebug = std::string(".zdebug_") + n;
    SCOPED_TRACE(zdebug);
    asection *ps = kix_get_section_by_name(plain.akix, debug.c_str());
    asection *zs = kix_get_section_by_name(packed.akix, zdebug.c_str());
    if (ps == nullptr && zs == nullptr) continue;  // the compiler emitted no such section
    // A section found in only one of the two objects is a failure and not a reason to skip it.
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(zs, nullptr);
    kix_byte *expected = nullptr;
    ASSERT_TRUE(kix_malloc_and_get_section(plain.akix, ps, &expected));
    heap_bytes expected_owner(expected);

    ASSERT_TRUE(kix_is_section_compressed(packed.akix, zs));
    ASSERT_TRUE(kix_init_section_decompress_status(packed.akix, zs));
    // Checked before inflating: a size read from the header in the wrong byte order would already
    // differ from the plain section's size.
    EXPECT_EQ(zs->size, ps->size);
    heap_bytes got = read_full(packed.akix, zs);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(0, std::memcmp(got.get(), expected, static_cast<std::size_t>(ps->size)));
    ++compared;
  }
  // Guards against passing without having compared anything, since names missing from both objects
  // are skipped.
  EXPECT_GE(compared, 3);
}

// The header's size is big-endian whatever the object's byte order.
TEST(CompressedObjects, LittleEndianZdebugSectionsInflate) {
  expect_same_debug_sections("plain.o", "zlib-gnu.o");
}

TEST(CompressedObjects, BigEndianZdebugSectionsInflate) {
  expect_same_debug_sections("plain-mips.o", "zlib-gnu-mips.o");
}

// Such a section keeps its .debug_ name and begins with an ELF structure instead of the "ZLIB"
// magic. It must give the same error as any section without the magic, so that a caller does not
// mistake it for a damaged one.
TEST(CompressedObjects, SectionsWithAnElfCompressionHeaderAreNotZlibSections) {
  object packed("zlib.o");
  ASSERT_NE(packed.akix, nullptr);
  asection *sec = kix_get_section_by_name(packed.akix, ".debug_info");
  ASSERT_NE(sec, nullptr);
  EXPECT_FALSE(kix_is_section_compressed(packed.akix, sec));
  EXPECT_FALSE(kix_init_section_decompress_status(packed.akix, sec));
  EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
}

}  // namespace
