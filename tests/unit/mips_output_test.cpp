// How the MIPS back end finishes an output: the header flags and the links
// of MIPS sections at the final write, the extra program headers and
// segments, the copy kept of an options section (and the GP value put back
// into it), the ".pdr" table without the entries of discarded code, and the
// hooks each of the seven back-end tables carries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elfxx-mips-link.h"
#include "elfxx-mips.h"
#include "kix_test_support.h"
#include "kixlink.h"

namespace {

// The default for Output::add: sections that take up memory and have bytes in the file. Tests pass
// other flags for sections that must stay out of the loaded image.
constexpr flagword LOADED = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;

using kix_test::capture_assertion;
using assertion = kix_test::assertion_report;
// A reference and not a copy, so the helpers here see the reports as they are added to the shared
// list.
std::vector<assertion> &g_assertions = kix_test::assertion_reports();
// Reduces the reports to their positions in the source, in the order they were raised, so that a
// test can compare them with one vector.
std::vector<int> assertion_lines() {
  std::vector<int> lines;
  for (const assertion &a : g_assertions) lines.push_back(a.line);
  return lines;
}

// An output object over a temporary file, of a named vector or of one
// held directly (the vectors outside the selectable list); dropped without
// being written out.
class Output {
 public:
  // When any step fails akix_ ends up null, and that is the one sign of failure a test has to
  // check through get().
  explicit Output(const char *target, const kix_target *vec = nullptr) {
    char tmpl[] = "/tmp/mips_output_test_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path_ = tmpl;
    // The list is shared, so it holds reports since the newest Output was made. With two outputs
    // alive, the second saves the capturing handler as its old one; destruction in reverse order
    // then brings back the handler that was there at the start.
    g_assertions.clear();
    old_assert_ = kix_set_assert_handler(capture_assertion);
    akix_ = kix_openw(path_.c_str(), target);
    if (!akix_) return;
    // The replacement comes before kix_set_format so that the object data is set up by the vector
    // the test wants.
    if (vec) akix_->xvec = vec;
    if (!kix_set_format(akix_, kix_object)) {
      // Closed here and set to null, so the destructor does not run the format's clean-up on an
      // object that has no format.
      kix_close_all_done(akix_);
      akix_ = nullptr;
    }
  }
  ~Output() {
    // Dropped without writing: the format's own clean-up frees what a
    // layout put on the heap (the section-name table) before the descriptor
    // goes.
    if (akix_) {
      akix_->xvec->_close_and_cleanup(akix_);
      kix_close_all_done(akix_);
    }
    std::remove(path_.c_str());
    // Put back last, so an assertion raised during the clean-up above still reaches the capturing
    // handler.
    kix_set_assert_handler(old_assert_);
  }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  kix *get() const { return akix_; }
  // Read through the current xvec on each call, so a vector passed to the constructor decides
  // which hooks a test runs.
  const elf_backend_data *bed() const { return get_elf_backend_data(akix_); }

  // Uses the "anyway" form, which makes a new section even if the name is already taken. The size
  // is set directly and no contents are supplied. A failed creation returns null before an index
  // is used up, so target_index runs 1, 2, 3 without gaps.
  asection *add(const char *name, flagword flags = LOADED, kix_vma vma = 0, kix_size_type size = 0) {
    asection *s = kix_make_section_anyway_with_flags(akix_, name, flags);
    if (!s) return nullptr;
    s->vma = s->lma = vma;
    s->size = size;
    s->alignment_power = 2;
    s->target_index = ++index_;
    return s;
  }

  // Section headers as the writer numbers them: index k for the k-th
  // section added, with the types given.
  void number_headers() {
    // Starts at 1 because ELF reserves header 0 for the null section: three sections give n = 4
    // and take the indexes 1 to 3.
    unsigned int n = 1;
    for (asection *s = akix_->sections; s; s = s->next) n++;
    // The array and the null header are allocated on the descriptor, so they live as long as it
    // does and need no free here.
    auto **hdrs = static_cast<Elf_Internal_Shdr **>(kix_zalloc(akix_, n * sizeof(Elf_Internal_Shdr *)));
    ASSERT_NE(hdrs, nullptr);
    hdrs[0] = static_cast<Elf_Internal_Shdr *>(kix_zalloc(akix_, sizeof(Elf_Internal_Shdr)));
    unsigned int i = 1;
    for (asection *s = akix_->sections; s; s = s->next, i++) {
      elf_section_data(s)->this_idx = static_cast<int>(i);
      elf_section_data(s)->this_hdr.kix_section = s;
      // The array points at the header inside each section's own data. A test can therefore set
      // sh_type after the numbering and the back end sees it when it walks the array.
      hdrs[i] = &elf_section_data(s)->this_hdr;
    }
    elf_elfsections(akix_) = hdrs;
    elf_numsections(akix_) = n;
  }

  // The bytes written to the file so far.
  std::string bytes() {
    // Writes may still be buffered in the descriptor; without the flush the file read back by name
    // could be short.
    kix_flush(akix_);
    return kix_test::file_bytes(path_);
  }

 private:
  std::string path_;
  kix *akix_ = nullptr;
  int index_ = 0;
  kix_assert_handler_type old_assert_;
};

unsigned int index_of(kix *akix, const char *name) {
  // Valid only for a section that exists and after number_headers() has run, since the lookup
  // result is not checked and this_idx is filled in there.
  return static_cast<unsigned int>(elf_section_data(kix_get_section_by_name(akix, name))->this_idx);
}

// One line per planned program header: its type, "flags=N" when fixed,
// then its sections.
std::vector<std::string> describe(const elf_segment_map *m) {
  std::vector<std::string> lines;
  for (; m; m = m->next) {
    char type[16];
    // The "#" flag adds the 0x prefix only to values other than zero, so an unused header of type
    // 0 is written as "0" in the expected maps.
    std::snprintf(type, sizeof type, "%#x", m->p_type);
    std::string line = type;
    // Fixed flags are printed as a decimal number: read is 4, write 2 and execute 1, so 5 is read
    // and execute and 7 is all three.
    if (m->p_flags_valid) line += " flags=" + std::to_string(m->p_flags);
    for (unsigned int k = 0; k < m->count; k++) line += std::string(" ") + m->sections[k]->name;
    lines.push_back(line);
  }
  return lines;
}
using lines = std::vector<std::string>;

}  // namespace

