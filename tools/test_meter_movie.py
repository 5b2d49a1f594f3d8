#!/usr/bin/env python3
"""Checks the generated pressure meter movie: an independent movie parser
(python3-yaswfp) reads its header and tags; an ABC reader of this test's own
reads its class and method signatures; and a small interpreter of the
opcodes mx_draw uses runs its byte code against a recording graphics object,
so the draw texts' meaning is checked on the code the game would run.

    test_meter_movie.py marlinox_meter.gfx
"""
import io
import math
import struct
import sys
import unittest

from yaswfp.swfparser import SWFParser

MOVIE = sys.argv[1]


class Reader:
    def __init__(self, data, at=0):
        self.data, self.at = data, at

    def u8(self):
        self.at += 1
        return self.data[self.at - 1]

    def u16(self):
        self.at += 2
        return struct.unpack_from("<H", self.data, self.at - 2)[0]

    def u30(self):
        value, shift = 0, 0
        while True:
            byte = self.u8()
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return value

    def s24(self):
        self.at += 3
        v = int.from_bytes(self.data[self.at - 3:self.at], "little")
        return v - (1 << 24) if v & 0x800000 else v

    def short_string(self):
        n = self.u8()
        self.at += n
        return self.data[self.at - n:self.at].decode()

    def cstring(self):
        end = self.data.index(b"\0", self.at)
        text = self.data[self.at:end].decode()
        self.at = end + 1
        return text


class Abc:
    """An ABC block read whole: the constant pool, methods, classes, scripts
    and method bodies, with multinames resolved to (kind, namespaces, name)."""

    def __init__(self, data):
        r = Reader(data)
        self.minor, self.major = r.u16(), r.u16()
        ints = [0] + [r.u30() for _ in range(max(r.u30() - 1, 0))]
        uints = [0] + [r.u30() for _ in range(max(r.u30() - 1, 0))]
        doubles = max(r.u30() - 1, 0)
        r.at += 8 * doubles
        assert ints == [0] and uints == [0]
        self.strings = [None]
        for _ in range(max(r.u30() - 1, 0)):
            n = r.u30()
            self.strings.append(data[r.at:r.at + n].decode())
            r.at += n
        self.namespaces = [None]
        for _ in range(max(r.u30() - 1, 0)):
            kind = r.u8()
            self.namespaces.append((kind, self.strings[r.u30()]))
        self.ns_sets = [None]
        for _ in range(max(r.u30() - 1, 0)):
            self.ns_sets.append([self.namespaces[r.u30()] for _ in range(r.u30())])
        self.multinames = [None]
        for _ in range(max(r.u30() - 1, 0)):
            kind = r.u8()
            if kind == 0x07:  # QName
                ns, name = r.u30(), r.u30()
                self.multinames.append(("QName", [self.namespaces[ns]], self.strings[name]))
            elif kind == 0x1B:  # MultinameL
                self.multinames.append(("MultinameL", self.ns_sets[r.u30()], None))
            else:
                raise AssertionError(f"multiname kind {kind:#x}")
        self.methods = []
        for _ in range(r.u30()):
            params = r.u30()
            returns = r.u30()
            types = [r.u30() for _ in range(params)]
            name = r.u30()
            flags = r.u8()
            self.methods.append({"params": types, "returns": returns, "name": self.strings[name], "flags": flags})
        assert r.u30() == 0  # metadata
        count = r.u30()
        self.instances = []
        for _ in range(count):
            name, super_name, flags = r.u30(), r.u30(), r.u8()
            assert not flags & 0x08
            interfaces = [r.u30() for _ in range(r.u30())]
            iinit = r.u30()
            self.instances.append({"name": name, "super": super_name, "flags": flags, "interfaces": interfaces,
                                   "iinit": iinit, "traits": self.traits(r)})
        self.classes = [{"cinit": r.u30(), "traits": self.traits(r)} for _ in range(count)]
        self.scripts = [{"init": r.u30(), "traits": self.traits(r)} for _ in range(r.u30())]
        self.bodies = {}
        for _ in range(r.u30()):
            method, max_stack, locals_, init_scope, max_scope = (r.u30() for _ in range(5))
            n = r.u30()
            code = data[r.at:r.at + n]
            r.at += n
            assert r.u30() == 0  # exceptions
            self.bodies[method] = {"max_stack": max_stack, "locals": locals_, "init_scope": init_scope,
                                   "max_scope": max_scope, "code": code, "traits": self.traits(r)}
        assert r.at == len(data), "bytes after the method bodies"

    def traits(self, r):
        out = []
        for _ in range(r.u30()):
            name, kind = r.u30(), r.u8()
            if kind & 0x0F in (0, 6):  # slot, const
                slot, type_, vindex = r.u30(), r.u30(), r.u30()
                if vindex:
                    r.u8()
                out.append(("slot", name, slot, type_))
            elif kind & 0x0F == 4:  # class
                out.append(("class", name, r.u30(), r.u30()))
            elif kind & 0x0F in (1, 2, 3):  # method, getter, setter
                out.append(("method", name, r.u30(), r.u30()))
            else:
                raise AssertionError(f"trait kind {kind:#x}")
            assert not kind & 0x40  # no metadata
        return out

    def qname(self, index):
        kind, namespaces, name = self.multinames[index]
        assert kind == "QName"
        return ".".join(p for p in (namespaces[0][1], name) if p)


