// SPDX-License-Identifier: MIT
// The keyboard of an X11 display, reached through XCB on a connection of its own that is made
// at first use: the key-state table comes from the server's keymap and its lock indicators, key
// events go in through XTEST, and events that report real changes (raw key events of XInput 2
// where there are any, indicator changes of XKB) end what a thread stored.
#include "keyboard/x11/x11_keyboard.h"

#include "keyboard/keyboard_platform.h"
#include "keyboard/stored_key_tables.h"
#include "keyboard/x11/x11_keymap.h"
#include "keyboard/x11/x11_raw_keys.h"
#include "keyboard/x11/xcb_reply.h"
#include "keyboard/x11/xkb_lock_lights.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace glowdance {
namespace {

// The virtual keys of the lock lights, in the order of LockLightNames.
constexpr std::array<std::uint8_t, LockLightCount> LockKeys{static_cast<std::uint8_t>(VK_NUMLOCK),
                                                            static_cast<std::uint8_t>(VK_CAPITAL),
                                                            static_cast<std::uint8_t>(VK_SCROLL)};
constexpr std::size_t ScrollLockLight = 2;

using Table = StoredKeyTables::Table;

bool IsDown(const xcb_query_keymap_reply_t& Keymap, xcb_keycode_t Keycode) {
    return (Keymap.keys[Keycode / 8] & (1U << (Keycode % 8))) != 0;
}

// Xwayland's lock state is its own, not the Wayland session's: keys pressed there would toggle
// it only, and no real light would move while the show went on as if it did. Newer Xwayland
// servers announce themselves by an extension of their name; every one names its RandR outputs
// XWAYLAND0, XWAYLAND1, ...
bool IsXwayland(xcb_connection_t* Connection) {
    constexpr std::string_view name = "XWAYLAND";
    const XcbReply<xcb_query_extension_reply_t> extension(xcb_query_extension_reply(
        Connection,
        xcb_query_extension(Connection, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    if (extension && extension->present) {
        return true;
    }
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(Connection, &xcb_randr_id);
    if (randr == nullptr || !randr->present) {
        return false;
    }
    const XcbReply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        Connection, xcb_randr_query_version(Connection, 1, 3), nullptr));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data;
    if (!version || screen == nullptr) {
        return false;
    }
    const XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            Connection, xcb_randr_get_screen_resources_current(Connection, screen->root), nullptr));
    if (!resources) {
        return false;
    }
    const xcb_randr_output_t* outputs =
        xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    std::vector<xcb_randr_get_output_info_cookie_t> questions;
    for (int i = 0; i < count; ++i) {
        questions.push_back(
            xcb_randr_get_output_info(Connection, outputs[i], resources->config_timestamp));
    }
    bool xwayland = false;
    for (const xcb_randr_get_output_info_cookie_t question : questions) {
        const XcbReply<xcb_randr_get_output_info_reply_t> output(
            xcb_randr_get_output_info_reply(Connection, question, nullptr));
        if (output) {
            const std::string_view outputName(
                reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
                static_cast<std::size_t>(xcb_randr_get_output_info_name_length(output.get())));
            xwayland = xwayland || outputName.starts_with(name);
        }
    }
    return xwayland;
}

class X11Keyboard final : public KeyboardBackend {
public:
    explicit X11Keyboard(std::string DisplayName) : displayName_(std::move(DisplayName)) {}