// ===========================================================================
// The hooks of each table.

TEST(MipsOutputTables, EveryVectorCarriesTheOutputHooksOfItsTable) {
  // Names the function a row expects and not the system it is for: the VxWorks rows also expect
  // the FreeBSD one.
  enum post { mips, freebsd };
  const struct {
    const kix_target *vec;
    bool vxworks;
    post post_process;
  } rows[] = {
      {&kix_elf32_bigmips_vec, false, mips},
      {&kix_elf32_littlemips_vec, false, mips},
      {&kix_elf32_tradbigmips_vec, false, mips},
      {&kix_elf32_tradlittlemips_vec, false, mips},
      {&kix_elf32_tradbigmips_freebsd_vec, false, freebsd},
      {&kix_elf32_tradlittlemips_freebsd_vec, false, freebsd},
      {&kix_elf32_bigmips_vxworks_vec, true, freebsd},
      {&kix_elf32_littlemips_vxworks_vec, true, freebsd},
      {&kix_elf64_bigmips_vec, false, mips},
      {&kix_elf64_littlemips_vec, false, mips},
      {&kix_elf64_tradbigmips_vec, false, mips},
      {&kix_elf64_tradlittlemips_vec, false, mips},
      {&kix_elf64_tradbigmips_freebsd_vec, false, freebsd},
      {&kix_elf64_tradlittlemips_freebsd_vec, false, freebsd},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.vec->name);
    const auto *bed = static_cast<const elf_backend_data *>(r.vec->backend_data);
    EXPECT_EQ(r.vec->_kix_set_section_contents, &_kix_mips_elf_set_section_contents);
    // Hooks are compared by address. A VxWorks table has its own final write hook and leaves both
    // program header hooks null, while the four hooks after these are the same in all rows except
    // for the header post-processing.
    EXPECT_EQ(bed->elf_backend_final_write_processing,
              r.vxworks ? &mips_vxworks_final_write_processing : &_kix_mips_elf_final_write_processing);
    EXPECT_EQ(bed->elf_backend_additional_program_headers,
              r.vxworks ? nullptr : &_kix_mips_elf_additional_program_headers);
    EXPECT_EQ(bed->elf_backend_modify_segment_map, r.vxworks ? nullptr : &_kix_mips_elf_modify_segment_map);
    EXPECT_EQ(bed->elf_backend_post_process_headers,
              r.post_process == mips ? &_kix_mips_post_process_headers : &elf_fbsd_post_process_headers);
    EXPECT_EQ(bed->elf_backend_write_section, &_kix_mips_elf_write_section);
    EXPECT_EQ(bed->elf_backend_ignore_discarded_relocs, &_kix_mips_elf_ignore_discarded_relocs);
    EXPECT_EQ(bed->gc_sweep_hook, &_kix_mips_elf_gc_sweep_hook);
  }
}

// ===========================================================================
// Final write processing.

TEST(MipsFinalWrite, LevelAndMachineComeFromTheArchitectureWhenTheHeaderNamesNoMachine) {
  // The level is in the top four bits and the machine in 0x00ff0000. If the machine field is zero,
  // both are cleared and the values for the architecture put in: 0x10001107 becomes 0x00001107,
  // and with 0x20870000 gives 0x20871107. The clearing happens even for a machine the table does
  // not name, which is why 0x40000000 turns into 0 for machine 16.
  const struct {
    unsigned long mach;
    flagword flags_in, flags;
  } rows[] = {
      {4120, 0, 0x20870000},
      // A machine field already set keeps its level and machine.
      {4120, 0x30910000, 0x30910000},
      // Level bits without a machine field are replaced; the rest stays.
      {4120, 0x10001107, 0x20871107},
      {3000, 0x20000000, 0},
      {3900, 0, 0x00810000},
      {6000, 0, 0x10000000},
      {4300, 0, 0x20000000},
      {5000, 0, 0x30000000},
      {5400, 0, 0x30910000},
      {5, 0, 0x40000000},
      {32, 0, 0x50000000},
      {33, 0, 0x70000000},
      {64, 0, 0x60000000},
      {65, 0, 0x80000000},
      {3001, 0, 0x20a00000},
      {3003, 0, 0x60a20000},
      {6601, 0, 0x808b0000},
      {6502, 0, 0x808d0000},
      {12310201, 0, 0x608a0000},
      {887682, 0, 0x608c0000},
      // Machines the table does not name write nothing.
      {16, 0x40000000, 0},
      {96, 0, 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.mach);
    // A fresh output for each row, so flags left by one machine cannot carry over into the next.
    Output out("elf32-bigmips");
    ASSERT_NE(out.get(), nullptr);
    ASSERT_TRUE(kix_default_set_arch_mach(out.get(), kix_arch_mips, r.mach));
    elf_elfheader(out.get())->e_flags = r.flags_in;
    out.bed()->elf_backend_final_write_processing(out.get(), false);
    EXPECT_EQ(elf_elfheader(out.get())->e_flags, r.flags);
  }
}

