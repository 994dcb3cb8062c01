// Archive writing: the global header, the symbol map, the long-name table
// and the members with their headers and padding, for ordinary and thin
// archives.  The map writers, name placers and table builders are picked
// by the archive's vector.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "filenames.h"
#include "libkix.h"
#include "libtether.h"

namespace {

// Turns a linked list of members into an archive laid out front to back: magic string, optional
// symbol map, optional long-name table, then the members. Control starts in
// _kix_write_archive_contents, which first gives each member a header, then builds the name table
// in memory, and writes the map before that table. The map stores file positions of members not
// yet written, so its size, the table's size and the padding rules must agree with what the later
// steps emit. Headers live in the members' arelt_data and are edited in place until they are
// written. The functions called through a vector differ by archive flavour but share these
// helpers.
constexpr std::size_t hdr_size = sizeof(struct ar_hdr);
constexpr std::size_t copy_chunk = 8192;

bool is_deterministic(const kix *akix) {
  return (akix->flags & KIX_DETERMINISTIC_OUTPUT) != 0;
}

bool write_newline_pad(kix *akix) {
  return _kix_bwrite_all("\n", 1, akix);
}

// Wraps the current error so that it names the member at fault. The old code is read before
// kix_set_error replaces it, and the false result lets a caller return this call directly.
bool input_error(kix *member) {
  kix_set_error(kix_error_on_input, member, static_cast<int>(kix_get_error()));
  return false;
}

// A leading separator or a drive prefix such as "c:" makes a name absolute. The test for an empty
// name comes before name[1] is read, so that read stays inside the string.
bool is_relative(const char *name) {
  return name[0] != '/' && name[0] != '\\' && !(name[0] != '\0' && name[1] == ':');
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Archive header fields are text filled out with blanks and have no terminating zero, so a field
// that is not set later must read as spaces.
void blank_header(ar_hdr *hdr) {
  std::memset(hdr, ' ', hdr_size);
}

void end_header(ar_hdr *hdr) {
  std::memcpy(hdr->ar_fmag, ARFMAG, 2);
}

}  // namespace

// ===========================================================================
// Field formatting.

void _kix_ar_spacepad(char *p, std::size_t n, const char *fmt, long val) {
  // Text longer than the field is cut to its first N characters without an error, so 1234567 in a
  // 6-byte field becomes "123456". Sizes go through _kix_ar_sizepad instead, where a cut number
  // would misplace everything after the member.
  char buf[20];
  std::snprintf(buf, sizeof buf, fmt, val);
  std::size_t len = std::strlen(buf);
  if (len < n) {
    std::memcpy(p, buf, len);
    std::memset(p + len, ' ', n - len);
  } else {
    std::memcpy(p, buf, n);
  }
}

// Refuses a number that does not fit rather than cutting it: with a 10-byte field 9999999999 is
// the largest size accepted. The format pads to ten characters, so a field narrower than that
// fails for any size.
kix_boolean _kix_ar_sizepad(char *p, std::size_t n, kix_size_type size) {
  // Room for the 20 digits of the largest 64-bit value and the terminating zero.
  char buf[21];
  std::snprintf(buf, sizeof buf, "%-10llu", static_cast<unsigned long long>(size));
  std::size_t len = std::strlen(buf);
  if (len > n) {
    kix_set_error(kix_error_file_too_big);
    return false;
  }
  std::memcpy(p, buf, len);
  if (len < n) std::memset(p + len, ' ', n - len);
  return true;
}

// ===========================================================================
// Setting up.

kix_boolean _kix_generic_mkarchive(kix *akix) {
  // Comes zeroed from the archive's own pool, so it is not freed separately.
  akix->tdata.aout_ar_data = static_cast<artdata *>(kix_zalloc(akix, sizeof(artdata)));
  return akix->tdata.aout_ar_data != nullptr;
}

// Stores just the pointer. The order of the archive_next links from here on is the order in which
// members are written and in which the map expects its entries.
kix_boolean kix_set_archive_head(kix *output, kix *new_head) {
  output->archive_head = new_head;
  return true;
}

// ===========================================================================
// Name placers: the base name of PATHNAME into the 16-byte name field.

void kix_bsd_truncate_arname(kix *akix, const char *pathname, char *arhdr) {
  ar_hdr *hdr = reinterpret_cast<ar_hdr *>(arhdr);
  const char *filename = lbasename(pathname);
  if (filename == nullptr) return;
  std::size_t maxlen = akix->xvec->ar_max_namelen;
  std::size_t length = std::strlen(filename);
  // The cut is plain: the first MAXLEN characters stay, and a name that fills the limit gets no
  // pad character.
  if (length > maxlen) length = maxlen;
  std::memcpy(hdr->ar_name, filename, length);
  if (length < maxlen) hdr->ar_name[length] = akix->xvec->ar_pad_char;
}

void kix_dont_truncate_arname(kix *akix, const char *pathname, char *arhdr) {
  // The traditional format has no long-name table to fall back on, so names are cut as in the BSD
  // style.
  if (akix->flags & KIX_TRADITIONAL_FORMAT) {
    kix_bsd_truncate_arname(akix, pathname, arhdr);
    return;
  }
  ar_hdr *hdr = reinterpret_cast<ar_hdr *>(arhdr);
  const char *filename = lbasename(pathname);
  if (filename == nullptr) return;
  std::size_t maxlen = akix->xvec->ar_max_namelen;
  std::size_t length = std::strlen(filename);
  // A longer name is left to the long-name table.
  if (length <= maxlen) std::memcpy(hdr->ar_name, filename, length);
  // The pad character marks the end of the name and may sit just past the limit when the field has
  // room: with a limit of 15, a 15-character name gets it in byte 15 of the 16-byte field.
  if (length < maxlen || (length == maxlen && length < sizeof hdr->ar_name))
    hdr->ar_name[length] = akix->xvec->ar_pad_char;
}

void kix_gnu_truncate_arname(kix *akix, const char *pathname, char *arhdr) {
  ar_hdr *hdr = reinterpret_cast<ar_hdr *>(arhdr);
  const char *filename = lbasename(pathname);
  if (filename == nullptr) return;
  std::size_t maxlen = akix->xvec->ar_max_namelen;
  std::size_t length = std::strlen(filename);
  // With a limit of 15, a 20-character name ending in ".o" keeps its first 13 characters followed
  // by ".o", and the pad character then goes into byte 15.
  if (length > maxlen) {
    std::memcpy(hdr->ar_name, filename, maxlen);
    // Keep the object suffix visible in the cut name.
    if (maxlen >= 2 && filename[length - 2] == '.' && filename[length - 1] == 'o') {
      hdr->ar_name[maxlen - 2] = '.';
      hdr->ar_name[maxlen - 1] = 'o';
    }
    length = maxlen;
  } else {
    std::memcpy(hdr->ar_name, filename, length);
  }
  if (length < sizeof hdr->ar_name) hdr->ar_name[length] = akix->xvec->ar_pad_char;
}

// ===========================================================================
// Thin member paths relative to the archive.

namespace {

// One buffer shared by all calls of adjust_relative_path. It grows and is reused, so a returned
// path is good only until the next call.
char *path_buffer = nullptr;
std::size_t path_buffer_size = 0;

bool reserve_path_buffer(std::size_t size) {
  if (size <= path_buffer_size) return true;
  // The old block stays in path_buffer when realloc fails, so pointer and size still match after
  // the error.
  char *grown = static_cast<char *>(std::realloc(path_buffer, size));
  if (grown == nullptr) {
    kix_set_error(kix_error_no_memory);
    return false;
  }
  path_buffer = grown;
  path_buffer_size = size;
  return true;
}

// The last COUNT components of the working directory, each followed by a
// separator: a ".." left in the archive's path climbs out of them, so the
// member's path must climb back in.
std::string_view trailing_components(const char *pwd, unsigned int count) {
  // For "/w/src/obj" and a count of 2 the walk back stops at the separator before "src" and yields
  // "src/obj". The view points into PWD and has no separator at its end; the caller adds that one.
  // A count larger than the number of components yields the whole path.
  std::size_t end = std::strlen(pwd);
  while (end > 0 && is_separator(pwd[end - 1])) --end;
  std::size_t start = end;
  while (count > 0 && start > 0) {
    --start;
    if (is_separator(pwd[start])) {
      --count;
      if (count == 0) {
        ++start;
        break;
      }
    }
  }
  return std::string_view(pwd + start, end - start);
}

}  // namespace

// Rewrites PATH as seen from the directory holding REF_PATH. "/w/obj/a.o" against "/w/lib/x.a"
// loses the shared "/w/", the one separator left in "lib/x.a" gives one "../", and the result is
// "../obj/a.o". The result lies in the shared buffer, must not be freed, and is null when memory
// runs out.
const char *adjust_relative_path(const char *path, const char *ref_path) {
  kix_unique_ptr<char> lpath(lrealpath(path));
  kix_unique_ptr<char> rpath(lrealpath(ref_path));
  const char *pathp = lpath ? lpath.get() : path;
  const char *refp = rpath ? rpath.get() : ref_path;
  // Kept so that the look-back for ".." below cannot run past the start of the string once refp
  // has moved on.
  const char *ref_start = refp;

  // Drop the leading components the two share.
  for (;;) {
    const char *e1 = pathp;
    const char *e2 = refp;
    while (*e1 && !is_separator(*e1)) ++e1;
    while (*e2 && !is_separator(*e2)) ++e2;
    // A component counts as shared only when both names have a separator after it, so the last
    // component, the file name, is kept even when the two are equal.
    if (*e1 == '\0' || *e2 == '\0' || e1 - pathp != e2 - refp ||
        filename_ncmp(pathp, refp, static_cast<std::size_t>(e1 - pathp)) != 0)
      break;
    pathp = e1 + 1;
    refp = e2 + 1;
  }

  unsigned int dir_up = 0, dir_down = 0;
  for (const char *r = refp; *r; ++r) {
    if (!is_separator(*r)) continue;
    // The dots must form a whole component, at the start of the string or right after a separator;
    // a directory named "a.." counts as an ordinary one.
    bool dotdot =
        r - ref_start >= 2 && r[-1] == '.' && r[-2] == '.' && (r - ref_start == 2 || is_separator(r[-3]));
    if (dotdot)
      ++dir_down;
    else
      ++dir_up;
  }

  std::string_view down;
  // Needed only when ".." survives in the reference path. If neither name resolves, "a.o" against
  // "../lib/x.a" run from "/w/src" has one step down and one up, giving "../src/a.o".
  char *pwd = dir_down ? getpwd() : nullptr;
  if (pwd) down = trailing_components(pwd, dir_down);

  // Three bytes for each "../", the climbing part with its separator, the rest of the path and the
  // terminating zero. The copying below relies on this sum and checks nothing itself.
  std::size_t len = 3 * dir_up + (down.empty() ? 0 : down.size() + 1) + std::strlen(pathp) + 1;
  const char *result = nullptr;
  if (reserve_path_buffer(len)) {
    char *out = path_buffer;
    for (unsigned int i = 0; i < dir_up; ++i, out += 3) std::memcpy(out, "../", 3);
    if (!down.empty()) {
      std::memcpy(out, down.data(), down.size());
      out += down.size();
      *out++ = '/';
    }
    std::strcpy(out, pathp);
    result = path_buffer;
  }
  return result;
}

// ===========================================================================
// Long-name tables.

namespace {

// The name a thin member is recorded under: a member taken out of an
// ordinary archive is found again through that archive.
const char *thin_member_source(kix *current) {
  if (current->my_archive && !kix_is_thin_archive(current->my_archive)) return current->my_archive->filename;
  return current->filename;
}

// Only two relative names can be related to each other. Otherwise the name passes through as it
// is, so the result may be either FILENAME itself or the shared path buffer.
const char *thin_member_name(kix *archive, const char *filename) {
  if (is_relative(filename) && is_relative(archive->filename))
    return adjust_relative_path(filename, archive->filename);
  return filename;
}

// First pass: the table's size; short names go straight into the headers.
bool size_name_table(kix *akix, bool trailing_slash, kix_size_type *total) {
  const std::size_t maxname = akix->xvec->ar_max_namelen;
  const char pad = akix->xvec->ar_pad_char;
  const char *last_filename = nullptr;
  *total = 0;
  for (kix *current = akix->archive_head; current; current = current->archive_next) {
    if (kix_is_thin_archive(akix)) {
      const char *filename = thin_member_source(current);
      // Neighbouring members from the same source file share one entry. The unadjusted name is
      // compared, because the adjusted one sits in a buffer that the next call overwrites. Equal
      // names that are not neighbours get separate entries.
      if (last_filename && filename_cmp(last_filename, filename) == 0) continue;
      last_filename = filename;
      const char *normal = thin_member_name(akix, filename);
      if (normal == nullptr) return false;
      *total += std::strlen(normal) + 1 + (trailing_slash ? 1 : 0);
      continue;
    }
    const char *normal = lbasename(current->filename);
    if (normal == nullptr) return false;
    std::size_t thislen = std::strlen(normal);
    // A cut name fits the header, so the traditional format adds nothing to the table.
    if (thislen > maxname && (akix->flags & KIX_TRADITIONAL_FORMAT)) thislen = maxname;
    if (thislen > maxname) {
      *total += thislen + 1 + (trailing_slash ? 1 : 0);
      continue;
    }
    // The header must exist by now, which prepare_members sees to. It is touched only when its
    // name field does not already hold this name followed by the pad character.
    ar_hdr *hdr = arch_hdr(current);
    if (filename_ncmp(normal, hdr->ar_name, thislen) != 0 ||
        (thislen < sizeof hdr->ar_name && hdr->ar_name[thislen] != pad)) {
      // The header came from a table entry it no longer needs.
      std::memcpy(hdr->ar_name, normal, thislen);
      if (thislen < maxname || (thislen == maxname && thislen < sizeof hdr->ar_name))
        hdr->ar_name[thislen] = pad;
    }
  }
  return true;
}

// The header's name field becomes a reference to the table entry.
void point_header_at_entry(kix *akix, kix *current, long stroff) {
  const std::size_t maxname = akix->xvec->ar_max_namelen;
  ar_hdr *hdr = arch_hdr(current);
  // The pad character in front of a number marks a reference. With '/' as pad and an entry at
  // offset 25, the field reads "/25" followed by blanks.
  hdr->ar_name[0] = akix->xvec->ar_pad_char;
  if (maxname < 2) return;
  std::size_t room = maxname - 1;
  // A thin archive's member that sits inside another archive also needs its place there: with
  // 60-byte headers, offset 25 and origin 128 give "/25:68", the second number being where the
  // inner header begins.
  if (kix_is_thin_archive(akix) && current->origin > 0) {
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%-ld:", stroff);
    // Keeping the length within ROOM also keeps the subtraction below from wrapping around.
    std::size_t len = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), room);
    std::memcpy(hdr->ar_name + 1, buf, len);
    _kix_ar_spacepad(hdr->ar_name + 1 + len, room - len, "%-ld",
                     static_cast<long>(current->origin - hdr_size));
  } else {
    _kix_ar_spacepad(hdr->ar_name + 1, room, "%-ld", stroff);
  }
}

