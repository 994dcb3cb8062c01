// The new-ABI demangler: parser productions and printer forms, checked
// against texts worked out by hand from the mangling rules, plus the
// robustness properties: no read past the input, bounded output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../libtether/cp-demangle.h"
#include "demangle.h"

namespace {

constexpr int params = DMGL_PARAMS;
// Java output puts the return type after the parameters, as in "java.lang.String.length()int",
// which is what the postfix bit asks for.
constexpr int java = DMGL_JAVA | DMGL_PARAMS | DMGL_RET_POSTFIX;

struct demangle_case {
  const char *mangled;
  int options;
  const char *expected;  // null: the name must fail
};

// The separate flag keeps a failure apart from an empty text, as both give an empty string. The
// text is copied so that the demangler's malloc'd buffer can be freed here; free accepts the null
// of a failure.
std::string demangled(const char *mangled, int options, bool *ok) {
  char *s = cplus_demangle_v3(mangled, options);
  *ok = s != nullptr;
  std::string r = s != nullptr ? s : "";
  std::free(s);
  return r;
}

// Substitutions are numbered in the order of parsing, and the name of a plain function is not one.
// In "_Z1fP1AS0_", S_ is A and S0_ is A*, giving f(A*, A*); "_Z1f1AS0_" has only one candidate, so
// S0_ must fail. A template function has its return type first: in "_Z1fIiEvT_" the v is the
// result and T_ the parameter, but a constructor such as "_ZN1AC2IiEET_" has none. Trailing text
// fails only when parameters are asked for: "_Z1fvX" gives f with options 0.
const demangle_case parser_cases[] = {
    // Encodings, nested names and qualifiers of member functions.
    {"_ZN1A1fEv", params, "A::f()"},
    {"_ZNK1A1fEv", params, "A::f() const"},
    {"_ZNK1A1fEv", 0, "A::f"},
    {"_ZNVK1A1fEi", params, "A::f(int) const volatile"},
    {"_ZNR1A1fEv", params, "A::f() &"},
    {"_ZNKO1A1fEv", params, "A::f() const &&"},
    {"_Z1fv", 0, "f"},
    {"_Z1fvX", 0, "f"},
    {"_ZN1AE", params, "A"},
    // Template functions have a return type; parameters refer to arguments.
    {"_Z1fIiEvT_", params, "void f<int>(int)"},
    {"_Z1fIiEvv", params, "void f<int>()"},
    {"_ZN1A1fIiEEvT_", params, "void A::f<int>(int)"},
    {"_ZN1AC2IiEET_", params, "A::A<int>(int)"},
    {"_Z1fIiEvT_S0_", params, "void f<int>(int, int)"},
    {"_ZSt3maxIiERKT_S2_S2_", params, "int const& std::max<int>(int const&, int const&)"},
    {"_ZNSt6vectorIiE9push_backERKi", params, "std::vector<int>::push_back(int const&)"},
    // Standard substitutions, simple and full.
    {"_ZSt4cout", params, "std::cout"},
    {"_ZNSs4sizeEv", params, "std::string::size()"},
    {"_ZNSs4sizeEv", params | DMGL_VERBOSE,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> "
     ">::size()"},
    {"_ZNSsC1Ev", params,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> "
     ">::basic_string()"},
    {"_ZNSaIcED1Ev", params, "std::allocator<char>::~allocator()"},
    {"_Z1fSi", params, "f(std::istream)"},
    // Substitution references.
    {"_Z1fP1AS0_", params, "f(A*, A*)"},
    {"_Z1fP1AS_", params, "f(A*, A)"},
    {"_Z1f1AS0_", params, nullptr},
    {"_Z1fS_", params, nullptr},
    {"_ZN1A1BE1CS0_", params, "A::B(C, C)"},
    {"_ZN1A1BE1CS1_", params, nullptr},
    // Anonymous namespaces, clones, tagged names.
    {"_ZN12_GLOBAL__N_11fEv", params, "(anonymous namespace)::f()"},
    {"_Z1fv.constprop.0", params, "f() [clone .constprop.0]"},
    {"_Z1fv.isra.0.1", params, "f() [clone .isra.0.1]"},
    {"_Z1fB5cxx11v", params, "f[abi:cxx11]()"},
    {"_ZN1AB3tagC2Ev", params, "A[abi:tag]::A()"},
    // Constructors and destructors.
    {"_ZN1AC1Ev", params, "A::A()"},
    {"_ZN1AC2Ev", params, "A::A()"},
    {"_ZN1AD0Ev", params, "A::~A()"},
    {"_ZN1AC9Ev", params, nullptr},
    {"_ZC1Ev", params, nullptr},
    // Operators.
    {"_ZN1AplERKS_", params, "A::operator+(A const&)"},
    {"_ZN1AnwEm", params, "A::operator new(unsigned long)"},
    {"_ZN1AdaEPv", params, "A::operator delete[](void*)"},
    {"_ZN1AcviEv", params, "A::operator int()"},
    {"_ZN1Av23fooEi", params, "A::operator foo(int)"},
    {"_Zli2_xPKc", params, "operator\"\" _x(char const*)"},
    {"_ZN1AixEi", params, "A::operator[](int)"},
    // Local names, default arguments, lambdas, unnamed types.
    {"_ZZ1fvE1x", params, "f()::x"},
    {"_ZZ1fvE1x_0", params, "f()::x"},
    {"_ZZ1fvEs", params, "f()::string literal"},
    {"_ZZ1fvEN1A1gEv", params, "f()::A::g()"},
    {"_ZZ1fvEd_1x", params, "f()::{default arg#1}::x"},
    {"_ZZ1fvENKUlvE_clEv", params, "f()::{lambda()#1}::operator()() const"},
    {"_ZZ1fvENKUliE0_clEi", params, "f()::{lambda(int)#2}::operator()(int) const"},
    {"_ZZ1fvENUt_1gEv", params, "f()::{unnamed type#1}::g()"},
    // Internal-linkage ('L') names: template arguments make a template, and
    // the name is a substitution candidate, as for any source name.
    {"_ZL3barv", params, "bar()"},
    {"_ZL3fooIjEvT_", params, "void foo<unsigned int>(unsigned int)"},
    {"_ZL1AIiEvS_", params, "void A<int>(A)"},
    {"_ZZL13write_paddingILc0EERN4llvm11raw_ostreamES2_jE5Chars", params,
     "llvm::raw_ostream& write_padding<(char)0>(llvm::raw_ostream&, unsigned int)::Chars"},
    // Special names.
    {"_ZTV1A", params, "vtable for A"},
    {"_ZTT1A", params, "VTT for A"},
    {"_ZTI1A", params, "typeinfo for A"},
    {"_ZTS1A", params, "typeinfo name for A"},
    {"_ZTF1A", params, "typeinfo fn for A"},
    {"_ZTJ1A", params, "java Class for A"},
    {"_ZTH1x", params, "TLS init function for x"},
    {"_ZTW1x", params, "TLS wrapper function for x"},
    {"_ZThn8_N1A1fEv", params, "non-virtual thunk to A::f()"},
    {"_ZTv0_n24_N1A1fEv", params, "virtual thunk to A::f()"},
    {"_ZTch0_h4_N1A1fEv", params, "covariant return thunk to A::f()"},
    {"_ZTC1B0_1A", params, "construction vtable for A-in-B"},
    {"_ZTC1Bn1_1A", params, nullptr},
    {"_ZGVZ1fvE1x", params, "guard variable for f()::x"},
    {"_ZGR1x0", params, "reference temporary #0 for x"},
    {"_ZGA1fv", params, "hidden alias for f()"},
    {"_ZGTt1fv", params, "transaction clone for f()"},
    {"_ZGTn1fv", params, "non-transaction clone for f()"},
    {"_ZGr5_a$Sb", params, "java resource a/b"},
    {"_ZGr8_a$_$$bc", params, "java resource a.$bc"},
    {"_ZGr3_a$x", params, nullptr},
    {"_ZTX1A", params, nullptr},
    {"_ZGX1A", params, nullptr},
    {"_GLOBAL__I_foo", params, "global constructors keyed to foo"},
    {"_GLOBAL__D__Z1fv", params, "global destructors keyed to f()"},
    {"_GLOBAL_.I._Z1fv", params, nullptr},
    {"_GLOBAL_$I_bar", params, "global constructors keyed to bar"},
    {"_GLOBAL__X_foo", params, nullptr},
    {"_GLOBAL__I_", params, nullptr},
    // Bare types need the types bit.
    {"i", params | DMGL_TYPES, "int"},
    {"PFivE", params | DMGL_TYPES, "int (*)()"},
    {"i", params, nullptr},
    // Names that fail.
    {"", params, nullptr},
    {"_Z", params, nullptr},
    {"_Z1", params, nullptr},
    {"_Z3fo", params, nullptr},
    {"_Z1fvX", params, nullptr},
    {"_Z1f.", params, nullptr},
    {"f", params, nullptr},
    {"_ZNE", params, nullptr},
    {"_Z1fk", params, nullptr},
    {"_Z1fDx", params, nullptr},
    {"_Z1fILi5EEvv_", params, nullptr},
    {"_Z1fLi", params, nullptr},
};

// Qualifiers show whether the printer attaches modifiers at the right level: in "_Z1fKPFvvE" the
// const belongs to the pointer and prints as (* const), in "_Z1fPKFvvE" it belongs to the function
// type and follows the parameters. Inside template arguments a greater-than expression gets an
// extra pair of parentheses, ((3)>(1)), so that it cannot be read as the end of the list. Literals
// print by type: 5 for int, 5u for unsigned, and a cast such as (char)65 where no suffix exists.
const demangle_case printer_cases[] = {
    // Pointers to functions and arrays, references to arrays.
    {"_Z1fPFivE", params, "f(int (*)())"},
    {"_Z1fPFPFivEcE", params, "f(int (*(*)(char))())"},
    {"_Z1fRA10_i", params, "f(int (&) [10])"},
    {"_Z1fPA10_i", params, "f(int (*) [10])"},
    {"_Z1fRA2_A3_i", params, "f(int (&) [2][3])"},
    {"_Z1fA_i", params, "f(int [])"},
    {"_Z1fPKA3_i", params, "f(int const (*) [3])"},
    {"_Z1fRFviE", params, "f(void (&)(int))"},
    {"_Z1fKPFvvE", params, "f(void (* const)())"},
    {"_Z1fPKFvvE", params, "f(void (*)() const)"},
    // Pointers to members.
    {"_Z1fM1AFivE", params, "f(int (A::*)())"},
    {"_Z1fM1AKFivE", params, "f(int (A::*)() const)"},
    {"_Z1fM1Ai", params, "f(int A::*)"},
    {"_Z1fM1AKFvvRE", params, "f(void (A::*)() const &)"},
    {"_Z1fIiEvPAstT__i", params, "void f<int>(int (*) [sizeof (int)])"},
    // Qualifiers and other modifiers.
    {"_Z1fPKc", params, "f(char const*)"},
    {"_Z1fPVKi", params, "f(int const volatile*)"},
    {"_Z1fPri", params, "f(int restrict*)"},
    {"_Z1fOi", params, "f(int&&)"},
    {"_Z1fU3fooi", params, "f(int foo)"},
    {"_Z1fDv4_f", params, "f(float __vector(4))"},
    {"_Z1fu3foo", params, "f(foo)"},
    {"_Z1fDnDsDi", params, "f(decltype(nullptr), char16_t, char32_t)"},
    {"_Z1fz", params, "f(...)"},
    {"_Z1fDF16i15s", params, "f(_Sat _Accum)"},
    {"_Z1fDFs0n", params, "f(short _Fract)"},
    // Templates: blanks between angle brackets, return types, options.
    {"_Z1f1AI1BIiEE", params, "f(A<B<int> >)"},
    {"_Z1fIiEvv", params | DMGL_RET_DROP, "f<int>()"},
    {"_Z1fIiEvv", params | DMGL_RET_POSTFIX, "f<int>()void"},
    {"_Z1fIiEPFivEv", params, "int (*f<int>())()"},
    {"_Z1fIiEvPFT_vE", params, "void f<int>(int (*)())"},
    // Reference collapsing through template arguments.
    {"_Z1fIRiEvOT_", params, "void f<int&>(int&)"},
    {"_Z1fIOiEvRT_", params, "void f<int&&>(int&)"},
    {"_Z1fIOiEvOT_", params, "void f<int&&>(int&&)"},
    // Packs: expanded, empty (with its separator taken back).
    {"_Z1fIJicEEvDpT_", params, "void f<int, char>(int, char)"},
    {"_Z1fIiJEEvT_DpT0_", params, "void f<int>(int)"},
    {"_Z1fIJEEvDpT_", params, "void f<>()"},
    {"_Z1fI1AIiEJEEvv", params, "void f<A<int> >()"},
    {"_Z1fIJiEEvDpPT_", params, "void f<int>(int*)"},
    {"_Z1fIJicEEvDpDv4_T_", params, "void f<int, char>(int __vector(4), char __vector(4))"},
    // A separator before an empty pack stays when something follows it.
    {"_Z1fIiJEEvT_DpT0_T_", params, "void f<int>(int, , int)"},
    // Literals.
    {"_Z1fILi5EEvv", params, "void f<5>()"},
    {"_Z1fILin5EEvv", params, "void f<-5>()"},
    {"_Z1fILj5EEvv", params, "void f<5u>()"},
    {"_Z1fILl5EEvv", params, "void f<5l>()"},
    {"_Z1fILm5EEvv", params, "void f<5ul>()"},
    {"_Z1fILx5EEvv", params, "void f<5ll>()"},
    {"_Z1fILy5EEvv", params, "void f<5ull>()"},
    {"_Z1fILb1EEvv", params, "void f<true>()"},
    {"_Z1fILb0EEvv", params, "void f<false>()"},
    {"_Z1fILc65EEvv", params, "void f<(char)65>()"},
    {"_Z1fILdn1EEvv", params, "void f<(double)-[1]>()"},
    {"_Z1fIL_Z1gEEvv", params, "void f<g>()"},
    // Expressions.
    {"_Z1fILi3EEvP1AIXplT_Li1EEE", params, "void f<3>(A<(3)+(1)>*)"},
    {"_Z1fILi3EEvP1AIXgtT_Li1EEE", params, "void f<3>(A<((3)>(1))>*)"},
    {"_Z1fILi3EEvP1AIXngT_EE", params, "void f<3>(A<-(3)>*)"},
    {"_Z1fILi3EEvP1AIXppT_EE", params, "void f<3>(A<(3)++>*)"},
    {"_Z1fILi3EEvP1AIXpp_T_EE", params, "void f<3>(A<++(3)>*)"},
    {"_Z1fILi3EEvP1AIXquT_Li1ELi2EEE", params, "void f<3>(A<(3)?1 : 2>*)"},
    {"_Z1fILi3EEvP1AIXcviT_EE", params, "void f<3>(A<(int)(3)>*)"},
    {"_Z1fILi3EEvP1AIXsciT_EE", params, "void f<3>(A<static_cast<int>(3)>*)"},
    {"_Z1fIiEvP1AIXstT_EE", params, "void f<int>(A<sizeof (int)>*)"},
    {"_Z1fIiEvP1AIXsrT_1xEE", params, "void f<int>(A<int::x>*)"},
    {"_Z1fIiEvP1AIXilLi1EEEE", params, "void f<int>(A<{1}>*)"},
    {"_Z1fIiEvP1AIXtrEE", params, "void f<int>(A<throw>*)"},
    {"_Z1fIiEvP1AIXadL_ZN1B1gEvEEE", params, "void f<int>(A<&B::g>*)"},
    {"_Z1fIiEvP1AIXixT_Li0EEE", params, "void f<int>(A<(int)[0]>*)"},
    {"_Z1fIiEDTcl1gfp_EET_", params, "decltype (g({parm#1})) f<int>(int)"},
    {"_Z1fIiEDTcl1gfpTEEv", params, "decltype (g(this)) f<int>()"},
    {"_Z1fIiEDTdtfp_1xET_", params, "decltype ({parm#1}.x) f<int>(int)"},
    {"_Z1fIiEDTnw_T_EEv", params, "decltype (new int) f<int>()"},
    {"_Z1fIJiEEvDTspfp_E", params, "void f<int>(decltype ({parm#1}...))"},
    // Java spelling.
    {"_ZN4java4lang6String6lengthEJiv", java, "java.lang.String.length()int"},
    {"_ZN4java4lang6Object6equalsEJbPS1_", java, "java.lang.Object.equals(java.lang.Object)boolean"},
    {"_Z1fP6JArrayIiE", java, "f(int[])"},
    {"_ZN1A8a__U41_bEv", java, "A.aAb()"},
    {"_ZN1A6delete$Ev", java, "A.delete()"},
    {"_Z1fcwx", java, "f(byte, char, long)"},
};

// Works through the whole table with non-fatal checks, so one wrong row does not hide the others.
// Each message carries the mangled name, because the rows share the same source line.
void expect_cases(const demangle_case *cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const demangle_case &c = cases[i];
    bool ok;
    std::string got = demangled(c.mangled, c.options, &ok);
    if (c.expected == nullptr)
      EXPECT_FALSE(ok) << c.mangled << " gave " << got;
    else
      EXPECT_TRUE(ok && got == c.expected)
          << c.mangled << " (options " << c.options << ") gave " << (ok ? got : std::string("failure"))
          << ", expected " << c.expected;
  }
}

