#pragma once
// The in-memory model of marlinox.ini: what the parser builds once per load
// and the rest of the runtime only reads. A reload builds a new `Config` and
// replaces the old one whole.

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/string.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/config/index_table.h"
#include "controls/config/keys.h"
#include "controls/config/name.h"
#include "controls/config/thin_list.h"

namespace mx::config {

// ---- Binding targets -------------------------------------------------------

enum class TargetKind : std::uint8_t {
    ActionByName = 0,   // action_name, value; the loader resolves it to ActionByIndex
    ActionByIndex = 1,  // action_name, value, action_index
    PadInput = 2,       // pad_kind, pad_value, pad_y
    KeyAlias = 3,       // alias_key
    Layer = 4,          // layer_name
    LevelStep = 5,      // level_step
    Weapon = 6,         // weapon_mode, weapon_slot
};

enum class WeaponMode : std::uint8_t { Slot = 0, Next = 1, Prev = 2 };

// `*level` (and `*inf`) as an action value: the trigger-pressure level at
// the time the target is used.
inline constexpr float LEVEL_VALUE = std::numeric_limits<float>::infinity();

// One thing a key does. The kind says which payload fields carry meaning;
// the others keep their defaults. The window (from_ms, to_ms) is 0, 0 when
// the word had none, and from 0 is a real window (short(0-80):). The fields
// are in the order that packs them into 64 bytes: a file may make tens of
// thousands of targets.
struct BindingTarget {
    TargetKind kind = TargetKind::ActionByName;

    WeaponMode weapon_mode = WeaponMode::Slot;
    std::uint8_t weapon_slot = 0;  // 1 to 9 for Slot

    Name action_name;    // ASCII upper case, without INPUT_
    float value = 1.0f;  // LEVEL_VALUE for *level
    std::uint64_t action_index = 0;

    PadInputKind pad_kind = PadInputKind::Button;
    std::uint32_t pad_value = 0;  // as PadInputRow::value: a button's bit, a stick's x as float bits
    float pad_y = 0.0f;

    Name layer_name;  // ASCII lower case

    float level_step = 0.0f;  // not zero, magnitude at most 1

    std::uint32_t from_ms = 0;
    std::uint32_t to_ms = 0;

    KeyCode alias_key = 0;

    // `short` is a keyword, hence the underscore.
    bool tap = false;
    bool short_ = false;
    bool hold = false;
    bool toggle = false;

    constexpr std::uint32_t pad_bit() const { return pad_value; }
    constexpr float pad_x() const { return std::bit_cast<float>(pad_value); }
};
static_assert(sizeof(BindingTarget) == 64);

// A binding's targets, exactly as many as it has.
using TargetList = ThinList<BindingTarget>;

// A [groups] line; lives only while the file is parsed (references expand
// in place, a Config never holds a group).
struct BindingGroup {
    Name name;  // without the leading "@"
    TargetList targets;
};

// ---- Sections --------------------------------------------------------------

struct KeyBinding {
    KeyCode key = 0;
    // An empty list binds the key to nothing and stops the section chain's
    // search for it here.
    TargetList targets;
};
static_assert(sizeof(KeyBinding) == 12);

// A section's parent, or none. A parent is never an empty text (an empty
// parent part means none), so the empty name stands for none and the
// optional costs nothing beyond the name.
class OptionalName {
public:
    OptionalName() = default;
    OptionalName(std::nullopt_t) {}                        // NOLINT
    OptionalName(Name name) : name_(std::move(name)) {}    // NOLINT; an empty name is none
    OptionalName& operator=(std::nullopt_t) {
        name_ = Name();
        return *this;
    }

