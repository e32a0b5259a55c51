// SPDX-License-Identifier: MIT
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

namespace glowdance::test {

// Starts an Xvfb child process for a test and drives it with shell tools. The constructor forks
// the server and blocks until a display number comes back through a pipe; that number becomes the
// display string that callers hand to the free functions. These run xset and xdotool in a shell,
// so they see and change the server's state as any other client would. Kill and the destructor
// share the child's pid, where -1 means that there is no process left to reap.
XvfbServer::XvfbServer(const std::vector<std::string>& ExtraArguments) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string displayFd = std::to_string(fds[1]);
    std::vector<std::string> arguments{"Xvfb", "-displayfd", displayFd, "-noreset",  "-nolisten",
                                       "tcp",  "-screen",    "0",       "640x480x24"};
    arguments.insert(arguments.end(), ExtraArguments.begin(), ExtraArguments.end());

    pid_ = fork();
    if (pid_ == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. It also closes
        // the child's write end, which ends the parent's wait.
        _exit(127);
    }
    // The parent must drop its own write end, or read would see no end of file when the child
    // exits early and just the deadline would end the wait.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        throw std::runtime_error("fork failed");
    }

    // The server writes its display number once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The number may arrive in pieces, so the newline marks its end: "9", then "9" and a newline,
    // gives ":99".
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fds[0], POLLIN, 0};
        char buffer[16];
        ssize_t got = 0;
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
            (got = read(fds[0], buffer, sizeof buffer)) <= 0) {
            close(fds[0]);
            // The destructor does not run for a constructor that throws, so the child is ended and
            // reaped here.
            Kill();
            throw std::runtime_error("Xvfb did not start");
        }
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    number.pop_back();
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void XvfbServer::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // A later Kill or the destructor then does nothing; the old pid may belong to another
        // process by that time.
        pid_ = -1;
    }
}

std::string RunOn(const std::string& Display, const std::string& Command) {
    // The shell applies the assignment to the first command of a pipeline or list and the
    // redirection to the last, so Command should be a single command.
    const std::string line = "DISPLAY=" + Display + " " + Command + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run " + Command);
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        output.append(buffer, got);
    }
    // Releasing the pointer first keeps its deleter from closing the stream a second time; the
    // explicit call is needed for the exit status.
    if (pclose(pipe.release()) != 0) {
        throw std::runtime_error("failed: " + Command);
    }
    return output;
}

std::array<bool, 3> LightsByXset(const std::string& Display) {
    const std::string report = RunOn(Display, "xset q");
    std::array<bool, 3> lights{};
    const std::array<const char*, 3> names{"Num Lock", "Caps Lock", "Scroll Lock"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::smatch match;
        const std::regex pattern(std::string(names[i]) + ":\\s+(on|off)");
        if (!std::regex_search(report, match, pattern)) {
            throw std::runtime_error(std::string("xset q shows no ") + names[i]);
        }
        lights[i] = match[1] == "on";
    }
    return lights;
}

void SetLightsFromOutside(const std::string& Display, std::array<bool, 3> Wanted) {
    const std::array<bool, 3> now = LightsByXset(Display);
    // A key press toggles its lock, so it is sent just when the states differ: with the light
    // already on and wanted on, a press would turn it off.
    if (now[0] != Wanted[0]) {
        RunOn(Display, "xdotool key Num_Lock");
    }
    if (now[1] != Wanted[1]) {
        RunOn(Display, "xdotool key Caps_Lock");
    }
    if (now[2] != Wanted[2]) {
        RunOn(Display,
              Wanted[2] ? "xset led named 'Scroll Lock'" : "xset -led named 'Scroll Lock'");
    }
    // The server handles the synthesized keys on its own schedule.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LightsByXset(Display) != Wanted) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the lights did not take the start state");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace glowdance::test
