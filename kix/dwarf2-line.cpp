// The DWARF line-number program of a unit: decoding it into sorted,
// non-overlapping sequences of rows, full file names, and the lookup of the
// row that covers an address.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dwarf2-reader.h"

namespace {

// The header of a line program as read.
struct line_head {
  kix_vma total_length;
  unsigned short version;
  kix_vma prologue_length;
  unsigned char minimum_instruction_length;
  unsigned char maximum_ops_per_insn;
  unsigned char default_is_stmt;
  // Signed, so that a special opcode can move the line backwards. line_range is the number of
  // distinct line steps such an opcode can encode, and both serve run_sequence.
  int line_base;
  unsigned char line_range;
  unsigned char opcode_base;
  // Indexed by opcode number, with slot 0 unused by the header itself. It lives in the pool of the
  // kix, so nothing here frees it.
  unsigned char *standard_opcode_lengths;
};

// Directory and file arrays grow this many entries at a time.
constexpr unsigned int file_alloc_chunk = 5;

// The copy comes from kix_malloc and belongs to the caller; null means memory ran out.
char *heap_copy(const char *s) {
  std::size_t len = std::strlen(s) + 1;
  char *copy = static_cast<char *>(kix_malloc(len));
  if (copy != nullptr) std::memcpy(copy, s, len);
  return copy;
}

// A drive letter counts as absolute even without a slash after it, so "c:x" passes. The test for
// an empty name keeps name[1] from being read past the terminator.
bool is_absolute_path(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// Only the pointer is stored, so the string must outlive the table. The count going up by one at a
// time is what makes the modulo test a test for a full array: at 0, 5, 10 and so on there is no
// free slot left.
bool add_dir(struct line_info_table *table, const char *dir) {
  if (table->num_dirs % file_alloc_chunk == 0) {
    void *grown = kix_realloc(table->dirs, (table->num_dirs + file_alloc_chunk) * sizeof(const char *));
    if (grown == nullptr) return false;
    table->dirs = static_cast<const char **>(grown);
  }
  table->dirs[table->num_dirs++] = dir;
  return true;
}

// One file entry: name (already read), directory index, time and size.
bool add_file(struct line_info_table *table, const char *name, kix_cursor &c) {
  unsigned int dir = static_cast<unsigned int>(c.uleb128());
  unsigned int time = static_cast<unsigned int>(c.uleb128());
  unsigned int size = static_cast<unsigned int>(c.uleb128());
  // All three operands are read before the table is touched, so a truncated entry leaves no
  // half-filled file behind.
  if (!c.ok) return false;
  // files and full_names share one index and one capacity and must grow together. With 5 files
  // present, the sixth makes both 10 long. num_files goes up only after both calls succeed, so a
  // failure of the second leaves the count right for both.
  if (table->num_files % file_alloc_chunk == 0) {
    void *grown = kix_realloc(table->files, (table->num_files + file_alloc_chunk) * sizeof(struct fileinfo));
    if (grown == nullptr) return false;
    table->files = static_cast<struct fileinfo *>(grown);
    grown = kix_realloc(table->full_names, (table->num_files + file_alloc_chunk) * sizeof(const char *));
    if (grown == nullptr) return false;
    table->full_names = static_cast<const char **>(grown);
  }
  // Null means the full name is not made yet; table_file_name fills it on demand. The slot has to
  // be cleared here because growing the array does not initialise it.
  table->full_names[table->num_files] = nullptr;
  struct fileinfo &f = table->files[table->num_files++];
  // An empty name can only come from DW_LNE_define_file, as the header's file list stops at one.
  // Stored as null, it still takes up a file number, so later numbers keep their meaning.
  f.name = name != nullptr && *name != '\0' ? name : nullptr;
  f.dir = dir;
  f.time = time;
  f.size = size;
  return true;
}

}  // namespace

// A row while the program is read, in the chain of its sequence that runs
// from the highest row down.
struct line_info {
  struct line_info *prev_line;
  kix_vma address;
  std::uint32_t file;
  unsigned int line;
  unsigned int column;
  unsigned int discriminator;
  // Orders rows that share an address, when one instruction holds several operations.
  unsigned char op_index;
  unsigned char end_sequence;
};

// A sequence while the program is read; the newest stands first.
struct pending_sequence {
  kix_vma low_pc;
  struct pending_sequence *prev_sequence;
  // The highest row, from which the others are reached through prev_line. Its address is the
  // exclusive end of the sequence.
  struct line_info *last_line;
};

// Records that stay where they are made, in blocks that double in size.
template <class T>
struct record_blocks {
  // Growth of the vector moves only the owning pointers, not the arrays, so the raw links between
  // rows and sequences stay valid.
  std::vector<std::unique_ptr<T[]>> blocks;
  std::size_t block_size = 0;
  std::size_t used = 0;  // in the last block
  // The record comes back with its fields unset, and the caller has to fill each one. Both
  // counters start at 0, so the first call makes a block of 64; later blocks hold 128, 256 and so
  // on up to 4096.
  T *make() {
    if (used == block_size) {
      block_size = block_size == 0 ? 64 : std::min<std::size_t>(block_size * 2, 4096);
      blocks.emplace_back(new T[block_size]);
      used = 0;
    }
    return &blocks.back()[used++];
  }
};

// The rows and sequences while the program is read.  When the table is
// sorted, each sequence's rows are laid out in the pool in ascending order
// and the builder goes.
struct line_builder {
  record_blocks<line_info> rows;
  record_blocks<pending_sequence> sequence_records;
  struct pending_sequence *sequences = nullptr;  // the newest
  unsigned int num_sequences = 0;
  // A hint into the newest sequence: add_line_info first tries to link an out-of-order row
  // directly below this one.
  struct line_info *lcl_head = nullptr;  // where the last row out of order went
};

namespace {

// Whether row A sorts after row B.
bool new_line_sorts_after(const struct line_info *a, const struct line_info *b) {
  // Address decides first, then op_index. With both equal, an ordinary row sorts after one that
  // ends a sequence. Two rows equal in all three sort after neither, which is how add_line_info
  // can treat them as the same place.
  return a->address > b->address ||
         (a->address == b->address &&
          (a->op_index > b->op_index || (a->op_index == b->op_index && a->end_sequence < b->end_sequence)));
}

void free_builder(struct line_info_table *table) {
  // Deleting the builder frees all rows and pending sequences at once. Finished sequences do not
  // point into it, since lay_out_rows copies what they need.
  delete table->builder;
  table->builder = nullptr;
}

// One sequence's rows in ascending order, the chain from its last row
// reversed, in the pool.
bool lay_out_rows(kix *akix, const struct pending_sequence &pending, struct line_sequence *seq) {
  // The chain can only be walked downwards, so one pass counts the rows and a second fills the
  // array from its end: with 3 rows, slots 2, 1 and 0. Column and op_index are not carried over,
  // as order alone now expresses the latter.
  unsigned int count = 0;
  for (const struct line_info *row = pending.last_line; row != nullptr; row = row->prev_line) count++;
  auto rows = static_cast<struct line_row *>(kix_alloc2(akix, count, sizeof(struct line_row)));
  if (rows == nullptr) return false;
  unsigned int i = count;
  for (const struct line_info *row = pending.last_line; row != nullptr; row = row->prev_line)
    rows[--i] = {row->address, row->file, row->line, row->discriminator, row->end_sequence};
  // This start may have been raised by the overlap pass. Rows below it stay in the array, and the
  // lookup relies on low_pc, not on the first row, to exclude addresses before it.
  seq->low_pc = pending.low_pc;
  seq->rows = rows;
  seq->num_rows = count;
  return true;
}

// Sorts the sequences read and removes overlaps: a sequence inside an
// earlier one is dropped, one that reaches past it starts where the earlier
// one ends.  The kept ones go to the pool as arrays of rows.
bool sort_line_sequences(struct line_info_table *table) {
  struct line_builder *builder = table->builder;
  table->sequences = nullptr;
  table->num_sequences = 0;
  // A program without rows is a success with an empty table, not an error.
  if (builder == nullptr || builder->num_sequences == 0) return true;
  unsigned int num = builder->num_sequences;
  std::vector<struct pending_sequence> sequences;
  sequences.reserve(num);
  for (struct pending_sequence *seq = builder->sequences; seq != nullptr && sequences.size() < num;
       seq = seq->prev_sequence)
    sequences.push_back(*seq);
  // Among sequences with the same start the longest comes first, so the shorter ones are then seen
  // as lying inside it and dropped.
  std::sort(sequences.begin(), sequences.end(), [](const pending_sequence &a, const pending_sequence &b) {
    if (a.low_pc != b.low_pc) return a.low_pc < b.low_pc;
    if (a.last_line->address != b.last_line->address) return a.last_line->address > b.last_line->address;
    return a.last_line->op_index > b.last_line->op_index;
  });
  kix_vma last_high = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sequences.size(); i++) {
    // last_high is the exclusive end of the last kept sequence. Given 0x10-0x40, 0x20-0x30 and
    // 0x30-0x50, the second ends below 0x40 and is dropped, and the third is trimmed to 0x40-0x50.
    // The binary search in the lookup depends on the disjoint ranges this gives.
    if (sequences[i].low_pc < last_high) {
      if (sequences[i].last_line->address <= last_high) continue;
      sequences[i].low_pc = last_high;
    }
    last_high = sequences[i].last_line->address;
    if (kept < i) sequences[kept] = sequences[i];
    kept++;
  }
  // The table gets the array only once every sequence is laid out; until then it keeps its count
  // of 0, so a failure exposes no partial result.
  auto laid_out =
      static_cast<struct line_sequence *>(kix_alloc2(table->akix, kept, sizeof(struct line_sequence)));
  if (laid_out == nullptr) return false;
  for (std::size_t i = 0; i < kept; i++)
    if (!lay_out_rows(table->akix, sequences[i], &laid_out[i])) return false;
  table->sequences = laid_out;
  table->num_sequences = static_cast<unsigned int>(kept);
  return true;
}

bool read_line_head(kix_cursor &c, struct line_head *lh, kix *akix, unsigned int offset_size) {
  lh->version = c.get16();
  if (!c.ok) return false;
  if (lh->version < 2 || lh->version > 4) {
    (*_kix_error_handler)(_("Dwarf Error: Unhandled .debug_line version %d."), static_cast<int>(lh->version));
    kix_set_error(kix_error_bad_value);
    return false;
  }
  lh->prologue_length = c.getn(offset_size);
  lh->minimum_instruction_length = c.get8();
  // Versions 2 and 3 have no such field. The value 1 makes advance_address use plain address
  // steps.
  lh->maximum_ops_per_insn = 1;
  if (lh->version >= 4) {
    lh->maximum_ops_per_insn = c.get8();
    // advance_address divides by this value, so zero must be refused. Testing c.ok first keeps a
    // truncated header from drawing this message.
    if (c.ok && lh->maximum_ops_per_insn == 0) {
      (*_kix_error_handler)(_("Dwarf Error: Invalid maximum operations per instruction."));
      kix_set_error(kix_error_bad_value);
      return false;
    }
  }
  lh->default_is_stmt = c.get8();
  lh->line_base = c.gets8();
  lh->line_range = c.get8();
  lh->opcode_base = c.get8();
  // The header gives lengths for opcodes 1 to opcode_base - 1, so a base of 13 means 12 bytes. At
  // least one slot is allocated because slot 0 is written even when the base is 0.
  unsigned int count = lh->opcode_base != 0 ? lh->opcode_base : 1;
  lh->standard_opcode_lengths = static_cast<unsigned char *>(kix_alloc(akix, count));
  if (lh->standard_opcode_lengths == nullptr) return false;
  lh->standard_opcode_lengths[0] = 1;
  for (unsigned int i = 1; i < lh->opcode_base; i++) lh->standard_opcode_lengths[i] = c.get8();
  return c.ok;
}

// Each list ends with an empty string, and the directories must be read first because that is
// their order in the section. Afterwards the cursor stands at the first opcode, where
// decode_line_info goes on.
bool read_dir_and_file_tables(kix_cursor &c, struct line_info_table *table) {
  while (true) {
    const char *dir = c.cstr();
    if (dir == nullptr) return false;
    if (*dir == '\0') break;
    if (!add_dir(table, dir)) return false;
  }
  while (true) {
    const char *name = c.cstr();
    if (name == nullptr) return false;
    if (*name == '\0') break;
    if (!add_file(table, name, c)) return false;
  }
  return true;
}

void mangled_line_section() {
  (*_kix_error_handler)(_("Dwarf Error: mangled line number section."));
  kix_set_error(kix_error_bad_value);
}

// The registers of the line-program state machine.
struct line_state {
  kix_vma address = 0;
  unsigned char op_index = 0;
  // A code as made by file_code. 0 stays only while no file has been selected, and the lookup then
  // gives no name.
  std::uint32_t file = 0;
  unsigned int line = 1;
  unsigned int column = 0;
  unsigned int discriminator = 0;
  // Starting low_pc at the maximum and high_pc at 0 lets the first row set both.
  kix_vma low_pc = ~static_cast<kix_vma>(0);
  kix_vma high_pc = 0;
};

void advance_address(line_state &st, const line_head &lh, std::uint64_t operation_advance) {
  if (lh.maximum_ops_per_insn == 1) {
    st.address += operation_advance * lh.minimum_instruction_length;
  } else {
    // The operation count carries over into whole instructions. With 4 operations per instruction,
    // op_index 3 and an advance of 6, k is 9: the address moves by 2 instructions and op_index
    // becomes 1.
    std::uint64_t k = st.op_index + operation_advance;
    st.address += (k / lh.maximum_ops_per_insn) * lh.minimum_instruction_length;
    st.op_index = static_cast<unsigned char>(k % lh.maximum_ops_per_insn);
  }
}

void widen(line_state &st) {
  if (st.address < st.low_pc) st.low_pc = st.address;
  if (st.address > st.high_pc) st.high_pc = st.address;
}

bool add_row(struct line_info_table *table, line_state &st, int end_sequence) {
  if (!add_line_info(table, st.address, st.op_index, st.file, st.line, st.column, st.discriminator,
                     end_sequence))
    return false;
  // A discriminator applies to one row only. The range is widened after the row is stored, so it
  // covers addresses that have rows, not those merely passed through.
  st.discriminator = 0;
  widen(st);
  return true;
}

// The code of file FILE for the rows naming it, its name made (and the
// message for a number the table does not have given) as the program goes.
std::uint32_t file_code(struct line_info_table *table, unsigned int file) {
  // Called for its effects, with the result ignored. The number is judged against the files known
  // at this point, so a file defined later does not change rows already coded.
  table_file_name(table, file);
  return file != 0 && file <= table->num_files ? file : unknown_file_code;
}

const char unknown_file[] = "<unknown>";

// The name of the file a row's code names.
const char *row_file_name(const struct line_info_table *table, std::uint32_t code) {
  if (code == 0) return nullptr;
  // Besides the unknown code, this bounds the index into full_names, which has num_files entries.
  if (code == unknown_file_code || code > table->num_files) return unknown_file;
  return table->full_names[code - 1];
}

enum class seq_result { more, ended, failed };

seq_result run_extended_op(kix_cursor &c, struct comp_unit *unit, struct line_info_table *table,
                           line_state &st) {
  // The length counts the sub-opcode byte too. It is used only to skip the vendor operation; the
  // other operations are read by their own format.
  std::uint64_t length = c.uleb128();
  unsigned int sub_op = c.get8();
  if (!c.ok) return seq_result::failed;
  switch (sub_op) {
    case DW_LNE_end_sequence:
      // The closing row must be added first, since add_row widens the range to the end address
      // that arange_add then records for the unit.
      if (!add_row(table, st, 1)) return seq_result::failed;
      if (!arange_add(unit, &unit->arange, st.low_pc, st.high_pc)) return seq_result::failed;
      return seq_result::ended;
    case DW_LNE_set_address:
      st.address = read_address(unit, c);
      // A new address starts at an instruction's first operation.
      st.op_index = 0;
      break;
    case DW_LNE_define_file: {
      const char *name = c.cstr();
      if (name == nullptr || !add_file(table, name, c)) return seq_result::failed;
      break;
    }
    case DW_LNE_set_discriminator:
      st.discriminator = static_cast<unsigned int>(c.uleb128());
      break;
    // One byte of the length is already consumed, hence length - 1. The cap at one byte more than
    // is left makes an oversized length fail in skip instead of being cut down by the cast to
    // size_t.
    case DW_LNE_lo_user:
      // A vendor operation: its operands are skipped.
      if (length == 0 || !c.skip(static_cast<std::size_t>(std::min<std::uint64_t>(length - 1, c.left() + 1))))
        return seq_result::failed;
      break;
    default:
      mangled_line_section();
      return seq_result::failed;
  }
  return c.ok ? seq_result::more : seq_result::failed;
}

// One sequence, from its first opcode to its end (or the end of the
// program).
seq_result run_sequence(kix_cursor &c, struct comp_unit *unit, struct line_info_table *table,
                        const line_head &lh) {
  // Fresh registers for each sequence: nothing but the file table carries over from the one
  // before.
  line_state st;
  // The state machine starts at file 1, if the table has one.
  if (table->num_files != 0) st.file = file_code(table, 1);
  seq_result result = seq_result::more;
  while (result == seq_result::more && !c.at_end()) {
    unsigned int op = c.get8();
    // Tested before the switch, so opcode_base decides what is special. A base of 10 turns opcodes
    // from 10 up into special ones even where a later standard gives them another meaning.
    if (op >= lh.opcode_base) {
      // A special opcode: advance address and line, then add a row.
      if (lh.line_range == 0) {
        mangled_line_section();
        result = seq_result::failed;
        break;
      }
      // With opcode_base 13, line_base -5 and line_range 14, opcode 75 gives adj 62: the address
      // advances by 62 / 14 = 4 operations and the line by -5 + 62 % 14 = 1.
      unsigned int adj = op - lh.opcode_base;
      advance_address(st, lh, adj / lh.line_range);
      st.line += static_cast<unsigned int>(lh.line_base + static_cast<int>(adj % lh.line_range));
      if (!add_row(table, st, 0)) result = seq_result::failed;
      continue;
    }
    switch (op) {
      case DW_LNS_extended_op:
        result = run_extended_op(c, unit, table, st);
        break;
      case DW_LNS_copy:
        if (!add_row(table, st, 0)) result = seq_result::failed;
        break;
      case DW_LNS_advance_pc:
        advance_address(st, lh, c.uleb128());
        break;
      case DW_LNS_advance_line:
        // A negative step works through unsigned wraparound.
        st.line += static_cast<unsigned int>(c.sleb128());
        break;
      case DW_LNS_set_file: {
        unsigned int file = static_cast<unsigned int>(c.uleb128());
        st.file = file_code(table, file);
        break;
      }
      case DW_LNS_set_column:
        st.column = static_cast<unsigned int>(c.uleb128());
        break;
      // Neither flag is tracked, and these opcodes have no operands to skip.
      case DW_LNS_negate_stmt:
      case DW_LNS_set_basic_block:
        break;
      case DW_LNS_const_add_pc:
        if (lh.line_range == 0) {
          mangled_line_section();
          result = seq_result::failed;
          break;
        }
        // The address step of special opcode 255, without a row or a line change. With opcode_base
        // 13 and line_range 14 that is 242 / 14 = 17 operations.
        advance_address(st, lh, (255u - lh.opcode_base) / lh.line_range);
        break;
      case DW_LNS_fixed_advance_pc:
        // The operand is a plain byte count and, unlike the other advances, is not scaled by
        // minimum_instruction_length.
        st.address += c.get16();
        st.op_index = 0;
        break;
      default:
        // An opcode not handled above is stepped over using the operand count from the header. The
        // index is in range because op is below opcode_base here.
        for (unsigned int i = 0; i < lh.standard_opcode_lengths[op]; i++) c.uleb128();
        break;
    }
    // One check covers the operand reads of all the cases above. Special opcodes bypass it, having
    // no operands.
    if (result == seq_result::more && !c.ok) result = seq_result::failed;
  }
  // A program cut short ends its last sequence without the closing row.
  return result == seq_result::failed ? result : seq_result::ended;
}

}  // namespace

