// SPDX-License-Identifier: MIT
#include "keyboard/wayland/portal_restore_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace glowdance {
namespace {

namespace fs = std::filesystem;

// Checks where the portal's restore token is kept and how it is saved and loaded: the default path
// taken from the environment, the round trip through a file, the access modes, and the strings
// refused as tokens. The tests that touch files each get a fresh temporary folder, removed
// afterwards, and look at the file system as well as at what LoadRestoreToken returns. The path
// test touches no file; it changes environment variables through scoped objects that put the old
// values back.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "glowdance-token-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    static mode_t ModeOf(const fs::path& Path) {
        struct stat info{};
        EXPECT_EQ(stat(Path.c_str(), &info), 0) << Path;
        // The mask drops the file type bits: a regular file with st_mode 0100600 compares as 0600.
        return info.st_mode & 0777;
    }

    fs::path folder_;
};

// Environment variables set for one test and put back after it.
class EnvironmentOverride {
public:
    // A null Value unsets the variable, while "" sets it to an empty string. The old value is
    // copied, because setenv may invalidate the pointer that getenv returned.
    EnvironmentOverride(const char* Name, const char* Value) : name_(Name) {
        if (const char* old = std::getenv(Name)) {
            old_ = old;
        }
        Value ? setenv(Name, Value, 1) : unsetenv(Name);
    }
    ~EnvironmentOverride() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PortalRestoreToken, LivesInTheUsersStateFolder) {
    {
        EnvironmentOverride state("XDG_STATE_HOME", "/somewhere/state");
        EnvironmentOverride home("HOME", "/home/someone");
        EXPECT_EQ(DefaultRestoreTokenFile(), "/somewhere/state/glowdance/remote-desktop-token");
    }
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not deduce.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/state"}) {
        EnvironmentOverride state("XDG_STATE_HOME", unusable);
        EnvironmentOverride home("HOME", "/home/someone");
        EXPECT_EQ(DefaultRestoreTokenFile(),
                  "/home/someone/.local/state/glowdance/remote-desktop-token");
    }
    EnvironmentOverride state("XDG_STATE_HOME", nullptr);
    EnvironmentOverride home("HOME", nullptr);
    EXPECT_TRUE(DefaultRestoreTokenFile().empty());
}

TEST_F(ScratchFolder, ASavedTokenIsReadBackAndOnlyTheUserMayReadIt) {
    const fs::path file = folder_ / "state" / "glowdance" / "remote-desktop-token";
    EXPECT_EQ(LoadRestoreToken(file), std::nullopt);
    ASSERT_TRUE(SaveRestoreToken(file, "4f0b5e9a-token"));
    EXPECT_EQ(LoadRestoreToken(file), "4f0b5e9a-token");
    EXPECT_EQ(ModeOf(file), 0600);
    EXPECT_EQ(ModeOf(file.parent_path()), 0700);
    // Both folders were missing before the save, so each one it creates must be closed to others,
    // not just the innermost.
    EXPECT_EQ(ModeOf(file.parent_path().parent_path()), 0700);

    ASSERT_TRUE(SaveRestoreToken(file, "next-token"));
    EXPECT_EQ(LoadRestoreToken(file), "next-token");
    EXPECT_EQ(ModeOf(file), 0600);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1)
        << "nothing but the token is left in the folder";

    // Saving an empty token succeeds and means forgetting: the file goes away.
    ASSERT_TRUE(SaveRestoreToken(file, ""));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(LoadRestoreToken(file), std::nullopt);
}

TEST_F(ScratchFolder, ANewTokenReplacesAnOldFileOfLooserMode) {
    const fs::path file = folder_ / "remote-desktop-token";
    std::ofstream(file) << "old\n";
    // Rewriting the contents in place would keep mode 0644, so 0600 afterwards shows that the save
    // settles the mode as well.
    fs::permissions(file, fs::perms(0644));
    ASSERT_TRUE(SaveRestoreToken(file, "new"));
    EXPECT_EQ(ModeOf(file), 0600);
    EXPECT_EQ(LoadRestoreToken(file), "new");
}

TEST_F(ScratchFolder, WhatIsNoTokenIsNeitherReadNorWritten) {
    const fs::path file = folder_ / "remote-desktop-token";
    // The length is needed for the last string: 3 + 1 + 4 = 8 characters. Without it the
    // constructor would stop at the null byte and yield plain "nul".
    for (const std::string& bad : {std::string("two words"), std::string("line\nbreak"),
                                   std::string(5000, 'x'), std::string("nul\0byte", 8)}) {
        EXPECT_FALSE(SaveRestoreToken(file, bad));
        EXPECT_FALSE(fs::exists(file));
        // Written past SaveRestoreToken, so that loading has to refuse the contents by itself.
        std::ofstream(file, std::ios::binary) << bad;
        EXPECT_EQ(LoadRestoreToken(file), std::nullopt);
        fs::remove(file);
    }
    EXPECT_FALSE(SaveRestoreToken({}, "token"));
    EXPECT_EQ(LoadRestoreToken({}), std::nullopt);
}

} // namespace
} // namespace glowdance
