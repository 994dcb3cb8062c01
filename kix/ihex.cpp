// Intel hex: the "ihex" vector.  Reading presents every run of contiguous
// data records as one section; the format has no symbols.  Writing turns the
// allocated and loaded sections into data records, with segment or linear
// base records wherever an address leaves the current 64 KiB window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libkix.h"
#include "libtether.h"
#include "safe-ctype.h"

namespace {

// Record types.
constexpr unsigned int ihex_data = 0;
constexpr unsigned int ihex_end = 1;
constexpr unsigned int ihex_segment_base = 2;
constexpr unsigned int ihex_segment_start = 3;
constexpr unsigned int ihex_linear_base = 4;
// The highest record type. ihex_object_p accepts a first record of any type up to this value, so a
// new type above it means changing that test too.
constexpr unsigned int ihex_linear_start = 5;

// Data bytes per written record.
constexpr unsigned int chunk = 16;

// Takes two bytes, which is four hex digits, and moves the cursor past them, so successive calls
// read successive 16-bit words. Callers check the record length first.
unsigned int hex_word(kix_cursor &c) {
  return static_cast<unsigned int>(_kix_hex_number(c, 2));
}

void ihex_bad_byte(kix *akix, unsigned int lineno, int c, bool error) {
  _kix_text_bad_byte(akix, lineno, c, error, _("%B:%d: unexpected character `%s' in Intel Hex file"));
}

// Reports the first character of [P, P + LEN) that is not a hex digit;
// false when there is one.
bool all_hex(kix *akix, unsigned int lineno, const kix_byte *p, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i)
    if (!hex_p(p[i])) {
      ihex_bad_byte(akix, lineno, p[i], false);
      return false;
    }
  return true;
}

// Gives the file an empty list of data extents. It serves both as the set-format hook for output
// and as the first step of recognising an input file. Scanning never adds to the list; only
// ihex_set_section_contents does.
kix_boolean ihex_mkobject(kix *akix) {
  struct ihex_data_struct *tdata =
      static_cast<struct ihex_data_struct *>(kix_alloc(akix, sizeof(struct ihex_data_struct)));
  if (tdata == nullptr) return false;
  akix->tdata.ihex_data = tdata;
  tdata->head = nullptr;
  tdata->tail = nullptr;
  return true;
}

// State of one scan of the file.
struct scan_state {
  kix *akix;
  // Counts newlines for the error messages, starting from 1.
  unsigned int lineno = 1;
  // Both bases are added to a data record's address, and a record that sets one leaves the other
  // as it was. The writer relies on the same rule in set_base_for.
  kix_vma segbase = 0;
  kix_vma extbase = 0;
  asection *sec = nullptr;  // the section the next contiguous data record extends
  std::vector<kix_byte> buf;
};

// One decoded record.
struct record {
  // A byte count, not a character count. It is read from two digits, so it is at most 255.
  unsigned int len;
  unsigned int addr;
  unsigned int type;
  kix_cursor data;  // the data characters, two per byte
};

// Reports a record whose length does not suit its type. The caller still has to return the failure
// itself.
void report_length(scan_state &s, const char *msg) {
  (*_kix_error_handler)(msg, s.akix, s.lineno);
  kix_set_error(kix_error_bad_value);
}

// go_on asks for the next record, done comes only from an end record, and fail means the file is
// not accepted.
enum class record_result { go_on, done, fail };

