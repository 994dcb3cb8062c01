// The MIPS side of the .mdebug output of a link: each global symbol of the
// link becomes an ECOFF external record, with the storage class of the
// output section that holds it.
#include <cstring>

#include "elfxx-mips-link.h"

namespace {

// ECOFF storage classes beyond the ones every variant shares.
enum { scSData = 13, scSBss = 14, scRData = 15, scInit = 22, scFini = 26, scCommon = 17, scSCommon = 18 };

bool defined(const elf_link_hash_entry &h) {
  return h.root.type == kix_link_hash_defined || h.root.type == kix_link_hash_defweak;
}

// Whether the symbol lives only in dynamic objects.
bool only_dynamic(const elf_link_hash_entry &h) {
  return (h.def_dynamic || h.ref_dynamic || h.type == 0) && !h.def_regular && !h.ref_regular;
}

bool stripped(const elf_link_hash_entry &h, const kix_link_info *info) {
  if (info->strip == strip_all) return true;
  return info->strip == strip_some &&
         (!info->keep_hash || !kix_hash_lookup(info->keep_hash, h.root.root.string, false, false));
}

// The storage class of a symbol defined in an output section of NAME.
unsigned class_of_section(const char *name) {
  static const struct {
    const char *name;
    unsigned sc;
  } classes[] = {{".text", scText},    {".data", scData},   {".sdata", scSData},
                 {".rodata", scRData}, {".rdata", scRData}, {".bss", scBss},
                 {".sbss", scSBss},    {".init", scInit},   {".fini", scFini}};
  for (const auto &c : classes)
    if (std::strcmp(name, c.name) == 0) return c.sc;
  return scAbs;
}

// The record of a symbol no input described.
void make_record(mips_elf_link_hash_entry *h, const extsym_info *einfo) {
  EXTR &esym = h->esym;
  std::memset(&esym, 0, sizeof esym);
  esym.ifd = -1;
  esym.asym.value = 0;
  esym.asym.st = stGlobal;
  esym.asym.index = indexNil;
  const elf_link_hash_entry &e = h->root;
  const char *name = e.root.root.string;
  if (e.root.type == kix_link_hash_undefined || e.root.type == kix_link_hash_undefweak) {
    kix *output = einfo->akix;
    const bool new_abi = (elf_elfheader(output)->e_flags & EF_MIPS_ABI2) != 0 || mips_elf_64bit_p(output);
    if (std::strcmp(name, "_procedure_table") == 0 || std::strcmp(name, "_procedure_string_table") == 0) {
      esym.asym.sc = scData;
      esym.asym.st = stLabel;
    } else if (std::strcmp(name, "_procedure_table_size") == 0) {
      esym.asym.sc = scAbs;
      esym.asym.st = stLabel;
      // Without the MIPS table there is no procedure count to give.
      if (mips_elf_link_hash_table *htab = mips_elf_hash_table(einfo->info))
        esym.asym.value = htab->procedure_count;
    } else if (std::strcmp(name, "_gp_disp") == 0 && !new_abi) {
      esym.asym.sc = scAbs;
      esym.asym.st = stLabel;
      esym.asym.value = elf_tdata(output)->gp;
    } else {
      esym.asym.sc = scUndefined;
    }
  } else if (defined(e)) {
    const asection *sec = e.root.u.def.section;
    const asection *out = sec ? sec->output_section : nullptr;
    esym.asym.sc = out ? class_of_section(out->name) : static_cast<unsigned>(scUndefined);
  } else {
    esym.asym.sc = scAbs;
  }
}

}  // namespace

kix_boolean mips_elf_output_extsym(mips_elf_link_hash_entry *h, void *data) {
  auto *einfo = static_cast<extsym_info *>(data);
  const elf_link_hash_entry &e = h->root;
  if (e.indx != -2 && (only_dynamic(e) || stripped(e, einfo->info))) return true;

  if (h->esym.ifd == -2) make_record(h, einfo);

  EXTR &esym = h->esym;
  if (e.root.type == kix_link_hash_common) {
    esym.asym.value = e.root.u.c.size;
  } else if (defined(e)) {
    if (esym.asym.sc == scCommon)
      esym.asym.sc = scBss;
    else if (esym.asym.sc == scSCommon)
      esym.asym.sc = scSBss;
    const asection *sec = e.root.u.def.section;
    const asection *out = sec ? sec->output_section : nullptr;
    esym.asym.value = e.root.u.def.value + (sec ? sec->output_offset : 0) + (out ? out->vma : 0);
  } else {
    // A symbol reached through a lazy-binding stub is that stub.
    elf_link_hash_entry *final = elf_follow_link(&h->root);
    auto *hd = reinterpret_cast<mips_elf_link_hash_entry *>(final);
    if (hd->needs_lazy_stub) {
      auto *plt = static_cast<plt_entry *>(final->plt.plist);
      KIX_ASSERT(plt != nullptr);
      if (plt) {
        KIX_ASSERT(plt->stub_offset != static_cast<kix_vma>(-1));
        mips_elf_link_hash_table *htab = mips_elf_hash_table(einfo->info);
        const asection *stubs = htab ? htab->sstubs : nullptr;
        esym.asym.st = stProc;
        esym.asym.value = 0;
        if (stubs && stubs->output_section)
          esym.asym.value = plt->stub_offset + stubs->output_offset + stubs->output_section->vma;
      }
    }
  }

  if (!kix_ecoff_debug_one_external(einfo->akix, einfo->debug, einfo->swap, e.root.root.string, &esym)) {
    einfo->failed = true;
    return false;
  }
  return true;
}
