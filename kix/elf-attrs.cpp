// ELF object attributes: reading the attribute section into the per-file
// tables, the accessors, sizing and writing the output section, copying and
// the common merges.
#include <cstdlib>
#include <cstring>

#include "elf-kix.h"

namespace {

// Type bits that can be combined: an attribute with both value bits carries an integer followed by
// a string. The sizing, writing, reading and copying code all pick the value's fields by testing
// these bits.
constexpr int attr_type_int = 1;
constexpr int attr_type_str = 2;
// Set together with a value bit, this makes an attribute count as present even when its value is
// zero or empty.
constexpr int attr_type_no_default = 4;
constexpr unsigned int tag_file = 1;
constexpr unsigned int tag_compatibility = 32;
// Tags 0 and 1 (Tag_File) name no attribute of their own.
constexpr int first_attr_tag = 2;

// Null when the backend names no processor vendor. The sizing functions turn that into a size of
// 0, which keeps such a vendor out of the output.
const char *vendor_name(kix *akix, int vendor) {
  return vendor == OBJ_ATTR_PROC ? get_elf_backend_data(akix)->obj_attrs_vendor : "gnu";
}

// A default attribute takes no room in the output. One with both value bits is default only when
// the integer is 0 and the string is null or empty, so a single non-default half brings both
// halves into the output.
bool is_default(const obj_attribute *attr) {
  if (attr->type & attr_type_no_default) return false;
  if ((attr->type & attr_type_int) && attr->i != 0) return false;
  if ((attr->type & attr_type_str) && attr->s && *attr->s) return false;
  return true;
}

// Must agree with write_uleb128, which emits seven bits per byte. For 300, the first shift leaves
// 2 and the second leaves 0, so the size is 2.
unsigned int uleb128_size(unsigned int v) {
  unsigned int n = 1;
  while (v >>= 7) n++;
  return n;
}

// Low seven bits go first, and the top bit marks that more bytes follow: 300 becomes 0xac 0x02.
// The do loop makes zero still take one byte, as uleb128_size counts it.
kix_byte *write_uleb128(kix_byte *p, unsigned int v) {
  do {
    kix_byte b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    *p++ = b;
  } while (v);
  return p;
}

// The byte count of exactly what write_attr emits. Any change to one must be made in the other, or
// the final size check in kix_elf_set_obj_attr_contents aborts.
kix_size_type attr_size(unsigned int tag, const obj_attribute *attr) {
  if (is_default(attr)) return 0;
  kix_size_type size = uleb128_size(tag);
  if (attr->type & attr_type_int) size += uleb128_size(attr->i);
  if (attr->type & attr_type_str) size += std::strlen(attr->s) + 1;
  return size;
}

kix_byte *write_attr(kix_byte *p, unsigned int tag, const obj_attribute *attr) {
  if (is_default(attr)) return p;
  p = write_uleb128(p, tag);
  if (attr->type & attr_type_int) p = write_uleb128(p, attr->i);
  if (attr->type & attr_type_str) {
    // The terminating NUL is written too, since the reader finds the end of the string by it.
    const std::size_t len = std::strlen(attr->s) + 1;
    std::memcpy(p, attr->s, len);
    p += len;
  }
  return p;
}

kix_size_type vendor_attrs_size(kix *akix, int vendor) {
  if (!vendor_name(akix, vendor)) return 0;
  const obj_attribute *attr = elf_tdata(akix)->known_obj_attributes[vendor];
  kix_size_type size = 0;
  for (unsigned int i = first_attr_tag; i < NUM_KNOWN_OBJ_ATTRIBUTES; i++) size += attr_size(i, &attr[i]);
  for (const obj_attribute_list *l = elf_tdata(akix)->other_obj_attributes[vendor]; l; l = l->next)
    size += attr_size(static_cast<unsigned int>(l->tag), &l->attr);
  return size;
}

// The processor vendor is kept even with no attributes to write, as long as it has a name, while
// an empty "gnu" vendor is dropped. For "gnu" with tag 4 set to 1, the attribute takes 2 bytes and
// the framing 4 + 4 + 1 + 4, so the result is 15.
kix_size_type vendor_obj_attr_size(kix *akix, int vendor) {
  const char *name = vendor_name(akix, vendor);
  if (!name) return 0;
  const kix_size_type size = vendor_attrs_size(akix, vendor);
  if (vendor == OBJ_ATTR_GNU && size == 0) return 0;
  // The vendor's length word, its name and NUL, the Tag_File byte and the
  // Tag_File length word.
  return size + 4 + std::strlen(name) + 1 + 1 + 4;
}

void put32(kix *akix, kix_byte *p, std::uint32_t v) {
  if (akix->xvec->byteorder == KIX_ENDIAN_BIG)
    kix_putb32(v, p);
  else
    kix_putl32(v, p);
}

// SIZE must be the non-zero result of vendor_obj_attr_size for the same vendor. That also
// guarantees a vendor name, which is used here without a null test.
kix_byte *write_vendor(kix *akix, kix_byte *p, int vendor, kix_size_type size) {
  const char *name = vendor_name(akix, vendor);
  const std::size_t name_len = std::strlen(name) + 1;
  put32(akix, p, static_cast<std::uint32_t>(size));
  p += 4;
  std::memcpy(p, name, name_len);
  p += name_len;
  *p++ = tag_file;
  // The inner length covers the Tag_File byte and its own four bytes, but not the outer length
  // word or the name. With a size of 15 for "gnu" it is 15 - 4 - 4 = 7: five bytes of framing and
  // two of attributes.
  put32(akix, p, static_cast<std::uint32_t>(size - 4 - name_len));
  p += 4;
  const elf_backend_data *bed = get_elf_backend_data(akix);
  const obj_attribute *attr = elf_tdata(akix)->known_obj_attributes[vendor];
  // The backend may ask for another order by mapping each position to a tag. The mapping has to
  // visit each non-default tag once, because the sizes were summed in plain tag order and a tag
  // left out or repeated would change the total.
  for (int i = first_attr_tag; i < NUM_KNOWN_OBJ_ATTRIBUTES; i++) {
    const int tag = bed->obj_attrs_order ? bed->obj_attrs_order(i) : i;
    if (tag < 0 || tag >= NUM_KNOWN_OBJ_ATTRIBUTES) continue;
    p = write_attr(p, static_cast<unsigned int>(tag), &attr[tag]);
  }
  for (const obj_attribute_list *l = elf_tdata(akix)->other_obj_attributes[vendor]; l; l = l->next)
    p = write_attr(p, static_cast<unsigned int>(l->tag), &l->attr);
  return p;
}

// The slot of a tag, found or inserted in the list for tags past the table;
// null when a list record cannot be made.
obj_attribute *elf_new_obj_attr(kix *akix, int vendor, unsigned int tag) {
  // Tags within the table have a fixed slot, so setting one again overwrites it.
  if (tag < NUM_KNOWN_OBJ_ATTRIBUTES) return &elf_tdata(akix)->known_obj_attributes[vendor][tag];
  auto *rec = static_cast<obj_attribute_list *>(kix_zalloc(akix, sizeof(obj_attribute_list)));
  if (!rec) return nullptr;
  rec->tag = static_cast<int>(tag);
  // Walks links rather than records, so inserting at the head needs no special case. The list
  // stays in ascending tag order, on which the lookup and the list merge rely. A tag already there
  // gets a further record after the existing one.
  obj_attribute_list **link = &elf_tdata(akix)->other_obj_attributes[vendor];
  while (*link && static_cast<unsigned int>((*link)->tag) <= tag) link = &(*link)->next;
  rec->next = *link;
  *link = rec;
  return &rec->attr;
}

}  // namespace

