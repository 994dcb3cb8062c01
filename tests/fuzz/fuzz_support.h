// What every fuzz target shares: the input as a read-only in-memory
// descriptor, a scratch directory that confines the files a target may open
// while it runs, a sink for printed output, and the listing of one object
// the way the lister walks it.
#ifndef TESTS_FUZZ_FUZZ_SUPPORT_H
#define TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kix.h"

namespace fuzz {

// Sets the library up once: the default target, the scratch directory, the
// output sink.  Safe to call on every input.
void init_once();

// The input as a descriptor named NAME (no directory part: files it names
// are looked for in the scratch directory) for TARGET (none: the default
// search).  The data must outlive the descriptor.
kix *open_memory(const std::uint8_t *data, std::size_t size, const char *name, const char *target);

// While alive, every file the process opens by name resolves inside the
// scratch directory; absolute names and names with a ".." part are refused.
class confined {
 public:
  confined();
  ~confined();
  confined(const confined &) = delete;
  confined &operator=(const confined &) = delete;
};

// Where printed output goes.
FILE *sink();

// Lists an object as the lister does with -a -S -l and --synthetic, and as
// -D does: symbols with their classes, sizes, sections and versions, the
// synthetic symbols, the source line of every symbol; also the format's
// private header dump and every section's contents.
void list_object(kix *akix);

// Walks an archive: the map (each entry's member), then every member,
// listing each member that is an object; DEPTH more levels of nested
// archives are walked too.
void walk_archive(kix *archive, int depth);

}  // namespace fuzz

#endif
