// The layout of an ELF output file, decided once before its first byte is
// written: the ELF header, the section headers and their numbering, the
// symbol table, the program headers and the file offset of every section.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "elf-kix.h"
#include "kixlink.h"

namespace {

// Stored in sh_offset to mark a header that has no place yet. place_symtab later replaces it for
// the symbol table and its names; relocation headers made for the output keep it when this layout
// returns.
constexpr file_ptr placed_later = -1;

const elf_size_info *size_info(const kix *akix) {
  return get_elf_backend_data(akix)->s;
}

bool is_core(const kix *akix) {
  return akix->format == kix_core;
}

// ADDR - OFF reduced modulo ALIGN (0 counts as 1): how far OFF must move so
// that file offset and address agree modulo ALIGN.
kix_vma page_bias(kix_vma addr, file_ptr off, kix_vma align) {
  if (align == 0) align = 1;
  // The subtraction is unsigned, so it also works when OFF is above ADDR, provided ALIGN is a
  // power of two. With addr 0x1000, off 0x1234 and align 0x1000 the result is 0xdcc, which moves
  // the offset to 0x2000.
  return (addr - static_cast<kix_vma>(off)) % align;
}

// OFF moved on by BIAS bytes.  A damaged alignment or size may carry the
// offset past what a file offset holds: the sum is taken unsigned and the
// write that follows fails.
file_ptr advanced(file_ptr off, kix_vma bias) {
  return static_cast<file_ptr>(static_cast<kix_vma>(off) + bias);
}

kix_size_type add_name(elf_strtab_hash *tab, const char *name) {
  return _kix_elf_strtab_add(tab, name, false);
}

// ---- the ELF header ---------------------------------------------------------

bool prepare_headers(kix *akix) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  elf_obj_tdata *t = elf_tdata(akix);
  // A layout that failed before may have left its table behind.
  if (t->o->strtab_ptr) _kix_elf_strtab_free(t->o->strtab_ptr);
  elf_strtab_hash *names = _kix_elf_strtab_init();
  // Stored before the null check, so that after a failed init the field holds null and not the
  // table just freed; the next attempt would otherwise free it twice.
  t->o->strtab_ptr = names;
  if (!names) return false;

  Elf_Internal_Ehdr *h = elf_elfheader(akix);
  h->e_ident[EI_MAG0] = ELFMAG0;
  h->e_ident[EI_MAG1] = ELFMAG1;
  h->e_ident[EI_MAG2] = ELFMAG2;
  h->e_ident[EI_MAG3] = ELFMAG3;
  h->e_ident[EI_CLASS] = bed->s->elfclass;
  h->e_ident[EI_DATA] = akix->xvec->byteorder == KIX_ENDIAN_BIG ? ELFDATA2MSB : ELFDATA2LSB;
  h->e_ident[EI_VERSION] = bed->s->ev_current;
  // The order of the tests matters: a file with both DYNAMIC and EXEC_P set becomes ET_DYN, and a
  // core file counts as ET_CORE only when neither flag is set.
  if (akix->flags & DYNAMIC)
    h->e_type = ET_DYN;
  else if (akix->flags & EXEC_P)
    h->e_type = ET_EXEC;
  else if (is_core(akix))
    h->e_type = ET_CORE;
  else
    h->e_type = ET_REL;
  h->e_machine = kix_get_arch(akix) == kix_arch_unknown ? EM_NONE : bed->elf_machine_code;
  h->e_version = bed->s->ev_current;
  h->e_entry = akix->start_address;
  // These three stay zero for a relocatable object. assign_file_positions_for_load_sections fills
  // them in when there are segments.
  h->e_phoff = 0;
  h->e_phentsize = 0;
  h->e_phnum = 0;
  h->e_ehsize = bed->s->sizeof_ehdr;
  h->e_shentsize = bed->s->sizeof_shdr;

  // The error value is compared at full width, before the offsets are narrowed to the 32-bit
  // sh_name.
  const kix_size_type failure = static_cast<kix_size_type>(-1);
  const kix_size_type symtab = add_name(names, ".symtab");
  const kix_size_type strtab = add_name(names, ".strtab");
  const kix_size_type shstrtab = add_name(names, ".shstrtab");
  if (symtab == failure || strtab == failure || shstrtab == failure) return false;
  t->symtab_hdr.sh_name = static_cast<unsigned int>(symtab);
  t->strtab_hdr.sh_name = static_cast<unsigned int>(strtab);
  t->shstrtab_hdr.sh_name = static_cast<unsigned int>(shstrtab);
  return true;
}

// Whether this layout writes the symbol table (a link writes its own).
bool layout_writes_symtab(kix *akix, kix_link_info *info) {
  if (info) return false;
  // An object with relocations gets a symbol table even with no symbols, because its relocation
  // sections refer to one. Executables and shared objects get one here only when symcount is above
  // zero.
  return akix->symcount > 0 || (akix->flags & (EXEC_P | DYNAMIC | HAS_RELOC)) == HAS_RELOC;
}

