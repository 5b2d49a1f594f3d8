/*
 * Spoils chosen bytes of a fake game image or refuses system calls, then has the engine harness
 * start the controls on it and checks what the hook groups left behind. Since the start installs
 * the groups, a change to the image has to come before it. Results are read from three places: the
 * run log, whose lines are compared with the wordings below; the flags in the harness state and in
 * the shared exchange structures; and the branches in the image itself. Other tests install the
 * groups twice by hand, read the order of steps from the recorded protection calls, or call the
 * bypass page and the replacements directly.
 */
#include "controls/hooks/hook_groups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controls/exchange/equip_capture.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/hooks/hook_sites.h"
#include "controls/hooks/replacements.h"
#include "controls/tests/engine_harness.h"
#include "host/game/jump_stubs.h"
#include "standin/game_code.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

// One line sums up four groups. The letter case is part of the comparison: a failed action value
// or pressed bit group reads OFF, a failed pad or input update group reads off.
const std::string ALL_ON = "HOOKS action values on, pressed bit on, pad on, input update on";
const std::string WHEELMAP_ON =
    "WHEELMAP hidden mappings (the wheel's LB, focus mode's L3+R3, the radio menu's D-pad left) are caught as the "
    "game walks them and rebound natively";
const std::string MAP_ON =
    "MAP movement keys and a left-button drag pan the world map, the wheel zooms it (the map's own camera)";
const std::string WEAPONS_ON = "WEAPONS weapon:1-9 / weapon:next / weapon:prev equip through the game's own equip function";
const std::string MENU_ON = "MENU hover: the menu item under the mouse gets the focus ([mouse] menu_hover)";
const std::string LOOK_ON = "MOUSE native look: the mouse goes into the cameras' own look input (camera = native)";
const std::string AUTO_CENTER_ON = "MOUSE vehicle camera auto-center hooked ([mouse] vehicle_auto_center)";
const std::string LOOK_HOOKED_BY_HOST =
    "MOUSE another mouse camera hooks the look function (the host's): bypassed while marlinox is on (the host's "
    "camera only works without marlinox).";

// The hook lines of a start: everything between START and the MOUSE raw input line.
std::vector<std::string> hook_lines(EngineHarness& h) {
    // Lines without a known wording are kept too, so an unexpected extra message makes the
    // callers' comparisons fail instead of passing unseen.
    std::vector<std::string> out;
    for (const std::string& line : h.log_messages(1)) {
        // The longer prefix matters, because the look and auto-center hook lines begin with MOUSE
        // as well and belong in the result.
        if (line.starts_with("MOUSE raw input: ")) break;
        if (!line.starts_with("START ")) out.push_back(line);
    }
    return out;
}

// Decodes a five-byte relative branch: one opcode byte, then a signed 32-bit displacement counted
// from the end of the instruction. With site 0x100 and displacement -0x20 the target is base +
// 0x105 - 0x20 = base + 0xE5. The cast to 64 bits keeps a negative displacement negative in the
// sum.
std::uint64_t branch_target(EngineHarness& h, std::uint32_t site) {
    return h.image->base() + site + 5 + static_cast<std::int64_t>(h.image->read<std::int32_t>(site + 1));
}

// True while the site still goes to the game's own function, which is how the tests tell an
// untouched site from a redirected one. The opcode byte is not looked at.
bool leads_to_stock(EngineHarness& h, std::uint32_t site, std::uint32_t stock) {
    return branch_target(h, site) == h.image->base() + stock;
}

// Overwrites just the opcode with a one-byte no-op. The displacement stays, so the site fails as a
// call or jump and not because of where it leads.
void not_a_branch(EngineHarness& h, std::uint32_t site) { h.image->place<std::uint8_t>(site, 0x90); }

