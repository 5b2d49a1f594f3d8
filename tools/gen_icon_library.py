#!/usr/bin/env python3
"""The key-cap icon library input_icons_marlinox.gfx, and the C++ header that
embeds it in the installer.

    gen_icon_library.py movie --names keycap_names.txt --out input_icons_marlinox.gfx
    gen_icon_library.py embed --movie input_icons_marlinox.gfx --out icon_library_bytes.h

`movie` writes the library the runtime hands to the game's UI in place of the
game's own icon movie: an uncompressed GFx movie ("GFX", version 0x2A, its own
length in the header), one frame at 30 fps, FileAttributes with ActionScript
3, and one icon per id of ICON_IDS. An icon is a 64 x 64 lossless 32-bit
bitmap (DefineBitsLossless2), a shape filled with it and a sprite placing the
shape, exported (SymbolClass) as "platform_xbsx.input_icons.Main_Button_<id>"
with an ActionScript 3 class of that name (DoABC: empty MovieClip
subclasses); the timeline's class is "platform_xbsx.input_icons.Main".

The pictures are this build's own, drawn here with DejaVu Sans: key cap i
shows its name from keycap_names.txt (the runtime's KEYCAP_NAMES source),
every other id a short label of what the id means (picture_label). The real
release's art is not in this tree. The output is the same bytes on every run.

`embed` checks that a file is a movie the runtime accepts (it begins with
"GFX", "CFX" or "FWS"; an uncompressed one states its own length) and writes
ICON_LIBRARY_BYTES. Either output is rewritten only when its content changes.
"""
import argparse
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_keycap_names import read_names  # noqa: E402

SIGNATURES = (b"GFX", b"CFX", b"FWS")
UNCOMPRESSED = (b"GFX", b"FWS")
VERSION = 0x2A
PACKAGE = "platform_xbsx.input_icons"
MAIN_CLASS = PACKAGE + ".Main"
SYMBOL_PREFIX = PACKAGE + ".Main_Button_"
SIDE = 64  # pixels
TWIPS = 20
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

# The ids the runtime and the game ask for (see the runtime's key-cap side).
GAME_IDS = list(range(4, 40)) + [58, 59]
KEYCAP_IDS = list(range(1000, 1104))
SPECIAL_IDS = list(range(2000, 2011))
PAD_TYPES = list(range(12, 16)) + list(range(17, 25)) + list(range(26, 30)) + [58, 59]
XBOX_GLYPH_IDS = [3000 + t for t in PAD_TYPES]
PLAYSTATION_GLYPH_IDS = [4000 + t for t in GAME_IDS]
MOVEMENT_IDS = [5012, 5013, 5014, 5015, 5017, 5018, 5019, 5020, 5058]
ICON_IDS = GAME_IDS + KEYCAP_IDS + SPECIAL_IDS + XBOX_GLYPH_IDS + PLAYSTATION_GLYPH_IDS + MOVEMENT_IDS
assert len(ICON_IDS) == 218 and len(set(ICON_IDS)) == 218

# What each picture says: what its id means to the runtime. The pictures are
# this build's own (the release's art shows the pad buttons, mouse pictures
# and glyphs); tools/tests/icon_labels_test.py holds these tables against the
# runtime's sources.

# The pad inputs by the runtime's names (its table of pad glyphs per state):
# the game's icon type, the label, the PlayStation set's label.
PAD_INPUTS = {
    "A": (30, "A", "\u2715"), "B": (31, "B", "\u25cb"), "X": (32, "X", "\u25a1"), "Y": (33, "Y", "\u25b3"),
    "LB": (34, "LB", "L1"), "RB": (36, "RB", "R1"), "LT": (35, "LT", "L2"), "RT": (37, "RT", "R2"),
    "MENU": (38, "MENU", "OPTIONS"), "VIEW": (39, "VIEW", "SHARE"), "LS": (16, "LS", "L3"), "RS": (25, "RS", "R3"),
    "UP": (4, "D\u2191", "D\u2191"), "DOWN": (5, "D\u2193", "D\u2193"),
    "LEFT": (6, "D\u2190", "D\u2190"), "RIGHT": (7, "D\u2192", "D\u2192"),
    "LS_UP": (12, "L\u2191", "L\u2191"), "LS_DOWN": (13, "L\u2193", "L\u2193"),
    "LS_LEFT": (14, "L\u2190", "L\u2190"), "LS_RIGHT": (15, "L\u2192", "L\u2192"),
}
INPUT_OF_TYPE = {t: (label, playstation) for t, label, playstation in PAD_INPUTS.values()}

