// The I/O layer: positions, archive-member origins and bounds, in-memory
// files and the caller-callback stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libkix.h"

namespace {

// ---------------------------------------------------------------------------
// In-memory files.

struct memory_file {
  kix akix{};
  // Sets up by hand what an open call would otherwise provide: stream, I/O table, direction and
  // the in-memory flag. Without initial contents the buffer stays null and the size 0, so the
  // first write has to allocate.
  explicit memory_file(kix_direction direction, const std::string &initial = "") {
    // Zeroed, so buffer and size are valid as "empty" when no contents are given.
    auto *bim = static_cast<kix_in_memory *>(std::calloc(1, sizeof(kix_in_memory)));
    if (!initial.empty()) {
      // Capacity follows the 128-byte rule even for contents given up front.
      bim->buffer = static_cast<kix_byte *>(std::calloc(1, (initial.size() + 127) / 128 * 128));
      std::memcpy(bim->buffer, initial.data(), initial.size());
      // The size is the true length and not the rounded capacity: 10 bytes get a block of 128 but
      // a size of 10, and 300 bytes get 384.
      bim->size = initial.size();
    }
    akix.iostream = bim;
    akix.iovec = &_kix_memory_iovec;
    akix.direction = direction;
    akix.flags = KIX_IN_MEMORY;
    akix.arch_info = &kix_default_arch_struct;
  }
  ~memory_file() {
    // A test may call bclose itself, which nulls iostream; the check keeps the file from being
    // closed twice.
    if (akix.iostream) akix.iovec->bclose(&akix);
  }
  kix_in_memory *bim() const { return static_cast<kix_in_memory *>(akix.iostream); }
  std::string contents() const {
    // Built from pointer and size, so zero bytes inside the data are kept and no terminator is
    // needed.
    return std::string(reinterpret_cast<const char *>(bim()->buffer), bim()->size);
  }
};

TEST(MemoryFile, WritingPastTheEndLeavesZeros) {
  memory_file f(write_direction);
  // In a file open for writing, a seek past the end succeeds. The gap from 0 to 199 must read as
  // zeros, and the write then ends at 210, which needs a second 128-byte step.
  ASSERT_EQ(kix_seek(&f.akix, 200, SEEK_SET), 0);
  ASSERT_EQ(kix_bwrite("0123456789", 10, &f.akix), 10);
  EXPECT_EQ(f.bim()->size, 210u);
  EXPECT_EQ(kix_tell(&f.akix), 210);
  EXPECT_EQ(f.contents(), std::string(200, '\0') + "0123456789");
}

TEST(MemoryFile, GrowsAcrossTheCapacityBoundaryAndReadsBack) {
  // Both directions, because the same descriptor is written and then read back.
  memory_file f(both_direction);
  std::string data;
  for (int i = 0; i < 300; i++) data += static_cast<char>('a' + i % 26);
  // Writes of odd sizes cross the 128-byte steps at different points.
  for (size_t done = 0; done < data.size(); done += 37)
    ASSERT_EQ(kix_bwrite(data.data() + done, std::min<size_t>(37, data.size() - done), &f.akix),
              static_cast<file_ptr>(std::min<size_t>(37, data.size() - done)));
  // Steps of 37 give eight full writes and a last one of 4. The fourth covers 111 to 147 and
  // crosses 128; the seventh covers 222 to 258 and crosses 256.
  EXPECT_EQ(f.contents(), data);
  // Overwrite in the middle, then read everything back.
  ASSERT_EQ(kix_seek(&f.akix, 126, SEEK_SET), 0);
  // Bytes 126 to 129 lie on both sides of the 128 step. The position is then 130, so seeking back
  // 10 lands on 120.
  ASSERT_EQ(kix_bwrite("XYZW", 4, &f.akix), 4);
  ASSERT_EQ(kix_seek(&f.akix, -10, SEEK_CUR), 0);
  EXPECT_EQ(kix_tell(&f.akix), 120);
  char buf[16] = {};
  ASSERT_EQ(kix_bread(buf, 12, &f.akix), 12);
  // Twelve bytes from 120: six old ones, the four just written, then two old ones. The overwrite
  // must neither shift nor cut off what follows it.
  EXPECT_EQ(std::string(buf, 12), data.substr(120, 6) + "XYZW" + data.substr(130, 2));
  // Seeking past the end of a writable file extends it with zeros.
  ASSERT_EQ(kix_seek(&f.akix, 500, SEEK_SET), 0);
  EXPECT_EQ(f.bim()->size, 500u);
  EXPECT_EQ(f.contents().substr(300), std::string(200, '\0'));
}

TEST(MemoryFile, ReadingPastTheEndIsTruncated) {
  memory_file f(read_direction, "0123456789");
  char buf[32];
  ASSERT_EQ(kix_seek(&f.akix, 6, SEEK_SET), 0);
  kix_set_error(kix_error_no_error);
  // From position 6 only four of the ten bytes remain. A short read returns what there is and sets
  // the error as well, so a caller can't rely on the count being negative.
  EXPECT_EQ(kix_bread(buf, 20, &f.akix), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(kix_get_error(), kix_error_file_truncated);
  // Cleared so that the next check sees the error of the second read, which starts exactly at the
  // end and returns 0.
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_bread(buf, 1, &f.akix), 0);
  EXPECT_EQ(kix_get_error(), kix_error_file_truncated);
}

TEST(MemoryFile, SeekingPastTheEndOfAnInputFails) {
  memory_file f(read_direction, "0123456789");
  kix_set_error(kix_error_no_error);
  // Unlike a writable file, an input can't be extended, so the same kind of seek fails here and
  // the size stays 10.
  EXPECT_EQ(kix_seek(&f.akix, 50, SEEK_SET), -1);
  EXPECT_EQ(kix_get_error(), kix_error_file_truncated);
  EXPECT_EQ(kix_tell(&f.akix), 10);  // left at the end
  EXPECT_EQ(f.bim()->size, 10u);

  // From 10, going back 20 would give -10. The seek fails and the position is held at 0, the
  // nearest valid place.
  EXPECT_EQ(kix_seek(&f.akix, -20, SEEK_CUR), -1);
  EXPECT_EQ(kix_tell(&f.akix), 0);
  EXPECT_EQ(kix_get_error(), kix_error_file_truncated);
}

TEST(MemoryFile, AFailedGrowthKeepsTheData) {
  memory_file f(write_direction);
  ASSERT_EQ(kix_bwrite("keep me", 7, &f.akix), 7);
  // Kept to show that the failed write leaves the same block in place, not just equal bytes in a
  // new one.
  const kix_byte *buffer = f.bim()->buffer;

  // A write the buffer cannot grow for: fails, nothing lost, position kept.
  static const char small[8] = {};
  // The source has just eight bytes, so the call must give up on the 4 GiB size before it copies,
  // or it would read far outside the array.
  EXPECT_EQ(kix_bwrite(small, 1ull << 32, &f.akix), -1);
  EXPECT_EQ(f.bim()->buffer, buffer);
  EXPECT_EQ(f.contents(), "keep me");
  EXPECT_EQ(kix_tell(&f.akix), 7);

  // The same for a seek that would extend the file.
  EXPECT_EQ(kix_seek(&f.akix, 1ll << 32, SEEK_SET), -1);
  EXPECT_EQ(f.contents(), "keep me");
  EXPECT_EQ(kix_tell(&f.akix), 7);

  // The file still works afterwards.
  ASSERT_EQ(kix_bwrite("!", 1, &f.akix), 1);
  EXPECT_EQ(f.contents(), "keep me!");
}

TEST(MemoryFile, StatSizeAndNoMapping) {
  memory_file f(read_direction, std::string(300, 'x'));
  struct stat sb;
  ASSERT_EQ(kix_stat(&f.akix, &sb), 0);
  EXPECT_EQ(sb.st_size, 300);
  EXPECT_EQ(kix_get_size(&f.akix), 300);
  EXPECT_EQ(kix_get_mtime(&f.akix), 0);
  EXPECT_EQ(kix_flush(&f.akix), 0);
  // The expected value is the pointer with all bits set, the same form in which mmap reports
  // failure; a null check would miss it.
  EXPECT_EQ(kix_mmap(&f.akix, nullptr, 10, 0, 0, 0, nullptr, nullptr),
            reinterpret_cast<void *>(~std::uintptr_t(0)));
  // Closes by hand to see the result and the cleared iostream; the destructor then finds null and
  // does nothing.
  EXPECT_EQ(f.akix.iovec->bclose(&f.akix), 0);
  EXPECT_EQ(f.akix.iostream, nullptr);
}

// ---------------------------------------------------------------------------
// Caller callbacks, used here also as the shared stream of an archive and
// its members.

struct callback_file {
  std::string data;
  // The counters let a test tell whether the stream was really called, which the returned data
  // alone can't show.
  int preads = 0;
  int closes = 0;
};

// Reads at a given offset and keeps no position, so the stream layer has to track where it is. A
// read at the very end gives 0, one beyond it or before 0 gives -1, and one that runs over the end
// is shortened.
file_ptr test_pread(kix *, void *stream, void *buf, file_ptr nbytes, file_ptr offset) {
  auto *cf = static_cast<callback_file *>(stream);
  cf->preads++;
  if (offset < 0 || static_cast<size_t>(offset) > cf->data.size()) return -1;
  size_t n = std::min<size_t>(static_cast<size_t>(nbytes), cf->data.size() - static_cast<size_t>(offset));
  std::memcpy(buf, cf->data.data() + offset, n);
  return static_cast<file_ptr>(n);
}

int test_close(kix *, void *stream) {
  static_cast<callback_file *>(stream)->closes++;
  // An unusual value, so the test can see that bclose hands on the callback's own result.
  return 7;
}

int test_stat(kix *, void *stream, struct stat *sb) {
  // Fills in the size and nothing else; the other fields then show what the caller put there
  // beforehand.
  sb->st_size = static_cast<off_t>(static_cast<callback_file *>(stream)->data.size());
  return 0;
}

// Counts the stream calls a descriptor makes.
int seeks = 0;
int counting_bseek(kix *akix, file_ptr offset, int whence) {
  seeks++;
  return opncls_iovec.bseek(akix, offset, whence);
}
const kix_iovec counting_iovec = [] {
  // A copy of the callback table with just the seek replaced, so the other operations run the
  // library's own code.
  kix_iovec v = opncls_iovec;
  v.bseek = counting_bseek;
  return v;
}();

// The descriptor points to vec and vec points to file, all inside this object, so it must stay
// where it was built: a copy would still refer to the original.
struct callback_kix {
  callback_file file;
  opncls vec{};
  kix akix{};
  explicit callback_kix(std::string data) {
    file.data = std::move(data);
    vec.stream = &file;
    vec.pread = test_pread;
    vec.close = test_close;
    vec.stat = test_stat;
    akix.iostream = &vec;
    akix.iovec = &counting_iovec;
    akix.direction = read_direction;
    akix.filename = "outer.a";
  }
};

// A member sharing its archive's stream, as archive reading makes one.
struct member_kix {
  // Holds the member's size, which limits reads. It is part of this object and not allocated, so
  // the destructor drops the descriptor's pointer to it.
  areltdata header{};
  kix akix{};
  member_kix(kix *archive, ufile_ptr origin, kix_size_type size) {
    header.parsed_size = size;
    akix.arelt_data = &header;
    akix.my_archive = archive;
    akix.origin = origin;
    // Borrowed from the archive, which must outlive the member. A seek or read through either one
    // moves the same stream.
    akix.iostream = archive->iostream;
    akix.iovec = archive->iovec;
    akix.direction = read_direction;
  }
  ~member_kix() { akix.arelt_data = nullptr; }
};

// Below 256 each byte equals its own offset, so one byte read tells where in the archive it came
// from.
std::string numbered_bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>(i & 0xff);
  return s;
}

