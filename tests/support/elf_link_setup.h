// A small ELF link for the tests of the ELF link steps: inputs opened from
// fixtures, an ELF link table made for them, and link options the test
// sets, standing in for a link driver.
#ifndef TESTS_SUPPORT_ELF_LINK_SETUP_H
#define TESTS_SUPPORT_ELF_LINK_SETUP_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "elf-link.h"
#include "kix_test_support.h"

namespace kix_test {

class elf_link_setup {
 public:
  // The first input, PATH, is also the link's output descriptor (its
  // vector and pool are what the link uses of the output).  VEC, when
  // given, takes the place of every input's recognised vector.
  explicit elf_link_setup(const std::string &path, const kix_target *vec = nullptr) : vec_(vec) {
    kix *first = open(path);
    if (first == nullptr) return;
    info.output_kix = first;
    info.hash = _kix_elf_link_hash_table_create(first);
  }
  ~elf_link_setup() {
    if (info.hash != nullptr) _kix_elf_link_hash_table_free(info.hash);
  }
  elf_link_setup(const elf_link_setup &) = delete;
  elf_link_setup &operator=(const elf_link_setup &) = delete;

  bool ready() const { return info.hash != nullptr; }
  kix *output() const { return info.output_kix; }
  elf_link_hash_table *table() { return elf_hash_table(&info); }

  // Another input of the link; null when it cannot be opened.
  kix *open(const std::string &path) {
    kix *akix = open_and_probe(path);
    if (akix == nullptr) return nullptr;
    if (vec_ != nullptr) akix->xvec = vec_;
    inputs_.emplace_back(akix);
    return akix;
  }

  elf_link_hash_entry *lookup(const char *name, bool create = false) {
    return elf_link_hash_lookup(table(), name, create, true, false);
  }

  kix_link_info info{};
  captured_errors errors;

 private:
  const kix_target *vec_;
  std::vector<kix_ptr> inputs_;
};

}  // namespace kix_test

#endif  // TESTS_SUPPORT_ELF_LINK_SETUP_H
