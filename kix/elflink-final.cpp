// The ELF final link: once every input is added and the output sections
// are laid out, it counts the relocations each output section receives,
// writes the local and global symbols, relocates and copies every input
// section, emits the relocations link orders ask for, sorts the dynamic
// relocations, completes .dynamic and writes what the link itself made.
// Also the driver of mergeable-section merging.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf-link.h"
#include "linker.h"

// Dynamic tags the final link completes (the ELF values; the record
// header may define them too).
#ifndef DT_HASH
#define DT_HASH 4
#endif
#ifndef DT_RELA
#define DT_RELA 7
#endif
#ifndef DT_RELASZ
#define DT_RELASZ 8
#endif
#ifndef DT_INIT
#define DT_INIT 12
#endif
#ifndef DT_FINI
#define DT_FINI 13
#endif
#ifndef DT_REL
#define DT_REL 17
#endif
#ifndef DT_RELSZ
#define DT_RELSZ 18
#endif
#ifndef DT_TEXTREL
#define DT_TEXTREL 22
#endif
#ifndef DT_INIT_ARRAY
#define DT_INIT_ARRAY 25
#endif
#ifndef DT_FINI_ARRAY
#define DT_FINI_ARRAY 26
#endif
#ifndef DT_INIT_ARRAYSZ
#define DT_INIT_ARRAYSZ 27
#endif
#ifndef DT_FINI_ARRAYSZ
#define DT_FINI_ARRAYSZ 28
#endif
#ifndef DT_PREINIT_ARRAY
#define DT_PREINIT_ARRAY 32
#endif
#ifndef DT_PREINIT_ARRAYSZ
#define DT_PREINIT_ARRAYSZ 33
#endif
#ifndef DT_GNU_HASH
#define DT_GNU_HASH 0x6ffffef5
#endif
#ifndef DT_VERSYM
#define DT_VERSYM 0x6ffffff0
#endif
#ifndef DT_RELACOUNT
#define DT_RELACOUNT 0x6ffffff9
#endif
#ifndef DT_RELCOUNT
#define DT_RELCOUNT 0x6ffffffa
#endif
#ifndef DT_VERDEF
#define DT_VERDEF 0x6ffffffc
#endif
#ifndef DT_VERNEED
#define DT_VERNEED 0x6ffffffe
#endif

namespace {

// The output-symbol buffer's usual room, in symbols.
constexpr std::size_t default_symbuf_room = 20;

// The flavour test alone would accept an ELF descriptor whose private data does not exist yet. The
// tdata test rules that out, so callers may read elf_tdata and the ELF header once this holds. A
// null descriptor simply answers false.
bool is_elf(const kix *akix) {
  return akix != nullptr && akix->xvec->flavour == kix_target_elf_flavour && akix->tdata.any != nullptr;
}

// The class byte of the input's ELF header must equal the output's class. A 32-bit input in a
// 64-bit link answers false, which sends it down the generic path in process_link_orders and keeps
// it out of the ordering test in elf_fixup_link_order.
bool same_class(const kix *input, const elf_backend_data *bed) {
  return is_elf(input) && elf_elfheader(const_cast<kix *>(input))->e_ident[EI_CLASS] == bed->s->elfclass;
}

// A null header and a zero entry size both count as no records, which also keeps the division from
// trapping. For example, an sh_size of 72 with an sh_entsize of 24 gives 3; a trailing partial
// record is dropped.
std::size_t shdr_records(const Elf_Internal_Shdr *hdr) {
  return hdr == nullptr || hdr->sh_entsize == 0 ? 0
                                                : static_cast<std::size_t>(hdr->sh_size / hdr->sh_entsize);
}

// The largest needs of the work buffers, found while counting relocations.
struct work_sizes {
  // In bytes: the larger of size and rawsize over all input sections with contents, since one
  // buffer serves both forms of a section.
  kix_size_type max_contents_size = 0;
  std::size_t max_external_reloc_size = 0;
  // Counted in external records; alloc_work_buffers multiplies it by the number of internal
  // records that one external record expands to.
  std::size_t max_internal_reloc_count = 0;
  std::size_t max_sym_count = 0;
  std::size_t max_sym_shndx_count = 0;
  // Set as soon as one input section carries SEC_MERGE. It decides whether final_link_steps walks
  // the whole hash table to move symbols to their merged places.
  bool merged = false;
};

// ---- object attributes ------------------------------------------------------

asection *prepare_attributes_section(kix *output, kix_size_type *attr_size) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  const char *std_attrs_section = bed->obj_attrs_section;
  asection *attr_section = nullptr;
  *attr_size = 0;
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    if (!((std_attrs_section != nullptr && std::strcmp(o->name, std_attrs_section) == 0) ||
          std::strcmp(o->name, ".gnu.attributes") == 0))
      continue;
    // The merged attributes replace what the inputs held.
    for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next)
      if (p->type == kix_indirect_link_order)
        p->u.indirect.section->flags &= ~static_cast<flagword>(SEC_HAS_CONTENTS);
    *attr_size = kix_elf_obj_attr_size(output);
    // A non-zero size makes the output section hold exactly the merged attributes. Its link orders
    // are dropped, so count_relocations and process_link_orders find nothing to do for it, and
    // write_attributes fills it as the last step. With nothing to write, the section is excluded
    // from the output instead.
    if (*attr_size != 0) {
      kix_set_section_size(output, o, *attr_size);
      attr_section = o;
      o->map_head.link_order = nullptr;
    } else {
      o->flags |= SEC_EXCLUDE;
    }
  }
  return attr_section;
}

// ---- counting relocations ---------------------------------------------------

// An input section's bytes come from its file, so it cannot hold more of
// them than the file does: a larger size is damage, refused before the
// link makes a work buffer of that size.
bool fits_in_file(asection *sec) {
  kix *owner = sec->owner;
  // Sections with no contents, contents already in memory, or an owner not opened for reading have
  // no file bytes to measure against, so the size check does not apply to them.
  if ((sec->flags & SEC_HAS_CONTENTS) == 0 || (sec->flags & SEC_IN_MEMORY) != 0 || sec->contents != nullptr ||
      owner->direction != read_direction)
    return true;
  // What counts is the size as stored in the file: the compressed size for a compressed section,
  // else the larger of rawsize and size. With size 80 and rawsize 100, for example, 100 bytes must
  // fit.
  const kix_size_type stored = sec->compress_status != COMPRESS_SECTION_NONE ? sec->compressed_size
                               : sec->rawsize > sec->size                    ? sec->rawsize
                                                                             : sec->size;
  const file_ptr filesize = kix_get_size(owner);
  // A file size of zero or less offers no bound to compare with, so the section is accepted then.
  return filesize <= 0 || stored <= static_cast<kix_size_type>(filesize);
}

// Raises the maxima in WS to cover one input section and its owner's symbol table. The work
// buffers are allocated once, from these maxima, and reused for input after input, so a section
// that skipped this step could overrun them. A false return has the error already set to a
// truncated file.
bool note_input_sizes(const elf_backend_data *bed, asection *sec, work_sizes &ws) {
  if (!fits_in_file(sec)) {
    kix_set_error(kix_error_file_truncated);
    return false;
  }
  // Only sections with contents are read into the buffer: a zero-filled
  // one may be as large as its size says.
  if ((sec->flags & SEC_HAS_CONTENTS) != 0) {
    if (sec->rawsize > ws.max_contents_size) ws.max_contents_size = sec->rawsize;
    if (sec->size > ws.max_contents_size) ws.max_contents_size = sec->size;
  }
  kix *owner = sec->owner;
  // The symbol and relocation figures below come from ELF private data, so a foreign input stops
  // here, as does a shared object. The contents size has been noted by then, since the generic
  // path may still copy the section.
  if (!is_elf(owner) || (owner->flags & DYNAMIC) != 0) return true;
  const elf_obj_tdata *t = elf_tdata(owner);
  // In a well-formed symbol table sh_info is one past the last local symbol, so it is the number
  // of symbols to read as locals. When the table is marked bad, locals may stand anywhere and the
  // whole table is counted: 240 bytes of 24-byte symbols give 10.
  const std::size_t sym_count = t->bad_symtab
                                    ? static_cast<std::size_t>(t->symtab_hdr.sh_size / bed->s->sizeof_sym)
                                    : t->symtab_hdr.sh_info;
  if (sym_count > ws.max_sym_count) ws.max_sym_count = sym_count;
  if (sym_count > ws.max_sym_shndx_count && t->symtab_shndx_section != 0) ws.max_sym_shndx_count = sym_count;
  if ((sec->flags & SEC_RELOC) == 0 || sec->used_by_kix == nullptr) return true;
  const kix_elf_section_data *esdi = elf_section_data(sec);
  std::size_t ext_size = 0;
  // A section may have both a REL and a RELA header. Their sizes are added, not compared, because
  // the buffer must have room for the two sets together.
  for (const Elf_Internal_Shdr *hdr : {esdi->rel.hdr, esdi->rela.hdr}) {
    if (hdr == nullptr) continue;
    // The relocations are read from the file as well.
    if (!_kix_elf_data_in_file(owner, hdr->sh_offset, hdr->sh_size)) {
      kix_set_error(kix_error_file_truncated);
      return false;
    }
    ext_size += static_cast<std::size_t>(hdr->sh_size);
  }
  if (ext_size > ws.max_external_reloc_size) ws.max_external_reloc_size = ext_size;
  if (sec->reloc_count > ws.max_internal_reloc_count) ws.max_internal_reloc_count = sec->reloc_count;
  return true;
}

