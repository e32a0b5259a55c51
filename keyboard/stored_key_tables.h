// SPDX-License-Identifier: MIT
// What SetKeyboardState stored, thread by thread, for backends whose platform keeps no table per
// thread of its own. A stored entry lasts for its thread until that key really changes.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <span>
#include <thread>

namespace glowdance {

class StoredKeyTables {
public:
    using Table = std::array<std::uint8_t, 256>;

    /// Stores `Values` for the calling thread. `Real` is the real table at this moment: an entry
    /// whose real value later differs from it has changed, even where no change was reported.
    void Store(std::span<const std::uint8_t, 256> Values, const Table& Real);

    /// The calling thread's view of the real table: each entry it stored, unless that key has
    /// changed since, and the real entry everywhere else.
    [[nodiscard]] Table ViewOf(const Table& Real);

    /// A real change of a key (a press, a release, a light switched) ends what every thread
    /// stored for it.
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