TEST(CpDemangle, ParserProductions) {
  expect_cases(parser_cases, std::size(parser_cases));
}

TEST(CpDemangle, PrinterForms) {
  expect_cases(printer_cases, std::size(printer_cases));
}

// This entry point takes no options and must give the same text as the Java option set above. The
// refusal of "_Z1fvX" shows that it also asks for parameters, since trailing text is accepted
// without them.
TEST(CpDemangle, JavaEntryPoint) {
  char *s = java_demangle_v3("_ZN4java4lang6String6lengthEJiv");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "java.lang.String.length()int");
  std::free(s);
  EXPECT_EQ(java_demangle_v3("_Z1fvX"), nullptr);
}

// The answers are kinds and not mere truth values. Constructors C1, C2 and C3 give 1, 2 and 3,
// while destructors are shifted by one: D0 gives 1, D1 gives 2 and D2 gives 3, which leaves 0 for
// "no". The queries look inside local names and templates, and text after a valid name does not
// matter to them, as the row ending in "junk" shows.
TEST(CpDemangle, ConstructorAndDestructorQueries) {
  struct {
    const char *name;
    int ctor;
    int dtor;
  } cases[] = {
      {"_ZN1AC1Ev", 1, 0}, {"_ZN1AC2Ev", 2, 0},     {"_ZN1AC3Ev", 3, 0},  {"_ZN1AD0Ev", 0, 1},
      {"_ZN1AD2Ev", 0, 3}, {"_ZN1AC2IiEET_", 2, 0}, {"_ZNK1AD1Ev", 0, 2}, {"_ZZ1fvEN1AC1Ev", 1, 0},
      {"_Z1fv", 0, 0},     {"_ZN1A1fEv", 0, 0},     {"garbage", 0, 0},    {"_ZN1AC2Evjunk", 2, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(is_gnu_v3_mangled_ctor(c.name), c.ctor) << c.name;
    EXPECT_EQ(is_gnu_v3_mangled_dtor(c.name), c.dtor) << c.name;
  }
}

// The text of a name that doubles with each level through substitutions:
// level 0 is b<a, a>, level j is b<level j-1, level j-1>.
std::string doubling_name(int levels) {
  // Spells a reference to the substitution with this index. Index 0 is S_, and from then on the
  // number is one less than the index, in base 36 with upper-case letters: index 1 is S0_, index
  // 12 is SB_, index 37 is S10_.
  auto ref = [](int index) {
    if (index == 0) return std::string("S_");
    std::string digits;
    // The exit test sits at the end of the body so that the value 0 still yields a digit. Digits
    // come out lowest first and are therefore inserted at the front.
    for (int v = index - 1;; v /= 36) {
      int d = v % 36;
      digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
      if (v < 36) break;
    }
    return "S" + digits + "_";
  };
  // Substitutions: 0 b, 1 a, 2 b<a, a>, then one per level.
  std::string s = "_Z1f1bI1aS0_E";
  // Each level adds one more parameter, b applied twice to the level before it. Level 1 appends
  // S_IS1_S1_E, where S1_ is b<a, a>. The name grows by a few characters per level while the text
  // of that level doubles.
  for (int j = 1; j <= levels; ++j) s += "S_I" + ref(1 + j) + ref(1 + j) + "E";
  return s;
}

// Builds the same text without the demangler. Every level is a parameter of its own, so all of
// them are collected in all. From level 1 on an argument ends in an angle bracket and needs a
// blank before the closing one: b<b<a, a>, b<a, a> >.
std::string doubling_text(int levels) {
  std::string t = "b<a, a>";
  std::string all = t;
  for (int j = 1; j <= levels; ++j) {
    t = "b<" + t + ", " + t + " >";
    all += ", " + t;
  }
  return "f(" + all + ")";
}

// The full text has 1624 characters here, so a limit meant for runaway output must not cut in at
// this size.
TEST(CpDemangle, SubstitutionsOfModestSizePrintInFull) {
  bool ok;
  std::string got = demangled(doubling_name(6).c_str(), params, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(got, doubling_text(6));
}

// At 60 levels the last parameter alone would hold 2^60 copies of b<a, a>. The demangler must
// notice this and give up, as neither the memory nor the time for it exists. Five seconds is a
// loose bound that leaves room for slow or instrumented builds.
TEST(CpDemangle, ExponentialSubstitutionFailsQuickly) {
  std::string name = doubling_name(60);
  auto start = std::chrono::steady_clock::now();
  char *s = cplus_demangle_v3(name.c_str(), params);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(s, nullptr);
  std::free(s);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 5000);
}

// A pack expansion whose pattern holds a shared subtree reached 2^levels
// times before the (empty) pack: the search prints nothing while it runs.
std::string pack_search_name(int levels) {
  std::string d = "1a";
  for (int j = 1; j <= levels; ++j) {
    std::string digits;
    for (int v = j;; v /= 36) {
      int k = v % 36;
      digits.insert(digits.begin(), static_cast<char>(k < 10 ? '0' + k : 'A' + k - 10));
      if (v < 36) break;
    }
    d = "S0_I" + d + "S" + digits + "_E";
  }
  // The template argument list holds an empty pack, and T_ refers to it. It comes last in the
  // pattern, so a search from left to right passes through the whole shared subtree before it
  // finds the pack.
  return "_Z1fIJEEvDp1bI" + d + "T_E";
}

TEST(CpDemangle, ExponentialPackSearchFailsQuickly) {
  bool ok;
  // The pack is empty, so the pattern is not printed at all and the parameter list stays empty.
  // Four levels show that the name is well formed, which means that the failure at 60 levels comes
  // from its size.
  EXPECT_EQ(demangled(pack_search_name(4).c_str(), params, &ok), "void f<>()");
  EXPECT_TRUE(ok);
  auto start = std::chrono::steady_clock::now();
  // A limit on the output length cannot help here, because nothing is printed during the search.
  // The steps of the search itself have to be limited.
  demangled(pack_search_name(60).c_str(), params, &ok);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(ok);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 5000);
}

