// The ELF vector entries that concern the file as a whole: printing the
// program headers, the dynamic section and the symbol versions; copying the
// header flags, gp and object attributes to an output; setting the
// architecture of an output.
#include <cstdio>
#include <cstdlib>

#include "elf-kix.h"
#include "libkix.h"

namespace {

// Keeps the argument order of the other printers here; callers print the "0x" themselves before
// each value.
void print_vma(kix *akix, FILE *f, kix_vma v) {
  kix_fprintf_vma(akix, f, v);
}

// Returns without printing a heading when the descriptor holds no program headers. Otherwise it
// walks e_phnum entries from the start of the array, so that count must match the array that phdr
// points to.
void print_program_headers(kix *akix, FILE *f) {
  const Elf_Internal_Phdr *p = elf_tdata(akix)->phdr;
  if (!p) return;
  std::fprintf(f, "%s", _("\nProgram Header:\n"));
  const unsigned int count = elf_elfheader(akix)->e_phnum;
  for (unsigned int i = 0; i < count; i++, p++) {
    const char *pt = get_segment_type(p->p_type);
    // Holds the hexadecimal form of a type that has no name. p_type is 32 bits wide, so "0x",
    // eight digits and the NUL take at most 11 of the 20 bytes. The buffer lives as long as the
    // loop pass that uses pt.
    char buf[20];
    if (!pt) {
      std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(p->p_type));
      pt = buf;
    }
    std::fprintf(f, "%8s off    0x", pt);
    print_vma(akix, f, p->p_offset);
    std::fprintf(f, " vaddr 0x");
    print_vma(akix, f, p->p_vaddr);
    std::fprintf(f, " paddr 0x");
    print_vma(akix, f, p->p_paddr);
    // Alignment is shown as a power of two, so 0x1000 prints as 2**12.
    std::fprintf(f, " align 2**%u\n", kix_log2(p->p_align));
    std::fprintf(f, "         filesz 0x");
    print_vma(akix, f, p->p_filesz);
    std::fprintf(f, " memsz 0x");
    print_vma(akix, f, p->p_memsz);
    std::fprintf(f, " flags %c%c%c", (p->p_flags & PF_R) ? 'r' : '-', (p->p_flags & PF_W) ? 'w' : '-',
                 (p->p_flags & PF_X) ? 'x' : '-');
    // Bits beyond read, write and execute have no letter. They follow as one hexadecimal number,
    // so flags of 0x100005 print as "r-x 100000".
    const std::uint32_t other_flags = p->p_flags & ~static_cast<std::uint32_t>(PF_R | PF_W | PF_X);
    if (other_flags) std::fprintf(f, " %lx", static_cast<unsigned long>(other_flags));
    std::fprintf(f, "\n");
  }
}

// One row per dynamic tag known by name. The string member decides how print_dynamic_section shows
// the value: true means an offset into the linked string table, false means a plain number.
struct dtag_name {
  kix_vma tag;
  const char *name;
  bool string;
};

const dtag_name dtag_names[] = {
    {1, "NEEDED", true},
    {2, "PLTRELSZ", false},
    {3, "PLTGOT", false},
    {4, "HASH", false},
    {5, "STRTAB", false},
    {6, "SYMTAB", false},
    {7, "RELA", false},
    {8, "RELASZ", false},
    {9, "RELAENT", false},
    {10, "STRSZ", false},
    {11, "SYMENT", false},
    {12, "INIT", false},
    {13, "FINI", false},
    {14, "SONAME", true},
    {15, "RPATH", true},
    {16, "SYMBOLIC", false},
    {17, "REL", false},
    {18, "RELSZ", false},
    {19, "RELENT", false},
    {20, "PLTREL", false},
    {21, "DEBUG", false},
    {22, "TEXTREL", false},
    {23, "JMPREL", false},
    {24, "BIND_NOW", false},
    {25, "INIT_ARRAY", false},
    {26, "FINI_ARRAY", false},
    {27, "INIT_ARRAYSZ", false},
    {28, "FINI_ARRAYSZ", false},
    {29, "RUNPATH", true},
    {30, "FLAGS", false},
    {32, "PREINIT_ARRAY", false},
    {33, "PREINIT_ARRAYSZ", false},
    {0x6ffffdf8, "CHECKSUM", false},
    {0x6ffffdf9, "PLTPADSZ", false},
    {0x6ffffdfa, "MOVEENT", false},
    {0x6ffffdfb, "MOVESZ", false},
    {0x6ffffdfc, "FEATURE", false},
    {0x6ffffdfd, "POSFLAG_1", false},
    {0x6ffffdfe, "SYMINSZ", false},
    {0x6ffffdff, "SYMINENT", false},
    {0x6ffffef5, "GNU_HASH", false},
    {0x6ffffefa, "CONFIG", true},
    {0x6ffffefb, "DEPAUDIT", true},
    {0x6ffffefc, "AUDIT", true},
    {0x6ffffefd, "PLTPAD", false},
    {0x6ffffefe, "MOVETAB", false},
    {0x6ffffeff, "SYMINFO", false},
    {0x6ffffff0, "VERSYM", false},
    {0x6ffffff9, "RELACOUNT", false},
    {0x6ffffffa, "RELCOUNT", false},
    {0x6ffffffb, "FLAGS_1", false},
    {0x6ffffffc, "VERDEF", false},
    {0x6ffffffd, "VERDEFNUM", false},
    {0x6ffffffe, "VERNEED", false},
    {0x6fffffff, "VERNEEDNUM", false},
    {0x7ffffffd, "AUXILIARY", true},
    {0x7ffffffe, "USED", false},
    {0x7fffffff, "FILTER", true},
};

