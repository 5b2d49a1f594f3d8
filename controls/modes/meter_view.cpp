/*
 * Puts the pressure meter on screen by handing the game a movie of our own and sending it a new
 * draw text when the picture changes. draw_meter drives it as a state machine kept in MeterView:
 * the first open meter makes the view, later calls wait until its movie root is ready, then a draw
 * component is made and drawing starts. A failure in any of these steps is logged and sets
 * METER_OFF, after which draw_meter returns at once. Game memory is read through guarded reads,
 * and the game functions called are first compared with the expected code or looked up at fixed
 * offsets from the game's base.
 */
#include "controls/modes/meter_view.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/format.h"
#include "base/result.h"
#include "controls/modes/pressure_meter.h"
#include "controls/step/step_log.h"
#include "controls/game/code_checks.h"
#include "host/game/game_image.h"
#include "host/game/game_memory.h"
#include "host/game/supported_build.h"
#include "meter_movie.h"

namespace mx::controls {
namespace {

namespace rva = meter_rva;
namespace at = meter_layout;

using AllocateFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t size);
using DescribeMovieFileFn = void(__attribute__((ms_abi)) *)(std::uint64_t descriptor, std::uint64_t size,
                                                            const std::uint8_t* data, std::uint64_t length,
                                                            std::uint64_t zero, const char* name);
using MakeMovieFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t loader_word, std::uint64_t loader_u32,
                                                             std::uint64_t descriptor);
using NameToIdFn = std::uint32_t(__attribute__((ms_abi)) *)(std::uint64_t one, const char* name);
using TakeSlotFn = void(__attribute__((ms_abi)) *)(std::uint64_t store, std::uint32_t* slot, std::uint64_t id,
                                                   std::uint64_t zero);
using StoreEntryFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t store, std::uint64_t slot);
using PutMovieFn = void(__attribute__((ms_abi)) *)(std::uint64_t entry, std::uint64_t movie);
using ConstructViewFn = void(__attribute__((ms_abi)) *)(std::uint64_t view, const std::uint64_t* record,
                                                        const std::uint8_t* parameters);
using FindSceneFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t manager, std::uint64_t tag);
using ConstructSceneFn = void(__attribute__((ms_abi)) *)(std::uint64_t scene, std::uint64_t manager_word,
                                                         const std::uint32_t* tag, std::uint64_t two);
using AddViewFn = void(__attribute__((ms_abi)) *)(std::uint64_t scene, std::uint64_t view);
using RegisterSceneFn = void(__attribute__((ms_abi)) *)(std::uint64_t manager, std::uint64_t scene);
using ConstructComponentFn = void(__attribute__((ms_abi)) *)(std::uint64_t component);
using ShowFn = void(__attribute__((ms_abi)) *)(std::uint64_t component, std::uint64_t zero);
using HideFn = void(__attribute__((ms_abi)) *)(std::uint64_t component);
using LockFn = void(__attribute__((ms_abi)) *)(std::uint64_t lock);
using InvokeFn = bool(__attribute__((ms_abi)) *)(std::uint64_t root, const char* path, std::uint8_t* result,
                                                 const std::uint8_t* argument, std::uint64_t count);
using ReleaseFn = void(__attribute__((ms_abi)) *)(std::uint8_t* value);

constexpr std::uint32_t VIEW_KIND = 134;
constexpr std::uint8_t STRING_VALUE = 6;
constexpr std::uint8_t VALUE_OWNS = 0x40;  // the result value holds something to release

// The game may keep pointers to the descriptor, the view record and the
// scene tag: they live for the process. One view is ever made per process.
alignas(16) constinit std::uint8_t METER_DESCRIPTOR[256] = {};
constinit std::uint32_t METER_VIEW_RECORD[3] = {};
constinit const std::uint32_t SCENE_TAG = METER_SCENE_TAG;

// A failed read gives 0, the same as a stored zero. Where the difference matters, the code calls
// read_game itself and tests the optional.
std::uint64_t read_u64(std::uint64_t address) { return read_game<std::uint64_t>(address).value_or(0); }
std::uint32_t read_u32(std::uint64_t address) { return read_game<std::uint32_t>(address).value_or(0); }

