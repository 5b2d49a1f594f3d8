#pragma once
// What the equip redirect tells the weapon stage: the weapon argument of the
// player's own last equip call, and whether the equip sites are redirected.

#include <atomic>
#include <cstdint>

namespace mx::controls {

struct EquipCapture {
    std::atomic<std::uint8_t> equipping_now{0};  // the runtime's own equip call runs: record nothing
    std::atomic<std::uint64_t> game_base{0};
    std::atomic<std::uint64_t> captured_words[2]{};
    std::atomic<std::uint8_t> captured{0};  // set after the words; taken with an exchange against 0
    std::atomic<std::uint8_t> hook_installed{0};
};

extern constinit EquipCapture EQUIP_CAPTURE;

}  // namespace mx::controls
