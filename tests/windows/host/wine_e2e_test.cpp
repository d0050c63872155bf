// Proves readback-demo.exe as a Windows user meets it, under Wine over Mesa on the test display:
// the exact start-up lines with WGL's swap-control line, the window's two halves, the space and
// s keys (a valid 1048630-byte screenshot.bmp that ImageMagick reads, replaced by a second
// press), escape with status 0, Ctrl+C (SIGINT, which Wine turns into the console event) with
// Windows' own status, and the termination lines of a driver without a capability.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "tests/support/e2e_support.h"
#include "tests/support/scratch_dir.h"

using namespace readback::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string WINDOWS_PROGRAM = READBACK_WINDOWS_PROGRAM;

// The program's lines without the carriage returns that the Windows C runtime puts before
// every newline.
std::vector<std::string> windowsLines(const std::string& text) {
    std::vector<std::string> lines = splitLines(text);
    for (std::string& line : lines) {
        while (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    }
    return lines;
}

// On a terminal Wine puts its console emulation between the program and the terminal, which
// redraws the text with escape sequences; through a pipe the bytes arrive as written. The
// program flushes its start-up lines, while the rate lines wait in the C runtime's buffer
// until exit flushes it.
RunOptions wineOptions(RunOptions options = {}) {
    options.arguments.insert(options.arguments.begin(), WINDOWS_PROGRAM);
    options.stdoutIsTerminal = false;
    return options;
}

// The program under Wine with its window found (by the process id, which Wine keeps).
struct WineProgram : RunningProgram {
    explicit WineProgram(RunOptions options = {})
        : RunningProgram(wineOptions(std::move(options))) {}

    // Waits for the window and the verdict line, then for frames to show.
    ::testing::AssertionResult waitUntilShowing(std::chrono::seconds timeout = 60s) {
        if (!x.connected()) {
            return ::testing::AssertionFailure() << "no X display";
        }
        window = x.findWindow(run->pid(), "", timeout);
        if (window == None) {
            return ::testing::AssertionFailure() << "no window; stdout:\n"
                                                 << run->stdoutText() << "\nstderr:\n"
                                                 << run->stderrText();
        }
        if (!run->waitForOutput("Framebuffer complete.", timeout)) {
            return ::testing::AssertionFailure() << "no verdict; stdout:\n" << run->stdoutText();
        }
        Capture capture;
        return clientAfterFrames(&capture, 2);
    }

    // The client area. With no window manager Wine draws the frame itself (the prefix is set
    // up unmanaged, which spares a wait at every exit), so the X window is the whole window:
    // borders left, right and below of equal width, the title bar above.
    ::testing::AssertionResult captureClient(Capture* out) {
        Capture whole;
        if (!x.capture(window, &whole) || whole.width < 1024 || whole.height < 512) {
            return ::testing::AssertionFailure() << "no capture of the window";
        }
        const int border = (whole.width - 1024) / 2;
        const int top = whole.height - border - 512;
        out->width = 1024;
        out->height = 512;
        out->rgb.assign(1024 * 512 * 3, 0);
        for (int y = 0; y < 512; ++y) {
            const auto from = whole.rgb.begin() +
                              (static_cast<std::ptrdiff_t>(top + y) * whole.width + border) * 3;
            std::copy(from, from + 1024 * 3,
                      out->rgb.begin() + static_cast<std::ptrdiff_t>(y) * 1024 * 3);
        }
        return ::testing::AssertionSuccess();
    }

    // Captures the client area once `frames` further frames have been shown (each frame
    // changes the right half's brightness).
    ::testing::AssertionResult clientAfterFrames(Capture* out, int frames) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        if (auto captured = captureClient(out); !captured) {
            return captured;
        }
        std::uint64_t last = rightHalfDigest(*out);
        for (int seen = 0; seen < frames;) {
            if (std::chrono::steady_clock::now() > deadline) {
                return ::testing::AssertionFailure() << "only " << seen << " frames shown";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (auto captured = captureClient(out); !captured) {
                return captured;
            }
            const std::uint64_t digest = rightHalfDigest(*out);
            seen += digest != last ? 1 : 0;
            last = digest;
        }
        return ::testing::AssertionSuccess();
    }

    // Escape, then the exit; the status, or -1 when the program did not end normally in time.
    int pressEscapeAndWait() {
        x.pressKey(window, XK_Escape);
        x.sync();
        const auto exit = run->waitExit(30s);
        return exit && exit->exited ? exit->status : -1;
    }
};

const std::vector<std::string> STARTUP_LINES = {
    "Video card supports GL_ARB_framebuffer_object.",
    "Video card supports GL_ARB_multisample.",
    "Video card supports GL_ARB_texture_multisample.",
    "Video card supports GL_ARB_pixel_buffer_object.",
    "Video card supports WGL_EXT_swap_control.",
    "",
    "===== FBO STATUS =====",
};

TEST(WineProgram, StartsWithTheWglLinesAndShowsBothHalves) {
    WineProgram program;
    ASSERT_TRUE(program.waitUntilShowing());

    // The left half holds the mesh on black; the right half the brightened copy with the
    // overlay's white text.
    Capture capture;
    ASSERT_TRUE(program.clientAfterFrames(&capture, 3));
    EXPECT_FALSE(leftHalfIsBlack(capture));
    EXPECT_GT(overlayLineLength(capture, 0), 0);
    EXPECT_GT(overlayLineLength(capture, 5), 0);

    // Exit flushes the rate lines too.
    EXPECT_EQ(program.pressEscapeAndWait(), 0);
    const auto lines = windowsLines(program.run->stdoutText());
    ASSERT_GE(lines.size(), 14u) << program.run->stdoutText();
    for (std::size_t i = 0; i < STARTUP_LINES.size(); ++i) {
        EXPECT_EQ(lines[i], STARTUP_LINES[i]);
    }
    EXPECT_TRUE(std::regex_match(
        lines[7], std::regex("Max Number of Color Buffer Attachment Points: [1-9][0-9]*")))
        << lines[7];
    EXPECT_TRUE(std::regex_match(lines[8], std::regex("Max Number of Samples for MSAA: [0-9]+")))
        << lines[8];
    EXPECT_EQ(lines[9], "Color Attachment 0: GL_TEXTURE, 512x512, GL_RGBA8");
    EXPECT_TRUE(std::regex_match(
        lines[10],
        std::regex(
            R"(Depth Attachment: GL_RENDERBUFFER, 512x512, GL_DEPTH_COMPONENT(16|24|32)?, MSAA\(0\))")))
        << lines[10];
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "Framebuffer complete.");
    EXPECT_EQ(lines[13], "Transfer Rate: 0.0 Mpixels/s. (0.0 FPS)");
    // freeglut is built without its warnings, which under Wine would say "CreateDC failed".
    EXPECT_EQ(program.run->stderrText().find("freeglut"), std::string::npos)
        << program.run->stderrText();
}

