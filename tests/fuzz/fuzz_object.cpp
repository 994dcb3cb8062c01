// Recognises any input and lists it as the lister does with -a -S -l and
// --synthetic, and with -D: symbols, classes, sizes, sections, dynamic
// symbols and their versions, and the source line of every symbol.
#include <cstdlib>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::init_once();
  fuzz::confined guard;
  kix *akix = fuzz::open_memory(data, size, "fuzz.o", nullptr);
  if (!akix) return 0;
  akix->flags |= KIX_DECOMPRESS;
  char **matching = nullptr;
  if (kix_check_format(akix, kix_archive)) {
    fuzz::walk_archive(akix, 0);
  } else if (kix_check_format_matches(akix, kix_object, &matching)) {
    fuzz::list_object(akix);
  } else {
    if (kix_get_error() == kix_error_file_ambiguously_recognized) std::free(matching);
    if (kix_check_format(akix, kix_core)) fuzz::list_object(akix);
  }
  kix_close(akix);
  return 0;
}
