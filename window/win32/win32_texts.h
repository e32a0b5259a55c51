// SPDX-License-Identifier: MIT
// The texts the Windows window shows and the answers to its command line.
#pragma once

#include "glowdance/version.h"
#include "keyboard/keyboard_io.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace glowdance {

inline constexpr const char* AppTitle = GLOWDANCE_TITLE;

/// The about box's text: six lines joined by CR LF.
inline std::string AboutText() {
    return GLOWDANCE_COPYRIGHT "\r\n"
           "\r\n"
           "This program may be used, copied and shared freely.\r\n"
           "It comes without any warranty.\r\n"
           "\r\n" GLOWDANCE_WEB_ADDRESS;
}

/// The report of an error that escaped a handler, with the number and description of an AppError.
inline std::string ErrorReportText(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const AppError& appError) {
        return "Error " + std::to_string(appError.Number()) + ": " + appError.Description();
    } catch (const std::exception& other) {
        return std::string("Unexpected error: ") + other.what();
    } catch (...) {
        return "Unexpected error of an unknown kind.";
    }
}

/// What the program answers on its console instead of opening the window.
struct CommandLineAnswer {
    std::string Text;
    bool ToErrorStream = false;
    int ExitStatus = 0;
};

/// The answer to `--version` or `--help`; nothing for any other command line.
inline std::optional<CommandLineAnswer> AnswerCommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version") {
            return CommandLineAnswer{GLOWDANCE_TITLE " " GLOWDANCE_VERSION_TEXT "\n" //
                                     GLOWDANCE_FILE_DESCRIPTION "\n"};
        }
        if (argument == "--help") {
            return CommandLineAnswer{
                "Usage: glowdance [--version | --help]\n"
                "\n"
                "Opens a small window. Its push button plays a light show of about 6.4 seconds\n"
                "on the keyboard's Num Lock, Caps Lock and Scroll Lock lights by pressing the\n"
                "lock keys, then puts every light back as it was. A click on the banner shows\n"
                "the about box. Real lights need an X11 session (or Windows); elsewhere a show\n"
                "reports that the key states could not be read.\n"};
        }
    }
    return std::nullopt;
}

} // namespace glowdance
