// SPDX-License-Identifier: MIT
#include "tests/harness/wayland_tools/tool.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace glowdance::wayland_test {
namespace {

// Set in the signal handler and polled by RunUntilStopped; nothing resets it, so a stop that
// arrives before the loop starts still counts.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) {
    stopRequested = 1;
}

// Taken as the program's statics are initialised, not at the first ElapsedMs call.
const auto start = std::chrono::steady_clock::now();

} // namespace

std::uint64_t ElapsedMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

void PrintLine(const std::string& Line) {
    std::fputs(Line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void StopOnSignals() {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
}

// A false from either call counts as a lost connection, so even after a stop signal the last round
// trip must succeed for a normal return.
void RunUntilStopped(const Connection& Connection) {
    // Whatever the compositor sent before the stop is still reported.
    if (!Connection.Dispatch([] { return stopRequested == 0; }) || !Connection.Roundtrip()) {
        throw std::runtime_error("lost the connection to the compositor");
    }
}

// RunUntilStopped's std::runtime_error ends up here and becomes exit status 1.
int RunTool(const char* Program, const std::function<int()>& Body) {
    try {
        return Body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", Program, error.what());
        return 1;
    }
}

} // namespace glowdance::wayland_test
