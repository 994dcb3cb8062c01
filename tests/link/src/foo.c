/* A shared object of our own: a function, a counter it changes, and a
   symbol the version script keeps local. */
int foo_counter = 10;
static int calls;

int foo_hidden_helper(int x) { return x * 2; }

int foo_add(int x) {
  ++calls;
  return foo_hidden_helper(x) + foo_counter++;
}

int foo_calls(void) { return calls; }
