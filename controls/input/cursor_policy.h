#pragma once
// The cursor policy of the game window's thread: the Windows cursor hidden
// and held still while the mouse drives the game, shown (and confined with
// confine_cursor) in menus that want it, and given back untouched when the
// user leaves the game or works with the window frame. The host programs
// that run the game pin the cursor themselves, so the controls record the
// clip they set and tell it from somebody else's.
//
// Who runs it: game_window_proc (controls/input/window_procedure.cpp), on the
// messages policy_due lets through (each one that can change what the
// policy reads: WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS,
// WM_MOUSEACTIVATE, WM_NCLBUTTONDOWN, WM_MOVE, WM_SIZE, WM_WINDOWPOSCHANGED,
// WM_SHOWWINDOW, WM_DISPLAYCHANGE, WM_DPICHANGED, WM_CAPTURECHANGED,
// WM_ENTERMENULOOP, WM_EXITMENULOOP, WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE; any
// while a click on the frame waits for its release; any other message,
// WM_SETCURSOR among them, once the last run is POLICY_AGAIN_AFTER_MS old),
// on raw input that reaches the game's window, and on the
// APPLY_CURSOR_POLICY message the mouse routing posts
// (request_cursor_policy, controls/mouse/mouse_routing.cpp: a changed wish,
// and every 250 ms a hidden cursor that shows or left its pin, or a pin
// under the menu's arrow).

#include <cstdint>
#include <optional>

#include "base/spin_lock.h"
#include "host/win/win_cells.h"

namespace mx::controls {

// What recorded_clip holds.
enum : std::uint32_t { CLIP_UNREADABLE = 0, CLIP_READ = 1, CLIP_NOTHING = 2 };

struct RecordedClip {
    std::uint32_t tag = CLIP_NOTHING;
    win::Rect rect{};
};

// Every field is read and changed only under clip_lock, which is never held
// across a Windows call.
struct ClipState {
    std::uint64_t next_reapply_ms = 0;  // an own clip that still looks right waits until then
    win::Rect own_rect{};               // the last clip the controls asked for
    RecordedClip recorded_clip;         // the clip read back right after that change
    std::uint8_t foreign_pin_seen = 0;  // somebody else (the host) pinned the cursor
    SpinLock clip_lock;
};

extern constinit ClipState CLIP_STATE;

struct ClipPlan {
    enum Kind : std::uint8_t { Leave, Clip, Release } kind = Leave;
    win::Rect rect{};
};

inline bool same_rect(const win::Rect& a, const win::Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Leave and Release carry no rectangle.
inline bool operator==(const ClipPlan& a, const ClipPlan& b) {
    return a.kind == b.kind && (a.kind != ClipPlan::Clip || same_rect(a.rect, b.rect));
}

// Narrower or lower than 5 pixels.
inline bool is_pin(const win::Rect& r) { return r.right - r.left < 5 || r.bottom - r.top < 5; }

// The clip while the cursor is to show. Called under clip.clip_lock; may
// change foreign_pin_seen.
ClipPlan plan_confine_clip(ClipState& clip, std::uint64_t now_ms, const std::optional<win::Rect>& current,
                           const win::Rect& client, bool arrow, bool confine);
// The clip while the cursor is hidden: a one-pixel pin at the client centre
// (never Release). Called under clip.clip_lock; may change foreign_pin_seen.
ClipPlan plan_pin_clip(ClipState& clip, std::uint64_t now_ms, const std::optional<win::Rect>& current,
                       const win::Rect& client, bool confine);

// The policy step on the game window's thread.
void apply_cursor_policy(win::Handle window);
// Shows the cursor again when the controls hid it.
void restore_cursor();
// Frees the cursor when the clip in place is still the controls' own.
void release_own_clip();

}  // namespace mx::controls