TEST(MipsFinalWrite, MipsSectionsAreLinkedToTheSectionsTheyDescribe) {
  Output out("elf32-bigmips");
  ASSERT_NE(out.get(), nullptr);
  // The order here fixes the header indexes: .text is 1, .sbss 3, .dynstr 4, .dynsym 5 and
  // .liblist 6. Types are set by hand later, as no writer has derived them from the names.
  const struct {
    const char *name;
    unsigned int type;
  } sections[] = {
      {".text", SHT_PROGBITS},
      {".data", SHT_PROGBITS},
      {".sbss", SHT_NOBITS},
      {".dynstr", SHT_STRTAB},
      {".dynsym", SHT_DYNSYM},
      {".liblist", SHT_MIPS_LIBLIST},
      {".msym", SHT_MIPS_MSYM},
      {".gptab.sbss", SHT_MIPS_GPTAB},
      {".gptab.none", SHT_MIPS_GPTAB},
      {"gptab.data", SHT_MIPS_GPTAB},
      {".MIPS.content.text", SHT_MIPS_CONTENT},
      {".MIPS.symlib", SHT_MIPS_SYMBOL_LIB},
      {".MIPS.events.text", SHT_MIPS_EVENTS},
      {".MIPS.post_rel.data", SHT_MIPS_EVENTS},
      {".MIPS.events.none", SHT_MIPS_EVENTS},
      {".conflict", SHT_MIPS_CONFLICT},
  };
  for (const auto &s : sections) ASSERT_NE(out.add(s.name), nullptr);
  out.number_headers();
  for (const auto &s : sections) {
    Elf_Internal_Shdr *hdr = &elf_section_data(kix_get_section_by_name(out.get(), s.name))->this_hdr;
    hdr->sh_type = s.type;
    // The sixteen sections use the indexes 1 to 16, so a 99 that is still there afterwards shows
    // that the field was not written.
    hdr->sh_link = hdr->sh_info = 99;
  }
  out.bed()->elf_backend_final_write_processing(out.get(), false);

  kix *a = out.get();
  // The section described is found by cutting the prefix off the name: ".gptab.sbss" leaves
  // ".sbss", whose index 3 goes into sh_info, and ".MIPS.content.text" leaves ".text", whose index
  // 1 goes into sh_link. The symbol library uses both fields, 5 for .dynsym and 6 for .liblist.
  const struct {
    const char *name;
    unsigned int link, info;
  } want[] = {
      {".liblist", index_of(a, ".dynstr"), 99},
      {".msym", index_of(a, ".dynstr"), 99},
      {".gptab.sbss", 99, index_of(a, ".sbss")},
      {".gptab.none", 99, 99},  // no ".none": left as it was
      {"gptab.data", 99, 99},   // not a table's name
      {".MIPS.content.text", index_of(a, ".text"), 99},
      {".MIPS.symlib", index_of(a, ".dynsym"), index_of(a, ".liblist")},
      {".MIPS.events.text", index_of(a, ".text"), 99},
      {".MIPS.post_rel.data", index_of(a, ".data"), 99},
      {".MIPS.events.none", 99, 99},
      {".conflict", 99, 99},
  };
  for (const auto &w : want) {
    SCOPED_TRACE(w.name);
    const Elf_Internal_Shdr &hdr = elf_section_data(kix_get_section_by_name(a, w.name))->this_hdr;
    EXPECT_EQ(hdr.sh_link, w.link);
    EXPECT_EQ(hdr.sh_info, w.info);
  }
  // One report each for .gptab.none, gptab.data and .MIPS.events.none, in header order; .conflict
  // is passed over silently. The values are positions in the back end's source, so moving that
  // code means updating them.
  EXPECT_EQ(assertion_lines(), (std::vector<int>{11687, 11685, 11725}));
}

TEST(MipsFinalWrite, VxWorksLinksTheUnloadedPltRelocations) {
  for (const char *rel : {".rel.plt.unloaded", ".rela.plt.unloaded"}) {
    SCOPED_TRACE(rel);
    Output out("elf32-bigmips", &kix_elf32_bigmips_vxworks_vec);
    ASSERT_NE(out.get(), nullptr);
    out.add(".text");
    out.add(".plt");
    out.add(rel);
    out.number_headers();
    // Set by hand, because no symbol table has been laid out. With only three sections 7 cannot be
    // the index of one of them, so finding it in sh_link shows that it was taken from here.
    elf_onesymtab(out.get()) = 7;
    ASSERT_TRUE(kix_default_set_arch_mach(out.get(), kix_arch_mips, 4650));
    out.bed()->elf_backend_final_write_processing(out.get(), false);
    const Elf_Internal_Shdr &hdr = elf_section_data(kix_get_section_by_name(out.get(), rel))->this_hdr;
    EXPECT_EQ(hdr.sh_link, 7u);
    // sh_info names the section the relocations apply to, which is .plt with index 2.
    EXPECT_EQ(hdr.sh_info, index_of(out.get(), ".plt"));
    // The MIPS processing ran first.
    EXPECT_EQ(elf_elfheader(out.get())->e_flags, 0x20850000u);
  }
}

// ===========================================================================
// Program headers and segments.

