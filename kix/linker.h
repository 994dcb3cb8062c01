// What the two halves of the generic linker share: the symbol side
// (linker.cpp) and the final link (linker-final.cpp) report through the same
// callback wrappers and agree on which symbols take part in the link.
#ifndef KIX_LINKER_H
#define KIX_LINKER_H

#include "kixlink.h"
#include "libkix.h"

namespace kix_linker {

// Link callbacks.  A driver may leave any of them out; a missing callback
// accepts what it is told, so that damaged input cannot make the library
// call through a null pointer.

inline const kix_link_callbacks *callbacks_of(const kix_link_info *info) {
  return info->callbacks;
}

inline bool cb_multiple_definition(kix_link_info *info, kix_link_hash_entry *h, kix *nkix, asection *nsec,
                                   kix_vma nval) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->multiple_definition == nullptr ||
         cb->multiple_definition(info, h, nkix, nsec, nval);
}

inline bool cb_multiple_common(kix_link_info *info, kix_link_hash_entry *h, kix *nkix,
                               kix_link_hash_type ntype, kix_vma nsize) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->multiple_common == nullptr || cb->multiple_common(info, h, nkix, ntype, nsize);
}

inline bool cb_add_to_set(kix_link_info *info, kix_link_hash_entry *h, kix *akix, asection *sec,
                          kix_vma value) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->add_to_set == nullptr ||
         cb->add_to_set(info, h, KIX_RELOC_CTOR, akix, sec, value);
}

inline bool cb_constructor(kix_link_info *info, bool ctor, const char *name, kix *akix, asection *sec,
                           kix_vma value) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->constructor == nullptr || cb->constructor(info, ctor, name, akix, sec, value);
}

inline bool cb_warning(kix_link_info *info, const char *warning, const char *symbol, kix *akix) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->warning == nullptr || cb->warning(info, warning, symbol, akix, nullptr, 0);
}

inline bool cb_notice(kix_link_info *info, kix_link_hash_entry *h, kix *akix, asection *sec, kix_vma value,
                      flagword flags, const char *string) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->notice == nullptr || cb->notice(info, h, akix, sec, value, flags, string);
}

inline bool cb_add_archive_element(kix_link_info *info, kix *member, const char *name, kix **subs) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->add_archive_element == nullptr ||
         cb->add_archive_element(info, member, name, subs);
}

inline bool cb_undefined_symbol(kix_link_info *info, const char *name, kix *akix, asection *sec,
                                kix_vma address) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->undefined_symbol == nullptr ||
         cb->undefined_symbol(info, name, akix, sec, address, 1);
}

inline bool cb_reloc_dangerous(kix_link_info *info, const char *message, kix *akix, asection *sec,
                               kix_vma address) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->reloc_dangerous == nullptr ||
         cb->reloc_dangerous(info, message, akix, sec, address);
}

inline bool cb_reloc_overflow(kix_link_info *info, const char *name, const char *reloc_name, kix_vma addend,
                              kix *akix, asection *sec, kix_vma address) {
  const kix_link_callbacks *cb = callbacks_of(info);
  return cb == nullptr || cb->reloc_overflow == nullptr ||
         cb->reloc_overflow(info, nullptr, name, reloc_name, addend, akix, sec, address);
}

// Whether P takes part in resolution across files: global, weak, an alias,
// a warning, a constructor, or in the undefined, common or indirect section.
inline bool is_linkable(const asymbol *p) {
  return (p->flags &
          (KIX_SYM_INDIRECT | KIX_SYM_WARNING | KIX_SYM_GLOBAL | KIX_SYM_CONSTRUCTOR | KIX_SYM_WEAK)) != 0 ||
         kix_is_und_section(p->section) || kix_is_com_section(p->section) || kix_is_ind_section(p->section);
}

// Whether S was taken out of its descriptor's section list.
inline bool section_removed_from_list(const kix *akix, const asection *s) {
  return s->next == nullptr ? akix->section_last != s : s->next->prev != s;
}

}  // namespace kix_linker

#endif
