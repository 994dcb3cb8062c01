// Chained hash tables and string tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libkix.h"

namespace {

// A derived entry, built the way derived tables chain their constructors.
struct counted_entry {
  // root has to stay the first member: the table deals in kix_hash_entry pointers, and the casts
  // to counted_entry below are valid because both start at the same address.
  kix_hash_entry root;
  int value;
};

// A null entry means no more derived constructor has reserved memory yet, so the full
// counted_entry size is allocated here. The base constructor then runs on that memory before value
// is set, and a failure in either step is passed up as null.
kix_hash_entry *counted_newfunc(kix_hash_entry *entry, kix_hash_table *table, const char *string) {
  if (!entry) entry = static_cast<kix_hash_entry *>(kix_hash_allocate(table, sizeof(counted_entry)));
  if (!entry) return nullptr;
  entry = kix_hash_newfunc(entry, table, string);
  if (entry) reinterpret_cast<counted_entry *>(entry)->value = -1;
  return entry;
}

// Owns one table for the length of a test, so entries obtained through lookup() must not be used
// once the guard has gone out of scope.
struct table_guard {
  kix_hash_table table{};
  explicit table_guard(unsigned int size) {
    // ASSERT_TRUE would not compile in a constructor, because it returns a value; a failed
    // initialisation is reported but does not stop the test.
    EXPECT_TRUE(kix_hash_table_init_n(&table, counted_newfunc, sizeof(counted_entry), size));
  }
  ~table_guard() { kix_hash_table_free(&table); }
  counted_entry *lookup(const char *key, bool create = false, bool copy = true) {
    return reinterpret_cast<counted_entry *>(kix_hash_lookup(&table, key, create, copy));
  }
};

TEST(HashFunction, MatchesTheThirtyTwoBitFormula) {
  // Worked out from the formula with 32-bit arithmetic; the long keys are
  // ones whose hash would differ if the arithmetic were 64-bit.
  struct {
    std::string key;
    unsigned long hash;
  } cases[] = {
      {"", 0x0},
      {"a", 0xc9a064},
      {"abc", 0x28cb346},
      {"main", 0x3200710},
      {std::string(80, '\xff'), 0x0fa536be},
      {std::string(400, 'z'), 0x022218c9},
  };
  table_guard t(31);
  for (const auto &c : cases) {
    // 99 is the length of none of the keys, so a hash function that left len unwritten would be
    // caught, even for the empty key.
    unsigned int len = 99;
    EXPECT_EQ(_kix_hash_hash(c.key.c_str(), &len), c.hash) << c.key.size();
    EXPECT_EQ(len, c.key.size());
    counted_entry *e = t.lookup(c.key.c_str(), true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->root.hash, c.hash);
    EXPECT_EQ(e->value, -1);  // the derived constructor ran
  }
}

// The limit is size * 3 / 4 in integer arithmetic: 31 gives 93 / 4 = 23, so 23 entries still fit
// and the 24th makes the table grow to 61.
TEST(HashTable, GrowsToTheNextPrimePastThreeQuarters) {
  struct {
    unsigned int size;
    unsigned int entries_before_growth;  // size * 3 / 4
    unsigned int grown_size;
  } cases[] = {
      {31, 23, 61},
      {4051, 3038, 4093},  // the default size is not itself in the growth list
      {4093, 3069, 8191},
      {13, 9, 31},
  };
  for (const auto &c : cases) {
    table_guard t(c.size);
    std::vector<std::string> keys;
    // The <= makes one key more than the limit; that last key is held back and used to trigger the
    // growth.
    for (unsigned int i = 0; i <= c.entries_before_growth; i++) keys.push_back("key" + std::to_string(i));
    for (unsigned int i = 0; i < c.entries_before_growth; i++)
      ASSERT_NE(t.lookup(keys[i].c_str(), true), nullptr);
    EXPECT_EQ(t.table.size, c.size);
    ASSERT_NE(t.lookup(keys.back().c_str(), true), nullptr);
    EXPECT_EQ(t.table.size, c.grown_size) << c.size;
    EXPECT_EQ(t.table.count, c.entries_before_growth + 1);
    // Growth redistributes the entries over new buckets, so each key is looked up again to show
    // that none was lost or attached to the wrong string.
    for (const std::string &k : keys) {
      counted_entry *e = t.lookup(k.c_str());
      ASSERT_NE(e, nullptr) << k;
      EXPECT_STREQ(e->root.string, k.c_str());
    }
  }
}

TEST(HashTable, DuplicateKeysStayTogetherInOrderAcrossGrowth) {
  table_guard t(31);
  for (int i = 0; i < 3; i++) {
    // kix_hash_insert does not look for an existing key, unlike a lookup with create set, so three
    // calls give three separate entries named "dup".
    auto *e =
        reinterpret_cast<counted_entry *>(kix_hash_insert(&t.table, "dup", _kix_hash_hash("dup", nullptr)));
    ASSERT_NE(e, nullptr);
    e->value = i;
  }
  EXPECT_EQ(t.lookup("dup")->value, 2);  // the last inserted is at the head
  std::vector<std::string> keys;
  for (int i = 0; i < 100; i++) keys.push_back("filler" + std::to_string(i));
  // With the fillers there are 103 entries against a first limit of 23, which forces the chains to
  // be rebuilt.
  for (const std::string &k : keys) t.lookup(k.c_str(), true);
  ASSERT_GT(t.table.size, 31u);
  counted_entry *e = t.lookup("dup");
  ASSERT_NE(e, nullptr);
  std::vector<int> chain;
  // The walk ends at the first entry with another name, so a filler placed between the duplicates
  // would shorten the result, and a reversed chain would give 0, 1, 2.
  for (kix_hash_entry *p = &e->root; p && std::strcmp(p->string, "dup") == 0; p = p->next)
    chain.push_back(reinterpret_cast<counted_entry *>(p)->value);
  EXPECT_EQ(chain, (std::vector<int>{2, 1, 0}));
}

TEST(HashTable, LookupWithoutCreateChangesNothing) {
  table_guard t(31);
  t.lookup("present", true);
  EXPECT_EQ(t.lookup("absent"), nullptr);
  EXPECT_EQ(t.table.count, 1u);
}

TEST(HashTable, CopiedKeysOutliveTheCallersBuffer) {
  table_guard t(31);
  char key[] = "transient";
  counted_entry *e = t.lookup(key, true, true);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->root.string, key);
  // Both words have nine letters, so the new text fits the array exactly.
  std::strcpy(key, "different");
  EXPECT_EQ(t.lookup("transient"), e);
  // Without copy the table keeps the caller's pointer.
  static const char kept[] = "kept";
  EXPECT_EQ(t.lookup(kept, true, false)->root.string, kept);
}

