/*
 * Turns one target word into records by peeling prefixes from the left. The toggle:, level:,
 * weapon: and layer: forms are settled first; otherwise at most one timing prefix is read into a
 * Timing, and the remainder becomes a group reference, key, pad input or action. The timing is
 * passed down and built into the new records, while the toggle flag is set on them after they are
 * appended. The parsers finish their checks before they append, which is what leaves the output
 * list unchanged when a word is bad. Prefixes are matched in lower case only.
 */
#include "controls/config/targets.h"

#include "base/format.h"
#include "base/numbers.h"
#include "base/text.h"
#include "controls/config/values.h"

namespace mx::config {
namespace {

// What the timing prefix of a word (at most one) gives the targets it makes.
struct Timing {
    bool tap = false;
    bool short_ = false;
    bool hold = false;
    // A tap or short prefix: its window (0, 0 for the plain forms) replaces
    // a group member's own.
    bool sets_window = false;
    PressWindow window;
};

// A bad word's message, made only when it is to be shown: past the first
// few problems the parser only counts them, and a file of half a million bad
// words would make and free as many texts.
template <class... Args>
Error fail(bool describe, FormatString<Args...> templ, const Args&... args) {
    return Error(describe ? format(templ, args...) : String());
}

// toggle: and hold: refuse a rest that starts another timing prefix; "tap"
// and "short" without their colon, so that "tap(" and "short(" count too.
bool starts_timing_prefix(std::string_view rest) {
    // The match is case-sensitive, so an upper-case action name that begins with TAP or SHORT
    // still passes after toggle: or hold:.
    return rest.starts_with("tap") || rest.starts_with("short") || rest.starts_with("hold:") ||
           rest.starts_with("toggle:");
}

// Bytes from 0x80 up fail all three ranges whether char is signed or not, so names holding them
// are refused.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The colon, parenthesis and star are outside this set. A misspelt or second prefix that is still
// in the word is therefore refused here instead of becoming part of a name.
bool is_action_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!is_ascii_alnum(c) && c != '_') return false;
    return true;
}

bool is_layer_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
    return true;
}

BindingTarget timed(TargetKind kind, const Timing& timing) {
    BindingTarget t;
    t.kind = kind;
    t.tap = timing.tap;
    t.short_ = timing.short_;
    t.hold = timing.hold;
    t.from_ms = timing.window.from_ms;
    t.to_ms = timing.window.to_ms;
    return t;
}

// Leading plus signs are dropped before the number is read, so +0.05 and 0.05 give the same step.
// The limits 1 and -1 are themselves allowed, but a step of zero is an error.
Result<void> parse_level_step(std::string_view word, std::string_view rest, Vec<BindingTarget>& out,
                              bool describe) {
    while (rest.starts_with('+')) rest.remove_prefix(1);
    std::optional<float> step = parse_f32(rest);
    // NaN makes the three range comparisons false and would be accepted without the is_finite
    // test. The empty optional has to be ruled out before anything reads its value.
    if (!step || !is_finite(*step) || *step == 0.0f || *step > 1.0f || *step < -1.0f)
        return fail(describe, "bad level step in {} (level:+0.05 or level:-0.05)", word);
    BindingTarget t;
    t.kind = TargetKind::LevelStep;
    t.level_step = *step;
    out.push_back(std::move(t));
    return {};
}

Result<void> parse_weapon(std::string_view word, std::string_view rest, Vec<BindingTarget>& out, bool describe) {
    BindingTarget t;
    t.kind = TargetKind::Weapon;
    if (eq_ignore_ascii_case(rest, "next")) {
        t.weapon_mode = WeaponMode::Next;
    } else if (eq_ignore_ascii_case(rest, "prev")) {
        t.weapon_mode = WeaponMode::Prev;
    } else {
        std::optional<std::uint8_t> slot = parse_u8(rest);
        // The slot must lie in 1 to 9, so weapon:0 is refused even though it is a number. For next
        // and prev the slot field keeps its default.
        if (!slot || *slot < 1 || *slot > 9)
            return fail(describe, "bad weapon target {} (weapon:1 to weapon:9, weapon:next, weapon:prev)", word);
        t.weapon_mode = WeaponMode::Slot;
        t.weapon_slot = *slot;
    }
    out.push_back(std::move(t));
    return {};
}

