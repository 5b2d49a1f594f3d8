#include "controls/menus/node_search.h"

#include <algorithm>
#include <cstring>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/ui_functions.h"

namespace mx::controls {
namespace {

constexpr std::uint64_t MAX_CONTROLLER_DEPTH = 7;
constexpr std::uint32_t MAX_CONTROLLER_CHILDREN = 256;
constexpr std::uint64_t MAX_ITEM_DEPTH = 6;
constexpr std::uint32_t MAX_NODE_CHILDREN = 512;
constexpr std::uint64_t MAX_STEPPER_DEPTH = 3;
constexpr std::uint32_t MAX_STEPPER_CHILDREN = 16;
constexpr std::uint32_t MAX_CONTENT_CHILDREN = 64;

// ---- the frame job's budget ------------------------------------------------

// The budget is asked between steps that read at most this much (a chunk of
// children with their fields, a node's bounds, a listener list), and that
// fail at most this many reads (a chunk's nodes read whole and then by
// parts, their children's class tables): it counts as spent this early, so
// a job never reads past it.
constexpr std::uint64_t READS_BETWEEN_CHECKS = 1024;
constexpr std::uint64_t FAILED_READS_BETWEEN_CHECKS = 256;
static_assert(FAILED_READS_BETWEEN_CHECKS < FRAME_JOB_FAILED_READ_BUDGET);

struct JobBudget {
    std::uint32_t scopes = 0;
    std::uint64_t start = 0;
    std::uint64_t failed_start = 0;
    bool spent = false;
};
constinit JobBudget g_job{};

void spend_job_budget(SearchBound bound) {
    if (g_job.spent) return;
    g_job.spent = true;
    MENU_POINTER.searches_cut.fetch_add(1, std::memory_order_relaxed);
    MENU_POINTER.search_bounds_met.fetch_or(static_cast<std::uint32_t>(bound), std::memory_order_relaxed);
}

// ---- the objects a search has met ------------------------------------------

// Open addressing over one static table, emptied for each search by a new
// generation. A key is an object's address (a multiple of 4) with its kind in
// the low bits and the kind's scope above bit 48: controllers, the nodes of
// one list walk, a node's content answer at one depth, whether the ancestor
// chain of a node's children ends.
enum class Seen : std::uint64_t { Controller = 0, Node = 1, Content = 2, Chain = 3 };
//
// Each entry follows a guarded read of its own (a controller's class table,
// a node's fields in a list walk, a parent's chain), except a node's content
// answers, at most one a depth, which go with the read of its fields and of
// its children's pointers. So a search within its budget of reads makes at
// most twice that many entries, and the table holds them at most 3/8 full.
// Should it fill all the same, the search ends there, a bound of its own.
constexpr unsigned TABLE_BITS = 20;
constexpr std::size_t TABLE_SLOTS = std::size_t{1} << TABLE_BITS;
constexpr std::size_t TABLE_MOST = SEARCH_OBJECT_BOUND;
static_assert(TABLE_MOST >= 2 * FRAME_JOB_READ_BUDGET && TABLE_MOST <= TABLE_SLOTS * 3 / 8);

struct Slot {
    std::uint64_t key;
    std::uint32_t generation;
    std::uint32_t value;
};
constinit Slot g_table[TABLE_SLOTS]{};
constinit std::uint32_t g_generation = 0;
constinit std::size_t g_filled = 0;

std::uint64_t seen_key(std::uint64_t object, Seen kind, std::uint64_t scope) {
    return (object & 0x7FFFFFFFFFFC) | static_cast<std::uint64_t>(kind) | (scope << 48);
}
// The keys of one 4 KiB page of objects (of one kind and scope) share a
// block of 256 slots, placed by a hash of the page, each at its offset in
// the page: objects that lie together in memory are met in slots that lie
// together too.
constexpr unsigned PAGE_SLOT_BITS = 8;
std::size_t slot_of(std::uint64_t key) {
    const std::uint64_t page = key & ~std::uint64_t{0xFFC};
    const auto block = static_cast<std::size_t>((page * 0x9E3779B97F4A7C15ull) >> (64 - TABLE_BITS + PAGE_SLOT_BITS));
    return (block << PAGE_SLOT_BITS) | static_cast<std::size_t>((key >> 4) & ((1u << PAGE_SLOT_BITS) - 1));
}
// Objects packed closer than 16 bytes (a child array of garbage can point
// anywhere) would crowd a page's block and pile the blocks after it into
// one long run. So a key looks at a run of PROBE_RUN slots from its place,
// then at runs from places its whole key scatters over the table, and only
// past PROBE_RUNS of them at every slot after the last: a run of crowded
// slots costs a key PROBE_RUN probes, not a page's worth.
constexpr std::size_t PROBE_RUN = 16;
constexpr std::size_t PROBE_RUNS = 8;
std::size_t scattered_slot_of(std::uint64_t key, std::size_t run) {
    const std::uint64_t mixed = (key ^ (run * 0xD6E8FEB86659FD93ull)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed >> (64 - TABLE_BITS));
}

// A search's bookkeeping: its budget scope, the objects it met, whether it ended.
class Walk {
public:
    Walk() {
        if (++g_generation == 0) {
            for (Slot& slot : g_table) slot.generation = 0;
            g_generation = 1;
        }
        g_filled = 0;
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // False once the search has ended (its budget spent).
    bool visit() {
        if (ended_) return false;
        if (!frame_job_budget_left()) ended_ = true;
        return !ended_;
    }
    bool ended() const { return ended_; }

    // True the first time the search meets `object` as this kind (within the
    // current list walk for nodes); it is marked met.
    bool first_visit(std::uint64_t object, Seen kind) { return meet(object, kind) != nullptr; }
    // The same, with the slot that keeps what the walk learns of the node;
    // nullptr when it was met before.
    std::uint32_t* meet(std::uint64_t object, Seen kind) {
        bool found = false;
        Slot* slot = find(seen_key(object, kind, kind == Seen::Node ? list_walk_ : 0), found);
        return slot == nullptr || found ? nullptr : &slot->value;
    }
    // What the current list walk learnt of a node it met; 0 when nothing.
    std::uint32_t learnt(std::uint64_t node) {
        bool found = false;
        Slot* slot = find(seen_key(node, Seen::Node, list_walk_), found, false);
        return slot != nullptr && found ? slot->value : 0;
    }

    // Asks the cache for the slot of a node the walk is about to meet.
    void expect_node(std::uint64_t node) const {
        __builtin_prefetch(&g_table[slot_of(seen_key(node, Seen::Node, list_walk_))], 1);
    }

    // Asks the cache for the slot of a node's content answer at a depth.
    void expect_content(std::uint64_t node, std::uint64_t depth) const {
        __builtin_prefetch(&g_table[slot_of(seen_key(node, Seen::Content, depth))], 1);
    }

    // Nodes met by a new walk of a list's items are met anew.
    void new_list_walk() { list_walk_ = (list_walk_ + 1) & 0xFFFF; }

    // A node's content answer at a depth, once found: 1 true, 0 false, -1 not yet.
    int content(std::uint64_t node, std::uint64_t depth) {
        bool found = false;
        Slot* slot = find(seen_key(node, Seen::Content, depth), found, false);
        return slot != nullptr && found ? static_cast<int>(slot->value) : -1;
    }
    void remember_content(std::uint64_t node, std::uint64_t depth, bool answer) {
        bool found = false;
        Slot* slot = find(seen_key(node, Seen::Content, depth), found);
        if (slot != nullptr) slot->value = answer ? 1 : 0;
    }
    // Whether the ancestor chain of a child of `parent` ends within the
    // bounds function's 32 links: found once a search for each parent.
    bool chain_ends_below(std::uint64_t base, std::uint64_t parent) {
        if (parent == 0) return true;
        // No game object: and no key, which holds only plausible pointers.
        if (!is_plausible_pointer(parent)) return false;
        bool found = false;
        Slot* slot = find(seen_key(parent, Seen::Chain, 0), found);
        if (slot != nullptr && found) return slot->value == 1;
        const std::uint32_t links = is_game_object(base, parent) ? ancestor_links(base, parent) : 0;
        const bool ends = links >= 1 && links <= 31;
        if (slot != nullptr) slot->value = ends ? 1 : 0;
        return ends;
    }

private:
    // The key's slot; a new key is entered unless `enter` is false (then
    // nullptr when absent). nullptr too once the table is as full as a
    // search may make it, which ends the search.
    // A key's slots are looked at in one order always, and no slot is ever
    // emptied within a search: the first empty one in that order ends the
    // look.
    Slot* find(std::uint64_t key, bool& found, bool enter = true) {
        std::size_t i = slot_of(key);
        for (std::size_t probe = 1;; ++probe) {
            Slot& slot = g_table[i];
            if (slot.generation != g_generation) break;
            if (slot.key == key) {
                found = true;
                return &slot;
            }
            i = probe % PROBE_RUN == 0 && probe <= PROBE_RUN * PROBE_RUNS ? scattered_slot_of(key, probe / PROBE_RUN)
                                                                            : (i + 1) & (TABLE_SLOTS - 1);
        }
        found = false;
        if (!enter) return nullptr;
        if (g_filled >= TABLE_MOST) {
            ended_ = true;
            spend_job_budget(SearchBound::Objects);
            return nullptr;
        }
        ++g_filled;
        g_table[i] = {key, g_generation, 0};
        return &g_table[i];
    }

    FrameJobBudget budget_;
    std::uint64_t list_walk_ = 0;
    bool ended_ = false;
};

// ---- reading children ------------------------------------------------------

// Children are read a chunk at a time: the chunk's pointers in one read, then
// the fields of all its nodes in one batch.
constexpr std::uint32_t CHUNK = 64;

// Elements [first, first + n) of a pointer array, in one read (each alone
// when that fails); 0 for one that cannot be read.
void read_pointers(std::uint64_t array, std::uint32_t first, std::uint32_t n, std::uint64_t* out) {
    const std::uint64_t at = array + 8 * std::uint64_t{first};
    if (read_game_memory(at, out, 8 * std::size_t{n})) return;
    for (std::uint32_t k = 0; k < n; ++k) out[k] = read_or_zero<std::uint64_t>(at + 8 * std::uint64_t{k});
}

// What the searches read of a display node: the span from its class table
// to its child array, in one read (the class table and the span from its
// flags apart when that fails).
constexpr std::uint32_t SPAN_BYTES = NODE_CHILDREN + 8;
constexpr std::uint32_t TAIL_FROM = NODE_FLAGS;
constexpr std::uint32_t TAIL_BYTES = SPAN_BYTES - TAIL_FROM;
struct NodeFacts {
    std::uint64_t node = 0;
    std::uint8_t span[SPAN_BYTES] = {};
    bool class_ok = false;
    bool parent_ok = false;
    bool tail_ok = false;
    bool fresh = false;  // the first time the walk met it
    std::uint8_t content = 0;  // its content answers, as the walk of its children found them
    const std::uint64_t* ahead = nullptr;  // the first chunk of its children, read ahead
};

template <class T>
T field(const NodeFacts& f, std::uint32_t offset) {
    T v;
    std::memcpy(&v, f.span + offset, sizeof v);
    return v;
}
std::uint64_t class_of(const NodeFacts& f) { return f.class_ok ? field<std::uint64_t>(f, 0) : 0; }
bool in_image(std::uint64_t base, std::uint64_t klass) { return klass >= base && klass - base < GAME_CLASS_SPAN; }

// A node's children and, when they were read ahead with the node's fields,
// the first chunk of their pointers.
struct Kids {
    Children children;
    const std::uint64_t* ahead = nullptr;
    // The fields of the first chunk of them, when a walk of them read those
    // last: facts[k] is child k's, if its node is child k.
    const NodeFacts* facts = nullptr;
};

// Pointers [first, first + n) of the children: the read-ahead, or read into `out`.
const std::uint64_t* pointers(const Kids& k, std::uint32_t first, std::uint32_t n, std::uint64_t* out) {
    if (first == 0 && k.ahead != nullptr) return k.ahead;
    read_pointers(k.children.array, first, n, out);
    return out;
}

// An item walk at each depth keeps the fields of a chunk of the nodes it
// reads, and reads ahead their children: the next level down costs one batch
// for their fields, not one read a node. Only the thread that searches uses them.
constinit NodeFacts g_facts[MAX_ITEM_DEPTH][CHUNK]{};
constinit std::uint64_t g_ahead[MAX_ITEM_DEPTH][CHUNK][CHUNK]{};

// What a list walk keeps of a node it read, for the content checks after it:
// its class (as an offset into the image) and whether it has children to
// look at.
constexpr std::uint32_t LEARNT = 1u << 31;
constexpr std::uint32_t CLASS_IN_IMAGE = 1u << 30;
constexpr std::uint32_t NO_CONTENT_CHILDREN = 1u << 28;
constexpr std::uint32_t CLASS_OFFSET = (1u << 28) - 1;
static_assert(GAME_CLASS_SPAN - 1 <= CLASS_OFFSET);

bool children_in_range(std::uint32_t count, std::uint64_t array, std::uint32_t limit) {
    return count >= 1 && count <= limit && is_plausible_pointer(array);
}

// A hint to the cache that the span of a node is to be read: it reads
// nothing and never faults, whatever lies at the address.
void expect_span(std::uint64_t node) {
    for (std::uint32_t at = 0; at < SPAN_BYTES; at += 64) __builtin_prefetch(reinterpret_cast<const void*>(node + at));
    __builtin_prefetch(reinterpret_cast<const void*>(node + SPAN_BYTES - 1));
}

// The same for a node's child count and array.
void expect_child_fields(std::uint64_t node) {
    __builtin_prefetch(reinterpret_cast<const void*>(node + NODE_CHILD_COUNT));
    __builtin_prefetch(reinterpret_cast<const void*>(node + NODE_CHILDREN + 7));
}

bool tail_shown(const NodeFacts& f) {
    return (field<std::uint32_t>(f, NODE_FLAGS) & NODE_HIDDEN_FLAG) == 0 && field<std::uint8_t>(f, NODE_VISIBLE) == 1;
}

// The fields of the nodes an item walk meets for the first time, in one
// batch, and what a content check needs of them kept; then the children of
// the shown ones, a chunk each, in one more.
void read_facts(Walk& walk, std::uint64_t base, const std::uint64_t* nodes, std::uint32_t n, NodeFacts* facts,
                std::uint64_t (*ahead)[CHUNK]) {
    ReadBlock blocks[2 * CHUNK];
    std::uint32_t* kept[CHUNK];
    NodeFacts* owner[2 * CHUNK];
    std::size_t count = 0;
    // The chunk's table slots and fields are asked of the cache first, so
    // that their misses overlap rather than come one node at a time.
    for (std::uint32_t k = 0; k < n; ++k)
        if (is_plausible_pointer(nodes[k])) walk.expect_node(nodes[k]);
    for (std::uint32_t k = 0; k < n; ++k)
        if (is_plausible_pointer(nodes[k])) expect_span(nodes[k]);
    for (std::uint32_t k = 0; k < n; ++k) {
        NodeFacts& f = facts[k];
        f.node = nodes[k];
        f.class_ok = f.parent_ok = f.tail_ok = false;
        f.ahead = nullptr;
        f.content = 0;
        kept[k] = is_plausible_pointer(f.node) ? walk.meet(f.node, Seen::Node) : nullptr;
        f.fresh = kept[k] != nullptr;
        if (f.fresh) blocks[count++] = {f.node, f.span, SPAN_BYTES, false};
    }
    read_game_blocks(blocks, count);
    // A node whose span fails is read again by parts: its class table, then
    // (only when that came) the span from its flags. One whose first word
    // fails too is gone, and nothing more of it is read.
    std::size_t b = 0;
    std::size_t apart = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        NodeFacts& f = facts[k];
        if (!f.fresh) continue;
        f.class_ok = f.parent_ok = f.tail_ok = blocks[b++].ok;
        if (f.class_ok) continue;
        owner[apart] = &f;
        blocks[apart++] = {f.node, f.span, 8, false};
    }
    read_game_blocks(blocks, apart);
    std::size_t tails = 0;
    for (std::size_t i = 0; i < apart; ++i) {
        owner[i]->class_ok = blocks[i].ok;
        if (!blocks[i].ok) continue;
        owner[tails] = owner[i];
        blocks[tails++] = {owner[i]->node + TAIL_FROM, owner[i]->span + TAIL_FROM, TAIL_BYTES, false};
    }
    read_game_blocks(blocks, tails);
    for (std::size_t i = 0; i < tails; ++i) owner[i]->tail_ok = blocks[i].ok;
    for (std::uint32_t k = 0; k < n; ++k) {
        const NodeFacts& f = facts[k];
        if (!f.fresh) continue;
        // An unreadable class table reads as 0 to a content check; a node
        // that is gone has no children for it either.
        std::uint32_t value = LEARNT;
        if (in_image(base, class_of(f)))
            value |= CLASS_IN_IMAGE | static_cast<std::uint32_t>(class_of(f) - base);
        if (!f.class_ok || (f.tail_ok && !children_in_range(field<std::uint32_t>(f, NODE_CHILD_COUNT),
                                                            field<std::uint64_t>(f, NODE_CHILDREN),
                                                            MAX_CONTENT_CHILDREN)))
            value |= NO_CONTENT_CHILDREN;
        *kept[k] = value;
    }
    if (ahead == nullptr) return;
    count = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        NodeFacts& f = facts[k];
        if (!f.fresh || !f.tail_ok || !in_image(base, class_of(f)) || !tail_shown(f)) continue;
        const auto children = field<std::uint32_t>(f, NODE_CHILD_COUNT);
        const auto array = field<std::uint64_t>(f, NODE_CHILDREN);
        if (!children_in_range(children, array, MAX_NODE_CHILDREN)) continue;
        blocks[count] = {array, ahead[k], 8 * std::size_t{std::min(children, CHUNK)}, false};
        owner[count++] = &f;
    }
    read_game_blocks(blocks, count);
    for (std::size_t i = 0; i < count; ++i)
        if (blocks[i].ok) owner[i]->ahead = static_cast<const std::uint64_t*>(blocks[i].buffer);
}

// A content check's look at the children of a node: their class tables, those
// the list walk read already taken from it, the rest in one batch.
// (No member initialisers: a check's array of them is filled, not cleared.)
struct ChildClass {
    std::uint64_t node;
    std::uint64_t klass;  // 0 when unreadable
    bool plausible;
    bool no_content_children;  // known to have none
};
// `deeper`: the check may go on to the children of these nodes, at `depth`.
void read_classes(Walk& walk, std::uint64_t base, const std::uint64_t* nodes, std::uint32_t n, ChildClass* out,
                  bool deeper, std::uint64_t depth) {
    ReadBlock blocks[CHUNK];
    ChildClass* owner[CHUNK];
    std::size_t count = 0;
    // What the check is to look up and read of them is asked of the cache
    // first, for all of them at once: their table slots, their class
    // tables and, where it may go below them, their child fields.
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!is_plausible_pointer(nodes[k])) continue;
        walk.expect_node(nodes[k]);
        __builtin_prefetch(reinterpret_cast<const void*>(nodes[k]));
        if (!deeper) continue;
        walk.expect_content(nodes[k], depth);
        expect_child_fields(nodes[k]);
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        ChildClass& c = out[k];
        c = {nodes[k], 0, false, false};
        c.plausible = is_plausible_pointer(c.node);
        if (!c.plausible) continue;
        const std::uint32_t known = walk.learnt(c.node);
        if ((known & LEARNT) != 0) {
            c.klass = (known & CLASS_IN_IMAGE) != 0 ? base + (known & CLASS_OFFSET) : 0;
            c.no_content_children = (known & NO_CONTENT_CHILDREN) != 0;
            continue;
        }
        owner[count] = &c;
        blocks[count++] = {c.node, &c.klass, sizeof c.klass, false};
    }
    read_game_blocks(blocks, count);
    // A child whose class table cannot be read is gone: its child count is not read either.
    for (std::size_t i = 0; i < count; ++i) {
        if (blocks[i].ok) continue;
        owner[i]->klass = 0;
        owner[i]->no_content_children = true;
    }
}

