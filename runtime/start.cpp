#include "runtime/start.h"

#include "base/format.h"
#include "host/process/game_folder.h"
#include "host/game/game_image.h"
#include "host/process/heap.h"
#include "host/process/log.h"
#include "host/native/native_start.h"
#include "host/win/pe.h"
#include "host/game/supported_build.h"
#include "host/win/win_api.h"
#include "host/win/win_fns.h"
#include "host/game/write_watch.h"
#include "runtime/keycaps/setup.h"

extern "C" {
constinit std::uint64_t MARLINOX_IMPORT_DIR = 0;
}

namespace mx {
namespace {

constexpr std::uint32_t MODULE_PATH_UNITS = 520;

// The module path of `module` (null: the process), when it fits: a result of
// 0 or of the whole buffer means nothing or a truncated path.
std::uint32_t module_path(void* module, char16_t* buffer) {
    auto get = required<win::GetModuleFileNameWFn>(RequiredFn::GetModuleFileNameW);
    std::uint32_t n = get(module, buffer, MODULE_PATH_UNITS);
    return n >= 1 && n < MODULE_PATH_UNITS ? n : 0;
}

void open_log_beside_executable(std::uintptr_t image) {
    if (required_address(RequiredFn::GetModuleFileNameW) == 0 || required_address(RequiredFn::CreateFileW) == 0)
        return;
    char16_t path[MODULE_PATH_UNITS + 16];
    std::uint32_t n = module_path(reinterpret_cast<void*>(image), path);
    if (n == 0) n = module_path(nullptr, path);
    if (n == 0) return;
    std::uint32_t keep = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        if (path[i] == u'\\' || path[i] == u'/') keep = i + 1;
    for (char16_t u : std::u16string_view(u"marlinox.log")) path[keep++] = u;
    path[keep] = 0;
    (void)open_first_log(path);
}

// Logs each unbound function of the start table, group by group in table
// order; true when all are bound.
bool report_required_functions() {
    bool all = true;
    for (const RequiredWinFn& fn : REQUIRED_WIN_FNS) {
        if (fn.address.load(std::memory_order_relaxed) != 0) continue;
        log_line("windows: {} not found", fn.name);
        all = false;
    }
    if (!all) {
        log_line("windows functions missing; the runtime stays off");
        return false;
    }
    log_line("windows: all {} functions found", REQUIRED_WIN_FN_COUNT);
    return true;
}

}  // namespace

bool under_native_host() { return is_native_host_process(); }

bool is_supported_image(std::uintptr_t image) {
    if (!pe::has_dos_signature(image)) return false;
    return pe::time_date_stamp(image) == supported_build::TIME_DATE_STAMP &&
           pe::size_of_image(image) == supported_build::SIZE_OF_IMAGE;
}

bool carries_runtime_marker(std::uintptr_t image) {
    for (unsigned i = 0, count = pe::section_count(image); i < count; ++i)
        if (std::string_view(pe::section_at(image, i).name, 6) == ".mlnox") return true;
    return false;
}

bool entry_should_start(std::uintptr_t image, GetModuleHandleWFn get_module_handle) {
    if (image == 0) return false;
    if (under_native_host() && get_module_handle != nullptr) {
        // A Linux installer may have put the runtime in vcruntime140_1.dll's
        // place; that copy starts the runtime itself.
        if (holds_marlinox_entry(reinterpret_cast<std::uintptr_t>(get_module_handle(u"vcruntime140_1.dll"))))
            return false;
    }
    return is_supported_image(image) && !carries_runtime_marker(image);
}

void on_process_attach(GetModuleHandleWFn get_module_handle) {
    auto image = reinterpret_cast<std::uintptr_t>(get_module_handle(nullptr));
    if (!entry_should_start(image, get_module_handle)) return;
    __atomic_store_n(&MARLINOX_IMPORT_DIR, supported_build::IMPORT_DIRECTORY, __ATOMIC_RELAXED);
    marlinox_start(image);
}

}  // namespace mx

using namespace mx;

extern "C" void MX_WINAPI marlinox_start(std::uintptr_t image) {
    std::uint64_t unclaimed = 0;
    if (!GAME_IMAGE.compare_exchange_strong(unclaimed, image, std::memory_order_acq_rel)) return;

    std::uint64_t import_dir = __atomic_load_n(&MARLINOX_IMPORT_DIR, __ATOMIC_RELAXED);
    set_import_directory_override(static_cast<std::uint32_t>(import_dir), static_cast<std::uint32_t>(import_dir >> 32));

    NativeHostStart native = start_native_host(image);
    bind_required_win_fns(image);
    install_heap_allocator();
    install_panic_handler();

    start_log_clock();
    open_log_beside_executable(image);
    log_line("marlinox-runtime 0.5.2 started, image at {:#x}", image);
    if (!report_required_functions()) return;
    if (!check_native_host(image, native)) return;
    // First in the chain before anything reads game memory: guarded reads are
    // plain copies from here on. Refused, they keep going through the system.
    // The native host keeps its self-read.
    if (!native.native()) (void)install_exception_handler();
    settle_game_folder();
    // No file thread yet: the loader lock is held. The controls start them;
    // until then the key caps read on the game's threads themselves.
    keycaps::set_up_keycaps(image);
}