// Second pass: fill the table and point the headers at it.  The names
// counted are the same as in the first pass, so the table holds them.
bool fill_name_table(kix *akix, bool trailing_slash, char *table) {
  const std::size_t maxname = akix->xvec->ar_max_namelen;
  const char *last_filename = nullptr;
  long last_stroff = 0;
  char *strptr = table;
  for (kix *current = akix->archive_head; current; current = current->archive_next) {
    const bool thin = kix_is_thin_archive(akix);
    const char *filename = thin ? thin_member_source(current) : current->filename;
    const char *normal = thin ? thin_member_name(akix, filename) : lbasename(filename);
    if (normal == nullptr) return false;
    std::size_t thislen = std::strlen(normal);
    // The same choice as in the first pass; if one changes, the other must too, or the table's
    // size no longer covers what is stored here.
    if (!thin && (thislen <= maxname || (akix->flags & KIX_TRADITIONAL_FORMAT))) continue;
    long stroff;
    if (last_filename && filename_cmp(last_filename, filename) == 0) {
      stroff = last_stroff;
    } else {
      last_filename = filename;
      // Offsets count from the start of the table's contents, not from its header. A first name of
      // 21 characters takes 23 bytes with its slash and newline, so the next entry is at 23.
      stroff = strptr - table;
      last_stroff = stroff;
      // Copied at once, as a thin member's name may lie in the shared path buffer that the next
      // member reuses.
      std::memcpy(strptr, normal, thislen);
      strptr += thislen;
      if (trailing_slash) *strptr++ = '/';
      *strptr++ = '\n';
    }
    point_header_at_entry(akix, current, stroff);
  }
  return true;
}

}  // namespace

