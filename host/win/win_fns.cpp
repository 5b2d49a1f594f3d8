/*
 * Finds Windows functions by walking the loader's module list and reading export and import tables
 * in memory, without asking the system's own lookup. Lazy cells resolve one by one at use, while
 * the required slots are filled in one pass from the game image and the system modules. Under the
 * native host, cells and system exports come from its own table instead. The import directory
 * override must be set before binding, since the import lookups read it. Addresses are plain
 * numbers in relaxed atomics, with 0 for "not available".
 */
#include "host/win/win_fns.h"

#include "base/text.h"
#include "host/native/native_host.h"

namespace mx {

// The order must match RequiredFn, because required_address uses the enum value as the index. The
// binding groups are index ranges of this same order.
constinit RequiredWinFn REQUIRED_WIN_FNS[REQUIRED_WIN_FN_COUNT] = {
    RequiredWinFn{"GetModuleFileNameW"}, RequiredWinFn{"GetTickCount64"},
    RequiredWinFn{"QueryPerformanceCounter"}, RequiredWinFn{"QueryPerformanceFrequency"},
    RequiredWinFn{"GetCurrentThreadId"}, RequiredWinFn{"GetCurrentProcess"},
    RequiredWinFn{"VirtualAlloc"}, RequiredWinFn{"OutputDebugStringA"},
    RequiredWinFn{"VirtualProtect"}, RequiredWinFn{"VirtualQuery"},
    RequiredWinFn{"FlushInstructionCache"}, RequiredWinFn{"GetProcessHeap"},
    RequiredWinFn{"HeapAlloc"}, RequiredWinFn{"HeapFree"},
    RequiredWinFn{"HeapReAlloc"}, RequiredWinFn{"CreateFileW"},
    RequiredWinFn{"WriteFile"}, RequiredWinFn{"ReadFile"},
    RequiredWinFn{"CloseHandle"}, RequiredWinFn{"GetFileSizeEx"},
    RequiredWinFn{"GetFileAttributesExW"},
};

constinit std::atomic<std::uint64_t> GAME_FILE_FNS[GAME_FILE_FN_COUNT] = {};

namespace {

constinit std::atomic<std::uint64_t> g_import_dir_offset{0};
constinit std::atomic<std::uint64_t> g_import_dir_size{0};
constinit std::atomic<std::uintptr_t> g_peb_override{0};

// Can't collide with a real function address. It is used in lazy cells only; required slots use 0
// for missing.
constexpr std::uint64_t KNOWN_MISSING = ~std::uint64_t{0};
// Bounds the walk when a damaged or circular list never comes back to its head.
constexpr unsigned MODULE_LIST_LIMIT = 512;

// An entry of the loader's module list matches when its base name has as many
// UTF-16 units as `name` has bytes, each ASCII and equal under case folding.
bool base_name_matches(std::uintptr_t entry, std::string_view name) {
    // Offsets into the 64-bit loader entry: the base name's length in bytes at 0x58, its character
    // pointer at 0x60. "ntdll.dll" has 18 bytes, so 9 units.
    auto length_bytes = pe::read_at<std::uint16_t>(entry + 0x58);
    auto buffer = pe::read_at<std::uintptr_t>(entry + 0x60);
    if (length_bytes / 2 != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto unit = pe::read_at<std::uint16_t>(buffer + 2 * i);
        // The range test must come before the cast: the unit 0x016B would shrink to 0x6B and pass
        // for the letter k.
        if (unit >= 128 || to_ascii_lower(static_cast<char>(unit)) != to_ascii_lower(name[i])) return false;
    }
    return true;
}

std::uintptr_t module_finder(std::string_view name) { return find_loaded_module(name); }

}  // namespace

std::uintptr_t process_peb() {
    // The override comes first so that a fake list also works in a Windows process; 0 means no
    // override.
    if (std::uintptr_t peb = g_peb_override.load(std::memory_order_relaxed)) return peb;
#if defined(_WIN32)
    std::uintptr_t peb;
    // On x64 Windows gs points at the thread's own block, whose field at 0x60 holds the address of
    // the process block.
    __asm__("movq %%gs:0x60, %0" : "=r"(peb));
    return peb;
#else
    return 0;
#endif
}

void set_process_peb_for_test(std::uintptr_t peb) { g_peb_override.store(peb, std::memory_order_relaxed); }

std::uintptr_t loader_data() {
    std::uintptr_t peb = process_peb();
    // The zero test keeps a process without such a block, as in a Linux test, from reading at
    // address 0x18.
    return peb == 0 ? 0 : pe::read_at<std::uintptr_t>(peb + 0x18);
}

std::uintptr_t find_loaded_module(std::string_view name) {
    std::uintptr_t ldr = loader_data();
    if (ldr == 0) return 0;
    // The head is a bare pair of links and not a module, so the walk starts at what it points to
    // and ends on meeting it again.
    std::uintptr_t head = ldr + 0x10;  // InLoadOrderModuleList
    std::uintptr_t link = pe::read_at<std::uintptr_t>(head);
    for (unsigned i = 0; i < MODULE_LIST_LIMIT && link != 0 && link != head; ++i) {
        // The load-order links are the first field of an entry, so the link's address is the
        // entry's address and the module base lies 0x30 further. The first match wins.
        if (base_name_matches(link, name)) return pe::read_at<std::uintptr_t>(link + 0x30);
        link = pe::read_at<std::uintptr_t>(link);
    }
    return 0;
}

std::uintptr_t find_export(std::uintptr_t base, std::string_view name) {
    // Forwarded exports are resolved through module_finder, so they reach loaded modules only and
    // never cause a load.
    return pe::find_export(base, name, 0, &module_finder);
}

std::uintptr_t find_import(std::uintptr_t image, std::string_view name) {
    return pe::find_import(image, name, import_directory_override());
}

// Returns the cached address or looks it up. Threads racing on an unbound cell may each do the
// lookup and store; the relaxed order suffices because the number stands alone and publishes no
// other data.
std::uintptr_t resolve_win_fn(LazyWinFn& cell) {
    std::uint64_t cached = cell.address.load(std::memory_order_relaxed);
    if (cached != 0) return cached == KNOWN_MISSING ? 0 : static_cast<std::uintptr_t>(cached);

    if (native_host_active()) {
        std::uintptr_t address = find_native_win_fn(cell.module, cell.name);
        // The host's answer is final, so a miss is recorded and not searched for again. The mark
        // stays inside the cell; the caller gets 0.
        cell.address.store(address != 0 ? address : KNOWN_MISSING, std::memory_order_relaxed);
        return address;
    }
    std::uintptr_t address = 0;
    if (std::uintptr_t base = find_loaded_module(cell.module)) address = find_export(base, cell.name);
    // Many kernel32 functions live only in kernelbase on newer systems; the
    // fallback is for the exact lower-case name alone.
    if (address == 0 && cell.module == "kernel32.dll") {
        if (std::uintptr_t base = find_loaded_module("kernelbase.dll")) address = find_export(base, cell.name);
    }
    // Storing 0 after a miss leaves the cell unbound, because the module may still be loaded
    // later.
    cell.address.store(address, std::memory_order_relaxed);
    return address;
}

std::uintptr_t find_system_export(std::string_view name) {
    if (native_host_active()) return find_native_win_fn("kernel32.dll", name);
    // The order decides which module supplies a name exported by several. Asking kernelbase first
    // reaches many functions directly that kernel32 only forwards.
    for (std::string_view module : {"kernelbase.dll", "kernel32.dll", "ntdll.dll"}) {
        std::uintptr_t base = find_loaded_module(module);
        if (base == 0) continue;
        if (std::uintptr_t address = find_export(base, name)) return address;
    }
    return 0;
}

// An offset of 0 hands the choice back to the PE header.
void set_import_directory_override(std::uint32_t offset, std::uint32_t size) {
    g_import_dir_offset.store(offset, std::memory_order_relaxed);
    g_import_dir_size.store(size, std::memory_order_relaxed);
}

pe::DataDirectory import_directory_override() {
    return {static_cast<std::uint32_t>(g_import_dir_offset.load(std::memory_order_relaxed)),
            static_cast<std::uint32_t>(g_import_dir_size.load(std::memory_order_relaxed))};
}

// Indexes 0 to 7 come from the game's imports, 8 to 14 from system exports, and 15 to 20 from
// system exports with the game's import as second choice. Every slot is overwritten, also with 0,
// so a second call leaves no old address behind.
void bind_required_win_fns(std::uintptr_t game_image) {
    for (unsigned i = 0; i < REQUIRED_WIN_FN_COUNT; ++i) {
        RequiredWinFn& slot = REQUIRED_WIN_FNS[i];
        std::uintptr_t address = 0;
        if (i < FIRST_MEMORY_FN) {
            address = find_import(game_image, slot.name);
        } else if (i < FIRST_FILE_FN) {
            address = find_system_export(slot.name);
        } else {
            std::uintptr_t game_own = find_import(game_image, slot.name);
            // Kept even when the system export is used, so switch_to_game_file_fns can change over
            // later. ReadFile, for example, has index 17 and goes to entry 17 - 15 = 2.
            GAME_FILE_FNS[i - FIRST_FILE_FN].store(game_own, std::memory_order_relaxed);
            address = find_system_export(slot.name);
            if (address == 0) address = game_own;
        }
        slot.address.store(address, std::memory_order_relaxed);
    }
}

bool switch_to_game_file_fns() {
    // All six are checked before any slot changes, so a refusal leaves the slots as they were and
    // never mixes the two sources.
    for (auto& fn : GAME_FILE_FNS)
        if (fn.load(std::memory_order_relaxed) == 0) return false;
    for (unsigned i = 0; i < GAME_FILE_FN_COUNT; ++i)
        REQUIRED_WIN_FNS[FIRST_FILE_FN + i].address.store(GAME_FILE_FNS[i].load(std::memory_order_relaxed),
                                                          std::memory_order_relaxed);
    return true;
}

}  // namespace mx
