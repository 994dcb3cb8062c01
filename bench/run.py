#!/usr/bin/env python3
"""Times symlist and hexpeek against minimal programs doing the same work.

Usage: bench/run.py [--build DIR] [--work DIR] [--runs N] [--skip-archives]

DIR is a configured and built tree (default: build).  The script compiles
the yardsticks (minlist.c, mindump.c), makes the synthetic inputs in the
work directory (default /tmp/objkit-bench; kept between runs) and a debug
build of this tree's largest unit-test program there, and prints
one line per case with both times and their ratio.  Every program runs
with LC_ALL=C, so that both listers sort bytewise.  Not a test: nothing
here decides success.
"""
import argparse
import concurrent.futures
import glob
import os
import random
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ENV = dict(os.environ, LC_ALL="C")


def sh(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build_yardsticks(work):
    for name in ("minlist", "mindump"):
        out = os.path.join(work, name)
        src = os.path.join(HERE, name + ".c")
        if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(src):
            sh(["cc", "-O2", "-o", out, src])


def write_functions(path, first, count):
    with open(path, "w") as f:
        for i in range(first, first + count):
            f.write("int f%d(int x) { return x * %d + (x >> 3) - %d; }\n" % (i, i % 97 + 1, i % 13))


def make_lines_exe(work, nsyms):
    """An executable of NSYMS functions in separate sections, half of the
    files compiled with DWARF 4 debug information, half without."""
    exe = os.path.join(work, "lines-%dk" % (nsyms // 1000))
    if os.path.exists(exe):
        return exe
    per_file = 500
    objs = []
    jobs = []
    for k in range(nsyms // per_file):
        src = os.path.join(work, "fn-%d-%d.c" % (nsyms, k))
        obj = src[:-2] + ".o"
        write_functions(src, k * per_file, per_file)
        flags = ["-O1", "-ffunction-sections"] + (["-g", "-gdwarf-4"] if k % 2 == 0 else [])
        jobs.append(["clang", "-c"] + flags + ["-o", obj, src])
        objs.append(obj)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        list(pool.map(sh, jobs))
    sh(["ld.lld", "-e", "f0", "-o", exe] + objs)
    for o in objs:
        os.remove(o)
        os.remove(o[:-2] + ".c")
    return exe


# The unit-test program whose line lookups are timed: the largest one of
# the tree (most symbols), built from the tree this script belongs to.
DEBUG_EXE_TARGET = "elflink_size_test"


def make_debug_exe(work):
    """The project's largest unit-test program, built from this tree with
    clang at -O0 and DWARF 4 debug information: many units, C++ inline
    functions in COMDAT groups, inlined and abstract functions.  Kept as
    a copy in the work directory; the build directory stays beside it."""
    exe = os.path.join(work, "tests-dwarf4")
    if os.path.exists(exe):
        return exe
    if shutil.which("clang") is None or shutil.which("clang++") is None:
        return None
    build = os.path.join(work, "debug-build")
    flags = "-g -gdwarf-4 -O0"
    source = os.path.normpath(os.path.join(HERE, ".."))
    sh(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug", "-DKIX_CROSS=OFF",
        "-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++",
        "-DCMAKE_C_FLAGS=" + flags, "-DCMAKE_CXX_FLAGS=" + flags], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", build, "-j8", "--target", DEBUG_EXE_TARGET], stdout=subprocess.DEVNULL)
    shutil.copyfile(os.path.join(build, "tests", DEBUG_EXE_TARGET), exe)
    os.chmod(exe, 0o755)
    return exe


def make_big_object(work, nsyms=1000000):
    """An object with NSYMS symbols: names in shuffled order, a quarter of
    them local, spread over text, data and bss."""
    obj = os.path.join(work, "syms-1m.o")
    if os.path.exists(obj):
        return obj
    order = list(range(nsyms))
    random.Random(1).shuffle(order)
    src = os.path.join(work, "syms-1m.s")
    sections = [".text", ".data", ".bss"]
    with open(src, "w") as f:
        for n, i in enumerate(order):
            if n % 100000 == 0:
                f.write("\t.section %s\n" % sections[(n // 100000) % 3])
            name = "sym_%s_%d" % (("abcdefgh"[i % 8]) * (i % 5 + 1), i)
            if i % 4:
                f.write("\t.globl %s\n" % name)
            f.write("%s:\n\t.zero 1\n" % name)
    sh(["clang", "-c", "-o", obj, src])
    os.remove(src)
    return obj


def make_big_shared(work):
    """A shared library with a full symbol table, linked from the installed
    LLVM archives (installed shared libraries are stripped)."""
    so = os.path.join(work, "llvm-big.so")
    if os.path.exists(so):
        return so
    archives = sorted(glob.glob("/usr/lib/llvm-14/lib/libLLVM*.a"))
    if not archives:
        return None
    sh(["ld.lld", "-shared", "-o", so, "--whole-archive"] + archives +
       ["--no-whole-archive", "--unresolved-symbols=ignore-all", "--allow-multiple-definition"])
    return so


def make_dump_input(work, size=50 * 1000 * 1000):
    path = os.path.join(work, "dump-50mb.bin")
    if os.path.exists(path):
        return path
    sources = sorted(glob.glob("/usr/lib/x86_64-linux-gnu/*.so*"), key=lambda p: -os.path.getsize(p))
    with open(path, "wb") as out:
        left = size
        for p in sources:
            if left == 0 or os.path.islink(p):
                continue
            with open(p, "rb") as f:
                chunk = f.read(left)
            out.write(chunk)
            left -= len(chunk)
        if left:
            out.write(random.Random(2).randbytes(left))
    return path


def one_run(cmd):
    """Wall time and processor time (user and system) of one run."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV)
    _, _, usage = os.wait4(p.pid, 0)
    return time.perf_counter() - t0, usage.ru_utime + usage.ru_stime


def loop_times(ours, theirs, runs):
    """The shortest wall and processor times of RUNS runs of each, taken in
    turn so that both see the same load; a run over 5 s is not repeated."""
    a = b = None
    for _ in range(runs):
        t = one_run(ours)
        a = t if a is None else tuple(map(min, a, t))
        u = one_run(theirs)
        b = u if b is None else tuple(map(min, b, u))
        if t[0] > 5:
            break
    return a, b


def hyperfine_time(cmd, runs):
    import json
    import shlex
    import tempfile
    with tempfile.NamedTemporaryFile(suffix=".json") as j:
        sh(["hyperfine", "-N", "-w", "1", "-r", str(runs), "--export-json", j.name, "-o", "null",
            " ".join(shlex.quote(c) for c in cmd)], stdout=subprocess.DEVNULL, env=ENV)
        return min(json.load(open(j.name))["results"][0]["times"])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--work", default="/tmp/objkit-bench")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--skip-archives", action="store_true")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    symlist = os.path.join(args.build, "objkit", "symlist")
    hexpeek = os.path.join(args.build, "hexpeek", "hexpeek")
    build_yardsticks(args.work)
    minlist = os.path.join(args.work, "minlist")
    mindump = os.path.join(args.work, "mindump")
    hyperfine = shutil.which("hyperfine") is not None
    print("timing with %s, best of %d runs" % ("hyperfine" if hyperfine else "a loop", args.runs))

    def compare(label, ours, theirs):
        if hyperfine:
            a, b = hyperfine_time(ours, args.runs), hyperfine_time(theirs, args.runs)
            print("%-44s %8.3f s  yardstick %8.3f s  ratio %6.2f" % (label, a, b, a / b), flush=True)
            return a
        (a, ac), (b, bc) = loop_times(ours, theirs, args.runs)
        print("%-40s %7.3f s  yardstick %7.3f s  ratio %6.2f   cpu %7.3f / %7.3f s  ratio %6.2f" %
              (label, a, b, a / b, ac, bc, ac / max(bc, 1e-6)), flush=True)
        return a

    big_so = make_big_shared(args.work)
    if big_so:
        compare("symlist big shared library", [symlist, big_so], [minlist, big_so])
        compare("symlist -D big shared library", [symlist, "-D", big_so], [minlist, "-D", big_so])
    installed = [p for p in glob.glob("/usr/lib/x86_64-linux-gnu/*.so*") + glob.glob("/usr/lib/llvm-14/lib/*.so*")
                 if not os.path.islink(p)]
    if installed:
        largest = max(installed, key=os.path.getsize)
        compare("symlist -D " + os.path.basename(largest), [symlist, "-D", largest], [minlist, "-D", largest])
    obj = make_big_object(args.work)
    compare("symlist object of 1M symbols", [symlist, obj], [minlist, obj])
    archives = sorted(glob.glob("/usr/lib/llvm-14/lib/*.a"))
    if archives and not args.skip_archives:
        compare("symlist %d LLVM archives" % len(archives), [symlist] + archives, [minlist] + archives)
    small = make_lines_exe(args.work, 6000)
    large = make_lines_exe(args.work, 48000)
    t6 = compare("symlist -l, 6k symbols", [symlist, "-l", small], [minlist, small])
    t48 = compare("symlist -l, 48k symbols", [symlist, "-l", large], [minlist, large])
    print("%-40s %7.2f" % ("-l growth factor (48k / 6k)", t48 / t6))
    debug_exe = make_debug_exe(args.work)
    if debug_exe:
        count = subprocess.run([symlist, debug_exe], capture_output=True, env=ENV).stdout.count(b"\n")
        compare("symlist -l, debug tests (%dk symbols)" % round(count / 1000), [symlist, "-l", debug_exe],
                [minlist, debug_exe])
    dump = make_dump_input(args.work)
    same = subprocess.run([hexpeek, dump], capture_output=True).stdout == \
        subprocess.run([mindump, dump], capture_output=True).stdout
    compare("hexpeek 50 MB" + ("" if same else " (OUTPUT DIFFERS)"), [hexpeek, dump], [mindump, dump])


if __name__ == "__main__":
    main()