// Frees the heap arrays only; the table, its full names and its rows are pool memory. Pointers and
// counts are reset together, so a second call does nothing.
void free_line_table_arrays(struct line_info_table *table) {
  if (table == nullptr) return;
  std::free(table->files);
  table->files = nullptr;
  std::free(table->full_names);
  table->full_names = nullptr;
  table->num_files = 0;
  std::free(table->dirs);
  table->dirs = nullptr;
  table->num_dirs = 0;
}

// Builds comp_dir/subdir/name and leaves out what is missing or overridden. With comp_dir "/src"
// and file "a.c", directory "lib" gives "/src/lib/a.c", while "/usr/include" gives
// "/usr/include/a.c". The caller frees the result; null means no memory.
char *concat_filename(struct line_info_table *table, unsigned int file) {
  if (file == 0 || file > table->num_files) {
    if (file != 0) (*_kix_error_handler)(_("Dwarf Error: mangled line number section (bad file number)."));
    return heap_copy("<unknown>");
  }
  const struct fileinfo &f = table->files[file - 1];
  // An entry defined with an empty name names no file.
  if (f.name == nullptr) return heap_copy("<unknown>");
  if (is_absolute_path(f.name)) return heap_copy(f.name);

  // Directory numbers start at 1. Number 0, and one beyond the table, leaves just the compilation
  // directory.
  const char *subdir = f.dir != 0 && f.dir <= table->num_dirs ? table->dirs[f.dir - 1] : nullptr;
  const char *base = nullptr;
  if (subdir == nullptr || !is_absolute_path(subdir)) base = table->comp_dir;
  // Without a usable comp_dir the subdirectory becomes the base. Clearing subdir keeps it from
  // being added twice.
  if (base == nullptr) {
    base = subdir;
    subdir = nullptr;
  }
  if (base == nullptr) return heap_copy(f.name);
  std::size_t len =
      std::strlen(base) + 1 + std::strlen(f.name) + 1 + (subdir != nullptr ? std::strlen(subdir) + 1 : 0);
  char *name = static_cast<char *>(kix_malloc(len));
  if (name == nullptr) return nullptr;
  if (subdir != nullptr)
    std::snprintf(name, len, "%s/%s/%s", base, subdir, f.name);
  else
    std::snprintf(name, len, "%s/%s", base, f.name);
  return name;
}

