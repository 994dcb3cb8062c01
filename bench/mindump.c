/* The benchmark's yardstick dumper: the ordinary hex dump layout (16 bytes
   a line in groups of two, offsets from 0, no options) written from a
   digit table into a large buffer, for comparison with hexpeek. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static unsigned char in[1 << 16];
static char out[1 << 20];

int main(int argc, char **argv) {
  static const char hex[] = "0123456789abcdef";
  int fd = argc > 1 ? open(argv[1], O_RDONLY) : 0;
  if (fd < 0) return 2;
  unsigned long offset = 0;
  size_t used = 0, have = 0, pos = 0;
  for (;;) {
    if (have - pos < 16) {
      memmove(in, in + pos, have - pos);
      have -= pos;
      pos = 0;
      ssize_t n;
      while (have < 16 && (n = read(fd, in + have, sizeof in - have)) > 0) have += n;
      if (have == 0) break;
    }
    size_t count = have - pos < 16 ? have - pos : 16;
    const unsigned char *b = in + pos;
    char line[80];
    int digits = 7;
    while (digits < 16 && (offset >> (4 * digits)) != 0) digits++;
    for (int i = 0; i < digits; i++) line[i] = hex[(offset >> (4 * (digits - 1 - i))) & 15];
    line[digits] = ':';
    memset(line + digits + 1, ' ', sizeof line - digits - 1);
    for (size_t i = 0; i < count; i++) {
      char *d = line + 9 + (5 * i) / 2;
      d[0] = hex[b[i] >> 4];
      d[1] = hex[b[i] & 15];
      line[50 + i] = b[i] >= 0x20 && b[i] <= 0x7e ? b[i] : '.';
    }
    line[50 + count] = '\n';
    if (used + 67 > sizeof out) {
      fwrite(out, 1, used, stdout);
      used = 0;
    }
    memcpy(out + used, line, 51 + count);
    used += 51 + count;
    offset += count;
    pos += count;
    if (count < 16) break;
  }
  fwrite(out, 1, used, stdout);
  return 0;
}
