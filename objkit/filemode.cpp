// The ten-character mode text of a file: its type and its permissions.

#include <sys/stat.h>

#include "bucomm.h"

namespace {

char file_type_letter(unsigned long mode) {
  if (S_ISDIR(mode)) return 'd';
  if (S_ISLNK(mode)) return 'l';
  if (S_ISBLK(mode)) return 'b';
  if (S_ISCHR(mode)) return 'c';
  if (S_ISSOCK(mode)) return 's';
  if (S_ISFIFO(mode)) return 'p';
  return '-';
}

// One "rwx" triple, starting at BITS' read bit.  A special bit (set-id or
// sticky) shows in the execute place: lower case when execute is set too.
void permission_triple(unsigned long mode, unsigned long read_bit, unsigned long special_bit,
                       char special_letter, char *out) {
  out[0] = (mode & read_bit) ? 'r' : '-';
  out[1] = (mode & (read_bit >> 1)) ? 'w' : '-';
  bool exec = (mode & (read_bit >> 2)) != 0;
  if (mode & special_bit)
    out[2] = exec ? special_letter : static_cast<char>(special_letter - 'a' + 'A');
  else
    out[2] = exec ? 'x' : '-';
}

}  // namespace

void mode_string(unsigned long mode, char *str) {
  str[0] = file_type_letter(mode);
  permission_triple(mode, S_IRUSR, S_ISUID, 's', str + 1);
  permission_triple(mode, S_IRGRP, S_ISGID, 's', str + 4);
  permission_triple(mode, S_IROTH, S_ISVTX, 't', str + 7);
}
