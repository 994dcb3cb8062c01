// ELF segments: the names of program-header types, as messages and the
// private-header printout show them.
#include "elf-kix.h"

namespace {

struct segment_type_name {
  unsigned int p_type;
  const char *name;
};

constexpr segment_type_name segment_type_names[] = {
    {PT_NULL, "NULL"},       {PT_LOAD, "LOAD"},       {PT_DYNAMIC, "DYNAMIC"},
    {PT_INTERP, "INTERP"},   {PT_NOTE, "NOTE"},       {PT_SHLIB, "SHLIB"},
    {PT_PHDR, "PHDR"},       {PT_TLS, "TLS"},         {PT_GNU_EH_FRAME, "EH_FRAME"},
    {PT_GNU_STACK, "STACK"}, {PT_GNU_RELRO, "RELRO"},
};

}  // namespace

const char *get_segment_type(unsigned int p_type) {
  for (const segment_type_name &row : segment_type_names)
    if (row.p_type == p_type) return row.name;
  return nullptr;
}