void elsewhere(EngineHarness& h, std::uint32_t site) {
    // Another program's redirect: the branch leads into a function of the padded code.
    std::int32_t rel = static_cast<std::int32_t>(standin::GAME_PADDED_CODE - (site + 5));
    // The reverse of branch_target: target minus the end of the instruction. The opcode is left
    // alone, so the site still holds a valid branch and differs only in its destination.
    h.image->place<std::int32_t>(site + 1, rel);
}

// One changed byte is enough to make a function differ from the supported build. Callers aim it at
// a function's start or at an offset inside it, to show how far the comparison reaches.
void differs(EngineHarness& h, std::uint32_t rva) { h.image->place<std::uint8_t>(rva, 0xCC); }

TEST(HookGroups, a_supported_image_installs_all_ten_groups) {
    EngineHarness h;
    ASSERT_TRUE(h.start().started);
    // The whole list is compared at once, which fixes the order of the groups' lines as well as
    // their text and number.
    EXPECT_EQ(hook_lines(h),
              (std::vector<std::string>{ALL_ON, WHEELMAP_ON, MAP_ON, WEAPONS_ON, MENU_ON, LOOK_ON, AUTO_CENTER_ON}));
    const ControlsState& s = h.state();
    // Each flag counts 1 when its group is in, so the sum of 4 needs the four of them together.
    EXPECT_EQ(s.hook_flags.action_values + s.hook_flags.pressed_bit + s.hook_flags.pad + s.hook_flags.input_update, 4);
    EXPECT_EQ(s.map_hooked + s.weapons_on + s.menu_hover_on, 3);
    EXPECT_EQ(EQUIP_CAPTURE.hook_installed.load(), 1);
    EXPECT_EQ(MENU_POINTER.hover_on.load(), 1);
    EXPECT_EQ(native_look_hooked.load(), 1);
    EXPECT_NE(MOUSE_EXCHANGE.bypass_page.load(), 0u);
    // The handler slot holds a plain 64-bit address and no branch, so it is compared with the
    // replacement directly instead of through branch_target.
    EXPECT_EQ(h.image->read<std::uint64_t>(standin::GAME_UI_HANDLER_SLOT),
              replacement_address(Replacement::RememberUiSystem));
    // Walks the whole table of stock branches, so a site that a group forgets to redirect is
    // caught here even when the log reports the group as in.
    for (const standin::GameBranch& b : standin::GAME_BRANCHES)
        EXPECT_FALSE(leads_to_stock(h, b.site, b.stock)) << std::hex << b.site;
    EXPECT_EQ(h.log_messages(1).back(), "FRAME per-frame step from the game's input update (once per game frame)");
    EXPECT_NE(FRAME_DRIVER.frame_callback.load(), nullptr);
}

TEST(HookGroups, one_pressed_bit_site_without_a_call_leaves_the_whole_group_out) {
    EngineHarness h;
    // This is one of several sites that call 0x7CCB90. The others stay intact, so the test can
    // tell whether a group goes in partly or not at all.
    not_a_branch(h, 0x2042A1A);
    ASSERT_TRUE(h.start().started);
    auto lines = hook_lines(h);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "HOOKS action values on, pressed bit OFF, pad on, input update on");
    EXPECT_TRUE(lines[1].starts_with("HOOKS pressed-bit hooks: ")) << lines[1];
    EXPECT_EQ(lines[2], WHEELMAP_ON) << "one failure line only";
    // The remaining calls to the same function must still reach it: a single bad site leaves its
    // intact siblings unredirected too. The spoiled site is skipped because it no longer holds a
    // branch.
    for (const standin::GameBranch& b : standin::GAME_BRANCHES)
        if (b.stock == 0x7CCB90 && b.site != 0x2042A1A) { EXPECT_TRUE(leads_to_stock(h, b.site, b.stock)) << b.site; }
    EXPECT_EQ(h.state().hook_flags.pressed_bit, 0);
    EXPECT_EQ(h.state().hook_flags.action_values, 1);
}

// One change to the stock image per row: the lines that differ from the
// all-stock start, and what else must hold.
struct FailureRow {
    std::string what;
    // Runs on a fresh harness before its start, while the image is still stock.
    std::function<void(EngineHarness&)> change;
    std::vector<std::string> lines;  // expected hook lines; "prefix*" matches a line starting so
};

