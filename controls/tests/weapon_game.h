#pragma once
// The player's weapons laid out as the game keeps them, for host tests and
// benchmarks: the stand-ins' weapon layout (standin/weapon_layout.h) in a
// sparse fake image, its objects in a heap arena.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <vector>

#include "controls/modes/weapon_inventory.h"
#include "standin/host/fake_image.h"
#include "standin/weapon_layout.h"

namespace mx::controls::testing {

using standin::CarriedItem;

inline constexpr std::uint32_t PLAYER_INDEX = standin::GAME_PLAYER_INDEX;
inline constexpr std::uint32_t ROW_WIDTH = standin::GAME_ROW_WIDTH;

class WeaponGame : public standin::WeaponLayout {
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

    // Lays out the player carrying `items` in `groups` inventory groups.
    void build(const std::vector<CarriedItem>& items, std::uint32_t groups = 4) {
        WeaponLayout::build(*image_, [this](std::size_t bytes) { return alloc(bytes); }, items, groups,
                            image_->read<std::uint64_t>(LOCAL_PLAYER_RVA));
        keys.clear();
        for (const standin::GameWeaponKey& k : item_keys) keys.push_back({k.key0, k.key1});
    }

    void set_equipped(int i, WeaponKey key) { WeaponLayout::set_equipped(i, {key.key0, key.key1}); }
    void take_in_hand(WeaponKey key) { WeaponLayout::take_in_hand({key.key0, key.key1}); }

    // Every free entry of the inventory table made live, with its item at
    // `item`: memory given back to the system stands for items the game freed.
    void fill_free_entries(std::uint64_t item) {
        const std::uint32_t count = get<std::uint32_t>(header + 0x60);
        for (std::uint64_t group = 0; group < count; ++group)
            for (std::uint64_t e = 0; e < 16; ++e) {
                const std::uint64_t at = groups_at + group * 400;
                if (get<std::uint8_t>(at + e) < 0x80) continue;
                put<std::uint8_t>(at + e, 0x11);
                const std::uint64_t entry[3] = {0x9000 + group, 0x9100 + e, item};
                std::memcpy(reinterpret_cast<void*>(at + 16 + e * 24), entry, sizeof entry);
            }
    }
    // An address no read gets through, as in memory the game gave back: a
    // page kept reserved without access (an unmapped one could be handed
    // out again by the next allocation).
    static std::uint64_t released_memory() {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        return reinterpret_cast<std::uint64_t>(p);
    }

    std::vector<WeaponKey> keys;  // of the items, in list order

private:
    std::optional<standin::FakeImage> own_;
    standin::FakeImage* image_;
    std::vector<std::uint64_t> arena_;
    std::size_t next_ = 0;
};

}  // namespace mx::controls::testing
