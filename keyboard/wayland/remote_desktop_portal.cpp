// SPDX-License-Identifier: MIT
#include "keyboard/wayland/remote_desktop_portal.h"

#include "keyboard/wayland/portal_request.h"
#include "keyboard/wayland/portal_restore_token.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <optional>
#include <utility>

namespace glowdance {
namespace {

constexpr const char* RemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* SessionInterface = "org.freedesktop.portal.Session";

constexpr std::uint32_t KeyboardDevice = 1;
// Version 2 of the interface lets the user's grant outlast the program, until revoked.
constexpr std::uint32_t FirstVersionWithRestoreTokens = 2;
constexpr std::uint32_t PersistUntilRevoked = 2;

constexpr std::uint64_t CloseTimeoutUsec = 1'000'000;

} // namespace

void RemoteDesktopPortal::BusDeleter::operator()(sd_bus* Bus) const {
    sd_bus_flush_close_unref(Bus);
}

RemoteDesktopPortal::RemoteDesktopPortal(Settings Options)
    : settings_(std::move(Options)), owner_(std::this_thread::get_id()) {}

RemoteDesktopPortal::~RemoteDesktopPortal() {
    if (bus_ && state_ == State::Started && !Broken()) {
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus_.get(), &raw, PortalService, sessionHandle_.c_str(),
                                           SessionInterface, "Close") >= 0) {
            BusMessagePtr close(raw);
            // Awaited, briefly: a call sent without waiting was lost when the bus closed.
            BusError ignored;
            sd_bus_call(bus_.get(), close.get(), CloseTimeoutUsec, &ignored.Error, nullptr);
        }
    }
    // The watches unhook themselves from the bus before it goes.
    closedWatch_.reset();
    ownerWatch_.reset();
    bus_.reset();
}

bool RemoteDesktopPortal::Broken() const {
    return portalGone_ || sessionEnded_;
}

bool RemoteDesktopPortal::Fail(std::string Why) {
    state_ = State::Failed;
    failure_ = std::move(Why);
    return false;
}

bool RemoteDesktopPortal::EnsureStarted() {
    if (state_ == State::NotAsked) {
        // Asking lets a call made while the answer is awaited fail instead of asking again.
        state_ = State::Asking;
        if (!Start() && state_ == State::Asking) {
            Fail("the session could not be started");
        }
    }
    if (state_ == State::Started && bus_) {
        // Let a Closed signal or a failed press that has arrived meanwhile be seen.
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        if (Broken()) {
            Fail(portalGone_ ? "the desktop portal went away" : "the portal ended the session");
        }
    }
    return state_ == State::Started;
}

bool RemoteDesktopPortal::Connect() {
    sd_bus* raw = nullptr;
    int r = 0;
    if (settings_.BusAddress.empty()) {
        r = sd_bus_open_user(&raw);
        bus_.reset(raw);
    } else {
        r = sd_bus_new(&raw);
        bus_.reset(raw);
        if (r >= 0) {
            r = sd_bus_set_address(raw, settings_.BusAddress.c_str());
        }
        if (r >= 0) {
            r = sd_bus_set_bus_client(raw, 1);
        }
        if (r >= 0) {
            r = sd_bus_start(raw);
        }
    }
    if (r < 0) {
        bus_.reset();
        failure_ = std::string("no session bus: ") + std::strerror(-r);
        return false;
    }
    return true;
}

std::string RemoteDesktopPortal::WhyNoKeyboard() {
    sd_bus* bus = bus_.get();
    {
        BusError error;
        const int r =
            sd_bus_get_property_trivial(bus, PortalService, PortalPath, RemoteDesktopInterface,
                                        "version", &error.Error, 'u', &version_);
        if (r < 0) {
            return "the desktop portal offers no remote desktop: " + error.Text(r);
        }
    }
    BusError error;
    std::uint32_t devices = 0;
    const int r =
        sd_bus_get_property_trivial(bus, PortalService, PortalPath, RemoteDesktopInterface,
                                    "AvailableDeviceTypes", &error.Error, 'u', &devices);
    if (r < 0) {
        return "the desktop portal tells no device types: " + error.Text(r);
    }
    if ((devices & KeyboardDevice) == 0) {
        return "the desktop portal offers no keyboard";
    }
    return {};
}

std::string RemoteDesktopPortal::Probe() {
    if (state_ != State::NotAsked) {
        return failure_;
    }
    if (!bus_ && !Connect()) {
        return failure_;
    }
    return WhyNoKeyboard();
}

