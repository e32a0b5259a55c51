// SPDX-License-Identifier: MIT
// A request to the desktop portal, made the way every portal interface takes one: the call
// returns at once with the path of a Request object, and the answer comes later as that
// object's Response signal, perhaps only after a person has been asked. On an sd-bus connection
// of the caller's.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace glowdance {

inline constexpr const char* PortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
inline constexpr std::uint32_t PortalResponseSuccess = 0;
inline constexpr std::uint32_t PortalResponseCancelled = 1;

struct BusMessageDeleter {
    void operator()(sd_bus_message* Message) const { sd_bus_message_unref(Message); }
};
using BusMessagePtr = std::unique_ptr<sd_bus_message, BusMessageDeleter>;

struct BusSlotDeleter {
    void operator()(sd_bus_slot* Slot) const { sd_bus_slot_unref(Slot); }
};
using BusSlotPtr = std::unique_ptr<sd_bus_slot, BusSlotDeleter>;

/// An sd-bus error that frees what it holds.
struct BusError {
    // SD_BUS_ERROR_NULL spelt out: the macro is a compound literal, which C++ does not have.
    sd_bus_error Error{nullptr, nullptr, 0};
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&Error); }
    /// The error's message, else its name, else the text of the negative errno Code.
    [[nodiscard]] std::string Text(int Code) const;
};

/// Appends one entry to the options (an a{sv}) of a portal call.
int AppendPortalOption(sd_bus_message* Message, const char* Key, const char* Text);
int AppendPortalOption(sd_bus_message* Message, const char* Key, std::uint32_t Number);

/// What a request's Response signal carried, of what this program reads.
struct PortalAnswer {
    std::uint32_t Response = PortalResponseCancelled;
    std::string SessionHandle;
    std::string RestoreToken;
    std::optional<std::uint32_t> Devices;
};

/// How a request waits for its answer.
struct PortalWaiting {
    /// True once no answer can come any more (the portal went away); may be empty.
    std::function<bool()> GivenUp;
    /// True once the caller wants no answer any more: the request is then closed, which takes
    /// back a question put to the user. May be empty.
    std::function<bool()> Withdrawn;
    /// Called again and again while the answer is awaited; may be empty.
    std::function<void()> WhileWaiting;
};

/// How one request went.
struct PortalRequestOutcome {
    /// Why there is no answer to read; empty when Answer holds it.
    std::string Failure;
    /// The request was made, but the waiting ended before an answer came.
    bool Unanswered = false;
    /// The waiting ended because the caller withdrew the request, which was then closed.
    bool Withdrawn = false;
    PortalAnswer Answer;
};

/// What a Response number means, for a reason told to a person: "the user cancelled", ...
[[nodiscard]] std::string PortalResponseMeaning(std::uint32_t Response);

/// Calls Method of the portal's Interface with the arguments that Leading appends, then the
/// options: the request's handle_token Token and what Options appends. Returns once the answer
/// came or the waiting ended.
[[nodiscard]] PortalRequestOutcome AskPortal(sd_bus* Bus, const char* Interface, const char* Method,
                                             const std::string& Token,
                                             const std::function<int(sd_bus_message*)>& Leading,
                                             const std::function<int(sd_bus_message*)>& Options,
                                             const PortalWaiting& Waiting);

} // namespace glowdance
