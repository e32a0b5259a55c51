// SPDX-License-Identifier: MIT
// The Wayland backend's own ways of failing and waiting, on a KWin of the test's own: a portal
// that refuses, lacks the keyboard or is not there fails every read and presses nothing; the
// question is asked at the first read only, and waiting for its answer keeps calling back.
#include "keyboard/keyboard_chooser.h"
#include "keyboard/keyboard_io.h"
#include "keyboard/keyboard_platform.h"
#include "keyboard/wayland/wayland_keyboard.h"
#include "tests/keyboard/wayland/kwin_desktop.h"
#include "window/frontend_texts.h"
#include "window/lock_light_show.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace glowdance {
namespace {

using test::FakePortal;
using Table = std::array<std::uint8_t, 256>;
using Lights = std::array<bool, 3>;

const std::vector<std::string> FullRequest{"CreateSession", "SelectDevices", "Start"};
// What telling the reason before the first read asks of a portal that offers a keyboard: a
// session made and closed again, no question.
const std::vector<std::string> Probe{"CreateSession"};

std::vector<std::string> Joined(std::vector<std::string> First,
                                const std::vector<std::string>& Second) {
    First.insert(First.end(), Second.begin(), Second.end());
    return First;
}

using test::Eventually;

void Tap(KeyboardBackend& Backend, std::uint8_t Key) {
    Backend.keybd_event(Key, 0, 0, 0);
    Backend.keybd_event(Key, 0, KEYEVENTF_KEYUP, 0);
}

// Starts the portal of the case, if any, and turns Num Lock on from outside, so that a wrong
// toggle would show.
void StartWithNumLockOn(test::KWinDesktop& Desktop,
                        const std::optional<FakePortal::Script>& Portal) {
    if (Portal) {
        Desktop.StartPortal(*Portal);
    }
    Desktop.Outside().Key(69, true);
    Desktop.Outside().Key(69, false);
    ASSERT_TRUE(Desktop.WaitForLights({true, false, false}));
}

class WaylandKeyboard : public testing::Test {
protected:
    // A desktop whose portal grants at once, and a backend whose first read it has served.
    void StartServed() {
        desktop_.emplace();
        portal_ = &desktop_->StartPortal();
        backend_ = CreateWaylandKeyboardBackend(desktop_->Session());
        ASSERT_NE(backend_, nullptr);
        ASSERT_NE(backend_->GetKeyboardState(table_), 0) << backend_->LastProblem();
    }

