// ELF program headers as sections: the sections a segment presents, named
// after its type and index.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf-kix.h"

namespace {

// The section-name stem of each program-header type the generic code
// knows; any other type is the back end's.
struct phdr_stem {
  std::uint32_t p_type;
  const char *stem;
};

constexpr phdr_stem phdr_stems[] = {
    {PT_NULL, "null"},       {PT_LOAD, "load"},
    {PT_DYNAMIC, "dynamic"}, {PT_INTERP, "interp"},
    {PT_NOTE, "note"},       {PT_SHLIB, "shlib"},
    {PT_PHDR, "phdr"},       {PT_GNU_EH_FRAME, "eh_frame_hdr"},
    {PT_GNU_STACK, "stack"}, {PT_GNU_RELRO, "relro"},
};

const char *phdr_type_name(std::uint32_t type) {
  for (const phdr_stem &row : phdr_stems)
    if (row.p_type == type) return row.stem;
  return nullptr;
}

// "<type name><index><suffix>" in the descriptor's pool; null on failure.
char *segment_section_name(kix *akix, const char *type_name, int index, const char *suffix) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%d%s", type_name, index, suffix);
  return _kix_elfcore_strndup(akix, buf, std::strlen(buf));
}

bool read_segment_notes(kix *akix, const Elf_Internal_Phdr *hdr) {
  if (hdr->p_filesz == 0) return true;
  if (!_kix_elf_data_in_file(akix, hdr->p_offset, hdr->p_filesz) || !_kix_elf_seek_to(akix, hdr->p_offset))
    return false;
  kix_unique_ptr<char> buf(static_cast<char *>(std::malloc(hdr->p_filesz)));
  if (!buf) {
    kix_set_error(kix_error_no_memory);
    return false;
  }
  return _kix_elf_read_exact(akix, buf.get(), hdr->p_filesz) &&
         elf_parse_notes(akix, buf.get(), hdr->p_filesz, static_cast<file_ptr>(hdr->p_offset));
}

}  // namespace

kix_boolean _kix_elf_make_section_from_phdr(kix *akix, Elf_Internal_Phdr *hdr, int index,
                                            const char *type_name) {
  const bool split = hdr->p_memsz > 0 && hdr->p_filesz > 0 && hdr->p_memsz > hdr->p_filesz;
  if (hdr->p_filesz > 0) {
    char *name = segment_section_name(akix, type_name, index, split ? "a" : "");
    if (!name) return false;
    asection *s = kix_make_section_anyway_with_flags(akix, name, SEC_HAS_CONTENTS);
    if (!s) return false;
    s->vma = hdr->p_vaddr;
    s->lma = hdr->p_paddr;
    s->size = hdr->p_filesz;
    s->filepos = static_cast<file_ptr>(hdr->p_offset);
    s->alignment_power = kix_log2(hdr->p_align);
    if (hdr->p_type == PT_LOAD) {
      s->flags |= SEC_ALLOC | SEC_LOAD;
      if (hdr->p_flags & PF_X) s->flags |= SEC_CODE;
    }
    if (!(hdr->p_flags & PF_W)) s->flags |= SEC_READONLY;
  }
  if (hdr->p_memsz > hdr->p_filesz) {
    char *name = segment_section_name(akix, type_name, index, split ? "b" : "");
    if (!name) return false;
    asection *s = kix_make_section_anyway_with_flags(akix, name, 0);
    if (!s) return false;
    s->vma = hdr->p_vaddr + hdr->p_filesz;
    s->lma = hdr->p_paddr + hdr->p_filesz;
    s->size = hdr->p_memsz - hdr->p_filesz;
    s->filepos = static_cast<file_ptr>(hdr->p_offset + hdr->p_filesz);
    const kix_vma low_bit = s->vma & (~s->vma + 1);
    s->alignment_power = kix_log2(s->vma == 0 || low_bit > hdr->p_align ? hdr->p_align : low_bit);
    if (hdr->p_type == PT_LOAD) {
      s->flags |= SEC_ALLOC;
      if (hdr->p_flags & PF_X) s->flags |= SEC_CODE;
      if (akix->format == kix_core) s->size = 0;
    }
    if (!(hdr->p_flags & PF_W)) s->flags |= SEC_READONLY;
  }
  return true;
}

kix_boolean kix_section_from_phdr(kix *akix, Elf_Internal_Phdr *hdr, int index) {
  if (const char *type_name = phdr_type_name(hdr->p_type)) {
    if (!_kix_elf_make_section_from_phdr(akix, hdr, index, type_name)) return false;
    return hdr->p_type != PT_NOTE || read_segment_notes(akix, hdr);
  }
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (!bed->elf_backend_section_from_phdr) return _kix_elf_make_section_from_phdr(akix, hdr, index, "proc");
  return bed->elf_backend_section_from_phdr(akix, hdr, index, "proc");
}

namespace {

// The program headers a descriptor holds, or null with "File in wrong
// format" when it is no ELF object or core file (an archive of an ELF
// vector has no ELF data).
const elf_obj_tdata *phdr_owner(const kix *akix) {
  if (akix->xvec->flavour != kix_target_elf_flavour ||
      (akix->format != kix_object && akix->format != kix_core) || !akix->tdata.any) {
    kix_set_error(kix_error_wrong_format);
    return nullptr;
  }
  return elf_tdata(akix);
}

// An output not yet laid out counts its headers but has none to give.
unsigned int phdr_count(const elf_obj_tdata *t) {
  return t->phdr ? t->elf_header->e_phnum : 0;
}

}  // namespace

long kix_get_elf_phdr_upper_bound(kix *akix) {
  const elf_obj_tdata *t = phdr_owner(akix);
  if (!t) return -1;
  return static_cast<long>(phdr_count(t) * sizeof(Elf_Internal_Phdr));
}

int kix_get_elf_phdrs(kix *akix, void *buffer) {
  const elf_obj_tdata *t = phdr_owner(akix);
  if (!t) return -1;
  const unsigned int count = phdr_count(t);
  if (count) std::memcpy(buffer, t->phdr, count * sizeof(Elf_Internal_Phdr));
  return static_cast<int>(count);
}
