/*
 * Builds a text snapshot of the game's input mappings, the camera's look block and the player's
 * weapons. build_dump calls one builder per section, and each appends finished lines to the same
 * list, so the order of the calls is the order of the text. The mappings take the longest path:
 * pointers are gathered from two game structures, sorted and made unique, turned into lines,
 * sorted by context and counted into rows that steer the output. Counts and pointers read here are
 * checked against limits before they are followed, so an unreadable part shortens the dump and
 * does not end it.
 */
#include "controls/diagnostics/state_dump.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/format.h"
#include "controls/config/keys.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/game/player_components.h"
#include "controls/modes/weapon_inventory.h"
#include "host/game/game_memory.h"

namespace mx::controls {

namespace {

constexpr std::uint32_t CONTEXT_GROUP_MASK = 0x0FFFFFFF;
constexpr std::uint32_t CONTEXT_GROUP_LIMIT = 4095;
// 16 state bytes and 16 slots of 120 bytes: 16 + 1920 = 1936. The three sizes must change
// together.
constexpr std::size_t CONTEXT_GROUP_BYTES = 1936;
constexpr std::size_t CONTEXT_SLOTS = 16;
constexpr std::size_t CONTEXT_SLOT_BYTES = 120;
constexpr std::uint32_t CONTEXT_POINTER_LIMIT = 256;

// 72 is 0x48, which takes in the active byte at 0x41, the furthest field read from a mapping.
constexpr std::size_t MAPPING_BYTES = 72;
constexpr std::uint32_t INPUT_LIST_LIMIT = 32;
constexpr std::uint32_t NO_SOURCE = 0xF000;

// 192 MiB: an address less than this far above game_base counts as inside the image.
constexpr std::uint64_t IMAGE_SPAN = 0xC000000;
constexpr std::size_t LOOK_BLOCK_BYTES = 0x700;
// Offsets into the look block. A node is read up to its offset 0x40, so the last one ends at
// 0x6B0, within the 0x700 bytes of the block.
constexpr std::uint32_t CAMERA_NODES[12] = {0xA0,  0x140, 0x1C0, 0x240, 0x2C0, 0x340,
                                            0x3D0, 0x450, 0x4D0, 0x550, 0x5F0, 0x670};

bool plausible(std::uint64_t address) { return plausible_game_pointer(address, 4); }

template <class T>
T field(const std::uint8_t* bytes, std::size_t offset) {
    // Copied bytewise because the offset need not be aligned for T. Nothing is checked here: the
    // caller must make sure that offset plus the size of T lies within the buffer.
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

bool in_image(std::uint64_t address, std::uint64_t game_base) {
    return address >= game_base && address - game_base < IMAGE_SPAN;
}

// "game+" and the offset for an address inside the image, else the address.
String image_address(std::uint64_t address, std::uint64_t game_base) {
    return in_image(address, game_base) ? format("game+{:#x}", address - game_base) : format("{:#x}", address);
}

// The controls' table by hash, for the first position of a hash without a
// walk of the whole table per mapping; the names made in one walk of the
// action table text when the first is asked.
class ActionNames {
public:
    explicit ActionNames(std::span<const config::ActionHash> table) {
        by_hash_.reserve(table.size());
        for (std::size_t i = 0; i < table.size(); ++i) by_hash_.push_back({table[i], static_cast<std::uint32_t>(i)});
        // Equal hashes are put in table order, so that lower_bound lands on the first of them. For
        // the hashes A, B, A the entries become A at 0, A at 2, B at 1, and a search for A gives
        // position 0.
        std::sort(by_hash_.begin(), by_hash_.end(), [](const Entry& a, const Entry& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
        });
    }

    // The action's name, or the hash in hexadecimal when no action has it.
    void append_name(String& out, config::ActionHash hash) {
        const Entry* at = std::lower_bound(by_hash_.begin(), by_hash_.end(), hash,
                                           [](const Entry& e, config::ActionHash h) { return e.hash < h; });
        if (at == by_hash_.end() || at->hash != hash) {
            format_append(out, "{:#010x}", hash);
            return;
        }
        // The table may have more positions than there are named actions. Those past the end are
        // looked up singly, so names_ is indexed only below ACTION_COUNT.
        if (at->index >= config::ACTION_COUNT) {
            out.append(config::lookup_action_name(static_cast<config::ActionIndex>(at->index)).view());
            return;
        }
        // Made at the first match and kept for the life of this object, so later mappings cost
        // only the search by hash.
        if (names_.empty()) names_ = config::lookup_action_names();
        out.append(names_[at->index].view());
    }

private:
    struct Entry {
        config::ActionHash hash;
        std::uint32_t index;
    };
    Vec<Entry> by_hash_;
    Vec<String> names_;  // every action's, made at the first name asked
};

void collect_action_mappings(const MapperActionArray& actions, Vec<std::uint64_t>& pointers) {
    for (std::uint32_t i = 0; i < actions.count; ++i) {
        std::uint8_t head[16];
        if (!read_game_memory(actions.entry(i), head, sizeof head)) continue;
        const auto n = field<std::uint32_t>(head, ACTION_ENTRY_MAPPING_COUNT);
        const auto array = field<std::uint64_t>(head, ACTION_ENTRY_MAPPING_ARRAY);
        // An entry with no mappings, a count over the limit or an implausible array is passed
        // over, and the walk goes on with the next action.
        if (n < 1 || n > ACTION_ENTRY_MAPPING_LIMIT || !plausible(array)) continue;
        // A failed read adds 0 here. That needs no test of its own, because collect_mappings puts
        // every pointer through plausible().
        for (std::uint32_t k = 0; k < n; ++k) pointers.push_back(read_or_zero<std::uint64_t>(array + 8 * k));
    }
}

void collect_context_mappings(std::uint64_t game_base, Vec<std::uint64_t>& pointers) {
    // Only the low 28 bits are the count: 0x80000010 gives 16 groups.
    const std::uint32_t groups = read_or_zero<std::uint32_t>(game_base + CONTEXT_TABLE_COUNT_RVA) & CONTEXT_GROUP_MASK;
    const auto address = read_or_zero<std::uint64_t>(game_base + CONTEXT_TABLE_GROUPS_RVA);
    if (groups < 1 || groups > CONTEXT_GROUP_LIMIT || !plausible(address)) return;
    Vec<std::uint8_t> table;
    // At the limit of 4095 groups this is 7,927,920 bytes. The table is read in one piece, so if
    // that fails no context mappings are added, while those found by action remain.
    table.resize(groups * CONTEXT_GROUP_BYTES);
    if (!read_game_memory(address, table.data(), table.size())) return;
    Vec<std::uint64_t> list;
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint8_t* group = table.data() + g * CONTEXT_GROUP_BYTES;
        for (std::size_t s = 0; s < CONTEXT_SLOTS; ++s) {
            if (static_cast<std::int8_t>(group[s]) < 0) continue;  // a free slot
            // The slots come after the 16 state bytes: slot 2 starts at 16 + 2 * 120 = 256 in its
            // group.
            const std::uint8_t* slot = group + CONTEXT_SLOTS + s * CONTEXT_SLOT_BYTES;
            // A slot has two pointer lists, with their counts at 0x0C and 0x1C and the array's
            // address 4 bytes after each count. If one list is bad the other is still taken.
            for (std::size_t at : {std::size_t{0x0C}, std::size_t{0x1C}}) {
                const auto n = field<std::uint32_t>(slot, at);
                const auto array = field<std::uint64_t>(slot, at + 4);
                if (n < 1 || n > CONTEXT_POINTER_LIMIT || !plausible(array)) continue;
                list.resize(n);
                if (!read_game_memory(array, list.data(), 8 * n)) continue;
                for (std::uint64_t p : list) pointers.push_back(p);
            }
        }
    }
}

// Every mapping the game holds, by its action and by its context's slots:
// once each, ascending, plausible only.
Vec<std::uint64_t> collect_mappings(std::uint64_t game_base, const MapperActionArray& actions) {
    Vec<std::uint64_t> pointers;
    // The two sources are independent: without a valid action array the context table is still
    // walked. A mapping can be found through both, which is why duplicates are removed below.
    if (actions.valid()) collect_action_mappings(actions, pointers);
    collect_context_mappings(game_base, pointers);
    std::sort(pointers.begin(), pointers.end());
    // Packs the list in place; kept never passes i, so no unread pointer is overwritten. Comparing
    // with the last kept pointer is enough only because the list is sorted: A, A, B becomes A, B.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pointers.size(); ++i) {
        if (!plausible(pointers[i]) || (kept != 0 && pointers[kept - 1] == pointers[i])) continue;
        pointers[kept++] = pointers[i];
    }
    pointers.resize(kept);
    return pointers;
}

std::string_view mapping_kind(std::uint64_t vtable, std::uint64_t game_base) {
    if (vtable < game_base) return "other";
    // The kind is told by the vtable's offset from game_base, so it does not depend on where the
    // game is loaded.
    switch (vtable - game_base) {
        case PLAIN_MAPPING_VTABLE_RVA: return "plain";
        case STEPS_MAPPING_VTABLE_RVA: return "steps";
        case THRESHOLD_MAPPING_VTABLE_RVA: return "thresh";
        default: return "other";
    }
}

void append_inputs(String& out, std::uint64_t list) {
    if (!plausible(list)) return;
    std::uint8_t head[16];
    if (!read_game_memory(list, head, sizeof head)) return;
    // The list's head holds the count at 4 and the entries' address at 8. If a check fails nothing
    // is appended, and the mapping's line ends after its colon.
    const auto n = field<std::uint32_t>(head, 4);
    const auto entries = field<std::uint64_t>(head, 8);
    if (n < 1 || n > INPUT_LIST_LIMIT || !plausible(entries)) return;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Entries are 12 bytes apart: a source, a second source at 4 and one byte at 8. Source
        // 0x1005 with second 0xF000 and byte 1 prints as pad:0x5 m1.
        const std::uint64_t e = entries + 12 * i;
        const auto source = read_or_zero<std::uint32_t>(e);
        const auto second = read_or_zero<std::uint32_t>(e + 4);
        const auto m = read_or_zero<std::uint8_t>(e + 8);
        if (i != 0) out.append(", ");
        out.append(format_input_source(source).view());
        if (second != NO_SOURCE) {
            out.push_back('+');
            out.append(format_input_source(second).view());
        }
        format_append(out, " m{}", m);
    }
}

