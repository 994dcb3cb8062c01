#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "elf-kix.h"
#include "libkix.h"

extern "C" {
extern char fuzz_scratch_dir[4096];
extern int fuzz_confined;
}

namespace fuzz {

namespace {

FILE *sink_stream;

// Files the thin-archive seeds name, so that their members resolve in the
// scratch directory too.
const char *const scratch_files[] = {"sub/one.o", "sub/two.o", "one.o", "inner.a"};

void remove_scratch_dir() {
  std::error_code ec;
  std::filesystem::remove_all(fuzz_scratch_dir, ec);
}

void make_scratch_dir() {
  std::string templ = (std::filesystem::temp_directory_path() / "kix-fuzz-XXXXXX").string();
  if (!mkdtemp(templ.data())) std::abort();
  std::snprintf(fuzz_scratch_dir, sizeof fuzz_scratch_dir, "%s", templ.c_str());
  std::error_code ec;
  std::filesystem::create_directory(templ + "/sub", ec);
  for (const char *name : scratch_files)
    std::filesystem::copy_file(std::string(FUZZ_ARCHIVE_FIXTURES) + "/" + name, templ + "/" + name, ec);
  std::atexit(remove_scratch_dir);
}

struct memory_stream {
  const std::uint8_t *data;
  std::size_t size;
};

void *memory_open(kix *, void *closure) {
  return closure;
}

file_ptr memory_pread(kix *, void *stream, void *buf, file_ptr nbytes, file_ptr offset) {
  auto *m = static_cast<memory_stream *>(stream);
  if (offset < 0 || nbytes < 0) return -1;
  if (static_cast<std::size_t>(offset) >= m->size) return 0;
  std::size_t n = std::min(static_cast<std::size_t>(nbytes), m->size - static_cast<std::size_t>(offset));
  std::memcpy(buf, m->data + offset, n);
  return static_cast<file_ptr>(n);
}

int memory_close(kix *, void *stream) {
  delete static_cast<memory_stream *>(stream);
  return 0;
}

int memory_stat(kix *, void *stream, struct stat *sb) {
  std::memset(sb, 0, sizeof *sb);
  sb->st_size = static_cast<off_t>(static_cast<memory_stream *>(stream)->size);
  sb->st_mode = S_IFREG | 0644;
  return 0;
}

}  // namespace

void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  kix_init();
  make_scratch_dir();
  sink_stream = std::fopen("/dev/null", "w");
  if (!sink_stream) std::abort();
}

FILE *sink() {
  return sink_stream;
}

kix *open_memory(const std::uint8_t *data, std::size_t size, const char *name, const char *target) {
  auto *m = new memory_stream{data, size};
  kix *akix = kix_openr_iovec(name, target, memory_open, m, memory_pread, memory_close, memory_stat);
  if (!akix) delete m;
  return akix;
}

confined::confined() {
  fuzz_confined = 1;
}

confined::~confined() {
  fuzz_confined = 0;
}

