// Sizing the dynamic sections of an ELF link, once every input is added and
// before the output is laid out: which symbols are exported and versioned,
// the .dynamic entries whose values are completed later, the version
// definition and version need sections, the final numbering of .dynsym and
// the .hash and .gnu.hash tables, and .dynstr frozen at last.  Also the
// choice of the section symbols that stand for local sections in dynamic
// relocations, the stack size of the link and the group sections of a
// relocatable link.
#include <cstring>
#include <string>
#include <vector>

#include "elf-link.h"
#include "libtether.h"

namespace {

// The bucket counts .hash and .gnu.hash choose from without the optimize
// option: primes just above powers of two, ending with 0.
constexpr unsigned long elf_buckets[] = {1,   3,    17,   37,   67,   97,    131,   197, 263,
                                         521, 1031, 2053, 4099, 8209, 16411, 32771, 0};

// The page size the optimizer weighs the table's size against.
constexpr unsigned long target_pagesize = 4096;

// The failure index of the dynamic string table.
constexpr kix_size_type no_string = static_cast<kix_size_type>(-1);

constexpr std::size_t verdef_size = sizeof(Elf_External_Verdef);
constexpr std::size_t verdaux_size = sizeof(Elf_External_Verdaux);
constexpr std::size_t verneed_size = sizeof(Elf_External_Verneed);
constexpr std::size_t vernaux_size = sizeof(Elf_External_Vernaux);
// The offsets written into vd_aux, vd_next, vn_aux and vn_next are sums of these sizes, so padding
// in one of the external structs would move each record that follows it.
static_assert(verdef_size == 20 && verdaux_size == 8 && verneed_size == 16 && vernaux_size == 16);

bool add_entry(kix_link_info *info, kix_vma tag, kix_vma value) {
  return _kix_elf_add_dynamic_entry(info, tag, value);
}

// Adds STR to .dynstr and a .dynamic entry TAG naming it.
bool add_string_entry(kix_link_info *info, kix_vma tag, const char *str) {
  const kix_size_type indx = _kix_elf_strtab_add(elf_hash_table(info)->dynstr, str, true);
  // The entry holds a string table index for now. adjust_dynamic_strings replaces it with an
  // offset once the table is finalized, so a new string-valued tag has to be listed there too.
  return indx != no_string && add_entry(info, tag, indx);
}

bool output_big(const kix *output) {
  return output->xvec->byteorder == KIX_ENDIAN_BIG;
}

// BITS is a width in bits, not bytes: callers holding an entry size pass eight times that size.
void put(const kix *output, std::uint64_t value, void *p, int bits) {
  kix_put_bits(value, p, bits, output_big(output));
}

// A symbol's name without its version: the text before the first "@".
std::string unversioned_name(const elf_link_hash_entry *h) {
  const char *name = h->root.root.string;
  // Both forms of a versioned name are cut at the same place: "foo@V1" and "foo@@V1" give "foo". A
  // name without "@" is returned whole.
  const char *at = std::strchr(name, '@');
  return at ? std::string(name, static_cast<std::size_t>(at - name)) : std::string(name);
}

// ---------------------------------------------------------------------------
// Stack segment flags.

void set_stack_flags(kix *output, kix_link_info *info, const elf_backend_data *bed) {
  // A reference into the output's own data, so the assignments below are the result. An explicit
  // execstack request is tested before noexecstack and wins over the input notes.
  unsigned int &flags = elf_tdata(output)->o->stack_flags;
  if (info->execstack) {
    flags = PF_R | PF_W | PF_X;
    return;
  }
  if (info->noexecstack) {
    flags = PF_R | PF_W;
    return;
  }
  asection *notesec = nullptr;
  unsigned int exec = 0;
  // One input is enough to make the stack executable: exec is set here and not cleared again. An
  // input without the note counts as a request for an executable stack where the back end's
  // default says so.
  for (kix *input = info->input_kixs; input; input = input->link_next) {
    if (input->flags & (DYNAMIC | EXEC_P | KIX_PLUGIN)) continue;
    asection *s = kix_get_section_by_name(input, ".note.GNU-stack");
    if (s) {
      if (s->flags & SEC_CODE) exec = PF_X;
      // Ends up as the last note section seen. It serves as the sign that some input had a note
      // and leads to the output section that collects the notes.
      notesec = s;
    } else if (bed->default_execstack) {
      exec = PF_X;
    }
  }
  // Without a note in the inputs the flags are set only if a positive stack size is known.
  // Otherwise stack_flags keeps the value it had.
  if (notesec) {
    flags = PF_R | PF_W | exec;
    // In a relocatable link the answer has to survive into the output object: marking its note
    // section as code lets the test above find the same answer when that object is linked in turn.
    if (exec && info->relocatable && notesec->output_section && !kix_is_abs_section(notesec->output_section))
      notesec->output_section->flags |= SEC_CODE;
  } else if (info->stacksize > 0) {
    flags = PF_R | PF_W | exec;
  }
}

// ---------------------------------------------------------------------------
// Version needs.

// Records in the output's need list the version of a shared object that a
// dynamic symbol uses.
kix_boolean find_version_dependencies(elf_link_hash_entry *h, void *data) {
  auto *rinfo = static_cast<elf_find_verdep_info *>(data);
  // A need is recorded only for a symbol that a shared object defines, that no regular object
  // defines, that has a dynamic index and that carries version data.
  if (!h->def_dynamic || h->def_regular || h->dynindx == -1 || !h->verinfo.verdef) return true;
  Elf_Internal_Verdef *verdef = h->verinfo.verdef;
  kix *output = rinfo->info->output_kix;
  Elf_Internal_Verneed *t = elf_tdata(output)->verref;
  // There is one need record per shared object. The loop ends either on that object's record, to
  // which a new version is added, or with t null, which means that the object has no record yet.
  for (; t; t = t->vn_nextref) {
    if (t->vn_kix != verdef->vd_kix) continue;
    for (const Elf_Internal_Vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr)
      if (a->vna_nodename == verdef->vd_nodename) return true;
    // Leaving here keeps t on the object's record. Running on to the end of the list would create
    // a second record for the same object.
    break;
  }
  if (!t) {
    t = static_cast<Elf_Internal_Verneed *>(kix_zalloc(output, sizeof *t));
    if (!t) {
      rinfo->failed = true;
      return false;
    }
    t->vn_kix = verdef->vd_kix;
    // New records go to the front of the list, so .gnu.version_r lists objects in the reverse of
    // the order in which they were met. The versions within an object are pushed the same way.
    t->vn_nextref = elf_tdata(output)->verref;
    elf_tdata(output)->verref = t;
  }
  auto *a = static_cast<Elf_Internal_Vernaux *>(kix_zalloc(output, sizeof(Elf_Internal_Vernaux)));
  if (!a) {
    rinfo->failed = true;
    return false;
  }
  a->vna_nodename = verdef->vd_nodename;
  a->vna_flags = verdef->vd_flags;
  a->vna_nextptr = t->vn_auxptr;
  // The two numbers differ by one: vd_exp_refno takes the counter before the step and vna_other
  // after it. With the counter at 3, vd_exp_refno becomes 3 and vna_other 4.
  verdef->vd_exp_refno = rinfo->vers;
  ++rinfo->vers;
  a->vna_other = static_cast<std::uint16_t>(rinfo->vers);
  t->vn_auxptr = a;
  return true;
}

// ---------------------------------------------------------------------------
// Version definitions.

// Defines the symbol that stands for version NAME (node T, or none for the
// default version) and gives it a dynamic index.
elf_link_hash_entry *define_version_symbol(kix_link_info *info, kix *dynobj, const char *name,
                                           kix_elf_version_tree *t) {
  // The symbol is absolute with value 0 and type STT_OBJECT. A null result means that adding or
  // recording it failed, and the caller gives up on the section.
  kix_link_hash_entry *bh = nullptr;
  if (!_kix_generic_link_add_one_symbol(info, dynobj, name, KIX_SYM_GLOBAL, kix_abs_section_ptr, 0, nullptr,
                                        false, get_elf_backend_data(dynobj)->collect, &bh))
    return nullptr;
  auto *h = reinterpret_cast<elf_link_hash_entry *>(bh);
  h->non_elf = 0;
  h->def_regular = 1;
  h->type = STT_OBJECT;
  h->verinfo.vertree = t;
  // build_version_definitions reads h->dynstr_index afterwards, so the symbol has to be recorded
  // as dynamic before it is handed back.
  if (!kix_elf_link_record_dynamic_symbol(info, h)) return nullptr;
  return h;
}

unsigned int count_deps(const kix_elf_version_tree *t) {
  unsigned int n = 0;
  for (const kix_elf_version_deps *d = t->deps; d; d = d->next) ++n;
  return n;
}

// Builds .gnu.version_d (section S) from the base version, the default
// version when asked for, and the numbered nodes from VERDEFS on.
bool build_version_definitions(kix *output, kix_link_info *info, asection *s, const char *soname,
                               kix_size_type soname_indx, kix_elf_version_tree *verdefs) {
  elf_link_hash_table *htab = elf_hash_table(info);
  kix *dynobj = htab->dynobj;
  const bool default_version = info->create_default_symver;

  // The sizing loop and the writing loop below have to visit the same nodes. For two numbered
  // nodes, the second with one dependency, and no default version, the size is 28 + 28 + 36 = 92
  // bytes and cdefs is 3.
  unsigned int cdefs = 1;
  kix_size_type size = verdef_size + verdaux_size;
  if (default_version) {
    size += verdef_size;
    ++cdefs;
  }
  for (const kix_elf_version_tree *t = verdefs; t; t = t->next) {
    // Nodes numbered 0 are passed over here and again when writing. Skipping them in one loop
    // alone would leave a gap at the end or write past the contents.
    if (t->vernum == 0) continue;
    size += verdef_size + verdaux_size * (1 + count_deps(t));
    ++cdefs;
  }
  s->size = size;
  s->contents = static_cast<unsigned char *>(kix_alloc(output, size));
  if (!s->contents) return false;
  kix_byte *p = s->contents;

  Elf_Internal_Verdef def{};
  def.vd_version = VER_DEF_CURRENT;
  def.vd_flags = VER_FLG_BASE;
  def.vd_ndx = 1;
  def.vd_cnt = 1;
  if (default_version) {
    // The default version's record follows the base one and shares its
    // auxiliary record.
    def.vd_aux = 2 * verdef_size;
    // The distance is just the 20 bytes of the base record, because the default version's record
    // comes before the shared auxiliary one.
    def.vd_next = verdef_size;
  } else {
    def.vd_aux = verdef_size;
    // The caller builds this section only for a version node or the default version, so when there
    // is no default version another record is due 28 bytes on.
    def.vd_next = verdef_size + verdaux_size;
  }
  Elf_Internal_Verdaux defaux{};
  const char *name;
  if (soname_indx != no_string) {
    // DT_SONAME already holds one reference to this string. The version record is a second user
    // and takes its own.
    _kix_elf_strtab_addref(htab->dynstr, soname_indx);
    def.vd_hash = static_cast<std::uint32_t>(kix_elf_hash(soname));
    defaux.vda_name = static_cast<std::uint32_t>(soname_indx);
    name = soname;
  } else {
    // Without a soname the base version is named after the output file, with its directories
    // removed.
    name = lbasename(output->filename);
    def.vd_hash = static_cast<std::uint32_t>(kix_elf_hash(name));
    const kix_size_type indx = _kix_elf_strtab_add(htab->dynstr, name, false);
    if (indx == no_string) return false;
    defaux.vda_name = static_cast<std::uint32_t>(indx);
  }
  defaux.vda_next = 0;
  _kix_elf_swap_verdef_out(output, &def, reinterpret_cast<Elf_External_Verdef *>(p));
  p += verdef_size;
  if (default_version) {
    // The default version goes by the same name as the base version, the soname or the file name,
    // and its symbol has no version node.
    if (!define_version_symbol(info, dynobj, name, nullptr)) return false;
    def.vd_flags = 0;
    // Index 1 belongs to the base version, so the default version takes 2 and moves the script's
    // nodes up by one.
    def.vd_ndx = 2;
    def.vd_aux = verdef_size;
    // def is reused from the base record, so each field that differs is set again. The next record
    // starts 20 + 8 bytes on, past the shared auxiliary record; 0 ends the chain when the script
    // gives no nodes.
    def.vd_next = verdefs ? verdef_size + verdaux_size : 0;
    _kix_elf_swap_verdef_out(output, &def, reinterpret_cast<Elf_External_Verdef *>(p));
    p += verdef_size;
  }
  _kix_elf_swap_verdaux_out(output, &defaux, reinterpret_cast<Elf_External_Verdaux *>(p));
  p += verdaux_size;

  for (kix_elf_version_tree *t = verdefs; t; t = t->next) {
    if (t->vernum == 0) continue;
    const unsigned int cdeps = count_deps(t);
    elf_link_hash_entry *h = define_version_symbol(info, dynobj, t->name, t);
    if (!h) return false;
    def.vd_version = VER_DEF_CURRENT;
    def.vd_flags = 0;
    // A node that lists no global or local patterns and that no symbol uses is marked weak.
    if (!t->globals.list && !t->locals.list && !t->used) def.vd_flags |= VER_FLG_WEAK;
    // The node numbered 1 becomes version index 2, or 3 when the default version has taken 2.
    def.vd_ndx = static_cast<std::uint16_t>(t->vernum + (default_version ? 2 : 1));
    def.vd_cnt = static_cast<std::uint16_t>(cdeps + 1);
    def.vd_hash = static_cast<std::uint32_t>(kix_elf_hash(t->name));
    def.vd_aux = verdef_size;
    def.vd_next = 0;
    // An anonymous node ends the chain of records: one after it would not
    // be reached.
    if (t->next && t->next->vernum == 0) KIX_ASSERT(t->next->next == nullptr);
    // The step passes this record, the node's own name and one auxiliary record per dependency:
    // with one dependency it is 20 + 2 * 8 = 36. The last record keeps the 0 set above.
    if (t->next && t->next->vernum != 0)
      def.vd_next = static_cast<std::uint32_t>(verdef_size + (cdeps + 1) * verdaux_size);
    _kix_elf_swap_verdef_out(output, &def, reinterpret_cast<Elf_External_Verdef *>(p));
    p += verdef_size;

    defaux.vda_name = static_cast<std::uint32_t>(h->dynstr_index);
    // The version symbol and this record share one string, so the record takes a reference of its
    // own.
    _kix_elf_strtab_addref(htab->dynstr, h->dynstr_index);
    defaux.vda_next = t->deps ? verdaux_size : 0;
    // Nodes further down the list that depend on this one read name_indx when their dependencies
    // are written. A node therefore has to come after the nodes it depends on.
    t->name_indx = defaux.vda_name;
    _kix_elf_swap_verdaux_out(output, &defaux, reinterpret_cast<Elf_External_Verdaux *>(p));
    p += verdaux_size;
    for (const kix_elf_version_deps *n = t->deps; n; n = n->next) {
      // A dependency whose node is missing came from a faulty script.
      if (!n->version_needed) {
        defaux.vda_name = 0;
      } else {
        defaux.vda_name = n->version_needed->name_indx;
        _kix_elf_strtab_addref(htab->dynstr, defaux.vda_name);
      }
      // The last dependency has a next offset of 0, which ends the list of names for this version.
      defaux.vda_next = n->next ? verdaux_size : 0;
      _kix_elf_swap_verdaux_out(output, &defaux, reinterpret_cast<Elf_External_Verdaux *>(p));
      p += verdaux_size;
    }
  }
  if (!add_entry(info, DT_VERDEF, 0) || !add_entry(info, DT_VERDEFNUM, cdefs)) return false;
  // The count includes the base and default versions. size_version_sections starts the numbering
  // of needed versions from it, and finalize_dynstr uses it to tell whether there are definition
  // strings to convert.
  elf_tdata(output)->cverdefs = cdefs;
  return true;
}

// Builds .gnu.version_r (section S) from the output's need list.
bool build_version_needs(kix *output, kix_link_info *info, asection *s) {
  elf_link_hash_table *htab = elf_hash_table(info);
  // The first pass only measures, the second fills. One object with two needed versions takes 16 +
  // 2 * 16 = 48 bytes.
  kix_size_type size = 0;
  unsigned int crefs = 0;
  for (const Elf_Internal_Verneed *t = elf_tdata(output)->verref; t; t = t->vn_nextref) {
    size += verneed_size;
    ++crefs;
    for (const Elf_Internal_Vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr) size += vernaux_size;
  }
  s->size = size;
  s->contents = static_cast<unsigned char *>(kix_alloc(output, size));
  if (!s->contents) return false;
  kix_byte *p = s->contents;
  for (Elf_Internal_Verneed *t = elf_tdata(output)->verref; t; t = t->vn_nextref) {
    unsigned int caux = 0;
    for (const Elf_Internal_Vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr) ++caux;
    t->vn_version = VER_NEED_CURRENT;
    t->vn_cnt = static_cast<std::uint16_t>(caux);
    // The name recorded for the shared object is its dt_name if it has one, otherwise its file
    // name without directories.
    const char *file =
        elf_tdata(t->vn_kix)->dt_name ? elf_tdata(t->vn_kix)->dt_name : lbasename(t->vn_kix->filename);
    const kix_size_type indx = _kix_elf_strtab_add(htab->dynstr, file, false);
    if (indx == no_string) return false;
    // This is a string table index until adjust_verneed_strings turns it into an offset. The same
    // holds for vna_name below.
    t->vn_file = static_cast<std::uint32_t>(indx);
    t->vn_aux = verneed_size;
    // The next object's record starts after this one's auxiliary records: with two versions that
    // is 16 + 32 = 48 bytes on. 0 marks the last object.
    t->vn_next = t->vn_nextref ? static_cast<std::uint32_t>(verneed_size + caux * vernaux_size) : 0;
    _kix_elf_swap_verneed_out(output, t, reinterpret_cast<Elf_External_Verneed *>(p));
    p += verneed_size;
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr) {
      // The dynamic loader compares this hash with the vd_hash in the shared object, so it has to
      // come from the same ELF hash of the version name.
      a->vna_hash = static_cast<std::uint32_t>(kix_elf_hash(a->vna_nodename));
      const kix_size_type name = _kix_elf_strtab_add(htab->dynstr, a->vna_nodename, false);
      if (name == no_string) return false;
      a->vna_name = static_cast<std::uint32_t>(name);
      a->vna_next = a->vna_nextptr ? vernaux_size : 0;
      _kix_elf_swap_vernaux_out(output, a, reinterpret_cast<Elf_External_Vernaux *>(p));
      p += vernaux_size;
    }
  }
  if (!add_entry(info, DT_VERNEED, 0) || !add_entry(info, DT_VERNEEDNUM, crefs)) return false;
  // size_version_sections tests this count, together with cverdefs, to decide whether .gnu.version
  // is needed.
  elf_tdata(output)->cverrefs = crefs;
  return true;
}

