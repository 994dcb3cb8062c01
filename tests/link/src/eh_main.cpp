// An exception thrown in another object, two calls down, and caught here.
#include <cstdio>
#include <stdexcept>

void thrower(int);

[[gnu::noinline]] int middle(int x) {
  thrower(x);
  return 1;
}

int main(int argc, char **) {
  try {
    middle(argc);
  } catch (const std::exception &e) {
    std::printf("caught %s\n", e.what());
    return 0;
  }
  std::printf("not thrown\n");
  return 1;
}
