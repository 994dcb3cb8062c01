/* A VxWorks shared object calling a function of another shared object. */
int vx_twice(int x);
int vx_call(int x) { return vx_twice(x) + 1; }
