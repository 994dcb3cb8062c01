// Complex relocations: a symbol of type STT_RELC or STT_SRELC names, in
// prefix notation, an expression over symbols, sections, constants and the
// place being relocated; the final link evaluates it.  A back end can also
// apply a relocation whose field layout is packed into its addend.
#include <cstdint>
#include <cstring>
#include <string>

#include "elf-link.h"

namespace {

// The longest expression text a symbol name may hold.
constexpr std::size_t max_expression = 4096;

using svma = std::int64_t;

bool invalid_expression() {
  kix_set_error(kix_error_invalid_operation);
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal constant at *P: a 32-bit value, saturated at 0xffffffff.
kix_vma read_constant(const char **p) {
  kix_vma v = 0;
  const char *s = *p;
  for (int d; (d = hex_digit(*s)) >= 0; s++) {
    v = v * 16 + static_cast<kix_vma>(d);
    if (v > 0xffffffffu) v = 0xffffffffu;
  }
  *p = s;
  return v;
}

// The decimal length of a name term at *P; false when it is no number a
// name of the text could have.
bool read_length(const char **p, std::size_t *len) {
  const char *s = *p;
  std::size_t v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    v = v * 10 + static_cast<std::size_t>(*s - '0');
    if (v >= max_expression) return false;
  }
  *len = v;
  *p = s;
  return true;
}

enum class op_kind { unary, binary };

struct expression_op {
  const char *text;
  op_kind kind;
};

// In the order they are tried: a longer operator before its first character.
constexpr expression_op expression_ops[] = {
    {"0-", op_kind::unary},  {"<<", op_kind::binary}, {">>", op_kind::binary}, {"==", op_kind::binary},
    {"!=", op_kind::binary}, {"<=", op_kind::binary}, {">=", op_kind::binary}, {"&&", op_kind::binary},
    {"||", op_kind::binary}, {"~", op_kind::unary},   {"!", op_kind::unary},   {"*", op_kind::binary},
    {"/", op_kind::binary},  {"%", op_kind::binary},  {"^", op_kind::binary},  {"|", op_kind::binary},
    {"&", op_kind::binary},  {"+", op_kind::binary},  {"-", op_kind::binary},  {"<", op_kind::binary},
    {">", op_kind::binary},
};

bool refuse_operands(const char *why) {
  (*_kix_error_handler)(_("%s in complex symbol"), why);
  return invalid_expression();
}

bool apply_unary(const std::string &op, kix_vma a, kix_vma *result) {
  if (op == "0-")
    *result = 0 - a;
  else if (op == "~")
    *result = ~a;
  else
    *result = a == 0 ? 1 : 0;
  return true;
}

bool apply_binary(const std::string &op, kix_vma a, kix_vma b, bool signed_p, kix_vma *result) {
  const svma sa = static_cast<svma>(a), sb = static_cast<svma>(b);
  if (op == "<<" || op == ">>") {
    // A shift of the whole width or more has no value.
    if (b >= 64) return refuse_operands(_("shift count out of range"));
    if (op == "<<")
      *result = a << b;
    else if (signed_p)
      *result = sa < 0 ? ~(~a >> b) : a >> b;
    else
      *result = a >> b;
  } else if (op == "==") {
    *result = a == b;
  } else if (op == "!=") {
    *result = a != b;
  } else if (op == "<=") {
    *result = signed_p ? sa <= sb : a <= b;
  } else if (op == ">=") {
    *result = signed_p ? sa >= sb : a >= b;
  } else if (op == "&&") {
    *result = a != 0 && b != 0;
  } else if (op == "||") {
    *result = a != 0 || b != 0;
  } else if (op == "*") {
    *result = a * b;
  } else if (op == "/" || op == "%") {
    if (b == 0) return refuse_operands(_("division by zero"));
    if (!signed_p) {
      *result = op == "/" ? a / b : a % b;
    } else if (sb == -1) {
      // The one quotient a signed 64-bit value cannot hold wraps.
      *result = op == "/" ? 0 - a : 0;
    } else {
      *result = static_cast<kix_vma>(op == "/" ? sa / sb : sa % sb);
    }
  } else if (op == "^") {
    *result = a ^ b;
  } else if (op == "|") {
    *result = a | b;
  } else if (op == "&") {
    *result = a & b;
  } else if (op == "+") {
    *result = a + b;
  } else if (op == "-") {
    *result = a - b;
  } else if (op == "<") {
    *result = signed_p ? sa < sb : a < b;
  } else {
    *result = signed_p ? sa > sb : a > b;
  }
  return true;
}

bool eval_name_term(kix_vma *result, const char **symp, const char *end, kix *input,
                    elf_final_link_info *flinfo, Elf_Internal_Sym *isymbuf, std::size_t locsymcount) {
  const char *sym = *symp;
  const bool section_first = *sym == 'S';
  sym++;
  std::size_t len = 0;
  // The length must be followed by its separator and the whole name.
  if (!read_length(&sym, &len) || sym >= end) return invalid_expression();
  sym++;
  if (len > static_cast<std::size_t>(end - sym)) return invalid_expression();
  const std::string name(sym, len);
  *symp = sym + len;

  asection *sections = flinfo->output_kix->sections;
  bool found;
  if (section_first)
    found = resolve_section(name.c_str(), sections, result) ||
            resolve_symbol(name.c_str(), input, flinfo, result, isymbuf, locsymcount);
  else
    found = resolve_symbol(name.c_str(), input, flinfo, result, isymbuf, locsymcount) ||
            resolve_section(name.c_str(), sections, result);
  if (!found) undefined_reference(section_first ? "section" : "symbol", name.c_str());
  return found;
}

}  // namespace

