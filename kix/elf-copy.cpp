// Copying the ELF-private data of a file into a new ELF file: the section
// header fields a section keeps, the table markers of absolute symbols, the
// program headers (kept as they were, or rebuilt from the sections that
// remain), and the group sections whose members were dropped.
#include <algorithm>
#include <cstring>
#include <vector>

#include "elf-kix.h"
#include "kixlink.h"

namespace {

bool both_elf(const kix *ikix, const kix *okix) {
  return ikix->xvec->flavour == kix_target_elf_flavour && okix->xvec->flavour == kix_target_elf_flavour;
}

// The flags the linker itself clears on input sections of a final link,
// which the output's header type may ignore.
constexpr flagword link_cleared_flags = SEC_RELOC | SEC_LINK_ONCE | SEC_LINK_DUPLICATES;

// The OS- and processor-specific section header flags.
constexpr kix_vma shf_os_and_proc = 0xfff00000u;

// Whether [START, START + SIZE) lies inside [BASE, BASE + SPAN]; written
// without sums that could wrap, since every value may come from a damaged
// file.
bool range_inside(kix_vma start, kix_vma size, kix_vma base, kix_vma span) {
  return start >= base && start - base <= span && size <= span - (start - base);
}

// The size a section header counts with against SEG: a thread-local
// section that takes no file room is no part of a segment other than the
// TLS one.
kix_vma header_size_in(const Elf_Internal_Shdr *h, const Elf_Internal_Phdr *seg) {
  if ((h->sh_flags & SHF_TLS) && h->sh_type == SHT_NOBITS && seg->p_type != PT_TLS) return 0;
  return h->sh_size;
}

// Whether the section with header H lies in segment SEG, by its file range
// and, for an allocated section, by its address.  A zero-size section at
// the very end of the segment counts as inside.
bool section_in_segment(const Elf_Internal_Shdr *h, const Elf_Internal_Phdr *seg) {
  const bool tls = (h->sh_flags & SHF_TLS) != 0;
  if (tls) {
    if (seg->p_type != PT_TLS && seg->p_type != PT_GNU_RELRO && seg->p_type != PT_LOAD) return false;
  } else if (seg->p_type == PT_TLS || seg->p_type == PT_PHDR) {
    return false;
  }
  const kix_vma size = header_size_in(h, seg);
  const auto offset = static_cast<kix_vma>(h->sh_offset);
  if (h->sh_type != SHT_NOBITS && !range_inside(offset, size, seg->p_offset, seg->p_filesz)) return false;
  if ((h->sh_flags & SHF_ALLOC) && !range_inside(h->sh_addr, size, seg->p_vaddr, seg->p_memsz)) return false;
  // A PT_DYNAMIC holds no empty section at its start or end.
  if (seg->p_type == PT_DYNAMIC && h->sh_size == 0 && seg->p_memsz != 0) {
    const bool inner_offset =
        h->sh_type == SHT_NOBITS || (offset > seg->p_offset && offset - seg->p_offset < seg->p_filesz);
    const bool inner_address = (h->sh_flags & SHF_ALLOC) == 0 ||
                               (h->sh_addr > seg->p_vaddr && h->sh_addr - seg->p_vaddr < seg->p_memsz);
    if (!inner_offset || !inner_address) return false;
  }
  return true;
}

const Elf_Internal_Shdr *header_of(const asection *s) {
  return &elf_section_data(s)->this_hdr;
}

// Input sections that carry no ELF data (the standard ones) lie in no
// segment.
bool input_section_in_segment(const asection *s, const Elf_Internal_Phdr *seg) {
  return s->used_by_kix && section_in_segment(header_of(s), seg);
}

bool output_section_matches(const asection *in, const asection *out) {
  return in->flags == out->flags && in->lma == out->lma && in->vma == out->vma && in->size == out->size &&
         in->rawsize == out->rawsize && in->alignment_power == out->alignment_power;
}

// Whether the output sections and the input's program headers still agree,
// so that the input's headers can be kept as they are.
bool program_headers_still_fit(kix *ikix, kix *okix) {
  if (ikix->xvec != okix->xvec || get_elf_backend_data(okix)->want_p_paddr_set_to_zero) return false;
  for (asection *s = okix->sections; s; s = s->next) s->segment_mark = 0;
  const Elf_Internal_Phdr *phdr = elf_tdata(ikix)->phdr;
  const unsigned int phnum = elf_elfheader(ikix)->e_phnum;
  bool fit = true;
  for (unsigned int i = 0; i < phnum && fit; i++) {
    const Elf_Internal_Phdr *seg = &phdr[i];
    // Such headers need the addresses the rebuild gives them.
    if ((seg->p_type == PT_INTERP || seg->p_type == PT_DYNAMIC) && seg->p_paddr == 0 && seg->p_memsz == 0) {
      fit = false;
      break;
    }
    for (asection *s = ikix->sections; s; s = s->next) {
      asection *out = s->output_section;
      if (out) out->segment_mark = 1;
      if (input_section_in_segment(s, seg) && (!out || !output_section_matches(s, out))) {
        fit = false;
        break;
      }
    }
  }
  // An output section the input did not bring needs a place of its own.
  for (asection *s = okix->sections; s && fit; s = s->next)
    if (!s->segment_mark) fit = false;
  for (asection *s = okix->sections; s; s = s->next) s->segment_mark = 0;
  return fit;
}

// A rebuild keeps the input's page size: the largest alignment of its
// loadable segments becomes the output vector's maximum page size.
void adopt_input_page_size(kix *ikix, kix *okix) {
  if (ikix->xvec != okix->xvec) return;
  const Elf_Internal_Phdr *phdr = elf_tdata(ikix)->phdr;
  const unsigned int phnum = elf_elfheader(ikix)->e_phnum;
  kix_vma largest = 0;
  bool any_load = false;
  for (unsigned int i = 0; i < phnum; i++) {
    if (phdr[i].p_type != PT_LOAD) continue;
    any_load = true;
    largest = std::max(largest, phdr[i].p_align);
  }
  if (any_load && largest != get_elf_backend_data(okix)->maxpagesize)
    kix_emul_set_maxpagesize(okix->xvec->name, largest);
}

bool any_physical_address(const Elf_Internal_Phdr *phdr, unsigned int phnum) {
  for (unsigned int i = 0; i < phnum; i++)
    if (phdr[i].p_paddr != 0) return true;
  return false;
}

// A map record for input segment SEG with room for COUNT sections: type,
// flags, physical address and alignment as the input has them, and the
// headers it holds.  *PHDRS_TAKEN says whether a PT_LOAD already holds the
// program headers.
elf_segment_map *record_for_segment(kix *ikix, kix *okix, const Elf_Internal_Phdr *seg, unsigned int count,
                                    bool paddr_valid, bool *phdrs_taken) {
  const Elf_Internal_Ehdr *iehdr = elf_elfheader(ikix);
  elf_segment_map *m = _kix_elf_new_segment_map(okix, count);
  if (!m) return nullptr;
  m->p_type = seg->p_type;
  m->p_flags = seg->p_flags;
  m->p_flags_valid = 1;
  m->p_paddr = seg->p_paddr;
  m->p_paddr_valid = paddr_valid;
  m->p_align = seg->p_align;
  m->p_align_valid = 1;
  m->p_vaddr_offset = 0;
  // The sizes of these two mean something of their own.
  if (seg->p_type == PT_GNU_RELRO || seg->p_type == PT_GNU_STACK) {
    m->p_size = seg->p_memsz;
    m->p_size_valid = 1;
  }
  m->includes_filehdr = seg->p_offset == 0 && seg->p_filesz >= iehdr->e_ehsize;
  if (!*phdrs_taken || seg->p_type != PT_LOAD) {
    const kix_vma table = kix_vma{iehdr->e_phnum} * iehdr->e_phentsize;
    m->includes_phdrs = range_inside(iehdr->e_phoff, table, seg->p_offset, seg->p_filesz);
    if (seg->p_type == PT_LOAD && m->includes_phdrs) *phdrs_taken = true;
  }
  return m;
}

class map_list {
 public:
  void add(elf_segment_map *m) {
    *tail_ = m;
    tail_ = &m->next;
  }
  elf_segment_map *head() const { return head_; }
  unsigned int size() const {
    unsigned int n = 0;
    for (const elf_segment_map *m = head_; m; m = m->next) n++;
    return n;
  }

