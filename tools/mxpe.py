"""Reading and editing PE images (the Windows executable format), for the
build's checks of marlinox.dll and for making the stand-in game's variants."""

import struct

IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040
IMAGE_SCN_CNT_UNINITIALIZED_DATA = 0x00000080
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_READ = 0x40000000
IMAGE_SCN_MEM_WRITE = 0x80000000

DIR_EXPORT = 0
DIR_IMPORT = 1
DIR_SECURITY = 4
DIR_DEBUG = 6


class PeError(Exception):
    pass


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


class Section:
    def __init__(self, image, header_offset):
        self.header_offset = header_offset
        (name, self.virtual_size, self.virtual_address, self.raw_size, self.raw_pointer,
         _, _, _, _, self.characteristics) = struct.unpack_from("<8sIIIIIIHHI", image, header_offset)
        self.name = name.rstrip(b"\0").decode("latin-1")
        self.name_field = name


class Pe:
    def __init__(self, data):
        self.data = bytearray(data)
        if self.data[:2] != b"MZ":
            raise PeError("not a PE image: no MZ")
        self.nt = self.u32(0x3C)
        if self.data[self.nt:self.nt + 4] != b"PE\0\0":
            raise PeError("not a PE image: no PE signature")
        self.coff = self.nt + 4
        self.optional = self.coff + 20
        if self.u16(self.optional) != 0x20B:
            raise PeError("not a PE32+ image")
        self.sections = [Section(self.data, self.section_table + 40 * i) for i in range(self.number_of_sections)]

    # Little-endian fields at file offsets.
    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        return struct.unpack_from("<I", self.data, off)[0]

    def set_u16(self, off, value):
        struct.pack_into("<H", self.data, off, value)

    def set_u32(self, off, value):
        struct.pack_into("<I", self.data, off, value)

    @property
    def number_of_sections(self):
        return self.u16(self.coff + 2)

    @property
    def time_date_stamp(self):
        return self.u32(self.coff + 4)

    @time_date_stamp.setter
    def time_date_stamp(self, value):
        self.set_u32(self.coff + 4, value)

    @property
    def section_table(self):
        return self.optional + self.u16(self.coff + 16)

    @property
    def section_alignment(self):
        return self.u32(self.optional + 32)

    @property
    def size_of_image(self):
        return self.u32(self.optional + 56)

    @size_of_image.setter
    def size_of_image(self, value):
        self.set_u32(self.optional + 56, value)

    @property
    def size_of_headers(self):
        return self.u32(self.optional + 60)

    def directory(self, index):
        count = self.u32(self.optional + 108)
        if index >= count:
            return 0, 0
        return struct.unpack_from("<II", self.data, self.optional + 112 + 8 * index)

    def rva_to_offset(self, rva):
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                if rva - s.virtual_address >= s.raw_size:
                    raise PeError(f"RVA {rva:#x} has no file data")
                return s.raw_pointer + rva - s.virtual_address
        if rva < self.size_of_headers:
            return rva
        raise PeError(f"RVA {rva:#x} lies in no section")

    def file_offset(self, rva, size):
        """File offset of [rva, rva + size), which must lie whole in one section's
        initialised data (the part of it that the file holds and the image maps)."""
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                held = min(s.raw_size, s.virtual_size) if s.virtual_size else s.raw_size
                held = min(held, max(0, len(self.data) - s.raw_pointer))
                if rva + size > s.virtual_address + held:
                    raise PeError(f"RVA {rva:#x} (+{size} bytes) lies outside the file's data "
                                  f"(section {s.name or '?'} holds {held:#x} bytes from {s.virtual_address:#x})")
                return s.raw_pointer + rva - s.virtual_address
        if rva + size <= min(self.size_of_headers, len(self.data)):
            return rva
        raise PeError(f"RVA {rva:#x} (+{size} bytes) lies in no section")

    def read(self, rva, size):
        off = self.rva_to_offset(rva)
        return bytes(self.data[off:off + size])

    def read_u32(self, rva):
        return struct.unpack("<I", self.read(rva, 4))[0]

    def read_cstr(self, rva):
        off = self.rva_to_offset(rva)
        end = self.data.index(b"\0", off)
        return self.data[off:end].decode("latin-1")

    def export_directory_stamp(self):
        rva, size = self.directory(DIR_EXPORT)
        return self.read_u32(rva + 4) if size else None

    def exports(self):
        """Export name -> RVA of its entry."""
        rva, size = self.directory(DIR_EXPORT)
        if not size:
            return {}
        (_, _, _, _, _, base, n_functions, n_names, functions, names, ordinals) = struct.unpack(
            "<IIHHIIIIIII", self.read(rva, 40))
        result = {}
        for i in range(n_names):
            name = self.read_cstr(self.read_u32(names + 4 * i))
            ordinal = struct.unpack("<H", self.read(ordinals + 2 * i, 2))[0]
            result[name] = self.read_u32(functions + 4 * ordinal)
        return result

    def imports(self):
        """(dll name, function name, RVA of its import address slot) for every import by name."""
        rva, size = self.directory(DIR_IMPORT)
        result = []
        while size:
            lookup, _, _, name_rva, first_thunk = struct.unpack("<IIIII", self.read(rva, 20))
            if not name_rva:
                break
            dll = self.read_cstr(name_rva)
            table = lookup or first_thunk
            i = 0
            while True:
                entry = struct.unpack("<Q", self.read(table + 8 * i, 8))[0]
                if not entry:
                    break
                name = f"#{entry & 0xFFFF}" if entry >> 63 else self.read_cstr((entry & 0x7FFFFFFF) + 2)
                result.append((dll, name, first_thunk + 8 * i))
                i += 1
            rva += 20
        return result

    def image_end(self):
        last = max(self.sections, key=lambda s: s.virtual_address)
        return align_up(last.virtual_address + last.virtual_size, self.section_alignment)

    @property
    def file_alignment(self):
        return self.u32(self.optional + 36)

    def import_descriptors(self):
        """The bytes of the import directory's descriptors, up to and including the
        all-zero one that ends them."""
        rva, size = self.directory(DIR_IMPORT)
        if not size:
            raise PeError("the image has no import directory")
        out = bytearray()
        while True:
            desc = self.read(rva + len(out), 20)
            out += desc
            if desc[12:16] == b"\0\0\0\0":
                return bytes(out)

    def set_directory(self, index, rva, size):
        if index >= self.u32(self.optional + 108):
            raise PeError(f"the image has no data directory {index}")
        struct.pack_into("<II", self.data, self.optional + 112 + 8 * index, rva, size)

    def free_section_headers(self):
        first_raw = min((s.raw_pointer for s in self.sections if s.raw_size), default=len(self.data))
        end = self.section_table + 40 * self.number_of_sections
        return (min(self.size_of_headers, first_raw) - end) // 40

    def grow_headers(self, count):
        """Makes room for `count` more section headers by moving every section's
        file data back by whole file-alignment units. Refused for an image with
        file offsets elsewhere (a symbol table, debug data, a certificate)."""
        missing = count - self.free_section_headers()
        if missing <= 0:
            return
        if self.u32(self.coff + 8) or self.directory(DIR_DEBUG)[1] or self.directory(DIR_SECURITY)[1]:
            raise PeError("the image holds file offsets outside its section table; its headers cannot grow")
        shift = align_up(40 * missing, self.file_alignment)
        first_va = min(s.virtual_address for s in self.sections)
        if self.size_of_headers + shift > first_va:
            raise PeError(f"no room for {count} more section headers below the first section")
        start = self.size_of_headers
        self.data[start:start] = b"\0" * shift
        self.set_u32(self.optional + 60, self.size_of_headers + shift)
        for s in self.sections:
            if s.raw_size:
                s.raw_pointer += shift
                self.set_u32(s.header_offset + 20, s.raw_pointer)

    def append_section(self, name, virtual_size, characteristics, data=b""):
        """Adds a section at the image's end: `data` at its start, zero-filled
        after it up to `virtual_size`."""
        header = self.section_table + 40 * self.number_of_sections
        first_raw = min((s.raw_pointer for s in self.sections if s.raw_size), default=len(self.data))
        if header + 40 > min(self.size_of_headers, first_raw):
            raise PeError("no room for another section header")
        if len(name) > 8:
            raise PeError(f"section name {name!r} is longer than 8 bytes")
        va = self.image_end()
        virtual_size = align_up(virtual_size, self.section_alignment)
        raw_pointer = raw_size = 0
        if data:
            if len(data) > virtual_size:
                raise PeError(f"section {name!r}: {len(data)} bytes of data in {virtual_size:#x}")
            raw_pointer = align_up(len(self.data), self.file_alignment)
            raw_size = align_up(len(data), self.file_alignment)
            self.data += b"\0" * (raw_pointer - len(self.data))
            self.data += data + b"\0" * (raw_size - len(data))
            self.set_u32(self.optional + 8, self.u32(self.optional + 8) + raw_size)
        struct.pack_into("<8sIIIIIIHHI", self.data, header, name.encode("latin-1"), virtual_size, va,
                         raw_size, raw_pointer, 0, 0, 0, 0, characteristics)
        self.set_u16(self.coff + 2, self.number_of_sections + 1)
        if characteristics & IMAGE_SCN_CNT_UNINITIALIZED_DATA:
            self.set_u32(self.optional + 12, self.u32(self.optional + 12) + virtual_size)
        self.sections.append(Section(self.data, header))
        self.size_of_image = va + virtual_size
        return va
