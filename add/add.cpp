// Adding two integers with 32-bit wrap-around.
#include <cstdint>

// Done in unsigned arithmetic so that it never overflows a signed int.
int add(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
