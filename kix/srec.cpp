// Motorola S-records: the "srec" vector, and "symbolsrec", which puts a
// block of symbol definitions in front of the records.  Reading presents
// every run of contiguous data records as one section; writing turns the
// allocated and loaded sections into data records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libkix.h"
#include "libtether.h"
#include "safe-ctype.h"

// Reads and writes S-record text for two target vectors that share almost all their code and
// differ in how a file is recognised and in whether a symbol block is written. On reading, one
// scan from the start of the file builds the sections and the symbol list, while section bytes are
// decoded again from the text when they are asked for. On writing, section data is first copied
// into a list sorted by address, and the records are produced from it when the object is written
// out. The record type kept in the private data only rises as data arrives, so all data must be
// set before the write. Chunk, the number of data bytes per record, and S3Forced are globals that
// apply to every output.
unsigned int Chunk = 16;
// Read as each piece of data is stored, not at write-out, so setting it after the last piece has
// no effect.
kix_boolean S3Forced = false;

namespace {

// The longest record: a count of 255 bytes, two characters each.
constexpr unsigned int max_record_chars = 2 * 255;

// Bytes of address in a record of TYPE ('0' to '9'); 0 for the types that
// carry none.
unsigned int address_bytes(int type) {
  // The data types and their terminators pair up by width: 1 with 9, 2 with 8, 3 with 7. The
  // writer relies on the same pairing when it picks the closing record as 10 minus the data type.
  switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
      return 2;
    case '2':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 0;
  }
}

// One byte of the file, or EOF.  Running into the end of the file (or of an
// archive member, where the I/O layer sets no error) is the ordinary end of
// the data; a failing read raises *ERRORPTR.
int srec_get_byte(kix *akix, bool *errorptr) {
  kix_byte c;
  file_ptr n = kix_bread(&c, 1, akix);
  if (n != 1) {
    if (n < 0 || kix_get_error() == kix_error_system_call) *errorptr = true;
    return EOF;
  }
  return c;
}

void srec_bad_byte(kix *akix, unsigned int lineno, int c, bool error) {
  _kix_text_bad_byte(akix, lineno, c, error, _("%B:%d: Unexpected character `%s' in S-record file\n"));
}

