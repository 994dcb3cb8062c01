// The stab record shared by the line lookup that reads ".stab" sections and
// the link-time editor that merges them: 12 bytes of string index (4), type
// (1), other (1), description (2) and value (4), in the file's byte order.
#ifndef KIX_STAB_RECORDS_H
#define KIX_STAB_RECORDS_H

#include <cstddef>

namespace kix_stab {

constexpr std::size_t size = 12;
constexpr std::size_t strx_offset = 0;
constexpr std::size_t type_offset = 4;
constexpr std::size_t desc_offset = 6;
constexpr std::size_t value_offset = 8;

// The types either of them looks at.
enum type : unsigned char {
  N_UNDF = 0x00,  // a unit header: its value is the size of the unit's strings
  N_FUN = 0x24,
  N_STSYM = 0x26,
  N_LCSYM = 0x28,
  N_SLINE = 0x44,
  N_DSLINE = 0x46,
  N_BSLINE = 0x48,
  N_SO = 0x64,
  N_BINCL = 0x82,
  N_SOL = 0x84,
  N_EINCL = 0xa2,
  N_EXCL = 0xc2,
};

}  // namespace kix_stab

#endif
