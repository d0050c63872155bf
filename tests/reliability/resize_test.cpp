// Proves that resizing the window, to sizes smaller and larger than its own, neither rescales
// nor moves the picture: both halves stay 512x512 at the bottom-left corner, everything beyond
// them is the white of the cleared window, and frames keep coming at every size; a size beyond
// what the driver can render is clamped.
#include <thread>

#include <gtest/gtest.h>

#include "tests/reliability/reliability_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

namespace {

struct WindowSize {
    int width;
    int height;
};

// In the order applied to one running window: degenerate, smaller both ways, narrower but
// taller, larger both ways, and back to the start. The largest stays on the 1280x1024 test
// screen from the window's place at (100, 100), since a capture needs every pixel on the screen.
const WindowSize SIZES[] = {{1, 1}, {300, 200}, {900, 300}, {700, 800}, {1180, 900}, {1024, 512}};

// An 8x8 box given in picture coordinates: x from the left of the 1024x512 picture, y from its
// top. In a window of height h the picture's top row is row h - 512.
struct PictureBox {
    const char* name;
    int x;
    int y;
};

// Corners of the halves, away from the overlay text; the corners of the left half are black
// (the mesh turns in the middle), those of the right half a uniform brightened grey.
const PictureBox LEFT_CORNERS[] = {
    {"left bottom-left", 2, 502},
    {"left bottom-right", 502, 502},
    {"left top-left", 2, 2},
    {"left top-right", 502, 2},
};
const PictureBox RIGHT_CORNERS[] = {{"right bottom-right", 1014, 502},
                                    {"right top-right", 1014, 2}};
// Just beyond the picture: right of the right half and above the left half.
const PictureBox OUTSIDE[] = {{"beside the right half", 1026, 502},
                              {"above the left half", 2, -10}};

// The box's pixels in the capture, empty when not all of it is in the window.
std::vector<Capture::Pixel> boxPixels(const Capture& capture, const PictureBox& box) {
    const int top = box.y + capture.height - 512;
    if (box.x < 0 || top < 0 || box.x + 8 > capture.width || top + 8 > capture.height) {
        return {};
    }
    std::vector<Capture::Pixel> pixels;
    for (int y = top; y < top + 8; ++y) {
        for (int x = box.x; x < box.x + 8; ++x) {
            pixels.push_back(capture.at(x, y));
        }
    }
    return pixels;
}

bool allAre(const std::vector<Capture::Pixel>& pixels, const Capture::Pixel& expected) {
    return std::all_of(pixels.begin(), pixels.end(),
                       [&](const Capture::Pixel& p) { return p == expected; });
}

// Judges one capture; the text says what is wrong, empty when nothing is.
std::string layoutFaults(const Capture& capture) {
    std::string faults;
    int leftSeen = 0;
    int leftBlack = 0;
    for (const PictureBox& box : LEFT_CORNERS) {
        const auto pixels = boxPixels(capture, box);
        if (!pixels.empty()) {
            ++leftSeen;
            leftBlack += allAre(pixels, {0, 0, 0}) ? 1 : 0;
        }
    }
    // One corner may meet the turning mesh.
    if (leftSeen > 0 && leftBlack < std::max(1, leftSeen - 1)) {
        faults += std::to_string(leftBlack) + " of " + std::to_string(leftSeen) +
                  " visible left corners black; ";
    }
    for (const PictureBox& box : RIGHT_CORNERS) {
        const auto pixels = boxPixels(capture, box);
        if (pixels.empty()) {
            continue;
        }
        const auto grey = pixels.front();
        if (!allAre(pixels, grey) || grey.r != grey.g || grey.g != grey.b || grey.r == 255) {
            faults += std::string(box.name) + " not a uniform grey; ";
        }
    }
    for (const PictureBox& box : OUTSIDE) {
        const auto pixels = boxPixels(capture, box);
        if (!pixels.empty() && !allAre(pixels, {255, 255, 255})) {
            faults += std::string(box.name) + " not white; ";
        }
    }
    // The exact edges: the last column and the top row of the picture are drawn, the column and
    // the row beyond them are not.
    const int top = capture.height - 512;
    const Capture::Pixel white{255, 255, 255};
    if (capture.width > 1024 && capture.height > 4) {
        const int y = capture.height - 4;
        if (!(capture.at(1024, y) == white) || capture.at(1023, y) == white) {
            faults += "right edge not at x 1024; ";
        }
    }
    if (top > 0) {
        if (!(capture.at(4, top - 1) == white) || capture.at(4, top) == white) {
            faults += "top edge not 512 rows above the bottom; ";
        }
    }
    return faults;
}

TEST(Resize, HalvesStay512AtTheBottomLeftAndFramesGoOn) {
    RunningProgram program;
    ASSERT_TRUE(program.waitUntilRunning());
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        program.x.resize(program.window, size.width, size.height);
        int x = 0, y = 0, width = 0, height = 0;
        for (int i = 0; i < 100 && (width != size.width || height != size.height); ++i) {
            std::this_thread::sleep_for(20ms);
            program.x.windowGeometry(program.window, &x, &y, &width, &height);
        }
        ASSERT_EQ(width, size.width);
        ASSERT_EQ(height, size.height);

        // Frames drawn at the new size.
        const int before = countOccurrences(program.run->stdoutText(), RATE_LINE);
        ASSERT_TRUE(program.run->waitForOutput(RATE_LINE, 20s, before + 2))
            << "no frames at this size; stderr:\n"
            << program.run->stderrText();
        if (size.width < 16 || size.height < 16) {
            continue;
        }
        Capture capture;
        std::string faults;
        // Frames of the old size may still be on the screen for a moment.
        for (int attempt = 0; attempt < 20; ++attempt) {
            ASSERT_TRUE(program.x.capture(program.window, &capture));
            ASSERT_EQ(capture.width, size.width);
            faults = layoutFaults(capture);
            if (faults.empty()) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(faults, "") << keepForInspection(
            capture, "resize-" + std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    program.x.sendDeleteWindow(program.window);
    const auto exit = program.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(firstComplaint(program.run->stderrText()), "");
}

}  // namespace

// Drivers crash on a window larger than they can render (llvmpipe at 32767x32767): the program
// takes such a request back to the largest size it can draw and goes on drawing.
TEST(Resize, BeyondWhatTheDriverCanRenderIsClampedAndFramesGoOn) {
    RunningProgram program;
    ASSERT_TRUE(program.waitUntilRunning());
    constexpr int HUGE_SIDE = 32767;
    program.x.resize(program.window, HUGE_SIDE, HUGE_SIDE);
    int x = 0, y = 0, width = 0, height = 0;
    for (int i = 0; i < 250 && (width == 0 || width == 1024 || width == HUGE_SIDE); ++i) {
        std::this_thread::sleep_for(20ms);
        program.x.windowGeometry(program.window, &x, &y, &width, &height);
    }
    EXPECT_GT(width, 1024);
    EXPECT_LT(width, HUGE_SIDE);
    EXPECT_LT(height, HUGE_SIDE);
    const int before = countOccurrences(program.run->stdoutText(), RATE_LINE);
    ASSERT_TRUE(program.run->waitForOutput(RATE_LINE, 30s, before + 1))
        << "no frames at the clamped size; stderr:\n"
        << program.run->stderrText();

    program.x.resize(program.window, 1024, 512);
    const int later = countOccurrences(program.run->stdoutText(), RATE_LINE);
    ASSERT_TRUE(program.run->waitForOutput(RATE_LINE, 30s, later + 2));
    program.x.sendDeleteWindow(program.window);
    const auto exit = program.run->waitExit(30s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(firstComplaint(program.run->stderrText()), "");
}
