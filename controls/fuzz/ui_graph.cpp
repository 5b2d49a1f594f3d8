// A game UI object graph laid out of the input through every reader and
// search of the menu pointer. The input fills an arena whose last page cannot
// be read; tagged words become pointers into the arena (possibly into that
// page, possibly off by 2) or class tables of the game's UI classes or of
// random classes near the image. The game's UI functions sit in a sparse
// image and do what the game's would: walk the parent chain, the listener
// list, read the object. Besides not crashing, no call may reach them with an
// object they would fault on, and every entry point, with the frame job's
// budget in scope as the job has it, stays within that budget of guarded
// reads.

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/amount_screen.h"
#include "controls/menus/focus_tree.h"
#include "controls/menus/list_controls.h"
#include "controls/menus/menu_hover.h"
#include "controls/menus/node_search.h"
#include "controls/game/ui_functions.h"
#include "controls/game/ui_objects.h"
#include "controls/menus/ui_registry.h"
#include "standin/host/fake_reads.h"
#include "standin/jump_stub.h"

namespace {

using namespace mx::controls;
using mx::read_or_zero;

constexpr std::size_t PAGE = 4096;
constexpr std::size_t ARENA_PAGES = 8;  // the last one is the no-access page
constexpr std::size_t ARENA_BYTES = PAGE * ARENA_PAGES;
constexpr std::size_t IMAGE_BYTES = 0xC001000;

std::uint64_t base = 0;
std::uint8_t* arena = nullptr;

[[noreturn]] void refuse(const char* what, std::uint64_t object) {
    std::fprintf(stderr, "a game function was handed what it would fault on: %s (%#llx)\n", what,
                 static_cast<unsigned long long>(object));
    std::abort();
}

bool readable(std::uint64_t address, void* out, std::size_t n) {
    iovec local{out, n};
    iovec remote{reinterpret_cast<void*>(address), n};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(n);
}
template <class T>
bool peek(std::uint64_t address, T& out) {
    return readable(address, &out, sizeof out);
}

bool game_object(std::uint64_t p) {
    std::uint64_t klass;
    return is_plausible_pointer(p) && peek(p, klass) && klass >= base && klass - base < GAME_CLASS_SPAN;
}

// The game's own walk of a node's parents: it reads every link.
void walk_parents(std::uint64_t node) {
    if (!game_object(node)) refuse("a node that is no game object", node);
    std::uint64_t at = node;
    for (int i = 0; i < 40; ++i) {
        std::uint64_t parent;
        if (!peek(at + NODE_PARENT, parent)) refuse("an unreadable parent link", at);
        if (parent == 0 || parent == at) return;
        if (!game_object(parent)) refuse("a parent that is no game object", parent);
        at = parent;
    }
    refuse("a parent chain that does not end", node);
}

// The focusable test walks the listener list.
void walk_listeners(std::uint64_t controller) {
    if (!game_object(controller)) refuse("a controller that is no game object", controller);
    std::uint64_t record;
    if (!peek(controller + CONTROLLER_LISTENERS, record)) refuse("an unreadable listener word", controller);
    if (record == 0) return;
    std::uint64_t array;
    std::uint16_t count;
    if (!peek(record + LISTENERS_ARRAY, array) || !peek(record + LISTENERS_COUNT, count))
        refuse("an unreadable listener record", record);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint64_t listener;
        if (!peek(array + 8 * std::uint64_t{i}, listener)) refuse("an unreadable listener", array);
        if (listener != 0 && !game_object(listener)) refuse("a listener that is no game object", listener);
    }
}

// Answers come from the object's own bytes, so NaN and huge bounds occur.
void MX_GAME_CALL node_bounds_fn(std::uint64_t node, float* out) {
    walk_parents(node);
    float box[4];
    if (peek(node + 0x100, box)) std::memcpy(out, box, sizeof box);
}
std::uint8_t MX_GAME_CALL focusable_fn(std::uint64_t controller) {
    walk_listeners(controller);
    std::uint8_t answer = 0;
    peek(controller + 0x1, answer);
    return answer & 1;
}
std::uint64_t MX_GAME_CALL item_provider_fn(std::uint64_t node) {
    if (!game_object(node)) refuse("a list node that is no game object", node);
    std::uint64_t answer = 0;
    peek(node + 0x108, answer);
    return answer;
}
std::int32_t MX_GAME_CALL item_index_fn(std::uint64_t node, std::uint32_t position) {
    if (!game_object(node)) refuse("a list node that is no game object", node);
    std::int32_t answer = -1;
    peek(node + 0x110 + 4 * (position % 16), answer);
    return answer;
}

