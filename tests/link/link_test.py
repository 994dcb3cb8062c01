#!/usr/bin/env python3
"""End-to-end links: builds the sources under src/ with clang, links them
with the tests' link program and runs the result under qemu; each output is
also read back by symlist and by the tests' ELF reader.

  link_test.py --kixlink K --symlist S --src DIR [--clang C] CASE

Exit status 0 passed, 1 failed, 77 skipped (qemu or the cross libraries
missing).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "copy"))
import elfbytes  # noqa: E402

ABIS = {
    "o32be": {"triple": "mips-linux-gnu", "qemu": "qemu-mips-static", "start": "start-o32.s",
              "sysroot": "/usr/mips-linux-gnu", "gcc": "/usr/lib/gcc-cross/mips-linux-gnu/12"},
    "o32le": {"triple": "mipsel-linux-gnu", "qemu": "qemu-mipsel-static", "start": "start-o32.s",
              "sysroot": "/usr/mipsel-linux-gnu", "gcc": "/usr/lib/gcc-cross/mipsel-linux-gnu/12"},
    "n64be": {"triple": "mips64-linux-gnuabi64", "qemu": "qemu-mips64-static", "start": "start-n64.s",
              "sysroot": "/usr/mips64-linux-gnuabi64", "gcc": "/usr/lib/gcc-cross/mips64-linux-gnuabi64/12"},
}

STATIC_LINE = "add=6 square=49 small=11 common=5 pick=2 weak=none extra=42 labels=100\n"
NOPIC = ["-fno-pic", "-mno-abicalls"]


class Failure(Exception):
    pass


class SkipTest(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


class Runner:
    def __init__(self, args, abi):
        self.args = args
        self.abi = ABIS[abi]
        self.abi_name = abi
        self.work = tempfile.mkdtemp(prefix="link-test-")
        self.src = args.src

    def path(self, name):
        return os.path.join(self.work, name)

    def cc(self, source, out=None, flags=(), cxx=False):
        out = out or self.path(os.path.splitext(os.path.basename(source))[0] + ".o")
        prog = self.args.clang + ("++" if cxx else "")
        cmd = [prog, "--target=" + self.abi["triple"], "-O1", "-fno-addrsig", "-fcommon", "-c",
               os.path.join(self.src, source), "-o", out] + list(flags)
        proc = subprocess.run(cmd, capture_output=True, text=True)
        check(proc.returncode == 0, "compiling %s failed:\n%s" % (source, proc.stderr))
        return out

    def ar(self, name, members):
        out = self.path(name)
        ar = shutil.which("llvm-ar") or "llvm-ar"
        proc = subprocess.run([ar, "rcs", out] + members, capture_output=True, text=True)
        check(proc.returncode == 0, "archiving failed: " + proc.stderr)
        return out

    def link(self, out, inputs, options=(), expect_fail=False):
        out = self.path(out)
        cmd = [self.args.kixlink, "-o", out] + list(options) + list(inputs)
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
        if expect_fail:
            check(proc.returncode != 0, "the link should have failed")
            check(not os.path.exists(out), "a failed link left its output")
            return proc.stderr
        check(proc.returncode == 0, "link failed (%d):\n%s" % (proc.returncode, proc.stderr))
        return out

    def run(self, program, dynamic=False, env=None):
        qemu = shutil.which(self.abi["qemu"])
        if qemu is None:
            raise SkipTest(self.abi["qemu"] + " not found")
        cmd = [qemu]
        if dynamic:
            cmd += ["-L", self.abi["sysroot"]]
        for k, v in (env or {}).items():
            cmd += ["-E", "%s=%s" % (k, v)]
        proc = subprocess.run(cmd + [program], capture_output=True, text=True, timeout=120)
        return proc.returncode, proc.stdout, proc.stderr

    def symbols(self, path, *options):
        proc = subprocess.run([self.args.symlist] + list(options) + [path], capture_output=True, text=True)
        check(proc.returncode == 0, "symlist failed on %s:\n%s" % (path, proc.stderr))
        return proc.stdout

    def need_sysroot(self):
        if not os.path.isdir(self.abi["sysroot"]):
            raise SkipTest(self.abi["sysroot"] + " not installed")

    def cleanup(self):
        shutil.rmtree(self.work, ignore_errors=True)


def defined_names(listing):
    """Names of the defined symbols of a default symlist listing."""
    names = set()
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] not in ("U", "w", "v"):
            names.add(parts[2])
    return names


def static_objects(r):
    objs = [r.cc(r.abi["start"], flags=NOPIC)]
    for name in ("main", "util", "data", "weak", "strong"):
        objs.append(r.cc(name + ".c", flags=NOPIC + ["-ffreestanding"]))
    objs.append(r.cc("locals.s", flags=NOPIC))
    lib = r.ar("libextra.a", [r.cc("extra.c", flags=NOPIC), r.cc("unused.c", flags=NOPIC)])
    return objs, lib


def case_static(r):
    objs, lib = static_objects(r)
    prog = r.link("prog", objs + [lib], ["-static"])
    status, out, err = r.run(prog)
    check(status == 0 and out == STATIC_LINE, "static program printed %r (status %d) %s" % (out, status, err))
    f = elfbytes.ElfFile(prog)
    check(f.e_type == 2, "not an executable")
    names = defined_names(r.symbols(prog))
    check("extra_value" in names, "the archive member was not linked")
    check("unused_member_function" not in names, "an unused archive member was linked")
    check({"_gp", "_ftext", "_fdata", "_edata", "__bss_start", "_end"} <= names, "layout symbols missing")
    # One definition of the common, in a zero-filled section.
    gp = [l for l in r.symbols(prog).splitlines() if l.endswith(" shared_common")]
    check(len(gp) == 1 and gp[0].split()[1] in ("B", "S"), "common not allocated: %r" % gp)


def case_relocatable(r):
    objs, lib = static_objects(r)
    start, rest = objs[0], objs[1:]
    part = r.link("part.o", rest, ["-r"])
    f = elfbytes.ElfFile(part)
    check(f.e_type == 1, "a relocatable link must give a relocatable object")
    prog = r.link("prog", [start, part, lib], ["-static"])
    status, out, err = r.run(prog)
    check(status == 0 and out == STATIC_LINE, "relinked program printed %r (status %d) %s" % (out, status, err))


CASES = {}
for abi in ABIS:
    CASES["static-" + abi] = (case_static, abi)
    CASES["relocatable-" + abi] = (case_relocatable, abi)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kixlink", required=True)
    ap.add_argument("--symlist", required=True)
    ap.add_argument("--src", required=True)
    ap.add_argument("--clang", default="clang")
    ap.add_argument("case")
    args = ap.parse_args()
    fn, abi = CASES[args.case]
    r = Runner(args, abi)
    try:
        fn(r)
    except SkipTest as e:
        print("skipped:", e)
        return 77
    except (Failure, elfbytes.ElfError) as e:
        print("FAILED:", e)
        print("work directory kept:", r.work)
        return 1
    r.cleanup()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
