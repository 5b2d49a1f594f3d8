// Saves of marlinox.ini while the game runs, as other programs make them,
// with marlinox.dll in the FidelityFX loader's place of the game that
// carries the key caps' code from its load. The player is on foot; every
// 16 ms the game's frame fills its key buffer, runs its input update, reads
// JUMP through the action read's main site, updates a hint on screen whose
// key cap it built once ("~INPUT_JUMP~", rebuilt through the token resolver
// when asked to) and asks its button list for the A button's picture.
//
// The scenario holds the file without sharing while it writes an edit, saves
// twenty times by moving the old file away and the new one into the name
// without replacing, deletes the file for three seconds, and saves 300 times
// in each of three ways while the game's frames run (where the runtime reads
// the file); it checks what the game's reads and pictures show, which saves
// the system refused, and the run log.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/padded_functions.h"
#include "standin/game/player_scenery.h"
#include "standin/game/scenario.h"
#include "standin/keycap_code.h"
#include "standin/keycap_prompt_game.h"

namespace mx::standin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t JUMP = 0x31;
constexpr std::uint32_t PAD_A = 30;  // the game's own picture of the A button, which jumps on foot
constexpr std::uint32_t BUTTON_INPUT = 0x3F;
constexpr const char* HINT_TEXT = "~INPUT_JUMP~";

// The key cap of a letter key.
constexpr std::uint32_t cap_of(char letter) { return 1000 + static_cast<std::uint32_t>(letter - 'A'); }

std::string ini_binding_jump_to(char letter) { return std::string("[foot]\n") + letter + " = JUMP\n"; }

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// What the game's frames saw last, for the scenario's thread.
struct Seen {
    std::atomic<std::uint8_t> held{0};     // the key the player holds, 0 for none
    std::atomic<bool> jumping{false};      // JUMP read the runtime's value in the last frame
    std::atomic<std::uint32_t> hint{0};    // the key cap the hint shows
    std::atomic<std::uint32_t> button{0};  // the button list's picture of A
    std::atomic<std::uint64_t> frames{0};
    std::atomic<bool> in_frame{false};  // the frame's work (where the runtime reads the file) runs
    std::atomic<bool> stop{false};
};

class SavesGame {
public:
    explicit SavesGame(PlayerGame& foot) : foot_(foot) {
        jump_key_ = foot_.mark(JUMP, &jump_);
        reset_stock_rows();
        place_prompt_game(foot_.game);
        g_stock[STOCK_BUTTON_ICONS].answer = PAD_A;
        hint_.text = HINT_TEXT;
    }

