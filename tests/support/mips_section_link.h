// A MIPS input object linked section by section by hand, for the tests of
// the MIPS link hooks: its local symbols and sections read as the ELF
// final link reads them, an output of the same vector whose sections the
// test places, a MIPS link table of the test's own (no GOT, no dynamic
// sections: a static link), and callbacks that log what the driver is
// told.
#ifndef TESTS_SUPPORT_MIPS_SECTION_LINK_H
#define TESTS_SUPPORT_MIPS_SECTION_LINK_H

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elfxx-mips-link.h"
#include "kix_test_support.h"

namespace mips_section_link {

// What the link driver was told, in order.
inline std::vector<std::string> *told = nullptr;
inline void note(const std::string &s) {
  if (told) told->push_back(s);
}

inline kix_boolean answer = true;  // what the reporting callbacks answer

inline kix_boolean cb_reloc_overflow(kix_link_info *, kix_link_hash_entry *, const char *name,
                                     const char *reloc_name, kix_vma, kix *, asection *, kix_vma address) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " at 0x%lx", static_cast<unsigned long>(address));
  note(std::string("overflow ") + reloc_name + " against " + name + buf);
  return answer;
}
inline kix_boolean cb_reloc_dangerous(kix_link_info *, const char *message, kix *, asection *sec,
                                      kix_vma address) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " at %s+0x%lx", sec->name, static_cast<unsigned long>(address));
  note(std::string("dangerous: ") + message + buf);
  return answer;
}
inline kix_boolean cb_warning(kix_link_info *, const char *warning, const char *symbol, kix *, asection *,
                              kix_vma address) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " at 0x%lx", static_cast<unsigned long>(address));
  note(std::string("warning ") + warning + " (" + (symbol ? symbol : "") + ")" + buf);
  return answer;
}
inline kix_boolean cb_undefined(kix_link_info *, const char *name, kix *, asection *, kix_vma, kix_boolean) {
  note(std::string("undefined ") + name);
  return answer;
}
inline void cb_einfo(const char *fmt, ...) {
  std::string s = fmt;
  if (s == "%P: %s\n") {
    va_list ap;
    va_start(ap, fmt);
    s = va_arg(ap, const char *);
    va_end(ap);
  }
  note("einfo " + s);
}

inline const kix_link_callbacks callbacks = [] {
  kix_link_callbacks c{};
  c.reloc_overflow = cb_reloc_overflow;
  c.reloc_dangerous = cb_reloc_dangerous;
  c.warning = cb_warning;
  c.undefined_symbol = cb_undefined;
  c.einfo = cb_einfo;
  return c;
}();

// Where the test places the input sections in the output.
struct layout {
  kix_vma text, data, sdata, gp;
};

// One input object relocated section by section into an output of the same
// vector, with a MIPS link table of the test's own (no GOT, no dynamic
// sections: a static link).
class StaticLink {
 public:
  // VEC, when given, is the vector of input and output (the default one
  // otherwise: IRIX compatible, whose inputs do not keep locals first).
  StaticLink(const char *fixture, const layout &l, const kix_target *vec = nullptr) {
    told = &told_;
    answer = true;
    input_ = open_input(kix_test::fixture_path("link-mips-relocate", fixture), vec);
    if (!input_) return;
    char tmpl[] = "/tmp/mips_section_link_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
    output_ = kix_openw(path_.c_str(), "elf32-bigmips");
    if (!output_) return;
    output_->xvec = input_->xvec;
    if (!kix_set_format(output_, kix_object)) return;
    place(".text", l.text);
    place(".data", l.data);
    place(".sdata", l.sdata);
    _kix_set_gp_value(output_, l.gp);

    htab_.root.root.type = kix_link_elf_hash_table;
    htab_.root.hash_table_id = MIPS_ELF_DATA;
    info_.hash = &htab_.root.root;
    info_.output_kix = output_;
    info_.callbacks = &callbacks;
    read_local_symbols();
  }
  ~StaticLink() {
    if (input_) elf_sym_hashes(input_) = nullptr;
    if (table_) _kix_elf_link_hash_table_free(table_);
    if (output_) kix_close_all_done(output_);
    if (input_) kix_close(input_);
    std::remove(path_.c_str());
    std::free(local_syms_);
    told = nullptr;
  }
  StaticLink(const StaticLink &) = delete;
  StaticLink &operator=(const StaticLink &) = delete;

