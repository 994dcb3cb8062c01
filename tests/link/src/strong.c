/* Ordinary definition of pick, which wins over weak.c's when both are linked. */
int pick(void) { return 2; }