// Needs the headers of all members in place, since both passes edit them. Success with no table
// and length 0 means that no name needed one. The table comes from the archive's pool, so the
// caller does not free it.
kix_boolean _kix_construct_extended_name_table(kix *akix, kix_boolean trailing_slash, char **tabloc,
                                               kix_size_type *tablen) {
  *tabloc = nullptr;
  *tablen = 0;
  kix_size_type total = 0;
  if (!size_name_table(akix, trailing_slash, &total)) return false;
  // Leaving early keeps the null table and zero length set above, which the writer takes as a sign
  // to omit the table.
  if (total == 0) return true;
  char *table = static_cast<char *>(kix_zalloc(akix, total));
  if (table == nullptr) return false;
  if (!fill_name_table(akix, trailing_slash, table)) return false;
  *tabloc = table;
  *tablen = total;
  return true;
}

kix_boolean _kix_archive_coff_construct_extended_name_table(kix *akix, char **tabloc, kix_size_type *tablen,
                                                            const char **name) {
  *name = "//";
  return _kix_construct_extended_name_table(akix, 1, tabloc, tablen);
}

kix_boolean _kix_archive_bsd_construct_extended_name_table(kix *akix, char **tabloc, kix_size_type *tablen,
                                                           const char **name) {
  *name = "ARFILENAMES/";
  return _kix_construct_extended_name_table(akix, 0, tabloc, tablen);
}

