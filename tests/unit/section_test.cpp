// Sections: creation and lookup by name, the standard sections, unique
// names, and the range rules of reading and writing contents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libkix.h"

namespace {

// The counter as the program started, before any section was made.
const int initial_section_id = section_id;

// The hook is a plain function pointer without room for test data, so it shares these globals with
// the tests; SetUp resets both.
int hook_calls;
bool hook_refuses;

// Counts the call before deciding, so refused calls are counted too. Otherwise the generic hook
// does the real work, including the section symbol that the tests look at.
kix_boolean counting_hook(kix *akix, asection *sec) {
  ++hook_calls;
  if (hook_refuses) return 0;
  return _kix_generic_new_section_hook(akix, sec);
}

// A vector of the generic defaults whose section hook counts its calls.
const kix_target test_vec = [] {
  kix_target t = generic_target();
  t.name = "section-test";
  t._new_section_hook = counting_hook;
  t._close_and_cleanup = kix_true;
  return t;
}();

// Gives each test one descriptor, akix_, and lets it ask for more through new_descriptor. Every
// descriptor is recorded in descriptors_ and deleted in TearDown, so tests must not delete or
// close one themselves.
class Sections : public testing::Test {
 protected:
  void SetUp() override {
    hook_calls = 0;
    hook_refuses = false;
    akix_ = new_descriptor();
  }
  void TearDown() override {
    for (kix *k : descriptors_) _kix_delete_kix(k);
  }
  kix *new_descriptor() {
    kix *k = _kix_new_kix();
    EXPECT_NE(k, nullptr);
    // Creating a section calls the hook through this vector, so it has to be set before the
    // descriptor is handed out.
    k->xvec = &test_vec;
    descriptors_.push_back(k);
    return k;
  }
  kix *akix_ = nullptr;
  std::vector<kix *> descriptors_;
};

TEST_F(Sections, IdsStartAt16AndSpanDescriptors) {
  // Compares the value saved at program start, because section_id itself has moved on if other
  // tests ran first in this process.
  EXPECT_EQ(initial_section_id, 16);
  int start = section_id;
  asection *a = kix_make_section(akix_, ".text");
  asection *b = kix_make_section(new_descriptor(), ".text");
  asection *c = kix_make_section(akix_, ".data");
  ASSERT_TRUE(a && b && c);
  // Ids are drawn from one counter for all descriptors, while indexes count within a descriptor: b
  // gets the second id but index 0, and c gets the third id but index 1.
  EXPECT_EQ(a->id, start);
  EXPECT_EQ(b->id, start + 1);
  EXPECT_EQ(c->id, start + 2);
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(b->index, 0);
  EXPECT_EQ(c->index, 1);
  EXPECT_EQ(c->owner, akix_);
}

TEST_F(Sections, NewSectionsCarryTheirSectionSymbol) {
  asection *s = kix_make_section_with_flags(akix_, ".text", SEC_CODE | SEC_HAS_CONTENTS);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags, static_cast<flagword>(SEC_CODE | SEC_HAS_CONTENTS));
  ASSERT_NE(s->symbol, nullptr);
  EXPECT_STREQ(s->symbol->name, ".text");
  EXPECT_EQ(s->symbol->section, s);
  EXPECT_EQ(s->symbol->flags, 0x100u);
  EXPECT_EQ(s->symbol->value, 0u);
  // The pointer refers to the field inside the section, so a later change of the symbol is seen
  // through it.
  EXPECT_EQ(s->symbol_ptr_ptr, &s->symbol);
}

TEST_F(Sections, SameNamesChainOldestFirst) {
  asection *first = kix_make_section_anyway(akix_, ".text");
  kix_make_section(akix_, ".data");
  asection *second = kix_make_section_anyway(akix_, ".text");
  ASSERT_TRUE(first && second && first != second);
  EXPECT_EQ(kix_get_section_by_name(akix_, ".text"), first);
  // The walk goes from one section to the next of the same name and passes over .data, which lies
  // between them in the section list.
  EXPECT_EQ(kix_get_next_section_by_name(first), second);
  EXPECT_EQ(kix_get_next_section_by_name(second), nullptr);
  EXPECT_EQ(akix_->section_count, 3u);
  std::vector<std::string> order;
  // A lambda without captures converts to the callback's function pointer type, so the vector
  // travels through the void pointer.
  kix_map_over_sections(
      akix_,
      [](kix *, asection *s, void *v) { static_cast<std::vector<std::string> *>(v)->push_back(s->name); },
      &order);
  EXPECT_EQ(order, (std::vector<std::string>{".text", ".data", ".text"}));
}

