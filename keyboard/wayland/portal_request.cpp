// SPDX-License-Identifier: MIT
#include "keyboard/wayland/portal_request.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace glowdance {
namespace {

// Makes one call to the desktop portal and works the bus until its answer is there. AskPortal
// hooks OnResponse to the path the request should get, sends the call and notes which connection
// replied; Wait then dispatches bus messages until OnResponse marks the shared Pending as answered
// or a callback of the caller ends the waiting. What goes wrong on the way comes back as text in
// the outcome's Failure, while a refusal by the portal counts as an answer with a nonzero
// Response.
constexpr const char* RequestInterface = "org.freedesktop.portal.Request";

// A request that is withdrawn is closed with a call awaited this long at most.
constexpr std::uint64_t CloseTimeoutUsec = 1'000'000;

// How long one look at the bus lasts between two calls of the waiting callback.
constexpr std::uint64_t WaitSliceUsec = 20'000;
// Also the longest that a quiet bus can delay noticing GivenUp or Withdrawn, since Wait looks at
// them only between two waits.
constexpr std::uint64_t WaitWithoutCallbackUsec = 1'000'000;

// One request whose Response is awaited.
struct Pending {
    // While this is empty OnResponse accepts no signal, so it must be filled before Wait
    // dispatches any.
    std::string Portal; // the unique name of the portal that took the request
    bool Answered = false;
    bool Malformed = false;
    PortalAnswer Result;
};

// The last part of a request's object path: the caller's unique name without its colon, with
// every dot made an underscore.
std::string SenderPathPart(const char* UniqueName) {
    // For example, ":1.42" becomes "1_42".
    std::string part = UniqueName[0] == ':' ? UniqueName + 1 : UniqueName;
    std::replace(part.begin(), part.end(), '.', '_');
    return part;
}

// Runs inside sd_bus_process, called from Wait. The match names no sender, so the signal's sender
// is compared here with the connection that took the call.
int OnResponse(sd_bus_message* Message, void* Data, sd_bus_error*) {
    auto& pending = *static_cast<Pending*>(Data);
    const char* sender = sd_bus_message_get_sender(Message);
    if (pending.Answered || sender == nullptr || pending.Portal != sender) {
        return 0; // not the portal's answer to this request
    }
    // Set before the body is read, so that an unreadable answer ends Wait too; AskPortal then
    // tells the two apart by Malformed.
    pending.Answered = true;
    PortalAnswer& answer = pending.Result;
    const auto malformed = [&pending] {
        pending.Malformed = true;
        return 0;
    };
    if (sd_bus_message_read(Message, "u", &answer.Response) < 0 ||
        sd_bus_message_enter_container(Message, 'a', "{sv}") < 0) {
        return malformed();
    }
    // Entering gives 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(Message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(Message, "s", &key) < 0) {
            return malformed();
        }
        // Peeking at a variant gives the signature of what it holds, such as "s" or "u", without
        // moving the read position.
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(Message, nullptr, &contents) < 0 || contents == nullptr) {
            return malformed();
        }
        const std::string_view name = key;
        const std::string_view type = contents;
        int r = 0;
        // Both types are read as a C string, so a handle sent as plain text or as an object path
        // is taken alike.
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
            // An unknown key, or a known one of another type, must still be read past: the entry
            // cannot be exited while part of it is unread.
            r = sd_bus_message_skip(Message, "v");
        }
        if (r < 0 || sd_bus_message_exit_container(Message) < 0) {
            return malformed();
        }
    }
    return 0;
}

// Watches the Response of the request at Handle; null when the bus refuses the match.
BusSlotPtr WatchResponse(sd_bus* Bus, const std::string& Handle, Pending& Request) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(Bus, &slot, nullptr, Handle.c_str(), RequestInterface, "Response",
                            OnResponse, &Request) < 0) {
        return nullptr;
    }
    return BusSlotPtr(slot);
}

bool Wait(sd_bus* Bus, const Pending& Request, const PortalWaiting& Waiting) {
    while (!Request.Answered) {
        if ((Waiting.GivenUp && Waiting.GivenUp()) || (Waiting.Withdrawn && Waiting.Withdrawn())) {
            return false;
        }
        const int processed = sd_bus_process(Bus, nullptr);
        if (processed < 0) {
            return false;
        }
        // A message was handled and more may be queued, so the queue is drained before the
        // callback runs or the thread sleeps.
        if (processed > 0) {
            continue;
        }
        if (Waiting.WhileWaiting) {
            Waiting.WhileWaiting();
        }
        const int waited =
            sd_bus_wait(Bus, Waiting.WhileWaiting ? WaitSliceUsec : WaitWithoutCallbackUsec);
        // A signal handler that interrupts the wait is no failure; the loop just goes round again.
        if (waited < 0 && waited != -EINTR) {
            return false;
        }
    }
    return true;
}

// Takes back a request that is still open: the portal then drops what it asked the user.
void CloseRequest(sd_bus* Bus, const std::string& Handle) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(Bus, &raw, PortalService, Handle.c_str(), RequestInterface,
                                       "Close") < 0) {
        return;
    }
    const BusMessagePtr close(raw);
    BusError ignored; // a request the portal has just answered or dropped is no longer there
    sd_bus_call(Bus, close.get(), CloseTimeoutUsec, &ignored.Error, nullptr);
}