// Asks the cache for what the walk will read of a node's first children,
// whose pointers it read ahead.
void expect_children(const Walk& walk, const NodeFacts& f) {
    if (f.ahead == nullptr) return;
    const std::uint32_t n = std::min(field<std::uint32_t>(f, NODE_CHILD_COUNT), CHUNK);
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!is_plausible_pointer(f.ahead[k])) continue;
        walk.expect_node(f.ahead[k]);
        expect_span(f.ahead[k]);
    }
}

// Calls `each(position, facts)` for every child in order, their fields read
// a chunk at a time (and the level below read ahead into `ahead`), until the
// walk ends. The children of the next child are asked of the cache while
// `each` walks this one's.
template <class Each>
void for_each_child(Walk& walk, std::uint64_t base, const Kids& items, NodeFacts* facts,
                    std::uint64_t (*ahead)[CHUNK], Each&& each) {
    std::uint64_t chunk[CHUNK];
    const std::uint32_t count = items.children.count;
    for (std::uint32_t i = 0; i < count && walk.visit(); ++i) {
        if (i % CHUNK == 0) {
            const std::uint32_t n = std::min<std::uint32_t>(CHUNK, count - i);
            read_facts(walk, base, pointers(items, i, n, chunk), n, facts, ahead);
        }
        if (ahead != nullptr && (i + 1) % CHUNK != 0 && i + 1 < count) expect_children(walk, facts[(i + 1) % CHUNK]);
        each(i, facts[i % CHUNK]);
    }
}

