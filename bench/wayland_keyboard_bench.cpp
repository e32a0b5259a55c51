// SPDX-License-Identifier: MIT
// The keyboard operations that the show uses, measured in the process on the Wayland backend,
// beside one bare Wayland round trip on the same connection and one bare D-Bus round trip to the
// desktop portal. It opens a window of its own, as the program does, because the compositor
// tells the lock state only to a program whose window has the keyboard focus; WAYLAND_DISPLAY
// and the session bus must name a compositor and a portal that grant a remote desktop at once
// (KWin with KDE's portal backend does). Google Benchmark's options apply; the benchmarks run in
// the order they are registered, since one whose portal session ends leaves none for the others.
#include "bench/bench_support.h"
#include "forwarding_keyboard.h"
#include "keyboard/keyboard_backend.h"
#include "keyboard/keyboard_io.h"
#include "keyboard/keyboard_platform.h"
#include "keyboard/keyboard_session.h"
#include "keyboard/wayland/wayland_keyboard.h"
#include "window/lock_light_show.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <qpa/qplatformnativeinterface.h>

#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace glowdance::bench {
namespace {

// A lock that has not followed a press after this long never will: the press was lost.
constexpr auto FollowLimit = std::chrono::seconds(2);
// The key events of one show: 74 presses and as many releases.
constexpr benchmark::IterationCount ShowEvents = 148;

wl_display* toolkitDisplay = nullptr;
std::shared_ptr<KeyboardBackend> backend;

// A figure of a backend that has given up (its portal session ended) times calls that do
// nothing: it is reported as the error instead.
void CheckStillServing(benchmark::State& State) {
    if (const std::string why = backend->WhyUnreachable(); !why.empty()) {
        State.SkipWithError(("the backend stopped serving: " + why).c_str());
    }
}

class GreyWindow final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::gray);
    }
};

// The floor of every read of the backend: a round trip on a private queue of the toolkit's
// connection, as the backend makes one.
void WaylandRoundTrip(benchmark::State& State) {
    wl_event_queue* queue = wl_display_create_queue(toolkitDisplay);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(toolkitDisplay));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    for (auto _ : State) {
        wl_callback* done = wl_display_sync(wrapper);
        if (wl_display_roundtrip_queue(toolkitDisplay, queue) < 0) {
            State.SkipWithError("lost the Wayland connection");
        }
        wl_callback_destroy(done);
    }
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
}

// The floor of every key event: a method call to the portal's frontend and its reply, on a
// connection of its own to the session bus, as the backend has one.
void PortalRoundTrip(benchmark::State& State) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        State.SkipWithError("cannot reach the session bus");
        return;
    }
    for (auto _ : State) {
        sd_bus_error error{nullptr, nullptr, 0};
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_get_property(
            bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.RemoteDesktop", "version", &error, &reply, "u");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (r < 0) {
            State.SkipWithError("the portal does not answer");
            break;
        }
    }
    sd_bus_flush_close_unref(bus);
}

// A read that fails (the portal's session ended, the window lost the focus) ends the benchmark
// with the error, as the program would end its show.
void WaylandKeysPressed(benchmark::State& State) {
    KeyboardIO keyIO;
    try {
        for (auto _ : State) {
            benchmark::DoNotOptimize(keyIO.KeysPressed());
        }
    } catch (const AppError& error) {
        State.SkipWithError(error.what());
        return;
    }
    CheckStillServing(State);
}

void WaylandKeyPressed(benchmark::State& State) {
    KeyboardIO keyIO;
    try {
        for (auto _ : State) {
            benchmark::DoNotOptimize(keyIO.KeyPressed(VK_NUMLOCK));
        }
    } catch (const AppError& error) {
        State.SkipWithError(error.what());
        return;
    }
    CheckStillServing(State);
}

// Presses and releases by turns, as the show sends them: the time until a call returns, the
// mean of the two.
void WaylandRaiseKeyEventCall(benchmark::State& State) {
    const auto key = static_cast<std::int32_t>(State.range(0));
    KeyboardIO keyIO;
    RaiseKeyEventsByTurns(State, keyIO, key);
    CheckStillServing(State);
}

