#!/usr/bin/env python3
"""tools/read-supported-build on the stand-in game, whose file is built from
the tree's placeholder tables: reading it gives every table back, --check
counts the placeholders, every refusal names what differs and writes nothing,
and a folder with marlinox installed still gives the game's own digests.

    read_supported_build_test.py --standin-dir DIR --vcruntime DLL --identity supported_build_standin.cpp
        --tables DIR --work DIR [--installer EXE --wine-run tools/wine-run --prefix PREFIX] [unittest arguments]

--tables holds the build's copy of the tables the stand-in was made from; the
tool reads and writes copies of those, under --work.
The installed-folder case runs the stand-in installer under Wine (--installer)."""

import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
import mxpe  # noqa: E402
import supported_build as sb  # noqa: E402

TOOL = os.path.join(TOOLS, "read-supported-build")
GAME = "standin-game.exe"
LOADER = "amd_fidelityfx_loader_xbox.dll"
LOADER_ORIGINAL = "amd_fidelityfx_loader_xbox_original.dll"
VCRUNTIME = "vcruntime140_1.dll"
VCRUNTIME_ORIGINAL = "vcruntime140_1_original.dll"
TABLES = sb.FILLED
PREFIX = "read-supported-build: "

args = None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


def standin(name=GAME):
    return os.path.join(args.standin_dir, name)


