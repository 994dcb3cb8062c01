/* The other copies of mergemain.c's string. */
const char *merged_tail(void) { return "merges strings"; }
const char *merged_again(void) { return "kixlink merges strings"; }
