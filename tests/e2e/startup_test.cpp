// Proves the program's start-up and end as a user sees them: the exact capability and
// framebuffer lines, the termination lines of a driver without a capability, the window's
// two halves, the exit status of every way out, and no GL error reported by the driver.
#include <algorithm>
#include <map>
#include <regex>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "glext/driver_info.h"
#include "tests/support/e2e_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

namespace {

void expectFramebufferReport(const std::vector<std::string>& lines, std::size_t at) {
    ASSERT_GE(lines.size(), at + 8);
    EXPECT_EQ(lines[at], "");
    EXPECT_EQ(lines[at + 1], "===== FBO STATUS =====");
    EXPECT_TRUE(std::regex_match(
        lines[at + 2], std::regex("Max Number of Color Buffer Attachment Points: [1-9][0-9]*")))
        << lines[at + 2];
    EXPECT_TRUE(
        std::regex_match(lines[at + 3], std::regex("Max Number of Samples for MSAA: [0-9]+")))
        << lines[at + 3];
    EXPECT_EQ(lines[at + 4], "Color Attachment 0: GL_TEXTURE, 512x512, GL_RGBA8");
    EXPECT_TRUE(std::regex_match(
        lines[at + 5],
        std::regex(
            R"(Depth Attachment: GL_RENDERBUFFER, 512x512, GL_DEPTH_COMPONENT(16|24|32)?, MSAA\(0\))")))
        << lines[at + 5];
    EXPECT_EQ(lines[at + 6], "");
    EXPECT_EQ(lines[at + 7], "Framebuffer complete.");
}

}  // namespace

TEST(Startup, PrintsCapabilitiesReportAndVerdictThenRuns) {
    RunningProgram program;
    ASSERT_TRUE(program.waitUntilRunning());
    const auto lines = splitLines(program.run->stdoutText());
    // The swap-control line where the driver lists it (zink), and no line mentions swap
    // control where it does not (llvmpipe under Xvfb).
    const std::vector<std::string> expected = capabilityLines();
    const std::size_t report = expected.size();
    ASSERT_GE(lines.size(), report + 9) << program.run->stdoutText();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + report), expected);
    expectFramebufferReport(lines, report);
    EXPECT_EQ(program.run->stdoutText().find("swap_control") != std::string::npos,
              displayListsSwapControl())
        << program.run->stdoutText();
    EXPECT_TRUE(lines[report + 8].starts_with("Transfer Rate: ")) << lines[report + 8];
}

TEST(Startup, WithoutFramebufferObjectsEndsBeforeAnyFrame) {
    RunOptions options;
    options.environment.emplace_back("MESA_EXTENSION_OVERRIDE", "-GL_ARB_framebuffer_object");
    ProgramRun run(PROGRAM_PATH, quietOptions(options));
    const auto exit = run.waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->status, 0);
    std::vector<std::string> expected = capabilityLines();
    expected[0] = "Video card does NOT support GL_ARB_framebuffer_object.";
    expected.emplace_back("Termination program due to FBO is NOT supported");
    EXPECT_EQ(splitLines(run.stdoutText()), expected);
}

TEST(Startup, WithoutPixelBufferObjectsEndsAfterTheReport) {
    RunOptions options;
    options.environment.emplace_back("MESA_EXTENSION_OVERRIDE", "-GL_ARB_pixel_buffer_object");
    ProgramRun run(PROGRAM_PATH, quietOptions(options));
    const auto exit = run.waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->status, 0);
    const auto lines = splitLines(run.stdoutText());
    std::vector<std::string> expected = capabilityLines();
    expected[3] = "Video card does NOT supports GL_ARB_pixel_buffer_object.";
    const std::size_t report = expected.size();
    ASSERT_EQ(lines.size(), report + 9) << run.stdoutText();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + report), expected);
    expectFramebufferReport(lines, report);
    EXPECT_EQ(lines[report + 8], "Termination program due to PBO is NOT supported");
}

