// Stopwatch: an interval timer on the system's monotonic high-resolution counter.
// Times the frame's read and process steps, drives the animation and paces the rate line.
// Not thread-safe; every stopwatch belongs to the main thread.
#pragma once

#include <cstdint>

class Stopwatch {
  public:
    Stopwatch();
    ~Stopwatch() = default;

    void start();
    void stop();

    // Length of the interval from the last start to the stop, or to now while running.
    // A stopwatch never started measures from count 0, which lies far in the past.
    double elapsedMicros();
    double elapsedMillis();
    double elapsedSeconds();

  private:
    bool stopped;
    std::int64_t frequency;
    std::int64_t startCount;
    std::int64_t endCount;
};

// The counter behind every Stopwatch: ticks that never decrease, and their rate per second.
// Its origin lies an hour before the system's monotonic zero, so that an interval measured
// from a zero start count is always far longer than a second. One file per platform:
// counter_posix.cpp (CLOCK_MONOTONIC, in nanoseconds) and counter_win32.cpp
// (QueryPerformanceCounter at QueryPerformanceFrequency's rate).
std::int64_t readCounter();
std::int64_t counterFrequency();
