// ELF segments of an output file: the segment map that plans its program
// headers, the estimate of how many it will need before the map exists,
// the helpers other writers use on the map, and the names of program-header
// types as messages and the private-header printout show them.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elf-kix.h"
#include "kixlink.h"

namespace {

struct segment_type_name {
  unsigned int p_type;
  const char *name;
};

constexpr segment_type_name segment_type_names[] = {
    {PT_NULL, "NULL"},       {PT_LOAD, "LOAD"},       {PT_DYNAMIC, "DYNAMIC"},
    {PT_INTERP, "INTERP"},   {PT_NOTE, "NOTE"},       {PT_SHLIB, "SHLIB"},
    {PT_PHDR, "PHDR"},       {PT_TLS, "TLS"},         {PT_GNU_EH_FRAME, "EH_FRAME"},
    {PT_GNU_STACK, "STACK"}, {PT_GNU_RELRO, "RELRO"},
};

bool is_loaded(const asection *s) {
  return (s->flags & SEC_LOAD) != 0;
}

bool is_thread_local(const asection *s) {
  return (s->flags & SEC_THREAD_LOCAL) != 0;
}

// A thread-local section that takes no room in the file or the image
// (".tbss"): each thread gets its own copy at run time.
bool is_tbss(const asection *s) {
  return is_thread_local(s) && !is_loaded(s);
}

// Sections that occupy no memory image of their own go after the others.
bool sorts_to_end(const asection *s) {
  return (s->flags & (SEC_LOAD | SEC_THREAD_LOCAL)) == 0;
}

bool is_loaded_note(const asection *s) {
  return is_loaded(s) && std::strncmp(s->name, ".note", 5) == 0;
}

// How many sections, starting with NOTE, one PT_NOTE covers.  Notes aligned
// to 4 bytes pack back to back, so a run of them shares a segment; with
// CHECK_ADDRESS each must also start where the one before it ends.
unsigned int note_run_length(const asection *note, bool check_address) {
  unsigned int count = 1;
  if (note->alignment_power != 2) return count;
  for (const asection *s = note; s->next; s = s->next, count++) {
    const asection *n = s->next;
    if (n->alignment_power != 2 || !is_loaded_note(n)) break;
    if (check_address && ((s->lma + s->size + 3) & ~kix_vma{3}) != n->lma) break;
  }
  return count;
}

kix_vma page_size(const kix *akix) {
  const kix_vma size = get_elf_backend_data(akix)->maxpagesize;
  return size == 0 ? 1 : size;
}

kix_vma round_down(kix_vma v, kix_vma align) {
  return v - v % align;
}

// V rounded up to a multiple of ALIGN; a rounding past the top of the
// address space gives all ones.
kix_vma round_up(kix_vma v, kix_vma align) {
  const kix_vma rest = v % align;
  if (rest == 0) return v;
  const kix_vma up = v + (align - rest);
  return up < v ? ~kix_vma{0} : up;
}

kix_vma address_mask(kix *akix) {
  const unsigned int bits = kix_arch_bits_per_address(akix);
  return bits == 0 || bits >= 64 ? ~kix_vma{0} : (kix_vma{1} << bits) - 1;
}

kix_size_type phdr_size(const kix *akix) {
  return get_elf_backend_data(akix)->s->sizeof_phdr;
}

// A map record of TYPE holding the COUNT sections at SECS.
elf_segment_map *new_record(kix *akix, std::uint32_t type, asection *const *secs, unsigned int count) {
  elf_segment_map *m = _kix_elf_new_segment_map(akix, count);
  if (!m) return nullptr;
  m->p_type = type;
  m->count = count;
  std::copy(secs, secs + count, m->sections);
  return m;
}

// Appends records to a list under construction.
class map_builder {
 public:
  explicit map_builder(elf_segment_map **head) : tail_(head) {}
  bool add(elf_segment_map *m) {
    if (!m) return false;
    *tail_ = m;
    tail_ = &m->next;
    return true;
  }

