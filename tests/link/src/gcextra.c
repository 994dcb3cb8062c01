/* Nothing refers to these: section garbage collection removes them. */
int gc_unused_function(int x) { return x * 99; }
int gc_unused_data = 5;
