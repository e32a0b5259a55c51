// SPDX-License-Identifier: MIT
#include "window/frontend_texts.h"

#include "keyboard/keyboard_chooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace glowdance {
namespace {

// Checks the texts a frontend shows, from the about text and title to error reports and the
// answers to the command line. Most tests walk a table of cases and compare whole strings, so a
// change of wording has to be made here as well. SplitAtCrLf cuts the about text into lines,
// Answer supplies the program's name before the arguments, and ExpectHelpTellsWhereLightsAreReal
// examines the help for the command-line test.
std::vector<std::string> SplitAtCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        // Two breaks in a row give an empty line: "a\r\n\r\nb" is cut at 1 and at 3 into "a", ""
        // and "b".
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // Whatever follows the last break counts as a line too, so a text ending in CR LF yields an
    // empty last line, and an empty text yields one empty line.
    lines.push_back(text.substr(start));
    return lines;
}

TEST(FrontendTextsTest, TheAboutTextIsSixLinesJoinedByCrLf) {
    const std::string about = AboutText();
    const std::vector<std::string> lines = SplitAtCrLf(about);
    // An assertion rather than an expectation, since the indexing below would run past the vector
    // if there were fewer lines.
    ASSERT_EQ(lines.size(), 6U) << about;
    EXPECT_EQ(lines[0], "Copyright (C) 2001 The Glowdance developers");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "This program may be used, copied and shared freely.");
    EXPECT_EQ(lines[3], "It comes without any warranty.");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "https://glowdance.example.org/");
    for (const std::string& line : lines) {
        // The split consumes only the pair CR LF, so a lone CR or LF would still be inside one of
        // the lines.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a stray line break";
    }
}

TEST(FrontendTextsTest, TheTitleIsTheApplicationsName) {
    EXPECT_EQ(AppTitle, "Glowdance");
}

TEST(FrontendTextsTest, TheErrorReportNamesWhatIsKnownOfTheError) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string report;
    };
    // An AppError is reported by its number and description, another standard exception by its
    // what() text. A thrown int and a null exception_ptr carry neither, and both get the same
    // fixed sentence.
    const Case cases[] = {
        {"keyboard failure",
         std::make_exception_ptr(AppError(12345, "Keyboard", "Could not read key states!")),
         "Error 12345: Could not read key states!"},
        {"standard error", std::make_exception_ptr(AppError::Standard(380)),
         "Error 380: " + AppError::Standard(380).Description()},
        {"negative number", std::make_exception_ptr(AppError(-7, "", "odd")), "Error -7: odd"},
        {"other exception", std::make_exception_ptr(std::runtime_error("the keyboard went away")),
         "Unexpected error: the keyboard went away"},
        {"not an exception", std::make_exception_ptr(42), "Unexpected error of an unknown kind."},
        {"no error at all", std::exception_ptr(), "Unexpected error of an unknown kind."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorReportText(c.error), c.report) << c.name;
    }
}

// Beside the report of a keyboard error, one line on the standard error stream tells why, where
// the keyboard knows; other errors, and errors of unknown cause, add nothing.
TEST(FrontendTextsTest, AKeyboardErrorOfKnownCauseGetsOneLineSayingWhy) {
    const std::string why = "the desktop portal answered Start: the user cancelled";
    const auto keyboard =
        std::make_exception_ptr(AppError(12345, "Keyboard", "Could not read key states!"));
    // The line is the error's report with the reason in parentheses, after the program's name and
    // before a newline.
    EXPECT_EQ(ErrorReasonLine(keyboard, why), "glowdance: Error 12345: Could not read key "
                                              "states! (the desktop portal answered Start: the "
                                              "user cancelled)\n");
    // Each of these lacks one condition: first the reason is empty, then the reason is there but
    // the error is not the keyboard's. Error 380 is an AppError as well, so the type alone does
    // not earn a line.
    EXPECT_EQ(ErrorReasonLine(keyboard, ""), "");
    EXPECT_EQ(ErrorReasonLine(std::make_exception_ptr(AppError::Standard(380)), why), "");
    EXPECT_EQ(ErrorReasonLine(std::make_exception_ptr(std::runtime_error("odd")), why), "");
    EXPECT_EQ(ErrorReasonLine(std::exception_ptr(), why), "");
}

// The help says where the lights are real as the build's backends say it, wrapped to the width
// of a terminal, and that the program ends after its report of a failure.
void ExpectHelpTellsWhereLightsAreReal(const std::string& help) {
    // Wrapping may break a sentence at any space, so the newlines become spaces again before whole
    // phrases are searched for. The width check below needs the original text.
    std::string joined = help;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_NE(joined.find("Real lights need " + DescribeKeyboardSessions() + "."),
              std::string::npos)
        << help;
    EXPECT_EQ(joined.find("X11 session (or Windows)"), std::string::npos) << "the old claim";
    EXPECT_NE(joined.find("the program ends after that report"), std::string::npos);
    EXPECT_NE(joined.find("glowdance --version"), std::string::npos);
    std::size_t start = 0;
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         start = end + 1, end = help.find('\n', start)) {
        // Measures only lines closed by a newline, without counting the newline itself. A tail
        // after the last one would go unmeasured, which is why the caller also checks that the
        // help ends in '\n'.
        EXPECT_LE(end - start, 79U) << help.substr(start, end - start);
    }
}

