#!/usr/bin/env python3
"""Table-driven runner for command-line cases.

A .cases file holds any number of cases; each starts with a line "=== name".
Lines outside a block that start with '#' are comments.

Inputs of a case (one per line, before the first block):
  cmd: PROGRAM ARGS...       split like a shell command line; PROGRAM is a
                             name given with --prog.  {tests} is the tests
                             directory, {tmp} the case's scratch directory
                             (also its working directory).
  then: PROGRAM ARGS...      another command, run after cmd (and after the
                             then: lines before it) in the same scratch
                             directory with no standard input; for steps
                             such as dumping a file and reading the dump
                             back.  Every command but the last must exit 0
                             (its output is not checked); the expected
                             stdout, stderr and status are the last one's.
  stdin: text TEXT           standard input is TEXT (escapes \\n \\t \\r \\\\ \\xHH)
  stdin: hex HEX...          standard input is these bytes
  stdin: file PATH           standard input is this file (seekable), PATH
                             relative to the tests directory
  file NAME: text TEXT       create NAME in the scratch directory first
  file NAME: hex HEX...
  file NAME: copy PATH       a copy of PATH (relative to the tests directory)
  file NAME: zeros N         N zero bytes
  dir NAME:                  create a directory
  env: NAME=VALUE            set in the program's environment
  unset: NAME                removed from the program's environment

Expected results (blocks; a block runs to the next "--- " or "===" line):
  --- stdout [text|hex|noeol|any]
  --- stderr [text|hex|noeol|any]
  --- status               one line: the exit status
  --- file NAME [text|hex|noeol]   contents of a file after the run
An omitted stdout or stderr must be empty; an omitted status must be 0.
In text blocks every line ends with a newline (noeol: all but the last);
trailing empty lines are dropped, a line holding only "\\" is an empty line
that is kept, and a leading "\\" on any other line is removed (so "\\---"
stands for "---").
"""

import argparse
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


def unescape(text):
    out = bytearray()
    i = 0
    raw = text.encode("utf-8")
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            n = chr(raw[i + 1])
            if n == "n":
                out += b"\n"
            elif n == "t":
                out += b"\t"
            elif n == "r":
                out += b"\r"
            elif n == "\\":
                out += b"\\"
            elif n == "x" and i + 3 < len(raw):
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
            else:
                out += bytes([c, raw[i + 1]])
            i += 2
            continue
        out.append(c)
        i += 1
    return bytes(out)


def parse_hex(text):
    return bytes.fromhex("".join(text.split()))


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.cmd = None
        self.then = []             # further commands, in order
        self.stdin = None          # ("bytes", data) or ("file", path)
        self.files = []            # (name, kind, value)
        self.dirs = []
        self.env = {}
        self.unset = []
        self.expect = {}           # key -> (mode, data)


def parse_block(mode, lines):
    if mode == "any":
        return ("any", None)
    if mode == "hex":
        return ("bytes", parse_hex(" ".join(lines)))
    while lines and lines[-1] == "":
        lines.pop()
    lines = ["" if l == "\\" else (l[1:] if l.startswith("\\") else l) for l in lines]
    text = "\n".join(lines)
    if mode != "noeol" and lines:
        text += "\n"
    return ("bytes", text.encode("utf-8"))


def parse_file(path):
    cases = []
    case = None
    block = None
    block_lines = []

    def close_block():
        nonlocal block, block_lines
        if block is not None:
            key, mode = block
            case.expect[key] = parse_block(mode, block_lines)
        block = None
        block_lines = []

    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("==="):
                if case is not None:
                    close_block()
                case = Case(line[3:].strip(), lineno)
                cases.append(case)
                continue
            if case is None:
                continue
            if line.startswith("--- "):
                close_block()
                words = line[4:].split()
                kind = words[0]
                if kind == "file":
                    block = ("file " + words[1], words[2] if len(words) > 2 else "text")
                elif kind == "status":
                    block = ("status", "text")
                else:
                    block = (kind, words[1] if len(words) > 1 else "text")
                continue
            if block is not None:
                block_lines.append(line)
                continue
            if not line.strip() or line.startswith("#"):
                continue
            m = re.match(r"(\w+)(?: ([^:]+))?:\s?(.*)$", line)
            if not m:
                raise SystemExit(f"{path}:{lineno}: cannot read line: {line}")
            key, arg, value = m.group(1), m.group(2), m.group(3)
            if key == "cmd":
                case.cmd = value
            elif key == "then":
                case.then.append(value)
            elif key == "stdin":
                kind, _, rest = value.partition(" ")
                if kind == "text":
                    case.stdin = ("bytes", unescape(rest))
                elif kind == "hex":
                    case.stdin = ("bytes", parse_hex(rest))
                elif kind == "file":
                    case.stdin = ("file", rest)
                else:
                    raise SystemExit(f"{path}:{lineno}: bad stdin kind {kind}")
            elif key == "file":
                kind, _, rest = value.partition(" ")
                case.files.append((arg, kind, rest))
            elif key == "dir":
                case.dirs.append(value or arg)
            elif key == "env":
                name, _, val = value.partition("=")
                case.env[name] = val
            elif key == "unset":
                case.unset.append(value)
            else:
                raise SystemExit(f"{path}:{lineno}: unknown key {key}")
    if case is not None:
        close_block()
    return cases


