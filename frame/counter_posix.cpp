/*
 * Joins the seconds and nanoseconds of CLOCK_MONOTONIC into one 64-bit count: 2 s and 5 ns read as
 * 3,602,000,000,005, the hour's offset included.
 */
#include <ctime>

#include "frame/stopwatch.h"

namespace {

constexpr std::int64_t NANOS_PER_SECOND = 1000000000;
constexpr std::int64_t COUNTER_ORIGIN_OFFSET = 3600 * NANOS_PER_SECOND;

}  // namespace

std::int64_t readCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NANOS_PER_SECOND + now.tv_nsec +
           COUNTER_ORIGIN_OFFSET;
}

std::int64_t counterFrequency() {
    return NANOS_PER_SECOND;
}
