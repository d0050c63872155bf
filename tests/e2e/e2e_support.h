// Shared pieces of the end-to-end tests: where the program is, how to start it on the test
// display, and how to wait for its window.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/x11_session.h"

namespace readback::test {

inline const std::string PROGRAM_PATH = READBACK_DEMO_PATH;

// Start-up output up to and including the verdict, as the program prints it on llvmpipe.
inline constexpr const char* CAPABILITY_LINES[] = {
    "Video card supports GL_ARB_framebuffer_object.",
    "Video card supports GL_ARB_multisample.",
    "Video card supports GL_ARB_texture_multisample.",
    "Video card supports GL_ARB_pixel_buffer_object.",
};

inline RunOptions quietOptions(RunOptions options = {}) {
    // Keeps Mesa's retrace wait out of the measurement.
    options.environment.emplace_back("vblank_mode", "0");
    return options;
}

// A running program with its window found on the display.
struct RunningProgram {
    std::unique_ptr<ProgramRun> run;
    X11Session x;
    Window window = None;

    explicit RunningProgram(RunOptions options = {})
        : run(std::make_unique<ProgramRun>(PROGRAM_PATH, quietOptions(std::move(options)))) {}

    // Waits for the window and for the first rate line, which the first frame prints.
    ::testing::AssertionResult waitUntilRunning(
        std::chrono::seconds timeout = std::chrono::seconds(30)) {
        if (!x.connected()) {
            return ::testing::AssertionFailure() << "no X display";
        }
        window = x.findWindow(run->pid(), PROGRAM_PATH, timeout);
        if (window == None) {
            return ::testing::AssertionFailure() << "no window; stdout:\n"
                                                 << run->stdoutText() << "\nstderr:\n"
                                                 << run->stderrText();
        }
        if (!run->waitForOutput("Transfer Rate: ", timeout)) {
            return ::testing::AssertionFailure() << "no frame; stdout:\n" << run->stdoutText();
        }
        return ::testing::AssertionSuccess();
    }
};

}  // namespace readback::test
