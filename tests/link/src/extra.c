/* Supplies the 42 that main.c prints after "extra=", from its own object. */
int extra_value(void) { return 42; }
