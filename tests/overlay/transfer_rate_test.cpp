// Proves the rate line's pacing: the first call reports at once over no frames, frames are
// counted until a second has passed, the reporting frame is not counted and each report starts
// a new interval. The pacing runs on a timer set by hand, so no test waits on the real clock.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "overlay/statistics.h"
#include "overlay/statistics_detail.h"
#include "tests/support/stdout_capture.h"

namespace {

using readback::test::StdoutCapture;
using statistics::detail::TransferRateLine;

constexpr const char* ZERO_LINE = "Transfer Rate: 0.0 Mpixels/s. (0.0 FPS)\n";

// Reads what the test sets; like a Stopwatch never started, it first reads far past a second.
struct HandTimer {
    double seconds = 3600.0;
    int starts = 0;
    double elapsedSeconds() const { return seconds; }
    void start() {
        ++starts;
        seconds = 0.0;
    }
};

// The program's own line, on its own Stopwatch: the only test here that calls it, so its call
// is the process's first wherever the test runs.
TEST(PrintTransferRate, FirstCallReportsZeroAtOnceAndLeavesDefaultFormat) {
    StdoutCapture capture;
    printTransferRate();
    EXPECT_EQ(capture.text(), ZERO_LINE);
    std::cout << 0.1234567 << ' ' << 1234567.0;
    EXPECT_EQ(capture.text(), std::string(ZERO_LINE) + "0.123457 1.23457e+06");
}

TEST(TransferRateLine, FirstFrameReportsNoFramesAndStartsTheInterval) {
    TransferRateLine line;
    HandTimer timer;
    std::ostringstream out;
    line.frame(out, timer);
    EXPECT_EQ(out.str(), ZERO_LINE);
    EXPECT_EQ(timer.starts, 1);
    EXPECT_EQ(line.framesCounted(), 0);
}

// 40 frames below a second, the last of them just below it, then one at
// 1.25 s: the report covers the 40 (32 FPS, a quarter of that in Mpixels/s) and not itself.
TEST(TransferRateLine, CountsFramesBelowASecondAndReportsThemAtTheFirstPastIt) {
    TransferRateLine line;
    HandTimer timer;
    std::ostringstream out;
    line.frame(out, timer);
    out.str("");
    for (int i = 0; i < 40; ++i) {
        timer.seconds = i == 39 ? 0.9999999999 : i * 0.025;
        line.frame(out, timer);
    }
    EXPECT_EQ(out.str(), "") << "counted frames must not report";
    EXPECT_EQ(line.framesCounted(), 40);
    EXPECT_EQ(timer.starts, 1);

    timer.seconds = 1.25;
    line.frame(out, timer);
    EXPECT_EQ(out.str(), "Transfer Rate: 8.0 Mpixels/s. (32.0 FPS)\n");
    EXPECT_EQ(timer.starts, 2) << "a report starts a new interval";
    EXPECT_EQ(line.framesCounted(), 0);

    // The new interval counts from its own start.
    timer.seconds = 0.5;
    line.frame(out, timer);
    EXPECT_EQ(line.framesCounted(), 1);
}

// Exactly one second already reports; a slow frame with none counted before it reports zero.
TEST(TransferRateLine, ASecondExactlyReportsAndASlowFrameAloneReportsZero) {
    TransferRateLine line;
    HandTimer timer;
    std::ostringstream out;
    line.frame(out, timer);
    timer.seconds = 0.5;
    for (int i = 0; i < 60; ++i) {
        line.frame(out, timer);
    }
    timer.seconds = 1.0;
    line.frame(out, timer);
    timer.seconds = 2.5;
    line.frame(out, timer);
    EXPECT_EQ(out.str(),
              std::string(ZERO_LINE) + "Transfer Rate: 15.0 Mpixels/s. (60.0 FPS)\n" + ZERO_LINE);
    EXPECT_EQ(timer.starts, 3);
}

}  // namespace
