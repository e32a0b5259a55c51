// SPDX-License-Identifier: MIT
// What the benchmark files share.
#pragma once

#include "keyboard/keyboard_io.h"
#include "window/lock_light_show.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

} // namespace glowdance::bench
