// The generic linker's symbol side: the link hash table, wrapped lookups,
// the undefined list, traversal, and symbol resolution for objects and
// archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kix_test_support.h"
#include "kixlink.h"
#include "libkix.h"

namespace {

// What the link driver and the library's error handler were told.
std::vector<std::string> *told = nullptr;
// Lines are dropped while told is null, which is the case except between Link::SetUp and
// Link::TearDown, so a call outside a running test does no harm.
void note(const std::string &s) {
  if (told != nullptr) told->push_back(s);
}

// The library's reports join the driver's calls in the order they came:
// an assertion by its format, any other report by its text.
void note_report(const kix_test::message &m) {
  // Only the first four characters of the format decide. A format shorter than that compares
  // unequal and is noted as an error.
  if (m.format.compare(0, 4, "KIX ") == 0)
    note("assertion: " + m.format);
  else
    note("error " + m.text);
}

// The value goes into the note in decimal, so a second definition at 0x20 is expected as
// "multiple_definition f 32". Returning 1 lets the link go on.
kix_boolean cb_multiple_definition(kix_link_info *, kix_link_hash_entry *h, kix *, asection *,
                                   kix_vma value) {
  note("multiple_definition " + std::string(h->root.string) + " " + std::to_string(value));
  return 1;
}
// The type is noted as a plain number and belongs to the newcomer, not to the entry already in the
// table: the tests below see 5 for an incoming common and 3 for an incoming definition.
kix_boolean cb_multiple_common(kix_link_info *, kix_link_hash_entry *h, kix *, kix_link_hash_type type,
                               kix_vma size) {
  note("multiple_common " + std::string(h->root.string) + " " + std::to_string(type) + " " +
       std::to_string(size));
  return 1;
}
// Only the flag and the name are noted, so a test can tell how a name was classified but not which
// section or value came with it.
kix_boolean cb_constructor(kix_link_info *, kix_boolean ctor, const char *name, kix *, asection *, kix_vma) {
  note(std::string(ctor ? "constructor " : "destructor ") + name);
  return 1;
}
kix_boolean cb_warning(kix_link_info *, const char *warning, const char *symbol, kix *, asection *, kix_vma) {
  note("warning " + std::string(symbol) + ": " + warning);
  return 1;
}
// This only takes a note and returns 1. It never touches the hash table, so any definition a test
// finds after an archive search was put there by the search itself.
kix_boolean cb_add_archive_element(kix_link_info *, kix *member, const char *name, kix **) {
  note("add_archive_element " + std::string(member->filename) + " for " + name);
  return 1;
}

// Members not set here stay null, unattached_reloc and einfo among them. A test that needs one of
// those copies this table, fills in the member and points info.callbacks at the copy.
const kix_link_callbacks callbacks = [] {
  kix_link_callbacks c{};
  c.multiple_definition = cb_multiple_definition;
  c.multiple_common = cb_multiple_common;
  c.constructor = cb_constructor;
  c.warning = cb_warning;
  c.add_archive_element = cb_add_archive_element;
  return c;
}();

// Starts from the generic target and overrides only what the tests depend on. A leading character
// of 0 means that symbol names carry no prefix; any other value also selects the second target
// name.
kix_target test_vector(char leading) {
  kix_target t = generic_target();
  t.name = leading ? "linker-test-underscore" : "linker-test";
  t.flavour = kix_target_elf_flavour;
  kix_target_set_byteorder(t, KIX_ENDIAN_LITTLE, KIX_ENDIAN_LITTLE);
  t.symbol_leading_char = leading;
  t._close_and_cleanup = kix_true;
  return t;
}
// Initialised at start-up in the order written, which matters because output_vector further down
// copies plain_vec.
const kix_target plain_vec = test_vector(0);
const kix_target underscore_vec = test_vector('_');

class Link : public testing::Test {
 protected:
  // The note list is connected before anything is created, so that a report made during set-up is
  // recorded too.
  void SetUp() override {
    told = &calls;
    errors.on_message = note_report;
    akix = new_object("in.o");
    text = kix_make_section_with_flags(akix, ".text", SEC_ALLOC | SEC_CODE | SEC_HAS_CONTENTS);
    data = kix_make_section_with_flags(akix, ".data", SEC_ALLOC | SEC_DATA | SEC_HAS_CONTENTS);
    info.callbacks = &callbacks;
    info.output_kix = akix;
    // The table is created for akix, so the descriptor has to exist first.
    info.hash = _kix_generic_link_hash_table_create(akix);
    ASSERT_NE(info.hash, nullptr);
  }
  // The hash table goes before the descriptors, since it was created for one of them and its
  // entries point at their sections. told is cleared last: reports made while freeing still reach
  // calls, and no pointer to this fixture's member outlives it.
  void TearDown() override {
    _kix_generic_link_hash_table_free(info.hash);
    for (kix *k : objects) _kix_delete_kix(k);
    told = nullptr;
  }
  // Builds a readable object descriptor by hand, with no file behind it. It is entered in objects,
  // which owns it, so tests must not delete it themselves.
  kix *new_object(const char *name, const kix_target *vec = &plain_vec) {
    kix *k = _kix_new_kix();
    k->xvec = vec;
    k->filename = name;
    k->format = kix_object;
    k->direction = read_direction;
    objects.push_back(k);
    return k;
  }
  // Enters one symbol and returns the entry the library hands back, or null if it hands back none.
  // Success is kept apart in last_ok, which every call overwrites, so check it before the next
  // add. string carries the target name of an indirect symbol or the text of a warning; from is
  // the descriptor the symbol is said to come from, akix by default.
  kix_link_hash_entry *add(const char *name, flagword flags, asection *sec, kix_vma value,
                           const char *string = nullptr, kix_boolean collect = 0, kix *from = nullptr) {
    kix_link_hash_entry *h = nullptr;
    last_ok = _kix_generic_link_add_one_symbol(&info, from ? from : akix, name, flags, sec, value, string, 0,
                                               collect, &h);
    return h;
  }
  // Never creates an entry, so null means the name is unknown. Without follow, an alias or a
  // warning wrapper is returned as itself instead of the entry behind it.
  kix_link_hash_entry *lookup(const char *name, bool follow = false) {
    return kix_link_hash_lookup(info.hash, name, 0, 0, follow);
  }
  // Creates the entry if it is missing and leaves it in the new state. This lets a test set type
  // and links by hand without going through resolution.
  kix_link_hash_entry *entry(const char *name) { return kix_link_hash_lookup(info.hash, name, 1, 1, 0); }

