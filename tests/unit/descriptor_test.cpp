// Descriptors: ids, the openers and their failures, directions from modes,
// the pool allocators, and the execute bits given at close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libkix.h"

namespace {

// A vector whose write and clean-up succeed, so that closing an output
// descriptor touches nothing but the file.
const kix_target writable_vec = [] {
  kix_target t = generic_target();
  t.name = "writable-test";
  // The loop includes the unknown format, because a descriptor opened for output keeps that format
  // unless something sets it, and closing picks the write function by format.
  for (int f = kix_unknown; f < kix_type_end; ++f) t._kix_write_contents[f] = kix_true;
  t._close_and_cleanup = kix_true;
  return t;
}();

class Descriptors : public testing::Test {
 protected:
  void SetUp() override {
    // Many tests pass a null target name, so the variable is removed to give them the same
    // environment everywhere.
    unsetenv("ZORTARGET");
    // mkstemp fills in the X characters in place, hence a local array. It also creates the file,
    // which is closed again so that tests can open it by name.
    char path[] = "/tmp/descriptor_testXXXXXX";
    int fd = mkstemp(path);
    ASSERT_NE(fd, -1);
    // Exactly eight bytes, with no newline or terminator; the stream test reads back this many.
    ASSERT_EQ(write(fd, "contents", 8), 8);
    close(fd);
    path_ = path;
  }
  void TearDown() override { unlink(path_.c_str()); }
  std::string path_;
};

TEST_F(Descriptors, IdsAreConsecutiveAndMembersCount) {
  kix *a = kix_openr(path_.c_str(), nullptr);
  kix *b = kix_openr(path_.c_str(), nullptr);
  ASSERT_TRUE(a && b);
  // A member draws its id from the same sequence as opened files and takes over the vector and I/O
  // table of its archive. Its own stream pointer stays null.
  kix *member = _kix_new_kix_contained_in(a);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(b->id, a->id + 1);
  EXPECT_EQ(member->id, b->id + 1);
  EXPECT_EQ(member->my_archive, a);
  EXPECT_EQ(member->xvec, a->xvec);
  EXPECT_EQ(member->iovec, a->iovec);
  EXPECT_EQ(member->iostream, nullptr);
  EXPECT_EQ(member->direction, read_direction);
  EXPECT_TRUE(member->target_defaulted);
  // The member is dropped first, while the archive it points to is still open.
  _kix_delete_kix(member);
  EXPECT_TRUE(kix_close(b));
  EXPECT_TRUE(kix_close(a));
}

TEST(ReservedIds, CountDownFromAllOnes) {
  // The counter says how many of the next descriptors take ids from the top of the 32-bit range.
  // With 2, the first two get 0xFFFFFFFF and 0xFFFFFFFE, the counter reaches 0 and the third
  // returns to the normal sequence.
  kix_use_reserved_id = 2;
  kix *a = _kix_new_kix();
  kix *b = _kix_new_kix();
  kix *c = _kix_new_kix();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->id, 0xFFFFFFFFu);
  EXPECT_EQ(b->id, 0xFFFFFFFEu);
  EXPECT_NE(c->id, 0xFFFFFFFDu);
  EXPECT_EQ(kix_use_reserved_id, 0u);
  // These have no file or stream behind them, so they are deleted directly and not closed.
  for (kix *k : {a, b, c}) _kix_delete_kix(k);
}

TEST_F(Descriptors, FreshDescriptorState) {
  kix *akix = kix_openr(path_.c_str(), nullptr);
  ASSERT_NE(akix, nullptr);
  // A null target name selects the default vector, and target_defaulted records that the caller
  // did not choose it.
  EXPECT_EQ(akix->xvec, &kix_elf32_bigmips_vec);
  // Opening does not look at the contents; the format stays unknown until a format check.
  EXPECT_EQ(akix->format, kix_unknown);
  EXPECT_EQ(akix->direction, read_direction);
  EXPECT_EQ(akix->arch_info, &kix_default_arch_struct);
  EXPECT_STREQ(akix->filename, path_.c_str());
  EXPECT_TRUE(akix->cacheable);
  EXPECT_TRUE(akix->opened_once);
  EXPECT_TRUE(akix->target_defaulted);
  EXPECT_EQ(akix->section_htab.size, 13u);
  EXPECT_TRUE(kix_close(akix));
}

TEST_F(Descriptors, OpenFailures) {
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_openr("/nonexistent/dir/file.o", nullptr), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_system_call);
  // For a system call error the message is the text for errno, so it has to be fetched before
  // another call can change errno.
  EXPECT_STREQ(kix_errmsg(kix_get_error()), std::strerror(ENOENT));
  // The target is checked before any file is touched.
  EXPECT_EQ(kix_openr("/nonexistent/dir/file.o", "elf32-i386"), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_target);
  // Opening for output fails as well, because the file cannot be created in a directory that does
  // not exist.
  EXPECT_EQ(kix_openw("/nonexistent/dir/out.o", nullptr), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_system_call);
}

