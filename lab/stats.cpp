#include "lab/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

double percentileOfSorted(std::span<const double> sorted, double fraction) {
    if (sorted.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Five samples at fraction 0.05 give position 0.2, so the result lies a fifth of the way from
    // the first to the second.
    const double position = fraction * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    // At fraction 1 below is already the last index; the clamp keeps above inside the span.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double weight = position - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * weight;
}

Spread spreadOf(std::span<const double> samples) {
    std::vector<double> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    return {percentileOfSorted(sorted, 0.5), percentileOfSorted(sorted, 0.05),
            percentileOfSorted(sorted, 0.95)};
}

Interval medianInterval(std::span<const double> samples, int resamples) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    if (samples.empty() || resamples < 1) {
        return {NaN, NaN};
    }
    // A small fixed-seed generator (splitmix64): the same samples always give the same interval.
    std::uint64_t state = 0x853c49e6748fea9bull;
    auto next = [&state]() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    };
    const std::size_t n = samples.size();
    std::vector<double> draw(n);
    std::vector<double> medians;
    medians.reserve(static_cast<std::size_t>(resamples));
    for (int r = 0; r < resamples; ++r) {
        for (double& value : draw) {
            value = samples[next() % n];
        }
        // The median as percentileOfSorted gives it, without sorting the whole draw.
        const auto middle = draw.begin() + static_cast<std::ptrdiff_t>(n / 2);
        // Reordering draw is harmless, since the next round overwrites every element.
        std::nth_element(draw.begin(), middle, draw.end());
        double median = *middle;
        if (n % 2 == 0) {
            // For even n, middle is the upper central value and everything before it is no larger,
            // so the maximum there is the lower one: with n = 4, the mean of ranks 1 and 2,
            // counted from 0.
            median = (median + *std::max_element(draw.begin(), middle)) / 2.0;
        }
        medians.push_back(median);
    }
    std::sort(medians.begin(), medians.end());
    return {percentileOfSorted(medians, 0.025), percentileOfSorted(medians, 0.975)};
}

Interval repetitionInterval(std::span<const double> perRepetition) {
    if (perRepetition.size() < static_cast<std::size_t>(MIN_RANKED_REPETITIONS)) {
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    }
    return medianInterval(perRepetition);
}

std::vector<Standing> rankLeaders(std::span<const double> medians,
                                  std::span<const Interval> intervals) {
    std::vector<Standing> standings(medians.size());
    std::vector<std::size_t> ranked;
    for (std::size_t i = 0; i < medians.size() && i < intervals.size(); ++i) {
        if (std::isfinite(medians[i]) && std::isfinite(intervals[i].low) &&
            std::isfinite(intervals[i].high)) {
            ranked.push_back(i);
        }
    }
    if (ranked.empty()) {
        return standings;
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return medians[a] > medians[b]; });
    const std::size_t first = ranked.front();
    const Interval& leader = intervals[first];
    const bool clear = std::all_of(ranked.begin() + 1, ranked.end(), [&](std::size_t i) {
        return clearlyAbove(leader, intervals[i]);
    });
    if (clear) {
        standings[first].winner = true;
        return standings;
    }
    for (const std::size_t i : ranked) {
        standings[i].tied = intervals[i].high >= leader.low && intervals[i].low <= leader.high;
    }
    return standings;
}

double meanOf(std::span<const double> samples) {
    if (samples.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    double sum = 0.0;
    for (const double v : samples) {
        sum += v;
    }
    return sum / static_cast<double>(samples.size());
}

TwoGroups twoGroupsOf(std::span<const double> samples) {
    std::vector<double> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const auto least =
        static_cast<std::size_t>(std::ceil(MIN_CLUSTER_SHARE * static_cast<double>(n)));
    if (n < 4 || least * 2 > n) {
        return {};
    }
    // Prefix sums of values and squares: each split's spread in constant time.
    std::vector<double> sum(n + 1, 0.0), squares(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        sum[i + 1] = sum[i] + sorted[i];
        squares[i + 1] = squares[i] + sorted[i] * sorted[i];
    }
    const auto spread = [&](std::size_t begin, std::size_t end) {
        const double count = static_cast<double>(end - begin);
        const double total = sum[end] - sum[begin];
        return squares[end] - squares[begin] - total * total / count;
    };
    std::size_t best = least;
    double bestSpread = std::numeric_limits<double>::infinity();
    for (std::size_t split = least; split + least <= n; ++split) {
        const double s = spread(0, split) + spread(split, n);
        if (s < bestSpread) {
            bestSpread = s;
            best = split;
        }
    }
    const std::span<const double> low(sorted.data(), best);
    const std::span<const double> high(sorted.data() + best, n - best);
    TwoGroups groups;
    groups.lowMedian = percentileOfSorted(low, 0.5);
    groups.highMedian = percentileOfSorted(high, 0.5);
    groups.highShare = static_cast<double>(n - best) / static_cast<double>(n);
    groups.found = groups.lowMedian > 0.0 && groups.highMedian >= CLUSTER_RATIO * groups.lowMedian;
    return groups;
}
