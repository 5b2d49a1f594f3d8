#pragma once
// The engine harness's fake of the game's input mapper, over the harness's
// fake image: the action list object with its objects (each at list + mapping
// id x 352, value record at +0xD0, a value block with a ring), the control
// scheme byte and the per-action mapping table; the game's lookup from a
// mapping to its object; and recording stand-ins of the game's input entry
// and key-event function. The clock and frame words sit in the image too.
// The lookup sits behind the supported build's checked bytes; its result (an
// action's object) also carries the action's mappings, count at + 4 and the
// pointer array at + 8, each mapping with its mark byte at + 0x41.
//
// One at a time, like the harness; header-only, for tests and benchmarks.

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "controls/game/game_actions.h"
#include "controls/game/mapper_records.h"
#include "controls/game/mapping_lookup.h"
#include "controls/native/native_keys.h"
#include "standin/host/fake_image.h"
#include "standin/supported_build.h"

namespace mx::controls::testing {

class FakeInputMapper {
public:
    static constexpr std::uint16_t MAX_MAPPING_ID = 1024;
    static constexpr std::uint8_t SCHEME = 3;

    // The game's value block of an action object, as the game lays it out.
    struct ValueBlock {
        std::uint32_t source = 0;
        float value = 0.0f;
        std::uint32_t previous_source = 0;
        float previous = 0.0f;
        std::uint8_t unused[8] = {};
        std::uint32_t ring_size = 0;
        std::uint32_t ring_fill = 0;
        std::uint64_t ring = 0;
        std::uint32_t ring_index = 0;
        std::uint32_t pad = 0;
    };
    struct RingEntry {
        std::uint32_t source;
        float value;
        std::uint32_t time;
    };
    // One action the mapper knows.
    struct Action {
        std::uint64_t object = 0;
        ValueBlock block;
        std::vector<RingEntry> ring;
        std::uint8_t device_chain[3][32] = {};  // p1, p2, p3 of the source lookup
    };

    struct InputEntryCall {
        std::uint8_t event[96];
        std::uint32_t one;
        std::uint32_t value_bits;
        std::uint64_t key;
        std::uint32_t pair_source;
        float pair_value;
    };
    struct KeyEventCall {
        std::uint64_t keyboard;
        GameKeyEvent event;
    };

    explicit FakeInputMapper(standin::FakeImage& image) : image_(image), list_((MAX_MAPPING_ID + 1) * 352 + 16) {
        current_ = this;
        image.place<std::uint64_t>(ACTION_LIST_RVA, list_object());
        image.place<std::uint8_t>(CONTROL_SCHEME_RVA, SCHEME);
        place_lookup(image, &lookup);
        image.place_function(INPUT_ENTRY_RVA, &input_entry);
        image.place_function(KEY_EVENT_RVA, &key_event);
    }
    ~FakeInputMapper() {
        current_ = nullptr;
        reset_mapping_lookup_check_for_test();
    }
    FakeInputMapper(const FakeInputMapper&) = delete;
    FakeInputMapper& operator=(const FakeInputMapper&) = delete;

    std::uint64_t list_object() const { return (reinterpret_cast<std::uintptr_t>(list_.data()) + 15) & ~15ull; }
    std::uint64_t object_address(std::uint16_t id) const { return list_object() + id * 352ull; }

    // Maps the action to mapping id `id` (flag 1) and builds its object with
    // a value block whose ring holds ring_size entries.
    Action& add_action(config::ActionIndex action, std::uint16_t id, std::uint32_t ring_size = 8) {
        set_mapping(action, id, 1);
        Action& a = actions_[id];
        a.object = object_address(id);
        a.ring.assign(ring_size == 0 || ring_size > 4096 ? 4 : ring_size, RingEntry{});
        a.block.ring_size = ring_size;
        a.block.ring = reinterpret_cast<std::uintptr_t>(a.ring.data());
        place_object(a);
        return a;
    }
    // The object's bytes (by id) and the key the game reads it with.
    std::uint8_t* object_bytes(std::uint16_t id) { return reinterpret_cast<std::uint8_t*>(object_address(id)); }
    std::uint64_t key_of(std::uint16_t id) const { return object_address(id) + ACTION_KEY_OFFSET; }
    Action& action(std::uint16_t id) { return actions_.at(id); }
    ValueBlock& block(std::uint16_t id) { return actions_.at(id).block; }

