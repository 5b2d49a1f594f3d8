#pragma once
// A played session on the engine harness, written down step by step: the
// game (every action mapped with a controller binding, the keyboard device,
// the UI screens, the camera, the meter's UI, the player's weapons), the
// player's keys, mouse and pad, and what the controls gave the game and the
// user after each step: run-log lines, the game's reads of its actions
// through the redirected read, published overrides, pad words, pressure
// scales, keyboard events, the menu pointer and map cursor records, the
// game's binding lists, files.
//
// The session only sets what the game, the user and the other threads set;
// everything it writes down is read from shared records, the game's fakes,
// the files and the run log. Only what changed since the previous step is
// written, so the text stays readable.
//
// One at a time, like the harness.

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "controls/config/actions.h"
#include "controls/config/keys.h"
#include "controls/game/mapper_actions.h"
#include "controls/diagnostics/name_scan.h"
#include "controls/diagnostics/timeline_recording.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/equip_capture.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/exchange/pressure_scales.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/exchange/seen_markers.h"
#include "controls/hooks/hook_sites.h"
#include "controls/hooks/replacements.h"
#include "controls/input/window_procedure.h"
#include "controls/input/raw_input.h"
#include "controls/modes/weapons.h"
#include "controls/game/mapper_records.h"
#include "controls/native/native_keys.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"
#include "controls/tests/fake_keyboard_device.h"
#include "controls/tests/harness_camera.h"
#include "controls/tests/harness_dump.h"
#include "controls/tests/harness_mapper.h"
#include "controls/tests/harness_meter.h"
#include "controls/tests/harness_screens.h"
#include "host/game/write_watch.h"
#include "standin/game_code.h"
#include "standin/value_code.h"
#include "standin_action_hashes.h"

namespace mx::controls::testing {

namespace session_detail {

using GameFn = void(__attribute__((ms_abi)) *)();
using ReadFn = const GameActionValue*(__attribute__((ms_abi)) *)(std::uint64_t, std::uint64_t, std::uint32_t,
                                                                 std::uint64_t);
using EquipSiteCaller = void(__attribute__((ms_abi)) *)(std::uint64_t, const std::uint64_t*, std::uint32_t,
                                                        const std::uint8_t*);

// The shortest text that reads back as the same float.
inline std::string num(float v) {
    char text[32];
    auto done = std::to_chars(text, text + sizeof text, v);
    return std::string(text, done.ptr);
}
inline std::string num_bits(std::uint32_t bits) { return num(std::bit_cast<float>(bits)); }
inline std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(v));
    return text;
}
// A packed pair of i32 halves, low first.
inline std::string pair(std::uint64_t word) {
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(word))) + "," +
           std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32)));
}
inline std::string name_of(config::ActionIndex action) {
    return std::string(config::lookup_action_name(action).view());
}
inline std::string key_name(std::uint32_t key) { return std::string(config::format_key_name(key).view()); }

// Items two blanks apart, in lines of about 140 characters.
inline std::string wrap(const std::vector<std::string>& items) {
    std::string out, line;
    for (const std::string& item : items) {
        if (!line.empty() && line.size() + item.size() > 140) {
            out += (out.empty() ? "" : "\n") + line;
            line.clear();
        }
        line += (line.empty() ? "" : "  ") + item;
    }
    if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
    return out;
}

inline bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// CreateThread's fake: the name scan's threads run to their end right
// after the step that asked for them, as a quick thread would; the
// raw-input thread (no argument) is refused, as a missing one is.
struct ScanThreads {
    static inline std::vector<void*> pending;
    static win::Handle MX_WINAPI create(void*, std::size_t, win::ThreadProc, void* argument, win::Dword, win::Dword*) {
        if (argument == nullptr) return nullptr;
        pending.push_back(argument);
        return reinterpret_cast<win::Handle>(std::uintptr_t{0x7EA0} + pending.size());
    }
    // The region walk finds nothing: the scans write their file at once.
    static std::size_t MX_WINAPI no_regions(const void*, void*, std::size_t) { return 0; }
    static void run_all() {
        while (!pending.empty()) {
            void* argument = pending.front();
            pending.erase(pending.begin());
            scan_input_names(static_cast<NameScanRequest*>(argument));
        }
    }
};

// The game's equip function behind its checked bytes: the weapon asked for
// goes into the hand.
inline WeaponGame* equipping_game = nullptr;
inline std::vector<std::string> equip_calls;
constexpr std::uint32_t EQUIP_CHECKED_BYTES = 7;
__attribute__((ms_abi)) inline std::uint32_t game_equip(std::uint64_t component, const std::uint64_t* words,
                                                        std::uint32_t, const std::uint8_t*) {
    std::uint64_t w0 = words ? words[0] : 0, w1 = words ? words[1] : 0;
    equip_calls.push_back("equip " + hex(w0) + "/" + hex(w1) +
                          (EQUIP_CAPTURE.equipping_now.load() ? " (the runtime's)" : " (the game's)"));
    if (equipping_game && component == equipping_game->equipped_component + 0x10)
        equipping_game->take_in_hand({w0, w1});
    return 7;
}

}  // namespace session_detail

// The game of the session over the engine harness.
struct SessionGame {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeMapperRecords records{h, mapper};
    FakeKeyboardDevice device{*h.image};
    FakeScreens screens{*h.image};
    FakeCamera camera{*h.image};
    MeterFakes meter{h};
    DumpGame weapons{*h.image};
    std::uint32_t game_time = 50'000;
    std::uint32_t game_frame = 9'000;

    // The controller codes of each action's game binding: 0x1000 + index.
    static constexpr std::uint32_t CODE_BASE = 0x1000;
    static constexpr std::uint8_t BINDING_TAG = 0x77;

