#pragma once
// The one engine harness for the controls' host tests: configuration text,
// a fake game image, fake bound Windows functions and the clock go in; run
// log lines, frame results and the shared records come out. A test builds
// one harness, shapes its inputs (files, image bytes, modules, clock), then
// drives the start, frames and reloads, and reads what came out.
//
// One harness at a time: it owns the process-wide slots (bound functions,
// GAME_IMAGE, the controls slot) for its lifetime and clears them after.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/engine/controls_slot.h"
#include "controls/start/start_controls.h"
#include "host/tests/fake_modules.h"
#include "host/tests/fake_win.h"
#include "standin/host/fake_image.h"

namespace mx::controls::testing {

// Where the game's raw-input read function is found.
enum class RawInput { User32, Win32u, None, NativeHost };

struct HarnessOptions {
    RawInput raw_input = RawInput::User32;
    bool with_image = true;  // a fake game image in GAME_IMAGE
};

class EngineHarness {
public:
    explicit EngineHarness(HarnessOptions options = {});
    ~EngineHarness();
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    mx::testing::FakeWindows win;
    std::optional<standin::FakeImage> image;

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

    // ---- the clock ------------------------------------------------------
    void set_ms(std::uint64_t ms);
    void advance_ms(std::uint64_t ms);
    std::uint64_t clock_reads() const { return clock_reads_; }

    // ---- driving ----------------------------------------------------------
    ControlsStart start();
    bool published() const;
    ControlsState& state();
    // A state built as the controls start builds it before its load, for
    // driving the loader directly.
    ControlsState fresh_state() const;
    // One per-frame step on the published state, with the step lock held.
    void frame();

    // ---- what came out ----------------------------------------------------
    // The messages (time prefix removed) of marlinox-run<n>.log.
    std::vector<std::string> log_messages(std::uint32_t n);
    // The messages collected in a run log's buffer, not flushed yet.
    static std::vector<std::string> messages(const RunLog& log);
    static std::vector<std::string> messages_of(const std::string& text);

private:
    static win::Bool MX_WINAPI attributes(const char16_t* path, std::int32_t level, void* info);
    static win::Bool MX_WINAPI counter(std::int64_t* count);
    static win::Dword MX_WINAPI last_error();

    std::map<std::u16string, std::uint64_t> write_times_;
    std::map<std::u16string, std::uint32_t> failing_;
    std::uint64_t file_clock_ = 0x01DC000000000000;
    std::size_t attribute_queries_ = 0;
    std::uint64_t clock_reads_ = 0;
    std::uint32_t last_error_ = 0;

    std::unique_ptr<mx::testing::FakeLoader> loader_;
    std::unique_ptr<mx::testing::FakePe> module_;
    std::vector<std::uintptr_t> fake_peb_;

    static inline EngineHarness* current_ = nullptr;
};

}  // namespace mx::controls::testing
