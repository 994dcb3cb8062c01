// The version banner of the tools.

#include <libtether.h>

#include <cstdio>

#include "bucomm.h"

void print_version(const char *name) {
  // The release text is the library's, so that a tool and the library it
  // was built with always report the same release.
  std::printf("%s %s\n", name, KIX_RELEASE);
  std::printf(_("Copyright (C) 2026 The objkit developers\n"));
  std::printf(
      _("This program is free software; you may redistribute it under the terms of\n"
        "its licence.  This program has absolutely no warranty.\n"));
  xexit(0);
}
