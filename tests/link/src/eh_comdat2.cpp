/*
 * Run without arguments, prints 2 + 3 = 5, then one(11) throws and main returns 0.
 */
#include <cstdio>

#include "eh_inline.h"

int one(int);

int main(int argc, char **) {
  try {
    std::printf("%d\n", twice_or_throw(argc) + one(argc));
    one(argc + 10);
  } catch (const std::exception &e) {
    std::printf("caught %s\n", e.what());
    return 0;
  }
  return 1;
}
