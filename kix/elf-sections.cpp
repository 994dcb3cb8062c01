// ELF section headers: string tables, section groups, the library section
// made from each header, and the special-section table of new sections.
#include <cstdlib>
#include <cstring>

#include "elfcode.h"

// ===========================================================================
// String tables.

namespace {

// Finds a section name for the error message of kix_elf_string_from_elf_section, which it calls in
// turn. An unreadable name becomes an empty string, so the message can still be printed.
const char *shdr_name_for_message(kix *akix, Elf_Internal_Shdr *hdr, unsigned int shindex,
                                  unsigned int strindex) {
  const unsigned int shstrndx = elf_elfheader(akix)->e_shstrndx;
  // Ends the recursion. If the name of the section-name table is itself out of range, looking it
  // up again would fail in the same way and report without end, so the fixed name is used.
  if (shindex == shstrndx && strindex == hdr->sh_name) return ".shstrtab";
  const char *n = kix_elf_string_from_elf_section(akix, shstrndx, hdr->sh_name);
  return n ? n : "";
}

}  // namespace

// Returns a pointer into the table, which is read on first use and kept in the header's contents.
// Callers must not free the string. Null means a bad section index, an unreadable table or an
// offset outside it.
char *kix_elf_string_from_elf_section(kix *akix, unsigned int shindex, unsigned int strindex) {
  // Offset 0 is the empty string by ELF convention and needs no table, so it works even when the
  // section index is invalid.
  if (strindex == 0) return const_cast<char *>("");
  if (!elf_elfsections(akix) || shindex >= elf_numsections(akix)) return nullptr;
  Elf_Internal_Shdr *hdr = elf_elfsections(akix)[shindex];
  if (!hdr->contents) {
    // A size of all ones would wrap to zero when the byte for the final NUL is added, giving a
    // buffer far too small.
    if (hdr->sh_size == 0 || hdr->sh_size == static_cast<kix_size_type>(-1)) return nullptr;
    const bool in_file =
        _kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size);
    // Checking the extent against the file first keeps a damaged size from causing a huge
    // allocation.
    auto *buf = in_file ? static_cast<unsigned char *>(kix_alloc(akix, hdr->sh_size + 1)) : nullptr;
    if (in_file && (!buf || !_kix_elf_seek_to(akix, static_cast<std::uint64_t>(hdr->sh_offset))))
      return nullptr;
    if (!in_file || !_kix_elf_read_exact(akix, buf, hdr->sh_size)) {
      // An error from the system says more than "truncated", so it is kept.
      if (kix_get_error() != kix_error_system_call) kix_set_error(kix_error_file_truncated);
      // Never read this table again.
      hdr->sh_size = 0;
      return nullptr;
    }
    // The NUL after the bytes ends the last string even in a damaged table.
    buf[hdr->sh_size] = 0;
    hdr->contents = buf;
  }
  // The cached table is checked on each call. With a size of 10, offsets 1 to 9 are accepted and
  // 10 is reported.
  if (strindex >= hdr->sh_size) {
    (*_kix_error_handler)(_("%B: invalid string offset %u >= %lu for section `%s'"), akix, strindex,
                          static_cast<unsigned long>(hdr->sh_size),
                          shdr_name_for_message(akix, hdr, shindex, strindex));
    return nullptr;
  }
  return reinterpret_cast<char *>(hdr->contents) + strindex;
}

// Adds the empty string first so that it gets offset 0, the offset that ELF readers, including
// kix_elf_string_from_elf_section, take as the empty name. On failure the new table is freed and
// null is returned.
kix_strtab_hash *_kix_elf_stringtab_init(void) {
  kix_strtab_hash *ret = _kix_stringtab_init();
  if (!ret) return nullptr;
  kix_size_type loc = _kix_stringtab_add(ret, "", true, false);
  KIX_ASSERT(loc == 0 || loc == static_cast<kix_size_type>(-1));
  if (loc == static_cast<kix_size_type>(-1)) {
    _kix_stringtab_free(ret);
    return nullptr;
  }
  return ret;
}

// ===========================================================================
// Groups.

namespace {

// The group entries of a loaded SHT_GROUP header: entry 0 the flag word,
// then one pointer per member header.  They are kept apart from the raw
// 4-byte words, so the host pointers never overrun the file's buffer.
//
// The entries of group number G (from 0) as they were read, with their
// word count, or none.
elf_obj_tdata::group_read group_read_at(const elf_obj_tdata *t, unsigned int g) {
  // The array exists only once scan_groups has allocated it. The slot of a group that was not
  // loaded is still zero, which reads as no entries.
  if (t->group_reads == nullptr) return {nullptr, 0};
  return t->group_reads[g];
}

// The same for the group header GHDR, whose header index is SHINDEX.
// Objects of many inline functions have thousands of groups, so the
// entries are found by number, not by a search.
elf_obj_tdata::group_read group_entries(kix *akix, const Elf_Internal_Shdr *ghdr, unsigned int shindex) {
  const elf_obj_tdata *t = elf_tdata(akix);
  if (t->group_reads == nullptr || t->group_number == nullptr || shindex >= elf_numsections(akix))
    return {nullptr, 0};
  // group_number holds numbers from 1, so that the zeroed array means "not a group". The pointer
  // comparison confirms that the caller's header is the one that was scanned.
  const unsigned int g = t->group_number[shindex];
  if (g != 0 && t->group_sect_ptr[g - 1] == ghdr) return group_read_at(t, g - 1);
  return {nullptr, 0};
}

// Requires a flag word and at least one member, in whole 4-byte words: 12 bytes are a flag word
// and two members, while 4 or 10 bytes are refused. The counting, span and loading passes must
// share this test, or the group numbers would not fit the arrays.
bool valid_group_header(const Elf_Internal_Shdr *shdr) {
  return shdr->sh_type == SHT_GROUP && shdr->sh_entsize == 4 && shdr->sh_size >= 8 && shdr->sh_size % 4 == 0;
}

// SPAN, when given, holds the file's bytes from SPAN_START on and covers
// this group's contents.
bool load_group(kix *akix, Elf_Internal_Shdr *shdr, unsigned int group, const unsigned char *span,
                std::uint64_t span_start) {
  // The group argument counts from 1, matching the values stored in group_of_section. Two buffers
  // are used: raw for the file's words and entries for the decoded form that the rest of the code
  // sees.
  const unsigned int num = elf_numsections(akix);
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(shdr->sh_offset), shdr->sh_size)) return false;
  auto *raw = static_cast<unsigned char *>(kix_alloc(akix, shdr->sh_size));
  auto *entries = raw ? static_cast<Elf_Internal_Group *>(
                            kix_zalloc2(akix, shdr->sh_size / 4, sizeof(Elf_Internal_Group)))
                      : nullptr;
  if (!entries) {
    (*_kix_error_handler)(_("%B: Corrupt size field in group section header: 0x%lx"), akix,
                          static_cast<unsigned long>(shdr->sh_size));
    kix_set_error(kix_error_bad_value);
    return false;
  }
  std::memset(raw, 0, shdr->sh_size);
  if (span)
    std::memcpy(raw, span + (static_cast<std::uint64_t>(shdr->sh_offset) - span_start), shdr->sh_size);
  else if (!_kix_elf_seek_to(akix, static_cast<std::uint64_t>(shdr->sh_offset)) ||
           !_kix_elf_read_exact(akix, raw, shdr->sh_size))
    return false;
  // Words are decoded in the file's byte order, which may differ from the host's.
  kix_cursor words(raw, shdr->sh_size, elf_header_big(akix));
  const std::size_t n = shdr->sh_size / 4;
  // Runs from the last word down to word 0, the flag word, which is handled apart because it is
  // not a section index.
  for (std::size_t i = n; i-- > 0;) {
    words.seek(i * 4);
    const std::uint32_t w = words.get32();
    if (i == 0) {
      entries[0].flags = w;
      // The group's section may exist already when the groups are scanned, and then it is marked
      // here. If it is made later, group_from_shdr sets the same flag.
      if ((w & GRP_COMDAT) && shdr->kix_section) shdr->kix_section->flags |= SEC_LINK_ONCE;
      continue;
    }
    std::uint32_t idx = w;
    if (idx >= num) {
      (*_kix_error_handler)(_("%B: invalid SHT_GROUP entry"), akix);
      // An index past the header table is reported and replaced by 0, the null header. Users of
      // the entries can then follow the shdr of each member without a null test, and the owner
      // update below skips index 0.
      idx = 0;
    }
    entries[i].shdr = elf_elfsections(akix)[idx];
    // Groups are loaded in order, so the first group listing a header
    // keeps it.
    unsigned int &owner = elf_tdata(akix)->group_of_section[idx];
    if (idx != 0 && (owner == 0 || owner > group)) owner = group;
  }
  // From here on contents points at decoded entries rather than file bytes, so it must not be read
  // as 4-byte words.
  shdr->contents = reinterpret_cast<unsigned char *>(entries);
  elf_tdata(akix)->group_reads[group - 1] = {entries, n};
  return true;
}

