// What the cut-off rules need to know of a list of squared distances: the
// third smallest and the largest, NaN passed over.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace kovra::structure {

class DistanceRanks {
public:
    void add(double d) {
        if (std::isnan(d)) return;
        ++present_;
        largest_ = std::max(largest_, d);
        if (std::isfinite(d)) largest_finite_ = std::max(largest_finite_, d);
        if (d < smallest_[2]) {
            smallest_[2] = d;
            if (smallest_[2] < smallest_[1]) std::swap(smallest_[1], smallest_[2]);
            if (smallest_[1] < smallest_[0]) std::swap(smallest_[0], smallest_[1]);
        }
    }

    std::size_t present() const { return present_; }                  // values that were not NaN
    double third_smallest() const { return smallest_[2]; }            // +inf with fewer than three
    double largest() const { return largest_; }                       // -inf with none
    double largest_finite() const { return largest_finite_; }         // -inf with none

private:
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    double smallest_[3] = {kInf, kInf, kInf};
    double largest_ = -kInf;
    double largest_finite_ = -kInf;
    std::size_t present_ = 0;
};

}  // namespace kovra::structure