# The movement icon types: the left stick's up, down, left and right, then the
# game's combined movement icons. Under the game's own numbers the library
# draws them as keys, W, A, S, D, and under 5000 + type as Z, Q, S, D; the
# pad's pictures of them are the 3000 + type glyphs.
MOVEMENT_TYPES = [12, 13, 14, 15, 17, 18, 19, 20, 58]
MOVEMENT_KEYS = {"WASD": {12: "W", 13: "S", 14: "A", 15: "D"}, "ZQSD": {12: "Z", 13: "S", 14: "Q", 15: "D"}}
COMBINED_MOVEMENT_GLYPH = "L"  # the left stick, moved in more than one direction

# The special pictures, by the runtime's names of them.
SPECIALS = {
    "ICON_SCROLL": (2000, "WHEEL"),                 # the mouse wheel
    "ICON_RIGHT_BUTTON_WHEEL": (2001, "M2+WHEEL"),  # the wheel with the right button held
    "ICON_WHEEL_LAYER_W": (2002, "W+WHEEL"),        # W, the key that holds the wheel's layer
    "ICON_AMOUNT_KEYS": (2003, "\u2212/+"),         # the amount group, replaced by the amount keys
    "ICON_BOTH_BUTTONS": (2004, "M1+M2"),
    "ICON_WHEEL_GROUP": (2009, "#2009"),            # the wheel prompt's group while it does not scroll
    "ICON_WHEEL_LAYER_Z": (2010, "Z+WHEEL"),
}
# The drill gauges' pictures: (this side's action, the bound key).
DRILL_PICTURES = {
    ("SCRIPT_LT", "KEY_MOUSE2"): (2005, "LT M2"), ("SCRIPT_RT", "KEY_MOUSE1"): (2006, "RT M1"),
    ("SCRIPT_LT", "KEY_MOUSE1"): (2007, "LT M1"), ("SCRIPT_RT", "KEY_MOUSE2"): (2008, "RT M2"),
}
SPECIAL_LABELS = {i: label for i, label in list(SPECIALS.values()) + list(DRILL_PICTURES.values())}
assert sorted(SPECIAL_LABELS) == SPECIAL_IDS


def is_key_picture(icon_id):
    return 1000 <= icon_id < 1104 or 5000 <= icon_id < 6000 or icon_id in MOVEMENT_TYPES


def picture_label(icon_id, names):
    """A game type the runtime gives no meaning shows its number."""
    if 1000 <= icon_id < 1104:
        return names[icon_id - 1000]
    if icon_id in SPECIAL_LABELS:
        return SPECIAL_LABELS[icon_id]
    glyph_set, t = divmod(icon_id, 1000)
    if t in MOVEMENT_TYPES and glyph_set in (0, 5):
        keys = MOVEMENT_KEYS["WASD" if glyph_set == 0 else "ZQSD"]
        return keys.get(t, "WASD" if glyph_set == 0 else "ZQSD")
    if t in MOVEMENT_TYPES and t not in INPUT_OF_TYPE:
        return COMBINED_MOVEMENT_GLYPH
    if t not in INPUT_OF_TYPE:
        return f"#{t}"
    label, playstation = INPUT_OF_TYPE[t]
    return playstation if glyph_set == 4 else label


# ---- pictures ------------------------------------------------------------------

