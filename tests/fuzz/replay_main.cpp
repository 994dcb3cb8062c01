// Runs a fuzz target's code on saved inputs, without the fuzzing engine:
// each operand is a file, or a directory whose files (at any depth) are
// all run.  The ordinary tests run the regression inputs this way.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

void run_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::fprintf(stdout, "%s\n", path.c_str());
  std::fflush(stdout);
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char **argv) {
  int count = 0;
  for (int i = 1; i < argc; i++) {
    std::filesystem::path operand(argv[i]);
    if (std::filesystem::is_directory(operand)) {
      std::vector<std::filesystem::path> paths;
      for (const auto &entry : std::filesystem::recursive_directory_iterator(operand))
        if (entry.is_regular_file()) paths.push_back(entry.path());
      std::sort(paths.begin(), paths.end());
      for (const auto &p : paths) run_file(p), count++;
    } else {
      run_file(operand);
      count++;
    }
  }
  std::fprintf(stdout, "%d inputs\n", count);
  return 0;
}
