/*
 * Binds fake Windows functions to in-memory files, a settable clock and guarded reads of this
 * process, so that the controls' start and per-frame step can run on the host. The bound functions
 * are static and receive no harness argument; those that need its data reach it through current_,
 * which the constructor sets before binding them and the destructor clears last. A test puts in
 * files and clock values, calls start() and then frame(), and reads the log text back as messages.
 * The destructor empties process-wide slots, so the image address stored here does not outlive the
 * harness.
 */
#include "controls/tests/engine_harness.h"

#include <sys/uio.h>

#include <cstring>

#include "controls/engine/frame_step.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/start/load_config.h"
#include "host/game_folder.h"
#include "host/game_image.h"
#include "host/paths.h"
#include "host/win_cells.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::controls::testing {
namespace {

// A guarded read of this process: an unmapped address fails instead of faulting.
win::Bool MX_WINAPI read_memory(win::Handle, const void* address, void* buffer, std::size_t size,
                                std::size_t* done) {
    iovec local{buffer, size};
    iovec remote{const_cast<void*>(address), size};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // A failed call returns -1, which would turn into a huge count as size_t, so it is reported as
    // 0 bytes.
    if (done) *done = n < 0 ? 0 : static_cast<std::size_t>(n);
    return n == static_cast<ssize_t>(size) ? 1 : 0;
}

// All bits set is the pseudo handle Windows itself returns for the current process; read_memory
// ignores it.
win::Handle MX_WINAPI current_process() { return reinterpret_cast<win::Handle>(~std::uintptr_t{0}); }

std::uint32_t MX_WINAPI fake_get_raw_input_data() { return 0; }

}  // namespace

EngineHarness::EngineHarness(HarnessOptions options) {
    current_ = this;
    mx::testing::FakeWindows::set(RequiredFn::GetFileAttributesExW, &attributes);
    mx::testing::FakeWindows::set(RequiredFn::QueryPerformanceCounter, &counter);
    mx::testing::FakeWindows::set(CONFIG_FILE_CELLS.get_last_error, &last_error);
    mx::testing::FakeWindows::set(MEMORY_READ_CELLS.read_process_memory, &read_memory);
    mx::testing::FakeWindows::set(MEMORY_READ_CELLS.get_current_process, &current_process);

    // The game folder is found by the original loader beside the executable.
    win.module_paths[0] = path("game.exe");
    win.files[path("amd_fidelityfx_loader_xbox_original.dll")] = "";
    reset_game_folder_for_test();
    reset_stored_game_folder_for_test();

    if (options.with_image) {
        image = standin::FakeImage::map();
        image->place_pe_headers();
        image->place(standin::GAME_ACTION_TABLE_RVA, standin::ACTION_HASHES);
        for (const standin::StandinCode& code : standin::GAME_STOCK_CODE)
            image->place_bytes(code.rva, {code.bytes, code.length});
        // Stored last, so the image's address is published only once its headers, action table and
        // code are in place.
        GAME_IMAGE.store(image->base());
    }

    switch (options.raw_input) {
    case RawInput::User32:
    case RawInput::Win32u:
        loader_ = std::make_unique<mx::testing::FakeLoader>();
        module_ = std::make_unique<mx::testing::FakePe>();
        module_->add_export_fn(options.raw_input == RawInput::User32 ? "GetRawInputData" : "NtUserGetRawInputData",
                               &fake_get_raw_input_data);
        // The module is completed before its base goes to the loader.
        module_->finish();
        loader_->add_module(options.raw_input == RawInput::User32 ? u"user32.dll" : u"win32u.dll", module_->base());
        break;
    case RawInput::None:
        loader_ = std::make_unique<mx::testing::FakeLoader>();
        break;
    case RawInput::NativeHost:
        // With 8-byte words this is 64 zeroed bytes, so the loader data pointer at offset 0x18
        // (word 3) reads as null. The vector must keep its storage while its address is set as the
        // block.
        fake_peb_.assign(8, 0);  // a process environment block without loader data
        set_process_peb_for_test(reinterpret_cast<std::uintptr_t>(fake_peb_.data()));
        break;
    }
}

EngineHarness::~EngineHarness() {
    CONTROLS_SLOT.reset_for_test();
    GAME_IMAGE.store(0);
    MOUSE_EXCHANGE.raw_read_fn.store(0);
    ACTION_OVERRIDES.game_base.store(0);
    pressure_key_is_alt.store(0);
    confine_cursor_now.store(0);
    reset_game_folder_for_test();
    reset_stored_game_folder_for_test();
    // The loader holds the base of module_'s image. Members are destroyed in reverse order,
    // module_ before loader_, so the loader is dropped here while that image still exists.
    loader_.reset();
    if (!fake_peb_.empty()) set_process_peb_for_test(0);
    current_ = nullptr;
}

std::u16string EngineHarness::path(const std::string& name) {
    std::u16string p = FOLDER;
    // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (char c : name) p.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return p;
}

