// SPDX-License-Identifier: MIT
#include "window/application_end.h"

namespace glowdance {
namespace {

// One event loop runs at a time, on the window's thread.
bool ending = false;

} // namespace

bool ApplicationIsEnding() {
    return ending;
}

bool BeginEndAfterError() {
    return !std::exchange(ending, true);
}

void EventLoopEnded() {
    ending = false;
}

void StopIfApplicationEnding() {
    if (ending) {
        throw ApplicationEnding{};
    }
}

} // namespace glowdance