    void set_mapping(config::ActionIndex action, std::uint16_t id, std::uint8_t flag) {
        std::uint8_t word[4] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), flag, 0};
        image_.place(ACTION_MAPPINGS_RVA + 4 * action, word);
    }
    void set_list_object(std::uint64_t list) { image_.place<std::uint64_t>(ACTION_LIST_RVA, list); }
    // The lookup answers `address` for this mapping id (0: no object).
    void answer(std::uint16_t id, std::uint64_t address) { answers_[id] = address; }
    // The object's value block pointer as the game holds it.
    void set_block_pointer(std::uint16_t id, std::uint64_t pointer) {
        std::memcpy(object_bytes(id) + 0xD8, &pointer, 8);
    }
    // The device chain behind the object, ending in the device's id.
    void set_device(std::uint16_t id, std::uint32_t device) {
        Action& a = actions_.at(id);
        std::uint64_t p1 = reinterpret_cast<std::uintptr_t>(a.device_chain[0]);
        std::uint64_t p2 = reinterpret_cast<std::uintptr_t>(a.device_chain[1]);
        std::uint64_t p3 = reinterpret_cast<std::uintptr_t>(a.device_chain[2]);
        std::memcpy(object_bytes(id) + 0x10, &p1, 8);
        std::memcpy(a.device_chain[0] + 0x10, &p2, 8);
        std::memcpy(a.device_chain[1] + 8, &p3, 8);
        std::memcpy(a.device_chain[2], &device, 4);
    }

    std::uint32_t stamp(std::uint16_t id) { return read_at<std::uint32_t>(id, 0x114); }
    void set_stamp(std::uint16_t id, std::uint32_t stamp) { std::memcpy(object_bytes(id) + 0x114, &stamp, 4); }
    std::uint8_t flags(std::uint16_t id) { return object_bytes(id)[0x158]; }
    void set_flags(std::uint16_t id, std::uint8_t flags) { object_bytes(id)[0x158] = flags; }

    void set_game_time(std::uint32_t t) { image_.place(GAME_CLOCK_RVA, t); }
    void set_game_frame(std::uint32_t f) { image_.place(GAME_FRAME_RVA, f); }

    // A lookup function of the test's own at the game's lookup, behind the
    // checked bytes as the game's code would be (the check is redone).
    template <class Fn>
    static void place_lookup(standin::FakeImage& image, Fn fn) {
        for (const standin::StandinCode& code : standin::GAME_STOCK_CODE)
            if (code.rva == ACTION_LOOKUP_RVA) {
                image.place_bytes(code.rva, {code.bytes, code.length});
                image.place_function(code.rva + code.length, fn);
            }
        reset_mapping_lookup_check_for_test();
    }

    // A new mapping object with mark byte `mark` at + 0x41.
    std::uint64_t add_mapping(std::uint8_t mark) {
        auto& m = mapping_objects_.emplace_back(std::make_unique<std::uint64_t[]>(16));
        reinterpret_cast<std::uint8_t*>(m.get())[MAPPING_MARK_OFFSET] = mark;
        return reinterpret_cast<std::uintptr_t>(m.get());
    }
    std::uint8_t* mapping_bytes(std::uint64_t mapping) { return reinterpret_cast<std::uint8_t*>(mapping); }
    // The action's lookup result lists `pointers` (the action is added under
    // `id` when unknown); count and array can be overwritten afterwards.
    void set_mappings(config::ActionIndex action, std::uint16_t id, std::vector<std::uint64_t> pointers) {
        if (!actions_.count(id)) add_action(action, id);
        std::vector<std::uint64_t>& array = arrays_[id];
        array = std::move(pointers);
        set_result_count(id, static_cast<std::uint32_t>(array.size()));
        set_result_array(id, array.empty() ? 0 : reinterpret_cast<std::uintptr_t>(array.data()));
    }
    // One mapping with the mark set: what the game shows for an action live
    // in the current context.
    std::uint64_t mark(config::ActionIndex action, std::uint16_t id) {
        std::uint64_t m = add_mapping(1);
        set_mappings(action, id, {m});
        return m;
    }
    void set_result_count(std::uint16_t id, std::uint32_t count) { std::memcpy(object_bytes(id) + 4, &count, 4); }
    void set_result_array(std::uint16_t id, std::uint64_t array) { std::memcpy(object_bytes(id) + 8, &array, 8); }

    // The action's first entries as the game lays them out behind its list
    // record (the action's object): record + 0x10 -> a mapping (mark byte
    // `mark` at + 0x41), mapping + 0x10 -> its binding (count at + 0 and + 4,
    // entry pointer at + 8) -> the entries. A second call is a rebuild: new
    // records, the old ones stay readable. The entries come back.
    GameSourceEntry* set_entries(std::uint16_t id, std::vector<GameSourceEntry> entries, std::uint8_t mark = 1) {
        auto& b = bindings_.emplace_back(std::make_unique<OwnedBinding>());
        std::memcpy(b->entries, entries.data(), 12 * std::min<std::size_t>(entries.size(), 16));
        b->head.written_count = b->head.count = static_cast<std::uint32_t>(entries.size());
        b->head.entries = reinterpret_cast<std::uintptr_t>(b->entries);
        std::uint64_t head = reinterpret_cast<std::uintptr_t>(&b->head);
        std::memcpy(reinterpret_cast<std::uint8_t*>(b->mapping) + MAPPING_BINDING_OFFSET, &head, 8);
        reinterpret_cast<std::uint8_t*>(b->mapping)[MAPPING_MARK_OFFSET] = mark;
        put_record<std::uint64_t>(id, 0x10, reinterpret_cast<std::uintptr_t>(b->mapping));
        return b->entries;
    }
    GameBinding* binding_of(const GameSourceEntry* entries) {
        for (auto& b : bindings_)
            if (b->entries == entries) return &b->head;
        return nullptr;
    }
    template <class T>
    void put_record(std::uint16_t id, std::uint32_t offset, T value) {
        std::memcpy(object_bytes(id) + offset, &value, sizeof value);
    }

    struct LookupCall {
        std::uint64_t store;
        std::uint8_t selector;
        std::uint16_t key;
        std::uint8_t kind;
    };

    std::vector<InputEntryCall> input_entries;
    std::vector<KeyEventCall> key_events;
    std::uint64_t lookups = 0;
    LookupCall last_lookup{};

