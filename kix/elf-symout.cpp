// The ELF symbol-table output index lookup: which position in the output
// ".symtab" a symbol was given, asked by the relocation writers.
#include "elf-kix.h"
#include "libkix.h"

// No output symbol table is built before a file is written, so no symbol has
// an output index yet: every question fails with "Invalid operation".
int _kix_elf_symbol_from_kix_symbol(kix *, asymbol **) {
  kix_set_error(kix_error_invalid_operation);
  return -1;
}
