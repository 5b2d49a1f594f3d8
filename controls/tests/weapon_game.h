#pragma once
// The player's weapons laid out as the game keeps them, for host tests and
// benchmarks: the local player and its component store in a sparse fake image,
// the equipped block and the inventory's hash table in a heap arena, built from
// a short list of carried items.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "controls/modes/weapon_inventory.h"
#include "standin/host/fake_image.h"

namespace mx::controls::testing {

struct CarriedItem {
    std::uint32_t hash = 0;
    std::vector<std::uint32_t> hold_slots;  // first list; a second goes in hold_slots_2
    std::uint8_t flag = 0;                  // the firearm bit
    std::uint32_t linked = 0;               // the ammunition's hash
    bool equipped = true;
    std::uint64_t key0 = 0;  // 0: made from the item's index
    std::uint64_t key1 = 0;
    int same_object_as = -1;              // share the weapon object of an earlier item
    bool hold_list_through_object = false;  // L is 0; the list hangs at R + 0x100
    std::vector<std::uint32_t> hold_slots_2;
};

inline constexpr std::uint32_t PLAYER_INDEX = 5;
inline constexpr std::uint32_t ROW_WIDTH = 0x30;

class WeaponGame {
public:
    // Its own image, or the engine harness's (whose player it then equips).
    WeaponGame() : own_(standin::FakeImage::map()), image_(&*own_), arena_(1 << 20) {}
    explicit WeaponGame(standin::FakeImage& image) : image_(&image), arena_(1 << 20) {}

    std::uint64_t base() const { return image_->base(); }
    standin::FakeImage& image() { return *image_; }

    std::uint64_t alloc(std::size_t bytes) {
        next_ = (next_ + 15) & ~std::size_t{15};
        const std::uint64_t at = reinterpret_cast<std::uint64_t>(arena_.data()) + next_;
        next_ += bytes;
        if (next_ > arena_.size() * 8) std::abort();
        return at;
    }
    template <class T>
    void put(std::uint64_t address, T value) {
        std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
    }

    // Lays out the player carrying `items` in `groups` inventory groups.
    void build(const std::vector<CarriedItem>& items, std::uint32_t groups = 4) {
        player = image_->read<std::uint64_t>(LOCAL_PLAYER_RVA);
        if (player == 0) {
            player = alloc(0xA0);
            image_->place<std::uint64_t>(LOCAL_PLAYER_RVA, player);
        }
        put<std::uint32_t>(player + 0x9C, 0x60000 | PLAYER_INDEX);
        slot_table = alloc((PLAYER_INDEX + 2) * ROW_WIDTH * 2);
        std::memset(reinterpret_cast<void*>(slot_table), 0xFF, (PLAYER_INDEX + 2) * ROW_WIDTH * 2);
        image_->place<std::uint64_t>(COMPONENT_SLOTS_RVA, slot_table);
        image_->place<std::uint32_t>(COMPONENT_ROW_WIDTH_RVA, ROW_WIDTH);
        arrays = alloc((ROW_WIDTH + 1) * 16);
        image_->place<std::uint64_t>(COMPONENT_ARRAYS_RVA, arrays);
        equipped_component = add_component(EQUIPPED_WEAPONS_COMPONENT, 1);
        inventory_component = add_component(INVENTORY_COMPONENT, 2);

        equipped_block = alloc(0x88 + 240);
        put(equipped_component + 0x10, equipped_block);
        const std::uint64_t a = alloc(0x20);
        put(inventory_component + 0x18, a);
        header = alloc(0x70);
        put(a + 0x10, header);
        put<std::uint32_t>(header + 0x60, groups);
        groups_at = alloc(groups * 400);
        std::memset(reinterpret_cast<void*>(groups_at), 0x80, groups * 400);
        put(header + 0x68, groups_at);

        int equipped_count = 1;  // entry 0, the hand, starts empty
        std::vector<std::uint64_t> objects;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const CarriedItem& it = items[i];
            WeaponKey key{it.key0 ? it.key0 : 0x1000 + i, it.key1 ? it.key1 : 0x2000 + i};
            keys.push_back(key);
            std::uint64_t r;
            if (it.same_object_as >= 0) {
                r = objects[it.same_object_as];
            } else {
                r = alloc(0x108);
                const std::uint64_t info = alloc(0x368);
                put(r + 0x10, info);
                put<std::uint64_t>(r + 0x40, 0xD0 + i);
                put<std::uint32_t>(info + 0x20, it.hash);
                put<std::uint8_t>(info + 0x364, it.flag ? 2 : 0);
                if (it.linked) {
                    const std::uint64_t p1 = alloc(8), p2 = alloc(0x30), p3 = alloc(0x24);
                    put<std::uint16_t>(info + 0x118, 1);
                    put(info + 0x110, p1);
                    put(p1, p2);
                    put(p2 + 0x28, p3);
                    put<std::uint32_t>(p3 + 0x20, it.linked);
                }
            }
            objects.push_back(r);
            const std::uint64_t l = alloc(0x38);
            put(l + 0x28, hold_list(it.hold_slots));
            if (!it.hold_slots_2.empty()) put(l + 0x30, hold_list(it.hold_slots_2));
            const std::uint64_t d = alloc(0x38);
            put(d + 0x28, r);
            if (it.hold_list_through_object)
                put(r + 0x100, l);
            else
                put(d + 0x30, l);
            const std::uint64_t item = alloc(0x80);
            put(item + 0x78, d);
            place_entry(i, key, item);
            if (it.equipped && equipped_count < 6) set_equipped(equipped_count++, key);
        }
    }