// node_bounds of an item from its facts: its parent's chain is found once.
NodeBounds item_bounds(Walk& walk, std::uint64_t base, const NodeFacts& f) {
    if (!f.parent_ok) return node_bounds(base, f.node);
    if (!in_image(base, class_of(f)) || !walk.chain_ends_below(base, field<std::uint64_t>(f, NODE_PARENT))) return {};
    return ask_node_bounds(base, f.node);
}

// is_node_shown from the facts; the single reads when the span failed.
bool shown(std::uint64_t base, const NodeFacts& f) {
    if (!f.fresh || !in_image(base, class_of(f))) return false;
    if (!f.tail_ok) return is_node_shown(base, f.node);
    return tail_shown(f);
}

Children children_of(const NodeFacts& f, std::uint32_t limit);
// The children with their read-ahead.
Kids kids_of(const NodeFacts& f, std::uint32_t limit) {
    const Children c = children_of(f, limit);
    return {c, c.count != 0 ? f.ahead : nullptr};
}

// node_children from the facts.
Children children_of(const NodeFacts& f, std::uint32_t limit) {
    if (!f.tail_ok) return node_children(f.node, limit);
    const auto count = field<std::uint32_t>(f, NODE_CHILD_COUNT);
    const auto array = field<std::uint64_t>(f, NODE_CHILDREN);
    if (!children_in_range(count, array, limit)) return {};
    return {count, array};
}

