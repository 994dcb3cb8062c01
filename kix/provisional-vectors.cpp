// Provisional definitions, to be moved out as the format and link modules
// arrive.
//
// The vectors: identity values, priorities and byte-order pairs are final;
// every check is still the stub, so every file is "File format not
// recognized" until a format module defines its vectors and deletes them
// from here.
//
// The generic entries at the end are weak stand-ins for the archive,
// relocation, compression, link and COFF modules: a module's own (strong)
// definition replaces each one.  Delete a stand-in once its module exists.
#include <cstdlib>

#include "libkix.h"

// ---------------------------------------------------------------------------
// Weak stand-ins for generic entries of modules still to come.  Each fails
// the way a missing capability does.

#define KIX_PROVISIONAL __attribute__((weak))