TEST(MipsSegments, ExtraProgramHeaders) {
  const kix_target *irix5 = &kix_elf32_bigmips_vec, *trad32 = &kix_elf32_tradbigmips_vec;
  const kix_target *irix6 = &kix_elf64_bigmips_vec, *trad64 = &kix_elf64_tradbigmips_vec;
  // The count is a sum of independent parts. For the 32-bit traditional vector .reginfo gives one
  // and .dynamic gives the spare one, so the result is 2 and .mdebug adds nothing. For the 64-bit
  // IRIX vector .reginfo and .MIPS.options give 2, and .dynamic adds nothing.
  const struct {
    const kix_target *vec;
    std::vector<const char *> sections;
    bool reginfo_loaded;
    int count;
  } rows[] = {
      {irix5, {".text"}, true, 0},
      {irix5, {".reginfo"}, true, 1},
      {irix5, {".reginfo"}, false, 0},
      // IRIX 5: a header for the runtime procedures of a dynamic file.
      {irix5, {".dynamic", ".mdebug"}, true, 1},
      {irix5, {".dynamic"}, true, 0},
      // Not IRIX: a spare header in a dynamic file.
      {trad32, {".dynamic"}, true, 1},
      {trad32, {".reginfo", ".dynamic", ".mdebug"}, true, 2},
      // IRIX 6: one for the options.
      {irix6, {".reginfo", ".MIPS.options", ".dynamic"}, true, 2},
      {irix6, {".options"}, true, 0},
      {trad64, {".MIPS.options", ".dynamic"}, true, 1},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.vec->name) + " " + r.sections[0]);
    // The name only has to open an output of the right class; for the traditional vectors the
    // second argument then replaces what the name selected.
    Output out(r.vec == trad32 || r.vec == irix5 ? "elf32-bigmips" : "elf64-bigmips", r.vec);
    ASSERT_NE(out.get(), nullptr);
    for (const char *name : r.sections)
      out.add(name, std::strcmp(name, ".reginfo") == 0 && !r.reginfo_loaded ? SEC_HAS_CONTENTS : LOADED);
    // The link information is null here, so the counts depend on the sections and the vector
    // alone.
    EXPECT_EQ(out.bed()->elf_backend_additional_program_headers(out.get(), nullptr), r.count);
  }
}

// The map the generic rules build, then the MIPS additions.
TEST(MipsSegments, MapGainsTheMipsHeaders) {
  // The type defaults to ordinary contents, so only the options section has to state its own.
  struct section {
    const char *name;
    kix_vma vma;
    kix_size_type size;
    unsigned int type = SHT_PROGBITS;
  };
  // Types in the maps are the ELF numbers: 0x1 load, 0x2 dynamic, 0x3 interpreter, 0x6 the program
  // headers themselves; 0x70000000 to 0x70000002 are the MIPS ones for register information,
  // runtime procedures and options. A null vec keeps the vector that the target name selects, and
  // link tells whether link information is passed.
  const struct {
    const char *what;
    const char *target;
    const kix_target *vec;
    bool link;
    std::vector<section> sections;
    // Order matters in these lists. The register information and options headers have to come
    // after 0x6 and 0x3 but before the first load segment, and the runtime procedure header
    // follows the dynamic one. In the row with .hash to .dynstr, the dynamic segment runs from
    // 0x400000 to 0x400100 and so takes in .rel.dyn, which lies between.
    lines map;
  } rows[] = {
      {"reginfo after the leading headers",
       "elf32-bigmips",
       nullptr,
       false,
       {{".interp", 0x400100, 0x10}, {".reginfo", 0x400200, 24}, {".text", 0x400300, 0x100}},
       {"0x6 flags=5", "0x3 .interp", "0x70000000 .reginfo", "0x1 .interp .reginfo .text"}},
      {"not IRIX, dynamic, linked: read-write-execute dynamic segment and a spare header",
       "elf32-bigmips",
       &kix_elf32_tradbigmips_vec,
       true,
       {{".text", 0x400000, 0x100}, {".dynamic", 0x600000, 0x80}},
       {"0x1 .text", "0x1 .dynamic", "0x2 flags=7 .dynamic", "0"}},
      {"not IRIX, dynamic, not linked: no spare header",
       "elf32-bigmips",
       &kix_elf32_tradbigmips_vec,
       false,
       {{".text", 0x400000, 0x100}, {".dynamic", 0x600000, 0x80}},
       {"0x1 .text", "0x1 .dynamic", "0x2 flags=7 .dynamic"}},
      {"IRIX 5: the dynamic segment spans the dynamic sections and what lies between",
       "elf32-bigmips",
       nullptr,
       true,
       {{".dynamic", 0x400000, 0x80},
        {".hash", 0x400080, 0x20},
        {".dynsym", 0x4000a0, 0x40},
        {".rel.dyn", 0x4000e0, 0x10},
        {".dynstr", 0x4000f0, 0x10},
        {".text", 0x400100, 0x100}},
       {"0x1 .dynamic .hash .dynsym .rel.dyn .dynstr .text", "0x2 .dynamic .hash .dynsym .rel.dyn .dynstr"}},
      {"IRIX 5: runtime procedures after the dynamic segment",
       "elf32-bigmips",
       nullptr,
       false,
       {{".text", 0x400000, 0x100},
        {".rtproc", 0x400100, 0x20},
        {".dynamic", 0x410000, 0x80},
        {".mdebug", 0, 0x40}},
       {"0x1 .text .rtproc", "0x1 .dynamic", "0x2 .dynamic", "0x70000001 .rtproc"}},
      {"IRIX 5: an empty runtime procedure header without .rtproc",
       "elf32-bigmips",
       nullptr,
       false,
       {{".text", 0x400000, 0x100}, {".dynamic", 0x410000, 0x80}, {".mdebug", 0, 0x40}},
       {"0x1 .text", "0x1 .dynamic", "0x2 .dynamic", "0x70000001 flags=0"}},
      {"IRIX 6: options after the leading headers; the dynamic segment is left alone",
       "elf64-bigmips",
       nullptr,
       true,
       {{".interp", 0x120000100, 0x10},
        {".MIPS.options", 0x120000200, 0x30, SHT_MIPS_OPTIONS},
        {".text", 0x120000300, 0x100},
        {".dynamic", 0x120100000, 0x80}},
       {"0x6 flags=5", "0x3 .interp", "0x70000002 flags=4 .MIPS.options", "0x1 .interp .MIPS.options .text",
        "0x1 .dynamic", "0x2 .dynamic"}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    Output out(r.target, r.vec);
    ASSERT_NE(out.get(), nullptr);
    // Marks the output as a paged executable before the mapping. Sections far apart, such as
    // 0x400000 and 0x600000, then end up in load segments of their own.
    out.get()->flags |= D_PAGED | EXEC_P;
    for (const section &s : r.sections) {
      // .mdebug is given no memory, so it appears in no segment, yet its presence together with
      // .dynamic is what calls for the runtime procedure header on IRIX 5.
      asection *sec =
          out.add(s.name, std::strcmp(s.name, ".mdebug") == 0 ? SEC_HAS_CONTENTS : LOADED, s.vma, s.size);
      ASSERT_NE(sec, nullptr);
      // No headers have been built at this point, so the type is set by hand to let the options
      // section be told apart by it.
      elf_section_data(sec)->this_hdr.sh_type = s.type;
    }
    // Left zeroed, since for these rows it only matters whether the hook gets link information or
    // a null pointer.
    kix_link_info info{};
    // This call already includes the MIPS hook: the map compared next has the MIPS headers in it
    // although the hook has not been called directly yet.
    ASSERT_TRUE(_kix_elf_map_sections_to_segments(out.get(), r.link ? &info : nullptr));
    EXPECT_EQ(describe(elf_tdata(out.get())->o->seg_map), r.map);
    // A second pass adds nothing.
    ASSERT_TRUE(out.bed()->elf_backend_modify_segment_map(out.get(), r.link ? &info : nullptr));
    // The hook must look for its headers before it inserts them, or a repeated layout would
    // collect duplicates such as a second 0x70000000.
    EXPECT_EQ(describe(elf_tdata(out.get())->o->seg_map), r.map);
  }
}

// ===========================================================================
// Options contents and the GP value.

// What is written to an options section is kept for the header writer, but
// only the part that lies inside the section: the copy sits between guard
// bytes here, which must stay as they are.
TEST(MipsOptionsContents, OnlyThePartInsideTheSectionIsKept) {
  // The section is 16 bytes long. A write of 16 at offset 8 keeps its first 8 bytes, one of 4 at
  // offset 15 keeps a single byte, and at 16 or beyond nothing is kept. A negative offset drops
  // the whole write, including the four bytes that would have landed inside the section.
  const struct {
    const char *name;
    file_ptr offset;
    kix_size_type count;
    std::string kept;  // the 16 bytes of the copy; empty: none made
  } rows[] = {
      {".MIPS.options", 0, 16, "ABCDEFGHIJKLMNOP"},
      {".options", 4, 8, std::string(4, '.') + "ABCDEFGH" + std::string(4, '.')},
      {".MIPS.options", 8, 16, std::string(8, '.') + "ABCDEFGH"},
      {".MIPS.options", 15, 4, std::string(15, '.') + "A"},
      {".MIPS.options", 16, 4, std::string(16, '.')},
      {".MIPS.options", 100, 4, std::string(16, '.')},
      {".MIPS.options", -4, 8, std::string(16, '.')},
      {".text", 0, 16, ""},
  };
  const char data[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string guard(16, '#');
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.offset));
    Output out("elf32-littlemips");
    ASSERT_NE(out.get(), nullptr);
    asection *sec = out.add(r.name, LOADED, 0, 16);
    // 48 bytes: guard, copy, guard. The dots mark bytes of the copy that no write has reached.
    std::string block = guard + std::string(16, '.') + guard;
    const bool options = !r.kept.empty();
    // Placing the copy by hand makes the routine use this block instead of allocating one. The
    // pointer stays good because the string is not resized afterwards.
    if (options) mips_elf_section_data(sec)->u.tdata = reinterpret_cast<kix_byte *>(block.data()) + 16;
    // Success is expected in every row, also where nothing is kept: a write outside the section or
    // to another kind of section is no error for this routine.
    ASSERT_TRUE(_kix_mips_elf_keep_options_contents(out.get(), sec, data, r.offset, r.count));
    if (!options) {
      EXPECT_EQ(mips_elf_section_data(sec)->u.tdata, nullptr);
      continue;
    }
    // Comparing the whole block, and not just its middle, catches a byte written before the start
    // or past the end of the copy.
    EXPECT_EQ(block, guard + r.kept + guard);
  }
}

