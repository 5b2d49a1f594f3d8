#!/usr/bin/env python3
"""The tables' readers and writers (tools/supported_build.py) on small crafted
tables: entries in every form the stock-code header may hold them, and a write
that changes exactly the values it is given."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import supported_build as sb  # noqa: E402

HEADER = """#pragma once
constexpr std::uint32_t TIME_DATE_STAMP = 0x6AF783D4;
constexpr std::uint32_t CAMERA_RVA = 0x2000u;  // named RVA
#define MX_PLACEHOLDER_8 {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}
#define MX_PLACEHOLDER_9 {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}
constexpr StockCode STOCK_CODE[] = {
    // {0x9999, MX_PLACEHOLDER_8, 8}, an entry commented out
    {0x1000, MX_PLACEHOLDER_8, 8},
    {CAMERA_RVA, MX_PLACEHOLDER_9, 9},
    /* a {braced} comment */ {0x3000, {0x48, 0x89, 0x5C}, 3},
    {0x4000, MX_PLACEHOLDER_8, 12},   // checks 12: the listed 8 and four zeros
};
constexpr std::uint8_t SHIM_STACK_SLOTS = 12;  // PLACEHOLDER: the game's own count
// How many stack slots the lock-tool shim passes on.
// PLACEHOLDER until read off the game's code.
constexpr std::uint8_t LOCK_TOOL_SLOTS[] = {12, 12};
constexpr std::uint32_t KNOWN_RVA = 0x5000;
"""


class StockCodeTableTest(unittest.TestCase):
    def test_reads_every_entry_form(self):
        table = sb.StockCodeTable(HEADER)
        got = [(e.rva, e.length, e.listed.hex(), table.is_placeholder(e)) for e in table.entries]
        self.assertEqual(got, [
            (0x1000, 8, "0f1f840000000000", True),
            (0x2000, 9, "660f1f840000000000", True),
            (0x3000, 3, "48895c", False),
            (0x4000, 12, "0f1f84000000000000000000", True),
        ])
        self.assertEqual([e.line for e in table.entries], [8, 9, 10, 11])
        self.assertEqual(table.header_value("TIME_DATE_STAMP"), 0x6AF783D4)

    def test_values_marked_placeholder_outside_the_table_are_listed(self):
        self.assertEqual(sb.StockCodeTable(HEADER).marked, [(13, "SHIM_STACK_SLOTS"), (16, "LOCK_TOOL_SLOTS")])

    def test_unchanged_values_give_the_text_back(self):
        table = sb.StockCodeTable(HEADER)
        self.assertEqual(table.with_values([e.listed for e in table.entries]), HEADER)

    def test_a_new_value_rewrites_only_its_byte_list(self):
        table = sb.StockCodeTable(HEADER)
        values = [e.listed for e in table.entries]
        values[1] = bytes.fromhex("4883ec28488b0511aa")
        text = table.with_values(values)
        changed = [(a, b) for a, b in zip(HEADER.split("\n"), text.split("\n")) if a != b]
        self.assertEqual(changed, [("    {CAMERA_RVA, MX_PLACEHOLDER_9, 9},",
                                    "    {CAMERA_RVA, {0x48, 0x83, 0xEC, 0x28, 0x48, 0x8B, 0x05, 0x11, 0xAA}, 9},")])
        again = sb.StockCodeTable(text)
        self.assertEqual(again.entries[1].listed, values[1])
        self.assertFalse(again.is_placeholder(again.entries[1]))

    def test_malformed_entries_are_named(self):
        cases = [
            ("{UNKNOWN_RVA, MX_PLACEHOLDER_8, 8},", "the RVA 'UNKNOWN_RVA' is neither a number nor a constant"),
            ("{0x5000, MX_NO_SUCH_MACRO, 8},", "the byte list 'MX_NO_SUCH_MACRO' is neither"),
            ("{0x5000, {0x1, 0x2, 0x3}, 2},", "entry 0x5000 lists 3 bytes and checks 2"),
            ("{0x5000, {0x100}, 1},", "'0x100' is not a byte"),
            ("{0x5000, 8},", "has 2 fields, not rva, bytes, length"),
        ]
        for entry, message in cases:
            with self.subTest(entry=entry):
                end = "};\nconstexpr std::uint8_t SHIM"
                text = HEADER.replace(end, f"    {entry}\n{end}")
                with self.assertRaises(sb.TableError) as caught:
                    sb.StockCodeTable(text)
                self.assertIn(sb.STOCK_CODE_HEADER + ":12: ", str(caught.exception))
                self.assertIn(message, str(caught.exception))

    def test_a_header_without_the_table_is_refused(self):
        with self.assertRaisesRegex(sb.TableError, "no STOCK_CODE table"):
            sb.StockCodeTable("#pragma once\n")


DIGESTS = """namespace mx::installer {
constexpr std::string_view GAME_EXE_SHA256 = "placeholder: the exe";
constexpr std::string_view GAME_LOADER_SHA256 = "placeholder: the loader";
constexpr std::string_view GAME_VCRUNTIME_SHA256 = "%s";
}
""" % ("ab" * 32)


class DigestTableTest(unittest.TestCase):
    def test_counts_and_replaces_only_the_values(self):
        table = sb.DigestTable(DIGESTS)
        self.assertEqual(table.placeholder_count(), 2)
        values = dict(table.values, GAME_EXE_SHA256="01" * 32)
        text = table.with_values(values)
        self.assertEqual(text, DIGESTS.replace("placeholder: the exe", "01" * 32))
        self.assertEqual(sb.DigestTable(text).placeholder_count(), 1)

    def test_a_missing_or_doubled_constant_is_refused(self):
        for text in (DIGESTS.replace("GAME_LOADER_SHA256", "OTHER"),
                     DIGESTS + 'constexpr std::string_view GAME_EXE_SHA256 = "x";\n'):
            with self.subTest(text=text), self.assertRaises(sb.TableError):
                sb.DigestTable(text)


class TreeTablesTest(unittest.TestCase):
    """The tree's own tables read as the tool reads them."""

    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

    def test_the_tree_tables_read(self):
        stock = sb.stock_code_table(self.root)
        self.assertTrue(stock.entries)
        self.assertEqual(stock.with_values([e.listed for e in stock.entries]), stock.text)
        tables = sb.ActionTables(self.root)
        self.assertEqual(len(tables.named), sb.NAMED_COUNT)
        self.assertEqual(len(tables.named) + len(tables.unnamed), sb.ACTION_COUNT)
        self.assertEqual(tables.unnamed_with_values(tables.hashes), tables.unnamed_text)
        self.assertEqual(sb.digest_table(self.root).values.keys(), set(sb.DIGEST_NAMES))


if __name__ == "__main__":
    unittest.main()
