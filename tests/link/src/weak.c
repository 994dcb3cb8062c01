/* Fallback pick, giving 1 unless an ordinary definition such as strong.c's is linked. */
__attribute__((weak)) int pick(void) { return 1; }