// A block the game allocated, read whole before it is handed to the game's
// constructor or written: a few guarded reads, once per process.
bool block_reads(std::uint64_t address, std::size_t size) {
    // The bytes are dropped; only whether they can be read counts. The last chunk is cut to what
    // remains, so 1300 bytes are read as 512, 512 and 276.
    std::uint8_t chunk[512];
    for (std::size_t at = 0; at < size; at += sizeof chunk) {
        const std::size_t n = size - at < sizeof chunk ? size - at : sizeof chunk;
        if (!read_game_memory(address + at, chunk, n)) return false;
    }
    return true;
}

// The scene manager is handed to the game (its scene calls, its lock): only
// while its lock word, its farthest field the meter uses, reads.
bool manager_reads(std::uint64_t manager) {
    return plausible_game_pointer(manager, 1, LOWEST_GAME_ADDRESS, NO_ADDRESS_END) &&
           read_game<std::uint64_t>(manager + at::MANAGER_LOCK).has_value();
}

// The movie root once the view has loaded its movie, else 0.
std::uint64_t ready_root(std::uint64_t base, std::uint64_t view) {
    // Follows view, movie and root, then compares the root's first word with the class address
    // expected of a ready root. A 0 only means "not now": draw_meter asks again on its next call
    // until the timeout, and send_text repeats the check before each send.
    std::uint64_t movie = read_u64(view + at::VIEW_MOVIE);
    if (!plausible_game_pointer(movie, 1)) return 0;
    std::uint64_t root = read_u64(movie + at::MOVIE_ROOT);
    if (!plausible_game_pointer(root, 1)) return 0;
    return read_u64(root) == base + rva::READY_ROOT_CLASS ? root : 0;
}