// Headers the write step places once their contents exist.
bool placed_later_p(kix *akix, unsigned int i, const Elf_Internal_Shdr *hdr) {
  const elf_obj_tdata *t = elf_tdata(akix);
  // A relocation header without a section of its own was made for the output and has no contents
  // yet. One that belongs to an input-style section is placed like any other.
  if ((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && !hdr->kix_section) return true;
  return i == t->symtab_section || i == t->symtab_shndx_section || i == t->o->strtab_section;
}

// ---- placement of a relocatable object --------------------------------------

void place_relocatable(kix *akix) {
  elf_obj_tdata *t = elf_tdata(akix);
  // Sections start right behind the ELF header, since a relocatable object has no program headers.
  // Index 0 is the reserved null header, so the loop begins at 1.
  file_ptr off = elf_elfheader(akix)->e_ehsize;
  for (unsigned int i = 1; i < elf_numsections(akix); i++) {
    Elf_Internal_Shdr *hdr = elf_elfsections(akix)[i];
    if (placed_later_p(akix, i, hdr))
      hdr->sh_offset = placed_later;
    else
      off = _kix_elf_assign_file_position_for_section(hdr, off, true);
  }
  t->o->next_file_pos = off;
}

// ---- load segments ------------------------------------------------------------

// The check of one section against one segment of the layout.
bool section_in_segment(const Elf_Internal_Shdr *sh, const Elf_Internal_Phdr *p, bool check_vma) {
  const bool tbss = sh->sh_type == SHT_NOBITS && (sh->sh_flags & SHF_TLS);
  // Thread-local zero data takes up room only in the PT_TLS segment; in any other it counts as
  // empty.
  const kix_size_type size = tbss && p->p_type != PT_TLS ? 0 : sh->sh_size;
  // Thread-local sections may lie only in PT_TLS, PT_GNU_RELRO or PT_LOAD segments. The branch
  // below keeps all other sections out of PT_TLS and PT_PHDR.
  if (sh->sh_flags & SHF_TLS) {
    if (p->p_type != PT_TLS && p->p_type != PT_GNU_RELRO && p->p_type != PT_LOAD) return false;
  } else if (p->p_type == PT_TLS || p->p_type == PT_PHDR) {
    return false;
  }
  if (sh->sh_type != SHT_NOBITS) {
    const kix_vma off = static_cast<kix_vma>(sh->sh_offset);
    // Compares by subtraction, so a huge size cannot wrap round and pass. With p_offset 0x1000,
    // p_filesz 0x500, off 0x1400 and size 0x200, only 0x100 bytes are left and the section does
    // not fit.
    if (off < p->p_offset || off - p->p_offset > p->p_filesz || size > p->p_filesz - (off - p->p_offset))
      return false;
  }
  // The same test for memory addresses. It is the only range test a memory-only section gets, as
  // it has no bytes in the file.
  if (check_vma && (sh->sh_flags & SHF_ALLOC)) {
    if (sh->sh_addr < p->p_vaddr || sh->sh_addr - p->p_vaddr > p->p_memsz ||
        size > p->p_memsz - (sh->sh_addr - p->p_vaddr))
      return false;
  }
  // An empty section on either edge of a non-empty PT_DYNAMIC segment is not counted as part of
  // it, since its address alone fits the neighbouring range just as well.
  if (p->p_type == PT_DYNAMIC && size == 0 && p->p_memsz != 0 &&
      (sh->sh_addr == p->p_vaddr || sh->sh_addr == p->p_vaddr + p->p_memsz))
    return false;
  return true;
}

// The segment line of the can't-be-allocated report, on standard error.
void print_segment_line(const elf_segment_map *m) {
  // Flushing standard output first keeps the report in order when both streams go to the same
  // place.
  std::fflush(stdout);
  const char *name = get_segment_type(m->p_type);
  char buf[32];
  if (!name) {
    // Types without a name are shown relative to their reserved range: 0x70000001 prints as
    // LOPROC+0000001 and 0x60000010 as LOOS+0000010. Others print as plain hex.
    if (m->p_type >= 0x70000000u && m->p_type <= 0x7fffffffu)
      std::snprintf(buf, sizeof buf, "LOPROC+%7.7x", m->p_type - 0x70000000u);
    else if (m->p_type >= 0x60000000u && m->p_type <= 0x6fffffffu)
      std::snprintf(buf, sizeof buf, "LOOS+%7.7x", m->p_type - 0x60000000u);
    else
      std::snprintf(buf, sizeof buf, "%8.8x", m->p_type);
    name = buf;
  }
  std::fprintf(stderr, "%s:", name);
  for (unsigned int i = 0; i < m->count; i++) std::fprintf(stderr, " %s", m->sections[i]->name);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Reports each section that falls outside its segment but never fails the layout. Two neighbouring
// non-empty sections at the same address are taken as overlays, and the address test is then
// dropped for the whole segment, leaving the file offset test.
void check_segment_sections(kix *akix, const elf_segment_map *m, const Elf_Internal_Phdr *p, int j) {
  bool check_vma = true;
  for (unsigned int i = 1; i < m->count; i++)
    if (m->sections[i]->vma == m->sections[i - 1]->vma && m->sections[i]->size != 0 &&
        m->sections[i - 1]->size != 0)
      check_vma = false;  // overlays
  for (unsigned int i = 0; i < m->count; i++) {
    asection *sec = m->sections[i];
    const Elf_Internal_Shdr *sh = &elf_section_data(sec)->this_hdr;
    const bool tbss = sh->sh_type == SHT_NOBITS && (sh->sh_flags & SHF_TLS);
    if (tbss && p->p_type != PT_TLS) continue;
    if (!section_in_segment(sh, p, check_vma)) {
      (*_kix_error_handler)(_("%B: section `%A' can't be allocated in segment %d"), akix, sec, j);
      print_segment_line(m);
    }
  }
}

// Writes LEN zero bytes at OFF in blocks of up to 4096; 10000 bytes go out as 4096, 4096 and 1808.
// It moves the file position, and a short write counts as failure.
bool write_zeros(kix *akix, file_ptr off, kix_size_type len) {
  static const kix_byte zeros[4096] = {};
  if (kix_seek(akix, off, SEEK_SET) != 0) return false;
  while (len > 0) {
    const kix_size_type n = len < sizeof zeros ? len : sizeof zeros;
    if (kix_bwrite(zeros, n, akix) != static_cast<file_ptr>(n)) return false;
    len -= n;
  }
  return true;
}

// What is carried from one segment to the next, so segments must be handled in map order. off is
// the next free file offset, alloc the number of segments, and header_pad the bytes kept free
// between the program headers and the first section.
struct load_state {
  kix *akix;
  unsigned int alloc;
  kix_vma maxpagesize;
  file_ptr off;
  kix_vma header_pad;
};

// The first steps of one program header: type, flags, addresses, alignment.
void start_phdr(load_state &st, elf_segment_map *m, Elf_Internal_Phdr *p) {
  kix *akix = st.akix;
  const bool paged = (akix->flags & D_PAGED) != 0;
  p->p_type = m->p_type;
  p->p_flags = m->p_flags;
  // sections[0] must already be the first section of the segment, which is why assign_one_segment
  // sorts before it calls this. The segment begins p_vaddr_offset bytes before that section.
  p->p_vaddr = m->count == 0 ? 0 : m->sections[0]->vma - m->p_vaddr_offset;
  if (m->p_paddr_valid)
    p->p_paddr = m->p_paddr;
  else
    p->p_paddr = m->count == 0 ? 0 : m->sections[0]->lma - m->p_vaddr_offset;
  if (p->p_type == PT_LOAD && paged) {
    // An alignment fixed by the map replaces the page size in the shared state, so it also holds
    // for later load segments that fix none.
    if (m->p_align_valid) st.maxpagesize = m->p_align;
    p->p_align = st.maxpagesize;
  } else if (m->p_align_valid) {
    p->p_align = m->p_align;
  } else if (m->count == 0) {
    p->p_align = kix_vma{1} << size_info(akix)->log_file_align;
  } else {
    // Zero is only a start: place_section_in_segment raises it to the largest alignment among the
    // sections.
    p->p_align = 0;
  }
}

// Places one section of a segment; false when zero bytes cannot be written.
bool place_section_in_segment(load_state &st, elf_segment_map *m, Elf_Internal_Phdr *p, unsigned int i) {
  kix *akix = st.akix;
  asection *sec = m->sections[i];
  Elf_Internal_Shdr *h = &elf_section_data(sec)->this_hdr;
  const kix_vma align = kix_vma{1} << sec->alignment_power;
  const bool core_note = is_core(akix) && p->p_type == PT_NOTE;

  // Only load and TLS segments account for gaps between sections. Thread-local zero data is left
  // out unless the segment is PT_TLS, because it takes no space in a load segment.
  if ((p->p_type == PT_LOAD || p->p_type == PT_TLS) &&
      (h->sh_type != SHT_NOBITS ||
       ((h->sh_flags & SHF_ALLOC) && (!(h->sh_flags & SHF_TLS) || p->p_type == PT_TLS)))) {
    // The load address just past what the segment holds so far. With p_paddr 0x1000, p_memsz 0x234
    // and a section at lma 0x1240, adjust is 0xc bytes of padding.
    const kix_vma end = p->p_paddr + p->p_memsz;
    kix_vma adjust = sec->lma - end;
    // A section that loads below the current end, or an end that wrapped round, would give a huge
    // unsigned gap. The section is reported and its load address moved up to the end instead.
    if (adjust != 0 && (sec->lma < end || end < p->p_paddr)) {
      (*_kix_error_handler)(_("%B: section %A lma %#lx adjusted to %#lx"), akix, sec,
                            static_cast<unsigned long>(sec->lma), static_cast<unsigned long>(end));
      sec->lma = end;
      adjust = 0;
    }
    p->p_memsz += adjust;
    if (h->sh_type != SHT_NOBITS) {
      // File data after memory-only sections: the gap is written as zeros.
      if (p->p_filesz + adjust < p->p_memsz) {
        // The file must catch up with memory. If p_memsz is 0x300 and p_filesz 0x200 because 0x100
        // bytes of zero data came before, adjust becomes 0x100 and that many zeros are written.
        adjust = p->p_memsz - p->p_filesz;
        if (!write_zeros(akix, st.off, adjust)) return false;
      }
      st.off = advanced(st.off, adjust);
      p->p_filesz += adjust;
    }
  }

  if (core_note) {
    // In a core file the first note section gives the segment its offset and size, with no memory
    // size. The later ones are emptied so that they take no room of their own.
    if (i == 0) {
      h->sh_offset = sec->filepos = st.off;
      st.off = advanced(st.off, h->sh_size);
      p->p_filesz = h->sh_size;
      p->p_memsz = 0;
      p->p_align = 1;
    } else {
      // The first note section carries the whole segment.
      sec->filepos = 0;
      sec->size = 0;
      sec->flags = 0;
      h->sh_offset = 0;
      h->sh_size = 0;
      h->sh_flags = 0;
      return true;
    }
  } else {
    // Of the segments handled below, only PT_LOAD gives out file space for section contents. Other
    // types describe sections placed elsewhere, so advancing the offset for them would count the
    // same bytes twice.
    if (p->p_type == PT_LOAD) {
      h->sh_offset = sec->filepos = st.off;
      if (h->sh_type != SHT_NOBITS) st.off = advanced(st.off, h->sh_size);
    } else if (h->sh_type == SHT_NOBITS && (h->sh_flags & SHF_TLS) && h->sh_offset == 0) {
      // Thread-local zero data not placed yet gets an offset that agrees with its address, but
      // st.off stays put because no bytes are stored.
      h->sh_offset = sec->filepos = advanced(st.off, page_bias(h->sh_addr, st.off, align));
    }
    if (h->sh_type != SHT_NOBITS) {
      p->p_filesz += h->sh_size;
      // Sections with file contents that are not allocated add to the file size only.
      if (h->sh_flags & SHF_ALLOC) p->p_memsz += h->sh_size;
    } else if ((h->sh_flags & SHF_ALLOC) && (p->p_type == PT_TLS || !(h->sh_flags & SHF_TLS))) {
      p->p_memsz += h->sh_size;
    }
    // A paged load segment keeps the page size and a map with a fixed alignment keeps that; any
    // other segment takes on the strictest alignment of its sections.
    if (align > p->p_align && !m->p_align_valid && !(p->p_type == PT_LOAD && (akix->flags & D_PAGED)))
      p->p_align = align;
  }
  // Unless the map fixes the flags, they are the union of what the sections need, and always
  // include read.
  if (!m->p_flags_valid) {
    p->p_flags |= PF_R;
    if (h->sh_flags & SHF_EXECINSTR) p->p_flags |= PF_X;
    if (h->sh_flags & SHF_WRITE) p->p_flags |= PF_W;
  }
  return true;
}

bool assign_one_segment(load_state &st, elf_segment_map *m, Elf_Internal_Phdr *p, int j) {
  kix *akix = st.akix;
  const elf_size_info *s = size_info(akix);
  const bool core = is_core(akix);
  // Core notes keep the order of the map, since the first one stands for the whole segment.
  if (m->count > 1 && !(core && m->p_type == PT_NOTE))
    std::qsort(m->sections, m->count, sizeof(asection *), elf_sort_sections);
  start_phdr(st, m, p);

  bool no_contents = false;
  kix_vma off_adjust = 0;
  if (p->p_type == PT_LOAD && m->count > 0) {
    kix_vma align;
    if (m->p_align_valid) {
      align = m->p_align;
    } else {
      unsigned int power = 0;
      for (unsigned int i = 0; i < m->count; i++)
        if (m->sections[i]->alignment_power > power) power = m->sections[i]->alignment_power;
      align = kix_vma{1} << power;
      if (align < st.maxpagesize) align = st.maxpagesize;
    }
    // Stays true only if each section is memory-only. The loop also turns sections with neither
    // SEC_LOAD nor SEC_HAS_CONTENTS into SHT_NOBITS, which must happen before they are placed.
    no_contents = true;
    for (unsigned int i = 0; i < m->count; i++) {
      asection *sec = m->sections[i];
      Elf_Internal_Shdr *h = &elf_section_data(sec)->this_hdr;
      if (!(sec->flags & (SEC_LOAD | SEC_HAS_CONTENTS))) h->sh_type = SHT_NOBITS;
      if (h->sh_type != SHT_NOBITS) no_contents = false;
    }
    // A segment is mapped by whole pages, so offset and address must agree modulo the alignment.
    // With p_vaddr 0x601e10, off 0xc10 and align 0x200000 the bias is 0x1200, which gives offset
    // 0x1e10.
    off_adjust = page_bias(p->p_vaddr, st.off, align);
    st.off = advanced(st.off, off_adjust);
  }

  if (p->p_type == PT_DYNAMIC && m->count > 1 && std::strcmp(m->sections[0]->name, ".dynamic") != 0) {
    (*_kix_error_handler)(_("%B: The first section in the PT_DYNAMIC segment is not the .dynamic section"),
                          akix);
    kix_set_error(kix_error_bad_value);
    return false;
  }
  if (p->p_type == PT_NOTE)
    for (unsigned int i = 0; i < m->count; i++) elf_section_data(m->sections[i])->this_hdr.sh_type = SHT_NOTE;

  // The sizes start from zero because the headers and then each section add to them. An offset of
  // 0 is already right for a segment that includes the ELF header.
  p->p_offset = 0;
  p->p_filesz = 0;
  p->p_memsz = 0;
  if (m->includes_filehdr) {
    if (!m->p_flags_valid) p->p_flags |= PF_R;
    p->p_filesz = p->p_memsz = s->sizeof_ehdr;
    if (m->count > 0) {
      // p_vaddr still belongs to the first section here. Taking off its file offset gives the
      // address of file offset 0: 0x400238 less 0x238 is 0x400000. An address smaller than the
      // offset leaves no room for the headers below the section.
      if (p->p_vaddr < static_cast<kix_vma>(st.off)) {
        (*_kix_error_handler)(_("%B: Not enough room for program headers, try linking with -N"), akix);
        kix_set_error(kix_error_bad_value);
        return false;
      }
      p->p_vaddr -= static_cast<kix_vma>(st.off);
      if (!m->p_paddr_valid) p->p_paddr -= static_cast<kix_vma>(st.off);
    }
  }
  if (m->includes_phdrs) {
    if (!m->p_flags_valid) p->p_flags |= PF_R;
    if (!m->includes_filehdr) {
      p->p_offset = s->sizeof_ehdr;
      if (m->count > 0) {
        // Without the ELF header the segment starts at the program header table, so it goes back
        // only that far: for offset 0x238 and a 64-byte ELF header, by 0x1f8.
        const kix_vma back = static_cast<kix_vma>(st.off) - p->p_offset;
        p->p_vaddr -= back;
        if (!m->p_paddr_valid) p->p_paddr -= back;
      }
    }
    const kix_vma table = static_cast<kix_vma>(st.alloc) * s->sizeof_phdr;
    p->p_filesz += table;
    p->p_memsz += table;
    if (m->count > 0) {
      p->p_filesz += st.header_pad;
      p->p_memsz += st.header_pad;
    }
  }
  if (p->p_type == PT_LOAD || (core && p->p_type == PT_NOTE)) {
    if (!m->includes_filehdr && !m->includes_phdrs) {
      p->p_offset = static_cast<kix_vma>(st.off);
    } else {
      // The space between the end of the headers and the first section belongs to the segment too.
      // It counts as file size only when some section has contents.
      const kix_vma gap = static_cast<kix_vma>(st.off) - (p->p_offset + p->p_filesz);
      if (!no_contents) p->p_filesz += gap;
      p->p_memsz += gap;
    }
  }

  for (unsigned int i = 0; i < m->count; i++)
    if (!place_section_in_segment(st, m, p, i)) return false;

  // A segment of memory-only sections takes no room in the file.
  // Taken back unsigned, as it was added (a damaged alignment can make it
  // as large as an offset goes).
  if (no_contents) st.off = static_cast<file_ptr>(static_cast<kix_vma>(st.off) - off_adjust);
  // Runs last because it compares the sections with the finished offset and sizes of the segment.
  if (p->p_type == PT_LOAD && !core) check_segment_sections(akix, m, p, j);
  return true;
}

bool assign_file_positions_for_load_sections(kix *akix, kix_link_info *info) {
  elf_obj_tdata *t = elf_tdata(akix);
  output_elf_obj_tdata *o = t->o;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  const elf_size_info *s = bed->s;
  Elf_Internal_Ehdr *ehdr = elf_elfheader(akix);

  // A link brings its own segment map; otherwise the map is built here from the sections.
  if (!info && !_kix_elf_map_sections_to_segments(akix, info)) return false;

  unsigned int alloc = 0;
  kix_vma header_room = 0;
  for (elf_segment_map *m = o->seg_map; m; m = m->next) {
    alloc++;
    if (m->header_size) header_room = m->header_size;
  }
  ehdr->e_phoff = alloc ? s->sizeof_ehdr : 0;
  ehdr->e_phentsize = alloc ? s->sizeof_phdr : 0;
  ehdr->e_phnum = alloc;
  const kix_size_type table = static_cast<kix_size_type>(alloc) * s->sizeof_phdr;
  // All ones means that no size was settled before. A size settled earlier may be larger than the
  // table needs, but must not be smaller.
  if (o->program_header_size == static_cast<kix_size_type>(-1))
    o->program_header_size = table;
  else
    KIX_ASSERT(o->program_header_size >= table);
  if (alloc == 0) {
    o->next_file_pos = s->sizeof_ehdr;
    return true;
  }

  KIX_ASSERT(o->program_header_size % s->sizeof_phdr == 0);
  // One slot for each reserved header, not just each segment: 560 bytes at 56 each give 10 slots.
  // Slots beyond the map stay zero, which is PT_NULL.
  const kix_size_type slots = o->program_header_size / s->sizeof_phdr;
  auto *phdrs = static_cast<Elf_Internal_Phdr *>(kix_zalloc2(akix, slots, sizeof(Elf_Internal_Phdr)));
  if (!phdrs) return false;
  t->phdr = phdrs;

  load_state st{.akix = akix,
                .alloc = alloc,
                .maxpagesize = (akix->flags & D_PAGED) ? bed->maxpagesize : 1,
                .off = static_cast<file_ptr>(s->sizeof_ehdr + table),
                .header_pad = 0};
  // Pads the headers up to the room the map asks for. With room 0x1000 and headers that end at
  // 0x238 the pad is 0xdc8; if they already reach past the room it is 0.
  st.header_pad = header_room < static_cast<kix_vma>(st.off) ? 0 : header_room - static_cast<kix_vma>(st.off);
  st.off = advanced(st.off, st.header_pad);

  int j = 0;
  Elf_Internal_Phdr *p = phdrs;
  // The map and the program headers run in step, entry by entry. Later passes over both rely on
  // this pairing.
  for (elf_segment_map *m = o->seg_map; m; m = m->next, p++, j++)
    if (!assign_one_segment(st, m, p, j)) return false;
  o->next_file_pos = st.off;
  return true;
}

// ---- what no loaded segment holds ---------------------------------------------

struct header_addresses {
  kix_vma filehdr_vaddr = 0, filehdr_paddr = 0;
  kix_vma phdrs_vaddr = 0, phdrs_paddr = 0;
  // Set only when one load segment holds both the ELF header and the program headers; otherwise it
  // stays null and __ehdr_start is not defined.
  elf_segment_map *hdrs_segment = nullptr;
};

header_addresses find_header_addresses(kix *akix) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  header_addresses a;
  // The address used for the program headers when no load segment includes them. For the ELF
  // header the first load segment that includes it counts.
  a.phdrs_vaddr = bed->maxpagesize + bed->s->sizeof_ehdr;
  Elf_Internal_Phdr *p = elf_tdata(akix)->phdr;
  bool found_filehdr = false;
  for (elf_segment_map *m = elf_tdata(akix)->o->seg_map; m; m = m->next, p++) {
    if (p->p_type != PT_LOAD) continue;
    if (m->includes_filehdr && !found_filehdr) {
      found_filehdr = true;
      a.filehdr_vaddr = p->p_vaddr;
      a.filehdr_paddr = p->p_paddr;
      if (m->includes_phdrs) {
        a.phdrs_vaddr = p->p_vaddr + bed->s->sizeof_ehdr;
        a.phdrs_paddr = p->p_paddr + bed->s->sizeof_ehdr;
        a.hdrs_segment = m;
      }
    } else if (m->includes_phdrs && !m->includes_filehdr) {
      a.phdrs_vaddr = p->p_vaddr;
      a.phdrs_paddr = p->p_paddr;
    }
  }
  return a;
}

// A link defines "__ehdr_start" at the file header when something asks for it.
void define_ehdr_start(kix *akix, kix_link_info *info, const header_addresses &a) {
  if (!info || !info->hash || !a.hdrs_segment) return;
  kix_link_hash_entry *h = kix_link_hash_lookup(info->hash, "__ehdr_start", false, false, true);
  if (!h) return;
  // A definition the link already has is kept; only a new, undefined, weak undefined or common
  // symbol is taken over.
  if (h->type != kix_link_hash_new && h->type != kix_link_hash_undefined &&
      h->type != kix_link_hash_undefweak && h->type != kix_link_hash_common)
    return;
  asection *base = nullptr;
  if (a.hdrs_segment->count != 0) {
    base = a.hdrs_segment->sections[0];
  } else {
    for (elf_segment_map *m = elf_tdata(akix)->o->seg_map; m && !base; m = m->next)
      if (m->count != 0) base = m->sections[0];
  }
  h->type = kix_link_hash_defined;
  if (base) {
    h->u.def.section = base;
    // The value is relative to the section and usually wraps below zero: 0x400000 less 0x400238.
    // Adding the section address gives the header address again. With no section in any segment,
    // the symbol becomes absolute.
    h->u.def.value = a.filehdr_vaddr - base->vma;
  } else {
    h->u.def.section = kix_abs_section_ptr;
    h->u.def.value = a.filehdr_vaddr;
  }
  // Only an ELF hash table has the larger entries, so the cast must wait for this check.
  if (info->hash->type == kix_link_elf_hash_table) {
    auto *eh = reinterpret_cast<elf_link_hash_entry *>(h);
    eh->def_regular = 1;
    eh->non_elf = 0;
  }
}

void finish_non_load_phdr(kix *akix, kix_link_info *info, elf_segment_map *m, Elf_Internal_Phdr *p,
                          const header_addresses &a) {
  elf_obj_tdata *t = elf_tdata(akix);
  const bool core = is_core(akix);
  if (p->p_type == PT_GNU_RELRO) {
    Elf_Internal_Phdr *lp = t->phdr;
    elf_segment_map *lm = t->o->seg_map;
    bool found = false;
    for (; lm; lm = lm->next, lp++) {
      if (lp->p_type != PT_LOAD) continue;
      if (info) {
        // In a link the matching load segment is the one whose file-backed range reaches relro_end
        // and whose first section starts no lower than relro_start. Without a link, equal physical
        // addresses decide.
        if (lp->p_vaddr < info->relro_end && lp->p_vaddr + lp->p_filesz >= info->relro_end &&
            lm->count != 0 && lm->sections[0]->vma >= info->relro_start) {
          found = true;
          break;
        }
      } else if (lp->p_paddr == p->p_paddr) {
        found = true;
        break;
      }
    }
    if (info) KIX_ASSERT(found);
    // Without a matching load segment the entry becomes PT_NULL. It keeps its slot, so the map and
    // the headers stay in step.
    if (!found) {
      std::memset(p, 0, sizeof *p);
      p->p_type = PT_NULL;
      return;
    }
    p->p_vaddr = lp->p_vaddr;
    p->p_paddr = lp->p_paddr;
    p->p_offset = lp->p_offset;
    if (info) {
      // The protected range runs from the start of the load segment to relro_end: 0x602000 less
      // 0x601e10 is 0x1f0 bytes.
      p->p_filesz = info->relro_end - lp->p_vaddr;
    } else {
      if (!m->p_size_valid) _kix_abort(__FILE__, __LINE__, "assign_file_positions_for_non_load_sections");
      p->p_filesz = m->p_size;
    }
    p->p_memsz = p->p_filesz;
    if (!m->p_align_valid) p->p_align = 1;
    if (!m->p_flags_valid) p->p_flags = lp->p_flags & ~PF_W;
  } else if (p->p_type == PT_GNU_STACK) {
    if (m->p_size_valid) p->p_memsz = m->p_size;
  } else if (m->count != 0) {
    // These were completed in the load pass and must not be changed here.
    if (p->p_type == PT_LOAD || (core && p->p_type == PT_NOTE)) return;
    KIX_ASSERT(!m->includes_filehdr && !m->includes_phdrs);
    p->p_offset = static_cast<kix_vma>(m->sections[0]->filepos);
    p->p_filesz = 0;
    // Looks from the back for the last section with file contents; its end sets the file size.
    // With the first section at 0x2000 and the last at 0x2100, 0x40 bytes long, that is 0x140.
    for (unsigned int i = m->count; i-- != 0;) {
      asection *sec = m->sections[i];
      const Elf_Internal_Shdr *h = &elf_section_data(sec)->this_hdr;
      if (h->sh_type != SHT_NOBITS) {
        p->p_filesz = static_cast<kix_vma>(sec->filepos) - p->p_offset + h->sh_size;
        break;
      }
    }
  } else if (m->includes_filehdr) {
    p->p_vaddr = a.filehdr_vaddr;
    if (!m->p_paddr_valid) p->p_paddr = a.filehdr_paddr;
  } else if (m->includes_phdrs) {
    p->p_vaddr = a.phdrs_vaddr;
    if (!m->p_paddr_valid) p->p_paddr = a.phdrs_paddr;
  }
}

bool assign_file_positions_for_non_load_sections(kix *akix, kix_link_info *info) {
  elf_obj_tdata *t = elf_tdata(akix);
  const elf_backend_data *bed = get_elf_backend_data(akix);
  file_ptr off = t->o->next_file_pos;
  for (unsigned int i = 1; i < elf_numsections(akix); i++) {
    Elf_Internal_Shdr *hdr = elf_elfsections(akix)[i];
    asection *sec = hdr->kix_section;
    // A nonzero filepos means that the load pass has placed the section, so it is only checked.
    // Memory-only sections without contents need no place either.
    if (sec && (sec->filepos != 0 || (hdr->sh_type == SHT_NOBITS && !hdr->contents))) {
      KIX_ASSERT(hdr->sh_offset == sec->filepos);
    } else if (hdr->sh_flags & SHF_ALLOC) {
      if (hdr->sh_size != 0)
        (*_kix_error_handler)(_("%B: warning: allocated section `%s' not in segment"), akix,
                              sec ? sec->name : "*unknown*");
      if ((akix->flags & D_PAGED) && hdr->sh_size != 0)
        off = advanced(off, page_bias(hdr->sh_addr, off, bed->maxpagesize));
      else
        off = advanced(off, page_bias(hdr->sh_addr, off, hdr->sh_addralign));
      // Passes false for alignment: the offset was just made to agree with the address, and
      // rounding it again could undo that.
      off = _kix_elf_assign_file_position_for_section(hdr, off, false);
    } else if (placed_later_p(akix, i, hdr)) {
      hdr->sh_offset = placed_later;
    } else {
      off = _kix_elf_assign_file_position_for_section(hdr, off, true);
    }
  }

  // Needs the load segments finished and the sections placed, because the remaining program
  // headers take their offsets and addresses from them.
  const header_addresses a = find_header_addresses(akix);
  define_ehdr_start(akix, info, a);
  Elf_Internal_Phdr *p = t->phdr;
  for (elf_segment_map *m = t->o->seg_map; m; m = m->next, p++) finish_non_load_phdr(akix, info, m, p, a);
  t->o->next_file_pos = off;

  // The backend gets its chance to change the program headers after all are filled in and before
  // they are written.
  if (bed->elf_backend_modify_program_headers && !bed->elf_backend_modify_program_headers(akix, info))
    return false;
  if (!t->phdr) return true;
  const unsigned int count = static_cast<unsigned int>(t->o->program_header_size / bed->s->sizeof_phdr);
  if (kix_seek(akix, bed->s->sizeof_ehdr, SEEK_SET) != 0 ||
      bed->s->write_out_phdrs(akix, t->phdr, count) != 0)
    return false;
  return true;
}

bool assign_file_positions_except_relocs(kix *akix, kix_link_info *info) {
  elf_obj_tdata *t = elf_tdata(akix);
  const elf_size_info *s = size_info(akix);
  // Relocatable objects have no segments and are laid out in header order. All others, cores
  // included, place the loaded sections first and then the rest from where those ended.
  if ((akix->flags & (EXEC_P | DYNAMIC)) == 0 && !is_core(akix)) {
    place_relocatable(akix);
  } else {
    if (!assign_file_positions_for_load_sections(akix, info)) return false;
    if (!assign_file_positions_for_non_load_sections(akix, info)) return false;
  }
  // The section header table follows, aligned like the file's tables.
  const file_ptr align = file_ptr{1} << s->log_file_align;
  file_ptr off = t->o->next_file_pos;
  // Rounds up to a power of two: with log_file_align 3, offset 0x1235 becomes 0x1238. e_shnum must
  // be final by now, as the table's length is taken from it.
  off = (off + align - 1) & ~(align - 1);
  Elf_Internal_Ehdr *ehdr = elf_elfheader(akix);
  ehdr->e_shoff = static_cast<kix_vma>(off);
  t->o->next_file_pos = off + static_cast<file_ptr>(ehdr->e_shnum) * ehdr->e_shentsize;
  return true;
}

// Lets a unique_ptr own the symbol name table, so that each return path of the layout frees it.
struct stringtab_freer {
  void operator()(kix_strtab_hash *tab) const { _kix_stringtab_free(tab); }
};

// Places the symbol table and its name table after everything else and
// writes the names.
bool place_symtab(kix *akix, kix_strtab_hash *names) {
  elf_obj_tdata *t = elf_tdata(akix);
  file_ptr off = t->o->next_file_pos;
  off = _kix_elf_assign_file_position_for_section(&t->symtab_hdr, off, true);
  // The extended section index table gets a place only if it has entries.
  if (t->symtab_shndx_hdr.sh_size != 0)
    off = _kix_elf_assign_file_position_for_section(&t->symtab_shndx_hdr, off, true);
  off = _kix_elf_assign_file_position_for_section(&t->strtab_hdr, off, true);
  t->o->next_file_pos = off;
  return kix_seek(akix, t->strtab_hdr.sh_offset, SEEK_SET) == 0 && _kix_stringtab_emit(akix, names);
}

}  // namespace

