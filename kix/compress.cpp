// Compressed debug sections.  A compressed section holds the magic "ZLIB",
// the uncompressed size as 8 big-endian bytes and then one or more zlib
// streams one after another.  A section switched to decompression reports
// its uncompressed size, and every full read of it inflates the data.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "libkix.h"

namespace {

constexpr std::size_t header_size = 12;
constexpr char magic[4] = {'Z', 'L', 'I', 'B'};

// No deflate stream expands by more than 1032 to 1 (a 258-byte match coded
// in two bits), and each stream needs at least two bytes of header: a
// declared size beyond this bound cannot be filled by any contents, so it is
// refused before the buffer for it is allocated.
constexpr kix_size_type max_inflate_ratio = 1032;

bool has_magic(const kix_byte *header) {
  return std::memcmp(header, magic, sizeof magic) == 0;
}

// The uncompressed size the header declares.
kix_size_type declared_size(const kix_byte header[header_size]) {
  kix_cursor c(header, header_size, true);
  c.skip(sizeof magic);
  return c.get64();
}

// Reads the first 12 bytes of the section as they are in the file.
bool read_header(kix *akix, asection *sec, kix_byte header[header_size]) {
  unsigned int saved = sec->compress_status;
  sec->compress_status = COMPRESS_SECTION_NONE;
  bool ok = kix_get_section_contents(akix, sec, header, 0, header_size);
  sec->compress_status = saved;
  return ok;
}

bool size_can_be_inflated(kix_size_type compressed_size, kix_size_type uncompressed_size) {
  if (compressed_size < header_size) return false;
  kix_size_type input = compressed_size - header_size;
  if (input > ~static_cast<kix_size_type>(0) / max_inflate_ratio) return true;
  return uncompressed_size <= input * max_inflate_ratio;
}

// Inflates the streams after the header into exactly UNCOMPRESSED_SIZE bytes.
bool decompress_contents(const kix_byte *compressed_buffer, kix_size_type compressed_size,
                         kix_byte *uncompressed_buffer, kix_size_type uncompressed_size) {
  if (compressed_size < header_size) return false;
  // zlib counts in 32 bits; the heap allocator keeps every buffer below 4 GiB.
  if (compressed_size - header_size > 0xffffffffu || uncompressed_size > 0xffffffffu) return false;
  z_stream strm;
  std::memset(&strm, 0, sizeof strm);
  strm.next_in = const_cast<Bytef *>(compressed_buffer + header_size);
  strm.avail_in = static_cast<uInt>(compressed_size - header_size);
  strm.avail_out = static_cast<uInt>(uncompressed_size);
  int rc = inflateInit(&strm);
  while (strm.avail_in > 0 && strm.avail_out > 0) {
    if (rc != Z_OK) break;
    strm.next_out = uncompressed_buffer + (uncompressed_size - strm.avail_out);
    rc = inflate(&strm, Z_FINISH);
    if (rc != Z_STREAM_END) break;
    // The next stream, if any, starts right after this one.
    rc = inflateReset(&strm);
  }
  int end_rc = inflateEnd(&strm);
  return rc == Z_OK && end_rc == Z_OK && strm.avail_out == 0;
}

// The caller's buffer, or a new heap buffer of SIZE bytes; none on failure.
kix_byte *output_buffer(kix_byte *given, kix_size_type size) {
  return given != nullptr ? given : static_cast<kix_byte *>(kix_malloc(size));
}

// A buffer of the caller's, or a new one owned here until it is handed out.
struct output {
  kix_byte *p;
  kix_unique_ptr<kix_byte> owned;
  output(kix_byte *given, kix_size_type size) : p(output_buffer(given, size)), owned(given ? nullptr : p) {}
  void hand_to(kix_byte **ptr) {
    owned.release();
    *ptr = p;
  }
};

// An ELF section's bytes come straight from the file, so it cannot hold
// more of them than the file does: a larger size is damage, found before a
// buffer of that size is made.
bool larger_than_file(kix *akix, const asection *sec, kix_size_type sz) {
  if (akix->direction != read_direction || akix->xvec->flavour != kix_target_elf_flavour) return false;
  if (sec->contents != nullptr || (sec->flags & SEC_IN_MEMORY)) return false;
  file_ptr filesize = kix_get_size(akix);
  return filesize > 0 && sz > static_cast<kix_size_type>(filesize);
}

bool read_plain(kix *akix, asection *sec, kix_size_type sz, kix_byte **ptr) {
  if (*ptr == nullptr && larger_than_file(akix, sec, sz)) {
    kix_set_error(kix_error_file_truncated);
    return false;
  }
  output out(*ptr, sz);
  if (out.p == nullptr || !kix_get_section_contents(akix, sec, out.p, 0, sz)) return false;
  out.hand_to(ptr);
  return true;
}

// Reads the section's bytes as stored in the file: the sizes of the
// decompressed view are put aside for the read and restored afterwards.
bool read_compressed(kix *akix, asection *sec, kix_byte *buffer) {
  kix_size_type save_rawsize = sec->rawsize;
  kix_size_type save_size = sec->size;
  unsigned int save_status = sec->compress_status;
  sec->rawsize = 0;
  sec->size = sec->compressed_size;
  sec->compress_status = COMPRESS_SECTION_NONE;
  bool ok = kix_get_section_contents(akix, sec, buffer, 0, sec->compressed_size);
  sec->rawsize = save_rawsize;
  sec->size = save_size;
  sec->compress_status = save_status;
  return ok;
}

bool read_decompressed(kix *akix, asection *sec, kix_size_type sz, kix_byte **ptr) {
  if (!size_can_be_inflated(sec->compressed_size, sz)) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  // The stored bytes are read from the file: a size it cannot hold is
  // refused before anything is allocated for it.
  if (larger_than_file(akix, sec, sec->compressed_size)) {
    kix_set_error(kix_error_file_truncated);
    return false;
  }
  kix_unique_ptr<kix_byte> compressed_buffer(static_cast<kix_byte *>(kix_malloc(sec->compressed_size)));
  if (compressed_buffer == nullptr || !read_compressed(akix, sec, compressed_buffer.get())) return false;
  output out(*ptr, sz);
  if (out.p == nullptr) return false;
  if (!decompress_contents(compressed_buffer.get(), sec->compressed_size, out.p, sz)) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  out.hand_to(ptr);
  return true;
}

bool copy_cached(asection *sec, kix_size_type sz, kix_byte **ptr) {
  if (sec->contents == nullptr) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  output out(*ptr, sz);
  if (out.p == nullptr) return false;
  if (out.p != sec->contents) std::memcpy(out.p, sec->contents, static_cast<std::size_t>(sz));
  out.hand_to(ptr);
  return true;
}

}  // namespace

