/* The library ends the process with _exit(1) on an internal error.  Linked
   with --wrap=_exit, every fuzz program turns that into abort(), so that the
   engine sees a crash and keeps the input instead of stopping silently. */
#include <stdlib.h>

void __wrap__exit(int status) {
  (void)status;
  abort();
}
