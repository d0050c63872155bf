#include <windows.h>

#include "frame/stopwatch.h"

std::int64_t readCounter() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // The counter starts near 0 at boot; shifted by an hour, like the POSIX counter, so that a
    // stopwatch never started always reads far more than a second.
    return now.QuadPart + 3600 * counterFrequency();
}

std::int64_t counterFrequency() {
    // The rate is fixed at boot. Read on first use, not by a static initialiser: the program's
    // global stopwatches ask for it during static initialisation, in an order across files that
    // nothing fixes.
    static const std::int64_t frequency = [] {
        LARGE_INTEGER rate{};
        QueryPerformanceFrequency(&rate);
        return static_cast<std::int64_t>(rate.QuadPart);
    }();
    return frequency;
}
