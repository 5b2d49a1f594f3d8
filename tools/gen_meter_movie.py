#!/usr/bin/env python3
"""The pressure meter's movie marlinox_meter, and the C++ header that embeds
it in the runtime.

    gen_meter_movie.py --movie marlinox_meter.gfx --header meter_movie.h

An uncompressed GFx movie ("GFX", version 10, its own length in the header):
a 1920 x 1080 stage, 30 frames per second, one frame; the exporter's
information naming the movie, FileAttributes with ActionScript 3, one scene,
and a DoABC block whose class marlinox.Meter (a MovieClip, bound to the main
timeline by SymbolClass) has one method, mx_draw(text). The method paints
the draw text: it clears the clip's graphics, and for each line of at least
four comma-separated fields fills one shape (beginFill with the colour and
the alpha, then "M" fields move to a point, other pairs draw lines to one,
endFill).

The output is the same bytes on every run; either file is rewritten only
when its content changes.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_icon_library import (  # noqa: E402
    BASE_CHAIN, CONSTRUCTSUPER, GETLEX, GETLOCAL0, GETSCOPEOBJECT, INITPROPERTY, NEWCLASS, POPSCOPE, PUSHSCOPE,
    RETURNVOID, Pool, cstring, rect, tag, u30, write_bytes_if_changed)
from genfile import write_if_changed  # noqa: E402

NAME = "marlinox_meter"
PACKAGE = "marlinox"
CLASS = "Meter"
VERSION = 10
STAGE = (1920 * 20, 1080 * 20)  # twips

# The opcodes mx_draw uses besides the class set-up's.
LABEL, JUMP, IFNE, IFLT = 0x09, 0x10, 0x14, 0x15
PUSHBYTE, PUSHSTRING = 0x24, 0x2C
GETLOCAL, SETLOCAL, INCLOCAL = 0x62, 0x63, 0x92
GETPROPERTY, CALLPROPERTY, CALLPROPVOID = 0x66, 0x46, 0x4F
CONVERT_S, CONVERT_D, ADD = 0x70, 0x75, 0xA0


class MeterPool(Pool):
    """The icon library's pool, with the run-time (MultinameL) name that
    indexes an array."""

    def public(self, name):
        return self.qname("", name)

    def indexed(self):
        ns_set = (self.package(""),)
        if ns_set not in self.ns_sets:
            self.ns_sets.append(ns_set)
        entry = (0x1B, self.ns_sets.index(ns_set) + 1)  # MultinameL
        if entry not in self.multinames:
            self.multinames.append(entry)
        return self.multinames.index(entry) + 1


class Code:
    """Byte code with forward and backward branches to named places."""

    def __init__(self):
        self.out = bytearray()
        self.places = {}
        self.branches = []  # (offset of the s24, place)

    def op(self, *parts):
        for p in parts:
            self.out += p if isinstance(p, (bytes, bytearray)) else bytes([p])

    def local(self, n, set_=False):
        if n < 4:
            self.op((0xD4 if set_ else 0xD0) + n)
        else:
            self.op(SETLOCAL if set_ else GETLOCAL, u30(n))

    def place(self, name, label=False):
        self.places[name] = len(self.out)
        if label:  # a backward branch's target must be a label
            self.op(LABEL)

    def branch(self, opcode, name):
        self.op(opcode)
        self.branches.append((len(self.out), name))
        self.out += b"\0\0\0"

    def bytes(self):
        out = bytearray(self.out)
        for at, name in self.branches:
            offset = self.places[name] - (at + 3)
            out[at:at + 3] = (offset & 0xFFFFFF).to_bytes(3, "little")
        return bytes(out)


def mx_draw_code(pool):
    """Locals: 0 this, 1 text, 2 graphics, 3 lines, 4 line index, 5 fields, 6 field index."""
    name = pool.public
    at = pool.indexed()
    c = Code()
    c.op(GETLOCAL0, PUSHSCOPE)
    c.op(GETLOCAL0, GETPROPERTY, u30(name("graphics")))
    c.local(2, set_=True)
    c.local(2)
    c.op(CALLPROPVOID, u30(name("clear")), u30(0))
    c.local(1)
    c.op(CONVERT_S, PUSHSTRING, u30(pool.string("\n")), CALLPROPERTY, u30(name("split")), u30(1))
    c.local(3, set_=True)
    c.op(PUSHBYTE, 0)
    c.local(4, set_=True)
    c.branch(JUMP, "lines?")

    c.place("line", label=True)
    c.local(3)
    c.local(4)
    c.op(GETPROPERTY, u30(at), CONVERT_S, PUSHSTRING, u30(pool.string(",")), CALLPROPERTY, u30(name("split")), u30(1))
    c.local(5, set_=True)
    c.local(5)
    c.op(GETPROPERTY, u30(name("length")), PUSHBYTE, 4)
    c.branch(IFLT, "next line")

    def field(offset):  # Number(fields[i + offset]); a 1-tuple: Number(fields[n])
        c.local(5)
        if isinstance(offset, tuple):
            c.op(PUSHBYTE, offset[0])
        else:
            c.local(6)
            if offset:
                c.op(PUSHBYTE, offset, ADD)
        c.op(GETPROPERTY, u30(at), CONVERT_D)

    c.local(2)
    field((0,))
    field((1,))
    c.op(CALLPROPVOID, u30(name("beginFill")), u30(2))
    c.op(PUSHBYTE, 2)
    c.local(6, set_=True)
    c.branch(JUMP, "fields?")

    def draw_to(method, first, step):  # graphics.method(fields[i + first], fields[i + first + 1]); i += step
        c.local(2)
        field(first)
        field(first + 1)
        c.op(CALLPROPVOID, u30(name(method)), u30(2))
        c.local(6)
        c.op(PUSHBYTE, step, ADD)
        c.local(6, set_=True)

    c.place("field", label=True)
    c.local(5)
    c.local(6)
    c.op(GETPROPERTY, u30(at), PUSHSTRING, u30(pool.string("M")))
    c.branch(IFNE, "line to")
    draw_to("moveTo", 1, 3)
    c.branch(JUMP, "fields?")
    c.place("line to")
    draw_to("lineTo", 0, 2)
    c.place("fields?")
    c.local(6)
    c.op(PUSHBYTE, 1, ADD)
    c.local(5)
    c.op(GETPROPERTY, u30(name("length")))
    c.branch(IFLT, "field")
    c.local(2)
    c.op(CALLPROPVOID, u30(name("endFill")), u30(0))

    c.place("next line")
    c.op(INCLOCAL, u30(4))
    c.place("lines?")
    c.local(4)
    c.local(3)
    c.op(GETPROPERTY, u30(name("length")))
    c.branch(IFLT, "line")
    c.op(RETURNVOID)
    return c.bytes()


MX_DRAW_MAX_STACK = 6
MX_DRAW_LOCALS = 7


def abc():
    pool = MeterPool()
    bases = [pool.qname(p, n) for p, n in BASE_CHAIN]
    movie_clip = bases[-1]
    meter = pool.qname(PACKAGE, CLASS)
    methods, bodies = [], []

    def method(code, max_stack, locals_, init_scope, max_scope, params=(), returns=0, name=0):
        index = len(methods)
        info = u30(len(params)) + u30(returns) + b"".join(u30(p) for p in params) + u30(name) + bytes([0])
        methods.append(info)
        bodies.append(u30(index) + u30(max_stack) + u30(locals_) + u30(init_scope) + u30(max_scope) +
                      u30(len(code)) + bytes(code) + u30(0) + u30(0))
        return index

    depth = len(BASE_CHAIN) + 1  # the global object and the base chain
    iinit = method([GETLOCAL0, PUSHSCOPE, GETLOCAL0, CONSTRUCTSUPER, 0, RETURNVOID], 1, 1, depth + 1, depth + 2)
    cinit = method([GETLOCAL0, PUSHSCOPE, RETURNVOID], 1, 1, depth, depth + 1)
    draw_name = pool.public("mx_draw")
    draw = method(mx_draw_code(pool), MX_DRAW_MAX_STACK, MX_DRAW_LOCALS, depth + 1, depth + 2,
                  params=(0,), returns=pool.public("void"), name=pool.string("mx_draw"))
    instance = u30(meter) + u30(movie_clip) + bytes([0x01]) + u30(0) + u30(iinit)  # sealed, no interfaces
    instance += u30(1) + u30(draw_name) + bytes([1]) + u30(0) + u30(draw)  # Trait_Method, no disp_id
    statics = u30(cinit) + u30(0)

    code = [GETLOCAL0, PUSHSCOPE, GETSCOPEOBJECT, 0]
    for base in bases:
        code += [GETLEX] + list(u30(base)) + [PUSHSCOPE]
    code += [GETLEX] + list(u30(movie_clip)) + [NEWCLASS] + list(u30(0))
    code += [POPSCOPE] * len(bases)
    code += [INITPROPERTY] + list(u30(meter)) + [RETURNVOID]
    script_init = method(code, 2, 1, 0, depth)
    traits = u30(meter) + bytes([4]) + u30(1) + u30(0)  # Trait_Class in slot 1

    out = struct.pack("<HH", 16, 46) + pool.encode()
    out += u30(len(methods)) + b"".join(methods)
    out += u30(0)  # no metadata
    out += u30(1) + instance + statics
    out += u30(1) + u30(script_init) + u30(1) + traits
    out += u30(len(bodies)) + b"".join(bodies)
    return out


def short_string(text):
    data = text.encode()
    return bytes([len(data)]) + data


def movie():
    body = rect(0, STAGE[0], 0, STAGE[1])
    body += struct.pack("<HH", 30 << 8, 1)  # 30 frames per second (8.8 fixed), one frame
    tags = [
        tag(1000, struct.pack("<HIH", 0x0401, 0, 14) + short_string("") + short_string(NAME)),  # exporter info
        tag(69, struct.pack("<I", 0x08)),  # FileAttributes: ActionScript 3
        tag(86, u30(1) + u30(0) + cstring("Scene1") + u30(0)),  # one scene at frame 0, no labels
        tag(82, struct.pack("<I", 1) + cstring(NAME) + abc()),  # DoABC, lazy
        tag(76, struct.pack("<HH", 1, 0) + cstring(f"{PACKAGE}.{CLASS}")),  # SymbolClass: the main timeline
        tag(1),  # ShowFrame
        tag(0),  # End
    ]
    body += b"".join(tags)
    return b"GFX" + bytes([VERSION]) + struct.pack("<I", 8 + len(body)) + body


def header(data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + " ".join(f"0x{b:02x}," for b in data[i:i + 16]))
    return (
        "// Generated by tools/gen_meter_movie.py; do not edit.\n"
        "#pragma once\n"
        "\n"
        "#include <cstdint>\n"
        "\n"
        "namespace mx::controls {\n"
        "\n"
        f"// The pressure meter's movie, {len(data)} bytes.\n"
        "inline constexpr std::uint8_t METER_MOVIE[] = {\n" + "\n".join(rows) + "\n};\n"
        "\n"
        "}  // namespace mx::controls\n"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--movie")
    parser.add_argument("--header")
    args = parser.parse_args()
    data = movie()
    if args.movie:
        write_bytes_if_changed(args.movie, data)
    if args.header:
        write_if_changed(args.header, header(data))


if __name__ == "__main__":
    main()
