#!/usr/bin/env python3
"""Checks the generated key-cap icon library with an independent movie parser
(python3-yaswfp, which reads "GFX" as an uncompressed movie).

    test_icon_library.py input_icons_marlinox.gfx keycap_names.txt
"""
import io
import os
import struct
import sys
import unittest
import zlib

from yaswfp.swfparser import SWFParser

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_icon_library import ICON_IDS  # noqa: E402

MOVIE, NAMES = sys.argv[1], sys.argv[2]
PREFIX = "platform_xbsx.input_icons.Main_Button_"
MAIN = "platform_xbsx.input_icons.Main"

# Read from the table itself, so the test does not trust the generator's list.
EXPECTED_IDS = sorted(
    list(range(4, 40)) + [58, 59] + list(range(1000, 1104)) + list(range(2000, 2011)) +
    [3000 + t for t in (12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 58, 59)] +
    [4000 + t for t in list(range(4, 40)) + [58, 59]] +
    [5012, 5013, 5014, 5015, 5017, 5018, 5019, 5020, 5058])


def cstrings(payload, at, count):
    out = []
    for _ in range(count):
        end = payload.index(b"\0", at)
        out.append(payload[at:end].decode())
        at = end + 1
    return out, at


class AbcReader:
    """Just enough of an ABC block to list its classes' qualified names."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def u8(self):
        self.at += 1
        return self.data[self.at - 1]

    def u30(self):
        value, shift = 0, 0
        while True:
            byte = self.u8()
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return value

    def class_names(self):
        self.at = 4  # versions
        for _ in range(2):  # ints, uints (u30-encoded)
            for _ in range(max(self.u30() - 1, 0)):
                self.u30()
        doubles = max(self.u30() - 1, 0)
        self.at += 8 * doubles
        strings = [""]
        for _ in range(max(self.u30() - 1, 0)):
            n = self.u30()
            strings.append(self.data[self.at:self.at + n].decode())
            self.at += n
        namespaces = [""]
        for _ in range(max(self.u30() - 1, 0)):
            self.u8()
            namespaces.append(strings[self.u30()])
        for _ in range(max(self.u30() - 1, 0)):  # namespace sets
            for _ in range(self.u30()):
                self.u30()
        multinames = [None]
        for _ in range(max(self.u30() - 1, 0)):
            kind = self.u8()
            assert kind == 0x07, f"multiname kind {kind:#x}"
            ns, name = self.u30(), self.u30()
            multinames.append((namespaces[ns], strings[name]))
        for _ in range(self.u30()):  # methods
            params = self.u30()
            self.u30()
            for _ in range(params):
                self.u30()
            self.u30()
            assert self.u8() == 0
        assert self.u30() == 0  # metadata
        names, supers = [], []
        for _ in range(self.u30()):
            name, super_name = self.u30(), self.u30()
            flags = self.u8()
            assert not flags & 0x08
            for _ in range(self.u30()):
                self.u30()
            self.u30()
            assert self.u30() == 0  # no instance traits
            names.append(".".join(multinames[name]))
            supers.append(".".join(multinames[super_name]))
        return names, supers


class GeneratedLibrary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MOVIE, "rb") as f:
            cls.data = f.read()
        cls.source = io.BytesIO(cls.data)
        cls.movie = SWFParser(cls.source)
        cls.tags = cls.movie.tags

    def of(self, name):
        return [t for t in self.tags if t.name == name]

    def test_header_states_gfx_version_length_and_one_frame_at_30_fps(self):
        h = self.movie.header
        self.assertEqual((h.Signature, h.Version), ("GFX", 0x2A))
        self.assertEqual(h.FileLength, len(self.data))
        self.assertEqual((h.FrameRate, h.FrameCount), (30 << 8, 1))

    def test_tags_end_at_the_stated_length_and_none_fails(self):
        self.assertEqual(self.source.tell(), len(self.data))
        self.assertEqual([t.name for t in self.tags if type(t).__name__ == "FailingObject"], [])
        self.assertEqual(self.tags[0].name, "FileAttributes")
        self.assertEqual(self.tags[0].ActionScript3, 1)
        self.assertEqual(self.tags[-1].name, "ShowFrame")

    def test_every_bitmap_inflates_to_64_by_64_argb(self):
        bitmaps = self.of("DefineBitsLossless2")
        self.assertEqual(len(bitmaps), 218)
        for b in bitmaps:
            character, form, width, height = struct.unpack_from("<HBHH", b.raw_payload)
            self.assertEqual((form, width, height), (5, 64, 64))
            pixels = zlib.decompress(b.raw_payload[7:])
            self.assertEqual(len(pixels), 64 * 64 * 4)
            self.assertTrue(any(pixels[0::4]), f"bitmap {character} is all transparent")

    def test_each_shape_fills_with_its_bitmap_and_each_sprite_places_its_shape(self):
        bitmaps = {struct.unpack_from("<H", b.raw_payload)[0] for b in self.of("DefineBitsLossless2")}
        shapes = {}
        for s in self.of("DefineShape"):
            fills = s.Shapes.FillStyles.FillStyles
            self.assertEqual(len(fills), 1)
            self.assertEqual(fills[0].FillStyleType, 0x41)
            self.assertIn(fills[0].BitmapId, bitmaps)
            shapes[s.ShapeId] = fills[0].BitmapId
        self.assertEqual(len(set(shapes.values())), 218, "every bitmap has its own shape")
        sprites = self.of("DefineSprite")
        self.assertEqual(len(sprites), 218)
        for sp in sprites:
            places = [t for t in sp.ControlTags if t.name == "PlaceObject2"]
            self.assertEqual(len(places), 1)
            self.assertIn(places[0].CharacterId, shapes)
        self.assertEqual(len({[t for t in sp.ControlTags if t.name == "PlaceObject2"][0].CharacterId
                              for sp in sprites}), 218)

    def symbols(self):
        (table,) = self.of("SymbolClass")
        count = struct.unpack_from("<H", table.raw_payload)[0]
        out, at = [], 2
        for _ in range(count):
            character = struct.unpack_from("<H", table.raw_payload, at)[0]
            (name,), at = cstrings(table.raw_payload, at + 2, 1)
            out.append((character, name))
        self.assertEqual(at, len(table.raw_payload))
        return out

    def test_symbol_class_exports_exactly_the_218_ids_and_the_main_class(self):
        symbols = self.symbols()
        sprites = {sp.CharacterID for sp in self.of("DefineSprite")}
        ids = sorted(int(name[len(PREFIX):]) for character, name in symbols if name.startswith(PREFIX))
        self.assertEqual(ids, EXPECTED_IDS)
        self.assertEqual([(c, n) for c, n in symbols if not n.startswith(PREFIX)], [(0, MAIN)])
        self.assertEqual({c for c, n in symbols if n.startswith(PREFIX)}, sprites)

    def test_do_abc_defines_a_movie_clip_class_for_each_symbol(self):
        (block,) = self.of("DoABC")
        _, at = cstrings(block.raw_payload, 4, 1)
        names, supers = AbcReader(block.raw_payload[at:]).class_names()
        self.assertEqual(sorted(names), sorted(n for _, n in self.symbols()))
        self.assertEqual(set(supers), {"flash.display.MovieClip"})

    def test_key_caps_follow_the_names_file(self):
        with open(NAMES, encoding="utf-8") as f:
            names = [line.strip() for line in f if line.strip() and not line.startswith("#")]
        self.assertEqual(len(names), 104)
        self.assertEqual([i for i in ICON_IDS if 1000 <= i < 1104], list(range(1000, 1104)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