# ---- the interpreter ---------------------------------------------------------------

UNDEFINED = object()


def to_number(v):
    if v is UNDEFINED:
        return math.nan
    if isinstance(v, (int, float)):
        return float(v)
    text = str(v).strip()
    if text == "":
        return 0.0
    try:
        return float(text)
    except ValueError:
        return math.nan


def to_string(v):
    if v is UNDEFINED:
        return "undefined"
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


class Graphics:
    def __init__(self):
        self.calls = []

    def call(self, name, args):
        assert name in ("clear", "beginFill", "moveTo", "lineTo", "endFill"), name
        self.calls.append((name,) + tuple(args))


class Clip:
    def __init__(self):
        self.graphics = Graphics()


def get_property(obj, name):
    if isinstance(obj, Clip) and name == "graphics":
        return obj.graphics
    if isinstance(obj, (list, str)) and name == "length":
        return len(obj)
    if isinstance(obj, list) and isinstance(name, (int, float)):
        i = int(name)
        return obj[i] if 0 <= i < len(obj) and i == name else UNDEFINED
    raise AssertionError(f"property {name!r} of {type(obj).__name__}")


def call_property(obj, name, args):
    if isinstance(obj, Graphics):
        obj.call(name, args)
        return UNDEFINED
    if isinstance(obj, str) and name == "split":
        return obj.split(to_string(args[0]))
    raise AssertionError(f"call {name!r} on {type(obj).__name__}")


def run(abc, method, this, args):
    """Runs a method body; returns what it asked of the world (by the
    objects it was given) and checks the body's declared limits."""
    body = abc.bodies[method]
    code = body["code"]
    locals_ = [this] + list(args) + [UNDEFINED] * (body["locals"] - 1 - len(args))
    assert len(locals_) == body["locals"]
    stack, scopes = [], []
    labels = set()
    r = Reader(code)
    steps = 0

    def name_of(index):
        kind, namespaces, name = abc.multinames[index]
        assert ("PackageNamespace" if namespaces[0][0] == 0x16 else "?") == "PackageNamespace"
        assert namespaces[0][1] == "", "the public namespace"
        return kind, name

    def branch(taken, offset):
        if taken:
            target = r.at + offset
            assert 0 <= target < len(code)
            if offset < 0:
                assert code[target] == 0x09, "a backward branch lands on a label"
            r.at = target

    while True:
        steps += 1
        assert steps < 100000, "runs away"
        assert len(stack) <= body["max_stack"], "stack deeper than declared"
        assert len(scopes) <= body["max_scope"] - body["init_scope"], "scope deeper than declared"
        op = r.u8()
        if op == 0x09:  # label
            labels.add(r.at - 1)
        elif op == 0xD0 or 0xD1 <= op <= 0xD3:
            stack.append(locals_[op - 0xD0])
        elif 0xD4 <= op <= 0xD7:
            locals_[op - 0xD4] = stack.pop()
        elif op == 0x62:
            stack.append(locals_[r.u30()])
        elif op == 0x63:
            locals_[r.u30()] = stack.pop()
        elif op == 0x92:  # inclocal
            n = r.u30()
            locals_[n] = to_number(locals_[n]) + 1
        elif op == 0x30:  # pushscope
            scopes.append(stack.pop())
        elif op == 0x24:  # pushbyte
            b = r.u8()
            stack.append(b - 256 if b > 127 else b)
        elif op == 0x2C:  # pushstring
            stack.append(abc.strings[r.u30()])
        elif op == 0x70:  # convert_s
            stack.append(to_string(stack.pop()))
        elif op == 0x75:  # convert_d
            stack.append(to_number(stack.pop()))
        elif op == 0xA0:  # add (numbers only here)
            b, a = stack.pop(), stack.pop()
            assert isinstance(a, (int, float)) and isinstance(b, (int, float))
            stack.append(a + b)
        elif op == 0x66:  # getproperty
            kind, name = name_of(r.u30())
            if kind == "MultinameL":
                name = stack.pop()
            stack.append(get_property(stack.pop(), name))
        elif op in (0x46, 0x4F):  # callproperty, callpropvoid
            kind, name = name_of(r.u30())
            assert kind == "QName"
            argc = r.u30()
            call_args = [stack.pop() for _ in range(argc)][::-1]
            result = call_property(stack.pop(), name, call_args)
            if op == 0x46:
                stack.append(result)
        elif op == 0x10:  # jump
            branch(True, r.s24())
        elif op == 0x14:  # ifne (loose equality of strings and numbers)
            b, a = stack.pop(), stack.pop()
            branch(a != b, r.s24())
        elif op == 0x15:  # iflt
            b, a = to_number(stack.pop()), to_number(stack.pop())
            branch(a < b, r.s24())
        elif op == 0x47:  # returnvoid
            assert stack == [], "values left on the stack"
            return
        else:
            raise AssertionError(f"opcode {op:#x} at {r.at - 1}")


