#!/usr/bin/env python3
"""The key-cap names as a C++ table.

    gen_keycap_names.py --names keycap_names.txt --out keycap_names_table.h

The names file holds one key name a line, in key-cap order ('#' lines are
comments). The header holds one 16-byte, NUL-padded field per name, as
initialisers of KEYCAP_NAMES; a name of more than 16 bytes, or a count other
than 104, fails the build. The icon library's generator reads the same file.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genfile import write_if_changed  # noqa: E402

KEYCAP_COUNT = 104
FIELD = 16


def read_names(path):
    with open(path, encoding="utf-8") as f:
        names = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    if len(names) != KEYCAP_COUNT:
        sys.exit(f"{path}: {len(names)} key-cap names, expected {KEYCAP_COUNT}")
    for n in names:
        if len(n.encode()) > FIELD or not n.isascii() or '"' in n or "\\" in n:
            sys.exit(f"{path}: key-cap name {n!r} does not fit a {FIELD}-byte field")
    return names


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--names", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    names = read_names(a.names)
    rows = "".join(f'    {{"{n}"}},\n' for n in names)
    write_if_changed(a.out, f"// Generated from keycap_names.txt by gen_keycap_names.py.\n{rows}")


if __name__ == "__main__":
    main()
