/*
 * Carries a user's edits of an ini text over into the current defaults. merge_bindings picks the
 * known defaults text that shares the most bindings with the user's as the base, and whatever
 * differs from that base counts as the user's change. merge_section then writes each current
 * section with those changes put in, so keys the user left alone follow the new defaults.
 * Comparison goes by how often each binding occurs in a section, so line order and lines that
 * aren't bindings make no difference.
 */
#include "installer/merge.h"

#include <algorithm>
#include <utility>

namespace mx::installer {
namespace {

std::uint64_t count_of(const BindingCounts& counts, const BindingCounts::key_type& pair) {
    const auto it = counts.find(pair);
    return it == counts.end() ? 0 : it->second;
}

bool is_blank(const std::string& line) { return trim_white_space(line).empty(); }

// Only views: the texts behind them must outlive the merge, and the result copies the name it
// keeps.
struct Candidate {
    std::string_view name;
    std::string_view text;
};

// Lines of one defaults section with the user's changed keys put in; the
// section's trailing blank lines stay last.
void merge_section(const IniSection& defaults, const IniSection* user, const IniSection* base,
                   std::vector<std::string>& out, std::vector<KeptChange>& kept) {
    if (defaults.header) out.push_back(*defaults.header);
    // Without a user section nothing has changed and the defaults pass through as they are;
    // without a base section each binding the user has counts as changed.
    const ChangedKeys changed = user ? find_changed_keys(user->lines, base) : ChangedKeys{};

    std::size_t body_end = defaults.lines.size();
    while (body_end > 0 && is_blank(defaults.lines[body_end - 1])) --body_end;

    // Changed keys already dealt with in the body, so a key with several default lines gets the
    // user's lines once.
    ChangedKeys written;
    for (std::size_t i = 0; i < body_end; ++i) {
        const std::string& line = defaults.lines[i];
        const auto binding = parse_binding(line);
        if (!binding || !changed.contains(binding->key)) {
            out.push_back(line);
            continue;
        }
        // All the user's lines for a changed key stand where the defaults'
        // first line for it stood; the defaults' other lines for it go.
        if (written.insert(binding->key).second) {
            // A key the user deleted yields no lines here, so the default line disappears and the
            // deletion survives the merge.
            for (std::string& own : collect_key_lines(user->lines, binding->key)) out.push_back(std::move(own));
        }
    }

    if (user) {
        // Changed keys that the current defaults have no line for. They go below the body in the
        // order of the user's file, because the set itself doesn't keep that order.
        std::vector<std::string> rest;
        for (const std::string& key : changed) {
            if (!written.contains(key)) rest.push_back(key);
        }
        std::stable_sort(rest.begin(), rest.end(), [&](const std::string& a, const std::string& b) {
            return find_key_index(user->lines, a) < find_key_index(user->lines, b);
        });
        for (const std::string& key : rest) {
            for (std::string& own : collect_key_lines(user->lines, key)) out.push_back(std::move(own));
        }
    }

    out.insert(out.end(), defaults.lines.begin() + static_cast<std::ptrdiff_t>(body_end), defaults.lines.end());

    if (!changed.empty()) {
        KeptChange change;
        change.label = defaults.header ? defaults.name : std::string(PREAMBLE_LABEL);
        change.keys.assign(changed.begin(), changed.end());
        kept.push_back(std::move(change));
    }
}

}  // namespace

bool compare_bindings(const IniDocument& a, const IniDocument& b) {
    const IniDocument ja = join_sections(a);
    const IniDocument jb = join_sections(b);
    // Only sections with bindings on at least one side are compared, so a section holding nothing
    // but comments may be missing from the other without making a difference.
    std::set<std::string> names;
    for (const IniDocument* doc : {&ja, &jb}) {
        for (const IniSection& section : doc->sections) {
            if (has_bindings(section.lines)) names.insert(section.name);
        }
    }
    for (const std::string& name : names) {
        const IniSection* sa = find_section(ja, name);
        const IniSection* sb = find_section(jb, name);
        if (sa == nullptr || sb == nullptr) return false;
        if (count_section_bindings(sa->lines) != count_section_bindings(sb->lines)) return false;
    }
    return true;
}

std::uint64_t score_match(const IniDocument& user, const IniDocument& candidate) {
    const IniDocument ju = join_sections(user);
    const IniDocument jc = join_sections(candidate);
    std::uint64_t score = 0;
    for (const IniSection& section : ju.sections) {
        const IniSection* other = find_section(jc, section.name);
        if (other == nullptr) continue;
        const BindingCounts theirs = count_section_bindings(other->lines);
        for (const auto& [pair, count] : count_section_bindings(section.lines)) {
            // Each pair counts as often as both sides have it: twice in the user's text and once
            // in the candidate adds 1. Bindings that only the candidate has cost it nothing.
            score += std::min(count, count_of(theirs, pair));
        }
    }
    return score;
}

// Compares in both directions, since the first pass finds what the user added and the second what
// the user removed. A rebound key turns up in both and is inserted once; a pair the user has twice
// and the base once (1 < 2) marks its key as well.
ChangedKeys find_changed_keys(std::span<const std::string> user_lines, const IniSection* base_section) {
    const BindingCounts user = count_section_bindings(user_lines);
    const BindingCounts base = base_section ? count_section_bindings(base_section->lines) : BindingCounts{};
    ChangedKeys changed;
    for (const auto& [pair, count] : user) {
        if (count_of(base, pair) < count) changed.insert(pair.first);
    }
    for (const auto& [pair, count] : base) {
        if (count_of(user, pair) < count) changed.insert(pair.first);
    }
    return changed;
}

std::vector<std::string> collect_key_lines(std::span<const std::string> lines, std::string_view key) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        const auto binding = parse_binding(line);
        if (binding && binding->key == key) found.push_back(line);
    }
    return found;
}