// A node's content answers at depths 0, 1 and 2 (deeper ones answer as 2
// does), as bits: whether the answer at a depth is known, and what it is.
constexpr std::uint8_t content_known(std::uint64_t depth) { return static_cast<std::uint8_t>(1u << depth); }
constexpr std::uint8_t content_found(std::uint64_t depth) { return static_cast<std::uint8_t>(8u << depth); }
constexpr std::uint8_t CONTENT_ALL_KNOWN = 7;

// The content answers of the node of `f`, taken from the facts of its
// children that an item walk has just read (`kids`, nullptr when it read
// none) and the answers it found for them in turn: no read, no table. A
// depth stays unknown where the answer needs what the walk did not learn (a
// child met before, or one not shown, whose own children it did not walk).
std::uint8_t content_from_walk(std::uint64_t base, const NodeFacts& f, const NodeFacts* kids) {
    if (!f.tail_ok) return 0;
    const Children children = children_of(f, MAX_CONTENT_CHILDREN);
    if (children.count == 0) return CONTENT_ALL_KNOWN;  // nothing below: no depth finds one
    if (kids == nullptr) return 0;
    std::uint8_t known = 0, found = 0, stuck = 0;
    for (std::uint32_t j = 0; j < children.count && (known | stuck) != CONTENT_ALL_KNOWN; ++j) {
        const NodeFacts& o = kids[j];
        if (!is_plausible_pointer(o.node)) continue;
        if (!o.fresh) {
            stuck |= CONTENT_ALL_KNOWN & ~known;
            break;
        }
        const std::uint64_t k = class_of(o);
        const bool none_below = !o.class_ok || (o.tail_ok && !children_in_range(field<std::uint32_t>(o, NODE_CHILD_COUNT),
                                                                                field<std::uint64_t>(o, NODE_CHILDREN),
                                                                                MAX_CONTENT_CHILDREN));
        for (std::uint64_t d = 0; d < 3; ++d) {
            if (((known | stuck) & content_known(d)) != 0) continue;
            bool hit = k == base + CONTENT_CLASS || (d == 0 && k == base + DIRECT_CONTENT_CLASS);
            if (!hit && d < 2 && !none_below) {
                if (!o.tail_ok || (o.content & content_known(d + 1)) == 0) {
                    stuck |= content_known(d);
                    continue;
                }
                hit = (o.content & content_found(d + 1)) != 0;
            }
            if (hit) {
                known |= content_known(d);
                found |= content_found(d);
            }
        }
    }
    // What no child found and no child left open is an answer too: none.
    return static_cast<std::uint8_t>(found | (CONTENT_ALL_KNOWN & ~stuck));
}

