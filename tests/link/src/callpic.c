/* Non-PIC code calling a PIC function of the same program (through a stub
   that sets up its $t9) and a C library function (through the PLT). */
#include <stdio.h>

int pic_twice(int x);
extern int pic_counter;

int main(void) {
  int v = pic_twice(21);
  printf("pic_twice: %d after %d call\n", v, pic_counter);
  return 0;
}