// The copy is a zeroed block of the section's size, made on the vector's
// way in whatever the writer behind it answers; successive writes fill the
// one copy.
TEST(MipsOptionsContents, TheVectorsWriterKeepsTheCopy) {
  Output out("elf64-bigmips");
  ASSERT_NE(out.get(), nullptr);
  asection *sec = out.add(".MIPS.options", LOADED, 0, 12);
  const char a[] = "abcd", b[] = "efgh";
  EXPECT_TRUE(kix_set_section_contents(out.get(), sec, a, 0, 4));
  // Leaves a gap at bytes 4 to 7. They must read as zero, and "abcd" must still be there, which
  // would fail if the second write made a new copy.
  EXPECT_TRUE(kix_set_section_contents(out.get(), sec, b, 8, 4));
  ASSERT_NE(mips_elf_section_data(sec)->u.tdata, nullptr);
  // Both strings are built with an explicit length of 12, as the zero bytes in the middle would
  // otherwise end them.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(mips_elf_section_data(sec)->u.tdata), 12),
            std::string("abcd\0\0\0\0efgh", 12));
}

// The kept copy is what the header writer walks to put the file's GP value
// into each register-information option, in the record of the file's class.
TEST(MipsOptionsContents, GpValueGoesIntoTheKeptOptions) {
  // The place in the file is the section's offset 0x100, plus 16 for the option that is skipped,
  // plus the position of the GP field within the next one. For the 32-bit row this is 256 + 16 +
  // 28 = 300.
  const struct {
    const char *target;
    std::vector<unsigned char> options;
    std::size_t at;
    std::string value;
  } rows[] = {
      // A 16-byte option of another kind, then register information of 32
      // bytes: ri_gp_value 4 bytes at +28 of it.
      {"elf32-bigmips",
       {2, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 32, 0, 0, 0, 0, 0, 0,
        0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0},
       0x100 + 16 + 28,
       std::string("\x87\x65\x43\x21", 4)},
      // 64-bit: 40-byte register information, 8 bytes at +32.
      {"elf64-littlemips",
       {2, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0x100 + 16 + 32,
       std::string("\x21\x43\x65\x87\xff\xff\xff\xff", 8)},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.target);
    Output out(r.target);
    ASSERT_NE(out.get(), nullptr);
    // A negative value tests the width: the 32-bit record takes the low four bytes 87654321, the
    // 64-bit one all eight, so its upper half is ff bytes.
    elf_tdata(out.get())->gp = static_cast<kix_vma>(std::int64_t{-0x789abcdf});  // 0x...87654321
    asection *sec = out.add(".MIPS.options", LOADED, 0, r.options.size());
    // Has to come before the section processing, which finds the options by walking this copy and
    // not by reading the file.
    ASSERT_TRUE(_kix_mips_elf_keep_options_contents(out.get(), sec, r.options.data(), 0, r.options.size()));
    Elf_Internal_Shdr &hdr = elf_section_data(sec)->this_hdr;
    hdr.sh_type = SHT_MIPS_OPTIONS;
    hdr.sh_size = r.options.size();
    hdr.sh_offset = 0x100;
    // The header must point back to its section, because the kept copy hangs on the section's
    // data.
    hdr.kix_section = sec;
    ASSERT_TRUE(out.bed()->elf_backend_section_processing(out.get(), &hdr));
    const std::string bytes = out.bytes();
    // The file ends right behind the value, at 304 bytes for the 32-bit row. This shows that only
    // the GP field is written and that nothing follows it.
    ASSERT_EQ(bytes.size(), r.at + r.value.size());
    EXPECT_EQ(bytes.substr(r.at), r.value);
  }
}