    // The game's frames until `seen.stop`; the first builds the hint's icons.
    void run(Seen& seen) {
        const std::uintptr_t base = foot_.game.base();
        seen.hint.store(build_hint(base));
        int rebuilds = g_rebuild_count;
        std::uint32_t frame = 0;
        while (!seen.stop.load()) {
            foot_.begin_frame(seen.held.load(), ++frame);
            seen.in_frame.store(true);
            foot_.input_update();
            const GameValue* v = foot_.read(0, 0, 0, jump_key_);
            seen.jumping.store(v != nullptr && v->source == RUNTIME_SOURCE && v->value != 0.0f);
            enter_hint_update(base, &hint_);
            // The game's rebuild (asked for with 0x400 and 0x200) builds the icons
            // again in the next update.
            if (g_rebuild_count != rebuilds) {
                rebuilds = g_rebuild_count;
                seen.hint.store(build_hint(base));
            }
            seen.button.store(static_cast<std::uint32_t>(enter_button_icon(base, BRANCH_BUTTON_ICONS_1, BUTTON_INPUT)));
            seen.in_frame.store(false);
            seen.frames.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }

private:
    // The hint's icons from the token resolver, the game's own answer being
    // the A button: the key cap it shows, 0 for none.
    std::uint32_t build_hint(std::uintptr_t base) {
        g_stock[STOCK_TOKEN_RESOLVER].writes_list = true;
        g_stock[STOCK_TOKEN_RESOLVER].list = StandinIconList{{PAD_A}, 1, 0};
        g_stock[STOCK_TOKEN_RESOLVER].answer = 1;
        StandinIconList list{};
        const bool found = enter_token_resolver(base, BRANCH_TOKEN_RESOLVER_1, hint_.text, &list);
        hint_.flags = 0x2;  // built with its icons
        hint_.icon_count = list.count;
        return found && list.count != 0 ? list.icons[0] : 0;
    }

    PlayerGame& foot_;
    LiveValueRecord jump_{};
    std::uint64_t jump_key_ = 0;
    StandinHint hint_{};
};

std::size_t count_lines(const std::string& log_path, const std::string& start) {
    std::size_t n = 0;
    for (const std::string& l : run_log_messages(read_file(log_path))) n += l.starts_with(start) ? 1 : 0;
    return n;
}

// Waits up to `limit_ms` for `ready`, polling every 5 ms; the time it took, or -1.
// A wait whose check says no time has this generous limit: a busy machine
// only makes it longer.
constexpr double GENEROUS_MS = 30000;
template <class Ready>
double time_until(double limit_ms, Ready ready) {
    const auto begun = Clock::now();
    while (ms_since(begun) < limit_ms) {
        if (ready()) return ms_since(begun);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ready() ? ms_since(begun) : -1;
}

bool write_whole(HANDLE file, const std::string& text) {
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
           written == text.size();
}

bool write_file(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = write_whole(file, text);
    CloseHandle(file);
    return ok;
}

// The ways other programs save a file over the one in place: the new text
// written beside it, then moved over it, put in its place by ReplaceFile, or
// moved into its name after the old file was moved away.
enum class SaveWay { MoveOver, ReplaceFile, RenamePair };

// One save; 0, or the error the system refused it with.
DWORD save_by(SaveWay way, const std::string& ini, const std::string& text) {
    const std::string fresh = ini + ".new", old = ini + ".old";
    if (!write_file(fresh, text)) return GetLastError();
    BOOL ok = FALSE;
    switch (way) {
        case SaveWay::MoveOver: ok = MoveFileExA(fresh.c_str(), ini.c_str(), MOVEFILE_REPLACE_EXISTING); break;
        case SaveWay::ReplaceFile: ok = ReplaceFileA(ini.c_str(), fresh.c_str(), nullptr, 0, nullptr, nullptr); break;
        case SaveWay::RenamePair:
            ok = MoveFileExA(ini.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING) &&
                 MoveFileExA(fresh.c_str(), ini.c_str(), 0);
            break;
    }
    return ok ? 0 : GetLastError();
}

// `ini-saves`: the folder holds the icon library and a marlinox.ini binding
// JUMP to H on foot.
void ini_saves(Expect& expect, const std::vector<std::string>&) {
    const GameImage loaded = GameImage::current();
    const ExceptionDirectory load = loaded.swap_exception_directory({0, 0});
    loaded.swap_exception_directory(load);
    PlayerGame foot(false, 0, true);
    append_padded_functions(foot.game, load);
    SavesGame game(foot);

    const std::string folder = folder_of_exe();
    const std::string ini = folder + "marlinox.ini", log_path = folder + "marlinox-run1.log";
    const auto lookup = reinterpret_cast<std::uint64_t (*)(std::uint64_t, const char*, std::uint64_t, std::uint64_t)>(
        foot.game.base() + GAME_UI_FILE_LOOKUP_CALLER);
    expect.that(lookup(1, "input_icons.gfx", 3, 4) != 0, "the key caps' library is looked up");
    if (!expect.that(read_file(folder + "marlinox.log").find("controls: started") != std::string::npos,
                     "the first lookup started the controls"))
        return;

    Seen seen;
    std::thread frames([&] { game.run(seen); });
    auto presses = [&](char letter, double limit_ms) {
        seen.held.store(static_cast<std::uint8_t>(letter));
        const double took = time_until(limit_ms, [&] { return seen.jumping.load(); });
        seen.held.store(0);
        time_until(GENEROUS_MS, [&] { return !seen.jumping.load(); });
        return took;
    };
    auto shows = [&](char letter) { return seen.hint.load() == cap_of(letter) && seen.button.load() == cap_of(letter); };
    time_until(GENEROUS_MS, [&] { return seen.frames.load() > 5; });
    expect.that(presses('H', GENEROUS_MS) >= 0, "H jumps, as the installed file binds it");
    // The key caps see the player on foot at their first check past the start's.
    expect.that(time_until(GENEROUS_MS, [&] { return shows('H'); }) >= 0,
                "the hint and the button list show H's key cap (" + std::to_string(seen.hint.load()) + ", " +
                    std::to_string(seen.button.load()) + ")");

    // ---- another program holds the file without sharing while it saves
    HANDLE held = CreateFileA(ini.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!expect.that(held != INVALID_HANDLE_VALUE, "the file can be held without sharing")) {
        seen.stop = true;
        frames.join();
        return;
    }
    expect.that(write_whole(held, ini_binding_jump_to('J')), "the edit is written through the holding handle");
    FlushFileBuffers(held);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const std::size_t unreadable = count_lines(log_path, "CONFIG could not read the file; keeping the bindings in use");
    expect.that(unreadable == 1, "a file held for 3.5 s is reported once, not once a second (" +
                                     std::to_string(unreadable) + " lines)");
    expect.that(presses('H', GENEROUS_MS) >= 0, "H still jumps while the file is held");
    CloseHandle(held);
    seen.held.store('J');
    const double applied = time_until(2500, [&] { return seen.jumping.load(); });
    seen.held.store(0);
    expect.note("the held edit applied " + std::to_string(static_cast<int>(applied)) + " ms after the release");
    expect.that(applied >= 0 && applied <= 2000, "J jumps within 2 s of the release, with no further save (" +
                                                     std::to_string(static_cast<int>(applied)) + " ms)");
    expect.that(time_until(GENEROUS_MS, [&] { return shows('J'); }) >= 0, "the hint and the button list show J's key cap");

    // ---- an editor that saves by rename: the old file moved away, the new
    // one moved into the name without replacing
    std::mt19937 random(51);
    const std::string keys = "UIOPYTRGFVBNMLKQZXCE";
    double slowest_picture = 0;
    int moved = 0, worked = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const char key = keys[i];
        write_file(ini + ".new", ini_binding_jump_to(key));
        MoveFileExA(ini.c_str(), (ini + ".old").c_str(), MOVEFILE_REPLACE_EXISTING);
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 251));
        const bool in_place = MoveFileExA((ini + ".new").c_str(), ini.c_str(), 0) != 0;
        moved += in_place ? 1 : 0;
        const double picture = time_until(1500, [&] { return shows(key); });
        const double took = presses(key, GENEROUS_MS);
        worked += took >= 0 ? 1 : 0;
        if (!expect.that(in_place && took >= 0, std::string("save ") + std::to_string(i + 1) + " (" + key +
                                                    "): moved into the name and the key jumps"))
            break;
        slowest_picture = std::max(slowest_picture, picture < 0 ? 1e9 : picture);
        expect.that(picture >= 0 && picture <= 1000, std::string("save ") + std::to_string(i + 1) +
                                                         ": the hint and the button list show the new key cap within "
                                                         "a second (" + std::to_string(static_cast<int>(picture)) + " ms)");
    }
    expect.note(std::to_string(moved) + " of 20 rename saves moved into the name, " + std::to_string(worked) +
                " new bindings worked; the slowest picture came " + std::to_string(static_cast<int>(slowest_picture)) +
                " ms after its save");
    expect.that(count_lines(log_path, "CONFIG marlinox.ini not found") == 0, "no default was written during play");
    expect.that(read_file(ini) == ini_binding_jump_to(keys.back()), "marlinox.ini holds the last save");

    // ---- the file deleted for 3 s: the bindings in use stay the whole time
    const char last = keys.back();
    const std::size_t missing_before = count_lines(log_path, "CONFIG marlinox.ini is missing");
    const std::size_t loads_before = count_lines(log_path, "CONFIG loaded: ");
    seen.held.store(static_cast<std::uint8_t>(last));
    time_until(GENEROUS_MS, [&] { return seen.jumping.load(); });
    DeleteFileA(ini.c_str());
    const auto deleted = Clock::now();
    int frames_off = 0;
    while (ms_since(deleted) < 3000) {
        frames_off += seen.jumping.load() ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    expect.that(frames_off == 0, "the held key jumps the whole time the file is missing (" +
                                     std::to_string(frames_off) + " samples without)");
    expect.that(shows(last), "the pictures keep the key cap in use while the file is missing");
    expect.that(count_lines(log_path, "CONFIG marlinox.ini is missing; keeping the bindings in use") == missing_before + 1,
                "one line says the file is missing");
    write_file(ini, ini_binding_jump_to(last));
    expect.that(time_until(GENEROUS_MS, [&] { return count_lines(log_path, "CONFIG loaded: ") > loads_before; }) >= 0,
                "the file back is loaded as usual");
    seen.held.store(0);

    // ---- 300 saves of each way, made while the frames' work runs, so that
    // saves meet the runtime's reads
    struct Way {
        const char* name;
        SaveWay way;
        char key;
    } ways[] = {{"moved over it", SaveWay::MoveOver, 'U'},
                {"ReplaceFile", SaveWay::ReplaceFile, 'I'},
                {"old moved away, new moved in", SaveWay::RenamePair, 'O'}};
    const std::size_t loads_before_saves = count_lines(log_path, "CONFIG loaded: ");
    for (const Way& w : ways) {
        int refused = 0, sharing = 0;
        DWORD error = 0;
        const auto begun = Clock::now();
        for (int i = 0; i < 300; ++i) {
            // Saves back to back while a frame's work runs, none between.
            const auto waited = Clock::now();
            while (!seen.in_frame.load() && ms_since(waited) < 100) std::this_thread::yield();
            const std::string text = ini_binding_jump_to(w.key) + "; save " + std::to_string(i) + "\n";
            if (const DWORD e = save_by(w.way, ini, text); e != 0) {
                ++refused;
                sharing += e == ERROR_SHARING_VIOLATION ? 1 : 0;
                error = e;
                // A rename pair refused at its second move leaves no file: the next save starts afresh.
                if (w.way == SaveWay::RenamePair && GetFileAttributesA(ini.c_str()) == INVALID_FILE_ATTRIBUTES)
                    MoveFileExA((ini + ".new").c_str(), ini.c_str(), 0);
            }
        }
        expect.note(std::string("300 saves ") + w.name + " in " + std::to_string(static_cast<int>(ms_since(begun))) +
                    " ms: " + std::to_string(refused) + " refused (" + std::to_string(sharing) +
                    " for sharing; the last error " + std::to_string(error) + ")");
        // Only sharing is the reader's to give: a move onto a file that is
        // open (the file itself, or the old name that a reader still holds
        // after the rename pair's first move) is refused whatever its
        // sharing, as the system never replaces an open file.
        expect.that(sharing == 0, std::string("no save ") + w.name + " is refused for sharing (" +
                                      std::to_string(sharing) + ")");
        expect.that(presses(w.key, 2500) >= 0, std::string("the key of the last save ") + w.name + " jumps");
    }
    const std::size_t loads_during_saves = count_lines(log_path, "CONFIG loaded: ") - loads_before_saves;
    expect.note(std::to_string(loads_during_saves) + " loads while the 900 saves were made");
    expect.that(loads_during_saves >= 3, "the runtime read the file while it was being saved");
    expect.that(count_lines(log_path, "CONFIG marlinox.ini not found") == 0, "still no default written during play");

    seen.stop = true;
    frames.join();
    const std::string log = read_file(log_path);
    std::string config_lines;
    for (const std::string& l : run_log_messages(log))
        if (l.starts_with("CONFIG ")) config_lines += "\n  " + l.substr(0, 120);
    expect.note("the run log's CONFIG lines:" + config_lines);
}

const ScenarioRegistration REGISTER_INI_SAVES{{"ini-saves", "", ini_saves}};

}  // namespace
}  // namespace mx::standin
