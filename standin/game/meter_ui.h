#pragma once
// The game's UI as the pressure meter's picture is made and drawn with, in
// the stand-in game: the nineteen functions at their RVAs (the checked bytes,
// then bodies that keep count), the movie store with its loader, the UI scene
// manager with one 1920 x 1080 render target and its lock, and the ready
// movie root's class. The game loads a view's movie a few frames after the
// view is made (`frame`, from the game's frame thread); until then the view
// has no root, as the game's own views do.
//
// The runtime calls these on the game's frame thread; what they saw is read
// from any thread through the counters and `last_text`.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "standin/game/game_image.h"
#include "standin/supported_build.h"

namespace mx::standin::meter_ui {

// The functions' RVAs, as GAME_METER_CODE lists them.
inline constexpr std::uint32_t ALLOCATE = 0x4F97130, DESCRIBE_MOVIE_FILE = 0x14E7EB0, MAKE_MOVIE = 0x5A99D30,
                               NAME_TO_ID = 0x4FC1290, TAKE_STORE_SLOT = 0x198D1D0, STORE_ENTRY = 0x3B530,
                               PUT_MOVIE = 0x5F00D80, CONSTRUCT_VIEW = 0x59D520, FIND_SCENE = 0x5A35620,
                               CONSTRUCT_SCENE = 0x1CBFCD0, ADD_VIEW = 0x59CAB0, REGISTER_SCENE = 0x1B17990,
                               CONSTRUCT_COMPONENT = 0x19C36E0, SHOW_COMPONENT = 0x102D7C0,
                               HIDE_COMPONENT = 0x102D8E0, ENTER_LOCK = 0x4B40, LEAVE_LOCK = 0x4D9DAB0,
                               ROOT_INVOKE = 0x45F7ED0, RELEASE_VALUE = 0xEAEC00;
// The game's objects the meter finds by RVA.
inline constexpr std::uint32_t SCENE_MANAGER = 0x999ABA0, MOVIE_STORE = 0xAB42F70, MOVIE_STORE_CLASS = 0x65689A0,
                               MOVIE_STORE_HANDLE_BASE = 0xAB42F78, MOVIE_LOADER = 0xAB43028,
                               READY_ROOT_CLASS = 0x663E450;
// Offsets into them.
inline constexpr std::uint32_t MANAGER_TARGET_COUNT = 0x1C, MANAGER_TARGETS = 0x20, MANAGER_DEFAULT_SCENE = 0xA8,
                               MANAGER_SCENE_WORD = 0x13F8, MANAGER_LOCK = 0x1420, TARGET_RECORD = 0x1328,
                               RECORD_WIDTH = 0xA0, RECORD_HEIGHT = 0xA4, LOADER_WORD = 0x8, LOADER_U32 = 0x18,
                               VIEW_MOVIE = 0xC0, MOVIE_ROOT = 0x18, ROOT_INVOKE_SLOT = 0x1C8, VALUE_TEXT = 0x20;

// Where the stand-in keeps the manager, the loader and the render target.
inline constexpr std::uint32_t OBJECTS_RVA = 0xA410000;
inline constexpr std::uint32_t MANAGER_RVA = OBJECTS_RVA, LOADER_RVA = OBJECTS_RVA + 0x2000,
                               TARGETS_RVA = OBJECTS_RVA + 0x3000, ENTRY_RVA = OBJECTS_RVA + 0x1800;
inline constexpr std::uint32_t NAME_ID = 0x5A17, SLOT = 7;
// Frames from a view's making to its movie's root.
inline constexpr int LOAD_FRAMES = 3;

struct Seen {
    std::atomic<std::uint64_t> movies{0}, views{0}, scenes{0}, components{0}, shows{0}, hides{0}, invokes{0};
    std::atomic<std::uint64_t> view{0};
    std::atomic<int> lock_depth{0};
    std::atomic<int> frames_to_ready{-1};
    std::mutex text_lock;
    std::string last_text;  // the latest draw text that was not empty (closing draws an empty one)
};
inline Seen seen;
inline std::uintptr_t base = 0;

inline std::uint64_t block(std::size_t size) { return reinterpret_cast<std::uintptr_t>(std::calloc(1, size)); }
template <class T>
void store(std::uint64_t address, T v) {
    std::memcpy(reinterpret_cast<void*>(address), &v, sizeof v);
}
template <class T>
T load(std::uint64_t address) {
    T v;
    std::memcpy(&v, reinterpret_cast<const void*>(address), sizeof v);
    return v;
}

inline std::uint64_t allocate(std::uint64_t size) { return block(size); }
// The stand-in's own descriptor: data at 0, length at 8.
inline void describe(std::uint64_t descriptor, std::uint64_t, const std::uint8_t* data, std::uint64_t length,
                     std::uint64_t, const char*) {
    store(descriptor, reinterpret_cast<std::uintptr_t>(data));
    store(descriptor + 8, length);
}
// A movie only of a whole movie file, from the store's loader.
inline std::uint64_t make_movie(std::uint64_t loader_word, std::uint64_t, std::uint64_t descriptor) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(load<std::uint64_t>(descriptor));
    const std::uint64_t length = load<std::uint64_t>(descriptor + 8);
    std::uint32_t stated = 0;
    if (data != nullptr && length >= 8) std::memcpy(&stated, data + 4, 4);
    if (loader_word != base + LOADER_RVA + 0x800 || data == nullptr || std::memcmp(data, "GFX", 3) != 0 ||
        stated != length)
        return 0;
    seen.movies.fetch_add(1);
    return block(0x100);
}
inline std::uint32_t name_to_id(std::uint64_t, const char*) { return NAME_ID; }
inline void take_slot(std::uint64_t, std::uint32_t* out, std::uint64_t, std::uint64_t) { *out = SLOT; }
inline std::uint64_t store_entry(std::uint64_t, std::uint64_t slot) { return slot == SLOT ? base + ENTRY_RVA : 0; }
inline void put_movie(std::uint64_t, std::uint64_t) {}
inline void construct_view(std::uint64_t view, const std::uint64_t*, const std::uint8_t*) {
    seen.view = view;
    seen.views.fetch_add(1);
    seen.frames_to_ready = LOAD_FRAMES;
}
inline std::uint64_t find_scene(std::uint64_t, std::uint64_t) { return 0; }
inline void construct_scene(std::uint64_t, std::uint64_t, const std::uint32_t*, std::uint64_t) {
    seen.scenes.fetch_add(1);
}
inline void add_view(std::uint64_t, std::uint64_t) {}
inline void register_scene(std::uint64_t, std::uint64_t) {}
inline void construct_component(std::uint64_t) { seen.components.fetch_add(1); }
inline void show(std::uint64_t, std::uint64_t) { seen.shows.fetch_add(1); }
inline void hide(std::uint64_t) { seen.hides.fetch_add(1); }
inline void enter_lock(std::uint64_t) { seen.lock_depth.fetch_add(1); }
inline void leave_lock(std::uint64_t) { seen.lock_depth.fetch_sub(1); }
// The movie answers "mx_draw" and keeps the text it was handed.
inline bool invoke(std::uint64_t, const char* path, std::uint8_t*, const std::uint8_t* argument, std::uint64_t) {
    seen.invokes.fetch_add(1);
    if (std::strcmp(path, "mx_draw") != 0) return false;
    const char* text = reinterpret_cast<const char*>(load<std::uint64_t>(reinterpret_cast<std::uintptr_t>(argument) +
                                                                          VALUE_TEXT));
    if (text != nullptr && *text != 0) {
        std::lock_guard<std::mutex> hold(seen.text_lock);
        seen.last_text = text;
    }
    return true;
}
inline void release(std::uint8_t*) {}