 private:
  elf_segment_map *head_ = nullptr;
  elf_segment_map **tail_ = &head_;
};

// One map record per input program header, holding the output sections of
// the input sections it held.
bool copy_program_headers(kix *ikix, kix *okix) {
  const Elf_Internal_Phdr *phdr = elf_tdata(ikix)->phdr;
  const unsigned int phnum = elf_elfheader(ikix)->e_phnum;
  const bool paddr_valid = any_physical_address(phdr, phnum);
  bool phdrs_taken = false;
  map_list map;
  for (unsigned int i = 0; i < phnum; i++) {
    const Elf_Internal_Phdr *seg = &phdr[i];
    unsigned int count = 0;
    asection *first = nullptr;
    for (asection *s = ikix->sections; s; s = s->next) {
      if (!input_section_in_segment(s, seg)) continue;
      if (!first) first = s;
      count++;
    }
    elf_segment_map *m = record_for_segment(ikix, okix, seg, count, paddr_valid, &phdrs_taken);
    if (!m) return false;
    const asection *lowest = first;
    unsigned int k = 0;
    for (asection *s = first; s && k < count; s = s->next) {
      if (!input_section_in_segment(s, seg)) continue;
      m->sections[k++] = s->output_section;
      if ((s->flags & SEC_ALLOC) == 0) continue;
      if (s->lma < lowest->lma) lowest = s;
      // The reader set the load addresses from p_paddr; a section that
      // disagrees means the physical addresses cannot be trusted.
      const Elf_Internal_Shdr *h = header_of(s);
      const kix_vma seg_off = (s->flags & SEC_LOAD) ? static_cast<kix_vma>(h->sh_offset) - seg->p_offset
                                                    : h->sh_addr - seg->p_vaddr;
      if (s->lma - seg->p_paddr != seg_off) m->p_paddr_valid = 0;
    }
    m->count = count;
    // The headers keep the room they had in front of the first section.
    if (m->includes_filehdr && lowest) m->header_size = lowest->vma - seg->p_vaddr;
    if (!m->includes_phdrs && !m->includes_filehdr && m->p_paddr_valid)
      m->p_vaddr_offset = (lowest ? lowest->lma : 0) - seg->p_paddr;
    map.add(m);
  }
  elf_tdata(okix)->o->seg_map = map.head();
  return true;
}

// ---------------------------------------------------------------------------
// Rebuilding the program headers from the sections that remain.

kix_vma segment_span(const Elf_Internal_Phdr *seg) {
  return std::max(seg->p_memsz, seg->p_filesz);
}

// The size a section counts with against SEG.
kix_vma section_size_in(const asection *s, const Elf_Internal_Phdr *seg) {
  if ((s->flags & SEC_THREAD_LOCAL) && (s->flags & SEC_HAS_CONTENTS) == 0 && seg->p_type != PT_TLS) return 0;
  return s->size;
}

bool contained_by_vma(const asection *s, const Elf_Internal_Phdr *seg) {
  return range_inside(s->vma, section_size_in(s, seg), seg->p_vaddr, segment_span(seg));
}

bool contained_by_lma(const asection *s, const Elf_Internal_Phdr *seg, kix_vma base) {
  return range_inside(s->lma, section_size_in(s, seg), base, segment_span(seg));
}

bool is_note(const asection *s, const Elf_Internal_Phdr *seg) {
  if (seg->p_type != PT_NOTE || !s->used_by_kix) return false;
  const Elf_Internal_Shdr *h = header_of(s);
  return h->sh_type == SHT_NOTE &&
         range_inside(static_cast<kix_vma>(h->sh_offset), h->sh_size, seg->p_offset, seg->p_filesz);
}

bool is_core_note(const kix *ikix, const asection *s, const Elf_Internal_Phdr *seg) {
  return ikix->format == kix_core && s->vma == 0 && s->lma == 0 && is_note(s, seg);
}

// Whether input section S belongs to input segment SEG for a rebuild.
bool in_input_segment(const asection *s, const Elf_Internal_Phdr *seg) {
  const bool contained =
      seg->p_paddr != 0 ? contained_by_lma(s, seg, seg->p_paddr) : contained_by_vma(s, seg);
  if (!((contained && (s->flags & SEC_ALLOC)) || is_note(s, seg))) return false;
  if (seg->p_type == PT_GNU_STACK) return false;
  const bool tls = (s->flags & SEC_THREAD_LOCAL) != 0;
  if (seg->p_type == PT_TLS && !tls) return false;
  if (tls && seg->p_type != PT_LOAD && seg->p_type != PT_TLS) return false;
  if (seg->p_type == PT_DYNAMIC && section_size_in(s, seg) == 0 && seg->p_memsz != 0 &&
      s->vma == seg->p_vaddr && std::strcmp(s->name, ".dynamic") != 0)
    return false;
  return !s->segment_mark;
}

// Some linkers leave a PT_INTERP without addresses; it takes the address of
// the section whose file data it covers.
void give_interp_an_address(kix *ikix, Elf_Internal_Phdr *seg) {
  if (seg->p_vaddr != 0 || seg->p_paddr != 0 || seg->p_memsz != 0 || seg->p_filesz == 0) return;
  for (const asection *s = ikix->sections; s; s = s->next) {
    if ((s->flags & SEC_HAS_CONTENTS) == 0 || s->size == 0 || s->filepos < 0) continue;
    if (range_inside(static_cast<kix_vma>(s->filepos), s->size, seg->p_offset, seg->p_filesz)) {
      seg->p_vaddr = s->vma;
      return;
    }
  }
}

kix_vma segment_end(const Elf_Internal_Phdr *seg, kix_vma start) {
  return start + segment_span(seg);
}

bool segments_overlap(const Elf_Internal_Phdr *a, const Elf_Internal_Phdr *b) {
  const bool apart_by_vaddr =
      segment_end(a, a->p_vaddr) <= b->p_vaddr || segment_end(b, b->p_vaddr) <= a->p_vaddr;
  const bool apart_by_paddr =
      segment_end(a, a->p_paddr) <= b->p_paddr || segment_end(b, b->p_paddr) <= a->p_paddr;
  return !apart_by_vaddr && !apart_by_paddr;
}

// Grows WIDE so that it also ends where NARROW ends.
void extend_over(Elf_Internal_Phdr *wide, const Elf_Internal_Phdr *narrow) {
  const kix_vma wide_end = segment_end(wide, wide->p_vaddr);
  const kix_vma narrow_end = segment_end(narrow, narrow->p_vaddr);
  if (narrow_end <= wide_end) return;
  wide->p_memsz += narrow_end - wide_end;
  wide->p_filesz += narrow_end - wide_end;
}

// The first pass of a rebuild over the copied input headers: PT_INTERP
// addresses, PT_GNU_RELRO dropped, overlapping loads merged.
void prepare_segments(kix *ikix, std::vector<Elf_Internal_Phdr> &segs) {
  for (std::size_t i = 0; i < segs.size(); i++) {
    Elf_Internal_Phdr *seg = &segs[i];
    if (seg->p_type == PT_INTERP) give_interp_an_address(ikix, seg);
    if (seg->p_type != PT_LOAD) {
      if (seg->p_type == PT_GNU_RELRO) seg->p_type = PT_NULL;
      continue;
    }
    for (std::size_t j = 0; j < i; j++) {
      Elf_Internal_Phdr *earlier = &segs[j];
      if (earlier->p_type != PT_LOAD || !segments_overlap(seg, earlier)) continue;
      if (earlier->p_vaddr < seg->p_vaddr) {
        extend_over(earlier, seg);
        seg->p_type = PT_NULL;
        // Each merge drops one load, so the restarts end.
        i = static_cast<std::size_t>(-1);
        break;
      }
      extend_over(seg, earlier);
      earlier->p_type = PT_NULL;
    }
  }
}

kix_vma page_round_up(kix_vma v, kix_vma page) {
  if (page <= 1) return v;
  const kix_vma rest = v % page;
  if (rest == 0) return v;
  const kix_vma up = v + (page - rest);
  return up < v ? ~kix_vma{0} : up;
}

struct rebuild_state {
  kix *ikix = nullptr;
  kix *okix = nullptr;
  bool paddr_valid = false;
  bool phdrs_taken = false;
  // The record that took the program headers with the estimate of their
  // count, adjusted once the real count is known.
  elf_segment_map *phdr_adjust_seg = nullptr;
  unsigned int phdr_adjust_num = 0;
  map_list map;
};

kix_vma header_room(const rebuild_state &st, const elf_segment_map *m) {
  const Elf_Internal_Ehdr *iehdr = elf_elfheader(st.ikix);
  kix_vma room = 0;
  if (m->includes_filehdr) room += iehdr->e_ehsize;
  if (m->includes_phdrs) room += kix_vma{iehdr->e_phnum} * iehdr->e_phentsize;
  return room;
}

// Splits the CANDIDATES of SEG over records starting with M, none leaving
// a gap of a page between two sections.
bool fill_records(rebuild_state &st, const Elf_Internal_Phdr *seg, elf_segment_map *m,
                  std::vector<asection *> &candidates) {
  const std::size_t total = candidates.size();
  const kix_vma page = get_elf_backend_data(st.okix)->maxpagesize;
  std::size_t placed = 0;
  while (true) {
    m->count = 0;
    bool have_suggestion = false;
    kix_vma suggested = 0;
    for (asection *&s : candidates) {
      if (!s) continue;
      asection *o = s->output_section;
      KIX_ASSERT(o != nullptr);
      if (!o) continue;
      if (!contained_by_lma(o, seg, m->p_paddr) && !is_core_note(st.ikix, s, seg)) {
        if (!have_suggestion) suggested = o->lma, have_suggestion = true;
        continue;
      }
      if (m->count == 0) {
        // The first section starts right after the headers the record
        // holds; a segment of a damaged input whose first section lies
        // elsewhere cannot be rebuilt, and the copy fails.
        if (o->lma != m->p_paddr + header_room(st, m)) {
          kix_set_error(kix_error_bad_value);
          return false;
        }
      } else {
        const asection *prev = m->sections[m->count - 1];
        const kix_vma prev_end = prev->lma + prev->size;
        if (page_round_up(prev_end, page) < page_round_up(o->lma, page) || prev_end > o->lma) {
          if (!have_suggestion) suggested = o->lma, have_suggestion = true;
          continue;
        }
      }
      m->sections[m->count++] = o;
      placed++;
      s->segment_mark = 1;
      s = nullptr;
    }
    KIX_ASSERT(m->count > 0);
    st.map.add(m);
    // A pass that placed nothing would place nothing again.
    if (placed == total || m->count == 0) return true;
    elf_segment_map *next = _kix_elf_new_segment_map(st.okix, static_cast<unsigned int>(total));
    if (!next) return false;
    next->p_type = seg->p_type;
    next->p_flags = seg->p_flags;
    next->p_flags_valid = 1;
    next->p_paddr = suggested;
    next->p_paddr_valid = st.paddr_valid;
    m = next;
  }
}

bool rebuild_segment(rebuild_state &st, const Elf_Internal_Phdr *seg) {
  kix *ikix = st.ikix;
  const Elf_Internal_Ehdr *iehdr = elf_elfheader(ikix);
  const elf_backend_data *bed = get_elf_backend_data(st.okix);
  std::vector<asection *> candidates;
  for (asection *s = ikix->sections; s; s = s->next)
    if (in_input_segment(s, seg) && s->output_section) candidates.push_back(s);
  const unsigned int count = static_cast<unsigned int>(candidates.size());
  elf_segment_map *m = record_for_segment(ikix, st.okix, seg, count, st.paddr_valid, &st.phdrs_taken);
  if (!m) return false;
  if (count == 0) {
    // Allowed, but rarely meant.
    if (seg->p_type == PT_LOAD)
      (*_kix_error_handler)(_("%B: warning: Empty loadable segment detected, is this intentional ?\n"), ikix);
    st.map.add(m);
    return true;
  }

  // Which output sections still fit the segment at its physical address.
  bool any_fitted = false, have_suggestion = false;
  kix_vma matching = 0, suggested = 0;
  unsigned int fitted = 0;
  for (asection *s : candidates) {
    asection *o = s->output_section;
    if (!st.paddr_valid && seg->p_vaddr != 0 && !bed->want_p_paddr_set_to_zero && fitted == 0 &&
        o->lma != 0 && o->vma == seg->p_vaddr + header_room(st, m))
      m->p_paddr = seg->p_vaddr;
    if (contained_by_lma(o, seg, m->p_paddr) || is_core_note(ikix, s, seg) ||
        (bed->want_p_paddr_set_to_zero && contained_by_vma(o, seg))) {
      if (!any_fitted || o->lma < matching) matching = o->lma;
      any_fitted = true;
      m->sections[fitted++] = o;
    } else if (!have_suggestion) {
      suggested = o->lma;
      have_suggestion = true;
    }
  }
  if (fitted == count) {
    m->count = count;
    st.map.add(m);
    if (st.paddr_valid && !bed->want_p_paddr_set_to_zero && matching != m->p_paddr && !m->includes_filehdr &&
        !m->includes_phdrs)
      m->p_vaddr_offset = matching - m->p_paddr;
    return true;
  }

  // Start again from the first section that fitted, or the first that did
  // not, leaving room for the headers in front of it.
  m->p_paddr = any_fitted ? matching : suggested;
  if (m->includes_filehdr) {
    if (m->p_paddr >= iehdr->e_ehsize) {
      m->p_paddr -= iehdr->e_ehsize;
    } else {
      m->includes_filehdr = 0;
      m->includes_phdrs = 0;
    }
  }
  if (m->includes_phdrs) {
    const kix_vma table = kix_vma{iehdr->e_phnum} * iehdr->e_phentsize;
    if (m->p_paddr >= table) {
      m->p_paddr -= table;
      st.phdr_adjust_seg = m;
      st.phdr_adjust_num = iehdr->e_phnum;
    } else {
      m->includes_phdrs = 0;
    }
  }
  return fill_records(st, seg, m, candidates);
}

bool rewrite_program_headers(kix *ikix, kix *okix) {
  const unsigned int phnum = elf_elfheader(ikix)->e_phnum;
  // The passes edit their own copy, so the input keeps its headers as read.
  std::vector<Elf_Internal_Phdr> segs(elf_tdata(ikix)->phdr, elf_tdata(ikix)->phdr + phnum);
  for (asection *s = ikix->sections; s; s = s->next) s->segment_mark = 0;
  rebuild_state st;
  st.ikix = ikix;
  st.okix = okix;
  st.paddr_valid = any_physical_address(segs.data(), phnum);
  prepare_segments(ikix, segs);
  for (const Elf_Internal_Phdr &seg : segs) {
    if (seg.p_type == PT_NULL) continue;
    if (!rebuild_segment(st, &seg)) return false;
  }
  if (st.phdr_adjust_seg) {
    const unsigned int records = st.map.size();
    if (records > st.phdr_adjust_num)
      st.phdr_adjust_seg->p_paddr -= kix_vma{records - st.phdr_adjust_num} * elf_elfheader(ikix)->e_phentsize;
  }
  elf_tdata(okix)->o->seg_map = st.map.head();
  return true;
}

// The ELF indices of the input's own tables and the markers that stand for
// them in a copied symbol.
unsigned int table_marker(kix *ikix, unsigned int shndx) {
  const elf_obj_tdata *t = elf_tdata(ikix);
  const unsigned int strtab = t->symtab_section != 0 && t->symtab_section < elf_numsections(ikix)
                                  ? elf_elfsections(ikix)[t->symtab_section]->sh_link
                                  : 0;
  if (shndx == t->symtab_section) return elf_marker_symtab;
  if (shndx == t->dynsymtab_section) return elf_marker_dynsymtab;
  if (shndx == strtab) return elf_marker_strtab;
  if (shndx == elf_elfheader(ikix)->e_shstrndx) return elf_marker_shstrtab;
  if (shndx == t->symtab_shndx_section) return elf_marker_symtab_shndx;
  return shndx;
}

elf_symbol_type *elf_symbol_of(asymbol *sym) {
  const kix *owner = sym ? sym->the_kix : nullptr;
  if (!owner || owner->xvec->flavour != kix_target_elf_flavour || !owner->tdata.any) return nullptr;
  return reinterpret_cast<elf_symbol_type *>(sym);
}

}  // namespace