// Recounts the relocations of each output section from its link orders and gathers the buffer
// sizes on the way. The counts in rel and rela later size the output relocation sections, so this
// must run before final_link_steps lays out the file.
bool count_relocations(kix *output, kix_link_info *info, work_sizes &ws) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    kix_elf_section_data *esdo = elf_section_data(o);
    // The count starts afresh, so a value left from earlier processing does not add to the totals.
    o->reloc_count = 0;
    for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      unsigned int reloc_count = 0;
      asection *sec = nullptr;
      if (p->type == kix_section_reloc_link_order || p->type == kix_symbol_reloc_link_order) {
        // A relocation link order stands for exactly one record, which elf_reloc_link_order writes
        // later.
        reloc_count = 1;
      } else if (p->type == kix_indirect_link_order) {
        sec = p->u.indirect.section;
        sec->linker_mark = 1;
        if ((sec->flags & SEC_MERGE) != 0) ws.merged = true;
        // A relocation section's own count means something else to the
        // back ends that use it.
        if (esdo->this_hdr.sh_type == SHT_REL || esdo->this_hdr.sh_type == SHT_RELA)
          reloc_count = 0;
        else if (info->relocatable || info->emitrelocations)
          reloc_count = sec->reloc_count;
        else if (bed->elf_backend_count_relocs != nullptr)
          reloc_count = bed->elf_backend_count_relocs(info, sec);
        // The sizes are noted before the test for a zero count below: a section without
        // relocations still needs room for its contents and its owner's symbols.
        if (!note_input_sizes(bed, sec, ws)) return false;
      }
      if (reloc_count == 0) continue;
      o->reloc_count += reloc_count;
      // When input relocations are carried into the output, the records keep their kind, so the
      // REL and RELA counts come from the input's own headers. An input with 72 bytes of 24-byte
      // RELA records adds 3 to rela.count. Otherwise the records are the link's own and the output
      // section's use_rela_p picks one kind.
      if (sec != nullptr && (info->relocatable || info->emitrelocations) && is_elf(sec->owner) &&
          sec->used_by_kix != nullptr) {
        const kix_elf_section_data *esdi = elf_section_data(sec);
        esdo->rel.count += static_cast<unsigned int>(shdr_records(esdi->rel.hdr));
        esdo->rela.count += static_cast<unsigned int>(shdr_records(esdi->rela.hdr));
      } else if (o->use_rela_p) {
        esdo->rela.count += reloc_count;
      } else {
        esdo->rel.count += reloc_count;
      }
    }
    // Later loops of the link, and the freeing of the hash arrays, look at SEC_RELOC to find the
    // sections with records, so the flag has to agree with the new count in both directions.
    if (o->reloc_count > 0)
      o->flags |= SEC_RELOC;
    else
      o->flags &= ~static_cast<flagword>(SEC_RELOC);
    // A section that is not loaded has no run-time address. It gets address zero unless the user
    // asked for another.
    if ((o->flags & SEC_ALLOC) == 0 && !o->user_set_vma) o->vma = 0;
  }
  return true;
}

// ---- the work state -----------------------------------------------------------

template <class T>
bool alloc_buffer(T **p, std::size_t count, std::size_t each) {
  // A count of zero succeeds and leaves the pointer as it was, which is null in a fresh
  // elf_final_link_info. A false result therefore means that memory ran out, not that there was
  // nothing to allocate.
  if (count == 0) return true;
  *p = static_cast<T *>(kix_malloc2(count, each));
  return *p != nullptr;
}

bool alloc_work_buffers(elf_final_link_info &flinfo, const elf_backend_data *bed, const work_sizes &ws) {
  // Some ELF formats unpack one file record into several internal ones. With 100 external records
  // and 3 internal ones for each, internal_relocs needs room for 300.
  const std::size_t per_ext = bed->s->int_rels_per_ext_rel;
  // The chain stops at the first failed allocation. The buffers made before it stay in flinfo and
  // are released by elf_final_link_free when the link gives up.
  return alloc_buffer(&flinfo.contents, static_cast<std::size_t>(ws.max_contents_size), 1) &&
         alloc_buffer(reinterpret_cast<kix_byte **>(&flinfo.external_relocs), ws.max_external_reloc_size,
                      1) &&
         alloc_buffer(&flinfo.internal_relocs, ws.max_internal_reloc_count * per_ext,
                      sizeof(Elf_Internal_Rela)) &&
         alloc_buffer(&flinfo.external_syms, ws.max_sym_count, bed->s->sizeof_sym) &&
         alloc_buffer(&flinfo.internal_syms, ws.max_sym_count, sizeof(Elf_Internal_Sym)) &&
         alloc_buffer(&flinfo.indices, ws.max_sym_count, sizeof(long)) &&
         alloc_buffer(&flinfo.sections, ws.max_sym_count, sizeof(asection *)) &&
         alloc_buffer(&flinfo.locsym_shndx, ws.max_sym_shndx_count, sizeof(Elf_External_Sym_Shndx));
}

// The symbol buffer, and the extended-index buffer when the output has more
// sections than a symbol's 16-bit index holds.
bool alloc_symbol_buffers(kix *output, kix_link_info *info, elf_final_link_info &flinfo,
                          const work_sizes &ws) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  flinfo.symbuf_size = default_symbuf_room;
  // With memory to spare, the buffer takes the locals of the largest input at once: 500 symbols
  // give room for 500, while 12 keep the default of 20.
  if (info->keep_memory && ws.max_sym_count >= default_symbuf_room) flinfo.symbuf_size = ws.max_sym_count;
  flinfo.symbuf = static_cast<kix_byte *>(kix_malloc2(flinfo.symbuf_size, bed->s->sizeof_sym));
  if (flinfo.symbuf == nullptr) return false;
  // An output symbol's section index is 16 bits wide, with the top values reserved. Past that
  // limit, or when the layout has already planned an extended-index section, the real indices are
  // collected in a parallel table that write_symbol_tables writes out.
  if (elf_numsections(output) > SHN_LORESERVE_EXT || elf_tdata(output)->symtab_shndx_hdr.sh_name != 0) {
    // A starting estimate: for 50 symbols at most in one input and 70000 sections it gives 71100
    // entries. By the time write_symbol_tables runs, the buffer must cover output->symcount
    // entries, because that many are written from it.
    flinfo.shndxbuf_size = 2 * ws.max_sym_count + elf_numsections(output) + 1000;
    flinfo.symshndxbuf = static_cast<Elf_External_Sym_Shndx *>(
        kix_zmalloc2(flinfo.shndxbuf_size, sizeof(Elf_External_Sym_Shndx)));
    if (flinfo.symshndxbuf == nullptr) return false;
  }
  return true;
}

// The null symbol and one section symbol per output section.
bool output_section_symbols(kix *output, kix_link_info *info, elf_final_link_info &flinfo) {
  // ELF reserves symbol index 0 for an all-zero symbol, so this must be the first symbol written.
  // The same structure then serves for the section symbols, with its name, size and other fields
  // still zero.
  Elf_Internal_Sym elfsym{};
  if (elf_link_output_sym(&flinfo, nullptr, &elfsym, kix_und_section_ptr, nullptr) != 1) return false;
  elfsym.st_info = ELF_ST_INFO(STB_LOCAL, STT_SECTION);
  for (unsigned int i = 1; i < elf_numsections(output); i++) {
    asection *o = kix_section_from_elf_index(output, i);
    // Some header indices, such as those of the symbol and string tables, may have no section
    // behind them and get no symbol.
    if (o == nullptr) continue;
    // The current symbol count is the index the next symbol will get, so it must be saved before
    // that symbol is written. reloc_link_order_symbol reads target_index to aim relocations at a
    // section.
    o->target_index = static_cast<int>(output->symcount);
    elfsym.st_shndx = i;
    // In a relocatable output, symbol values are relative to their section, so the value of a
    // section symbol stays zero.
    if (!info->relocatable) elfsym.st_value = o->vma;
    if (elf_link_output_sym(&flinfo, nullptr, &elfsym, o, nullptr) != 1) return false;
  }
  return true;
}

