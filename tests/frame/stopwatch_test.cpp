// Proves the Stopwatch's interval semantics: running queries grow, stopped queries are fixed,
// the units agree, and a stopwatch never started reports far more than a second.
#include "frame/stopwatch.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

// Times short sleeps with a Stopwatch and checks its readings while running, after stopping, after
// a restart and without a start, then tests the counter functions directly.
TEST(Stopwatch, RunningQueriesGrowAndStoppedQueriesAreEqual) {
    Stopwatch watch;
    watch.start();
    const double first = watch.elapsedMicros();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double second = watch.elapsedMicros();
    EXPECT_GE(first, 0.0);
    EXPECT_GT(second, first);

    watch.stop();
    const double stopped = watch.elapsedMicros();
    // Time must pass here, or a watch that kept running could go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(watch.elapsedMicros(), stopped);
    // sleep_for waits at least the 2 ms requested, hence the lower bound; an upper bound would
    // depend on machine load.
    EXPECT_GE(stopped, 2000.0);
    EXPECT_DOUBLE_EQ(watch.elapsedMillis(), stopped * 0.001);
    EXPECT_DOUBLE_EQ(watch.elapsedSeconds(), stopped * 0.000001);
}

TEST(Stopwatch, RestartBeginsANewInterval) {
    Stopwatch watch;
    watch.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    watch.stop();
    const double longInterval = watch.elapsedMillis();
    watch.start();
    watch.stop();
    // A watch that added intervals together would report at least the first 20 ms again.
    EXPECT_LT(watch.elapsedMillis(), longInterval);
}

TEST(Stopwatch, NeverStartedReportsFarMoreThanOneSecond) {
    Stopwatch watch;
    EXPECT_GT(watch.elapsedSeconds(), 60.0);
}

TEST(Stopwatch, CounterNeverDecreases) {
    std::int64_t previous = readCounter();
    for (int i = 0; i < 10000; ++i) {
        const std::int64_t now = readCounter();
        // Equal readings are allowed, since two calls can fall within one tick.
        ASSERT_GE(now, previous);
        previous = now;
    }
#if defined(_WIN32)
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    EXPECT_EQ(counterFrequency(), frequency.QuadPart);
#else
    // One tick is a nanosecond here.
    EXPECT_EQ(counterFrequency(), 1000000000);
#endif
}
