// SPDX-License-Identifier: MIT
// The portal session against a fake portal on a private bus: what is asked, in which order,
// what a refusal or a vanished portal does, and what is kept between runs.
#include "keyboard/wayland/remote_desktop_portal.h"

#include "fake_portal.h"
#include "keyboard/wayland/portal_restore_token.h"
#include "private_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace glowdance {
namespace {

using test::FakePortal;
using Keycode = FakePortal::Keycode;
namespace fs = std::filesystem;

// The fixture gives each test its own bus and state folder; the test puts a scripted FakePortal on
// that bus and drives a RemoteDesktopPortal client against it. The script decides what the fake
// answers, and the client's results and reasons are compared with what the fake recorded in
// Seen(). Some effects reach the other side with a delay, so several checks wait through WaitFor
// or up to a deadline before they compare. The three calls listed here are the whole exchange of a
// granted start; a start that fails on the way records them only up to the call that was refused.
const std::vector<std::string> FullRequest{"CreateSession", "SelectDevices", "Start"};

class PortalTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs, so it has
    // to cope with a state_ that was never set.
    void SetUp() override {
        ASSERT_FALSE(bus_.Address().empty()) << "the private bus did not start";
        std::string pattern = (fs::temp_directory_path() / "glowdance-state-XXXXXX").string();
        // mkdtemp writes the real name over the six X's in place, so the string must be writable
        // and names a folder only after the call. state_ takes it after that, which keeps TearDown
        // from removing a path that was never made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        state_ = pattern;
    }
    void TearDown() override { fs::remove_all(state_); }

    // The reference returned is good only until the next StartFake, which destroys the fake it
    // refers to.
    FakePortal& StartFake(FakePortal::Script Plan) {
        fake_.reset(); // the one before gives up the portal's name first
        fake_ = std::make_unique<FakePortal>(bus_.Address(), std::move(Plan));
        // This has to be an EXPECT: a fatal assertion returns without a value, which a function
        // that returns a reference cannot do.
        EXPECT_TRUE(fake_->Ready());
        return *fake_;
    }

    // Every client gets the same bus and token file, so a second Client() in one test stands for
    // the next run of the program. The last two settings, the callback that names the window and
    // the program's id, stay empty.
    std::unique_ptr<RemoteDesktopPortal> Client(std::function<void()> WhileWaiting = {}) {
        return std::make_unique<RemoteDesktopPortal>(RemoteDesktopPortal::Settings{
            bus_.Address(), TokenFile(), std::move(WhileWaiting), {}, {}});
    }

    // SetUp makes only state_, not the folder inside it, so whatever is found at this path was
    // written during the test.
    [[nodiscard]] fs::path TokenFile() const {
        return state_ / "glowdance" / "remote-desktop-token";
    }

    // Members are destroyed in reverse order, so the fake goes while its bus is still there. Keep
    // bus_ ahead of fake_.
    test::PrivateBus bus_;
    std::unique_ptr<FakePortal> fake_;
    fs::path state_;
};

TEST_F(PortalTest, AGrantedSessionPressesTheKeysInOrderAndIsAskedForOnce) {
    FakePortal& fake = StartFake({});
    auto portal = Client();
    ASSERT_TRUE(portal->EnsureStarted()) << portal->Failure();
    EXPECT_EQ(fake.Seen().Calls, FullRequest);
    // The types are a bit mask in which 1 is the keyboard and 2 the pointer, so exactly 1 means
    // that nothing else was asked for.
    EXPECT_EQ(fake.Seen().Types, 1u) << "the keyboard alone";
    EXPECT_EQ(fake.Seen().PersistMode, std::nullopt) << "version 1 knows no lasting grants";

    portal->NotifyKeyboardKeycode(69, true);
    portal->NotifyKeyboardKeycode(69, false);
    // A start between two keys must find the session running; had it asked again, the list of
    // calls below would hold six names instead of three.
    EXPECT_TRUE(portal->EnsureStarted());
    portal->NotifyKeyboardKeycode(58, true);
    portal->NotifyKeyboardKeycode(58, false);
    const std::vector<Keycode> expected{{69, 1}, {69, 0}, {58, 1}, {58, 0}};
    // Wait for the count first, then compare the whole list: a key out of order or one too many at
    // that point fails the comparison.
    EXPECT_TRUE(fake.WaitFor([&](const auto& seen) { return seen.Keycodes.size() >= 4; }));
    EXPECT_EQ(fake.Seen().Keycodes, expected);
    EXPECT_EQ(fake.Seen().Calls, FullRequest) << "the session is kept, not asked for again";
    EXPECT_FALSE(fs::exists(TokenFile()));

    // Destroying the client is what closes the session here; nothing else in the test does.
    portal.reset();
    EXPECT_TRUE(fake.WaitFor([](const auto& seen) { return seen.SessionClosed; }));
}