bool line_matches(const std::string& line, const std::string& expected) {
    // Drops the star and compares the rest as a prefix, so "MAP not hooked: *" accepts whatever
    // reason follows the colon. Without a star the line must match in full.
    if (expected.ends_with("*")) return line.starts_with(expected.substr(0, expected.size() - 1));
    return line == expected;
}

TEST(HookGroups, each_failure_switches_off_only_its_group_with_its_line) {
    // A failure in one of the first four groups changes the summary and adds a reason line, giving
    // 8 lines. A later group replaces its own line, so the count stays 7. Taking over another
    // program's map call, or having no bypass page, adds a line while the group itself stays in,
    // again giving 8. In the look row, offset 18 is the first byte after the 18 that the bypass
    // copies.
    const FailureRow rows[] = {
        {"action value site",
         [](EngineHarness& h) { not_a_branch(h, 0x4DB8656); },
         {"HOOKS action values OFF, pressed bit on, pad on, input update on", "HOOKS action value hooks: *",
          WHEELMAP_ON, MAP_ON, WEAPONS_ON, MENU_ON, LOOK_ON, AUTO_CENTER_ON}},
        {"pad site",
         [](EngineHarness& h) { not_a_branch(h, 0x7A4689); },
         {"HOOKS action values on, pressed bit on, pad off, input update on",
          "HOOKS pad hooks (pad: targets, menu hold): *", WHEELMAP_ON, MAP_ON, WEAPONS_ON, MENU_ON, LOOK_ON,
          AUTO_CENTER_ON}},
        {"input update site",
         [](EngineHarness& h) { not_a_branch(h, 0x223303A); },
         {"HOOKS action values on, pressed bit on, pad on, input update off",
          "HOOKS input update hook (the per-frame step falls back to the pad update): *", WHEELMAP_ON, MAP_ON,
          WEAPONS_ON, MENU_ON, LOOK_ON, AUTO_CENTER_ON}},
        {"mapping lookup site",
         [](EngineHarness& h) { not_a_branch(h, 0x54CF830); },
         {ALL_ON, "WHEELMAP lookups not hooked (the wheel will not stay open on its key): *", MAP_ON, WEAPONS_ON,
          MENU_ON, LOOK_ON, AUTO_CENTER_ON}},
        {"map function",
         [](EngineHarness& h) { differs(h, 0x22DDFC0 + 10); },
         {ALL_ON, WHEELMAP_ON, "MAP not hooked: the map's functions are not the supported build's", WEAPONS_ON,
          MENU_ON, LOOK_ON, AUTO_CENTER_ON}},
        {"map site",
         [](EngineHarness& h) { not_a_branch(h, 0x2322EC3); },
         {ALL_ON, WHEELMAP_ON, "MAP not hooked: *", WEAPONS_ON, MENU_ON, LOOK_ON, AUTO_CENTER_ON}},
        {"map cursor call taken by another program",
         [](EngineHarness& h) { elsewhere(h, 0x2323392); },
         {ALL_ON, WHEELMAP_ON, MAP_ON,
          "MAP took 1 map call(s) over from another mod (the host's own map mouse): marlinox drives the map",
          WEAPONS_ON, MENU_ON, LOOK_ON, AUTO_CENTER_ON}},
        {"equip function",
         [](EngineHarness& h) { differs(h, 0x5332F0 + 6); },
         {ALL_ON, WHEELMAP_ON, MAP_ON, "WEAPONS the equip function is not the supported build's: weapon: targets off",
          MENU_ON, LOOK_ON, AUTO_CENTER_ON}},
        {"equip site",
         [](EngineHarness& h) { not_a_branch(h, 0xA4AB54); },
         {ALL_ON, WHEELMAP_ON, MAP_ON, "WEAPONS equip calls not hooked (*", MENU_ON, LOOK_ON, AUTO_CENTER_ON}},
        {"UI function",
         [](EngineHarness& h) { differs(h, 0x2A28820); },
         {ALL_ON, WHEELMAP_ON, MAP_ON, WEAPONS_ON, "MENU the UI functions are not the supported build's: menu hover off",
          LOOK_ON, AUTO_CENTER_ON}},
        {"UI handler slot holding another handler",
         [](EngineHarness& h) { h.image->place<std::uint64_t>(standin::GAME_UI_HANDLER_SLOT, h.image->base() + 8); },
         {ALL_ON, WHEELMAP_ON, MAP_ON, WEAPONS_ON, "MENU the UI functions are not the supported build's: menu hover off",
          LOOK_ON, AUTO_CENTER_ON}},
        {"UI frame job site",
         [](EngineHarness& h) { not_a_branch(h, 0x22B32D9); },
         {ALL_ON, WHEELMAP_ON, MAP_ON, WEAPONS_ON, "MENU frame job not hooked (*", LOOK_ON, AUTO_CENTER_ON}},
        {"look site",
         [](EngineHarness& h) { not_a_branch(h, 0x420A142); },
         {ALL_ON, WHEELMAP_ON, MAP_ON, WEAPONS_ON, MENU_ON, "MOUSE native look not hooked (*", AUTO_CENTER_ON}},
        {"look function past its first 18 bytes",
         [](EngineHarness& h) { differs(h, standin::GAME_LOOK + 18); },
         {ALL_ON, WHEELMAP_ON, MAP_ON, WEAPONS_ON, MENU_ON, LOOK_ON,
          "MOUSE WARNING: no bypass of other look hooks (the look function differs past its first 18 bytes); a "
          "host's own mouse camera would add its turn to ours",
          AUTO_CENTER_ON}},
        {"auto-center update",
         [](EngineHarness& h) { differs(h, 0xB69900 + 13); },
         {ALL_ON, WHEELMAP_ON, MAP_ON, WEAPONS_ON, MENU_ON, LOOK_ON,
          "MOUSE vehicle camera auto-center not hooked (the auto-center update is not the supported build's): the "
          "game's auto-center stays"}},
        {"auto-center site taken by another program",
         [](EngineHarness& h) { elsewhere(h, 0x7C5EE1); },
         {ALL_ON, WHEELMAP_ON, MAP_ON, WEAPONS_ON, MENU_ON, LOOK_ON,
          "MOUSE vehicle camera auto-center hooked; another mod's hook on it taken over ([mouse] "
          "vehicle_auto_center)"}},
        {"auto-center site",
         [](EngineHarness& h) { not_a_branch(h, 0x7C5EE1); },
         {ALL_ON, WHEELMAP_ON, MAP_ON, WEAPONS_ON, MENU_ON, LOOK_ON,
          "MOUSE vehicle camera auto-center not hooked (*"}},
    };
    for (const FailureRow& row : rows) {
        // A new harness for each row keeps one row's damage out of the next.
        EngineHarness h;
        row.change(h);
        ASSERT_TRUE(h.start().started) << row.what;
        auto lines = hook_lines(h);
        // Stops before the loop below indexes both lists, and prints the lines found, since a
        // wrong count alone would not show which group spoke.
        ASSERT_EQ(lines.size(), row.lines.size()) << row.what << ": " << ::testing::PrintToString(lines);
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(line_matches(lines[i], row.lines[i])) << row.what << ": " << lines[i];
    }
}

