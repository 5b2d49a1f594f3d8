// The action-value, pressed-bit and pad-reader redirects. The game polls
// every action through these many times a frame, so each does at most one
// guarded read of the game's record, a binary search of the key table and a
// scan of at most 64 overrides; the clock is read only by the frame rules.

#include "controls/hooks/value_redirects.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "controls/engine/frame_driver.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/override_reader.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/exchange/pressure_scales.h"
#include "controls/exchange/seen_markers.h"
#include "controls/game/game_calls.h"
#include "controls/hooks/replacements.h"
#include "host/game/game_memory.h"
#include "host/input/keys_state.h"

namespace mx::controls {
namespace {

using ActionValueFn = std::uint64_t MX_GAME_ABI(std::uint64_t, std::uint64_t, std::uint32_t, std::uint64_t);
using PressedBitFn = bool MX_GAME_ABI(std::uint64_t);

// The key of an action object is the address this far into it. That address itself is looked up in
// the tables, and nothing is read from it.
constexpr std::uint64_t ACTION_KEY_OFFSET = 0xD0;
// A pressure level at or below this reads as let go.
constexpr float LEVEL_FLOOR = 0.02f;
// A pad input beyond this counts as the player using the pad.
constexpr float PAD_INPUT_THRESHOLD = 0.5f;

std::uint32_t current_tick() { return FRAME_DRIVER.tick.load(std::memory_order_relaxed); }

// The always-watched set as a bit per action, so the watch tests one word.
struct WatchBits {
    // Rounded up, so a count that is no multiple of 64 still gets a word for its last bits. Index
    // 425 lands in word 6, bit 41, since 6 * 64 = 384.
    std::uint64_t words[(ACTION_COUNT + 63) / 64] = {};
    // Runs at compile time for the two constexpr sets below, so an index beyond the array stops
    // the build. A duplicate index only sets its bit again.
    constexpr WatchBits(const ActionIndex* indices, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) words[indices[k] / 64] |= std::uint64_t{1} << (indices[k] % 64);
    }
    // No range check here: the index must be one that find_action_index returned or that is
    // otherwise below ACTION_COUNT.
    constexpr bool has(ActionIndex i) const { return (words[i / 64] >> (i % 64)) & 1; }
};
constexpr WatchBits ALWAYS_WATCHED_BITS{ALWAYS_WATCHED, sizeof ALWAYS_WATCHED / sizeof ALWAYS_WATCHED[0]};
constexpr WatchBits ZOOM_WATCHED_BITS{ZOOM_WATCHED, sizeof ZOOM_WATCHED / sizeof ZOOM_WATCHED[0]};

bool watched_always(ActionIndex index) { return ALWAYS_WATCHED_BITS.has(index); }
bool watched_for_zoom(ActionIndex index) { return ZOOM_WATCHED_BITS.has(index); }

// The levels are stored as float bit patterns in integer atomics, so the bits are reinterpreted
// and not converted.
float f32_of(const std::atomic<std::uint32_t>& bits) {
    return std::bit_cast<float>(bits.load(std::memory_order_relaxed));
}

// The trigger-pressure levels that apply to one read: none unless scaling
// is on and the key is a pressure key.
struct Scaling {
    // The defaults multiply by one, so a caller that gets them back early leaves the game's values
    // as they are.
    bool scaled = false;
    float level = 1.0f;
    float previous = 1.0f;
};

Scaling scaling_of(std::uint64_t key) {
    Scaling s;
    if (PRESSURE_SCALES.scaling_on.load(std::memory_order_relaxed) == 0) return s;
    const std::int32_t group = pressure_group_of(PRESSURE_SCALES, key);
    if (group < 0 || group > 2) return s;
    s.level = f32_of(PRESSURE_SCALES.scale[group]);
    s.previous = f32_of(PRESSURE_SCALES.previous[group]);
    if (s.level <= LEVEL_FLOOR) s.level = 0.0f;
    if (s.previous <= LEVEL_FLOOR) s.previous = 0.0f;
    // Either level below one is enough. When the trigger is back at 1.0 but was at 0.4 before, the
    // previous value still has to be scaled. With both at 1.0 the read can hand back the game's
    // own record.
    s.scaled = s.level < 1.0f || s.previous < 1.0f;
    return s;
}

// The atomic add gives concurrent readers different numbers, and the mask turns the number into a
// slot, which needs a power of two as ring size. A slot is written again after SYNTHETIC_RING_SIZE
// more claims, so a pointer to it holds its values only until then.
SyntheticActionValue& claim_ring_slot() {
    const std::uint64_t n = ACTION_OVERRIDES.ring_counter.fetch_add(1, std::memory_order_relaxed);
    return ACTION_OVERRIDES.ring[n & (SYNTHETIC_RING_SIZE - 1)];
}

// The stamps only the main site takes: the read watch and the nonzero reads.
void watch_read(std::uint64_t key, const GameActionValue& game) {
    const std::uint32_t flags = ACTION_READ_WATCH.flags.load(std::memory_order_relaxed);
    // Dropping the sign bit makes -0.0 count as zero like 0.0, without a float comparison.
    const bool nonzero = (std::bit_cast<std::uint32_t>(game.value) & 0x7FFFFFFF) != 0;
    // Leaves before the key lookup when there is nothing to stamp, which is the cheap way out for
    // an idle action with no watch on.
    if (flags == 0 && !nonzero) return;
    const std::optional<ActionIndex> found = find_action_index(ACTION_READ_WATCH, key);
    if (!found) return;
    const ActionIndex index = *found;
    const std::uint32_t tick = current_tick();
    // Any flag turns on the always-watched set. READ_WATCH_ALL widens it to every known action,
    // and READ_WATCH_ZOOM_KEYS adds just the zoom set.
    if (flags != 0 && ((flags & READ_WATCH_ALL) != 0 || ((flags & READ_WATCH_ZOOM_KEYS) != 0 && watched_for_zoom(index)) ||
                       watched_always(index)))
        ACTION_READ_WATCH.last_read_tick[index].store(tick, std::memory_order_relaxed);
    if (!nonzero) return;
    ACTION_READ_WATCH.nonzero_reads[index].fetch_add(1, std::memory_order_relaxed);
    ACTION_READ_WATCH.last_nonzero_tick[index].store(tick, std::memory_order_relaxed);
    // The runtime's own id is kept out, so the stored source stays one that the game supplied.
    if (game.source != 0 && game.source != RUNTIME_SOURCE_ID)
        ACTION_READ_WATCH.last_game_source[index].store(game.source, std::memory_order_relaxed);
}

// The override's value against the game's: the larger magnitude counts, and
// the source says whose it is.
std::uint64_t serve_override(const FoundOverride& o, const GameActionValue& game, const Scaling& s) {
    // Only the game's side is scaled, before the comparison. A game value of 1.0 at level 0.3
    // counts as 0.3, so an override of 0.5 wins and is served unscaled.
    const float cur = s.scaled ? game.value * s.level : game.value;
    const float prev = s.scaled ? game.previous * s.previous : game.previous;
    SyntheticActionValue& r = claim_ring_slot();
    // Current and previous are judged apart. On the frame of a release the override is 0 now and
    // was 1 before, so the source is the game's again while the previous source is still the
    // runtime's.
    r.source = o.value != 0.0f || std::isnan(o.value) ? RUNTIME_SOURCE_ID : game.source;
    r.previous_source = o.previous != 0.0f || std::isnan(o.previous) ? RUNTIME_SOURCE_ID : game.previous_source;
    // The comparison is strict, so on equal magnitudes the game's value stays, with its sign.
    r.value = std::fabs(o.value) > std::fabs(cur) ? o.value : cur;
    r.previous = std::fabs(o.previous) > std::fabs(prev) ? o.previous : prev;
    // At most 8 history items are taken. Entry 0 is a zero entry put before them, so the list has
    // one entry even when the history is empty. With 3 items, entries 0 to 3 are filled, the count
    // is 4 and the head is 3. Each item is split into its upper and lower 32 bits.
    const std::uint32_t k = o.history_len < 8 ? o.history_len : 8;
    r.entry[0] = {RUNTIME_SOURCE_ID, 0, 0};
    for (std::uint32_t i = 1; i <= k; ++i)
        r.entry[i] = {RUNTIME_SOURCE_ID, static_cast<std::uint32_t>(o.history[i - 1] >> 32),
                      static_cast<std::uint32_t>(o.history[i - 1])};
    std::memcpy(r.copied, game.copied, sizeof r.copied);
    r.capacity = SYNTHETIC_ENTRY_COUNT;
    r.entry_count = k + 1;
    // The list pointer leads into this same slot, so the entries live exactly as long as the
    // record. A copy of the record would still point here.
    r.entries = reinterpret_cast<std::uint64_t>(&r.entry[0]);
    r.head = k;
    r.reserved = 0;
    return reinterpret_cast<std::uint64_t>(&r);
}

// Used when a pressure level applies but no override does. The game's record is copied into a ring
// slot and scaled there, so the original is not written to.
std::uint64_t serve_scaled(const GameActionValue& game, const Scaling& s) {
    SyntheticActionValue& r = claim_ring_slot();
    GameActionValue& header = r;
    // Assigning through the base reference copies the whole game record part. The two scaled
    // values are then the only ones that differ from the game's.
    header = game;
    header.value = game.value * s.level;
    header.previous = game.previous * s.previous;
    return reinterpret_cast<std::uint64_t>(&r);
}

// Chosen at compile time: the main site also runs the action read rule and the read watch, the
// other two skip both.
enum class ReadSite { Main, B, C };

// The shared body of the three action-value hooks. The game's function runs first with unchanged
// arguments, and its pointer is returned as it is unless an override or a pressure level applies
// and the record could be read. Only then does the caller get a pointer into the ring.
template <ReadSite SITE>
std::uint64_t intercept_read(std::uint64_t a1, std::uint64_t a2, std::uint32_t flag, std::uint64_t key,
                             Replacement stock, HitTable hits) {
    const std::uint64_t result = game_function<ActionValueFn>(replacement_target(stock))(a1, a2, flag, key);
    // Without a key there is nothing to look up, and without a record there is nothing to merge
    // with. Reads with a nonzero flag stay wholly the game's and leave no seen marker.
    if (key == 0 || flag != 0 || result == 0) return result;
    SEEN_MARKERS.stamp(key, current_tick());

    GameActionValue game;
    if constexpr (SITE == ReadSite::Main) {
        // The rule comes before the override lookup below, so an override it changes already
        // counts for this read. The record is read here even without an override, because the
        // watch needs the value.
        apply_action_read_rule();
        if (!read_game_memory(result, &game, sizeof game)) return result;
        watch_read(key, game);
    }

    const Scaling s = scaling_of(key);
    const std::optional<FoundOverride> o = find_action_override(ACTION_OVERRIDES, key);
    if (!o && !s.scaled) return result;
    // The other sites put off the guarded read until it is known that the answer will change, so a
    // plain read costs only the lookups.
    if constexpr (SITE != ReadSite::Main) {
        if (!read_game_memory(result, &game, sizeof game)) return result;
    }
    if (!o) return serve_scaled(game, s);
    // The check protects the hits array. An override whose action is out of range is still served,
    // just not counted.
    if (o->action < ACTION_COUNT)
        ACTION_OVERRIDES.hits[static_cast<unsigned>(hits)][o->action].fetch_add(1, std::memory_order_relaxed);
    return serve_override(*o, game, s);
}

// The object bytes that make an action's input count, one block.
constexpr std::uint64_t INPUT_BYTES_FROM = 0x115;
// The last byte is included, so the block is 0x158 - 0x115 + 1 = 68 bytes, fetched in one guarded
// read.
constexpr std::uint64_t INPUT_BYTES_TO = 0x158;

// A failed read counts as no. Otherwise three conditions must hold together: bit 1 at 0x158 set,
// the byte at 0x115 equal to 1, and bit 0 at 0x116 clear.
bool input_counts(std::uint64_t object) {
    std::uint8_t bytes[INPUT_BYTES_TO - INPUT_BYTES_FROM + 1];
    if (!read_game_memory(object + INPUT_BYTES_FROM, bytes, sizeof bytes)) return false;
    const std::uint8_t at_158 = bytes[0x158 - INPUT_BYTES_FROM];
    const std::uint8_t at_115 = bytes[0];
    const std::uint8_t at_116 = bytes[0x116 - INPUT_BYTES_FROM];
    return (at_158 & 0x2) != 0 && at_115 == 1 && (at_116 & 0x1) == 0;
}

// The game says pressed, and only a pressure level can turn that into no. The read is counted
// before the level is looked at, so a press held back by the level shows up in the watch too.
bool pressed_answer(std::uint64_t object) {
    const std::uint64_t key = object + ACTION_KEY_OFFSET;
    if (const std::optional<ActionIndex> index = find_action_index(ACTION_READ_WATCH, key)) {
        ACTION_READ_WATCH.nonzero_reads[*index].fetch_add(1, std::memory_order_relaxed);
        ACTION_READ_WATCH.last_nonzero_tick[*index].store(current_tick(), std::memory_order_relaxed);
    }
    if (PRESSURE_SCALES.scaling_on.load(std::memory_order_relaxed) == 0) return true;
    const std::int32_t group = pressure_group_of(PRESSURE_SCALES, key);
    if (group < 0 || group > 2) return true;
    // A level at the floor reads as let go, so raising it again is a new press.
    return f32_of(PRESSURE_SCALES.scale[group]) > LEVEL_FLOOR;
}

// The game says not pressed, and an override can turn that into yes, but only on an object whose
// input counts. The magnitude must be above one half: -0.8 presses, 0.5 does not. The negated
// comparison also turns NaN into no.
bool not_pressed_answer(std::uint64_t object) {
    if (!input_counts(object)) return false;
    const std::optional<FoundOverride> o = find_action_override(ACTION_OVERRIDES, object + ACTION_KEY_OFFSET);
    if (!o || !(std::fabs(o->value) > 0.5f)) return false;
    if (o->action < ACTION_COUNT)
        ACTION_OVERRIDES.hits[static_cast<unsigned>(HitTable::PressedBit)][o->action].fetch_add(
            1, std::memory_order_relaxed);
    return true;
}

// The pad buttons a host's own keyboard mapping makes, and their keys.
struct HostKeyboardButton {
    std::uint32_t button;
    std::uint16_t key;
};
constexpr HostKeyboardButton HOST_KEYBOARD_BUTTONS[] = {
    {4, 0x59}, {5, 0x08}, {6, 0x0D}, {12, 0x26}, {13, 0x27}, {14, 0x28}, {15, 0x25},
};

// True when the press came from the host's keyboard mapping of a key held now.
bool made_by_host_keyboard(std::uint32_t button) {
    for (const HostKeyboardButton& b : HOST_KEYBOARD_BUTTONS)
        if (b.button == button) return is_key_down(b.key);
    return false;
}

// Takes the low four bytes of the saved register, where a scalar float argument sits. The setter
// below writes the same four and leaves the other twelve alone.
float xmm_f32(const PadCallRegisters& regs, int n) {
    float v;
    std::memcpy(&v, regs.xmm[n], sizeof v);
    return v;
}

void set_xmm_f32(PadCallRegisters& regs, int n, float v) { std::memcpy(regs.xmm[n], &v, sizeof v); }

void mark_pad_seen() { PAD_OVERRIDES.pad_seen.store(1, std::memory_order_relaxed); }

bool suppressed() { return PAD_OVERRIDES.suppress_host_pad.load(std::memory_order_relaxed) != 0; }

// A masked button gives only the runtime's bit, whatever the pad says. Otherwise either side can
// press it, and a real press passes through with its own nonzero value unless the host pad is
// suppressed. Buttons from 32 up have no bit in the words, so they skip the runtime's part.
std::uint32_t pad_button(std::uint32_t button, std::uint32_t real) {
    std::uint32_t runtime = 0;
    if (button < 32) {
        runtime = (PAD_OVERRIDES.button_bits.load(std::memory_order_relaxed) >> button) & 1;
        // The key behind a host-made press was down in this frame's key state.
        if ((PAD_OVERRIDES.button_mask.load(std::memory_order_relaxed) >> button) & 1) return runtime;
        // Returning here, before the pad is marked as seen, keeps a press made from the keyboard
        // from counting as use of a pad.
        if (real != 0 && PAD_OVERRIDES.host_keyboard_filter.load(std::memory_order_relaxed) != 0 &&
            made_by_host_keyboard(button))
            return runtime;
    }
    if (real != 0) mark_pad_seen();
    if (runtime != 0) return 1;
    return suppressed() ? 0 : real;
}

// The larger of the two pulls wins: 0.4 from the pad and 0.7 from the runtime give 0.7. The pad is
// marked as seen before suppression zeroes its value, so a suppressed pad is still noticed.
float trigger(const std::atomic<float>& runtime_word, float real) {
    if (real > PAD_INPUT_THRESHOLD) mark_pad_seen();
    if (suppressed()) real = 0.0f;
    const float runtime = runtime_word.load(std::memory_order_relaxed);
    return runtime > real ? runtime : real;
}

void stick(PadCallRegisters& regs, const std::atomic<float>& x_word, const std::atomic<float>& y_word,
           const std::atomic<std::uint32_t>& owned) {
    const float x = xmm_f32(regs, 1), y = xmm_f32(regs, 2);
    if (std::fabs(x) > PAD_INPUT_THRESHOLD || std::fabs(y) > PAD_INPUT_THRESHOLD) mark_pad_seen();
    // An owned stick is replaced on both axes, even by zeros, and not merged by size as a trigger
    // is. When it is neither owned nor suppressed, the registers keep the game's values.
    if (owned.load(std::memory_order_relaxed) != 0) {
        set_xmm_f32(regs, 1, x_word.load(std::memory_order_relaxed));
        set_xmm_f32(regs, 2, y_word.load(std::memory_order_relaxed));
    } else if (suppressed()) {
        set_xmm_f32(regs, 1, 0.0f);
        set_xmm_f32(regs, 2, 0.0f);
    }
}

}  // namespace
}  // namespace mx::controls

