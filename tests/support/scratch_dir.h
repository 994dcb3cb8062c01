// Shared by unit tests that write files: each test runs in a scratch
// directory of its own (tests run side by side), so written files and the
// reports that name them have short names.
#ifndef TESTS_SUPPORT_SCRATCH_DIR_H
#define TESTS_SUPPORT_SCRATCH_DIR_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    saved_dir_ = buf;
    std::string templ = ::testing::TempDir() + "scratch-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    scratch_ = templ;
    ASSERT_EQ(chdir(scratch_.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(saved_dir_.c_str()), 0);
    std::filesystem::remove_all(scratch_);
  }

 private:
  std::string saved_dir_;
  std::string scratch_;
};

inline void write_file(const std::string &path, const std::string &contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

#endif
