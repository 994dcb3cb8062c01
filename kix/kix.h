// The public interface of the kix object-file library.
#ifndef KIX_H
#define KIX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Basic scalar types shared by every module.
typedef std::uint64_t kix_vma;
typedef std::int64_t kix_signed_vma;
typedef std::uint64_t kix_size_type;
typedef std::int64_t file_ptr;
typedef std::uint64_t ufile_ptr;
typedef std::uint32_t flagword;
typedef int kix_boolean;
typedef unsigned char kix_byte;

#define KIX_RELEASE "(ZOR Objkit) 2.24"

struct kix;
struct kix_target;
struct kix_section;
struct kix_symbol;
typedef struct kix_section asection;
typedef struct kix_symbol asymbol;

// ---------------------------------------------------------------------------
// [types: hash tables, I/O vectors, architectures]  (hash.cpp, kixio.cpp,
// cache.cpp, archures.cpp, libkix.cpp)
// KIX-TYPES-IO-BEGIN
// KIX-TYPES-IO-END

// ---------------------------------------------------------------------------
// [types: descriptor, target vector, errors, sections]  (descriptor.cpp,
// targets.cpp, format.cpp, errors.cpp, section.cpp)
// KIX-TYPES-CORE-BEGIN
// KIX-TYPES-CORE-END

// ---------------------------------------------------------------------------
// [types: symbols]  (syms.cpp, queries.cpp)
// KIX-TYPES-SYMS-BEGIN
// KIX-TYPES-SYMS-END

// ---------------------------------------------------------------------------
// [operations: hash tables, I/O, cache, byte order, architectures]
// KIX-OPS-IO-BEGIN
// KIX-OPS-IO-END

// ---------------------------------------------------------------------------
// [operations: descriptor, targets, recognition, errors, sections]
// KIX-OPS-CORE-BEGIN
// KIX-OPS-CORE-END

// ---------------------------------------------------------------------------
// [operations: symbols, descriptor queries]
// KIX-OPS-SYMS-BEGIN
// KIX-OPS-SYMS-END

#endif
