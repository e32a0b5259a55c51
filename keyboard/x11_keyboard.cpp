// SPDX-License-Identifier: MIT
// The keyboard of an X11 display, reached through XCB on a connection of its own: the key-state
// table comes from the server's keymap and its lock indicators, key events go in through XTEST,
// and XInput 2 raw events tell which keys really changed since a thread stored its own table.
#include "keyboard/keyboard_backend.h"
#include "keyboard/keyboard_platform.h"

#include "keyboard/xcb_xkb.h"
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace glowdance {
namespace {

constexpr std::uint8_t Down = 0x80;
constexpr std::uint8_t Toggled = 0x01;
constexpr std::uint8_t NoKey = 0;

using Table = std::array<std::uint8_t, 256>;

template <typename Reply> struct FreeReply {
    void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

// The virtual-key codes of Windows for the keysyms that have one. A modifier also
// sets the code that stands for both of its sides.
struct KeysymCode {
    xcb_keysym_t Keysym;
    std::uint8_t VirtualKey;
    std::uint8_t EitherSide = NoKey;
};

constexpr std::uint8_t VK_SHIFT = 0x10;
constexpr std::uint8_t VK_CONTROL = 0x11;
constexpr std::uint8_t VK_MENU = 0x12;

constexpr std::array KeysymCodes{
    KeysymCode{XK_BackSpace, 0x08},
    KeysymCode{XK_Tab, 0x09},
    KeysymCode{XK_Clear, 0x0C},
    KeysymCode{XK_Return, 0x0D},
    KeysymCode{XK_KP_Enter, 0x0D},
    KeysymCode{XK_Pause, 0x13},
    KeysymCode{XK_Caps_Lock, 0x14},
    KeysymCode{XK_Escape, 0x1B},
    KeysymCode{XK_space, 0x20},
    KeysymCode{XK_Prior, 0x21},
    KeysymCode{XK_Next, 0x22},
    KeysymCode{XK_End, 0x23},
    KeysymCode{XK_Home, 0x24},
    KeysymCode{XK_Left, 0x25},
    KeysymCode{XK_Up, 0x26},
    KeysymCode{XK_Right, 0x27},
    KeysymCode{XK_Down, 0x28},
    KeysymCode{XK_Select, 0x29},
    KeysymCode{XK_Execute, 0x2B},
    KeysymCode{XK_Print, 0x2C},
    KeysymCode{XK_Insert, 0x2D},
    KeysymCode{XK_Delete, 0x2E},
    KeysymCode{XK_Help, 0x2F},
    KeysymCode{XK_Super_L, 0x5B},
    KeysymCode{XK_Super_R, 0x5C},
    KeysymCode{XK_Menu, 0x5D},
    KeysymCode{XK_KP_Multiply, 0x6A},
    KeysymCode{XK_KP_Add, 0x6B},
    KeysymCode{XK_KP_Separator, 0x6C},
    KeysymCode{XK_KP_Subtract, 0x6D},
    KeysymCode{XK_KP_Decimal, 0x6E},
    KeysymCode{XK_KP_Divide, 0x6F},
    KeysymCode{XK_Num_Lock, 0x90},
    KeysymCode{XK_Scroll_Lock, 0x91},
    KeysymCode{XK_Shift_L, 0xA0, VK_SHIFT},
    KeysymCode{XK_Shift_R, 0xA1, VK_SHIFT},
    KeysymCode{XK_Control_L, 0xA2, VK_CONTROL},
    KeysymCode{XK_Control_R, 0xA3, VK_CONTROL},
    KeysymCode{XK_Alt_L, 0xA4, VK_MENU},
    KeysymCode{XK_Alt_R, 0xA5, VK_MENU},
    KeysymCode{XK_semicolon, 0xBA},
    KeysymCode{XK_equal, 0xBB},
    KeysymCode{XK_comma, 0xBC},
    KeysymCode{XK_minus, 0xBD},
    KeysymCode{XK_period, 0xBE},
    KeysymCode{XK_slash, 0xBF},
    KeysymCode{XK_grave, 0xC0},
    KeysymCode{XK_bracketleft, 0xDB},
    KeysymCode{XK_backslash, 0xDC},
    KeysymCode{XK_bracketright, 0xDD},
    KeysymCode{XK_apostrophe, 0xDE},
    KeysymCode{XK_less, 0xE2}, // the extra key beside left Shift on ISO keyboards
};

std::optional<KeysymCode> CodeOfKeysym(xcb_keysym_t Keysym) {
    if (Keysym >= XK_a && Keysym <= XK_z) {
        return KeysymCode{Keysym, static_cast<std::uint8_t>('A' + (Keysym - XK_a))};
    }
    if (Keysym >= XK_A && Keysym <= XK_Z) {
        return KeysymCode{Keysym, static_cast<std::uint8_t>('A' + (Keysym - XK_A))};
    }
    if (Keysym >= XK_0 && Keysym <= XK_9) {
        return KeysymCode{Keysym, static_cast<std::uint8_t>('0' + (Keysym - XK_0))};
    }
    if (Keysym >= XK_KP_0 && Keysym <= XK_KP_9) {
        return KeysymCode{Keysym, static_cast<std::uint8_t>(0x60 + (Keysym - XK_KP_0))};
    }
    if (Keysym >= XK_F1 && Keysym <= XK_F24) {
        return KeysymCode{Keysym, static_cast<std::uint8_t>(0x70 + (Keysym - XK_F1))};
    }
    for (const KeysymCode& entry : KeysymCodes) {
        if (entry.Keysym == Keysym) {
            return entry;
        }
    }
    return std::nullopt;
}

struct LockLight {
    std::uint8_t VirtualKey;
    const char* IndicatorName;
};

// The server's own names of the three indicators.
constexpr std::array<LockLight, 3> LockLights{{
    {static_cast<std::uint8_t>(VK_NUMLOCK), "Num Lock"},
    {static_cast<std::uint8_t>(VK_CAPITAL), "Caps Lock"},
    {static_cast<std::uint8_t>(VK_SCROLL), "Scroll Lock"},
}};

class X11Keyboard final : public KeyboardBackend {
public:
    X11Keyboard(xcb_connection_t* Connection, std::string DisplayName,
                std::array<xcb_atom_t, 3> IndicatorAtoms)
        : connection_(Connection), displayName_(std::move(DisplayName)),
          indicatorAtoms_(IndicatorAtoms) {
        LoadMappings();
    }

    ~X11Keyboard() override { xcb_disconnect(connection_); }

    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) override {
        std::lock_guard lock(mutex_);
        const std::optional<Table> real = ReadRealTable();
        if (!real) {
            return 0;
        }
        Table result = *real;
        if (auto view = views_.find(std::this_thread::get_id()); view != views_.end()) {
            ThreadView& stored = view->second;
            for (std::size_t key = 0; key < 256; ++key) {
                // What was stored for a key lasts until the key itself changes: seen as an event
                // while reading, or as a difference from the real table when it was stored.
                if (stored.Stored[key] && (*real)[key] != stored.RealWhenStored[key]) {
                    stored.Stored.reset(key);
                }
                if (stored.Stored[key]) {
                    result[key] = stored.Values[key];
                }
            }
        }
        std::copy(result.begin(), result.end(), KeyState.begin());
        return 1;
    }

    std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) override {
        std::lock_guard lock(mutex_);
        if (xcb_connection_has_error(connection_)) {
            return 0;
        }
        // Selected before the real table is read, so that no change falls between the two.
        WatchRealChanges();
        const std::optional<Table> real = ReadRealTable();
        if (!real) {
            return 0;
        }
        ThreadView& view = views_[std::this_thread::get_id()];
        std::copy(KeyState.begin(), KeyState.end(), view.Values.begin());
        view.RealWhenStored = *real;
        view.Stored.set();
        return 1;
    }

    void keybd_event(std::uint8_t VirtualKey, std::uint8_t /*ScanCode*/, std::uint32_t Flags,
                     std::uint32_t /*ExtraInfo*/) override {
        // XTEST has no room for a scan code, the extended-key prefix or an extra value: the key
        // code follows from the virtual key alone.
        std::lock_guard lock(mutex_);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        HandlePendingEvents();
        const xcb_keycode_t keycode = keycodeOf_[VirtualKey];
        if (keycode == 0) {
            return; // the keymap has no such key
        }
        ForgetStored(keycode);

        const bool release = (Flags & KEYEVENTF_KEYUP) != 0;
        // Where no modifier is tied to the Scroll Lock key, as in the default keymap, the server
        // never lights its indicator, so a press sets it explicitly.
        // A repeated press while the key is held toggles nothing, as with the other lock keys.
        const bool lightByHand = VirtualKey == VK_SCROLL && !HasModifier(keycode);
        if (lightByHand && !release) {
            ToggleIndicatorUnlessDown(keycode, indicatorAtoms_[2]);
        }
        xcb_test_fake_input(connection_, release ? XCB_KEY_RELEASE : XCB_KEY_PRESS, keycode,
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

    void Sleep(std::uint32_t Milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
    }

    [[nodiscard]] std::string Name() const override { return "X11 display " + displayName_; }

private:
    struct ThreadView {
        Table Values{};
        Table RealWhenStored{};
        std::bitset<256> Stored;
    };

    // Reads which keys are down and how the three lights stand, in one round trip.
    std::optional<Table> ReadRealTable() {
        if (xcb_connection_has_error(connection_)) {
            return std::nullopt;
        }
        HandlePendingEvents();
        const auto keymapCookie = xcb_query_keymap(connection_);
        std::array<xcb_xkb_get_named_indicator_cookie_t, 3> lightCookies{};
        for (std::size_t i = 0; i < LockLights.size(); ++i) {
            lightCookies[i] = xcb_xkb_get_named_indicator(
                connection_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                XCB_XKB_ID_DFLT_XI_ID, indicatorAtoms_[i]);
        }
        ReplyPtr<xcb_query_keymap_reply_t> keymap(
            xcb_query_keymap_reply(connection_, keymapCookie, nullptr));
        std::array<ReplyPtr<xcb_xkb_get_named_indicator_reply_t>, 3> lights;
        for (std::size_t i = 0; i < LockLights.size(); ++i) {
            lights[i].reset(
                xcb_xkb_get_named_indicator_reply(connection_, lightCookies[i], nullptr));
        }
        if (!keymap) {
            return std::nullopt;
        }
        // Every event that the server sent before these replies has arrived now.
        HandlePendingEvents();

        Table table{};
        for (std::size_t keycode = 8; keycode < 256; ++keycode) {
            if (keymap->keys[keycode / 8] & (1U << (keycode % 8))) {
                for (const std::uint8_t code : codesOf_[keycode]) {
                    table[code] |= Down;
                }
            }
        }
        for (std::size_t i = 0; i < LockLights.size(); ++i) {
            if (!lights[i]) {
                return std::nullopt;
            }
            if (lights[i]->found && lights[i]->on) {
                table[LockLights[i].VirtualKey] |= Toggled;
            }
        }
        return table;
    }

    // Selects the events that report a real change of a key or of a lock light, once some
    // thread stores a table of its own: until then nobody needs them, and a client that never
    // reads its events would let them pile up in the server. Without XInput 2 only changes
    // visible at the next read end what a thread stored.
    void WatchRealChanges() {
        if (std::exchange(watching_, true)) {
            return;
        }
        constexpr std::uint16_t lightEvents = XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY;
        xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, lightEvents, 0, lightEvents, 0,
                              0, nullptr);
        xkbEvent_ = xcb_get_extension_data(connection_, &xcb_xkb_id)->first_event;
        std::array<xcb_xkb_get_named_indicator_cookie_t, 3> cookies{};
        for (std::size_t i = 0; i < LockLights.size(); ++i) {
            cookies[i] = xcb_xkb_get_named_indicator(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                                     XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                                     XCB_XKB_ID_DFLT_XI_ID, indicatorAtoms_[i]);
        }
        for (std::size_t i = 0; i < LockLights.size(); ++i) {
            ReplyPtr<xcb_xkb_get_named_indicator_reply_t> light(
                xcb_xkb_get_named_indicator_reply(connection_, cookies[i], nullptr));
            if (light && light->found) {
                lightIndex_[i] = light->ndx;
            }
        }

        const xcb_query_extension_reply_t* input =
            xcb_get_extension_data(connection_, &xcb_input_id);
        if (input == nullptr || !input->present) {
            return;
        }
        ReplyPtr<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
            connection_, xcb_input_xi_query_version(connection_, 2, 0), nullptr));
        if (!version || version->major_version < 2) {
            return;
        }
        inputOpcode_ = input->major_opcode;
        struct {
            xcb_input_event_mask_t Head;
            std::uint32_t Bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_input_xi_select_events(connection_, root, 1, &mask.Head);
        xcb_flush(connection_);
    }

    // Keymap changes, real key and light changes, and errors of unchecked requests, which are
    // of no further use.
    void HandlePendingEvents() {
        bool reload = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_MAPPING_NOTIFY) {
                reload = true;
            } else if (type == XCB_GE_GENERIC && inputOpcode_ != 0) {
                const auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
                if (raw->extension == inputOpcode_ &&
                    (raw->event_type == XCB_INPUT_RAW_KEY_PRESS ||
                     raw->event_type == XCB_INPUT_RAW_KEY_RELEASE) &&
                    raw->detail < 256) {
                    ForgetStored(static_cast<xcb_keycode_t>(raw->detail));
                }
            } else if (watching_ && type == xkbEvent_) {
                const auto* xkb = reinterpret_cast<xcb_xkb_indicator_state_notify_event_t*>(event);
                if (xkb->xkbType == XCB_XKB_INDICATOR_STATE_NOTIFY) {
                    ForgetChangedLights(xkb->stateChanged);
                }
            }
            std::free(event);
        }
        if (reload) {
            LoadMappings();
        }
    }

    void LoadMappings() {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const xcb_keycode_t first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const auto keysymCookie = xcb_get_keyboard_mapping(connection_, first, count);
        const auto modifierCookie = xcb_get_modifier_mapping(connection_);
        ReplyPtr<xcb_get_keyboard_mapping_reply_t> keysyms(
            xcb_get_keyboard_mapping_reply(connection_, keysymCookie, nullptr));
        ReplyPtr<xcb_get_modifier_mapping_reply_t> modifiers(
            xcb_get_modifier_mapping_reply(connection_, modifierCookie, nullptr));

        codesOf_.fill({});
        keycodeOf_.fill(0);
        withModifier_.reset();
        if (keysyms) {
            const xcb_keysym_t* all = xcb_get_keyboard_mapping_keysyms(keysyms.get());
            const int perKeycode = keysyms->keysyms_per_keycode;
            for (int i = 0; i < count; ++i) {
                const auto keycode = static_cast<xcb_keycode_t>(first + i);
                // The first keysym that has a code names the key: so a keypad digit counts as
                // a digit whatever Num Lock says, and a letter of a second layout still counts.
                for (int column = 0; column < perKeycode; ++column) {
                    if (auto code = CodeOfKeysym(all[i * perKeycode + column])) {
                        codesOf_[keycode] = {code->VirtualKey};
                        if (code->EitherSide != NoKey) {
                            codesOf_[keycode].push_back(code->EitherSide);
                        }
                        break;
                    }
                }
                // The lowest key code of a virtual key is the one its events use.
                for (const std::uint8_t code : codesOf_[keycode]) {
                    if (keycodeOf_[code] == 0) {
                        keycodeOf_[code] = keycode;
                    }
                }
            }
        }
        if (modifiers) {
            const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
            const int length = xcb_get_modifier_mapping_keycodes_length(modifiers.get());
            for (int i = 0; i < length; ++i) {
                if (keycodes[i] != 0) {
                    withModifier_.set(keycodes[i]);
                }
            }
        }
    }

    [[nodiscard]] bool HasModifier(xcb_keycode_t Keycode) const { return withModifier_[Keycode]; }

    // Both questions go out together, so that a press waits for one round trip, not two.
    void ToggleIndicatorUnlessDown(xcb_keycode_t Keycode, xcb_atom_t Indicator) {
        const auto keymapCookie = xcb_query_keymap(connection_);
        const auto lightCookie = xcb_xkb_get_named_indicator(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                                             XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                                             XCB_XKB_ID_DFLT_XI_ID, Indicator);
        ReplyPtr<xcb_query_keymap_reply_t> keymap(
            xcb_query_keymap_reply(connection_, keymapCookie, nullptr));
        ReplyPtr<xcb_xkb_get_named_indicator_reply_t> light(
            xcb_xkb_get_named_indicator_reply(connection_, lightCookie, nullptr));
        if (keymap && (keymap->keys[Keycode / 8] & (1U << (Keycode % 8)))) {
            return; // held already
        }
        if (!light || !light->found) {
            return;
        }
        xcb_xkb_set_named_indicator(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                    XCB_XKB_LED_CLASS_DFLT_XI_CLASS, XCB_XKB_ID_DFLT_XI_ID,
                                    Indicator, 1, light->on ? 0 : 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }

    // A real change of a key ends what any thread stored for it.
    void ForgetStored(xcb_keycode_t Keycode) {
        for (auto& [thread, view] : views_) {
            for (const std::uint8_t code : codesOf_[Keycode]) {
                view.Stored.reset(code);
            }
        }
    }

    void ForgetChangedLights(std::uint32_t Changed) {
        for (std::size_t i = 0; i < LockLights.size(); ++i) {
            if (lightIndex_[i] && ((Changed >> *lightIndex_[i]) & 1U) != 0) {
                for (auto& [thread, view] : views_) {
                    view.Stored.reset(LockLights[i].VirtualKey);
                }
            }
        }
    }

    std::mutex mutex_;
    xcb_connection_t* connection_;
    std::string displayName_;
    std::array<xcb_atom_t, 3> indicatorAtoms_;
    std::array<std::vector<std::uint8_t>, 256> codesOf_; // by key code
    std::array<xcb_keycode_t, 256> keycodeOf_{};         // by virtual-key code
    std::bitset<256> withModifier_;                      // by key code
    bool watching_ = false;
    std::uint8_t xkbEvent_ = 0;
    std::uint8_t inputOpcode_ = 0; // zero without XInput 2
    std::array<std::optional<int>, 3> lightIndex_;
    std::map<std::thread::id, ThreadView> views_;
};

