// The MIPS final link: the work around the ELF final link that only a MIPS
// output needs.  GOT symbols go last in the dynamic symbol table, la25
// stubs get their words, GP is settled, the inputs' register masks, .mdebug
// debug data and small-data tables are merged into one record each, and
// the run-time procedure table of IRIX shared objects is built; what this
// computes is written once the ELF final link has laid the file out.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elfxx-mips-link.h"

namespace {

// ECOFF storage classes the library's enumeration leaves out.
enum : unsigned int {
  sc_sdata = 13,
  sc_sbss = 14,
  sc_rdata = 15,
  sc_sundefined = 21,
  sc_init = 22,
  sc_fini = 26,
};

constexpr kix_size_type rtproc_record_size = 40;
constexpr char no_name_procedure[] = "static procedure (no name)";

// A link order's input section, or null for a data fill; any other kind
// cannot appear in the sections merged here.
asection *link_order_input(kix_link_order *p) {
  if (p->type == kix_indirect_link_order) return p->u.indirect.section;
  if (p->type != kix_data_link_order) _kix_abort(__FILE__, __LINE__, "_kix_mips_elf_final_link");
  return nullptr;
}

elf_link_hash_entry *defined_symbol(kix_link_info *info, const char *name) {
  elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), name, false, false, true);
  if (h == nullptr || (h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak))
    return nullptr;
  return h;
}

kix_vma symbol_address(const elf_link_hash_entry *h) {
  const asection *s = h->root.u.def.section;
  return h->root.u.def.value + s->output_offset + (s->output_section ? s->output_section->vma : 0);
}

// GP, when no one has set it: the "_gp" symbol, VxWorks' GOT symbol, or
// in a relocatable link 0x7ff0 past the lowest GP-relative section.
void settle_gp(kix *output, kix_link_info *info, mips_elf_link_hash_table *htab) {
  if (_kix_get_gp_value(output) != 0) return;
  elf_link_hash_entry *h = defined_symbol(info, "_gp");
  if (h == nullptr && htab->is_vxworks) h = defined_symbol(info, "_GLOBAL_OFFSET_TABLE_");
  if (h != nullptr) {
    _kix_set_gp_value(output, symbol_address(h));
    return;
  }
  if (!info->relocatable) return;
  kix_vma lo = ~static_cast<kix_vma>(0);
  for (asection *o = output->sections; o != nullptr; o = o->next)
    if (o->used_by_kix != nullptr && (elf_section_flags(o) & SHF_MIPS_GPREL) != 0 && o->vma < lo) lo = o->vma;
  _kix_set_gp_value(output, lo + (htab->is_vxworks ? 0 : 0x7ff0));
}

void remove_section(kix *output, asection *o) {
  if (o->prev != nullptr)
    o->prev->next = o->next;
  else
    output->sections = o->next;
  if (o->next != nullptr)
    o->next->prev = o->prev;
  else
    output->section_last = o->prev;
  --output->section_count;
}

// The .mdebug accumulation of one final link, freed on every way out.
class mdebug_merge {
 public:
  mdebug_merge(kix *output, kix_link_info *info) : output_(output), info_(info) {}
  ~mdebug_merge() {
    if (handle_ != nullptr) kix_ecoff_debug_free(handle_, output_, &debug_, swap_, info_);
    // The external symbols and their names grow by reallocation, outside
    // the accumulation's pool.
    std::free(debug_.external_ext);
    std::free(debug_.ssext);
  }
  mdebug_merge(const mdebug_merge &) = delete;
  mdebug_merge &operator=(const mdebug_merge &) = delete;

  bool merge(asection *o, mips_elf_link_hash_table *htab);
  bool write() {
    return section_ == nullptr ||
           kix_ecoff_write_accumulated_debug(handle_, output_, &debug_, swap_, info_, section_->filepos);
  }

 private:
  bool add_section_symbols();
  bool add_input(asection *input_section);
  bool make_procedure_table();

  kix *output_;
  kix_link_info *info_;
  const ecoff_debug_swap *swap_ = nullptr;
  ecoff_debug_info debug_{};
  void *handle_ = nullptr;
  asection *section_ = nullptr;
};