// A linear search, so the order of the rows does not matter. Null sends the caller on to the back
// end's names and then to the hexadecimal form.
const dtag_name *find_dtag(kix_vma tag) {
  for (const dtag_name &row : dtag_names)
    if (row.tag == tag) return &row;
  return nullptr;
}

// The index of SEC's ELF header, or SHN_BAD when it has none.
unsigned int dynamic_section_index(kix *akix, asection *sec) {
  const kix_elf_section_data *d = elf_section_data(sec);
  // Index 0 is the reserved null header of an ELF file, so it counts as no header here. The upper
  // bound keeps the caller's access to the header table in range.
  if (!d || d->this_idx <= 0 || static_cast<unsigned int>(d->this_idx) >= elf_numsections(akix))
    return SHN_BAD;
  return static_cast<unsigned int>(d->this_idx);
}

// A file without a .dynamic section succeeds with no output. A failure part of the way through
// returns false, and what was already printed stays in the stream.
kix_boolean print_dynamic_section(kix *akix, FILE *f) {
  asection *s = kix_get_section_by_name(akix, ".dynamic");
  if (!s) return true;
  std::fprintf(f, "%s", _("\nDynamic Section:\n"));
  kix_byte *raw = nullptr;
  const bool read = kix_malloc_and_get_section(akix, s, &raw);
  // Takes ownership before the result is tested, so whatever the read left in raw is released on
  // each way out.
  const kix_unique_ptr<kix_byte> dynbuf(raw);
  if (!read) return false;
  const unsigned int elfsec = dynamic_section_index(akix, s);
  if (elfsec == SHN_BAD) return false;
  // The sh_link of the dynamic section's header is the index of the string table that its
  // string-valued tags refer to.
  const unsigned int shlink = elf_elfsections(akix)[elfsec]->sh_link;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  const std::size_t extdynsize = bed->s->sizeof_dyn;
  // A zero entry size would loop forever, so it skips the loop. The bound also leaves out a
  // partial entry at the end: with 16-byte entries and 40 bytes, the entries at 0 and 16 are read
  // and the last 8 bytes are not.
  for (kix_size_type off = 0; extdynsize && off + extdynsize <= s->size; off += extdynsize) {
    Elf_Internal_Dyn dyn;
    bed->s->swap_dyn_in(akix, dynbuf.get() + off, &dyn);
    if (dyn.d_tag == DT_NULL) break;
    const dtag_name *row = find_dtag(static_cast<kix_vma>(dyn.d_tag));
    const char *name = row ? row->name : nullptr;
    char ab[20];
    // The back end is asked just for tags the common table lacks. Its values print as numbers,
    // since row is null for them.
    if (!name && bed->elf_backend_get_target_dtag) name = bed->elf_backend_get_target_dtag(dyn.d_tag);
    if (!name || !*name) {
      std::snprintf(ab, sizeof ab, "0x%lx", static_cast<unsigned long>(dyn.d_tag));
      name = ab;
    }
    std::fprintf(f, "  %-20s ", name);
    if (row && row->string) {
      const char *str =
          kix_elf_string_from_elf_section(akix, shlink, static_cast<unsigned int>(dyn.d_un.d_val));
      // The lookup takes a 32-bit offset. A value such as 0x100000005 would be cut to 5 and find
      // an unrelated string, so a value changed by the cast is an error.
      if (!str || static_cast<kix_vma>(static_cast<unsigned int>(dyn.d_un.d_val)) != dyn.d_un.d_val)
        return false;
      std::fprintf(f, "%s", str);
    } else {
      std::fprintf(f, "0x");
      print_vma(akix, f, dyn.d_un.d_val);
    }
    std::fprintf(f, "\n");
  }
  return true;
}