    std::optional<test::KWinDesktop> desktop_;
    FakePortal* portal_ = nullptr;
    std::unique_ptr<KeyboardBackend> backend_; // goes before its display
    Table table_{};
};

TEST_F(WaylandKeyboard, WithoutAPortalKeyboardEveryReadFailsAndNothingIsPressed) {
    struct Case {
        const char* Name;
        std::optional<FakePortal::Script> Portal; // none: no portal on the bus at all
        bool ToldBeforeAsking;                    // whether the reason shows without a question
        std::string Reason;
    };
    FakePortal::Script refused;
    refused.StartResponse = 1;
    FakePortal::Script notGranted;
    notGranted.SelectResponse = 2;
    FakePortal::Script pointerOnly;
    pointerOnly.DeviceTypes = 2;
    FakePortal::Script noSession;
    noSession.CreateResponse = 2;
    const std::vector<Case> cases{
        {"no portal", std::nullopt, true, "the desktop portal offers no remote desktop"},
        {"pointer only", pointerOnly, true, "the desktop portal offers no keyboard"},
        {"no session made", noSession, true,
         "the desktop portal answered CreateSession: ended by the desktop (response 2)"},
        {"refused", refused, false, "the desktop portal answered Start: the user cancelled"},
        {"not granted", notGranted, false,
         "the desktop portal answered SelectDevices: ended by the desktop (response 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::KWinDesktop desktop;
        ASSERT_NO_FATAL_FAILURE(StartWithNumLockOn(desktop, c.Portal));
        const auto asked = [&] {
            return c.Portal ? desktop.Portal().Seen().Calls : std::vector<std::string>{};
        };

        std::unique_ptr<KeyboardBackend> backend = CreateWaylandKeyboardBackend(desktop.Session());
        ASSERT_NE(backend, nullptr);
        const std::string before = backend->WhyUnreachable();
        if (c.ToldBeforeAsking) {
            EXPECT_NE(before.find(c.Reason), std::string::npos) << before;
        } else {
            EXPECT_EQ(before, "") << "a refusal is known only once the user was asked";
        }
        const std::vector<std::string> probed =
            c.Portal && c.Portal->DeviceTypes & 1 ? Probe : std::vector<std::string>{};
        EXPECT_EQ(asked(), probed) << "no question before the first read";
        if (!probed.empty() && c.Portal->CreateResponse == 0) {
            EXPECT_TRUE(desktop.Portal().Seen().SessionClosed) << "the session tried is closed";
        }

        Table table{};
        EXPECT_EQ(backend->GetKeyboardState(table), 0);
        EXPECT_EQ(backend->SetKeyboardState(table), 0);
        Tap(*backend, 144);
        Tap(*backend, 20);
        EXPECT_EQ(backend->GetKeyboardState(table), 0);
        EXPECT_NE(backend->WhyUnreachable().find(c.Reason), std::string::npos)
            << backend->WhyUnreachable();
        EXPECT_NE(backend->LastProblem().find(c.Reason), std::string::npos)
            << backend->LastProblem();
        EXPECT_EQ(backend->WhyKeyEventsLost(), "") << "nothing was ever served, nothing lost";
        if (c.Portal) {
            EXPECT_TRUE(desktop.Portal().Seen().Keycodes.empty());
            const std::vector<std::string> once = asked();
            EXPECT_EQ(backend->GetKeyboardState(table), 0);
            EXPECT_EQ(asked(), once) << "asked once, not at every read";
        }
        EXPECT_EQ(desktop.Outside().Now(), (Lights{true, false, false})) << "no light moved";

        // What the show sees: its first read reports the failure, error 12345.
        auto previous = InstallKeyboardBackend(std::move(backend));
        try {
            (void)KeyboardIO().KeyPressed(144);
            ADD_FAILURE() << "the read succeeded";
        } catch (const AppError& error) {
            EXPECT_EQ(error.Number(), 12345);
            EXPECT_EQ(error.Description(), "Could not read key states!");
        }
        InstallKeyboardBackend(previous); // the backend goes before its display
    }
}

// What a person is told for each way the portal cannot serve: --version names the portal's
// access only where the portal offers a RemoteDesktop keyboard and says what it is elsewhere; the
// line beside the report of a failed show names what the portal answered or which call failed.
TEST_F(WaylandKeyboard, EachWayThePortalFailsIsNamedByVersionAndBesideTheReport) {
    struct Case {
        const char* Name;
        std::optional<FakePortal::Script> Portal; // none: no portal on the bus at all
        bool Offered;                             // --version names the portal's access
        std::string Reason; // how the reason begins, in --version's brackets and beside the report
        bool ClosedMidShow; // the desktop closes the session once the show has begun
    };
    const auto plan = [](auto Change) {
        FakePortal::Script script;
        Change(script);
        return script;
    };
    const std::vector<Case> cases{
        {"no portal", std::nullopt, false, "the desktop portal offers no remote desktop: ", false},
        {"a portal without remote desktop", plan([](auto& s) { s.HasRemoteDesktop = false; }),
         false, "the desktop portal offers no remote desktop: ", false},
        {"no keyboard on offer", plan([](auto& s) { s.DeviceTypes = 2; }), false,
         "the desktop portal offers no keyboard", false},
        {"a desktop whose portal lacks parts", plan([](auto& s) { s.CreateResponse = 2; }), false,
         "the desktop portal answered CreateSession: ended by the desktop (response 2)", false},
        {"refused", plan([](auto& s) { s.StartResponse = 1; }), true,
         "the desktop portal answered Start: the user cancelled", false},
        {"closed by the desktop", FakePortal::Script{}, true,
         "the desktop portal closed the keyboard session", true},
    };
    const std::string access = "Keyboard access: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::KWinDesktop desktop;
        ASSERT_NO_FATAL_FAILURE(StartWithNumLockOn(desktop, c.Portal));

        const std::string version = DescribeKeyboardAccess(desktop.Session());
        if (c.Offered) {
            EXPECT_TRUE(version.starts_with(access + "Wayland display ") &&
                        version.ends_with(", keys pressed through the desktop portal"))
                << version;
        } else {
            EXPECT_TRUE(version.starts_with(access + "none (" + c.Reason) && version.ends_with(")"))
                << version;
        }

        auto previous = InstallKeyboardBackend(CreateWaylandKeyboardBackend(desktop.Session()));
        KeyboardIO keyIO;
        int pauses = 0;
        LockLightShow show([&]() -> KeyboardIO& { return keyIO; }, [] {},
                           [&](std::uint32_t) {
                               if (c.ClosedMidShow && ++pauses == 3) {
                                   desktop.Portal().CloseSession();
                                   EXPECT_TRUE(Eventually([] { return KeyEventsLost(); }));
                               }
                           });
        std::exception_ptr error;
        try {
            show.Run();
        } catch (const AppError&) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << "the show did not fail";
        const std::string line = ErrorReasonLine(error, LastKeyboardProblem());
        const std::string said = "glowdance: Error 12345: Could not read key states! (";
        EXPECT_TRUE(line.starts_with(said + c.Reason) && line.ends_with(")\n")) << line;
        // A session granted anew puts the lights back; without one nothing has moved.
        EXPECT_TRUE(desktop.WaitForLights({true, false, false}));
        InstallKeyboardBackend(std::move(previous)); // the backend goes before its display
    }
}

TEST_F(WaylandKeyboard, TheFirstReadAsksOnceAndKeepsCallingBackUntilTheAnswer) {
    test::KWinDesktop desktop;
    FakePortal::Script held;
    held.HoldStart = true;
    FakePortal& portal = desktop.StartPortal(held);
    int callbacks = 0;
    std::unique_ptr<KeyboardBackend> backend = CreateWaylandKeyboardBackend(desktop.Session([&] {
        // The person answers after the window was kept answering for a while.
        if (++callbacks % 5 == 0) {
            portal.Answer();
        }
    }));
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->WhyUnreachable(), "");
    EXPECT_EQ(portal.Seen().Calls, Probe);