// The size runs from the start of the first thread-local section to the end of the last, gaps
// included. The walk stops at the first section without SEC_THREAD_LOCAL, so it relies on the
// thread-local sections following one another in the output list.
void compute_tls_size(kix *output, kix_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->tls_sec == nullptr) return;
  kix_vma end = 0;
  for (asection *sec = htab->tls_sec; sec != nullptr && (sec->flags & SEC_THREAD_LOCAL) != 0;
       sec = sec->next) {
    kix_size_type size = sec->size;
    // A zero-filled thread-local section may show size zero here. Its extent is then taken from
    // its last link order: one at offset 16 with size 8 gives 24.
    if (size == 0 && (sec->flags & SEC_HAS_CONTENTS) == 0)
      if (kix_link_order *ord = sec->map_tail.link_order) size = ord->offset + ord->size;
    end = sec->vma + size;
  }
  // Back ends with a static TLS alignment of 1 need the end rounded up to the segment's own
  // alignment, which _kix_elf_tls_setup left on the first section. With power 4, an end of 0x1015
  // becomes 0x1020. The bound of 64 keeps the shift defined.
  if (get_elf_backend_data(output)->static_tls_alignment == 1 && htab->tls_sec->alignment_power < 64) {
    const kix_vma align = kix_vma{1} << htab->tls_sec->alignment_power;
    end = (end + align - 1) & ~(align - 1);
  }
  htab->tls_size = end - htab->tls_sec->vma;
}

// ---- the input sections ---------------------------------------------------------

bool process_link_orders(kix *output, kix_link_info *info, elf_final_link_info &flinfo) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  // output_has_begun is used here as a mark for inputs already handled, so marks left from earlier
  // use must be cleared first.
  for (kix *sub = info->input_kixs; sub != nullptr; sub = sub->link_next) sub->output_has_begun = 0;
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    for (kix_link_order *p = o->map_head.link_order; p != nullptr; p = p->next) {
      kix *sub = p->type == kix_indirect_link_order ? p->u.indirect.section->owner : nullptr;
      // elf_link_input_kix takes a whole input file at once, so it runs at the first link order
      // that names one of the file's sections; later orders from that file find the mark set and
      // do nothing. An input of another class or format falls through to the generic handling
      // below.
      if (sub != nullptr && same_class(sub, bed)) {
        if (!sub->output_has_begun) {
          if (!elf_link_input_kix(&flinfo, sub)) return false;
          sub->output_has_begun = 1;
        }
      } else if (p->type == kix_section_reloc_link_order || p->type == kix_symbol_reloc_link_order) {
        if (!elf_reloc_link_order(output, info, o, p)) return false;
      } else if (!_kix_default_link_order(output, info, o, p)) {
        // An input of the output's own class was taken by the first branch, so an ELF input that
        // arrives here has the other class. That is why the message can derive both class names
        // from the output's class alone.
        if (sub != nullptr && is_elf(sub)) {
          const bool out64 = bed->s->elfclass == ELFCLASS64;
          kix_set_error(kix_error_wrong_format);
          (*_kix_error_handler)(_("%B: file class %s incompatible with %s"), sub,
                                out64 ? "ELFCLASS32" : "ELFCLASS64", out64 ? "ELFCLASS64" : "ELFCLASS32");
        }
        return false;
      }
    }
  }
  return true;
}

// A file symbol without a name ends the reach of the previous one: tools attribute local symbols
// to the file symbol before them, and those that follow this one belong to no particular input.
bool output_empty_file_symbol(elf_final_link_info &flinfo) {
  Elf_Internal_Sym elfsym{};
  elfsym.st_info = ELF_ST_INFO(STB_LOCAL, STT_FILE);
  elfsym.st_shndx = SHN_ABS;
  return elf_link_output_sym(&flinfo, nullptr, &elfsym, kix_und_section_ptr, nullptr) == 1;
}

// Writes the global symbols that were forced local; they have to precede the true globals in
// .symtab. With several file symbols the nameless one goes first, so that none of these symbols is
// credited to the last input. With exactly one, it goes after the first pass and so covers what
// the second pass writes. The second traversal runs only if the callback asked for it.
bool output_forced_local_symbols(kix_link_info *info, elf_final_link_info &flinfo) {
  if (flinfo.filesym_count > 1 && !output_empty_file_symbol(flinfo)) return false;
  elf_outext_info eoinfo{};
  eoinfo.flinfo = &flinfo;
  eoinfo.localsyms = true;
  elf_link_hash_traverse(elf_hash_table(info), elf_link_output_extsym, &eoinfo);
  if (eoinfo.failed) return false;
  if (flinfo.filesym_count == 1 && !output_empty_file_symbol(flinfo)) return false;
  if (eoinfo.need_second_pass) {
    eoinfo.second_pass = true;
    elf_link_hash_traverse(elf_hash_table(info), elf_link_output_extsym, &eoinfo);
    if (eoinfo.failed) return false;
  }
  return true;
}

// Section symbols and local symbols of .dynsym.
bool output_dynamic_locals(kix *output, kix_link_info *info, elf_final_link_info &flinfo) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  elf_link_hash_table *htab = elf_hash_table(info);
  asection *dynsym_sec = flinfo.dynsym_sec;
  const unsigned int symsize = bed->s->sizeof_sym;
  // Finds the place of a dynamic symbol in .dynsym and refuses an index that was never assigned or
  // lies past the end. The room is tested by subtraction so that the sum cannot wrap. With 24-byte
  // symbols in a section of 72 bytes, index 2 starts at 48 and fits, while index 3 starts at 72
  // with no room left.
  const auto slot = [&](long dynindx) -> kix_byte * {
    const kix_size_type at = static_cast<kix_size_type>(dynindx) * symsize;
    if (dynsym_sec->contents == nullptr || dynindx < 0 || at > dynsym_sec->size ||
        symsize > dynsym_sec->size - at) {
      KIX_FAIL();
      kix_set_error(kix_error_bad_value);
      return nullptr;
    }
    return dynsym_sec->contents + at;
  };
  long last_local = 0;
  // Section symbols serve relocations that are resolved relative to a section at load time, so
  // they are written for shared objects and relocatable executables.
  if (info->shared || htab->is_relocatable_executable) {
    Elf_Internal_Sym sym{};
    sym.st_info = ELF_ST_INFO(STB_LOCAL, STT_SECTION);
    for (asection *s = output->sections; s != nullptr; s = s->next) {
      const long dynindx = elf_section_data(s)->dynindx;
      // Index 0 is the null symbol, so zero or less means that the section was given no dynamic
      // symbol.
      if (dynindx <= 0) continue;
      const int indx = elf_section_data(s)->this_idx;
      KIX_ASSERT(indx > 0);
      sym.st_shndx = static_cast<std::uint32_t>(indx);
      if (!check_dynsym(output, &sym)) return false;
      sym.st_value = s->vma;
      kix_byte *dest = slot(dynindx);
      if (dest == nullptr) return false;
      if (last_local < dynindx) last_local = dynindx;
      bed->s->swap_symbol_out(output, &sym, dest, nullptr);
    }
  }
  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e != nullptr; e = e->next) {
    // Works on a copy, so the recorded entry keeps its input section index and value; the lines
    // below still read them from the entry.
    Elf_Internal_Sym sym = e->isym;
    sym.st_other &= static_cast<unsigned char>(~ELF_ST_VISIBILITY(-1));
    // A symbol whose index names no input section, or whose section has no output place, is
    // written with the index and value it was recorded with. For the others the value becomes an
    // address: output section at 0x2000, input offset 0x40 and value 8 give 0x2048.
    asection *s = kix_section_from_elf_index(e->input_kix, e->isym.st_shndx);
    if (s != nullptr && s->output_section != nullptr) {
      sym.st_shndx = static_cast<std::uint32_t>(elf_section_data(s->output_section)->this_idx);
      if (!check_dynsym(output, &sym)) return false;
      sym.st_value = s->output_section->vma + s->output_offset + e->isym.st_value;
    }
    if (last_local < e->dynindx) last_local = e->dynindx;
    kix_byte *dest = slot(e->dynindx);
    if (dest == nullptr) return false;
    bed->s->swap_symbol_out(output, &sym, dest, nullptr);
  }
  // ELF defines sh_info of a symbol table as one past the last local symbol. With locals at 1 to 4
  // it is 5; with no locals it is 1, because the null symbol counts as one.
  elf_section_data(dynsym_sec->output_section)->this_hdr.sh_info = static_cast<unsigned int>(last_local + 1);
  return true;
}

