// Verilog memory images: the output-only "verilog" vector.  Each piece of
// section contents becomes an "@address" line followed by lines of up to 16
// hex bytes, in address order.
#include <cstring>

#include "libkix.h"
#include "libtether.h"

namespace {

// Bytes per data line.
constexpr unsigned int bytes_per_line = 16;

// Gives the output an empty list of pieces. The contents setter and the writer both use this data
// without checking it, so it must be in place before either runs.
kix_boolean verilog_mkobject(kix *akix) {
  struct verilog_data_struct *tdata =
      static_cast<struct verilog_data_struct *>(kix_alloc(akix, sizeof(struct verilog_data_struct)));
  if (tdata == nullptr) return false;
  akix->tdata.verilog_data = tdata;
  tdata->head = nullptr;
  tdata->tail = nullptr;
  return true;
}

// An unknown architecture is accepted by installing the default description directly; any other
// one goes through the default setter, whose result is passed on.
kix_boolean verilog_set_arch_mach(kix *akix, enum kix_architecture arch, unsigned long mach) {
  if (arch != kix_arch_unknown) return kix_default_set_arch_mach(akix, arch, mach);
  akix->arch_info = &kix_default_arch_struct;
  return true;
}

// Nothing reaches the file here: the bytes are copied into memory from the output's own pool and
// queued, so the caller may reuse its buffer at once.
kix_boolean verilog_set_section_contents(kix *akix, asection *section, const void *location, file_ptr offset,
                                         kix_size_type count) {
  verilog_data_list_type *entry =
      static_cast<verilog_data_list_type *>(kix_alloc(akix, sizeof(verilog_data_list_type)));
  if (entry == nullptr) return false;
  // Empty pieces, and sections that are not both allocated and loaded, count as success but add
  // nothing to the list, so they leave no trace in the image.
  if (count == 0 || (section->flags & SEC_ALLOC) == 0 || (section->flags & SEC_LOAD) == 0) return true;
  kix_byte *data = static_cast<kix_byte *>(kix_alloc(akix, count));
  if (data == nullptr) return false;
  std::memcpy(data, location, static_cast<std::size_t>(count));
  entry->data = data;
  // The load address is used, not the run address: a piece at offset 0x20 of a section loaded at
  // 0x1000 is listed at 0x1020.
  entry->where = section->lma + static_cast<kix_vma>(offset);
  entry->size = count;

  // Sorted by address: appending keeps arrival order among equal addresses,
  // inserting puts the new entry before an equal one.
  struct verilog_data_struct *tdata = akix->tdata.verilog_data;
  // Pieces that arrive in ascending order are linked at the tail without walking the list.
  if (tdata->tail != nullptr && entry->where >= tdata->tail->where) {
    tdata->tail->next = entry;
    entry->next = nullptr;
    tdata->tail = entry;
    return true;
  }
  // Walking the links instead of the entries lets an insertion at the head work like any other.
  // With 0x100 and 0x300 listed, 0x200 stops at the link that leads to 0x300.
  verilog_data_list_type **pp = &tdata->head;
  while (*pp != nullptr && (*pp)->where < entry->where) pp = &(*pp)->next;
  entry->next = *pp;
  *pp = entry;
  // On this path the new entry is last only if the list was empty, since otherwise the walk stops
  // at the old tail at the latest.
  if (entry->next == nullptr) tdata->tail = entry;
  return true;
}

// "@" and the low 32 bits of the address.
bool write_address_line(kix *akix, kix_vma where) {
  // "@", eight digits, CR and LF. There is no terminating null, because the whole array is
  // written.
  char buf[1 + 8 + 2];
  std::uint32_t address = static_cast<std::uint32_t>(where);
  buf[0] = '@';
  // Highest digit first: the shift runs from 28 down to 0, so 0x1020 becomes 00001020.
  for (int i = 0; i < 8; ++i) buf[1 + i] = _hex_digits[(address >> (28 - 4 * i)) & 0xf];
  buf[9] = '\r';
  buf[10] = '\n';
  return _kix_bwrite_all(buf, sizeof buf, akix);
}

// Each byte as two digits and a blank, the last one's blank included.
bool write_data_line(kix *akix, const kix_byte *data, unsigned int count) {
  // Room for a full line, 3 * 16 + 2 = 50 characters, so the count must not exceed bytes_per_line.
  char buf[3 * bytes_per_line + 2];
  char *dst = buf;
  for (unsigned int i = 0; i < count; ++i) {
    _kix_put_hex_byte(dst, data[i]);
    *dst++ = ' ';
  }
  *dst++ = '\r';
  *dst++ = '\n';
  return _kix_bwrite_all(buf, static_cast<std::size_t>(dst - buf), akix);
}

// Every list entry gets its own address line, even when it continues the one before it. The first
// failed write ends the output.
kix_boolean verilog_write_object_contents(kix *akix) {
  for (const verilog_data_list_type *list = akix->tdata.verilog_data->head; list != nullptr;
       list = list->next) {
    if (!write_address_line(akix, list->where)) return false;
    kix_size_type done = 0;
    while (done < list->size) {
      kix_size_type left = list->size - done;
      // The comparison is made in the wide type before narrowing, so a huge remainder still gives
      // 16. An entry of 20 bytes becomes lines of 16 and 4.
      unsigned int now = left < bytes_per_line ? static_cast<unsigned int>(left) : bytes_per_line;
      if (!write_data_line(akix, list->data + done, now)) return false;
      done += now;
    }
  }
  return true;
}

int verilog_sizeof_headers(kix *, struct kix_link_info *) {
  return 0;
}

// The format cannot take part in a link.
void set_no_link_slots(kix_target &t) {
  t._kix_sizeof_headers = verilog_sizeof_headers;
  t._kix_get_relocated_section_contents = kix_nullvoidptr;
  t._kix_relax_section = kix_false;
  t._kix_link_hash_table_create = kix_nullvoidptr;
  t._kix_link_hash_table_free = kix_void;
  t._kix_link_add_symbols = kix_false;
  t._kix_link_just_syms = kix_void;
  t._kix_copy_link_hash_symbol_type = kix_void;
  t._kix_final_link = kix_false;
  t._kix_link_split_section = kix_false;
  t._kix_gc_sections = kix_false;
  t._kix_lookup_section_flags = kix_false;
  t._kix_merge_sections = kix_false;
  t._kix_is_group_section = kix_false;
  t._kix_discard_group = kix_false;
  t._section_already_linked = kix_false;
  t._kix_define_common_symbol = kix_false;
}

}  // namespace

// Without "extern" a const object at namespace scope would be local to this source file.
extern const kix_target verilog_vec = [] {
  kix_target t = generic_target();
  t.name = "verilog";
  t.flavour = kix_target_verilog_flavour;
  kix_target_set_byteorder(t, KIX_ENDIAN_UNKNOWN, KIX_ENDIAN_UNKNOWN);
  t.object_flags = D_PAGED | WP_TEXT | HAS_LOCALS | HAS_SYMS | HAS_DEBUG | HAS_LINENO | EXEC_P | HAS_RELOC;
  t.section_flags = SEC_HAS_CONTENTS | SEC_ROM | SEC_DATA | SEC_CODE | SEC_RELOC | SEC_LOAD | SEC_ALLOC;
  // The object check stays the generic one that never matches.
  t._kix_set_format[kix_object] = verilog_mkobject;
  t._kix_write_contents[kix_object] = verilog_write_object_contents;
  t._kix_set_arch_mach = verilog_set_arch_mach;
  t._kix_set_section_contents = verilog_set_section_contents;
  set_no_link_slots(t);
  return t;
}();
