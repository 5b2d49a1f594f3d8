/*
 * Finds the folder that holds one of the marker files and keeps a copy for later calls. Paths from
 * several sources pass through one list that drops duplicates and keeps their order, so an earlier
 * source wins when two folders both hold a marker. The list is tried with the current attribute
 * function first and, only if that finds nothing, with the game's own one. The result goes into a
 * process-wide cache under a spin lock, and the start-up step then hands it to the log and the
 * path code.
 */
#include "host/process/game_folder.h"

#include "base/alloc.h"
#include "base/spin_lock.h"
#include "base/text.h"
#include "host/game/game_image.h"
#include "host/process/log.h"
#include "host/process/own_module.h"
#include "host/win/pe.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

// Plain words only: a static with a destructor would need the C runtime.
struct FolderCache {
    // Set even when the result is an empty folder, so a search that found nothing is not repeated.
    bool computed = false;
    char16_t* units = nullptr;
    std::size_t len = 0;
    // Guards the three fields above; replace_cache relies on its caller holding it.
    SpinLock lock;
};

// Initialised at compile time, so the lock and the flag are usable before any start-up code has
// run.
constinit FolderCache g_cache;

constexpr win::Dword MODULE_PATH_UNITS = 520;
constexpr std::size_t COMMAND_LINE_UNITS = 0x8000;
constexpr unsigned MODULE_LIST_LIMIT = 512;
// The function's index within GAME_FILE_FNS, which counts from FIRST_FILE_FN rather than from the
// start of RequiredFn.
constexpr unsigned GAME_ATTRIBUTES_FN = static_cast<unsigned>(RequiredFn::GetFileAttributesExW) - FIRST_FILE_FN;

// Folds ASCII capitals and turns `/` into a backslash, so `D:/Game` and `d:\game` compare equal.
// Other letters are compared exactly.
char16_t fold(char16_t unit) {
    if (unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit + (u'a' - u'A'));
    return unit == u'/' ? u'\\' : unit;
}

bool same_folder(std::span<const char16_t> a, std::span<const char16_t> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Keeps the first spelling of each folder. The position in the list is both the search priority
// and the number that appears in the log.
class Candidates {
public:
    void add(std::span<const char16_t> folder) {
        if (folder.empty()) return;
        for (const GameFolder& known : list_)
            if (same_folder(known, folder)) return;
        list_.emplace_back(folder);
    }
    void add_folder_of(std::span<const char16_t> path) { add(folder_of(path)); }

    Vec<GameFolder> take() { return std::move(list_); }

private:
    Vec<GameFolder> list_;
};

void add_module_paths(Candidates& out, win::GetModuleFileNameWFn get_path) {
    if (get_path == nullptr) return;
    // The game image, the process executable (module 0), the runtime's own module.
    std::uintptr_t modules[3] = {static_cast<std::uintptr_t>(game_image_base()), 0, 0};
    // Two entries are set already; the third slot counts only when the own module's base is known,
    // since a 0 there would just ask for the executable again.
    unsigned count = 2;
    if (std::optional<std::uintptr_t> own = own_module_base()) modules[count++] = *own;
    for (unsigned i = 0; i < count; ++i) {
        char16_t buffer[MODULE_PATH_UNITS];
        win::Dword n = get_path(reinterpret_cast<win::Handle>(modules[i]), buffer, MODULE_PATH_UNITS);
        // A path that does not fit is cut and reported as the full buffer size, so n == 520 is
        // refused along with the failure value 0.
        if (n >= 1 && n < MODULE_PATH_UNITS) out.add_folder_of({buffer, n});
    }
}

bool ends_in_exe(std::span<const char16_t> word) {
    // The name needs at least one unit before the extension, so a bare `.exe` is refused.
    if (word.size() <= 4) return false;
    const char16_t* tail = word.data() + word.size() - 4;
    return tail[0] == u'.' && fold(tail[1]) == u'e' && fold(tail[2]) == u'x' && fold(tail[3]) == u'e';
}

// The part after the word's last `=`; the folder of it when it names an .exe.
void add_command_word(Candidates& out, std::span<const char16_t> word) {
    // Scans from the end: `--game=D:\g\game.exe` leaves `D:\g\game.exe`, while `--game=` leaves an
    // empty word that ends_in_exe refuses.
    for (std::size_t i = word.size(); i > 0; --i) {
        if (word[i - 1] == u'=') {
            word = word.subspan(i);
            break;
        }
    }
    if (ends_in_exe(word)) out.add_folder_of(word);
}

// Quotes cut the line: a quoted piece is one word, the pieces between quotes
// split at blanks and tabs. A launcher line such as
//   "C:\launcher\run.exe" --game= "D:\game\game.exe"
// gives both folders, the launcher's first.
void add_command_line(Candidates& out) {
    auto get = bound<win::GetCommandLineWFn>(FILE_CELLS.get_command_line);
    if (get == nullptr) return;
    const char16_t* line = get();
    if (line == nullptr) return;
    std::size_t len = 0;
    while (len < COMMAND_LINE_UNITS && line[len] != 0) ++len;

    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= len; ++i) {
        // One step past the end acts as a quote, so the last word is closed without a separate
        // case after the loop, even if its own quote is missing.
        char16_t unit = i < len ? line[i] : u'"';
        bool ends_word = unit == u'"' || (!quoted && (unit == u' ' || unit == u'\t'));
        if (!ends_word) continue;
        // Empty pieces, such as those between two blanks or between a blank and an opening quote,
        // are skipped.
        if (i > start) add_command_word(out, {line + start, i - start});
        if (unit == u'"') quoted = !quoted;
        start = i + 1;
    }
}