const char *table_file_name(struct line_info_table *table, unsigned int file) {
  const bool known = file != 0 && file <= table->num_files;
  if (known && table->full_names[file - 1] != nullptr) return table->full_names[file - 1];
  // Called even for an unknown number, because it gives the error message.
  kix_unique_ptr<char> name(concat_filename(table, file));
  if (!known) return unknown_file;
  if (name == nullptr) return nullptr;
  // The heap string is copied to the pool so that callers can hold the name without freeing it. A
  // failed copy is not cached, so a later call tries again.
  std::size_t len = std::strlen(name.get()) + 1;
  char *copy = static_cast<char *>(kix_alloc(table->akix, len));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, name.get(), len);
  if (known) table->full_names[file - 1] = copy;
  return copy;
}

kix_boolean add_line_info(struct line_info_table *table, kix_vma address, unsigned char op_index,
                          std::uint32_t file, unsigned int line, unsigned int column,
                          unsigned int discriminator, int end_sequence) {
  // Compilers mostly emit rows in ascending order, so the cheap cases are tried first and the walk
  // down the chain last. The order of the tests matters: the ones after the new-sequence case rely
  // on an open sequence with a last row.
  struct line_builder *b = table->builder;
  if (b == nullptr) {
    b = new (std::nothrow) line_builder;
    if (b == nullptr) return false;
    table->builder = b;
  }
  struct line_info *info = b->rows.make();
  info->prev_line = nullptr;
  info->address = address;
  info->op_index = op_index;
  info->file = file;
  info->line = line;
  info->column = column;
  info->discriminator = discriminator;
  info->end_sequence = static_cast<unsigned char>(end_sequence != 0);

  struct pending_sequence *seq = b->sequences;
  if (seq != nullptr && seq->last_line->address == address && seq->last_line->op_index == op_index &&
      seq->last_line->end_sequence == info->end_sequence) {
    // A second row at the same place replaces the first.
    if (b->lcl_head == seq->last_line) b->lcl_head = info;
    // The replaced row drops out of the chain but stays in its block until the builder goes. The
    // hint had to move along, or later rows would be linked below a row no longer in the chain.
    info->prev_line = seq->last_line->prev_line;
    seq->last_line = info;
  } else if (seq == nullptr || seq->last_line->end_sequence) {
    seq = b->sequence_records.make();
    seq->low_pc = address;
    seq->prev_sequence = b->sequences;
    seq->last_line = info;
    // The old hint belongs to the previous sequence, and inserting there would mix the two.
    b->lcl_head = info;
    b->sequences = seq;
    b->num_sequences++;
  } else if (new_line_sorts_after(info, seq->last_line)) {
    info->prev_line = seq->last_line;
    seq->last_line = info;
    if (b->lcl_head == nullptr) b->lcl_head = info;
  } else if (!new_line_sorts_after(info, b->lcl_head) &&
             (b->lcl_head->prev_line == nullptr || new_line_sorts_after(info, b->lcl_head->prev_line))) {
    // Right below the hint: a run of rows below an earlier one costs no walk.
    info->prev_line = b->lcl_head->prev_line;
    b->lcl_head->prev_line = info;
  } else {
    // li2 stays directly above li1 while both move down until the new row fits between them.
    // Adding 0x30 to 0x10, 0x20, 0x40 stops at once, with li2 at 0x40. If li1 runs out, the new
    // row becomes the lowest.
    struct line_info *li2 = seq->last_line;
    struct line_info *li1 = li2->prev_line;
    while (li1 != nullptr) {
      if (!new_line_sorts_after(info, li2) && new_line_sorts_after(info, li1)) break;
      li2 = li1;
      li1 = li1->prev_line;
    }
    b->lcl_head = li2;
    info->prev_line = b->lcl_head->prev_line;
    b->lcl_head->prev_line = info;
    if (address < seq->low_pc) seq->low_pc = address;
  }
  return true;
}