// ---------------------------------------------------------------------------
// The .dynamic entries known before layout.

// Marks the literal global patterns of the version script that a versioned
// definition of this link already matches ("name@node" or "name@@node").
void mark_versioned_patterns(kix *output, kix_link_info *info) {
  const char leading_char = output->xvec->symbol_leading_char;
  for (kix_elf_version_tree *t = info->version_info; t; t = t->next)
    for (kix_elf_version_expr *d = t->globals.list; d; d = d->next) {
      // Wildcard patterns are passed over, since there is no single name to look up, and so are
      // patterns already marked.
      if (d->symver || !d->literal) continue;
      std::string base;
      // Symbol table names carry the target's leading character while script patterns do not. For
      // pattern "foo" in node "V1" the lookups are "foo@V1" and then "foo@@V1", each with that
      // character in front if the target has one.
      if (leading_char) base += leading_char;
      base += d->pattern;
      // The lookups do not create entries and may return null, which this test takes as not
      // defined.
      const auto defined = [](const elf_link_hash_entry *h) {
        return h && (h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak);
      };
      elf_link_hash_entry *newh =
          elf_link_hash_lookup(elf_hash_table(info), (base + "@" + t->name).c_str(), false, false, false);
      if (!defined(newh))
        newh =
            elf_link_hash_lookup(elf_hash_table(info), (base + "@@" + t->name).c_str(), false, false, false);
      // A definition that comes from a shared object does not count. The mark keeps
      // all_versions_defined from reporting the pattern.
      if (defined(newh) && !newh->def_dynamic) d->symver = 1;
    }
}