// A press and a release of a lock key, then reads until the compositor tells the window that
// the lock has turned: the whole way through the portal, its backend and the compositor and
// back, for each event half of it. Scroll Lock turns nothing on Wayland and is not measured.
void WaylandRaiseKeyEvent(benchmark::State& State) {
    const auto key = static_cast<std::int32_t>(State.range(0));
    KeyboardIO keyIO;
    try {
        for (auto _ : State) {
            const bool before = keyIO.KeyPressed(key);
            const auto start = std::chrono::steady_clock::now();
            keyIO.RaiseKeyEvent(key, false, false, 0, 0);
            keyIO.RaiseKeyEvent(key, true, false, 0, 0);
            bool followed = false;
            while (std::chrono::steady_clock::now() - start < FollowLimit) {
                if (keyIO.KeyPressed(key) != before) {
                    followed = true;
                    break;
                }
            }
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            if (!followed) {
                State.SkipWithError("the lock did not turn within 2 s of a press and a release");
                break;
            }
            State.SetIterationTime(spent.count() / 2);
        }
    } catch (const AppError& error) {
        State.SkipWithError(error.what());
        return;
    }
    CheckStillServing(State);
}

// One of the show's pauses on its own: how late the thread wakes from it, which every step of
// a show adds beside its key events.
void WaylandPause(benchmark::State& State) {
    for (auto _ : State) {
        backend->Sleep(LockLightShow::PauseMs);
    }
}

// The Wayland backend, with the time at which each key event's call returned, counted in the
// show's pauses before it: when the call returns the compositor has the event (over EIS its round
// trip is answered, through D-Bus the portal has answered the call).
class TimedKeyEvents final : public test::ForwardingKeyboard<> {
public:
    using ForwardingKeyboard::ForwardingKeyboard;
    using Clock = std::chrono::steady_clock;

    void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode, std::uint32_t Flags,
                     std::uint32_t ExtraInfo) override {
        const auto called = Clock::now();
        ForwardingKeyboard::keybd_event(VirtualKey, ScanCode, Flags, ExtraInfo);
        returned_.push_back({pauses_, called, Clock::now()});
    }
    void Sleep(std::uint32_t Milliseconds) override {
        ForwardingKeyboard::Sleep(Milliseconds);
        ++pauses_;
    }
    void Restart() {
        pauses_ = 0;
        returned_.clear();
    }
    // From the first event after the first pause (the first blink) to the first after the last
    // (the restore): 31 pauses, ideally 6,200 ms. Negative when the show made no such events.
    [[nodiscard]] double SpanSeconds(int LastPause) const {
        const auto first = [this](int Pauses) {
            return std::find_if(returned_.begin(), returned_.end(),
                                [Pauses](const auto& Event) { return Event.Pauses == Pauses; });
        };
        const auto blink = first(1);
        const auto restore = first(LastPause);
        if (blink == returned_.end() || restore == returned_.end()) {
            return -1;
        }
        return std::chrono::duration<double>(restore->At - blink->At).count();
    }
    // What the steps between the first blink and the restore spent in their key events: all of
    // them, and the first of each step, which comes after a pause, on their own.
    struct EventTimes {
        double AllSeconds = 0;
        double FirstSeconds = 0;
    };
    [[nodiscard]] EventTimes Spent(int LastPause) const {
        EventTimes spent;
        int step = -1;
        for (const Returned& event : returned_) {
            if (event.Pauses < 1 || event.Pauses >= LastPause) {
                continue;
            }
            const double took = std::chrono::duration<double>(event.At - event.Called).count();
            spent.AllSeconds += took;
            if (event.Pauses != step) {
                spent.FirstSeconds += took;
                step = event.Pauses;
            }
        }
        return spent;
    }

private:
    struct Returned {
        int Pauses;
        Clock::time_point Called;
        Clock::time_point At;
    };
    int pauses_ = 0;
    std::vector<Returned> returned_;
};

// The show's 32 pauses; its restore comes after the last.
constexpr int ShowPauses = 32;

