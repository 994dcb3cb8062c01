// How the MIPS back end finishes an output file: the header flags from the
// architecture and the links of the MIPS sections, the extra program
// headers and segments, the copy kept of the options sections' contents,
// the ".pdr" runtime procedure table with the entries of discarded code
// removed, and the header's ABI version.  Nothing here runs while a file is
// only read.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "elf-link.h"
#include "elfxx-mips-link.h"
#include "elfxx-mips.h"
#include "kixlink.h"

namespace {

constexpr const char *reporting_file = "elfxx-mips";

bool has_prefix(const char *name, const char *prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

bool is_loaded(const asection *s) {
  return s && (s->flags & SEC_LOAD) != 0;
}

// ===========================================================================
// Header flags.

struct machine_flags {
  unsigned long mach;
  flagword flags;  // architecture level and machine field
};

// The level and machine written for each machine; a machine not listed
// (3000 among them) writes 0.
const machine_flags flags_of_machine[] = {
    {3900, E_MIPS_ARCH_1 | E_MIPS_MACH_3900},
    {6000, E_MIPS_ARCH_2},
    {4000, E_MIPS_ARCH_3},
    {4300, E_MIPS_ARCH_3},
    {4400, E_MIPS_ARCH_3},
    {4600, E_MIPS_ARCH_3},
    {4010, E_MIPS_ARCH_3 | E_MIPS_MACH_4010},
    {4100, E_MIPS_ARCH_3 | E_MIPS_MACH_4100},
    {4111, E_MIPS_ARCH_3 | E_MIPS_MACH_4111},
    {4120, E_MIPS_ARCH_3 | E_MIPS_MACH_4120},
    {4650, E_MIPS_ARCH_3 | E_MIPS_MACH_4650},
    {5900, E_MIPS_ARCH_3 | E_MIPS_MACH_5900},
    {3001, E_MIPS_ARCH_3 | E_MIPS_MACH_LS2E},
    {3002, E_MIPS_ARCH_3 | E_MIPS_MACH_LS2F},
    {5000, E_MIPS_ARCH_4},
    {7000, E_MIPS_ARCH_4},
    {8000, E_MIPS_ARCH_4},
    {10000, E_MIPS_ARCH_4},
    {12000, E_MIPS_ARCH_4},
    {14000, E_MIPS_ARCH_4},
    {16000, E_MIPS_ARCH_4},
    {5400, E_MIPS_ARCH_4 | E_MIPS_MACH_5400},
    {5500, E_MIPS_ARCH_4 | E_MIPS_MACH_5500},
    {9000, E_MIPS_ARCH_4 | E_MIPS_MACH_9000},
    {5, E_MIPS_ARCH_5},
    {32, E_MIPS_ARCH_32},
    {33, E_MIPS_ARCH_32R2},
    {64, E_MIPS_ARCH_64},
    {65, E_MIPS_ARCH_64R2},
    {3003, E_MIPS_ARCH_64 | E_MIPS_MACH_LS3A},
    {6501, E_MIPS_ARCH_64R2 | E_MIPS_MACH_OCTEON},
    {6601, E_MIPS_ARCH_64R2 | E_MIPS_MACH_OCTEON},
    {6502, E_MIPS_ARCH_64R2 | E_MIPS_MACH_OCTEON2},
    {12310201, E_MIPS_ARCH_64 | E_MIPS_MACH_SB1},
    {887682, E_MIPS_ARCH_64 | E_MIPS_MACH_XLR},
};

flagword level_and_machine(unsigned long mach) {
  for (const machine_flags &row : flags_of_machine)
    if (row.mach == mach) return row.flags;
  return 0;
}

// The header index of the section called NAME, or false when there is none.
bool index_of(kix *akix, const char *name, unsigned int *idx) {
  asection *s = kix_get_section_by_name(akix, name);
  if (!s || !elf_section_data(s)) return false;
  *idx = static_cast<unsigned int>(elf_section_data(s)->this_idx);
  return true;
}

// A section named after another one (".gptab.sdata" after ".sdata"): the
// index of the section named by what follows the first STRIP characters,
// or false with an assertion reported when the name does not begin with
// PREFIX or that section does not exist.
bool index_after_prefix(kix *akix, const Elf_Internal_Shdr *hdr, const char *prefix, std::size_t strip,
                        int prefix_line, int missing_line, unsigned int *idx) {
  const char *name = hdr->kix_section->name;
  if (!name || !has_prefix(name, prefix)) {
    kix_assert(reporting_file, prefix_line);
    return false;
  }
  if (!index_of(akix, name + strip, idx)) {
    kix_assert(reporting_file, missing_line);
    return false;
  }
  return true;
}

void link_mips_section(kix *akix, Elf_Internal_Shdr *hdr) {
  unsigned int idx;
  switch (hdr->sh_type) {
    case SHT_MIPS_LIBLIST:
    case SHT_MIPS_MSYM:
      if (index_of(akix, ".dynstr", &idx)) hdr->sh_link = idx;
      break;
    case SHT_MIPS_GPTAB:
      if (!hdr->kix_section) {
        kix_assert(reporting_file, 11682);
        break;
      }
      // ".gptab.sdata" describes ".sdata": the dot stays with the name.
      if (index_after_prefix(akix, hdr, ".gptab.", std::strlen(".gptab"), 11685, 11687, &idx))
        hdr->sh_info = idx;
      break;
    case SHT_MIPS_CONTENT:
      if (!hdr->kix_section) {
        kix_assert(reporting_file, 11692);
        break;
      }
      if (index_after_prefix(akix, hdr, ".MIPS.content", std::strlen(".MIPS.content"), 11695, 11698, &idx))
        hdr->sh_link = idx;
      break;
    case SHT_MIPS_SYMBOL_LIB:
      if (index_of(akix, ".dynsym", &idx)) hdr->sh_link = idx;
      if (index_of(akix, ".liblist", &idx)) hdr->sh_info = idx;
      break;
    case SHT_MIPS_EVENTS: {
      if (!hdr->kix_section) {
        kix_assert(reporting_file, 11712);
        break;
      }
      const char *name = hdr->kix_section->name;
      if (!name) {
        kix_assert(reporting_file, 11714);
        break;
      }
      const char *prefix = has_prefix(name, ".MIPS.events") ? ".MIPS.events" : ".MIPS.post_rel";
      if (index_after_prefix(akix, hdr, prefix, std::strlen(prefix), 11720, 11725, &idx)) hdr->sh_link = idx;
      break;
    }
    default:
      break;
  }
}

}  // namespace

void _kix_mips_elf_final_write_processing(kix *akix, kix_boolean) {
  Elf_Internal_Ehdr *ehdr = elf_elfheader(akix);
  // A machine field already there says more than the architecture record.
  if ((ehdr->e_flags & EF_MIPS_MACH) == 0)
    ehdr->e_flags = (ehdr->e_flags & ~(EF_MIPS_ARCH | EF_MIPS_MACH)) | level_and_machine(kix_get_mach(akix));
  Elf_Internal_Shdr **hdrs = elf_elfsections(akix);
  if (!hdrs) return;
  for (unsigned int i = 1; i < elf_numsections(akix); i++)
    if (hdrs[i]) link_mips_section(akix, hdrs[i]);
}

void mips_vxworks_final_write_processing(kix *akix, kix_boolean linker) {
  _kix_mips_elf_final_write_processing(akix, linker);
  elf_vxworks_final_write_processing(akix, linker);
}

// ===========================================================================
// Program headers and segments.

namespace {

bool exists(kix *akix, const char *name) {
  return kix_get_section_by_name(akix, name) != nullptr;
}

bool new_abi(kix *akix) {
  return (elf_elfheader(akix)->e_flags & EF_MIPS_ABI2) != 0 || mips_elf_64bit_p(akix);
}

elf_segment_map *new_map(kix *akix, std::uint32_t type, unsigned int count) {
  elf_segment_map *m = _kix_elf_new_segment_map(akix, count);
  if (!m) return nullptr;
  m->p_type = type;
  m->count = count;
  return m;
}

bool has_type(const elf_segment_map *m, std::uint32_t type) {
  for (; m; m = m->next)
    if (m->p_type == type) return true;
  return false;
}

// The link after the leading PT_PHDR and PT_INTERP entries.
elf_segment_map **after_leading_headers(elf_segment_map **pm) {
  while (*pm && ((*pm)->p_type == PT_PHDR || (*pm)->p_type == PT_INTERP)) pm = &(*pm)->next;
  return pm;
}

void insert(elf_segment_map **at, elf_segment_map *m) {
  m->next = *at;
  *at = m;
}

bool add_reginfo_segment(kix *akix, elf_segment_map **list) {
  asection *s = kix_get_section_by_name(akix, ".reginfo");
  if (!is_loaded(s) || has_type(*list, PT_MIPS_REGINFO)) return true;
  elf_segment_map *m = new_map(akix, PT_MIPS_REGINFO, 1);
  if (!m) return false;
  m->sections[0] = s;
  insert(after_leading_headers(list), m);
  return true;
}

bool add_options_segment(kix *akix, elf_segment_map **list) {
  asection *s = akix->sections;
  while (s && !(elf_section_data(s) && elf_section_type(s) == SHT_MIPS_OPTIONS)) s = s->next;
  if (!s) return true;
  elf_segment_map **at = after_leading_headers(list);
  if (*at && (*at)->p_type == PT_MIPS_OPTIONS) return true;
  elf_segment_map *m = new_map(akix, PT_MIPS_OPTIONS, 1);
  if (!m) return false;
  m->p_flags = PF_R;
  m->p_flags_valid = 1;
  m->sections[0] = s;
  insert(at, m);
  return true;
}

bool add_rtproc_segment(kix *akix, elf_segment_map **list) {
  if (exists(akix, ".interp") || !exists(akix, ".dynamic") || !exists(akix, ".mdebug") ||
      has_type(*list, PT_MIPS_RTPROC))
    return true;
  asection *rtproc = kix_get_section_by_name(akix, ".rtproc");
  elf_segment_map *m = new_map(akix, PT_MIPS_RTPROC, rtproc ? 1 : 0);
  if (!m) return false;
  if (rtproc) {
    m->sections[0] = rtproc;
  } else {
    m->p_flags = 0;
    m->p_flags_valid = 1;
  }
  elf_segment_map **at = list;
  while (*at && (*at)->p_type != PT_DYNAMIC) at = &(*at)->next;
  if (*at) at = &(*at)->next;
  insert(at, m);
  return true;
}

// The dynamic segment of an IRIX file spans the dynamic sections and
// whatever loaded sections lie between them.
bool widen_dynamic_segment(kix *akix, elf_segment_map **at) {
  elf_segment_map *m = *at;
  kix_vma low = ~kix_vma{0}, high = 0;
  bool any = false;
  for (const char *name : {".dynamic", ".dynstr", ".dynsym", ".hash"}) {
    const asection *s = kix_get_section_by_name(akix, name);
    if (!is_loaded(s)) continue;
    any = true;
    if (s->vma < low) low = s->vma;
    if (s->vma + s->size > high) high = s->vma + s->size;
  }
  if (!any) return true;
  auto inside = [low, high](const asection *s) {
    return is_loaded(s) && s->vma >= low && s->vma + s->size <= high;
  };
  unsigned int count = 0;
  for (const asection *s = akix->sections; s; s = s->next)
    if (inside(s)) count++;
  elf_segment_map *n = _kix_elf_new_segment_map(akix, count);
  if (!n) return false;
  // Everything but the sections is kept.
  std::memcpy(static_cast<void *>(n), m, offsetof(elf_segment_map, sections));
  n->count = count;
  unsigned int k = 0;
  for (asection *s = akix->sections; s; s = s->next)
    if (inside(s)) n->sections[k++] = s;
  *at = n;
  return true;
}

bool adjust_dynamic_segment(kix *akix, elf_segment_map **list) {
  elf_segment_map **at = list;
  while (*at && (*at)->p_type != PT_DYNAMIC) at = &(*at)->next;
  elf_segment_map *m = *at;
  if (!m) return true;
  if (mips_elf_irix_compat(akix) == ict_none) {
    if (exists(akix, ".dynamic")) {
      m->p_flags = PF_R | PF_W | PF_X;
      m->p_flags_valid = 1;
    }
    return true;
  }
  if (m->count == 1 && std::strcmp(m->sections[0]->name, ".dynamic") == 0)
    return widen_dynamic_segment(akix, at);
  return true;
}

}  // namespace

int _kix_mips_elf_additional_program_headers(kix *akix, kix_link_info *) {
  const irix_compat_t irix = mips_elf_irix_compat(akix);
  int ret = 0;
  if (is_loaded(kix_get_section_by_name(akix, ".reginfo"))) ret++;
  if (irix == ict_irix6 && exists(akix, mips_elf_options_section_name(akix))) ret++;
  if (irix == ict_irix5 && exists(akix, ".dynamic") && exists(akix, ".mdebug")) ret++;
  // A spare header for the dynamic linker's use.
  if (irix == ict_none && exists(akix, ".dynamic")) ret++;
  return ret;
}

kix_boolean _kix_mips_elf_modify_segment_map(kix *akix, kix_link_info *info) {
  elf_segment_map **list = &elf_tdata(akix)->o->seg_map;
  const irix_compat_t irix = mips_elf_irix_compat(akix);
  if (!add_reginfo_segment(akix, list)) return false;
  if (new_abi(akix) && irix == ict_irix6) {
    if (!add_options_segment(akix, list)) return false;
  } else {
    if (irix == ict_irix5 && !add_rtproc_segment(akix, list)) return false;
    if (!adjust_dynamic_segment(akix, list)) return false;
  }
  if (info && irix == ict_none && exists(akix, ".dynamic") && !has_type(*list, PT_NULL)) {
    elf_segment_map **tail = list;
    while (*tail) tail = &(*tail)->next;
    elf_segment_map *m = new_map(akix, PT_NULL, 0);
    if (!m) return false;
    *tail = m;
  }
  return true;
}

// ===========================================================================
// Options contents.

kix_boolean _kix_mips_elf_keep_options_contents(kix *akix, asection *section, const void *location,
                                                file_ptr offset, kix_size_type count) {
  if (std::strcmp(section->name, ".MIPS.options") != 0 && std::strcmp(section->name, ".options") != 0)
    return true;
  if (!section->used_by_kix) {
    section->used_by_kix = kix_zalloc(akix, sizeof(_mips_elf_section_data));
    if (!section->used_by_kix) return false;
  }
  _mips_elf_section_data *d = mips_elf_section_data(section);
  if (!d->u.tdata) {
    d->u.tdata = static_cast<kix_byte *>(kix_zalloc(akix, section->size ? section->size : 1));
    if (!d->u.tdata) return false;
  }
  // Only the part of the range inside the section is kept; what lies
  // outside is the writer's to refuse.
  if (offset < 0 || static_cast<kix_size_type>(offset) >= section->size) return true;
  const kix_size_type room = section->size - static_cast<kix_size_type>(offset);
  std::memcpy(d->u.tdata + offset, location, count < room ? count : room);
  return true;
}

kix_boolean _kix_mips_elf_set_section_contents(kix *akix, asection *section, const void *location,
                                               file_ptr offset, kix_size_type count) {
  if (!_kix_mips_elf_keep_options_contents(akix, section, location, offset, count)) return false;
  return _kix_elf_set_section_contents(akix, section, location, offset, count);
}

// ===========================================================================
// The runtime procedure table.

namespace {

constexpr kix_size_type pdr_entry = 32;

bool is_pdr(const asection *sec) {
  return sec->name && std::strcmp(sec->name, ".pdr") == 0;
}

}  // namespace

kix_boolean _kix_mips_elf_discard_pdr_entries(asection *sec, kix_byte *heap_marks) {
  const kix_unique_ptr<kix_byte> marks(heap_marks);
  // Only a whole table that goes somewhere is edited.
  if (!is_pdr(sec) || sec->size == 0 || sec->size % pdr_entry != 0 || !sec->used_by_kix ||
      (sec->output_section && kix_is_abs_section(sec->output_section)))
    return false;
  const kix_size_type entries = sec->size / pdr_entry;
  kix_size_type dropped = 0;
  for (kix_size_type i = 0; i < entries; i++)
    if (marks.get()[i]) dropped++;
  if (dropped == 0) return false;
  // The marks go with the section's descriptor, so that nothing outlives it.
  auto *kept = static_cast<kix_byte *>(kix_alloc(sec->owner, entries));
  if (!kept) return false;
  std::memcpy(kept, marks.get(), entries);
  mips_elf_section_data(sec)->u.tdata = kept;
  // The contents are still read at their full size, which the walk over
  // the entries needs; the output gets the smaller one.
  if (sec->rawsize == 0) sec->rawsize = sec->size;
  sec->size -= dropped * pdr_entry;
  return true;
}

kix_boolean _kix_mips_elf_write_section(kix *output_kix, kix_link_info *, asection *sec, kix_byte *contents) {
  if (!is_pdr(sec) || !sec->used_by_kix) return false;
  const kix_byte *marks = mips_elf_section_data(sec)->u.tdata;
  if (!marks) return false;
  // Every entry as read is walked, until the entries that stay fill the
  // section's present size.
  const kix_size_type entries = (sec->rawsize ? sec->rawsize : sec->size) / pdr_entry;
  const kix_size_type keep = sec->size / pdr_entry;
  kix_size_type kept = 0;
  for (kix_size_type i = 0; i < entries && kept < keep; i++) {
    if (marks[i]) continue;
    if (kept != i) std::memmove(contents + kept * pdr_entry, contents + i * pdr_entry, pdr_entry);
    kept++;
  }
  // A failed write leaves the section to the caller, which reports it.
  return kix_set_section_contents(output_kix, sec->output_section, contents,
                                  static_cast<file_ptr>(sec->output_offset), sec->size);
}

kix_boolean _kix_mips_elf_ignore_discarded_relocs(asection *sec) {
  return is_pdr(sec);
}

kix_boolean _kix_mips_elf_gc_sweep_hook(kix *, kix_link_info *, asection *, const Elf_Internal_Rela *) {
  return true;
}

void _kix_mips_elf_copy_indirect_symbol(kix_link_info *info, elf_link_hash_entry *dir,
                                        elf_link_hash_entry *ind) {
  _kix_elf_link_hash_copy_indirect(info, dir, ind);
  auto *d = reinterpret_cast<mips_elf_link_hash_entry *>(dir);
  auto *i = reinterpret_cast<mips_elf_link_hash_entry *>(ind);
  if (i->has_static_relocs) d->has_static_relocs = 1;
  // A weak alias being tied to its strong symbol keeps its own records.
  if (ind->root.type != kix_link_hash_indirect) return;
  d->possibly_dynamic_relocs += i->possibly_dynamic_relocs;
  if (i->readonly_reloc) d->readonly_reloc = 1;
  if (i->no_fn_stub) d->no_fn_stub = 1;
  for (asection *mips_elf_link_hash_entry::*stub :
       {&mips_elf_link_hash_entry::fn_stub, &mips_elf_link_hash_entry::call_stub,
        &mips_elf_link_hash_entry::call_fp_stub})
    if (i->*stub != nullptr) {
      d->*stub = i->*stub;
      i->*stub = nullptr;
    }
  if (i->need_fn_stub) {
    d->need_fn_stub = 1;
    i->need_fn_stub = 0;
  }
  // The GOT entry the alias asked for now belongs to the real symbol.
  if (i->global_got_area < d->global_got_area) d->global_got_area = i->global_got_area;
  if (i->global_got_area < GGA_NONE) i->global_got_area = GGA_NONE;
  if (i->has_nonpic_branches) d->has_nonpic_branches = 1;
}

asection *_kix_mips_elf_gc_mark_hook(asection *sec, kix_link_info *info, Elf_Internal_Rela *rel,
                                     elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  // A virtual-table relocation keeps nothing: the slots it records are
  // weighed by the vtable propagation instead.
  if (h && rel) {
    const kix_vma r_type =
        mips_elf_64bit_p(sec->owner) ? elf64_r_type(rel->r_info) : elf32_r_type(rel->r_info);
    if (r_type == R_MIPS_GNU_VTINHERIT || r_type == R_MIPS_GNU_VTENTRY) return nullptr;
  }
  return _kix_elf_gc_mark_hook(sec, info, rel, h, sym);
}

kix_boolean _kix_mips_elf_discard_info(kix *akix, elf_reloc_cookie *cookie, kix_link_info *info) {
  asection *pdr = kix_get_section_by_name(akix, ".pdr");
  if (!pdr || pdr->size == 0 || pdr->size % pdr_entry != 0 ||
      (pdr->output_section && kix_is_abs_section(pdr->output_section)))
    return false;
  const kix_size_type entries = pdr->size / pdr_entry;
  kix_unique_ptr<kix_byte> marks(static_cast<kix_byte *>(kix_zmalloc(entries)));
  if (!marks) return false;

  Elf_Internal_Rela *rels = _kix_elf_link_read_relocs(akix, pdr, nullptr, nullptr, info->keep_memory);
  if (!rels) return false;
  const unsigned per_record = get_elf_backend_data(akix)->s->int_rels_per_ext_rel;
  cookie->rels = cookie->rel = rels;
  cookie->relend = rels + pdr->reloc_count * per_record;
  for (kix_size_type i = 0; i < entries; i++)
    if (kix_elf_reloc_symbol_deleted_p(i * pdr_entry, cookie)) marks.get()[i] = 1;
  if (elf_section_data(pdr)->relocs != rels) std::free(rels);
  cookie->rels = cookie->rel = cookie->relend = nullptr;
  return _kix_mips_elf_discard_pdr_entries(pdr, marks.release());
}

// ===========================================================================
// Header post-processing.

void _kix_mips_post_process_headers(kix *akix, kix_link_info *info) {
  if (!info) return;
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr) {
    kix_assert(reporting_file, 15282);
    return;
  }
  // A program that uses PLTs and copy relocations needs a loader that knows
  // them: the ABI version says so.
  if (htab->use_plts_and_copy_relocs && !htab->is_vxworks) elf_elfheader(akix)->e_ident[EI_ABIVERSION] = 1;
}