// The contents of all groups usually lie side by side: read them with one
// read when the stretch that holds them all is in the file and not much
// larger than the groups themselves.  Otherwise (or when that read fails)
// each group is read on its own, which reports what is wrong with it.
kix_unique_ptr<unsigned char> read_group_span(kix *akix, std::uint64_t *start) {
  // Returns the bytes from the lowest group offset to the highest group end and sets *start to
  // that lowest offset. Null is not an error for the caller: load_group then reads for itself.
  const unsigned int num = elf_numsections(akix);
  // The starting values make hi less than lo, so a file without a valid group fails the test after
  // the loop.
  std::uint64_t lo = ~static_cast<std::uint64_t>(0), hi = 0, total = 0;
  for (unsigned int i = 0; i < num; i++) {
    const Elf_Internal_Shdr *shdr = elf_elfsections(akix)[i];
    if (!valid_group_header(shdr)) continue;
    const std::uint64_t off = static_cast<std::uint64_t>(shdr->sh_offset);
    const std::uint64_t size = shdr->sh_size;
    // An offset plus size that wraps would make the end look smaller than the start.
    if (size > ~static_cast<std::uint64_t>(0) - off) return nullptr;
    if (off < lo) lo = off;
    if (off + size > hi) hi = off + size;
    total += size;
  }
  constexpr std::uint64_t slack = 0x10000;
  // Limits the memory spent on bytes between groups. Three groups of 12 bytes give a total of 36,
  // so they may lie within a stretch of at most 72 + 65536 = 65608 bytes; if they are spread
  // wider, each is read separately.
  if (hi <= lo || hi - lo > 2 * total + slack || hi - lo > static_cast<std::uint64_t>(SIZE_MAX))
    return nullptr;
  const std::size_t size = static_cast<std::size_t>(hi - lo);
  // A failed attempt leaves the error as it was: the reads one by one say
  // what went wrong.
  const kix_error_type error = kix_get_error();
  kix_unique_ptr<unsigned char> span;
  if (_kix_elf_data_in_file(akix, lo, size)) span.reset(static_cast<unsigned char *>(kix_malloc(size)));
  if (!span || !_kix_elf_seek_to(akix, lo) || !_kix_elf_read_exact(akix, span.get(), size)) {
    // Restores the earlier error code, since the caller goes on with separate reads.
    kix_set_error(error);
    return nullptr;
  }
  *start = lo;
  return span;
}

// Fills the group tables in two passes, first counting and then loading. num_group is 0 before the
// scan, -1 when the file has no valid group, and the count otherwise, which lets setup_group scan
// once.
bool scan_groups(kix *akix) {
  elf_obj_tdata *t = elf_tdata(akix);
  const unsigned int num = elf_numsections(akix);
  unsigned int count = 0;
  for (unsigned int i = 0; i < num; i++)
    if (valid_group_header(elf_elfsections(akix)[i])) count++;
  if (count == 0) {
    t->num_group = -1;
    return true;
  }
  t->num_group = static_cast<int>(count);
  // Two arrays are indexed by group from 0 (headers and entries) and two by section header (owning
  // group and own group number). The latter hold numbers from 1, so the zero fill means "none".
  t->group_sect_ptr =
      static_cast<Elf_Internal_Shdr **>(kix_zalloc2(akix, count, sizeof(Elf_Internal_Shdr *)));
  t->group_of_section = static_cast<unsigned int *>(kix_zalloc2(akix, num, sizeof(unsigned int)));
  t->group_reads =
      static_cast<elf_obj_tdata::group_read *>(kix_zalloc2(akix, count, sizeof(elf_obj_tdata::group_read)));
  t->group_number = static_cast<unsigned int *>(kix_zalloc2(akix, num, sizeof(unsigned int)));
  if (!t->group_sect_ptr || !t->group_of_section || !t->group_reads || !t->group_number) return false;
  std::uint64_t span_start = 0;
  kix_unique_ptr<unsigned char> span = read_group_span(akix, &span_start);
  unsigned int g = 0;
  for (unsigned int i = 0; i < num; i++) {
    Elf_Internal_Shdr *shdr = elf_elfsections(akix)[i];
    if (!valid_group_header(shdr)) continue;
    // The slot is filled before g is raised, so slot 0 belongs to group number 1. The number must
    // be final before load_group uses it to record the owners.
    t->group_sect_ptr[g++] = shdr;
    t->group_number[i] = g;
    // Stopping at the first failure leaves the later header slots null, which
    // _kix_elf_setup_sections tests for. The span can be freed on return because load_group copies
    // from it.
    if (!load_group(akix, shdr, g, span.get(), span_start)) return false;
  }
  return true;
}

// The name of the group's signature symbol, or null.
const char *group_signature(kix *akix, Elf_Internal_Shdr *ghdr) {
  // The group header's sh_link names the symbol table and its sh_info the index of the signature
  // symbol in it.
  if (ghdr->sh_link >= elf_numsections(akix)) return nullptr;
  if (elf_elfsections(akix)[ghdr->sh_link]->sh_type != SHT_SYMTAB) return nullptr;
  // Processes the symbol table's header first, because the symbol is read through symtab_hdr,
  // which is filled by that step.
  if (!kix_section_from_shdr(akix, ghdr->sh_link)) return nullptr;
  Elf_Internal_Shdr *hdr = &elf_tdata(akix)->symtab_hdr;
  Elf_Internal_Sym isym;
  // The 64-bit external symbol is the larger of the two ELF classes, so the buffer holds one
  // symbol of either.
  unsigned char esym[sizeof(Elf64_External_Sym)];
  Elf_External_Sym_Shndx eshndx;
  if (!kix_elf_get_elf_syms(akix, hdr, 1, ghdr->sh_info, &isym, esym, &eshndx)) return nullptr;
  return kix_elf_sym_name(akix, hdr, &isym, nullptr);
}

