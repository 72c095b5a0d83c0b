#pragma once

// Numbers of the demo's summary.

#include <algorithm>
#include <cmath>
#include <vector>

/// A JSON number with a fixed number of decimals (the summary's habit).
inline double Rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

/// Nearest-rank percentile (0-100) of `values`, which it sorts (hence the copy); `none` when there
/// are no values. 100 gives the largest.
template <typename T>
T NearestRank(std::vector<T> values, double percentile, T none)
{
    if (values.empty())
        return none;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(percentile / 100.0 * double(values.size()));
    return values[size_t(std::clamp(rank, 1.0, double(values.size()))) - 1];
}
