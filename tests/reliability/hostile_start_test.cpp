// Proves that hostile starts neither hang nor kill the program silently nor lose its output:
// started with standard input, output or error closed it still runs, redraws and ends on
// escape with status 0; SIGINT, SIGTERM and SIGHUP while a screenshot is being saved end it
// with that signal's own status within about a second and leave neither a temporary file nor
// a damaged screenshot; the rate lines printed before the signal reach a file or a pipe.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/reliability/reliability_support.h"

using namespace readback::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// True when the window's right half changes, as it does with every frame drawn.
::testing::AssertionResult framesAdvance(LaunchedProgram& program) {
    Capture first;
    if (!program.x.capture(program.window, &first)) {
        return ::testing::AssertionFailure() << "no capture of the window";
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        Capture later;
        if (program.x.capture(program.window, &later) &&
            rightHalfDigest(later) != rightHalfDigest(first)) {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "the window stands still";
}

struct ClosedStart {
    const char* name;
    const char* redirections;
    bool stdoutOpen;
};

void PrintTo(const ClosedStart& c, std::ostream* out) {
    *out << c.name;
}

// vblank_mode=0 is set for every start: with standard error closed Mesa's note about it would
// otherwise go wherever descriptor 2 leads.
const ClosedStart CLOSED_STARTS[] = {
    {"StdoutClosed", ">&-", false},
    {"StderrClosed", "2>&-", true},
    {"StdinClosed", "<&-", true},
    {"StdoutAndStderrClosed", ">&- 2>&-", false},
};

class ClosedStandardDescriptor : public ::testing::TestWithParam<ClosedStart> {};

TEST_P(ClosedStandardDescriptor, ProgramRunsRedrawsAndEndsOnEscape) {
    const ClosedStart& c = GetParam();
    LaunchedProgram program("/bin/sh", throughShell(c.redirections));
    if (c.stdoutOpen) {
        ASSERT_TRUE(program.waitUntilRunning());
    } else {
        program.window = program.x.connected()
                             ? program.x.findWindow(program.run->pid(), PROGRAM_PATH, 30s)
                             : None;
        ASSERT_NE(program.window, None) << program.run->stderrText();
    }
    EXPECT_TRUE(framesAdvance(program));
    program.x.pressKey(program.window, XK_Escape);
    const auto exit = program.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value()) << "escape did not end it\n" << program.run->stdoutText();
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(firstComplaint(program.run->stderrText()), "");
    if (c.stdoutOpen) {
        const std::string out = program.run->stdoutText();
        EXPECT_TRUE(out.starts_with(std::string(CAPABILITY_LINES[0]) + "\n")) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, ClosedStandardDescriptor, ::testing::ValuesIn(CLOSED_STARTS),
                         [](const auto& row) { return std::string(row.param.name); });

bool temporaryPresent(const fs::path& directory) {
    for (const std::string& name : directoryEntries(directory)) {
        if (name.starts_with(".screenshot.bmp.") && name.ends_with(".tmp")) {
            return true;
        }
    }
    return false;
}

// A save held in its fsync by a preloaded library, with the temporary file in the directory,
// when the signal comes: one that finishes within the ending's grace is kept whole, one held
// longer is abandoned. Either way the process ends with the signal, soon, and leaves no
// temporary and no damaged screenshot.
struct SignalCase {
    const char* name;
    int signal;
    const char* fsyncMillis;
    bool saveFinishes;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

const SignalCase SIGNALS[] = {
    {"InterruptDuringALongSave", SIGINT, "5000", false},
    {"TerminateDuringALongSave", SIGTERM, "5000", false},
    {"HangUpDuringALongSave", SIGHUP, "5000", false},
    {"TerminateDuringAShortSave", SIGTERM, "150", true},
};

class SignalDuringASave : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringASave, EndsWithTheSignalAndLeavesNoTemporary) {
    const SignalCase& c = GetParam();
    ScratchDir scratch;
    const fs::path directory = scratch.file("shots");
    fs::create_directory(directory);
    const std::string previous(4096, 'p');
    std::ofstream(directory / "screenshot.bmp", std::ios::binary) << previous;

    RunOptions options;
    options.workingDirectory = directory.string();
    options.environment.emplace_back("READBACK_SLOW_FSYNC_MS", c.fsyncMillis);
    addPreload(&options, READBACK_SLOW_FSYNC_PATH);
    RunningProgram program(std::move(options));
    ASSERT_TRUE(program.waitUntilRunning());
    program.x.pressKey(program.window, XK_s);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!temporaryPresent(directory) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(temporaryPresent(directory)) << "the save never started";

    const auto sent = std::chrono::steady_clock::now();
    program.run->terminate(c.signal);
    const auto exit = program.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value()) << "the signal did not end it";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s) << "the ending waited for the save";
    EXPECT_FALSE(exit->exited) << "status " << exit->status;
    EXPECT_EQ(exit->signal, c.signal);
    EXPECT_EQ(directoryEntries(directory), std::vector<std::string>{"screenshot.bmp"});
    const std::string out = program.run->stdoutText();
    EXPECT_EQ(linesStartingWith(out, "Failed to save"), std::vector<std::string>{}) << out;
    if (c.saveFinishes) {
        EXPECT_EQ(fs::file_size(directory / "screenshot.bmp"), 1048630u);
        EXPECT_EQ(linesStartingWith(out, "Saved screenshot.bmp").size(), 1u) << out;
    } else {
        EXPECT_EQ(readText(directory / "screenshot.bmp"), previous);
        EXPECT_EQ(out.find("Saved screenshot.bmp"), std::string::npos) << out;
    }
    EXPECT_EQ(firstComplaint(program.run->stderrText()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringASave, ::testing::ValuesIn(SIGNALS),
                         [](const auto& row) { return std::string(row.param.name); });

int rateLines(const std::string& text) {
    return static_cast<int>(linesStartingWith(text, RATE_LINE).size());
}

// Rate lines are not flushed, so into a file or a pipe they wait in the buffer; a signal must
// not lose them.
TEST(SignalWithStdoutOnAFile, InterruptKeepsTheLinesPrintedSoFar) {
    ScratchDir scratch;
    const std::string log = scratch.file("log");
    LaunchedProgram program("/bin/sh", throughShell("> '" + log + "'"));
    program.window =
        program.x.connected() ? program.x.findWindow(program.run->pid(), PROGRAM_PATH, 30s) : None;
    ASSERT_NE(program.window, None) << program.run->stderrText();
    std::this_thread::sleep_for(3s);  // the first rate line and two or three more
    program.run->terminate(SIGINT);
    const auto exit = program.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_FALSE(exit->exited) << "status " << exit->status;
    EXPECT_EQ(exit->signal, SIGINT);
    const std::string text = readText(log);
    EXPECT_TRUE(text.starts_with(std::string(CAPABILITY_LINES[0]) + "\n")) << text;
    EXPECT_GE(rateLines(text), 2) << text;
    EXPECT_TRUE(text.ends_with("\n")) << "a line cut short";
}

TEST(SignalWithStdoutOnAPipe, TerminateKeepsTheLinesPrintedSoFar) {
    RunOptions options;
    options.stdoutIsTerminal = false;
    RunningProgram program(std::move(options));
    program.window =
        program.x.connected() ? program.x.findWindow(program.run->pid(), PROGRAM_PATH, 30s) : None;
    ASSERT_NE(program.window, None) << program.run->stderrText();
    std::this_thread::sleep_for(3s);
    program.run->terminate(SIGTERM);
    const auto exit = program.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_FALSE(exit->exited) << "status " << exit->status;
    EXPECT_EQ(exit->signal, SIGTERM);
    EXPECT_GE(rateLines(program.run->stdoutText()), 2) << program.run->stdoutText();
}

}  // namespace
