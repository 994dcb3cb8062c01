// The demangler's front door, its styles and the older C++ schemes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demangle.h"

namespace {

constexpr int P = DMGL_PARAMS;
constexpr int PA = DMGL_PARAMS | DMGL_ANSI;

// The demangled text, or "<null>".
std::string demangle(const char *mangled, int options) {
  char *s = cplus_demangle(mangled, options);
  if (!s) return "<null>";
  std::string r = s;
  std::free(s);
  return r;
}

struct dem_case {
  int options;  // with the style bits
  const char *mangled;
  const char *expected;  // "<null>" when the name must fail
};

void run_cases(const std::vector<dem_case> &cases) {
  for (const dem_case &c : cases)
    EXPECT_EQ(demangle(c.mangled, c.options), c.expected)
        << c.mangled << " options 0x" << std::hex << c.options;
}

// ---------------------------------------------------------------------------
// Entry, special names and operators

TEST(OlderSchemes, EntryAndSpecialNames) {
  run_cases({
      // g++ destructors: "_" marker "_"; only the g++ rules know them.
      {PA | DMGL_GNU, "_$_3foo", "foo::~foo(void)"},
      {PA | DMGL_AUTO, "_$_3foo", "foo::~foo(void)"},
      {PA | DMGL_GNU, "_._3foo", "foo::~foo(void)"},
      {PA | DMGL_ARM, "_$_3foo", "<null>"},
      {PA | DMGL_LUCID, "_$_3foo", "<null>"},
      // Global constructors and destructors.
      {PA | DMGL_GNU, "_GLOBAL_$I$foo", "global constructors keyed to foo"},
      {PA | DMGL_GNU, "_GLOBAL_.D.foo", "global destructors keyed to foo"},
      {PA | DMGL_GNU, "_GLOBAL_.I.foo__Fi", "global constructors keyed to foo(int)"},
      {PA | DMGL_GNU, "_GLOBAL_$D$__vt_3foo", "global destructors keyed to foo virtual table"},
      {PA | DMGL_ARM, "__sti__foo", "global constructors keyed to foo"},
      {PA | DMGL_EDG, "__std__foo", "global destructors keyed to foo"},
      // Import stubs.
      {PA | DMGL_GNU, "_imp__foo__Fi", "import stub for foo(int)"},
      {PA | DMGL_GNU, "__imp_foo__Fi", "import stub for foo(int)"},
      // Virtual tables.
      {PA | DMGL_GNU, "__vt_3foo", "foo virtual table"},
      {PA | DMGL_GNU, "_vt$3foo$3bar", "foo::bar virtual table"},
      {PA | DMGL_GNU, "__vt_Q23foo3bar", "foo::bar virtual table"},
      {PA | DMGL_GNU, "__vt_3foo3bar", "foobar virtual table"},  // no marker left
      {PA | DMGL_GNU, "__vt_3foo3bar$3baz", "<null>"},           // not at once
      {PA | DMGL_ARM, "__vtbl__3foo", "foo virtual table"},
      {PA | DMGL_ARM, "__vtbl__3foo__3bar", "bar::foo virtual table"},
      {PA | DMGL_ARM, "__vtbl__9foo", "<null>"},
      // Thunks.
      {PA | DMGL_GNU, "__thunk_4_foo__Fv", "virtual function thunk (delta:-4) for foo(void)"},
      {PA | DMGL_GNU, "__thunk_4_bar", "<null>"},
      {PA | DMGL_GNU, "__thunk_4", "<null>"},
      // Type-info nodes and functions.
      {PA | DMGL_GNU, "__ti3foo", "foo type_info node"},
      {PA | DMGL_GNU, "__tf3foo", "foo type_info function"},
      {PA | DMGL_GNU, "__tit3Foo1Zi", "Foo<int> type_info node"},
      {PA | DMGL_GNU, "__tiQ23foo3bar", "foo::bar type_info node"},
      {PA | DMGL_GNU, "__ti3fooi", "<null>"},  // the type must end the name
      // Static data members.
      {PA | DMGL_GNU, "_3foo$bar", "foo::bar"},
      {PA | DMGL_GNU, "_3foo.bar", "foo::bar"},
      {PA | DMGL_GNU, "_Q23foo3bar$baz", "foo::bar::baz"},
      {PA | DMGL_GNU, "_14_GLOBAL_$N$foo$bar", "{anonymous}::bar"},
      // Local variables of the ARM-style schemes; a g++ constructor.
      {PA | DMGL_LUCID, "__1foo", "foo"},
      {PA | DMGL_ARM, "__12foo", "foo"},
      {PA | DMGL_GNU, "__3foo", "foo::foo(void)"},
      // Not mangled names.
      {PA | DMGL_GNU, "foo", "<null>"},
      {PA | DMGL_GNU, "foo__", "<null>"},
      {PA | DMGL_GNU, "__foo", "<null>"},
      {PA | DMGL_GNU, "__not_mangled_either__", "<null>"},
      {PA | DMGL_GNU, ".__Fi", "<null>"},  // the name is only "."
  });
}

TEST(OlderSchemes, FunctionNamesAndOperators) {
  run_cases({
      {PA | DMGL_GNU, "foo__1Ai", "A::foo(int)"},
      // Each "__" in turn until a signature reads.
      {PA | DMGL_GNU, "foo__bar__1Ai", "A::foo__bar(int)"},
      // In a run of '_' the last two separate.
      {PA | DMGL_GNU, "foo___Fi", "foo_(int)"},
      {PA | DMGL_GNU, "__ml__1AFRC1A", "A::operator*(A const &)"},
      {PA | DMGL_GNU, "__apl__1AFi", "A::operator+=(int)"},
      {PA | DMGL_GNU, "__nw__1AFUi", "A::operator new(unsigned int)"},
      {PA | DMGL_GNU, "__vd__1AFPv", "A::operator delete [](void *)"},
      {PA | DMGL_GNU, "__xx__1AFi", "A::__xx(int)"},  // not in the table
      {PA | DMGL_GNU, "op$assign_plus__1AFi", "A::operator+=(int)"},
      {PA | DMGL_GNU, "op$plus__1AFi", "A::operator+(int)"},
      {PA | DMGL_GNU, "op$method_call__1AFv", "A::operator->()(void)"},
      {PA | DMGL_GNU, "__opi__3foo", "foo::operator int(void)"},
      {PA | DMGL_GNU, "type$PCc__3foo", "foo::operator char const *(void)"},
      // ARM-style constructors and destructors.
      {PA | DMGL_ARM, "__ct__3fooFi", "foo::foo(int)"},
      {PA | DMGL_ARM, "__dt__3fooFv", "foo::~foo(void)"},
      {PA | DMGL_ARM, "__ct__Q23bar3bazFi", "bar::baz::baz(int)"},
  });
}

// ---------------------------------------------------------------------------
// Signatures, arguments and types

TEST(OlderSchemes, SignaturesAndArguments) {
  run_cases({
      {PA | DMGL_GNU, "foo__Fi", "foo(int)"},
      {PA | DMGL_GNU, "foo__Fv", "foo(void)"},
      {PA | DMGL_GNU, "foo__Fie", "foo(int,...)"},
      {PA | DMGL_GNU, "foo__Fe", "foo(...)"},
      {DMGL_GNU, "foo__Fi", "foo"},
      {DMGL_GNU, "foo__1Ai", "A::foo"},
      // Back references and repeats.
      {PA | DMGL_GNU, "foo__FiT0", "foo(int, int)"},
      {PA | DMGL_ARM, "foo__FiT1", "foo(int, int)"},
      {PA | DMGL_ARM, "foo__FiT0", "<null>"},
      {PA | DMGL_GNU, "foo__FiT1", "<null>"},
      {PA | DMGL_GNU, "foo__FT0", "<null>"},
      {PA | DMGL_GNU, "foo__FiN20", "foo(int, int, int)"},
      {PA | DMGL_GNU, "foo__FiN21", "<null>"},
      {PA | DMGL_GNU, "foo__Fin2", "foo(int, int, int)"},
      // Class qualification and member functions.
      {PA | DMGL_GNU, "foo__Q23bar3baz", "bar::baz::foo(void)"},
      {PA | DMGL_GNU, "bar__3foo", "foo::bar(void)"},
      {PA | DMGL_ARM, "bar__3foo", "foo::bar"},  // a static data member
      {PA | DMGL_GNU, "foo__C3bar", "bar::foo(void) const"},
      {PA | DMGL_GNU, "foo__CV3bari", "bar::foo(int) const volatile"},
      {PA | DMGL_GNU, "foo__S3bar", "bar::foo(void) static"},
      {DMGL_GNU, "foo__C3bar", "bar::foo"},
      // Squangled K and B references.
      {PA | DMGL_GNU, "foo__FQ21A1BK1", "foo(A::B, A::B)"},
      {PA | DMGL_GNU, "foo__FQ21A1BB0", "foo(A::B, A::B)"},
      {PA | DMGL_GNU, "foo__FQ21A1BB1", "foo(A::B, A)"},
      {PA | DMGL_GNU, "foo__FQ21A1BK9", "<null>"},
      {PA | DMGL_GNU, "foo__FQ21A1BB9", "<null>"},
      // The ARM-style schemes count back references from 1, after the 'F'.
      {PA | DMGL_LUCID, "foo__3barFiT1", "bar::foo(int, int)"},
      {PA | DMGL_LUCID, "foo__3barFiT0", "<null>"},
      {PA | DMGL_HP, "foo__3barFiN21", "bar::foo(int, int, int)"},
      {PA | DMGL_EDG, "foo__3barFicT2", "bar::foo(int, char, char)"},
      // ARM-style functions need their 'F'.
      {PA | DMGL_ARM, "foo__3barFi", "bar::foo(int)"},
      {PA | DMGL_ARM, "foo__3bari", "<null>"},
      // HP local classes and alternate entry points.
      {PA | DMGL_HP, "foo__L1_3barFv", "bar::foo(void)"},
      {PA | DMGL_HP, "foo__3barFv_2", "bar::foo(void)"},
      {PA | DMGL_ARM, "foo__3barFv_2", "<null>"},
      // Return types after 'F' are read and dropped under auto and edg.
      {PA | DMGL_AUTO, "foo__Fi_v", "foo(int)"},
      {PA | DMGL_EDG, "foo__Fi_v", "foo(int)"},
      {PA | DMGL_GNU, "foo__Fi_v", "<null>"},
  });
}

TEST(OlderSchemes, RepeatCountsAboveNineEndWithAnUnderscore) {
  std::string expected = "foo(char";
  for (int i = 0; i < 12; i++) expected += ", char";
  expected += ")";
  EXPECT_EQ(demangle("foo__Fcn12_", PA | DMGL_GNU), expected);
  EXPECT_EQ(demangle("foo__Fcn12", PA | DMGL_GNU), "<null>");
  EXPECT_EQ(demangle("foo__Fn2", PA | DMGL_GNU), "<null>");  // nothing before
}

TEST(OlderSchemes, Types) {
  run_cases({
      {PA | DMGL_GNU, "foo__FPFi_v", "foo(void (*)(int))"},
      {PA | DMGL_GNU, "foo__FPM1AFi_v", "foo(void (A::*)(int))"},
      {PA | DMGL_GNU, "foo__FPM1ACFi_v", "foo(void (A::*)(int) const)"},
      {PA | DMGL_GNU, "foo__FPO1A_i", "foo(int (A::*))"},
      {PA | DMGL_GNU, "foo__FRCi", "foo(int const &)"},
      {P | DMGL_GNU, "foo__FRCi", "foo(int &)"},
      {PA | DMGL_GNU, "foo__FPCc", "foo(char const *)"},
      {PA | DMGL_GNU, "foo__FCPc", "foo(char *const)"},
      {PA | DMGL_GNU, "foo__FUiUl", "foo(unsigned int, unsigned long)"},
      {PA | DMGL_GNU, "foo__FScUsx", "foo(signed char, unsigned short, long long)"},
      {PA | DMGL_GNU, "foo__FJdrwbf", "foo(__complex double, long double, wchar_t, bool, float)"},
      {PA | DMGL_GNU, "foo__FPA10_i", "foo(int (*)[10])"},
      {PA | DMGL_GNU, "foo__FA_i", "foo(int [])"},
      {PA | DMGL_GNU, "foo__FI20", "foo(int32_t)"},
      {PA | DMGL_GNU, "foo__FI_40_", "foo(int64_t)"},
      {PA | DMGL_GNU, "foo__FI_40", "<null>"},
      {PA | DMGL_GNU, "foo__F3Bar", "foo(Bar)"},
      {PA | DMGL_GNU, "foo__F9Bar", "<null>"},
      {PA | DMGL_GNU, "foo__FX01", "foo(T0)"},
      {PA | DMGL_GNU, "foo__FGi", "foo(int)"},
      {PA | DMGL_GNU, "foo__FPM", "<null>"},
      {PA | DMGL_GNU, "foo__FPM1A", "<null>"},
      {PA | DMGL_GNU, "foo__FPM1AF", "<null>"},
      {PA | DMGL_GNU, "foo__FPM9AFi_v", "<null>"},
      {PA | DMGL_GNU, "foo__FZ", "<null>"},
      // Java spelling: "." between names and no '*' for pointers.
      {P | DMGL_GNU | DMGL_JAVA, "foo__Q23bar3bazPi", "bar.baz.foo(int)"},
  });
}

// ---------------------------------------------------------------------------
// Templates

TEST(OlderSchemes, GnuTemplates) {
  run_cases({
      {PA | DMGL_GNU, "foo__Ft3Foo1Zi", "foo(Foo<int>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1Zt3Bar1Zi", "foo(Foo<Bar<int> >)"},
      {PA | DMGL_GNU, "foo__Ft3Foo2ZiZc", "foo(Foo<int, char>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1i5", "foo(Foo<5>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1im5", "foo(Foo<-5>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo2i_m12_i5", "foo(Foo<-12, 5>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1i_12_", "foo(Foo<12>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1b1", "foo(Foo<true>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1b0", "foo(Foo<false>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1b2", "<null>"},
      {PA | DMGL_GNU, "foo__Ft3Foo1c65", "foo(Foo<'A'>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1c0", "<null>"},
      {PA | DMGL_GNU, "foo__Ft3Foo1d1.5e3", "foo(Foo<1.5e3>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1dm2", "foo(Foo<-2>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1PFv_v3bar", "foo(Foo<&bar>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1PFv_v7bar__Fi", "foo(Foo<&bar(int)>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1Ri3bar", "foo(Foo<bar>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1Pi0", "foo(Foo<0>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1iE1pl2W", "foo(Foo<(1 + 2)>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1iE1pl2", "<null>"},
      {PA | DMGL_GNU, "foo__Ft3Foo1iE1qq2W", "<null>"},
      {PA | DMGL_GNU, "foo__Ft3Foo1z1Z3Bar", "foo(Foo<template <class> class Bar>)"},
      {PA | DMGL_GNU, "foo__Ft3Foo1z1z1Z3Bar", "foo(Foo<template <template <class> class> class Bar>)"},
      {PA | DMGL_GNU, "foo__FtzX011Zi", "foo(T0<int>)"},
      // A value whose template-parameter index cannot be read.
      {PA | DMGL_GNU, "foo__Ft3Foo1iY", "<null>"},
      {PA | DMGL_GNU, "foo__Ft3Foo1iY0", "<null>"},
      {PA | DMGL_GNU, "foo__Ft3Foo1iY01", "foo(Foo<T0>)"},
      // No arguments, a name that does not fit.
      {PA | DMGL_GNU, "foo__Ft3Foo0", "<null>"},
      {PA | DMGL_GNU, "foo__Ft9Foo1Zi", "<null>"},
      // Template classes in the signature: constructors and destructors.
      {PA | DMGL_GNU, "bar__t3Foo1Zi", "Foo<int>::bar(void)"},
      {PA | DMGL_GNU, "_$_t3Foo1Zi", "Foo<int>::~Foo(void)"},
      {PA | DMGL_GNU, "__t3Foo1Zi", "Foo<int>::Foo(void)"},
      // Template functions: their arguments and return type.
      {PA | DMGL_GNU, "foo__H1Zi_X01_v", "void foo<int>(int)"},
      {PA | DMGL_GNU, "foo__H1Zi_X11_v", "<null>"},
      {PA | DMGL_GNU, "foo__H2ZiZc_X01X11_v", "void foo<int, char>(int, char)"},
      {PA | DMGL_GNU, "foo__H1i5_X01_v", "void foo<5>(5)"},
      // A Java array.
      {P | DMGL_GNU | DMGL_JAVA, "foo__Ft8JArray1Z1Zi", "foo(int[])"},
  });
}

TEST(OlderSchemes, ArmHpEdgTemplates) {
  run_cases({
      {PA | DMGL_ARM, "bar__12Foo__pt__2_iFv", "Foo<int>::bar(void)"},
      {PA | DMGL_ARM, "Foo__pt__2_i", "Foo<int>"},
      // The count must reach exactly the end of the class name.
      {PA | DMGL_ARM, "bar__12Foo__pt__3_iFv", "Foo__pt__3_i::bar(void)"},
      {PA | DMGL_ARM, "bar__13Foo__pt__3_icFv", "Foo<int,char>::bar(void)"},
      {PA | DMGL_ARM, "bar__15Foo__pt__5_XiL5Fv", "Foo<(int)5>::bar(void)"},
      {PA | DMGL_ARM, "bar__14Foo__pt__4_L-3Fv", "Foo<-3>::bar(void)"},
      {PA | DMGL_ARM, "bar__14Foo__pt__4_L+3Fv", "Foo<3>::bar(void)"},
      {PA | DMGL_ARM, "__ct__12Foo__pt__2_iFv", "Foo<int>::Foo(void)"},
      {PA | DMGL_EDG, "bar__12Foo__tm__2_iFv", "Foo<int>::bar(void)"},
      {PA | DMGL_EDG, "bar__12Foo__ps__2_iFv", "Foo<int>::bar(void)"},
      {PA | DMGL_EDG, "bar__9Foo__S2_iFv", "Foo<int>::bar(void)"},
      {PA | DMGL_ARM, "bar__12Foo__tm__2_iFv", "Foo__tm__2_i::bar(void)"},
      {PA | DMGL_EDG, "Foo__tm__2_i", "Foo<int>"},
      // auto reads the EDG-style classes inside a signature, too.
      {PA | DMGL_AUTO, "bar__12Foo__tm__2_iFv", "Foo<int>::bar(void)"},
      {PA | DMGL_GNU, "bar__12Foo__tm__2_iFv", "Foo__tm__2_i::bar(void)"},
      // EDG qualified names are demangled name by name.
      {PA | DMGL_EDG, "foo__Q23bar3bazFv", "bar::baz::foo(void)"},
      {PA | DMGL_EDG, "foo__Q212Bar__tm__2_i3bazFv", "Bar<int>::baz::foo(void)"},
      {PA | DMGL_EDG, "foo__Q23bar9bazFv", "<null>"},
      // HP aCC arguments after an 'X'.
      {PA | DMGL_HP, "foo__3FooXTi_Fv", "Foo<int>::foo(void)"},
      {PA | DMGL_HP, "foo__3FooXTiTc_Fv", "Foo<int,char>::foo(void)"},
      {PA | DMGL_HP, "foo__3FooXSP5_Fv", "Foo<5>::foo(void)"},
      {PA | DMGL_HP, "foo__3FooXUN5_Fv", "Foo<-5U>::foo(void)"},
      {PA | DMGL_HP, "foo__3FooXSM_Fv", "Foo<-2147483648>::foo(void)"},
      {PA | DMGL_HP, "foo__3FooXA3bar_Fv", "Foo<&bar>::foo(void)"},
      {PA | DMGL_HP, "foo__3FooXA9bar_Fv", "<null>"},
      {PA | DMGL_HP, "foo__XTi_Fi", "foo<int>(int)"},
      {PA | DMGL_HP, "foo__6Foo<1>XTi_Fv", "Foo<int>::foo(void)"},
  });
}

// ---------------------------------------------------------------------------
// Crafted names: each fails without running out of the input, the memory
// or the stack.

TEST(OlderSchemes, CraftedNamesFail) {
  std::string deep_functions = "foo__F";
  for (int i = 0; i < 2000; i++) deep_functions += "PF";
  std::string deep_templates = "foo__F";
  for (int i = 0; i < 2000; i++) deep_templates += "t3Foo1Z";
  run_cases({
      // Repeats past the limit.
      {PA | DMGL_GNU, "foo__FiN9999_0", "<null>"},
      {PA | DMGL_GNU, "foo__Fin9999_", "<null>"},
      {PA | DMGL_GNU, "foo__Fin2147483647_", "<null>"},
      {PA | DMGL_GNU, "foo__FiN999999999_0", "<null>"},
      // Repeats of repeats would build gigabytes.
      {PA | DMGL_GNU, "foo__FiPFN999_0_vPFN999_1_vPFN999_2_v", "<null>"},
      // ... and so would repeats of empty class names that print nothing.
      {DMGL_GNU, "foo__F0PFN999_0_vPFN999_1_vPFN999_2_v", "<null>"},
      // A back reference index that reads as negative.
      {PA | DMGL_ARM, "foo__3barFiT2147483648_", "<null>"},
      // Counted names longer than the rest.
      {PA | DMGL_EDG, "foo__Q23bar2147483647bazFv", "<null>"},
      {PA | DMGL_GNU, "foo__Ft3Foo1Pi2147483647", "<null>"},
      {PA | DMGL_GNU, "foo__Ft3Foo1Pi9bar", "<null>"},
      {PA | DMGL_HP, "foo__3FooXA2147483647bar_Fv", "<null>"},
      // 'z' at the end of the input.
      {PA | DMGL_GNU, "foo__Ftz", "<null>"},
      {PA | DMGL_GNU, "__tz", "<null>"},
      // 'H' with a count larger than the rest.
      {PA | DMGL_GNU, "foo__H999999999_Zi_v", "<null>"},
      {PA | DMGL_GNU, "foo__H99_Zi_v", "<null>"},
      {PA | DMGL_GNU, "foo__Ft3Foo99_Zi", "<null>"},
      {PA | DMGL_GNU, "foo__Ft3Foo1z99_Z3Bar", "<null>"},
      {PA | DMGL_GNU, "foo__FQ_999999_1A", "<null>"},
      // Nesting beyond the limit.
      {PA | DMGL_GNU, deep_functions.c_str(), "<null>"},
      {PA | DMGL_GNU, deep_templates.c_str(), "<null>"},
  });
}

// Every prefix of every name above (and a few crafted ones) under every
// style: none may read past its end (the sanitizer build checks this).
TEST(OlderSchemes, EveryPrefixRunsClean) {
  const char *names[] = {
      "_$_3foo",
      "_GLOBAL_$I$foo",
      "_GLOBAL_.I.foo__Fi",
      "_GLOBAL_$D$__vt_3foo",
      "__sti__foo",
      "_imp__foo__Fi",
      "_vt$3foo$3bar",
      "__vt_Q23foo3bar",
      "__vtbl__3foo__3bar",
      "__thunk_4_foo__Fv",
      "__tit3Foo1Zi",
      "_Q23foo3bar$baz",
      "_14_GLOBAL_$N$foo$bar",
      "__1foo",
      "foo__bar__1Ai",
      "__ml__1AFRC1A",
      "op$assign_plus__1AFi",
      "type$PCc__3foo",
      "__ct__Q23bar3bazFi",
      "foo__Fcn12_",
      "foo__FiN20",
      "foo__CV3bari",
      "foo__FQ21A1BK1",
      "foo__FQ21A1BB0",
      "foo__L1_3barFv",
      "foo__3barFv_2",
      "foo__FPM1ACFi_v",
      "foo__FPA10_i",
      "foo__FI_40_",
      "foo__FX01",
      "foo__Ft3Foo2i_m12_i5",
      "foo__Ft3Foo1d1.5e3",
      "foo__Ft3Foo1PFv_v7bar__Fi",
      "foo__Ft3Foo1iE1pl2W",
      "foo__Ft3Foo1z1z1Z3Bar",
      "foo__FtzX011Zi",
      "foo__H2ZiZc_X01X11_v",
      "foo__Ft8JArray1Z1Zi",
      "bar__15Foo__pt__5_XiL5Fv",
      "bar__14Foo__pt__4_L-3Fv",
      "foo__Q212Bar__tm__2_i3bazFv",
      "bar__9Foo__S2_iFv",
      "foo__3FooXTiTc_Fv",
      "foo__3FooXUN5_Fv",
      "foo__3FooXA3bar_Fv",
      "foo__6Foo<1>XTi_Fv",
      "foo__XTi_Fi",
      "foo__FiPFN9_0_vPFN9_1_vN9_2",
      "foo__Fin9999_",
      "foo__Q23bar2147483647bazFv",
      "foo__3FooXA2147483647bar_Fv",
      "foo__H999999999_Zi_v",
      "foo__FPM1AF",
  };
  const int styles[] = {DMGL_AUTO, DMGL_GNU, DMGL_LUCID, DMGL_ARM, DMGL_HP, DMGL_EDG, DMGL_GNU | DMGL_JAVA};
  for (const char *name : names) {
    std::string s = name;
    for (size_t len = 0; len <= s.size(); len++) {
      // A heap copy of exactly the prefix, so that a read past its end is
      // caught.
      char *prefix = static_cast<char *>(std::malloc(len + 1));
      std::memcpy(prefix, s.data(), len);
      prefix[len] = '\0';
      for (int style : styles)
        for (int params : {0, PA}) std::free(cplus_demangle(prefix, style | params));
      std::free(prefix);
    }
  }
}

// ---------------------------------------------------------------------------
// Operator names on their own

TEST(Opname, ConvertsIntoTheCallersBuffer) {
  struct {
    const char *opname;
    const char *expected;  // null when false
  } cases[] = {
      {"__ml", "operator*"},
      {"__apl", "operator+="},
      {"__nw", "operator new"},
      {"op$assign_plus", "operator+="},
      {"op$mult", "operator*"},
      {"type$i", "operator int"},
      {"__opPc", "operator char *"},
      {"__xx", nullptr},
      {"__axx", nullptr},
      {"__mlx", nullptr},
      {"op$nosuch", nullptr},
      {"foo", nullptr},
  };
  for (const auto &c : cases) {
    char buf[64] = "";
    int ok = cplus_demangle_opname(c.opname, buf, sizeof buf, 0);
    if (c.expected) {
      EXPECT_TRUE(ok) << c.opname;
      EXPECT_STREQ(buf, c.expected) << c.opname;
    } else {
      EXPECT_FALSE(ok) << c.opname;
      EXPECT_STREQ(buf, "") << c.opname;
    }
  }
}

TEST(Opname, AppendsAndFailsWhenTheTextDoesNotFit) {
  char buf[16] = "A::";
  EXPECT_TRUE(cplus_demangle_opname("__ml", buf, sizeof buf, 0));
  EXPECT_STREQ(buf, "A::operator*");
  // "operator*" and its NUL need 10 bytes.
  char small[10] = "";
  EXPECT_TRUE(cplus_demangle_opname("__ml", small, sizeof small, 0));
  EXPECT_STREQ(small, "operator*");
  char tiny[9] = "";
  EXPECT_FALSE(cplus_demangle_opname("__ml", tiny, sizeof tiny, 0));
  EXPECT_STREQ(tiny, "");
  char full[4] = {'a', 'b', 'c', 'd'};  // no NUL: nothing to append to
  EXPECT_FALSE(cplus_demangle_opname("__ml", full, sizeof full, 0));
  EXPECT_FALSE(cplus_demangle_opname("__ml", buf, 0, 0));
}

TEST(Opname, MangleMatchesTheAnsiMark) {
  EXPECT_STREQ(cplus_mangle_opname("*", DMGL_ANSI), "ml");
  EXPECT_STREQ(cplus_mangle_opname("*", 0), "mult");
  EXPECT_STREQ(cplus_mangle_opname("+=", DMGL_ANSI), "apl");
  EXPECT_STREQ(cplus_mangle_opname(" new", 0), "new");
  EXPECT_EQ(cplus_mangle_opname("+=", 0), nullptr);
  EXPECT_EQ(cplus_mangle_opname("**", DMGL_ANSI), nullptr);
}

// ---------------------------------------------------------------------------
// Front door and styles

// Each style the table names is found by its name and reads some name
// differently from every other style.
TEST(Styles, EachNamedStyleDemanglesItsOwnWay) {
  const char *const probes[] = {"_Z1fv",           "foo__1Ai",       "__1foo",
                                "__12foo",         "__ct__3fooFi",   "pkg__func",
                                "foo__3barFiT1",   "foo__3barFiN21", "foo__3barFicT2",
                                "foo__3FooXTi_Fv", "__std__foo",     "_ZN4java4lang6ObjectE"};
  std::vector<std::pair<const char *, std::vector<std::string>>> readings;
  for (const demangler_engine *e = libtether_demanglers; e->demangling_style_name != nullptr; ++e) {
    SCOPED_TRACE(e->demangling_style_name);
    EXPECT_EQ(cplus_demangle_name_to_style(e->demangling_style_name), e->demangling_style);
    if (e->demangling_style == no_demangling) continue;
    std::vector<std::string> texts;
    for (const char *probe : probes) {
      char *text = cplus_demangle(probe, e->demangling_style | PA);
      texts.push_back(text != nullptr ? text : "<null>");
      std::free(text);
    }
    for (const auto &[other, other_texts] : readings)
      EXPECT_NE(texts, other_texts) << "reads every probe as " << other << " does";
    readings.emplace_back(e->demangling_style_name, std::move(texts));
  }
  EXPECT_GE(readings.size(), 9u);
  EXPECT_EQ(cplus_demangle_name_to_style("cfront"), unknown_demangling);
}

TEST(Styles, NameToStyleIsExact) {
  EXPECT_EQ(cplus_demangle_name_to_style("AUTO"), unknown_demangling);
  EXPECT_EQ(cplus_demangle_name_to_style("gnu-v"), unknown_demangling);
  EXPECT_EQ(cplus_demangle_name_to_style(""), unknown_demangling);
  EXPECT_EQ(cplus_demangle_name_to_style("none"), no_demangling);
}

// Restores the process-wide style and marker after a test.
struct style_restorer {
  ~style_restorer() {
    cplus_demangle_set_style(auto_demangling);
    set_cplus_marker_for_demangling('$');
  }
};

TEST(Styles, SetStyle) {
  style_restorer restore;
  EXPECT_EQ(current_demangling_style, auto_demangling);
  EXPECT_EQ(cplus_demangle_set_style(static_cast<demangling_styles>(3)), unknown_demangling);
  EXPECT_EQ(current_demangling_style, auto_demangling);
  EXPECT_EQ(cplus_demangle_set_style(gnu_demangling), gnu_demangling);
  EXPECT_EQ(current_demangling_style, gnu_demangling);
  // Without style bits the current style chooses the scheme.
  EXPECT_EQ(demangle("_$_3foo", PA), "foo::~foo(void)");
  EXPECT_EQ(cplus_demangle_set_style(arm_demangling), arm_demangling);
  EXPECT_EQ(demangle("_$_3foo", PA), "<null>");
  EXPECT_EQ(demangle("__ct__3fooFi", PA), "foo::foo(int)");
  // Style bits in the option word win over the current style.
  EXPECT_EQ(demangle("_$_3foo", PA | DMGL_GNU), "foo::~foo(void)");
  EXPECT_EQ(cplus_demangle_set_style(no_demangling), no_demangling);
  EXPECT_EQ(demangle("foo__Fi", PA), "foo__Fi");
  EXPECT_EQ(demangle("_Z1fv", PA), "_Z1fv");
  EXPECT_EQ(cplus_demangle_set_style(gnat_demangling), gnat_demangling);
  EXPECT_EQ(demangle("pkg__proc", PA), "pkg.proc");
  EXPECT_EQ(demangle("foo__Fi", PA), "<foo__Fi>");
}

TEST(Styles, Marker) {
  style_restorer restore;
  EXPECT_EQ(set_cplus_marker_for_demangling('#'), '#');
  EXPECT_EQ(demangle("_#_3foo", PA | DMGL_GNU), "foo::~foo(void)");
  EXPECT_EQ(demangle("_._3foo", PA | DMGL_GNU), "foo::~foo(void)");
  EXPECT_EQ(demangle("_$_3foo", PA | DMGL_GNU), "foo::~foo(void)");
}

TEST(FrontDoor, NewAbiFirstThenOlderSchemes) {
  run_cases({
      {PA | DMGL_AUTO, "_Z1fv", "f()"},
      {DMGL_AUTO, "_Z1fv", "f"},
      // The new-ABI parser rejects these; the older schemes read them.
      {PA | DMGL_AUTO, "foo__Fi", "foo(int)"},
      {PA | DMGL_AUTO, "_$_3foo", "foo::~foo(void)"},
      {PA | DMGL_AUTO, "foo__1Ai", "A::foo(int)"},
      // Neither reads it.
      {PA | DMGL_AUTO, "not_mangled", "<null>"},
      // gnu-v3 tries nothing else.
      {PA | DMGL_GNU_V3, "foo__Fi", "<null>"},
      {PA | DMGL_GNU_V3, "_Z1fv", "f()"},
      // gnat always gives a text.
      {PA | DMGL_GNAT, "pkg__proc", "pkg.proc"},
      {PA | DMGL_GNAT, "Pkg", "<Pkg>"},
  });
  EXPECT_EQ(cplus_demangle(nullptr, PA), nullptr);
}

}  // namespace
