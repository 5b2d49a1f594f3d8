#pragma once
// Display nodes by the hundred thousand for the menu pointer's bounds: the
// inner nodes of the big lists the searches are held to, laid out side by
// side in one block (the stand-in graph gives each row a 12 KiB slot, which
// such a list would fill gigabytes with). A node here has its class, its
// visible byte and its children, and no bounds: the game's functions are
// never handed one, only the graph's rows around them. Beside them, plausible
// pointers into memory that cannot be read, as freed nodes' are: each read of
// one fails as the platform's does (a fault of the guarded copy, or the
// system's read refused).

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "standin/supported_build.h"
#include "standin/ui_graph.h"
#include "standin/ui_scenes.h"

namespace mx::controls::testing {

class NodeBlock {
public:
    static constexpr std::size_t NODE_BYTES = 0x180;
    static constexpr std::size_t PAGE = 4096;

    // Room for `nodes` nodes and `pointers` child pointers, and a no-access
    // range of `unreadable` addresses.
    NodeBlock(std::uint64_t game_base, std::size_t nodes, std::size_t pointers, std::size_t unreadable = 0)
        : base_(game_base),
          node_room_(nodes),
          pointer_room_(pointers),
          bytes_(round_up(nodes * NODE_BYTES) + round_up(pointers * 8) + round_up(unreadable * 8)) {
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        memory_ = static_cast<std::uint8_t*>(p);
        pointers_ = memory_ + round_up(nodes * NODE_BYTES);
        unreadable_ = pointers_ + round_up(pointers * 8);
        if (unreadable != 0) mprotect(unreadable_, round_up(unreadable * 8), PROT_NONE);
    }
    ~NodeBlock() { munmap(memory_, bytes_); }
    NodeBlock(const NodeBlock&) = delete;
    NodeBlock& operator=(const NodeBlock&) = delete;

    // A shown node of the game class `class_rva` with these children.
    std::uint64_t node(std::uint32_t class_rva, const std::vector<std::uint64_t>& children = {}) {
        if (nodes_ == node_room_) std::abort();
        std::uint8_t* n = memory_ + NODE_BYTES * nodes_++;
        put<std::uint64_t>(n, 0, base_ + class_rva);
        put<std::uint8_t>(n, standin::NODE_VISIBLE, 1);
        if (!children.empty()) {
            put<std::uint32_t>(n, standin::NODE_CHILD_COUNT, static_cast<std::uint32_t>(children.size()));
            put<std::uint64_t>(n, standin::NODE_CHILDREN, array(children));
        }
        return reinterpret_cast<std::uint64_t>(n);
    }
    // An array of these pointers, for a child array.
    std::uint64_t array(const std::vector<std::uint64_t>& elements) {
        if (used_pointers_ + elements.size() > pointer_room_) std::abort();
        std::uint8_t* at = pointers_ + 8 * used_pointers_;
        std::memcpy(at, elements.data(), 8 * elements.size());
        used_pointers_ += elements.size();
        return reinterpret_cast<std::uint64_t>(at);
    }
    // The i-th address of the no-access range: a plausible pointer, 8 bytes
    // from the next, that no read at it succeeds.
    std::uint64_t unreadable(std::size_t i) const { return reinterpret_cast<std::uint64_t>(unreadable_ + 8 * i); }

    // The graph node `row` gets these children (of this block).
    static void give_children(standin::UiGraph& g, int row, NodeBlock& block, const std::vector<std::uint64_t>& kids) {
        g.set(row, standin::NODE_CHILD_COUNT, 4, standin::UiRef::literal(kids.size()));
        g.set(row, standin::NODE_CHILDREN, 8, standin::UiRef::literal(block.array(kids)));
    }

private:
    static std::size_t round_up(std::size_t n) { return (n + PAGE - 1) / PAGE * PAGE; }
    template <class T>
    static void put(std::uint8_t* at, std::size_t offset, T value) {
        std::memcpy(at + offset, &value, sizeof value);
    }