namespace {

// A block the library hands back, freed when it goes.
template <class T>
struct heap_block {
  T *p = nullptr;
  ~heap_block() { std::free(p); }
};

bool is_elf(const kix *akix) {
  return akix->xvec->flavour == kix_target_elf_flavour;
}

// One symbol's line as the lister prints it: its class, value and size,
// the target's own description, and whether it is special.
void describe_symbol(kix *akix, asymbol *sym) {
  symbol_info info;
  akix->xvec->_kix_get_symbol_info(akix, sym, &info);
  std::fprintf(sink(), "%c %llx %s", info.type, static_cast<unsigned long long>(info.value),
               info.name ? info.name : "");
  if (info.type == '-')
    std::fprintf(sink(), " %02x %04x %s", info.stab_other & 0xff, info.stab_desc & 0xffff,
                 info.stab_name ? info.stab_name : "");
  if (is_elf(akix) && !(sym->flags & KIX_SYM_SYNTHETIC))
    std::fprintf(
        sink(), " %llx",
        static_cast<unsigned long long>(reinterpret_cast<elf_symbol_type *>(sym)->internal_elf_sym.st_size));
  std::fprintf(sink(), " %s\n", sym->section ? sym->section->name : "");
  akix->xvec->_kix_print_symbol(akix, sink(), sym, kix_print_symbol_all);
  akix->xvec->_kix_is_target_special_symbol(akix, sym);
  kix_is_local_label(akix, sym);
}

// Reads the minisymbols (static or dynamic) and describes each.
void list_minisymbols(kix *akix, kix_boolean dynamic) {
  heap_block<void> minisyms;
  unsigned int size = 0;
  long count = akix->xvec->_read_minisymbols(akix, dynamic, &minisyms.p, &size);
  if (count <= 0) return;
  asymbol *store = akix->xvec->_kix_make_empty_symbol(akix);
  if (!store) return;
  const kix_byte *from = static_cast<const kix_byte *>(minisyms.p);
  for (long i = 0; i < count; i++, from += size) {
    asymbol *sym = akix->xvec->_minisymbol_to_symbol(akix, dynamic, from, store);
    if (sym) describe_symbol(akix, sym);
  }
}

// The canonical symbol table, as the line lookups and relocations take it.
long read_symtab(kix *akix, heap_block<asymbol *> &syms) {
  long storage = akix->xvec->_kix_get_symtab_upper_bound(akix);
  if (storage <= 0) return storage;
  syms.p = static_cast<asymbol **>(std::malloc(storage));
  if (!syms.p) return -1;
  return akix->xvec->_kix_canonicalize_symtab(akix, syms.p);
}

long read_dynamic_symtab(kix *akix, heap_block<asymbol *> &syms) {
  long storage = akix->xvec->_kix_get_dynamic_symtab_upper_bound(akix);
  if (storage <= 0) return storage;
  syms.p = static_cast<asymbol **>(std::malloc(storage));
  if (!syms.p) return -1;
  return akix->xvec->_kix_canonicalize_dynamic_symtab(akix, syms.p);
}

// The synthetic symbols made from the static and the dynamic tables, and
// from the dynamic table alone (as with -D).
void list_synthetic(kix *akix, asymbol **syms, long symcount, asymbol **dynsyms, long dyncount) {
  for (int pass = 0; pass < 2; pass++) {
    heap_block<asymbol> synthetic;
    long n =
        pass == 0
            ? akix->xvec->_kix_get_synthetic_symtab(akix, symcount, syms, dyncount, dynsyms, &synthetic.p)
            : akix->xvec->_kix_get_synthetic_symtab(akix, 0, nullptr, dyncount, dynsyms, &synthetic.p);
    for (long i = 0; i < n; i++) describe_symbol(akix, &synthetic.p[i]);
  }
}

void report_line(const char *filename, const char *function, unsigned int line) {
  std::fprintf(sink(), "%s %s %u\n", filename ? filename : "", function ? function : "", line);
}

// The inlined callers of the last place found.
void report_inliners(kix *akix) {
  const char *filename = nullptr;
  const char *function = nullptr;
  unsigned int line = 0;
  for (int i = 0; i < 64 && akix->xvec->_kix_find_inliner_info(akix, &filename, &function, &line); i++)
    report_line(filename, function, line);
}

void nearest_line(kix *akix, asection *sec, asymbol **syms, kix_vma offset) {
  const char *filename = nullptr;
  const char *function = nullptr;
  unsigned int line = 0;
  unsigned int discriminator = 0;
  if (akix->xvec->_kix_find_nearest_line(akix, sec, syms, offset, &filename, &function, &line)) {
    report_line(filename, function, line);
    report_inliners(akix);
  }
  if (akix->xvec->_kix_find_nearest_line_discriminator(akix, sec, syms, offset, &filename, &function, &line,
                                                       &discriminator))
    report_line(filename, function, line);
}

// The places of the relocations of every section, looked up as the lister
// does for an undefined symbol.
void reloc_lines(kix *akix, asymbol **syms) {
  for (asection *sec = akix->sections; sec; sec = sec->next) {
    if (!(sec->flags & SEC_RELOC)) continue;
    long relsize = kix_get_reloc_upper_bound(akix, sec);
    if (relsize <= 0) continue;
    heap_block<arelent *> relocs;
    relocs.p = static_cast<arelent **>(std::malloc(relsize));
    if (!relocs.p) continue;
    long count = kix_canonicalize_reloc(akix, sec, relocs.p, syms);
    for (long i = 0; i < count; i++) {
      arelent *r = relocs.p[i];
      if (!r) continue;
      if (r->sym_ptr_ptr && *r->sym_ptr_ptr) std::fprintf(sink(), "%s\n", (*r->sym_ptr_ptr)->name);
      nearest_line(akix, sec, syms, r->address);
    }
  }
}

// The line of every defined symbol: its own line, else the nearest one.
void symbol_lines(kix *akix, asymbol **syms, long symcount) {
  for (long i = 0; i < symcount; i++) {
    asymbol *sym = syms[i];
    if (!sym || !sym->section || kix_is_und_section(sym->section) || sym->section->owner != akix) continue;
    const char *filename = nullptr;
    unsigned int line = 0;
    if (akix->xvec->_kix_find_line(akix, syms, sym, &filename, &line))
      report_line(filename, nullptr, line);
    else
      nearest_line(akix, sym->section, syms, sym->value);
  }
}

void read_sections(kix *akix) {
  for (asection *sec = akix->sections; sec; sec = sec->next) {
    std::fprintf(sink(), "%s %x %llx %llx\n", sec->name, sec->flags,
                 static_cast<unsigned long long>(sec->vma), static_cast<unsigned long long>(sec->size));
    if (!(sec->flags & SEC_HAS_CONTENTS)) continue;
    // A text-format section is as large as its records say, however few
    // data bytes the file holds (the rest reads as zeros), so a short file
    // can rightly describe gigabytes; reading such a one whole proves
    // nothing here and only trips the memory limit.
    if (akix->xvec->flavour == kix_target_tekhex_flavour && sec->size > (kix_size_type{1} << 26)) continue;
    heap_block<kix_byte> contents;
    kix_malloc_and_get_section(akix, sec, &contents.p);
  }
}

}  // namespace

