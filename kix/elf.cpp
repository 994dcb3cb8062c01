// Generic ELF: per-file data, the generic back-end table and vector slots,
// section headers, string tables, groups, special sections, symbol tables,
// symbol versions and the ELF hash functions.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "elfcode.h"

// ===========================================================================
// Per-file data.

kix_boolean kix_elf_allocate_object(kix *akix, std::size_t object_size, elf_target_id object_id) {
  KIX_ASSERT(object_size >= sizeof(elf_obj_tdata));
  akix->tdata.any = kix_zalloc(akix, object_size);
  if (!akix->tdata.any) return false;
  elf_tdata(akix)->object_id = object_id;
  if (akix->direction != read_direction) {
    auto *o = static_cast<output_elf_obj_tdata *>(kix_zalloc(akix, sizeof(output_elf_obj_tdata)));
    if (!o) return false;
    o->program_header_size = static_cast<kix_size_type>(-1);  // not yet computed
    elf_tdata(akix)->o = o;
  }
  return true;
}

kix_boolean kix_elf_make_object(kix *akix) {
  return kix_elf_allocate_object(akix, sizeof(elf_obj_tdata), get_elf_backend_data(akix)->target_id);
}

kix_boolean kix_elf_mkcorefile(kix *akix) {
  if (!akix->xvec->_kix_set_format[kix_object](akix)) return false;
  elf_tdata(akix)->core = static_cast<core_elf_obj_tdata *>(kix_zalloc(akix, sizeof(core_elf_obj_tdata)));
  return elf_tdata(akix)->core != nullptr;
}

kix_boolean _kix_elf_close_and_cleanup(kix *akix) {
  // Everything else the ELF reader keeps lives in the descriptor's pool;
  // the DWARF 2 reader holds heap buffers and perhaps a debug file.
  if (akix->format == kix_object && elf_tdata(akix))
    _kix_dwarf2_cleanup_debug_info(akix, &elf_tdata(akix)->dwarf2_find_line_info);
  return _kix_archive_close_and_cleanup(akix);
}

Elf_Internal_Shdr *_kix_elf_single_rel_hdr(asection *sec) {
  kix_elf_section_data *d = elf_section_data(sec);
  if (!d->rel.hdr) return d->rela.hdr;
  if (!d->rela.hdr) return d->rel.hdr;
  KIX_FAIL();
  return d->rel.hdr;
}

const char *kix_elf_section_group_name(const asection *sec) {
  if (!sec->owner || sec->owner->xvec->flavour != kix_target_elf_flavour || !sec->used_by_kix) return nullptr;
  const kix_elf_section_data *d = static_cast<const kix_elf_section_data *>(sec->used_by_kix);
  if (!d->next_in_group || (sec->flags & SEC_GROUP)) return nullptr;
  return d->group.name;
}

// ===========================================================================
// The generic back-end table and vector slots.

elf_backend_data _kix_elf_generic_backend_data(const elf_size_info *s) {
  elf_backend_data b{};
  const bool is64 = s->arch_size == 64;
  b.arch = kix_arch_unknown;
  b.target_id = GENERIC_ELF_DATA;
  b.elf_machine_code = EM_NONE;
  b.elf_osabi = ELFOSABI_NONE;
  b.maxpagesize = b.minpagesize = b.commonpagesize = 1;
  b.dynamic_sec_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
  b.elf_info_to_howto = is64 ? elf64_generic_info_to_howto : elf32_generic_info_to_howto;
  b.elf_info_to_howto_rel = is64 ? elf64_generic_info_to_howto_rel : elf32_generic_info_to_howto_rel;
  b.elf_backend_section_from_shdr = _kix_elf_make_section_from_shdr;
  b.get_sec_type_attr = _kix_elf_get_sec_type_attr;
  b.elf_backend_init_index_section = kix_void<kix *, kix_link_info *>;
  b.link_order_error_handler = _kix_default_error_handler;
  b.elf_backend_reloc_type_class = _kix_elf_reloc_type_class;
  b.maybe_function_sym = _kix_elf_maybe_function_sym;
  b.is_function_type = _kix_elf_is_function_type;
  b.s = s;
  b.obj_attrs_section_type = SHT_GNU_ATTRIBUTES;
  b.static_tls_alignment = 1;
  b.stack_align = 16;
  // 0x2c2038
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  b.rela_plts_and_copies_p = 1;
  b.plt_alignment = 2;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  b.default_execstack = 1;
  return b;
}

kix_target _kix_elf_generic_target(int arch_size, kix_boolean big_endian) {
  kix_target t = generic_target();
  const bool is64 = arch_size == 64;
  t.flavour = kix_target_elf_flavour;
  const kix_endian order = big_endian ? KIX_ENDIAN_BIG : KIX_ENDIAN_LITTLE;
  kix_target_set_byteorder(t, order, order);
  t.object_flags = 0x181ff;
  t.section_flags = 0x3c1a13f;
  t.symbol_leading_char = 0;
  t.ar_pad_char = '/';
  t.ar_max_namelen = 15;
  t.match_priority = 2;
  t._kix_check_format[kix_object] = is64 ? kix_elf64_object_p : kix_elf32_object_p;
  _kix_set_generic_archive_slots(t);  // archive check and reading
  t._kix_set_format[kix_object] = kix_elf_make_object;
  t._kix_set_format[kix_core] = kix_elf_mkcorefile;
  t._kix_check_format[kix_core] = is64 ? kix_elf64_core_file_p : kix_elf32_core_file_p;
  t._core_file_failing_command = is64 ? kix_elf64_core_file_failing_command : kix_elf32_core_file_failing_command;
  t._core_file_failing_signal = is64 ? kix_elf64_core_file_failing_signal : kix_elf32_core_file_failing_signal;
  t._core_file_matches_executable_p =
      is64 ? kix_elf64_core_file_matches_executable_p : kix_elf32_core_file_matches_executable_p;
  t._core_file_pid = is64 ? kix_elf64_core_file_pid : kix_elf32_core_file_pid;
  t._close_and_cleanup = _kix_elf_close_and_cleanup;
  t._new_section_hook = _kix_elf_new_section_hook;
  t._kix_get_symtab_upper_bound = _kix_elf_get_symtab_upper_bound;
  t._kix_canonicalize_symtab = _kix_elf_canonicalize_symtab;
  t._kix_make_empty_symbol = _kix_elf_make_empty_symbol;
  t._kix_print_symbol = kix_elf_print_symbol;
  t._kix_get_symbol_info = _kix_elf_get_symbol_info;
  t._kix_is_local_label_name = _kix_elf_is_local_label_name;
  t._kix_is_group_section = kix_elf_is_group_section;
  t._kix_get_dynamic_symtab_upper_bound = _kix_elf_get_dynamic_symtab_upper_bound;
  t._kix_canonicalize_dynamic_symtab = _kix_elf_canonicalize_dynamic_symtab;
  t._kix_get_synthetic_symtab = _kix_elf_get_synthetic_symtab;  // elf-synthetic.cpp
  // Source lines and relocations (elf-lines.cpp, elf-relocs.cpp).
  t._get_lineno = _kix_elf_get_lineno;
  t._kix_find_nearest_line = _kix_elf_find_nearest_line;
  t._kix_find_nearest_line_discriminator = _kix_elf_find_nearest_line_discriminator;
  t._kix_find_line = _kix_elf_find_line;
  t._kix_find_inliner_info = _kix_elf_find_inliner_info;
  t._get_reloc_upper_bound = _kix_elf_get_reloc_upper_bound;
  t._kix_canonicalize_reloc = _kix_elf_canonicalize_reloc;
  t._kix_get_dynamic_reloc_upper_bound = _kix_elf_get_dynamic_reloc_upper_bound;
  t._kix_canonicalize_dynamic_reloc = _kix_elf_canonicalize_dynamic_reloc;
  // Whole-file private data (elf-private.cpp).
  t._kix_print_private_kix_data = _kix_elf_print_private_kix_data;
  t._kix_copy_private_kix_data = _kix_elf_copy_private_kix_data;
  t._kix_set_arch_mach = _kix_elf_set_arch_mach;
  return t;
}

// ===========================================================================
// String tables.

static const char *shdr_name_for_message(kix *akix, Elf_Internal_Shdr *hdr, unsigned int shindex,
                                         unsigned int strindex) {
  const unsigned int shstrndx = elf_elfheader(akix)->e_shstrndx;
  if (shindex == shstrndx && strindex == hdr->sh_name) return ".shstrtab";
  const char *n = kix_elf_string_from_elf_section(akix, shstrndx, hdr->sh_name);
  return n ? n : "";
}

char *kix_elf_string_from_elf_section(kix *akix, unsigned int shindex, unsigned int strindex) {
  if (strindex == 0) return const_cast<char *>("");
  if (!elf_elfsections(akix) || shindex >= elf_numsections(akix)) return nullptr;
  Elf_Internal_Shdr *hdr = elf_elfsections(akix)[shindex];
  if (!hdr->contents) {
    if (hdr->sh_size == 0 || hdr->sh_size == static_cast<kix_size_type>(-1)) return nullptr;
    const bool in_file =
        _kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size);
    auto *buf = in_file ? static_cast<unsigned char *>(kix_alloc(akix, hdr->sh_size + 1)) : nullptr;
    if (in_file && (!buf || !_kix_elf_seek_to(akix, static_cast<std::uint64_t>(hdr->sh_offset))))
      return nullptr;
    if (!in_file || !_kix_elf_read_exact(akix, buf, hdr->sh_size)) {
      if (kix_get_error() != kix_error_system_call) kix_set_error(kix_error_file_truncated);
      // Never read this table again.
      hdr->sh_size = 0;
      return nullptr;
    }
    // The NUL after the bytes ends the last string even in a damaged table.
    buf[hdr->sh_size] = 0;
    hdr->contents = buf;
  }
  if (strindex >= hdr->sh_size) {
    (*_kix_error_handler)(_("%B: invalid string offset %u >= %lu for section `%s'"), akix, strindex,
                          static_cast<unsigned long>(hdr->sh_size),
                          shdr_name_for_message(akix, hdr, shindex, strindex));
    return nullptr;
  }
  return reinterpret_cast<char *>(hdr->contents) + strindex;
}

