// The MIPS side of a link: the MIPS link hash table and entries, the global
// offset table records, la25 stubs, lazy-binding stubs and PLT records, the
// .mdebug merging state, and the operations of MIPS linking shared by the
// back end's link modules.
#ifndef ELFXX_MIPS_LINK_H
#define ELFXX_MIPS_LINK_H

#include <cstdint>

#include "coff/ecoff.h"
#include "ecoff-kix.h"
#include "elf-link.h"
#include "elfxx-mips.h"
#include "hashtab.h"
#include "objalloc.h"

// Ties the stages of a MIPS link together through shared records. One hash table per link holds a
// MIPS entry for each symbol; scanning and sizing functions record GOT, stub and PLT needs there,
// and the relocation and finishing functions take the same table and entries to produce the
// output. Debug data follows a second path: a handle gathers pieces of .mdebug, and a walk over
// the symbol entries adds the external records. Derived tables and entries keep their generic base
// as first member, since the code converts between base and derived pointers by cast. Offsets and
// counts must therefore be settled before any step that turns them into addresses.
struct mips_elf_la25_stub;
struct plt_entry;

// ---------------------------------------------------------------------------
// Merging and writing .mdebug at link time.

// One piece of output data: bytes of an input file or bytes in memory.
struct shuffle {
  shuffle *next;
  unsigned long size;
  // Tells which arm of the union is live. The union has no tag of its own, so this has to be set
  // together with the arm and tested before either is read.
  kix_boolean filep;
  union {
    struct {
      // This arm records where the bytes are, not the bytes themselves, so the input must remain
      // readable until the piece has been written out.
      kix *input_kix;
      file_ptr offset;
    } file;
    kix_byte *memory;
  } u;
};

struct string_hash_entry {
  // Must stay first: the generic hash code allocates and returns kix_hash_entry pointers, which
  // are turned into string_hash_entry pointers by cast.
  kix_hash_entry root;
  long val;  // -1 until assigned
  // Links entries into a list apart from the bucket chain inside root, so strings can be visited
  // in a chosen order. Bucket order depends on the hash and would not match assigned string
  // offsets.
  string_hash_entry *next;
};

struct string_hash_table {
  kix_hash_table table;
};

// The accumulation handle of a link's .mdebug output.
struct accumulate {
  string_hash_table fdr_hash;
  string_hash_table str_hash;
  // Each such pair is a singly linked list with its head and tail. Keeping the tail lets a piece
  // be appended without walking the list, and the order of the list is the order of the bytes in
  // the output table.
  shuffle *line, *line_end;
  shuffle *pdr, *pdr_end;
  shuffle *sym, *sym_end;
  shuffle *opt, *opt_end;
  shuffle *aux, *aux_end;
  shuffle *ss, *ss_end;
  string_hash_entry *ss_hash, *ss_hash_end;
  shuffle *fdr, *fdr_end;
  shuffle *rfd, *rfd_end;
  // Size of the largest piece that still lies in an input file, so one buffer of this size is
  // enough to copy such pieces in turn.
  unsigned long largest_file_shuffle;
  // Pieces allocated from an objalloc are released together with it, not one by one. Pointers into
  // the lists are dead once it is freed.
  objalloc *memory;
};

struct mips_elf_link_hash_entry;

// The argument of the external-symbol pass of the MIPS final link.
struct extsym_info {
  // The output of the link. Its ELF flags decide whether _gp_disp gets special treatment, and its
  // gp supplies that symbol's value.
  kix *akix;
  // Supplies the strip settings, and through mips_elf_hash_table the procedure count and the stub
  // section.
  kix_link_info *info;
  ecoff_debug_info *debug;
  const ecoff_debug_swap *swap;
  // Set to true when a record cannot be added and never cleared by the callback. The caller has to
  // start it as false and test it after the walk, because the walk itself hands back no status.
  kix_boolean failed;
};

kix_hash_entry *string_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string);
// Returns the untyped handle that the accumulate, write and free calls take. The order is init,
// one accumulate call per input, write, then free; the handle must not be used after the free.
void *kix_ecoff_debug_init(kix *output, ecoff_debug_info *output_debug, const ecoff_debug_swap *output_swap,
                           kix_link_info *info);