TEST(CpDemangle, CallbackReceivesPiecesOfAtMost255Characters) {
  struct collected {
    std::string text;
    int pieces = 0;
    bool too_long = false;
  } c;
  // It captures nothing, so that it converts to the plain function pointer the C interface takes.
  // The collecting object travels through the opaque pointer instead.
  auto callback = [](const char *s, std::size_t len, void *opaque) {
    auto *out = static_cast<collected *>(opaque);
    out->text.append(s, len);
    ++out->pieces;
    // Besides the length, each piece must be followed by a terminating zero, so that a callback
    // may treat it as a C string.
    if (len > 255 || s[len] != '\0') out->too_long = true;
  };
  // Five levels give 796 characters, more than three full pieces of 255, so the text has to arrive
  // in several calls.
  std::string name = doubling_name(5);
  ASSERT_EQ(cplus_demangle_v3_callback(name.c_str(), params, callback, &c), 1);
  EXPECT_EQ(c.text, doubling_text(5));
  EXPECT_GT(c.pieces, 1);
  EXPECT_FALSE(c.too_long);
  // The results in c are checked before this call, so whatever the failing name might add to them
  // has no effect on the test.
  EXPECT_EQ(cplus_demangle_v3_callback("_Z1fvX", params, callback, &c), 0);
}

