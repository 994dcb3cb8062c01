// Small helpers every format uses: host-independent byte order, byte-sized
// bit fields, LEB128 numbers, integer log2, writing a whole buffer, the
// generic byte-order check and heap allocation that reports "Memory
// exhausted" instead of ending the process.
#include "libkix.h"

#include <cstdlib>
#include <cstring>

namespace {

const kix_byte *bytes_of(const void *p) {
  return static_cast<const kix_byte *>(p);
}
kix_byte *bytes_of(void *p) {
  return static_cast<kix_byte *>(p);
}

kix_vma get_big(const void *p, unsigned n) {
  return kix_load_big(bytes_of(p), n);
}
kix_vma get_little(const void *p, unsigned n) {
  return kix_load_little(bytes_of(p), n);
}

void put_big(kix_vma data, void *p, unsigned n) {
  kix_byte *b = bytes_of(p);
  for (unsigned i = n; i-- > 0;) {
    b[i] = static_cast<kix_byte>(data);
    data >>= 8;
  }
}

void put_little(kix_vma data, void *p, unsigned n) {
  kix_byte *b = bytes_of(p);
  for (unsigned i = 0; i < n; i++) {
    b[i] = static_cast<kix_byte>(data);
    data >>= 8;
  }
}

// Sign-extend the low `bits` bits of v to 64 bits.
kix_signed_vma sign_extend(kix_vma v, unsigned bits) {
  if (bits >= 64) return static_cast<kix_signed_vma>(v);
  kix_vma sign = static_cast<kix_vma>(1) << (bits - 1);
  v &= (sign << 1) - 1;
  return static_cast<kix_signed_vma>((v ^ sign) - sign);
}

}  // namespace

kix_vma kix_getb16(const void *p) {
  return get_big(p, 2);
}
kix_signed_vma kix_getb_signed_16(const void *p) {
  return sign_extend(get_big(p, 2), 16);
}
kix_vma kix_getb32(const void *p) {
  return get_big(p, 4);
}
kix_signed_vma kix_getb_signed_32(const void *p) {
  return sign_extend(get_big(p, 4), 32);
}
kix_vma kix_getb64(const void *p) {
  return get_big(p, 8);
}
kix_signed_vma kix_getb_signed_64(const void *p) {
  return sign_extend(get_big(p, 8), 64);
}
kix_vma kix_getl16(const void *p) {
  return get_little(p, 2);
}
kix_signed_vma kix_getl_signed_16(const void *p) {
  return sign_extend(get_little(p, 2), 16);
}
kix_vma kix_getl32(const void *p) {
  return get_little(p, 4);
}
kix_signed_vma kix_getl_signed_32(const void *p) {
  return sign_extend(get_little(p, 4), 32);
}
kix_vma kix_getl64(const void *p) {
  return get_little(p, 8);
}
kix_signed_vma kix_getl_signed_64(const void *p) {
  return sign_extend(get_little(p, 8), 64);
}

void kix_putb16(kix_vma data, void *p) {
  put_big(data, p, 2);
}
void kix_putb32(kix_vma data, void *p) {
  put_big(data, p, 4);
}
void kix_putb64(kix_vma data, void *p) {
  put_big(data, p, 8);
}
void kix_putl16(kix_vma data, void *p) {
  put_little(data, p, 2);
}
void kix_putl32(kix_vma data, void *p) {
  put_little(data, p, 4);
}
void kix_putl64(kix_vma data, void *p) {
  put_little(data, p, 8);
}

// A bit field is a whole number of bytes; anything else is a caller's bug.
std::uint64_t kix_get_bits(const void *p, int bits, kix_boolean big_p) {
  if (bits % 8 != 0) _kix_abort(__FILE__, __LINE__, "kix_get_bits");
  int nbytes = bits / 8;
  if (nbytes <= 0) return 0;
  // Only the low 64 bits can be returned: the last 8 bytes of a big-endian
  // field, the first 8 of a little-endian one.
  unsigned n = nbytes > 8 ? 8 : static_cast<unsigned>(nbytes);
  return big_p ? get_big(static_cast<const kix_byte *>(p) + (static_cast<unsigned>(nbytes) - n), n)
               : get_little(p, n);
}

void kix_put_bits(std::uint64_t data, void *p, int bits, kix_boolean big_p) {
  if (bits % 8 != 0) _kix_abort(__FILE__, __LINE__, "kix_put_bits");
  kix_byte *b = bytes_of(p);
  int n = bits / 8;
  for (int i = 0; i < n; i++) {
    int index = big_p ? n - i - 1 : i;
    b[index] = static_cast<kix_byte>(data);
    data = i < 7 ? data >> 8 : 0;
  }
}

// Smallest n with 2^n >= x; 0 for 0 and 1.
unsigned int kix_log2(kix_vma x) {
  unsigned int n = 0;
  while (n < 64 && (static_cast<kix_vma>(1) << n) < x) n++;
  return n;
}

