/* Position-independent code called from non-PIC code of the same program. */
int pic_counter;
int pic_twice(int x) {
  ++pic_counter;
  return 2 * x;
}