    // Every action of the table mapped (id = index + 1) with one game binding
    // of one controller entry, except `unmapped`; no mapping live.
    SessionGame(const std::set<config::ActionIndex>& unmapped, HarnessOptions options)
        : h(options), unmapped_(unmapped) {
        session_detail::ScanThreads::pending.clear();
        NAME_SCAN_RUNNING.store(0);
        NAME_SCAN_COUNT.store(0);
        TIMELINE_COUNT.store(0);
        reset_write_watch_for_test();
        mx::testing::FakeWindows::set(THREAD_CELLS.create_thread, &session_detail::ScanThreads::create);
        mx::testing::FakeWindows::set(RequiredFn::VirtualQuery, &session_detail::ScanThreads::no_regions);
        standin::place_value_read_callers(*h.image);
        for (config::ActionIndex a = 0; a < config::ACTION_COUNT; ++a) {
            if (unmapped.count(a)) continue;
            const auto id = static_cast<std::uint16_t>(a + 1);
            mapper.add_action(a, id);
            mapper.set_entries(id, {{CODE_BASE + a, BINDING_TAG, 0x100}}, 0);
            mapper.set_mappings(a, id, {mapping_of(a)});
            mapper.put_record<std::uint32_t>(id, 0x128, standin::ACTION_HASHES[a]);
        }
        // The same objects are the mapper's action array, by mapping id.
        h.image->place<std::uint32_t>(MAPPER_ACTION_COUNT_RVA, config::ACTION_COUNT + 1);
        mapper.set_game_time(game_time);
        mapper.set_game_frame(game_frame);
        meter.set_render_targets({{1920.0f, 1080.0f}});
        session_detail::equip_calls.clear();
        session_detail::equipping_game = &weapons;
        h.image->place_function(EQUIP_RVA + session_detail::EQUIP_CHECKED_BYTES, &session_detail::game_equip);
    }
    ~SessionGame() {
        session_detail::ScanThreads::run_all();
        session_detail::equipping_game = nullptr;
        EQUIP_CAPTURE.hook_installed.store(0);
        EQUIP_CAPTURE.captured.store(0);
        reset_write_watch_for_test();
    }
    SessionGame(const SessionGame&) = delete;
    SessionGame& operator=(const SessionGame&) = delete;

    std::uint64_t base() const { return h.image->base(); }
    static std::uint16_t id_of(config::ActionIndex a) { return static_cast<std::uint16_t>(a + 1); }
    bool mapped(config::ActionIndex a) const { return unmapped_.count(a) == 0; }

    // The action's mapping as the game's record holds it.
    std::uint64_t mapping_of(config::ActionIndex a) {
        std::uint64_t m;
        std::memcpy(&m, mapper.object_bytes(id_of(a)) + 0x10, 8);
        return m;
    }
    // Live in the game's current context (its mapping marked) or not.
    void live(config::ActionIndex a, bool on) {
        reinterpret_cast<std::uint8_t*>(mapping_of(a))[MAPPING_MARK_OFFSET] = on ? 1 : 0;
    }
    // The game's own binding entries of the action, as they are now.
    std::vector<GameSourceEntry> entries_of(config::ActionIndex a) {
        std::uint64_t binding = records.binding_in(mapping_of(a));
        if (binding == 0) return {};
        return FakeMapperRecords::entries(binding);
    }

    // The game's frame: its input update through the redirected site (which
    // drives the controls' step), then its clock and frame counter move on.
    void run_frame() { reinterpret_cast<session_detail::GameFn>(base() + standin::GAME_INPUT_UPDATE_CALLER)(); }
    void advance_game(std::uint32_t ms) {
        game_time += ms;
        game_frame += 1;
        mapper.set_game_time(game_time);
        mapper.set_game_frame(game_frame);
        camera.set_game_frame(game_frame);
    }
    // The game reads an action's value through its main redirected site.
    const GameActionValue& read(config::ActionIndex a) {
        auto fn = reinterpret_cast<session_detail::ReadFn>(
            base() + standin::action_value_caller(standin::GAME_ACTION_VALUE_MAIN_SITE));
        return *fn(0, 0, 0, mapper.key_of(id_of(a)));
    }
    // The player carries these weapons (the layout keeps the player's object,
    // whose id it renumbers).
    void carry(const std::vector<CarriedItem>& items) {
        weapons.build(items);
        h.game.character_id = h.image->read<std::uint32_t>(FAKE_CHARACTER_RVA + 0x9C);
    }
    // The game's camera updates its look input through the redirected look
    // function; the turn it was given comes back (and is used up).
    std::pair<float, float> camera_look() {
        using LookEntry = void(__attribute__((ms_abi))*)(std::uint64_t);
        const std::uint64_t camera = base() + CAMERA_RVA;
        h.image->place<float>(CAMERA_RVA + 0x30, 1.0f);
        h.image->place<float>(CAMERA_RVA + 0x34, 1.0f);
        reinterpret_cast<LookEntry>(replacement_address(Replacement::Look))(camera);
        const std::pair<float, float> turn{h.image->read<float>(CAMERA_RVA), h.image->read<float>(CAMERA_RVA + 4)};
        h.image->place<float>(CAMERA_RVA, 0.0f);
        h.image->place<float>(CAMERA_RVA + 4, 0.0f);
        return turn;
    }
    static constexpr std::uint32_t CAMERA_RVA = 0xA500000;

    // The game's own equip through one of its call sites (the player's
    // weapon wheel, say).
    void game_equips(std::optional<WeaponKey> key) {
        const std::uint64_t words[2] = {key ? key->key0 : 0, key ? key->key1 : 0};
        const EquipDescriptor descriptor = equip_descriptor(!key);
        const std::uint32_t at = standin::place_site_caller(*h.image, EQUIP_SITES[0]);
        reinterpret_cast<session_detail::EquipSiteCaller>(base() + at)(weapons.equipped_component + 0x10,
                                                                       key ? words : nullptr, 0, descriptor.bytes);
    }

private:
    std::set<config::ActionIndex> unmapped_;
};

// Writes down what changed after each step.
class StepRecorder {
public:
    explicit StepRecorder(SessionGame& g) : g_(g) {}

    std::string text;

    void heading(const std::string& line) {
        flush_quiet();
        text += line + "\n";
    }