// One way for a start to fail: the script that brings it about, the calls the fake should have
// recorded by then, and the exact reason the client should give.
struct Refusal {
    const char* What;
    FakePortal::Script Plan;
    std::vector<std::string> Calls;
    std::string Told; // what the reason says the portal answered
};

TEST_F(PortalTest, ARefusalIsFinalAndPressesNothing) {
    // Each script starts from the defaults, which grant a session, and changes one answer, so a
    // row fails for that one reason.
    const auto plan = [](auto Change) {
        FakePortal::Script script;
        Change(script);
        return script;
    };
    // Response 1 is told as the user's cancelling and 2 as the desktop's ending it. In the rows on
    // devices, 2 is a mask without the keyboard bit: offered that way, not even CreateSession is
    // called; started that way, all three calls have been made.
    const std::vector<Refusal> refusals{
        {"the devices were refused",
         plan([](auto& s) { s.SelectResponse = 1; }),
         {"CreateSession", "SelectDevices"},
         "the desktop portal answered SelectDevices: the user cancelled"},
        {"the question was cancelled", plan([](auto& s) { s.StartResponse = 1; }), FullRequest,
         "the desktop portal answered Start: the user cancelled"},
        {"the session ended otherwise", plan([](auto& s) { s.StartResponse = 2; }), FullRequest,
         "the desktop portal answered Start: ended by the desktop (response 2)"},
        {"started without the keyboard", plan([](auto& s) { s.StartDevices = 2; }), FullRequest,
         "the desktop portal started the session without the keyboard"},
        {"no session made",
         plan([](auto& s) { s.CreateResponse = 2; }),
         {"CreateSession"},
         "the desktop portal answered CreateSession: ended by the desktop (response 2)"},
        {"no keyboard on offer",
         plan([](auto& s) { s.DeviceTypes = 2; }),
         {},
         "the desktop portal offers no keyboard"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.What);
        FakePortal& fake = StartFake(refusal.Plan);
        auto portal = Client();
        EXPECT_FALSE(portal->EnsureStarted());
        EXPECT_EQ(portal->Failure(), refusal.Told);
        EXPECT_EQ(portal->LastProblem(), refusal.Told);
        EXPECT_EQ(portal->Lost(), "") << "a session never started is not lost";
        // The second start must fail from memory. For the row that makes no session, the record
        // still holds one CreateSession, not two.
        EXPECT_FALSE(portal->EnsureStarted());
        portal->NotifyKeyboardKeycode(69, true);
        portal->NotifyKeyboardKeycode(69, false);
        EXPECT_EQ(fake.Seen().Calls, refusal.Calls) << "asked once, not twice";
        // The client goes before the last look at the fake, so the check for presses covers what
        // its destruction does as well.
        portal.reset();
        EXPECT_TRUE(fake.Seen().Keycodes.empty());
    }
}

// Two different failures: a bus on which nobody owns the portal's name, and an address with no bus
// behind it. Only the presence of a reason is checked, not its wording.
TEST_F(PortalTest, WithoutAPortalThereIsNoSession) {
    auto portal = Client();
    EXPECT_FALSE(portal->EnsureStarted());
    EXPECT_FALSE(portal->Failure().empty());

    auto unreachable = std::make_unique<RemoteDesktopPortal>(RemoteDesktopPortal::Settings{
        "unix:path=" + (state_ / "no-bus-here").string(), TokenFile(), {}});
    EXPECT_FALSE(unreachable->EnsureStarted());
    EXPECT_FALSE(unreachable->Failure().empty());
}

