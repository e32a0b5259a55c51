// SPDX-License-Identifier: MIT
// glowdance-lights: prints the three lock lights of an X display and every change of them.
#include "glowdance/version.h"
#include "keyboard/x11/xcb_reply.h"
#include "keyboard/x11/xkb_lock_lights.h"
#include "watcher/lights_record.h"
#include "watcher/watcher_command_line.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace glowdance {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
// The signal mask while the watcher waits for the server: the stop signals are blocked at all
// other times, so that one that comes after the flag was read and before the wait began is
// delivered in the wait and ends it, rather than being handled just before a wait without end.
sigset_t waitingMask;

extern "C" void RequestStop(int) {
    stopRequested = 1;
}

LightsLine LineOf(std::uint64_t Ms, const LockLightStates& Lights) {
    return {Ms, Lights[0], Lights[1], Lights[2]};
}

class Watcher {
public:
    explicit Watcher(const WatcherOptions& Options) : options_(Options) {}
    ~Watcher() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }

    // Returns the process's exit status.
    int Run() {
        if (!Connect()) {
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto elapsedMs = [start] {
            return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count());
        };

        std::optional<LightsLine> current = ReadLights();
        if (!current) {
            std::fprintf(stderr, "glowdance-lights: cannot read the lock lights\n");
            return 1;
        }
        Print(*current);

        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (!stopRequested) {
            int timeout = -1;
            if (options_.DurationMs) {
                const std::uint64_t elapsed = elapsedMs();
                if (elapsed >= *options_.DurationMs) {
                    break;
                }
                timeout = static_cast<int>(*options_.DurationMs - elapsed);
            }
            // Events already read from the socket wait in XCB's queue, not in the socket.
            HandleQueuedEvents(*current, elapsedMs);
            if (xcb_connection_has_error(connection_)) {
                std::fprintf(stderr, "glowdance-lights: lost the connection to the X display\n");
                return 1;
            }
            timespec wait{timeout / 1000, static_cast<long>(timeout % 1000) * 1000000};
            if (ppoll(&descriptor, 1, timeout < 0 ? nullptr : &wait, &waitingMask) < 0 &&
                errno != EINTR) {
                std::fprintf(stderr, "glowdance-lights: %s\n", std::strerror(errno));
                return 1;
            }
        }
        // Before leaving, one round trip: every change the server made before it is then in
        // XCB's queue, so a record that ends on a stop request misses nothing that came earlier.
        const XcbReply<xcb_get_input_focus_reply_t> roundTrip(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        HandleQueuedEvents(*current, elapsedMs);
        return 0;
    }

private:
    bool Connect() {
        const char* display = options_.Display.empty() ? nullptr : options_.Display.c_str();
        connection_ = xcb_connect(display, nullptr);
        if (xcb_connection_has_error(connection_)) {
            std::fprintf(stderr, "glowdance-lights: cannot open the X display %s\n",
                         display ? display : "named by DISPLAY");
            return false;
        }
        lights_ = XkbLockLights::SetUp(connection_);
        if (!lights_) {
            std::fprintf(stderr, "glowdance-lights: the X server lacks the XKB extension\n");
            return false;
        }
        // Select before the first read, so that no change falls between the two.
        lights_->SelectIndicatorEvents();
        return true;
    }

    // The three lights, and where each sits in the server's set of indicators. A light the
    // keyboard lacks stays off and is never reported as changed.
    std::optional<LightsLine> ReadLights() {
        const std::optional<LockLightStates> lights = lights_->LearnIndices();
        if (!lights) {
            return std::nullopt;
        }
        return LineOf(0, *lights);
    }

    template <typename Clock> void HandleQueuedEvents(LightsLine& Current, const Clock& ElapsedMs) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const XcbReply<xcb_generic_event_t> owned(event);
            HandleEvent(*event, Current, ElapsedMs());
        }
    }

    void HandleEvent(const xcb_generic_event_t& Event, LightsLine& Current, std::uint64_t Ms) {
        const xcb_xkb_indicator_state_notify_event_t* change = lights_->IndicatorChange(Event);
        if (change == nullptr) {
            return;
        }
        const LightsLine next = LineOf(Ms, lights_->StatesIn(change->state));
        if (next.Num != Current.Num || next.Caps != Current.Caps || next.Scroll != Current.Scroll) {
            Current = next;
            Print(Current);
        }
    }

    void Print(const LightsLine& Line) const {
        const std::string text = options_.Json ? FormatJson(Line) : FormatText(Line);
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
        // Whoever reads the record reads it while the lights change.
        std::fflush(stdout);
    }

    WatcherOptions options_;
    xcb_connection_t* connection_ = nullptr;
    std::optional<XkbLockLights> lights_;
};

} // namespace
} // namespace glowdance

int main(int argc, char** argv) {
    using namespace glowdance;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    WatcherOptions options;
    try {
        options = ParseWatcherArguments(arguments);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "glowdance-lights: %s\n%s", error.what(), WatcherUsage().c_str());
        return 2;
    }
    if (options.Help) {
        std::fputs(WatcherUsage().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("glowdance-lights %s\n", GLOWDANCE_VERSION_TEXT);
        return 0;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitingMask);
    return Watcher(options).Run();
}
