// SPDX-License-Identifier: MIT
#include "keyboard/wayland/remote_desktop_portal.h"

#include "keyboard/wayland/portal_request.h"
#include "keyboard/wayland/portal_restore_token.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace glowdance {
namespace {

constexpr const char* RemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* SessionInterface = "org.freedesktop.portal.Session";
// Where the portal has it (xdg-desktop-portal 1.18 and later), the host registry lets a program
// that runs outside a sandbox and outside a desktop's launcher tell its application id.
constexpr const char* RegistryInterface = "org.freedesktop.host.portal.Registry";

constexpr std::uint32_t KeyboardDevice = 1;
// Version 2 of the interface lets the user's grant outlast the program, until revoked.
constexpr std::uint32_t FirstVersionWithRestoreTokens = 2;
constexpr std::uint32_t PersistUntilRevoked = 2;
// Version 2 also hands out a connection to the compositor's EIS server.
constexpr std::uint32_t FirstVersionWithEis = 2;

constexpr std::uint64_t CloseTimeoutUsec = 1'000'000;

std::string Answered(const char* Method, std::uint32_t Response) {
    return std::string("the desktop portal answered ") + Method + ": " +
           PortalResponseMeaning(Response);
}

} // namespace

void RemoteDesktopPortal::BusDeleter::operator()(sd_bus* Bus) const {
    sd_bus_flush_close_unref(Bus);
}

RemoteDesktopPortal::RemoteDesktopPortal(Settings Options)
    : settings_(std::move(Options)), owner_(std::this_thread::get_id()) {}

RemoteDesktopPortal::~RemoteDesktopPortal() {
    CloseSession();
    // The watches unhook themselves from the bus before it goes.
    closedWatch_.reset();
    ownerWatch_.reset();
    bus_.reset();
}

bool RemoteDesktopPortal::Broken() const {
    return portalGone_ || sessionEnded_ || pressFailed_;
}

bool RemoteDesktopPortal::Fail(std::string Why) {
    state_ = State::Failed;
    failure_ = std::move(Why);
    lastProblem_ = failure_;
    return false;
}

void RemoteDesktopPortal::Lose(std::string Why) {
    if (state_ != State::Started) {
        return;
    }
    state_ = State::Lost;
    lost_ = std::move(Why);
    lastProblem_ = lost_;
    CloseSession();
}

void RemoteDesktopPortal::Abandon(std::string Why) {
    Lose(std::move(Why));
}

void RemoteDesktopPortal::Withdraw() {
    withdrawn_ = true;
}

// Closes the session the portal made, unless the portal or the session is gone already.
void RemoteDesktopPortal::CloseSession() {
    closedWatch_.reset();
    if (!bus_ || sessionHandle_.empty() || portalGone_ || sessionEnded_) {
        sessionHandle_.clear();
        return;
    }
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, PortalService, sessionHandle_.c_str(),
                                       SessionInterface, "Close") >= 0) {
        BusMessagePtr close(raw);
        // Awaited, briefly: a call sent without waiting was lost when the bus closed.
        BusError ignored;
        sd_bus_call(bus_.get(), close.get(), CloseTimeoutUsec, &ignored.Error, nullptr);
    }
    sessionHandle_.clear();
}

// A session that was lost is forgotten, so that a new one can be asked for.
void RemoteDesktopPortal::Forget() {
    CloseSession();
    portalGone_ = false;
    sessionEnded_ = false;
    pressFailed_ = false;
    lost_.clear();
    failure_.clear();
    state_ = State::NotAsked;
}

void RemoteDesktopPortal::Look() {
    if (state_ != State::Started || !bus_) {
        return;
    }
    // Let a Closed signal or the portal's leaving that has arrived meanwhile be seen.
    while (sd_bus_process(bus_.get(), nullptr) > 0) {
    }
    if (portalGone_) {
        Lose("the desktop portal left the session bus");
    } else if (sessionEnded_) {
        Lose("the desktop portal closed the keyboard session");
    }
}

bool RemoteDesktopPortal::EnsureStarted() {
    Look();
    if (state_ == State::Lost) {
        Forget();
    }
    if (state_ == State::NotAsked) {
        // Asking lets a call made while the answer is awaited fail instead of asking again.
        state_ = State::Asking;
        withdrawn_ = false;
        if (!Start() && state_ == State::Asking) {
            Fail("the session could not be started");
        }
    }
    return state_ == State::Started;
}