// Tells which value fields a tag has, and so how its bytes are to be read. For "gnu", tag 32 has
// both an integer and a string; otherwise odd tags hold strings and even tags integers, so 5 is a
// string and 4 an integer.
int _kix_elf_obj_attrs_arg_type(kix *akix, int vendor, unsigned int tag) {
  switch (vendor) {
    case OBJ_ATTR_PROC: {
      const elf_backend_data *bed = get_elf_backend_data(akix);
      // A backend without the hook yields 0, meaning no value of either kind.
      return bed->obj_attrs_arg_type ? bed->obj_attrs_arg_type(static_cast<int>(tag)) : 0;
    }
    case OBJ_ATTR_GNU:
      if (tag == tag_compatibility) return attr_type_int | attr_type_str;
      return (tag & 1) ? attr_type_str : attr_type_int;
    default:
      _kix_abort(__FILE__, __LINE__, "_kix_elf_obj_attrs_arg_type");
      return 0;
  }
}

char *_kix_elf_attr_strdup(kix *akix, const char *s) {
  return _kix_elfcore_strndup(akix, s, std::strlen(s));
}

// An unset tag gives 0, the same as one set to 0. Where the list holds several records of a tag,
// the first one added answers.
unsigned int kix_elf_get_obj_attr_int(kix *akix, int vendor, unsigned int tag) {
  if (tag < NUM_KNOWN_OBJ_ATTRIBUTES) return elf_tdata(akix)->known_obj_attributes[vendor][tag].i;
  for (const obj_attribute_list *l = elf_tdata(akix)->other_obj_attributes[vendor]; l; l = l->next) {
    if (static_cast<unsigned int>(l->tag) == tag) return l->attr.i;
    // The list ascends by tag, so nothing further on can match.
    if (static_cast<unsigned int>(l->tag) > tag) break;
  }
  return 0;
}

