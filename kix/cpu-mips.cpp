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

// One MIPS record: word and address widths, machine number, printable name,
// whether it is the family default, and the next record of the list.
constexpr kix_arch_info_type mips_record(int bits_word, int bits_addr, unsigned long machine,
                                         const char *print, bool is_default,
                                         const kix_arch_info_type *next_record) {
  return {.bits_per_word = bits_word,
          .bits_per_address = bits_addr,
          .bits_per_byte = 8,
          .arch = kix_arch_mips,
          .mach = machine,
          .arch_name = "mips",
          .printable_name = print,
          .section_align_power = 3,
          .the_default = is_default,
          .compatible = mips_compatible,
          .scan = kix_default_scan,
          .fill = kix_arch_default_fill,
          .next = next_record};
}

extern const kix_arch_info_type arch_info_struct[38];

// List order matters: a look-up takes the first record that fits.  The
// records are constant-initialised, ready before any other module's
// initialisers walk the list.
constinit const kix_arch_info_type arch_info_struct[38] = {
    mips_record(32, 32, 3000, "mips:3000", false, &arch_info_struct[1]),
    mips_record(32, 32, 3900, "mips:3900", false, &arch_info_struct[2]),
    mips_record(64, 64, 4000, "mips:4000", false, &arch_info_struct[3]),
    mips_record(64, 64, 4010, "mips:4010", false, &arch_info_struct[4]),
    mips_record(64, 64, 4100, "mips:4100", false, &arch_info_struct[5]),
    mips_record(64, 64, 4111, "mips:4111", false, &arch_info_struct[6]),
    mips_record(64, 64, 4120, "mips:4120", false, &arch_info_struct[7]),
    mips_record(64, 64, 4300, "mips:4300", false, &arch_info_struct[8]),
    mips_record(64, 64, 4400, "mips:4400", false, &arch_info_struct[9]),
    mips_record(64, 64, 4600, "mips:4600", false, &arch_info_struct[10]),
    mips_record(64, 64, 4650, "mips:4650", false, &arch_info_struct[11]),
    mips_record(64, 64, 5000, "mips:5000", false, &arch_info_struct[12]),
    mips_record(64, 64, 5400, "mips:5400", false, &arch_info_struct[13]),
    mips_record(64, 64, 5500, "mips:5500", false, &arch_info_struct[14]),
    mips_record(64, 32, 5900, "mips:5900", false, &arch_info_struct[15]),
    mips_record(32, 32, 6000, "mips:6000", false, &arch_info_struct[16]),
    mips_record(64, 64, 7000, "mips:7000", false, &arch_info_struct[17]),
    mips_record(64, 64, 8000, "mips:8000", false, &arch_info_struct[18]),
    mips_record(64, 64, 9000, "mips:9000", false, &arch_info_struct[19]),
    mips_record(64, 64, 10000, "mips:10000", false, &arch_info_struct[20]),
    mips_record(64, 64, 12000, "mips:12000", false, &arch_info_struct[21]),
    mips_record(64, 64, 14000, "mips:14000", false, &arch_info_struct[22]),
    mips_record(64, 64, 16000, "mips:16000", false, &arch_info_struct[23]),
    mips_record(64, 64, 16, "mips:16", false, &arch_info_struct[24]),
    mips_record(64, 64, 5, "mips:mips5", false, &arch_info_struct[25]),
    mips_record(32, 32, 32, "mips:isa32", false, &arch_info_struct[26]),
    mips_record(32, 32, 33, "mips:isa32r2", false, &arch_info_struct[27]),
    mips_record(64, 64, 64, "mips:isa64", false, &arch_info_struct[28]),
    mips_record(64, 64, 65, "mips:isa64r2", false, &arch_info_struct[29]),
    mips_record(64, 64, 12310201, "mips:sb1", false, &arch_info_struct[30]),
    mips_record(64, 64, 3001, "mips:loongson_2e", false, &arch_info_struct[31]),
    mips_record(64, 64, 3002, "mips:loongson_2f", false, &arch_info_struct[32]),
    mips_record(64, 64, 3003, "mips:loongson_3a", false, &arch_info_struct[33]),
    mips_record(64, 64, 6501, "mips:octeon", false, &arch_info_struct[34]),
    mips_record(64, 64, 6601, "mips:octeon+", false, &arch_info_struct[35]),
    mips_record(64, 64, 6502, "mips:octeon2", false, &arch_info_struct[36]),
    mips_record(64, 64, 887682, "mips:xlr", false, &arch_info_struct[37]),
    mips_record(64, 64, 96, "mips:micromips", false, nullptr),
};

}  // namespace

extern constinit const kix_arch_info_type kix_mips_arch =
    mips_record(32, 32, 0, "mips", true, &arch_info_struct[0]);