Result<void> parse_layer(std::string_view word, std::string_view rest, Vec<BindingTarget>& out, bool describe) {
    if (!is_layer_name(rest)) return fail(describe, "bad layer name in {}", word);
    BindingTarget t;
    t.kind = TargetKind::Layer;
    // Stored in lower case, so layer:Radio and layer:radio name the same layer.
    t.layer_name = ascii_lower_name(rest);
    out.push_back(std::move(t));
    return {};
}

// The first group that matches wins, ignoring case. The pointer leads into the caller's span and
// is good only while that storage stays in place.
const BindingGroup* find_group(std::span<const BindingGroup> groups, std::string_view name) {
    for (const BindingGroup& g : groups)
        if (eq_ignore_ascii_case(g.name.view(), name)) return &g;
    return nullptr;
}

// Timing flags are added to a member's own, never cleared. For a member written tap(350-470):X,
// hold:@G keeps the window and adds hold, tap:@G resets the window to 0, 0, and tap(100-200):@G
// replaces it with 100 and 200. Fields such as toggle come over with the copied member. An empty
// group succeeds and appends nothing.
Result<void> expand_group(std::string_view name, const Timing& timing, std::span<const BindingGroup> groups,
                          Vec<BindingTarget>& out, bool describe) {
    const BindingGroup* group = find_group(groups, name);
    if (group == nullptr) return fail(describe, "unknown group @{}", name);
    for (const BindingTarget& member : group->targets) {
        BindingTarget t = member;
        t.tap = member.tap || timing.tap;
        t.short_ = member.short_ || timing.short_;
        t.hold = member.hold || timing.hold;
        if (timing.sets_window) {
            t.from_ms = timing.window.from_ms;
            t.to_ms = timing.window.to_ms;
        }
        out.push_back(std::move(t));
    }
    return {};
}

// Splits at the first star: MOVE_UD*-1 gives the name MOVE_UD and the value -1, and a word without
// a star has the value 1. Error messages quote the word as it stood before the split.
Result<void> parse_action(std::string_view r, const Timing& timing, Vec<BindingTarget>& out, bool describe) {
    std::string_view name = r;
    float value = 1.0f;
    if (auto parts = split_once(r, "*")) {
        name = parts->first;
        if (parts->second == "level") {
            value = LEVEL_VALUE;
        } else {
            // +infinity is the level too. NaN and -infinity are refused: in
            // the override tables the larger magnitude wins, which NaN has
            // no answer for, and both would reach the game's axis values.
            std::optional<float> v = parse_f32(parts->second);
            if (!v || *v != *v || *v == -LEVEL_VALUE) return fail(describe, "bad value in {}", r);
            value = *v;
        }
    }
    // A bare INPUT_ leaves an empty name, which the next check refuses.
    if (auto rest = after_prefix(name, "INPUT_")) name = *rest;  // one prefix only
    if (!is_action_name(name)) return fail(describe, "bad action name {}", r);
    BindingTarget t = timed(TargetKind::ActionByName, timing);
    t.action_name = ascii_upper_name(name);
    t.value = value;
    out.push_back(std::move(t));
    return {};
}

// `r` is the word after its timing prefix.
Result<void> parse_plain(std::string_view r, const Timing& timing, std::span<const BindingGroup> groups,
                         Vec<BindingTarget>& out, bool describe) {
    // The markers @, key: and pad: hold characters no action name may have, so testing them first
    // cannot hide a valid action.
    if (auto name = after_prefix(r, "@")) return expand_group(*name, timing, groups, out, describe);
    if (auto name = after_prefix(r, "key:")) {
        std::optional<KeyCode> key = parse_key_name(*name);
        if (!key) return fail(describe, "unknown key {}", *name);
        BindingTarget t = timed(TargetKind::KeyAlias, timing);
        t.alias_key = *key;
        out.push_back(std::move(t));
        return {};
    }
    if (auto name = after_prefix(r, "pad:")) {
        const PadInputRow* row = find_row_ignore_case(PAD_INPUTS, *name);
        if (row == nullptr) return fail(describe, "unknown pad input {}", *name);
        BindingTarget t = timed(TargetKind::PadInput, timing);
        t.pad_kind = row->kind;
        t.pad_value = row->value;
        t.pad_y = row->y;
        out.push_back(std::move(t));
        return {};
    }
    return parse_action(r, timing, out, describe);
}

