#!/usr/bin/env python3
"""The pressure meter's built-in font METER_FONT, as a C++ header.

    gen_meter_font.py --out meter_font_glyphs.h

The meter draws its labels as filled polygons (the movie has no fonts), so
every glyph is a few closed outlines in 1/1000 of the font size, y upwards
from the baseline. The design is a bold pixel face: each glyph is a small
bitmap whose cells are traced into outlines (holes become inner outlines,
which the even-odd fill cuts out). Cells that meet only at a corner stay one
outline, so a diagonal stroke never falls apart into many. The A is the
meter's reference glyph, given point for point.

The advances are fixed (they decide the label widths and the right
alignment); the ink of a glyph spans its advance less a small bearing on each
side. Capitals and signs stand on 0..729, digits reach from -14 to 742.

The output is the same bytes on every run and is rewritten only when it
changes.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genfile import write_if_changed  # noqa: E402

CAP = (0, 729)
DIGIT = (-14, 742)
BEARING = 30

ADVANCES = {
    "A": 774, "B": 762, "C": 734, "D": 830, "E": 683, "F": 683, "G": 821, "H": 837, "I": 372,
    "J": 372, "K": 775, "L": 637, "M": 995, "N": 837, "O": 850, "P": 733, "Q": 850, "R": 770,
    "S": 720, "T": 682, "U": 812, "V": 774, "W": 1103, "X": 771, "Y": 724, "Z": 725,
    "%": 1002, "+": 838, "/": 365, "-": 415,
}
ADVANCES.update({d: 696 for d in "0123456789"})

GLYPH_A = [
    [(534, 133), (240, 133), (194, 0), (5, 0), (275, 729), (499, 729), (769, 0), (580, 0)],
    [(287, 268), (487, 268), (387, 558)],
]

# Rows top to bottom; "X" is ink.
BITMAPS = {
    "B": ["XXXX.", "X...X", "X...X", "XXXX.", "X...X", "X...X", "XXXX."],
    "C": [".XXX.", "X...X", "X....", "X....", "X....", "X...X", ".XXX."],
    "D": ["XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "F": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "X...."],
    "G": [".XXX.", "X...X", "X....", "X.XXX", "X...X", "X...X", ".XXXX"],
    "H": ["X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "I": ["XXX", ".X.", ".X.", ".X.", ".X.", ".X.", "XXX"],
    "J": ["..X", "..X", "..X", "..X", "..X", "X.X", "XXX"],
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "M": ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
    "N": ["X...X", "XX..X", "XX..X", "X.X.X", "X..XX", "X..XX", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "P": ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    "Q": [".XXX.", "X...X", "X...X", "X...X", "X.X.X", "X..X.", ".XX.X"],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "S": [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "U": ["X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "V": ["X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."],
    "W": ["X...X", "X...X", "X...X", "X.X.X", "X.X.X", "XX.XX", "X...X"],
    "X": ["X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"],
    "Y": ["X...X", "X...X", ".X.X.", "..X..", "..X..", "..X..", "..X.."],
    "Z": ["XXXXX", "....X", "...X.", "..X..", ".X...", "X....", "XXXXX"],
    "0": [".XXX.", "X...X", "X..XX", "X.X.X", "XX..X", "X...X", ".XXX."],
    "1": ["..X..", ".XX..", "..X..", "..X..", "..X..", "..X..", ".XXX."],
    "2": [".XXX.", "X...X", "....X", "...X.", "..X..", ".X...", "XXXXX"],
    "3": ["XXXX.", "....X", "....X", ".XXX.", "....X", "....X", "XXXX."],
    "4": ["...X.", "..XX.", ".X.X.", "X..X.", "XXXXX", "...X.", "...X."],
    "5": ["XXXXX", "X....", "XXXX.", "....X", "....X", "X...X", ".XXX."],
    "6": [".XXX.", "X....", "X....", "XXXX.", "X...X", "X...X", ".XXX."],
    "7": ["XXXXX", "....X", "...X.", "..X..", "..X..", "..X..", "..X.."],
    "8": [".XXX.", "X...X", "X...X", ".XXX.", "X...X", "X...X", ".XXX."],
    "9": [".XXX.", "X...X", "X...X", ".XXXX", "....X", "....X", ".XXX."],
    "%": ["XXX...X", "X.X..X.", "XXX.X..", "...X...", "..X.XXX", ".X..X.X", "X...XXX"],
    "+": [".....", "..X..", "..X..", "XXXXX", "..X..", "..X..", "....."],
    "/": ["..X", "..X", ".X.", ".X.", ".X.", "X..", "X.."],
    "-": ["...", "...", "...", "XXX", "...", "...", "..."],
}

ORDER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789%+/-"


def trace(bitmap):
    """The outlines of a bitmap's ink, in cell units with y upwards: each a
    list of corners, ink on the left of the walk (outer outlines run
    counter-clockwise, holes clockwise)."""
    rows = len(bitmap)

    def ink(c, r):
        return 0 <= r < rows and 0 <= c < len(bitmap[r]) and bitmap[r][c] == "X"

    # Directed edges by start vertex; a cell (c, r) spans x c..c+1 and
    # y rows-1-r..rows-r.
    edges = {}
    for r, line in enumerate(bitmap):
        for c, ch in enumerate(line):
            if ch != "X":
                continue
            y0, y1 = rows - 1 - r, rows - r
            if not ink(c, r + 1):
                edges.setdefault((c, y0), []).append((c + 1, y0))
            if not ink(c + 1, r):
                edges.setdefault((c + 1, y0), []).append((c + 1, y1))
            if not ink(c, r - 1):
                edges.setdefault((c + 1, y1), []).append((c, y1))
            if not ink(c - 1, r):
                edges.setdefault((c, y1), []).append((c, y0))

    def turn_rank(d_in, d_out):
        # Right turn first: cells meeting at a corner stay in one outline.
        cross = d_in[0] * d_out[1] - d_in[1] * d_out[0]
        return 0 if cross < 0 else (1 if cross == 0 else 2)

    remaining = {(a, b) for a, outs in edges.items() for b in outs}
    outlines = []
    while remaining:
        first = min(remaining)
        loop = []
        edge = first
        while True:
            remaining.discard(edge)
            loop.append(edge[0])
            a, b = edge
            d = (b[0] - a[0], b[1] - a[1])
            choices = [(b, o) for o in edges[b] if (b, o) in remaining or (b, o) == first]
            edge = min(choices, key=lambda e: turn_rank(d, (e[1][0] - b[0], e[1][1] - b[1])))
            if edge == first:
                break
        outlines.append(corners(loop))
    return outlines


def corners(loop):
    """The loop without the points that lie on a straight run."""
    out = []
    n = len(loop)
    for i, p in enumerate(loop):
        a, b = loop[i - 1], loop[(i + 1) % n]
        if (p[0] - a[0]) * (b[1] - p[1]) - (p[1] - a[1]) * (b[0] - p[0]) != 0:
            out.append(p)
    return out


def glyph_outlines(ch):
    if ch == "A":
        return GLYPH_A
    bitmap = BITMAPS[ch]
    cols, rows = max(len(r) for r in bitmap), len(bitmap)
    x0, x1 = BEARING, ADVANCES[ch] - BEARING
    y0, y1 = DIGIT if ch.isdigit() else CAP
    out = []
    for loop in trace(bitmap):
        out.append([(round(x0 + (x1 - x0) * cx / cols), round(y0 + (y1 - y0) * cy / rows)) for cx, cy in loop])
    return out


def font():
    """[(char, advance, [outline, ...]), ...] in ORDER."""
    return [(ch, ADVANCES[ch], glyph_outlines(ch)) for ch in ORDER]


def header(glyphs):
    points, contours, rows = [], [], []
    for ch, advance, outlines in glyphs:
        first_contour = len(contours)
        for outline in outlines:
            contours.append((len(points), len(outline)))
            points.extend(outline)
        rows.append((ch, advance, first_contour, len(outlines)))
    lines = [
        "// Generated by tools/gen_meter_font.py: the pressure meter's glyph outlines.",
        "// Included by controls/modes/meter_font.cpp after the types it fills.",
        "#pragma once",
        "",
        "namespace mx::controls::meter_font_data {",
        "",
        f"inline constexpr MeterPoint POINTS[{len(points)}] = {{",
    ]
    for i in range(0, len(points), 8):
        lines.append("    " + " ".join(f"{{{x}, {y}}}," for x, y in points[i:i + 8]))
    lines += ["};", "", "// first point, point count",
              f"inline constexpr std::uint16_t CONTOURS[{len(contours)}][2] = {{"]
    for i in range(0, len(contours), 8):
        lines.append("    " + " ".join(f"{{{a}, {n}}}," for a, n in contours[i:i + 8]))
    lines += ["};", "", "// code point, advance, first contour, contour count",
              f"inline constexpr std::int32_t GLYPHS[{len(rows)}][4] = {{"]
    for ch, advance, first, count in rows:
        lines.append(f"    {{{ord(ch)}, {advance}, {first}, {count}}},  // {ch}")
    lines += ["};", "", "}  // namespace mx::controls::meter_font_data", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    glyphs = font()
    for ch, _, outlines in glyphs:
        if not 1 <= len(outlines) <= 5:
            sys.exit(f"gen_meter_font: glyph {ch} has {len(outlines)} outlines")
    write_if_changed(args.out, header(glyphs))


if __name__ == "__main__":
    main()