    Table table{};
    ASSERT_NE(backend->GetKeyboardState(table), 0) << backend->WhyUnreachable();
    EXPECT_GE(callbacks, 5) << "the wait called back until the answer came";
    EXPECT_EQ(table[144], 0);
    const std::vector<std::string> first = Joined(Probe, FullRequest);
    EXPECT_EQ(portal.Seen().Calls, first);

    // The session is kept: the next presses and reads ask nothing more.
    Tap(*backend, 144);
    ASSERT_TRUE(desktop.WaitForLights({true, false, false}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(backend->GetKeyboardState(table), 0);
    }
    EXPECT_EQ(table[144], 1);
    Tap(*backend, 144);
    ASSERT_TRUE(desktop.WaitForLights({false, false, false}));
    EXPECT_EQ(portal.Seen().Calls, first);
    const std::vector<FakePortal::Keycode> pressed{{69, 1}, {69, 0}, {69, 1}, {69, 0}};
    EXPECT_EQ(portal.Seen().Keycodes, pressed);
    EXPECT_EQ(backend->WhyKeyEventsLost(), "");

    // Revoked by the desktop: the loss is told and presses go nowhere, without a question...
    portal.CloseSession();
    ASSERT_TRUE(Eventually([&] { return !backend->WhyKeyEventsLost().empty(); }));
    EXPECT_EQ(backend->WhyKeyEventsLost(), "the desktop portal closed the keyboard session");
    EXPECT_EQ(backend->LastProblem(), "the desktop portal closed the keyboard session");
    Tap(*backend, 20);
    EXPECT_EQ(portal.Seen().Keycodes, pressed);
    EXPECT_EQ(portal.Seen().Calls, first) << "a press asks nothing";
    EXPECT_EQ(desktop.Outside().Now(), (Lights{false, false, false}));

    // ...and the next read asks for a new session, which serves.
    ASSERT_NE(backend->GetKeyboardState(table), 0) << backend->LastProblem();
    EXPECT_EQ(portal.Seen().Calls, Joined(first, FullRequest));
    EXPECT_EQ(backend->WhyKeyEventsLost(), "");
    Tap(*backend, 20);
    ASSERT_TRUE(desktop.WaitForLights({false, true, false}));
    Tap(*backend, 20);
    ASSERT_TRUE(desktop.WaitForLights({false, false, false}));
}

// A session lost between a lock key's press and its release leaves the key held in a compositor
// that does not let go of a lost device's keys (as this desktop's one input device does): the new
// session releases it first, and its press of that key is sent, as a show's end puts the lights
// back after the portal went away mid-show.
TEST_F(WaylandKeyboard, AKeyHeldWhenTheSessionIsLostIsPressedAgainThroughTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(StartServed());

    backend_->keybd_event(20, 0, 0, 0);
    ASSERT_TRUE(desktop_->WaitForLights({false, true, false}));
    portal_->CloseSession();
    ASSERT_TRUE(Eventually([&] { return !backend_->WhyKeyEventsLost().empty(); }));
    backend_->keybd_event(20, 0, KEYEVENTF_KEYUP, 0); // goes nowhere
    const std::size_t before = portal_->Seen().Keycodes.size();

    ASSERT_NE(backend_->GetKeyboardState(table_), 0) << backend_->LastProblem();
    EXPECT_EQ(table_[20] & 1, 1) << "the release changed no light";
    Tap(*backend_, 20);
    ASSERT_TRUE(desktop_->WaitForLights({false, false, false}));
    const std::vector<FakePortal::Keycode> tapped{{58, 0}, {58, 1}, {58, 0}};
    const std::vector<FakePortal::Keycode> seen = portal_->Seen().Keycodes;
    ASSERT_GE(seen.size(), before);
    EXPECT_EQ(
        std::vector<FakePortal::Keycode>(seen.begin() + static_cast<long>(before), seen.end()),
        tapped);
    EXPECT_EQ(backend_->WhyKeyEventsLost(), "");
}

// The lost session's press of a lock that was on is let go of by the next session, which turns
// the lock off; where the compositor takes that release only after the portal has answered it,
// the next session's first read still answers with the lock off, as a show's end relies on to
// put the lights back.
TEST_F(WaylandKeyboard, TheNextSessionsFirstReadWaitsForTheCompositorToLetGoOfTheLostSessionsKey) {
    desktop_.emplace();
    desktop_->Outside().Key(58, true);
    desktop_->Outside().Key(58, false);
    ASSERT_TRUE(desktop_->WaitForLights({false, true, false}));
    portal_ = &desktop_->StartPortal();
    backend_ = CreateWaylandKeyboardBackend(desktop_->Session());
    ASSERT_NE(backend_, nullptr);
    ASSERT_NE(backend_->GetKeyboardState(table_), 0) << backend_->LastProblem();
    backend_->keybd_event(20, 0, 0, 0); // Caps Lock goes off only at its release
    portal_->Vanish();
    ASSERT_TRUE(Eventually([&] { return !backend_->WhyKeyEventsLost().empty(); }));
    backend_->keybd_event(20, 0, KEYEVENTF_KEYUP, 0); // goes nowhere

    FakePortal::Script late;
    late.ForwardLate = std::chrono::milliseconds(300);
    portal_ = &desktop_->StartPortal(late);
    ASSERT_NE(backend_->GetKeyboardState(table_), 0) << backend_->LastProblem();
    EXPECT_EQ(table_[20] & 1, 0) << "the read came before the compositor had the release";
    EXPECT_TRUE(desktop_->WaitForLights({false, false, false}));
    EXPECT_EQ(portal_->Seen().Keycodes, (std::vector<FakePortal::Keycode>{{58, 0}}));
    EXPECT_EQ(backend_->WhyKeyEventsLost(), "");
}

// A compositor may take a press only after the portal has answered it: a read after lock
// presses answers with the lock state that they leave, as a show's end relies on.
TEST_F(WaylandKeyboard, AReadAfterLockPressesWaitsForTheCompositorToHaveThem) {
    desktop_.emplace();
    FakePortal::Script late;
    late.ForwardLate = std::chrono::milliseconds(300);
    portal_ = &desktop_->StartPortal(late);
    backend_ = CreateWaylandKeyboardBackend(desktop_->Session());
    ASSERT_NE(backend_, nullptr);
    ASSERT_NE(backend_->GetKeyboardState(table_), 0) << backend_->LastProblem();
    ASSERT_EQ(table_[20] & 1, 0);
    Tap(*backend_, 20);
    ASSERT_NE(backend_->GetKeyboardState(table_), 0) << backend_->LastProblem();
    EXPECT_EQ(table_[20] & 1, 1) << "the read came before the compositor had the press";
    Tap(*backend_, 144);
    Tap(*backend_, 20);
    ASSERT_NE(backend_->GetKeyboardState(table_), 0) << backend_->LastProblem();
    EXPECT_EQ(table_[144] & 1, 1);
    EXPECT_EQ(table_[20] & 1, 0);
    EXPECT_EQ(desktop_->Outside().Now(), (Lights{true, false, false}));
    EXPECT_EQ(backend_->WhyKeyEventsLost(), "");
}

// A lock that is on goes off only as its key comes back up: a read between the key's press and
// its release waits for nothing, and nothing counts as lost meanwhile.
TEST_F(WaylandKeyboard, AReadBetweenALockKeysPressAndReleaseLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartServed());
    Tap(*backend_, 20);
    ASSERT_TRUE(desktop_->WaitForLights({false, true, false}));
    backend_->keybd_event(20, 0, 0, 0);
    ASSERT_NE(backend_->GetKeyboardState(table_), 0) << backend_->LastProblem();
    EXPECT_EQ(table_[20] & 1, 1) << "Caps Lock goes off only at the release";
    backend_->keybd_event(20, 0, KEYEVENTF_KEYUP, 0);
    EXPECT_TRUE(desktop_->WaitForLights({false, false, false}));
    EXPECT_EQ(backend_->WhyKeyEventsLost(), "");
}

