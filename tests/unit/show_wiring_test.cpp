// SPDX-License-Identifier: MIT
// The show as the frontends wire it, on a toolkit made of a plain queue of events: what a click,
// a close and an end do while a show runs, and the end of the application after an error.
#include "window/show_wiring.h"

#include "keyboard/keyboard_platform.h"
#include "tests/support/forwarding_keyboard.h"
#include "tests/support/simulated_keyboard_fixture.h"
#include "window/application_end.h"

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace glowdance {
namespace {

constexpr std::size_t EventsOfOneShow = 148;
constexpr std::size_t PausesOfOneShow = 32;

class ShowWiringTest : public test::SimulatedKeyboardTest {
protected:
    // An error report of an earlier test must not end this one's application.
    void TearDown() override {
        EventLoopEnded();
        SimulatedKeyboardTest::TearDown();
    }

    // The push button's click as a frontend's handler makes it: an error ends the application.
    void Click() {
        RunReportingErrors([this] { wiring.Click(); },
                           [this](const std::exception_ptr&) {
                               if (BeginEndAfterError()) {
                                   ++reports;
                               }
                           });
    }

    // Runs `during` inside the pause with the given index (counted from 0).
    void DuringPause(std::size_t index, std::function<void()> during) {
        Keyboard().OnPause(
            [index, during = std::move(during)](SimulatedKeyboard&, std::size_t pause) {
                if (pause == index) {
                    during();
                }
            });
    }

    // Handles the events that wait right now, as a toolkit's event pump does; those queued
    // meanwhile wait for the next.
    void RunQueue() {
        for (std::size_t waiting = queue.size(); waiting > 0 && !queue.empty(); --waiting) {
            auto event = std::move(queue.front());
            queue.pop_front();
            event();
        }
    }

    std::deque<std::function<void()>> queue;
    int reports = 0;
    int interrupts = 0;
    std::vector<std::size_t> eventsAtRepeatedClicks;
    std::vector<std::size_t> eventsAtCloses;
    ShowWiring wiring{{
        .ProcessPendingEvents = [this] { RunQueue(); },
        .Pause = [](std::uint32_t Milliseconds) { Sleep(Milliseconds); },
        .InterruptPause = [this] { ++interrupts; },
        .RepeatClick =
            [this] {
                eventsAtRepeatedClicks.push_back(Keyboard().Events().size());
                queue.emplace_back([this] { Click(); });
            },
        .Close = [this] { eventsAtCloses.push_back(Keyboard().Events().size()); },
    }};
};

// A click queued before a show is handled in its first step and plays a whole show there; a
// click that comes while a show plays is held and given again once the show has ended.
TEST_F(ShowWiringTest, QueuedClicksNestInTheFirstStepAndClicksDuringAShowWaitForItsEnd) {
    queue.emplace_back([this] { Click(); });
    std::vector<bool> playingInPauses;
    Keyboard().OnPause([&](SimulatedKeyboard&, std::size_t pause) {
        playingInPauses.push_back(wiring.ShowIsPlaying());
        if (pause == 3 || pause == 40) {
            Click();
        }
    });

    Click();

    EXPECT_EQ(Keyboard().Events().size(), 2 * EventsOfOneShow) << "the nested show, then this";
    EXPECT_EQ(playingInPauses, std::vector<bool>(2 * PausesOfOneShow, true));
    // The click in the nested show's pause is given again when that show has ended, the one in
    // the outer show's pause when it has.
    EXPECT_EQ(eventsAtRepeatedClicks,
              (std::vector<std::size_t>{EventsOfOneShow, 2 * EventsOfOneShow}));
    EXPECT_FALSE(wiring.ShowIsPlaying());

    // Both held clicks play then, the second nested in the first's first step as any click
    // queued before a show.
    Keyboard().OnPause(nullptr);
    RunQueue();
    EXPECT_EQ(Keyboard().Events().size(), 4 * EventsOfOneShow);
    EXPECT_EQ(Keyboard().Pauses().size(), 4 * PausesOfOneShow);
    EXPECT_EQ(reports, 0);
}

// A close during a show waits until the last running show, the outer one, has ended; a close
// while idle is allowed at once.
TEST_F(ShowWiringTest, ACloseDuringNestedShowsIsCarriedOutWhenTheOuterShowHasEnded) {
    EXPECT_TRUE(wiring.MayCloseNow());
    queue.emplace_back([this] { Click(); });
    std::optional<bool> mayCloseInANestedPause;
    DuringPause(5, [&] { mayCloseInANestedPause = wiring.MayCloseNow(); });

    Click();

    EXPECT_EQ(mayCloseInANestedPause, false);
    EXPECT_EQ(eventsAtCloses, std::vector<std::size_t>{2 * EventsOfOneShow});
    EXPECT_TRUE(wiring.MayCloseNow());
    EXPECT_EQ(eventsAtCloses.size(), 1U) << "a close while idle is the toolkit's own";
}

// Asked for during a pause, an end cuts the pause short, puts the lights back and only then
// runs, once; a second request changes nothing. With no show playing it runs at once.
TEST_F(ShowWiringTest, AnEndDuringAPauseInterruptsItAndRunsOnceTheLightsAreBack) {
    int ends = 0;
    wiring.EndShowThen([&] { ++ends; });
    EXPECT_EQ(ends, 1) << "no show plays";

    Keyboard().SetLight(VK_CAPITAL, true);
    std::optional<bool> backWhenEnded;
    DuringPause(7, [&] {
        const auto end = [&] {
            ++ends;
            backWhenEnded = !Keyboard().Light(VK_NUMLOCK) && Keyboard().Light(VK_CAPITAL) &&
                            !Keyboard().Light(VK_SCROLL);
        };
        wiring.EndShowThen(end);
        wiring.EndShowThen(end);
    });

    Click();

    EXPECT_EQ(ends, 2);
    EXPECT_EQ(backWhenEnded, true);
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(Keyboard().Pauses().size(), 8U) << "no pause after the end was asked for";
}

// A nested show that fails ends the application: the outer show then stops before it reads a
// light, the error is reported once, and clicks play nothing until the event loop has ended.
TEST_F(ShowWiringTest, AFailingNestedShowEndsTheApplicationAndLaterClicksPlayNothing) {
    Keyboard().SetLight(VK_SCROLL, true);
    Keyboard().FailNextGet();
    queue.emplace_back([this] { Click(); });

    Click();
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(ApplicationIsEnding());
    EXPECT_EQ(Keyboard().GetCalls(), 1U) << "only the nested show's failed read";

    Click();
    EXPECT_EQ(Keyboard().GetCalls(), 1U);
    EXPECT_TRUE(Keyboard().Events().empty());
    EXPECT_TRUE(Keyboard().Light(VK_SCROLL));

    EventLoopEnded();
    Click();
    EXPECT_EQ(Keyboard().Events().size(), EventsOfOneShow) << "a new loop plays again";
}

// A keyboard whose first read asks the user, as a desktop portal does: while the question is
// open it lets the window handle what comes (here: `WhileAsked`), and then answers as told. A
// withdrawn question fails the read.
class AskingKeyboard final : public test::ForwardingKeyboard<SimulatedKeyboard> {
public:
    using ForwardingKeyboard::ForwardingKeyboard;

    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) override {
        if (!asked_) {
            asked_ = true;
            if (WhileAsked) {
                WhileAsked();
            }
            if (withdrawn_ > 0 && !AnsweredAnyway) {
                return 0;
            }
        }
        return ForwardingKeyboard::GetKeyboardState(KeyState);
    }
    void WithdrawQuestion() override { ++withdrawn_; }

    std::function<void()> WhileAsked;
    bool AnsweredAnyway = false; // the user said yes just as the window was closed
    [[nodiscard]] int Withdrawn() const { return withdrawn_; }

private:
    bool asked_ = false;
    int withdrawn_ = 0;
};

// A close while the desktop's question is open: the question is withdrawn, no light changes, no
// error is reported (even where the withdrawn read fails), and the window closes at once after.
// A close once the lights are noted is held until the show is over, as before.
TEST_F(ShowWiringTest, ACloseWhileTheFirstReadAsksWithdrawsItAndEndsTheShowUntouched) {
    for (const bool answeredAnyway : {false, true}) {
        SCOPED_TRACE(answeredAnyway ? "the answer came anyway" : "the read failed");
        auto asking = std::make_shared<AskingKeyboard>(SharedKeyboard());
        const auto previous = InstallKeyboardBackend(asking);
        ShowWiring window{{
            .ProcessPendingEvents = [] {},
            .Pause = [](std::uint32_t Milliseconds) { Sleep(Milliseconds); },
            .InterruptPause = {},
            .RepeatClick = [] {},
            .Close = [this] { eventsAtCloses.push_back(Keyboard().Events().size()); },
        }};
        std::optional<bool> mayClose;
        asking->AnsweredAnyway = answeredAnyway;
        asking->WhileAsked = [&] { mayClose = window.MayCloseNow(); };
        Keyboard().SetLight(VK_CAPITAL, true);
        const std::size_t closesBefore = eventsAtCloses.size();

        RunReportingErrors([&] { window.Click(); },
                           [this](const std::exception_ptr&) { ++reports; });

        EXPECT_EQ(mayClose, false) << "the close waits until the read has returned";
        EXPECT_EQ(asking->Withdrawn(), 1);
        EXPECT_EQ(reports, 0) << "the user who left is told nothing";
        EXPECT_FALSE(ApplicationIsEnding());
        EXPECT_EQ(eventsAtCloses.size(), closesBefore + 1);
        EXPECT_EQ(eventsAtCloses.back(), 0U) << "closed without a key pressed";
        EXPECT_TRUE(Keyboard().Events().empty());
        EXPECT_TRUE(Keyboard().Pauses().empty());
        EXPECT_TRUE(Keyboard().Light(VK_CAPITAL));
        InstallKeyboardBackend(previous);
    }

    // Once the lights are noted, a close is held for after the whole show; nothing is
    // withdrawn.
    auto asking = std::make_shared<AskingKeyboard>(SharedKeyboard());
    const auto previous = InstallKeyboardBackend(asking);
    std::optional<bool> mayClose;
    DuringPause(3, [&] { mayClose = wiring.MayCloseNow(); });
    Click();
    EXPECT_EQ(mayClose, false);
    EXPECT_EQ(asking->Withdrawn(), 0);
    EXPECT_EQ(eventsAtCloses.back(), EventsOfOneShow);
    InstallKeyboardBackend(previous);
}

// Told to end while the first read asks: what it waits for is withdrawn and the end runs once
// the read has returned, with nothing pressed and nothing reported.
TEST_F(ShowWiringTest, AnEndWhileTheFirstReadAsksWithdrawsItAndRunsWithoutAShow) {
    auto asking = std::make_shared<AskingKeyboard>(SharedKeyboard());
    const auto previous = InstallKeyboardBackend(asking);
    int ends = 0;
    asking->WhileAsked = [&] { wiring.EndShowThen([&] { ++ends; }); };
    Click();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(asking->Withdrawn(), 1);
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(Keyboard().Events().empty());
    EXPECT_TRUE(Keyboard().Pauses().empty());
    InstallKeyboardBackend(previous);
}

// What a handler raises reaches the report once, as the exception it was; the stop after an
// error report reaches no report at all.
TEST(RunReportingErrorsTest, ReportsWhatEscapesAHandlerButNotTheStopAfterAnError) {
    std::vector<std::string> reported;
    const auto report = [&](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            reported.emplace_back(caught.what());
        }
    };
    RunReportingErrors([] { throw std::runtime_error("escaped"); }, report);
    RunReportingErrors([] { throw ApplicationEnding{}; }, report);
    bool ran = false;
    RunReportingErrors([&] { ran = true; }, report);

    EXPECT_EQ(reported, std::vector<std::string>{"escaped"});
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace glowdance