// The weapon stage equips only with weapons_on and hook_installed both 1, and
// the equip redirect finds the player through its game base.
TEST(HookGroups, the_weapons_group_hands_the_equip_capture_its_base_and_turns_weapons_on_only_when_in) {
    struct Row {
        const char* what;
        std::function<void(EngineHarness&)> change;
        // The base and the on flag are separate because they can disagree. In the third row the
        // function matches, so the base is stored, and then a site without a call keeps the group
        // out: base set, flags 0.
        bool base_stored;
        std::uint8_t on;
    } rows[] = {
        {"stock", [](EngineHarness&) {}, true, 1},
        {"equip function differs", [](EngineHarness& h) { differs(h, 0x5332F0); }, false, 0},
        {"an equip site holds no call", [](EngineHarness& h) { not_a_branch(h, 0x1463C01); }, true, 0},
    };
    for (const Row& row : rows) {
        EngineHarness h;
        row.change(h);
        ASSERT_TRUE(h.start().started) << row.what;
        // A differing equip function ends the group before it stores anything, so the base stays 0
        // in that row.
        EXPECT_EQ(EQUIP_CAPTURE.game_base.load(), row.base_stored ? h.image->base() : 0u) << row.what;
        EXPECT_EQ(EQUIP_CAPTURE.hook_installed.load(), row.on) << row.what;
        EXPECT_EQ(h.state().weapons_on, row.on) << row.what;
        // The third site is checked only when the group is in, because the last row has
        // overwritten its opcode. In that row the first two sites must still lead to the equip
        // function, which shows that a bad site leaves no half-installed group.
        for (std::uint32_t site : {0x532BBDu, 0xA4AB54u, 0x1463C01u})
            if (site != 0x1463C01 || row.on == 1) {
                // One comparison covers both directions: redirected when the group is on, stock
                // when it is off.
                EXPECT_EQ(leads_to_stock(h, site, 0x5332F0), row.on == 0) << row.what << std::hex << site;
            }
    }
}