void MX_GAME_CALL focus_fn(std::uint64_t controller, const void* request, std::uint32_t) {
    if (!game_object(controller)) refuse("a focus on no game object", controller);
    std::uint64_t node;
    std::memcpy(&node, request, sizeof node);
    if (!game_object(node)) refuse("a focus request for no game object", node);
}
// The game moves the current index to the requested one, reading both.
void MX_GAME_CALL select_fn(std::uint64_t list, std::uint32_t mode, std::uint8_t) {
    if (!game_object(list)) refuse("a select on no game object", list);
    const std::uint32_t current = mode == 2 ? MGR_FAMILY.current_index : CTRL_FAMILY.current_index;
    const std::uint32_t requested = mode == 2 ? MGR_FAMILY.requested_index : CTRL_FAMILY.requested_index;
    std::int32_t index;
    if (!peek(list + current, index) || !peek(list + requested, index))
        refuse("a select on a list whose indices cannot be read", list);
    std::memcpy(reinterpret_cast<void*>(list + current), &index, sizeof index);
}
void MX_GAME_CALL frame_job_fn(std::uint64_t) {}

void place(std::uint32_t rva, const void* fn) {
    const auto stub = mx::standin::jump_stub(reinterpret_cast<std::uint64_t>(fn));
    std::memcpy(reinterpret_cast<void*>(base + rva), stub.data(), stub.size());
}

