// Attaching the game's keyboard device to the player's mapper over the fake
// device and mapper: the first attach, a re-attach after the game took it
// off, a device not registered yet, and on the native host the key filter
// put in front of the player's keyboard handler (or the reason why not).

#include "controls/native/keyboard_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/hooks/host_key_filter.h"
#include "controls/hooks/replacements.h"
#include "controls/native/native_bindings.h"
#include "controls/native/native_keys.h"
#include "controls/tests/fake_keyboard_device.h"
#include "controls/tests/values_fixture.h"
#include "host/native/native_host.h"

namespace mx::controls {
namespace {

using Lines = std::vector<std::string>;
using testing::FakeKeyboardDevice;
using testing::ValuesFixture;

// The fake keyboard reports id 5 unless a test changes its index, so this line fits an untouched
// device's first attach.
const std::string ATTACHED = "KEYBIND keyboard device id 5 attached to the player's mapper";
// Expected only on the native host, and ahead of the attach line: the filter is decided on before
// the device goes to the mapper.
const std::string KEPT = "KEYBIND the host's mouse keys (F13-F19) are kept from the game";

// A plain native key; the keyboard is attached as the slow step does it:
// the native keys collected, the attach, the host key filter's install.
struct KeyboardDevice : ::testing::Test, ValuesFixture {
    // Built over the fixture's image, which exists by then because base classes are constructed
    // before members.
    FakeKeyboardDevice device{*h.image};
    // Result of the latest attach(): true after a first attach or a re-attach, false when the
    // device was on the mapper already.
    bool changed = false;

