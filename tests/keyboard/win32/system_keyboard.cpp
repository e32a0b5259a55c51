// SPDX-License-Identifier: MIT
#include "system_keyboard.h"

#include <windows.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace glowdance::wintest {
namespace {

// Reads, writes and drives the calling thread's Windows keyboard state for tests, and observes key
// events at two points. An injected event first passes the low-level hook, where a recorder stores
// it on a thread of its own, and then reaches the focused window's queue; it shows in the thread's
// key state once that thread takes the message. Callers therefore give the test window the focus,
// send keys, and pump messages before they read state. The window and hook procedures receive no
// object pointer, so both store into data outside the classes.
[[noreturn]] void Fail(const std::string& What) {
    throw std::runtime_error(What + " failed, error " + std::to_string(GetLastError()));
}

// FocusWindow reads and clears this same list. It has no lock, so it must be used on the thread
// that created the window, where its messages are dispatched.
std::vector<KeyMessage>& ReceivedMessages() {
    static std::vector<KeyMessage> messages;
    return messages;
}

LRESULT CALLBACK FocusWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
    // Keys pressed while Alt is down arrive as WM_SYSKEYDOWN. Returning 0 keeps them from
    // DefWindowProcW, which could react with the window's menu. Auto-repeat is not filtered, so a
    // held key can add several presses.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        ReceivedMessages().push_back({static_cast<std::uint32_t>(WParam), false});
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        ReceivedMessages().push_back({static_cast<std::uint32_t>(WParam), true});
        return 0;
    default:
        return DefWindowProcW(Window, Message, WParam, LParam);
    }
}

HWND AsWindow(void* Window) {
    return static_cast<HWND>(Window);
}

} // namespace

Table SystemTable() {
    Table table{};
    if (!GetKeyboardState(table.data())) {
        Fail("GetKeyboardState");
    }
    return table;
}

void SetSystemTable(const Table& KeyState) {
    // SetKeyboardState takes a pointer to non-const bytes, hence the copy.
    Table copy = KeyState;
    if (!SetKeyboardState(copy.data())) {
        Fail("SetKeyboardState");
    }
}

bool SystemToggled(std::int32_t VirtualKey) {
    return (GetKeyState(VirtualKey) & 0x0001) != 0;
}

bool SystemDown(std::int32_t VirtualKey) {
    // GetKeyState returns a signed 16-bit value. A key that is down and toggled gives 0xFF81, and
    // the mask leaves 0x8000 after widening to int.
    return (GetKeyState(VirtualKey) & 0x8000) != 0;
}

// Only injects the event; SystemDown and SystemToggled show it after the focused thread has pumped
// its messages.
void SystemKey(std::int32_t VirtualKey, bool Released) {
    keybd_event(static_cast<BYTE>(VirtualKey), 0, Released ? KEYEVENTF_KEYUP : 0, 0);
}

void SystemPressAndRelease(std::int32_t VirtualKey) {
    SystemKey(VirtualKey, false);
    SystemKey(VirtualKey, true);
}

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void WaitForMessages(std::chrono::milliseconds Longest) {
    // The wait below wakes only for input that is new since the queue was last checked, so
    // messages already seen there must be processed first.
    PumpMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(Longest.count()), QS_ALLINPUT);
    PumpMessages();
}

bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Timeout) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        PumpMessages();
        if (Condition()) {
            return true;
        }
        // Checked after the condition, so even a zero timeout tests the condition once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Wakes early when a message arrives; the bound only keeps checking the condition.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

bool KeyInputArrives(std::chrono::milliseconds Timeout) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        // The high word tells what is in the queue now; the low word would tell only what was
        // added since the last check. Nothing is removed, so the key state stays as it was.
        if (HIWORD(GetQueueStatus(QS_KEY)) & QS_KEY) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // MWMO_INPUTAVAILABLE makes the wait return for input that is already queued and seen,
        // which a plain wait would sleep through.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_KEY, MWMO_INPUTAVAILABLE);
    }
}

FocusWindow& FocusWindow::Instance() {
    static FocusWindow window;
    return window;
}

FocusWindow::FocusWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = FocusWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"GlowdanceTestWindow";
    if (!RegisterClassW(&windowClass)) {
        Fail("RegisterClassW");
    }
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Glowdance test",
                                        WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 300, 120,
                                        nullptr, nullptr, instance, nullptr);
    if (!window) {
        Fail("CreateWindowExW");
    }
    window_ = window;
    ShowWindow(window, SW_SHOW);
}

