// The checked byte cursor: every parse of file bytes in the library goes
// through it.  A read past the end does not touch memory; it clears `ok` and
// yields 0, so a parser can read a whole record and test `ok` once, then turn
// a failure into its own error ("File truncated", "File in wrong format",
// "Malformed archive", "Bad value").
#ifndef KIX_CURSOR_H
#define KIX_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// N bytes at P (N at most 8) as one number, the first byte most significant
// or the last.  The byte-order module's accessors and the cursor both build
// their values here.
inline std::uint64_t kix_load_big(const unsigned char *p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}
inline std::uint64_t kix_load_little(const unsigned char *p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

struct kix_cursor {
  const unsigned char *start = nullptr;  // first byte of the buffer
  const unsigned char *p = nullptr;      // next byte to read
  const unsigned char *end = nullptr;    // one past the last byte
  bool big = false;                      // byte order of multi-byte reads
  bool ok = true;                        // false once any read ran past the end

  kix_cursor() = default;
  kix_cursor(const void *buf, std::size_t size, bool big_endian)
      : start(static_cast<const unsigned char *>(buf)), p(start), end(start + size), big(big_endian) {}

  std::size_t size() const { return static_cast<std::size_t>(end - start); }
  std::size_t offset() const { return static_cast<std::size_t>(p - start); }
  std::size_t left() const { return static_cast<std::size_t>(end - p); }
  bool at_end() const { return p >= end; }

  // Move to an absolute offset; an offset past the end fails.
  bool seek(std::size_t off) {
    if (off > size()) return fail();
    p = start + off;
    return true;
  }
  bool skip(std::size_t n) {
    if (n > left()) {
      p = end;
      return fail();
    }
    p += n;
    return true;
  }
  // A sub-cursor over the next n bytes (empty and failed if they are not all there).
  kix_cursor sub(std::size_t n) {
    kix_cursor c;
    c.big = big;
    if (n > left()) {
      fail();
      c.ok = false;
      c.start = c.p = c.end = end;
      return c;
    }
    c.start = c.p = p;
    c.end = p + n;
    p += n;
    return c;
  }

  std::uint64_t getn(unsigned n) {
    if (n > left()) {
      p = end;
      fail();
      return 0;
    }
    std::uint64_t v = big ? kix_load_big(p, n) : kix_load_little(p, n);
    p += n;
    return v;
  }
  std::uint8_t get8() { return static_cast<std::uint8_t>(getn(1)); }
  std::uint16_t get16() { return static_cast<std::uint16_t>(getn(2)); }
  std::uint32_t get32() { return static_cast<std::uint32_t>(getn(4)); }
  std::uint64_t get64() { return getn(8); }
  std::int8_t gets8() { return static_cast<std::int8_t>(get8()); }
  std::int16_t gets16() { return static_cast<std::int16_t>(get16()); }
  std::int32_t gets32() { return static_cast<std::int32_t>(get32()); }
  std::int64_t gets64() { return static_cast<std::int64_t>(get64()); }
  // An address-sized value of 4 or 8 bytes.
  std::uint64_t getaddr(unsigned n) { return getn(n); }

  // LEB128: stops at the end of the buffer (a number cut short fails) and
  // never shifts by 64 or more; bits beyond 64 are dropped.
  std::uint64_t uleb128() {
    std::uint64_t v = 0;
    unsigned shift = 0;
    while (true) {
      if (p >= end) {
        fail();
        return v;
      }
      unsigned char b = *p++;
      if (shift < 64) v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      shift += 7;
      if (!(b & 0x80)) return v;
    }
  }
  std::int64_t sleb128() {
    std::uint64_t v = 0;
    unsigned shift = 0;
    unsigned char b = 0;
    while (true) {
      if (p >= end) {
        fail();
        return static_cast<std::int64_t>(v);
      }
      b = *p++;
      if (shift < 64) v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      shift += 7;
      if (!(b & 0x80)) break;
    }
    if (shift < 64 && (b & 0x40)) v |= ~static_cast<std::uint64_t>(0) << shift;
    return static_cast<std::int64_t>(v);
  }

  // A NUL-terminated string that must end inside the buffer; on failure
  // returns nullptr and leaves the cursor at the end.
  const char *cstr() {
    const void *nul = p < end ? std::memchr(p, 0, left()) : nullptr;
    if (!nul) {
      p = end;
      fail();
      return nullptr;
    }
    const char *s = reinterpret_cast<const char *>(p);
    p = static_cast<const unsigned char *>(nul) + 1;
    return s;
  }
  // Copy n raw bytes out.
  bool bytes(void *out, std::size_t n) {
    if (n > left()) {
      p = end;
      return fail();
    }
    std::memcpy(out, p, n);
    p += n;
    return true;
  }

 private:
  bool fail() {
    ok = false;
    return false;
  }
};

// A string at offset `off` of a string table of `size` bytes, or nullptr when
// the offset is outside the table or the string does not end inside it.
inline const char *kix_checked_string(const char *table, std::size_t size, std::uint64_t off) {
  if (!table || off >= size) return nullptr;
  if (!std::memchr(table + off, 0, size - static_cast<std::size_t>(off))) return nullptr;
  return table + off;
}

#endif