    std::uint64_t base_;
    std::size_t node_room_, pointer_room_, bytes_;
    std::uint8_t* memory_ = nullptr;
    std::uint8_t* pointers_ = nullptr;
    std::uint8_t* unreadable_ = nullptr;
    std::size_t nodes_ = 0, used_pointers_ = 0;
};

// A list screen's worth of rows like standin::tall_list's (rows stacked in a
// list node at 0, 0, 1000 x 1000 of a 1920 x 1080 stage; each row its
// content node and `groups` nodes of `leaves` nodes each, the content node
// last): 2 + groups x (1 + leaves) nodes a row. The rows and their groups,
// which the game's item provider is asked about, are the graph's; the
// leaves and the content nodes lie in the block.
struct BigListScene {
    int ui_system;
    standin::ScreenScene screen;
    int list;  // the list controller
    int list_node;
    std::vector<int> rows;
    float row_height;
};

inline std::size_t big_list_nodes(int rows, int groups, int leaves) {
    return static_cast<std::size_t>(rows) * (1 + static_cast<std::size_t>(groups) * leaves);
}

inline BigListScene big_list(standin::UiGraph& g, NodeBlock& block, int rows, int groups, int leaves) {
    BigListScene s{};
    s.row_height = 1000.0f / static_cast<float>(rows);
    for (int r = 0; r < rows; ++r) {
        std::vector<standin::UiRef> children;
        for (int k = 0; k < groups; ++k) {
            std::vector<std::uint64_t> below;
            for (int l = 0; l < leaves; ++l) below.push_back(block.node(standin::GAME_PLAIN_NODE_CLASS));
            const int group = g.node(standin::GAME_PLAIN_NODE_CLASS, std::nullopt);
            if (leaves != 0) NodeBlock::give_children(g, group, block, below);
            children.push_back(standin::UiRef::to(group));
        }
        children.push_back(standin::UiRef::literal(block.node(standin::GAME_CONTENT_CLASS)));
        const int row = g.node(standin::GAME_PLAIN_NODE_CLASS,
                               standin::UiBox{0, s.row_height * static_cast<float>(r), 1000, s.row_height});
        g.set(row, standin::NODE_CHILD_COUNT, 4, standin::UiRef::literal(children.size()));
        g.set(row, standin::NODE_CHILDREN, 8, standin::UiRef::to(g.array(children)));
        s.rows.push_back(row);
    }
    s.list_node = standin::list_node(g, standin::UiBox{0, 0, 1000, 1000}, s.rows);
    s.list = standin::list_controller(g, false, s.list_node, static_cast<std::uint32_t>(rows));
    s.screen = standin::screen_of(g, false, standin::UiBox{0, 0, 1920, 1080}, {s.list});
    s.ui_system = g.ui_system({g.entry({s.screen.screen})});
    return s;
}

// The pause menu whose list holds 512 shown rows (1000, 100 + 1.5 r,
// 600 x 1.5) of 512 children each: shown nodes without children of their own
// (the item walk reads them all), or pointers into memory that cannot be read
// (as freed nodes' are). `block` must have room for them.
inline standin::PauseMenuScene pause_menu_with_512_rows_of_512(standin::UiGraph& g, NodeBlock& block, bool readable) {
    constexpr std::size_t ROWS = 512, CHILDREN = 512;
    std::vector<int> rows;
    for (std::size_t r = 0; r < ROWS; ++r) {
        std::vector<std::uint64_t> children;
        for (std::size_t k = 0; k < CHILDREN; ++k)
            children.push_back(readable ? block.node(standin::GAME_PLAIN_NODE_CLASS) : block.unreadable(CHILDREN * r + k));
        rows.push_back(g.node(standin::GAME_PLAIN_NODE_CLASS,
                              standin::UiBox{1000, 100 + 1.5f * static_cast<float>(r), 600, 1.5f}));
        NodeBlock::give_children(g, rows.back(), block, children);
    }
    const standin::PauseMenuScene m = standin::pause_menu(g);
    g.set_children(m.list_node, rows);
    return m;
}

}  // namespace mx::controls::testing