    // Everything new since the last call, under a step's heading line.
    // `reads`: what the game's reads of its actions gave it this frame.
    void record(const std::string& heading_line, bool quiet, const std::string& reads, const std::string& game_notes) {
        lines_.clear();
        incremental("log", run_log_tail());
        section("reads", reads);
        incremental("overrides", overrides_text());
        section("pad", pad_text());
        section("scales", scales_text());
        incremental("keyboard", keyboard_text());
        incremental("input", input_entries_text());
        section("pointer", pointer_text());
        section("map", map_text());
        section("mouse", mouse_text());
        section("hints", hints_text());
        section("watch", "flags " + session_detail::hex(ACTION_READ_WATCH.flags.load()));
        section("seen", seen_text());
        incremental("bindings", bindings_text());
        section("blocks", blocks_text());
        incremental("camera", camera_text());
        incremental("toasts", toasts_text());
        incremental("meter", meter_text());
        incremental("mapper", mapper_text());
        incremental("equip", equip_text());
        incremental("game", game_notes);
        files();
        if (lines_.empty() && quiet) {
            ++quiet_;
            return;
        }
        flush_quiet();
        text += heading_line + "\n";
        for (const std::string& l : lines_) text += l;
    }
    // The whole recording so far.
    const std::string& finish() {
        flush_quiet();
        return text;
    }
    // Quiet steps in a row are written as one line.
    void flush_quiet() {
        if (quiet_ > 0)
            text += "-- (" + std::to_string(quiet_) + " step" + (quiet_ > 1 ? "s" : "") + ", nothing new)\n";
        quiet_ = 0;
    }