// One external symbol per standard section, so that the debugger can
// place addresses; a missing section takes the end of the one before.
bool mdebug_merge::add_section_symbols() {
  static const struct {
    const char *name;
    unsigned int sc;
  } sections[] = {{".text", scText},     {".init", sc_init},   {".fini", sc_fini}, {".data", scData},
                  {".rodata", sc_rdata}, {".sdata", sc_sdata}, {".sbss", sc_sbss}, {".bss", scBss}};
  kix_vma last = 0;
  for (const auto &sec : sections) {
    EXTR esym{};
    esym.ifd = -1;
    esym.asym.iss = -1;
    esym.asym.st = stLocal;
    esym.asym.sc = sec.sc;
    esym.asym.index = indexNil;
    asection *s = kix_get_section_by_name(output_, sec.name);
    if (s != nullptr) {
      esym.asym.value = s->vma;
      last = s->vma + s->size;
    } else {
      esym.asym.value = last;
    }
    if (!kix_ecoff_debug_one_external(output_, &debug_, swap_, sec.name, &esym)) return false;
  }
  return true;
}

bool mdebug_merge::add_input(asection *input_section) {
  kix *input = input_section->owner;
  // Only MIPS ELF inputs carry ECOFF debug data here.
  if (input->xvec->flavour != kix_target_elf_flavour) return true;
  const ecoff_debug_swap *input_swap = get_elf_backend_data(input)->elf_backend_ecoff_debug_swap;
  if (input_swap == nullptr) return true;

  ecoff_debug_info input_debug{};
  if (!_kix_mips_elf_read_ecoff_info(input, input_section, &input_debug)) return false;
  const bool ok =
      kix_ecoff_debug_accumulate(handle_, output_, &debug_, swap_, input, &input_debug, input_swap, info_);
  if (ok) mips_elf_take_input_externals(info_, input, &input_debug, input_swap);
  _kix_ecoff_free_debug_info(&input_debug);
  // The ELF link must not copy the section on its own.
  input_section->flags &= ~SEC_HAS_CONTENTS;
  return ok;
}

bool mdebug_merge::make_procedure_table() {
  asection *rtproc = kix_get_section_by_name(output_, ".rtproc");
  if (rtproc == nullptr) {
    rtproc = kix_make_section_with_flags(
        output_, ".rtproc", SEC_HAS_CONTENTS | SEC_READONLY | SEC_IN_MEMORY | SEC_LINKER_CREATED);
    if (rtproc == nullptr) return false;
    rtproc->alignment_power = 4;
  }
  return mips_elf_create_procedure_table(handle_, output_, info_, rtproc, &debug_);
}

bool mdebug_merge::merge(asection *o, mips_elf_link_hash_table *htab) {
  swap_ = get_elf_backend_data(output_)->elf_backend_ecoff_debug_swap;
  if (swap_ == nullptr) return false;
  debug_.symbolic_header.magic = swap_->sym_magic;
  debug_.symbolic_header.vstamp = 0;
  handle_ = kix_ecoff_debug_init(output_, &debug_, swap_, info_);
  if (handle_ == nullptr || !add_section_symbols()) return false;

  for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
    asection *input_section = link_order_input(p);
    if (input_section != nullptr && !add_input(input_section)) return false;
  }

  if (mips_elf_irix_compat(output_) != ict_none && info_->shared && !make_procedure_table()) return false;

  extsym_info einfo{output_, info_, &debug_, swap_, false};
  mips_elf_link_hash_traverse(htab, mips_elf_output_extsym, &einfo);
  if (einfo.failed) return false;

  o->size = kix_ecoff_debug_size(output_, &debug_, swap_);
  o->map_head.link_order = nullptr;
  section_ = o;
  return true;
}

}  // namespace

// ===========================================================================
// Dynamic symbol order.

