// The open-file cache: its limit, closing the least recently used file and
// reopening it at its saved position.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kix_test_support.h"
#include "libkix.h"

namespace {

// The cache takes an eighth of the soft limit of open files, at least 10.
// A soft limit of 80 gives exactly 10; it is set before the cache first
// computes its limit, which it does once per process.
class CacheTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    struct rlimit rlim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rlim), 0);
    rlim.rlim_cur = 80;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rlim), 0);
  }

  void SetUp() override {
    ASSERT_EQ(kix_cache_max_open(), 10u);
    char tmpl[] = "/tmp/cache_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }

  void TearDown() override {
    kix_cache_close_all();
    for (const std::string &name : names) unlink(name.c_str());
    rmdir(dir.c_str());
  }

  // A file whose byte i is 'A' + n followed by the digits of i mod 10.
  std::string make_file(int n, size_t size = 64) {
    std::string name = dir + "/f" + std::to_string(n);
    std::string data;
    for (size_t i = 0; i < size; i++)
      data += i == 0 ? static_cast<char>('A' + n) : static_cast<char>('0' + i % 10);
    FILE *f = std::fopen(name.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    names.push_back(name);
    return name;
  }

  kix *new_descriptor(int n, kix_direction direction = read_direction) {
    auto k = std::make_unique<kix>();
    std::string name = n >= 0 ? make_file(n) : dir + "/out";
    if (n < 0) names.push_back(name);
    filenames.push_back(std::make_unique<std::string>(name));
    k->filename = filenames.back()->c_str();
    k->direction = direction;
    k->arch_info = &kix_default_arch_struct;
    descriptors.push_back(std::move(k));
    return descriptors.back().get();
  }

  static bool is_open(const kix *k) { return k->iostream != nullptr; }

  size_t open_count() const {
    size_t n = 0;
    for (const auto &k : descriptors) n += is_open(k.get());
    return n;
  }

  std::string dir;
  std::vector<std::string> names;
  std::vector<std::unique_ptr<std::string>> filenames;
  std::vector<std::unique_ptr<kix>> descriptors;
  kix_test::captured_errors errors;
};

std::string read_at(kix *k, file_ptr pos, size_t n) {
  std::string buf(n, '\0');
  if (kix_seek(k, pos, SEEK_SET) != 0) return "<seek failed>";
  file_ptr got = kix_bread(buf.data(), n, k);
  if (got < 0) return "<read failed>";
  buf.resize(static_cast<size_t>(got));
  return buf;
}

TEST_F(CacheTest, ThePastLimitOpenClosesTheLeastRecentlyUsedAndReopensIt) {
  std::vector<kix *> files;
  for (int i = 0; i < 10; i++) {
    files.push_back(new_descriptor(i));
    ASSERT_NE(kix_open_file(files.back()), nullptr);
    EXPECT_TRUE(files.back()->cacheable);
    EXPECT_EQ(files.back()->iovec, &cache_iovec);
  }
  // Use every file once, in order, leaving each 3 bytes in.
  for (int i = 0; i < 10; i++) EXPECT_EQ(read_at(files[i], 0, 3), std::string(1, 'A' + i) + "12");
  EXPECT_EQ(open_count(), 10u);

  files.push_back(new_descriptor(10));
  ASSERT_NE(kix_open_file(files.back()), nullptr);
  EXPECT_EQ(open_count(), 10u);
  EXPECT_FALSE(is_open(files[0]));  // the least recently used
  EXPECT_EQ(files[0]->where, 3u);   // its saved position

  // The next read of the closed file reopens it where it was, and makes
  // room by closing the now least recently used file.
  char buf[4];
  ASSERT_EQ(kix_bread(buf, 4, files[0]), 4);
  EXPECT_EQ(std::string(buf, 4), "3456");
  EXPECT_TRUE(is_open(files[0]));
  EXPECT_FALSE(is_open(files[1]));
  EXPECT_EQ(open_count(), 10u);
  EXPECT_EQ(read_at(files[1], 0, 2), "B1");
  EXPECT_TRUE(errors.empty());

  EXPECT_TRUE(kix_cache_close_all());
  EXPECT_EQ(open_count(), 0u);
}

// Reads of a file opened by name are served from a buffer the cache keeps;
// whatever the mix of small, straddling and large reads and seeks, the
// bytes, counts and errors are those of the file.
TEST_F(CacheTest, ReadsGiveTheFilesBytesWhereverTheyFall) {
  constexpr size_t size = 50000;
  kix *k = new_descriptor(0);
  ASSERT_NE(kix_open_file(k), nullptr);
  std::string data = std::string(1, 'A');
  for (size_t i = 1; i < size; i++) data += static_cast<char>('0' + i % 10);
  FILE *f = std::fopen(k->filename, "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);

  struct read_case {
    file_ptr pos;
    size_t count;
    size_t expected;
  };
  // The last rows step back to just before the read above them and across
  // the block boundary below it, then read the file's last bytes, alone and
  // in a read that runs past them.
  const read_case cases[] = {
      {0, 3, 3},        {2, 40, 40},         {16380, 10, 10},
      {16384, 1, 1},    {100, 40000, 40000}, {16383, 16386, 16386},
      {49990, 100, 10}, {size, 4, 0},        {60000, 4, 0},
      {7, 1, 1},        {5000, 8, 8},        {4990, 8, 8},
      {4095, 2, 2},     {49999, 1, 1},       {49151, 2000, 849},
  };
  for (const read_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "read " << c.count << " at " << c.pos);
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(read_at(k, c.pos, c.count), data.substr(std::min<size_t>(c.pos, size), c.expected));
    EXPECT_EQ(kix_get_error(), c.expected < c.count ? kix_error_file_truncated : kix_error_no_error);
    EXPECT_EQ(kix_tell(k), c.pos + static_cast<file_ptr>(c.expected));
  }
  // A seek before the start fails as the file's would and leaves the
  // position where it was.
  ASSERT_EQ(kix_seek(k, 30, SEEK_SET), 0);
  EXPECT_NE(kix_seek(k, -40, SEEK_CUR), 0);
  EXPECT_EQ(kix_get_error(), kix_error_file_truncated);
  EXPECT_EQ(kix_tell(k), 30);
  EXPECT_EQ(kix_get_size(k), static_cast<file_ptr>(size));
  EXPECT_TRUE(errors.empty());
}

TEST_F(CacheTest, FilesThatCannotBeReopenedByNameAreNeverClosed) {
  // Opened from a stream the caller gave: not cacheable, oldest in the ring.
  kix *given = new_descriptor(0);
  given->iostream = real_fopen(given->filename, "rb");
  ASSERT_TRUE(kix_cache_init(given));
  EXPECT_FALSE(given->cacheable);

  std::vector<kix *> files;
  for (int i = 1; i <= 12; i++) {
    files.push_back(new_descriptor(i));
    ASSERT_NE(kix_open_file(files.back()), nullptr);
  }
  EXPECT_TRUE(is_open(given));
  EXPECT_EQ(open_count(), 10u);
  EXPECT_FALSE(is_open(files[0]));
  EXPECT_FALSE(is_open(files[1]));
  EXPECT_FALSE(is_open(files[2]));
  EXPECT_EQ(read_at(given, 0, 2), "A1");
}

TEST_F(CacheTest, ADescriptorWithoutAStreamDoesNotEnterTheCache) {
  kix *k = new_descriptor(0);
  kix_set_error(kix_error_no_error);
  EXPECT_FALSE(kix_cache_init(k));
  EXPECT_EQ(k->iovec, nullptr);
  EXPECT_NE(kix_get_error(), kix_error_no_error);
  // Reading it fails cleanly instead of using a null stream.
  char buf[4];
  EXPECT_EQ(kix_bread(buf, 4, k), 0);
  // The cache is unaffected: ten real files still fit.
  for (int i = 1; i <= 10; i++) ASSERT_NE(kix_open_file(new_descriptor(i)), nullptr);
  EXPECT_EQ(open_count(), 10u);
  for (const auto &d : descriptors) {
    if (d.get() != k) {
      EXPECT_TRUE(is_open(d.get()));
    }
  }
}

TEST_F(CacheTest, OpenersGoThroughTheCache) {
  // A null stream handed to the stream opener fails the open.
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_openstreamr("given", nullptr, nullptr), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);

  // A file opened from a file descriptor is never closed by the cache;
  // files opened by name are.
  std::string fd_name = make_file(0);
  int fd = open(fd_name.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  kix *from_fd = kix_fdopenr(fd_name.c_str(), nullptr, fd);
  ASSERT_NE(from_fd, nullptr);
  std::vector<kix *> named;
  for (int i = 1; i <= 11; i++) {
    std::string name = make_file(i);
    filenames.push_back(std::make_unique<std::string>(name));
    named.push_back(kix_openr(filenames.back()->c_str(), nullptr));
    ASSERT_NE(named.back(), nullptr);
  }
  EXPECT_TRUE(is_open(from_fd));
  EXPECT_FALSE(is_open(named[0]));
  EXPECT_FALSE(is_open(named[1]));
  char buf[2];
  ASSERT_EQ(kix_bread(buf, 2, named[0]), 2);
  EXPECT_EQ(std::string(buf, 2), "B1");
  for (kix *k : named) EXPECT_TRUE(kix_close(k));
  EXPECT_TRUE(kix_close(from_fd));
}

TEST_F(CacheTest, AFileRemovedWhileClosedFailsWithAReport) {
  std::vector<kix *> files;
  for (int i = 0; i < 11; i++) {
    files.push_back(new_descriptor(i));
    ASSERT_NE(kix_open_file(files.back()), nullptr);
  }
  ASSERT_FALSE(is_open(files[0]));
  unlink(files[0]->filename);
  char buf[4];
  EXPECT_EQ(kix_bread(buf, 4, files[0]), 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].format, "reopening %B: %s\n");
  EXPECT_EQ(kix_get_error(), kix_error_system_call);
}

