// ELF images read from a process's memory (a debugger's view of, say, the
// shared object the system maps into every process): the ELF header and
// program headers are read through the caller's routine, each loadable
// segment is copied to its file offset in one buffer, and the buffer is
// opened as an in-memory file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "elfcode.h"

namespace {

using read_memory_fn = int (*)(kix_vma, kix_byte *, kix_size_type);

// V with the bits below ALIGN cleared; ALIGN is a power of two, and 0
// clears every bit.
kix_vma align_down(kix_vma v, kix_vma align) {
  return v & (kix_vma{0} - align);
}

kix_vma saturating_add(kix_vma a, kix_vma b) {
  return a + b < a ? ~kix_vma{0} : a + b;
}

// A read through the caller's routine; its failure is a system-call error
// with the routine's answer in errno.
bool read_memory(read_memory_fn read, kix_vma vma, void *buf, kix_size_type len) {
  const int err = read(vma, static_cast<kix_byte *>(buf), len);
  if (err == 0) return true;
  kix_set_error(kix_error_system_call);
  errno = err;
  return false;
}

bool wrong_format() {
  kix_set_error(kix_error_wrong_format);
  return false;
}

// Hands IMAGE (SIZE bytes, heap) to a new descriptor of TEMPL's vector as
// its in-memory contents; null with IMAGE freed on failure.
kix *descriptor_for_image(kix *templ, kix_unique_ptr<kix_byte> image, kix_size_type size) {
  kix_unique_ptr<kix_in_memory> bim(static_cast<kix_in_memory *>(kix_malloc(sizeof(kix_in_memory))));
  if (!bim) return nullptr;
  kix *nkix = _kix_new_kix();
  if (!nkix) return nullptr;
  bim->size = size;
  bim->buffer = image.release();
  nkix->filename = "<in-memory>";
  nkix->xvec = templ->xvec;
  nkix->flags |= KIX_IN_MEMORY;
  nkix->iostream = bim.release();
  nkix->iovec = &_kix_memory_iovec;
  nkix->origin = 0;
  nkix->direction = read_direction;
  nkix->mtime = static_cast<decltype(nkix->mtime)>(std::time(nullptr));
  nkix->mtime_set = 1;
  nkix->opened_once = 1;
  return nkix;
}

template <int BITS>
struct elf_memimage {
  using C = elf_class<BITS>;
  using code = elfcode<BITS>;

  struct headers {
    typename C::Ehdr x_ehdr;
    Elf_Internal_Ehdr ehdr;
    kix_unique_ptr<Elf_Internal_Phdr> phdrs;
  };

  // The ELF header and the program headers at EHDR_VMA.
  static bool read_headers(kix *templ, kix_vma ehdr_vma, read_memory_fn read, headers *h) {
    if (!read_memory(read, ehdr_vma, &h->x_ehdr, sizeof h->x_ehdr)) return false;
    const unsigned char *id = h->x_ehdr.e_ident;
    if (!code::ident_matches(templ, id) || id[EI_VERSION] != EV_CURRENT)
      return wrong_format();
    code::swap_ehdr_in(templ, &h->x_ehdr, &h->ehdr);
    const unsigned int phnum = h->ehdr.e_phnum;
    if (h->ehdr.e_phentsize != sizeof(typename C::Phdr) || phnum == 0) return wrong_format();
    kix_unique_ptr<typename C::Phdr> x_phdrs(
        static_cast<typename C::Phdr *>(kix_malloc2(phnum, sizeof(typename C::Phdr))));
    h->phdrs.reset(static_cast<Elf_Internal_Phdr *>(kix_malloc2(phnum, sizeof(Elf_Internal_Phdr))));
    if (!x_phdrs || !h->phdrs) {
      kix_set_error(kix_error_no_memory);
      return false;
    }
    if (!read_memory(read, ehdr_vma + h->ehdr.e_phoff, x_phdrs.get(),
                     kix_size_type{phnum} * sizeof(typename C::Phdr)))
      return false;
    for (unsigned int i = 0; i < phnum; i++) code::swap_phdr_in(templ, &x_phdrs.get()[i], &h->phdrs.get()[i]);
    return true;
  }

  static kix_vma segment_end(const Elf_Internal_Phdr *p) {
    return align_down(p->p_offset + p->p_filesz + p->p_align - 1, p->p_align);
  }

