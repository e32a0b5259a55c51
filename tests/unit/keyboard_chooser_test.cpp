// SPDX-License-Identifier: MIT
// The session as the environment describes it, and the chooser where no backend serves it. The
// X11 backend's part of the choice is tested against a real server in tests/keyboard/x11.
#include "keyboard/keyboard_chooser.h"

#include "keyboard/keyboard_platform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace glowdance {
namespace {

// Sets the session's variables for one test and puts the old values back after it.
class EnvironmentTest : public ::testing::Test {
protected:
    static constexpr std::array Names{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                                      "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"};

    void SetUp() override {
        for (const char* name : Names) {
            if (const char* value = std::getenv(name)) {
                saved_[name] = value;
            }
        }
        Use({});
    }
    void TearDown() override {
        for (const char* name : Names) {
            unsetenv(name);
        }
        for (const auto& [name, value] : saved_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }

    // Exactly these variables of the session are set.
    static void Use(const std::map<std::string, std::string>& Variables) {
        for (const char* name : Names) {
            unsetenv(name);
        }
        for (const auto& [name, value] : Variables) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }

private:
    std::map<std::string, std::string> saved_;
};

using KeyboardSessionTest = EnvironmentTest;

TEST_F(KeyboardSessionTest, ThePlatformIsTheOneAQtProgramStartedNowWouldGet) {
    struct Case {
        std::map<std::string, std::string> Variables;
        const char* Platform;
    };
    const std::vector<Case> cases{
        {{}, ""},
        {{{"DISPLAY", ":0"}}, "xcb"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, "wayland"},
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "wayland"},
        {{{"DISPLAY", ":0"},
          {"WAYLAND_DISPLAY", "wayland-0"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         "wayland"},
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}}, "xcb"},
        {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, "offscreen"},
        {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland;xcb"}}, "wayland"},
        {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, "vnc"},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, ""},
    };
    for (const Case& c : cases) {
        Use(c.Variables);
        std::string described;
        for (const auto& [name, value] : c.Variables) {
            described += name + "=" + value + " ";
        }
        EXPECT_EQ(KeyboardSessionFromEnvironment().Platform, c.Platform) << described;
    }
}

using KeyboardChooserTest = EnvironmentTest;

TEST_F(KeyboardChooserTest, WithoutADisplayNothingServesAndTheUnavailableKeyboardIsInstalled) {
    const KeyboardSession session = KeyboardSessionFromEnvironment();
    EXPECT_EQ(CreateNativeKeyboardBackend(session), nullptr);
    EXPECT_EQ(DescribeKeyboardAccess(session), "Keyboard access: none (no X11 or Wayland display)");

    auto previous = InstallKeyboardBackend(nullptr);
    std::array<std::uint8_t, 256> table{};
    EXPECT_EQ(InstallNativeKeyboardBackend(session).Name(), "no keyboard reachable");
    EXPECT_EQ(GetKeyboardState(table), 0) << "reads fail rather than pretend";
    InstallKeyboardBackend(previous);
}

// The sessions a program's help names are those of the build's real backends, each in its own
// words and in the chooser's order.
TEST(KeyboardSessionsTest, TheHelpNamesTheSessionsOfEveryBuiltInBackendInOrder) {
    const std::string words = DescribeKeyboardSessions();
    std::size_t at = 0;
    for (const KeyboardBackendEntry& entry : BuiltInKeyboardBackends()) {
        ASSERT_NE(entry.Sessions, nullptr) << entry.Name;
        EXPECT_GT(std::string(entry.Sessions).size(), 0U) << entry.Name;
        const std::size_t found = words.find(entry.Sessions, at);
        EXPECT_NE(found, std::string::npos) << entry.Name << " in " << words;
        at = found == std::string::npos ? at : found;
    }
    if (BuiltInKeyboardBackends().size() == 2) {
        EXPECT_EQ(words, std::string(BuiltInKeyboardBackends()[0].Sessions) + " or " +
                             BuiltInKeyboardBackends()[1].Sessions);
    }
    if (BuiltInKeyboardBackends().empty()) {
        EXPECT_EQ(words, "no session at all");
    }
}

TEST_F(KeyboardChooserTest, ASessionThatNoBackendOfThisBuildServesIsNamed) {
    // Without DISPLAY the X11 backend has nothing to connect to; no backend drives a Wayland
    // keyboard for a program that has no Wayland connection of its toolkit's.
    Use({{"WAYLAND_DISPLAY", "wayland-0"}});
    EXPECT_EQ(DescribeKeyboardAccess({"offscreen"}),
              "Keyboard access: none (no keyboard backend of this build serves the "
              "\"offscreen\" platform)");
}

} // namespace
} // namespace glowdance