// A failed list record leaves the attribute unset: there is no failure
// result to give, and the error already names the want of memory.
void kix_elf_add_obj_attr_int(kix *akix, int vendor, unsigned int tag, unsigned int value) {
  obj_attribute *attr = elf_new_obj_attr(akix, vendor, tag);
  if (!attr) return;
  // The type comes from the tag, not from the function called, so a tag whose type lacks the
  // integer bit would have this value ignored on output.
  attr->type = _kix_elf_obj_attrs_arg_type(akix, vendor, tag);
  attr->i = value;
}

void kix_elf_add_obj_attr_string(kix *akix, int vendor, unsigned int tag, const char *s) {
  obj_attribute *attr = elf_new_obj_attr(akix, vendor, tag);
  if (!attr) return;
  attr->type = _kix_elf_obj_attrs_arg_type(akix, vendor, tag);
  // S must not be null, as its length is taken. The attribute holds the duplicate, so the caller's
  // buffer may go away afterwards.
  attr->s = _kix_elf_attr_strdup(akix, s);
}

void kix_elf_add_obj_attr_int_string(kix *akix, int vendor, unsigned int tag, unsigned int value,
                                     const char *s) {
  obj_attribute *attr = elf_new_obj_attr(akix, vendor, tag);
  if (!attr) return;
  attr->type = _kix_elf_obj_attrs_arg_type(akix, vendor, tag);
  attr->i = value;
  attr->s = _kix_elf_attr_strdup(akix, s);
}

// The extra byte is the format letter 'A' in front of the vendors. With nothing to write the
// result is 0, not 1.
kix_size_type kix_elf_obj_attr_size(kix *akix) {
  const kix_size_type size =
      vendor_obj_attr_size(akix, OBJ_ATTR_PROC) + vendor_obj_attr_size(akix, OBJ_ATTR_GNU);
  return size ? size + 1 : 0;
}

// SIZE must be the non-zero result of kix_elf_obj_attr_size, and CONTENTS must have that much
// room. The attributes must not change between the two calls, since the vendor sizes are worked
// out again here.
void kix_elf_set_obj_attr_contents(kix *akix, kix_byte *contents, kix_size_type size) {
  kix_byte *p = contents;
  *p++ = 'A';
  for (int vendor = OBJ_ATTR_PROC; vendor <= OBJ_ATTR_GNU; vendor++) {
    const kix_size_type vsize = vendor_obj_attr_size(akix, vendor);
    if (vsize) p = write_vendor(akix, p, vendor, vsize);
  }
  // This comes after the writing, so it detects a disagreement between sizing and writing but does
  // not prevent an overrun.
  if (static_cast<kix_size_type>(p - contents) != size)
    _kix_abort(__FILE__, __LINE__, "kix_elf_set_obj_attr_contents");
}

