// SPDX-License-Identifier: MIT
#include "keyboard/x11/xkb_lock_lights.h"

#include "keyboard/x11/xcb_reply.h"

#include <cstring>

namespace glowdance {

// Reads, watches and switches the three lock lights of the core keyboard through XKB. SetUp must
// come first: it enables the extension and interns the names whose atoms the by-name requests
// carry. LearnIndices then records each light's place among the indicators; until it has run, Has
// is false and StatesIn shows every light as off. The Ask methods only send and the Answer methods
// wait, so several questions can share one round trip.
std::optional<XkbLockLights> XkbLockLights::SetUp(xcb_connection_t* Connection) {
    // XCB owns this cached answer, so it is not wrapped in XcbReply and must not be freed.
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(Connection, &xcb_xkb_id);
    if (xkb == nullptr || !xkb->present) {
        return std::nullopt;
    }
    const auto useCookie =
        xcb_xkb_use_extension(Connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
    std::array<xcb_intern_atom_cookie_t, LockLightCount> atomCookies{};
    for (std::size_t i = 0; i < LockLightCount; ++i) {
        // The 0 makes the server create a name it does not know yet, so a keyboard without one of
        // the lights does not make SetUp fail.
        atomCookies[i] = xcb_intern_atom(Connection, 0,
                                         static_cast<std::uint16_t>(std::strlen(LockLightNames[i])),
                                         LockLightNames[i]);
    }
    XcbReply<xcb_xkb_use_extension_reply_t> use(
        xcb_xkb_use_extension_reply(Connection, useCookie, nullptr));
    std::array<xcb_atom_t, LockLightCount> atoms{};
    bool allAtoms = true;
    for (std::size_t i = 0; i < LockLightCount; ++i) {
        XcbReply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(Connection, atomCookies[i], nullptr));
        // The loop goes on after a missing atom so that the reply to every cookie is still
        // collected and freed.
        allAtoms = allAtoms && atom != nullptr;
        atoms[i] = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    if (!use || !use->supported || !allAtoms) {
        return std::nullopt;
    }
    return XkbLockLights(Connection, xkb->first_event, atoms);
}

void XkbLockLights::SelectIndicatorEvents() const {
    constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY;
    // Only the indicator event is named in the first mask, so XKB events selected elsewhere on
    // this connection stay selected.
    xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, 0, 0, nullptr);
}

XkbLockLights::NamedQuestion XkbLockLights::AskNamed(std::size_t Light) const {
    return xcb_xkb_get_named_indicator(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                       XCB_XKB_LED_CLASS_DFLT_XI_CLASS, XCB_XKB_ID_DFLT_XI_ID,
                                       atoms_[Light]);
}

std::optional<XkbLockLights::NamedIndicator>
XkbLockLights::AnswerNamed(NamedQuestion Question) const {
    XcbReply<xcb_xkb_get_named_indicator_reply_t> reply(
        xcb_xkb_get_named_indicator_reply(connection_, Question, nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return NamedIndicator{reply->found != 0, reply->found != 0 && reply->on != 0, reply->ndx};
}

std::optional<LockLightStates> XkbLockLights::LearnIndices() {
    std::array<NamedQuestion, LockLightCount> questions{};
    for (std::size_t i = 0; i < LockLightCount; ++i) {
        questions[i] = AskNamed(i);
    }
    LockLightStates states{};
    bool answered = true;
    for (std::size_t i = 0; i < LockLightCount; ++i) {
        const std::optional<NamedIndicator> light = AnswerNamed(questions[i]);
        answered = answered && light.has_value();
        // A missing reply clears the index as well, so after a failed call Has and StatesIn treat
        // that light as absent, even if an earlier call had found it.
        indices_[i] = light && light->Found ? std::optional(light->Index) : std::nullopt;
        states[i] = light && light->On;
    }
    if (!answered) {
        return std::nullopt;
    }
    return states;
}

XkbLockLights::StateQuestion XkbLockLights::AskState() const {
    return xcb_xkb_get_indicator_state(connection_, XCB_XKB_ID_USE_CORE_KBD);
}

std::optional<std::uint32_t> XkbLockLights::AnswerState(StateQuestion Question) const {
    XcbReply<xcb_xkb_get_indicator_state_reply_t> reply(
        xcb_xkb_get_indicator_state_reply(connection_, Question, nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return reply->state;
}

LockLightStates XkbLockLights::StatesIn(std::uint32_t Indicators) const {
    LockLightStates states{};
    for (std::size_t i = 0; i < LockLightCount; ++i) {
        // Shifting a 32-bit value by 32 or more is undefined, hence the bound. With Indicators 5
        // (binary 101), a light at index 2 is on and one at index 1 is off.
        states[i] = indices_[i] && *indices_[i] < 32 && ((Indicators >> *indices_[i]) & 1U) != 0;
    }
    return states;
}

const xcb_xkb_indicator_state_notify_event_t*
XkbLockLights::IndicatorChange(const xcb_generic_event_t& Event) const {
    if ((Event.response_type & 0x7F) != firstEvent_) {
        return nullptr;
    }
    const auto* xkb = reinterpret_cast<const xcb_xkb_indicator_state_notify_event_t*>(&Event);
    // All XKB events share one response type, so the kind decides. The result points into Event
    // and is valid only as long as Event is.
    return xkb->xkbType == XCB_XKB_INDICATOR_STATE_NOTIFY ? xkb : nullptr;
}

void XkbLockLights::SetNamed(std::size_t Light, bool On) const {
    // The 1 after the atom says that the state is to be set, and the next argument is that state.
    // The zeros after it leave the indicator's map alone and keep the server from creating an
    // indicator the keyboard lacks.
    xcb_xkb_set_named_indicator(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                XCB_XKB_LED_CLASS_DFLT_XI_CLASS, XCB_XKB_ID_DFLT_XI_ID,
                                atoms_[Light], 1, On ? 1 : 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

} // namespace glowdance
