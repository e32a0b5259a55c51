// SPDX-License-Identifier: MIT
#include "keyboard/wayland/remote_desktop_portal.h"

#include "keyboard/wayland/portal_restore_token.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace glowdance {
namespace {

constexpr const char* PortalService = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* RemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* RequestInterface = "org.freedesktop.portal.Request";
constexpr const char* SessionInterface = "org.freedesktop.portal.Session";

constexpr std::uint32_t KeyboardDevice = 1;
// Version 2 of the interface lets the user's grant outlast the program, until revoked.
constexpr std::uint32_t FirstVersionWithRestoreTokens = 2;
constexpr std::uint32_t PersistUntilRevoked = 2;
constexpr std::uint32_t ResponseSuccess = 0;
constexpr std::uint32_t ResponseCancelled = 1;

// How long one look at the bus lasts between two calls of the waiting callback.
constexpr std::uint64_t WaitSliceUsec = 20'000;
constexpr std::uint64_t WaitWithoutCallbackUsec = 1'000'000;
constexpr std::uint64_t CloseTimeoutUsec = 1'000'000;

struct MessageDeleter {
    void operator()(sd_bus_message* Message) const { sd_bus_message_unref(Message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

struct BusError {
    // SD_BUS_ERROR_NULL spelt out: the macro is a compound literal, which C++ does not have.
    sd_bus_error Error{nullptr, nullptr, 0};
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&Error); }
    [[nodiscard]] std::string Text(int Code) const {
        if (Error.message != nullptr) {
            return Error.message;
        }
        if (Error.name != nullptr) {
            return Error.name;
        }
        return std::strerror(-Code);
    }
};

// The last part of a request's object path: the caller's unique name without its colon, with
// every dot made an underscore.
std::string SenderPathPart(const char* UniqueName) {
    std::string part = UniqueName[0] == ':' ? UniqueName + 1 : UniqueName;
    std::replace(part.begin(), part.end(), '.', '_');
    return part;
}

int AppendOption(sd_bus_message* Message, const char* Key, const char* Text) {
    return sd_bus_message_append(Message, "{sv}", Key, "s", Text);
}

int AppendOption(sd_bus_message* Message, const char* Key, std::uint32_t Number) {
    return sd_bus_message_append(Message, "{sv}", Key, "u", Number);
}

} // namespace

// What one request's Response signal carried, of what this program needs.
struct RemoteDesktopPortal::Answer {
    std::uint32_t Response = ResponseCancelled;
    std::string SessionHandle;
    std::string RestoreToken;
    std::optional<std::uint32_t> Devices;
};

// One request whose Response is awaited.
struct RemoteDesktopPortal::Pending {
    std::string Portal; // the unique name of the portal that took the request
    bool Answered = false;
    bool Malformed = false;
    Answer Result;
};

void RemoteDesktopPortal::BusDeleter::operator()(sd_bus* Bus) const {
    sd_bus_flush_close_unref(Bus);
}

void RemoteDesktopPortal::SlotDeleter::operator()(sd_bus_slot* Slot) const {
    sd_bus_slot_unref(Slot);
}

RemoteDesktopPortal::RemoteDesktopPortal(Settings Options)
    : settings_(std::move(Options)), owner_(std::this_thread::get_id()) {}

RemoteDesktopPortal::~RemoteDesktopPortal() {
    if (bus_ && state_ == State::Started && !Broken()) {
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus_.get(), &raw, PortalService, sessionHandle_.c_str(),
                                           SessionInterface, "Close") >= 0) {
            MessagePtr close(raw);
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

    Answer created;
    const bool creating = Ask(
        "CreateSession", [](sd_bus_message*) { return 0; },
        [](sd_bus_message* m) { return AppendOption(m, "session_handle_token", "glowdance"); },
        created);
    if (!creating) {
        return false;
    }
    if (created.Response != ResponseSuccess || created.SessionHandle.empty()) {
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
    Answer selected;
    const bool selecting = Ask(
        "SelectDevices", withSession,
        [&](sd_bus_message* m) {
            int result = AppendOption(m, "types", KeyboardDevice);
            if (result >= 0 && remembers) {
                result = AppendOption(m, "persist_mode", PersistUntilRevoked);
            }
            if (result >= 0 && token) {
                result = AppendOption(m, "restore_token", token->c_str());
            }
            return result;
        },
        selected);
    if (!selecting) {
        return false;
    }
    if (selected.Response != ResponseSuccess) {
        return Fail("the keyboard was not granted");
    }

    Answer started;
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
                         started.Response == ResponseSuccess ? started.RestoreToken : "");
    }
    if (!starting) {
        return false;
    }
    if (started.Response != ResponseSuccess) {
        return Fail(started.Response == ResponseCancelled ? "the user refused the keyboard"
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
                              const std::function<int(sd_bus_message*)>& Options, Answer& Result) {
    sd_bus* bus = bus_.get();
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) < 0) {
        return Fail("no name on the session bus");
    }
    const std::string token = "glowdance" + std::to_string(++requests_);
    std::string handle =
        std::string(PortalPath) + "/request/" + SenderPathPart(unique) + "/" + token;

