#include "controls/config/grammar.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "base/format.h"
#include "base/text.h"
#include "controls/config/actions.h"
#include "controls/config/index_table.h"
#include "controls/config/keys.h"
#include "controls/config/mouse_settings.h"
#include "controls/config/options.h"
#include "controls/config/targets.h"
#include "controls/config/values.h"

namespace mx::config {
namespace {

// Editors that save UTF-8 "with signature" put one in front of the first
// header; kept, it would turn "[options]" into a key line.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// ---- Lines -------------------------------------------------------------------

struct Line {
    std::size_t number;     // from 1, blank and comment lines counted
    std::string_view text;  // comment cut off, trimmed, not empty
};

// The file's lines as every pass sees them. Lines end at a line feed (a
// carriage return before it is dropped); a final line feed starts no line.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}

    // With `headers_only`, lines that cannot be headers are skipped unread:
    // a header begins with "[" (a comment can only make a line shorter), so
    // the walk goes straight to the line of the next "[" and only counts the
    // line feeds before it.
    std::optional<Line> next(bool headers_only = false) {
        while (!rest_.empty()) {
            if (headers_only && !skip_to_a_bracket_line()) return std::nullopt;
            std::string_view raw = rest_;
            std::size_t end = rest_.find('\n');
            if (end == std::string_view::npos) {
                rest_ = {};
            } else {
                raw = std::string_view(rest_.data(), end);
                rest_ = std::string_view(rest_.data() + end + 1, rest_.size() - end - 1);
                if (raw.ends_with('\r')) raw.remove_suffix(1);
            }
            ++number_;
            if (headers_only) {
                raw = trim_start(raw);
                if (raw.empty() || raw.front() != '[') continue;
            }
            std::size_t comment = raw.find('#');
            if (comment != std::string_view::npos) raw = std::string_view(raw.data(), comment);
            std::string_view text = trim(raw);
            if (!text.empty()) return Line{number_, text};
        }
        return std::nullopt;
    }

private:
    // Drops the lines before the one holding the next "["; false when no
    // line holds one.
    bool skip_to_a_bracket_line() {
        std::size_t bracket = rest_.find('[');
        if (bracket == std::string_view::npos) {
            rest_ = {};
            return false;
        }
        std::size_t line_start = std::string_view(rest_.data(), bracket).rfind('\n');
        line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
        number_ += static_cast<std::size_t>(std::count(rest_.data(), rest_.data() + line_start, '\n'));
        rest_.remove_prefix(line_start);
        return true;
    }

    std::string_view rest_;
    std::size_t number_ = 0;
};

struct Header {
    std::string_view name;
    std::optional<std::string_view> parent_part;  // the trimmed text after the first ":"
};

std::optional<Header> read_header(std::string_view line) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
    std::string_view inner(line.data() + 1, line.size() - 2);
    if (auto parts = split_once(inner, ":")) return Header{trim(parts->first), trim(parts->second)};
    return Header{trim(inner), std::nullopt};
}

// ---- Name and key indexes ----------------------------------------------------

// Group names match under ASCII case folding, so they hash folded.
std::uint64_t hash_folded_name(std::string_view name) {
    return keyed_name_hash(name, name_hash_seed(),
                           [](std::uint8_t c) { return static_cast<std::uint8_t>(to_ascii_lower(static_cast<char>(c))); });
}

// Fingerprints of names seen, to count the distinct ones before any record
// is made. Two names that share a fingerprint count once, so the count can
// fall short by a few; the lists then grow, which costs memory, never a
// wrong result.
class NameCount {
public:
    void add(std::string_view name) {
        const auto print = static_cast<std::uint32_t>(hash_name(name) >> 32) | 1;
        if ((count_ + 1) * 2 > slots_.size()) grow();
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = print & mask;; i = (i + 1) & mask) {
            if (slots_[i] == print) return;
            if (slots_[i] == 0) {
                slots_[i] = print;
                ++count_;
                return;
            }
        }
    }
    std::size_t count() const { return count_; }

