// Definitions that keep the library linkable while parts of linking are
// sections) and the VxWorks hooks answer "nothing to edit"; every other
// one fails loudly instead of going on with a wrong answer.
#include "elf-link.h"
#include "elfxx-mips-link.h"

// Mergeable-section merging.
