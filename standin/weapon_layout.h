#pragma once
// The player's weapons laid out as the game keeps them, for the stand-ins (the
// host tests' fake image, the Wine stand-in game's room): the local player
// and its entity-component store, the equipped-weapons block and the
// inventory's hash table with items, definitions, hold-slot lists, weapon
// objects and their info, built from a short list of carried items. The
// objects go wherever the caller's allocator puts them (zero-filled memory of
// this process); only the game's own words sit at the supported build's RVAs.
// Written down here on its own, so the stand-ins never take a value from the
// runtime they test.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace mx::standin {

inline constexpr std::uint32_t GAME_LOCAL_PLAYER = 0xAB56E38;
inline constexpr std::uint32_t GAME_COMPONENT_SLOTS = 0xABBEED8;
inline constexpr std::uint32_t GAME_COMPONENT_ROW_WIDTH = 0xABBEECC;
inline constexpr std::uint32_t GAME_COMPONENT_ARRAYS = 0xABBEEE8;
inline constexpr std::uint32_t GAME_EQUIPPED_WEAPONS_ID = 0x19;
inline constexpr std::uint32_t GAME_INVENTORY_ID = 0x26;
// The equip function and the three sites where the game calls it for the
// player's own weapon changes.
inline constexpr std::uint32_t GAME_EQUIP = 0x5332F0;
inline constexpr std::uint32_t GAME_EQUIP_SITES[] = {0x532BBD, 0xA4AB54, 0x1463C01};

// The player's row in the slot table, and the table's width.
inline constexpr std::uint32_t GAME_PLAYER_INDEX = 5;
inline constexpr std::uint32_t GAME_ROW_WIDTH = 0x30;

struct GameWeaponKey {
    std::uint64_t key0 = 0;
    std::uint64_t key1 = 0;
    bool operator==(const GameWeaponKey&) const = default;
};

struct CarriedItem {
    std::uint32_t hash = 0;
    std::vector<std::uint32_t> hold_slots = {};  // first list; a second goes in hold_slots_2
    std::uint8_t flag = 0;                       // the firearm bit
    std::uint32_t linked = 0;                    // the ammunition's hash
    bool equipped = true;
    std::uint64_t key0 = 0;  // 0: made from the item's index
    std::uint64_t key1 = 0;
    int same_object_as = -1;                // share the weapon object of an earlier item
    bool hold_list_through_object = false;  // L is 0; the list hangs at R + 0x100
    std::vector<std::uint32_t> hold_slots_2 = {};
};

class WeaponLayout {
public:
    // Hands out zero-filled, 16-byte aligned memory of this process.
    using Alloc = std::function<std::uint64_t(std::size_t)>;

    template <class T>
    static void put(std::uint64_t address, T value) {
        std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
    }
    template <class T>
    static T get(std::uint64_t address) {
        T value;
        std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
        return value;
    }

