#pragma once
// The one engine harness for the controls' host tests: configuration text,
// a fake game image, fake bound Windows functions and the clock go in; run
// log lines, frame results and the shared records come out. A test builds
// one harness, shapes its inputs (files, image bytes, modules, clock), then
// drives the start, frames and reloads, and reads what came out.
//
// Header-only, so tests and benchmarks share it.
//
// One harness at a time: it owns the process-wide slots (bound functions,
// GAME_IMAGE, the controls slot) for its lifetime and clears them after.

#include <sys/mman.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controls/engine/controls_slot.h"
#include "controls/engine/frame_driver.h"
#include "controls/engine/frame_step.h"
#include "controls/engine/slow_step.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/seen_markers.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/engine/load_config.h"
#include "controls/start/start_controls.h"
#include "controls/tests/harness_game.h"
#include "host/game/game_image.h"
#include "host/native/native_host.h"
#include "host/process/file_writer.h"
#include "host/process/game_folder.h"
#include "host/process/paths.h"
#include "controls/exchange/equip_capture.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/exchange/pressure_scales.h"
#include "host/native/native_pointer_state.h"
#include "controls/hooks/redirect_bases.h"
#include "controls/hooks/replacements.h"
#include "controls/game/mapping_lookup.h"
#include "host/game/jump_stubs.h"
#include "host/tests/fake_modules.h"
#include "host/tests/fake_threads.h"
#include "standin/game_code.h"
#include "host/tests/fake_win.h"
#include "host/win/win_cells.h"
#include "standin/host/fake_image.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::controls::testing {

// Where the game's raw-input read function is found.
enum class RawInput { User32, Win32u, None, NativeHost };

struct HarnessOptions {
    RawInput raw_input = RawInput::User32;
    bool with_image = true;  // a fake game image in GAME_IMAGE
    bool game_code = true;   // the image carries the supported build's redirected code
    bool native_host = false;  // the runtime runs under the native host (its services active)
};

// One VirtualProtect call, with what was published at that moment.
struct ProtectCall {
    std::uintptr_t address;
    std::size_t size;
    std::uint32_t protect;
    std::uint32_t aimed;  // bit r: replacement r's tail jump was aimed
    std::uint32_t bases;  // bit b: redirect game base b (RedirectBase) was stored
    std::uint64_t bypass_page;
};

enum RedirectBase : std::uint32_t {
    BASE_OVERRIDES = 1,
    BASE_HIDDEN_MAPPINGS = 2,
    BASE_MAP = 4,
    BASE_EQUIP = 8,
    BASE_MENU = 16,
    BASE_LOOK = 32,
    BASE_AUTO_CENTER = 64,
};

class EngineHarness {
public:
    explicit EngineHarness(HarnessOptions options = {});
    ~EngineHarness();
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    mx::testing::FakeWindows win;
    std::optional<standin::FakeImage> image;
    // The player, the game's objects and the window focus (harness_game.h).
    GameFakes game;

    // ---- the game folder's files --------------------------------------
    static constexpr const char16_t* FOLDER = u"C:\\game\\";
    static std::u16string path(const std::string& name);
    // Puts (or replaces) a file; its write time is the harness's file clock,
    // advanced by one for each put, unless given.
    void put_file(const std::string& name, const std::string& text, std::optional<std::uint64_t> write_time = {});
    void remove_file(const std::string& name);
    bool has_file(const std::string& name);
    std::string file(const std::string& name);
    void set_write_time(const std::string& name, std::uint64_t write_time);
    // The attribute query of this path fails with this error code (2 and 3
    // mean absent); clear with 0.
    void fail_attributes(const std::string& name, std::uint32_t error);
    // Attribute queries made so far.
    std::size_t attribute_queries() const { return attribute_queries_; }

    // ---- code memory ----------------------------------------------------
    std::vector<ProtectCall> protects;
    // Addresses in [from, to) are refused by VirtualProtect.
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> refused_ranges;
    // Protections VirtualProtect refuses for pages VirtualAlloc gave.
    std::vector<std::uint32_t> refused_page_protects;
    bool alloc_fails_for_read_write = false;
    bool alloc_fails = false;
    std::vector<std::pair<std::uintptr_t, std::uint32_t>> allocations;  // address, protection
    mx::testing::FakeThreads threads;

    // ---- the clock ------------------------------------------------------
    void set_ms(std::uint64_t ms);
    void advance_ms(std::uint64_t ms);
    std::uint64_t clock_reads() const { return clock_reads_; }
    // Each clock reading first moves the clock on by the script's next entry (ms).
    std::vector<std::uint64_t> clock_script;

