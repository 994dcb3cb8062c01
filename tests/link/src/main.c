/* Calls across objects, large and small data, a common, weak symbols,
   an archive member and a local-label-heavy assembler function. */
#include "sys.h"

extern int add3(int a, int b, int c);
extern int big_array[100];
extern int small_value;
extern void bump(void);
extern int pick(void);
extern int maybe(void) __attribute__((weak));
extern int extra_value(void);
extern int count_labels(void);
int shared_common;

int main(void) {
  bump();
  put_text("add=");
  put_number(add3(1, 2, 3));
  put_text(" square=");
  put_number(big_array[7]);
  put_text(" small=");
  put_number(small_value);
  put_text(" common=");
  put_number(shared_common);
  put_text(" pick=");
  put_number(pick());
  put_text(maybe ? " weak=some" : " weak=none");
  put_text(" extra=");
  put_number(extra_value());
  put_text(" labels=");
  put_number(count_labels());
  put_text("\n");
  return 0;
}