 private:
  elf_segment_map **tail_;
};

// Whether the ELF header and the program headers fit in front of FIRST in
// the same page, so that the first PT_LOAD can map them too.
bool headers_fit_in_first_segment(kix *akix, kix_link_info *info, const asection *first, kix_vma mask,
                                  kix_vma wrap_limit) {
  if ((akix->flags & D_PAGED) == 0) return false;
  kix_size_type size = elf_tdata(akix)->o->program_header_size;
  if (size == static_cast<kix_size_type>(-1)) size = get_program_header_size(akix, info);
  size += get_elf_backend_data(akix)->s->sizeof_ehdr;
  const kix_vma page = page_size(akix);
  const kix_vma lma = first->lma & mask;
  return lma >= size && lma % page >= size % page && round_down(lma, page) >= wrap_limit;
}

// Whether HDR must start a segment of its own after LAST, whose size in
// the image is LAST_SIZE, in a segment that is WRITABLE so far.
bool starts_new_segment(kix *akix, const asection *last, kix_size_type last_size, const asection *hdr,
                        bool writable) {
  const kix_vma page = page_size(akix);
  const kix_vma last_end = last->lma + last_size;
  if (hdr->lma - hdr->vma != last->lma - last->vma) return true;
  if (hdr->lma < last_end || last_end < last->lma) return true;
  // A whole page between the two would be mapped for nothing.
  const kix_vma skip = round_up(last_end, page) + page;
  if (skip > last->lma && skip <= hdr->lma) return true;
  if (sorts_to_end(last) && !sorts_to_end(hdr)) return true;
  if ((akix->flags & D_PAGED) == 0) return false;
  // A writable section may share the last page of a read-only segment, but
  // no more: the pages after it must be writable.
  if (!writable && (hdr->flags & SEC_READONLY) == 0)
    return round_down(last_end - 1, page) != round_down(hdr->lma, page);
  return false;
}

// The PT_LOAD records of the sorted allocated SECTIONS.
bool add_load_segments(kix *akix, kix_link_info *info, const std::vector<asection *> &sections,
                       bool phdr_in_segment, map_builder &map) {
  const unsigned int count = static_cast<unsigned int>(sections.size());
  if (count == 0) return true;
  asection **secs = const_cast<asection **>(sections.data());
  const asection *last = nullptr;
  kix_size_type last_size = 0;
  bool writable = false;
  unsigned int first = 0;
  for (unsigned int i = 0; i < count; i++) {
    asection *hdr = secs[i];
    bool new_segment = false;
    if (last) {
      new_segment = starts_new_segment(akix, last, last_size, hdr, writable);
      if (info && info->callbacks && info->callbacks->override_segment_assignment)
        new_segment = info->callbacks->override_segment_assignment(info, akix, hdr,
                                                                   const_cast<asection *>(last), new_segment);
    }
    if (!new_segment) {
      if ((hdr->flags & SEC_READONLY) == 0) writable = true;
    } else {
      if (!map.add(make_mapping(akix, secs, first, i, phdr_in_segment))) return false;
      first = i;
      writable = (hdr->flags & SEC_READONLY) == 0;
      phdr_in_segment = false;
    }
    last = hdr;
    last_size = is_tbss(hdr) ? 0 : hdr->size;
  }
  // A lone ".tbss" at the end needs no room of its own in the image.
  if (count - first == 1 && is_tbss(secs[first])) return true;
  return map.add(make_mapping(akix, secs, first, count, phdr_in_segment));
}

bool add_note_segments(kix *akix, map_builder &map) {
  for (asection *s = akix->sections; s; s = s->next) {
    if (!is_loaded_note(s)) continue;
    const unsigned int count = note_run_length(s, true);
    elf_segment_map *m = _kix_elf_new_segment_map(akix, count);
    if (!map.add(m)) return false;
    m->p_type = PT_NOTE;
    m->count = count;
    for (unsigned int k = 0; k < count; k++) {
      KIX_ASSERT(!is_thread_local(s));
      m->sections[k] = s;
      if (k + 1 < count) s = s->next;
    }
  }
  return true;
}

bool add_tls_segment(kix *akix, map_builder &map) {
  asection *first = akix->sections;
  while (first && !is_thread_local(first)) first = first->next;
  if (!first) return true;
  unsigned int count = 0;
  for (const asection *s = first; s; s = s->next)
    if (is_thread_local(s)) count++;
  elf_segment_map *m = _kix_elf_new_segment_map(akix, count);
  if (!map.add(m)) return false;
  m->p_type = PT_TLS;
  m->p_flags = PF_R;
  m->p_flags_valid = 1;
  m->count = count;
  // The thread-local sections are expected to lie together.
  asection *s = first;
  for (unsigned int k = 0; k < count; k++, s = s->next) {
    KIX_ASSERT(is_thread_local(s));
    m->sections[k] = s;
  }
  return true;
}

bool add_stack_segment(kix *akix, kix_link_info *info, map_builder &map) {
  const unsigned int stack_flags = elf_tdata(akix)->o->stack_flags;
  if (stack_flags == 0) return true;
  elf_segment_map *m = _kix_elf_new_segment_map(akix, 0);
  if (!map.add(m)) return false;
  m->p_type = PT_GNU_STACK;
  m->p_flags = stack_flags;
  m->p_flags_valid = 1;
  if (const unsigned int align = get_elf_backend_data(akix)->stack_align) {
    m->p_align = align;
    m->p_align_valid = 1;
  }
  if (info && info->stacksize > 0) {
    m->p_size = static_cast<kix_vma>(info->stacksize);
    m->p_size_valid = 1;
  }
  return true;
}

// Whether the load segment M covers the whole RELRO range of the link.
bool holds_relro(const elf_segment_map *m, const kix_link_info *info) {
  if (m->p_type != PT_LOAD || m->count == 0) return false;
  const kix_vma start = m->sections[0]->vma;
  if (start < info->relro_start || start >= info->relro_end) return false;
  for (unsigned int k = m->count; k-- > 0;) {
    const asection *s = m->sections[k];
    if ((s->flags & SEC_LOAD) && (s->flags & SEC_HAS_CONTENTS)) return s->vma + s->size >= info->relro_end;
  }
  return false;
}

bool add_relro_segment(kix *akix, kix_link_info *info, elf_segment_map *list, map_builder &map) {
  if (!info || !info->relro) return true;
  for (const elf_segment_map *m = list; m; m = m->next) {
    if (!holds_relro(m, info)) continue;
    elf_segment_map *r = _kix_elf_new_segment_map(akix, 0);
    if (!map.add(r)) return false;
    r->p_type = PT_GNU_RELRO;
    r->p_flags = PF_R;
    r->p_flags_valid = 1;
    return true;
  }
  return true;
}

// The map of an output that brought none.
bool build_segment_map(kix *akix, kix_link_info *info, elf_segment_map **list) {
  const kix_vma mask = address_mask(akix);
  kix_vma wrap_limit = 0;
  std::vector<asection *> sections;
  for (asection *s = akix->sections; s; s = s->next) {
    if ((s->flags & SEC_ALLOC) == 0) continue;
    sections.push_back(s);
    const kix_vma end = (s->lma + s->size) & mask;
    if (end < (s->lma & mask)) wrap_limit = end;
  }
  std::stable_sort(sections.begin(), sections.end(),
                   [](asection *a, asection *b) { return elf_sort_sections(&a, &b) < 0; });

  map_builder map(list);
  const asection *interp = kix_get_section_by_name(akix, ".interp");
  if (interp && is_loaded(interp)) {
    elf_segment_map *phdr = _kix_elf_new_segment_map(akix, 0);
    if (!map.add(phdr)) return false;
    phdr->p_type = PT_PHDR;
    phdr->p_flags = PF_R | PF_X;
    phdr->p_flags_valid = 1;
    phdr->includes_phdrs = 1;
    asection *one = const_cast<asection *>(interp);
    if (!map.add(new_record(akix, PT_INTERP, &one, 1))) return false;
  }
  asection *dynsec = kix_get_section_by_name(akix, ".dynamic");
  if (dynsec && !is_loaded(dynsec)) dynsec = nullptr;

  const bool phdr_in_segment =
      !sections.empty() && headers_fit_in_first_segment(akix, info, sections[0], mask, wrap_limit);
  if (!add_load_segments(akix, info, sections, phdr_in_segment, map)) return false;
  if (dynsec && !map.add(_kix_elf_make_dynamic_segment(akix, dynsec))) return false;
  if (!add_note_segments(akix, map) || !add_tls_segment(akix, map)) return false;
  const asection *eh = elf_tdata(akix)->o->eh_frame_hdr;
  if (eh && eh->output_section && is_loaded(eh->output_section)) {
    asection *out = eh->output_section;
    if (!map.add(new_record(akix, PT_GNU_EH_FRAME, &out, 1))) return false;
  }
  return add_stack_segment(akix, info, map) && add_relro_segment(akix, info, *list, map);
}

// Drops from each record the sections no segment may hold, and, in a map
// built here, the load records left empty (a user's map means them).
void clean_segment_map(elf_segment_map **list, bool user_map) {
  for (elf_segment_map **mp = list; *mp;) {
    elf_segment_map *m = *mp;
    unsigned int kept = 0;
    for (unsigned int k = 0; k < m->count; k++) {
      asection *s = m->sections[k];
      if ((s->flags & SEC_EXCLUDE) == 0 && (m->p_type != PT_LOAD || (s->flags & SEC_ALLOC) != 0))
        m->sections[kept++] = s;
    }
    m->count = kept;
    if (m->p_type == PT_LOAD && kept == 0 && !user_map) {
      *mp = m->next;
      continue;
    }
    mp = &m->next;
  }
}

unsigned int count_records(const elf_segment_map *m) {
  unsigned int n = 0;
  for (; m; m = m->next) n++;
  return n;
}

}  // namespace

