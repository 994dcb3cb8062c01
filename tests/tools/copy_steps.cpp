#include "copy_steps.h"

namespace copy_steps {

namespace {

bool read_symbols(copy_run &run, long *count) {
  long bytes = run.in->xvec->_kix_get_symtab_upper_bound(run.in);
  if (bytes < 0) return run.fail(run.input_name);
  run.symbols = run.allocate<asymbol *>(static_cast<std::size_t>(bytes));
  *count = run.in->xvec->_kix_canonicalize_symtab(run.in, run.symbols);
  if (*count < 0) return run.fail(run.input_name);
  return true;
}

// An input whose machine the library does not know (as the generic vectors
// read them) has no architecture to set: that failure leaves the output as
// unknown as the input and is no reason to stop.
bool copy_file_header(copy_run &run) {
  kix *in = run.in, *out = run.out;
  if (!kix_set_format(out, kix_object) || !kix_set_start_address(out, in->start_address) ||
      !kix_set_file_flags(out, in->flags & out->xvec->object_flags))
    return run.fail(run.output_name);
  if (!out->xvec->_kix_set_arch_mach(out, kix_get_arch(in), kix_get_mach(in)) &&
      kix_get_arch(in) != kix_get_arch(out))
    return run.fail(run.output_name);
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
  if (!kix_set_symtab(run.out, kept, n)) return run.fail(run.output_name);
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
  // The library's reader refuses a section that claims more than the file
  // holds before it allocates anything for it.
  kix_byte *bytes = nullptr;
  if (!kix_malloc_and_get_section(run.in, isec, &bytes)) return run.fail(isec->name);
  heap_block buf(bytes);
  if (!kix_set_section_contents(run.out, osec, buf.get(), 0, isec->size)) return run.fail(isec->name);
  return true;
}

}  // namespace

bool copy_run::removed(const asection *sec) const {
  for (const std::string &name : removed_sections)
    if (name == sec->name) return true;
  return false;
}

bool copy_object(copy_run &run) {
  long symcount = 0;
  if (!copy_file_header(run) || !read_symbols(run, &symcount)) return false;
  for (asection *s = run.in->sections; s != nullptr; s = s->next)
    if (!setup_section(run, s)) return false;
  if (!run.out->xvec->_kix_copy_private_header_data(run.in, run.out)) return run.fail(run.output_name);
  if (!copy_symbols(run, symcount)) return false;
  for (asection *s = run.in->sections; s != nullptr; s = s->next)
    if (!copy_relocations(run, s)) return false;
  for (asection *s = run.in->sections; s != nullptr; s = s->next)
    if (!copy_contents(run, s)) return false;
  if (!run.out->xvec->_kix_copy_private_kix_data(run.in, run.out)) return run.fail(run.output_name);
  return true;
}

void discard_output(kix *out) {
  out->xvec->_close_and_cleanup(out);
  kix_close_all_done(out);
}

}  // namespace copy_steps
