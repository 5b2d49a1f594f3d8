#pragma once
// The game's camera on the engine harness's fake image: the four camera
// functions behind their checked bytes, the getters answering the angles a
// test sets, the setters recording what the runtime asked; and the game's
// frame counter. One at a time, like the harness it extends.

#include <cstdint>
#include <vector>

#include "controls/mouse/camera_stick.h"
#include "standin/game_code.h"
#include "standin/host/fake_image.h"

namespace mx::controls::testing {

struct CameraCall {
    bool heading;  // else pitch
    float angle;
    float zero;
    std::int32_t none;
};

class FakeCamera {
public:
    static inline FakeCamera* current = nullptr;

    float heading = 0.0f;  // what the getters answer
    float pitch = 0.0f;
    std::vector<CameraCall> sets;
    std::uint32_t gets = 0;
    bool record = true;  // benchmarks count the calls only
    std::uint64_t set_calls = 0;

    explicit FakeCamera(standin::FakeImage& image) : image_(image) {
        current = this;
        // The checked bytes (9 no-op bytes) run on into these.
        image.place_function(GET_HEADING_RVA + 9, &get_heading);
        image.place_function(GET_PITCH_RVA + 9, &get_pitch);
        image.place_function(SET_HEADING_RVA + 9, &set_heading);
        image.place_function(SET_PITCH_RVA + 9, &set_pitch);
    }
    ~FakeCamera() { current = nullptr; }
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    void set_game_frame(std::uint32_t frame) { image_.place<std::uint32_t>(standin::GAME_FRAME_COUNTER, frame); }
    std::uint32_t game_frame() const { return image_.read<std::uint32_t>(standin::GAME_FRAME_COUNTER); }
    // The game applies what was asked last, as its camera update would.
    void apply_last_sets() {
        for (const CameraCall& c : sets) (c.heading ? heading : pitch) = c.angle;
    }

private:
    static float __attribute__((ms_abi)) get_heading() {
        ++current->gets;
        return current->heading;
    }
    static float __attribute__((ms_abi)) get_pitch() {
        ++current->gets;
        return current->pitch;
    }
    static void __attribute__((ms_abi)) set_heading(float angle, float zero, std::int32_t none) {
        ++current->set_calls;
        if (current->record) current->sets.push_back({true, angle, zero, none});
    }
    static void __attribute__((ms_abi)) set_pitch(float angle, float zero, std::int32_t none) {
        ++current->set_calls;
        if (current->record) current->sets.push_back({false, angle, zero, none});
    }

    standin::FakeImage& image_;
};

}  // namespace mx::controls::testing