// The LEB128 readers share the cursor's decoding, so that a number reads the
// same whether a parser walks a cursor or calls these.
kix_vma read_unsigned_leb128(kix *, const kix_byte *buf, unsigned int *bytes_read, const kix_byte *buf_end) {
  std::size_t size = buf && buf_end > buf ? static_cast<std::size_t>(buf_end - buf) : 0;
  kix_cursor c(buf, size, false);
  kix_vma v = c.uleb128();
  if (bytes_read) *bytes_read = static_cast<unsigned int>(c.offset());
  return v;
}

kix_signed_vma read_signed_leb128(kix *, const kix_byte *buf, unsigned int *bytes_read,
                                  const kix_byte *buf_end) {
  std::size_t size = buf && buf_end > buf ? static_cast<std::size_t>(buf_end - buf) : 0;
  kix_cursor c(buf, size, false);
  kix_signed_vma v = c.sleb128();
  if (bytes_read) *bytes_read = static_cast<unsigned int>(c.offset());
  return v;
}

kix_boolean _kix_bwrite_all(const void *buf, kix_size_type size, kix *akix) {
  return kix_bwrite(buf, size, akix) == static_cast<file_ptr>(size);
}

kix_boolean kix_write_bigendian_4byte_int(kix *akix, unsigned int i) {
  kix_byte buffer[4];
  kix_putb32(i, buffer);
  return _kix_bwrite_all(buffer, sizeof buffer, akix);
}

kix_boolean _kix_generic_verify_endian_match(kix *ikix, kix *okix) {
  kix_endian in = ikix->xvec->byteorder;
  kix_endian out = okix->xvec->byteorder;
  if (in == out || in == KIX_ENDIAN_UNKNOWN || out == KIX_ENDIAN_UNKNOWN) return true;
  if (in == KIX_ENDIAN_BIG)
    (*_kix_error_handler)("%B: compiled for a big endian system and target is little endian", ikix);
  else
    (*_kix_error_handler)("%B: compiled for a little endian system and target is big endian", ikix);
  kix_set_error(kix_error_wrong_format);
  return false;
}

// ---------------------------------------------------------------------------
// Heap allocation.  Requests of 4 GiB or more are refused outright: no file
// this library reads can need one, and a size computed from a damaged header
// must not reach the C library.

namespace {

constexpr kix_size_type heap_limit = static_cast<kix_size_type>(1) << 32;

bool product_too_big(kix_size_type nmemb, kix_size_type size, kix_size_type *product) {
  if ((nmemb >= heap_limit || size >= heap_limit) && size != 0 &&
      nmemb > ~static_cast<kix_size_type>(0) / size)
    return true;
  *product = nmemb * size;
  return *product >= heap_limit;
}

void *no_memory() {
  kix_set_error(kix_error_no_memory);
  return nullptr;
}

}  // namespace

void *kix_malloc(kix_size_type size) {
  if (size >= heap_limit) return no_memory();
  void *ptr = std::malloc(static_cast<std::size_t>(size));
  if (!ptr && size != 0) return no_memory();
  return ptr;
}

void *kix_malloc2(kix_size_type nmemb, kix_size_type size) {
  kix_size_type product;
  if (product_too_big(nmemb, size, &product)) return no_memory();
  return kix_malloc(product);
}

void *kix_zmalloc(kix_size_type size) {
  void *ptr = kix_malloc(size);
  if (ptr && size != 0) std::memset(ptr, 0, static_cast<std::size_t>(size));
  return ptr;
}

void *kix_zmalloc2(kix_size_type nmemb, kix_size_type size) {
  kix_size_type product;
  if (product_too_big(nmemb, size, &product)) return no_memory();
  return kix_zmalloc(product);
}

void *kix_realloc(void *ptr, kix_size_type size) {
  if (size >= heap_limit) return no_memory();
  void *ret =
      ptr ? std::realloc(ptr, static_cast<std::size_t>(size)) : std::malloc(static_cast<std::size_t>(size));
  if (!ret && size != 0) return no_memory();
  return ret;
}

void *kix_realloc2(void *ptr, kix_size_type nmemb, kix_size_type size) {
  kix_size_type product;
  if (product_too_big(nmemb, size, &product)) return no_memory();
  return kix_realloc(ptr, product);
}

void *kix_realloc_or_free(void *ptr, kix_size_type size) {
  void *ret = nullptr;
  if (size < heap_limit)
    ret =
        ptr ? std::realloc(ptr, static_cast<std::size_t>(size)) : std::malloc(static_cast<std::size_t>(size));
  if (!ret) {
    // realloc of 0 bytes may already have freed the block and returned none.
    if (size != 0) {
      std::free(ptr);
      kix_set_error(kix_error_no_memory);
    }
  }
  return ret;
}