  bool ok() const { return input_ && output_ && local_syms_; }
  kix_link_info &info() { return info_; }
  mips_elf_link_hash_table &htab() { return htab_; }
  const std::vector<std::string> &told_list() const { return told_; }

  // Relocates input section NAME; its relocated bytes land in contents.
  bool relocate(const char *name) {
    asection *sec = kix_get_section_by_name(input_, name);
    if (!sec) return false;
    contents_.assign(sec->size, 0);
    if (!kix_get_section_contents(input_, sec, contents_.data(), 0, sec->size)) return false;
    std::vector<Elf_Internal_Rela> relocs = read_relocs(sec);
    return _kix_mips_elf_relocate_section(output_, &info_, input_, sec, contents_.data(), relocs.data(),
                                          local_syms_, local_sections_.data());
  }

  // Scans the relocations of input section NAME as add-symbols does.
  bool scan(const char *name) {
    asection *sec = kix_get_section_by_name(input_, name);
    if (!sec) return false;
    std::vector<Elf_Internal_Rela> relocs = read_relocs(sec);
    return _kix_mips_elf_check_relocs(input_, &info_, sec, relocs.data());
  }

  // A linker-created section of the input (standing for the dynamic
  // object) with zeroed contents, placed at VMA in an output section of
  // its own.
  asection *linker_section(const char *name, kix_size_type size, kix_vma vma) {
    asection *s = kix_make_section_anyway_with_flags(
        input_, name, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED);
    asection *out = kix_make_section_with_flags(output_, name, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    if (!s || !out) return nullptr;
    s->size = size;
    s->contents = static_cast<kix_byte *>(kix_zalloc(input_, size ? size : 1));
    out->vma = vma;
    out->size = size;
    s->output_section = out;
    return s;
  }

  // The MIPS link table the output vector makes, instead of the test's
  // own, for the tests that need the library's records (GOT entries,
  // dynamic symbols).
  bool use_link_table() {
    table_ = _kix_mips_elf_link_hash_table_create(output_);
    if (!table_) return false;
    info_.hash = table_;
    return true;
  }
  mips_elf_link_hash_table *table() { return mips_elf_hash_table(&info_); }

  // The link entry of global NAME, made on first use, as the input's
  // symbol number INDEX (the input keeps its locals first).
  mips_elf_link_hash_entry *global(const char *name, std::size_t index) {
    const Elf_Internal_Shdr *symtab = &elf_tdata(input_)->symtab_hdr;
    const std::size_t first = symtab->sh_info;
    const std::size_t count = symtab->sh_size / symtab->sh_entsize;
    if (!table_ || index < first || index >= count) return nullptr;
    hashes_.resize(count - first);
    auto *h = reinterpret_cast<mips_elf_link_hash_entry *>(
        elf_link_hash_lookup(elf_hash_table(&info_), name, true, true, false));
    if (!h) return nullptr;
    if (h->root.root.type == kix_link_hash_new) {
      h->root.root.type = kix_link_hash_undefined;
      h->root.non_elf = 0;
    }
    hashes_[index - first] = &h->root;
    elf_sym_hashes(input_) = hashes_.data();
    return h;
  }

  // Where input section NAME starts in its output section.
  void set_output_offset(const char *name, kix_vma offset) {
    asection *in = kix_get_section_by_name(input_, name);
    if (in) in->output_offset = offset;
  }

  kix *input() const { return input_; }
  kix *output() const { return output_; }
  asection *section(const char *name) const { return kix_get_section_by_name(input_, name); }

  // The 64-bit word at OFFSET of the relocated bytes.
  std::uint64_t dword(std::size_t offset) const {
    if (offset + 8 > contents_.size()) return 0xdeadbeef;
    return input_->xvec->kix_getx64(contents_.data() + offset);
  }

  // The 32-bit word at OFFSET of the relocated bytes.
  std::uint32_t word(std::size_t offset) const {
    if (offset + 4 > contents_.size()) return 0xdeadbeef;
    return static_cast<std::uint32_t>(input_->xvec->kix_getx32(contents_.data() + offset));
  }

 private:
  void place(const char *name, kix_vma vma) {
    asection *out = kix_make_section_with_flags(output_, name, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    asection *in = kix_get_section_by_name(input_, name);
    if (!out || !in) return;
    out->vma = out->lma = vma;
    in->output_section = out;
    in->output_offset = 0;
  }

  static kix *open_input(const std::string &path, const kix_target *vec) {
    if (!vec) return kix_test::open_and_probe(path);
    kix *akix = kix_openr(path.c_str(), "elf32-bigmips");
    if (!akix) return nullptr;
    // The descriptor keeps the name it was opened by: a copy of its own.
    char *name = static_cast<char *>(kix_alloc(akix, path.size() + 1));
    if (!name) {
      kix_close(akix);
      return nullptr;
    }
    std::memcpy(name, path.c_str(), path.size() + 1);
    akix->filename = name;
    akix->xvec = vec;
    akix->target_defaulted = 0;
    if (kix_check_format(akix, kix_object)) return akix;
    kix_close(akix);
    return nullptr;
  }

  // The local symbols and their sections; an input whose table does not
  // keep locals first has all its symbols here, the globals without a
  // section.
  void read_local_symbols() {
    Elf_Internal_Shdr *symtab = &elf_tdata(input_)->symtab_hdr;
    const bool bad = elf_tdata(input_)->bad_symtab;
    const std::size_t count = bad ? symtab->sh_size / symtab->sh_entsize : symtab->sh_info;
    local_syms_ = kix_elf_get_elf_syms(input_, symtab, count, 0, nullptr, nullptr, nullptr);
    for (std::size_t i = 0; local_syms_ && i < count; i++) {
      const unsigned int shndx = local_syms_[i].st_shndx;
      asection *s = nullptr;
      if (bad && ELF_ST_BIND(local_syms_[i].st_info) != STB_LOCAL)
        s = nullptr;
      else if (shndx == SHN_ABS)
        s = kix_abs_section_ptr;
      else if (shndx != SHN_UNDEF)
        s = kix_section_from_elf_index(input_, shndx);
      local_sections_.push_back(s);
    }
  }

  // The REL records of SEC in host form.
  std::vector<Elf_Internal_Rela> read_relocs(asection *sec) const {
    std::vector<Elf_Internal_Rela> out;
    const elf_backend_data *bed = get_elf_backend_data(input_);
    const unsigned int per = bed->s->int_rels_per_ext_rel;
    // The REL records first, then the RELA ones.
    const Elf_Internal_Shdr *hdrs[] = {elf_section_data(sec)->rel.hdr, elf_section_data(sec)->rela.hdr};
    for (const Elf_Internal_Shdr *hdr : hdrs) {
      if (!hdr || hdr->sh_entsize == 0) continue;
      std::vector<kix_byte> raw(hdr->sh_size);
      if (kix_seek(input_, hdr->sh_offset, SEEK_SET) != 0 ||
          kix_bread(raw.data(), raw.size(), input_) != static_cast<file_ptr>(raw.size()))
        return {};
      const bool rela = hdr == hdrs[1];
      const std::size_t first = out.size();
      out.resize(first + raw.size() / hdr->sh_entsize * per);
      for (std::size_t i = 0; i < raw.size() / hdr->sh_entsize; i++)
        (rela ? bed->s->swap_reloca_in : bed->s->swap_reloc_in)(input_, raw.data() + i * hdr->sh_entsize,
                                                                &out[first + i * per]);
    }
    return out;
  }

  std::vector<std::string> told_;
  kix *input_ = nullptr;
  kix *output_ = nullptr;
  std::string path_;
  mips_elf_link_hash_table htab_{};
  kix_link_info info_{};
  Elf_Internal_Sym *local_syms_ = nullptr;
  std::vector<asection *> local_sections_;
  std::vector<kix_byte> contents_;
  kix_link_hash_table *table_ = nullptr;
  std::vector<elf_link_hash_entry *> hashes_;
};

}  // namespace mips_section_link

#endif
