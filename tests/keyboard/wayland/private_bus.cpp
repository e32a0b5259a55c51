// SPDX-License-Identifier: MIT
#include "private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

// Starts a D-Bus daemon that listens in a new temporary folder and learns its address through a
// pipe. The constructor writes the configuration, spawns the daemon with the pipe's write end as
// descriptor 3, and reads until a whole line has come. Whichever step fails, address_ stays empty,
// which is how a caller notices. The destructor goes by pid_ and folder_ to undo just what was
// done.
extern char** environ;

namespace glowdance::test {

PrivateBus::PrivateBus() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "glowdance-bus-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    folder_ = pattern;
    const std::filesystem::path config = folder_ / "bus.conf";
    // With unix:dir the daemon picks the socket's name itself, so the full address is known only
    // from what it prints. The policy lets any client own any name, which a fake service needs.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/"
                             "busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << folder_.string()
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy at descriptor 3 does not inherit close-on-exec, so it survives into the daemon
    // while the pipe's original descriptors close there.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    // Its complaint that a root without privileges cannot raise its file limit is only noise.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string configArgument = "--config-file=" + config.string();
    std::vector<char*> argv{const_cast<char*>(GLOWDANCE_DBUS_DAEMON),
                            const_cast<char*>(configArgument.c_str()),
                            const_cast<char*>("--nofork"),
                            const_cast<char*>("--nopidfile"),
                            const_cast<char*>("--print-address=3"),
                            nullptr};
    const int spawned =
        posix_spawn(&pid_, GLOWDANCE_DBUS_DAEMON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, a daemon that died without printing would cause no
    // end of file, and the loop below would sit out its timeout.
    close(pipeFds[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(pipeFds[0]);
        return;
    }
    // The daemon prints its address once it listens.
    std::string line;
    pollfd ready{pipeFds[0], POLLIN, 0};
    // The address may arrive in pieces, and the ten seconds apply to each wait, not to the whole.
    // A closed pipe also wakes poll; read then returns 0 and ends the loop.
    while (line.find('\n') == std::string::npos && poll(&ready, 1, 10'000) > 0) {
        char buffer[256];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    if (const auto end = line.find('\n'); end != std::string::npos) {
        address_ = line.substr(0, end);
    }
}

PrivateBus::~PrivateBus() {
    // The check matters beyond tidiness: kill with -1 would signal every process that this user
    // may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

} // namespace glowdance::test
