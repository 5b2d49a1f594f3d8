/*
 * Checks how the player's situation is turned into a state name such as "foot", "menu" or
 * "passenger", and then the key cap table and the token cache. A fake game image holds a player
 * pointer and three placed functions, which answer from a World that each case fills before asking
 * for the state. Those functions are plain and reach the World through one global pointer, so it
 * must be set before a lookup and is cleared after the test. The last two tests need no image and
 * work on a bare KeycapState.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>

#include "host/game/game_image.h"
#include "host/win/win_cells.h"
#include "runtime/keycaps/state.h"
#include "runtime/tests/keycap_fixture.h"
#include "standin/host/fake_image.h"
#include "standin/host/fake_reads.h"

namespace mx::keycaps {
namespace {

using standin::FakeImage;
using testing::state_from;

// The supported build's player lookups as the fake game answers them.
constexpr std::uint32_t PLAYER_POINTER_RVA = 0xAB56E38;
constexpr std::uint32_t PLAYER_CHECK_RVA = 0x50718B0;
constexpr std::uint32_t PLAYER_IN_WORLD_RVA = 0xAB778D0;
constexpr std::uint32_t VEHICLE_OF_RVA = 0x4DD7510;
constexpr std::uint32_t DRIVER_OF_RVA = 0x4EB3750;

// A game entity: its id at +0x9C and, for a vehicle, its kind byte at +0xFA.
struct alignas(16) Entity {
    std::uint8_t bytes[0x100] = {};
    void set_id(std::uint32_t id) { std::memcpy(bytes + 0x9C, &id, 4); }
    void set_kind(std::uint8_t kind) { bytes[0xFA] = kind; }
    std::uint64_t address() const { return reinterpret_cast<std::uint64_t>(bytes); }
};

// What the test's game functions answer.
struct World {
    std::uint64_t image = 0;
    bool in_world = true;
    std::uint64_t vehicle = 0;  // for the player's id
    std::uint64_t driver = 0;   // for the vehicle's id
    std::uint64_t player_arg = 0;
    std::uint32_t one_arg = 0;
};
// The placed functions are bare addresses called by the code under test and cannot capture the
// fixture, so they find its World here. It is null outside a test.
World* g_world = nullptr;

// The answer is an address, not a flag: in the world it is the image base plus
// PLAYER_IN_WORLD_RVA, otherwise a different address inside the image. A caller that tested for
// non-zero would take both as yes. The ms_abi attribute makes the arguments arrive in the
// registers of the Windows convention; without it a Linux build would read them from others.
std::uint64_t __attribute__((ms_abi)) player_check(std::uint64_t player, std::uint32_t one) {
    g_world->player_arg = player;
    g_world->one_arg = one;
    return g_world->in_world ? g_world->image + PLAYER_IN_WORLD_RVA : g_world->image + 8;
}
// The ids match those that SetUp gives the entities: 7 for the player, 9 for the vehicle. A lookup
// with another id gets 0, the same answer as having no vehicle, so a wrong id shows up as "foot"
// in the vehicle cases.
std::uint64_t __attribute__((ms_abi)) vehicle_of(std::uint32_t id) { return id == 7 ? g_world->vehicle : 0; }
std::uint64_t __attribute__((ms_abi)) driver_of(std::uint32_t id) { return id == 9 ? g_world->driver : 0; }

struct KeycapStateOfPlayer : testing::KeycapTest {
    std::optional<FakeImage> game = FakeImage::map();
    World world;
    Entity player, vehicle, other;

    void SetUp() override {
        KeycapTest::SetUp();
        ASSERT_TRUE(game);
        world.image = game->base();
        g_world = &world;
        // The fake functions add RVAs to the same base that is published here, so the World's
        // image and GAME_IMAGE have to agree.
        GAME_IMAGE.store(game->base());
        standin::bind_fake_reads(standin::FakeRead::KernelCopy);
        game->place_function(PLAYER_CHECK_RVA, &player_check);
        game->place_function(VEHICLE_OF_RVA, &vehicle_of);
        game->place_function(DRIVER_OF_RVA, &driver_of);
        player.set_id(7);
        vehicle.set_id(9);
    }
    // Runs even when the assertion in SetUp fails. The image and the World pointer are withdrawn
    // before the base fixture is torn down, so a later test does not see this one's addresses.
    void TearDown() override {
        GAME_IMAGE.store(0);
        g_world = nullptr;
        KeycapTest::TearDown();
    }
};

// The rows follow the order of the decisions: no player or an unexpected check answer gives
// "menu", no vehicle gives "foot", a driver other than the player gives "passenger" even when the
// kind is mapped, and just then does the kind byte count. With kind.9 = boat a driver gets "boat";
// with raft, Boat or no entry for 9 the result is the plain "vehicle", so mapped names are
// case-sensitive.
TEST_F(KeycapStateOfPlayer, follows_the_player_into_menus_vehicles_and_the_passenger_seat) {
    struct Case {
        const char* name;
        const char* ini;
        bool player_set;
        bool in_world;
        bool in_vehicle;
        bool player_drives;
        std::uint8_t kind;
        std::string_view expected;
    } cases[] = {
        {"no_player", "", false, true, false, false, 0, "menu"},
        {"the_check_gives_another_answer", "", true, false, false, false, 0, "menu"},
        {"no_vehicle", "", true, true, false, false, 0, "foot"},
        {"another_driver", "[options]\nkind.9 = boat\n", true, true, true, false, 9, "passenger"},
        {"kind_mapped_to_boat", "[options]\nkind.9 = boat\n", true, true, true, true, 9, "boat"},
        {"kind_mapped_to_another_section", "[options]\nkind.9 = raft\n", true, true, true, true, 9, "vehicle"},
        {"kind_mapped_to_a_kind_in_other_case", "[options]\nkind.9 = Boat\n", true, true, true, true, 9, "vehicle"},
        {"kind_not_mapped", "[options]\nkind.0 = car\n", true, true, true, true, 9, "vehicle"},
        {"the_first_mapping_of_a_kind_counts", "[options]\nkind.1 = plane\nkind.9 = heli\n", true, true, true, true,
         9, "heli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game->place<std::uint64_t>(PLAYER_POINTER_RVA, c.player_set ? player.address() : 0);
        world.in_world = c.in_world;
        world.vehicle = c.in_vehicle ? vehicle.address() : 0;
        // The other entity stands for somebody else at the wheel: a non-zero driver whose address
        // differs from the player's.
        world.driver = c.player_drives ? player.address() : other.address();
        vehicle.set_kind(c.kind);
        const KeycapState state = state_from(c.ini);
        const std::string_view answer = current_keycap_state(state);
        EXPECT_EQ(answer, c.expected);
        // Without a player the check need not run, and its recorded arguments could be left from
        // an earlier row, so they are compared for rows with a player.
        if (c.player_set) {
            EXPECT_EQ(world.player_arg, player.address());
            EXPECT_EQ(world.one_arg, 1u);
        }
    }
}

TEST_F(KeycapStateOfPlayer, a_player_that_cannot_be_read_is_in_a_menu_and_never_handed_to_the_check) {
    const long page = sysconf(_SC_PAGESIZE);
    void* no_access = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(no_access, MAP_FAILED);
    // The first address is mapped without access; the second is 16 bytes below 2^47, at the very
    // top of the lower address half. Both are non-null and 16-byte aligned, so a null or alignment
    // test would not stop them.
    for (std::uint64_t player : {reinterpret_cast<std::uint64_t>(no_access), std::uint64_t{0x7FFFFFFFFFF0}}) {
        game->place<std::uint64_t>(PLAYER_POINTER_RVA, player);
        // Zeroed before each call, so that a value still at 0 afterwards proves the check was not
        // called with this pointer.
        world.player_arg = 0;
        EXPECT_EQ(current_keycap_state(state_from("")), "menu") << std::hex << player;
        EXPECT_EQ(world.player_arg, 0u) << std::hex << player;
    }
    munmap(no_access, page);
}

TEST_F(KeycapStateOfPlayer, without_a_claimed_image_the_player_is_in_a_menu) {
    GAME_IMAGE.store(0);
    EXPECT_EQ(current_keycap_state(state_from("")), "menu");
}

// An icon number is 1000 plus the key's place in the table: 'D' is at index 3 and gives 1003, 'Z'
// at 25 gives 1025, and the last of the 104 places gives 1103. Moving an entry would therefore
// change the picture shown for it.
TEST(KeyCaps, are_104_distinct_keys_in_library_order) {
    const auto caps = make_key_caps();
    std::set<config::KeyCode> distinct(caps.begin(), caps.end());
    EXPECT_EQ(distinct.size(), KEYCAP_COUNT);
    // Zero is no key. An unfilled table slot would hold it, and a lookup of key 0 would then find
    // a cap.
    EXPECT_EQ(distinct.count(0), 0u);
    KeycapState state;
    state.key_caps = caps;
    struct Case {
        config::KeyCode key;
        std::uint32_t icon;
    } cases[] = {{'Z', 1025}, {'S', 1018}, {'Q', 1016}, {'D', 1003}, {0x26, 1067}, {0x28, 1068},
                 {0x25, 1069}, {0x27, 1070}, {0x01, 1097}, {0x101, 1103}};
    for (const Case& c : cases) {
        const TokenResolution r = keycap_of(state, c.key);
        EXPECT_TRUE(r.found) << c.key;
        EXPECT_EQ(r.icon, c.icon) << c.key;
    }
    EXPECT_FALSE(keycap_of(state, 0x7C).found);  // F13 has no key cap
    EXPECT_FALSE(keycap_of(state, 0).found);
}

TEST(KeycapTokenCache, clear_leaves_an_empty_map_that_takes_new_entries) {
    KeycapState state;
    state.token_cache.insert_or_assign(TokenCacheKey{String("JUMP"), STATE_FOOT}, TokenResolution{true, 1001});
    // A result that found nothing is stored as well, and the same action under another state is a
    // separate entry.
    state.token_cache.insert_or_assign(TokenCacheKey{String("JUMP"), STATE_MENU}, TokenResolution{});
    ASSERT_NE(state.token_cache.find_by(TokenCacheProbe{"JUMP", STATE_FOOT}), nullptr);
    EXPECT_EQ(state.token_cache.find_by(TokenCacheProbe{"JUMP", STATE_FOOT})->icon, 1001u);
    EXPECT_EQ(state.token_cache.find_by(TokenCacheProbe{"JUMP", "car"}), nullptr);
    clear_token_cache(state);
    EXPECT_TRUE(state.token_cache.empty());
    // Inserting after the clear shows that the map is still usable, not just empty.
    state.token_cache.insert_or_assign(TokenCacheKey{String("DUCK"), STATE_FOOT}, TokenResolution{true, 1002});
    EXPECT_EQ(state.token_cache.size(), 1u);
}

}  // namespace
}  // namespace mx::keycaps
