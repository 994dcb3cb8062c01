/*
 * Table-driven checks of the symbol layer: class letters, printed values and flag columns, local
 * labels, the output symbol table, minisymbols, demangling and the order of stabs index entries.
 * The tests build zeroed symbols and sections on the stack, fill the fields a case needs and call
 * the library directly, so no object file is read. Where a descriptor is needed, a fresh
 * test_descriptor supplies it, and the minisymbol test replaces four functions of its target with
 * fakes steered by file-level variables. Those variables and the library's error code outlive a
 * row, so a test that checks them sets them again for each row.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demangle.h"
#include "elf-kix.h"
#include "kix_test_support.h"
#include "libkix.h"

namespace {

// A test descriptor (see kix_test_support.h) of 32-bit ELF identity by
// default, so that values print in eight digits.
struct test_descriptor : kix_test::test_descriptor {
  // The base takes the class first, but here the leading character comes first, so test_descriptor
  // d('_') changes only that and stays 32-bit. A 64-bit descriptor has to pass both arguments, as
  // d64(0, ELFCLASS64) does.
  explicit test_descriptor(char leading_char = 0, unsigned char elfclass = ELFCLASS32)
      : kix_test::test_descriptor(elfclass, "test-elf", leading_char) {}
};

// Fields not set here are zero. The section keeps the name pointer it is given, so the string must
// outlive it; the callers pass literals, or null for rows whose symbol never points to this
// section.
asection make_section(const char *name, flagword flags, kix_vma vma = 0) {
  asection s{};
  s.name = name;
  s.flags = flags;
  s.vma = vma;
  return s;
}

// Short forms keep the tables readable and combine with |, as in G | W. A row with 0 has no
// binding at all, which is a case of its own and not the same as local.
constexpr flagword L = KIX_SYM_LOCAL;
constexpr flagword G = KIX_SYM_GLOBAL;
constexpr flagword W = KIX_SYM_WEAK;
constexpr flagword O = KIX_SYM_OBJECT;
constexpr flagword F = KIX_SYM_FUNCTION;

// Which section a row's symbol lies in.
enum sec_kind { named, common_std, undefined_std, absolute_std, indirect_std, no_section };

// The section name and flags count only when kind is named. The other kinds use one of the
// library's standard sections or none, so their rows pass null and 0.
struct symclass_row {
  const char *what;
  sec_kind kind;
  const char *section_name;
  flagword section_flags;
  flagword symbol_flags;
  char expect;
};

// Rows with two competing properties pin the order in which kix_decode_symclass decides. G | W in
// the common section must give 'C', so common is settled before weak, and W with the unique flag
// gives 'W', so weak is settled before unique. Moving one of those decisions shows up here as a
// changed letter.
TEST(syms, decode_symclass_table) {
  // For letters taken from a section's name or flags, the binding picks the case: .bss gives 'b'
  // when local and .bss.x gives 'B' when global. 'N' is reached in two ways: debugging contents
  // give it even for a local symbol, while read-only contents give 'n' and turn into 'N' only when
  // global.
  const symclass_row rows[] = {
      // Section kinds and flags that decide before anything else.
      {"common std section", common_std, nullptr, 0, G, 'C'},
      {"common flag on a real section wins over its name", named, ".scommon", SEC_IS_COMMON, L, 'C'},
      {"common beats weak", common_std, nullptr, 0, G | W, 'C'},
      {"undefined", undefined_std, nullptr, 0, 0, 'U'},
      {"undefined global", undefined_std, nullptr, 0, G, 'U'},
      {"weak undefined object", undefined_std, nullptr, 0, W | O, 'v'},
      {"weak undefined function", undefined_std, nullptr, 0, W | F, 'w'},
      {"weak undefined", undefined_std, nullptr, 0, W, 'w'},
      {"indirect", indirect_std, nullptr, 0, G, 'I'},
      {"indirect function", named, ".text", SEC_CODE, G | KIX_SYM_INDIRECT_FUNCTION, 'i'},
      {"indirect function beats weak", named, ".text", SEC_CODE, W | KIX_SYM_INDIRECT_FUNCTION, 'i'},
      {"weak object", named, ".data", SEC_DATA, G | W | O, 'V'},
      {"weak", named, ".text", SEC_CODE, G | W, 'W'},
      {"weak beats unique", named, ".data", SEC_DATA, W | KIX_SYM_UNIQUE, 'W'},
      {"unique", named, ".data", SEC_DATA, KIX_SYM_UNIQUE, 'u'},
      {"unique before binding", named, ".data", SEC_DATA, G | KIX_SYM_UNIQUE, 'u'},
      {"neither local nor global", named, ".text", SEC_CODE, 0, '?'},
      {"neither local nor global, absolute", absolute_std, nullptr, 0, F, '?'},
      {"absolute local", absolute_std, nullptr, 0, L, 'a'},
      {"absolute global", absolute_std, nullptr, 0, G, 'A'},
      {"no section", no_section, nullptr, 0, G, '?'},
      // Names: the first row whose name is a prefix.
      {".rodata.str1.1 global", named, ".rodata.str1.1", SEC_DATA | SEC_READONLY, G, 'R'},
      {".sdata2 local", named, ".sdata2", SEC_DATA | SEC_READONLY, L, 'g'},
      {".bss", named, ".bss", SEC_ALLOC, L, 'b'},
      {".bss.x global", named, ".bss.x", SEC_ALLOC, G, 'B'},
      {"code*", named, "codeseg", 0, L, 't'},
      {".data.rel.ro: name wins over read-only", named, ".data.rel.ro", SEC_DATA | SEC_READONLY, L, 'd'},
      {"*DEBUG*", named, "*DEBUG*", 0, L, 'N'},
      {".debug_info global", named, ".debug_info", SEC_HAS_CONTENTS | SEC_DEBUGGING, G, 'N'},
      {".drectve global", named, ".drectve", 0, G, 'I'},
      {".edata", named, ".edata", 0, L, 'e'},
      {".fini", named, ".fini", SEC_CODE, L, 't'},
      {".idata$2", named, ".idata$2", 0, L, 'i'},
      {".init", named, ".init", SEC_CODE, G, 'T'},
      {".pdata", named, ".pdata", 0, L, 'p'},
      {".rdata", named, ".rdata", 0, L, 'r'},
      {".sbss", named, ".sbss", SEC_SMALL_DATA, L, 's'},
      {".scommon without the common flag", named, ".scommon", 0, L, 'c'},
      {".sdata", named, ".sdata", SEC_DATA, G, 'G'},
      {".text.unlikely", named, ".text.unlikely", SEC_CODE, L, 't'},
      {"vars", named, "vars", 0, L, 'd'},
      {"zerovars", named, "zerovars", 0, G, 'B'},
      {"prefix must match from the start", named, "x.text", SEC_DATA, L, 'd'},
      // Flags when no name matches.
      {"code global", named, ".foo", SEC_CODE, G, 'T'},
      {"code beats data", named, ".foo", SEC_CODE | SEC_DATA | SEC_READONLY, L, 't'},
      {"read-only data global", named, ".foo", SEC_DATA | SEC_READONLY, G, 'R'},
      {"small data", named, ".foo", SEC_DATA | SEC_SMALL_DATA, L, 'g'},
      {"data", named, ".foo", SEC_DATA, L, 'd'},
      {"debugging contents", named, ".foo", SEC_HAS_CONTENTS | SEC_DEBUGGING, L, 'N'},
      {"read-only contents", named, ".foo", SEC_HAS_CONTENTS | SEC_READONLY, L, 'n'},
      {"read-only contents, global", named, ".foo", SEC_HAS_CONTENTS | SEC_READONLY, G, 'N'},
      {"contents only", named, ".foo", SEC_HAS_CONTENTS, L, '?'},
      {"contents only, global", named, ".foo", SEC_HAS_CONTENTS, G, '?'},
      {"small data without contents", named, ".foo", SEC_SMALL_DATA | SEC_ALLOC, L, 's'},
      {"nothing", named, ".foo", SEC_ALLOC, L, 'b'},
      {"nothing, global", named, ".foo", 0, G, 'B'},
      {"local and global: upper case", named, ".foo", SEC_CODE, L | G, 'T'},
  };
  for (const symclass_row &r : rows) {
    // Built for every row but used only by the named kind. It has to live until the decode call
    // below, because the symbol stores its address.
    asection sec = make_section(r.section_name, r.section_flags);
    asymbol sym{};
    sym.name = "sym";
    sym.flags = r.symbol_flags;
    switch (r.kind) {
      case named:
        sym.section = &sec;
        break;
      case common_std:
        sym.section = kix_com_section_ptr;
        break;
      case undefined_std:
        sym.section = kix_und_section_ptr;
        break;
      case absolute_std:
        sym.section = kix_abs_section_ptr;
        break;
      case indirect_std:
        sym.section = kix_ind_section_ptr;
        break;
      // A symbol without a section has to be classified, not dereferenced: the table expects '?'
      // even though the symbol is global.
      case no_section:
        sym.section = nullptr;
        break;
    }
    // EXPECT lets the loop go on after a mismatch, so the row's description is printed to tell
    // which case failed.
    EXPECT_EQ(kix_decode_symclass(&sym), r.expect) << r.what;
  }
}

// Every byte value is tried, so the neighbours are covered too: 'V' and 'W', the letters of
// defined weak symbols, must not count as undefined. Because c is an int, a failure prints the
// code as a number.
TEST(syms, undefined_symclasses) {
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(kix_is_undefined_symclass(c) != 0, c == 'U' || c == 'v' || c == 'w') << c;
}

// The reported value is the symbol's value plus the address of its section, so 0x10 in .text at
// 0x1000 gives 0x1010. Undefined symbols are the exception and report 0 whatever value they hold,
// here 0x44.
TEST(syms, symbol_info) {
  asection text = make_section(".text", SEC_CODE, 0x1000);
  struct row {
    asection *section;
    flagword flags;
    symvalue value;
    char type;
    symvalue info_value;
  };
  const row rows[] = {
      {&text, G, 0x10, 'T', 0x1010},
      {kix_und_section_ptr, 0, 0x44, 'U', 0},  // the value of an undefined symbol is 0
      {kix_und_section_ptr, W | O, 0x44, 'v', 0},
      {kix_com_section_ptr, G, 8, 'C', 8},  // common: the value is the size
      {kix_abs_section_ptr, L, 0x77, 'a', 0x77},
      {nullptr, G, 0x5, '?', 0x5},  // no section to add
  };
  for (const row &r : rows) {
    asymbol sym{};
    sym.name = "name";
    sym.section = r.section;
    sym.flags = r.flags;
    sym.value = r.value;
    symbol_info info;
    // The pattern makes untouched fields visible: a field the call does not write still reads 0x5a
    // in each of its bytes.
    std::memset(&info, 0x5a, sizeof info);
    kix_symbol_info(&sym, &info);
    EXPECT_EQ(info.type, r.type);
    EXPECT_EQ(info.value, r.info_value) << r.type;
    // This compares the pointers and not the text, so the name must be handed on as it is and not
    // duplicated.
    EXPECT_EQ(info.name, sym.name);
    // The stab fields are the target's business.
    EXPECT_EQ(info.stab_type, 0x5a);
    EXPECT_EQ(info.stab_desc, 0x5a5a);
  }
}

// The library function prints to a FILE, so its output is collected into a string. Whole strings
// can then be compared, including the blanks that stand for flags that are not set.
std::string print_vandf(kix *akix, asymbol *sym) {
  return kix_test::written([&](FILE *f) { kix_print_symbol_vandf(akix, f, sym); });
}

// The flag text is seven columns wide: binding, weak, constructor, warning, indirect, debugging or
// dynamic, and the kind of symbol. An unset column stays blank, so the width never changes.
TEST(syms, print_symbol_vandf) {
  test_descriptor d32;
  asection text = make_section(".text", SEC_CODE, 0x1000);
  struct row {
    flagword flags;
    const char *columns;
  };
  // Rows with two flags for one column show which wins: global over unique, 'I' over 'i', 'd' over
  // 'D', 'F' over 'f' and 'f' over 'O'. Local and global together are a contradiction and print
  // '!'.
  const row rows[] = {
      {L | F, "l     F"},
      {G | W | O | KIX_SYM_DYNAMIC, "gw   DO"},
      {L | G, "!      "},
      {KIX_SYM_UNIQUE, "u      "},
      {G | KIX_SYM_UNIQUE, "g      "},
      {KIX_SYM_CONSTRUCTOR | KIX_SYM_WARNING, "  CW   "},
      {KIX_SYM_INDIRECT | KIX_SYM_INDIRECT_FUNCTION, "    I  "},
      {KIX_SYM_INDIRECT_FUNCTION, "    i  "},
      {KIX_SYM_DEBUGGING | KIX_SYM_DYNAMIC, "     d "},
      {KIX_SYM_FILE | O, "      f"},
      {F | KIX_SYM_FILE, "      F"},
      {0, "       "},
  };
  for (const row &r : rows) {
    asymbol sym{};
    sym.section = &text;
    sym.value = 0x10;
    sym.flags = r.flags;
    // The section's address is added before printing: 0x1000 + 0x10 comes out as 00001010,
    // followed by one space and the columns.
    EXPECT_EQ(print_vandf(d32.akix, &sym), std::string("00001010 ") + r.columns) << r.flags;
  }

  // No section: the value alone; a 64-bit file prints sixteen digits.
  test_descriptor d64(0, ELFCLASS64);
  asymbol sym{};
  // Nine hex digits are one more than a 32-bit file prints. The 64-bit descriptor pads the value
  // to 0000000123456789, while the 32-bit one keeps the low eight digits, 23456789.
  sym.value = 0x123456789;
  sym.flags = G;
  EXPECT_EQ(print_vandf(d64.akix, &sym), "0000000123456789 g      ");
  EXPECT_EQ(print_vandf(d32.akix, &sym), "23456789 g      ");
}

// Flags are able to rule a symbol out whatever its name: global, weak, section and file symbols
// are not local labels even when called .L1. For the rest the prefix decides, and it depends on
// the target's leading character: .L without one, a plain L with '_'.
TEST(syms, local_labels) {
  struct row {
    char leading_char;
    const char *name;
    flagword flags;
    bool local;
  };
  const row rows[] = {
      {0, ".L1", L, true},
      {0, "L1", L, false},
      {'_', "L1", L, true},
      {'_', ".L1", L, false},
      {0, ".L1", 0, true},  // no binding still asks the name
      {0, ".L1", G, false},
      {0, ".L1", W, false},
      {0, ".L1", L | KIX_SYM_SECTION_SYM, false},
      {0, ".L1", L | KIX_SYM_FILE, false},
      {0, nullptr, L, false},
      {0, "", L, false},
  };
  for (const row &r : rows) {
    // A new descriptor for each row, since the leading character is fixed when the descriptor is
    // built.
    test_descriptor d(r.leading_char);
    asymbol sym{};
    sym.the_kix = d.akix;
    sym.name = r.name;
    sym.flags = r.flags;
    EXPECT_EQ(kix_is_local_label(d.akix, &sym) != 0, r.local)
        << (r.name ? r.name : "(null)") << " lead " << int(r.leading_char) << " flags " << r.flags;
  }
  // The name check on its own takes no symbol and so no flags; it answers from the spelling and
  // the descriptor's leading character.
  test_descriptor plain;
  EXPECT_TRUE(kix_generic_is_local_label_name(plain.akix, ".Ltmp0"));
  EXPECT_FALSE(kix_generic_is_local_label_name(plain.akix, "main"));
}

// Both the format and the direction have to fit: an object that is being written or has no
// direction yet. Any other pair in the table is refused with kix_error_invalid_operation.
TEST(syms, set_symtab_only_for_objects_being_written) {
  struct row {
    kix_format format;
    kix_direction direction;
    bool ok;
  };
  const row rows[] = {
      {kix_object, write_direction, true},   {kix_object, no_direction, true},
      {kix_object, read_direction, false},   {kix_object, both_direction, false},
      {kix_archive, write_direction, false}, {kix_unknown, write_direction, false},
  };
  for (const row &r : rows) {
    test_descriptor d;
    d.akix->format = r.format;
    d.akix->direction = r.direction;
    asymbol *syms[2] = {nullptr, nullptr};
    // Cleared so that the error seen after a refusal comes from this call and not from an earlier
    // row.
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(kix_set_symtab(d.akix, syms, 1) != 0, r.ok) << r.format << " " << r.direction;
    if (r.ok) {
      // The descriptor keeps the caller's array itself and not a copy, so the array has to stay
      // alive for as long as the descriptor uses it.
      EXPECT_EQ(d.akix->outsymbols, syms);
      EXPECT_EQ(d.akix->symcount, 1u);
    } else {
      EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
      // A refusal must come before anything is stored, so the descriptor still has no output
      // symbols.
      EXPECT_EQ(d.akix->outsymbols, nullptr);
    }
  }
}

// Apart from the link back to its descriptor, a new symbol starts out null or zero in the fields
// checked here. Callers can rely on that and set only what they need.
TEST(syms, make_empty_symbol) {
  test_descriptor d;
  asymbol *sym = _kix_generic_make_empty_symbol(d.akix);
  ASSERT_NE(sym, nullptr);
  EXPECT_EQ(sym->the_kix, d.akix);
  EXPECT_EQ(sym->name, nullptr);
  EXPECT_EQ(sym->value, 0u);
  EXPECT_EQ(sym->flags, 0u);
  EXPECT_EQ(sym->section, nullptr);
  EXPECT_EQ(sym->udata.p, nullptr);
}

// A symbol table the fake target hands out.
asymbol table_syms[3];
// The size in bytes that both upper bound fakes return; -1 plays a failure.
long fake_bound;
// How many symbols the fake reader reports, or a negative number for a failure. It must not exceed
// the three entries of table_syms.
long fake_count;
// Set only by the dynamic upper bound fake, so it tells which of the two tables was asked for.
bool dynamic_asked;

long fake_upper_bound(kix *) {
  return fake_bound;
}
long fake_dynamic_upper_bound(kix *) {
  dynamic_asked = true;
  return fake_bound;
}
// Serves both the static and the dynamic table. It writes fake_count pointers and then a null, so
// the buffer needs one slot more than there are symbols; a negative count writes nothing.
long fake_canonicalize(kix *, asymbol **out) {
  for (long i = 0; i < fake_count; ++i) out[i] = &table_syms[i];
  if (fake_count >= 0) out[fake_count] = nullptr;
  return fake_count;
}

TEST(syms, generic_minisymbols) {
  struct row {
    const char *what;
    long bound;
    long count;
    bool dynamic;
    long result;
  };
  // The bounds leave room for the closing null: three symbols need four pointers, and a table
  // without symbols still needs one.
  const row rows[] = {
      {"three symbols", 4 * sizeof(asymbol *), 3, false, 3},
      {"dynamic table", 2 * sizeof(asymbol *), 1, true, 1},
      {"no table at all", 0, 0, false, 0},
      {"bound but no symbols", sizeof(asymbol *), 0, false, 0},
      {"bound fails", -1, 0, false, -1},
      {"reading fails", 4 * sizeof(asymbol *), -1, false, -1},
  };
  for (const row &r : rows) {
    test_descriptor d;
    // The target belongs to this row's descriptor, so the fakes are gone when the row ends.
    d.target._kix_get_symtab_upper_bound = fake_upper_bound;
    d.target._kix_canonicalize_symtab = fake_canonicalize;
    d.target._kix_get_dynamic_symtab_upper_bound = fake_dynamic_upper_bound;
    d.target._kix_canonicalize_dynamic_symtab = fake_canonicalize;
    fake_bound = r.bound;
    fake_count = r.count;
    dynamic_asked = false;
    kix_set_error(kix_error_no_error);

    void *minisyms = reinterpret_cast<void *>(0x1);  // untouched unless symbols are returned
    // 77 is not the size of a pointer, so a write to size cannot go unnoticed.
    unsigned int size = 77;
    long n = _kix_generic_read_minisymbols(d.akix, r.dynamic, &minisyms, &size);
    EXPECT_EQ(n, r.result) << r.what;
    EXPECT_EQ(dynamic_asked, r.dynamic) << r.what;
    if (n > 0) {
      EXPECT_EQ(size, sizeof(asymbol *));
      asymbol scratch;
      for (long i = 0; i < n; ++i) {
        // Minisymbols are opaque records of size bytes, so the walk steps in bytes and not in
        // array elements. In the generic form a record is a symbol pointer, which is why the
        // conversion must return the address in table_syms and not that of scratch.
        const void *entry = static_cast<char *>(minisyms) + i * size;
        EXPECT_EQ(_kix_generic_minisymbol_to_symbol(d.akix, r.dynamic, entry, &scratch), &table_syms[i]);
      }
      // The array belongs to the caller once symbols are returned. In the other cases minisyms
      // still holds the marker value, which must not be freed.
      std::free(minisyms);
    } else {
      EXPECT_EQ(minisyms, reinterpret_cast<void *>(0x1)) << r.what;
      EXPECT_EQ(size, 77u) << r.what;
    }
    if (n < 0) {
      // The fakes set no error themselves, so the code has to come from the reader, and it is the
      // same for a failed bound and a failed read.
      EXPECT_EQ(kix_get_error(), kix_error_no_symbols) << r.what;
    }
  }
}

// The name is taken apart before demangling: the format's leading character is dropped, then
// leading '.' and '$' are set aside, then everything from '@' on. With '_' as leading character,
// "_._Z1fv" becomes "._Z1fv", the dot is set aside, "_Z1fv" gives "f()", and the result is ".f()".
TEST(syms, demangle_prefix_suffix_and_leading_char) {
  struct row {
    bool with_descriptor;
    char leading_char;
    const char *name;
    const char *expect;  // none: nullptr
  };
  // A null result means there is nothing better than the name passed in. That is why "_main" gives
  // "main" when '_' is dropped, while "main" under the same descriptor gives null.
  const row rows[] = {
      {true, 0, "_Z1fv", "f()"},
      {true, 0, "_Z1fv@plt", "f()@plt"},
      {true, 0, "_Z1fv@@VERS_1.0", "f()@@VERS_1.0"},
      {true, 0, "._Z1fv", ".f()"},
      {true, 0, "..$_Z1fv", "..$f()"},
      {true, 0, "$_Z1fv@x", "$f()@x"},
      {true, 0, "main", nullptr},
      {true, 0, ".main", nullptr},
      {true, 0, "main@plt", nullptr},
      {true, 0, "@_Z1fv", nullptr},
      {true, 0, "", nullptr},
      // A leading character of the format is dropped, also when the rest
      // does not demangle.
      {true, '_', "__Z1fv", "f()"},
      {true, '_', "__Z1fv@plt", "f()@plt"},
      {true, '_', "_._Z1fv", ".f()"},
      {true, '_', "_main", "main"},
      {true, '_', "_main@plt", "main@plt"},
      {true, '_', "main", nullptr},
      {true, '_', ".main", nullptr},
      // Without a descriptor there is no leading character to drop.
      {false, 0, "_Z1fv@plt", "f()@plt"},
      {false, 0, "._Z1fv", ".f()"},
      {false, 0, "main", nullptr},
  };
  for (const row &r : rows) {
    test_descriptor d(r.leading_char);
    char *res = kix_demangle(r.with_descriptor ? d.akix : nullptr, r.name, DMGL_PARAMS | DMGL_ANSI);
    // The message is built only when the check fails, and then res is not null, so it can be
    // printed.
    if (r.expect == nullptr)
      EXPECT_EQ(res, nullptr) << r.name << " gave " << res;
    else
      EXPECT_STREQ(res, r.expect) << r.name;
    // The result is the caller's to free; freeing null does nothing.
    std::free(res);
  }
  EXPECT_EQ(kix_demangle(nullptr, nullptr, 3), nullptr);
}

// The comparison function receives bare pointers from qsort, so this local type has to match the
// library's index entry in field order and size. Only val differs between the rows.
TEST(syms, stabs_index_order) {
  struct entry {
    kix_vma val;
    kix_byte *stab;
    kix_byte *str;
    char *directory_name;
    char *file_name;
    char *function_name;
  };
  // The values start out of order and include two with the top bit set. A signed comparison would
  // put those before 0x10.
  entry rows[4] = {{0xffffffffffffffffull, nullptr, nullptr, nullptr, nullptr, nullptr},
                   {0x20, nullptr, nullptr, nullptr, nullptr, nullptr},
                   {0x8000000000000000ull, nullptr, nullptr, nullptr, nullptr, nullptr},
                   {0x10, nullptr, nullptr, nullptr, nullptr, nullptr}};
  std::qsort(rows, 4, sizeof(entry), cmpindexentry);
  EXPECT_EQ(rows[0].val, 0x10u);
  EXPECT_EQ(rows[1].val, 0x20u);
  EXPECT_EQ(rows[2].val, 0x8000000000000000ull);  // unsigned order
  EXPECT_EQ(rows[3].val, 0xffffffffffffffffull);
  // An entry compared with itself gives 0, which qsort needs for a consistent order.
  EXPECT_EQ(cmpindexentry(&rows[1], &rows[1]), 0);
}

}  // namespace
