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
import struct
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
               os.path.join(self.src, source) if not os.path.isabs(source) else source, "-o", out] + list(flags)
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
        proc = subprocess.run(cmd, capture_output=True, text=True, errors="replace", timeout=300)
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


def c_runtime(r):
    """The start files and libraries of a dynamic C program, in link order
    around the program's own objects."""
    r.need_sysroot()
    lib = os.path.join(r.abi["sysroot"], "lib")
    before = [os.path.join(lib, "crt1.o"), os.path.join(lib, "crti.o"),
              os.path.join(r.abi["gcc"], "crtbegin.o")]
    after = [os.path.join(lib, "libc.so.6"), os.path.join(lib, "libc_nonshared.a"),
             os.path.join(r.abi["gcc"], "crtend.o"), os.path.join(lib, "crtn.o")]
    for f in before + after:
        if not os.path.exists(f):
            raise SkipTest(f + " not installed")
    return before, after


def dynamic_relocs(f):
    """(offset, type, symbol index, addend) of every record of the allocated
    REL sections."""
    out = []
    for s in f.sections:
        if s.type == elfbytes.SHT_REL and s.flags & 2:
            out += f.relocations(s)
    return out


def dynamic_versions(f):
    """{name: version} of the versioned .dynsym entries, from .gnu.version
    and the version records of .gnu.version_r and .gnu.version_d."""
    import struct
    versym, dynsym = f.section(".gnu.version"), f.section(".dynsym")
    if versym is None or dynsym is None:
        return {}
    strtab = f.sections[dynsym.link].data
    names = {}
    need = f.section(".gnu.version_r")
    if need is not None:
        off = 0
        while True:
            _, cnt, _, aux, nxt = struct.unpack_from(f.order + "HHIII", need.data, off)
            a = off + aux
            for _ in range(cnt):
                _, _, other, name, anext = struct.unpack_from(f.order + "IHHII", need.data, a)
                names[other] = f._cstring(strtab, name)
                a += anext
            if nxt == 0:
                break
            off += nxt
    vd = f.section(".gnu.version_d")
    if vd is not None:
        off = 0
        while True:
            _, _, ndx, cnt, _, aux, nxt = struct.unpack_from(f.order + "HHHHIII", vd.data, off)
            name = struct.unpack_from(f.order + "I", vd.data, off + aux)[0]
            names[ndx] = f._cstring(strtab, name)
            if nxt == 0:
                break
            off += nxt
    out = {}
    syms = f.symbols(dynsym)
    for i in range(len(syms)):
        v = struct.unpack_from(f.order + "H", versym.data, 2 * i)[0] & 0x7fff
        if v > 1 and v in names:
            out[syms[i][0]] = names[v]
    return out


def case_dynamic(r, flags):
    before, after = c_runtime(r)
    prog = r.link("hello", before + [r.cc("hello.c", flags=flags)] + after)
    status, out, err = r.run(prog, dynamic=True)
    check((status, out) == (3, "hello from kixlink with 0 arguments, 2.50\n"),
          "dynamic program gave %d %r %s" % (status, out, err))
    f = elfbytes.ElfFile(prog)
    check(f.section(".interp").data == b"/lib/ld.so.1\0", "wrong program interpreter")
    check(any(seg.type == 3 for seg in f.segments), "no PT_INTERP")
    check(any(seg.type == 2 for seg in f.segments), "no PT_DYNAMIC")
    # printf comes from the C library with its version.
    check(dynamic_versions(f).get("printf") == "GLIBC_2.0", "printf is not a versioned dynamic reference")


def build_libfoo(r):
    foo = r.cc("foo.c", flags=["-fpic"])
    return r.link("libfoo.so.1", [foo], ["-shared", "-soname", "libfoo.so.1", "--version-script",
                                         os.path.join(r.src, "foo.map")])


