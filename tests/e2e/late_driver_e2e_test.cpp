// Proves that readback-demo's own two-buffer path is right by the rules, not by its driver's
// timing: run over the late driver (late_driver_program.cpp), which hands out every mapping as
// a copy poisoned at its unmap and never lets a read land early, the right half is still the
// left half's image brightened by one shift, pixel for pixel, in a still pose.
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/support/e2e_support.h"

using namespace readback::test;

namespace {

int brightened(int value, int shift) {
    return std::min(255, value + shift);
}

// Pixels of the right half, away from the overlay text, that are not the left half's
// brightened by the shift read where the left half is black; -1 when no black is found.
int mismatchesOfTheRightHalf(const Capture& shown) {
    int shift = -1;
    for (int y = 0; y < 512 && shift < 0; ++y) {
        for (int x = 0; x < HALF_WIDTH && shift < 0; ++x) {
            if (!inOverlayText(x + HALF_WIDTH, y) && shown.at(x, y) == Capture::Pixel{0, 0, 0}) {
                shift = shown.at(x + HALF_WIDTH, y).r;
            }
        }
    }
    if (shift < 0) {
        return -1;
    }
    int mismatches = 0;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < HALF_WIDTH; ++x) {
            if (inOverlayText(x + HALF_WIDTH, y)) {
                continue;
            }
            const auto o = shown.at(x, y);
            const auto p = shown.at(x + HALF_WIDTH, y);
            const bool same = p.r == brightened(o.r, shift) && p.g == brightened(o.g, shift) &&
                              p.b == brightened(o.b, shift);
            mismatches += same ? 0 : 1;
        }
    }
    return mismatches;
}

}  // namespace

TEST(LateDriverE2e, TheTwoBufferPathShowsTheRightImagesOverTheLateDriver) {
    RunningProgram program(frozenClockOptions());
    ASSERT_TRUE(program.waitUntilRunning());
    const std::string stdoutText = program.run->stdoutText();
    EXPECT_NE(stdoutText.find("GL_ARB_pixel_buffer_object"), std::string::npos) << stdoutText;
    for (int capture = 0; capture < 2; ++capture) {
        Capture shown;
        // Past the first frames, whose pack buffers held nothing yet.
        ASSERT_TRUE(program.captureAfterFrames(&shown, 4));
        ASSERT_FALSE(leftHalfIsBlack(shown));
        EXPECT_EQ(mismatchesOfTheRightHalf(shown), 0);
    }
}