// The extended-index table and .strtab, after .symtab.
bool write_symbol_tables(kix *output, elf_final_link_info &flinfo) {
  elf_obj_tdata *t = elf_tdata(output);
  Elf_Internal_Shdr *symtab_hdr = &t->symtab_hdr;
  // The tables are placed from the end of .symtab, so its sh_size must be final. The symbol buffer
  // therefore has to be flushed before this function is called.
  file_ptr off = symtab_hdr->sh_offset + static_cast<file_ptr>(symtab_hdr->sh_size);
  if (output->symcount > 0 && t->symtab_shndx_hdr.sh_name != 0) {
    Elf_Internal_Shdr *hdr = &t->symtab_shndx_hdr;
    hdr->sh_type = SHT_SYMTAB_SHNDX;
    hdr->sh_entsize = sizeof(Elf_External_Sym_Shndx);
    hdr->sh_addralign = sizeof(Elf_External_Sym_Shndx);
    const kix_size_type amt = static_cast<kix_size_type>(output->symcount) * sizeof(Elf_External_Sym_Shndx);
    hdr->sh_size = amt;
    off = _kix_elf_assign_file_position_for_section(hdr, off, true);
    if (flinfo.symshndxbuf == nullptr || kix_seek(output, hdr->sh_offset, SEEK_SET) != 0 ||
        kix_bwrite(flinfo.symshndxbuf, amt, output) != static_cast<file_ptr>(amt))
      return false;
  }
  Elf_Internal_Shdr *strtab_hdr = &t->strtab_hdr;
  strtab_hdr->sh_type = SHT_STRTAB;
  strtab_hdr->sh_flags = 0;
  strtab_hdr->sh_addr = 0;
  strtab_hdr->sh_size = _kix_stringtab_size(flinfo.symstrtab);
  strtab_hdr->sh_entsize = 0;
  strtab_hdr->sh_link = 0;
  strtab_hdr->sh_info = 0;
  strtab_hdr->sh_addralign = 1;
  off = _kix_elf_assign_file_position_for_section(strtab_hdr, off, true);
  // Both tables now have their places. Recording the new end keeps whatever is laid out next from
  // overlapping them.
  t->o->next_file_pos = off;
  // With no symbols the string table still gets its header and position, but no bytes are written.
  if (output->symcount == 0) return true;
  return kix_seek(output, strtab_hdr->sh_offset, SEEK_SET) == 0 &&
         _kix_stringtab_emit(output, flinfo.symstrtab);
}

// ---- .dynamic ---------------------------------------------------------------------

bool section_value_for_tag(kix *output, const char *name, bool size, kix_vma *value) {
  // Looks up the output section a dynamic tag describes and stores its size or its address. A
  // section that cannot be found is an error that stops the link, because the tag would point at
  // nothing. A zero size merely draws a warning.
  asection *o = kix_get_section_by_name(output, name);
  if (o == nullptr) {
    (*_kix_error_handler)(_("%B: could not find output section %s"), output, name);
    kix_set_error(kix_error_bad_value);
    return false;
  }
  if (size) {
    if (o->size == 0) (*_kix_error_handler)(_("warning: %s section has zero size"), name);
    *value = o->size;
    return true;
  }
  // The loader could not use an array or table whose section has become a note, so an address tag
  // is refused in that case.
  if (o->output_section != nullptr && o->output_section->used_by_kix != nullptr &&
      elf_section_data(o->output_section)->this_hdr.sh_type == SHT_NOTE) {
    (*_kix_error_handler)(_("warning: section '%s' is being made into a note"), name);
    kix_set_error(kix_error_nonrepresentable_section);
    return false;
  }
  *value = o->vma;
  return true;
}

// The size of all allocated sections of TYPE, or the lowest address.
kix_vma reloc_sections_value(kix *output, unsigned int type, bool size) {
  // Zero doubles as the mark for no section found yet, and it is the result when none matches.
  // With allocated RELA sections at 0x500 and 0x560, sized 0x60 and 0x30, the size asked for is
  // 0x90 and the address 0x500.
  kix_vma v = 0;
  for (unsigned int i = 1; i < elf_numsections(output); i++) {
    const Elf_Internal_Shdr *hdr = elf_elfsections(output)[i];
    if (hdr->sh_type != type || (hdr->sh_flags & SHF_ALLOC) == 0) continue;
    if (size)
      v += hdr->sh_size;
    else if (v == 0 || hdr->sh_addr < v)
      v = hdr->sh_addr;
  }
  return v;
}

// Ties a dynamic tag to the output section it describes; `size` selects the section's size instead
// of its address.
struct array_tag {
  std::uint64_t tag;
  const char *section;
  bool size;
};

// The tags whose value is read straight off one output section. A tag that needs a symbol lookup
// or a sum over several sections has its own case in complete_dynamic_entry instead.
constexpr array_tag section_tags[] = {
    {DT_PREINIT_ARRAYSZ, ".preinit_array", true},
    {DT_INIT_ARRAYSZ, ".init_array", true},
    {DT_FINI_ARRAYSZ, ".fini_array", true},
    {DT_PREINIT_ARRAY, ".preinit_array", false},
    {DT_INIT_ARRAY, ".init_array", false},
    {DT_FINI_ARRAY, ".fini_array", false},
    {DT_HASH, ".hash", false},
    {DT_GNU_HASH, ".gnu.hash", false},
    {DT_STRTAB, ".dynstr", false},
    {DT_SYMTAB, ".dynsym", false},
    {DT_VERDEF, ".gnu.version_d", false},
    {DT_VERNEED, ".gnu.version_r", false},
    {DT_VERSYM, ".gnu.version", false},
};

// Completes one .dynamic entry; *CHANGED says whether it is to be written.
bool complete_dynamic_entry(kix *output, kix_link_info *info, Elf_Internal_Dyn *dyn, bool not_last,
                            std::size_t *relativecount, asection *reldyn, bool *changed) {
  *changed = true;
  switch (dyn->d_tag) {
    case DT_NULL:
      // A spare null entry is turned into the count of relative relocations, which lets the loader
      // handle them in a quick loop. It must not be the last entry, because the table has to end
      // with a null one. Clearing the count keeps later null entries as they are.
      if (*relativecount > 0 && not_last && reldyn != nullptr) {
        const unsigned int type = elf_section_data(reldyn)->this_hdr.sh_type;
        if (type != SHT_REL && type != SHT_RELA) break;
        dyn->d_tag = type == SHT_REL ? DT_RELCOUNT : DT_RELACOUNT;
        dyn->d_un.d_val = *relativecount;
        *relativecount = 0;
        return true;
      }
      break;
    case DT_INIT:
    case DT_FINI: {
      const char *name = dyn->d_tag == DT_INIT ? info->init_function : info->fini_function;
      elf_link_hash_entry *h =
          name != nullptr ? elf_link_hash_lookup(elf_hash_table(info), name, false, false, true) : nullptr;
      // An init or fini function that the link does not define leaves its entry unchanged; that is
      // not an error.
      if (h == nullptr || (h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak))
        break;
      asection *o = h->root.u.def.section;
      // A function of another shared object does not apply here.
      dyn->d_un.d_ptr =
          o->output_section != nullptr ? h->root.u.def.value + o->output_section->vma + o->output_offset : 0;
      return true;
    }
    case DT_REL:
    case DT_RELSZ:
    case DT_RELA:
    case DT_RELASZ: {
      const unsigned int type = dyn->d_tag == DT_REL || dyn->d_tag == DT_RELSZ ? SHT_REL : SHT_RELA;
      // The output may hold several relocation sections of one type, so these tags describe all
      // the allocated ones together.
      dyn->d_un.d_val = reloc_sections_value(output, type, dyn->d_tag == DT_RELSZ || dyn->d_tag == DT_RELASZ);
      return true;
    }
    default:
      for (const array_tag &t : section_tags)
        if (dyn->d_tag == t.tag) return section_value_for_tag(output, t.section, t.size, &dyn->d_un.d_val);
      break;
  }
  *changed = false;
  return true;
}

// Rewrites .dynamic in memory, one entry at a time. It needs the relative count from
// elf_link_sort_relocs and must finish before write_dynamic_sections copies the section to the
// output. The count is a local copy whose address is passed on, so once one entry has used it up
// the later entries see zero.
bool complete_dynamic_section(kix *output, kix_link_info *info, std::size_t relativecount, asection *reldyn) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  kix *dynobj = elf_hash_table(info)->dynobj;
  asection *o = dynobj != nullptr ? kix_get_linker_section(dynobj, ".dynamic") : nullptr;
  KIX_ASSERT(o != nullptr);
  if (o == nullptr || o->contents == nullptr) return true;
  const unsigned int dynsize = bed->s->sizeof_dyn;
  for (kix_size_type at = 0; at + dynsize <= o->size; at += dynsize) {
    Elf_Internal_Dyn dyn;
    bed->s->swap_dyn_in(dynobj, o->contents + at, &dyn);
    bool changed = false;
    // The fourth argument tells whether a full entry follows this one. With 16-byte entries in 48
    // bytes it holds at offset 16, since 16 + 32 is 48, and fails at offset 32.
    if (!complete_dynamic_entry(output, info, &dyn, at + 2 * dynsize <= o->size, &relativecount, reldyn,
                                &changed))
      return false;
    if (changed) bed->s->swap_dyn_out(dynobj, &dyn, o->contents + at);
  }
  return true;
}