TEST_F(Sections, PlainMakeRefusesExistingAndStandardNames) {
  asection *data = kix_make_section(akix_, ".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(kix_make_section(akix_, ".data"), nullptr);
  // Unlike the plain call, the old way hands back the section that already has the name.
  EXPECT_EQ(kix_make_section_old_way(akix_, ".data"), data);
  for (const char *name : {"*ABS*", "*COM*", "*UND*", "*IND*"}) {
    // Cleared first, so that the check below proves a refused standard name sets no error code.
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(kix_make_section(akix_, name), nullptr) << name;
    EXPECT_EQ(kix_get_error(), kix_error_no_error) << name;
  }
}

TEST_F(Sections, StandardSectionsStayFreeOfDescriptorMemory) {
  struct Case {
    const char *name;
    asection *sec;
  } cases[] = {{"*COM*", kix_com_section_ptr},
               {"*UND*", kix_und_section_ptr},
               {"*ABS*", kix_abs_section_ptr},
               {"*IND*", kix_ind_section_ptr}};
  for (const Case &c : cases) {
    // Saved before the call, to show that asking for the name through a new descriptor does not
    // replace the symbol of a section shared by all of them.
    asymbol *symbol = c.sec->symbol;
    kix *k = new_descriptor();
    hook_calls = 0;
    EXPECT_EQ(kix_make_section_old_way(k, c.name), c.sec) << c.name;
    // The shared section keeps its own symbol and no format data of k.
    EXPECT_EQ(hook_calls, 0) << c.name;
    EXPECT_EQ(c.sec->symbol, symbol) << c.name;
    EXPECT_EQ(c.sec->used_by_kix, nullptr) << c.name;
    EXPECT_EQ(c.sec->owner, nullptr) << c.name;
    EXPECT_STREQ(c.sec->symbol->name, c.name);
    EXPECT_EQ(c.sec->symbol->section, c.sec);
    EXPECT_EQ(c.sec->output_section, c.sec);
    EXPECT_TRUE(c.sec->gc_mark);
  }
  EXPECT_EQ(kix_com_section_ptr->flags, static_cast<flagword>(SEC_IS_COMMON));
  EXPECT_EQ(kix_com_section_ptr->id, 0);
  // The shared sections have ids below 16, where the counter starts, so they never clash with
  // created ones.
  EXPECT_EQ(kix_ind_section_ptr->id, 3);
}

TEST_F(Sections, ARefusingHookLeavesTheCountersAlone) {
  hook_refuses = true;
  int start = section_id;
  EXPECT_EQ(kix_make_section(akix_, ".text"), nullptr);
  EXPECT_EQ(akix_->section_count, 0u);
  EXPECT_EQ(akix_->sections, nullptr);
  // A refused section uses up no id; the next one made would still get start.
  EXPECT_EQ(section_id, start);
}

TEST_F(Sections, NothingIsAddedOrResizedOnceOutputBegan) {
  asection *s = kix_make_section(akix_, ".text");
  // Set by hand in place of a real write.
  akix_->output_has_begun = 1;
  kix_set_error(kix_error_no_error);
  EXPECT_EQ(kix_make_section(akix_, ".data"), nullptr);
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  EXPECT_EQ(kix_make_section_anyway(akix_, ".data"), nullptr);
  // Refused even though .text exists and the old way would otherwise return it.
  EXPECT_EQ(kix_make_section_old_way(akix_, ".text"), nullptr);
  EXPECT_FALSE(kix_set_section_size(akix_, s, 10));
  EXPECT_EQ(s->size, 0u);
}

TEST_F(Sections, LookupsByPredicateAndLinkerFlag) {
  // Both sections share a name and the plain one comes first, so a lookup that ignored the flag or
  // the predicate would return the wrong one.
  asection *plain = kix_make_section_anyway(akix_, ".got");
  asection *linker = kix_make_section_anyway_with_flags(akix_, ".got", SEC_LINKER_CREATED);
  kix_make_section(akix_, ".other");
  EXPECT_EQ(kix_get_linker_section(akix_, ".got"), linker);
  EXPECT_EQ(kix_get_linker_section(akix_, ".other"), nullptr);
  auto is_linker = [](kix *, asection *s, void *) -> kix_boolean {
    return (s->flags & SEC_LINKER_CREATED) != 0;
  };
  EXPECT_EQ(kix_get_section_by_name_if(akix_, ".got", is_linker, nullptr), linker);
  auto any = [](kix *, asection *, void *) -> kix_boolean { return 1; };
  // With a predicate that accepts everything, the oldest section of that name wins.
  EXPECT_EQ(kix_get_section_by_name_if(akix_, ".got", any, nullptr), plain);
  EXPECT_EQ(kix_get_section_by_name_if(akix_, ".none", any, nullptr), nullptr);
  EXPECT_EQ(kix_sections_find_if(akix_, is_linker, nullptr), linker);
}

TEST_F(Sections, UniqueNamesSkipTakenNumbers) {
  // Without a counter the numbering starts at 1. The returned name is allocated, and the caller
  // frees it.
  char *name = kix_get_unique_section_name(akix_, ".text", nullptr);
  EXPECT_STREQ(name, ".text.1");
  std::free(name);
  kix_make_section(akix_, ".text.1");
  kix_make_section(akix_, ".text.2");
  // Numbers 1 and 2 are taken, so the search stops at 3 and leaves the counter at 4, where a
  // following call can go on.
  int count = 1;
  name = kix_get_unique_section_name(akix_, ".text", &count);
  EXPECT_STREQ(name, ".text.3");
  EXPECT_EQ(count, 4);
  std::free(name);
  count = 1000000;
  // Running out of numbers ends the process, so the call is made in a child process and its exit
  // code and message are checked there.
  EXPECT_EXIT(kix_get_unique_section_name(akix_, ".text", &count), testing::ExitedWithCode(1),
              "in kix_get_unique_section_name");
}

TEST_F(Sections, RenamingRefilesTheName) {
  asection *s = kix_make_section(akix_, ".old");
  kix_rename_section(akix_, s, ".new");
  EXPECT_STREQ(s->name, ".new");
  // The name lookup has to follow the rename: the new name finds the same section and the old one
  // finds nothing.
  EXPECT_EQ(kix_get_section_by_name(akix_, ".new"), s);
  EXPECT_EQ(kix_get_section_by_name(akix_, ".old"), nullptr);
}

TEST_F(Sections, ClearingForgetsEverySection) {
  kix_make_section(akix_, ".text");
  kix_make_section(akix_, ".data");
  kix_section_list_clear(akix_);
  EXPECT_EQ(akix_->sections, nullptr);
  EXPECT_EQ(akix_->section_last, nullptr);
  EXPECT_EQ(akix_->section_count, 0u);
  EXPECT_EQ(kix_get_section_by_name(akix_, ".text"), nullptr);
  // The plain call refuses existing names, so success here shows that the name table was emptied
  // along with the list.
  EXPECT_NE(kix_make_section(akix_, ".text"), nullptr);
}

TEST_F(Sections, ContentsInMemoryAndRangeRules) {
  asection *s = kix_make_section_with_flags(akix_, ".data", SEC_HAS_CONTENTS | SEC_IN_MEMORY);
  unsigned char bytes[4] = {1, 2, 3, 4};
  // The bytes stay in the test's own array; the section only points at them.
  s->contents = bytes;
  s->size = 4;
  akix_->direction = read_direction;
  unsigned char out[8] = {};
  // A read is valid when it starts at 0 or later and offset plus count is at most the size of 4.
  // An empty read at the very end (4+0) passes, while 2+3 ends at 5 and fails.
  struct Case {
    file_ptr offset;
    kix_size_type count;
    bool ok;
  } cases[] = {{0, 4, true}, {4, 0, true}, {4, 1, false}, {1, 3, true}, {2, 3, false}, {-1, 1, false}};
  for (const Case &c : cases) {
    kix_set_error(kix_error_no_error);
    EXPECT_EQ(bool(kix_get_section_contents(akix_, s, out, c.offset, c.count)), c.ok)
        << c.offset << "+" << c.count;
    if (!c.ok) {
      EXPECT_EQ(kix_get_error(), kix_error_bad_value);
    }
  }
  // The last successful read was 1+3, giving 2, 3, 4. The two failing reads after it must have
  // left the buffer alone.
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[2], 4);
  // Contents flagged in memory but missing cannot be read.
  s->contents = nullptr;
  EXPECT_FALSE(kix_get_section_contents(akix_, s, out, 0, 1));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  // The failed read also drops the in-memory flag, so the section no longer claims contents it
  // does not have.
  EXPECT_EQ(s->flags & SEC_IN_MEMORY, 0u);
}

