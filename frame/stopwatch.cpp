#include "frame/stopwatch.h"

#include <ctime>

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

Stopwatch::Stopwatch()
    : stopped(false), frequency(counterFrequency()), startCount(0), endCount(0) {}

void Stopwatch::start() {
    stopped = false;
    startCount = readCounter();
}

void Stopwatch::stop() {
    stopped = true;
    endCount = readCounter();
}

double Stopwatch::elapsedMicros() {
    if (!stopped) {
        endCount = readCounter();
    }
    const double k = 1000000.0 / static_cast<double>(frequency);
    // Each count is scaled before the subtraction.
    return static_cast<double>(endCount) * k - static_cast<double>(startCount) * k;
}

double Stopwatch::elapsedMillis() {
    return elapsedMicros() * 0.001;
}

double Stopwatch::elapsedSeconds() {
    return elapsedMicros() * 0.000001;
}
