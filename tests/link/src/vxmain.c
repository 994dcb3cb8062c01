/* A VxWorks executable calling the shared object through its PLT. */
int vx_add(int x);
int vx_twice(int x);
int main(void) { return vx_add(3) + vx_twice(4); }