// Links a new section into its group's circular list and gives it the group name. The first call
// scans all groups; later calls find the owner by header index.
bool setup_group(kix *akix, unsigned int shindex, asection *newsect) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (t->num_group == 0 && !scan_groups(akix)) return false;
  const unsigned int owner =
      t->num_group > 0 && shindex < elf_numsections(akix) ? t->group_of_section[shindex] : 0;
  if (owner != 0) {
    Elf_Internal_Shdr *ghdr = t->group_sect_ptr[owner - 1];
    const auto [e, n] = group_read_at(t, owner - 1);
    asection *first = nullptr;
    // Entry 0 is the flag word, so members start at 1. A non-null next pointer marks a member that
    // is already in the ring.
    for (std::size_t i = 1; i < n && !first; i++) {
      asection *s = e[i].shdr->kix_section;
      if (s && elf_next_in_group(s)) first = s;
    }
    if (first) {
      // Inserts after the first member found. For sections A, B and C made in that order, A points
      // to itself, then the ring is A, B, A, and then A, C, B, A.
      elf_group_name(newsect) = elf_group_name(first);
      elf_next_in_group(newsect) = elf_next_in_group(first);
      elf_next_in_group(first) = newsect;
    } else {
      // The first member made has no ring to join. It takes the name from the signature symbol and
      // forms a ring of one.
      const char *gname = group_signature(akix, ghdr);
      if (!gname) return false;
      elf_group_name(newsect) = gname;
      elf_next_in_group(newsect) = newsect;
    }
    // The group's own section points into the ring at the newest member. If it has not been made
    // yet, group_from_shdr sets this pointer later.
    if (ghdr->kix_section) elf_next_in_group(ghdr->kix_section) = newsect;
  }
  // A section flagged as a member that no loaded group lists is reported but still accepted.
  if (!elf_group_name(newsect)) (*_kix_error_handler)(_("%B: no group info for section %A"), akix, newsect);
  return true;
}

}  // namespace

// Resolves links between sections, so it needs the sections to exist already. Problems are
// reported and remembered in ok while the loops go on, so one call can report several.
kix_boolean _kix_elf_setup_sections(kix *akix) {
  bool ok = true;
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  for (asection *s = akix->sections; s; s = s->next) {
    const Elf_Internal_Shdr *this_hdr = &elf_section_data(s)->this_hdr;
    if (!(this_hdr->sh_flags & SHF_LINK_ORDER)) continue;
    const unsigned int elfsec = this_hdr->sh_link;
    // A missing link goes to the back end's handler and does not make the call fail.
    if (elfsec == 0) {
      (*ebd->link_order_error_handler)(_("%B: warning: sh_link not set for section `%A'"), akix, s);
      continue;
    }
    asection *linked = kix_section_from_elf_index(akix, elfsec);
    elf_linked_to_section(s) = linked;
    if (!linked) {
      (*_kix_error_handler)(_("%B: sh_link [%d] in section `%A' is incorrect"), s->owner, s, elfsec);
      ok = false;
    }
  }
  elf_obj_tdata *t = elf_tdata(akix);
  // num_group is -1 or 0 when there are no groups, and the loop body is then skipped.
  for (int g = 0; g < t->num_group; g++) {
    Elf_Internal_Shdr *ghdr = t->group_sect_ptr[g];
    // Groups after one that could not be read were never taken in.
    if (ghdr == nullptr) continue;
    const auto [e, n] = group_read_at(t, static_cast<unsigned int>(g));
    asection *gsec = ghdr->kix_section;
    if (!e) continue;
    for (std::size_t i = 1; i < n; i++) {
      Elf_Internal_Shdr *m = e[i].shdr;
      if (m->kix_section) {
        // Gives each member its group section; this is null when the group header has no section.
        elf_sec_group(m->kix_section) = gsec;
      } else if (m->sh_type == SHT_REL || m->sh_type == SHT_RELA) {
        // Relocations attached to their target make no section of their own.
        if (gsec) gsec->size -= 4;
      } else {
        const char *mname =
            kix_elf_string_from_elf_section(akix, elf_elfheader(akix)->e_shstrndx, m->sh_name);
        (*_kix_error_handler)(_("%B: unknown [%d] section `%s' in group [%s]"), akix, m->sh_type,
                              mname ? mname : "", gsec ? gsec->name : "");
        ok = false;
      }
    }
  }
  return ok;
}

// ===========================================================================
// Making a library section from a header.