// Whole shows from the locks as they are, each one's span from the first blink to the restore
// as the returns of its key events tell it. Run from Num and Caps Lock off, the restore switches
// every light off and so has events of its own.
void WaylandShowSpan(benchmark::State& State) {
    auto timed = std::make_shared<TimedKeyEvents>(backend);
    InstallKeyboardBackend(timed);
    KeyboardIO keyIO;
    LockLightShow show = MakeShow(keyIO);
    double events = 0;
    double firsts = 0;
    try {
        for (auto _ : State) {
            timed->Restart();
            show.Run();
            const double span = timed->SpanSeconds(ShowPauses);
            if (span < 0 || KeyEventsLost()) {
                const std::string why =
                    "the show's key events did not all go through: " + LastKeyboardProblem();
                State.SkipWithError(why.c_str());
                break;
            }
            State.SetIterationTime(span);
            const TimedKeyEvents::EventTimes spent = timed->Spent(ShowPauses);
            events += spent.AllSeconds;
            firsts += spent.FirstSeconds;
        }
        // Milliseconds a show: the key events' share of its span, and that of the first event
        // of each step.
        State.counters["events_ms"] =
            benchmark::Counter(events * 1000, benchmark::Counter::kAvgIterations);
        State.counters["first_events_ms"] =
            benchmark::Counter(firsts * 1000, benchmark::Counter::kAvgIterations);
    } catch (const AppError& error) {
        State.SkipWithError(error.what());
    }
    InstallKeyboardBackend(backend);
    CheckStillServing(State);
}

} // namespace
} // namespace glowdance::bench

int main(int argc, char** argv) {
    using namespace glowdance;
    using namespace glowdance::bench;
    benchmark::Initialize(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    GreyWindow window;
    window.setTitle("Glowdance benchmarks");
    window.resize(200, 100);
    window.show();
    // The compositor tells the lock state only to the window with the keyboard focus, which a
    // new window gets.
    QElapsedTimer waited;
    waited.start();
    while (!window.isActive() && waited.elapsed() < 30000) {
        QGuiApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!window.isActive()) {
        std::fprintf(stderr, "glowdance_wayland_bench: the window never got the focus\n");
        return 1;
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    KeyboardSession session{"wayland", native->nativeResourceForIntegration("wl_display"),
                            native->nativeResourceForIntegration("wl_seat"),
                            [] { QCoreApplication::processEvents(); }};
    toolkitDisplay = static_cast<wl_display*>(session.WaylandDisplay);
    backend = CreateWaylandKeyboardBackend(session);
    if (!backend) {
        std::fprintf(stderr, "glowdance_wayland_bench: no Wayland keyboard backend here\n");
        return 1;
    }
    InstallKeyboardBackend(backend);
    // The first read opens the portal's session; it is not what is measured.
    KeyboardIO keyIO;
    const KeyStateText first = keyIO.KeysPressed();
    if (const std::string why = backend->WhyUnreachable(); !why.empty()) {
        std::fprintf(stderr, "glowdance_wayland_bench: %s\n", why.c_str());
        return 1;
    }
    static_cast<void>(first);

    benchmark::RegisterBenchmark("Wayland/RoundTrip", WaylandRoundTrip)->Apply(AddRange);
    benchmark::RegisterBenchmark("Wayland/PortalRoundTrip", PortalRoundTrip)->Apply(AddRange);
    benchmark::RegisterBenchmark("Wayland/KeysPressed", WaylandKeysPressed)->Apply(AddRange);
    benchmark::RegisterBenchmark("Wayland/KeyPressed", WaylandKeyPressed)->Apply(AddRange);
    for (const std::int64_t key : {VK_NUMLOCK, VK_CAPITAL}) {
        benchmark::RegisterBenchmark("Wayland/RaiseKeyEvent", WaylandRaiseKeyEvent)
            ->ArgName("key")
            ->Arg(key)
            ->UseManualTime()
            ->Apply(AddRange);
    }
    for (const std::int64_t key : {VK_NUMLOCK, VK_CAPITAL, VK_SCROLL}) {
        // As many calls as a show makes: the calls are not awaited, and millions in a row
        // would only fill the connection's queue, which no show comes near.
        benchmark::RegisterBenchmark("Wayland/RaiseKeyEventCall", WaylandRaiseKeyEventCall)
            ->ArgName("key")
            ->Arg(key)
            ->Iterations(ShowEvents)
            ->Apply(AddRange);
    }
    benchmark::RegisterBenchmark("Wayland/Pause", WaylandPause)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond)
        ->Apply(AddRange);
    // Last: a show leaves the locks as it found them, but takes seconds.
    benchmark::RegisterBenchmark("Wayland/ShowSpan", WaylandShowSpan)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Apply(AddRange);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    InstallKeyboardBackend(nullptr);
    backend.reset();
    return 0;
}
