/* Calls into the shared object and reads its data directly. */
#include <stdio.h>

extern int foo_counter;
int foo_add(int x);
int foo_calls(void);

int main(void) {
  int a = foo_add(1);
  int b = foo_add(2);
  printf("foo_add: %d %d counter=%d calls=%d\n", a, b, foo_counter, foo_calls());
  return 0;
}
