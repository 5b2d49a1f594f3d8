#include "controls/hooks/map_redirects.h"

#include "base/trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controls/exchange/map_cursor_exchange.h"
#include "controls/hooks/tests/redirect_fixture.h"

namespace mx::controls {
namespace {

using namespace testing;

// The game's map functions, recording each call. The projection maps a
// screen point to the map at 1000 units a screen.
MX_GAME_ABI bool game_project(std::uint64_t view, const float* p, float parameter, float* out) {
    g_game_calls.push_back({"project", {addr(view), p[0], p[1], parameter}});
    out[0] = p[0] * 1000.0f;
    out[1] = p[1] * 1000.0f;
    out[2] = 0;
    return true;
}
// The records keep floats as doubles, which hold every float exactly, so tests can compare
// coordinates for equality where no rounding arithmetic comes between.
MX_GAME_ABI void game_pan(std::uint64_t map, const float* d) { g_game_calls.push_back({"pan", {addr(map), d[0], d[1]}}); }
MX_GAME_ABI void game_zoom(std::uint64_t map, float factor, const float* at) {
    g_game_calls.push_back({"zoom", {addr(map), factor, at[0], at[1]}});
}
MX_GAME_ABI void game_leave_detail(std::uint64_t map, std::uint32_t a, std::uint32_t b) {
    g_game_calls.push_back({"leave detail", {addr(map), double(a), double(b)}});
}
MX_GAME_ABI void game_cursor_show(std::uint64_t ui) { g_game_calls.push_back({"cursor show", {addr(ui)}}); }
MX_GAME_ABI void game_cursor_active(std::uint64_t ui, std::uint32_t on) {
    g_game_calls.push_back({"cursor active", {addr(ui), double(on)}});
}
MX_GAME_ABI void game_cursor(std::uint64_t ui, const float* p, std::uint32_t mode) {
    g_game_calls.push_back({"cursor", {addr(ui), p[0], p[1], double(mode)}});
}
MX_GAME_ABI void game_refresh(std::uint64_t map) { g_game_calls.push_back({"refresh", {addr(map)}}); }
MX_GAME_ABI void game_state_refresh(std::uint64_t state) { g_game_calls.push_back({"state refresh", {addr(state)}}); }
MX_GAME_ABI void game_ui_refresh(std::uint64_t ui, std::uint32_t on) {
    g_game_calls.push_back({"ui refresh", {addr(ui), double(on)}});
}

using SteerFn = std::uint64_t MX_GAME_ABI (*)(std::uint64_t, std::uint64_t);
using CursorEntry = void MX_GAME_ABI (*)(std::uint64_t, const float*, std::uint32_t);

// A harness with a map that is ready to be steered: it has a view, a scale of 1 and a cursor
// already shown, so that a test changes only the fields it is about.
struct Map : RedirectHarness {
    GameObject map, view, ui, state;
    Map() {
        game_function(0x22DA8C0, &game_project);
        game_function(0x22DAAC0, &game_pan);
        game_function(0x22DAF20, &game_zoom);
        game_function(0x22DA980, &game_leave_detail);
        game_function(0x2324060, &game_cursor_show);
        game_function(0x23240C0, &game_cursor_active);
        game_function(0x23246D0, &game_cursor);
        game_function(0x22C9BE0, &game_refresh);
        game_function(0x22DDFC0, &game_state_refresh);
        game_function(0x2324120, &game_ui_refresh);
        map.put<std::uint64_t>(0x1C0, view.address());
        map.put<float>(0x308, 0.75f);
        map.put<float>(0x314, 1.0f);
        // Nonzero means the cursor is already shown; at 0 a steer calls cursor show first.
        ui.put<std::uint8_t>(0x159, 1);
    }
    [[gnu::noinline]] std::uint64_t steer() { return mx_steer_world_map(map.address(), ui.address()); }
    void with_state(std::uint8_t keeps_detail) {
        // A nonzero byte here keeps the map in its detail view, even against a zoom out. The steer
        // finds the state through the pointer at MAP_STATE_RVA, so this has to run before it.
        state.put<std::uint8_t>(0x486, keeps_detail);
        h.image->place<std::uint64_t>(MAP_STATE_RVA, state.address());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const GameCall& c : g_game_calls) out.push_back(c.name);
        return out;
    }
    std::vector<GameCall> calls_named(const std::string& name) const {
        std::vector<GameCall> out;
        for (const GameCall& c : g_game_calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
};

TEST(MapRedirect, three_notches_after_16_ms_zoom_by_a_share_and_keep_the_rest) {
    Map t;
    // One steer spends 0.8 of the 3 pending notches, so the factor is 1.25^0.8, about 1.195, and
    // 2.2 notches stay for later steers.
    set_f32(MAP_CURSOR.zoom, 3.0f);
    EXPECT_EQ(t.steer(), t.map.address());
    std::vector<GameCall> zooms = t.calls_named("zoom");
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_NEAR(zooms[0].args[1], std::pow(1.25, 0.8), 1e-5);
    EXPECT_EQ(zooms[0].args[2], 0.5) << "about the screen's middle without the mouse";
    EXPECT_NEAR(get_f32(MAP_CURSOR.zoom), 2.2f, 1e-5);
    EXPECT_EQ(MAP_CURSOR.steer_count.load(), 1u);
}

TEST(MapRedirect, zoom_factor_is_1_25_per_notch) {
    // The tolerance scales with the result, which runs from about 0.069 at -12 notches to about
    // 14.55 at 12. Infinity has no usable factor and gives 1, which leaves the zoom as it is.
    for (float n : {-12.0f, -3.0f, -0.5f, 0.0f, 0.01f, 0.8f, 2.0f, 12.0f})
        EXPECT_NEAR(map_zoom_factor(n), std::pow(1.25, n), 1e-5 * std::pow(1.25, n)) << n;
    EXPECT_EQ(map_zoom_factor(std::numeric_limits<float>::infinity()), 1.0f);
}

TEST(MapRedirect, a_drag_pans_by_its_start_minus_its_current_point) {
    struct Row {
        const char* name;
        float start_x, current_x;
        bool invert;
        bool panned;
        float dx;
    };
    const Row rows[] = {
        {"the point under the start follows the cursor", 0.6f, 0.4f, false, true, 200.0f},
        {"drag_invert negates it", 0.6f, 0.4f, true, true, -200.0f},
        {"|dx| + |dy| of 20,000 is refused", 20.5f, 0.5f, false, false, 0},
        {"just below it pans", 20.4f, 0.5f, false, true, 19'900.0f},
    };
    for (const Row& r : rows) {
        Map t;
        MAP_CURSOR.drag_active.store(1);
        MAP_CURSOR.drag_invert.store(r.invert ? 1 : 0);
        set_f32(MAP_CURSOR.drag_start_x, r.start_x);
        set_f32(MAP_CURSOR.drag_start_y, 0.5f);
        set_f32(MAP_CURSOR.drag_current_x, r.current_x);
        set_f32(MAP_CURSOR.drag_current_y, 0.5f);
        t.map.put<std::uint32_t>(0x350, 1);
        t.map.put<std::uint32_t>(0x478, 1);
        t.steer();
        // The drag is used up even when it is refused, so an oversized one is not tried again on
        // the next steer.
        EXPECT_EQ(MAP_CURSOR.drag_active.load(), 0u) << r.name;
        std::vector<GameCall> pans = t.calls_named("pan");
        ASSERT_EQ(pans.size(), r.panned ? 1u : 0u) << r.name;
        EXPECT_EQ(t.calls_named("project").size(), 2u) << r.name;
        if (!r.panned) continue;
        EXPECT_NEAR(pans[0].args[1], r.dx, 0.01) << r.name;
        EXPECT_EQ(pans[0].args[2], 0.0) << r.name;
        EXPECT_EQ(t.map.get<std::uint32_t>(0x350), 0u) << "the glide stopped";
        EXPECT_EQ(t.map.get<std::uint32_t>(0x478), 0u);
    }
}

TEST(MapRedirect, key_pan_is_turned_by_the_maps_rotation_and_scaled) {
    struct Row {
        float rotation, scale, kx, ky;
        float dx, dy;
    };
    // One steer of key pan moves 2.5 units at scale 1, and a ky of 1 moves along negative y. A
    // rotation of 90 degrees turns (2.5, 0) into (0, 2.5). The step is divided by the scale, so 2
    // gives 1.25, but 0.05 still gives 2.5 where the division would give 50. A NaN rotation counts
    // as 0.
    const Row rows[] = {
        {0, 1.0f, 1, 0, 2.5f, 0},      {0, 1.0f, 0, 1, 0, -2.5f},   {90, 1.0f, 1, 0, 0, 2.5f},
        {180, 1.0f, 1, 0, -2.5f, 0},   {0, 2.0f, 1, 0, 1.25f, 0},   {0, 0.05f, 1, 0, 2.5f, 0},
        {NAN, 1.0f, 1, 0, 2.5f, 0},
    };
    for (const Row& r : rows) {
        Map t;
        t.map.put<float>(0x238, r.rotation);
        t.map.put<float>(0x314, r.scale);
        set_f32(MAP_CURSOR.key_pan_x, r.kx);
        set_f32(MAP_CURSOR.key_pan_y, r.ky);
        t.steer();
        std::vector<GameCall> pans = t.calls_named("pan");
        ASSERT_EQ(pans.size(), 1u) << r.rotation;
        EXPECT_NEAR(pans[0].args[1], r.dx, 1e-5) << r.rotation << " " << r.scale;
        EXPECT_NEAR(pans[0].args[2], r.dy, 1e-5) << r.rotation << " " << r.scale;
        EXPECT_EQ(get_f32(MAP_CURSOR.key_pan_x), 0.0f);
        EXPECT_EQ(t.names().back(), "ui refresh") << "a pan ends in the map's refresh";
    }
}

// The game's rotation is a float of any size: one too large to bring into a
// turn exactly pans nothing, and none is converted out of range (the
// sanitizer's build checks the conversions).
TEST(MapRedirect, a_rotation_too_large_to_reduce_does_not_pan) {
    const float largest = std::numeric_limits<float>::max();
    struct Row {
        float rotation;
        bool panned;
    };
    // The cut-off lies between 3.0e9 and 5.0e9 and goes by magnitude, as the negative rows show.
    // 3.0e9 is 360 * 8,333,333 + 120, so it still has a definite angle of 120 degrees.
    const Row rows[] = {
        {3.0e9f, true},  // 8.3 million turns: still whole turns apart
        {-3.0e9f, true},
        {5.0e9f, false},
        {1.0e30f, false},
        {largest, false},
        {-largest, false},
    };
    for (const Row& r : rows) {
        Map t;
        t.map.put<float>(0x238, r.rotation);
        set_f32(MAP_CURSOR.key_pan_x, 1.0f);
        t.steer();
        EXPECT_EQ(t.calls_named("pan").size(), r.panned ? 1u : 0u) << r.rotation;
        // The key input is spent even without a pan, so it cannot pile up and move the map once
        // the rotation is usable again.
        EXPECT_EQ(get_f32(MAP_CURSOR.key_pan_x), 0.0f) << r.rotation;
    }
}

TEST(MapRedirect, the_cursor_zoom_and_refresh_calls_in_order) {
    Map t;
    t.with_state(0);
    t.ui.put<std::uint8_t>(0x159, 0);  // the cursor not shown yet
    MAP_CURSOR.map_mouse_mode.store(1);
    set_f32(MAP_CURSOR.cursor_x, 0.25f);
    set_f32(MAP_CURSOR.cursor_y, 0.75f);
    set_f32(MAP_CURSOR.zoom, 0.005f);
    t.steer();
    const double ui = addr(t.ui.address()), map = addr(t.map.address());
    // The list fixes the order too: the cursor is shown, activated and placed before the zoom,
    // which uses the same point, and the refreshes come after all changes. 0.25 and 0.75 are exact
    // in a float, so whole lists can be compared for equality.
    std::vector<GameCall> expected = {
        {"cursor show", {ui}},
        {"cursor active", {ui, 1}},
        {"cursor", {ui, 0.25, 0.75, 1}},
        {"zoom", {map, static_cast<double>(map_zoom_factor(0.005f)), 0.25, 0.75}},
        {"refresh", {map}},
        {"state refresh", {addr(t.state.address())}},
        {"ui refresh", {ui, 1}},
    };
    EXPECT_EQ(g_game_calls, expected);
    EXPECT_EQ(t.map.get<std::uint8_t>(0x48B), 2);
    EXPECT_EQ(get_f32(MAP_CURSOR.zoom), 0.0f) << "below 0.01 the whole rest goes at once";
}

TEST(MapRedirect, the_detail_view) {
    struct Row {
        const char* name;
        bool zoom_out;
        bool state_keeps_detail;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {"a zoom out leaves it", true, false,
         {"leave detail", "cursor active", "refresh", "state refresh", "ui refresh"}},
        {"the map state keeps it", true, true, {}},
        {"no zoom out: the wheel does nothing there", false, false, {}},
    };
    for (const Row& r : rows) {
        Map t;
        t.with_state(r.state_keeps_detail ? 1 : 0);
        // A nonzero byte here puts the map in its detail view, where a steer makes one change:
        // leaving it on a zoom out.
        t.map.put<std::uint8_t>(0x3CC, 1);
        set_f32(MAP_CURSOR.zoom, 2.0f);
        MAP_CURSOR.zoom_out.store(r.zoom_out ? 1 : 0);
        t.steer();
        EXPECT_EQ(t.names(), r.calls) << r.name;
        // Pending notches are dropped in all three rows, so wheel turns made in the detail view do
        // not zoom the map after it closes.
        EXPECT_EQ(get_f32(MAP_CURSOR.zoom), 0.0f) << r.name;
        EXPECT_EQ(MAP_CURSOR.zoom_out.load(), 0u) << r.name;
        if (!r.calls.empty()) { EXPECT_EQ(g_game_calls[0].args, (std::vector<double>{addr(t.map.address()), 0, 1})); }
    }
}

// The game may be releasing the map's objects while it steers: each is handed
// to the game, and each byte written, only after a read of it succeeded.
TEST(MapRedirect, objects_and_fields_that_cannot_be_read_are_neither_handed_over_nor_written) {
    struct Row {
        const char* name;
        GameObject Map::*object;
        std::uint32_t offset, length;
        std::vector<std::string> calls;
        std::uint32_t glide, glide_too;  // the words after the steer
        std::uint8_t redraw;
    };
    // A row loses just the calls that need the lost bytes: without the view there is no projection
    // or pan, and without the map UI object no cursor call or ui refresh. The glide stops even
    // without a view, as its words lie in the map. Those two words are cleared together or not at
    // all: with the second unreadable, the first stays 1 too.
    const std::vector<Row> rows = {
        {"the view", &Map::view, 0, 8, {"cursor active", "cursor", "zoom", "refresh", "state refresh", "ui refresh"},
         0, 0, 2},
        {"the map UI object", &Map::ui, 0x159, 1, {"project", "project", "pan", "zoom", "refresh", "state refresh"},
         0, 0, 2},
        {"the map-state object", &Map::state, 0x486, 1,
         {"project", "project", "pan", "cursor active", "cursor", "zoom", "refresh", "ui refresh"}, 0, 0, 2},
        {"the redraw byte", &Map::map, 0x48B, 1,
         {"project", "project", "pan", "cursor active", "cursor", "zoom", "refresh", "state refresh", "ui refresh"},
         0, 0, 0},
        {"the second glide word", &Map::map, 0x478, 4,
         {"project", "project", "pan", "cursor active", "cursor", "zoom", "refresh", "state refresh", "ui refresh"},
         1, 1, 2},
    };
    for (const Row& r : rows) {
        Map t;
        t.with_state(0);
        t.map.put<std::uint32_t>(0x350, 1);
        t.map.put<std::uint32_t>(0x478, 1);
        MAP_CURSOR.drag_active.store(1);
        set_f32(MAP_CURSOR.drag_start_x, 0.6f);
        set_f32(MAP_CURSOR.drag_current_x, 0.4f);
        MAP_CURSOR.map_mouse_mode.store(1);
        set_f32(MAP_CURSOR.zoom, 1.0f);
        const std::uint64_t at = (t.*r.object).address() + r.offset;
        // The range is half-open and covers just the field. It blocks the steer's checked reads,
        // while the test's own get calls below still see the real bytes.
        t.h.game.unreadable.push_back({at, at + r.length});
        t.steer();
        EXPECT_EQ(t.names(), r.calls) << r.name;
        EXPECT_EQ(t.map.get<std::uint32_t>(0x350), r.glide) << r.name;
        EXPECT_EQ(t.map.get<std::uint32_t>(0x478), r.glide_too) << r.name;
        EXPECT_EQ(t.map.get<std::uint8_t>(0x48B), r.redraw) << r.name;
    }
}

TEST(MapRedirect, a_map_it_cannot_use_is_returned_untouched) {
    struct Row {
        const char* name;
        std::uint32_t misalign;
        bool no_view;
        bool busy;
        bool stamps_open;
    };
    const Row rows[] = {
        {"not 16-byte aligned", 8, false, false, false},
        {"no view", 0, true, false, false},
        {"busy", 0, false, true, true},
    };
    for (const Row& r : rows) {
        Map t;
        set_f32(MAP_CURSOR.zoom, 3.0f);
        if (r.no_view) t.map.put<std::uint64_t>(0x1C0, 0);
        if (r.busy) t.map.put<std::uint32_t>(0x450, 1);
        std::uint64_t map = t.map.address() + r.misalign;
        EXPECT_EQ(mx_steer_world_map(map, t.ui.address()), map) << r.name;
        EXPECT_TRUE(g_game_calls.empty()) << r.name;
        EXPECT_EQ(get_f32(MAP_CURSOR.zoom), 3.0f) << r.name;
        // A busy map still counts as open, so the time is stamped before the steer gives up; the
        // other two rows stop earlier. In all three the pending zoom stays at 3 for a later steer.
        EXPECT_EQ(MAP_CURSOR.map_open_ms.load() != 0, r.stamps_open) << r.name;
    }
}

std::uint64_t g_map_camera = 0;
// The address returned here is what the entry stub takes as the map to steer, so a test must set
// g_map_camera first.
MX_GAME_ABI std::uint64_t game_map_camera_update(std::uint64_t a1, std::uint64_t a2) {
    g_game_calls.push_back({"map camera update", {addr(a1), addr(a2)}});
    return g_map_camera;
}

using MapCaller = std::uint64_t MX_GAME_ABI (*)(std::uint64_t a1, std::uint64_t map_ui);

// The game's caller of the map camera update keeps its map UI object in RSI:
// push rsi; mov rsi, rdx; sub rsp, 20h; <the site's call>; add rsp, 20h;
// pop rsi; ret.
[[gnu::noinline]] std::uint64_t call_map_site(standin::FakeImage& image, std::uint64_t a1, std::uint64_t ui) {
    const std::uint32_t site = 0x2322EC3;
    // The update gets a1 and ui in RCX and RDX, and RSI, which a callee must preserve, still holds
    // ui for the stub afterwards. The push and the 0x20 bytes of shadow space leave the stack
    // 16-byte aligned at the call. The code starts at 0x2322EBB, the 5-byte call sits at 0x2322EC3
    // and the tail follows at 0x2322EC8.
    const std::uint8_t enter[] = {0x56, 0x48, 0x89, 0xD6, 0x48, 0x83, 0xEC, 0x20};
    const std::uint8_t leave[] = {0x48, 0x83, 0xC4, 0x20, 0x5E, 0xC3};
    image.place_bytes(site - sizeof enter, enter);
    image.place_bytes(site + 5, leave);
    return reinterpret_cast<MapCaller>(image.base() + site - sizeof enter)(a1, ui);
}

TEST(MapRedirect, the_entry_stub_runs_the_update_then_steers_with_the_callers_map_ui_object) {
    Map t;
    t.game_function(0x2324020, &game_map_camera_update);
    g_map_camera = t.map.address();
    set_f32(MAP_CURSOR.key_pan_x, 1.0f);
    EXPECT_EQ(call_map_site(*t.h.image, 0x5150, t.ui.address()), t.map.address());
    EXPECT_EQ(MAP_CURSOR.map_ui_object.load(), t.ui.address());
    ASSERT_GE(g_game_calls.size(), 2u);
    EXPECT_EQ(g_game_calls[0], (GameCall{"map camera update", {addr(0x5150), addr(t.ui.address())}}));
    EXPECT_EQ(g_game_calls[1].name, "pan");
    EXPECT_EQ(g_game_calls.back(), (GameCall{"ui refresh", {addr(t.ui.address()), 1}}));
}

TEST(MapRedirect, sine_and_cosine_match_the_c_library) {
    for (float a : {0.0f, 0.5f, -1.0f, 1.5707964f, 2.0f, 3.0f, -3.1f, 3.1415927f, 4.0f, -6.0f, 10.0f, -100.0f,
                    1000.0f}) {
        SinCos r = compute_sin_cos(a);
        // Floats near 1000 are about 6e-5 apart, so reducing a large angle costs accuracy and gets
        // a looser bound. The reference is computed in double from the same float, so the
        // difference measured is the error of compute_sin_cos.
        double tolerance = std::fabs(a) > 10 ? 2e-4 : 2e-6;
        EXPECT_NEAR(r.sin, std::sin(static_cast<double>(a)), tolerance) << a;
        EXPECT_NEAR(r.cos, std::cos(static_cast<double>(a)), tolerance) << a;
    }
}

TEST(MapRedirect, the_cursor_call_gets_our_cursor_only_in_map_mouse_mode) {
    Map t;
    const float games[3] = {0.1f, 0.2f, 0};
    auto cursor = reinterpret_cast<CursorEntry>(replacement_address(Replacement::MapCursor));
    set_f32(MAP_CURSOR.cursor_x, 0.6f);
    set_f32(MAP_CURSOR.cursor_y, 0.4f);
    cursor(t.ui.address(), games, 7);
    MAP_CURSOR.map_mouse_mode.store(1);
    cursor(t.ui.address(), games, 7);
    const double ui = addr(t.ui.address());
    // The game's mode 7 gets through in neither call: outside map mouse mode its own point goes on
    // with mode 0, and in that mode our point goes on with mode 1.
    std::vector<GameCall> expected = {{"cursor", {ui, 0.1f, 0.2f, 0}}, {"cursor", {ui, 0.6f, 0.4f, 1}}};
    EXPECT_EQ(g_game_calls, expected);
}

}  // namespace
}  // namespace mx::controls
