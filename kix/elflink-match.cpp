// Whether two sections define the same symbols, so that relocations
// against a discarded copy may go to the kept one; and the kept section a
// discarded one stands for.  An input's defined symbols are cached once,
// grouped by section index, to make repeated questions cheap.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elf-link.h"

namespace {

// The tdata check matters because callers go straight on to elf_tdata fields such as symtab_hdr
// and symbuf, which need ELF data attached to the descriptor.
bool is_elf(const kix *akix) {
  return akix != nullptr && akix->xvec->flavour == kix_target_elf_flavour && akix->tdata.any != nullptr;
}

// The head of section index SHNDX in a symbol buffer, or null.
elf_symbuf_head *find_head(elf_symbuf_head *ssymbuf, unsigned int shndx) {
  // A binary search. Record 0 of the buffer is a header whose count is the number of heads; the
  // heads follow it in rising st_shndx order. With heads 1, 4, 7, 9 and SHNDX 5, the first probe
  // is 7, leaving n = 2; the next is 4, leaving n = 0, so the result is null.
  elf_symbuf_head *lo = ssymbuf + 1;
  std::size_t n = ssymbuf->count;
  while (n > 0) {
    const std::size_t half = n / 2;
    elf_symbuf_head *mid = lo + half;
    if (mid->st_shndx == shndx) return mid;
    if (mid->st_shndx < shndx) {
      lo = mid + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return nullptr;
}

// Whether two name-sorted lists agree symbol by symbol.
template <class GetInfo>
bool same_symbols(std::vector<elf_symbol> &a, std::vector<elf_symbol> &b, GetInfo info_of) {
  // Both lists must already have the same length, since the loop below indexes B by A's size. The
  // sort reorders the callers' vectors in place.
  std::qsort(a.data(), a.size(), sizeof(elf_symbol), elf_sym_name_compare);
  std::qsort(b.data(), b.size(), sizeof(elf_symbol), elf_sym_name_compare);
  for (std::size_t i = 0; i < a.size(); i++) {
    unsigned char ia, oa, ib, ob;
    info_of(a[i], &ia, &oa);
    info_of(b[i], &ib, &ob);
    // Type and binding, the other byte and the name must all agree. Values and sizes play no part.
    // The string comparison comes last because it costs the most.
    if (ia != ib || oa != ob || std::strcmp(a[i].name, b[i].name) != 0) return false;
  }
  return true;
}

// The symbols of one section from the cached buffer; false when a name
// cannot be read.
bool symbols_from_head(kix *akix, const elf_symbuf_head *head, std::vector<elf_symbol> &out) {
  // sh_link of a symbol table header is the section index of its string table.
  const unsigned int strndx = elf_tdata(akix)->symtab_hdr.sh_link;
  out.resize(head->count);
  for (std::size_t i = 0; i < head->count; i++) {
    elf_symbuf_symbol *ssym = head->ssym + i;
    const char *name =
        kix_elf_string_from_elf_section(akix, strndx, static_cast<unsigned int>(ssym->st_name));
    if (name == nullptr) return false;
    // The entry points into the cached buffer, so OUT is usable only as long as that buffer. The
    // callback given to same_symbols must read this same member of u.
    out[i].u.ssym = ssym;
    out[i].name = name;
  }
  return true;
}

// The uncached counterpart of symbols_from_head: it scans the whole table for each question and
// appends to OUT, which must therefore start empty. Entries point into ISYMBUF.
bool symbols_from_table(kix *akix, Elf_Internal_Sym *isymbuf, std::size_t symcount, unsigned int shndx,
                        std::vector<elf_symbol> &out) {
  const unsigned int strndx = elf_tdata(akix)->symtab_hdr.sh_link;
  for (std::size_t i = 0; i < symcount; i++) {
    Elf_Internal_Sym *isym = isymbuf + i;
    if (isym->st_shndx != shndx) continue;
    const char *name = kix_elf_string_from_elf_section(akix, strndx, isym->st_name);
    if (name == nullptr) return false;
    elf_symbol s;
    s.u.isym = isym;
    s.name = name;
    out.push_back(s);
  }
  return true;
}

bool match_by_buffers(kix *kix1, elf_symbuf_head *ssymbuf1, unsigned int shndx1, kix *kix2,
                      elf_symbuf_head *ssymbuf2, unsigned int shndx2) {
  const elf_symbuf_head *head1 = find_head(ssymbuf1, shndx1);
  const elf_symbuf_head *head2 = find_head(ssymbuf2, shndx2);
  // Comparing the counts first avoids reading any names when the sections cannot match, and gives
  // same_symbols the equal lengths it needs.
  if (head1 == nullptr || head2 == nullptr || head1->count == 0 || head1->count != head2->count) return false;
  std::vector<elf_symbol> a, b;
  if (!symbols_from_head(kix1, head1, a) || !symbols_from_head(kix2, head2, b)) return false;
  return same_symbols(a, b, [](const elf_symbol &s, unsigned char *info, unsigned char *other) {
    *info = s.u.ssym->st_info;
    *other = s.u.ssym->st_other;
  });
}

bool match_by_tables(kix *kix1, Elf_Internal_Sym *isymbuf1, std::size_t symcount1, unsigned int shndx1,
                     kix *kix2, Elf_Internal_Sym *isymbuf2, std::size_t symcount2, unsigned int shndx2) {
  std::vector<elf_symbol> a, b;
  if (!symbols_from_table(kix1, isymbuf1, symcount1, shndx1, a) ||
      !symbols_from_table(kix2, isymbuf2, symcount2, shndx2, b))
    return false;
  // Two sections without symbols do not match: nothing would show that they hold the same thing.
  if (a.empty() || a.size() != b.size()) return false;
  return same_symbols(a, b, [](const elf_symbol &s, unsigned char *info, unsigned char *other) {
    *info = s.u.isym->st_info;
    *other = s.u.isym->st_other;
  });
}

// The count covers the whole table, undefined symbols and the null entry included. For example,
// sh_size 240 with 24-byte entries gives 10.
std::size_t symbol_count(kix *akix) {
  const Elf_Internal_Shdr &hdr = elf_tdata(akix)->symtab_hdr;
  const unsigned int size = get_elf_backend_data(akix)->s->sizeof_sym;
  return static_cast<std::size_t>(hdr.sh_size / size);
}

// The member of GROUP whose symbols match those of SEC.
asection *match_group_member(asection *sec, asection *group, kix_link_info *info) {
  asection *first = elf_next_in_group(group);
  // The members may form a ring, so the walk ends on returning to the first one as well as on
  // null.
  for (asection *s = first; s != nullptr;) {
    if (kix_elf_match_symbols_in_sections(s, sec, info)) return s;
    s = elf_next_in_group(s);
    if (s == first) break;
  }
  return nullptr;
}

// A nonzero rawsize takes precedence: rawsize 64 with size 48 counts as 64.
kix_size_type section_size(const asection *s) {
  return s->rawsize != 0 ? s->rawsize : s->size;
}

}  // namespace

// The elements are pointers to symbols, hence the double indirection. Ties are left in no
// particular order, which is harmless because same_symbols sorts each group again by name.
int elf_sort_elf_symbol(const void *arg1, const void *arg2) {
  const Elf_Internal_Sym *s1 = *static_cast<const Elf_Internal_Sym *const *>(arg1);
  const Elf_Internal_Sym *s2 = *static_cast<const Elf_Internal_Sym *const *>(arg2);
  if (s1->st_shndx != s2->st_shndx) return s1->st_shndx < s2->st_shndx ? -1 : 1;
  return 0;
}

// Here the elements are the elf_symbol records themselves, not pointers to them.
int elf_sym_name_compare(const void *arg1, const void *arg2) {
  const elf_symbol *s1 = static_cast<const elf_symbol *>(arg1);
  const elf_symbol *s2 = static_cast<const elf_symbol *>(arg2);
  return std::strcmp(s1->name, s2->name);
}

// Builds one block: a header, one head for each distinct section index, then the symbols grouped
// in head order. Symbols with indices 5, 0, 2, 5 lose the undefined one and sort to 2, 5, 5,
// giving two heads with counts 1 and 2 after the header. Returns null when memory runs out.
elf_symbuf_head *elf_create_symbuf(std::size_t symcount, Elf_Internal_Sym *isymbuf) {
  std::vector<Elf_Internal_Sym *> ind;
  for (std::size_t i = 0; i < symcount; i++)
    if (isymbuf[i].st_shndx != SHN_UNDEF) ind.push_back(isymbuf + i);
  std::qsort(ind.data(), ind.size(), sizeof(Elf_Internal_Sym *), elf_sort_elf_symbol);

  std::size_t shndx_count = 0;
  for (std::size_t i = 0; i < ind.size(); i++)
    if (i == 0 || ind[i]->st_shndx != ind[i - 1]->st_shndx) shndx_count++;

  // The extra head is the header that find_head steps over.
  const std::size_t heads_bytes = (shndx_count + 1) * sizeof(elf_symbuf_head);
  const std::size_t total = heads_bytes + ind.size() * sizeof(elf_symbuf_symbol);
  auto *ssymbuf = static_cast<elf_symbuf_head *>(kix_malloc(total));
  if (ssymbuf == nullptr) return nullptr;

  ssymbuf->ssym = nullptr;
  ssymbuf->count = shndx_count;
  ssymbuf->st_shndx = 0;
  auto *ssym = reinterpret_cast<elf_symbuf_symbol *>(reinterpret_cast<char *>(ssymbuf) + heads_bytes);
  elf_symbuf_head *head = ssymbuf;
  for (std::size_t i = 0; i < ind.size(); i++, ssym++) {
    if (i == 0 || ind[i]->st_shndx != ind[i - 1]->st_shndx) {
      head++;
      head->ssym = ssym;
      head->count = 0;
      head->st_shndx = ind[i]->st_shndx;
    }
    // The fields are copied rather than pointed to, because the caller frees the raw table on
    // return while this buffer stays cached.
    ssym->st_name = ind[i]->st_name;
    ssym->st_info = ind[i]->st_info;
    ssym->st_other = ind[i]->st_other;
    head->count++;
  }
  KIX_ASSERT(static_cast<std::size_t>(head - ssymbuf) == shndx_count &&
             reinterpret_cast<char *>(ssym) - reinterpret_cast<char *>(ssymbuf) ==
                 static_cast<std::ptrdiff_t>(total));
  return ssymbuf;
}

// Answers false whenever the question cannot be settled, including read failures. It prefers the
// cached buffers of both inputs and falls back to scanning both raw tables; the two forms are
// never mixed in one comparison.
kix_boolean kix_elf_match_symbols_in_sections(asection *sec1, asection *sec2, kix_link_info *info) {
  kix *kix1 = sec1->owner;
  kix *kix2 = sec2->owner;
  if (!is_elf(kix1) || !is_elf(kix2)) return false;
  if (sec1->used_by_kix == nullptr || sec2->used_by_kix == nullptr) return false;
  if (elf_section_type(sec1) != elf_section_type(sec2)) return false;
  const unsigned int shndx1 = _kix_elf_section_from_kix_section(kix1, sec1);
  const unsigned int shndx2 = _kix_elf_section_from_kix_section(kix2, sec2);
  if (shndx1 == SHN_BAD || shndx2 == SHN_BAD) return false;
  const std::size_t symcount1 = symbol_count(kix1);
  const std::size_t symcount2 = symbol_count(kix2);
  if (symcount1 == 0 || symcount2 == 0) return false;

  // Without link information the buffers are cached too. When memory is to be saved no new buffer
  // is built, but existing ones are still used.
  const bool keep = info == nullptr || !info->reduce_memory_overheads;
  auto *ssymbuf1 = static_cast<elf_symbuf_head *>(elf_tdata(kix1)->symbuf);
  // The raw tables last only for this call; the buffers built from them are kept in the inputs'
  // ELF data.
  kix_unique_ptr<Elf_Internal_Sym> isymbuf1, isymbuf2;

  if (ssymbuf1 == nullptr) {
    isymbuf1.reset(
        kix_elf_get_elf_syms(kix1, &elf_tdata(kix1)->symtab_hdr, symcount1, 0, nullptr, nullptr, nullptr));
    if (isymbuf1 == nullptr) return false;
    if (keep) {
      ssymbuf1 = elf_create_symbuf(symcount1, isymbuf1.get());
      elf_tdata(kix1)->symbuf = ssymbuf1;
    }
  }
  // Looked at only now: both sections may belong to one input.
  auto *ssymbuf2 = static_cast<elf_symbuf_head *>(elf_tdata(kix2)->symbuf);
  // The second raw table is needed even if its buffer is cached when the first input has none,
  // since the fallback works on raw tables on both sides.
  if (ssymbuf1 == nullptr || ssymbuf2 == nullptr) {
    isymbuf2.reset(
        kix_elf_get_elf_syms(kix2, &elf_tdata(kix2)->symtab_hdr, symcount2, 0, nullptr, nullptr, nullptr));
    if (isymbuf2 == nullptr) return false;
    // A second buffer is of use now only if the first exists.
    if (ssymbuf1 != nullptr && keep) {
      ssymbuf2 = elf_create_symbuf(symcount2, isymbuf2.get());
      elf_tdata(kix2)->symbuf = ssymbuf2;
    }
  }

  if (ssymbuf1 != nullptr && ssymbuf2 != nullptr)
    return match_by_buffers(kix1, ssymbuf1, shndx1, kix2, ssymbuf2, shndx2);

  // A cached buffer without its raw table: read the table after all.
  if (isymbuf1 == nullptr) {
    isymbuf1.reset(
        kix_elf_get_elf_syms(kix1, &elf_tdata(kix1)->symtab_hdr, symcount1, 0, nullptr, nullptr, nullptr));
    if (isymbuf1 == nullptr) return false;
  }
  return match_by_tables(kix1, isymbuf1.get(), symcount1, shndx1, kix2, isymbuf2.get(), symcount2, shndx2);
}

// Stores its answer back in kept_section. A group is thus replaced by its matching member, and a
// failed match by null, so later calls do not search the group again.
asection *_kix_elf_check_kept_section(asection *section, kix_link_info *info) {
  asection *kept = section->kept_section;
  if (kept == nullptr) return nullptr;
  if ((kept->flags & SEC_GROUP) != 0) kept = match_group_member(section, kept, info);
  // Relocations keep their offsets when redirected, so a kept section of another size cannot stand
  // in for this one.
  if (kept != nullptr && section_size(section) != section_size(kept)) kept = nullptr;
  section->kept_section = kept;
  return kept;
}

// Unlike the symbol match, this answers true when a section is null or either file is not ELF:
// types are compared only where both sides have one.
kix_boolean _kix_elf_match_sections_by_type(kix *akix, const asection *asec, kix *bkix,
                                            const asection *bsec) {
  if (asec == nullptr || bsec == nullptr || akix->xvec->flavour != kix_target_elf_flavour ||
      bkix->xvec->flavour != kix_target_elf_flavour)
    return true;
  return elf_section_type(asec) == elf_section_type(bsec);
}