kix_strtab_hash *_kix_elf_stringtab_init(void) {
  kix_strtab_hash *ret = _kix_stringtab_init();
  if (!ret) return nullptr;
  kix_size_type loc = _kix_stringtab_add(ret, "", true, false);
  KIX_ASSERT(loc == 0 || loc == static_cast<kix_size_type>(-1));
  if (loc == static_cast<kix_size_type>(-1)) {
    _kix_stringtab_free(ret);
    return nullptr;
  }
  return ret;
}

// ===========================================================================
// Small queries.

asection *kix_section_from_elf_index(kix *akix, unsigned int index) {
  if (index >= elf_numsections(akix)) return nullptr;
  return elf_elfsections(akix)[index]->kix_section;
}

kix_boolean kix_elf_is_group_section(kix *akix, const asection *sec) {
  (void)akix;
  // The standard sections carry no ELF data.
  return sec->used_by_kix && elf_next_in_group(sec) != nullptr;
}

int kix_elf_get_default_section_type(flagword flags) {
  if ((flags & SEC_ALLOC) != 0 && (flags & (SEC_LOAD | SEC_HAS_CONTENTS)) == 0) return SHT_NOBITS;
  return SHT_PROGBITS;
}

// ===========================================================================
// Groups.

// The group entries of a loaded SHT_GROUP header: entry 0 the flag word,
// then one pointer per member header.  They are kept apart from the raw
// 4-byte words, so the host pointers never overrun the file's buffer.
static Elf_Internal_Group *group_entries(const Elf_Internal_Shdr *shdr) {
  return reinterpret_cast<Elf_Internal_Group *>(shdr->contents);
}

static bool valid_group_header(const Elf_Internal_Shdr *shdr) {
  return shdr->sh_type == SHT_GROUP && shdr->sh_entsize == 4 && shdr->sh_size >= 8 && shdr->sh_size % 4 == 0;
}

static bool load_group(kix *akix, Elf_Internal_Shdr *shdr, unsigned int group) {
  const unsigned int num = elf_numsections(akix);
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(shdr->sh_offset), shdr->sh_size)) return false;
  auto *raw = static_cast<unsigned char *>(kix_alloc(akix, shdr->sh_size));
  auto *entries = raw ? static_cast<Elf_Internal_Group *>(
                            kix_zalloc2(akix, shdr->sh_size / 4, sizeof(Elf_Internal_Group)))
                      : nullptr;
  if (!entries) {
    (*_kix_error_handler)(_("%B: Corrupt size field in group section header: 0x%lx"), akix,
                          static_cast<unsigned long>(shdr->sh_size));
    kix_set_error(kix_error_bad_value);
    return false;
  }
  std::memset(raw, 0, shdr->sh_size);
  if (!_kix_elf_seek_to(akix, static_cast<std::uint64_t>(shdr->sh_offset)) ||
      !_kix_elf_read_exact(akix, raw, shdr->sh_size))
    return false;
  kix_cursor words(raw, shdr->sh_size, elf_header_big(akix));
  const std::size_t n = shdr->sh_size / 4;
  for (std::size_t i = n; i-- > 0;) {
    words.seek(i * 4);
    const std::uint32_t w = words.get32();
    if (i == 0) {
      entries[0].flags = w;
      if ((w & GRP_COMDAT) && shdr->kix_section) shdr->kix_section->flags |= SEC_LINK_ONCE;
      continue;
    }
    std::uint32_t idx = w;
    if (idx >= num) {
      (*_kix_error_handler)(_("%B: invalid SHT_GROUP entry"), akix);
      idx = 0;
    }
    entries[i].shdr = elf_elfsections(akix)[idx];
    // Groups are loaded in order, so the first group listing a header
    // keeps it.
    unsigned int &owner = elf_tdata(akix)->group_of_section[idx];
    if (idx != 0 && (owner == 0 || owner > group)) owner = group;
  }
  shdr->contents = reinterpret_cast<unsigned char *>(entries);
  return true;
}

static bool scan_groups(kix *akix) {
  elf_obj_tdata *t = elf_tdata(akix);
  const unsigned int num = elf_numsections(akix);
  unsigned int count = 0;
  for (unsigned int i = 0; i < num; i++)
    if (valid_group_header(elf_elfsections(akix)[i])) count++;
  if (count == 0) {
    t->num_group = -1;
    return true;
  }
  t->num_group = static_cast<int>(count);
  t->group_sect_ptr =
      static_cast<Elf_Internal_Shdr **>(kix_zalloc2(akix, count, sizeof(Elf_Internal_Shdr *)));
  t->group_of_section = static_cast<unsigned int *>(kix_zalloc2(akix, num, sizeof(unsigned int)));
  if (!t->group_sect_ptr || !t->group_of_section) return false;
  unsigned int g = 0;
  for (unsigned int i = 0; i < num; i++) {
    Elf_Internal_Shdr *shdr = elf_elfsections(akix)[i];
    if (!valid_group_header(shdr)) continue;
    t->group_sect_ptr[g++] = shdr;
    if (!load_group(akix, shdr, g)) return false;
  }
  return true;
}

// The name of the group's signature symbol, or null.
static const char *group_signature(kix *akix, Elf_Internal_Shdr *ghdr) {
  if (ghdr->sh_link >= elf_numsections(akix)) return nullptr;
  if (elf_elfsections(akix)[ghdr->sh_link]->sh_type != SHT_SYMTAB) return nullptr;
  if (!kix_section_from_shdr(akix, ghdr->sh_link)) return nullptr;
  Elf_Internal_Shdr *hdr = &elf_tdata(akix)->symtab_hdr;
  Elf_Internal_Sym isym;
  unsigned char esym[sizeof(Elf64_External_Sym)];
  Elf_External_Sym_Shndx eshndx;
  if (!kix_elf_get_elf_syms(akix, hdr, 1, ghdr->sh_info, &isym, esym, &eshndx)) return nullptr;
  return kix_elf_sym_name(akix, hdr, &isym, nullptr);
}

static bool setup_group(kix *akix, unsigned int shindex, asection *newsect) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (t->num_group == 0 && !scan_groups(akix)) return false;
  const unsigned int owner =
      t->num_group > 0 && shindex < elf_numsections(akix) ? t->group_of_section[shindex] : 0;
  if (owner != 0) {
    Elf_Internal_Shdr *ghdr = t->group_sect_ptr[owner - 1];
    Elf_Internal_Group *e = group_entries(ghdr);
    const std::size_t n = ghdr->sh_size / 4;
    asection *first = nullptr;
    for (std::size_t i = 1; i < n && !first; i++) {
      asection *s = e[i].shdr->kix_section;
      if (s && elf_next_in_group(s)) first = s;
    }
    if (first) {
      elf_group_name(newsect) = elf_group_name(first);
      elf_next_in_group(newsect) = elf_next_in_group(first);
      elf_next_in_group(first) = newsect;
    } else {
      const char *gname = group_signature(akix, ghdr);
      if (!gname) return false;
      elf_group_name(newsect) = gname;
      elf_next_in_group(newsect) = newsect;
    }
    if (ghdr->kix_section) elf_next_in_group(ghdr->kix_section) = newsect;
  }
  if (!elf_group_name(newsect)) (*_kix_error_handler)(_("%B: no group info for section %A"), akix, newsect);
  return true;
}

kix_boolean _kix_elf_setup_sections(kix *akix) {
  bool ok = true;
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  for (asection *s = akix->sections; s; s = s->next) {
    const Elf_Internal_Shdr *this_hdr = &elf_section_data(s)->this_hdr;
    if (!(this_hdr->sh_flags & SHF_LINK_ORDER)) continue;
    const unsigned int elfsec = this_hdr->sh_link;
    if (elfsec == 0) {
      (*ebd->link_order_error_handler)(_("%B: warning: sh_link not set for section `%A'"), akix, s);
      continue;
    }
    asection *linked = kix_section_from_elf_index(akix, elfsec);
    elf_linked_to_section(s) = linked;
    if (!linked) {
      (*_kix_error_handler)(_("%B: sh_link [%d] in section `%A' is incorrect"), s->owner, s, elfsec);
      ok = false;
    }
  }
  elf_obj_tdata *t = elf_tdata(akix);
  for (int g = 0; g < t->num_group; g++) {
    Elf_Internal_Shdr *ghdr = t->group_sect_ptr[g];
    Elf_Internal_Group *e = group_entries(ghdr);
    asection *gsec = ghdr->kix_section;
    if (!e) continue;
    const std::size_t n = ghdr->sh_size / 4;
    for (std::size_t i = 1; i < n; i++) {
      Elf_Internal_Shdr *m = e[i].shdr;
      if (m->kix_section) {
        elf_sec_group(m->kix_section) = gsec;
      } else if (m->sh_type == SHT_REL || m->sh_type == SHT_RELA) {
        // Relocations attached to their target make no section of their own.
        if (gsec) gsec->size -= 4;
      } else {
        const char *mname =
            kix_elf_string_from_elf_section(akix, elf_elfheader(akix)->e_shstrndx, m->sh_name);
        (*_kix_error_handler)(_("%B: unknown [%d] section `%s' in group [%s]"), akix, m->sh_type,
                              mname ? mname : "", gsec ? gsec->name : "");
        ok = false;
      }
    }
  }
  return ok;
}

