#pragma once
// The game's side of the key caps' prompt, hint and gauge sites, as host
// tests and the stand-in game's scenario both lay it out: stock functions of
// the shapes the redirects stand in front of (floats in XMM registers, up to
// eleven arguments) that record what reached them and answer what the test
// preset; the game's records they pass (icon lists, a hint, a gauge); and a
// caller for each call site, through which a test enters the site the way
// the game's own code does. Written down here on its own, so the stand-ins
// never take a value from the runtime they test.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "standin/keycap_code.h"

#ifndef STANDIN_GAME_CALL
#define STANDIN_GAME_CALL __attribute__((ms_abi))
#endif

namespace mx::standin {

// KEYCAP_BRANCHES by position.
enum KeycapBranch : unsigned {
    BRANCH_UI_FILE_LOOKUP,
    BRANCH_PROMPT_ICONS,
    BRANCH_TOKEN_RESOLVER_1,
    BRANCH_TOKEN_RESOLVER_2,
    BRANCH_HINT_UPDATE,
    BRANCH_BUTTON_ICONS_1,
    BRANCH_BUTTON_ICONS_2,
    BRANCH_LOCK_TOOL_1,
    BRANCH_LOCK_TOOL_2,
    BRANCH_SNAP_GUN,
    BRANCH_GAUGE_CALL,
    BRANCH_GAUGE_JUMP,
    BRANCH_COUNT,
};
static_assert(std::size(KEYCAP_BRANCHES) == BRANCH_COUNT);

inline constexpr std::uint32_t GAME_HINT_REBUILD = 0x76C100;
inline constexpr std::uint32_t GAME_GAUGE_SOURCE_TABLE = 0xAB7A320;
inline constexpr std::uint32_t GAME_ACTION_JUMP = 0x031;  // the action table's row of INPUT_JUMP

// The game's records.
struct StandinIconList {
    std::uint32_t icons[6];
    std::uint32_t count;
    std::uint32_t tag;
};
// A hint: flags at +0x14C, its text at +0x160, its icon count at +0x1C8.
struct alignas(8) StandinHint {
    std::uint8_t head[0x14C];
    std::uint32_t flags;
    std::uint8_t gap[0x160 - 0x150];
    const char* text;
    std::uint8_t gap2[0x1C8 - 0x168];
    std::uint32_t icon_count;
    std::uint32_t tail;
};
static_assert(offsetof(StandinHint, flags) == 0x14C && offsetof(StandinHint, text) == 0x160 &&
              offsetof(StandinHint, icon_count) == 0x1C8);
// A two-sided gauge: 48-byte entries at +0x1A8 and +0x1D8; the game hands
// its gauge function the object's address plus 8.
struct StandinGaugeEntry {
    std::uint32_t unused;
    std::uint32_t sources[6];
    std::uint32_t source_count;
    std::uint32_t hash_a, hash_b, action, kind;
};
struct alignas(8) StandinGauge {
    std::uint8_t head[0x1A8];
    StandinGaugeEntry sides[2];
};
static_assert(offsetof(StandinGauge, sides) == 0x1A8 && sizeof(StandinGaugeEntry) == 48);

// The action hash of an `INPUT_` name: one-at-a-time over its lower case.
constexpr std::uint32_t input_action_hash(std::string_view name) {
    std::uint32_t h = 0;
    for (char c : name) {
        h += static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// ---- the stock functions -------------------------------------------------------

// What the game's call hands over, in every place the redirects do not name:
// integers CALL_WORD, floats CALL_REAL (a double) and CALL_SINGLE, and seven
// stack arguments CALL_STACK + i.
inline constexpr std::uint64_t CALL_WORD = 0xC0DE0001;
inline constexpr double CALL_REAL = 0.5;
inline constexpr float CALL_SINGLE = 4.25f;
inline constexpr std::uint64_t CALL_STACK = 0x55;
inline constexpr std::size_t STACK_PLACES = 7;  // places 5-11

// What one stock function saw, and what it answers.
struct StockRow {
    int calls = 0;
    std::uint64_t ints[4] = {};  // by place; 0 where the place is a float
    double reals[4] = {};        // by place; 0 where the place is an integer
    std::uint64_t stack[STACK_PLACES] = {};
    bool has_stack = false;
    StandinIconList list_seen = {};  // the icon list during the call
    // Preset: the answer, and the list or icons the stock function writes.
    std::uint64_t answer = 0;
    bool writes_list = false;
    StandinIconList list = {};
};

enum StockIndex : unsigned {
    STOCK_PROMPT_ICONS,
    STOCK_TOKEN_RESOLVER,
    STOCK_ICON_SOURCE,
    STOCK_HINT_UPDATE,
    STOCK_BUTTON_ICONS,
    STOCK_LOCK_TOOL,
    STOCK_SNAP_GUN,
    STOCK_GAUGE_ICON,
    STOCK_COUNT,
};
inline StockRow g_stock[STOCK_COUNT];

struct RebuildCall {
    std::uint64_t hint;
    std::uint32_t flag;
};
inline RebuildCall g_rebuilds[4];
inline int g_rebuild_count = 0;

inline void reset_stock_rows() {
    for (StockRow& r : g_stock) r = {};
    g_rebuild_count = 0;
}

#define STANDIN_STACK_PARAMS                                                                                    \
    std::uint64_t s5, std::uint64_t s6, std::uint64_t s7, std::uint64_t s8, std::uint64_t s9, std::uint64_t s10, \
        std::uint64_t s11
#define STANDIN_STACK_RECORD(row)                               \
    do {                                                        \
        const std::uint64_t s[] = {s5, s6, s7, s8, s9, s10, s11}; \
        std::memcpy((row).stack, s, sizeof s);                  \
        (row).has_stack = true;                                 \
    } while (0)
#define STANDIN_STACK_ARGS CALL_STACK, CALL_STACK + 1, CALL_STACK + 2, CALL_STACK + 3, CALL_STACK + 4, \
                           CALL_STACK + 5, CALL_STACK + 6

inline StockRow& begin_stock_call(StockIndex i) {
    StockRow& r = g_stock[i];
    ++r.calls;
    return r;
}
inline void take_list(StockRow& r, StandinIconList* list) {
    if (list == nullptr) return;
    if (r.writes_list) *list = r.list;
    r.list_seen = *list;
}

// The prompt builder: (a1, list, a3, a4, a5 ... a11).
inline std::uint64_t STANDIN_GAME_CALL stock_prompt_icons(std::uint64_t a1, StandinIconList* list, double a3,
                                                          float a4, STANDIN_STACK_PARAMS) {
    StockRow& r = begin_stock_call(STOCK_PROMPT_ICONS);
    r.ints[0] = a1;
    r.reals[2] = a3;
    r.reals[3] = a4;
    STANDIN_STACK_RECORD(r);
    take_list(r, list);
    return r.answer;
}
// The token resolver: (context, token, list, extra) -> bool.
inline bool STANDIN_GAME_CALL stock_token_resolver(std::uint64_t context, const char* token, StandinIconList* list,
                                                   float extra) {
    StockRow& r = begin_stock_call(STOCK_TOKEN_RESOLVER);
    r.ints[0] = context;
    r.ints[1] = reinterpret_cast<std::uintptr_t>(token);
    r.reals[3] = extra;
    take_list(r, list);
    return r.answer != 0;
}
// The icon source: (context, token, a3, list, a5 ... a11) -> icon count.
inline std::int32_t STANDIN_GAME_CALL stock_icon_source(std::uint64_t context, const char* token, double a3,
                                                        StandinIconList* list, STANDIN_STACK_PARAMS) {
    StockRow& r = begin_stock_call(STOCK_ICON_SOURCE);
    r.ints[0] = context;
    r.ints[1] = reinterpret_cast<std::uintptr_t>(token);
    r.reals[2] = a3;
    STANDIN_STACK_RECORD(r);
    take_list(r, list);
    return static_cast<std::int32_t>(r.answer);
}
// The hint update: (hint, a2, a3, a4).
inline std::uint64_t STANDIN_GAME_CALL stock_hint_update(StandinHint* hint, float a2, std::uint64_t a3, double a4) {
    StockRow& r = begin_stock_call(STOCK_HINT_UPDATE);
    r.ints[0] = reinterpret_cast<std::uintptr_t>(hint);
    r.reals[1] = a2;
    r.ints[2] = a3;
    r.reals[3] = a4;
    return r.answer;
}
// A button list's icon: (input, a2, a3, a4, a5 ... a11) -> icon.
inline std::int32_t STANDIN_GAME_CALL stock_button_icon(std::uint32_t input, float a2, std::uint64_t a3, double a4,
                                                        STANDIN_STACK_PARAMS) {
    StockRow& r = begin_stock_call(STOCK_BUTTON_ICONS);
    r.ints[0] = input;
    r.reals[1] = a2;
    r.ints[2] = a3;
    r.reals[3] = a4;
    STANDIN_STACK_RECORD(r);
    return static_cast<std::int32_t>(r.answer);
}
// A lock tool gauge's icons: (action, icons, a3, a4, a5 ... a11) -> count.
inline std::int32_t STANDIN_GAME_CALL stock_lock_tool(std::uint32_t action, std::uint32_t* icons, float a3,
                                                      std::uint64_t a4, STANDIN_STACK_PARAMS) {
    StockRow& r = begin_stock_call(STOCK_LOCK_TOOL);
    r.ints[0] = action;
    r.reals[2] = a3;
    r.ints[3] = a4;
    STANDIN_STACK_RECORD(r);
    if (icons != nullptr && r.writes_list) std::memcpy(icons, r.list.icons, sizeof r.list.icons);
    return static_cast<std::int32_t>(r.answer);
}
// The snap gun's picture: (context, mouse, a3, a4, a5 ... a11).
inline std::uint64_t STANDIN_GAME_CALL stock_snap_gun(std::uint64_t context, bool mouse, float a3, std::uint64_t a4,
                                                     STANDIN_STACK_PARAMS) {
    StockRow& r = begin_stock_call(STOCK_SNAP_GUN);
    r.ints[0] = context;
    r.ints[1] = mouse ? 1 : 0;
    r.reals[2] = a3;
    r.ints[3] = a4;
    STANDIN_STACK_RECORD(r);
    return r.answer;
}
// One side's icon of a gauge: (gauge + 8, side, icon, a4, a5 ... a11).
inline std::uint64_t STANDIN_GAME_CALL stock_gauge_icon(std::uint64_t gauge_plus_8, std::uint32_t side,
                                                       std::uint32_t icon, float a4, STANDIN_STACK_PARAMS) {
    StockRow& r = begin_stock_call(STOCK_GAUGE_ICON);
    r.ints[0] = gauge_plus_8;
    r.ints[1] = side;
    r.ints[2] = icon;
    r.reals[3] = a4;
    STANDIN_STACK_RECORD(r);
    return r.answer;
}
// The hint's rebuild request: (hint, flag).
inline void STANDIN_GAME_CALL stock_hint_rebuild(std::uint64_t hint, std::uint32_t flag) {
    if (g_rebuild_count < static_cast<int>(std::size(g_rebuilds))) g_rebuilds[g_rebuild_count] = {hint, flag};
    ++g_rebuild_count;
}

// Where a stock row checks the places the game's call filled with the
// CALL_ values; empty when all arrived, else the first that did not.
inline std::string check_places(const StockRow& r, std::uint32_t word_places, std::uint32_t real_places,
                                std::uint32_t single_places) {
    for (unsigned p = 0; p < 4; ++p) {
        const std::string place = "place " + std::to_string(p + 1);
        if ((word_places >> p & 1) && r.ints[p] != CALL_WORD) return place + " lost its integer";
        if ((real_places >> p & 1) && r.reals[p] != CALL_REAL) return place + " lost its double";
        if ((single_places >> p & 1) && r.reals[p] != static_cast<double>(CALL_SINGLE)) return place + " lost its float";
    }
    if (r.has_stack)
        for (std::size_t i = 0; i < STACK_PLACES; ++i)
            if (r.stack[i] != CALL_STACK + i) return "stack place " + std::to_string(i + 5) + " was not kept";
    return {};
}

// ---- entering the sites ---------------------------------------------------------

// A caller of a call site forwards its four argument registers, XMM0-XMM3
// and twelve stack slots as they came, from a frame of its own: sub rsp, 88h;
// the slots copied down; jmp site. The site's call returns to site + 5:
// add rsp, 88h; ret.
inline constexpr std::uint32_t GAME_SITE_CALLERS = 0x6A00000;
inline constexpr std::uint32_t GAME_SITE_CALLER_STRIDE = 0x100;
inline constexpr std::uint32_t SITE_CALLER_SLOTS = 12;

inline constexpr std::uint32_t site_caller(KeycapBranch b) { return GAME_SITE_CALLERS + GAME_SITE_CALLER_STRIDE * b; }

// Lays the callers of every call site of rows 2-9 and puts the stock
// functions above at their RVAs. `Image` has place_bytes and place_function.
template <class Image>
void place_prompt_game(Image&& image) {
    for (unsigned b = BRANCH_PROMPT_ICONS; b < BRANCH_COUNT; ++b) {
        const GameBranch& branch = KEYCAP_BRANCHES[b];
        if (branch.opcode != 0xE8) continue;
        std::uint8_t code[7 + 13 * SITE_CALLER_SLOTS + 5];
        std::size_t n = 0;
        auto put = [&](std::initializer_list<std::uint8_t> bytes) {
            for (std::uint8_t byte : bytes) code[n++] = byte;
        };
        put({0x48, 0x81, 0xEC, 0x88, 0x00, 0x00, 0x00});
        for (std::uint32_t i = 0; i < SITE_CALLER_SLOTS; ++i) {
            const std::uint32_t from = 0x88 + 8 + 0x20 + 8 * i;
            put({0x48, 0x8B, 0x84, 0x24, static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(from >> 8), 0, 0});
            put({0x48, 0x89, 0x44, 0x24, static_cast<std::uint8_t>(0x20 + 8 * i)});
        }
        const std::uint32_t caller = site_caller(static_cast<KeycapBranch>(b));
        const auto rel = static_cast<std::int32_t>(branch.site - (caller + n + 5));
        put({0xE9});
        std::memcpy(code + n, &rel, 4);
        n += 4;
        image.place_bytes(caller, {code, n});
        const std::uint8_t leave[] = {0x48, 0x81, 0xC4, 0x88, 0x00, 0x00, 0x00, 0xC3};
        image.place_bytes(branch.site + 5, leave);
    }
    image.place_function(KEYCAP_BRANCHES[BRANCH_PROMPT_ICONS].stock, &stock_prompt_icons);
    image.place_function(KEYCAP_BRANCHES[BRANCH_TOKEN_RESOLVER_1].stock, &stock_token_resolver);
    image.place_function(GAME_ICON_SOURCE, &stock_icon_source);
    image.place_function(KEYCAP_BRANCHES[BRANCH_HINT_UPDATE].stock, &stock_hint_update);
    image.place_function(KEYCAP_BRANCHES[BRANCH_BUTTON_ICONS_1].stock, &stock_button_icon);
    image.place_function(KEYCAP_BRANCHES[BRANCH_LOCK_TOOL_1].stock, &stock_lock_tool);
    image.place_function(KEYCAP_BRANCHES[BRANCH_SNAP_GUN].stock, &stock_snap_gun);
    image.place_function(KEYCAP_BRANCHES[BRANCH_GAUGE_CALL].stock, &stock_gauge_icon);
    image.place_function(GAME_HINT_REBUILD, &stock_hint_rebuild);
}

// The game's calls, each with the CALL_ values in the places the redirect
// does not name. `base` is the game image's.
inline std::uint64_t enter_prompt_icons(std::uintptr_t base, StandinIconList* list) {
    using Fn = std::uint64_t(STANDIN_GAME_CALL*)(std::uint64_t, StandinIconList*, double, float, STANDIN_STACK_PARAMS);
    return reinterpret_cast<Fn>(base + site_caller(BRANCH_PROMPT_ICONS))(CALL_WORD, list, CALL_REAL, CALL_SINGLE,
                                                                         STANDIN_STACK_ARGS);
}
inline bool enter_token_resolver(std::uintptr_t base, KeycapBranch site, const char* token, StandinIconList* list) {
    using Fn = bool(STANDIN_GAME_CALL*)(std::uint64_t, const char*, StandinIconList*, float);
    return reinterpret_cast<Fn>(base + site_caller(site))(CALL_WORD, token, list, CALL_SINGLE);
}
// Through the icon-source slot, as the game's virtual call does.
inline std::int32_t enter_icon_source(std::uintptr_t base, const char* token, StandinIconList* list) {
    using Fn = std::int32_t(STANDIN_GAME_CALL*)(std::uint64_t, const char*, double, StandinIconList*,
                                                STANDIN_STACK_PARAMS);
    std::uint64_t slot = 0;
    std::memcpy(&slot, reinterpret_cast<const void*>(base + GAME_ICON_SOURCE_SLOT), sizeof slot);
    return reinterpret_cast<Fn>(slot)(CALL_WORD, token, CALL_REAL, list, STANDIN_STACK_ARGS);
}
inline std::uint64_t enter_hint_update(std::uintptr_t base, StandinHint* hint) {
    using Fn = std::uint64_t(STANDIN_GAME_CALL*)(StandinHint*, float, std::uint64_t, double);
    return reinterpret_cast<Fn>(base + site_caller(BRANCH_HINT_UPDATE))(hint, CALL_SINGLE, CALL_WORD, CALL_REAL);
}
inline std::int32_t enter_button_icon(std::uintptr_t base, KeycapBranch site, std::uint32_t input) {
    using Fn = std::int32_t(STANDIN_GAME_CALL*)(std::uint32_t, float, std::uint64_t, double, STANDIN_STACK_PARAMS);
    return reinterpret_cast<Fn>(base + site_caller(site))(input, CALL_SINGLE, CALL_WORD, CALL_REAL,
                                                          STANDIN_STACK_ARGS);
}
inline std::int32_t enter_lock_tool(std::uintptr_t base, KeycapBranch site, std::uint32_t action,
                                    std::uint32_t* icons) {
    using Fn = std::int32_t(STANDIN_GAME_CALL*)(std::uint32_t, std::uint32_t*, float, std::uint64_t,
                                                STANDIN_STACK_PARAMS);
    return reinterpret_cast<Fn>(base + site_caller(site))(action, icons, CALL_SINGLE, CALL_WORD, STANDIN_STACK_ARGS);
}
inline std::uint64_t enter_snap_gun(std::uintptr_t base, bool mouse) {
    using Fn = std::uint64_t(STANDIN_GAME_CALL*)(std::uint64_t, bool, float, std::uint64_t, STANDIN_STACK_PARAMS);
    return reinterpret_cast<Fn>(base + site_caller(BRANCH_SNAP_GUN))(CALL_WORD, mouse, CALL_SINGLE, CALL_WORD,
                                                                     STANDIN_STACK_ARGS);
}
// The call site through its caller; the jump site entered straight, as the
// function around it tail-calls with its own frame.
inline std::uint64_t enter_gauge_icon(std::uintptr_t base, KeycapBranch site, StandinGauge* gauge, std::uint32_t side,
                                      std::uint32_t icon) {
    using Fn = std::uint64_t(STANDIN_GAME_CALL*)(std::uint64_t, std::uint32_t, std::uint32_t, float,
                                                 STANDIN_STACK_PARAMS);
    const std::uintptr_t at = site == BRANCH_GAUGE_JUMP ? base + KEYCAP_BRANCHES[site].site : base + site_caller(site);
    return reinterpret_cast<Fn>(at)(reinterpret_cast<std::uintptr_t>(gauge) + 8, side, icon, CALL_SINGLE,
                                    STANDIN_STACK_ARGS);
}

}  // namespace mx::standin