TEST(WineProgram, SpaceTogglesThePathAndSSavesAValidScreenshot) {
    ScratchDir directory;
    ASSERT_FALSE(directory.path().empty());
    RunOptions options;
    options.workingDirectory = directory.path().string();
    WineProgram program(options);
    ASSERT_TRUE(program.waitUntilShowing());

    program.x.pressKey(program.window, XK_space);
    program.x.sync();
    ASSERT_TRUE(program.run->waitForOutput("PBO mode: off", 10s)) << program.run->stdoutText();

    const fs::path screenshot = directory.path() / "screenshot.bmp";
    for (int press = 1; press <= 2; ++press) {
        program.x.pressKey(program.window, XK_s);
        program.x.sync();
        ASSERT_TRUE(program.run->waitForOutput("Saved screenshot.bmp (Elapsed ", 10s, press))
            << program.run->stdoutText();
        ASSERT_TRUE(fs::exists(screenshot));
        EXPECT_EQ(fs::file_size(screenshot), 1048630u);
    }
    std::ifstream file(screenshot, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_EQ(bytes.size(), 1048630u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // The second save replaced the first through a temporary file, and none is left.
    EXPECT_EQ(directoryEntries(directory.path()), std::vector<std::string>{"screenshot.bmp"});
    const std::string identify = READBACK_IMAGEMAGICK_IDENTIFY;
    if (!identify.empty()) {
        const std::string command = identify + " -format '%w %h' '" + screenshot.string() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char answer[64] = {};
        const std::size_t got = fread(answer, 1, sizeof answer - 1, pipe);
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(std::string(answer, got), "512 512");
    }
    for (const std::string& line : windowsLines(program.run->stdoutText())) {
        if (line.starts_with("Saved ")) {
            EXPECT_TRUE(std::regex_match(
                line, std::regex(R"(Saved screenshot\.bmp \(Elapsed [0-9.e+-]+ ms\))")))
                << line;
        }
    }

    EXPECT_EQ(program.pressEscapeAndWait(), 0);
}

// Wine turns SIGINT into the console's CTRL_C_EVENT (SIGTERM and SIGHUP end a Wine process
// without an event). The program's handler ends it as Windows' own would, with
// STATUS_CONTROL_C_EXIT (Wine passes its low byte, 0x3A, as the status), once the rate lines
// are flushed; a screenshot being saved leaves the previous file or the new one whole, and no
// temporary.
TEST(WineProgram, ControlCEndsItWithTheConsoleStatusKeepingTheRateLinesAndNoTemporary) {
    ScratchDir directory;
    ASSERT_FALSE(directory.path().empty());
    const fs::path screenshot = directory.path() / "screenshot.bmp";
    std::ofstream(screenshot, std::ios::binary) << std::string(4096, 'p');
    RunOptions options;
    options.workingDirectory = directory.path().string();
    WineProgram program(options);
    ASSERT_TRUE(program.waitUntilShowing());
    std::this_thread::sleep_for(2s);  // rate lines, waiting in the C runtime's buffer

    program.x.pressKey(program.window, XK_s);
    program.x.sync();
    program.run->terminate(SIGINT);
    const auto exit = program.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value()) << "the console event did not end it";
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
    EXPECT_EQ(exit->status, 0xC000013A & 0xFF);
    int rateLines = 0;
    for (const std::string& line : windowsLines(program.run->stdoutText())) {
        rateLines += line.starts_with("Transfer Rate: ") ? 1 : 0;
    }
    EXPECT_GE(rateLines, 1) << program.run->stdoutText();
    EXPECT_EQ(directoryEntries(directory.path()), std::vector<std::string>{"screenshot.bmp"});
    const auto size = fs::file_size(screenshot);
    EXPECT_TRUE(size == 4096 || size == 1048630) << size;
}

TEST(WineProgram, EndsWithTheTerminationLineWhenACapabilityIsMissing) {
    struct Case {
        const char* hidden;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"-GL_ARB_framebuffer_object",
         {"Video card does NOT support GL_ARB_framebuffer_object.",
          "Video card supports GL_ARB_multisample.",
          "Video card supports GL_ARB_texture_multisample.",
          "Video card supports GL_ARB_pixel_buffer_object.",
          "Video card supports WGL_EXT_swap_control.",
          "Termination program due to FBO is NOT supported"}},
        {"-GL_ARB_pixel_buffer_object", {}},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.environment.emplace_back("MESA_EXTENSION_OVERRIDE", c.hidden);
        ProgramRun run(PROGRAM_PATH, quietOptions(wineOptions(options)));
        const auto exit = run.waitExit(60s);
        ASSERT_TRUE(exit.has_value()) << c.hidden;
        EXPECT_TRUE(exit->exited) << c.hidden;
        EXPECT_EQ(exit->status, 0) << c.hidden;
        const auto lines = windowsLines(run.stdoutText());
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, c.lines) << c.hidden;
        } else {
            ASSERT_GE(lines.size(), 2u) << run.stdoutText();
            EXPECT_EQ(lines[3], "Video card does NOT supports GL_ARB_pixel_buffer_object.");
            EXPECT_EQ(lines[lines.size() - 2], "Framebuffer complete.");
            EXPECT_EQ(lines.back(), "Termination program due to PBO is NOT supported");
        }
    }
}

}  // namespace
