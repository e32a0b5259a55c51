// SPDX-License-Identifier: MIT
/// @file
/// What SetKeyboardState stored, thread by thread, for backends whose platform keeps no table per
/// thread of its own.
#pragma once

#include "keyboard_export.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <thread>

namespace glowdance {

/// The tables SetKeyboardState stored, one per thread, the rule a backend of its own follows: a
/// stored entry lasts for its thread until that key really changes. Not thread-safe by itself:
/// the backend holding it serializes the calls.
class GLOWDANCE_KEYBOARD_EXPORT StoredKeyTables {
public:
    /// A key-state table, one entry per virtual-key code.
    using Table = std::array<std::uint8_t, 256>;

    /// Stores `Values` for the calling thread.
    /// @param Values the entries to store.
    /// @param Real the real table at this moment: an entry whose real value later differs from
    ///   it has changed, even where no change was reported.
    void Store(std::span<const std::uint8_t, 256> Values, const Table& Real);

    /// The calling thread's view of the real table.
    /// @param Real the real table now.
    /// @return each entry the thread stored, unless that key has changed since, and the real
    ///   entry everywhere else.
    [[nodiscard]] Table ViewOf(const Table& Real);

    /// GetKeyboardState of a backend that keeps its threads' tables here.
    /// @param KeyState filled with the calling thread's view of `Real`.
    /// @param Real the real table now, or nothing where it could not be read.
    /// @return nonzero on success; zero, with `KeyState` untouched, without a real table.
    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState,
                                  const std::optional<Table>& Real) {
        if (!Real) {
            return 0;
        }
        const Table view = ViewOf(*Real);
        std::copy(view.begin(), view.end(), KeyState.begin());
        return 1;
    }

    /// SetKeyboardState of a backend that keeps its threads' tables here.
    /// @param KeyState the entries to store for the calling thread.
    /// @param Real the real table now, or nothing where it could not be read.
    /// @return nonzero on success; zero, with nothing stored, without a real table.
    std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState,
                                  const std::optional<Table>& Real) {
        if (!Real) {
            return 0;
        }
        Store(KeyState, *Real);
        return 1;
    }

    /// A real change of a key (a press, a release, a light switched) ends what every thread
    /// stored for it.
    /// @param VirtualKey the key that changed.
    void Forget(std::uint8_t VirtualKey);

private:
    struct ThreadTable {
        Table Values{};
        Table RealWhenStored{};
        std::bitset<256> Stored;
    };

    std::map<std::thread::id, ThreadTable> threads_;
};

} // namespace glowdance
