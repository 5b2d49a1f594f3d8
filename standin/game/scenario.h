#pragma once
// The stand-in game's scenarios: `standin-game.exe <scenario> [args]` runs the
// one named; each scenario file registers its own. A scenario states what it
// expects; any expectation that fails is printed and makes the game exit 1.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mx::standin {

class Expect {
public:
    explicit Expect(std::string_view scenario) : scenario_(scenario) {}

    // Records the expectation; prints it when it fails. Returns `ok`.
    bool that(bool ok, const std::string& what) {
        if (!ok) {
            std::printf("standin-game: %s: expectation failed: %s\n", scenario_.c_str(), what.c_str());
            ++failures_;
        }
        return ok;
    }
    void note(const std::string& line) { std::printf("standin-game: %s: %s\n", scenario_.c_str(), line.c_str()); }
    int failures() const { return failures_; }

private:
    std::string scenario_;
    int failures_ = 0;
};

using ScenarioFn = void (*)(Expect& expect, const std::vector<std::string>& args);

struct Scenario {
    const char* name;
    const char* usage;
    ScenarioFn run;
};

// Every registered scenario, in registration order.
std::vector<Scenario>& scenarios();

struct ScenarioRegistration {
    explicit ScenarioRegistration(Scenario s) { scenarios().push_back(s); }
};

std::string hex(std::uint64_t value);

// The game's clock (the performance counter, as the controls' own), in ms.
double clock_ms();

// The folder of the stand-in game's executable, ending in a separator.
std::string folder_of_exe();

// A whole file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);

// The messages of a run log, each line's time prefix removed.
std::vector<std::string> run_log_messages(const std::string& log);

}  // namespace mx::standin