PortalRequestOutcome Failed(std::string Why) {
    PortalRequestOutcome outcome;
    outcome.Failure = std::move(Why);
    return outcome;
}

} // namespace

std::string BusError::Text(int Code) const {
    if (Error.message != nullptr) {
        return Error.message;
    }
    if (Error.name != nullptr) {
        return Error.name;
    }
    return std::strerror(-Code);
}

std::string PortalResponseMeaning(std::uint32_t Response) {
    switch (Response) {
    case PortalResponseSuccess:
        return "granted";
    case PortalResponseCancelled:
        return "the user cancelled";
    default:
        return "ended by the desktop (response " + std::to_string(Response) + ")";
    }
}

// The message must stand inside an open a{sv}. A negative result makes AskPortal give up building
// the call.
int AppendPortalOption(sd_bus_message* Message, const char* Key, const char* Text) {
    return sd_bus_message_append(Message, "{sv}", Key, "s", Text);
}

int AppendPortalOption(sd_bus_message* Message, const char* Key, std::uint32_t Number) {
    return sd_bus_message_append(Message, "{sv}", Key, "u", Number);
}

PortalRequestOutcome AskPortal(sd_bus* Bus, const char* Interface, const char* Method,
                               const std::string& Token,
                               const std::function<int(sd_bus_message*)>& Leading,
                               const std::function<int(sd_bus_message*)>& Options,
                               const PortalWaiting& Waiting) {
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(Bus, &unique) < 0) {
        return Failed("no name on the session bus");
    }
    // With the unique name ":1.42" and the token "glowdance3" the path ends in
    // "/request/1_42/glowdance3".
    std::string handle =
        std::string(PortalPath) + "/request/" + SenderPathPart(unique) + "/" + Token;

    // Watched before asking, so that even an answer given at once is not missed.
    Pending pending;
    // Declared after pending, so it is destroyed first on every return and the bus never keeps a
    // pointer to a dead Pending.
    BusSlotPtr watch = WatchResponse(Bus, handle, pending);
    if (!watch) {
        return Failed(std::string("could not watch the answer to ") + Method);
    }

    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(Bus, &raw, PortalService, PortalPath, Interface, Method);
    BusMessagePtr call(raw);
    // From here r carries the first failure: each later step is skipped once it is negative, and
    // one check at the end covers them all.
    if (r >= 0) {
        r = Leading(call.get());
    }
    if (r >= 0) {
        r = sd_bus_message_open_container(call.get(), 'a', "{sv}");
    }
    if (r >= 0) {
        r = AppendPortalOption(call.get(), "handle_token", Token.c_str());
    }
    if (r >= 0) {
        r = Options(call.get());
    }
    if (r >= 0) {
        r = sd_bus_message_close_container(call.get());
    }
    if (r < 0) {
        return Failed(std::string("could not build ") + Method);
    }

    BusError error;
    raw = nullptr;
    // The timeout of 0 means sd-bus's default and bounds only the reply that names the request,
    // not the time a person takes to answer. Signals arriving meanwhile stay queued until Wait.
    r = sd_bus_call(Bus, call.get(), 0, &error.Error, &raw);
    BusMessagePtr reply(raw);
    if (r < 0) {
        return Failed(std::string(Method) + " failed: " + error.Text(r));
    }
    const char* path = nullptr;
    if (sd_bus_message_read(reply.get(), "o", &path) < 0 || path == nullptr) {
        return Failed(std::string(Method) + " gave no request");
    }
    // The call went to the well-known name, but messages carry the sender's unique name, which is
    // what OnResponse compares.
    if (const char* sender = sd_bus_message_get_sender(reply.get())) {
        pending.Portal = sender;
    }
    if (handle != path) {
        // A portal older than handle tokens picked its own path; its answer comes there.
        handle = path;
        watch = WatchResponse(Bus, handle, pending);
        if (!watch) {
            return Failed(std::string("could not watch the answer to ") + Method);
        }
    }
    if (!Wait(Bus, pending, Waiting)) {
        // Wait returns false alike for a withdrawal, a portal given up and a bus error, so the
        // cause is asked for again; only a withdrawn request is closed.
        const bool withdrawn = Waiting.Withdrawn && Waiting.Withdrawn() && !pending.Answered;
        if (withdrawn) {
            CloseRequest(Bus, handle);
        }
        PortalRequestOutcome outcome =
            Failed(std::string(withdrawn ? "withdrew " : "no answer to ") + Method);
        outcome.Unanswered = true;
        outcome.Withdrawn = withdrawn;
        return outcome;
    }
    if (pending.Malformed) {
        return Failed(std::string("the answer to ") + Method + " could not be read");
    }
    PortalRequestOutcome outcome;
    // Failure stays empty here even when the user cancelled, so callers must still check
    // Answer.Response.
    outcome.Answer = std::move(pending.Result);
    return outcome;
}

} // namespace glowdance