    // ---- driving ----------------------------------------------------------
    ControlsStart start();
    bool published() const;
    ControlsState& state();
    // A state built as the controls start builds it before its load, for
    // driving the loader directly.
    ControlsState fresh_state() const;
    // One per-frame step on the published state as the frame driver runs it
    // (counted, its time kept for the slow step), with the step lock held;
    // the step's results and down keys come back, for reading.
    StepTrace frame();
    // One slow step on the published state at the clock's time, with the
    // step lock held, as the frame driver runs it: a step after the last
    // frame (the stall check runs the per-frame step again only when that
    // frame began 1000 ms or more before).
    void slow_step();
    // A frame 400 ms on in which the host's pad feeds the game and no key is
    // held: the device stage takes the controller. The frame's lines (the
    // DEVICE lines of the switch) come back, out of the run log.
    std::vector<std::string> pad_comes_in();
    // A frame with a key held: the device stage takes keyboard and mouse again.
    std::vector<std::string> key_pressed();
    // Guarded reads become plain copies (benchmarks only: nothing may be unmapped).
    void use_plain_copy_reads();
    // A step with the clock at `ms`.
    StepTrace frame_at(std::uint64_t ms);
    // Starts the controls with this marlinox.ini; false when they did not start.
    bool start_with(const std::string& ini);

    // ---- what came out ----------------------------------------------------
    // The messages (time prefix removed) of marlinox-run<n>.log.
    std::vector<std::string> log_messages(std::uint32_t n);
    // The messages collected in a run log's buffer, not flushed yet.
    static std::vector<std::string> messages(const RunLog& log);
    static std::vector<std::string> messages_of(const std::string& text);
    // The published state's run-log messages written since the last call
    // (or the start), taken out of its buffer.
    std::vector<std::string> new_lines();

private:
    static win::Bool MX_WINAPI attributes(const char16_t* path, std::int32_t level, void* info);
    static win::Bool MX_WINAPI counter(std::int64_t* count);
    static win::Dword MX_WINAPI last_error();
    static win::Bool MX_WINAPI virtual_protect(void* address, std::size_t size, win::Dword protect, win::Dword* old);
    static void* MX_WINAPI virtual_alloc(void* address, std::size_t size, win::Dword type, win::Dword protect);
    static win::Bool MX_WINAPI flush_code(win::Handle, const void*, std::size_t) { return 1; }
    static win::Handle MX_WINAPI own_process() { return reinterpret_cast<win::Handle>(~std::uintptr_t{0}); }

    std::map<std::u16string, std::uint64_t> write_times_;
    std::map<std::u16string, std::uint32_t> failing_;
    std::uint64_t file_clock_ = 0x01DC000000000000;
    std::atomic<std::size_t> attribute_queries_{0};
    std::uint64_t clock_reads_ = 0;
    // Each thread's own, as Windows keeps it.
    static inline thread_local std::uint32_t last_error_ = 0;

    std::unique_ptr<mx::testing::FakeLoader> loader_;
    std::unique_ptr<mx::testing::FakePe> module_;
    std::vector<std::uintptr_t> fake_peb_;

    static inline EngineHarness* current_ = nullptr;
};

// ---- implementation ----------------------------------------------------------

// The step's section chain by name, front first, one space between.
inline std::string chain_text(const ControlsState& state) {
    std::string text;
    for (std::uint32_t i : state.chain) {
        if (!text.empty()) text += ' ';
        text += state.config.sections[i].name.view();
    }
    return text;
}

