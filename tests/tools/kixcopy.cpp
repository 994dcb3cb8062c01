// kixcopy: copies an object file, executable or shared object through the
// library's public interface, the way a copying tool does, so that the tests
// can drive the writers end to end.  Test equipment only; never installed.
//
//   kixcopy [--target NAME] [--remove-section NAME]... INPUT OUTPUT
//
// A failure prints the library's message and exits 1; the output is removed.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "copy_steps.h"
#include "kix.h"

namespace {

const char program_name[] = "kixcopy";

struct options {
  const char *target = nullptr;
  std::vector<std::string> removed;
  const char *input = nullptr;
  const char *output = nullptr;
};

bool copy(const options &opts, copy_steps::copy_run &run) {
  run.input_name = opts.input;
  run.output_name = opts.output;
  run.removed_sections = opts.removed;
  run.in = kix_openr(opts.input, nullptr);
  if (run.in == nullptr || !kix_check_format(run.in, kix_object)) return run.fail(opts.input);
  const char *target = opts.target != nullptr ? opts.target : run.in->xvec->name;
  run.out = kix_openw(opts.output, target);
  if (run.out == nullptr) return run.fail(opts.output);
  if (!copy_steps::copy_object(run)) return false;

  // A close that fails leaves the descriptor open.
  if (!kix_close(run.out)) return run.fail(opts.output);
  run.out = nullptr;
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: %s [--target NAME] [--remove-section NAME]... INPUT OUTPUT\n", program_name);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  options opts;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i += 2) {
    if (i + 1 >= argc) return usage();
    if (std::strcmp(argv[i], "--target") == 0)
      opts.target = argv[i + 1];
    else if (std::strcmp(argv[i], "--remove-section") == 0)
      opts.removed.emplace_back(argv[i + 1]);
    else
      return usage();
  }
  if (argc - i != 2) return usage();
  opts.input = argv[i];
  opts.output = argv[i + 1];

  kix_init();
  kix_set_error_program_name(program_name);
  copy_steps::copy_run run;
  bool ok = copy(opts, run);
  if (!ok) std::fprintf(stderr, "%s: %s: %s\n", program_name, run.failed_name, kix_errmsg(kix_get_error()));
  if (run.out != nullptr) {
    copy_steps::discard_output(run.out);
  }
  if (run.in != nullptr) kix_close(run.in);
  if (!ok) unlink(opts.output);
  return ok ? 0 : 1;
}
