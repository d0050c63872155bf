// Medians and spreads of measured samples. GL-free.
#pragma once

#include <span>
#include <vector>

// The median with the 5th and 95th percentiles (linear between the nearest ranks). All NaN
// for no samples.
struct Spread {
    double median;
    double p5;
    double p95;
};

Spread spreadOf(std::span<const double> samples);

// The value at fraction (0..1) of the sorted samples, linear between neighbours.
double percentileOfSorted(std::span<const double> sorted, double fraction);

// A 95 % percentile-bootstrap interval of the median: resamples draws of the samples with
// replacement, from a fixed seed so a run's files are reproducible from its samples. All NaN
// for no samples.
struct Interval {
    double low;
    double high;
};

inline constexpr int BOOTSTRAP_RESAMPLES = 1000;

Interval medianInterval(std::span<const double> samples, int resamples = BOOTSTRAP_RESAMPLES);

// Whether a lead is beyond the noise: the leader's interval lies wholly above the other's.
inline bool clearlyAbove(const Interval& leader, const Interval& other) {
    return leader.low > other.high;
}

// Where each of some entries stands by its median and its interval: the entry with the highest
// median is the winner when its interval lies wholly above the runner-up's (and so above every
// other's) and, where the entries were measured interleaved in repetitions (perRepetition holds
// each entry's median per repetition, all of equal length), when it also leads every other entry
// in every repetition, so that a machine whose load drifted between repetitions cannot crown it.
// Otherwise it is tied with every entry whose interval reaches its interval's low end or that
// beat it in some repetition. Entries with a non-finite median or interval are neither. The
// lab's and compare's one rule.
struct Standing {
    bool winner = false;
    bool tied = false;
};

std::vector<Standing> rankLeaders(std::span<const double> medians,
                                  std::span<const Interval> intervals,
                                  std::span<const std::vector<double>> perRepetition = {});
