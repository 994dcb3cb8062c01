// Copies an ELF object, executable or shared object through the library the
// way the tests' copying program does, into a file in the scratch
// directory, then reopens the copy and lists its symbols.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "copy_steps.h"
#include "elf-kix.h"
#include "fuzz_support.h"

extern "C" {
extern char fuzz_scratch_dir[4096];
}

namespace {

// The copy's name: written by its full name, read back by the bare one,
// which the confinement resolves inside the scratch directory.
const char output_name[] = "copy.out";

void list_symbols(kix *akix) {
  long bytes = akix->xvec->_kix_get_symtab_upper_bound(akix);
  if (bytes <= 0) return;
  copy_steps::heap_block table(std::malloc(static_cast<std::size_t>(bytes)));
  if (table == nullptr) return;
  auto **symbols = static_cast<asymbol **>(table.get());
  long count = akix->xvec->_kix_canonicalize_symtab(akix, symbols);
  for (long i = 0; i < count; i++) {
    symbol_info info;
    akix->xvec->_kix_get_symbol_info(akix, symbols[i], &info);
    std::fprintf(fuzz::sink(), "%s %c\n", info.name != nullptr ? info.name : "", info.type);
  }
}

// Skipped for now: a program whose loaded sections lie far apart in load
// address.  Its segments are laid out with the gaps between their sections
// written as zeros, so a copy of a small damaged file can write gigabytes
// and time out (regressions/copy/loads-far-apart is one).  Only this class
// is skipped: allocated sections spanning more than 64 MiB of load address,
// or program headers of more than 64 MiB.
bool loads_far_apart(kix *in) {
  const kix_vma limit = kix_vma{64} << 20;
  bool any = false;
  kix_vma low = 0, high = 0;
  for (const asection *s = in->sections; s != nullptr; s = s->next) {
    // Zero-filled sections count too: file data after one in the same
    // segment is placed past its whole size.
    if ((s->flags & SEC_ALLOC) == 0) continue;
    const kix_vma end = s->lma + s->size;
    if (end < s->lma || s->size > limit) return true;
    if (!any || s->lma < low) low = s->lma;
    if (!any || end > high) high = end;
    any = true;
  }
  if (any && high - low > limit) return true;
  // A copy keeps the input's program headers: a segment whose memory size
  // is that large is zero-filled between its sections the same way.
  const elf_obj_tdata *t = elf_tdata(in);
  if (t != nullptr && t->phdr != nullptr)
    for (unsigned int i = 0; i < t->elf_header->e_phnum; ++i)
      if (t->phdr[i].p_memsz > limit || t->phdr[i].p_filesz > limit) return true;
  return false;
}

// The copy is read back unless it came out larger than 64 MiB: a damaged
// alignment places sections that far out (the file is sparse), and reading
// such a copy back would only measure the allocator.
void reopen_and_list(const std::string &path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0 || sb.st_size > (off_t{64} << 20)) return;
  kix *copy = kix_openr(output_name, nullptr);
  if (copy == nullptr) return;
  if (kix_check_format(copy, kix_object)) list_symbols(copy);
  kix_close(copy);
}

// No file this process writes may pass 64 MiB: a damaged layout that asks
// for more gets a failed write (and the copy its error) instead of filling
// the disk with zeros.
void limit_file_size() {
  static bool done = false;
  if (done) return;
  done = true;
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim;
  if (getrlimit(RLIMIT_FSIZE, &lim) == 0) {
    lim.rlim_cur = rlim_t{64} << 20;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::init_once();
  limit_file_size();
  std::string output_path = std::string(fuzz_scratch_dir) + "/" + output_name;
  {
    fuzz::confined guard;
    copy_steps::copy_run run;
    run.input_name = "fuzz.o";
    run.output_name = output_path.c_str();
    run.in = fuzz::open_memory(data, size, run.input_name, nullptr);
    if (run.in == nullptr) return 0;
    char **matching = nullptr;
    bool ok = false;
    if (kix_check_format_matches(run.in, kix_object, &matching)) {
      ok = run.in->xvec->flavour == kix_target_elf_flavour && !loads_far_apart(run.in);
    } else if (kix_get_error() == kix_error_file_ambiguously_recognized) {
      std::free(matching);
    }
    if (ok) {
      run.out = kix_openw(run.output_name, run.in->xvec->name);
      if (run.out != nullptr) {
        if (copy_steps::copy_object(run) && kix_close(run.out)) {
          run.out = nullptr;
          reopen_and_list(output_path);
        }
        if (run.out != nullptr) copy_steps::discard_output(run.out);
      }
    }
    kix_close(run.in);
  }
  unlink(output_path.c_str());
  return 0;
}