void add_current_directory(Candidates& out) {
    auto get = bound<win::GetCurrentDirectoryWFn>(FILE_CELLS.get_current_directory);
    if (get == nullptr) return;
    char16_t buffer[MODULE_PATH_UNITS + 1];
    win::Dword n = get(MODULE_PATH_UNITS, buffer);
    // When the buffer is too small the call returns the size it needs, so such a value is refused.
    // After this n is at most 519, and an added separator still lands inside the buffer.
    if (n < 1 || n >= MODULE_PATH_UNITS) return;
    if (!is_path_separator(buffer[n - 1])) buffer[n++] = u'\\';
    out.add({buffer, n});
}

// `\windows\` anywhere, ASCII letters in any case; non-ASCII units never match.
bool is_under_windows(std::span<const char16_t> folder) {
    constexpr std::u16string_view SYSTEM = u"\\windows\\";
    if (folder.size() < 9) return false;
    for (std::size_t at = 0; at + SYSTEM.size() <= folder.size(); ++at) {
        std::size_t i = 0;
        while (i < SYSTEM.size()) {
            char16_t unit = folder[at + i];
            // The range check must come before the narrowing cast: U+0157 would be cut to 0x57,
            // the letter W, and match wrongly.
            if (unit >= 128 || to_ascii_lower(static_cast<char>(unit)) != SYSTEM[i]) break;
            ++i;
        }
        if (i == SYSTEM.size()) return true;
    }
    return false;
}

// The loader's module list in load order; each entry's full path
// (UNICODE_STRING at 0x48: length in bytes, buffer at 0x50).
void add_loaded_modules(Candidates& out) {
    std::uintptr_t ldr = loader_data();
    if (ldr == 0) return;
    // The head of the load-order list lies inside the loader data and is no module itself. The
    // list is circular, so coming back to the head ends the walk; the limit bounds it if that
    // never happens.
    std::uintptr_t head = ldr + 0x10;
    std::uintptr_t link = pe::read_at<std::uintptr_t>(head);
    for (unsigned i = 0; i < MODULE_LIST_LIMIT && link != 0 && link != head; ++i) {
        auto bytes = pe::read_at<std::uint16_t>(link + 0x48);
        auto buffer = pe::read_at<std::uintptr_t>(link + 0x50);
        if (bytes >= 2 && buffer != 0) {
            // The length is in bytes, two per unit: 60 bytes make a path of 30 units.
            std::span<const char16_t> folder = folder_of({reinterpret_cast<const char16_t*>(buffer), bytes / 2u});
            if (!is_under_windows(folder)) out.add(folder);
        }
        link = pe::read_at<std::uintptr_t>(link);
    }
}

// The order of these calls is the search priority. Both module path functions are asked because
// they may be different functions; equal answers collapse in the list.
Vec<GameFolder> collect_candidates() {
    Candidates out;
    add_module_paths(out, required<win::GetModuleFileNameWFn>(RequiredFn::GetModuleFileNameW));
    add_module_paths(out, bound<win::GetModuleFileNameWFn>(FILE_CELLS.get_module_file_name));
    add_command_line(out);
    add_current_directory(out);
    add_loaded_modules(out);
    return out.take();
}

