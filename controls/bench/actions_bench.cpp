#include <benchmark/benchmark.h>

#include <string_view>

#include "controls/config/actions.h"
#include "standin_action_hashes.h"

namespace mx::config {
namespace {

// find_action runs every frame for a handful of names; each call must stay
// well under a microsecond, for a hit as for a miss.
void find_action_hit_first_rows(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(find_action(standin::ACTION_HASHES, "ATTACK"));
}
BENCHMARK(find_action_hit_first_rows);

void find_action_hit_last_row(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(find_action(standin::ACTION_HASHES, "POI_CYCLE_PREV"));
}
BENCHMARK(find_action_hit_last_row);

void find_action_miss(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(find_action(standin::ACTION_HASHES, "NOT_AN_ACTION_AT_ALL"));
}
BENCHMARK(find_action_miss);

void find_action_id_form(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(find_action(standin::ACTION_HASHES, "ID_2FE"));
}
BENCHMARK(find_action_id_form);

// The text lookups scan the whole text on a miss; they serve log lines and
// key caps, not the frame.
void lookup_action_name_by_hash_miss(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(lookup_action_name_by_hash(0x12345678));
}
BENCHMARK(lookup_action_name_by_hash_miss);

void lookup_action_name_last_row(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(lookup_action_name(0x357));
}
BENCHMARK(lookup_action_name_last_row);

}  // namespace
}  // namespace mx::config
