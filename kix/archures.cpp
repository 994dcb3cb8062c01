// Architecture records: the generic operations every record uses (name
// matching, compatibility, fill pattern) and the look-ups over the list of
// known records.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "libkix.h"

// Each family's records live in the family's own module (cpu-mips.cpp); the
// head record of a family links to its machines through `next`.
extern const kix_arch_info_type kix_mips_arch;

namespace {

// The families in list order.  A new family adds its head here.
const kix_arch_info_type *const archures_list[] = {
    &kix_mips_arch,
};

// Visit every record in list order until `visit` returns true; the record
// that stopped the walk, or none.
template <typename Visit>
const kix_arch_info_type *find_record(Visit visit) {
  for (const kix_arch_info_type *head : archures_list)
    for (const kix_arch_info_type *ap = head; ap; ap = ap->next)
      if (visit(ap)) return ap;
  return nullptr;
}

// Old-style machine numbers that name a machine without its family name.
struct numbered_machine {
  unsigned long number;
  kix_architecture arch;
  unsigned long mach;
};

const numbered_machine numbered_machines[] = {
    {1, kix_arch_m68k, 1},     {3, kix_arch_m68k, 3},          {4, kix_arch_m68k, 4},
    {5, kix_arch_m68k, 5},     {6, kix_arch_m68k, 6},          {7, kix_arch_m68k, 7},
    {8, kix_arch_m68k, 8},     {3000, kix_arch_mips, 3000},    {4000, kix_arch_mips, 4000},
    {5200, kix_arch_m68k, 10}, {5206, kix_arch_m68k, 12},      {5307, kix_arch_m68k, 12},
    {5282, kix_arch_m68k, 16}, {5407, kix_arch_m68k, 18},      {6000, kix_arch_rs6000, 6000},
    {7410, kix_arch_sh, 45},   {7708, kix_arch_sh, 48},        {7729, kix_arch_sh, 61},
    {7750, kix_arch_sh, 64},   {32000, kix_arch_we32k, 32000}, {68000, kix_arch_m68k, 1},
    {68010, kix_arch_m68k, 3}, {68020, kix_arch_m68k, 4},      {68030, kix_arch_m68k, 5},
    {68040, kix_arch_m68k, 6}, {68060, kix_arch_m68k, 7},      {68332, kix_arch_m68k, 8},
};

// The family name followed by the machine name, with or without the colon
// between them.
bool matches_joined_name(const kix_arch_info_type *info, const char *string) {
  const char *printable = info->printable_name;
  const char *colon = std::strchr(printable, ':');
  if (!colon) {
    std::size_t len = std::strlen(info->arch_name);
    if (strncasecmp(string, info->arch_name, len) != 0) return false;
    const char *rest = string + len;
    if (*rest == ':') rest++;
    return strcasecmp(rest, printable) == 0;
  }
  std::size_t family_len = static_cast<std::size_t>(colon - printable);
  return strncasecmp(string, printable, family_len) == 0 && strcasecmp(string + family_len, colon + 1) == 0;
}

// Above every number in the table: reading can stop once it is passed.
constexpr unsigned long past_largest_machine_number = 1000000;

// Read a decimal machine number; characters after the digits are ignored.
// Numbers too long for any table row saturate instead of wrapping.
unsigned long read_machine_number(const char *p) {
  unsigned long number = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    number = number * 10 + static_cast<unsigned long>(*p - '0');
    if (number > past_largest_machine_number) return ~0ul;
  }
  return number;
}

bool matches_machine_number(const kix_arch_info_type *info, unsigned long number) {
  for (const numbered_machine &row : numbered_machines)
    if (row.number == number) return row.arch == info->arch && row.mach == info->mach;
  return false;
}

}  // namespace

const kix_arch_info_type kix_default_arch_struct = {
    .bits_per_word = 32,
    .bits_per_address = 32,
    .bits_per_byte = 8,
    .arch = kix_arch_unknown,
    .mach = 0,
    .arch_name = "unknown",
    .printable_name = "unknown",
    .section_align_power = 2,
    .the_default = true,
    .compatible = kix_default_compatible,
    .scan = kix_default_scan,
    .fill = kix_arch_default_fill,
    .next = nullptr,
};