struct MappingLine {
    std::uint64_t context;
    bool active;
    String text;
};

bool by_context_then_line(const MappingLine& a, const MappingLine& b) {
    // Context must stay the first key, since add_mappings_section groups neighbouring lines by it
    // and searches by it. Within a context active mappings come first, then the text decides,
    // which begins with the action's name.
    if (a.context != b.context) return a.context < b.context;
    if (a.active != b.active) return a.active;
    return a.text.view() < b.text.view();
}

void add_mappings_section(Vec<String>& lines, std::uint64_t game_base, std::span<const config::ActionHash> hashes) {
    const MapperActionArray actions = MapperActionArray::read(game_base);
    const Vec<std::uint64_t> pointers = collect_mappings(game_base, actions);
    ActionNames names(hashes);

    Vec<MappingLine> mappings;
    mappings.reserve(pointers.size());
    String name;
    for (std::uint64_t pointer : pointers) {
        std::uint8_t m[MAPPING_BYTES];
        if (!read_game_memory(pointer, m, sizeof m)) continue;
        const auto ctl = field<std::uint16_t>(m, 0x18);
        const auto st = field<std::uint32_t>(m, 0x1C);
        const bool active = m[0x41] == 1;
        // ctl is an index into the action array. If the array is not valid, ctl is out of range or
        // the read fails, the hash is 0 and the name column shows 0x00000000, unless the table
        // itself has a hash of 0.
        const config::ActionHash hash =
            actions.valid() && ctl < actions.count ? read_or_zero<std::uint32_t>(actions.entry(ctl) + ACTION_ENTRY_HASH)
                                                   : 0;
        name.clear();
        names.append_name(name, hash);
        String text;
        format_append(text, "{:<36} ctl {:#05x} {:<6} {} st {} : ", name.view(), ctl,
                      mapping_kind(field<std::uint64_t>(m, 0), game_base), active ? "ACTIVE" : "off   ", st);
        append_inputs(text, field<std::uint64_t>(m, 0x10));
        mappings.push_back({field<std::uint64_t>(m, 0x08), active, std::move(text)});
    }
    std::sort(mappings.begin(), mappings.end(), by_context_then_line);

    Vec<ContextRow> rows;
    for (const MappingLine& m : mappings) {
        // A change of context starts a new row. This gives one row per context only because the
        // lines are already sorted by context.
        if (rows.empty() || rows.back().context != m.context) rows.push_back({m.context, 0, 0});
        rows.back().active += m.active ? 1 : 0;
        rows.back().total += 1;
    }
    // From here on the rows are ordered by active count and no longer follow the order of
    // mappings, so each row has to search for its lines.
    sort_context_rows(rows);

    lines.push_back(format("\n== MAPPINGS by input context ({} contexts; mapper at game+{:#x})", rows.size(),
                           INPUT_MAPPER_RVA));
    for (const ContextRow& row : rows) {
        String description;
        // A context whose address is not plausible gets an empty description, but its mappings are
        // listed all the same.
        if (plausible(row.context))
            format_append(description, "vt {} type {:#x} prio {:#x}/{:#x}",
                          image_address(read_or_zero<std::uint64_t>(row.context), game_base).view(),
                          read_or_zero<std::uint32_t>(row.context + 0x10),
                          read_or_zero<std::uint32_t>(row.context + 0x130),
                          read_or_zero<std::uint32_t>(row.context + 0x134));
        lines.push_back(format("\n-- context {:#x} {}: {} active of {}", row.context, description.view(), row.active,
                               row.total));
        // Finds the first line of this context. total was counted from these same sorted lines, so
        // first + row.total is exactly where the next context starts.
        const MappingLine* first = std::lower_bound(
            mappings.begin(), mappings.end(), row.context,
            [](const MappingLine& m, std::uint64_t context) { return m.context < context; });
        for (const MappingLine* m = first; m != first + row.total; ++m) {
            String line("   ");
            line.append(m->text.view());
            lines.push_back(std::move(line));
        }
    }
}