using namespace mx;
using namespace mx::controls;

extern "C" MX_GAME_ABI std::uint64_t mx_intercept_action_value(std::uint64_t a1, std::uint64_t a2, std::uint32_t flag,
                                                               std::uint64_t key) {
    return intercept_read<ReadSite::Main>(a1, a2, flag, key, Replacement::ActionValueStub, HitTable::ActionValue);
}

extern "C" MX_GAME_ABI std::uint64_t mx_intercept_action_value_b(std::uint64_t a1, std::uint64_t a2,
                                                                 std::uint32_t flag, std::uint64_t key) {
    return intercept_read<ReadSite::B>(a1, a2, flag, key, Replacement::ActionValueBStub, HitTable::ActionValueB);
}

extern "C" MX_GAME_ABI std::uint64_t mx_intercept_action_value_c(std::uint64_t a1, std::uint64_t a2,
                                                                 std::uint32_t flag, std::uint64_t key) {
    return intercept_read<ReadSite::C>(a1, a2, flag, key, Replacement::ActionValueCStub, HitTable::ActionValueC);
}

// The game's own function is asked first, even for a null object. Its answer then decides which
// helper may overturn it, and null goes back unchanged because the helpers compute addresses from
// the object.
extern "C" MX_GAME_ABI bool mx_intercept_pressed_bit(std::uint64_t action_object) {
    const bool pressed = game_function<PressedBitFn>(replacement_target(Replacement::PressedBit))(action_object);
    if (action_object == 0) return pressed;
    return pressed ? pressed_answer(action_object) : not_pressed_answer(action_object);
}

