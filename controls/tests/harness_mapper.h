#pragma once
// The engine harness's input-mapper records for the slow step: the game's
// allocator (an arena that a test can make fail or run a hook inside), the
// routing rebuild (records its argument), the hold byte, and builders of
// the game's mappings, bindings and per-action mapping lists over the fake
// input mapper's lookup. Also the slow step itself, run by the frame driver
// after its per-frame step, and its run-log lines.
//
// Part of the engine harness; one at a time, header-only.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/engine/controls_slot.h"
#include "controls/engine/frame_driver.h"
#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/game/mapper_records.h"
#include "controls/native/mapper_writes.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"
#include "standin/game_code.h"

namespace mx::controls::testing {

// Entries as (code, tag, detail) triples, for comparing.
using EntryTriples = std::vector<std::array<std::uint32_t, 3>>;
template <class Entries>
EntryTriples triples(const Entries& entries) {
    EntryTriples out;
    for (const GameSourceEntry& e : entries) out.push_back({e.code, e.tag, e.detail});
    return out;
}

class FakeMapperRecords {
public:
    static constexpr std::size_t ARENA_SIZE = 1 << 20;

    struct Allocation {
        std::uint64_t alignment;
        std::uint64_t size;
        std::uint64_t block;
    };

    FakeMapperRecords(EngineHarness& h, FakeInputMapper& mapper) : h_(h), mapper_(mapper), arena_(new Block[ARENA_SIZE / 16]) {
        current_ = this;
        h.image->place_function(GAME_ALLOCATOR_RVA, &allocate);
        h.image->place_function(ROUTING_REBUILD_RVA, &rebuild);
    }
    ~FakeMapperRecords() { current_ = nullptr; }
    FakeMapperRecords(const FakeMapperRecords&) = delete;
    FakeMapperRecords& operator=(const FakeMapperRecords&) = delete;

    // ---- the game's functions -------------------------------------------
    std::vector<Allocation> allocations;
    std::uint32_t failing_allocations = 0;       // the next this many calls give 0
    std::function<void()> during_allocation;      // runs inside each call
    std::vector<std::uint64_t> rebuilds;          // the argument of each call
    std::uint64_t mapper_object() const { return h_.image->base() + PLAYER_INPUT_MAPPER_RVA; }
    void set_hold(std::uint8_t value) { h_.image->place<std::uint8_t>(MAPPER_HOLD_RVA, value); }

    // ---- the game's records ---------------------------------------------
    // A game binding with its entries in a block of their own.
    std::uint64_t binding(const std::vector<GameSourceEntry>& entries) {
        std::uint64_t list = block(entries.size() * sizeof(GameSourceEntry) + 16);
        if (!entries.empty())
            std::memcpy(reinterpret_cast<void*>(list), entries.data(), entries.size() * sizeof(GameSourceEntry));
        return binding_at(static_cast<std::uint32_t>(entries.size()), list);
    }
    // One whose entries are these codes, detail 0x100 + i.
    std::uint64_t binding_of_codes(const std::vector<std::uint32_t>& codes) {
        std::vector<GameSourceEntry> entries;
        for (std::size_t i = 0; i < codes.size(); ++i)
            entries.push_back({codes[i], 0x77, static_cast<std::uint32_t>(0x100 + i)});
        return binding(entries);
    }
    // A binding header as given (count and entry pointer as the game has them).
    std::uint64_t binding_at(std::uint32_t count, std::uint64_t entries) {
        std::uint64_t b = block(16);
        GameBinding header{count, count, entries};
        std::memcpy(reinterpret_cast<void*>(b), &header, sizeof header);
        return b;
    }
    std::uint64_t mapping(std::uint32_t id, std::uint64_t binding) {
        std::uint64_t m = block(0x48);  // room for the mark byte at + 0x41
        std::memcpy(reinterpret_cast<void*>(m + MAPPING_BINDING_OFFSET), &binding, 8);
        std::memcpy(reinterpret_cast<void*>(m + MAPPING_ID_OFFSET), &id, 4);
        return m;
    }
    std::uint64_t binding_in(std::uint64_t mapping) const {
        std::uint64_t b;
        std::memcpy(&b, reinterpret_cast<const void*>(mapping + MAPPING_BINDING_OFFSET), 8);
        return b;
    }
    void set_mark(std::uint64_t mapping, std::uint8_t mark) {
        reinterpret_cast<std::uint8_t*>(mapping)[MAPPING_MARK_OFFSET] = mark;
    }
    void put_binding(std::uint64_t mapping, std::uint64_t binding) {
        std::memcpy(reinterpret_cast<void*>(mapping + MAPPING_BINDING_OFFSET), &binding, 8);
    }
    static GameBinding header(std::uint64_t binding) {
        GameBinding b;
        std::memcpy(&b, reinterpret_cast<const void*>(binding), sizeof b);
        return b;
    }
    static std::vector<GameSourceEntry> entries(std::uint64_t binding) {
        GameBinding b = header(binding);
        std::vector<GameSourceEntry> out(b.count);
        if (b.count != 0)
            std::memcpy(out.data(), reinterpret_cast<const void*>(b.entries), b.count * sizeof(GameSourceEntry));
        return out;
    }

