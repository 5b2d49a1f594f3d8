/*
 * Times UTF-8 repair, line trimming and word splitting over one 64 KiB text. Each benchmark builds
 * its own copy before the timed loop, so only the text functions and the loop around them are
 * measured. Throughput is reported as text bytes per second, which makes the runs comparable.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "base/text.h"

namespace mx {
namespace {

// A marlinox.ini-like text of 64 KiB: sections, indented bindings with
// trailing comments, a few non-ASCII comments and CRLF line ends.
std::string config_text() {
    const char* block =
        "[foot]\r\n"
        "  W = MOVE_UP_ONLY        # walk forward\r\n"
        "  LShift = SPRINT tap:200 \r\n"
        "\tSpace = JUMP, CLIMB\r\n"
        "  Mouse2 = AIM            # vis\xC3\xA9\xC3\xA9 \xE2\x80\x94 aim\r\n"
        "\r\n"
        "[vehicle : foot]\r\n"
        "  A = VEH_FLY_YAW_LEFT VEH_PLANE_YAW_LEFT      # helicopter / plane rudder\r\n"
        "  LCtrl = DUCK DIVE   # DIVE: swimming\xE3\x80\x80\r\n";
    std::string text;
    while (text.size() < 64 * 1024) text += block;
    // The last block is cut wherever 64 KiB falls, so the text may end in the middle of a line.
    text.resize(64 * 1024);
    return text;
}

void BM_utf8_lossy_valid(benchmark::State& state) {
    std::string text = config_text();
    text.resize(text.size() - 8);  // keep the cut from ending inside a character
    for (auto _ : state) benchmark::DoNotOptimize(utf8_lossy(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_utf8_lossy_valid);

void BM_utf8_lossy_with_bad_bytes(benchmark::State& state) {
    std::string text = config_text();
    // 0xFF occurs nowhere in valid UTF-8, so each of these 66 places (500, 1500, up to 65500)
    // needs a repair.
    for (std::size_t i = 500; i < text.size(); i += 1000) text[i] = '\xFF';
    for (auto _ : state) benchmark::DoNotOptimize(utf8_lossy(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_utf8_lossy_with_bad_bytes);

void BM_trim_every_line(benchmark::State& state) {
    std::string text = config_text();
    for (auto _ : state) {
        std::string_view rest = text;
        std::size_t kept = 0;
        while (!rest.empty()) {
            std::size_t nl = rest.find('\n');
            std::size_t len = nl == std::string_view::npos ? rest.size() : nl;
            std::string_view line(rest.data(), len);
            // Without a '#', find gives npos and substr keeps the whole line. The '\r' of a line
            // without a comment is still there when trim sees it.
            kept += trim(line.substr(0, line.find('#'))).size();
            // Steps over the newline too, except after a last line that has none, where len + 1
            // would run past the end.
            rest.remove_prefix(nl == std::string_view::npos ? len : len + 1);
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_trim_every_line);

void BM_split_words(benchmark::State& state) {
    std::string text = config_text();
    for (auto _ : state) {
        std::size_t words = 0;
        // Summing the lengths uses every word, so the splitting cannot be optimized away.
        for (std::string_view w : split_white_space(text, ",")) words += w.size();
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_split_words);

}  // namespace
}  // namespace mx
