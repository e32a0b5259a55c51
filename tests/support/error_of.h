// SPDX-License-Identifier: MIT
#pragma once

#include "keyboard/keyboard_io.h"

#include <cstdint>
#include <optional>

namespace glowdance::test {

/// Calls `operation` and returns the number of the AppError it raised, or nothing.
template <typename Operation> std::optional<std::int32_t> ErrorOf(Operation&& operation) {
    try {
        operation();
    } catch (const AppError& error) {
        return error.Number();
    }
    return std::nullopt;
}

} // namespace glowdance::test