namespace {

// Branches on the second character to avoid comparing each name with every prefix. Short names are
// harmless: a NUL fails the character test before the next character is read.
bool is_debug_name(const char *name) {
  if (name[0] != '.') return false;
  if (name[1] == 'd') return std::strncmp(name, ".debug", 6) == 0;
  if (name[1] == 'g' && name[2] == 'n') return std::strncmp(name, ".gnu.linkonce.wi.", 17) == 0;
  if (name[1] == 'p' && name[2] == 'l') return std::strcmp(name, ".plx_index") == 0;
  return std::strncmp(name, ".line", 5) == 0 || std::strncmp(name, ".stab", 5) == 0 ||
         std::strncmp(name, ".zdebug", 7) == 0;
}

// Translates ELF type and flags to library flags without touching the section. Allocated, writable
// .bss of type SHT_NOBITS gets just SEC_ALLOC, while read-only executable .text gets contents,
// alloc, load, readonly and code.
flagword flags_from_shdr(const Elf_Internal_Shdr *hdr, const char *name) {
  flagword flags = SEC_NO_FLAGS;
  if (hdr->sh_type != SHT_NOBITS) flags |= SEC_HAS_CONTENTS;
  // Group sections carry linking information and not program data, so they are left out of the
  // output by default.
  if (hdr->sh_type == SHT_GROUP) flags |= SEC_GROUP | SEC_EXCLUDE;
  if (hdr->sh_flags & SHF_ALLOC) {
    flags |= SEC_ALLOC;
    if (hdr->sh_type != SHT_NOBITS) flags |= SEC_LOAD;
  }
  if (!(hdr->sh_flags & SHF_WRITE)) flags |= SEC_READONLY;
  if (hdr->sh_flags & SHF_EXECINSTR)
    flags |= SEC_CODE;
  else if (flags & SEC_LOAD)
    flags |= SEC_DATA;
  if (hdr->sh_flags & SHF_MERGE) {
    flags |= SEC_MERGE;
    if (hdr->sh_flags & SHF_STRINGS) flags |= SEC_STRINGS;
  }
  if (hdr->sh_flags & SHF_TLS) flags |= SEC_THREAD_LOCAL;
  if (hdr->sh_flags & SHF_EXCLUDE) flags |= SEC_EXCLUDE;
  // A debug-like name counts only when the section is not part of the memory image.
  if (!(flags & SEC_ALLOC) && is_debug_name(name)) flags |= SEC_DEBUGGING;
  return flags;
}

// Whether the section lies in the program header, for its load address.
bool section_in_segment(const Elf_Internal_Shdr *hdr, const Elf_Internal_Phdr *ph) {
  const bool tls = (hdr->sh_flags & SHF_TLS) != 0;
  // Thread-local sections are matched with PT_TLS alone and other sections with PT_LOAD alone, so
  // a thread-local section takes its load address from the TLS segment.
  if (!((ph->p_type == PT_LOAD && !tls) || (ph->p_type == PT_TLS && tls))) return false;
  const std::uint64_t off = static_cast<std::uint64_t>(hdr->sh_offset);
  // Sections with file contents must lie within the segment's file bytes. SHT_NOBITS sections
  // occupy none, so their offset says nothing. The comparison with p_offset comes first so that
  // the subtraction cannot go below zero.
  if (hdr->sh_type != SHT_NOBITS) {
    if (off < ph->p_offset || off - ph->p_offset > ph->p_filesz ||
        off - ph->p_offset + hdr->sh_size > ph->p_filesz)
      return false;
  }
  const std::uint64_t size = (hdr->sh_type == SHT_NOBITS && tls && ph->p_type != PT_TLS) ? 0 : hdr->sh_size;
  if (hdr->sh_addr < ph->p_vaddr) return false;
  const std::uint64_t rel = hdr->sh_addr - ph->p_vaddr;
  // The memory range is tested relative to the segment's start. An empty section exactly at the
  // segment's end, where rel equals p_memsz, still counts as inside.
  return rel <= ph->p_memsz && rel + size <= ph->p_memsz;
}

// Replaces the default load address, which equals the virtual one, when a program header covers
// the section. It reads newsect->flags, so the flags must be set before the call.
void set_load_address(kix *akix, const Elf_Internal_Shdr *hdr, asection *newsect) {
  const Elf_Internal_Phdr *phdr = elf_tdata(akix)->phdr;
  const unsigned int phnum = elf_elfheader(akix)->e_phnum;
  if (!phdr) return;
  bool any_paddr = false;
  // Counts only load segments that occupy memory. With at most one of them, a p_paddr of zero is
  // accepted as a real address.
  unsigned int nload = 0;
  for (unsigned int i = 0; i < phnum; i++) {
    if (phdr[i].p_paddr != 0) any_paddr = true;
    if (phdr[i].p_type == PT_LOAD && phdr[i].p_memsz != 0) nload++;
  }
  // Files whose program headers leave p_paddr unset keep lma = vma.
  if (!any_paddr && nload > 1) return;
  for (unsigned int i = 0; i < phnum; i++) {
    const Elf_Internal_Phdr *ph = &phdr[i];
    if (!section_in_segment(hdr, ph)) continue;
    // A loaded section is placed by its file offset: p_paddr 0x8000, p_offset 0x1000 and sh_offset
    // 0x1200 give 0x8200. A section without loaded contents has no meaningful offset and is placed
    // by its address.
    if (newsect->flags & SEC_LOAD)
      newsect->lma = ph->p_paddr + static_cast<std::uint64_t>(hdr->sh_offset) - ph->p_offset;
    else
      newsect->lma = ph->p_paddr + hdr->sh_addr - ph->p_vaddr;
    // Stops at the first segment that holds the whole section, so that a later overlapping one
    // does not replace the address.
    if (hdr->sh_addr >= ph->p_vaddr && hdr->sh_addr + hdr->sh_size <= ph->p_vaddr + ph->p_memsz) break;
  }
}

// Debug sections are switched to decompression on reading when the
// descriptor asks for it (.zdebug_x then reads as .debug_x), or to
// compression when it asks for that (.debug_x becomes .zdebug_x).
bool prepare_debug_compression(kix *akix, asection *sec) {
  // name keeps pointing at the old string, which is still needed for the messages and for building
  // the new name.
  const char *name = sec->name;
  if (!(sec->flags & SEC_DEBUGGING)) return true;
  // The underscore is required, so a plain .debug section is left alone even though it has
  // SEC_DEBUGGING.
  const bool debug = std::strncmp(name, ".debug", 6) == 0 && name[6] == '_';
  const bool zdebug = std::strncmp(name, ".zdebug_", 8) == 0;
  if (!debug && !zdebug) return true;
  if (kix_is_section_compressed(akix, sec)) {
    // Without a request to decompress, a compressed section keeps both its bytes and its name.
    if (!(akix->flags & KIX_DECOMPRESS)) return true;
    if (!kix_init_section_decompress_status(akix, sec)) {
      (*_kix_error_handler)(_("%B: unable to initialize decompress status for section %s"), akix, name);
      return false;
    }
    if (zdebug) {
      const std::size_t len = std::strlen(name);
      // The new name is one character shorter, so len bytes suffice: ".zdebug_info" has 12
      // characters, and ".debug_info" needs 11 and the NUL.
      auto *newname = static_cast<char *>(kix_alloc(akix, len));
      if (!newname) return false;
      newname[0] = '.';
      std::memcpy(newname + 1, name + 2, len - 1);  // drops the 'z', keeps the NUL
      kix_rename_section(akix, sec, newname);
    }
  } else if ((akix->flags & KIX_COMPRESS) && sec->size != 0) {
    if (!kix_init_section_compress_status(akix, sec)) {
      (*_kix_error_handler)(_("%B: unable to initialize compress status for section %s"), akix, name);
      return false;
    }
    // A section already named .zdebug_ needs no new name.
    if (debug) {
      const std::size_t len = std::strlen(name);
      // One byte is for the 'z' and one for the NUL: ".debug_info" has 11 characters, and
      // ".zdebug_info" takes 13 bytes with its NUL.
      auto *newname = static_cast<char *>(kix_alloc(akix, len + 2));
      if (!newname) return false;
      newname[0] = '.';
      newname[1] = 'z';
      std::memcpy(newname + 2, name + 1, len);  // the rest and its NUL
      kix_rename_section(akix, sec, newname);
    }
  }
  return true;
}

}  // namespace

// Makes the library section for a header and fills it in from the header. The order matters: the
// section's data must exist before the group setup, and its flags before the load address and the
// debug compression steps, which test them.
kix_boolean _kix_elf_make_section_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name,
                                            int shindex) {
  // A header can be reached more than once, through links from other headers as well as directly.
  // The existing section is kept, so repeated calls are harmless.
  if (hdr->kix_section) return true;
  asection *newsect = kix_make_section_anyway(akix, name);
  if (!newsect) return false;
  // Recorded at once, so that group handling and nested header processing below already find the
  // section.
  hdr->kix_section = newsect;
  // A copy by value: changes made later to the header in the table do not reach the section's own
  // this_hdr.
  elf_section_data(newsect)->this_hdr = *hdr;
  elf_section_data(newsect)->this_idx = shindex;

  // The load address starts equal to the virtual one and is refined by set_load_address for
  // allocated sections.
  newsect->vma = newsect->lma = hdr->sh_addr;
  newsect->user_set_vma = 1;
  newsect->filepos = hdr->sh_offset;
  if (!kix_set_section_size(akix, newsect, hdr->sh_size)) return false;
  newsect->alignment_power = kix_log2(hdr->sh_addralign);

  // Flags are gathered in a local variable so that the link-once rule and the back end can change
  // them before they are stored.
  flagword flags = flags_from_shdr(hdr, name);
  if (hdr->sh_flags & SHF_MERGE) newsect->entsize = static_cast<unsigned int>(hdr->sh_entsize);
  if ((hdr->sh_flags & SHF_GROUP) && !setup_group(akix, static_cast<unsigned int>(shindex), newsect))
    return false;
  // Sections following the older naming convention are kept once per link. Members of a real group
  // are excluded, because the group decides for them.
  if (std::strncmp(name, ".gnu.linkonce", 13) == 0 && !elf_next_in_group(newsect)) flags |= SEC_LINK_ONCE;

  const elf_backend_data *ebd = get_elf_backend_data(akix);
  // The back end sees the flags after the generic rules and can change them or reject the section.
  if (ebd->elf_backend_section_flags && !ebd->elf_backend_section_flags(&flags, hdr)) return false;
  if (!kix_set_section_flags(akix, newsect, flags)) return false;

  if (hdr->sh_type == SHT_NOTE) {
    // Checks the extent before the contents are allocated, so a false size in the header does not
    // lead to a huge request.
    if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size)) return false;
    kix_byte *raw = nullptr;
    const bool read = kix_malloc_and_get_section(akix, newsect, &raw);
    const kix_unique_ptr<kix_byte> contents(raw);
    // Notes of an object file have no file position of their own.
    if (!read || !elf_parse_notes(akix, reinterpret_cast<char *>(contents.get()), hdr->sh_size, -1))
      return false;
  }

  if (hdr->sh_flags & SHF_ALLOC) set_load_address(akix, hdr, newsect);
  return prepare_debug_compression(akix, newsect);
}