TEST(ArchiveMember, ReadsStopAtTheMembersEnd) {
  callback_kix archive(numbered_bytes(400));
  // Marks the outer descriptor as a container, which the position arithmetic for its members
  // relies on.
  archive.akix.format = kix_archive;
  member_kix member(&archive.akix, 150, 100);
  char buf[128];

  ASSERT_EQ(kix_seek(&member.akix, 90, SEEK_SET), 0);
  EXPECT_EQ(archive.vec.where, 240);  // the archive's stream, at origin + 90
  // The member has 100 bytes and 90 are behind the position, so 10 come back although the archive
  // itself has 150 more to give.
  EXPECT_EQ(kix_bread(buf, 100, &member.akix), 10);
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 240);
  EXPECT_EQ(kix_tell(&member.akix), 100);  // relative to the member's start

  int before = archive.file.preads;
  EXPECT_EQ(kix_bread(buf, 100, &member.akix), 0);
  EXPECT_EQ(archive.file.preads, before);  // the stream was not touched
}

TEST(ArchiveMember, NestedOriginsAddUp) {
  callback_kix archive(numbered_bytes(400));
  archive.akix.format = kix_archive;
  member_kix inner_archive(&archive.akix, 100, 250);
  inner_archive.akix.format = kix_archive;
  // The member starts at 60 within the inner archive, which starts at 100 within the outer one, so
  // its first byte is at 160 in the stream.
  member_kix member(&inner_archive.akix, 60, 50);

  ASSERT_EQ(kix_seek(&member.akix, 0, SEEK_SET), 0);
  EXPECT_EQ(archive.vec.where, 160);
  char buf[4];
  ASSERT_EQ(kix_bread(buf, 4, &member.akix), 4);
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 160);
  EXPECT_EQ(kix_tell(&member.akix), 4);
  // Seen from the inner archive the shared stream is at 164 - 100 = 64, though nothing was read
  // through that descriptor.
  EXPECT_EQ(kix_tell(&inner_archive.akix), 64);
  // Relative to the member's 4 this goes to 10, and in the stream to 100 + 60 + 10 = 170. The
  // member's own where field holds the relative number.
  ASSERT_EQ(kix_seek(&member.akix, 6, SEEK_CUR), 0);
  EXPECT_EQ(archive.vec.where, 170);
  EXPECT_EQ(member.akix.where, 10u);
}

