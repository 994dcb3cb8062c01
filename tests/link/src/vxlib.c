/* A VxWorks shared object of our own: two functions an executable calls. */
int vx_base = 5;
int vx_add(int x) { return x + vx_base; }
int vx_twice(int x) { return 2 * x; }
