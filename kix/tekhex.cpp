// Tektronix extended hex: the "tekhex" vector.  The whole file is read at
// recognition: data records fill a sparse memory image of 8 KiB chunks, and
// symbol records create the sections (with their ranges) and the symbols.
// Writing produces data records from the chunks, a range record per section,
// a record per symbol and a fixed termination record.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libkix.h"
#include "libtether.h"
#include "safe-ctype.h"

namespace {

constexpr unsigned int chunk_bits = 13;
constexpr kix_vma chunk_size = kix_vma{1} << chunk_bits;  // 8192 bytes per chunk
constexpr kix_vma chunk_mask = chunk_size - 1;
// The step that walks a section's range when chunks are made up front; any
// step below the chunk size visits every chunk the range touches.
constexpr kix_vma chunk_step = chunk_size - 1;

// Bytes per written data record.
constexpr unsigned int data_record_bytes = 32;

// The longest payload a record can carry: its two-digit length counts the
// five characters after the "%" too.
constexpr int max_payload = 255;

}  // namespace

// One chunk of the memory image.
struct data_struct {
  char chunk_data[chunk_size];
  char chunk_init[chunk_size];  // 1 where the byte holds data
  kix_vma vma;                  // a multiple of the chunk size
  struct data_struct *next;
};

// A library symbol and the link of the list of symbols read.
struct tekhex_symbol_struct {
  asymbol symbol;
  struct tekhex_symbol_struct *prev;
};
typedef struct tekhex_symbol_struct tekhex_symbol_type;

struct tekhex_data_list_struct;

struct tekhex_data_struct {
  struct tekhex_data_list_struct *head;  // kept empty by this back end
  unsigned int type;
  tekhex_symbol_type *symbols;  // most recent first
  struct data_struct *data;     // chunks, most recently created first
  struct data_struct *hint;     // the chunk found last, tried first
};