TEST(HashTable, RenameAndReplace) {
  table_guard t(31);
  counted_entry *e = t.lookup("old", true);
  e->value = 7;
  // Renaming works on the entry in place: its address and value survive, while its string and hash
  // change and it is found under the new name.
  kix_hash_rename(&t.table, "new", &e->root);
  EXPECT_EQ(t.lookup("old"), nullptr);
  EXPECT_EQ(t.lookup("new"), e);
  EXPECT_EQ(e->root.hash, _kix_hash_hash("new", nullptr));

  auto *nw = static_cast<counted_entry *>(kix_hash_allocate(&t.table, sizeof(counted_entry)));
  *nw = *e;
  // The structure copy above has given nw the same string, hash and chain link as e, so it can
  // take over e's position; a new value tells the two apart.
  nw->value = 8;
  kix_hash_replace(&t.table, &e->root, &nw->root);
  EXPECT_EQ(t.lookup("new")->value, 8);
}

// A table keyed by the word hash finds every key, whatever its length
// against the eight-byte steps, and nothing that differs from a key in one
// byte; it grows and renames by the same hash.
TEST(HashTable, WordHashedKeysAreFoundByTheirWholeName) {
  table_guard t(13);
  // The flag is set while the table is still empty, since entries stored under one hash could not
  // be found with the other.
  t.table.word_hash = 1;
  std::vector<std::string> keys;
  // Lengths 0 to 25 fall below, on and just past the multiples 8, 16 and 24.
  for (size_t len = 0; len <= 25; len++) keys.push_back(std::string(len, 'k'));
  keys.push_back(std::string(300, 'x') + "a");
  keys.push_back(std::string(300, 'x') + "b");
  // These two put a byte with its top bit set at the end of the first eight-byte step and at the
  // start of the second.
  keys.push_back("abcdefg\xff");
  keys.push_back("abcdefgh\xff");
  for (const std::string &k : keys) {
    SCOPED_TRACE(k.size());
    counted_entry *e = t.lookup(k.c_str(), true);
    ASSERT_NE(e, nullptr);
    unsigned int len = 99;
    EXPECT_EQ(e->root.hash, _kix_hash_words(k.c_str(), &len));
    EXPECT_EQ(len, k.size());
    EXPECT_LE(e->root.hash, 0xffffffffu);
  }
  EXPECT_GT(t.table.size, 13u);
  for (const std::string &k : keys) {
    SCOPED_TRACE(k.size());
    counted_entry *e = t.lookup(k.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->root.string, k);
    for (size_t i = 0; i < k.size(); i++) {
      std::string other = k;
      // No key contains a 'q', so the changed string is certain to be absent whichever position is
      // altered.
      other[i] = 'q';
      EXPECT_EQ(t.lookup(other.c_str()), nullptr) << i;
    }
  }
  counted_entry *e = t.lookup("abcdefg\xff");
  kix_hash_rename(&t.table, "renamed", &e->root);
  EXPECT_EQ(t.lookup("abcdefg\xff"), nullptr);
  EXPECT_EQ(t.lookup("renamed"), e);
  EXPECT_EQ(e->root.hash, _kix_hash_words("renamed", nullptr));
}

