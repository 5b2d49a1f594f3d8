/*
 * Decides, on each policy run, whether the cursor is shown or hidden and which clip rectangle
 * should hold it. A run first leaves early if the window is not in a state to be touched, then
 * reads the clip in place, lets one of two planners choose under clip_lock, and makes the Windows
 * calls after the lock is dropped. Each change is read back and recorded, and the next run
 * compares that record with the clip it finds to tell its own from a foreign one. The release and
 * restore functions undo the clip and the hiding separately.
 */
#include "controls/input/cursor_policy.h"

#include <atomic>

#include "controls/exchange/mouse_exchange.h"
#include "controls/step/config_group.h"
#include "host/input/cursor.h"
#include "host/input/keys_state.h"
#include "host/input/window.h"
#include "host/process/clock.h"

namespace mx::controls {

// Starts with CLIP_NOTHING recorded, so whatever clip the first run finds counts as foreign.
constinit ClipState CLIP_STATE;

namespace {

constexpr std::uint64_t REAPPLY_AFTER_MS = 100;

constexpr ClipPlan leave() { return {ClipPlan::Leave, {}}; }
constexpr ClipPlan clip_to(const win::Rect& r) { return {ClipPlan::Clip, r}; }

// Right and bottom are exclusive: with a client from 0 to 800, x = 799 is inside and 800 is not.
bool inside(const win::Point& p, const win::Rect& r) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

win::Point centre(const win::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The clip in place is the one read back after the controls' last change:
// both unreadable, or both the same rectangle.
bool is_own(const RecordedClip& rec, const std::optional<win::Rect>& current) {
    // CLIP_NOTHING matches neither case, so once a record is dropped no clip passes as the
    // controls' own.
    return current.has_value() ? rec.tag == CLIP_READ && same_rect(rec.rect, *current) : rec.tag == CLIP_UNREADABLE;
}

// What Windows reports is recorded, since it need not equal the rectangle asked for.
RecordedClip read_back() {
    std::optional<win::Rect> now = get_clip_rect();
    return now.has_value() ? RecordedClip{CLIP_READ, *now} : RecordedClip{CLIP_UNREADABLE, {}};
}

// Call it straight after the clip change, or a clip set by somebody else in between is recorded as
// own. The read back comes before the lock is taken. A change at 5000 ms puts the next retry at
// 5100.
void record_own_clip(const win::Rect& asked, std::uint64_t now) {
    RecordedClip back = read_back();
    SpinGuard guard(CLIP_STATE.clip_lock);
    CLIP_STATE.own_rect = asked;
    CLIP_STATE.recorded_clip = back;
    CLIP_STATE.next_reapply_ms = now + REAPPLY_AFTER_MS;
}

// The menu cursor is left: back to the window centre, the host's pin again
// when it had one, and the controls' ShowCursor(TRUE) calls undone.
void leave_menu_cursor(win::Handle window) {
    bool pinned;
    {
        SpinGuard guard(CLIP_STATE.clip_lock);
        pinned = CLIP_STATE.foreign_pin_seen != 0;
        CLIP_STATE.foreign_pin_seen = 0;
        // With the record dropped, the pin put back below counts as the host's again on the next
        // run.
        if (pinned) CLIP_STATE.recorded_clip.tag = CLIP_NOTHING;
    }
    if (bound<win::SetCursorPosFn>(USER_CELLS.set_cursor_pos) != nullptr) {
        if (std::optional<win::Rect> client = get_client_screen_rect(window)) {
            win::Point c = centre(*client);
            set_cursor_pos(c.x, c.y);
            if (pinned) clip_cursor(win::Rect{c.x, c.y, c.x + 1, c.y + 1});
        }
    }
    // Taking the count and zeroing it in one step means each earlier show is undone once.
    std::int32_t shows = SHOW_COUNT.exchange(0, std::memory_order_relaxed);
    if (auto show = bound<win::ShowCursorFn>(USER_CELLS.show_cursor))
        for (std::int32_t i = 0; i < shows; ++i) show(0);
}

}  // namespace

// A foreign clip inside the client is respected, apart from a pin under the menu's arrow. One
// outside is replaced at once. An own clip that came back different from the client is asked for
// again only when the wait is over, so a clip Windows will not grant is not set on every run.
ClipPlan plan_confine_clip(ClipState& clip, std::uint64_t now, const std::optional<win::Rect>& current,
                           const win::Rect& client, bool arrow, bool confine) {
    bool recent_own_client = same_rect(clip.own_rect, client) && now < clip.next_reapply_ms;
    if (!current.has_value()) {
        bool own = is_own(clip.recorded_clip, current);
        if (!own) clip.foreign_pin_seen = 0;
        if (!confine) return leave();
        if (!own) return clip_to(client);
        return recent_own_client ? leave() : clip_to(client);
    }
    const win::Rect& cur = *current;
    bool own = is_own(clip.recorded_clip, current);
    // Updated before the confine test, so it stays current with confining off. An own clip leaves
    // it alone, which keeps the memory of a host pin that the controls replaced.
    if (!own) clip.foreign_pin_seen = is_pin(cur) ? 1 : 0;
    if (!confine) return arrow && is_pin(cur) ? ClipPlan{ClipPlan::Release, {}} : leave();
    // The bottom edge is left out here and judged inside. With a client bottom of 600, an own clip
    // read back as 640 is retried after the wait, while a foreign one is replaced now.
    if (cur.left >= client.left && cur.top >= client.top && cur.right <= client.right) {
        if (!own) return cur.bottom > client.bottom || (arrow && is_pin(cur)) ? clip_to(client) : leave();
        if (!same_rect(clip.own_rect, client)) return clip_to(client);
        if (cur.bottom <= client.bottom) return leave();
        return now >= clip.next_reapply_ms ? clip_to(client) : leave();
    }
    if (!own) return clip_to(client);
    return recent_own_client ? leave() : clip_to(client);
}

ClipPlan plan_pin_clip(ClipState& clip, std::uint64_t now, const std::optional<win::Rect>& current,
                       const win::Rect& client, bool confine) {
    bool current_pinned = current.has_value() && is_pin(*current);
    bool within = current.has_value() && current->left >= client.left && current->top >= client.top &&
                  current->right <= client.right && current->bottom <= client.bottom;
    bool own = is_own(clip.recorded_clip, current);
    if (!own) clip.foreign_pin_seen = current_pinned ? 1 : 0;
    if (!confine) return leave();  // hidden but not held; a host's own pin stays
    // A client from 100 to 900 gives x = 500 and a pin from 500 to 501.
    std::int32_t x = client.left + (client.right - client.left) / 2;
    std::int32_t y = client.top + (client.bottom - client.top) / 2;
    win::Rect pin{x, y, x + 1, y + 1};
    // A host's pin that already lies in the client does the job and stays. An own clip asked for
    // elsewhere, as after a window move, is replaced without waiting.
    if (!own) return current_pinned && within ? leave() : clip_to(pin);
    if (!same_rect(clip.own_rect, pin)) return clip_to(pin);
    if (current_pinned && within) return leave();
    return now < clip.next_reapply_ms ? leave() : clip_to(pin);
}

// The exchange lets one caller see the 1, so the hides are undone once however often this is
// called.
void restore_cursor() {
    if (MOUSE_EXCHANGE.cursor_hidden.exchange(0, std::memory_order_acq_rel) == 1) undo_cursor_hides();
}

// Dropping the record under the lock makes a second call find nothing of its own and do nothing.
void release_own_clip() {
    std::optional<win::Rect> current = get_clip_rect();
    RecordedClip old;
    {
        SpinGuard guard(CLIP_STATE.clip_lock);
        CLIP_STATE.foreign_pin_seen = 0;
        old = CLIP_STATE.recorded_clip;
        CLIP_STATE.recorded_clip.tag = CLIP_NOTHING;
    }
    // A clip that somebody else set since is left alone.
    if (is_own(old, current)) clip_cursor(std::nullopt);
}

void apply_cursor_policy(win::Handle window) {
    MouseExchange& m = MOUSE_EXCHANGE;
    {
        SpinGuard guard(m.click_lock);
        if (m.focus_lost.load(std::memory_order_relaxed) != 0) return;
    }
    if (!is_foreground_window(window)) return;
    if (m.modal_loop.load(std::memory_order_acquire) != 0) return;

    bool arrow = m.menu_cursor_on.load(std::memory_order_acquire) != 0;
    bool show = m.captured.load(std::memory_order_acquire) == 0 || arrow;

    // Runs once, on the change out of arrow mode, and before the clip is read below, so the plan
    // sees the pin that was put back.
    if (!arrow && m.arrow_mode.exchange(0, std::memory_order_acq_rel) == 1) leave_menu_cursor(window);

    std::optional<win::Rect> client_rect = get_client_screen_rect(window);
    if (!client_rect.has_value()) return;
    const win::Rect client = *client_rect;

    if (m.frame_click.load(std::memory_order_acquire) != 0) {
        // A click on the frame activated the window: wait for the left
        // button's release inside the client area.
        std::optional<win::Point> at = get_cursor_pos();
        if (!at.has_value() || !inside(*at, client) || is_key_down(1)) return;
        m.frame_click.store(0, std::memory_order_release);
    }

    std::uint64_t now = now_ms();
    std::optional<win::Rect> current = get_clip_rect();
    bool confine = confine_cursor_now.load(std::memory_order_acquire) != 0;

    if (show) {
        if (m.cursor_hidden.exchange(0, std::memory_order_acq_rel) == 1) {
            undo_cursor_hides();
            set_arrow_cursor();
        }
        // Noted before the plan is carried out, because that may release the very pin.
        bool current_pinned = arrow && current.has_value() && is_pin(*current);
        ClipPlan plan;
        {
            SpinGuard guard(CLIP_STATE.clip_lock);
            plan = plan_confine_clip(CLIP_STATE, now, current, client, arrow, confine);
        }
        if (plan.kind != ClipPlan::Leave) {
            clip_cursor(plan.kind == ClipPlan::Clip ? std::optional<win::Rect>(plan.rect) : std::nullopt);
            // A release is recorded too. The free clip then counts as own, so foreign_pin_seen
            // survives until leave_menu_cursor puts the host's pin back.
            record_own_clip(client, now);
        }
        bool pending;
        {
            SpinGuard guard(m.click_lock);
            pending = m.recentre_pending.exchange(0, std::memory_order_relaxed) != 0;
        }
        // The request is used up even if it is not acted on. The foreground is checked again since
        // Windows calls have been made since the first check.
        if (confine && pending && is_foreground_window(window)) {
            std::optional<win::Point> at = get_cursor_pos();
            if (at.has_value() && !inside(*at, client)) {
                win::Point c = centre(client);
                set_cursor_pos(c.x, c.y);
            }
        }
        if (arrow && (m.arrow_mode.exchange(1, std::memory_order_acq_rel) == 0 || current_pinned)) {
            show_cursor();
            set_arrow_cursor();
        }
        return;
    }

    if (m.cursor_hidden.exchange(1, std::memory_order_acq_rel) == 0 || get_cursor_flags()) hide_cursor();
    ClipPlan plan;
    {
        SpinGuard guard(CLIP_STATE.clip_lock);
        plan = plan_pin_clip(CLIP_STATE, now, current, client, confine);
    }
    if (plan.kind == ClipPlan::Clip) {
        set_cursor_pos(plan.rect.left, plan.rect.top);
        clip_cursor(plan.rect);
        // The pin is recorded as the asked rectangle, which plan_pin_clip compares with the centre
        // on the next run.
        record_own_clip(plan.rect, now);
    }
    SpinGuard guard(m.click_lock);
    // A recentre asked for before the cursor was hidden is dropped, so it cannot move the cursor
    // in a later menu.
    m.recentre_pending.store(0, std::memory_order_relaxed);
}

}  // namespace mx::controls