// --info adds the driver's lines once, after the whole start-up report (the termination line
// included), beside the other options: a run that ends at start-up and one that runs.
TEST(Startup, InfoNamesTheDriverOnceAfterTheReport) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool withPackBuffers;
    };
    const Case cases[] = {
        {"no pack buffers", {"--direct", "--info"}, false},
        {"a run", {"--info", "--seconds", "0.5", "-gldebug"}, true},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.arguments = c.arguments;
        if (!c.withPackBuffers) {
            options.environment.emplace_back("MESA_EXTENSION_OVERRIDE",
                                             "-GL_ARB_pixel_buffer_object");
        }
        ProgramRun run(PROGRAM_PATH, quietOptions(options));
        const auto exit = run.waitExit(30s);
        ASSERT_TRUE(exit.has_value()) << c.what;
        EXPECT_TRUE(exit->exited && exit->status == 0) << c.what << "\n" << run.stderrText();
        const auto lines = splitLines(run.stdoutText());
        const auto renderer = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("OpenGL renderer: ");
        });
        ASSERT_NE(renderer, lines.end()) << c.what << "\n" << run.stdoutText();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("OpenGL "); }),
                  3)
            << c.what;
        const auto at = static_cast<std::size_t>(renderer - lines.begin());
        ASSERT_GE(lines.size(), at + 4) << c.what;
        const std::string expectedBefore = c.withPackBuffers
                                               ? "Framebuffer complete."
                                               : "Termination program due to PBO is NOT supported";
        ASSERT_GE(at, 1u);
        EXPECT_EQ(lines[at - 1], expectedBefore) << c.what;
        EXPECT_TRUE(std::regex_match(lines[at + 1], std::regex("OpenGL version: [0-9]+\\..+")))
            << lines[at + 1];
        EXPECT_TRUE(lines[at + 2].starts_with("OpenGL vendor: ")) << lines[at + 2];
        // The program inherits this process's variables, and vblank_mode from quietOptions.
        const std::string& variables = lines[at + 3];
        EXPECT_TRUE(variables.starts_with("Driver variables: ")) << variables;
        EXPECT_NE((variables + " ").find(" vblank_mode=0 "), std::string::npos) << variables;
        for (const auto& [name, value] : glext::driverVariablesInEffect()) {
            if (name != "vblank_mode") {
                EXPECT_NE((variables + " ").find(" " + name + "=" + value + " "), std::string::npos)
                    << variables;
            }
        }
        if (c.withPackBuffers) {
            EXPECT_TRUE(lines.size() > at + 4 && lines[at + 4].starts_with("Transfer Rate: "))
                << run.stdoutText();
        } else {
            EXPECT_EQ(lines.size(), at + 4) << run.stdoutText();
        }
    }
}

TEST(Startup, WindowShowsTheOffscreenImageAndItsBrightenedCopy) {
    RunningProgram program;
    ASSERT_TRUE(program.waitUntilRunning());
    // Past the first frames, whose pack buffers may hold nothing ever written (counted as
    // shown: zink presents a few frames late).
    Capture capture;
    ASSERT_TRUE(program.captureAfterFrames(&capture));

    // The corners hold no text and, but for a rare pose of the turning mesh, no mesh: black on
    // the left; on the right the brightened black, one uniform grey (b, b, b) with b the
    // shift of the frame.
    const std::pair<int, int> corners[] = {{2, 2}, {509, 2}, {2, 509}, {509, 509}};
    int black = 0;
    for (const auto& [x, y] : corners) {
        black += capture.at(x, y) == Capture::Pixel{0, 0, 0} ? 1 : 0;
    }
    EXPECT_GE(black, 3);
    std::map<std::tuple<int, int, int>, int> greys;
    for (const auto& [x, y] : corners) {
        const auto p = capture.at(x + 512, y);
        ++greys[{p.r, p.g, p.b}];
    }
    const auto& [grey, count] =
        *std::max_element(greys.begin(), greys.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_GE(count, 3);
    const auto [r, g, b] = grey;
    EXPECT_EQ(r, g);
    EXPECT_EQ(g, b);
    EXPECT_GE(r, 1);
    EXPECT_LE(r, 199);
}

TEST(Startup, ClosingTheWindowEndsWithStatusZero) {
    RunningProgram program;
    ASSERT_TRUE(program.waitUntilRunning());
    program.x.sendDeleteWindow(program.window);
    const auto exit = program.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value()) << "still running after the close message";
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal << "\n" << program.run->stderrText();
    EXPECT_EQ(exit->status, 0);
}

TEST(Startup, DriverReportsNoGlErrorDuringARun) {
    RunOptions options;
    options.environment.emplace_back("MESA_DEBUG", "1");
    RunningProgram program(options);
    ASSERT_TRUE(program.waitUntilRunning());
    ASSERT_TRUE(program.run->waitForOutput("Transfer Rate: ", 30s, 3));
    program.x.sendDeleteWindow(program.window);
    ASSERT_TRUE(program.run->waitExit(30s).has_value());
    const std::string errors = program.run->stderrText();
    EXPECT_EQ(errors.find("Mesa: User error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("GL_INVALID"), std::string::npos) << errors;
}
