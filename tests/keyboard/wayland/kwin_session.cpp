// SPDX-License-Identifier: MIT
#include "kwin_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace glowdance::test {
namespace {

namespace fs = std::filesystem;

// Runs `Program` with exactly `Environment`, its output thrown away; its pid, or -1.
pid_t Spawn(const std::vector<std::string>& Arguments,
            const std::vector<std::string>& Environment) {
    // The arrays borrow the strings' own buffers, so both vectors must stay unchanged until the
    // spawn call returns. Each array ends in a null pointer, which is how the new program finds
    // its end.
    std::vector<char*> argv;
    for (const std::string& argument : Arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : Environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The call returns an error number instead of setting errno, and pid means something only when
    // that number is zero.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

} // namespace

// Failures are recorded in problem_ instead of thrown, so the object is complete and its
// destructor still removes what was made up to then. The steps build on each other: folders, the
// copied binary, the desktop entry and its menu, the cache made from them, and KWin last, because
// it looks up the trusted program in that cache.
KWinSession::KWinSession(const std::string& BusAddress, const fs::path& Trusted, bool Xwayland) {
    std::string pattern = (fs::temp_directory_path() / "glowdance-kwin-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        problem_ = "no private folder";
        return;
    }
    folder_ = pattern;
    const fs::path home = folder_ / "home";
    const fs::path runtime = folder_ / "runtime";
    std::error_code error;
    for (const fs::path& folder :
         {home / ".local" / "share" / "applications", home / ".config" / "menus", home / ".cache",
          runtime, folder_ / "bin"}) {
        fs::create_directories(folder, error);
    }
    // The XDG base directory rules want the runtime folder to be open to its owner alone, whatever
    // the umask left.
    chmod(runtime.c_str(), 0700);

    // The installed binary carries a file capability that a machine without it refuses to run;
    // a copy has none. It must keep its name.
    const fs::path kwin = folder_ / "bin" / "kwin_wayland";
    fs::copy_file("/usr/bin/kwin_wayland", kwin, error);
    if (error) {
        problem_ = "cannot copy kwin_wayland: " + error.message();
        return;
    }
    fs::permissions(kwin, fs::perms::owner_all, error);

    // KWin trusts the program that a desktop entry names, found in the cache of desktop entries.
    std::ofstream(home / ".local" / "share" / "applications" / "org.example.glowdance.test.desktop")
        << "[Desktop Entry]\nType=Application\nName=Glowdance test\nExec=" << Trusted.string()
        << "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate\n";
    // The cache takes in the entries of the menu that XDG_MENU_PREFIX names. Debian's KDE
    // Frameworks 5 have a menu of their own, 6 only Plasma's: the session has one of its own.
    std::ofstream(home / ".config" / "menus" / "glowdance-test-applications.menu")
        << "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
           "<Include><All/></Include></Menu>\n";

    const char* path = std::getenv("PATH");
    // The children get exactly this list. Only PATH comes from the test's own environment, so a
    // DISPLAY or WAYLAND_DISPLAY of the surrounding session does not reach KWin, and the XDG
    // folders all lie inside folder_.
    const std::vector<std::string> environment{
        "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
        "HOME=" + home.string(),
        "XDG_RUNTIME_DIR=" + runtime.string(),
        "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
        "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_CACHE_HOME=" + (home / ".cache").string(),
        "XDG_SESSION_TYPE=wayland",
        "XDG_CURRENT_DESKTOP=KDE",
        "XDG_MENU_PREFIX=glowdance-test-",
        "DBUS_SESSION_BUS_ADDRESS=" + BusAddress,
    };
    const pid_t indexer = Spawn({GLOWDANCE_KBUILDSYCOCA, "--noincremental"}, environment);
    int status = 0;
    // The order matters: the exit status may be read only after the wait has succeeded and
    // WIFEXITED has shown that the process was not ended by a signal.
    if (indexer < 0 || waitpid(indexer, &status, 0) != indexer || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        problem_ = GLOWDANCE_KBUILDSYCOCA " failed";
        return;
    }

    // The socket name and the runtime folder together form the path that Socket() returns, so a
    // change of "wayland-test" here has to be made there too.
    std::vector<std::string> command{kwin.string(),     "--virtual",
                                     "--socket",        "wayland-test",
                                     "--width",         "1024",
                                     "--height",        "768",
                                     "--no-lockscreen", "--no-global-shortcuts",
                                     "--no-kactivities"};
    if (Xwayland) {
        // KWin 6 needs the folder of X servers' sockets and does not make it itself: a booted
        // system has it from systemd-tmpfiles, a fresh chroot or container not.
        const fs::path sockets = "/tmp/.X11-unix";
        if (!fs::exists(sockets, error)) {
            fs::create_directories(sockets, error);
            // All permissions plus the sticky bit give mode 01777, as /tmp has: any user may add a
            // socket, but not remove another user's.
            fs::permissions(sockets, fs::perms::all | fs::perms::sticky_bit, error);
        }
        // KWin starts its programs with DISPLAY naming its Xwayland: this one writes it down.
        const fs::path tell = folder_ / "tell-display";
        const std::string written = (folder_ / "display.new").string();
        // The shell expands $DISPLAY when KWin runs the script, not here. The script writes
        // display.new and then renames it within the same folder, so XDisplay(), which waits for
        // `display` to exist, cannot read a half-written file. The temporary stream closes at the
        // end of this statement, so the script is complete before it is run.
        std::ofstream(tell) << "#!/bin/sh\necho \"$DISPLAY\" > '" << written << "' && mv '"
                            << written << "' '" << (folder_ / "display").string() << "'\n";
        fs::permissions(tell, fs::perms::owner_all, error);
        command.insert(command.end(), {"--xwayland", tell.string()});
    }
    pid_ = Spawn(command, environment);
    if (pid_ < 0) {
        problem_ = "cannot start kwin_wayland";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The socket's appearance is taken as the sign that KWin listens. On a timeout pid_ stays set,
    // so that the destructor still ends the process.
    while (!fs::exists(Socket(), error)) {
        // WNOHANG makes waitpid return 0 while KWin runs and its pid once it has ended. That also
        // reaps it, so pid_ goes back to -1: the number may soon belong to another process, which
        // the destructor must not signal.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            problem_ = "kwin_wayland ended at its start";
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            problem_ = "kwin_wayland does not listen";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Polls for the file that the script passed to --xwayland leaves behind. After a failed start it
// gives up at once; with KWin running but no Xwayland asked for, nobody writes the file and the
// call takes the full thirty seconds. getline drops the newline, so a file holding ":1\n" gives
// ":1".
std::string KWinSession::XDisplay() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    while (!fs::exists(folder_ / "display", error)) {
        if (pid_ < 0 || std::chrono::steady_clock::now() > deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string display;
    std::ifstream in(folder_ / "display");
    std::getline(in, display);
    return display;
}

KWinSession::~KWinSession() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A result of 0 means that KWin is still shutting down. After ten seconds SIGKILL follows,
        // which a process cannot ignore, so the wait after it may block; without that wait a
        // zombie would remain.
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The folder is removed after KWin has ended, so that KWin is no longer writing into it. The
    // path is empty when mkdtemp failed, and then there is nothing to remove.
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

} // namespace glowdance::test
