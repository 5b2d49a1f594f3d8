/*
 * Works out what the player is doing from the game's memory and lookups, then logs changes and
 * shows two notices. read_game_state builds a fresh GameView; note_game_state compares it with
 * GameStateGroup, which carries the last state and both notices' timers from step to step. The
 * notices share notice_hold_until_ms, so the QUARN notice has to run before the pressure notice.
 */
#include "controls/input/game_state.h"

#include <optional>
#include <string_view>

#include "base/format.h"
#include "controls/config/keys.h"
#include "controls/input/key_label.h"
#include "controls/game/toast.h"
#include "controls/step/step_log.h"
#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

using ControllerOfFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t character, std::uint32_t one);
using VehicleOfFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint32_t character_id);
using DriverOfFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint32_t vehicle_id);

// The states that own a section of their own; every other driven vehicle
// is `vehicle`.
constexpr std::string_view VEHICLE_STATES[] = {"car", "plane", "heli", "motorbike", "bicycle", "boat"};


// Returns the matching literal and not the section's own text, so the name does not depend on the
// config's lifetime. The first entry with this kind decides: if its section is not one of the six,
// the answer is vehicle even when a later entry has the same kind.
std::string_view driven_state(const config::Config& config, std::uint8_t kind) {
    for (const config::VehicleKindSection& entry : config.vehicle_kinds) {
        if (entry.kind != kind) continue;
        for (std::string_view name : VEHICLE_STATES)
            if (entry.section.view() == name) return name;
        break;
    }
    return "vehicle";
}

constexpr std::string_view QUARN_NOTICE_TEXT =
    "QUARN's own keyboard mode was on: marlinox switched it off. Restart the game once.";

// One attempt at a notice: true when shown, false when given up (the game's
// code is not the supported build's), none when the game is not ready yet.
std::optional<bool> try_notice(const Step& step, std::string_view text, RunLog& log) {
    Result<bool> shown = show_toast(step.game_base, text);
    if (!shown.ok()) {
        log_step_line(log, step.now, "TOAST not shown: {}", shown.error().text());
        return false;
    }
    // Not ready is not logged, or the retries would add a line each time.
    if (!shown.value()) return std::nullopt;
    log_step_line(log, step.now, "TOAST shown: {}", text);
    return true;
}

void run_quarn_notice(const Step& step, const GameView& game, GameStateGroup& game_state, RunLog& log) {
    QuarnNotice& notice = game_state.quarn_notice;
    if (notice.phase == QuarnNotice::NONE) return;
    if (game.player == 0) {
        notice.phase = QuarnNotice::WAITING;
        notice.next_try_ms = 0;
        // A missing player sets the notice up again, so it returns in the next world even if it
        // was already shown. A menu, below, only restarts the delay.
        notice.pending = 1;
        return;
    }
    if (game.state_name.get() == "menu") {
        notice.phase = QuarnNotice::WAITING;
        return;
    }
    // since_ms is taken on the first step out of the menu. Control at 10000 ms allows the first
    // try at 13000 and, if the game is not ready, the next at 13500; a menu at 13200 left at 20000
    // moves it to 23000.
    if (notice.phase == QuarnNotice::WAITING) {
        notice.phase = QuarnNotice::WORLD;
        notice.since_ms = step.now;
    }
    if (step.now - notice.since_ms < NOTICE_DELAY_MS || notice.pending != 1 || step.now < notice.next_try_ms)
        return;
    notice.next_try_ms = step.now + NOTICE_RETRY_MS;
    std::optional<bool> shown = try_notice(step, QUARN_NOTICE_TEXT, log);
    if (!shown.has_value()) return;
    // Giving up ends the notice as well, until the next load. Only a shown one holds back the
    // pressure notice: shown at 13000 ms, it does so until 20000.
    notice.pending = 0;
    if (*shown) game_state.notice_hold_until_ms = step.now + NOTICE_HOLD_MS;
}