void kix_ecoff_debug_free(void *handle, kix *output, ecoff_debug_info *output_debug,
                          const ecoff_debug_swap *output_swap, kix_link_info *info);
// Takes separate swap tables for input and output because the external record layouts of the two
// can differ; records are read with one and written with the other.
kix_boolean kix_ecoff_debug_accumulate(void *handle, kix *output, ecoff_debug_info *output_debug,
                                       const ecoff_debug_swap *output_swap, kix *input,
                                       ecoff_debug_info *input_debug, const ecoff_debug_swap *input_swap,
                                       kix_link_info *info);
// Has no input_debug or input_swap parameter: it serves inputs that bring no ECOFF tables, whose
// records must be made from their ordinary symbols.
kix_boolean kix_ecoff_debug_accumulate_other(void *handle, kix *output, ecoff_debug_info *output_debug,
                                             const ecoff_debug_swap *output_swap, kix *input,
                                             kix_link_info *info);
kix_boolean kix_ecoff_debug_one_external(kix *akix, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                         const char *name, EXTR *esym);
kix_boolean kix_ecoff_debug_externals(kix *akix, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                      kix_boolean relocatable, kix_boolean (*get_extr)(asymbol *, EXTR *),
                                      void (*set_index)(asymbol *, kix_size_type));
kix_size_type kix_ecoff_debug_size(kix *akix, ecoff_debug_info *debug, const ecoff_debug_swap *swap);
kix_boolean kix_ecoff_write_debug(kix *akix, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                  file_ptr where);
kix_boolean kix_ecoff_write_accumulated_debug(void *handle, kix *akix, ecoff_debug_info *debug,
                                              const ecoff_debug_swap *swap, kix_link_info *info,
                                              file_ptr where);
// The buffer comes without a length here and in the two calls below. The caller must size it
// beforehand from the counts of the accumulated output, or the copy runs past its end.
kix_boolean _kix_ecoff_get_accumulated_pdr(void *handle, kix_byte *buff);
kix_boolean _kix_ecoff_get_accumulated_sym(void *handle, kix_byte *buff);
kix_boolean _kix_ecoff_get_accumulated_ss(void *handle, kix_byte *buff);
// Walk callback that adds one external record. Symbols seen only in dynamic objects and stripped
// ones return true so the walk goes on, but an indx of -2 bypasses both tests. Defined symbols get
// their final address: value 0x10 in a piece at output offset 0x120 of a section at 0x400000 gives
// 0x400130. Commons get their size, and symbols with a lazy stub become procedures at the stub's
// address. Section placement, stub offsets and the procedure count must be final by then. False is
// returned only when adding the record fails, which also sets failed.
kix_boolean mips_elf_output_extsym(mips_elf_link_hash_entry *h, void *data);

// ---------------------------------------------------------------------------
// The MIPS link hash table and entries.

struct mips_got_info;

struct mips_elf_link_hash_table {
  // Must stay first: mips_elf_hash_table casts the generic table pointer straight to this type.
  elf_link_hash_table root;
  // Becomes the value of _procedure_table_size when that symbol is undefined and no input
  // described it, so it has to be set before the external-symbol pass.
  kix_size_type procedure_count;
  kix_size_type compact_rel_size;
  kix_boolean use_rld_obj_head;
  elf_link_hash_entry *rld_symbol;
  kix_boolean use_plts_and_copy_relocs;
  kix_boolean insn32;
  kix_boolean is_vxworks;
  kix_boolean small_data_overflow_reported;
  asection *srelbss;
  asection *sdynbss;
  asection *srelplt;
  asection *srelplt2;
  asection *sgotplt;
  asection *splt;
  // Section holding the lazy-binding stubs. Its output address is the base to which a symbol's
  // stub_offset is added; while it is null or has no output section, the external record of a stub
  // symbol gets value 0.
  asection *sstubs;
  asection *sgot;
  mips_got_info *got_info;
  elf_link_hash_entry *global_gotsym;
  kix_vma plt_header_size;
  kix_vma plt_mips_entry_size;
  kix_vma plt_comp_entry_size;
  kix_vma plt_mips_offset;
  kix_vma plt_comp_offset;
  kix_vma plt_got_index;
  kix_vma lazy_stub_count;
  kix_vma function_stub_size;
  unsigned int reserved_gotno;
  asection *strampoline;
  htab_t la25_stubs;
  // Has the same signature as the argument of _kix_mips_elf_init_stubs. It lets the linker driver
  // place a new stub section next to a given input section, which this library cannot do by
  // itself.
  asection *(*add_stub_section)(const char *name, asection *input_section, asection *output_section);
  // The struct keyword is needed because the member has the same name as its type; it makes the
  // name be looked up as a type.
  struct sym_cache sym_cache;
  unsigned int plt_header_is_comp : 1;
};

