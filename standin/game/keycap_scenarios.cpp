// Scenarios about the key caps' start inside the game: the runtime set them
// up in its process attach, before the game's own code ran; then the game
// looks its UI files up through the redirected site.

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/keycap_code.h"
#include "standin/keycap_prompt_game.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

// marlinox.log's messages, without their "{:>6}.{:03} " prefix; lines about
// jump stubs left out (whether one is needed depends on where the runtime loaded).
std::vector<std::string> log_messages(const std::string& log) {
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = log.substr(at, end - at);
        if (line.size() < 11) continue;
        line = line.substr(11);
        if (line.find("is out of a call's reach") == std::string::npos) out.push_back(line);
    }
    return out;
}

using LookupFn = std::uint64_t (*)(std::uint64_t, const char*, std::uint64_t, std::uint64_t);

// The threads of this process that began in the runtime's own code (by the
// start address Windows keeps for each thread); -1 when that cannot be asked.
int runtime_threads() {
    const auto runtime = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(L"amd_fidelityfx_loader_xbox.dll"));
    using QueryFn = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    const auto query =
        reinterpret_cast<QueryFn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread"));
    if (runtime == 0 || query == nullptr) return -1;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(runtime);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(runtime + dos->e_lfanew);
    const std::uintptr_t end = runtime + nt->OptionalHeader.SizeOfImage;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr) continue;
        std::uintptr_t start = 0;
        constexpr ULONG THREAD_QUERY_SET_WIN32_START_ADDRESS = 9;
        if (query(thread, THREAD_QUERY_SET_WIN32_START_ADDRESS, &start, sizeof start, nullptr) == 0 &&
            start >= runtime && start < end)
            ++count;
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return count;
}

// `keycap-start`: the folder holds the icon library and a marlinox.ini. The
// set-up's lines come in their order before anything else happens, and no
// thread of the runtime's runs yet; a lookup of input_icons.gfx through the
// game's site answers the library's bytes in memory and starts the controls,
// which start the two file threads; another name gets the game's answer.
void keycap_start(Expect& expect, const std::vector<std::string>&) {
    const std::string folder = folder_of_exe();
    const std::string library = read_file(folder + "input_icons_marlinox.gfx");
    expect.that(library.size() > 1000, "the folder holds the generated library");
    GameImage game = GameImage::current();
    // The start ran under the loader lock: it started no thread.
    const int threads_at_start = runtime_threads();
    expect.that(threads_at_start == 0,
                "the runtime's start created no thread (" + std::to_string(threads_at_start) + " of its own)");

    std::vector<std::string> lines = log_messages(read_file(folder + "marlinox.log"));
    const std::vector<std::string> expected = {
        "marlinox-runtime 0.5.2 started, image at " + hex(game.base()),
        "windows: all 21 functions found",
        "game folder: candidate 0 has marlinox.ini",
        "library: input_icons_marlinox.gfx loaded (" + std::to_string(library.size()) + " bytes), 104 keycaps",
        "settings: marlinox.ini read (0 problem lines)",
        "keycaps: state menu:",
        "hooks: lock tool gauges redirected, snap gun's mouse picture redirected",
        "hooks: UI file lookup redirected, prompt icons redirected, token resolver redirected, icon source "
        "redirected, hint update redirected, button icons redirected, gauge icons redirected",
    };
    std::string all;
    for (const std::string& l : lines) all += "\n  " + l;
    expect.note("marlinox.log at the game's start:" + all);
    if (!expect.that(lines.size() == expected.size(), "the start wrote " + std::to_string(expected.size()) + " lines"))
        return;
    for (std::size_t i = 0; i < expected.size(); ++i)
        expect.that(lines[i].starts_with(expected[i]), "line " + std::to_string(i) + " is \"" + expected[i] + "\"");

    // The icon-source slot came with the file as an absolute address, so it is
    // the stock function's only where the game loaded at its preferred base.
    // The set-up found it so (no "slot holds" line above) and put the
    // runtime's icon-source rewrite there: an address outside the game image.
    expect.that(game.base() == GAME_PREFERRED_BASE, "the game loaded at its preferred base");
    std::uint64_t icon_source = 0;
    std::memcpy(&icon_source, reinterpret_cast<const void*>(game.base() + GAME_ICON_SOURCE_SLOT), sizeof icon_source);
    expect.that(icon_source != 0 && (icon_source < game.base() || icon_source >= game.base() + GAME_SIZE_OF_IMAGE),
                "the icon-source slot holds the runtime's rewrite, not the stock function (" + hex(icon_source) + ")");

    // The game's own data the controls start reads.
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    for (const StandinCode& code : GAME_STOCK_CODE) game.place_bytes(code.rva, {code.bytes, code.length});

    const auto lookup = reinterpret_cast<LookupFn>(game.base() + GAME_UI_FILE_LOOKUP_CALLER);
    const std::uint64_t ours = lookup(1, "input_icons.gfx", 3, 4);
    unsigned long long address = 0;
    std::size_t length = 0;
    char tail[32] = {};
    const bool parsed = ours != 0 && std::sscanf(reinterpret_cast<const char*>(ours), "memory:$%16llX,%zu,0:%31s",
                                                 &address, &length, tail) == 3;
    if (expect.that(parsed, "input_icons.gfx is answered with an in-memory path")) {
        expect.that(std::string(tail) == "marlinox_input_icons", "the path ends in marlinox_input_icons");
        expect.that(length == library.size() &&
                        std::string(reinterpret_cast<const char*>(address), length) == library,
                    "the path names the library's bytes");
    }
    const char* other = "ui/hud.gfx";
    expect.that(lookup(1, other, 3, 4) == reinterpret_cast<std::uintptr_t>(other),
                "another name gets the game's own answer");

    lines = log_messages(read_file(folder + "marlinox.log"));
    auto has = [&](const std::string& line) {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    };
    expect.that(has("controls: started (their log: marlinox-run1.log)"), "the first lookup started the controls");
    const int threads_after = runtime_threads();
    expect.that(threads_after == 2, "the controls start started the file writer's and the reader's threads (" +
                                        std::to_string(threads_after) + " of the runtime's own)");
    expect.that(has("library: request #0 for input_icons.gfx: ours"), "the request was logged");
    expect.that(read_file(folder + "marlinox-run1.log").find("START marlinox base=") != std::string::npos,
                "the controls wrote marlinox-run1.log");
}