def case_shared(r, flags, plt):
    before, after = c_runtime(r)
    lib = build_libfoo(r)
    dyn = r.symbols(lib, "-D")
    versions = dynamic_versions(elfbytes.ElfFile(lib))
    check(versions.get("foo_add") == "LIBFOO_1.0" and versions.get("foo_calls") == "LIBFOO_2.0",
          "versions missing from the shared object: %r" % versions)
    check("foo_hidden_helper" not in dyn, "a symbol the script makes local is exported")
    check(elfbytes.ElfFile(lib).e_type == 3, "a shared object must be ET_DYN")
    prog = r.link("usefoo", before + [r.cc("usefoo.c", flags=flags), lib] + after)
    status, out, err = r.run(prog, dynamic=True, env={"LD_LIBRARY_PATH": r.work})
    check((status, out) == (0, "foo_add: 12 15 counter=12 calls=2\n"),
          "program using the shared object gave %d %r %s" % (status, out, err))
    f = elfbytes.ElfFile(prog)
    types = {t for (_, t, _, _) in dynamic_relocs(f)}
    if plt:
        check(f.section(".plt") is not None, "non-PIC calls into a shared object need a PLT")
        check(126 in types, "non-PIC data references into a shared object need a copy relocation")


def case_la25(r):
    before, after = c_runtime(r)
    objs = [r.cc("callpic.c", flags=["-fno-pic", "-mabicalls"]), r.cc("picfn.c", flags=["-fpic"])]
    prog = r.link("callpic", before + objs + after)
    status, out, err = r.run(prog, dynamic=True)
    check((status, out) == (0, "pic_twice: 42 after 1 call\n"),
          "non-PIC to PIC program gave %d %r %s" % (status, out, err))
    check(".pic.pic_twice" in r.symbols(prog), "no la25 stub symbol for the PIC function")


def case_multigot(r):
    """More global symbols than one GOT can reach from _gp: the link splits
    the GOT and the program still adds them all up."""
    before, after = c_runtime(r)
    files, per = 24, 800
    objs = []
    for k in range(files):
        names = ["v_%d_%d" % (k, j) for j in range(per)]
        use = os.path.join(r.work, "use%d.c" % k)
        with open(use, "w") as f:
            f.write("".join("extern int %s;\n" % n for n in names))
            f.write("int sum_%d(void) { return %s; }\n" % (k, " + ".join(names)))
        defs = os.path.join(r.work, "defs%d.c" % k)
        with open(defs, "w") as f:
            f.write("".join("int %s = 1;\n" % n for n in names))
        objs += [r.cc(use, flags=["-fpic"]), r.cc(defs, flags=["-fpic"])]
    main = os.path.join(r.work, "multimain.c")
    with open(main, "w") as f:
        f.write("#include <stdio.h>\n")
        f.write("".join("int sum_%d(void);\n" % k for k in range(files)))
        f.write("int main(void) { int t = 0;\n")
        f.write("".join("  t += sum_%d();\n" % k for k in range(files)))
        f.write('  printf("total=%d\\n", t); return 0; }\n')
    objs.append(r.cc(main, flags=["-fpic"]))
    prog = r.link("multigot", before + objs + after)
    status, out, err = r.run(prog, dynamic=True)
    check((status, out) == (0, "total=%d\n" % (files * per)), "multi-GOT program gave %d %r %s" % (status, out, err))
    got = elfbytes.ElfFile(prog).section(".got")
    check(got is not None and got.size > 0x10000, "the GOT was not split into several")


def case_gc(r):
    objs, lib = static_objects(r)
    extra = r.cc("gcextra.c", flags=NOPIC + ["-ffunction-sections", "-fdata-sections"])
    prog = r.link("prog", objs + [extra, lib], ["-static", "--gc-sections"])
    status, out, err = r.run(prog)
    check(status == 0 and out == STATIC_LINE, "collected program printed %r (status %d) %s" % (out, status, err))
    names = defined_names(r.symbols(prog))
    check("gc_unused_function" not in names and "gc_unused_data" not in names,
          "unreferenced sections were kept")
    check("add3" in names and "count_labels" in names, "referenced sections were removed")


def case_comdat(r):
    start = r.cc(r.abi["start"], flags=NOPIC)
    flags = NOPIC + ["-ffreestanding", "-fno-exceptions", "-fno-rtti", "-std=c++14", "-O0"]
    objs = [r.cc("comdat1.cpp", flags=flags, cxx=True), r.cc("comdat2.cpp", flags=flags, cxx=True)]
    prog = r.link("prog", [start] + objs, ["-static"])
    status, out, err = r.run(prog)
    check((status, out) == (0, "twice=8 thrice=15 other=30\n"), "C++ program gave %d %r %s" % (status, out, err))
    listing = r.symbols(prog)
    for name in ("_Z5twicei", "_Z6thriceIiET_S0_"):
        defs = [l for l in listing.splitlines() if l.split()[-1:] == [name]]
        check(len(defs) == 1, "%s defined %d times" % (name, len(defs)))
    texts = [s for s in elfbytes.ElfFile(prog).sections if s.name.startswith(".text")]
    check([s.name for s in texts] == [".text"], "group sections were not merged into .text")