bool better(const HoverCandidate& best, float area) { return best.kind == CandidateKind::None || area < best.area; }
bool better(const ItemHit& best, float area) { return best.result == HitResult::None || area < best.area; }

float area_of(const NodeBounds& b) { return b.width * b.height; }

void offer_list_hit(const ItemHit& h, bool mgr, std::uint64_t container, std::uint64_t list, std::uint64_t node,
                    HoverCandidate& best) {
    if (h.result == HitResult::None || !(h.area > 0) || !better(best, h.area)) return;
    best = {CandidateKind::ListItem, mgr, h.index, container, list, node, h.area, static_cast<std::uint8_t>(h.result)};
}

}  // namespace

bool bounds_contain(const NodeBounds& b, float px, float py) {
    return b.ok == 1 && px >= b.x - 0.001f && px <= b.x + b.width + 0.001f && py >= b.y - 0.001f &&
           py <= b.y + b.height + 0.001f;
}

ClipVerdict clip_rule(const NodeBounds& clip, const NodeBounds& item, float px, float py) {
    if (clip.ok != 1) return {true, false};
    if (item.x >= clip.x - 1 && item.y >= clip.y - 1 && item.x + item.width <= clip.x + clip.width + 1 &&
        item.y + item.height <= clip.y + clip.height + 1)
        return {true, false};
    // A partly hidden item is hit only when it is big and mostly visible, so
    // a sliver at the list's edge does not steal the pointer from its neighbour.
    if (!bounds_contain(clip, px, py) || item.width < 300 || item.height < 300) return {false, true};
    const float visible_w = std::min(item.x + item.width, clip.x + clip.width) - std::max(item.x, clip.x);
    const float visible_h = std::min(item.y + item.height, clip.y + clip.height) - std::max(item.y, clip.y);
    const bool mostly = visible_w > 0 && visible_h > 0 && visible_w * visible_h >= 0.4f * item.width * item.height;
    return {mostly, true};
}