// Where a symbol's GOT entry goes.
enum mips_elf_got_area { GGA_NORMAL = 0, GGA_RELOC_ONLY = 1, GGA_NONE = 2 };

struct mips_elf_link_hash_entry {
  // Must stay first: elf_follow_link returns the ELF entry, and mips_elf_output_extsym casts it
  // back to this type to read needs_lazy_stub.
  elf_link_hash_entry root;
  // With ifd -2, mips_elf_output_extsym builds the whole record from the hash entry and leaves ifd
  // at -1, so a later call does not rebuild it. With any other ifd the input's description is
  // kept; the value is refreshed for defined and common symbols, and a common class turns into the
  // matching bss class once the symbol is defined.
  EXTR esym;  // ifd -2: not set yet; -1: no associated file
  mips_elf_la25_stub *la25_stub;
  unsigned int possibly_dynamic_relocs;
  asection *fn_stub;
  asection *call_stub;
  asection *call_fp_stub;
  // Holds a mips_elf_got_area; two bits are enough for its values 0 to 2. Zeroed memory reads as
  // GGA_NORMAL, not GGA_NONE, so an entry that wants no GOT slot must say so explicitly.
  unsigned int global_got_area : 2;
  unsigned int got_only_for_calls : 1;
  unsigned int readonly_reloc : 1;
  unsigned int has_static_relocs : 1;
  unsigned int no_fn_stub : 1;
  unsigned int need_fn_stub : 1;
  unsigned int has_nonpic_branches : 1;
  // While set, the symbol's plt record must exist and its stub_offset must be assigned before
  // symbols are written; mips_elf_output_extsym asserts both.
  unsigned int needs_lazy_stub : 1;
  unsigned int use_plt_entry : 1;
};

// The MIPS table of the link, or null when the link's table is not one.
inline mips_elf_link_hash_table *mips_elf_hash_table(kix_link_info *info) {
  kix_link_hash_table *t = info->hash;
  // The type has to be checked before the cast below, since hash_table_id exists only in ELF
  // tables and reading it from another kind would go past the generic part.
  if (t == nullptr || t->type != kix_link_elf_hash_table) return nullptr;
  elf_link_hash_table *et = reinterpret_cast<elf_link_hash_table *>(t);
  // Other ELF targets also use elf_link_hash_table, so the id is what tells a MIPS table from
  // theirs. Callers have to handle the null result; make_record, for one, then leaves the
  // procedure count at 0.
  if (et->hash_table_id != MIPS_ELF_DATA) return nullptr;
  return reinterpret_cast<mips_elf_link_hash_table *>(et);
}

// The callback takes the MIPS entry type directly, as mips_elf_output_extsym does. The table must
// not be null, so the result of mips_elf_hash_table has to be tested before it is passed here.
#define mips_elf_link_hash_traverse(table, func, info) \
  elf_link_hash_traverse_as(&(table)->root.root, (func), (info))

kix_hash_entry *mips_elf_link_hash_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string);
kix_link_hash_table *_kix_mips_elf_link_hash_table_create(kix *akix);
kix_link_hash_table *_kix_mips_vxworks_link_hash_table_create(kix *akix);
void _kix_mips_elf_use_plts_and_copy_relocs(kix_link_info *info);
void _kix_mips_elf_insn32(kix_link_info *info, kix_boolean on);
kix_boolean _kix_mips_elf_init_stubs(kix_link_info *info,
                                     asection *(*add_stub_section)(const char *, asection *, asection *));
void _kix_mips_elf_merge_symbol_attribute(elf_link_hash_entry *h, const Elf_Internal_Sym *isym,
                                          kix_boolean definition, kix_boolean dynamic);