private:
    template <class T>
    T read_at(std::uint16_t id, std::uint32_t offset) {
        T v;
        std::memcpy(&v, object_bytes(id) + offset, sizeof v);
        return v;
    }
    void place_object(Action& a) {
        std::uint32_t has_block = 1;
        std::uint64_t block = reinterpret_cast<std::uintptr_t>(&a.block);
        auto* bytes = reinterpret_cast<std::uint8_t*>(a.object);
        std::memcpy(bytes + 0xD4, &has_block, 4);
        std::memcpy(bytes + 0xD8, &block, 8);
    }

    static std::uint64_t __attribute__((ms_abi)) lookup(std::uint64_t list, std::uint8_t scheme, std::uint16_t id,
                                                         std::uint8_t flag) {
        FakeInputMapper& m = *current_;
        ++m.lookups;
        m.last_lookup = {list, scheme, id, flag};
        if (list != m.list_object() || scheme != SCHEME || flag == 0) return 0;
        if (auto it = m.answers_.find(id); it != m.answers_.end()) return it->second;
        return m.actions_.count(id) ? m.object_address(id) : 0;
    }
    static void __attribute__((ms_abi)) input_entry(std::uint64_t event, std::uint32_t one, std::uint32_t bits,
                                                     std::uint64_t key) {
        InputEntryCall call{};
        std::memcpy(call.event, reinterpret_cast<const void*>(event), 96);
        call.one = one;
        call.value_bits = bits;
        call.key = key;
        std::uint64_t pair;
        std::memcpy(&pair, call.event + 48, 8);
        std::memcpy(&call.pair_source, reinterpret_cast<const void*>(pair), 4);
        std::memcpy(&call.pair_value, reinterpret_cast<const void*>(pair + 4), 4);
        current_->input_entries.push_back(call);
    }
    static void __attribute__((ms_abi)) key_event(std::uint64_t keyboard, const GameKeyEvent* event) {
        current_->key_events.push_back({keyboard, *event});
    }

    standin::FakeImage& image_;
    std::vector<std::uint8_t> list_;
    std::map<std::uint16_t, Action> actions_;
    std::map<std::uint16_t, std::uint64_t> answers_;
    std::map<std::uint16_t, std::vector<std::uint64_t>> arrays_;
    std::vector<std::unique_ptr<std::uint64_t[]>> mapping_objects_;
    struct OwnedBinding {
        std::uint64_t mapping[16] = {};
        GameBinding head;
        GameSourceEntry entries[16] = {};
    };
    std::vector<std::unique_ptr<OwnedBinding>> bindings_;
    static inline FakeInputMapper* current_ = nullptr;
};

}  // namespace mx::controls::testing
