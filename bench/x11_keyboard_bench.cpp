// SPDX-License-Identifier: MIT
// The keyboard operations that the show uses, and the whole show, measured in the process on the
// X11 backend, beside one bare round trip to the same X server (the floor of any query). They
// need DISPLAY to name a server that nobody else uses meanwhile; without one they are skipped.
#include "bench/bench_support.h"
#include "forwarding_keyboard.h"
#include "keyboard/keyboard_backend.h"
#include "keyboard/keyboard_io.h"
#include "keyboard/keyboard_platform.h"
#include "keyboard/x11/x11_keyboard.h"
#include "keyboard/x11/xcb_reply.h"
#include "keyboard/x11/xkb_lock_lights.h"
#include "window/lock_light_show.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace glowdance::bench {
namespace {

// One backend for the whole run, as the program has one for its whole life.
std::shared_ptr<KeyboardBackend> X11Backend() {
    static const std::shared_ptr<KeyboardBackend> backend = CreateX11KeyboardBackend({"xcb"});
    return backend;
}

bool InstallX11(benchmark::State& State) {
    const std::shared_ptr<KeyboardBackend> backend = X11Backend();
    if (!backend || !backend->WhyUnreachable().empty()) {
        State.SkipWithError("no X display with XTEST and XKB: set DISPLAY");
        return false;
    }
    InstallKeyboardBackend(backend);
    return true;
}

// The floor: a request with a reply and nothing else, on a connection of its own like the
// backend's, so both pay the same socket and the same server.
void X11RoundTrip(benchmark::State& State) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        State.SkipWithError("cannot open the X display named by DISPLAY");
        return;
    }
    for (auto _ : State) {
        const XcbReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

// A connection of the benchmark's own with the lock lights set up as the backend sets them up.
class RawConnection {
public:
    RawConnection() : connection_(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(connection_)) {
            lights_ = XkbLockLights::SetUp(connection_);
        }
        if (lights_ && !lights_->LearnIndices()) {
            lights_.reset();
        }
    }
    ~RawConnection() { xcb_disconnect(connection_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    [[nodiscard]] bool Usable() const { return lights_.has_value(); }

    [[nodiscard]] xcb_query_keymap_cookie_t AskKeymap() const {
        return xcb_query_keymap(connection_);
    }
    [[nodiscard]] XkbLockLights::StateQuestion AskLights() const { return lights_->AskState(); }
    void Answer(xcb_query_keymap_cookie_t Cookie) const {
        const XcbReply<xcb_query_keymap_reply_t> reply(
            xcb_query_keymap_reply(connection_, Cookie, nullptr));
    }
    void Answer(XkbLockLights::StateQuestion Question) const {
        benchmark::DoNotOptimize(lights_->AnswerState(Question));
    }

private:
    xcb_connection_t* connection_;
    std::optional<XkbLockLights> lights_;
};

// The requests of one read of the table alone, as the backend sends them: which keys are down
// and how the indicators stand, sent together, then both replies. KeysPressed cannot be cheaper.
void X11TableRequests(benchmark::State& State) {
    const RawConnection raw;
    if (!raw.Usable()) {
        State.SkipWithError("no X display with XKB: set DISPLAY");
        return;
    }
    for (auto _ : State) {
        const auto keymap = raw.AskKeymap();
        const auto lights = raw.AskLights();
        raw.Answer(keymap);
        raw.Answer(lights);
    }
}

// The two questions that a Scroll Lock press needs answered before it may switch the light
// (is the key held already? how does the light stand?), one after the other (0) or together (1).
void X11ScrollLockQuestions(benchmark::State& State) {
    const RawConnection raw;
    if (!raw.Usable()) {
        State.SkipWithError("no X display with XKB: set DISPLAY");
        return;
    }
    const bool together = State.range(0) != 0;
    for (auto _ : State) {
        if (together) {
            const auto keymap = raw.AskKeymap();
            const auto lights = raw.AskLights();
            raw.Answer(keymap);
            raw.Answer(lights);
        } else {
            raw.Answer(raw.AskKeymap());
            raw.Answer(raw.AskLights());
        }
    }
}

void X11KeysPressed(benchmark::State& State) {
    if (!InstallX11(State)) {
        return;
    }
    KeyboardIO keyIO;
    for (auto _ : State) {
        benchmark::DoNotOptimize(keyIO.KeysPressed());
    }
}

// What the show asks three times at its start.
void X11KeyPressed(benchmark::State& State) {
    if (!InstallX11(State)) {
        return;
    }
    KeyboardIO keyIO;
    for (auto _ : State) {
        benchmark::DoNotOptimize(keyIO.KeyPressed(VK_NUMLOCK));
    }
}

// Presses and releases by turns, as the show sends them; the figures are the mean of the two.
// An event only leaves for the server, so the time until a call returns is the caller's cost
// alone (X11/RaiseKeyEventCall). X11/RaiseKeyEvent times whole batches of events up to a read
// that waits for the server's reply, which comes once the server has handled every event before
// it, and divides by the batch: the full cost of an event, with a share of one read in it.
constexpr std::int64_t RaiseBatch = 100;

void X11RaiseKeyEventCall(benchmark::State& State) {
    if (!InstallX11(State)) {
        return;
    }
    const auto key = static_cast<std::int32_t>(State.range(0));
    KeyboardIO keyIO;
    RaiseKeyEventsByTurns(State, keyIO, key);
    benchmark::DoNotOptimize(keyIO.KeysPressed());
}

void X11RaiseKeyEvent(benchmark::State& State) {
    if (!InstallX11(State)) {
        return;
    }
    const auto key = static_cast<std::int32_t>(State.range(0));
    KeyboardIO keyIO;
    // Nothing left from before the first batch.
    benchmark::DoNotOptimize(keyIO.KeysPressed());
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < RaiseBatch; ++i) {
            keyIO.RaiseKeyEvent(key, i % 2 != 0, false, 0, 0);
        }
        benchmark::DoNotOptimize(keyIO.KeysPressed());
        const std::chrono::duration<double> batch = std::chrono::steady_clock::now() - start;
        State.SetIterationTime(batch.count() / static_cast<double>(RaiseBatch));
    }
}

