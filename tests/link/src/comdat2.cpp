/*
 * Uses both shared functions from a second object; from_other(6) gives 12 + 18 = 30.
 */
#include "twice.h"

int from_other(int x) {
  return twice(x) + thrice(x);
}
