// SPDX-License-Identifier: MIT
// A library preloaded into glowdance-lights by the end-to-end case watcher-stopped-before-its-
// wait: before each wait for the X server (XCB's own included) it says so in a line of its own
// on standard output, between the watcher's lines, and delays the wait by a fifth of a second.
// So a stop signal sent once the line after the watcher's first line is read comes after the
// watcher's loop has looked at its stop flag and before it waits. A watcher that handles the
// signal there and then waits without end fails the case.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>

namespace {

void Delay() {
    constexpr char line[] = "glowdance-delayed-wait: waiting\n";
    // write() rather than stdio, which the watcher flushes after each of its lines, so that the
    // lines keep their order.
    [[maybe_unused]] const auto written = write(1, line, sizeof line - 1);
    const timespec fifth{0, 200'000'000};
    nanosleep(&fifth, nullptr);
}

template <typename Function> Function Next(const char* Name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, Name));
}

} // namespace

extern "C" int poll(pollfd* Descriptors, nfds_t Count, int Timeout) {
    static const auto next = Next<int (*)(pollfd*, nfds_t, int)>("poll");
    Delay();
    return next(Descriptors, Count, Timeout);
}

extern "C" int ppoll(pollfd* Descriptors, nfds_t Count, const timespec* Timeout,
                     const sigset_t* Mask) {
    static const auto next =
        Next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    Delay();
    return next(Descriptors, Count, Timeout, Mask);
}
