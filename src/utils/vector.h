// Dense vector of 32-bit floats: the item of the L1, L2 and Cosine kernels.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kovra {

class Vector {
public:
    Vector() = default;
    explicit Vector(std::vector<float> values) : values_(std::move(values)) {}

    static Vector from_values(std::span<const float> values) {
        return Vector(std::vector<float>(values.begin(), values.end()));
    }
    // Each double rounded to the nearest float (values read through the
    // interpreter's float conversion arrive as doubles).
    static Vector from_doubles(std::span<const double> values);

    std::span<const float> values() const noexcept { return values_; }
    const float* data() const noexcept { return values_.data(); }
    std::size_t size() const noexcept { return values_.size(); }

    // The values widened exactly to doubles, for the Python list export.
    std::vector<double> to_list() const { return {values_.begin(), values_.end()}; }

private:
    std::vector<float> values_;
};

}  // namespace kovra
