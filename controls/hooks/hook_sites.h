/*
 * Keeps the addresses the hook groups patch as compile-time constants. The installer joins each
 * site with a replacement address and its stock function to form a HookSite. Sites that share a
 * stock function are plain arrays beside one stock constant, while single sites carry theirs in a
 * SiteRow. All values are offsets, so the image base must be added before use.
 */
#pragma once
// The game's call and jump sites the controls redirect, group by group, as
// RVAs of the supported build, with the stock function each reaches.

#include <cstdint>
#include <span>

#include "base/vec.h"
#include "host/patching.h"

namespace mx::controls {

struct SiteRow {
    std::uint32_t site;
    std::uint32_t stock;
};

inline constexpr std::uint32_t ACTION_VALUE_STOCK = 0x4DB8680;
inline constexpr SiteRow ACTION_VALUE_MAIN_SITE = {0x4DB8656, ACTION_VALUE_STOCK};
inline constexpr SiteRow ACTION_VALUE_C_SITE = {0x501BD26, ACTION_VALUE_STOCK};
// Kept apart from the main and C sites because these five go to a stub of their own.
inline constexpr std::uint32_t ACTION_VALUE_B_SITES[] = {0x4B7E1E, 0xB60186, 0xB60298, 0xBE9C60, 0x43A2526};

inline constexpr std::uint32_t PRESSED_BIT_STOCK = 0x7CCB90;
inline constexpr std::uint32_t PRESSED_BIT_CALL_SITES[] = {
    0x42D83C,  0x42D967,  0x42D9C1,  0x42DA48,  0x42DAB0,  0x6AC790,  0x7CCB76,  0x880687,  0x88077F,  0x94F143,
    0x97C28B,  0xA25296,  0xBC11A5,  0xBC4EFB,  0xCDC8C9,  0x15956A5, 0x15956DD, 0x18A80BE, 0x18A80FA, 0x18A91F1,
    0x2040C03, 0x2042A1A, 0x2042C24, 0x2042CF5, 0x2EAE375, 0x2FE0F66, 0x3051B7E, 0x3051BBB, 0x3051ECF, 0x3051F07,
    0x36AC160, 0x36B62B8, 0x36C3343, 0x382246F, 0x430D6A6, 0x46531C5, 0x46642D3, 0x4756414, 0x4756450, 0x4FA545A,
};
// These reach PRESSED_BIT_STOCK by a jump, so they must stay out of the call list.
inline constexpr std::uint32_t PRESSED_BIT_JUMP_SITES[] = {0x223DA40, 0x4ACD9D5};

// Their shared stock function, 0x439EEB0, is written in list_pad_hook_sites and not here.
inline constexpr std::uint32_t PAD_BUTTON_SITES[] = {0x7A4339, 0x7A4350, 0x7A4364, 0x7A4378, 0x7A438C,
                                                     0x7A43A0, 0x7A43B4, 0x7A43CB, 0x7A43E2, 0x7A43F6,
                                                     0x7A440A, 0x7A4421, 0x7A4438, 0x7A444E};
// Same stock function as the right trigger, hence two rows and two replacements.
inline constexpr SiteRow LEFT_TRIGGER_SITE = {0x7A4494, 0x439EEF0};
inline constexpr SiteRow RIGHT_TRIGGER_SITE = {0x7A44DD, 0x439EEF0};
inline constexpr SiteRow FIRST_STICK_SITE = {0x7A4671, 0x1FEC90};
inline constexpr SiteRow SECOND_STICK_SITE = {0x7A4689, 0x20CD2B0};

inline constexpr SiteRow INPUT_UPDATE_SITE = {0x223303A, 0x41CB8E0};

inline constexpr std::uint32_t MAPPING_LOOKUP_STOCK = 0x5091FF0;
inline constexpr std::uint32_t MAPPING_LOOKUP_SITES[] = {0x1D688A,  0x1D694B,  0xEEB022,  0xEEB14C,
                                                         0xEEB209,  0x10E6C5A, 0x1B7ED1F, 0x41CBBFA,
                                                         0x41CBD28, 0x41CC9D5, 0x41CCA84, 0x54CF830};

inline constexpr SiteRow MAP_CAMERA_SITE = {0x2322EC3, 0x2324020};
inline constexpr SiteRow MAP_CURSOR_SITE = {0x2323392, 0x23246D0};

inline constexpr std::uint32_t EQUIP_STOCK = 0x5332F0;
inline constexpr std::uint32_t EQUIP_SITES[] = {0x532BBD, 0xA4AB54, 0x1463C01};

// Also listed in UI_FUNCTIONS, so its code is checked before these sites are hooked.
inline constexpr std::uint32_t UI_FRAME_JOB_STOCK = 0xCAB350;
inline constexpr std::uint32_t UI_FRAME_JOB_SITES[] = {0xCAB155, 0x22B32D9};

// The bypass page copies this function's first 18 bytes and rejoins it at 0xE4E3E2.
inline constexpr std::uint32_t LOOK_STOCK = 0xE4E3D0;
inline constexpr std::uint32_t LOOK_SITES[] = {0x3220CD3, 0x420A142};

// The stock address is repeated as AUTO_CENTER in the installer, which checks the code there
// first.
inline constexpr SiteRow AUTO_CENTER_SITE = {0x7C5EE1, 0xB69900};

// The pad reader's 18 call sites: 14 button writes, the two trigger calls,
// the two stick calls, in that order.
Vec<HookSite> list_pad_hook_sites();

}  // namespace mx::controls