bool RemoteDesktopPortal::Start() {
    if (!bus_ && !Connect()) {
        return Fail(failure_);
    }
    sd_bus* bus = bus_.get();

    sd_bus_slot* slot = nullptr;
    const std::string ownerRule = std::string("type='signal',sender='org.freedesktop.DBus',"
                                              "interface='org.freedesktop.DBus',"
                                              "member='NameOwnerChanged',arg0='") +
                                  PortalService + "'";
    if (sd_bus_add_match(bus, &slot, ownerRule.c_str(), OnPortalOwnerChanged, this) >= 0) {
        ownerWatch_.reset(slot);
    }
    if (std::string why = WhyNoKeyboard(); !why.empty()) {
        return Fail(std::move(why));
    }

    PortalAnswer created;
    const bool creating = Ask(
        "CreateSession", [](sd_bus_message*) { return 0; },
        [](sd_bus_message* m) {
            return AppendPortalOption(m, "session_handle_token", "glowdance");
        },
        created);
    if (!creating) {
        return false;
    }
    if (created.Response != PortalResponseSuccess || created.SessionHandle.empty()) {
        return Fail("the desktop portal made no session");
    }
    sessionHandle_ = created.SessionHandle;
    slot = nullptr;
    if (sd_bus_match_signal(bus, &slot, nullptr, sessionHandle_.c_str(), SessionInterface, "Closed",
                            OnSessionClosed, this) >= 0) {
        closedWatch_.reset(slot);
    }

    const bool remembers =
        version_ >= FirstVersionWithRestoreTokens && !settings_.RestoreTokenFile.empty();
    const std::optional<std::string> token =
        remembers ? LoadRestoreToken(settings_.RestoreTokenFile) : std::nullopt;
    const auto withSession = [this](sd_bus_message* m) {
        return sd_bus_message_append(m, "o", sessionHandle_.c_str());
    };
    PortalAnswer selected;
    const bool selecting = Ask(
        "SelectDevices", withSession,
        [&](sd_bus_message* m) {
            int result = AppendPortalOption(m, "types", KeyboardDevice);
            if (result >= 0 && remembers) {
                result = AppendPortalOption(m, "persist_mode", PersistUntilRevoked);
            }
            if (result >= 0 && token) {
                result = AppendPortalOption(m, "restore_token", token->c_str());
            }
            return result;
        },
        selected);
    if (!selecting) {
        return false;
    }
    if (selected.Response != PortalResponseSuccess) {
        return Fail("the keyboard was not granted");
    }

    PortalAnswer started;
    const bool starting = Ask(
        "Start",
        [this](sd_bus_message* m) {
            // No parent window: the question then stands on its own.
            return sd_bus_message_append(m, "os", sessionHandle_.c_str(), "");
        },
        [](sd_bus_message*) { return 0; }, started);
    if (remembers && (starting || token)) {
        // A token is good for one start only: keep the new one, or none.
        SaveRestoreToken(settings_.RestoreTokenFile,
                         started.Response == PortalResponseSuccess ? started.RestoreToken : "");
    }
    if (!starting) {
        return false;
    }
    if (started.Response != PortalResponseSuccess) {
        return Fail(started.Response == PortalResponseCancelled
                        ? "the user refused the keyboard"
                        : "the remote desktop did not start");
    }
    if (!started.Devices || (*started.Devices & KeyboardDevice) == 0) {
        return Fail("the session was started without the keyboard");
    }
    state_ = State::Started;
    failure_.clear();
    return true;
}

bool RemoteDesktopPortal::Ask(const char* Method,
                              const std::function<int(sd_bus_message*)>& Leading,
                              const std::function<int(sd_bus_message*)>& Options,
                              PortalAnswer& Result) {
    PortalWaiting waiting;
    waiting.GivenUp = [this] { return Broken(); };
    if (settings_.WhileWaiting && std::this_thread::get_id() == owner_) {
        waiting.WhileWaiting = settings_.WhileWaiting;
    }
    PortalRequestOutcome outcome =
        AskPortal(bus_.get(), RemoteDesktopInterface, Method,
                  "glowdance" + std::to_string(++requests_), Leading, Options, waiting);
    if (!outcome.Failure.empty()) {
        return Fail(outcome.Unanswered && portalGone_
                        ? outcome.Failure + ": the desktop portal went away"
                        : outcome.Failure);
    }
    Result = std::move(outcome.Answer);
    return true;
}

int RemoteDesktopPortal::OnPortalOwnerChanged(sd_bus_message* Message, void* Data, sd_bus_error*) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(Message, "sss", &name, &oldOwner, &newOwner) >= 0 &&
        newOwner != nullptr && *newOwner == '\0') {
        static_cast<RemoteDesktopPortal*>(Data)->portalGone_ = true;
    }
    return 0;
}

int RemoteDesktopPortal::OnSessionClosed(sd_bus_message*, void* Data, sd_bus_error*) {
    static_cast<RemoteDesktopPortal*>(Data)->sessionEnded_ = true;
    return 0;
}

void RemoteDesktopPortal::NotifyKeyboardKeycode(std::int32_t EvdevCode, bool Pressed) {
    if (state_ != State::Started || Broken()) {
        return;
    }
    sd_bus* bus = bus_.get();
    // Awaited: the portal may hand calls on from threads of its own, so a press not yet answered
    // could reach the compositor after the release that follows it.
    BusError error;
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_call_method(bus, PortalService, PortalPath, RemoteDesktopInterface,
                                     "NotifyKeyboardKeycode", &error.Error, &raw, "oa{sv}iu",
                                     sessionHandle_.c_str(), 0, EvdevCode,
                                     static_cast<std::uint32_t>(Pressed ? 1 : 0));
    const BusMessagePtr reply(raw);
    if (r < 0) {
        sessionEnded_ = true;
    }
}

} // namespace glowdance