// Makes the movie, stores it, builds a view on it and adds that view to a scene. The checks of
// code, store, manager and loader come first, so a failure there returns before anything has been
// made in the game. Any error is final, because draw_meter answers it with METER_OFF and does not
// call this again.
Result<void> create_view(MeterView& mv, std::uint64_t base) {
    for (std::uint32_t fn : rva::CHECKED)
        if (!game_code_matches(base, fn))
            return Error(format("game function {:#x} is not as expected", supported_build::preferred_address(fn)));

    const std::uint64_t store = base + rva::MOVIE_STORE;
    if (read_u64(store) != base + rva::MOVIE_STORE_CLASS) return Error("the movie store is not as expected");
    if (read_u32(base + rva::MOVIE_STORE_FULL) == 0xFFFFFFFEu) return Error("the movie store is full");
    const std::uint64_t manager = read_u64(base + rva::SCENE_MANAGER);
    if (!manager_reads(manager)) return Error("no UI scene manager yet");
    const std::uint64_t loader = read_u64(base + rva::MOVIE_LOADER);
    // The loader is followed only when its pointer is plausible, and the word found there must
    // itself be readable, because it is passed to the game as an argument below.
    const std::uint64_t loader_word = plausible_game_pointer(loader, 1) ? read_u64(loader + at::LOADER_WORD) : 0;
    if (!plausible_game_pointer(loader_word, 1, LOWEST_GAME_ADDRESS, NO_ADDRESS_END) ||
        !read_game<std::uint64_t>(loader_word))
        return Error("the movie store has no loader");

    ViewSize size = choose_meter_view_size(manager);
    mv.view_width = size.width;
    mv.view_height = size.height;

    std::memset(METER_DESCRIPTOR, 0, sizeof METER_DESCRIPTOR);
    const std::uint64_t descriptor = reinterpret_cast<std::uintptr_t>(METER_DESCRIPTOR);
    game_function<DescribeMovieFileFn>(base, rva::DESCRIBE_MOVIE_FILE)(descriptor, sizeof METER_DESCRIPTOR, METER_MOVIE,
                                                                       sizeof METER_MOVIE, 0, "marlinox_meter");
    std::uint64_t movie =
        game_function<MakeMovieFn>(base, rva::MAKE_MOVIE)(loader_word, read_u32(loader + at::LOADER_U32), descriptor);
    if (movie == 0) return Error("the game would not make a movie of our file");

    std::uint32_t id = game_function<NameToIdFn>(base, rva::NAME_TO_ID)(1, "marlinox_meter");
    // Preset to all ones so that a call that leaves the slot untouched is noticed: the entry then
    // becomes 0 without asking the store for it.
    std::uint32_t slot = 0xFFFFFFFFu;
    game_function<TakeSlotFn>(base, rva::TAKE_STORE_SLOT)(store, &slot, id, 0);
    std::uint64_t entry = slot == 0xFFFFFFFFu ? 0 : game_function<StoreEntryFn>(base, rva::STORE_ENTRY)(store, slot);
    if (entry == 0 || !read_game<std::uint64_t>(entry + 8)) return Error("no store slot for the movie");
    game_function<PutMovieFn>(base, rva::PUT_MOVIE)(entry + 8, movie);
    std::uint32_t handle_base = read_u32(base + rva::MOVIE_STORE_HANDLE_BASE);
    // The handle is the slot's low 22 bits plus the store's base, cut to 28 bits, with 5 in the
    // top four. Slot 0xC00003 with base 0x100 gives 3 + 0x100 = 0x103, so the handle is
    // 0x50000103.
    std::uint32_t handle = (((slot & 0x3FFFFF) + handle_base) & 0xFFFFFFF) | 0x50000000;

    METER_VIEW_RECORD[0] = id;
    METER_VIEW_RECORD[1] = handle;
    METER_VIEW_RECORD[2] = VIEW_KIND;
    mv.view_record = reinterpret_cast<std::uintptr_t>(METER_VIEW_RECORD);
    mv.store_slot = slot;
    std::uint8_t parameters[64] = {};
    // Copies a value's bytes to an offset, so the type passed decides how many are written: the
    // sizes must stay floats and the other values 32-bit integers. Bytes not written here stay
    // zero.
    auto put = [&](std::uint32_t offset, auto value) { std::memcpy(parameters + offset, &value, sizeof value); };
    put(0x10, size.width);
    put(0x14, size.height);
    put(0x18, size.width);
    put(0x1C, size.height);
    put(0x20, id);
    put(0x24, VIEW_KIND);
    put(0x2C, std::uint32_t{1});
    put(0x30, std::uint32_t{1});

    auto allocate = game_function<AllocateFn>(base, rva::ALLOCATE);
    std::uint64_t view = allocate(at::VIEW_SIZE);
    if (view == 0 || !block_reads(view, at::VIEW_SIZE)) return Error("no memory for the view");
    // This pair lives only for the constructor call, but the record its first word points to is
    // static and outlives it.
    const std::uint64_t record[2] = {mv.view_record, 0};
    game_function<ConstructViewFn>(base, rva::CONSTRUCT_VIEW)(view, record, parameters);
    mv.view = view;

    std::uint64_t scene = game_function<FindSceneFn>(base, rva::FIND_SCENE)(manager, METER_SCENE_TAG);
    // Getting the manager's default scene back counts as not found; otherwise the meter's view
    // would be added to that scene instead of one carrying our tag.
    bool fresh = scene == 0 || scene == read_u64(manager + at::MANAGER_DEFAULT_SCENE);
    if (fresh) {
        scene = allocate(at::SCENE_SIZE);
        if (scene == 0 || !block_reads(scene, at::SCENE_SIZE)) return Error("no memory for the scene");
        game_function<ConstructSceneFn>(base, rva::CONSTRUCT_SCENE)(scene, read_u64(manager + at::MANAGER_SCENE_WORD),
                                                                    &SCENE_TAG, 2);
    }
    // The scene's kind word: written for a scene of our own, and read first
    // in either case before the scene goes to the game.
    if (!read_game<std::uint32_t>(scene + at::SCENE_KIND)) return Error("the meter's scene cannot be read");
    if (fresh) write_game<std::uint32_t>(scene + at::SCENE_KIND, 10);
    game_function<AddViewFn>(base, rva::ADD_VIEW)(scene, view);
    // Registered last, so the manager receives a new scene with its kind already written and the
    // view already in it. A scene that was found is not registered again.
    if (fresh) game_function<RegisterSceneFn>(base, rva::REGISTER_SCENE)(manager, scene);
    return {};
}

