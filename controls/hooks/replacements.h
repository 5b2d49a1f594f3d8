#pragma once
// The functions the redirected game sites lead to. Each replacement not yet
// given its work is the "nothing to say" form: a tail jump to the stock
// function through a word that holds it, so registers and stack reach the
// game untouched. The word is set from the game base before any site of the
// replacement is written (a redirect is live as soon as its site is).

#include <cstdint>

namespace mx::controls {

enum class Replacement : unsigned {
    ActionValueStub,
    ActionValueBStub,
    ActionValueCStub,
    PressedBit,
    PadButton,
    LeftTrigger,
    RightTrigger,
    FirstStick,
    SecondStick,
    InputUpdate,
    CatchHiddenMappingStub,
    SteerWorldMapStub,
    MapCursor,
    CaptureEquipCall,
    RunMenuHover,
    RememberUiSystem,
    Look,
    HoldVehicleCamera,
    SwallowHostMouseKeys,
};
inline constexpr unsigned REPLACEMENT_COUNT = 19;

// The stock function (RVA) each replacement ends in.
inline constexpr std::uint32_t REPLACEMENT_STOCK[REPLACEMENT_COUNT] = {
    0x4DB8680, 0x4DB8680, 0x4DB8680,                       // action-value read
    0x7CCB90,                                              // pressed bit
    0x439EEB0, 0x439EEF0, 0x439EEF0, 0x1FEC90, 0x20CD2B0,  // pad reader
    0x41CB8E0,                                             // input update
    0x5091FF0,                                             // mapping lookup
    0x2324020, 0x23246D0,                                  // world map camera, map cursor
    0x5332F0,                                              // equip
    0xCAB350,                                              // UI frame job
    0x583F9B0,                                             // the UI system's own message handler
    0xE4E3D0,                                              // look
    0xB69900,                                              // vehicle camera auto-center
    0,  // the keyboard subscriber that held the slot: a saved address, not an RVA
};

// The replacement's address in the runtime.
std::uint64_t replacement_address(Replacement r);

// Points the replacement's tail jump at image + its stock RVA.
void aim_replacement(Replacement r, std::uint64_t image);

// Points the replacement at a saved address instead (the keyboard
// subscriber the slot held before it was written).
void aim_replacement_at(Replacement r, std::uint64_t address);

// Where the replacement's tail jump currently leads (0: not aimed yet).
std::uint64_t replacement_target(Replacement r);

// Every tail jump back to not aimed (tests only).
void reset_replacements_for_test();

}  // namespace mx::controls
