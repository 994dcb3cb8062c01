// The 64-bit build of the ELF template: the kix_elf64_ record functions,
// the recogniser and the 64-bit record table.
#include "elfcode.h"

KIX_ELF_DEFINE_CLASS(64)
