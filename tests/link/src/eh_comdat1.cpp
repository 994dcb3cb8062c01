/*
 * Adds one to the shared inline's result; its exception passes through uncaught.
 */
#include "eh_inline.h"

int one(int x) {
  return twice_or_throw(x) + 1;
}