void run_pressure_notice(const Step& step, const ConfigGroup& config, const GameView& game,
                         GameStateGroup& game_state, RunLog& log) {
    // The hold is tested before any timer is touched, so an armed notice keeps its since_ms. Armed
    // at 10000 ms and held until 20000, it is past its delay and can be tried at 20000.
    if (step.now < game_state.notice_hold_until_ms) return;
    PressureNotice& notice = game_state.pressure_notice;
    if (game.player == 0) {
        notice.armed = 0;
        notice.next_try_ms = 0;
        notice.pending = 1;
        return;
    }
    if (game.state_name.get() == "menu") {
        notice.armed = 0;
        return;
    }
    if (notice.armed == 0) {
        notice.armed = 1;
        notice.since_ms = step.now;
    }
    if (step.now - notice.since_ms < NOTICE_DELAY_MS || notice.pending != 1 || step.now < notice.next_try_ms)
        return;
    notice.next_try_ms = step.now + NOTICE_RETRY_MS;
    const config::ConfigOptions& options = config.config.options;
    // Returns with pending still 1, so a note or key set later in the same world still gets its
    // notice.
    if (!options.pressure_note || !options.pressure_key.has_value()) return;
    String name = config::format_key_name(*options.pressure_key);
    String text = format("Trigger pressure: tap {}, then move the mouse up or down to set it.",
                         pressure_key_label(name.view()));
    if (try_notice(step, text.view(), log).has_value()) notice.pending = 0;
}

}  // namespace

GameView read_game_state(const Step& step, const ConfigGroup& config) {
    const GameView none{.state_name = std::string_view("menu"), .in_vehicle = false, .vehicle_kind = 0, .player = 0};

    // The character id is read before the game is asked anything about the
    // character: a pointer the game freed or has not mapped yet is no player.
    const std::uint64_t player = read_game_pointer(step.game_base + PLAYER_CHARACTER_RVA);
    std::uint32_t player_id = 0;
    if (!player || !read_game_memory(player + ENTITY_ID_OFFSET, &player_id, sizeof player_id)) return none;

    auto controller_of = reinterpret_cast<ControllerOfFn>(step.game_base + CONTROLLER_OF_FN_RVA);
    bool has_control = controller_of(player, 1) == step.game_base + GAMEPLAY_CONTROL_RVA;

    std::uint64_t vehicle = reinterpret_cast<VehicleOfFn>(step.game_base + VEHICLE_OF_FN_RVA)(player_id);
    bool in_vehicle = false;
    std::uint8_t vehicle_kind = 0;
    bool driving = false;
    // The vehicle's id and kind byte in one read; a vehicle that cannot be
    // read is none.
    std::uint8_t facts[VEHICLE_KIND_OFFSET - ENTITY_ID_OFFSET + 1];
    // The read runs from 0x9C to 0xFA, 95 bytes, with the id in the first four and the kind at
    // index 94.
    if (vehicle != 0 && plausible_game_pointer(vehicle) && read_game_memory(vehicle + ENTITY_ID_OFFSET, facts, sizeof facts)) {
        in_vehicle = true;
        vehicle_kind = facts[VEHICLE_KIND_OFFSET - ENTITY_ID_OFFSET];
        std::uint32_t vehicle_id;
        __builtin_memcpy(&vehicle_id, facts, sizeof vehicle_id);
        driving = reinterpret_cast<DriverOfFn>(step.game_base + DRIVER_OF_FN_RVA)(vehicle_id) == player;
    }

    std::string_view state_name;
    // Control is tested first: a character in a vehicle but without control reads menu, while
    // in_vehicle and vehicle_kind still describe the vehicle.
    if (!has_control)
        state_name = "menu";
    else if (!in_vehicle)
        state_name = "foot";
    else if (!driving)
        state_name = "passenger";
    else
        state_name = driven_state(config.config, vehicle_kind);
    return {.state_name = state_name, .in_vehicle = in_vehicle, .vehicle_kind = vehicle_kind, .player = player};
}

StateChange note_game_state(const Step& step, const ConfigGroup& config, const GameView& game,
                            GameStateGroup& game_state, RunLog& log) {
    std::uint8_t present = game.player != 0 ? 1 : 0;
    if (present != game_state.world_loaded) {
        game_state.world_loaded = present;
        log_step_line(log, step.now, present != 0 ? "WORLD loaded: there is a player character" : "WORLD gone (loading)");
    }

    run_quarn_notice(step, game, game_state, log);
    run_pressure_notice(step, config, game, game_state, log);

    const std::string_view state_name = game.state_name;
    // last_state starts empty, so the first step counts as a change. The kind is compared as well
    // because two kinds can share the state vehicle.
    const bool changed = state_name != game_state.last_state ||
                         (game.in_vehicle && game.vehicle_kind != game_state.last_vehicle_kind);
    if (changed) {
        if (game.in_vehicle)
            log_step_line(log, step.now, "STATE {} (kind {})", state_name, unsigned{game.vehicle_kind});
        else
            log_step_line(log, step.now, "STATE {}", state_name);
        game_state.last_state = state_name;
        game_state.last_vehicle_kind = game.vehicle_kind;
    }
    return {.changed = changed};
}

}  // namespace mx::controls
