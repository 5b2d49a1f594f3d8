// The cursor policy: both clip plans as pure tables, then the policy step
// over a simulated cursor, clip and window.

#include <gtest/gtest.h>

#include <ostream>

#include "controls/tests/fake_user32.h"

namespace mx::controls {

// Tests how the cursor's clip and visibility are decided, in two layers. The table tests load a
// ClipState through shape(), give plan_confine_clip or plan_pin_clip a time and the current clip,
// and compare the returned plan and the foreign_pin_seen flag left behind. The Policy tests store
// flags in the shared MOUSE_EXCHANGE and confine_cursor_now, run apply_cursor_policy through
// step() or a focus message, and read what the fake user32 recorded. Their time comes from the
// fake performance counter and is moved by set_ms. State carries over between the steps of a test,
// so the order of steps matters there.
std::ostream& operator<<(std::ostream& out, const ClipPlan& p) {
    if (p.kind == ClipPlan::Leave) return out << "Leave";
    if (p.kind == ClipPlan::Release) return out << "Release";
    return out << "Clip(" << p.rect.left << "," << p.rect.top << "," << p.rect.right << "," << p.rect.bottom << ")";
}

namespace testing {
namespace {

constexpr win::Rect CLIENT{100, 200, 900, 800};
// A pin is a clip of one pixel, right and bottom being exclusive. The centre of CLIENT is ((100 +
// 900) / 2, (200 + 800) / 2) = (500, 500).
constexpr win::Rect PIN{500, 500, 501, 501};  // the client centre
// Inside CLIENT but off its centre, so it can stand for a foreign pin that is acceptable where it
// is, or for an own pin whose window has since moved.
constexpr win::Rect OLD_PIN{400, 400, 401, 401};
constexpr win::Rect OLD_CLIENT{0, 0, 800, 600};
constexpr win::Rect INNER{150, 250, 850, 750};
// Only the bottom differs from CLIENT, 1000 against 800, which isolates the check of that one
// edge.
constexpr win::Rect TALL{100, 200, 900, 1000};  // the client's width, reaching below it
// The current clip when it could not be read. It counts as own only against a record of UNREAD;
// against a recorded rectangle it counts as foreign.
constexpr std::optional<win::Rect> UNREADABLE = std::nullopt;
constexpr RecordedClip NOTHING{CLIP_NOTHING, {}};
constexpr RecordedClip UNREAD{CLIP_UNREADABLE, {}};
// The record of an own clip as it read back after being set. It may differ from the rectangle
// asked for: read(TALL) with an own_rect of CLIENT is an own clip that came out too tall.
constexpr RecordedClip read(const win::Rect& r) { return {CLIP_READ, r}; }

constexpr ClipPlan LEAVE{ClipPlan::Leave, {}};
constexpr ClipPlan RELEASE{ClipPlan::Release, {}};
constexpr ClipPlan clip(const win::Rect& r) { return {ClipPlan::Clip, r}; }

// The two rectangles answer different questions: recorded against the current clip tells whether
// the clip is own, and own_rect against the wanted rectangle tells whether the window has moved
// since.
struct Before {
    RecordedClip recorded;
    win::Rect own_rect;
    std::uint8_t foreign_pin_seen;
};

void shape(ClipState& s, const Before& b) {
    s.recorded_clip = b.recorded;
    s.own_rect = b.own_rect;
    // Fixed for every row, so that a now of 999 is too soon and 1000 is due.
    s.next_reapply_ms = 1000;
    s.foreign_pin_seen = b.foreign_pin_seen;
}

TEST(ClipPlans, confining_clip_over_every_branch) {
    struct Case {
        const char* what;
        Before before;
        std::uint64_t now;
        std::optional<win::Rect> current;
        bool arrow, confine;
        ClipPlan plan;
        // The flag expected after the call. A foreign clip sets it anew, to 1 for a pin and 0 for
        // anything else, while an own clip leaves the earlier value as it was.
        std::uint8_t foreign_pin_seen;
    };
    // Take "own, bottom below": the current TALL equals the record, so the clip is own, and
    // own_rect equals CLIENT, so the window has not moved. Its bottom is still too low, so it is
    // clipped again, but not before next_reapply_ms: Leave at 999, Clip at 1000. Foreign clips and
    // moved windows do not wait, which is why their rows expect a Clip at 0.
    const Case cases[] = {
        {"confine off: a host pin is released for the arrow", {NOTHING, {}, 0}, 0, PIN, true, false, RELEASE, 1},
        {"confine off: no arrow, the pin stays", {NOTHING, {}, 0}, 0, PIN, false, false, LEAVE, 1},
        {"confine off: a wide foreign clip stays", {NOTHING, {}, 1}, 0, SCREEN, true, false, LEAVE, 0},
        {"foreign, within, reaching below", {NOTHING, {}, 0}, 0, TALL, false, true, clip(CLIENT), 0},
        {"foreign, within on every side", {NOTHING, {}, 0}, 0, INNER, false, true, LEAVE, 0},
        {"foreign pin inside, arrow wanted", {NOTHING, {}, 0}, 0, PIN, true, true, clip(CLIENT), 1},
        {"foreign pin inside, no arrow", {NOTHING, {}, 0}, 0, PIN, false, true, LEAVE, 1},
        {"foreign, wider than the client", {NOTHING, {}, 0}, 0, SCREEN, false, true, clip(CLIENT), 0},
        {"own, the window moved", {read(CLIENT), OLD_CLIENT, 0}, 0, CLIENT, false, true, clip(CLIENT), 0},
        {"own, in place", {read(CLIENT), CLIENT, 1}, 5000, CLIENT, false, true, LEAVE, 1},
        {"own, bottom below, too soon", {read(TALL), CLIENT, 0}, 999, TALL, false, true, LEAVE, 0},
        {"own, bottom below, due", {read(TALL), CLIENT, 0}, 1000, TALL, false, true, clip(CLIENT), 0},
        {"own, wider, too soon", {read(SCREEN), CLIENT, 0}, 999, SCREEN, false, true, LEAVE, 0},
        {"own, wider, due", {read(SCREEN), CLIENT, 0}, 1000, SCREEN, false, true, clip(CLIENT), 0},
        {"own, wider, the window moved", {read(SCREEN), OLD_CLIENT, 0}, 0, SCREEN, false, true, clip(CLIENT), 0},
        {"unreadable, own, confine off", {UNREAD, CLIENT, 1}, 0, UNREADABLE, false, false, LEAVE, 1},
        {"unreadable, not own", {read(CLIENT), CLIENT, 1}, 0, UNREADABLE, false, true, clip(CLIENT), 0},
        {"unreadable, own, too soon", {UNREAD, CLIENT, 0}, 999, UNREADABLE, false, true, LEAVE, 0},
        {"unreadable, own, due", {UNREAD, CLIENT, 0}, 1000, UNREADABLE, false, true, clip(CLIENT), 0},
        {"unreadable, own, the window moved", {UNREAD, OLD_CLIENT, 0}, 0, UNREADABLE, false, true, clip(CLIENT), 0},
    };
    for (const Case& c : cases) {
        // The call changes the state it is given, so each row starts from a fresh one.
        ClipState s;
        shape(s, c.before);
        EXPECT_EQ(plan_confine_clip(s, c.now, c.current, CLIENT, c.arrow, c.confine), c.plan) << c.what;
        EXPECT_EQ(s.foreign_pin_seen, c.foreign_pin_seen) << c.what;
    }
}

TEST(ClipPlans, pin_clip_over_every_branch) {
    struct Case {
        const char* what;
        Before before;
        std::uint64_t now;
        std::optional<win::Rect> current;
        bool confine;
        ClipPlan plan;
        std::uint8_t foreign_pin_seen;
    };
    // A foreign pin is accepted anywhere inside the client, so OLD_PIN at (400, 400) stays
    // although it is off centre, while one at (50, 50) is replaced. With confine off no row
    // changes the clip. An own clip that came out wider than a pin waits for next_reapply_ms, but
    // a foreign wide one is replaced at once.
    const Case cases[] = {
        {"confine off: a host pin stays", {NOTHING, {}, 0}, 0, PIN, false, LEAVE, 1},
        {"confine off: no clip", {NOTHING, {}, 1}, 0, SCREEN, false, LEAVE, 0},
        {"foreign pin inside the client", {NOTHING, {}, 0}, 0, OLD_PIN, true, LEAVE, 1},
        {"foreign pin outside the client", {NOTHING, {}, 0}, 0, win::Rect{50, 50, 51, 51}, true, clip(PIN), 1},
        {"foreign wide clip", {NOTHING, {}, 0}, 0, SCREEN, true, clip(PIN), 0},
        {"nothing recorded is never own, even equal", {NOTHING, PIN, 0}, 5000, PIN, true, LEAVE, 1},
        {"unreadable, not own", {read(PIN), PIN, 1}, 0, UNREADABLE, true, clip(PIN), 0},
        {"own pin in place", {read(PIN), PIN, 0}, 0, PIN, true, LEAVE, 0},
        {"own, the window moved", {read(OLD_PIN), OLD_PIN, 1}, 0, OLD_PIN, true, clip(PIN), 1},
        {"own but not a pin, too soon", {read(SCREEN), PIN, 0}, 999, SCREEN, true, LEAVE, 0},
        {"own but not a pin, due", {read(SCREEN), PIN, 0}, 1000, SCREEN, true, clip(PIN), 0},
        {"unreadable own, too soon", {UNREAD, PIN, 0}, 999, UNREADABLE, true, LEAVE, 0},
        {"unreadable own, due", {UNREAD, PIN, 0}, 1000, UNREADABLE, true, clip(PIN), 0},
    };
    for (const Case& c : cases) {
        ClipState s;
        shape(s, c.before);
        // The plan gets the client rectangle, not the pin, so the rows expecting clip(PIN) also
        // check how it works out the centre.
        EXPECT_EQ(plan_pin_clip(s, c.now, c.current, CLIENT, c.confine), c.plan) << c.what;
        EXPECT_EQ(s.foreign_pin_seen, c.foreign_pin_seen) << c.what;
    }
}

// ---- the policy step ----------------------------------------------------------

struct Policy : ::testing::Test {
    mx::testing::FakeWindows win;
    FakeUser32 user;
    // Follows the fake window's origin, so it differs from CLIENT once a test moves the window.
    win::Rect client() const { return user.client_on_screen(); }  // (100, 200, 900, 800)

