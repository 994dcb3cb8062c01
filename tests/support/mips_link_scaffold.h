// A MIPS link table over an output descriptor, for tests of the MIPS link
// steps that need no inputs read from files: the table is the one the
// output's vector makes, the output's sections are made at fixed addresses
// standing for themselves in the output.
#ifndef TESTS_SUPPORT_MIPS_LINK_SCAFFOLD_H
#define TESTS_SUPPORT_MIPS_LINK_SCAFFOLD_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elfxx-mips-link.h"

namespace kix_test {

// A MIPS output and a MIPS link table around it, with sections placed at
// fixed addresses.  Nothing is written to the file.
class mips_link_scaffold {
 public:
  explicit mips_link_scaffold(const char *target, flagword e_flags = 0x70001000) {
    char tmpl[] = "/tmp/mips_link_scaffold_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
    out_ = kix_openw(path_.c_str(), target);
    if (out_ == nullptr || !kix_set_format(out_, kix_object)) return;
    elf_elfheader(out_)->e_flags = e_flags;
    info_.hash = out_->xvec->_kix_link_hash_table_create(out_);
    htab_ = mips_elf_hash_table(&info_);
    if (htab_ == nullptr) return;
    htab_->root.dynobj = out_;
    htab_->use_plts_and_copy_relocs = true;
    info_.output_kix = out_;
    info_.executable = 1;
    ready_ = true;
  }
  ~mips_link_scaffold() {
    if (info_.hash != nullptr) out_->xvec->_kix_link_hash_table_free(info_.hash);
    if (out_ != nullptr) kix_close_all_done(out_);
    std::remove(path_.c_str());
  }
  mips_link_scaffold(const mips_link_scaffold &) = delete;
  mips_link_scaffold &operator=(const mips_link_scaffold &) = delete;

  bool ready() const { return ready_; }
  kix *out() const { return out_; }
  kix_link_info *info() { return &info_; }
  mips_elf_link_hash_table *htab() { return htab_; }

  // A section of the output standing for itself in the output, with zeroed
  // contents of SIZE bytes.
  asection *section(const char *name, kix_vma vma, kix_size_type size, unsigned int align = 2) {
    asection *s = kix_make_section_anyway_with_flags(out_, name, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    if (s == nullptr) return nullptr;
    s->vma = vma;
    s->size = size;
    s->alignment_power = align;
    s->output_section = s;
    s->output_offset = 0;
    s->contents = size ? static_cast<kix_byte *>(kix_zalloc(out_, size)) : nullptr;
    return s;
  }

  mips_elf_link_hash_entry *symbol(const char *name) {
    auto *h = reinterpret_cast<mips_elf_link_hash_entry *>(
        kix_link_hash_lookup(info_.hash, name, true, false, false));
    return h;
  }
  mips_elf_link_hash_entry *defined(const char *name, asection *s, kix_vma value) {
    mips_elf_link_hash_entry *h = symbol(name);
    h->root.root.type = kix_link_hash_defined;
    h->root.root.u.def.section = s;
    h->root.root.u.def.value = value;
    h->root.def_regular = 1;
    return h;
  }
  plt_entry *plt(mips_elf_link_hash_entry *h) {
    plt_entry *p = mips_elf_make_plt_record(out_);
    h->root.plt.plist = p;
    return p;
  }

  // The 32-bit words or 16-bit units at OFFSET of S, in the output's order.
  std::vector<kix_vma> words(const asection *s, kix_vma offset, int n) const {
    std::vector<kix_vma> w;
    for (int i = 0; i < n; i++) w.push_back(out_->xvec->kix_getx32(s->contents + offset + 4 * i));
    return w;
  }
  std::vector<kix_vma> units(const asection *s, kix_vma offset, int n) const {
    std::vector<kix_vma> u;
    for (int i = 0; i < n; i++) u.push_back(out_->xvec->kix_getx16(s->contents + offset + 2 * i));
    return u;
  }

 private:
  std::string path_;
  kix *out_ = nullptr;
  mips_elf_link_hash_table *htab_ = nullptr;
  kix_link_info info_{};
  bool ready_ = false;
};

}  // namespace kix_test

#endif
