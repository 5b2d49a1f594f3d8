/*
 * Builds time-stamped lines in fixed stack buffers and sends each one to three places in turn: the
 * in-memory early copy, the open log file and the debugger. The shared state is one static record,
 * whose file handle is read without a lock while a count of writers keeps it from being closed
 * under them. Moving the log creates the new file, writes the early copy at its head, swaps the
 * handle and ends the early copy. A panic takes the same path as a normal line, except that it
 * never waits for the early copy's lock.
 */
#include "host/process/log.h"

#include <atomic>

#include "base/spin_lock.h"
#include "host/win/win_api.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

struct RuntimeLog {
    std::atomic<std::uint64_t> start_ms{0};
    std::atomic<std::uintptr_t> handle{~std::uintptr_t{0}};
    // Writers in the middle of a WriteFile. The log move waits for them to
    // leave before it closes the handle they may still hold.
    std::atomic<std::uint32_t> writers{0};
    bool early_on = true;
    std::size_t early_len = 0;
    char early_buf[LOG_EARLY_COPY_SIZE] = {};
    // Guards the `early_` fields. A move of the log also holds it across the handle swap.
    SpinLock lock;
    char16_t path[LOG_PATH_UNITS] = {};
    std::size_t path_len = 0;
    // Guards `path` and `path_len`, the name the first log was opened under.
    SpinLock path_lock;
};

// Initialized at compile time, so a line can be logged before any dynamic initializer has run.
constinit RuntimeLog g_log;

// All bits set is INVALID_HANDLE_VALUE, which CreateFileW returns on failure.
constexpr std::uintptr_t NO_HANDLE = ~std::uintptr_t{0};

bool valid(std::uintptr_t handle) { return handle != NO_HANDLE && handle != 0; }

// Gives 0 when the tick function is missing or the clock reads less than the stored start, so the
// unsigned subtraction cannot wrap.
std::uint64_t elapsed_ms() {
    auto tick = required<win::GetTickCount64Fn>(RequiredFn::GetTickCount64);
    if (tick == nullptr) return 0;
    std::uint64_t now = tick();
    std::uint64_t start = g_log.start_ms.load(std::memory_order_relaxed);
    return now < start ? 0 : now - start;
}

// Collects the digits from the lowest up, pads on the left, then appends them in reverse. The 20
// places hold the largest 64-bit value, and the do loop makes 0 come out as "0". With v = 45,
// width 3 and fill '0' the line gets "045".
void append_digits(LogLine& line, std::uint64_t v, std::size_t min_width, char fill) {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (std::size_t i = n; i < min_width; ++i) line.append(std::string_view(&fill, 1));
    while (n > 0) line.append(std::string_view(&digits[--n], 1));
}

// Adds the line to the early copy; `wait` false only tries the lock (the
// panic path never waits for a lock its own thread may hold).
void keep_early_copy(const char* bytes, std::size_t len, bool wait) {
    if (wait) g_log.lock.lock();
    else if (!g_log.lock.try_lock()) return;
    if (g_log.early_on) {
        // A line that crosses the end of the buffer is cut, not dropped: with 8190 bytes held, a
        // 10-byte line adds its first 2.
        std::size_t room = LOG_EARLY_COPY_SIZE - g_log.early_len;
        std::size_t n = len < room ? len : room;
        for (std::size_t i = 0; i < n; ++i) g_log.early_buf[g_log.early_len + i] = bytes[i];
        g_log.early_len += n;
    }
    g_log.lock.unlock();
}

void write_to_file(const char* bytes, std::size_t len) {
    auto write = required<win::WriteFileFn>(RequiredFn::WriteFile);
    if (len == 0 || write == nullptr) return;
    // The count goes up before the handle is read, while `replace_handle` swaps the handle before
    // it reads the count. With sequentially consistent order, either this writer sees the new
    // handle or the swapper sees this writer and waits.
    g_log.writers.fetch_add(1, std::memory_order_seq_cst);
    std::uintptr_t handle = g_log.handle.load(std::memory_order_seq_cst);
    if (valid(handle)) {
        win::Dword written = 0;
        (void)write(reinterpret_cast<win::Handle>(handle), bytes, static_cast<win::Dword>(len), &written, nullptr);
    }
    g_log.writers.fetch_sub(1, std::memory_order_seq_cst);
}

void to_debugger(const char* bytes, std::size_t len) {
    auto output = required<win::OutputDebugStringAFn>(RequiredFn::OutputDebugStringA);
    if (output == nullptr) return;
    // Room for a full line of 512 bytes, line feed included, and the NUL that OutputDebugStringA
    // needs.
    char text[513];
    for (std::size_t i = 0; i < len; ++i) text[i] = bytes[i];
    text[len] = '\0';
    output(text);
}

// The early copy's lock is released before the file write begins. A log move can therefore hold
// that lock while it waits for the writers to leave, without a deadlock.
void emit(LogLine& line, bool wait_for_lock) {
    line.bytes[line.len++] = '\n';  // the text holds at most 511 bytes: room for it
    keep_early_copy(line.bytes, line.len, wait_for_lock);
    write_to_file(line.bytes, line.len);
    to_debugger(line.bytes, line.len);
}

