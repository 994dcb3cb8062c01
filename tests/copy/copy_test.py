#!/usr/bin/env python3
"""End-to-end tests of ELF copies made through the library.

Each case copies a fixture with kixcopy and checks the copy against its
input: the symbol listings of symlist, and, with the byte-level reader of
elfbytes.py, the ELF header, each section's header fields and contents, the
relocations, the symbol table and the program headers.  Where the library
itself changes a field, the case says so and checks the value the library
must write.  MIPS programs are also run under qemu.

  copy_test.py --kixcopy K --symlist S --fixtures DIR CASE
Exit status 0 passed, 1 failed, 77 skipped (qemu missing).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import elfbytes  # noqa: E402
from elfbytes import SHT_NOBITS, SHT_REL, SHT_RELA, SHT_SYMTAB  # noqa: E402

SKIP = 77
SHF_ALLOC = 0x2
SHF_INFO_LINK = 0x40
SHF_TLS = 0x400
SHF_MIPS_NOSTRIP = 0x08000000
SHT_GNU_HASH = 0x6ffffff6
ET_DYN = 3
STT_TLS = 6
ET_REL = 1
PT_LOAD = 1
PT_DYNAMIC = 2
PT_GNU_RELRO = 0x6474e552
STT_SECTION = 3

GENERIC_ARCHES = ("x86_64", "i386", "aarch64", "ppc", "ppc64")
MIPS_ABIS = {"o32be": ("qemu-mips-static", 42), "o32le": ("qemu-mipsel-static", 43),
             "n64be": ("qemu-mips64-static", 44)}


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def expected_flags_and_entsize(f, sec, generic):
    """The flags and entry size the copy of SEC must have."""
    # SHF_INFO_LINK has no library flag to carry it.
    flags = sec.flags & ~SHF_INFO_LINK
    entsize = sec.entsize
    if sec.type == SHT_GNU_HASH:
        entsize = 0 if f.is64 else 4
    if generic:
        return flags, entsize
    # The MIPS vectors that read these files are IRIX compatible; their
    # header hook sets these by the section's name.
    if sec.name == ".reginfo":
        entsize = 24 if f.e_type == ET_DYN else 1
    elif sec.name in (".MIPS.options", ".options"):
        entsize = 1
        flags |= SHF_MIPS_NOSTRIP
    elif sec.name.startswith(".debug_frame"):
        flags |= SHF_MIPS_NOSTRIP
    elif sec.name in (".hash", ".dynamic", ".dynstr"):
        entsize = 0
    return flags, entsize


def irix5_dynamic_segment(f):
    """Offset, addresses and sizes of the PT_DYNAMIC segment that the IRIX
    compatible 32-bit vectors write: every loaded section lying within the
    lowest start and the highest end of .dynamic, .dynstr, .dynsym and
    .hash; the file size runs to the end of the last, the memory size adds
    up the sections' sizes."""
    named = [f.section(n) for n in (".dynamic", ".dynstr", ".dynsym", ".hash")]
    named = [s for s in named if s is not None and s.flags & SHF_ALLOC]
    low = min(s.addr for s in named)
    high = max(s.addr + s.size for s in named)
    inside = sorted((s for s in f.sections if s.flags & SHF_ALLOC and s.type != SHT_NOBITS and
                     low <= s.addr and s.addr + s.size <= high), key=lambda s: s.addr)
    offset = inside[0].offset
    return [offset, low, low, inside[-1].offset + inside[-1].size - offset, sum(s.size for s in inside)]


