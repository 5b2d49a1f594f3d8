#pragma once
// The game's UI screen table in the harness's fake image: a sorted list of
// screen hashes, each entry pointing at a screen object that is hidden
// unless a test shows it. Part of the engine harness; tests of the phone and
// the in-game menus put their screens up through it.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "controls/game/ui_screens.h"
#include "standin/host/fake_image.h"

namespace mx::controls::testing {

class FakeScreens {
public:
    // Where the table and its objects lie in the image's free room.
    static constexpr std::uint32_t TABLE_RVA = 0xA700000;
    static constexpr std::uint32_t CLASS_RVA = 0xA700100;
    static constexpr std::uint32_t HIDDEN_RVA = 0xA700200;
    static constexpr std::uint32_t ENTRIES_RVA = 0xA710000;  // room for 4097 entries
    static constexpr std::uint32_t OBJECTS_RVA = 0xA730000;  // 0x40 per shown screen
    static constexpr std::uint32_t OBJECT_SIZE = 0x40;

    explicit FakeScreens(standin::FakeImage& image) : image_(image) {
        image_.place<std::uint64_t>(UI_SCREEN_TABLE_RVA, address(TABLE_RVA));
        image_.place<std::uint64_t>(CLASS_RVA + 0x28, image_.base() + UI_SCREEN_CLASS_RVA);
        place_object(HIDDEN_RVA, false);
        set({});
    }

    std::uint64_t address(std::uint32_t rva) const { return image_.base() + rva; }

    // The table holds these hashes (sorted here), every screen hidden.
    void set(std::vector<std::uint32_t> hashes) {
        std::sort(hashes.begin(), hashes.end());
        hashes_ = hashes;
        shown_ = 0;
        image_.place<std::uint64_t>(TABLE_RVA + UI_SCREEN_ENTRIES, address(ENTRIES_RVA));
        image_.place<std::uint16_t>(TABLE_RVA + UI_SCREEN_COUNT, static_cast<std::uint16_t>(hashes.size()));
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            image_.place<std::uint32_t>(entry_rva(i), hashes[i]);
            image_.place<std::uint64_t>(entry_rva(i) + 8, address(HIDDEN_RVA));
        }
    }
    // n hashes 0x1000, 0x2000, ... (up to 4097: one past what the game allows).
    void set_many(std::size_t n) {
        std::vector<std::uint32_t> hashes;
        for (std::size_t i = 1; i <= n; ++i) hashes.push_back(static_cast<std::uint32_t>(i * 0x1000));
        set(hashes);
    }

    // Adds `hash` to the table when missing and puts its screen up; the
    // screen object's RVA comes back for a test to spoil.
    std::uint32_t show(std::uint32_t hash) {
        if (!std::binary_search(hashes_.begin(), hashes_.end(), hash)) {
            std::vector<std::uint32_t> more = hashes_;
            more.push_back(hash);
            set(more);
        }
        std::size_t i = static_cast<std::size_t>(std::lower_bound(hashes_.begin(), hashes_.end(), hash) - hashes_.begin());
        std::uint32_t object = OBJECTS_RVA + OBJECT_SIZE * shown_++;
        place_object(object, true);
        image_.place<std::uint64_t>(entry_rva(i) + 8, address(object));
        return object;
    }
    // Takes the screen down again (it stays in the table).
    void hide(std::uint32_t hash) {
        auto it = std::lower_bound(hashes_.begin(), hashes_.end(), hash);
        if (it != hashes_.end() && *it == hash)
            image_.place<std::uint64_t>(entry_rva(static_cast<std::size_t>(it - hashes_.begin())) + 8,
                                        address(HIDDEN_RVA));
    }

    std::uint32_t entry_rva(std::size_t i) const { return ENTRIES_RVA + 16 * static_cast<std::uint32_t>(i); }
    std::size_t index_of(std::uint32_t hash) const {
        return static_cast<std::size_t>(std::lower_bound(hashes_.begin(), hashes_.end(), hash) - hashes_.begin());
    }
    const std::vector<std::uint32_t>& hashes() const { return hashes_; }

private:
    void place_object(std::uint32_t rva, bool up) {
        image_.place<std::uint64_t>(rva, address(CLASS_RVA));
        image_.place<std::uint32_t>(rva + 0x34, 0);
        image_.place<std::uint16_t>(rva + 0x38, 0);
        image_.place<std::uint8_t>(rva + 0x3A, up ? 2 : 1);
    }

    standin::FakeImage& image_;
    std::vector<std::uint32_t> hashes_;
    std::uint32_t shown_ = 0;
};

}  // namespace mx::controls::testing