template <class Fn>
void place_at(const GameImage& game, std::uint32_t rva, Fn fn) {
    for (const StandinCode& code : GAME_METER_CODE)
        if (code.rva == rva) {
            game.place_bytes(rva, {code.bytes, code.length});
            game.place_function(rva + code.length, fn);
            return;
        }
    std::abort();
}

// Lays the game's UI for the meter into the room.
inline void place(const GameImage& game) {
    base = game.base();
    place_at(game, ALLOCATE, &allocate);
    place_at(game, DESCRIBE_MOVIE_FILE, &describe);
    place_at(game, MAKE_MOVIE, &make_movie);
    place_at(game, NAME_TO_ID, &name_to_id);
    place_at(game, TAKE_STORE_SLOT, &take_slot);
    place_at(game, STORE_ENTRY, &store_entry);
    place_at(game, PUT_MOVIE, &put_movie);
    place_at(game, CONSTRUCT_VIEW, &construct_view);
    place_at(game, FIND_SCENE, &find_scene);
    place_at(game, CONSTRUCT_SCENE, &construct_scene);
    place_at(game, ADD_VIEW, &add_view);
    place_at(game, REGISTER_SCENE, &register_scene);
    place_at(game, CONSTRUCT_COMPONENT, &construct_component);
    place_at(game, SHOW_COMPONENT, &show);
    place_at(game, HIDE_COMPONENT, &hide);
    place_at(game, ENTER_LOCK, &enter_lock);
    place_at(game, LEAVE_LOCK, &leave_lock);
    place_at(game, ROOT_INVOKE, &invoke);
    place_at(game, RELEASE_VALUE, &release);

    game.place<std::uint64_t>(MOVIE_STORE, base + MOVIE_STORE_CLASS);
    game.place<std::uint32_t>(MOVIE_STORE_HANDLE_BASE, 0x123);
    game.place<std::uint64_t>(SCENE_MANAGER, base + MANAGER_RVA);
    game.place<std::uint64_t>(MOVIE_LOADER, base + LOADER_RVA);
    game.place<std::uint64_t>(LOADER_RVA + LOADER_WORD, base + LOADER_RVA + 0x800);
    game.place<std::uint32_t>(LOADER_RVA + LOADER_U32, 0x44);
    game.place<std::uint64_t>(MANAGER_RVA + MANAGER_DEFAULT_SCENE, base + MANAGER_RVA + 0x100);
    game.place<std::uint64_t>(MANAGER_RVA + MANAGER_SCENE_WORD, 0xABCDEF);
    game.place<std::uint64_t>(READY_ROOT_CLASS + ROOT_INVOKE_SLOT, base + ROOT_INVOKE);
    // One render target of 1920 x 1080.
    const std::uint32_t entry = TARGETS_RVA + 0x100, record = entry + 0x1380;
    game.place<std::uint32_t>(MANAGER_RVA + MANAGER_TARGET_COUNT, 1);
    game.place<std::uint64_t>(MANAGER_RVA + MANAGER_TARGETS, base + TARGETS_RVA);
    game.place<std::uint64_t>(TARGETS_RVA, base + entry);
    game.place<std::uint64_t>(entry + TARGET_RECORD, base + record);
    game.place<float>(record + RECORD_WIDTH, 1920.0f);
    game.place<float>(record + RECORD_HEIGHT, 1080.0f);
}

// One game frame: a view made some frames ago gets its movie and root.
inline void frame() {
    if (seen.frames_to_ready.load() < 0) return;
    if (seen.frames_to_ready.fetch_sub(1) != 0) return;
    const std::uint64_t movie = block(0x100), root = block(0x100);
    store(root, base + READY_ROOT_CLASS);
    store(movie + MOVIE_ROOT, root);
    store(seen.view.load() + VIEW_MOVIE, movie);
}

inline std::string last_text() {
    std::lock_guard<std::mutex> hold(seen.text_lock);
    return seen.last_text;
}

}  // namespace mx::standin::meter_ui
