// Proves printTransferRate paces its reports by the second: the first call reports at once
// over no frames, frames are counted until a second has passed, the reporting frame is not
// counted, and std::cout keeps its own number format afterwards.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "frame/stopwatch.h"
#include "overlay/statistics.h"
#include "tests/support/stdout_capture.h"

namespace {

using readback::test::StdoutCapture;

constexpr const char* ZERO_LINE = "Transfer Rate: 0.0 Mpixels/s. (0.0 FPS)\n";

void sleepPastOneSecond() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
}

TEST(PrintTransferRate, FirstCallReportsZeroAndLeavesDefaultFormat) {
    StdoutCapture capture;
    printTransferRate();
    EXPECT_EQ(capture.text(), ZERO_LINE);
    std::cout << 0.1234567 << ' ' << 1234567.0;
    EXPECT_EQ(capture.text(), std::string(ZERO_LINE) + "0.123457 1.23457e+06");
}

TEST(PrintTransferRate, SlowFrameWithNoneCountedReportsZeroAgain) {
    StdoutCapture capture;
    printTransferRate();
    sleepPastOneSecond();
    printTransferRate();
    EXPECT_EQ(capture.text(), std::string(ZERO_LINE) + ZERO_LINE);
}

TEST(PrintTransferRate, ReportsCountedFramesOverTheInterval) {
    constexpr int FRAMES = 40;
    StdoutCapture capture;
    printTransferRate();  // reports at once and starts the first interval
    Stopwatch interval;
    interval.start();
    for (int i = 0; i < FRAMES; ++i) {
        printTransferRate();
    }
    ASSERT_EQ(capture.text(), ZERO_LINE) << "counted frames must not report";
    sleepPastOneSecond();
    printTransferRate();
    const double upperElapsed = interval.elapsedSeconds();

    const std::string report = capture.text().substr(std::string(ZERO_LINE).size());
    double mpixels = -1.0;
    double fps = -1.0;
    char tail[8] = {};
    ASSERT_EQ(std::sscanf(report.c_str(), "Transfer Rate: %lf Mpixels/s. (%lf FPS%7s", &mpixels,
                          &fps, tail),
              3)
        << report;
    EXPECT_STREQ(tail, ")") << report;
    EXPECT_EQ(report.back(), '\n');
    // FRAMES frames over an interval of at least one second and at most upperElapsed.
    EXPECT_LE(fps, FRAMES + 0.05);
    EXPECT_GE(fps, FRAMES / upperElapsed - 0.05);
    EXPECT_NEAR(mpixels, fps / 4.0, 0.05 + 0.0125 + 1e-9);

    // A new interval began with the report: the next frame is counted, not reported.
    printTransferRate();
    EXPECT_EQ(capture.text().size(), std::string(ZERO_LINE).size() + report.size());
}

}  // namespace