  static kix *from_remote_memory(kix *templ, kix_vma ehdr_vma, kix_vma *loadbasep, read_memory_fn read) {
    headers h;
    if (!read_headers(templ, ehdr_vma, read, &h)) return nullptr;
    const Elf_Internal_Phdr *phdrs = h.phdrs.get();
    const unsigned int phnum = h.ehdr.e_phnum;

    kix_vma contents_size = 0;
    kix_vma loadbase = ehdr_vma;
    bool loadbase_set = false;
    const Elf_Internal_Phdr *last = nullptr;
    for (unsigned int i = 0; i < phnum; i++) {
      const Elf_Internal_Phdr *p = &phdrs[i];
      if (p->p_type != PT_LOAD) continue;
      contents_size = std::max(contents_size, segment_end(p));
      // The segment that maps the ELF header tells where the file's
      // address 0 lies in memory.
      if (!loadbase_set && align_down(p->p_offset, p->p_align) == 0) {
        loadbase = ehdr_vma - align_down(p->p_vaddr, p->p_align);
        loadbase_set = true;
      }
      last = p;
    }
    if (!last) {
      wrong_format();
      return nullptr;
    }

    // The zeros after the last segment's data are no part of the file,
    // unless the section headers lie among them.
    const kix_vma last_end = last->p_offset + last->p_filesz;
    const kix_vma shdr_end = saturating_add(h.ehdr.e_shoff, kix_vma{h.ehdr.e_shnum} * h.ehdr.e_shentsize);
    if (contents_size > last_end && contents_size >= shdr_end)
      contents_size = std::max(last_end, shdr_end);
    else
      contents_size = last_end;
    // The image always starts with an ELF header.
    const kix_vma image_size = std::max<kix_vma>(contents_size, sizeof h.x_ehdr);

    kix_unique_ptr<kix_byte> image(static_cast<kix_byte *>(kix_zmalloc(image_size)));
    if (!image) {
      kix_set_error(kix_error_no_memory);
      return nullptr;
    }
    for (unsigned int i = 0; i < phnum; i++) {
      const Elf_Internal_Phdr *p = &phdrs[i];
      if (p->p_type != PT_LOAD) continue;
      const kix_vma start = align_down(p->p_offset, p->p_align);
      const kix_vma end = std::min(segment_end(p), contents_size);
      // A segment that starts at or past the end of the image has nothing
      // in it.
      if (start >= end) continue;
      if (!read_memory(read, align_down(loadbase + p->p_vaddr, p->p_align), image.get() + start, end - start))
        return nullptr;
    }

    // Section headers left out of the image must not be looked for.
    if (contents_size < shdr_end) {
      std::memset(h.x_ehdr.e_shoff, 0, sizeof h.x_ehdr.e_shoff);
      std::memset(h.x_ehdr.e_shnum, 0, sizeof h.x_ehdr.e_shnum);
      std::memset(h.x_ehdr.e_shstrndx, 0, sizeof h.x_ehdr.e_shstrndx);
    }
    std::memcpy(image.get(), &h.x_ehdr, sizeof h.x_ehdr);

    kix *nkix = descriptor_for_image(templ, std::move(image), image_size);
    if (!nkix) {
      kix_set_error(kix_error_no_memory);
      return nullptr;
    }
    if (loadbasep) *loadbasep = loadbase;
    return nkix;
  }
};

template struct elf_memimage<32>;
template struct elf_memimage<64>;

}  // namespace

kix *_kix_elf32_kix_from_remote_memory(kix *templ, kix_vma ehdr_vma, kix_vma *loadbasep,
                                       read_memory_fn read) {
  return elf_memimage<32>::from_remote_memory(templ, ehdr_vma, loadbasep, read);
}
kix *_kix_elf64_kix_from_remote_memory(kix *templ, kix_vma ehdr_vma, kix_vma *loadbasep,
                                       read_memory_fn read) {
  return elf_memimage<64>::from_remote_memory(templ, ehdr_vma, loadbasep, read);
}

kix *kix_elf_kix_from_remote_memory(kix *templ, kix_vma ehdr_vma, kix_vma *loadbasep, read_memory_fn read) {
  const elf_backend_data *bed =
      templ->xvec->flavour == kix_target_elf_flavour ? get_elf_backend_data(templ) : nullptr;
  if (!bed || !bed->elf_backend_kix_from_remote_memory) {
    kix_set_error(kix_error_invalid_operation);
    return nullptr;
  }
  return bed->elf_backend_kix_from_remote_memory(templ, ehdr_vma, loadbasep, read);
}