kix_boolean kix_default_scan(const kix_arch_info_type *info, const char *string) {
  if (strcasecmp(string, info->arch_name) == 0 && info->the_default) return true;
  if (strcasecmp(string, info->printable_name) == 0) return true;
  if (matches_joined_name(info, string)) return true;

  // A prefix of the family name, or the family name alone, selects the
  // family's default machine.
  const char *src = string;
  const char *tst = info->arch_name;
  while (*src && *tst && *src == *tst) {
    src++;
    tst++;
  }
  if (!*src) return info->the_default;
  if (*src == ':') src++;
  if (!*src) return info->the_default;

  if (*src < '0' || *src > '9') return false;
  return matches_machine_number(info, read_machine_number(src));
}

const kix_arch_info_type *kix_default_compatible(const kix_arch_info_type *a, const kix_arch_info_type *b) {
  if (a->arch != b->arch) return nullptr;
  if (a->bits_per_word != b->bits_per_word) return nullptr;
  if (a->mach > b->mach) return a;
  if (b->mach > a->mach) return b;
  return a;
}

void *kix_arch_default_fill(kix_size_type count, kix_boolean, kix_boolean) {
  void *fill = kix_malloc(count);
  if (fill && count) std::memset(fill, 0, static_cast<std::size_t>(count));
  return fill;
}

const kix_arch_info_type *kix_scan_arch(const char *string) {
  return find_record([string](const kix_arch_info_type *ap) { return ap->scan(ap, string) != 0; });
}

const char **kix_arch_list(void) {
  kix_size_type count = 0;
  find_record([&count](const kix_arch_info_type *) {
    count++;
    return false;
  });
  const char **names = static_cast<const char **>(kix_malloc2(count + 1, sizeof(char *)));
  if (!names) return nullptr;
  const char **name = names;
  find_record([&name](const kix_arch_info_type *ap) {
    *name++ = ap->printable_name;
    return false;
  });
  *name = nullptr;
  return names;
}

const kix_arch_info_type *kix_lookup_arch(kix_architecture arch, unsigned long machine) {
  return find_record([arch, machine](const kix_arch_info_type *ap) {
    return ap->arch == arch && (ap->mach == machine || (machine == 0 && ap->the_default));
  });
}

const char *kix_printable_arch_mach(kix_architecture arch, unsigned long machine) {
  const kix_arch_info_type *ap = kix_lookup_arch(arch, machine);
  return ap ? ap->printable_name : "UNKNOWN!";
}

const kix_arch_info_type *kix_arch_get_compatible(const kix *akix, const kix *bkix,
                                                  kix_boolean accept_unknowns) {
  const kix *unknown;
  const kix *known;
  if (akix->arch_info->arch == kix_arch_unknown) {
    unknown = akix;
    known = bkix;
  } else if (bkix->arch_info->arch == kix_arch_unknown) {
    unknown = bkix;
    known = akix;
  } else {
    return akix->arch_info->compatible(akix->arch_info, bkix->arch_info);
  }
  // Raw binary carries no architecture of its own, so it takes the other's.
  bool is_binary = unknown->xvec && unknown->xvec->name && std::strcmp(unknown->xvec->name, "binary") == 0;
  if (accept_unknowns || is_binary) return known->arch_info;
  return nullptr;
}

kix_boolean kix_default_set_arch_mach(kix *akix, kix_architecture arch, unsigned long mach) {
  const kix_arch_info_type *ap = kix_lookup_arch(arch, mach);
  if (ap) {
    akix->arch_info = ap;
    return true;
  }
  akix->arch_info = &kix_default_arch_struct;
  kix_set_error(kix_error_bad_value);
  return false;
}

unsigned int kix_arch_mach_octets_per_byte(kix_architecture arch, unsigned long machine) {
  const kix_arch_info_type *ap = kix_lookup_arch(arch, machine);
  return ap ? static_cast<unsigned int>(ap->bits_per_byte / 8) : 1;
}

unsigned int kix_octets_per_byte(kix *akix) {
  return kix_arch_mach_octets_per_byte(kix_get_arch(akix), kix_get_mach(akix));
}

const char *kix_printable_name(kix *akix) {
  return akix->arch_info->printable_name;
}

kix_architecture kix_get_arch(kix *akix) {
  return akix->arch_info->arch;
}

unsigned long kix_get_mach(kix *akix) {
  return akix->arch_info->mach;
}

unsigned int kix_arch_bits_per_byte(kix *akix) {
  return static_cast<unsigned int>(akix->arch_info->bits_per_byte);
}

unsigned int kix_arch_bits_per_address(kix *akix) {
  return static_cast<unsigned int>(akix->arch_info->bits_per_address);
}

const kix_arch_info_type *kix_get_arch_info(kix *akix) {
  return akix->arch_info;
}

void kix_set_arch_info(kix *akix, const kix_arch_info_type *arg) {
  akix->arch_info = arg;
}