private:
    void grow() {
        Vec<std::uint32_t> old = std::move(slots_);
        slots_ = Vec<std::uint32_t>();
        slots_.resize(old.size() < 16 ? 32 : old.size() * 2, 0);
        std::size_t mask = slots_.size() - 1;
        for (std::uint32_t print : old) {
            if (print == 0) continue;
            std::size_t i = print & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = print;
        }
    }

    Vec<std::uint32_t> slots_;  // a power of two long, at most half used; 0 free
    std::size_t count_ = 0;
};

// What the file will make, counted before it is read for real, so that the
// lists of records are made at their size once: a growing list of records
// holds its old and its new copy at once.
struct Sizes {
    std::size_t headers = 0;      // headers of regular sections (each may name a section of its own)
    std::size_t group_lines = 0;  // [groups] lines with "=" (repeated names and refused lines included)
    std::size_t native_words = 0;
    bool groups = false;          // a [groups] header is there
};

// The groups in blocks that stay where they are, so that the list grows
// without copying itself and needs no size ahead: how many group lines make
// a group is known only once their targets are read.
class GroupList {
public:
    std::uint32_t size() const { return count_; }
    const BindingGroup& operator[](std::uint32_t i) const { return blocks_[i / BLOCK][i % BLOCK]; }
    void push_back(BindingGroup group) {
        if (count_ % BLOCK == 0) {
            blocks_.emplace_back();
            blocks_.back().reserve(BLOCK);
        }
        blocks_.back().push_back(std::move(group));
        ++count_;
    }

private:
    static constexpr std::uint32_t BLOCK = 256;
    Vec<Vec<BindingGroup>> blocks_;
    std::uint32_t count_ = 0;
};

// ---- The passes ----------------------------------------------------------------

enum class Where : std::uint8_t { Nowhere, Options, Groups, Native, Mouse, Section };

// Room for this many sections (about 3 MiB with their index) is made for
// the headers as counted, whatever names they give.
constexpr std::size_t HEADERS_RESERVED_UNCOUNTED = 1 << 17;

