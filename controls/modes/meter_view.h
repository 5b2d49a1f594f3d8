#pragma once
// The pressure meter on the game's screen: a view of our own movie
// (marlinox_meter) made through the game's UI the first time the meter
// opens, fed the meter's draw text whenever it changes. Any step that fails
// ends the picture until the game restarts, with one METER line; the levels
// work without it. Frame thread only, under the step lock.

#include <cstdint>

#include "base/string.h"
#include "controls/modes/meter_drawing.h"
#include "controls/step/config_group.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

struct PressureGroup;
struct PressureLevels;

enum MeterViewState : std::uint64_t {
    METER_NO_VIEW = 0,
    METER_LOADING = 1,  // waiting for the movie's root
    METER_READY = 2,
    METER_OFF = 3,  // until the game restarts
};

struct MeterView {
    std::uint64_t state = METER_NO_VIEW;
    std::uint64_t created_ms = 0;
    std::uint64_t view = 0;       // the game's view object holding the movie
    std::uint64_t component = 0;  // the draw component made for the view (stored with release)
    float view_width = 0.0f;
    float view_height = 0.0f;
    std::uint64_t view_record = 0;  // {name id, handle, 134}, kept for the process
    std::uint32_t store_slot = 0;
    std::uint8_t shown = 0;
    std::uint64_t path_found = 0;
    std::uint64_t path_index = 0;  // into METER_DRAW_PATHS
    String last_text;              // the draw text last handed to the movie
    // The copy the movie's invoke reads (the game gets its address).
    String invoke_text;
    MeterPicture picture;
};

// The movie method's names, tried in order until one runs.
inline constexpr const char* METER_DRAW_PATHS[3] = {"root.mx_draw", "mx_draw", "_root.mx_draw"};

// The game's UI that the meter uses, by RVA of the supported build.
namespace meter_rva {
inline constexpr std::uint32_t ALLOCATE = 0x4F97130;
inline constexpr std::uint32_t DESCRIBE_MOVIE_FILE = 0x14E7EB0;
inline constexpr std::uint32_t MAKE_MOVIE = 0x5A99D30;
inline constexpr std::uint32_t NAME_TO_ID = 0x4FC1290;
inline constexpr std::uint32_t TAKE_STORE_SLOT = 0x198D1D0;
inline constexpr std::uint32_t STORE_ENTRY = 0x3B530;
inline constexpr std::uint32_t PUT_MOVIE = 0x5F00D80;
inline constexpr std::uint32_t CONSTRUCT_VIEW = 0x59D520;
inline constexpr std::uint32_t FIND_SCENE = 0x5A35620;
inline constexpr std::uint32_t CONSTRUCT_SCENE = 0x1CBFCD0;
inline constexpr std::uint32_t ADD_VIEW = 0x59CAB0;
inline constexpr std::uint32_t REGISTER_SCENE = 0x1B17990;
inline constexpr std::uint32_t CONSTRUCT_COMPONENT = 0x19C36E0;
inline constexpr std::uint32_t SHOW_COMPONENT = 0x102D7C0;
inline constexpr std::uint32_t HIDE_COMPONENT = 0x102D8E0;
inline constexpr std::uint32_t ENTER_LOCK = 0x4B40;
inline constexpr std::uint32_t LEAVE_LOCK = 0x4D9DAB0;
inline constexpr std::uint32_t ROOT_INVOKE = 0x45F7ED0;
inline constexpr std::uint32_t RELEASE_VALUE = 0xEAEC00;
// The nineteen functions above, in the order their code is checked.
inline constexpr std::uint32_t CHECKED[19] = {
    ALLOCATE,    DESCRIBE_MOVIE_FILE, MAKE_MOVIE,          NAME_TO_ID,     TAKE_STORE_SLOT,
    STORE_ENTRY, PUT_MOVIE,           CONSTRUCT_VIEW,      FIND_SCENE,     CONSTRUCT_SCENE,
    ADD_VIEW,    REGISTER_SCENE,      CONSTRUCT_COMPONENT, SHOW_COMPONENT, HIDE_COMPONENT,
    ENTER_LOCK,  LEAVE_LOCK,          ROOT_INVOKE,         RELEASE_VALUE,
};

inline constexpr std::uint32_t SCENE_MANAGER = 0x999ABA0;  // pointer to the UI scene manager
inline constexpr std::uint32_t MOVIE_STORE = 0xAB42F70;    // the store object itself
inline constexpr std::uint32_t MOVIE_STORE_CLASS = 0x65689A0;
inline constexpr std::uint32_t MOVIE_STORE_HANDLE_BASE = 0xAB42F78;
inline constexpr std::uint32_t MOVIE_STORE_FULL = 0xAB42FC8;  // -2 when full
inline constexpr std::uint32_t MOVIE_LOADER = 0xAB43028;      // pointer to the loader
inline constexpr std::uint32_t READY_ROOT_CLASS = 0x663E450;
}  // namespace meter_rva

// Offsets into the game's objects.
namespace meter_layout {
inline constexpr std::uint32_t MANAGER_TARGET_COUNT = 0x1C, MANAGER_TARGETS = 0x20;
inline constexpr std::uint32_t MANAGER_DEFAULT_SCENE = 0xA8, MANAGER_SCENE_WORD = 0x13F8, MANAGER_LOCK = 0x1420;
inline constexpr std::uint32_t TARGET_RECORD = 0x1328, RECORD_WIDTH = 0xA0, RECORD_HEIGHT = 0xA4;
inline constexpr std::uint32_t LOADER_WORD = 0x8, LOADER_U32 = 0x18;
inline constexpr std::uint32_t VIEW_MOVIE = 0xC0, MOVIE_ROOT = 0x18;
inline constexpr std::uint32_t ROOT_INVOKE_SLOT = 0x1C8;  // byte offset in the root's class table
inline constexpr std::uint32_t SCENE_KIND = 0x1324;
inline constexpr std::uint32_t VALUE_FLAGS = 0x18, VALUE_TEXT = 0x20, VALUE_SIZE = 0x30;
inline constexpr std::uint32_t VIEW_SIZE = 0x1100, SCENE_SIZE = 0x1350, COMPONENT_SIZE = 208;
}  // namespace meter_layout

// The meter's scene tag "MXM1", the first character in the top byte.
inline constexpr std::uint32_t METER_SCENE_TAG = 0x4D584D31;
inline constexpr std::uint64_t METER_READY_TIMEOUT_MS = 10000;

// Stage 16, before the scales: creates the view at the meter's first
// opening, waits for it, then hands it the picture of the meter as the
// previous frame's pass left it.
void draw_meter(const Step& step, const ConfigGroup& config, const PressureLevels& levels, PressureGroup& pressure,
                RunLog& log);

// The size to give the view: the widest 16:9 render target of at least
// 1280 pixels, else the first usable one, else 1920 x 1080.
struct ViewSize {
    float width;
    float height;
};
ViewSize choose_meter_view_size(std::uint64_t scene_manager);

// A diagnostic line of the view's words for the run log.
String describe_meter_view(const MeterView& view);

}  // namespace mx::controls