bool RemoteDesktopPortal::Started() {
    Look();
    return state_ == State::Started;
}

std::string RemoteDesktopPortal::Lost() {
    Look();
    return state_ == State::Lost ? lost_ : std::string();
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
        lastProblem_ = failure_;
        return false;
    }
    RegisterApp();
    return true;
}

// The registry takes the id only before the program's first portal call on this connection;
// a portal without it answers with an error, which changes nothing.
void RemoteDesktopPortal::RegisterApp() {
    if (registered_ || settings_.AppId.empty()) {
        return;
    }
    registered_ = true;
    BusError ignored;
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(bus_.get(), PortalService, PortalPath, RegistryInterface, "Register",
                       &ignored.Error, &reply, "sa{sv}", settings_.AppId.c_str(), 0);
    sd_bus_message_unref(reply);
}

void RemoteDesktopPortal::WatchPortal() {
    if (ownerWatch_) {
        return;
    }
    sd_bus_slot* slot = nullptr;
    const std::string ownerRule = std::string("type='signal',sender='org.freedesktop.DBus',"
                                              "interface='org.freedesktop.DBus',"
                                              "member='NameOwnerChanged',arg0='") +
                                  PortalService + "'";
    if (sd_bus_add_match(bus_.get(), &slot, ownerRule.c_str(), OnPortalOwnerChanged, this) >= 0) {
        ownerWatch_.reset(slot);
    }
}

// A portal that went away may come back under a new unique name; only the going of the one that
// serves counts.
void RemoteDesktopPortal::LearnPortalOwner() {
    portalOwner_ = PortalOwner();
}

std::string RemoteDesktopPortal::PortalOwner() {
    BusError ignored;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", &ignored.Error, &raw, "s",
                           PortalService) < 0) {
        return {};
    }
    const BusMessagePtr reply(raw);
    const char* owner = nullptr;
    if (sd_bus_message_read(reply.get(), "s", &owner) >= 0 && owner != nullptr) {
        return owner;
    }
    return {};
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
    if (state_ == State::Lost) {
        return lost_;
    }
    if (state_ != State::NotAsked) {
        return failure_;
    }
    if (!bus_ && !Connect()) {
        return failure_;
    }
    WatchPortal();
    if (std::string why = WhyNoKeyboard(); !why.empty()) {
        return why;
    }
    // A desktop whose portal lacks parts of its own refuses a session before it asks anyone;
    // making one, and closing it at once, tells that without a question to the user.
    const PortalRequestOutcome outcome = AskPortal(
        bus_.get(), RemoteDesktopInterface, "CreateSession", "glowdance_probe", //
        [](sd_bus_message*) { return 0; },
        [](sd_bus_message* m) {
            return AppendPortalOption(m, "session_handle_token", "glowdance_probe");
        },
        PortalWaiting{[this] { return portalGone_; }, {}, {}});
    if (!outcome.Failure.empty()) {
        return outcome.Failure;
    }
    if (outcome.Answer.Response != PortalResponseSuccess || outcome.Answer.SessionHandle.empty()) {
        return Answered("CreateSession", outcome.Answer.Response);
    }
    sessionHandle_ = outcome.Answer.SessionHandle;
    CloseSession();
    return {};
}

bool RemoteDesktopPortal::Start() {
    if (!bus_ && !Connect()) {
        return Fail(failure_);
    }
    sd_bus* bus = bus_.get();
    WatchPortal();
    if (std::string why = WhyNoKeyboard(); !why.empty()) {
        return Fail(std::move(why));
    }
    LearnPortalOwner();

    // Each session asked for in a run gets a handle of its own, in case the portal still holds
    // one that was lost.
    const std::string sessionToken = "glowdance" + std::to_string(++sessions_);
    PortalAnswer created;
    const bool creating = Ask(
        "CreateSession", [](sd_bus_message*) { return 0; },
        [&sessionToken](sd_bus_message* m) {
            return AppendPortalOption(m, "session_handle_token", sessionToken.c_str());
        },
        created);
    if (!creating) {
        return false;
    }
    if (created.Response != PortalResponseSuccess || created.SessionHandle.empty()) {
        return Fail(Answered("CreateSession", created.Response));
    }
    sessionHandle_ = created.SessionHandle;
    sd_bus_slot* slot = nullptr;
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
        return Fail(Answered("SelectDevices", selected.Response));
    }

    // The question belongs to the program's window, which the desktop then names and keeps it
    // with; without one it stands on its own.
    const std::string parent = settings_.ParentWindow ? settings_.ParentWindow() : std::string();
    PortalAnswer started;
    const bool starting = Ask(
        "Start",
        [this, &parent](sd_bus_message* m) {
            return sd_bus_message_append(m, "os", sessionHandle_.c_str(), parent.c_str());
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
        return Fail(Answered("Start", started.Response));
    }
    if (!started.Devices || (*started.Devices & KeyboardDevice) == 0) {
        return Fail("the desktop portal started the session without the keyboard");
    }
    state_ = State::Started;
    ++started_;
    failure_.clear();
    return true;
}