class Runner:
    def __init__(self, args):
        self.kixcopy = args.kixcopy
        self.symlist = args.symlist
        self.fixtures = args.fixtures
        self.tmp = tempfile.mkdtemp(prefix="copy-test-")

    def fixture(self, name):
        return os.path.join(self.fixtures, name)

    def copy(self, name, *options, expect_status=0):
        """Copies fixture NAME into the scratch directory under the same
        name (so that listings name the same file); answers its path and
        kixcopy's standard error."""
        out = os.path.join(self.tmp, name)
        proc = subprocess.run([self.kixcopy, *options, name, out], cwd=self.fixtures,
                              capture_output=True, text=True)
        check(proc.returncode == expect_status,
              "kixcopy %s %s: status %d, stderr:\n%s" % (" ".join(options), name, proc.returncode,
                                                         proc.stderr))
        return out, proc.stderr

    def listing(self, directory, name, option):
        proc = subprocess.run([self.symlist, option, name], cwd=directory, capture_output=True, text=True)
        return proc.returncode, proc.stdout, proc.stderr

    # -- listings -----------------------------------------------------------
    def compare_listings(self, name, options, added_section_symbols):
        for option in options:
            want = self.listing(self.fixtures, name, option)
            got = self.listing(self.tmp, name, option)
            if option == "-a" and added_section_symbols:
                # The copy gives every section a section symbol; -a shows
                # them.  Apart from those lines the listing is the input's.
                extra = [l for l in got[1].splitlines() if l not in want[1].splitlines()]
                kept = "".join(l + "\n" for l in got[1].splitlines() if l not in extra)
                check(kept == want[1], "symlist -a %s: listing differs beyond section symbols" % name)
                for line in extra:
                    fields = line.split()
                    check(len(fields) == 3 and fields[2] in added_section_symbols,
                          "symlist -a %s: unexpected line %r" % (name, line))
                    check(int(fields[0], 16) == added_section_symbols[fields[2]],
                          "symlist -a %s: section symbol at the wrong value: %r" % (name, line))
                    # Local: lower case, or N for a debugging section.
                    check(fields[1] == "N" or not fields[1].isupper(),
                          "symlist -a %s: section symbol not local: %r" % (name, line))
                check(len(extra) == len(added_section_symbols),
                      "symlist -a %s: %d section symbols listed, %d added" % (name, len(extra),
                                                                             len(added_section_symbols)))
                want = (want[0], "", want[2])
                got = (got[0], "", got[2])
            check(want == got, "symlist %s %s: copy lists\n%s\ninput lists\n%s" % (option, name, got, want))

    # -- bytes --------------------------------------------------------------
    def compare_bytes(self, name, out, generic, keep_phdrs=True):
        a = elfbytes.ElfFile(self.fixture(name))
        b = elfbytes.ElfFile(out)
        check(a.ident == b.ident, "e_ident differs")
        # The generic vectors write their back end's machine code, EM_NONE.
        check(b.e_machine == (0 if generic else a.e_machine), "e_machine %d" % b.e_machine)
        for field in ("e_type", "e_version", "e_entry", "e_flags", "e_ehsize", "e_shentsize"):
            check(getattr(a, field) == getattr(b, field), "%s differs" % field)
        regenerated = {".symtab", ".strtab", ".shstrtab"}

        def library_sections(f):
            return [s for s in f.sections[1:] if s.name not in regenerated and
                    not (s.type in (SHT_REL, SHT_RELA) and not s.flags & SHF_ALLOC)]

        sa, sb = library_sections(a), library_sections(b)
        check([s.name for s in sa] == [s.name for s in sb],
              "sections %s, copy %s" % ([s.name for s in sa], [s.name for s in sb]))
        for x, y in zip(sa, sb):
            what = "section %s: " % x.name
            flags, entsize = expected_flags_and_entsize(a, x, generic)
            check(x.type == y.type, what + "type")
            check(flags == y.flags, what + "flags %#x, copy %#x" % (flags, y.flags))
            check(x.addr == y.addr, what + "address")
            check(max(x.addralign, 1) == y.addralign, what + "alignment %d, copy %d" % (x.addralign, y.addralign))
            check(x.size == y.size, what + "size")
            check(entsize == y.entsize, what + "entry size %d, copy %d" % (entsize, y.entsize))
            check(x.data == y.data, what + "contents")
            check(a.section_name(x.link) == b.section_name(y.link), what + "sh_link")
            if x.type in (SHT_REL, SHT_RELA):
                # A relocation section of the file's own names, by its name,
                # the section it applies to; one without such a section has
                # sh_info 0.
                target = b.section(x.name[len(".rela"):] if x.type == SHT_RELA else x.name[len(".rel"):])
                check(y.info == (target.index if target else 0), what + "sh_info %d" % y.info)
            else:
                check(a.section_name(x.info) == b.section_name(y.info) or x.info == y.info, what + "sh_info")
            if keep_phdrs and x.flags & SHF_ALLOC and a.e_type != ET_REL:
                check(x.offset == y.offset, what + "file offset %#x, copy %#x" % (x.offset, y.offset))
        self.compare_relocations(a, b)
        added = self.compare_symbols(a, b, generic)
        if keep_phdrs:
            self.compare_segments(a, b, not generic and not a.is64)
        return added

    def compare_relocations(self, a, b):
        def relocs(f):
            out = {}
            symtab = f.section(".symtab")
            syms = f.symbols(symtab) if symtab else []
            for s in f.sections:
                if s.type in (SHT_REL, SHT_RELA) and not s.flags & SHF_ALLOC:
                    entries = []
                    for off, rtype, sym, addend in f.relocations(s):
                        sname, shndx = syms[sym][0], syms[sym][5]
                        if syms[sym][3] & 0xf == STT_SECTION:
                            sname = "section " + str(f.section_name(shndx))
                        entries.append((off, rtype, sname, addend))
                    out[s.name] = (s.type, f.section_name(s.info), entries)
            return out

        check(relocs(a) == relocs(b), "relocations differ:\n%s\n%s" % (relocs(a), relocs(b)))

    def compare_symbols(self, a, b, generic):
        """The copy's symbol table is the input's null symbol and locals,
        then a section symbol for each section that had none, then the
        input's globals.  Answers the added section symbols' values by
        section name."""
        def entries(f):
            s = f.section(".symtab")
            if s is None:
                return [], 0
            return [(n, v, sz, info, other, f.section_name(ndx)) for n, v, sz, info, other, ndx in f.symbols(s)], s.info

        sa, la = entries(a)
        sb, lb = entries(b)
        # A symbol in a thread-local section is written as STT_TLS.
        tls = {s.name for s in a.sections if s.flags & SHF_TLS}
        sa = [(n, v, sz, (info & 0xf0) | STT_TLS if ndx in tls else info, other, ndx)
              for n, v, sz, info, other, ndx in sa]
        covered = {e[5] for e in sa if e[3] & 0xf == STT_SECTION and e[1] == 0}
        relocatable = a.e_type == ET_REL
        added = {}
        new_locals = []
        for s in b.sections[1:]:
            if s.name in covered or s.type == SHT_SYMTAB or s.name in (".strtab", ".shstrtab") or (
                    s.type in (SHT_REL, SHT_RELA) and not s.flags & SHF_ALLOC):
                continue
            value = 0 if relocatable else s.addr
            new_locals.append(("", value, 0, STT_SECTION, 0, s.name))
            added[s.name] = value
        if not sa:
            sa, la = [("", 0, 0, 0, 0, 0)], 1
        want = sa[:la] + new_locals + sa[la:]
        if not generic:
            # The MIPS back end names local section symbols, and the MIPS
            # reader hands the locals over in an order of its own.
            want = [(ndx if info & 0xf == STT_SECTION else n, v, sz, info, other, ndx)
                    for n, v, sz, info, other, ndx in want]
            if not a.is64:
                # The IRIX compatible 32-bit vectors write every symbol but
                # the section symbols after the locals.
                sections = [e for e in want if e[3] & 0xf == STT_SECTION]
                want = [want[0]] + sections + [e for e in want[1:] if e[3] & 0xf != STT_SECTION]
                la = len(sections) - len(new_locals) + 1
            want = [want[0]] + sorted(want[1:la + len(new_locals)]) + want[la + len(new_locals):]
            sb = [sb[0]] + sorted(sb[1:lb]) + sb[lb:]
        check(sb == want, "symbol table:\n%s\nwanted\n%s" % ("\n".join(map(str, sb)), "\n".join(map(str, want))))
        check(lb == la + len(new_locals), "symbol table sh_info %d" % lb)
        return added

    def compare_segments(self, a, b, irix5):
        want = []
        for p in a.segments:
            t = list(p.as_tuple())
            if p.type == PT_GNU_RELRO:
                # A kept RELRO segment takes its recorded size as both its
                # file and its memory size.
                t[5] = t[6]
            if p.type == PT_DYNAMIC and irix5:
                t[2:7] = irix5_dynamic_segment(a)
            want.append(tuple(t))
        got = [p.as_tuple() for p in b.segments]
        check(got == want, "program headers:\n%s\nwanted\n%s" % (b.segments, a.segments))

    # -- running ------------------------------------------------------------
    def run_program(self, path, abi):
        qemu, status = MIPS_ABIS[abi]
        qemu_path = shutil.which(qemu)
        if qemu_path is None:
            raise SkipTest("%s not found" % qemu)
        os.chmod(path, 0o755)
        proc = subprocess.run([qemu_path, path], capture_output=True, text=True, timeout=60)
        check(proc.stdout == "hello from %s\n" % abi, "%s printed %r" % (path, proc.stdout))
        check(proc.returncode == status, "%s exited %d" % (path, proc.returncode))