// ===========================================================================
// Processing one section header.

namespace {

// Indexed by the msg values of unknown_section_type, so the two orders must agree. N_ only marks
// the text for translation; _ translates it when it is used.
const char *const unknown_type_messages[] = {
    N_("%B: don't know how to handle allocated, application specific section `%s' [0x%8x]"),
    N_("%B: don't know how to handle processor specific section `%s' [0x%8x]"),
    N_("%B: don't know how to handle OS specific section `%s' [0x%8x]"),
    N_("%B: don't know how to handle section `%s' [0x%8x]"),
};

// Tests the type ranges from the highest start down, so each branch excludes those above it.
// Unallocated application sections and OS sections not marked nonconforming become ordinary
// sections; other types are reported and fail.
bool unknown_section_type(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  int msg;
  if (hdr->sh_type >= SHT_LOUSER) {
    if (!(hdr->sh_flags & SHF_ALLOC)) return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    msg = 0;
  } else if (hdr->sh_type >= SHT_LOPROC) {
    msg = 1;
  } else if (hdr->sh_type >= SHT_LOOS) {
    if (!(hdr->sh_flags & SHF_OS_NONCONFORMING))
      return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    msg = 2;
  } else {
    msg = 3;
  }
  (*_kix_error_handler)(_(unknown_type_messages[msg]), akix, name, hdr->sh_type);
  return false;
}

// Makes sure that the dynamic section's sh_link leads to a string table. If it names something
// else, the link is taken from the dynamic symbol table, whose strings are the same ones.
bool dynamic_link_repair(kix *akix, Elf_Internal_Shdr *hdr) {
  const unsigned int num = elf_numsections(akix);
  // SHN_BEFORE and SHN_AFTER are meaningful only to processors whose back
  // ends this library does not carry.
  if (hdr->sh_link >= num) return false;
  if (elf_elfsections(akix)[hdr->sh_link]->sh_type == SHT_STRTAB) return true;
  Elf_Internal_Shdr *dynsymhdr = nullptr;
  // The dynamic symbol table may not have been processed yet, so its header is searched for by
  // type as a fallback.
  if (elf_dynsymtab(akix) != 0) {
    dynsymhdr = elf_elfsections(akix)[elf_dynsymtab(akix)];
  } else {
    for (unsigned int i = 1; i < num && !dynsymhdr; i++)
      if (elf_elfsections(akix)[i]->sh_type == SHT_DYNSYM) dynsymhdr = elf_elfsections(akix)[i];
  }
  // Changes the header in the table, which is where print_dynamic_section looks up the link. With
  // no dynamic symbol table the old link stays and the call still succeeds.
  if (dynsymhdr) hdr->sh_link = dynsymhdr->sh_link;
  return true;
}

// Tells apart a table that is now in use, an empty one that is skipped without error, and a
// damaged one that makes the header fail.
enum class symtab_record { recorded, nothing, failed };

// Records a symbol table (steps shared by .symtab and .dynsym).
symtab_record record_symtab(kix *akix, Elf_Internal_Shdr *hdr, unsigned int shindex, unsigned int *slot,
                            Elf_Internal_Shdr *copy) {
  // slot receives the table's index and copy its header, both in the descriptor's own data.
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  if (hdr->sh_entsize != ebd->s->sizeof_sym) return symtab_record::failed;
  // sh_info is one more than the last local symbol's index, so that many entries must fit. With
  // 24-byte symbols, sh_info 5 needs 120 bytes and fails for a table of 96. The product is
  // computed in 64 bits to avoid wrapping.
  if (static_cast<std::uint64_t>(hdr->sh_info) * hdr->sh_entsize > hdr->sh_size) {
    if (hdr->sh_size != 0) return symtab_record::failed;
    // An empty table with a nonzero count is tolerated: the count is cleared and nothing is
    // recorded.
    hdr->sh_info = 0;
    return symtab_record::nothing;
  }
  KIX_ASSERT(*slot == 0);
  *slot = shindex;
  *copy = *hdr;
  // The header table now points to the copy, so later lookups and changes go there. Callers must
  // switch from hdr to the copy, as both do.
  elf_elfsections(akix)[shindex] = copy;
  akix->flags |= HAS_SYMS;
  return symtab_record::recorded;
}

// Looks for the extended section index table that links to this symbol table. It searches the
// headers after the symbol table first and then those before it. 0 means none, since header 0 is
// reserved.
unsigned int find_shndx_for(kix *akix, unsigned int shindex) {
  const unsigned int num = elf_numsections(akix);
  for (unsigned int i = shindex + 1; i < num; i++) {
    const Elf_Internal_Shdr *h = elf_elfsections(akix)[i];
    if (h->sh_type == SHT_SYMTAB_SHNDX && h->sh_link == shindex) return i;
  }
  for (unsigned int i = 1; i < shindex; i++) {
    const Elf_Internal_Shdr *h = elf_elfsections(akix)[i];
    if (h->sh_type == SHT_SYMTAB_SHNDX && h->sh_link == shindex) return i;
  }
  return 0;
}

// The static symbol table normally gets no library section; its header is kept in symtab_hdr
// instead. Repeated calls for the recorded table return at once.
bool symtab_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (t->symtab_section == shindex) return true;
  const symtab_record r = record_symtab(akix, hdr, shindex, &t->symtab_section, &t->symtab_hdr);
  if (r != symtab_record::recorded) return r == symtab_record::nothing;
  hdr = &t->symtab_hdr;
  // An allocated symbol table in a dynamic object is part of the memory image, so it does get a
  // section.
  if ((hdr->sh_flags & SHF_ALLOC) && (akix->flags & DYNAMIC) &&
      !_kix_elf_make_section_from_shdr(akix, hdr, name, shindex))
    return false;
  if (t->symtab_shndx_section != 0 && elf_elfsections(akix)[t->symtab_shndx_section]->sh_link == shindex)
    return true;
  const unsigned int i = find_shndx_for(akix, shindex);
  // Processing the index table here fills symtab_shndx_hdr by the time the symbol table counts as
  // processed.
  if (i != 0 && i != shindex) return kix_section_from_shdr(akix, i);
  return true;
}

// Unlike the static table, the dynamic symbol table always gets a section, made from the recorded
// copy.
bool dynsym_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (t->dynsymtab_section == shindex) return true;
  const symtab_record r = record_symtab(akix, hdr, shindex, &t->dynsymtab_section, &t->dynsymtab_hdr);
  if (r != symtab_record::recorded) return r == symtab_record::nothing;
  return _kix_elf_make_section_from_shdr(akix, &t->dynsymtab_hdr, name, shindex);
}