// ===========================================================================
// Making a library section from a header.

static bool is_debug_name(const char *name) {
  if (name[0] != '.') return false;
  if (name[1] == 'd') return std::strncmp(name, ".debug", 6) == 0;
  if (name[1] == 'g' && name[2] == 'n') return std::strncmp(name, ".gnu.linkonce.wi.", 17) == 0;
  if (name[1] == 'p' && name[2] == 'l') return std::strcmp(name, ".plx_index") == 0;
  return std::strncmp(name, ".line", 5) == 0 || std::strncmp(name, ".stab", 5) == 0 ||
         std::strncmp(name, ".zdebug", 7) == 0;
}

static flagword flags_from_shdr(const Elf_Internal_Shdr *hdr, const char *name) {
  flagword flags = SEC_NO_FLAGS;
  if (hdr->sh_type != SHT_NOBITS) flags |= SEC_HAS_CONTENTS;
  if (hdr->sh_type == SHT_GROUP) flags |= SEC_GROUP | SEC_EXCLUDE;
  if (hdr->sh_flags & SHF_ALLOC) {
    flags |= SEC_ALLOC;
    if (hdr->sh_type != SHT_NOBITS) flags |= SEC_LOAD;
  }
  if (!(hdr->sh_flags & SHF_WRITE)) flags |= SEC_READONLY;
  if (hdr->sh_flags & SHF_EXECINSTR)
    flags |= SEC_CODE;
  else if (flags & SEC_LOAD)
    flags |= SEC_DATA;
  if (hdr->sh_flags & SHF_MERGE) {
    flags |= SEC_MERGE;
    if (hdr->sh_flags & SHF_STRINGS) flags |= SEC_STRINGS;
  }
  if (hdr->sh_flags & SHF_TLS) flags |= SEC_THREAD_LOCAL;
  if (hdr->sh_flags & SHF_EXCLUDE) flags |= SEC_EXCLUDE;
  if (!(flags & SEC_ALLOC) && is_debug_name(name)) flags |= SEC_DEBUGGING;
  return flags;
}

// Whether the section lies in the program header, for its load address.
static bool section_in_segment(const Elf_Internal_Shdr *hdr, const Elf_Internal_Phdr *ph) {
  const bool tls = (hdr->sh_flags & SHF_TLS) != 0;
  if (!((ph->p_type == PT_LOAD && !tls) || (ph->p_type == PT_TLS && tls))) return false;
  const std::uint64_t off = static_cast<std::uint64_t>(hdr->sh_offset);
  if (hdr->sh_type != SHT_NOBITS) {
    if (off < ph->p_offset || off - ph->p_offset > ph->p_filesz ||
        off - ph->p_offset + hdr->sh_size > ph->p_filesz)
      return false;
  }
  const std::uint64_t size = (hdr->sh_type == SHT_NOBITS && tls && ph->p_type != PT_TLS) ? 0 : hdr->sh_size;
  if (hdr->sh_addr < ph->p_vaddr) return false;
  const std::uint64_t rel = hdr->sh_addr - ph->p_vaddr;
  return rel <= ph->p_memsz && rel + size <= ph->p_memsz;
}

static void set_load_address(kix *akix, const Elf_Internal_Shdr *hdr, asection *newsect) {
  const Elf_Internal_Phdr *phdr = elf_tdata(akix)->phdr;
  const unsigned int phnum = elf_elfheader(akix)->e_phnum;
  if (!phdr) return;
  bool any_paddr = false;
  unsigned int nload = 0;
  for (unsigned int i = 0; i < phnum; i++) {
    if (phdr[i].p_paddr != 0) any_paddr = true;
    if (phdr[i].p_type == PT_LOAD && phdr[i].p_memsz != 0) nload++;
  }
  // Files whose program headers leave p_paddr unset keep lma = vma.
  if (!any_paddr && nload > 1) return;
  for (unsigned int i = 0; i < phnum; i++) {
    const Elf_Internal_Phdr *ph = &phdr[i];
    if (!section_in_segment(hdr, ph)) continue;
    if (newsect->flags & SEC_LOAD)
      newsect->lma = ph->p_paddr + static_cast<std::uint64_t>(hdr->sh_offset) - ph->p_offset;
    else
      newsect->lma = ph->p_paddr + hdr->sh_addr - ph->p_vaddr;
    if (hdr->sh_addr >= ph->p_vaddr && hdr->sh_addr + hdr->sh_size <= ph->p_vaddr + ph->p_memsz) break;
  }
}

// Debug sections are switched to decompression on reading when the
// descriptor asks for it (.zdebug_x then reads as .debug_x), or to
// compression when it asks for that (.debug_x becomes .zdebug_x).
static bool prepare_debug_compression(kix *akix, asection *sec) {
  const char *name = sec->name;
  if (!(sec->flags & SEC_DEBUGGING)) return true;
  const bool debug = std::strncmp(name, ".debug", 6) == 0 && name[6] == '_';
  const bool zdebug = std::strncmp(name, ".zdebug_", 8) == 0;
  if (!debug && !zdebug) return true;
  if (kix_is_section_compressed(akix, sec)) {
    if (!(akix->flags & KIX_DECOMPRESS)) return true;
    if (!kix_init_section_decompress_status(akix, sec)) {
      (*_kix_error_handler)(_("%B: unable to initialize decompress status for section %s"), akix, name);
      return false;
    }
    if (zdebug) {
      const std::size_t len = std::strlen(name);
      auto *newname = static_cast<char *>(kix_alloc(akix, len));
      if (!newname) return false;
      newname[0] = '.';
      std::memcpy(newname + 1, name + 2, len - 1);  // drops the 'z', keeps the NUL
      kix_rename_section(akix, sec, newname);
    }
  } else if ((akix->flags & KIX_COMPRESS) && sec->size != 0) {
    if (!kix_init_section_compress_status(akix, sec)) {
      (*_kix_error_handler)(_("%B: unable to initialize compress status for section %s"), akix, name);
      return false;
    }
    if (debug) {
      const std::size_t len = std::strlen(name);
      auto *newname = static_cast<char *>(kix_alloc(akix, len + 2));
      if (!newname) return false;
      newname[0] = '.';
      newname[1] = 'z';
      std::memcpy(newname + 2, name + 1, len);  // the rest and its NUL
      kix_rename_section(akix, sec, newname);
    }
  }
  return true;
}

kix_boolean _kix_elf_make_section_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name,
                                            int shindex) {
  if (hdr->kix_section) return true;
  asection *newsect = kix_make_section_anyway(akix, name);
  if (!newsect) return false;
  hdr->kix_section = newsect;
  elf_section_data(newsect)->this_hdr = *hdr;
  elf_section_data(newsect)->this_idx = shindex;

  newsect->vma = newsect->lma = hdr->sh_addr;
  newsect->user_set_vma = 1;
  newsect->filepos = hdr->sh_offset;
  if (!kix_set_section_size(akix, newsect, hdr->sh_size)) return false;
  newsect->alignment_power = kix_log2(hdr->sh_addralign);

  flagword flags = flags_from_shdr(hdr, name);
  if (hdr->sh_flags & SHF_MERGE) newsect->entsize = static_cast<unsigned int>(hdr->sh_entsize);
  if ((hdr->sh_flags & SHF_GROUP) && !setup_group(akix, static_cast<unsigned int>(shindex), newsect))
    return false;
  if (std::strncmp(name, ".gnu.linkonce", 13) == 0 && !elf_next_in_group(newsect)) flags |= SEC_LINK_ONCE;

  const elf_backend_data *ebd = get_elf_backend_data(akix);
  if (ebd->elf_backend_section_flags && !ebd->elf_backend_section_flags(&flags, hdr)) return false;
  if (!kix_set_section_flags(akix, newsect, flags)) return false;

  if (hdr->sh_type == SHT_NOTE) {
    kix_byte *contents = nullptr;
    if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size) ||
        !kix_malloc_and_get_section(akix, newsect, &contents))
      return false;
    // Notes of an object file have no file position of their own.
    const bool ok = elf_parse_notes(akix, reinterpret_cast<char *>(contents), hdr->sh_size, -1);
    std::free(contents);
    if (!ok) return false;
  }

  if (hdr->sh_flags & SHF_ALLOC) set_load_address(akix, hdr, newsect);
  return prepare_debug_compression(akix, newsect);
}

// ===========================================================================
// Processing one section header.

static const char *const unknown_type_messages[] = {
    N_("%B: don't know how to handle allocated, application specific section `%s' [0x%8x]"),
    N_("%B: don't know how to handle processor specific section `%s' [0x%8x]"),
    N_("%B: don't know how to handle OS specific section `%s' [0x%8x]"),
    N_("%B: don't know how to handle section `%s' [0x%8x]"),
};

static bool unknown_section_type(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  int msg;
  if (hdr->sh_type >= SHT_LOUSER) {
    if (!(hdr->sh_flags & SHF_ALLOC)) return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    msg = 0;
  } else if (hdr->sh_type >= SHT_LOPROC) {
    msg = 1;
  } else if (hdr->sh_type >= SHT_LOOS) {
    if (!(hdr->sh_flags & SHF_OS_NONCONFORMING))
      return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    msg = 2;
  } else {
    msg = 3;
  }
  (*_kix_error_handler)(_(unknown_type_messages[msg]), akix, name, hdr->sh_type);
  return false;
}