TEST_F(CacheTest, ArchiveMembersUseTheArchivesStream) {
  kix *archive = new_descriptor(0);
  ASSERT_NE(kix_open_file(archive), nullptr);
  archive->format = kix_archive;
  areltdata header{};
  header.parsed_size = 10;
  kix member{};
  member.my_archive = archive;
  member.origin = 20;
  member.arelt_data = &header;
  member.iovec = archive->iovec;
  member.direction = read_direction;

  EXPECT_EQ(read_at(&member, 0, 4), "0123");
  EXPECT_EQ(member.iostream, nullptr);
  EXPECT_EQ(kix_tell(&member), 4);
  // Push the archive out of the cache; the member's next read reopens it.
  for (int i = 1; i <= 10; i++) ASSERT_NE(kix_open_file(new_descriptor(i)), nullptr);
  EXPECT_FALSE(is_open(archive));
  EXPECT_EQ(read_at(&member, 6, 8), "6789");  // stops at the member's end
  EXPECT_TRUE(is_open(archive));
  // Closing a member closes nothing.
  EXPECT_EQ(member.iovec->bclose(&member), 0);
  EXPECT_TRUE(is_open(archive));
  member.arelt_data = nullptr;
}

TEST_F(CacheTest, AReopenedOutputKeepsWhatWasWritten) {
  kix *out = new_descriptor(-1, write_direction);
  ASSERT_NE(kix_open_file(out), nullptr);
  EXPECT_TRUE(out->opened_once);
  ASSERT_EQ(kix_bwrite("first,", 6, out), 6);
  for (int i = 1; i <= 10; i++) ASSERT_NE(kix_open_file(new_descriptor(i)), nullptr);
  EXPECT_FALSE(is_open(out));
  ASSERT_EQ(kix_bwrite("second", 6, out), 6);
  EXPECT_TRUE(kix_cache_close(out));
  EXPECT_FALSE(is_open(out));

  FILE *f = std::fopen(out->filename, "rb");
  ASSERT_NE(f, nullptr);
  char buf[32] = {};
  size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "first,second");
}

TEST_F(CacheTest, AShortReadIsTruncationAndALargeReadIsWhole) {
  kix *small = new_descriptor(0);
  ASSERT_NE(kix_open_file(small), nullptr);
  char buf[100];
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_bread(buf, 100, small), 64);
  EXPECT_EQ(kix_get_error(), kix_error_file_truncated);

  // 20 MiB and a bit: read in 8 MiB pieces, returned as one count.
  std::string name = dir + "/big";
  names.push_back(name);
  const size_t big_size = 20 * 1024 * 1024 + 5;
  std::vector<char> data(big_size);
  for (size_t i = 0; i < big_size; i++) data[i] = static_cast<char>(i * 7 + i / 4096);
  FILE *f = std::fopen(name.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  descriptors.push_back(std::make_unique<kix>());
  kix *big = descriptors.back().get();
  big->filename = name.c_str();
  big->direction = read_direction;
  ASSERT_NE(kix_open_file(big), nullptr);
  std::vector<char> got(big_size + 10);
  EXPECT_EQ(kix_bread(got.data(), got.size(), big), static_cast<file_ptr>(big_size));
  got.resize(big_size);
  EXPECT_TRUE(got == data);
  EXPECT_TRUE(kix_cache_close(big));
}

}  // namespace