namespace harness_detail {

// A guarded read of this process: an unmapped address fails instead of faulting.
inline win::Bool MX_WINAPI read_memory(win::Handle, const void* address, void* buffer, std::size_t size,
                                std::size_t* done) {
    GameFakes* game = GameFakes::current;
    if (game != nullptr) {
        ++game->reads;
        if (game->read_fails(reinterpret_cast<std::uint64_t>(address), size)) {
            ++game->failed_reads;
            if (done) *done = 0;
            return 0;
        }
    }
    iovec local{buffer, size};
    iovec remote{const_cast<void*>(address), size};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (done) *done = n < 0 ? 0 : static_cast<std::size_t>(n);
    bool ok = n == static_cast<ssize_t>(size);
    if (game != nullptr && !ok) ++game->failed_reads;
    if (game != nullptr && ok && game->after_read) game->after_read(reinterpret_cast<std::uint64_t>(address), size);
    return ok ? 1 : 0;
}

// The guarded read as a plain copy of mapped memory, for benchmarks that
// measure the runtime's own work (the real read costs a few nanoseconds
// under Wine; the host's system-call read costs far more).
inline win::Bool MX_WINAPI copy_memory(win::Handle, const void* address, void* buffer, std::size_t size,
                                std::size_t* done) {
    if (GameFakes::current != nullptr) ++GameFakes::current->reads;
    std::memcpy(buffer, address, size);
    if (done) *done = size;
    return 1;
}

inline win::Handle MX_WINAPI current_process() { return reinterpret_cast<win::Handle>(~std::uintptr_t{0}); }

inline std::uint32_t MX_WINAPI fake_get_raw_input_data() { return 0; }

// Every shared record and redirect word back to its state at load.
inline void reset_shared_records() {
    reset_jump_stubs_for_test();
    new (&FRAME_DRIVER) FrameDriverState{};
    new (&EQUIP_CAPTURE) EquipCapture{};
    new (&HIDDEN_MAPPINGS) HiddenMappingSlots{};
    new (&MENU_POINTER) MenuPointerExchange{};
    new (&PROMPT_HINTS) PromptHints{};
    new (&PRESSURE_SCALES) PressureScales{};
    new (&NATIVE_POINTER) NativePointerState{};
    new (&REDIRECT_BASES) RedirectBases{};
    new (&MOUSE_EXCHANGE) MouseExchange{};
    new (&PAD_OVERRIDES) PadOverrides{};
    new (&MAP_CURSOR) MapCursorExchange{};
    new (&ACTION_READ_WATCH) ActionReadWatch{};
    new (&SEEN_MARKERS) SeenMarkers{};
    native_look_hooked.store(0);
    ACTION_OVERRIDES.game_base.store(0);
    reset_replacements_for_test();
    reset_mapping_lookup_check_for_test();
    new (&ACTION_READ_WATCH) ActionReadWatch{};
}

}  // namespace harness_detail

inline EngineHarness::EngineHarness(HarnessOptions options) {
    current_ = this;
    mx::testing::FakeWindows::set(RequiredFn::GetFileAttributesExW, &attributes);
    mx::testing::FakeWindows::set(RequiredFn::QueryPerformanceCounter, &counter);
    mx::testing::FakeWindows::set(CONFIG_FILE_CELLS.get_last_error, &last_error);
    mx::testing::FakeWindows::set(MEMORY_READ_CELLS.read_process_memory, &harness_detail::read_memory);
    mx::testing::FakeWindows::set(MEMORY_READ_CELLS.get_current_process, &harness_detail::current_process);
    mx::testing::FakeWindows::set(RequiredFn::VirtualProtect, &virtual_protect);
    mx::testing::FakeWindows::set(RequiredFn::VirtualAlloc, &virtual_alloc);
    mx::testing::FakeWindows::set(RequiredFn::FlushInstructionCache, &flush_code);
    mx::testing::FakeWindows::set(RequiredFn::GetCurrentProcess, &own_process);
    threads.threads = {{mx::testing::FakeThreads::OWN_THREAD, mx::testing::FakeThreads::OWN_PROCESS}};
    harness_detail::reset_shared_records();

    // The game folder is found by the original loader beside the executable.
    win.module_paths[0] = path("game.exe");
    win.files[path("amd_fidelityfx_loader_xbox_original.dll")] = "";
    reset_game_folder_for_test();
    reset_stored_game_folder_for_test();

    if (options.with_image) {
        image = standin::FakeImage::map();
        image->place_pe_headers();
        image->place(standin::GAME_ACTION_TABLE_RVA, standin::ACTION_HASHES);
        if (options.game_code) {
            standin::place_controls_game_code(*image, image->base());
            std::uint32_t dir = standin::PE_NT_HEADER_OFFSET + 24 + 112 + 8 * 3;  // the exception directory
            image->place<std::uint32_t>(dir, standin::GAME_UNWIND_TABLE);
            image->place<std::uint32_t>(dir + 4, standin::GAME_UNWIND_TABLE_SIZE);
        } else {
            for (const standin::StandinCode& code : standin::GAME_STOCK_CODE)
                image->place_bytes(code.rva, {code.bytes, code.length});
        }
        GAME_IMAGE.store(image->base());
    }
    game.install(image ? &*image : nullptr);
    if (options.native_host) NATIVE_HOST.active.store(1);

    switch (options.raw_input) {
    case RawInput::User32:
    case RawInput::Win32u:
        loader_ = std::make_unique<mx::testing::FakeLoader>();
        module_ = std::make_unique<mx::testing::FakePe>();
        module_->add_export_fn(options.raw_input == RawInput::User32 ? "GetRawInputData" : "NtUserGetRawInputData",
                               &harness_detail::fake_get_raw_input_data);
        module_->finish();
        loader_->add_module(options.raw_input == RawInput::User32 ? u"user32.dll" : u"win32u.dll", module_->base());
        break;
    case RawInput::None:
        loader_ = std::make_unique<mx::testing::FakeLoader>();
        break;
    case RawInput::NativeHost:
        fake_peb_.assign(8, 0);  // a process environment block without loader data
        set_process_peb_for_test(reinterpret_cast<std::uintptr_t>(fake_peb_.data()));
        break;
    }
}