TEST(HookGroups, groups_already_in_place_count_as_another_mods_where_the_group_says_so) {
    EngineHarness h;
    RunLog first;
    // Called directly and not through the harness start, so that the same image can be given to
    // the installer twice. The second call meets the first call's redirects and takes them for
    // another program's.
    install_hook_groups(h.image->base(), first);
    RunLog again;
    HookGroupsResult result = install_hook_groups(h.image->base(), again);
    auto lines = EngineHarness::messages(again);
    EXPECT_EQ(lines[0], "HOOKS action values OFF, pressed bit OFF, pad off, input update off");
    EXPECT_EQ(lines[1], "HOOKS action value hooks: already redirected by another mod");
    EXPECT_EQ(lines[4], "HOOKS input update hook (the per-frame step falls back to the pad update): already "
                        "redirected by another mod");
    EXPECT_EQ(lines[5],
              "WHEELMAP lookups not hooked (the wheel will not stay open on its key): already redirected by another mod");
    // The weapons group accepts sites that are already redirected and reports itself as in, unlike
    // the groups checked above.
    EXPECT_NE(std::find(lines.begin(), lines.end(), WEAPONS_ON), lines.end()) << "weapons count theirs as in";
    // The first install has put its own handler into the slot, so the second finds an unknown one
    // and gives the same message as for a changed UI function.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MENU the UI functions are not the supported build's: menu hover off"),
              lines.end())
        << "the handler slot no longer holds the game's handler";
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "MOUSE native look not hooked (already redirected by another mod): camera = native falls back "
                        "to direct"),
              lines.end());
    // The returned result must agree with the log line, as the caller learns from it whether
    // weapons can be equipped.
    EXPECT_EQ(result.weapons_on, 1);
}

TEST(HookGroups, an_unwritable_handler_slot_keeps_the_frame_job_redirected_but_the_hover_off) {
    EngineHarness h;
    // The refused ranges are compared with real addresses, so the image base is added. The range
    // spans the slot's 8 bytes.
    std::uintptr_t slot = h.image->base() + standin::GAME_UI_HANDLER_SLOT;
    h.refused_ranges.push_back({slot, slot + 8});
    ASSERT_TRUE(h.start().started);
    auto lines = hook_lines(h);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "MENU the UI message handler slot could not be written: menu hover off"),
              lines.end());
    // The failed slot write does not undo the frame job's two redirects. That the hover is off
    // shows in the flags below and not in the branches.
    EXPECT_FALSE(leads_to_stock(h, 0xCAB155, 0xCAB350));
    EXPECT_FALSE(leads_to_stock(h, 0x22B32D9, 0xCAB350));
    EXPECT_EQ(h.state().menu_hover_on, 0);
    EXPECT_EQ(MENU_POINTER.hover_on.load(), 0);
}

