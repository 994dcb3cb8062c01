// An inline function that throws: each object that uses it carries a copy
// (with its call-frame entry) in a group of its own, and the link keeps one.
#include <stdexcept>

inline int twice_or_throw(int x) {
  if (x > 5) throw std::runtime_error("big");
  return 2 * x;
}
