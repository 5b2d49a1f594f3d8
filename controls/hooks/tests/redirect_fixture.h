#pragma once
// A started harness whose game functions behind the camera, map, equip and
// mapping redirects are the test's own recorders, and the calls they saw.

#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/hooks/redirect_entries.h"
#include "controls/hooks/replacements.h"
#include "controls/tests/engine_harness.h"

namespace mx::controls::testing {

struct GameCall {
    std::string name;
    std::vector<double> args;
    bool operator==(const GameCall&) const = default;
};

inline void PrintTo(const GameCall& c, std::ostream* os) {
    *os << c.name << "(";
    for (double a : c.args) *os << a << " ";
    *os << ")";
}

inline std::vector<GameCall> g_game_calls;

inline double addr(std::uint64_t a) { return static_cast<double>(a); }

// A zeroed, aligned block standing in for a game object.
struct GameObject {
    alignas(64) std::uint8_t bytes[0x1000] = {};
    std::uint64_t address() const { return reinterpret_cast<std::uint64_t>(bytes); }
    template <class T>
    void put(std::uint32_t offset, T value) {
        std::memcpy(bytes + offset, &value, sizeof value);
    }
    template <class T>
    T get(std::uint32_t offset) const {
        T value;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
};

struct RedirectHarness {
    EngineHarness h;
    RedirectHarness() {
        h.set_ms(100'000);
        g_game_calls.clear();
        EXPECT_TRUE(h.start().started);
        // The input update is alive: the look's fallback rule stays quiet.
        FRAME_DRIVER.input_update_us.store(now_us_for_test());
    }
    std::uint64_t now_us_for_test() const {
        return static_cast<std::uint64_t>(h.win.performance_counter / (h.win.performance_frequency / 1'000'000));
    }
    std::uint64_t base() const { return h.image->base(); }
    template <class Fn>
    void game_function(std::uint32_t rva, Fn fn) {
        h.image->place_function(rva, fn);
    }
};

inline void set_f32(std::atomic<std::uint32_t>& word, float v) { word.store(std::bit_cast<std::uint32_t>(v)); }
inline float get_f32(const std::atomic<std::uint32_t>& word) { return std::bit_cast<float>(word.load()); }

inline std::uint64_t packed_motion(std::int32_t dx, std::int32_t dy) {
    return static_cast<std::uint32_t>(dx) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(dy)) << 32;
}

}  // namespace mx::controls::testing