// Reports each literal global pattern that no symbol of the link defines.
bool all_versions_defined(kix_link_info *info) {
  // The scan goes on after a miss, so one run lists the undefined patterns together before the
  // link fails.
  bool all_defined = true;
  for (const kix_elf_version_tree *t = info->version_info; t; t = t->next)
    for (const kix_elf_version_expr *d = t->globals.list; d; d = d->next)
      if (d->literal && !d->symver && !d->script) {
        (*_kix_error_handler)(_("%s: undefined version: %s"), d->pattern, t->name);
        all_defined = false;
      }
  if (!all_defined) kix_set_error(kix_error_bad_value);
  return all_defined;
}

bool add_init_fini_entries(kix_link_info *info) {
  const struct {
    const char *name;
    kix_vma tag;
  } funcs[] = {{info->init_function, DT_INIT}, {info->fini_function, DT_FINI}};
  for (const auto &f : funcs) {
    if (!f.name) continue;
    const elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), f.name, false, false, false);
    // The entry is added only if a regular object refers to or defines the function. A name known
    // solely from shared objects, or not at all, gives no entry and no error. The address is still
    // unknown, hence the 0.
    if (h && (h->ref_regular || h->def_regular) && !add_entry(info, f.tag, 0)) return false;
  }
  return true;
}

// The array sections: .preinit_array may only go into an executable.
bool add_array_entries(kix *output, kix_link_info *info) {
  asection *s = kix_get_section_by_name(output, ".preinit_array");
  // The output section may exist through the linker script alone. Without input in it there is
  // nothing to run and no entry is made.
  if (s && s->linker_has_input) {
    if (!info->executable) {
      // This loop only serves the message: it names each input at fault once, leaving that input
      // at its first such section. The link fails afterwards whether or not an input was named.
      for (kix *sub = info->input_kixs; sub; sub = sub->link_next) {
        if (sub->xvec->flavour != kix_target_elf_flavour) continue;
        for (asection *o = sub->sections; o; o = o->next)
          if (o->used_by_kix && elf_section_type(o) == SHT_PREINIT_ARRAY) {
            (*_kix_error_handler)(_("%B: .preinit_array section is not allowed in DSO"), sub);
            break;
          }
      }
      kix_set_error(kix_error_nonrepresentable_section);
      return false;
    }
    if (!add_entry(info, DT_PREINIT_ARRAY, 0) || !add_entry(info, DT_PREINIT_ARRAYSZ, 0)) return false;
  }
  s = kix_get_section_by_name(output, ".init_array");
  if (s && s->linker_has_input &&
      (!add_entry(info, DT_INIT_ARRAY, 0) || !add_entry(info, DT_INIT_ARRAYSZ, 0)))
    return false;
  s = kix_get_section_by_name(output, ".fini_array");
  if (s && s->linker_has_input &&
      (!add_entry(info, DT_FINI_ARRAY, 0) || !add_entry(info, DT_FINI_ARRAYSZ, 0)))
    return false;
  return true;
}

bool add_string_table_entries(kix_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  asection *dynstr = kix_get_linker_section(htab->dynobj, ".dynstr");
  // A .dynstr thrown out of the link takes these entries with it.
  if (!dynstr || (dynstr->output_section && kix_is_abs_section(dynstr->output_section))) return true;
  const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
  // .hash and .gnu.hash are chosen independently, so an output can carry one, both or neither.
  if (info->emit_hash && !add_entry(info, DT_HASH, 0)) return false;
  if (info->emit_gnu_hash && !add_entry(info, DT_GNU_HASH, 0)) return false;
  // The DT_STRSZ value is provisional: version names are still to be added to the string table,
  // and adjust_dynamic_strings writes the final size.
  return add_entry(info, DT_STRTAB, 0) && add_entry(info, DT_SYMTAB, 0) &&
         add_entry(info, DT_STRSZ, _kix_elf_strtab_size(htab->dynstr)) &&
         add_entry(info, DT_SYMENT, bed->s->sizeof_sym);
}