kix_boolean _kix_mips_elf_ignore_undef_symbol(elf_link_hash_entry *h);
kix_boolean _kix_mips_elf_common_definition(Elf_Internal_Sym *sym);
mips_got_info *mips_elf_kix_got(kix *akix, kix_boolean create);
asection *mips_elf_rel_dyn_section(kix_link_info *info, kix_boolean create);

// ---------------------------------------------------------------------------
// The global offset table.

enum mips_got_tls_type { GOT_TLS_NONE = 0, GOT_TLS_GD = 1, GOT_TLS_LDM = 2, GOT_TLS_IE = 3 };

struct mips_got_info {
  unsigned int global_gotno;
  unsigned int reloc_only_gotno;
  unsigned int tls_gotno;
  unsigned int tls_assigned_gotno;
  unsigned int local_gotno;
  unsigned int page_gotno;
  unsigned int relocs;
  unsigned int assigned_gotno;
  // The htab library looks entries up by the hash and equality functions given at creation. Fields
  // those functions read must not change while an entry is in the table, or later lookups miss it.
  htab_t got_entries;
  htab_t got_page_refs;
  htab_t got_page_entries;
  // Chains the tables when the link needs more than one GOT, which happens when the entries
  // outgrow the range of a 16-bit gp-relative offset.
  mips_got_info *next;
};

struct mips_got_entry {
  kix *akix;
  long symndx;
  union {
    // The arms share storage and nothing inside the union says which one is live. Decide that from
    // the entry's other fields first: reading h where an address was stored yields a wild pointer.
    kix_vma address;
    kix_vma addend;
    mips_elf_link_hash_entry *h;
  } d;
  // Holds a mips_got_tls_type in a single byte; zeroed memory means GOT_TLS_NONE, an ordinary
  // entry.
  unsigned char tls_type;
  unsigned char tls_initialized;
  long gotidx;
};

struct mips_got_page_ref {
  long symndx;
  union {
    mips_elf_link_hash_entry *h;
    // A local symbol index means something only within its own input, so the input has to be kept
    // with it. A global symbol is identified by its hash entry alone.
    kix *akix;
  } u;
  kix_vma addend;
};

struct mips_got_page_range {
  mips_got_page_range *next;
  // Signed, unlike the addend in mips_got_page_ref, so that an addend below the section start
  // sorts before it: -0x10 is less than 0 here, but as an unsigned value it would be the far end
  // of the range.
  kix_signed_vma min_addend;
  kix_signed_vma max_addend;
};

struct mips_got_page_entry {
  asection *sec;
  mips_got_page_range *ranges;
  kix_vma num_pages;
};

// The argument of the GOT table walks.
struct mips_elf_traverse_got_arg {
  // The htab walk passes its callback just one user pointer, so the link, the table being worked
  // on and a number travel together in this struct.
  kix_link_info *info;
  mips_got_info *g;
  int value;
};

// The state of the multi-GOT layout.
struct mips_elf_got_per_kix_arg {
  kix *okix;
  kix_link_info *info;
  mips_got_info *primary;
  mips_got_info *current;
  unsigned int max_count;
  unsigned int max_pages;
  unsigned int global_count;
};

unsigned int mips_tls_got_entries(unsigned int type);
unsigned int mips_tls_got_relocs(kix_link_info *info, unsigned char tls_type, elf_link_hash_entry *h);
int mips_elf_reloc_tls_type(unsigned int r_type);
kix_vma mips_elf_hash_kix_vma(kix_vma addr);
// Works as a pair with mips_elf_got_entry_eq: entries that compare equal must hash alike, or
// duplicates get separate slots. A change to what counts as equal has to be made in both. The page
// reference, page entry and la25 stub pairs follow the same rule.
hashval_t mips_elf_got_entry_hash(const void *entry);
int mips_elf_got_entry_eq(const void *entry1, const void *entry2);
hashval_t mips_got_page_ref_hash(const void *ref);
int mips_got_page_ref_eq(const void *ref1, const void *ref2);
hashval_t mips_got_page_entry_hash(const void *entry);
int mips_got_page_entry_eq(const void *entry1, const void *entry2);
mips_got_info *mips_elf_create_got_info(kix *akix);
void mips_elf_replace_kix_got(kix *akix, mips_got_info *g);
kix_boolean mips_elf_create_got_section(kix *dynobj, kix_link_info *info);
kix_boolean mips_elf_record_global_got_symbol(elf_link_hash_entry *h, kix *input, kix_link_info *info,
                                              kix_boolean for_call, int r_type);
