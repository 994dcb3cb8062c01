/* The fixed object the link fuzz target links each input with: code that
   calls out and is called, initialised, read-only and common data, so that
   the input's symbols meet definitions, references and commons. */
extern int fuzz_input_value;
extern int fuzz_input_function(int);
int fixed_counter = 1;
int fixed_common;
static const char fixed_text[] = "fixed";

int fixed_function(int x) {
  return fuzz_input_function(x) + fixed_counter + fixed_common + fuzz_input_value + fixed_text[x & 3];
}
