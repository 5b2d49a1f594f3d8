// A saved marlinox.ini of any content, up to the 1 MiB limit: the whole load
// at most 50 ms (load_config_of_1_mib/..., as the controls start makes it),
// at most 64 KiB added to the run log, and a peak of a few times the file's
// size in memory (the counter peak_per_file_byte). Each file below is one
// shape a hostile or broken file can take. A save's reload in play
// (reload_config_of_1_mib/...): with the file threads the reader's thread
// reads and parses the file and the frame thread only applies it (threads:1);
// without them the frame thread makes it all (threads:0); the counter
// frame_thread_ms is the slowest slow step on the frame thread over the
// reload. The key caps parse the same file once more (parse_config alone,
// parse_config_of_1_mib/...), on their reader's thread.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/engine/bench/peak_bytes.h"
#include "controls/config/grammar.h"
#include "controls/config/index_table.h"
#include "controls/engine/load_config.h"
#include "controls/tests/engine_harness.h"
#include "default_ini.h"
#include "host/tests/fake_file_threads.h"
#include "standin/ini_shapes.h"

namespace mx::controls {
namespace {

using standin::GROUP_NAME_CHARACTERS;
using standin::short_name;
using standin::up_to_a_mib;
using testing::EngineHarness;

constexpr std::size_t MIB = 1 << 20;

std::string words(const std::string& word, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

// An attacker's hash: the name hash without a key (FNV-1a, then the bit
// mix), which anyone can compute without the process at hand.
std::uint64_t unkeyed_hash(std::string_view name) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : name) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
    return config::mix_bits(h);
}

// Names of six lower-case letters and digits (the same under case folding,
// so they serve as section and as group names) whose `hash` has its top six
// bits clear: under that hash all of them start in the first 64th of a
// table, and each insert walks past the names before it. `line` makes one
// line of the file from a name, until the file holds 1 MiB.
template <class Hash, class Line>
std::string colliding_names(std::string text, Hash hash, Line line) {
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::uint64_t i = 0;; ++i) {
        std::string name;
        for (std::uint64_t n = i, k = 0; k < 6; ++k, n /= alphabet.size()) name += alphabet[n % alphabet.size()];
        if (hash(name) >> 58 != 0) continue;
        std::string next = line(name);
        if (text.size() + next.size() > MIB) return text;
        text += next;
    }
}

