#!/bin/sh
# Remakes the fixed objects of the link fuzz target, one per class and byte
# order, from fixed.c.
set -e
cd "$(dirname "$0")"
for t in mips-linux-gnu:o32-be mipsel-linux-gnu:o32-le mips64-linux-gnuabi64:n64-be \
         mips64el-linux-gnuabi64:n64-le; do
  clang --target="${t%%:*}" -O1 -fcommon -c fixed.c -o "fixed-${t#*:}.o"
done