static bool dynamic_link_repair(kix *akix, Elf_Internal_Shdr *hdr) {
  const unsigned int num = elf_numsections(akix);
  // SHN_BEFORE and SHN_AFTER are meaningful only to processors whose back
  // ends this library does not carry.
  if (hdr->sh_link >= num) return false;
  if (elf_elfsections(akix)[hdr->sh_link]->sh_type == SHT_STRTAB) return true;
  Elf_Internal_Shdr *dynsymhdr = nullptr;
  if (elf_dynsymtab(akix) != 0) {
    dynsymhdr = elf_elfsections(akix)[elf_dynsymtab(akix)];
  } else {
    for (unsigned int i = 1; i < num && !dynsymhdr; i++)
      if (elf_elfsections(akix)[i]->sh_type == SHT_DYNSYM) dynsymhdr = elf_elfsections(akix)[i];
  }
  if (dynsymhdr) hdr->sh_link = dynsymhdr->sh_link;
  return true;
}

// Records a symbol table (steps shared by .symtab and .dynsym).  Returns 1
// when recorded, 0 when there is nothing to record, -1 on failure.
static int record_symtab(kix *akix, Elf_Internal_Shdr *hdr, unsigned int shindex, unsigned int *slot,
                         Elf_Internal_Shdr *copy) {
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  if (hdr->sh_entsize != ebd->s->sizeof_sym) return -1;
  if (static_cast<std::uint64_t>(hdr->sh_info) * hdr->sh_entsize > hdr->sh_size) {
    if (hdr->sh_size != 0) return -1;
    hdr->sh_info = 0;
    return 0;
  }
  KIX_ASSERT(*slot == 0);
  *slot = shindex;
  *copy = *hdr;
  elf_elfsections(akix)[shindex] = copy;
  akix->flags |= HAS_SYMS;
  return 1;
}

static unsigned int find_shndx_for(kix *akix, unsigned int shindex) {
  const unsigned int num = elf_numsections(akix);
  for (unsigned int i = shindex + 1; i < num; i++) {
    const Elf_Internal_Shdr *h = elf_elfsections(akix)[i];
    if (h->sh_type == SHT_SYMTAB_SHNDX && h->sh_link == shindex) return i;
  }
  for (unsigned int i = 1; i < shindex; i++) {
    const Elf_Internal_Shdr *h = elf_elfsections(akix)[i];
    if (h->sh_type == SHT_SYMTAB_SHNDX && h->sh_link == shindex) return i;
  }
  return 0;
}

static bool symtab_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (t->symtab_section == shindex) return true;
  const int r = record_symtab(akix, hdr, shindex, &t->symtab_section, &t->symtab_hdr);
  if (r <= 0) return r == 0;
  hdr = &t->symtab_hdr;
  if ((hdr->sh_flags & SHF_ALLOC) && (akix->flags & DYNAMIC) &&
      !_kix_elf_make_section_from_shdr(akix, hdr, name, shindex))
    return false;
  if (t->symtab_shndx_section != 0 && elf_elfsections(akix)[t->symtab_shndx_section]->sh_link == shindex)
    return true;
  const unsigned int i = find_shndx_for(akix, shindex);
  if (i != 0 && i != shindex) return kix_section_from_shdr(akix, i);
  return true;
}

static bool dynsym_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (t->dynsymtab_section == shindex) return true;
  const int r = record_symtab(akix, hdr, shindex, &t->dynsymtab_section, &t->dynsymtab_hdr);
  if (r <= 0) return r == 0;
  return _kix_elf_make_section_from_shdr(akix, &t->dynsymtab_hdr, name, shindex);
}

static bool strtab_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (hdr->kix_section) return true;
  if (shindex == elf_elfheader(akix)->e_shstrndx) {
    t->shstrtab_hdr = *hdr;
    elf_elfsections(akix)[shindex] = &t->shstrtab_hdr;
    return true;
  }
  auto as_strtab = [&] {
    t->strtab_hdr = *hdr;
    elf_elfsections(akix)[shindex] = &t->strtab_hdr;
    return true;
  };
  auto as_dynstr = [&] {
    t->dynstrtab_hdr = *hdr;
    elf_elfsections(akix)[shindex] = &t->dynstrtab_hdr;
    return _kix_elf_make_section_from_shdr(akix, &t->dynstrtab_hdr, name, shindex);
  };
  if (t->symtab_section != 0 && elf_elfsections(akix)[t->symtab_section]->sh_link == shindex)
    return as_strtab();
  if (t->dynsymtab_section != 0 && elf_elfsections(akix)[t->dynsymtab_section]->sh_link == shindex)
    return as_dynstr();
  if (t->symtab_section == 0 || t->dynsymtab_section == 0) {
    // The symbol table naming this string table may come later in the file.
    const unsigned int num = elf_numsections(akix);
    for (unsigned int i = 1; i < num; i++) {
      if (elf_elfsections(akix)[i]->sh_link != shindex) continue;
      if (i == shindex) return false;
      if (!kix_section_from_shdr(akix, i)) return false;
      if (t->symtab_section == i) return as_strtab();
      if (t->dynsymtab_section == i) return as_dynstr();
    }
  }
  return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
}

static bool is_symtab_type(unsigned int type) {
  return type == SHT_SYMTAB || type == SHT_DYNSYM;
}

static bool reloc_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  const unsigned int num = elf_numsections(akix);
  if (hdr->sh_entsize != (hdr->sh_type == SHT_REL ? ebd->s->sizeof_rel : ebd->s->sizeof_rela)) return false;
  if (hdr->sh_link >= num) {
    (*_kix_error_handler)(_("%B: invalid link %lu for reloc section %s (index %u)"), akix,
                          static_cast<unsigned long>(hdr->sh_link), name, shindex);
    return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
  }
  // A relocatable file with one symbol table: relocations belong to it
  // whatever sh_link says.
  if (!(akix->flags & (EXEC_P | DYNAMIC)) && !is_symtab_type(elf_elfsections(akix)[hdr->sh_link]->sh_type)) {
    unsigned int found = 0, count = 0;
    for (unsigned int i = 1; i < num; i++)
      if (is_symtab_type(elf_elfsections(akix)[i]->sh_type)) {
        found = i;
        count++;
      }
    if (count == 1) hdr->sh_link = found;
  }
  if (is_symtab_type(elf_elfsections(akix)[hdr->sh_link]->sh_type) &&
      !kix_section_from_shdr(akix, hdr->sh_link))
    return false;
  if (hdr->sh_link != t->symtab_section || hdr->sh_link == 0 || hdr->sh_info == 0 || hdr->sh_info >= num ||
      elf_elfsections(akix)[hdr->sh_info]->sh_type == SHT_REL ||
      elf_elfsections(akix)[hdr->sh_info]->sh_type == SHT_RELA)
    return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);

  if (!kix_section_from_shdr(akix, hdr->sh_info)) return false;
  asection *target_sect = kix_section_from_elf_index(akix, hdr->sh_info);
  if (!target_sect) return false;
  kix_elf_section_data *esdt = elf_section_data(target_sect);
  Elf_Internal_Shdr **hdr2 = hdr->sh_type == SHT_REL ? &esdt->rel.hdr : &esdt->rela.hdr;
  if (*hdr2) {
    // A second header of the same kind for one target: attaching it would
    // describe records the first header's count does not cover.  Keep it
    // as an ordinary section.
    KIX_FAIL();
    return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
  }
  auto *copy = static_cast<Elf_Internal_Shdr *>(kix_alloc(akix, sizeof(Elf_Internal_Shdr)));
  if (!copy) return false;
  *copy = *hdr;
  *hdr2 = copy;
  elf_elfsections(akix)[shindex] = copy;
  target_sect->reloc_count += static_cast<unsigned int>(hdr->sh_size / hdr->sh_entsize);
  target_sect->flags |= SEC_RELOC;
  target_sect->relocation = nullptr;
  target_sect->rel_filepos = hdr->sh_offset;
  if (hdr->sh_size != 0 && hdr->sh_type == SHT_RELA) target_sect->use_rela_p = 1;
  akix->flags |= HAS_RELOC;
  return true;
}

static bool group_from_shdr(kix *akix, Elf_Internal_Shdr *hdr, const char *name, unsigned int shindex) {
  if (hdr->sh_entsize != 4 || hdr->sh_size < 4 || hdr->sh_size % 4 != 0) return false;
  if (!_kix_elf_make_section_from_shdr(akix, hdr, name, shindex)) return false;
  Elf_Internal_Group *e = group_entries(hdr);
  if (!e) return true;
  if (e[0].flags & GRP_COMDAT) hdr->kix_section->flags |= SEC_LINK_ONCE;
  for (std::size_t i = hdr->sh_size / 4; i-- > 1;) {
    asection *s = e[i].shdr->kix_section;
    if (s && elf_next_in_group(s)) {
      elf_next_in_group(hdr->kix_section) = s;
      break;
    }
  }
  return true;
}

