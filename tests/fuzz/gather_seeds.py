#!/usr/bin/env python3
"""Gathers the seed corpus of every fuzz target from the test fixtures.

  gather_seeds.py OUTDIR

writes OUTDIR/<target>/<name> for the targets object, archive, textformats,
demangle, hexpeek, copy and link, and the target's saved regression inputs beside them.
"""

import hashlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
FIXTURES = os.path.join(TESTS, "fixtures")

# Files under the fixtures that are scripts or notes, not inputs.
NOT_INPUT = re.compile(r"\.(py|sh|s|S|c|cc|cpp|txt|md|ld|lds)$")

# Demangler styles in the order the target's first byte picks them.
STYLES = ["auto", "gnu", "lucid", "arm", "hp", "edg", "gnu-v3", "java", "gnat"]

MAX_SEED = 1 << 20


def fixture_files():
    for root, _, names in os.walk(FIXTURES):
        for name in sorted(names):
            if NOT_INPUT.search(name):
                continue
            path = os.path.join(root, name)
            if os.path.getsize(path) <= MAX_SEED:
                yield path


def put(outdir, target, data, label=""):
    d = os.path.join(outdir, target)
    os.makedirs(d, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    if label:
        name = re.sub(r"[^A-Za-z0-9_.-]", "_", label)[:60] + "-" + name
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def is_text_format(data):
    head = data[:1]
    return head in (b"S", b":", b"%") or data[:2] == b"\r\n"


def is_mips_object(data):
    if len(data) < 20 or not data.startswith(b"\x7fELF") or data[5] not in (1, 2):
        return False
    order = "little" if data[5] == 1 else "big"
    e_type = int.from_bytes(data[16:18], order)
    e_machine = int.from_bytes(data[18:20], order)
    return e_type == 1 and e_machine in (8, 10)


def gather_objects(outdir):
    for path in fixture_files():
        with open(path, "rb") as f:
            data = f.read()
        label = os.path.relpath(path, FIXTURES)
        put(outdir, "object", data, label)
        if data.startswith(b"!<arch>\n") or data.startswith(b"!<thin>\n"):
            put(outdir, "archive", data, label)
        if "textformats" in path or is_text_format(data):
            put(outdir, "textformats", data, label)
        # Every ELF fixture (the copy fixtures among them) seeds the copy.
        if data.startswith(b"\x7fELF"):
            put(outdir, "copy", data, label)
        # Every MIPS ELF relocatable object seeds the link.
        if is_mips_object(data):
            put(outdir, "link", data, label)


def string_literals(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for m in re.finditer(r'\{\s*"((?:[^"\\]|\\.)*)"', text):
        yield m.group(1).encode("utf-8").decode("unicode_escape").encode("latin-1", "replace")


def gather_names(outdir):
    sources = {
        "cp_demangle_test.cpp": ["gnu-v3", "auto"],
        "cplus_dem_test.cpp": ["gnu", "lucid", "arm", "hp", "edg"],
        "ada_demangle_test.cpp": ["gnat"],
    }
    for source, styles in sources.items():
        path = os.path.join(TESTS, "unit", source)
        if not os.path.exists(path):
            continue
        for name in string_literals(path):
            for style in styles:
                put(outdir, "demangle", bytes([STYLES.index(style)]) + name)
            if name.startswith(b"_Z"):
                put(outdir, "demangle", bytes([STYLES.index("java")]) + name)


def ordinary_dump(data):
    lines = []
    for off in range(0, len(data), 16):
        chunk = data[off:off + 16]
        hexpart = " ".join(chunk[i:i + 2].hex() for i in range(0, len(chunk), 2))
        text = "".join(chr(b) if 32 <= b < 127 else "." for b in chunk)
        lines.append("%08x: %-39s  %s\n" % (off, hexpart, text))
    return "".join(lines).encode()


def plain_dump(data):
    h = data.hex()
    return "".join(h[i:i + 60] + "\n" for i in range(0, len(h), 60)).encode()


def gather_dumps(outdir):
    # The dump texts of the hexpeek cases, then dumps of a few small inputs.
    cases = os.path.join(TESTS, "cli", "hexpeek")
    for name in sorted(os.listdir(cases)):
        with open(os.path.join(cases, name), encoding="utf-8") as f:
            for line in f:
                m = re.match(r"(?:file \S+|stdin): text (.*)", line.rstrip("\n"))
                if m:
                    text = m.group(1).encode("utf-8").decode("unicode_escape").encode("latin-1", "replace")
                    put(outdir, "hexpeek", text, name)
    small = [p for p in fixture_files() if os.path.getsize(p) <= 2048][:40]
    for path in small:
        with open(path, "rb") as f:
            data = f.read()
        put(outdir, "hexpeek", ordinary_dump(data))
        put(outdir, "hexpeek", plain_dump(data))


def gather_regressions(outdir):
    regressions = os.path.join(HERE, "regressions")
    for target in os.listdir(regressions):
        d = os.path.join(regressions, target)
        for name in os.listdir(d):
            with open(os.path.join(d, name), "rb") as f:
                put(outdir, target, f.read(), "regression-" + name)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gather_seeds.py OUTDIR")
    outdir = sys.argv[1]
    gather_objects(outdir)
    gather_names(outdir)
    gather_dumps(outdir)
    gather_regressions(outdir)
    for target in sorted(os.listdir(outdir)):
        print("%s: %d seeds" % (target, len(os.listdir(os.path.join(outdir, target)))))


if __name__ == "__main__":
    main()