kix_boolean mips_elf_sort_hash_table_f(mips_elf_link_hash_entry *h, void *data) {
  mips_elf_hash_sort_data *hsd = static_cast<mips_elf_hash_sort_data *>(data);
  if (h->root.dynindx == -1) return true;
  switch (h->global_got_area) {
    case GGA_NONE:
      h->root.dynindx = hsd->max_non_got_dynindx++;
      break;
    case GGA_NORMAL:
      h->root.dynindx = --hsd->min_got_dynindx;
      hsd->low = &h->root;
      break;
    case GGA_RELOC_ONLY:
      if (hsd->max_unref_got_dynindx == hsd->min_got_dynindx) hsd->low = &h->root;
      h->root.dynindx = hsd->max_unref_got_dynindx++;
      break;
  }
  return true;
}

kix_boolean mips_elf_sort_hash_table(kix *output, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr) return false;
  mips_got_info *g = htab->got_info;
  if (htab->root.dynsymcount == 0 || g == nullptr) return true;

  // Section symbols and symbols without a global GOT entry first, then the
  // normal GOT symbols, then those that only dynamic relocations need: the
  // dynamic linker maps .dynsym from DT_MIPS_GOTSYM on to the GOT.
  const long count = static_cast<long>(htab->root.dynsymcount);
  mips_elf_hash_sort_data hsd{};
  hsd.max_unref_got_dynindx = hsd.min_got_dynindx = count - static_cast<long>(g->reloc_only_gotno);
  hsd.max_non_got_dynindx = static_cast<long>(count_section_dynsyms(output, info)) + 1;
  mips_elf_link_hash_traverse(htab, mips_elf_sort_hash_table_f, &hsd);

  KIX_ASSERT(hsd.max_non_got_dynindx <= hsd.min_got_dynindx);
  KIX_ASSERT(hsd.max_unref_got_dynindx == count);
  KIX_ASSERT(count - hsd.min_got_dynindx == static_cast<long>(g->global_gotno));
  htab->global_gotsym = hsd.low;
  return true;
}

// ===========================================================================
// .reginfo and .gptab.

kix_boolean mips_elf_merge_reginfo(kix *output, asection *o, Elf32_RegInfo *reginfo) {
  *reginfo = Elf32_RegInfo{};
  for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
    asection *input_section = link_order_input(p);
    if (input_section == nullptr) continue;
    kix *input = input_section->owner;
    Elf32_External_RegInfo ext;
    if (!kix_get_section_contents(input, input_section, &ext, 0, sizeof ext)) return false;
    Elf32_RegInfo sub;
    kix_mips_elf32_swap_reginfo_in(input, &ext, &sub);
    reginfo->ri_gprmask |= sub.ri_gprmask;
    for (int i = 0; i < 4; i++) reginfo->ri_cprmask[i] |= sub.ri_cprmask[i];
    // The merged record replaces the inputs' contents.
    input_section->flags &= ~SEC_HAS_CONTENTS;
  }
  KIX_ASSERT(o->size == sizeof(Elf32_External_RegInfo));
  o->map_head.link_order = nullptr;
  (void)output;
  return true;
}

int gptab_compare(const void *p1, const void *p2) {
  const Elf32_gptab *a = static_cast<const Elf32_gptab *>(p1);
  const Elf32_gptab *b = static_cast<const Elf32_gptab *>(p2);
  return static_cast<int>(a->gt_entry.gt_g_value - b->gt_entry.gt_g_value);
}

namespace {

// Adds one input entry to TAB: sizes count cumulatively, so every limit at
// or above VAL gains the bytes that this limit adds over the previous one.
void add_gptab_entry(std::vector<Elf32_gptab> &tab, std::uint32_t val, std::uint32_t add) {
  bool exact = false;
  std::size_t below = 0;  // 0: none
  for (std::size_t look = 1; look < tab.size(); look++) {
    const std::uint32_t g = tab[look].gt_entry.gt_g_value;
    if (g >= val) tab[look].gt_entry.gt_bytes += add;
    if (g == val) exact = true;
    if (g < val && (below == 0 || g > tab[below].gt_entry.gt_g_value)) below = look;
  }
  if (exact) return;
  Elf32_gptab entry{};
  entry.gt_entry.gt_g_value = val;
  entry.gt_entry.gt_bytes = add;
  if (below != 0) entry.gt_entry.gt_bytes += tab[below].gt_entry.gt_bytes;
  tab.push_back(entry);
}

}  // namespace