record_result handle_record(scan_state &s, record &r, file_ptr pos) {
  switch (r.type) {
    case ihex_data: {
      // For example, a segment base of 1000 gives segbase 0x10000, so a data record at 0020 lands
      // at 0x10020. POS is the file position of the record's colon, where ihex_read_section can
      // later start reading.
      kix_vma address = s.extbase + s.segbase + r.addr;
      // An empty record adds nothing, and starts no section either.
      if (r.len != 0 && !_kix_text_add_data(s.akix, &s.sec, address, r.len, pos)) return record_result::fail;
      return record_result::go_on;
    }
    case ihex_end:
      // A start address set by an earlier start record wins; the address field of the end record
      // counts only while the start is still zero.
      if (s.akix->start_address == 0) s.akix->start_address = r.addr;
      return record_result::done;
    case ihex_segment_base:
      if (r.len != 2) {
        report_length(s, _("%B:%u: bad extended address record length in Intel Hex file"));
        return record_result::fail;
      }
      s.segbase = static_cast<kix_vma>(hex_word(r.data)) << 4;
      // A section must not run across this record. ihex_read_section walks the file from a
      // section's first record and fails on any record that is not data, so the next data record
      // has to open a new section. The other base and start records clear sec for the same reason.
      s.sec = nullptr;
      return record_result::go_on;
    case ihex_segment_start: {
      if (r.len != 4) {
        report_length(s, _("%B:%u: bad extended start address length in Intel Hex file"));
        return record_result::fail;
      }
      // The two words are read in separate statements because the order matters: the segment comes
      // first, then the offset. The digits 10002345 give (0x1000 << 4) + 0x2345 = 0x12345.
      kix_vma cs = hex_word(r.data);
      kix_vma ip = hex_word(r.data);
      s.akix->start_address += (cs << 4) + ip;
      s.sec = nullptr;
      return record_result::go_on;
    }
    case ihex_linear_base:
      if (r.len != 2) {
        report_length(s, _("%B:%u: bad extended linear address record length in Intel Hex file"));
        return record_result::fail;
      }
      // The word supplies the upper 16 bits of later addresses: 0800 gives 0x08000000.
      s.extbase = static_cast<kix_vma>(hex_word(r.data)) << 16;
      s.sec = nullptr;
      return record_result::go_on;
    case ihex_linear_start:
      if (r.len != 2 && r.len != 4) {
        report_length(s, _("%B:%u: bad extended linear start address length in Intel Hex file"));
        return record_result::fail;
      }
      // The two-byte form supplies just the upper half and is added to the start address so far;
      // the four-byte form replaces the start address as a whole.
      if (r.len == 2) {
        s.akix->start_address += static_cast<kix_vma>(hex_word(r.data)) << 16;
      } else {
        kix_vma hi = hex_word(r.data);
        kix_vma lo = hex_word(r.data);
        s.akix->start_address = (hi << 16) + lo;
      }
      s.sec = nullptr;
      return record_result::go_on;
    default:
      (*_kix_error_handler)(_("%B:%u: unrecognized ihex type %u in Intel Hex file"), s.akix, s.lineno,
                            r.type);
      kix_set_error(kix_error_bad_value);
      return record_result::fail;
  }
}

record_result read_record(scan_state &s) {
  // ihex_scan has already consumed the colon, so step back one to get the position where the
  // record begins.
  file_ptr pos = kix_tell(s.akix) - 1;
  // Eight digits follow the colon: two for the length, four for the address and two for the type.
  // They are checked before decoding, since the length decides how much is read next.
  kix_byte hdr[8];
  if (kix_bread(hdr, 8, s.akix) != 8) return record_result::fail;
  if (!all_hex(s.akix, s.lineno, hdr, 8)) return record_result::fail;
  kix_cursor hc(hdr, 8, true);
  record r;
  r.len = _kix_hex_byte(hc);
  r.addr = hex_word(hc);
  r.type = _kix_hex_byte(hc);

  // Data and checksum.
  std::size_t chars = r.len * 2 + 2;
  // The buffer only grows and is reused for each record, so a record's data cursor is valid only
  // until the next record is read.
  if (s.buf.size() < chars) s.buf.resize(chars);
  if (kix_bread(s.buf.data(), chars, s.akix) != static_cast<file_ptr>(chars)) return record_result::fail;
  if (!all_hex(s.akix, s.lineno, s.buf.data(), chars)) return record_result::fail;

  kix_cursor dc(s.buf.data(), chars, true);
  unsigned int chksum = r.len + (r.addr >> 8) + (r.addr & 0xff) + r.type;
  for (unsigned int i = 0; i < r.len; ++i) chksum += _kix_hex_byte(dc);
  // The checksum makes all the bytes of a record add up to zero modulo 256. With length 2, address
  // 0, type 4 and data 08 00 the sum is 0x0e, so 0xf2 is expected. The outer mask turns 0x100 into
  // 0 when the sum is already a multiple of 256.
  unsigned int expected = (0x100 - (chksum & 0xff)) & 0xff;
  unsigned int found = _kix_hex_byte(dc);
  if (expected != found) {
    (*_kix_error_handler)(_("%B:%u: bad checksum in Intel Hex file (expected %u, found %u)"), s.akix,
                          s.lineno, expected, found);
    kix_set_error(kix_error_bad_value);
    return record_result::fail;
  }
  // The checksum loop has used up its cursor, so the handler gets a fresh one over the data digits
  // alone, without the checksum.
  r.data = kix_cursor(s.buf.data(), r.len * 2, true);
  return handle_record(s, r, pos);
}