TEST_F(Sections, SectionsWithoutFileContentsReadAsZeros) {
  // Two ways to have nothing to read: no SEC_HAS_CONTENTS, or SEC_CONSTRUCTOR even with that flag
  // set. Both sections are named .bss, hence the call that allows duplicates.
  for (flagword flags : {flagword(SEC_ALLOC), flagword(SEC_CONSTRUCTOR | SEC_HAS_CONTENTS)}) {
    asection *s = kix_make_section_anyway_with_flags(akix_, ".bss", flags);
    s->size = 4;
    // Filled with nines so that the zeros can only come from the call.
    unsigned char out[4] = {9, 9, 9, 9};
    EXPECT_TRUE(kix_get_section_contents(akix_, s, out, 0, 4));
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), std::vector<unsigned char>(4, 0));
  }
}

TEST_F(Sections, WritingChecksContentsRangeAndDirection) {
  asection *none = kix_make_section_with_flags(akix_, ".bss", SEC_ALLOC);
  asection *data = kix_make_section_with_flags(akix_, ".data", SEC_HAS_CONTENTS);
  none->size = data->size = 4;
  const unsigned char bytes[4] = {1, 2, 3, 4};
  akix_->direction = write_direction;
  // Each attempt breaks one rule: first a section without contents, then a range ending at 2+4=6
  // in a size of 4, then a descriptor opened for reading.
  EXPECT_FALSE(kix_set_section_contents(akix_, none, bytes, 0, 4));
  EXPECT_EQ(kix_get_error(), kix_error_no_contents);
  EXPECT_FALSE(kix_set_section_contents(akix_, data, bytes, 2, 4));
  EXPECT_EQ(kix_get_error(), kix_error_bad_value);
  akix_->direction = read_direction;
  EXPECT_FALSE(kix_set_section_contents(akix_, data, bytes, 0, 4));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  // Rejected writes must not mark output as begun, since that would block adding and resizing
  // sections.
  EXPECT_FALSE(akix_->output_has_begun);
}