// This flavour has no table: a long name, or one with a blank, is stored right after its own
// header. Here the name field is only set to "#1/" and the stored length; _kix_bsd44_write_ar_hdr
// later writes the name itself.
kix_boolean _kix_archive_bsd44_construct_extended_name_table(kix *akix, char **tabloc, kix_size_type *tablen,
                                                             const char **name) {
  *tabloc = nullptr;
  *tablen = 0;
  *name = nullptr;
  const std::size_t maxname = akix->xvec->ar_max_namelen;
  for (kix *current = akix->archive_head; current; current = current->archive_next) {
    const char *normal = lbasename(current->filename);
    if (normal == nullptr) return false;
    std::size_t thislen = std::strlen(normal);
    if (thislen <= maxname && std::strchr(normal, ' ') == nullptr) continue;
    // Rounded up to a multiple of 4, so a 21-character name gives 24 and the field "#1/24".
    // Keeping it in extra_size lets the BSD map writer count these bytes in member positions.
    std::size_t len = (thislen + 3) & ~static_cast<std::size_t>(3);
    arch_eltdata(current)->extra_size = len;
    _kix_ar_spacepad(arch_hdr(current)->ar_name, sizeof arch_hdr(current)->ar_name, "#1/%lu",
                     static_cast<long>(len));
  }
  return true;
}

// ===========================================================================
// Member headers.

kix_boolean _kix_generic_write_ar_hdr(kix *archive, kix *member) {
  return _kix_bwrite_all(arch_hdr(member), hdr_size, archive);
}

// Writes the header, the name and up to three zero bytes for a "#1/" member, and the bare header
// for the others. The stored length is a multiple of 4, so it does not change whether the member's
// length is odd, and the padding test in copy_member_data still holds.
kix_boolean _kix_bsd44_write_ar_hdr(kix *archive, kix *member) {
  ar_hdr *hdr = arch_hdr(member);
  const char *name = hdr->ar_name;
  // A digit must follow, because a file called "#1" with '/' as pad character would start with the
  // same three characters.
  bool stored_name = std::strncmp(name, "#1/", 3) == 0 && name[3] >= '0' && name[3] <= '9';
  if (!stored_name) return _kix_generic_write_ar_hdr(archive, member);
  const char *fullname = lbasename(member->filename);
  std::size_t namelen = std::strlen(fullname);
  std::size_t padded_len = (namelen + 3) & ~static_cast<std::size_t>(3);
  KIX_ASSERT(padded_len == arch_eltdata(member)->extra_size);
  // The size field covers name and data together, so readers can step over both.
  if (!_kix_ar_sizepad(hdr->ar_size, sizeof hdr->ar_size, arelt_size(member) + padded_len)) return false;
  if (!_kix_bwrite_all(hdr, hdr_size, archive) || !_kix_bwrite_all(fullname, namelen, archive)) return false;
  static const char zeros[4] = {0, 0, 0, 0};
  return _kix_bwrite_all(zeros, padded_len - namelen, archive);
}

// ===========================================================================
// Symbol maps.