// The 32 bytes a bypass page must hold.
std::vector<std::uint8_t> bypass_code(std::uint64_t image) {
    // The page's layout is 18 bytes of prologue, a 6-byte jump and an 8-byte address, 32 bytes
    // together.
    std::vector<std::uint8_t> code(32, 0);
    // The prologue comes from the table of stock code and not from the image, because the image's
    // copy may already be patched when the page is built.
    for (const standin::StandinCode& c : standin::GAME_STOCK_CODE)
        if (c.rva == standin::GAME_LOOK) std::memcpy(code.data(), c.bytes, 18);
    // An indirect jump with displacement 0 takes its target from the 8 bytes right behind it,
    // which are bytes 24 to 31 of the page. This form reaches any 64-bit address, however far the
    // page lies from the image.
    const std::uint8_t jump[6] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(code.data() + 18, jump, 6);
    // The jump enters the real function just after the copied prologue, so nothing is run twice
    // and a patch within the first 18 bytes is stepped over.
    std::uint64_t rest = image + standin::GAME_LOOK + 18;
    std::memcpy(code.data() + 24, &rest, 8);
    return code;
}

TEST(HookGroups, a_look_function_patched_by_the_host_is_bypassed_through_the_page) {
    EngineHarness h;
    // A five-byte jump over the start of the look function, as another mouse camera would place
    // it. It fits inside the 18 bytes that the page replaces, which is what makes the bypass
    // possible.
    const std::uint8_t host_jump[5] = {0xE9, 0x10, 0x20, 0x30, 0x40};
    h.image->place_bytes(standin::GAME_LOOK, host_jump);
    ASSERT_TRUE(h.start().started);
    auto lines = hook_lines(h);
    EXPECT_NE(std::find(lines.begin(), lines.end(), LOOK_HOOKED_BY_HOST), lines.end());
    std::uint64_t page = MOUSE_EXCHANGE.bypass_page.load();
    ASSERT_NE(page, 0u);
    // The page is real memory of the test process, so its bytes are read through a plain pointer
    // and not through the image.
    std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(page),
                                    reinterpret_cast<const std::uint8_t*>(page) + 32);
    EXPECT_EQ(bytes, bypass_code(h.image->base()));
    // The page runs the game's prologue and returns through the rest of the function.
    reinterpret_cast<void (*)()>(page)();
}