TEST(MipsOptionsContents, GpValueGoesIntoRegisterInformationOfBothClasses) {
  for (const char *target : {"elf32-littlemips", "elf64-bigmips"}) {
    SCOPED_TRACE(target);
    Output out(target);
    ASSERT_NE(out.get(), nullptr);
    elf_tdata(out.get())->gp = 0x10008000;
    // No section is attached: for register information the type, size and offset of the header are
    // enough, and no kept copy is involved.
    Elf_Internal_Shdr hdr{};
    hdr.sh_type = SHT_MIPS_REGINFO;
    hdr.sh_size = 24;
    hdr.sh_offset = 0x40;
    ASSERT_TRUE(out.bed()->elf_backend_section_processing(out.get(), &hdr));
    const std::string bytes = out.bytes();
    // The record is 24 bytes and the GP value its last four, at 20 to 23, so the write ends the
    // file at 64 + 24 = 88. The width is the same for the 64-bit target.
    ASSERT_EQ(bytes.size(), 0x40u + 24);
    const bool big = out.get()->xvec->header_byteorder == KIX_ENDIAN_BIG;
    EXPECT_EQ(bytes.substr(0x40 + 20),
              big ? std::string("\x10\x00\x80\x00", 4) : std::string("\x00\x80\x00\x10", 4));
  }
}

// ===========================================================================
// The runtime procedure table.

namespace {

// A vector whose writer of section contents records what it is given.
struct recorded_write {
  const asection *section;
  file_ptr offset;
  std::string bytes;
};
// Shared by the tests below, each of which clears it before the calls it wants to look at.
std::vector<recorded_write> g_writes;
// Copies the bytes, because the buffer belongs to the caller and may change after the call. It
// returns true so that the caller takes the write as done.
kix_boolean record_write(kix *, asection *section, const void *location, file_ptr offset,
                         kix_size_type count) {
  g_writes.push_back({section, offset, std::string(static_cast<const char *>(location), count)});
  return true;
}
const kix_target *recording_vec() {
  // A copy of the real vector with one member replaced. It still points to the same back-end data,
  // so the MIPS hooks stay in use. Being static, it outlives every descriptor that refers to it.
  static const kix_target t = [] {
    kix_target v = kix_elf32_bigmips_vec;
    v._kix_set_section_contents = record_write;
    return v;
  }();
  return &t;
}

// N entries of 32 bytes, entry k filled with the letter 'a' + k.
std::string pdr_entries(unsigned int n) {
  std::string s;
  for (unsigned int k = 0; k < n; k++) s += std::string(32, static_cast<char>('a' + k));
  return s;
}

}  // namespace

