// The steps of a copy through the library's public interface, as a copying
// tool takes them: header, symbols, sections, relocations, contents and the
// format's private data, from an open input to an open output.  Shared by
// kixcopy and the copy fuzz target.  Test equipment only.
#ifndef TESTS_TOOLS_COPY_STEPS_H
#define TESTS_TOOLS_COPY_STEPS_H

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kix.h"

namespace copy_steps {

struct heap_free {
  void operator()(void *p) const { std::free(p); }
};
using heap_block = std::unique_ptr<void, heap_free>;

// Everything the copy allocates lives until the output is closed: the
// output's symbol and relocation tables point into these blocks.
struct copy_run {
  kix *in = nullptr;
  kix *out = nullptr;
  const char *input_name = nullptr;
  const char *output_name = nullptr;
  std::vector<std::string> removed_sections;
  asymbol **symbols = nullptr;
  std::vector<heap_block> blocks;
  // What the failure was about: a file or a section or symbol name.
  const char *failed_name = nullptr;

  bool fail(const char *name) {
    failed_name = name;
    return false;
  }
  template <class T>
  T *allocate(std::size_t bytes) {
    void *p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p != nullptr) blocks.emplace_back(p);
    return static_cast<T *>(p);
  }
  bool removed(const asection *sec) const;
};

// Copies RUN.in into RUN.out, both open (the input checked as an object),
// up to but not including the output's close.  On failure sets
// RUN.failed_name and returns false; the library's error says why.
bool copy_object(copy_run &run);

// Drops an output that is not to be written: closing without writing skips
// the format's clean-up, which owns what a failed layout left on the heap.
void discard_output(kix *out);

}  // namespace copy_steps

#endif