// One of the show's pauses on its own: how late the thread wakes from it.
void X11Pause(benchmark::State& State) {
    if (!InstallX11(State)) {
        return;
    }
    for (auto _ : State) {
        Sleep(LockLightShow::PauseMs);
    }
}

// The X11 backend with its pauses removed: Sleep returns at once, everything else is the X11
// backend's own.
class NoPauseBackend final : public test::ForwardingKeyboard<> {
public:
    using ForwardingKeyboard::ForwardingKeyboard;
    void Sleep(std::uint32_t /*Milliseconds*/) override {}
    [[nodiscard]] std::string Name() const override {
        return ForwardingKeyboard::Name() + " without pauses";
    }
};

// The whole show on the X11 backend without its pauses, and one read at its end that waits until
// the server has handled its last events: the show's work beside its pauses.
void X11ShowWithoutPauses(benchmark::State& State) {
    if (!InstallX11(State)) {
        return;
    }
    InstallKeyboardBackend(std::make_shared<NoPauseBackend>(X11Backend()));
    KeyboardIO keyIO;
    LockLightShow show = MakeShow(keyIO);
    for (auto _ : State) {
        show.Run();
        benchmark::DoNotOptimize(keyIO.KeysPressed());
    }
    InstallKeyboardBackend(X11Backend());
}

void X11Show(benchmark::State& State) {
    if (!InstallX11(State)) {
        return;
    }
    KeyboardIO keyIO;
    LockLightShow show = MakeShow(keyIO);
    for (auto _ : State) {
        show.Run();
    }
}

BENCHMARK(X11RoundTrip)->Name("X11/RoundTrip")->Unit(benchmark::kMicrosecond)->Apply(AddRange);
BENCHMARK(X11TableRequests)
    ->Name("X11/TableRequests")
    ->Unit(benchmark::kMicrosecond)
    ->Apply(AddRange);
BENCHMARK(X11ScrollLockQuestions)
    ->Name("X11/ScrollLockQuestions")
    ->ArgName("together")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(AddRange);
BENCHMARK(X11KeysPressed)->Name("X11/KeysPressed")->Unit(benchmark::kMicrosecond)->Apply(AddRange);
BENCHMARK(X11KeyPressed)->Name("X11/KeyPressed")->Unit(benchmark::kMicrosecond)->Apply(AddRange);
BENCHMARK(X11RaiseKeyEventCall)
    ->Name("X11/RaiseKeyEventCall")
    ->ArgName("key")
    ->Arg(VK_NUMLOCK)
    ->Arg(VK_CAPITAL)
    ->Arg(VK_SCROLL)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(AddRange);
BENCHMARK(X11RaiseKeyEvent)
    ->Name("X11/RaiseKeyEvent")
    ->ArgName("key")
    ->Arg(VK_NUMLOCK)
    ->Arg(VK_CAPITAL)
    ->Arg(VK_SCROLL)
    ->UseManualTime()
    ->Iterations(200) // batches: the library would count each as one event and run far too many
    ->Unit(benchmark::kMicrosecond)
    ->Apply(AddRange);
BENCHMARK(X11Pause)
    ->Name("X11/Pause")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->UseRealTime()
    ->Apply(AddRange);
BENCHMARK(X11ShowWithoutPauses)
    ->Name("X11/ShowWithoutPauses")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(AddRange);
// 32 pauses of 200 ms: a few shows are enough, and the figure is wall-clock time.
BENCHMARK(X11Show)
    ->Name("X11/Show")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->Apply(AddRange);

} // namespace
} // namespace glowdance::bench