  std::vector<std::string> calls;
  std::vector<kix *> objects;
  kix_test::captured_errors errors;
  kix *akix = nullptr;
  asection *text = nullptr;
  asection *data = nullptr;
  // Zeroed, so no name is wrapped and the link is not relocatable until a test says so.
  kix_link_info info{};
  kix_boolean last_ok = 0;
};

// ---------------------------------------------------------------------------
// The table.

TEST_F(Link, NewEntriesStartEmpty) {
  // The cast works because the generic table begins with the plain link table. Entries nest in the
  // same way: g->root is the link entry and g->root.root the plain hash entry that holds the name.
  generic_link_hash_entry *g =
      kix_link_hash_lookup_generic(reinterpret_cast<generic_link_hash_table *>(info.hash), "x", 1, 1, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->root.root.string, "x");
  EXPECT_EQ(g->root.type, kix_link_hash_new);
  // A null next fits an entry that is on no list, but the last entry of the undefined list has a
  // null next as well, so this field alone does not prove that an entry is off the list.
  EXPECT_EQ(g->root.u.undef.next, nullptr);
  EXPECT_FALSE(g->written);
  EXPECT_EQ(g->sym, nullptr);
  EXPECT_EQ(info.hash->type, kix_link_generic_hash_table);
  EXPECT_EQ(lookup("y"), nullptr);
}

// The chain a -> w -> d is linked by hand and mixes both kinds of link. Following from a takes two
// hops, one through an alias and one through a warning, and both kinds store their target in
// u.i.link.
TEST_F(Link, LookupFollowsAliasesAndWarningsToTheRealEntry) {
  kix_link_hash_entry *a = entry("a");
  kix_link_hash_entry *w = entry("w");
  kix_link_hash_entry *d = entry("d");
  a->type = kix_link_hash_indirect;
  a->u.i.link = w;
  w->type = kix_link_hash_warning;
  w->u.i.link = d;
  d->type = kix_link_hash_defined;
  EXPECT_EQ(lookup("a", true), d);
  EXPECT_EQ(lookup("a", false), a);
  EXPECT_EQ(lookup("w", true), d);
}

TEST_F(Link, WrappedLookups) {
  kix_hash_table wrap{};
  ASSERT_TRUE(kix_hash_table_init(&wrap, kix_hash_newfunc, sizeof(kix_hash_entry)));
  // The wrap table holds bare names, without a leading character or a __wrap_ prefix. Only f is
  // wrapped here, so g is the control.
  ASSERT_NE(kix_hash_lookup(&wrap, "f", 1, 1), nullptr);
  info.wrap_hash = &wrap;
  kix *under = new_object("under.o", &underscore_vec);
  // A wrapped f becomes __wrap_f, and __real_f becomes f, but __real_g stays as it is because g is
  // not in the wrap table. For the target with a leading underscore, that character is set aside
  // before the search and put back afterwards: _f gives "_" + "__wrap_" + "f", which is ___wrap_f.
  // A name without the underscore is matched as it stands, and an empty name comes back empty.
  struct {
    kix *from;
    const char *name;
    const char *found;
  } const cases[] = {
      {akix, "f", "__wrap_f"},    {akix, "__real_f", "f"},
      {akix, "g", "g"},           {akix, "__real_g", "__real_g"},
      {under, "_f", "___wrap_f"}, {under, "___real_f", "_f"},
      {under, "f", "__wrap_f"},   {akix, "", ""},
  };
  for (const auto &c : cases) {
    kix_link_hash_entry *h = kix_wrapped_link_hash_lookup(c.from, &info, c.name, 1, 1, 0);
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_STREQ(h->root.string, c.found) << c.name;
  }
  // The wrap character is a prefix too.
  info.wrap_char = '.';
  // akix has no leading character, so the dot is set aside on the strength of wrap_char alone: .f
  // is searched as f and returns as "." + "__wrap_f".
  EXPECT_STREQ(kix_wrapped_link_hash_lookup(akix, &info, ".f", 1, 1, 0)->root.string, ".__wrap_f");
  // The wrap table is a local, so info must let go of it before it is freed and TearDown runs.
  info.wrap_hash = nullptr;
  kix_hash_table_free(&wrap);
}

TEST_F(Link, RepairingTheUndefinedListDropsWhatIsNoLongerUndefined) {
  // Each first reference is appended, which gives the list a -> b -> c with undefs at a and
  // undefs_tail at c.
  kix_link_hash_entry *a = add("a", 0, kix_und_section_ptr, 0);
  kix_link_hash_entry *b = add("b", 0, kix_und_section_ptr, 0);
  kix_link_hash_entry *c = add("c", 0, kix_und_section_ptr, 0);
  ASSERT_EQ(info.hash->undefs, a);
  ASSERT_EQ(info.hash->undefs_tail, c);
  // b was made new again and c became weak: both go, b's predecessor a is
  // the tail, and the list is a alone.
  b->type = kix_link_hash_new;
  // Changing type directly leaves the list links alone, so the list now holds stale entries in the
  // middle and at the end, the two positions that need different repairs.
  c->type = kix_link_hash_undefweak;
  kix_link_repair_undef_list(info.hash);
  EXPECT_EQ(info.hash->undefs, a);
  EXPECT_EQ(info.hash->undefs_tail, a);
  EXPECT_EQ(a->u.undef.next, nullptr);
  // The link of a dropped entry has to be cleared too, or b would still lead to c although neither
  // is on the list.
  EXPECT_EQ(b->u.undef.next, nullptr);
  // The last one going empties the list.
  a->type = kix_link_hash_undefweak;
  kix_link_repair_undef_list(info.hash);
  EXPECT_EQ(info.hash->undefs, nullptr);
  EXPECT_EQ(info.hash->undefs_tail, nullptr);
}

// A traversal callback that stops early: a zero result ends the walk. The first visit gives 1 < 2
// and goes on, the second gives 2 < 2 and stops. The entry is stored before the check, so the one
// that stops the walk is counted.
kix_boolean count_until_two(kix_link_hash_entry *h, void *data) {
  auto *seen = static_cast<std::vector<kix_link_hash_entry *> *>(data);
  seen->push_back(h);
  return seen->size() < 2;
}

TEST_F(Link, TraversalShowsWarningsAsTheirEntryAndCanStopEarly) {
  // Three entries are needed: with only two, a walk that ignored the callback's result would also
  // show two.
  kix_link_hash_entry *d = add("d", KIX_SYM_GLOBAL, text, 0);
  add("e", KIX_SYM_GLOBAL, text, 4);
  add("u", 0, kix_und_section_ptr, 0);
  std::vector<kix_link_hash_entry *> seen;
  kix_link_hash_traverse(info.hash, count_until_two, &seen);
  EXPECT_EQ(seen.size(), 2u);
  // The walk has to release the table when it is cut short, not just when it reaches the end.
  EXPECT_FALSE(info.hash->table.frozen);

  // A warning wrapped around d is visited as d.
  add("d", KIX_SYM_WARNING, text, 0, "do not use d");
  seen.clear();
  kix_link_hash_traverse(
      info.hash,
      [](kix_link_hash_entry *h, void *p) -> kix_boolean {
        static_cast<std::vector<kix_link_hash_entry *> *>(p)->push_back(h);
        return 1;
      },
      &seen);
  // The order of visits depends on hashing, so only the count is checked. Zero would mean that the
  // wrapper hid d, two that d was shown both through the wrapper and by itself.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), d), 1);
  for (kix_link_hash_entry *h : seen) EXPECT_NE(h->type, kix_link_hash_warning);
}

// Where the descriptor comes from depends on the entry's state: the recorded referrer for an
// undefined symbol, the owner of the section for a defined or common one, and null for a new
// entry.
TEST_F(Link, TheDescriptorAnEntryCameFrom) {
  kix *other = new_object("other.o");
  asection *otext = kix_make_section_with_flags(other, ".text", SEC_ALLOC);
  kix_link_hash_entry *u = add("u", 0, kix_und_section_ptr, 0, nullptr, 0, other);
  // Added in the name of akix but in a section owned by other. The answer other therefore shows
  // that the section's owner counts, not the descriptor passed to add.
  kix_link_hash_entry *d = add("d", KIX_SYM_GLOBAL, otext, 0);
  // The standard common section is shared by all descriptors, so the owner can only be known
  // because the entry is moved to a COMMON section belonging to other.
  kix_link_hash_entry *c = add("c", KIX_SYM_GLOBAL, kix_com_section_ptr, 4, nullptr, 0, other);
  kix_link_hash_entry *n = entry("n");
  EXPECT_EQ(hash_entry_kix(u), other);
  EXPECT_EQ(hash_entry_kix(d), other);
  EXPECT_EQ(hash_entry_kix(c), other);
  EXPECT_EQ(hash_entry_kix(n), nullptr);
  // A warning answers for the entry it wraps.
  add("d", KIX_SYM_WARNING, text, 0, "careful");
  // lookup does not follow here, so hash_entry_kix is really given the warning entry and has to go
  // through its link.
  EXPECT_EQ(hash_entry_kix(lookup("d")), other);
}

// ---------------------------------------------------------------------------
// Resolution.

TEST_F(Link, ReferenceThenDefinition) {
  // h is kept across both adds. The entry changes in place from undefined to defined, so a pointer
  // taken at the first reference stays good.
  kix_link_hash_entry *h = add("f", 0, kix_und_section_ptr, 0);
  ASSERT_TRUE(last_ok);
  EXPECT_EQ(h->type, kix_link_hash_undefined);
  EXPECT_EQ(h->u.undef.akix, akix);
  add("f", KIX_SYM_GLOBAL, text, 0x10);
  EXPECT_EQ(h->type, kix_link_hash_defined);
  EXPECT_EQ(h->u.def.section, text);
  EXPECT_EQ(h->u.def.value, 0x10u);
  // It stays on the list until an archive search or a repair drops it.
  EXPECT_EQ(info.hash->undefs, h);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Link, StrongAndWeakDefinitions) {
  kix_link_hash_entry *h = add("f", KIX_SYM_GLOBAL, text, 0x10);
  // The second strong definition is reported with its own value, 0x20 or 32, and otherwise
  // ignored. The weak one after it is ignored without a report, which is why just one line is
  // expected.
  add("f", KIX_SYM_GLOBAL, data, 0x20);
  add("f", KIX_SYM_WEAK, data, 0x30);
  EXPECT_EQ(calls, std::vector<std::string>{"multiple_definition f 32"});
  EXPECT_EQ(h->type, kix_link_hash_defined);
  EXPECT_EQ(h->u.def.section, text);
  EXPECT_EQ(h->u.def.value, 0x10u);
  // A strong definition replaces a weak one silently.
  kix_link_hash_entry *w = add("w", KIX_SYM_WEAK, text, 1);
  EXPECT_EQ(w->type, kix_link_hash_defweak);
  add("w", KIX_SYM_GLOBAL, data, 2);
  EXPECT_EQ(w->type, kix_link_hash_defined);
  EXPECT_EQ(w->u.def.value, 2u);
  // Still one line in total, so neither of the two adds of w was reported.
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Link, CommonSymbolsKeepTheLargestSize) {
  // power is the alignment as a power of two, taken from the size: 8 gives 3, and 3 is rounded up
  // to 4 bytes, giving 2. It stops at 4, so 64 bytes are aligned to 16 and not to 64.
  struct {
    const char *name;
    std::vector<kix_vma> sizes;
    kix_vma size;
    unsigned int power;
  } const cases[] = {
      {"four_then_eight", {4, 8}, 8, 3},
      {"eight_then_four", {8, 4}, 8, 3},
      {"sixty_four", {64}, 64, 4},
      {"three", {3}, 3, 2},
  };
  for (const auto &c : cases) {
    kix_link_hash_entry *h = nullptr;
    // h ends up as the entry returned by the last add. All sizes of one case go to the same name,
    // and each case has its own name, so the cases cannot affect each other.
    for (kix_vma s : c.sizes) h = add(c.name, KIX_SYM_GLOBAL, kix_com_section_ptr, s);
    ASSERT_EQ(h->type, kix_link_hash_common) << c.name;
    EXPECT_EQ(h->u.c.size, c.size) << c.name;
    EXPECT_EQ(h->u.c.p->alignment_power, c.power) << c.name;
    // The standard common section's symbols go to the descriptor's own
    // allocated "COMMON" section.
    EXPECT_STREQ(h->u.c.p->section->name, "COMMON") << c.name;
    EXPECT_EQ(h->u.c.p->section->owner, akix) << c.name;
    EXPECT_TRUE(h->u.c.p->section->flags & SEC_ALLOC) << c.name;
  }
  // The reported size is that of the newcomer, even when it loses: eight_then_four is told 4 while
  // the entry keeps 8. Names with a single size give no report.
  EXPECT_EQ(calls, (std::vector<std::string>{"multiple_common four_then_eight 5 8",
                                             "multiple_common eight_then_four 5 4"}));
}

TEST_F(Link, DefinitionAfterCommon) {
  kix_link_hash_entry *h = add("c", KIX_SYM_GLOBAL, kix_com_section_ptr, 8);
  // The 4 here is an offset in .data, not a size. A definition has no size to report, so the
  // callback is told 0 along with the newcomer's type.
  add("c", KIX_SYM_GLOBAL, data, 4);
  EXPECT_EQ(calls, std::vector<std::string>{"multiple_common c 3 0"});
  EXPECT_EQ(h->type, kix_link_hash_defined);
  EXPECT_EQ(h->u.def.section, data);
  EXPECT_EQ(h->u.def.value, 4u);
  // And a common after the definition keeps the definition.
  calls.clear();
  // In this order the common is the newcomer, so the report carries its type, 5, and its size, 16.
  // The larger size does not let it displace a definition.
  add("c", KIX_SYM_GLOBAL, kix_com_section_ptr, 16);
  EXPECT_EQ(calls, std::vector<std::string>{"multiple_common c 5 16"});
  EXPECT_EQ(h->type, kix_link_hash_defined);
}

// With no callback table, a conflict is settled as if the callback had returned 1: adding
// succeeds, and the usual rules still choose what is kept.
TEST_F(Link, MissingCallbacksAcceptWhatTheyAreTold) {
  info.callbacks = nullptr;
  add("f", KIX_SYM_GLOBAL, text, 0);
  add("f", KIX_SYM_GLOBAL, text, 4);
  EXPECT_TRUE(last_ok);
  add("c", KIX_SYM_GLOBAL, kix_com_section_ptr, 4);
  add("c", KIX_SYM_GLOBAL, kix_com_section_ptr, 8);
  EXPECT_TRUE(last_ok);
  EXPECT_EQ(lookup("c")->u.c.size, 8u);
}

TEST_F(Link, IndirectSymbols) {
  // The target name travels in the string argument. b is not known yet, so making the alias also
  // creates b as an undefined entry, just as a reference would.
  kix_link_hash_entry *a = add("a", KIX_SYM_INDIRECT, kix_ind_section_ptr, 0, "b");
  ASSERT_TRUE(last_ok);
  kix_link_hash_entry *b = lookup("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->type, kix_link_hash_indirect);
  EXPECT_EQ(a->u.i.link, b);
  EXPECT_EQ(b->type, kix_link_hash_undefined);
  EXPECT_EQ(lookup("a", true), b);

  // b to a would be a loop.
  add("b", KIX_SYM_INDIRECT, kix_ind_section_ptr, 0, "a");
  // a already links to b, so the second alias would close the circle. It is refused with an error
  // code and one report that names the input and both symbols.
  EXPECT_FALSE(last_ok);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "error in.o: indirect symbol `b' to `a' is a loop");

  // So would a longer circle: c to a with a -> b -> c.
  calls.clear();
  // Built from the far end: b2 -> c2 creates c2 as undefined, then a2 is put in front. Closing the
  // circle with c2 -> a2 can only be noticed by following two links, since a2 does not point at c2
  // directly.
  add("b2", KIX_SYM_INDIRECT, kix_ind_section_ptr, 0, "c2");
  add("a2", KIX_SYM_INDIRECT, kix_ind_section_ptr, 0, "b2");
  ASSERT_TRUE(last_ok);
  add("c2", KIX_SYM_INDIRECT, kix_ind_section_ptr, 0, "a2");
  EXPECT_FALSE(last_ok);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "error in.o: indirect symbol `c2' to `a2' is a loop");

