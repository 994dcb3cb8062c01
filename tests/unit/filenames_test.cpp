/*
 * Checks comparison, hashing and splitting of file names in DOS and Unix spelling, then the
 * helpers that work on the real file system: path resolving, the current directory, temporary
 * files and removal. The string functions run over tables of rows. getpwd and choose_tmpdir keep
 * their first answer for the life of the process, so cases that depend on the environment run in
 * child processes that set the variables before the first call. Those children report through
 * their exit status: 0 for the expected answer, 1 for a wrong one, and 2 where preparing the
 * directories failed.
 */
#include "filenames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libtether.h"

namespace {
// Reduces a difference to -1, 0 or 1, so the tables fix the order and not the size of the result:
// -3 gives 0 - 1 = -1.
int sign(int v) {
  return (v > 0) - (v < 0);
}

TEST(filenames, compare_ignores_case_and_separator_kind) {
  struct row {
    const char *a;
    const char *b;
    int cmp;  // sign of filename_cmp
  };
  const row rows[] = {
      {"A/B", "a\\b", 0},
      {"dir/File.O", "DIR\\file.o", 0},
      {"", "", 0},
      {"abc", "abd", -1},
      {"abd", "ABC", 1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      // '/' compares as '\' (0x5c), so it sorts after '[' (0x5b) and before ']'.
      {"a/", "a[", 1},
      {"a/", "a]", -1},
      // Only ASCII letters fold; 0xc9 and 0xe9 differ.
      {"\xc9", "\xe9", -1},
  };
  for (const row &r : rows) {
    EXPECT_EQ(sign(filename_cmp(r.a, r.b)), r.cmp) << r.a << " vs " << r.b;
    // Equality must agree with a zero comparison. Names that compare equal must also hash equal,
    // or a hash table would miss a name spelled with other case or separators.
    EXPECT_EQ(filename_eq(r.a, r.b) != 0, r.cmp == 0) << r.a << " vs " << r.b;
    if (r.cmp == 0) {
      EXPECT_EQ(filename_hash(r.a), filename_hash(r.b)) << r.a;
    }
  }
  // The difference of the two mapped characters.
  EXPECT_EQ(filename_cmp("a", "c"), 'a' - 'c');
  // The longer name is compared with the other's terminator: '/' maps to '\', 92, and 92 - 0 = 92.
  EXPECT_EQ(filename_cmp("x/", "x"), '\\');
}

TEST(filenames, ncompare_stops_after_n) {
  struct row {
    const char *a;
    const char *b;
    std::size_t n;
    int cmp;
  };
  // With n = 3 "abcX" equals "ABCy"; with n = 4 the folded 'x' and 'y' decide. A limit beyond the
  // end stops at the terminator, and n = 0 makes any two names equal.
  const row rows[] = {
      {"abcX", "ABCy", 3, 0}, {"abcX", "ABCy", 4, -1}, {"a/b", "A\\B", 100, 0},
      {"abc", "abd", 0, 0},   {"ab", "abc", 3, -1},    {"ab", "ab", 10, 0},
  };
  for (const row &r : rows)
    EXPECT_EQ(sign(filename_ncmp(r.a, r.b, r.n)), r.cmp) << r.a << " " << r.b << " " << r.n;
}

TEST(filenames, hash_of_names) {
  // Each step multiplies the running value by 67 and adds the mapped character less 113, starting
  // from 0.
  EXPECT_EQ(filename_hash(""), 0u);
  // '\' hashes as '/', upper case as lower case.
  EXPECT_EQ(filename_hash("/"), static_cast<unsigned>('/' - 113));
  EXPECT_EQ(filename_hash("\\"), static_cast<unsigned>('/' - 113));
  EXPECT_EQ(filename_hash("A"), static_cast<unsigned>('a' - 113));
  // The sum is (-16) * 67 - 15 = -1087, which wraps to 4294966209 with 32-bit unsigned arithmetic.
  EXPECT_EQ(filename_hash("ab"), (97u - 113u) * 67u + 98u - 113u);
}

TEST(filenames, base_names) {
  struct row {
    const char *path;
    const char *base;
  };
  const row rows[] = {
      {"c:foo", "foo"},
      {"C:\\dir\\foo.o", "foo.o"},
      {"dir\\sub/file", "file"},
      {"dir/", ""},
      {"dir\\", ""},
      {"plain", "plain"},
      {"", ""},
      {"1:foo", "1:foo"},  // only a letter makes a drive
      {"/a/b/c", "c"},
  };
  // lbasename and dos_lbasename must agree on the whole table, so the plain name follows the DOS
  // rules here.
  for (const row &r : rows) {
    EXPECT_STREQ(lbasename(r.path), r.base) << r.path;
    EXPECT_STREQ(dos_lbasename(r.path), r.base) << r.path;
    // The result points into the argument.
    const char *b = lbasename(r.path);
    // The upper bound is inclusive because "dir/" gives a pointer to the terminator. As the result
    // is part of the argument, it must not be freed.
    EXPECT_TRUE(b >= r.path && b <= r.path + std::strlen(r.path));
  }
  // Under the Unix rules a backslash and a drive prefix are ordinary characters, so '/' alone
  // splits the path.
  EXPECT_STREQ(unix_lbasename("dir\\sub/file"), "file");
  EXPECT_STREQ(unix_lbasename("dir\\sub"), "dir\\sub");
  EXPECT_STREQ(unix_lbasename("c:foo"), "c:foo");
  EXPECT_STREQ(unix_lbasename("a/b/"), "");
}

TEST(filenames, path_macros) {
  EXPECT_TRUE(IS_DIR_SEPARATOR('/'));
  EXPECT_TRUE(IS_DIR_SEPARATOR('\\'));
  EXPECT_FALSE(IS_DIR_SEPARATOR(':'));
  EXPECT_FALSE(IS_UNIX_DIR_SEPARATOR('\\'));
  struct row {
    const char *path;
    bool absolute;
    bool drive;
  };
  // A drive prefix is enough to count as absolute, even without a separator after it, as in "c:x".
  const row rows[] = {{"/usr", true, false}, {"\\usr", true, false},  {"c:x", true, true},
                      {"Z:\\x", true, true}, {"rel/x", false, false}, {"1:x", false, false},
                      {"", false, false}};
  for (const row &r : rows) {
    // The cast turns any non-zero macro result into true, so a value other than 1 still passes.
    EXPECT_EQ(static_cast<bool>(IS_ABSOLUTE_PATH(r.path)), r.absolute) << r.path;
    EXPECT_EQ(static_cast<bool>(HAS_DRIVE_PREFIX(r.path)), r.drive) << r.path;
  }
  EXPECT_FALSE(IS_UNIX_ABSOLUTE_PATH("c:x"));
  EXPECT_TRUE(IS_UNIX_ABSOLUTE_PATH("/x"));
}

TEST(filenames, lrealpath_resolves_or_copies) {
  char *here = lrealpath(".");
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(cwd, resolved), nullptr);
  // The expected path goes through realpath as well, so the two agree even if getcwd's spelling
  // contained a link.
  EXPECT_STREQ(here, resolved);
  std::free(here);

  char *missing = lrealpath("/no/such/dir/at/all");
  EXPECT_STREQ(missing, "/no/such/dir/at/all");
  // A path that cannot be resolved comes back as a copy, which the caller frees like a resolved
  // one.
  std::free(missing);
}

TEST(filenames, getpwd_is_cached) {
  char *first = getpwd();
  ASSERT_NE(first, nullptr);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct stat a, b;
  ASSERT_EQ(stat(first, &a), 0);
  ASSERT_EQ(stat(cwd, &b), 0);
  // Inodes are compared because getpwd may name the directory by another spelling than getcwd.
  EXPECT_EQ(a.st_ino, b.st_ino);
  // The same pointer comes back, so callers must not free or change the string.
  EXPECT_EQ(getpwd(), first);
}

TEST(filenames_death, getpwd_prefers_a_matching_pwd) {
  // This style runs the test binary afresh for the child, so a directory cached earlier by getpwd
  // in the parent is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A PWD that names the current directory by another spelling is kept.
  EXPECT_EXIT(
      {
        char templ[] = "/tmp/pwd_test.XXXXXX";
        std::string dir = mkdtemp(templ);
        std::string link = dir + "/link";
        if (mkdir((dir + "/real").c_str(), 0700) != 0 || symlink("real", link.c_str()) != 0 ||
            chdir(link.c_str()) != 0)
          std::_Exit(2);
        setenv("PWD", link.c_str(), 1);
        bool ok = std::strcmp(getpwd(), link.c_str()) == 0;
        unlink(link.c_str());
        rmdir((dir + "/real").c_str());
        rmdir(dir.c_str());
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // A PWD that names another directory is ignored.
  EXPECT_EXIT(
      {
        setenv("PWD", "/", 1);
        if (chdir("/tmp") != 0) std::_Exit(2);
        char real[PATH_MAX];
        std::_Exit(realpath(getpwd(), real) && std::strcmp(real, "/") != 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// choose_tmpdir decides once per process, so each case runs in a child.
TEST(filenames_death, choose_tmpdir_order) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char templ[] = "/tmp/tmpdir_test.XXXXXX";
  std::string dir = mkdtemp(templ);
  // TMPDIR wins although TMP and TEMP name another directory, and the result ends with a separator
  // that the variable did not have.
  EXPECT_EXIT(
      {
        setenv("TMPDIR", dir.c_str(), 1);
        setenv("TMP", "/var/tmp", 1);
        setenv("TEMP", "/var/tmp", 1);
        std::_Exit(std::string(choose_tmpdir()) == dir + "/" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // An unusable TMPDIR is passed over and TMP is tried next.
  EXPECT_EXIT(
      {
        setenv("TMPDIR", "/no/such/dir", 1);
        setenv("TMP", dir.c_str(), 1);
        unsetenv("TEMP");
        std::_Exit(std::string(choose_tmpdir()) == dir + "/" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // TEMP comes third. Equal pointers on both calls show that the first choice is kept.
  EXPECT_EXIT(
      {
        unsetenv("TMPDIR");
        unsetenv("TMP");
        setenv("TEMP", dir.c_str(), 1);
        const char *first = choose_tmpdir();
        // Chosen once: a later change of the environment does not matter.
        setenv("TEMP", "/var/tmp", 1);
        std::_Exit(std::string(first) == dir + "/" && choose_tmpdir() == first ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // With none of the three variables set, the choice falls back to /tmp/.
  EXPECT_EXIT(
      {
        unsetenv("TMPDIR");
        unsetenv("TMP");
        unsetenv("TEMP");
        std::_Exit(std::string(choose_tmpdir()) == "/tmp/" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  rmdir(dir.c_str());
}

TEST(filenames, make_temp_file_creates_empty_file) {
  std::string tmpdir = choose_tmpdir();
  char *name = make_temp_file(".o");
  ASSERT_NE(name, nullptr);
  std::string n = name;
  EXPECT_EQ(n.substr(0, tmpdir.size() + 2), tmpdir + "cc");
  // The 8 is "cc" and six generated characters, and the 2 is ".o". For "/tmp/" that makes 5 + 8 +
  // 2 = 15.
  EXPECT_EQ(n.size(), tmpdir.size() + 8 + 2);
  EXPECT_EQ(n.substr(n.size() - 2), ".o");
  struct stat st;
  ASSERT_EQ(stat(name, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);

  // A null suffix means none, so the name ends after the generated part. The caller removes the
  // file and frees the name.
  char *other = make_temp_file(nullptr);
  EXPECT_STRNE(other, name);
  EXPECT_EQ(std::string(other).size(), tmpdir.size() + 8);
  EXPECT_EQ(unlink_if_ordinary(other), 0);
  EXPECT_EQ(unlink_if_ordinary(name), 0);
  EXPECT_NE(stat(name, &st), 0);
  std::free(other);
  std::free(name);
}

TEST(filenames_death, make_temp_file_in_unusable_dir_aborts) {
  // Without a fresh process an earlier choose_tmpdir call could already have fixed another
  // directory, and setting TMPDIR would have no effect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The directory is chosen while usable and removed before the file is made.
  EXPECT_DEATH(
      {
        char templ[] = "/tmp/gone.XXXXXX";
        std::string dir = mkdtemp(templ);
        setenv("TMPDIR", dir.c_str(), 1);
        choose_tmpdir();
        rmdir(dir.c_str());
        make_temp_file(".o");
      },
      "Cannot create temporary file in /tmp/gone\\.[A-Za-z0-9]+/: ");
}

TEST(filenames, unlink_if_ordinary_kinds) {
  char templ[] = "/tmp/unlink_test.XXXXXX";
  std::string dir = mkdtemp(templ);
  std::string file = dir + "/file", link = dir + "/link", sub = dir + "/sub";
  FILE *f = std::fopen(file.c_str(), "w");
  std::fclose(f);
  ASSERT_EQ(symlink("file", link.c_str()), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);

  struct stat st;
  // 0 means removed and 1 means left alone because it is no ordinary file or link, or does not
  // exist.
  EXPECT_EQ(unlink_if_ordinary(sub.c_str()), 1);
  EXPECT_EQ(stat(sub.c_str(), &st), 0);
  // A link is removed, not what it points to.
  EXPECT_EQ(unlink_if_ordinary(link.c_str()), 0);
  // lstat looks at the link itself. The link goes before the file so that the file can be seen to
  // survive.
  EXPECT_NE(lstat(link.c_str(), &st), 0);
  EXPECT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(unlink_if_ordinary(file.c_str()), 0);
  EXPECT_EQ(unlink_if_ordinary(file.c_str()), 1);  // gone: nothing to remove
  EXPECT_EQ(unlink_if_ordinary("/dev/null"), 1);

  // rmdir needs an empty directory, so the inner one goes first.
  rmdir(sub.c_str());
  rmdir(dir.c_str());
}
}  // namespace