inline EngineHarness::~EngineHarness() {
    // The file threads end first: their work calls the harness's fakes.
    reset_file_writer_for_test();
    CONTROLS_SLOT.reset_for_test();
    game.uninstall();
    NATIVE_HOST.active.store(0);
    GAME_IMAGE.store(0);
    pressure_key_is_alt.store(0);
    confine_cursor_now.store(0);
    reset_game_folder_for_test();
    reset_stored_game_folder_for_test();
    loader_.reset();
    if (!fake_peb_.empty()) set_process_peb_for_test(0);
    harness_detail::reset_shared_records();
    for (auto [address, protect] : allocations) munmap(reinterpret_cast<void*>(address), 4096);
    current_ = nullptr;
}

inline win::Bool MX_WINAPI EngineHarness::virtual_protect(void* address, std::size_t size, win::Dword protect,
                                                          win::Dword* old) {
    EngineHarness& h = *current_;
    auto at = reinterpret_cast<std::uintptr_t>(address);
    std::uint32_t aimed = 0;
    for (unsigned r = 0; r < REPLACEMENT_COUNT; ++r)
        if (replacement_target(static_cast<Replacement>(r)) != 0) aimed |= 1u << r;
    std::uint32_t bases = 0;
    std::atomic<std::uint64_t>* words[] = {&ACTION_OVERRIDES.game_base, &HIDDEN_MAPPINGS.game_base,
                                           &MAP_CURSOR.game_base,        &EQUIP_CAPTURE.game_base,
                                           &MENU_POINTER.game_base,      &REDIRECT_BASES.look,
                                           &REDIRECT_BASES.auto_center};
    for (unsigned b = 0; b < 7; ++b)
        if (words[b]->load() != 0) bases |= 1u << b;
    h.protects.push_back({at, size, protect, aimed, bases, MOUSE_EXCHANGE.bypass_page.load()});
    for (auto [from, to] : h.refused_ranges)
        if (at < to && at + size > from) return 0;
    for (auto [page, ignored] : h.allocations)
        if (at == page)
            for (std::uint32_t refused : h.refused_page_protects)
                if (refused == protect) return 0;
    *old = 0x20;  // PAGE_EXECUTE_READ
    return 1;
}

inline void* MX_WINAPI EngineHarness::virtual_alloc(void*, std::size_t size, win::Dword, win::Dword protect) {
    EngineHarness& h = *current_;
    if (h.alloc_fails || (protect == 0x04 && h.alloc_fails_for_read_write)) return nullptr;
    void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return nullptr;
    h.allocations.emplace_back(reinterpret_cast<std::uintptr_t>(page), protect);
    return page;
}

inline std::u16string EngineHarness::path(const std::string& name) {
    std::u16string p = FOLDER;
    for (char c : name) p.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return p;
}

// The file functions under the fake's lock: the file threads use them too.
inline void EngineHarness::put_file(const std::string& name, const std::string& text,
                             std::optional<std::uint64_t> write_time) {
    std::lock_guard guard(win.mutex);
    win.files[path(name)] = text;
    write_times_[path(name)] = write_time ? *write_time : ++file_clock_;
}

inline void EngineHarness::remove_file(const std::string& name) {
    std::lock_guard guard(win.mutex);
    win.files.erase(path(name));
}

inline bool EngineHarness::has_file(const std::string& name) {
    std::lock_guard guard(win.mutex);
    return win.files.count(path(name)) != 0;
}

inline std::string EngineHarness::file(const std::string& name) {
    std::lock_guard guard(win.mutex);
    auto it = win.files.find(path(name));
    return it == win.files.end() ? std::string() : it->second;
}

inline void EngineHarness::set_write_time(const std::string& name, std::uint64_t write_time) {
    std::lock_guard guard(win.mutex);
    write_times_[path(name)] = write_time;
}

inline void EngineHarness::fail_attributes(const std::string& name, std::uint32_t error) {
    std::lock_guard guard(win.mutex);
    if (error == 0)
        failing_.erase(path(name));
    else
        failing_[path(name)] = error;
}