static bool section_from_shdr_1(kix *akix, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  Elf_Internal_Shdr *hdr = elf_elfsections(akix)[shindex];
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  const char *name = kix_elf_string_from_elf_section(akix, elf_elfheader(akix)->e_shstrndx, hdr->sh_name);
  if (!name) return false;

  switch (hdr->sh_type) {
    case SHT_NULL:
    case SHT_SHLIB:
      return true;
    case SHT_PROGBITS:
    case SHT_HASH:
    case SHT_NOTE:
    case SHT_NOBITS:
    case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY:
    case SHT_PREINIT_ARRAY:
    case SHT_GNU_HASH:
    case SHT_GNU_LIBLIST:
      return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    case SHT_DYNAMIC:
      if (!_kix_elf_make_section_from_shdr(akix, hdr, name, shindex)) return false;
      return dynamic_link_repair(akix, hdr);
    case SHT_SYMTAB:
      return symtab_from_shdr(akix, hdr, name, shindex);
    case SHT_DYNSYM:
      return dynsym_from_shdr(akix, hdr, name, shindex);
    case SHT_SYMTAB_SHNDX:
      if (t->symtab_shndx_section == shindex) return true;
      KIX_ASSERT(t->symtab_shndx_section == 0);
      t->symtab_shndx_section = shindex;
      t->symtab_shndx_hdr = *hdr;
      elf_elfsections(akix)[shindex] = &t->symtab_shndx_hdr;
      return true;
    case SHT_STRTAB:
      return strtab_from_shdr(akix, hdr, name, shindex);
    case SHT_REL:
    case SHT_RELA:
      return reloc_from_shdr(akix, hdr, name, shindex);
    case SHT_GNU_verdef:
      t->dynverdef_section = shindex;
      t->dynverdef_hdr = *hdr;
      return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    case SHT_GNU_verneed:
      t->dynverref_section = shindex;
      t->dynverref_hdr = *hdr;
      return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    case SHT_GNU_versym:
      if (hdr->sh_entsize != sizeof(Elf_External_Versym)) return false;
      t->dynversym_section = shindex;
      t->dynversym_hdr = *hdr;
      return _kix_elf_make_section_from_shdr(akix, hdr, name, shindex);
    case SHT_GROUP:
      return group_from_shdr(akix, hdr, name, shindex);
    default:
      break;
  }
  if (hdr->sh_type == SHT_GNU_ATTRIBUTES || hdr->sh_type == ebd->obj_attrs_section_type) {
    if (!_kix_elf_make_section_from_shdr(akix, hdr, name, shindex)) return false;
    _kix_elf_parse_attributes(akix, hdr);
    return true;
  }
  if (ebd->elf_backend_section_from_shdr && ebd->elf_backend_section_from_shdr(akix, hdr, name, shindex))
    return true;
  return unknown_section_type(akix, hdr, name, shindex);
}

kix_boolean kix_section_from_shdr(kix *akix, unsigned int shindex) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (shindex >= elf_numsections(akix)) return false;
  // A header met again while it is being processed closes a cycle of links
  // (two string tables naming each other, say): it fails like a header that
  // links to itself, without an error of its own.
  if (t->shdr_busy) {
    if (t->shdr_busy[shindex]) return false;
    t->shdr_busy[shindex] = 1;
  }
  const bool ok = section_from_shdr_1(akix, shindex);
  if (t->shdr_busy) t->shdr_busy[shindex] = 0;
  return ok;
}

// ===========================================================================
// Special sections.

#define SS(prefix, suffix, type, attr) \
  { prefix, sizeof(prefix) - 1, suffix, type, attr }
#define SS_END \
  { nullptr, 0, 0, 0, 0 }

static const kix_elf_special_section special_sections_b[] = {
    SS(".bss", -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE), SS_END};
static const kix_elf_special_section special_sections_c[] = {SS(".comment", 0, SHT_PROGBITS, 0), SS_END};
static const kix_elf_special_section special_sections_d[] = {
    SS(".data", -2, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE),
    SS(".data1", 0, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE),
    SS(".debug", 0, SHT_PROGBITS, 0),
    SS(".debug_line", 0, SHT_PROGBITS, 0),
    SS(".debug_info", 0, SHT_PROGBITS, 0),
    SS(".debug_abbrev", 0, SHT_PROGBITS, 0),
    SS(".debug_aranges", 0, SHT_PROGBITS, 0),
    SS(".dynamic", 0, SHT_DYNAMIC, SHF_ALLOC),
    SS(".dynstr", 0, SHT_STRTAB, SHF_ALLOC),
    SS(".dynsym", 0, SHT_DYNSYM, SHF_ALLOC),
    SS_END};
static const kix_elf_special_section special_sections_f[] = {
    SS(".fini", 0, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR),
    SS(".fini_array", 0, SHT_FINI_ARRAY, SHF_ALLOC + SHF_WRITE), SS_END};
static const kix_elf_special_section special_sections_g[] = {
    SS(".gnu.linkonce.b", -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE),
    SS(".gnu.lto_", -1, SHT_PROGBITS, SHF_EXCLUDE),
    SS(".got", 0, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE),
    SS(".gnu.version", 0, SHT_GNU_versym, 0),
    SS(".gnu.version_d", 0, SHT_GNU_verdef, 0),
    SS(".gnu.version_r", 0, SHT_GNU_verneed, 0),
    SS(".gnu.liblist", 0, SHT_GNU_LIBLIST, SHF_ALLOC),
    SS(".gnu.conflict", 0, SHT_RELA, SHF_ALLOC),
    SS(".gnu.hash", 0, SHT_GNU_HASH, SHF_ALLOC),
    SS_END};
static const kix_elf_special_section special_sections_h[] = {SS(".hash", 0, SHT_HASH, SHF_ALLOC), SS_END};
static const kix_elf_special_section special_sections_i[] = {
    SS(".init", 0, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR),
    SS(".init_array", 0, SHT_INIT_ARRAY, SHF_ALLOC + SHF_WRITE), SS(".interp", 0, SHT_PROGBITS, 0), SS_END};
static const kix_elf_special_section special_sections_l[] = {SS(".line", 0, SHT_PROGBITS, 0), SS_END};
static const kix_elf_special_section special_sections_n[] = {SS(".note.GNU-stack", 0, SHT_PROGBITS, 0),
                                                             SS(".note", -1, SHT_NOTE, 0), SS_END};
static const kix_elf_special_section special_sections_p[] = {
    SS(".preinit_array", 0, SHT_PREINIT_ARRAY, SHF_ALLOC + SHF_WRITE),
    SS(".plt", 0, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR), SS_END};
static const kix_elf_special_section special_sections_r[] = {
    SS(".rodata", -2, SHT_PROGBITS, SHF_ALLOC), SS(".rodata1", 0, SHT_PROGBITS, SHF_ALLOC),
    SS(".rela", -1, SHT_RELA, 0), SS(".rel", -1, SHT_REL, 0), SS_END};
static const kix_elf_special_section special_sections_s[] = {SS(".shstrtab", 0, SHT_STRTAB, 0),
                                                             SS(".strtab", 0, SHT_STRTAB, 0),
                                                             SS(".symtab", 0, SHT_SYMTAB, 0),
                                                             {".stabstr", 5, 3, SHT_STRTAB, 0},
                                                             SS_END};
static const kix_elf_special_section special_sections_t[] = {
    SS(".text", -2, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR),
    SS(".tbss", -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE + SHF_TLS),
    SS(".tdata", -2, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE + SHF_TLS), SS_END};
static const kix_elf_special_section special_sections_z[] = {
    SS(".zdebug_line", 0, SHT_PROGBITS, 0), SS(".zdebug_info", 0, SHT_PROGBITS, 0),
    SS(".zdebug_abbrev", 0, SHT_PROGBITS, 0), SS(".zdebug_aranges", 0, SHT_PROGBITS, 0), SS_END};

// Indexed by the second character of the name minus 'b'.
const kix_elf_special_section *const special_sections[25] = {
    special_sections_b,
    special_sections_c,
    special_sections_d,
    nullptr,
    special_sections_f,
    special_sections_g,
    special_sections_h,
    special_sections_i,
    nullptr,
    nullptr,
    special_sections_l,
    nullptr,
    special_sections_n,
    nullptr,
    special_sections_p,
    nullptr,
    special_sections_r,
    special_sections_s,
    special_sections_t,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    special_sections_z,
};

static bool special_row_matches(const char *name, std::size_t len, const kix_elf_special_section *row,
                                unsigned int rela) {
  const std::size_t plen = static_cast<std::size_t>(row->prefix_length);
  if (len < plen || std::strncmp(name, row->prefix, plen) != 0) return false;
  if (row->suffix_length <= 0) {
    if (name[plen] == 0) return true;
    if ((row->suffix_length == -1 || row->suffix_length == -2) && name[plen] == '.') return true;
    return row->suffix_length == -1 && !(rela && row->type == SHT_REL);
  }
  const std::size_t slen = static_cast<std::size_t>(row->suffix_length);
  if (len < plen + slen) return false;
  return std::memcmp(name + len - slen, row->prefix + plen, slen) == 0;
}

const kix_elf_special_section *_kix_elf_get_special_section(const char *name,
                                                            const kix_elf_special_section *rows,
                                                            unsigned int rela) {
  const std::size_t len = std::strlen(name);
  for (int i = 0; rows[i].prefix; i++)
    if (special_row_matches(name, len, &rows[i], rela)) return &rows[i];
  return nullptr;
}

const kix_elf_special_section *_kix_elf_get_sec_type_attr(kix *akix, asection *sec) {
  if (!sec->name) return nullptr;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (bed->special_sections) {
    const kix_elf_special_section *rows =
        _kix_elf_get_special_section(sec->name, bed->special_sections, sec->use_rela_p);
    if (rows) return rows;
  }
  if (sec->name[0] != '.') return nullptr;
  const int i = sec->name[1] - 'b';
  if (i < 0 || i > 'z' - 'b') return nullptr;
  const kix_elf_special_section *rows = special_sections[i];
  if (!rows) return nullptr;
  return _kix_elf_get_special_section(sec->name, rows, sec->use_rela_p);
}