namespace {

// Mirrors the newline that copy_member_data adds after odd-sized contents.
file_ptr round_up_even(file_ptr pos) {
  return pos + (pos & 1);
}

// A thin archive holds headers without contents, so its members lie one header apart.
file_ptr member_span(kix *arch, kix *member) {
  file_ptr size = static_cast<file_ptr>(hdr_size);
  if (!kix_is_thin_archive(arch)) size += static_cast<file_ptr>(arelt_size(member));
  return size;
}

bool write_names(struct orl *map, unsigned int count, kix *arch) {
  for (unsigned int i = 0; i < count; ++i)
    if (!_kix_bwrite_all(*map[i].name, std::strlen(*map[i].name) + 1, arch)) return false;
  return true;
}

// The block has 8 bytes, which bounds COUNT; the map writers ask for at most 7.
bool write_zeros(kix_size_type count, kix *arch) {
  static const char zeros[8] = {};
  return count == 0 || _kix_bwrite_all(zeros, count, arch);
}

// The map member's header: name, size, date and zero owner, group and mode.
bool write_map_header(kix *arch, const char *name, kix_size_type mapsize, long date) {
  ar_hdr hdr;
  blank_header(&hdr);
  // The name goes in without its terminating zero, leaving the blanks of the field behind it.
  std::memcpy(hdr.ar_name, name, std::strlen(name));
  if (!_kix_ar_sizepad(hdr.ar_size, sizeof hdr.ar_size, mapsize)) return false;
  _kix_ar_spacepad(hdr.ar_date, sizeof hdr.ar_date, "%ld", date);
  _kix_ar_spacepad(hdr.ar_uid, sizeof hdr.ar_uid, "%ld", 0);
  _kix_ar_spacepad(hdr.ar_gid, sizeof hdr.ar_gid, "%ld", 0);
  _kix_ar_spacepad(hdr.ar_mode, sizeof hdr.ar_mode, "%-7lo", 0);
  end_header(&hdr);
  return _kix_bwrite_all(&hdr, hdr_size, arch);
}

// Member positions for each entry, WIDTH bytes big-endian; LIMIT32 refuses
// a position that needs more than 32 bits.
bool write_positions(kix *arch, struct orl *map, unsigned int count, file_ptr pos, int width) {
  unsigned int i = 0;
  // Walks members and entries side by side once, so entries must be grouped by member in archive
  // order, as collect_map leaves them. A member without entries only moves the position on.
  for (kix *current = arch->archive_head; current && i < count; current = current->archive_next) {
    for (; i < count && map[i].u.akix == current; ++i) {
      unsigned char buf[8];
      if (width == 4) {
        if (static_cast<unsigned long long>(pos) > 0xffffffffULL) {
          kix_set_error(kix_error_file_truncated);
          return false;
        }
        kix_putb32(static_cast<kix_vma>(pos), buf);
      } else {
        kix_putb64(static_cast<kix_vma>(pos), buf);
      }
      if (!_kix_bwrite_all(buf, static_cast<kix_size_type>(width), arch)) return false;
    }
    // With 60-byte headers, a member at 200 with 25 bytes of contents ends at 285, so the next one
    // starts at 286.
    pos = round_up_even(pos + member_span(arch, current));
  }
  return true;
}

}  // namespace

// The contents are a count, one 4-byte position per symbol, then the names with their terminating
// zeros, numbers big-endian. Three symbols with 13 bytes of names need 4 + 12 + 13 = 29 bytes,
// padded to 30 with a zero that the header's size includes.
kix_boolean coff_write_armap(kix *arch, unsigned int elength, struct orl *map, unsigned int symbol_count,
                             int stridx) {
  kix_size_type mapsize =
      4 + 4 * static_cast<kix_size_type>(symbol_count) + static_cast<kix_size_type>(stridx);
  bool padit = (mapsize & 1) != 0;
  if (padit) ++mapsize;
  long date = is_deterministic(arch) ? 0 : static_cast<long>(std::time(nullptr));
  if (!write_map_header(arch, "/", mapsize, date)) return false;
  unsigned char buf[4];
  kix_putb32(symbol_count, buf);
  if (!_kix_bwrite_all(buf, 4, arch)) return false;
  // The first member follows the magic string, this map and the name table. ELENGTH must already
  // include the table's header and padding, as _kix_compute_and_write_armap arranges.
  file_ptr first = static_cast<file_ptr>(SARMAG + hdr_size + mapsize + elength);
  if (!write_positions(arch, map, symbol_count, first, 4)) return false;
  if (!write_names(map, symbol_count, arch)) return false;
  return write_zeros(padit ? 1 : 0, arch);
}

// The same layout with 8-byte numbers, for archives whose positions outgrow 32 bits. The contents
// are rounded up to a multiple of 8: three symbols with 13 bytes of names take 45 bytes and get
// three zeros.
kix_boolean kix_elf64_archive_write_armap(kix *arch, unsigned int elength, struct orl *map,
                                          unsigned int symbol_count, int stridx) {
  kix_size_type raw = 8 + 8 * static_cast<kix_size_type>(symbol_count) + static_cast<kix_size_type>(stridx);
  kix_size_type mapsize = (raw + 7) & ~static_cast<kix_size_type>(7);
  if (!write_map_header(arch, "/SYM64/", mapsize, static_cast<long>(std::time(nullptr)))) return false;
  unsigned char buf[8];
  kix_putb64(symbol_count, buf);
  if (!_kix_bwrite_all(buf, 8, arch)) return false;
  file_ptr first = static_cast<file_ptr>(SARMAG + hdr_size + mapsize + elength);
  if (!write_positions(arch, map, symbol_count, first, 8)) return false;
  if (!write_names(map, symbol_count, arch)) return false;
  return write_zeros(mapsize - raw, arch);
}