std::optional<MergeResult> merge_bindings(std::string_view user_text, std::span<const DefaultsVersion> past,
                                          std::string_view current_text) {
    const IniDocument user_as_written = parse_ini(user_text);
    const IniDocument user = join_sections(user_as_written);
    const IniDocument defaults = join_sections(parse_ini(current_text));
    // The bindings already match the current defaults, so there is nothing to merge and the caller
    // gets no result.
    if (compare_bindings(user, defaults)) return std::nullopt;

    std::vector<Candidate> candidates;
    for (const DefaultsVersion& row : past) candidates.push_back({row.name, row.text});
    // The current text must stay last, because base_is_current below recognises it by its
    // position.
    candidates.push_back({CURRENT_BASE_NAME, current_text});

    std::size_t chosen = 0;
    IniDocument base;
    std::uint64_t best = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        IniDocument doc = join_sections(parse_ini(candidates[i].text));
        const std::uint64_t score = score_match(user, doc);
        // Strictly greater, so a tie goes to the earlier candidate: scores 5, 7, 7 choose the
        // second. The first is taken even at score 0, so base is always filled. With past versions
        // present, the current text wins only by beating them all.
        if (i == 0 || score > best) {
            chosen = i;
            best = score;
            base = std::move(doc);
        }
    }
    const bool base_is_current = chosen + 1 == candidates.size();

    std::vector<std::string> out;
    std::vector<KeptChange> kept;
    for (const IniSection& section : defaults.sections) {
        merge_section(section, find_section(user, section.name), find_section(base, section.name), out, kept);
    }

    // Sections only the user has go to the end, every header of the name
    // with its lines as written, so a later header's parent still holds.
    for (const IniSection& section : user.sections) {
        if (!section.header || find_section(defaults, section.name) != nullptr) continue;
        // A section the current defaults dropped is dropped here too if the user never changed its
        // bindings; one unknown to the base is the user's own and stays.
        const IniSection* in_base = find_section(base, section.name);
        if (in_base != nullptr && find_changed_keys(section.lines, in_base).empty()) continue;
        // Taken from the text as written, not from the joined sections, so repeated headers keep
        // their own lines and places.
        for (const IniSection& written : user_as_written.sections) {
            if (!written.header || written.name != section.name) continue;
            out.emplace_back();
            out.push_back(*written.header);
            out.insert(out.end(), written.lines.begin(), written.lines.end());
        }
        kept.push_back({section.name, {std::string(WHOLE_SECTION_KEY)}});
    }

    MergeResult result;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0) result.text += '\n';
        result.text += out[i];
    }
    // The loop puts breaks only between lines, so the last one is added here unless a trailing
    // empty line already supplied it.
    if (result.text.empty() || result.text.back() != '\n') result.text += '\n';

    // Measured against the current defaults, the merge can end with just the bindings the user
    // already has, and then no result is given. With an older base the result is returned even so.
    if (base_is_current && compare_bindings(parse_ini(result.text), user)) return std::nullopt;

    result.base = std::string(candidates[chosen].name);
    result.kept = std::move(kept);
    return result;
}

std::optional<MergeResult> merge_bindings(std::string_view user_text) {
    return merge_bindings(user_text, past_defaults(), current_default_ini());
}

}  // namespace mx::installer
