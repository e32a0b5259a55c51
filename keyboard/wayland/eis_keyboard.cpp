// SPDX-License-Identifier: MIT
#include "keyboard/wayland/eis_keyboard.h"

#include <libei.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace glowdance {
namespace {

using Clock = std::chrono::steady_clock;

struct ContextDeleter {
    void operator()(ei* Context) const { ei_unref(Context); }
};
struct SeatDeleter {
    void operator()(ei_seat* Seat) const { ei_seat_unref(Seat); }
};
struct DeviceDeleter {
    void operator()(ei_device* Device) const { ei_device_unref(Device); }
};
struct PingDeleter {
    void operator()(struct ei_ping* Ping) const { ei_ping_unref(Ping); }
};
struct EventDeleter {
    void operator()(ei_event* Event) const { ei_event_unref(Event); }
};

std::string Milliseconds(std::chrono::milliseconds Span) {
    return std::to_string(Span.count()) + " ms";
}

class EiSender final : public EisKeyboard {
public:
    explicit EiSender(std::chrono::milliseconds Patience) : patience_(Patience) {}

    ~EiSender() override {
        // The objects hold the context; it lets go of the connection once they are gone.
        ping_.reset();
        device_.reset();
        seat_.reset();
        context_.reset();
    }

    bool Open(int Fd, std::string& Why) {
        context_.reset(ei_new_sender(this));
        if (!context_) {
            close(Fd);
            Why = "libei could not make a sender";
            return false;
        }
        // The name a compositor may show when it asks whether the program may send input.
        ei_configure_name(context_.get(), "Glowdance");
        if (const int r = ei_setup_backend_fd(context_.get(), Fd); r < 0) {
            Why = std::string("libei could not take the EIS socket: ") + std::strerror(-r);
            return false;
        }
        const auto deadline = Clock::now() + patience_;
        while (lost_.empty() && !CanSend()) {
            if (!ReadUntil(deadline)) {
                Lose("the compositor offered no keyboard over EIS within " +
                     Milliseconds(patience_));
            }
        }
        if (!lost_.empty()) {
            Why = lost_;
            return false;
        }
        return true;
    }

    bool Key(std::uint16_t EvdevCode, bool Pressed) override {
        if (!StillConnected()) {
            return false;
        }
        const auto deadline = Clock::now() + patience_;
        // A paused device drops what it is sent: wait for the compositor to resume it.
        while (lost_.empty() && !CanSend()) {
            if (!ReadUntil(deadline)) {
                Lose("the compositor kept its EIS keyboard paused for " + Milliseconds(patience_));
            }
        }
        if (!lost_.empty()) {
            return false;
        }
        ei_device_keyboard_key(device_.get(), EvdevCode, Pressed);
        ei_device_frame(device_.get(), ei_now(context_.get()));
        ++sent_;
        unconfirmed_ = true;
        return lost_.empty();
    }

    bool Ping() override { return StillConnected() && RoundTrip(Clock::now() + patience_); }

    bool Confirm() override { return unconfirmed_ ? Ping() : StillConnected(); }

    bool StillConnected() override {
        if (!lost_.empty()) {
            return false;
        }
        pollfd watched{ei_get_fd(context_.get()), POLLIN, 0};
        if (poll(&watched, 1, 0) > 0) {
            ei_dispatch(context_.get());
        }
        HandleEvents();
        return lost_.empty();
    }

    [[nodiscard]] const std::string& Lost() const override { return lost_; }
    [[nodiscard]] std::uint64_t KeysSent() const override { return sent_; }

private:
    [[nodiscard]] bool CanSend() const { return device_ && resumed_; }

    void Lose(std::string Why) {
        if (lost_.empty()) {
            lost_ = std::move(Why);
        }
    }

    // The compositor handles a connection's requests in order: once it has answered the ping,
    // it has handled every key event sent before it.
    bool RoundTrip(Clock::time_point Deadline) {
        ping_.reset(ei_new_ping(context_.get()));
        if (!ping_) {
            Lose("libei could not make a round trip");
            return false;
        }
        answered_ = false;
        ei_ping(ping_.get());
        while (lost_.empty() && !answered_) {
            if (!ReadUntil(Deadline)) {
                Lose("the compositor did not answer a round trip over EIS within " +
                     Milliseconds(patience_));
            }
        }
        ping_.reset();
        if (lost_.empty()) {
            unconfirmed_ = false;
        }
        return lost_.empty();
    }