bool ihex_scan(kix *akix) {
  scan_state s;
  s.akix = akix;
  // The start records add to this value and the end record tests it for zero, so it must be
  // cleared before the first record is read.
  akix->start_address = 0;
  if (kix_seek(akix, 0, SEEK_SET) != 0) return false;
  while (true) {
    kix_byte c;
    file_ptr n = kix_bread(&c, 1, akix);
    // Running into the end of the file (or of an archive member, where the
    // I/O layer sets no error) ends the data; a failing read fails.
    if (n != 1) return n == 0 && kix_get_error() != kix_error_system_call;
    if (c == '\r') continue;
    if (c == '\n') {
      ++s.lineno;
      continue;
    }
    if (c != ':') {
      ihex_bad_byte(akix, s.lineno, c, false);
      return false;
    }
    // Reading stops at the end record, so whatever follows it is ignored.
    if (const record_result r = read_record(s); r != record_result::go_on) return r == record_result::done;
  }
}

const kix_target *ihex_object_p(kix *akix) {
  // A colon and the eight header digits of the first record, enough for a cheap test before the
  // whole file is scanned. The scan seeks back to the start itself.
  kix_byte b[9];
  if (kix_seek(akix, 0, SEEK_SET) != 0) return nullptr;
  if (kix_bread(b, 9, akix) != 9) {
    // A file too short for one header is simply not Intel hex, so it is reported as the wrong
    // format rather than as truncated.
    if (kix_get_error() == kix_error_file_truncated) kix_set_error(kix_error_wrong_format);
    return nullptr;
  }
  bool header_ok = b[0] == ':';
  for (int i = 1; i <= 8 && header_ok; ++i) header_ok = hex_p(b[i]);
  if (header_ok) {
    unsigned int type = (hex_value(b[7]) << 4) + hex_value(b[8]);
    header_ok = type <= ihex_linear_start;
  }
  if (!header_ok) {
    kix_set_error(kix_error_wrong_format);
    return nullptr;
  }

  // Saved before ihex_mkobject overwrites it, so that a failed scan can be undone with the earlier
  // state at hand.
  void *tdata_save = akix->tdata.any;
  bool had_sections = akix->section_count != 0;
  if (!ihex_mkobject(akix) || !ihex_scan(akix)) {
    _kix_text_undo_scan(akix, tdata_save, had_sections);
    return nullptr;
  }
  return akix->xvec;
}

void report_read_error(kix *akix, const char *msg) {
  (*_kix_error_handler)(msg, akix);
  kix_set_error(kix_error_bad_value);
}