TEST(HashTableDeathTest, RenamingAnEntryNotInTheTableAborts) {
  table_guard t(31);
  kix_hash_entry stray{nullptr, "stray", _kix_hash_hash("stray", nullptr)};
  // The statement runs in a child process, so the table here is untouched. The child must exit
  // normally with status 1 and print the message; death by a signal would fail the test.
  EXPECT_EXIT(kix_hash_rename(&t.table, "x", &stray), testing::ExitedWithCode(1), "internal error");
  EXPECT_EXIT(kix_hash_replace(&t.table, &stray, &stray), testing::ExitedWithCode(1), "internal error");
}

struct walk {
  std::vector<std::string> seen;
  // The largest size_t value, which means no early stop unless a test sets a smaller one.
  size_t stop_after = ~size_t(0);
  bool frozen_during = true;
  // Must be set before the traversal starts, because record_entry reads the frozen flag through
  // it.
  kix_hash_table *table = nullptr;
};

// The entry is recorded before the limit is tested, so with stop_after at 3 the third name is kept
// and the false result ends the walk there.
kix_boolean record_entry(kix_hash_entry *entry, void *info) {
  auto *w = static_cast<walk *>(info);
  w->seen.push_back(entry->string);
  w->frozen_during = w->frozen_during && w->table->frozen;
  return w->seen.size() < w->stop_after;
}

TEST(HashTable, TraversalFollowsBucketOrderAndStopsOnFalse) {
  // Buckets (hash mod 31): delta 1, eta 4, theta 9, gamma 13, beta 15,
  // epsilon 20, zeta 25, alpha 28; "a" shares bucket 15 with beta and,
  // inserted later, comes first in it.
  table_guard t(31);
  // Nine entries stay below the growth limit of 23, so the buckets remain those of 31.
  for (const char *k : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "a"})
    t.lookup(k, true);
  walk w;
  w.table = &t.table;
  kix_hash_traverse(&t.table, record_entry, &w);
  EXPECT_EQ(w.seen, (std::vector<std::string>{"delta", "eta", "theta", "gamma", "a", "beta", "epsilon",
                                              "zeta", "alpha"}));
  EXPECT_TRUE(w.frozen_during);
  EXPECT_FALSE(t.table.frozen);

  walk w2;
  w2.table = &t.table;
  w2.stop_after = 3;
  kix_hash_traverse(&t.table, record_entry, &w2);
  EXPECT_EQ(w2.seen, (std::vector<std::string>{"delta", "eta", "theta"}));
  // The flag has to be cleared after an early stop too, or the table would be left frozen.
  EXPECT_FALSE(t.table.frozen);
}