    // Entry `i` of the equipped block names `key` (entry 0 is the one in hand).
    void set_equipped(int i, WeaponKey key) {
        const std::uint64_t pair = alloc(16);
        put(pair, key.key0);
        put(pair + 8, key.key1);
        put(equipped_block + 0x88 + 8 + 40 * i, pair);
    }
    void set_equipped_pointer(int i, std::uint64_t p) { put(equipped_block + 0x88 + 8 + 40 * i, p); }
    std::uint64_t& entry_pointer(int i) {
        return *reinterpret_cast<std::uint64_t*>(equipped_block + 0x88 + 8 + 40 * i);
    }
    // As the game's equip does: the entry naming `key` and the hand swap
    // (unarmed, (0, 0), empties the hand into a free entry).
    void take_in_hand(WeaponKey key) {
        for (int i = 1; i < 6; ++i) {
            const std::uint64_t p = entry_pointer(i);
            const bool names = p != 0 && *reinterpret_cast<WeaponKey*>(p) == key;
            if (names || (key == WeaponKey{} && p == 0)) {
                std::swap(entry_pointer(0), entry_pointer(i));
                return;
            }
        }
    }

    std::uint64_t player = 0, slot_table = 0, arrays = 0, equipped_component = 0, inventory_component = 0;
    std::uint64_t equipped_block = 0, header = 0, groups_at = 0;
    std::vector<WeaponKey> keys;

private:
    std::uint64_t add_component(std::uint64_t id, std::uint16_t slot) {
        constexpr std::uint64_t SIZE = 0x40;
        const std::uint64_t array = alloc(SIZE * 4);
        put(arrays + id * 16, array);
        put<std::uint64_t>(arrays + id * 16 + 8, SIZE);
        put<std::uint16_t>(slot_table + (PLAYER_INDEX * ROW_WIDTH + id) * 2, slot);
        return array + slot * SIZE;
    }
    std::uint64_t hold_list(const std::vector<std::uint32_t>& values) {
        const std::uint64_t v = alloc(0x18), w = alloc(0x20), array = alloc(4 * values.size() + 4);
        put(v + 0x10, w);
        put<std::uint32_t>(w + 0x14, static_cast<std::uint32_t>(values.size()));
        put(w + 0x18, array);
        for (std::size_t i = 0; i < values.size(); ++i) put<std::uint32_t>(array + 4 * i, values[i]);
        return v;
    }
    // Items spread over the groups: item i in group i % count, entry i / count.
    void place_entry(std::size_t i, WeaponKey key, std::uint64_t item) {
        const std::uint32_t count = *reinterpret_cast<std::uint32_t*>(header + 0x60);
        const std::uint64_t group = groups_at + (i % count) * 400;
        const std::uint64_t e = i / count;
        put<std::uint8_t>(group + e, 0x11);
        put(group + 16 + e * 24, key.key0);
        put(group + 16 + e * 24 + 8, key.key1);
        put(group + 16 + e * 24 + 16, item);
    }

    std::optional<standin::FakeImage> own_;
    standin::FakeImage* image_;
    std::vector<std::uint64_t> arena_;
    std::size_t next_ = 0;
};

}  // namespace mx::controls::testing