void add_camera_section(Vec<String>& lines, std::uint64_t game_base) {
    // Loaded once, so the heading, the rows and the nodes all speak of the same block even if
    // another address is stored meanwhile.
    const std::uint64_t block = MOUSE_EXCHANGE.last_look_object.load(std::memory_order_relaxed);
    lines.push_back(format("\n== CAMERA look block {:#x} (last filled by the look function; 0x700 bytes)", block));
    if (!plausible(block)) {
        lines.push_back("  none yet (move the mouse in play first)");
        return;
    }
    dump_memory_rows(lines, block, LOOK_BLOCK_BYTES);
    for (std::uint32_t offset : CAMERA_NODES) {
        const std::uint64_t node = block + offset;
        const auto vtable = read_or_zero<std::uint64_t>(node);
        const auto inputs = read_or_zero<std::uint32_t>(node + 0x0C);
        const auto core = read_or_zero<std::uint64_t>(node + 0x38);
        String suffix;
        // core is followed only if it is plausible, and its vtable is shown only if it lies in the
        // image. Otherwise the bare value of core stands alone.
        if (plausible(core)) {
            const auto core_vtable = read_or_zero<std::uint64_t>(core);
            if (in_image(core_vtable, game_base))
                format_append(suffix, " (vt {})", image_address(core_vtable, game_base).view());
        }
        lines.push_back(format("  node +{:#x}: vt {} inputs {} core {:#x}{}", offset, image_address(vtable, game_base).view(),
                               inputs, core, suffix.view()));
    }
}

