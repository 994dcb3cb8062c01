#include <cstdio>
int main() { std::fputs("symlist: not built yet\n", stderr); return 1; }