std::optional<Where> special_section(std::string_view name) {
    if (name == "options") return Where::Options;
    if (name == "groups") return Where::Groups;
    if (name == "native") return Where::Native;
    if (name == "mouse") return Where::Mouse;
    return std::nullopt;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    ParsedConfig run() && {
        const Sizes sizes = count_sizes();
        // A header names at most one new section, and headers are counted
        // without a hash of their names; only a file of more headers than
        // that room is worth has its distinct names counted, a little more
        // than counted for names that shared a fingerprint. A file that
        // reopens a few sections gets the room back at the end.
        std::size_t sections = sizes.headers;
        if (sections > HEADERS_RESERVED_UNCOUNTED) {
            sections = count_section_names();
            sections += sections / 256 + 8;
        }
        config().sections.reserve(sections);
        declared_with_parent_.reserve(sections / 64 + 1);
        config().native_bindings.reserve(sizes.native_words);
        group_index_.reserve(sizes.group_lines);
        if (sizes.groups) read_groups();
        read_rest();
        if (current_ != NO_SECTION) config().sections[current_].bindings.shrink_to_fit();
        config().sections.shrink_to_fit();
        check_parents();
        return std::move(out_);
    }

private:
    template <class... Args>
    void problem(FormatString<Args...> templ, const Args&... args) {
        if (out_.problem_count++ >= PROBLEM_RECORD_LIMIT) return;
        String message = format(templ, args...);
        if (message.size() > PROBLEM_TEXT_LIMIT) {
            std::size_t cut = PROBLEM_TEXT_LIMIT;
            while (cut > 0 && (static_cast<std::uint8_t>(message[cut]) & 0xC0) == 0x80) --cut;
            message.truncate(cut);
            message.append("...");
        }
        out_.problems.push_back(std::move(message));
    }

    Config& config() { return out_.config; }

    // The group a word refers to: a valid reference has its first "@" right
    // after the word's prefixes, and the name is all that follows it.
    const BindingGroup* referenced_group(std::string_view word) const {
        if (groups_.size() == 0) return nullptr;
        std::size_t at = word.find('@');
        if (at == std::string_view::npos) return nullptr;
        std::string_view name(word.data() + at + 1, word.size() - at - 1);
        std::optional<std::uint32_t> found = group_index_.find(
            hash_folded_name(name), [&](std::uint32_t i) { return eq_ignore_ascii_case(groups_[i].name, name); });
        return found ? &groups_[*found] : nullptr;
    }

    // The words of a value into `out`, each bad word reported and left out.
    // The target parser gets only the group the word names, so a file with
    // many groups is not searched once per reference. A line that would pass
    // a target limit is refused whole before anything is copied: false, and
    // the caller leaves the line out.
    [[nodiscard]] bool read_targets(std::size_t line, std::string_view value, Vec<BindingTarget>& out) {
        // The words and their groups are looked up once; a line with more
        // words than fit here is split and looked up again for the parse.
        struct Word {  // trivial, so the array below is not filled in first
            const char* data;
            std::size_t size;
            const BindingGroup* group;
        };
        std::array<Word, 64> words;
        std::size_t count = 0;
        // A word naming a group makes that group's targets or nothing; any
        // other word makes at most one target.
        std::size_t most = 0;
        Words split(value, ",");
        while (std::optional<std::string_view> next = split.next()) {
            std::string_view word = *next;
            const BindingGroup* group = nullptr;
            if (word.find('@') == std::string_view::npos) {
                ++most;
            } else if ((group = referenced_group(word)) != nullptr) {
                most += group->targets.size();
            }
            if (count < words.size()) words[count] = Word{word.data(), word.size(), group};
            ++count;
        }
        if (most > MAX_LIST_TARGETS) {
            problem("line {}: more than {} targets; the line is left out", line, MAX_LIST_TARGETS);
            return false;
        }
        if (most > MAX_FILE_TARGETS - made_) {
            problem("line {}: the file makes more than {} targets; the line is left out", line, MAX_FILE_TARGETS);
            return false;
        }
        const std::size_t before = out.size();
        out.reserve(before + most);
        if (count <= words.size()) {
            for (std::size_t i = 0; i < count; ++i)
                parse_word(line, std::string_view(words[i].data, words[i].size), words[i].group, out);
        } else {
            Words again(value, ",");
            while (std::optional<std::string_view> word = again.next())
                parse_word(line, *word, referenced_group(*word), out);
        }
        made_ += out.size() - before;
        return true;
    }

    void parse_word(std::size_t line, std::string_view word, const BindingGroup* group, Vec<BindingTarget>& out) {
        std::span<const BindingGroup> groups;
        if (group != nullptr) groups = std::span<const BindingGroup>(group, 1);
        // Past the problems kept, a bad word is only counted.
        Result<void> parsed = parse_targets(word, groups, out, out_.problem_count < PROBLEM_RECORD_LIMIT);
        if (!parsed.ok()) problem("line {}: {}", line, parsed.error().text());
    }

    // Pass 0: the headers, the [groups] lines and the [native] words counted.
    Sizes count_sizes() const {
        Sizes sizes;
        Lines lines(text_);
        Where where = Where::Nowhere;
        while (std::optional<Line> line = lines.next(where != Where::Groups && where != Where::Native)) {
            if (std::optional<Header> header = read_header(line->text)) {
                if (std::optional<Where> special = special_section(header->name)) {
                    where = *special;
                    if (where == Where::Groups) sizes.groups = true;
                } else {
                    where = Where::Section;
                    ++sizes.headers;
                }
                continue;
            }
            auto parts = split_once(line->text, "=");
            if (!parts) continue;
            if (where == Where::Groups) ++sizes.group_lines;
            if (where == Where::Native && parse_key_name(trim(parts->first))) {
                Words words(trim(parts->second), ",");
                while (words.next()) ++sizes.native_words;
            }
        }
        return sizes;
    }

    // The distinct names of the regular sections' headers.
    std::size_t count_section_names() const {
        NameCount names;
        Lines lines(text_);
        while (std::optional<Line> line = lines.next(true))
            if (std::optional<Header> header = read_header(line->text); header && !special_section(header->name))
                names.add(header->name);
        return names.count();
    }

    // Pass 1: the [groups] lines, each group available to the lines below it.
    void read_groups() {
        Lines lines(text_);
        bool in_groups = false;
        while (std::optional<Line> line = lines.next(!in_groups)) {
            if (std::optional<Header> header = read_header(line->text)) {
                in_groups = header->name == "groups";
                continue;
            }
            if (!in_groups) continue;
            auto parts = split_once(line->text, "=");
            if (!parts) {
                problem("line {}: expected @name = targets", line->number);
                continue;
            }
            std::string_view name = trim(parts->first);
            while (name.starts_with('@')) name.remove_prefix(1);
            if (!read_targets(line->number, trim(parts->second), scratch_)) continue;
            // References find the first group of a name; a later one of the
            // same name is read for its problems and then unreachable.
            std::uint64_t hash = hash_folded_name(name);
            auto same = [&](std::uint32_t i) { return eq_ignore_ascii_case(groups_[i].name, name); };
            if (group_index_.find(hash, same)) {
                scratch_.clear();
                continue;
            }
            group_index_.insert(hash, static_cast<std::uint32_t>(groups_.size()),
                                [&](std::uint32_t i) { return hash_folded_name(groups_[i].name); });
            groups_.push_back(BindingGroup{Name(name), TargetList(std::move(scratch_))});
        }
    }

    // Pass 2: headers, options, mouse settings, native keys and bindings.
    void read_rest() {
        Lines lines(text_);
        Where where = Where::Nowhere;
        std::uint32_t section = 0;
        while (std::optional<Line> line = lines.next()) {
            if (std::optional<Header> header = read_header(line->text)) {
                if (std::optional<Where> special = special_section(header->name)) {
                    where = *special;
                } else {
                    where = Where::Section;
                    section = open_section(*header);
                }
                continue;
            }
            // A [groups] line was read by the first pass; here it only
            // counts when it has no "=".
            if (where == Where::Groups) {
                if (line->text.find('=') == std::string_view::npos)
                    problem("line {}: expected key = targets", line->number);
                continue;
            }
            auto parts = split_once(line->text, "=");
            if (!parts) {
                problem("line {}: expected key = targets", line->number);
                continue;
            }
            std::string_view key = trim(parts->first);
            std::string_view value = trim(parts->second);
            switch (where) {
                case Where::Nowhere:
                    problem("line {}: binding outside a section", line->number);
                    break;
                case Where::Options:
                    if (Result<void> r = apply_option(config(), key, value); !r.ok())
                        problem("line {}: {}", line->number, r.error().text());
                    break;
                case Where::Mouse:
                    if (Result<void> r = apply_mouse_setting(config(), key, value); !r.ok())
                        problem("line {}: {}", line->number, r.error().text());
                    break;
                case Where::Groups:
                    break;  // read by the first pass
                case Where::Native:
                    read_native(line->number, key, value);
                    break;
                case Where::Section:
                    bind(section, line->number, key, value);
                    break;
            }
        }
    }

    std::optional<std::uint32_t> find_section(std::string_view name) const { return out_.config.sections.find(name); }

    // Makes the section of the header current, creating it on its first
    // header; a later header of the same name replaces its parent. The
    // section left behind gets its bindings' exact size: only the current
    // section's list has room to grow.
    std::uint32_t open_section(const Header& header) {
        OptionalName parent;
        if (header.parent_part) {
            if (!header.parent_part->empty() && *header.parent_part != "-") parent = Name(*header.parent_part);
        } else if (header.name != "common") {
            parent = Name("common");
        }
        SectionList& sections = config().sections;
        std::uint32_t index;
        const std::uint64_t hash = hash_name(header.name);
        if (std::optional<std::uint32_t> found = sections.find(header.name, hash)) {
            index = *found;
            sections[index].parent = std::move(parent);
        } else {
            ConfigSection fresh;
            fresh.name = Name(header.name);
            fresh.parent = std::move(parent);
            index = sections.push_back(std::move(fresh), hash);
            if (index % 64 == 0) declared_with_parent_.push_back(0);
        }
        if (header.parent_part) declared_with_parent_[index / 64] |= std::uint64_t{1} << (index % 64);
        if (current_ != index && current_ != NO_SECTION) sections[current_].bindings.shrink_to_fit();
        current_ = index;
        return index;
    }

    void bind(std::uint32_t section, std::size_t line, std::string_view key_text, std::string_view value) {
        std::optional<KeyCode> key = parse_key_name(key_text);
        if (!key) {
            problem("line {}: unknown key {}", line, key_text);
            return;
        }
        if (!read_targets(line, value, scratch_)) return;
        ThinList<KeyBinding>& bindings = config().sections[section].bindings;
        if (std::optional<std::uint32_t> at = find_binding(section, *key)) {
            bindings[*at].targets = TargetList(std::move(scratch_));  // keeps its place, even when now empty
            return;
        }
        bindings.push_back(KeyBinding{*key, TargetList(std::move(scratch_))});
        if (*key < KEY_SLOTS) key_slots_[*key] = {section + 1, static_cast<std::uint16_t>(bindings.size() - 1)};
    }

    // The current section's binding of a key in one look: the slots hold the
    // bindings of `slots_section_`, filled again when another section asks.
    // A section has at most one binding per key code.
    static constexpr std::size_t KEY_SLOTS = KEY_WHEEL_DOWN + 1;
    struct KeySlot {
        std::uint32_t section_plus_one = 0;
        std::uint16_t binding = 0;
    };
    std::optional<std::uint32_t> find_binding(std::uint32_t section, KeyCode key) {
        const ThinList<KeyBinding>& bindings = out_.config.sections[section].bindings;
        if (key >= KEY_SLOTS) {
            for (std::size_t i = 0; i < bindings.size(); ++i)
                if (bindings[i].key == key) return static_cast<std::uint32_t>(i);
            return std::nullopt;
        }
        if (slots_section_ != section) {
            for (std::size_t i = 0; i < bindings.size(); ++i)
                if (bindings[i].key < KEY_SLOTS)
                    key_slots_[bindings[i].key] = {section + 1, static_cast<std::uint16_t>(i)};
            slots_section_ = section;
        }
        const KeySlot& slot = key_slots_[key];
        if (slot.section_plus_one != section + 1) return std::nullopt;
        return slot.binding;
    }

    void read_native(std::size_t line, std::string_view key_text, std::string_view value) {
        std::optional<KeyCode> key = parse_key_name(key_text);
        if (!key) {
            problem("line {}: unknown key {}", line, key_text);
            return;
        }
        Words words(value, ",");
        while (std::optional<std::string_view> word = words.next())
            config().native_bindings.push_back(NativeBinding{make_action_name(*word), *key});
    }

    // Only parents that a header named are checked: the implicit [common]
    // parent may be missing, so a file without [common] is valid.
    void check_parents() {
        const SectionList& sections = out_.config.sections;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const ConfigSection& s = sections[i];
            const bool declared = (declared_with_parent_[i / 64] >> (i % 64) & 1) != 0;
            if (!declared || !s.parent) continue;
            if (!find_section(s.parent->view())) problem("[{}]: parent [{}] does not exist", s.name.view(), s.parent->view());
        }
    }

    static constexpr std::uint32_t NO_SECTION = 0xFFFFFFFF;

    std::string_view text_;
    ParsedConfig out_;
    GroupList groups_;                          // only the first group of each name
    IndexTable group_index_;                    // folded name -> groups_
    Vec<std::uint64_t> declared_with_parent_;   // a bit per section: some header gave a parent part
    std::size_t made_ = 0;                      // targets made so far, by words and group copies
    Vec<BindingTarget> scratch_;                // one line's targets, before they go into a list of their size
    std::uint32_t current_ = NO_SECTION;        // the section the last regular header opened
    std::uint32_t slots_section_ = NO_SECTION;  // the section whose bindings key_slots_ holds
    std::array<KeySlot, KEY_SLOTS> key_slots_{};
};

}  // namespace

ParsedConfig parse_config(std::string_view text) {
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    return Parser(text).run();
}

}  // namespace mx::config
