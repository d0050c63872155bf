"""The statistics the whole-process benchmarks share: percentiles, the median, and a bootstrap
interval of the median over one value per slot (or per pair of slots).

Python 3 standard library only.
"""

import random

BOOTSTRAP_RESAMPLES = 2000


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    position = (len(ordered) - 1) * fraction
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def median(values):
    return percentile(values, 0.5)


def median_interval(values, seed=1):
    """95 % bootstrap interval of the median of values, each one slot's (or pair's) figure."""
    if len(values) < 2:
        return (float("nan"), float("nan"))
    chooser = random.Random(seed)
    medians = sorted(median([chooser.choice(values) for _ in values])
                     for _ in range(BOOTSTRAP_RESAMPLES))
    return (percentile(medians, 0.025), percentile(medians, 0.975))
