// Medians and spreads of measured samples. GL-free.
#pragma once

#include <span>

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