def interpreted_opcodes_cover(code):
    """Every opcode of a body, read in order (operands skipped)."""
    r = Reader(code)
    ops = []
    while r.at < len(code):
        op = r.u8()
        ops.append(op)
        if op in (0x62, 0x63, 0x92, 0x2C, 0x66, 0x49, 0x60, 0x58, 0x68, 0x65):
            r.u30()
        elif op in (0x46, 0x4F):
            r.u30()
            r.u30()
        elif op == 0x24:
            r.u8()
        elif op in (0x10, 0x14, 0x15):
            r.s24()
    return ops


class MeterMovie(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MOVIE, "rb") as f:
            cls.data = f.read()
        cls.source = io.BytesIO(cls.data)
        cls.movie = SWFParser(cls.source)
        cls.tags = cls.movie.tags
        (block,) = [t for t in cls.tags if t.name == "DoABC"]
        r = Reader(block.raw_payload)
        cls.abc_flags = struct.unpack_from("<I", block.raw_payload)[0]
        r.at = 4
        cls.abc_name = r.cstring()
        cls.abc = Abc(block.raw_payload[r.at:])

    def test_header_is_gfx_10_with_its_length_a_1920_by_1080_stage_and_one_frame_at_30(self):
        h = self.movie.header
        self.assertEqual((h.Signature, h.Version, h.FileLength), ("GFX", 10, len(self.data)))
        self.assertEqual(tuple(h.FrameSize), (0, 38400, 0, 21600))  # twips: xmin, xmax, ymin, ymax
        self.assertEqual((h.FrameRate, h.FrameCount), (30 << 8, 1))

    def test_tags_in_order_end_at_the_stated_length(self):
        self.assertEqual([t.name for t in self.tags],
                         ["UnspecifiedObject(tag=1000)", "FileAttributes", "DefineSceneAndFrameLabelData", "DoABC",
                          "SymbolClass", "ShowFrame"])
        self.assertEqual(self.source.tell(), len(self.data), "the End tag is the last bytes")
        self.assertEqual(self.data[-2:], b"\0\0")

    def test_exporter_information_names_the_movie(self):
        r = Reader(self.tags[0].raw_payload)
        self.assertEqual((r.u16(), struct.unpack_from("<I", r.data, 2)[0]), (0x0401, 0))
        r.at = 6
        self.assertEqual(r.u16(), 14)
        self.assertEqual((r.short_string(), r.short_string()), ("", "marlinox_meter"))
        self.assertEqual(r.at, len(r.data))

    def test_file_attributes_scene_do_abc_and_symbol_class(self):
        self.assertEqual(self.tags[1].ActionScript3, 1)
        scene = self.tags[2]
        self.assertEqual((scene.SceneCount, scene.Offset1, scene.Name1, scene.FrameLabelCount), (1, 0, "Scene1", 0))
        self.assertEqual((self.abc_flags, self.abc_name), (1, "marlinox_meter"))
        self.assertEqual((self.abc.major, self.abc.minor), (46, 16))
        payload = self.tags[4].raw_payload
        self.assertEqual(payload, struct.pack("<HH", 1, 0) + b"marlinox.Meter\0")

    def test_the_class_is_a_movie_clip_with_one_method_mx_draw_of_one_untyped_argument(self):
        abc = self.abc
        (instance,) = abc.instances
        self.assertEqual(abc.qname(instance["name"]), "marlinox.Meter")
        self.assertEqual(abc.qname(instance["super"]), "flash.display.MovieClip")
        self.assertEqual(instance["interfaces"], [])
        (trait,) = instance["traits"]
        kind, name, _, method = trait
        self.assertEqual((kind, abc.qname(name)), ("method", "mx_draw"))
        self.assertEqual(abc.methods[method]["params"], [0], "one argument of any type")
        self.assertEqual(abc.qname(abc.methods[method]["returns"]), "void")
        # The constructor only calls the base constructor.
        self.assertEqual(abc.bodies[instance["iinit"]]["code"], bytes([0xD0, 0x30, 0xD0, 0x49, 0x00, 0x47]))
        self.assertEqual(abc.methods[instance["iinit"]]["params"], [])
        (script,) = abc.scripts
        self.assertEqual([(k, abc.qname(n)) for k, n, _, _ in script["traits"]], [("class", "marlinox.Meter")])
        self.assertEqual(set(abc.bodies), set(range(len(abc.methods))), "every method has a body")

    def draw(self, text):
        method = self.abc.instances[0]["traits"][0][3]
        clip = Clip()
        run(self.abc, method, clip, [text])
        return clip.graphics.calls

    def test_mx_draw_fills_one_shape_a_line_and_skips_short_lines(self):
        nan = "nan"
        rows = [
            ("a half-transparent white triangle", "16777215,0.5,M,0,0,10,0,10,10",
             [("clear",), ("beginFill", 16777215, 0.5), ("moveTo", 0, 0), ("lineTo", 10, 0), ("lineTo", 10, 10),
              ("endFill",)]),
            ("a line of three fields draws nothing", "1,2,3", [("clear",)]),
            ("an empty text only clears", "", [("clear",)]),
            ("the meter's rectangle", "1053206,0.86,M,680.0,118.0,1240.0,118.0,1240.0,250.0,680.0,250.0",
             [("clear",), ("beginFill", 1053206, 0.86), ("moveTo", 680, 118), ("lineTo", 1240, 118),
              ("lineTo", 1240, 250), ("lineTo", 680, 250), ("endFill",)]),
            ("two lines, a glyph with a hole, a short line between",
             "2895930,1.00,M,0.0,0.0,9.0,0.0,0.0,9.0,M,1.5,1.5,2.5,1.5,1.5,2.5\n7,1\n5,0.25,M,-1.5,3.0,4.0,3.0",
             [("clear",), ("beginFill", 2895930, 1), ("moveTo", 0, 0), ("lineTo", 9, 0), ("lineTo", 0, 9),
              ("moveTo", 1.5, 1.5), ("lineTo", 2.5, 1.5), ("lineTo", 1.5, 2.5), ("endFill",),
              ("beginFill", 5, 0.25), ("moveTo", -1.5, 3), ("lineTo", 4, 3), ("endFill",)]),
            ("four fields without a move draw a line", "1,0.5,10,20",
             [("clear",), ("beginFill", 1, 0.5), ("lineTo", 10, 20), ("endFill",)]),
            ("a lone last field is dropped", "1,1,M,0,0,5",
             [("clear",), ("beginFill", 1, 1), ("moveTo", 0, 0), ("endFill",)]),
            ("a move without its y moves to not-a-number", "1,1,M,5",
             [("clear",), ("beginFill", 1, 1), ("moveTo", 5, nan), ("endFill",)]),
        ]
        for name, text, calls in rows:
            with self.subTest(name):
                got = [tuple(nan if isinstance(v, float) and math.isnan(v) else v for v in c)
                       for c in self.draw(text)]
                self.assertEqual(got, calls)

    def test_mx_draw_uses_only_the_interpreted_opcodes(self):
        method = self.abc.instances[0]["traits"][0][3]
        ops = set(interpreted_opcodes_cover(self.abc.bodies[method]["code"]))
        self.assertLessEqual(ops, {0x09, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0x62, 0x63, 0x92, 0x30,
                                   0x24, 0x2C, 0x70, 0x75, 0xA0, 0x66, 0x46, 0x4F, 0x10, 0x14, 0x15, 0x47})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