namespace {

ItemHit items_at(Walk& walk, std::uint64_t base, std::uint64_t b, const Kids& items, float px, float py,
                 std::uint64_t depth, const NodeBounds& clip);
bool content_below(Walk& walk, std::uint64_t base, std::uint64_t node, std::uint64_t depth, const Kids& children);
ItemHit fallback_items(Walk& walk, const ItemHit& prior, std::uint64_t base, std::uint64_t b, float px, float py);

bool content_of(Walk& walk, std::uint64_t base, std::uint64_t node, std::uint64_t depth) {
    return content_below(walk, base, node, depth, {node_children(node, MAX_CONTENT_CHILDREN)});
}

// The items of a list node already known to be shown, in a walk of its own.
ItemHit list_items(Walk& walk, std::uint64_t base, std::uint64_t n, float px, float py, const NodeBounds& clip) {
    walk.new_list_walk();
    if (!walk.first_visit(n, Seen::Node)) return {};
    return items_at(walk, base, n, {node_children(n, MAX_NODE_CHILDREN)}, px, py, 0, clip);
}

void hover_below(Walk& walk, std::uint64_t base, std::uint64_t container, std::uint64_t c, bool mgr, float px,
                 float py, std::uint64_t depth, HoverCandidate& best) {
    if (depth >= MAX_CONTROLLER_DEPTH || !is_game_object(base, c) || !is_active(c)) return;
    const FamilyOffsets& f = family(mgr);
    const auto children = read_or_zero<std::uint64_t>(c + f.children);
    const auto count = read_or_zero<std::uint16_t>(c + f.child_count);

    if (is_plausible_pointer(children) && count >= 1 && count <= MAX_CONTROLLER_CHILDREN) {
        std::uint64_t chunk[CHUNK];
        for (std::uint32_t i = 0; i < count && walk.visit(); ++i) {
            if (i % CHUNK == 0) read_pointers(children, i, std::min<std::uint32_t>(CHUNK, count - i), chunk);
            const std::uint64_t m = chunk[i % CHUNK];
            if (!is_plausible_pointer(m) || !walk.first_visit(m, Seen::Controller)) continue;
            if (!is_game_object(base, m) || !is_active(m)) continue;
            const std::uint64_t n = display_node(m);
            if (n == 0 || !is_node_shown(base, n)) continue;
            const auto own_children = read_game<std::uint16_t>(m + f.child_count);
            const bool has_children = own_children && *own_children != 0;
            if (has_children) hover_below(walk, base, container, m, mgr, px, py, depth + 1, best);
            if (walk.ended()) return;
            if (!listeners_are_safe(base, m) || !is_focusable(base, m, mgr)) continue;
            if (read_or_zero<std::uint32_t>(m + f.list_flag) != 0) {
                const NodeBounds clip = node_bounds(base, n);
                offer_list_hit(list_items(walk, base, n, px, py, clip), mgr, container, m, n, best);
            } else if (!has_children) {
                // A controller with children and no list flag is a panel, never a target itself.
                const NodeBounds b = node_bounds(base, n);
                const float area = area_of(b);
                if (!bounds_contain(b, px, py) || !(area > 0) || !better(best, area)) continue;
                best.kind = CandidateKind::Widget;
                best.mgr = mgr;
                best.controller = container;
                best.target = n;
                best.area = area;
                best.clipped = 0;
            }
        }
        return;
    }

    // No usable children: the searched controller may be a list itself.
    if (read_or_zero<std::uint32_t>(c + f.list_flag) == 0) return;
    const std::uint64_t n = display_node(c);
    if (n == 0) return;
    const bool may_ask = listeners_are_safe(base, c);
    if (may_ask && !is_focusable(base, c, mgr)) return;
    const NodeBounds clip = node_bounds(base, n);
    ItemHit h;
    if (is_node_shown(base, n)) h = list_items(walk, base, n, px, py, clip);
    // A controller the game may not be asked about still gets its items, by position.
    if (!may_ask && !walk.ended()) h = fallback_items(walk, h, base, n, px, py);
    offer_list_hit(h, mgr, container, c, n, best);
}

// The items below a node already known to be shown, whose children are `items`.
ItemHit items_at(Walk& walk, std::uint64_t base, std::uint64_t b, const Kids& items, float px, float py,
                 std::uint64_t depth, const NodeBounds& clip) {
    ItemHit result;
    const std::uint32_t count = items.children.count;
    if (depth >= MAX_ITEM_DEPTH || count == 0) return result;
    // The game is asked for the list's provider once an item needs it: an
    // item without children to check has no content either way.
    int provider = -1;
    // The level below reads ahead only when it will be walked.
    std::uint64_t (*ahead)[CHUNK] = depth + 1 < MAX_ITEM_DEPTH ? g_ahead[depth] : nullptr;
    for_each_child(walk, base, items, g_facts[depth], ahead, [&](std::uint32_t i, NodeFacts& p) {
        if (!shown(base, p)) return;
        const ItemHit nested = items_at(walk, base, p.node, kids_of(p, MAX_NODE_CHILDREN), px, py, depth + 1, clip);
        if (nested.result != HitResult::None && better(result, nested.area)) result = nested;
        // The walk just made of the item's children read their fields (and
        // found their content answers): the item's own answers follow, for
        // its content check here and its parent's.
        const NodeFacts* below = depth + 1 < MAX_ITEM_DEPTH && !walk.ended() ? g_facts[depth + 1] : nullptr;
        p.content = content_from_walk(base, p, below);
        // A list without a provider has no items of its own: only nested lists
        // with one do.
        Kids content = kids_of(p, MAX_CONTENT_CHILDREN);
        if (content.children.count == 0) return;
        if (provider < 0) provider = game_function<ItemProviderFn>(base, ITEM_PROVIDER_FN)(b) != 0 ? 1 : 0;
        if (provider == 0) return;
        if ((p.content & content_known(0)) != 0) {
            if ((p.content & content_found(0)) == 0) return;
        } else {
            content.facts = below;
            if (!content_below(walk, base, p.node, 0, content)) return;
        }
        const NodeBounds item = item_bounds(walk, base, p);
        if (item.ok != 1) return;
        const ClipVerdict verdict = clip_rule(clip, item, px, py);
        const float area = area_of(item);
        if (!verdict.may_hit || !bounds_contain(item, px, py) || !better(result, area)) return;
        // Every negative index is the game's none, not only -1.
        const std::int32_t index = game_function<ItemIndexFn>(base, ITEM_INDEX_FN)(b, i);
        if (index < 0) return;
        result = {index, area, verdict.clipped ? HitResult::Clipped : HitResult::Inside};
    });
    return result;
}

// Whether a content node lies below `node` (whose children are `children`,
// at most 64 of them). The answer of a node at a depth is found once a search
// and kept: the checks of an item and of the items around it share it.
bool content_below(Walk& walk, std::uint64_t base, std::uint64_t node, std::uint64_t depth, const Kids& children) {
    static_assert(MAX_CONTENT_CHILDREN <= CHUNK);
    // Past depth 2 every depth answers alike.
    depth = std::min<std::uint64_t>(depth, 2);
    const std::uint32_t count = children.children.count;
    if (count == 0) return false;
    if (const int known = walk.content(node, depth); known >= 0) return known == 1;
    std::uint64_t chunk[MAX_CONTENT_CHILDREN];
    ChildClass classes[MAX_CONTENT_CHILDREN];
    read_classes(walk, base, pointers(children, 0, count, chunk), count, classes, depth < 2,
                 std::min<std::uint64_t>(depth + 1, 2));
    bool found = false;
    // A child's own children, from its fields when the walk read them.
    auto below = [&](std::uint32_t i, const ChildClass& o) {
        const NodeFacts* f = children.facts != nullptr ? &children.facts[i] : nullptr;
        if (f == nullptr || f->node != o.node || !f->fresh || !f->tail_ok) return content_of(walk, base, o.node, depth + 1);
        return content_below(walk, base, o.node, depth + 1, kids_of(*f, MAX_CONTENT_CHILDREN));
    };
    for (std::uint32_t i = 0; i < count && !found; ++i) {
        if (!walk.visit()) return false;
        const ChildClass& o = classes[i];
        if (!o.plausible) continue;
        const std::uint64_t k = o.klass;
        found = k == base + CONTENT_CLASS || (depth == 0 && k == base + DIRECT_CONTENT_CLASS) ||
                (depth < 2 && !o.no_content_children && below(i, o));
    }
    if (walk.ended()) return false;
    walk.remember_content(node, depth, found);
    return found;
}

StepperPart stepper_below(Walk& walk, std::uint64_t base, std::uint64_t node, float px, float py,
                          std::uint64_t depth) {
    if (depth > MAX_STEPPER_DEPTH || !is_node_shown(base, node)) return {};
    const Children children = node_children(node, MAX_STEPPER_CHILDREN);
    if (children.count == 0) return {};
    std::uint64_t child[MAX_STEPPER_CHILDREN];
    read_pointers(children.array, 0, children.count, child);

    if (has_class(base, node, VALUE_STEPPER_CLASS) && children.count >= 5) {
        auto arrow = [&](std::uint32_t position) -> NodeBounds {
            const std::uint64_t a = child[position];
            if (!is_node_shown(base, a) || !has_class(base, a, BUTTON_CLASS)) return {};
            return node_bounds(base, a);
        };
        const NodeBounds decrement = arrow(3);
        if (bounds_contain(decrement, px, py)) return {StepperTag::Arrow, -1, 0};
        if (bounds_contain(arrow(4), px, py)) return {StepperTag::Arrow, +1, 0};
        const NodeBounds own = node_bounds(base, node);
        if (own.ok == 1) {
            // The track runs from the stepper's left edge to its decrement arrow.
            const float end = decrement.ok == 1 ? decrement.x : own.x + own.width;
            if (px >= own.x - 120 && px < end && py >= own.y && py <= own.y + own.height)
                return {StepperTag::Track, 0, std::max(end - own.x, 160.0f)};
        }
    }
    for (std::uint32_t i = 0; i < children.count && walk.visit(); ++i) {
        if (!is_plausible_pointer(child[i]) || !walk.first_visit(child[i], Seen::Node)) continue;
        const StepperPart part = stepper_below(walk, base, child[i], px, py, depth + 1);
        if (part.tag != StepperTag::Nothing) return part;
    }
    if (depth == 0 && children.count > 2 && !walk.ended()) {
        const std::uint64_t third = child[2];
        if (is_node_shown(base, third)) {
            const NodeBounds b = node_bounds(base, third);
            if (b.ok == 1 && b.width >= 180 && bounds_contain(b, px, py)) return {StepperTag::Track, 0, b.width};
        }
    }
    return {};
}

ItemHit fallback_items(Walk& walk, const ItemHit& prior, std::uint64_t base, std::uint64_t b, float px, float py) {
    if (prior.result != HitResult::None) return prior;
    ItemHit result;
    if (!is_node_shown(base, b)) return result;
    const NodeBounds clip = node_bounds(base, b);
    // Some lists wrap their items in one inner node.
    std::uint64_t holder = b;
    const Children outer = node_children(b, MAX_NODE_CHILDREN);
    if (outer.count == 1) {
        const std::uint64_t v = outer.at(0);
        if (is_node_shown(base, v) && read_or_zero<std::uint32_t>(v + NODE_CHILD_COUNT) >= 2) holder = v;
    }
    walk.new_list_walk();
    (void)walk.first_visit(b, Seen::Node);
    (void)walk.first_visit(holder, Seen::Node);
    for_each_child(walk, base, {node_children(holder, MAX_NODE_CHILDREN)}, g_facts[0], g_ahead[0],
                   [&](std::uint32_t i, const NodeFacts& p) {
                       if (!shown(base, p) || !content_below(walk, base, p.node, 0, kids_of(p, MAX_CONTENT_CHILDREN)))
                           return;
                       const NodeBounds item = item_bounds(walk, base, p);
                       if (item.ok != 1) return;
                       const ClipVerdict verdict = clip_rule(clip, item, px, py);
                       const float area = area_of(item);
                       if (!verdict.may_hit || !bounds_contain(item, px, py) || !better(result, area)) return;
                       result = {static_cast<std::int32_t>(i), area,
                                 verdict.clipped ? HitResult::Clipped : HitResult::Inside};
                   });
    return result;
}

}  // namespace