void EngineHarness::put_file(const std::string& name, const std::string& text,
                             std::optional<std::uint64_t> write_time) {
    win.files[path(name)] = text;
    write_times_[path(name)] = write_time ? *write_time : ++file_clock_;
}

// The write time stays behind harmlessly: attributes() looks in win.files first, and a later
// put_file overwrites it.
void EngineHarness::remove_file(const std::string& name) { win.files.erase(path(name)); }

bool EngineHarness::has_file(const std::string& name) { return win.files.count(path(name)) != 0; }

// A missing file and an empty one both give an empty string; has_file tells them apart.
std::string EngineHarness::file(const std::string& name) {
    auto it = win.files.find(path(name));
    return it == win.files.end() ? std::string() : it->second;
}

void EngineHarness::set_write_time(const std::string& name, std::uint64_t write_time) {
    write_times_[path(name)] = write_time;
}

void EngineHarness::fail_attributes(const std::string& name, std::uint32_t error) {
    if (error == 0)
        failing_.erase(path(name));
    else
        failing_[path(name)] = error;
}

void EngineHarness::set_ms(std::uint64_t ms) {
    // Whole ticks per millisecond: at a frequency of 10,000,000 that is 10,000, so set_ms(5) puts
    // the counter at 50,000.
    win.performance_counter = static_cast<std::int64_t>(ms) * (win.performance_frequency / 1000);
}

void EngineHarness::advance_ms(std::uint64_t ms) {
    win.performance_counter += static_cast<std::int64_t>(ms) * (win.performance_frequency / 1000);
}

ControlsStart EngineHarness::start() { return start_controls(); }

bool EngineHarness::published() const { return CONTROLS_SLOT.has_state(); }

ControlsState& EngineHarness::state() { return CONTROLS_SLOT.state(); }

ControlsState EngineHarness::fresh_state() const {
    ControlsState state;
    state.action_table.append(std::span<const std::uint32_t>(standin::ACTION_HASHES));
    return state;
}

void EngineHarness::frame() {
    CONTROLS_SLOT.step_lock.lock();
    run_frame_step();
    CONTROLS_SLOT.step_lock.unlock();
}

std::vector<std::string> EngineHarness::messages_of(const std::string& text) {
    std::vector<std::string> out;
    // Only text ended by a newline counts as a line; an unfinished tail is dropped.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = text.substr(at, end - at);
        std::size_t point = line.find('.');
        // Skips the first point, three digits and a space: in "0.123 ready" the point is at 1, so
        // the message starts at 6. A line with no point, or fewer than four characters after it,
        // is kept whole.
        out.push_back(point == std::string::npos || point + 5 > line.size() ? line : line.substr(point + 5));
    }
    return out;
}

std::vector<std::string> EngineHarness::messages(const RunLog& log) {
    return messages_of(std::string(log.buffer.view()));
}

std::vector<std::string> EngineHarness::log_messages(std::uint32_t n) {
    return messages_of(file("marlinox-run" + std::to_string(n) + ".log"));
}

win::Bool MX_WINAPI EngineHarness::attributes(const char16_t* path, std::int32_t, void* info) {
    EngineHarness& h = *current_;
    std::lock_guard guard(h.win.mutex);
    ++h.attribute_queries_;
    // Checked before the files, so a set failure wins whether or not the file exists.
    if (auto it = h.failing_.find(path); it != h.failing_.end()) {
        h.last_error_ = it->second;
        return 0;
    }
    auto file = h.win.files.find(path);
    if (file == h.win.files.end()) {
        h.last_error_ = 2;  // ERROR_FILE_NOT_FOUND
        return 0;
    }
    unsigned char data[win::FILE_ATTRIBUTE_DATA_SIZE] = {};
    data[0] = 0x80;  // FILE_ATTRIBUTE_NORMAL
    // Files placed straight into win.files, such as the loader the constructor adds, have no
    // recorded time and report 0.
    std::uint64_t time = h.write_times_.count(path) ? h.write_times_[path] : 0;
    std::uint64_t size = file->second.size();
    std::uint32_t words[4] = {static_cast<std::uint32_t>(time), static_cast<std::uint32_t>(time >> 32),
                              static_cast<std::uint32_t>(size >> 32), static_cast<std::uint32_t>(size)};
    // Offset 20 is the last write time, low word first, followed by the size, high word first. A
    // time of 0x01DC000000000001 is stored as 1, then 0x01DC0000.
    std::memcpy(data + 20, words, sizeof words);
    std::memcpy(info, data, sizeof data);
    return 1;
}

// Reading does not move the clock, so two reads with no set_ms or advance_ms between them are
// equal.
win::Bool MX_WINAPI EngineHarness::counter(std::int64_t* count) {
    ++current_->clock_reads_;
    *count = current_->win.performance_counter;
    return 1;
}

// Successful queries leave the old code in place, so it is meaningful only right after a query
// returned 0.
win::Dword MX_WINAPI EngineHarness::last_error() { return current_->last_error_; }

}  // namespace mx::controls::testing
