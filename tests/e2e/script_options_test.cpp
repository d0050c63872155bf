// Proves the options for scripts on the running program: --seconds N ends the run N seconds
// after its first frame, as the escape key does (status 0, every rate line written out), and
// --direct starts on the direct path, so that the first space press turns the pack buffers on.
#include <chrono>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/support/e2e_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

TEST(ScriptOptions, SecondsEndsTheRunLikeEscapeAfterThatTime) {
    RunOptions options;
    options.arguments = {"--seconds", "3"};
    RunningProgram program(options);
    ASSERT_TRUE(program.waitUntilRunning());
    const auto firstFrame = std::chrono::steady_clock::now();
    const auto exit = program.run->waitExit(30s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - firstFrame).count();
    ASSERT_TRUE(exit.has_value()) << "still running 30 s after a run of 3 s";
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal << "\n" << program.run->stderrText();
    EXPECT_EQ(exit->status, 0) << program.run->stderrText();
    // The first rate line reaches the test a little after the first frame; the end comes with
    // the first frame after the three seconds, on a busy machine a little later.
    EXPECT_GT(seconds, 2.5);
    EXPECT_LT(seconds, 10.0);
    // One rate line with the first frame and one a second after it: the buffered lines were
    // written out at the end.
    EXPECT_GE(linesStartingWith(program.run->stdoutText(), "Transfer Rate: ").size(), 3u)
        << program.run->stdoutText();
}

TEST(ScriptOptions, DirectStartsOnTheDirectPath) {
    RunOptions options;
    options.arguments = {"--direct"};
    RunningProgram program(options);
    ASSERT_TRUE(program.waitUntilRunning());
    program.x.pressKey(program.window, XK_space);
    ASSERT_TRUE(program.run->waitForOutput("PBO mode: ", 10s)) << program.run->stdoutText();
    EXPECT_EQ(linesStartingWith(program.run->stdoutText(), "PBO mode: "),
              (std::vector<std::string>{"PBO mode: on"}));
    // A rate line later the pack-buffer frames are running: zink's compiler threads have made
    // that path's shaders, and an exit in the middle of that compile aborts inside the driver.
    const int rateLines =
        static_cast<int>(linesStartingWith(program.run->stdoutText(), "Transfer Rate: ").size());
    program.run->waitForOutput("Transfer Rate: ", 10s, rateLines + 1);
    program.x.pressKey(program.window, XK_Escape);
    const auto exit = program.run->waitExit(10s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal << "\n" << program.run->stderrText();
    EXPECT_EQ(exit->status, 0) << program.run->stderrText();
}