const char *get_segment_type(unsigned int p_type) {
  for (const segment_type_name &row : segment_type_names)
    if (row.p_type == p_type) return row.name;
  return nullptr;
}

elf_segment_map *_kix_elf_new_segment_map(kix *akix, unsigned int count) {
  const kix_size_type size = offsetof(elf_segment_map, sections) + kix_size_type{count} * sizeof(asection *);
  return static_cast<elf_segment_map *>(
      kix_zalloc(akix, std::max<kix_size_type>(size, sizeof(elf_segment_map))));
}

int elf_sort_sections(const void *arg1, const void *arg2) {
  const asection *sec1 = *static_cast<const asection *const *>(arg1);
  const asection *sec2 = *static_cast<const asection *const *>(arg2);
  if (sec1->lma != sec2->lma) return sec1->lma < sec2->lma ? -1 : 1;
  if (sec1->vma != sec2->vma) return sec1->vma < sec2->vma ? -1 : 1;
  const bool end1 = sorts_to_end(sec1);
  const bool end2 = sorts_to_end(sec2);
  if (end1 != end2) return end1 ? 1 : -1;
  if (end1 && sec1->target_index != sec2->target_index)
    return sec1->target_index < sec2->target_index ? -1 : 1;
  // Empty sections go before the others at the same address.
  const kix_size_type size1 = is_loaded(sec1) ? sec1->size : 0;
  const kix_size_type size2 = is_loaded(sec2) ? sec2->size : 0;
  if (size1 != size2) return size1 < size2 ? -1 : 1;
  if (sec1->target_index != sec2->target_index) return sec1->target_index < sec2->target_index ? -1 : 1;
  return 0;
}

