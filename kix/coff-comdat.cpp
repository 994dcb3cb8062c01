// COFF sections in messages: the COMDAT name that "%A" prints beside a COFF
// section's name.
#include "libkix.h"

// The library carries no COFF vector whose sections record a COMDAT symbol,
// so a COFF section never has one.
const char *kix_coff_section_comdat_name(const asection *) { return nullptr; }