FrameJobBudget::FrameJobBudget() {
    if (g_job.scopes++ != 0) return;
    arm_read_tally(true);
    g_job.start = read_tally();
    g_job.failed_start = failed_read_tally();
    g_job.spent = false;
}

FrameJobBudget::~FrameJobBudget() {
    if (--g_job.scopes == 0) arm_read_tally(false);
}

bool frame_job_budget_left() {
    if (g_job.scopes == 0) return true;
    if (g_job.spent) return false;
    if (read_tally() - g_job.start + READS_BETWEEN_CHECKS > FRAME_JOB_READ_BUDGET) {
        spend_job_budget(SearchBound::Reads);
        return false;
    }
    if (failed_read_tally() - g_job.failed_start + FAILED_READS_BETWEEN_CHECKS > FRAME_JOB_FAILED_READ_BUDGET) {
        spend_job_budget(SearchBound::FailedReads);
        return false;
    }
    return true;
}

bool frame_job_budget_spent() { return g_job.scopes != 0 && g_job.spent; }

UncountedReads::UncountedReads() : reads_(read_tally()), failed_(failed_read_tally()) {}

UncountedReads::~UncountedReads() {
    if (g_job.scopes == 0) return;
    g_job.start += read_tally() - reads_;
    g_job.failed_start += failed_read_tally() - failed_;
}