// Step 5 of the sizing: the entries of .dynamic and the passes that settle
// exports, versions and the back end's view of each symbol.  *SONAME_INDX
// gets the .dynstr index of the soname (all ones: none).
bool size_dynamic_entries(kix *output, const char *soname, const char *rpath, const char *filter_shlib,
                          const char *audit, const char *depaudit, const char *const *auxiliary_filters,
                          kix_link_info *info, asection **sinterpptr, kix_size_type *soname_indx) {
  elf_link_hash_table *htab = elf_hash_table(info);
  kix *dynobj = htab->dynobj;
  *sinterpptr = kix_get_linker_section(dynobj, ".interp");
  // An executable with dynamic sections has to have .interp by now; a shared object may do
  // without.
  KIX_ASSERT(*sinterpptr != nullptr || !info->executable);

  if (soname) {
    *soname_indx = _kix_elf_strtab_add(htab->dynstr, soname, true);
    // The index is also handed back through soname_indx, so that the base version definition can
    // reuse the string.
    if (*soname_indx == no_string || !add_entry(info, DT_SONAME, *soname_indx)) return false;
  }
  if (info->symbolic) {
    if (!add_entry(info, DT_SYMBOLIC, 0)) return false;
    // The flag is kept as well as the DT_SYMBOLIC entry, because size_version_sections later
    // writes the collected flags as DT_FLAGS.
    info->flags |= DF_SYMBOLIC;
  }
  // The search path goes into one of the two tags, never both: DT_RUNPATH with new tags, DT_RPATH
  // without.
  if (rpath && !add_string_entry(info, info->new_dtags ? DT_RUNPATH : DT_RPATH, rpath)) return false;
  if (filter_shlib && !add_string_entry(info, DT_FILTER, filter_shlib)) return false;
  if (auxiliary_filters)
    for (const char *const *p = auxiliary_filters; *p; p++)
      if (!add_string_entry(info, DT_AUXILIARY, *p)) return false;
  if (audit && !add_string_entry(info, DT_AUDIT, audit)) return false;
  if (depaudit && !add_string_entry(info, DT_DEPAUDIT, depaudit)) return false;

  // This record serves both the export pass and the adjust pass below. That works because a
  // failure in the first returns at once, so the second starts with the flag still false.
  elf_info_failed eif{info, false};
  if (info->export_dynamic || (info->executable && info->dynamic)) {
    elf_link_hash_traverse(htab, _kix_elf_export_symbol, &eif);
    if (eif.failed) return false;
  }
  // The marks have to be in place before all_versions_defined runs, since it reports literal
  // patterns whose symver is unset.
  mark_versioned_patterns(output, info);
  elf_info_failed asvinfo{info, false};
  elf_link_hash_traverse(htab, _kix_elf_link_assign_sym_version, &asvinfo);
  if (asvinfo.failed) return false;
  // Skipped when undefined versions are allowed; otherwise one unmatched literal pattern fails the
  // link.
  if (!info->allow_undefined_version && !all_versions_defined(info)) return false;
  elf_link_hash_traverse(htab, _kix_elf_adjust_dynamic_symbol, &eif);
  if (eif.failed) return false;

  return add_init_fini_entries(info) && add_array_entries(output, info) && add_string_table_entries(info);
}