kix_boolean _kix_elf_new_section_hook(kix *akix, asection *sec) {
  if (!sec->used_by_kix) {
    sec->used_by_kix = kix_zalloc(akix, sizeof(kix_elf_section_data));
    if (!sec->used_by_kix) return false;
  }
  const elf_backend_data *bed = get_elf_backend_data(akix);
  sec->use_rela_p = bed->default_use_rela_p;
  if (akix->direction != read_direction || (sec->flags & SEC_LINKER_CREATED)) {
    const kix_elf_special_section *ssect = bed->get_sec_type_attr(akix, sec);
    if (ssect && (sec->flags == 0 || (sec->flags & SEC_LINKER_CREATED) || ssect->type == SHT_INIT_ARRAY ||
                  ssect->type == SHT_FINI_ARRAY)) {
      elf_section_type(sec) = ssect->type;
      elf_section_flags(sec) = ssect->attr;
    }
  }
  return _kix_generic_new_section_hook(akix, sec);
}

// ===========================================================================
// Symbols.

// Plug-in inputs keep their commons in a section of their own.
constexpr flagword kix_plugin_flag = 0x20000;

asymbol *_kix_elf_make_empty_symbol(kix *akix) {
  auto *newsym = static_cast<elf_symbol_type *>(kix_zalloc(akix, sizeof(elf_symbol_type)));
  if (!newsym) return nullptr;
  newsym->symbol.the_kix = akix;
  return &newsym->symbol;
}

static long pointer_array_size(kix_size_type n) {
  const kix_size_type slots = n > 0 ? n : 1;
  if (slots > static_cast<kix_size_type>(LONG_MAX) / sizeof(asymbol *)) {
    kix_set_error(kix_error_no_memory);
    return -1;
  }
  return static_cast<long>(slots * sizeof(asymbol *));
}

long _kix_elf_get_symtab_upper_bound(kix *akix) {
  const Elf_Internal_Shdr *hdr = &elf_tdata(akix)->symtab_hdr;
  return pointer_array_size(hdr->sh_size / get_elf_backend_data(akix)->s->sizeof_sym);
}

long _kix_elf_get_dynamic_symtab_upper_bound(kix *akix) {
  if (elf_dynsymtab(akix) == 0) {
    kix_set_error(kix_error_invalid_operation);
    return -1;
  }
  const Elf_Internal_Shdr *hdr = &elf_tdata(akix)->dynsymtab_hdr;
  return pointer_array_size(hdr->sh_size / get_elf_backend_data(akix)->s->sizeof_sym);
}

long _kix_elf_canonicalize_symtab(kix *akix, asymbol **allocation) {
  const long count = get_elf_backend_data(akix)->s->slurp_symbol_table(akix, allocation, false);
  if (count >= 0) akix->symcount = static_cast<unsigned int>(count);
  return count;
}

long _kix_elf_canonicalize_dynamic_symtab(kix *akix, asymbol **allocation) {
  const long count = get_elf_backend_data(akix)->s->slurp_symbol_table(akix, allocation, true);
  if (count >= 0) akix->dynsymcount = static_cast<unsigned int>(count);
  return count;
}

Elf_Internal_Sym *kix_elf_get_elf_syms(kix *ikix, Elf_Internal_Shdr *symtab_hdr, std::size_t symcount,
                                       std::size_t symoffset, Elf_Internal_Sym *intsym_buf, void *extsym_buf,
                                       Elf_External_Sym_Shndx *extshndx_buf) {
  if (ikix->xvec->flavour != kix_target_elf_flavour) _kix_abort(__FILE__, __LINE__, "kix_elf_get_elf_syms");
  if (symcount == 0) return intsym_buf;
  const elf_backend_data *bed = get_elf_backend_data(ikix);
  const std::size_t extsym_size = bed->s->sizeof_sym;
  // Symbol numbers past the end of the table name no symbol.
  const std::uint64_t nsyms = symtab_hdr->sh_size / extsym_size;
  if (symoffset > nsyms || symcount > nsyms - symoffset) {
    kix_set_error(kix_error_bad_value);
    return nullptr;
  }
  Elf_Internal_Shdr *shndx_hdr = nullptr;
  if (symtab_hdr == &elf_tdata(ikix)->symtab_hdr && elf_tdata(ikix)->symtab_shndx_hdr.sh_size != 0)
    shndx_hdr = &elf_tdata(ikix)->symtab_shndx_hdr;

  void *alloc_ext = nullptr, *alloc_extshndx = nullptr;
  Elf_Internal_Sym *alloc_intsym = nullptr, *result = nullptr;
  const auto read_at = [&](std::uint64_t base, std::size_t each, void **buf, void **alloc) {
    const std::uint64_t pos = base + static_cast<std::uint64_t>(symoffset) * each;
    if (!_kix_elf_data_in_file(ikix, pos, static_cast<std::uint64_t>(symcount) * each)) return false;
    if (!*buf) {
      *alloc = kix_malloc2(symcount, each);
      *buf = *alloc;
      if (!*buf) return false;
    }
    return _kix_elf_seek_to(ikix, pos) && _kix_elf_read_exact(ikix, *buf, symcount * each);
  };
  void *shndx_buf = extshndx_buf;
  if (!read_at(static_cast<std::uint64_t>(symtab_hdr->sh_offset), extsym_size, &extsym_buf, &alloc_ext))
    goto out;
  if (shndx_hdr && !read_at(static_cast<std::uint64_t>(shndx_hdr->sh_offset), sizeof(Elf_External_Sym_Shndx),
                            &shndx_buf, &alloc_extshndx))
    goto out;
  if (!intsym_buf) {
    alloc_intsym = static_cast<Elf_Internal_Sym *>(kix_malloc2(symcount, sizeof(Elf_Internal_Sym)));
    intsym_buf = alloc_intsym;
    if (!intsym_buf) goto out;
  }
  for (std::size_t i = 0; i < symcount; i++) {
    const unsigned char *esym = static_cast<const unsigned char *>(extsym_buf) + i * extsym_size;
    const Elf_External_Sym_Shndx *shndx =
        shndx_buf ? static_cast<const Elf_External_Sym_Shndx *>(shndx_buf) + i : nullptr;
    if (!bed->s->swap_symbol_in(ikix, esym, shndx, &intsym_buf[i])) {
      (*_kix_error_handler)(_("%B symbol number %lu references nonexistent SHT_SYMTAB_SHNDX section"), ikix,
                            static_cast<unsigned long>(symoffset + i));
      std::free(alloc_intsym);
      goto out;
    }
  }
  result = intsym_buf;
out:
  std::free(alloc_ext);
  std::free(alloc_extshndx);
  return result;
}

const char *kix_elf_sym_name(kix *akix, Elf_Internal_Shdr *symtab_hdr, Elf_Internal_Sym *isym,
                             asection *sym_sec) {
  unsigned int iname = isym->st_name;
  unsigned int shindex = symtab_hdr->sh_link;
  if (iname == 0 && ELF_ST_TYPE(isym->st_info) == STT_SECTION && isym->st_shndx < elf_numsections(akix)) {
    iname = elf_elfsections(akix)[isym->st_shndx]->sh_name;
    shindex = elf_elfheader(akix)->e_shstrndx;
  }
  const char *name = kix_elf_string_from_elf_section(akix, shindex, iname);
  if (!name) return "(null)";
  if (sym_sec && *name == 0) return sym_sec->name;
  return name;
}

Elf_Internal_Sym *kix_sym_from_r_symndx(sym_cache *cache, kix *akix, unsigned long r_symndx) {
  const unsigned int ent = r_symndx % LOCAL_SYM_CACHE_SIZE;
  if (cache->akix != akix || cache->indx[ent] != r_symndx) {
    if (cache->akix != akix) {
      for (unsigned long &i : cache->indx) i = static_cast<unsigned long>(-1);
      cache->akix = akix;
    }
    unsigned char esym[sizeof(Elf64_External_Sym)];
    Elf_External_Sym_Shndx eshndx;
    if (!kix_elf_get_elf_syms(akix, &elf_tdata(akix)->symtab_hdr, 1, r_symndx, &cache->sym[ent], esym,
                              &eshndx))
      return nullptr;
    cache->indx[ent] = r_symndx;
  }
  return &cache->sym[ent];
}

// The library section of a symbol read from a file.
static asection *symbol_section(kix *akix, const Elf_Internal_Sym *isym, asection **plugin_common) {
  switch (isym->st_shndx) {
    case SHN_UNDEF:
      return kix_und_section_ptr;
    case SHN_ABS:
      return kix_abs_section_ptr;
    case SHN_COMMON:
      if (!(akix->flags & kix_plugin_flag)) return kix_com_section_ptr;
      if (!*plugin_common)
        *plugin_common =
            kix_make_section_with_flags(akix, "COMMON", SEC_ALLOC | SEC_IS_COMMON | SEC_EXCLUDE | SEC_KEEP);
      return *plugin_common;
    default: {
      asection *sec = kix_section_from_elf_index(akix, isym->st_shndx);
      return sec ? sec : kix_abs_section_ptr;
    }
  }
}