void warn_text_relocations(kix_link_info *info, const elf_backend_data *bed) {
  // A text relocation is a complaint only if the user asked for the warning on a shared object or
  // for an error. The function returns nothing, so the remaining link steps run in either case and
  // the outcome rests with the message callback.
  if (!((info->warn_shared_textrel && info->shared) || info->error_textrel)) return;
  kix *dynobj = elf_hash_table(info)->dynobj;
  asection *o = kix_get_linker_section(dynobj, ".dynamic");
  if (o == nullptr || o->contents == nullptr) return;
  for (kix_size_type at = 0; at + bed->s->sizeof_dyn <= o->size; at += bed->s->sizeof_dyn) {
    Elf_Internal_Dyn dyn;
    bed->s->swap_dyn_in(dynobj, o->contents + at, &dyn);
    if (dyn.d_tag != DT_TEXTREL) continue;
    if (info->callbacks != nullptr && info->callbacks->einfo != nullptr) {
      if (info->error_textrel)
        info->callbacks->einfo(_("%P%X: read-only segment has dynamic relocations.\n"));
      else
        info->callbacks->einfo(_("%P: warning: creating a DT_TEXTREL in a shared object.\n"));
    }
    // One message is enough, however many entries carry the tag.
    break;
  }
}

// The sections the link made in its dynamic object, at their output places.
bool write_dynamic_sections(kix *output, kix_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  elf_link_hash_table *htab = elf_hash_table(info);
  kix *dynobj = htab->dynobj;
  // The back end may still fill in its sections, such as the PLT and GOT, in memory. It has to do
  // so before the loop below copies their contents out.
  if (bed->elf_backend_finish_dynamic_sections != nullptr &&
      !bed->elf_backend_finish_dynamic_sections(output, info))
    return false;
  warn_text_relocations(info, bed);
  for (asection *o = dynobj->sections; o != nullptr; o = o->next) {
    // Passes over sections that hold nothing, were discarded from the output, or came from an
    // input file: the dynamic object may be an ordinary input whose own sections were copied with
    // the rest.
    if ((o->flags & SEC_HAS_CONTENTS) == 0 || o->size == 0 || o->output_section == nullptr ||
        o->output_section == kix_abs_section_ptr || (o->flags & SEC_LINKER_CREATED) == 0)
      continue;
    // The stab strings and the .eh_frame header have their own writers, which final_link_steps
    // calls after this function.
    if (htab->stab_info.stabstr == o || htab->eh_info.hdr_sec == o) continue;
    if (std::strcmp(o->name, ".dynstr") != 0) {
      if (o->contents == nullptr) continue;
      if (!kix_set_section_contents(output, o->output_section, o->contents,
                                    static_cast<file_ptr>(o->output_offset), o->size))
        return false;
    } else {
      // The contents of .dynstr live in the string table, not in the section, so they are written
      // directly at the output section's file offset.
      const file_ptr off = elf_section_data(o->output_section)->this_hdr.sh_offset;
      if (kix_seek(output, off, SEEK_SET) != 0 || !_kix_elf_strtab_emit(output, htab->dynstr)) return false;
    }
  }
  return true;
}

// Uses a buffer of its own, because the work buffers have already been freed when it runs. The
// caller gets here only with a section whose size is not zero.
bool write_attributes(kix *output, asection *attr_section, kix_size_type attr_size) {
  kix_unique_ptr<kix_byte> contents(static_cast<kix_byte *>(kix_malloc(attr_size)));
  if (contents == nullptr) return false;
  kix_elf_set_obj_attr_contents(output, contents.get(), attr_size);
  return kix_set_section_contents(output, attr_section, contents.get(), 0, attr_size);
}

// ---- the steps of the link in order ---------------------------------------------------

bool final_link_steps(kix *output, kix_link_info *info, elf_final_link_info &flinfo) {
  // Runs the whole link in a fixed order: count, lay out, write locals, write globals, then
  // complete what depends on their final indices. An early return leaves the buffers to
  // kix_elf_final_link, which frees them.
  const elf_backend_data *bed = get_elf_backend_data(output);
  elf_link_hash_table *htab = elf_hash_table(info);
  const bool dynamic = htab->dynamic_sections_created;
  kix *dynobj = htab->dynobj;
  const bool emit_relocs = info->relocatable || info->emitrelocations;

  if (info->shared) output->flags |= DYNAMIC;
  flinfo.info = info;
  flinfo.output_kix = output;
  flinfo.symstrtab = _kix_elf_stringtab_init();
  if (flinfo.symstrtab == nullptr) return false;
  if (dynamic && dynobj != nullptr) {
    flinfo.dynsym_sec = kix_get_linker_section(dynobj, ".dynsym");
    flinfo.hash_sec = kix_get_linker_section(dynobj, ".hash");
    flinfo.symver_sec = kix_get_linker_section(dynobj, ".gnu.version");
  }

  kix_size_type attr_size = 0;
  asection *attr_section = prepare_attributes_section(output, &attr_size);

  work_sizes ws;
  if (!count_relocations(output, info, ws)) return false;
  // Symbols in merged sections are moved to their new places before any symbol or relocation that
  // uses their value is written.
  if (!info->relocatable && ws.merged) elf_link_hash_traverse(htab, _kix_elf_link_sec_merge_syms, output);

  // A symbol count of 1 makes the numbering plan a symbol table.
  output->symcount = info->strip == strip_all ? 0 : 1;
  KIX_ASSERT(!output->output_has_begun);
  if (!_kix_elf_compute_section_file_positions(output, info)) return false;

  for (asection *o = output->sections; o != nullptr; o = o->next) {
    kix_elf_section_data *esdo = elf_section_data(o);
    if ((o->flags & SEC_RELOC) != 0) {
      // The sizes come from the counts made by count_relocations, so the counts may be reset only
      // after both calls.
      if (esdo->rel.hdr != nullptr && !_kix_elf_link_size_reloc_section(output, &esdo->rel)) return false;
      if (esdo->rela.hdr != nullptr && !_kix_elf_link_size_reloc_section(output, &esdo->rela)) return false;
    }
    // From here the counts number the records written so far.
    esdo->rel.count = 0;
    esdo->rela.count = 0;
  }
  _kix_elf_assign_file_positions_for_relocs(output);

  elf_obj_tdata *t = elf_tdata(output);
  Elf_Internal_Shdr *symtab_hdr = &t->symtab_hdr;
  symtab_hdr->sh_type = SHT_SYMTAB;
  symtab_hdr->sh_flags = 0;
  symtab_hdr->sh_addralign = kix_vma{1} << bed->s->log_file_align;
  symtab_hdr->sh_entsize = bed->s->sizeof_sym;
  symtab_hdr->sh_size = 0;
  // The end offset it returns is not kept: the table is still empty, and write_symbol_tables works
  // out the end again from the final size.
  _kix_elf_assign_file_position_for_section(symtab_hdr, t->o->next_file_pos, true);
  // The layout has seen the planning value; from here on the field counts the symbols actually
  // written.
  output->symcount = 0;

  if (!alloc_symbol_buffers(output, info, flinfo, ws)) return false;
  // Emitted relocations can refer to section symbols by index, so those symbols are written even
  // when everything else is stripped.
  if ((info->strip != strip_all || emit_relocs) && !output_section_symbols(output, info, flinfo))
    return false;
  if (!alloc_work_buffers(flinfo, bed, ws)) return false;
  compute_tls_size(output, info);

  // Ordered sections get their final offsets here. This has to come before the inputs are
  // relocated, because symbol addresses are built from those offsets.
  for (asection *o = output->sections; o != nullptr; o = o->next)
    if (!elf_fixup_link_order(output, o)) return false;
  if (!process_link_orders(output, info, flinfo)) return false;

  if (!info->reduce_memory_overheads)
    for (kix *sub = info->input_kixs; sub != nullptr; sub = sub->link_next)
      if (is_elf(sub) && elf_tdata(sub)->symbuf != nullptr) {
        std::free(elf_tdata(sub)->symbuf);
        elf_tdata(sub)->symbuf = nullptr;
      }

  if (!output_forced_local_symbols(info, flinfo)) return false;
  if (bed->elf_backend_output_arch_local_syms != nullptr &&
      !bed->elf_backend_output_arch_local_syms(output, info, &flinfo,
                                               reinterpret_cast<void *>(elf_link_output_sym)))
    return false;
  // ELF wants all local symbols ahead of the globals, with sh_info giving the first global's
  // index. The count therefore has to be taken here, after the last local and before the traversal
  // that writes the globals.
  symtab_hdr->sh_info = output->symcount;

  if (dynamic && flinfo.dynsym_sec != nullptr && flinfo.dynsym_sec->output_section != nullptr &&
      flinfo.dynsym_sec->output_section != kix_abs_section_ptr &&
      !output_dynamic_locals(output, info, flinfo))
    return false;

  elf_outext_info eoinfo{};
  eoinfo.flinfo = &flinfo;
  elf_link_hash_traverse(htab, elf_link_output_extsym, &eoinfo);
  if (eoinfo.failed) return false;
  if (bed->elf_backend_output_arch_syms != nullptr &&
      !bed->elf_backend_output_arch_syms(output, info, &flinfo,
                                         reinterpret_cast<void *>(elf_link_output_sym)))
    return false;
  // Symbols still waiting in the buffer must reach the file now, since write_symbol_tables places
  // the next table right behind them.
  if (!elf_link_flush_output_syms(&flinfo, bed)) return false;
  if (!write_symbol_tables(output, flinfo)) return false;

  // Relocations against global symbols were written before those symbols had an index. Now that
  // all symbols are out, the hash entries kept beside the records supply the final indices.
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    if ((o->flags & SEC_RELOC) == 0) continue;
    kix_elf_section_data *esdo = elf_section_data(o);
    if (esdo->rel.hdr != nullptr) elf_link_adjust_relocs(output, &esdo->rel);
    if (esdo->rela.hdr != nullptr) elf_link_adjust_relocs(output, &esdo->rela);
    // The records are written already: the writer must not make them again.
    o->reloc_count = 0;
  }

  std::size_t relativecount = 0;
  asection *reldyn = nullptr;
  // Sorting comes before .dynamic is completed, which needs the relative count, and before the
  // dynamic sections are written, since it reorders the records in memory.
  if (dynamic && info->combreloc && dynobj != nullptr)
    relativecount = elf_link_sort_relocs(output, info, &reldyn);
  if (dynamic && !complete_dynamic_section(output, info, relativecount, reldyn)) return false;
  if (dynobj != nullptr && !write_dynamic_sections(output, info)) return false;

  if (info->relocatable) {
    kix_boolean failed = false;
    for (asection *o = output->sections; o != nullptr; o = o->next)
      kix_elf_set_group_contents(output, o, &failed);
    if (failed) return false;
  }
  if (htab->stab_info.stabstr != nullptr && !_kix_write_stab_strings(output, &htab->stab_info)) return false;
  if (!_kix_elf_write_section_eh_frame_hdr(output, info)) return false;

  // The work state is released here on success. If writing the attributes then fails,
  // kix_elf_final_link calls the release once more, which works because it leaves null pointers
  // behind.
  elf_final_link_free(output, &flinfo);
  t->o->linker = true;
  return attr_section == nullptr || write_attributes(output, attr_section, attr_size);
}