TEST_F(Descriptors, DirectionFromTheMode) {
  // The plus sign counts only directly after the first letter: "r+b" opens for both directions,
  // while "rb+" is taken as reading only.
  struct Case {
    const char *mode;
    kix_direction direction;
  } cases[] = {{"rb", read_direction},  {"rb+", read_direction}, {"r+b", both_direction},
               {"r+", both_direction},  {"ab", write_direction}, {"a+", both_direction},
               {"wb", write_direction}, {"w+b", both_direction}};
  for (const Case &c : cases) {
    kix *akix = kix_fopen(path_.c_str(), nullptr, c.mode, -1);
    ASSERT_NE(akix, nullptr) << c.mode;
    EXPECT_EQ(akix->direction, c.direction) << c.mode;
    // Closing a writable descriptor writes its contents first, and the default vector would fail
    // at that for an unknown format. Setting this vector is harmless for the reading cases.
    akix->xvec = &writable_vec;
    EXPECT_TRUE(kix_close(akix)) << c.mode;
  }
}

TEST_F(Descriptors, FileDescriptorOpeners) {
  int fd = open(path_.c_str(), O_RDONLY);
  // No mode is passed; the direction follows from the access mode of the file descriptor, so
  // O_RDONLY gives reading and O_RDWR below gives both.
  kix *r = kix_fdopenr(path_.c_str(), nullptr, fd);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->direction, read_direction);
  EXPECT_FALSE(r->cacheable);
  EXPECT_TRUE(r->opened_once);
  // The descriptor has taken over fd and closes it here, which is why the variable can simply be
  // reused.
  EXPECT_TRUE(kix_close(r));

  fd = open(path_.c_str(), O_RDWR);
  kix *rw = kix_fdopenr(path_.c_str(), nullptr, fd);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw->direction, both_direction);
  rw->xvec = &writable_vec;
  EXPECT_TRUE(kix_close(rw));

  // An invalid file descriptor is reported as a system call error.
  EXPECT_EQ(kix_fdopenr(path_.c_str(), nullptr, -1), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_system_call);
}

TEST_F(Descriptors, StreamOpener) {
  FILE *stream = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  kix *akix = kix_openstreamr(path_.c_str(), nullptr, stream);
  ASSERT_NE(akix, nullptr);
  EXPECT_EQ(akix->direction, read_direction);
  EXPECT_FALSE(akix->cacheable);
  // Unlike the file descriptor opener, this one leaves opened_once unset.
  EXPECT_FALSE(akix->opened_once);
  char buf[8];
  EXPECT_EQ(kix_bread(buf, 8, akix), 8);
  // The buffer has no terminator, so the length is given explicitly.
  EXPECT_EQ(std::string(buf, 8), "contents");
  EXPECT_TRUE(kix_close(akix));
}

TEST_F(Descriptors, ARefusedStreamFailsCleanly) {
  // A handler that does nothing keeps the refusal of a null stream quiet. The handler is shared by
  // the whole process, so the previous one is put back afterwards.
  kix_assert_handler_type old = kix_set_assert_handler([](const char *, const char *, const char *, int) {});
  EXPECT_EQ(kix_openstreamr("nothing", nullptr, nullptr), nullptr);
  kix_set_assert_handler(old);
}

// Serves both as the closure given to the opener and as the stream passed to the later callbacks.
// A null data pointer makes the open callback refuse.
struct callback_file {
  const char *data;
  int opens, closes;
};

void *open_callback(kix *, void *closure) {
  callback_file *f = static_cast<callback_file *>(closure);
  // Counted before the decision, so a refused open is counted too.
  ++f->opens;
  return f->data != nullptr ? f : nullptr;
}

file_ptr pread_callback(kix *, void *stream, void *buf, file_ptr nbytes, file_ptr offset) {
  const char *data = static_cast<callback_file *>(stream)->data;
  file_ptr size = static_cast<file_ptr>(std::strlen(data));
  // At or past the end nothing is read. This test comes first so that the subtraction below is
  // positive: with 6 bytes of data, a request for 5 at offset 4 is cut to 2.
  if (offset >= size) return 0;
  if (nbytes > size - offset) nbytes = size - offset;
  std::memcpy(buf, data + offset, static_cast<std::size_t>(nbytes));
  return nbytes;
}

int close_callback(kix *, void *stream) {
  ++static_cast<callback_file *>(stream)->closes;
  return 0;
}