kix_boolean _kix_elf_init_private_section_data(kix *ikix, asection *isec, kix *okix, asection *osec,
                                               kix_link_info *link_info) {
  if (!both_elf(ikix, okix)) return true;
  KIX_ASSERT(elf_section_data(osec) != nullptr);
  if (!elf_section_data(osec) || !elf_section_data(isec)) return true;
  const bool final_link = link_info && !link_info->relocatable;
  const bool same_flags = osec->flags == isec->flags;
  const bool link_flags_only = final_link && ((osec->flags ^ isec->flags) & ~link_cleared_flags) == 0;
  if (elf_section_type(osec) == SHT_NULL && (same_flags || link_flags_only))
    elf_section_type(osec) = elf_section_type(isec);
  elf_section_flags(osec) |= elf_section_flags(isec) & shf_os_and_proc;
  if (!final_link) {
    // A group section the linker made is its own, not the input's.
    const asection *group = elf_sec_group(isec);
    if (!group || (group->flags & SEC_LINKER_CREATED) == 0) {
      if (elf_section_flags(isec) & SHF_GROUP) elf_section_flags(osec) |= SHF_GROUP;
      elf_next_in_group(osec) = elf_next_in_group(isec);
      elf_section_data(osec)->group = elf_section_data(isec)->group;
    }
  }
  if (elf_section_flags(isec) & SHF_LINK_ORDER) {
    elf_section_flags(osec) |= SHF_LINK_ORDER;
    elf_linked_to_section(osec) = elf_linked_to_section(isec);
  }
  osec->use_rela_p = isec->use_rela_p;
  return true;
}

