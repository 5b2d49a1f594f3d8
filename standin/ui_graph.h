#pragma once
// A stand-in of the game's UI object graph: UI systems with their focus
// stacks, screen records, controllers of both families, holders, state and
// listener records, display nodes and their child arrays, laid out in memory
// at the game's offsets from one table whose rows are objects. Each row names
// its role, its class, the fields the runtime reads, references to other rows,
// and what the game's UI functions answer for it. The stand-in's recording
// versions of those functions sit at the game's RVAs in an image (the host
// tests' FakeImage or the stand-in game's own image) and note every call; a
// call with an object the table says must never reach the game is counted as
// refused, and a test expects none.
//
// Portable: the pages come from the caller (mmap on the host, VirtualAlloc in
// the stand-in game).

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "standin/game_code.h"
#include "standin/supported_build.h"

namespace mx::standin {

struct UiPages {
    void* (*reserve)(std::size_t bytes);  // readable, writable, zero-filled
    void (*no_access)(void* at, std::size_t bytes);
    void (*release)(void* at, std::size_t bytes);
};

// A value written into an object: a literal, the address of a row (plus an
// addend, for a pointer off by a few bytes), or the game base plus an RVA.
struct UiRef {
    enum class Kind : std::uint8_t { Literal, Row, Image };
    Kind kind = Kind::Literal;
    std::uint64_t value = 0;  // the literal, the addend, or the RVA
    int row = -1;

    static UiRef literal(std::uint64_t v) { return {Kind::Literal, v, -1}; }
    static UiRef to(int row, std::int64_t addend = 0) { return {Kind::Row, static_cast<std::uint64_t>(addend), row}; }
    static UiRef image(std::uint64_t rva) { return {Kind::Image, rva, -1}; }
};

enum class UiRole : std::uint8_t {
    UiSystem, StackEntry, Screen, Controller, Holder, State, Listeners, Node, Array, Other
};

struct UiBox {
    float x, y, width, height;
};

struct UiField {
    std::uint32_t offset;
    std::uint8_t width;  // 1, 2, 4 or 8
    UiRef value;
};

struct UiRow {
    UiRole role = UiRole::Other;
    std::vector<UiField> fields;     // the class table, when any, is the field at +0
    std::vector<UiRef> elements;     // arrays: u64 elements from +0
    // What the game's functions answer for this object.
    std::optional<UiBox> bounds;     // node bounds; unset leaves the buffer as it came
    bool focusable = true;           // focusable tests
    std::uint64_t provider = 0;      // item provider of a list node
    std::map<std::uint32_t, std::int32_t> item_indices;  // by child position; others answer the position
    // Handing this object to any game function is a fault of the runtime.
    bool never_handed = false;
    // Memory: the page boundary after which the object cannot be read (the
    // offset rounded down to 4, so the object stays a plausible pointer), and
    // whether the object is made unreadable once built ("freed").
    std::optional<std::uint32_t> no_access_at;
    bool freed = false;
};

// Which recording function was called.
enum class UiFn : std::uint8_t {
    NodeBounds, CtrlFocusable, MgrFocusable, ItemProvider, ItemIndex,
    CtrlFocus, MgrFocus, CtrlSelect, MgrSelect, FrameJob
};

struct UiCall {
    UiFn fn;
    std::uint64_t object;    // the frame job: its argument
    std::uint32_t position;  // item index: the child position asked about
    std::uint32_t mode = 0;  // focus and select: the mode argument
    std::uint8_t flag = 0;   // select: the flag argument
    std::uint64_t request[3] = {0, 0, 0};  // focus: the request's 24 bytes
    // Select: the requested index and the word after it, as the call found them.
    std::int32_t requested = 0;
    std::int32_t after = 0;
    std::uint64_t thread = 0;  // the frame job: the calling thread
};

class UiGraph;
inline std::atomic<UiGraph*> CURRENT_UI_GRAPH{nullptr};

class UiGraph {
public:
    static constexpr std::size_t SLOT_BYTES = 3 * 4096;

    UiGraph(UiPages pages, std::uint64_t base) : pages_(pages), base_(base) {}
    UiGraph(const UiGraph&) = delete;
    UiGraph& operator=(const UiGraph&) = delete;
    ~UiGraph() {
        UiGraph* self = this;
        CURRENT_UI_GRAPH.compare_exchange_strong(self, nullptr);
        if (memory_ != nullptr) pages_.release(memory_, SLOT_BYTES * rows_.size());
    }

    std::uint64_t base() const { return base_; }