// The portal still answers every press, but they no longer reach the compositor (its own backend
// went away): the lock state not following tells it, within a bound, as a lost session.
TEST_F(WaylandKeyboard, LockPressesTheCompositorDoesNotFollowLoseTheSession) {
    ASSERT_NO_FATAL_FAILURE(StartServed());
    Tap(*backend_, 144);
    ASSERT_TRUE(desktop_->WaitForLights({true, false, false}));
    EXPECT_EQ(backend_->WhyKeyEventsLost(), "") << "followed presses lose nothing";
    // A key that toggles no lock is never awaited.
    Tap(*backend_, 145);
    Tap(*backend_, 65);

    portal_->StopForwarding();
    Tap(*backend_, 20);
    const std::size_t answered = portal_->Seen().Keycodes.size();
    ASSERT_TRUE(Eventually([&] { return !backend_->WhyKeyEventsLost().empty(); }))
        << "a press the compositor never showed";
    EXPECT_EQ(backend_->WhyKeyEventsLost(),
              "the compositor's lock state did not follow the lock keys pressed through the "
              "desktop portal");
    EXPECT_TRUE(portal_->WaitFor([](const auto& seen) { return seen.SessionClosed; }))
        << "the session that no longer serves is closed";
    Tap(*backend_, 144);
    EXPECT_EQ(portal_->Seen().Keycodes.size(), answered) << "nothing is pressed after the loss";
    EXPECT_EQ(desktop_->Outside().Now(), (Lights{true, false, false}));
}

