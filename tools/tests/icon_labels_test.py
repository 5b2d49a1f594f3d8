#!/usr/bin/env python3
"""The icon library's labels (tools/gen_icon_library.py) against what the
runtime means by each id, read from the runtime's own sources, never from
the generator's tables:

- a pad glyph (the game's icon type, 3000 + type, 4000 + type) reads as the
  pad input of its row in the runtime's pad-glyph table (GLYPH_INPUTS), named
  by the configuration's pad table;
- a movement icon (the game's number, 5000 + type) reads as the key that the
  runtime's icon remap requires in that direction for the layout it shows
  that set for (W A S D, Z Q S D), named by the configuration's key table;
- a special picture reads as the keys the runtime puts it up for: the wheel
  key of a layer, the right button's layer over the wheel, the key of the
  wheel's level layer (W or Z), both mouse buttons of a group token; the
  amount group and the wheel group as the runtime treats them;
- a drill gauge picture reads as its row in the runtime's drill table: the
  trigger of that side's action and the bound mouse button;
- the glyph sets hold the types the runtime swaps for a pad's.

The words a label shows for a key or a pad input are this test's own, so a
label on the wrong id cannot agree with itself.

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


def key_names():
    """Key code -> its name in the configuration's key table (letters and
    digits are named by themselves)."""
    text = source("controls/config/keys.h")
    table = text[text.index("KEY_NAMES = {{"):]
    table = table[:table.index("}};")]
    names = {ord(c): c for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"}
    for name, code in re.findall(r'\{"(\w+)", 0x([0-9A-Fa-f]+)\}', table):
        names.setdefault(int(code, 16), name)
    return names


def runtime_key_constants():
    """KEY_* -> key code, as the runtime's key-cap sources define them."""
    codes = {}
    for name in sorted(os.listdir(os.path.join(ROOT, "runtime/keycaps"))):
        if name.endswith((".cpp", ".h")):
            for key, code in re.findall(r"constexpr KeyCode (KEY_\w+) = 0x([0-9A-Fa-f]+);",
                                        source("runtime/keycaps/" + name)):
                assert codes.get(key, int(code, 16)) == int(code, 16), key
                codes[key] = int(code, 16)
    return codes


# The words a picture shows for a key, by its name in the configuration's key
# table (a letter stands for itself), and for a drill side's action.
KEY_WORDS = {"Mouse1": "M1", "Mouse2": "M2", "WheelUp": "WHEEL", "WheelDown": "WHEEL"}
WHEEL = "WHEEL"
AMOUNT_KEYS = "\u2212/+"  # the amount screen's two keys, drawn over the picture later
ACTION_WORDS = {"SCRIPT_LT": "LT", "SCRIPT_RT": "RT"}


def key_word(code):
    name = key_names()[code]
    return KEY_WORDS.get(name, name)


def runtime_movement_layouts():
    """The glyph set of each movement layout the runtime's remap knows (0:
    the game's own numbers, 5000: 5000 + type) -> movement icon type -> the
    key code the layout requires in that type's direction."""
    text = source("runtime/keycaps/movement.cpp")
    types = [int(t) for t in re.search(r"MOVEMENT_ICON_TYPES = \{([\d, ]+)\};",
                                       source("runtime/keycaps/movement.h")).group(1).split(",")]
    # The single directions in their IconRemap positions.
    order = re.search(r"singles\[4\] = \{([\w., ]+)\};", text).group(1)
    directions = [d.strip().removeprefix("moves.") for d in order.split(",")]
    azerty_base = int(re.search(r"AZERTY_ICON_BASE = (\d+);", text).group(1))
    sets = {"wasd": 0, "zqsd": azerty_base}
    assert re.search(r"if \(wasd\) \{\s*id = type;", text)
    assert re.search(r"else if \(zqsd\) \{\s*id = type \+ AZERTY_ICON_BASE;", text)
    layouts = {}
    for layout, glyph_set in sets.items():
        condition = re.search(rf"const bool {layout} = (.*?);", text, re.S).group(1)
        keys = {d: ord(k) for d, k in re.findall(r"is\(moves\.(\w+), '(\w)'\)", condition)}
        layouts[glyph_set] = {types[p]: keys[d] for p, d in enumerate(directions)}
    return layouts


