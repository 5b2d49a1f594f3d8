#pragma once
// A portable SHA-256 (FIPS 180-4): the hasher of builds without the Windows
// cryptography provider.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mx::installer {

class Sha256Engine {
public:
    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything fed so far; the engine is spent afterwards.
    std::array<std::uint8_t, 32> finish();

private:
    void compress(const std::uint8_t* block, std::size_t count);

    std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_bytes_ = 0;
};

}  // namespace mx::installer