    // Numbers in text that are addresses: in the game's image as img+offset,
    // in the game's action objects as the action's name and offset, other
    // addresses as @n in the order they first appear.
    std::string normalize(std::string_view in) {
        if (in.find('\n') != std::string_view::npos) {
            std::string out;
            while (!in.empty()) {
                const std::size_t end = in.find('\n');
                out += normalize(in.substr(0, end));
                if (end == std::string_view::npos) break;
                out += '\n';
                in.remove_prefix(end + 1);
            }
            return out;
        }
        if (std::optional<std::string> row = memory_row(in)) return *row;
        std::string out;
        for (std::size_t i = 0; i < in.size();) {
            bool prefixed = in.compare(i, 2, "0x") == 0 && i + 2 < in.size() && session_detail::is_hex(in[i + 2]);
            bool starts = (prefixed || session_detail::is_hex(in[i])) &&
                          (i == 0 || !(std::isalnum(static_cast<unsigned char>(in[i - 1])) || in[i - 1] == '_'));
            if (!starts) {
                out.push_back(in[i++]);
                continue;
            }
            std::size_t j = i + (prefixed ? 2 : 0);
            while (j < in.size() && session_detail::is_hex(in[j])) ++j;
            bool ends = j == in.size() || !(std::isalnum(static_cast<unsigned char>(in[j])) || in[j] == '_');
            std::string_view digits = in.substr(i + (prefixed ? 2 : 0), j - i - (prefixed ? 2 : 0));
            // Two words of eight digits, low then high, as some lines show
            // the bytes of a game object: together they may be an address.
            if (ends && !prefixed && digits.size() == 8 && j + 9 <= in.size() && in[j] == ' ') {
                std::string_view high = in.substr(j + 1, 8);
                const bool high_ends = j + 9 == in.size() || !std::isalnum(static_cast<unsigned char>(in[j + 9]));
                if (high_ends && std::all_of(high.begin(), high.end(), session_detail::is_hex)) {
                    std::uint32_t lo = 0, hi = 0;
                    std::from_chars(digits.data(), digits.data() + 8, lo, 16);
                    std::from_chars(high.data(), high.data() + 8, hi, 16);
                    const std::uint64_t v = std::uint64_t{hi} << 32 | lo;
                    const std::string named = hi != 0 ? address(v, "") : std::string();
                    if (!named.empty()) {
                        out += "<" + named + ">";
                        i = j + 9;
                        continue;
                    }
                }
            }
            if (!ends || digits.size() > 16 || (!prefixed && digits.size() < 9)) {
                out.append(in.substr(i, j - i));
                i = j;
                continue;
            }
            std::uint64_t v = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
            out += address(v, std::string(in.substr(i, j - i)));
            i = j;
        }
        return out;
    }
    // A row of a memory dump ("  +010: 16 bytes in hex, then four floats"):
    // each 8-byte word that is an address is written as one, its two floats
    // as "~".
    std::optional<std::string> memory_row(std::string_view line) {
        const std::size_t colon = line.find(": ");
        const std::size_t plus = line.find('+');
        if (plus == std::string_view::npos || colon == std::string_view::npos || plus > colon ||
            line.find_first_not_of(' ') != plus || line.size() < colon + 2 + 48)
            return std::nullopt;
        std::uint8_t bytes[16];
        for (int i = 0; i < 16; ++i) {
            const char* at = line.data() + colon + 2 + 3 * i;
            if (!session_detail::is_hex(at[0]) || !session_detail::is_hex(at[1]) || at[2] != ' ') return std::nullopt;
            std::from_chars(at, at + 2, bytes[i], 16);
        }
        std::vector<std::string> floats;
        std::string_view rest = line.substr(colon + 2 + 48);
        while (!rest.empty()) {
            const std::size_t from = rest.find_first_not_of(' ');
            if (from == std::string_view::npos) break;
            const std::size_t to = rest.find(' ', from);
            floats.emplace_back(rest.substr(from, to == std::string_view::npos ? to : to - from));
            rest = to == std::string_view::npos ? std::string_view() : rest.substr(to);
        }
        std::string out(line.substr(0, colon + 2));
        for (int w = 0; w < 2; ++w) {
            std::uint64_t v;
            std::memcpy(&v, bytes + 8 * w, 8);
            const std::string named = v >= (1ull << 32) ? address(v, "") : std::string();
            if (!named.empty()) {
                out += "<" + named + ">" + std::string(24 - std::min<std::size_t>(named.size() + 2, 23), ' ');
                for (int k = 0; k < 2; ++k)
                    if (floats.size() == 4) floats[2 * w + k] = "~";
                continue;
            }
            for (int i = 0; i < 8; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x ", bytes[8 * w + i]);
                out += hex;
            }
        }
        for (const std::string& f : floats) out += " " + f;
        return out;
    }
    std::string address(std::uint64_t v, const std::string& as_written) {
        const std::uint64_t image = g_.base(), list = g_.mapper.list_object();
        if (v >= image && v < image + g_.h.image->size()) return "img+" + session_detail::hex(v - image);
        const std::uint64_t objects = list + (FakeInputMapper::MAX_MAPPING_ID + 1) * 352ull;
        if (v >= list + 352 && v < objects) {
            const std::uint64_t id = (v - list) / 352, off = (v - list) % 352;
            return "obj(" + session_detail::name_of(static_cast<config::ActionIndex>(id - 1)) + ")+" +
                   session_detail::hex(off);
        }
        if (v < (1ull << 32) || v >= (1ull << 48) || !mapped(v)) return as_written;
        auto [it, fresh] = aliases_.try_emplace(v, aliases_.size() + 1);
        return "@" + std::to_string(it->second);
    }
    // Whether the process has memory at `v` (its maps read again on a miss).
    bool mapped(std::uint64_t v) {
        for (int pass = 0; pass < 2; ++pass) {
            for (auto [from, to] : regions_)
                if (v >= from && v < to) return true;
            if (pass == 1) break;
            regions_.clear();
            std::FILE* maps = std::fopen("/proc/self/maps", "r");
            if (maps == nullptr) return false;
            // Readable regions only, and none of a sanitizer's huge shadow
            // reservations: numbers that are no address must not land there.
            unsigned long long from = 0, to = 0;
            char perms[8] = {};
            char rest[512];
            while (std::fscanf(maps, "%llx-%llx %7s", &from, &to, perms) == 3) {
                if (perms[0] == 'r' && to - from < (1ull << 40)) regions_.emplace_back(from, to);
                if (std::fgets(rest, sizeof rest, maps) == nullptr) break;
            }
            std::fclose(maps);
        }
        return false;
    }

private:
    void section(const char* name, const std::string& now) {
        std::string& before = last_[name];
        if (now == before) return;
        before = now;
        put(name, now.empty() ? "(none)" : now);
    }
    void incremental(const char* name, const std::string& added) {
        if (!added.empty()) put(name, added);
    }
    void put(const char* name, const std::string& body) {
        std::string label = std::string("  ") + name + ":";
        std::string_view rest = body;
        bool first = true;
        while (!rest.empty()) {
            std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            lines_.push_back((first ? label + std::string(11 - std::min<std::size_t>(label.size(), 10), ' ')
                                    : std::string(12, ' ')) +
                             normalize(line) + "\n");
            first = false;
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }

    // The run log's file and the lines not flushed yet, read as one text.
    std::string run_log_tail() {
        std::string all = g_.h.file("marlinox-run1.log");
        if (g_.h.published()) all += std::string(g_.h.state().run_log.buffer.view());
        std::string added = all.size() > log_seen_ ? all.substr(log_seen_) : std::string();
        log_seen_ = std::max(log_seen_, all.size());
        if (!added.empty() && added.back() == '\n') added.pop_back();
        return added;
    }

    // The records of the buffer the game reads that are new or changed
    // since the last step (NAME=value, (previous) when it differs, [history
    // value@time ...]) and, as -NAME, the ones gone from it.
    std::string overrides_text() {
        const ActionOverrideTables& t = ACTION_OVERRIDES;
        const std::uint64_t cur = t.current.load() & 1;
        const std::uint64_t n = std::min<std::uint64_t>(t.counts[cur].load(), OVERRIDE_CAPACITY);
        std::map<std::string, std::string> now;
        std::vector<std::string> order;
        for (std::uint64_t i = 0; i < n; ++i) {
            const ActionOverride& o = t.overrides[cur][i];
            const config::ActionIndex a = o.action.load();
            const std::string name = a < config::ACTION_COUNT ? session_detail::name_of(a) : "#" + std::to_string(a);
            std::string item = "=" + session_detail::num_bits(o.value.load());
            if (o.previous.load() != o.value.load()) item += "(" + session_detail::num_bits(o.previous.load()) + ")";
            if (a >= config::ACTION_COUNT || o.key.load() != g_.mapper.key_of(SessionGame::id_of(a)))
                item += "{key " + session_detail::hex(o.key.load()) + "}";
            const std::uint32_t len = std::min<std::uint32_t>(o.history_len.load(), 8);
            for (std::uint32_t k = 0; k < len; ++k) {
                const std::uint64_t e = o.history[k].load();
                item += (k ? " " : "[") + session_detail::num_bits(static_cast<std::uint32_t>(e >> 32)) + "@" +
                        std::to_string(static_cast<std::uint32_t>(e));
            }
            if (len) item += "]";
            if (now.emplace(name, item).second) order.push_back(name);
        }
        std::vector<std::string> items;
        for (const std::string& name : order) {
            auto before = overrides_.find(name);
            if (before == overrides_.end() || before->second != now[name]) items.push_back(name + now[name]);
        }
        for (const auto& [name, item] : overrides_)
            if (!now.count(name)) items.push_back("-" + name);
        if (overrides_.size() && now.empty() && !items.empty()) items.push_back("(empty)");
        overrides_ = std::move(now);
        return wrap(items);
    }
    static std::string wrap(const std::vector<std::string>& items) { return session_detail::wrap(items); }

    std::string pad_text() {
        const PadOverrides& p = PAD_OVERRIDES;
        using session_detail::num;
        return "buttons " + session_detail::hex(p.button_bits.load()) + " triggers " + num(p.left_trigger.load()) +
               " " + num(p.right_trigger.load()) + " left " + num(p.left_stick_x.load()) + "," +
               num(p.left_stick_y.load()) + (p.left_stick_owned.load() ? " owned" : "") + " right " +
               num(p.right_stick_x.load()) + "," + num(p.right_stick_y.load()) +
               (p.right_stick_owned.load() ? " owned" : "") + " mask " + session_detail::hex(p.button_mask.load()) +
               " filter " + std::to_string(p.host_keyboard_filter.load()) + " host pad " +
               (p.suppress_host_pad.load() ? "dropped" : "kept");
    }

    std::string scales_text() {
        const PressureScales& s = PRESSURE_SCALES;
        std::string out = "scale";
        for (int i = 0; i < 3; ++i) out += " " + session_detail::num_bits(s.scale[i].load());
        out += " previous";
        for (int i = 0; i < 3; ++i) out += " " + session_detail::num_bits(s.previous[i].load());
        out += s.scaling_on.load() ? " on" : " off";
        const std::uint64_t cur = s.current.load() & 1;
        const std::uint64_t n = std::min<std::uint64_t>(s.key_count[cur].load(), PRESSURE_KEY_LIMIT);
        out += " keys";
        for (std::uint64_t i = 0; i < n; ++i)
            out += " " + session_detail::hex(s.keys[cur][i].load()) + ":" + std::to_string(s.groups[cur][i].load());
        return out;
    }

    std::string keyboard_text() {
        std::string out;
        for (; keys_seen_ < g_.mapper.key_events.size(); ++keys_seen_) {
            const FakeInputMapper::KeyEventCall& c = g_.mapper.key_events[keys_seen_];
            if (!out.empty()) out += " ";
            out += std::string(c.event.kind == KEY_EVENT_DOWN ? "down "
                               : c.event.kind == KEY_EVENT_UP ? "up "
                                                              : "? ") +
                   session_detail::key_name(c.event.code >> 8);
            if ((c.event.code & 0xFF) != 5 || c.keyboard != g_.base() + KEYBOARD_OBJECT_RVA || c.event.zero != 0 ||
                c.event.value != (c.event.kind == KEY_EVENT_DOWN ? 1.0f : 0.0f))
                out += "{" + session_detail::hex(c.keyboard) + " " + session_detail::hex(c.event.code) + " " +
                       std::to_string(c.event.zero) + " " + session_detail::num(c.event.value) + "}";
        }
        return out;
    }

    std::string input_entries_text() {
        std::string out;
        for (; entries_seen_ < g_.mapper.input_entries.size(); ++entries_seen_) {
            const FakeInputMapper::InputEntryCall& c = g_.mapper.input_entries[entries_seen_];
            if (!out.empty()) out += "\n";
            out += session_detail::hex(c.key) + " " + session_detail::num_bits(c.value_bits) + " pair " +
                   session_detail::hex(c.pair_source) + "=" + session_detail::num(c.pair_value) + " one " +
                   std::to_string(c.one);
        }
        return out;
    }

    std::string pointer_text() {
        const MenuPointerExchange& m = MENU_POINTER;
        std::string out = m.pointer_set.load() ? "at " + session_detail::num_bits(m.pointer_x.load()) + "," +
                                                     session_detail::num_bits(m.pointer_y.load()) + " since " +
                                                     std::to_string(m.pointer_since_ms.load())
                                               : "unset";
        if (m.anchor_set.load())
            out += " anchor " + session_detail::num_bits(m.anchor_x.load()) + "," +
                   session_detail::num_bits(m.anchor_y.load());
        out += m.left_held.load() ? " left held" : "";
        out += " steps " + std::to_string(m.list_steps.load()) + " trees " + std::to_string(m.tree_requests.load());
        return out;
    }

    std::string map_text() {
        const MapCursorExchange& m = MAP_CURSOR;
        using session_detail::num_bits;
        std::string out = "cursor " + num_bits(m.cursor_x.load()) + "," + num_bits(m.cursor_y.load()) +
                          (m.map_mouse_mode.load() ? " mouse" : "");
        if (m.drag_active.load() || m.drag_start_x.load() || m.drag_current_x.load())
            out += " drag " + std::to_string(m.drag_active.load()) + " " + num_bits(m.drag_start_x.load()) + "," +
                   num_bits(m.drag_start_y.load()) + " -> " + num_bits(m.drag_current_x.load()) + "," +
                   num_bits(m.drag_current_y.load()) + (m.drag_invert.load() ? " inverted" : "");
        out += " zoom " + num_bits(m.zoom.load()) + " out " + std::to_string(m.zoom_out.load()) + " pan " +
               num_bits(m.key_pan_x.load()) + "," + num_bits(m.key_pan_y.load()) +
               (m.last_steer_ms.load() == 0 ? " unsteered" : "");
        return out;
    }

    std::string mouse_text() {
        const MouseExchange& m = MOUSE_EXCHANGE;
        using session_detail::num_bits;
        return "look " + std::to_string(m.native_look.load()) + " scale " + num_bits(m.look_scale.load()) +
               " vertical " + num_bits(m.vertical_scale.load()) + (m.look_invert.load() ? " inverted" : "") +
               (m.no_coast.load() ? " no-coast" : "") + (m.use_bypass.load() ? " bypass" : "") +
               (m.vehicle_hold.load() ? " vehicle-hold" : "") + " centre " + std::to_string(m.auto_center.load()) +
               (m.captured.load() ? " captured" : "") + (m.menu_cursor_on.load() ? " menu-cursor" : "") +
               " left motion " + session_detail::pair(m.motion.load()) + " wheel " +
               session_detail::pair(m.wheel.load());
    }

    std::string hints_text() {
        const PromptHints& p = PROMPT_HINTS;
        std::string out = (p.controller_prompts.load() ? "controller" : "keyboard") +
                          std::string(p.playstation_pad.load() ? " playstation" : "") + " menu " +
                          session_detail::hex(p.menu_hints.load()) + " scroll " +
                          std::to_string(p.scroll_prompt.load()) + " drill " + std::to_string(p.drill_gauges.load()) +
                          " trigger " + std::to_string(p.trigger_prompt_ms.load()) + " amount " +
                          std::to_string(p.amount_follow_move.load()) + " layers";
        for (const auto& h : p.layer_hashes)
            if (h.load() != 0) out += " " + session_detail::hex(h.load());
        return out;
    }

    std::string seen_text() {
        std::string out;
        auto group = [&](const char* name, const auto& g) {
            out += std::string(out.empty() ? "" : " ") + name;
            for (const auto& k : g.keys) out += " " + session_detail::hex(k.load());
        };
        group("cable", SEEN_MARKERS.cable);
        group("pool", SEEN_MARKERS.pool);
        group("axes", SEEN_MARKERS.script_axes);
        group("lockpick", SEEN_MARKERS.lockpick);
        return out;
    }

    // The game's binding lists whose entries changed since the last step.
    std::string bindings_text() {
        std::vector<std::string> items;
        for (config::ActionIndex a = 0; a < config::ACTION_COUNT; ++a) {
            if (!g_.mapped(a)) continue;
            std::vector<GameSourceEntry> e = g_.entries_of(a);
            std::string now;
            for (std::size_t i = 0; i < e.size(); ++i) {
                now += (i ? "," : "");
                now +=
                    e[i].tag == SOURCE_TAG_KEY ? session_detail::key_name(e[i].code) : session_detail::hex(e[i].code);
                if (e[i].tag != SOURCE_TAG_KEY && e[i].tag != SessionGame::BINDING_TAG)
                    now += "/" + session_detail::hex(e[i].tag);
                if (e[i].detail != 0x100) now += "/" + session_detail::hex(e[i].detail);
            }
            auto [it, fresh] = bindings_.try_emplace(a, now);
            if (fresh || it->second == now) continue;
            it->second = now;
            items.push_back(session_detail::name_of(a) + "=" + now);
        }
        // A switch of every list at once is written by its first entries and a hash.
        constexpr std::size_t SHOWN = 8;
        if (items.size() > 2 * SHOWN) {
            std::uint64_t hash = 0xCBF29CE484222325ull;
            for (const std::string& item : items)
                for (char c : item + " ") hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
            const std::size_t more = items.size() - SHOWN;
            items.resize(SHOWN);
            items.push_back("... " + std::to_string(more) + " more (hash " + session_detail::hex(hash) + ")");
        }
        return wrap(items);
    }

    // The game's value blocks the runtime wrote into (direct writes).
    std::string blocks_text() {
        std::string out;
        for (config::ActionIndex a = 0; a < config::ACTION_COUNT; ++a) {
            if (!g_.mapped(a)) continue;
            const FakeInputMapper::ValueBlock& b = g_.mapper.block(SessionGame::id_of(a));
            const std::uint32_t stamp = g_.mapper.stamp(SessionGame::id_of(a));
            if (b.source == 0 && b.value == 0 && b.previous_source == 0 && b.previous == 0 && b.ring_fill == 0 &&
                stamp == 0)
                continue;
            if (!out.empty()) out += "\n";
            out += session_detail::name_of(a) + " " + session_detail::hex(b.source) + "=" +
                   session_detail::num(b.value) + " was " + session_detail::hex(b.previous_source) + "=" +
                   session_detail::num(b.previous) + " stamp " + std::to_string(stamp) + " ring " +
                   std::to_string(b.ring_index) + "/" + std::to_string(b.ring_fill);
            const FakeInputMapper::Action& act = g_.mapper.action(SessionGame::id_of(a));
            for (std::uint32_t k = 0; k < b.ring_fill && k < act.ring.size(); ++k)
                out += " " + session_detail::hex(act.ring[k].source) + "=" + session_detail::num(act.ring[k].value) +
                       "@" + std::to_string(act.ring[k].time);
        }
        return out;
    }

    std::string camera_text() {
        std::string out;
        for (; camera_seen_ < g_.camera.sets.size(); ++camera_seen_) {
            const CameraCall& c = g_.camera.sets[camera_seen_];
            if (!out.empty()) out += " ";
            out += std::string(c.heading ? "heading " : "pitch ") + session_detail::num(c.angle);
            if (c.zero != 0 || c.none != 0)
                out += "{" + session_detail::num(c.zero) + " " + std::to_string(c.none) + "}";
        }
        return out;
    }

    std::string toasts_text() {
        std::string out;
        for (; toasts_seen_ < g_.h.game.toasts.size(); ++toasts_seen_) {
            const ToastCall& t = g_.h.game.toasts[toasts_seen_];
            if (!out.empty()) out += "\n";
            out += t.function == "post" ? "post " + session_detail::num(t.seconds) + "s \"" + t.text + "\""
                                        : "gate " + std::to_string(t.channel) + " " + session_detail::hex(t.kind);
        }
        return out;
    }

    std::string meter_text() {
        std::string out;
        for (; meter_calls_seen_ < g_.meter.calls.size(); ++meter_calls_seen_) {
            const std::string& c = g_.meter.calls[meter_calls_seen_];
            if (c.rfind("allocate", 0) == 0 || c == "enter" || c == "leave") continue;
            out += (out.empty() ? "" : "; ") + c;
        }
        for (; meter_texts_seen_ < g_.meter.texts.size(); ++meter_texts_seen_) {
            const std::string& t = g_.meter.texts[meter_texts_seen_];
            std::uint64_t hash = 0xCBF29CE484222325ull;
            for (char c : t) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
            std::size_t shapes = t.empty() ? 0 : 1;
            for (char c : t) shapes += c == '\n';
            out += (out.empty() ? "" : "; ") + std::string("draws ") + std::to_string(shapes) + " shapes (" +
                   std::to_string(t.size()) + " bytes, hash " + session_detail::hex(hash) + ")";
        }
        return out;
    }

    std::string mapper_text() {
        std::string out;
        for (; attached_seen_ < g_.device.attached.size(); ++attached_seen_)
            out +=
                (out.empty() ? "" : " ") + std::string("attach ") + std::to_string(g_.device.attached[attached_seen_]);
        for (; rebuilds_seen_ < g_.records.rebuilds.size(); ++rebuilds_seen_)
            out += (out.empty() ? "" : " ") + std::string("rebuild ") +
                   session_detail::hex(g_.records.rebuilds[rebuilds_seen_]);
        if (g_.records.allocations.size() != allocations_seen_) {
            out += (out.empty() ? "" : " ") + std::to_string(g_.records.allocations.size() - allocations_seen_) +
                   " allocation(s)";
            allocations_seen_ = g_.records.allocations.size();
        }
        return out;
    }

    std::string equip_text() {
        std::string out;
        for (; equips_seen_ < session_detail::equip_calls.size(); ++equips_seen_)
            out += (out.empty() ? "" : "; ") + session_detail::equip_calls[equips_seen_];
        return out;
    }

    // Files other than marlinox.ini and the run log, new or changed: short
    // ones in full, long ones by their first lines, size and a hash.
    void files() {
        for (const auto& [path, content] : g_.h.win.files) {
            std::string name;
            for (char16_t c : path.substr(std::u16string(EngineHarness::FOLDER).size()))
                name.push_back(static_cast<char>(c));
            if (name == "marlinox.ini" || name.rfind("marlinox-run", 0) == 0 || name.find('\\') != std::string::npos ||
                name.find(".dll") != std::string::npos)
                continue;
            std::string& before = files_[name];
            if (before == content) continue;
            before = content;
            constexpr std::size_t SHOWN = 24;
            std::size_t lines = 0, cut = std::string::npos;
            for (std::size_t i = 0; i < content.size(); ++i)
                if (content[i] == '\n' && ++lines == SHOWN) cut = i + 1;
            // Size and hash of the text with its addresses normalised: an
            // address's digits vary in number from run to run.
            const std::string stable = normalize(content);
            std::uint64_t hash = 0xCBF29CE484222325ull;
            for (char c : stable) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
            std::string head = name + " (" + std::to_string(stable.size()) + " bytes, " + std::to_string(lines) +
                               " lines, hash " + session_detail::hex(hash) + ")";
            if (lines <= SHOWN + 8) cut = std::string::npos;
            put("file", head + "\n" + content.substr(0, cut) +
                            (cut == std::string::npos ? "" : "... " + std::to_string(lines - SHOWN) + " more lines"));
        }
    }

    SessionGame& g_;
    std::vector<std::string> lines_;
    std::map<std::string, std::string> last_;
    std::map<std::string, std::string> files_;
    std::map<config::ActionIndex, std::string> bindings_;
    std::map<std::string, std::string> overrides_;
    std::map<std::uint64_t, std::size_t> aliases_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> regions_;
    std::size_t log_seen_ = 0, keys_seen_ = 0, entries_seen_ = 0, camera_seen_ = 0, toasts_seen_ = 0;
    std::size_t meter_calls_seen_ = 0, meter_texts_seen_ = 0, attached_seen_ = 0, rebuilds_seen_ = 0;
    std::size_t allocations_seen_ = 0, equips_seen_ = 0, quiet_ = 0;
};

// The player at the keyboard, mouse and pad, the game around them, and the
// recording of every step.
class Session {
public:
    // A game with `ini` saved as marlinox.ini, before the controls start.
    explicit Session(const std::string& ini, const std::set<config::ActionIndex>& unmapped = {},
                     HarnessOptions options = {})
        : g(unmapped, options), rec(g) {
        g.h.set_ms(t);
        g.h.put_file("marlinox.ini", ini);
        g.h.game.set_feed(true);
        g.h.game.set_player(true);
    }

