// Separate debug files.  An object names its debug file in ".gnu_debuglink"
// (the file name, zero padding to a multiple of 4, then the CRC-32 of the
// debug file) or its shared debug data in ".gnu_debugaltlink" (the name,
// padding, then an identifier).  The file is looked for beside the object,
// in a ".debug" directory beside it, and under a debug directory the caller
// gives followed by the object's real directory.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libkix.h"
#include "libtether.h"

namespace {

constexpr const char *debuglink_name = ".gnu_debuglink";
constexpr const char *debugaltlink_name = ".gnu_debugaltlink";
constexpr flagword debuglink_flags = SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING;

// The reflected CRC-32 of polynomial 0xEDB88320, one entry per byte value.
constexpr std::array<unsigned long, 256> crc32_table = [] {
  std::array<unsigned long, 256> table{};
  for (unsigned long n = 0; n < 256; ++n) {
    unsigned long c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320ul ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// Debug files are read in pieces of this size through one buffer.
constexpr std::size_t crc_chunk = 8192;
unsigned char crc_buffer[crc_chunk];

// The CRC-32 of the whole of FILE; false when it cannot be read to its end.
bool crc_of_file(FILE *file, unsigned long *crc) {
  unsigned long value = 0;
  std::size_t count;
  while ((count = std::fread(crc_buffer, 1, crc_chunk, file)) != 0)
    value = kix_calc_gnu_debuglink_crc32(value, crc_buffer, count);
  *crc = value;
  return std::ferror(file) == 0;
}

// Offset of the 32-bit value after a name of LEN characters: the name's
// terminator is followed by zeros up to the next multiple of 4.
kix_size_type value_offset(kix_size_type len) {
  return (len + 4) & ~static_cast<kix_size_type>(3);
}

// The contents of the link section SECT_NAME, which begin with the file
// name, and the 32-bit value after the name.  A section whose name does not
// end inside it, or that is too short for the value, is damaged: none, with
// "Bad value".
char *get_link_info(kix *akix, const char *sect_name, unsigned long *value_out) {
  KIX_ASSERT(akix != nullptr);
  KIX_ASSERT(value_out != nullptr);
  if (akix == nullptr) return nullptr;
  asection *sect = kix_get_section_by_name(akix, sect_name);
  if (sect == nullptr) return nullptr;
  kix_byte *raw = nullptr;
  bool read = kix_malloc_and_get_section(akix, sect, &raw);
  kix_unique_ptr<kix_byte> contents(raw);
  if (!read) return nullptr;
  kix_size_type size = akix->direction != write_direction && sect->rawsize != 0 ? sect->rawsize : sect->size;
  kix_cursor c(contents.get(), contents != nullptr ? static_cast<std::size_t>(size) : 0,
               akix->xvec->byteorder == KIX_ENDIAN_BIG);
  const char *name = c.cstr();
  std::uint32_t value = name != nullptr && c.seek(value_offset(std::strlen(name))) ? c.get32() : 0;
  if (name == nullptr || !c.ok) {
    kix_set_error(kix_error_bad_value);
    return nullptr;
  }
  if (value_out != nullptr) *value_out = value;
  return reinterpret_cast<char *>(contents.release());
}

bool separate_debug_file_exists(const char *name, unsigned long crc) {
  FILE *file = real_fopen(name, "rb");
  if (file == nullptr) return false;
  unsigned long file_crc;
  bool read = crc_of_file(file, &file_crc);
  std::fclose(file);
  return read && file_crc == crc;
}

// The identifier of an alternate debug file is not checked.
bool separate_alt_debug_file_exists(const char *name, unsigned long) {
  FILE *file = real_fopen(name, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

bool is_dir_separator(char c) {
  return c == '/' || c == '\\';
}

// The length of PATH up to and including its last directory separator.
std::size_t directory_length(const char *path) {
  std::size_t len = std::strlen(path);
  while (len > 0 && !is_dir_separator(path[len - 1])) --len;
  return len;
}

char *directory_of(const char *path) {
  std::size_t len = directory_length(path);
  char *dir = static_cast<char *>(kix_malloc(len + 1));
  if (dir == nullptr) return nullptr;
  std::memcpy(dir, path, len);
  dir[len] = '\0';
  return dir;
}

// The real directory of PATH, with its final separator.
char *canonical_directory_of(const char *path) {
  char *canon = lrealpath(path);
  if (canon == nullptr) return nullptr;
  canon[directory_length(canon)] = '\0';
  return canon;
}

// Whether the debug directory needs a separator before the object's real
// directory.
bool needs_separator(const char *debug_dir, const char *canon_dir) {
  std::size_t len = std::strlen(debug_dir);
  return len > 1 && debug_dir[len - 1] != '/' && canon_dir[0] != '/';
}

using get_info_fn = char *(*)(kix *, unsigned long *);
using check_fn = bool (*)(const char *, unsigned long);

// Tries the three places in turn; BUFFER has room for the longest.
bool try_candidates(char *buffer, std::size_t size, const char *dir, const char *canon_dir,
                    const char *debug_dir, const char *name, unsigned long value, check_fn check) {
  std::snprintf(buffer, size, "%s%s", dir, name);
  if (check(buffer, value)) return true;
  std::snprintf(buffer, size, "%s.debug/%s", dir, name);
  if (check(buffer, value)) return true;
  std::snprintf(buffer, size, "%s%s%s%s", debug_dir, needs_separator(debug_dir, canon_dir) ? "/" : "",
                canon_dir, name);
  return check(buffer, value);
}

char *find_separate_debug_file(kix *akix, const char *debug_dir, get_info_fn get_info, check_fn check) {
  KIX_ASSERT(akix != nullptr);
  if (akix == nullptr) return nullptr;
  if (debug_dir == nullptr) debug_dir = ".";
  if (akix->filename == nullptr) {
    kix_set_error(kix_error_invalid_operation);
    return nullptr;
  }

  unsigned long value = 0;
  kix_unique_ptr<char> name(get_info(akix, &value));
  if (name == nullptr) return nullptr;
  if (name.get()[0] == '\0') {
    kix_set_error(kix_error_no_debug_section);
    return nullptr;
  }

  kix_unique_ptr<char> dir(directory_of(akix->filename));
  kix_unique_ptr<char> canon_dir(canonical_directory_of(akix->filename));
  if (dir == nullptr || canon_dir == nullptr) return nullptr;
  std::size_t longest_dir = std::max(std::strlen(dir.get()), std::strlen(canon_dir.get()));
  std::size_t size =
      std::strlen(debug_dir) + 1 + longest_dir + std::strlen(".debug/") + std::strlen(name.get()) + 1;
  kix_unique_ptr<char> buffer(static_cast<char *>(kix_malloc(size)));
  if (buffer == nullptr ||
      !try_candidates(buffer.get(), size, dir.get(), canon_dir.get(), debug_dir, name.get(), value, check))
    return nullptr;
  return buffer.release();
}

}  // namespace

char *kix_get_debug_link_info(kix *akix, unsigned long *crc32_out) {
  return get_link_info(akix, debuglink_name, crc32_out);
}

char *kix_get_alt_debug_link_info(kix *akix, unsigned long *buildid_out) {
  return get_link_info(akix, debugaltlink_name, buildid_out);
}

char *kix_follow_gnu_debuglink(kix *akix, const char *dir) {
  return find_separate_debug_file(akix, dir, kix_get_debug_link_info, separate_debug_file_exists);
}

char *kix_follow_gnu_debugaltlink(kix *akix, const char *dir) {
  return find_separate_debug_file(akix, dir, kix_get_alt_debug_link_info, separate_alt_debug_file_exists);
}

unsigned long kix_calc_gnu_debuglink_crc32(unsigned long crc, const unsigned char *buf, kix_size_type len) {
  crc = ~crc & 0xffffffffu;
  for (kix_size_type i = 0; i < len; ++i) crc = crc32_table[(crc ^ buf[i]) & 0xff] ^ (crc >> 8);
  return ~crc & 0xffffffffu;
}

asection *kix_create_gnu_debuglink_section(kix *akix, const char *filename) {
  if (akix == nullptr || filename == nullptr) {
    kix_set_error(kix_error_invalid_operation);
    return nullptr;
  }
  const char *base = lbasename(filename);
  if (kix_get_section_by_name(akix, debuglink_name) != nullptr) {
    kix_set_error(kix_error_invalid_operation);
    return nullptr;
  }
  asection *sect = kix_make_section_with_flags(akix, debuglink_name, debuglink_flags);
  if (sect == nullptr) return nullptr;
  kix_size_type size = (std::strlen(base) & ~static_cast<kix_size_type>(3)) + 8;
  if (!kix_set_section_size(akix, sect, size)) return nullptr;
  return sect;
}

kix_boolean kix_fill_in_gnu_debuglink_section(kix *akix, asection *sect, const char *filename) {
  if (akix == nullptr || sect == nullptr || filename == nullptr) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  FILE *file = real_fopen(filename, "rb");
  if (file == nullptr) {
    kix_set_error(kix_error_system_call);
    return false;
  }
  unsigned long crc;
  crc_of_file(file, &crc);
  std::fclose(file);

  const char *base = lbasename(filename);
  kix_size_type crc_offset = value_offset(std::strlen(base));
  kix_size_type size = crc_offset + 4;
  kix_unique_ptr<kix_byte> contents(static_cast<kix_byte *>(kix_zmalloc(size)));
  if (contents == nullptr) return false;
  std::memcpy(contents.get(), base, std::strlen(base));
  akix->xvec->kix_putx32(crc, contents.get() + crc_offset);
  return kix_set_section_contents(akix, sect, contents.get(), 0, size);
}
