"""The tables of the supported game build as they lie in the tree: where each
one is, how to read its entries and how to write new values into it without
touching anything else (so a filled table diffs cleanly against the
placeholders it replaces). Used by tools/read-supported-build, which fills
them from a game folder, and by the stand-in game's build, which lays the
placeholder values out where the real build keeps its own."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_action_table  # noqa: E402

# Every table's place in the tree, relative to its root.
STOCK_CODE_HEADER = "host/game/supported_build.h"
ACTION_NAMES = "controls/config/action_names.tsv"
UNNAMED_ACTION_HASHES = "controls/config/unnamed_action_hashes.tsv"
DIGESTS = "installer/supported_build.cpp"
# The tables the tool fills, and the one it reads them against.
FILLED = (STOCK_CODE_HEADER, UNNAMED_ACTION_HASHES, DIGESTS)
READ_ONLY = (ACTION_NAMES,)
# What the game cannot give, left as it is: (place, what it holds, why).
UNTOUCHED = [
    ("installer/past_defaults.cpp", "the past default marlinox.ini texts", "the game cannot give them"),
    ("tools/gen_icon_library.py", "the key-cap icon art", "the game cannot give it"),
]
# Values of the stock-code header outside STOCK_CODE marked PLACEHOLDER (the
# key-cap shims' stack-argument window) are left as well, each listed.
MARKED_WHY = "only the supported build's code shows it; no script can read it"

# The game's action hash table: ACTION_COUNT 32-bit hashes in index order.
ACTION_TABLE_RVA = 0x6191240
ACTION_COUNT = gen_action_table.ACTION_COUNT
NAMED_COUNT = gen_action_table.NAMED_COUNT
action_hash = gen_action_table.action_hash

# The three digest constants of the installer, in the order the tool reports them.
DIGEST_NAMES = ("GAME_EXE_SHA256", "GAME_LOADER_SHA256", "GAME_VCRUNTIME_SHA256")

PLACEHOLDER_MACRO = "MX_PLACEHOLDER"
# The word that marks any other value of the header as not yet known.
PLACEHOLDER_MARK = "PLACEHOLDER"


class TableError(Exception):
    pass


def read_text(root, place):
    try:
        with open(os.path.join(root, place), encoding="utf-8", newline="") as f:
            return f.read()
    except OSError as e:
        raise TableError(f"{place}: {e.strerror}") from None


def blank_comments(text):
    """The text with every comment's characters turned into blanks (line ends
    kept), so positions found in it are positions in the original."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out[i] = " "
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            for k in range(i, end):
                if text[k] != "\n":
                    out[k] = " "
            i = end
        elif text[i] in "\"'":
            quote = text[i]
            i += 1
            while i < n and text[i] != quote:
                i += 2 if text[i] == "\\" else 1
            i += 1
        else:
            i += 1
    return "".join(out)