// Parses NAME with pools of its own and prints it through the string entry.
TEST(CpDemangle, PrintIntoStringWithEstimate) {
  const char *name = "_Z1fv";
  std::size_t len = std::strlen(name);
  d_info di;
  // The pool sizes follow from the length of the name alone. Five characters give ten components,
  // two for each, and five substitutions, one for each.
  cplus_demangle_init_info(name, params, len, &di);
  EXPECT_EQ(di.num_comps, 10);
  EXPECT_EQ(di.num_subs, 5);
  // The tree returned by the parser lives in these vectors, so they must stay in place, unchanged
  // in size, until the printing is done.
  std::vector<demangle_component> comps(di.num_comps);
  std::vector<demangle_component *> subs(di.num_subs);
  di.comps = comps.data();
  di.subs = subs.data();
  demangle_component *dc = cplus_demangle_mangled_name(&di, 1);
  ASSERT_NE(dc, nullptr);
  // Set to a value that neither call below is expected to return, so that a size left unwritten
  // shows up.
  std::size_t alc = 99;
  char *s = cplus_demangle_print(params, dc, 10, &alc);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "f()");
  // The estimate was 10 and the result is 16, so alc reports the buffer and not the text, which
  // has only three characters.
  EXPECT_EQ(alc, 16u);
  std::free(s);
  alc = 99;
  // A null tree is a failure to print: no string comes back and the size must be set to zero.
  EXPECT_EQ(cplus_demangle_print(params, nullptr, 0, &alc), nullptr);
  EXPECT_EQ(alc, 0u);
}