// ---- link-order relocations -------------------------------------------------------------

// The symbol index (and hash entry) of a link order's relocation.
bool reloc_link_order_symbol(kix *output, kix_link_info *info, kix_link_order *link_order, long *indx,
                             elf_link_hash_entry **hash, kix_vma *addend) {
  kix_link_order_reloc *lr = link_order->u.reloc.p;
  *hash = nullptr;
  if (link_order->type == kix_section_reloc_link_order) {
    *indx = lr->u.section->target_index;
    // output_section_symbols must have run by now, because it sets target_index; zero would name
    // the null symbol.
    KIX_ASSERT(*indx != 0);
    return true;
  }
  auto *h = reinterpret_cast<elf_link_hash_entry *>(
      kix_wrapped_link_hash_lookup(output, info, lr->u.name, false, false, true));
  if (h != nullptr && (h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak)) {
    // Against a defined symbol: a relocation against its output section.
    asection *section = h->root.u.def.section;
    *indx = section->output_section->target_index;
    *addend += section->output_section->vma + section->output_offset;
    return true;
  }
  *indx = 0;
  if (h != nullptr) {
    // The mark -2 asks for the symbol to be written even if it would otherwise be stripped. The
    // index stays 0 for now, and the hash entry returned here lets elf_link_adjust_relocs put the
    // final index in.
    h->indx = -2;
    *hash = h;
    return true;
  }
  // For a name unknown to the link the callback decides whether to go on. If it does, or if there
  // is no callback, the record refers to symbol 0.
  const kix_link_callbacks *cb = info->callbacks;
  return cb == nullptr || cb->unattached_reloc == nullptr ||
         cb->unattached_reloc(info, lr->u.name, nullptr, nullptr, 0);
}

// A partial-in-place relocation keeps its addend in the contents.
bool store_inplace_addend(kix *output, kix_link_info *info, asection *output_section,
                          kix_link_order *link_order, reloc_howto_type *howto, kix_vma addend) {
  const kix_size_type size = kix_get_reloc_size(howto);
  // The buffer starts zeroed, so after the addend is applied it holds nothing but the addend in
  // the relocation's own encoding. A relocation of size zero still gets one byte, so a null result
  // can only mean that memory ran out.
  kix_unique_ptr<kix_byte> buf(static_cast<kix_byte *>(kix_zmalloc(size != 0 ? size : 1)));
  if (buf == nullptr) return false;
  switch (_kix_relocate_contents(howto, output, addend, buf.get())) {
    case kix_reloc_ok:
      break;
    // An overflow is reported under the name of the section or symbol. The link goes on with the
    // bytes as computed unless the callback says otherwise.
    case kix_reloc_overflow: {
      kix_link_order_reloc *lr = link_order->u.reloc.p;
      const char *sym_name =
          link_order->type == kix_section_reloc_link_order ? lr->u.section->name : lr->u.name;
      if (!kix_linker::cb_reloc_overflow(info, sym_name, howto->name, addend, nullptr, nullptr, 0))
        return false;
      break;
    }
    default:
      _kix_abort(__FILE__, __LINE__, "elf_reloc_link_order");
  }
  return kix_set_section_contents(output, output_section, buf.get(),
                                  static_cast<file_ptr>(link_order->offset), size);
}

// ---- sorting dynamic relocations --------------------------------------------------------

struct sort_kind {
  // Stays false while every size seen so far divides evenly by both record sizes; use_rela then
  // keeps its default of true.
  bool decided = false;
  bool use_rela = true;
};

// Decides from the sizes of SEC's inputs which record kind they hold;
// false when they cannot be sorted.
bool decide_record_kind(kix *output, asection *sec, const elf_backend_data *bed, sort_kind &kind) {
  // With 24-byte RELA and 16-byte REL records, a size of 48 fits both and decides nothing, 72 fits
  // RELA alone, 32 fits REL alone, and 20 fits neither and is an error. The caller passes the same
  // KIND for both output sections, so a mix between the two is caught as well.
  for (kix_link_order *lo = sec->map_head.link_order; lo != nullptr; lo = lo->next) {
    if (lo->type != kix_indirect_link_order) continue;
    const kix_size_type size = lo->u.indirect.section->size;
    const bool rela_fits = size % bed->s->sizeof_rela == 0;
    const bool rel_fits = size % bed->s->sizeof_rel == 0;
    if (rela_fits && rel_fits) continue;
    if (!rela_fits && !rel_fits) {
      (*_kix_error_handler)(_("%B: Unable to sort relocs - they are of an unknown size"), output);
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
    if (kind.decided && kind.use_rela != rela_fits) {
      (*_kix_error_handler)(_("%B: Unable to sort relocs - they are in more than one size"), output);
      kix_set_error(kix_error_invalid_operation);
      return false;
    }
    kind.decided = true;
    kind.use_rela = rela_fits;
  }
  return true;
}

// Elements may be longer than the structure, since extra internal records trail behind it. They
// must be addressed by SORT_ELT bytes; plain array indexing would land inside an element.
elf_link_sort_rela *sort_record(kix_byte *sort, std::size_t sort_elt, std::size_t i) {
  return reinterpret_cast<elf_link_sort_rela *>(sort + i * sort_elt);
}

}  // namespace

// ===========================================================================

void elf_final_link_free(kix *output, elf_final_link_info *flinfo) {
  // Works on a partly filled state, and can be called twice, because each pointer is set to null
  // after it is freed.
  if (flinfo->symstrtab != nullptr) _kix_stringtab_free(flinfo->symstrtab);
  flinfo->symstrtab = nullptr;
  std::free(flinfo->contents);
  std::free(flinfo->external_relocs);
  std::free(flinfo->internal_relocs);
  std::free(flinfo->external_syms);
  std::free(flinfo->locsym_shndx);
  std::free(flinfo->internal_syms);
  std::free(flinfo->indices);
  std::free(flinfo->sections);
  std::free(flinfo->symbuf);
  std::free(flinfo->symshndxbuf);
  flinfo->contents = nullptr;
  flinfo->external_relocs = nullptr;
  flinfo->internal_relocs = nullptr;
  flinfo->external_syms = nullptr;
  flinfo->locsym_shndx = nullptr;
  flinfo->internal_syms = nullptr;
  flinfo->indices = nullptr;
  flinfo->sections = nullptr;
  flinfo->symbuf = nullptr;
  flinfo->symshndxbuf = nullptr;
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    // The section data is read only for sections that have it and that still carry SEC_RELOC.
    if ((o->flags & SEC_RELOC) == 0 || o->used_by_kix == nullptr) continue;
    kix_elf_section_data *esdo = elf_section_data(o);
    std::free(esdo->rel.hashes);
    std::free(esdo->rela.hashes);
    esdo->rel.hashes = nullptr;
    esdo->rela.hashes = nullptr;
  }
}