struct line_info_table *decode_line_info(struct comp_unit *unit, struct dwarf2_debug *stash) {
  kix *akix = unit->akix;
  if (!read_section(akix, &stash->debug_sections[debug_line], stash->syms, unit->line_offset,
                    &stash->dwarf_line_buffer, &stash->dwarf_line_size, &stash->refused[debug_line]))
    return nullptr;
  auto table = static_cast<struct line_info_table *>(kix_zalloc(akix, sizeof(struct line_info_table)));
  if (table == nullptr) return nullptr;
  table->akix = akix;
  table->comp_dir = unit->comp_dir;

  kix_cursor section(stash->dwarf_line_buffer, static_cast<std::size_t>(stash->dwarf_line_size),
                     unit_is_big_endian(unit));
  section.seek(unit->line_offset);
  unsigned int offset_size;
  kix_vma length = read_initial_length(section, unit->addr_size == 8, &offset_size);
  // The program ends where its length says, or at the end of the section.
  kix_cursor c = section.sub(static_cast<std::size_t>(std::min<kix_vma>(length, section.left())));

  line_head lh{};
  lh.total_length = length;
  // The reads must run in this order, as each leaves the shared cursor where the next begins. A
  // failed length read stops the chain before the header is touched.
  bool ok = section.ok && read_line_head(c, &lh, akix, offset_size) && read_dir_and_file_tables(c, table);
  while (ok && !c.at_end()) ok = run_sequence(c, unit, table, lh) != seq_result::failed;
  if (ok) ok = sort_line_sequences(table);
  // Needed on success and failure alike, since the builder is on the heap and not in the pool.
  free_builder(table);
  if (!ok) {
    // An out-of-memory error is kept for the caller; any other failure is reported as bad data.
    if (kix_get_error() != kix_error_no_memory) kix_set_error(kix_error_bad_value);
    free_line_table_arrays(table);
    return nullptr;
  }
  return table;
}

