/*
 * Prints twice=8 thrice=15 other=30, the last from comdat2.cpp's copies of the same functions.
 */
#include "sys.h"
#include "twice.h"

extern "C" int main() {
  put_text("twice=");
  put_number(twice(4));
  put_text(" thrice=");
  put_number(thrice(5));
  put_text(" other=");
  put_number(from_other(6));
  put_text("\n");
  return 0;
}