// The draw component that puts the view on screen; false without memory.
bool create_draw_component(MeterView& mv, std::uint64_t base) {
    std::uint64_t component = game_function<AllocateFn>(base, rva::ALLOCATE)(at::COMPONENT_SIZE);
    if (component == 0 || !block_reads(component, at::COMPONENT_SIZE)) return false;
    game_function<ConstructComponentFn>(base, rva::CONSTRUCT_COMPONENT)(component);
    // What the constructor left, read again before the fields are set.
    if (!block_reads(component, at::COMPONENT_SIZE)) return false;
    // These writes must follow the constructor call, which could otherwise overwrite them. The
    // first one ties the component to the view made by create_view.
    write_game<std::uint64_t>(component + 0x78, mv.view);
    write_game<std::uint64_t>(component + 0x80, 0);
    write_game<std::uint32_t>(component + 0xC8, 2);
    write_game<std::uint16_t>(component + 0xCD, 0);
    write_game<std::uint8_t>(component + 0xCF, 0);
    write_game<float>(component + 0x58, 2.0f);
    // Published last and with release order: a thread that loads this address with acquire order
    // also sees the field writes above.
    std::atomic_ref<std::uint64_t>(mv.component).store(component, std::memory_order_release);
    return true;
}

// Hands the movie the text; the lock of the scene manager is left on every path.
Result<void> send_text(MeterView& mv, std::uint64_t base, std::string_view text, RunLog& log, std::uint64_t now) {
    std::uint64_t root = ready_root(base, mv.view);
    if (root == 0) return Error("the view has no movie root");
    std::uint64_t manager = read_u64(base + rva::SCENE_MANAGER);
    if (!manager_reads(manager)) return Error("no UI scene manager");
    // Compares the function in the root's own table with the known one. The call below goes to the
    // known address directly, so a root with another invoke is refused here.
    if (read_u64(read_u64(root) + at::ROOT_INVOKE_SLOT) != base + rva::ROOT_INVOKE)
        return Error("the root's invoke is not as expected");

    // The argument carries a bare character pointer, so the text is first copied into a string
    // that has a terminator and stays in place during the call. Changing invoke_text before the
    // invokes are done would leave that pointer stale.
    mv.invoke_text.clear();
    mv.invoke_text.reserve(text.size());
    mv.invoke_text.append(text);
    alignas(16) std::uint8_t argument[at::VALUE_SIZE] = {};
    std::memset(argument, 0xFF, 16);
    argument[at::VALUE_FLAGS] = STRING_VALUE;
    const char* copy = mv.invoke_text.c_str();
    std::memcpy(argument + at::VALUE_TEXT, &copy, sizeof copy);

    auto invoke = game_function<InvokeFn>(base, rva::ROOT_INVOKE);
    auto release = game_function<ReleaseFn>(base, rva::RELEASE_VALUE);
    auto lock = game_function<LockFn>(base, rva::ENTER_LOCK);
    auto unlock = game_function<LockFn>(base, rva::LEAVE_LOCK);
    // Until a path has worked, all of them are tried in order. After that only the remembered one
    // is: if index 1 worked, later sends run p from 1 to 2, a single try.
    std::uint64_t first = mv.path_found ? mv.path_index : 0;
    std::uint64_t last = mv.path_found ? mv.path_index + 1 : std::size(METER_DRAW_PATHS);
    // All ones stands for "no path worked", since 0 is a valid index.
    std::uint64_t worked = ~std::uint64_t{0};
    // The loop is left only through its condition or the break, so the unlock below is reached. A
    // return added in between would keep the game's lock held.
    lock(manager + at::MANAGER_LOCK);
    for (std::uint64_t p = first; p < last; ++p) {
        // Zeroed anew for each try, so the flag test sees only what this invoke wrote. The value
        // is released before looking at `ran`, which also covers a failed invoke that left
        // something behind.
        alignas(16) std::uint8_t result[at::VALUE_SIZE] = {};
        bool ran = invoke(root, METER_DRAW_PATHS[p], result, argument, 1);
        if (result[at::VALUE_FLAGS] & VALUE_OWNS) release(result);
        if (ran) {
            worked = p;
            break;
        }
    }
    unlock(manager + at::MANAGER_LOCK);
    if (worked == ~std::uint64_t{0}) return Error("the movie has no mx_draw it would run");
    if (!mv.path_found) {
        log_step_line(log, now, "METER drawing through {}", std::string_view(METER_DRAW_PATHS[worked]));
        mv.path_found = 1;
        mv.path_index = worked;
    }
    // Runs only after a successful send: last_text becomes what the movie now holds, without
    // another copy, and draw_meter compares the next picture with it.
    std::swap(mv.last_text, mv.invoke_text);
    return {};
}

