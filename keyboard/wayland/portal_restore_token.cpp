// SPDX-License-Identifier: MIT
#include "keyboard/wayland/portal_restore_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace glowdance {
namespace {

// A portal's tokens are short printable texts; anything else in the file is not one of them.
constexpr std::size_t MaxTokenLength = 4096;

bool Printable(const std::string& Text) {
    return std::all_of(Text.begin(), Text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

bool WriteAll(int Fd, const std::string& Text) {
    const char* data = Text.data();
    std::size_t left = Text.size();
    while (left > 0) {
        const ssize_t written = ::write(Fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::filesystem::path DefaultRestoreTokenFile() {
    std::filesystem::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        return {};
    }
    return base / "glowdance" / "remote-desktop-token";
}

std::optional<std::string> LoadRestoreToken(const std::filesystem::path& File) {
    if (File.empty()) {
        return std::nullopt;
    }
    std::ifstream in(File, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string token(MaxTokenLength + 1, '\0');
    in.read(token.data(), static_cast<std::streamsize>(token.size()));
    token.resize(static_cast<std::size_t>(in.gcount()));
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) {
        token.pop_back();
    }
    if (token.empty() || token.size() > MaxTokenLength || !Printable(token)) {
        return std::nullopt;
    }
    return token;
}

bool SaveRestoreToken(const std::filesystem::path& File, const std::string& Token) {
    if (File.empty()) {
        return false;
    }
    std::error_code error;
    if (Token.empty()) {
        std::filesystem::remove(File, error);
        return !error;
    }
    if (Token.size() > MaxTokenLength || !Printable(Token)) {
        return false;
    }
    // Folders made here are the user's alone; an existing state folder keeps its own mode.
    const std::filesystem::path folder = File.parent_path();
    const mode_t oldMask = ::umask(077);
    std::filesystem::create_directories(folder, error);
    ::umask(oldMask);
    if (error) {
        return false;
    }
    // Written beside the old one and renamed over it, so that a failed write keeps the old token
    // and nobody ever reads half of one.
    std::filesystem::path temporary = File;
    temporary += ".new";
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, Token + "\n") && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), File.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace glowdance