const ScenarioRegistration REGISTER_KEYCAP_START{{"keycap-start", "", keycap_start}};

std::string icons_text(const StandinIconList& l) {
    std::string out = "[";
    for (std::uint32_t i = 0; i < l.count && i < 6; ++i) out += (i ? ", " : "") + std::to_string(l.icons[i]);
    return out + "]";
}

// `keycap-redirects`: the key caps were set up at attach from a marlinox.ini
// where K accepts in menus and H jumps on foot (the player is in a menu).
// Every site of rows 2-9 is entered the way the game's code does, in front of
// stock functions that record what reached them: floats in XMM registers,
// eleven arguments, stack slots; each answer and record comes back with the
// key caps in it.
void keycap_redirects(Expect& expect, const std::vector<std::string>&) {
    GameImage game = GameImage::current();
    const std::uintptr_t base = game.base();
    reset_stock_rows();
    place_prompt_game(game);
    auto kept = [&](StockIndex row, int calls, std::uint32_t words, std::uint32_t reals, std::uint32_t singles,
                    const std::string& what) {
        expect.that(g_stock[row].calls == calls, what + ": the stock function ran " + std::to_string(calls) + " times");
        const std::string lost = check_places(g_stock[row], words, reals, singles);
        expect.that(lost.empty(), what + ": every argument reached the stock function (" + lost + ")");
    };
    auto list_of = [](std::initializer_list<std::uint32_t> icons) {
        StandinIconList l{};
        for (std::uint32_t icon : icons) l.icons[l.count++] = icon;
        return l;
    };

    // Prompt builder (around): key caps during the build, the game's icons after.
    g_stock[STOCK_PROMPT_ICONS].answer = 0x1234;
    StandinIconList prompt = list_of({30, 12});
    expect.that(enter_prompt_icons(base, &prompt) == 0x1234, "prompt icons: the stock answer comes back");
    kept(STOCK_PROMPT_ICONS, 1, 1, 4, 8, "prompt icons");
    expect.that(icons_text(g_stock[STOCK_PROMPT_ICONS].list_seen) == "[1010, 12]",
                "prompt icons: the build saw " + icons_text(g_stock[STOCK_PROMPT_ICONS].list_seen) + ", not [1010, 12]");
    expect.that(icons_text(prompt) == "[30, 12]", "prompt icons: the game's list is put back");

    // Token resolver (after), both sites.
    const char* token = "~INPUT_JUMP~";
    int calls = 0;
    for (KeycapBranch site : {BRANCH_TOKEN_RESOLVER_1, BRANCH_TOKEN_RESOLVER_2}) {
        g_stock[STOCK_TOKEN_RESOLVER].writes_list = true;
        g_stock[STOCK_TOKEN_RESOLVER].list = list_of({12});
        g_stock[STOCK_TOKEN_RESOLVER].answer = 1;
        StandinIconList list{};
        const std::string what = "token resolver at " + hex(KEYCAP_BRANCHES[site].site);
        expect.that(enter_token_resolver(base, site, token, &list), what + ": true");
        kept(STOCK_TOKEN_RESOLVER, ++calls, 1, 0, 8, what);
        expect.that(icons_text(list) == "[1007]", what + ": the list holds " + icons_text(list) + ", not H's cap [1007]");
    }

    // Icon source through its slot (after), eleven arguments.
    g_stock[STOCK_ICON_SOURCE].writes_list = true;
    g_stock[STOCK_ICON_SOURCE].list = list_of({7, 7, 7});
    g_stock[STOCK_ICON_SOURCE].answer = 3;
    StandinIconList source{};
    expect.that(enter_icon_source(base, "INPUT_JUMP", &source) == 1, "icon source: one icon");
    kept(STOCK_ICON_SOURCE, 1, 1, 4, 0, "icon source");
    expect.that(icons_text(source) == "[1007]" && source.tag == 5, "icon source: H's cap with the tag 5");

    // Hint update (after, its answer kept): a hint without icons is rebuilt.
    g_stock[STOCK_HINT_UPDATE].answer = 0x4242;
    StandinHint hint{};
    hint.text = "~INPUT_JUMP~";
    expect.that(enter_hint_update(base, &hint) == 0x4242, "hint update: the stock answer comes back");
    kept(STOCK_HINT_UPDATE, 1, 4, 8, 2, "hint update");
    const auto hint_at = reinterpret_cast<std::uint64_t>(&hint);
    expect.that(g_rebuild_count == 2 && g_rebuilds[0].hint == hint_at && g_rebuilds[0].flag == 0x400 &&
                    g_rebuilds[1].hint == hint_at && g_rebuilds[1].flag == 0x200,
                "hint update: the game's rebuild got (hint, 0x400) then (hint, 0x200)");

    // Button icons (after), both sites: the pad's A shows K's cap in menus.
    calls = 0;
    for (KeycapBranch site : {BRANCH_BUTTON_ICONS_1, BRANCH_BUTTON_ICONS_2}) {
        g_stock[STOCK_BUTTON_ICONS].answer = 30;
        const std::string what = "button icons at " + hex(KEYCAP_BRANCHES[site].site);
        expect.that(enter_button_icon(base, site, 0x3F) == 1010, what + ": K's cap 1010");
        kept(STOCK_BUTTON_ICONS, ++calls, 4, 8, 2, what);
    }

    // Lock tool gauges (after), both sites.
    calls = 0;
    for (KeycapBranch site : {BRANCH_LOCK_TOOL_1, BRANCH_LOCK_TOOL_2}) {
        g_stock[STOCK_LOCK_TOOL].writes_list = true;
        g_stock[STOCK_LOCK_TOOL].list = list_of({12, 13});
        g_stock[STOCK_LOCK_TOOL].answer = 2;
        std::uint32_t icons[6] = {};
        const std::string what = "lock tool at " + hex(KEYCAP_BRANCHES[site].site);
        expect.that(enter_lock_tool(base, site, GAME_ACTION_JUMP, icons) == 1 && icons[0] == 1007,
                    what + ": one icon, H's cap");
        kept(STOCK_LOCK_TOOL, ++calls, 8, 0, 4, what);
    }

    // Snap gun (its mouse flag replaced).
    g_stock[STOCK_SNAP_GUN].answer = 0x77;
    expect.that(enter_snap_gun(base, false) == 0x77, "snap gun: the stock answer comes back");
    kept(STOCK_SNAP_GUN, 1, 1 | 8, 0, 4, "snap gun");
    expect.that(g_stock[STOCK_SNAP_GUN].ints[1] == 1, "snap gun: the mouse picture is asked for");

    // Gauge icons (the icon replaced), through the call site and the jump site.
    StandinGauge gauge{};
    gauge.sides[0].kind = 2;
    gauge.sides[0].hash_a = input_action_hash("INPUT_JUMP");
    calls = 0;
    for (KeycapBranch site : {BRANCH_GAUGE_CALL, BRANCH_GAUGE_JUMP}) {
        g_stock[STOCK_GAUGE_ICON].answer = 0x99;
        const std::string what = "gauge icons at " + hex(KEYCAP_BRANCHES[site].site);
        expect.that(enter_gauge_icon(base, site, &gauge, 0, 12) == 0x99, what + ": the stock answer comes back");
        kept(STOCK_GAUGE_ICON, ++calls, 0, 0, 8, what);
        expect.that(g_stock[STOCK_GAUGE_ICON].ints[0] == reinterpret_cast<std::uint64_t>(&gauge) + 8 &&
                        g_stock[STOCK_GAUGE_ICON].ints[1] == 0 && g_stock[STOCK_GAUGE_ICON].ints[2] == 1007,
                    what + ": the stock function got the gauge, side 0 and H's cap");
    }

    const std::vector<std::string> lines = log_messages(read_file(folder_of_exe() + "marlinox.log"));
    bool marked = false;
    for (const std::string& l : lines) marked = marked || l == "keycaps: hint ~INPUT_JUMP~ has no icons; marked for rebuild";
    expect.that(marked, "the hint's line is in marlinox.log");
}

const ScenarioRegistration REGISTER_KEYCAP_REDIRECTS{{"keycap-redirects", "", keycap_redirects}};

}  // namespace
}  // namespace mx::standin
