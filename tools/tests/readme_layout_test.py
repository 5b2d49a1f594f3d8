#!/usr/bin/env python3
"""The README's layout table names every folder of runtime code in the tree,
and every folder its map of moved host files sends them to exists."""

import os
import re
import sys
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
RUNTIME_COMPONENTS = ["base", "host", "controls", "runtime"]
TEST_FOLDERS = {"tests", "tests_win", "bench", "fuzz"}
# tests_<kind>/ and bench_<kind>/ hold test programs of their own.
TEST_FOLDER_KINDS = ("tests_", "bench_")


def readme_sections():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    layout = text[text.index("## Layout"):]
    layout = layout[:layout.index("\n## ", 1)]
    table, moves = layout.split("| old | new |")
    return table, moves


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
        table, _ = readme_sections()
        rows = set(re.findall(r"^\| `([^`]+/)` \|", table, re.M))
        missing = sorted(code_folders() - rows)
        self.assertEqual(missing, [], "folders the README's layout table does not name")

    def test_the_moved_files_destinations_exist(self):
        _, moves = readme_sections()
        rows = [line for line in moves.splitlines() if line.startswith("| ") and "---" not in line]
        self.assertTrue(rows)
        for line in rows:
            new = line.split("|")[2]
            for folder in re.findall(r"`([^`<]+/)`", new):
                if folder.split("/")[0] not in RUNTIME_COMPONENTS:
                    continue  # a folder name, not a path
                self.assertTrue(os.path.isdir(os.path.join(ROOT, folder)), folder)


if __name__ == "__main__":
    unittest.main()
