#pragma once
// One running SHA-256 through the system's cryptography provider: Windows CNG
// for the algorithm "SHA256"; builds without CNG use the portable engine with
// the same interface and error forms.
//
//   auto hasher = open_hasher();          // provider, then hash object
//   update_hash(*hasher, bytes);          // any number of times
//   auto digest = finish_hash(*hasher);   // 32 bytes; the hasher is released
//
// A hasher serves one digest and is never reset. close_hasher releases it on
// any path (the destructor does too).

#include <array>
#include <cstdint>
#include <span>

#include "installer/io_error.h"

#if !defined(_WIN32)
#include <memory>

#include "installer/sha256_engine.h"
#endif

namespace mx::installer {

class Sha256Hasher {
public:
    Sha256Hasher() = default;
    Sha256Hasher(Sha256Hasher&& other) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&& other) noexcept;
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;
    ~Sha256Hasher();

    bool is_open() const;

#if defined(_WIN32)
    void* algorithm = nullptr;  // BCRYPT_ALG_HANDLE, opened first
    void* hash = nullptr;       // BCRYPT_HASH_HANDLE, created from it
#else
    std::unique_ptr<Sha256Engine> engine;
#endif
};

IoResult<Sha256Hasher> open_hasher();
IoResult<void> update_hash(Sha256Hasher& hasher, std::span<const std::uint8_t> bytes);
IoResult<std::array<std::uint8_t, 32>> finish_hash(Sha256Hasher& hasher);
// Destroys the hash object (when created), then closes the provider (when opened).
void close_hasher(Sha256Hasher& hasher);

}  // namespace mx::installer
