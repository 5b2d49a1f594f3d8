// The hint, gauge, lock-tool and snap gun redirects over small stand-ins of
// the game's hint and gauge objects.
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <limits>

#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "base/format.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/config/actions.h"
#include "runtime/keycaps/hint_gauge_icons.h"
#include "runtime/keycaps/hint_rebuild.h"
#include "runtime/keycaps/movement.h"
#include "runtime/keycaps/prompt_icons.h"
#include "runtime/tests/keycap_redirect_fixture.h"

namespace mx::keycaps {
namespace {


// Stands in for the game's rebuild function by recording each call. The list is static because the
// redirect takes a plain function pointer, which can't carry the fixture; being static, it
// outlives a test and has to be emptied in SetUp.
struct KeycapHintGauge : testing::KeycapRedirectTest {
    void SetUp() override {
        KeycapRedirectTest::SetUp();
        rebuilds.clear();
    }
    static inline std::vector<std::pair<std::uint64_t, std::uint32_t>> rebuilds;
    static void record_rebuild(std::uint64_t hint, std::uint32_t flag) { rebuilds.emplace_back(hint, flag); }
};


constexpr std::uint32_t hash_of(const char* name) { return config::action_hash(name); }

// A gauge object with its two entries; the game hands the redirect +8.
struct FakeGauge {
    alignas(8) unsigned char bytes[0x208] = {};
    GaugeEntry& side(std::uint32_t s) { return *reinterpret_cast<GaugeEntry*>(bytes + GAUGE_ENTRIES[s]); }
    std::uint64_t plus_8() const { return reinterpret_cast<std::uint64_t>(bytes) + 8; }
    std::uint64_t address() const { return reinterpret_cast<std::uint64_t>(bytes); }
};

// Kind 2 makes the entry name its action by hash_a alone, so a test using it needs no source table
// and can pass 0 as the image.
GaugeEntry hash_entry(std::uint32_t hash) {
    GaugeEntry e{};
    e.kind = 2;
    e.hash_a = hash;
    return e;
}

TEST_F(KeycapHintGauge, GaugeTokenText) {
    alignas(8) static std::uint32_t table[config::ACTION_COUNT] = {};
    table[5] = 0xAB000777;  // only the low 24 bits name the source
    // The runtime finds the source table at a fixed offset from the image. Subtracting that offset
    // from the local array gives an image address at which the lookup lands on the array.
    const std::uint64_t image = addr(table) - GAUGE_SOURCE_TABLE;
    const std::string action5 = std::string(format("INPUTHC_0x{:08x}", *config::lookup_action_hash(5)).view());
    struct Case {
        const char* name;
        GaugeEntry entry;
        std::optional<std::string> want;
    };
    // Only the first source yields text: row 5 holds 0xAB000777, whose low 24 bits are 0x777, so
    // the token is action 5's hash. The other two add nothing, not even a separator.
    GaugeEntry sources{};
    sources.kind = 1;
    sources.source_count = 3;
    sources.sources[0] = 0x00000777;
    sources.sources[1] = 0x00120000;  // zero low half: skipped
    sources.sources[2] = 0x00000999;  // no action: adds nothing
    GaugeEntry zero_halves{};
    zero_halves.kind = 1;
    zero_halves.source_count = 2;
    zero_halves.sources[0] = 0x00010000;
    zero_halves.sources[1] = 0x00020000;
    GaugeEntry hash_b{};
    hash_b.kind = 3;
    hash_b.hash_b = 0xABCDEF01;
    GaugeEntry index{};
    index.kind = 4;
    index.action = 5;
    GaugeEntry absent{};
    absent.kind = 4;
    // An index beyond the table still gives a text, an empty one. Only an unknown kind such as 7
    // gives no text at all.
    absent.action = 9999;
    GaugeEntry other{};
    other.kind = 7;
    const Case cases[] = {
        {"sources", sources, action5},
        {"sources_with_zero_low_halves", zero_halves, ""},
        {"hash_a", hash_entry(0x1f8eef84), "INPUTHC_0x1f8eef84"},
        {"hash_b", hash_b, "INPUTHC_0xabcdef01"},
        {"action_index", index, action5},
        {"absent_action_index", absent, ""},
        {"other_kind", other, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGauge g;
        g.side(1) = c.entry;
        const std::optional<String> got = gauge_token_text(image, g.address(), 1);
        // Empty text and no text are different answers, so presence is compared before the
        // contents.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) { EXPECT_EQ(std::string(got->view()), *c.want); }
    }
}

TEST_F(KeycapHintGauge, GaugeKeepsTheGameIconForAnEmptyToken) {
    // S alone walks down: the movement icon 13 shows S's key cap.
    const char* ini = "[foot]\nS = MOVE_DOWN_ONLY\n";
    publish(ini, STATE_FOOT);
    // Publishing a state does not fill the icon remap in this test; it is computed separately from
    // the same ini text.
    compute_icon_remap(testing::state_from(ini));  // as the settings' load does
    ASSERT_EQ(remap_icon_type(13), 1018u);
    FakeGauge g;
    g.side(0).kind = 1;
    g.side(0).source_count = 1;
    // The low half is zero, so this only source is skipped and the token is empty. The game's icon
    // 13 is then kept, but still passes through the remap and comes out as 1018.
    g.side(0).sources[0] = 0x00050000;
    EXPECT_EQ(rewrite_gauge_icons(0, g.plus_8(), 0, 13), 1018u);
    EXPECT_FALSE(keycap_state_lock.is_locked());
}

// Follows one record through a fixed order of calls: set by the stick gauge, untouched by another
// gauge, untouched under controller prompts, then cleared. Each step relies on what the previous
// one left, so they can't be reordered.
TEST_F(KeycapHintGauge, LockToolRecord) {
    publish("", STATE_FOOT);
    // The left stick's two axes as the game's source list names them.
    alignas(8) static std::uint32_t table[config::ACTION_COUNT] = {};
    // These two rows get the source values that the gauge lists below, so its token names both
    // stick axes.
    table[0x2B9] = 0x301;
    table[0x2BA] = 0x302;
    const std::uint64_t image = addr(table) - GAUGE_SOURCE_TABLE;
    GaugeEntry left_stick{};
    left_stick.kind = 1;
    left_stick.source_count = 2;
    left_stick.sources[0] = 0x301;
    left_stick.sources[1] = 0x302;
    FakeGauge lock_tool, other;
    lock_tool.side(0) = left_stick;
    other.side(0) = hash_entry(0x1f8eef84);
    auto& record = controls::PROMPT_HINTS.lock_tool_gauges[0];
    // An arbitrary nonzero tick, so the check below can tell a stored tick from the initial 0.
    controls::FRAME_DRIVER.tick.store(41);

    rewrite_gauge_icons(image, lock_tool.plus_8(), 0, 12);
    EXPECT_EQ(record.seen, 1u);
    // The redirect is handed the object's address plus 8, while the record holds the address of
    // the object itself.
    EXPECT_EQ(record.gauge, lock_tool.address());
    EXPECT_EQ(record.tick, 41u);
    rewrite_gauge_icons(image, other.plus_8(), 0, 12);
    EXPECT_EQ(record.seen, 1u) << "another gauge leaves the record";
    // The token changes while controller prompts are on, so the next call would clear the record
    // if it looked at the token. Only the call after the prompts are off again may do so.
    lock_tool.side(0) = hash_entry(0x1f8eef84);
    controls::PROMPT_HINTS.controller_prompts.store(1);
    rewrite_gauge_icons(image, lock_tool.plus_8(), 0, 12);
    EXPECT_EQ(record.seen, 1u) << "controller prompts leave the record";
    controls::PROMPT_HINTS.controller_prompts.store(0);
    rewrite_gauge_icons(image, lock_tool.plus_8(), 0, 12);
    EXPECT_EQ(record.seen, 0u) << "the same gauge with another token clears it";
    EXPECT_FALSE(controls::PROMPT_HINTS.lock_tool_lock.is_locked());
    // The frame driver's tick is shared by the whole process, so it is put back for later tests.
    controls::FRAME_DRIVER.tick.store(0);
}

TEST_F(KeycapHintGauge, DrillGauges) {
    // Mouse2 is key cap 98.
    const char* ini = "[options]\npressure_actions = SCRIPT_LT\n[foot]\nMouse2 = SCRIPT_LT\n";
    // The same binding is asked for twice. With the drill flag set, the pressure action gets the
    // special picture 2005; without it, Mouse2's ordinary key cap 1098.
    for (const auto& [drill, want] : {std::pair<std::uint8_t, std::uint32_t>{1, 2005}, {0, 1098}}) {
        SCOPED_TRACE(drill);
        reset_redirects();
        publish(ini, STATE_FOOT);
        controls::PROMPT_HINTS.drill_gauges.store(drill);
        FakeGauge g;
        g.side(0) = hash_entry(hash_of("INPUT_SCRIPT_LT"));
        g.side(1) = hash_entry(hash_of("INPUT_SCRIPT_RT"));
        EXPECT_EQ(rewrite_gauge_icons(0, g.plus_8(), 0, 22), want);
        const std::vector<std::string> got = lines();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), std::string(format("keycaps: gauge 0 asks for INPUTHC_0x{:08x} (SCRIPT_LT): the game's icon 22 -> Some({})",
                                                 hash_of("INPUT_SCRIPT_LT"), want).view()));
        EXPECT_FALSE(keycap_state_lock.is_locked());
    }
}

// The game's answer stands only when it found exactly one icon, and then it is remapped: 12
// becomes 1022. With 0 or 2 icons the count becomes 1 and the first slot gets the key cap of the
// action's key, here 1007 for H.
TEST_F(KeycapHintGauge, LockToolGauges) {
    // W alone walks up: the movement icon 12 shows W's key cap.
    const char* ini = "[foot]\nH = JUMP\nW = MOVE_UP_ONLY\n";
    publish(ini, STATE_FOOT);
    compute_icon_remap(testing::state_from(ini));  // as the settings' load does
    ASSERT_EQ(remap_icon_type(12), 1022u);
    const std::uint32_t jump = 0x031;
    // The row index is written out as a number, so a shift in the action table fails here rather
    // than in the icon checks.
    ASSERT_EQ(config::lookup_action_name(jump).view(), "JUMP");
    struct Case {
        const char* name;
        std::int32_t n;
        std::uint32_t first;
        std::int32_t want_n;
        std::uint32_t want_first;
    };
    const Case cases[] = {
        {"one_icon_kept_remapped", 1, 12, 1, 1022},
        {"none_found", 0, 0, 1, 1007},
        {"two_found", 2, 7, 1, 1007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t icons[2] = {c.first, 9};
        EXPECT_EQ(rewrite_lock_tool_gauges(jump, addr(icons), c.n), c.want_n);
        EXPECT_EQ(icons[0], c.want_first);
        EXPECT_FALSE(keycap_state_lock.is_locked());
    }
    const std::vector<std::string> got = lines();
    ASSERT_FALSE(got.empty());
    // The last case found two icons, yet the newest line still says 0: it has the same name and
    // result as the case before, so it was not logged again.
    EXPECT_EQ(got.back(), "keycaps: lock tool gauge for JUMP: the game found 0 icons -> Some(1007)")
        << "once per name and result";
}

// Passes false throughout, so a true result can come only from the function's own decision. That
// takes a published state with a library and no controller prompts; each condition is missing
// once.
TEST_F(KeycapHintGauge, SnapGunShowsTheMouseOnlyWithALibrary) {
    EXPECT_FALSE(force_snap_gun_mouse_picture(false)) << "no state";
    publish("", STATE_FOOT, false);
    EXPECT_FALSE(force_snap_gun_mouse_picture(false));
    publish("", STATE_FOOT, true);
    EXPECT_TRUE(force_snap_gun_mouse_picture(false));
    controls::PROMPT_HINTS.controller_prompts.store(1);
    EXPECT_FALSE(force_snap_gun_mouse_picture(false));
    EXPECT_FALSE(keycap_state_lock.is_locked());
}

// A hint object with its text.
struct FakeHint {
    alignas(8) unsigned char bytes[0x1D0] = {};
    void set(std::uint32_t flags, std::uint32_t icons, const char* text) {
        std::memcpy(bytes + HINT_FLAGS, &flags, 4);
        std::memcpy(bytes + HINT_ICON_COUNT, &icons, 4);
        // Stores the pointer, not the characters, so the text must outlive every redirect call on
        // this hint.
        const std::uint64_t at = reinterpret_cast<std::uint64_t>(text);
        std::memcpy(bytes + HINT_TEXT, &at, 8);
    }
    std::uint64_t address() const { return reinterpret_cast<std::uint64_t>(bytes); }
};

TEST_F(KeycapHintGauge, AHintWithoutIconsIsMarkedOnceASecond) {
    FakeHint hint;
    hint.set(0, 0, "~INPUT_JUMP~ to jump");
    const std::uint64_t h = hint.address();
    using Calls = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
    // One marking is two calls on the same hint, 0x400 first and 0x200 second. The comparison pins
    // that order.
    const Calls one = {{h, 0x400}, {h, 0x200}};
    struct Step {
        std::uint64_t tick;
        const char* text;
        bool marked;
    };
    // The limit counts from the last marking of the same text. At 5500 only 500 ms have passed, so
    // nothing happens; at 6000 exactly 1000 have, which is enough. The text at 6100 is new and
    // does not wait, and the words at 6200 name no input.
    const Step steps[] = {
        {5000, "~INPUT_JUMP~ to jump", true},
        {5500, "~INPUT_JUMP~ to jump", false},
        {6000, "~INPUT_JUMP~ to jump", true},
        {6100, "~INPUT_DUCK~ to duck", true},  // a new text resets its entry
        {6200, "plain words", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tick);
        rebuilds.clear();
        win.tick = s.tick;
        // The recorder leaves the hint's flags alone, so the hint still looks iconless at the next
        // step and only the clock and the text decide.
        hint.set(0, 0, s.text);
        rewrite_hint_icons(h, &record_rebuild);
        EXPECT_EQ(rebuilds, s.marked ? one : Calls{});
    }
    // The jump hint was marked twice but logged once, so the log limit is separate from the
    // one-second limit.
    EXPECT_EQ(lines(), (std::vector<std::string>{"keycaps: hint ~INPUT_JUMP~ to jump has no icons; marked for rebuild",
                                                 "keycaps: hint ~INPUT_DUCK~ to duck has no icons; marked for rebuild"}));
}

TEST_F(KeycapHintGauge, HintsLeftAlone) {
    const long page = sysconf(_SC_PAGESIZE);
    // Two adjacent pages, the second made unreadable. The eight characters end exactly at the
    // boundary, so a search for the terminating NUL runs into the second page and the guarded read
    // has to fail without a crash.
    auto* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    std::memcpy(pages + page - 8, "INPUT_JU", 8);  // no NUL before the unreadable page
    struct Case {
        const char* name;
        std::uint32_t flags, icons;
        const char* text;
        std::uint8_t controller;
    };
    // Each row has one reason to be left alone. The first sets 0x600, both of the flags that a
    // marking requests, so a pending rebuild is not requested again.
    const Case cases[] = {
        {"rebuild_already_requested", 0x600, 0, "INPUT_JUMP", 0},
        {"icons_present", 0x2, 0, "INPUT_JUMP", 0},
        {"an_icon_count", 0, 1, "INPUT_JUMP", 0},
        {"controller_prompts", 0, 0, "INPUT_JUMP", 1},
        {"text_into_an_unreadable_page", 0, 0, pages + page - 8, 0},
        {"no_text", 0, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls::PROMPT_HINTS.controller_prompts.store(c.controller);
        FakeHint hint;
        hint.set(c.flags, c.icons, c.text);
        rebuilds.clear();
        rewrite_hint_icons(hint.address(), &record_rebuild);
        EXPECT_TRUE(rebuilds.empty());
    }
    // Unmapped only after the loop, because one of the cases points into these pages.
    munmap(pages, 2 * page);
}

TEST_F(KeycapHintGauge, ADynamicHintWithIconsIsRebuiltWhenItsKeyChanges) {
    // The key's code is stored shifted left by two, so the value changes with the key.
    controls::PROMPT_HINTS.menu_hints.store(0x53u << 2);
    FakeHint hint;
    hint.set(0x2, 3, "INPUT_VEH_ACCELERATE");
    const std::uint64_t h = hint.address();
    win.tick = 100;
    rewrite_hint_icons(h, &record_rebuild);
    // Two calls make one full marking. The hint already has icons, but this key has not been seen
    // for it yet.
    EXPECT_EQ(rebuilds.size(), 2u);
    rebuilds.clear();
    rewrite_hint_icons(h, &record_rebuild);
    EXPECT_TRUE(rebuilds.empty());
    // Only the key changes; the clock still stands at 100. The rebuild must come at once, not
    // after the one-second wait that iconless hints have.
    controls::PROMPT_HINTS.menu_hints.store(0x57u << 2);
    rewrite_hint_icons(h, &record_rebuild);
    EXPECT_EQ(rebuilds.size(), 2u);
}

}  // namespace
}  // namespace mx::keycaps