    SessionGame g;
    StepRecorder rec;
    std::uint64_t t = 100'000;  // the clock, ms
    std::set<std::uint16_t> held;
    // The actions the game reads every frame in the current scene.
    std::vector<config::ActionIndex> reads;
    bool map_open = false;       // the game's world map is on screen
    bool camera_updates = true;  // the game's cameras run their look
    bool input_update = true;    // the game's input update runs (and drives the step)

    // The controls start, written down as step 0.
    void start(const std::string& title) {
        rec.heading("==== " + title);
        g.h.start();
        note("start");
        finish_step();
    }

    // ---- the player ---------------------------------------------------------
    void hold(std::initializer_list<std::uint16_t> keys) {
        for (std::uint16_t k : keys) held.insert(k);
        note_keys();
    }
    void let_go(std::initializer_list<std::uint16_t> keys) {
        for (std::uint16_t k : keys) held.erase(k);
        note_keys();
    }
    void let_go_all() {
        held.clear();
        note_keys();
    }
    // The raw-input thread's motion before the next step.
    void move(std::int32_t dx, std::int32_t dy) {
        add_motion(MOUSE_EXCHANGE.motion, dx, dy);
        MOUSE_EXCHANGE.movement_total.fetch_add(static_cast<std::uint32_t>(std::abs(dx) + std::abs(dy)));
        MOUSE_EXCHANGE.last_move_us.store(t * 1000);
        MOUSE_EXCHANGE.moves_read.fetch_add(1);
        MOUSE_EXCHANGE.events_seen.fetch_add(1);
        notes_ += " move " + std::to_string(dx) + "," + std::to_string(dy);
    }
    // The window procedure's wheel messages (120 a notch).
    void wheel(std::int32_t notches) {
        for (std::int32_t i = 0; i < std::abs(notches); ++i) add_wheel_delta(notches > 0 ? 120 : -120);
        notes_ += " wheel " + std::to_string(notches);
    }
    // A press the raw-input thread latched (bit k: mouse key k).
    void latch(std::uint16_t button) {
        MOUSE_EXCHANGE.buttons.fetch_or(1u << button);
        notes_ += " latch " + session_detail::key_name(button);
    }
    // A PlayStation pad among the system's raw-input devices.
    void connect_playstation_pad() {
        g.h.game.raw_devices.push_back({});
        notes_ += " [a PlayStation pad connected]";
    }
    // The pad-reader redirects saw real pad input.
    void pad_input() {
        PAD_OVERRIDES.pad_seen.store(1);
        notes_ += " pad";
    }
    void focus(bool on) {
        g.h.game.foreground_window = on ? 0x5000 : 0;
        notes_ += on ? " focus" : " focus lost";
    }