// The first marker of the candidate that the function sees, if any.
std::optional<std::string_view> marker_in(const GameFolder& folder, win::GetFileAttributesExWFn attributes) {
    for (std::string_view marker : GAME_FOLDER_MARKERS) {
        WidePath path = join_wide_path(folder, marker);
        unsigned char info[win::FILE_ATTRIBUTE_DATA_SIZE];
        // Only success matters, the attributes themselves are not looked at.
        if (attributes(path.c_str(), win::GET_FILE_EX_INFO_STANDARD, info) != 0) return marker;
    }
    return std::nullopt;
}

void log_hit(std::size_t candidate, std::string_view marker, bool through_game) {
    if (through_game)
        log_line("game folder: candidate {} has {} (through the game's file functions)", candidate, marker);
    else
        log_line("game folder: candidate {} has {}", candidate, marker);
}

std::optional<std::size_t> search_with_current_fns(const Vec<GameFolder>& candidates) {
    auto attributes = required<win::GetFileAttributesExWFn>(RequiredFn::GetFileAttributesExW);
    if (attributes == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (std::optional<std::string_view> marker = marker_in(candidates[i], attributes)) {
            log_hit(i, *marker, false);
            return i;
        }
    }
    return std::nullopt;
}

// A host may map the game folder for the game's own imports alone: a folder
// only they can see makes them the runtime's file functions for good.
std::optional<std::size_t> search_with_game_fns(const Vec<GameFolder>& candidates) {
    std::uint64_t game_own = GAME_FILE_FNS[GAME_ATTRIBUTES_FN].load(std::memory_order_relaxed);
    // If the game's function is the one already in use, the first pass has asked it about every
    // candidate, so a second pass could find nothing new.
    if (game_own == 0 || game_own == required_address(RequiredFn::GetFileAttributesExW)) return std::nullopt;
    auto attributes = reinterpret_cast<win::GetFileAttributesExWFn>(game_own);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::optional<std::string_view> marker = marker_in(candidates[i], attributes);
        // The switch is tried only after a marker was seen, so a fruitless search leaves the
        // current functions in place. If the switch is refused, the candidate does not count and
        // the next one is tried.
        if (!marker.has_value() || !switch_to_game_file_fns()) continue;
        log_hit(i, *marker, true);
        return i;
    }
    return std::nullopt;
}

GameFolder search() {
    Vec<GameFolder> candidates = collect_candidates();
    std::optional<std::size_t> hit = search_with_current_fns(candidates);
    if (!hit.has_value()) hit = search_with_game_fns(candidates);
    if (hit.has_value()) return candidates[*hit];
    log_line("game folder: none of {} candidates holds marlinox.ini or its icons", candidates.size());
    // Without a marker the first candidate still serves as the folder; the result is empty only
    // when there were no candidates.
    return candidates.empty() ? GameFolder() : candidates[0];
}

// Frees the old block first, so `folder` must not point into the cache. An empty folder is stored
// as a null pointer with length 0.
void replace_cache(std::span<const char16_t> folder) {
    mem_free(g_cache.units);
    g_cache.units = nullptr;
    g_cache.len = 0;
    if (!folder.empty()) {
        g_cache.units = static_cast<char16_t*>(mem_alloc(folder.size() * sizeof(char16_t)));
        if (g_cache.units == nullptr) alloc_failed(folder.size() * sizeof(char16_t));
        for (std::size_t i = 0; i < folder.size(); ++i) g_cache.units[i] = folder[i];
        g_cache.len = folder.size();
    }
    g_cache.computed = true;
}

}  // namespace

GameFolder find_game_folder() {
    // Held for the whole search: a second caller waits and gets the cache.
    SpinGuard guard(g_cache.lock);
    if (!g_cache.computed) replace_cache(search());
    // The copy is made before the guard is released, so the caller never holds a pointer into the
    // cache.
    return GameFolder(std::span<const char16_t>(g_cache.units, g_cache.len));
}

// The search logs its result before this moves the log, so those lines are written while the log
// is still in its earlier place.
void settle_game_folder() {
    GameFolder folder = find_game_folder();
    move_log_to_folder(folder);
    store_game_folder(folder);
}

// Clearing `computed` makes the next find_game_folder search again; it does not undo a switch to
// the game's file functions.
void reset_game_folder_for_test() {
    SpinGuard guard(g_cache.lock);
    mem_free(g_cache.units);
    g_cache.units = nullptr;
    g_cache.len = 0;
    g_cache.computed = false;
}

}  // namespace mx