// Contents: the byte length of the entry array, 8 bytes per entry (name offset and member
// position), the length of the names, then the names. Numbers use the byte order of the archive's
// vector. Unlike the other two layouts, the padding byte is counted in the names' length: three
// entries with 13 bytes of names give 24 + 14 + 8 = 46.
kix_boolean bsd_write_armap(kix *arch, unsigned int elength, struct orl *map, unsigned int orl_count,
                            int stridx) {
  bool padit = (stridx & 1) != 0;
  kix_size_type stringsize = static_cast<kix_size_type>(stridx) + (padit ? 1 : 0);
  kix_size_type ranlibsize = 8 * static_cast<kix_size_type>(orl_count);
  kix_size_type mapsize = ranlibsize + stringsize + 8;
  long date = 0, uid = 0, gid = 0;
  artdata *ar = kix_ardata(arch);
  if (!is_deterministic(arch)) {
    struct stat st;
    // Dated a minute ahead of the file, so that the map does not look older than the archive while
    // the rest is being written. A failed stat leaves 0, and the later refresh sets a real date.
    if (arch->filename && stat(arch->filename, &st) == 0) date = static_cast<long>(st.st_mtime) + 60;
    uid = static_cast<long>(getuid());
    gid = static_cast<long>(getgid());
  }
  // Remembered for _kix_archive_bsd_update_armap_timestamp, which compares it with the finished
  // file and rewrites the date at this place. The map is the first member, so its header directly
  // follows the magic string.
  ar->armap_timestamp = static_cast<std::int32_t>(date);
  ar->armap_datepos = SARMAG + offsetof(ar_hdr, ar_date);

  ar_hdr hdr;
  blank_header(&hdr);
  std::memcpy(hdr.ar_name, "__.SYMDEF", 9);
  _kix_ar_spacepad(hdr.ar_date, sizeof hdr.ar_date, "%ld", date);
  _kix_ar_spacepad(hdr.ar_uid, sizeof hdr.ar_uid, "%ld", uid);
  _kix_ar_spacepad(hdr.ar_gid, sizeof hdr.ar_gid, "%ld", gid);
  if (!_kix_ar_sizepad(hdr.ar_size, sizeof hdr.ar_size, mapsize)) return false;
  end_header(&hdr);
  unsigned char buf[4];
  arch->xvec->kix_h_putx32(ranlibsize, buf);
  if (!_kix_bwrite_all(&hdr, hdr_size, arch) || !_kix_bwrite_all(buf, 4, arch)) return false;

  file_ptr firstreal = static_cast<file_ptr>(mapsize + elength + hdr_size + SARMAG);
  kix *current = arch->archive_head;
  for (unsigned int count = 0; count < orl_count; ++count) {
    // Step over the members before this entry's member.
    while (current && current != map[count].u.akix) {
      areltdata *d = arch_eltdata(current);
      // Includes extra_size, the names stored after "#1/" headers.
      firstreal = round_up_even(firstreal + static_cast<file_ptr>(d->parsed_size + d->extra_size + hdr_size));
      current = current->archive_next;
    }
    // Running out of members means that the entry's member is not at or after the current one, so
    // no position can be given. A position beyond 32 bits fails the same way.
    if (current == nullptr || static_cast<unsigned long long>(firstreal) > 0xffffffffULL) {
      kix_set_error(kix_error_file_truncated);
      return false;
    }
    unsigned char entry[8];
    arch->xvec->kix_h_putx32(static_cast<kix_vma>(map[count].namidx), entry);
    arch->xvec->kix_h_putx32(static_cast<kix_vma>(firstreal), entry + 4);
    if (!_kix_bwrite_all(entry, 8, arch)) return false;
  }
  arch->xvec->kix_h_putx32(stringsize, buf);
  if (!_kix_bwrite_all(buf, 4, arch) || !write_names(map, orl_count, arch)) return false;
  return write_zeros(padit ? 1 : 0, arch);
}

// True means that nothing more is to be done, false that the date was rewritten and must be
// checked again, as the write itself changes the file's time. Failures also answer true: a stale
// date does not make the writing fail.
kix_boolean _kix_archive_bsd_update_armap_timestamp(kix *arch) {
  if (is_deterministic(arch)) return true;
  // Buffered output must reach the file first, or its modification time would still change after
  // the check.
  kix_flush(arch);
  struct stat st;
  if (kix_stat(arch, &st) == -1) {
    kix_perror("Reading archive file mod timestamp");
    return true;
  }
  artdata *ar = kix_ardata(arch);
  // A map dated 1060 passes when the file was last changed at 1050; at 1100 the date becomes 1160.
  if (static_cast<long>(st.st_mtime) <= ar->armap_timestamp) return true;
  ar->armap_timestamp = static_cast<std::int32_t>(st.st_mtime + 60);
  // As wide as the header's date field, so the write replaces that field, blanks included, and
  // nothing beside it.
  char date[12];
  _kix_ar_spacepad(date, sizeof date, "%ld", ar->armap_timestamp);
  ar->armap_datepos = SARMAG + offsetof(ar_hdr, ar_date);
  if (kix_seek(arch, ar->armap_datepos, SEEK_SET) != 0 || !_kix_bwrite_all(date, sizeof date, arch)) {
    kix_perror("Writing updated armap timestamp");
    return true;
  }
  return false;
}

// ===========================================================================
// Collecting the map.

