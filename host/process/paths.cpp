/*
 * Builds NUL-terminated UTF-16 paths and keeps one process-wide game folder that bare file names
 * are joined to. The folder is a raw array behind a spin lock: storing a new one swaps the
 * pointer, and `make_game_path` copies the units out under the lock. `folder_of` cuts a full path
 * down to the folder form that the joining functions expect.
 */
#include "host/process/paths.h"

#include "base/alloc.h"
#include "base/spin_lock.h"
#include "base/text.h"

namespace mx {
namespace {

// Plain words only: a static with a destructor would need the C runtime.
struct StoredFolder {
    char16_t* units = nullptr;
    std::size_t len = 0;
    SpinLock lock;
};

constinit StoredFolder g_stored;

}  // namespace

WidePath::WidePath(std::span<const char16_t> units) {
    units_.reserve(units.size() + 1);
    units_.append(units);
    units_.push_back(u'\0');
}

// The vector ends in one NUL between calls. It is taken off first so the new units follow the old
// ones directly, then put back.
void WidePath::append(std::span<const char16_t> units) {
    units_.pop_back();
    units_.append(units);
    units_.push_back(u'\0');
}

void WidePath::append_utf8(std::string_view text) {
    units_.pop_back();
    append_utf8_as_utf16(units_, text);
    units_.push_back(u'\0');
}

WidePath to_wide_cstr(std::span<const char16_t> units) { return WidePath(units); }

WidePath join_wide_path(std::span<const char16_t> folder, std::string_view name) {
    WidePath path(folder);
    path.append_utf8(name);
    return path;
}

WidePath make_game_path(std::string_view name) {
    WidePath path;
    {
        // The copy is made under the lock because a store on another thread frees the old array
        // right after its swap. With nothing stored the length is 0 and the bare name remains.
        SpinGuard guard(g_stored.lock);
        path.append({g_stored.units, g_stored.len});
    }
    path.append_utf8(name);
    return path;
}

void store_game_folder(std::span<const char16_t> folder) {
    if (folder.empty()) return;
    auto* fresh = static_cast<char16_t*>(mem_alloc(folder.size() * sizeof(char16_t)));
    if (fresh == nullptr) alloc_failed(folder.size() * sizeof(char16_t));
    for (std::size_t i = 0; i < folder.size(); ++i) fresh[i] = folder[i];
    char16_t* old;
    {
        // Only the swap happens under the lock; allocating, copying and freeing stay outside to
        // keep it short.
        SpinGuard guard(g_stored.lock);
        old = g_stored.units;
        g_stored.units = fresh;
        g_stored.len = folder.size();
    }
    mem_free(old);
}

// For D:\game\a.ini the scan stops at i = 8 and gives D:\game\. The result is a view into `path`
// and lives no longer than its units. Counting i one past the unit looked at lets the unsigned
// loop end at 0.
std::span<const char16_t> folder_of(std::span<const char16_t> path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (is_path_separator(path[i - 1])) return path.first(i);
    return {};
}

void reset_stored_game_folder_for_test() {
    char16_t* old;
    {
        SpinGuard guard(g_stored.lock);
        old = g_stored.units;
        g_stored.units = nullptr;
        g_stored.len = 0;
    }
    mem_free(old);
}

}  // namespace mx
