// SPDX-License-Identifier: MIT
// The test program's own view of the Windows keyboard, through the system's calls directly and
// not through the program's keyboard layer, so that the tests compare that layer against the
// system. This header keeps <windows.h> out, so that tests can use the layer's key constants.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace glowdance::wintest {

using Table = std::array<std::uint8_t, 256>;

/// The calling thread's key-state table, read with the system's GetKeyboardState. Throws when
/// the call fails.
Table SystemTable();
/// Writes the calling thread's table with the system's SetKeyboardState. Throws when it fails.
void SetSystemTable(const Table& KeyState);
/// The toggle bit of a key, as GetKeyState reports it to the calling thread.
bool SystemToggled(std::int32_t VirtualKey);
/// The down bit of a key, as GetKeyState reports it to the calling thread.
bool SystemDown(std::int32_t VirtualKey);
/// A press or a release of a key, sent with the system's keybd_event.
void SystemKey(std::int32_t VirtualKey, bool Released);
/// A press and a release of a key, sent with the system's keybd_event.
void SystemPressAndRelease(std::int32_t VirtualKey);

/// Processes every message pending for the calling thread.
void PumpMessages();
/// Processes the calling thread's messages as they come, for at most that long: until one
/// has come and been processed, or the time is up.
void WaitForMessages(std::chrono::milliseconds Longest);
/// Waits, without processing anything, until keyboard input is waiting in the calling thread's
/// queue or the time is up; tells whether it is waiting.
bool KeyInputArrives(std::chrono::milliseconds Timeout = std::chrono::seconds(20));
/// Processes messages until the condition holds or the time is up; tells whether it held.
bool WaitUntil(const std::function<bool()>& Condition,
               std::chrono::milliseconds Timeout = std::chrono::seconds(20));

/// A key message that a window of the calling thread received.
struct KeyMessage {
    std::uint32_t VirtualKey;
    bool Released;
    bool operator==(const KeyMessage&) const = default;
};

/// A top-level window of the calling thread that holds the keyboard focus. The system delivers
/// keyboard input to the focused thread and updates that thread's table as the thread takes the
/// key messages from its queue, so the tests need it to see any key event take effect.
class FocusWindow {
public:
    /// The one window of the process, created on first use by the calling thread.
    static FocusWindow& Instance();

    /// Brings the window to the foreground and waits until it has the focus; tells whether it
    /// has it.
    bool TakeFocus();

    /// The key messages received since the last Clear, oldest first.
    [[nodiscard]] const std::vector<KeyMessage>& Messages() const;
    void ClearMessages();

private:
    FocusWindow();
    void* window_ = nullptr;
};

/// A key event as it entered the system's input stream, seen by a low-level keyboard hook.
struct InputEvent {
    std::uint32_t VirtualKey;
    std::uint32_t ScanCode;
    bool Released;
    bool Extended;
    bool Injected;
    std::uint64_t ExtraInfo;
    bool operator==(const InputEvent&) const = default;
};

/// Records every key event that enters the input stream while it lives. The hook runs on a
/// thread of its own, so that the recording never waits for the thread under test.
class InputRecorder {
public:
    InputRecorder();
    ~InputRecorder();
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;

    [[nodiscard]] std::vector<InputEvent> Events() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace glowdance::wintest
