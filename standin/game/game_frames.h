#pragma once
// What the controls scenarios share: the game's frame thread, which calls
// its input update every 16 ms through the call site the controls redirect,
// and the messages of a run log.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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

// The messages of a run log, each line's time prefix removed.
inline std::vector<std::string> run_log_messages(const std::string& log) {
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = log.substr(at, end - at);
        std::size_t point = line.find('.');
        out.push_back(point == std::string::npos ? line : line.substr(point + 5));
    }
    return out;
}

}  // namespace mx::standin
