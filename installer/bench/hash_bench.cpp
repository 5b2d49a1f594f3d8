// hash_file over a large file (the game executable is large) and the runtime
// marker scan over a DLL-sized file.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "installer/dll_identity.h"
#include "installer/hash.h"

namespace mx::installer {
namespace {

namespace fs = std::filesystem;

class BenchFolder {
public:
    BenchFolder() {
        std::random_device seed;
        path_ = fs::temp_directory_path() / ("marlinox-bench-" + std::to_string(seed()));
        fs::create_directories(path_);
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path write(const std::string& name, std::size_t size, const std::string& tail = {}) const {
        fs::path target = path_ / name;
        std::ofstream out(target, std::ios::binary);
        std::mt19937_64 gen(size);
        std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
        std::size_t left = size - tail.size();
        while (left > 0) {
            for (auto& word : block) word = gen();
            std::size_t n = std::min(left, block.size() * sizeof(std::uint64_t));
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
            left -= n;
        }
        out << tail;
        return target;
    }

private:
    fs::path path_;
};

void hash_file_throughput(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    BenchFolder folder;
    fs::path file = folder.write("big.exe", size);
    for (auto _ : state) {
        auto digest = hash_file(file);
        if (!digest) state.SkipWithError(digest.error().text.c_str());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(hash_file_throughput)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 3 MB file of another size than the runtime with the marker at its very
// end: classify_dll reads it whole and scans every offset, and hashes nothing.
void classify_dll_marker_scan(benchmark::State& state) {
    BenchFolder folder;
    fs::path file = folder.write("amd_fidelityfx_loader_xbox.dll", 3'000'000, std::string(RUNTIME_MARKER));
    for (auto _ : state) {
        auto dll = classify_dll(file, "game", 2'707'968, "runtime");
        if (!dll || *dll != DllState::OursOlder) state.SkipWithError("expected an older runtime");
        benchmark::DoNotOptimize(dll);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3'000'000));
}
BENCHMARK(classify_dll_marker_scan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scan alone, over bytes already in memory.
void runtime_marker_scan_in_memory(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(3'000'000);
    std::mt19937 gen(1);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    for (auto _ : state) benchmark::DoNotOptimize(contains_runtime_marker(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(runtime_marker_scan_in_memory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mx::installer