kix_boolean mips_elf_record_local_got_symbol(kix *input, long symndx, kix_vma addend, kix_link_info *info,
                                             int r_type);
kix_boolean mips_elf_record_got_entry(kix_link_info *info, kix *input, mips_got_entry *lookup);
kix_boolean mips_elf_record_got_page_ref(kix_link_info *info, kix *input, long symndx,
                                         mips_elf_link_hash_entry *h, kix_vma addend);
kix_boolean mips_elf_resolve_final_got_entries(kix_link_info *info, mips_got_info *g);
// Has the shape of an htab walk callback, where returning 0 ends the walk early and nonzero
// continues it. An error therefore has to reach the caller through data.
int mips_elf_count_got_entry(void **entryp, void *data);
kix_boolean mips_elf_count_got_symbols(mips_elf_link_hash_entry *h, void *data);
int mips_elf_resolve_got_page_ref(void **refp, void *data);
kix_boolean mips_elf_lay_out_got(kix *output, kix_link_info *info);
kix_boolean mips_elf_multi_got(kix *output, kix_link_info *info, asection *got, kix_size_type pages);
// Merges FROM into TO: 1 when merged, -1 when the result might not fit
// (nothing changed), 0 when memory ran out.
int mips_elf_merge_got_with(mips_elf_got_per_kix_arg *arg, mips_got_info *from, mips_got_info *to);
kix_boolean mips_elf_set_gotidx(void **entryp, long gotidx);
// By the MIPS ABI, global GOT entries run parallel to the end of the dynamic symbol table, so the
// slot follows from the dynamic index. With 10 local entries and the first GOT symbol at index 40,
// symbol 43 has slot 10 + 43 - 40 = 13. This holds only once the dynamic symbols have been sorted.
kix_vma mips_elf_primary_global_got_index(kix *output, kix_link_info *info, elf_link_hash_entry *h);
kix_vma mips_elf_global_got_index(kix *output, kix *input, kix_link_info *info, elf_link_hash_entry *h,
                                  int r_type);
kix_vma mips_elf_local_got_index(kix *output, kix *input, kix_link_info *info, kix_vma value,
                                 unsigned long r_symndx, mips_elf_link_hash_entry *h, int r_type);
mips_got_entry *mips_elf_create_local_got_entry(kix *output, kix_link_info *info, kix *input, kix_vma value,
                                                unsigned long r_symndx, mips_elf_link_hash_entry *h,
                                                int r_type);
kix_vma mips_elf_got_page(kix *output, kix *input, kix_link_info *info, kix_vma value, kix_vma *offsetp);
kix_vma mips_elf_got16_entry(kix *output, kix *input, kix_link_info *info, kix_vma value,
                             kix_boolean external);
kix_vma mips_elf_got_offset_from_index(kix_link_info *info, kix *output, kix *input, kix_signed_vma index);
kix_vma mips_elf_adjust_gp(kix *output, mips_got_info *g, kix *input);
kix_vma mips_elf_gotplt_index(kix_link_info *info, elf_link_hash_entry *h);
void mips_elf_initialize_tls_slots(kix *output, kix_link_info *info, mips_got_entry *entry,
                                   elf_link_hash_entry *h, kix_vma value);
void mips_elf_output_dynamic_relocation(kix *output, asection *sreloc, unsigned long reloc_index,
                                        unsigned long indx, int r_type, kix_vma offset);

// ---------------------------------------------------------------------------
// la25 stubs, MIPS16 stub sections, lazy-binding stubs and PLT entries.

// The stub and PLT record of one symbol (the symbol's plt field points at
// it); all-ones offsets mean none.
struct plt_entry {
  // Counted from the start of the stub section. A stub at 0x20, in a section placed at output
  // offset 0x100 of an output section at 0x400000, has address 0x400120. Zero is a valid offset,
  // which is why all ones and not 0 marks a missing stub.
  kix_vma stub_offset;
  kix_vma mips_offset;
  kix_vma comp_offset;
  kix_vma gotplt_index;
  unsigned int need_mips : 1;
  unsigned int need_comp : 1;
};

struct mips_elf_la25_stub {
  asection *stub_section;
  kix_vma offset;
  // Points back to the symbol whose la25_stub field points here, so a walk over the stub table can
  // reach the symbol without a lookup.
  mips_elf_link_hash_entry *h;
};

