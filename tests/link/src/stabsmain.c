/* Calls the two functions that link_test.py writes with stabs. */
#include "sys.h"

extern int stabs_answer(void);
extern int stabs_other(void);

int main(void) {
  put_text("stabs ");
  put_number(stabs_answer());
  put_text(" ");
  put_number(stabs_other());
  put_text("\n");
  return 0;
}