bool RemoteDesktopPortal::Ask(const char* Method,
                              const std::function<int(sd_bus_message*)>& Leading,
                              const std::function<int(sd_bus_message*)>& Options,
                              PortalAnswer& Result) {
    PortalWaiting waiting;
    waiting.GivenUp = [this] { return Broken(); };
    waiting.Withdrawn = [this] { return withdrawn_.load(); };
    if (settings_.WhileWaiting && std::this_thread::get_id() == owner_) {
        waiting.WhileWaiting = settings_.WhileWaiting;
    }
    PortalRequestOutcome outcome =
        AskPortal(bus_.get(), RemoteDesktopInterface, Method,
                  "glowdance" + std::to_string(++requests_), Leading, Options, waiting);
    if (outcome.Withdrawn) {
        CloseSession();
        return Fail("the question was withdrawn");
    }
    if (!outcome.Failure.empty()) {
        return Fail(outcome.Unanswered && portalGone_
                        ? outcome.Failure + ": the desktop portal left the session bus"
                        : outcome.Failure);
    }
    Result = std::move(outcome.Answer);
    return true;
}

int RemoteDesktopPortal::OnPortalOwnerChanged(sd_bus_message* Message, void* Data, sd_bus_error*) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    auto& self = *static_cast<RemoteDesktopPortal*>(Data);
    if (sd_bus_message_read(Message, "sss", &name, &oldOwner, &newOwner) >= 0 &&
        newOwner != nullptr && *newOwner == '\0' &&
        (self.portalOwner_.empty() || self.portalOwner_ == oldOwner)) {
        self.portalGone_ = true;
    }
    return 0;
}

int RemoteDesktopPortal::OnSessionClosed(sd_bus_message*, void* Data, sd_bus_error*) {
    static_cast<RemoteDesktopPortal*>(Data)->sessionEnded_ = true;
    return 0;
}

int RemoteDesktopPortal::ConnectToEis(std::string& Why) {
    if (!Started()) {
        Why = "no remote desktop session";
        return -1;
    }
    if (version_ < FirstVersionWithEis) {
        Why = "the desktop portal's remote desktop is version " + std::to_string(version_) +
              ", which hands out no EIS connection";
        return -1;
    }
    BusError error;
    sd_bus_message* raw = nullptr;
    const int r =
        sd_bus_call_method(bus_.get(), PortalService, PortalPath, RemoteDesktopInterface,
                           "ConnectToEIS", &error.Error, &raw, "oa{sv}", sessionHandle_.c_str(), 0);
    const BusMessagePtr reply(raw);
    if (r < 0) {
        Why = "the desktop portal answered ConnectToEIS with an error: " + error.Text(r);
        return -1;
    }
    int fd = -1;
    if (const int read = sd_bus_message_read(reply.get(), "h", &fd); read < 0) {
        Why = std::string("the desktop portal's answer to ConnectToEIS holds no socket: ") +
              std::strerror(-read);
        return -1;
    }
    // The message owns the socket it carries.
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) {
        Why = std::string("could not keep the EIS socket: ") + std::strerror(errno);
    }
    return kept;
}

void RemoteDesktopPortal::NotifyKeyboardKeycode(std::int32_t EvdevCode, bool Pressed) {
    if (!Started()) {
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
        pressFailed_ = true;
        // A portal that ended while the press was under way is answered for by the bus, which
        // may tell that before the signal that the portal left; the bus answers in order, so by
        // now it no longer names the portal's owner.
        const bool left = !portalOwner_.empty() && PortalOwner() != portalOwner_;
        Lose(left ? "the desktop portal left the session bus"
                  : "the desktop portal answered a key press with an error: " + error.Text(r));
    }
}

} // namespace glowdance