// The argument of the symbol and stub walks; a failing step sets error.
struct mips_htab_traverse_info {
  kix_link_info *info;
  kix *output_kix;
  // Start it as false and test it after the walk: a walk that stopped early looks the same to the
  // caller as one that finished.
  kix_boolean error;
};

// A 32-bit microMIPS instruction: two 16-bit units, the high one first.
inline void kix_put_micromips_32(const kix *akix, kix_vma opcode, kix_byte *ptr) {
  // Opcode 0x12345678 puts 0x1234 at ptr and 0x5678 at ptr + 2, each in the target's byte order.
  // On a little-endian target the bytes are 34 12 78 56; one 32-bit store would give 78 56 34 12,
  // which decodes as a different instruction.
  akix->xvec->kix_putx16((opcode >> 16) & 0xffff, ptr);
  akix->xvec->kix_putx16(opcode & 0xffff, ptr + 2);
}
inline kix_vma kix_get_micromips_32(const kix *akix, const kix_byte *ptr) {
  // Mirrors the store above: units 0x1234 and 0x5678 join to 0x12345678. Both functions have to
  // keep the same unit order, since code that patches instructions reads with one and writes with
  // the other.
  return (akix->xvec->kix_getx16(ptr) << 16) | akix->xvec->kix_getx16(ptr + 2);
}

plt_entry *mips_elf_make_plt_record(kix *akix);
hashval_t mips_elf_la25_stub_hash(const void *entry);
int mips_elf_la25_stub_eq(const void *entry1, const void *entry2);
void mips_elf_get_la25_target(mips_elf_la25_stub *stub, asection **sec, kix_vma *value);
kix_boolean mips_elf_local_pic_function_p(mips_elf_link_hash_entry *h);
kix_boolean mips_elf_create_shadow_symbol(kix_link_info *info, mips_elf_link_hash_entry *h,
                                          const char *prefix);
kix_boolean mips_elf_create_stub_symbol(kix_link_info *info, mips_elf_link_hash_entry *h, const char *prefix,
                                        asection *s, kix_vma value, kix_vma size);
kix_boolean mips_elf_check_mips16_stubs(kix_link_info *info, mips_elf_link_hash_entry *h);
kix_boolean mips_elf_add_la25_intro(mips_elf_la25_stub *stub, kix_link_info *info);
kix_boolean mips_elf_add_la25_trampoline(mips_elf_la25_stub *stub, kix_link_info *info);
kix_boolean mips_elf_add_la25_stub(kix_link_info *info, mips_elf_link_hash_entry *h);
kix_boolean mips_elf_check_symbols(mips_elf_link_hash_entry *h, void *data);
int mips_elf_create_la25_stub(void **slot, void *data);
void mips_elf_estimate_stub_size(kix *output, kix_link_info *info);
kix_boolean mips_elf_allocate_lazy_stub(mips_elf_link_hash_entry *h, void *data);
kix_boolean mips_elf_lay_out_lazy_stubs(kix_link_info *info);
kix_boolean mips_elf_set_plt_sym_value(mips_elf_link_hash_entry *h, void *data);
// Sizes the PLT header, .plt and .got.plt and gives the PLT symbols their
// values (sizing, once the entries are assigned).
kix_boolean mips_elf_size_plt(kix *output, kix_link_info *info);
// The words of one symbol's lazy-binding stub, its PLT entry (with its
// .got.plt slot and jump-slot relocation), and the PLT header, written by
// the dynamic finishing hooks.
kix_boolean mips_elf_write_lazy_stub(kix *output, kix_link_info *info, elf_link_hash_entry *h,
                                     Elf_Internal_Sym *sym);
kix_boolean mips_elf_write_plt_entry(kix *output, kix_link_info *info, elf_link_hash_entry *h,
                                     Elf_Internal_Sym *sym);
kix_boolean mips_elf_write_plt_header(kix *output, kix_link_info *info);
kix_boolean mips_vxworks_write_plt_entry(kix *output, kix_link_info *info, elf_link_hash_entry *h,
                                         Elf_Internal_Sym *sym);
void mips_vxworks_write_exec_plt_header(kix *output, kix_link_info *info);
void mips_vxworks_write_shared_plt_header(kix *output, kix_link_info *info);