    bool has_value() const { return !name_.empty(); }
    explicit operator bool() const { return has_value(); }
    const Name& operator*() const {
        MX_ASSERT(has_value());
        return name_;
    }
    const Name* operator->() const { return &**this; }

private:
    Name name_;
};

struct ConfigSection {
    Name name;  // as written; compared byte for byte
    OptionalName parent;
    ThinList<KeyBinding> bindings;
};
static_assert(sizeof(ConfigSection) == 24);

// The sections in the order of the first header naming each, with an index
// of their names made as the parser adds them: a name is found in one look,
// however many sections the file has. A section keeps its name once added.
class SectionList {
public:
    // Room for this many sections, made before the first is added: the
    // parser counts the headers first, so the list never grows (a list of
    // records being copied over holds both copies at once).
    void reserve(std::size_t sections) {
        list_.reserve(sections);
        index_.reserve(sections);
    }
    // Adds a section whose name no section has yet; its index comes back.
    std::uint32_t push_back(ConfigSection section) {
        const std::uint64_t hash = hash_name(section.name.view());
        return push_back(std::move(section), hash);
    }
    // The same with the name's hash_name already made (by a find for it).
    std::uint32_t push_back(ConfigSection section, std::uint64_t hash) {
        const auto index = static_cast<std::uint32_t>(list_.size());
        list_.push_back(std::move(section));
        index_.insert(hash, index, [&](std::uint32_t i) { return hash_name(list_[i].name.view()); });
        return index;
    }
    // The section named exactly `name`, or none.
    std::optional<std::uint32_t> find(std::string_view name) const { return find(name, hash_name(name)); }
    std::optional<std::uint32_t> find(std::string_view name, std::uint64_t hash) const {
        return index_.find(hash, [&](std::uint32_t i) { return list_[i].name.view() == name; });
    }
    // Gives back the room of a reservation far larger than the sections
    // made (a file that reopens a few sections on every other line).
    void shrink_to_fit() {
        if (list_.capacity() <= 2 * list_.size() + 16) return;
        Vec<ConfigSection> exact;
        exact.reserve(list_.size());
        for (ConfigSection& section : list_) exact.push_back(std::move(section));
        list_ = std::move(exact);
        index_ = IndexTable();
        index_.reserve(list_.size());
        for (std::uint32_t i = 0; i < list_.size(); ++i)
            index_.insert(hash_name(list_[i].name.view()), i,
                          [&](std::uint32_t at) { return hash_name(list_[at].name.view()); });
    }

    std::size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    ConfigSection& operator[](std::size_t i) { return list_[i]; }
    const ConfigSection& operator[](std::size_t i) const { return list_[i]; }
    const ConfigSection& back() const { return list_.back(); }
    ConfigSection* begin() { return list_.begin(); }
    ConfigSection* end() { return list_.end(); }
    const ConfigSection* begin() const { return list_.begin(); }
    const ConfigSection* end() const { return list_.end(); }
    std::span<const ConfigSection> span() const { return list_.span(); }
    operator std::span<const ConfigSection>() const { return list_.span(); }

private:
    Vec<ConfigSection> list_;
    IndexTable index_;  // name -> list_
};

// ---- Records the options fill ----------------------------------------------

// A key that reaches the game through its own keyboard device.
struct NativeBinding {
    Name action;  // upper case, without INPUT_
    KeyCode key = 0;
};

struct SourceRebind {
    Name action;
    std::uint32_t source = 0;
};

struct RebindCopy {
    Name action;
    Name other;
};

// Which section a game vehicle class uses (possibly empty).
struct VehicleKindSection {
    std::uint8_t kind = 0;
    String section;
};

// The kind.<n> entries, one a kind, in the order of the lines that set each
// last. Setting a kind moves its entry to the end by relinking it: a file
// can write a hundred thousand kind lines, and a list that shifted its
// entries along would move up to 255 of them for each.
class VehicleKindList {
public:
    // The entry of `kind`, made when there is none, takes `section` and
    // goes to the end.
    void set(std::uint8_t kind, std::string_view section) {
        std::uint16_t at = at_[kind];
        if (at == NONE) {
            at = static_cast<std::uint16_t>(nodes_.size() + 1);
            nodes_.push_back(Node{VehicleKindSection{kind, String()}, NONE, NONE});
            at_[kind] = at;
        } else if (at != tail_) {
            unlink(at);
        }
        Node& node = nodes_[at - 1];
        node.entry.section.clear();  // keeps its room: a line of the same kind again allocates nothing
        node.entry.section.append(section);
        if (at != tail_) {
            node.prev = tail_;
            node.next = NONE;
            if (tail_ != NONE) nodes_[tail_ - 1].next = at;
            tail_ = at;
            if (head_ == NONE) head_ = at;
        }
    }

    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }

