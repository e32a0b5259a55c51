// SPDX-License-Identifier: MIT
// What the window does while a show pauses: it keeps answering the desktop, holds a close and
// any click for after the show, and can be asked to end, putting the lights back first.
#include "window/qt/answering_pause.h"
#include "window/qt/main_window.h"
#include "window/qt/termination_signals.h"

#include "forwarding_keyboard.h"
#include "keyboard/keyboard_platform.h"
#include "tests/support/simulated_keyboard_fixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <vector>

namespace glowdance {
namespace {

class ShowOnDesktopTest : public test::SimulatedKeyboardTest {
protected:
    // The simulated keyboard's clock: a show's pauses take no real time.
    ShowOnDesktopTest() {
        window.SetShowPause([](std::uint32_t Milliseconds) { Sleep(Milliseconds); });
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

    bool LightsAre(bool num, bool caps, bool scroll) {
        return Keyboard().Light(VK_NUMLOCK) == num && Keyboard().Light(VK_CAPITAL) == caps &&
               Keyboard().Light(VK_SCROLL) == scroll;
    }

    frmKeys window;
};

// Closed during a show, the window stays until the show has ended; then it closes and the
// application ends with status 0, as after a close while idle.
TEST_F(ShowOnDesktopTest, ACloseDuringAShowIsCarriedOutWhenTheShowHasEnded) {
    Keyboard().SetLight(VK_NUMLOCK, true);
    window.show();
    std::optional<bool> visibleAfterClose;
    Keyboard().OnPause([&](SimulatedKeyboard&, std::size_t pause) {
        if (pause == 5) {
            EXPECT_FALSE(window.close()) << "the close is held";
        } else if (pause == 20) {
            visibleAfterClose = window.isVisible();
        }
    });
    QTimer::singleShot(0, &window, [&] { QTest::mouseClick(window.cmdKeyLights, Qt::LeftButton); });

    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(visibleAfterClose, true);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(Keyboard().Events().size(), 148U);
    EXPECT_EQ(Keyboard().Pauses().size(), 32U);
    EXPECT_TRUE(LightsAre(true, false, false));
}

// Asked to end in any pause, the show puts every light back at once; only then does the end
// run, once, and the show plays no further step.
TEST_F(ShowOnDesktopTest, AnEndAskedForDuringAPauseRunsOnceTheLightsAreBack) {
    for (const std::size_t pause : {0U, 7U, 19U, 31U}) {
        SCOPED_TRACE(pause);
        Keyboard().SetLight(VK_CAPITAL, true);
        Keyboard().SetLight(VK_SCROLL, true);
        const std::size_t pausesBefore = Keyboard().Pauses().size();
        int ends = 0;
        std::optional<bool> backWhenEnded;
        DuringPause(pausesBefore + pause, [&] {
            const auto end = [&] {
                ++ends;
                backWhenEnded = LightsAre(false, true, true);
            };
            window.EndShowThen(end);
            window.EndShowThen(end); // a second signal changes nothing
            EXPECT_EQ(ends, 0) << "not while the lights are still in the show";
        });
        QTest::mouseClick(window.cmdKeyLights, Qt::LeftButton);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(backWhenEnded, true);
        EXPECT_EQ(Keyboard().Pauses().size() - pausesBefore, pause + 1);
    }
}

// A keyboard whose key events may wait for the desktop and meanwhile let the window handle
// its events, as the Wayland backend does: `during` runs inside the given event.
class WaitingKeyboard final : public test::ForwardingKeyboard<> {
public:
    WaitingKeyboard(std::shared_ptr<KeyboardBackend> keyboard, std::size_t event,
                    std::function<void()> during)
        : ForwardingKeyboard(std::move(keyboard)), event_(event), during_(std::move(during)) {}
    void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode, std::uint32_t Flags,
                     std::uint32_t ExtraInfo) override {
        ForwardingKeyboard::keybd_event(VirtualKey, ScanCode, Flags, ExtraInfo);
        if (++events_ == event_) {
            during_();
        }
    }
    [[nodiscard]] std::string Name() const override { return "waiting"; }

private:
    std::size_t event_;
    std::function<void()> during_;
    std::size_t events_ = 0;
};

// Asked to end while a step's key event waits, the show finishes that step, puts the lights back
// without another pause, and only then does the end run.
TEST_F(ShowOnDesktopTest, AnEndAskedForWhileAKeyEventWaitsRunsOnceTheLightsAreBack) {
    Keyboard().SetLight(VK_NUMLOCK, true);
    std::optional<bool> backWhenEnded;
    // The 5th event is the press of Caps Lock in the show's first step.
    auto previous =
        InstallKeyboardBackend(std::make_shared<WaitingKeyboard>(SharedKeyboard(), 5, [&] {
            window.EndShowThen([&] { backWhenEnded = LightsAre(true, false, false); });
        }));
    QTest::mouseClick(window.cmdKeyLights, Qt::LeftButton);
    InstallKeyboardBackend(previous);

    EXPECT_EQ(backWhenEnded, true);
    EXPECT_EQ(Keyboard().Pauses().size(), 1U) << "no pause after the end was asked for";
    // The dark start (Num), the first step (all three), then Caps and Scroll put back.
    EXPECT_EQ(Keyboard().Events().size(), 2U + 6U + 4U);
}

// With no show playing, the end runs at once: while idle, and while a show has only begun and
// handles the events that were queued before it (it has not touched a light yet).
TEST_F(ShowOnDesktopTest, AnEndAskedForWhileNoShowPlaysRunsAtOnce) {
    int ends = 0;
    window.EndShowThen([&] { ++ends; });
    EXPECT_EQ(ends, 1);

    std::optional<std::size_t> readsWhenEnded;
    QTimer::singleShot(
        0, &window, [&] { window.EndShowThen([&] { readsWhenEnded = Keyboard().GetCalls(); }); });
    QTest::mouseClick(window.cmdKeyLights, Qt::LeftButton);
    EXPECT_EQ(readsWhenEnded, 0U);
}

// A click that reaches the push button while a show pauses, other than through the input
// queue (as an accessibility action does), starts its show only after this one has ended.
TEST_F(ShowOnDesktopTest, AClickDuringAPauseIsHeldForAfterTheShow) {
    std::optional<std::size_t> eventsAtTheEnd;
    DuringPause(3, [&] { window.cmdKeyLights->click(); });
    QTest::mouseClick(window.cmdKeyLights, Qt::LeftButton);
    eventsAtTheEnd = Keyboard().Events().size();
    Keyboard().OnPause(nullptr);

    EXPECT_EQ(eventsAtTheEnd, 148U) << "no show nested inside a pause";
    QDeadlineTimer deadline(30000);
    while (Keyboard().Events().size() < 296 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(Keyboard().Events().size(), 296U) << "the held click's whole show";
    EXPECT_EQ(Keyboard().Pauses().size(), 64U);
}

// With the window's own pause, in real time: an end asked for from an event handled in the
// first pause cuts that pause short, so a timer due later in it never fires during the show.
TEST_F(ShowOnDesktopTest, AnEndCutsTheWindowsOwnPauseShort) {
    frmKeys realTime;
    Keyboard().SetLight(VK_NUMLOCK, true);
    std::optional<bool> laterTimerFiredWhenEnded;
    bool laterTimerFired = false;
    QTimer::singleShot(0, &realTime, [&] {
        // Both are due in the show's first pause, which the click below starts at once.
        QTimer::singleShot(50, &realTime, [&] {
            realTime.EndShowThen([&] { laterTimerFiredWhenEnded = laterTimerFired; });
        });
        QTimer::singleShot(150, &realTime, [&] { laterTimerFired = true; });
        QTest::mouseClick(realTime.cmdKeyLights, Qt::LeftButton);
        QCoreApplication::exit(0);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(laterTimerFiredWhenEnded, false);
    EXPECT_TRUE(LightsAre(true, false, false));
    EXPECT_EQ(Keyboard().Events().size(), 4U) << "the dark start, then the light put back";
}

// The pause itself, in real time: timers and posted events are handled while it waits, and it
// keeps its length even when the application is told to quit meanwhile.
TEST(AnsweringPauseTest, HandlesOtherEventsAndKeepsItsLengthThroughAQuit) {
    AnsweringPause pause;
    bool timerFired = false;
    bool waitingInTimer = false;
    qint64 elapsed = 0;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(20, [&] {
            timerFired = true;
            waitingInTimer = pause.Waiting();
            QCoreApplication::exit(0);
        });
        QElapsedTimer clock;
        clock.start();
        pause.Wait(200);
        elapsed = clock.elapsed();
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(waitingInTimer);
    EXPECT_FALSE(pause.Waiting());
    EXPECT_GE(elapsed, 200) << "a quit does not cut the pause short";
}

TEST(AnsweringPauseTest, AnInterruptMakesItReturnBeforeItsTime) {
    AnsweringPause pause;
    QTimer::singleShot(0, [&] { pause.Interrupt(); });
    const QDeadlineTimer deadline(60000);
    pause.Wait(60000);
    EXPECT_FALSE(deadline.hasExpired());
    EXPECT_FALSE(pause.Waiting());
}

void (*HandlerOf(int signal))(int) {
    struct sigaction current{};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

// Each signal caught reaches the event loop as its number; one ignored when the program started
// stays ignored; and the default dispositions come back when the catcher goes.
TEST(TerminationSignalsTest, CaughtSignalsReachTheEventLoopAndIgnoredOnesStayIgnored) {
    const auto previousHangup = std::signal(SIGHUP, SIG_IGN);
    std::vector<int> received;
    {
        TerminationSignals catcher;
        QObject::connect(&catcher, &TerminationSignals::Received,
                         [&](int signal) { received.push_back(signal); });
        EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
        EXPECT_NE(HandlerOf(SIGTERM), SIG_DFL);
        EXPECT_NE(HandlerOf(SIGINT), SIG_DFL);

        std::raise(SIGTERM);
        std::raise(SIGINT);
        std::raise(SIGHUP);
        const QDeadlineTimer deadline(30000);
        while (received.size() < 2 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
    }
    EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
    EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    std::signal(SIGHUP, previousHangup);
}

} // namespace
} // namespace glowdance