    explicit KeyboardDevice(const std::string& ini = "[native]\nF = ENTER\n") : ValuesFixture(ini) {}
    // Replacement targets are looked up by enum value alone, so they outlive the fixture. Without
    // the reset, a target set by a native host test would still be there for a test that expects
    // 0.
    void TearDown() override { reset_replacements_for_test(); }
    std::uint64_t base() const { return h.image->base(); }
    void attach() {
        // Has to come first: the attach goes ahead only if a plain native key was collected.
        collect_native_keys(*state, *state, *state, state->run_log);
        const KeyboardAttach attached =
            attach_keyboard_device(SlowStep{.game_base = base()}, *state, *state, *state, state->run_log);
        // Called on every attach with whatever list and handler the attach returned, so it must
        // also cope with a step that found nothing to install.
        install_host_key_filter(attached.filter_list, attached.filter_handler);
        changed = attached.attached;
    }
    // Returns the log lines of this step alone. They are copied out before the buffer is cleared,
    // so an empty result means that the step was silent.
    Lines step() {
        attach();
        Lines l = lines();
        state->run_log.buffer.clear();
        return l;
    }
};

// Only axis halves: they need no keyboard device.
struct AxisHalvesOnly : KeyboardDevice {
    // Both keys drive halves of one axis, which leaves no plain native key in the bindings.
    AxisHalvesOnly() : KeyboardDevice("[native]\nW = MOVE_UD-\nS = MOVE_UD+\n") {}
};

TEST_F(KeyboardDevice, attaches_once_and_again_after_the_game_took_it_off) {
    EXPECT_EQ(step(), Lines{ATTACHED});
    EXPECT_TRUE(changed);
    // The device is looked up by its address in the game image, once for this step.
    EXPECT_EQ(device.index_asked, std::vector<std::uint64_t>{base() + KEYBOARD_DEVICE_RVA});
    EXPECT_EQ(device.attached, std::vector<std::uint32_t>{5});
    EXPECT_EQ(state->keyboard_device_index, 5);

    EXPECT_EQ(step(), Lines{});  // on the mapper already
    EXPECT_FALSE(changed);
    EXPECT_EQ(device.attached.size(), 1u);

    device.detach(0);
    // The wording differs from the first attach because the state remembers that the keyboard was
    // attached once.
    EXPECT_EQ(step(), Lines{"KEYBIND keyboard device id 5 attached again (the game had taken it off the player's "
                            "mapper)"});
    EXPECT_TRUE(changed);
    EXPECT_EQ(device.attached.size(), 2u);
}

TEST_F(KeyboardDevice, a_device_not_registered_gives_one_line_for_the_life_of_the_controls) {
    device.index = 0xFF;
    EXPECT_EQ(step(), Lines{"KEYBIND keyboard device id 255: not registered yet, not attached (tried again each "
                            "frame)"});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(step(), Lines{});
    // 32 is refused just like 255, but silently, since the one line has been spent.
    device.index = 32;
    EXPECT_EQ(step(), Lines{});
    EXPECT_TRUE(device.attached.empty());
    EXPECT_EQ(state->keyboard_device_index, NO_KEYBOARD_DEVICE);

    // The refusals stopped only the logging; each step still asks for the index, so a valid id is
    // picked up at once.
    device.index = 5;  // registered at last
    EXPECT_EQ(step(), Lines{ATTACHED});
}

TEST_F(AxisHalvesOnly, without_plain_native_keys_the_device_is_left_alone) {
    EXPECT_EQ(step(), Lines{});
    // The check for plain keys comes before the lookup, so not even the index is asked for.
    EXPECT_TRUE(device.index_asked.empty());
    EXPECT_TRUE(device.attached.empty());
}

TEST_F(KeyboardDevice, on_windows_the_host_key_filter_is_never_installed) {
    const std::uint64_t handler = device.subscribers[1];
    EXPECT_EQ(step(), Lines{ATTACHED});
    // Forces a second attach, so that the re-attach path is shown to leave the handler alone too.
    device.detach(0);
    step();
    EXPECT_EQ(device.subscribers[1], handler);
    EXPECT_EQ(replacement_target(Replacement::SwallowHostMouseKeys), 0u);
}

using SubscriberFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t device, const GameKeyEvent* event);

TEST_F(KeyboardDevice, on_the_native_host_the_filter_is_installed_once_and_drops_the_host_mouse_keys) {
    NATIVE_HOST.active.store(1);
    EXPECT_EQ(step(), (Lines{KEPT, ATTACHED}));
    EXPECT_EQ(device.subscribers[1], replacement_address(Replacement::SwallowHostMouseKeys));
    EXPECT_EQ(replacement_target(Replacement::SwallowHostMouseKeys), base() + PLAYER_KEYBOARD_HANDLER_RVA);

    // Calls whatever the slot holds the way the game would, with the Microsoft calling convention
    // and the first entry as the object.
    auto through_slot = reinterpret_cast<SubscriberFn>(device.subscribers[1]);
    // The code carries the key above the low byte and the device id in it: F13 on device 5 is
    // 0x7C05, F12 is 0x7B05.
    const GameKeyEvent f13{0x7Cu << 8 | 5, KEY_EVENT_DOWN, 0, 1.0f}, f12{0x7Bu << 8 | 5, KEY_EVENT_DOWN, 0, 1.0f};
    through_slot(device.subscribers[0], &f13);
    EXPECT_TRUE(mapper.key_events.empty());
    through_slot(device.subscribers[0], &f12);
    ASSERT_EQ(mapper.key_events.size(), 1u);
    // The filter passes its first argument on unchanged, so the handler still receives the
    // player's mapper.
    EXPECT_EQ(mapper.key_events[0].keyboard, base() + PLAYER_MAPPER_RVA);
    EXPECT_EQ(mapper.key_events[0].event.code, f12.code);

    // Put back by hand: a re-attach does not try again.
    device.subscribers[1] = base() + PLAYER_KEYBOARD_HANDLER_RVA;
    device.detach(0);
    // The single line is the re-attach; neither the kept line nor a warning is repeated.
    EXPECT_EQ(step().size(), 1u);
    EXPECT_EQ(device.subscribers[1], base() + PLAYER_KEYBOARD_HANDLER_RVA);
}

TEST_F(KeyboardDevice, a_subscriber_list_not_as_expected_leaves_the_keys_with_a_warning_once) {
    struct Case {
        const char* what;
        void (*spoil)(FakeKeyboardDevice&, std::uint64_t base);
        const char* reason;
    } cases[] = {
        {"no list", [](FakeKeyboardDevice& d, std::uint64_t) { d.set_subscriber_list(0); },
         "the keyboard has no subscriber"},
        {"list misaligned",
         [](FakeKeyboardDevice& d, std::uint64_t) {
             // Four bytes past an array of 64-bit entries: not null, but off the 8-byte alignment
             // the list must have.
             d.set_subscriber_list(reinterpret_cast<std::uintptr_t>(d.subscribers) + 4);
         },
         "the keyboard has no subscriber"},
        {"list beyond user space", [](FakeKeyboardDevice& d, std::uint64_t) { d.set_subscriber_list(1ull << 47); },
         "the keyboard has no subscriber"},
        {"another first subscriber", [](FakeKeyboardDevice& d, std::uint64_t b) { d.subscribers[0] = b + 8; },
         "the keyboard's first subscriber isn't the player's controls"},
        {"another handler", [](FakeKeyboardDevice& d, std::uint64_t b) { d.subscribers[1] = b + 8; },
         "the keyboard's first subscriber isn't the player's controls"},
    };
    NATIVE_HOST.active.store(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeKeyboardDevice fresh{*h.image};
        c.spoil(fresh, base());
        // Taken after the spoiling, because one case changes this very entry.
        const std::uint64_t handler = fresh.subscribers[1];
        // The cases share one state. Clearing both fields makes each a first attach; otherwise the
        // second case would log a re-attach and no warning.
        state->keyboard_attached_once = 0;
        state->keyboard_device_index = NO_KEYBOARD_DEVICE;
        attach();
        // A bad list costs only the filter: the keyboard is attached all the same, after the
        // warning.
        EXPECT_EQ(lines(), (Lines{std::string("KEYBIND WARNING: the host's mouse keys (F13-F19) reach the game (") +
                                      c.reason + ")",
                                  ATTACHED}));
        state->run_log.buffer.clear();
        EXPECT_EQ(fresh.subscribers[1], handler);
        EXPECT_EQ(replacement_target(Replacement::SwallowHostMouseKeys), 0u);

        // Takes the device off and repairs the list, so the next attach meets a valid one. The
        // handler must still stay in place, since the filter is decided on at the first attach
        // only.
        fresh.detach(0);
        fresh.set_subscriber_list(reinterpret_cast<std::uintptr_t>(fresh.subscribers));
        fresh.subscribers[0] = base() + PLAYER_MAPPER_RVA;
        fresh.subscribers[1] = base() + PLAYER_KEYBOARD_HANDLER_RVA;
        attach();  // never tried again
        EXPECT_EQ(lines().size(), 1u);
        state->run_log.buffer.clear();
        EXPECT_EQ(fresh.subscribers[1], base() + PLAYER_KEYBOARD_HANDLER_RVA);
    }
}

}  // namespace
}  // namespace mx::controls