    // --- the table -------------------------------------------------------
    int add(UiRow row) {
        rows_.push_back(std::move(row));
        return static_cast<int>(rows_.size()) - 1;
    }
    UiRow& row(int id) { return rows_.at(static_cast<std::size_t>(id)); }
    std::size_t size() const { return rows_.size(); }

    // Sets (or replaces) the field at `offset`.
    void set(int id, std::uint32_t offset, std::uint8_t width, UiRef value) {
        auto& fields = row(id).fields;
        for (auto& f : fields)
            if (f.offset == offset) {
                f = {offset, width, value};
                return;
            }
        fields.push_back({offset, width, value});
    }
    void set_class(int id, UiRef klass) { set(id, 0, 8, klass); }

    // --- scene helpers: rows with the fields of their role ---------------
    int array(std::vector<UiRef> elements) {
        UiRow r;
        r.role = UiRole::Array;
        r.elements = std::move(elements);
        return add(std::move(r));
    }
    static std::vector<UiRef> refs(const std::vector<int>& rows) {
        std::vector<UiRef> out;
        for (int r : rows) out.push_back(UiRef::to(r));
        return out;
    }

    // A shown display node; its children get it as their parent.
    int node(std::uint32_t class_rva, std::optional<UiBox> bounds, const std::vector<int>& children = {}) {
        UiRow r;
        r.role = UiRole::Node;
        r.bounds = bounds;
        const int id = add(std::move(r));
        set_class(id, UiRef::image(class_rva));
        set(id, NODE_VISIBLE, 1, UiRef::literal(1));
        set_children(id, children);
        return id;
    }
    void set_children(int node_id, const std::vector<int>& children) {
        if (children.empty()) return;
        const int a = array(refs(children));
        set(node_id, NODE_CHILD_COUNT, 4, UiRef::literal(children.size()));
        set(node_id, NODE_CHILDREN, 8, UiRef::to(a));
        for (int c : children) set(c, NODE_PARENT, 8, UiRef::to(node_id));
    }
    void hide(int node_id) { set(node_id, NODE_FLAGS, 4, UiRef::literal(NODE_HIDDEN)); }

    // An active controller of a family showing `node`.
    int controller(bool mgr, int node_id, const std::vector<int>& children = {}, std::uint32_t list_flag = 0,
                   std::uint32_t class_rva = GAME_PLAIN_CONTROLLER_CLASS) {
        UiRow holder;
        holder.role = UiRole::Holder;
        const int h = add(std::move(holder));
        set(h, HOLDER_NODE, 8, UiRef::to(node_id));
        UiRow state;
        state.role = UiRole::State;
        const int s = add(std::move(state));
        set(s, STATE_ACTIVE, 1, UiRef::literal(1));
        UiRow r;
        r.role = UiRole::Controller;
        const int id = add(std::move(r));
        set_class(id, UiRef::image(class_rva));
        set(id, CONTROLLER_HOLDER, 8, UiRef::to(h));
        set(id, CONTROLLER_STATE, 8, UiRef::to(s));
        set(id, CONTROLLER_LISTENERS, 8, UiRef::literal(0));
        if (!children.empty()) {
            const int a = array(refs(children));
            set(id, mgr ? MGR_CHILDREN : CTRL_CHILDREN, 8, UiRef::to(a));
            set(id, mgr ? MGR_CHILD_COUNT : CTRL_CHILD_COUNT, 2, UiRef::literal(children.size()));
        }
        if (list_flag != 0) set(id, mgr ? MGR_LIST_FLAG : CTRL_LIST_FLAG, 4, UiRef::literal(list_flag));
        return id;
    }
    // The row a field refers to (-1 when it refers to none): a controller's
    // state record or holder, a node's child array.
    int row_in(int id, std::uint32_t offset) {
        for (const auto& f : row(id).fields)
            if (f.offset == offset && f.value.kind == UiRef::Kind::Row) return f.value.row;
        return -1;
    }

    // A listener record with these elements, hung on the controller.
    int listeners(int controller_id, std::vector<UiRef> elements, std::optional<std::uint16_t> count = {}) {
        UiRow r;
        r.role = UiRole::Listeners;
        const int id = add(std::move(r));
        const int a = array(elements);
        set(id, LISTENERS_ARRAY, 8, UiRef::to(a));
        set(id, LISTENERS_COUNT, 2, UiRef::literal(count.value_or(static_cast<std::uint16_t>(elements.size()))));
        set(controller_id, CONTROLLER_LISTENERS, 8, UiRef::to(id));
        return id;
    }

