// SPDX-License-Identifier: MIT
// The key presses over EIS against an EIS server of the tests' own: each one arrives in order,
// in a frame of its own, and one round trip answered makes sure of all sent before it; a compositor
// that offers no keyboard, keeps it paused, stops answering or drops the connection is told apart;
// and the portal hands the connection out only where it has one.
#include "keyboard/wayland/eis_keyboard.h"

#include "fake_portal.h"
#include "keyboard/wayland/remote_desktop_portal.h"
#include "private_bus.h"
#include "test_eis_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace glowdance {
namespace {

using test::TestEisServer;
using Key = TestEisServer::Key;
using namespace std::chrono_literals;

// Short, so that a compositor that never answers is given up on soon; still far above the
// microseconds a local round trip takes.
constexpr auto Patience = 500ms;

// Puts an EisKeyboard at one end of a socket and a TestEisServer at the other, then compares what
// the keyboard reports with what the server's Seen() recorded. Failures are split by moment: a
// script spoils the setup before the client connects, while a server method breaks a connection
// that has already taken a key. The PortalEisTest cases put a private bus and a FakePortal in
// between, so that the socket has to come through RemoteDesktopPortal instead of straight from
// AddClient().
TestEisServer::Script Serving(bool TestEisServer::Script::* Setting, bool Value) {
    TestEisServer::Script plan;
    plan.*Setting = Value;
    return plan;
}

// An empty EisSocket makes the fake answer ConnectToEIS with an error, so passing {} is how a test
// asks for a refusal. All other script fields keep their defaults.
test::FakePortal::Script PortalOfVersion(std::uint32_t Version, std::function<int()> EisSocket) {
    test::FakePortal::Script plan;
    plan.Version = Version;
    plan.EisSocket = std::move(EisSocket);
    return plan;
}

std::unique_ptr<EisKeyboard> ConnectTo(TestEisServer& Server, std::string& Why) {
    return EisKeyboard::Connect(Server.AddClient(), Why, Patience);
}

TEST(EisKeyboard, KeysGoOutInOrderInFramesOfTheirOwnAndOneRoundTripMakesSureOfThemAll) {
    ASSERT_TRUE(EisKeyboard::Available());
    TestEisServer server;
    std::string why;
    const auto keyboard = ConnectTo(server, why);
    ASSERT_NE(keyboard, nullptr) << why;
    EXPECT_EQ(server.Seen().ClientNames, std::vector<std::string>{"Glowdance"});
    EXPECT_EQ(server.Seen().ClientsAreSenders, std::vector<bool>{true});
    const int setupRoundTrips = server.Seen().RoundTrips; // libei's own, while it connects

    const std::vector<Key> sent{{69, true, true},  {69, false, true}, {58, true, true},
                                {58, false, true}, {70, true, true},  {70, false, true}};
    for (const Key& key : sent) {
        ASSERT_TRUE(keyboard->Key(static_cast<std::uint16_t>(key.Code), key.Pressed))
            << keyboard->Lost();
    }
    // This has to be checked before Confirm(), which adds a round trip of its own. The count is
    // compared with the one taken after connecting, so the test does not depend on how many the
    // setup needs.
    EXPECT_EQ(server.Seen().RoundTrips, setupRoundTrips) << "a key waits for no round trip";
    ASSERT_TRUE(keyboard->Confirm()) << keyboard->Lost();
    // No waiting here: the round trip has made sure already.
    EXPECT_EQ(server.Seen().Keys, sent);
    EXPECT_EQ(server.Seen().RoundTrips, setupRoundTrips + 1) << "one for all the keys";
    EXPECT_EQ(server.Seen().StartedEmulating, 1);
    EXPECT_EQ(keyboard->KeysSent(), sent.size());
    // No key was sent since the last Confirm(), so this one must succeed without asking the
    // server. The total therefore stays at setup + 1 here and reaches setup + 2 only with the ping
    // below.
    ASSERT_TRUE(keyboard->Confirm());
    EXPECT_EQ(server.Seen().RoundTrips, setupRoundTrips + 1) << "nothing left to make sure of";
    ASSERT_TRUE(keyboard->Ping());
    EXPECT_EQ(server.Seen().RoundTrips, setupRoundTrips + 2)
        << "a ping is one round trip, answered";
    EXPECT_EQ(server.Seen().Keys, sent) << "and sends no key";
    EXPECT_TRUE(keyboard->StillConnected());
    EXPECT_TRUE(keyboard->Lost().empty());
}

// One way for the setup to fail: Plan shapes the server before the client connects, and Reason is
// a part of the message, not the whole of it.
struct SetupFailure {
    const char* Name;
    TestEisServer::Script Plan;
    const char* Reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const SetupFailure& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class EisSetupFailure : public ::testing::TestWithParam<SetupFailure> {};

TEST_P(EisSetupFailure, GivesNoKeyboardAndSaysWhy) {
    TestEisServer server(GetParam().Plan);
    std::string why;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ConnectTo(server, why), nullptr);
    EXPECT_NE(why.find(GetParam().Reason), std::string::npos) << why;
    // With a patience of 500 ms the limit is 2.5 s; the extra two seconds leave room for a slow
    // machine, yet still catch a wait without end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, Patience + 2s) << "it gave up late";
}

// The first two cases expect the same reason: a seat without a keyboard and a keyboard that stays
// paused both end with none to use. The names become part of the test names, so they must be
// unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Compositors, EisSetupFailure,
    ::testing::Values(
        SetupFailure{"NoKeyboardInItsSeat", Serving(&TestEisServer::Script::KeyboardSeat, false),
                     "offered no keyboard"},
        SetupFailure{"KeyboardNeverResumed", Serving(&TestEisServer::Script::ResumeDevice, false),
                     "offered no keyboard"},
        SetupFailure{"ClientTurnedAway", Serving(&TestEisServer::Script::RefuseClients, true),
                     "closed the EIS connection"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(EisKeyboard, ABadSocketIsRefusedAtOnce) {
    std::string why;
    EXPECT_EQ(EisKeyboard::Connect(-1, why, Patience), nullptr);
    EXPECT_FALSE(why.empty());
}

TEST(EisKeyboard, AnUnansweredRoundTripLosesTheConnectionAndNothingMoreIsSent) {
    TestEisServer server;
    std::string why;
    const auto keyboard = ConnectTo(server, why);
    ASSERT_NE(keyboard, nullptr) << why;
    // From here the server answers nothing. Key() still succeeds because it waits for no answer;
    // the silence shows only in Confirm(), which needs one.
    server.Freeze();
    EXPECT_TRUE(keyboard->Key(69, true)) << "sent, not yet answered";
    EXPECT_FALSE(keyboard->Confirm());
    EXPECT_NE(keyboard->Lost().find("did not answer a round trip"), std::string::npos)
        << keyboard->Lost();
    // With the server answering again, the refusals below can only come from the loss the keyboard
    // remembers, not from continued silence.
    server.Thaw();
    EXPECT_FALSE(keyboard->Key(69, false)) << "a lost connection stays lost";
    EXPECT_FALSE(keyboard->Ping());
    EXPECT_FALSE(keyboard->StillConnected());
    // Key() was called twice, but the release was refused after the loss, so only the press
    // counts.
    EXPECT_EQ(keyboard->KeysSent(), 1u);
}

// One way to lose a working connection: Act is the server method that breaks it, called once the
// first key has been accepted, and Reason is a part of what Lost() must then say.
struct LateFailure {
    const char* Name;
    void (TestEisServer::*Act)();
    const char* Reason;
};

void PrintTo(const LateFailure& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class EisLateFailure : public ::testing::TestWithParam<LateFailure> {};

TEST_P(EisLateFailure, LosesTheConnectionWithItsReason) {
    TestEisServer server;
    std::string why;
    const auto keyboard = ConnectTo(server, why);
    ASSERT_NE(keyboard, nullptr) << why;
    ASSERT_TRUE(keyboard->Key(69, true));
    (server.*GetParam().Act)();
    // What the server did reaches the client in its own time; a key sent meanwhile may still
    // be handled, but not for long.
    bool connected = true;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (connected && std::chrono::steady_clock::now() < deadline) {
        // Either call may be the first to notice the loss. The loop stops at the first false, and
        // the deadline of five seconds keeps a loss that goes unnoticed from hanging the test.
        connected = keyboard->Key(69, false) && keyboard->StillConnected();
    }
    EXPECT_FALSE(connected);
    EXPECT_NE(keyboard->Lost().find(GetParam().Reason), std::string::npos) << keyboard->Lost();
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, EisLateFailure,
    ::testing::Values(LateFailure{"DeviceRemoved", &TestEisServer::RemoveDevice,
                                  "removed its EIS keyboard"},
                      LateFailure{"ClientDisconnected", &TestEisServer::DisconnectClient,
                                  "closed the EIS connection"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The portal's side: ConnectToEIS of a started session, version 2 only.
class PortalEisTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() keeps GoogleTest from running the test body, so no test goes on
    // without a bus.
    void SetUp() override {
        ASSERT_FALSE(bus_.Address().empty()) << "the private bus did not start";
    }

    // Replaces fake_ and returns a portal whose session has started. The checks are EXPECT ones
    // because an ASSERT can only be used in a function that returns void.
    std::unique_ptr<RemoteDesktopPortal> Started(test::FakePortal::Script Plan) {
        fake_ = std::make_unique<test::FakePortal>(bus_.Address(), std::move(Plan));
        EXPECT_TRUE(fake_->Ready());
        auto portal = std::make_unique<RemoteDesktopPortal>(
            RemoteDesktopPortal::Settings{bus_.Address(), {}, {}, {}, {}});
        EXPECT_TRUE(portal->EnsureStarted()) << portal->Failure();
        return portal;
    }

    // Declared before fake_, so it is destroyed after it: the fake's thread has left the bus by
    // the time the bus goes.
    test::PrivateBus bus_;
    std::unique_ptr<test::FakePortal> fake_;
};

TEST_F(PortalEisTest, VersionTwoHandsOutASocketToTheCompositorsEisServer) {
    TestEisServer server;
    auto portal = Started(PortalOfVersion(2, [&server] { return server.AddClient(); }));
    std::string why;
    const int fd = portal->ConnectToEis(why);
    ASSERT_GE(fd, 0) << why;
    const auto keyboard = EisKeyboard::Connect(fd, why, Patience);
    ASSERT_NE(keyboard, nullptr) << why;
    ASSERT_TRUE(keyboard->Key(69, true));
    ASSERT_TRUE(keyboard->Confirm()) << keyboard->Lost();
    EXPECT_EQ(server.Seen().Keys, (std::vector<Key>{{69, true, true}}));
    // The key reached the server while the fake recorded no keycode, which shows that it took the
    // socket and not NotifyKeyboardKeycode.
    EXPECT_EQ(fake_->Seen().Keycodes.size(), 0u) << "nothing went through D-Bus";
    EXPECT_EQ(fake_->Seen().Calls.back(), "ConnectToEIS");
}

TEST_F(PortalEisTest, VersionOneIsNotAskedAndAnErrorIsNoSocket) {
    {
        auto portal = Started(PortalOfVersion(1, {}));
        std::string why;
        EXPECT_EQ(portal->ConnectToEis(why), -1);
        EXPECT_NE(why.find("version 1"), std::string::npos) << why;
        const auto calls = fake_->Seen().Calls;
        // The fake records ConnectToEIS even when it refuses it, so a count of zero means that the
        // client never made the call.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ConnectToEIS"), 0);
    }
    {
        // The old fake must give up the portal's name first. Started() builds the new one before
        // it drops the old, and the new one's request for a name still held would fail.
        fake_.reset();
        auto portal = Started(PortalOfVersion(2, {}));
        std::string why;
        EXPECT_EQ(portal->ConnectToEis(why), -1);
        // This is the text of the fake's D-Bus error, so the portal has to pass the error's
        // message on to its caller.
        EXPECT_NE(why.find("no EIS here"), std::string::npos) << why;
        EXPECT_TRUE(portal->Started()) << "a refused EIS connection leaves the session to D-Bus";
    }
}

} // namespace
} // namespace glowdance
