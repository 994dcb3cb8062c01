/* Defines a function returning 7 that none of the programs here calls. */
int unused_member_function(void) { return 7; }
