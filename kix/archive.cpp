// Archive reading: the archive check, the symbol map in each of its forms,
// the long-name table, member headers, fetching members by position (with
// the per-archive member cache, thin archives and nested archives), the
// member walk, map stepping, member status and the clean-up on close.
//
// Every number and name comes from the file, so every one is checked
// against what was actually read before it is used: a damaged archive gets
// "Malformed archive" (or the error the step names), never a read outside
// the buffers.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "filenames.h"
#include "hashtab.h"
#include "libkix.h"
#include "libtether.h"
#include "safe-ctype.h"

namespace {

constexpr std::size_t ar_hdr_size = sizeof(struct ar_hdr);

// The names of the special members, the whole 16-byte name field each.
constexpr char svr4_map_name[] = "/               ";
constexpr char sym64_map_name[] = "/SYM64/         ";
constexpr char bsd_map_name[] = "__.SYMDEF       ";
constexpr char bsd_map_name_slash[] = "__.SYMDEF/      ";
constexpr char long_names_svr4[] = "//              ";
constexpr char long_names_bsd[] = "ARFILENAMES/    ";

bool is_name(const char *field, const char *name) {
  return std::memcmp(field, name, 16) == 0;
}

// A step that fails keeps a system error, which says more than ours.
void set_error_unless_system(kix_error_type error) {
  if (kix_get_error() != kix_error_system_call) kix_set_error(error);
}

bool read_exact(kix *akix, void *buf, kix_size_type size) {
  return kix_bread(buf, size, akix) == static_cast<file_ptr>(size);
}

file_ptr round_up_even(file_ptr pos) {
  return pos + (pos & 1);
}

// Whether SIZE bytes could still follow in the file.  A size taken from a
// header is checked before anything is allocated for it: a short read
// would reject it anyway, and a ten-digit size must not cost gigabytes of
// memory first.  An unknown file size (0) lets everything through.
bool may_follow(kix *akix, kix_size_type size) {
  file_ptr total = kix_get_size(akix);
  return total <= 0 || size <= static_cast<kix_size_type>(total);
}

// A decimal number at the start of a header field: leading blanks, an
// optional '+', at least one digit.  Fields are not NUL-ended in the file,
// so the field is copied first and never read past its width.
bool parse_unsigned_field(const char *field, std::size_t width, kix_size_type *value) {
  char buf[24];
  if (width >= sizeof buf) width = sizeof buf - 1;
  std::memcpy(buf, field, width);
  buf[width] = '\0';
  const char *p = buf;
  while (*p == ' ') ++p;
  if (*p == '+') ++p;
  if (!ISDIGIT(*p)) return false;
  kix_size_type v = 0;
  for (; ISDIGIT(*p); ++p) v = v * 10 + static_cast<kix_size_type>(*p - '0');
  *value = v;
  return true;
}

// strtol over a header field copied into a NUL-ended buffer; the end of the
// conversion is given as an offset into the field.
long field_strtol(const char *field, std::size_t width, int base, std::size_t *consumed, bool *range_error) {
  char buf[24];
  if (width >= sizeof buf) width = sizeof buf - 1;
  std::memcpy(buf, field, width);
  buf[width] = '\0';
  char *end = buf;
  errno = 0;
  long v = std::strtol(buf, &end, base);
  if (range_error) *range_error = errno != 0;
  if (consumed) *consumed = static_cast<std::size_t>(end - buf);
  return v;
}

artdata *ardata_of(kix *akix) {
  return kix_ardata(akix);
}

}  // namespace

// ===========================================================================
// Member headers.

namespace {

// How the name field of a header names its member.
enum class name_kind { long_name, stored_name, plain_name };

name_kind classify_name(kix *akix, const ar_hdr &hdr) {
  const artdata *ar = ardata_of(akix);
  const std::size_t maxlen = akix->xvec->ar_max_namelen;
  const bool has_table = ar != nullptr && ar->extended_names != nullptr;
  if (has_table &&
      (hdr.ar_name[0] == '/' || (hdr.ar_name[0] == ' ' && std::memchr(hdr.ar_name, '/', maxlen) == nullptr)))
    return name_kind::long_name;
  if (std::memcmp(hdr.ar_name, "#1/", 3) == 0 && ISDIGIT(hdr.ar_name[3])) return name_kind::stored_name;
  return name_kind::plain_name;
}

// A reference into the long-name table: "/N", or "/N:ORIGIN" in a thin
// archive.  The index is compared as unsigned, so "/-1" is refused too.
bool parse_long_name(kix *akix, const ar_hdr &hdr, const char **name, file_ptr *origin) {
  const artdata *ar = ardata_of(akix);
  std::size_t used = 0;
  bool range_error = false;
  long index = field_strtol(hdr.ar_name + 1, sizeof hdr.ar_name - 1, 10, &used, &range_error);
  if (range_error || static_cast<unsigned long>(index) >= ar->extended_names_size) return false;
  *origin = 0;
  const char *after = hdr.ar_name + 1 + used;
  if (akix->is_thin_archive && used + 1 < sizeof hdr.ar_name && *after == ':') {
    std::size_t width = sizeof hdr.ar_name - 1 - used - 1;
    long o = field_strtol(after + 1, width, 10, nullptr, &range_error);
    if (range_error) return false;
    *origin = o;
  }
  *name = ar->extended_names + index;
  return true;
}

// The length of a plain name: up to the first NUL, else the first '/',
// else the first blank, else the whole searched width.
std::size_t plain_name_length(kix *akix, const ar_hdr &hdr) {
  const std::size_t maxlen = akix->xvec->ar_max_namelen;
  const char *e = static_cast<const char *>(std::memchr(hdr.ar_name, '\0', maxlen));
  if (!e) e = static_cast<const char *>(std::memchr(hdr.ar_name, '/', maxlen));
  if (!e) e = static_cast<const char *>(std::memchr(hdr.ar_name, ' ', maxlen));
  return e ? static_cast<std::size_t>(e - hdr.ar_name) : maxlen;
}

// One heap block: the record, the header copy and the name (if copied).
areltdata *new_header_record(const ar_hdr &hdr, std::size_t namelen) {
  const std::size_t size = sizeof(areltdata) + ar_hdr_size + namelen + 1;
  auto *rec = static_cast<areltdata *>(kix_zmalloc(size));
  if (!rec) return nullptr;
  rec->arch_header = reinterpret_cast<char *>(rec + 1);
  std::memcpy(rec->arch_header, &hdr, ar_hdr_size);
  return rec;
}

char *name_space_of(areltdata *rec) {
  return rec->arch_header + ar_hdr_size;
}

}  // namespace

