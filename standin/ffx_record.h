#pragma once
// What the stand-in of the game's own FidelityFX loader records of each call,
// read back by the stand-in game through the loader's `standin_ffx_record`
// export. Every stand-in loader function takes four register arguments (the
// fourth a double, so it travels in xmm3) and two stack arguments, and returns
// its own tag mixed with the first argument: a forwarder that touched any of
// them shows.

#include <cstdint>

namespace mx::standin {

enum class FfxFunction : std::uint32_t { Configure, CreateContext, DestroyContext, Dispatch, Query };
inline constexpr std::uint32_t FFX_FUNCTION_COUNT = 5;

inline constexpr const char* FFX_NAMES[FFX_FUNCTION_COUNT] = {
    "ffxConfigure", "ffxCreateContext", "ffxDestroyContext", "ffxDispatch", "ffxQuery"};
inline constexpr const char* FFX_ALIAS_NAMES[FFX_FUNCTION_COUNT] = {
    "marlinox_ffx_configure", "marlinox_ffx_create_context", "marlinox_ffx_destroy_context",
    "marlinox_ffx_dispatch", "marlinox_ffx_query"};

inline constexpr std::uint64_t FFX_RESULT_TAGS[FFX_FUNCTION_COUNT] = {
    0xC0F1000000000001, 0xC0F1000000000002, 0xC0F1000000000003, 0xC0F1000000000004,
    0xC0F1000000000005};

inline constexpr std::uint64_t ffx_result(FfxFunction f, std::uint64_t first_arg) {
    return FFX_RESULT_TAGS[static_cast<std::uint32_t>(f)] ^ first_arg;
}

using FfxFn = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, double,
                                std::uint64_t, std::uint64_t);

struct FfxCall {
    std::uint32_t count;  // calls so far
    std::uint32_t reserved;
    std::uint64_t args[4];  // the fourth is the double's bit pattern
    std::uint64_t stack_args[2];
};

struct FfxRecord {
    FfxCall calls[FFX_FUNCTION_COUNT];
};

}  // namespace mx::standin
