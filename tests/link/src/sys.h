/* System calls and number printing for programs linked without a C library. */
#ifndef LINK_TEST_SYS_H
#define LINK_TEST_SYS_H

#if _MIPS_SIM == _ABI64
#define SYS_write 5001
#define SYS_exit 5058
#else
#define SYS_write 4004
#define SYS_exit 4001
#endif

/* The kernel takes the call number in $2 and the arguments in $4 to $6, and overwrites $7, hence
   a3 as an output. */
static inline long sys_call3(long n, long a, long b, long c) {
  register long v0 __asm__("$2") = n;
  register long a0 __asm__("$4") = a;
  register long a1 __asm__("$5") = b;
  register long a2 __asm__("$6") = c;
  register long a3 __asm__("$7");
  __asm__ volatile("syscall"
                   : "+r"(v0), "=r"(a3)
                   : "r"(a0), "r"(a1), "r"(a2)
                   : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi",
                     "lo", "memory");
  return v0;
}

static inline void put_text(const char *s) {
  long n = 0;
  while (s[n] != 0) ++n;
  sys_call3(SYS_write, 1, (long)s, n);
}

/* Digits are filled in backwards from the end of buf; the do loop makes zero print "0". Negating
   as unsigned keeps the most negative long from overflowing, and its 19 digits, sign and
   terminator fit in 24 bytes. */
static inline void put_number(long v) {
  char buf[24];
  int i = sizeof buf;
  buf[--i] = 0;
  int neg = v < 0;
  unsigned long u = neg ? -(unsigned long)v : (unsigned long)v;
  do {
    buf[--i] = (char)('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (neg) buf[--i] = '-';
  put_text(buf + i);
}

#endif
