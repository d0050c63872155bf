// Shared pieces of the end-to-end tests: where the program is, how to start it on the test
// display, and how to wait for its window.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/driver_facts.h"
#include "tests/support/program_run.h"
#include "tests/support/x11_session.h"

namespace readback::test {

inline const std::string PROGRAM_PATH = READBACK_DEMO_PATH;

// The start-up lines of the four GL capabilities, all present on both test drivers.
inline constexpr const char* CAPABILITY_LINES[] = {
    "Video card supports GL_ARB_framebuffer_object.",
    "Video card supports GL_ARB_multisample.",
    "Video card supports GL_ARB_texture_multisample.",
    "Video card supports GL_ARB_pixel_buffer_object.",
};
inline constexpr const char* SWAP_CONTROL_LINE = "Video card supports WGL_EXT_swap_control.";

// The start-up lines before the framebuffer report with every capability present: the four,
// then the swap-control line where the display's driver lists it (zink does).
inline std::vector<std::string> capabilityLines() {
    std::vector<std::string> lines(std::begin(CAPABILITY_LINES), std::end(CAPABILITY_LINES));
    if (displayListsSwapControl()) {
        lines.emplace_back(SWAP_CONTROL_LINE);
    }
    return lines;
}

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

    ::testing::AssertionResult capture(Capture* out) {
        if (!x.capture(window, out) || out->width != 1024 || out->height != 512) {
            return ::testing::AssertionFailure() << "no 1024x512 capture of the window";
        }
        return ::testing::AssertionSuccess();
    }

    // Captures once `frames` further frames have been shown. Input sent (and synced) before the
    // call is in the program's queue, and the toolkit handles everything queued before it draws
    // the next frame, so two frames suffice for that input to be drawn; zink shows its frames
    // through Vulkan's presentation a few frames after it drew them, hence six.
    ::testing::AssertionResult captureAfterFrames(
        Capture* out, int frames = 6, std::chrono::seconds timeout = std::chrono::seconds(10));

    // Captures until `accept` holds; `out` keeps the last capture either way.
    ::testing::AssertionResult captureUntil(
        const std::function<bool(const Capture&)>& accept, Capture* out,
        std::chrono::seconds timeout = std::chrono::seconds(10));
};

// The lines of standard output that begin with `prefix`, in order.
inline std::vector<std::string> linesStartingWith(const std::string& text,
                                                  const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : splitLines(text)) {
        if (line.starts_with(prefix)) {
            found.push_back(line);
        }
    }
    return found;
}

// Where things stand in a capture of the 1024x512 window (x from the left, y from the top).
inline constexpr int HALF_WIDTH = 512;

struct Box {
    int x, y, width, height;
};

inline bool isWhite(const Capture::Pixel& p) {
    return p.r == 255 && p.g == 255 && p.b == 255;
}

inline int countPixels(const Capture& capture, const Box& box,
                       const std::function<bool(const Capture::Pixel&)>& test) {
    int count = 0;
    for (int y = box.y; y < box.y + box.height; ++y) {
        for (int x = box.x; x < box.x + box.width; ++x) {
            count += test(capture.at(x, y)) ? 1 : 0;
        }
    }
    return count;
}

inline int countWhite(const Capture& capture, const Box& box) {
    return countPixels(capture, box, isWhite);
}

// The overlay draws 8x13 glyphs from x = 1 of the right half, at the baselines below (counted
// upwards from the bottom of the window); a glyph cell reaches 2 rows below its baseline and
// 10 above it.
inline constexpr int OVERLAY_LINE_COUNT = 6;
inline constexpr int OVERLAY_BASELINES[OVERLAY_LINE_COUNT] = {499, 486, 473, 460, 14, 1};
inline constexpr int GLYPH_WIDTH = 8;
inline constexpr int GLYPH_ROWS = 13;

// Glyph cell `cell` of overlay line `line` (0 to 5, in drawing order).
inline Box overlayCell(int line, int cell) {
    const int top = 511 - (OVERLAY_BASELINES[line] + 10);
    const int bottom = std::min(511, top + GLYPH_ROWS - 1);
    return {HALF_WIDTH + 1 + GLYPH_WIDTH * cell, top, GLYPH_WIDTH, bottom - top + 1};
}

// The number of glyph cells up to the last one with white in it: the length of the text that
// stands on the line.
inline int overlayLineLength(const Capture& capture, int line) {
    constexpr int MAX_CELLS = (HALF_WIDTH - 1) / GLYPH_WIDTH;
    int length = 0;
    for (int cell = 0; cell < MAX_CELLS; ++cell) {
        if (countWhite(capture, overlayCell(line, cell)) > 0) {
            length = cell + 1;
        }
    }
    return length;
}

