// SPDX-License-Identifier: MIT
// glowdance-startup-probe: starts a program on the X display named by DISPLAY, times it from
// the moment before it is started to the server's report that it mapped its first top-level
// window, lets it run a while longer, ends it and reads its peak resident memory.
//
//     glowdance-startup-probe [--settle-ms N] -- PROGRAM [ARGUMENT...]
//
// Prints one JSON line: {"map_ms": 123.456, "cpu_ms": 12.345, "max_rss_kib": 45678}. cpu_ms is
// the time the program's threads had run on a processor when the map was reported (the kernel's
// schedstat), which waits for no other process and so moves far less than map_ms on a loaded
// machine; -1 where the kernel does not tell it.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Fail(const char* message) {
    std::fprintf(stderr, "glowdance-startup-probe: %s\n", message);
    return 1;
}

// Waits for a MapNotify of a top-level window until the deadline; false when none came or the
// program ended first (it is left to be reaped).
bool WaitForMap(xcb_connection_t* Connection, xcb_window_t Root, pid_t Program,
                Clock::time_point Deadline) {
    pollfd descriptor{xcb_get_file_descriptor(Connection), POLLIN, 0};
    while (true) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(Connection)) {
            const bool mapped =
                (event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                reinterpret_cast<xcb_map_notify_event_t*>(event)->event == Root &&
                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            std::free(event);
            if (mapped) {
                return true;
            }
        }
        if (xcb_connection_has_error(Connection)) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
        siginfo_t ended{};
        if (left.count() <= 0 ||
            (waitid(P_PID, static_cast<id_t>(Program), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             ended.si_pid == Program)) {
            return false;
        }
        poll(&descriptor, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    }
}

// The time all threads of the process have run on a processor, in milliseconds, or -1.
double CpuMilliseconds(pid_t Process) {
    std::error_code error;
    const std::filesystem::path tasks =
        std::filesystem::path("/proc") / std::to_string(Process) / "task";
    double total = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ranNs = 0;
        if (stat >> ranNs) {
            total += static_cast<double>(ranNs) / 1e6;
            any = true;
        }
    }
    return any && !error ? total : -1;
}

} // namespace

int main(int argc, char** argv) {
    long settleMs = 500;
    int first = 1;
    while (first < argc && std::string_view(argv[first]) != "--") {
        if (std::string_view(argv[first]) == "--settle-ms" && first + 1 < argc) {
            settleMs = std::strtol(argv[first + 1], nullptr, 10);
            first += 2;
        } else {
            return Fail("usage: glowdance-startup-probe [--settle-ms N] -- PROGRAM [ARGUMENT...]");
        }
    }
    if (first + 1 >= argc) {
        return Fail("no program given");
    }
    char** program = argv + first + 1;

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        return Fail("cannot open the X display named by DISPLAY");
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip, so that the selection holds before the program starts.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        return Fail("fork failed");
    }
    if (pid == 0) {
        execvp(program[0], program);
        std::fprintf(stderr, "glowdance-startup-probe: cannot run %s: %s\n", program[0],
                     std::strerror(errno));
        _exit(127);
    }

    const bool mapped = WaitForMap(connection, root, pid, start + std::chrono::seconds(30));
    const Clock::time_point mappedAt = Clock::now();
    const double cpuMs = mapped ? CpuMilliseconds(pid) : -1;
    if (mapped) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    }
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    xcb_disconnect(connection);
    if (!mapped) {
        return Fail("the program ended or mapped no window within 30 s");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return Fail("the program ended with an error before it was stopped");
    }

    const double mapMs = std::chrono::duration<double, std::milli>(mappedAt - start).count();
    std::printf("{\"map_ms\": %.3f, \"cpu_ms\": %.3f, \"max_rss_kib\": %ld}\n", mapMs, cpuMs,
                usage.ru_maxrss);
    return 0;
}
