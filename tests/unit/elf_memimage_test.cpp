// ELF images read from a process's memory: a shared object mapped into a
// buffer reads back with its dynamic symbols; images made here by hand
// show the load base, the trimming of the image, the clearing of section
// headers left out of it, damaged headers and failing reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "kix_test_support.h"

namespace {

using kix_test::fixture_path;
using kix_test::kix_ptr;

// The memory the read routine serves: BYTES at BASE.  Reads outside it
// fail with EFAULT; FAIL_AT, when not 0, makes that call (counting from 1)
// fail with EIO.
struct fake_memory {
  kix_vma base = 0;
  std::vector<unsigned char> bytes;
  unsigned int fail_at = 0;
  struct read {
    kix_vma vma;
    kix_size_type len;
  };
  std::vector<read> reads;
};
fake_memory memory;

int read_memory(kix_vma vma, kix_byte *buf, kix_size_type len) {
  memory.reads.push_back({vma, len});
  if (memory.fail_at != 0 && memory.reads.size() == memory.fail_at) return EIO;
  if (vma < memory.base || vma - memory.base > memory.bytes.size() ||
      len > memory.bytes.size() - (vma - memory.base))
    return EFAULT;
  std::memcpy(buf, memory.bytes.data() + (vma - memory.base), len);
  return 0;
}

std::vector<unsigned char> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t get_le(const std::vector<unsigned char> &b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n; i-- > 0;) v = (v << 8) | b.at(at + i);
  return v;
}

void put_le(std::vector<unsigned char> &b, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; i++, v >>= 8) b.at(at + i) = static_cast<unsigned char>(v);
}

// Maps the PT_LOAD segments of a 64-bit little-endian FILE the way a loader
// does, whole pages of the file at their page-aligned addresses, into
// memory at BASE.
void map_file(const std::vector<unsigned char> &file, kix_vma base) {
  memory = fake_memory{};
  memory.base = base;
  const std::uint64_t phoff = get_le(file, 32, 8);
  const unsigned int phnum = static_cast<unsigned int>(get_le(file, 56, 2));
  for (unsigned int i = 0; i < phnum; i++) {
    const std::size_t p = phoff + i * 56;
    if (get_le(file, p, 4) != PT_LOAD) continue;
    const std::uint64_t offset = get_le(file, p + 8, 8), vaddr = get_le(file, p + 16, 8);
    const std::uint64_t filesz = get_le(file, p + 32, 8), align = get_le(file, p + 48, 8);
    const std::uint64_t from = offset & ~(align - 1), to = (offset + filesz + align - 1) & ~(align - 1);
    const std::uint64_t at = vaddr & ~(align - 1);
    if (memory.bytes.size() < at + (to - from)) memory.bytes.resize(at + (to - from));
    for (std::uint64_t k = from; k < to && k < file.size(); k++) memory.bytes[at + (k - from)] = file[k];
  }
}

// One line per dynamic symbol: name, value, flags and section.
std::vector<std::string> dynamic_symbol_lines(kix *akix) {
  std::vector<std::string> lines;
  for (asymbol *s : kix_test::read_symbols(akix, true)) {
    if (!s) break;
    char line[200];
    std::snprintf(line, sizeof line, "%s %llx %x %s", s->name, static_cast<unsigned long long>(s->value),
                  s->flags, s->section->name);
    lines.push_back(line);
  }
  return lines;
}

class MemoryImage : public testing::Test {
 protected:
  void SetUp() override {
    path_ = fixture_path("elf-memimage", "libimage-x86_64.so");
    templ_.reset(kix_test::open_and_probe(path_));
    ASSERT_NE(templ_, nullptr);
    ASSERT_EQ(templ_->xvec, &kix_elf64_little_generic_vec);
  }

  std::string path_;
  kix_ptr templ_;
};

TEST_F(MemoryImage, MappedSharedObjectListsItsDynamicSymbols) {
  const std::vector<unsigned char> file = file_bytes(path_);
  ASSERT_GT(file.size(), 64u);
  const kix_vma base = 0x7ffd00000000;
  map_file(file, base);
  kix_vma loadbase = 1;
  kix_ptr image(kix_elf_kix_from_remote_memory(templ_.get(), base, &loadbase, read_memory));
  ASSERT_NE(image, nullptr);
  // The segment holding the header starts at address 0 of the file.
  EXPECT_EQ(loadbase, base);
  EXPECT_STREQ(image->filename, "<in-memory>");
  EXPECT_EQ(image->xvec, templ_->xvec);
  // The section headers end the file and lie inside the segment's last
  // page, so the image is the whole file.
  EXPECT_EQ(kix_get_size(image.get()), static_cast<file_ptr>(file.size()));
  ASSERT_TRUE(kix_check_format(image.get(), kix_object));
  const std::vector<std::string> want = dynamic_symbol_lines(templ_.get());
  EXPECT_EQ(want.size(), 3u);
  EXPECT_EQ(dynamic_symbol_lines(image.get()), want);
}

