// What the text formats (S-records, Intel hex, Tektronix hex, Verilog) share
// besides the hex-digit table: writing a byte as two digits and making the
// numbered sections their readers find.
#include <cstdio>
#include <cstring>

#include "libkix.h"
#include "libtether.h"

kix_vma _kix_hex_number(kix_cursor &c, unsigned int bytes) {
  kix_vma value = 0;
  for (unsigned int i = 0; i < bytes; ++i) value = (value << 8) | _kix_hex_byte(c);
  return value;
}

void _kix_put_hex_byte(char *&dst, unsigned int byte) {
  *dst++ = _hex_digits[(byte >> 4) & 0xf];
  *dst++ = _hex_digits[byte & 0xf];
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