// A pool copy of S.
char *pool_string(kix *akix, const char *s, std::size_t len) {
  char *copy = static_cast<char *>(kix_alloc(akix, len + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s, len);
  copy[len] = '\0';
  return copy;
}

// Appends a symbol to the descriptor's list, keeping file order, and counts it in symcount. Only
// the name's pointer is stored, so the name must live as long as the descriptor; the caller passes
// a pool copy.
bool srec_new_symbol(kix *akix, const char *name, kix_vma val) {
  struct srec_symbol *n = static_cast<struct srec_symbol *>(kix_alloc(akix, sizeof(struct srec_symbol)));
  if (n == nullptr) return false;
  n->name = name;
  n->val = val;
  n->next = nullptr;
  struct srec_data_struct *tdata = akix->tdata.srec_data;
  if (tdata->symbols == nullptr)
    tdata->symbols = n;
  else
    tdata->symtail->next = n;
  tdata->symtail = n;
  ++akix->symcount;
  return true;
}

// State of one scan of the file.
struct scan_state {
  kix *akix;
  unsigned int lineno = 1;
  // Stays set once raised, so a failing read still makes the scan fail at the end even though the
  // byte reader reported it as EOF.
  bool error = false;
  asection *sec = nullptr;  // the section the next contiguous data record extends
  kix_byte buf[max_record_chars];
};

// A "$" line: a comment up to its line feed.
bool skip_comment_line(scan_state &s) {
  int c;
  // Running out of file before the line feed is an error here, unlike EOF between lines, which
  // ends the scan normally.
  while ((c = srec_get_byte(s.akix, &s.error)) != '\n') {
    if (c == EOF) {
      srec_bad_byte(s.akix, s.lineno, c, s.error);
      return false;
    }
  }
  ++s.lineno;
  return true;
}

// A line that starts with a blank: NAME [$]VALUE definitions separated by
// blanks or tabs.
bool read_symbol_line(scan_state &s) {
  // Each turn of the loop reads one definition. After the value, c holds the first character that
  // is not a hex digit: a blank or tab means another definition may follow, and anything else
  // leaves the loop to be checked as a line end.
  int c;
  do {
    while ((c = srec_get_byte(s.akix, &s.error)) == ' ' || c == '\t') {
    }
    // Reached when trailing blanks end the line, or when the line holds nothing but blanks.
    if (c == '\n' || c == '\r') break;
    if (c == EOF) {
      srec_bad_byte(s.akix, s.lineno, c, s.error);
      return false;
    }

    // The character that ended the blanks is already consumed, so it starts the name.
    std::string name(1, static_cast<char>(c));
    while ((c = srec_get_byte(s.akix, &s.error)) != EOF && !ISSPACE(c)) name += static_cast<char>(c);
    if (c == EOF) {
      srec_bad_byte(s.akix, s.lineno, c, s.error);
      return false;
    }
    const char *symname = pool_string(s.akix, name.data(), name.size());
    if (symname == nullptr) return false;

    while (c == ' ' || c == '\t') {
      c = srec_get_byte(s.akix, &s.error);
      if (c == EOF) {
        srec_bad_byte(s.akix, s.lineno, c, s.error);
        return false;
      }
    }
    // The dollar sign is optional, so "main $1f" and "main 1f" both give 0x1f.
    if (c == '$') {
      c = srec_get_byte(s.akix, &s.error);
      if (c == EOF) {
        srec_bad_byte(s.akix, s.lineno, c, s.error);
        return false;
      }
    }
    // Digits are shifted in from the left: "1f" gives 1, then (1 << 4) + 15 = 31. A name with no
    // digits after it gets the value 0.
    kix_vma symval = 0;
    while (hex_p(c)) {
      symval = (symval << 4) + hex_value(c);
      c = srec_get_byte(s.akix, &s.error);
      if (c == EOF) {
        srec_bad_byte(s.akix, s.lineno, c, s.error);
        return false;
      }
    }
    if (!srec_new_symbol(s.akix, symname, symval)) return false;
  } while (c == ' ' || c == '\t');

  // A carriage return is accepted without counting a line, because the line feed after it goes
  // back to the main scan and is counted there.
  if (c == '\n')
    ++s.lineno;
  else if (c != '\r') {
    srec_bad_byte(s.akix, s.lineno, c, s.error);
    return false;
  }
  return true;
}

// The checksum is the ones' complement of the low byte of the sum of the count, address and data
// bytes. For S1030000FC the sum is 3 + 0 + 0 = 3, and 255 - 3 = 252 = 0xfc matches. The cursor
// must stand at the start of the address, and the count must already be known to cover address and
// checksum.
bool check_sum_matches(unsigned int bytes, kix_cursor c) {
  unsigned int sum = bytes;
  for (unsigned int i = 0; i + 1 < bytes; ++i) sum += _kix_hex_byte(c);
  unsigned int found = _kix_hex_byte(c);
  return (255 - (sum & 0xff)) == found;
}

void report_bad_checksum(scan_state &s) {
  (*_kix_error_handler)(_("%B:%d: Bad checksum in S-record file\n"), s.akix, static_cast<int>(s.lineno));
  kix_set_error(kix_error_bad_value);
}

// A count too small for the record's address and checksum would make the
// data length negative.
bool count_covers_address(scan_state &s, unsigned int bytes, unsigned int addr_bytes) {
  // The extra byte is the checksum. A type 1 record therefore needs a count of at least 3, which
  // allows an empty data part.
  if (bytes >= addr_bytes + 1) return true;
  (*_kix_error_handler)(_("%B:%d: Bad record length in S-record file\n"), s.akix, static_cast<int>(s.lineno));
  kix_set_error(kix_error_bad_value);
  return false;
}

// What the scan does after a record: read on, stop with success at a start address record, or give
// up.
enum class record_result { go_on, done, fail };

record_result data_record(scan_state &s, int type, unsigned int bytes, file_ptr pos) {
  unsigned int addr_bytes = address_bytes(type);
  if (!count_covers_address(s, bytes, addr_bytes)) return record_result::fail;
  kix_cursor c(s.buf, 2 * bytes, true);
  kix_vma address = _kix_hex_number(c, addr_bytes);
  // Count less address less checksum: a type 1 record with count 0x13 = 19 holds 19 - 2 - 1 = 16
  // data bytes.
  kix_size_type data_len = bytes - addr_bytes - 1;
  if (!_kix_text_add_data(s.akix, &s.sec, address, data_len, pos)) return record_result::fail;
  // A fresh cursor is needed because c has moved past the address, and the sum covers the address
  // too. The data is already added by now, but a mismatch fails the whole scan and scan_as_srec
  // then undoes what was added.
  if (!check_sum_matches(bytes, kix_cursor(s.buf, 2 * bytes, true))) {
    report_bad_checksum(s);
    return record_result::fail;
  }
  return record_result::go_on;
}

// Takes the entry address from a type 7, 8 or 9 record. Success ends the scan, so nothing after
// this record is read.
record_result start_record(scan_state &s, int type, unsigned int bytes) {
  unsigned int addr_bytes = address_bytes(type);
  if (!count_covers_address(s, bytes, addr_bytes)) return record_result::fail;
  kix_cursor c(s.buf, 2 * bytes, true);
  s.akix->start_address = _kix_hex_number(c, addr_bytes);
  if (!check_sum_matches(bytes, kix_cursor(s.buf, 2 * bytes, true))) {
    report_bad_checksum(s);
    return record_result::fail;
  }
  return record_result::done;
}

record_result read_record(scan_state &s) {
  // The scan has already consumed the "S", so one is taken off to get the record's own position.
  // Reading section contents later starts at a section's file position and expects to find that
  // "S" there.
  file_ptr pos = kix_tell(s.akix) - 1;
  // The type character followed by the two count digits; only the digits are checked here, since
  // the switch below deals with the type.
  kix_byte hdr[3];
  if (kix_bread(hdr, 3, s.akix) != 3) return record_result::fail;
  for (int i = 1; i <= 2; ++i)
    if (!hex_p(hdr[i])) {
      srec_bad_byte(s.akix, s.lineno, hdr[i], s.error);
      return record_result::fail;
    }
  unsigned int bytes = (hex_value(hdr[1]) << 4) + hex_value(hdr[2]);
  // The count is in bytes and each takes two characters: "13" is 19 bytes, so 38 characters are
  // read. Two digits cannot exceed 255, which is what buf is sized for.
  if (kix_bread(s.buf, 2 * bytes, s.akix) != static_cast<file_ptr>(2 * bytes)) return record_result::fail;

  switch (hdr[0]) {
    case '0':
    case '5':
      // A header or count record ends the current run, so data after it is not joined to the
      // section before it.
      s.sec = nullptr;
      return record_result::go_on;
    case '1':
    case '2':
    case '3':
      return data_record(s, hdr[0], bytes, pos);
    case '7':
    case '8':
    case '9':
      return start_record(s, hdr[0], bytes);
    default:
      // S4, S6 and anything else carry nothing this reader needs.
      return record_result::go_on;
  }
}

bool srec_scan(kix *akix) {
  // Scans from the start of the file, whatever the format check has read before. Reaching the end
  // of the file without a start address record is accepted, provided no read failed.
  scan_state s;
  s.akix = akix;
  if (kix_seek(akix, 0, SEEK_SET) != 0) return false;
  int c;
  while ((c = srec_get_byte(akix, &s.error)) != EOF) {
    // Anything between records but line ends breaks a run of data.
    if (c != 'S' && c != '\r' && c != '\n') s.sec = nullptr;
    switch (c) {
      case '\n':
        ++s.lineno;
        break;
      case '\r':
        break;
      case '$':
        if (!skip_comment_line(s)) return false;
        break;
      case ' ':
        if (!read_symbol_line(s)) return false;
        break;
      case 'S':
        // A start address record ends the scan with true and a failed record with false; only
        // go_on reaches the break.
        if (const record_result r = read_record(s); r != record_result::go_on)
          return r == record_result::done;
        break;
      default:
        srec_bad_byte(akix, s.lineno, c, s.error);
        return false;
    }
  }
  return !s.error;
}

// Serves both directions: it is the set-format hook for output and the first step of a scan for
// input. Type 1, the narrowest address form, is the starting point that raise_record_type works up
// from.
kix_boolean srec_mkobject(kix *akix) {
  struct srec_data_struct *tdata =
      static_cast<struct srec_data_struct *>(kix_alloc(akix, sizeof(struct srec_data_struct)));
  if (tdata == nullptr) return false;
  akix->tdata.srec_data = tdata;
  tdata->type = 1;
  tdata->head = nullptr;
  tdata->tail = nullptr;
  tdata->symbols = nullptr;
  tdata->symtail = nullptr;
  tdata->csymbols = nullptr;
  return true;
}

// Builds the private data and scans the file; a failure leaves the
// descriptor as the check found it.
const kix_target *scan_as_srec(kix *akix) {
  // Taken before srec_mkobject replaces the private data. The symbol count is saved as well
  // because srec_new_symbol raises it during the scan.
  void *tdata_save = akix->tdata.any;
  unsigned int symcount_save = akix->symcount;
  bool had_sections = akix->section_count != 0;
  if (!srec_mkobject(akix) || !srec_scan(akix)) {
    _kix_text_undo_scan(akix, tdata_save, had_sections);
    akix->symcount = symcount_save;
    return nullptr;
  }
  if (akix->symcount > 0) akix->flags |= HAS_SYMS;
  return akix->xvec;
}

const kix_target *srec_object_p(kix *akix) {
  kix_byte b[4];
  if (kix_seek(akix, 0, SEEK_SET) != 0 || kix_bread(b, 4, akix) != 4) return nullptr;
  // Four characters are a cheap test before the full scan: the "S", a type and the two count
  // digits. Whether the type is a usable one is left to the scan.
  if (b[0] != 'S' || !hex_p(b[1]) || !hex_p(b[2]) || !hex_p(b[3])) {
    kix_set_error(kix_error_wrong_format);
    return nullptr;
  }
  return scan_as_srec(akix);
}

const kix_target *symbolsrec_object_p(kix *akix) {
  char b[2];
  if (kix_seek(akix, 0, SEEK_SET) != 0 || kix_bread(b, 2, akix) != 2) return nullptr;
  // Only the opening "$$" is tested. The scan starts again from offset 0 and skips that line as a
  // comment, like the "$$" line that closes the block.
  if (b[0] != '$' || b[1] != '$') {
    kix_set_error(kix_error_wrong_format);
    return nullptr;
  }
  return scan_as_srec(akix);
}

// Gathers the data of SECTION from its first record on.  The gathering stops
// once the section is full, so that whatever follows its last record (a
// symbol line, say) is never taken for a record.
bool srec_read_section(kix *akix, asection *section, kix_byte *contents) {
  bool error = false;
  kix_size_type sofar = 0;
  kix_byte buf[max_record_chars];
  if (kix_seek(akix, section->filepos, SEEK_SET) != 0) return false;
  // Each turn takes one record or skips one line-end character. The data must continue exactly
  // where the bytes gathered so far end, which is how the scan grouped the records.
  while (sofar < section->size) {
    int c = srec_get_byte(akix, &error);
    if (c == EOF) {
      if (error) return false;
      break;
    }
    if (c == '\r' || c == '\n') continue;
    if (c != 'S') {
      KIX_FAIL();
      break;
    }
    kix_byte hdr[3];
    if (kix_bread(hdr, 3, akix) != 3) return false;
    // The digits are not checked again here, so the mask keeps the count within 255 and the read
    // below within buf.
    unsigned int bytes = ((hex_value(hdr[1]) << 4) + hex_value(hdr[2])) & 0xff;
    if (kix_bread(buf, 2 * bytes, akix) != static_cast<file_ptr>(2 * bytes)) return false;
    if (hdr[0] != '1' && hdr[0] != '2' && hdr[0] != '3') break;
    unsigned int addr_bytes = address_bytes(hdr[0]);
    if (bytes < addr_bytes + 1) break;
    kix_cursor cur(buf, 2 * bytes, true);
    kix_vma address = _kix_hex_number(cur, addr_bytes);
    // With a section at 0x1000 and 16 bytes gathered, the next record must start at 0x1010; any
    // other address ends the gathering.
    if (address != section->vma + sofar) break;
    kix_size_type data_len = bytes - addr_bytes - 1;
    // Keeps a record that is longer than the room left from writing past the end of contents.
    if (data_len > section->size - sofar) data_len = section->size - sofar;
    for (kix_size_type i = 0; i < data_len; ++i)
      contents[sofar + i] = static_cast<kix_byte>(_kix_hex_byte(cur));
    sofar += data_len;
  }
  KIX_ASSERT(sofar == section->size);
  return true;
}

kix_boolean srec_get_section_contents(kix *akix, asection *section, void *location, file_ptr offset,
                                      kix_size_type count) {
  return _kix_text_section_contents(akix, section, location, offset, count, srec_read_section);
}

kix_boolean srec_set_arch_mach(kix *akix, enum kix_architecture arch, unsigned long mach) {
  // An unknown architecture is accepted with the default description, since the records themselves
  // name no machine.
  if (arch != kix_arch_unknown) return kix_default_set_arch_mach(akix, arch, mach);
  akix->arch_info = &kix_default_arch_struct;
  return true;
}

// Raises the record type so that the last address of new data fits: type 1
// carries 16-bit addresses, type 2 24-bit ones and type 3 32-bit ones.
void raise_record_type(struct srec_data_struct *tdata, kix_vma last) {
  // The type never goes down: data ending at 0x10000 raises it to 2, and later data ending at 0x20
  // leaves it there. All data records of a file thus share one address width.
  constexpr kix_vma max_16bit_address = 0xffff;
  constexpr kix_vma max_24bit_address = 0xffffff;
  if (S3Forced || last > max_24bit_address)
    tdata->type = 3;
  else if (last > max_16bit_address && tdata->type <= 2)
    tdata->type = 2;
}

// Inserts ENTRY into the list sorted by address.  Appending keeps arrival
// order among equal addresses; inserting puts the new entry before an equal
// one.
template <class T>
void insert_sorted(T *&head, T *&tail, T *entry) {
  // Data that arrives in address order is appended without walking the list. An empty list has a
  // null tail and falls through to the search, which stores the entry in head and then sets tail.
  if (tail != nullptr && entry->where >= tail->where) {
    tail->next = entry;
    entry->next = nullptr;
    tail = entry;
    return;
  }
  T **pp = &head;
  while (*pp != nullptr && (*pp)->where < entry->where) pp = &(*pp)->next;
  entry->next = *pp;
  *pp = entry;
  // Nothing follows the entry only when the list was empty, so tail must be set here too.
  if (entry->next == nullptr) tail = entry;
}

// Keeps a piece of section data until the object is written. Sections that are not both allocated
// and loaded are accepted but produce no records, and so is an empty piece.
kix_boolean srec_set_section_contents(kix *akix, asection *section, const void *location, file_ptr offset,
                                      kix_size_type count) {
  struct srec_data_struct *tdata = akix->tdata.srec_data;
  srec_data_list_type *entry =
      static_cast<srec_data_list_type *>(kix_alloc(akix, sizeof(srec_data_list_type)));
  if (entry == nullptr) return false;
  if (count == 0 || (section->flags & SEC_ALLOC) == 0 || (section->flags & SEC_LOAD) == 0) return true;
  kix_byte *data = static_cast<kix_byte *>(kix_alloc(akix, count));
  if (data == nullptr) return false;
  // The records are written only later, so the bytes are copied to stay independent of the
  // caller's buffer.
  std::memcpy(data, location, static_cast<std::size_t>(count));

  kix_vma opb = kix_octets_per_byte(akix);
  kix_vma off = static_cast<kix_vma>(offset);
  // Offset and count are in octets and addresses in target bytes, hence the division. With one
  // octet per byte, load address 0x1000, offset 0x20 and count 0x10, the entry starts at 0x1020
  // and its last address is 0x102f.
  raise_record_type(tdata, section->lma + (off + count) / opb - 1);
  entry->data = data;
  entry->where = section->lma + off / opb;
  entry->size = count;
  insert_sorted(tdata->head, tdata->tail, entry);
  return true;
}

// Writes one byte as two hex digits, moves dst past them and adds the byte to the running sum.
void tohex(char *&dst, unsigned int byte, unsigned int &check_sum) {
  byte &= 0xff;
  _kix_put_hex_byte(dst, byte);
  check_sum += byte;
}

// One record: "S", the type, the count, the address, the data and the
// checksum, ended by "\r\n".
bool srec_write_record(kix *akix, unsigned int type, kix_vma address, const kix_byte *data,
                       const kix_byte *end) {
  char buffer[2 * 255 + 16];
  unsigned int check_sum = 0;
  char *dst = buffer;
  *dst++ = 'S';
  *dst++ = static_cast<char>('0' + type);
  // The count comes before bytes not yet written, so its two characters are left open here and
  // filled in once the length is known.
  char *length = dst;
  dst += 2;
  // Wider types write their upper bytes and fall through to the narrower ones, so the address
  // comes out most significant byte first: 4 bytes for types 3 and 7, 3 for 2 and 8, 2 for 0, 1
  // and 9.
  switch (type) {
    case 3:
    case 7:
      tohex(dst, static_cast<unsigned int>(address >> 24), check_sum);
      [[fallthrough]];
    case 8:
    case 2:
      tohex(dst, static_cast<unsigned int>(address >> 16), check_sum);
      [[fallthrough]];
    case 9:
    case 1:
    case 0:
      tohex(dst, static_cast<unsigned int>(address >> 8), check_sum);
      tohex(dst, static_cast<unsigned int>(address), check_sum);
      break;
    default:
      break;
  }
  for (const kix_byte *src = data; src < end; ++src) tohex(dst, *src, check_sum);
  // The two characters of the count itself are taken off, and 1 is added for the checksum still to
  // come. A type 1 record with 16 data bytes has 36 characters after the count, so 36 / 2 + 1 = 19
  // = 0x13.
  unsigned int count = static_cast<unsigned int>(dst - length - 2) / 2 + 1;
  // The count enters the sum after the data, which is harmless because a sum does not depend on
  // order; it must only come before the checksum is written.
  tohex(length, count, check_sum);
  unsigned int dummy = 0;
  // tohex masks the complement to its low byte. The dummy takes the addition, so the sum is not
  // changed while it is being written.
  tohex(dst, ~check_sum, dummy);
  *dst++ = '\r';
  *dst++ = '\n';
  return _kix_bwrite_all(buffer, static_cast<std::size_t>(dst - buffer), akix);
}

const char *file_name_of(kix *akix) {
  return akix->filename != nullptr ? akix->filename : "";
}

// The value of a symbol in the output: its offset plus where its section
// lands.  A section with no output section of its own stands for itself.
kix_vma output_value(const asymbol *sym) {
  kix_vma value = sym->value;
  const asection *sec = sym->section;
  if (sec == nullptr) return value;
  // For example, value 0x10 in a section placed at offset 0x100 of an output section loaded at
  // 0x8000 gives 0x8110.
  const asection *osec = sec->output_section != nullptr ? sec->output_section : sec;
  return value + osec->lma + sec->output_offset;
}

bool write_symbol_block(kix *akix) {
  std::string text = "$$ ";
  text += file_name_of(akix);
  text += "\r\n";
  if (!_kix_bwrite_all(text.data(), text.size(), akix)) return false;
  for (unsigned int i = 0; i < akix->symcount; ++i) {
    asymbol *s = akix->outsymbols[i];
    // Local labels and debugging symbols are left out of the block.
    if (s == nullptr || kix_is_local_label(akix, s) || (s->flags & KIX_SYM_DEBUGGING) != 0) continue;
    char buf[20];
    // Sixteen digits and the terminator fit in buf. The loop below drops leading zeros but keeps
    // the last digit, so 0x1f becomes "1f" and 0 becomes "0".
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(output_value(s)));
    const char *p = buf;
    while (p[0] == '0' && p[1] != '\0') ++p;
    // The leading blank is what makes the scan read this line as symbol definitions.
    std::string line = "  ";
    line += s->name != nullptr ? s->name : "";
    line += " $";
    line += p;
    line += "\r\n";
    if (!_kix_bwrite_all(line.data(), line.size(), akix)) return false;
  }
  return _kix_bwrite_all("$$ \r\n", 5, akix);
}

