/*
 * Hashes a byte stream, fed in pieces of any size, in blocks of 64 bytes. update tops up a partly
 * filled block in pending_, compresses whole blocks straight from the caller's memory and keeps
 * the remainder; compress folds each block into the eight words of state_. finish sends the
 * padding through update too, then writes state_ out as the digest, so it has to be the last call
 * on an engine.
 */
#include "installer/sha256_engine.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mx::installer {

namespace {

constexpr std::array<std::uint32_t, 64> ROUND_CONSTANTS{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Reads big-endian whatever the host's byte order: 01 02 03 04 gives 0x01020304. Each byte is
// widened before its shift, because a plain byte promotes to int and 0x80 << 24 would reach the
// sign bit.
std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

}  // namespace

// block must point to count * 64 readable bytes. A count of 0 leaves state_ alone, so update can
// call this without checking.
void Sha256Engine::compress(const std::uint8_t* block, std::size_t count) {
    std::uint32_t w[64];
    for (; count > 0; --count, block += 64) {
        for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
#pragma GCC unroll 48
        for (int i = 16; i < 64; ++i) {
            std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
#pragma GCC unroll 64
        for (int i = 0; i < 64; ++i) {
            std::uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                               ((e & f) ^ (~e & g)) + ROUND_CONSTANTS[i] + w[i];
            std::uint32_t t2 =
                (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable passes its old value on before it is overwritten,
            // and e takes d before d becomes c.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
        state_[4] += e;
        state_[5] += f;
        state_[6] += g;
        state_[7] += h;
    }
}

void Sha256Engine::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;  // its data() may be null, which memcpy must not see
    total_bytes_ += bytes.size();
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    // Between calls pending_size_ stays below 64. With 60 bytes pending and 200 new ones, 4
    // complete the block, 192 are compressed in place as three blocks and 4 stay pending.
    if (pending_size_ > 0) {
        std::size_t take = std::min(left, pending_.size() - pending_size_);
        std::memcpy(pending_.data() + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        left -= take;
        if (pending_size_ < pending_.size()) return;
        compress(pending_.data(), 1);
        pending_size_ = 0;
    }
    compress(p, left / 64);
    p += left / 64 * 64;
    left %= 64;
    if (left > 0) std::memcpy(pending_.data(), p, left);
    pending_size_ = left;
}

std::array<std::uint8_t, 32> Sha256Engine::finish() {
    // Taken before the padding goes through update, which adds to total_bytes_.
    std::uint64_t bits = total_bytes_ * 8;
    std::array<std::uint8_t, 72> tail{};
    // The padding ends a block, its last 8 bytes being the bit length. With 3 bytes pending, 53 +
    // 8 complete one block; with 56 the length no longer fits, so 64 + 8 = 72 bytes, the whole of
    // tail, run into a second block.
    std::size_t tail_size = (pending_size_ < 56 ? 56 : 120) - pending_size_;
    tail[0] = 0x80;
    for (int i = 0; i < 8; ++i) tail[tail_size + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    update(std::span(tail.data(), tail_size + 8));
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
    }
    return digest;
}

}  // namespace mx::installer