kix_boolean _kix_elf_copy_private_section_data(kix *ikix, asection *isec, kix *okix, asection *osec) {
  if (!both_elf(ikix, okix)) return true;
  if (!elf_section_data(isec) || !elf_section_data(osec)) return true;
  const Elf_Internal_Shdr *ihdr = &elf_section_data(isec)->this_hdr;
  Elf_Internal_Shdr *ohdr = &elf_section_data(osec)->this_hdr;
  ohdr->sh_entsize = ihdr->sh_entsize;
  switch (ihdr->sh_type) {
    case SHT_SYMTAB:
    case SHT_DYNSYM:
    case SHT_GNU_verneed:
    case SHT_GNU_verdef:
      ohdr->sh_info = ihdr->sh_info;
      break;
    default:
      break;
  }
  return _kix_elf_init_private_section_data(ikix, isec, okix, osec, nullptr);
}

kix_boolean _kix_elf_copy_private_symbol_data(kix *ikix, asymbol *isymarg, kix *okix, asymbol *osymarg) {
  if (!both_elf(ikix, okix)) return true;
  elf_symbol_type *isym = elf_symbol_of(isymarg);
  elf_symbol_type *osym = elf_symbol_of(osymarg);
  if (!isym || !osym || isym->internal_elf_sym.st_shndx == 0 || !kix_is_abs_section(isym->symbol.section))
    return true;
  osym->internal_elf_sym.st_shndx = table_marker(ikix, isym->internal_elf_sym.st_shndx);
  return true;
}

