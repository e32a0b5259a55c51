// SPDX-License-Identifier: MIT
#include "window/lock_light_show.h"

#include "tests/support/simulated_keyboard_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace glowdance {
namespace {

// Num, Caps, Scroll: the order in which the show handles the lights.
using Lights = std::array<bool, 3>;
constexpr std::array<std::int32_t, 3> LockKeys{144, 20, 145};

constexpr Lights Dark{false, false, false};
constexpr Lights AllOn{true, true, true};
constexpr Lights OnlyNum{true, false, false};
constexpr Lights OnlyCaps{false, true, false};
constexpr Lights OnlyScroll{false, false, true};

// What the lights show after each of the 32 steps that follow a pause, written out by hand:
// ten blink steps, twenty chase steps, all on, then the start state again.
std::vector<Lights> StepsAfterPauses(const Lights& start) {
    std::vector<Lights> steps;
    for (int i = 0; i < 5; ++i) {
        steps.push_back(AllOn);
        steps.push_back(Dark);
    }
    const Lights chase[] = {OnlyNum, OnlyCaps, OnlyScroll};
    for (int i = 0; i < 20; ++i) {
        steps.push_back(chase[i % 3]);
    }
    steps.push_back(AllOn);
    steps.push_back(start);
    return steps;
}

class LockLightShowTest : public test::SimulatedKeyboardTest {
protected:
    void SetStart(const Lights& start) {
        for (std::size_t i = 0; i < LockKeys.size(); ++i) {
            Keyboard().SetLight(LockKeys[i], start[i]);
        }
    }

    Lights Now() { return {Keyboard().Light(144), Keyboard().Light(20), Keyboard().Light(145)}; }

    // Plays one show with an event pump that does nothing unless a test gives one.
    void Play(LockLightShow::EventPump pump = [] {}) {
        LockLightShow show([this]() -> KeyboardIO& { return io; }, std::move(pump));
        show.Run();
    }

    // The lights as they stood just before each pause, and after the last step.
    std::vector<Lights> PlayAndWatch() {
        std::vector<Lights> seen;
        Keyboard().OnPause([&](SimulatedKeyboard&, std::size_t) { seen.push_back(Now()); });
        Play();
        seen.push_back(Now());
        Keyboard().OnPause(nullptr);
        return seen;
    }

