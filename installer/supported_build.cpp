#include "installer/supported_build.h"

namespace mx::installer {

// Placeholders: replace each with the SHA-256 digest text of the supported
// build's own file.
constexpr std::string_view GAME_EXE_SHA256 = "placeholder: digest of the supported game executable";
constexpr std::string_view GAME_LOADER_SHA256 = "placeholder: digest of the game's FidelityFX loader";
constexpr std::string_view GAME_VCRUNTIME_SHA256 = "placeholder: digest of the game's vcruntime140_1.dll";

constexpr BuildIdentity SUPPORTED_BUILD{
    GAME_EXE_SHA256, GAME_LOADER_SHA256, GAME_VCRUNTIME_SHA256, RUNTIME_DLL_SIZE, RUNTIME_DLL_SHA256,
};

}  // namespace mx::installer