// Calls the game only when the wanted state differs from mv.shown, so repeated calls with the same
// `open` do nothing. If the component cannot be read, mv.shown stays as it was and the next call
// tries again.
void show_or_hide(MeterView& mv, std::uint64_t base, bool open) {
    // The component lives in the game's scene: handed back only while it reads.
    if (open == (mv.shown != 0) || !read_game<std::uint64_t>(mv.component)) return;
    if (open && !mv.shown) {
        game_function<ShowFn>(base, rva::SHOW_COMPONENT)(mv.component, 0);
        mv.shown = 1;
    } else if (!open && mv.shown) {
        game_function<HideFn>(base, rva::HIDE_COMPONENT)(mv.component);
        mv.shown = 0;
    }
}

}  // namespace

// Picks the size for the view from the manager's targets: the widest of about 16:9 and at least
// 1280 across, else the first usable one, else 1920 x 1080. With 1024 x 1024, 1920 x 1080 and 2560
// x 1440 listed it returns the last; with only 1024 x 1024 it returns that.
ViewSize choose_meter_view_size(std::uint64_t manager) {
    std::uint32_t count = read_u32(manager + at::MANAGER_TARGET_COUNT);
    std::uint64_t targets = read_u64(manager + at::MANAGER_TARGETS);
    // The count comes from game memory; the cap keeps a wild value from turning into a very long
    // loop.
    if (count > 256) count = 256;
    std::optional<ViewSize> first, widest;
    for (std::uint32_t i = 0; i < count && plausible_game_pointer(targets, 1); ++i) {
        std::uint64_t entry = read_u64(targets + 8 * i);
        if (!plausible_game_pointer(entry, 1, LOWEST_GAME_ADDRESS, NO_ADDRESS_END)) continue;
        std::uint64_t record = read_u64(entry + at::TARGET_RECORD);
        if (!plausible_game_pointer(record, 1, LOWEST_GAME_ADDRESS, NO_ADDRESS_END)) continue;
        auto w = read_game<float>(record + at::RECORD_WIDTH);
        auto h = read_game<float>(record + at::RECORD_HEIGHT);
        if (!w || !h) continue;
        // The lower bound also rules out a zero height before the division below.
        auto usable = [](float v) { return std::isfinite(v) && v >= 64.0f && v <= 16384.0f; };
        if (!usable(*w) || !usable(*h)) continue;
        if (!first) first = ViewSize{*w, *h};
        // 1366 x 768 has a ratio of about 1.779 and passes; 1920 x 1200 has 1.6, about 0.18 off,
        // and does not. Of equally wide targets the earlier one stays, since the comparison is
        // strict.
        if (*w >= 1280.0f && std::fabs(*w / *h - 16.0f / 9.0f) < 0.04f && (!widest || *w > widest->width))
            widest = ViewSize{*w, *h};
    }
    if (widest) return *widest;
    if (first) return *first;
    return {1920.0f, 1080.0f};
}

