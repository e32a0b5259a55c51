// SPDX-License-Identifier: MIT
// A private X server for one test, and the X command-line tools that check it from outside.
#pragma once

#include <array>
#include <string>
#include <sys/types.h>
#include <vector>

namespace glowdance::test {

/// Xvfb on a display number of its own choosing, so that tests can run side by side. It keeps
/// its state when clients leave (-noreset), as a desktop's server does.
class XvfbServer {
public:
    explicit XvfbServer(const std::vector<std::string>& ExtraArguments = {});
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer();

    /// ":N"
    [[nodiscard]] const std::string& Display() const { return display_; }
    /// Ends the server at once, as a crash would, and waits until it is gone.
    void Kill();

private:
    pid_t pid_ = -1;
    std::string display_;
};

/// Runs a shell command on `Display` and returns what it printed; a failure throws.
std::string RunOn(const std::string& Display, const std::string& Command);

/// Num, Caps and Scroll Lock as the server reports them to `xset q`.
std::array<bool, 3> LightsByXset(const std::string& Display);

/// Puts the three lights in the given state the way a user would (Num and Caps Lock by their
/// keys, Scroll Lock, which the default keymap leaves dark, by setting its indicator).
void SetLightsFromOutside(const std::string& Display, std::array<bool, 3> Wanted);

} // namespace glowdance::test
