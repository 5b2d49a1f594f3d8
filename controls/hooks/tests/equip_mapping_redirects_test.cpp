#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "controls/exchange/equip_capture.h"
#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/hooks/tests/redirect_fixture.h"
#include "controls/game/player_components.h"

namespace mx::controls {
namespace {

using namespace testing;

// ---- the player's components ----------------------------------------------

constexpr std::uint32_t PLAYER_INDEX = 5;
constexpr std::uint32_t ROW_WIDTH = 40;

// The entity-component store with the local player at entity 5, whose
// equipped-weapons component sits in slot 2 of 0x100-byte elements.
struct Store {
    GameObject player, slots, arrays, weapons;
    explicit Store(standin::FakeImage& image) {
        image.place<std::uint64_t>(0xAB56E38, player.address());
        // 0x60005 carries the entity index 5 in its low bits, and the bits above mark an entity
        // handle; with 0x20005 the search finds nothing.
        player.put<std::uint32_t>(0x9C, 0x60000 | PLAYER_INDEX);
        image.place<std::uint64_t>(0xABBEED8, slots.address());
        image.place<std::uint32_t>(0xABBEECC, ROW_WIDTH);
        // The table is rows of 40 two-byte slots, so the player's row starts at entry 5 * 40 =
        // 200, byte 400. An absent component has to be written as 0xFFFF, since slot 0 is a real
        // slot and a zeroed row would claim every component.
        for (std::uint32_t id = 0; id < ROW_WIDTH; ++id)
            slots.put<std::uint16_t>((PLAYER_INDEX * ROW_WIDTH + id) * 2, 0xFFFF);
        slots.put<std::uint16_t>((PLAYER_INDEX * ROW_WIDTH + EQUIPPED_WEAPONS_COMPONENT) * 2, 2);
        image.place<std::uint64_t>(0xABBEEE8, arrays.address());
        // Each component id owns 16 bytes: the address of its element array, then the size of one
        // element.
        arrays.put<std::uint64_t>(EQUIPPED_WEAPONS_COMPONENT * 16, weapons.address());
        arrays.put<std::uint64_t>(EQUIPPED_WEAPONS_COMPONENT * 16 + 8, 0x100);
    }
    std::uint64_t component() const { return weapons.address() + 2 * 0x100; }
};

TEST(PlayerComponents, found_or_not_found) {
    struct Row {
        const char* name;
        // Runs after the store is built whole, so that a row spoils one thing and a failure points
        // at the check for it.
        void (*spoil)(Store&, standin::FakeImage&);
        std::uint32_t id;
        bool found;
    };
    // For the id past the row width, 5 * 40 + 41 = 241 is also entry 1 of entity 6's row. The row
    // plants a valid slot 0 there, so a search without the width check would return another
    // entity's component.
    const Row rows[] = {
        {"the player's component", [](Store&, standin::FakeImage&) {}, EQUIPPED_WEAPONS_COMPONENT, true},
        {"no such component (0xFFFF)", [](Store&, standin::FakeImage&) {}, 0x18, false},
        {"an id not below the row width would read the next row",
         [](Store& s, standin::FakeImage&) { s.slots.put<std::uint16_t>(((PLAYER_INDEX + 1) * ROW_WIDTH + 1) * 2, 0); },
         ROW_WIDTH + 1, false},
        {"an unreadable slot is no component, never slot 0",
         [](Store&, standin::FakeImage& image) { image.place<std::uint64_t>(0xABBEED8, 0x10000); }, EQUIPPED_WEAPONS_COMPONENT, false},
        {"not an entity handle",
         [](Store& s, standin::FakeImage&) { s.player.put<std::uint32_t>(0x9C, 0x20000 | PLAYER_INDEX); },
         EQUIPPED_WEAPONS_COMPONENT, false},
        {"no player", [](Store&, standin::FakeImage& image) { image.place<std::uint64_t>(0xAB56E38, 0); },
         EQUIPPED_WEAPONS_COMPONENT, false},
        {"row width 0", [](Store&, standin::FakeImage& image) { image.place<std::uint32_t>(0xABBEECC, 0); },
         EQUIPPED_WEAPONS_COMPONENT, false},
        {"an element size past 0xFFFFF",
         [](Store& s, standin::FakeImage&) { s.arrays.put<std::uint64_t>(EQUIPPED_WEAPONS_COMPONENT * 16 + 8, 0x100000); },
         EQUIPPED_WEAPONS_COMPONENT, false},
    };
    for (const Row& r : rows) {
        RedirectHarness t;
        Store store(*t.h.image);
        r.spoil(store, *t.h.image);
        std::optional<std::uint64_t> found = find_player_component(t.base(), r.id);
        EXPECT_EQ(found.has_value(), r.found) << r.name;
        if (r.found && found) {
            EXPECT_EQ(*found, store.component()) << r.name;
        }
    }
}

// ---- the equip capture ----------------------------------------------------

MX_GAME_ABI void game_equip(std::uint64_t a1, const std::uint64_t* a2, std::uint32_t a3, std::uint64_t a4) {
    g_game_calls.push_back({"equip", {addr(a1), addr(reinterpret_cast<std::uint64_t>(a2)), double(a3), addr(a4)}});
}

using EquipEntry = void MX_GAME_ABI (*)(std::uint64_t, const std::uint64_t*, std::uint32_t, std::uint64_t);

// The equip sites' call, out of line, as the game makes it.
[[gnu::noinline]] void call_equip(std::uint64_t a1, const std::uint64_t* a2, std::uint32_t a3, std::uint64_t a4) {
    reinterpret_cast<EquipEntry>(replacement_address(Replacement::CaptureEquipCall))(a1, a2, a3, a4);
}

TEST(EquipRedirect, captures_only_the_players_own_equip) {
    struct Row {
        const char* name;
        bool players_block;
        // The two words at a2, which a capture copies out. A pair of zeros is accepted only
        // together with the unarmed kind in the descriptor.
        std::uint64_t words[2];
        std::uint32_t descriptor_kind;
        std::uint32_t a3;
        bool equipping_now;
        bool captured;
    };
    const Row rows[] = {
        {"the player's slot block", true, {7, 8}, 0, 0, false, true},
        {"another character's", false, {7, 8}, 0, 0, false, false},
        {"unarmed: the words are 0, the descriptor says so", true, {0, 0}, 0xA2719263, 0, false, true},
        {"zero words without the unarmed descriptor", true, {0, 0}, 0x12345678, 0, false, false},
        {"our own equip call", true, {7, 8}, 0, 0, true, false},
        {"a nonzero third argument", true, {7, 8}, 0, 1, false, false},
    };
    for (const Row& r : rows) {
        RedirectHarness t;
        t.game_function(0x5332F0, &game_equip);
        Store store(*t.h.image);
        GameObject descriptor;
        descriptor.put<std::uint32_t>(0x20, r.descriptor_kind);
        EQUIP_CAPTURE.equipping_now.store(r.equipping_now ? 1 : 0);
        // The component plus 0x10 is the player's own block. Plus 0x20 is still inside the same
        // 0x100-byte element but must be refused, so a check that merely asks whether a1 lies in
        // the element would fail the second row.
        std::uint64_t a1 = store.component() + (r.players_block ? 0x10 : 0x20);
        call_equip(a1, r.words, r.a3, descriptor.address());
        EXPECT_EQ(EQUIP_CAPTURE.captured.load(), r.captured ? 1 : 0) << r.name;
        if (r.captured) {
            EXPECT_EQ(EQUIP_CAPTURE.captured_words[0].load(), r.words[0]) << r.name;
            EXPECT_EQ(EQUIP_CAPTURE.captured_words[1].load(), r.words[1]) << r.name;
        }
        // Captured or not, the call must reach the game exactly once and unchanged. ASSERT stops
        // the test here because the next check indexes the first record.
        ASSERT_EQ(g_game_calls.size(), 1u) << r.name;
        EXPECT_EQ(g_game_calls[0].args, (std::vector<double>{addr(a1), addr(reinterpret_cast<std::uint64_t>(r.words)),
                                                             double(r.a3), addr(descriptor.address())}))
            << r.name << ": the game's equip as called";
    }
}

// ---- the hidden-mapping catch ---------------------------------------------

std::atomic<int> g_lookups{0};
// The fixed result shows whether the redirect hands the lookup's return value back. The counter is
// atomic because one test enters from two threads at once.
MX_GAME_ABI std::uint64_t game_lookup(std::uint64_t, std::uint64_t, const std::uint32_t*) {
    g_lookups.fetch_add(1);
    return 0xABCD;
}

using CallerFn = std::uint64_t MX_GAME_ABI (*)(std::uint64_t slot, const std::uint32_t* id);

// A game caller around a mapping-lookup site, holding the mapping's slot in
// R12 as the game's walks do: push r12; mov r12, rcx; mov r8, rdx; xor ecx,
// ecx; xor edx, edx; sub rsp, 20h; <the site's call>; add rsp, 20h; pop r12; ret.
CallerFn place_caller(standin::FakeImage& image, std::uint32_t site) {
    // RCX and RDX are zeroed so that the slot can reach the catch through R12 alone, while R8
    // carries the id pointer. R12 belongs to the caller and is saved first. After that push and
    // the 0x20 bytes of shadow space, the stack is 16-byte aligned at the call.
    const std::uint8_t enter[] = {0x41, 0x54, 0x49, 0x89, 0xCC, 0x49, 0x89, 0xD0,
                                  0x31, 0xC9, 0x31, 0xD2, 0x48, 0x83, 0xEC, 0x20};
    const std::uint8_t leave[] = {0x48, 0x83, 0xC4, 0x20, 0x41, 0x5C, 0xC3};
    // The bytes must end right at the site, and the 5 bytes of its call stay untouched. For site
    // 0x1D694B the entry is 0x1D693B and the tail starts at 0x1D6950.
    image.place_bytes(site - sizeof enter, enter);
    image.place_bytes(site + 5, leave);
    return reinterpret_cast<CallerFn>(image.base() + site - sizeof enter);
}

// One call of a game caller, out of line: GCC can misplace the stack slot of
// a function pointer across back-to-back ms_abi calls it inlined here.
[[gnu::noinline]] std::uint64_t enter(CallerFn fn, std::uint64_t slot, const std::uint32_t* id) {
    return fn(slot, id);
}

struct Walk {
    CallerFn fn = nullptr;
    std::uint64_t operator()(std::uint64_t slot, const std::uint32_t* id) const { return enter(fn, slot, id); }
};

// Three callers share one lookup: the wheel and focus walks, whose mappings are recorded, and an
// unrelated site, whose mappings are not. The global count restarts at 0 for each test.
struct Catch : RedirectHarness {
    Walk wheel, focus, other;
    Catch() {
        game_function(0x5091FF0, &game_lookup);
        g_lookups = 0;
        wheel.fn = place_caller(*h.image, 0x1D694B);
        focus.fn = place_caller(*h.image, 0x1D688A);
        other.fn = place_caller(*h.image, 0xEEB022);
    }
    static std::set<std::uint64_t> recorded() {
        // A zero entry is an empty one. The set loses order, so a test that cares about position
        // reads the slots directly.
        std::set<std::uint64_t> out;
        for (const auto& slot : HIDDEN_MAPPINGS.slots)
            if (slot.load() != 0) out.insert(slot.load());
        return out;
    }
};

// A mapping object and the game's slot that points at it.
struct Mapping {
    GameObject object;
    std::uint64_t slot = 0;
    Mapping() { slot = object.address(); }
    const std::uint64_t* slot_pointer() const { return &slot; }
    // R12 carries the address of the slot, not of the object, so the catch has to read through it
    // once to get the address that it records.
    std::uint64_t r12() const { return reinterpret_cast<std::uint64_t>(&slot); }
};

TEST(MappingCatch, only_the_seven_ids_from_the_two_walks) {
    struct Row {
        std::uint32_t id;
        int site;  // 0 wheel walk, 1 focus walk, 2 another lookup
        bool recorded;
    };
    // The first seven rows cover each accepted id from one of the two walks. The next two are
    // refused for their id, and the last for its site, although its id is an accepted one.
    const Row rows[] = {
        {0x3000, 0, true}, {0x3001, 1, true}, {0x3002, 0, true}, {0x3003, 1, true}, {0x3008, 0, true},
        {0x300A, 1, true}, {0x300D, 0, true}, {0x3004, 0, false}, {0x300B, 1, false}, {0x3000, 2, false},
    };
    for (const Row& r : rows) {
        Catch t;
        Mapping m;
        Walk caller = r.site == 0 ? t.wheel : r.site == 1 ? t.focus : t.other;
        EXPECT_EQ(caller(m.r12(), &r.id), 0xABCDu) << "the lookup's result passes";
        EXPECT_EQ(g_lookups.load(), 1);
        EXPECT_EQ(Catch::recorded(), r.recorded ? std::set<std::uint64_t>{m.slot} : std::set<std::uint64_t>{})
            << std::hex << r.id << " site " << r.site;
    }
}

TEST(MappingCatch, stands_aside_for_a_null_id_catch_off_or_implausible_pointers) {
    Catch t;
    Mapping m;
    const std::uint32_t id = 0x3000;
    EXPECT_EQ(t.wheel(m.r12(), nullptr), 0xABCDu);
    HIDDEN_MAPPINGS.catch_off.store(1);
    t.wheel(m.r12(), &id);
    HIDDEN_MAPPINGS.catch_off.store(0);
    t.wheel(m.r12() + 4, &id);  // a misaligned slot pointer
    std::uint64_t bad_slot = 0x10000;  // a slot that holds an implausible mapping
    t.wheel(reinterpret_cast<std::uint64_t>(&bad_slot), &id);
    // All four calls still reach the lookup: a catch that declines must not swallow the game's
    // call.
    EXPECT_EQ(g_lookups.load(), 4);
    EXPECT_TRUE(Catch::recorded().empty());
}

TEST(MappingCatch, the_257th_mapping_is_dropped_and_none_is_recorded_twice) {
    Catch t;
    std::vector<std::unique_ptr<Mapping>> mappings;
    // Held by pointer so that no Mapping moves as the vector grows; its slot was filled from the
    // object's address at construction.
    for (int i = 0; i < 257; ++i) mappings.push_back(std::make_unique<Mapping>());
    const std::uint32_t id = 0x3001;
    for (auto& m : mappings) t.focus(m->r12(), &id);
    t.focus(mappings[0]->r12(), &id);
    std::set<std::uint64_t> recorded = Catch::recorded();
    EXPECT_EQ(recorded.size(), 256u);
    EXPECT_EQ(recorded.count(mappings[256]->slot), 0u);
    EXPECT_EQ(HIDDEN_MAPPINGS.slots[1].load(), mappings[1]->slot) << "in order";
}

TEST(MappingCatch, threads_entering_different_sites_each_record_their_own_mapping) {
    Catch t;
    Mapping wheel_mapping, other_mapping;
    const std::uint32_t id = 0x3000;
    std::atomic<bool> go{false};
    std::thread other([&] {
        while (!go.load()) {
        }
        // The id is one the catch accepts, so only the site keeps this mapping out. A mix-up
        // between the two entries would leave its address in the record.
        for (int i = 0; i < 20'000; ++i) t.other(other_mapping.r12(), &id);
    });
    go.store(true);
    for (int i = 0; i < 20'000; ++i) t.wheel(wheel_mapping.r12(), &id);
    other.join();
    EXPECT_EQ(Catch::recorded(), std::set<std::uint64_t>{wheel_mapping.slot})
        << "the other walk's mapping never reaches the wheel walk's record";
}

// ---- the native host's mouse keys -----------------------------------------

std::vector<std::uint32_t> g_keys_passed;
// The key code sits in bits 8 to 15 of the event's first word. Returning 0x77 tells a passed-on
// key from a swallowed one, which yields 0.
MX_GAME_ABI std::uint64_t saved_subscriber(std::uint64_t, std::uint64_t event) {
    std::uint32_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(event), 4);
    g_keys_passed.push_back((word >> 8) & 0xFF);
    return 0x77;
}

TEST(HostMouseKeys, f13_to_f19_never_reach_the_keyboard_device) {
    RedirectHarness t;
    // The replacement forwards to the subscriber it was aimed at, so this must come before the
    // first event.
    aim_replacement_at(Replacement::SwallowHostMouseKeys, reinterpret_cast<std::uint64_t>(&saved_subscriber));
    g_keys_passed.clear();
    using Subscriber = std::uint64_t MX_GAME_ABI (*)(std::uint64_t, std::uint64_t);
    auto subscriber = reinterpret_cast<Subscriber>(replacement_address(Replacement::SwallowHostMouseKeys));
    // 0x7C, 0x7F and 0x82 lie in the swallowed range, ends included; 0x7B and 0x83 sit just
    // outside it. Key 0x7C makes the word 0x7C01, and shifting right by 8 gives 0x7C back.
    for (std::uint32_t key : {0x7Bu, 0x7Cu, 0x7Fu, 0x82u, 0x83u, 0x41u}) {
        std::uint32_t event[4] = {key << 8 | 0x01, 0, 0, 0};
        std::uint64_t result = subscriber(0x1000, reinterpret_cast<std::uint64_t>(event));
        EXPECT_EQ(result, key >= 0x7C && key <= 0x82 ? 0u : 0x77u) << std::hex << key;
    }
    EXPECT_EQ(g_keys_passed, (std::vector<std::uint32_t>{0x7B, 0x83, 0x41})) << "F12 and the others go on";
}

}  // namespace
}  // namespace mx::controls