    // The action's mappings as the game's lookup lists them (in the fake
    // mapper's control scheme only).
    void map_action(config::ActionIndex action, const std::vector<std::uint64_t>& mappings) {
        const auto id = static_cast<std::uint16_t>(action + 1);
        mapper_.set_mapping(action, id, 1);
        std::uint64_t list = block(0x10 + 8 * mappings.size());
        MappingLookupResult head{0, static_cast<std::uint32_t>(mappings.size()), list + 0x10};
        std::memcpy(reinterpret_cast<void*>(list), &head, sizeof head);
        if (!mappings.empty()) std::memcpy(reinterpret_cast<void*>(list + 0x10), mappings.data(), 8 * mappings.size());
        mapper_.answer(id, list);
    }
    // An action with one mapping whose game binding has these codes; the mapping comes back.
    std::uint64_t map_action_to_codes(config::ActionIndex action, const std::vector<std::uint32_t>& codes) {
        std::uint64_t m = mapping(0x20000 + action, binding_of_codes(codes));
        map_action(action, {m});
        return m;
    }
    void set_scheme(std::uint8_t scheme) { h_.image->place<std::uint8_t>(CONTROL_SCHEME_RVA, scheme); }

    // ---- the catch and the slow step ------------------------------------
    // As the catch records a mapping: into the first free slot.
    static void catch_mapping(std::uint64_t mapping) {
        for (auto& slot : HIDDEN_MAPPINGS.slots) {
            std::uint64_t free = 0;
            if (slot.compare_exchange_strong(free, mapping)) return;
        }
    }
    // One game frame a second after the previous one (so the configuration
    // check runs): the frame driver's per-frame step, then its slow step,
    // which is due. The camera's field of view is what the driver reads.
    void slow_step(float fov = 60.0f) {
        h_.advance_ms(1000);
        h_.image->place<float>(standin::GAME_FIELD_OF_VIEW, fov);
        drive_frame();
    }
    // The run log's lines since the last call, without the FRAME, CONFIG and
    // BINDDUMP lines, nor those the per-frame step writes of the fixture's
    // game (no player: STATE and MENU; on the native host no display: MOUSE).
    std::vector<std::string> new_lines() {
        std::vector<std::string> all = h_.log_messages(1);
        std::vector<std::string> out;
        for (std::size_t i = seen_lines_; i < all.size(); ++i) {
            bool other = false;
            for (const char* topic : {"FRAME ", "CONFIG ", "BINDDUMP ", "STATE ", "MENU ", "MOUSE "})
                other = other || all[i].starts_with(topic);
            if (!other) out.push_back(all[i]);
        }
        seen_lines_ = all.size();
        return out;
    }
    // Starts the controls with this marlinox.ini; the lines of the start are skipped.
    bool start_with(const std::string& ini) {
        bool started = h_.start_with(ini);
        seen_lines_ = h_.log_messages(1).size();
        return started;
    }
    // Saves a new marlinox.ini; the next slow step loads it.
    void edit_ini(const std::string& ini) { h_.put_file("marlinox.ini", ini); }
    config::ActionIndex action(const char* name) { return *config::find_action(h_.state().action_table.span(), name); }

private:
    struct alignas(16) Block {
        std::uint8_t bytes[16];
    };
    std::uint64_t block(std::size_t size) {
        blocks_.emplace_back(new Block[(size + 15) / 16 + 1]());
        return reinterpret_cast<std::uintptr_t>(blocks_.back().get());
    }

    static std::uint64_t __attribute__((ms_abi)) allocate(std::uint64_t alignment, std::uint64_t size) {
        FakeMapperRecords& r = *current_;
        if (r.during_allocation) r.during_allocation();
        std::uint64_t block = 0;
        if (r.failing_allocations > 0) {
            --r.failing_allocations;
        } else if (r.arena_used_ + size <= ARENA_SIZE) {
            block = reinterpret_cast<std::uintptr_t>(r.arena_.get()) + r.arena_used_;
            r.arena_used_ += (size + 15) & ~std::uint64_t{15};
        }
        r.allocations.push_back({alignment, size, block});
        return block;
    }
    static void __attribute__((ms_abi)) rebuild(std::uint64_t mapper) { current_->rebuilds.push_back(mapper); }

    EngineHarness& h_;
    FakeInputMapper& mapper_;
    std::unique_ptr<Block[]> arena_;
    std::uint64_t arena_used_ = 0;
    std::vector<std::unique_ptr<Block[]>> blocks_;
    std::size_t seen_lines_ = 0;
    static inline FakeMapperRecords* current_ = nullptr;
};

// One case's game: the harness, its input mapper and the mapper's records,
// the controls started with these [native] lines.
struct NativeGame {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeMapperRecords records{h, mapper};
    bool started = false;
    explicit NativeGame(const std::string& native) { started = records.start_with("[native]\n" + native); }
};

}  // namespace mx::controls::testing