// The desktop's question names the program's window: by a handle that the compositor gives out
// for the window's toplevel, and that another program can look the window up by.
TEST_F(WaylandKeyboard, TheQuestionNamesTheWindowByAHandleTheCompositorKnows) {
    ASSERT_NO_FATAL_FAILURE(StartServed());
    const std::string parent = portal_->Seen().ParentWindow.value_or("");
    ASSERT_TRUE(parent.starts_with("wayland:")) << parent;
    const std::string handle = parent.substr(8);
    EXPECT_FALSE(handle.empty());
    EXPECT_TRUE(desktop_->HandleNamesAWindow(handle));
    EXPECT_FALSE(desktop_->HandleNamesAWindow("no-such-handle")) << "the check can fail";
}

// A question withdrawn while it is open (the user closed the window meanwhile): the read that
// waited fails, the question and the session are closed, and nothing is pressed or asked again.
TEST_F(WaylandKeyboard, AWithdrawnQuestionFailsTheReadAndIsNeverAskedAgain) {
    test::KWinDesktop desktop;
    FakePortal::Script held;
    held.HoldStart = true;
    FakePortal& portal = desktop.StartPortal(held);
    KeyboardBackend* waiting = nullptr;
    int callbacks = 0;
    std::unique_ptr<KeyboardBackend> backend = CreateWaylandKeyboardBackend(desktop.Session([&] {
        if (++callbacks == 3) {
            waiting->WithdrawQuestion();
        }
    }));
    ASSERT_NE(backend, nullptr);
    waiting = backend.get();
    Table table{};
    EXPECT_EQ(backend->GetKeyboardState(table), 0);
    EXPECT_EQ(backend->LastProblem(), "the question was withdrawn");
    EXPECT_TRUE(portal.WaitFor([](const auto& seen) { return seen.SessionClosed; }));
    EXPECT_EQ(portal.Seen().ClosedRequests.size(), 1u);
    Tap(*backend, 144);
    EXPECT_EQ(backend->GetKeyboardState(table), 0);
    EXPECT_EQ(portal.Seen().Calls, FullRequest) << "asked once";
    EXPECT_TRUE(portal.Seen().Keycodes.empty());
}

} // namespace
} // namespace glowdance
