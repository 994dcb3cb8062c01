/* Shares shared_common with main.c, which prints 5 after one bump. */
int shared_common;
int add3(int a, int b, int c) { return a + b + c; }
void bump(void) { shared_common += 5; }
