#!/usr/bin/env python3
"""How tools/pe-patch lays the stand-in game's room out around placed data:
which parts get file data, and which placements it refuses."""

import importlib.machinery
import importlib.util
import os
import sys
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
import mxpe  # noqa: E402

loader = importlib.machinery.SourceFileLoader("pe_patch", os.path.join(TOOLS, "pe-patch"))
spec = importlib.util.spec_from_loader("pe_patch", loader)
pe_patch = importlib.util.module_from_spec(spec)
loader.exec_module(pe_patch)

PAGE = 0x1000
START, END = 0x10000, 0x8000000


class Image:
    section_alignment = PAGE


def layout(*placements):
    """(start, virtual size, file data length) of each room section."""
    at, out = START, []
    for size, data in pe_patch.room_sections(Image(), START, END, [(r, d, "test") for r, d in placements]):
        out.append((at, size, len(data)))
        at += size
    return out


class RoomSectionsTest(unittest.TestCase):
    def test_layouts(self):
        far = START + 3 * pe_patch.SHARED_SECTION_GAP
        cases = [
            ("nothing placed: one room without file data", [], [(START, END - START, 0)]),
            ("data at the room's start", [(START, b"\1\2")], [(START, END - START, 2)]),
            ("data inside a page", [(START + 0x5010, b"\1" * 8)],
             [(START, 0x5000, 0), (START + 0x5000, END - START - 0x5000, 0x18)]),
            ("near data shares a section", [(START + 0x5010, b"\1"), (START + 0x9000, b"\2\3")],
             [(START, 0x5000, 0), (START + 0x5000, END - START - 0x5000, 0x4002)]),
            ("far data gets its own", [(START + 0x5010, b"\1"), (far + 0x20, b"\2")],
             [(START, 0x5000, 0), (START + 0x5000, far - START - 0x5000, 0x11), (far, END - far, 0x21)]),
            ("agreeing overlaps are one placement", [(START + 0x10, b"\0\0\xCC"), (START + 0x10, b"\0\0")],
             [(START, END - START, 0x13)]),
        ]
        for what, placements, expected in cases:
            with self.subTest(what):
                self.assertEqual(layout(*placements), expected)

    def test_refusals(self):
        cases = [
            ("below the room", [(START - 1, b"\1\1")], "RVA 0xffff (+2 bytes) is outside the room"),
            ("past the room", [(END - 1, b"\1\1")], "is outside the room"),
            ("placed twice with different bytes", [(START + 4, b"\1\2"), (START + 5, b"\3")],
             "RVA 0x10005 is placed twice with different bytes"),
        ]
        for what, placements, message in cases:
            with self.subTest(what):
                with self.assertRaises(mxpe.PeError) as caught:
                    layout(*placements)
                self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
