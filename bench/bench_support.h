// SPDX-License-Identifier: MIT
// What the benchmark files share.
#pragma once

#include "keyboard/keyboard_io.h"
#include "window/lock_light_show.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace glowdance::bench {

// Spread across repetitions, beside the library's mean, median and deviation.
inline void AddRange(benchmark::internal::Benchmark* Bench) {
    Bench->ComputeStatistics("min", [](const std::vector<double>& Values) {
        return *std::min_element(Values.begin(), Values.end());
    });
    Bench->ComputeStatistics("max", [](const std::vector<double>& Values) {
        return *std::max_element(Values.begin(), Values.end());
    });
}

// One show, its pumping of window events reduced to nothing: there is no window here.
inline LockLightShow MakeShow(KeyboardIO& KeyIO) {
    return LockLightShow([&KeyIO]() -> KeyboardIO& { return KeyIO; }, [] {});
}

// Presses and releases `Key` by turns, one event an iteration, as the show sends them, and leaves
// it released.
inline void RaiseKeyEventsByTurns(benchmark::State& State, KeyboardIO& KeyIO, std::int32_t Key) {
    bool released = true;
    for (auto _ : State) {
        released = !released;
        KeyIO.RaiseKeyEvent(Key, released, false, 0, 0);
    }
    if (!released) {
        KeyIO.RaiseKeyEvent(Key, true, false, 0, 0);
    }
}

} // namespace glowdance::bench
