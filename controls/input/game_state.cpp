#include "controls/input/game_state.h"

#include <optional>
#include <string_view>

#include "base/format.h"
#include "controls/bindings/toggle_release.h"
#include "controls/config/keys.h"
#include "controls/input/key_label.h"
#include "controls/engine/stages.h"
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

bool plausible_object(std::uint64_t p) { return p >= LOWEST_GAME_ADDRESS && p <= HIGHEST_GAME_ADDRESS && p % 4 == 0; }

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
std::optional<bool> try_notice(ControlsState& state, const Frame& frame, std::string_view text) {
    Result<bool> shown = show_toast(frame.game_base, text);
    if (!shown.ok()) {
        log_step_line(state.run_log, frame.now, "TOAST not shown: {}", shown.error().text());
        return false;
    }
    if (!shown.value()) return std::nullopt;
    log_step_line(state.run_log, frame.now, "TOAST shown: {}", text);
    return true;
}

void run_quarn_notice(ControlsState& state, const Frame& frame) {
    QuarnNotice& notice = state.quarn_notice;
    if (notice.phase == QuarnNotice::NONE) return;
    if (frame.player == 0) {
        notice.phase = QuarnNotice::WAITING;
        notice.next_try_ms = 0;
        notice.pending = 1;
        return;
    }
    if (frame.state_name == "menu") {
        notice.phase = QuarnNotice::WAITING;
        return;
    }
    if (notice.phase == QuarnNotice::WAITING) {
        notice.phase = QuarnNotice::WORLD;
        notice.since_ms = frame.now;
    }
    if (frame.now - notice.since_ms < NOTICE_DELAY_MS || notice.pending != 1 || frame.now < notice.next_try_ms)
        return;
    notice.next_try_ms = frame.now + NOTICE_RETRY_MS;
    std::optional<bool> shown = try_notice(state, frame, QUARN_NOTICE_TEXT);
    if (!shown.has_value()) return;
    notice.pending = 0;
    if (*shown) state.notice_hold_until_ms = frame.now + NOTICE_HOLD_MS;
}

void run_pressure_notice(ControlsState& state, const Frame& frame) {
    if (frame.now < state.notice_hold_until_ms) return;
    PressureNotice& notice = state.pressure_notice;
    if (frame.player == 0) {
        notice.armed = 0;
        notice.next_try_ms = 0;
        notice.pending = 1;
        return;
    }
    if (frame.state_name == "menu") {
        notice.armed = 0;
        return;
    }
    if (notice.armed == 0) {
        notice.armed = 1;
        notice.since_ms = frame.now;
    }
    if (frame.now - notice.since_ms < NOTICE_DELAY_MS || notice.pending != 1 || frame.now < notice.next_try_ms)
        return;
    notice.next_try_ms = frame.now + NOTICE_RETRY_MS;
    const config::ConfigOptions& options = state.config.options;
    if (!options.pressure_note || !options.pressure_key.has_value()) return;
    String name = config::format_key_name(*options.pressure_key);
    String text = format("Trigger pressure: tap {}, then move the mouse up or down to set it.",
                         pressure_key_label(name.view()));
    if (try_notice(state, frame, text.view()).has_value()) notice.pending = 0;
}

}  // namespace

void stage_game_state(ControlsState& state, Frame& frame) {
    frame.state_name = "menu";
    frame.in_vehicle = false;
    frame.vehicle_kind = 0;
    frame.player = 0;

    // The character id is read before the game is asked anything about the
    // character: a pointer the game freed or has not mapped yet is no player.
    std::uint64_t player = 0;
    std::uint32_t player_id = 0;
    if (!read_game_memory(frame.game_base + PLAYER_CHARACTER_RVA, &player, sizeof player) ||
        !plausible_object(player) || !read_game_memory(player + ENTITY_ID_OFFSET, &player_id, sizeof player_id))
        return;
    frame.player = player;

    auto controller_of = reinterpret_cast<ControllerOfFn>(frame.game_base + CONTROLLER_OF_FN_RVA);
    bool has_control = controller_of(player, 1) == frame.game_base + GAMEPLAY_CONTROL_RVA;

    std::uint64_t vehicle = reinterpret_cast<VehicleOfFn>(frame.game_base + VEHICLE_OF_FN_RVA)(player_id);
    bool driving = false;
    // The vehicle's id and kind byte in one read; a vehicle that cannot be
    // read is none.
    std::uint8_t facts[VEHICLE_KIND_OFFSET - ENTITY_ID_OFFSET + 1];
    if (vehicle != 0 && plausible_object(vehicle) && read_game_memory(vehicle + ENTITY_ID_OFFSET, facts, sizeof facts)) {
        frame.in_vehicle = true;
        frame.vehicle_kind = facts[VEHICLE_KIND_OFFSET - ENTITY_ID_OFFSET];
        std::uint32_t vehicle_id;
        __builtin_memcpy(&vehicle_id, facts, sizeof vehicle_id);
        driving = reinterpret_cast<DriverOfFn>(frame.game_base + DRIVER_OF_FN_RVA)(vehicle_id) == player;
    }

    if (!has_control)
        frame.state_name = "menu";
    else if (!frame.in_vehicle)
        frame.state_name = "foot";
    else if (!driving)
        frame.state_name = "passenger";
    else
        frame.state_name = driven_state(state.config, frame.vehicle_kind);
}

void stage_state_notices(ControlsState& state, Frame& frame) {
    std::uint8_t present = frame.player != 0 ? 1 : 0;
    if (present != state.world_loaded) {
        state.world_loaded = present;
        log_step_line(state.run_log, frame.now, present != 0 ? "WORLD loaded: there is a player character" : "WORLD gone (loading)");
    }

    run_quarn_notice(state, frame);
    run_pressure_notice(state, frame);

    if (frame.state_name != state.last_state || (frame.in_vehicle && frame.vehicle_kind != state.last_vehicle_kind)) {
        if (frame.in_vehicle)
            log_step_line(state.run_log, frame.now, "STATE {} (kind {})", frame.state_name, unsigned{frame.vehicle_kind});
        else
            log_step_line(state.run_log, frame.now, "STATE {}", frame.state_name);
        state.last_state = frame.state_name;
        state.last_vehicle_kind = frame.vehicle_kind;
        if (drop_all_toggles(state)) log_step_line(state.run_log, frame.now, "TOGGLE all off (state changed)");
    }
}

}  // namespace mx::controls
