#pragma once
// The absolute jump the stand-ins place at a game RVA to reach a test
// function anywhere in the address space: jmp [rip+0] followed by the target.

#include <array>
#include <cstdint>

namespace mx::standin {

inline constexpr std::size_t JUMP_STUB_SIZE = 14;

inline constexpr std::array<std::uint8_t, JUMP_STUB_SIZE> jump_stub(std::uint64_t target) {
    std::array<std::uint8_t, JUMP_STUB_SIZE> code{0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 8; ++i) code[6 + i] = static_cast<std::uint8_t>(target >> (8 * i));
    return code;
}

}  // namespace mx::standin
