"""A small, bounds-checked reader of ELF files for the copy tests.

It reads the ELF header, the section headers (with names and contents), the
program headers and the entries of relocation sections, in both classes and
byte orders.  Every read is checked against the file's size: a damaged file
raises ElfError.
"""

import struct

SHT_NOBITS = 8
SHT_REL = 9
SHT_RELA = 4
SHT_SYMTAB = 2
SHT_DYNSYM = 11


class ElfError(Exception):
    pass


class Section:
    def __init__(self, index, fields):
        (self.name_offset, self.type, self.flags, self.addr, self.offset, self.size, self.link,
         self.info, self.addralign, self.entsize) = fields
        self.index = index
        self.name = ""
        self.data = b""


class Segment:
    FIELDS = ("type", "flags", "offset", "vaddr", "paddr", "filesz", "memsz", "align")

    def __init__(self, **kw):
        for k in self.FIELDS:
            setattr(self, k, kw[k])

    def as_tuple(self):
        return tuple(getattr(self, k) for k in self.FIELDS)

    def __repr__(self):
        return "Segment(" + ", ".join("%s=%#x" % (k, getattr(self, k)) for k in self.FIELDS) + ")"


class ElfFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.raw = f.read()
        self.path = path
        if self._bytes(0, 4) != b"\x7fELF":
            raise ElfError("%s: not ELF" % path)
        ident = self._bytes(0, 16)
        if ident[4] not in (1, 2) or ident[5] not in (1, 2):
            raise ElfError("%s: bad class or data" % path)
        self.is64 = ident[4] == 2
        self.big = ident[5] == 2
        self.order = ">" if self.big else "<"
        self.ident = ident
        if self.is64:
            hdr = self._unpack("HHIQQQIHHHHHH", 16)
        else:
            hdr = self._unpack("HHIIIIIHHHHHH", 16)
        (self.e_type, self.e_machine, self.e_version, self.e_entry, self.e_phoff, self.e_shoff,
         self.e_flags, self.e_ehsize, self.e_phentsize, self.e_phnum, self.e_shentsize, self.e_shnum,
         self.e_shstrndx) = hdr
        self.sections = self._read_sections()
        self.segments = self._read_segments()

    # -- checked access ---------------------------------------------------
    def _bytes(self, offset, size):
        if offset < 0 or size < 0 or offset + size > len(self.raw):
            raise ElfError("%s: read of %d bytes at %#x past the end" % (self.path, size, offset))
        return self.raw[offset:offset + size]

    def _unpack(self, fmt, offset):
        fmt = self.order + fmt
        return struct.unpack(fmt, self._bytes(offset, struct.calcsize(fmt)))

    def _cstring(self, data, offset):
        if offset >= len(data):
            raise ElfError("%s: string offset %#x past its table" % (self.path, offset))
        end = data.find(b"\0", offset)
        if end < 0:
            raise ElfError("%s: unterminated string" % self.path)
        return data[offset:end].decode("latin-1")

    # -- headers ----------------------------------------------------------
    def _read_sections(self):
        if self.e_shoff == 0:
            return []
        fmt = "IIQQQQIIQQ" if self.is64 else "IIIIIIIIII"
        sections = []
        for i in range(self.e_shnum):
            sections.append(Section(i, self._unpack(fmt, self.e_shoff + i * self.e_shentsize)))
        if self.e_shstrndx >= len(sections):
            raise ElfError("%s: bad section-name table index" % self.path)
        names = sections[self.e_shstrndx]
        names.data = self._bytes(names.offset, names.size)
        for s in sections:
            if s.type != SHT_NOBITS and s.index != 0:
                s.data = self._bytes(s.offset, s.size)
            s.name = self._cstring(names.data, s.name_offset)
        return sections

    def _read_segments(self):
        segments = []
        for i in range(self.e_phnum):
            off = self.e_phoff + i * self.e_phentsize
            if self.is64:
                t, fl, o, v, p, fs, ms, al = self._unpack("IIQQQQQQ", off)
            else:
                t, o, v, p, fs, ms, fl, al = self._unpack("IIIIIIII", off)
            segments.append(Segment(type=t, flags=fl, offset=o, vaddr=v, paddr=p, filesz=fs, memsz=ms,
                                    align=al))
        return segments

    # -- queries ----------------------------------------------------------
    def section(self, name):
        for s in self.sections:
            if s.name == name:
                return s
        return None

    def section_name(self, index):
        if 0 < index < len(self.sections):
            return self.sections[index].name
        return index

    def symbols(self, sec):
        """(name, value, size, info, other, section index) of each entry."""
        fmt = "IBBHQQ" if self.is64 else "IIIBBH"
        size = struct.calcsize(self.order + fmt)
        if sec.link >= len(self.sections):
            raise ElfError("%s: bad string table link" % self.path)
        names = self.sections[sec.link].data
        out = []
        for off in range(0, len(sec.data) - size + 1, size):
            fields = struct.unpack_from(self.order + fmt, sec.data, off)
            if self.is64:
                name, info, other, shndx, value, sz = fields
            else:
                name, value, sz, info, other, shndx = fields
            out.append((self._cstring(names, name), value, sz, info, other, shndx))
        return out

    def relocations(self, sec):
        """(offset, type, symbol index, addend or None) of each entry."""
        rela = sec.type == SHT_RELA
        if self.is64:
            fmt = "QQq" if rela else "QQ"
        else:
            fmt = "IIi" if rela else "II"
        size = struct.calcsize(self.order + fmt)
        out = []
        for off in range(0, len(sec.data) - size + 1, size):
            fields = struct.unpack_from(self.order + fmt, sec.data, off)
            info = fields[1]
            if self.is64 and self.e_machine == 8:
                # 64-bit MIPS: a 32-bit symbol index, then one byte of
                # special symbol and three type bytes.
                raw = struct.pack(self.order + "Q", info)
                sym = struct.unpack(self.order + "I", raw[:4])[0]
                rtype = (raw[5], raw[6], raw[7], raw[4])
            elif self.is64:
                sym, rtype = info >> 32, info & 0xffffffff
            else:
                sym, rtype = info >> 8, info & 0xff
            out.append((fields[0], rtype, sym, fields[2] if rela else None))
        return out
