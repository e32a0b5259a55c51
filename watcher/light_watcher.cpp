// SPDX-License-Identifier: MIT
// glowdance-lights: prints the three lock lights of an X display and every change of them.
#include "glowdance/version.h"
#include "watcher/lights_record.h"

#include "keyboard/xcb_xkb.h"
#include <xcb/xcb.h>

#include <poll.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glowdance {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) {
    stopRequested = 1;
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

constexpr std::array<const char*, 3> IndicatorNames{"Num Lock", "Caps Lock", "Scroll Lock"};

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
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                HandleEvent(*event, *current, elapsedMs());
                std::free(event);
            }
            if (xcb_connection_has_error(connection_)) {
                std::fprintf(stderr, "glowdance-lights: lost the connection to the X display\n");
                return 1;
            }
            if (poll(&descriptor, 1, timeout) < 0 && errno != EINTR) {
                std::fprintf(stderr, "glowdance-lights: %s\n", std::strerror(errno));
                return 1;
            }
        }
        // Before leaving, one round trip: every change the server made before it is then in
        // XCB's queue, so a record that ends on a stop request misses nothing that came earlier.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            HandleEvent(*event, *current, elapsedMs());
            std::free(event);
        }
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
        const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection_, &xcb_xkb_id);
        ReplyPtr<xcb_xkb_use_extension_reply_t> use;
        if (xkb != nullptr && xkb->present) {
            use.reset(xcb_xkb_use_extension_reply(
                connection_,
                xcb_xkb_use_extension(connection_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                nullptr));
        }
        if (!use || !use->supported) {
            std::fprintf(stderr, "glowdance-lights: the X server lacks the XKB extension\n");
            return false;
        }
        xkbEvent_ = xkb->first_event;

        for (std::size_t i = 0; i < IndicatorNames.size(); ++i) {
            const char* name = IndicatorNames[i];
            ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)),
                                name),
                nullptr));
            if (!atom) {
                return false;
            }
            atoms_[i] = atom->atom;
        }

        // Select before the first read, so that no change falls between the two.
        constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY;
        xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, 0, 0,
                              nullptr);
        return true;
    }

    // The three lights, and where each sits in the server's set of indicators.
    std::optional<LightsLine> ReadLights() {
        std::array<xcb_xkb_get_named_indicator_cookie_t, 3> cookies{};
        for (std::size_t i = 0; i < atoms_.size(); ++i) {
            cookies[i] = xcb_xkb_get_named_indicator(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                                     XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                                     XCB_XKB_ID_DFLT_XI_ID, atoms_[i]);
        }
        std::array<bool, 3> on{};
        for (std::size_t i = 0; i < atoms_.size(); ++i) {
            ReplyPtr<xcb_xkb_get_named_indicator_reply_t> reply(
                xcb_xkb_get_named_indicator_reply(connection_, cookies[i], nullptr));
            if (!reply) {
                return std::nullopt;
            }
            // A light the keyboard lacks stays off and is never reported as changed.
            index_[i] = reply->found ? std::optional<int>(reply->ndx) : std::nullopt;
            on[i] = reply->found && reply->on;
        }
        return LightsLine{0, on[0], on[1], on[2]};
    }

    void HandleEvent(const xcb_generic_event_t& Event, LightsLine& Current, std::uint64_t Ms) {
        if (Event.response_type != xkbEvent_) {
            return;
        }
        const auto& xkb = reinterpret_cast<const xcb_xkb_indicator_state_notify_event_t&>(Event);
        if (xkb.xkbType != XCB_XKB_INDICATOR_STATE_NOTIFY) {
            return;
        }
        const auto lit = [&](std::size_t i, bool before) {
            return index_[i] ? ((xkb.state >> *index_[i]) & 1U) != 0 : before;
        };
        LightsLine next{Ms, lit(0, Current.Num), lit(1, Current.Caps), lit(2, Current.Scroll)};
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
    std::uint8_t xkbEvent_ = 0;
    std::array<xcb_atom_t, 3> atoms_{};
    std::array<std::optional<int>, 3> index_{};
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
    return Watcher(options).Run();
}
