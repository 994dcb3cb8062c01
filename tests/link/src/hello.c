/* A program linked against the C library: a formatted line and an exit
   status. */
#include <stdio.h>

int main(int argc, char **argv) {
  printf("hello from %s with %d argument%s, %.2f\n", "kixlink", argc - 1, argc == 2 ? "" : "s", 2.5);
  return 3;
}