void undefined_reference(const char *kind, const char *name) {
  (*_kix_error_handler)(_("undefined %s reference in complex symbol: %s"), kind, name);
}

kix_boolean resolve_symbol(const char *name, kix *input, elf_final_link_info *flinfo, kix_vma *result,
                           Elf_Internal_Sym *isymbuf, std::size_t locsymcount) {
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  for (std::size_t i = 0; isymbuf != nullptr && i < locsymcount; i++) {
    Elf_Internal_Sym *sym = isymbuf + i;
    if (ELF_ST_BIND(sym->st_info) != STB_LOCAL) continue;
    const char *candidate = kix_elf_string_from_elf_section(input, symtab_hdr->sh_link, sym->st_name);
    if (candidate == nullptr || std::strcmp(candidate, name) != 0) continue;
    asection *sec = flinfo->sections != nullptr ? flinfo->sections[i] : nullptr;
    if (sec == nullptr) continue;
    const kix_vma value = _kix_elf_rel_local_sym(input, sym, &sec, 0);
    if (sec == nullptr || sec->output_section == nullptr) continue;
    *result = value + sec->output_offset + sec->output_section->vma;
    return true;
  }

  kix_link_hash_entry *h = kix_link_hash_lookup(flinfo->info->hash, name, false, false, true);
  if (h == nullptr || (h->type != kix_link_hash_defined && h->type != kix_link_hash_defweak)) return false;
  asection *sec = h->u.def.section;
  if (sec == nullptr || sec->output_section == nullptr) return false;
  *result = h->u.def.value + sec->output_offset + sec->output_section->vma;
  return true;
}

kix_boolean resolve_section(const char *name, asection *sections, kix_vma *result) {
  for (asection *s = sections; s != nullptr; s = s->next)
    if (std::strcmp(s->name, name) == 0) {
      *result = s->vma;
      return true;
    }
  // "NAME.end" stands for the address just past section NAME.
  const std::size_t name_len = std::strlen(name);
  for (asection *s = sections; s != nullptr; s = s->next) {
    const std::size_t len = std::strlen(s->name);
    if (len > name_len) continue;
    if (std::strncmp(s->name, name, len) == 0 && std::strncmp(name + len, ".end", 4) == 0) {
      *result = s->vma + s->size;
      return true;
    }
  }
  return false;
}

kix_boolean eval_symbol(kix_vma *result, const char **symp, kix *input, elf_final_link_info *flinfo,
                        kix_vma dot, Elf_Internal_Sym *isymbuf, std::size_t locsymcount, int signed_p) {
  const char *sym = *symp;
  const std::size_t len = std::strlen(sym);
  if (len < 1 || len > max_expression) return invalid_expression();
  const char *end = sym + len;

  switch (*sym) {
    case '.':
      *result = dot;
      *symp = sym + 1;
      return true;
    case '#':
      sym++;
      *result = read_constant(&sym);
      *symp = sym;
      return true;
    case 's':
    case 'S':
      return eval_name_term(result, symp, end, input, flinfo, isymbuf, locsymcount);
    default:
      break;
  }

  for (const expression_op &op : expression_ops) {
    const std::size_t oplen = std::strlen(op.text);
    if (std::strncmp(sym, op.text, oplen) != 0) continue;
    sym += oplen;
    if (*sym == ':') sym++;
    *symp = sym;
    kix_vma a = 0;
    if (!eval_symbol(&a, symp, input, flinfo, dot, isymbuf, locsymcount, signed_p)) return false;
    if (op.kind == op_kind::unary) return apply_unary(op.text, a, result);
    // The separator before the second operand must be there, and the
    // operand after it.
    if (**symp == '\0') return invalid_expression();
    ++*symp;
    kix_vma b = 0;
    if (!eval_symbol(&b, symp, input, flinfo, dot, isymbuf, locsymcount, signed_p)) return false;
    return apply_binary(op.text, a, b, signed_p != 0, result);
  }

  (*_kix_error_handler)(_("unknown operator '%c' in complex symbol"), *sym);
  return invalid_expression();
}

