/* A string that mergestr.c repeats whole and as a tail: the link keeps one
   copy and every reference finds its part of it. */
#include "sys.h"

extern const char *merged_tail(void);
extern const char *merged_again(void);

int main(void) {
  put_text("kixlink merges strings");
  put_text(" [");
  put_text(merged_tail());
  put_text("] [");
  put_text(merged_again());
  put_text("]\n");
  return 0;
}