bool FocusWindow::TakeFocus() {
    const HWND window = AsWindow(window_);
    const auto focused = [window] {
        // Both are needed: the foreground window is system-wide, while GetFocus answers for the
        // calling thread alone, so this must run on the window's own thread.
        return GetForegroundWindow() == window && GetFocus() == window;
    };
    PumpMessages();
    if (focused()) {
        return true;
    }
    SetForegroundWindow(window);
    SetFocus(window);
    return WaitUntil(focused, std::chrono::seconds(10));
}

// The reference is to the live list: later pumping adds to it and ClearMessages empties it.
const std::vector<KeyMessage>& FocusWindow::Messages() const {
    return ReceivedMessages();
}

void FocusWindow::ClearMessages() {
    ReceivedMessages().clear();
}

namespace {

// What one recorder has seen; filled on the hook's thread, read on the test's.
struct RecordedEvents {
    std::mutex Mutex;
    std::vector<InputEvent> Events;
};

// The hook procedure has no context argument; one recorder at a time is enough.
std::mutex activeMutex;
RecordedEvents* active = nullptr;

LRESULT CALLBACK RecordKeyEvent(int Code, WPARAM WParam, LPARAM LParam) {
    if (Code == HC_ACTION) {
        const auto& info = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(LParam);
        const InputEvent event{static_cast<std::uint32_t>(info.vkCode),
                               static_cast<std::uint32_t>(info.scanCode),
                               (info.flags & LLKHF_UP) != 0,
                               (info.flags & LLKHF_EXTENDED) != 0,
                               (info.flags & LLKHF_INJECTED) != 0,
                               static_cast<std::uint64_t>(info.dwExtraInfo)};
        // Held until the event is stored, so the recorder cannot be withdrawn in between. The
        // order is activeMutex first, then the recorder's own mutex.
        std::lock_guard lock(activeMutex);
        if (active) {
            std::lock_guard eventsLock(active->Mutex);
            active->Events.push_back(event);
        }
    }
    return CallNextHookEx(nullptr, Code, WParam, LParam);
}

} // namespace

struct InputRecorder::State {
    RecordedEvents Recorded;
    std::thread Thread;
    DWORD ThreadId = 0;
};

InputRecorder::InputRecorder() : state_(std::make_unique<State>()) {
    {
        // The lock ends with this block, before the hook thread starts and needs it. A refused
        // second recorder leaves the first one registered.
        std::lock_guard lock(activeMutex);
        if (active) {
            throw std::logic_error("only one InputRecorder at a time");
        }
        active = &state_->Recorded;
    }
    std::promise<DWORD> started;
    auto startedFuture = started.get_future();
    state_->Thread = std::thread([&started] {
        MSG message;
        // Creates the thread's message queue before anyone posts to it.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        const HHOOK hook =
            SetWindowsHookExW(WH_KEYBOARD_LL, RecordKeyEvent, GetModuleHandleW(nullptr), 0);
        // Sent only after the queue exists and the hook is set, so the constructor returns with
        // recording already under way. Zero is never a valid thread id and stands for failure.
        started.set_value(hook ? GetCurrentThreadId() : 0);
        if (!hook) {
            return;
        }
        // The system calls the hook from inside this loop.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
        UnhookWindowsHookEx(hook);
    });
    state_->ThreadId = startedFuture.get();
    if (state_->ThreadId == 0) {
        state_->Thread.join();
        // The destructor does not run when a constructor throws, so the slot is freed here for the
        // next recorder.
        std::lock_guard lock(activeMutex);
        active = nullptr;
        Fail("SetWindowsHookExW");
    }
}

InputRecorder::~InputRecorder() {
    // WM_QUIT makes GetMessageW return 0, so the thread leaves its loop and removes its hook. The
    // join must come before the state is freed, since the hook writes into it.
    PostThreadMessageW(state_->ThreadId, WM_QUIT, 0, 0);
    state_->Thread.join();
    std::lock_guard lock(activeMutex);
    active = nullptr;
}

std::vector<InputEvent> InputRecorder::Events() const {
    std::lock_guard lock(state_->Recorded.Mutex);
    return state_->Recorded.Events;
}

} // namespace glowdance::wintest
