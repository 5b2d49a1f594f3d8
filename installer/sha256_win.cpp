/*
 * Computes SHA-256 through CNG, with a provider handle and a hash handle owned together by one
 * Sha256Hasher. open_hasher fills them in that order, update_hash feeds the data, and finish_hash
 * reads the digest and releases both. Moves null the source's handles, so each handle is released
 * once.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdint>

#include "installer/hash.h"
#include "installer/sha256.h"

namespace mx::installer {

Sha256Hasher::Sha256Hasher(Sha256Hasher&& other) noexcept
    : algorithm(other.algorithm), hash(other.hash) {
    other.algorithm = nullptr;
    other.hash = nullptr;
}

Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&& other) noexcept {
    if (this != &other) {
        // The handles held so far are released before they are overwritten; the self-assignment
        // check keeps this from closing the very handles about to be taken over.
        close_hasher(*this);
        algorithm = other.algorithm;
        hash = other.hash;
        other.algorithm = nullptr;
        other.hash = nullptr;
    }
    return *this;
}

Sha256Hasher::~Sha256Hasher() { close_hasher(*this); }

bool Sha256Hasher::is_open() const { return algorithm != nullptr && hash != nullptr; }

IoResult<Sha256Hasher> open_hasher() {
    Sha256Hasher hasher;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, L"SHA256", nullptr, 0);
    if (auto failed = describe_ntstatus(status, "BCryptOpenAlgorithmProvider"); !failed)
        return failed.take_error();
    // Stored at once, so that the hasher owns the provider if creating the hash fails.
    hasher.algorithm = algorithm;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no buffer given, CNG allocates the hash object itself; the null secret asks for a plain
    // hash, not a keyed one.
    status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    if (auto failed = describe_ntstatus(status, "BCryptCreateHash"); !failed) {
        close_hasher(hasher);
        return failed.take_error();
    }
    hasher.hash = hash;
    return hasher;
}

IoResult<void> update_hash(Sha256Hasher& hasher, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t LARGEST_PIECE = 0xFFFFFFFF;  // BCryptHashData counts in 32 bits
    while (!bytes.empty()) {
        // 5 GiB goes in as 4294967295 bytes, then 1073741825. An empty span makes no call and
        // succeeds.
        std::size_t piece = std::min(bytes.size(), LARGEST_PIECE);
        NTSTATUS status = BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(hasher.hash),
                                         const_cast<PUCHAR>(bytes.data()),
                                         static_cast<ULONG>(piece), 0);
        if (auto failed = describe_ntstatus(status, "BCryptHashData"); !failed) return failed;
        bytes = bytes.subspan(piece);
    }
    return {};
}

IoResult<std::array<std::uint8_t, 32>> finish_hash(Sha256Hasher& hasher) {
    std::array<std::uint8_t, 32> digest{};
    NTSTATUS status = BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hasher.hash), digest.data(),
                                       static_cast<ULONG>(digest.size()), 0);
    // Closed before the status is looked at, so success and failure both release the handles.
    close_hasher(hasher);
    if (auto failed = describe_ntstatus(status, "BCryptFinishHash"); !failed)
        return failed.take_error();
    return digest;
}

// Nulling the handles makes a repeated call harmless, as when the destructor follows finish_hash.
void close_hasher(Sha256Hasher& hasher) {
    if (hasher.hash != nullptr) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hasher.hash));
    hasher.hash = nullptr;
    if (hasher.algorithm != nullptr)
        BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(hasher.algorithm), 0);
    hasher.algorithm = nullptr;
}

}  // namespace mx::installer
