/*
 * Turns raw samples into summary figures and decides which entry leads. percentileOfSorted does
 * the interpolation for both spreadOf, which applies it to a sorted copy of the samples, and
 * medianInterval, which applies it to the sorted medians of random redraws. rankLeaders takes
 * medians and intervals already computed and marks either one winner or a group of ties. The
 * functions share no state, and empty input comes out as NaN, which rankLeaders leaves unranked.
 */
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

std::vector<Standing> rankLeaders(std::span<const double> medians,
                                  std::span<const Interval> intervals,
                                  std::span<const std::vector<double>> perRepetition) {
    std::vector<Standing> standings(medians.size());
    std::vector<std::size_t> ranked;
    for (std::size_t i = 0; i < medians.size() && i < intervals.size(); ++i) {
        // Dropping NaN here also keeps the sort's comparison a valid ordering.
        if (std::isfinite(medians[i]) && std::isfinite(intervals[i].low) &&
            std::isfinite(intervals[i].high)) {
            ranked.push_back(i);
        }
    }
    if (ranked.empty()) {
        return standings;
    }
    // Equal medians keep their input order, so the earlier entry leads.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return medians[a] > medians[b]; });
    const std::size_t first = ranked.front();
    // Whether entry i matched or beat the leader in some repetition.
    auto beatsLeaderOnce = [&](std::size_t i) {
        // Without one list per entry, as with the default empty span, the intervals alone decide.
        if (perRepetition.size() != medians.size()) {
            return false;
        }
        const std::vector<double>& leader = perRepetition[first];
        const std::vector<double>& other = perRepetition[i];
        for (std::size_t r = 0; r < leader.size() && r < other.size(); ++r) {
            if (other[r] >= leader[r]) {
                return true;
            }
        }
        return false;
    };
    const Interval& leader = intervals[first];
    // A lone entry wins unopposed, and testing the size first keeps ranked[1] in range.
    bool clear = ranked.size() == 1 || clearlyAbove(leader, intervals[ranked[1]]);
    for (std::size_t k = 1; k < ranked.size() && clear; ++k) {
        clear = !beatsLeaderOnce(ranked[k]);
    }
    if (clear) {
        standings[first].winner = true;
        return standings;
    }
    for (const std::size_t i : ranked) {
        // An interval that just touches the leader's low end ties, matching the strict comparison
        // in clearlyAbove.
        standings[i].tied = i == first || intervals[i].high >= leader.low || beatsLeaderOnce(i);
    }
    return standings;
}
