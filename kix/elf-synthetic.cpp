// Symbols the ELF vectors make up: one per PLT entry, named after the
// dynamic symbol its PLT relocation resolves.  Also the generic test of
// which ELF symbol types are functions, and the OSABI stamping of output
// headers.
#include <cstdlib>
#include <cstring>

#include "elf-kix.h"

kix_boolean _kix_elf_is_function_type(unsigned int type) {
  return type == STT_FUNC || type == STT_GNU_IFUNC;
}

void _kix_elf_set_osabi(kix *akix, kix_link_info *) {
  Elf_Internal_Ehdr *ehdr = elf_elfheader(akix);
  const int osabi = get_elf_backend_data(akix)->elf_osabi;
  ehdr->e_ident[EI_OSABI] = static_cast<unsigned char>(osabi);
  // Indirect functions and unique symbols mean nothing to a loader that
  // was promised no OS extensions.
  if (osabi == ELFOSABI_NONE && elf_tdata(akix)->has_gnu_symbols) ehdr->e_ident[EI_OSABI] = ELFOSABI_GNU;
}

// ===========================================================================
// The PLT relocation section, shared with the back ends that recognise
// their PLT entries themselves.

kix_boolean _kix_elf_is_plt_reloc_section(kix *akix, const asection *relplt, kix_boolean rela_allowed) {
  if (!relplt || elf_dynsymtab(akix) == 0) return false;
  const Elf_Internal_Shdr *hdr = &elf_section_data(relplt)->this_hdr;
  if (hdr->sh_link != elf_dynsymtab(akix)) return false;
  return hdr->sh_type == SHT_REL || (rela_allowed && hdr->sh_type == SHT_RELA);
}

long _kix_elf_slurp_plt_relocs(kix *akix, asection *relplt, asymbol **dynsyms) {
  if (!get_elf_backend_data(akix)->s->slurp_reloc_table(akix, relplt, dynsyms, true)) return -1;
  const Elf_Internal_Shdr *hdr = &elf_section_data(relplt)->this_hdr;
  // The reader made room for exactly the records the header describes; a
  // section size that says more (or an empty table) must not lead past them.
  if (hdr->sh_entsize == 0 || !relplt->relocation) return 0;
  const kix_size_type size = relplt->size < hdr->sh_size ? relplt->size : hdr->sh_size;
  return static_cast<long>(size / hdr->sh_entsize);
}

namespace {

const char *relplt_section_name(const elf_backend_data *bed) {
  if (bed->relplt_name) return bed->relplt_name;
  return bed->rela_plts_and_copies_p ? ".rela.plt" : ".rel.plt";
}

const char *symbol_name(const arelent *rel) {
  const char *name = (*rel->sym_ptr_ptr)->name;
  return name ? name : "";
}

// "+0x" and the hexadecimal digits of the widest vma of the class.
kix_size_type addend_room(const kix *akix) {
  return get_elf_backend_data(akix)->s->elfclass == ELFCLASS64 ? 19 : 11;
}

kix_size_type block_size(kix *akix, const arelent *relocs, long count, unsigned int step) {
  kix_size_type size = static_cast<kix_size_type>(count) * sizeof(asymbol);
  for (long i = 0; i < count; i++) {
    const arelent *p = relocs + static_cast<kix_size_type>(i) * step;
    size += std::strlen(symbol_name(p)) + sizeof "@plt";
    if (p->addend != 0) size += addend_room(akix);
  }
  return size;
}

// Writes NAME, "+0x" and the addend when there is one, and "@plt"; answers
// the first byte after the terminator.
char *write_plt_name(kix *akix, char *out, const arelent *p) {
  const char *name = symbol_name(p);
  const std::size_t len = std::strlen(name);
  std::memcpy(out, name, len);
  out += len;
  if (p->addend != 0) {
    char digits[32];
    kix_sprintf_vma(akix, digits, p->addend);
    const char *d = digits;
    while (*d == '0' && d[1] != 0) d++;
    *out++ = '+';
    *out++ = '0';
    *out++ = 'x';
    const std::size_t n = std::strlen(d);
    std::memcpy(out, d, n);
    out += n;
  }
  std::memcpy(out, "@plt", sizeof "@plt");
  return out + sizeof "@plt";
}

void make_plt_symbol(kix *akix, asymbol *s, const arelent *p, asection *plt, kix_vma addr, const char *name) {
  *s = **p->sym_ptr_ptr;
  // A relocation with a damaged symbol index names the shared absolute
  // symbol, which belongs to no descriptor.
  s->the_kix = akix;
  if (!(s->flags & KIX_SYM_LOCAL)) s->flags |= KIX_SYM_GLOBAL;
  s->flags |= KIX_SYM_SYNTHETIC;
  s->section = plt;
  s->value = addr - plt->vma;
  s->udata.p = nullptr;
  s->name = name;
}

}  // namespace

long _kix_elf_get_synthetic_symtab(kix *akix, long, asymbol **, long dynsymcount, asymbol **dynsyms,
                                   asymbol **ret) {
  *ret = nullptr;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (!(akix->flags & (EXEC_P | DYNAMIC)) || dynsymcount <= 0 || !bed->plt_sym_val) return 0;
  asection *relplt = kix_get_section_by_name(akix, relplt_section_name(bed));
  if (!_kix_elf_is_plt_reloc_section(akix, relplt, true)) return 0;
  asection *plt = kix_get_section_by_name(akix, ".plt");
  if (!plt) return 0;

  const long count = _kix_elf_slurp_plt_relocs(akix, relplt, dynsyms);
  if (count < 0) return -1;
  if (count == 0) return 0;
  const unsigned int step = bed->s->int_rels_per_ext_rel;
  const arelent *relocs = relplt->relocation;
  kix_unique_ptr<asymbol> syms(static_cast<asymbol *>(kix_malloc(block_size(akix, relocs, count, step))));
  if (!syms) return -1;

  char *names = reinterpret_cast<char *>(syms.get() + count);
  long n = 0;
  for (long i = 0; i < count; i++) {
    const arelent *p = relocs + static_cast<kix_size_type>(i) * step;
    const kix_vma addr = bed->plt_sym_val(static_cast<kix_vma>(i), plt, p);
    // All ones: the back end knows no entry for this relocation.
    if (addr == static_cast<kix_vma>(-1)) continue;
    const char *name = names;
    names = write_plt_name(akix, names, p);
    make_plt_symbol(akix, &syms.get()[n++], p, plt, addr, name);
  }
  if (n == 0) return 0;
  // The block of symbols and names is the caller's to free.
  *ret = syms.release();
  return n;
}