  // So would an alias of itself.
  calls.clear();
  add("s", KIX_SYM_INDIRECT, kix_ind_section_ptr, 0, "s");
  // The shortest circle: source and target are the same entry, so there is no other link to
  // follow.
  EXPECT_FALSE(last_ok);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "error in.o: indirect symbol `s' to `s' is a loop");
}

TEST_F(Link, ReferencesThroughALongerAliasCircleEndInsteadOfLooping) {
  // x -> y -> z -> x, built behind the resolution's back as a damaged
  // input list could leave it.
  kix_link_hash_entry *x = entry("x");
  kix_link_hash_entry *y = entry("y");
  kix_link_hash_entry *z = entry("z");
  // Writing the links directly bypasses the check that add makes for new aliases, which is the
  // only way to get a finished circle into the table here.
  for (auto [from, to] : {std::pair{x, y}, std::pair{y, z}, std::pair{z, x}}) {
    from->type = kix_link_hash_indirect;
    from->u.i.link = to;
  }
  // Resolving a reference follows aliases to the real entry, and here there is none. The walk has
  // to notice that it is going round and fail, or this call would never return.
  add("x", 0, kix_und_section_ptr, 0);
  EXPECT_FALSE(last_ok);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
}

TEST_F(Link, WarningsAreGivenOnce) {
  // For a name already referenced the warning is given at once.
  add("r", 0, kix_und_section_ptr, 0);
  // r is already on record as referenced, so there is no later first reference to wait for.
  add("r", KIX_SYM_WARNING, text, 0, "r is old");
  EXPECT_EQ(calls, std::vector<std::string>{"warning r: r is old"});

  // For a name not yet referenced the entry is wrapped; the first
  // reference gives the warning, later ones do not.
  calls.clear();
  kix_link_hash_entry *d = add("d", KIX_SYM_GLOBAL, text, 8);
  // The wrapper is a new entry that takes the place of d in the table. The old pointer d stays
  // valid but is now reached through the link of w, so lookup returns d only when asked to follow.
  kix_link_hash_entry *w = add("d", KIX_SYM_WARNING, text, 0, "d is old");
  ASSERT_NE(w, d);
  EXPECT_EQ(w->type, kix_link_hash_warning);
  EXPECT_EQ(w->u.i.link, d);
  EXPECT_EQ(lookup("d"), w);
  EXPECT_TRUE(calls.empty());
  // Two references in a row: the first passes through the wrapper and gives the warning, the
  // second must find it used up. Neither changes the definition behind it.
  add("d", 0, kix_und_section_ptr, 0);
  add("d", 0, kix_und_section_ptr, 0);
  EXPECT_EQ(calls, std::vector<std::string>{"warning d: d is old"});
  EXPECT_EQ(lookup("d", true), d);
  EXPECT_EQ(d->type, kix_link_hash_defined);
}

