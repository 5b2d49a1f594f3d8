/*
 * Implements the hasher on the portable engine, which the hasher owns through a unique_ptr. A null
 * engine means closed, the state that close_hasher, finish_hash and a move out of the hasher all
 * leave behind.
 */
#include "installer/sha256.h"

namespace mx::installer {

Sha256Hasher::Sha256Hasher(Sha256Hasher&& other) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&& other) noexcept = default;
Sha256Hasher::~Sha256Hasher() = default;

bool Sha256Hasher::is_open() const { return engine != nullptr; }

IoResult<Sha256Hasher> open_hasher() {
    Sha256Hasher hasher;
    hasher.engine = std::make_unique<Sha256Engine>();
    return hasher;
}

IoResult<void> update_hash(Sha256Hasher& hasher, std::span<const std::uint8_t> bytes) {
    if (!hasher.is_open()) return other_error("Sha256Update failed (the hasher is closed)");
    hasher.engine->update(bytes);
    return {};
}

// The engine is spent once its padding is hashed, so the hasher is closed here; a second call gets
// the error, not a wrong digest.
IoResult<std::array<std::uint8_t, 32>> finish_hash(Sha256Hasher& hasher) {
    if (!hasher.is_open()) return other_error("Sha256Finish failed (the hasher is closed)");
    auto digest = hasher.engine->finish();
    close_hasher(hasher);
    return digest;
}

void close_hasher(Sha256Hasher& hasher) { hasher.engine.reset(); }

}  // namespace mx::installer
