// Argument vectors and "@FILE" argument files.  A vector is a heap array of
// heap strings ended by a null entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libtether.h"
#include "safe-ctype.h"

namespace {
void consume_whitespace(const char **input) {
  while (ISSPACE(**input)) (*input)++;
}

bool only_whitespace(const char *s) {
  while (*s != '\0' && ISSPACE(*s)) s++;
  return *s == '\0';
}

// Quoting state while one word is collected.
struct word_state {
  bool squote = false;
  bool dquote = false;
  bool bsquote = false;
};

// Collects the word at *INPUT into WORD: blanks outside quotes end it; a
// backslash makes the next character literal, also inside quotes; quote
// characters open and close quoted parts and are dropped.
void collect_word(const char **input, std::string &word) {
  word_state st;
  for (const char *p = *input; *p != '\0'; ++p) {
    char c = *p;
    if (ISSPACE(c) && !st.squote && !st.dquote && !st.bsquote) {
      *input = p;
      return;
    }
    if (st.bsquote) {
      st.bsquote = false;
      word += c;
    } else if (c == '\\')
      st.bsquote = true;
    else if (st.squote) {
      if (c == '\'')
        st.squote = false;
      else
        word += c;
    } else if (st.dquote) {
      if (c == '"')
        st.dquote = false;
      else
        word += c;
    } else if (c == '\'')
      st.squote = true;
    else if (c == '"')
      st.dquote = true;
    else
      word += c;
  }
  *input += std::strlen(*input);
}

// Reads the whole of the file named FILENAME into a heap buffer (NUL
// terminated); none when it cannot be opened, sized or read.
//
// The size from seeking to the end only tells whether the stream can be
// positioned at all: for a directory it is a huge made-up number, so the
// contents are read until end of file in growing steps instead of into one
// buffer of that size.
char *read_arg_file(const char *filename) {
  FILE *f = std::fopen(filename, "r");
  if (f == nullptr) return nullptr;
  long pos;
  if (std::fseek(f, 0L, SEEK_END) == -1 || (pos = std::ftell(f)) == -1 || std::fseek(f, 0L, SEEK_SET) == -1) {
    std::fclose(f);
    return nullptr;
  }

  std::size_t capacity = 4096;
  std::size_t len = 0;
  tether_unique_ptr<char> buffer(static_cast<char *>(xmalloc(capacity + 1)));
  for (;;) {
    len += std::fread(buffer.get() + len, 1, capacity - len, f);
    if (len < capacity) break;
    capacity *= 2;
    buffer.reset(static_cast<char *>(xrealloc(buffer.release(), capacity + 1)));
  }
  // A short read is only an error when the stream says so: text-mode
  // translation may shrink the contents.
  if (std::ferror(f)) {
    std::fclose(f);
    return nullptr;
  }
  buffer.get()[len] = '\0';
  std::fclose(f);
  return buffer.release();
}

// Every "@" argument counts against this limit, also those read from files,
// so a file that names itself ends here.
constexpr int max_arg_files = 2000;
}  // namespace

char **buildargv(const char *input) {
  if (input == nullptr) return nullptr;

  int maxargc = 8;
  int argc = 0;
  char **argv = static_cast<char **>(xmalloc(maxargc * sizeof(char *)));
  argv[0] = nullptr;
  std::string word;
  do {
    consume_whitespace(&input);
    if (argc >= maxargc - 1) {
      maxargc *= 2;
      argv = static_cast<char **>(xrealloc(argv, maxargc * sizeof(char *)));
    }
    word.clear();
    collect_word(&input, word);
    argv[argc++] = xstrdup(word.c_str());
    argv[argc] = nullptr;
    consume_whitespace(&input);
  } while (*input != '\0');
  return argv;
}

void freeargv(char **vector) {
  if (vector == nullptr) return;
  for (char **p = vector; *p != nullptr; ++p) std::free(*p);
  std::free(vector);
}

int countargv(char *const *argv) {
  if (argv == nullptr) return 0;
  int argc = 0;
  while (argv[argc] != nullptr) argc++;
  return argc;
}

char **dupargv(char *const *argv) {
  if (argv == nullptr) return nullptr;
  int argc = countargv(argv);
  char **copy = static_cast<char **>(xmalloc((argc + 1) * sizeof(char *)));
  for (int i = 0; i < argc; ++i) copy[i] = xstrdup(argv[i]);
  copy[argc] = nullptr;
  return copy;
}

int writeargv(char *const *argv, FILE *f) {
  if (f == nullptr) return 1;
  if (argv == nullptr) return 0;
  for (; *argv != nullptr; ++argv) {
    for (const char *arg = *argv; *arg != '\0'; ++arg) {
      char c = *arg;
      if (ISSPACE(c) || c == '\\' || c == '\'' || c == '"')
        if (std::fputc('\\', f) == EOF) return 1;
      if (std::fputc(c, f) == EOF) return 1;
    }
    if (std::fputc('\n', f) == EOF) return 1;
  }
  return 0;
}

void expandargv(int *argcp, char ***argvp) {
  char **original_argv = *argvp;
  int remaining = max_arg_files;

  // The program name (index 0) is never expanded.
  for (int i = 1; i < *argcp; ++i) {
    const char *arg = (*argvp)[i];
    if (arg[0] != '@') continue;
    if (--remaining == 0) {
      std::fprintf(stderr, "%s: error: too many @-files encountered\n", (*argvp)[0]);
      xexit(1);
    }

    tether_unique_ptr<char> buffer(read_arg_file(arg + 1));
    if (buffer == nullptr) continue;

    // The vector's words move into the argument list; only the vector
    // itself is freed here.
    tether_unique_ptr<char *> file_argv;
    if (only_whitespace(buffer.get())) {
      file_argv.reset(static_cast<char **>(xmalloc(sizeof(char *))));
      file_argv.get()[0] = nullptr;
    } else
      file_argv.reset(buildargv(buffer.get()));
    buffer.reset();

    // The caller's vector is not ours to change; work on a heap copy
    // from the first expansion on.
    if (*argvp == original_argv) *argvp = dupargv(*argvp);

    int file_argc = countargv(file_argv.get());
    std::free((*argvp)[i]);
    *argvp = static_cast<char **>(xrealloc(*argvp, (*argcp + file_argc + 1) * sizeof(char *)));
    // Move the arguments after the "@" one (and the closing null) up.
    std::memmove(*argvp + i + file_argc, *argvp + i + 1, (*argcp - i) * sizeof(char *));
    std::memcpy(*argvp + i, file_argv.get(), file_argc * sizeof(char *));
    *argcp += file_argc - 1;

    // Rescan from the first inserted word so that "@" words read from the
    // file are expanded in turn.
    --i;
  }
}
