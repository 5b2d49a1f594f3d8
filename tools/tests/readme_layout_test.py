#!/usr/bin/env python3
"""The README's layout table names every folder of runtime code in the tree."""

import os
import re
import sys
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
RUNTIME_COMPONENTS = ["base", "host", "controls", "runtime"]
TEST_FOLDERS = {"tests", "tests_win", "bench", "fuzz"}
# tests_<kind>/ and bench_<kind>/ hold test programs of their own.
TEST_FOLDER_KINDS = ("tests_", "bench_")


def layout_section():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    layout = text[text.index("## Layout"):]
    return layout[:layout.index("\n## ", 1)]


def code_folders():
    """Folders (relative, with a trailing slash) that directly hold runtime code."""
    found = set()
    for top in RUNTIME_COMPONENTS:
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = [d for d in dirs if d not in TEST_FOLDERS and not d.startswith(TEST_FOLDER_KINDS)]
            if any(f.endswith((".h", ".cpp", ".S")) for f in files):
                found.add(os.path.relpath(folder, ROOT).replace(os.sep, "/") + "/")
    return found


class ReadmeLayout(unittest.TestCase):
    def test_every_folder_of_runtime_code_has_its_row(self):
        rows = set(re.findall(r"^\| `([^`]+/)` \|", layout_section(), re.M))
        missing = sorted(code_folders() - rows)
        self.assertEqual(missing, [], "folders the README's layout table does not name")


if __name__ == "__main__":
    unittest.main()
