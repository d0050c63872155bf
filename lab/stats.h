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

// The interval the ranking uses: medianInterval of the repetitions' figures, resampling whole
// repetitions, so that the spread between repetitions (load drift, a cold start) is in it. NaN
// for fewer than MIN_RANKED_REPETITIONS, which can show no spread.
inline constexpr int MIN_RANKED_REPETITIONS = 2;
Interval repetitionInterval(std::span<const double> perRepetition);

// Whether a lead is beyond the noise: the leader's interval lies wholly above the other's.
inline bool clearlyAbove(const Interval& leader, const Interval& other) {
    return leader.low > other.high;
}

// Where each of some entries stands by its median and its interval: the entry with the highest
// median is the winner when its interval lies wholly above every other entry's; otherwise it is
// tied with every entry whose interval overlaps its own. Entries with a non-finite median or
// interval are neither. The lab's and compare's one rule.
struct Standing {
    bool winner = false;
    bool tied = false;
};

std::vector<Standing> rankLeaders(std::span<const double> medians,
                                  std::span<const Interval> intervals);

// The mean of the samples; NaN for none.
double meanOf(std::span<const double> samples);

// Two groups in the samples, where they fall into two: the split of the sorted samples with the
// least spread within the groups (squared distances to their means), kept when each group holds
// at least MIN_CLUSTER_SHARE of the samples and the slower group's median is at least
// CLUSTER_RATIO times the faster's. found is false otherwise.
inline constexpr double MIN_CLUSTER_SHARE = 0.1;
inline constexpr double CLUSTER_RATIO = 1.5;

struct TwoGroups {
    bool found = false;
    double lowMedian = 0.0;
    double highMedian = 0.0;
    double highShare = 0.0;
};

TwoGroups twoGroupsOf(std::span<const double> samples);