class SkipTest(Exception):
    pass


# -- cases --------------------------------------------------------------------
def case_copy(r, name, generic, options):
    out, err = r.copy(name)
    check(err == "", "kixcopy %s wrote:\n%s" % (name, err))
    added = r.compare_bytes(name, out, generic)
    r.compare_listings(name, options, added)


def case_layout_refused(r, name, message, section):
    """A copy the layout refuses: the message, then "Bad value" at the first
    write of contents."""
    out, err = r.copy(name, expect_status=1)
    want = "kixcopy: %s: %s\nkixcopy: %s: Bad value\n" % (out, message, section)
    check(err == want, "stderr %r, wanted %r" % (err, want))
    check(not os.path.exists(out), "a refused copy leaves no output")


def case_refused(r, name):
    out, err = r.copy(name, expect_status=1)
    check(err == "kixcopy: %s: Invalid operation\n" % out, "stderr %r" % err)
    check(not os.path.exists(out), "a refused copy leaves no output")


def case_run(r, abi):
    name = "hello-" + abi
    out, err = r.copy(name)
    check(err == "", "kixcopy %s wrote:\n%s" % (name, err))
    r.compare_bytes(name, out, False)
    r.run_program(out, abi)


def case_remove(r, abi, section, warning, run=True):
    """Removing a section that lies in a loaded segment rebuilds the
    program headers; a load segment left empty draws the warning and is
    kept with no sections: address 0, its input's physical address, flags
    and alignment, no size."""
    name = "hello-" + abi
    out, err = r.copy(name, "--remove-section", section)
    want = ("kixcopy: %s: warning: Empty loadable segment detected, is this intentional ?\n\n" % name
            if warning else "")
    check(err == want, "kixcopy wrote %r" % err)
    a = elfbytes.ElfFile(r.fixture(name))
    b = elfbytes.ElfFile(out)
    check(b.section(section) is None, "section %s still there" % section)
    check(len(b.segments) == len(a.segments), "a rebuild keeps one program header per input header")
    loads_a = [p for p in a.segments if p.type == PT_LOAD]
    loads_b = [p for p in b.segments if p.type == PT_LOAD]
    check(len(loads_a) == len(loads_b), "load segments")
    if warning:
        empty = [(i, p) for i, p in enumerate(loads_b) if p.memsz == 0]
        check(len(empty) == 1, "one empty load segment: %s" % loads_b)
        i, p = empty[0]
        q = loads_a[i]
        check((p.vaddr, p.paddr, p.flags, p.align, p.filesz) == (0, q.paddr, q.flags, q.align, 0),
              "empty load segment %s" % p)
    # Every allocated section of the copy lies inside a load segment of its
    # flags, at its input address.
    for s in b.sections:
        if not s.flags & SHF_ALLOC or s.size == 0:
            continue
        check(s.addr == a.section(s.name).addr, "%s moved" % s.name)
        inside = [p for p in loads_b if p.vaddr <= s.addr and s.addr + s.size <= p.vaddr + p.memsz]
        check(inside, "%s outside every load segment" % s.name)
        if s.type != SHT_NOBITS:
            p = inside[0]
            check(s.offset - p.offset == s.addr - p.vaddr, "%s not at its segment's offset" % s.name)
    if run:
        r.run_program(out, abi)