// ===========================================================================
// Reading.

namespace {

// One Tag_File sub-subsection, attribute by attribute; a value cut short
// ends it.
void parse_file_attributes(kix *akix, int vendor, kix_cursor c) {
  while (!c.at_end()) {
    const std::uint64_t tag64 = c.uleb128();
    // Rejecting a tag wider than 32 bits keeps the cast below from turning it into a different,
    // valid-looking tag.
    if (!c.ok || tag64 > 0xffffffffu) return;
    const unsigned int tag = static_cast<unsigned int>(tag64);
    const int type = _kix_elf_obj_attrs_arg_type(akix, vendor, tag);
    std::uint64_t value = 0;
    const char *s = nullptr;
    // With both bits set the integer precedes the string, the order in which write_attr puts them.
    if (type & attr_type_int) value = c.uleb128();
    if (type & attr_type_str) s = c.cstr();
    // One test covers both reads, and it must come before anything is stored so that a half-read
    // value never reaches the tables.
    if (!c.ok) return;
    switch (type & (attr_type_int | attr_type_str)) {
      case attr_type_int | attr_type_str:
        kix_elf_add_obj_attr_int_string(akix, vendor, tag, static_cast<unsigned int>(value), s);
        break;
      case attr_type_str:
        kix_elf_add_obj_attr_string(akix, vendor, tag, s);
        break;
      case attr_type_int:
        kix_elf_add_obj_attr_int(akix, vendor, tag, static_cast<unsigned int>(value));
        break;
      default:
        _kix_abort(__FILE__, __LINE__, "_kix_elf_parse_attributes");
    }
  }
}

// The sub-subsections of one vendor; false when their lengths are damaged.
bool parse_vendor(kix *akix, int vendor, kix_cursor c) {
  while (!c.at_end()) {
    const unsigned char *start = c.p;
    const std::uint64_t tag = c.uleb128();
    std::uint64_t len = c.get32();
    if (!c.ok) return false;
    // The length counts from the tag, so the bytes already read are taken off before the body is
    // cut out. A one-byte tag and the length word make 5, so a length of 7 leaves a body of 2.
    const std::size_t used = static_cast<std::size_t>(c.p - start);
    // A length running past the vendor's data is cut to what is there, so the attributes that are
    // present can still be read.
    if (len > used + c.left()) len = used + c.left();
    // A length that does not cover its own tag and length field would
    // never move the walk forward.
    if (len <= used) return false;
    kix_cursor body = c.sub(static_cast<std::size_t>(len - used));
    // Other tags are passed over; taking their body has already moved the cursor past them.
    if (tag == tag_file) parse_file_attributes(akix, vendor, body);
  }
  return true;
}

}  // namespace

