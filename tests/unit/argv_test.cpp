/*
 * Checks the argument-vector helpers: splitting a string into words, copying, counting and freeing
 * vectors, replacing "@file" arguments by the words in the file, and writing a vector out in a
 * form that can be split again. Results are copied into string vectors for comparison, so the C
 * vectors can be freed at once. The file cases build their inputs in a scratch directory whose
 * destructor removes them. The limit on "@" arguments is checked from both sides, with death tests
 * for the fatal one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libtether.h"

namespace {
// Copies the words, so the caller still owns ARGV and may free it afterwards. Null gives an empty
// vector, the same as a vector with no words.
std::vector<std::string> to_vector(char **argv) {
  std::vector<std::string> v;
  for (; argv != nullptr && *argv != nullptr; ++argv) v.push_back(*argv);
  return v;
}

using words = std::vector<std::string>;

TEST(argv, buildargv_splits_words) {
  struct row {
    const char *input;
    words expect;
  };
  const row rows[] = {
      {"-n a.out", {"-n", "a.out"}},
      {"  -n\n\ta.out\r\n\v\f", {"-n", "a.out"}},
      {"'a b'", {"a b"}},
      {"a\\ b", {"a b"}},
      {"\"it's\"", {"it's"}},
      {"'say \"hi\"'", {"say \"hi\""}},
      {"a'b c'd e", {"ab cd", "e"}},
      {"\"a\\\"b\"", {"a\"b"}},  // backslash inside double quotes
      {"'a\\'b'", {"a'b"}},      // and inside single quotes
      {"a\\\\b", {"a\\b"}},
      {"x\\", {"x"}},  // a trailing backslash escapes nothing
      {"'unterminated quote", {"unterminated quote"}},
      {"a '' b", {"a", "", "b"}},
      {"", {""}},
      {"   \n ", {""}},
      {"''", {""}},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"}},
  };
  // Empty or blank input still gives one empty word, so the count there is 1 and not 0. Only a
  // null input is expected to give a null vector.
  for (const row &r : rows) {
    char **argv = buildargv(r.input);
    EXPECT_EQ(to_vector(argv), r.expect) << "input: " << r.input;
    EXPECT_EQ(countargv(argv), static_cast<int>(r.expect.size()));
    freeargv(argv);
  }
  EXPECT_EQ(buildargv(nullptr), nullptr);
}

TEST(argv, dup_count_free) {
  EXPECT_EQ(dupargv(nullptr), nullptr);
  EXPECT_EQ(countargv(nullptr), 0);
  freeargv(nullptr);

  char a[] = "one", b[] = "two";
  char *orig[] = {a, b, nullptr};
  char **copy = dupargv(orig);
  ASSERT_EQ(countargv(copy), 2);
  // Different addresses with equal text show that the strings are copied, not shared with the
  // original.
  EXPECT_NE(copy[0], orig[0]);
  EXPECT_STREQ(copy[0], "one");
  EXPECT_STREQ(copy[1], "two");
  EXPECT_EQ(copy[2], nullptr);
  freeargv(copy);
}

// A scratch directory for argument files, removed afterwards.
struct scratch_dir {
  std::string path;
  std::vector<std::string> files;
  scratch_dir() {
    char templ[] = "/tmp/argv_test.XXXXXX";
    path = mkdtemp(templ);
  }
  ~scratch_dir() {
    // Files go first, since rmdir removes only empty directories. In tests that never make subdir,
    // its rmdir fails and the failure is ignored.
    for (const std::string &f : files) unlink(f.c_str());
    rmdir((path + "/subdir").c_str());
    rmdir(path.c_str());
  }
  std::string file(const std::string &name, const std::string &contents) {
    std::string full = path + "/" + name;
    FILE *f = std::fopen(full.c_str(), "w");
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
    files.push_back(full);
    return full;
  }
};

// Runs expandargv over ARGS (after the program name "prog"), with every
// "@NAME" rewritten to name a file of the scratch directory.
words expand(scratch_dir &dir, const words &args) {
  // The strings are all stored before a pointer to them is taken: growing the vector later could
  // move them and leave argv dangling.
  std::vector<std::string> storage{"prog"};
  // Turns "@opts" into "@", the directory, a slash and "opts"; a bare "@" has size 1 and passes
  // unchanged.
  for (const std::string &a : args)
    storage.push_back(a.size() > 1 && a[0] == '@' ? "@" + dir.path + "/" + a.substr(1) : a);
  std::vector<char *> argv;
  for (std::string &s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  int argc = static_cast<int>(storage.size());
  char **vec = argv.data();
  expandargv(&argc, &vec);
  words out(vec + 1, vec + argc);
  EXPECT_EQ(vec[argc], nullptr);
  EXPECT_EQ(argc, countargv(vec));
  // The caller's vector and strings are left as they were.
  EXPECT_STREQ(argv[0], "prog");
  // expandargv may leave the pointer as it was, and then it is the local vector's own storage,
  // which must not be freed. A changed pointer is an allocated vector that the caller has to
  // release.
  if (vec != argv.data()) freeargv(vec);
  return out;
}

TEST(argv, expandargv_cases) {
  scratch_dir dir;
  dir.file("opts", "-n a.out");
  dir.file("lines", "-n\na.out\n");
  dir.file("quoted", "'a b' c\\ d \"e 'f'\"");
  dir.file("empty", "");
  dir.file("blank", " \n\t\n");
  dir.file("inner", "1 2");
  // Full paths are needed inside files, because expand only rewrites the arguments themselves.
  dir.file("outer", "x @" + dir.path + "/inner y");
  dir.file("twice", "@" + dir.path + "/inner @" + dir.path + "/inner");
  dir.file("to_empty", "@" + dir.path + "/empty");
  mkdir((dir.path + "/subdir").c_str(), 0700);

  struct row {
    const char *name;
    words args;
    words expect;
  };
  const std::string missing = "@" + dir.path + "/missing";
  const row rows[] = {
      {"plain arguments stay", {"-a", "b"}, {"-a", "b"}},
      {"words of one line", {"@opts"}, {"-n", "a.out"}},
      {"words of two lines", {"@lines", "z"}, {"-n", "a.out", "z"}},
      {"quoting inside the file", {"@quoted"}, {"a b", "c d", "e 'f'"}},
      {"empty file removes the argument", {"a", "@empty", "b"}, {"a", "b"}},
      {"blank file removes the argument", {"@blank"}, {}},
      {"missing file stays", {"@missing", "b"}, {missing, "b"}},
      {"directory stays", {"@subdir"}, {"@" + dir.path + "/subdir"}},
      {"bare @ stays", {"@"}, {"@"}},
      {"nested file", {"a", "@outer", "b"}, {"a", "x", "1", "2", "y", "b"}},
      {"same file twice", {"@twice", "@inner"}, {"1", "2", "1", "2", "1", "2"}},
      {"nested empty file", {"@to_empty", "last"}, {"last"}},
  };
  for (const row &r : rows) EXPECT_EQ(expand(dir, r.args), r.expect) << r.name;
}

// Argument 0 names a file that exists and would expand to "-n" in a later position, so the
// unchanged count and pointer show that it is skipped.
TEST(argv, program_name_is_never_expanded) {
  scratch_dir dir;
  std::string name = dir.file("opts", "-n");
  std::string arg0 = "@" + name;
  char *argv[] = {arg0.data(), nullptr};
  int argc = 1;
  char **vec = argv;
  expandargv(&argc, &vec);
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(vec, argv);
}

// 1999 "@" arguments are fine; the 2000th is fatal.
TEST(argv, limit_of_argument_files) {
  scratch_dir dir;
  std::string empty = "@" + dir.file("empty", "");
  std::vector<char *> argv;
  char prog[] = "prog";
  argv.push_back(prog);
  for (int i = 0; i < 1999; ++i) argv.push_back(empty.data());
  argv.push_back(nullptr);
  // The terminator is not counted: the program name and 1999 files give 2000. Since the file is
  // empty, only the name remains after expansion.
  int argc = static_cast<int>(argv.size()) - 1;
  char **vec = argv.data();
  expandargv(&argc, &vec);
  EXPECT_EQ(argc, 1);
  freeargv(vec);
}

TEST(argv_death, self_including_file_hits_the_limit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scratch_dir dir;
  std::string self = dir.path + "/self";
  // Each expansion yields "a" and the same "@" argument again, so only the limit ends the loop.
  dir.file("self", "a @" + self);
  std::string arg = "@" + self;
  char prog[] = "symlist";
  char *argv[] = {prog, arg.data(), nullptr};
  int argc = 2;
  char **vec = argv;
  EXPECT_EXIT(expandargv(&argc, &vec), testing::ExitedWithCode(1),
              "^symlist: error: too many @-files encountered\n$");
}

TEST(argv_death, two_thousand_arguments_hit_the_limit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scratch_dir dir;
  std::string empty = "@" + dir.file("empty", "");
  std::vector<char *> argv;
  char prog[] = "prog";
  argv.push_back(prog);
  for (int i = 0; i < 2000; ++i) argv.push_back(empty.data());
  argv.push_back(nullptr);
  int argc = 2000 + 1;
  char **vec = argv.data();
  EXPECT_EXIT(expandargv(&argc, &vec), testing::ExitedWithCode(1),
              "^prog: error: too many @-files encountered\n$");
}

TEST(argv, writeargv_quotes_and_reads_back) {
  char w1[] = "a b", w2[] = "say \"x\"", w3[] = "back\\slash", w4[] = "tab\there", w5[] = "it's";
  char *argv[] = {w1, w2, w3, w4, w5, nullptr};
  char *buf = nullptr;
  std::size_t len = 0;
  // Closing the memory stream brings buf and len up to date, and the text ends with a null byte,
  // so buf can go straight to buildargv. It is released with free.
  FILE *f = open_memstream(&buf, &len);
  ASSERT_EQ(writeargv(argv, f), 0);
  std::fclose(f);
  // Each word ends in a newline, and the blanks, tabs, quotes and backslashes inside it get a
  // backslash, so only the newlines separate words on the way back.
  EXPECT_EQ(std::string(buf, len), "a\\ b\nsay\\ \\\"x\\\"\nback\\\\slash\ntab\\\there\nit\\'s\n");
  char **back = buildargv(buf);
  EXPECT_EQ(to_vector(back), (words{w1, w2, w3, w4, w5}));
  freeargv(back);
  std::free(buf);
}

TEST(argv, writeargv_failures) {
  char w[] = "word";
  char *argv[] = {w, nullptr};
  EXPECT_EQ(writeargv(argv, nullptr), 1);
  // A stream opened only for reading makes the write itself fail, a different case from the null
  // stream above.
  FILE *ro = std::fopen("/dev/null", "r");
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(writeargv(argv, ro), 1);
  std::fclose(ro);
}
}  // namespace
