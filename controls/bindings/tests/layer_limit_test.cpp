// The layers in front of the section chain once a file names more than fit:
// a key naming too many, a chain of layers each naming the next, toggled and
// held layers sharing the room, and the one line per file that says so. The
// frames run as the frame driver runs them, on foot, with keys held.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/bindings/chain_step.h"
#include "controls/engine/frame_driver.h"
#include "controls/tests/engine_harness.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

struct OnFoot {
    EngineHarness h;
    std::uint64_t ms = 1000;

    explicit OnFoot(const std::string& ini) {
        EXPECT_TRUE(h.start_with(ini));
        h.game.set_feed(true);
        h.frame_at(100);  // loading
        h.game.set_player(true);
    }
    // One frame 16 ms after the last with exactly these keys held (letters).
    void frame(const std::string& keys) {
        std::uint8_t bytes[256] = {};
        for (char k : keys) bytes[static_cast<std::uint8_t>(k)] = 0x80;
        h.image->place_bytes(testing::game_rva::KEY_BUFFERS, bytes);
        h.image->place_bytes(testing::game_rva::KEY_BUFFERS + 256, bytes);
        h.set_ms(ms += 16);
        drive_frame();
    }
    std::string chain() { return testing::chain_text(h.state()); }
    // The LAYERS lines so far, flushed or not.
    std::size_t layer_lines() {
        std::vector<std::string> lines = h.log_messages(1);
        for (std::string& line : EngineHarness::messages(h.state().run_log)) lines.push_back(line);
        std::size_t n = 0;
        for (const std::string& line : lines) n += line.starts_with("LAYERS ") ? 1 : 0;
        return n;
    }
};

// "prefix0 prefix1 ..." up to n - 1, each word made by `word`.
template <class Word>
std::string words(int n, Word word) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i == 0 ? "" : " ") + word(i);
    return text;
}
// The names of sections first .. last - 1 with this prefix, last first, as a chain lists them.
std::string front(const char* prefix, int first, int last) {
    std::string text;
    for (int i = last; i-- > first;) text += std::string(text.empty() ? "" : " ") + prefix + std::to_string(i);
    return text;
}
std::string sections(const char* prefix, int n, const std::function<std::string(int)>& body) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "[" + std::string(prefix) + std::to_string(i) + " : -]\n" + body(i);
    return text;
}
std::string none(int) { return ""; }

const std::string FOOT = "[common]\n[foot : common]\n";
constexpr int LIMIT = static_cast<int>(LAYER_LIMIT);
constexpr int OVER = LIMIT + 8;

TEST(LayerLimit, the_layers_past_the_limit_are_left_out) {
    const auto layer = [](const char* prefix) {
        return [prefix](int i) { return "layer:" + std::string(prefix) + std::to_string(i); };
    };
    struct Row {
        const char* name;
        std::string ini;
        std::vector<std::string> frames;  // the keys held in each frame; the chain is the last one's
        std::string chain;
        std::size_t lines;
    } rows[] = {
        {"one key naming more layers than fit",
         FOOT + "W = " + words(OVER, layer("l")) + "\n" + sections("l", OVER, none),
         {"W"},
         front("l", 0, LIMIT) + " foot common",
         1},
        {"a chain of layers, each naming the next under the same key",
         FOOT + "W = layer:l0\n" + sections("l", OVER, [](int i) { return "W = layer:l" + std::to_string(i + 1) + "\n"; }),
         {"W"},
         front("l", 0, LIMIT) + " foot common",
         1},
        {"one section named 4,000 times is one layer",
         FOOT + "W = " + words(4000, [](int) { return std::string("layer:a"); }) + "\n[a : -]\n",
         {"W"},
         "a foot common",
         0},
        {"names of no section take room as held layers",
         FOOT + "W = " + words(OVER, layer("nowhere")) + " layer:a\n[a : -]\n",
         {"W"},
         "foot common",
         1},
        {"toggled layers leave the rest of the room to the held ones",
         FOOT + "Q = " + words(LIMIT - 2, [](int i) { return "toggle:layer:t" + std::to_string(i); }) + "\nW = layer:h0 layer:h1 layer:h2\n" +
             sections("t", LIMIT - 2, none) + sections("h", 3, none),
         {"Q", "", "W"},
         front("h", 0, 2) + " " + front("t", 0, LIMIT - 2) + " foot common",
         1},
        {"up to the limit, every layer and no line",
         FOOT + "W = " + words(LIMIT, layer("l")) + "\n" + sections("l", LIMIT, none),
         {"W"},
         front("l", 0, LIMIT) + " foot common",
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OnFoot f(row.ini);
        for (const std::string& keys : row.frames) f.frame(keys);
        EXPECT_EQ(f.chain(), row.chain);
        EXPECT_EQ(f.layer_lines(), row.lines);
    }
}

TEST(LayerLimit, the_line_comes_once_per_file_loaded) {
    const std::string ini =
        FOOT + "W = " + words(OVER, [](int i) { return "layer:l" + std::to_string(i); }) + "\n" + sections("l", OVER, none);
    OnFoot f(ini);
    for (int i = 0; i < 20; ++i) f.frame("W");
    f.frame("");
    f.frame("W");
    EXPECT_EQ(f.layer_lines(), 1u);
    EXPECT_EQ(f.chain(), front("l", 0, LIMIT) + " foot common");

    // The file saved again, and read at the next check.
    f.h.put_file("marlinox.ini", ini + "# saved again\n");
    for (int i = 0; i < 80; ++i) f.frame("");
    f.frame("W");
    EXPECT_EQ(f.layer_lines(), 2u);
}

}  // namespace
}  // namespace mx::controls
