// SPDX-License-Identifier: MIT
// The keyboard of a Wayland session. Reading: a wl_keyboard of the backend's own, on a private
// event queue of the toolkit's display, so that it keeps following the state while the
// toolkit's thread is busy; the compositor tells it the keymap, the modifiers (and so the lock
// lights) and the keys held while the program has the keyboard focus. Pressing: the desktop
// portal's remote desktop session, which the user grants once per run at most; its presses go
// over the compositor's EIS connection where the portal hands one out, else one D-Bus call each.
#include "keyboard/wayland/wayland_keyboard.h"

#include "keyboard/keyboard_platform.h"
#include "keyboard/stored_key_tables.h"
#include "keyboard/wayland/eis_keyboard.h"
#include "keyboard/wayland/evdev_keys.h"
#include "keyboard/wayland/lock_following.h"
#include "keyboard/wayland/portal_restore_token.h"
#include "keyboard/wayland/remote_desktop_portal.h"
#include "keyboard/wayland/toplevel_export.h"
#include "keyboard/wayland/xkb_key_state.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

namespace glowdance {
namespace {

using Table = StoredKeyTables::Table;

// The highest versions whose events this backend knows.
constexpr std::uint32_t SeatVersion = 7;
constexpr std::uint32_t FirstSeatVersionWithRelease = 5;
constexpr std::uint32_t FirstKeyboardVersionWithRelease = 3;

// After the portal's question the focus may take a moment to come back to the window.
constexpr auto FocusWait = std::chrono::seconds(2);
constexpr auto FocusPoll = std::chrono::milliseconds(20);
// While a read waits for the compositor to show a lock press: a few of its round trips.
constexpr auto FollowPoll = std::chrono::milliseconds(2);

// Ahead of the end of a pause: far longer than a round trip to a compositor that is awake.
constexpr auto EisWakeAhead = std::chrono::milliseconds(2);

constexpr std::uint16_t EvdevNumLock = 69;
constexpr std::uint16_t EvdevCapsLock = 58;

class WaylandKeyboard final : public KeyboardBackend {
public:
    // `Owned` is true for a connection of the backend's own, which it ends.
    WaylandKeyboard(wl_display* Display, bool Owned, const KeyboardSession& Session)
        : display_(Display), ownsDisplay_(Owned), whileWaiting_(Session.WhileWaiting),
          windowSurface_(Session.WaylandWindowSurface), owner_(std::this_thread::get_id()),
          portal_(RemoteDesktopPortal::Settings{{},
                                                DefaultRestoreTokenFile(),
                                                Session.WhileWaiting,
                                                [this] { return ParentWindow(); },
                                                Session.AppId}) {}

    ~WaylandKeyboard() override {
        std::lock_guard lock(mutex_);
        CloseEis();
        export_.Release();
        DropKeyboard();
        if (seat_ != nullptr) {
            if (wl_seat_get_version(seat_) >= FirstSeatVersionWithRelease) {
                wl_seat_release(seat_);
            } else {
                wl_seat_destroy(seat_);
            }
        }
        if (registry_ != nullptr) {
            wl_registry_destroy(registry_);
        }
        if (queue_ != nullptr) {
            wl_display_flush(display_);
            wl_event_queue_destroy(queue_);
        }
        if (ownsDisplay_) {
            wl_display_disconnect(display_);
        }
    }

    // Finds the seat and its keyboard; false when the display has no seat or fails.
    bool Connect() {
        std::lock_guard lock(mutex_);
        queue_ = wl_display_create_queue(display_);
        if (queue_ == nullptr) {
            return false;
        }
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
        if (wrapper == nullptr) {
            return false;
        }
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
        registry_ = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        if (registry_ == nullptr) {
            return false;
        }
        wl_registry_add_listener(registry_, &RegistryListener, this);
        // The globals, then the seat's capabilities, then the keyboard's keymap and focus.
        for (int i = 0; i < 3; ++i) {
            if (!Sync()) {
                return false;
            }
        }
        return seat_ != nullptr;
    }

    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) override {
        std::lock_guard lock(mutex_);
        // A read that asks for a session (the first, or one after a session was lost) may have to
        // wait for the focus to come back from the desktop's question.
        const bool asking = !asked_ || !portal_.Started();
        if (!PortalReady()) {
            return 0;
        }
        return stored_.GetKeyboardState(KeyState, ReadRealTable(asking));
    }