    // ---- the player's state in the game ------------------------------------
    void on_foot() {
        g.h.game.set_player(true);
        g.h.game.has_control = true;
        g.h.game.in_vehicle = false;
        notes_ += " [on foot]";
    }
    void driving(std::uint8_t kind) {
        g.h.game.has_control = true;
        g.h.game.in_vehicle = true;
        g.h.game.driving = true;
        g.h.game.set_vehicle_kind(kind);
        notes_ += " [driving kind " + std::to_string(kind) + "]";
    }
    void passenger(std::uint8_t kind) {
        driving(kind);
        g.h.game.driving = false;
        notes_ += " [passenger]";
    }
    // The game took the player's control away: pause menu, map, cutscene.
    void no_control() {
        g.h.game.has_control = false;
        notes_ += " [no control]";
    }
    void loading() {
        g.h.game.set_player(false);
        notes_ += " [no player]";
    }
    void screen(std::uint32_t hash, bool up) {
        if (up)
            g.screens.show(hash);
        else
            g.screens.hide(hash);
        notes_ += std::string(up ? " [screen up " : " [screen down ") + session_detail::hex(hash) + "]";
    }
    void live(const std::vector<config::ActionIndex>& actions, bool on) {
        for (config::ActionIndex a : actions) g.live(a, on);
        notes_ += std::string(on ? " [live" : " [not live");
        for (config::ActionIndex a : actions) notes_ += " " + session_detail::name_of(a);
        notes_ += "]";
    }
    // The lock tool's two gauges drawn this frame (or gone), as the gauge
    // redirect records them.
    void gauges(bool seen = true) {
        const std::uint32_t tick = FRAME_DRIVER.tick.load();
        SpinGuard hold(PROMPT_HINTS.lock_tool_lock);
        PROMPT_HINTS.lock_tool_gauges[0] = {seen ? 1u : 0u, g.base() + 0xA600000, tick};
        PROMPT_HINTS.lock_tool_gauges[1] = {seen ? 1u : 0u, g.base() + 0xA600100, tick};
    }
    // The menu hover found an item under the pointer (or none), as its
    // frame job records it.
    void hover_over_item(bool over) {
        MENU_POINTER.over_item.store(over ? 1 : 0);
        notes_ += over ? " [pointer over an item]" : " [pointer over nothing]";
    }
    // The game walks a hidden mapping of this binding id over bindings of
    // these scheme codes, and the catch redirect records it.
    void game_walks_hidden_mapping(std::uint32_t id, const std::vector<std::uint32_t>& codes) {
        FakeMapperRecords::catch_mapping(g.records.mapping(id, g.records.binding_of_codes(codes)));
        notes_ += " [hidden mapping " + session_detail::hex(id) + " walked]";
    }
    // The UI system the menu hover remembered in this slot is gone.
    void forget_ui_system(std::size_t slot) { MENU_POINTER.ui_systems[slot].store(0); }
    // A key-cap prompt or gauge named SCRIPT_LT or SCRIPT_RT this frame.
    void trigger_prompt() { PROMPT_HINTS.trigger_prompt_ms.store(t + 16); }
    // The game's own device wrote a value into the action's record.
    void game_source(config::ActionIndex a, std::uint32_t source) {
        FakeInputMapper::ValueBlock& b = g.mapper.block(SessionGame::id_of(a));
        b.source = b.previous_source = source;
        b.value = b.previous = 1.0f;
        notes_ += " [the game's source " + session_detail::hex(source) + " on " + session_detail::name_of(a) + "]";
    }
    void save_ini(const std::string& ini) {
        g.h.put_file("marlinox.ini", ini);
        notes_ += " [marlinox.ini saved]";
    }
    void note(const std::string& text) { notes_ += " | " + text; }