TEST(HookGroups, the_bypass_page_takes_what_the_system_allows) {
    // Each case refuses some system calls and names the outcome. The page is meant to end as
    // execute-read (0x20), with execute-read-write (0x40) as the fallback; a protection of 0 marks
    // the cases that get no page.
    struct Case {
        std::string what;
        std::function<void(EngineHarness&)> change;
        std::string warning;       // empty: the page is made
        std::uint32_t protection;  // the page's final protection (allocation or VirtualProtect)
    } cases[] = {
        {"execute-read", [](EngineHarness&) {}, "", 0x20},
        {"execute-read refused", [](EngineHarness& h) { h.refused_page_protects = {0x20}; }, "", 0x40},
        {"both refused", [](EngineHarness& h) { h.refused_page_protects = {0x20, 0x40}; },
         "VirtualProtect refused the bypass page", 0},
        {"read-write allocation refused", [](EngineHarness& h) { h.alloc_fails_for_read_write = true; }, "", 0x40},
        {"no allocation at all", [](EngineHarness& h) { h.alloc_fails = true; }, "VirtualAlloc failed", 0},
        {"no VirtualAlloc", [](EngineHarness&) { mx::testing::FakeWindows::unset(RequiredFn::VirtualAlloc); },
         "no VirtualAlloc", 0},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        c.change(h);
        ASSERT_TRUE(h.start().started) << c.what;
        auto lines = hook_lines(h);
        std::string warning = c.warning.empty() ? "" :
            "MOUSE WARNING: no bypass of other look hooks (" + c.warning +
                "); a host's own mouse camera would add its turn to ours";
        bool warned = std::find(lines.begin(), lines.end(), warning) != lines.end();
        EXPECT_EQ(warned, !c.warning.empty()) << c.what;
        // A missing bypass costs a warning and not the look hook, so this holds in every case.
        EXPECT_EQ(native_look_hooked.load(), 1) << c.what << ": the look redirect stays";
        std::uint64_t page = MOUSE_EXCHANGE.bypass_page.load();
        EXPECT_EQ(page != 0, c.warning.empty()) << c.what;
        if (page == 0) continue;
        // Works out the page's final protection: what it was allocated with, then each later
        // accepted VirtualProtect on it. With execute-read refused, the 0x20 call is skipped and
        // the following 0x40 call counts, so the result is 0x40.
        std::uint32_t last = 0;
        for (auto [address, protection] : h.allocations)
            if (address == page) last = protection;
        // Refused calls are recorded as well, so they have to be filtered out here or a failed
        // request would look like the page's protection.
        for (const testing::ProtectCall& call : h.protects)
            if (call.address == page && std::find(h.refused_page_protects.begin(), h.refused_page_protects.end(),
                                                  call.protect) == h.refused_page_protects.end())
                last = call.protect;
        EXPECT_EQ(last, c.protection) << c.what;
    }
}

TEST(HookGroups, each_game_base_is_stored_before_the_first_write_and_the_page_published_last) {
    EngineHarness h;
    ASSERT_TRUE(h.start().started);
    // One site stands for each replacement tested, paired with the bit of the game base that its
    // group must have stored.
    struct Group {
        std::uint32_t site;
        Replacement replacement;
        std::uint32_t base;
    } groups[] = {
        {0x4DB8656, Replacement::ActionValueStub, testing::BASE_OVERRIDES},
        {0x42D83C, Replacement::PressedBit, testing::BASE_OVERRIDES},
        {0x7A4339, Replacement::PadButton, testing::BASE_OVERRIDES},
        {0x223303A, Replacement::InputUpdate, testing::BASE_OVERRIDES},
        {0x1D688A, Replacement::CatchHiddenMappingStub, testing::BASE_HIDDEN_MAPPINGS},
        {0x2322EC3, Replacement::SteerWorldMapStub, testing::BASE_MAP},
        {0x532BBD, Replacement::CaptureEquipCall, testing::BASE_EQUIP},
        {0xCAB155, Replacement::RunMenuHover, testing::BASE_MENU},
        {standin::GAME_UI_HANDLER_SLOT, Replacement::RememberUiSystem, testing::BASE_MENU},
        {0x3220CD3, Replacement::Look, testing::BASE_LOOK},
        {0x7C5EE1, Replacement::HoldVehicleCamera, testing::BASE_AUTO_CENTER},
    };
    for (const Group& g : groups) {
        std::uintptr_t site = h.image->base() + g.site;
        // Finds the first protection call that touches any of the branch's five bytes, from site
        // to site + 4. A call for the displacement alone, at site + 1 with size 4, is found too.
        // Making the bytes writable comes before changing them, so the record shows the state just
        // ahead of the first write.
        auto first = std::find_if(h.protects.begin(), h.protects.end(), [&](const testing::ProtectCall& call) {
            return call.address <= site + 4 && call.address + call.size > site;
        });
        ASSERT_NE(first, h.protects.end()) << std::hex << g.site;
        // The record has one bit per replacement, numbered by its enum value. Its stock target and
        // its base must be in place by now, because the game can call the replacement as soon as
        // the branch is written.
        EXPECT_TRUE(first->aimed & (1u << static_cast<unsigned>(g.replacement))) << std::hex << g.site;
        EXPECT_TRUE(first->bases & g.base) << std::hex << g.site;
    }
    std::uint64_t page = MOUSE_EXCHANGE.bypass_page.load();
    ASSERT_NE(page, 0u);
    // While the page's protection is still being changed, the shared address must read 0, so that
    // a reader cannot jump into a page that is not yet executable.
    for (const testing::ProtectCall& call : h.protects)
        if (call.address == page) { EXPECT_EQ(call.bypass_page, 0u) << "published only once final"; }
}