void *_kix_generic_read_ar_hdr_mag(kix *akix, const char *mag) {
  ar_hdr hdr;
  if (!read_exact(akix, &hdr, ar_hdr_size)) {
    set_error_unless_system(kix_error_no_more_archived_files);
    return nullptr;
  }
  if (std::memcmp(hdr.ar_fmag, ARFMAG, 2) != 0 && (mag == nullptr || std::memcmp(hdr.ar_fmag, mag, 2) != 0)) {
    kix_set_error(kix_error_malformed_archive);
    return nullptr;
  }
  kix_size_type parsed_size;
  if (!parse_unsigned_field(hdr.ar_size, sizeof hdr.ar_size, &parsed_size)) {
    kix_set_error(kix_error_malformed_archive);
    return nullptr;
  }

  kix_unique_ptr<areltdata> rec;
  switch (classify_name(akix, hdr)) {
    case name_kind::long_name: {
      const char *name;
      file_ptr origin;
      if (!parse_long_name(akix, hdr, &name, &origin)) {
        kix_set_error(kix_error_malformed_archive);
        return nullptr;
      }
      rec.reset(new_header_record(hdr, 0));
      if (!rec) return nullptr;
      rec->filename = const_cast<char *>(name);
      rec->origin = origin;
      break;
    }
    case name_kind::stored_name: {
      kix_size_type namelen;
      parse_unsigned_field(hdr.ar_name + 3, sizeof hdr.ar_name - 3, &namelen);
      // The name is part of the data; a longer name than the data would
      // leave a negative member size and send the walk anywhere.
      if (namelen > parsed_size) {
        kix_set_error(kix_error_malformed_archive);
        return nullptr;
      }
      if (!may_follow(akix, namelen)) {
        set_error_unless_system(kix_error_no_more_archived_files);
        return nullptr;
      }
      rec.reset(new_header_record(hdr, static_cast<std::size_t>(namelen)));
      if (!rec) return nullptr;
      char *name = name_space_of(rec.get());
      if (!read_exact(akix, name, namelen)) {
        set_error_unless_system(kix_error_no_more_archived_files);
        return nullptr;
      }
      name[namelen] = '\0';
      parsed_size -= namelen;
      rec->extra_size = namelen;
      rec->filename = name;
      break;
    }
    case name_kind::plain_name: {
      std::size_t namelen = plain_name_length(akix, hdr);
      rec.reset(new_header_record(hdr, namelen));
      if (!rec) return nullptr;
      char *name = name_space_of(rec.get());
      std::memcpy(name, hdr.ar_name, namelen);
      name[namelen] = '\0';
      rec->filename = name;
      break;
    }
  }
  rec->parsed_size = parsed_size;
  return rec.release();
}

void *_kix_generic_read_ar_hdr(kix *akix) {
  return _kix_generic_read_ar_hdr_mag(akix, nullptr);
}

namespace {

// The header at the current position, through the format's reader.
kix_unique_ptr<areltdata> read_header(kix *akix) {
  return kix_unique_ptr<areltdata>(static_cast<areltdata *>(akix->xvec->_kix_read_ar_hdr_fn(akix)));
}

// The data size of the header at the current position.
bool read_header_size(kix *akix, kix_size_type *size) {
  kix_unique_ptr<areltdata> rec = read_header(akix);
  if (!rec) return false;
  *size = rec->parsed_size;
  return true;
}

// Reads SIZE bytes of map or table data into BUF; a short read is a
// malformed archive.
bool read_member_data(kix *akix, void *buf, kix_size_type size) {
  if (read_exact(akix, buf, size)) return true;
  set_error_unless_system(kix_error_malformed_archive);
  return false;
}

// Reads 16 bytes at the current position and steps back.  No bytes at all
// (an empty archive) is *none; a short read or a failed step back fails.
enum class peek_result { got, none, failed };
peek_result peek_name(kix *akix, char name[16]) {
  file_ptr n = kix_bread(name, 16, akix);
  if (n == 0) return peek_result::none;
  if (n != 16) return peek_result::failed;
  if (kix_seek(akix, -16, SEEK_CUR) != 0) return peek_result::failed;
  return peek_result::got;
}

// Reads the name of the member that may be a map, as peek_name does; false
// when there is none to look at, with *ANSWER what the map reader answers
// then: true for an empty archive (it has no map), false for a failed read.
bool peek_map_name(kix *akix, char name[16], kix_boolean *answer) {
  switch (peek_name(akix, name)) {
    case peek_result::none:
      *answer = true;
      return false;
    case peek_result::failed:
      *answer = false;
      return false;
    case peek_result::got:
      break;
  }
  return true;
}

void finish_map(kix *akix) {
  ardata_of(akix)->first_file_filepos = round_up_even(kix_tell(akix));
  akix->has_armap = 1;
}

}  // namespace

// ===========================================================================
// Symbol maps.