def draw_icon(icon_id, label, fonts):
    """64 x 64 RGBA bytes: a key cap for key caps, a disc for pad glyphs."""
    from PIL import Image, ImageDraw

    image = Image.new("RGBA", (SIDE, SIDE), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    if is_key_picture(icon_id):
        draw.rounded_rectangle((2, 2, SIDE - 3, SIDE - 3), radius=10, fill=(236, 236, 232, 255),
                               outline=(40, 40, 44, 255), width=3)
        ink = (24, 24, 28, 255)
    elif 2000 <= icon_id <= 2010:
        draw.rounded_rectangle((6, 2, SIDE - 7, SIDE - 3), radius=24, fill=(250, 250, 250, 255),
                               outline=(40, 40, 44, 255), width=3)
        ink = (24, 24, 28, 255)
    else:
        shade = {0: (52, 52, 60, 255), 3000: (16, 96, 16, 255), 4000: (24, 48, 128, 255)}[icon_id // 1000 * 1000]
        draw.ellipse((3, 3, SIDE - 4, SIDE - 4), fill=shade, outline=(230, 230, 230, 255), width=2)
        ink = (250, 250, 250, 255)
    font = fitting_font(draw, label, fonts)
    box = draw.textbbox((0, 0), label, font=font)
    x = (SIDE - (box[2] - box[0])) / 2 - box[0]
    y = (SIDE - (box[3] - box[1])) / 2 - box[1]
    draw.text((x, y), label, font=font, fill=ink)
    return image.tobytes()


def fitting_font(draw, label, fonts):
    for font in fonts:
        box = draw.textbbox((0, 0), label, font=font)
        if box[2] - box[0] <= SIDE - 14 and box[3] - box[1] <= SIDE - 18:
            return font
    return fonts[-1]


def load_fonts():
    from PIL import ImageFont

    path = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
    return [ImageFont.truetype(path, size) for size in range(30, 7, -1)]


def premultiplied_argb(rgba):
    out = bytearray(len(rgba))
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i:i + 4]
        out[i] = a
        out[i + 1] = r * a // 255
        out[i + 2] = g * a // 255
        out[i + 3] = b * a // 255
    return bytes(out)


# ---- movie structure -----------------------------------------------------------

class Bits:
    def __init__(self):
        self.bits = []

    def unsigned(self, value, count):
        self.bits += [(value >> (count - 1 - i)) & 1 for i in range(count)]

    def signed(self, value, count):
        self.unsigned(value & ((1 << count) - 1), count)

    def bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))


def signed_bits(*values):
    return max(max(v.bit_length() for v in values) + 1, 1)


def rect(xmin, xmax, ymin, ymax):
    n = signed_bits(xmin, xmax, ymin, ymax)
    bits = Bits()
    bits.unsigned(n, 5)
    for v in (xmin, xmax, ymin, ymax):
        bits.signed(v, n)
    return bits.bytes()


def scale_matrix(scale):
    """MATRIX with a uniform scale (16.16 fixed), no rotation, no translation."""
    fixed = scale << 16
    n = signed_bits(fixed)
    bits = Bits()
    bits.unsigned(1, 1)  # HasScale
    bits.unsigned(n, 5)
    bits.signed(fixed, n)
    bits.signed(fixed, n)
    bits.unsigned(0, 1)  # HasRotate
    bits.unsigned(0, 5)  # NTranslateBits
    return bits.bytes()


def tag(code, body=b""):
    if len(body) < 0x3F:
        return struct.pack("<H", (code << 6) | len(body)) + body
    return struct.pack("<HI", (code << 6) | 0x3F, len(body)) + body


def cstring(text):
    return text.encode() + b"\0"


def bitmap_tag(character, argb):
    body = struct.pack("<HBHH", character, 5, SIDE, SIDE) + zlib.compress(argb, 9)
    return tag(36, body)  # DefineBitsLossless2


def shape_tag(character, bitmap):
    """A SIDE x SIDE square filled (clipped) with the bitmap, one pixel a twip x 20."""
    edge = SIDE * TWIPS
    body = struct.pack("<H", character) + rect(0, edge, 0, edge)
    body += bytes([1, 0x41]) + struct.pack("<H", bitmap) + scale_matrix(TWIPS)  # one clipped bitmap fill
    body += bytes([0])  # no line styles
    bits = Bits()
    bits.unsigned(1, 4)  # NumFillBits
    bits.unsigned(0, 4)  # NumLineBits
    # Move to (0, 0) with fill style 1 on the right of the edges.
    bits.unsigned(0, 1)  # TypeFlag: style change
    bits.unsigned(0b00101, 5)  # StateFillStyle1, StateMoveTo
    bits.unsigned(1, 5)  # MoveBits
    bits.signed(0, 1)
    bits.signed(0, 1)
    bits.unsigned(1, 1)  # FillStyle1 = 1
    n = signed_bits(edge, -edge)
    for dx, dy in ((edge, 0), (0, edge), (-edge, 0), (0, -edge)):  # clockwise, y down
        bits.unsigned(1, 1)  # TypeFlag: edge
        bits.unsigned(1, 1)  # StraightFlag
        bits.unsigned(n - 2, 4)
        bits.unsigned(0, 1)  # GeneralLineFlag: a vertical or horizontal line
        bits.unsigned(1 if dx == 0 else 0, 1)  # VertLineFlag
        bits.signed(dy if dx == 0 else dx, n)
    bits.unsigned(0, 6)  # EndShapeRecord
    body += bits.bytes()
    return tag(2, body)  # DefineShape