namespace {

constexpr unsigned int initial_map_entries = 1024;

bool enters_map(const asymbol *sym) {
  constexpr flagword listed = KIX_SYM_GLOBAL | KIX_SYM_WEAK | KIX_SYM_INDIRECT | KIX_SYM_UNIQUE;
  // Tested first, because an undefined symbol may carry a listed flag, such as weak, without the
  // member defining it. A common symbol is entered whatever its flags.
  if (kix_is_und_section(sym->section)) return false;
  return (sym->flags & listed) != 0 || kix_is_com_section(sym->section);
}

// The map being collected, and the symbol table buffer its members share;
// both are freed when the collection goes.
struct map_collection {
  kix_unique_ptr<struct orl> map;
  unsigned int count = 0;
  unsigned int capacity = 0;
  int stridx = 0;
  kix_unique_ptr<asymbol *> syms;
  long syms_storage = 0;
};

bool add_entry(kix *arch, map_collection &c, kix *member, const char *name) {
  // Doubling relies on a starting capacity above zero, which _kix_compute_and_write_armap
  // provides. A doubled count that wraps around is treated as running out of memory, and the old
  // block then stays with the collection.
  if (c.count == c.capacity) {
    unsigned int grown = c.capacity * 2;
    auto *bigger = grown < c.capacity
                       ? nullptr
                       : static_cast<struct orl *>(std::realloc(c.map.get(), grown * sizeof(struct orl)));
    if (bigger == nullptr) {
      kix_set_error(kix_error_no_memory);
      return false;
    }
    // realloc has already freed the old block.
    c.map.release();
    c.map.reset(bigger);
    c.capacity = grown;
  }
  std::size_t len = std::strlen(name);
  // Slot and text are copied into the archive's pool, because the member's symbols are released
  // before the map is written.
  char **slot = static_cast<char **>(kix_alloc(arch, sizeof(char *)));
  if (slot == nullptr) return false;
  *slot = static_cast<char *>(kix_alloc(arch, len + 1));
  if (*slot == nullptr) return false;
  std::memcpy(*slot, name, len + 1);
  struct orl &e = c.map.get()[c.count++];
  e.name = slot;
  e.u.akix = member;
  // Offset of the name among the joined names: "foo" and "main" get 0 and 4 and leave the total at
  // 9, terminating zeros included.
  e.namidx = c.stridx;
  c.stridx += static_cast<int>(len) + 1;
  return true;
}

// The bound is in bytes: negative for an error, zero for no symbols. The pointer buffer is reused
// from member to member and replaced only by a larger one, so its contents last until the next
// member.
bool collect_member_symbols(kix *arch, map_collection &c, kix *member) {
  long storage = member->xvec->_kix_get_symtab_upper_bound(member);
  if (storage < 0) return false;
  if (storage == 0) return true;
  if (storage > c.syms_storage) {
    c.syms.reset(static_cast<asymbol **>(kix_malloc(static_cast<kix_size_type>(storage))));
    // The size follows the pointer, so a failed allocation does not leave a size without a buffer.
    c.syms_storage = c.syms ? storage : 0;
    if (c.syms == nullptr) return false;
  }
  long symcount = member->xvec->_kix_canonicalize_symtab(member, c.syms.get());
  if (symcount < 0) return false;
  for (long i = 0; i < symcount; ++i) {
    const asymbol *sym = c.syms.get()[i];
    if (enters_map(sym) && !add_entry(arch, c, member, sym->name)) return false;
  }
  return true;
}

// A map carried over from an input archive would duplicate the new one. This moves the archive's
// own list head, so write_members skips those members too.
void drop_leading_maps(kix *arch) {
  while (arch->archive_head && arch->archive_head->filename &&
         std::strcmp(arch->archive_head->filename, "__.SYMDEF") == 0)
    arch->archive_head = arch->archive_head->archive_next;
}

bool collect_map(kix *arch, map_collection &c) {
  drop_leading_maps(arch);
  for (kix *current = arch->archive_head; current; current = current->archive_next) {
    if (!kix_check_format(current, kix_object) || (current->flags & HAS_SYMS) == 0) continue;
    if (!collect_member_symbols(arch, c, current)) return false;
    // Keeps the symbols of one member at a time in memory; the entries already hold their own
    // copies of the names.
    if (!current->xvec->_kix_free_cached_info(current)) return false;
  }
  return true;
}

}  // namespace

kix_boolean _kix_compute_and_write_armap(kix *arch, unsigned int elength) {
  // Turns the length of the names into the space the table takes in the file: 45 bytes become 105
  // with a 60-byte header and 106 after rounding, matching write_name_table. Zero stays zero, as
  // an empty table is not written.
  if (elength != 0) elength += hdr_size;
  elength += elength % 2;

  map_collection c;
  c.map.reset(static_cast<struct orl *>(kix_malloc(initial_map_entries * sizeof(struct orl))));
  if (c.map == nullptr) return false;
  c.capacity = initial_map_entries;
  // Everything the map's names take from the pool goes back at the end.
  void *mark = kix_alloc(arch, 1);
  if (mark == nullptr) {
    return false;
  }
  // The writer runs before the release because the names it writes lie in the pool above the mark.
  // Whatever else takes memory from the archive's pool during this call is lost with them; the
  // long-name table survives because it was allocated earlier.
  bool ok = collect_map(arch, c) && arch->xvec->write_armap(arch, elength, c.map.get(), c.count, c.stridx);
  kix_release(arch, mark);
  return ok;
}

// ===========================================================================
// Writing the archive.