// The command line as a frontend passes it: the program's name first.
CommandLineAnswer Answer(std::vector<const char*> arguments,
                         const KeyboardAccessLine& keyboardAccess = {}) {
    // The vector is the function's own copy, so the caller's table of cases stays without the
    // program's name, and the count passed on includes it.
    arguments.insert(arguments.begin(), "glowdance");
    return AnswerCommandLine(static_cast<int>(arguments.size()), arguments.data(), keyboardAccess);
}

constexpr const char* VersionRecord = "Glowdance 1.00.0001\n"
                                      "Glowdance with Num/Caps/Scroll lock keys\n";

TEST(FrontendTextsTest, TheCommandLineAnswersVersionHelpOrRunsTheWindow) {
    struct Case {
        std::vector<const char*> arguments;
        CommandLineRequest request;
    };
    // The first of --version and --help decides, whichever follows. Other arguments beside them
    // are ignored, even an unknown option standing in front, so "--bogus --help" still gives the
    // help.
    const Case cases[] = {
        {{}, CommandLineRequest::RunWindow},
        {{"--version"}, CommandLineRequest::Version},
        {{"--help"}, CommandLineRequest::Help},
        {{"--bogus", "--help"}, CommandLineRequest::Help},
        {{"-platform", "offscreen", "--version"}, CommandLineRequest::Version},
        {{"--help", "--version"}, CommandLineRequest::Help},
        {{"--version", "--help"}, CommandLineRequest::Version},
    };
    for (const Case& c : cases) {
        const CommandLineAnswer answer = Answer(c.arguments);
        // The first case has no arguments, and front() on an empty vector is undefined, hence the
        // substitute name.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        EXPECT_EQ(answer.Request, c.request);
        EXPECT_EQ(answer.Stream, AnswerStream::StandardOutput);
        EXPECT_EQ(answer.ExitStatus, 0);
        switch (c.request) {
        case CommandLineRequest::RunWindow:
            EXPECT_EQ(answer.Text, "");
            break;
        case CommandLineRequest::Version:
            EXPECT_EQ(answer.Text, VersionRecord);
            break;
        case CommandLineRequest::Help:
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(answer.Text.rfind("Usage: glowdance [--version | --help]\n\n", 0), 0U)
                << answer.Text;
            EXPECT_NE(answer.Text.find("Scroll Lock lights"), std::string::npos);
            EXPECT_EQ(answer.Text.back(), '\n');
            ExpectHelpTellsWhereLightsAreReal(answer.Text);
            break;
        case CommandLineRequest::UnknownOption:
            // No case in the table expects this request; the label completes the switch and fails
            // the test if such a case is added here.
            ADD_FAILURE();
        }
    }
    // With a count of zero there is not even a program name, and the null array must not be read.
    EXPECT_EQ(AnswerCommandLine(0, nullptr).Request, CommandLineRequest::RunWindow);
}

TEST(FrontendTextsTest, AnyOtherArgumentIsNamedOnStandardErrorWithStatusTwo) {
    struct Case {
        std::vector<const char*> arguments;
        std::string firstLine;
    };
    // The first argument is the one named, so "lights.txt --bogus" complains of the file name. A
    // leading dash makes it an unknown option; anything else, the empty string included, is an
    // unexpected argument. Options must match in full and in case: "--Version" and "--version=2"
    // are both unknown.
    const Case cases[] = {
        {{"--bogus"}, "glowdance: unknown option \"--bogus\""},
        {{"-platform", "offscreen"}, "glowdance: unknown option \"-platform\""},
        {{"--Version"}, "glowdance: unknown option \"--Version\""},
        {{"--version=2"}, "glowdance: unknown option \"--version=2\""},
        {{"-h"}, "glowdance: unknown option \"-h\""},
        {{"lights.txt", "--bogus"}, "glowdance: unexpected argument \"lights.txt\""},
        {{""}, "glowdance: unexpected argument \"\""},
    };
    for (const Case& c : cases) {
        const CommandLineAnswer answer = Answer(c.arguments);
        EXPECT_EQ(answer.Request, CommandLineRequest::UnknownOption) << c.firstLine;
        EXPECT_EQ(answer.Stream, AnswerStream::StandardError) << c.firstLine;
        EXPECT_EQ(answer.ExitStatus, 2) << c.firstLine;
        EXPECT_EQ(answer.Text, c.firstLine + "\nTry \"glowdance --help\" for more information.\n");
    }
}

TEST(FrontendTextsTest, TheKeyboardAccessIsAskedForOnlyByVersionAndFollowsTheRecord) {
    int asked = 0;
    // Stands in for a real look at the keyboard and counts how often it is asked for.
    const KeyboardAccessLine keyboardAccess = [&asked] {
        ++asked;
        return std::string("Keyboard access: simulated");
    };

    // The callback returns its line without a newline; the answer adds one.
    EXPECT_EQ(Answer({"--version"}, keyboardAccess).Text,
              std::string(VersionRecord) + "Keyboard access: simulated\n");
    EXPECT_EQ(asked, 1);

    for (const auto& arguments : {std::vector<const char*>{}, std::vector<const char*>{"--help"},
                                  std::vector<const char*>{"--bogus"}}) {
        (void)Answer(arguments, keyboardAccess);
    }
    // The counter is never reset, so 1 here means that none of the three calls above added to the
    // one from --version.
    EXPECT_EQ(asked, 1) << "a start of the window or another answer pays for no keyboard";
}

} // namespace
} // namespace glowdance