kix_size_type get_program_header_size(kix *akix, kix_link_info *info) {
  // Text and data.
  kix_size_type segs = 2;
  const asection *interp = kix_get_section_by_name(akix, ".interp");
  if (interp && is_loaded(interp)) segs += 2;  // PT_INTERP and PT_PHDR
  if (kix_get_section_by_name(akix, ".dynamic")) segs++;
  if (info && info->relro) segs++;
  // A file being read has no output plan to count from.
  if (const output_elf_obj_tdata *o = elf_tdata(akix)->o) {
    if (o->eh_frame_hdr) segs++;
    if (o->stack_flags != 0) segs++;
  }
  for (asection *s = akix->sections; s; s = s->next) {
    if (!is_loaded_note(s)) continue;
    segs++;
    for (unsigned int k = note_run_length(s, false); k > 1; k--) s = s->next;
  }
  for (const asection *s = akix->sections; s; s = s->next) {
    if (is_thread_local(s)) {
      segs++;
      break;
    }
  }
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (bed->elf_backend_additional_program_headers) {
    const int extra = bed->elf_backend_additional_program_headers(akix, info);
    if (extra == -1) _kix_abort(__FILE__, __LINE__, "get_program_header_size");
    segs += static_cast<kix_size_type>(extra);
  }
  return segs * phdr_size(akix);
}