def case_through_generic_object(r):
    """A MIPS object copied through "elf32-big": the first relocation
    written, R_MIPS_HI16 (type 5) of .text, is a 16-bit kind; the generic
    vector's lookup has no KIX_RELOC_16 (an assertion report, then none),
    so the relocation is reported and the close fails with "Bad value"."""
    name = "hello-o32be.o"
    a = elfbytes.ElfFile(r.fixture(name))
    check(a.relocations(a.section(".rel.text"))[0][1] == 5, "the fixture's first relocation is R_MIPS_HI16")
    out, err = r.copy(name, "--target", "elf32-big", expect_status=1)
    lines = err.splitlines()
    check(len(lines) == 3 and "assertion" in lines[0], "stderr %r" % err)
    check(lines[1:] == ["kixcopy: %s: unsupported relocation type R_MIPS_HI16" % out, "kixcopy: %s: Bad value" % out],
          "stderr %r" % err)
    check(not os.path.exists(out), "a refused copy leaves no output")


def case_through_generic_exec(r):
    """A MIPS executable copied through "elf32-big": the vectors differ, so
    the program headers are rebuilt, and with every section still in place
    the rebuild gives the input's headers again; the ELF header gets EM_NONE
    and keeps the input's flags; sections and symbols are the input's, with
    none of the MIPS header hook's changes."""
    name = "hello-o32be"
    out, err = r.copy(name, "--target", "elf32-big")
    check(err == "", "kixcopy wrote %r" % err)
    r.compare_bytes(name, out, True)