kix_boolean kix_elf_final_link(kix *output, kix_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return false;
  // Starts out all zero, so a failure at any step leaves either null or valid pointers for
  // elf_final_link_free.
  elf_final_link_info flinfo{};
  if (!final_link_steps(output, info, flinfo)) {
    elf_final_link_free(output, &flinfo);
    return false;
  }
  return true;
}

// The sort key of a section with SHF_LINK_ORDER: the output address of the section that its
// sh_link names. Zero is returned when there is no link or its target has no place in the output,
// so such sections sort to the front.
kix_vma elf_get_linked_section_vma(kix_link_order *link_order) {
  asection *s = link_order->u.indirect.section;
  kix *owner = s->owner;
  const unsigned int elfsec = _kix_elf_section_from_kix_section(owner, s);
  const unsigned int linked = elfsec < elf_numsections(owner) ? elf_elfsections(owner)[elfsec]->sh_link
                                                              : static_cast<unsigned int>(0);
  if (linked == 0) {
    // A producer that sets the flag but not the link.
    const elf_backend_data *bed = get_elf_backend_data(owner);
    if (bed->link_order_error_handler != nullptr)
      bed->link_order_error_handler(_("%B: warning: sh_link not set for section `%A'"), owner, s);
    return 0;
  }
  asection *target = linked < elf_numsections(owner) ? elf_elfsections(owner)[linked]->kix_section : nullptr;
  if (target == nullptr || target->output_section == nullptr) return 0;
  return target->output_section->vma + target->output_offset;
}

// Compares instead of subtracting, because the difference of two addresses may not fit in an int.
// Equal keys return 0, and qsort promises no particular order among those.
int compare_link_order(const void *a, const void *b) {
  const kix_vma apos = elf_get_linked_section_vma(*static_cast<kix_link_order *const *>(a));
  const kix_vma bpos = elf_get_linked_section_vma(*static_cast<kix_link_order *const *>(b));
  if (apos < bpos) return -1;
  return apos > bpos ? 1 : 0;
}

kix_boolean elf_fixup_link_order(kix *output, asection *section) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  asection *other_sec = nullptr, *linkorder_sec = nullptr;
  std::size_t seen_other = 0, seen_linkorder = 0;
  for (kix_link_order *p = section->map_head.link_order; p != nullptr; p = p->next) {
    bool ordered = false;
    if (p->type == kix_indirect_link_order) {
      asection *s = p->u.indirect.section;
      kix *sub = s->owner;
      if (same_class(sub, bed)) {
        const unsigned int elfsec = _kix_elf_section_from_kix_section(sub, s);
        // A section counts as ordered when its header has the flag and a link index within the
        // file's section table. A link of zero passes this test; elf_get_linked_section_vma
        // reports it later.
        ordered = elfsec != 0 && elfsec < elf_numsections(sub) &&
                  (elf_elfsections(sub)[elfsec]->sh_flags & SHF_LINK_ORDER) != 0 &&
                  elf_elfsections(sub)[elfsec]->sh_link < elf_numsections(sub);
      }
      if (ordered)
        linkorder_sec = s;
      else
        other_sec = s;
    }
    if (ordered)
      seen_linkorder++;
    else
      seen_other++;
    // Ordered sections are placed by address and the rest by link order, so one output section
    // cannot mix them. Link orders that are not input sections, such as fill data, count as
    // unordered too.
    if (seen_other != 0 && seen_linkorder != 0) {
      if (other_sec != nullptr && linkorder_sec != nullptr)
        (*_kix_error_handler)(_("%A has both ordered [`%A' in %B] and unordered [`%A' in %B] sections"),
                              section, linkorder_sec, linkorder_sec->owner, other_sec, other_sec->owner);
      else
        (*_kix_error_handler)(_("%A has both ordered and unordered sections"), section);
      kix_set_error(kix_error_bad_value);
      return false;
    }
  }
  if (seen_linkorder == 0) return true;

  // Reaching this point means that nothing unordered was seen. The count is therefore the length
  // of the whole chain, and each entry is an indirect order, as compare_link_order requires.
  kix_unique_ptr<kix_link_order *> sections(
      static_cast<kix_link_order **>(kix_malloc2(seen_linkorder, sizeof(kix_link_order *))));
  if (sections == nullptr) return false;
  std::size_t n = 0;
  for (kix_link_order *p = section->map_head.link_order; p != nullptr; p = p->next) sections.get()[n++] = p;
  std::qsort(sections.get(), n, sizeof(kix_link_order *), compare_link_order);

  // Offsets are dealt out afresh in sorted order, each rounded up to its section's alignment.
  // Sizes 10 and 8 with an alignment of 4 get offsets 0 and 12. The section and its link order
  // must receive the same offset; the chain itself keeps its old order.
  kix_vma offset = 0;
  for (std::size_t i = 0; i < n; i++) {
    kix_link_order *lo = sections.get()[i];
    asection *s = lo->u.indirect.section;
    if (s->alignment_power < 64) {
      const kix_vma align = kix_vma{1} << s->alignment_power;
      offset = (offset + align - 1) & ~(align - 1);
    }
    s->output_offset = offset;
    lo->offset = offset;
    offset += lo->size;
  }
  return true;
}

kix_boolean elf_reloc_link_order(kix *output, kix_link_info *info, asection *output_section,
                                 kix_link_order *link_order) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  reloc_howto_type *howto = kix_reloc_type_lookup(output, link_order->u.reloc.p->reloc);
  if (howto == nullptr) {
    kix_set_error(kix_error_bad_value);
    return false;
  }
  kix_elf_section_data *esdo = elf_section_data(output_section);
  // The record goes to whichever relocation header the output section has; REL is taken first if
  // both exist. count_relocations must have counted this link order, or there would be no room for
  // it.
  kix_elf_section_reloc_data *reldata = esdo->rel.hdr != nullptr    ? &esdo->rel
                                        : esdo->rela.hdr != nullptr ? &esdo->rela
                                                                    : nullptr;
  if (reldata == nullptr) _kix_abort(__FILE__, __LINE__, "elf_reloc_link_order");
  // The record goes after those already written, inside what was sized.
  if (reldata->hashes == nullptr || reldata->hdr->contents == nullptr ||
      reldata->count >= shdr_records(reldata->hdr)) {
    kix_set_error(kix_error_bad_value);
    return false;
  }

  kix_vma addend = link_order->u.reloc.p->addend;
  long indx = 0;
  elf_link_hash_entry *hash = nullptr;
  if (!reloc_link_order_symbol(output, info, link_order, &indx, &hash, &addend)) return false;
  // Entry N of hashes belongs to record N, so both use the count before it is raised. A null entry
  // means that the index in the record is already final.
  reldata->hashes[reldata->count] = hash;

  if (howto->partial_inplace && addend != 0 &&
      !store_inplace_addend(output, info, output_section, link_order, howto, addend))
    return false;

  kix_vma offset = link_order->offset;
  // In a relocatable output, r_offset is relative to the section; in any other output it is a
  // run-time address.
  if (!info->relocatable) offset += output_section->vma;
  Elf_Internal_Rela irel[3] = {};
  const unsigned int per_ext = bed->s->int_rels_per_ext_rel;
  for (unsigned int i = 0; i < per_ext && i < 3; i++) irel[i].r_offset = offset;
  const std::uint64_t sym = static_cast<std::uint64_t>(indx);
  // The symbol index and type share r_info, split differently by class. Symbol 5 with type 1 gives
  // 0x501 in 32-bit ELF and 0x500000001 in 64-bit ELF.
  irel[0].r_info = bed->s->arch_size == 32 ? elf32_r_info(sym, howto->type) : elf64_r_info(sym, howto->type);

  kix_byte *erel = reldata->hdr->contents;
  if (reldata->hdr->sh_type == SHT_REL) {
    bed->s->swap_reloc_out(output, irel, erel + reldata->count * bed->s->sizeof_rel);
  } else {
    irel[0].r_addend = addend;
    bed->s->swap_reloca_out(output, irel, erel + reldata->count * bed->s->sizeof_rela);
  }
  ++reldata->count;
  return true;
}

// Order of the first sort: relative relocations at the front, then by symbol, then by offset. This
// lets the caller count the relative ones as a prefix and find each symbol's lowest offset at the
// head of its run.
int elf_link_sort_cmp1(const void *a, const void *b) {
  const auto *x = static_cast<const elf_link_sort_rela *>(a);
  const auto *y = static_cast<const elf_link_sort_rela *>(b);
  const bool relx = x->type == reloc_class_relative, rely = y->type == reloc_class_relative;
  if (relx != rely) return relx ? -1 : 1;
  const kix_vma symx = x->rela->r_info & x->u.sym_mask, symy = y->rela->r_info & y->u.sym_mask;
  if (symx != symy) return symx < symy ? -1 : 1;
  if (x->rela->r_offset != y->rela->r_offset) return x->rela->r_offset < y->rela->r_offset ? -1 : 1;
  return 0;
}