kix_boolean lookup_address_in_line_info_table(struct line_info_table *table, kix_vma addr,
                                              const char **filename_ptr, unsigned int *linenumber_ptr,
                                              unsigned int *discriminator_ptr) {
  // The search can also end with seq at the last sequence probed without a match, so its range is
  // tested again after the loop.
  struct line_sequence *seq = nullptr;
  unsigned int low = 0, high = table->num_sequences;
  while (low < high) {
    unsigned int mid = (low + high) / 2;
    seq = &table->sequences[mid];
    if (addr < seq->low_pc)
      high = mid;
    else if (addr >= seq->rows[seq->num_rows - 1].address)
      low = mid + 1;
    else
      break;
  }
  if (seq != nullptr && addr >= seq->low_pc && addr < seq->rows[seq->num_rows - 1].address) {
    // The highest row whose address is not above ADDR: the first one the
    // walk down from the newest row would meet.
    const struct line_row *first = seq->rows;
    const struct line_row *last = first + seq->num_rows - 1;
    // Finds the first row above ADDR; the one before it covers ADDR. With rows at 0x10, 0x14 and
    // 0x20, address 0x16 finds 0x20 and so uses the row at 0x14. Of several rows at one address
    // the last is taken.
    const struct line_row *after = std::upper_bound(
        first, last + 1, addr, [](kix_vma a, const struct line_row &row) { return a < row.address; });
    // A row that ends a sequence covers no code, even when it stands below other rows in the
    // array.
    if (after != first && after - 1 != last && !after[-1].end_sequence) {
      const struct line_row &row = after[-1];
      *filename_ptr = row_file_name(table, row.file);
      *linenumber_ptr = row.line;
      // The discriminator is optional for the caller; the file name and line pointers are not.
      if (discriminator_ptr != nullptr) *discriminator_ptr = row.discriminator;
      return true;
    }
  }
  *filename_ptr = nullptr;
  // On a miss only the file name is cleared; the line number and discriminator keep what the
  // caller had in them.
  return false;
}