def sprite_tag(character, shape):
    place = tag(26, struct.pack("<BHH", 0x02, 1, shape))  # PlaceObject2: HasCharacter, depth 1
    body = struct.pack("<HH", character, 1) + place + tag(1) + tag(0)
    return tag(39, body)  # DefineSprite


# ---- ActionScript 3 classes ----------------------------------------------------

def u30(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


class Pool:
    """The constant pool's strings, namespaces and multinames, by first use."""

    def __init__(self):
        self.strings, self.namespaces, self.multinames = [], [], []
        self.ns_sets = []  # tuples of namespace indices

    def string(self, text):
        if text not in self.strings:
            self.strings.append(text)
        return self.strings.index(text) + 1

    def package(self, name):
        entry = (0x16, self.string(name))  # PackageNamespace
        if entry not in self.namespaces:
            self.namespaces.append(entry)
        return self.namespaces.index(entry) + 1

    def qname(self, package, name):
        entry = (0x07, self.package(package), self.string(name))  # QName
        if entry not in self.multinames:
            self.multinames.append(entry)
        return self.multinames.index(entry) + 1

    def encode(self):
        out = u30(0) + u30(0) + u30(0)  # no ints, uints or doubles
        out += u30(len(self.strings) + 1)
        for s in self.strings:
            data = s.encode()
            out += u30(len(data)) + data
        out += u30(len(self.namespaces) + 1)
        for kind, name in self.namespaces:
            out += bytes([kind]) + u30(name)
        out += u30(len(self.ns_sets) + 1) if self.ns_sets else u30(0)
        for ns_set in self.ns_sets:
            out += u30(len(ns_set)) + b"".join(u30(ns) for ns in ns_set)
        out += u30(len(self.multinames) + 1)
        for kind, *fields in self.multinames:
            out += bytes([kind]) + b"".join(u30(v) for v in fields)
        return out


# The chain a MovieClip subclass is created in, outermost first.
BASE_CHAIN = [("", "Object"), ("flash.events", "EventDispatcher"), ("flash.display", "DisplayObject"),
              ("flash.display", "InteractiveObject"), ("flash.display", "DisplayObjectContainer"),
              ("flash.display", "Sprite"), ("flash.display", "MovieClip")]

GETLOCAL0, PUSHSCOPE, POPSCOPE, RETURNVOID = 0xD0, 0x30, 0x1D, 0x47
CONSTRUCTSUPER, GETSCOPEOBJECT, GETLEX, NEWCLASS, INITPROPERTY = 0x49, 0x65, 0x60, 0x58, 0x68


def abc(class_names):
    """An ABC block: each name a sealed, empty subclass of MovieClip in PACKAGE."""
    pool = Pool()
    bases = [pool.qname(p, n) for p, n in BASE_CHAIN]
    movie_clip = bases[-1]
    classes = [pool.qname(PACKAGE, name) for name in class_names]

    methods, bodies = [], []

    def method(code, max_stack, init_scope, max_scope):
        index = len(methods)
        methods.append(u30(0) + u30(0) + u30(0) + bytes([0]))  # no parameters, any return, no name, no flags
        bodies.append(u30(index) + u30(max_stack) + u30(1) + u30(init_scope) + u30(max_scope) +
                      u30(len(code)) + bytes(code) + u30(0) + u30(0))
        return index

    depth = len(BASE_CHAIN) + 1  # the global object and the base chain
    instances, statics = b"", b""
    for name in classes:
        iinit = method([GETLOCAL0, PUSHSCOPE, GETLOCAL0, CONSTRUCTSUPER, 0, RETURNVOID], 1, depth + 1, depth + 2)
        cinit = method([GETLOCAL0, PUSHSCOPE, RETURNVOID], 1, depth, depth + 1)
        instances += u30(name) + u30(movie_clip) + bytes([0x01]) + u30(0) + u30(iinit) + u30(0)  # sealed
        statics += u30(cinit) + u30(0)

    code = [GETLOCAL0, PUSHSCOPE]
    for i, name in enumerate(classes):
        code += [GETSCOPEOBJECT, 0]
        for base in bases:
            code += [GETLEX] + list(u30(base)) + [PUSHSCOPE]
        code += [GETLEX] + list(u30(movie_clip)) + [NEWCLASS] + list(u30(i))
        code += [POPSCOPE] * len(bases)
        code += [INITPROPERTY] + list(u30(name))
    code += [RETURNVOID]
    script_init = method(code, 2, 0, depth)
    traits = b""
    for slot, (i, name) in enumerate(enumerate(classes), 1):
        traits += u30(name) + bytes([4]) + u30(slot) + u30(i)  # Trait_Class

    out = struct.pack("<HH", 16, 46) + pool.encode()
    out += u30(len(methods)) + b"".join(methods)
    out += u30(0)  # no metadata
    out += u30(len(classes)) + instances + statics
    out += u30(1) + u30(script_init) + u30(len(classes)) + traits
    out += u30(len(bodies)) + b"".join(bodies)
    return out


# ---- the movie -----------------------------------------------------------------

def library_movie(names):
    fonts = load_fonts()
    body = rect(0, SIDE * TWIPS, 0, SIDE * TWIPS)
    body += struct.pack("<HH", 30 << 8, 1)  # 30 frames per second (8.8 fixed), one frame
    tags = [tag(69, struct.pack("<I", 0x08))]  # FileAttributes: ActionScript 3
    symbols = []
    for i, icon_id in enumerate(ICON_IDS):
        bitmap, shape, sprite = 3 * i + 1, 3 * i + 2, 3 * i + 3
        pixels = draw_icon(icon_id, picture_label(icon_id, names), fonts)
        tags += [bitmap_tag(bitmap, premultiplied_argb(pixels)), shape_tag(shape, bitmap), sprite_tag(sprite, shape)]
        symbols.append((sprite, f"{SYMBOL_PREFIX}{icon_id}"))
    class_names = ["Main"] + [f"Main_Button_{icon_id}" for icon_id in ICON_IDS]
    tags.append(tag(82, struct.pack("<I", 1) + cstring(PACKAGE) + abc(class_names)))  # DoABC, lazy
    symbols.append((0, MAIN_CLASS))
    tags.append(tag(76, struct.pack("<H", len(symbols)) +
                    b"".join(struct.pack("<H", t) + cstring(name) for t, name in symbols)))  # SymbolClass
    tags += [tag(1), tag(0)]  # ShowFrame, End
    body += b"".join(tags)
    return b"GFX" + bytes([VERSION]) + struct.pack("<I", 8 + len(body)) + body


def check_movie(data, name):
    if len(data) < 8 or data[:3] not in SIGNATURES:
        sys.exit(f"{name}: not a movie (it must begin with GFX, CFX or FWS)")
    if data[:3] in UNCOMPRESSED:
        stated = struct.unpack_from("<I", data, 4)[0]
        if stated != len(data):
            sys.exit(f"{name}: states {stated} bytes but has {len(data)}")


def header(data, source):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + " ".join(f"0x{b:02x}," for b in data[i:i + 16]))
    return (
        f"// Generated by tools/gen_icon_library.py from {source}; do not edit.\n"
        "#pragma once\n"
        "\n"
        "#include <cstdint>\n"
        "\n"
        "namespace mx::installer {\n"
        "\n"
        f"// {len(data)} bytes\n"
        "inline constexpr std::uint8_t ICON_LIBRARY_BYTES[] = {\n" + "\n".join(rows) + "\n};\n"
        "\n"
        "}  // namespace mx::installer\n"
    )


def write_bytes_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    movie = commands.add_parser("movie")
    movie.add_argument("--names", required=True)
    movie.add_argument("--out", required=True)
    embed = commands.add_parser("embed")
    embed.add_argument("--movie", required=True)
    embed.add_argument("--out", required=True)
    args = parser.parse_args()

    if args.command == "movie":
        data = library_movie(read_names(args.names))
        check_movie(data, "the icon library")
        write_bytes_if_changed(args.out, data)
    else:
        with open(args.movie, "rb") as f:
            data = f.read()
        check_movie(data, args.movie)
        from genfile import write_if_changed
        write_if_changed(args.out, header(data, os.path.basename(args.movie)))


if __name__ == "__main__":
    main()
