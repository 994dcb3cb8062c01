// The Ada scheme: entities, operators, suffixes, separators and the
// bracketed form of names that do not follow the encoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "demangle.h"

namespace {

std::string ada(const char *mangled) {
  char *s = ada_demangle(mangled, 0);
  EXPECT_NE(s, nullptr) << mangled;
  if (!s) return "<null>";
  std::string r = s;
  std::free(s);
  return r;
}

TEST(AdaDemangle, Names) {
  struct {
    const char *mangled;
    const char *expected;
  } cases[] = {
      // Entities and separators.
      {"_ada_main", "main"},
      {"pkg__proc", "pkg.proc"},
      {"pkg_x__proc_2", "pkg_x.proc_2"},
      {"pkg__Oadd", "pkg.\"+\""},
      {"pkg__Oeq", "pkg.\"=\""},
      {"pkg__One", "pkg.\"/=\""},
      {"pkg__Oexpon", "pkg.\"**\""},
      {"pkg__Osubtract", "pkg.\"-\""},
      {"pkg__Oxyz", "<pkg__Oxyz>"},
      // Overloading and nested subprogram numbers.
      {"pkg__proc__2", "pkg.proc"},
      {"pkg__proc__12_3", "pkg.proc"},
      {"pkg__proc__2Xnb", "pkg.proc"},
      {"pkg__proc.3", "pkg.proc"},
      {"pkg__proc__2__x", "<pkg__proc__2__x>"},
      // Suffixes.
      {"pkg__typeSR", "pkg.type'Read"},
      {"pkg__typeSW", "pkg.type'Write"},
      {"pkg__typeSI", "pkg.type'Input"},
      {"pkg__typeSO", "pkg.type'Output"},
      {"pkg__typeSO__2", "pkg.type'Output"},
      {"pkg__typeSX", "<pkg__typeSX>"},
      {"pkg__typeDF", "pkg.type.Finalize"},
      {"pkg__typeDA", "pkg.type.Adjust"},
      {"pkg__typeDAxyz", "pkg.type.Adjust"},  // the name is done
      {"pkg__typeDZ", "<pkg__typeDZ>"},
      {"pkg__bodyXnb", "pkg.body"},
      {"pkg__bodyXb__inner", "pkg.body.inner"},
      {"pkg__excE", "<pkg__excE>"},
      {"pkg__protP", "pkg.prot"},
      {"pkg__protN", "pkg.prot"},
      {"pkg__enumS", "<pkg__enumS>"},
      // Tasks.
      {"pkg__taskTKB", "pkg.task"},
      {"pkg__taskTKX", "<pkg__taskTKX>"},
      {"pkg__taskTK__inner", "pkg.task.inner"},
      // Entry bodies and barrier functions.
      {"pkg__entry_E3s", "pkg.entry"},
      {"pkg__entry_B12s", "pkg.entry"},
      {"pkg__entry_E3x", "<pkg__entry_E3x>"},
      // Special names.
      {"pkg___elabb", "pkg'Elab_Body"},
      {"pkg___elabs", "pkg'Elab_Spec"},
      {"pkg___size", "pkg'Size"},
      {"pkg___alignment", "pkg'Alignment"},
      {"pkg___assign", "pkg.\":=\""},
      {"pkg___elabbxyz", "pkg'Elab_Body"},  // the name is done
      {"pkg___bogus", "<pkg___bogus>"},
      // Not the encoding.
      {"Pkg", "<Pkg>"},
      {"_ada_Pkg", "<Pkg>"},
      {"<foo>", "<foo>"},
      {"", "<>"},
      {"pkg_", "<pkg_>"},
      {"pkg__", "<pkg__>"},
      {"pkg$", "<pkg$>"},
  };
  for (const auto &c : cases) EXPECT_EQ(ada(c.mangled), c.expected) << c.mangled;
}

// Stream attributes write more than they read; the text must grow with them.
TEST(AdaDemangle, LongNameWithManyStreamAttributes) {
  std::string mangled, expected;
  for (int i = 0; i < 1000; i++) {
    mangled += "aSO__";
    expected += "a'Output.";
  }
  mangled += "b";
  expected += "b";
  EXPECT_EQ(ada(mangled.c_str()), expected);
}

// Every prefix of a name with each rule runs clean and gives a text.
TEST(AdaDemangle, EveryPrefixRunsClean) {
  const std::string names[] = {
      "_ada_pkg__taskTK__innerXnb__Oadd__2Xn.3",
      "pkg__typeSR__typeDF",
      "pkg__entry_E3s",
      "pkg___alignment",
  };
  for (const std::string &s : names)
    for (size_t len = 0; len <= s.size(); len++) {
      char *prefix = static_cast<char *>(std::malloc(len + 1));
      s.copy(prefix, len);
      prefix[len] = '\0';
      char *r = ada_demangle(prefix, 0);
      EXPECT_NE(r, nullptr);
      std::free(r);
      std::free(prefix);
    }
}

}  // namespace
