// hexpeek's reverse operation (-r, and -r -p) on the input as dump text,
// writing into an in-memory file that is emptied after each run.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "hexpeek.h"

namespace {

int memory_file(const char *name) {
  int fd = memfd_create(name, 0);
  if (fd < 0) std::abort();
  return fd;
}

struct files {
  int in = memory_file("dump");
  int out = memory_file("bytes");
  FILE *errors = std::fopen("/dev/null", "w");
};

// Columns as the options give them by default.
constexpr long ordinary_cols = 16;
constexpr long plain_cols = 30;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
  static files f;
  if (ftruncate(f.in, 0) != 0 || pwrite(f.in, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  for (layout kind : {layout::ordinary, layout::plain}) {
    if (lseek(f.in, 0, SEEK_SET) != 0 || ftruncate(f.out, 0) != 0 || lseek(f.out, 0, SEEK_SET) != 0)
      std::abort();
    input_stream in(f.in);
    output_stream out(f.out);
    in.flush_before_read(&out);
    huntype(in, out, f.errors, "hexpeek", kind == layout::plain ? plain_cols : ordinary_cols, kind, 0);
  }
  return 0;
}