    std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) override {
        std::lock_guard lock(mutex_);
        if (!PortalReady()) {
            return 0;
        }
        return stored_.SetKeyboardState(KeyState, ReadRealTable(false));
    }

    void keybd_event(std::uint8_t VirtualKey, std::uint8_t /*ScanCode*/, std::uint32_t Flags,
                     std::uint32_t /*ExtraInfo*/) override {
        // The portal takes a key code and a state only: the scan code, the extended-key prefix
        // and the extra value have no place in it.
        std::lock_guard lock(mutex_);
        // A press before any read asks for the session too; a lost one is asked for anew only
        // by a read, so that presses never put a question to the user.
        if (!(asked_ ? portal_.Started() : PortalReady())) {
            ReleaseThroughTheLostConnection(VirtualKey, Flags);
            return;
        }
        CheckLocksFollow();
        if (!portal_.Started()) {
            ReleaseThroughTheLostConnection(VirtualKey, Flags);
            return; // the press would go nowhere
        }
        const std::optional<std::uint16_t> code = EvdevCodeOfVirtualKey(VirtualKey);
        if (!code) {
            return; // no such key on a Linux keyboard
        }
        ForgetStored(VirtualKey);
        for (const std::uint8_t key : VirtualKeysOfEvdevCode(*code)) {
            ForgetStored(key);
        }
        const bool press = (Flags & KEYEVENTF_KEYUP) == 0;
        // A key held down is pressed once: the compositor's keymap counts every press it is
        // given and would undo a lock only at the last of as many releases, where a person
        // holding the key makes one press and one release.
        if (press && pressed_[*code]) {
            return;
        }
        pressed_[*code] = press;
        touched_[*code] = true;
        ExpectLockToggle(*code, press);
        Send(*code, press);
    }

    void Sleep(std::uint32_t Milliseconds) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
        // Over EIS, a round trip shortly before a pause ends wakes the compositor, so that the
        // key events after it do not wait for it to wake; the pause ends when it would have.
        if (std::chrono::milliseconds(Milliseconds) > 2 * EisWakeAhead) {
            std::this_thread::sleep_until(end - EisWakeAhead);
            std::lock_guard lock(mutex_);
            if (eis_ && !eis_->Ping()) {
                LoseEis();
            }
        }
        std::this_thread::sleep_until(end);
    }

    [[nodiscard]] std::string Name() const override {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        return std::string("Wayland display ") + (name != nullptr && *name ? name : "wayland-0") +
               ", keys pressed through the desktop portal";
    }

    [[nodiscard]] std::string WhyUnreachable() override {
        std::lock_guard lock(mutex_);
        if (wl_display_get_error(display_) != 0 || !Sync()) {
            return "lost the connection to the Wayland display";
        }
        if (keyboard_ == nullptr) {
            return "the Wayland seat has no keyboard";
        }
        // Asks nothing of the user: only whether the portal could give a session, or how the
        // one asked for went.
        return portal_.Probe();
    }

    [[nodiscard]] std::string WhyKeyEventsLost() override {
        std::lock_guard lock(mutex_);
        if (eis_ && !eis_->StillConnected()) {
            LoseEis();
        }
        // Asked between the show's steps: a round trip only where a lock seems overdue, so that
        // a step costs no more than its key events.
        if (portal_.Started()) {
            CheckLocksFollow();
        }
        return portal_.Lost();
    }

    void WithdrawQuestion() override { portal_.Withdraw(); }

    [[nodiscard]] std::string LastProblem() override {
        std::lock_guard lock(mutex_);
        if (!portal_.LastProblem().empty()) {
            return portal_.LastProblem();
        }
        if (wl_display_get_error(display_) != 0) {
            return "lost the connection to the Wayland display";
        }
        if (keyboard_ == nullptr) {
            return "the Wayland seat has no keyboard";
        }
        if (asked_ && portal_.Started() && !keys_.Known()) {
            return "the compositor tells the keyboard's state only to the window that has the "
                   "keyboard focus, which the program's window did not have";
        }
        return {};
    }