    void SetUp() override {
        set_ms(50'000);
        MOUSE_EXCHANGE.focus.store(1);
    }
    // The counter runs at 10,000 counts a millisecond: 50'000 ms becomes 500,000,000.
    void set_ms(std::uint64_t ms) { win.performance_counter = static_cast<std::int64_t>(ms) * 10'000; }
    void step() { apply_cursor_policy(handle(GAME_WINDOW)); }
    // With confine on, (true, false) hides the cursor and pins it, (false, true) shows the arrow
    // within the client, and (false, false) only confines it to the client.
    void wants(bool captured, bool menu_cursor) {
        MOUSE_EXCHANGE.captured.store(captured ? 1 : 0);
        MOUSE_EXCHANGE.menu_cursor_on.store(menu_cursor ? 1 : 0);
    }
    // What the game's thread reads once a host pinned and hid the cursor: a
    // 1 x 1 clip, and a display count below 0 in the game thread's own input
    // state (under Wine 8 the foreign-pin check, controls/input/tests_win,
    // hides it so, from another process, and the game reads the same).
    void host_pins() {
        user.clip = PIN;
        user.display_count = -1;
    }
};

TEST_F(Policy, a_menu_over_a_host_pin_frees_the_arrow_and_its_end_pins_again) {
    for (bool confine : {false, true}) {
        FakeUser32 fresh;
        confine_cursor_now.store(confine ? 1 : 0);
        MOUSE_EXCHANGE.focus.store(1);
        fresh.clip = PIN;  // the host's pin and hide, as host_pins() reads them
        fresh.display_count = -1;
        fresh.cursor = {500, 500};

        wants(false, true);  // a menu opens with menu_cursor on
        step();
        ASSERT_EQ(fresh.clip_calls.size(), 1u) << confine;
        // With confine off the arrow is freed by lifting the clip, recorded as an empty optional;
        // with confine on, by widening the pin to the client.
        EXPECT_EQ(fresh.clip_calls[0].has_value(), confine);
        if (confine) { EXPECT_TRUE(same_rect(*fresh.clip_calls[0], CLIENT)); }
        // The cursor shows from a display count of 0 up, so a single ShowCursor(TRUE) takes the
        // host's -1 to 0. Closing the menu must take back exactly that one call, or the count
        // would drift with every menu.
        EXPECT_TRUE(fresh.cursor_shows()) << confine;
        EXPECT_EQ(fresh.image, 0xA000u + 0x7F00u) << confine;
        EXPECT_EQ(MOUSE_EXCHANGE.arrow_mode.load(), 1) << confine;

        // Off the centre, so that the position checked below can only come from the step moving
        // the cursor back.
        fresh.cursor = {150, 750};  // the user moved the arrow
        fresh.clip_calls.clear();
        fresh.show_calls.clear();
        wants(true, false);  // the menu closes
        // With confine off the pin table leaves every clip alone, so in that round the pin
        // expected below has to come from the step restoring what the host had.
        step();
        EXPECT_EQ(fresh.set_positions.back().x, 500) << confine;
        EXPECT_EQ(fresh.set_positions.back().y, 500) << confine;
        ASSERT_FALSE(fresh.clip_calls.empty()) << confine;
        EXPECT_TRUE(same_rect(*fresh.clip_calls[0], PIN)) << confine;  // the host's pin, back at the centre
        EXPECT_EQ(fresh.clip_calls.size(), 1u) << confine;  // and left to the host afterwards
        EXPECT_EQ(fresh.show_calls, std::vector<bool>{false}) << confine;  // the one ShowCursor(TRUE) undone
        EXPECT_EQ(fresh.display_count, -1) << confine;
        EXPECT_EQ(SHOW_COUNT.load(), 0) << confine;
        EXPECT_EQ(MOUSE_EXCHANGE.arrow_mode.load(), 0) << confine;
    }
}

TEST_F(Policy, confine_off_and_a_host_pin_while_hidden_hides_and_sets_no_clip) {
    host_pins();
    user.display_count = 0;  // this host leaves the cursor showing
    wants(true, false);
    step();
    EXPECT_FALSE(user.cursor_shows());
    EXPECT_EQ(MOUSE_EXCHANGE.cursor_hidden.load(), 1);
    // The host's pin already holds the cursor, so hiding it is all that is left to do.
    EXPECT_TRUE(user.clip_calls.empty());
    EXPECT_TRUE(user.set_positions.empty());
}

TEST_F(Policy, hidden_with_confine_pins_at_the_client_centre_and_leaves_it_there) {
    confine_cursor_now.store(1);
    wants(true, false);
    step();
    ASSERT_EQ(user.clip_calls.size(), 1u);
    EXPECT_TRUE(same_rect(*user.clip_calls[0], PIN));
    EXPECT_EQ(user.set_positions.back().x, 500);
    EXPECT_EQ(user.set_positions.back().y, 500);
    EXPECT_FALSE(user.cursor_shows());
    // Ten seconds on, well past the wait for applying a clip again: a pin still in place is not
    // set a second time.
    set_ms(60'000);
    step();
    EXPECT_EQ(user.clip_calls.size(), 1u);
    // The cursor shows again (another program showed it): hidden again.
    user.display_count = 0;
    step();
    EXPECT_FALSE(user.cursor_shows());
}

TEST_F(Policy, a_moved_window_is_clipped_anew_at_once) {
    confine_cursor_now.store(1);
    wants(false, false);
    step();
    ASSERT_EQ(user.clip_calls.size(), 1u);
    EXPECT_TRUE(same_rect(*user.clip_calls[0], CLIENT));
    // The client becomes (300, 250, 1100, 850). The clip set before still reads back as own, but
    // its rectangle is no longer the wanted one.
    user.origin = {300, 250};
    step();  // same millisecond
    ASSERT_EQ(user.clip_calls.size(), 2u);
    EXPECT_TRUE(same_rect(*user.clip_calls[1], client()));
}

TEST_F(Policy, an_own_clip_is_applied_again_only_when_it_reaches_below_and_not_within_100_ms) {
    confine_cursor_now.store(1);
    wants(false, false);
    step();
    set_ms(60'000);
    step();
    EXPECT_EQ(user.clip_calls.size(), 1u);  // in place: never again

    FakeUser32 fresh;
    confine_cursor_now.store(1);
    MOUSE_EXCHANGE.focus.store(1);
    // The clip asked for with bottom 800 reads back as 803. That reading is what gets recorded, so
    // the clip stays own and falls under the wait: set at 50'000, still left at 50'099, set again
    // at 50'100.
    fresh.clip_grows_bottom = 3;  // the system's clip reaches below the client
    set_ms(50'000);
    step();
    set_ms(50'099);
    step();
    EXPECT_EQ(fresh.clip_calls.size(), 1u);
    set_ms(50'100);
    step();
    EXPECT_EQ(fresh.clip_calls.size(), 2u);
}

TEST_F(Policy, at_focus_loss_a_foreign_clip_is_left_and_an_own_one_freed) {
    confine_cursor_now.store(1);
    wants(false, false);
    step();
    // No longer equal to the recorded clip, so it now counts as foreign and losing the focus must
    // not lift it.
    user.clip = win::Rect{10, 10, 300, 300};  // another program clips while the game is in front
    user.clip_calls.clear();
    send(0x08);  // WM_KILLFOCUS
    EXPECT_TRUE(user.clip_calls.empty());
    EXPECT_TRUE(same_rect(*user.clip, win::Rect{10, 10, 300, 300}));
}

TEST_F(Policy, an_unreadable_clip_recorded_as_such_is_still_own) {
    confine_cursor_now.store(1);
    wants(false, false);
    // Without GetClipCursor the step can set its clip but not read it back, so the record carries
    // the unreadable tag instead of a rectangle.
    FakeUser32::set(USER_CELLS.get_clip_cursor, static_cast<void*>(nullptr));
    step();
    EXPECT_EQ(user.clip_calls.size(), 1u);
    EXPECT_EQ(CLIP_STATE.recorded_clip.tag, CLIP_UNREADABLE);
    release_own_clip();
    ASSERT_EQ(user.clip_calls.size(), 2u);
    // An empty optional is the clip being lifted: the tag alone was enough to know there was an
    // own clip to free.
    EXPECT_FALSE(user.clip_calls[1].has_value());
    EXPECT_EQ(CLIP_STATE.recorded_clip.tag, CLIP_NOTHING);
}

TEST_F(Policy, a_title_bar_activation_waits_for_the_release_inside) {
    confine_cursor_now.store(1);
    wants(true, false);
    MOUSE_EXCHANGE.frame_click.store(1);
    struct Case {
        win::Point cursor;
        bool left_down;
        bool acts;
    };
    // The rows share one fixture and clip_calls is not cleared between them, so the row that acts
    // must come last. Right and bottom are exclusive: x = 900 is outside, and (899, 799) is the
    // last pixel inside.
    const Case cases[] = {
        {{50, 50}, false, false},   // on the frame
        {{500, 500}, true, false},  // inside, button still down
        {{900, 500}, false, false}, // the right edge is outside
        {{899, 799}, false, true},
    };
    for (const Case& c : cases) {
        user.cursor = c.cursor;
        user.keys_down = c.left_down ? std::set<int>{1} : std::set<int>{};
        step();
        EXPECT_EQ(!user.clip_calls.empty(), c.acts) << c.cursor.x << "," << c.cursor.y;
        // The pending click survives every step that does not act and is cleared by the one that
        // does.
        EXPECT_EQ(MOUSE_EXCHANGE.frame_click.load(), c.acts ? 0 : 1);
    }
}

TEST_F(Policy, nothing_happens_without_focus_foreground_window_or_client_area) {
    struct Case {
        const char* what;
        std::uint8_t focus_lost;
        std::uintptr_t foreground;
        bool iconic;
        std::uint8_t modal_loop;
        win::Rect client;
    };
    // Each row breaks a single condition and keeps the others met, so a failure points at that one
    // check.
    const Case cases[] = {
        {"focus lost", 1, GAME_WINDOW, false, 0, {0, 0, 800, 600}},
        {"another window in front", 0, OTHER_WINDOW, false, 0, {0, 0, 800, 600}},
        {"minimised", 0, GAME_WINDOW, true, 0, {0, 0, 800, 600}},
        {"in a modal loop", 0, GAME_WINDOW, false, 1, {0, 0, 800, 600}},
        {"no client height", 0, GAME_WINDOW, false, 0, {0, 0, 800, 0}},
    };
    for (const Case& c : cases) {
        FakeUser32 fresh;
        confine_cursor_now.store(1);
        // With confine on this would hide and pin the cursor, so a visible cursor and no clip call
        // show that the step stopped early.
        wants(true, false);
        MOUSE_EXCHANGE.focus_lost.store(c.focus_lost);
        MOUSE_EXCHANGE.modal_loop.store(c.modal_loop);
        fresh.foreground = c.foreground;
        fresh.iconic = c.iconic;
        fresh.client = c.client;
        step();
        EXPECT_TRUE(fresh.cursor_shows()) << c.what;
        EXPECT_TRUE(fresh.clip_calls.empty()) << c.what;
    }
}

TEST_F(Policy, focus_back_with_confine_brings_an_outside_cursor_to_the_centre_once) {
    confine_cursor_now.store(1);
    wants(false, false);
    send(0x08);  // WM_KILLFOCUS
    user.cursor = {1500, 100};
    send(0x07);  // WM_SETFOCUS: the gain's policy step
    ASSERT_FALSE(user.set_positions.empty());
    EXPECT_EQ(user.set_positions.back().x, 500);
    EXPECT_EQ(user.set_positions.back().y, 500);
    user.set_positions.clear();
    // Outside again, but with no new focus gain: an ordinary step must not pull the cursor back.
    user.cursor = {1500, 100};
    step();
    EXPECT_TRUE(user.set_positions.empty());
}

}  // namespace
}  // namespace testing
}  // namespace mx::controls