// Gives the section OFFSET, rounded up if ALIGN is set, and returns the next free offset.
// Memory-only sections get an offset but do not advance it. The remainder method works for any
// alignment, not just powers of two: 0x1235 with alignment 16 has rest 5 and becomes 0x1240. A sum
// that wraps yields -1.
file_ptr _kix_elf_assign_file_position_for_section(Elf_Internal_Shdr *i_shdrp, file_ptr offset,
                                                   kix_boolean align) {
  if (align && i_shdrp->sh_addralign > 1) {
    const kix_vma a = i_shdrp->sh_addralign;
    const kix_vma off = static_cast<kix_vma>(offset);
    const kix_vma rest = off % a;
    if (rest != 0) {
      const kix_vma up = off + (a - rest);
      offset = up < off ? static_cast<file_ptr>(-1) : static_cast<file_ptr>(up);
    }
  }
  i_shdrp->sh_offset = offset;
  // The section's filepos mirrors the header's offset; the pass over sections outside load
  // segments checks that they agree.
  if (i_shdrp->kix_section) i_shdrp->kix_section->filepos = offset;
  // A damaged size may carry the offset past what a file offset holds: the
  // sum is taken unsigned and the write that follows fails on it.
  if (i_shdrp->sh_type != SHT_NOBITS)
    offset = static_cast<file_ptr>(static_cast<kix_vma>(offset) + i_shdrp->sh_size);
  return offset;
}

