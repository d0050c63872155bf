// Proves that the packaged program runs: unpacked from the .deb into a scratch root, the
// binary starts on the test display, reports a complete framebuffer, draws frames and ends
// with status 0 when its window is closed; the lab beside it measures and passes its check.
#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"
#include "tests/support/x11_session.h"

using namespace readback::test;
using namespace std::chrono_literals;

// The package is built and extracted under one scratch directory, and the two programs are then
// run straight from the extracted tree, without installing anything. The demo is watched from
// outside, through its output and its X11 window, and is closed by a window message before its
// exit status is read. The lab needs no window handling here: it gets a small fixed workload and
// ends by itself.
TEST(DebianPackage, UnpackedProgramStartsDrawsAndEnds) {
    ScratchDir scratch;
    // An empty path would turn "out" and "root" into directories relative to the current one.
    ASSERT_FALSE(scratch.path().empty());
    std::string log;
    const auto package = buildDebianPackage(scratch.path() / "out", &log);
    ASSERT_FALSE(package.empty()) << log;
    const auto root = scratch.path() / "root";
    const std::vector<std::string> extract = {"dpkg-deb", "--extract", package.string(),
                                              root.string()};
    const CommandResult extracted = runCommand(extract);
    ASSERT_EQ(extracted.status, 0) << describe(extract, extracted);

    const std::string program = (root / "usr" / "bin" / "readback-demo").string();
    RunOptions options;
    options.environment = childSanitizerEnvironment();
    // Mesa reads this variable; 0 stops buffer swaps from waiting for the display's refresh.
    options.environment.emplace_back("vblank_mode", "0");
    ProgramRun run(program, options);
    X11Session x;
    ASSERT_TRUE(x.connected());
    const Window window = x.findWindow(run.pid(), program, 30s);
    ASSERT_NE(window, None) << run.stdoutText() << run.stderrText();
    // The first rate line comes with the first call and covers no frames, so a single line would
    // not show that frames are being drawn.
    EXPECT_TRUE(run.waitForOutput("Transfer Rate: ", 30s, 2)) << run.stdoutText();
    // The leading newline requires the message to begin a line, after some earlier output.
    EXPECT_NE(run.stdoutText().find("\nFramebuffer complete.\n"), std::string::npos)
        << run.stdoutText();

    x.sendDeleteWindow(window);
    const auto exit = run.waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->status, 0);

    RunOptions labOptions;
    labOptions.environment = childSanitizerEnvironment();
    labOptions.arguments = {"--strategies", "direct,pbo-2",
                            "--sizes",      "256",
                            "--frames",     "3",
                            "--warmup",     "1",
                            "--repeats",    "1"};
    ProgramRun lab((root / "usr" / "bin" / "readback-lab").string(), labOptions);
    const auto labExit = lab.waitExit(60s);
    ASSERT_TRUE(labExit.has_value()) << lab.stderrText();
    EXPECT_TRUE(labExit->exited && labExit->status == 0) << lab.stdoutText() << lab.stderrText();
    // Two strategies at one size make two results, and each must pass.
    EXPECT_EQ(countOccurrences(lab.stdoutText(), " pass "), 2) << lab.stdoutText();
}