// Fills the tables as far as the data allows and reports nothing to the caller. Whatever was
// stored before damage was met stays.
void _kix_elf_parse_attributes(kix *akix, Elf_Internal_Shdr *hdr) {
  if (hdr->sh_size == 0) return;
  // Comes before the allocation, so a damaged size larger than the file is not used to ask for
  // memory.
  if (!_kix_elf_data_in_file(akix, static_cast<std::uint64_t>(hdr->sh_offset), hdr->sh_size)) return;
  // Freed on return, so string values have to be duplicated, as the add functions do.
  const kix_unique_ptr<kix_byte> contents(static_cast<kix_byte *>(std::malloc(hdr->sh_size)));
  if (!contents) return;
  if (!_kix_elf_seek_to(akix, static_cast<std::uint64_t>(hdr->sh_offset)) ||
      !_kix_elf_read_exact(akix, contents.get(), hdr->sh_size))
    return;
  kix_cursor c(contents.get(), hdr->sh_size, akix->xvec->byteorder == KIX_ENDIAN_BIG);
  if (c.get8() == 'A') {
    const char *proc_vendor = get_elf_backend_data(akix)->obj_attrs_vendor;
    while (!c.at_end()) {
      std::uint64_t len = c.get32();
      if (!c.ok) break;
      // The length includes its own four bytes, which have already been read, hence the 4 added to
      // what is left. A length of 100 with 11 bytes left becomes 15, and the vendor gets those 11.
      if (len > c.left() + 4) len = c.left() + 4;
      // Shorter than its length field and a vendor name's NUL: damaged.
      if (len < 5) break;
      kix_cursor sub = c.sub(static_cast<std::size_t>(len - 4));
      const char *name = sub.cstr();
      if (!name) break;
      // An unknown vendor stays at -1 and is skipped, and the walk goes on with the next one.
      int vendor = -1;
      if (proc_vendor && std::strcmp(name, proc_vendor) == 0)
        vendor = OBJ_ATTR_PROC;
      else if (std::strcmp(name, "gnu") == 0)
        vendor = OBJ_ATTR_GNU;
      if (vendor >= 0 && !parse_vendor(akix, vendor, sub)) break;
    }
  }
}

// ===========================================================================
// Copying and merging.

void _kix_elf_copy_obj_attributes(kix *ikix, kix *okix) {
  // The attribute tables belong to the ELF data, so files of any other flavour are left alone and
  // this is no error.
  if (ikix->xvec->flavour != kix_target_elf_flavour || okix->xvec->flavour != kix_target_elf_flavour) return;
  for (int vendor = OBJ_ATTR_PROC; vendor <= OBJ_ATTR_GNU; vendor++) {
    const obj_attribute *in = elf_tdata(ikix)->known_obj_attributes[vendor];
    obj_attribute *out = elf_tdata(okix)->known_obj_attributes[vendor];
    for (int i = first_attr_tag; i < NUM_KNOWN_OBJ_ATTRIBUTES; i++) {
      out[i].type = in[i].type;
      out[i].i = in[i].i;
      // An empty or null input string leaves the output's string as it was.
      if (in[i].s && *in[i].s) out[i].s = _kix_elf_attr_strdup(okix, in[i].s);
    }
    // Unlike the table slots, list records are added rather than overwritten, so OKIX should start
    // with an empty list. The add functions take the type from OKIX's backend, while the switch
    // goes by the input's.
    for (const obj_attribute_list *l = elf_tdata(ikix)->other_obj_attributes[vendor]; l; l = l->next) {
      const unsigned int tag = static_cast<unsigned int>(l->tag);
      switch (l->attr.type & (attr_type_int | attr_type_str)) {
        case attr_type_int:
          kix_elf_add_obj_attr_int(okix, vendor, tag, l->attr.i);
          break;
        case attr_type_str:
          // The duplication needs a real string, so null is passed on as an empty one.
          kix_elf_add_obj_attr_string(okix, vendor, tag, l->attr.s ? l->attr.s : "");
          break;
        case attr_type_int | attr_type_str:
          kix_elf_add_obj_attr_int_string(okix, vendor, tag, l->attr.i, l->attr.s ? l->attr.s : "");
          break;
        default:
          _kix_abort(__FILE__, __LINE__, "_kix_elf_copy_obj_attributes");
      }
    }
  }
}