// The role of a string table depends on who refers to it: section names, static symbols, dynamic
// symbols or something else. Only the last two kinds get a library section.
bool strtab_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (hdr->kix_section) return true;
  if (shindex == elf_elfheader(akix)->e_shstrndx) {
    t->shstrtab_hdr = *hdr;
    elf_elfsections(akix)[shindex] = &t->shstrtab_hdr;
    return true;
  }
  auto as_strtab = [&] {
    t->strtab_hdr = *hdr;
    elf_elfsections(akix)[shindex] = &t->strtab_hdr;
    return true;
  };
  auto as_dynstr = [&] {
    t->dynstrtab_hdr = *hdr;
    elf_elfsections(akix)[shindex] = &t->dynstrtab_hdr;
    return _kix_elf_make_section_from_shdr(akix, &t->dynstrtab_hdr, name, shindex);
  };
  if (t->symtab_section != 0 && elf_elfsections(akix)[t->symtab_section]->sh_link == shindex)
    return as_strtab();
  if (t->dynsymtab_section != 0 && elf_elfsections(akix)[t->dynsymtab_section]->sh_link == shindex)
    return as_dynstr();
  // Needed only while one of the symbol tables is unknown; with both recorded, the two tests above
  // have settled the question.
  if (t->symtab_section == 0 || t->dynsymtab_section == 0) {
    // The symbol table naming this string table may come later in the file.
    const unsigned int num = elf_numsections(akix);
    for (unsigned int i = 1; i < num; i++) {
      if (elf_elfsections(akix)[i]->sh_link != shindex) continue;
      // A string table that links to itself is malformed and would lead to endless recursion.
      if (i == shindex) return false;
      if (!kix_section_from_shdr(akix, i)) return false;
      // Processing header i may have recorded it as a symbol table. If it did not, the search goes
      // on with the next header that links here.
      if (t->symtab_section == i) return as_strtab();
      if (t->dynsymtab_section == i) return as_dynstr();
    }
  }
  return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
}

bool is_symtab_type(unsigned int type) {
  return type == SHT_SYMTAB || type == SHT_DYNSYM;
}

// Attaches relocations to the section they apply to when they use the static symbol table. Others,
// such as dynamic relocations, become sections of their own.
bool reloc_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  const unsigned int num = elf_numsections(akix);
  // Requires the exact record size of the file's class, which also keeps the division for the
  // record count below from dividing by zero.
  if (hdr->sh_entsize != (hdr->sh_type == SHT_REL ? ebd->s->sizeof_rel : ebd->s->sizeof_rela)) return false;
  if (hdr->sh_link >= num) {
    (*_kix_error_handler)(_("%B: invalid link %lu for reloc section %s (index %u)"), akix,
                          static_cast<unsigned long>(hdr->sh_link), name, shindex);
    return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
  }
  // A relocatable file with one symbol table: relocations belong to it
  // whatever sh_link says.
  if (!(akix->flags & (EXEC_P | DYNAMIC)) && !is_symtab_type(elf_elfsections(akix)[hdr->sh_link]->sh_type)) {
    unsigned int found = 0, count = 0;
    for (unsigned int i = 1; i < num; i++)
      if (is_symtab_type(elf_elfsections(akix)[i]->sh_type)) {
        found = i;
        count++;
      }
    // With several symbol tables, or none, there is no single choice and the link stays as it was.
    if (count == 1) hdr->sh_link = found;
  }
  // Must come before the next test, which compares the link with symtab_section; that index is set
  // when the symbol table is processed.
  if (is_symtab_type(elf_elfsections(akix)[hdr->sh_link]->sh_type) &&
      !kix_section_from_shdr(akix, hdr->sh_link))
    return false;
  // These relocations cannot be attached: they do not use the static symbol table, or they name no
  // target, a target out of range or another relocation section.
  if (hdr->sh_link != t->symtab_section || hdr->sh_link == 0 || hdr->sh_info == 0 || hdr->sh_info >= num ||
      elf_elfsections(akix)[hdr->sh_info]->sh_type == SHT_REL ||
      elf_elfsections(akix)[hdr->sh_info]->sh_type == SHT_RELA)
    return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);

  // The target's section must exist before records can be attached to it, and it may come later in
  // the file than its relocations.
  if (!kix_section_from_shdr(akix, hdr->sh_info)) return false;
  asection *target_sect = kix_section_from_elf_index(akix, hdr->sh_info);
  if (!target_sect) return false;
  kix_elf_section_data *esdt = elf_section_data(target_sect);
  // A target has one slot for each kind, so it can have a REL and a RELA section at the same time.
  Elf_Internal_Shdr **hdr2 = hdr->sh_type == SHT_REL ? &esdt->rel.hdr : &esdt->rela.hdr;
  if (*hdr2) {
    // A second header of the same kind for one target: attaching it would
    // describe records the first header's count does not cover.  Keep it
    // as an ordinary section.
    KIX_FAIL();
    return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
  }
  // The target and the header table share this copy. The header keeps a null kix_section, by which
  // _kix_elf_setup_sections recognises attached relocations in a group.
  auto *copy = static_cast<Elf_Internal_Shdr *>(kix_alloc(akix, sizeof(Elf_Internal_Shdr)));
  if (!copy) return false;
  *copy = *hdr;
  *hdr2 = copy;
  elf_elfsections(akix)[shindex] = copy;
  // Added rather than assigned, because the target may already hold records of the other kind. A
  // RELA section of 72 bytes with 24-byte records adds 3.
  target_sect->reloc_count += static_cast<unsigned int>(hdr->sh_size / hdr->sh_entsize);
  target_sect->flags |= SEC_RELOC;
  target_sect->relocation = nullptr;
  target_sect->rel_filepos = hdr->sh_offset;
  if (hdr->sh_size != 0 && hdr->sh_type == SHT_RELA) target_sect->use_rela_p = 1;
  akix->flags |= HAS_RELOC;
  return true;
}

// Accepts a group of just the flag word, which valid_group_header refuses. Such a group gets a
// section but no entries.
bool group_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  if (hdr->sh_entsize != 4 || hdr->sh_size < 4 || hdr->sh_size % 4 != 0) return false;
  if (!_kix_elf_make_section_from_shdr(akix, hdr, name, shindex)) return false;
  const auto [e, n] = group_entries(akix, hdr, shindex);
  // The groups are scanned when the first member section is made. Without entries yet, that later
  // scan and setup_group mark and link this section instead.
  if (!e) return true;
  // Covers the other order, where the scan ran before this section existed and could not set the
  // flag.
  if (e[0].flags & GRP_COMDAT) hdr->kix_section->flags |= SEC_LINK_ONCE;
  // Points the group's section at a member already in the ring, searching from the last entry. Any
  // member will do, as the ring is circular.
  for (std::size_t i = n; i-- > 1;) {
    asection *s = e[i].shdr->kix_section;
    if (s && elf_next_in_group(s)) {
      elf_next_in_group(hdr->kix_section) = s;
      break;
    }
  }
  return true;
}