    // Waits for the compositor to send something, reads it and handles its events; false when
    // nothing came before the deadline.
    bool ReadUntil(Clock::time_point Deadline) {
        const int fd = ei_get_fd(context_.get());
        while (true) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            pollfd watched{fd, POLLIN, 0};
            const int r = poll(&watched, 1, static_cast<int>(left));
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0) {
                Lose(std::string("waiting for the compositor's EIS socket failed: ") +
                     std::strerror(errno));
                return true;
            }
            if (r == 0) {
                return false;
            }
            // A hang-up too is read by libei, which then tells of the disconnection.
            ei_dispatch(context_.get());
            HandleEvents();
            return true;
        }
    }

    void HandleEvents() {
        while (true) {
            const std::unique_ptr<ei_event, EventDeleter> event(ei_get_event(context_.get()));
            if (!event) {
                break;
            }
            Handle(event.get());
        }
        // A closed connection also removes its devices first: the closing is the reason.
        if (disconnected_) {
            Lose("the compositor closed the EIS connection");
        } else if (removed_) {
            Lose("the compositor removed its EIS keyboard");
        }
    }

    void Handle(ei_event* Event) {
        switch (ei_event_get_type(Event)) {
        case EI_EVENT_DISCONNECT:
            disconnected_ = true;
            break;
        case EI_EVENT_SEAT_ADDED: {
            ei_seat* seat = ei_event_get_seat(Event);
            // The first seat with a keyboard is the session's; it offers its devices once bound.
            if (!seat_ && ei_seat_has_capability(seat, EI_DEVICE_CAP_KEYBOARD)) {
                seat_.reset(ei_seat_ref(seat));
                ei_seat_bind_capabilities(seat, EI_DEVICE_CAP_KEYBOARD, nullptr);
            }
            break;
        }
        case EI_EVENT_SEAT_REMOVED:
            if (ei_event_get_seat(Event) == seat_.get()) {
                seat_.reset();
            }
            break;
        case EI_EVENT_DEVICE_ADDED: {
            ei_device* device = ei_event_get_device(Event);
            if (!device_ && ei_device_has_capability(device, EI_DEVICE_CAP_KEYBOARD)) {
                device_.reset(ei_device_ref(device));
                resumed_ = false;
            }
            break;
        }
        case EI_EVENT_DEVICE_REMOVED:
            if (ei_event_get_device(Event) == device_.get()) {
                device_.reset();
                resumed_ = false;
                // Before the first key another device may still come; after it, none will that
                // the session's presses could go on with.
                removed_ = sent_ > 0;
            }
            break;
        case EI_EVENT_DEVICE_PAUSED:
            if (ei_event_get_device(Event) == device_.get()) {
                resumed_ = false;
            }
            break;
        case EI_EVENT_DEVICE_RESUMED:
            if (ei_event_get_device(Event) == device_.get()) {
                resumed_ = true;
                // Each resumption begins a new sequence of events.
                ei_device_start_emulating(device_.get(), ++sequence_);
            }
            break;
        case EI_EVENT_PONG:
            if (ping_ && ei_event_pong_get_ping(Event) == ping_.get()) {
                answered_ = true;
            }
            break;
        default:
            break; // the modifiers, which the backend reads from its wl_keyboard, and the rest
        }
    }

    std::chrono::milliseconds patience_;
    std::unique_ptr<ei, ContextDeleter> context_;
    std::unique_ptr<ei_seat, SeatDeleter> seat_;
    std::unique_ptr<ei_device, DeviceDeleter> device_;
    std::unique_ptr<struct ei_ping, PingDeleter> ping_; // the round trip awaited
    bool resumed_ = false;
    bool answered_ = false;
    bool unconfirmed_ = false; // keys sent since the last round trip was answered
    bool disconnected_ = false;
    bool removed_ = false;
    std::uint32_t sequence_ = 0;
    std::uint64_t sent_ = 0;
    std::string lost_;
};

} // namespace

bool EisKeyboard::Available() {
    return true;
}

std::unique_ptr<EisKeyboard> EisKeyboard::Connect(int Fd, std::string& Why,
                                                  std::chrono::milliseconds Patience) {
    if (Fd < 0) {
        Why = "no EIS socket";
        return nullptr;
    }
    auto sender = std::make_unique<EiSender>(Patience);
    if (!sender->Open(Fd, Why)) {
        return nullptr;
    }
    return sender;
}

} // namespace glowdance