// Steps 7 to 10 of the sizing: the version sections and the flag entries.
bool size_version_sections(kix *output, const char *soname, kix_size_type soname_indx, kix_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  kix *dynobj = htab->dynobj;

  asection *s = kix_get_linker_section(dynobj, ".gnu.version_d");
  if (!s) {
    KIX_FAIL();
    return false;
  }
  kix_elf_version_tree *verdefs = info->version_info;
  // The anonymous node names no version of its own.
  if (verdefs && verdefs->vernum == 0) verdefs = verdefs->next;
  // With neither script versions nor a default version the section is excluded, and cverdefs is
  // not set here.
  if (!verdefs && !info->create_default_symver)
    s->flags |= SEC_EXCLUDE;
  else if (!build_version_definitions(output, info, s, soname, soname_indx, verdefs))
    return false;

  // DT_FLAGS is written for any flag under new tags, but for static TLS even under old ones. If it
  // is not written, a bind-now request falls back to the older DT_BIND_NOW entry.
  if ((info->new_dtags && info->flags) || (info->flags & DF_STATIC_TLS)) {
    if (!add_entry(info, DT_FLAGS, info->flags)) return false;
  } else if (info->flags & DF_BIND_NOW) {
    if (!add_entry(info, DT_BIND_NOW, 0)) return false;
  }
  if (info->flags_1) {
    // These three bits concern shared objects that are loaded or unloaded, so they are dropped for
    // an executable. The entry is still added if the remaining value is 0.
    if (info->executable)
      info->flags_1 &= ~static_cast<kix_vma>(DF_1_INITFIRST | DF_1_NODELETE | DF_1_NOOPEN);
    if (!add_entry(info, DT_FLAGS_1, info->flags_1)) return false;
  }

  s = kix_get_linker_section(dynobj, ".gnu.version_r");
  if (!s) {
    KIX_FAIL();
    return false;
  }
  // Needed versions are numbered after the defined ones. With three definitions the first need
  // gets index 4; with none the counter starts at 1 and the first need gets 2, since 0 and 1 are
  // reserved for local and global symbols.
  elf_find_verdep_info sinfo{info, elf_tdata(output)->cverdefs ? elf_tdata(output)->cverdefs : 1, false};
  elf_link_hash_traverse(htab, find_version_dependencies, &sinfo);
  if (sinfo.failed) return false;
  if (!elf_tdata(output)->verref)
    s->flags |= SEC_EXCLUDE;
  else if (!build_version_needs(output, info, s))
    return false;

  unsigned long section_sym_count;
  // .gnu.version is dropped if there are no versions or no dynamic symbols. Without versions the
  // renumbering is not even run; kix_elf_size_dynsym_hash_dynstr numbers the symbols again in any
  // case.
  if ((elf_tdata(output)->cverrefs == 0 && elf_tdata(output)->cverdefs == 0) ||
      _kix_elf_link_renumber_dynsyms(output, info, &section_sym_count) == 0) {
    s = kix_get_linker_section(dynobj, ".gnu.version");
    if (!s) {
      KIX_FAIL();
      return false;
    }
    s->flags |= SEC_EXCLUDE;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Renumbering .dynsym.

kix_boolean renumber_local_hash_table_dynsyms(elf_link_hash_entry *h, void *data) {
  // The counter holds the last index given out and is stepped before use. After four section
  // symbols the first local here gets 5.
  if (h->forced_local && h->dynindx != -1)
    h->dynindx = static_cast<long>(++*static_cast<std::size_t *>(data));
  return true;
}

kix_boolean renumber_hash_table_dynsyms(elf_link_hash_entry *h, void *data) {
  // Global symbols are numbered in a later traversal than the locals, because ELF wants the local
  // symbols of a table in front of the global ones.
  if (!h->forced_local && h->dynindx != -1)
    h->dynindx = static_cast<long>(++*static_cast<std::size_t *>(data));
  return true;
}

// ---------------------------------------------------------------------------
// .hash.

struct hash_codes_collection {
  // inf.hashcodes is a moving write position, not the start of the array; size_hash_section keeps
  // the start and subtracts it to get the count.
  hash_codes_info inf;
  unsigned long *end;  // one past the room of inf.hashcodes
};

kix_boolean collect_hash_codes(elf_link_hash_entry *h, void *data) {
  auto *c = static_cast<hash_codes_collection *>(data);
  // A dynamic index of -1 means that the symbol is not in .dynsym and so has no place in the hash
  // table.
  if (h->dynindx == -1) return true;
  // More dynamic symbols than were numbered: the table is inconsistent.
  if (c->inf.hashcodes == c->end) {
    KIX_FAIL();
    c->inf.error = true;
    return false;
  }
  // The loader hashes the plain name and checks the version separately, so the part from "@" on
  // must not enter the hash.
  const unsigned long ha = kix_elf_hash(unversioned_name(h).c_str());
  *c->inf.hashcodes++ = ha;
  h->u.elf_hash_value = ha;
  return true;
}

bool size_hash_section(kix *output, kix_link_info *info, kix *dynobj, std::size_t dynsymcount) {
  // At least one element is requested, so that a null pointer can only mean that memory ran out.
  kix_unique_ptr<unsigned long> hashcodes(
      static_cast<unsigned long *>(kix_malloc2(dynsymcount ? dynsymcount : 1, sizeof(unsigned long))));
  if (!hashcodes) return false;
  hash_codes_collection c{{hashcodes.get(), false}, hashcodes.get() + dynsymcount};
  elf_link_hash_traverse(elf_hash_table(info), collect_hash_codes, &c);
  if (c.inf.error) return false;
  // This is the number of symbols from the hash table. It can be below dynsymcount, which also
  // counts the null symbol, section symbols and the entries of dynlocal.
  const unsigned long nsyms = static_cast<unsigned long>(c.inf.hashcodes - hashcodes.get());
  const std::size_t bucketcount = compute_bucket_count(info, hashcodes.get(), nsyms, 0);
  // compute_bucket_count returns 0 only when it runs out of memory; an empty table still gets one
  // bucket.
  if (bucketcount == 0) return false;
  elf_hash_table(info)->bucketcount = bucketcount;

  asection *s = kix_get_linker_section(dynobj, ".hash");
  if (!s) {
    KIX_FAIL();
    return false;
  }
  const kix_size_type entsize = elf_section_data(s)->this_hdr.sh_entsize;
  // The entry size depends on the target. It is turned into a bit width for put, so only these
  // widths are accepted.
  if (entsize != 1 && entsize != 2 && entsize != 4 && entsize != 8) _kix_abort(__FILE__, __LINE__, __func__);
  // The table holds two counts, the buckets and one chain entry per dynamic symbol, the null
  // symbol included. Three buckets and ten symbols in 4-byte entries take (2 + 3 + 10) * 4 = 60
  // bytes.
  s->size = (2 + bucketcount + dynsymcount) * entsize;
  s->contents = static_cast<unsigned char *>(kix_zalloc(output, s->size));
  if (!s->contents) return false;
  const int bits = static_cast<int>(8 * entsize);
  // Only the two counts are written here. The buckets and chains stay zero, so a later change of
  // dynamic indices does not upset this section.
  put(output, bucketcount, s->contents, bits);
  put(output, dynsymcount, s->contents + entsize, bits);
  return true;
}

// ---------------------------------------------------------------------------
// .gnu.hash.

// The state of the .gnu.hash passes, with the numbering they must stay in.
struct gnu_hash_collection {
  collect_gnu_hash_codes c;
  std::size_t dynsymcount;
};

bool hashed(const collect_gnu_hash_codes *s, elf_link_hash_entry *h) {
  // The back end may replace the rule for which symbols are hashed. Both traversals ask through
  // this function, because they have to agree on the set.
  return s->bed->elf_hash_symbol ? s->bed->elf_hash_symbol(h) : _kix_elf_hash_symbol(h);
}

kix_boolean gather_gnu_hash_code(elf_link_hash_entry *h, void *data) {
  auto *g = static_cast<gnu_hash_collection *>(data);
  collect_gnu_hash_codes *s = &g->c;
  if (h->dynindx == -1 || !hashed(s, h)) return true;
  // An index past the numbering: the table is inconsistent.
  if (static_cast<std::size_t>(h->dynindx) >= g->dynsymcount) {
    KIX_FAIL();
    s->error = true;
    return false;
  }
  const unsigned long ha = kix_elf_gnu_hash(unversioned_name(h).c_str());
  // The same hash is stored twice: densely, for counting buckets, and under the symbol's current
  // dynamic index, for finding it again while renumbering.
  s->hashcodes[s->nsyms] = ha;
  s->hashval[h->dynindx] = ha;
  ++s->nsyms;
  // Keeps the lowest index of a hashed symbol, with -1 standing for none so far. Renumbering of
  // the unhashed symbols starts from it.
  if (s->min_dynindx < 0 || s->min_dynindx > h->dynindx) s->min_dynindx = h->dynindx;
  return true;
}

kix_boolean renumber_gnu_hash_syms(elf_link_hash_entry *h, void *data) {
  auto *g = static_cast<gnu_hash_collection *>(data);
  collect_gnu_hash_codes *s = &g->c;
  if (h->dynindx == -1) return true;
  // Take ten symbols of which 6 and 8 are hashed. Index 5 lies below the lowest hashed one and
  // stays, the unhashed 7 and 9 move down to 6 and 7, and the hashed ones take 8 and 9. .gnu.hash
  // needs its symbols together at the end of .dynsym.
  if (!hashed(s, h)) {
    // Unhashed symbols fill the places the hashed ones left.
    if (h->dynindx >= s->min_dynindx) h->dynindx = s->local_indx++;
    return true;
  }
  if (static_cast<std::size_t>(h->dynindx) >= g->dynsymcount) return true;
  // hashval is filed under the old dynamic index, so it has to be read before h->dynindx is
  // replaced below.
  const unsigned long hashval = s->hashval[h->dynindx];
  const unsigned long bucket = hashval % s->bucketcount;
  // maskbits >> shift1 is the number of bloom words, a power of two, so the mask picks one of
  // them. With 256 bits and shift1 6 there are four words and the mask is 3.
  const unsigned long word = (hashval >> s->shift1) & ((s->maskbits >> s->shift1) - 1);
  // Each symbol sets up to two bits in one word. A lookup that finds either bit clear can stop
  // without touching the buckets.
  s->bitmask[word] |= static_cast<kix_vma>(1) << (hashval & s->mask);
  s->bitmask[word] |= static_cast<kix_vma>(1) << ((hashval >> s->shift2) & s->mask);
  // The lowest bit of a chain word is not part of the hash but the end mark, so it is cleared
  // first.
  unsigned long val = hashval & ~1ul;
  // The last symbol of a bucket ends its chain.
  if (s->counts[bucket] == 1) val |= 1;
  // s->contents points at the chain words, which begin with the symbol symindx, hence the
  // subtraction. The word is written for the new index, before that index moves on.
  put(s->output_kix, val, s->contents + (s->indx[bucket] - s->symindx) * 4, 32);
  --s->counts[bucket];
  // Taking indices from the bucket's own counter puts the symbols of a bucket next to each other
  // in .dynsym, as the chains require.
  h->dynindx = static_cast<long>(s->indx[bucket]++);
  return true;
}

bool size_gnu_hash_section(kix *output, kix_link_info *info, kix *dynobj, std::size_t dynsymcount,
                           const elf_backend_data *bed) {
  gnu_hash_collection g{};
  g.dynsymcount = dynsymcount;
  collect_gnu_hash_codes &cinfo = g.c;
  // One block holds two arrays of dynsymcount elements: the dense hash codes first, then the codes
  // by dynamic index.
  kix_unique_ptr<unsigned long> hashcodes(
      static_cast<unsigned long *>(kix_malloc2(dynsymcount ? 2 * dynsymcount : 1, sizeof(unsigned long))));
  if (!hashcodes) return false;
  cinfo.hashcodes = hashcodes.get();
  cinfo.hashval = cinfo.hashcodes + dynsymcount;
  cinfo.min_dynindx = -1;
  cinfo.output_kix = output;
  cinfo.bed = bed;
  elf_link_hash_traverse(elf_hash_table(info), gather_gnu_hash_code, &g);
  if (cinfo.error) return false;
  const std::size_t bucketcount = compute_bucket_count(info, cinfo.hashcodes, cinfo.nsyms, 1);
  if (bucketcount == 0) return false;

  asection *s = kix_get_linker_section(dynobj, ".gnu.hash");
  if (!s) {
    KIX_FAIL();
    return false;
  }
  const int arch_size = bed->s->arch_size;
  if (arch_size != 8 && arch_size != 16 && arch_size != 32 && arch_size != 64)
    _kix_abort(__FILE__, __LINE__, __func__);
  if (cinfo.nsyms == 0) {
    // The fixed form of an empty table: one empty bucket, symbol index 1,
    // one bloom word with no bit set.
    KIX_ASSERT(cinfo.min_dynindx == -1);
    // For a 64-bit target this is 16 bytes of header, an 8-byte bloom word and a 4-byte bucket, 28
    // in all. The bloom word and the bucket keep the zeros of the allocation.
    s->size = 5 * 4 + arch_size / 8;
    s->contents = static_cast<unsigned char *>(kix_zalloc(output, s->size));
    if (!s->contents) return false;
    put(output, 1, s->contents, 32);
    put(output, 1, s->contents + 4, 32);
    put(output, 1, s->contents + 8, 32);
    put(output, 0, s->contents + 12, 32);
    return true;
  }

  KIX_ASSERT(cinfo.min_dynindx != -1);
  // The loop yields the bit length of nsyms, and the steps after it size the bloom filter. For 100
  // symbols the length is 7 and the bit below the top one is set, giving 10, or 1024 bits; for 70
  // symbols that bit is clear, giving 9, or 512 bits.
  unsigned long maskbitslog2 = 1;
  for (unsigned long x = cinfo.nsyms; (x >>= 1) != 0;) ++maskbitslog2;
  if (maskbitslog2 < 3)
    maskbitslog2 = 5;
  else if ((1ul << (maskbitslog2 - 2)) & cinfo.nsyms)
    maskbitslog2 += 3;
  else
    maskbitslog2 += 2;
  if (arch_size == 64) {
    // A filter of 32 bits would be less than one 64-bit word and make the shift count for
    // maskwords negative, so it is raised to 64 bits.
    if (maskbitslog2 == 5) maskbitslog2 = 6;
    cinfo.shift1 = 6;
  } else {
    cinfo.shift1 = 5;
  }
  cinfo.mask = (1ul << cinfo.shift1) - 1;
  cinfo.shift2 = static_cast<long>(maskbitslog2);
  cinfo.maskbits = 1ul << maskbitslog2;
  const unsigned long maskwords = 1ul << (maskbitslog2 - cinfo.shift1);

  std::vector<kix_vma> bitmask(maskwords, 0);
  std::vector<unsigned long> counts(bucketcount, 0), indx(bucketcount, 0);
  cinfo.bitmask = bitmask.data();
  cinfo.counts = counts.data();
  cinfo.indx = indx.data();
  // Index of the first hashed symbol once they have been moved to the end of .dynsym.
  cinfo.symindx = dynsymcount - cinfo.nsyms;
  for (unsigned long i = 0; i < cinfo.nsyms; ++i) ++cinfo.counts[cinfo.hashcodes[i] % bucketcount];
  // Hands each bucket a run of consecutive indices. With symindx 8 and counts 2, 0 and 1 the runs
  // start at 8 and 10, the empty bucket gets none, and cnt ends at 11, which has to equal
  // dynsymcount.
  std::size_t cnt = cinfo.symindx;
  for (std::size_t i = 0; i < bucketcount; ++i)
    if (cinfo.counts[i] != 0) {
      cinfo.indx[i] = cnt;
      cnt += cinfo.counts[i];
    }
  KIX_ASSERT(cnt == dynsymcount);
  cinfo.bucketcount = bucketcount;
  cinfo.local_indx = cinfo.min_dynindx;

  // The size covers four header words, the buckets, one chain word per hashed symbol and the bloom
  // filter. On a 64-bit target three buckets and ten symbols need a 64-bit filter: (4 + 3 + 10) *
  // 4 + 8 = 76 bytes.
  s->size = (4 + bucketcount + cinfo.nsyms) * 4 + cinfo.maskbits / 8;
  s->contents = static_cast<unsigned char *>(kix_zalloc(output, s->size));
  if (!s->contents) return false;
  kix_byte *contents = s->contents;
  put(output, bucketcount, contents, 32);
  put(output, cinfo.symindx, contents + 4, 32);
  put(output, maskwords, contents + 8, 32);
  put(output, static_cast<std::uint64_t>(cinfo.shift2), contents + 12, 32);
  // The filter's place is left open here, since its bits are gathered only during the traversal
  // below.
  contents += 16 + cinfo.maskbits / 8;
  for (std::size_t i = 0; i < bucketcount; ++i, contents += 4)
    put(output, cinfo.counts[i] == 0 ? 0 : cinfo.indx[i], contents, 32);
  cinfo.contents = contents;
  // The buckets have to be written before this call, because it advances indx. It also gives the
  // symbols their final dynamic indices: numbering .dynsym again later would break the order the
  // buckets rely on.
  elf_link_hash_traverse(elf_hash_table(info), renumber_gnu_hash_syms, &g);
  contents = s->contents + 16;
  for (unsigned long i = 0; i < maskwords; ++i, contents += arch_size / 8)
    put(output, cinfo.bitmask[i], contents, arch_size);
  return true;
}

// ---------------------------------------------------------------------------
// .dynstr, frozen.

kix_boolean adjust_dynstr_offsets(elf_link_hash_entry *h, void *data) {
  // Converts an index into an offset in place, so it must run once per symbol; a second run would
  // take the offset for an index.
  if (h->dynindx != -1)
    h->dynstr_index = _kix_elf_strtab_offset(static_cast<elf_strtab_hash *>(data), h->dynstr_index);
  return true;
}

// Rewrites the string indices of the .dynamic entries that name strings.
void adjust_dynamic_strings(kix *dynobj, asection *sdyn, elf_strtab_hash *dynstr) {
  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  const kix_size_type size = _kix_elf_strtab_size(dynstr);
  const std::size_t dynsize = bed->s->sizeof_dyn;
  // Stops before an incomplete entry at the end, and does nothing if the section has no contents
  // yet.
  for (kix_size_type off = 0; sdyn->contents && off + dynsize <= sdyn->size; off += dynsize) {
    Elf_Internal_Dyn dyn;
    bed->s->swap_dyn_in(dynobj, sdyn->contents + off, &dyn);
    switch (dyn.d_tag) {
      case DT_STRSZ:
        dyn.d_un.d_val = size;
        break;
      case DT_NEEDED:
      case DT_SONAME:
      case DT_RPATH:
      case DT_RUNPATH:
      case DT_FILTER:
      case DT_AUXILIARY:
      case DT_AUDIT:
      case DT_DEPAUDIT:
        dyn.d_un.d_val = _kix_elf_strtab_offset(dynstr, dyn.d_un.d_val);
        break;
      default:
        // Entries whose value is no string index go on to the next entry without being written
        // back.
        continue;
    }
    bed->s->swap_dyn_out(dynobj, &dyn, sdyn->contents + off);
  }
}

// The names of the auxiliary records of every definition whose auxiliary
// records follow it at once (the default version's record shares the base
// one's and is skipped).
void adjust_verdef_strings(kix *output, asection *s, elf_strtab_hash *dynstr) {
  kix_size_type off = 0;
  while (s->contents && off + verdef_size <= s->size) {
    Elf_Internal_Verdef def;
    _kix_elf_swap_verdef_in(output, reinterpret_cast<const Elf_External_Verdef *>(s->contents + off), &def);
    // With a default version the base record has a vd_aux of 40 and fails this test, while the
    // default record has 20 and passes. The auxiliary record they share is thus converted once,
    // not twice.
    if (def.vd_aux == verdef_size)
      for (unsigned int i = 0; i < def.vd_cnt; ++i) {
        const kix_size_type aux = off + verdef_size + i * verdaux_size;
        if (aux + verdaux_size > s->size) break;
        auto *ext = reinterpret_cast<Elf_External_Verdaux *>(s->contents + aux);
        Elf_Internal_Verdaux defaux;
        _kix_elf_swap_verdaux_in(output, ext, &defaux);
        defaux.vda_name = static_cast<std::uint32_t>(_kix_elf_strtab_offset(dynstr, defaux.vda_name));
        _kix_elf_swap_verdaux_out(output, &defaux, ext);
      }
    // A step of 0 marks the last record; adding it would repeat the same record forever.
    if (def.vd_next == 0) break;
    off += def.vd_next;
  }
}

void adjust_verneed_strings(kix *output, asection *s, elf_strtab_hash *dynstr) {
  kix_size_type off = 0;
  while (s->contents && off + verneed_size <= s->size) {
    auto *ext = reinterpret_cast<Elf_External_Verneed *>(s->contents + off);
    Elf_Internal_Verneed need;
    _kix_elf_swap_verneed_in(output, ext, &need);
    need.vn_file = static_cast<std::uint32_t>(_kix_elf_strtab_offset(dynstr, need.vn_file));
    _kix_elf_swap_verneed_out(output, &need, ext);
    kix_size_type aux = off + need.vn_aux;
    // The walk is bounded by the record's count, by the section's size and by a next offset of 0,
    // whichever comes first.
    for (unsigned int i = 0; i < need.vn_cnt && aux + vernaux_size <= s->size; ++i) {
      auto *eaux = reinterpret_cast<Elf_External_Vernaux *>(s->contents + aux);
      Elf_Internal_Vernaux needaux;
      _kix_elf_swap_vernaux_in(output, eaux, &needaux);
      needaux.vna_name = static_cast<std::uint32_t>(_kix_elf_strtab_offset(dynstr, needaux.vna_name));
      _kix_elf_swap_vernaux_out(output, &needaux, eaux);
      if (needaux.vna_next == 0) break;
      aux += needaux.vna_next;
    }
    if (need.vn_next == 0) break;
    off += need.vn_next;
  }
}

bool finalize_dynstr(kix *output, kix_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_strtab_hash *dynstr = htab->dynstr;
  // The offsets exist only from here on, so this precedes each _kix_elf_strtab_offset call below,
  // and strings must have been added by now.
  _kix_elf_strtab_finalize(dynstr);
  asection *sdyn = kix_get_linker_section(htab->dynobj, ".dynamic");
  if (!sdyn) {
    KIX_FAIL();
    return false;
  }
  adjust_dynamic_strings(htab->dynobj, sdyn, dynstr);
  // The symbols in dynlocal are not in the hash table, so the traversal below does not reach their
  // names.
  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e; e = e->next)
    e->isym.st_name = _kix_elf_strtab_offset(dynstr, e->isym.st_name);
  elf_link_hash_traverse(htab, adjust_dynstr_offsets, dynstr);
  if (elf_tdata(output)->cverdefs) {
    asection *s = kix_get_linker_section(htab->dynobj, ".gnu.version_d");
    if (s) adjust_verdef_strings(output, s, dynstr);
  }
  if (elf_tdata(output)->verref) {
    asection *s = kix_get_linker_section(htab->dynobj, ".gnu.version_r");
    if (s) adjust_verneed_strings(output, s, dynstr);
  }
  return true;
}

}  // namespace