// Chooses the handler by section type. Handlers can call kix_section_from_shdr for headers they
// depend on, so headers are not necessarily processed in file order.
bool section_from_shdr_1(kix *akix, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  Elf_Internal_Shdr *hdr = elf_elfsections(akix)[shindex];
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  const char *name = kix_elf_string_from_elf_section(akix, elf_elfheader(akix)->e_shstrndx, hdr->sh_name);
  // A header whose name cannot be read fails before its type is considered.
  if (!name) return false;

  switch (hdr->sh_type) {
    case SHT_NULL:
    case SHT_SHLIB:
      return true;
    case SHT_PROGBITS:
    case SHT_HASH:
    case SHT_NOTE:
    case SHT_NOBITS:
    case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY:
    case SHT_PREINIT_ARRAY:
    case SHT_GNU_HASH:
    case SHT_GNU_LIBLIST:
      return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    case SHT_DYNAMIC:
      if (!_kix_elf_make_section_from_shdr(akix, hdr, name, shindex)) return false;
      // Runs after the section is made, so the repaired link is in the header table and not in the
      // section's copy.
      return dynamic_link_repair(akix, hdr);
    case SHT_SYMTAB:
      return symtab_from_shdr(akix, hdr, name, shindex);
    case SHT_DYNSYM:
      return dynsym_from_shdr(akix, hdr, name, shindex);
    case SHT_SYMTAB_SHNDX:
      if (t->symtab_shndx_section == shindex) return true;
      KIX_ASSERT(t->symtab_shndx_section == 0);
      t->symtab_shndx_section = shindex;
      t->symtab_shndx_hdr = *hdr;
      // Like the symbol tables, this one is replaced in the header table by the descriptor's copy;
      // it gets no library section.
      elf_elfsections(akix)[shindex] = &t->symtab_shndx_hdr;
      return true;
    case SHT_STRTAB:
      return strtab_from_shdr(akix, hdr, name, shindex);
    case SHT_REL:
    case SHT_RELA:
      return reloc_from_shdr(akix, hdr, name, shindex);
    case SHT_GNU_verdef:
      // The index and header are kept as well as making a section; a nonzero index later tells the
      // printing code that version definitions exist.
      t->dynverdef_section = shindex;
      t->dynverdef_hdr = *hdr;
      return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    case SHT_GNU_verneed:
      t->dynverref_section = shindex;
      t->dynverref_hdr = *hdr;
      return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    case SHT_GNU_versym:
      if (hdr->sh_entsize != sizeof(Elf_External_Versym)) return false;
      t->dynversym_section = shindex;
      t->dynversym_hdr = *hdr;
      return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    case SHT_GROUP:
      return group_from_shdr(akix, hdr, name, shindex);
    default:
      break;
  }
  // The back end's attribute type is known only at run time, so it cannot be a case label.
  if (hdr->sh_type == SHT_GNU_ATTRIBUTES || hdr->sh_type == ebd->obj_attrs_section_type) {
    if (!_kix_elf_make_section_from_shdr(akix, hdr, name, shindex)) return false;
    _kix_elf_parse_attributes(akix, hdr);
    return true;
  }
  // The back end gets a chance at types not handled above. If it declines, the type range decides
  // between an ordinary section and an error.
  if (ebd->elf_backend_section_from_shdr && ebd->elf_backend_section_from_shdr(akix, hdr, name, shindex))
    return true;
  return unknown_section_type(akix, hdr, name, shindex);
}

}  // namespace

// The entry point for one header, called again by the handlers for linked headers. shdr_busy marks
// those in progress; when that array is absent, the processing runs without the cycle check.
kix_boolean kix_section_from_shdr(kix *akix, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (shindex >= elf_numsections(akix)) return false;
  // A header met again while it is being processed closes a cycle of links
  // (two string tables naming each other, say): it fails like a header that
  // links to itself, without an error of its own.
  if (t->shdr_busy) {
    if (t->shdr_busy[shindex]) return false;
    t->shdr_busy[shindex] = 1;
  }
  const bool ok = section_from_shdr_1(akix, shindex);
  // Cleared after a failure too, so the mark covers only headers in progress and the header can be
  // tried again.
  if (t->shdr_busy) t->shdr_busy[shindex] = 0;
  return ok;
}

// ===========================================================================
// Special sections.

namespace {

// The rows of each table are tried in order: the first that matches wins.
constexpr kix_elf_special_section special_sections_b[] = {
    kix_elf_special_row(".bss", -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE),
    kix_elf_special_end,
};
constexpr kix_elf_special_section special_sections_c[] = {
    kix_elf_special_row(".comment", 0, SHT_PROGBITS, 0),
    kix_elf_special_end,
};
constexpr kix_elf_special_section special_sections_d[] = {
    kix_elf_special_row(".data", -2, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE),
    kix_elf_special_row(".data1", 0, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE),
    kix_elf_special_row(".debug", 0, SHT_PROGBITS, 0),
    kix_elf_special_row(".debug_line", 0, SHT_PROGBITS, 0),
    kix_elf_special_row(".debug_info", 0, SHT_PROGBITS, 0),
    kix_elf_special_row(".debug_abbrev", 0, SHT_PROGBITS, 0),
    kix_elf_special_row(".debug_aranges", 0, SHT_PROGBITS, 0),
    kix_elf_special_row(".dynamic", 0, SHT_DYNAMIC, SHF_ALLOC),
    kix_elf_special_row(".dynstr", 0, SHT_STRTAB, SHF_ALLOC),
    kix_elf_special_row(".dynsym", 0, SHT_DYNSYM, SHF_ALLOC),
    kix_elf_special_end,
};
constexpr kix_elf_special_section special_sections_f[] = {
    kix_elf_special_row(".fini", 0, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR),
    kix_elf_special_row(".fini_array", 0, SHT_FINI_ARRAY, SHF_ALLOC + SHF_WRITE),
    kix_elf_special_end,
};
// The exact rows for .gnu.version and its _d and _r forms do not hide one another. The -1 of
// .gnu.lto_ accepts whatever follows the prefix.
constexpr kix_elf_special_section special_sections_g[] = {
    kix_elf_special_row(".gnu.linkonce.b", -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE),
    kix_elf_special_row(".gnu.lto_", -1, SHT_PROGBITS, SHF_EXCLUDE),
    kix_elf_special_row(".got", 0, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE),
    kix_elf_special_row(".gnu.version", 0, SHT_GNU_versym, 0),
    kix_elf_special_row(".gnu.version_d", 0, SHT_GNU_verdef, 0),
    kix_elf_special_row(".gnu.version_r", 0, SHT_GNU_verneed, 0),
    kix_elf_special_row(".gnu.liblist", 0, SHT_GNU_LIBLIST, SHF_ALLOC),
    kix_elf_special_row(".gnu.conflict", 0, SHT_RELA, SHF_ALLOC),
    kix_elf_special_row(".gnu.hash", 0, SHT_GNU_HASH, SHF_ALLOC),
    kix_elf_special_end,
};
constexpr kix_elf_special_section special_sections_h[] = {
    kix_elf_special_row(".hash", 0, SHT_HASH, SHF_ALLOC),
    kix_elf_special_end,
};
constexpr kix_elf_special_section special_sections_i[] = {
    kix_elf_special_row(".init", 0, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR),
    kix_elf_special_row(".init_array", 0, SHT_INIT_ARRAY, SHF_ALLOC + SHF_WRITE),
    kix_elf_special_row(".interp", 0, SHT_PROGBITS, 0),
    kix_elf_special_end,
};
constexpr kix_elf_special_section special_sections_l[] = {
    kix_elf_special_row(".line", 0, SHT_PROGBITS, 0),
    kix_elf_special_end,
};
// The stack marker must come first: the .note row accepts any ending and would otherwise give it
// type SHT_NOTE.
constexpr kix_elf_special_section special_sections_n[] = {
    kix_elf_special_row(".note.GNU-stack", 0, SHT_PROGBITS, 0),
    kix_elf_special_row(".note", -1, SHT_NOTE, 0),
    kix_elf_special_end,
};
constexpr kix_elf_special_section special_sections_p[] = {
    kix_elf_special_row(".preinit_array", 0, SHT_PREINIT_ARRAY, SHF_ALLOC + SHF_WRITE),
    kix_elf_special_row(".plt", 0, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR),
    kix_elf_special_end,
};
// .rela must stay before .rel, because ".rela.text" also begins with ".rel" and would otherwise be
// taken as SHT_REL.
constexpr kix_elf_special_section special_sections_r[] = {
    kix_elf_special_row(".rodata", -2, SHT_PROGBITS, SHF_ALLOC),
    kix_elf_special_row(".rodata1", 0, SHT_PROGBITS, SHF_ALLOC),
    kix_elf_special_row(".rela", -1, SHT_RELA, 0),
    kix_elf_special_row(".rel", -1, SHT_REL, 0),
    kix_elf_special_end,
};
constexpr kix_elf_special_section special_sections_s[] = {
    kix_elf_special_row(".shstrtab", 0, SHT_STRTAB, 0),
    kix_elf_special_row(".strtab", 0, SHT_STRTAB, 0),
    kix_elf_special_row(".symtab", 0, SHT_SYMTAB, 0),
    // ".stab", anything, then "str".
    {.prefix = ".stabstr", .prefix_length = 5, .suffix_length = 3, .type = SHT_STRTAB, .attr = 0},
    kix_elf_special_end,
};
constexpr kix_elf_special_section special_sections_t[] = {
    kix_elf_special_row(".text", -2, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR),
    kix_elf_special_row(".tbss", -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE + SHF_TLS),
    kix_elf_special_row(".tdata", -2, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE + SHF_TLS),
    kix_elf_special_end,
};
constexpr kix_elf_special_section special_sections_z[] = {
    kix_elf_special_row(".zdebug_line", 0, SHT_PROGBITS, 0),
    kix_elf_special_row(".zdebug_info", 0, SHT_PROGBITS, 0),
    kix_elf_special_row(".zdebug_abbrev", 0, SHT_PROGBITS, 0),
    kix_elf_special_row(".zdebug_aranges", 0, SHT_PROGBITS, 0),
    kix_elf_special_end,
};

// Maps the character after the dot to its table, with 'b' at 0 and 'z' at 24, hence 25 slots.
// Letters without a table stay null, which the lookup must check.
constexpr std::array<const kix_elf_special_section *, 25> special_section_index() {
  std::array<const kix_elf_special_section *, 25> index{};
  const auto set = [&index](char second, const kix_elf_special_section *rows) { index[second - 'b'] = rows; };
  set('b', special_sections_b);
  set('c', special_sections_c);
  set('d', special_sections_d);
  set('f', special_sections_f);
  set('g', special_sections_g);
  set('h', special_sections_h);
  set('i', special_sections_i);
  set('l', special_sections_l);
  set('n', special_sections_n);
  set('p', special_sections_p);
  set('r', special_sections_r);
  set('s', special_sections_s);
  set('t', special_sections_t);
  set('z', special_sections_z);
  return index;
}

}  // namespace

