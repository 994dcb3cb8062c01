// The add program: adds its two decimal operands and prints the sum.
#include <cstdio>
#include <cstdlib>
int add(int a, int b);
int main(int argc, char **argv) {
  if (argc != 3) {
    std::puts("Usage: add a b");
    return 0;
  }
  int a = static_cast<int>(std::strtol(argv[1], nullptr, 10));
  int b = static_cast<int>(std::strtol(argv[2], nullptr, 10));
  std::printf("%d + %d = %d\n", a, b, add(a, b));
  return 0;
}