// A request is raised to the next listed size, as 1000 becomes 1021, and requests beyond the
// largest are cut to 65537.
TEST(HashTable, SetDefaultSize) {
  struct {
    unsigned long request, chosen;
  } cases[] = {{0, 31},      {31, 31},       {32, 61},       {1000, 1021},
               {4051, 4091}, {32749, 32749}, {40000, 65537}, {1000000, 65537}};
  // The default is a global shared with the other tests in the process, so it is put back before
  // the last check.
  unsigned long saved = kix_default_hash_table_size;
  for (const auto &c : cases) {
    EXPECT_EQ(kix_hash_set_default_size(c.request), c.chosen) << c.request;
    EXPECT_EQ(kix_default_hash_table_size, c.chosen);
  }
  kix_default_hash_table_size = saved;
  kix_hash_table t{};
  ASSERT_TRUE(kix_hash_table_init(&t, kix_hash_newfunc, sizeof(kix_hash_entry)));
  EXPECT_EQ(t.size, 4051u);
  kix_hash_table_free(&t);
}

// ---------------------------------------------------------------------------
// String tables.

struct memory_output {
  kix_target target{};
  kix akix{};
  memory_output() {
    // The two-byte length prefixes in the XCOFF cases are written through this hook, high byte
    // first.
    target.kix_putx16 = kix_putb16;
    akix.xvec = &target;
    // Zeroed memory makes the stream start with no buffer and a size of 0.
    akix.iostream = std::calloc(1, sizeof(kix_in_memory));
    akix.iovec = &_kix_memory_iovec;
    akix.direction = write_direction;
    akix.flags = KIX_IN_MEMORY;
  }
  ~memory_output() { akix.iovec->bclose(&akix); }
  std::string contents() const {
    auto *bim = static_cast<kix_in_memory *>(akix.iostream);
    // The size is passed explicitly because the output contains null bytes, which would otherwise
    // cut the string short.
    return std::string(reinterpret_cast<const char *>(bim->buffer), bim->size);
  }
};

TEST(StringTable, OffsetsAndSizes) {
  struct step {
    const char *str;
    // True lets equal strings share one copy; false appends a new copy even if the text is already
    // there.
    bool hash;
    // Offset of the first character. In the XCOFF form it lies after a two-byte length that counts
    // the terminator: "ab" has its prefix at 0 and text at 2 to 4, the next prefix is at 5, so "c"
    // lands at 7 and the size is 9.
    kix_size_type offset;
  };
  struct {
    bool xcoff;
    std::vector<step> steps;
    kix_size_type size;
    std::string emitted;
  } cases[] = {
      {false, {{"abc", true, 0}, {"abc", true, 0}}, 4, std::string("abc\0", 4)},
      {true, {{"abc", true, 2}, {"abc", true, 2}}, 6, std::string("\0\4abc\0", 6)},
      {false, {{"abc", false, 0}, {"abc", false, 4}}, 8, std::string("abc\0abc\0", 8)},
      {false,
       {{"x", true, 0}, {"", true, 2}, {"yz", false, 3}, {"x", true, 0}},
       6,
       std::string("x\0\0yz\0", 6)},
      {true, {{"ab", false, 2}, {"c", true, 7}}, 9, std::string("\0\3ab\0\0\2c\0", 9)},
  };
  for (const auto &c : cases) {
    kix_strtab_hash *tab = c.xcoff ? _kix_xcoff_stringtab_init() : _kix_stringtab_init();
    ASSERT_NE(tab, nullptr);
    for (const step &s : c.steps) EXPECT_EQ(_kix_stringtab_add(tab, s.str, s.hash, true), s.offset) << s.str;
    EXPECT_EQ(_kix_stringtab_size(tab), c.size);
    memory_output out;
    EXPECT_TRUE(_kix_stringtab_emit(&out.akix, tab));
    EXPECT_EQ(out.contents(), c.emitted);
    _kix_stringtab_free(tab);
  }
}

TEST(StringTable, CopyFlagDecidesWhetherTheCallersStringIsKept) {
  kix_strtab_hash *tab = _kix_stringtab_init();
  char copied[] = "one";
  char kept[] = "two";
  _kix_stringtab_add(tab, copied, false, true);
  _kix_stringtab_add(tab, kept, false, false);
  // Both buffers are changed after the strings were added but before anything is emitted, so the
  // output shows which string was still being read from the caller's memory.
  copied[0] = 'X';
  kept[0] = 'Y';
  memory_output out;
  EXPECT_TRUE(_kix_stringtab_emit(&out.akix, tab));
  EXPECT_EQ(out.contents(), std::string("one\0Ywo\0", 8));
  _kix_stringtab_free(tab);
}

}  // namespace