    ~X11Keyboard() override {
        if (connection_ != nullptr) {
            // A server may drop what a client sent just before it went away, and another client
            // may ask for the lights before the server has read the rest: one round trip lets
            // every press sent so far be handled before the program ends.
            if (!xcb_connection_has_error(connection_)) {
                const XcbReply<xcb_get_input_focus_reply_t> handled(xcb_get_input_focus_reply(
                    connection_, xcb_get_input_focus(connection_), nullptr));
            }
            xcb_disconnect(connection_);
        }
    }

    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) override {
        std::lock_guard lock(mutex_);
        return stored_.GetKeyboardState(KeyState, Usable() ? ReadRealTable() : std::nullopt);
    }

    std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) override {
        std::lock_guard lock(mutex_);
        if (!Usable()) {
            return 0;
        }
        // Selected before the real table is read, so that no change falls between the two.
        WatchRealChanges();
        return stored_.SetKeyboardState(KeyState, ReadRealTable());
    }

    void keybd_event(std::uint8_t VirtualKey, std::uint8_t /*ScanCode*/, std::uint32_t Flags,
                     std::uint32_t /*ExtraInfo*/) override {
        // XTEST has no room for a scan code, the extended-key prefix or an extra value: the key
        // code follows from the virtual key alone.
        std::lock_guard lock(mutex_);
        if (!Usable()) {
            return;
        }
        HandlePendingEvents();
        const xcb_keycode_t keycode = keymap_.KeycodeOf(VirtualKey);
        if (keycode == 0) {
            return; // the keymap has no such key
        }
        ForgetStored(keycode);

        const bool release = (Flags & KEYEVENTF_KEYUP) != 0;
        // Where no modifier is tied to the Scroll Lock key, as in the default keymap, the server
        // never lights its indicator, so a press sets it explicitly.
        // A repeated press while the key is held toggles nothing, as with the other lock keys.
        const bool lightByHand = VirtualKey == VK_SCROLL && !keymap_.HasModifier(keycode);
        if (lightByHand && !release) {
            ToggleScrollLockUnlessDown(keycode);
        }
        xcb_test_fake_input(connection_, release ? XCB_KEY_RELEASE : XCB_KEY_PRESS, keycode,
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

    void Sleep(std::uint32_t Milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
    }

    [[nodiscard]] std::string Name() const override { return "X11 display " + displayName_; }

    [[nodiscard]] std::string WhyUnreachable() override {
        std::lock_guard lock(mutex_);
        if (!Usable() && problem_.empty()) {
            return "lost the connection to the X display " + displayName_;
        }
        return problem_;
    }

private:
    // Connects at the first use; a display that could not be reached is not tried again.
    bool Usable() {
        if (!tried_) {
            tried_ = true;
            problem_ = Connect();
        }
        return problem_.empty() && !xcb_connection_has_error(connection_);
    }

    // Returns why the display cannot serve, or nothing.
    std::string Connect() {
        connection_ = xcb_connect(displayName_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            return "cannot open the X display " + displayName_;
        }
        xcb_prefetch_extension_data(connection_, &xcb_test_id);
        xcb_prefetch_extension_data(connection_, &xcb_xkb_id);
        xcb_prefetch_extension_data(connection_, &xcb_randr_id);
        const xcb_query_extension_reply_t* xtest =
            xcb_get_extension_data(connection_, &xcb_test_id);
        if (xtest == nullptr || !xtest->present) {
            return "the X display " + displayName_ + " lacks the XTEST extension";
        }
        if (IsXwayland(connection_)) {
            return "the X display " + displayName_ +
                   " is Xwayland, whose lock state is its own and not the Wayland session's";
        }
        const auto versionCookie = xcb_test_get_version(connection_, 2, 2);
        lights_ = XkbLockLights::SetUp(connection_);
        XcbReply<xcb_test_get_version_reply_t> version(
            xcb_test_get_version_reply(connection_, versionCookie, nullptr));
        if (!version) {
            return "the X display " + displayName_ + " does not answer about XTEST";
        }
        if (!lights_) {
            return "the X display " + displayName_ + " lacks the XKB extension";
        }
        if (!lights_->LearnIndices()) {
            return "the X display " + displayName_ + " does not answer about its indicators";
        }
        // Selected before the keymap is read, so that no change falls between the two.
        SelectX11KeymapChanges(connection_);
        keymap_ = X11Keymap::Load(connection_);
        return {};
    }

    // Reads which keys are down and how the indicators stand, in one round trip.
    std::optional<Table> ReadRealTable() {
        if (xcb_connection_has_error(connection_)) {
            return std::nullopt;
        }
        HandlePendingEvents();
        const auto [keymap, indicators] = AskKeysAndLights();
        if (!keymap || !indicators) {
            return std::nullopt;
        }
        // Every event that the server sent before these replies has arrived now.
        HandlePendingEvents();

        Table table{};
        for (std::size_t keycode = 8; keycode < 256; ++keycode) {
            if (IsDown(*keymap, static_cast<xcb_keycode_t>(keycode))) {
                for (const std::uint8_t code :
                     keymap_.VirtualKeysOf(static_cast<xcb_keycode_t>(keycode))) {
                    table[code] |= KeyStateBit::Down;
                }
            }
        }
        const LockLightStates lit = lights_->StatesIn(*indicators);
        for (std::size_t i = 0; i < LockLightCount; ++i) {
            if (lit[i]) {
                table[LockKeys[i]] |= KeyStateBit::Toggled;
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
        lights_->SelectIndicatorEvents();
        rawKeys_ = X11RawKeyEvents::Select(connection_);
        xcb_flush(connection_);
    }

    // Keymap changes, real key and light changes, and errors of unchecked requests, which are
    // of no further use.
    void HandlePendingEvents() {
        bool reload = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const XcbReply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY) {
                reload = true; // from a client that changes the core mappings, as xmodmap does
            } else if (const auto keycodes = X11KeymapChangeIn(*event, lights_->FirstEvent())) {
                keycodes_ = keycodes;
                reload = true;
            } else if (const auto key = rawKeys_ ? rawKeys_->KeyOf(*event) : std::nullopt) {
                ForgetStored(*key);
            } else if (const auto* change =
                           watching_ ? lights_->IndicatorChange(*event) : nullptr) {
                ForgetChangedLights(change->stateChanged);
            }
        }
        if (reload) {
            // A new keymap may place the indicators elsewhere too.
            keymap_ = X11Keymap::Load(connection_, keycodes_);
            lights_->LearnIndices();
        }
    }

    // Which keys are down and the indicators' bits: both questions go out together, so that
    // the answer waits for one round trip, not two. A missing reply leaves its part empty.
    struct KeysAndLights {
        XcbReply<xcb_query_keymap_reply_t> Keys;
        std::optional<std::uint32_t> Indicators;
    };
    KeysAndLights AskKeysAndLights() {
        const auto keymapCookie = xcb_query_keymap(connection_);
        const auto stateCookie = lights_->AskState();
        XcbReply<xcb_query_keymap_reply_t> keymap(
            xcb_query_keymap_reply(connection_, keymapCookie, nullptr));
        return {std::move(keymap), lights_->AnswerState(stateCookie)};
    }

    void ToggleScrollLockUnlessDown(xcb_keycode_t Keycode) {
        const auto [keymap, indicators] = AskKeysAndLights();
        if (keymap && IsDown(*keymap, Keycode)) {
            return; // held already
        }
        if (!indicators || !lights_->Has(ScrollLockLight)) {
            return;
        }
        lights_->SetNamed(ScrollLockLight, !lights_->StatesIn(*indicators)[ScrollLockLight]);
    }

    // A real change of a key ends what any thread stored for it.
    void ForgetStored(xcb_keycode_t Keycode) {
        for (const std::uint8_t code : keymap_.VirtualKeysOf(Keycode)) {
            stored_.Forget(code);
        }
    }

    void ForgetChangedLights(std::uint32_t Changed) {
        const LockLightStates changed = lights_->StatesIn(Changed);
        for (std::size_t i = 0; i < LockLightCount; ++i) {
            if (changed[i]) {
                stored_.Forget(LockKeys[i]);
            }
        }
    }

    std::mutex mutex_;
    const std::string displayName_;
    bool tried_ = false;
    std::string problem_;
    xcb_connection_t* connection_ = nullptr;
    std::optional<XkbLockLights> lights_;
    X11Keymap keymap_;
    std::optional<X11KeycodeRange> keycodes_; // as XKB last reported them
    bool watching_ = false;
    std::optional<X11RawKeyEvents> rawKeys_;
    StoredKeyTables stored_;
};

} // namespace

std::unique_ptr<KeyboardBackend> CreateX11KeyboardBackend(const KeyboardSession& Session) {
    if (Session.Platform.starts_with("wayland") || Session.Platform == "windows") {
        return nullptr;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return nullptr;
    }
    return std::make_unique<X11Keyboard>(display);
}

} // namespace glowdance