def case_options_header_added(r):
    """ld.lld puts PT_MIPS_OPTIONS late; the 64-bit IRIX compatible vector
    inserts one right after PT_PHDR.  With nine headers (0x238 bytes) the
    first section at 0x10200 no longer leaves room in its page: the first
    PT_LOAD moves to a page of its own below (vaddr 0, file offset 0, the
    kept paddr 0x10000, sizes 0x10200 plus the sections' 0x5d), and each
    section of it is moved up by a page in LMA, with a message each."""
    name = "hello-lld-n64be"
    out, err = r.copy(name)
    moved = [(".MIPS.abiflags", 0x10200), (".MIPS.options", 0x10218), ("spare", 0x10240), (".rodata", 0x1024b)]
    want = "".join("kixcopy: %s: section %s lma %#x adjusted to %#x\n" % (out, sec, lma, lma + 0x10000)
                   for sec, lma in moved)
    check(err == want, "stderr %r, wanted %r" % (err, want))
    a = elfbytes.ElfFile(r.fixture(name))
    b = elfbytes.ElfFile(out)
    check(b.e_phnum == a.e_phnum + 1, "e_phnum %d" % b.e_phnum)
    options = b.section(".MIPS.options")
    check(b.segments[0].type == 6 and b.segments[1].type == 0x70000002, "types %s" % b.segments[:2])
    check((b.segments[1].vaddr, b.segments[1].filesz, b.segments[1].flags) == (options.addr, options.size, 4),
          "inserted header %s" % b.segments[1])
    check(b.segments[2:] == [] or [p.type for p in b.segments[2:]] == [p.type for p in a.segments[1:]],
          "the input's headers follow")
    first = b.segments[2]
    check((first.offset, first.vaddr, first.paddr, first.filesz, first.memsz) == (0, 0, 0x10000, 0x1025d, 0x1025d),
          "first load %s" % first)