private:
    // The portal's name for the program's window, made when the question is put.
    std::string ParentWindow() {
        return export_.ParentWindow(windowSurface_ ? windowSurface_() : nullptr,
                                    [this] { return Sync(); });
    }

    // A session lost between a key's press and its release leaves the key held where the press
    // went over EIS: that connection outlives a portal that left, and the compositor holds the
    // key for its device until told otherwise, counting the next session's press of it as a
    // second one, which toggles no lock. Its release goes the way its press went.
    void ReleaseThroughTheLostConnection(std::uint8_t VirtualKey, std::uint32_t Flags) {
        const std::optional<std::uint16_t> code = EvdevCodeOfVirtualKey(VirtualKey);
        if ((Flags & KEYEVENTF_KEYUP) == 0 || !code || !pressed_[*code]) {
            return;
        }
        pressed_[*code] = false;
        ReleaseOverEis(*code);
    }

    // The same for every key still held as a new session replaces the connection.
    void ReleaseHeldOverEis() {
        for (std::size_t code = 0; code < pressed_.size(); ++code) {
            if (pressed_[code]) {
                ReleaseOverEis(static_cast<std::uint16_t>(code));
            }
        }
    }

    void ReleaseOverEis(std::uint16_t Code) {
        if (eis_ && eis_->StillConnected()) {
            static_cast<void>(eis_->Key(Code, false));
        }
    }

    // After a press or release that toggles Num or Caps Lock in the keymap, the compositor must
    // show the lock toggled before long, wherever the window has the focus to be told. A lock
    // goes on as its key goes down but off only as the key comes back up, so each toggle of a
    // tap is awaited from the half of it that makes it.
    void ExpectLockToggle(std::uint16_t Code, bool Press) {
        if (Code != EvdevNumLock && Code != EvdevCapsLock) {
            return;
        }
        LockToggles& atRelease = untilRelease_[Code == EvdevCapsLock ? 1 : 0];
        if (!Press) {
            following_.Pressed(atRelease.Num, atRelease.Caps);
            atRelease = {};
            return;
        }
        atRelease = {};
        if (!keys_.Known()) {
            return;
        }
        const XkbKeyState::Locks now = keys_.LockLights();
        const XkbKeyState::Locks after = keys_.LockLightsAfterTap(Code);
        const bool num = now.Num != after.Num;
        const bool caps = now.Caps != after.Caps;
        following_.Pressed(num && !now.Num, caps && !now.Caps);
        atRelease = {num && now.Num, caps && now.Caps};
    }

    void CheckLocksFollow() {
        if (!keys_.Known()) {
            following_.Forget();
            return;
        }
        // What the compositor sent meanwhile lies in the queue already where the toolkit's
        // thread reads the display, or is still unread while that thread is busy; a round trip
        // reads it before anything is given up.
        const auto overdue = [this] { return following_.Overdue(); };
        wl_display_dispatch_queue_pending(display_, queue_);
        if (overdue() && Sync() && keys_.Known() && overdue()) {
            following_.Forget();
            portal_.Abandon("the compositor's lock state did not follow the lock keys pressed "
                            "through the desktop portal");
        }
    }

    bool Sync() { return wl_display_roundtrip_queue(display_, queue_) >= 0; }

    // The portal session is opened at the first need, and a table that could not be changed by
    // pressing keys is not worth reading: without it every operation fails.
    bool PortalReady() {
        asked_ = true;
        if (!portal_.EnsureStarted()) {
            return false;
        }
        UseEisIfOffered();
        LetGoOfKeysHeldThroughALostSession();
        return true;
    }

    // A portal that goes away may have answered a release it never handed on, or the session
    // may be lost between a press and its release: the compositor then still holds the key, where
    // a device that went away does not always let go of its keys, and counts the new session's
    // press of it as a second one, which toggles no lock. The new session releases every key
    // the lost one pressed before anything is read or pressed; a release of a key not held
    // changes nothing.
    void LetGoOfKeysHeldThroughALostSession() {
        if (pressedSession_ == portal_.SessionsStarted()) {
            return;
        }
        pressedSession_ = portal_.SessionsStarted();
        pressed_.reset();
        // Nor will the compositor show what the lost session's last presses awaited.
        following_.Forget();
        untilRelease_ = {};
        const std::bitset<768> touched = std::exchange(touched_, {});
        for (std::size_t code = 0; code < touched.size() && portal_.Started(); ++code) {
            if (touched[code]) {
                Send(static_cast<std::uint16_t>(code), false);
            }
        }
        lettingGo_ = touched;
        lettingGoUntil_ = std::chrono::steady_clock::now() + LockFollowBound;
    }

    // Whether the compositor still shows held a key that the new session let go of: where it
    // was held, its release may turn a lock, and a compositor may take the release only after
    // the portal has answered it. Bounded as the lock toggles are: a compositor that held the
    // key for the lost session's device alone never shows it let go of.
    bool StillLettingGo() {
        if (lettingGo_.none()) {
            return false;
        }
        if (keys_.Known() && std::chrono::steady_clock::now() < lettingGoUntil_) {
            for (std::size_t code = 0; code < lettingGo_.size(); ++code) {
                if (lettingGo_[code] && keys_.Held(static_cast<std::uint32_t>(code))) {
                    return true;
                }
            }
        }
        lettingGo_.reset();
        return false;
    }

    // Once for each session that starts: where the portal hands out an EIS connection and it
    // gives a keyboard, the session's presses go over it. A portal without one, or a connection
    // that gives none, leaves them to D-Bus, and this backend asks for none again.
    void UseEisIfOffered() {
        if (eisSession_ == portal_.SessionsStarted()) {
            return;
        }
        eisSession_ = portal_.SessionsStarted();
        ReleaseHeldOverEis();
        CloseEis();
        if (!EisKeyboard::Available() || !eisRefused_.empty()) {
            return;
        }
        std::string why;
        const int fd = portal_.ConnectToEis(why);
        if (fd >= 0) {
            eis_ = EisKeyboard::Connect(fd, why);
        }
        if (!eis_) {
            eisRefused_ = why;
        }
    }

    // Over EIS the event is sent as a keyboard's own are, and the compositor has it once the
    // next round trip is answered: a read or a pause makes one, and the connection is never
    // closed with keys unanswered. Over D-Bus the compositor has it once the portal has answered
    // the call. Either way the next event goes after it.
    void Send(std::uint16_t Code, bool Pressed) {
        if (!eis_) {
            portal_.NotifyKeyboardKeycode(Code, Pressed);
            return;
        }
        if (!eis_->Key(Code, Pressed)) {
            LoseEis();
        }
    }

    // The compositor has every key sent over the connection before it closes, or the connection
    // is lost already.
    void CloseEis() {
        if (eis_) {
            static_cast<void>(eis_->Confirm());
            eis_.reset();
        }
    }

    // The session's presses went over this connection alone: without it the session is lost.
    void LoseEis() {
        const std::string why = eis_->Lost();
        eis_.reset();
        portal_.Abandon("the EIS connection of the desktop portal's session was lost: " + why);
    }

    std::optional<Table> ReadRealTable(bool MayWaitForFocus) {
        // What the compositor shows follows every key sent over EIS before the read. A lost
        // connection is told, as before, by the next key event or loss check.
        if (eis_) {
            static_cast<void>(eis_->Confirm());
        }
        if (!Sync()) {
            return std::nullopt;
        }
        if (!keys_.Known() && MayWaitForFocus) {
            const auto deadline = std::chrono::steady_clock::now() + FocusWait;
            while (!keys_.Known() && std::chrono::steady_clock::now() < deadline) {
                if (whileWaiting_ && std::this_thread::get_id() == owner_) {
                    whileWaiting_();
                }
                std::this_thread::sleep_for(FocusPoll);
                if (!Sync()) {
                    return std::nullopt;
                }
            }
        }
        // A compositor may take a press only after the portal has answered it: the read answers
        // with the locks as the presses before it leave them, once the compositor shows them
        // so, or once it is overdue (which the show then tells as a lost session); and as the
        // releases of a new session for the lost one leave them.
        while ((portal_.Started() && keys_.Known() && following_.Awaiting() &&
                !following_.Overdue()) ||
               StillLettingGo()) {
            std::this_thread::sleep_for(FollowPoll);
            if (!Sync()) {
                return std::nullopt;
            }
        }
        // Without the focus the compositor tells nothing, and an old state is no answer.
        if (!keys_.Known()) {
            return std::nullopt;
        }
        return keys_.Table();
    }

    void ForgetStored(std::uint8_t VirtualKey) { stored_.Forget(VirtualKey); }

    void DropKeyboard() {
        if (keyboard_ == nullptr) {
            return;
        }
        if (wl_keyboard_get_version(keyboard_) >= FirstKeyboardVersionWithRelease) {
            wl_keyboard_release(keyboard_);
        } else {
            wl_keyboard_destroy(keyboard_);
        }
        keyboard_ = nullptr;
        keys_.Leave();
    }

    static WaylandKeyboard& Self(void* Data) { return *static_cast<WaylandKeyboard*>(Data); }

    // The first seat is the one the toolkit takes for its own input too. A seat object of the
    // backend's own is needed to hear the seat's capabilities on the private queue.
    static void OnGlobal(void* Data, wl_registry* Registry, std::uint32_t Name,
                         const char* Interface, std::uint32_t Version) {
        WaylandKeyboard& self = Self(Data);
        if (self.export_.Bind(Registry, Name, Interface)) {
            return;
        }
        if (self.seat_ != nullptr || std::strcmp(Interface, wl_seat_interface.name) != 0) {
            return;
        }
        self.seat_ = static_cast<wl_seat*>(
            wl_registry_bind(Registry, Name, &wl_seat_interface, std::min(Version, SeatVersion)));
        self.seatName_ = Name;
        wl_seat_add_listener(self.seat_, &SeatListener, Data);
    }

    static void OnGlobalRemove(void* Data, wl_registry*, std::uint32_t Name) {
        WaylandKeyboard& self = Self(Data);
        if (self.seat_ != nullptr && Name == self.seatName_) {
            self.DropKeyboard();
        }
    }

    static void OnCapabilities(void* Data, wl_seat* Seat, std::uint32_t Capabilities) {
        WaylandKeyboard& self = Self(Data);
        const bool hasKeyboard = (Capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        if (hasKeyboard && self.keyboard_ == nullptr) {
            self.keyboard_ = wl_seat_get_keyboard(Seat);
            wl_keyboard_add_listener(self.keyboard_, &KeyboardListener, Data);
        } else if (!hasKeyboard) {
            self.DropKeyboard();
        }
    }

    static void OnSeatName(void*, wl_seat*, const char*) {}

    static void OnKeymap(void* Data, wl_keyboard*, std::uint32_t Format, std::int32_t Fd,
                         std::uint32_t Size) {
        WaylandKeyboard& self = Self(Data);
        bool loaded = false;
        if (Format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && Size > 0) {
            void* map = mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0);
            if (map != MAP_FAILED) {
                loaded = self.keys_.LoadKeymap(std::string_view(static_cast<char*>(map), Size));
                munmap(map, Size);
            }
        }
        if (!loaded) {
            self.keys_.LoadKeymap({}); // no keymap: nothing can be read until a good one comes
        }
        close(Fd);
    }

    static void OnEnter(void* Data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* Keys) {
        const std::span<const std::uint32_t> held(static_cast<const std::uint32_t*>(Keys->data),
                                                  Keys->size / sizeof(std::uint32_t));
        Self(Data).keys_.Enter(held);
    }

    static void OnLeave(void* Data, wl_keyboard*, std::uint32_t, wl_surface*) {
        WaylandKeyboard& self = Self(Data);
        self.keys_.Leave();
        self.following_.Forget();
    }

    static void OnKey(void* Data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t Key,
                      std::uint32_t State) {
        WaylandKeyboard& self = Self(Data);
        self.keys_.Key(Key, State == WL_KEYBOARD_KEY_STATE_PRESSED);
        for (const std::uint8_t key : VirtualKeysOfEvdevCode(Key)) {
            self.ForgetStored(key);
        }
    }

    static void OnModifiers(void* Data, wl_keyboard*, std::uint32_t, std::uint32_t Depressed,
                            std::uint32_t Latched, std::uint32_t Locked, std::uint32_t Group) {
        WaylandKeyboard& self = Self(Data);
        const XkbKeyState::Locks before = self.keys_.LockLights();
        self.keys_.SetModifiers(Depressed, Latched, Locked, Group);
        const XkbKeyState::Locks after = self.keys_.LockLights();
        self.following_.Toggled(before.Num != after.Num, before.Caps != after.Caps);
        if (before.Num != after.Num) {
            self.ForgetStored(VK_NUMLOCK);
        }
        if (before.Caps != after.Caps) {
            self.ForgetStored(VK_CAPITAL);
        }
        if (before.Scroll != after.Scroll) {
            self.ForgetStored(VK_SCROLL);
        }
    }

    static void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static constexpr wl_registry_listener RegistryListener{OnGlobal, OnGlobalRemove};
    static constexpr wl_seat_listener SeatListener{OnCapabilities, OnSeatName};
    static constexpr wl_keyboard_listener KeyboardListener{OnKeymap, OnEnter,     OnLeave,
                                                           OnKey,    OnModifiers, OnRepeatInfo};

    // Recursive: the waiting callback lets the toolkit run, which may come back here.
    std::recursive_mutex mutex_;
    wl_display* display_;
    bool ownsDisplay_;
    std::function<void()> whileWaiting_;
    std::function<void*()> windowSurface_;
    std::thread::id owner_; // the frontend's thread, the only one that may call whileWaiting_
    wl_event_queue* queue_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatName_ = 0;
    wl_keyboard* keyboard_ = nullptr;
    ToplevelExport export_;
    XkbKeyState keys_;
    LockFollowers following_;
    RemoteDesktopPortal portal_;
    std::unique_ptr<EisKeyboard> eis_;
    std::uint32_t eisSession_ = 0; // the session that eis_ belongs to, counted by the portal
    std::string eisRefused_;       // why the presses go through D-Bus, where EIS was tried
    bool asked_ = false;
    StoredKeyTables stored_;
    // The toggles that the release of Num Lock (0) or Caps Lock (1), held now, will make.
    struct LockToggles {
        bool Num = false;
        bool Caps = false;
    };
    std::array<LockToggles, 2> untilRelease_{};
    std::bitset<768> pressed_;   // the keys (evdev codes) this backend holds down
    std::bitset<768> touched_;   // the keys this backend pressed or released in its session
    std::bitset<768> lettingGo_; // the keys a new session released for the lost one
    std::chrono::steady_clock::time_point lettingGoUntil_;
    std::uint32_t pressedSession_ = 0; // the session whose presses pressed_ and touched_ hold
};

} // namespace

std::unique_ptr<KeyboardBackend> CreateWaylandKeyboardBackend(const KeyboardSession& Session) {
    if (!Session.Platform.starts_with("wayland")) {
        return nullptr;
    }
    auto* display = static_cast<wl_display*>(Session.WaylandDisplay);
    const bool owned = display == nullptr;
    if (owned) {
        // Before the toolkit has a window (--version): a connection of the backend's own tells
        // whether the compositor and its portal could serve the window, though without a
        // surface of its own the compositor never tells it the state.
        display = wl_display_connect(nullptr);
        if (display == nullptr) {
            return nullptr;
        }
    }
    auto keyboard = std::make_unique<WaylandKeyboard>(display, owned, Session);
    if (!keyboard->Connect()) {
        return nullptr;
    }
    return keyboard;
}

} // namespace glowdance