static flagword symbol_flags(const Elf_Internal_Sym *isym, kix_boolean dynamic) {
  flagword flags = 0;
  switch (ELF_ST_BIND(isym->st_info)) {
    case STB_LOCAL:
      flags |= KIX_SYM_LOCAL;
      break;
    case STB_GLOBAL:
      if (isym->st_shndx != SHN_UNDEF && isym->st_shndx != SHN_COMMON) flags |= KIX_SYM_GLOBAL;
      break;
    case STB_WEAK:
      flags |= KIX_SYM_WEAK;
      break;
    case STB_GNU_UNIQUE:
      flags |= KIX_SYM_UNIQUE;
      break;
  }
  switch (ELF_ST_TYPE(isym->st_info)) {
    case STT_OBJECT:
    case STT_COMMON:
      flags |= KIX_SYM_OBJECT;
      break;
    case STT_FUNC:
      flags |= KIX_SYM_FUNCTION;
      break;
    case STT_SECTION:
      flags |= KIX_SYM_SECTION_SYM | KIX_SYM_DEBUGGING;
      break;
    case STT_FILE:
      flags |= KIX_SYM_FILE | KIX_SYM_DEBUGGING;
      break;
    case STT_TLS:
      flags |= KIX_SYM_THREAD_LOCAL;
      break;
    case STT_RELC:
      flags |= KIX_SYM_COMPLEX_RELOC;
      break;
    case STT_SRELC:
      flags |= KIX_SYM_SIGNED_COMPLEX_RELOC;
      break;
    case STT_GNU_IFUNC:
      flags |= KIX_SYM_INDIRECT_FUNCTION;
      break;
  }
  if (dynamic) flags |= KIX_SYM_DYNAMIC;
  return flags;
}

// The version entries of a dynamic table, or null (with *failed set when
// reading them failed).  One entry per ELF symbol, entry 0 included.
static unsigned char *read_version_entries(kix *akix, std::size_t symcount, bool *failed) {
  *failed = false;
  if (elf_dynversym(akix) == 0) return nullptr;
  Elf_Internal_Shdr *verhdr = &elf_tdata(akix)->dynversym_hdr;
  if (verhdr->sh_size / sizeof(Elf_External_Versym) != symcount) {
    (*_kix_error_handler)(_("%s: version count (%ld) does not match symbol count (%ld)"), akix->filename,
                          static_cast<long>(verhdr->sh_size / sizeof(Elf_External_Versym)),
                          static_cast<long>(symcount));
    return nullptr;
  }
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(verhdr->sh_offset), verhdr->sh_size) ||
      !_kix_elf_seek_to(akix, static_cast<std::uint64_t>(verhdr->sh_offset))) {
    *failed = true;
    return nullptr;
  }
  auto *buf = static_cast<unsigned char *>(kix_malloc(verhdr->sh_size));
  if ((!buf && verhdr->sh_size != 0) || !_kix_elf_read_exact(akix, buf, verhdr->sh_size)) {
    std::free(buf);
    *failed = true;
    return nullptr;
  }
  return buf;
}

long _kix_elf_slurp_symbol_table(kix *akix, asymbol **symptrs, kix_boolean dynamic) {
  const elf_backend_data *ebd = get_elf_backend_data(akix);
  elf_obj_tdata *t = elf_tdata(akix);
  Elf_Internal_Shdr *hdr;
  if (dynamic) {
    hdr = &t->dynsymtab_hdr;
    if ((t->dynverdef_section != 0 && !t->verdef) || (t->dynverref_section != 0 && !t->verref)) {
      if (!_kix_elf_slurp_version_tables(akix, false)) return -1;
    }
  } else {
    hdr = &t->symtab_hdr;
  }

  const std::size_t symcount = hdr->sh_size / ebd->s->sizeof_sym;
  elf_symbol_type *symbase = nullptr;
  std::size_t nrecords = 0;
  if (symcount != 0) {
    Elf_Internal_Sym *isymbuf = kix_elf_get_elf_syms(akix, hdr, symcount, 0, nullptr, nullptr, nullptr);
    if (!isymbuf) return -1;
    symbase = static_cast<elf_symbol_type *>(kix_zalloc2(akix, symcount, sizeof(elf_symbol_type)));
    if (!symbase) {
      std::free(isymbuf);
      return -1;
    }
    bool failed = false;
    unsigned char *xver = dynamic ? read_version_entries(akix, symcount, &failed) : nullptr;
    if (failed) {
      std::free(isymbuf);
      return -1;
    }
    asection *plugin_common = nullptr;
    for (std::size_t i = 1; i < symcount; i++) {
      Elf_Internal_Sym *isym = &isymbuf[i];
      elf_symbol_type *sym = &symbase[nrecords++];
      sym->internal_elf_sym = *isym;
      sym->symbol.the_kix = akix;
      sym->symbol.name = kix_elf_sym_name(akix, hdr, isym, nullptr);
      sym->symbol.value = isym->st_value;
      asection *sec = symbol_section(akix, isym, &plugin_common);
      if (!sec) {
        std::free(xver);
        std::free(isymbuf);
        return -1;
      }
      sym->symbol.section = sec;
      if (isym->st_shndx == SHN_COMMON && sec->flags & SEC_IS_COMMON) sym->symbol.value = isym->st_size;
      if (akix->flags & (EXEC_P | DYNAMIC)) sym->symbol.value -= sec->vma;
      sym->symbol.flags = symbol_flags(isym, dynamic);
      if (xver) {
        Elf_Internal_Versym iversym;
        _kix_elf_swap_versym_in(akix, reinterpret_cast<const Elf_External_Versym *>(xver) + i, &iversym);
        sym->version = iversym.vs_vers;
      }
      if (ebd->elf_backend_symbol_processing) ebd->elf_backend_symbol_processing(akix, &sym->symbol);
    }
    std::free(xver);
    std::free(isymbuf);
  }
  if (ebd->elf_backend_symbol_table_processing)
    ebd->elf_backend_symbol_table_processing(akix, symbase, static_cast<unsigned int>(symcount));
  if (symptrs) {
    for (std::size_t i = 0; i < nrecords; i++) *symptrs++ = &symbase[i].symbol;
    *symptrs = nullptr;
  }
  return static_cast<long>(nrecords);
}

void _kix_elf_get_symbol_info(kix *akix, asymbol *symbol, symbol_info *ret) {
  (void)akix;
  kix_symbol_info(symbol, ret);
}

kix_boolean _kix_elf_is_local_label_name(kix *akix, const char *name) {
  (void)akix;
  if (name[0] == '.' && name[1] == 'L') return true;
  if (name[0] == '.' && name[1] == '.') return true;
  return name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_';
}

// The name of version number vernum, for printing.
static const char *version_name(kix *akix, unsigned int vernum) {
  elf_obj_tdata *t = elf_tdata(akix);
  if (vernum == 0) return "";
  if (vernum == 1) return "Base";
  if (vernum <= t->cverdefs) {
    const char *n = t->verdef ? t->verdef[vernum - 1].vd_nodename : nullptr;
    return n ? n : "";
  }
  const char *found = "";
  for (Elf_Internal_Verneed *need = t->verref; need; need = need->vn_nextref)
    for (Elf_Internal_Vernaux *a = need->vn_auxptr; a; a = a->vna_nextptr)
      if (a->vna_other == vernum) {
        found = a->vna_nodename ? a->vna_nodename : "";
        break;
      }
  return found;
}

void kix_elf_print_symbol(kix *akix, void *filep, asymbol *symbol, kix_print_symbol_type how) {
  FILE *file = static_cast<FILE *>(filep);
  const int h = static_cast<int>(how);
  if (h == 0) {
    std::fprintf(file, "%s", symbol->name);
    return;
  }
  if (h == 1) {
    std::fprintf(file, "elf ");
    kix_fprintf_vma(akix, file, symbol->value);
    std::fprintf(file, " %lx", static_cast<unsigned long>(symbol->flags));
    return;
  }
  if (h != 2) return;
  const char *section_name = symbol->section ? symbol->section->name : "(*none*)";
  const elf_backend_data *bed = get_elf_backend_data(akix);
  const char *name =
      bed->elf_backend_print_symbol_all ? bed->elf_backend_print_symbol_all(akix, filep, symbol) : nullptr;
  if (!name) {
    name = symbol->name;
    kix_print_symbol_vandf(akix, filep, symbol);
  }
  std::fprintf(file, " %s\t", section_name);
  const elf_symbol_type *esym = reinterpret_cast<const elf_symbol_type *>(symbol);
  if (symbol->section && kix_is_com_section(symbol->section))
    kix_fprintf_vma(akix, file, esym->internal_elf_sym.st_value);
  else
    kix_fprintf_vma(akix, file, esym->internal_elf_sym.st_size);
  elf_obj_tdata *t = elf_tdata(akix);
  if (t->dynversym_section != 0 && (t->dynverdef_section != 0 || t->dynverref_section != 0)) {
    const char *vname = version_name(akix, esym->version & VERSYM_VERSION);
    if (!(esym->version & VERSYM_HIDDEN)) {
      std::fprintf(file, "  %-11s", vname);
    } else {
      std::fprintf(file, " (%s)", vname);
      for (int i = 10 - static_cast<int>(std::strlen(vname)); i > 0; i--) std::putc(' ', file);
    }
  }
  switch (esym->internal_elf_sym.st_other) {
    case 0:
      break;
    case STV_INTERNAL:
      std::fprintf(file, " .internal");
      break;
    case STV_HIDDEN:
      std::fprintf(file, " .hidden");
      break;
    case STV_PROTECTED:
      std::fprintf(file, " .protected");
      break;
    default:
      std::fprintf(file, " 0x%02x", static_cast<unsigned int>(esym->internal_elf_sym.st_other));
      break;
  }
  std::fprintf(file, " %s", name);
}

// ===========================================================================
// Symbol versions.

// Reads a whole version section into the descriptor's pool; null on failure.
static unsigned char *read_version_section(kix *akix, const Elf_Internal_Shdr *hdr) {
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size)) return nullptr;
  auto *buf = static_cast<unsigned char *>(kix_alloc(akix, hdr->sh_size));
  if (!buf) return nullptr;
  if (!_kix_elf_seek_to(akix, static_cast<std::uint64_t>(hdr->sh_offset)) ||
      !_kix_elf_read_exact(akix, buf, hdr->sh_size))
    return nullptr;
  return buf;
}

