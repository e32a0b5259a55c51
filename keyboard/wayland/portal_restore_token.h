// SPDX-License-Identifier: MIT
// The one thing the program keeps between runs, and only where the desktop portal offers it: the
// portal's own token that lets a later run start its keyboard session without asking again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace glowdance {

/// Where the token lives: glowdance/remote-desktop-token in $XDG_STATE_HOME, or in
/// ~/.local/state when that is unset or not absolute. Empty when neither can be worked out.
std::filesystem::path DefaultRestoreTokenFile();

/// The token kept in `File`, if there is one that a portal could take.
std::optional<std::string> LoadRestoreToken(const std::filesystem::path& File);

/// Replaces the kept token (readable by the user alone, in a folder only the user can enter);
/// an empty token removes the file. False when it could not be written.
bool SaveRestoreToken(const std::filesystem::path& File, const std::string& Token);

} // namespace glowdance
