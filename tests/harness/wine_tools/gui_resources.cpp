// SPDX-License-Identifier: MIT
// glowdance-gui-resources: a Windows console program that prints what the process owning the
// top-level window titled TITLE holds of the system's GUI objects, one JSON line:
//
//     {"pid": 32, "gdi": 41, "user": 17, "gdi_error": 0, "user_error": 0, "windows": 5}
//
// "gdi" and "user" are GetGuiResources's GDI and USER object counts; where the call fails its
// count is null and the error code of the failure is given. "windows" counts the windows of the
// process (its top-level windows and all their children), a USER count that needs no help from
// GetGuiResources. Ends with 1, and prints why, when no such window exists.
#include <windows.h>

#include <cstdio>

namespace {

struct Count {
    DWORD Pid;
    unsigned long Windows;
};

BOOL CALLBACK CountChild(HWND, LPARAM Data) {
    ++reinterpret_cast<Count*>(Data)->Windows;
    return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND Window, LPARAM Data) {
    auto* count = reinterpret_cast<Count*>(Data);
    DWORD pid = 0;
    GetWindowThreadProcessId(Window, &pid);
    if (pid == count->Pid) {
        ++count->Windows;
        EnumChildWindows(Window, CountChild, Data);
    }
    return TRUE;
}

// Prints one count as a JSON value, with the error of a failed call beside it.
void PrintCount(HANDLE Process, DWORD Kind, const char* Name) {
    SetLastError(0);
    const DWORD value = GetGuiResources(Process, Kind);
    const DWORD error = GetLastError();
    if (value == 0 && error != 0) {
        std::printf("\"%s\": null, \"%s_error\": %lu", Name, Name, error);
    } else {
        std::printf("\"%s\": %lu, \"%s_error\": 0", Name, value, Name);
    }
}

} // namespace

int wmain(int ArgumentCount, wchar_t** Arguments) {
    if (ArgumentCount != 2) {
        std::fprintf(stderr, "usage: glowdance-gui-resources TITLE\n");
        return 2;
    }
    const HWND window = FindWindowW(nullptr, Arguments[1]);
    if (window == nullptr) {
        std::fprintf(stderr, "no top-level window titled %ls\n", Arguments[1]);
        return 1;
    }
    Count count{0, 0};
    GetWindowThreadProcessId(window, &count.Pid);
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, count.Pid);
    if (process == nullptr) {
        std::fprintf(stderr, "cannot open process %lu: error %lu\n", count.Pid, GetLastError());
        return 1;
    }
    EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&count));
    std::printf("{\"pid\": %lu, ", count.Pid);
    PrintCount(process, GR_GDIOBJECTS, "gdi");
    std::printf(", ");
    PrintCount(process, GR_USEROBJECTS, "user");
    std::printf(", \"windows\": %lu}\n", count.Windows);
    CloseHandle(process);
    return 0;
}