def runtime_special_meanings():
    """The runtime's name of each special picture -> the words of the keys it
    puts the picture up for, as its token resolution and button lists decide
    (runtime/keycaps/tokens.cpp, prompt_icons.cpp); an empty list: a picture
    the runtime gives no keys, which shows its number."""
    keys = runtime_key_constants()
    tokens = source("runtime/keycaps/tokens.cpp")
    prompts = source("runtime/keycaps/prompt_icons.cpp")
    meanings = {}

    def one(pattern, text):
        """What the pattern finds: present, and the same wherever it stands."""
        found = set(re.findall(pattern, text, re.S))
        assert len(found) == 1, pattern
        return found.pop()

    # A layer's binding on a wheel key.
    meanings[one(r"is_wheel\(key\.key\) \? TokenResolution\{true, (ICON_\w+)\}", tokens)] = [WHEEL]
    # The key that holds a layer whose binding of the action is a wheel key.
    held = one(r"return binding\.key == (KEY_\w+) && is_wheel\(in_layer\.key\);", tokens)
    meanings[one(r"if \(right_button_wheel\([^)]*\)\) return \{true, (ICON_\w+)\};", tokens)] = [
        key_word(keys[held]), WHEEL]
    # A button list's key cap of the key that holds the wheel's level layer.
    for key, icon in re.findall(r"key == (KEY_\w+)[^;{}]*\) icon_new = (ICON_\w+);", prompts):
        meanings[icon] = [key_word(keys[key]), WHEEL]
    # A group token whose two keys are these two.
    first, second, icon = one(r"keys\[0\] == (KEY_\w+) && keys\[1\] == (KEY_\w+)\) \{.*?"
                              r"return \{true, (ICON_\w+)\};", tokens)
    meanings[icon] = [key_word(keys[first]), key_word(keys[second])]
    # The amount group: the amount screen's keys take its place.
    meanings[one(r"if \(special == (ICON_\w+)\) pair = amount_screen_keys\(\);", prompts)] = [AMOUNT_KEYS]
    # The wheel prompt's group while nothing scrolls: no keys.
    scroll, group = one(r"scroll_prompt\.load\([^)]*\) != 0 \? (ICON_\w+) : (ICON_\w+);", tokens)
    assert scroll in meanings, scroll
    meanings[group] = []
    return meanings


def runtime_constants():
    text = source("runtime/keycaps/tokens.h") + source("runtime/keycaps/prompt_icons.h")
    return {name: int(value) for name, value in re.findall(r"constexpr std::uint32_t (ICON_\w+) = (\d+);", text)}


def runtime_drill_rows():
    """(this side's action, the bound key's constant) -> the picture's id, the
    rows of the runtime's drill table."""
    text = source("runtime/keycaps/hint_gauge_icons.cpp")
    table = text[text.index("DRILL_ROWS[] = {"):]
    table = table[:table.index("};")]
    return {(mine, key): int(icon)
            for mine, key, icon in re.findall(r'\{"(\w+)", "\w+", (KEY_\w+), (\d+)\}', table)}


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
                    # Under the game's number the library draws the movement
                    # key (test_each_movement_icon_reads_as_its_layouts_key).
                    pass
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

    def test_each_movement_icon_reads_as_its_layouts_key(self):
        # The single directions: the key the runtime's remap requires there
        # for the layout it shows the set for. The stick glyph of the same
        # type is that direction (its GLYPH_INPUTS row), so the key and the
        # direction agree too.
        stick = {icon: pad_input for _, pad_input, icon in runtime_glyph_rows() if pad_input[0] == "LeftStick"}
        moves = {(0.0, -1.0): "W", (0.0, 1.0): "S", (-1.0, 0.0): "A", (1.0, 0.0): "D"}  # on a W A S D layout
        layouts = runtime_movement_layouts()
        self.assertEqual(sorted(layouts), [0, 5000])
        for glyph_set, keys in layouts.items():
            self.assertEqual(len(keys), 4)
            for icon_type, code in keys.items():
                with self.subTest(glyph_set + icon_type):
                    self.assertEqual(library.picture_label(glyph_set + icon_type, NAMES), key_word(code))
                    if glyph_set == 0:
                        self.assertEqual(key_word(code), moves[stick[icon_type][1:]])

    def test_the_special_pictures_are_the_runtimes(self):
        constants = runtime_constants()
        for name, (icon_id, _) in library.SPECIALS.items():
            self.assertEqual(constants.get(name), icon_id, name)
        self.assertEqual({k: v[0] for k, v in library.DRILL_PICTURES.items()}, runtime_drill_rows())

    def test_each_special_picture_reads_as_the_keys_the_runtime_shows_it_for(self):
        constants = runtime_constants()
        meanings = runtime_special_meanings()
        self.assertEqual(sorted(meanings), sorted(library.SPECIALS))
        for name, words in meanings.items():
            with self.subTest(name):
                icon_id = constants[name]
                self.assertEqual(library.picture_label(icon_id, NAMES), "+".join(words) if words else f"#{icon_id}")

    def test_each_drill_picture_reads_as_its_sides_trigger_and_button(self):
        keys = runtime_key_constants()
        rows = runtime_drill_rows()
        self.assertEqual(len(rows), 4)
        for (action, key), icon_id in rows.items():
            with self.subTest(icon_id):
                self.assertEqual(library.picture_label(icon_id, NAMES), f"{ACTION_WORDS[action]} {key_word(keys[key])}")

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
