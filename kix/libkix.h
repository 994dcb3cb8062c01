// Internal interface of the kix library: what format modules use and the
// library's callers do not.
#ifndef LIBKIX_H
#define LIBKIX_H

#include "kix.h"
#include "kix-cursor.h"

// [internal: I/O, cache, byte order, heap, architectures, hash tables]
// LIBKIX-IO-BEGIN
// LIBKIX-IO-END

// [internal: descriptor, targets, recognition, errors, sections]
// LIBKIX-CORE-BEGIN
// LIBKIX-CORE-END

// [internal: symbols]
// LIBKIX-SYMS-BEGIN
// LIBKIX-SYMS-END

#endif