def patched(r, path, name, edits):
    """A copy of PATH with EDITS applied: (file offset, struct format, value)."""
    import struct
    data = bytearray(open(path, "rb").read())
    f = elfbytes.ElfFile(path)
    for off, fmt, value in edits:
        struct.pack_into(f.order + fmt, data, off, value)
    out = r.path(name)
    with open(out, "wb") as o:
        o.write(bytes(data))
    return out


def rel_record_offset(f, sec_name, index):
    sec = f.section(sec_name)
    check(sec is not None and sec.size >= (index + 1) * sec.entsize, "no record %d in %s" % (index, sec_name))
    return sec.offset + index * sec.entsize


def case_damaged(r):
    """Relocations past their section and symbol indexes past the table fail
    the link with a message, never a crash; a short version section fails
    the shared object it belongs to."""
    objs, lib = static_objects(r)
    util = objs[2]
    f = elfbytes.ElfFile(util)
    text = f.section(".text")
    rec = rel_record_offset(f, ".rel.text", 0)
    symtab = f.section(".symtab")
    nsyms = symtab.size // symtab.entsize
    cases = [
        ("past-end", [(rec, "I", text.size + 0x100)]),
        ("straddling", [(rec, "I", text.size - 2)]),
        ("bad-symbol", [(rec + 4, "I", ((nsyms + 50) << 8) | f.relocations(f.section(".rel.text"))[0][1])]),
    ]
    for name, edits in cases:
        bad = patched(r, util, "util-%s.o" % name, edits)
        err = r.link("prog-" + name, [objs[0], objs[1], bad] + objs[3:] + [lib], ["-static"], expect_fail=True)
        check("util-%s.o" % name in err, "%s: the message does not name the input:\n%s" % (name, err))
        check("internal error" not in err, "%s: the link aborted:\n%s" % (name, err))


def case_damaged_versions(r):
    """A shared object whose .gnu.version holds fewer records than it has
    dynamic symbols fails the link with a message naming it."""
    before, after = c_runtime(r)
    lib = build_libfoo(r)
    f = elfbytes.ElfFile(lib)
    versym = f.section(".gnu.version")
    check(versym is not None and not f.is64, "the shared object has no 32-bit version section")
    size_field = f.e_shoff + versym.index * f.e_shentsize + 20
    bad = patched(r, lib, "libfoo-short.so", [(size_field, "I", versym.size - 2)])
    err = r.link("usefoo", before + [r.cc("usefoo.c", flags=["-fpic"]), bad] + after, expect_fail=True)
    check("libfoo-short.so" in err and "Bad value" in err, "the message does not name the input:\n" + err)
    check("internal error" not in err, "the link aborted:\n" + err)


def cxx_runtime(r):
    """The C++ runtime around the C one: libstdc++, libgcc_s and libgcc."""
    before, after = c_runtime(r)
    lib = os.path.join(r.abi["sysroot"], "lib")
    extra = [os.path.join(lib, "libstdc++.so.6"), os.path.join(lib, "libgcc_s.so.1"),
             os.path.join(r.abi["gcc"], "libgcc.a")]
    for f in extra:
        if not os.path.exists(f):
            raise SkipTest(f + " not installed")
    return before, extra + after