// A const object at namespace scope has internal linkage by default; extern makes this one visible
// to other source files.
extern const std::array<const kix_elf_special_section *, 25> special_sections = special_section_index();

namespace {

// Applies one row. A positive suffix_length asks for an ending; 0 asks for the exact name; -2 also
// allows a dot after the prefix; -1 allows any continuation, within the limit below.
bool special_row_matches(const char *name, std::size_t len, const kix_elf_special_section *row,
                         unsigned int rela) {
  const std::size_t plen = static_cast<std::size_t>(row->prefix_length);
  if (len < plen || std::strncmp(name, row->prefix, plen) != 0) return false;
  if (row->suffix_length <= 0) {
    if (name[plen] == 0) return true;
    if ((row->suffix_length == -1 || row->suffix_length == -2) && name[plen] == '.') return true;
    // When the section uses RELA, an SHT_REL row does not match on an arbitrary continuation:
    // ".relfoo" is refused then and accepted otherwise. A dot after the prefix was already
    // accepted above.
    return row->suffix_length == -1 && !(rela && row->type == SHT_REL);
  }
  const std::size_t slen = static_cast<std::size_t>(row->suffix_length);
  // Keeps prefix and suffix from overlapping. The .stabstr row needs 5 + 3 characters, so
  // ".stabtr" with 7 is too short, while ".stab.indexstr" matches.
  if (len < plen + slen) return false;
  return std::memcmp(name + len - slen, row->prefix + plen, slen) == 0;
}

}  // namespace

// Returns the first matching row, so more specific rows must precede general ones. The table must
// end with a row whose prefix is null.
const kix_elf_special_section *_kix_elf_get_special_section(const char *name,
                                                            const kix_elf_special_section *rows,
                                                            unsigned int rela) {
  const std::size_t len = std::strlen(name);
  for (int i = 0; rows[i].prefix; i++)
    if (special_row_matches(name, len, &rows[i], rela)) return &rows[i];
  return nullptr;
}

// The back end's own table is tried first and so can override the generic rows. Null means that
// the name implies no type or flags.
const kix_elf_special_section *_kix_elf_get_sec_type_attr(kix *akix, asection *sec) {
  if (!sec->name) return nullptr;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (bed->special_sections) {
    const kix_elf_special_section *rows =
        _kix_elf_get_special_section(sec->name, bed->special_sections, sec->use_rela_p);
    if (rows) return rows;
  }
  if (sec->name[0] != '.') return nullptr;
  const int i = sec->name[1] - 'b';
  // Names such as "." or ".ARM" give a negative index, because NUL and capital letters sort before
  // 'b'.
  if (i < 0 || i > 'z' - 'b') return nullptr;
  const kix_elf_special_section *rows = special_sections[i];
  if (!rows) return nullptr;
  return _kix_elf_get_special_section(sec->name, rows, sec->use_rela_p);
}

// Prepares the ELF data of each new section. A type and flags derived from the name are set for
// sections being written or created by the linker, while sections being read take theirs from the
// file's headers.
kix_boolean _kix_elf_new_section_hook(kix *akix, asection *sec) {
  // Data already attached is kept, so a caller may supply its own block beforehand.
  if (!sec->used_by_kix) {
    sec->used_by_kix = kix_zalloc(akix, sizeof(kix_elf_section_data));
    if (!sec->used_by_kix) return false;
  }
  const elf_backend_data *bed = get_elf_backend_data(akix);
  // Must be set before the lookup below, because the name matching depends on use_rela_p.
  sec->use_rela_p = bed->default_use_rela_p;
  if (akix->direction != read_direction || (sec->flags & SEC_LINKER_CREATED)) {
    const kix_elf_special_section *ssect = bed->get_sec_type_attr(akix, sec);
    // Flags already chosen by the caller normally take precedence over the name. Linker-created
    // sections and the init and fini arrays get the table's type regardless.
    if (ssect && (sec->flags == 0 || (sec->flags & SEC_LINKER_CREATED) || ssect->type == SHT_INIT_ARRAY ||
                  ssect->type == SHT_FINI_ARRAY)) {
      elf_section_type(sec) = ssect->type;
      elf_section_flags(sec) = ssect->attr;
    }
  }
  return _kix_generic_new_section_hook(akix, sec);
}