namespace {

// The entry table and string area of a map whose names follow one another
// (the SVR4 and the 64-bit forms).  COUNT entries of WIDTH-byte positions,
// then the names filling what is left of the member.
bool slurp_sequential_map(kix *akix, kix_size_type size, unsigned int width) {
  artdata *ar = ardata_of(akix);
  unsigned char count_buf[8];
  if (!read_member_data(akix, count_buf, width)) return false;
  kix_cursor count_word(count_buf, width, true);
  kix_size_type nsymz = count_word.getn(width);
  bool little_positions = false;

  // The count word and the positions must lie inside the member.
  auto positions_fit = [&](kix_size_type n) {
    return n <= (~static_cast<kix_size_type>(0) - width) / width && width + n * width <= size;
  };
  kix_size_type stringsize =
      positions_fit(nsymz) ? size - width - nsymz * width : ~static_cast<kix_size_type>(0);
  // A 32-bit map of an i960 COFF file may be little-endian; reading its
  // count the wrong way round leaves an implausibly large string area, or
  // none that fits.
  constexpr kix_size_type max_plausible_string_area = 0xfffff;
  if (width == 4 && stringsize > max_plausible_string_area && akix->arch_info->arch == kix_arch_i960 &&
      akix->xvec->flavour == kix_target_coff_flavour) {
    nsymz = kix_cursor(count_buf, width, false).get32();
    little_positions = true;
    stringsize = positions_fit(nsymz) ? size - width - nsymz * width : ~static_cast<kix_size_type>(0);
  }
  if (!positions_fit(nsymz)) {
    kix_set_error(kix_error_malformed_archive);
    return false;
  }
  if (nsymz > ~static_cast<kix_size_type>(0) / sizeof(carsym)) return false;
  const kix_size_type carsym_size = nsymz * sizeof(carsym);
  if (carsym_size + stringsize + 1 <= carsym_size) return false;
  if (!may_follow(akix, size)) {
    set_error_unless_system(kix_error_malformed_archive);
    return false;
  }

  auto *block = static_cast<char *>(kix_zalloc(akix, carsym_size + stringsize + 1));
  if (!block) return false;
  ar->symdefs = reinterpret_cast<carsym *>(block);
  // A map that cannot be read whole is not used at all.
  auto drop_map = [&] {
    kix_release(akix, block);
    ar->symdefs = nullptr;
    return false;
  };
  char *strings = block + carsym_size;
  const kix_size_type table_size = nsymz * width;
  kix_unique_ptr<unsigned char> raw(static_cast<unsigned char *>(kix_malloc(table_size ? table_size : 1)));
  if (!raw) return drop_map();
  if (!read_member_data(akix, raw.get(), table_size) || !read_member_data(akix, strings, stringsize))
    return drop_map();

  // Each name must end inside the string area that was read; a map whose
  // names run out early is damaged.
  kix_cursor names(strings, static_cast<std::size_t>(stringsize), true);
  kix_cursor positions(raw.get(), static_cast<std::size_t>(table_size), width == 8 || !little_positions);
  for (kix_size_type i = 0; i < nsymz; ++i) {
    carsym *entry = ar->symdefs + i;
    entry->file_offset = static_cast<file_ptr>(positions.getn(width));
    entry->name = const_cast<char *>(names.cstr());
    if (!entry->name) {
      drop_map();
      kix_set_error(kix_error_malformed_archive);
      return false;
    }
  }
  ar->symdef_count = static_cast<symindex>(nsymz);
  finish_map(akix);
  return true;
}

// After an SVR4 map another map in a second layout ("/" and a blank) may
// follow; the members start after it.
void skip_second_svr4_map(kix *akix) {
  artdata *ar = ardata_of(akix);
  if (kix_seek(akix, ar->first_file_filepos, SEEK_SET) != 0) return;
  kix_unique_ptr<areltdata> rec = read_header(akix);
  if (!rec) return;
  if (rec->arch_header[0] == '/' && rec->arch_header[1] == ' ') {
    // Only the low 32 bits of the second map's size count.
    const std::uint64_t low = rec->parsed_size & 0xffffffffu;
    ar->first_file_filepos += static_cast<file_ptr>((low + ar_hdr_size + 1) & ~static_cast<std::uint64_t>(1));
  }
}

bool do_slurp_coff_armap(kix *akix) {
  kix_size_type size;
  if (!read_header_size(akix, &size)) return false;
  if (!slurp_sequential_map(akix, size, 4)) return false;
  skip_second_svr4_map(akix);
  return true;
}

// Fills the map from a table of (name offset, header position) pairs whose
// names lie in STRINGS; every name must start and end inside the area.
bool fill_offset_map(kix *akix, kix_cursor table, const char *strings, kix_size_type strings_size,
                     symindex count) {
  artdata *ar = ardata_of(akix);
  ar->symdefs = static_cast<carsym *>(kix_alloc2(akix, count, sizeof(carsym)));
  if (!ar->symdefs && count != 0) return false;
  for (symindex i = 0; i < count; ++i) {
    std::uint64_t name_offset = table.get32();
    std::uint64_t position = table.get32();
    const char *name = kix_checked_string(strings, static_cast<std::size_t>(strings_size), name_offset);
    if (!name || !table.ok) {
      ar->symdefs = nullptr;
      kix_set_error(kix_error_malformed_archive);
      return false;
    }
    ar->symdefs[i].name = const_cast<char *>(name);
    ar->symdefs[i].file_offset = static_cast<file_ptr>(position);
  }
  ar->symdef_count = count;
  return true;
}

// The whole map member, in the pool (the names point into it).
unsigned char *read_map_member(kix *akix, kix_size_type *size) {
  if (!read_header_size(akix, size)) return nullptr;
  if (!may_follow(akix, *size)) {
    set_error_unless_system(kix_error_malformed_archive);
    return nullptr;
  }
  auto *raw = static_cast<unsigned char *>(kix_zalloc(akix, *size ? *size : 1));
  if (!raw) return nullptr;
  if (!read_member_data(akix, raw, *size)) {
    kix_release(akix, raw);
    return nullptr;
  }
  return raw;
}

bool is_big_header(const kix *akix) {
  return akix->xvec->header_byteorder == KIX_ENDIAN_BIG;
}

bool do_slurp_bsd_armap(kix *akix) {
  kix_size_type size;
  unsigned char *raw = read_map_member(akix, &size);
  if (!raw) return false;
  // A table that does not fit the member means the numbers are in the other
  // byte order: this vector is the wrong one.
  kix_cursor c(raw, static_cast<std::size_t>(size), is_big_header(akix));
  const std::uint64_t table_bytes = c.get32();
  const symindex count = static_cast<symindex>(table_bytes / 8);
  if (!c.ok || 8 * static_cast<kix_size_type>(count) > size - 4) {
    kix_release(akix, raw);
    kix_set_error(kix_error_wrong_format);
    return false;
  }
  kix_cursor table = c.sub(8 * static_cast<std::size_t>(count));
  // The string area follows the table and its own 4-byte size; when the
  // member ends before that, there is no string area at all.
  const kix_size_type strings_start = 4 + 8 * static_cast<kix_size_type>(count) + 4;
  const char *strings = reinterpret_cast<const char *>(raw) + (strings_start <= size ? strings_start : size);
  const kix_size_type strings_size = strings_start <= size ? size - strings_start : 0;
  if (!fill_offset_map(akix, table, strings, strings_size, count)) {
    kix_release(akix, raw);
    return false;
  }
  finish_map(akix);
  return true;
}

bool is_bsd_map_name(const char *name) {
  return is_name(name, bsd_map_name) || is_name(name, bsd_map_name_slash);
}

// The length of a name stored in the member's data when the name field is
// "#1/", decimal digits and blanks; 0 for any other field.
kix_size_type stored_name_length(const char *field) {
  if (std::memcmp(field, "#1/", 3) != 0 || !ISDIGIT(field[3])) return 0;
  kix_size_type len = 0;
  std::size_t i = 3;
  // At most 13 digits: no overflow.
  for (; i < 16 && ISDIGIT(field[i]); i++) len = len * 10 + static_cast<kix_size_type>(field[i] - '0');
  for (; i < 16; i++)
    if (field[i] != ' ') return 0;
  return len;
}

bool all_nul(const char *p, kix_size_type n) {
  for (kix_size_type i = 0; i < n; i++)
    if (p[i] != 0) return false;
  return true;
}

// Whether the next n bytes of the file, which must still lie in a member of
// member_size bytes (counted from its data's start, of which `used` are
// behind us), are all NULs.
bool nul_padding_follows(kix *akix, kix_size_type n, kix_size_type used, kix_size_type member_size) {
  if (member_size < used || n > member_size - used) return false;
  char chunk[64];
  while (n > 0) {
    const kix_size_type step = n < sizeof chunk ? n : sizeof chunk;
    if (!read_exact(akix, chunk, step) || !all_nul(chunk, step)) return false;
    n -= step;
  }
  return true;
}

// Whether a name stored in the data names a BSD map: "__.SYMDEF SORTED" or
// "__.SYMDEF" padded with NULs to the name's length.  `hdr` holds the
// header and the first (up to 20) bytes of the name; the rest are read
// from the file.  A 20-byte name is taken when it merely begins with one
// of the two, as the "#1/20" form always has been.
bool names_bsd_map(kix *akix, const char *hdr, kix_size_type namelen) {
  const char *name = hdr + ar_hdr_size;
  constexpr kix_size_type in_buffer = 20;
  if (namelen == in_buffer &&
      (std::memcmp(name, "__.SYMDEF SORTED", 16) == 0 || std::memcmp(name, "__.SYMDEF", 9) == 0))
    return true;
  const kix_size_type head = namelen < in_buffer ? namelen : in_buffer;
  for (const char *map : {"__.SYMDEF SORTED", "__.SYMDEF"}) {
    const kix_size_type len = std::strlen(map);
    if (namelen < len || std::memcmp(name, map, len) != 0 || !all_nul(name + len, head - len)) continue;
    if (namelen == head) return true;
    kix_size_type member_size;
    const ar_hdr *h = reinterpret_cast<const ar_hdr *>(hdr);
    return parse_unsigned_field(h->ar_size, sizeof h->ar_size, &member_size) &&
           nul_padding_follows(akix, namelen - head, head, member_size);
  }
  return false;
}

// Whether the member at the current position, whose name field says that
// its name of namelen bytes is stored in its data, is a BSD map.  The
// position is left where it was.  The "#1/20" form fails on a short read;
// for other lengths a file that ends first just holds no map.
bool is_stored_bsd_map(kix *akix, kix_size_type namelen, bool *is_map) {
  *is_map = false;
  const file_ptr start = kix_tell(akix);
  char buf[ar_hdr_size + 20];
  const kix_size_type want = ar_hdr_size + (namelen < 20 ? namelen : 20);
  const bool whole = read_exact(akix, buf, want);
  if (!whole && namelen == 20) return false;
  if (whole) *is_map = names_bsd_map(akix, buf, namelen);
  return kix_seek(akix, start, SEEK_SET) == 0;
}

}  // namespace