namespace {

// The layout of a complex relocation's field, packed into its addend.
struct complex_field {
  unsigned int start, len, wordsz, chunksz;
  bool lsb0_p, signed_p, trunc_p;
};

complex_field decode_field(kix_vma addend) {
  const std::uint32_t e = static_cast<std::uint32_t>(addend);
  return {.start = e & 0x3f,
          .len = (e >> 6) & 0x3f,
          .wordsz = (e >> 18) & 0xf,
          .chunksz = (e >> 22) & 0xf,
          .lsb0_p = ((e >> 27) & 1) != 0,
          .signed_p = ((e >> 28) & 1) != 0,
          .trunc_p = ((e >> 29) & 1) != 0};
}

// Whether a word of WORDSZ bytes is read in whole chunks of a size the
// byte-order routines know; a word wider than a value holds has no field.
bool chunks_valid(const complex_field &f) {
  if (f.chunksz != 1 && f.chunksz != 2 && f.chunksz != 4 && f.chunksz != 8) return false;
  if (f.wordsz == 0 || f.wordsz > 8 || f.wordsz % f.chunksz != 0) return false;
  return f.chunksz != 8 || f.wordsz == 8;
}

}  // namespace

kix_reloc_status_type kix_elf_perform_complex_relocation(kix *input, asection *input_section,
                                                         kix_byte *contents, Elf_Internal_Rela *rel,
                                                         kix_vma relocation) {
  if (input == nullptr || contents == nullptr || input_section == nullptr) {
    KIX_FAIL();
    return kix_reloc_other;
  }
  const complex_field f = decode_field(rel->r_addend);
  if (!chunks_valid(f)) return kix_reloc_outofrange;
  const unsigned int word_bits = 8 * f.wordsz;
  // The field must lie inside its word, and the word inside the section.
  if (f.lsb0_p ? f.start + 1 < f.len || f.start >= word_bits : f.start + f.len > word_bits)
    return kix_reloc_outofrange;
  const unsigned int shift = f.lsb0_p ? f.start + 1 - f.len : word_bits - (f.start + f.len);
  const kix_size_type sec_size = input_section->rawsize != 0 ? input_section->rawsize : input_section->size;
  if (rel->r_offset > sec_size || f.wordsz > sec_size - rel->r_offset) return kix_reloc_outofrange;

  const kix_vma mask = f.len == 0 ? 0 : (~kix_vma{0} >> (64 - f.len));
  const bool big = input->xvec->byteorder == KIX_ENDIAN_BIG;
  kix_byte *word = contents + rel->r_offset;
  const unsigned int nchunks = f.wordsz / f.chunksz;
  const int chunk_bits = static_cast<int>(8 * f.chunksz);

  kix_vma x = 0;
  for (unsigned int i = 0; i < nchunks; i++) {
    const kix_vma chunk = kix_get_bits(word + i * f.chunksz, chunk_bits, big);
    x = i == 0 ? chunk : (x << chunk_bits) | chunk;
  }

  kix_reloc_status_type r = kix_reloc_ok;
  if (!f.trunc_p)
    r = kix_check_overflow(f.signed_p ? complain_overflow_signed : complain_overflow_unsigned, f.len, 0,
                           word_bits, relocation);

  // An empty field changes nothing (and its shift may be the whole word).
  if (f.len != 0) x = (x & ~(mask << shift)) | ((relocation & mask) << shift);

  for (unsigned int i = nchunks; i-- > 0;) {
    kix_put_bits(x, word + i * f.chunksz, chunk_bits, big);
    if (chunk_bits < 64) x >>= chunk_bits;
  }
  return r;
}
