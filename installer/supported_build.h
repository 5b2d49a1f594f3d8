#pragma once
// The identity of the one supported build: the digest texts (hash.h) of the
// game's own files, and the size and digest of this release's runtime file.
// Detection takes a BuildIdentity as a parameter; SUPPORTED_BUILD is the one
// the installer ships with.

#include <cstdint>
#include <string_view>

#include "installer/runtime_dll_identity.h"  // generated: RUNTIME_DLL_SIZE, RUNTIME_DLL_SHA256

namespace mx::installer {

struct BuildIdentity {
    std::string_view game_exe_sha256;        // the supported game executable
    std::string_view game_loader_sha256;     // the game's amd_fidelityfx_loader_xbox.dll
    std::string_view game_vcruntime_sha256;  // the game's vcruntime140_1.dll
    std::uint64_t runtime_dll_size = 0;      // this release's marlinox.dll
    std::string_view runtime_dll_sha256;
};

// The game's digests can only be taken from the real game's files; until
// then these are placeholders, texts that no digest can equal, so nothing is
// ever recognised as the game's by mistake.
extern const std::string_view GAME_EXE_SHA256;
extern const std::string_view GAME_LOADER_SHA256;
extern const std::string_view GAME_VCRUNTIME_SHA256;

extern const BuildIdentity SUPPORTED_BUILD;

}  // namespace mx::installer