TEST_F(Link, ConstructorNamesWithCollect) {
  struct {
    const char *name;
    const char *call;  // none: nothing called
  } const cases[] = {
      {"_GLOBAL_$I$foo", "constructor _GLOBAL_$I$foo"},
      {"_GLOBAL_.D.foo", "destructor _GLOBAL_.D.foo"},
      {"___GLOBAL_$D$bar", "destructor ___GLOBAL_$D$bar"},
      {"_GLOBAL_$I.foo", nullptr},
      {"_GLOBAL_$X$foo", nullptr},
      {"_GLOBAL_", nullptr},
      {"_GLOBAL_$", nullptr},
      {"GLOBAL_$I$foo", nullptr},
  };
  for (const auto &c : cases) {
    calls.clear();
    // The last argument turns collect on. The symbol is defined in every case; recognising a
    // constructor adds a callback and does not replace the definition.
    kix_link_hash_entry *h = add(c.name, KIX_SYM_GLOBAL, text, 0, nullptr, 1);
    ASSERT_TRUE(last_ok) << c.name;
    EXPECT_EQ(h->type, kix_link_hash_defined) << c.name;
    if (c.call != nullptr)
      EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.name;
    else
      EXPECT_TRUE(calls.empty()) << c.name;
  }
  // Without collect nothing is recognised.
  calls.clear();
  add("_GLOBAL_$I$other", KIX_SYM_GLOBAL, text, 0);
  EXPECT_TRUE(calls.empty());
}

// ---------------------------------------------------------------------------
// Adding the symbols of an object.

std::vector<asymbol *> *symbols_of_test_object = nullptr;

// The bound is in bytes and leaves room for the closing null: four symbols need five pointers, 40
// bytes where a pointer takes 8.
long test_symtab_upper_bound(kix *) {
  return static_cast<long>((symbols_of_test_object->size() + 1) * sizeof(asymbol *));
}
// Writes the pointers and a closing null, but returns the count without the null. The buffer must
// be at least as large as test_symtab_upper_bound says.
long test_canonicalize_symtab(kix *, asymbol **location) {
  for (asymbol *s : *symbols_of_test_object) *location++ = s;
  *location = nullptr;
  return static_cast<long>(symbols_of_test_object->size());
}

TEST_F(Link, AddingAnObjectsSymbols) {
  // A private copy of the target, since plain_vec is constant and shared; only its two symbol
  // table hooks are replaced.
  kix_target vec = plain_vec;
  vec._kix_get_symtab_upper_bound = test_symtab_upper_bound;
  vec._kix_canonicalize_symtab = test_canonicalize_symtab;
  akix->xvec = &vec;
  asymbol local{akix, "local", 0, KIX_SYM_LOCAL, text, {nullptr}};
  asymbol global{akix, "global", 4, KIX_SYM_GLOBAL, text, {nullptr}};
  asymbol undef{akix, "undef", 0, 0, kix_und_section_ptr, {nullptr}};
  asymbol common{akix, "common", 8, KIX_SYM_GLOBAL, kix_com_section_ptr, {nullptr}};
  std::vector<asymbol *> syms{&local, &global, &undef, &common};
  symbols_of_test_object = &syms;

  ASSERT_TRUE(_kix_generic_link_add_symbols(akix, &info));
  // Local symbols stay out of the table, so the local one gets no entry and its udata stays null.
  EXPECT_EQ(lookup("local"), nullptr);
  EXPECT_EQ(local.udata.p, nullptr);
  // Symbol and entry point at each other: udata.p leads from the symbol to its entry, g->sym back
  // to the symbol that stands for the name.
  for (asymbol *s : {&global, &undef, &common}) {
    auto *g = reinterpret_cast<generic_link_hash_entry *>(lookup(s->name));
    ASSERT_NE(g, nullptr) << s->name;
    EXPECT_EQ(s->udata.p, g) << s->name;
    EXPECT_EQ(g->sym, s) << s->name;
  }
  EXPECT_EQ(lookup("global")->type, kix_link_hash_defined);
  EXPECT_EQ(lookup("undef")->type, kix_link_hash_undefined);
  EXPECT_EQ(lookup("common")->type, kix_link_hash_common);
  EXPECT_TRUE(common.flags & 0x200);  // chosen to stand for its name
  // All four symbols read from the object are counted, including the local one that never reached
  // the table.
  EXPECT_EQ(akix->symcount, 4u);
  symbols_of_test_object = nullptr;
  akix->xvec = &plain_vec;
}

TEST_F(Link, JustSymbolsKeepTheirAddresses) {
  text->vma = 0x400;
  // The section is placed in the absolute section at an offset equal to its own address. A symbol
  // at value v then comes out at 0 + 0x400 + v, which is the address it had before.
  _kix_generic_link_just_syms(text, &info);
  EXPECT_EQ(text->sec_info_type, SEC_INFO_TYPE_JUST_SYMS);
  EXPECT_EQ(text->output_section, kix_abs_section_ptr);
  EXPECT_EQ(text->output_offset, 0x400u);
}

// ---------------------------------------------------------------------------
// Archive searching, on tests/fixtures/linker/search.a (wanted.o defines
// wanted, weakly.o weakly, common.o the 16-byte common cbuf).

class Archive : public Link {
 protected:
  // The tests depend on the archive's symbol map to get from a name to a member, so an archive
  // without one stops the test here.
  void SetUp() override {
    Link::SetUp();
    archive = kix_test::open_and_probe(kix_test::fixture_path("linker", "search.a"), nullptr, kix_archive);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(archive->has_armap);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped at a failed assertion, so archive may still be null.
    // It is closed while the hash table and the note list still exist.
    if (archive != nullptr) kix_close(archive);
    Link::TearDown();
  }
  kix *archive = nullptr;
};