TEST(MipsPdr, DroppedEntriesLeaveTheOthersInOrder) {
  // One mark for each 32-byte entry, and a mark other than zero drops it: {0, 1, 0} over "abc"
  // leaves "ac". Dropping all entries still counts as an edit, whereas no marks at all gives false
  // and leaves the section alone.
  const struct {
    std::vector<kix_byte> marks;
    bool dropped;
    std::string written;  // entry letters
  } rows[] = {
      {{0, 1, 0}, true, "ac"},    {{1, 0, 0}, true, "bc"}, {{0, 0, 1}, true, "ab"},
      {{0, 1, 1, 0}, true, "ad"}, {{1, 1, 1}, true, ""},   {{0, 0, 0}, false, ""},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.marks));
    Output in("elf32-bigmips");
    // Only the output needs the recording vector, since the input section's contents are written
    // through the output descriptor.
    Output out("elf32-bigmips", recording_vec());
    ASSERT_NE(in.get(), nullptr);
    ASSERT_NE(out.get(), nullptr);
    const unsigned int n = static_cast<unsigned int>(r.marks.size());
    asection *outsec = out.add(".pdr", SEC_HAS_CONTENTS, 0, 0x100);
    asection *pdr = in.add(".pdr", SEC_HAS_CONTENTS, 0, 32 * n);
    pdr->output_section = outsec;
    pdr->output_offset = 0x40;
    // The marks are handed over in a malloc block, and the test makes no further use of it after
    // the call.
    auto *marks = static_cast<kix_byte *>(std::malloc(n));
    std::memcpy(marks, r.marks.data(), n);
    EXPECT_EQ(_kix_mips_elf_discard_pdr_entries(pdr, marks), r.dropped);
    std::string expect;
    for (char c : r.written) expect += std::string(32, c);
    // The size shrinks at once, before anything is written, so that a layout done in between uses
    // the final size: 96 bytes become 64 for {0, 1, 0}.
    EXPECT_EQ(pdr->size, r.dropped ? expect.size() : 32 * n);

    // The contents as the link reads them: the whole table.
    std::string contents = pdr_entries(n);
    g_writes.clear();
    // The hook gets the full unshortened contents although the section's size is already reduced,
    // and uses the marks to pick out the entries that stay.
    const kix_boolean handled = out.bed()->elf_backend_write_section(
        out.get(), nullptr, pdr, reinterpret_cast<kix_byte *>(contents.data()));
    // The answer tells the caller whether the section has been written. False leaves it to the
    // generic writer, so nothing may have been recorded in that case.
    EXPECT_EQ(handled, r.dropped);
    if (!r.dropped) {
      EXPECT_TRUE(g_writes.empty());
      continue;
    }
    // The remaining entries go out in a single write, and this holds for {1, 1, 1} too, where the
    // write is empty.
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].section, outsec);
    // Equal to the input section's output_offset: the table is placed inside the output section
    // and not at its start.
    EXPECT_EQ(g_writes[0].offset, 0x40);
    EXPECT_EQ(g_writes[0].bytes, expect);
  }
}

TEST(MipsPdr, OnlyAWholeTableIsEdited) {
  // Each row breaks one condition: another name, no contents, 40 bytes that are not a multiple of
  // 32, and an output section that is the absolute one, which marks the input as dropped from the
  // link.
  const struct {
    const char *name;
    kix_size_type size;
    bool absolute_output;
  } rows[] = {{".text", 64, false}, {".pdr", 0, false}, {".pdr", 40, false}, {".pdr", 64, true}};
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.size));
    Output in("elf32-bigmips");
    ASSERT_NE(in.get(), nullptr);
    asection *sec = in.add(r.name, SEC_HAS_CONTENTS, 0, r.size);
    if (r.absolute_output) sec->output_section = kix_abs_section_ptr;
    auto *marks = static_cast<kix_byte *>(std::calloc(4, 1));
    // Sets a mark for the first entry, so there would be something to drop; the refusal must
    // therefore come from the section and not from empty marks.
    marks[0] = 1;
    EXPECT_FALSE(_kix_mips_elf_discard_pdr_entries(sec, marks));
    EXPECT_EQ(sec->size, r.size);
    // A refusal leaves no trace. Marks kept here would make the write hook treat the section as
    // edited.
    EXPECT_EQ(mips_elf_section_data(sec)->u.tdata, nullptr);
  }
}

TEST(MipsPdr, OnlyAPdrWithMarksIsWrittenHere) {
  Output out("elf32-bigmips", recording_vec());
  ASSERT_NE(out.get(), nullptr);
  asection *outsec = out.add(".out", SEC_HAS_CONTENTS, 0, 0x100);
  std::string contents = pdr_entries(2);
  g_writes.clear();
  for (const char *name : {".pdr", ".text"}) {
    SCOPED_TRACE(name);
    asection *sec = out.add(name, SEC_HAS_CONTENTS, 0, 64);
    // Given a proper output section so that a missing one cannot be the reason why nothing is
    // written.
    sec->output_section = outsec;
    // No marks: left to the generic writer.
    EXPECT_FALSE(
        _kix_mips_elf_write_section(out.get(), nullptr, sec, reinterpret_cast<kix_byte *>(contents.data())));
  }
  asection *text = kix_get_section_by_name(out.get(), ".text");
  // Two marks for the 64 bytes of .text. The name must count as well as the marks, because other
  // kinds of sections use the same tdata field for their own data, as the options sections do.
  static kix_byte marks[2] = {1, 0};
  mips_elf_section_data(text)->u.tdata = marks;
  EXPECT_FALSE(
      _kix_mips_elf_write_section(out.get(), nullptr, text, reinterpret_cast<kix_byte *>(contents.data())));
  EXPECT_TRUE(g_writes.empty());
}

TEST(MipsPdr, RelocationsAgainstDiscardedCodeAreIgnoredOnlyInPdr) {
  // The name has to match in full: a longer name that starts with ".pdr" and one that ends with it
  // are both refused.
  const struct {
    const char *name;
    bool ignored;
  } rows[] = {{".pdr", true}, {".pdr.text", false}, {".text", false}, {".rel.pdr", false}};
  for (const auto &r : rows) {
    // Everything but the name is zero, so the answer can depend on the name alone.
    asection sec{};
    sec.name = r.name;
    EXPECT_EQ(_kix_mips_elf_ignore_discarded_relocs(&sec), r.ignored) << r.name;
  }
}

// ===========================================================================
// Indirect symbols.

