// Walks an archive: its map, long names and thin-archive names, and every
// member (nested archives one level down), listing the members that are
// objects.  Thin members resolve inside the scratch directory only.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::init_once();
  fuzz::confined guard;
  kix *akix = fuzz::open_memory(data, size, "fuzz.a", nullptr);
  if (!akix) return 0;
  if (kix_check_format(akix, kix_archive)) fuzz::walk_archive(akix, 1);
  kix_close(akix);
  return 0;
}