inline void EngineHarness::set_ms(std::uint64_t ms) {
    win.performance_counter = static_cast<std::int64_t>(ms) * (win.performance_frequency / 1000);
}

inline void EngineHarness::advance_ms(std::uint64_t ms) {
    win.performance_counter += static_cast<std::int64_t>(ms) * (win.performance_frequency / 1000);
}

inline ControlsStart EngineHarness::start() { return start_controls(); }

inline bool EngineHarness::published() const { return CONTROLS_SLOT.has_state(); }

inline ControlsState& EngineHarness::state() { return CONTROLS_SLOT.state(); }

inline ControlsState EngineHarness::fresh_state() const {
    ControlsState state;
    state.action_table.append(std::span<const std::uint32_t>(standin::ACTION_HASHES));
    return state;
}

inline StepTrace EngineHarness::frame() {
    StepTrace trace;
    CONTROLS_SLOT.step_lock.lock();
    run_driven_step(CONTROLS_SLOT.state(), &trace);
    CONTROLS_SLOT.step_lock.unlock();
    return trace;
}

inline void EngineHarness::slow_step() {
    CONTROLS_SLOT.step_lock.lock();
    run_slow_step(CONTROLS_SLOT.state(), 0.0f);
    CONTROLS_SLOT.step_lock.unlock();
}

inline std::vector<std::string> EngineHarness::pad_comes_in() {
    advance_ms(400);
    PAD_OVERRIDES.pad_seen.store(1);
    game.hold_game_keys({});
    frame();
    return new_lines();
}

inline std::vector<std::string> EngineHarness::key_pressed() {
    game.hold_game_keys({'W'});
    frame();
    game.hold_game_keys({});
    return new_lines();
}

inline void EngineHarness::use_plain_copy_reads() {
    mx::testing::FakeWindows::set(MEMORY_READ_CELLS.read_process_memory, &harness_detail::copy_memory);
}

inline StepTrace EngineHarness::frame_at(std::uint64_t ms) {
    set_ms(ms);
    return frame();
}

inline bool EngineHarness::start_with(const std::string& ini) {
    put_file("marlinox.ini", ini);
    bool started = start().started;
    if (started) state().run_log.buffer.clear();
    return started;
}

inline std::vector<std::string> EngineHarness::new_lines() {
    std::vector<std::string> lines = messages(state().run_log);
    state().run_log.buffer.clear();
    return lines;
}

inline std::vector<std::string> EngineHarness::messages_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = text.substr(at, end - at);
        std::size_t point = line.find('.');
        out.push_back(point == std::string::npos || point + 5 > line.size() ? line : line.substr(point + 5));
    }
    return out;
}

inline std::vector<std::string> EngineHarness::messages(const RunLog& log) {
    return messages_of(std::string(log.buffer.view()));
}

inline std::vector<std::string> EngineHarness::log_messages(std::uint32_t n) {
    return messages_of(file("marlinox-run" + std::to_string(n) + ".log"));
}

inline win::Bool MX_WINAPI EngineHarness::attributes(const char16_t* path, std::int32_t, void* info) {
    EngineHarness& h = *current_;
    std::lock_guard guard(h.win.mutex);
    ++h.attribute_queries_;
    if (auto it = h.failing_.find(path); it != h.failing_.end()) {
        last_error_ = it->second;
        return 0;
    }
    auto file = h.win.files.find(path);
    if (file == h.win.files.end()) {
        last_error_ = 2;  // ERROR_FILE_NOT_FOUND
        return 0;
    }
    unsigned char data[win::FILE_ATTRIBUTE_DATA_SIZE] = {};
    data[0] = 0x80;  // FILE_ATTRIBUTE_NORMAL
    std::uint64_t time = h.write_times_.count(path) ? h.write_times_[path] : 0;
    std::uint64_t size = file->second.size();
    std::uint32_t words[4] = {static_cast<std::uint32_t>(time), static_cast<std::uint32_t>(time >> 32),
                              static_cast<std::uint32_t>(size >> 32), static_cast<std::uint32_t>(size)};
    std::memcpy(data + 20, words, sizeof words);
    std::memcpy(info, data, sizeof data);
    return 1;
}

inline win::Bool MX_WINAPI EngineHarness::counter(std::int64_t* count) {
    EngineHarness& h = *current_;
    ++h.clock_reads_;
    if (!h.clock_script.empty()) {
        h.advance_ms(h.clock_script.front());
        h.clock_script.erase(h.clock_script.begin());
    }
    *count = h.win.performance_counter;
    return 1;
}

inline win::Dword MX_WINAPI EngineHarness::last_error() { return last_error_; }

}  // namespace mx::controls::testing