bool write_header_record(kix *akix) {
  const char *name = file_name_of(akix);
  std::size_t len = std::strlen(name);
  // The name is only a label, so it is cut to 40 bytes to keep the header record short.
  if (len > 40) len = 40;
  const kix_byte *p = reinterpret_cast<const kix_byte *>(name);
  return srec_write_record(akix, 0, 0, p, p + len);
}

bool write_extent(kix *akix, const srec_data_list_type *list, unsigned int type) {
  unsigned int opb = kix_octets_per_byte(akix);
  kix_size_type done = 0;
  while (done < list->size) {
    kix_size_type now = list->size - done;
    // With Chunk at 16, 40 bytes become records of 16, 16 and 8 bytes at offsets 0, 16 and 32.
    // Chunk must not be 0 here, or the loop would never advance; the caller sees to that before
    // the first extent.
    if (now > Chunk) now = Chunk;
    const kix_byte *p = list->data + done;
    if (!srec_write_record(akix, type, list->where + done / opb, p, p + now)) return false;
    done += now;
  }
  return true;
}

kix_boolean internal_srec_write_object_contents(kix *akix, bool symbols) {
  struct srec_data_struct *tdata = akix->tdata.srec_data;
  if (symbols && akix->symcount > 0 && akix->outsymbols != nullptr && !write_symbol_block(akix)) return false;
  if (!write_header_record(akix)) return false;

  // The count byte covers address, data and checksum and holds at most 255.
  if (Chunk == 0) Chunk = 1;
  // The address takes type + 1 bytes and the checksum one, leaving 255 - (type + 2) for data: 252
  // for type 1 and 250 for type 3. The limit is stored in the global, so it stays in force for
  // later outputs.
  if (Chunk > 253 - tdata->type) Chunk = 253 - tdata->type;

  for (const srec_data_list_type *list = tdata->head; list != nullptr; list = list->next)
    if (!write_extent(akix, list, tdata->type)) return false;
  // Types 1, 2 and 3 are closed by 9, 8 and 7, whose addresses have the same width as the data
  // records. This record carries the start address and no data.
  return srec_write_record(akix, 10 - tdata->type, akix->start_address, nullptr, nullptr);
}

