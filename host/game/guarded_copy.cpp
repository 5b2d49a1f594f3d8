#include "host/game/guarded_copy.h"

#include "host/native/memory.h"
#include "host/win/win_api.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

bool inside_copy(std::uint64_t rip) {
    const auto begin = reinterpret_cast<std::uintptr_t>(&mx_guarded_copy);
    const auto end = reinterpret_cast<std::uintptr_t>(&mx_guarded_copy_fail);
    return rip >= begin && rip < end;
}

// The first touch of a guard page clears its guard and raises the exception.
// The page was someone else's (a thread stack's growth, a game's own
// watch): give the guard back so their next touch still raises it.
void restore_guard(const win::ExceptionRecord& record) {
    if (record.parameter_count < 2) return;
    const std::uint64_t address = record.parameters[1];
    auto query = required<win::VirtualQueryFn>(RequiredFn::VirtualQuery);
    auto protect = required<win::VirtualProtectFn>(RequiredFn::VirtualProtect);
    if (query == nullptr || protect == nullptr) return;
    native::MemoryBasicInformation info{};
    if (query(reinterpret_cast<const void*>(address), &info, sizeof info) < sizeof info) return;
    if (info.state != native::MEM_COMMIT || (info.protect & native::PAGE_GUARD) != 0) return;
    win::Dword old = 0;
    (void)protect(reinterpret_cast<void*>(address & ~std::uint64_t{0xFFF}), 1, info.protect | native::PAGE_GUARD,
                  &old);
}

}  // namespace

bool resume_guarded_copy_fault(win::ExceptionPointers* pointers) {
    if (pointers == nullptr || pointers->record == nullptr || pointers->context == nullptr) return false;
    const win::ExceptionRecord& record = *pointers->record;
    if (record.code != win::EXCEPTION_ACCESS_VIOLATION && record.code != win::EXCEPTION_GUARD_PAGE &&
        record.code != win::EXCEPTION_IN_PAGE_ERROR)
        return false;
    win::ThreadContext& ctx = *pointers->context;
    if (!inside_copy(ctx.rip)) return false;
    if (record.code == win::EXCEPTION_GUARD_PAGE) restore_guard(record);
    ctx.rip = reinterpret_cast<std::uintptr_t>(&mx_guarded_copy_fail);
    return true;
}

}  // namespace mx