    KeyboardIO io;
};

// Every start state: dark before the first pause, the steps of the table after each pause, and
// the start state at the end; 74 press/release pairs and 32 pauses of 200 ms, whatever the start.
TEST_F(LockLightShowTest, EveryStartStateDancesTheSameAndEndsAsItBegan) {
    for (int bits = 0; bits < 8; ++bits) {
        const Lights start{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        SCOPED_TRACE(::testing::Message() << "start " << start[0] << start[1] << start[2]);
        SetStart(start);
        const std::size_t eventsBefore = Keyboard().Events().size();
        const std::size_t pausesBefore = Keyboard().Pauses().size();

        const std::vector<Lights> seen = PlayAndWatch();

        std::vector<Lights> expected{Dark};
        for (const Lights& step : StepsAfterPauses(start)) {
            expected.push_back(step);
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(Keyboard().Events().size() - eventsBefore, 148U);
        const std::vector<std::uint32_t> pauses(Keyboard().Pauses().begin() + pausesBefore,
                                                Keyboard().Pauses().end());
        EXPECT_EQ(pauses, std::vector<std::uint32_t>(32, 200));
    }
}

// The whole event log of a show that starts with only Caps Lock on: every event a press and at
// once a release of the same key with scan code 0, no extended flag, no extra value; the keys
// and their times follow from the table of steps; the phases send 1, 30, 39, 2 and 2 pairs.
TEST_F(LockLightShowTest, TheEventSequenceOfOneShow) {
    SetStart(OnlyCaps);
    Play();

    std::vector<SimulatedKeyboard::Event> expected;
    const auto pair = [&](std::int32_t key, std::uint64_t time) {
        const auto vk = static_cast<std::uint8_t>(key);
        expected.push_back({vk, 0, 0, 0, time});
        expected.push_back({vk, 0, 2, 0, time});
    };
    pair(20, 0); // the dark start toggles Caps Lock off, before any pause
    Lights shown = Dark;
    std::uint64_t time = 0;
    for (const Lights& step : StepsAfterPauses(OnlyCaps)) {
        time += 200;
        for (std::size_t i = 0; i < 3; ++i) {
            if (step[i] != shown[i]) {
                pair(LockKeys[i], time);
            }
        }
        shown = step;
    }
    EXPECT_EQ(Keyboard().Events(), expected);
    EXPECT_EQ(Keyboard().NowMs(), 6400U);

    std::map<std::uint64_t, int> pairsAt;
    std::map<std::uint8_t, int> chasePairsOf;
    for (const auto& event : Keyboard().Events()) {
        if (event.Flags == 0) {
            ++pairsAt[event.TimeMs];
            if (event.TimeMs >= 2200 && event.TimeMs <= 6000) {
                ++chasePairsOf[event.Key];
            }
        }
    }
    const auto between = [&](std::uint64_t from, std::uint64_t to) {
        int count = 0;
        for (auto [at, pairs] : pairsAt) {
            count += at >= from && at <= to ? pairs : 0;
        }
        return count;
    };
    EXPECT_EQ(between(0, 0), 1);
    EXPECT_EQ(between(200, 2000), 30);
    EXPECT_EQ(between(2200, 6000), 39);
    EXPECT_EQ(chasePairsOf, (std::map<std::uint8_t, int>{{144, 14}, {20, 13}, {145, 12}}));
    EXPECT_EQ(between(6200, 6200), 2);
    EXPECT_EQ(between(6400, 6400), 2) << "Num and Scroll, saved as off, go dark";
}

TEST_F(LockLightShowTest, DarkStartSendsNothingForDarkLightsAndThreePairsForLitOnes) {
    SetStart(Dark);
    Play();
    EXPECT_EQ(Keyboard().Events().front().TimeMs, 200U);

    SetStart(AllOn);
    const std::size_t before = Keyboard().Events().size();
    const std::uint64_t start = Keyboard().NowMs();
    Play();
    std::vector<std::uint8_t> darkStart;
    for (std::size_t i = before; i < Keyboard().Events().size(); ++i) {
        if (Keyboard().Events()[i].TimeMs == start) {
            darkStart.push_back(Keyboard().Events()[i].Key);
        }
    }
    EXPECT_EQ(darkStart, (std::vector<std::uint8_t>{144, 144, 20, 20, 145, 145}));
}

TEST_F(LockLightShowTest, TheStartStateIsReadOnceThroughTheLiveTable) {
    SetStart(OnlyScroll);
    Play();
    EXPECT_EQ(Keyboard().GetCalls(), 3U) << "one read for each lock key, none later";
    EXPECT_EQ(Keyboard().SetCalls(), 0U) << "the show never writes the table";
}

TEST_F(LockLightShowTest, ALockKeyThatTheUserPressesDuringTheShowEndsInverted) {
    SetStart(OnlyNum);
    Keyboard().OnPause([](SimulatedKeyboard& keyboard, std::size_t pause) {
        if (pause == 12) {
            keyboard.UserPress(20);
            keyboard.UserRelease(20);
        }
    });
    Play();
    EXPECT_EQ(Now(), (Lights{true, true, false}));
    EXPECT_EQ(Keyboard().Events().size(), 148U);
}

TEST_F(LockLightShowTest, ALockKeyHeldDownAtTheStartReadsAsOn) {
    Keyboard().SetLight(145, true);
    Keyboard().UserPress(145); // the press put the light out; the key is still held
    ASSERT_FALSE(Keyboard().Light(145));
    Play();
    EXPECT_EQ(Keyboard().Events().front().Key, 145) << "the dark start treats it as lit";
    EXPECT_EQ(Keyboard().Events().front().TimeMs, 0U);
}

// A click queued during an earlier show is processed at the very start of the next one: that
// nested show runs whole before the outer one reads anything, then the outer one runs whole.
TEST_F(LockLightShowTest, AQueuedClickRunsAWholeShowBeforeThisOneReadsAnyState) {
    SetStart(OnlyNum);
    std::optional<std::size_t> readsBeforeNested;
    std::optional<std::size_t> eventsAfterNested;
    bool queuedClick = true;
    Play([&] {
        if (std::exchange(queuedClick, false)) {
            readsBeforeNested = Keyboard().GetCalls();
            Play();
            eventsAfterNested = Keyboard().Events().size();
        }
    });
    EXPECT_EQ(readsBeforeNested, 0U);
    EXPECT_EQ(eventsAfterNested, 148U);
    EXPECT_EQ(Keyboard().Events().size(), 296U);
    EXPECT_EQ(Keyboard().Pauses().size(), 64U);
    EXPECT_EQ(Keyboard().GetCalls(), 6U);
    EXPECT_EQ(Now(), OnlyNum);
}

TEST_F(LockLightShowTest, AFailedReadAtTheStartRaises12345AndLeavesEveryLightAsItWas) {
    SetStart(OnlyCaps);
    Keyboard().FailNextGet();
    try {
        Play();
        FAIL() << "no error raised";
    } catch (const AppError& error) {
        EXPECT_EQ(error.Number(), 12345);
        EXPECT_EQ(error.Description(), "Could not read key states!");
    }
    EXPECT_TRUE(Keyboard().Events().empty());
    EXPECT_TRUE(Keyboard().Pauses().empty());
    EXPECT_EQ(Now(), OnlyCaps);
}

// The keyboard lost in a pause (its access ended: the presses would go nowhere): the show presses
// nothing more into it and ends with the error of a failed read. Where a read has the keyboard
// anew, the lights are put back first; where none can, they stay where the loss left them.
TEST_F(LockLightShowTest, AKeyboardLostMidShowEndsItAsAFailedReadAndPutsTheLightsBackWhereItCan) {
    for (const Lights& start : {Dark, OnlyCaps, AllOn}) {
        for (const std::size_t lostIn : {0U, 4U, 10U, 31U}) {
            for (const bool regained : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "start " << start[0] << start[1] << start[2] << ", lost in pause "
                             << lostIn << (regained ? ", had anew" : ", never had again"));
                SetStart(start);
                const std::size_t pausesBefore = Keyboard().Pauses().size();
                std::optional<Lights> whenLost;
                Keyboard().OnPause([&](SimulatedKeyboard& keyboard, std::size_t pause) {
                    if (pause - pausesBefore == lostIn) {
                        whenLost = Now();
                        keyboard.LoseKeyEvents("the session ended", regained);
                    }
                });
                try {
                    Play();
                    ADD_FAILURE() << "the show ended without an error";
                } catch (const AppError& error) {
                    EXPECT_EQ(error.Number(), 12345);
                    EXPECT_EQ(error.Source(), "Keyboard");
                    EXPECT_EQ(error.Description(), "Could not read key states!");
                }
                Keyboard().OnPause(nullptr);
                ASSERT_TRUE(whenLost.has_value());
                EXPECT_EQ(Keyboard().LostEvents(), 0U) << "nothing pressed into the lost access";
                EXPECT_EQ(Keyboard().Pauses().size() - pausesBefore, lostIn + 1)
                    << "the show stops after the pause in which it was lost";
                EXPECT_EQ(Now(), regained ? start : *whenLost);
                // A keyboard that was never had again stays lost for the next show.
                Keyboard().LoseKeyEvents({}, false);
            }
        }
    }
}

TEST_F(LockLightShowTest, TheEventPumpRunsOnceBeforeAnyRead) {
    int pumped = 0;
    Play([&] {
        EXPECT_EQ(Keyboard().GetCalls(), 0U);
        ++pumped;
    });
    EXPECT_EQ(pumped, 1);
}

// A frontend's own pause takes the place of Sleep: the same 32 waits of 200 ms, each between the
// same steps, and the keyboard's Sleep is not called at all.
TEST_F(LockLightShowTest, AGivenPauseReplacesSleepBetweenTheSameSteps) {
    SetStart(OnlyCaps);
    std::vector<std::uint32_t> waits;
    std::vector<Lights> seen;
    LockLightShow show([this]() -> KeyboardIO& { return io; }, [] {},
                       [&](std::uint32_t Milliseconds) {
                           waits.push_back(Milliseconds);
                           seen.push_back(Now());
                       });
    show.Run();
    seen.push_back(Now());

    EXPECT_EQ(waits, std::vector<std::uint32_t>(32, 200));
    EXPECT_TRUE(Keyboard().Pauses().empty());
    std::vector<Lights> expected{Dark};
    const std::vector<Lights> steps = StepsAfterPauses(OnlyCaps);
    expected.insert(expected.end(), steps.begin(), steps.end());
    EXPECT_EQ(seen, expected);
}

// An end asked for during any pause: that pause is the last, its step and all later ones are
// left out, and at once each light that differs from its noted state is toggled back. The
// keyboard is then read once: a program that ends right after waits until it took the presses.
TEST_F(LockLightShowTest, AnEndAskedForDuringAPausePutsEveryLightBackAtOnce) {
    for (const Lights& start : {Dark, OnlyCaps, Lights{true, false, true}, AllOn}) {
        for (const std::size_t endIn : {0U, 1U, 9U, 10U, 17U, 30U, 31U}) {
            SCOPED_TRACE(::testing::Message() << "start " << start[0] << start[1] << start[2]
                                              << ", end asked for in pause " << endIn);
            SetStart(start);
            const std::size_t pausesBefore = Keyboard().Pauses().size();
            const std::size_t readsBefore = Keyboard().GetCalls();
            // The events sent before each use of the keyboard.
            std::vector<std::size_t> eventsAtUse;
            LockLightShow show(
                [&]() -> KeyboardIO& {
                    eventsAtUse.push_back(Keyboard().Events().size());
                    return io;
                },
                [] {});
            std::optional<Lights> whenAsked;
            std::size_t eventsWhenAsked = 0;
            Keyboard().OnPause([&](SimulatedKeyboard& keyboard, std::size_t pause) {
                if (pause - pausesBefore == endIn) {
                    whenAsked = Now();
                    eventsWhenAsked = keyboard.Events().size();
                    show.RequestEnd();
                }
            });
            const std::uint64_t startMs = Keyboard().NowMs();
            show.Run();
            Keyboard().OnPause(nullptr);

            ASSERT_TRUE(whenAsked.has_value());
            const Lights before = endIn == 0 ? Dark : StepsAfterPauses(start)[endIn - 1];
            EXPECT_EQ(*whenAsked, before);
            EXPECT_EQ(Now(), start);
            EXPECT_EQ(Keyboard().Pauses().size() - pausesBefore, endIn + 1);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < 3; ++i) {
                differing += before[i] != start[i] ? 1 : 0;
            }
            ASSERT_EQ(Keyboard().Events().size() - eventsWhenAsked, 2 * differing);
            for (std::size_t i = eventsWhenAsked; i < Keyboard().Events().size(); ++i) {
                EXPECT_EQ(Keyboard().Events()[i].TimeMs, startMs + 200 * (endIn + 1))
                    << "no pause before the lights go back";
            }
            EXPECT_EQ(Keyboard().GetCalls() - readsBefore, 4U)
                << "the start state, then one read after the lights went back";
            EXPECT_EQ(eventsAtUse.back(), Keyboard().Events().size())
                << "the last read follows every press";
        }
    }
}

// Asked for while pending events are processed at the start, the end leaves every light alone:
// the show has not noted any yet.
TEST_F(LockLightShowTest, AnEndAskedForBeforeTheLightsAreNotedTouchesNothing) {
    SetStart(OnlyScroll);
    LockLightShow show([this]() -> KeyboardIO& { return io; }, [&] { show.RequestEnd(); });
    show.Run();
    EXPECT_TRUE(show.EndRequested());
    EXPECT_EQ(Keyboard().GetCalls(), 0U);
    EXPECT_TRUE(Keyboard().Events().empty());
    EXPECT_TRUE(Keyboard().Pauses().empty());
    EXPECT_EQ(Now(), OnlyScroll);
}

// Asked for while the first read waits (the desktop's question is open): the show ends once the
// read returns, and presses and pauses nothing.
TEST_F(LockLightShowTest, AnEndAskedForDuringTheFirstReadTouchesNothing) {
    SetStart(OnlyCaps);
    LockLightShow* running = nullptr;
    std::size_t reads = 0;
    LockLightShow show(
        [&]() -> KeyboardIO& {
            if (++reads == 1) {
                running->RequestEnd(); // as a close handled while the read waits would
            }
            return io;
        },
        [] {});
    running = &show;
    show.Run();
    EXPECT_EQ(Keyboard().GetCalls(), 3U) << "the start state was read, nothing after it";
    EXPECT_TRUE(Keyboard().Events().empty());
    EXPECT_TRUE(Keyboard().Pauses().empty());
    EXPECT_EQ(Now(), OnlyCaps);
}

} // namespace
} // namespace glowdance