TEST(CpDemangle, FillersRejectBadArguments) {
  demangle_component c, n;
  // This one has to succeed, since the later calls use n as their operand. Their refusals must
  // come from the argument under test and not from a bad name.
  ASSERT_EQ(cplus_demangle_fill_name(&n, "x", 1), 1);
  EXPECT_EQ(cplus_demangle_fill_name(&c, "x", 0), 0);
  EXPECT_EQ(cplus_demangle_fill_name(nullptr, "x", 1), 0);
  EXPECT_EQ(cplus_demangle_fill_name(&c, nullptr, 1), 0);
  // The number of operands may not be negative; with 2 the same call goes through.
  EXPECT_EQ(cplus_demangle_fill_extended_operator(&c, -1, &n), 0);
  EXPECT_EQ(cplus_demangle_fill_extended_operator(&c, 2, &n), 1);
  // The casts produce kinds outside the range that the fillers accept. For destructors 0 is also
  // the answer of the query function for "not a destructor", so it must not be taken as a kind.
  EXPECT_EQ(cplus_demangle_fill_ctor(&c, static_cast<gnu_v3_ctor_kinds>(5), &n), 0);
  EXPECT_EQ(cplus_demangle_fill_ctor(&c, gnu_v3_object_ctor_group, &n), 1);
  EXPECT_EQ(cplus_demangle_fill_dtor(&c, static_cast<gnu_v3_dtor_kinds>(0), &n), 0);
  EXPECT_EQ(cplus_demangle_fill_dtor(&c, gnu_v3_deleting_dtor, nullptr), 0);
}