void add_weapons_section(Vec<String>& lines, const WeaponsGroup& weapons_g, std::uint64_t game_base) {
    lines.push_back("== WEAPONS: right-hand items in the inventory (ECS 0x26)");
    // These lines come from a scan made now, while the lines per key further down show what
    // weapons_g holds, so the dump lets the two be compared.
    const Vec<WeaponRecord> records = scan_weapon_inventory(game_base).records;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const WeaponRecord& r = records[i];
        String slots("[");
        // The count is held to the array's size because the record may state more slots than
        // hold_slots has room for.
        const std::uint64_t n = std::min<std::uint64_t>(r.hold_slot_count, std::size(r.hold_slots));
        for (std::uint64_t k = 0; k < n; ++k) {
            if (k != 0) slots.append(", ");
            format_append(slots, "{}", r.hold_slots[k]);
        }
        slots.push_back(']');
        lines.push_back(format("  [{}] key {} weapon {:08x} ammo {:08x} firearm {} slots {} def40 {:#x} guid {:016x}:{:016x}",
                               i, r.category, r.name_hash, r.linked_hash, r.special_flag != 0 ? "true" : "false",
                               slots.view(), r.def40, r.key0, r.key1));
    }
    const WeaponSlots& weapons = weapons_g.weapons;
    lines.push_back(format("  in hand: key {}", weapons.current_slot));
    for (std::size_t s = 0; s < WEAPON_SLOT_COUNT; ++s) {
        if (weapons.slots[s].empty()) continue;
        // Slots are labelled from 2 upwards, so slot 0 appears as key 2. Empty slots get no line.
        String line = format("  key {} (cursor {}):", s + 2, weapons.selection[s]);
        for (const WeaponRecord& r : weapons.slots[s]) format_append(line, " {:08x}", r.name_hash);
        lines.push_back(std::move(line));
    }
}