namespace {

struct member_facts {
  long date = 0, uid = 0, gid = 0, mode = 0644;
  kix_size_type size = 0;
};

// A member held in memory has no file to ask, so it gets the current time, user and group, and
// size 0 when it has no buffer. Deterministic output then replaces everything but the size, so
// equal contents give equal headers.
bool gather_member_facts(kix *arch, kix *member, member_facts *f) {
  if (member->flags & KIX_IN_MEMORY) {
    auto *bim = static_cast<kix_in_memory *>(member->iostream);
    f->date = static_cast<long>(std::time(nullptr));
    f->uid = static_cast<long>(getuid());
    f->gid = static_cast<long>(getgid());
    f->mode = 0644;
    f->size = bim ? bim->size : 0;
  } else {
    struct stat st;
    if (member->filename == nullptr || stat(member->filename, &st) != 0) {
      kix_set_error(kix_error_system_call);
      return false;
    }
    f->date = static_cast<long>(st.st_mtime);
    f->uid = static_cast<long>(st.st_uid);
    f->gid = static_cast<long>(st.st_gid);
    f->mode = static_cast<long>(st.st_mode);
    f->size = static_cast<kix_size_type>(st.st_size);
  }
  if (is_deterministic(arch)) {
    f->date = f->uid = f->gid = 0;
    f->mode = 0644;
  }
  return true;
}

// A fresh header for a member that is a file of its own.
bool make_member_header(kix *arch, kix *member) {
  member_facts f;
  if (!gather_member_facts(arch, member, &f)) return false;
  // Record and header share one zeroed block, the header right behind the record, so they are
  // freed together. The local owner frees it on failure; on success it passes to the member's
  // arelt_data.
  kix_unique_ptr<areltdata> rec(static_cast<areltdata *>(kix_zmalloc(sizeof(areltdata) + hdr_size)));
  if (rec == nullptr) return false;
  rec->arch_header = reinterpret_cast<char *>(rec.get() + 1);
  ar_hdr *hdr = reinterpret_cast<ar_hdr *>(rec->arch_header);
  blank_header(hdr);
  _kix_ar_spacepad(hdr->ar_date, sizeof hdr->ar_date, "%-12ld", f.date);
  _kix_ar_spacepad(hdr->ar_uid, sizeof hdr->ar_uid, "%ld", f.uid);
  _kix_ar_spacepad(hdr->ar_gid, sizeof hdr->ar_gid, "%ld", f.gid);
  _kix_ar_spacepad(hdr->ar_mode, sizeof hdr->ar_mode, "%-8lo", f.mode);
  if (!_kix_ar_sizepad(hdr->ar_size, sizeof hdr->ar_size, f.size)) return false;
  end_header(hdr);
  rec->parsed_size = f.size;
  // The placer may leave a long name blank here; building the name table later fills the field
  // with a reference.
  arch->xvec->_kix_truncate_arname(arch, member->filename, rec->arch_header);
  member->arelt_data = rec.release();
  return true;
}

// Step 1: headers for every member; tells whether any member is an object.
bool prepare_members(kix *arch, bool *hasobjects) {
  *hasobjects = false;
  for (kix *current = arch->archive_head; current; current = current->archive_next) {
    // A member open for writing cannot be read back and copied, so it is refused before any output
    // is made.
    if (current->direction == write_direction || current->direction == both_direction) {
      kix_set_error(kix_error_invalid_operation);
      return input_error(current);
    }
    // A member that already has a header, such as one taken from another archive, keeps it.
    if (current->arelt_data == nullptr && !make_member_header(arch, current)) return input_error(current);
    // One object is enough to call for a map, so the format check stops after the first and is
    // skipped for archives without a map.
    if (arch->has_armap && !*hasobjects && kix_check_format(current, kix_object)) *hasobjects = true;
  }
  return true;
}

bool write_name_table(kix *arch, const char *name, const char *table, kix_size_type length) {
  ar_hdr hdr;
  blank_header(&hdr);
  std::memcpy(hdr.ar_name, name, std::strlen(name));
  // The size field holds the rounded length, so the padding newline belongs to the table: 45 bytes
  // are recorded as 46. A member's size field leaves its padding out.
  if (!_kix_ar_sizepad(hdr.ar_size, sizeof hdr.ar_size, (length + 1) & ~static_cast<kix_size_type>(1)))
    return false;
  end_header(&hdr);
  if (!_kix_bwrite_all(&hdr, hdr_size, arch) || !_kix_bwrite_all(table, length, arch)) return false;
  return (length & 1) == 0 || write_newline_pad(arch);
}

bool copy_member_data(kix *arch, kix *member) {
  if (kix_seek(member, 0, SEEK_SET) != 0) return input_error(member);
  char buffer[copy_chunk];
  kix_size_type remaining = arelt_size(member);
  while (remaining > 0) {
    kix_size_type amt = remaining < copy_chunk ? remaining : copy_chunk;
    // A short read without a system error means that the member has fewer bytes than its header
    // promises. It must fail, since the header and later positions already rely on the full size.
    if (kix_bread(buffer, amt, member) != static_cast<file_ptr>(amt)) {
      if (kix_get_error() != kix_error_system_call) kix_set_error(kix_error_file_truncated);
      return input_error(member);
    }
    if (!_kix_bwrite_all(buffer, amt, arch)) return false;
    remaining -= amt;
  }
  return (arelt_size(member) & 1) == 0 || write_newline_pad(arch);
}

bool write_members(kix *arch) {
  for (kix *current = arch->archive_head; current; current = current->archive_next) {
    // The header writer comes from the member's own vector, not from the archive's.
    if (!current->xvec->_kix_write_ar_hdr_fn(arch, current)) return false;
    if (kix_is_thin_archive(arch)) continue;
    if (!copy_member_data(arch, current)) return false;
  }
  return true;
}

void refresh_map_date(kix *arch) {
  // Each rewrite touches the file again, so the check is repeated, but at most five times; after
  // that the last date written stands.
  for (int tries = 0; tries < 5; ++tries) {
    if (arch->xvec->_kix_update_armap_timestamp(arch)) return;
    _kix_error_handler("Warning: writing archive was slow: rewriting timestamp\n");
  }
}

}  // namespace

kix_boolean _kix_write_archive_contents(kix *arch) {
  bool hasobjects = false;
  if (!prepare_members(arch, &hasobjects)) return false;

  char *etable = nullptr;
  kix_size_type elength = 0;
  const char *ename = nullptr;
  // Built before any output: the map needs the table's length to place the members, and this step
  // also settles the name fields in their headers.
  if (!arch->xvec->_kix_construct_extended_name_table(arch, &etable, &elength, &ename)) return false;

  if (kix_seek(arch, 0, SEEK_SET) != 0) return false;
  // Both magic strings have the same length, so positions are computed alike for thin and ordinary
  // archives.
  if (!_kix_bwrite_all(kix_is_thin_archive(arch) ? ARMAGT : ARMAG, SARMAG, arch)) return false;

  const bool makemap = arch->has_armap && hasobjects;
  if (makemap && !_kix_compute_and_write_armap(arch, static_cast<unsigned int>(elength))) return false;
  if (elength != 0 && !write_name_table(arch, ename, etable, elength)) return false;
  if (!write_members(arch)) return false;
  // Has to come last, since any later write would move the file's time past the date just checked.
  if (makemap) refresh_map_date(arch);
  return true;
}