// Order of the second sort: by class, then by the lowest offset of the symbol's group, then by the
// record's own offset. By now the union holds that group offset in place of the symbol mask.
int elf_link_sort_cmp2(const void *a, const void *b) {
  const auto *x = static_cast<const elf_link_sort_rela *>(a);
  const auto *y = static_cast<const elf_link_sort_rela *>(b);
  if (x->type != y->type) return x->type < y->type ? -1 : 1;
  if (x->u.offset != y->u.offset) return x->u.offset < y->u.offset ? -1 : 1;
  if (x->rela->r_offset != y->rela->r_offset) return x->rela->r_offset < y->rela->r_offset ? -1 : 1;
  return 0;
}

// Reorders the dynamic relocations so that the loader meets the relative ones first and those of
// one symbol together, which saves repeated lookups. Returns the number of relative records. The
// early returns of 0 leave *PSEC untouched, so the caller must set it to null beforehand.
std::size_t elf_link_sort_relocs(kix *output, kix_link_info *info, asection **psec) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  asection *rela_dyn = kix_get_section_by_name(output, ".rela.dyn");
  asection *rel_dyn = kix_get_section_by_name(output, ".rel.dyn");
  bool use_rela;
  if (rela_dyn != nullptr && rela_dyn->size > 0 && rel_dyn != nullptr && rel_dyn->size > 0) {
    sort_kind kind;
    if (!decide_record_kind(output, rela_dyn, bed, kind) || !decide_record_kind(output, rel_dyn, bed, kind))
      return 0;
    use_rela = kind.use_rela;
  } else if (rela_dyn != nullptr && rela_dyn->size > 0) {
    use_rela = true;
  } else if (rel_dyn != nullptr && rel_dyn->size > 0) {
    use_rela = false;
  } else {
    return 0;
  }

  asection *dynamic_relocs = use_rela ? rela_dyn : rel_dyn;
  const std::size_t ext_size = use_rela ? bed->s->sizeof_rela : bed->s->sizeof_rel;
  auto swap_in = use_rela ? bed->s->swap_reloca_in : bed->s->swap_reloc_in;
  auto swap_out = use_rela ? bed->s->swap_reloca_out : bed->s->swap_reloc_out;
  auto type_class = bed->elf_backend_reloc_type_class != nullptr ? bed->elf_backend_reloc_type_class
                                                                 : _kix_elf_reloc_type_class;

  kix_size_type size = 0;
  for (kix_link_order *lo = dynamic_relocs->map_head.link_order; lo != nullptr; lo = lo->next)
    if (lo->type == kix_indirect_link_order) size += lo->u.indirect.section->size;
  // If the inputs do not add up to the whole section, something else such as padding lies between
  // the records, and they are left unsorted.
  if (size != dynamic_relocs->size) return 0;
  const std::size_t count = static_cast<std::size_t>(dynamic_relocs->size / ext_size);
  if (count == 0) return 0;

  const unsigned int i2e = bed->s->int_rels_per_ext_rel;
  // The structure already includes one internal record, so room is added for the others: with 3
  // internal records for each external one, two more follow.
  const std::size_t sort_elt = sizeof(elf_link_sort_rela) + (i2e - 1) * sizeof(Elf_Internal_Rela);
  kix_unique_ptr<kix_byte> sort(static_cast<kix_byte *>(kix_zmalloc2(count, sort_elt)));
  // Sorting is an optimisation; without memory for it the link continues with the records in their
  // present order.
  if (sort == nullptr) {
    if (info->callbacks != nullptr && info->callbacks->warning != nullptr)
      info->callbacks->warning(info, _("Not enough memory to sort relocations"), nullptr, output, nullptr, 0);
    return 0;
  }
  // Cuts the relocation type out of r_info and leaves the symbol index: the type takes the low 8
  // bits in 32-bit ELF and the low 32 bits in 64-bit ELF.
  const kix_vma r_sym_mask = bed->s->arch_size == 32 ? ~kix_vma{0xff} : ~kix_vma{0xffffffff};

  // Each input's records at the place its output offset gives them.
  const auto walk = [&](auto &&each) {
    for (kix_link_order *lo = dynamic_relocs->map_head.link_order; lo != nullptr; lo = lo->next) {
      if (lo->type != kix_indirect_link_order) continue;
      asection *o = lo->u.indirect.section;
      const std::size_t first = static_cast<std::size_t>(o->output_offset / ext_size);
      const std::size_t n = static_cast<std::size_t>(o->size / ext_size);
      // The test against COUNT keeps an input whose offset and size reach past the section from
      // writing beyond the sort array.
      for (std::size_t i = 0; i < n && first + i < count; i++)
        each(o, o->contents + i * ext_size, sort_record(sort.get(), sort_elt, first + i));
    }
  };
  for (kix_link_order *lo = dynamic_relocs->map_head.link_order; lo != nullptr; lo = lo->next)
    if (lo->type == kix_indirect_link_order && lo->u.indirect.section->contents == nullptr &&
        lo->u.indirect.section->size != 0)
      return 0;  // a relocation section read as ordinary data cannot be combined
  walk([&](asection *o, kix_byte *erel, elf_link_sort_rela *s) {
    swap_in(output, erel, s->rela);
    s->type = static_cast<elf_reloc_type_class>(type_class(info, o, s->rela));
    s->u.sym_mask = r_sym_mask;
  });

  std::qsort(sort.get(), count, sort_elt, elf_link_sort_cmp1);
  std::size_t ret = 0;
  while (ret < count && sort_record(sort.get(), sort_elt, ret)->type == reloc_class_relative) ret++;
  elf_link_sort_rela *sq = ret < count ? sort_record(sort.get(), sort_elt, ret) : nullptr;
  // Gives each record the lowest offset of its symbol's run. If symbol 3 has offsets 0x10 and 0x40
  // and symbol 5 has 0x20, the keys are 0x10, 0x10 and 0x20, so within one class the second sort
  // keeps symbol 3 together ahead of symbol 5. Writing the offset overwrites the mask in the
  // union, which is why the local mask is used here.
  for (std::size_t i = ret; i < count; i++) {
    elf_link_sort_rela *sp = sort_record(sort.get(), sort_elt, i);
    if (((sp->rela->r_info ^ sq->rela->r_info) & r_sym_mask) != 0) sq = sp;
    sp->u.offset = sq->rela->r_offset;
  }
  // The relative prefix is already in offset order and is left out of the second sort.
  std::qsort(sort.get() + ret * sort_elt, count - ret, sort_elt, elf_link_sort_cmp2);

  // The sorted records go back into the inputs' contents by position, so a record may end up in a
  // different input section than it came from. write_dynamic_sections later copies these contents
  // to the output.
  walk([&](asection *, kix_byte *erel, elf_link_sort_rela *s) { swap_out(output, s->rela, erel); });
  *psec = dynamic_relocs;
  return ret;
}

kix_boolean _kix_elf_merge_sections(kix *output, kix_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  for (kix *ikix = info->input_kixs; ikix != nullptr; ikix = ikix->link_next) {
    if ((ikix->flags & DYNAMIC) != 0 || !is_elf(ikix)) continue;
    for (asection *sec = ikix->sections; sec != nullptr; sec = sec->next) {
      // Discarded sections have no place in the output, so their contents must not take part in
      // the merge.
      if ((sec->flags & SEC_MERGE) == 0 || sec->output_section == nullptr ||
          kix_is_abs_section(sec->output_section))
        continue;
      kix_elf_section_data *secdata = elf_section_data(sec);
      if (!_kix_add_merge_section(ikix, &htab->merge_info, sec, &secdata->sec_info)) return false;
      // The type is set only if the section was really taken up for merging.
      // _kix_elf_link_sec_merge_syms tests it before using sec_info.
      if (secdata->sec_info != nullptr) sec->sec_info_type = SEC_INFO_TYPE_MERGE;
    }
  }
  // All inputs have to be registered first, because entries are merged across files.
  if (htab->merge_info != nullptr)
    _kix_merge_sections(output, info, htab->merge_info, merge_sections_remove_hook);
  return true;
}

kix_boolean _kix_elf_link_sec_merge_syms(elf_link_hash_entry *h, void *output) {
  // Other kinds of symbol have no section and value to move. Returning true keeps the hash table
  // traversal going.
  if (h->root.type != kix_link_hash_defined && h->root.type != kix_link_hash_defweak) return true;
  asection *sec = h->root.u.def.section;
  // The symbol's section is passed by address because the merged entry may lie in another section.
  // The section read beforehand supplies the merge data, so that data belongs to the section the
  // old value refers to.
  if ((sec->flags & SEC_MERGE) != 0 && sec->sec_info_type == SEC_INFO_TYPE_MERGE)
    h->root.u.def.value = _kix_merged_section_offset(static_cast<kix *>(output), &h->root.u.def.section,
                                                     elf_section_data(sec)->sec_info, h->root.u.def.value);
  return true;
}