// ===========================================================================

kix_boolean _kix_elf_hash_symbol(elf_link_hash_entry *h) {
  // Lookups search for definitions, so undefined symbols are left out of .gnu.hash, as are symbols
  // forced local and those defined in a section with no output section.
  if (h->forced_local || h->root.type == kix_link_hash_undefined || h->root.type == kix_link_hash_undefweak)
    return false;
  if ((h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak) &&
      !h->root.u.def.section->output_section)
    return false;
  return true;
}

std::size_t compute_bucket_count(kix_link_info *info, unsigned long *hashcodes, unsigned long nsyms,
                                 int gnu_hash) {
  // Picks the largest listed count that does not exceed nsyms: 100 symbols get 97 buckets, as 100
  // is below the next entry, 131. The closing 0 never exceeds nsyms, so large tables stay at
  // 32771.
  if (!info->optimize) {
    std::size_t best_size = 0;
    for (std::size_t i = 0; elf_buckets[i] != 0; i++) {
      best_size = elf_buckets[i];
      if (nsyms < elf_buckets[i + 1]) break;
    }
    if (gnu_hash && best_size < 2) best_size = 2;
    return best_size;
  }

  // The weights count the whole table: two words of sizes and one chain
  // entry per dynamic symbol, then the squared chain lengths, with a
  // penalty for every page the buckets take.
  kix *owner = elf_hash_table(info)->dynobj ? elf_hash_table(info)->dynobj : info->output_kix;
  const unsigned long entry_size = get_elf_backend_data(owner)->s->sizeof_hash_entry;
  // _kix_elf_link_renumber_dynsyms sets this count, so it has to run before the optimizing search.
  const std::uint64_t dynsymcount = elf_hash_table(info)->dynsymcount;
  std::size_t minsize = nsyms / 4;
  if (minsize == 0) minsize = 1;
  // The search tries bucket counts from a quarter of nsyms up to just below twice nsyms: 25 to 199
  // for 100 symbols. maxsize remains the answer if the loop tries nothing.
  const std::size_t maxsize = static_cast<std::size_t>(nsyms) * 2;
  std::size_t best_size = maxsize;
  if (gnu_hash) {
    if (minsize < 2) minsize = 2;
    if ((best_size & 31) == 0) ++best_size;
  }
  kix_unique_ptr<unsigned long> counts(
      static_cast<unsigned long *>(kix_malloc2(maxsize ? maxsize : 1, sizeof(unsigned long))));
  // Callers treat 0 as failure, which is why the ordinary result is kept at 1 or more.
  if (!counts) return 0;
  std::uint64_t best_chlen = ~static_cast<std::uint64_t>(0);
  unsigned int no_improvement_count = 0;
  for (std::size_t i = minsize; i < maxsize; ++i) {
    // For .gnu.hash multiples of 32 are never tried, matching the adjustment of the starting value
    // above.
    if (gnu_hash && (i & 31) == 0) continue;
    std::memset(counts.get(), 0, i * sizeof(unsigned long));
    for (unsigned long j = 0; j < nsyms; ++j) ++counts.get()[hashcodes[j] % i];
    std::uint64_t max = (2 + dynsymcount) * entry_size;
    // Squaring favours even chains: four symbols in one bucket add 16, spread over four buckets
    // they add 4.
    for (std::size_t j = 0; j < i; ++j) max += static_cast<std::uint64_t>(counts.get()[j]) * counts.get()[j];
    // With 4-byte entries a page holds 1024 buckets. Up to 1023 buckets the factor is 1; at 1024
    // it becomes 2 and the cost is multiplied by four.
    const std::uint64_t fact = i / (target_pagesize / entry_size) + 1;
    max *= fact * fact;
    // The strict comparison keeps the smaller bucket count when two cost the same.
    if (max < best_chlen) {
      best_chlen = max;
      best_size = i;
      no_improvement_count = 0;
    } else if (++no_improvement_count == 100) {
      // After 100 candidates in a row without a better one the search gives up, which bounds its
      // time for large tables.
      break;
    }
  }
  // With no symbols at all the search has nothing to try; a table still
  // needs one bucket.
  return best_size ? best_size : 1;
}