// Gathers the data of SECTION from its first record on, until it is full.
bool ihex_read_section(kix *akix, asection *section, kix_byte *contents) {
  if (kix_seek(akix, section->filepos, SEEK_SET) != 0) return false;
  kix_size_type sofar = 0;
  std::vector<kix_byte> buf;
  // CONTENTS must have room for the whole section. SOFAR is below the size at the top of each
  // pass, so the subtraction in the length check cannot wrap, and that check keeps the copy within
  // bounds.
  while (sofar < section->size) {
    kix_byte c;
    file_ptr n = kix_bread(&c, 1, akix);
    if (n != 1) {
      if (n < 0 || kix_get_error() == kix_error_system_call) return false;
      report_read_error(akix, _("%B: bad section length in ihex_read_section"));
      return false;
    }
    if (c == '\r' || c == '\n') continue;
    // The scan put the section's start on a ':'; anything else means the
    // file changed under us.
    KIX_ASSERT(c == ':');

    kix_byte hdr[8];
    if (kix_bread(hdr, 8, akix) != 8) return false;
    kix_cursor hc(hdr, 8, true);
    unsigned int len = _kix_hex_byte(hc);
    // The address is read only to move the cursor on to the type.
    hex_word(hc);
    unsigned int type = _kix_hex_byte(hc);
    if (type != ihex_data) {
      report_read_error(akix, _("%B: internal error in ihex_read_section"));
      return false;
    }
    if (len > section->size - sofar) {
      report_read_error(akix, _("%B: bad section length in ihex_read_section"));
      return false;
    }
    buf.resize(len * 2);
    if (kix_bread(buf.data(), len * 2, akix) != static_cast<file_ptr>(len * 2)) return false;
    kix_cursor dc(buf.data(), len * 2, true);
    for (unsigned int i = 0; i < len; ++i) contents[sofar++] = static_cast<kix_byte>(_kix_hex_byte(dc));
    if (sofar >= section->size) break;
    // Steps over the checksum to reach the next record. Its value was already verified by the
    // scan.
    kix_byte checksum[2];
    if (kix_bread(checksum, 2, akix) != 2) return false;
  }
  return true;
}

kix_boolean ihex_get_section_contents(kix *akix, asection *section, void *location, file_ptr offset,
                                      kix_size_type count) {
  return _kix_text_section_contents(akix, section, location, offset, count, ihex_read_section);
}

kix_boolean ihex_set_section_contents(kix *akix, asection *section, const void *location, file_ptr offset,
                                      kix_size_type count) {
  // Data of sections that are not both allocated and loaded is dropped, yet the call still
  // succeeds.
  if (count == 0 || (section->flags & SEC_ALLOC) == 0 || (section->flags & SEC_LOAD) == 0) return true;
  struct ihex_data_list *n =
      static_cast<struct ihex_data_list *>(kix_alloc(akix, sizeof(struct ihex_data_list)));
  if (n == nullptr) return false;
  kix_byte *data = static_cast<kix_byte *>(kix_alloc(akix, count));
  if (data == nullptr) return false;
  // The bytes are needed only when the file is finally written, so a private copy is kept instead
  // of the caller's pointer.
  std::memcpy(data, location, static_cast<std::size_t>(count));
  n->data = data;
  n->where = section->lma + static_cast<kix_vma>(offset);
  n->size = count;

  struct ihex_data_struct *tdata = akix->tdata.ihex_data;
  // The list is kept sorted by load address, which the writer depends on. Contents usually arrive
  // in ascending order, so appending at the tail avoids the walk.
  if (tdata->tail != nullptr && n->where >= tdata->tail->where) {
    tdata->tail->next = n;
    n->next = nullptr;
    tdata->tail = n;
    return true;
  }
  struct ihex_data_list **pp = &tdata->head;
  while (*pp != nullptr && (*pp)->where < n->where) pp = &(*pp)->next;
  n->next = *pp;
  *pp = n;
  // Reached with no successor only when the list was empty, since otherwise the new address lies
  // below the tail's.
  if (n->next == nullptr) tdata->tail = n;
  return true;
}

