// SPDX-License-Identifier: MIT
// glowdance-key-observer: a Windows console program that prints every key event entering the
// system's input stream, as a low-level keyboard hook sees it, one JSON line each:
//
//     {"ms": 1234.567, "vk": 20, "scan": 0, "up": false, "injected": true, "extended": false,
//      "extra": 0, "time": 5678}
//
// "ms" is when the hook saw the event, in milliseconds since the observer started; "time" is the
// event's own time stamp. The first line, {"ready": true}, comes once the hook is installed. The
// observer ends when its standard input closes, so that whoever started it can stop it cleanly
// and read every line first.
#include <windows.h>

#include <cstdio>

namespace {

LARGE_INTEGER started;
LARGE_INTEGER frequency;

double MillisecondsSinceStart() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - started.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

LRESULT CALLBACK PrintKeyEvent(int Code, WPARAM WParam, LPARAM LParam) {
    if (Code == HC_ACTION) {
        const double ms = MillisecondsSinceStart();
        const auto& info = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(LParam);
        std::printf("{\"ms\": %.3f, \"vk\": %lu, \"scan\": %lu, \"up\": %s, \"injected\": %s, "
                    "\"extended\": %s, \"extra\": %llu, \"time\": %lu}\n",
                    ms, info.vkCode, info.scanCode, (info.flags & LLKHF_UP) ? "true" : "false",
                    (info.flags & LLKHF_INJECTED) ? "true" : "false",
                    (info.flags & LLKHF_EXTENDED) ? "true" : "false",
                    static_cast<unsigned long long>(info.dwExtraInfo), info.time);
        std::fflush(stdout);
    }
    return CallNextHookEx(nullptr, Code, WParam, LParam);
}

// Waits for the end of standard input, then asks the hook's thread to stop.
DWORD WINAPI WatchInput(void* HookThread) {
    char buffer[256];
    DWORD read = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HookThread)), WM_QUIT, 0, 0);
    return 0;
}

} // namespace

int main() {
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);

    MSG message;
    // The thread's message queue exists before the input watcher can post to it.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    const HHOOK hook =
        SetWindowsHookExW(WH_KEYBOARD_LL, PrintKeyEvent, GetModuleHandleW(nullptr), 0);
    if (!hook) {
        std::fprintf(stderr, "glowdance-key-observer: SetWindowsHookExW failed, error %lu\n",
                     GetLastError());
        return 1;
    }
    const DWORD self = GetCurrentThreadId();
    const HANDLE watcher = CreateThread(
        nullptr, 0, WatchInput, reinterpret_cast<void*>(static_cast<ULONG_PTR>(self)), 0, nullptr);
    if (!watcher) {
        std::fprintf(stderr, "glowdance-key-observer: CreateThread failed, error %lu\n",
                     GetLastError());
        return 1;
    }
    std::printf("{\"ready\": true}\n");
    std::fflush(stdout);

    // The system calls the hook from inside this loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    UnhookWindowsHookEx(hook);
    CloseHandle(watcher);
    return 0;
}