TEST(KixSeek, APlainFileSkipsASeekToWhereItIs) {
  callback_kix plain(numbered_bytes(64));
  // The counter is shared by all descriptors that use the counting table, so it is reset before
  // use.
  seeks = 0;
  ASSERT_EQ(kix_seek(&plain.akix, 20, SEEK_SET), 0);
  EXPECT_EQ(seeks, 1);
  ASSERT_EQ(kix_seek(&plain.akix, 20, SEEK_SET), 0);
  EXPECT_EQ(seeks, 1);
  ASSERT_EQ(kix_seek(&plain.akix, 0, SEEK_CUR), 0);
  EXPECT_EQ(seeks, 1);

  // An archive shares its stream with its members, so it always seeks.
  plain.akix.format = kix_archive;
  // The position is already 20, yet the count rises: a member may have moved the stream without
  // the archive's own position showing it.
  ASSERT_EQ(kix_seek(&plain.akix, 20, SEEK_SET), 0);
  EXPECT_EQ(seeks, 2);
}

TEST(CallbackStream, Operations) {
  callback_kix c(numbered_bytes(32));
  char buf[8];
  ASSERT_EQ(kix_seek(&c.akix, 30, SEEK_SET), 0);
  // Two of the eight bytes asked for are left before the end at 32.
  EXPECT_EQ(kix_bread(buf, 8, &c.akix), 2);
  EXPECT_EQ(kix_tell(&c.akix), 32);

  // Read-only: a write fails, and the short write is a system-call error.
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_bwrite("x", 1, &c.akix), -1);
  EXPECT_EQ(kix_get_error(), kix_error_system_call);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(kix_tell(&c.akix), 32);

  // Called through the table to reach the stream's own seek, which has no way to work from the
  // end.
  EXPECT_EQ(c.akix.iovec->bseek(&c.akix, 0, SEEK_END), -1);

  struct stat sb;
  // Filled with a nonzero value so that the later check for 0 proves the structure was cleared.
  sb.st_mode = 0777;
  ASSERT_EQ(kix_stat(&c.akix, &sb), 0);
  EXPECT_EQ(sb.st_size, 32);
  EXPECT_EQ(sb.st_mode, 0u);  // zeroed before the callback fills it
  // The stat callback is optional: without it the call still succeeds and reports a size of 0.
  c.vec.stat = nullptr;
  ASSERT_EQ(kix_stat(&c.akix, &sb), 0);
  EXPECT_EQ(sb.st_size, 0);

  EXPECT_EQ(c.akix.iovec->bclose(&c.akix), 7);
  EXPECT_EQ(c.file.closes, 1);
  EXPECT_EQ(c.akix.iostream, nullptr);
}

