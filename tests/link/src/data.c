/* Fills big_array so that element i holds i * i; main.c prints element 7, 49. */
#define SQ(i) ((i) * (i))
#define ROW(i) SQ(i), SQ(i + 1), SQ(i + 2), SQ(i + 3), SQ(i + 4), SQ(i + 5), SQ(i + 6), SQ(i + 7), SQ(i + 8), SQ(i + 9)
int big_array[100] = {ROW(0), ROW(10), ROW(20), ROW(30), ROW(40), ROW(50), ROW(60), ROW(70), ROW(80), ROW(90)};
int small_value = 11;