    // Lays out the player carrying `items` in `groups` inventory groups.
    // `Image` has place<T>(rva, value); `player` is the player's object when
    // the image has one already (0: a new one).
    template <class Image>
    void build(Image& image, Alloc alloc, const std::vector<CarriedItem>& items, std::uint32_t groups = 4,
               std::uint64_t existing_player = 0) {
        alloc_ = std::move(alloc);
        item_keys.clear();
        player = existing_player != 0 ? existing_player : alloc_(0xA0);
        image.template place<std::uint64_t>(GAME_LOCAL_PLAYER, player);
        put<std::uint32_t>(player + 0x9C, 0x60000 | GAME_PLAYER_INDEX);
        const std::size_t table = (GAME_PLAYER_INDEX + 2) * GAME_ROW_WIDTH * 2;
        slot_table = alloc_(table);
        std::memset(reinterpret_cast<void*>(slot_table), 0xFF, table);
        image.template place<std::uint64_t>(GAME_COMPONENT_SLOTS, slot_table);
        image.template place<std::uint32_t>(GAME_COMPONENT_ROW_WIDTH, GAME_ROW_WIDTH);
        arrays = alloc_((GAME_ROW_WIDTH + 1) * 16);
        image.template place<std::uint64_t>(GAME_COMPONENT_ARRAYS, arrays);
        equipped_component = add_component(GAME_EQUIPPED_WEAPONS_ID, 1);
        inventory_component = add_component(GAME_INVENTORY_ID, 2);

        equipped_block = alloc_(0x88 + 240);
        put(equipped_component + 0x10, equipped_block);
        const std::uint64_t a = alloc_(0x20);
        put(inventory_component + 0x18, a);
        header = alloc_(0x70);
        put(a + 0x10, header);
        put<std::uint32_t>(header + 0x60, groups);
        groups_at = alloc_(std::size_t{groups} * 400);
        std::memset(reinterpret_cast<void*>(groups_at), 0x80, std::size_t{groups} * 400);
        put(header + 0x68, groups_at);

        int equipped_count = 1;  // entry 0, the hand, starts empty
        std::vector<std::uint64_t> objects;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const CarriedItem& it = items[i];
            const GameWeaponKey key{it.key0 ? it.key0 : 0x1000 + i, it.key1 ? it.key1 : 0x2000 + i};
            item_keys.push_back(key);
            const std::uint64_t r = it.same_object_as >= 0 ? objects[it.same_object_as] : weapon_object(it, i);
            objects.push_back(r);
            const std::uint64_t l = alloc_(0x38);
            put(l + 0x28, hold_list(it.hold_slots));
            if (!it.hold_slots_2.empty()) put(l + 0x30, hold_list(it.hold_slots_2));
            const std::uint64_t d = alloc_(0x38);
            put(d + 0x28, r);
            if (it.hold_list_through_object)
                put(r + 0x100, l);
            else
                put(d + 0x30, l);
            const std::uint64_t item = alloc_(0x80);
            put(item + 0x78, d);
            place_entry(i, key, item);
            if (it.equipped && equipped_count < 6) set_equipped(equipped_count++, key);
        }
    }

    // Entry `i` of the equipped block names `key` (entry 0 is the one in hand).
    void set_equipped(int i, GameWeaponKey key) {
        const std::uint64_t pair = alloc_(16);
        put(pair, key.key0);
        put(pair + 8, key.key1);
        set_equipped_pointer(i, pair);
    }
    void set_equipped_pointer(int i, std::uint64_t p) { put(entry_at(i), p); }
    std::uint64_t entry_pointer(int i) const { return get<std::uint64_t>(entry_at(i)); }

    // As the game's equip does: the entry naming `key` and the hand swap
    // (unarmed, (0, 0), empties the hand into a free entry).
    void take_in_hand(GameWeaponKey key) {
        for (int i = 1; i < 6; ++i) {
            const std::uint64_t p = entry_pointer(i);
            const bool names = p != 0 && get<GameWeaponKey>(p) == key;
            if (names || (key == GameWeaponKey{} && p == 0)) {
                const std::uint64_t hand = entry_pointer(0);
                set_equipped_pointer(0, p);
                set_equipped_pointer(i, hand);
                return;
            }
        }
    }
    // The pair in hand, (0, 0) when unarmed.
    GameWeaponKey in_hand() const {
        const std::uint64_t p = entry_pointer(0);
        return p == 0 ? GameWeaponKey{} : get<GameWeaponKey>(p);
    }

    std::uint64_t player = 0, slot_table = 0, arrays = 0, equipped_component = 0, inventory_component = 0;
    std::uint64_t equipped_block = 0, header = 0, groups_at = 0;
    std::vector<GameWeaponKey> item_keys;  // of the items, in list order

private:
    std::uint64_t entry_at(int i) const { return equipped_block + 0x88 + 8 + 40 * static_cast<std::uint64_t>(i); }

    std::uint64_t add_component(std::uint64_t id, std::uint16_t slot) {
        constexpr std::uint64_t SIZE = 0x40;
        const std::uint64_t array = alloc_(SIZE * 4);
        put(arrays + id * 16, array);
        put<std::uint64_t>(arrays + id * 16 + 8, SIZE);
        put<std::uint16_t>(slot_table + (GAME_PLAYER_INDEX * GAME_ROW_WIDTH + id) * 2, slot);
        return array + slot * SIZE;
    }
    std::uint64_t weapon_object(const CarriedItem& it, std::size_t i) {
        const std::uint64_t r = alloc_(0x108);
        const std::uint64_t info = alloc_(0x368);
        put(r + 0x10, info);
        put<std::uint64_t>(r + 0x40, 0xD0 + i);
        put<std::uint32_t>(info + 0x20, it.hash);
        put<std::uint8_t>(info + 0x364, it.flag ? 2 : 0);
        if (it.linked) {
            const std::uint64_t p1 = alloc_(8), p2 = alloc_(0x30), p3 = alloc_(0x24);
            put<std::uint16_t>(info + 0x118, 1);
            put(info + 0x110, p1);
            put(p1, p2);
            put(p2 + 0x28, p3);
            put<std::uint32_t>(p3 + 0x20, it.linked);
        }
        return r;
    }
    std::uint64_t hold_list(const std::vector<std::uint32_t>& values) {
        const std::uint64_t v = alloc_(0x18), w = alloc_(0x20), array = alloc_(4 * values.size() + 4);
        put(v + 0x10, w);
        put<std::uint32_t>(w + 0x14, static_cast<std::uint32_t>(values.size()));
        put(w + 0x18, array);
        for (std::size_t i = 0; i < values.size(); ++i) put<std::uint32_t>(array + 4 * i, values[i]);
        return v;
    }
    // Items spread over the groups: item i in group i % count, entry i / count.
    void place_entry(std::size_t i, GameWeaponKey key, std::uint64_t item) {
        const std::uint32_t count = get<std::uint32_t>(header + 0x60);
        const std::uint64_t group = groups_at + (i % count) * 400;
        const std::uint64_t e = i / count;
        put<std::uint8_t>(group + e, 0x11);
        put(group + 16 + e * 24, key.key0);
        put(group + 16 + e * 24 + 8, key.key1);
        put(group + 16 + e * 24 + 16, item);
    }

    Alloc alloc_;
};

}  // namespace mx::standin
