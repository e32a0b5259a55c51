// SPDX-License-Identifier: MIT
// What the harness's Wayland tools share beside the test client: the record's clock and lines,
// the event loop that ends on SIGINT or SIGTERM, and the report of an error that stops a tool.
#pragma once

#include "tests/support/wayland_client/connection.h"

#include <cstdint>
#include <functional>
#include <string>

namespace glowdance::wayland_test {

/// Milliseconds since the program started, on the monotonic clock.
[[nodiscard]] std::uint64_t ElapsedMs();

/// Prints a line and flushes it, for a reader that follows the record as it is written.
void PrintLine(const std::string& Line);

/// Makes SIGINT and SIGTERM end RunUntilStopped.
void StopOnSignals();

/// Dispatches the connection's events until SIGINT or SIGTERM arrives, and returns once what
/// came before it has been handled. Throws std::runtime_error when the connection is lost.
void RunUntilStopped(const Connection& Connection);

/// Runs a tool's body: its exit status, or 1 after an error, which is printed as
/// "`Program`: what" on standard error.
int RunTool(const char* Program, const std::function<int()>& Body);

} // namespace glowdance::wayland_test