void list_object(kix *akix) {
  akix->flags |= KIX_DECOMPRESS;
  kix_get_arch_size(akix);
  kix_printable_name(akix);
  akix->xvec->_kix_print_private_kix_data(akix, sink());

  list_minisymbols(akix, false);
  list_minisymbols(akix, true);

  // The lister stops at a table it cannot read; so do the lookups that
  // need it.
  heap_block<asymbol *> syms;
  long symcount = read_symtab(akix, syms);
  heap_block<asymbol *> dynsyms;
  long dyncount = read_dynamic_symtab(akix, dynsyms);
  if (symcount >= 0 && dyncount >= 0) list_synthetic(akix, syms.p, symcount, dynsyms.p, dyncount);
  if (symcount > 0) {
    symbol_lines(akix, syms.p, symcount);
    reloc_lines(akix, syms.p);
  }
  read_sections(akix);
}

void walk_archive(kix *archive, int depth) {
  symindex idx = KIX_NO_MORE_SYMBOLS;
  carsym *entry = nullptr;
  for (idx = kix_get_next_mapent(archive, idx, &entry); idx != KIX_NO_MORE_SYMBOLS;
       idx = kix_get_next_mapent(archive, idx, &entry)) {
    kix *elt = archive->xvec->_kix_get_elt_at_index(archive, idx);
    if (!elt) break;
    std::fprintf(sink(), "%s in %s\n", entry->name ? entry->name : "", elt->filename ? elt->filename : "");
  }

  kix *last = nullptr;
  for (;;) {
    kix *member = kix_openr_next_archived_file(archive, last);
    if (!member) break;
    struct stat st;
    archive->xvec->_kix_stat_arch_elt(member, &st);
    std::fprintf(sink(), "%s\n", member->filename ? member->filename : "");
    // A member handed back again is not listed again: its sections keep
    // the relocations read the first time, which point into that listing's
    // symbol table.  The lister keeps the table of the descriptor it last
    // listed; this walk frees each table with its listing.
    if (member != last) {
      if (depth > 0 && kix_check_format(member, kix_archive))
        walk_archive(member, depth - 1);
      else if (kix_check_format(member, kix_object))
        list_object(member);
    }
    // The previous member stays open until the next one is listed; a thin
    // archive naming one nested member twice gets the same descriptor back.
    if (last && last != member) kix_close(last);
    last = member;
  }
  if (last) kix_close(last);
}

}  // namespace fuzz