// Reading a section's bytes from its file position through the descriptor.
TEST(SectionFile, GenericReadUsesTheFilePosition) {
  // mkstemp writes the final name into this array, so it cannot be a pointer to a literal.
  char path[] = "/tmp/section_testXXXXXX";
  int fd = mkstemp(path);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  close(fd);
  unsetenv("ZORTARGET");
  kix *akix = kix_openr(path, nullptr);
  ASSERT_NE(akix, nullptr);
  // Replaces the vector chosen on opening, so that the generic operations do the reading, whatever
  // the file holds.
  akix->xvec = &test_vec;
  asection *s = kix_make_section_with_flags(akix, ".data", SEC_HAS_CONTENTS);
  s->filepos = 3;
  s->size = 5;
  char out[6] = {};
  // Offset 1 in a section at file position 3 is byte 4 of the file. The sixth byte of out stays
  // zero and ends the string.
  ASSERT_TRUE(kix_get_section_contents(akix, s, out, 1, 4));
  EXPECT_STREQ(out, "4567");
  kix_byte *whole = nullptr;
  ASSERT_TRUE(kix_malloc_and_get_section(akix, s, &whole));
  // The whole section is 5 bytes from position 3, without a terminator, so the length is given.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(whole), 5), "34567");
  std::free(whole);
  // A section still marked for decompression cannot be read raw.
  s->compress_status = DECOMPRESS_SECTION_SIZED;
  // Capturing has to start before the read, which reports the problem on stderr as well as
  // failing.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(kix_get_section_contents(akix, s, out, 0, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("KIX: ") + path + ": unable to get decompressed section .data\n");
  EXPECT_TRUE(kix_close(akix));
  unlink(path);
}

}  // namespace
