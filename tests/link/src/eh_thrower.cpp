/*
 * Throws for a positive x, as argc normally is; otherwise returns quietly.
 */
#include <stdexcept>

[[gnu::noinline]] void thrower(int x) {
  if (x > 0) throw std::runtime_error("boom");
}