TEST(KixNoStream, DescriptorWithoutAnIovec) {
  // Zero-initialised, so there is no I/O table and each call has to notice that before using it.
  // Reading, telling and flushing give 0, while seeking and stat fail.
  kix akix{};
  char buf[4];
  EXPECT_EQ(kix_bread(buf, 4, &akix), 0);
  EXPECT_EQ(kix_tell(&akix), 0);
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_seek(&akix, 10, SEEK_SET), -1);
  struct stat sb;
  EXPECT_LT(kix_stat(&akix, &sb), 0);
  EXPECT_EQ(kix_get_error(), kix_error_system_call);
  EXPECT_EQ(kix_flush(&akix), 0);
  EXPECT_EQ(kix_get_size(&akix), 0);
  EXPECT_EQ(kix_get_mtime(&akix), 0);
  akix.mtime = 1234;
  // With this set, the stored time is returned as it is, and no stream is needed to find it.
  akix.mtime_set = 1;
  EXPECT_EQ(kix_get_mtime(&akix), 1234);
}

TEST(RealFopen, MarksTheFileCloseOnExec) {
  // The test opens its own source, a file sure to exist where the tests are built; reading mode
  // leaves it unchanged.
  FILE *f = real_fopen(TESTS_DIR "/unit/kixio_test.cpp", "rb");
  ASSERT_NE(f, nullptr);
  // Close-on-exec belongs to the descriptor, so it is read with F_GETFD; F_GETFL would return the
  // file status flags instead.
  int flags = fcntl(fileno(f), F_GETFD, 0);
  EXPECT_TRUE(flags & FD_CLOEXEC);
  ASSERT_EQ(real_fseek(f, 3, SEEK_SET), 0);
  EXPECT_EQ(real_ftell(f), 3);
  std::fclose(f);
  EXPECT_EQ(real_fopen(TESTS_DIR "/no/such/file", "rb"), nullptr);
}

}  // namespace