TEST(CallbackOpener, ReadsThroughTheCallbacks) {
  unsetenv("ZORTARGET");
  callback_file f{"abcdef", 0, 0};
  kix *akix = kix_openr_iovec("cb", nullptr, open_callback, &f, pread_callback, close_callback, nullptr);
  ASSERT_NE(akix, nullptr);
  EXPECT_EQ(akix->iovec, &opncls_iovec);
  EXPECT_EQ(akix->direction, read_direction);
  char buf[3];
  // The position is kept by the library and handed to the read callback as an offset, so reading 3
  // bytes from 2 in "abcdef" gives "cde".
  ASSERT_EQ(kix_seek(akix, 2, SEEK_SET), 0);
  EXPECT_EQ(kix_bread(buf, 3, akix), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_TRUE(kix_close(akix));
  EXPECT_EQ(f.closes, 1);

  // Closing without writing closes the stream too.
  callback_file again{"abcdef", 0, 0};
  akix = kix_openr_iovec("cb", nullptr, open_callback, &again, pread_callback, close_callback, nullptr);
  ASSERT_NE(akix, nullptr);
  EXPECT_TRUE(kix_close_all_done(akix));
  EXPECT_EQ(again.closes, 1);

  callback_file refused{nullptr, 0, 0};
  EXPECT_EQ(kix_openr_iovec("cb", nullptr, open_callback, &refused, pread_callback, close_callback, nullptr),
            nullptr);
  // The callback was reached once, so the null result comes from its refusal and not from an
  // earlier check.
  EXPECT_EQ(refused.opens, 1);
}

// A whole file held in memory, read through the callbacks.
struct callback_image {
  // The length comes from the string object, since archive data contains zero bytes that would
  // stop strlen.
  std::string bytes;
  int closes = 0;
};

void *open_image(kix *, void *closure) {
  return closure;
}

file_ptr pread_image(kix *, void *stream, void *buf, file_ptr nbytes, file_ptr offset) {
  const std::string &bytes = static_cast<callback_image *>(stream)->bytes;
  file_ptr size = static_cast<file_ptr>(bytes.size());
  if (offset >= size) return 0;
  // A request running past the end is shortened, and the caller learns the real count from the
  // return value.
  if (nbytes > size - offset) nbytes = size - offset;
  std::memcpy(buf, bytes.data() + offset, static_cast<std::size_t>(nbytes));
  return nbytes;
}

int close_image(kix *, void *stream) {
  ++static_cast<callback_image *>(stream)->closes;
  return 0;
}

// The members of a callback archive read through the archive's stream:
// closing one leaves the stream open for the next member and the archive.
TEST(CallbackOpener, ClosingAMemberLeavesTheArchiveStreamOpen) {
  unsetenv("ZORTARGET");
  callback_image image;
  {
    std::FILE *f = std::fopen(TESTS_DIR "/fixtures/archive/plain.a", "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    // Reads in blocks until nothing more arrives; only the n bytes actually read are appended, so
    // a short last block adds no stale data.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) image.bytes.append(buf, n);
    std::fclose(f);
  }
  kix *archive = kix_openr_iovec("plain.a", nullptr, open_image, &image, pread_image, close_image, nullptr);
  ASSERT_NE(archive, nullptr);
  // The archive has to be recognised before its members can be walked.
  ASSERT_TRUE(kix_check_format(archive, kix_archive));
  kix *first = kix_openr_next_archived_file(archive, nullptr);
  ASSERT_NE(first, nullptr);
  // The walk continues from the member passed in, so the first one must still be open here. Null,
  // as above, starts at the beginning.
  kix *second = kix_openr_next_archived_file(archive, first);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(kix_close(first));
  EXPECT_EQ(image.closes, 0);
  // Recognising the second member reads from the shared stream, which proves that closing the
  // first did not shut it.
  EXPECT_TRUE(kix_check_format(second, kix_object));
  EXPECT_TRUE(kix_close(second));
  EXPECT_EQ(image.closes, 0);
  EXPECT_TRUE(kix_close(archive));
  EXPECT_EQ(image.closes, 1);
}

TEST(PoolAllocation, SizesAndLimits) {
  kix *akix = _kix_new_kix();
  ASSERT_NE(akix, nullptr);
  char *a = static_cast<char *>(kix_alloc(akix, 0));
  char *b = static_cast<char *>(kix_alloc(akix, 0));
  ASSERT_TRUE(a && b);
  // Even requests for zero bytes get separate blocks, at least 8 bytes apart and aligned to 8.
  EXPECT_GE(b > a ? b - a : a - b, 8);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 8, 0u);

  kix_set_error(kix_error_no_error);
  // This size is just under 2^32, but rounding it up to a multiple of 8 reaches 2^32. It must be
  // refused and not wrap to a tiny block.
  EXPECT_EQ(kix_alloc(akix, 0x100000000ull - 7), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_no_memory);
  kix_set_error(kix_error_no_error);
  // The product is 2^66, which wraps to 0 in 64 bits, so the factors must be checked and not just
  // their product.
  EXPECT_EQ(kix_alloc2(akix, 1ull << 33, 1ull << 33), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_no_memory);
  // Here the product is exactly 2^32: it fits in 64 bits but is still over the size limit.
  EXPECT_EQ(kix_alloc2(akix, 0x20000000, 8), nullptr);
  EXPECT_EQ(kix_zalloc2(akix, ~0ull, 2), nullptr);

  unsigned char *z = static_cast<unsigned char *>(kix_zalloc2(akix, 5, 3));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(z[i], 0);
  _kix_delete_kix(akix);
}

TEST(PoolAllocation, ReleaseFreesTheBlockAndLaterOnes) {
  kix *akix = _kix_new_kix();
  ASSERT_NE(akix, nullptr);
  char *keep = static_cast<char *>(kix_alloc(akix, 16));
  std::strcpy(keep, "still here");
  char *first = static_cast<char *>(kix_alloc(akix, 32));
  // Allocated after first, so the release below takes it back as well.
  kix_alloc(akix, 64);
  kix_release(akix, first);
  // The pool hands out the released space again; earlier blocks stay.
  EXPECT_EQ(kix_alloc(akix, 32), first);
  EXPECT_STREQ(keep, "still here");
  _kix_delete_kix(akix);
}

TEST_F(Descriptors, ClosingAnExecutableOutputAddsExecuteBits) {
  // A fixed mask makes the expected mode exact: a file created under 022 has 0644, and the three
  // execute bits, none of them masked, bring it to 0755.
  mode_t old_mask = umask(022);
  kix *out = kix_openw(path_.c_str(), nullptr);
  ASSERT_NE(out, nullptr);
  out->xvec = &writable_vec;
  // This flag is what makes closing add the execute bits.
  out->flags |= EXEC_P;
  EXPECT_TRUE(kix_close(out));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // A file opened for both reading and writing keeps its mode.
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  kix *both = kix_fopen(path_.c_str(), nullptr, "r+b", -1);
  ASSERT_NE(both, nullptr);
  both->xvec = &writable_vec;
  both->flags |= EXEC_P;
  EXPECT_TRUE(kix_close(both));
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  umask(old_mask);
}

TEST_F(Descriptors, AFailedWriteKeepsTheDescriptorOpen) {
  kix *out = kix_openw(path_.c_str(), nullptr);
  ASSERT_NE(out, nullptr);
  // The default vector cannot write a descriptor of unknown format.
  EXPECT_FALSE(kix_close(out));
  // A failed close leaves the descriptor valid and still owned by the caller. This call skips the
  // writing step, so it can release it.
  EXPECT_TRUE(kix_close_all_done(out));
}

TEST(InMemory, WritableOnlyFromNoDirection) {
  kix *akix = kix_create("mem", nullptr);
  ASSERT_NE(akix, nullptr);
  EXPECT_EQ(akix->direction, no_direction);
  EXPECT_TRUE(kix_make_writable(akix));
  EXPECT_EQ(akix->direction, write_direction);
  EXPECT_NE(akix->flags & KIX_IN_MEMORY, 0u);
  EXPECT_EQ(akix->iovec, &_kix_memory_iovec);
  // The first call has already set the direction to writing, so a second one is refused.
  EXPECT_FALSE(kix_make_writable(akix));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  akix->xvec = &writable_vec;
  EXPECT_TRUE(kix_close(akix));
}

TEST(InMemory, CreateTakesTheTemplatesVector) {
  // Only the vector is set in this otherwise empty template, and the new descriptor takes it over
  // while still starting without a direction.
  kix templ{};
  templ.xvec = &writable_vec;
  kix *akix = kix_create("out", &templ);
  ASSERT_NE(akix, nullptr);
  EXPECT_EQ(akix->xvec, &writable_vec);
  EXPECT_EQ(akix->direction, no_direction);
  EXPECT_TRUE(kix_close(akix));
}

TEST(InMemory, ReadableRequiresAnInMemoryOutput) {
  kix *akix = _kix_new_kix();
  ASSERT_NE(akix, nullptr);
  akix->xvec = &writable_vec;
  // The direction alone would qualify, but the descriptor was never made an in-memory one, so the
  // call is refused.
  akix->direction = write_direction;
  EXPECT_FALSE(kix_make_readable(akix));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  _kix_delete_kix(akix);
}

}  // namespace
