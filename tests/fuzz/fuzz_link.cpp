// Links a MIPS ELF object relocatably (-r) with a fixed object of the same
// class and byte order through the library's link operations, the way the
// tests' link program does, into an output held in memory; then reads the
// output back and lists its symbols.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "elf-kix.h"
#include "elf-link.h"
#include "elfxx-mips.h"
#include "fuzz_support.h"
#include "kixlink.h"
#include "libkix.h"

namespace {

// The fixed objects, read once, indexed by [64-bit][big-endian].
std::vector<std::uint8_t> fixed_objects[2][2];

void read_fixed_objects() {
  static bool done = false;
  if (done) return;
  done = true;
  const char *const names[2][2] = {{"fixed-o32-le.o", "fixed-o32-be.o"},
                                   {"fixed-n64-le.o", "fixed-n64-be.o"}};
  for (int c = 0; c < 2; ++c)
    for (int b = 0; b < 2; ++b) {
      std::ifstream in(std::string(FUZZ_LINK_OBJECTS) + "/" + names[c][b], std::ios::binary);
      fixed_objects[c][b].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (fixed_objects[c][b].empty()) std::abort();
    }
}

bool g_failed = false;

// Messages go nowhere, but every argument the format names is taken, with
// the driver's letters: %B descriptor, %A section, %C/%D/%G descriptor,
// section and offset, %T symbol name, %v/%V address, %E %P %X %F none.
void einfo(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  for (const char *p = fmt; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p != '\0' && std::strchr("-+ #0123456789.", *p) != nullptr) ++p;
    int longs = 0;
    while (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j') longs += *p++ != 'h';
    switch (*p) {
      case 'X':
      case 'F':
        g_failed = true;
        break;
      case 'B':
        va_arg(ap, kix *);
        break;
      case 'A':
        va_arg(ap, asection *);
        break;
      case 'C':
      case 'D':
      case 'G':
        va_arg(ap, kix *);
        va_arg(ap, asection *);
        va_arg(ap, kix_vma);
        break;
      case 'T':
      case 's':
        va_arg(ap, const char *);
        break;
      case 'v':
      case 'V':
        va_arg(ap, kix_vma);
        break;
      case 'c':
      case 'd':
      case 'i':
      case 'u':
      case 'x':
        if (longs > 0)
          va_arg(ap, long long);
        else
          va_arg(ap, int);
        break;
      case '\0':
        --p;
        break;
      default:
        break;
    }
  }
  va_end(ap);
}

kix_boolean add_archive_element(kix_link_info *, kix *, const char *, kix **) {
  return false;
}
kix_boolean multiple_definition(kix_link_info *, kix_link_hash_entry *, kix *, asection *, kix_vma) {
  g_failed = true;
  return true;
}
kix_boolean multiple_common(kix_link_info *, kix_link_hash_entry *, kix *, kix_link_hash_type, kix_vma) {
  return true;
}
kix_boolean add_to_set(kix_link_info *, kix_link_hash_entry *, kix_reloc_code_real_type, kix *, asection *,
                       kix_vma) {
  return false;
}
kix_boolean constructor(kix_link_info *, kix_boolean, const char *, kix *, asection *, kix_vma) {
  return false;
}
kix_boolean warning(kix_link_info *, const char *, const char *, kix *, asection *, kix_vma) {
  return true;
}
kix_boolean undefined_symbol(kix_link_info *, const char *, kix *, asection *, kix_vma, kix_boolean) {
  return true;
}
kix_boolean reloc_overflow(kix_link_info *, kix_link_hash_entry *, const char *, const char *, kix_vma, kix *,
                           asection *, kix_vma) {
  g_failed = true;
  return true;
}
kix_boolean reloc_dangerous(kix_link_info *, const char *, kix *, asection *, kix_vma) {
  g_failed = true;
  return true;
}
kix_boolean unattached_reloc(kix_link_info *, const char *, kix *, asection *, kix_vma) {
  g_failed = true;
  return true;
}
kix_boolean notice(kix_link_info *, kix_link_hash_entry *, kix *, asection *, kix_vma, flagword,
                   const char *) {
  return true;
}
kix_boolean override_segment_assignment(kix_link_info *, kix *, asection *, asection *,
                                        kix_boolean new_segment) {
  return new_segment;
}

const kix_link_callbacks callbacks = {
    .add_archive_element = add_archive_element,
    .multiple_definition = multiple_definition,
    .multiple_common = multiple_common,
    .add_to_set = add_to_set,
    .constructor = constructor,
    .warning = warning,
    .undefined_symbol = undefined_symbol,
    .reloc_overflow = reloc_overflow,
    .reloc_dangerous = reloc_dangerous,
    .unattached_reloc = unattached_reloc,
    .notice = notice,
    .einfo = einfo,
    .info = einfo,
    .minfo = einfo,
    .override_segment_assignment = override_segment_assignment,
};

// One output section and its inputs in link order.
struct out_section {
  asection *os = nullptr;
  std::vector<asection *> ins;
};

struct link_run {
  kix_link_info info{};
  kix *out = nullptr;
  const kix_target *vec = nullptr;
  std::vector<kix *> inputs;
  std::vector<out_section> secs;
  std::map<std::string, std::size_t> by_name;
};

// An input read through the output's vector alone.
kix *open_input(link_run &run, const std::uint8_t *data, std::size_t size, const char *name) {
  kix *k = fuzz::open_memory(data, size, name, "default");
  if (k == nullptr) return nullptr;
  k->xvec = run.vec;
  k->target_defaulted = 0;
  run.inputs.push_back(k);
  return k;
}

bool add_input(link_run &run, kix *k) {
  if (!kix_check_format(k, kix_object) || (k->flags & DYNAMIC) != 0) return false;
  if (!run.out->xvec->_kix_merge_private_kix_data(k, run.out)) return false;
  k->link_next = nullptr;
  *run.info.input_kixs_tail = k;
  run.info.input_kixs_tail = &k->link_next;
  // Link-once and group duplicates are dropped as the input joins.
  for (asection *s = k->sections; s != nullptr; s = s->next)
    run.out->xvec->_section_already_linked(k, s, &run.info);
  return run.out->xvec->_kix_link_add_symbols(k, &run.info);
}

bool discarded(const asection *s) {
  return (s->flags & SEC_EXCLUDE) != 0 || s->output_section == kix_abs_section_ptr ||
         std::strcmp(s->name, ".note.GNU-stack") == 0;
}

constexpr flagword kept_flags = SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_DATA | SEC_HAS_CONTENTS |
                                SEC_DEBUGGING | SEC_THREAD_LOCAL | SEC_SMALL_DATA | SEC_GROUP | SEC_MERGE |
                                SEC_STRINGS;

// Output sections by input section name; each group and group member gets
// one of its own.  Called again for sections the sizing steps add.
bool map_sections(link_run &run) {
  for (kix *k : run.inputs) {
    for (asection *s = k->sections; s != nullptr; s = s->next) {
      if (s->output_section != nullptr || discarded(s)) continue;
      const bool unique = (s->flags & (SEC_GROUP | SEC_LINK_ONCE)) != 0 ||
                          (elf_section_data(s) != nullptr && elf_sec_group(s) != nullptr);
      auto it = unique ? run.by_name.end() : run.by_name.find(s->name);
      std::size_t index;
      if (it != run.by_name.end()) {
        index = it->second;
      } else {
        // Made without flags so that a special name gives the ELF type;
        // the first input's private data carries over.
        asection *os = kix_make_section_anyway_with_flags(run.out, s->name, 0);
        if (os == nullptr) return false;
        os->output_section = os;
        os->flags = s->flags & ~static_cast<flagword>(SEC_LINK_ONCE | SEC_LINK_DUPLICATES | SEC_RELOC);
        run.out->xvec->_kix_init_private_section_data(k, s, run.out, os, &run.info);
        os->flags = 0;
        index = run.secs.size();
        run.secs.push_back(out_section{os, {}});
        if (!unique) run.by_name[s->name] = index;
      }
      out_section &o = run.secs[index];
      o.os->flags |= s->flags & kept_flags;
      if ((s->flags & SEC_READONLY) == 0 && (s->flags & SEC_ALLOC) != 0) o.os->flags &= ~SEC_READONLY;
      if (o.ins.empty() && (s->flags & SEC_READONLY) != 0) o.os->flags |= SEC_READONLY;
      if (o.os->entsize == 0) o.os->entsize = s->entsize;
      s->output_section = o.os;
      o.os->linker_has_input = 1;
      o.ins.push_back(s);
    }
  }
  return true;
}

kix_vma align_up(kix_vma v, unsigned int power) {
  const kix_vma a = static_cast<kix_vma>(1) << power;
  return (v + a - 1) & ~(a - 1);
}

// Offsets of the inputs within their output sections, one link order each.
bool place(link_run &run) {
  for (out_section &o : run.secs) {
    kix_vma off = 0;
    for (asection *s : o.ins) {
      if (s->alignment_power >= 8 * sizeof(kix_vma)) return false;
      o.os->alignment_power = std::max(o.os->alignment_power, s->alignment_power);
      off = align_up(off, s->alignment_power);
      s->output_offset = off;
      off += s->size;
      kix_link_order *lo = kix_new_link_order(run.out, o.os);
      if (lo == nullptr) return false;
      lo->type = kix_indirect_link_order;
      lo->u.indirect.section = s;
      lo->offset = s->output_offset;
      lo->size = s->size;
    }
    o.os->size = off;
  }
  return true;
}

bool link(link_run &run, kix *input, kix *fixed) {
  kix_link_info &info = run.info;
  run.out->xvec->_kix_set_arch_mach(run.out, kix_arch_mips, 0);
  info.callbacks = &callbacks;
  info.output_kix = run.out;
  info.input_kixs_tail = &info.input_kixs;
  info.relocatable = 1;
  info.strip = strip_none;
  info.discard = discard_sec_merge;
  info.keep_memory = true;
  info.combreloc = true;
  info.unresolved_syms_in_objects = RM_GENERATE_ERROR;
  info.unresolved_syms_in_shared_libs = RM_IGNORE;
  info.path_separator = ':';
  info.init_function = "_init";
  info.fini_function = "_fini";
  info.hash = run.out->xvec->_kix_link_hash_table_create(run.out);
  if (info.hash == nullptr || !is_elf_hash_table(info.hash) ||
      elf_hash_table_id(elf_hash_table(&info)) != MIPS_ELF_DATA)
    return false;
  if (!add_input(run, input) || !add_input(run, fixed) || g_failed) return false;
  if (!map_sections(run)) return false;
  asection *sinterp = nullptr;
  const char *const no_filters[] = {nullptr};
  if (!kix_elf_size_dynamic_sections(run.out, nullptr, nullptr, nullptr, nullptr, nullptr, no_filters, &info,
                                     &sinterp) ||
      !kix_elf_size_dynsym_hash_dynstr(run.out, &info) || !_kix_elf_size_group_sections(&info))
    return false;
  if (g_failed || !map_sections(run) || !place(run)) return false;
  return run.out->xvec->_kix_final_link(run.out, &info) && !g_failed;
}

void list_symbols(kix *akix) {
  long bytes = akix->xvec->_kix_get_symtab_upper_bound(akix);
  if (bytes <= 0) return;
  kix_unique_ptr<asymbol *> table(static_cast<asymbol **>(std::malloc(static_cast<std::size_t>(bytes))));
  if (table == nullptr) return;
  long count = akix->xvec->_kix_canonicalize_symtab(akix, table.get());
  for (long i = 0; i < count; i++) {
    symbol_info sym;
    akix->xvec->_kix_get_symbol_info(akix, table.get()[i], &sym);
    std::fprintf(fuzz::sink(), "%s %c\n", sym.name != nullptr ? sym.name : "", sym.type);
  }
}

// Skipped: an input whose output could rightly be larger than 64 MiB.
// Each output section starts at a file offset of its alignment, and a
// zero-filled input section becomes zeros in the file when it shares its
// output section with one that has contents, so a small damaged file can
// ask for an output of gigabytes; building that in memory would only
// measure the allocator.  Sections with contents are mostly bounded by
// the file, since their contents are read; but a section whose header
// claims more than the file holds still takes its claimed size in the
// output where only a fixed record of it is read (.reginfo: 24 bytes).
bool output_may_be_huge(const kix *in, std::size_t file_size) {
  const kix_vma limit = kix_vma{64} << 20;
  kix_vma total = 0;
  for (const asection *s = in->sections; s != nullptr; s = s->next) {
    if (s->alignment_power >= 26) return true;
    total += kix_vma{1} << s->alignment_power;
    if ((s->flags & SEC_HAS_CONTENTS) == 0 || s->size > file_size) {
      if (s->size > limit) return true;
      total += s->size;
    }
  }
  return total > limit;
}

// The traditional vector and fixed object of the input's class and byte
// order, or none for an input that is no MIPS ELF object.
const kix_target *output_vector(const std::uint8_t *data, std::size_t size, int &elf64, int &big) {
  kix *probe = fuzz::open_memory(data, size, "fuzz.o", nullptr);
  if (probe == nullptr) return nullptr;
  const bool ok = kix_check_format(probe, kix_object) && probe->xvec->flavour == kix_target_elf_flavour &&
                  kix_get_arch(probe) == kix_arch_mips && (probe->flags & DYNAMIC) == 0 &&
                  !output_may_be_huge(probe, size);
  if (ok) {
    big = probe->xvec->byteorder == KIX_ENDIAN_BIG;
    elf64 = get_elf_backend_data(probe)->s->elfclass == ELFCLASS64;
  }
  kix_close(probe);
  if (!ok) return nullptr;
  return elf64 ? (big ? &kix_elf64_tradbigmips_vec : &kix_elf64_tradlittlemips_vec)
               : (big ? &kix_elf32_tradbigmips_vec : &kix_elf32_tradlittlemips_vec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::init_once();
  read_fixed_objects();
  fuzz::confined guard;
  link_run run;
  int elf64 = 0, big = 0;
  run.vec = output_vector(data, size, elf64, big);
  if (run.vec == nullptr) return 0;
  g_failed = false;
  const std::vector<std::uint8_t> &fixed_data = fixed_objects[elf64][big];
  kix *input = open_input(run, data, size, "fuzz.o");
  kix *fixed = open_input(run, fixed_data.data(), fixed_data.size(), "fixed.o");
  bool ok = false;
  if (input != nullptr && fixed != nullptr && kix_section_already_linked_table_init()) {
    // Created from the fixed object, so with the output's vector; written
    // in memory.
    run.out = kix_create("link.out", fixed);
    if (run.out != nullptr && kix_make_writable(run.out)) ok = link(run, input, fixed);
    if (run.info.hash != nullptr) run.out->xvec->_kix_link_hash_table_free(run.info.hash);
    if (run.out != nullptr) {
      if (ok && kix_make_readable(run.out)) {
        // Read back when it is recognised again.
        if (run.out->format == kix_object && elf_tdata(run.out) != nullptr) list_symbols(run.out);
        kix_close(run.out);
      } else {
        run.out->xvec->_close_and_cleanup(run.out);
        kix_close_all_done(run.out);
      }
    }
    kix_section_already_linked_table_free();
  }
  for (kix *k : run.inputs) kix_close(k);
  return 0;
}
