#!/usr/bin/env python3
"""How tools/pe-patch lays the stand-in game's room out around placed data:
which parts get file data, and which placements it refuses; and how it puts
the room in front of an image linked above it."""

import importlib.machinery
import importlib.util
import os
import struct
import subprocess
import sys
import tempfile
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


LINKED_AT = 0x10000  # where the small image below is linked, above its room


def linked_image():
    """A PE32+ image with its one section linked at LINKED_AT, the way the
    stand-in game is linked above its room: headers, then nothing mapped
    below the section."""
    data = bytearray(0x400)
    data[:2] = b"MZ"
    struct.pack_into("<I", data, 0x3C, 0x40)
    data[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", data, 0x44, 0x8664, 1, 0, 0, 0, 240, 0x22)
    opt = 0x58
    struct.pack_into("<H", data, opt, 0x20B)
    struct.pack_into("<II", data, opt + 32, PAGE, 0x200)  # section and file alignment
    struct.pack_into("<II", data, opt + 56, LINKED_AT + PAGE, 0x200)  # SizeOfImage, SizeOfHeaders
    struct.pack_into("<I", data, opt + 108, 16)
    struct.pack_into("<8sIIIIIIHHI", data, opt + 240, b".text", 0x10, LINKED_AT, 0x200, 0x200, 0, 0, 0, 0,
                     0x60000020)
    data[0x200:0x210] = b"\xC3" * 16
    return bytes(data)


def patch(*words):
    """Runs pe-patch on the small image; (exit code, stderr, the patched image or None)."""
    with tempfile.TemporaryDirectory() as work:
        source, out = os.path.join(work, "in.exe"), os.path.join(work, "out.exe")
        with open(source, "wb") as f:
            f.write(linked_image())
        with open(os.path.join(work, "placed.txt"), "w") as f:
            f.write("0x5010 AABBCCDD\n")
        run = subprocess.run([sys.executable, os.path.join(TOOLS, "pe-patch"), source, out, *words],
                             cwd=work, capture_output=True, text=True)
        image = None
        if run.returncode == 0:
            with open(out, "rb") as f:
                image = mxpe.Pe(f.read())
        return run.returncode, run.stderr, image


class RoomBelowTheImageTest(unittest.TestCase):
    def test_the_room_fills_the_image_below_its_sections_and_a_tail_runs_on_to_its_size(self):
        code, err, pe = patch("--room-to", "0x20000", "--room-end", hex(LINKED_AT), "--place-file", "placed.txt",
                              "--marker-section", ".mlnox")
        self.assertEqual(code, 0, err)
        names = [(s.name, s.virtual_address) for s in pe.sections]
        self.assertEqual(names, [(".game", PAGE), (".game", 0x5000), (".text", LINKED_AT), (".mlnox", LINKED_AT + PAGE),
                                 (".tail", LINKED_AT + 2 * PAGE)])
        # Every section starts where the one before it ends, the last ends at SizeOfImage.
        for before, after in zip(pe.sections, pe.sections[1:]):
            self.assertEqual(mxpe.align_up(before.virtual_address + before.virtual_size, PAGE), after.virtual_address)
        self.assertEqual(pe.image_end(), 0x20000)
        self.assertEqual(pe.size_of_image, 0x20000)
        self.assertEqual(pe.read(0x5010, 4), b"\xAA\xBB\xCC\xDD")
        self.assertEqual(pe.read(LINKED_AT, 1), b"\xC3", "the linked code keeps its data")

    def test_refusals(self):
        cases = [
            ("a room that does not end at the linked image", ["--room-to", "0x20000", "--room-end", "0x8000"],
             "the linked image starts at 0x10000, not at the room's end 0x8000"),
            ("an image end inside the linked image", ["--room-to", hex(LINKED_AT), "--room-end", hex(LINKED_AT)],
             "cannot end the image at 0x10000"),
            ("placed data above the room", ["--room-to", "0x20000", "--room-end", hex(LINKED_AT), "--lay",
                                             f"{LINKED_AT + 0x100:#x}:C3"], "is outside the room"),
            ("the room's end without the image's", ["--room-end", hex(LINKED_AT)], "go together"),
        ]
        for what, words, message in cases:
            with self.subTest(what):
                code, err, _ = patch(*words)
                self.assertNotEqual(code, 0)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