kix_boolean kix_slurp_armap(kix *akix) {
  char nextname[16];
  kix_boolean answer;
  if (!peek_map_name(akix, nextname, &answer)) return answer;
  if (is_bsd_map_name(nextname)) return do_slurp_bsd_armap(akix);
  if (is_name(nextname, svr4_map_name)) return do_slurp_coff_armap(akix);
  if (is_name(nextname, sym64_map_name)) return kix_elf64_archive_slurp_armap(akix);
  // "__.SYMDEF" needs 9 bytes.
  if (const kix_size_type namelen = stored_name_length(nextname); namelen >= 9) {
    bool is_map = false;
    if (!is_stored_bsd_map(akix, namelen, &is_map)) return false;
    if (is_map) return do_slurp_bsd_armap(akix);
  }
  akix->has_armap = 0;
  return true;
}

kix_boolean kix_elf64_archive_slurp_armap(kix *akix) {
  ardata_of(akix)->symdefs = nullptr;
  char nextname[16];
  kix_boolean answer;
  if (!peek_map_name(akix, nextname, &answer)) return answer;
  if (is_name(nextname, svr4_map_name)) return kix_slurp_armap(akix);
  if (!is_name(nextname, sym64_map_name)) {
    akix->has_armap = 0;
    return true;
  }
  kix_size_type size;
  if (!read_header_size(akix, &size)) return false;
  return slurp_sequential_map(akix, size, 8);
}

