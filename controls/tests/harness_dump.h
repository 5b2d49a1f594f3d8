#pragma once
// The game's input data as the F11 dump reads it, for host tests and
// benchmarks: the mapper's action array (entries of 352 bytes: mappings count
// at + 4, pointer array at + 8, hash at + 0x128), the input context table
// (groups of 16 control bytes and 16 slots of 120 bytes, each slot with two
// counted pointer arrays), mapping objects with their input lists, context
// objects, and a camera look block with its nodes; the player's weapons come
// with the weapon fixture it extends. Objects live in that fixture's arena
// of this process; the table words sit in the harness's fake image.
//
// Header-only, beside the engine harness; one at a time.

#include <cstdint>
#include <cstring>
#include <vector>

#include "controls/diagnostics/state_dump.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/tests/weapon_game.h"
#include "standin/host/fake_image.h"

namespace mx::controls::testing {

class DumpGame : public WeaponGame {
public:
    static constexpr std::size_t ACTION_ENTRY = 352;
    static constexpr std::size_t GROUP = 1936;
    static constexpr std::size_t SLOT = 120;

    struct Input {
        std::uint32_t source = 0;
        std::uint32_t second = 0xF000;
        std::uint8_t m = 0;
    };
    struct Mapping {
        std::uint64_t vtable = 0;  // an absolute address; see vtable()
        std::uint64_t context = 0;
        std::uint16_t ctl = 0;
        std::uint32_t st = 0;
        bool active = false;
        std::vector<Input> inputs = {};
    };

    explicit DumpGame(standin::FakeImage& image) : WeaponGame(image) {}
    ~DumpGame() { MOUSE_EXCHANGE.last_look_object.store(0); }

    std::uint64_t vtable(std::uint32_t rva) const { return base() + rva; }

    // ---- the mapper's action array --------------------------------------
    // `count` entries whose hashes are the table's (0 past its end).
    std::uint64_t set_actions(std::uint32_t count, const std::vector<std::uint32_t>& hashes) {
        actions = alloc(ACTION_ENTRY * count);
        for (std::uint32_t i = 0; i < count && i < hashes.size(); ++i) set_action_hash(i, hashes[i]);
        image().place<std::uint32_t>(MAPPER_ACTION_COUNT_RVA, count);
        image().place<std::uint64_t>(MAPPER_ACTION_ARRAY_RVA, actions);
        return actions;
    }
    std::uint64_t action_entry(std::uint32_t i) const { return actions + ACTION_ENTRY * i; }
    void set_action_hash(std::uint32_t i, std::uint32_t hash) { put(action_entry(i) + 0x128, hash); }
    // The entry lists these mapping pointers.
    void list_by_action(std::uint32_t i, const std::vector<std::uint64_t>& mappings) {
        put<std::uint32_t>(action_entry(i) + 4, static_cast<std::uint32_t>(mappings.size()));
        put(action_entry(i) + 8, pointer_array(mappings));
    }

    // ---- the input context table ----------------------------------------
    // `count` groups, every slot free; the count word's high bits may carry
    // flags the game keeps there.
    std::uint64_t set_groups(std::uint32_t count, std::uint32_t high_bits = 0) {
        groups = alloc(GROUP * count);
        for (std::uint32_t g = 0; g < count; ++g) std::memset(reinterpret_cast<void*>(groups + GROUP * g), 0x80, 16);
        image().place<std::uint32_t>(CONTEXT_TABLE_COUNT_RVA, count | high_bits);
        image().place<std::uint64_t>(CONTEXT_TABLE_GROUPS_RVA, groups);
        return groups;
    }
    std::uint64_t slot(std::uint32_t group, std::uint32_t s) const { return groups + GROUP * group + 16 + SLOT * s; }
    // Slot `s` of the group in use, listing `a` and `b`.
    void use_slot(std::uint32_t group, std::uint32_t s, const std::vector<std::uint64_t>& a,
                  const std::vector<std::uint64_t>& b = {}) {
        put<std::uint8_t>(groups + GROUP * group + s, 0x01);
        put<std::uint32_t>(slot(group, s) + 0x0C, static_cast<std::uint32_t>(a.size()));
        put(slot(group, s) + 0x10, a.empty() ? 0 : pointer_array(a));
        put<std::uint32_t>(slot(group, s) + 0x1C, static_cast<std::uint32_t>(b.size()));
        put(slot(group, s) + 0x20, b.empty() ? 0 : pointer_array(b));
    }

    // ---- objects ------------------------------------------------------------
    std::uint64_t mapping(const Mapping& m) {
        const std::uint64_t at = alloc(80);
        put(at, m.vtable);
        put(at + 0x08, m.context);
        put(at + 0x10, m.inputs.empty() ? 0 : input_list(m.inputs));
        put(at + 0x18, m.ctl);
        put(at + 0x1C, m.st);
        put<std::uint8_t>(at + 0x41, m.active ? 1 : 0);
        return at;
    }
    std::uint64_t input_list(const std::vector<Input>& inputs) {
        const std::uint64_t entries = alloc(12 * inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            put(entries + 12 * i, inputs[i].source);
            put(entries + 12 * i + 4, inputs[i].second);
            put(entries + 12 * i + 8, inputs[i].m);
        }
        const std::uint64_t head = alloc(16);
        put<std::uint32_t>(head + 4, static_cast<std::uint32_t>(inputs.size()));
        put(head + 8, entries);
        return head;
    }
    std::uint64_t context_object(std::uint64_t vtable, std::uint32_t type, std::uint32_t prio1, std::uint32_t prio2) {
        const std::uint64_t at = alloc(0x140);
        put(at, vtable);
        put(at + 0x10, type);
        put(at + 0x130, prio1);
        put(at + 0x134, prio2);
        return at;
    }
    std::uint64_t pointer_array(const std::vector<std::uint64_t>& pointers) {
        const std::uint64_t at = alloc(8 * pointers.size() + 8);
        for (std::size_t i = 0; i < pointers.size(); ++i) put(at + 8 * i, pointers[i]);
        return at;
    }

    // ---- the camera -----------------------------------------------------------
    // A look block the look redirect saw last, with node +0xA0 filled.
    std::uint64_t look_block() {
        const std::uint64_t block = alloc(0x700);
        MOUSE_EXCHANGE.last_look_object.store(block);
        return block;
    }

    std::uint64_t actions = 0;
    std::uint64_t groups = 0;

};

}  // namespace mx::controls::testing
