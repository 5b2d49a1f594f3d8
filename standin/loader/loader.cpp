// Stand-in of the game's own FidelityFX loader (kept beside the runtime as
// amd_fidelityfx_loader_xbox_original.dll): each function records its call
// and returns its tag mixed with the first argument.

#include <bit>
#include <cstdint>

#include "standin/ffx_record.h"

using mx::standin::FfxFunction;

extern "C" {
__declspec(dllexport) mx::standin::FfxRecord standin_ffx_record = {};
}

namespace {

std::uint64_t record(FfxFunction f, std::uint64_t a, std::uint64_t b, std::uint64_t c, double d,
                     std::uint64_t e, std::uint64_t g) {
    mx::standin::FfxCall& call = standin_ffx_record.calls[static_cast<std::uint32_t>(f)];
    call.count += 1;
    call.args[0] = a;
    call.args[1] = b;
    call.args[2] = c;
    call.args[3] = std::bit_cast<std::uint64_t>(d);
    call.stack_args[0] = e;
    call.stack_args[1] = g;
    return mx::standin::ffx_result(f, a);
}

}  // namespace

#define STANDIN_FFX(name, function)                                                           \
    extern "C" __declspec(dllexport) std::uint64_t name(std::uint64_t a, std::uint64_t b,     \
                                                        std::uint64_t c, double d,            \
                                                        std::uint64_t e, std::uint64_t g) {   \
        return record(FfxFunction::function, a, b, c, d, e, g);                               \
    }

STANDIN_FFX(ffxConfigure, Configure)
STANDIN_FFX(ffxCreateContext, CreateContext)
STANDIN_FFX(ffxDestroyContext, DestroyContext)
STANDIN_FFX(ffxDispatch, Dispatch)
STANDIN_FFX(ffxQuery, Query)