kix_boolean kix_slurp_bsd_armap_f2(kix *akix) {
  char nextname[16];
  kix_boolean answer;
  if (!peek_map_name(akix, nextname, &answer)) return answer;
  if (is_bsd_map_name(nextname)) return do_slurp_bsd_armap(akix);
  if (!is_name(nextname, svr4_map_name)) {
    akix->has_armap = 0;
    return true;
  }
  kix_size_type size;
  if (!read_header_size(akix, &size)) return false;
  if (size < 6) {
    kix_set_error(kix_error_wrong_format);
    return false;
  }
  if (!may_follow(akix, size)) {
    set_error_unless_system(kix_error_malformed_archive);
    return false;
  }
  auto *raw = static_cast<unsigned char *>(kix_zalloc(akix, size));
  if (!raw) return false;
  if (!read_member_data(akix, raw, size)) {
    kix_release(akix, raw);
    return false;
  }
  kix_cursor c(raw, static_cast<std::size_t>(size), is_big_header(akix));
  const symindex count = c.get16();
  const kix_size_type stringsize = c.get32();
  if (stringsize > size - 6 || 8 * static_cast<kix_size_type>(count) > size - 6 - stringsize) {
    kix_release(akix, raw);
    kix_set_error(kix_error_wrong_format);
    return false;
  }
  const char *strings = reinterpret_cast<const char *>(c.p);
  c.skip(static_cast<std::size_t>(stringsize));
  kix_cursor table = c.sub(8 * static_cast<std::size_t>(count));
  if (!fill_offset_map(akix, table, strings, stringsize, count)) {
    kix_release(akix, raw);
    return false;
  }
  finish_map(akix);
  return true;
}

// ===========================================================================
// The long-name table.

namespace {

// Names end with a newline, in the SVR4 habit with "/" just before it;
// either way the name ends there.  Backslashes read as "/".
void split_long_names(char *table, kix_size_type size) {
  for (char *p = table; p < table + size; ++p) {
    if (*p == '\n') {
      if (p > table && p[-1] == '/')
        p[-1] = '\0';
      else
        *p = '\0';
    } else if (*p == '\\') {
      *p = '/';
    }
  }
  table[size] = '\0';
}

}  // namespace

kix_boolean _kix_slurp_extended_name_table(kix *akix) {
  artdata *ar = ardata_of(akix);
  if (kix_seek(akix, ar->first_file_filepos, SEEK_SET) != 0) return false;
  char nextname[16];
  if (kix_bread(nextname, 16, akix) != 16) return true;
  if (kix_seek(akix, -16, SEEK_CUR) != 0) return false;
  if (!is_name(nextname, long_names_bsd) && !is_name(nextname, long_names_svr4)) {
    ar->extended_names = nullptr;
    ar->extended_names_size = 0;
    return true;
  }
  kix_unique_ptr<areltdata> rec = read_header(akix);
  if (!rec) return false;
  const kix_size_type size = rec->parsed_size;
  if (size + 1 == 0) return false;
  if (!may_follow(akix, size)) {
    set_error_unless_system(kix_error_malformed_archive);
    return false;
  }
  ar->extended_names_size = size;
  ar->extended_names = static_cast<char *>(kix_zalloc(akix, size + 1));
  if (!ar->extended_names) return false;
  if (!read_member_data(akix, ar->extended_names, size)) {
    kix_release(akix, ar->extended_names);
    ar->extended_names = nullptr;
    ar->extended_names_size = 0;
    return false;
  }
  split_long_names(ar->extended_names, size);
  ar->first_file_filepos = round_up_even(kix_tell(akix));
  return true;
}

// ===========================================================================
// The member cache.

namespace {

hashval_t hash_file_ptr(const void *p) {
  return static_cast<hashval_t>(static_cast<const ar_cache *>(p)->ptr);
}

int eq_file_ptr(const void *a, const void *b) {
  return static_cast<const ar_cache *>(a)->ptr == static_cast<const ar_cache *>(b)->ptr;
}

void *_kix_calloc_wrapper(std::size_t a, std::size_t b) {
  return std::calloc(a, b);
}

// Closes a member without writing.  A member of an ordinary archive shares
// the archive's stream, which must stay open; kix_close_all_done closes only
// a stream of the member's own (a thin archive's member file).
void close_member(kix *member) {
  member->xvec->_close_and_cleanup(member);
  kix_close_all_done(member);
}

// Closes one cached member.  The member is detached from the table first,
// so that its own clean-up does not touch the table being walked.
int archive_close_worker(void **slot, void *) {
  kix *member = static_cast<ar_cache *>(*slot)->arkix;
  if (auto *d = arch_eltdata(member)) d->parent_cache = nullptr;
  close_member(member);
  return 1;
}

}  // namespace

kix *_kix_look_for_kix_in_cache(kix *archive, file_ptr filepos) {
  artdata *ar = ardata_of(archive);
  if (!ar || !ar->cache) return nullptr;
  ar_cache m;
  m.ptr = filepos;
  auto *entry = static_cast<ar_cache *>(htab_find(ar->cache, &m));
  return entry ? entry->arkix : nullptr;
}

kix_boolean _kix_add_kix_to_archive_cache(kix *archive, file_ptr filepos, kix *member) {
  artdata *ar = ardata_of(archive);
  if (!ar->cache) {
    ar->cache = htab_create_alloc(16, hash_file_ptr, eq_file_ptr, nullptr, _kix_calloc_wrapper, std::free);
    if (!ar->cache) {
      kix_set_error(kix_error_no_memory);
      return false;
    }
  }
  auto *entry = static_cast<ar_cache *>(kix_alloc(archive, sizeof(ar_cache)));
  if (!entry) return false;
  entry->ptr = filepos;
  entry->arkix = member;
  void **slot = htab_find_slot(ar->cache, entry, INSERT);
  if (!slot) {
    kix_set_error(kix_error_no_memory);
    return false;
  }
  *slot = entry;
  arch_eltdata(member)->parent_cache = ar->cache;
  arch_eltdata(member)->key = filepos;
  return true;
}

// ===========================================================================
// Members by position.

namespace {

// Thin archives name their members by path; a nested archive may in turn
// name members of other archives.  The archives whose nested members are
// being fetched right now form a chain on the stack; an archive that would
// be opened again on its own chain would recurse without end.
struct opening_link {
  const opening_link *up;
  const char *name;
  bool have_id;
  dev_t dev;
  ino_t ino;
};
const opening_link *opening_chain = nullptr;

void identify(opening_link &link, const char *name) {
  struct stat st;
  link.name = name;
  link.have_id = name != nullptr && stat(name, &st) == 0;
  if (link.have_id) {
    link.dev = st.st_dev;
    link.ino = st.st_ino;
  }
}

bool same_file(const opening_link &a, const opening_link &b) {
  if (a.have_id && b.have_id) return a.dev == b.dev && a.ino == b.ino;
  return a.name && b.name && filename_cmp(a.name, b.name) == 0;
}

// Puts an archive on the chain for as long as the guard lives.
class opening_guard {
 public:
  explicit opening_guard(kix *archive) {
    identify(link_, archive->filename);
    link_.up = opening_chain;
    opening_chain = &link_;
  }
  ~opening_guard() { opening_chain = link_.up; }
  opening_guard(const opening_guard &) = delete;
  opening_guard &operator=(const opening_guard &) = delete;