TEST(HookGroups, the_pad_reader_sites_are_the_button_writes_then_triggers_then_sticks) {
    Vec<HookSite> sites = list_pad_hook_sites();
    // 14 button writes at 0 to 13, two triggers at 14 and 15, two sticks at 16 and 17. The check
    // on the size also guards the indexing below.
    ASSERT_EQ(sites.size(), 18u);
    EXPECT_EQ(sites[0].site, 0x7A4339u);
    EXPECT_EQ(sites[13].site, 0x7A444Eu);
    EXPECT_EQ(sites[14].replacement, replacement_address(Replacement::LeftTrigger));
    EXPECT_EQ(sites[15].replacement, replacement_address(Replacement::RightTrigger));
    EXPECT_EQ(sites[16].stock_target, 0x1FEC90u);
    EXPECT_EQ(sites[17].replacement, replacement_address(Replacement::SecondStick));
}

}  // namespace
}  // namespace mx::controls

namespace mx::controls {
namespace {

TEST(HookGroups, only_the_pad_group_in_names_the_pad_update_and_sets_the_driver) {
    EngineHarness h;
    // Takes out the input update, the preferred source of the per-frame step, and leaves the pad
    // group as the next one.
    not_a_branch(h, 0x223303A);
    ASSERT_TRUE(h.start().started);
    EXPECT_EQ(h.log_messages(1).back(),
              "FRAME per-frame step from the game's pad update (only while a pad is there; else the camera / action "
              "reads)");
    // The value 1 goes with the pad update as the source. The callback is set in this case too, so
    // frames are still driven.
    EXPECT_EQ(h.state().frame_source, 1);
    EXPECT_NE(FRAME_DRIVER.frame_callback.load(), nullptr);
}

using FourArgs = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t);

// Uses the Windows calling convention, as the game's functions do, whatever the test's own
// platform uses.
__attribute__((ms_abi)) std::uint64_t stock_answer(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    // Gives each argument its own decimal digit: 1, 2, 3, 4 yields 1 + 20 + 300 + 4000 = 4321. A
    // lost, swapped or altered argument, or a changed return value, shows in the result.
    return a + 10 * b + 100 * c + 1000 * d;
}

TEST(HookGroups, replacements_with_nothing_to_say_hand_the_call_to_the_stock_function_unchanged) {
    EngineHarness h;
    ASSERT_TRUE(h.start().started);
    // The action-value, pressed-bit, pad, camera, map, equip, catch and
    // host-key replacements have their own work (their tests are beside
    // them); the rest still only pass on.
    const Replacement passing[] = {
        Replacement::InputUpdate,     Replacement::RunMenuHover,     Replacement::RememberUiSystem,
    };
    // Done after the start, so that the groups' checks still saw the stock bytes of these
    // functions.
    for (Replacement r : passing)
        h.image->place_function(REPLACEMENT_STOCK[static_cast<unsigned>(r)], &stock_answer);
    // The start has set this callback. Without it the input update has no frame step to run and
    // can be compared with the other two.
    FRAME_DRIVER.frame_callback = nullptr;  // the input update's own rule aside
    for (Replacement r : passing) {
        // Enters the replacement by its own address and not through a redirected site, so the
        // answer depends on the replacement and its stock target alone.
        auto fn = reinterpret_cast<FourArgs>(replacement_address(r));
        EXPECT_EQ(fn(1, 2, 3, 4), 4321u) << static_cast<unsigned>(r);
    }
}

}  // namespace
}  // namespace mx::controls