// Runs the demangler over NAME held in a block of exactly its size, so that
// a read past the end shows under the address sanitizer.
void demangle_exact(const std::string &name) {
  // The block is one byte longer than the name, for the terminating zero. A std::string may keep
  // spare room behind its text, where a short overrun would go unnoticed.
  std::unique_ptr<char[]> block(new char[name.size() + 1]);
  std::memcpy(block.get(), name.c_str(), name.size() + 1);
  const int option_sets[] = {0, params, params | DMGL_TYPES, java, params | DMGL_VERBOSE | DMGL_RET_DROP};
  // The texts are thrown away, because only the memory accesses matter here. Many of the names
  // fail and return null, which free ignores.
  for (int options : option_sets) std::free(cplus_demangle_v3(block.get(), options));
  is_gnu_v3_mangled_ctor(block.get());
  is_gnu_v3_mangled_dtor(block.get());
}

// Prefixes run from the empty string to the full name, so each parser production is cut off at
// every possible place. Rows that are expected to fail are included as well, since a refused name
// must be read just as carefully.
TEST(CpDemangle, EveryPrefixOfEveryNameIsSafe) {
  std::vector<const demangle_case *> all;
  for (const auto &c : parser_cases) all.push_back(&c);
  for (const auto &c : printer_cases) all.push_back(&c);
  for (const demangle_case *c : all) {
    std::string name = c->mangled;
    for (std::size_t n = 0; n <= name.size(); ++n) demangle_exact(name.substr(0, n));
  }
}