// ---------------------------------------------------------------------------
// Images made by hand: a 64-bit little-endian ELF header with its program
// headers right after it.

struct segment {
  std::uint32_t type;
  std::uint64_t offset, vaddr, filesz, align;
};

std::vector<unsigned char> make_header(const std::vector<segment> &segs, std::uint64_t shoff = 0,
                                       unsigned int shnum = 0, unsigned int phentsize = 56) {
  std::vector<unsigned char> h(64 + segs.size() * 56, 0);
  const unsigned char ident[] = {0x7f, 'E', 'L', 'F', ELFCLASS64, ELFDATA2LSB, EV_CURRENT};
  std::memcpy(h.data(), ident, sizeof ident);
  put_le(h, 16, ET_DYN, 2);
  put_le(h, 18, EM_X86_64, 2);
  put_le(h, 20, EV_CURRENT, 4);
  put_le(h, 32, 64, 8);  // e_phoff
  put_le(h, 40, shoff, 8);
  put_le(h, 52, 64, 2);  // e_ehsize
  put_le(h, 54, phentsize, 2);
  put_le(h, 56, segs.size(), 2);
  put_le(h, 58, 64, 2);  // e_shentsize
  put_le(h, 60, shnum, 2);
  put_le(h, 62, shnum ? shnum - 1 : 0, 2);  // e_shstrndx
  for (std::size_t i = 0; i < segs.size(); i++) {
    const std::size_t p = 64 + i * 56;
    put_le(h, p, segs[i].type, 4);
    put_le(h, p + 4, PF_R, 4);
    put_le(h, p + 8, segs[i].offset, 8);
    put_le(h, p + 16, segs[i].vaddr, 8);
    put_le(h, p + 24, segs[i].vaddr, 8);
    put_le(h, p + 32, segs[i].filesz, 8);
    put_le(h, p + 40, segs[i].filesz, 8);
    put_le(h, p + 48, segs[i].align, 8);
  }
  return h;
}

// Memory of SIZE bytes at BASE that starts with HEADER; the rest is filled
// with 0xaa so that copied bytes can be told from the image's zeros.
void serve(kix_vma base, const std::vector<unsigned char> &header, std::size_t size = 0x4000) {
  memory = fake_memory{};
  memory.base = base;
  memory.bytes.assign(size, 0xaa);
  std::copy(header.begin(), header.end(), memory.bytes.begin());
}

std::vector<unsigned char> image_bytes(kix *image) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(kix_get_size(image)));
  EXPECT_EQ(kix_seek(image, 0, SEEK_SET), 0);
  EXPECT_EQ(kix_bread(bytes.data(), bytes.size(), image), static_cast<file_ptr>(bytes.size()));
  return bytes;
}

TEST_F(MemoryImage, LoadBaseComesFromTheSegmentHoldingTheHeader) {
  const auto header = make_header({{PT_LOAD, 0, 0x7fff0000, 0x100, 0x1000}});
  serve(0x7fff0000, header);
  kix_vma loadbase = 1;
  kix_ptr image(kix_elf_kix_from_remote_memory(templ_.get(), 0x7fff0000, &loadbase, read_memory));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(loadbase, 0u);
  // Header, program headers, then the segment's data up to its end.
  ASSERT_EQ(memory.reads.size(), 3u);
  EXPECT_EQ(memory.reads[0].vma, 0x7fff0000u);
  EXPECT_EQ(memory.reads[0].len, 64u);
  EXPECT_EQ(memory.reads[1].vma, 0x7fff0040u);
  EXPECT_EQ(memory.reads[1].len, 56u);
  EXPECT_EQ(memory.reads[2].vma, 0x7fff0000u);
  EXPECT_EQ(memory.reads[2].len, 0x100u);
  EXPECT_EQ(kix_get_size(image.get()), 0x100);
}

