// Reads the input as each of the text and raw formats in turn, named
// explicitly, and lists what it finds.
#include "fuzz_support.h"

namespace {

const char *const formats[] = {"srec", "symbolsrec", "ihex", "tekhex", "binary"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::init_once();
  fuzz::confined guard;
  for (const char *name : formats) {
    kix *akix = fuzz::open_memory(data, size, "fuzz.txt", name);
    if (!akix) continue;
    if (kix_check_format(akix, kix_object)) fuzz::list_object(akix);
    kix_close(akix);
  }
  return 0;
}