    // Watched before asking, so that even an answer given at once is not missed.
    Pending pending;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus, &slot, nullptr, handle.c_str(), RequestInterface, "Response",
                            OnResponse, &pending) < 0) {
        return Fail(std::string("could not watch the answer to ") + Method);
    }
    SlotPtr watch(slot);

    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, PortalService, PortalPath,
                                           RemoteDesktopInterface, Method);
    MessagePtr call(raw);
    if (r >= 0) {
        r = Leading(call.get());
    }
    if (r >= 0) {
        r = sd_bus_message_open_container(call.get(), 'a', "{sv}");
    }
    if (r >= 0) {
        r = AppendOption(call.get(), "handle_token", token.c_str());
    }
    if (r >= 0) {
        r = Options(call.get());
    }
    if (r >= 0) {
        r = sd_bus_message_close_container(call.get());
    }
    if (r < 0) {
        return Fail(std::string("could not build ") + Method);
    }

    BusError error;
    raw = nullptr;
    r = sd_bus_call(bus, call.get(), 0, &error.Error, &raw);
    MessagePtr reply(raw);
    if (r < 0) {
        return Fail(std::string(Method) + " failed: " + error.Text(r));
    }
    const char* path = nullptr;
    if (sd_bus_message_read(reply.get(), "o", &path) < 0 || path == nullptr) {
        return Fail(std::string(Method) + " gave no request");
    }
    if (const char* sender = sd_bus_message_get_sender(reply.get())) {
        pending.Portal = sender;
    }
    if (handle != path) {
        // A portal older than handle tokens picked its own path; its answer comes there.
        handle = path;
        slot = nullptr;
        if (sd_bus_match_signal(bus, &slot, nullptr, handle.c_str(), RequestInterface, "Response",
                                OnResponse, &pending) < 0) {
            return Fail(std::string("could not watch the answer to ") + Method);
        }
        watch.reset(slot);
    }
    if (!Wait(pending)) {
        return Fail(std::string("no answer to ") + Method +
                    (portalGone_ ? ": the desktop portal went away" : ""));
    }
    if (pending.Malformed) {
        return Fail(std::string("the answer to ") + Method + " could not be read");
    }
    Result = std::move(pending.Result);
    return true;
}

bool RemoteDesktopPortal::Wait(const Pending& Request) {
    sd_bus* bus = bus_.get();
    const bool mayCallBack = settings_.WhileWaiting && std::this_thread::get_id() == owner_;
    while (!Request.Answered) {
        if (Broken()) {
            return false;
        }
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return false;
        }
        if (processed > 0) {
            continue;
        }
        if (mayCallBack) {
            settings_.WhileWaiting();
        }
        const int waited = sd_bus_wait(bus, mayCallBack ? WaitSliceUsec : WaitWithoutCallbackUsec);
        if (waited < 0 && waited != -EINTR) {
            return false;
        }
    }
    return true;
}

int RemoteDesktopPortal::OnResponse(sd_bus_message* Message, void* Data, sd_bus_error*) {
    auto& pending = *static_cast<Pending*>(Data);
    const char* sender = sd_bus_message_get_sender(Message);
    if (pending.Answered || sender == nullptr || pending.Portal != sender) {
        return 0; // not the portal's answer to this request
    }
    pending.Answered = true;
    Answer& answer = pending.Result;
    const auto malformed = [&pending] {
        pending.Malformed = true;
        return 0;
    };
    if (sd_bus_message_read(Message, "u", &answer.Response) < 0 ||
        sd_bus_message_enter_container(Message, 'a', "{sv}") < 0) {
        return malformed();
    }
    while (sd_bus_message_enter_container(Message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(Message, "s", &key) < 0) {
            return malformed();
        }
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(Message, nullptr, &contents) < 0 || contents == nullptr) {
            return malformed();
        }
        const std::string_view name = key;
        const std::string_view type = contents;
        int r = 0;
        if ((name == "session_handle" || name == "restore_token") && (type == "s" || type == "o")) {
            const char* text = nullptr;
            r = sd_bus_message_read(Message, "v", contents, &text);
            (name == "session_handle" ? answer.SessionHandle : answer.RestoreToken) =
                text != nullptr ? text : "";
        } else if (name == "devices" && type == "u") {
            std::uint32_t devices = 0;
            r = sd_bus_message_read(Message, "v", "u", &devices);
            answer.Devices = devices;
        } else {
            r = sd_bus_message_skip(Message, "v");
        }
        if (r < 0 || sd_bus_message_exit_container(Message) < 0) {
            return malformed();
        }
    }
    return 0;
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
    sd_bus_error error{nullptr, nullptr, 0};
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus, PortalService, PortalPath, RemoteDesktopInterface,
                                     "NotifyKeyboardKeycode", &error, &reply, "oa{sv}iu",
                                     sessionHandle_.c_str(), 0, EvdevCode,
                                     static_cast<std::uint32_t>(Pressed ? 1 : 0));
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0) {
        sessionEnded_ = true;
    }
}

} // namespace glowdance