// ---------------------------------------------------------------------------
// Input scanning.
kix_boolean _kix_mips_elf_add_symbol_hook(kix *input, kix_link_info *info, Elf_Internal_Sym *sym,
                                          const char **namep, flagword *flagsp, asection **secp,
                                          kix_vma *valp);
int _kix_mips_elf_link_output_symbol_hook(kix_link_info *info, const char *name, Elf_Internal_Sym *sym,
                                          asection *input_sec, elf_link_hash_entry *h);
kix_boolean _kix_mips_elf_create_dynamic_sections(kix *dynobj, kix_link_info *info);
kix_boolean _kix_mips_elf_check_relocs(kix *input, kix_link_info *info, asection *section,
                                       const Elf_Internal_Rela *relocs);
// The symbol a MIPS16 stub section stands for (0 when it has no
// relocations).
unsigned long mips16_stub_symndx(const elf_backend_data *bed, asection *sec, const Elf_Internal_Rela *relocs,
                                 const Elf_Internal_Rela *relend);
kix_boolean mips_elf_relocation_needs_la25_stub(kix *input, int r_type, kix_boolean target_is_16_bit_code_p);

// ---------------------------------------------------------------------------
// Relocation calculation and relocate_section.
kix_boolean _kix_mips_elf_relocate_section(kix *output, kix_link_info *info, kix *input,
                                           asection *input_section, kix_byte *contents,
                                           Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                           asection **local_sections);
kix_boolean mips_elf_local_relocation_p(kix *input, const Elf_Internal_Rela *relocation,
                                        asection **local_sections);
kix_vma mips_elf_obtain_contents(reloc_howto_type *howto, const Elf_Internal_Rela *relocation, kix *input,
                                 kix_byte *contents);
kix_boolean mips_elf_create_dynamic_relocation(kix *output, kix_link_info *info, const Elf_Internal_Rela *rel,
                                               mips_elf_link_hash_entry *h, asection *sec, kix_vma symbol,
                                               kix_vma *addendp, asection *input_section);
kix_boolean is_gott_symbol(kix_link_info *info, elf_link_hash_entry *h);

// ---------------------------------------------------------------------------
// Dynamic finishing.
kix_boolean _kix_mips_elf_finish_dynamic_symbol(kix *output, kix_link_info *info, elf_link_hash_entry *h,
                                                Elf_Internal_Sym *sym);
kix_boolean _kix_mips_vxworks_finish_dynamic_symbol(kix *output, kix_link_info *info, elf_link_hash_entry *h,
                                                    Elf_Internal_Sym *sym);
kix_boolean _kix_mips_elf_finish_dynamic_sections(kix *output, kix_link_info *info);
void mips_elf_irix6_finish_dynamic_symbol(kix *output, const char *name, Elf_Internal_Sym *sym);
// A sort comparator receives only the two records, so the output needed to decode them comes from
// the global declared below. Set it before sorting with this or the 64-bit version, and do not let
// two such sorts overlap.
int sort_dynamic_relocs(const void *arg1, const void *arg2);
int sort_dynamic_relocs_64(const void *arg1, const void *arg2);
// The output whose records the two comparators above read.
extern kix *reldyn_sorting_kix;

// ---------------------------------------------------------------------------
// Relaxation.

struct opcode_descriptor {
  // The value expected in the bits that mask selects. With mask 0xfc00 and match 0x4400, opcode
  // 0x4421 fits because 0x4421 & 0xfc00 is 0x4400. A match bit outside mask could never be met.
  unsigned long match;
  unsigned long mask;
};

// The array arrives as a bare pointer with no count, so the end of the list has to be recognizable
// from the descriptors themselves.
int find_match(unsigned long opcode, const opcode_descriptor insn[]);
kix_boolean _kix_mips_elf_relax_section(kix *input, asection *section, kix_link_info *info,
                                        kix_boolean *again);