    int screen(int controller_id, std::uint8_t kind) {
        UiRow r;
        r.role = UiRole::Screen;
        const int id = add(std::move(r));
        set(id, SCREEN_CONTROLLER, 8, UiRef::to(controller_id));
        set(id, SCREEN_KIND, 1, UiRef::literal(kind));
        return id;
    }
    int entry(const std::vector<int>& screens) {
        UiRow r;
        r.role = UiRole::StackEntry;
        const int id = add(std::move(r));
        set(id, ENTRY_SCREEN_COUNT, 4, UiRef::literal(screens.size()));
        set(id, ENTRY_SCREENS, 8, UiRef::to(array(refs(screens))));
        return id;
    }
    // A UI system whose focus stack holds these entries, bottom first.
    int ui_system(const std::vector<int>& entries_bottom_first) {
        UiRow r;
        r.role = UiRole::UiSystem;
        const int id = add(std::move(r));
        set_class(id, UiRef::image(GAME_UI_SYSTEM_CLASS));
        set(id, UI_STACK_COUNT, 4, UiRef::literal(entries_bottom_first.size()));
        set(id, UI_STACK_ARRAY, 8, UiRef::to(array(refs(entries_bottom_first))));
        return id;
    }

    // --- memory ----------------------------------------------------------
    // Lays every row out; afterwards addresses are fixed and rows may no longer be added.
    void build() {
        if (rows_.empty()) return;
        memory_ = pages_.reserve(SLOT_BYTES * rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            std::uint64_t slot = reinterpret_cast<std::uint64_t>(memory_) + SLOT_BYTES * i;
            const auto& r = rows_[i];
            addresses_.push_back(r.no_access_at ? slot + 2 * 4096 - (*r.no_access_at & ~3u) : slot);
        }
        for (std::size_t i = 0; i < rows_.size(); ++i) write_row(static_cast<int>(i));
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            std::uint8_t* slot = static_cast<std::uint8_t*>(memory_) + SLOT_BYTES * i;
            if (rows_[i].freed) pages_.no_access(slot, SLOT_BYTES);
            else if (rows_[i].no_access_at) pages_.no_access(slot + 2 * 4096, 4096);
        }
        for (std::size_t i = 0; i < rows_.size(); ++i) by_address_[addresses_[i]] = static_cast<int>(i);
    }
    std::uint64_t address(int id) const { return addresses_.at(static_cast<std::size_t>(id)); }
    std::uint64_t value_of(const UiRef& ref) const {
        switch (ref.kind) {
        case UiRef::Kind::Row: return address(ref.row) + ref.value;
        case UiRef::Kind::Image: return base_ + ref.value;
        case UiRef::Kind::Literal: break;
        }
        return ref.value;
    }
    // Rewrites one field after the build (a screen that changes under the runtime).
    void poke(int id, std::uint32_t offset, std::uint8_t width, std::uint64_t value) {
        std::memcpy(reinterpret_cast<void*>(address(id) + offset), &value, width);
    }
    const UiRow* row_at(std::uint64_t address) const {
        auto it = by_address_.find(address);
        return it == by_address_.end() ? nullptr : &rows_[static_cast<std::size_t>(it->second)];
    }
    int row_id_at(std::uint64_t address) const {
        auto it = by_address_.find(address);
        return it == by_address_.end() ? -1 : it->second;
    }

    // --- the game's functions ---------------------------------------------
    // Places the recording functions at their RVAs, each behind the checked
    // first code bytes the stand-ins carry for it, and the UI system class
    // table's handler slot; makes this graph the one they consult.
    template <class Image>
    void install(Image& image) {
        auto place = [&](std::uint32_t rva, auto fn) {
            std::uint32_t length = 0;
            for (const StandinCode& code : GAME_STOCK_CODE) {
                if (code.rva != rva) continue;
                image.place_bytes(rva, std::span<const std::uint8_t>(code.bytes, code.length));
                length = code.length;
            }
            image.place_function(rva + length, fn);
        };
        place(GAME_NODE_BOUNDS_FN, &node_bounds_fn);
        place(GAME_CTRL_FOCUSABLE_FN, &ctrl_focusable_fn);
        place(GAME_MGR_FOCUSABLE_FN, &mgr_focusable_fn);
        place(GAME_ITEM_PROVIDER_FN, &item_provider_fn);
        place(GAME_ITEM_INDEX_FN, &item_index_fn);
        place(GAME_UI_HANDLER, &stock_ui_handler_fn);
        place(GAME_CTRL_FOCUS_FN, &ctrl_focus_fn);
        place(GAME_MGR_FOCUS_FN, &mgr_focus_fn);
        place(GAME_CTRL_SELECT_FN, &ctrl_select_fn);
        place(GAME_MGR_SELECT_FN, &mgr_select_fn);
        place(GAME_UI_FRAME_JOB_FN, &frame_job_fn);
        image.place(GAME_UI_HANDLER_SLOT, base_ + GAME_UI_HANDLER);
        CURRENT_UI_GRAPH.store(this);
    }