TEST(MipsIndirectSymbols, AnAliasHandsItsMipsRecordsToTheRealSymbol) {
  Output out("elf32-bigmips");
  ASSERT_NE(out.get(), nullptr);
  kix_link_info info{};
  // Created through the vector, and freed through it at the end, so that the two operations belong
  // to the same kind of table.
  info.hash = out.get()->xvec->_kix_link_hash_table_create(out.get());
  ASSERT_NE(info.hash, nullptr);
  // Creates the entry if it is missing. The name is not copied, which is fine for string literals,
  // and links are not followed, so asking for an alias returns the alias itself.
  auto entry = [&](const char *name) {
    return reinterpret_cast<mips_elf_link_hash_entry *>(
        kix_link_hash_lookup(info.hash, name, true, false, false));
  };
  // Empty sections that serve only as addresses to follow from one entry to the other.
  asection fn_stub{}, call_stub{};
  mips_elf_link_hash_entry *dir = entry("printf@@V1"), *ind = entry("printf");
  // The type must be set before the hook runs: it decides between handing over everything and
  // passing on the static relocation flag alone.
  ind->root.root.type = kix_link_hash_indirect;
  ind->root.root.u.i.link = &dir->root.root;
  ind->global_got_area = GGA_NORMAL;  // a call through the GOT named the alias
  // The counts are added and not replaced: 2 from the alias and 1 already there give 3.
  ind->possibly_dynamic_relocs = 2;
  dir->possibly_dynamic_relocs = 1;
  ind->readonly_reloc = ind->no_fn_stub = ind->has_static_relocs = ind->has_nonpic_branches = 1;
  ind->fn_stub = &fn_stub;
  ind->call_stub = &call_stub;
  ind->need_fn_stub = 1;
  get_elf_backend_data(out.get())->elf_backend_copy_indirect_symbol(&info, &dir->root, &ind->root);
  EXPECT_EQ(dir->global_got_area, static_cast<unsigned>(GGA_NORMAL));
  // The GOT area moves and is not shared, so the alias no longer asks for an entry of its own.
  EXPECT_EQ(ind->global_got_area, static_cast<unsigned>(GGA_NONE));
  EXPECT_EQ(dir->possibly_dynamic_relocs, 3u);
  EXPECT_TRUE(dir->readonly_reloc && dir->no_fn_stub && dir->has_static_relocs && dir->has_nonpic_branches);
  EXPECT_EQ(dir->fn_stub, &fn_stub);
  EXPECT_EQ(dir->call_stub, &call_stub);
  // Each stub must have one owner. If the alias kept its pointers, the same stub section would be
  // reachable from two symbols.
  EXPECT_EQ(ind->fn_stub, nullptr);
  EXPECT_EQ(ind->call_stub, nullptr);
  EXPECT_TRUE(dir->need_fn_stub);
  EXPECT_FALSE(ind->need_fn_stub);

  // A weak alias tied to its strong symbol passes on its static relocations
  // only.
  mips_elf_link_hash_entry *strong = entry("strong"), *weak = entry("weak");
  // A weak definition is still a symbol in its own right and not an indirect one, so it must keep
  // its own GOT area and counts.
  weak->root.root.type = kix_link_hash_defweak;
  weak->global_got_area = GGA_NORMAL;
  weak->has_static_relocs = 1;
  weak->possibly_dynamic_relocs = 4;
  get_elf_backend_data(out.get())->elf_backend_copy_indirect_symbol(&info, &strong->root, &weak->root);
  EXPECT_TRUE(strong->has_static_relocs);
  EXPECT_EQ(strong->global_got_area, static_cast<unsigned>(GGA_NONE));
  // The 4 relocations of the weak symbol are not added, unlike in the indirect case above.
  EXPECT_EQ(strong->possibly_dynamic_relocs, 0u);
  EXPECT_EQ(weak->global_got_area, static_cast<unsigned>(GGA_NORMAL));
  // Freed by hand, as Output knows nothing of this table, and while the descriptor it was made on
  // is still open.
  out.get()->xvec->_kix_link_hash_table_free(info.hash);
}

// ===========================================================================
// Header post-processing.

TEST(MipsPostProcess, NothingWithoutALinkAndAReportWithoutAMipsLinkTable) {
  Output out("elf32-bigmips");
  ASSERT_NE(out.get(), nullptr);
  // Set to a known value so that a change made by the hook would show.
  elf_elfheader(out.get())->e_ident[EI_ABIVERSION] = 0;
  out.bed()->elf_backend_post_process_headers(out.get(), nullptr);
  EXPECT_EQ(elf_elfheader(out.get())->e_ident[EI_ABIVERSION], 0);
  EXPECT_TRUE(g_assertions.empty());
  // Link information whose hash is still null: the hook finds no MIPS table, raises one report and
  // leaves the header as it was.
  kix_link_info info{};
  out.bed()->elf_backend_post_process_headers(out.get(), &info);
  EXPECT_EQ(elf_elfheader(out.get())->e_ident[EI_ABIVERSION], 0);
  // The value is a position in the back end's source and has to follow when that code moves.
  EXPECT_EQ(assertion_lines(), std::vector<int>{15282});
}

TEST(MipsPostProcess, PltsAndCopyRelocationsSetTheAbiVersion) {
  for (bool plts : {false, true}) {
    SCOPED_TRACE(plts);
    Output out("elf32-bigmips");
    ASSERT_NE(out.get(), nullptr);
    kix_link_info info{};
    info.hash = out.get()->xvec->_kix_link_hash_table_create(out.get());
    ASSERT_NE(info.hash, nullptr);
    // The option has to be set before the hook runs, since the hook reads it from the table to
    // choose between version 1 and leaving 0.
    if (plts) _kix_mips_elf_use_plts_and_copy_relocs(&info);
    elf_elfheader(out.get())->e_ident[EI_ABIVERSION] = 0;
    out.bed()->elf_backend_post_process_headers(out.get(), &info);
    EXPECT_EQ(elf_elfheader(out.get())->e_ident[EI_ABIVERSION], plts ? 1 : 0);
    EXPECT_TRUE(g_assertions.empty());
    out.get()->xvec->_kix_link_hash_table_free(info.hash);
  }
}
