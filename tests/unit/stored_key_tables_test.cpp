// SPDX-License-Identifier: MIT
// The rule behind SetKeyboardState for backends that keep the stored tables themselves; the
// contract checks it through each backend.
#include "keyboard/stored_key_tables.h"

#include <gtest/gtest.h>

#include <thread>

namespace glowdance {
namespace {

using Table = StoredKeyTables::Table;

TEST(StoredKeyTablesTest, AnEntryLastsUntilItsKeyIsReportedOrSeenToChange) {
    StoredKeyTables tables;
    Table real{};
    real[20] = 0x01;
    Table stored{};
    stored[20] = 5;
    stored[65] = 9;
    stored[144] = 1;
    tables.Store(stored, real);
    EXPECT_EQ(tables.ViewOf(real), stored);

    // Reported: a press and release that left the real entry as it was.
    tables.Forget(144);
    Table expected = stored;
    expected[144] = 0;
    EXPECT_EQ(tables.ViewOf(real), expected);

    // Seen: the real entry differs from the one when the table was stored, and the entry keeps
    // following the real one even when that changes back.
    real[65] = 0x80;
    expected[65] = 0x80;
    EXPECT_EQ(tables.ViewOf(real), expected);
    real[65] = 0;
    expected[65] = 0;
    EXPECT_EQ(tables.ViewOf(real), expected);
    EXPECT_EQ(tables.ViewOf(real)[20], 5) << "an untouched key keeps what was stored";
}

TEST(StoredKeyTablesTest, EachThreadSeesOnlyWhatItStored) {
    StoredKeyTables tables;
    Table real{};
    real[1] = 0x80;
    Table mine{};
    mine[65] = 9;
    Table theirs{};
    theirs[66] = 7;
    tables.Store(mine, real);
    Table seenThere{};
    std::thread([&] {
        EXPECT_EQ(tables.ViewOf(real), real) << "nothing stored on this thread yet";
        tables.Store(theirs, real);
        seenThere = tables.ViewOf(real);
    }).join();
    EXPECT_EQ(seenThere, theirs);
    EXPECT_EQ(tables.ViewOf(real), mine);

    // A storing thread replaces its own table, whole.
    Table again{};
    again[67] = 2;
    tables.Store(again, real);
    EXPECT_EQ(tables.ViewOf(real), again);
}

} // namespace
} // namespace glowdance