// The wait for a person's answer keeps calling back, and ends when the answer comes.
TEST_F(PortalTest, WaitingForTheAnswerKeepsCallingBack) {
    FakePortal::Script script;
    // With HoldStart the fake leaves Start unanswered until Answer() is called, as if a person
    // were still reading the question.
    script.HoldStart = true;
    FakePortal& fake = StartFake(script);
    int calls = 0;
    auto portal = Client([&] {
        // The answer comes from inside the wait, at the fifth call back and only then. A client
        // that stopped calling back earlier would never get it.
        if (++calls == 5) {
            fake.Answer();
        }
    });
    ASSERT_TRUE(portal->EnsureStarted()) << portal->Failure();
    EXPECT_GE(calls, 5);
}

// Start is held and never answered, so EnsureStarted can return only by noticing that the portal
// is gone.
TEST_F(PortalTest, APortalThatGoesAwayWhileAskingEndsTheWait) {
    FakePortal::Script script;
    script.HoldStart = true;
    FakePortal& fake = StartFake(script);
    bool vanished = false;
    auto portal = Client([&] {
        // exchange returns the old value, so the first call back sees false and makes the portal
        // vanish, and later ones do nothing.
        if (!std::exchange(vanished, true)) {
            fake.Vanish();
        }
    });
    EXPECT_FALSE(portal->EnsureStarted());
    EXPECT_FALSE(portal->Failure().empty());
}

// A session that was started and then lost, however that was noticed: it is told, presses go
// nowhere from then on, and the next start asks for a new session, which serves.
TEST_F(PortalTest, ALostSessionIsToldPressesNothingAndTheNextStartAsksAnew) {
    // One way to lose a running session. Cause gets both sides, since the loss may start at the
    // portal or in the client.
    struct Loss {
        const char* What;
        FakePortal::Script Plan;
        std::function<void(FakePortal&, RemoteDesktopPortal&)> Cause;
        std::string Told;
        bool ClosedByUs; // the program closes the session, the portal still being there
        bool NewPortal;  // the next session comes from a portal started anew
    };
    FakePortal::Script failingPresses;
    failingPresses.FailPresses = true;
    // A new portal is needed where the old one cannot serve again: one has left the bus, the other
    // would answer the next press with an error too. In the other rows the same fake grants the
    // second session.
    const std::vector<Loss> losses{
        {"closed by the portal",
         {},
         [](FakePortal& fake, RemoteDesktopPortal&) { fake.CloseSession(); },
         "the desktop portal closed the keyboard session",
         false,
         false},
        {"the portal left the bus",
         {},
         [](FakePortal& fake, RemoteDesktopPortal&) { fake.Vanish(); },
         "the desktop portal left the session bus",
         false,
         true},
        {"a press answered with an error", failingPresses,
         [](FakePortal&, RemoteDesktopPortal& portal) { portal.NotifyKeyboardKeycode(58, true); },
         "the desktop portal answered a key press with an error: the session no longer serves",
         true, true},
        {"given up by the program",
         {},
         [](FakePortal&, RemoteDesktopPortal& portal) {
             portal.Abandon("the presses went nowhere");
         },
         "the presses went nowhere",
         true,
         false},
    };
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.What);
        // A pointer, because the fake may be replaced further down.
        FakePortal* fake = &StartFake(loss.Plan);
        auto portal = Client();
        ASSERT_TRUE(portal->EnsureStarted()) << portal->Failure();
        ASSERT_TRUE(portal->Started());
        EXPECT_EQ(portal->Lost(), "");
        loss.Cause(*fake, *portal);
        // A signal arrives on its own schedule; every look after it tells the loss.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The deadline only bounds the wait. A loss that is never told ends the loop with an empty
        // text, and the comparison below fails.
        while (portal->Lost().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(portal->Lost(), loss.Told);
        EXPECT_EQ(portal->LastProblem(), loss.Told);
        EXPECT_FALSE(portal->Started());
        // Counted after the loss and not taken as zero, because one of the causes presses a key
        // itself.
        const std::size_t pressed = fake->Seen().Keycodes.size();
        portal->NotifyKeyboardKeycode(69, true);
        portal->NotifyKeyboardKeycode(69, false);
        EXPECT_EQ(fake->Seen().Keycodes.size(), pressed) << "a lost session presses nothing";
        // The fake's SessionClosed tells of a close that came from the client, so it stays false
        // when the portal ended the session itself.
        EXPECT_EQ(fake->Seen().SessionClosed, loss.ClosedByUs);
        EXPECT_EQ(fake->Seen().Calls, FullRequest) << "nothing is asked until the next start";

        if (loss.NewPortal) {
            fake = &StartFake({});
        }
        // The same fake already holds three calls and must reach six; a new one starts at none and
        // must reach three.
        const std::size_t before = fake->Seen().Calls.size();
        ASSERT_TRUE(portal->EnsureStarted()) << portal->Failure();
        EXPECT_EQ(portal->Lost(), "");
        EXPECT_EQ(fake->Seen().Calls.size(), before + FullRequest.size()) << "asked anew";
        portal->NotifyKeyboardKeycode(58, true);
        portal->NotifyKeyboardKeycode(58, false);
        const std::vector<Keycode> served{{58, 1}, {58, 0}};
        // The size is tested first, since end() - 2 is valid only with two entries or more.
        EXPECT_TRUE(fake->WaitFor([&](const auto& seen) {
            return seen.Keycodes.size() >= pressed + 2 &&
                   std::equal(served.begin(), served.end(), seen.Keycodes.end() - 2);
        }));
    }
}