class Case(unittest.TestCase):
    def setUp(self):
        self.work = os.path.join(os.path.abspath(args.work), self.id().rsplit(".", 2)[-2], self._testMethodName)
        shutil.rmtree(self.work, ignore_errors=True)
        self.tree = os.path.join(self.work, "tree")
        for place in sb.FILLED + sb.READ_ONLY:
            os.makedirs(os.path.dirname(os.path.join(self.tree, place)), exist_ok=True)
            shutil.copy(os.path.join(args.tables, place), os.path.join(self.tree, place))

    def game_folder(self, name="game", exe=None, files=None):
        """The stand-in game as the game's own files lie: executable, loader, vcruntime."""
        folder = os.path.join(self.work, name)
        os.makedirs(folder)
        shutil.copy(exe or standin(), os.path.join(folder, GAME))
        shutil.copy(standin(LOADER_ORIGINAL), os.path.join(folder, LOADER))
        shutil.copy(args.vcruntime, os.path.join(folder, VCRUNTIME))
        for file_name, data in (files or {}).items():
            write(os.path.join(folder, file_name), data)
        return folder

    def run_tool(self, *words):
        done = subprocess.run([sys.executable, TOOL, *words, "--tree", self.tree], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines(), done.stderr.splitlines()

    def tables(self):
        return {place: read(os.path.join(self.tree, place)) for place in TABLES}

    def built_tables(self):
        return {place: read(os.path.join(args.tables, place)) for place in TABLES}

    def expect_refusal(self, folder, *error_lines):
        before = self.tables()
        code, out, err = self.run_tool(folder)
        self.assertEqual((code, out, err), (1, [], [PREFIX + line for line in error_lines]))
        self.assertEqual(self.tables(), before, "a refusal writes nothing")


def identity_digests():
    """The stand-in files' digests as the build generated them for the installer."""
    text = read(args.identity).decode()
    return {name: re.search(rf'{name} = "([0-9a-f]{{64}})"', text).group(1) for name in sb.DIGEST_NAMES}


def own_code(stock):
    """Index -> bytes of each stock-code entry that lies below the stand-in's
    room, in its own code: those are left out of its file (the runtime's
    check refuses there), so reading it gives the stand-in's code back."""
    pe = mxpe.Pe(read(standin()))
    room = min(s.virtual_address for s in pe.sections if s.name == ".game")
    return {i: pe.read(e.rva, e.length) for i, e in enumerate(stock.entries) if e.rva < room}


def patched_exe(path, *changes):
    """A copy of the stand-in executable with each (rva, data) of `changes` in its file."""
    pe = mxpe.Pe(read(standin()))
    for rva, data in changes:
        offset = pe.file_offset(rva, len(data))
        pe.data[offset:offset + len(data)] = data
    write(path, bytes(pe.data))
    return path


class RoundTripTest(Case):
    def test_reading_the_standin_gives_every_table_back(self):
        folder = self.game_folder()
        code, out, err = self.run_tool(folder)
        self.assertEqual((code, err), (0, []))
        got, tree = self.tables(), self.built_tables()
        # The stand-in's file is built from these very tables, but for the
        # entries that lie in its own code.
        stock = sb.stock_code_table(args.tables)
        own = own_code(stock)
        stock_back = stock.with_values([own.get(i, e.listed) for i, e in enumerate(stock.entries)])
        self.assertEqual(got[sb.STOCK_CODE_HEADER].decode(), stock_back)
        self.assertEqual(got[sb.UNNAMED_ACTION_HASHES], tree[sb.UNNAMED_ACTION_HASHES])
        # The digests are the stand-in files' own, the ones the build gives the
        # stand-in installer; nothing else of that file changes.
        digests = identity_digests()
        expected = sb.DigestTable(tree[sb.DIGESTS].decode()).with_values(digests)
        self.assertEqual(got[sb.DIGESTS].decode(), expected)
        unnamed = sb.ActionTables(args.tables)
        still = sum(stock.is_placeholder(e, own.get(i, e.listed)) for i, e in enumerate(stock.entries))
        self.assertEqual(out, [
            f"game: {GAME} (supported build); loader: {LOADER}; vcruntime: {VCRUNTIME}",
            f"{sb.STOCK_CODE_HEADER}: {len(own)} of {len(stock.entries)} stock-code entries changed, "
            f"{still} still placeholders",
            f"{sb.UNNAMED_ACTION_HASHES}: 0 of {len(unnamed.unnamed)} unnamed action hashes changed, "
            f"{unnamed.placeholder_count()} still placeholders",
            f"{sb.DIGESTS}: 3 of 3 digests changed, 0 still placeholders",
            "now build (./dev build) to use them",
            "left as it was: installer/past_defaults.cpp, the past default marlinox.ini texts (the game cannot "
            "give them)",
            "left as it was: tools/gen_icon_library.py, the key-cap icon art (the game cannot give it)",
        ] + [f"left as it was: {sb.STOCK_CODE_HEADER}:{line}, {name} (only the supported build's code shows it; "
             "no script can read it)" for line, name in stock.marked])
        # A second run changes nothing more.
        self.assertEqual(self.run_tool(folder)[0], 0)
        self.assertEqual(self.tables(), got)

    def test_values_in_the_file_reach_the_tables(self):
        stock = sb.stock_code_table(args.tables)
        tables = sb.ActionTables(args.tables)
        last = stock.entries[-1]
        code_bytes = bytes((0x40 + i) for i in range(last.length))
        index = max(tables.unnamed)
        exe = patched_exe(os.path.join(self.work, "patched.exe"), (last.rva, code_bytes),
                          (sb.ACTION_TABLE_RVA + 4 * index, struct.pack("<I", 0x12345678)))
        folder = self.game_folder(exe=exe)
        self.assertEqual(self.run_tool(folder)[0], 0)
        got = sb.stock_code_table(self.tree)
        own = own_code(stock)
        expected = []  # each entry's bytes with the patched range put in (entries may overlap)
        for n, e in enumerate(stock.entries):
            value = bytearray(own.get(n, e.listed))
            for i in range(e.length):
                if 0 <= e.rva + i - last.rva < last.length:
                    value[i] = code_bytes[e.rva + i - last.rva]
            expected.append(bytes(value))
        self.assertEqual([e.listed for e in got.entries], expected)
        self.assertFalse(got.is_placeholder(got.entries[-1]))
        old = read(os.path.join(args.tables, sb.UNNAMED_ACTION_HASHES)).decode().split("\n")
        new = read(os.path.join(self.tree, sb.UNNAMED_ACTION_HASHES)).decode().split("\n")
        self.assertEqual([(a, b) for a, b in zip(old, new) if a != b],
                         [(f"{index:03x}\t0x{tables.unnamed[index][0]:08x}\t{tables.unnamed[index][1]}",
                           f"{index:03x}\t0x12345678\tgame")])

    def test_check_counts_placeholders_and_changes_nothing(self):
        stock = sb.stock_code_table(args.tables)
        unnamed = sb.ActionTables(args.tables)
        digests = sb.digest_table(args.tables)
        n, u = len(stock.entries), len(unnamed.unnamed)
        sp = sum(map(stock.is_placeholder, stock.entries))
        up = unnamed.placeholder_count()
        dp = digests.placeholder_count()
        before = self.tables()
        code, out, err = self.run_tool("--check")
        self.assertEqual((code, err), (0, []))
        self.assertEqual(out[:3], [
            f"{sb.STOCK_CODE_HEADER}: {sp} of {n} stock-code entries still placeholders",
            f"{sb.UNNAMED_ACTION_HASHES}: {up} of {u} unnamed action hashes still placeholders",
            f"{sb.DIGESTS}: {dp} of 3 digests still placeholders",
        ])
        code, out, err = self.run_tool("--check", self.game_folder())
        self.assertEqual((code, err), (0, []))
        own = own_code(stock)
        still = sum(stock.is_placeholder(e, own.get(i, e.listed)) for i, e in enumerate(stock.entries))
        self.assertEqual(out[:3], [
            f"{sb.STOCK_CODE_HEADER}: {still} of {n} stock-code entries still placeholders after reading the folder, "
            f"{len(own)} changed by it",
            f"{sb.UNNAMED_ACTION_HASHES}: {up} of {u} unnamed action hashes still placeholders after reading the "
            "folder, 0 changed by it",
            f"{sb.DIGESTS}: 0 of 3 digests still placeholders after reading the folder, 3 changed by it",
        ])
        self.assertTrue(out[3].startswith("left as it was: "))
        self.assertEqual(self.tables(), before)


class RefusalTest(Case):
    def test_other_builds_are_refused_with_the_value_that_differs(self):
        stamp = sb.stock_code_table(args.tables).header_value("TIME_DATE_STAMP")
        size = sb.stock_code_table(args.tables).header_value("SIZE_OF_IMAGE")
        cases = [
            ("standin-game-otherstamp.exe",
             f"TimeDateStamp is {stamp + 1:#010x}, the supported build's is {stamp:#010x}"),
            ("standin-game-othersize.exe",
             f"SizeOfImage is {size + 0x1000:#010x}, the supported build's is {size:#010x}"),
            ("standin-game-mlnox.exe",
             "it has a .mlnox section: a copy that carries marlinox, not the game's own file"),
        ]
        for variant, difference in cases:
            with self.subTest(variant=variant):
                folder = self.game_folder(variant, exe=standin(variant))
                self.expect_refusal(folder, f"{GAME} is not the supported build: {difference}")

    def test_a_folder_without_the_game_executable(self):
        # Only the installer's own program and an older patched copy of the
        # game (the supported build byte for byte): neither is taken.
        folder = os.path.join(self.work, "no_game")
        os.makedirs(folder)
        shutil.copy(standin(), os.path.join(folder, "Game_MARLINOX.exe"))
        shutil.copy(standin(), os.path.join(folder, "marlinox-installer.exe"))
        os.makedirs(os.path.join(folder, "dir.exe"))
        self.expect_refusal(folder, f"no game executable in {folder} (no .exe other than the installer's own and "
                                    "patched copies)")

    def test_every_executable_that_is_not_the_build_is_named(self):
        folder = self.game_folder(files={"Aaa.exe": b"not a program"})
        os.rename(os.path.join(folder, GAME), os.path.join(folder, "b.exe"))
        shutil.copy(standin("standin-game-otherstamp.exe"), os.path.join(folder, "a.exe"))
        stamp = sb.stock_code_table(args.tables).header_value("TIME_DATE_STAMP")
        code, out, err = self.run_tool(folder)
        self.assertEqual(code, 0, err)
        self.assertEqual(out[0], f"game: b.exe (supported build); loader: {LOADER}; vcruntime: {VCRUNTIME}")
        os.remove(os.path.join(folder, "b.exe"))
        self.expect_refusal(folder, "Aaa.exe is not the supported build: not a PE image: no MZ",
                            f"a.exe is not the supported build: TimeDateStamp is {stamp + 1:#010x}, "
                            f"the supported build's is {stamp:#010x}")

    def test_a_stock_code_entry_outside_the_file_data(self):
        pe = mxpe.Pe(read(standin()))
        room = [s for s in pe.sections if s.name == ".game"]
        without_data = next(s for s in room if not s.raw_size)
        with_data = next(s for s in room if s.raw_size)
        size = sb.stock_code_table(args.tables).header_value("SIZE_OF_IMAGE")
        cases = [
            (without_data.virtual_address + 0x40, "lies outside the file's data"),
            (with_data.virtual_address + with_data.raw_size - 4, "lies outside the file's data"),
            (size, "lies in no section"),
        ]
        lines = read(os.path.join(args.tables, sb.STOCK_CODE_HEADER)).decode().split("\n")
        at = lines.index("constexpr StockCode STOCK_CODE[] = {") + 1
        for rva, message in cases:
            with self.subTest(rva=hex(rva)):
                crafted = "\n".join(lines[:at] + [f"    {{{rva:#x}, MX_PLACEHOLDER_8, 8}},"] + lines[at:])
                write(os.path.join(self.tree, sb.STOCK_CODE_HEADER), crafted.encode())
                folder = self.game_folder(f"rva_{rva:x}")
                before = self.tables()
                code, out, err = self.run_tool(folder)
                self.assertEqual((code, out, len(err)), (1, [], 1))
                self.assertTrue(err[0].startswith(f"{PREFIX}stock-code entry {rva:#x} ({sb.STOCK_CODE_HEADER}:"
                                                  f"{at + 1}): RVA {rva:#x} (+8 bytes) {message}"), err[0])
                self.assertEqual(self.tables(), before)

    def test_a_named_row_whose_hash_differs(self):
        name = "ATTACK"
        expected = sb.action_hash("INPUT_" + name)
        exe = patched_exe(os.path.join(self.work, "other_table.exe"),
                          (sb.ACTION_TABLE_RVA + 4 * 0x33, struct.pack("<I", expected ^ 1)))
        folder = self.game_folder(exe=exe)
        self.expect_refusal(folder, f"action table row 033 ({name}): the game has {expected ^ 1:#010x}, the name "
                                    f"hashes to {expected:#010x}; the table read is not the supported build's")

    def test_an_unnamed_hash_that_repeats_another_row(self):
        tables = sb.ActionTables(args.tables)
        index = min(tables.unnamed)
        exe = patched_exe(os.path.join(self.work, "repeat.exe"),
                          (sb.ACTION_TABLE_RVA + 4 * index, struct.pack("<I", tables.hashes[0x33])))
        first, second = sorted((index, 0x33))
        self.expect_refusal(self.game_folder(exe=exe),
                            f"action table rows {first:03x} and {second:03x} share the hash "
                            f"{tables.hashes[0x33]:#010x}; the table read is not the supported build's")

    def test_the_game_dlls_must_be_told(self):
        runtime = b"MZ a runtime build: marlinox_dll_main"
        cases = [
            ("loader missing", {LOADER: None},
             f"the game's own {LOADER} is not in {{}}: {LOADER} is missing, and {LOADER_ORIGINAL} is not there"),
            ("runtime, no original", {LOADER: runtime},
             f"the game's own {LOADER} is not in {{}}: {LOADER} is marlinox, and {LOADER_ORIGINAL} is not there"),
            ("both runtime", {VCRUNTIME: runtime, VCRUNTIME_ORIGINAL: runtime},
             f"the game's own {VCRUNTIME} is not in {{}}: {VCRUNTIME} is marlinox, and {VCRUNTIME_ORIGINAL} is "
             "marlinox too"),
            ("two different", {LOADER_ORIGINAL: b"MZ another loader"},
             f"{LOADER} and {LOADER_ORIGINAL} differ and neither is marlinox: which is the game's own can't be told"),
        ]
        for what, files, message in cases:
            with self.subTest(what):
                folder = self.game_folder(what.replace(" ", "_"))
                for name, data in files.items():
                    if data is None:
                        os.remove(os.path.join(folder, name))
                    else:
                        write(os.path.join(folder, name), data)
                self.expect_refusal(folder, message.format(folder))


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class InstalledFolderTest(Case):
    def test_an_installed_folder_gives_the_game_files_digests(self):
        if not args.installer:
            self.skipTest("the installed-folder case runs the stand-in installer (--installer)")
        folder = self.game_folder()
        # The Linux installer's set-up (the runtime in vcruntime's place), then this installer's.
        release = os.path.dirname(os.path.abspath(args.installer))
        runtime = read(os.path.join(release, "marlinox.dll"))
        os.rename(os.path.join(folder, VCRUNTIME), os.path.join(folder, VCRUNTIME_ORIGINAL))
        write(os.path.join(folder, VCRUNTIME), runtime)
        done = subprocess.run([args.wine_run, args.prefix, args.installer, "--install", win_path(folder)],
                              capture_output=True, text=True, timeout=90,
                              cwd=self.work)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(read(os.path.join(folder, LOADER)), runtime, "the installer put the runtime in place")

        code, out, err = self.run_tool(folder)
        self.assertEqual((code, err), (0, []))
        self.assertEqual(out[0], f"game: {GAME} (supported build); loader: {LOADER_ORIGINAL}; "
                                 f"vcruntime: {VCRUNTIME_ORIGINAL}")
        got = sb.digest_table(self.tree).values
        self.assertEqual(got, identity_digests())
        self.assertEqual(got["GAME_LOADER_SHA256"], sha256(standin(LOADER_ORIGINAL)))
        self.assertEqual(got["GAME_VCRUNTIME_SHA256"], sha256(args.vcruntime))


def main():
    global args
    ap = argparse.ArgumentParser()
    ap.add_argument("--standin-dir", required=True)
    ap.add_argument("--vcruntime", required=True)
    ap.add_argument("--identity", required=True)
    ap.add_argument("--tables", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--installer")
    ap.add_argument("--wine-run")
    ap.add_argument("--prefix")
    args, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