// The button number is in RDX and its state in R8. Both are cut to 32 bits, and the write back
// clears the upper half of R8.
extern "C" MX_GAME_ABI void mx_decide_pad_button(PadCallRegisters* regs) {
    regs->r8 = pad_button(static_cast<std::uint32_t>(regs->rdx), static_cast<std::uint32_t>(regs->r8));
}

// The pull is the third argument, which the Microsoft x64 convention passes in XMM2. A stick's two
// axes are in XMM1 and XMM2.
extern "C" MX_GAME_ABI void mx_decide_left_trigger(PadCallRegisters* regs) {
    set_xmm_f32(*regs, 2, trigger(PAD_OVERRIDES.left_trigger, xmm_f32(*regs, 2)));
}

extern "C" MX_GAME_ABI void mx_decide_right_trigger(PadCallRegisters* regs) {
    set_xmm_f32(*regs, 2, trigger(PAD_OVERRIDES.right_trigger, xmm_f32(*regs, 2)));
}

extern "C" MX_GAME_ABI void mx_decide_first_stick(PadCallRegisters* regs) {
    stick(*regs, PAD_OVERRIDES.left_stick_x, PAD_OVERRIDES.left_stick_y, PAD_OVERRIDES.left_stick_owned);
}

extern "C" MX_GAME_ABI void mx_decide_second_stick(PadCallRegisters* regs) {
    // The pad reader runs once per game frame: while the input update is
    // silent it drives the step, before the right stick is merged.
    apply_pad_update_rule();
    stick(*regs, PAD_OVERRIDES.right_stick_x, PAD_OVERRIDES.right_stick_y, PAD_OVERRIDES.right_stick_owned);
}