namespace {

// The characters' values in a record checksum.
struct sum_table {
  unsigned char v[256];
};

constexpr sum_table make_sum_block() {
  sum_table t{};
  for (int c = '0'; c <= '9'; ++c) t.v[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'A'; c <= 'Z'; ++c) t.v[c] = static_cast<unsigned char>(c - 'A' + 10);
  t.v['$'] = 36;
  t.v['%'] = 37;
  t.v['.'] = 38;
  t.v['_'] = 39;
  for (int c = 'a'; c <= 'z'; ++c) t.v[c] = static_cast<unsigned char>(c - 'a' + 40);
  return t;
}

constexpr sum_table sum_block = make_sum_block();

struct tekhex_data_struct *tdata_of(kix *akix) {
  return akix->tdata.tekhex_data;
}

// The chunk that holds ADDR; made (zeroed, at the head of the list) when
// CREATE is set and there is none.
struct data_struct *find_chunk(kix *akix, kix_vma addr, bool create) {
  struct tekhex_data_struct *tdata = tdata_of(akix);
  kix_vma base = addr & ~chunk_mask;
  if (tdata->hint != nullptr && tdata->hint->vma == base) return tdata->hint;
  struct data_struct *d = tdata->data;
  while (d != nullptr && d->vma != base) d = d->next;
  if (d == nullptr && create) {
    d = static_cast<struct data_struct *>(kix_zalloc(akix, sizeof(struct data_struct)));
    if (d == nullptr) return nullptr;
    d->next = tdata->data;
    d->vma = base;
    tdata->data = d;
  }
  if (d != nullptr) tdata->hint = d;
  return d;
}

// A length digit n (0 meaning 16) whose n characters lie inside the record.
bool get_length(const char *&src, const char *end, unsigned int *lenp) {
  if (src >= end || !hex_p(*src)) return false;
  unsigned int len = hex_value(*src++);
  if (len == 0) len = 16;
  if (static_cast<std::size_t>(end - src) < len) return false;
  *lenp = len;
  return true;
}

// A number: a length digit n, then n hex digits.
bool getvalue(const char *&src, const char *end, kix_vma *valuep) {
  unsigned int len;
  if (!get_length(src, end, &len)) return false;
  kix_vma value = 0;
  for (unsigned int i = 0; i < len; ++i, ++src) {
    if (!hex_p(*src)) return false;
    value = (value << 4) | hex_value(*src);
  }
  *valuep = value;
  return true;
}

// A name: a length digit n, then n characters of any kind.
bool getsym(char dst[17], const char *&src, const char *end, unsigned int *lenp) {
  unsigned int len;
  if (!get_length(src, end, &len)) return false;
  std::memcpy(dst, src, len);
  dst[len] = '\0';
  src += len;
  *lenp = len;
  return true;
}

char *pool_copy(kix *akix, const char *s, std::size_t len) {
  char *copy = static_cast<char *>(kix_alloc(akix, len + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s, len + 1);
  return copy;
}

asymbol *tekhex_make_empty_symbol(kix *akix) {
  tekhex_symbol_type *n = static_cast<tekhex_symbol_type *>(kix_zalloc(akix, sizeof(tekhex_symbol_type)));
  if (n == nullptr) return nullptr;
  n->symbol.the_kix = akix;
  n->prev = nullptr;
  return &n->symbol;
}

// A data record: an address, then a byte per pair of digits.
bool read_data_record(kix *akix, const char *src, const char *end) {
  kix_vma addr;
  if (!getvalue(src, end, &addr)) return false;
  while (src < end) {
    // A lone digit at the end is half a byte: the record is damaged.
    if (end - src < 2) return false;
    kix_cursor digits(src, 2, true);
    unsigned int byte = _kix_hex_byte(digits);
    struct data_struct *d = find_chunk(akix, addr, true);
    if (d == nullptr) return false;
    d->chunk_data[addr & chunk_mask] = static_cast<char>(byte);
    d->chunk_init[addr & chunk_mask] = 1;
    ++addr;
    src += 2;
  }
  return true;
}

// The section a symbol record names.  The standard sections (an absolute
// symbol's "*ABS*") are shared by every descriptor and are used as they are.
asection *section_named(kix *akix, const char *sym, unsigned int len) {
  asection *section = kix_get_section_by_name(akix, sym);
  if (section != nullptr) return section;
  for (asection &std_sec : _kix_std_section)
    if (std::strcmp(sym, std_sec.name) == 0) return &std_sec;
  char *name = pool_copy(akix, sym, len);
  if (name == nullptr) return nullptr;
  return kix_make_section(akix, name);
}

bool read_symbol_entry(kix *akix, asection *section, char kind, const char *&src, const char *end) {
  asymbol *sym = tekhex_make_empty_symbol(akix);
  if (sym == nullptr) return false;
  tekhex_symbol_type *new_symbol = reinterpret_cast<tekhex_symbol_type *>(sym);
  struct tekhex_data_struct *tdata = tdata_of(akix);
  ++akix->symcount;
  akix->flags |= HAS_SYMS;
  new_symbol->prev = tdata->symbols;
  tdata->symbols = new_symbol;

  char name[17];
  unsigned int len;
  if (!getsym(name, src, end, &len)) return false;
  sym->name = pool_copy(akix, name, len);
  if (sym->name == nullptr) return false;
  sym->section = section;
  sym->flags = kind <= '4' ? KIX_SYM_GLOBAL : KIX_SYM_LOCAL;
  kix_vma val;
  if (!getvalue(src, end, &val)) return false;
  sym->value = val - section->vma;
  return true;
}

// A symbol record: a section name, then range entries and symbols.
bool read_symbol_record(kix *akix, const char *src, const char *end) {
  char sym[17];
  unsigned int len;
  if (!getsym(sym, src, end, &len)) return false;
  asection *section = section_named(akix, sym, len);
  if (section == nullptr) return false;
  while (src < end) {
    char kind = *src++;
    switch (kind) {
      case '1': {
        // A range never lands on a shared standard section.
        if (kix_is_const_section(section)) return false;
        kix_vma vma, last;
        if (!getvalue(src, end, &vma) || !getvalue(src, end, &last)) return false;
        section->vma = vma;
        section->size = last - vma;
        section->flags = SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC;
        break;
      }
      case '0':
      case '2':
      case '3':
      case '4':
      case '6':
      case '7':
      case '8':
        if (!read_symbol_entry(akix, section, kind, src, end)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

bool first_phase(kix *akix, int type, const char *src, const char *end) {
  switch (type) {
    case '6':
      return read_data_record(akix, src, end);
    case '3':
      return read_symbol_record(akix, src, end);
    default:
      // The termination record, and anything else, carries nothing to keep.
      return true;
  }
}

// Reads every record of the file.
bool pass_over(kix *akix) {
  if (kix_seek(akix, 0, SEEK_SET) != 0) return false;
  while (true) {
    // Everything up to the next "%" is ignored.
    kix_byte c;
    do {
      file_ptr n = kix_bread(&c, 1, akix);
      if (n != 1) return n == 0 && kix_get_error() != kix_error_system_call;
    } while (c != '%');

    char hdr[5];
    if (kix_bread(hdr, 5, akix) != 5) return false;
    if (!hex_p(hdr[0]) || !hex_p(hdr[1])) return true;
    kix_cursor length_digits(hdr, 2, true);
    int len = static_cast<int>(_kix_hex_byte(length_digits)) - 5;
    if (len < 0 || len >= max_payload) return false;
    char payload[max_payload + 1];
    if (kix_bread(payload, static_cast<kix_size_type>(len), akix) != len) return false;
    payload[len] = '\0';
    if (!first_phase(akix, hdr[2], payload, payload + len)) return false;
  }
}

kix_boolean tekhex_mkobject(kix *akix) {
  struct tekhex_data_struct *tdata =
      static_cast<struct tekhex_data_struct *>(kix_alloc(akix, sizeof(struct tekhex_data_struct)));
  if (tdata == nullptr) return false;
  akix->tdata.tekhex_data = tdata;
  tdata->type = 1;
  tdata->head = nullptr;
  tdata->symbols = nullptr;
  tdata->data = nullptr;
  tdata->hint = nullptr;
  return true;
}

const kix_target *tekhex_object_p(kix *akix) {
  char b[4];
  if (kix_seek(akix, 0, SEEK_SET) != 0 || kix_bread(b, 4, akix) != 4) return nullptr;
  if (b[0] != '%' || !hex_p(b[1]) || !hex_p(b[2]) || !hex_p(b[3])) return nullptr;
  unsigned int symcount_save = akix->symcount;
  if (!tekhex_mkobject(akix)) return nullptr;
  if (!pass_over(akix)) {
    akix->symcount = symcount_save;
    return nullptr;
  }
  return akix->xvec;
}

// Copies between LOCATION and the chunks, OFFSET bytes into SECTION.
// Reading leaves chunks where no data was written alone: their bytes are 0.
bool move_section_contents(kix *akix, asection *section, void *location, file_ptr offset, kix_size_type count,
                           bool get) {
  kix_vma addr = section->vma + static_cast<kix_vma>(offset);
  char *location_ptr = static_cast<char *>(location);
  for (kix_size_type i = 0; i < count; ++i, ++addr) {
    kix_vma low_bits = addr & chunk_mask;
    struct data_struct *d = find_chunk(akix, addr, !get);
    if (get) {
      location_ptr[i] = d != nullptr && d->chunk_init[low_bits] ? d->chunk_data[low_bits] : 0;
      continue;
    }
    if (d == nullptr) return false;
    d->chunk_data[low_bits] = location_ptr[i];
    // Zero bytes are left out of the written records.
    d->chunk_init[low_bits] = location_ptr[i] != 0;
  }
  return true;
}

kix_boolean tekhex_get_section_contents(kix *akix, asection *section, void *location, file_ptr offset,
                                        kix_size_type count) {
  if ((section->flags & (SEC_LOAD | SEC_ALLOC)) == 0) return false;
  return move_section_contents(akix, section, location, offset, count, true);
}

// Makes the chunks of every loaded section before any data arrives, so that
// the order of the data records follows the sections.
bool make_chunks_of_sections(kix *akix) {
  for (asection *s = akix->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LOAD) == 0) continue;
    kix_vma end = s->vma + s->size;
    for (kix_vma vma = s->vma & ~chunk_mask; vma < end; vma += chunk_step) {
      if (find_chunk(akix, vma, true) == nullptr) return false;
      if (vma + chunk_step < vma) break;
    }
  }
  return true;
}

kix_boolean tekhex_set_section_contents(kix *akix, asection *section, const void *location, file_ptr offset,
                                        kix_size_type count) {
  if (!akix->output_has_begun && !make_chunks_of_sections(akix)) return false;
  if ((section->flags & (SEC_LOAD | SEC_ALLOC)) == 0) return false;
  return move_section_contents(akix, section, const_cast<void *>(location), offset, count, false);
}

// A number: the count of its significant digits in the low 32 bits, then
// those digits; 0 is "10".
void writevalue(char *&dst, kix_vma value) {
  std::uint32_t v = static_cast<std::uint32_t>(value);
  int len = 8;
  while (len > 1 && ((v >> (4 * (len - 1))) & 0xf) == 0) --len;
  *dst++ = _hex_digits[len];
  for (int shift = 4 * (len - 1); shift >= 0; shift -= 4) *dst++ = _hex_digits[(v >> shift) & 0xf];
}

// A name: its length digit and characters; at most 16 are kept, and a
// missing name is written as "$".
void writesym(char *&dst, const char *sym) {
  std::size_t len = sym != nullptr ? std::strlen(sym) : 0;
  if (len == 0) {
    *dst++ = '1';
    *dst++ = '$';
    return;
  }
  if (len >= 16) {
    *dst++ = '0';
    len = 16;
  } else {
    *dst++ = _hex_digits[len];
  }
  std::memcpy(dst, sym, len);
  dst += len;
}

// One record: "%", length, type, checksum, payload and a line feed.
bool out(kix *akix, int type, const char *start, const char *end) {
  unsigned int len = static_cast<unsigned int>(end - start) + 5;
  char front[6];
  front[0] = '%';
  front[1] = _hex_digits[(len >> 4) & 0xf];
  front[2] = _hex_digits[len & 0xf];
  front[3] = static_cast<char>(type);
  unsigned int sum = sum_block.v[static_cast<unsigned char>(front[1])] +
                     sum_block.v[static_cast<unsigned char>(front[2])] + sum_block.v[type & 0xff];
  for (const char *s = start; s < end; ++s) sum += sum_block.v[static_cast<unsigned char>(*s)];
  front[4] = _hex_digits[(sum >> 4) & 0xf];
  front[5] = _hex_digits[sum & 0xf];
  return _kix_bwrite_all(front, 6, akix) &&
         _kix_bwrite_all(start, static_cast<std::size_t>(end - start), akix) &&
         _kix_bwrite_all("\n", 1, akix);
}

bool block_has_data(const struct data_struct *d, unsigned int addr) {
  for (unsigned int i = 0; i < data_record_bytes; ++i)
    if (d->chunk_init[addr + i]) return true;
  return false;
}

bool write_data_records(kix *akix) {
  char buffer[max_payload];
  for (const struct data_struct *d = tdata_of(akix)->data; d != nullptr; d = d->next) {
    for (unsigned int addr = 0; addr < chunk_size; addr += data_record_bytes) {
      if (!block_has_data(d, addr)) continue;
      char *dst = buffer;
      writevalue(dst, d->vma + addr);
      for (unsigned int low = 0; low < data_record_bytes; ++low) {
        unsigned char byte = static_cast<unsigned char>(d->chunk_data[addr + low]);
        _kix_put_hex_byte(dst, byte);
      }
      if (!out(akix, '6', buffer, dst)) return false;
    }
  }
  return true;
}

bool write_section_records(kix *akix) {
  char buffer[max_payload];
  for (const asection *s = akix->sections; s != nullptr; s = s->next) {
    char *dst = buffer;
    writesym(dst, s->name);
    *dst++ = '1';
    writevalue(dst, s->vma);
    writevalue(dst, s->vma + s->size);
    if (!out(akix, '3', buffer, dst)) return false;
  }
  return true;
}

// The type digit of a symbol class letter; 0 for a symbol that cannot be
// written.  Classes without a digit of their own go by binding (upper case
// is global) and by whether their section holds code.
char type_digit(int symclass, const asymbol *sym) {
  switch (symclass) {
    case 'A':
      return '2';
    case 'a':
      return '6';
    case 'B':
    case 'D':
    case 'O':
      return '4';
    case 'b':
    case 'd':
    case 'o':
      return '8';
    case 'T':
      return '3';
    case 't':
      return '7';
    case 'C':
    case 'U':
    case 'w':
    case 'v':
      return 0;
    default: {
      bool code = sym->section != nullptr && (sym->section->flags & SEC_CODE) != 0;
      if (ISUPPER(symclass)) return code ? '3' : '4';
      return code ? '7' : '8';
    }
  }
}

bool write_symbol_records(kix *akix) {
  if (akix->outsymbols == nullptr) return true;
  char buffer[max_payload];
  for (unsigned int i = 0; i < akix->symcount; ++i) {
    asymbol *sym = akix->outsymbols[i];
    if (sym == nullptr) break;
    int symclass = kix_decode_symclass(sym);
    if (symclass == '?') continue;
    char digit = type_digit(symclass, sym);
    if (digit == 0) {
      kix_set_error(kix_error_wrong_format);
      return false;
    }
    char *dst = buffer;
    writesym(dst, sym->section->name);
    *dst++ = digit;
    writesym(dst, sym->name);
    writevalue(dst, sym->value + sym->section->vma);
    if (!out(akix, '3', buffer, dst)) return false;
  }
  return true;
}

kix_boolean tekhex_write_object_contents(kix *akix) {
  if (!write_data_records(akix) || !write_section_records(akix) || !write_symbol_records(akix)) return false;
  // The termination record, start address 0.
  static const char end_record[] = "%0781010\n";
  return _kix_bwrite_all(end_record, sizeof end_record - 1, akix);
}

int tekhex_sizeof_headers(kix *, struct kix_link_info *) {
  return 0;
}

long tekhex_get_symtab_upper_bound(kix *akix) {
  return static_cast<long>((akix->symcount + 1) * sizeof(asymbol *));
}

long tekhex_canonicalize_symtab(kix *akix, asymbol **table) {
  // The list runs newest first; the table is in the order of the file.
  unsigned int count = 0;
  for (const tekhex_symbol_type *p = tdata_of(akix)->symbols; p != nullptr; p = p->prev) ++count;
  if (count > akix->symcount) count = akix->symcount;
  unsigned int i = count;
  for (tekhex_symbol_type *p = tdata_of(akix)->symbols; p != nullptr && i > 0; p = p->prev)
    table[--i] = &p->symbol;
  table[count] = nullptr;
  return count;
}

void tekhex_get_symbol_info(kix *, asymbol *symbol, symbol_info *ret) {
  kix_symbol_info(symbol, ret);
}

void tekhex_print_symbol(kix *akix, void *afile, asymbol *symbol, kix_print_symbol_type how) {
  FILE *file = static_cast<FILE *>(afile);
  switch (how) {
    case kix_print_symbol_name:
      std::fprintf(file, "%s", symbol->name);
      break;
    case kix_print_symbol_more:
      break;
    case kix_print_symbol_all:
      kix_print_symbol_vandf(akix, file, symbol);
      std::fprintf(file, " %-5s %s", symbol->section->name, symbol->name);
      break;
  }
}

kix_boolean tekhex_set_arch_mach(kix *akix, enum kix_architecture arch, unsigned long mach) {
  return kix_default_set_arch_mach(akix, arch, mach);
}

}  // namespace

extern const kix_target tekhex_vec = [] {
  kix_target t = generic_target();
  t.name = "tekhex";
  t.flavour = kix_target_tekhex_flavour;
  kix_target_set_byteorder(t, KIX_ENDIAN_UNKNOWN, KIX_ENDIAN_UNKNOWN);
  t.object_flags = D_PAGED | WP_TEXT | HAS_LOCALS | HAS_SYMS | HAS_DEBUG | HAS_LINENO | EXEC_P | HAS_RELOC;
  t.section_flags = SEC_HAS_CONTENTS | SEC_ROM | SEC_DATA | SEC_CODE | SEC_RELOC | SEC_LOAD | SEC_ALLOC;
  t._kix_check_format[kix_object] = tekhex_object_p;
  t._kix_set_format[kix_object] = tekhex_mkobject;
  t._kix_write_contents[kix_object] = tekhex_write_object_contents;
  t._kix_get_section_contents = tekhex_get_section_contents;
  t._kix_get_symtab_upper_bound = tekhex_get_symtab_upper_bound;
  t._kix_canonicalize_symtab = tekhex_canonicalize_symtab;
  t._kix_make_empty_symbol = tekhex_make_empty_symbol;
  t._kix_print_symbol = tekhex_print_symbol;
  t._kix_get_symbol_info = tekhex_get_symbol_info;
  t._kix_set_arch_mach = tekhex_set_arch_mach;
  t._kix_set_section_contents = tekhex_set_section_contents;
  t._kix_sizeof_headers = tekhex_sizeof_headers;
  return t;
}();