kix_boolean mips_elf_merge_gptab(kix *output, kix_link_info *info, asection *o) {
  // A final link keeps no small-data tables.
  if (!info->relocatable) {
    for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      asection *input_section = link_order_input(p);
      if (input_section != nullptr) input_section->flags &= ~SEC_HAS_CONTENTS;
    }
    remove_section(output, o);
    return true;
  }

  const bool sdata = std::strcmp(o->name, ".gptab.sdata") == 0;
  if (!sdata && std::strcmp(o->name, ".gptab.sbss") != 0) {
    (*_kix_error_handler)(_("%s: illegal section name `%s'"), output->filename, o->name);
    kix_set_error(kix_error_nonrepresentable_section);
    return false;
  }
  // The table describes the section its name ends with; without that
  // section it describes the one the small data joined.
  if (kix_get_section_by_name(output, o->name + 6) == nullptr) {
    o->name = sdata ? ".gptab.data" : ".gptab.bss";
    KIX_ASSERT(kix_get_section_by_name(output, o->name + 6) != nullptr);
  }

  std::vector<Elf32_gptab> tab(1);
  tab[0].gt_header.gt_current_g_value = kix_get_gp_size(output);
  tab[0].gt_header.gt_unused = 0;
  for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
    asection *input_section = link_order_input(p);
    if (input_section == nullptr) continue;
    kix *input = input_section->owner;
    const kix_size_type size = input_section->rawsize ? input_section->rawsize : input_section->size;
    std::uint32_t last = 0;
    // Entries follow the input's own header record.
    for (kix_size_type off = sizeof(Elf32_External_gptab); off + sizeof(Elf32_External_gptab) <= size;
         off += sizeof(Elf32_External_gptab)) {
      Elf32_External_gptab ext;
      if (!kix_get_section_contents(input, input_section, &ext, static_cast<file_ptr>(off), sizeof ext))
        return false;
      const std::uint32_t val = static_cast<std::uint32_t>(input->xvec->kix_h_getx32(ext.gt_entry_a));
      const std::uint32_t bytes = static_cast<std::uint32_t>(input->xvec->kix_h_getx32(ext.gt_entry_b));
      add_gptab_entry(tab, val, bytes - last);
      last = bytes;
    }
    input_section->flags &= ~SEC_HAS_CONTENTS;
  }
  if (tab.size() > 2) std::qsort(tab.data() + 1, tab.size() - 1, sizeof(Elf32_gptab), gptab_compare);

  kix_byte *contents = static_cast<kix_byte *>(kix_alloc(output, tab.size() * sizeof(Elf32_External_gptab)));
  if (contents == nullptr) return false;
  for (std::size_t i = 0; i < tab.size(); i++) {
    kix_byte *rec = contents + i * sizeof(Elf32_External_gptab);
    // Both views are two words: value (or current limit) and bytes.
    output->xvec->kix_h_putx32(tab[i].gt_entry.gt_g_value, rec);
    output->xvec->kix_h_putx32(tab[i].gt_entry.gt_bytes, rec + 4);
  }
  o->contents = contents;
  o->size = tab.size() * sizeof(Elf32_External_gptab);
  o->map_head.link_order = nullptr;
  return true;
}

// ===========================================================================
// .mdebug external symbols and the run-time procedure table.