// Emits one byte as two digits and adds it to the running checksum. The mask lets callers pass
// addr >> 8 and then addr without trimming them first.
void tohex(char *&dst, unsigned int byte, unsigned int &chksum) {
  byte &= 0xff;
  _kix_put_hex_byte(dst, byte);
  chksum += byte;
}

// One record: ":", count, address, type, data, checksum, "\r\n".
bool ihex_write_record(kix *akix, std::size_t count, unsigned int addr, unsigned int type,
                       const kix_byte *data) {
  // Nine characters for the colon, count, address and type, two for each of at most 255 data
  // bytes, and four for the checksum and line end. COUNT must not exceed 255.
  char buf[9 + 2 * 255 + 4];
  char *p = buf;
  unsigned int chksum = 0;
  *p++ = ':';
  tohex(p, static_cast<unsigned int>(count), chksum);
  tohex(p, addr >> 8, chksum);
  tohex(p, addr, chksum);
  tohex(p, type, chksum);
  for (std::size_t i = 0; i < count; ++i) tohex(p, data[i], chksum);
  // The checksum byte is not part of its own sum, so its addition goes to a throwaway variable.
  unsigned int dummy = 0;
  tohex(p, (0x100 - (chksum & 0xff)) & 0xff, dummy);
  *p++ = '\r';
  *p++ = '\n';
  std::size_t total = static_cast<std::size_t>(p - buf);
  return kix_bwrite(buf, total, akix) == static_cast<file_ptr>(total);
}

// Writer state: the bases the records written so far have set.
struct write_state {
  kix *akix;
  kix_vma segbase = 0;
  kix_vma extbase = 0;
};

// Writes the base record that puts WHERE into the 64 KiB window.
bool set_base_for(write_state &w, kix_vma where) {
  kix_byte addr[2];
  if (where <= 0xfffff) {
    // Segment addressing reaches only the first megabyte, and the list is
    // sorted, so no linear base can be in use yet.
    KIX_ASSERT(w.extbase == 0);
    // For 0x12345 the base is 0x10000 and the record holds 10 00, which the reader shifts left by
    // four to get 0x10000 back.
    w.segbase = where & 0xf0000;
    addr[0] = static_cast<kix_byte>(w.segbase >> 12);
    addr[1] = 0;
    return ihex_write_record(w.akix, 2, 0, ihex_segment_base, addr);
  }
  // A reader adds both bases together, so an earlier segment base must be reset to zero before a
  // linear base takes over.
  if (w.segbase != 0) {
    addr[0] = 0;
    addr[1] = 0;
    if (!ihex_write_record(w.akix, 2, 0, ihex_segment_base, addr)) return false;
    w.segbase = 0;
  }
  w.extbase = static_cast<std::uint32_t>(where) & 0xffff0000u;
  // The base was cut to 32 bits, so a larger address falls outside its window. For 0x100000010 the
  // base becomes 0, and the address is beyond 0xffff.
  if (where > w.extbase + 0xffff) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(where));
    (*_kix_error_handler)(_("%s: address 0x%s out of range for Intel Hex file"),
                          w.akix->filename != nullptr ? w.akix->filename : "", buf);
    kix_set_error(kix_error_bad_value);
    return false;
  }
  addr[0] = static_cast<kix_byte>(w.extbase >> 24);
  addr[1] = static_cast<kix_byte>(w.extbase >> 16);
  return ihex_write_record(w.akix, 2, 0, ihex_linear_base, addr);
}

bool write_extent(write_state &w, const struct ihex_data_list *l) {
  kix_vma where = l->where;
  const kix_byte *p = l->data;
  kix_size_type count = l->size;
  while (count > 0) {
    kix_size_type now = count < chunk ? count : chunk;
    // Only the upper end of the window is tested because addresses ascend. Both bases start at
    // zero, so data below 0x10000 needs no base record at all.
    if (where > w.extbase + w.segbase + 0xffff && !set_base_for(w, where)) return false;
    kix_vma rec_addr = where - w.extbase - w.segbase;
    // A record never crosses the end of the window.
    if (rec_addr + now > 0xffff) now = 0x10000 - rec_addr;
    if (!ihex_write_record(w.akix, static_cast<std::size_t>(now), static_cast<unsigned int>(rec_addr),
                           ihex_data, p))
      return false;
    where += now;
    p += now;
    count -= now;
  }
  return true;
}