  bool on_chain(const char *name) const {
    opening_link probe{};
    identify(probe, name);
    for (const opening_link *l = &link_; l; l = l->up)
      if (same_file(*l, probe)) return true;
    return false;
  }

 private:
  opening_link link_{};
};

// Opens a file that a thin archive names, with the archive's target unless
// that was defaulted.  The path is copied into the new descriptor, which may
// outlive the pool block the path was built in.
kix *open_nested_file(const char *path, kix *archive) {
  const char *target = archive->target_defaulted ? nullptr : archive->xvec->name;
  kix *n = kix_openr(path, target);
  if (!n) return nullptr;
  std::size_t len = std::strlen(path) + 1;
  char *copy = static_cast<char *>(kix_alloc(n, len));
  if (!copy) {
    kix_close(n);
    return nullptr;
  }
  std::memcpy(copy, path, len);
  n->filename = copy;
  return n;
}

kix *find_nested_archive(kix *archive, const char *path) {
  for (kix *a = archive->nested_archives; a; a = a->archive_next)
    if (filename_cmp(a->filename, path) == 0) return a;
  return nullptr;
}

// The member at ORIGIN of the nested archive PATH.
kix *fetch_from_nested_archive(kix *archive, const char *path, file_ptr origin) {
  if (filename_cmp(path, archive->filename) == 0) {
    kix_set_error(kix_error_malformed_archive);
    return nullptr;
  }
  opening_guard guard(archive);
  if (guard.on_chain(path)) {
    kix_set_error(kix_error_malformed_archive);
    return nullptr;
  }
  kix *ext = find_nested_archive(archive, path);
  if (!ext) {
    ext = open_nested_file(path, archive);
    if (!ext) return nullptr;
    ext->archive_next = archive->nested_archives;
    archive->nested_archives = ext;
  }
  if (!kix_check_format(ext, kix_archive)) return nullptr;
  return _kix_get_elt_at_filepos(ext, origin);
}

bool is_absolute_member_path(const char *name) {
  return name[0] != '\0' && (IS_DIR_SEPARATOR(name[0]) || name[1] == ':');
}

}  // namespace

const char *_kix_append_relative_path(kix *archive, const char *name) {
  const char *arch_name = archive->filename;
  const char *base = lbasename(arch_name);
  if (base == arch_name) return name;
  const std::size_t prefix = static_cast<std::size_t>(base - arch_name);
  const std::size_t len = std::strlen(name);
  char *path = static_cast<char *>(kix_alloc(archive, prefix + len + 1));
  if (!path) return nullptr;
  std::memcpy(path, arch_name, prefix);
  std::memcpy(path + prefix, name, len + 1);
  return path;
}

kix *_kix_get_elt_at_filepos(kix *archive, file_ptr filepos) {
  if (kix *cached = _kix_look_for_kix_in_cache(archive, filepos)) return cached;
  if (kix_seek(archive, filepos, SEEK_SET) != 0) return nullptr;
  // The header record goes to the member when it is made.
  kix_unique_ptr<areltdata> rec = read_header(archive);
  if (!rec) return nullptr;

  kix *n = nullptr;
  if (!archive->is_thin_archive) {
    n = _kix_new_kix_contained_in(archive);
    if (!n) return nullptr;
  } else {
    const char *path = rec->filename;
    if (!is_absolute_member_path(path)) {
      path = _kix_append_relative_path(archive, path);
      if (!path) return nullptr;
    }
    if (rec->origin > 0) {
      // The member lives in a nested archive and belongs to that archive's
      // cache, not to this one.
      n = fetch_from_nested_archive(archive, path, rec->origin);
      if (!n) return nullptr;
      n->proxy_origin = static_cast<ufile_ptr>(kix_tell(archive));
      return n;
    }
    n = open_nested_file(path, archive);
    if (!n) {
      kix_set_error(kix_error_malformed_archive);
      return nullptr;
    }
  }

  n->proxy_origin = static_cast<ufile_ptr>(kix_tell(archive));
  if (archive->is_thin_archive) {
    n->origin = 0;
  } else {
    n->origin = n->proxy_origin;
    n->filename = rec->filename;
  }
  n->arelt_data = rec.get();
  n->flags |= archive->flags & (KIX_COMPRESS | KIX_DECOMPRESS);
  if (!_kix_add_kix_to_archive_cache(archive, filepos, n)) {
    n->arelt_data = nullptr;
    close_member(n);
    return nullptr;
  }
  rec.release();
  return n;
}

kix *_kix_generic_get_elt_at_index(kix *archive, symindex index) {
  artdata *ar = ardata_of(archive);
  if (!ar || index >= ar->symdef_count) {
    kix_set_error(kix_error_invalid_operation);
    return nullptr;
  }
  return _kix_get_elt_at_filepos(archive, ar->symdefs[index].file_offset);
}

// ===========================================================================
// The member walk and the map walk.

kix *kix_openr_next_archived_file(kix *archive, kix *previous) {
  if (archive->format != kix_archive || archive->direction == write_direction) {
    kix_set_error(kix_error_invalid_operation);
    return nullptr;
  }
  return archive->xvec->openr_next_archived_file(archive, previous);
}

kix *kix_generic_openr_next_archived_file(kix *archive, kix *last_file) {
  artdata *ar = ardata_of(archive);
  if (!ar) {
    kix_set_error(kix_error_invalid_operation);
    return nullptr;
  }
  file_ptr filestart;
  if (!last_file || !last_file->arelt_data) {
    filestart = ar->first_file_filepos;
  } else {
    filestart = static_cast<file_ptr>(last_file->proxy_origin);
    if (!archive->is_thin_archive) filestart += static_cast<file_ptr>(arelt_size(last_file));
    filestart = round_up_even(filestart);
  }
  return _kix_get_elt_at_filepos(archive, filestart);
}