// The user closed the program's window while the desktop's question was open: the question is
// taken back, then the session, and nothing is pressed or asked again.
TEST_F(PortalTest, AWithdrawnQuestionIsClosedThenItsSessionAndNeverAskedAgain) {
    FakePortal::Script script;
    script.HoldStart = true;
    FakePortal& fake = StartFake(script);
    // The callback needs the client that it is itself passed to, so it goes through a pointer that
    // is set after construction and before EnsureStarted first calls back.
    RemoteDesktopPortal* client = nullptr;
    int calls = 0;
    auto portal = Client([&] {
        if (++calls == 3) {
            client->Withdraw();
        }
    });
    client = portal.get();
    EXPECT_FALSE(portal->EnsureStarted());
    EXPECT_EQ(portal->Failure(), "the question was withdrawn");
    EXPECT_EQ(fake.Seen().Calls, FullRequest);
    // The question is taken back before the session, so once the session's close is seen, both are
    // in the record copied below.
    ASSERT_TRUE(fake.WaitFor([](const auto& seen) { return seen.SessionClosed; }));
    const FakePortal::Record seen = fake.Seen();
    ASSERT_EQ(seen.ClosedRequests.size(), 1u) << "the question, taken back";
    // Portal request objects have /request/ in their path, which tells the closed question from a
    // closed session.
    EXPECT_NE(seen.ClosedRequests[0].find("/request/"), std::string::npos);
    EXPECT_EQ(seen.ClosedSessions.size(), 1u);

    fake.Answer(); // an answer that comes anyway is for nobody
    // Unlike a lost session, a withdrawn one is not started anew: this call fails without another
    // request.
    EXPECT_FALSE(portal->EnsureStarted());
    portal->NotifyKeyboardKeycode(58, true);
    EXPECT_EQ(fake.Seen().Calls, FullRequest) << "never asked again";
    EXPECT_TRUE(fake.Seen().Keycodes.empty());
}

