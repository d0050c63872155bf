// Proves what a user sees of the scene: the lit golden mesh fills part of the left half,
// turns from one capture to the next, and its brightened copy stands in the right half.
#include <gtest/gtest.h>

#include "tests/support/e2e_support.h"

using namespace readback::test;

namespace {

// Gold: red above green above blue, clearly coloured.
bool golden(const Capture::Pixel& p) {
    return p.r >= 90 && p.r >= p.g && p.g > p.b + 30;
}

int countLeft(const Capture& c, bool (*test)(const Capture::Pixel&)) {
    int n = 0;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            n += test(c.at(x, y)) ? 1 : 0;
        }
    }
    return n;
}

}  // namespace

TEST(Scene, GoldenMeshTurnsOnTheLeftAndIsBrightenedOnTheRight) {
    RunningProgram program;
    ASSERT_TRUE(program.waitUntilRunning());
    // Past the first frames shown, which zink presents a few frames late.
    Capture first;
    ASSERT_TRUE(program.captureAfterFrames(&first));
    // The turn is waited for, not timed: a loaded machine draws fewer frames in a second.
    const int area = 512 * 512;
    const auto changedFromFirst = [&](const Capture& c) {
        int changed = 0;
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) {
                changed += first.at(x, y) == c.at(x, y) ? 0 : 1;
            }
        }
        return changed;
    };
    Capture second;
    EXPECT_TRUE(program.captureUntil(
        [&](const Capture& c) {
            return changedFromFirst(c) > area / 100 && countLeft(c, golden) > area / 50;
        },
        &second))
        << "the mesh did not turn";

    for (const Capture* c : {&first, &second}) {
        const int gold = countLeft(*c, golden);
        EXPECT_GT(gold, area / 50) << "too little gold in the left half";
    }
    const int changed = changedFromFirst(second);
    EXPECT_GT(changed, area / 100) << "the mesh did not turn";

    // The copy lags a frame or two behind, so compare whole halves: where the left shows
    // gold, the right shows the same shape, every channel raised by the frame's shift.
    int brighterOrSaturated = 0;
    int goldenLeft = 0;
    for (int y = 40; y < 470; ++y) {
        for (int x = 200; x < 512; ++x) {
            const auto left = second.at(x, y);
            if (!golden(left)) {
                continue;
            }
            ++goldenLeft;
            const auto right = second.at(x + 512, y);
            const bool raised = (right.r >= left.r || right.r == 255) &&
                                (right.g >= left.g || right.g == 255) && right.b >= left.b;
            brighterOrSaturated += raised ? 1 : 0;
        }
    }
    ASSERT_GT(goldenLeft, 0);
    EXPECT_GT(brighterOrSaturated, goldenLeft * 8 / 10);
}
