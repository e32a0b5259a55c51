// SPDX-License-Identifier: MIT
// The end of the application after an error that escaped a handler, the same in every frontend:
// the first such error is reported and ends the event loop; a handler still running then stops
// without a second report.
#pragma once

#include <exception>
#include <utility>

namespace glowdance {

/// Exit status after an error escaped a handler.
inline constexpr int ErrorExitStatus = 1;

/// True from the first error report until the event loop has ended.
[[nodiscard]] bool ApplicationIsEnding();

/// Marks the application as ending after an error that escaped a handler. True the first time,
/// when the caller reports the error; false while it is already ending.
[[nodiscard]] bool BeginEndAfterError();

/// Called when the event loop has ended, so that a loop run later starts afresh.
void EventLoopEnded();

/// Thrown to stop a handler that is still running when an error report (made by a handler it
/// let run inside it) has ended the application; RunReportingErrors swallows it without a second
/// report.
struct ApplicationEnding {};

/// Throws ApplicationEnding when an error report has ended the application meanwhile.
void StopIfApplicationEnding();

/// Runs an event handler so that an error escaping it reaches `report` before it could unwind
/// through the toolkit's own frames, which are not built to pass exceptions on.
template <typename Handler, typename Report>
void RunReportingErrors(Handler&& handler, Report&& report) {
    try {
        std::forward<Handler>(handler)();
    } catch (const ApplicationEnding&) {
    } catch (...) {
        std::forward<Report>(report)(std::current_exception());
    }
}

} // namespace glowdance
