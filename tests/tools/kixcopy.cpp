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
#include <memory>
#include <string>
#include <vector>

#include "kix.h"

namespace {

const char program_name[] = "kixcopy";

struct heap_free {
  void operator()(void *p) const { std::free(p); }
};
using heap_block = std::unique_ptr<void, heap_free>;

struct options {
  const char *target = nullptr;
  std::vector<std::string> removed;
  const char *input = nullptr;
  const char *output = nullptr;
};

// Everything the copy allocates lives until the output is closed: the
// output's symbol and relocation tables point into these blocks.
struct copy_run {
  const options &opts;
  kix *in = nullptr;
  kix *out = nullptr;
  asymbol **symbols = nullptr;
  std::vector<heap_block> blocks;
  const char *failed_name = nullptr;

  explicit copy_run(const options &o) : opts(o) {}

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
  bool removed(const asection *sec) const {
    for (const std::string &name : opts.removed)
      if (name == sec->name) return true;
    return false;
  }
};

bool read_symbols(copy_run &run, long *count) {
  long bytes = run.in->xvec->_kix_get_symtab_upper_bound(run.in);
  if (bytes < 0) return run.fail(run.opts.input);
  run.symbols = run.allocate<asymbol *>(static_cast<std::size_t>(bytes));
  *count = run.in->xvec->_kix_canonicalize_symtab(run.in, run.symbols);
  if (*count < 0) return run.fail(run.opts.input);
  return true;
}

// An input whose machine the library does not know (as the generic vectors
// read them) has no architecture to set: that failure leaves the output as
// unknown as the input and is no reason to stop.
bool copy_file_header(copy_run &run) {
  kix *in = run.in, *out = run.out;
  if (!kix_set_format(out, kix_object) || !kix_set_start_address(out, in->start_address) ||
      !kix_set_file_flags(out, in->flags & out->xvec->object_flags))
    return run.fail(run.opts.output);
  if (!out->xvec->_kix_set_arch_mach(out, kix_get_arch(in), kix_get_mach(in)) &&
      kix_get_arch(in) != kix_get_arch(out))
    return run.fail(run.opts.output);
  return true;
}

bool setup_section(copy_run &run, asection *isec) {
  if (run.removed(isec)) return true;
  asection *osec = kix_make_section_anyway_with_flags(run.out, isec->name, isec->flags);
  if (osec == nullptr || !kix_set_section_size(run.out, osec, isec->size)) return run.fail(isec->name);
  osec->vma = isec->vma;
  osec->user_set_vma = 1;
  osec->lma = isec->lma;
  osec->alignment_power = isec->alignment_power;
  osec->entsize = isec->entsize;
  isec->output_section = osec;
  isec->output_offset = 0;
  if (!run.out->xvec->_kix_copy_private_section_data(run.in, isec, run.out, osec))
    return run.fail(isec->name);
  return true;
}

// Symbols of removed sections go with them; the others are handed to the
// output as they are, after their format's private data has been copied.
bool copy_symbols(copy_run &run, long count) {
  asymbol **kept = run.allocate<asymbol *>(sizeof(asymbol *) * (count + 1));
  unsigned int n = 0;
  for (long i = 0; i < count; i++) {
    asymbol *sym = run.symbols[i];
    asection *sec = sym->section;
    if (!kix_is_const_section(sec) && sec->output_section == nullptr) continue;
    if (!run.out->xvec->_kix_copy_private_symbol_data(run.in, sym, run.out, sym)) return run.fail(sym->name);
    kept[n++] = sym;
  }
  kept[n] = nullptr;
  if (!kix_set_symtab(run.out, kept, n)) return run.fail(run.opts.output);
  return true;
}

bool copy_relocations(copy_run &run, asection *isec) {
  asection *osec = isec->output_section;
  if (osec == nullptr) return true;
  long bytes = kix_get_reloc_upper_bound(run.in, isec);
  // A format without relocations answers "Invalid operation": nothing to copy.
  if (bytes < 0 && kix_get_error() != kix_error_invalid_operation) return run.fail(isec->name);
  long count = 0;
  arelent **relocs = nullptr;
  if (bytes > 0) {
    relocs = run.allocate<arelent *>(static_cast<std::size_t>(bytes));
    count = kix_canonicalize_reloc(run.in, isec, relocs, run.symbols);
    if (count < 0) return run.fail(isec->name);
  }
  if (count == 0) {
    osec->flags &= ~SEC_RELOC;
    relocs = nullptr;
  }
  kix_set_reloc(run.out, osec, relocs, static_cast<unsigned int>(count));
  return true;
}

bool copy_contents(copy_run &run, asection *isec) {
  asection *osec = isec->output_section;
  if (osec == nullptr || (isec->flags & SEC_HAS_CONTENTS) == 0 || isec->size == 0) return true;
  heap_block buf(std::malloc(isec->size));
  if (buf == nullptr) return run.fail(isec->name);
  if (!kix_get_section_contents(run.in, isec, buf.get(), 0, isec->size) ||
      !kix_set_section_contents(run.out, osec, buf.get(), 0, isec->size))
    return run.fail(isec->name);
  return true;
}

bool copy(copy_run &run) {
  run.in = kix_openr(run.opts.input, nullptr);
  if (run.in == nullptr || !kix_check_format(run.in, kix_object)) return run.fail(run.opts.input);
  const char *target = run.opts.target != nullptr ? run.opts.target : run.in->xvec->name;
  run.out = kix_openw(run.opts.output, target);
  if (run.out == nullptr) return run.fail(run.opts.output);

  long symcount = 0;
  if (!copy_file_header(run) || !read_symbols(run, &symcount)) return false;
  for (asection *s = run.in->sections; s != nullptr; s = s->next)
    if (!setup_section(run, s)) return false;
  if (!run.out->xvec->_kix_copy_private_header_data(run.in, run.out)) return run.fail(run.opts.output);
  if (!copy_symbols(run, symcount)) return false;
  for (asection *s = run.in->sections; s != nullptr; s = s->next)
    if (!copy_relocations(run, s)) return false;
  for (asection *s = run.in->sections; s != nullptr; s = s->next)
    if (!copy_contents(run, s)) return false;
  if (!run.out->xvec->_kix_copy_private_kix_data(run.in, run.out)) return run.fail(run.opts.output);

  // A close that fails leaves the descriptor open.
  if (!kix_close(run.out)) return run.fail(run.opts.output);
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
  copy_run run(opts);
  bool ok = copy(run);
  if (!ok) std::fprintf(stderr, "%s: %s: %s\n", program_name, run.failed_name, kix_errmsg(kix_get_error()));
  if (run.out != nullptr) {
    // Closing without writing skips the format's clean-up, which owns what
    // a failed layout left on the heap.
    run.out->xvec->_close_and_cleanup(run.out);
    kix_close_all_done(run.out);
  }
  if (run.in != nullptr) kix_close(run.in);
  if (!ok) unlink(opts.output);
  return ok ? 0 : 1;
}
