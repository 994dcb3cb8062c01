// Hexadecimal digits: the value of each digit character, and the character
// of each value.
#include "libtether.h"

namespace {
struct hex_table {
  unsigned char v[256];
};

constexpr hex_table make_hex_table() {
  hex_table t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9')
      t.v[c] = static_cast<unsigned char>(c - '0');
    else if (c >= 'a' && c <= 'f')
      t.v[c] = static_cast<unsigned char>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      t.v[c] = static_cast<unsigned char>(c - 'A' + 10);
    else
      t.v[c] = _hex_bad;
  }
  return t;
}

constexpr hex_table hex = make_hex_table();
}  // namespace

#define HEX_ROW16(b)                                                                                        \
  hex.v[b + 0], hex.v[b + 1], hex.v[b + 2], hex.v[b + 3], hex.v[b + 4], hex.v[b + 5], hex.v[b + 6],         \
      hex.v[b + 7], hex.v[b + 8], hex.v[b + 9], hex.v[b + 10], hex.v[b + 11], hex.v[b + 12], hex.v[b + 13], \
      hex.v[b + 14], hex.v[b + 15]

extern const unsigned char _hex_value[256] = {
    HEX_ROW16(0),   HEX_ROW16(16),  HEX_ROW16(32),  HEX_ROW16(48),  HEX_ROW16(64),  HEX_ROW16(80),
    HEX_ROW16(96),  HEX_ROW16(112), HEX_ROW16(128), HEX_ROW16(144), HEX_ROW16(160), HEX_ROW16(176),
    HEX_ROW16(192), HEX_ROW16(208), HEX_ROW16(224), HEX_ROW16(240),
};

extern const char _hex_digits[17] = "0123456789ABCDEF";

// The table is fixed at compile time; there is nothing to set up.
void hex_init(void) {}
