#pragma once
// The game's frame thread of the controls scenarios: it calls the game's
// input update every 16 ms through the call site the controls redirect.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "standin/game/game_image.h"
#include "standin/game_code.h"

namespace mx::standin {

struct GameFrames {
    std::uintptr_t caller;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> frames{0};
    std::thread thread;
    explicit GameFrames(const GameImage& game) : caller(game.base() + GAME_INPUT_UPDATE_CALLER) {
        thread = std::thread([this] {
            while (!stop.load()) {
                reinterpret_cast<void (*)()>(caller)();
                frames.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        });
    }
    ~GameFrames() {
        stop = true;
        thread.join();
    }
};

}  // namespace mx::standin
