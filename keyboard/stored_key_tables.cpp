// SPDX-License-Identifier: MIT
#include "keyboard/stored_key_tables.h"

#include <algorithm>

namespace glowdance {

void StoredKeyTables::Store(std::span<const std::uint8_t, 256> Values, const Table& Real) {
    ThreadTable& table = threads_[std::this_thread::get_id()];
    std::copy(Values.begin(), Values.end(), table.Values.begin());
    table.RealWhenStored = Real;
    table.Stored.set();
}

StoredKeyTables::Table StoredKeyTables::ViewOf(const Table& Real) {
    Table view = Real;
    const auto found = threads_.find(std::this_thread::get_id());
    if (found == threads_.end()) {
        return view;
    }
    ThreadTable& table = found->second;
    for (std::size_t key = 0; key < view.size(); ++key) {
        // A change that went unreported still shows as a difference from the real table that
        // was there when the entry was stored.
        if (table.Stored[key] && Real[key] != table.RealWhenStored[key]) {
            table.Stored.reset(key);
        }
        if (table.Stored[key]) {
            view[key] = table.Values[key];
        }
    }
    return view;
}

void StoredKeyTables::Forget(std::uint8_t VirtualKey) {
    for (auto& [thread, table] : threads_) {
        table.Stored.reset(VirtualKey);
    }
}

} // namespace glowdance
