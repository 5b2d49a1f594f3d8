#pragma once
// Code patching: redirecting 5-byte call (E8 rel32) and jump (E9 rel32) sites
// of the game image to the runtime's replacements, and writing bytes over
// code. Every write to game code goes through this file. A write never tears:
// the bytes that change are stored as one aligned 8-byte word when they fit in
// one, else with every other thread of the process stopped; when neither is
// possible nothing is written.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace mx {

// One branch site to redirect.
struct HookSite {
    std::uint64_t replacement;   // the runtime function the branch shall reach
    std::uint32_t site;          // RVA of the branch instruction in the game image
    std::uint32_t stock_target;  // RVA the branch reaches in the supported build
};

// Copies bytes over code; false when the protection could not be lifted or
// the write could not be made without tearing.
bool write_code(std::uintptr_t address, const void* bytes, std::size_t length);

// Copies bytes into code no thread can be executing yet (a fresh jump stub in
// padding): a plain copy, without stopping any thread.
bool write_unreached_code(std::uintptr_t address, const void* bytes, std::size_t length);

// Redirects the call at `image + site` when it reaches `image + stock`; logs
// why when it does not.
bool hook_call_site(std::uintptr_t image, std::uint32_t site, std::uint32_t stock, std::uintptr_t replacement);

struct CallSitesHooked {
    std::uint32_t taken_over;  // sites that led elsewhere than their stock target
};

// Redirects call sites whatever they reach now (taking over other programs'
// redirects). Checks every site before writing any; the error text is the
// caller's to log.
Result<CallSitesHooked> hook_call_sites(std::uintptr_t image, std::uint64_t image_size,
                                        std::span<const HookSite> sites);

struct BranchSitesHooked {
    bool already_ours;  // every site already reached its replacement: nothing written
};

// Redirects call and jump sites that reach their stock target (or already
// their replacement). Checks every site of both tables before writing any.
Result<BranchSitesHooked> hook_branch_sites(std::uintptr_t image, std::uint64_t image_size,
                                            std::span<const HookSite> calls, std::span<const HookSite> jumps);

}  // namespace mx
