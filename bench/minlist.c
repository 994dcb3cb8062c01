/* The benchmark's yardstick lister: maps each file, walks the symbol table
   of a 64-bit little-endian ELF file (or of each such member of an archive),
   sorts the names bytewise and prints value, letter and name.  It keeps no
   archive map, reads no long member names and checks nothing: it is the
   least work a listing can be, not a tool. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/* The name points into the mapped string table and is not copied, so entries must be used before
   main unmaps the file; list_elf prints and frees them before it returns. */
struct entry {
  const char *name;
  uint64_t value;
  char letter;
};

static char out[1 << 20];
static size_t used;

static void flush_out(void) {
  fwrite(out, 1, used, stdout);
  used = 0;
}

/* Appends to the shared buffer, emptying it first when the piece does not fit. A piece larger than
   the whole buffer is written directly after that flush, so the output order holds. */
static void put(const char *s, size_t n) {
  if (used + n > sizeof out) flush_out();
  if (n > sizeof out) {
    fwrite(s, 1, n, stdout);
    return;
  }
  memcpy(out + used, s, n);
  used += n;
}

static int by_name(const void *a, const void *b) {
  return strcmp(((const struct entry *)a)->name, ((const struct entry *)b)->name);
}

/* The fields are copied out with memcpy because an archive member need not start on an eight-byte
   boundary. The bytes are taken in the host's order. */
static uint64_t u64(const unsigned char *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
static uint32_t u32(const unsigned char *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
static uint16_t u16(const unsigned char *p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

static char letter_of(const unsigned char *shdrs, unsigned shnum, const unsigned char *sym) {
  unsigned char info = sym[4];
  unsigned bind = info >> 4;
  unsigned shndx = u16(sym + 6);
  char c;
  if (shndx == 0) return bind == 2 ? 'w' : 'U';
  /* These two reserved indexes have no section header, so they are tested before the range check,
     which would turn them into '?'. */
  if (shndx == 0xfff1)
    c = 'a';
  else if (shndx == 0xfff2)
    return 'C';
  else if (shndx >= shnum)
    c = '?';
  else {
    const unsigned char *sh = shdrs + (size_t)shndx * 64;
    uint64_t flags = u64(sh + 8);
    /* The order decides the letter: zero-fill sections (type 8) are normally writable too, so they
       must be tested before the writable flag or they would come out as 'd'. */
    if (flags & 4)
      c = 't';
    else if (u32(sh + 4) == 8)
      c = 'b';
    else if (flags & 1)
      c = 'd';
    else
      c = 'r';
  }
  if (bind == 2) return c == 't' ? 'W' : 'V';
  /* Global symbols get the capital: 't' (116) becomes 'T' (84). */
  return bind == 1 ? c - 32 : c;
}

/* Lists the first symbol table of the wanted type and prints nothing when there is none. Offsets
   count from base, which is why an archive member's body works as well as a whole file. */
static void list_elf(const unsigned char *base, int dynamic) {
  const unsigned char *shdrs = base + u64(base + 0x28);
  unsigned shnum = u16(base + 0x3c);
  unsigned want = dynamic ? 11 : 2;
  for (unsigned i = 0; i < shnum; i++) {
    const unsigned char *sh = shdrs + (size_t)i * 64;
    if (u32(sh + 4) != want) continue;
    const unsigned char *syms = base + u64(sh + 0x18);
    /* A symbol record takes 24 bytes, so a 240-byte table gives 10; the loop below starts at 1
       because record 0 is the reserved null symbol. */
    size_t count = u64(sh + 0x20) / 24;
    /* The symbol table's header holds the index of its string table's header. */
    const char *strtab = (const char *)base + u64(shdrs + (size_t)u32(sh + 0x28) * 64 + 0x18);
    struct entry *e = malloc((count ? count : 1) * sizeof *e);
    size_t n = 0;
    for (size_t k = 1; k < count; k++) {
      const unsigned char *sym = syms + k * 24;
      unsigned type = sym[4] & 0xf;
      if (type == 3 || type == 4) continue; /* section and file symbols */
      e[n].name = strtab + u32(sym);
      e[n].value = u64(sym + 8);
      e[n].letter = letter_of(shdrs, shnum, sym);
      n++;
    }
    /* Symbols with equal names may come out in either order, since qsort is not stable. */
    qsort(e, n, sizeof *e, by_name);
    static const char hex[] = "0123456789abcdef";
    for (size_t k = 0; k < n; k++) {
      char line[20];
      if (e[k].letter == 'U' || e[k].letter == 'w') {
        memset(line, ' ', 16);
      } else {
        uint64_t v = e[k].value;
        /* Filled from the right: 0x1a puts 'a' in column 15, '1' in column 14 and zeros before
           them. */
        for (int d = 15; d >= 0; d--, v >>= 4) line[d] = hex[v & 0xf];
      }
      line[16] = ' ';
      line[17] = e[k].letter;
      line[18] = ' ';
      put(line, 19);
      put(e[k].name, strlen(e[k].name));
      put("\n", 1);
    }
    free(e);
    return;
  }
}

static void list_archive(const unsigned char *base, size_t size, int dynamic) {
  size_t off = 8;
  while (off + 60 <= size) {
    const unsigned char *hdr = base + off;
    size_t len = strtoul((const char *)hdr + 48, NULL, 10);
    const unsigned char *body = hdr + 60;
    /* The archive map ("/", "/SYM64/") and the long-name table ("//") are
       not members; "/123" is a member with a long name, shown as it stands. */
    int special = hdr[0] == '/' && (hdr[1] == ' ' || hdr[1] == '/' || hdr[1] == 'S');
    if (!special && len >= 64 && memcmp(body, "\177ELF", 4) == 0) {
      size_t namelen = 16;
      while (namelen > 0 && (hdr[namelen - 1] == ' ' || hdr[namelen - 1] == '/')) namelen--;
      put("\n", 1);
      put((const char *)hdr, namelen);
      put(":\n", 2);
      list_elf(body, dynamic);
    }
    /* Members start at even offsets: a length of 101 advances by 60 + 101 + 1 = 162. */
    off += 60 + len + (len & 1);
  }
}

int main(int argc, char **argv) {
  int dynamic = 0;
  int first = 1;
  if (argc > 1 && strcmp(argv[1], "-D") == 0) dynamic = 1, first = 2;
  for (int i = first; i < argc; i++) {
    int fd = open(argv[i], O_RDONLY);
    struct stat st;
    /* An ELF header takes 64 bytes; the limit also keeps out empty files, which mmap refuses. */
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 64) continue;
    const unsigned char *base = mmap(NULL, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (base == MAP_FAILED) continue;
    if (argc - first > 1) {
      put("\n", 1);
      put(argv[i], strlen(argv[i]));
      put(":\n", 2);
    }
    if (memcmp(base, "!<arch>\n", 8) == 0)
      list_archive(base, st.st_size, dynamic);
    else if (memcmp(base, "\177ELF", 4) == 0)
      list_elf(base, dynamic);
    munmap((void *)base, st.st_size);
  }
  flush_out();
  return 0;
}
