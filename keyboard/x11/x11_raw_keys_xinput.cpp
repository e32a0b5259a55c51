// SPDX-License-Identifier: MIT
#include "keyboard/x11/x11_raw_keys.h"

#include "keyboard/x11/xcb_reply.h"

#include <xcb/xinput.h>

namespace glowdance {

// Selects XInput 2 raw key events on the root window and picks their key codes out of the
// connection's events. Select checks for the extension, agrees on a version and sends the
// selection, then keeps the extension's major opcode in the object it returns. KeyOf needs that
// opcode because the generic events of all extensions share one response type.
std::optional<X11RawKeyEvents> X11RawKeyEvents::Select(xcb_connection_t* Connection) {
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(Connection, &xcb_input_id);
    if (input == nullptr || !input->present) {
        return std::nullopt;
    }
    XcbReply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
        Connection, xcb_input_xi_query_version(Connection, 2, 0), nullptr));
    if (!version || version->major_version < 2) {
        return std::nullopt;
    }
    // Head announces one 32-bit word of mask, which XCB reads from the memory right behind it, so
    // Bits must directly follow Head.
    struct {
        xcb_input_event_mask_t Head;
        std::uint32_t Bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
    xcb_input_xi_select_events(Connection, root, 1, &mask.Head);
    return X11RawKeyEvents(input->major_opcode);
}

std::optional<xcb_keycode_t> X11RawKeyEvents::KeyOf(const xcb_generic_event_t& Event) const {
    if ((Event.response_type & 0x7F) != XCB_GE_GENERIC) {
        return std::nullopt;
    }
    const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(Event);
    // The detail field is wider than a key code, so its range is checked before the cast below.
    if (raw.extension != opcode_ ||
        (raw.event_type != XCB_INPUT_RAW_KEY_PRESS &&
         raw.event_type != XCB_INPUT_RAW_KEY_RELEASE) ||
        raw.detail > 255) {
        return std::nullopt;
    }
    return static_cast<xcb_keycode_t>(raw.detail);
}

} // namespace glowdance