std::size_t _kix_elf_link_renumber_dynsyms(kix *output, kix_link_info *info,
                                           unsigned long *section_sym_count) {
  // Numbers from scratch on each call, in the order section symbols, forced-local symbols,
  // dynlocal entries, globals. Two sections, one local and three globals take 1 to 6, and the
  // result is 7 with the null symbol.
  std::size_t dynsymcount = 0;
  elf_link_hash_table *htab = elf_hash_table(info);
  // Only these outputs give sections dynamic symbols. For others the sections' dynindx is left
  // untouched and the section count is 0.
  if (info->shared || htab->is_relocatable_executable) {
    const elf_backend_data *bed = get_elf_backend_data(output);
    for (asection *p = output->sections; p; p = p->next)
      if ((p->flags & SEC_EXCLUDE) == 0 && (p->flags & SEC_ALLOC) != 0 &&
          !(bed->elf_backend_omit_section_dynsym && bed->elf_backend_omit_section_dynsym(output, info, p)))
        elf_section_data(p)->dynindx = static_cast<long>(++dynsymcount);
      else
        elf_section_data(p)->dynindx = 0;
  }
  *section_sym_count = dynsymcount;
  elf_link_hash_traverse(htab, renumber_local_hash_table_dynsyms, &dynsymcount);
  for (elf_link_local_dynamic_entry *p = htab->dynlocal; p; p = p->next)
    p->dynindx = static_cast<long>(++dynsymcount);
  elf_link_hash_traverse(htab, renumber_hash_table_dynsyms, &dynsymcount);
  // Index 0 is the null symbol, present only when there are others.
  if (dynsymcount != 0) ++dynsymcount;
  htab->dynsymcount = dynsymcount;
  return dynsymcount;
}

void _kix_elf_init_1_index_section(kix *output, kix_link_info *info) {
  // Takes the first allocated section that is neither excluded nor omitted from .dynsym. If there
  // is none, text_index_section stays as it was.
  for (asection *s = output->sections; s; s = s->next)
    if ((s->flags & (SEC_EXCLUDE | SEC_ALLOC)) == SEC_ALLOC &&
        !_kix_elf_link_omit_section_dynsym(output, info, s)) {
      elf_hash_table(info)->text_index_section = s;
      break;
    }
}

