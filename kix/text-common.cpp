// What the text formats (S-records, Intel hex, Tektronix hex, Verilog) share
// besides the hex-digit table: reading and writing a byte as two digits,
// reporting a bad character, making the numbered sections their readers find,
// undoing a failed scan, and reading the sections' contents on first use.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "libkix.h"
#include "libtether.h"
#include "safe-ctype.h"

kix_vma _kix_hex_number(kix_cursor &c, unsigned int bytes) {
  kix_vma value = 0;
  for (unsigned int i = 0; i < bytes; ++i) value = (value << 8) | _kix_hex_byte(c);
  return value;
}

void _kix_put_hex_byte(char *&dst, unsigned int byte) {
  *dst++ = _hex_digits[(byte >> 4) & 0xf];
  *dst++ = _hex_digits[byte & 0xf];
}

void _kix_text_undo_scan(kix *akix, void *tdata_save, bool had_sections) {
  void *made = akix->tdata.any;
  // Releasing the pool block also frees the names of any sections the scan
  // made, so those sections must leave the list first.
  if (made != tdata_save && made != nullptr && !had_sections) {
    kix_section_list_clear(akix);
    kix_release(akix, made);
  }
  akix->tdata.any = tdata_save;
}

asection *_kix_text_make_section(kix *akix, kix_vma address, kix_size_type size, file_ptr pos) {
  char name[32];
  std::snprintf(name, sizeof name, ".sec%u", kix_count_sections(akix) + 1);
  std::size_t len = std::strlen(name);
  char *secname = static_cast<char *>(kix_alloc(akix, len + 1));
  if (secname == nullptr) return nullptr;
  std::memcpy(secname, name, len + 1);
  asection *sec = kix_make_section_with_flags(akix, secname, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  if (sec == nullptr) return nullptr;
  sec->vma = address;
  sec->lma = address;
  sec->size = size;
  sec->filepos = pos;
  return sec;
}

bool _kix_text_add_data(kix *akix, asection **current, kix_vma address, kix_size_type size, file_ptr pos) {
  asection *sec = *current;
  if (sec != nullptr && sec->vma + sec->size == address) {
    sec->size += size;
    return true;
  }
  sec = _kix_text_make_section(akix, address, size, pos);
  if (sec == nullptr) return false;
  *current = sec;
  return true;
}

kix_boolean _kix_text_section_contents(kix *akix, asection *section, void *location, file_ptr offset,
                                       kix_size_type count,
                                       bool (*read_section)(kix *, asection *, kix_byte *)) {
  if (count == 0) return true;
  if (offset < 0 || static_cast<kix_size_type>(offset) + count < count ||
      static_cast<kix_size_type>(offset) + count > section->size) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (section->used_by_kix == nullptr) {
    kix_byte *contents = static_cast<kix_byte *>(kix_zalloc(akix, section->size));
    if (contents == nullptr) return false;
    if (!read_section(akix, section, contents)) return false;
    section->used_by_kix = contents;
  }
  std::memcpy(location, static_cast<kix_byte *>(section->used_by_kix) + offset,
              static_cast<std::size_t>(count));
  return true;
}

unsigned int _kix_hex_byte(kix_cursor &c) {
  unsigned int hi = hex_value(c.get8());
  unsigned int lo = hex_value(c.get8());
  return ((hi << 4) + lo) & 0xff;
}

void _kix_text_bad_byte(kix *akix, unsigned int lineno, int c, bool error, const char *format) {
  if (c == EOF) {
    if (!error) kix_set_error(kix_error_file_truncated);
    return;
  }
  char buf[10];
  if (!ISPRINT(c))
    std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned int>(c) & 0xff);
  else {
    buf[0] = static_cast<char>(c);
    buf[1] = '\0';
  }
  (*_kix_error_handler)(format, akix, static_cast<int>(lineno), buf);
  kix_set_error(kix_error_bad_value);
}