symindex kix_get_next_mapent(kix *archive, symindex previous, carsym **entry) {
  artdata *ar = archive->format == kix_archive ? ardata_of(archive) : nullptr;
  if (!archive->has_armap || !ar) {
    kix_set_error(kix_error_invalid_operation);
    return KIX_NO_MORE_SYMBOLS;
  }
  const symindex next = static_cast<std::uint32_t>(previous + 1);
  if (next >= ar->symdef_count) return KIX_NO_MORE_SYMBOLS;
  *entry = ar->symdefs + next;
  return next;
}

// ===========================================================================
// The archive check.

namespace {

// With a map and a defaulted target the first member decides how well this
// vector fits: an object of another vector makes the match a weak one.
// The member is closed again, and the cache with it: recognition may try
// other vectors and drop this probe's private data, and nothing may stay
// open that only that data could reach.
//
// Every vector of the recognition checks the same member: the scan of the
// other vectors, which follows when a vector refuses the member, is kept for
// the archive and position it was made for.
struct first_member_scan {
  unsigned int recognition;
  const kix *archive;
  unsigned int archive_id;
  file_ptr filepos;
  const kix_target *const *vectors;
  const kix_target *default_vector;
  kix_scan_outcome outcome;
};
first_member_scan last_scan{};

kix_scan_outcome *scan_for(kix *akix, file_ptr filepos) {
  first_member_scan &s = last_scan;
  if (s.recognition != _kix_archive_recognitions || s.archive != akix || s.archive_id != akix->id ||
      s.filepos != filepos || s.vectors != kix_target_vector || s.default_vector != kix_default_vector[0]) {
    s = first_member_scan{};
    s.recognition = _kix_archive_recognitions;
    s.archive = akix;
    s.archive_id = akix->id;
    s.filepos = filepos;
    s.vectors = kix_target_vector;
    s.default_vector = kix_default_vector[0];
    s.outcome.state = kix_scan_unknown;
  }
  return &s.outcome;
}

void close_member_cache(artdata *ar) {
  if (!ar->cache) return;
  htab_traverse_noresize(ar->cache, archive_close_worker, nullptr);
  htab_delete(ar->cache);
  ar->cache = nullptr;
}

void check_first_member(kix *akix) {
  artdata *ar = ardata_of(akix);
  kix *first = _kix_get_elt_at_filepos(akix, ar->first_file_filepos);
  if (!first) return;
  first->target_defaulted = 0;
  kix_scan_outcome *scan = scan_for(akix, ar->first_file_filepos);
  bool is_object = _kix_check_format_reusing(first, kix_object, scan);
  if (scan->state == kix_scan_redo) {
    // The scan reported messages, which only a check of its own shows:
    // check a fresh member without reuse, now and for the other vectors.
    scan->state = kix_scan_unusable;
    close_member(first);
    close_member_cache(ar);
    first = _kix_get_elt_at_filepos(akix, ar->first_file_filepos);
    if (!first) return;
    first->target_defaulted = 0;
    is_object = kix_check_format(first, kix_object);
  }
  const kix_target *chosen = first->xvec;
  kix_error_type error = kix_get_error();
  if (scan->reused) {
    is_object = scan->matched;
    chosen = scan->xvec;
    error = scan->error;
  }
  const bool other_vector = is_object && chosen != akix->xvec;
  close_member(first);
  close_member_cache(ar);
  kix_set_error(other_vector ? kix_error_wrong_object_format : error);
}

}  // namespace

namespace {

// Every vector of one recognition reads the same map and long-name table;
// what they read depends on the vector only through these.  The tables
// stay in the pool of the probe that read them, which a successful probe
// keeps (recognition releases only what later probes allocate), so the
// other vectors point into them instead of reading them again.
struct map_key {
  decltype(kix_target::_kix_slurp_armap) slurp_armap;
  decltype(kix_target::_kix_slurp_extended_name_table) slurp_names;
  decltype(kix_target::_kix_read_ar_hdr_fn) read_hdr;
  enum kix_endian header_byteorder;
  enum kix_flavour flavour;
  const kix_arch_info *arch_info;
  bool operator==(const map_key &) const = default;
};

struct map_reading {
  map_key key;
  bool ok;
  artdata tables;  // as the reading left them (no member cache yet)
  unsigned int has_armap;
  file_ptr position;
  kix_error_type error;
};

struct map_readings {
  unsigned int recognition;
  const kix *archive;
  unsigned int archive_id;
  int count;
  map_reading entries[4];
};
map_readings readings{};

// Whether the member after the magic is an SVR4 map.  The stream is left
// where it was, and so is the error.
bool svr4_map_follows(kix *akix) {
  const kix_error_type error = kix_get_error();
  const file_ptr here = kix_tell(akix);
  char name[16];
  const bool is_svr4 = kix_bread(name, sizeof name, akix) == static_cast<file_ptr>(sizeof name) &&
                       is_name(name, svr4_map_name);
  kix_seek(akix, here, SEEK_SET);
  kix_set_error(error);
  return is_svr4;
}

map_key key_of(kix *akix) {
  const kix_target *t = akix->xvec;
  map_key key{t->_kix_slurp_armap,
              t->_kix_slurp_extended_name_table,
              t->_kix_read_ar_hdr_fn,
              t->header_byteorder,
              t->flavour,
              akix->arch_info};
  // An SVR4 map is big-endian whatever the vector, and the 64-bit reader
  // hands it to the ordinary one.
  if (svr4_map_follows(akix)) {
    key.header_byteorder = KIX_ENDIAN_UNKNOWN;
    if (key.slurp_armap == kix_elf64_archive_slurp_armap) key.slurp_armap = kix_slurp_armap;
  }
  return key;
}

// The readings made for this archive in this recognition.
map_readings &readings_for(const kix *akix) {
  if (readings.recognition != _kix_archive_recognitions || readings.archive != akix ||
      readings.archive_id != akix->id) {
    readings = map_readings{};
    readings.recognition = _kix_archive_recognitions;
    readings.archive = akix;
    readings.archive_id = akix->id;
  }
  return readings;
}

// Reads the map and the long-name table into AR, or takes them from an
// earlier vector's reading.
bool read_tables(kix *akix, artdata *ar) {
  map_readings &r = readings_for(akix);
  const map_key key = key_of(akix);
  for (int i = 0; i < r.count; ++i) {
    const map_reading &m = r.entries[i];
    if (!(m.key == key)) continue;
    if (m.ok) {
      *ar = m.tables;
      akix->has_armap = m.has_armap;
      if (kix_seek(akix, m.position, SEEK_SET) != 0) return false;
    }
    kix_set_error(m.error);
    return m.ok;
  }
  const bool ok = akix->xvec->_kix_slurp_armap(akix) && akix->xvec->_kix_slurp_extended_name_table(akix);
  if (r.count < static_cast<int>(sizeof r.entries / sizeof r.entries[0])) {
    map_reading &m = r.entries[r.count++];
    m.key = key;
    m.ok = ok;
    m.tables = *ar;
    m.has_armap = akix->has_armap;
    m.position = ok ? kix_tell(akix) : 0;
    m.error = kix_get_error();
  }
  return ok;
}

}  // namespace