kix_boolean srec_write_object_contents(kix *akix) {
  return internal_srec_write_object_contents(akix, false);
}

kix_boolean symbolsrec_write_object_contents(kix *akix) {
  return internal_srec_write_object_contents(akix, true);
}

int srec_sizeof_headers(kix *, struct kix_link_info *) {
  return 0;
}

long srec_get_symtab_upper_bound(kix *akix) {
  // One more slot than there are symbols, for the null pointer that ends the table.
  return static_cast<long>((akix->symcount + 1) * sizeof(asymbol *));
}

long srec_canonicalize_symtab(kix *akix, asymbol **alocation) {
  unsigned int symcount = akix->symcount;
  if (symcount == 0) {
    alocation[0] = nullptr;
    return 0;
  }
  struct srec_data_struct *tdata = akix->tdata.srec_data;
  // The symbols are built on the first call and kept, so later calls hand out the same addresses.
  if (tdata->csymbols == nullptr) {
    asymbol *csymbols = static_cast<asymbol *>(kix_alloc2(akix, symcount, sizeof(asymbol)));
    if (csymbols == nullptr) return -1;
    asymbol *c = csymbols;
    for (const struct srec_symbol *s = tdata->symbols; s != nullptr && c < csymbols + symcount;
         s = s->next, ++c) {
      c->the_kix = akix;
      c->name = s->name;
      c->value = s->val;
      // The file gives only a name and a value, so each symbol is presented as global and
      // absolute.
      c->flags = KIX_SYM_GLOBAL;
      c->section = kix_abs_section_ptr;
      c->udata.p = nullptr;
    }
    symcount = static_cast<unsigned int>(c - csymbols);
    // The count is brought into line with the entries actually built, so later calls never point
    // past them.
    akix->symcount = symcount;
    tdata->csymbols = csymbols;
  }
  for (unsigned int i = 0; i < symcount; ++i) alocation[i] = &tdata->csymbols[i];
  alocation[symcount] = nullptr;
  return symcount;
}

