#pragma once
// The game's keyboard device over the harness's fake image: the device-index
// function answers what the test sets (step by step), the attach function
// records the index into the player's mapper's first free device slot (a
// test detaches by clearing it), and the keyboard's subscriber list holds the
// player's mapper with the player's keyboard handler (the fake input
// mapper's key-event recorder), as the supported build leaves it.
//
// One at a time; header-only, for tests and benchmarks.

#include <cstdint>
#include <vector>

#include "controls/native/keyboard_device.h"
#include "standin/host/fake_image.h"

namespace mx::controls::testing {

class FakeKeyboardDevice {
public:
    explicit FakeKeyboardDevice(standin::FakeImage& image) : image_(image) {
        current_ = this;
        image.place_function(DEVICE_INDEX_RVA, &device_index);
        image.place_function(ATTACH_DEVICE_RVA, &attach);
        for (std::uint32_t k = 0; k < MAPPER_DEVICE_SLOTS; ++k) detach(k);
        subscribers[0] = image.base() + PLAYER_MAPPER_RVA;
        subscribers[1] = image.base() + PLAYER_KEYBOARD_HANDLER_RVA;
        set_subscriber_list(reinterpret_cast<std::uintptr_t>(subscribers));
    }
    ~FakeKeyboardDevice() { current_ = nullptr; }
    FakeKeyboardDevice(const FakeKeyboardDevice&) = delete;
    FakeKeyboardDevice& operator=(const FakeKeyboardDevice&) = delete;

    std::uint8_t slot(std::uint32_t k) const {
        return image_.read<std::uint8_t>(MAPPER_DEVICE_SLOTS_RVA + MAPPER_DEVICE_SLOT_STRIDE * k);
    }
    void detach(std::uint32_t k) {
        image_.place<std::uint8_t>(MAPPER_DEVICE_SLOTS_RVA + MAPPER_DEVICE_SLOT_STRIDE * k, 0xFF);
    }
    // The game itself puts the device (its current index) on slot k.
    void attach_by_game(std::uint32_t k) {
        image_.place<std::uint8_t>(MAPPER_DEVICE_SLOTS_RVA + MAPPER_DEVICE_SLOT_STRIDE * k, index);
    }
    void set_subscriber_list(std::uint64_t list) { image_.place<std::uint64_t>(KEYBOARD_SUBSCRIBERS_RVA, list); }

    std::uint8_t index = 5;                   // the device-index function's answer
    std::vector<std::uint64_t> index_asked;   // the device objects it was asked about
    std::vector<std::uint32_t> attached;      // the attach function's arguments
    alignas(8) std::uint64_t subscribers[2];  // first subscriber, its handler

private:
    static std::uint8_t __attribute__((ms_abi)) device_index(std::uint64_t device) {
        current_->index_asked.push_back(device);
        return current_->index;
    }
    static void __attribute__((ms_abi)) attach(std::uint32_t index) {
        FakeKeyboardDevice& d = *current_;
        d.attached.push_back(index);
        for (std::uint32_t k = 0; k < MAPPER_DEVICE_SLOTS; ++k)
            if (d.slot(k) == 0xFF) {
                d.image_.place<std::uint8_t>(MAPPER_DEVICE_SLOTS_RVA + MAPPER_DEVICE_SLOT_STRIDE * k,
                                             static_cast<std::uint8_t>(index));
                return;
            }
    }

    standin::FakeImage& image_;
    static inline FakeKeyboardDevice* current_ = nullptr;
};

}  // namespace mx::controls::testing
