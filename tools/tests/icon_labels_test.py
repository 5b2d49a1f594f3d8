#!/usr/bin/env python3
"""The icon library's labels against what the runtime means by each id: the
pad inputs' icon types of its pad-glyph table, its movement icon types, its
special pictures and drill gauge pictures, and the glyph sets it asks for.

    icon_labels_test.py [<tree root>]
"""
import os
import re
import sys
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import gen_icon_library as library  # noqa: E402

NAMES = [f"key{i}" for i in range(104)]


def source(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def number(text):
    return float(text.rstrip("f"))


def runtime_glyph_rows():
    """(name, what the pad input is, icon type) of each row of GLYPH_INPUTS; what
    it is: ("Button", bit), ("LeftStick", x, y) or ("LeftTrigger",) and so on."""
    text = source("runtime/keycaps/glyphs.cpp")
    table = text[text.index("GLYPH_INPUTS = {{"):]
    table = table[:table.index("}};")]
    rows = []
    for name, bit, icon in re.findall(r'button\("(\w+)", (\d+), (\d+)\)', table):
        rows.append((name, ("Button", int(bit)), int(icon)))
    for name, x, y, icon in re.findall(r'stick\("(\w+)", ([-\d.f]+), ([-\d.f]+), (\d+)\)', table):
        rows.append((name, ("LeftStick", number(x), number(y)), int(icon)))
    for name, kind, icon in re.findall(r'\{"(\w+)", PadInputKind::(\w+Trigger), 0, 0\.0f, (\d+)\}', table):
        rows.append((name, (kind,), int(icon)))
    return rows


def runtime_glyph_inputs():
    """name -> icon type, from the rows of GLYPH_INPUTS."""
    return {name: icon for name, _, icon in runtime_glyph_rows()}


def pad_input_names():
    """What a pad input is -> its name in the configuration's pad table, the
    names marlinox.ini binds by (controls/config/keys.h)."""
    text = source("controls/config/keys.h")
    table = text[text.index("PAD_INPUTS = {{"):]
    table = table[:table.index("}};")]
    names = {}
    for name, bit in re.findall(r'pad_button\("(\w+)", (\d+)\)', table):
        names[("Button", int(bit))] = name
    for name, kind, x, y in re.findall(r'pad_stick\("(\w+)", PadInputKind::(\w+), ([-\d.f]+), ([-\d.f]+)\)', table):
        names[(kind, number(x), number(y))] = name
    for name, kind in re.findall(r'\{"(\w+)", PadInputKind::(\w+Trigger), 0, 0\.0f\}', table):
        names[(kind,)] = name
    return names


# The words a glyph of each pad input shows, on the pad's own glyphs and on
# the PlayStation set, by the input's name in the configuration's table: the
# test's own, so that a label on the wrong row cannot agree with itself.
GLYPH_WORDS = {
    "A": ("A", "\u2715"), "B": ("B", "\u25cb"), "X": ("X", "\u25a1"), "Y": ("Y", "\u25b3"),
    "LB": ("LB", "L1"), "RB": ("RB", "R1"), "LT": ("LT", "L2"), "RT": ("RT", "R2"),
    "MENU": ("MENU", "OPTIONS"), "VIEW": ("VIEW", "SHARE"), "LS": ("LS", "L3"), "RS": ("RS", "R3"),
    "UP": ("D\u2191", "D\u2191"), "DOWN": ("D\u2193", "D\u2193"),
    "LEFT": ("D\u2190", "D\u2190"), "RIGHT": ("D\u2192", "D\u2192"),
    "LS_UP": ("L\u2191", "L\u2191"), "LS_DOWN": ("L\u2193", "L\u2193"),
    "LS_LEFT": ("L\u2190", "L\u2190"), "LS_RIGHT": ("L\u2192", "L\u2192"),
}


def runtime_constants():
    text = source("runtime/keycaps/tokens.h") + source("runtime/keycaps/prompt_icons.h")
    return {name: int(value) for name, value in re.findall(r"constexpr std::uint32_t (ICON_\w+) = (\d+);", text)}


def runtime_drill_rows():
    text = source("runtime/keycaps/hint_gauge_icons.cpp")
    return {(mine, key): int(icon)
            for mine, key, icon in re.findall(r'\{"(\w+)", "\w+", (KEY_MOUSE\d), (\d+)\}', text)}


class IconLabels(unittest.TestCase):
    def test_the_pad_inputs_have_the_runtimes_icon_types(self):
        runtime = runtime_glyph_inputs()
        self.assertEqual(len(runtime), 20)
        self.assertEqual({name: row[0] for name, row in library.PAD_INPUTS.items()}, runtime)

    def test_each_pad_input_reads_as_itself_in_the_game_numbers_and_both_glyph_sets(self):
        # What each icon type means is the runtime's: the pad input its glyph
        # row matches, named by the configuration's pad table.
        names = pad_input_names()
        for runtime_name, pad_input, icon_type in runtime_glyph_rows():
            with self.subTest(runtime_name):
                name = names[pad_input]
                self.assertEqual(runtime_name, name)
                label, playstation = GLYPH_WORDS[name]
                if icon_type in library.MOVEMENT_TYPES:
                    # Under the game's number the library draws the movement key.
                    self.assertEqual(library.picture_label(icon_type, NAMES),
                                     library.MOVEMENT_KEYS["WASD"][icon_type])
                else:
                    self.assertEqual(library.picture_label(icon_type, NAMES), label)
                if 3000 + icon_type in library.ICON_IDS:
                    self.assertEqual(library.picture_label(3000 + icon_type, NAMES), label)
                self.assertEqual(library.picture_label(4000 + icon_type, NAMES), playstation)

    def test_rows_that_once_read_as_other_inputs(self):
        rows = [(30, "A"), (35, "LT"), (38, "MENU"), (4, "D\u2191"), (2004, "M1+M2"), (4030, "\u2715"),
                (12, "W"), (5014, "Q"), (3012, "L\u2191")]
        for icon_id, label in rows:
            self.assertEqual(library.picture_label(icon_id, NAMES), label, icon_id)

    def test_the_movement_icons_are_the_runtimes(self):
        text = source("runtime/keycaps/movement.h")
        found = re.search(r"MOVEMENT_ICON_TYPES = \{([\d, ]+)\};", text).group(1)
        self.assertEqual([int(t) for t in found.split(",")], library.MOVEMENT_TYPES)
        self.assertEqual([5000 + t for t in library.MOVEMENT_TYPES],
                         [i for i in library.ICON_IDS if 5000 <= i < 6000])

    def test_the_special_pictures_are_the_runtimes(self):
        constants = runtime_constants()
        for name, (icon_id, _) in library.SPECIALS.items():
            self.assertEqual(constants.get(name), icon_id, name)
        self.assertEqual({k: v[0] for k, v in library.DRILL_PICTURES.items()}, runtime_drill_rows())

    def test_the_glyph_sets_hold_the_types_the_runtime_swaps(self):
        # The types whose pictures the runtime swaps for 3000 + type with a
        # pad: their game-number pictures are keyboard ones, never a pad glyph.
        text = source("runtime/keycaps/prompt_icons.cpp")
        self.assertIn("(t >= 12 && t <= 15) || (t >= 17 && t <= 24) || (t >= 26 && t <= 29) || t == 58 || t == 59",
                      text)
        swapped = [t for t in library.GAME_IDS if 12 <= t <= 15 or 17 <= t <= 24 or 26 <= t <= 29 or t in (58, 59)]
        self.assertEqual([3000 + t for t in swapped], library.XBOX_GLYPH_IDS)
        for t in swapped:
            self.assertTrue(library.is_key_picture(t) or library.picture_label(t, NAMES) == f"#{t}", t)

    def test_every_id_has_one_label_and_only_ids_without_a_meaning_show_their_number(self):
        meant = {t for t, _, _ in library.PAD_INPUTS.values()} | set(library.MOVEMENT_TYPES)
        for icon_id in library.ICON_IDS:
            label = library.picture_label(icon_id, NAMES)
            self.assertTrue(label, icon_id)
            t = icon_id % 1000
            number_only = icon_id < 1000 or 3000 <= icon_id < 5000
            self.assertEqual(label == f"#{t}" or label == f"#{icon_id}",
                             (number_only and t not in meant) or icon_id == library.SPECIALS["ICON_WHEEL_GROUP"][0],
                             icon_id)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