void srec_get_symbol_info(kix *, asymbol *symbol, symbol_info *ret) {
  kix_symbol_info(symbol, ret);
}

void srec_print_symbol(kix *akix, void *afile, asymbol *symbol, kix_print_symbol_type how) {
  FILE *file = static_cast<FILE *>(afile);
  if (how == kix_print_symbol_name) {
    std::fprintf(file, "%s", symbol->name);
    return;
  }
  kix_print_symbol_vandf(akix, file, symbol);
  std::fprintf(file, " %-5s %s", symbol->section->name, symbol->name);
}

kix_target srec_common_vector(const char *name) {
  // Starts from the generic vector and replaces only what S-records need. The format check and the
  // content writer are left for each vector to fill in.
  kix_target t = generic_target();
  t.name = name;
  t.flavour = kix_target_srec_flavour;
  // Addresses are written as hex digits in a fixed order, so the format itself implies no byte
  // order.
  kix_target_set_byteorder(t, KIX_ENDIAN_UNKNOWN, KIX_ENDIAN_UNKNOWN);
  t.object_flags = D_PAGED | WP_TEXT | HAS_LOCALS | HAS_SYMS | HAS_DEBUG | HAS_LINENO | EXEC_P | HAS_RELOC;
  t.section_flags = SEC_HAS_CONTENTS | SEC_ROM | SEC_DATA | SEC_CODE | SEC_RELOC | SEC_LOAD | SEC_ALLOC;
  t._kix_set_format[kix_object] = srec_mkobject;
  t._kix_get_section_contents = srec_get_section_contents;
  t._kix_get_symtab_upper_bound = srec_get_symtab_upper_bound;
  t._kix_canonicalize_symtab = srec_canonicalize_symtab;
  t._kix_print_symbol = srec_print_symbol;
  t._kix_get_symbol_info = srec_get_symbol_info;
  t._kix_set_arch_mach = srec_set_arch_mach;
  t._kix_set_section_contents = srec_set_section_contents;
  t._kix_sizeof_headers = srec_sizeof_headers;
  return t;
}

}  // namespace

extern const kix_target srec_vec = [] {
  kix_target t = srec_common_vector("srec");
  t._kix_check_format[kix_object] = srec_object_p;
  t._kix_write_contents[kix_object] = srec_write_object_contents;
  return t;
}();

// Reads with the same scan as "srec"; the two differ in the opening characters they accept and in
// the symbol block written ahead of the records.
extern const kix_target symbolsrec_vec = [] {
  kix_target t = srec_common_vector("symbolsrec");
  t._kix_check_format[kix_object] = symbolsrec_object_p;
  t._kix_write_contents[kix_object] = symbolsrec_write_object_contents;
  return t;
}();