// Section headers inside the last segment's page keep the image that long;
// beyond it, the image ends with the segment's data and the header copy
// names no section headers.
TEST_F(MemoryImage, SectionHeadersOutsideTheImageAreCleared) {
  struct row {
    std::uint64_t shoff;
    file_ptr size;
    bool kept;
  };
  for (const row &r : {row{0x180, 0x200, true}, row{0x2000, 0x100, false}}) {
    SCOPED_TRACE(r.shoff);
    const auto header = make_header({{PT_LOAD, 0, 0, 0x100, 0x1000}}, r.shoff, 2);
    serve(0x10000, header);
    kix_ptr image(kix_elf_kix_from_remote_memory(templ_.get(), 0x10000, nullptr, read_memory));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(kix_get_size(image.get()), r.size);
    const std::vector<unsigned char> bytes = image_bytes(image.get());
    EXPECT_EQ(get_le(bytes, 40, 8), r.kept ? r.shoff : 0);
    EXPECT_EQ(get_le(bytes, 60, 2), r.kept ? 2u : 0u);
    EXPECT_EQ(get_le(bytes, 62, 2), r.kept ? 1u : 0u);
    // Past the header the image holds what memory held.
    EXPECT_EQ(bytes[header.size()], 0xaa);
  }
}

TEST_F(MemoryImage, DamagedHeadersAreTheWrongFormat) {
  const segment load{PT_LOAD, 0, 0, 0x100, 0x1000};
  struct row {
    const char *what;
    std::vector<unsigned char> header;
  };
  std::vector<row> rows = {
      {"no loadable segment",
       make_header({{PT_NOTE, 0x40, 0x40, 0x20, 4}, {PT_DYNAMIC, 0x80, 0x80, 0x20, 8}})},
      {"no program headers", make_header({})},
      {"wrong program header size", make_header({load}, 0, 0, 32)},
  };
  rows.push_back({"32-bit class", make_header({load})});
  rows.back().header[EI_CLASS] = ELFCLASS32;
  rows.push_back({"big-endian data", make_header({load})});
  rows.back().header[EI_DATA] = ELFDATA2MSB;
  rows.push_back({"version 2", make_header({load})});
  rows.back().header[EI_VERSION] = 2;
  rows.push_back({"no magic", make_header({load})});
  rows.back().header[1] = 'e';
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    serve(0x10000, r.header);
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(kix_elf_kix_from_remote_memory(templ_.get(), 0x10000, nullptr, read_memory), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
  }
}

// A failing read gives no descriptor, the system-call error and the
// routine's answer in errno: at the header, and at the second segment.
TEST_F(MemoryImage, FailingReadsGiveNothing) {
  struct row {
    unsigned int fail_at;
    int err;
  };
  for (const row &r : {row{0, EFAULT}, row{4, EIO}}) {
    SCOPED_TRACE(r.fail_at);
    const auto header =
        make_header({{PT_LOAD, 0, 0, 0x100, 0x1000}, {PT_LOAD, 0x1000, 0x1000, 0x100, 0x1000}});
    serve(0x10000, header);
    memory.fail_at = r.fail_at;
    // The header lies outside the served memory when the first read fails.
    const kix_vma at = r.fail_at == 0 ? 0x100000 : 0x10000;
    errno = 0;
    EXPECT_EQ(kix_elf_kix_from_remote_memory(templ_.get(), at, nullptr, read_memory), nullptr);
    EXPECT_EQ(kix_get_error(), kix_error_system_call);
    EXPECT_EQ(errno, r.err);
  }
}

// The image ends with the last segment in header order; an earlier one
// that starts past that end has nothing in the image and is not read.
TEST_F(MemoryImage, SegmentStartingPastTheImageIsSkipped) {
  const auto header = make_header({{PT_LOAD, 0x1000, 0x1000, 0x100, 1}, {PT_LOAD, 0, 0, 0x80 + 0x20, 1}});
  serve(0x10000, header);
  kix_ptr image(kix_elf_kix_from_remote_memory(templ_.get(), 0x10000, nullptr, read_memory));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(kix_get_size(image.get()), 0xa0);
  ASSERT_EQ(memory.reads.size(), 3u);
  EXPECT_EQ(memory.reads[2].vma, 0x10000u);
  EXPECT_EQ(memory.reads[2].len, 0xa0u);
}

// An image shorter than an ELF header still holds the whole header.
TEST_F(MemoryImage, ImageShorterThanTheHeaderGrowsToIt) {
  const auto header = make_header({{PT_LOAD, 0, 0, 0x10, 1}});
  serve(0x10000, header);
  kix_ptr image(kix_elf_kix_from_remote_memory(templ_.get(), 0x10000, nullptr, read_memory));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(kix_get_size(image.get()), 64);
  const std::vector<unsigned char> bytes = image_bytes(image.get());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), header.begin()));
}

TEST(MemoryImageEntry, NeedsAnElfTemplate) {
  kix srec{};
  srec.xvec = kix_find_target("srec", nullptr);
  ASSERT_NE(srec.xvec, nullptr);
  EXPECT_EQ(kix_elf_kix_from_remote_memory(&srec, 0, nullptr, read_memory), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

}  // namespace