int _kix_elf_sizeof_headers(kix *akix, kix_link_info *info) {
  int ret = get_elf_backend_data(akix)->s->sizeof_ehdr;
  if (info && info->relocatable) return ret;
  output_elf_obj_tdata *o = elf_tdata(akix)->o;
  if (!o) return ret + static_cast<int>(get_program_header_size(akix, info));
  kix_size_type size = o->program_header_size;
  if (size == static_cast<kix_size_type>(-1)) {
    const unsigned int records = count_records(o->seg_map);
    size = records != 0 ? records * phdr_size(akix) : get_program_header_size(akix, info);
  }
  o->program_header_size = size;
  return ret + static_cast<int>(size);
}

elf_segment_map *make_mapping(kix *akix, asection **sections, unsigned int from, unsigned int to,
                              kix_boolean phdr) {
  elf_segment_map *m = new_record(akix, PT_LOAD, sections + from, to - from);
  if (!m) return nullptr;
  if (from == 0 && phdr) {
    m->includes_filehdr = 1;
    m->includes_phdrs = 1;
  }
  return m;
}

elf_segment_map *_kix_elf_make_dynamic_segment(kix *akix, asection *dynsec) {
  return new_record(akix, PT_DYNAMIC, &dynsec, 1);
}

kix_boolean _kix_elf_map_sections_to_segments(kix *akix, kix_link_info *info) {
  output_elf_obj_tdata *o = elf_tdata(akix)->o;
  const bool user_map = o->seg_map != nullptr;
  if (info) info->user_phdrs = user_map;
  if (!user_map && akix->sections) {
    elf_segment_map *list = nullptr;
    // A failure leaves the records in the pool, unreachable.
    if (!build_segment_map(akix, info, &list)) return false;
    o->seg_map = list;
  }
  clean_segment_map(&o->seg_map, user_map);
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (bed->elf_backend_modify_segment_map && !bed->elf_backend_modify_segment_map(akix, info)) return false;
  o->program_header_size = count_records(o->seg_map) * phdr_size(akix);
  return true;
}

Elf_Internal_Phdr *_kix_elf_find_segment_containing_section(kix *akix, asection *section) {
  const elf_obj_tdata *t = elf_tdata(akix);
  if (!t->o || !t->phdr) return nullptr;
  Elf_Internal_Phdr *p = t->phdr;
  const unsigned int phnum = t->elf_header->e_phnum;
  unsigned int i = 0;
  for (const elf_segment_map *m = t->o->seg_map; m && i < phnum; m = m->next, i++, p++)
    for (unsigned int k = 0; k < m->count; k++)
      if (m->sections[k] == section) return p;
  return nullptr;
}

kix_boolean kix_record_phdr(kix *akix, unsigned long type, kix_boolean flags_valid, flagword flags,
                            kix_boolean at_valid, kix_vma at, kix_boolean includes_filehdr,
                            kix_boolean includes_phdrs, unsigned int count, asection **secs) {
  if (akix->xvec->flavour != kix_target_elf_flavour) return true;
  // Only an output has a map to add to.
  if (!akix->tdata.any || !elf_tdata(akix)->o) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  elf_segment_map *m = _kix_elf_new_segment_map(akix, count);
  if (!m) return false;
  m->p_type = static_cast<std::uint32_t>(type);
  m->p_flags = static_cast<std::uint32_t>(flags);
  m->p_paddr = at;
  m->p_flags_valid = flags_valid != 0;
  m->p_paddr_valid = at_valid != 0;
  m->includes_filehdr = includes_filehdr != 0;
  m->includes_phdrs = includes_phdrs != 0;
  m->count = count;
  if (count) std::memcpy(m->sections, secs, count * sizeof(asection *));
  elf_segment_map **tail = &elf_tdata(akix)->o->seg_map;
  while (*tail) tail = &(*tail)->next;
  *tail = m;
  return true;
}