// Names from a damaged version table can be null, and passing null to a %s conversion is
// undefined.
const char *or_corrupt(const char *s) {
  return s ? s : "<corrupt>";
}

// Expects the version tables to have been read already; _kix_elf_print_private_kix_data does that
// before calling.
void print_version_definitions(kix *akix, FILE *f) {
  if (elf_dynverdef(akix) == 0) return;
  std::fprintf(f, "%s", _("\nVersion definitions:\n"));
  // A table of no records may still have a (empty) block.
  const elf_obj_tdata *tdata = elf_tdata(akix);
  for (const Elf_Internal_Verdef *t = tdata->cverdefs ? tdata->verdef : nullptr; t; t = t->vd_nextdef) {
    std::fprintf(f, "%d 0x%2.2x 0x%8.8lx %s\n", t->vd_ndx, t->vd_flags,
                 static_cast<unsigned long>(t->vd_hash), or_corrupt(t->vd_nodename));
    // The first auxiliary record names the version itself, which the line above has printed. The
    // list therefore starts at the second record, which holds the parents.
    const Elf_Internal_Verdaux *a = t->vd_auxptr ? t->vd_auxptr->vda_nextptr : nullptr;
    if (!a) continue;
    std::fprintf(f, "\t");
    for (; a; a = a->vda_nextptr) std::fprintf(f, "%s ", or_corrupt(a->vda_nodename));
    std::fprintf(f, "\n");
  }
}

// Prints one heading per needed file, then a line for each version wanted from it: hash, flags,
// version index and name.
void print_version_references(kix *akix, FILE *f) {
  if (elf_dynverref(akix) == 0) return;
  std::fprintf(f, "%s", _("\nVersion References:\n"));
  const elf_obj_tdata *tdata = elf_tdata(akix);
  for (const Elf_Internal_Verneed *t = tdata->cverrefs ? tdata->verref : nullptr; t; t = t->vn_nextref) {
    std::fprintf(f, _("  required from %s:\n"), or_corrupt(t->vn_filename));
    for (const Elf_Internal_Vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr)
      std::fprintf(f, "    0x%8.8lx 0x%2.2x %2.2d %s\n", static_cast<unsigned long>(a->vna_hash),
                   a->vna_flags, a->vna_other, or_corrupt(a->vna_nodename));
  }
}

}  // namespace

// The steps run in this order and the first failure ends the printing, so an unreadable dynamic
// section also suppresses the version output. farg must be a FILE pointer.
kix_boolean _kix_elf_print_private_kix_data(kix *akix, void *farg) {
  FILE *f = static_cast<FILE *>(farg);
  print_program_headers(akix, f);
  if (!print_dynamic_section(akix, f)) return false;
  // The version tables are read on demand. A nonzero section index with a null table means the
  // file has such a section whose records have not been read yet.
  const bool defs_unread = elf_dynverdef(akix) != 0 && !elf_tdata(akix)->verdef;
  const bool refs_unread = elf_dynverref(akix) != 0 && !elf_tdata(akix)->verref;
  if ((defs_unread || refs_unread) && !_kix_elf_slurp_version_tables(akix, false)) return false;
  print_version_definitions(akix, f);
  print_version_references(akix, f);
  return true;
}

// Does nothing, and reports success, unless both descriptors are ELF, because the private data
// accessed below exists just for that flavour.
kix_boolean _kix_elf_copy_private_kix_data(kix *ikix, kix *okix) {
  if (ikix->xvec->flavour != kix_target_elf_flavour || okix->xvec->flavour != kix_target_elf_flavour)
    return true;
  output_elf_obj_tdata *o = elf_tdata(okix)->o;
  // Flags already set on the output must agree with the input's, since they are about to be
  // overwritten.
  KIX_ASSERT(!o || !o->flags_init || elf_elfheader(okix)->e_flags == elf_elfheader(ikix)->e_flags);
  elf_tdata(okix)->gp = elf_tdata(ikix)->gp;
  elf_elfheader(okix)->e_flags = elf_elfheader(ikix)->e_flags;
  // Marks the output flags as decided. The output-only data can be absent, in which case there is
  // nowhere to record it.
  if (o) o->flags_init = true;
  _kix_elf_copy_obj_attributes(ikix, okix);
  return true;
}

// Refuses an architecture only when both it and the back end's are known and they differ. An
// unknown on either side passes through to the default routine.
kix_boolean _kix_elf_set_arch_mach(kix *akix, kix_architecture arch, unsigned long machine) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  if (arch != bed->arch && arch != kix_arch_unknown && bed->arch != kix_arch_unknown) return false;
  return kix_default_set_arch_mach(akix, arch, machine);
}