void _kix_elf_init_2_index_sections(kix *output, kix_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  // The first read-only section stands for text and, in the next loop, the first writable one for
  // data.
  for (asection *s = output->sections; s; s = s->next)
    if ((s->flags & (SEC_EXCLUDE | SEC_ALLOC | SEC_READONLY)) == (SEC_ALLOC | SEC_READONLY) &&
        !_kix_elf_link_omit_section_dynsym(output, info, s)) {
      htab->text_index_section = s;
      break;
    }
  for (asection *s = output->sections; s; s = s->next)
    if ((s->flags & (SEC_EXCLUDE | SEC_ALLOC | SEC_READONLY)) == SEC_ALLOC &&
        !_kix_elf_link_omit_section_dynsym(output, info, s)) {
      htab->data_index_section = s;
      break;
    }
  // With no read-only candidate the writable section serves for both; there is no fallback the
  // other way round.
  if (!htab->text_index_section) htab->text_index_section = htab->data_index_section;
}

kix_boolean _kix_elf_size_group_sections(kix_link_info *info) {
  for (kix *ikix = info->input_kixs; ikix; ikix = ikix->link_next)
    if (ikix->xvec->flavour == kix_target_elf_flavour &&
        !_kix_elf_fixup_group_sections(ikix, kix_abs_section_ptr))
      return false;
  return true;
}

kix_boolean kix_elf_stack_segment_size(kix *output, kix_link_info *info, const char *legacy_symbol,
                                       kix_vma default_size) {
  elf_link_hash_entry *h = nullptr;
  if (legacy_symbol) h = elf_link_hash_lookup(elf_hash_table(info), legacy_symbol, false, false, false);
  // Only an untyped or object symbol defined by a regular object is taken as a stack size.
  if (h && (h->root.type == kix_link_hash_defined || h->root.type == kix_link_hash_defweak) &&
      h->def_regular && (h->type == STT_NOTYPE || h->type == STT_OBJECT)) {
    // A symbol set on the command line has no type.
    h->type = STT_OBJECT;
    // A size already given wins over the symbol. Either complaint is only printed: the function
    // carries on and the symbol's value is not used.
    if (info->stacksize)
      (*_kix_error_handler)(_("%B: stack size specified and %s set"), output, legacy_symbol);
    else if (!kix_is_abs_section(h->root.u.def.section))
      (*_kix_error_handler)(_("%B: %s not absolute"), output, legacy_symbol);
    else
      info->stacksize = static_cast<std::int64_t>(h->root.u.def.value);
  }
  // 0 means that no size was chosen; a negative value is kept and is not replaced by the default.
  if (!info->stacksize) info->stacksize = static_cast<std::int64_t>(default_size);
  // Programs that read the legacy symbol get the size through it.
  if (h && (h->root.type == kix_link_hash_undefined || h->root.type == kix_link_hash_undefweak)) {
    kix_link_hash_entry *bh = nullptr;
    // A symbol that is referred to but undefined is defined here as an absolute symbol whose value
    // is the stack size. A negative size gives it the value 0.
    if (!_kix_generic_link_add_one_symbol(info, output, legacy_symbol, KIX_SYM_GLOBAL, kix_abs_section_ptr,
                                          info->stacksize >= 0 ? static_cast<kix_vma>(info->stacksize) : 0,
                                          nullptr, false, get_elf_backend_data(output)->collect, &bh))
      return false;
    h = reinterpret_cast<elf_link_hash_entry *>(bh);
    h->def_regular = 1;
    h->type = STT_OBJECT;
  }
  return true;
}

kix_boolean kix_elf_size_dynamic_sections(kix *output, const char *soname, const char *rpath,
                                          const char *filter_shlib, const char *audit, const char *depaudit,
                                          const char *const *auxiliary_filters, kix_link_info *info,
                                          asection **sinterpptr) {
  *sinterpptr = nullptr;
  // Another kind of hash table has nothing to size here, which counts as success.
  if (!is_elf_hash_table(info->hash)) return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  // Entries created from now on start with no GOT or PLT entry.
  htab->init_got_refcount = htab->init_got_offset;
  htab->init_plt_refcount = htab->init_plt_offset;

  if (info->relocatable && !_kix_elf_size_group_sections(info)) return false;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (bed->elf_backend_always_size_sections && !bed->elf_backend_always_size_sections(output, info))
    return false;
  // Runs before the dynamic parts and does not depend on them, so static links get their stack
  // flags too.
  set_stack_flags(output, info, bed);

  kix *dynobj = htab->dynobj;
  kix_size_type soname_indx = no_string;
  if (dynobj && htab->dynamic_sections_created &&
      !size_dynamic_entries(output, soname, rpath, filter_shlib, audit, depaudit, auxiliary_filters, info,
                            sinterpptr, &soname_indx))
    return false;

  if (dynobj && bed->elf_backend_size_dynamic_sections &&
      !bed->elf_backend_size_dynamic_sections(output, info))
    return false;
  // Placed before the return for links without dynamic sections, because it applies to them as
  // well.
  if (!_kix_elf_maybe_strip_eh_frame_hdr(info)) return false;
  if (!dynobj || !htab->dynamic_sections_created) return true;
  // Comes last because the version needs and definitions are drawn from symbols and flags that the
  // steps above may still change.
  return size_version_sections(output, soname, soname_indx, info);
}

kix_boolean kix_elf_size_dynsym_hash_dynstr(kix *output, kix_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return true;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (bed->elf_backend_init_index_section) bed->elf_backend_init_index_section(output, info);
  elf_link_hash_table *htab = elf_hash_table(info);
  if (!htab->dynamic_sections_created) return true;
  kix *dynobj = htab->dynobj;

  unsigned long section_sym_count;
  // The earlier count in size_version_sections served only to see whether there were symbols at
  // all. This numbering is the one the sections below are sized by.
  const std::size_t dynsymcount = _kix_elf_link_renumber_dynsyms(output, info, &section_sym_count);

  asection *s = kix_get_linker_section(dynobj, ".gnu.version");
  if (!s) {
    KIX_FAIL();
    return false;
  }
  // size_version_sections excludes .gnu.version if no versions are in use; the section then gets
  // neither contents nor a DT_VERSYM entry.
  if (dynsymcount != 0 && (s->flags & SEC_EXCLUDE) == 0) {
    s->size = dynsymcount * sizeof(Elf_External_Versym);
    s->contents = static_cast<unsigned char *>(kix_zalloc(output, s->size));
    if (!s->contents || !add_entry(info, DT_VERSYM, 0)) return false;
  }

  s = kix_get_linker_section(dynobj, ".dynsym");
  if (!s) {
    KIX_FAIL();
    return false;
  }
  s->size = dynsymcount * bed->s->sizeof_sym;
  if (dynsymcount != 0) {
    s->contents = static_cast<unsigned char *>(kix_alloc(output, s->size));
    if (!s->contents) return false;
    // The null symbol and the section symbols, which need not all be
    // written.
    std::memset(s->contents, 0, (section_sym_count + 1) * bed->s->sizeof_sym);
  }

  // Only size_hash_section sets this again, so it stays 0 when .gnu.hash is the sole hash table.
  htab->bucketcount = 0;
  // .hash goes first, while .gnu.hash may still change the dynamic indices. That is harmless
  // because .hash has only its two counts written at this point.
  if (info->emit_hash && !size_hash_section(output, info, dynobj, dynsymcount)) return false;
  if (info->emit_gnu_hash && !size_gnu_hash_section(output, info, dynobj, dynsymcount, bed)) return false;

  s = kix_get_linker_section(dynobj, ".dynstr");
  if (!s) {
    KIX_FAIL();
    return false;
  }
  // Version names, soname and paths are in the table by now. The size is read after this call,
  // because finalizing decides the layout.
  if (!finalize_dynstr(output, info)) return false;
  s->size = _kix_elf_strtab_size(htab->dynstr);
  // The bound is inclusive, so there is always one DT_NULL to end .dynamic: with 5 spare tags six
  // are added.
  for (unsigned int dtagcount = 0; dtagcount <= info->spare_dynamic_tags; ++dtagcount)
    if (!add_entry(info, DT_NULL, 0)) return false;
  return true;
}