// Gathers the view's state for the log. It can be called before there is a view: missing or
// unreadable parts print as 0, and the static record is copied only once view_record is set.
String describe_meter_view(const MeterView& mv) {
    std::uint32_t ref[3] = {};
    if (mv.view_record != 0) std::memcpy(ref, METER_VIEW_RECORD, sizeof ref);
    std::uint64_t v = mv.view;
    std::uint64_t movie = v ? read_u64(v + at::VIEW_MOVIE) : 0;
    return format(
        "slot {:#x}, ref [{:#x} {:#x} {:#x}], view +b0 {:#x} +b8 {:#x} +c0 {:#x} +c8 {:#x} +cc {:#x} +d0 {:#x} "
        "+d4 {:#x}, movie +18 {:#x}",
        mv.store_slot, ref[0], ref[1], ref[2], v ? read_u64(v + 0xB0) : 0, v ? read_u64(v + 0xB8) : 0, movie,
        v ? read_u32(v + 0xC8) : 0, v ? read_u32(v + 0xCC) : 0, v ? read_u32(v + 0xD0) : 0, v ? read_u32(v + 0xD4) : 0,
        plausible_game_pointer(movie, 1, LOWEST_GAME_ADDRESS, NO_ADDRESS_END) ? read_u64(movie + at::MOVIE_ROOT) : 0);
}

void draw_meter(const Step& step, const ConfigGroup& config, const PressureLevels& levels, PressureGroup& pressure,
                RunLog& log) {
    MeterView& mv = pressure.meter_view;
    const PressureMeter& meter = pressure.pressure;
    const bool open = meter.open != 0;
    // Nothing is made until the meter first opens. Once loading has begun, closing the meter does
    // not stop it: the later states run on whether it is open or not.
    if (mv.state == METER_OFF || (mv.state == METER_NO_VIEW && !open)) return;
    const std::uint64_t base = step.game_base;
    const std::uint64_t now = step.now;

    if (mv.state == METER_NO_VIEW) {
        if (Result<void> made = create_view(mv, base); !made.ok()) {
            log_step_line(log, now, "METER no meter on screen: {}", made.error().text());
            mv.state = METER_OFF;
            return;
        }
        mv.state = METER_LOADING;
        mv.created_ms = now;
        String about = describe_meter_view(mv);
        log_step_line(log, now, "METER movie loaded, view {:#x} at {}x{} ({}): waiting for it to be ready", mv.view,
                      mv.view_width, mv.view_height, about.view());
    }
    if (mv.state == METER_LOADING) {
        if (ready_root(base, mv.view) == 0) {
            // The limit counts from the call that made the view, and is looked at only while the
            // root is not ready, so a late movie that is ready now is still accepted.
            if (now - mv.created_ms > METER_READY_TIMEOUT_MS) {
                String about = describe_meter_view(mv);
                log_step_line(log, now, "METER the view never got ready ({}): no meter on screen", about.view());
                mv.state = METER_OFF;
            }
            return;
        }
        // Made only once the root is ready and only once, because the state moves on to
        // METER_READY below. Drawing then starts within the same call.
        if (!create_draw_component(mv, base)) {
            log_step_line(log, now, "METER no memory for the draw component: no meter on screen");
            mv.state = METER_OFF;
            return;
        }
        String about = describe_meter_view(mv);
        log_step_line(log, now, "METER ready ({})", about.view());
        mv.state = METER_READY;
    }

    bool changed = false;
    // Built for a closed meter too: its text is empty, and sending that clears the picture the
    // movie holds.
    const String& text =
        mv.picture.build(meter, levels.trigger_buttons_held, config.config.options.pressure_key, changed);
    // An unchanged picture is the one the movie holds already.
    if (changed && text.view() != mv.last_text.view()) {
        if (Result<void> sent = send_text(mv, base, text.view(), log, now); !sent.ok()) {
            log_step_line(log, now, "METER drawing failed ({}): no meter on screen", sent.error().text());
            // Hidden before the state changes, because with METER_OFF later calls return at the
            // top and the old picture would stay on screen.
            show_or_hide(mv, base, false);
            mv.state = METER_OFF;
            return;
        }
    }
    // Comes after the send, so a meter that opens appears with its new picture and not the
    // previous one.
    show_or_hide(mv, base, open);
}

}  // namespace mx::controls
