/*
 * Turns two counter readings into an interval; every unit goes through elapsedMicros, which reads
 * the counter afresh while running and reuses endCount once stopped.
 */
#include "frame/stopwatch.h"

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
    // Microseconds per tick: 0.001 at a billion ticks per second.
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