// "tap(" / "short(" count as a prefix only with a "):" after them; without
// one the word goes on unchanged and ends as a bad action name.
std::optional<std::pair<std::string_view, std::string_view>> open_window(std::string_view word,
                                                                         std::string_view open) {
    // For tap(350-470):key:F19 the text after the opening is split into 350-470 and key:F19.
    std::optional<std::string_view> rest = after_prefix(word, open);
    if (!rest) return std::nullopt;
    return split_window_prefix(*rest);
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_window_prefix(std::string_view text) {
    return split_once(text, "):");
}

// The text is cut at its first dash; with no dash both ends stay empty and the error below is
// given. 350-470 yields 350 and 470, while 400-400 is refused. Since from must be below to, an
// accepted window is never 0, 0, the pair that the plain tap: and short: forms leave.
Result<PressWindow> parse_press_window(std::string_view word, std::string_view window_text,
                                       std::string_view prefix_word, bool describe) {
    std::optional<std::uint32_t> from;
    std::optional<std::uint32_t> to;
    if (auto parts = split_once(window_text, "-")) {
        from = parse_u32(trim(parts->first));
        to = parse_u32(trim(parts->second));
    }
    if (!from || !to || *from >= *to)
        return fail(describe, "bad {} times in {} ({0}(from-to): in ms, from < to)", prefix_word, word);
    return PressWindow{*from, *to};
}

Result<void> parse_targets(std::string_view word, std::span<const BindingGroup> groups, Vec<BindingTarget>& out,
                           bool describe) {
    if (auto rest = after_prefix(word, "toggle:")) {
        // This also refuses a second toggle:, so the call below goes only one level deep.
        if (starts_timing_prefix(*rest))
            return fail(describe, "toggle: does not combine with tap:/short:/hold: ({})", word);
        // Records already in the list belong to earlier words and must keep their flag. With three
        // present and a group of two appended, only indexes 3 and 4 are marked.
        std::size_t first = out.size();
        MX_TRY(parse_targets(*rest, groups, out, describe));
        for (std::size_t i = first; i < out.size(); ++i) out[i].toggle = true;
        return {};
    }
    // These three kinds take no timing and are tested only at the start of the word. In
    // tap:weapon:1 the remainder weapon:1 reaches parse_action, where its colon makes it a bad
    // action name; toggle:weapon:1 works because the toggle branch parses its remainder from the
    // top.
    if (auto rest = after_prefix(word, "level:")) return parse_level_step(word, *rest, out, describe);
    if (auto rest = after_prefix(word, "weapon:")) return parse_weapon(word, *rest, out, describe);
    if (auto rest = after_prefix(word, "layer:")) return parse_layer(word, *rest, out, describe);

    Timing timing;
    std::string_view r = word;
    // Only one branch of this chain runs, so a second prefix stays in r: tap:hold:X passes hold:X
    // on, which fails as an action name.
    if (auto rest = after_prefix(word, "tap:")) {
        timing.tap = timing.sets_window = true;
        r = *rest;
    } else if (auto parts = open_window(word, "tap(")) {
        timing.window = MX_TRY(parse_press_window(word, parts->first, "tap", describe));
        timing.tap = timing.sets_window = true;
        r = parts->second;
    } else if (auto rest = after_prefix(word, "short:")) {
        timing.short_ = timing.sets_window = true;
        r = *rest;
    } else if (auto parts = open_window(word, "short(")) {
        timing.window = MX_TRY(parse_press_window(word, parts->first, "short", describe));
        timing.short_ = timing.sets_window = true;
        r = parts->second;
    } else if (auto rest = after_prefix(word, "hold:")) {
        // Without this test hold:tap:X would still fail on its colon, but only as a bad action
        // name.
        if (starts_timing_prefix(*rest))
            return fail(describe, "hold: does not combine with tap:/short:/toggle: ({})", word);
        timing.hold = true;
        r = *rest;
    }
    return parse_plain(r, timing, groups, out, describe);
}

}  // namespace mx::config