def check_eh_frame_hdr(f):
    """The lookup table is sorted and each entry names the FDE that starts
    at its address."""
    import struct
    hdr, eh = f.section(".eh_frame_hdr"), f.section(".eh_frame")
    check(hdr is not None and eh is not None, "no .eh_frame_hdr or .eh_frame")
    check(any(seg.type == 0x6474e550 for seg in f.segments), "no PT_GNU_EH_FRAME")
    version, ptr_enc, count_enc, table_enc = hdr.data[:4]
    check((version, count_enc, table_enc) == (1, 0x03, 0x3b), "unexpected header encodings")
    count = struct.unpack_from(f.order + "I", hdr.data, 8)[0]
    check(count > 0 and len(hdr.data) >= 12 + 8 * count, "table too short")
    previous = None
    for i in range(count):
        loc, fde = struct.unpack_from(f.order + "ii", hdr.data, 12 + 8 * i)
        loc = (loc + hdr.addr) & 0xffffffff
        off = fde + hdr.addr - eh.addr
        check(0 <= off < len(eh.data), "entry %d points outside .eh_frame" % i)
        cie_ptr = struct.unpack_from(f.order + "I", eh.data, off + 4)[0]
        check(cie_ptr != 0, "entry %d points at a CIE" % i)
        begin = struct.unpack_from(f.order + "i", eh.data, off + 8)[0]
        # clang's CIEs say pc-relative 4-byte locations.
        check((eh.addr + off + 8 + begin) & 0xffffffff == loc, "entry %d names another FDE" % i)
        check(previous is None or loc >= previous, "table not sorted at %d" % i)
        previous = loc
    return count


def case_exceptions(r, options, comdat=False):
    before, after = cxx_runtime(r)
    flags = ["-O1"]
    if comdat:
        objs = [r.cc("eh_comdat1.cpp", cxx=True, flags=flags), r.cc("eh_comdat2.cpp", cxx=True, flags=flags)]
        want = "5\ncaught big\n"
    else:
        objs = [r.cc("eh_main.cpp", cxx=True, flags=flags), r.cc("eh_thrower.cpp", cxx=True, flags=flags)]
        want = "caught boom\n"
    prog = r.link("eh", before + objs + after, ["--eh-frame-hdr"] + list(options))
    status, out, err = r.run(prog, dynamic=True)
    check((status, out) == (0, want), "C++ program gave %d %r %s" % (status, out, err))
    check_eh_frame_hdr(elfbytes.ElfFile(prog))
def case_merge(r):
    """One string repeated whole and as a tail across two objects: the
    output keeps one copy and the program still prints all three."""
    flags = NOPIC + ["-ffreestanding"]
    objs = [r.cc(r.abi["start"], flags=NOPIC), r.cc("mergemain.c", flags=flags), r.cc("mergestr.c", flags=flags)]
    prog = r.link("prog", objs, ["-static"])
    status, out, err = r.run(prog)
    check((status, out) == (0, "kixlink merges strings [merges strings] [kixlink merges strings]\n"),
          "merged program gave %d %r %s" % (status, out, err))
    f = elfbytes.ElfFile(prog)
    data = b"".join(s.data for s in f.sections if s.flags & 2 and s.type == 1)
    check(data.count(b"kixlink merges strings\0") == 1, "the repeated string was not merged")
    check(data.count(b"merges strings\0") == 1, "the tail does not share the longer string")