    // ---- steps ----------------------------------------------------------------
    // `count` game frames `dt` ms apart.
    void step(int count = 1, std::uint64_t dt = 16) {
        for (int i = 0; i < count; ++i) {
            t += dt;
            g.h.set_ms(t);
            apply_keys();
            // The map camera, while the map is on screen, stamps each update.
            if (map_open) MAP_CURSOR.map_open_ms.store(t);
            if (input_update) g.run_frame();
            session_detail::ScanThreads::run_all();
            game_after_step();
            finish_step();
        }
    }

private:
    void note_keys() {
        std::string k;
        for (std::uint16_t key : held) k += (k.empty() ? "" : "+") + session_detail::key_name(key);
        notes_ += " keys " + (k.empty() ? std::string("-") : k);
    }
    static bool mouse_button(std::uint16_t k) { return k >= 1 && k <= 6 && k != 3; }
    void apply_keys() {
        std::uint8_t bytes[256] = {};
        g.h.game.system_keys.clear();
        for (std::uint16_t k : held) {
            g.h.game.system_keys.insert(k);
            if (!mouse_button(k) && k < 256) bytes[k] = 0x80;
        }
        g.h.image->place_bytes(game_rva::KEY_BUFFERS, bytes);
        g.h.image->place_bytes(game_rva::KEY_BUFFERS + 256, bytes);
    }
    // The game's own work of the frame after its input update.
    void game_after_step() {
        if (map_open) {
            // The map camera takes what the step handed it.
            std::string took;
            const std::uint32_t px = MAP_CURSOR.key_pan_x.exchange(0), py = MAP_CURSOR.key_pan_y.exchange(0);
            if (px || py) took += " pan " + session_detail::num_bits(px) + "," + session_detail::num_bits(py);
            if (MAP_CURSOR.drag_active.exchange(0)) took += " drag";
            // A share of the zoom each frame, as the map camera spends it.
            const float have = std::bit_cast<float>(MAP_CURSOR.zoom.load());
            const float spend = std::fabs(have) < 0.01f ? have : have * (16.0f / 60.0f);
            MAP_CURSOR.zoom.store(std::bit_cast<std::uint32_t>(have - spend));
            if (spend != 0) took += " zoom " + session_detail::num(spend);
            if (MAP_CURSOR.zoom_out.exchange(0)) took += " zoom out";
            MAP_CURSOR.last_steer_ms.store(t);
            if (!took.empty()) game_notes_ += (game_notes_.empty() ? "" : "; ") + std::string("map takes") + took;
        }
        // The cameras update while the player has control.
        if (g.h.game.has_control && camera_updates) {
            const auto [yaw, pitch] = g.camera_look();
            if (yaw != 0 || pitch != 0)
                game_notes_ += (game_notes_.empty() ? "" : "; ") + std::string("camera turns ") +
                               session_detail::num(yaw) + "," + session_detail::num(pitch);
        }
        // The meter's movie is loaded a frame after the view asked for it.
        if (g.meter.view != 0 && !meter_ready_) {
            g.meter.make_ready();
            meter_ready_ = true;
        }
        reads_ = read_actions();
        g.advance_game(16);
    }
    // The game reads the scene's actions: what each read gave it, when not 0.
    std::string read_actions() {
        std::vector<std::string> items;
        for (config::ActionIndex a : reads) {
            if (!g.mapped(a)) continue;
            const GameActionValue& v = g.read(a);
            if (v.value == 0.0f && v.previous == 0.0f) continue;
            std::string item = session_detail::name_of(a) + "=" + session_detail::num(v.value);
            if (v.previous != v.value) item += "(" + session_detail::num(v.previous) + ")";
            if (v.source != RUNTIME_SOURCE_ID) item += "[" + session_detail::hex(v.source) + "]";
            items.push_back(item);
        }
        return session_detail::wrap(items);
    }
    void finish_step() {
        ++n_;
        rec.record("-- " + std::to_string(n_) + " t=" + std::to_string(t) + notes_, notes_.empty(), reads_,
                   game_notes_);
        notes_.clear();
        game_notes_.clear();
    }

    int n_ = -1;
    std::string notes_, game_notes_, reads_;
    bool meter_ready_ = false;
};

}  // namespace mx::controls::testing
