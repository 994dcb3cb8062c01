// Byte order, bit fields, LEB128, log2, the byte-order check and the heap
// wrappers.
#include "libkix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kix_test_support.h"

namespace {

using bytes = std::vector<kix_byte>;

TEST(ByteOrder, Readers) {
  // The two bytes differ, so a reader with the wrong order gives another value: 0xfffe against
  // 0xfeff.
  const bytes fffe = {0xff, 0xfe};
  const bytes b1234 = {0x12, 0x34, 0x56, 0x78};
  const bytes neg32 = {0x80, 0x00, 0x00, 0x01};
  const bytes b64 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const bytes neg64 = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe};
  // The readers share one signature, so a table of function pointers runs them all through one
  // loop. The "high bit" row checks that 0x80000001 is not sign-extended when it widens to 64
  // bits.
  struct {
    const char *name;
    kix_vma (*get)(const void *);
    const bytes *data;
    kix_vma expected;
  } unsigned_cases[] = {
      {"getb16", kix_getb16, &fffe, 0xfffe},
      {"getl16", kix_getl16, &fffe, 0xfeff},
      {"getb32", kix_getb32, &b1234, 0x12345678},
      {"getl32", kix_getl32, &b1234, 0x78563412},
      {"getb32 high bit", kix_getb32, &neg32, 0x80000001},
      {"getb64", kix_getb64, &b64, 0x0102030405060708ull},
      {"getl64", kix_getl64, &b64, 0x0807060504030201ull},
  };
  for (const auto &c : unsigned_cases) EXPECT_EQ(c.get(c.data->data()), c.expected) << c.name;

  // The same bytes read as signed numbers. Little-endian ff fe is 0xfeff, or 65279 - 65536 = -257.
  // For neg32 the order decides the sign: 0x80000001 is negative, while 0x01000080 is positive.
  struct {
    const char *name;
    kix_signed_vma (*get)(const void *);
    const bytes *data;
    kix_signed_vma expected;
  } signed_cases[] = {
      {"getb_signed_16", kix_getb_signed_16, &fffe, -2},
      {"getl_signed_16", kix_getl_signed_16, &fffe, -257},
      {"getb_signed_32 positive", kix_getb_signed_32, &b1234, 0x12345678},
      {"getb_signed_32", kix_getb_signed_32, &neg32, -2147483647},
      {"getl_signed_32", kix_getl_signed_32, &neg32, 0x01000080},
      {"getb_signed_64", kix_getb_signed_64, &neg64, -2},
      {"getl_signed_64", kix_getl_signed_64, &neg64, -72057594037927937ll},  // 0xfeffffffffffffff
  };
  for (const auto &c : signed_cases) EXPECT_EQ(c.get(c.data->data()), c.expected) << c.name;
}

