// The MIPS architecture records: the family's head record and its 38
// machines, the first records of the library's architecture list.
#include "libkix.h"

namespace {

// Any two MIPS records can be combined, whatever their machines and word
// sizes: the first one is the record to use.
const kix_arch_info_type *mips_compatible(const kix_arch_info_type *a, const kix_arch_info_type *b) {
  if (a->arch != b->arch) return nullptr;
  return a;
}

}  // namespace

#define N(bits_word, bits_addr, machine, print, is_default, next_record)                            \
  {                                                                                                 \
    bits_word, bits_addr, 8, kix_arch_mips, machine, "mips", print, 3, is_default, mips_compatible, \
        kix_default_scan, kix_arch_default_fill, next_record                                        \
  }

namespace {

extern const kix_arch_info_type arch_info_struct[38];

// List order matters: a look-up takes the first record that fits.
const kix_arch_info_type arch_info_struct[38] = {
    N(32, 32, 3000, "mips:3000", false, &arch_info_struct[1]),
    N(32, 32, 3900, "mips:3900", false, &arch_info_struct[2]),
    N(64, 64, 4000, "mips:4000", false, &arch_info_struct[3]),
    N(64, 64, 4010, "mips:4010", false, &arch_info_struct[4]),
    N(64, 64, 4100, "mips:4100", false, &arch_info_struct[5]),
    N(64, 64, 4111, "mips:4111", false, &arch_info_struct[6]),
    N(64, 64, 4120, "mips:4120", false, &arch_info_struct[7]),
    N(64, 64, 4300, "mips:4300", false, &arch_info_struct[8]),
    N(64, 64, 4400, "mips:4400", false, &arch_info_struct[9]),
    N(64, 64, 4600, "mips:4600", false, &arch_info_struct[10]),
    N(64, 64, 4650, "mips:4650", false, &arch_info_struct[11]),
    N(64, 64, 5000, "mips:5000", false, &arch_info_struct[12]),
    N(64, 64, 5400, "mips:5400", false, &arch_info_struct[13]),
    N(64, 64, 5500, "mips:5500", false, &arch_info_struct[14]),
    N(64, 32, 5900, "mips:5900", false, &arch_info_struct[15]),
    N(32, 32, 6000, "mips:6000", false, &arch_info_struct[16]),
    N(64, 64, 7000, "mips:7000", false, &arch_info_struct[17]),
    N(64, 64, 8000, "mips:8000", false, &arch_info_struct[18]),
    N(64, 64, 9000, "mips:9000", false, &arch_info_struct[19]),
    N(64, 64, 10000, "mips:10000", false, &arch_info_struct[20]),
    N(64, 64, 12000, "mips:12000", false, &arch_info_struct[21]),
    N(64, 64, 14000, "mips:14000", false, &arch_info_struct[22]),
    N(64, 64, 16000, "mips:16000", false, &arch_info_struct[23]),
    N(64, 64, 16, "mips:16", false, &arch_info_struct[24]),
    N(64, 64, 5, "mips:mips5", false, &arch_info_struct[25]),
    N(32, 32, 32, "mips:isa32", false, &arch_info_struct[26]),
    N(32, 32, 33, "mips:isa32r2", false, &arch_info_struct[27]),
    N(64, 64, 64, "mips:isa64", false, &arch_info_struct[28]),
    N(64, 64, 65, "mips:isa64r2", false, &arch_info_struct[29]),
    N(64, 64, 12310201, "mips:sb1", false, &arch_info_struct[30]),
    N(64, 64, 3001, "mips:loongson_2e", false, &arch_info_struct[31]),
    N(64, 64, 3002, "mips:loongson_2f", false, &arch_info_struct[32]),
    N(64, 64, 3003, "mips:loongson_3a", false, &arch_info_struct[33]),
    N(64, 64, 6501, "mips:octeon", false, &arch_info_struct[34]),
    N(64, 64, 6601, "mips:octeon+", false, &arch_info_struct[35]),
    N(64, 64, 6502, "mips:octeon2", false, &arch_info_struct[36]),
    N(64, 64, 887682, "mips:xlr", false, &arch_info_struct[37]),
    N(64, 64, 96, "mips:micromips", false, nullptr),
};

}  // namespace

extern const kix_arch_info_type kix_mips_arch = N(32, 32, 0, "mips", true, &arch_info_struct[0]);

#undef N
