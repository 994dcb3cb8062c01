// The demangler: the first byte picks the style and the extra options, the
// rest is the name.  Each name is demangled with and without parameters.
#include <demangle.h>

#include <cstdlib>
#include <string>

namespace {

const int styles[] = {DMGL_AUTO, DMGL_GNU,    DMGL_LUCID, DMGL_ARM, DMGL_HP,
                      DMGL_EDG,  DMGL_GNU_V3, DMGL_JAVA,  DMGL_GNAT};
constexpr int style_count = sizeof styles / sizeof styles[0];

// Options the upper part of the first byte adds.
const int extras[] = {
    0, DMGL_TYPES, DMGL_VERBOSE, DMGL_RET_POSTFIX, DMGL_RET_DROP, DMGL_TYPES | DMGL_VERBOSE};
constexpr int extra_count = sizeof extras / sizeof extras[0];

void drop(char *text) {
  std::free(text);
}

void count_text(const char *, std::size_t, void *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const int style = styles[data[0] % style_count];
  const int extra = extras[(data[0] / style_count) % extra_count];
  // The name ends at its first NUL, as a symbol name does.
  const std::string name(reinterpret_cast<const char *>(data + 1), size - 1);
  const char *mangled = name.c_str();
  for (int params : {DMGL_PARAMS | DMGL_ANSI, 0}) {
    drop(cplus_demangle(mangled, style | params | extra));
    if (style == DMGL_GNU_V3 || style == DMGL_AUTO) {
      drop(cplus_demangle_v3(mangled, params | extra));
      cplus_demangle_v3_callback(mangled, params | extra, count_text, nullptr);
    }
    if (style == DMGL_GNAT) drop(ada_demangle(mangled, params | extra));
  }
  if (style == DMGL_JAVA) drop(java_demangle_v3(mangled));
  if (style == DMGL_GNU_V3) {
    is_gnu_v3_mangled_ctor(mangled);
    is_gnu_v3_mangled_dtor(mangled);
  }
  return 0;
}