bool HasExtension(xcb_connection_t* Connection, xcb_extension_t* Extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(Connection, Extension);
    return data != nullptr && data->present != 0;
}

// Xwayland announces itself by an extension of its name. Its lock state is its own, not the
// Wayland session's: keys pressed there would move no light and mislead whoever reads it.
bool IsXwayland(xcb_connection_t* Connection) {
    constexpr std::string_view name = "XWAYLAND";
    ReplyPtr<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
        Connection,
        xcb_query_extension(Connection, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply && reply->present;
}

} // namespace

std::unique_ptr<KeyboardBackend> CreateNativeKeyboardBackend() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return nullptr;
    }
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const auto giveUp = [connection] {
        xcb_disconnect(connection);
        return nullptr;
    };
    if (xcb_connection_has_error(connection)) {
        return giveUp();
    }
    if (!HasExtension(connection, &xcb_test_id) || !HasExtension(connection, &xcb_xkb_id) ||
        IsXwayland(connection)) {
        return giveUp();
    }
    ReplyPtr<xcb_test_get_version_reply_t> xtest(
        xcb_test_get_version_reply(connection, xcb_test_get_version(connection, 2, 2), nullptr));
    ReplyPtr<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr));
    if (!xtest || !xkb || !xkb->supported) {
        return giveUp();
    }

    std::array<xcb_intern_atom_cookie_t, 3> cookies{};
    for (std::size_t i = 0; i < LockLights.size(); ++i) {
        const std::string_view name = LockLights[i].IndicatorName;
        cookies[i] =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    }
    std::array<xcb_atom_t, 3> atoms{};
    for (std::size_t i = 0; i < LockLights.size(); ++i) {
        ReplyPtr<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(connection, cookies[i], nullptr));
        if (!atom) {
            return giveUp();
        }
        atoms[i] = atom->atom;
    }
    return std::make_unique<X11Keyboard>(connection, display, atoms);
}

} // namespace glowdance