void find_hover_candidate(std::uint64_t base, std::uint64_t screen, bool mgr, float px, float py,
                          HoverCandidate& best) {
    Walk walk;
    if (!is_plausible_pointer(screen) || !walk.first_visit(screen, Seen::Controller)) return;
    hover_below(walk, base, screen, screen, mgr, px, py, 0, best);
}

ItemHit find_list_item_at(std::uint64_t base, std::uint64_t b, float px, float py, std::uint64_t depth,
                          const NodeBounds& clip) {
    if (depth >= MAX_ITEM_DEPTH || !is_node_shown(base, b)) return {};
    Walk walk;
    if (!walk.first_visit(b, Seen::Node)) return {};
    return items_at(walk, base, b, {node_children(b, MAX_NODE_CHILDREN)}, px, py, depth, clip);
}

ItemHit find_item_fallback(const ItemHit& prior, std::uint64_t base, std::uint64_t b, float px, float py) {
    Walk walk;
    return fallback_items(walk, prior, base, b, px, py);
}

ListItems list_visible_items(std::uint64_t base, std::uint64_t l) {
    ListItems kept;
    // The list node is handed to the game's item functions below.
    if (!is_game_object(base, l)) return kept;
    const Children items = node_children(l, MAX_NODE_CHILDREN);
    if (items.count == 0) return kept;
    const bool provider = game_function<ItemProviderFn>(base, ITEM_PROVIDER_FN)(l) != 0;
    const auto item_index = game_function<ItemIndexFn>(base, ITEM_INDEX_FN);
    Walk walk;
    (void)walk.first_visit(l, Seen::Node);
    for_each_child(walk, base, {items}, g_facts[0], g_ahead[0], [&](std::uint32_t j, const NodeFacts& p) {
        if (!shown(base, p) || !content_below(walk, base, p.node, 0, kids_of(p, MAX_CONTENT_CHILDREN))) return;
        const std::int32_t index = provider ? item_index(l, j) : static_cast<std::int32_t>(j);
        if (index >= 0) kept.push_back({p.node, index});
    });
    if (walk.ended()) kept.clear();
    return kept;
}

bool has_content_node(std::uint64_t base, std::uint64_t node, std::uint64_t depth) {
    Walk walk;
    return content_of(walk, base, node, depth);
}

StepperPart find_stepper_part(std::uint64_t base, std::uint64_t node, float px, float py, std::uint64_t depth) {
    Walk walk;
    if (!is_plausible_pointer(node) || !walk.first_visit(node, Seen::Node)) return {};
    return stepper_below(walk, base, node, px, py, depth);
}

}  // namespace mx::controls