    class Iterator {
    public:
        const VehicleKindSection& operator*() const { return list_->nodes_[at_ - 1].entry; }
        const VehicleKindSection* operator->() const { return &**this; }
        Iterator& operator++() {
            at_ = list_->nodes_[at_ - 1].next;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        friend class VehicleKindList;
        Iterator(const VehicleKindList* list, std::uint16_t at) : list_(list), at_(at) {}
        const VehicleKindList* list_;
        std::uint16_t at_;
    };
    Iterator begin() const { return Iterator(this, head_); }
    Iterator end() const { return Iterator(this, NONE); }

private:
    // Places are a node's index plus one; 0 is none.
    static constexpr std::uint16_t NONE = 0;
    struct Node {
        VehicleKindSection entry;
        std::uint16_t prev;
        std::uint16_t next;
    };

    void unlink(std::uint16_t at) {
        Node& node = nodes_[at - 1];
        if (node.prev != NONE) nodes_[node.prev - 1].next = node.next;
        else head_ = node.next;
        if (node.next != NONE) nodes_[node.next - 1].prev = node.prev;
        else tail_ = node.prev;
    }

    Vec<Node> nodes_;               // in the order each kind was first set
    std::uint16_t at_[256] = {};    // per kind, its node's place
    std::uint16_t head_ = NONE, tail_ = NONE;
};

// ---- [options] and [mouse] -------------------------------------------------

enum class HostPadMode : std::uint8_t { Ignore = 0, Keep = 1, Auto = 2 };

enum class AutoCenterMode : std::uint8_t { On = 0, Off = 1, Auto = 2 };

enum class CameraMode : std::uint8_t { Native = 0, Direct = 1, Look = 2, Off = 3 };

inline constexpr KeyCode LALT_KEY = 0xA4;

struct ConfigOptions {
    std::uint64_t tap_ms = 120;
    std::uint64_t hold_ms = 220;
    std::uint64_t wheel_ms = 120;
    std::uint64_t wheel_gap_ms = 130;
    std::optional<KeyCode> aim_key;
    std::optional<KeyCode> pressure_key = LALT_KEY;
    float pressure_counts = 500.0f;
    float map_pan_speed = 600.0f;
    float map_cursor_speed = 1.0f;
    std::uint32_t map_click_slop = 30;
    bool log_reads = false;
    bool pressure_note = true;
    bool quarn = false;
    bool write_watch = false;
    bool map_drag_invert = false;
    bool map_wheel_invert = false;
    HostPadMode host_pad = HostPadMode::Auto;
};

struct MouseSettings {
    float sensitivity = 1.0f;
    float aim_sensitivity = 0.7f;
    float vehicle_sensitivity = 1.0f;
    float wheel_sensitivity = 1.0f;
    float vertical_sensitivity = 1.0f;
    float menu_pointer_speed = 1.0f;
    float phone_navigation_sensitivity = 0.0f;
    AutoCenterMode vehicle_auto_center = AutoCenterMode::Off;
    CameraMode camera = CameraMode::Native;
    bool invert_y = false;
    bool zoom_scale = true;
    bool no_coast = false;
    bool menu_hover = true;
    bool menu_click_on_item = true;
    bool menu_cursor = true;
    bool confine_cursor = true;
};

// ---- The whole file ----------------------------------------------------------

struct Config {
    SectionList sections;
    Vec<Name> pressure_actions;
    Vec<Name> write_actions;
    Vec<SourceRebind> rebinds;
    Vec<RebindCopy> rebind_copies;
    Vec<Name> native_actions;
    Vec<NativeBinding> native_bindings;  // [native] lines and the keybind option
    VehicleKindList vehicle_kinds;
    // One action name each, for the developer diagnostics.
    std::optional<String> snap_action;
    std::optional<String> caller_action;
    std::optional<String> watch_action;
    std::optional<String> scan_action;
    std::optional<String> memscan_action;
    MouseSettings mouse;
    ConfigOptions options;
};

}  // namespace mx::config