kix_boolean kix_is_section_compressed(kix *akix, asection *sec) {
  kix_byte header[header_size];
  return read_header(akix, sec, header) && has_magic(header);
}

kix_boolean kix_init_section_decompress_status(kix *akix, asection *sec) {
  kix_byte header[header_size];
  if (sec->rawsize != 0 || sec->contents != nullptr || sec->compress_status != COMPRESS_SECTION_NONE ||
      !kix_get_section_contents(akix, sec, header, 0, header_size)) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (!has_magic(header)) {
    kix_set_error(kix_error_wrong_format);
    return false;
  }
  sec->compressed_size = sec->size;
  sec->size = declared_size(header);
  sec->compress_status = DECOMPRESS_SECTION_SIZED;
  return true;
}

kix_boolean kix_get_full_section_contents(kix *akix, asection *sec, kix_byte **ptr) {
  kix_size_type sz = akix->direction != write_direction && sec->rawsize != 0 ? sec->rawsize : sec->size;
  if (sz == 0) return true;
  switch (sec->compress_status) {
    case COMPRESS_SECTION_NONE:
      return read_plain(akix, sec, sz, ptr);
    case DECOMPRESS_SECTION_SIZED:
      return read_decompressed(akix, sec, sz, ptr);
    case COMPRESS_SECTION_DONE:
      return copy_cached(sec, sz, ptr);
    default:
      _kix_abort(__FILE__, __LINE__, "kix_get_full_section_contents");
  }
}

kix_boolean kix_compress_section_contents(kix *, asection *sec, kix_byte *uncompressed_buffer,
                                          kix_size_type uncompressed_size) {
  // zlib counts in 32 bits.
  if (uncompressed_size > 0xffffffffu) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  uLong bound = compressBound(static_cast<uLong>(uncompressed_size));
  kix_unique_ptr<kix_byte> buffer(
      static_cast<kix_byte *>(kix_malloc(static_cast<kix_size_type>(bound) + header_size)));
  if (buffer == nullptr) return false;
  uLongf compressed_size = bound;
  if (compress(buffer.get() + header_size, &compressed_size, uncompressed_buffer,
               static_cast<uLong>(uncompressed_size)) != Z_OK) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  std::memcpy(buffer.get(), magic, sizeof magic);
  kix_putb64(uncompressed_size, buffer.get() + sizeof magic);
  if (uncompressed_buffer == sec->contents) std::free(uncompressed_buffer);
  sec->contents = buffer.release();
  sec->size = static_cast<kix_size_type>(compressed_size) + header_size;
  sec->compress_status = COMPRESS_SECTION_DONE;
  return true;
}

kix_boolean kix_init_section_compress_status(kix *akix, asection *sec) {
  if (akix->direction != read_direction || sec->size == 0 || sec->rawsize != 0 || sec->contents != nullptr ||
      sec->compress_status != COMPRESS_SECTION_NONE) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  kix_unique_ptr<kix_byte> uncompressed_buffer(static_cast<kix_byte *>(kix_malloc(sec->size)));
  if (uncompressed_buffer == nullptr) return false;
  return kix_get_section_contents(akix, sec, uncompressed_buffer.get(), 0, sec->size) &&
         kix_compress_section_contents(akix, sec, uncompressed_buffer.get(), sec->size);
}

kix_boolean _kix_section_size_fits_file(kix *akix, asection *sec) {
  kix_size_type sz = akix->direction != write_direction && sec->rawsize != 0 ? sec->rawsize : sec->size;
  switch (sec->compress_status) {
    case COMPRESS_SECTION_NONE:
      break;
    case DECOMPRESS_SECTION_SIZED:
      if (!size_can_be_inflated(sec->compressed_size, sz)) return false;
      sz = sec->compressed_size;
      break;
    default:
      // Contents already in memory.
      return true;
  }
  const file_ptr filesize = kix_get_size(akix);
  return filesize <= 0 || sz <= static_cast<kix_size_type>(filesize);
}

void kix_cache_section_contents(asection *sec, void *contents) {
  if (sec->compress_status == DECOMPRESS_SECTION_SIZED) sec->compress_status = COMPRESS_SECTION_DONE;
  sec->contents = static_cast<unsigned char *>(contents);
  sec->flags |= SEC_IN_MEMORY;
}