void add_equipped_section(Vec<String>& lines, std::uint64_t game_base) {
    const std::optional<std::uint64_t> block = find_player_component(game_base, EQUIPPED_WEAPONS_COMPONENT);
    // Without the component the whole section is left out, heading included.
    if (!block) return;
    lines.push_back(format("== equipped weapons (ECS 0x19) at {:#x}", *block));
    dump_memory_rows(lines, *block, EQUIPPED_WEAPONS_BYTES);
}

}  // namespace

Vec<String> build_dump(const WeaponsGroup& weapons_g, std::uint64_t game_base, std::string_view state_line,
                       std::span<const config::ActionHash> action_hashes) {
    Vec<String> lines;
    lines.push_back(String(state_line));
    add_mappings_section(lines, game_base, action_hashes);
    add_camera_section(lines, game_base);
    add_weapons_section(lines, weapons_g, game_base);
    add_equipped_section(lines, game_base);
    return lines;
}

void dump_memory_rows(Vec<String>& lines, std::uint64_t address, std::size_t size) {
    Vec<std::uint8_t> bytes;
    bytes.resize(size);
    // One read covers the whole range, so if it fails a single note stands in place of all the
    // rows.
    if (!read_game_memory(address, bytes.data(), size)) {
        lines.push_back("  (not readable)");
        return;
    }
    // 0x700 bytes give 112 rows. The last row may be short: a size of 20 gives one row of 16 bytes
    // and one of 4.
    for (std::size_t row = 0; row < size; row += 16) {
        const std::size_t n = std::min<std::size_t>(16, size - row);
        String line = format("  +{:03x}:", row);
        for (std::size_t i = 0; i < n; ++i) format_append(line, " {:02x}", bytes[row + i]);
        line.append("  ");
        for (std::size_t g = 0; g + 4 <= n; g += 4) {
            const auto value = field<float>(bytes.data(), row + g);
            const float magnitude = std::fabs(value);
            // Shows a value only if it is 0 or of a size likely for a real float. The bytes 00 00
            // 80 3f show as 1, while a small integer such as 5 would be about 7e-45 and gets a
            // dash. The dash is padded to the same 12 characters as a number, which keeps the
            // columns in line.
            if (std::isfinite(value) && (value == 0.0f || (magnitude > 0.000001f && magnitude < 10000000.0f)))
                format_append(line, " {:>11.4}", value);
            else
                line.append("           -");
        }
        lines.push_back(std::move(line));
    }
}

String format_input_source(std::uint32_t code) {
    if (code == NO_SOURCE) return "-";
    // Codes below 256 are key codes; above that the part over the low byte picks the device.
    // 0x1005 gives pad:0x5, 0x3002 gives kbm:0x2, and 0x2001 fits neither and stays 0x2001.
    if (code < 256) return config::format_key_name(static_cast<config::KeyCode>(code));
    if (code >> 8 == 0x10) return format("pad:{:#x}", code & 0xFF);
    if (code >> 8 == 0x30) return format("kbm:{:#x}", code & 0xFF);
    return format("{:#x}", code);
}

void sort_context_rows(std::span<ContextRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const ContextRow& a, const ContextRow& b) {
        // The most active contexts come first. Equal counts fall back to the context's address,
        // because std::sort does not keep the order of equal rows.
        return a.active != b.active ? a.active > b.active : a.context < b.context;
    });
}

}  // namespace mx::controls