void mips_elf_take_input_externals(kix_link_info *info, kix *input, ecoff_debug_info *input_debug,
                                   const ecoff_debug_swap *swap) {
  const HDRR &hdr = input_debug->symbolic_header;
  if (input_debug->external_ext == nullptr || hdr.iextMax <= 0) return;
  const kix_byte *raw = static_cast<const kix_byte *>(input_debug->external_ext);
  const long ssext_size = hdr.issExtMax;
  for (long i = 0; i < hdr.iextMax; i++) {
    EXTR ext;
    swap->swap_ext_in(input, raw + i * swap->external_ext_size, &ext);
    if (ext.asym.sc == scNil || ext.asym.sc == scUndefined || ext.asym.sc == sc_sundefined) continue;
    // A name outside the external string table names no symbol.
    if (ext.asym.iss < 0 || ext.asym.iss >= ssext_size || input_debug->ssext == nullptr) continue;
    const char *name = input_debug->ssext + ext.asym.iss;
    if (std::memchr(name, '\0', static_cast<std::size_t>(ssext_size - ext.asym.iss)) == nullptr) continue;
    mips_elf_link_hash_entry *h = reinterpret_cast<mips_elf_link_hash_entry *>(
        elf_link_hash_lookup(elf_hash_table(info), name, false, false, true));
    if (h == nullptr || h->esym.ifd != -2) continue;
    if (ext.ifd != -1) {
      // The file index moves into the output's numbering; one the input
      // does not have keeps no file.
      const bool known = ext.ifd >= 0 && ext.ifd < hdr.ifdMax && input_debug->ifdmap != nullptr;
      KIX_ASSERT(known);
      ext.ifd = known ? static_cast<std::int32_t>(input_debug->ifdmap[ext.ifd]) : -1;
    }
    h->esym = ext;
  }
}

kix_boolean mips_elf_fill_procedure_table(kix *output, asection *s, const ecoff_debug_swap *swap,
                                          const kix_byte *epdr, long count, const kix_byte *esym,
                                          long symcount, const char *ss, long sssize) {
  // Each procedure's name, or none: the no-name string at offset 0 stands
  // for a procedure whose symbol or name cannot be found.
  struct proc {
    PDR pdr;
    kix_vma adr;
    const char *name;
  };
  std::vector<proc> procs(static_cast<std::size_t>(count));
  kix_size_type strings = sizeof no_name_procedure;
  for (long i = 0; i < count; i++) {
    proc &p = procs[static_cast<std::size_t>(i)];
    swap->swap_pdr_in(output, epdr + i * swap->external_pdr_size, &p.pdr);
    p.adr = 0;
    p.name = nullptr;
    if (p.pdr.isym < 0 || p.pdr.isym >= symcount) continue;
    SYMR sym;
    swap->swap_sym_in(output, esym + static_cast<long>(p.pdr.isym) * swap->external_sym_size, &sym);
    p.adr = sym.value;
    if (ss != nullptr && sym.iss >= 0 && sym.iss < sssize &&
        std::memchr(ss + sym.iss, '\0', static_cast<std::size_t>(sssize - sym.iss)) != nullptr) {
      p.name = ss + sym.iss;
      strings += std::strlen(p.name) + 1;
    }
  }

  const kix_size_type size =
      (rtproc_record_size * (count + 2) + strings + 15) & ~static_cast<kix_size_type>(15);
  kix_byte *contents = static_cast<kix_byte *>(kix_zalloc(output, size));
  if (contents == nullptr) return false;

  const kix_target *t = output->xvec;
  kix_byte *str = contents + rtproc_record_size * (count + 2);
  std::memcpy(str, no_name_procedure, sizeof no_name_procedure);
  kix_size_type str_off = sizeof no_name_procedure;
  // One empty record first; the procedures; a record of address -1 last.
  kix_byte *rec = contents + rtproc_record_size;
  for (const proc &p : procs) {
    t->kix_h_putx32(p.adr, rec);
    t->kix_h_putx32(static_cast<std::uint32_t>(p.pdr.regmask), rec + 4);
    t->kix_h_putx32(static_cast<std::uint32_t>(p.pdr.regoffset), rec + 8);
    t->kix_h_putx32(static_cast<std::uint32_t>(p.pdr.fregmask), rec + 12);
    t->kix_h_putx32(static_cast<std::uint32_t>(p.pdr.fregoffset), rec + 16);
    t->kix_h_putx32(static_cast<std::uint32_t>(p.pdr.frameoffset), rec + 20);
    t->kix_h_putx16(static_cast<std::uint16_t>(p.pdr.framereg), rec + 24);
    t->kix_h_putx16(static_cast<std::uint16_t>(p.pdr.pcreg), rec + 26);
    if (p.name != nullptr) {
      t->kix_h_putx32(str_off, rec + 28);
      const std::size_t len = std::strlen(p.name) + 1;
      std::memcpy(str + str_off, p.name, len);
      str_off += len;
    }
    rec += rtproc_record_size;
  }
  t->kix_h_putx32(0xffffffff, rec);

  s->contents = contents;
  s->size = size;
  return true;
}