// Runs the whole layout in a fixed order: header and name table, section headers, numbering,
// symbols, group contents, offsets. Each step uses results of those before it. Once a layout has
// succeeded, further calls return true at once.
kix_boolean _kix_elf_compute_section_file_positions(kix *akix, kix_link_info *link_info) {
  if (akix->output_has_begun) return true;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  elf_obj_tdata *t = elf_tdata(akix);
  if (!t || !t->o) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (bed->elf_backend_begin_write_processing) bed->elf_backend_begin_write_processing(akix, link_info);
  if (!prepare_headers(akix)) return false;
  if (bed->elf_backend_post_process_headers) bed->elf_backend_post_process_headers(akix, link_info);

  fake_section_arg fsargs{.link_info = link_info, .failed = false};
  for (asection *sec = akix->sections; sec; sec = sec->next) elf_fake_sections(akix, sec, &fsargs);
  // The callback reports failure through the argument, so it is checked once, after the loop has
  // gone through all sections.
  if (fsargs.failed) return false;
  if (!assign_section_numbers(akix, link_info)) return false;

  std::unique_ptr<kix_strtab_hash, stringtab_freer> names;
  const bool with_symtab = layout_writes_symtab(akix, link_info);
  if (with_symtab) {
    kix_strtab_hash *strtab = nullptr;
    const bool relocatable = (akix->flags & (EXEC_P | DYNAMIC)) == 0;
    const bool built = _kix_elf_build_symtab(akix, &strtab, relocatable);
    // Ownership is taken before the result is checked, so a table left by a failed build is freed
    // too.
    names.reset(strtab);
    if (!built) return false;
  }

  if (!link_info) {
    kix_boolean failed = false;
    for (asection *sec = akix->sections; sec; sec = sec->next) kix_elf_set_group_contents(akix, sec, &failed);
    if (failed) return false;
  }

  Elf_Internal_Shdr *shstrtab_hdr = &t->shstrtab_hdr;
  shstrtab_hdr->sh_type = SHT_STRTAB;
  shstrtab_hdr->sh_flags = 0;
  shstrtab_hdr->sh_addr = 0;
  // The size is read only after the section headers are made and numbered, since names added later
  // would not be counted in the space set aside.
  shstrtab_hdr->sh_size = _kix_elf_strtab_size(t->o->strtab_ptr);
  shstrtab_hdr->sh_entsize = 0;
  shstrtab_hdr->sh_link = 0;
  shstrtab_hdr->sh_info = 0;
  shstrtab_hdr->sh_addralign = 1;

  if (!assign_file_positions_except_relocs(akix, link_info)) return false;
  if (with_symtab && !place_symtab(akix, names.get())) return false;
  // Set only after full success, so a failed layout can be tried again; prepare_headers drops the
  // table such an attempt left behind.
  akix->output_has_begun = 1;
  return true;
}
