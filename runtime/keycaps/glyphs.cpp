/*
 * Finds the key cap to draw in place of each pad glyph, for one key-cap state. Two tables share a
 * row index: one describes the pad inputs, the other names the game actions each input performs
 * per group of states. compute_state_icons walks the rows and only reads the state, while
 * set_state_icons stores the result and logs it. The split lets the slow part run on a private
 * copy, with only the store needing the lock or sole ownership.
 */
#include "runtime/keycaps/glyphs.h"

#include <bit>

#include "controls/bindings/section_chain.h"
#include "host/process/log.h"
#include "runtime/keycaps/lookup.h"

namespace mx::keycaps {

using config::BindingTarget;
using config::PadInputKind;
using config::TargetKind;

namespace {

// The number kept is the bit's index, not a mask, and it is compared with pad_bit() as it stands.
// The y of 0.0f is never looked at for buttons.
constexpr GlyphInput button(std::string_view name, std::uint32_t bit, std::uint32_t icon) {
    return {name, PadInputKind::Button, bit, 0.0f, icon};
}
// The value field is shared with the button index, so x is stored as its float bits: 1.0f becomes
// 0x3F800000, and matches() casts it back before comparing.
constexpr GlyphInput stick(std::string_view name, float x, float y, std::uint32_t icon) {
    return {name, PadInputKind::LeftStick, std::bit_cast<std::uint32_t>(x), y, icon};
}

// Names must fill a cell from the front, because the search in compute_state_icons stops at the
// first empty view.
constexpr GlyphCell cell(std::string_view a = {}, std::string_view b = {}) { return {a, b}; }

// The row of one input: foot, menu, heli, plane, bicycle, vehicle.
using Row = std::array<GlyphCell, GLYPH_GROUP_COUNT>;

// The target's kind is checked before its value is read. A stick direction must match exactly: a
// target at x 0, y -0.5 does not count as LS_UP, which is 0, -1. Triggers carry no further value,
// so the kind alone settles them.
bool matches(const GlyphInput& input, const BindingTarget& t) {
    if (t.kind != TargetKind::PadInput || t.pad_kind != input.kind) return false;
    switch (input.kind) {
        case PadInputKind::Button: return t.pad_bit() == input.value;
        case PadInputKind::LeftStick:
        case PadInputKind::RightStick:
            return t.pad_x() == std::bit_cast<float>(input.value) && t.pad_y == input.y;  // NaN never equal
        case PadInputKind::LeftTrigger:
        case PadInputKind::RightTrigger: return true;
    }
    return false;
}

}  // namespace

// Row order is tied to GLYPH_ACTIONS, since one index reads both tables; move or insert a row in
// both or glyphs take another input's actions. Up on the stick is negative y.
constinit const std::array<GlyphInput, GLYPH_INPUT_COUNT> GLYPH_INPUTS = {{
    button("A", 6, 30),        button("B", 5, 31),       button("X", 7, 32),
    button("Y", 4, 33),        button("LB", 2, 34),      button("RB", 3, 36),
    {"LT", PadInputKind::LeftTrigger, 0, 0.0f, 35},      {"RT", PadInputKind::RightTrigger, 0, 0.0f, 37},
    button("MENU", 11, 38),    button("VIEW", 8, 39),    button("LS", 9, 16),
    button("RS", 10, 25),      button("UP", 12, 4),      button("DOWN", 14, 5),
    button("LEFT", 15, 6),     button("RIGHT", 13, 7),   stick("LS_UP", 0.0f, -1.0f, 12),
    stick("LS_DOWN", 0.0f, 1.0f, 13),                    stick("LS_LEFT", -1.0f, 0.0f, 14),
    stick("LS_RIGHT", 1.0f, 0.0f, 15),
}};

// Columns follow the GlyphGroup values, so A in a vehicle reads row 0, column 5: VEH_HANDBRAKE. A
// row or column left out at the end still compiles and is filled with empty cells, which quietly
// removes the action fallback there.
constinit const std::array<Row, GLYPH_INPUT_COUNT> GLYPH_ACTIONS = {{
    // A
    {cell("JUMP"), cell("FRONTEND_ACCEPT"), cell(), cell(), cell("VEH_PUSHBIKE_SPRINT"), cell("VEH_HANDBRAKE")},
    // B
    {cell("DUCK", "CONTEXT_B"), cell("FRONTEND_CANCEL"), cell("VEH_FLY_YAW_RIGHT"),
     cell("VEH_PLANE_YAW_RIGHT", "VEH_FLY_YAW_RIGHT"), cell("VEH_PUSHBIKE_JUMP"), cell("VEH_DUCK", "VEH_CAR_BOOST")},
    // X
    {cell("RELOAD", "MELEE_ATTACK"), cell("FRONTEND_X"), cell("VEH_FLY_YAW_LEFT"),
     cell("VEH_PLANE_YAW_LEFT", "VEH_FLY_YAW_LEFT"), cell(), cell("VEHICLE_MELEE")},
    // Y
    {cell("ENTER", "CONTEXT_Y"), cell("FRONTEND_Y"), cell("VEH_EXIT"), cell("VEH_EXIT"), cell("VEH_EXIT"),
     cell("VEH_EXIT")},
    // LB
    {cell("OPEN_WHEEL_MENU"), cell("FRONTEND_LB"), cell(), cell(), cell(), cell()},
    // RB
    {cell("COVER"), cell("FRONTEND_RB"), cell("VEH_FLY_ATTACK"), cell("VEH_PLANE_ATTACK", "VEH_FLY_ATTACK"), cell(),
     cell("VEH_ATTACK", "VEH_CAR_ATTACK")},
    // LT
    {cell("AIM"), cell("FRONTEND_LT"), cell("VEH_FLY_THROTTLE_DOWN"),
     cell("VEH_PLANE_THROTTLE_DOWN", "VEH_FLY_THROTTLE_DOWN"),
     cell("VEH_PUSHBIKE_FRONT_BRAKE", "VEH_PUSHBIKE_REAR_BRAKE"), cell("VEH_BRAKE", "VEH_CAR_BRAKE")},
    // RT
    {cell("ATTACK"), cell("FRONTEND_RT"), cell("VEH_FLY_THROTTLE_UP"),
     cell("VEH_PLANE_THROTTLE_UP", "VEH_FLY_THROTTLE_UP"), cell("VEH_PUSHBIKE_PEDAL"),
     cell("VEH_ACCELERATE", "VEH_CAR_ACCELERATE")},
    // MENU
    {cell("FRONTEND_PAUSE"), cell("FRONTEND_PAUSE"), cell("FRONTEND_PAUSE"), cell("FRONTEND_PAUSE"),
     cell("FRONTEND_PAUSE"), cell("FRONTEND_PAUSE")},
    // VIEW
    {cell("MAP"), cell("MAP"), cell("MAP"), cell("MAP"), cell("MAP"), cell("MAP")},
    // LS
    {cell("SPRINT"), cell("FRONTEND_LS"), cell(), cell(), cell("VEH_PUSHBIKE_BELL"), cell("VEH_HORN")},
    // RS
    {cell("LOOK_BEHIND"), cell("FRONTEND_RS"), cell(), cell(), cell("LOOK_BEHIND"), cell("LOOK_BEHIND")},
    // UP
    {cell("FRONTEND_UP"), cell("FRONTEND_UP"), cell("FRONTEND_UP"), cell("FRONTEND_UP"), cell("FRONTEND_UP"),
     cell("FRONTEND_UP")},
    // DOWN
    {cell("SELECT_RADAR_MODE"), cell("FRONTEND_DOWN"), cell("FRONTEND_DOWN"), cell("FRONTEND_DOWN"),
     cell("FRONTEND_DOWN"), cell("FRONTEND_DOWN")},
    // LEFT
    {cell("FRONTEND_LEFT"), cell("FRONTEND_LEFT"), cell("FRONTEND_LEFT"), cell("FRONTEND_LEFT"),
     cell("FRONTEND_LEFT"), cell("FRONTEND_LEFT")},
    // RIGHT
    {cell("FRONTEND_RIGHT"), cell("FRONTEND_RIGHT"), cell("FRONTEND_RIGHT"), cell("FRONTEND_RIGHT"),
     cell("FRONTEND_RIGHT"), cell("FRONTEND_RIGHT")},
    // LS_UP
    {cell("MOVE_UP_ONLY"), cell("FRONTEND_NAV_UP"), cell(), cell(), cell(), cell("VEH_MOVE_UP_ONLY")},
    // LS_DOWN
    {cell("MOVE_DOWN_ONLY"), cell("FRONTEND_NAV_DOWN"), cell(), cell(), cell(), cell("VEH_MOVE_DOWN_ONLY")},
    // LS_LEFT
    {cell("MOVE_LEFT_ONLY"), cell("FRONTEND_NAV_LEFT"), cell(), cell(), cell(),
     cell("VEH_MOVE_LEFT_ONLY", "VEH_CAR_TURN_LEFT_ONLY")},
    // LS_RIGHT
    {cell("MOVE_RIGHT_ONLY"), cell("FRONTEND_NAV_RIGHT"), cell(), cell(), cell(),
     cell("VEH_MOVE_RIGHT_ONLY", "VEH_CAR_TURN_RIGHT_ONLY")},
}};

// Every name not listed, the empty one included, is treated as a vehicle state.
GlyphGroup glyph_group(std::string_view state_name) {
    if (state_name == "foot") return GlyphGroup::Foot;
    if (state_name == "menu") return GlyphGroup::Menu;
    if (state_name == "heli") return GlyphGroup::Heli;
    if (state_name == "plane") return GlyphGroup::Plane;
    if (state_name == "bicycle") return GlyphGroup::Bicycle;
    return GlyphGroup::Vehicle;
}

// Inputs that end up without a key, or whose key has no key cap, are left out, so the list can be
// shorter than the input table and its positions do not match table rows. Look entries up by their
// type instead.
StateIcons compute_state_icons(const KeycapState& state) {
    const config::SectionList& sections = state.config.sections;
    // The plain chain is the same for every row; its list is built once.
    const controls::SectionChain chain = controls::build_section_chain(sections, state.state_name, false);
    const Vec<ChainBinding> list = collect_chain_bindings(sections, chain);
    const GlyphGroup group = glyph_group(state.state_name);

    StateIcons icons;
    for (std::size_t r = 0; r < GLYPH_INPUT_COUNT; ++r) {
        const GlyphInput& input = GLYPH_INPUTS[r];
        std::optional<KeyCode> key;
        // One matching target is enough for a binding to qualify; choose_binding then picks among
        // the qualifying ones.
        if (KeyAnswer pad = choose_binding(sections, list, [&input](const config::KeyBinding& binding) {
                for (const BindingTarget& t : binding.targets)
                    if (matches(input, t)) return true;
                return false;
            });
            pad.found)
            key = pad.key;
        // The action fallback runs only when no binding plays the pad input itself. The cell's
        // second action is tried only if the first has no key in this state.
        if (!key) {
            for (std::string_view action : GLYPH_ACTIONS[r][static_cast<std::size_t>(group)]) {
                if (action.empty()) break;
                if (KeyAnswer a = find_state_key(state, state.state_name, action); a.found) {
                    key = a.key;
                    break;
                }
            }
        }
        if (!key) continue;
        // The icon is the cap's position added to the base, so position 3 gives KEYCAP_ICON_BASE +
        // 3. set_state_icons subtracts the base again to name the key.
        if (std::optional<std::uint32_t> at = keycap_position(state, *key))
            icons.push_back({input.icon_type, KEYCAP_ICON_BASE + *at});
    }
    return icons;
}

// The icons must have been computed against this state's key_caps: the log step uses each icon
// minus KEYCAP_ICON_BASE as an index into that list.
void set_state_icons(KeycapState& state, const StateIcons& icons) {
    state.state_icons = icons;

    // The icons are already stored here, so returning early for a known state name skips only the
    // log line.
    for (std::string_view logged : state.logged_states)
        if (logged == state.state_name) return;
    state.logged_states.push_back(state.state_name);
    String items;
    for (const StateIcon& icon : state.state_icons) {
        // The question mark stays for an icon type that no input row carries.
        std::string_view name = "?";
        for (const GlyphInput& input : GLYPH_INPUTS)
            if (input.icon_type == icon.type) name = input.name;
        items += ' ';
        items += name;
        items += '=';
        items += config::format_key_name(state.key_caps[icon.icon - KEYCAP_ICON_BASE]).view();
    }
    log_line("keycaps: state {}:{}", state.state_name, items.view());
}

void rebuild_state_icons(KeycapState& state) { set_state_icons(state, compute_state_icons(state)); }

}  // namespace mx::keycaps
