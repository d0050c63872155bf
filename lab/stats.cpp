#include "lab/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

double percentileOfSorted(std::span<const double> sorted, double fraction) {
    if (sorted.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double position = fraction * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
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