def build_cases():
    cases = {}
    for arch in GENERIC_ARCHES:
        cases["obj-" + arch] = lambda r, a=arch: case_copy(r, "obj-%s.o" % a, True, ["-a", "-S"])
        cases["static-" + arch] = lambda r, a=arch: case_copy(r, "static-" + a, True, ["-a", "-S"])
        cases["static-g-" + arch] = lambda r, a=arch: case_copy(r, "static-g-" + a, True, ["-a", "-S", "-l"])
        cases["dynamic-" + arch] = lambda r, a=arch: case_copy(r, "dynamic-" + a, True, ["-a", "-S", "-D"])
        cases["lib-" + arch] = lambda r, a=arch: case_copy(r, "lib-%s.so" % a, True, ["-a", "-S", "-D"])
    cases["refused-x86_64"] = lambda r: case_refused(r, "reloc-x86_64.o")
    for abi in MIPS_ABIS:
        cases["mips-obj-" + abi] = lambda r, a=abi: case_copy(r, "hello-%s.o" % a, False, ["-a", "-S", "-l"])
        cases["mips-exec-" + abi] = lambda r, a=abi: case_copy(r, "hello-" + a, False, ["-a", "-S", "-l"])
        cases["mips-run-" + abi] = lambda r, a=abi: case_run(r, a)
        cases["mips-remove-shared-" + abi] = lambda r, a=abi: case_remove(r, a, "spare", False)
        # qemu-mips64 does not map an empty load segment at address 0 whose
        # file offset is not a multiple of the page size; that copy is
        # checked but not run.
        cases["mips-remove-alone-" + abi] = lambda r, a=abi: case_remove(r, a, "lonely", True, a != "n64be")
    # On the IRIX compatible 32-bit vectors the PT_DYNAMIC segment takes
    # every dynamic section between the lowest and the highest of .dynamic,
    # .dynstr, .dynsym and .hash; ld.lld puts .dynsym first, so the layout
    # refuses the segment.
    first_not_dynamic = "The first section in the PT_DYNAMIC segment is not the .dynamic section"
    for abi in ("o32be", "o32le"):
        cases["mips-dynamic-" + abi] = lambda r, a=abi: case_layout_refused(r, "hello-dyn-" + a, first_not_dynamic,
                                                                            ".interp")
        cases["mips-lib-" + abi] = lambda r, a=abi: case_layout_refused(r, "lib-%s.so" % a, first_not_dynamic,
                                                                        ".MIPS.abiflags")
    for abi in MIPS_ABIS:
        cases["mips-dyn-first-" + abi] = lambda r, a=abi: case_copy(r, "dyn-first-" + a, False, ["-a", "-S", "-D"])
        cases["mips-lib-dyn-" + abi] = lambda r, a=abi: case_copy(r, "lib-dyn-%s.so" % a, False, ["-a", "-S", "-D"])
    cases["mips-options-header-added"] = case_options_header_added
    # The same inserted header in ld.lld's n64 shared object: its first
    # section follows the eight headers at address 0x200, below the nine
    # headers' end at 0x238, and an address that low leaves no room.
    cases["mips-lib-n64be"] = lambda r: case_layout_refused(
        r, "lib-n64be.so", "Not enough room for program headers, try linking with -N", ".MIPS.abiflags")
    cases["generic-target-mips-object"] = case_through_generic_object
    cases["generic-target-mips-exec"] = case_through_generic_exec
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kixcopy", required=True)
    parser.add_argument("--symlist", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("cases", nargs="+")
    args = parser.parse_args()
    cases = build_cases()
    if args.cases == ["all"]:
        args.cases = list(cases)
    runner = Runner(args)
    status = 0
    try:
        for name in args.cases:
            try:
                cases[name](runner)
                print("ok   %s" % name)
            except SkipTest as e:
                print("skip %s: %s" % (name, e))
                status = status or SKIP
            except (Failure, elfbytes.ElfError) as e:
                print("FAIL %s: %s" % (name, e))
                status = 1
    finally:
        shutil.rmtree(runner.tmp, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