// The white pixels of one glyph cell, row by row.
inline std::vector<bool> whiteMask(const Capture& capture, const Box& box) {
    std::vector<bool> mask;
    for (int y = box.y; y < box.y + box.height; ++y) {
        for (int x = box.x; x < box.x + box.width; ++x) {
            mask.push_back(isWhite(capture.at(x, y)));
        }
    }
    return mask;
}

// The two blocks of overlay text in the right half: four lines at the top, two at the bottom,
// none longer than 32 characters.
inline bool inOverlayText(int x, int y) {
    return x >= HALF_WIDTH && x < HALF_WIDTH + 1 + 32 * GLYPH_WIDTH &&
           (y <= overlayCell(3, 0).y + GLYPH_ROWS || y >= overlayCell(4, 0).y - 1);
}

inline bool leftHalfIsBlack(const Capture& capture) {
    return countPixels(capture, {0, 0, HALF_WIDTH, 512}, [](const Capture::Pixel& p) {
               return p.r != 0 || p.g != 0 || p.b != 0;
           }) == 0;
}

// Number of pixels of the left half that differ between two captures by more than
// `tolerance` in some channel.
inline int leftHalfDifference(const Capture& a, const Capture& b, int tolerance = 0) {
    int count = 0;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < HALF_WIDTH; ++x) {
            const auto p = a.at(x, y);
            const auto q = b.at(x, y);
            const bool differs = std::abs(p.r - q.r) > tolerance ||
                                 std::abs(p.g - q.g) > tolerance || std::abs(p.b - q.b) > tolerance;
            count += differs ? 1 : 0;
        }
    }
    return count;
}

// FNV-1a over the right half; it changes with every frame, since the brightness shift does.
inline std::uint64_t rightHalfDigest(const Capture& capture) {
    std::uint64_t hash = 1469598103934665603u;
    for (int y = 0; y < capture.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * capture.width * 3;
        for (std::size_t i = row + HALF_WIDTH * 3; i < row + capture.width * 3u; ++i) {
            hash = (hash ^ capture.rgb[i]) * 1099511628211u;
        }
    }
    return hash;
}

// Writes the capture where a failing test can point to it.
inline std::string keepForInspection(const Capture& capture, const std::string& name) {
    const std::string path = ::testing::TempDir() + name + ".ppm";
    return capture.savePpm(path) ? path : "(could not write " + path + ")";
}

inline ::testing::AssertionResult RunningProgram::captureAfterFrames(Capture* out, int frames,
                                                                     std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (auto captured = capture(out); !captured) {
        return captured;
    }
    std::uint64_t last = rightHalfDigest(*out);
    int seen = 0;
    while (seen < frames) {
        if (std::chrono::steady_clock::now() > deadline) {
            return ::testing::AssertionFailure()
                   << "only " << seen << " of " << frames << " frames shown in time";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (auto captured = capture(out); !captured) {
            return captured;
        }
        const std::uint64_t digest = rightHalfDigest(*out);
        seen += digest != last ? 1 : 0;
        last = digest;
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult RunningProgram::captureUntil(
    const std::function<bool(const Capture&)>& accept, Capture* out, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (auto captured = capture(out); !captured) {
            return captured;
        }
        if (accept(*out)) {
            return ::testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return ::testing::AssertionFailure() << "not shown within " << timeout.count() << " s";
}

#ifdef READBACK_FROZEN_CLOCK_PATH
// Stops the program's animation (frozen_clock_preload.cpp), so that the off-screen image is
// the same in every frame until the input changes it. The library goes after whatever the
// options or the test run preload already.
inline RunOptions frozenClockOptions(RunOptions options = {}) {
    const auto appended = [&](const char* name, const std::string& item) {
        std::string value;
        if (const char* inherited = std::getenv(name); inherited != nullptr) {
            value = inherited;
        }
        for (const auto& [key, given] : options.environment) {
            if (key == name) {
                value = given;
            }
        }
        return value.empty() ? item : value + ":" + item;
    };
    const std::string preload = appended("LD_PRELOAD", READBACK_FROZEN_CLOCK_PATH);
    // A sanitizer runtime linked into the program would otherwise refuse to come second.
    const std::string asan = appended("ASAN_OPTIONS", "verify_asan_link_order=0");
    std::erase_if(options.environment, [](const auto& entry) {
        return entry.first == "LD_PRELOAD" || entry.first == "ASAN_OPTIONS";
    });
    options.environment.emplace_back("LD_PRELOAD", preload);
    options.environment.emplace_back("ASAN_OPTIONS", asan);
    return options;
}
#endif

}  // namespace readback::test