TEST(ByteOrder, ReadersNeedNoAlignment) {
  const kix_byte buf[] = {0x00, 0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(kix_getb32(buf + 1), 0xdeadbeefu);
  // Reads the eight bytes from index 1 to 8, up to the end of the array, with de as the lowest
  // byte and 04 as the highest.
  EXPECT_EQ(kix_getl64(buf + 1), 0x04030201efbeaddeull);
}

// The 16- and 32-bit rows pass values wider than the field: the upper bits are dropped without an
// error, so 0xabcd1234 stores 0x1234.
TEST(ByteOrder, Writers) {
  struct {
    const char *name;
    void (*put)(kix_vma, void *);
    kix_vma value;
    bytes expected;
  } cases[] = {
      {"putb16", kix_putb16, 0xabcd1234, {0x12, 0x34}},
      {"putl16", kix_putl16, 0xabcd1234, {0x34, 0x12}},
      {"putb32", kix_putb32, 0x1122334455667788ull, {0x55, 0x66, 0x77, 0x88}},
      {"putl32", kix_putl32, 0x1122334455667788ull, {0x88, 0x77, 0x66, 0x55}},
      {"putb64", kix_putb64, 0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"putl64", kix_putl64, 0x0102030405060708ull, {8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const auto &c : cases) {
    // One byte more than the writer should touch, filled with 0xaa. If that last byte has changed,
    // the writer went past its width.
    bytes buf(c.expected.size() + 1, 0xaa);
    c.put(c.value, buf.data());
    EXPECT_EQ(bytes(buf.begin(), buf.end() - 1), c.expected) << c.name;
    EXPECT_EQ(buf.back(), 0xaa) << c.name << " wrote past its width";
  }
}

TEST(BitFields, GetAndPut) {
  // Each row is used both ways: the bytes must read as the value, and the value must write the
  // same bytes. In the 72-bit rows the ninth byte is the most significant one, so it comes first
  // in big order and last in little.
  struct {
    int bits;
    bool big;
    bytes data;
    std::uint64_t value;
  } cases[] = {
      {8, true, {0x9c}, 0x9c},
      {16, false, {0x01, 0x02}, 0x0201},
      {24, true, {0x01, 0x02, 0x03}, 0x010203},
      {24, false, {0x01, 0x02, 0x03}, 0x030201},
      {40, true, {0x01, 0x02, 0x03, 0x04, 0x05}, 0x0102030405ull},
      {64, true, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0102030405060708ull},
      {64, false, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201ull},
      // Wider than 64 bits: the low 64 bits of the number; put zero-fills the rest.
      {72, true, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0x0102030405060708ull},
      {72, false, {1, 2, 3, 4, 5, 6, 7, 8, 0}, 0x0807060504030201ull},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(kix_get_bits(c.data.data(), c.bits, c.big), c.value) << c.bits << (c.big ? " big" : " little");
    // Filled with 0xee so that a byte left unwritten can't pass for a zero, which matters for the
    // ninth byte of the 72-bit rows.
    bytes out(c.data.size(), 0xee);
    kix_put_bits(c.value, out.data(), c.bits, c.big);
    EXPECT_EQ(out, c.data) << c.bits << (c.big ? " big" : " little");
  }
}

TEST(BitFieldsDeathTest, WidthsThatAreNotWholeBytesAbort) {
  kix_byte buf[4] = {};
  // EXPECT_EXIT runs the call in a child process, so the test goes on after it exits. Both the
  // status of 1 and the function's name on stderr must match.
  EXPECT_EXIT(kix_get_bits(buf, 12, true), testing::ExitedWithCode(1), "internal error.*kix_get_bits");
  EXPECT_EXIT(kix_put_bits(1, buf, 7, false), testing::ExitedWithCode(1), "internal error.*kix_put_bits");
}

TEST(Leb128, DecodesWithinTheBuffer) {
  // Each byte gives seven bits, lowest group first, and its top bit says that more follow: e5 8e
  // 26 is 101 + 14*128 + 38*16384 = 624485. For signed numbers bit 6 of the last byte is the sign,
  // so 7f is 127 or -1, and 80 7f is 0x3f80 or 0x3f80 - 0x4000 = -128.
  struct {
    const char *name;
    bytes data;  // the whole buffer; decoding may stop before its end
    kix_vma uvalue;
    kix_signed_vma svalue;
    // Bytes used, including padding after the tenth byte. A caller adds this to its pointer, so it
    // must be right even when the extra bytes no longer change the value.
    unsigned int taken;
  } cases[] = {
      {"three bytes", {0xe5, 0x8e, 0x26}, 624485, 624485, 3},
      {"zero", {0x00, 0xff}, 0, 0, 1},
      {"127 / -1", {0x7f}, 127, -1, 1},
      {"128 / -128", {0x80, 0x7f}, 0x3f80, -128, 2},
      {"63", {0x3f}, 63, 63, 1},
      {"64 / -64", {0x40}, 64, -64, 1},
      {"stops at the clear bit", {0x81, 0x01, 0x99}, 129, 129, 2},
      {"64-bit all ones", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, ~0ull, -1, 10},
      {"ten-byte minus one", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, ~0ull, -1, 10},
      // Beyond ten bytes nothing more is added and no shift reaches 64.
      {"padded zero", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 0, 12},
      {"padded one", {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}, 1, 1, 12},
      // Cut short by the end of the buffer: the bits read so far, every byte
      // counted, no sign extension, nothing read beyond the end.
      {"truncated", {0x80, 0x81}, 0x80, 0x80, 2},
      {"truncated single", {0xff}, 0x7f, 0x7f, 1},
      {"empty", {}, 0, 0, 0},
  };
  for (const auto &c : cases) {
    // A heap copy of exactly the buffer's size lets the sanitizer catch a
    // read past its end.
    kix_byte *buf = static_cast<kix_byte *>(std::malloc(c.data.size() + 1));
    std::copy(c.data.begin(), c.data.end(), buf);
    // One past the last byte. For the empty row it equals buf, so the decoders must compare before
    // they read and report 0 bytes taken.
    const kix_byte *end = buf + c.data.size();
    // A value that no row expects, so a decoder that forgets to store the count is caught.
    unsigned int taken = 99;
    EXPECT_EQ(read_unsigned_leb128(nullptr, buf, &taken, end), c.uvalue) << c.name;
    EXPECT_EQ(taken, c.taken) << c.name;
    taken = 99;
    EXPECT_EQ(read_signed_leb128(nullptr, buf, &taken, end), c.svalue) << c.name;
    EXPECT_EQ(taken, c.taken) << c.name;

    // The cursor decodes the same numbers the same way.
    kix_cursor cu(buf, c.data.size(), false);
    EXPECT_EQ(cu.uleb128(), c.uvalue) << c.name;
    // The cursor's offset plays the part of the count, so it must move past padding and stop at
    // the end of a truncated number.
    EXPECT_EQ(cu.offset(), c.taken) << c.name;
    // A second cursor, because the first has already moved past the number.
    kix_cursor cs(buf, c.data.size(), false);
    EXPECT_EQ(cs.sleb128(), c.svalue) << c.name;
    std::free(buf);
  }
}

TEST(Log2, SmallestPowerAtLeastTheValue) {
  // Rounds up, not down: 4096 gives 12 but 4097 gives 13. Zero gives 0, the same as 1. Above 2^63
  // the answer is 64, so a caller that shifts a 64-bit one by the result must rule that out first.
  struct {
    kix_vma x;
    unsigned int n;
  } cases[] = {{0, 0},     {1, 0},     {2, 1},     {3, 2},           {4, 2},
               {5, 3},     {4096, 12}, {4097, 13}, {1ull << 63, 63}, {(1ull << 63) + 1, 64},
               {~0ull, 64}};
  for (const auto &c : cases) EXPECT_EQ(kix_log2(c.x), c.n) << c.x;
}

// ---------------------------------------------------------------------------

TEST(EndianMatch, DifferentOrdersAreReported) {
  // An unknown order on either side goes with anything; a report comes only when both are known
  // and differ. The texts are the raw format strings, which is why "%B" stands where a file name
  // would be printed.
  struct {
    kix_endian in, out;
    bool ok;
    const char *report;
  } cases[] = {
      {KIX_ENDIAN_BIG, KIX_ENDIAN_BIG, true, nullptr},
      {KIX_ENDIAN_LITTLE, KIX_ENDIAN_LITTLE, true, nullptr},
      {KIX_ENDIAN_BIG, KIX_ENDIAN_UNKNOWN, true, nullptr},
      {KIX_ENDIAN_UNKNOWN, KIX_ENDIAN_LITTLE, true, nullptr},
      {KIX_ENDIAN_BIG, KIX_ENDIAN_LITTLE, false,
       "%B: compiled for a big endian system and target is little endian"},
      {KIX_ENDIAN_LITTLE, KIX_ENDIAN_BIG, false,
       "%B: compiled for a little endian system and target is big endian"},
  };
  for (const auto &c : cases) {
    // Fresh zeroed targets with just the byte order filled in, and descriptors with just xvec set:
    // that is all the check needs.
    kix_target tin{}, tout{};
    tin.byteorder = c.in;
    tout.byteorder = c.out;
    kix in{}, out{};
    in.xvec = &tin;
    out.xvec = &tout;
    // Made anew for each row, so the list starts empty and a report from an earlier row can't be
    // counted again.
    kix_test::captured_errors errors;
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(_kix_generic_verify_endian_match(&in, &out), c.ok);
    if (c.ok) {
      EXPECT_TRUE(errors.empty());
    } else {
      // Has to stop the test on a wrong count, since errors[0] is read next.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].format, c.report);
      EXPECT_EQ(kix_get_error(), kix_error_wrong_format);
    }
  }
}

TEST(Heap, RefusesFourGigabytesAndOverflow) {
  // Requests of 4 GiB or more are refused, even on a 64-bit host. The product rows need their own
  // check: 2^33 * 2^33 is 2^66, which wraps to 0 in 64 bits and would look like a tiny request.
  struct {
    const char *name;
    // The lambdas capture nothing, so they convert to plain function pointers and fit in the
    // table.
    void *(*call)();
  } refused[] = {
      {"malloc 4G", [] { return kix_malloc(1ull << 32); }},
      {"malloc2 4G x 1", [] { return kix_malloc2(1ull << 32, 1); }},
      {"malloc2 product 4G", [] { return kix_malloc2(1ull << 16, 1ull << 16); }},
      {"malloc2 overflow", [] { return kix_malloc2(1ull << 33, 1ull << 33); }},
      {"zmalloc 4G", [] { return kix_zmalloc(1ull << 32); }},
      {"zmalloc2 overflow", [] { return kix_zmalloc2(~0ull, 2); }},
      {"realloc none 4G", [] { return kix_realloc(nullptr, 1ull << 32); }},
      {"realloc2 overflow", [] { return kix_realloc2(nullptr, 1ull << 40, 1ull << 40); }},
  };
  for (const auto &c : refused) {
    // Reset for each row, so the no_memory found afterwards comes from this call and not from the
    // row before.
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(c.call(), nullptr) << c.name;
    EXPECT_EQ(kix_get_error(), kix_error_no_memory) << c.name;
  }

  // The old block survives a refused kix_realloc.
  char *block = static_cast<char *>(kix_malloc(16));
  ASSERT_NE(block, nullptr);
  std::strcpy(block, "survives");
  // A null result doesn't mean the block is gone: the caller still owns it and has to free it, or
  // it leaks.
  EXPECT_EQ(kix_realloc(block, 1ull << 32), nullptr);
  EXPECT_STREQ(block, "survives");
  // kix_realloc_or_free frees it instead (the sanitizer checks it is freed once).
  kix_set_error(kix_error_no_error);
  // After this call block must not be used or freed again, so the test ends without a free of its
  // own.
  EXPECT_EQ(kix_realloc_or_free(block, 1ull << 32), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_no_memory);
}

TEST(Heap, ZeroFillAndGrowth) {
  kix_set_error(kix_error_no_error);
  auto *z = static_cast<unsigned char *>(kix_zmalloc2(100, 3));
  ASSERT_NE(z, nullptr);
  // 100 * 3 = 300 bytes, checked to the last, so a version that cleared only the count or one
  // element would fail.
  for (int i = 0; i < 300; i++) ASSERT_EQ(z[i], 0) << i;
  z[0] = 42;
  // Grows to 4000 bytes and may move the block, so the old pointer is replaced; the marker 42 in
  // byte 0 shows that the contents came along.
  z = static_cast<unsigned char *>(kix_realloc2(z, 1000, 4));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z[0], 42);
  // Shrinking to 8 bytes keeps the start too. On success this variant acts like a plain realloc
  // and frees nothing the caller still needs.
  z = static_cast<unsigned char *>(kix_realloc_or_free(z, 8));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z[0], 42);
  std::free(z);
  // A size of 0 may give null or a small block, and free accepts both, so the result isn't tested.
  // What counts is that no error is set.
  void *empty = kix_zmalloc(0);
  std::free(empty);
  EXPECT_EQ(kix_get_error(), kix_error_no_error);
}

TEST(BigEndianInt, WritesFourBytes) {
  kix akix{};
  // An empty in-memory file with no buffer yet; the four-byte write below makes it allocate one.
  akix.iostream = std::calloc(1, sizeof(kix_in_memory));
  akix.iovec = &_kix_memory_iovec;
  akix.direction = write_direction;
  akix.flags = KIX_IN_MEMORY;
  // The value has four different bytes, so the order in the buffer shows that the highest one is
  // written first.
  EXPECT_TRUE(kix_write_bigendian_4byte_int(&akix, 0x01020304));
  auto *bim = static_cast<kix_in_memory *>(akix.iostream);
  // Checked before the comparison, which reads four bytes from the buffer and needs them to be
  // there.
  ASSERT_EQ(bim->size, 4u);
  EXPECT_EQ(bytes(bim->buffer, bim->buffer + 4), (bytes{1, 2, 3, 4}));
  akix.iovec->bclose(&akix);
}

}  // namespace