    std::vector<UiCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t count_calls(UiFn fn) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& c : calls_) n += c.fn == fn;
        return n;
    }
    // Calls with an object marked never to be handed over, or one the table
    // does not hold: each is a fault of the runtime.
    std::size_t refused_calls() const { return refused_.load(); }
    // Benchmarks keep no record (refusals are still counted).
    void set_recording(bool on) { recording_ = on; }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
        refused_.store(0);
    }
    // The stock UI message handler's answer: a mix of all four arguments.
    static std::uint64_t stock_answer(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
        return a ^ rotl(b, 13) ^ rotl(c, 29) ^ rotl(d, 47) ^ 0x5EED;
    }
    static inline std::atomic<std::uint64_t> stock_handler_calls{0};
    // Runs inside every focus call (a test's way to hold the UI thread there).
    static inline std::atomic<void (*)()> on_focus{nullptr};
    // Runs inside every frame job, after it is recorded.
    static inline std::atomic<void (*)()> on_frame_job{nullptr};
    // Frame jobs run so far, recorded or not.
    static inline std::atomic<std::uint64_t> frame_jobs{0};
    // The calls of these functions, in order.
    std::vector<UiCall> calls_of(std::initializer_list<UiFn> fns) const {
        std::lock_guard lock(mutex_);
        std::vector<UiCall> out;
        for (const auto& c : calls_)
            for (UiFn f : fns)
                if (c.fn == f) out.push_back(c);
        return out;
    }
    // A number for the calling thread, the same for each call from it.
    static std::uint64_t thread_number() {
        static std::atomic<std::uint64_t> next{1};
        thread_local std::uint64_t mine = next.fetch_add(1);
        return mine;
    }

