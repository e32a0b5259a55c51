// SPDX-License-Identifier: MIT
// The three lock lights as XKB keeps them, on an XCB connection that someone else owns: the
// extension set up, the atoms of the indicators' names, the questions about them with their
// answers, and the events that report a change. Used by the X11 keyboard backend, the light
// watcher and the benchmarks, so that all of them ask the server the same way.
#pragma once

#include "keyboard/x11/xcb_xkb.h"
#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace glowdance {

/// Num Lock, Caps Lock, Scroll Lock: the order of every array of three below.
inline constexpr std::size_t LockLightCount = 3;
/// The server's own names of the three indicators.
inline constexpr std::array<const char*, LockLightCount> LockLightNames{"Num Lock", "Caps Lock",
                                                                        "Scroll Lock"};

using LockLightStates = std::array<bool, LockLightCount>;

class XkbLockLights {
public:
    /// Enables XKB on the connection and learns the atoms of the three names; nothing when the
    /// server lacks XKB or does not answer. Two round trips.
    [[nodiscard]] static std::optional<XkbLockLights> SetUp(xcb_connection_t* Connection);

    /// The response type of XKB's events on this connection.
    [[nodiscard]] std::uint8_t FirstEvent() const { return firstEvent_; }

    /// From now on the server reports every change of an indicator to this connection.
    void SelectIndicatorEvents() const;

    /// One light as the server describes it by its name.
    struct NamedIndicator {
        bool Found = false; // a keyboard without this light reports it as not found
        bool On = false;
        std::uint8_t Index = 0; // its place among the keyboard's indicators, where found
    };
    using NamedQuestion = xcb_xkb_get_named_indicator_cookie_t;
    /// Asks about one light by its name; the answer waits for the reply (nothing if none came).
    [[nodiscard]] NamedQuestion AskNamed(std::size_t Light) const;
    [[nodiscard]] std::optional<NamedIndicator> AnswerNamed(NamedQuestion Question) const;

    /// Asks where the three lights sit among the indicators and remembers it, for StatesIn and
    /// ChangesIn; returns how they stand now, or nothing when a reply is missing. One round trip.
    std::optional<LockLightStates> LearnIndices();

    using StateQuestion = xcb_xkb_get_indicator_state_cookie_t;
    /// Asks how every indicator stands, in one request; the answer is the state's bits.
    [[nodiscard]] StateQuestion AskState() const;
    [[nodiscard]] std::optional<std::uint32_t> AnswerState(StateQuestion Question) const;

    /// Whether the keyboard has this light, by the indices learnt last.
    [[nodiscard]] bool Has(std::size_t Light) const { return indices_[Light].has_value(); }

    /// Which of the three lights a set of indicator bits names, by the indices learnt last; a
    /// light the keyboard lacks is never named.
    [[nodiscard]] LockLightStates StatesIn(std::uint32_t Indicators) const;

    /// The indicator change that an event reports, or null for any other event.
    [[nodiscard]] const xcb_xkb_indicator_state_notify_event_t*
    IndicatorChange(const xcb_generic_event_t& Event) const;

    /// Switches one light by its name (without waiting for the server).
    void SetNamed(std::size_t Light, bool On) const;

private:
    XkbLockLights(xcb_connection_t* Connection, std::uint8_t FirstEvent,
                  std::array<xcb_atom_t, LockLightCount> Atoms)
        : connection_(Connection), firstEvent_(FirstEvent), atoms_(Atoms) {}

    xcb_connection_t* connection_;
    std::uint8_t firstEvent_;
    std::array<xcb_atom_t, LockLightCount> atoms_;
    std::array<std::optional<std::uint8_t>, LockLightCount> indices_{};
};

} // namespace glowdance