kix_boolean _kix_elf_copy_private_header_data(kix *ikix, kix *okix) {
  if (!both_elf(ikix, okix)) return true;
  // Only objects and core files have ELF data of their own (an archive of
  // an ELF vector has none).
  const bool has_elf_data = ikix->tdata.any && (ikix->format == kix_object || ikix->format == kix_core);
  if (!has_elf_data) return true;
  if (!okix->tdata.any || (okix->format != kix_object && okix->format != kix_core) || !elf_tdata(okix)->o) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (!elf_tdata(okix)->o->seg_map && elf_tdata(ikix)->phdr && elf_elfheader(ikix)->e_phnum != 0) {
    bool ok;
    if (program_headers_still_fit(ikix, okix)) {
      ok = copy_program_headers(ikix, okix);
    } else {
      adopt_input_page_size(ikix, okix);
      ok = rewrite_program_headers(ikix, okix);
    }
    if (!ok) return false;
  }
  return _kix_elf_fixup_group_sections(ikix, nullptr);
}

kix_boolean _kix_elf_fixup_group_sections(kix *ikix, asection *discarded) {
  for (asection *isec = ikix->sections; isec; isec = isec->next) {
    if (!isec->used_by_kix || elf_section_type(isec) != SHT_GROUP) continue;
    asection *first = elf_next_in_group(isec);
    kix_size_type removed = 0;
    // A member list is a ring; a damaged one is walked no further than
    // there are sections.
    unsigned int steps = 0;
    for (asection *s = first; s && steps <= ikix->section_count; steps++) {
      const bool member_out = s->output_section != discarded;
      const bool group_out = isec->output_section != discarded;
      if (member_out && !group_out) {
        if (s->output_section && s->output_section->used_by_kix) {
          elf_section_flags(s->output_section) &= ~static_cast<kix_vma>(SHF_GROUP);
          elf_group_name(s->output_section) = nullptr;
        }
      } else if (!member_out && group_out) {
        removed += 4;
      }
      s = s->used_by_kix ? elf_next_in_group(s) : nullptr;
      if (s == first) break;
    }
    if (removed == 0) continue;
    if (discarded) {
      // A relocatable link may come here more than once.
      if (isec->rawsize == 0) isec->rawsize = isec->size;
      isec->size = isec->rawsize - std::min(removed, isec->rawsize);
    } else {
      asection *out = isec->output_section;
      out->size -= std::min(removed, out->size);
    }
  }
  return true;
}