TEST_F(Archive, AStrongReferencePullsItsMemberIn) {
  // The reference must come before the search, because a member is taken only for a name that is
  // undefined at that moment.
  add("wanted", 0, kix_und_section_ptr, 0);
  ASSERT_TRUE(_kix_generic_link_add_symbols(archive, &info));
  EXPECT_EQ(calls, std::vector<std::string>{"add_archive_element wanted.o for wanted"});
  EXPECT_EQ(lookup("wanted")->type, kix_link_hash_defined);
  EXPECT_EQ(archive->archive_pass, 2);  // one member needed: the pass moved on once
}

TEST_F(Archive, AWeakReferencePullsNothing) {
  // Weak together with the undefined section makes a weak reference. It may stay unresolved, so it
  // is no reason to take a member, even though weakly.o defines the name.
  add("weakly", KIX_SYM_WEAK, kix_und_section_ptr, 0);
  ASSERT_TRUE(_kix_generic_link_add_symbols(archive, &info));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(lookup("weakly")->type, kix_link_hash_undefweak);
}

TEST_F(Archive, ACommonMemberMakesTheReferenceCommonWithoutPullingItIn) {
  kix *ref = new_object("ref.o");
  // The reference is made in the name of ref, so that the owner check at the end can tell the
  // referring object from akix and from the archive member.
  add("cbuf", 0, kix_und_section_ptr, 0, nullptr, 0, ref);
  ASSERT_TRUE(_kix_generic_link_add_symbols(archive, &info));
  EXPECT_TRUE(calls.empty());
  kix_link_hash_entry *h = lookup("cbuf");
  ASSERT_EQ(h->type, kix_link_hash_common);
  EXPECT_EQ(h->u.c.size, 16u);
  EXPECT_EQ(h->u.c.p->alignment_power, 4u);
  EXPECT_STREQ(h->u.c.p->section->name, "COMMON");
  // The space belongs to the object that made the reference, since the member that offered the
  // common was not taken. The alignment follows from the size: 16 is 2 to the power 4.
  EXPECT_EQ(h->u.c.p->section->owner, ref);
}

TEST_F(Archive, ASecondSearchLooksAtMembersAgain) {
  // Gives the first search something to look for that no member can satisfy, so it ends after a
  // single pass with nothing taken.
  add("nothing_defines_this", 0, kix_und_section_ptr, 0);
  ASSERT_TRUE(_kix_generic_link_add_symbols(archive, &info));
  int first = archive->archive_pass;
  EXPECT_EQ(first, 1);
  // A reference that appears later is found on the next search.
  add("weakly", 0, kix_und_section_ptr, 0);
  ASSERT_TRUE(_kix_generic_link_add_symbols(archive, &info));
  EXPECT_EQ(calls, std::vector<std::string>{"add_archive_element weakly.o for weakly"});
  // The second search must work under a later pass number; otherwise members marked during the
  // first search would be skipped and weakly.o never found.
  EXPECT_GT(archive->archive_pass, first);
}

// ---------------------------------------------------------------------------
// The generic final link.

kix_target output_vector() {
  // Copies plain_vec, which must therefore be initialised first; both are in this file, so their
  // order in it decides.
  kix_target t = plain_vec;
  t.name = "linker-test-output";
  // The hook is kix_true, so the tests look for written bytes in the section's own contents buffer
  // and not in a file.
  t._kix_set_section_contents = kix_true;
  return t;
}
const kix_target out_vec = output_vector();

// Adds a separate output descriptor, so that akix is purely an input here. The hash table stays
// the one made for akix in Link::SetUp; only info.output_kix is changed.
class Final : public Link {
 protected:
  void SetUp() override {
    Link::SetUp();
    out = new_object("out", &out_vec);
    out->direction = write_direction;
    info.output_kix = out;
  }
  // Sections are made before the output is written; a test that writes and
  // then makes another section starts the output again.
  asection *output_section(const char *name, kix_size_type size) {
    out->output_has_begun = 0;
    // Makes a new section even if the name is taken, which the tests need when they ask for .data
    // once per case on the same output.
    asection *s = kix_make_section_anyway_with_flags(out, name, SEC_ALLOC | SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    s->size = size;
    // The 0xee filling makes bytes that were never written easy to see. The buffer lives as long
    // as the fixture, and growing the outer vector moves the inner ones without moving their
    // storage, so contents of earlier sections stays valid.
    buffers.emplace_back(size, 0xee);
    s->contents = buffers.back().data();
    return s;
  }
  kix *out = nullptr;
  std::vector<std::vector<kix_byte>> buffers;
};

TEST_F(Final, NoInputSymbolsGiveAnEmptyTable) {
  ASSERT_TRUE(_kix_generic_final_link(out, &info));
  EXPECT_EQ(out->symcount, 0u);
  // Even with no symbols a table is allocated, because the closing null needs a slot. The table is
  // released with free by whoever ran the link.
  ASSERT_NE(out->outsymbols, nullptr);
  EXPECT_EQ(out->outsymbols[0], nullptr);
  std::free(out->outsymbols);
}

TEST_F(Final, DataLinkOrdersRepeatTheirPattern) {
  static kix_byte pattern4[] = {1, 2, 3, 4};
  static kix_byte pattern1[] = {0x5a};
  struct {
    const char *what;
    kix_byte *pattern;
    unsigned int pattern_size;
    std::vector<kix_byte> expected;
  } const cases[] = {
      {"four-byte pattern, cut at the end", pattern4, 4, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2}},
      {"one-byte pattern", pattern1, 1, std::vector<kix_byte>(10, 0x5a)},
      {"no pattern: the architecture's fill", nullptr, 0, std::vector<kix_byte>(10, 0)},
  };
  // The order fills 10 bytes from offset 1 of a 12-byte section, leaving one byte on each side to
  // catch a write that goes too far. With the four-byte pattern that is two full copies, 8 bytes,
  // and then its first 2 bytes. A null pattern of size 0 expects zeros.
  for (const auto &c : cases) {
    asection *sec = output_section(".data", 12);
    // Starts from an empty chain, so the order made next is the only one of this section.
    sec->map_head.link_order = sec->map_tail.link_order = nullptr;
    kix_link_order *lo = kix_new_link_order(out, sec);
    ASSERT_NE(lo, nullptr);
    lo->type = kix_data_link_order;
    lo->offset = 1;
    lo->size = 10;
    lo->u.data.contents = c.pattern;
    lo->u.data.size = c.pattern_size;
    ASSERT_TRUE(_kix_default_link_order(out, &info, sec, lo)) << c.what;
    // Takes offsets 1 to 10, the range the order covers; offsets 0 and 11 are checked separately
    // for the untouched filling.
    std::vector<kix_byte> got(sec->contents + 1, sec->contents + 11);
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(sec->contents[0], 0xee) << c.what;
    EXPECT_EQ(sec->contents[11], 0xee) << c.what;
  }
}

