// The 32-bit build of the ELF template: the kix_elf32_ record functions,
// the recogniser and the 32-bit record table.
#include "elfcode.h"

KIX_ELF_DEFINE_CLASS(32)