void set_up() {
    void* image = mmap(nullptr, IMAGE_BYTES, PROT_READ | PROT_WRITE | PROT_EXEC,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    void* pages = mmap(nullptr, ARENA_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (image == MAP_FAILED || pages == MAP_FAILED) std::abort();
    base = reinterpret_cast<std::uint64_t>(image);
    arena = static_cast<std::uint8_t*>(pages);
    mprotect(arena + ARENA_BYTES - PAGE, PAGE, PROT_NONE);
    place(NODE_BOUNDS_FN, reinterpret_cast<const void*>(&node_bounds_fn));
    place(CTRL_FOCUSABLE_FN, reinterpret_cast<const void*>(&focusable_fn));
    place(MGR_FOCUSABLE_FN, reinterpret_cast<const void*>(&focusable_fn));
    place(ITEM_PROVIDER_FN, reinterpret_cast<const void*>(&item_provider_fn));
    place(ITEM_INDEX_FN, reinterpret_cast<const void*>(&item_index_fn));
    place(CTRL_FOCUS_FN, reinterpret_cast<const void*>(&focus_fn));
    place(MGR_FOCUS_FN, reinterpret_cast<const void*>(&focus_fn));
    place(CTRL_SELECT_INDEX_FN, reinterpret_cast<const void*>(&select_fn));
    place(MGR_SELECT_INDEX_FN, reinterpret_cast<const void*>(&select_fn));
    place(UI_FRAME_JOB_FN, reinterpret_cast<const void*>(&frame_job_fn));
    mx::standin::bind_fake_reads(mx::standin::FakeRead::KernelCopy);
}

constexpr std::uint32_t CLASSES[] = {UI_SYSTEM_CLASS,   LIST_SCREEN_CONTROLLER_CLASS, LIST_NODE_CLASS,
                                     VALUE_STEPPER_CLASS, BUTTON_CLASS,               AMOUNT_ROOT_CLASS,
                                     VALUE_PART_CLASS,  CONTENT_CLASS,                DIRECT_CONTENT_CLASS,
                                     0x6400000};

// Tag in the top nibble: A a pointer into the arena (bit 16: off by 2),
// B a known class, C a class near the image (maybe past its end).
std::uint64_t untag(std::uint64_t w) {
    switch (w >> 60) {
    case 0xA: {
        std::uint64_t p = reinterpret_cast<std::uint64_t>(arena) + ((w & 0xFFFF) % ARENA_BYTES & ~std::uint64_t{3});
        return (w & 0x10000) ? p + 2 : p;
    }
    case 0xB: return base + CLASSES[(w & 0xFF) % (sizeof CLASSES / sizeof CLASSES[0])];
    case 0xC: return base + (w & 0xFFFFFFF);
    default: return w;
    }
}

std::uint64_t word(std::size_t i) {
    std::uint64_t w;
    std::memcpy(&w, arena + 8 * (i % ((ARENA_BYTES - PAGE) / 8)), sizeof w);
    return w;
}

// Runs one entry point under one frame job's budget and checks its guarded
// reads, and those that failed, stay within it.
template <class F>
void bounded(const char* name, F&& f) {
    const std::uint64_t before = mx::standin::GUARDED_READS.load();
    std::uint64_t failed = 0;
    {
        const FrameJobBudget job;
        const std::uint64_t failed_before = mx::failed_read_tally();
        f();
        failed = mx::failed_read_tally() - failed_before;
    }
    const std::uint64_t used = mx::standin::GUARDED_READS.load() - before;
    if (used > FRAME_JOB_READ_BUDGET || failed > FRAME_JOB_FAILED_READ_BUDGET) {
        std::fprintf(stderr, "%s made %llu guarded reads, %llu failed\n", name, static_cast<unsigned long long>(used),
                     static_cast<unsigned long long>(failed));
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (base == 0) set_up();
    const std::size_t room = ARENA_BYTES - PAGE;
    std::memset(arena, 0, room);
    std::memcpy(arena, data, size < room ? size : room);
    for (std::size_t i = 0; i < room / 8; ++i) {
        std::uint64_t w;
        std::memcpy(&w, arena + 8 * i, sizeof w);
        w = untag(w);
        std::memcpy(arena + 8 * i, &w, sizeof w);
    }
    // The pointer: the input's last eight bytes.
    float px = 0.5f, py = 0.5f;
    if (size >= 8) {
        std::memcpy(&px, data + size - 8, sizeof px);
        std::memcpy(&py, data + size - 4, sizeof py);
    }

    // The registry's slots: the arena's first 16 words.
    std::array<std::atomic<std::uint64_t>, 16> slots{};
    for (std::size_t i = 0; i < 16; ++i) slots[i] = word(i);

    bounded("is_amount_screen_open", [&] {
        (void)is_amount_screen_open(base, std::span<const std::atomic<std::uint64_t>, 16>(slots));
    });
    for (std::size_t i = 16; i < 20; ++i)
        bounded("remember_ui_system", [&] { remember_ui_system_object(UiSystemSlots(slots), base, word(i)); });

    // A hover pass's searches over every screen of every remembered stack.
    for (const auto& slot : slots) {
        const std::uint64_t u = slot.load();
        FocusStack stack;
        bounded("read_focus_stack", [&] { stack = read_focus_stack(u); });
        for (const FocusStackEntry& e : stack) {
            for (std::uint64_t s = 0; s < e.screen_count; ++s) {
                bounded("a screen's hover search", [&] {
                    const auto screen = read_or_zero<std::uint64_t>(e.screens + 8 * s);
                    const auto kind = read_or_zero<std::uint8_t>(screen + SCREEN_KIND);
                    const auto controller = read_or_zero<std::uint64_t>(screen + SCREEN_CONTROLLER);
                    if (kind > 1 || !is_game_object(base, controller)) return;
                    HoverCandidate best;
                    find_hover_candidate(base, controller, kind == 1, px, py, best);
                });
            }
        }
    }
    // The list-screen controls and the focus-tree text over every stack, the
    // button and the time from the input.
    HoverFrame frame{base, word(24), px, py, pack_pointer(px, py), (word(25) & 1) != 0};
    MENU_HOVER.left_was_held = (word(25) >> 1) & 1;
    mx::controls::MENU_POINTER.list_mode.store(static_cast<std::uint8_t>(word(25) >> 2) & 3);
    for (const auto& slot : slots) {
        const std::uint64_t u = slot.load();
        FocusStack stack;
        bounded("read_focus_stack", [&] { stack = read_focus_stack(u); });
        if (stack.empty()) continue;
        bounded("run_list_controls", [&] { (void)run_list_controls(frame, u, stack); });
        // A dump is a one-off and may take long: its bound is its line cap's.
        const std::uint64_t before = mx::standin::GUARDED_READS.load();
        (void)focus_tree_text(base, u, stack, px, py);
        if (mx::standin::GUARDED_READS.load() - before > 200 * MAX_TREE_LINES) std::abort();
    }
    // A whole frame job: entry, slots, list controls (no clock is bound, so
    // the hover pass itself waits for the stack to settle).
    mx::controls::MENU_POINTER.game_base.store(base);
    mx::controls::MENU_POINTER.hover_on.store(1);
    mx::controls::MENU_POINTER.pointer_set.store(1);
    mx::controls::MENU_POINTER.pointer_x.store(__builtin_bit_cast(std::uint32_t, px));
    mx::controls::MENU_POINTER.pointer_y.store(__builtin_bit_cast(std::uint32_t, py));
    for (std::size_t i = 0; i < 16; ++i) mx::controls::MENU_POINTER.ui_systems[i].store(slots[i].load());
    bounded("run_hover_job", [&] { run_hover_job(); });

    // The node searches straight on arena objects.
    for (std::size_t i = 20; i < 24; ++i) {
        const std::uint64_t node = word(i);
        bounded("node searches", [&] {
            const NodeBounds clip = node_bounds(base, node);
            const ItemHit hit = find_list_item_at(base, node, px, py, 0, clip);
            (void)find_item_fallback(hit, base, node, px, py);
            (void)list_visible_items(base, node);
            (void)find_stepper_part(base, node, px, py, 0);
            (void)has_content_node(base, node, 0);
            (void)map_pointer(base, find_root(node), px, py);
            (void)listeners_are_safe(base, node);
            (void)is_node_shown(base, node);
        });
    }
    return 0;
}