kix_boolean _kix_mips_relax_section(kix *input, asection *section, kix_link_info *info, kix_boolean *again);
// Removing bytes moves everything behind them: with 2 bytes deleted at 0x10, what was at 0x20 is
// now at 0x1e. Offsets and symbol values a caller read earlier are stale after the call and must
// be fetched again.
kix_boolean mips_elf_relax_delete_bytes(kix *input, asection *section, kix_vma addr, int count);
int check_br16_dslot(kix *input, kix_byte *ptr);
int check_br32_dslot(kix *input, kix_byte *ptr);
kix_boolean check_br16(kix *input, kix_byte *ptr, unsigned long reg);
kix_boolean check_br32(kix *input, kix_byte *ptr, unsigned long reg);
kix_boolean check_relocated_bzc(kix *input, kix_byte *ptr, kix_vma offset,
                                const Elf_Internal_Rela *internal_relocs, const Elf_Internal_Rela *irelend);

// ---------------------------------------------------------------------------
// The MIPS final link.

struct mips_elf_hash_sort_data {
  // The fields gather the boundaries between groups of dynamic symbols while
  // mips_elf_sort_hash_table_f walks the table. Symbols with global GOT entries must end up last
  // and contiguous in the dynamic symbol table, because the dynamic linker pairs the two by
  // position.
  elf_link_hash_entry *low;
  long min_got_dynindx;
  long max_unref_got_dynindx;
  long max_non_got_dynindx;
};

// A .gptab record: the header view or the entry view of two 32-bit words.
union Elf32_gptab {
  struct {
    // Only the first record of a .gptab section is read through this view; the rest are entries.
    // Both views cover the same 8 bytes, so the record's position, not its content, tells which
    // applies.
    std::uint32_t gt_current_g_value;
    std::uint32_t gt_unused;
  } gt_header;
  struct {
    std::uint32_t gt_g_value;
    std::uint32_t gt_bytes;
  } gt_entry;
};

struct Elf32_External_gptab {
  // Plain bytes in the target's order, with no alignment need. The words must be converted through
  // the target's accessors; copying them into Elf32_gptab gives wrong numbers when host and target
  // byte order differ.
  unsigned char gt_entry_a[4];
  unsigned char gt_entry_b[4];
};

kix_boolean _kix_mips_elf_final_link(kix *output, kix_link_info *info);
int gptab_compare(const void *p1, const void *p2);
kix_boolean mips_elf_sort_hash_table(kix *output, kix_link_info *info);
kix_boolean mips_elf_sort_hash_table_f(mips_elf_link_hash_entry *h, void *data);
kix_boolean mips_elf_create_procedure_table(void *handle, kix *output, kix_link_info *info, asection *s,
                                            ecoff_debug_info *debug);
// Steps of the final link: the OR of the inputs' register masks, the merge
// (relocatable link) or removal (final link) of a small-data table, the
// .mdebug external records of an input's defined globals, and the
// procedure records and names of .rtproc from the accumulated tables.
kix_boolean mips_elf_merge_reginfo(kix *output, asection *o, Elf32_RegInfo *reginfo);
kix_boolean mips_elf_merge_gptab(kix *output, kix_link_info *info, asection *o);
void mips_elf_take_input_externals(kix_link_info *info, kix *input, ecoff_debug_info *input_debug,
                                   const ecoff_debug_swap *swap);
// The procedure and symbol tables are passed in external form, so swap is needed to read each
// record. The buffers carry no lengths; count, symcount and sssize are the limits for indexes and
// string offsets taken from them.
kix_boolean mips_elf_fill_procedure_table(kix *output, asection *s, const ecoff_debug_swap *swap,
                                          const kix_byte *epdr, long count, const kix_byte *esym,
                                          long symcount, const char *ss, long sssize);

// ---------------------------------------------------------------------------
// Dynamic symbol adjustment and section sizing.
void mips_elf_allocate_dynamic_relocations(kix *akix, kix_link_info *info, unsigned int n);
kix_boolean _kix_mips_elf_adjust_dynamic_symbol(kix_link_info *info, elf_link_hash_entry *h);
kix_boolean _kix_mips_elf_always_size_sections(kix *output, kix_link_info *info);
kix_boolean _kix_mips_elf_size_dynamic_sections(kix *output, kix_link_info *info);
// Takes the plain ELF entry, so it suits the generic ELF walk and not mips_elf_link_hash_traverse;
// MIPS fields can be reached by cast because root is the first member.
kix_boolean allocate_dynrelocs(elf_link_hash_entry *h, void *data);
unsigned int count_section_dynsyms(kix *output, kix_link_info *info);

#endif