std::vector<std::pair<std::string, std::string>> hostile_files() {
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("the_default_over_and_over", up_to_a_mib("", [](int) { return std::string(config::DEFAULT_INI); }));
    files.emplace_back("half_a_million_bad_lines", up_to_a_mib("", [](int) { return std::string("x\n"); }));
    std::string random(MIB, '\0');
    std::mt19937 bits(7);
    for (char& c : random) c = static_cast<char>(bits());
    files.emplace_back("random_bytes", random);
    files.emplace_back("invalid_utf8_everywhere", up_to_a_mib("", [](int) { return std::string(63, '\xFF') + "\n"; }));
    files.emplace_back("distinct_sections", up_to_a_mib("", [](int i) { return "[s" + std::to_string(i) + "]\n"; }));
    files.emplace_back("a_section_and_a_binding_each",
                       up_to_a_mib("", [](int i) { return "[s" + std::to_string(i) + "]\nW=JUMP\n"; }));
    files.emplace_back("lines_of_4096_targets", up_to_a_mib("", [](int i) {
                           return "[s" + std::to_string(i) + "]\nW = " + words("A", 4096) + "\n";
                       }));
    files.emplace_back("distinct_unknown_actions", up_to_a_mib("[foot]\n", [](int i) {
                           std::string line = "W =";
                           for (int j = 0; j < 1000; ++j) line += " N" + std::to_string(i * 1000 + j);
                           return line + "\n";
                       }));
    files.emplace_back("groups_expanded_to_the_limit",
                       up_to_a_mib("[groups]\n@g = " + words("JUMP", 4096) + "\n[foot]\n", [](int i) {
                           return std::string(1, static_cast<char>('A' + i % 26)) + " = @g\n" +
                                  (i % 26 == 25 ? "[s" + std::to_string(i) + "]\n" : "");
                       }));
    files.emplace_back("one_key_as_long_as_the_file", "[foot]\n" + std::string(MIB - 16, 'k') + " = JUMP\n");
    files.emplace_back("eight_character_section_names",
                       up_to_a_mib("", [](int i) { return "[abcdef" + short_name(i) + "]\n"; }));
    files.emplace_back("short_named_sections", up_to_a_mib("", [](int i) { return "[" + short_name(i) + "]\n"; }));
    files.emplace_back("short_sections_with_a_short_binding",
                       up_to_a_mib("", [](int i) { return "[" + short_name(i) + "]\nW=A\n"; }));
    files.emplace_back("a_section_and_an_empty_binding_each",
                       up_to_a_mib("", [](int i) { return "[s" + std::to_string(i) + "]\nW=\n"; }));
    files.emplace_back("every_letter_bound_to_nothing", up_to_a_mib("", [](int i) {
                           std::string lines = "[" + short_name(i) + "]\n";
                           for (char c = 'A'; c <= 'Z'; ++c) lines += std::string(1, c) + "=\n";
                           return lines;
                       }));
    files.emplace_back("groups_of_nothing",
                       up_to_a_mib("[groups]\n", [](int i) { return short_name(i, GROUP_NAME_CHARACTERS) + "=\n"; }));
    files.emplace_back("groups_of_one_target",
                       up_to_a_mib("[groups]\n", [](int i) { return short_name(i, GROUP_NAME_CHARACTERS) + "=A\n"; }));
    files.emplace_back("native_words", up_to_a_mib("[native]\n", [](int) { return "W = " + words("A", 1000) + "\n"; }));
    files.emplace_back("native_lines", up_to_a_mib("[native]\n", [](int) { return std::string("W=A\n"); }));
    files.emplace_back("native_words_of_distinct_unknown_actions", up_to_a_mib("[native]\n", [](int i) {
                           std::string line = "W =";
                           for (int j = 0; j < 1000; ++j) line += " N" + std::to_string(i * 1000 + j);
                           return line + "\n";
                       }));
    files.emplace_back("native_axis_halves_on_every_letter_and_digit", up_to_a_mib("[native]\n", [](int i) {
                           const std::string keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
                           return std::string(1, keys[i % keys.size()]) + " = " + words("MOVE_UD+ MOVE_UD-", 500) + "\n";
                       }));
    files.emplace_back("native_words_of_an_unknown_key",
                       up_to_a_mib("[native]\n", [](int) { return "Foo = " + words("A", 1000) + "\n"; }));
    files.emplace_back("a_list_option_as_long_as_the_file",
                       "[options]\npressure_actions = " + words("A", (MIB - 64) / 2) + "\n");
    files.emplace_back("native_keys_and_a_long_pressure_list",
                       up_to_a_mib("[options]\npressure_actions = " + words("A", 100'000) + "\n[native]\n",
                                   [](int) { return "W = " + words("B", 1000) + "\n"; }));
    files.emplace_back("a_snap_list_as_long_as_the_file",
                       "[options]\nsnap_action = " + words("MOVE_UD", (MIB - 64) / 8) + "\n");
    files.emplace_back("one_header_as_long_as_the_file", "[" + std::string(MIB - 16, 's') + "]\n");
    files.emplace_back("one_target_as_long_as_the_file", "[foot]\nW = " + std::string(MIB - 16, 'J') + "\n");
    files.emplace_back("control_characters_in_every_key",
                       up_to_a_mib("[foot]\n", [](int) { return std::string("\x1b[2J\r\x07 = JUMP\n"); }));
    auto section = [](const std::string& name) { return "[" + name + "]\n"; };
    auto group = [](const std::string& name) { return name + "=\n"; };
    files.emplace_back("sections_colliding_under_the_unkeyed_hash", colliding_names("", unkeyed_hash, section));
    files.emplace_back("groups_colliding_under_the_unkeyed_hash",
                       colliding_names("[groups]\n", unkeyed_hash, group));
    // The keyed hash as built, under a key the attacker guessed wrong.
    auto guessed_key = [](std::string_view name) {
        return config::keyed_name_hash(name, 1, [](std::uint8_t c) { return c; });
    };
    files.emplace_back("sections_colliding_under_a_guessed_key", colliding_names("", guessed_key, section));
    files.emplace_back("groups_colliding_under_a_guessed_key", colliding_names("[groups]\n", guessed_key, group));
    files.emplace_back("one_key_bound_again_and_again", up_to_a_mib("[foot]\n", [](int) { return std::string("W=A\n"); }));
    files.emplace_back("one_section_reopened_on_every_line", up_to_a_mib("", [](int) { return std::string("[a]\n"); }));
    files.emplace_back("bad_words_everywhere", up_to_a_mib("[foot]\n", [](int) { return "W = " + words("!", 1000) + "\n"; }));
    files.emplace_back("two_sections_taking_turns",
                       up_to_a_mib("", [](int i) { return std::string(i % 2 ? "[b]\n" : "[a]\n") + "W=A\n"; }));
    files.emplace_back("short_sections_each_naming_a_parent", up_to_a_mib("", [](int i) {
                           return "[" + short_name(i) + ":" + short_name(i + 1) + "]\n";
                       }));
    files.emplace_back("short_sections_naming_missing_parents",
                       up_to_a_mib("", [](int i) { return "[" + short_name(i) + ":-" + short_name(i) + "]\n"; }));
    files.emplace_back("references_to_one_group", up_to_a_mib("[groups]\ng = A\n[foot]\n", [](int) {
                           return "W = " + words("@g", 1000) + "\n";
                       }));
    files.emplace_back("references_to_missing_groups", up_to_a_mib("[foot]\n", [](int i) {
                           std::string line = "W =";
                           for (int j = 0; j < 1000; ++j) line += " @" + short_name(i * 1000 + j);
                           return line + "\n";
                       }));
    files.emplace_back("unicode_white_space_between_words", up_to_a_mib("[foot]\n", [](int) {
                           std::string line = "W = A";
                           for (int j = 0; j < 1000; ++j) line += "\u3000A";
                           return line + "\n";
                       }));
    files.emplace_back("keybind_as_long_as_the_file",
                       "[options]\nkeybind = " + words("N:W", (MIB - 64) / 4) + "\n");
    files.emplace_back("vehicle_kind_lines",
                       up_to_a_mib("[options]\n", [](int i) { return "kind." + std::to_string(i % 256) + " = c\n"; }));
    files.emplace_back("option_lines_of_every_kind", up_to_a_mib("[options]\n[mouse]\n", [](int i) {
                           return std::string(i % 2 ? "[options]\ntap_ms = 1\nquarn = on\n" : "[mouse]\ncamera = look\n");
                       }));
    return files;
}

// One load of a changed file, forced as the slow step's would be unforced
// with a new write time.
void load_a_hostile_file(benchmark::State& state, const std::string& text) {
    EngineHarness h({.with_image = false});
    h.put_file("marlinox.ini", text);
    ControlsState s = h.fresh_state();
    std::int64_t peak = 0;
    {
        bench::PeakBytes bytes;
        load_config(s, true);
        peak = bytes.peak();
    }
    std::size_t log_bytes = s.run_log.buffer.size();
    for (auto _ : state) {
        s.run_log.buffer.clear();
        load_config(s, true);
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
    state.counters["run_log_bytes"] = static_cast<double>(log_bytes);
    state.counters["peak_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(text.size());
    state.counters["sections"] = static_cast<double>(s.config.sections.size());
}

// A save of the file picked up by the slow step's checks, each iteration
// one, with the file threads or without.
void reload_a_hostile_file(benchmark::State& state, const std::string& text) {
    std::unique_ptr<mx::testing::FileThreads> threads;
    if (state.range(0) != 0) threads = std::make_unique<mx::testing::FileThreads>();
    EngineHarness h;
    h.set_ms(100'000);
    h.put_file("marlinox.ini", "[foot]\nW = MOVE_UP_ONLY\n");
    if (!h.start().started) {
        state.SkipWithError("the controls did not start");
        return;
    }
    // The first slow step does the session's start-up work (the first
    // bindings dump among it); the reloads come after it.
    h.advance_ms(SLOW_STEP_INTERVAL_MS);
    h.slow_step();
    mx::testing::FileThreads::settle();
    double worst_ms = 0;
    std::uint64_t reloads = 0;
    for (auto _ : state) {
        h.put_file("marlinox.ini", text);  // a new write time
        const std::uint64_t before = h.state().config_stamp.write_time;
        // A check comes within a second; its answer one slow step later.
        for (int i = 0; i < 8 && h.state().config_stamp.write_time == before; ++i) {
            h.advance_ms(SLOW_STEP_INTERVAL_MS);
            const auto begun = std::chrono::steady_clock::now();
            h.slow_step();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
            if (ms > worst_ms) worst_ms = ms;
            mx::testing::FileThreads::settle();
        }
        reloads += h.state().config_stamp.write_time != before ? 1 : 0;
    }
    if (reloads != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("a save was not reloaded");
    state.counters["frame_thread_ms"] = worst_ms;
}

// The key caps' share: their settings reload parses the same text, with
// nothing of the load around it.
void parse_a_hostile_file(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(config::parse_config(text));
}

const int REGISTERED = [] {
    for (auto& [name, text] : hostile_files()) {
        benchmark::RegisterBenchmark(("load_config_of_1_mib/" + name).c_str(), load_a_hostile_file, text)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("parse_config_of_1_mib/" + name).c_str(), parse_a_hostile_file, text)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("reload_config_of_1_mib/" + name).c_str(), reload_a_hostile_file, text)
            ->ArgName("threads")
            ->Arg(0)
            ->Arg(1)
            ->Iterations(4)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
}  // namespace mx::controls