private:
    static std::uint64_t rotl(std::uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

    void write_row(int id) {
        const UiRow& r = rows_[static_cast<std::size_t>(id)];
        const std::uint64_t at = address(id);
        const std::uint32_t limit = r.no_access_at ? (*r.no_access_at & ~3u) : 0xFFFFFFFFu;
        for (const auto& f : r.fields) {
            if (f.offset + f.width > limit) continue;  // lies in the no-access page
            const std::uint64_t v = value_of(f.value);
            std::memcpy(reinterpret_cast<void*>(at + f.offset), &v, f.width);
        }
        for (std::size_t i = 0; i < r.elements.size(); ++i) {
            if (8 * i + 8 > limit) break;
            const std::uint64_t v = value_of(r.elements[i]);
            std::memcpy(reinterpret_cast<void*>(at + 8 * i), &v, 8);
        }
    }

    // The row a game function was handed; nullptr (and a refusal) when the
    // object must not reach the game.
    const UiRow* handed(UiFn fn, std::uint64_t object, std::uint32_t position = 0) {
        const UiRow* r = row_at(object);
        if (recording_) {
            std::lock_guard lock(mutex_);
            calls_.push_back({fn, object, position});
        }
        if (r == nullptr || r->never_handed || r->freed) {
            refused_.fetch_add(1);
            return nullptr;
        }
        return r;
    }

    static UiGraph* current() { return CURRENT_UI_GRAPH.load(); }

    static void __attribute__((ms_abi)) node_bounds_fn(std::uint64_t node, float* out) {
        const UiRow* r = current()->handed(UiFn::NodeBounds, node);
        if (r == nullptr || !r->bounds) return;
        out[0] = r->bounds->x;
        out[1] = r->bounds->y;
        out[2] = r->bounds->width;
        out[3] = r->bounds->height;
    }
    static std::uint8_t focusable(UiFn fn, std::uint64_t controller) {
        const UiRow* r = current()->handed(fn, controller);
        return r != nullptr && r->focusable ? 1 : 0;
    }
    static std::uint8_t __attribute__((ms_abi)) ctrl_focusable_fn(std::uint64_t c) {
        return focusable(UiFn::CtrlFocusable, c);
    }
    static std::uint8_t __attribute__((ms_abi)) mgr_focusable_fn(std::uint64_t c) {
        return focusable(UiFn::MgrFocusable, c);
    }
    static std::uint64_t __attribute__((ms_abi)) item_provider_fn(std::uint64_t node) {
        const UiRow* r = current()->handed(UiFn::ItemProvider, node);
        return r != nullptr ? r->provider : 0;
    }
    static std::int32_t __attribute__((ms_abi)) item_index_fn(std::uint64_t node, std::uint32_t position) {
        const UiRow* r = current()->handed(UiFn::ItemIndex, node, position);
        if (r == nullptr) return -1;
        auto it = r->item_indices.find(position);
        return it != r->item_indices.end() ? it->second : static_cast<std::int32_t>(position);
    }
    void record(const UiCall& call) {
        if (!recording_) return;
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // The focus request names a node of the table under the screen's controller.
    static void focus(UiFn fn, std::uint64_t controller, const void* request, std::uint32_t mode) {
        UiGraph* g = current();
        UiCall call{fn, controller, 0};
        call.mode = mode;
        std::memcpy(call.request, request, sizeof call.request);
        const UiRow* r = g->row_at(controller);
        if (r == nullptr || r->never_handed || r->freed || g->row_at(call.request[0]) == nullptr)
            g->refused_.fetch_add(1);
        g->record(call);
        if (auto hook = on_focus.load()) hook();
    }
    static void __attribute__((ms_abi)) ctrl_focus_fn(std::uint64_t c, const void* request, std::uint32_t mode) {
        focus(UiFn::CtrlFocus, c, request, mode);
    }
    static void __attribute__((ms_abi)) mgr_focus_fn(std::uint64_t c, const void* request, std::uint32_t mode) {
        focus(UiFn::MgrFocus, c, request, mode);
    }
    // Moves the list's current index to the requested one, as the game does;
    // a list whose current index cannot be read would fault the game.
    static void select(UiFn fn, std::uint64_t list, std::uint32_t mode, std::uint8_t flag) {
        UiGraph* g = current();
        const bool mgr = fn == UiFn::MgrSelect;
        const std::uint32_t current_at = mgr ? MGR_CURRENT_INDEX : CTRL_CURRENT_INDEX;
        const std::uint32_t requested_at = mgr ? MGR_REQUESTED_INDEX : CTRL_REQUESTED_INDEX;
        UiCall call{fn, list, 0};
        call.mode = mode;
        call.flag = flag;
        const UiRow* r = g->row_at(list);
        const bool readable = r != nullptr && !r->freed && !r->never_handed &&
                              (!r->no_access_at || current_at + 4 <= (*r->no_access_at & ~3u));
        if (!readable) {
            g->refused_.fetch_add(1);
            g->record(call);
            return;
        }
        std::memcpy(&call.requested, reinterpret_cast<void*>(list + requested_at), 4);
        std::memcpy(&call.after, reinterpret_cast<void*>(list + requested_at + 4), 4);
        std::memcpy(reinterpret_cast<void*>(list + current_at), &call.requested, 4);
        g->record(call);
    }
    static void __attribute__((ms_abi)) ctrl_select_fn(std::uint64_t list, std::uint32_t mode, std::uint8_t flag) {
        select(UiFn::CtrlSelect, list, mode, flag);
    }
    static void __attribute__((ms_abi)) mgr_select_fn(std::uint64_t list, std::uint32_t mode, std::uint8_t flag) {
        select(UiFn::MgrSelect, list, mode, flag);
    }
    static void __attribute__((ms_abi)) frame_job_fn(std::uint64_t arg) {
        // Recorded before it is counted: a thread that waits for the count
        // finds the job already in the record.
        if (UiGraph* g = current()) {
            UiCall call{UiFn::FrameJob, arg, 0};
            call.thread = thread_number();
            g->record(call);
        }
        frame_jobs.fetch_add(1);
        if (auto hook = on_frame_job.load()) hook();
    }
    static std::uint64_t __attribute__((ms_abi)) stock_ui_handler_fn(std::uint64_t a, std::uint64_t b,
                                                                      std::uint64_t c, std::uint64_t d) {
        stock_handler_calls.fetch_add(1, std::memory_order_relaxed);
        return stock_answer(a, b, c, d);
    }

    UiPages pages_;
    std::uint64_t base_;
    std::vector<UiRow> rows_;
    void* memory_ = nullptr;
    std::vector<std::uint64_t> addresses_;
    std::map<std::uint64_t, int> by_address_;
    mutable std::mutex mutex_;
    std::vector<UiCall> calls_;
    std::atomic<std::size_t> refused_{0};
    bool recording_ = true;
};

}  // namespace mx::standin