kix_boolean mips_elf_create_procedure_table(void *handle, kix *output, kix_link_info *info, asection *s,
                                            ecoff_debug_info *debug) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  const ecoff_debug_swap *swap = get_elf_backend_data(output)->elf_backend_ecoff_debug_swap;
  if (htab == nullptr || swap == nullptr) return false;
  const HDRR &hdr = debug->symbolic_header;
  const long count = hdr.ipdMax;
  if (count <= 0) return true;

  kix_unique_ptr<kix_byte> epdr(static_cast<kix_byte *>(kix_malloc2(count, swap->external_pdr_size)));
  kix_unique_ptr<kix_byte> esym(
      static_cast<kix_byte *>(kix_malloc2(hdr.isymMax > 0 ? hdr.isymMax : 1, swap->external_sym_size)));
  kix_unique_ptr<char> ss(static_cast<char *>(kix_malloc(hdr.issMax > 0 ? hdr.issMax : 1)));
  if (!epdr || !esym || !ss) return false;
  if (!_kix_ecoff_get_accumulated_pdr(handle, epdr.get()) ||
      !_kix_ecoff_get_accumulated_sym(handle, esym.get()) ||
      !_kix_ecoff_get_accumulated_ss(handle, reinterpret_cast<kix_byte *>(ss.get())))
    return false;
  if (!mips_elf_fill_procedure_table(output, s, swap, epdr.get(), count, esym.get(), hdr.isymMax, ss.get(),
                                     hdr.issMax)) {
    htab->procedure_count = 0;
    return false;
  }
  htab->procedure_count = static_cast<kix_size_type>(count) + 2;
  return true;
}

// ===========================================================================
// The final link.

kix_boolean _kix_mips_elf_final_link(kix *output, kix_link_info *info) {
  mips_elf_link_hash_table *htab = mips_elf_hash_table(info);
  if (htab == nullptr) return false;

  if (!mips_elf_sort_hash_table(output, info)) return false;

  if (htab->la25_stubs != nullptr) {
    mips_htab_traverse_info hti{info, output, false};
    htab_traverse(htab->la25_stubs, mips_elf_create_la25_stub, &hti);
    if (hti.error) return false;
  }

  settle_gp(output, info, htab);

  asection *reginfo_sec = nullptr;
  Elf32_RegInfo reginfo{};
  mdebug_merge mdebug(output, info);
  std::vector<asection *> gptabs;
  for (asection *o = output->sections, *next; o != nullptr; o = next) {
    next = o->next;
    if (std::strcmp(o->name, ".reginfo") == 0) {
      if (!mips_elf_merge_reginfo(output, o, &reginfo)) return false;
      reginfo_sec = o;
    } else if (std::strcmp(o->name, ".mdebug") == 0) {
      if (!mdebug.merge(o, htab)) return false;
    } else if (std::strncmp(o->name, ".gptab.", 7) == 0) {
      if (!mips_elf_merge_gptab(output, info, o)) return false;
      if (info->relocatable) gptabs.push_back(o);
    }
  }

  if (!kix_elf_final_link(output, info)) return false;

  if (reginfo_sec != nullptr) {
    reginfo.ri_gp_value = static_cast<std::int32_t>(_kix_get_gp_value(output));
    Elf32_External_RegInfo ext;
    kix_mips_elf32_swap_reginfo_out(output, &reginfo, &ext);
    if (!kix_set_section_contents(output, reginfo_sec, &ext, 0, sizeof ext)) return false;
  }
  if (!mdebug.write()) return false;
  for (asection *o : gptabs)
    if (!kix_set_section_contents(output, o, o->contents, 0, o->size)) return false;
  if (mips_elf_irix_compat(output) != ict_none) {
    asection *rtproc = kix_get_section_by_name(output, ".rtproc");
    if (rtproc != nullptr && rtproc->contents != nullptr &&
        !kix_set_section_contents(output, rtproc, rtproc->contents, 0, rtproc->size))
      return false;
  }
  return true;
}
