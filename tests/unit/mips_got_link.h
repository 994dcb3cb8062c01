// A MIPS link for the tests of the GOT and of dynamic sizing: an output of
// a MIPS vector, a MIPS link table over it, and inputs made from the
// fixtures of link-mips-got, the first of which is the dynamic object.
#ifndef TESTS_UNIT_MIPS_GOT_LINK_H
#define TESTS_UNIT_MIPS_GOT_LINK_H

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elf-link.h"
#include "elfxx-mips-link.h"
#include "kix_test_support.h"
#include "kixlink.h"

namespace mips_got_link {

// A link whose output is of vector VEC, with inputs made from fixtures of
// link-mips-got; the first input is the dynamic object.  Nothing is
// written.
class GotLink {
 public:
  explicit GotLink(const kix_target *vec) {
    char tmpl[] = "/tmp/mips_got_test_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
    kix_test::assertion_reports().clear();
    old_assert_ = kix_set_assert_handler(kix_test::capture_assertion);
    out_ = kix_openw(path_.c_str(), "elf32-bigmips");
    if (out_ == nullptr) return;
    out_->xvec = vec;
    if (!kix_set_format(out_, kix_object)) return;
    info_.output_kix = out_;
    info_.executable = 1;
    info_.input_kixs_tail = &info_.input_kixs;
    info_.hash = _kix_mips_elf_link_hash_table_create(out_);
  }
  ~GotLink() {
    if (info_.hash != nullptr) _kix_elf_link_hash_table_free(info_.hash);
    for (kix *in : inputs_) kix_close(in);
    if (out_ != nullptr) kix_close_all_done(out_);
    std::remove(path_.c_str());
    kix_set_assert_handler(old_assert_);
  }
  GotLink(const GotLink &) = delete;
  GotLink &operator=(const GotLink &) = delete;

  kix_link_info *info() { return &info_; }
  kix *output() { return out_; }
  mips_elf_link_hash_table *htab() { return mips_elf_hash_table(&info_); }
  mips_got_info *master() { return htab()->got_info; }

  // Opens fixture NAME as the next input; the first also gets the GOT.
  kix *add_input(const char *name) {
    kix *in = kix_test::open_and_probe(kix_test::fixture_path("link-mips-got", name));
    if (in == nullptr) return nullptr;
    inputs_.push_back(in);
    *info_.input_kixs_tail = in;
    info_.input_kixs_tail = &in->link_next;
    if (htab()->root.dynobj == nullptr) {
      htab()->root.dynobj = in;
      if (!mips_elf_create_got_section(in, &info_)) return nullptr;
    }
    return in;
  }

  // A linker-created section NAME of the dynamic object, with contents.
  asection *linker_section(const char *name) {
    return kix_make_section_anyway_with_flags(
        htab()->root.dynobj, name,
        SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED);
  }

  // A global symbol that no input defines.
  elf_link_hash_entry *undefined(const std::string &name) {
    elf_link_hash_entry *h = elf_link_hash_lookup(&htab()->root, name.c_str(), 1, 1, 0);
    h->root.type = kix_link_hash_undefined;
    h->non_elf = 0;
    return h;
  }
  // A global symbol that a regular input defines in SEC at VALUE.
  elf_link_hash_entry *defined(const std::string &name, asection *sec, kix_vma value) {
    elf_link_hash_entry *h = elf_link_hash_lookup(&htab()->root, name.c_str(), 1, 1, 0);
    h->root.type = kix_link_hash_defined;
    h->root.u.def.section = sec;
    h->root.u.def.value = value;
    h->def_regular = 1;
    h->non_elf = 0;
    return h;
  }

  // Lays out the GOT and gives .got an address and contents, as the final
  // link finds it.
  bool lay_out(kix_vma got_vma = 0x10000) {
    if (!mips_elf_lay_out_got(out_, &info_)) return false;
    asection *sgot = htab()->sgot;
    sgot->output_section = sgot;
    sgot->output_offset = 0;
    sgot->vma = got_vma;
    sgot->contents = static_cast<kix_byte *>(kix_zalloc(sgot->owner, sgot->size));
    return sgot->contents != nullptr;
  }

  kix_vma got_word(kix_vma offset) {
    const kix_byte *p = htab()->sgot->contents + offset;
    return get_elf_backend_data(out_)->s->arch_size == 64 ? out_->xvec->kix_getx64(p)
                                                          : out_->xvec->kix_getx32(p);
  }

 private:
  std::string path_;
  kix *out_ = nullptr;
  kix_link_info info_{};
  std::vector<kix *> inputs_;
  kix_assert_handler_type old_assert_;
};

// The .symtab index of the local symbol NAME of AKIX (0 when there is none).
inline unsigned long local_symbol_index(kix *akix, const char *name) {
  Elf_Internal_Shdr *hdr = &elf_tdata(akix)->symtab_hdr;
  const unsigned long count = hdr->sh_entsize != 0 ? hdr->sh_size / hdr->sh_entsize : 0;
  sym_cache cache{};
  for (unsigned long i = 1; i < count; i++) {
    Elf_Internal_Sym *isym = kix_sym_from_r_symndx(&cache, akix, i);
    if (isym == nullptr) return 0;
    const char *n = kix_elf_string_from_elf_section(akix, hdr->sh_link, isym->st_name);
    if (n != nullptr && std::strcmp(n, name) == 0) return i;
  }
  return 0;
}

}  // namespace mips_got_link

#endif  // TESTS_UNIT_MIPS_GOT_LINK_H