def stabs_object(r, name, func, ret, line, e_flags):
    """A big-endian MIPS object with FUNC (returning RET) described by stabs
    of a unit NAME that includes header h.h: no compiler here writes stabs,
    so the object is made by hand."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "dwarf1"))
    import mkelf
    strs = bytearray(b"\0")
    def s(text):
        if not text:
            return 0
        off = len(strs)
        strs.extend(text.encode() + b"\0")
        return off
    n_so, n_bincl, n_lsym, n_eincl, n_fun, n_sline = 0x64, 0x82, 0x80, 0xA2, 0x24, 0x44
    stabs = [(s(name), n_so, 0, 0), (s("h.h"), n_bincl, 0, 0), (s("t:t(1,1)=r(1,1);0;127;"), n_lsym, 0, 0),
             (0, n_eincl, 0, 0), (s(func + ":F(0,1)"), n_fun, 0, 0), (0, n_sline, line, 0),
             (0, n_sline, line + 1, 4), (0, n_fun, 0, 8)]
    data = struct.pack(">IBBHI", 1, 0, 0, len(stabs), len(strs))
    data += b"".join(struct.pack(">IBBHI", x, t, 0, d, v) for x, t, d, v in stabs)
    elf = mkelf.Elf(bits=32, big=True, machine=8)
    code = struct.pack(">II", 0x03E00008, 0x24020000 | ret)  # jr $ra; li $v0, RET
    elf.add(mkelf.Section(".text", flags=mkelf.SHF_ALLOC | mkelf.SHF_EXECINSTR, data=code, align=4))
    elf.add(mkelf.Section(".stab", data=data, align=4))
    elf.add(mkelf.Section(".stabstr", data=bytes(strs)))
    # The N_SO and N_FUN values are addresses in .text.
    relocs = b"".join(elf.rel(12 * (1 + i) + 8, 1, 2) for i in (0, 4))
    elf.add(mkelf.Section(".rel.stab", mkelf.SHT_REL, data=relocs, link=".symtab", info=".stab", align=4, entsize=8))
    elf.symbols = [mkelf.Sym("", 0, 0, mkelf.STB_LOCAL, mkelf.STT_SECTION, ".text"),
                   mkelf.Sym(func, 0, 8, mkelf.STB_GLOBAL, mkelf.STT_FUNC, ".text")]
    out = r.path(os.path.splitext(name)[0] + ".o")
    elf.write(out)
    with open(out, "r+b") as f:
        f.seek(36)
        f.write(struct.pack(">I", e_flags))
    return out
def case_stabs(r):
    """Two objects whose stabs include the same header: the output keeps one
    merged .stab with the second copy excluded, and lines are still found."""
    flags = NOPIC + ["-ffreestanding"]
    main = r.cc("stabsmain.c", flags=flags)
    e_flags = elfbytes.ElfFile(main).e_flags
    objs = [r.cc(r.abi["start"], flags=NOPIC), main, stabs_object(r, "stabsa.c", "stabs_answer", 42, 12, e_flags),
            stabs_object(r, "stabsb.c", "stabs_other", 7, 22, e_flags)]
    prog = r.link("prog", objs, ["-static"])
    status, out, err = r.run(prog)
    check((status, out) == (0, "stabs 42 7\n"), "stabs program gave %d %r %s" % (status, out, err))
    f = elfbytes.ElfFile(prog)
    stab, stabstr = f.section(".stab"), f.section(".stabstr")
    check(stab is not None and stabstr is not None, "no .stab or .stabstr in the output")
    recs = [struct.unpack_from(">IBBHI", stab.data, off) for off in range(0, stab.size - 11, 12)]
    types = [t for _, t, _, _, _ in recs]
    check(types.count(0) == 1 and recs[0][1] == 0, "unit headers were not merged into one: %r" % types)
    check(recs[0][4] == stabstr.size and recs[0][3] == len(recs) - 1, "the unit header does not describe the table")
    check(types.count(0x82) == 1 and types.count(0xC2) == 1, "the repeated header was not excluded: %r" % types)
    check(types.count(0x80) == 1 and len(recs) == 9 + 6, "the repeated header's stabs were kept: %r" % types)
    lines = r.symbols(prog, "-l")
    for func, where in (("stabs_answer", "stabsa.c:12"), ("stabs_other", "stabsb.c:22")):
        found = [l for l in lines.splitlines() if l.split()[2:3] == [func]]
        check(found and found[0].endswith(where), "%s: %r, not at %s" % (func, found, where))


CASES = {}
for abi in ABIS:
    CASES["static-" + abi] = (case_static, abi)
    CASES["relocatable-" + abi] = (case_relocatable, abi)
    CASES["gc-" + abi] = (case_gc, abi)
    CASES["comdat-" + abi] = (case_comdat, abi)
for abi in ("o32be", "o32le"):
    CASES["dynamic-pic-" + abi] = (lambda r: case_dynamic(r, ["-fpic"]), abi)
    CASES["dynamic-nopic-" + abi] = (lambda r: case_dynamic(r, ["-fno-pic", "-mabicalls"]), abi)
    CASES["shared-" + abi] = (lambda r: case_shared(r, ["-fpic"], False), abi)
    CASES["plt-" + abi] = (lambda r: case_shared(r, ["-fno-pic", "-mabicalls"], True), abi)
    CASES["la25-" + abi] = (case_la25, abi)
CASES["multigot-o32be"] = (case_multigot, "o32be")
CASES["damaged-o32be"] = (case_damaged, "o32be")
CASES["damaged-versions-o32be"] = (case_damaged_versions, "o32be")
CASES["exceptions-o32be"] = (lambda r: case_exceptions(r, []), "o32be")
CASES["exceptions-gc-o32be"] = (lambda r: case_exceptions(r, ["--gc-sections"]), "o32be")
CASES["exceptions-comdat-o32be"] = (lambda r: case_exceptions(r, [], comdat=True), "o32be")
CASES["merge-o32be"] = (case_merge, "o32be")
CASES["stabs-o32be"] = (case_stabs, "o32be")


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