TEST(CpDemangle, RandomNamesAreSafe) {
  // Letters, digits and signs that mangled names use, so that random strings get past the first
  // characters and deep into the parser more often than arbitrary bytes would.
  static const char alphabet[] = "_ZNEISTKVrOPRLXJDpsfilv0123456789CAMFadtnwcmeqxyzbjB.$";
  // A fixed seed makes a failing name come up again in the next run.
  std::mt19937 rng(12345);
  // Both bounds are inclusive and sizeof counts the terminating zero, so the last real character
  // is at sizeof minus 2.
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
  std::uniform_int_distribution<int> length(0, 40);
  for (int i = 0; i < 20000; ++i) {
    std::string s = "_Z";
    int n = length(rng);
    for (int k = 0; k < n; ++k) s += alphabet[pick(rng)];
    demangle_exact(s);
  }
}

// The counterpart of the nesting test below: 5000 parameters are wide but not deep, and the 25001
// characters of text must come out whole. A limit on recursion must therefore not count the length
// of a list as depth.
TEST(CpDemangle, LongListsPrintInFull) {
  std::string name = "_Z1f" + std::string(5000, 'i');
  std::string text = "f(int";
  for (int i = 1; i < 5000; ++i) text += ", int";
  text += ")";
  bool ok;
  EXPECT_EQ(demangled(name.c_str(), params, &ok), text);
  EXPECT_TRUE(ok);
}

TEST(CpDemangle, DeepNestingFailsWithoutExhaustingTheStack) {
  // Each P nests one level deeper, so 100000 of them would overrun the stack if the parser or the
  // printer simply recursed. The name is well formed, and the failure must come from a limit on
  // the depth.
  std::string name = "_Z1f" + std::string(100000, 'P') + "i";
  bool ok;
  demangled(name.c_str(), params, &ok);
  EXPECT_FALSE(ok);
  std::string templates = "_Z1f";
  // Each round opens another template argument list inside the previous one. None of them is
  // closed, so the name is refused at any depth; what counts is that the parser returns at all.
  for (int i = 0; i < 20000; ++i) templates += "1AI";
  demangled(templates.c_str(), params, &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
