// SPDX-License-Identifier: MIT
// The keyboard operations that the show uses, and the whole show, measured in the process on the
// simulated keyboard (the X11 backend's figures are in x11_keyboard_bench.cpp, where it is built).
#include "bench/bench_support.h"
#include "keyboard/keyboard_io.h"
#include "keyboard/keyboard_platform.h"
#include "keyboard/simulated/simulated_keyboard.h"
#include "window/lock_light_show.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace glowdance::bench {
namespace {

// The simulated keyboard keeps every event it is sent; a fresh one now and then keeps its log
// from growing through the whole run. The swap happens outside the timed part.
class SimulatedRun {
public:
    explicit SimulatedRun(benchmark::State& State, std::int64_t Every)
        : state_(State), every_(Every) {
        Renew();
    }
    ~SimulatedRun() { InstallKeyboardBackend(nullptr); }
    SimulatedRun(const SimulatedRun&) = delete;
    SimulatedRun& operator=(const SimulatedRun&) = delete;

    void Tick() {
        if (++count_ % every_ == 0) {
            state_.PauseTiming();
            Renew();
            state_.ResumeTiming();
        }
    }

private:
    void Renew() { InstallKeyboardBackend(std::make_shared<SimulatedKeyboard>()); }

    benchmark::State& state_;
    std::int64_t every_;
    std::int64_t count_ = 0;
};

void SimulatedKeysPressed(benchmark::State& State) {
    const SimulatedRun run(State, 1 << 20);
    KeyboardIO keyIO;
    for (auto _ : State) {
        benchmark::DoNotOptimize(keyIO.KeysPressed());
    }
}

void SimulatedKeyPressed(benchmark::State& State) {
    const SimulatedRun run(State, 1 << 20);
    KeyboardIO keyIO;
    for (auto _ : State) {
        benchmark::DoNotOptimize(keyIO.KeyPressed(VK_NUMLOCK));
    }
}

void SimulatedRaiseKeyEvent(benchmark::State& State) {
    SimulatedRun run(State, 1 << 16);
    KeyboardIO keyIO;
    bool released = true;
    for (auto _ : State) {
        released = !released;
        keyIO.RaiseKeyEvent(VK_NUMLOCK, released, false, 0, 0);
        run.Tick();
    }
}

// The show's own work: the simulated pauses return at once.
void SimulatedShow(benchmark::State& State) {
    SimulatedRun run(State, 1 << 10);
    KeyboardIO keyIO;
    LockLightShow show = MakeShow(keyIO);
    for (auto _ : State) {
        show.Run();
        run.Tick();
    }
}

BENCHMARK(SimulatedKeysPressed)->Name("Simulated/KeysPressed")->Apply(AddRange);
BENCHMARK(SimulatedKeyPressed)->Name("Simulated/KeyPressed")->Apply(AddRange);
BENCHMARK(SimulatedRaiseKeyEvent)->Name("Simulated/RaiseKeyEvent")->Apply(AddRange);
BENCHMARK(SimulatedShow)->Name("Simulated/Show")->Unit(benchmark::kMicrosecond)->Apply(AddRange);

} // namespace
} // namespace glowdance::bench

BENCHMARK_MAIN();
