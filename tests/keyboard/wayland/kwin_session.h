// SPDX-License-Identifier: MIT
// KWin started headless (kwin_wayland --virtual) in a private folder of its own, on a session
// bus that the test gives, trusting one program with the protocols that read the lock state
// and make input from outside.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace glowdance::test {

class KWinSession {
public:
    /// Starts KWin and waits until it listens. `Trusted` is the absolute path of the program to
    /// which KWin offers org_kde_kwin_fake_input and org_kde_kwin_keystate. With `Xwayland`,
    /// KWin runs an Xwayland server beside it.
    KWinSession(const std::string& BusAddress, const std::filesystem::path& Trusted,
                bool Xwayland = false);
    ~KWinSession();
    KWinSession(const KWinSession&) = delete;
    KWinSession& operator=(const KWinSession&) = delete;

    /// Why KWin is not running; empty while it is.
    [[nodiscard]] const std::string& Problem() const { return problem_; }
    /// The absolute path of its Wayland socket, for wl_display_connect.
    [[nodiscard]] std::string Socket() const { return (folder_ / "runtime" / "wayland-test"); }
    /// The X display of the Xwayland server, once KWin has started it; empty when it does not.
    [[nodiscard]] std::string XDisplay() const;

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string problem_;
};

} // namespace glowdance::test
