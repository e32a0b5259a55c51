// SPDX-License-Identifier: MIT
// The portal session against a fake portal on a private bus: what is asked, in which order,
// what a refusal or a vanished portal does, and what is kept between runs.
#include "keyboard/wayland/remote_desktop_portal.h"

#include "fake_portal.h"
#include "keyboard/wayland/portal_restore_token.h"
#include "private_bus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace glowdance {
namespace {

using test::FakePortal;
using Keycode = FakePortal::Keycode;
namespace fs = std::filesystem;

const std::vector<std::string> FullRequest{"CreateSession", "SelectDevices", "Start"};

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.Address().empty()) << "the private bus did not start";
        std::string pattern = (fs::temp_directory_path() / "glowdance-state-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        state_ = pattern;
    }
    void TearDown() override { fs::remove_all(state_); }

    FakePortal& StartFake(FakePortal::Script Plan) {
        fake_.reset(); // the one before gives up the portal's name first
        fake_ = std::make_unique<FakePortal>(bus_.Address(), std::move(Plan));
        EXPECT_TRUE(fake_->Ready());
        return *fake_;
    }

    std::unique_ptr<RemoteDesktopPortal> Client(std::function<void()> WhileWaiting = {}) {
        return std::make_unique<RemoteDesktopPortal>(
            RemoteDesktopPortal::Settings{bus_.Address(), TokenFile(), std::move(WhileWaiting)});
    }

    [[nodiscard]] fs::path TokenFile() const {
        return state_ / "glowdance" / "remote-desktop-token";
    }

    test::PrivateBus bus_;
    std::unique_ptr<FakePortal> fake_;
    fs::path state_;
};

TEST_F(PortalTest, AGrantedSessionPressesTheKeysInOrderAndIsAskedForOnce) {
    FakePortal& fake = StartFake({});
    auto portal = Client();
    ASSERT_TRUE(portal->EnsureStarted()) << portal->Failure();
    EXPECT_EQ(fake.Seen().Calls, FullRequest);
    EXPECT_EQ(fake.Seen().Types, 1u) << "the keyboard alone";
    EXPECT_EQ(fake.Seen().PersistMode, std::nullopt) << "version 1 knows no lasting grants";

    portal->NotifyKeyboardKeycode(69, true);
    portal->NotifyKeyboardKeycode(69, false);
    EXPECT_TRUE(portal->EnsureStarted());
    portal->NotifyKeyboardKeycode(58, true);
    portal->NotifyKeyboardKeycode(58, false);
    const std::vector<Keycode> expected{{69, 1}, {69, 0}, {58, 1}, {58, 0}};
    EXPECT_TRUE(fake.WaitFor([&](const auto& seen) { return seen.Keycodes.size() >= 4; }));
    EXPECT_EQ(fake.Seen().Keycodes, expected);
    EXPECT_EQ(fake.Seen().Calls, FullRequest) << "the session is kept, not asked for again";
    EXPECT_FALSE(fs::exists(TokenFile()));

    portal.reset();
    EXPECT_TRUE(fake.WaitFor([](const auto& seen) { return seen.SessionClosed; }));
}

struct Refusal {
    const char* What;
    FakePortal::Script Plan;
    std::vector<std::string> Calls;
};

TEST_F(PortalTest, ARefusalIsFinalAndPressesNothing) {
    const auto plan = [](auto Change) {
        FakePortal::Script script;
        Change(script);
        return script;
    };
    const std::vector<Refusal> refusals{
        {"the devices were refused",
         plan([](auto& s) { s.SelectResponse = 1; }),
         {"CreateSession", "SelectDevices"}},
        {"the question was cancelled", plan([](auto& s) { s.StartResponse = 1; }), FullRequest},
        {"the session ended otherwise", plan([](auto& s) { s.StartResponse = 2; }), FullRequest},
        {"started without the keyboard", plan([](auto& s) { s.StartDevices = 2; }), FullRequest},
        {"no keyboard on offer", plan([](auto& s) { s.DeviceTypes = 2; }), {}},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.What);
        FakePortal& fake = StartFake(refusal.Plan);
        auto portal = Client();
        EXPECT_FALSE(portal->EnsureStarted());
        EXPECT_FALSE(portal->Failure().empty());
        EXPECT_FALSE(portal->EnsureStarted());
        portal->NotifyKeyboardKeycode(69, true);
        portal->NotifyKeyboardKeycode(69, false);
        EXPECT_EQ(fake.Seen().Calls, refusal.Calls) << "asked once, not twice";
        portal.reset();
        EXPECT_TRUE(fake.Seen().Keycodes.empty());
    }
}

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
    script.HoldStart = true;
    FakePortal& fake = StartFake(script);
    int calls = 0;
    auto portal = Client([&] {
        if (++calls == 5) {
            fake.Answer();
        }
    });
    ASSERT_TRUE(portal->EnsureStarted()) << portal->Failure();
    EXPECT_GE(calls, 5);
}

TEST_F(PortalTest, APortalThatGoesAwayWhileAskingEndsTheWait) {
    FakePortal::Script script;
    script.HoldStart = true;
    FakePortal& fake = StartFake(script);
    bool vanished = false;
    auto portal = Client([&] {
        if (!std::exchange(vanished, true)) {
            fake.Vanish();
        }
    });
    EXPECT_FALSE(portal->EnsureStarted());
    EXPECT_FALSE(portal->Failure().empty());
}

TEST_F(PortalTest, ASessionClosedByThePortalEndsTheAccess) {
    FakePortal& fake = StartFake({});
    auto portal = Client();
    ASSERT_TRUE(portal->EnsureStarted());
    fake.CloseSession();
    // The Closed signal arrives on its own schedule; every look after it fails.
    for (int i = 0; i < 500 && portal->EnsureStarted(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(portal->EnsureStarted());
    portal->NotifyKeyboardKeycode(58, true);
    EXPECT_EQ(fake.Seen().Calls, FullRequest);
    EXPECT_TRUE(fake.Seen().Keycodes.empty());
}

TEST_F(PortalTest, WhereThePortalRemembersGrantsOnlyItsTokenIsKept) {
    FakePortal::Script script;
    script.Version = 2;
    script.RestoreToken = "first-token";
    FakePortal& fake = StartFake(script);

    ASSERT_TRUE(Client()->EnsureStarted());
    EXPECT_EQ(fake.Seen().PersistMode, 2u) << "until the user revokes it";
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
    ASSERT_TRUE(SaveRestoreToken(TokenFile(), "used-token"));
    EXPECT_FALSE(Client()->EnsureStarted());
    EXPECT_EQ(fake_->Seen().RestoreToken, "used-token");
    EXPECT_FALSE(fs::exists(TokenFile())) << "a token is good for one start only";
}

} // namespace
} // namespace glowdance