// The question names the program's window and, where the portal has the host registry, the
// program; a portal without the registry, or one whose registry refuses the id (it finds no
// desktop entry of it), serves all the same.
TEST_F(PortalTest, TheQuestionBelongsToTheWindowAndTheRegistryIsToldTheProgramFirst) {
    // Refuses matters only where Registry is true.
    struct Case {
        const char* What;
        bool Registry;
        bool Refuses;
    };
    for (const Case& c : {Case{"with the host registry", true, false},
                          Case{"with a registry that refuses the id", true, true},
                          Case{"without the registry", false, false}}) {
        SCOPED_TRACE(c.What);
        const bool registry = c.Registry;
        FakePortal::Script script;
        script.HasRegistry = registry;
        script.RegistryRefuses = c.Refuses;
        FakePortal& fake = StartFake(script);
        int asked = 0;
        RemoteDesktopPortal portal(
            RemoteDesktopPortal::Settings{bus_.Address(),
                                          TokenFile(),
                                          {},
                                          [&] {
                                              ++asked;
                                              return std::string("wayland:handle-of-the-window");
                                          },
                                          "org.example.Glowdance"});
        ASSERT_TRUE(portal.EnsureStarted()) << portal.Failure();
        EXPECT_EQ(asked, 1) << "the window is named when the question is put";
        const FakePortal::Record seen = fake.Seen();
        EXPECT_EQ(seen.ParentWindow, "wayland:handle-of-the-window");
        if (registry) {
            // The id is recorded even when the registry refuses it, so both cases with a registry
            // expect it here.
            EXPECT_EQ(seen.RegisteredAppIds, std::vector<std::string>{"org.example.Glowdance"});
            EXPECT_EQ(seen.CallsBeforeRegister, 0u);
            EXPECT_EQ(seen.ReadsBeforeRegister, 0u) << "before anything else is asked";
        } else {
            EXPECT_TRUE(seen.RegisteredAppIds.empty());
        }
    }
    // Without a window to name, the question stands on its own.
    FakePortal& fake = StartFake({});
    // The temporary client is gone after this statement, but the fake's record of the question
    // stays.
    ASSERT_TRUE(Client()->EnsureStarted());
    EXPECT_EQ(fake.Seen().ParentWindow, "");
}

// What can be told without a question: the probe makes a session and closes it at once, and
// a portal that refuses a session before asking anyone is found out.
TEST_F(PortalTest, TheProbeAsksNoQuestionAndFindsAPortalThatMakesNoSession) {
    FakePortal& fake = StartFake({});
    EXPECT_EQ(Client()->Probe(), "");
    EXPECT_EQ(fake.Seen().Calls, std::vector<std::string>{"CreateSession"});
    // There is no WaitFor here: the close must have reached the fake by the time the probe's
    // statement is done.
    EXPECT_TRUE(fake.Seen().SessionClosed) << "the session made to try is closed at once";

    FakePortal::Script refusing;
    refusing.CreateResponse = 2;
    FakePortal& refuser = StartFake(refusing);
    EXPECT_EQ(Client()->Probe(),
              "the desktop portal answered CreateSession: ended by the desktop (response 2)");
    EXPECT_EQ(refuser.Seen().Calls, std::vector<std::string>{"CreateSession"});
}

// From version 2 on the client asks for a lasting grant. RestoreToken in the script is what the
// fake hands out, while RestoreToken in the record is what the client sent.
TEST_F(PortalTest, WhereThePortalRemembersGrantsOnlyItsTokenIsKept) {
    FakePortal::Script script;
    script.Version = 2;
    script.RestoreToken = "first-token";
    FakePortal& fake = StartFake(script);

    ASSERT_TRUE(Client()->EnsureStarted());
    EXPECT_EQ(fake.Seen().PersistMode, 2u) << "until the user revokes it";
    // No token file exists on the first run, so none may be sent.
    EXPECT_EQ(fake.Seen().RestoreToken, std::nullopt);
    EXPECT_EQ(LoadRestoreToken(TokenFile()), "first-token");
    EXPECT_EQ(
        std::distance(fs::recursive_directory_iterator(state_), fs::recursive_directory_iterator()),
        2)
        << "one folder and the token, nothing else";

    // The next run hands the token back, and keeps the new one it gets for it.
    fake.SetRestoreToken("second-token");
    ASSERT_TRUE(Client()->EnsureStarted());
    EXPECT_EQ(fake.Seen().RestoreToken, "first-token");
    EXPECT_EQ(LoadRestoreToken(TokenFile()), "second-token");
}

TEST_F(PortalTest, ARefusedStartLeavesNoToken) {
    FakePortal::Script script;
    script.Version = 2;
    script.StartResponse = 1;
    StartFake(script);
    // This puts a token in place as an earlier granted run would have left it.
    ASSERT_TRUE(SaveRestoreToken(TokenFile(), "used-token"));
    EXPECT_FALSE(Client()->EnsureStarted());
    // The token was sent before Start was refused. The refusal brings no new one, so the old file
    // must go rather than be tried again.
    EXPECT_EQ(fake_->Seen().RestoreToken, "used-token");
    EXPECT_FALSE(fs::exists(TokenFile())) << "a token is good for one start only";
}

} // namespace
} // namespace glowdance