bool write_start_address(kix *akix) {
  kix_vma start = akix->start_address;
  // Zero stands for no start address, which is also what the reader assumes when it finds none.
  if (start == 0) return true;
  kix_byte startbuf[4];
  if (start <= 0xfffff) {
    // The segment carries only the top four of the 20 bits and the offset the other 16. 0x12345
    // becomes 10 00 23 45, which handle_record turns back into 0x12345.
    startbuf[0] = static_cast<kix_byte>(((start & 0xf0000) >> 12) & 0xff);
    startbuf[1] = 0;
    startbuf[2] = static_cast<kix_byte>((start >> 8) & 0xff);
    startbuf[3] = static_cast<kix_byte>(start & 0xff);
    return ihex_write_record(akix, 4, 0, ihex_segment_start, startbuf);
  }
  startbuf[0] = static_cast<kix_byte>((start >> 24) & 0xff);
  startbuf[1] = static_cast<kix_byte>((start >> 16) & 0xff);
  startbuf[2] = static_cast<kix_byte>((start >> 8) & 0xff);
  startbuf[3] = static_cast<kix_byte>(start & 0xff);
  return ihex_write_record(akix, 4, 0, ihex_linear_start, startbuf);
}

kix_boolean ihex_write_object_contents(kix *akix) {
  write_state w;
  w.akix = akix;
  for (const struct ihex_data_list *l = akix->tdata.ihex_data->head; l != nullptr; l = l->next)
    if (!write_extent(w, l)) return false;
  if (!write_start_address(akix)) return false;
  // The end record comes last because readers stop there. Its zero address leaves a start address
  // from the record before it untouched.
  return ihex_write_record(akix, 0, 0, ihex_end, nullptr);
}

kix_boolean ihex_set_arch_mach(kix *akix, enum kix_architecture arch, unsigned long mach) {
  if (!kix_default_set_arch_mach(akix, arch, mach)) {
    // A refusal by the default routine is ignored for the unknown architecture, so data without
    // one can still be written.
    if (arch != kix_arch_unknown) return false;
  }
  return true;
}

int ihex_sizeof_headers(kix *, struct kix_link_info *) {
  // Output begins directly with the first record, so no space is set aside for headers.
  return 0;
}

}  // namespace

// A const object at namespace scope is local to its file by default; extern makes the vector
// visible to others. The lambda starts from the generic target and replaces just the hooks this
// format handles differently.
extern const kix_target ihex_vec = [] {
  kix_target t = generic_target();
  t.name = "ihex";
  t.flavour = kix_target_ihex_flavour;
  // The data is handled as single bytes, so neither byte order applies.
  kix_target_set_byteorder(t, KIX_ENDIAN_UNKNOWN, KIX_ENDIAN_UNKNOWN);
  t.section_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
  t._kix_check_format[kix_object] = ihex_object_p;
  t._kix_set_format[kix_object] = ihex_mkobject;
  t._kix_write_contents[kix_object] = ihex_write_object_contents;
  t._kix_get_section_contents = ihex_get_section_contents;
  // No symbols: an empty table, and minisymbol reading reports none.
  t._kix_get_symtab_upper_bound = kix_0l;
  t._kix_canonicalize_symtab = kix_0l;
  t._read_minisymbols = _kix_n1;
  t._kix_set_arch_mach = ihex_set_arch_mach;
  t._kix_set_section_contents = ihex_set_section_contents;
  t._kix_sizeof_headers = ihex_sizeof_headers;
  return t;
}();