// Swaps in a new log handle and closes the old one once no writer holds it.
void replace_handle(std::uintptr_t fresh) {
    std::uintptr_t old = g_log.handle.exchange(fresh, std::memory_order_seq_cst);
    while (g_log.writers.load(std::memory_order_seq_cst) != 0) cpu_pause();
    auto close = required<win::CloseHandleFn>(RequiredFn::CloseHandle);
    if (valid(old) && close != nullptr) close(reinterpret_cast<win::Handle>(old));
}

std::uintptr_t create_log_file(const char16_t* path) {
    auto create = required<win::CreateFileWFn>(RequiredFn::CreateFileW);
    if (create == nullptr) return NO_HANDLE;
    win::Handle h = create(path, win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr, win::CREATE_ALWAYS,
                           win::FILE_ATTRIBUTE_NORMAL, nullptr);
    auto handle = reinterpret_cast<std::uintptr_t>(h);
    return valid(handle) ? handle : NO_HANDLE;
}

}  // namespace

void start_log_clock() {
    auto tick = required<win::GetTickCount64Fn>(RequiredFn::GetTickCount64);
    g_log.start_ms.store(tick != nullptr ? tick() : 0, std::memory_order_relaxed);
}

// 12345 ms becomes four spaces, then "12.345" and a space.
void append_log_prefix(LogLine& line, std::uint64_t elapsed) {
    append_digits(line, elapsed / 1000, 6, ' ');
    line.append(".");
    append_digits(line, elapsed % 1000, 3, '0');
    line.append(" ");
}

LogLine begin_log_line() {
    LogLine line;
    append_log_prefix(line, elapsed_ms());
    return line;
}

void emit_log_line(LogLine& line) { emit(line, true); }

void log_text(std::string_view text) {
    LogLine line = begin_log_line();
    line.append(text);
    emit(line, true);
}

// The old handle is replaced only after the new file has opened, so a failure leaves the current
// log as it was.
bool open_first_log(const char16_t* path) {
    std::uintptr_t handle = create_log_file(path);
    if (!valid(handle)) return false;
    {
        SpinGuard guard(g_log.path_lock);
        std::size_t n = 0;
        while (path[n] != 0 && n < LOG_PATH_UNITS) {
            g_log.path[n] = path[n];
            ++n;
        }
        g_log.path_len = n;
    }
    replace_handle(handle);
    return true;
}

void move_log_to_folder(std::span<const char16_t> folder) {
    constexpr std::u16string_view NAME = u"marlinox.log";
    // The name has 12 units, so a folder of 587 fills 599 of the 600 and leaves one for the NUL.
    // At 588 there is no room for it.
    if (folder.size() >= LOG_PATH_UNITS - NAME.size()) {
        SpinGuard guard(g_log.lock);
        g_log.early_on = false;
        return;
    }
    char16_t path[LOG_PATH_UNITS] = {};
    std::size_t len = 0;
    for (char16_t u : folder) path[len++] = u;
    for (char16_t u : NAME) path[len++] = u;
    path[len] = 0;

    bool same_file = false;
    {
        SpinGuard guard(g_log.path_lock);
        // `path_len` is 0 until a first log is opened and `len` is at least 12, so nothing matches
        // by accident.
        if (g_log.path_len == len) {
            same_file = true;
            for (std::size_t i = 0; i < len; ++i)
                if (g_log.path[i] != path[i]) same_file = false;
        }
    }
    // The new file is created and filled outside the lock (other threads may
    // log meanwhile); the handle swap and the end of the early copy happen
    // under it, so no line falls between the copy and the new file.
    bool keep_current = same_file && valid(g_log.handle.load(std::memory_order_seq_cst));
    // CREATE_ALWAYS empties an existing file, so opening the current log again would wipe the
    // lines already in it.
    std::uintptr_t fresh = keep_current ? NO_HANDLE : create_log_file(path);
    SpinGuard guard(g_log.lock);
    if (valid(fresh)) {
        auto write = required<win::WriteFileFn>(RequiredFn::WriteFile);
        if (g_log.early_len > 0 && write != nullptr) {
            win::Dword written = 0;
            (void)write(reinterpret_cast<win::Handle>(fresh), g_log.early_buf,
                        static_cast<win::Dword>(g_log.early_len), &written, nullptr);
        }
        replace_handle(fresh);
    }
    // Ends the early copy even when the new file could not be created; logging then goes on
    // through the old handle.
    g_log.early_on = false;
}

std::span<const char> log_early_copy() { return {g_log.early_buf, g_log.early_len}; }

// The line lives on the stack and is cut at 511 bytes like any other, so a long message loses its
// end. If another holder has the early copy's lock, the line skips that copy but still goes to the
// file and the debugger.
void handle_panic(const PanicInfo& info) {
    LogLine line;
    append_log_prefix(line, elapsed_ms());
    line.append("PANIC: panicked at ");
    line.append(info.where.file_name());
    line.append(":");
    append_digits(line, info.where.line(), 0, ' ');
    line.append(":");
    append_digits(line, info.where.column(), 0, ' ');
    line.append(":\n");
    line.append(info.message);
    emit(line, false);
    for (;;) cpu_pause();
}

void install_panic_handler() { set_panic_handler(&handle_panic); }

void reset_log_for_test() {
    g_log.start_ms.store(0);
    g_log.handle.store(NO_HANDLE);
    g_log.early_on = true;
    g_log.early_len = 0;
    g_log.path_len = 0;
}

}  // namespace mx