def make_file(tmp, tests, name, kind, value):
    dest = os.path.join(tmp, name)
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    if kind == "text":
        data = unescape(value)
    elif kind == "hex":
        data = parse_hex(value)
    elif kind == "zeros":
        data = bytes(int(value, 0))
    elif kind == "copy":
        shutil.copyfile(os.path.join(tests, value), dest)
        return
    else:
        raise SystemExit(f"bad file kind {kind}")
    with open(dest, "wb") as f:
        f.write(data)


def show(data):
    try:
        return data.decode("utf-8").splitlines(keepends=True)
    except UnicodeDecodeError:
        return [data.hex(" ") + "\n"]


def run_case(case, args, progs, wraps):
    tmp = tempfile.mkdtemp(prefix="case-")
    try:
        for d in case.dirs:
            os.makedirs(os.path.join(tmp, d), exist_ok=True)
        for name, kind, value in case.files:
            make_file(tmp, args.tests, name, kind, value)
        env = dict(os.environ)
        env.setdefault("LC_ALL", "C")
        for name in case.unset:
            env.pop(name, None)
        env.update(case.env)
        commands = [case.cmd] + case.then
        for step, command in enumerate(commands):
            cmd = command.replace("{tests}", args.tests).replace("{tmp}", tmp)
            words = shlex.split(cmd)
            prog = words[0]
            if prog not in progs:
                return [f"unknown program {prog}"]
            binary = progs[prog]
            if prog in wraps:
                argv = shlex.split(wraps[prog]) + ["-0", prog, binary] + words[1:]
                executable = argv[0]
                argv0 = argv
            else:
                argv0 = [prog] + words[1:]
                executable = binary
            stdin = subprocess.DEVNULL
            data = None
            if step == 0 and case.stdin and case.stdin[0] == "bytes":
                stdin = subprocess.PIPE
                data = case.stdin[1]
            elif step == 0 and case.stdin:
                stdin = open(os.path.join(args.tests, case.stdin[1]), "rb")
            try:
                proc = subprocess.run(argv0, executable=executable, input=data,
                                      stdin=None if data is not None else stdin,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp, env=env,
                                      timeout=120)
            except subprocess.TimeoutExpired:
                return ["timed out"]
            finally:
                if hasattr(stdin, "close"):
                    stdin.close()
            if step < len(commands) - 1 and proc.returncode != 0:
                return [f"step {step + 1} ({command}) exited {proc.returncode}: "
                        + proc.stderr.decode("utf-8", "replace")]
        errors = []
        got = {"stdout": proc.stdout, "stderr": proc.stderr}
        for key in ("stdout", "stderr"):
            mode, want = case.expect.get(key, ("bytes", b""))
            if mode == "any" or got[key] == want:
                continue
            diff = difflib.unified_diff(show(want), show(got[key]), "expected " + key, "actual " + key)
            errors.append("".join(diff) or f"{key} differs")
        want_status = 0
        if "status" in case.expect:
            want_status = int(case.expect["status"][1].decode().strip())
        if proc.returncode != want_status:
            errors.append(f"exit status {proc.returncode}, expected {want_status}")
        for key, (mode, want) in case.expect.items():
            if not key.startswith("file "):
                continue
            path = os.path.join(tmp, key[5:])
            try:
                with open(path, "rb") as f:
                    have = f.read()
            except OSError as e:
                errors.append(f"{key[5:]}: {e}")
                continue
            if have != want:
                diff = difflib.unified_diff(show(want), show(have), "expected " + key, "actual " + key)
                errors.append("".join(diff) or f"{key} differs")
        return errors
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tests", required=True)
    ap.add_argument("--prog", action="append", default=[], help="NAME=PATH")
    ap.add_argument("--wrap", action="append", default=[], help="NAME=COMMAND run in front of it")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    args.tests = os.path.abspath(args.tests)
    progs = dict(p.split("=", 1) for p in args.prog)
    wraps = dict(p.split("=", 1) for p in args.wrap)
    passed = failed = 0
    for path in args.files:
        for case in parse_file(path):
            errors = run_case(case, args, progs, wraps)
            if errors:
                failed += 1
                print(f"FAIL {os.path.basename(path)}:{case.line}: {case.name}")
                for e in errors:
                    print("    " + e.replace("\n", "\n    "))
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
