// Timing helpers of the whole-process benchmarks that run their cases
// interleaved: one call timed in microseconds, and the median of the samples.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench
{

inline double TimeOnce(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// The sample at the fraction p of the sorted samples (0.5: the median); 0
// without samples.
inline double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

inline double Median(std::vector<double> v)
{
    return Percentile(std::move(v), 0.5);
}

} // namespace bench