const kix_target *kix_generic_archive_p(kix *akix) {
  char armag[SARMAG];
  if (!read_exact(akix, armag, SARMAG)) {
    set_error_unless_system(kix_error_wrong_format);
    return nullptr;
  }
  akix->is_thin_archive = std::memcmp(armag, ARMAGT, SARMAG) == 0;
  if (std::memcmp(armag, ARMAG, SARMAG) != 0 && std::memcmp(armag, ARMAGB, SARMAG) != 0 &&
      !akix->is_thin_archive)
    return nullptr;

  void *saved_tdata = akix->tdata.any;
  auto *ar = static_cast<artdata *>(kix_zalloc(akix, sizeof(artdata)));
  if (!ar) {
    akix->tdata.any = saved_tdata;
    return nullptr;
  }
  akix->tdata.aout_ar_data = ar;
  ar->first_file_filepos = SARMAG;

  if (!read_tables(akix, ar)) {
    set_error_unless_system(kix_error_wrong_format);
    // The map went with the private data.
    akix->has_armap = 0;
    kix_release(akix, ar);
    akix->tdata.any = saved_tdata;
    return nullptr;
  }

  if (akix->has_armap && akix->target_defaulted) check_first_member(akix);
  return akix->xvec;
}

// ===========================================================================
// Member status and clean-up.

int kix_generic_stat_arch_elt(kix *akix, struct stat *buf) {
  if (!akix->arelt_data) {
    kix_set_error(kix_error_invalid_operation);
    return -1;
  }
  const ar_hdr *hdr = arch_hdr(akix);
  struct field {
    const char *text;
    std::size_t width;
    int base;
  };
  const field fields[] = {
      {hdr->ar_date, sizeof hdr->ar_date, 10},
      {hdr->ar_uid, sizeof hdr->ar_uid, 10},
      {hdr->ar_gid, sizeof hdr->ar_gid, 10},
      {hdr->ar_mode, sizeof hdr->ar_mode, 8},
  };
  long values[4];
  for (int i = 0; i < 4; ++i) {
    std::size_t used = 0;
    values[i] = field_strtol(fields[i].text, fields[i].width, fields[i].base, &used, nullptr);
    if (used == 0) return -1;
    switch (i) {
      case 0:
        buf->st_mtime = static_cast<time_t>(values[i]);
        break;
      case 1:
        buf->st_uid = static_cast<uid_t>(values[i]);
        break;
      case 2:
        buf->st_gid = static_cast<gid_t>(values[i]);
        break;
      case 3:
        buf->st_mode = static_cast<mode_t>(values[i]);
        break;
    }
  }
  buf->st_size = static_cast<off_t>(arch_eltdata(akix)->parsed_size);
  return 0;
}

kix_boolean _kix_archive_close_and_cleanup(kix *akix) {
  if (akix->direction == read_direction || akix->direction == both_direction) {
    // Nested archives hang off the descriptor, not its private data, so
    // they are closed even when recognition did not end on an archive.
    for (kix *nested = akix->nested_archives; nested;) {
      kix *next = nested->archive_next;
      kix_close(nested);
      nested = next;
    }
    akix->nested_archives = nullptr;
    artdata *ar = akix->format == kix_archive ? ardata_of(akix) : nullptr;
    if (ar && ar->cache) {
      htab_traverse_noresize(ar->cache, archive_close_worker, nullptr);
      htab_delete(ar->cache);
      ar->cache = nullptr;
    }
  }
  if (auto *d = arch_eltdata(akix); d && d->parent_cache) {
    htab_t cache = static_cast<htab_t>(d->parent_cache);
    ar_cache probe;
    probe.ptr = d->key;
    void **slot = htab_find_slot(cache, &probe, NO_INSERT);
    if (slot) {
      KIX_ASSERT(static_cast<ar_cache *>(*slot)->arkix == akix);
      htab_clear_slot(cache, slot);
    }
    d->parent_cache = nullptr;
  }
  return true;
}

// ===========================================================================
// The archive slots of the ELF vectors.

void _kix_set_generic_archive_slots(kix_target &t) {
  t._kix_check_format[kix_archive] = kix_generic_archive_p;
  t._kix_slurp_armap = kix_slurp_armap;
  t._kix_slurp_extended_name_table = _kix_slurp_extended_name_table;
  t._kix_read_ar_hdr_fn = _kix_generic_read_ar_hdr;
  t.openr_next_archived_file = kix_generic_openr_next_archived_file;
  t._kix_get_elt_at_index = _kix_generic_get_elt_at_index;
  t._kix_stat_arch_elt = kix_generic_stat_arch_elt;
  // Writing (archive-write.cpp): "//" table, names kept whole, SVR4 map,
  // whose date never needs rewriting.
  t._kix_construct_extended_name_table = _kix_archive_coff_construct_extended_name_table;
  t._kix_truncate_arname = kix_dont_truncate_arname;
  t.write_armap = coff_write_armap;
  t._kix_write_ar_hdr_fn = _kix_generic_write_ar_hdr;
  t._kix_update_armap_timestamp = kix_true;
}
