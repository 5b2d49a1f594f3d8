// Scenarios of the loader forwarding: the game calls the loader's functions
// through its static imports (and the runtime's second names), and the
// stand-in original loader shows what reached it.

#include <windows.h>

#include <bit>
#include <cstdint>

#include "standin/ffx_record.h"
#include "standin/game/scenario.h"

extern "C" {
__declspec(dllimport) std::uint64_t ffxConfigure(std::uint64_t, std::uint64_t, std::uint64_t, double,
                                                 std::uint64_t, std::uint64_t);
__declspec(dllimport) std::uint64_t ffxCreateContext(std::uint64_t, std::uint64_t, std::uint64_t, double,
                                                     std::uint64_t, std::uint64_t);
__declspec(dllimport) std::uint64_t ffxDestroyContext(std::uint64_t, std::uint64_t, std::uint64_t, double,
                                                      std::uint64_t, std::uint64_t);
__declspec(dllimport) std::uint64_t ffxDispatch(std::uint64_t, std::uint64_t, std::uint64_t, double,
                                                std::uint64_t, std::uint64_t);
__declspec(dllimport) std::uint64_t ffxQuery(std::uint64_t, std::uint64_t, std::uint64_t, double,
                                             std::uint64_t, std::uint64_t);
}

namespace mx::standin {
namespace {

constexpr const wchar_t* LOADER = L"amd_fidelityfx_loader_xbox.dll";
constexpr const wchar_t* ORIGINAL = L"amd_fidelityfx_loader_xbox_original.dll";

const FfxFn IMPORTED[FFX_FUNCTION_COUNT] = {ffxConfigure, ffxCreateContext, ffxDestroyContext, ffxDispatch,
                                            ffxQuery};

// The record the original loader keeps; null (and a failed expectation) when
// the original is not loaded.
FfxRecord* original_record(Expect& expect) {
    HMODULE original = GetModuleHandleW(ORIGINAL);
    if (!expect.that(original != nullptr, "amd_fidelityfx_loader_xbox_original.dll is loaded")) return nullptr;
    auto* record = reinterpret_cast<FfxRecord*>(GetProcAddress(original, "standin_ffx_record"));
    expect.that(record != nullptr, "the original loader exports standin_ffx_record");
    return record;
}

struct CallArgs {
    std::uint64_t a, b, c;
    double d;
    std::uint64_t e, f;
};

// Arguments no forwarder could produce by accident: each value names the
// function, the way it was called and its position.
CallArgs args_for(std::uint32_t function, std::uint32_t way) {
    std::uint64_t tag = (std::uint64_t{function + 1} << 40) | (std::uint64_t{way + 1} << 32);
    return {0xA1000000000000A1 ^ tag, 0xB2000000000000B2 ^ tag, 0xC3000000000000C3 ^ tag,
            -1234.5 - function - 10.0 * way, 0xE5000000000000E5 ^ tag, 0xF6000000000000F6 ^ tag};
}

// Calls `fn` as the loader's function `function` and expects the original to
// have seen exactly that call.
void expect_forwarded(Expect& expect, FfxRecord& record, std::uint32_t function, std::uint32_t way,
                      FfxFn fn, const std::string& how) {
    const FfxCall before = record.calls[function];
    const CallArgs in = args_for(function, way);
    const std::uint64_t result = fn(in.a, in.b, in.c, in.d, in.e, in.f);
    const FfxCall& after = record.calls[function];
    const std::string what = std::string(FFX_NAMES[function]) + " through " + how;
    expect.that(after.count == before.count + 1, what + " reaches the original once");
    expect.that(after.args[0] == in.a && after.args[1] == in.b && after.args[2] == in.c,
                what + " passes the register arguments");
    expect.that(after.args[3] == std::bit_cast<std::uint64_t>(in.d), what + " passes the xmm3 argument");
    expect.that(after.stack_args[0] == in.e && after.stack_args[1] == in.f, what + " passes the stack arguments");
    expect.that(result == ffx_result(static_cast<FfxFunction>(function), in.a),
                what + " returns the original's result " + hex(ffx_result(static_cast<FfxFunction>(function), in.a)) +
                    ", got " + hex(result));
}

// The game's one call at start: a query through the imported name.
void ffx_query(Expect& expect, const std::vector<std::string>&) {
    FfxRecord* record = original_record(expect);
    if (record == nullptr) return;
    const std::uint64_t argument = 0x5157A2D0C0FFEE01;
    const std::uint64_t result = ffxQuery(argument, 0, 0, 0.0, 0, 0);
    const FfxCall& call = record->calls[static_cast<std::uint32_t>(FfxFunction::Query)];
    expect.that(call.count == 1, "ffxQuery reached the original loader once");
    expect.that(call.args[0] == argument, "ffxQuery reached the original with its argument " + hex(argument) +
                                              ", got " + hex(call.args[0]));
    expect.that(result == ffx_result(FfxFunction::Query, argument), "ffxQuery returns the original's result");
    expect.note("ffxQuery(" + hex(argument) + ") reached the original loader, result " + hex(result));
}

// All five functions through each of the runtime's names: the game's static
// import, the same name looked up, and the marlinox_ffx_* second name.
void ffx_forward(Expect& expect, const std::vector<std::string>&) {
    FfxRecord* record = original_record(expect);
    HMODULE loader = GetModuleHandleW(LOADER);
    if (!expect.that(loader != nullptr, "amd_fidelityfx_loader_xbox.dll is loaded") || record == nullptr) return;
    for (std::uint32_t f = 0; f < FFX_FUNCTION_COUNT; ++f) {
        auto by_name = reinterpret_cast<FfxFn>(reinterpret_cast<void*>(GetProcAddress(loader, FFX_NAMES[f])));
        auto by_alias = reinterpret_cast<FfxFn>(reinterpret_cast<void*>(GetProcAddress(loader, FFX_ALIAS_NAMES[f])));
        expect.that(by_name != nullptr, std::string("the loader exports ") + FFX_NAMES[f]);
        expect.that(by_alias != nullptr, std::string("the loader exports ") + FFX_ALIAS_NAMES[f]);
        expect.that(by_alias == by_name, std::string(FFX_ALIAS_NAMES[f]) + " is the entry of " + FFX_NAMES[f]);
        expect_forwarded(expect, *record, f, 0, IMPORTED[f], "the game's import");
        if (by_name != nullptr) expect_forwarded(expect, *record, f, 1, by_name, "its exported name");
        if (by_alias != nullptr) expect_forwarded(expect, *record, f, 2, by_alias, FFX_ALIAS_NAMES[f]);
        expect.note(std::string(FFX_NAMES[f]) + ": " + std::to_string(record->calls[f].count) +
                    " calls reached the original loader");
    }
}

const ScenarioRegistration REGISTER_QUERY{{"ffx-query", "", ffx_query}};
const ScenarioRegistration REGISTER_FORWARD{{"ffx-forward", "", ffx_forward}};

}  // namespace
}  // namespace mx::standin