TEST_F(Final, LinkOrdersAreAppendedInOrder) {
  asection *sec = output_section(".text", 4);
  // A new order goes to the end of the section's chain and has the undefined type until its maker
  // sets another.
  kix_link_order *a = kix_new_link_order(out, sec);
  kix_link_order *b = kix_new_link_order(out, sec);
  EXPECT_EQ(sec->map_head.link_order, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(sec->map_tail.link_order, b);
  EXPECT_EQ(a->type, kix_undefined_link_order);
  a->type = kix_section_reloc_link_order;
  b->type = kix_symbol_reloc_link_order;
  kix_link_order *c = kix_new_link_order(out, sec);
  c->type = kix_data_link_order;
  // Counting walks the chain from the given order to its end. Of the three, the section and the
  // symbol relocation count, and the data order does not.
  EXPECT_EQ(_kix_count_link_order_relocs(a), 2u);
}

// Each input's symbol table, by descriptor.
std::map<const kix *, std::vector<asymbol *>> final_symbols;
// Indexing the map creates an empty list for a descriptor not seen before, so an input without
// symbols asks for one pointer, the closing null.
long final_symtab_upper_bound(kix *akix) {
  return static_cast<long>((final_symbols[akix].size() + 1) * sizeof(asymbol *));
}
// Must agree with final_symtab_upper_bound for the same descriptor: that many pointers and one
// null are written, and the null is left out of the count.
long final_canonicalize_symtab(kix *akix, asymbol **location) {
  for (asymbol *s : final_symbols[akix]) *location++ = s;
  *location = nullptr;
  return static_cast<long>(final_symbols[akix].size());
}

// Links two inputs under DISCARD and gives the names written, in order.
// The first input has labels and plain locals in a code section and in a
// mergeable one, and defines "global"; both inputs reference "global".
std::vector<std::string> link_two(kix *out, const kix_target *vec, kix_link_discard discard, kix *in1,
                                  kix *in2, asymbol *global_out) {
  // The same output is linked several times by the caller and already has a .text after the first
  // run, so a further one is made regardless of the name.
  asection *otext = kix_make_section_anyway_with_flags(out, ".text", SEC_ALLOC);
  asection *text = kix_make_section_with_flags(in1, ".text", SEC_ALLOC);
  asection *merged = kix_make_section_with_flags(in1, ".rodata.str", SEC_ALLOC | SEC_MERGE);
  // Both input sections need an output section before linking, or their symbols would have no
  // place in the output. They share one, so only the flags of the input sections tell them apart.
  text->output_section = otext;
  merged->output_section = otext;
  // Static, so the pointers the link stores stay good after the return. Every element is assigned
  // again on each call, so nothing the link changed carries over to the next run.
  static asymbol syms[7];
  syms[0] = {in1, ".Llabel", 0, KIX_SYM_LOCAL, text, {nullptr}};
  syms[1] = {in1, "local", 4, KIX_SYM_LOCAL, text, {nullptr}};
  syms[2] = {in1, ".Lstr", 0, KIX_SYM_LOCAL, merged, {nullptr}};
  syms[3] = {in1, "str", 0, KIX_SYM_LOCAL, merged, {nullptr}};
  syms[4] = {in1, "global", 8, KIX_SYM_GLOBAL, text, {nullptr}};
  // The first input both defines and references global, and the second references it too. The
  // three symbols share one name and must lead to one written symbol.
  syms[5] = {in1, "global", 0, 0, kix_und_section_ptr, {nullptr}};
  syms[6] = {in2, "global", 0, 0, kix_und_section_ptr, {nullptr}};
  final_symbols[in1] = {&syms[0], &syms[1], &syms[2], &syms[3], &syms[4], &syms[5]};
  final_symbols[in2] = {&syms[6]};
  in1->xvec = in2->xvec = vec;

  // A link of its own, apart from the fixture's info: with a fresh hash table nothing is left over
  // from the previous case, and no callbacks are set.
  kix_link_info info{};
  info.output_kix = out;
  info.discard = discard;
  info.hash = _kix_generic_link_hash_table_create(out);
  info.input_kixs = in1;
  // Chains the inputs in the order in which the final link visits them.
  in1->link_next = in2;
  std::vector<std::string> names;
  // The order is fixed: the symbols of both inputs must be in the table before the final link uses
  // it. The first failure skips the rest and is reported as a name in the result, so the
  // comparison fails visibly.
  if (_kix_generic_link_add_symbols(in1, &info) && _kix_generic_link_add_symbols(in2, &info) &&
      _kix_generic_final_link(out, &info)) {
    // symcount does not include the closing null, so the slot just past the last symbol is where
    // the null is expected.
    for (unsigned int i = 0; i < out->symcount; i++) names.push_back(out->outsymbols[i]->name);
    if (out->outsymbols[out->symcount] != nullptr) names.push_back("(no terminator)");
  } else {
    names.push_back("(link failed)");
  }
  *global_out = syms[4];
  // The table is given up and the pointer cleared because out is used again for the next case.
  // Freeing is harmless if a failed link left it null.
  std::free(out->outsymbols);
  out->outsymbols = nullptr;
  _kix_generic_link_hash_table_free(info.hash);
  final_symbols.clear();
  return names;
}

TEST_F(Final, WhichInputSymbolsAreWritten) {
  kix_target vec = plain_vec;
  vec._kix_get_symtab_upper_bound = final_symtab_upper_bound;
  vec._kix_canonicalize_symtab = final_canonicalize_symtab;
  // discard_l drops local names starting with .L wherever they are. discard_sec_merge drops them
  // only in the mergeable section, so .Lstr goes and .Llabel stays. discard_all drops every local.
  // The global is written in each case, after the locals.
  struct {
    const char *what;
    kix_link_discard discard;
    std::vector<std::string> written;
  } const cases[] = {
      {"discard_none", discard_none, {".Llabel", "local", ".Lstr", "str", "global"}},
      {"discard_l", discard_l, {"local", "str", "global"}},
      {"discard_sec_merge", discard_sec_merge, {".Llabel", "local", "str", "global"}},
      {"discard_all", discard_all, {"global"}},
  };
  for (const auto &c : cases) {
    asymbol global{};
    // Each case gets new inputs, because link_two creates sections in them and links them to each
    // other.
    kix *in1 = new_object("one.o");
    kix *in2 = new_object("two.o");
    EXPECT_EQ(link_two(out, &vec, c.discard, in1, in2, &global), c.written) << c.what;
    // The global, referenced from both inputs, is written once, as the
    // definition.
    EXPECT_EQ(global.value, 8u) << c.what;
    EXPECT_TRUE(global.flags & KIX_SYM_GLOBAL) << c.what;
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(Final, OutputSymbolTableGrowsByDoubling) {
  std::vector<asymbol> syms(130);
  std::vector<asymbol *> table;
  std::vector<std::string> names;
  // Each symbol keeps a pointer into its string. Without the reservation, growing the vector would
  // move the strings, and short ones keep their characters inside the object, so the earlier
  // pointers would go stale.
  names.reserve(130);
  for (int i = 0; i < 130; i++) {
    names.push_back("s" + std::to_string(i));
    syms[i] = asymbol{akix, names.back().c_str(), 0, KIX_SYM_LOCAL, text, {nullptr}};
    table.push_back(&syms[i]);
  }
  final_symbols[akix] = table;
  kix_target vec = plain_vec;
  vec._kix_get_symtab_upper_bound = final_symtab_upper_bound;
  vec._kix_canonicalize_symtab = final_canonicalize_symtab;
  akix->xvec = &vec;
  // The symbols lie in .text, which needs some output section for them to be written; it serves as
  // its own.
  text->output_section = text;
  info.discard = discard_none;
  // Capacity is passed in and out by the caller and starts at zero, to match a table that does not
  // exist yet.
  std::size_t allocated = 0;
  ASSERT_TRUE(_kix_generic_link_output_symbols(out, akix, &info, &allocated));
  EXPECT_EQ(out->symcount, 130u);
  // 130 symbols do not fit in 124 slots, so the capacity has doubled to 248. It counts slots, not
  // bytes or symbols.
  EXPECT_EQ(allocated, 248u);
  std::free(out->outsymbols);
  out->outsymbols = nullptr;
  final_symbols.clear();
}

kix_boolean unattached(kix_link_info *, const char *name, kix *, asection *, kix_vma) {
  note(std::string("unattached_reloc ") + name);
  return 1;
}

// Gives the 32-bit relocation for whatever code is asked, so the lookup of the type cannot be what
// fails in the test below.
reloc_howto_type *ctor_lookup(kix *, kix_reloc_code_real_type) {
  return &kix_howto_32;
}

TEST_F(Final, RelocationAgainstAnUnknownNameIsUnattached) {
  // The shared callback table is constant, so the extra callback goes into a copy that lives as
  // long as this test.
  kix_link_callbacks cb = callbacks;
  cb.unattached_reloc = unattached;
  info.callbacks = &cb;
  info.relocatable = 1;
  kix_target vec = out_vec;
  vec.reloc_type_lookup = ctor_lookup;
  out->xvec = &vec;
  asection *sec = output_section(".data", 8);
  // Room for one record. The array has to be attached before a relocation is made, because the new
  // record is stored in it at index reloc_count.
  arelent *slots[1] = {};
  sec->orelocation = slots;
  kix_link_order *lo = kix_new_link_order(out, sec);
  kix_link_order_reloc lr{};
  lr.reloc = KIX_RELOC_32;
  lr.u.name = "nowhere";
  lo->type = kix_symbol_reloc_link_order;
  lo->u.reloc.p = &lr;
  // Nothing was added to the table, so the name is not found. The call fails even though the
  // callback returned 1, and as reloc_count stays 0, the slot is still free for the second
  // attempt.
  EXPECT_FALSE(_kix_generic_reloc_link_order(out, &info, sec, lo));
  EXPECT_EQ(calls, std::vector<std::string>{"unattached_reloc nowhere"});
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  EXPECT_EQ(sec->reloc_count, 0u);

  // Against a section the record is made, its addend kept in the record.
  lo->type = kix_section_reloc_link_order;
  // The order's type tells which member of u is read, so type and member are changed together.
  lr.u.section = sec;
  lr.addend = 6;
  lo->offset = 4;
  ASSERT_TRUE(_kix_generic_reloc_link_order(out, &info, sec, lo));
  ASSERT_EQ(sec->reloc_count, 1u);
  // The record's address is the order's offset in the section, and its symbol is the section's
  // own.
  EXPECT_EQ(slots[0]->address, 4u);
  EXPECT_EQ(slots[0]->addend, 6u);
  EXPECT_EQ(slots[0]->sym_ptr_ptr, sec->symbol_ptr_ptr);
}

// ---------------------------------------------------------------------------
// Link-once sections, common symbols, excluded sections, versions.

std::vector<std::string> *einfo_calls = nullptr;
// Keeps the format unexpanded, so expected lines contain %B and %A literally, and puts the file
// and section in front, as in "b.o(.text.foo): ". Arguments are read only if the format has %B,
// and then a descriptor followed by a section, so a format with %B must be passed both in that
// order.
void record_einfo(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string msg = fmt;
  if (msg.find("%B") != std::string::npos) {
    kix *akix = va_arg(ap, kix *);
    asection *sec = va_arg(ap, asection *);
    msg = std::string(akix->filename) + "(" + sec->name + "): " + msg;
  }
  va_end(ap);
  // Needs einfo_calls to be set, so this function may be installed only while a Once test is
  // running.
  einfo_calls->push_back(msg);
}

// For link-once sections. The table of sections already seen belongs to the library and not to
// info, so this fixture creates and frees it around each test. Messages go to the same calls list
// as all other notes.
class Once : public Link {
 protected:
  void SetUp() override {
    Link::SetUp();
    ASSERT_TRUE(kix_section_already_linked_table_init());
    einfo_calls = &calls;
    cb = callbacks;
    cb.einfo = record_einfo;
    info.callbacks = &cb;
  }
  void TearDown() override {
    kix_section_already_linked_table_free();
    einfo_calls = nullptr;
    Link::TearDown();
  }
  // Each call makes a new object with a section of the same name, .text.foo, so any two results
  // compete with each other. dup supplies the bits that say how duplicates are to be treated.
  asection *once(const char *file, flagword dup, std::vector<kix_byte> contents) {
    kix *k = new_object(file);
    asection *sec =
        kix_make_section_with_flags(k, ".text.foo", SEC_LINK_ONCE | dup | SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    store.push_back(std::move(contents));
    // The size is taken from store, since contents has been moved from. The bytes stay where they
    // are when store grows, so the pointer set next remains valid.
    sec->size = store.back().size();
    sec->contents = store.back().data();
    return sec;
  }
  kix_link_callbacks cb{};
  std::vector<std::vector<kix_byte>> store;
};

TEST_F(Once, TheFirstSectionOfANameIsKept) {
  // What is reported depends on the duplicate rule. "one only" reports any second section, even an
  // equal one. "same size" compares nothing but sizes, so {1, 2} and {3, 4} pass silently. "same
  // contents" also compares the bytes, and one difference at the end is enough.
  struct {
    const char *what;
    flagword dup;
    std::vector<kix_byte> first, second;
    const char *message;  // none: silent
  } const cases[] = {
      {"discard", 0x00000, {1, 2}, {3}, nullptr},
      {"one only", 0x40000, {1}, {1}, "b.o(.text.foo): %B: ignoring duplicate section `%A'\n"},
      {"same size, equal", 0x80000, {1, 2}, {3, 4}, nullptr},
      {"same size, different",
       0x80000,
       {1, 2},
       {3},
       "b.o(.text.foo): %B: duplicate section `%A' has different size\n"},
      {"same contents, equal", 0xc0000, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
      {"same contents, one byte differs",
       0xc0000,
       {1, 2, 3, 4, 5, 6, 7, 8},
       {1, 2, 3, 4, 5, 6, 7, 9},
       "b.o(.text.foo): %B: duplicate section `%A' has different contents\n"},
  };
  for (const auto &c : cases) {
    // The table is emptied for each case; otherwise .text.foo of an earlier case would count as
    // the first one and a would already be a duplicate.
    kix_section_already_linked_table_free();
    ASSERT_TRUE(kix_section_already_linked_table_init());
    calls.clear();
    asection *a = once("a.o", c.dup, c.first);
    asection *b = once("b.o", c.dup, c.second);
    // The first call returns false and remembers a as the section to keep. The second finds it
    // under the same name and returns true, which means that b is dropped.
    EXPECT_FALSE(_kix_generic_section_already_linked(a->owner, a, &info)) << c.what;
    EXPECT_TRUE(_kix_generic_section_already_linked(b->owner, b, &info)) << c.what;
    // A dropped section is marked by sending it to the absolute section, and kept_section records
    // which section stands in for it. The first section is left without an output section, for the
    // link to place later.
    EXPECT_EQ(b->output_section, kix_abs_section_ptr) << c.what;
    EXPECT_EQ(b->kept_section, a) << c.what;
    EXPECT_EQ(a->output_section, nullptr) << c.what;
    if (c.message != nullptr)
      EXPECT_EQ(calls, std::vector<std::string>{c.message}) << c.what;
    else
      EXPECT_TRUE(calls.empty()) << c.what;
  }
}

TEST_F(Once, OnlyLinkOnceSectionsOutsideGroupsAreHandled) {
  asection *plain = kix_make_section_with_flags(akix, ".text.bar", SEC_HAS_CONTENTS);
  // Asked twice on purpose: if the first call had recorded the section, the second would find it
  // and return true.
  EXPECT_FALSE(_kix_generic_section_already_linked(akix, plain, &info));
  EXPECT_FALSE(_kix_generic_section_already_linked(akix, plain, &info));
  EXPECT_EQ(plain->output_section, nullptr);
  // Has the link-once flag like the sections above, so it can only be the group flag that keeps it
  // from being handled.
  asection *grouped = kix_make_section_with_flags(akix, ".text.g", SEC_LINK_ONCE | SEC_GROUP);
  EXPECT_FALSE(_kix_generic_section_already_linked(akix, grouped, &info));
  EXPECT_FALSE(_kix_generic_section_already_linked(akix, grouped, &info));
  EXPECT_EQ(grouped->output_section, nullptr);
}

TEST_F(Link, CommonSymbolsAreDefinedInTheirSection) {
  kix_link_hash_entry *four = add("four", KIX_SYM_GLOBAL, kix_com_section_ptr, 4);
  kix_link_hash_entry *sixteen = add("sixteen", KIX_SYM_GLOBAL, kix_com_section_ptr, 16);
  // Read while both entries are still common; once they are defined, u.def applies and u.c no
  // longer does.
  asection *common = four->u.c.p->section;
  ASSERT_EQ(common, sixteen->u.c.p->section);
  // Recording a common symbol reserves no space. The section grows only when the symbol is
  // defined.
  ASSERT_EQ(common->size, 0u);
  // Each symbol goes at the end of the section, rounded up to its alignment. four goes to 0 and
  // makes the size 4; sixteen needs 16-byte alignment, so 4 is rounded up to 16 and the size
  // becomes 32. The section takes the larger alignment, 2 to the power 4. Defining them in the
  // other order would give other values.
  ASSERT_TRUE(kix_generic_define_common_symbol(akix, &info, four));
  ASSERT_TRUE(kix_generic_define_common_symbol(akix, &info, sixteen));
  EXPECT_EQ(four->type, kix_link_hash_defined);
  EXPECT_EQ(four->u.def.value, 0u);
  EXPECT_EQ(sixteen->u.def.value, 16u);
  EXPECT_EQ(sixteen->u.def.section, common);
  EXPECT_EQ(common->size, 32u);
  EXPECT_EQ(common->alignment_power, 4u);
  EXPECT_TRUE(common->flags & SEC_ALLOC);
  EXPECT_FALSE(common->flags & SEC_IS_COMMON);
}

// An output with .text (code, read-only) at 0x100, .gone at 0x200 and .data
// at 0x300; .gone is excluded and taken out of the list.
class Nearby : public Link {
 protected:
  void SetUp() override {
    Link::SetUp();
    out = new_object("out");
    otext = kix_make_section_with_flags(out, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY);
    gone = kix_make_section_with_flags(out, ".gone", SEC_EXCLUDE);
    odata = kix_make_section_with_flags(out, ".data", SEC_ALLOC | SEC_LOAD | SEC_DATA);
    otext->vma = 0x100;
    gone->vma = 0x200;
    odata->vma = 0x300;
    // Only the neighbours are relinked. gone keeps its own prev and next, through which its former
    // neighbours can still be found.
    otext->next = odata;
    odata->prev = otext;
  }
  kix *out = nullptr;
  asection *otext = nullptr, *gone = nullptr, *odata = nullptr;
};

TEST_F(Nearby, SymbolsOfARemovedSectionMoveToANeighbourOfTheirKind) {
  // Flags decide first: a neighbour of the same kind wins even if the address 0x250 lies below
  // .data. Only when both neighbours are alike does the address count, and it must reach 0x300 for
  // .data to be chosen: 0x2ff gives .text. The flags of otext and odata are read here, before the
  // loop changes them.
  struct {
    const char *what;
    flagword gone_flags, text_flags, data_flags;
    kix_vma addr;
    const char *chosen;
  } const cases[] = {
      {"code goes to code", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY, otext->flags, odata->flags, 0x250,
       ".text"},
      {"data goes to data", SEC_ALLOC | SEC_LOAD | SEC_DATA, otext->flags, odata->flags, 0x250, ".data"},
      {"alike: below the next section", SEC_ALLOC, SEC_ALLOC, SEC_ALLOC, 0x2ff, ".text"},
      {"alike: at the next section", SEC_ALLOC, SEC_ALLOC, SEC_ALLOC, 0x300, ".data"},
  };
  for (const auto &c : cases) {
    gone->flags = c.gone_flags | SEC_EXCLUDE;
    otext->flags = c.text_flags;
    odata->flags = c.data_flags;
    EXPECT_STREQ(_kix_nearby_section(out, gone, c.addr)->name, c.chosen) << c.what;
  }
}

TEST_F(Nearby, DefinitionsInARemovedSectionAreMoved) {
  gone->flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_EXCLUDE;
  // Places the input section inside the removed output section, so that the symbol's address is
  // the sum of three parts: section address, offset and value.
  data->output_section = gone;
  data->output_offset = 0x10;
  kix_link_hash_entry *h = add("moved", KIX_SYM_GLOBAL, data, 4);
  kix_link_hash_entry *kept = add("kept", KIX_SYM_GLOBAL, text, 4);
  text->output_section = otext;
  _kix_fix_excluded_sec_syms(out, &info);
  // 0x200 + 0x10 + 4, now relative to .data at 0x300.
  EXPECT_EQ(h->u.def.section, odata);
  // The result is negative, -0xec, and wraps round in the unsigned type. Adding the address of
  // .data wraps it back to 0x214, so the symbol keeps its address although its section changed.
  EXPECT_EQ(h->u.def.value, static_cast<kix_vma>(0x214) - 0x300);
  // Its output section is still in the list, so the entry is left relative to the input section.
  EXPECT_EQ(kept->u.def.section, text);
  EXPECT_EQ(kept->u.def.value, 4u);
}

// Version expressions matched by exact name or by the "*" wildcard.
kix_elf_version_expr *match_expr(kix_elf_version_expr_head *head, kix_elf_version_expr *prev,
                                 const char *sym) {
  // Goes on after prev, or starts at the head when prev is null, so a caller can pass the last
  // match to get the next. prev must belong to the same list.
  for (kix_elf_version_expr *e = prev != nullptr ? prev->next : head->list; e != nullptr; e = e->next)
    if (std::strcmp(e->pattern, "*") == 0 || std::strcmp(e->pattern, sym) == 0) return e;
  return nullptr;
}

TEST(Versions, FindingASymbolsVersion) {
  // star stays non-literal, while the other two are marked as exact names. That mark is what lets
  // a named local win over a global wildcard.
  kix_elf_version_expr star{};
  star.pattern = "*";
  kix_elf_version_expr foo_local{};
  foo_local.pattern = "foo";
  foo_local.literal = 1;
  kix_elf_version_expr bar_global{};
  bar_global.pattern = "bar";
  bar_global.literal = 1;
  kix_elf_version_tree v2{};
  v2.name = "V2";
  v2.locals.list = &foo_local;
  v2.match = match_expr;
  kix_elf_version_tree v1{};
  v1.name = "V1";
  // A search that starts at v1 goes on to v2, while one that starts at v2 sees v2 alone.
  v1.next = &v2;
  v1.globals.list = &star;
  v1.match = match_expr;

  // The only global pattern is "*"; foo is named as local: the local node.
  kix_boolean hide = 0;
  EXPECT_EQ(kix_find_version_for_sym(&v1, "foo", &hide), &v2);
  EXPECT_TRUE(hide);
  // Anything else is global by the wildcard and not hidden.
  hide = 1;
  // hide starts at 1, so finding it false shows that the search wrote to it.
  EXPECT_EQ(kix_find_version_for_sym(&v1, "other", &hide), &v1);
  EXPECT_FALSE(hide);
  // The search also leaves a mark on the expression that matched.
  EXPECT_TRUE(star.script);
  // Gives just the hide decision, so it must agree with the two searches above for the same names.
  EXPECT_FALSE(kix_hide_sym_by_version(&v1, "other"));
  EXPECT_TRUE(kix_hide_sym_by_version(&v1, "foo"));

  // A literal global match with an existing version of the name is hidden.
  v2.globals.list = &bar_global;
  bar_global.symver = 1;
  hide = 0;
  EXPECT_EQ(kix_find_version_for_sym(&v2, "bar", &hide), &v2);
  EXPECT_TRUE(hide);

  // No match: nothing, and hide untouched.
  v2.globals.list = nullptr;
  // 7 is neither of the two answers, so finding it again shows that nothing was written.
  hide = 7;
  EXPECT_EQ(kix_find_version_for_sym(&v2, "nothing", &hide), nullptr);
  EXPECT_EQ(hide, 7);
}

}  // namespace