def closing_brace(text, at):
    """Index of the brace that closes the one at `at`."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    raise TableError(f"unbalanced braces from offset {at}")


def top_level_parts(text, start, end, separator=","):
    """(start, end) of each piece of text[start:end] between separators at brace depth 0."""
    parts, depth, first = [], 0, start
    for i in range(start, end):
        c = text[i]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        elif c == separator and depth == 0:
            parts.append((first, i))
            first = i + 1
    if text[first:end].strip():
        parts.append((first, end))
    return parts


def line_of(text, at):
    return text.count("\n", 0, at) + 1


INT = re.compile(r"(0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*")


class StockEntry:
    """One entry of STOCK_CODE: where its byte list stands in the header text."""

    def __init__(self, line, rva, length, listed, bytes_span):
        self.line = line
        self.rva = rva
        self.length = length
        self.listed = listed          # the bytes the header lists, padded with zeros to `length`
        self.bytes_span = bytes_span  # (start, end) of the byte-list field in the text


class StockCodeTable:
    """The stock-code entries of the runtime's supported-build header, read
    generically: every entry of STOCK_CODE with an RVA, a byte list and a length."""

    def __init__(self, text, place=STOCK_CODE_HEADER):
        self.text = text
        self.place = place
        code = blank_comments(text)
        self.constants = {m.group(1): int(m.group(2).rstrip("uUlL"), 0) for m in re.finditer(
            r"\b([A-Z][A-Z0-9_]*)\s*=\s*(0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*\s*;", code)}
        self.macros = {}
        for m in re.finditer(r"^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+(\{[^}\n]*\})", code, re.M):
            self.macros[m.group(1)] = self._byte_list(m.group(2)[1:-1], f"macro {m.group(1)}")
        self.placeholders = [v for k, v in self.macros.items() if k.startswith(PLACEHOLDER_MACRO)]
        m = re.search(r"\bSTOCK_CODE\s*\[\s*\]\s*=\s*\{", code)
        if not m:
            raise TableError(f"{place}: no STOCK_CODE table")
        start = m.end() - 1
        end = closing_brace(code, start)
        self.marked = self._marked_placeholders(code, start, end)
        # An entry holds at most as many bytes as the header's StockCode gives it.
        width = re.search(r"\bstruct\s+StockCode\s*\{[^}]*\bbytes\s*\[\s*(\d+)\s*\]", code)
        self.width = int(width.group(1)) if width else 16
        self.entries = []
        for a, b in top_level_parts(code, start + 1, end):
            piece = code[a:b].strip()
            line = line_of(text, a + len(code[a:b]) - len(code[a:b].lstrip()))
            where = f"{place}:{line}"
            if not (piece.startswith("{") and piece.endswith("}")):
                raise TableError(f"{where}: a STOCK_CODE entry is not a braced {{rva, bytes, length}}")
            inner_start = code.index("{", a) + 1
            inner_end = closing_brace(code, inner_start - 1)
            fields = top_level_parts(code, inner_start, inner_end)
            if len(fields) != 3:
                raise TableError(f"{where}: a STOCK_CODE entry has {len(fields)} fields, not rva, bytes, length")
            rva = self._number(code[fields[0][0]:fields[0][1]].strip(), where, "RVA")
            length = self._number(code[fields[2][0]:fields[2][1]].strip(), where, "length")
            bytes_text = code[fields[1][0]:fields[1][1]]
            lead = len(bytes_text) - len(bytes_text.lstrip())
            trail = len(bytes_text.rstrip())
            span = (fields[1][0] + lead, fields[1][0] + trail)
            listed = self._bytes_field(code[span[0]:span[1]], where)
            if not 0 < length <= self.width or len(listed) > length:
                raise TableError(f"{where}: entry {rva:#x} lists {len(listed)} bytes and checks {length}")
            self.entries.append(StockEntry(line, rva, length, listed + bytes(length - len(listed)), span))

    def _marked_placeholders(self, code, table_start, table_end):
        """(line, name) of each constant outside STOCK_CODE marked PLACEHOLDER on its
        line or in the comment right above it: a value of the supported build
        that no file reading gives (such as a count only the game's code shows)."""
        lines = self.text.split("\n")
        first, last = line_of(self.text, table_start), line_of(self.text, table_end)
        marked = []
        for n, line in enumerate(code.split("\n"), 1):
            m = re.search(r"\b([A-Z][A-Z0-9_]*)\s*(\[[^\]]*\])?\s*(=|\{)", line)
            if not m or first <= n <= last or re.match(r"\s*#", line):
                continue
            note = [lines[n - 1]]
            k = n - 2
            while k >= 0 and lines[k].lstrip().startswith("//"):
                note.append(lines[k])
                k -= 1
            if any(PLACEHOLDER_MARK in text for text in note):
                marked.append((n, m.group(1)))
        return marked

    def _number(self, token, where, what):
        if INT.fullmatch(token):
            return int(INT.fullmatch(token).group(1), 0)
        if token in self.constants:
            return self.constants[token]
        raise TableError(f"{where}: the {what} {token!r} is neither a number nor a constant of the header")

    def _byte_list(self, inner, where):
        values = []
        for token in inner.split(","):
            token = token.strip()
            if not token:
                continue
            m = INT.fullmatch(token)
            if not m or int(m.group(1), 0) > 0xFF:
                raise TableError(f"{where}: {token!r} is not a byte")
            values.append(int(m.group(1), 0))
        return bytes(values)

    def _bytes_field(self, token, where):
        if token in self.macros:
            return self.macros[token]
        if token.startswith("{") and token.endswith("}"):
            return self._byte_list(token[1:-1], where)
        raise TableError(f"{where}: the byte list {token!r} is neither {{...}} nor a macro of the header")

    def is_placeholder(self, entry, value=None):
        value = entry.listed if value is None else value
        return any(value == (p + bytes(entry.length))[:entry.length] for p in self.placeholders)

    def header_value(self, name):
        if name not in self.constants:
            raise TableError(f"{self.place}: no constant {name}")
        return self.constants[name]

    def with_values(self, values):
        """The header text with each entry's bytes set to `values[i]`; an entry
        whose value is what it lists already keeps its text as written."""
        out, last = [], 0
        for entry, value in zip(self.entries, values):
            if value == entry.listed:
                continue
            out.append(self.text[last:entry.bytes_span[0]])
            out.append("{" + ", ".join(f"0x{b:02X}" for b in value) + "}")
            last = entry.bytes_span[1]
        out.append(self.text[last:])
        return "".join(out)


class ActionTables:
    """The named rows (index, name) and the unnamed rows of the action table."""

    def __init__(self, root):
        self.names_text = read_text(root, ACTION_NAMES)
        self.unnamed_text = read_text(root, UNNAMED_ACTION_HASHES)
        try:
            rows = gen_action_table.read_tables(os.path.join(root, ACTION_NAMES),
                                                os.path.join(root, UNNAMED_ACTION_HASHES))
        except gen_action_table.DataError as e:
            raise TableError(str(e).replace(os.path.join(root, ""), "")) from None
        self.named = [(i, name[len("INPUT_"):]) for i, (name, _) in enumerate(rows) if name]
        self.hashes = [h for _, h in rows]
        # Each unnamed row: (index, hash, source, its line in the file).
        self.unnamed = {}
        lines = self.unnamed_text.split("\n")
        for n, line in enumerate(lines):
            if line and not line.startswith("#"):
                index, value, source = line.split("\t")
                self.unnamed[int(index, 16)] = (int(value, 16), source, n)

    def placeholder_count(self):
        return sum(1 for _, source, _ in self.unnamed.values() if source == "placeholder")

    def unnamed_with_values(self, hashes):
        """The unnamed table's text with every row's hash taken from the game's
        table `hashes`; a row whose hash is what it lists keeps its line (and so
        its source), every other row becomes a `game` row."""
        lines = self.unnamed_text.split("\n")
        for index, (value, _, n) in self.unnamed.items():
            if hashes[index] != value:
                lines[n] = f"{index:03x}\t0x{hashes[index]:08x}\tgame"
        return "\n".join(lines)

    def placeholders_after(self, hashes):
        return sum(1 for index, (value, source, _) in self.unnamed.items()
                   if source == "placeholder" and hashes[index] == value)


DIGEST_LINE = r'(\bconstexpr\s+std::string_view\s+{}\s*=\s*")([^"]*)(")'


class DigestTable:
    """The installer's digests of the game's own files."""

    def __init__(self, text, place=DIGESTS):
        self.text = text
        self.place = place
        self.values = {}
        for name in DIGEST_NAMES:
            found = list(re.finditer(DIGEST_LINE.format(name), text))
            if len(found) != 1:
                raise TableError(f"{place}: {len(found)} definitions of {name}, expected one")
            self.values[name] = found[0].group(2)

    @staticmethod
    def is_placeholder(value):
        return re.fullmatch(r"[0-9a-f]{64}", value) is None

    def placeholder_count(self):
        return sum(1 for v in self.values.values() if self.is_placeholder(v))

    def with_values(self, values):
        text = self.text
        for name in DIGEST_NAMES:
            text = re.sub(DIGEST_LINE.format(name), lambda m: m.group(1) + values[name] + m.group(3), text)
        return text


def stock_code_table(root):
    return StockCodeTable(read_text(root, STOCK_CODE_HEADER))


def digest_table(root):
    return DigestTable(read_text(root, DIGESTS))