// Whether a record of size bytes at offset lies inside a section of
// sec_size bytes; every record is checked before it is read.
static bool record_fits(std::uint64_t offset, std::size_t size, std::uint64_t sec_size) {
  return sec_size >= size && offset <= sec_size - size;
}

static bool bad_version_data() {
  kix_set_error(kix_error_bad_value);
  return false;
}

static bool slurp_verneeds(kix *akix, unsigned int *freeidx) {
  elf_obj_tdata *t = elf_tdata(akix);
  const Elf_Internal_Shdr *hdr = &t->dynverref_hdr;
  t->verref =
      static_cast<Elf_Internal_Verneed *>(kix_zalloc2(akix, hdr->sh_info, sizeof(Elf_Internal_Verneed)));
  if (!t->verref && hdr->sh_info != 0) return false;
  t->cverrefs = hdr->sh_info;
  const auto fail = [t] {
    t->verref = nullptr;
    t->cverrefs = 0;
    return false;
  };
  unsigned char *buf = read_version_section(akix, hdr);
  if (!buf) return fail();
  const std::uint64_t size = hdr->sh_size;
  if (hdr->sh_info != 0 && size < sizeof(Elf_External_Verneed)) return fail();
  std::uint64_t pos = 0;
  for (unsigned int i = 0; i < hdr->sh_info; i++) {
    if (!record_fits(pos, sizeof(Elf_External_Verneed), size)) return fail() || bad_version_data();
    Elf_Internal_Verneed *need = &t->verref[i];
    _kix_elf_swap_verneed_in(akix, reinterpret_cast<const Elf_External_Verneed *>(buf + pos), need);
    need->vn_kix = akix;
    need->vn_filename = kix_elf_string_from_elf_section(akix, hdr->sh_link, need->vn_file);
    if (!need->vn_filename) return fail();
    if (need->vn_cnt != 0) {
      need->vn_auxptr =
          static_cast<Elf_Internal_Vernaux *>(kix_zalloc2(akix, need->vn_cnt, sizeof(Elf_Internal_Vernaux)));
      if (!need->vn_auxptr) return fail();
    }
    std::uint64_t apos = pos + need->vn_aux;
    for (unsigned int j = 0; j < need->vn_cnt; j++) {
      if (!record_fits(apos, sizeof(Elf_External_Vernaux), size)) return fail() || bad_version_data();
      Elf_Internal_Vernaux *aux = &need->vn_auxptr[j];
      _kix_elf_swap_vernaux_in(akix, reinterpret_cast<const Elf_External_Vernaux *>(buf + apos), aux);
      aux->vna_nodename = kix_elf_string_from_elf_section(akix, hdr->sh_link, aux->vna_name);
      if (!aux->vna_nodename) return fail();
      aux->vna_nextptr = j + 1 < need->vn_cnt ? aux + 1 : nullptr;
      if (aux->vna_other > *freeidx) *freeidx = aux->vna_other;
      apos += aux->vna_next;
    }
    need->vn_nextref = i + 1 < hdr->sh_info ? need + 1 : nullptr;
    pos += need->vn_next;
  }
  return true;
}

static bool slurp_verdefs(kix *akix, unsigned int *freeidx, kix_boolean default_imported_symver) {
  elf_obj_tdata *t = elf_tdata(akix);
  const Elf_Internal_Shdr *hdr = &t->dynverdef_hdr;
  unsigned char *buf = read_version_section(akix, hdr);
  if (!buf) return false;
  const std::uint64_t size = hdr->sh_size;
  if (hdr->sh_info != 0 && size < sizeof(Elf_External_Verdef)) return bad_version_data();

  // First pass: the largest version number.
  unsigned int maxidx = 0;
  std::uint64_t pos = 0;
  for (unsigned int i = 0; i < hdr->sh_info; i++) {
    if (!record_fits(pos, sizeof(Elf_External_Verdef), size)) return bad_version_data();
    Elf_Internal_Verdef d;
    _kix_elf_swap_verdef_in(akix, reinterpret_cast<const Elf_External_Verdef *>(buf + pos), &d);
    if ((d.vd_ndx & VERSYM_VERSION) > maxidx) maxidx = d.vd_ndx & VERSYM_VERSION;
    pos += d.vd_next;
  }
  if (default_imported_symver) {
    if (*freeidx > maxidx)
      maxidx = ++*freeidx;
    else
      *freeidx = ++maxidx;
  }
  t->verdef = static_cast<Elf_Internal_Verdef *>(kix_zalloc2(akix, maxidx, sizeof(Elf_Internal_Verdef)));
  if (!t->verdef && maxidx != 0) return false;
  t->cverdefs = maxidx;
  const auto fail = [t] {
    t->verdef = nullptr;
    t->cverdefs = 0;
    return false;
  };

  pos = 0;
  for (unsigned int i = 0; i < hdr->sh_info; i++) {
    Elf_Internal_Verdef d;
    _kix_elf_swap_verdef_in(akix, reinterpret_cast<const Elf_External_Verdef *>(buf + pos), &d);
    const unsigned int num = d.vd_ndx & VERSYM_VERSION;
    if (num == 0) return fail() || bad_version_data();
    Elf_Internal_Verdef *def = &t->verdef[num - 1];
    *def = d;
    def->vd_kix = akix;
    if (def->vd_cnt != 0) {
      def->vd_auxptr =
          static_cast<Elf_Internal_Verdaux *>(kix_zalloc2(akix, def->vd_cnt, sizeof(Elf_Internal_Verdaux)));
      if (!def->vd_auxptr) return fail();
    }
    std::uint64_t apos = pos + def->vd_aux;
    for (unsigned int j = 0; j < def->vd_cnt; j++) {
      if (!record_fits(apos, sizeof(Elf_External_Verdaux), size)) return fail() || bad_version_data();
      Elf_Internal_Verdaux *aux = &def->vd_auxptr[j];
      _kix_elf_swap_verdaux_in(akix, reinterpret_cast<const Elf_External_Verdaux *>(buf + apos), aux);
      aux->vda_nodename = kix_elf_string_from_elf_section(akix, hdr->sh_link, aux->vda_name);
      if (!aux->vda_nodename) return fail();
      aux->vda_nextptr = j + 1 < def->vd_cnt ? aux + 1 : nullptr;
      apos += aux->vda_next;
    }
    if (def->vd_cnt != 0) def->vd_nodename = def->vd_auxptr[0].vda_nodename;
    def->vd_nextdef = num < maxidx ? def + 1 : nullptr;
    pos += d.vd_next;
    if (i + 1 < hdr->sh_info && !record_fits(pos, sizeof(Elf_External_Verdef), size))
      return fail() || bad_version_data();
  }
  return true;
}

static bool add_default_version(kix *akix, unsigned int freeidx) {
  elf_obj_tdata *t = elf_tdata(akix);
  const auto fail = [t] {
    t->verdef = nullptr;
    t->cverdefs = 0;
    return false;
  };
  if (freeidx == 0 || freeidx > t->cverdefs) return fail();
  Elf_Internal_Verdef *def = &t->verdef[freeidx - 1];
  def->vd_version = VER_DEF_CURRENT;
  def->vd_flags = 0;
  def->vd_ndx = static_cast<std::uint16_t>(freeidx);
  def->vd_cnt = 1;
  def->vd_kix = akix;
  def->vd_nodename = t->dt_name;
  if (!def->vd_nodename) return fail();
  def->vd_nextdef = nullptr;
  def->vd_auxptr = static_cast<Elf_Internal_Verdaux *>(kix_zalloc(akix, sizeof(Elf_Internal_Verdaux)));
  if (!def->vd_auxptr) return fail();
  def->vd_auxptr->vda_nodename = def->vd_nodename;
  def->vd_auxptr->vda_nextptr = nullptr;
  return true;
}

kix_boolean _kix_elf_slurp_version_tables(kix *akix, kix_boolean default_imported_symver) {
  elf_obj_tdata *t = elf_tdata(akix);
  unsigned int freeidx = 0;
  if (t->dynverref_section != 0 && !slurp_verneeds(akix, &freeidx)) return false;
  if (t->dynverdef_section != 0) {
    if (!slurp_verdefs(akix, &freeidx, default_imported_symver)) return false;
  } else if (default_imported_symver) {
    freeidx = freeidx < 3 ? 3 : freeidx + 1;
    t->verdef = static_cast<Elf_Internal_Verdef *>(kix_zalloc2(akix, freeidx, sizeof(Elf_Internal_Verdef)));
    if (!t->verdef) return false;
    t->cverdefs = freeidx;
  }
  if (default_imported_symver && !add_default_version(akix, freeidx)) return false;
  return true;
}

// ===========================================================================
// Hash functions.

unsigned long kix_elf_hash(const char *namearg) {
  const unsigned char *name = reinterpret_cast<const unsigned char *>(namearg);
  std::uint32_t h = 0;
  while (unsigned char ch = *name++) {
    h = (h << 4) + ch;
    const std::uint32_t g = h & 0xf0000000u;
    if (g != 0) h ^= (g >> 24) ^ g;
  }
  return h;
}

unsigned long kix_elf_gnu_hash(const char *namearg) {
  const unsigned char *name = reinterpret_cast<const unsigned char *>(namearg);
  std::uint32_t h = 5381;
  while (unsigned char ch = *name++) h = h * 33 + ch;
  return h;
}