// Checks only the compatibility tag and changes nothing in the output, which must therefore
// already hold the values to compare with. An input of 1, "gnu" against an output of 0 fails.
kix_boolean _kix_elf_merge_object_attributes(kix *ikix, kix *okix) {
  for (int vendor = OBJ_ATTR_PROC; vendor <= OBJ_ATTR_GNU; vendor++) {
    const obj_attribute *in = &elf_tdata(ikix)->known_obj_attributes[vendor][tag_compatibility];
    const obj_attribute *out = &elf_tdata(okix)->known_obj_attributes[vendor][tag_compatibility];
    // A non-zero value is accepted only with the name "gnu", for either vendor.
    if (in->i != 0 && (!in->s || std::strcmp(in->s, "gnu") != 0)) {
      (*_kix_error_handler)(
          "error: %B: Object has vendor-specific contents that must be processed by the '%s' toolchain", ikix,
          in->s ? in->s : "");
      return false;
    }
    const char *in_s = in->s ? in->s : "";
    const char *out_s = out->s ? out->s : "";
    // The strings count only when the integer is non-zero, so 0 with differing names still
    // matches.
    if (in->i != out->i || (in->i != 0 && std::strcmp(in_s, out_s) != 0)) {
      (*_kix_error_handler)("error: %B: Object tag '%d, %s' is incompatible with tag '%d, %s'", ikix,
                            static_cast<int>(in->i), in_s, static_cast<int>(out->i), out_s);
      return false;
    }
  }
  return true;
}

namespace {

// Null matches only null; null and an empty string count as different.
bool same_strings(const char *a, const char *b) {
  if (!a || !b) return !a && !b;
  return std::strcmp(a, b) == 0;
}

bool handle_unknown(kix *akix, int tag) {
  const elf_backend_data *bed = get_elf_backend_data(akix);
  // Without a backend hook, unknown tags are accepted.
  return bed->obj_attrs_handle_unknown ? bed->obj_attrs_handle_unknown(akix, tag) : true;
}

}  // namespace

// TAG indexes the known table directly, so it must be below NUM_KNOWN_OBJ_ATTRIBUTES. At most one
// file is reported, the output first if it has a value.
kix_boolean _kix_elf_merge_unknown_attribute_low(kix *ikix, kix *okix, int tag) {
  obj_attribute *in = &elf_tdata(ikix)->known_obj_attributes[OBJ_ATTR_PROC][tag];
  obj_attribute *out = &elf_tdata(okix)->known_obj_attributes[OBJ_ATTR_PROC][tag];
  kix *report = nullptr;
  if (out->i != 0 || out->s)
    report = okix;
  else if (in->i != 0 || in->s)
    report = ikix;
  if (!report) return true;
  const kix_boolean result = handle_unknown(report, tag);
  // A value survives only when both files agree on it. With 3 in the output and 0 in the input,
  // the output is reported and then cleared. This happens whatever the handler answered.
  if (!(in->i == out->i && same_strings(in->s, out->s))) {
    out->i = 0;
    out->s = nullptr;
  }
  return result;
}

// Walks the two lists side by side, relying on their ascending order, and keeps in the output only
// records found equal in both. With 200 and 210 in the input and 200 and 220 in the output, an
// equal 200 stays, 210 is reported for the input, and 220 is reported and unlinked.
kix_boolean _kix_elf_merge_unknown_attribute_list(kix *ikix, kix *okix) {
  const obj_attribute_list *in = elf_tdata(ikix)->other_obj_attributes[OBJ_ATTR_PROC];
  obj_attribute_list **outp = &elf_tdata(okix)->other_obj_attributes[OBJ_ATTR_PROC];
  kix_boolean result = true;
  auto report = [&result](kix *akix, int tag) {
    // After the first refusal the handler is not called again, but the walk still goes on to
    // finish trimming the output list.
    if (result) result = handle_unknown(akix, tag);
  };
  while (in || *outp) {
    // OUTP is the link that leads to the current record, so a record can be unlinked without
    // knowing its predecessor. It moves on only when a record is kept.
    obj_attribute_list *out = *outp;
    if (out && (!in || out->tag < in->tag)) {
      report(okix, out->tag);
      *outp = out->next;
    } else if (in && (!out || in->tag < out->tag)) {
      report(ikix, in->tag);
      in = in->next;
    } else {
      report(okix, out->tag);
      if (in->attr.i == out->attr.i && same_strings(in->attr.s, out->attr.s))
        outp = &out->next;
      else
        *outp = out->next;
      in = in->next;
    }
  }
  return result;
}
